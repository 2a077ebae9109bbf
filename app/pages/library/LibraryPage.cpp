// The library desk: the catalogue and the loans, adding and deleting titles,
// lending a copy and taking it back.
#include "app/pages/library/LibraryPage.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EmptyTableHint.h"
#include "core/ui/FormCensus.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace orvanta {

namespace {
const FormCensus::Entry censusBookIssue("book issue", FormCensus::Kind::Creates);
} // namespace

namespace {
const FormCensus::Entry censusBookTitle("book title", FormCensus::Kind::Creates);
} // namespace

// The rows of one desk table as the page shows them: plain texts (a model
// never reads markup), the whole text as the tool tip of a cut cell, and an
// optional colour for the last column (the loan status). A row's texts are
// made when the view first asks for it: a desk of thousands of loans shows a
// screenful, and formatting every date of every loan up front was most of
// the page's wait.
class LibraryDeskModel : public QAbstractTableModel
{
public:
    struct Row
    {
        QStringList texts;
        QColor lastColumnColour;
        // The record's id: the row's key for the reload seam, so a loan
        // that turns "Overdue" or "Returned" stays the chosen loan.
        int id = 0;
    };
    using RowSource = std::function<Row(int)>;

    LibraryDeskModel(const QStringList &headers, QList<int> rightAligned, QObject *parent)
        : QAbstractTableModel(parent)
        , m_headers(headers)
        , m_rightAligned(std::move(rightAligned))
    { }

    // `source` makes row i of `count` rows; it is kept until the next call.
    void setRows(int count, RowSource source)
    {
        beginResetModel();
        m_count = count;
        m_source = std::move(source);
        m_made.clear();
        m_made.resize(count);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_count;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_count)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return row(index.row()).texts.value(index.column());
        case KeptChoice::KeyRole:
            return index.column() == 0 && row(index.row()).id > 0 ? QVariant(row(index.row()).id)
                                                                  : QVariant();
        case Qt::TextAlignmentRole:
            return m_rightAligned.contains(index.column()) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                           : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (index.column() == m_headers.size() - 1 && row(index.row()).lastColumnColour.isValid())
                return row(index.row()).lastColumnColour;
            return {};
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // A two-part heading ("Author / Publisher") takes two lines, so it
        // shows whole in a half-width pane.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString(m_headers.value(section)).replace(QStringLiteral(" / "), QStringLiteral(" /\n"));
        if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
            return m_headers.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const Row &row(int r) const
    {
        Row &made = m_made[r];
        // Every row has a text per column, so an empty one is not made yet.
        if (made.texts.isEmpty())
            made = m_source(r);
        return made;
    }

    QStringList m_headers;
    QList<int> m_rightAligned;
    int m_count = 0;
    RowSource m_source;
    mutable QList<Row> m_made;
};

namespace {

const char kDeskTitle[] = "Library Desk";

// The rows a column sized to its contents is measured by.
constexpr int kRowsMeasured = 60;

// A book's copies on the shelf against those it has, as its row shows them.
QString copiesText(const LibraryBookRecord &book)
{
    return QStringLiteral("%1 / %2").arg(
        displayNumber(book.availableCopies), displayNumber(book.totalCopies));
}

QString deskTitle()
{
    return QString::fromLatin1(kDeskTitle);
}

// Whole rows, read only, one line per row: a long text ends in an ellipsis
// and the tool tip shows it whole.
QTableView *deskTable(LibraryDeskModel *model, const char *objectName, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->setVisible(false);
    // Rows of one line: a fixed height spares measuring thousands of rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setMinimumSectionSize(60);
    table->horizontalHeader()->setStretchLastSection(false);
    // A column fitted to its contents reads the rows on screen and a few
    // screenfuls more, not a thousand of the desk's loans at each reload.
    table->horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);
    return table;
}

// Sizes the columns once: each at least as wide as its heading and its
// widest usual value, the title column taking what is left. Sizing to the
// contents of a shown table would measure every one of thousands of rows.
void sizeDeskColumns(QTableView *table, const QStringList &samples)
{
    QHeaderView *columns = table->horizontalHeader();
    const QFontMetrics cells(table->font());
    for (int c = 0; c < columns->count(); ++c) {
        if (c == 1) {
            columns->setSectionResizeMode(c, QHeaderView::Stretch);
            continue;
        }
        columns->setSectionResizeMode(c, QHeaderView::Interactive);
        const int heading = columns->sectionSizeHint(c);
        const int value = cells.horizontalAdvance(samples.value(c)) + 16;
        columns->resizeSection(c, qMax(heading, value));
    }
}

