#pragma once

#include "app/pages/common/ReadMoreNearTheEnd.h"
#include "core/records/Records.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;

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
    // The vouchers read at a time; older ones follow as the table scrolls.
    static constexpr int voucherPageSize = 200;

    explicit FinanceExpensesTab(QWidget *parent = nullptr);
    ~FinanceExpensesTab() override;

    // Reads the vouchers again, and the cashbook position when a table it
    // sums was written since it was summed (on a thread of its own, the
    // banner following when the sums arrive).
    void refresh();
    // The vouchers the table shows, in its order.
    QList<SchoolExpenseRecord> vouchers() const;
    void focusSearch();

    void onRecordExpense();
    void onPrintSelectedVoucher();
    void onCancelSelectedExpense();

private:
    const SchoolExpenseRecord *selectedVoucher() const;
    // Reads the first page of the vouchers of the chosen category that the
    // search keeps.
    void readVouchers();
    // The next page, when the table has scrolled to the end of what it holds.
    void readMoreVouchers();
    void showCashbookPosition();
    // The cashbook position summed on the window's thread.
    void sumPositionHere();
    void showPositionText();
    void updateEmptyNote();
    void updateVoucherActions();
    void applyThemeStyles();

    QLabel *cashbookPositionLabel = nullptr;
    QLineEdit *expenseSearchEdit = nullptr;
    QComboBox *expenseCategoryFilter = nullptr;
    QTableView *expenseTable = nullptr;
    ReadMoreNearTheEnd voucherScrollReader;
    QPushButton *printVoucherButton = nullptr;
    QPushButton *cancelVoucherButton = nullptr;
    ExpenseVoucherModel *voucherModel = nullptr;
    ExpenseSearchProxy *voucherSearch = nullptr;
    FinanceEmptyTableNote *emptyNote = nullptr;
    bool vouchersHaveMore = false;
    bool readingVouchers = false;
    // The cashbook position sums the whole fee ledger and every voucher: it
    // is kept, with the tables it read and the write it came after, until
    // one of those tables is written.
    bool positionKnown = false;
    double positionReceipts = 0;
    double positionExpenses = 0;
    quint64 positionMark = 0;
    QSet<QString> positionReads;
    // The latest request for the sums: an older one's result is dropped.
    int positionRequest = 0;
    QList<QThread *> positionThreads;
};

} // namespace orvanta
