// A text of blanks from a form or a phone is no text: the store trims it
// first and then gives the member its default, where it used to test for an
// empty value before trimming and store the member blank.
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Four characters, a tab among spaces: isEmpty() is false for it, yet trimming leaves nothing. A
// plain empty string would not tell a store that trims first from one that tests for empty first.
const QString kBlank = QStringLiteral(" \t  ");

using Write = std::function<bool(int learner, QString *error)>;

} // namespace

// Each case is one data row with its own environment. The row carries just the case's name; the
// test looks the case up by that name, runs its write through DatabaseManager, then reads the
// column back with SQL, so the check sees what was stored and not the record handed in.
class TestBlankTextDefaults : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each data row, so rows written by one case are not
    // there for the next.
    void init();
    void cleanup();

    void blankMemberTakesItsDefault_data();
    void blankMemberTakesItsDefault();

private:
    // Each case by name: the write with a blank member, the query that
    // reads the member back, and its default.
    struct Case
    {
        // Returns false on failure and leaves the reason in the error text. The learner's id is
        // passed to every write, and those that concern no student ignore it.
        Write write;
        // Must yield a single value, as scalarOf() reads just one. The queries name no row, so
        // they count on the case's own write having made the row they read.
        QString stored;
        QString expected;
    };
    static QList<QPair<QString, Case>> cases();

    std::unique_ptr<TestEnvironment> env;
    int learner = 0;
};

void TestBlankTextDefaults::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    learner = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    // A failed check here makes QtTest skip the test body, so no write runs with a learner id that
    // is not valid.
    QVERIFY(learner > 0);
}

void TestBlankTextDefaults::cleanup()
{
    env.reset();
}

