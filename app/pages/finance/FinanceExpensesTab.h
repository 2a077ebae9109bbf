#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace orvanta {

// The finance page's second tab: the expense vouchers beside the cashbook
// position (fee receipts against approved expenses), with the voucher form,
// its printed voucher, cancellation and the two cashbook exports. Row i of the
// table is voucher i of the list the tab keeps.
class FinanceExpensesTab : public QWidget
{
    Q_OBJECT

public:
    explicit FinanceExpensesTab(QWidget *parent = nullptr);

    // Reads the vouchers and the cashbook position again.
    void refresh();
    // How many voucher rows the table holds at first; scrolling to its end
    // brings the next as many.
    static constexpr int rowsPerPage = 200;
    const QList<SchoolExpenseRecord> &vouchers() const { return expenseRows; }

    void onRecordExpense();
    void onPrintSelectedVoucher();
    void onCancelSelectedExpense();

private:
    const SchoolExpenseRecord *selectedVoucher() const;
    // Reads the vouchers of the chosen category, then shows those the search
    // keeps.
    void readVouchers();
    void showSearchMatches();
    void showMoreRows();

    QLabel *cashbookPositionLabel = nullptr;
    QLineEdit *expenseSearchEdit = nullptr;
    QComboBox *expenseCategoryFilter = nullptr;
    QTableWidget *expenseTable = nullptr;
    QList<SchoolExpenseRecord> categoryVouchers; // as read, before the search
    QList<SchoolExpenseRecord> expenseRows;
};

} // namespace orvanta
