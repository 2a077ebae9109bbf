/*
 * Checks that a learner or staff member who has left is not treated as present. A table of write
 * roads, each a small function that tries one kind of write, is run against learners of several
 * statuses; a refusal must name the person and leave the table as it was. One test reads the
 * database's own references to make sure that no table naming a learner lacks a road or a stated
 * reason, and another searches the program's sources for direct status comparisons. Each test row
 * starts with a new database, prepared in init().
 */
#include "core/database/DataModelReferences.h"
#include "core/database/DatabaseManager.h"
#include "core/database/PersonPresence.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;

namespace {

// The environment's clock, the punches, the phone register and the gate pass all use this day. The
// roads spell it out as 2026-03-16 in places, so those strings must change with it.
const QDate kDepartureDay(2026, 3, 16);

// Reads one number, and gives 0 when the query yields nothing or NULL. The roads also use it with
// MAX(id) to find the row that init() added.
int departureCount(const QString &sql, const QVariantList &values = {})
{
    return test::scalarOf(sql, values).toInt();
}

// A write road that treats a learner as present: true when it wrote, its
// refusal in `error`.
using DepartureWrite = std::function<bool(int learner, QString *error)>;

// One way of writing about a learner. Several roads may lead to the same table, as the punch and
// the phone register both do, so the table's name does not identify a road.
struct DepartureRoad
{
    // The table the road writes for the learner.
    const char *table;
    // Used in the test row's label, where it tells apart two roads to one table.
    const char *name;
    DepartureWrite write;
};

// Builds the list anew on each call. The data function passes a road on by its position, so the
// order must be the same from one call to the next. The functions hold a reference to the single
// DatabaseManager, not to a local copy.
QList<DepartureRoad> learnerRoads()
{
    DatabaseManager &db = DatabaseManager::instance();
    return {
        {"attendance", "fingerprint punch",
            [](int learner, QString *error) {
                // The device knows the learner by a code built from her id, padded to three
                // digits: id 1 becomes ADM-001. The test therefore insists that its learner has id
                // 1.
                const BiometricPunchLogRecord log = BiometricDeviceManager::instance()->processPunch(
                    QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"),
                    QStringLiteral("ADM-%1").arg(learner, 3, 10, QLatin1Char('0')),
                    QStringLiteral("FINGERPRINT"), QDateTime(kDepartureDay, QTime(7, 20)));
                *error = log.notes;
                // A punch gives back a log entry and no success flag, so success is judged by
                // whether an attendance row exists, and the log's notes stand in for the error.
                return departureCount(
                           QStringLiteral("SELECT COUNT(*) FROM attendance WHERE student_id = ?"), {learner})
                    > 0;
            }},
        {"attendance", "phone register",
            [&db](int learner, QString *error) {
                AttendanceRecord mark;
                mark.studentId = learner;
                mark.status = QStringLiteral("Present");
                // A posted row pairs what the phone had read with what was entered. Here the read
                // side has just the learner and no earlier mark.
                RegisterRowEdit row;
                row.read.studentId = learner;
                row.entered = mark;
                return db.savePostedRegister(QStringLiteral("2026-03-16"), {row}, nullptr, error) > 0;
            }},
        {"assessments", "mark",
            [&db](int learner, QString *error) {
                AssessmentRecord mark;
                mark.studentId = learner;
                mark.subject = QStringLiteral("Mathematics");
                mark.score = 78;
                return db.saveAssessment(mark, error);
            }},
        {"book_loans", "loan",
            [&db](int learner, QString *error) {
                // init() put in a book with three free copies, so a present learner's loan is not
                // refused for want of one.
                return db.issueBook(departureCount(QStringLiteral("SELECT MAX(id) FROM library_books")),
                    learner, QStringLiteral("2026-03-30"), error);
            }},
        {"gate_passes", "gate pass",
            [&db](int learner, QString *error) {
                // The pass repeats the learner's details, so they are taken from her stored record
                // to keep the two in agreement.
                const StudentRecord learnerRecord = db.studentById(learner);
                GatePassRecord pass;
                pass.studentId = learner;
                pass.admissionNo = learnerRecord.admissionNo;
                pass.studentName = learnerRecord.fullName;
                pass.gradeLevel = learnerRecord.gradeLevel;
                pass.stream = learnerRecord.stream;
                pass.passType = QStringLiteral("Medical");
                pass.reason = QStringLiteral("Clinic");
                pass.authorizedBy = QStringLiteral("Deputy");
                pass.departureTime = QStringLiteral("2026-03-16 10:00");
                pass.expectedReturnTime = QStringLiteral("2026-03-16 14:00");
                return db.saveGatePass(pass, error);
            }},
        {"dorm_allocations", "bed",
            [&db](int learner, QString *error) {
                return db.assignDormBed(learner,
                    departureCount(QStringLiteral("SELECT MAX(id) FROM dormitories")), QStringLiteral("C1"),
                    QStringLiteral("B12"), error);
            }},
        {"transport_allocations", "bus seat",
            [&db](int learner, QString *error) {
                return db.assignTransportRider(learner,
                    departureCount(QStringLiteral("SELECT MAX(id) FROM transport_routes")),
                    QStringLiteral("Both Ways"), QStringLiteral("Stage 1"), error);
            }},
        {"club_memberships", "club",
            [&db](int learner, QString *error) {
                return db.addClubMember(learner,
                    departureCount(QStringLiteral("SELECT MAX(id) FROM cocurricular_clubs")),
                    QStringLiteral("Member"), QStringLiteral("Active"), error);
            }},
        {"fee_transactions", "bus fee",
            [&db](int learner, QString *error) {
                // A seat taken while present; the learner leaves before the bill.
                const int route = departureCount(QStringLiteral("SELECT MAX(id) FROM transport_routes"));
                // Written straight into the table because the usual way, assignTransportRider,
                // would itself refuse a learner who has left, and the billing would then never be
                // tried.
                test::execOrFail(
                    QStringLiteral("INSERT INTO transport_allocations (student_id, route_id) VALUES "
                                   "(?, ?)"),
                    {learner, route});
                return db.billTransportRoute(route, QStringLiteral("Term 2"), QStringLiteral("2026"), error)
                    > 0;
            }},
    };
}

// The tables that name a learner and may be written while she is away or
// after she left, and why; every other such table has a road above.
const QHash<QString, QString> &writtenForLeavers()
{
    // Only the table names are checked by the census; the texts are there for the reader.
    // fee_transactions appears here and among the roads because some payments are allowed and the
    // bus fee is not.
    static const QHash<QString, QString> tables = {
        {"fee_transactions", "her family still pays arrears or is refunded (the bus fee above is held)"},
        {"pocket_money_ledger", "the school pays out what it still holds for her"},
        {"fee_invoices", "which learners a term's bills leave out is the period close's to name"},
        {"certificate_collections", "a leaver collects her certificates"},
        {"discipline_records", "a suspension is recorded as one"},
        {"sickbay_visits", "written of a day she was at school"},
        {"cbc_projects", "a project is marked after it was handed in"},
        {"biometric_enrollments", "an enrolment marks nobody; its punches are held"},
    };
    return tables;
}

} // namespace

