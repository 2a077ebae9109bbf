// "Return Book" asked for a loan that another desk (python3 on the school
// file) closed after the list was read: the Yes closes nothing else, puts no
// second copy on the shelf, and says the loan is already returned.
#include "app/pages/library/LibraryPage.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// Each data row lets the second desk change the loan while the page still shows the list it read
// earlier, then clicks the return button and compares the shelf count and the open loans with what
// that desk left behind.
class TestAttackReturnedElsewhere : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aLoanClosedElsewhereIsNotReturnedTwice_data();
    void aLoanClosedElsewhereIsNotReturnedTwice();

private:
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
};

void TestAttackReturnedElsewhere::init()
{
    // The set day is the one the rows' SQL writes as return_date and borrow_date, so the other
    // desk acts on the page's own today.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
}

// The count is taken before the script is destroyed, and compared last: a failing QCOMPARE leaves
// the function at once and would skip both resets.
void TestAttackReturnedElsewhere::cleanup()
{
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestAttackReturnedElsewhere::aLoanClosedElsewhereIsNotReturnedTwice_data()
{
    // What the other desk does to Amina's loan of Atlas (%1: the loan, %2: the book,
    // %3: Amina) after the list was read.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("loansOut"); // Atlas loans still out afterwards
    // The other desk does the whole return here: status and shelf count both change, so
    // available_copies goes from 2 back to 3 and no loan stays open.
    QTest::newRow("returned there")
        << "UPDATE book_loans SET status = 'Returned', return_date = '2026-03-14' WHERE id = %1;"
           "UPDATE library_books SET available_copies = available_copies + 1 WHERE id = %2;"
        << 0;
    // The copy comes back and goes out again, so available_copies needs no update and stays at 2.
    // The new loan has its own id, which the page has not read.
    QTest::newRow("returned there and lent to her again")
        << "UPDATE book_loans SET status = 'Returned', return_date = '2026-03-14' WHERE id = %1;"
           "INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, status) "
           "VALUES (%2, %3, '2026-03-14', '2026-03-28', 'Borrowed');"
        << 1;
}

void TestAttackReturnedElsewhere::aLoanClosedElsewhereIsNotReturnedTwice()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, loansOut);
    DatabaseManager &db = DatabaseManager::instance();
    const int amina = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"));
    execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                              "available_copies) VALUES ('978-1', 'Atlas', 'KLB', 'Science', 3, 3)"));
    const int atlas = scalarOf(QStringLiteral("SELECT id FROM library_books WHERE isbn = '978-1'")).toInt();
    QVERIFY(db.issueBook(atlas, amina, QStringLiteral("2026-03-28")));
    const int loan = scalarOf(QStringLiteral("SELECT MAX(id) FROM book_loans")).toInt();
    LibraryPage page;
    auto *loans = child<QTableView>(page, "loanTable");
    // The row must be chosen before the other desk writes: the choice then rests on a loan the
    // page still holds as borrowed.
    loans->selectRow(0);
    // Each arg() fills the lowest marker left, so the order loan, book, learner has to match %1,
    // %2, %3.
    QVERIFY(otherDeskWrites(meanwhile.arg(loan).arg(atlas).arg(amina)));
    // Read after the other desk's write, so that the later comparison measures the click alone: 3
    // copies in the first row, 2 in the second.
    const int copiesBefore
        = scalarOf(QStringLiteral("SELECT available_copies FROM library_books WHERE id = ?"), {atlas})
              .toInt();

    // Both answers are queued before the click, since the prompts open while the click is still
    // being handled: Yes for the question, then an accept for the message that follows.
    prompts->press(QMessageBox::Yes).accept();
    click(page, "returnLoanButton");
    QCOMPARE(prompts->requests().constFirst().title, QStringLiteral("Return Book"));
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral("already returned")), qPrintable(prompts->last().text));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT available_copies FROM library_books WHERE id = ?"), {atlas}).toInt(),
        copiesBefore);
    // Counted by book and not by loan id, so the loan made again in the second row is seen and has
    // to be still open.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans WHERE book_id = ? AND status != 'Returned'"),
            {atlas})
            .toInt(),
        loansOut);
}

QTEST_MAIN(TestAttackReturnedElsewhere)
#include "tst_attackreturnedelsewhere.moc"
