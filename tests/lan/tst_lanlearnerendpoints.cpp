// The learner list and learner detail of the companion portal, asked for by
// clients on 127.0.0.1 with the tokens of the school's roles, a scoped
// teacher and the parent of a family with two learners.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Builds a small school of four learners behind a real server on a local port, then asks for the
// learner list and the learner detail over HTTP and checks the JSON that comes back. init()
// creates accounts, learners and server anew for each data row; tokenFor() turns a short name into
// a staff or parent token, and get() sends the request with it. Tests add register marks, ledger
// rows, scores or phones straight to the open database between requests, so they also show whether
// the server notices a change. Families are the learners sharing a guardian's number, which
// several tests change or sign in with.
QStringList admissionNumbersOf(const QJsonArray &students)
{
    QStringList numbers;
    for (const QJsonValue &student : students)
        numbers.append(student.toObject().value(QStringLiteral("admission_no")).toString());
    return numbers;
}

// Gives an empty object when no learner has the number. Reading a text from that yields an empty
// string, so a learner missing from the answer shows up as a failed comparison in the caller and
// not as a crash.
QJsonObject learnerIn(const QJsonArray &students, const QString &admissionNo)
{
    for (const QJsonValue &student : students) {
        if (student.toObject().value(QStringLiteral("admission_no")).toString() == admissionNo)
            return student.toObject();
    }
    return {};
}

// A mark of the register `daysBack` school days before the test's today.
void addRegisterMark(int learnerId, int daysBack, const QString &status)
{
    // addDays() counts calendar days, weekends included: 0 is the clock's today, and rising values
    // give dates without gaps, one mark to a date. The tests rely on this when they count the
    // newest 90 or 60 marks.
    execOrFail(
        QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, ?, '')"),
        {QVariant(learnerId), QVariant(Clock::today().addDays(-daysBack).toString(Qt::ISODate)),
            QVariant(status)});
}

// Term, year and date are the same for each row written here, so the date cannot decide the order
// of two rows in an answer. The reference is built from the receipt number and wrapped in QString
// because a joined string may be a builder object, which does not go into a list of variants by
// itself.
void addLedgerRow(int learnerId, const QString &receiptNo, const QString &type, double amount)
{
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, ?, 'Tuition', 'Cash', ?, ?, 'Term 1', '2026', "
                              "'2026-02-01', 'Bursar')"),
        {receiptNo, learnerId, type, QString(QStringLiteral("REF-") + receiptNo), amount});
}

} // namespace

class TestLanLearnerEndpoints : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs a slot ending in _data once, before init() is called for its first row. m_ids
    // is still empty then, which is why rows name learners by admission number and the test bodies
    // look up the ids.
    void listShowsWhatEachTokenMaySee_data();
    void listShowsWhatEachTokenMaySee();
    void aParentsFamilyFollowsPhonesChangedMeanwhile_data();
    void aParentsFamilyFollowsPhonesChangedMeanwhile();
    void aParentReachesOnlyTheLearnersHoldingTheNumberTyped_data();
    void aParentReachesOnlyTheLearnersHoldingTheNumberTyped();
    void aParentsFamilyIsKeyedAgainOnlyForWritesToTheLearners_data();
    void aParentsFamilyIsKeyedAgainOnlyForWritesToTheLearners();
    void onlyWhatReadsAsAPhoneSignsAParentIn_data();
    void onlyWhatReadsAsAPhoneSignsAParentIn();
    void listSummarisesRegisterAndMarks();
    void detailRefusals_data();
    void detailRefusals();
    void detailFeeViewByRole_data();
    void detailFeeViewByRole();
    void detailCountsTheNewestSixtyMarksAndEveryScore();
    void otherMethodsAreNotFound();

private:
    // Makes a new token at each call, so two get() calls in one test do not share a session.
    QString tokenFor(const QString &who) const;
    LanAnswer get(const QByteArray &target, const QString &who) const
    {
        return lanCall(m_server->serverPort(), "GET", target, tokenFor(who));
    }

    // Declared before the server, as members are destroyed in reverse order: should cleanup() not
    // have emptied them, the server still goes before the environment it reads from.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QHash<QString, int> m_ids; // by admission number
};

void TestLanLearnerEndpoints::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // The teacher keeps Mathematics in Grade 4 and nothing else.
    signInScopedTeacher(QStringLiteral("Grade 4"), QStringLiteral("Mathematics"));
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    // tokenFor() finds these accounts by username. "tr.lower" holds the role "teacher" in lower
    // case, kept apart from "motieno" to show that the letter case of a role does not widen what
    // it may see.
    const QList<QPair<QString, QString>> accounts = {{QStringLiteral("admin"), QStringLiteral("Principal")},
        {QStringLiteral("dean"), QStringLiteral("Academic Dean")},
        {QStringLiteral("bursar"), QStringLiteral("Bursar")},
        {QStringLiteral("acct"), QStringLiteral("Accountant")},
        {QStringLiteral("sec"), QStringLiteral("Secretary")},
        {QStringLiteral("motieno"), QStringLiteral("Teacher")},
        {QStringLiteral("tr.lower"), QStringLiteral("teacher")}};
    for (const auto &[user, role] : accounts)
        QVERIFY(addAccount(user, QStringLiteral("Pass#2026"), role, user + QStringLiteral(" Name")));

    // ADM-10 and ADM-101 share a guardian phone written two ways; ADM-200 left
    // the school; ADM-300 is in a grade the teacher does not teach.
    struct Row
    {
        const char *admission;
        const char *name;
        const char *grade;
        const char *status;
        const char *phone;
    };
    // "+254 712 345 678" and "0712345678" are one number: without the country code and without the
    // leading 0, both leave 712345678. That makes ADM-10 and ADM-101 a family, while the other two
    // learners stand alone. Many expected lists below depend on these four rows, so a fifth
    // learner here would change them.
    const Row rows[] = {{"ADM-10", "Achieng Ouma", "Grade 4", "Active", "+254 712 345 678"},
        {"ADM-101", "Brian Ouma", "Grade 6", "Active", "0712345678"},
        {"ADM-200", "Carol Njeri", "Grade 4", "Transferred", "0799111222"},
        {"ADM-300", "David Kiprop", "Grade 5", "Active", "0722000111"}};
    for (const Row &row : rows) {
        const int id = insertLearner(QLatin1String(row.admission), QLatin1String(row.name),
            QLatin1String(row.grade), QStringLiteral("Day"), QLatin1String(row.status));
        QVERIFY(id > 0);
        // The phone is written by a statement of its own, in exactly the spelling of the row,
        // because the spelling is what the family tests are about.
        execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"),
            {QLatin1String(row.phone), id});
        m_ids.insert(QLatin1String(row.admission), id);
    }
    m_server = std::make_unique<SchoolLanServer>();
    // The clients ask serverPort() where the server listens, since 0 is not a port they could
    // connect to. No fixed port is assumed, so a port already in use on the machine does not
    // matter.
    QVERIFY(m_server->start(0));
}

