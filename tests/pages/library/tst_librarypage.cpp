/*
 * Drives the library desk page through its buttons, tables and dialogs, and checks the result both
 * in the tables' models and in the database. Each test starts from a fresh database with one
 * learner and a clock set to 14 Mar 2026. Dialogs open inside a button click, so a test first
 * queues its answers in the prompt script, in the order the dialogs will come, and then clicks;
 * afterwards it reads the recorded prompts. Rows written straight to the database reach a page
 * that already stands only through refresh(). Any prompt the script did not expect fails the test
 * in cleanup().
 */
#include "app/pages/library/LibraryPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/Clock.h"
#include "core/ui/LearnerPickerBox.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Total and available are given apart, so a test can start with a title whose copies are all out
// (1 and 0) without making a loan. The id is looked up by ISBN, so each call in a test needs an
// ISBN of its own.
int addBook(const QString &isbn, const QString &title, int total, int available)
{
    execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                              "available_copies) VALUES (?, ?, 'KLB', 'Science', ?, ?)"),
        {isbn, title, total, available});
    return scalarOf(QStringLiteral("SELECT id FROM library_books WHERE isbn = ?"), {isbn}).toInt();
}

// Reads the stored count, not the page's "1 / 2" text, so it shows what a click wrote even where
// the table was not reloaded.
int copiesOf(int bookId)
{
    return scalarOf(QStringLiteral("SELECT available_copies FROM library_books WHERE id = ?"), {bookId})
        .toInt();
}

// The texts of one column of a desk table, top to bottom, as its model gives them.
QStringList deskColumn(const QTableView *table, int column)
{
    QStringList texts;
    // The model gives the full text; what the view paints may be cut short by the column's width.
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

int deskRows(const QTableView *table)
{
    return table->model()->rowCount();
}

// Gives -1 when nothing is chosen, which keeps "no choice" apart from row 0. With several rows
// chosen it would give only the first one listed.
int chosenDeskRow(const QTableView *table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool buttonEnabled(QObject &page, const char *name)
{
    return child<QPushButton>(page, name)->isEnabled();
}

// The status as stored, which can differ from the one shown: a loan past its due date is stored as
// Borrowed and reads Overdue in the table.
QString loanStatus(int loanId)
{
    return scalarOf(QStringLiteral("SELECT status FROM book_loans WHERE id = ?"), {loanId}).toString();
}

// Every text of both desk tables, row by row.
QStringList deskTexts(const LibraryPage &page)
{
    QStringList texts;
    // Both tables go into one list, so a single comparison of two pages covers row order, row
    // count and every cell.
    for (const char *name : {"bookTable", "loanTable"}) {
        const QAbstractItemModel *model = page.findChild<QTableView *>(QLatin1String(name))->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            // The table's name in front keeps a book row from matching a loan row, and the bar
            // between cells keeps a text that moved to the next column from reading the same.
            texts << QLatin1String(name) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return texts;
}

} // namespace

// QtTest runs init() and cleanup() around every data row as well as every plain test, so no row
// sees the books or loans of the one before.
class TestLibraryPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void panesStackOnANarrowPage();
    void titlesAreToldApart_data();
    void titlesAreToldApart();
    void tablesShowCatalogueAndLoans();
    void addBookRefusals_data();
    void addBookRefusals();
    void addBookSavesOrRefusesAHeldIsbn();
    void deleteRefusedWhileLoansStandNamingTheBorrower();
    void issueLendsACopyOrReportsNone();
    void issueRefusesTextThatNamesNobody_data();
    void issueRefusesTextThatNamesNobody();
    void issueRefusesADueDateBeforeToday();
    void emptyTablesSayHowToFillThem();
    void columnsShowTheirHeadingsAndCounts();
    void returnNeedsASelectedLoanThatIsOut();
    void selectionFollowsItsLoanAcrossAReload();
    void scannedBookIsSelected();
    void issueDialogChoosesTheSelectedBook();
    void loansPastTheirDueDateReadOverdue_data();
    void loansPastTheirDueDateReadOverdue();
    void reloadShowsWhatAWholeReadShows_data();
    void reloadShowsWhatAWholeReadShows();

private:
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    // Id of the learner init() inserts, the borrower in most tests. As the first learner of a
    // fresh database it is 1, which the reload test's literal ids count on.
    int m_learner = 0;
};

// The environment comes first because the database and the clock belong to it; the learner can
// only be inserted once the database is there.
void TestLibraryPage::init()
{
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"));
    // A failure here keeps the test function from running, so no test goes on to lend books to a
    // learner who does not exist.
    QVERIFY(m_learner > 0);
}

// The script is asked before it is destroyed, and the comparison stands last because a failing
// QCOMPARE returns at once and would leave the environment alive.
void TestLibraryPage::cleanup()
{
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestLibraryPage::panesStackOnANarrowPage()
{
    LibraryPage page;
    auto *splitter = child<QSplitter>(page, "librarySplitter");
    // Shown before it is resized: a hidden widget gets its resize event only when it is shown, and
    // the panes turn with the page's width.
    page.show();
    page.resize(1900, 600);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    // A laptop's page beside the sidebar: no room for two tables of titles.
    page.resize(1120, 600);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    const QList<int> stacked = splitter->sizes();
    QCOMPARE(stacked.size(), 2);
    QVERIFY(stacked.at(0) > stacked.at(1)); // 280 over 240
    // The user's sizes stay while the width stays on one side.
    splitter->setSizes({100, 400});
    // Read back instead of expecting 100 and 400: the splitter fits asked sizes to the height it
    // has and to the panes' minimum sizes.
    const QList<int> dragged = splitter->sizes();
    // From 1120 to 700 the width changes but the panes stay stacked. A page that set its default
    // sizes on every resize, not just when the direction turns, would lose the dragged ones here.
    page.resize(700, 600);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->sizes(), dragged);
    // Back on the wide side the panes have to turn again, so the change works in both directions
    // and not only on the first narrowing.
    page.resize(1900, 600);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
}

// These are widths of the page itself, smaller than the screen because the window around it takes
// its share.
void TestLibraryPage::titlesAreToldApart_data()
{
    QTest::addColumn<int>("width");
    // The page's room in the window at 1024, 1366 and 1920 pixels.
    QTest::newRow("small screen") << 930;
    QTest::newRow("laptop") << 1100;
    QTest::newRow("wide screen") << 1650;
}

// At 1024 pixels every title of a class reader read "Agriculture Le…": the
// catalogue's and the loans' titles show whole at a usual title's length.
void TestLibraryPage::titlesAreToldApart()
{
    QFETCH(int, width);
    // The first two titles differ only in their last character, so a column that cuts off even the
    // end would make them look the same.
    const QStringList titles = {QStringLiteral("Agriculture Learner's Book Grade 7"),
        QStringLiteral("Agriculture Learner's Book Grade 8"),
        QStringLiteral("Integrated Science Teacher's Guide Grade 9")};
    for (int i = 0; i < titles.size(); ++i) {
        const int book = addBook(QStringLiteral("978-9966-01-%1").arg(i), titles.at(i), 4, 4);
        // Each book is lent once, so the same three titles stand in the loan table too and both
        // tables can be held to one rule.
        QVERIFY(DatabaseManager::instance().issueBook(book, m_learner, QStringLiteral("2026-03-28")));
    }
    LibraryPage page;
    page.resize(width, 480);
    page.show();
    // Column widths are settled by the layout of a shown window; measured earlier, they could
    // still be the header's defaults.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (const char *name : {"bookTable", "loanTable"}) {
        auto *table = child<QTableView>(page, name);
        // Column 1 holds the title in both tables, so one index serves for the two.
        const int room = table->horizontalHeader()->sectionSize(1);
        for (const QString &title : titles) {
            // The title's width in the table's own font has to fit with 8 pixels over, as a cell
            // does not give its whole width to the text.
            QVERIFY2(QFontMetrics(table->font()).horizontalAdvance(title) + 8 <= room,
                qPrintable(QStringLiteral("%1: %2 in %3 px").arg(QLatin1String(name), title).arg(room)));
        }
        // Nothing of the table lies past its right edge.
        QVERIFY(table->horizontalHeader()->length() <= table->viewport()->width());
    }
}

