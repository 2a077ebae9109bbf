#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QSplitter;
class QTableWidget;

namespace orvanta {

// Page 8 of the main window: the library desk. The catalogue and the loans
// stand side by side (one above the other on a narrow window), with four
// actions: add a title, delete a title, lend a copy to a learner and take a
// loan back. A scanned ISBN selects its book in the catalogue while the page
// is shown. The page keeps only the rows it loaded last.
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
    // Gives the loan rows up to (not including) upTo their cells.
    void fillLoanRows(int upTo);
    void applyThemeStyles();

    QSplitter *splitter = nullptr;
    QTableWidget *bookTable = nullptr;
    QTableWidget *loanTable = nullptr;
    QList<LibraryBookRecord> currentBooks;
    QList<BookLoanRecord> currentLoans;
    int m_filledLoanRows = 0; // loan rows that have their cells
    int m_styledDark = -1;    // the theme the page's styles were set for
};

} // namespace orvanta