class TestDepartures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyTableThatNamesALearnerHasItsRoadOrItsReason();
    void learnerWhoLeftIsHeldAndNamed_data();
    void learnerWhoLeftIsHeldAndNamed();
    void staffPunchOfMemberWhoLeftOrIsGoneIsNamed_data();
    void staffPunchOfMemberWhoLeftOrIsGoneIsNamed();
    void everyListOfThePresentReadsTheOneRule();
    void statusSpeltByAnotherProgramIsPresentInEveryCount();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

// Runs before every test and every data row, so no row sees what another wrote.
void TestDepartures::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(kDepartureDay, QTime(7, 30)));
    env->freshDatabase();
    // The device manager is one object for the whole program and outlives the environment. The
    // rows repeat the same punch at 07:20, so what it remembers of earlier ones has to be cleared.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    test::signInAs(QStringLiteral("Principal"));
    // The book, house, route and club added from here on are what the roads look up with MAX(id);
    // without them a present learner's write would have nothing to point at.
    test::execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                                    "available_copies) VALUES ('978-1', 'River and the Source', 'Ogola', "
                                    "'Novel', 3, 3)"));
    test::execOrFail(
        QStringLiteral("INSERT INTO dormitories (house_name, gender) VALUES ('Kilimanjaro', 'Girls')"));
    test::execOrFail(
        QStringLiteral("INSERT INTO transport_routes (route_name, term_fee) VALUES ('Route A', 6000)"));
    test::execOrFail(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')"));
}