void TestLibraryPage::tablesShowCatalogueAndLoans()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Added first but expected second: the catalogue is ordered by title, not by the order of
    // entry.
    addBook(QStringLiteral("978-2"), QStringLiteral("Zebra Tales"), 3, 3);
    // Markup in a title must come through as plain characters. The text is compared with its tags,
    // in the cell and in the tool tip.
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("<b>Atlas</b>"), 2, 2);
    QVERIFY(db.issueBook(atlas, m_learner, QStringLiteral("2026-03-28")));
    LibraryPage page;
    auto *books = child<QTableView>(page, "bookTable");
    auto *loans = child<QTableView>(page, "loanTable");
    QCOMPARE(deskColumn(books, 1), QStringList({"<b>Atlas</b>", "Zebra Tales"}));
    // The column reads available / total. Atlas has 2 copies and 1 is lent, which gives "1 / 2";
    // Zebra Tales has none out and stays at "3 / 3".
    QCOMPARE(deskColumn(books, 4), QStringList({"1 / 2", "3 / 3"}));
    QCOMPARE(deskColumn(loans, 0), QStringList{QStringLiteral("Amina Hassan (ADM-0001)")});
    QCOMPARE(deskColumn(loans, 2), QStringList{QStringLiteral("14 Mar 2026")});
    QCOMPARE(deskColumn(loans, 4), QStringList{QStringLiteral("Borrowed")});
    // The colour belongs to the status: Borrowed has this one, Overdue and Returned have others,
    // checked in the tests for those states.
    QCOMPARE(loans->model()->index(0, 4).data(Qt::ForegroundRole).value<QColor>(),
        QColor(QStringLiteral("#d97706")));
    // A title the column cuts short shows whole as its tool tip.
    QCOMPARE(books->model()->index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("<b>Atlas</b>"));
}

