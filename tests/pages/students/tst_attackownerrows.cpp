// The learner list's refresh of the learners a ledger line moved, tried from
// outside: lines written in ways the program's own roads never write them
// (a learner's number as text, a learner that is not there, a REPLACE, an
// upsert, a line given another id, a trigger or a view that writes other
// lines, the ledger rebuilt with its columns in other places or renamed in
// another spelling, more lines than the log holds, a rollback a trigger
// asks for, a second connection of this program). Whatever was written,
// the list shows what a page made afresh shows.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The bulk row of the data spreads its lines as 1 + i % 200, which gives the ids 1 to 200. A
// smaller count here would leave lines there without a learner.
constexpr int kOwnerRowsLearners = 200;

// `count` learners with every fifth owing a fee (an invoice INV-<id>).
void ownerRowsEnrol(int count)
{
    // The ids are left to SQLite, which counts from 1 in an empty table, so Learner 7 has id 7 and
    // ADM-1007. The data rows name learners by these ids.
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) SELECT "
        "'ADM-' || (1000 + i), 'Learner ' || i, 'Female', '2014-01-01', '', 'Grade 7', 'East', '', "
        "'Day Scholar', 'Guardian ' || i, '+2547' || (10000000 + i), '', 'Active', '2026-01-01' FROM n")
                   .arg(count));
    // Learner 15 gets INV-15 of 1500.0. The 200 learners of the page's test give 40 invoices, the
    // 40 of the window's test give 8, INV-5 to INV-40; a data row may only name receipts its test
    // has.
    execOrFail(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'INV-' || id, id, "
        "'INVOICE', 'Tuition', 'Invoice', '', 100.0 * id, 'Term 1', '2026', '2026-01-10', 'test' FROM "
        "students WHERE id % 5 = 0"));
}