QLineEdit *dialogEdit(const char *objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QDialogButtonBox *dialogButtons(QDialogButtonBox::StandardButtons buttons, QDialog *dialog)
{
    auto *box = new QDialogButtonBox(buttons, dialog);
    box->setObjectName(QStringLiteral("dialogButtons"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// A usual title, as long as many a class reader's: side by side, each table
// keeps this room for its titles, or "Agriculture Learner's Book Grade 7"
// and "... Grade 8" both read "Agriculture Le…".
const char kUsualTitle[] = "Integrated Science Learner's Book Grade 9";

// The width a table needs for its columns, the title's at a usual title's.
int tableWidthWithUsualTitle(const QTableView *table)
{
    const QHeaderView *columns = table->horizontalHeader();
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < columns->count(); ++c) {
        width += c == 1 ? QFontMetrics(table->font()).horizontalAdvance(QLatin1String(kUsualTitle)) + 16
                        : columns->sectionSize(c);
    }
    return width;
}

} // namespace

LibraryPage::LibraryPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LibraryPage"));
    // The main window's header names the page; the page's room goes to the
    // catalogue and the loans.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(8);

    QPushButton *addButton
        = AppTheme::lookButton(QStringLiteral("+ Add Book Title"), "addBookButton", nullptr, this);
    deleteButton
        = AppTheme::lookButton(QStringLiteral("Delete Book"), "deleteBookButton", "SecondaryButton", this);
    QPushButton *issueButton = AppTheme::lookButton(
        QStringLiteral("Issue Book to Learner"), "issueBookButton", "SuccessButton", this);
    returnButton = AppTheme::lookButton(
        QStringLiteral("Return Selected Loan"), "returnLoanButton", "GoldButton", this);
    connect(addButton, &QPushButton::clicked, this, &LibraryPage::onAddBook);
    connect(deleteButton, &QPushButton::clicked, this, &LibraryPage::onDeleteSelectedBook);
    connect(issueButton, &QPushButton::clicked, this, &LibraryPage::onIssueBook);
    connect(returnButton, &QPushButton::clicked, this, &LibraryPage::onReturnSelectedLoan);
    layout->addWidget(
        AppTheme::createFlowRow({addButton, deleteButton, issueButton, returnButton}, this, 8, 8), 0);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("librarySplitter"));
    bookModel = new LibraryDeskModel(
        {QStringLiteral("ISBN"), QStringLiteral("Book Title"), QStringLiteral("Author / Publisher"),
            QStringLiteral("Category"), QStringLiteral("Available / Total")},
        {4}, this);
    loanModel = new LibraryDeskModel(
        {QStringLiteral("Learner"), QStringLiteral("Book Title"), QStringLiteral("Borrowed"),
            QStringLiteral("Due Date"), QStringLiteral("Status")},
        {}, this);
    bookTable = deskTable(bookModel, "bookTable", splitter);
    loanTable = deskTable(loanModel, "loanTable", splitter);
    attachEmptyTableHint(bookTable,
        QStringLiteral("No books in the catalogue yet. Add one with \u201c+ Add Book Title\u201d."),
        QStringLiteral("bookTableEmptyHint"));
    attachEmptyTableHint(loanTable,
        QStringLiteral("No books on loan yet. Lend one with \u201cIssue Book to Learner\u201d."),
        QStringLiteral("loanTableEmptyHint"));
    connect(bookTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &LibraryPage::updateActions);
    connect(loanTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &LibraryPage::updateActions);
    splitter->addWidget(bookTable);
    splitter->addWidget(loanTable);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({540, 540});
    layout->addWidget(splitter, 1);

    // A book scanned at the desk is looked up in the catalogue for the
    // librarian; the scan changes no record.
    connect(BarcodeScannerService::instance(), &BarcodeScannerService::libraryBookScanned, this,
        [this](const LibraryBookRecord &book, const QString &) {
            if (isVisible())
                selectScannedBook(book);
        });

    refresh();
}

void LibraryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!splitter)
        return;
    const Qt::Orientation wanted = width() >= m_wideMinimum ? Qt::Horizontal : Qt::Vertical;
    // Within one orientation the sizes the user dragged stay.
    if (splitter->orientation() == wanted)
        return;
    splitter->setOrientation(wanted);
    splitter->setSizes(wanted == Qt::Horizontal ? QList<int>{540, 540} : QList<int>{280, 240});
}