void TestLibraryPage::addBookRefusals_data()
{
    QTest::addColumn<QString>("isbn");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // Blanks count as nothing typed. Each row leaves just one field blank, so the message can only
    // come from that field.
    QTest::newRow("no title") << "978-9966-01"
                              << "   "
                              << "Please enter a book title.";
    QTest::newRow("no ISBN") << "  "
                             << "Biology Form 2"
                             << "Enter the book's ISBN.";
}

// A book saved without an ISBN would share the empty key with every other
// such book and overwrite it.
void TestLibraryPage::addBookRefusals()
{
    QFETCH(QString, isbn);
    QFETCH(QString, title);
    QFETCH(QString, message);
    LibraryPage page;
    // The lambda runs later, inside the click, and so takes its texts by value. A failing QCOMPARE
    // in it leaves only the lambda: the failure is recorded, but the test function goes on.
    prompts->act([=](const PromptRequest &request) {
        QCOMPARE(request.dialog->windowTitle(), QStringLiteral("Add Library Book"));
        request.dialog->findChild<QLineEdit *>(QStringLiteral("isbnEdit"))->setText(isbn);
        request.dialog->findChild<QLineEdit *>(QStringLiteral("titleEdit"))->setText(title);
        // accept() is called as the form's own button would call it. The refusal opens its warning
        // from within this call, which uses up the next queued answer, the Ok below.
        request.dialog->accept();
        // Refused, the form stays open with what was typed.
        QVERIFY(request.dialog->isVisible() || request.dialog->result() != QDialog::Accepted);
        QCOMPARE(request.dialog->findChild<QLineEdit *>(QStringLiteral("titleEdit"))->text(), title);
    });
    // Queued after the form's action because the warning comes second; in the other order the Ok
    // would be spent on the form.
    prompts->press(QMessageBox::Ok);
    click(page, "addBookButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Library Desk"));
    QCOMPARE(prompts->last().text, message);
    // The message alone would not show that the refusal came before the write, so the table has to
    // be empty as well.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), 0);
}

void TestLibraryPage::addBookSavesOrRefusesAHeldIsbn()
{
    // Only queues the answer for the next form; nothing is typed until the button is clicked. The
    // texts are copied into the inner lambda because this call has returned by then.
    const auto fill = [this](const QString &isbn, const QString &title, int copies) {
        prompts->act([=](const PromptRequest &request) {
            QDialog *dialog = request.dialog;
            // A new form starts at one copy, the second time too: the 4 set for the first book
            // must not carry over.
            QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("copiesSpin"))->value(), 1);
            dialog->findChild<QLineEdit *>(QStringLiteral("isbnEdit"))->setText(isbn);
            dialog->findChild<QLineEdit *>(QStringLiteral("titleEdit"))->setText(title);
            dialog->findChild<QLineEdit *>(QStringLiteral("authorEdit"))->setText(QStringLiteral(" KLB "));
            dialog->findChild<QLineEdit *>(QStringLiteral("categoryEdit"))
                ->setText(QStringLiteral("Science"));
            dialog->findChild<QSpinBox *>(QStringLiteral("copiesSpin"))->setValue(copies);
            dialog->accept();
        });
    };
    LibraryPage page;
    auto *books = child<QTableView>(page, "bookTable");
    // The blanks around ISBN, title and author must be gone in the table. An ISBN kept with its
    // blanks would be another key, and the second add below would not meet it.
    fill(QStringLiteral(" 978-9966-01-200-1 "), QStringLiteral(" Biology Form 2 "), 4);
    click(page, "addBookButton");
    QCOMPARE(deskColumn(books, 0), QStringList{QStringLiteral("978-9966-01-200-1")});
    QCOMPARE(deskColumn(books, 1), QStringList{QStringLiteral("Biology Form 2")});
    QCOMPARE(deskColumn(books, 2), QStringList{QStringLiteral("KLB")});
    QCOMPARE(deskColumn(books, 4), QStringList{QStringLiteral("4 / 4")});

    // The same ISBN again is another book's: an add never rewrites it, and
    // says which title and how many copies hold it.
    const int book = scalarOf(QStringLiteral("SELECT id FROM library_books")).toInt();
    // Lending one copy makes available and total differ (3 of 4), so the message has to name both,
    // and an overwrite would show as a reset count.
    QVERIFY(DatabaseManager::instance().issueBook(book, m_learner, QStringLiteral("2026-03-28")));
    // Title and number of copies both differ from the stored book, so any part of it being
    // rewritten would show up in the checks below.
    fill(QStringLiteral("978-9966-01-200-1"), QStringLiteral("Biology Form Two"), 6);
    prompts->press(QMessageBox::Ok);
    click(page, "addBookButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "The ISBN 978-9966-01-200-1 is already catalogued as \u201cBiology Form 2\u201d (3 of 4 "
            "copies available). Nothing was saved: enter this book's own ISBN."));
    QCOMPARE(deskColumn(books, 1), QStringList{QStringLiteral("Biology Form 2")});
    // Total comes first here, the reverse of the table's column: 4 copies owned, 3 on the shelf
    // after the loan.
    QCOMPARE(scalarOf(QStringLiteral("SELECT total_copies || ' / ' || available_copies FROM library_books"))
                 .toString(),
        QStringLiteral("4 / 3"));

    // A cancelled form leaves the catalogue as it was and raises no message; a warning would be an
    // unexpected prompt and fail cleanup().
    prompts->cancel();
    click(page, "addBookButton");
    QCOMPARE(deskRows(books), 1);
}

