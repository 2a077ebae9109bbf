#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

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
    // The page's width from which the catalogue and the loans sit side by
    // side, each title column as wide as a usual title; narrower, the
    // catalogue is above the loans and the titles take the whole width.
    int m_wideMinimum = 0;
};

} // namespace orvanta
