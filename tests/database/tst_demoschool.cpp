// The demonstration school: what a fresh seed leaves, read back by the
// program and by Python's own SQLite; the databases it must leave alone; and
// that a failed step leaves nothing behind.
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace orvanta;

namespace {

// A year other than the school's "2026", so the rows that carry the calendar
// year can be told from the rest.
QDateTime demoTestNow()
{
    // The day shows up again in expected values: the attendance, sickbay and discipline rows are
    // looked for under 2027-03-14, and the projects and club memberships under 2027. Change this
    // date and those strings must change with it.
    return QDateTime(QDate(2027, 3, 14), QTime(9, 5, 0));
}

// What a fresh seed leaves in each table.
const QList<QPair<QString, int>> &expectedCounts()
{
    // One list serves the row-by-row check, the snapshots and the Python run. Python prints its
    // counts in the order it is given the tables, and the expected output is built from the same
    // list, so the order here is free but must be shared. inventory_transactions stays listed with
    // 0 so that a stray row there is noticed.
    static const QList<QPair<QString, int>> counts = {
        {QStringLiteral("users"), 9},
        {QStringLiteral("staff"), 6},
        {QStringLiteral("teacher_duties"), 5},
        {QStringLiteral("students"), 10},
        {QStringLiteral("fee_structures"), 9},
        {QStringLiteral("fee_transactions"), 21},
        {QStringLiteral("assessments"), 90},
        {QStringLiteral("attendance"), 10},
        {QStringLiteral("timetable_entries"), 25},
        {QStringLiteral("library_books"), 5},
        {QStringLiteral("book_loans"), 3},
        {QStringLiteral("biometric_enrollments"), 8},
        {QStringLiteral("cbc_projects"), 3},
        {QStringLiteral("cocurricular_clubs"), 4},
        {QStringLiteral("club_memberships"), 4},
        {QStringLiteral("school_assets"), 3},
        {QStringLiteral("pocket_money_ledger"), 1},
        {QStringLiteral("inventory_items"), 8},
        {QStringLiteral("inventory_transactions"), 0},
        {QStringLiteral("school_expenses"), 5},
        {QStringLiteral("classes_and_streams"), 7},
        {QStringLiteral("school_subjects"), 17},
        {QStringLiteral("gate_passes"), 3},
        {QStringLiteral("dormitories"), 2},
        {QStringLiteral("dorm_allocations"), 4},
        {QStringLiteral("transport_routes"), 2},
        {QStringLiteral("transport_allocations"), 2},
        {QStringLiteral("sickbay_visits"), 1},
        {QStringLiteral("discipline_records"), 1},
        {QStringLiteral("audit_logs"), 4},
    };
    return counts;
}

// Counts a table's rows through the test connection. A query that gives no valid value yields -1,
// so a missing table cannot pass for an empty one, which counts 0. The name is joined into the SQL
// because SQLite cannot bind a table name, so callers pass names written in the tests.
int rowsOf(const QString &table)
{
    const QVariant count = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return count.isValid() ? count.toInt() : -1;
}

// Every table's rows and every setting, to tell that nothing was written.
QStringList databaseSnapshot()
{
    // Tables are compared by row count and settings by value, so a setting changed in place also
    // shows up as a difference between two snapshots.
    QStringList snapshot;
    for (const auto &table : expectedCounts())
        snapshot << QStringLiteral("%1=%2").arg(table.first).arg(rowsOf(table.first));
    // The settings are read in key order, so two snapshots of the same content are equal as lists
    // whatever order the rows were written in.
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("SELECT key, value FROM school_settings ORDER BY key"));
    while (q.next())
        snapshot << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return snapshot;
}

// Reads the seeded file from outside: the row counts, the administrator's
// password against its stored hash and salt, and the audit chain
// recomputed link by link.
const char kPythonReader[] = R"PY(
import hashlib, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for table in sys.argv[2:]:
    print(table, db.execute("SELECT COUNT(*) FROM " + table).fetchone()[0])
salt, stored = db.execute("SELECT password_salt, password_hash FROM users WHERE username = 'admin'").fetchone()
parts = stored.split("$")
key = hashlib.pbkdf2_hmac("sha256", b"kivuko47", salt.encode("utf-8"), 210000).hex()
wrong = hashlib.pbkdf2_hmac("sha256", b"kivuko48", salt.encode("utf-8"), 210000).hex()
good = (len(salt) == 36 and parts[:3] == ["pbkdf2_sha256", "210000", salt.encode("utf-8").hex()]
        and parts[3] == key and parts[3] != wrong)