void TestLanLearnerEndpoints::cleanup()
{
    // The server goes first, while the database and its folder are still there; the environment is
    // released last.
    m_server.reset();
    m_ids.clear();
    m_env.reset();
}

// "parent:ADM-10" is the parent token of that learner; anything else names
// an account of init().
QString TestLanLearnerEndpoints::tokenFor(const QString &who) const
{
    if (who.startsWith(QLatin1String("parent:"))) {
        // The prefix "parent:" is seven characters long, so mid(7) leaves the admission number. A
        // name that init() did not insert gives id 0, which belongs to no learner.
        const int id = m_ids.value(who.mid(7));
        // The number given to the token is read from the database at this moment, and it is the
        // field as a whole. That suits the learners of init(), who have one number each; the tests
        // with several numbers in a field sign in through /api/login, where the typed number
        // counts.
        return m_server->issueParentToken(
            QStringLiteral("guardian"), id, DatabaseManager::instance().guardianPhoneOf(id));
    }
    // The role is taken from the stored account and not from the test, so the token carries it in
    // the spelling init() gave it.
    const UserAccount account = DatabaseManager::instance().userAccount(who);
    return m_server->issueSessionToken(account.username, account.role);
}

void TestLanLearnerEndpoints::listShowsWhatEachTokenMaySee_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("expected");

    // Lists are compared with their order. ADM-200 is "Transferred" and still belongs here, so a
    // filter on active learners would fail this row.
    const QStringList everyone = {"ADM-10", "ADM-101", "ADM-200", "ADM-300"};
    QTest::newRow("principal, leavers included") << "admin" << QByteArray() << everyone;
    QTest::newRow("principal, one grade")
        << "admin" << QByteArray("?grade=Grade%204") << QStringList{"ADM-10", "ADM-200"};
    QTest::newRow("all grades") << "admin" << QByteArray("?grade=All%20Grades") << everyone;
    // The search text arrives as " Ouma " with a space on both sides. No name has a space after
    // "Ouma", so the two learners are found only if the text is trimmed first.
    QTest::newRow("secretary, search")
        << "sec" << QByteArray("?q=%20Ouma%20") << QStringList{"ADM-10", "ADM-101"};
    QTest::newRow("bursar") << "bursar" << QByteArray() << everyone;
    QTest::newRow("scoped teacher") << "motieno" << QByteArray() << QStringList{"ADM-10", "ADM-200"};
    // The role in another letter case is the same role: scoped, and without
    // a staff row of its own the scope reaches nobody.
    QTest::newRow("teacher role in lower case is scoped") << "tr.lower" << QByteArray() << QStringList();
    QTest::newRow("parent: own learner and sibling")
        << "parent:ADM-10" << QByteArray() << QStringList{"ADM-10", "ADM-101"};
    QTest::newRow("parent asked from the sibling")
        << "parent:ADM-101" << QByteArray() << QStringList{"ADM-10", "ADM-101"};
    // The grade narrows the family and does not replace it: Grade 6 leaves the sibling and drops
    // the parent's own ADM-10.
    QTest::newRow("parent with a grade")
        << "parent:ADM-10" << QByteArray("?grade=Grade%206") << QStringList{"ADM-101"};
    // "Njeri" is the name of ADM-200, who exists but is of another family. The parent gets status
    // 200 with an empty list, the same as for a name nobody has.
    QTest::newRow("parent searching another family")
        << "parent:ADM-10" << QByteArray("?q=Njeri") << QStringList();
    QTest::newRow("parent of a single child") << "parent:ADM-300" << QByteArray() << QStringList{"ADM-300"};
}

void TestLanLearnerEndpoints::listShowsWhatEachTokenMaySee()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, query);
    QFETCH(QStringList, expected);

    const LanAnswer answer = get("/api/students" + query, who);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(admissionNumbersOf(json.value(QStringLiteral("students")).toArray()), expected);
    // The lists of the school and its context come with every answer.
    QVERIFY(!json.value(QStringLiteral("subjects")).toArray().isEmpty());
    QVERIFY(!json.value(QStringLiteral("grades")).toArray().isEmpty());
    QCOMPARE(json.value(QStringLiteral("current_term")).toString(), QStringLiteral("Term 1"));
    QVERIFY(json.contains(QStringLiteral("school_name")) && json.contains(QStringLiteral("currency")));
}