// Delete Book removed the title's loans, open ones too, and Amina's own
// delete was then no longer refused for the book she still had.
void TestLibraryPage::deleteRefusedWhileLoansStandNamingTheBorrower()
{
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    QVERIFY(DatabaseManager::instance().issueBook(atlas, m_learner, QStringLiteral("2026-03-28")));
    LibraryPage page;
    auto *books = child<QTableView>(page, "bookTable");
    auto *loans = child<QTableView>(page, "loanTable");

    // Nothing chosen, nothing to delete.
    QVERIFY(!buttonEnabled(page, "deleteBookButton"));

    books->selectRow(0);
    QVERIFY(buttonEnabled(page, "deleteBookButton"));
    // A single Ok is queued: the refusal comes at once, without first asking whether to delete.
    prompts->press(QMessageBox::Ok);
    click(page, "deleteBookButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Delete Book"));
    // The text names the loan, its borrower and its state, so the librarian knows which book to
    // get back before trying again.
    QCOMPARE(prompts->last().text,
        QStringLiteral("Book Atlas (ISBN 978-1) cannot be deleted: 1 library loan (Atlas to Amina Hassan "
                       "(ADM-0001), still out) stands on it. Nothing was deleted."));
    QCOMPARE(deskRows(books), 1);
    QCOMPARE(deskRows(loans), 1);

    // A title with nothing on it is asked about and removed, by its name.
    const int spare = addBook(QStringLiteral("978-2"), QStringLiteral("Spare Atlas"), 1, 1);
    // The book was written behind the page's back, so the table has to be read again before its
    // row can be chosen.
    page.refresh();
    // Row 1 because the order is by title: Atlas, then Spare Atlas.
    books->selectRow(1);
    // The No goes first, to prove that nothing is removed before the answer; the same row is still
    // chosen for the Yes that follows.
    prompts->press(QMessageBox::No);
    click(page, "deleteBookButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Delete Book"));
    QCOMPARE(prompts->last().text, QStringLiteral("Remove 'Spare Atlas' from the library catalog?"));
    QCOMPARE(deskRows(books), 2);
    prompts->press(QMessageBox::Yes);
    click(page, "deleteBookButton");
    QCOMPARE(deskRows(books), 1);
    QCOMPARE(deskRows(loans), 1);
    // The row count alone could hide that the wrong title went, so the deleted book is looked up
    // by its id.
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM library_books WHERE id = ?"), {spare}).toInt(),
        0);
    // The audit entry states that nothing else was deleted, in line with the loan table still
    // holding its one row.
    QCOMPARE(lastAuditEntry().second,
        QStringLiteral("Deleted book Spare Atlas (ISBN 978-2); nothing else went with it"));
}

void TestLibraryPage::issueLendsACopyOrReportsNone()
{
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    // One copy owned and none available: the title is still offered in the form, and the refusal
    // has to come when it is accepted.
    addBook(QStringLiteral("978-2"), QStringLiteral("Bible Stories"), 1, 0);
    LibraryPage page;
    auto *loans = child<QTableView>(page, "loanTable");
    // One script for both outcomes: refused tells whether accept() may close the form. The checks
    // after it hold either way, since the choices stay readable in a closed form too.
    const auto issue = [this](const QString &bookItem, bool refused) {
        prompts->act([=](const PromptRequest &request) {
            QDialog *dialog = request.dialog;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Issue Library Book to Learner"));
            auto *books = dialog->findChild<QComboBox *>(QStringLiteral("bookCombo"));
            // Read each time the form opens. The refused attempt comes first and takes no copy, so
            // Atlas still shows 2 available on the second opening.
            QCOMPARE(books->itemText(0), QStringLiteral("Atlas (2 avail)"));
            QCOMPARE(books->itemText(1), QStringLiteral("Bible Stories (0 avail)"));
            books->setCurrentText(bookItem);
            auto *learner = dialog->findChild<LearnerPickerBox *>(QStringLiteral("learnerCombo"));
            // Nobody stands ready: the librarian picks the borrower.
            QCOMPARE(learner->chosenLearnerId(), 0);
            learner->setCurrentText(QStringLiteral("Amina Hassan (ADM-0001)"));
            // The form offers a due date 14 days after today: 14 March gives 28 March.
            QCOMPARE(
                dialog->findChild<QDateEdit *>(QStringLiteral("dueDateEdit"))->date(), QDate(2026, 3, 28));
            dialog->accept();
            // A refused loan leaves the form open with its choices.
            QCOMPARE(dialog->result() == QDialog::Accepted, !refused);
            QCOMPARE(books->currentText(), bookItem);
            QCOMPARE(learner->chosenLearnerId(), m_learner);
        });
    };
    // Two prompts are scripted for a refusal, the form and its warning; the successful loan below
    // scripts just the form, so any message there would fail the test.
    issue(QStringLiteral("Bible Stories (0 avail)"), true);
    prompts->press(QMessageBox::Ok);
    click(page, "issueBookButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().text, QStringLiteral("No available copies remaining for this book."));
    QCOMPARE(deskRows(loans), 0);

    issue(QStringLiteral("Atlas (2 avail)"), false);
    click(page, "issueBookButton");
    // The loan and the shelf count are written together: 2 copies become 1, and the page shows
    // both changes without a call to refresh().
    QCOMPARE(copiesOf(atlas), 1);
    QCOMPARE(deskColumn(loans, 3), QStringList{QStringLiteral("28 Mar 2026")});
    QCOMPARE(deskColumn(loans, 4), QStringList{QStringLiteral("Borrowed")});
    QCOMPARE(deskColumn(child<QTableView>(page, "bookTable"), 4), QStringList({"1 / 2", "0 / 1"}));
}

// Three kinds of text that name nobody: none at all, a part that fits real learners, and a full
// name with a number nobody has. The first has a message of its own; the other two quote what was
// typed.
void TestLibraryPage::issueRefusesTextThatNamesNobody_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing typed") << ""
                                   << "Choose the learner who borrows the book.";
    QTest::newRow("part of a name") << "Amina"
                                    << "No learner is called \u201cAmina\u201d. Pick one from the list.";
    QTest::newRow("unknown learner") << "Brian Otieno (ADM-9999)"
                                     << "No learner is called \u201cBrian Otieno (ADM-9999)\u201d. Pick one "
                                        "from the list.";
}