print("admin_hash", "ok" if good else "bad")
prev, links, intact = "GENESIS", 0, True
for created, actor, action, details, prev_hash, entry_hash in db.execute(
        "SELECT created_at, actor, action, details, prev_hash, entry_hash FROM audit_logs ORDER BY id"):
    text = "%s|%s|%s|%s|%s" % (prev, created, actor, action, details)
    intact = intact and prev_hash == prev and hashlib.sha256(text.encode("utf-8")).hexdigest() == entry_hash
    prev, links = entry_hash, links + 1
print("audit_chain", links, "ok" if intact else "bad")
)PY";

} // namespace

// Seeds one file in initTestCase and lets the reading tests share it through openSeeded; the tests
// that write work in files of their own. QtTest runs the slots in the order they are declared,
// with initTestCase first and cleanupTestCase last, and runs a test once for each row its _data
// partner adds.
class TestDemoSchool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void seedLeavesTheWholeSchool_data();
    void seedLeavesTheWholeSchool();
    void seededValues_data();
    void seededValues();
    // Must stay ahead of the tests that sign somebody else in: it checks the session that the
    // seeding in initTestCase left behind, and databaseInUseGetsNothing replaces that session with
    // a Bursar's.
    void balancesAndSignedInPrincipal();
    void pythonReadsTheSeededFile();
    void secondCallWritesNothing();

    void databaseInUseGetsNothing_data();
    void databaseInUseGetsNothing();
    void failedStepLeavesNoHalfSchool_data();
    void failedStepLeavesNoHalfSchool();
    // This and the tests around it switch the program to another file, which is why the readers of
    // the seeded file call openSeeded first instead of trusting the open connection.
    void fixedIdsNeverLandOnOtherRows();
    void helpersFillOnlyEmptyTables();
    void gradesAreTheCataloguesInItsOrder();
    void closingTheYearPromotesEveryLearner();

private:
    // Declared outside the slots, so QtTest does not run it as a test of its own.
    void openSeeded();

    // Lives from initTestCase to cleanupTestCase, so the database files of the separate tests are
    // all made through one environment with one fixed time.
    std::unique_ptr<test::TestEnvironment> env;
    // Where the shared seeded file lies. openSeeded opens it again, Python reads it from outside,
    // and the year-closing test copies it.
    QString seededPath;
};

// Creates the shared file and seeds it once. If this fails, QtTest skips the tests that depend on
// it.
void TestDemoSchool::initTestCase()
{
    env = std::make_unique<test::TestEnvironment>(demoTestNow());
    seededPath = env->freshDatabase(QStringLiteral("seeded.sqlite3"));
    // Starts with nobody signed in, shown by user id 0, so that the principal found later in
    // currentUser can only have been signed in by the seeding.
    test::signInAs(QString(), QString(), 0, QString());
    QString error;
    // Starts as false, so the check below passes only if the call itself reports that it wrote the
    // school.
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(seeded);
}

void TestDemoSchool::cleanupTestCase()
{
    // The connection is closed before the environment is released, so no file is still open when
    // its owner goes.
    DatabaseManager::instance().close();
    env.reset();
}

// Points the program back at the shared file, whichever database the last test left open. A failed
// QVERIFY returns from this helper only; the calling test goes on with its failure already
// recorded.
void TestDemoSchool::openSeeded()
{
    QVERIFY(DatabaseManager::instance().initialize(seededPath));
}

void TestDemoSchool::seedLeavesTheWholeSchool_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    // The table's name is also the row's label, so a failure says at once which table has the
    // wrong count.
    for (const auto &table : expectedCounts())
        QTest::newRow(qPrintable(table.first)) << table.first << table.second;
}

void TestDemoSchool::seedLeavesTheWholeSchool()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    openSeeded();
    QCOMPARE(rowsOf(table), rows);
}