int LibraryPage::chosenRow(QTableView *table) const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void LibraryPage::updateActions()
{
    const int book = chosenRow(bookTable);
    deleteButton->setEnabled(book >= 0 && book < currentBooks.size());
    // Only a loan whose book is still out can be taken back.
    const int loan = chosenRow(loanTable);
    returnButton->setEnabled(
        loan >= 0 && loan < currentLoans.size() && currentLoans.at(loan).status != QLatin1String("Returned"));
}

namespace {

const QString kBooksTable = QStringLiteral("library_books");
const QString kLoansTable = QStringLiteral("book_loans");
const QString kLearnersTable = QStringLiteral("students");
// Past this many rows written between two reloads the desk is read whole.
constexpr qsizetype kMostRowsWritten = 500;

} // namespace

void LibraryPage::readWhole()
{
    DatabaseManager &db = DatabaseManager::instance();
    TableActivity &activity = TableActivity::instance();
    // From before the read: a row written while it reads is read again by
    // the next reload.
    m_writtenRows = std::make_unique<TableActivity::RowLog>(
        activity, QStringList{kBooksTable, kLoansTable, kLearnersTable}, kMostRowsWritten);
    m_readMark = activity.now();
    m_readDay = Clock::today();
    m_reads.clear();
    {
        const TableActivity::Capture capture(activity, &m_reads);
        currentBooks = db.libraryBooks(QString());
        currentLoans = db.bookLoans(false);
    }
    m_loansWhole = db.bookLoanCount() == currentLoans.size();
}

bool LibraryPage::readWritten()
{
    // Whether a loan is overdue follows the day it is read on.
    if (!m_writtenRows || m_readDay != Clock::today())
        return false;
    TableActivity &activity = TableActivity::instance();
    QSet<QString> others = m_reads;
    others.remove(kBooksTable);
    others.remove(kLoansTable);
    others.remove(kLearnersTable);
    if (activity.writtenSince(others, m_readMark))
        return false;
    const std::optional<QHash<QString, TableActivity::RowLog::Rows>> written = m_writtenRows->take();
    const TableActivity::Mark mark = activity.now();
    if (!written)
        return false;
    const auto rowsOf = [&written](const QString &table) {
        const TableActivity::RowLog::Rows rows = written->value(table);
        return rows.added + rows.changed;
    };
    const QSet<qint64> bookIds = rowsOf(kBooksTable);
    const QSet<qint64> loanIds = rowsOf(kLoansTable);
    const QSet<qint64> learnerIds = rowsOf(kLearnersTable);
    if (bookIds.isEmpty() && loanIds.isEmpty() && learnerIds.isEmpty()) {
        m_readMark = mark;
        return true;
    }
    DatabaseManager &db = DatabaseManager::instance();
    QList<LibraryBookRecord> books;
    QList<BookLoanRecord> loans;
    if (!db.libraryBooksAmong(bookIds, &books) || !db.bookLoansAmong(loanIds, learnerIds, bookIds, &loans))
        return false;

    // A book stands where it stood while its title stays (the catalogue is
    // by title); a book added, removed or retitled reads the catalogue whole.
    QHash<qint64, LibraryBookRecord> freshBooks;
    for (const LibraryBookRecord &book : std::as_const(books))
        freshBooks.insert(book.id, book);
    QList<LibraryBookRecord> keptBooks = currentBooks;
    qsizetype booksFound = 0;
    for (LibraryBookRecord &book : keptBooks) {
        if (!bookIds.contains(book.id))
            continue;
        const auto fresh = freshBooks.constFind(book.id);
        if (fresh == freshBooks.cend() || fresh->title != book.title)
            return false;
        book = *fresh;
        ++booksFound;
    }
    if (booksFound != freshBooks.size())
        return false;

    // The loans, newest first: those written, and those of a learner or a
    // book written (their names and titles), are put in again as read now.
    QSet<qint64> freshLoans;
    for (const BookLoanRecord &loan : std::as_const(loans))
        freshLoans.insert(loan.id);
    QList<BookLoanRecord> keptLoans;
    keptLoans.reserve(currentLoans.size() + loans.size());
    qsizetype next = 0;
    for (const BookLoanRecord &loan : std::as_const(currentLoans)) {
        if (loanIds.contains(loan.id) || freshLoans.contains(loan.id) || learnerIds.contains(loan.studentId)
            || bookIds.contains(loan.bookId))
            continue;
        while (next < loans.size() && loans.at(next).id > loan.id)
            keptLoans.append(loans.at(next++));
        keptLoans.append(loan);
    }
    while (next < loans.size())
        keptLoans.append(loans.at(next++));
    // What the rows named cannot tell (a row deleted by a REPLACE, a rowid
    // changed) shows in the counts: the whole is read again then.
    if (!m_loansWhole || db.bookLoanCount() != keptLoans.size() || db.libraryBookCount() != keptBooks.size())
        return false;
    currentBooks = keptBooks;
    currentLoans = keptLoans;
    m_readMark = mark;
    return true;
}

