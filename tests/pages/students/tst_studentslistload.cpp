// How the learner list is read: the tables it declares against those it
// reads, a large list filled in slices under the user's search and choice,
// a refresh that reads only the learners written (and still shows what a
// whole read would), and the window reloading it only for a write to a
// table it reads.
#include "app/MainWindowPages.h"
#include "app/pages/students/StudentListModel.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/SchoolLanServer.h"
#include "support/DeclaredReads.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// More learners than the first screenful and a few slices.
constexpr int kListLoadLearners = 420;

// `count` learners ADM-1000.. with every fifth owing a fee.
void listLoadEnrol(int count)
{
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) SELECT "
        "'ADM-' || (1000 + i), 'Learner ' || i, 'Female', '2014-01-01', '', CASE WHEN i % 3 = 0 THEN 'Grade "
        "8' ELSE 'Grade 7' END, "
        "'East', '', 'Day Scholar', 'Guardian ' || i, '+2547' || (10000000 + i), '', 'Active', '2026-01-01' "
        "FROM n")
                   .arg(count));
    execOrFail(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'INV-' || id, id, "
        "'INVOICE', "
        "'Tuition', 'Invoice', '', 100.0 * id, 'Term 1', '2026', '2026-01-10', 'test' FROM students "
        "WHERE id % 5 = 0"));
}

int listLoadLearnerId(const QString &admissionNo)
{
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

QTableView *listLoadTable(QObject *page)
{
    return child<QTableView>(page, "studentTable");
}

// Every cell the table shows, row by row.
QStringList listLoadRows(const QTableView *table)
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

// What a page made now shows, its list read whole.
QStringList listLoadFreshRows()
{
    StudentsPage fresh;
    fresh.finishFill();
    return listLoadRows(listLoadTable(&fresh));
}

void listLoadWaitForFill(StudentsPage &page)
{
    if (page.isFilled())
        return;
    QSignalSpy filled(&page, &StudentsPage::learnersFilled);
    QVERIFY(filled.wait(20000));
}

QString listLoadChosen(const QTableView *table)
{
    const QModelIndex current = table->currentIndex();
    return current.isValid() ? table->model()->index(current.row(), 0).data().toString() : QString();
}

} // namespace

class TestStudentsListLoad : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshReadsTheTablesItDeclaresForEveryRole();
    void aLargeListFillsInSlicesUnderTheSearchAndTheChoice();
    void exportAndBatchActOnTheWholeList();
    void aRefreshReadsOnlyTheLearnersWritten_data();
    void aRefreshReadsOnlyTheLearnersWritten();
    void theWindowReloadsTheListOnlyForTablesItReads_data();
    void theWindowReloadsTheListOnlyForTablesItReads();
};

void TestStudentsListLoad::init()
{
    startShellTest();
    signInAs(QStringLiteral("Principal"));
}

void TestStudentsListLoad::cleanup()
{
    Prompt::clearResponder();
    finishShellTest();
}

// The declaration is the page's word on what it reads: a table it reads and
// does not declare would leave it unreloaded after a write to it; a table
// declared that no role reads reloads it for nothing.
void TestStudentsListLoad::refreshReadsTheTablesItDeclaresForEveryRole()
{
    listLoadEnrol(kListLoadLearners);
    int payments = 0;
    checkDeclaredReadsForEveryRole(StudentsPage::readTables(), [&](QSet<QString> *read) {
        StudentsPage page;
        page.finishFill();
        // A refresh after a learner and a ledger line were written reads
        // them row by row.
        TableActivity::instance().readInto(nullptr);
        execOrFail(
            QStringLiteral("UPDATE students SET full_name = 'Renamed' WHERE admission_no = 'ADM-1005'"));
        execOrFail(
            QStringLiteral(
                "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
                "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES (?, ?, "
                "'PAYMENT', 'Tuition', 'Cash', '', 50.0, 'Term 1', '2026', '2026-01-11', 'test')"),
            {QStringLiteral("PAY-%1").arg(++payments), listLoadLearnerId(QStringLiteral("ADM-1005"))});
        TableActivity::instance().readInto(read);
        page.refreshStudents();
        page.finishFill();
    });
}