// Each row is a query giving a single value and the text it must equal. Several columns are joined
// with '|' so that one comparison covers them together, and the joins go through admission or
// staff numbers so that no raw row id is expected.
void TestDemoSchool::seededValues_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // The amount comes out as 9500.0 because SQLite keeps the decimal point when it turns a real
    // number into text. The audit row below has the same sum as 9500.00, since there it is part of
    // a stored sentence.
    QTest::newRow("bus invoice") << QStringLiteral(
        "SELECT s.admission_no || '|' || f.votehead || '|' || f.reference_code || '|' || f.term || '|' || "
        "f.academic_year || '|' || f.amount FROM fee_transactions f JOIN students s ON s.id = f.student_id "
        "WHERE f.payment_method = 'Transport Billing'")
                                 << "ADM-2026-002|Transport (RT-01 Thika Road / Ruiru Express)|BUS-1|Term "
                                    "3|2026|9500.0";
    QTest::newRow("bus invoice audit")
        << QStringLiteral("SELECT actor || '|' || details FROM audit_logs WHERE action = 'FINANCE_INVOICE'")
        // The invoice's number carries the school's year (2026), as its row does.
        << "admin|INV-2026-0021 KES 9500.00 (Transport Billing)";
    // A worked mark: a score of 56 must be stored with level AE1, 4 points and the matching
    // remark. The score, level and points are separate columns, so all are checked together.
    QTest::newRow("learner 8 mathematics") << QStringLiteral(
        "SELECT a.score || '|' || a.rubric_level || '|' || a.points || '|' || a.teacher_remarks FROM "
        "assessments a "
        "JOIN students s ON s.id = a.student_id WHERE s.admission_no = 'ADM-2026-008' AND a.subject = "
        "'Mathematics'") << "56.0|AE1|4|Satisfactory progress; needs targeted practice";
    // group_concat gathers every learner marked late that day, so a second one would add a comma
    // and another number and fail the comparison.
    QTest::newRow("learner 8 alone late") << QStringLiteral(
        "SELECT group_concat(s.admission_no) FROM attendance a JOIN students s ON s.id = a.student_id "
        "WHERE a.status = 'Late' AND a.att_date = '2027-03-14'")
                                          << "ADM-2026-008";
    QTest::newRow("thursday 10:30") << QStringLiteral(
        "SELECT t.subject || '|' || st.staff_no FROM timetable_entries t JOIN staff st ON st.id = "
        "t.teacher_id "
        "WHERE t.day_of_week = 'Thursday' AND t.slot_label = '10:30 - 11:10'")
                                    << "Mathematics|STF-002";
    // The stock of 8 lies under the reorder level of 25, so the seeded store holds an item that is
    // due for reordering.
    QTest::newRow("slides below reorder level") << QStringLiteral(
        "SELECT quantity_in_stock || '|' || min_reorder_level FROM inventory_items WHERE item_code = "
        "'ITM-LB-001'") << "8|25";
    QTest::newRow("pocket money deposit") << QStringLiteral(
        "SELECT s.admission_no || '|' || p.amount || '|' || p.tx_type FROM pocket_money_ledger p "
        "JOIN students s ON s.id = p.student_id WHERE p.receipt_no = 'PKT-SEED-001'")
                                          << "ADM-2026-001|2500.0|DEPOSIT";
    // The compared prefix is 94 characters long: 21 for 'pbkdf2_sha256$210000$', 72 for a
    // 36-character salt written in hex at two digits a character, and 1 for the closing '$'.
    // lower() is needed because SQLite's hex() gives capitals. The 9 is the full count of users,
    // so no account may differ.
    QTest::newRow("hash form of every account") << QStringLiteral(
        "SELECT COUNT(*) FROM users WHERE substr(password_hash, 1, 21 + 72 + 1) = "
        "'pbkdf2_sha256$210000$' || lower(hex(password_salt)) || '$' AND length(password_salt) = 36")
                                                << "9";
    QTest::newRow("system init") << QStringLiteral(
        "SELECT actor || '|' || details FROM audit_logs WHERE action = 'SYSTEM_INIT'")
                                 << "admin|School database initialized cleanly.";
    // The inner query sorts by id before the actions are joined, so the text shows the order of
    // writing. That order matters because each audit entry's hash takes in the hash of the one
    // before it.
    QTest::newRow("audit order") << QStringLiteral(
        "SELECT group_concat(action) FROM (SELECT action FROM audit_logs ORDER BY id)")
                                 << "SYSTEM_INIT,FINANCE_INVOICE,SICKBAY_VISIT,DISCIPLINE_CASE";
    // A missing school_registered row passes as well as one holding '0', but setup_completed may
    // not be there with any value. Seeding must not make the school look registered.
    QTest::newRow("not registered") << QStringLiteral(
        "SELECT COUNT(*) FROM school_settings WHERE (key = 'school_registered' AND value <> '0') OR "
        "key = 'setup_completed'") << "0";
    // The 3 and 4 are the full row counts of the two tables, so no project or membership may carry
    // another year.
    QTest::newRow("calendar year rows")
        << QStringLiteral("SELECT (SELECT COUNT(*) FROM cbc_projects WHERE academic_year = '2027') || '|' || "
                          "(SELECT COUNT(*) FROM club_memberships WHERE academic_year = '2027')")
        << "3|4";
    // Counts cannot be negative, so the sum is 0 only when each of the four tables has no row of
    // another year.
    QTest::newRow("every other row 2026")
        << QStringLiteral("SELECT (SELECT COUNT(*) FROM fee_structures WHERE academic_year <> '2026') + "
                          "(SELECT COUNT(*) FROM fee_transactions WHERE academic_year <> '2026') + "
                          "(SELECT COUNT(*) FROM assessments WHERE academic_year <> '2026') + "
                          "(SELECT COUNT(*) FROM classes_and_streams WHERE academic_year <> '2026')")
        << "0";
    // Projects and memberships belong in this list although they are missing from the one above:
    // their year follows the clock, but their term is the school's Term 3.
    QTest::newRow("every row term 3")
        << QStringLiteral("SELECT (SELECT COUNT(*) FROM fee_structures WHERE term <> 'Term 3') + "
                          "(SELECT COUNT(*) FROM fee_transactions WHERE term <> 'Term 3') + "
                          "(SELECT COUNT(*) FROM assessments WHERE term <> 'Term 3') + "
                          "(SELECT COUNT(*) FROM cbc_projects WHERE term <> 'Term 3') + "
                          "(SELECT COUNT(*) FROM club_memberships WHERE term <> 'Term 3')")
        << "0";
    // Sorting by bed number puts the KJ beds before the MK beds, which gives the joined text a
    // fixed order.
    QTest::newRow("beds") << QStringLiteral(
        "SELECT group_concat(x) FROM (SELECT s.admission_no || ' ' || d.house_name || ' ' || a.bed_no AS x "
        "FROM dorm_allocations a JOIN students s ON s.id = a.student_id JOIN dormitories d "
        "ON d.id = a.dormitory_id ORDER BY a.bed_no)")
                          << "ADM-2026-004 Kilimanjaro House KJ-04,ADM-2026-006 Kilimanjaro House KJ-05,"
                             "ADM-2026-001 Mt. Kenya House MK-01,ADM-2026-003 Mt. Kenya House MK-02";
    QTest::newRow("riders") << QStringLiteral(
        "SELECT group_concat(x) FROM (SELECT s.admission_no || ' ' || a.stop_point AS x FROM "
        "transport_allocations a "
        "JOIN students s ON s.id = a.student_id ORDER BY s.admission_no)")
                            << "ADM-2026-002 Membley Gate B,ADM-2026-005 Galleria Mall";
    QTest::newRow("sickbay visit") << QStringLiteral(
        "SELECT s.admission_no || '|' || v.visit_date || '|' || v.parent_notified FROM sickbay_visits v "
        "JOIN students s ON s.id = v.student_id")
                                   << "ADM-2026-001|2027-03-14|1";
    QTest::newRow("discipline case") << QStringLiteral(
        "SELECT s.admission_no || '|' || r.incident_date || '|' || r.status FROM discipline_records r "
        "JOIN students s ON s.id = r.student_id")
                                     << "ADM-2026-004|2027-03-14|Resolved";
    // Looks for voucher and item codes by their prefix and adds the two counts, so a single row of
    // either kind breaks the expected 0.
    QTest::newRow("no supplementary vouchers or items")
        << QStringLiteral("SELECT (SELECT COUNT(*) FROM school_expenses WHERE voucher_no LIKE 'PV-%') + "
                          "(SELECT COUNT(*) FROM inventory_items WHERE item_code LIKE 'STR-%')")
        << "0";
    // The 17 codes are as many as the rows expected in school_subjects, so the filter on status
    // and curriculum may leave none out. Their order is that of sort_order, not of the ids.
    QTest::newRow("subject catalogue")
        << QStringLiteral(
               "SELECT group_concat(code) FROM (SELECT code FROM school_subjects WHERE status = 'Active' AND "
               "curriculum_id = 'kenyan_cbc' ORDER BY sort_order)")
        << "MAT,ENG,KIS,INT,AGR,PRE,SST,CRE,CAS,FRE,GER,ARA,CMP,HOM,MUS,BST,IRE";
    // The comparison with '' gives 1 for a pass with a return time and 0 for one without, so the
    // active pass must have none. The join also asks that the number and name copied into the pass
    // match the learner's own; a pass with a wrong copy would drop out of the text.
    QTest::newRow("gate passes") << QStringLiteral(
        "SELECT group_concat(x) FROM (SELECT g.admission_no || ' ' || g.status || ' ' || "
        "(g.actual_return_time <> '') AS x FROM gate_passes g JOIN students s ON s.id = g.student_id "
        "AND s.admission_no = g.admission_no AND s.full_name = g.student_name ORDER BY g.id)")
                                 << "ADM-2026-001 ACTIVE 0,ADM-2026-003 RETURNED 1,ADM-2026-006 RETURNED 1";
    // The comparison happens inside SQLite and gives 1 when the account's name is the staff
    // member's name followed by the class in brackets.
    QTest::newRow("first teacher's login")
        << QStringLiteral("SELECT u.full_name = st.full_name || ' (Grade 8 (JSS))' FROM users u JOIN staff "
                          "st ON st.id = u.staff_id "
                          "WHERE st.staff_no = 'STF-001' AND u.role = 'Teacher'")
        << "1";
    // The second condition matches any account whose name begins with the bursar's staff name, so
    // a further account made for the same person under another username would raise the count to
    // 2.
    QTest::newRow("bursar has one account")
        << QStringLiteral("SELECT COUNT(*) FROM users WHERE username = 'bursar' OR full_name LIKE "
                          "(SELECT full_name FROM staff WHERE staff_no = 'STF-006') || '%'")
        << "1";
    // The table has 8 enrolments for 10 learners, and these are the two who must be left without
    // one.
    QTest::newRow("learners 9 and 10 unenrolled") << QStringLiteral(
        "SELECT COUNT(*) FROM biometric_enrollments WHERE person_code IN ('ADM-2026-009', 'ADM-2026-010')")
                                                  << "0";
    // The 5 is the full number of books, so each title has exactly one copy out, although
    // book_loans has 3 rows.
    QTest::newRow("one copy fewer of every book")
        << QStringLiteral("SELECT COUNT(*) FROM library_books WHERE available_copies = total_copies - 1")
        << "5";
}