void TestLanLearnerEndpoints::aParentsFamilyFollowsPhonesChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change"); // an SQL statement, ? the learner named below
    QTest::addColumn<QString>("learner");
    QTest::addColumn<bool>("otherDesk"); // run on a connection of its own, as another desk's
    QTest::addColumn<QStringList>("expected");
    // arg() fills in the phone and leaves the question mark, which is bound to the learner's id
    // when the statement runs.
    const QString setPhone = QStringLiteral("UPDATE students SET guardian_phone = '%1' WHERE id = ?");
    QTest::newRow("the sibling's phone changed here")
        << setPhone.arg(QStringLiteral("0733 000 999")) << "ADM-101" << false << QStringList{"ADM-10"};
    QTest::newRow("the sibling's phone changed at another desk")
        << setPhone.arg(QStringLiteral("0733 000 999")) << "ADM-101" << true << QStringList{"ADM-10"};
    QTest::newRow("another family's field gains the number after &")
        << setPhone.arg(QStringLiteral("0722 000 111 & 0712 345 678")) << "ADM-300" << false
        << QStringList{"ADM-10", "ADM-101", "ADM-300"};
    QTest::newRow("another family's field gains it at another desk, after or")
        << setPhone.arg(QStringLiteral("0722 000 111 or +254712345678")) << "ADM-300" << true
        << QStringList{"ADM-10", "ADM-101", "ADM-300"};
    // Without their country codes both numbers read 712345678. The row keeps a comparison of the
    // last nine digits from joining two families in different countries.
    QTest::newRow("the same number in another country")
        << setPhone.arg(QStringLiteral("+256 712 345 678")) << "ADM-300" << false
        << QStringList{"ADM-10", "ADM-101"};
    // Spaces, brackets, hyphen and dot are only writing, and the 0 in brackets is dropped after a
    // country code, so this is still 712345678 and the sibling stays.
    QTest::newRow("the sibling's phone written another way at another desk") << setPhone.arg(
        QStringLiteral("+254 (0) 712-345.678")) << "ADM-101" << true << QStringList{"ADM-10", "ADM-101"};
    // 345678 is also the end of the family's number 0712 345 678. A match by ending would let
    // ADM-300 in; an extension has to be left out of the comparison.
    QTest::newRow("another family's field gains the number's tail as an extension") << setPhone.arg(
        QStringLiteral("0722 000 111 ext 345678")) << "ADM-300" << true << QStringList{"ADM-10", "ADM-101"};
    // The slash does two jobs here: the first one parts two numbers, the later ones stand inside
    // the second number. Splitting at each slash would leave 0712, 345 and 678, and ADM-300 would
    // be missed.
    QTest::newRow("another family's field gains the number written in pieces")
        << setPhone.arg(QStringLiteral("0722 000 111 / 0712/345/678")) << "ADM-300" << true
        << QStringList{"ADM-10", "ADM-101", "ADM-300"};
    // The statement writes the value that is already there. The file has changed but the family
    // has not, so the list must come out the same after the write is noticed.
    QTest::newRow("the sibling's phone changed and changed back at another desk")
        << QStringLiteral("UPDATE students SET guardian_phone = guardian_phone WHERE id = ?") << "ADM-101"
        << true << QStringList{"ADM-10", "ADM-101"};
    QTest::newRow("the sibling removed")
        << QStringLiteral("DELETE FROM students WHERE id = ?") << "ADM-101" << false << QStringList{"ADM-10"};
}

// A parent's list once read and compared every guardian phone of the school
// per request; the family is now looked up among numbers keyed once. A
// phone written since, here or at another desk, is never judged by the
// keys read before it.
void TestLanLearnerEndpoints::aParentsFamilyFollowsPhonesChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(QString, learner);
    QFETCH(bool, otherDesk);
    QFETCH(QStringList, expected);
    const QString parent = QStringLiteral("parent:ADM-10");
    // This first request makes the server read and key the phones. Without it the second request
    // would read them for the first time, and an outdated key could not show.
    const LanAnswer before = get("/api/students", parent);
    QCOMPARE(admissionNumbersOf(before.json().value(QStringLiteral("students")).toArray()),
        (QStringList{"ADM-10", "ADM-101"}));
    if (otherDesk) {
        {
            // The inner block ends the life of the connection object and its query before
            // removeDatabase() is called. Qt warns that the connection is still in use if either
            // is alive at that point.
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherDesk"));
            other.setDatabaseName(DatabaseManager::instance().dbPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.prepare(change));
            q.addBindValue(m_ids.value(learner));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherDesk"));
    } else {
        execOrFail(change, {m_ids.value(learner)});
    }
    // Asked straight after the write, with no wait between: the change has to be noticed by this
    // very request.
    const LanAnswer after = get("/api/students", parent);
    QCOMPARE(after.status, 200);
    QCOMPARE(admissionNumbersOf(after.json().value(QStringLiteral("students")).toArray()), expected);
}