void LibraryPage::applyTheme()
{
    // The headings of the other theme are drawn in other fonts and
    // margins: the columns sized once by the old ones are sized again by
    // the new, the rows in hand kept.
    m_columnsSized = false;
    sizeColumns();
}

void LibraryPage::sizeColumns()
{
    int widestCopies = 0;
    for (const LibraryBookRecord &book : std::as_const(currentBooks))
        widestCopies = qMax(widestCopies, int(copiesText(book).size()));
    if (!m_columnsSized) {
        m_columnsSized = true;
        // Free texts (authors, categories, names) start at their heading's
        // width or a usual one and end in "…" with the whole text as tool
        // tip; ISBNs, dates, counts and statuses show whole.
        // A full ISBN-13 with its hyphens and a usual publisher's name: sized
        // to a short sample, both were cut while the title took half the pane.
        sizeDeskColumns(bookTable,
            {QStringLiteral("978-9966-000-00-0"), QString(), QStringLiteral("Kenya Literature Bureau"),
                QStringLiteral("Technical & Vocational"), QStringLiteral("000 / 000")});
        sizeDeskColumns(loanTable,
            {QStringLiteral("Firstname Middlename Surname (ADM-2026-000)"), QString(),
                displayDate(QDate(2026, 12, 30)), displayDate(QDate(2026, 12, 30)),
                QStringLiteral("Returned")});
        const QMargins margins = layout()->contentsMargins();
        m_wideMinimum = tableWidthWithUsualTitle(bookTable) + tableWidthWithUsualTitle(loanTable)
            + splitter->handleWidth() + margins.left() + margins.right();
    }
    // Wider counts than the usual ones still show whole.
    const int copiesWidth
        = QFontMetrics(bookTable->font()).horizontalAdvance(QString(widestCopies, QLatin1Char('0'))) + 16;
    if (bookTable->horizontalHeader()->sectionSize(4) < copiesWidth)
        bookTable->horizontalHeader()->resizeSection(4, copiesWidth);
}

void LibraryPage::refresh()
{
    // A reload moves rows (a new loan comes first): the choice follows its
    // record, never its old row number, so no action lands on another book.
    const int bookRow = chosenRow(bookTable);
    const int loanRow = chosenRow(loanTable);
    const int chosenBook = bookRow >= 0 && bookRow < currentBooks.size() ? currentBooks.at(bookRow).id : 0;
    const int chosenLoan = loanRow >= 0 && loanRow < currentLoans.size() ? currentLoans.at(loanRow).id : 0;

    if (!readWritten())
        readWhole();
    const QList<LibraryBookRecord> books = currentBooks;
    bookModel->setRows(int(books.size()), [books](int row) {
        const LibraryBookRecord &book = books.at(row);
        return LibraryDeskModel::Row{
            {book.isbn, book.title, book.author, book.category, copiesText(book)}, {}, book.id};
    });

    const QList<BookLoanRecord> loans = currentLoans;
    const QDate today = Clock::today();
    loanModel->setRows(int(loans.size()), [loans, today](int row) {
        static const QColor returned(QStringLiteral("#059669"));
        static const QColor out(QStringLiteral("#d97706"));
        static const QColor late(QStringLiteral("#dc2626"));
        const BookLoanRecord &loan = loans.at(row);
        const bool isReturned = loan.status == QLatin1String("Returned");
        // A book still out after its due date is what the librarian chases:
        // it reads so, whatever the stored status of the loan says.
        const QDate due = QDate::fromString(loan.dueDate, Qt::ISODate);
        const bool overdue = !isReturned && due.isValid() && due < today;
        return LibraryDeskModel::Row{{QStringLiteral("%1 (%2)").arg(loan.studentName, loan.admissionNo),
                                         loan.title, displayDate(loan.borrowDate), displayDate(loan.dueDate),
                                         overdue ? QStringLiteral("Overdue") : loan.status},
            isReturned    ? returned
                : overdue ? late
                          : out,
            loan.id};
    });

    sizeColumns();

    for (int row = 0; chosenBook > 0 && row < currentBooks.size(); ++row) {
        if (currentBooks.at(row).id == chosenBook)
            bookTable->selectRow(row);
    }
    for (int row = 0; chosenLoan > 0 && row < currentLoans.size(); ++row) {
        if (currentLoans.at(row).id == chosenLoan)
            loanTable->selectRow(row);
    }
    updateActions();
}