void TestDemoSchool::seededValues()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    openSeeded();
    // The value is compared as text, so numbers are expected in the form SQLite or Qt prints them,
    // such as 9 or 9500.0.
    QCOMPARE(test::scalarOf(sql).toString(), expected);
}

void TestDemoSchool::balancesAndSignedInPrincipal()
{
    // The seeding run of initTestCase signed the principal in.
    const UserAccount user = DatabaseManager::instance().currentUser();
    // The seed wrote into a fresh file, so the administrator has the first id.
    // fixedIdsNeverLandOnOtherRows covers the case where id 1 has been used before.
    QCOMPARE(user.id, 1);
    QCOMPARE(user.username, QStringLiteral("admin"));
    QCOMPARE(user.role, QStringLiteral("Principal"));

    openSeeded();
    // Balances are keyed by admission number, so the checks do not depend on the order in which
    // students() lists the learners.
    QHash<QString, double> balances;
    for (const StudentRecord &learner : DatabaseManager::instance().students())
        balances.insert(learner.admissionNo, learner.feeBalance);
    QCOMPARE(balances.value(QStringLiteral("ADM-2026-001")), 4000.0);
    // This balance equals the one bus invoice of 9500 that seededValues finds for the same
    // learner.
    QCOMPARE(balances.value(QStringLiteral("ADM-2026-002")), 9500.0);
    QCOMPARE(balances.value(QStringLiteral("ADM-2026-004")), 0.0);
}