// A guardian field may hold two, three numbers (two guardians, often of
// two families: a stepfather's); the parent signing in owns the one typed.
// The family is the learners whose own field holds that number; the
// numbers beside it reach nobody, and a parent is never shown them, so no
// chain of numbers read on one record opens the next.
void TestLanLearnerEndpoints::aParentReachesOnlyTheLearnersHoldingTheNumberTyped_data()
{
    QTest::addColumn<QString>("ownPhone"); // ADM-503's field
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("otherPhones"); // ADM-504, ADM-505, ...
    QTest::addColumn<QStringList>("expected");
    const QString two = QStringLiteral("0722 999 111 / 0755 123 456");
    // ADM-505 shares 0755 123 456 with the learner's field, but the parent typed 0722 999 111. A
    // match on the whole field would wrongly add ADM-505.
    QTest::newRow("two numbers, another family holds the second")
        << two << "0722 999 111" << QStringList{"0766 000 777", "0755 123 456 & 0766 000 777"}
        << QStringList{"ADM-503"};
    QTest::newRow("two numbers, a sibling holds the typed one")
        << two << "0722999111" << QStringList{"0766 000 777 or +254 722 999 111", "0755 123 456"}
        << QStringList{"ADM-503", "ADM-504"};
    // Same field as above, other number typed: now ADM-505 belongs to the family through 0755 123
    // 456, and ADM-504, who holds the first number, does not.
    QTest::newRow("two numbers, the second typed")
        << two << "0755 123 456" << QStringList{"0722 999 111", "0755 123 456 & 0766 000 777"}
        << QStringList{"ADM-503", "ADM-505"};
    const QString three = QStringLiteral("0711 000 001, 0722 000 002 or 0733 000 003");
    QTest::newRow("three numbers, the middle typed")
        << three << "+254 722 000 002" << QStringList{"0733 000 003", "0722-000-002", "0711 000 001"}
        << QStringList{"ADM-503", "ADM-505"};
    // ADM-504 has the same digits under +256 and stays out. ADM-505 has them in national form,
    // 0733000003, which equals the typed +254 733 000 003.
    QTest::newRow("three numbers, the last typed, in another country elsewhere")
        << three << "+254 733 000 003" << QStringList{"+256 733 000 003", "0733000003 / 0711 000 001"}
        << QStringList{"ADM-503", "ADM-505"};
    // ADM-503 shares a number with ADM-504, and ADM-504 one with ADM-505. Following shared numbers
    // from record to record would collect all three; the typed number alone gives ADM-503.
    QTest::newRow("a chain: own, then second and third, then third")
        << two << "0722 999 111" << QStringList{"0755 123 456 & 0766 000 777", "0766 000 777"}
        << QStringList{"ADM-503"};
    // ADM-504 shares 0755 123 456 with the field, yet not the typed 0766 000 777, so it stays out,
    // while ADM-505 holds exactly that number.
    QTest::newRow("a chain entered from its middle")
        << QStringLiteral("0755 123 456 & 0766 000 777") << "0766 000 777"
        << QStringList{two, "0766 000 777", "0799 000 000"} << QStringList{"ADM-503", "ADM-505"};
}

void TestLanLearnerEndpoints::aParentReachesOnlyTheLearnersHoldingTheNumberTyped()
{
    QFETCH(QString, ownPhone);
    QFETCH(QString, typed);
    QFETCH(QStringList, otherPhones);
    QFETCH(QStringList, expected);
    QStringList phones{ownPhone};
    phones += otherPhones;
    QHash<QString, int> ids;
    for (int i = 0; i < phones.size(); ++i) {
        // The first phone goes to ADM-503, the next to ADM-504 and so on, in the order the
        // expected lists use. The numbers are clear of those of init(), and ids holds just the
        // learners added here.
        const QString admission = QStringLiteral("ADM-%1").arg(503 + i);
        const int id = insertLearner(admission);
        QVERIFY(id > 0);
        execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {phones.at(i), id});
        ids.insert(admission, id);
    }
    // Signed in as a parent does, with the number typed.
    const QJsonObject login{{QStringLiteral("mode"), QStringLiteral("parent")},
        {QStringLiteral("admission_no"), QStringLiteral("ADM-503")},
        {QStringLiteral("guardian_phone"), typed}};
    // The login goes without a token and takes the number as typed. tokenFor() would not do here,
    // as it passes on the whole stored field and the test could not choose one number out of it.
    const LanAnswer signedIn = lanCall(m_server->serverPort(), "POST", "/api/login", QString(),
        QJsonDocument(login).toJson(QJsonDocument::Compact));
    QCOMPARE(signedIn.status, 200);
    const QString token = signedIn.json().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());

    const LanAnswer list = lanCall(m_server->serverPort(), "GET", "/api/students", token);
    QCOMPARE(list.status, 200);
    const QJsonArray students = list.json().value(QStringLiteral("students")).toArray();
    QCOMPARE(admissionNumbersOf(students), expected);
    // Typed and shown numbers are compared as parsed numbers because their spelling may differ:
    // "0722999111" is typed where the school wrote "0722 999 111".
    const lan::GuardianNumber number = lan::typedGuardianNumber(typed);
    for (const QJsonValue &student : students) {
        // Only the number typed, as the school wrote it: never a number
        // stored beside it.
        const QString shown = student.toObject().value(QStringLiteral("guardian_phone")).toString();
        const QList<lan::GuardianNumber> numbers = lan::guardianNumbers(shown);
        QVERIFY2(numbers.size() == 1 && lan::sameGuardianNumber(numbers.first(), number), qPrintable(shown));
    }
    // Every other learner's detail is refused; the family's is given, with
    // the same one number.
    for (auto learner = ids.cbegin(); learner != ids.cend(); ++learner) {
        const LanAnswer detail = lanCall(m_server->serverPort(), "GET",
            "/api/student-detail?id=" + QByteArray::number(learner.value()), token);
        // Checked in both directions: a learner of the expected list must answer 200, and a
        // learner outside it must not. The detail thus follows the same family as the list.
        QVERIFY2((detail.status == 200) == expected.contains(learner.key()),
            qPrintable(learner.key() + QStringLiteral(": ") + QString::number(detail.status)));
        if (detail.status != 200)
            continue;
        const QString shown = detail.json()
                                  .value(QStringLiteral("student"))
                                  .toObject()
                                  .value(QStringLiteral("guardian_phone"))
                                  .toString();
        QCOMPARE(lan::guardianNumbers(shown).size(), 1);
    }
}