// The learner box used to lend the book to whoever stood first in the list
// of thousands; text that names nobody must lend nothing.
void TestLibraryPage::issueRefusesTextThatNamesNobody()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // A second Amina makes the typed "Amina" fit two learners, so taking the first match would be
    // a guess between them.
    insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Amina Otieno"));
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    LibraryPage page;
    prompts->act([=](const PromptRequest &request) {
        auto *learner = request.dialog->findChild<LearnerPickerBox *>(QStringLiteral("learnerCombo"));
        // The learner from init() and the one added here: both are offered, so the refusal does
        // not come from an empty list.
        QCOMPARE(learner->count(), 2);
        learner->setEditText(typed);
        request.dialog->accept();
        QVERIFY(request.dialog->result() != QDialog::Accepted);
        // The typed text stays as it was, so it can be corrected and is not swapped for a learner
        // nobody picked.
        QCOMPARE(learner->currentText(), typed);
    });
    prompts->press(QMessageBox::Ok);
    click(page, "issueBookButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().text, message);
    // No loan row and no copy taken: a refusal that came between the two writes would show in one
    // of these counts.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 0);
    QCOMPARE(copiesOf(atlas), 2);
}

void TestLibraryPage::issueRefusesADueDateBeforeToday()
{
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    LibraryPage page;
    // Book and learner are valid here, so the due date is the only reason left to refuse.
    prompts->act([](const PromptRequest &request) {
        request.dialog->findChild<LearnerPickerBox *>(QStringLiteral("learnerCombo"))
            ->setCurrentText(QStringLiteral("Amina Hassan (ADM-0001)"));
        auto *due = request.dialog->findChild<QDateEdit *>(QStringLiteral("dueDateEdit"));
        // Four days before today. The form takes the date without moving it, and the check comes
        // on accept, with a message that names both days.
        due->setDate(QDate(2026, 3, 10));
        request.dialog->accept();
        QVERIFY(request.dialog->result() != QDialog::Accepted);
        QCOMPARE(due->date(), QDate(2026, 3, 10));
    });
    prompts->press(QMessageBox::Ok);
    click(page, "issueBookButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "The due date (10 Mar 2026) is before the borrow date (14 Mar 2026). Choose a due date "
            "from 14 Mar 2026 on."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 0);
    QCOMPARE(copiesOf(atlas), 2);
}

// An empty table says what it holds and how to add the first row; the note
// goes once a row comes.
void TestLibraryPage::emptyTablesSayHowToFillThem()
{
    LibraryPage page;
    page.resize(1200, 600);
    // isVisible() is false for every child of a page that is not shown, so without this call the
    // checks on the hints would say nothing.
    page.show();
    auto *bookHint = child<QLabel>(page, "bookTableEmptyHint");
    auto *loanHint = child<QLabel>(page, "loanTableEmptyHint");
    QVERIFY(bookHint->isVisible());
    QVERIFY(loanHint->isVisible());
    // The hints name the buttons by their captions, so a caption that is changed has to be changed
    // in the hint as well.
    QVERIFY(bookHint->text().contains(QStringLiteral("+ Add Book Title")));
    QVERIFY(loanHint->text().contains(QStringLiteral("Issue Book to Learner")));
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    page.refresh();
    // Each hint follows its own table: a book hides the first one, while the second stays until
    // there is a loan.
    QVERIFY(!bookHint->isVisible());
    QVERIFY(loanHint->isVisible());
    QVERIFY(DatabaseManager::instance().issueBook(atlas, m_learner, QStringLiteral("2026-03-28")));
    page.refresh();
    QVERIFY(!loanHint->isVisible());
}