QStringList ownerRowsShown(const QTableView *table)
{
    QStringList rows;
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The page is built in the same sign-in and reads the file from nothing, so it owes nothing to
// what the page under test has kept from earlier refreshes.
QStringList ownerRowsFresh()
{
    StudentsPage fresh;
    fresh.finishFill();
    return ownerRowsShown(child<QTableView>(&fresh, "studentTable"));
}

// A second connection of this program to the school's file.
void ownerRowsSecondConnection(const QString &sql)
{
    const QString name = QStringLiteral("ownerRowsSecond");
    {
        // Opens the same file under a connection name of its own. SQLite calls its hooks per
        // connection, so one set on the school's connection is not called for what is written
        // here.
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        second.setDatabaseName(DatabaseManager::instance().dbPath());
        QVERIFY(second.open());
        QSqlQuery q(second);
        // No transaction is open on this connection, so SQLite commits the statement at once and
        // the next refresh can read it.
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }
    // The handle and the query must be gone before the connection is removed, or Qt warns that it
    // is still in use; the inner braces see to that. Removing it frees the name for the next call.
    QSqlDatabase::removeDatabase(name);
}

// A ledger line of `learner` ("%1": its receipt), every column named.
const char kOwnerRowsLine[]
    = "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
      "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('%1', %2, 'PAYMENT', "
      "'Tuition', 'Cash', '', 7000.0, 'Term 1', '2026', '2026-01-12', 'test')";

// The learner goes in without quotes, so the caller picks the SQL type: 12 is an integer, '12' in
// its own quotes a text and 12.0 a real. The receipt is quoted by the line itself.
QString ownerRowsLine(const QString &receipt, const QString &learner)
{
    return QString::fromLatin1(kOwnerRowsLine).arg(receipt, learner);
}

// The ledger made again by another program, a column of integers before
// the learner's and the learner's further on.
const char kOwnerRowsRebuild[]
    = "CREATE TABLE fee_rebuilt (id INTEGER PRIMARY KEY AUTOINCREMENT, receipt_no TEXT UNIQUE NOT NULL, "
      "branch INTEGER NOT NULL DEFAULT 1, tx_type TEXT NOT NULL, votehead TEXT NOT NULL, payment_method TEXT "
      "NOT NULL, reference_code TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0.0, term TEXT NOT NULL, "
      "academic_year TEXT NOT NULL, tx_date TEXT NOT NULL, recorded_by TEXT NOT NULL, student_id INTEGER "
      "NOT NULL) ;; INSERT INTO fee_rebuilt (id, receipt_no, tx_type, votehead, payment_method, "
      "reference_code, amount, term, academic_year, tx_date, recorded_by, student_id) SELECT id, receipt_no, "
      "tx_type, votehead, payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by, "
      "student_id FROM fee_transactions ;; DROP TABLE fee_transactions ;; ALTER TABLE fee_rebuilt RENAME TO "
      "fee_transactions";

// The ledger made again with a column SQLite works out (`kind`: VIRTUAL,
// kept in no row, or STORED) before the learner's, a column of integers
// after it.
QString ownerRowsWorkedOutColumn(const QString &kind)
{
    // A VIRTUAL column has a place in the table but no value in the stored row. Counted from 0,
    // student_id is column 3, yet its value is stored third, at 2, and 3 holds branch, which is 1
    // and could pass for a learner's number. With STORED, both are 3. The copy leaves cents out,
    // since SQLite refuses writes to a worked-out column. The steps hold their own refresh, then
    // move INV-35 to learner 2 and add a payment of learner 70.
    return QStringLiteral(
               "CREATE TABLE fee_rebuilt (id INTEGER PRIMARY KEY AUTOINCREMENT, receipt_no TEXT UNIQUE NOT "
               "NULL, "
               "cents INTEGER GENERATED ALWAYS AS (CAST(amount * 100 AS INTEGER)) %1, student_id INTEGER NOT "
               "NULL, "
               "branch INTEGER NOT NULL DEFAULT 1, tx_type TEXT NOT NULL, votehead TEXT NOT NULL, "
               "payment_method "
               "TEXT NOT NULL, reference_code TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0.0, term TEXT NOT "
               "NULL, "
               "academic_year TEXT NOT NULL, tx_date TEXT NOT NULL, recorded_by TEXT NOT NULL) ;; INSERT "
               "INTO "
               "fee_rebuilt (id, receipt_no, student_id, tx_type, votehead, payment_method, reference_code, "
               "amount, "
               "term, academic_year, tx_date, recorded_by) SELECT id, receipt_no, student_id, tx_type, "
               "votehead, "
               "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by FROM "
               "fee_transactions ;; DROP TABLE fee_transactions ;; ALTER TABLE fee_rebuilt RENAME TO "
               "fee_transactions ;; refresh ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = "
               "'INV-35' ;; ")
               .arg(kind)
        + ownerRowsLine(QStringLiteral("PAY-G"), QStringLiteral("70"));
}

// The ledger made again kept without rowids (`extra`: a further column),
// of which SQLite's hooks tell no row.
QString ownerRowsWithoutRowids(const QString &extra)
{
    // Without rowids SQLite hands out no id, and a line without one is refused, so the two
    // replacements at the end give PAY-K the id 90000, clear of those copied. The further column
    // goes right after the last one and so starts with a comma. When it is named _rowid_, asking
    // for _rowid_ is no error but reads this column, which the copy leaves NULL.
    return QStringLiteral(
               "CREATE TABLE fee_rebuilt (id INTEGER PRIMARY KEY, receipt_no TEXT UNIQUE NOT NULL, "
               "student_id "
               "INTEGER NOT NULL, tx_type TEXT NOT NULL, votehead TEXT NOT NULL, payment_method TEXT NOT "
               "NULL, "
               "reference_code TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0.0, term TEXT NOT NULL, "
               "academic_year TEXT NOT NULL, tx_date TEXT NOT NULL, recorded_by TEXT NOT NULL%1) WITHOUT "
               "ROWID "
               ";; INSERT INTO fee_rebuilt (id, receipt_no, student_id, tx_type, votehead, payment_method, "
               "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT id, receipt_no, "
               "student_id, tx_type, votehead, payment_method, reference_code, amount, term, academic_year, "
               "tx_date, recorded_by FROM fee_transactions ;; DROP TABLE fee_transactions ;; ALTER TABLE "
               "fee_rebuilt RENAME TO fee_transactions ;; refresh ;; UPDATE fee_transactions SET student_id "
               "= 2 "
               "WHERE receipt_no = 'INV-35' ;; ")
               .arg(extra)
        + ownerRowsLine(QStringLiteral("PAY-K"), QStringLiteral("75"))
              .replace(QLatin1String("(receipt_no,"), QLatin1String("(id, receipt_no,"))
              .replace(QLatin1String("VALUES ('PAY-K'"), QLatin1String("VALUES (90000, 'PAY-K'"));
}

} // namespace