void TestStudentsListLoad::aLargeListFillsInSlicesUnderTheSearchAndTheChoice()
{
    listLoadEnrol(kListLoadLearners);
    StudentsPage page;
    QTableView *table = listLoadTable(&page);
    // The first screenful at once, the rest to come.
    QVERIFY(!page.isFilled());
    QVERIFY(table->model()->rowCount() > 20);
    QVERIFY(table->model()->rowCount() < kListLoadLearners);
    QVERIFY(child<QLabel>(&page, "studentCountLabel")->text().contains(QLatin1String("read")));
    QCOMPARE(listLoadChosen(table), QStringLiteral("ADM-1001"));
    // The user chooses a learner and searches while the list fills: a
    // learner of a later slice found, the choice kept.
    table->setCurrentIndex(table->model()->index(3, 0));
    auto *search = child<QLineEdit>(&page, "searchEdit");
    search->setText(QStringLiteral("Learner 4"));
    emit search->returnPressed();
    listLoadWaitForFill(page);
    const QStringList shown = listLoadRows(table);
    // Learner 4, 40-49, 400-420.
    QCOMPARE(shown.size(), 1 + 10 + 21);
    QVERIFY(shown.last().startsWith(QLatin1String("ADM-1420|")));
    QCOMPARE(listLoadChosen(table), QStringLiteral("ADM-1004"));
    search->clear();
    emit search->returnPressed();
    QCOMPARE(listLoadRows(table), listLoadFreshRows());
    QCOMPARE(child<QLabel>(&page, "studentCountLabel")->text(), QStringLiteral("420 learners"));

    // A learner chosen in a later slice is chosen again after a whole
    // reload (another connection wrote), once the slice arrives.
    table->setCurrentIndex(table->model()->index(300, 0));
    const QString chosen = listLoadChosen(table);
    QVERIFY(otherDeskWrites(QStringLiteral("UPDATE students SET full_name = full_name WHERE id = 1")));
    page.refreshStudents();
    QVERIFY(!page.isFilled());
    listLoadWaitForFill(page);
    QCOMPARE(listLoadChosen(table), chosen);
}

void TestStudentsListLoad::exportAndBatchActOnTheWholeList()
{
    listLoadEnrol(kListLoadLearners);
    StudentsPage page;
    QVERIFY(!page.isFilled());
    const QList<StudentRecord> listed = page.currentStudents();
    QCOMPARE(listed.size(), kListLoadLearners);
    QCOMPARE(listed.last().admissionNo, QStringLiteral("ADM-1420"));
    QVERIFY(page.isFilled());
}

void TestStudentsListLoad::aRefreshReadsOnlyTheLearnersWritten_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("whole");
    QTest::newRow("learner added")
        << "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, "
           "grade_level, stream, pathway, boarding_status, guardian_name, "
           "guardian_phone, guardian_email, status, created_at) VALUES ('ADM-1100A', "
           "'New One', 'Male', '2014-01-01', '', 'Grade 7', 'East', '', 'Day Scholar', "
           "'G', '+254700', '', 'Active', '2026-01-01')"
        << false;
    QTest::newRow("learner renamed")
        << "UPDATE students SET full_name = 'Renamed' WHERE admission_no = 'ADM-1010'" << false;
    QTest::newRow("learner renumbered")
        << "UPDATE students SET admission_no = 'ADM-1999' WHERE admission_no = 'ADM-1010'" << false;
    QTest::newRow("learner removed") << "DELETE FROM students WHERE admission_no = 'ADM-1011'" << false;
    QTest::newRow("fee charged")
        << "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
           "payment_method, reference_code, amount, term, academic_year, tx_date, "
           "recorded_by) SELECT 'INV-X', id, 'INVOICE', 'Tuition', 'Invoice', '', "
           "9000.0, 'Term 1', '2026', '2026-01-12', 'test' FROM students WHERE "
           "admission_no = 'ADM-1010'"
        << false;
    // A ledger line changed or removed says whose it was as SQLite writes
    // it: the learners it left and reached are read again, not the list.
    QTest::newRow("fee line moved") << "UPDATE fee_transactions SET student_id = 1 WHERE student_id = 10"
                                    << false;
    const QString payment = QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'PAY-%1', id, 'PAYMENT', "
        "'Tuition', 'Cash', '', 7000.0, 'Term 1', '2026', '2026-01-12', 'test' FROM students WHERE "
        "admission_no = '%1'");
    QTest::newRow("payment edited")
        << "UPDATE fee_transactions SET amount = amount + 4000 WHERE receipt_no = 'INV-15'" << false;
    QTest::newRow("payment removed") << "DELETE FROM fee_transactions WHERE receipt_no = 'INV-20'" << false;
    QTest::newRow("payment reversed by a line against it")
        << "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
           "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'REV-1', student_id, "
           "'INVOICE', votehead, 'Reversal', receipt_no, amount, term, academic_year, tx_date, 'test' FROM "
           "fee_transactions WHERE receipt_no = 'INV-25'"
        << false;
    QTest::newRow("payment at another desk") << "other:" + payment.arg(QStringLiteral("ADM-1030")) << true;
    QTest::newRow("a learner added with his first invoice")
        << "BEGIN ;; INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
           "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
           "created_at) VALUES ('ADM-1200B', 'New Two', 'Male', '2014-01-01', '', 'Grade 7', 'East', '', "
           "'Day Scholar', 'G', '+254701', '', 'Active', '2026-01-01') ;; "
            + payment.arg(QStringLiteral("ADM-1200B"))
                  .replace(QLatin1String("'PAYMENT'"), QLatin1String("'INVOICE'"))
            + " ;; COMMIT"
        << false;
    // A write undone names the rows it wrote, and whose they were: read
    // again, they show what stands.
    QTest::newRow("payment rolled back")
        << "BEGIN ;; " + payment.arg(QStringLiteral("ADM-1040")) + " ;; ROLLBACK" << false;
    QTest::newRow("payment rolled back after a refresh")
        << "BEGIN ;; " + payment.arg(QStringLiteral("ADM-1040")) + " ;; refresh ;; ROLLBACK" << false;
    QTest::newRow("payment rolled back to a savepoint after a refresh")
        << "BEGIN ;; " + payment.arg(QStringLiteral("ADM-1041")) + " ;; SAVEPOINT p ;; "
            + payment.arg(QStringLiteral("ADM-1042")) + " ;; refresh ;; ROLLBACK TO p ;; RELEASE p ;; COMMIT"
        << false;
    QTest::newRow("fee lock lowered") << "UPDATE school_settings SET value = '100' WHERE key = "
                                         "'fee_lock_threshold'"
                                      << true;
    QTest::newRow("many learners written")
        << "UPDATE students SET guardian_name = guardian_name || '.'" << false;
    QTest::newRow("another connection")
        << "other:UPDATE students SET full_name = 'Elsewhere' WHERE id = 3" << true;
    QTest::newRow("a table the list does not read") << "UPDATE staff SET full_name = full_name" << false;
}