// Headings and counts used to be cut ("UTHOR / PUBLISHE", "18 /"): each
// column but the title is at least as wide as its heading and its values.
void TestLibraryPage::columnsShowTheirHeadingsAndCounts()
{
    // Three digits on both sides make "118 / 120", a longer value than the small counts of the
    // other tests.
    addBook(
        QStringLiteral("978-9966-01-200-1"), QStringLiteral("Agriculture Grade 4 Learner's Book"), 120, 118);
    LibraryPage page;
    page.resize(1000, 560);
    page.show();
    for (const char *name : {"bookTable", "loanTable"}) {
        auto *table = child<QTableView>(page, name);
        QHeaderView *header = table->horizontalHeader();
        for (int column : {0, 2, 3, 4}) {
            // sectionSizeHint() is the width the header needs for the heading itself. Column 1 is
            // left out because the title takes whatever room the others leave.
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                qPrintable(QStringLiteral("%1 column %2").arg(QLatin1String(name)).arg(column)));
        }
    }
    auto *books = child<QTableView>(page, "bookTable");
    const QString copies = books->model()->index(0, 4).data().toString();
    QCOMPARE(copies, QStringLiteral("118 / 120"));
    // The heading's width says nothing about the values below it, so the longest count is measured
    // in the table's own font.
    QVERIFY(
        books->horizontalHeader()->sectionSize(4) > QFontMetrics(books->font()).horizontalAdvance(copies));
}

// Returning used to close the newest loan when none was chosen, putting a
// copy back on the shelf that was still out.
void TestLibraryPage::returnNeedsASelectedLoanThatIsOut()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    // Both copies go out to the same learner, so only the id tells the loans apart, and a return
    // that picked by book or by learner could close the wrong one.
    QVERIFY(db.issueBook(atlas, m_learner, QStringLiteral("2026-03-28")));
    QVERIFY(db.issueBook(atlas, m_learner, QStringLiteral("2026-03-29")));
    const int older = scalarOf(QStringLiteral("SELECT MIN(id) FROM book_loans")).toInt();
    const int newer = scalarOf(QStringLiteral("SELECT MAX(id) FROM book_loans")).toInt();
    // The older loan is returned before the page is built. With the newest first, row 0 is the
    // open loan and row 1 the returned one.
    QVERIFY(db.returnBook(older));
    LibraryPage page;
    auto *loans = child<QTableView>(page, "loanTable");
    QCOMPARE(deskColumn(loans, 4), QStringList({"Borrowed", "Returned"}));

    // Nothing chosen, or a loan already back: nothing to take back.
    QVERIFY(!buttonEnabled(page, "returnLoanButton"));
    // Choosing a row is not enough: the button also depends on that loan's status and stays off
    // for one already returned.
    loans->selectRow(1);
    QVERIFY(!buttonEnabled(page, "returnLoanButton"));
    QCOMPARE(loanStatus(newer), QStringLiteral("Borrowed"));

    loans->selectRow(0);
    QVERIFY(buttonEnabled(page, "returnLoanButton"));
    // The return is asked, naming the book and the learner; No takes
    // nothing back.
    prompts->press(QMessageBox::No);
    click(page, "returnLoanButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Return Book"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("\"Atlas\"")), qPrintable(prompts->last().text));
    QCOMPARE(loanStatus(newer), QStringLiteral("Borrowed"));
    // The No also keeps the choice, so the next click asks about the same loan without selecting
    // it again.
    QCOMPARE(chosenDeskRow(loans), 0);
    prompts->press(QMessageBox::Yes);
    click(page, "returnLoanButton");
    QCOMPARE(loanStatus(newer), QStringLiteral("Returned"));
    // The loan returned stays the chosen one, its status changed.
    QCOMPARE(chosenDeskRow(loans), 0);
    // 2 copies, less 2 lent, plus 1 returned before the page and 1 through it, make 2 again. A
    // return counted twice would give 3.
    QCOMPARE(copiesOf(atlas), 2);
    QCOMPARE(deskColumn(loans, 4), QStringList({"Returned", "Returned"}));
    QCOMPARE(loans->model()->index(0, 4).data(Qt::ForegroundRole).value<QColor>(),
        QColor(QStringLiteral("#059669")));
    // The last loan back, the table's choice offers no second return.
    QVERIFY(!buttonEnabled(page, "returnLoanButton"));
}

