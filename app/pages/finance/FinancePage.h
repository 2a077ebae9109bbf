#pragma once

#include "app/pages/common/ReadMoreNearTheEnd.h"
#include "core/records/Records.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;

namespace orvanta {

class FeeLedgerModel;
class FeeStructureModel;
class FinanceEmptyTableNote;
class FinanceExpensesTab;
class FinanceStoreTab;

// Page 3 of the main window, the bursar's desk: fee collection with its
// ledger and fee structure, payments with their A4 and 80 mm receipts, batch
// invoicing, credit notes and the fee lock policy; the expenses and store
// tabs beside it. Store keepers see the store tab alone. The page keeps no
// data of its own beyond the rows its tables show: every refresh reads the
// database again.
//
// Sources: FinancePage.cpp (the shell), FinancePageFees.cpp (the fee tab and
// its ledger), FinancePagePayments.cpp (payments and credit notes),
// FinancePageFeeStructures.cpp (fee items and batch invoices),
// FinancePageReceipts.cpp (receipts), FinancePageFeeLock.cpp (the fee lock
// policy); the expenses and store tabs (FinanceExpensesTab, FinanceStoreTab)
// and the dialogs in files of their own, their exchanges with the user in
// FinanceActions.
class FinancePage : public QWidget
{
    Q_OBJECT

public:
    explicit FinancePage(QWidget *parent = nullptr);
    ~FinancePage() override;

    // Reloads the tables of the tab on screen; the other tabs reload theirs
    // when they are next shown.
    void refreshAll();
    // Selects tab 0 (fees), 1 (expenses and cashbook) or 2 (store) when it is
    // shown; a tab not read since the last refresh reads its tables then.
    void openTab(int tabIndex);
    // The fee payment form; the main window's link and menu reach it too.
    void recordFeePayment();

    // The grade levels the fee dialogs offer: the school's classes, else the
    // active curricula's levels.
    static QStringList gradeLevels();

    // How many ledger rows one read brings; scrolling to the end brings more.
    static constexpr int ledgerPageSize = 200;
    // The narrowest page that shows the ledger beside the fee structure, and
    // the store's stock beside its movements.
    static constexpr int sideBySideWidth = 1280;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onBatchInvoiceGrade();
    void onPrintSelectedReceipt();
    void onPrintThermalPosReceipt();
    void onAddFeeStructureItem();
    void onPrintFeeNotices();
    void onConfigureFeeLockPolicy();
    void onReconcileMpesaStatement();
    void onBatchBursaryAllocation();
    void onRecordCreditNote();

private:
    void buildFeeTab(QScrollArea *scroll);
    // Reads the tab's tables when they are out of date, else nothing.
    void loadTabIfOutOfDate(int tabIndex);
    void applyRoleRule();
    void focusCurrentSearch();
    void applyThemeStyles();
    // The fee tab's tables and banner.
    void refreshFeeLedger();
    void loadMoreLedgerRows();
    void appendLedgerRows(const QList<FeeTransactionRecord> &rows);
    void refreshFeeStructures();
    void refreshPrinterBanner();
    // Whether a receipt's bytes reach a printer (on the network, a serial
    // line or a device node) rather than the spool file kept when none is set up.
    static bool receiptPrinterIsSetUp(const PeripheralDeviceRecord &printer);
    void updateLedgerStatus();
    // The receipt actions work on the selected ledger row: off without one.
    void updateReceiptActions();
    // The right to the fee desk of the signed-in user; refuses with the
    // shell's message when it is missing.
    bool mayManageFees();
    // The ledger row the receipt actions print: the current row, else the
    // newest; false for an empty ledger.
    bool ledgerRowToPrint(FeeTransactionRecord *record) const;
    // The learners the fee forms offer; says so and gives an empty list when
    // there is none.
    QList<StudentRecord> learnersForForm();
    // Tells the school's administrator of a stored payment.
    void alertPayment(const FeeTransactionRecord &payment, const StudentRecord &learner);

    QTabWidget *tabWidget = nullptr;
    QLabel *printerStatusLabel = nullptr;
    QLineEdit *feeSearchEdit = nullptr;
    QComboBox *feeTypeFilter = nullptr;
    QSplitter *feeSplitter = nullptr;
    QTableView *feeLedgerTable = nullptr;
    ReadMoreNearTheEnd ledgerScrollReader;
    QLabel *ledgerStatusLabel = nullptr;
    QTableView *feeStructureTable = nullptr;
    QPushButton *printA4Button = nullptr;
    QPushButton *printCounterButton = nullptr;
    FeeLedgerModel *feeLedgerModel = nullptr;
    FeeStructureModel *feeStructureModel = nullptr;
    FinanceEmptyTableNote *ledgerEmptyNote = nullptr;
    FinanceEmptyTableNote *structureEmptyNote = nullptr;
    FinanceExpensesTab *expensesTab = nullptr;
    FinanceStoreTab *storeTab = nullptr;
    bool ledgerHasMore = false;
    bool loadingLedger = false;
    int m_styledDark = -1; // the theme the page's styles were set for
    // Per tab (fees, expenses, store): whether its tables must be read again
    // before it is shown.
    bool m_tabOutOfDate[3] = {true, true, true};
};

} // namespace orvanta
