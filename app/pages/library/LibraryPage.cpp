// The library desk: the catalogue and the loans, adding and deleting titles,
// lending a copy and taking it back.
#include "app/pages/library/LibraryPage.h"

#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const char kDeskTitle[] = "Library Desk";

QString deskTitle()
{
    return QString::fromLatin1(kDeskTitle);
}

// The title stretches; the columns of free text that can run long (authors,
// categories, learners' names) start at a readable width the librarian can
// drag, so the title keeps its room in a half-width pane; the rest fit
// their contents.
QTableWidget *deskTable(
    const QStringList &headers, const QList<int> &textWidths, const char *objectName, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // A long text ends in an ellipsis on its one line (the tool tip shows it whole).
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    QHeaderView *columns = table->horizontalHeader();
    columns->setMinimumSectionSize(75);
    for (int c = 0; c < headers.size(); ++c) {
        const int width = textWidths.value(c);
        columns->setSectionResizeMode(c,
            c == 1          ? QHeaderView::Stretch
                : width > 0 ? QHeaderView::Interactive
                            : QHeaderView::ResizeToContents);
        if (width > 0)
            table->setColumnWidth(c, width);
    }
    return table;
}

// Cells hold the stored text as it is: a table item never reads markup.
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

// The id of the record on the table's selected row; 0 without one.
template <typename Record> int selectedId(QTableWidget *table, const QList<Record> &records)
{
    const int row = table->currentRow();
    if (row < 0 || row >= records.size() || !table->selectionModel()->isRowSelected(row, QModelIndex()))
        return 0;
    return records.at(row).id;
}

// Selects the row of the record with this id again, or nothing.
template <typename Record> void reselect(QTableWidget *table, const QList<Record> &records, int id)
{
    table->clearSelection();
    table->setCurrentItem(nullptr);
    if (id <= 0)
        return;
    for (int row = 0; row < records.size(); ++row) {
        if (records.at(row).id == id) {
            table->selectRow(row);
            return;
        }
    }
}

// The pane sizes of each orientation: side by side, or the catalogue above
// the loans on a narrow window.
constexpr int kWideMinimum = 820;

// Loan rows filled at a time, ahead of the rows in view.
constexpr int kLoanChunk = 300;

} // namespace

LibraryPage::LibraryPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LibraryPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("School Library Catalog & Book Lending Desk"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    QPushButton *addButton
        = AppTheme::lookButton(QStringLiteral("+ Add Book Title"), "addBookButton", nullptr, this);
    QPushButton *deleteButton
        = AppTheme::lookButton(QStringLiteral("Delete Book"), "deleteBookButton", "SecondaryButton", this);
    QPushButton *issueButton = AppTheme::lookButton(
        QStringLiteral("Issue Book to Learner"), "issueBookButton", "SuccessButton", this);
    QPushButton *returnButton = AppTheme::lookButton(
        QStringLiteral("Return Selected Loan"), "returnLoanButton", "GoldButton", this);
    connect(addButton, &QPushButton::clicked, this, &LibraryPage::onAddBook);
    connect(deleteButton, &QPushButton::clicked, this, &LibraryPage::onDeleteSelectedBook);
    connect(issueButton, &QPushButton::clicked, this, &LibraryPage::onIssueBook);
    connect(returnButton, &QPushButton::clicked, this, &LibraryPage::onReturnSelectedLoan);
    layout->addWidget(
        AppTheme::createFlowRow({addButton, deleteButton, issueButton, returnButton}, this, 8, 8), 0);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("librarySplitter"));
    bookTable = deskTable(
        {QStringLiteral("ISBN"), QStringLiteral("Book Title"), QStringLiteral("Author / Publisher"),
            QStringLiteral("Category"), QStringLiteral("Available / Total")},
        {0, 0, 110, 90, 0}, "bookTable", splitter);
    loanTable
        = deskTable({QStringLiteral("Learner"), QStringLiteral("Book Title"), QStringLiteral("Borrowed"),
                        QStringLiteral("Due Date"), QStringLiteral("Status")},
            {180, 0, 0, 0, 0}, "loanTable", splitter);
    connect(loanTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        const int bottom = loanTable->rowAt(loanTable->viewport()->height() - 1);
        fillLoanRows((bottom < 0 ? int(currentLoans.size()) : bottom + 1) + kLoanChunk);
    });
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
    const Qt::Orientation wanted = width() >= kWideMinimum ? Qt::Horizontal : Qt::Vertical;
    // Within one orientation the sizes the user dragged stay.
    if (splitter->orientation() == wanted)
        return;
    splitter->setOrientation(wanted);
    splitter->setSizes(wanted == Qt::Horizontal ? QList<int>{540, 540} : QList<int>{280, 240});
}

void LibraryPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    if (auto *title = findChild<QLabel *>(QStringLiteral("PageTitle"))) {
        title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; color: %1;")
                                 .arg(dark ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a")));
    }
}

void LibraryPage::refresh()
{
    applyThemeStyles();
    DatabaseManager &db = DatabaseManager::instance();
    // A reload moves rows (a new loan comes first): the choice follows its
    // record, never its old row number, so no action lands on another book.
    const int chosenBook = selectedId(bookTable, currentBooks);
    const int chosenLoan = selectedId(loanTable, currentLoans);

    currentBooks = db.libraryBooks(QString());
    {
        const TableFill fill(bookTable);
        bookTable->clearContents();
        bookTable->setRowCount(int(currentBooks.size()));
        for (int row = 0; row < currentBooks.size(); ++row) {
            const LibraryBookRecord &book = currentBooks.at(row);
            bookTable->setItem(row, 0, tippedItem(book.isbn));
            bookTable->setItem(row, 1, tippedItem(book.title));
            bookTable->setItem(row, 2, tippedItem(book.author));
            bookTable->setItem(row, 3, tippedItem(book.category));
            QTableWidgetItem *copies
                = tippedItem(QStringLiteral("%1 / %2").arg(book.availableCopies).arg(book.totalCopies));
            copies->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            bookTable->setItem(row, 4, copies);
        }
        reselect(bookTable, currentBooks, chosenBook);
    }

    currentLoans = db.bookLoans(false);
    {
        const TableFill fill(loanTable);
        loanTable->clearContents();
        loanTable->setRowCount(int(currentLoans.size()));
        m_filledLoanRows = 0;
    }
    // A school's loans run into tens of thousands: the rows get their cells
    // as they come into view.
    fillLoanRows(kLoanChunk);
    for (int row = 0; row < currentLoans.size(); ++row) {
        if (chosenLoan > 0 && currentLoans.at(row).id == chosenLoan)
            fillLoanRows(row + 1);
    }
    reselect(loanTable, currentLoans, chosenLoan);
}

void LibraryPage::fillLoanRows(int upTo)
{
    const int end = int(qMin<qsizetype>(upTo, currentLoans.size()));
    if (end <= m_filledLoanRows)
        return;
    const TableFill fill(loanTable);
    const QColor returned(QStringLiteral("#059669"));
    const QColor out(QStringLiteral("#d97706"));
    for (int row = m_filledLoanRows; row < end; ++row) {
        const BookLoanRecord &loan = currentLoans.at(row);
        loanTable->setItem(
            row, 0, tippedItem(QStringLiteral("%1 (%2)").arg(loan.studentName, loan.admissionNo)));
        loanTable->setItem(row, 1, tippedItem(loan.title));
        loanTable->setItem(row, 2, tippedItem(loan.borrowDate));
        loanTable->setItem(row, 3, tippedItem(loan.dueDate));
        QTableWidgetItem *status = tippedItem(loan.status);
        status->setForeground(loan.status == QLatin1String("Returned") ? returned : out);
        loanTable->setItem(row, 4, status);
    }
    m_filledLoanRows = end;
}

void LibraryPage::selectScannedBook(const LibraryBookRecord &book)
{
    for (int row = 0; row < currentBooks.size(); ++row) {
        if (currentBooks.at(row).id == book.id) {
            bookTable->selectRow(row);
            bookTable->scrollToItem(bookTable->item(row, 0));
            return;
        }
    }
}