// A new loan comes first after a reload: the chosen loan keeps its choice,
// not its old row number.
void TestLibraryPage::selectionFollowsItsLoanAcrossAReload()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 3, 3);
    QVERIFY(db.issueBook(atlas, m_learner, QStringLiteral("2026-03-28")));
    // Only one loan stands at this point, so the query needs no condition. The second loan has to
    // come after it.
    const int chosen = scalarOf(QStringLiteral("SELECT id FROM book_loans")).toInt();
    LibraryPage page;
    auto *loans = child<QTableView>(page, "loanTable");
    loans->selectRow(0);
    // Written past the page, so the table and the choice still show the old state until refresh()
    // runs.
    QVERIFY(db.issueBook(atlas, m_learner, QStringLiteral("2026-03-30")));
    page.refresh();
    // The new loan has taken row 0 and pushed the chosen one to row 1. A choice kept by row number
    // would now rest on the other loan, and the return below would close that one.
    QCOMPARE(chosenDeskRow(loans), 1);
    prompts->press(QMessageBox::Yes);
    click(page, "returnLoanButton");
    QCOMPARE(loanStatus(chosen), QStringLiteral("Returned"));
    // One loan has to stay open: this catches a return that closes both, which the status of the
    // chosen one alone would not show.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans WHERE status = 'Borrowed'")).toInt(), 1);
}

void TestLibraryPage::scannedBookIsSelected()
{
    addBook(QStringLiteral("978-9966-00001"), QStringLiteral("Atlas"), 1, 1);
    addBook(QStringLiteral("978-9966-00002"), QStringLiteral("Biology"), 1, 1);
    LibraryPage page;
    auto *books = child<QTableView>(page, "bookTable");
    // Hidden, the page leaves the catalogue as it is.
    BarcodeScannerService::instance()->dispatchPayload(QStringLiteral("978-9966-00002"), false);
    QCOMPARE(chosenDeskRow(books), -1);
    page.show();
    BarcodeScannerService::instance()->dispatchPayload(QStringLiteral("978-9966-00002"), false);
    // The ISBNs differ only in the last digit, so the whole code has to match; by title, Biology
    // is row 1.
    QCOMPARE(chosenDeskRow(books), 1);
    // A scan chooses the book and no more: it must not lend it by itself.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), 0);
}

// A reload reads again only the books and loans written since the last
// (a phone's loan stormed the desk with a read of every loan); whatever was
// written, by whatever road, it shows what a page that reads everything
// shows. A write to a table the desk does not show reads nothing.
void TestLibraryPage::reloadShowsWhatAWholeReadShows_data()
{
    // The writes are stored as functions because this runs before init(), when the row's database
    // is not there yet. They therefore use literal ids, which the test pins down when it adds its
    // rows. readsNothing tells whether the reload may do without any read.
    QTest::addColumn<std::function<bool()>>("write");
    QTest::addColumn<bool>("readsNothing");
    const auto sql = [](const QString &statement) {
        return std::function<bool()>([statement] { return execSql(statement); });
    };
    QTest::newRow("a loan issued") << std::function<bool()>([] {
        return DatabaseManager::instance().issueBook(1, 1, QStringLiteral("2026-03-20"));
    }) << false;
    // Loan 2 is Zebra Tales, lent to Brian Otieno: the return changes a loan row and a book's
    // count, so both tables have to follow.
    QTest::newRow("a loan returned") << std::function<bool()>([] {
        return DatabaseManager::instance().returnBook(2);
    }) << false;
    // No book or loan row is written here, but loan 1 shows this learner's name, so the loan table
    // has to notice a write to students.
    QTest::newRow("a learner renamed")
        << sql(QStringLiteral("UPDATE students SET full_name = 'Amina Wanjiru' WHERE id = 1")) << false;
    // The new title also moves the row: book 3 stood after Atlas as Maths Grade 7 and now comes
    // before it, so updating the cell in place is not enough.
    QTest::newRow("a book retitled") << sql(
        QStringLiteral("UPDATE library_books SET title = 'Aardvark Days' WHERE id = 3"))
                                     << false;
    // Middle Road belongs between Maths Grade 7 and Quiet, so a new row added at the end would be
    // in the wrong place.
    QTest::newRow("a book added") << sql(QStringLiteral(
        "INSERT INTO library_books (isbn, title, author, category, total_copies, available_copies) "
        "VALUES ('978-9', 'Middle Road', 'KLB', 'Science', 1, 1)"))
                                  << false;
    QTest::newRow("a loan removed") << sql(QStringLiteral("DELETE FROM book_loans WHERE id = 1")) << false;
    // SQLite reports no row a REPLACE deletes: the counts show it.
    QTest::newRow("a book replaced through its ISBN")
        << sql(QStringLiteral("INSERT OR REPLACE INTO library_books (isbn, title, author, category, "
                              "total_copies, available_copies) "
                              "VALUES ('978-4', 'Quiet Book', 'KLB', 'Science', 1, 1)"))
        << false;
    // An update reports a row by its new rowid alone: the count shows it.
    QTest::newRow("a loan's id changed")
        << sql(QStringLiteral("UPDATE book_loans SET id = 99 WHERE id = 1")) << false;
    // The recursion counts from 1 to 600 and inserts one loan for each number, so a single
    // statement brings in far more loans than the reload can add row by row.
    QTest::newRow("more loans than are kept") << sql(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO book_loans (book_id, student_id, borrow_date, due_date) "
                       "SELECT 3, 1, '2026-03-14', '2026-03-28' FROM n")
            .arg(600)) << false;
    // No row is written at all. From 14 March to 2 April the loans due on 16 and 28 March pass
    // their dates and turn Overdue, so the reload has to watch the day as well as the tables.
    QTest::newRow("the day turned") << std::function<bool()>([] {
        Clock::setFixed(QDateTime(QDate(2026, 4, 2), QTime(8, 0)));
        return true;
    }) << false;
    // The only row that expects no read: neither desk table shows anything from staff.
    QTest::newRow("a table the desk does not show")
        << sql(QStringLiteral("UPDATE staff SET full_name = full_name")) << true;
}