QList<QPair<QString, TestBlankTextDefaults::Case>> TestBlankTextDefaults::cases()
{
    QList<QPair<QString, Case>> all;
    const auto row = [&all](const char *name, const Write &write, const char *stored, const char *expected) {
        all.append({QString::fromLatin1(name),
            Case{write, QString::fromLatin1(stored), QString::fromUtf8(expected)}});
    };
    DatabaseManager &db = DatabaseManager::instance();
    // The parameter is a plain function pointer, so only lambdas without captures fit; kBlank
    // needs none, being at namespace scope. The pointer is captured by value because the write
    // runs after this helper has returned.
    const auto asset = [&db](void (*blank)(SchoolAssetRecord &)) {
        return Write([&db, blank](int, QString *error) {
            SchoolAssetRecord a;
            a.assetName = QStringLiteral("Projector");
            blank(a);
            return db.saveSchoolAsset(a, error);
        });
    };
    row("asset category", asset([](SchoolAssetRecord &a) { a.category = kBlank; }),
        "SELECT category FROM school_assets", "Furniture");
    row("asset condition", asset([](SchoolAssetRecord &a) { a.conditionStatus = kBlank; }),
        "SELECT condition_status FROM school_assets", "Good");

    const auto club = [&db](void (*blank)(CocurricularClubRecord &)) {
        return Write([&db, blank](int, QString *error) {
            CocurricularClubRecord c;
            c.clubName = QStringLiteral("Chess");
            blank(c);
            return db.saveClub(c, error);
        });
    };
    row("club category", club([](CocurricularClubRecord &c) { c.category = kBlank; }),
        "SELECT category FROM cocurricular_clubs", "Academic Club");
    row("club meeting day", club([](CocurricularClubRecord &c) { c.meetingDay = kBlank; }),
        "SELECT meeting_day FROM cocurricular_clubs", "Thursday 3:30 PM");

    // One helper serves two cases: true blanks the role and gives "Finalist" as the achievement,
    // false gives "Captain" as the role and blanks the achievement. The member not under test thus
    // always holds real text.
    const auto member = [&db](bool blankRole) {
        return Write([&db, blankRole](int student, QString *error) {
            CocurricularClubRecord c;
            c.clubName = QStringLiteral("Drama");
            if (!db.saveClub(c, error))
                return false;
            // The membership needs the club's id, and the highest id is taken to be that of the
            // club saved just above.
            const int clubId = scalarOf(QStringLiteral("SELECT MAX(id) FROM cocurricular_clubs")).toInt();
            return db.addClubMember(student, clubId, blankRole ? kBlank : QStringLiteral("Captain"),
                blankRole ? QStringLiteral("Finalist") : kBlank, error);
        });
    };
    row("club member's role", member(true), "SELECT role_in_club FROM club_memberships", "Member");
    row("club member's achievement", member(false), "SELECT achievement FROM club_memberships", "Active");

    const auto expense = [&db](void (*blank)(SchoolExpenseRecord &)) {
        return Write([&db, blank](int, QString *error) {
            SchoolExpenseRecord e;
            e.payee = QStringLiteral("Kenya Power");
            e.amount = 1200;
            blank(e);
            return db.recordExpense(e, error);
        });
    };
    row("expense category", expense([](SchoolExpenseRecord &e) { e.category = kBlank; }),
        "SELECT category FROM school_expenses", "Operations");
    row("expense payment mode", expense([](SchoolExpenseRecord &e) { e.paymentMode = kBlank; }),
        "SELECT payment_mode FROM school_expenses", "Cash Voucher");

    row("sickbay status", Write([&db](int student, QString *error) {
        SickbayVisitRecord v;
        v.studentId = student;
        v.symptoms = QStringLiteral("Headache");
        v.status = kBlank;
        return db.recordSickbayVisit(v, error);
    }),
        "SELECT status FROM sickbay_visits", "Treated");
    // Blanks two members in one write and joins both columns, so "Conduct|Minor" matches only when
    // both defaults were stored. In SQL a NULL on either side makes the whole result NULL, which
    // fails too.
    row("discipline severity", Write([&db](int student, QString *error) {
        DisciplineCaseRecord c;
        c.studentId = student;
        c.description = QStringLiteral("Late");
        c.category = kBlank;
        c.severity = kBlank;
        return db.recordDisciplineCase(c, error);
    }),
        "SELECT category || '|' || severity FROM discipline_records", "Conduct|Minor");

    row("bus rider's trip", Write([&db](int student, QString *error) {
        TransportRouteRecord r;
        r.routeName = QStringLiteral("Thika Road");
        r.termFee = 9000;
        // The rider needs a route to be assigned to. If saving it fails, the case ends here with
        // that error instead of a misleading one from the assignment.
        if (!db.saveTransportRoute(r, error))
            return false;
        const int route = scalarOf(QStringLiteral("SELECT MAX(id) FROM transport_routes")).toInt();
        return db.assignTransportRider(student, route, kBlank, QString(), error);
    }),
        "SELECT trip_mode FROM transport_allocations", "Both Ways");
    row("pocket money mode", Write([&db](int student, QString *error) {
        PocketMoneyTxRecord tx;
        tx.studentId = student;
        tx.txType = QStringLiteral("DEPOSIT");
        tx.amount = 300;
        tx.paymentMode = kBlank;
        return db.recordPocketMoneyTransaction(tx, nullptr, error);
    }),
        "SELECT payment_mode FROM pocket_money_ledger", "Cash");
    row("house gender", Write([&db](int, QString *error) {
        DormitoryRecord house;
        house.houseName = QStringLiteral("Kilimanjaro");
        house.gender = kBlank;
        return db.saveDormitory(house, error);
    }),
        "SELECT gender FROM dormitories", "Boys");
    return all;
}

// QtTest runs this before the first init(), so no learner exists yet. That does no harm: cases()
// only builds the writes, and none is called here.
void TestBlankTextDefaults::blankMemberTakesItsDefault_data()
{
    // Passing the name alone spares Case from having to be a type QVariant can carry.
    QTest::addColumn<QString>("name");
    for (const auto &[name, c] : cases())
        QTest::newRow(qPrintable(name)) << name;
}

void TestBlankTextDefaults::blankMemberTakesItsDefault()
{
    QFETCH(QString, name);
    Case found;
    // The loop does not stop at a match, so of two cases with one name the later would run twice
    // and the earlier never: names must stay unique. A name without a match would leave an empty
    // write, and calling that throws.
    for (const auto &[caseName, c] : cases()) {
        if (caseName == name)
            found = c;
    }
    QString error;
    QVERIFY2(found.write(learner, &error), qPrintable(error));
    QCOMPARE(scalarOf(found.stored).toString(), found.expected);
}

// The test needs no windows, so it runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(TestBlankTextDefaults)
#include "tst_writtenblanktexts.moc"