void LibraryPage::selectScannedBook(const LibraryBookRecord &book)
{
    for (int row = 0; row < currentBooks.size(); ++row) {
        if (currentBooks.at(row).id == book.id) {
            bookTable->selectRow(row);
            bookTable->scrollTo(bookModel->index(row, 0));
            return;
        }
    }
}

void LibraryPage::onAddBook()
{
    CheckedDialog dialog(censusBookTitle, this);
    dialog.setObjectName(QStringLiteral("addBookDialog"));
    dialog.setWindowTitle(QStringLiteral("Add Library Book"));
    AppTheme::fitToScreen(&dialog, 440, 290, 340, 240);
    auto *form = new QFormLayout(&dialog);
    QLineEdit *isbnEdit = dialogEdit("isbnEdit", QStringLiteral("e.g. 978-9966-01-200-1"), &dialog);
    QLineEdit *titleEdit = dialogEdit("titleEdit", QStringLiteral("Book title"), &dialog);
    QLineEdit *authorEdit = dialogEdit("authorEdit", QStringLiteral("Author or publisher"), &dialog);
    QLineEdit *categoryEdit
        = dialogEdit("categoryEdit", QStringLiteral("e.g. Science, Mathematics, Literature"), &dialog);
    auto *copiesSpin = new QSpinBox(&dialog);
    copiesSpin->setObjectName(QStringLiteral("copiesSpin"));
    copiesSpin->setRange(1, 500);
    copiesSpin->setValue(1);
    form->addRow(QStringLiteral("ISBN:"), isbnEdit);
    form->addRow(QStringLiteral("Title:"), titleEdit);
    form->addRow(QStringLiteral("Publisher / Author:"), authorEdit);
    form->addRow(QStringLiteral("Category:"), categoryEdit);
    form->addRow(QStringLiteral("Total Copies:"), copiesSpin);
    form->addRow(dialogButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog));
    // A refused book keeps the form open with what was typed.
    bool saved = false;
    QString error;
    dialog.check = [&] {
        if (titleEdit->text().trimmed().isEmpty()) {
            Prompt::warning(&dialog, deskTitle(), QStringLiteral("Please enter a book title."));
            titleEdit->setFocus();
            return false;
        }
        LibraryBookRecord book;
        book.isbn = isbnEdit->text().trimmed();
        book.title = titleEdit->text().trimmed();
        book.author = authorEdit->text().trimmed();
        book.category = categoryEdit->text().trimmed();
        book.totalCopies = copiesSpin->value();
        book.availableCopies = copiesSpin->value();
        // The store refuses a book without an ISBN (the catalogue's key), or
        // with one another book holds, and says why; the form stays open.
        saved = DatabaseManager::instance().addLibraryBook(book, &error);
        if (!saved) {
            Prompt::warning(&dialog, deskTitle(), error);
            return false;
        }
        return true;
    };
    Prompt::exec(&dialog);
    if (saved)
        refresh();
}