void TestDemoSchool::pythonReadsTheSeededFile()
{
    // The program lets go of the file first, so Python reads what was stored on disk without the
    // program's connection still on it.
    DatabaseManager::instance().close();
    QStringList tables;
    for (const auto &table : expectedCounts())
        tables << table.first;
    QProcess python;
    // With -c, Python's argv[1] is the first argument after the script. The path must therefore
    // come directly after it, and the table names follow as argv[2:].
    python.start(QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral("-c"), QString::fromUtf8(kPythonReader), seededPath} + tables);
    // Waits up to 30 seconds, and also fails here if Python could not be started.
    QVERIFY2(python.waitForFinished(30000), "python did not finish");
    // An exception in the script, such as one for a missing table, ends Python with a non-zero
    // code, and its error text becomes the failure message.
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    QStringList expected;
    for (const auto &table : expectedCounts())
        expected << QStringLiteral("%1 %2").arg(table.first).arg(table.second);
    // The script prints these two lines after the counts. The chain's length of 4 is the number of
    // rows expected in audit_logs.
    expected << QStringLiteral("admin_hash ok") << QStringLiteral("audit_chain 4 ok");
    // Python ends its last line with a line break, and skipping empty parts drops the empty piece
    // that splitting leaves there.
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        expected);
}

void TestDemoSchool::secondCallWritesNothing()
{
    openSeeded();
    const QStringList before = databaseSnapshot();
    QString error;
    // Starts as true, so the later check proves that the call set it to false. Declining to seed
    // is not an error: the call still returns true.
    bool seeded = true;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(!seeded);
    QCOMPARE(databaseSnapshot(), before);
}