// A school writes other numbers into the guardian field beside the phone
// (an identity card, a birth certificate). Only what reads as a phone is a
// number of the family: a bare seven or eight digits is no one's whole
// phone in any country the program knows, and signs nobody in beside a
// word or a phone; alone in its field it stays the number it always was.
void TestLanLearnerEndpoints::onlyWhatReadsAsAPhoneSignsAParentIn_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("signsIn");
    const QString idBeside = QStringLiteral("ID 23456789, 0712345678");
    QTest::newRow("an ID number beside the phone, the ID typed") << idBeside << "23456789" << false;
    QTest::newRow("an ID number beside the phone, the phone typed") << idBeside << "0712 345 678" << true;
    QTest::newRow("the ID after the phone, in brackets") << "0712345678 (ID 23456789)"
                                                         << "23456789" << false;
    QTest::newRow("an ID number with no label beside the phone") << "23456789 / 0712345678"
                                                                 << "23456789" << false;
    QTest::newRow("a birth certificate number beside the phone") << "Birth cert. 1234567 & 0733 111 222"
                                                                 << "1234567" << false;
    // The digits are the only ones in the field, but the label marks them as something other than
    // a phone. Compare the row with the bare 23456789 further down, which does sign in.
    QTest::newRow("an ID number alone, labelled") << "ID No: 23456789"
                                                  << "23456789" << false;
    QTest::newRow("a short line beside a word") << "Tel 123456"
                                                << "123456" << false;
    QTest::newRow("eight digits alone in the field") << "23456789"
                                                     << "23456789" << true;
    // The stored 712345678 lacks the leading 0 and equals the typed 0712345678. Nine digits are
    // enough for a whole number here, unlike the seven or eight of the rows above.
    QTest::newRow("a phone without its trunk 0 beside another") << "712345678 / 0733 111 222"
                                                                << "0712345678" << true;
    QTest::newRow("labelled phones, the second typed") << "Mum 0712 345 678, Dad 0733 111 222"
                                                       << "0733111222" << true;
    QTest::newRow("a phone with its country beside an ID") << "ID 23456789, +254 712 345 678"
                                                           << "0712345678" << true;
}

void TestLanLearnerEndpoints::onlyWhatReadsAsAPhoneSignsAParentIn()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, signsIn);
    const int id = insertLearner(QStringLiteral("ADM-601"));
    QVERIFY(id > 0);
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {stored, id});
    const QJsonObject login{{QStringLiteral("mode"), QStringLiteral("parent")},
        {QStringLiteral("admission_no"), QStringLiteral("ADM-601")},
        {QStringLiteral("guardian_phone"), typed}};
    const LanAnswer signedIn = lanCall(m_server->serverPort(), "POST", "/api/login", QString(),
        QJsonDocument(login).toJson(QJsonDocument::Compact));
    // A wrong number is refused with 401, and there is no token to go on with, so the refused rows
    // end here. Rows that sign in go on to check what the parent is shown.
    QCOMPARE(signedIn.status, signsIn ? 200 : 401);
    if (!signsIn)
        return;
    // The learner is the family's, and shows only the number typed.
    const LanAnswer detail
        = lanCall(m_server->serverPort(), "GET", "/api/student-detail?id=" + QByteArray::number(id),
            signedIn.json().value(QStringLiteral("token")).toString());
    QCOMPARE(detail.status, 200);
    const QString shown = detail.json()
                              .value(QStringLiteral("student"))
                              .toObject()
                              .value(QStringLiteral("guardian_phone"))
                              .toString();
    const QList<lan::GuardianNumber> numbers = lan::guardianNumbers(shown);
    QVERIFY2(numbers.size() == 1 && lan::sameGuardianNumber(numbers.first(), lan::typedGuardianNumber(typed)),
        qPrintable(shown));
}

void TestLanLearnerEndpoints::aParentsFamilyIsKeyedAgainOnlyForWritesToTheLearners_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("otherDesk");
    QTest::addColumn<bool>("keyedAgain");
    const QString mark = QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                        "VALUES (?, '2026-01-05', 'Present', '')");
    // The name is set to itself, so no value changes. The row shows that the write to the table
    // decides, not a difference in what it holds.
    const QString learner = QStringLiteral("UPDATE students SET full_name = full_name WHERE id = ?");
    QTest::newRow("a register mark here") << mark << false << false;
    QTest::newRow("a register mark at another desk") << mark << true << false;
    QTest::newRow("a learner's row here") << learner << false << true;
    QTest::newRow("a learner's row at another desk") << learner << true << true;
}