// Whatever was written, the list shows what a list read whole shows; only
// what cannot be told row by row reads it whole.
void TestStudentsListLoad::aRefreshReadsOnlyTheLearnersWritten()
{
    QFETCH(QString, write);
    QFETCH(bool, whole);
    listLoadEnrol(kListLoadLearners);
    DatabaseManager::instance().setSetting(QStringLiteral("fee_lock_threshold"), QStringLiteral("5000"));
    StudentsPage page;
    page.finishFill();
    QTableView *table = listLoadTable(&page);
    table->setCurrentIndex(table->model()->index(200, 0));
    const QString chosen = listLoadChosen(table);
    // Steps " ;; " apart; "refresh" refreshes the page between them.
    for (const QString &step : write.split(QStringLiteral(" ;; "))) {
        if (step.startsWith(QLatin1String("other:")))
            QVERIFY(otherDeskWrites(step.mid(6)));
        else if (step == QLatin1String("refresh"))
            page.refreshStudents();
        else
            execOrFail(step);
    }
    auto *model = page.findChild<StudentListModel *>();
    QVERIFY(model);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSet<QString> read;
    {
        const TableActivity::Capture capture(TableActivity::instance(), &read);
        page.refreshStudents();
    }
    QCOMPARE(!reset.isEmpty(), whole);
    page.finishFill();
    QCOMPARE(listLoadRows(table), listLoadFreshRows());
    QCOMPARE(listLoadChosen(table), chosen);
}

void TestStudentsListLoad::theWindowReloadsTheListOnlyForTablesItReads_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("reads");
    QTest::newRow("attendance marked") << "INSERT INTO attendance (student_id, att_date, status, remarks) "
                                          "VALUES (1, '2026-02-02', 'Present', '')"
                                       << false;
    QTest::newRow("a mark entered") << "UPDATE assessments SET score = score" << false;
    QTest::newRow("a learner renamed") << "UPDATE students SET full_name = 'Renamed' WHERE id = 2" << true;
    QTest::newRow("a payment") << "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                                  "payment_method, reference_code, amount, term, academic_year, tx_date, "
                                  "recorded_by) VALUES ('PAY-W', 2, 'PAYMENT', 'Tuition', 'Cash', '', 10.0, "
                                  "'Term 1', '2026', '2026-01-12', 'test')"
                               << true;
}

// A phone's posting reloads the page shown only when it wrote a table the
// page reads, and then reads only the learners written.
void TestStudentsListLoad::theWindowReloadsTheListOnlyForTablesItReads()
{
    QFETCH(QString, write);
    QFETCH(bool, reads);
    listLoadEnrol(40);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(1));
    auto *page = qobject_cast<StudentsPage *>(w.pageWidget(1));
    QVERIFY(page);
    listLoadWaitForFill(*page);
    execOrFail(write);
    QSet<QString> read;
    {
        const TableActivity::Capture capture(TableActivity::instance(), &read);
        emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("a phone's posting"));
        const auto *burst = w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
        QVERIFY(burst);
        QTRY_VERIFY(!burst->isActive());
        QTest::qWait(50);
    }
    QCOMPARE(read.contains(QStringLiteral("students")), reads);
    QCOMPARE(listLoadRows(listLoadTable(page)), listLoadFreshRows());
}

QTEST_MAIN(TestStudentsListLoad)
#include "tst_studentslistload.moc"
