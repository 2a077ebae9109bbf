/*
 * Exercises the library side of DatabaseManager: cataloguing, issuing, returning, searching and
 * deleting books. init() gives each test, and each data row of a test, a new environment with a
 * fresh database and one learner, so ids and counts never carry over. The tests act through the
 * DatabaseManager singleton, often preparing books with addBook(), then check both the reported
 * error and the state left in the tables. Many of those checks read the tables with plain SQL, so
 * a refusal has to leave the stored rows and copy counts untouched, not just return false. The
 * expected dates rest on the 14 March 2026 that init() passes in.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the _data() slots,
// which it pairs by name with the test they feed. A new test declared outside this section would
// compile but never run.
class TestLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void issueAndReturnKeepTheCount();
    void issueRefusals_data();
    void issueRefusals();
    void failedLoanRowTakesNoCopy();
    void dueDateBeforeBorrowDateIsRefused_data();
    void dueDateBeforeBorrowDateIsRefused();
    void returnNeverRaisesAboveTotal();
    void savingKnownIsbnCountsOpenLoans_data();
    void savingKnownIsbnCountsOpenLoans();
    void addingAHeldIsbnIsRefused_data();
    void addingAHeldIsbnIsRefused();
    void searchMatchesFourColumns();
    void bookWithoutIsbnIsRefused_data();
    void bookWithoutIsbnIsRefused();
    void loanListShowsOpenLoansNewestFirst();
    void deletingBookWithLoansIsRefused();

private:
    int addBook(const QString &isbn, const QString &title, int copies);
    int bookCount(int bookId, const char *column);

    // Held by pointer so that cleanup() can destroy one environment and init() can build the next
    // between data rows.
    std::unique_ptr<test::TestEnvironment> env;
    // Row id of the borrower, set again by init() because every test starts from a new database.
    int learner = 0;
};

// The order matters: the environment must exist before it can make the database, and the learner
// row needs that database. If the QVERIFY fails, Qt Test skips the test body.
void TestLibrary::init()
{
    // Borrow and return dates are compared with this day, and the due date messages spell it out,
    // so changing it breaks those expectations.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    learner = test::insertLearner(QStringLiteral("ADM-0001"));
    QVERIFY(learner > 0);
}

void TestLibrary::cleanup()
{
    env.reset();
}

// Always sends equal total and available counts, even for an ISBN already stored. A refused save
// only prints a warning, so the caller learns the outcome from the id that is looked up
// afterwards.
int TestLibrary::addBook(const QString &isbn, const QString &title, int copies)
{
    LibraryBookRecord book;
    book.isbn = isbn;
    book.title = title;
    book.author = QStringLiteral("KLB");
    book.category = QStringLiteral("Science");
    book.totalCopies = copies;
    book.availableCopies = copies;
    QString error;
    if (!DatabaseManager::instance().saveLibraryBook(book, &error))
        qWarning("%s", qPrintable(error));
    // The lookup trims because the ISBN is stored without padding: saving " 978-5 " must find the
    // row "978-5".
    return test::scalarOf(QStringLiteral("SELECT id FROM library_books WHERE isbn = ?"), {isbn.trimmed()})
        .toInt();
}

int TestLibrary::bookCount(int bookId, const char *column)
{
    // A placeholder can bind a value but not a column name, so the name is pasted into the SQL
    // text. Pass only literal column names here.
    return test::scalarOf(
        QStringLiteral("SELECT %1 FROM library_books WHERE id = ?").arg(QLatin1String(column)), {bookId})
        .toInt();
}

// Follows the available count of a two-copy book: 2, then 0 after two loans to the same learner,
// then 1 after one return. The third issue and the second return of the same loan must both leave
// it alone.
void TestLibrary::issueAndReturnKeepTheCount()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int book = addBook(QStringLiteral("978-1"), QStringLiteral("Chemistry Form 1"), 2);
    QString error;
    QVERIFY2(db.issueBook(book, learner, QStringLiteral("2026-03-28"), &error), qPrintable(error));
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    QCOMPARE(bookCount(book, "available_copies"), 0);
    QVERIFY(!db.issueBook(book, learner, QStringLiteral("2026-03-28"), &error));
    QCOMPARE(error, QStringLiteral("No available copies remaining for this book."));

    const QList<BookLoanRecord> loans = db.bookLoans(true);
    // Two rows, not three: the refused issue must not have left a loan behind.
    QCOMPARE(loans.size(), 2);
    QCOMPARE(loans.first().borrowDate, QStringLiteral("2026-03-14"));
    QCOMPARE(loans.first().dueDate, QStringLiteral("2026-03-28"));

    QVERIFY2(db.returnBook(loans.first().id, &error), qPrintable(error));
    QCOMPARE(bookCount(book, "available_copies"), 1);
    // One copy is still out, so a repeated return that was let through would raise the count to 2
    // without passing the total.
    QVERIFY(!db.returnBook(loans.first().id, &error));
    QCOMPARE(error, QStringLiteral("Loan record is already returned or invalid."));
    QCOMPARE(bookCount(book, "available_copies"), 1);
    QCOMPARE(db.bookLoans(false).first().returnDate, QStringLiteral("2026-03-14"));
}

void TestLibrary::issueRefusals_data()
{
    QTest::addColumn<bool>("knownBook");
    QTest::addColumn<int>("copies");
    QTest::newRow("no such book") << false << 1;
    QTest::newRow("no copy owned") << true << 0;
}

// An unknown book and a book with no copies give the same message. The id 999 can't exist, as no
// book is added in that row and its copies value goes unused.
void TestLibrary::issueRefusals()
{
    QFETCH(bool, knownBook);
    QFETCH(int, copies);
    const int book = knownBook ? addBook(QStringLiteral("978-2"), QStringLiteral("Atlas"), copies) : 999;
    QString error;
    QVERIFY(!DatabaseManager::instance().issueBook(book, learner, QStringLiteral("2026-03-28"), &error));
    QCOMPARE(error, QStringLiteral("No available copies remaining for this book."));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 0);
}

void TestLibrary::failedLoanRowTakesNoCopy()
{
    const int book = addBook(QStringLiteral("978-3"), QStringLiteral("Poems"), 1);
    QString error;
    // No learner has the id 4242, so the loan can't be recorded. Taking the copy and adding the
    // loan must succeed or fail together, otherwise the count would stay at 0 with no loan to
    // return.
    QVERIFY(!DatabaseManager::instance().issueBook(book, 4242, QStringLiteral("2026-03-28"), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(bookCount(book, "available_copies"), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 0);
}

void TestLibrary::dueDateBeforeBorrowDateIsRefused_data()
{
    // An empty message marks a row whose loan must be accepted; the test derives all its other
    // expectations from that.
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("message");
    const QString before = QStringLiteral(
        "The due date (%1) is before the borrow date (14 Mar 2026). Choose a due date from 14 Mar 2026 on.");
    QTest::newRow("a day before") << "2026-03-13" << before.arg(QStringLiteral("13 Mar 2026"));
    QTest::newRow("a year before") << "2025-03-14" << before.arg(QStringLiteral("14 Mar 2025"));
    // Shaped like a date, but February 2026 has only 28 days.
    QTest::newRow("not a date") << "2026-02-30"
                                << "The due date is not a date.";
    QTest::newRow("empty") << ""
                           << "The due date is not a date.";
    // The boundary case: a loan may fall due on the day it is borrowed.
    QTest::newRow("due the same day") << "2026-03-14"
                                      << "";
}

// A loan due on 10 December was taken for a loan of 14 December.
void TestLibrary::dueDateBeforeBorrowDateIsRefused()
{
    QFETCH(QString, due);
    QFETCH(QString, message);
    const int book = addBook(QStringLiteral("978-5"), QStringLiteral("Atlas"), 1);
    QString error;
    QCOMPARE(DatabaseManager::instance().issueBook(book, learner, due, &error), message.isEmpty());
    // On success this also requires the error to stay empty.
    QCOMPARE(error, message);
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), message.isEmpty() ? 1 : 0);
    QCOMPARE(bookCount(book, "available_copies"), message.isEmpty() ? 0 : 1);
}

void TestLibrary::returnNeverRaisesAboveTotal()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int book = addBook(QStringLiteral("978-4"), QStringLiteral("Atlas"), 1);
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    // Forces the count out of step by marking the one copy available while its loan is still open.
    // Adding one on return would give 2 of 1, so the return has to stop at the total.
    QVERIFY(test::execSql(QStringLiteral("UPDATE library_books SET available_copies = total_copies")));
    QVERIFY(db.returnBook(db.bookLoans(true).first().id));
    QCOMPARE(bookCount(book, "available_copies"), 1);
}

void TestLibrary::savingKnownIsbnCountsOpenLoans_data()
{
    QTest::addColumn<int>("newTotal");
    QTest::addColumn<int>("available");
    // Available is the new total less the loans still out, never below zero. Three issued and one
    // returned leaves two out: 5 - 2 = 3, while 1 - 2 is held at 0.
    QTest::newRow("more copies bought") << 5 << 3;
    QTest::newRow("fewer copies than loans out") << 1 << 0;
}

void TestLibrary::savingKnownIsbnCountsOpenLoans()
{
    QFETCH(int, newTotal);
    QFETCH(int, available);
    DatabaseManager &db = DatabaseManager::instance();
    const int book = addBook(QStringLiteral("978-5"), QStringLiteral("Biology"), 3);
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    QVERIFY(db.returnBook(db.bookLoans(true).first().id));

    // The edit dialog sends equal counts; two copies are still out.
    QCOMPARE(addBook(QStringLiteral(" 978-5 "), QStringLiteral("Biology 2nd ed."), newTotal), book);
    const LibraryBookRecord stored = db.libraryBooks(QStringLiteral("978-5")).first();
    QCOMPARE(stored.title, QStringLiteral("Biology 2nd ed."));
    QCOMPARE(stored.totalCopies, newTotal);
    QCOMPARE(stored.availableCopies, available);
}

void TestLibrary::bookWithoutIsbnIsRefused_data()
{
    QTest::addColumn<QString>("isbn");
    QTest::newRow("empty") << "";
    // Blanks alone count as no ISBN.
    QTest::newRow("blanks") << "   ";
}

// An empty ISBN would be one key shared by every book saved without one, so
// the second such book would overwrite the first.
void TestLibrary::bookWithoutIsbnIsRefused()
{
    QFETCH(QString, isbn);
    const int kept = addBook(QStringLiteral("978-1"), QStringLiteral("Kept"), 2);
    // Written with SQL because saveLibraryBook() refuses an empty ISBN. It stands for a row
    // already stored without one, which the refused save must not overwrite.
    test::execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category) "
                                    "VALUES ('', 'Older Book Without ISBN', '', '')"));
    LibraryBookRecord book;
    book.isbn = isbn;
    book.title = QStringLiteral("New Title");
    book.totalCopies = 3;
    book.availableCopies = 3;
    QString error;
    QVERIFY(!DatabaseManager::instance().saveLibraryBook(book, &error));
    QCOMPARE(error, QStringLiteral("Enter the book's ISBN."));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT title FROM library_books WHERE isbn = ''")).toString(),
        QStringLiteral("Older Book Without ISBN"));
    // The kept book and the older row; the refused one added nothing.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), 2);
    QVERIFY(kept > 0);
}

// The term is trimmed and letter case ignored: " chem " finds one book by title and another by
// ISBN. "science" matches the category addBook() gives every book, and an empty term lists them
// all.
void TestLibrary::searchMatchesFourColumns()
{
    DatabaseManager &db = DatabaseManager::instance();
    addBook(QStringLiteral("978-6"), QStringLiteral("Organic CHEMistry"), 1);
    addBook(QStringLiteral("CHEM-7"), QStringLiteral("Lab Manual"), 1);
    addBook(QStringLiteral("978-8"), QStringLiteral("Kiswahili Fasihi"), 1);
    QStringList titles;
    for (const LibraryBookRecord &b : db.libraryBooks(QStringLiteral(" chem ")))
        titles << b.title;
    // Sorted by title: "Organic CHEMistry" was added first and has the lower ISBN, yet comes
    // second.
    QCOMPARE(titles, QStringList({"Lab Manual", "Organic CHEMistry"}));
    QCOMPARE(db.libraryBooks(QStringLiteral("science")).size(), 3);
    QCOMPARE(db.libraryBooks(QString()).size(), 3);
}

void TestLibrary::loanListShowsOpenLoansNewestFirst()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int book = addBook(QStringLiteral("978-9"), QStringLiteral("Novel"), 3);
    // Due dates run from 2026-04-01 to 2026-04-03, but all three loans are borrowed on the same
    // day, so the higher id has to count as the newer loan.
    for (int i = 0; i < 3; ++i)
        QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-04-0%1").arg(i + 1)));
    const QList<BookLoanRecord> all = db.bookLoans(false);
    QCOMPARE(all.size(), 3);
    QVERIFY(all.at(0).id > all.at(1).id);
    // Returning the middle loan shows that the open list drops just that one and keeps the others
    // in order.
    QVERIFY(db.returnBook(all.at(1).id));
    const QList<BookLoanRecord> open = db.bookLoans(true);
    QCOMPARE(open.size(), 2);
    QCOMPARE(open.at(0).id, all.at(0).id);
    QCOMPARE(open.at(1).id, all.at(2).id);
    QCOMPARE(open.at(0).title, QStringLiteral("Novel"));
    QCOMPARE(open.at(0).admissionNo, QStringLiteral("ADM-0001"));
}

void TestLibrary::deletingBookWithLoansIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int book = addBook(QStringLiteral("978-10"), QStringLiteral("Atlas"), 2);
    QVERIFY(db.issueBook(book, learner, QStringLiteral("2026-03-28")));
    // Returned, the loan is the title's history and still keeps it.
    QVERIFY(db.returnBook(db.bookLoans(false).value(0).id));
    QString error;
    QVERIFY(!db.deleteLibraryBook(book, &error));
    // Only the fixed parts of the message are matched, leaving out the learner's details in
    // between.
    QVERIFY2(error.contains(QLatin1String("1 library loan (Atlas to ")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String(", returned)")), qPrintable(error));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 1);
    // The refused deletion must not be logged as done. value(0) yields a default record if the
    // list is empty, where first() would not be allowed.
    QVERIFY(db.auditEntries(1).value(0).action != QLatin1String("BOOK_DELETED"));
}

// Supplies a main() with no GUI application. The moc include is needed because a Q_OBJECT class is
// defined in this .cpp, and it must come after the class.
QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"

void TestLibrary::addingAHeldIsbnIsRefused_data()
{
    QTest::addColumn<QString>("isbn");
    QTest::newRow("same ISBN") << "978-9966-10-222-3";
    QTest::newRow("padded") << "  978-9966-10-222-3 ";
    QTest::newRow("other letter case") << "LIB-CHEM-2";
}

// "+ Add Book Title" with an ISBN already catalogued rewrote that book: 40
// copies of one title became one copy of another with no author.
void TestLibrary::addingAHeldIsbnIsRefused()
{
    QFETCH(QString, isbn);
    DatabaseManager &db = DatabaseManager::instance();
    // Stores the ISBN in lower case for the CHEM row, so "LIB-CHEM-2" differs from the held one
    // only by case.
    const QString heldIsbn = isbn.contains(QLatin1String("CHEM")) ? QStringLiteral("lib-chem-2")
                                                                  : QStringLiteral("978-9966-10-222-3");
    const int held = addBook(heldIsbn, QStringLiteral("Secondary Chemistry Form 2"), 40);
    // One copy out makes the counts 39 of 40, so the message and the stored row can be told apart
    // from a freshly saved book.
    QVERIFY(db.issueBook(held, learner, QStringLiteral("2026-03-28")));
    LibraryBookRecord book;
    book.isbn = isbn;
    book.title = QStringLiteral("Chemistry F2");
    book.totalCopies = 1;
    book.availableCopies = 1;
    QString error;
    // Unlike saveLibraryBook(), which updates the book holding a known ISBN, addLibraryBook() must
    // refuse it.
    QVERIFY(!db.addLibraryBook(book, &error));
    // The message quotes the ISBN as stored, not as typed: entering "LIB-CHEM-2" names
    // "lib-chem-2".
    QCOMPARE(error,
        QStringLiteral(
            "The ISBN %1 is already catalogued as \u201cSecondary Chemistry Form 2\u201d (39 of 40 "
            "copies available). Nothing was saved: enter this book's own ISBN.")
            .arg(heldIsbn));
    const LibraryBookRecord stored = db.libraryBooks(heldIsbn).first();
    QCOMPARE(stored.title, QStringLiteral("Secondary Chemistry Form 2"));
    // The new record sets no author or category, so an overwrite would show up here as lost
    // values.
    QCOMPARE(stored.author, QStringLiteral("KLB"));
    QCOMPARE(stored.category, QStringLiteral("Science"));
    QCOMPARE(stored.totalCopies, 40);
    QCOMPARE(stored.availableCopies, 39);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), 1);

    // Another ISBN is a new title.
    book.isbn = QStringLiteral("978-9966-10-999-9");
    // Only the ISBN has changed since the refusal, so the ISBN alone decided it.
    QVERIFY2(db.addLibraryBook(book, &error), qPrintable(error));
    QCOMPARE(
        db.libraryBooks(QStringLiteral("978-9966-10-999-9")).first().title, QStringLiteral("Chemistry F2"));
}