// A parent's list once keyed every guardian phone of the school again after
// any other desk's commit (to the connection, a write to every table): a
// roll-call from the phones cost every parent a reading of the whole
// learners' table. The learners' own write mark now decides.
void TestLanLearnerEndpoints::aParentsFamilyIsKeyedAgainOnlyForWritesToTheLearners()
{
    QFETCH(QString, change);
    QFETCH(bool, otherDesk);
    QFETCH(bool, keyedAgain);
    const QString parent = QStringLiteral("parent:ADM-10");
    QCOMPARE(get("/api/students", parent).status, 200);
    // Read after the first request, so the reading that request may have caused is not counted.
    // The last check sees just what the second request added.
    const int readings = lan::familyIndexReadings();
    // ADM-300 is of another family. A write to this row still calls for a new reading, because any
    // learner's row could have gained the parent's number.
    const int learnerId = m_ids.value(QStringLiteral("ADM-300"));
    if (otherDesk) {
        {
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherDesk"));
            other.setDatabaseName(DatabaseManager::instance().dbPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.prepare(change));
            q.addBindValue(learnerId);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherDesk"));
    } else {
        execOrFail(change, {learnerId});
    }
    const LanAnswer after = get("/api/students", parent);
    QCOMPARE(after.status, 200);
    QCOMPARE(admissionNumbersOf(after.json().value(QStringLiteral("students")).toArray()),
        (QStringList{"ADM-10", "ADM-101"}));
    // Exactly one reading after a learner was written and none after a register mark. Two would
    // mean that a single request keyed the phones more than once.
    QCOMPARE(lan::familyIndexReadings() - readings, keyedAgain ? 1 : 0);
}

void TestLanLearnerEndpoints::listSummarisesRegisterAndMarks()
{
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    // 120 days of marks, newest first: of the newest 90 every second one is
    // attended, written in any case; the 30 older ones are all present and
    // must not count.
    const QStringList attended
        = {QStringLiteral("LATE"), QStringLiteral("Present"), QStringLiteral("present")};
    // Even days below 90 run through LATE, Present and present, giving 45 attended; odd days
    // alternate Absent and Excused. That is 45 of 90, or 50 percent. Were the 30 older days
    // counted as well, it would be 75 of 120, or 62.5 percent. Day 0 is "LATE", which is why
    // today's mark is expected in capitals.
    for (int day = 0; day < 120; ++day) {
        QString status = QStringLiteral("Present");
        if (day < 90)
            status = day % 2 == 0 ? attended.at((day / 2) % 3)
                                  : (day % 4 == 1 ? QStringLiteral("Absent") : QStringLiteral("Excused"));
        addRegisterMark(achieng, day, status);
    }
    // Marks of two terms and years; the learner's current grade selects them.
    DatabaseManager &db = DatabaseManager::instance();
    AssessmentRecord mark;
    mark.studentId = achieng;
    mark.subject = QStringLiteral("Mathematics");
    mark.term = QStringLiteral("Term 3");
    mark.academicYear = QStringLiteral("2025");
    mark.examType = QStringLiteral("End-Term Assessment");
    mark.score = 70.0;
    QVERIFY(db.saveAssessment(mark));
    // The same record is saved again with another subject, term and year; learner and exam type
    // carry over. The mean takes both marks, (70 + 81) / 2 = 75.5, although they lie in different
    // years.
    mark.subject = QStringLiteral("English");
    mark.term = QStringLiteral("Term 1");
    mark.academicYear = QStringLiteral("2026");
    mark.score = 81.0;
    QVERIFY(db.saveAssessment(mark));

    // Asked for the whole school and for one grade, the learner must show the same figures, so
    // narrowing the list may not change how they are counted.
    for (const QByteArray &query : {QByteArray(), QByteArray("?grade=Grade%204")}) {
        const QJsonArray students
            = get("/api/students" + query, "admin").json().value(QStringLiteral("students")).toArray();
        const QJsonObject learner = learnerIn(students, QStringLiteral("ADM-10"));
        QCOMPARE(learner.value(QStringLiteral("today_attendance")).toString(), QStringLiteral("LATE"));
        QCOMPARE(learner.value(QStringLiteral("has_attendance")), QJsonValue(true));
        QCOMPARE(learner.value(QStringLiteral("attendance_records_count")).toInt(), 90);
        QCOMPARE(learner.value(QStringLiteral("attendance_pct")).toDouble(), 50.0);
        QCOMPARE(learner.value(QStringLiteral("has_assessments")), QJsonValue(true));
        QCOMPARE(learner.value(QStringLiteral("assessments_count")).toInt(), 2);
        QCOMPARE(learner.value(QStringLiteral("mean_score")).toDouble(), 75.5);
        // The expected grade and band come from the catalogue for the same score. The test
        // therefore checks the mean and the choice of curriculum, and need not change when a grade
        // boundary does.
        const CurriculumGradeResult graded
            = CurriculumCatalog::instance().gradeForScore(75.5, QStringLiteral("kenyan_cbc"));
        QCOMPARE(learner.value(QStringLiteral("mean_grade")).toString(), graded.grade);
        QCOMPARE(learner.value(QStringLiteral("mean_band")).toString(), graded.label);
        QCOMPARE(learner.value(QStringLiteral("curriculum_id")).toString(), QStringLiteral("kenyan_cbc"));
        QCOMPARE(
            learner.value(QStringLiteral("guardian_phone")).toString(), QStringLiteral("+254 712 345 678"));
    }

    // A large list counts the register and the marks of the whole school at
    // once, with the same figures.
    const AttendanceTally wholeSchool = db.recentAttendanceTallies(90).value(achieng);
    QCOMPARE(wholeSchool.counted, 90);
    QCOMPARE(wholeSchool.attended, 45);
    // 70 + 81 = 151: the tally carries the total and leaves the division to whoever shows a mean.
    QCOMPARE(db.markTallies().value(achieng).scoreTotal, 151.0);
    // A learner without a mark has no entry at all in the tallies, so callers must be ready for a
    // missing key and not look for a zero count.
    QVERIFY(!db.recentAttendanceTallies(90).contains(m_ids.value(QStringLiteral("ADM-300"))));

    // A learner without a mark of either kind.
    const QJsonArray students
        = get("/api/students", "admin").json().value(QStringLiteral("students")).toArray();
    const QJsonObject bare = learnerIn(students, QStringLiteral("ADM-300"));
    QCOMPARE(bare.value(QStringLiteral("today_attendance")).toString(), QStringLiteral("Unmarked"));
    // The rate and the mean are 0.0 for a learner without marks, the same as for one who missed
    // each day or scored nothing. These two flags are what tells the cases apart.
    QCOMPARE(bare.value(QStringLiteral("has_attendance")), QJsonValue(false));
    QCOMPARE(bare.value(QStringLiteral("attendance_records_count")).toInt(), 0);
    QCOMPARE(bare.value(QStringLiteral("attendance_pct")).toDouble(), 0.0);
    QCOMPARE(bare.value(QStringLiteral("has_assessments")), QJsonValue(false));
    QCOMPARE(bare.value(QStringLiteral("mean_score")).toDouble(), 0.0);
    QCOMPARE(bare.value(QStringLiteral("mean_grade")).toString(), QStringLiteral("\u2014"));
    QCOMPARE(bare.value(QStringLiteral("mean_band")).toString(), QStringLiteral("No marks recorded yet"));
}

void TestLanLearnerEndpoints::detailRefusals_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("id"); // an admission number of init(), or the query text itself
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString required = QStringLiteral("Learner ID is required.");
    const QString refused = QStringLiteral("You do not have permission to view this learner.");
    QTest::newRow("no id") << "admin"
                           << "" << 400 << required;
    QTest::newRow("not a number") << "admin"
                                  << "abc" << 400 << required;
    QTest::newRow("zero") << "admin"
                          << "0" << 400 << required;
    QTest::newRow("negative") << "admin"
                              << "-4" << 400 << required;
    // "9999" is a well-formed id that no learner has, so it passes the check of the query and
    // fails at the lookup: 404, where the malformed ids above get 400.
    QTest::newRow("nobody has it") << "admin"
                                   << "9999" << 404 << QStringLiteral("Learner not found.");
    // The learner exists, so this is a refusal of the caller, 403, and not a missing record.
    QTest::newRow("parent, another family") << "parent:ADM-10"
                                            << "ADM-300" << 403 << refused;
    QTest::newRow("teacher outside the scope") << "motieno"
                                               << "ADM-300" << 403 << refused;
}