// Each row puts a single sign of use into an otherwise fresh database. One is enough for the
// seeding to leave everything alone, whichever table it is in.
void TestDemoSchool::databaseInUseGetsNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("an account") << QStringLiteral(
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, created_at) "
        "VALUES ('wanjiru', 'Wanjiru', 'Principal', 's', 'h', '2027-01-01')");
    QTest::newRow("registered") << QStringLiteral(
        "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_registered', '1')");
    QTest::newRow("a learner") << QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, created_at) VALUES ('ADM-1', "
        "'Achieng', "
        "'F', '2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', '2027-01-01')");
    QTest::newRow("a staff member") << QStringLiteral(
        "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, qualification) "
        "VALUES ('T-1', 'Otieno', '', '', '', '', '')");
    QTest::newRow("a fee structure") << QStringLiteral(
        "INSERT INTO fee_structures (grade_level, term, academic_year, votehead, amount) "
        "VALUES ('Grade 4', 'Term 1', '2027', 'Tuition', 100)");
}

void TestDemoSchool::databaseInUseGetsNothing()
{
    QFETCH(QString, setup);
    env->freshDatabase(QStringLiteral("inuse.sqlite3"));
    QVERIFY(test::execSql(setup));
    // A session is set up first because seeding signs the principal in when it writes; a declined
    // call must leave the Bursar signed in.
    const UserAccount signedIn = test::signInAs(QStringLiteral("Bursar"));
    // Taken after the setup row went in, so the comparison covers what the seeding call did and
    // not the setup.
    const QStringList before = databaseSnapshot();

    QString error;
    bool seeded = true;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(!seeded);
    QCOMPARE(databaseSnapshot(), before);
    QCOMPARE(DatabaseManager::instance().currentUser().username, signedIn.username);
}

// The rows make the seeding fail at different tables, from the accounts to the discipline records,
// whose audit entry is the last one a full seed writes. A late failure has the most earlier work
// to undo. A refused audit entry is recognised by the mark (audit), the other failures by the
// trigger's own words.
void TestDemoSchool::failedStepLeavesNoHalfSchool_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("reason");
    QTest::newRow("first account") << QStringLiteral("users") << QStringLiteral("register closed");
    QTest::newRow("gate pass helper") << QStringLiteral("gate_passes") << QStringLiteral("register closed");
    QTest::newRow("system init audit") << QStringLiteral("audit_logs") << QStringLiteral("(audit)");
    QTest::newRow("discipline writer")
        << QStringLiteral("discipline_records") << QStringLiteral("register closed");
}

void TestDemoSchool::failedStepLeavesNoHalfSchool()
{
    QFETCH(QString, table);
    QFETCH(QString, reason);
    env->freshDatabase(QStringLiteral("failing.sqlite3"));
    // The trigger refuses any insert into the chosen table, so the seeding stops wherever it first
    // writes there. The text given to RAISE is what the error should carry back.
    QVERIFY(test::execSql(QStringLiteral("CREATE TRIGGER refuse_demo BEFORE INSERT ON %1 "
                                         "BEGIN SELECT RAISE(ABORT, 'register closed'); END")
                              .arg(table)));
    test::signInAs(QString(), QString(), 0, QString());
    // The snapshot must match again after the failure, so the rows written before the refused
    // insert have to be rolled back too.
    const QStringList before = databaseSnapshot();

    QString error;
    bool seeded = true;
    QVERIFY(!DatabaseManager::instance().seedDemoData(&error, &seeded));
    QVERIFY(!seeded);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(databaseSnapshot(), before);
    // The session has to be undone with the rows: a user left signed in here would have no account
    // in the database.
    QCOMPARE(DatabaseManager::instance().currentUser().id, 0);
    QVERIFY(DatabaseManager::instance().currentUser().username.isEmpty());
}

