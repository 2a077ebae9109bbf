#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace orvanta {

// The finance page's second tab: the expense vouchers beside the cashbook
// position (fee receipts against approved expenses), with the voucher form,
// its printed voucher, cancellation and the two cashbook exports. The table
// shows the vouchers of the chosen category that the search keeps.
class ExpenseSearchProxy;
class ExpenseVoucherModel;
class FinanceEmptyTableNote;

class FinanceExpensesTab : public QWidget
{
    Q_OBJECT

public:
    explicit FinanceExpensesTab(QWidget *parent = nullptr);

    // Reads the vouchers and the cashbook position again.
    void refresh();
    // The vouchers the table shows, in its order.
    QList<SchoolExpenseRecord> vouchers() const;
    void focusSearch();

    void onRecordExpense();
    void onPrintSelectedVoucher();
    void onCancelSelectedExpense();

private:
    const SchoolExpenseRecord *selectedVoucher() const;
    // Reads the vouchers of the chosen category; the search keeps its own.
    void readVouchers();
    void applySearch();
    void updateEmptyNote();
    void updateVoucherActions();
    void applyThemeStyles();

    QLabel *cashbookPositionLabel = nullptr;
    QLineEdit *expenseSearchEdit = nullptr;
    QComboBox *expenseCategoryFilter = nullptr;
    QTableView *expenseTable = nullptr;
    QPushButton *printVoucherButton = nullptr;
    QPushButton *cancelVoucherButton = nullptr;
    ExpenseVoucherModel *voucherModel = nullptr;
    ExpenseSearchProxy *voucherSearch = nullptr;
    FinanceEmptyTableNote *emptyNote = nullptr;
};

} // namespace orvanta