// The first test drives a page alone and calls its refresh by hand; the second never calls it and
// relies on the window to reload the list after a posting.
class TestAttackOwnerRows : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theListShowsWhatAFreshPageShows_data();
    void theListShowsWhatAFreshPageShows();
    void theWindowShowsWhatAFreshPageShows_data();
    void theWindowShowsWhatAFreshPageShows();
};

void TestAttackOwnerRows::init()
{
    startShellTest();
    signInAs(QStringLiteral("Principal"));
}

void TestAttackOwnerRows::cleanup()
{
    finishShellTest();
}

void TestAttackOwnerRows::theListShowsWhatAFreshPageShows_data()
{
    // Steps " ;; " apart: SQL on the school's connection, "other:" SQL at
    // another desk, "second:" SQL on a second connection of this program,
    // "refresh" a refresh of the page between them.
    QTest::addColumn<QString>("write");
    const QString noKeys = QStringLiteral("PRAGMA foreign_keys = OFF ;; ");
    // Turning the keys on again does not check the lines already written, so the line of nobody
    // stays.
    const QString keys = QStringLiteral(" ;; PRAGMA foreign_keys = ON");

    // An INTEGER column turns '12' and 12.0 into the integer 12 as it stores them, while 'twelve'
    // cannot be turned and stays a text.
    QTest::newRow("a learner's number written as text") << ownerRowsLine("PAY-T", "'12'");
    QTest::newRow("a learner's number written as a real") << ownerRowsLine("PAY-R", "12.0");
    QTest::newRow("a learner's number written as words")
        << noKeys + ownerRowsLine("PAY-W", "'twelve'") + keys;
    // No learner has the id 9999. The refresh in between takes the line in while it is nobody's,
    // so the move that follows has an old owner with no row and a new one, 12, whose balance must
    // change.
    QTest::newRow("a line of nobody moved to a learner") << noKeys + ownerRowsLine("PAY-N", "9999")
            + " ;; refresh ;; UPDATE fee_transactions SET student_id = 12 "
              "WHERE receipt_no = 'PAY-N'"
            + keys;
    QTest::newRow("a line of words moved to a learner") << noKeys + ownerRowsLine("PAY-N", "'twelve'")
            + " ;; refresh ;; UPDATE fee_transactions SET student_id = 12 WHERE receipt_no = 'PAY-N'" + keys;
    QTest::newRow("a learner's line given to nobody")
        << noKeys + "UPDATE fee_transactions SET student_id = 'nobody' WHERE receipt_no = 'INV-15'" + keys;
    // The receipt is unique, so REPLACE pushes out the line of learner 15 and writes one for 20.
    // SQLite does not call its update hook for a line pushed out this way, yet the 1500.0 must
    // leave learner 15.
    QTest::newRow("a line replaced by its receipt, another learner's")
        << QString::fromLatin1(kOwnerRowsLine)
               .replace(QLatin1String("INSERT"), QLatin1String("REPLACE"))
               .arg(QStringLiteral("INV-15"), QStringLiteral("20"));
    // Here the id collides and not the receipt: the line keeps its id while its owner turns from
    // 15 into 21, and both balances must change.
    QTest::newRow("a line replaced by its id, another learner's")
        << "REPLACE INTO fee_transactions (id, receipt_no, student_id, tx_type, votehead, payment_method, "
           "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT id, 'INV-15B', 21, "
           "tx_type, votehead, payment_method, reference_code, amount, term, academic_year, tx_date, "
           "recorded_by FROM fee_transactions WHERE receipt_no = 'INV-15'";
    // INV-25 is there already, so the insert turns into an update of two columns. The line stays
    // an invoice, moves from learner 25 to 22 and falls from 2500.0 to 1.0.
    QTest::newRow("a line upserted onto another learner") << ownerRowsLine("INV-25", "22")
            + " ON CONFLICT(receipt_no) DO UPDATE SET student_id = excluded.student_id, amount = 1.0";
    // Both the id and the owner change in one update, so the line can no longer be found by its
    // old id, yet learner 30 must lose it and learner 3 gain it.
    QTest::newRow("a line given another id and another learner")
        << "UPDATE fee_transactions SET id = id + 100000, student_id = 3 WHERE receipt_no = 'INV-30'";
    // The payment of learner 40 makes the trigger write an invoice of 300.0 for learner 41, whom
    // the statement does not name. The trigger's own line is PAY-M2, so its WHEN does not match a
    // second time.
    QTest::newRow("a trigger writing another learner's line")
        << "CREATE TEMP TRIGGER mirror AFTER INSERT ON fee_transactions WHEN NEW.receipt_no = 'PAY-M' BEGIN "
           "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
           "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('PAY-M2', "
           "NEW.student_id + 1, 'INVOICE', 'Tuition', 'Invoice', '', 300.0, 'Term 1', '2026', '2026-01-12', "
           "'test'); END ;; refresh ;; "
            + ownerRowsLine("PAY-M", "40");
    // The statement names only the view; the ledger line of learner 41 is written inside the
    // trigger.
    QTest::newRow("a line written through a view")
        << "CREATE TEMP VIEW payments AS SELECT receipt_no, student_id, amount FROM fee_transactions ;; "
           "CREATE TEMP TRIGGER paid INSTEAD OF INSERT ON payments BEGIN INSERT INTO fee_transactions "
           "(receipt_no, student_id, tx_type, votehead, payment_method, reference_code, amount, term, "
           "academic_year, tx_date, recorded_by) VALUES (NEW.receipt_no, NEW.student_id, 'PAYMENT', "
           "'Tuition', 'Cash', '', NEW.amount, 'Term 1', '2026', '2026-01-12', 'test'); END ;; refresh ;; "
           "INSERT INTO payments VALUES ('PAY-V', 41, 650.0)";
    // In the new table branch stands third and is 1 in the copied lines, while student_id comes
    // last. A reader that went by the third place would take INV-35 for a line of learner 1.
    QTest::newRow("the ledger rebuilt, its columns moved, a line moved")
        << QString::fromLatin1(kOwnerRowsRebuild)
            + " ;; refresh ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = 'INV-35'";
    // The separators inside the rebuild are turned into plain semicolons so that it goes to the
    // other desk whole. Left as they were, only its first statement would keep the prefix and the
    // rest would run here.
    QTest::newRow("the ledger rebuilt at another desk, a line moved here") << "other:"
            + QString::fromLatin1(kOwnerRowsRebuild).replace(QLatin1String(" ;; "), QLatin1String("; "))
            + " ;; refresh ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = 'INV-35'";
    QTest::newRow("the ledger rebuilt with a virtual column before the learner's")
        << ownerRowsWorkedOutColumn(QStringLiteral("VIRTUAL"));
    QTest::newRow("the ledger rebuilt with a stored column before the learner's")
        << ownerRowsWorkedOutColumn(QStringLiteral("STORED"));
    QTest::newRow("the ledger kept without rowids") << ownerRowsWithoutRowids(QString());
    QTest::newRow("the ledger kept without rowids, a column named _rowid_")
        << ownerRowsWithoutRowids(QStringLiteral(", _rowid_ INTEGER"));
    // With no refresh in between, the new column places and the moved line meet the page in one
    // and the same refresh.
    QTest::newRow("the ledger rebuilt, a line moved before a refresh")
        << QString::fromLatin1(kOwnerRowsRebuild)
            + " ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = 'INV-35'";
    // SQLite takes names that differ only in case as one, so a direct rename would collide with
    // the table itself; hence the name in between. The payment still spells the table in small
    // letters.
    QTest::newRow("the ledger renamed in capitals, a payment")
        << "ALTER TABLE fee_transactions RENAME TO ledger_moving ;; ALTER TABLE ledger_moving RENAME TO "
           "FEE_TRANSACTIONS ;; refresh ;; "
            + ownerRowsLine("PAY-C", "45");
    QTest::newRow("the ledger renamed in capitals, a line moved")
        << "ALTER TABLE fee_transactions RENAME TO ledger_moving ;; ALTER TABLE ledger_moving RENAME TO "
           "Fee_Transactions ;; refresh ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = "
           "'INV-50'";
    QTest::newRow("the learners renamed in capitals, a learner renamed")
        << "ALTER TABLE students RENAME TO learners_moving ;; ALTER TABLE learners_moving RENAME TO STUDENTS "
           ";; "
           "refresh ;; UPDATE students SET full_name = 'Renamed' WHERE id = 7";
    // SQLite may empty a table without going through its lines when a DELETE has no WHERE, and
    // then calls no update hook for them. The 40 owing learners must still lose their balances.
    QTest::newRow("the whole ledger emptied") << "DELETE FROM fee_transactions";
    // Learner 13 has no invoice, so no line is left pointing at the old id. ADM-0999 sorts before
    // ADM-1001, so the row also moves from thirteenth place to the first.
    QTest::newRow("a learner given another id")
        << "UPDATE students SET id = 5000, admission_no = 'ADM-0999' WHERE id = 13";
    // The 2100 lines give each of the 200 learners ten or eleven payments. The number has to stay
    // above what the log holds, or the row no longer tries an overflow.
    QTest::newRow("more lines in one transaction than the log holds")
        << "BEGIN ;; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) INSERT "
           "INTO "
           "fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, reference_code, "
           "amount, "
           "term, academic_year, tx_date, recorded_by) SELECT 'BULK-' || i, 1 + i % 200, 'PAYMENT', "
           "'Tuition', "
           "'Cash', '', i, 'Term 1', '2026', '2026-01-12', 'test' FROM n ;; COMMIT";
    // The page refreshes while PAY-A is written but not committed. RAISE(ROLLBACK) then undoes the
    // whole transaction, PAY-A with it, so the 7000.0 must come off learner 55 again. The
    // transaction is over by then, so no COMMIT follows.
    QTest::newRow("a rollback a trigger asks for, after a refresh")
        << "CREATE TEMP TRIGGER undo BEFORE INSERT ON fee_transactions WHEN NEW.receipt_no = 'PAY-U' BEGIN "
           "SELECT RAISE(ROLLBACK, 'undone'); END ;; refresh ;; BEGIN ;; "
            + ownerRowsLine("PAY-A", "55") + " ;; refresh ;; try:" + ownerRowsLine("PAY-U", "60");
    // RAISE(ABORT) undoes only the statement: BULK-1 and BULK-2, written for learners 61 and 62
    // before the third failed, go again, while PAY-A stays. The transaction is still open and
    // needs the COMMIT.
    QTest::newRow("a statement a trigger aborts, after a refresh")
        << "CREATE TEMP TRIGGER stop BEFORE INSERT ON fee_transactions WHEN NEW.receipt_no = 'BULK-3' BEGIN "
           "SELECT RAISE(ABORT, 'stopped'); END ;; refresh ;; BEGIN ;; "
            + ownerRowsLine("PAY-A", "55")
            + " ;; refresh ;; try:WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              "5) "
              "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
              "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'BULK-' || i, 60 + "
              "i, "
              "'PAYMENT', 'Tuition', 'Cash', '', 10.0, 'Term 1', '2026', '2026-01-12', 'test' FROM n ;; "
              "COMMIT";
    QTest::newRow("a payment on a second connection of this program")
        << "second:" + ownerRowsLine("PAY-S", "65");
}