void TestDemoSchool::fixedIdsNeverLandOnOtherRows()
{
    // Rows deleted before leave their ids used, and clubs survive a wipe: the
    // sample rows must point at the rows the seed wrote, not at ids 1 to 10.
    env->freshDatabase(QStringLiteral("reused.sqlite3"));
    // This account takes id 1 and is deleted below, so the seeded administrator is expected under
    // id 2. The learner and the staff member use up their first ids in the same way.
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, created_at) "
        "VALUES ('old', 'Old', 'Principal', 's', 'h', '2026-01-01')")));
    QVERIFY(test::insertLearner(QStringLiteral("OLD-1")) > 0);
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, qualification) "
        "VALUES ('OLD-T', 'Old', '', '', '', '', '')")));
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM users")));
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM students")));
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM staff")));
    // One of these clubs shares its name with a club of the seed and the other does not, which
    // tests both reuse and leaving alone.
    QVERIFY(test::execSql(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) "
                       "VALUES ('Chess Club', 'Games'), ('Kenya Scouts Association', 'Scouting')")));

    QString error;
    // Called without the second argument: a caller that does not need to know whether anything was
    // written may leave it out.
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));

    const int adminId
        = test::scalarOf(QStringLiteral("SELECT id FROM users WHERE username = 'admin'")).toInt();
    QCOMPARE(adminId, 2);
    QCOMPARE(DatabaseManager::instance().currentUser().id, adminId);
    // Seven counts in one text: loans, duties, lessons, passes, enrolments, class teachers and
    // fees. The inner joins drop a row whose id points at nobody or at the wrong person, so a
    // wrong link lowers its count. For loans, the twelfth character of the admission number, 1 in
    // ADM-2026-001, must equal the fifteenth of the book's ISBN.
    const QString linked = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM book_loans l JOIN students s ON s.id = l.student_id JOIN library_books "
        "b "
        "ON b.id = l.book_id WHERE substr(s.admission_no, 12, 1) = substr(b.isbn, 15, 1)) || '|' || "
        "(SELECT COUNT(*) FROM teacher_duties d JOIN staff st ON st.id = d.teacher_id) || '|' || "
        "(SELECT COUNT(*) FROM timetable_entries t JOIN staff st ON st.id = t.teacher_id) || '|' || "
        "(SELECT COUNT(*) FROM gate_passes g JOIN students s ON s.id = g.student_id "
        "AND s.admission_no = g.admission_no) || '|' || "
        "(SELECT COUNT(*) FROM biometric_enrollments e JOIN students s ON s.id = e.person_id "
        "AND s.admission_no = e.person_code) || '|' || "
        "(SELECT COUNT(*) FROM classes_and_streams c JOIN staff st ON st.id = c.class_teacher_id "
        "AND st.full_name = c.class_teacher_name) || '|' || "
        "(SELECT COUNT(*) FROM fee_transactions f JOIN students s ON s.id = f.student_id)");
    // Six of the numbers are the full counts of their tables. The fifth-to-last, 25, is every
    // lesson, while the class teachers give 5 of 7 because the join keeps only classes linked to a
    // staff member.
    QCOMPARE(test::scalarOf(linked).toString(), QStringLiteral("3|5|25|3|8|5|21"));
    // The club kept from before gets its member under its own id.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT c.category || '|' || s.admission_no FROM club_memberships "
                                           "m JOIN cocurricular_clubs c "
                                           "ON c.id = m.club_id JOIN students s ON s.id = m.student_id "
                                           "WHERE c.club_name = 'Kenya Scouts Association'"))
                 .toString(),
        QStringLiteral("Scouting|ADM-2026-002"));
    // Two clubs were there and the seed brings four, one of them already present by name: 2 + 4 -
    // 1 = 5.
    QCOMPARE(rowsOf(QStringLiteral("cocurricular_clubs")), 5);
}

// Calls three of the seeding helpers directly on a connection. The store, class and pass tables
// hold a row of their own, while the expenses are empty, so one run shows both outcomes.
void TestDemoSchool::helpersFillOnlyEmptyTables()
{
    env->freshDatabase(QStringLiteral("helpers.sqlite3"));
    const QSqlDatabase connection = test::testConnection();
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category) "
                                         "VALUES ('OWN-1', 'Chalk', 'Stationery')")));
    QVERIFY(
        test::execSql(QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, "
                                     "stream_name, created_at) VALUES ('igcse', 'Year 7', 'Red', '2027')")));
    QVERIFY(test::insertLearner(QStringLiteral("OWN-L")) > 0);
    // Selecting from students writes one pass for each learner, which here is one, with the
    // details copied from her own row.
    QVERIFY(test::execSql(QStringLiteral(
        "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, "
        "pass_type, reason, authorized_by, departure_time, expected_return_time, created_at) "
        "SELECT id, admission_no, full_name, grade_level, stream, 'Medical', 'Clinic', 'Head', "
        "'2027-03-14 09:00', '2027-03-14 12:00', '2027-03-14' FROM students")));

    QString error;
    // This helper fills two tables and must judge each by itself: the one item already in stock
    // stays alone, yet the 5 expenses are written.
    QVERIFY2(DatabaseManager::seedDemoStoreAndExpenses(connection, &error), qPrintable(error));
    QVERIFY2(DatabaseManager::seedDemoClassStreams(connection, &error), qPrintable(error));
    QVERIFY2(DatabaseManager::seedDemoGatePasses(connection, &error), qPrintable(error));
    QCOMPARE(rowsOf(QStringLiteral("inventory_items")), 1);
    QCOMPARE(rowsOf(QStringLiteral("school_expenses")), 5);
    QCOMPARE(rowsOf(QStringLiteral("classes_and_streams")), 1);
    QCOMPARE(rowsOf(QStringLiteral("gate_passes")), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_expenses WHERE status = 'Disbursed' "
                                           "AND expense_date = '2026-11-05' AND approved_by LIKE 'Dr. %'"))
                 .toInt(),
        5);

    // Passes name the demonstration learners; without them the helper
    // refuses rather than write passes for nobody.
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM gate_passes")));
    // The pass table is empty again, so the helper would now write, but the only learner is OWN-L.
    // It must fail, name the learner it missed and leave the table at 0 rows.
    QVERIFY(!DatabaseManager::seedDemoGatePasses(connection, &error));
    QVERIFY2(error.contains(QLatin1String("ADM-2026-001")), qPrintable(error));
    QCOMPARE(rowsOf(QStringLiteral("gate_passes")), 0);
}