void TestLibraryPage::reloadShowsWhatAWholeReadShows()
{
    QFETCH(std::function<bool()>, write);
    QFETCH(bool, readsNothing);
    DatabaseManager &db = DatabaseManager::instance();
    // The ids are compared because the data rows name them as literals. Brian has to be learner 2,
    // the books 1 to 4 and, in the order of issue below, the loans 1 to 3.
    QCOMPARE(insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Brian Otieno")), 2);
    QCOMPARE(addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 3, 3), 1);
    QCOMPARE(addBook(QStringLiteral("978-2"), QStringLiteral("Zebra Tales"), 3, 3), 2);
    QCOMPARE(addBook(QStringLiteral("978-3"), QStringLiteral("Maths Grade 7"), 9999, 9999), 3);
    QCOMPARE(addBook(QStringLiteral("978-4"), QStringLiteral("Quiet"), 1, 1), 4);
    QVERIFY(db.issueBook(1, 1, QStringLiteral("2026-03-16")));
    QVERIFY(db.issueBook(2, 2, QStringLiteral("2026-03-28")));
    QVERIFY(db.issueBook(3, 2, QStringLiteral("2026-03-28")));
    LibraryPage page;
    // The write has to come after the page has read its tables, or the reload would have nothing
    // to catch up with.
    QVERIFY(write());
    QSet<QString> reads;
    {
        // The capture lives only in this block, so reads holds what refresh() read and not what
        // the second page reads when it is built.
        const TableActivity::Capture capture(TableActivity::instance(), &reads);
        page.refresh();
    }
    QCOMPARE(reads.isEmpty(), readsNothing);
    // A page built now has nothing kept from before and reads everything, so it serves as the
    // expected result; no list of texts has to be written for each row.
    const LibraryPage whole;
    QCOMPARE(deskTexts(page), deskTexts(whole));
}

// main() only needs the class declaration, so it can stand before the last method bodies.
QTEST_MAIN(TestLibraryPage)
void TestLibraryPage::issueDialogChoosesTheSelectedBook()
{
    addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    addBook(QStringLiteral("978-2"), QStringLiteral("Bible Stories"), 1, 1);
    LibraryPage page;
    // Row 1 on purpose: the form would open on row 0, Atlas, if it ignored the choice in the
    // table.
    child<QTableView>(page, "bookTable")->selectRow(1);
    QString offered;
    // Captured by reference because the text has to come out of the lambda; that works since the
    // lambda runs inside the click, while offered still exists.
    prompts->act([&](const PromptRequest &request) {
        offered = request.dialog->findChild<QComboBox *>(QStringLiteral("bookCombo"))->currentText();
    });
    click(page, "issueBookButton");
    QCOMPARE(offered, QStringLiteral("Bible Stories (1 avail)"));
}

// The rows give the stored status and the text shown for it, as Overdue is worked out from the due
// date when the table is read and is not stored here.
void TestLibraryPage::loansPastTheirDueDateReadOverdue_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("colour");
    // Today is 14 Mar 2026.
    QTest::newRow("due yesterday") << "2026-03-13"
                                   << "Borrowed"
                                   << "Overdue"
                                   << "#dc2626";
    // The edge of the rule: a book may come back on its due date, so the loan turns Overdue only
    // on the day after.
    QTest::newRow("due today") << "2026-03-14"
                               << "Borrowed"
                               << "Borrowed"
                               << "#d97706";
    // The due date is long past, but the status Returned goes before it: a loan that came back
    // late does not read Overdue.
    QTest::newRow("returned late") << "2026-03-01"
                                   << "Returned"
                                   << "Returned"
                                   << "#059669";
}

void TestLibraryPage::loansPastTheirDueDateReadOverdue()
{
    QFETCH(QString, due);
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QFETCH(QString, colour);
    const int atlas = addBook(QStringLiteral("978-1"), QStringLiteral("Atlas"), 2, 2);
    // Written as SQL because the loan has to lie in the past: borrowed on 20 February and, in one
    // row, already returned.
    execOrFail(
        QStringLiteral("INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, return_date, "
                       "status) VALUES (?, ?, '2026-02-20', ?, '', ?)"),
        {atlas, m_learner, due, status});
    LibraryPage page;
    auto *loans = child<QTableView>(page, "loanTable");
    QCOMPARE(deskColumn(loans, 4), QStringList{shown});
    QCOMPARE(loans->model()->index(0, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(colour));
    // An overdue book is still out: it can be taken back.
    loans->selectRow(0);
    // The button goes by the stored status, so it is on for both Borrowed rows, the overdue one
    // too, and off for the returned one.
    QCOMPARE(buttonEnabled(page, "returnLoanButton"), status != QLatin1String("Returned"));
}

#include "tst_librarypage.moc"