void TestDepartures::cleanup()
{
    test::signInAs(QString(), QString(), 0, QString());
    env.reset();
}

// The census of the roads: a new table that names a learner is a decision,
// never left to each writer's own reading of the status.
void TestDepartures::everyTableThatNamesALearnerHasItsRoadOrItsReason()
{
    QSet<QString> naming;
    QSqlQuery q(test::testConnection());
    // Joins each table with its list of foreign keys to find those that refer to students. A table
    // with two such keys comes up twice, which the set reduces to one.
    QVERIFY(q.exec(QStringLiteral("SELECT m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) p "
                                  "WHERE m.type = 'table' AND p.\"table\" = 'students'")));
    while (q.next())
        naming.insert(q.value(0).toString());
    // Some tables name a learner by text without a foreign key, so the schema alone would not show
    // them; these come from the program's own list of references.
    for (const TextReference &reference : textReferencesTo(QStringLiteral("students")))
        naming.insert(reference.table);
    // Makes sure the search found something it must find, since an empty set would let the loop
    // below pass without checking anything.
    QVERIFY(naming.contains(QStringLiteral("attendance")));
    QSet<QString> roads;
    for (const DepartureRoad &road : learnerRoads())
        roads.insert(QString::fromLatin1(road.table));
    for (const QString &table : std::as_const(naming)) {
        QVERIFY2(roads.contains(table) || writtenForLeavers().contains(table),
            qPrintable(QStringLiteral("%1 names a learner: give it a road in learnerRoads() or a reason")
                           .arg(table)));
    }
}

void TestDepartures::learnerWhoLeftIsHeldAndNamed_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("status");
    // Nine roads with four statuses give 36 rows. Active is the counter-check: the same write must
    // succeed for a present learner, which shows that the refusals come from the status and not
    // from a badly prepared write.
    const QList<DepartureRoad> roads = learnerRoads();
    for (int i = 0; i < roads.size(); ++i) {
        for (const char *status : {"Graduated", "Transferred", "Suspended", "Active"})
            QTest::addRow("%s, %s", roads.at(i).name, status) << i << QString::fromLatin1(status);
    }
}

// A graduated, transferred or suspended learner's fingerprint marked her
// present; the phone's register, a loan, a pass, a bed, a seat, a club and
// the next term's bus fee took her as if she were there.
void TestDepartures::learnerWhoLeftIsHeldAndNamed()
{
    QFETCH(int, road);
    QFETCH(QString, status);
    const DepartureRoad chosen = learnerRoads().at(road);
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 4"), QStringLiteral("Boarding"));
    QCOMPARE(learner, 1);
    // The status is set directly after the learner is added, so the roads meet her as already
    // gone, with no other departure step having run.
    test::execOrFail(QStringLiteral("UPDATE students SET status = ? WHERE id = ?"), {status, learner});
    const QString table = QString::fromLatin1(chosen.table);
    const int before = departureCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    QString error;
    const bool wrote = chosen.write(learner, &error);
    if (status == QLatin1String("Active")) {
        QVERIFY2(wrote, qPrintable(error));
        return;
    }
    QVERIFY(!wrote);
    // Each road must use the same opening, such as "Amina Wanjiru (ADM-001) is Graduated",
    // followed by a dash; what comes after it may differ.
    QVERIFY2(error.contains(QStringLiteral("Amina Wanjiru (ADM-001) is %1 \u2014 ").arg(status)),
        qPrintable(error));
    // For the bus fee the learner's own rows are counted, which must be none. The other tables are
    // compared with their count from before the attempt.
    if (table == QLatin1String("fee_transactions"))
        QCOMPARE(departureCount(
                     QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE student_id = ?"), {learner}),
            0);
    else
        QCOMPARE(departureCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), before);
}

void TestDepartures::staffPunchOfMemberWhoLeftOrIsGoneIsNamed_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("action");
    // The time in the note is the punch's 07:20 and not the clock's 07:30.
    QTest::newRow("active") << "Active"
                            << "Staff attendance recorded at 07:20 via FINGERPRINT"
                            << "STAFF_CLOCK_IN";
    QTest::newRow("inactive") << "Inactive"
                              << "Ann Achieng (STF-001) is Inactive \u2014 not clocked in"
                              << "NOT_PRESENT_HELD";
    // An empty status stands for a deleted member. Her record is gone, so the note can give just
    // her number, although the enrolment still has her name.
    QTest::newRow("removed")
        << ""
        << "staff member #1 is no longer on the school's staff list \u2014 not clocked in"
        << "NOT_PRESENT_HELD";
}