// Supplies main() with a QCoreApplication, so the tests need no display. The slots defined below
// still run, because QtTest finds them through the class declaration.
QTEST_GUILESS_MAIN(TestDemoSchool)
// Every grade the demonstration school names (its learners', classes' and fee
// items') is a grade of the curriculum catalogue, listed in its order.
void TestDemoSchool::gradesAreTheCataloguesInItsOrder()
{
    openSeeded();
    // Compared as a list, so both the grades and their order must match.
    QCOMPARE(DatabaseManager::instance().gradeLevels(),
        (QStringList{
            "Grade 4", "Grade 5", "Grade 6 (KPSEA)", "Grade 7 (JSS)", "Grade 8 (JSS)", "Grade 9 (KJSEA)"}));
    // SQLite works through UNION and EXCEPT from left to right: the grades of learners, fees and
    // lessons are gathered first, then those that have a class are taken away. A grade left over
    // would appear by name in the failure.
    QCOMPARE(
        test::scalarOf(
            QStringLiteral(
                "SELECT group_concat(g) FROM (SELECT grade_level AS g FROM students UNION SELECT grade_level "
                "FROM fee_structures UNION SELECT grade_level FROM timetable_entries EXCEPT SELECT "
                "grade_level "
                "FROM classes_and_streams)"))
            .toString(),
        QString());
}

// Closing the demonstration year moves every learner up a grade, and each one
// that lands in a grade the school teaches gets the new term's invoice.
void TestDemoSchool::closingTheYearPromotesEveryLearner()
{
    // Closing a year changes learners and fees, so it runs on a copy and the shared file keeps its
    // first state.
    const QString copy = env->path(QStringLiteral("closing.sqlite3"));
    // QFile::copy does not overwrite, so a file left from before would make the copy fail.
    QFile::remove(copy);
    QVERIFY(QFile::copy(seededPath, copy));
    QVERIFY(DatabaseManager::instance().initialize(copy));
    test::signInAs(QStringLiteral("Principal"));
    PeriodCloseRequest request;
    request.targetYear = QStringLiteral("2027");
    request.targetTerm = QStringLiteral("Term 1");
    request.promoteClasses = true;
    PeriodCloseSummary summary;
    QString error;
    QVERIFY2(DatabaseManager::instance().closeAcademicPeriod(request, &summary, &error), qPrintable(error));
    // Each of the ten learners must be either moved up or graduated, so none may be passed over.
    QCOMPARE(summary.promoted + summary.graduated, 10);
    // Looks a learner's grade up by admission number after the close, with the number bound as a
    // value.
    const auto gradeOf = [](const char *admissionNo) {
        return test::scalarOf(QStringLiteral("SELECT grade_level FROM students WHERE admission_no = ?"),
            {QString::fromLatin1(admissionNo)})
            .toString();
    };
    // Three steps along the catalogue's order: Grade 8 to 9, Grade 6 to 7 and Grade 4 to 5.
    QCOMPARE(gradeOf("ADM-2026-001"), QStringLiteral("Grade 9 (KJSEA)"));
    QCOMPARE(gradeOf("ADM-2026-007"), QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(gradeOf("ADM-2026-010"), QStringLiteral("Grade 5"));
    // The two Grade 9 learners leave for a grade the school has no fees for.
    QCOMPARE(summary.invoicesCreated, 8);
    // Leaves the program on the shared file again rather than on the closed copy.
    openSeeded();
}

#include "tst_demoschool.moc"