void TestLanLearnerEndpoints::detailRefusals()
{
    QFETCH(QString, who);
    QFETCH(QString, id);
    QFETCH(int, status);
    QFETCH(QString, message);

    // An admission number of init() is turned into its id; other text, such as "abc" or "-4", is
    // sent as it is.
    const QString value = m_ids.contains(id) ? QString::number(m_ids.value(id)) : id;
    // For the empty row the whole parameter is left off, so the request has no id at all and not
    // an id without a value.
    const QByteArray target
        = id.isEmpty() ? QByteArray("/api/student-detail") : "/api/student-detail?id=" + value.toLatin1();
    const LanAnswer answer = get(target, who);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.message(), message);
    QCOMPARE(answer.json().value(QStringLiteral("ok")), QJsonValue(false));
}

void TestLanLearnerEndpoints::detailFeeViewByRole_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("feesVisible");
    QTest::newRow("principal") << "admin" << true;
    // The ledger goes to the roles of the window's fee desk, and to parents.
    QTest::newRow("principal") << "admin" << true;
    QTest::newRow("bursar") << "bursar" << true;
    QTest::newRow("secretary") << "sec" << false;
    // This parent's token is made from ADM-101, while the detail asked for is ADM-10's. The fees
    // open through the shared number, not just for the learner named in the token.
    QTest::newRow("parent of the sibling") << "parent:ADM-101" << true;
    QTest::newRow("accountant") << "acct" << true;
    // The learner is in the teacher's grade, so the request succeeds with 200; what is missing
    // from the answer is the fee part alone.
    QTest::newRow("teacher in scope") << "motieno" << false;
}

void TestLanLearnerEndpoints::detailFeeViewByRole()
{
    QFETCH(QString, who);
    QFETCH(bool, feesVisible);

    // ADM-101's admission number contains ADM-10's: its rows are another
    // learner's and stay out of ADM-10's ledger.
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    // Invoice less payment gives 10000 - 2500.25 = 7499.75. If the 900 of ADM-101 slipped in, the
    // balance would be 6599.75 and a third receipt would be listed.
    addLedgerRow(achieng, QStringLiteral("INV-2026-0001"), QStringLiteral("INVOICE"), 10000.0);
    addLedgerRow(m_ids.value(QStringLiteral("ADM-101")), QStringLiteral("RCT-2026-0002"),
        QStringLiteral("PAYMENT"), 900.0);
    addLedgerRow(achieng, QStringLiteral("RCT-2026-0003"), QStringLiteral("PAYMENT"), 2500.25);

    const LanAnswer answer = get("/api/student-detail?id=" + QByteArray::number(achieng), who);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value(QStringLiteral("fees_visible")).toBool(), feesVisible);
    QStringList receipts;
    for (const QJsonValue &row : json.value(QStringLiteral("transactions")).toArray())
        receipts.append(row.toObject().value(QStringLiteral("receipt_no")).toString());
    // Newest first. Both rows have the same date, so the payment comes first because it was
    // entered later. Callers without the right to fees get an empty list in an answer that is
    // otherwise normal.
    const QStringList expected = feesVisible ? QStringList{"RCT-2026-0003", "INV-2026-0001"} : QStringList();
    QCOMPARE(receipts, expected);
    // The balance is a fee figure, the fee desk's and the family's; the
    // lock is every caller's.
    const QJsonObject student = json.value(QStringLiteral("student")).toObject();
    // The key itself must be absent. A balance of 0 sent to a teacher would read as a settled
    // account.
    QCOMPARE(student.contains(QStringLiteral("balance")), feesVisible);
    if (feesVisible)
        QCOMPARE(student.value(QStringLiteral("balance")).toDouble(), 7499.75);
    QCOMPARE(student.value(QStringLiteral("fee_locked")), QJsonValue(true));
    QCOMPARE(student.value(QStringLiteral("full_name")).toString(), QStringLiteral("Achieng Ouma"));
}