void LibraryPage::onDeleteSelectedBook()
{
    const int row = chosenRow(bookTable);
    if (row < 0 || row >= currentBooks.size()) {
        Prompt::information(this, deskTitle(), QStringLiteral("Select a book row to delete."));
        return;
    }
    const LibraryBookRecord book = currentBooks.at(row);
    // A title with loans, out or returned, keeps them: refused before the
    // question, naming the borrowers; the store asks again in its delete.
    QString refusal;
    QString error;
    if (!DatabaseManager::instance().recordDeleteRefusal(
            QStringLiteral("library_books"), book.id, &refusal, &error)) {
        Prompt::warning(this, deskTitle(), error);
        return;
    }
    if (!refusal.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Cannot Delete Book"), refusal);
        return;
    }
    if (Prompt::question(this, QStringLiteral("Delete Book"),
            QStringLiteral("Remove '%1' from the library catalog?").arg(book.title),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    const bool deleted = DatabaseManager::instance().deleteLibraryBook(book.id, &error);
    refresh();
    if (!deleted)
        Prompt::warning(this, deskTitle(), error);
}

void LibraryPage::onIssueBook()
{
    CheckedDialog dialog(censusBookIssue, this);
    dialog.setObjectName(QStringLiteral("issueBookDialog"));
    dialog.setWindowTitle(QStringLiteral("Issue Library Book to Learner"));
    AppTheme::fitToScreen(&dialog, 460, 240, 340, 200);
    auto *form = new QFormLayout(&dialog);
    auto *bookCombo = new QComboBox(&dialog);
    bookCombo->setObjectName(QStringLiteral("bookCombo"));
    for (const LibraryBookRecord &book : std::as_const(currentBooks))
        bookCombo->addItem(
            QStringLiteral("%1 (%2 avail)").arg(book.title, displayNumber(book.availableCopies)), book.id);
    // The book the librarian selected in the list (or scanned) is the one lent.
    const int selectedBook = chosenRow(bookTable);
    if (selectedBook >= 0 && selectedBook < currentBooks.size())
        bookCombo->setCurrentIndex(selectedBook);
    // A school has thousands of learners: the librarian types part of a name
    // or admission number, and nobody is chosen until one is picked.
    auto *learnerBox = new LearnerPickerBox(&dialog);
    learnerBox->setObjectName(QStringLiteral("learnerCombo"));
    learnerBox->setLearners(DatabaseManager::instance().students(QString(), QString(), QString()),
        [](const StudentRecord &learner) {
            return QStringLiteral("%1 (%2)").arg(learner.fullName, learner.admissionNo);
        });
    auto *dueEdit = new QDateEdit(Clock::today().addDays(14), &dialog);
    dueEdit->setObjectName(QStringLiteral("dueDateEdit"));
    dueEdit->setCalendarPopup(true);
    dueEdit->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    form->addRow(QStringLiteral("Book:"), bookCombo);
    form->addRow(QStringLiteral("Learner:"), learnerBox);
    form->addRow(QStringLiteral("Due Date:"), dueEdit);
    form->addRow(dialogButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog));

    // A refused loan keeps the form open with the book, learner and date
    // chosen, so the librarian mends one field instead of starting again.
    bool issued = false;
    dialog.check = [&] {
        const int learnerId = learnerBox->storedLearnerOrSay(&dialog, deskTitle(),
            learnerBox->currentText().trimmed().isEmpty()
                ? QStringLiteral("Choose the learner who borrows the book.")
                : QStringLiteral("No learner is called \u201c%1\u201d. Pick one from the list.")
                      .arg(learnerBox->currentText().trimmed()));
        if (learnerId <= 0) {
            learnerBox->setFocus();
            return false;
        }
        // The date is checked here too, so the reason points at the field
        // to mend; the store refuses it whoever calls.
        if (dueEdit->date() < Clock::today()) {
            Prompt::warning(&dialog, deskTitle(),
                QStringLiteral(
                    "The due date (%1) is before the borrow date (%2). Choose a due date from %2 on.")
                    .arg(displayDate(dueEdit->date()), displayDate(Clock::today())));
            dueEdit->setFocus();
            return false;
        }
        // An empty box gives the id 0, which the store refuses.
        QString error;
        issued = DatabaseManager::instance().issueBook(bookCombo->currentData().toInt(), learnerId,
            dueEdit->date().toString(QStringLiteral("yyyy-MM-dd")), &error);
        if (!issued)
            Prompt::warning(&dialog, deskTitle(), error);
        return issued;
    };
    Prompt::exec(&dialog);
    if (issued)
        refresh();
}

void LibraryPage::onReturnSelectedLoan()
{
    // Only the loan the librarian chose, and only while its book is out:
    // closing some other loan would put a copy back on the shelf that is not.
    const int row = chosenRow(loanTable);
    if (row < 0 || row >= currentLoans.size() || currentLoans.at(row).status == QLatin1String("Returned")) {
        Prompt::information(this, deskTitle(), QStringLiteral("Select a borrowed book to return."));
        return;
    }
    // The loan is closed on the librarian's word, naming it: a stray press
    // put a copy back on the shelf that the learner still holds.
    const BookLoanRecord &loan = currentLoans.at(row);
    if (Prompt::question(this, QStringLiteral("Return Book"),
            QStringLiteral("Take back \"%1\" from %2 (%3)?")
                .arg(loan.title, loan.studentName, loan.admissionNo))
        != QMessageBox::Yes)
        return;
    QString error;
    const bool returned = DatabaseManager::instance().returnBook(loan.id, &error);
    refresh();
    if (!returned)
        Prompt::information(this, deskTitle(), error);
}

} // namespace orvanta