void TestAttackOwnerRows::theListShowsWhatAFreshPageShows()
{
    QFETCH(QString, write);
    ownerRowsEnrol(kOwnerRowsLearners);
    StudentsPage page;
    page.finishFill();
    auto *table = child<QTableView>(&page, "studentTable");
    // Checked before any write, so that a difference at the end can only come from the steps.
    QCOMPARE(ownerRowsShown(table), ownerRowsFresh());
    // The doubled semicolon between spaces parts the steps because the trigger bodies hold single
    // ones, which must stay within their statement.
    for (const QString &step : write.split(QStringLiteral(" ;; "))) {
        if (step.startsWith(QLatin1String("other:"))) {
            QVERIFY(otherDeskWrites(step.mid(6)));
        } else if (step.startsWith(QLatin1String("second:"))) {
            // The number cut off is the length of the prefix: seven here, six for "other:" and
            // four for "try:".
            ownerRowsSecondConnection(step.mid(7));
        } else if (step == QLatin1String("refresh")) {
            page.refreshStudents();
            page.finishFill();
        } else if (step.startsWith(QLatin1String("try:"))) {
            // A write refused on purpose (what it wrote is undone).
            QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
            // execOrFail would fail the test on the error wanted here, so the query runs directly,
            // and a statement that goes through is what fails.
            QVERIFY(!q.exec(step.mid(4)));
        } else {
            execOrFail(step);
        }
    }
    // Takes in whatever came after the last refresh among the steps; many rows have none of their
    // own.
    page.refreshStudents();
    page.finishFill();
    QCOMPARE(ownerRowsShown(table), ownerRowsFresh());
}