void TestLanLearnerEndpoints::detailCountsTheNewestSixtyMarksAndEveryScore()
{
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    // 75 marks, newest first: in the newest 60, every second one attended
    // (10 late, 20 present in any case), 14 absent, 15 excused and one
    // "Sick" that no count takes but the rate's divisor does.
    const QStringList attended
        = {QStringLiteral("LATE"), QStringLiteral("Present"), QStringLiteral("present")};
    // Of days 0 to 59, the 30 even ones give 10 LATE and 20 Present in either spelling. The odd
    // ones give 15 Excused and 15 Absent, less day 5. The rate is 30 of 60, or 50 percent; with
    // the 15 older Present marks it would be 45 of 75, or 60 percent.
    for (int day = 0; day < 75; ++day) {
        QString status = QStringLiteral("Present");
        // Day 5 would otherwise be Absent, as 5 % 4 is 1; this is why 14 absences are expected and
        // not 15. Being the sixth newest mark, it is found at index 5 of the answer.
        if (day == 5)
            status = QStringLiteral("Sick");
        else if (day < 60)
            status = day % 2 == 0 ? attended.at((day / 2) % 3)
                                  : (day % 4 == 1 ? QStringLiteral("Absent") : QStringLiteral("Excused"));
        addRegisterMark(achieng, day, status);
    }
    DatabaseManager &db = DatabaseManager::instance();
    AssessmentRecord mark;
    mark.studentId = achieng;
    mark.examType = QStringLiteral("End-Term Assessment");
    // The scores add up to 225, a mean of exactly 75.0 over two years. Mathematics is saved first
    // but expected last, so the order of saving cannot pass for the order of the answer.
    const QList<std::tuple<QString, QString, QString, double>> marks
        = {{QStringLiteral("Mathematics"), QStringLiteral("Term 3"), QStringLiteral("2025"), 64.5},
            {QStringLiteral("English"), QStringLiteral("Term 1"), QStringLiteral("2026"), 90.0},
            {QStringLiteral("Kiswahili"), QStringLiteral("Term 1"), QStringLiteral("2026"), 70.5}};
    for (const auto &[subject, term, year, score] : marks) {
        mark.subject = subject;
        mark.term = term;
        mark.academicYear = year;
        mark.score = score;
        QVERIFY(db.saveAssessment(mark));
    }

    const QJsonObject json = get("/api/student-detail?id=" + QByteArray::number(achieng), "admin").json();
    const QJsonArray attendance = json.value(QStringLiteral("attendance")).toArray();
    QCOMPARE(attendance.size(), 60);
    QCOMPARE(attendance.first().toObject().value(QStringLiteral("date")).toString(), Clock::todayIso());
    QCOMPARE(attendance.at(5).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("Sick"));
    const QJsonObject student = json.value(QStringLiteral("student")).toObject();
    // The four counts make 59, one short of the 60 marks listed, because "Sick" falls in none of
    // them.
    QCOMPARE(student.value(QStringLiteral("present_count")).toInt(), 20);
    QCOMPARE(student.value(QStringLiteral("late_count")).toInt(), 10);
    QCOMPARE(student.value(QStringLiteral("absent_count")).toInt(), 14);
    QCOMPARE(student.value(QStringLiteral("excused_count")).toInt(), 15);
    QCOMPARE(student.value(QStringLiteral("attendance_pct")).toDouble(), 50.0);

    QStringList subjects;
    for (const QJsonValue &entry : json.value(QStringLiteral("assessments")).toArray())
        subjects.append(entry.toObject().value(QStringLiteral("subject")).toString());
    QCOMPARE(subjects, QStringList({"English", "Kiswahili", "Mathematics"}));
    QCOMPARE(student.value(QStringLiteral("mean_score")).toDouble(), 75.0);
    QCOMPARE(student.value(QStringLiteral("mean_grade")).toString(),
        CurriculumCatalog::instance().gradeForScore(75.0, QStringLiteral("kenyan_cbc")).grade);

    // Without any mark.
    const QJsonObject bare
        = get("/api/student-detail?id=" + QByteArray::number(m_ids.value(QStringLiteral("ADM-300"))), "admin")
              .json()
              .value(QStringLiteral("student"))
              .toObject();
    QCOMPARE(bare.value(QStringLiteral("has_attendance")), QJsonValue(false));
    QCOMPARE(bare.value(QStringLiteral("attendance_pct")).toDouble(), 0.0);
    QCOMPARE(bare.value(QStringLiteral("has_assessments")), QJsonValue(false));
    // The detail uses the same dash and wording as the list for a learner without marks, so the
    // two screens agree.
    QCOMPARE(bare.value(QStringLiteral("mean_grade")).toString(), QStringLiteral("\u2014"));
    QCOMPARE(bare.value(QStringLiteral("mean_band")).toString(), QStringLiteral("No marks recorded yet"));
}

void TestLanLearnerEndpoints::otherMethodsAreNotFound()
{
    const QString token = tokenFor(QStringLiteral("admin"));
    const quint16 port = m_server->serverPort();
    // The token is the Principal's, who may read both paths with GET. The 404 is therefore about
    // the method and not about rights.
    QCOMPARE(lanCall(port, "POST", "/api/students", token, "{}").status, 404);
    QCOMPARE(lanCall(port, "POST", "/api/student-detail?id=1", token, "{}").status, 404);
}

// Runs on a QCoreApplication, without a window system: the sockets need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestLanLearnerEndpoints)
#include "tst_lanlearnerendpoints.moc"