void LibraryPage::onAddBook()
{
    QDialog dialog(this);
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
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    if (titleEdit->text().trimmed().isEmpty()) {
        Prompt::warning(this, deskTitle(), QStringLiteral("Please enter a book title."));
        return;
    }
    LibraryBookRecord book;
    book.isbn = isbnEdit->text().trimmed();
    book.title = titleEdit->text().trimmed();
    book.author = authorEdit->text().trimmed();
    book.category = categoryEdit->text().trimmed();
    book.totalCopies = copiesSpin->value();
    book.availableCopies = copiesSpin->value();
    // The store refuses a book without an ISBN (the catalogue's key) and
    // says why; its refusal is shown like any other.
    QString error;
    const bool saved = DatabaseManager::instance().saveLibraryBook(book, &error);
    refresh();
    if (!saved)
        Prompt::warning(this, deskTitle(), error);
}

void LibraryPage::onDeleteSelectedBook()
{
    const int row = bookTable->currentRow();
    if (row < 0 || row >= currentBooks.size()) {
        Prompt::information(this, deskTitle(), QStringLiteral("Select a book row to delete."));
        return;
    }
    const LibraryBookRecord book = currentBooks.at(row);
    if (Prompt::question(this, QStringLiteral("Delete Book"),
            QStringLiteral("Remove '%1' from the library catalog?").arg(book.title),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!DatabaseManager::instance().deleteLibraryBook(book.id, &error)) {
        Prompt::warning(this, deskTitle(), error);
        return;
    }
    refresh();
}

void LibraryPage::onIssueBook()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("issueBookDialog"));
    dialog.setWindowTitle(QStringLiteral("Issue Library Book to Learner"));
    AppTheme::fitToScreen(&dialog, 460, 240, 340, 200);
    auto *form = new QFormLayout(&dialog);
    auto *bookCombo = new QComboBox(&dialog);
    bookCombo->setObjectName(QStringLiteral("bookCombo"));
    for (const LibraryBookRecord &book : std::as_const(currentBooks))
        bookCombo->addItem(
            QStringLiteral("%1 (%2 avail)").arg(book.title).arg(book.availableCopies), book.id);
    auto *learnerCombo = new QComboBox(&dialog);
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    for (const StudentRecord &learner : DatabaseManager::instance().students(QString(), QString(), QString()))
        learnerCombo->addItem(
            QStringLiteral("%1 (%2)").arg(learner.fullName, learner.admissionNo), learner.id);
    auto *dueEdit = new QDateEdit(Clock::today().addDays(14), &dialog);
    dueEdit->setObjectName(QStringLiteral("dueDateEdit"));
    dueEdit->setCalendarPopup(true);
    dueEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    form->addRow(QStringLiteral("Book:"), bookCombo);
    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Due Date:"), dueEdit);
    form->addRow(dialogButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog));
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    // An empty box gives the id 0, which the store refuses.
    QString error;
    const bool issued = DatabaseManager::instance().issueBook(bookCombo->currentData().toInt(),
        learnerCombo->currentData().toInt(), dueEdit->date().toString(QStringLiteral("yyyy-MM-dd")), &error);
    refresh();
    if (!issued)
        Prompt::warning(this, deskTitle(), error);
}

void LibraryPage::onReturnSelectedLoan()
{
    // Only the loan the librarian chose, and only while its book is out:
    // closing some other loan would put a copy back on the shelf that is not.
    const int row = loanTable->currentRow();
    const bool selected = loanTable->selectionModel()->isRowSelected(row, QModelIndex());
    if (!selected || row < 0 || row >= currentLoans.size()
        || currentLoans.at(row).status == QLatin1String("Returned")) {
        Prompt::information(this, deskTitle(), QStringLiteral("Select a borrowed book to return."));
        return;
    }
    QString error;
    const bool returned = DatabaseManager::instance().returnBook(currentLoans.at(row).id, &error);
    refresh();
    if (!returned)
        Prompt::information(this, deskTitle(), error);
}

} // namespace orvanta