void TestAttackOwnerRows::theWindowShowsWhatAFreshPageShows_data()
{
    // Steps " ;; " apart, each followed by a phone's posting.
    QTest::addColumn<QString>("write");
    // Two statements in one step bring a single posting after both, so the window never reloads
    // while the ledger bears the name in between.
    QTest::newRow("the ledger renamed in capitals, a payment")
        << "ALTER TABLE fee_transactions RENAME TO ledger_moving; ALTER TABLE ledger_moving RENAME TO "
           "FEE_TRANSACTIONS ;; "
            + ownerRowsLine("PAY-C", "25");
    // The rebuild is one step with its own posting, so the window has reloaded from the new table
    // before INV-35 is moved.
    QTest::newRow("the ledger rebuilt, its columns moved, a line moved")
        << QString::fromLatin1(kOwnerRowsRebuild).replace(QLatin1String(" ;; "), QLatin1String("; "))
            + " ;; UPDATE fee_transactions SET student_id = 2 WHERE receipt_no = 'INV-35'";
}

// The window reloads the list after a phone's posting as the page's own
// refresh does: a ledger spelt or built another way still moves balances.
void TestAttackOwnerRows::theWindowShowsWhatAFreshPageShows()
{
    QFETCH(QString, write);
    // The window's check of the page's declared reads compares names as
    // SQLite does: the ledger made again in capitals is the one declared.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not declare")));
    // The rows name learners 2 and 25 and the receipt INV-35, which 40 learners cover. They are
    // enrolled before the window is made, so the list shows them from the start.
    ownerRowsEnrol(40);
    // Set before the window is asked for, so that its pages are the program's own.
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(1));
    auto *page = qobject_cast<StudentsPage *>(w.pageWidget(1));
    // The cast gives null if page 1 is another kind of page, and the test stops here before using
    // it.
    QVERIFY(page);
    page->finishFill();
    // The timer is found by its object name, so renaming it in the window means renaming it here.
    const auto *burst = w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
    QVERIFY(burst);
    for (const QString &step : write.split(QStringLiteral(" ;; "))) {
        // This cuts at every semicolon followed by a space, so a row with a trigger body cannot be
        // used in this test.
        for (const QString &statement : step.split(QStringLiteral("; ")))
            execOrFail(statement);
        // Sent by hand in place of a phone, and after the statements, so that the reload it brings
        // finds them written.
        emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("a phone's posting"));
        QTRY_VERIFY(!burst->isActive());
        // A stopped timer tells only that the burst is over; the short wait lets work it queued
        // run before the fill is finished.
        QTest::qWait(50);
        page->finishFill();
    }
    // The test has called no refresh itself, so a moved balance can only have come through the
    // window's reload.
    QCOMPARE(ownerRowsShown(child<QTableView>(page, "studentTable")), ownerRowsFresh());
}

// Each of the two test files has a main of its own, so they are built as separate programs and
// cannot share the helpers they hold.
QTEST_MAIN(TestAttackOwnerRows)
#include "tst_attackownerrows.moc"
