#pragma once

#include "core/database/TableActivity.h"
#include "core/records/Records.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class QPushButton;
class QSplitter;
class QTableView;

namespace orvanta {

class LibraryDeskModel;

// Page 8 of the main window: the library desk. The catalogue and the loans
// stand side by side (one above the other on a narrow window), with four
// actions: add a title, delete a title, lend a copy to a learner and take a
// loan back. A scanned ISBN selects its book in the catalogue while the page
// is shown. The page keeps only the rows it loaded last; a school's tens of
// thousands of loans are shown through a table model, never a widget per
// cell.
class LibraryPage : public QWidget
{
    Q_OBJECT

public:
    explicit LibraryPage(QWidget *parent = nullptr);

    void refresh();
    // Sizes the columns again by the headings of the theme now in use.
    void applyTheme();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onAddBook();
    void onDeleteSelectedBook();
    void onIssueBook();
    void onReturnSelectedLoan();

private:
    void selectScannedBook(const LibraryBookRecord &book);
    // Row actions are offered only while their row is chosen.
    void updateActions();
    // The chosen row of a table; -1 without one.
    int chosenRow(QTableView *table) const;

    // Reads the catalogue and every loan whole.
    void readWhole();
    // Reads again only the books and loans written since the last read (a
    // phone's loan, a returned book, a learner renamed), so that a reload
    // costs the rows that changed; false when what changed cannot be told
    // that way, and nothing was changed.
    bool readWritten();
    // Sizes the columns by their headings and usual values once (again
    // after a theme switch), and the copies column for the widest count.
    void sizeColumns();

    QSplitter *splitter = nullptr;
    QTableView *bookTable = nullptr;
    QTableView *loanTable = nullptr;
    QList<LibraryBookRecord> currentBooks;
    QList<BookLoanRecord> currentLoans;
    LibraryDeskModel *bookModel = nullptr;
    LibraryDeskModel *loanModel = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *returnButton = nullptr;
    bool m_columnsSized = false;
    // The rows written since the rows in hand were read (by rowid), when
    // they were read (a mark of the school's writes, the day), the tables
    // that read them, and whether the loans read were all the school holds
    // (each with its learner and book).
    std::unique_ptr<TableActivity::RowLog> m_writtenRows;
    TableActivity::Mark m_readMark = 0;
    QDate m_readDay;
    QSet<QString> m_reads;
    bool m_loansWhole = false;
    // The page's width from which the catalogue and the loans sit side by
    // side, each title column as wide as a usual title; narrower, the
    // catalogue is above the loans and the titles take the whole width.
    int m_wideMinimum = 0;
};

} // namespace orvanta