// After Ann's delete her fingerprint still clocked her in, and an Inactive
// member's punch was a "Staff clock-in".
void TestDepartures::staffPunchOfMemberWhoLeftOrIsGoneIsNamed()
{
    QFETCH(QString, status);
    QFETCH(QString, notes);
    QFETCH(QString, action);
    // The id is fixed at 1 because the enrolment below refers to it and the expected note speaks
    // of staff member #1.
    test::execOrFail(
        QStringLiteral("INSERT INTO staff (id, staff_no, full_name, tsc_number, role_department, "
                       "phone, email, qualification, status) VALUES (1, 'STF-001', 'Ann Achieng', "
                       "'', 'Teaching', '', '', '', ?)"),
        {status.isEmpty() ? QStringLiteral("Active") : status});
    test::execOrFail(
        QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, "
                       "person_name, device_user_id, template_hash, enrolled_at) VALUES ('STAFF', 1, "
                       "'STF-001', 'Ann Achieng', '7001', 'T', 'x')"));
    // Gone: an older file's delete, or another program, left her enrolment.
    if (status.isEmpty())
        test::execOrFail(QStringLiteral("DELETE FROM staff WHERE id = 1"));
    // The punch carries the device's own number, 7001, so the person is found through the
    // enrolment and not by her staff number. That is how a deleted member can still be recognised.
    const BiometricPunchLogRecord log = BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Staff Room"), QStringLiteral("10.0.0.9:4370"), QStringLiteral("7001"),
        QStringLiteral("FINGERPRINT"), QDateTime(kDepartureDay, QTime(7, 20)));
    QCOMPARE(log.attendanceAction, action);
    QCOMPARE(log.notes, notes);
    // A held punch is still logged, once, under the action that says why it did not count.
    QCOMPARE(departureCount(
                 QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs WHERE attendance_action = ?"),
                 {action}),
        1);
}

// Whether a person is at the school is one rule (presentStatusSql): a list,
// a count or a promotion that compares the stored status with the word
// itself misses a status another program spelt in its own case or spaces.
void TestDepartures::everyListOfThePresentReadsTheOneRule()
{
    // Goes up two folders from this test to reach the one that holds core and app, so moving the
    // test to another depth means changing this path.
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    // A gate pass's own status is written 'ACTIVE'; a person's is 'Active'.
    const QRegularExpression exact(QStringLiteral("status\\s*(=|<>|!=)\\s*'[Aa]ctive'"));
    QStringList found;
    for (const QString &area : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(sources.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Counted along with the reading, so that each finding can be given as a file and a
            // line.
            int line = 0;
            while (!file.atEnd()) {
                const QString text = QString::fromUtf8(file.readLine());
                ++line;
                // A subject's status is the school's list, not a person's.
                if (exact.match(text).hasMatch() && !text.contains(QLatin1String("school_subjects")))
                    found << QStringLiteral("%1:%2").arg(sources.relativeFilePath(file.fileName())).arg(line);
            }
        }
    }
    // The findings are collected and shown together, so one run lists every place to change.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// The odd spelling has both small letters and spaces around it. The learner must stay in the
// active count and keep her grade in the list; once she is Transferred the count must drop by one,
// which shows that the rule still tells people apart.
void TestDepartures::statusSpeltByAnotherProgramIsPresentInEveryCount()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = test::insertLearner(
        QStringLiteral("ADM-301"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 7 (JSS)"));
    QVERIFY(learner > 0);
    // Taken while her status is still the usual one, so it already includes her.
    const int before = db.activeStudentCount();
    test::execOrFail(QStringLiteral("UPDATE students SET status = ' active ' WHERE id = %1").arg(learner));
    QCOMPARE(db.activeStudentCount(), before);
    QVERIFY(db.gradesWithLearners().contains(QStringLiteral("Grade 7 (JSS)")));
    test::execOrFail(QStringLiteral("UPDATE students SET status = 'Transferred' WHERE id = %1").arg(learner));
    QCOMPARE(db.activeStudentCount(), before - 1);
}

QTEST_GUILESS_MAIN(TestDepartures)
#include "tst_departures.moc"
