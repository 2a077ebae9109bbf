// The fee tab of the finance page: its tool row, the receipt printer
// banner, the ledger with its search and type filter, and the fee structure.
// The ledger of a school holds hundreds of thousands of rows: it is read a
// page at a time, newest first, and a search asks the database for the
// matching rows instead of reloading the page.
#include "app/pages/finance/FinancePage.h"
#include "core/records/PageNames.h"

#include "app/pages/finance/FinanceTableModels.h"
#include "app/pages/finance/FinanceToolRow.h"
#include "core/curriculum/DisplayFormat.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/SearchField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanta {

namespace {

enum LedgerColumn {
    ReceiptColumn,
    DateColumn,
    LearnerColumn,
    GradeColumn,
    TypeColumn,
    ChannelColumn,
    VoteheadColumn,
    AmountColumn,
    LedgerColumnCount
};

constexpr int kPrintGlyph = 0xF02F;

const QString kLedgerEmptyText = QStringLiteral(
    "No fee transactions yet. Record the first with \u201C+ Record Payment\u201D, or bill a grade with "
    "\u201CBatch Invoice\u201D.");
const QString kLedgerNoMatchText = QStringLiteral("No transactions match the search.");

QTableView *financeRegisterView(const QString &objectName, QAbstractItemModel *model, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(objectName);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setSortingEnabled(false);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->hide();
    // Every row is one line high; a fixed height spares the view measuring
    // every row it holds.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(26);
    return table;
}

} // namespace

void FinancePage::buildFeeTab(QScrollArea *scroll)
{
    // On a low screen the tab scrolls as a whole rather than squeezing its
    // tables below a readable height (or over each other).
    scroll->setObjectName(QStringLiteral("feeTabScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("feeTab"));
    tab->setMinimumHeight(400);
    scroll->setWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    // The row holds what the desk does all day; the rest waits under "More".
    QPushButton *paymentButton = AppTheme::lookButton(
        QStringLiteral("+ Record Payment"), "recordPaymentButton", "SuccessButton", tab);
    QPushButton *batchButton
        = AppTheme::lookButton(QStringLiteral("Batch Invoice"), "batchInvoiceButton", nullptr, tab);
    QPushButton *mpesaButton = AppTheme::lookButton(
        QStringLiteral("\u26A1 M-Pesa Statement Reconciler"), "mpesaReconcileButton", nullptr, tab);
    mpesaButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #059669; color: #ffffff; font-weight: 700; font-size: 13px; "
        "padding: 7px 14px; border-radius: 6px; }QPushButton:hover { background-color: #047857; }"));
    printA4Button
        = AppTheme::lookButton(QStringLiteral("Print A4 Receipt"), "printA4ReceiptButton", "GoldButton", tab);
    printCounterButton = AppTheme::lookButton(
        QStringLiteral("%1  Print Counter Receipt").arg(AppTheme::iconGlyph(kPrintGlyph)),
        "printCounterReceiptButton", nullptr, tab);
    QToolButton *more = financeMoreButton(QStringLiteral("feeMoreButton"),
        {financeMenuAction(QStringLiteral("Credit Note / Waiver"), QStringLiteral("creditNoteButton"), this,
             [this] { onRecordCreditNote(); }),
            financeMenuAction(QStringLiteral("NG-CDF / Bursary Split"), QStringLiteral("bursarySplitButton"),
                this, [this] { onBatchBursaryAllocation(); }),
            financeMenuAction(QStringLiteral("+ Fee Item"), QStringLiteral("feeItemButton"), this,
                [this] { onAddFeeStructureItem(); }),
            financeMenuAction(QStringLiteral("A4 Fee Notices (Multi-Up)"), QStringLiteral("feeNoticesButton"),
                this, [this] { onPrintFeeNotices(); }),
            financeMenuAction(QStringLiteral("Fee Lock Policy"), QStringLiteral("feeLockPolicyButton"), this,
                [this] { onConfigureFeeLockPolicy(); })},
        tab);

    connect(paymentButton, &QPushButton::clicked, this, &FinancePage::recordFeePayment);
    connect(batchButton, &QPushButton::clicked, this, &FinancePage::onBatchInvoiceGrade);
    connect(printA4Button, &QPushButton::clicked, this, &FinancePage::onPrintSelectedReceipt);
    connect(mpesaButton, &QPushButton::clicked, this, &FinancePage::onReconcileMpesaStatement);
    connect(printCounterButton, &QPushButton::clicked, this, &FinancePage::onPrintThermalPosReceipt);
    layout->addWidget(AppTheme::createFlowRow(
        {paymentButton, batchButton, mpesaButton, printA4Button, printCounterButton, more}, tab, 8, 6));

    auto *filterRow = new QHBoxLayout();
    filterRow->setSpacing(8);
    feeSearchEdit = new QLineEdit(tab);
    feeSearchEdit->setObjectName(QStringLiteral("feeSearchEdit"));
    feeSearchEdit->setMinimumWidth(180);
    feeSearchEdit->setClearButtonEnabled(true);
    feeSearchEdit->setPlaceholderText(
        QStringLiteral("Search by receipt no, student name, admission no, or payment reference..."));
    feeSearchEdit->setToolTip(feeSearchEdit->placeholderText());
    feeTypeFilter = new QComboBox(tab);
    feeTypeFilter->setObjectName(QStringLiteral("feeTypeFilter"));
    // The filter shows the types' labels and asks for their stored codes.
    feeTypeFilter->addItem(QStringLiteral("All Types"), QString());
    for (const QString &type :
        {QStringLiteral("PAYMENT"), QStringLiteral("INVOICE"), QStringLiteral("CREDIT_NOTE")})
        feeTypeFilter->addItem(CodeLabels::label(type), type);
    // The printer's state is one line beside the search, shortened with the
    // whole of it as its tip when the row is narrow.
    auto *printerLabel = new ElidedLabel(QString(), tab);
    printerStatusLabel = printerLabel;
    printerStatusLabel->setObjectName(QStringLiteral("printerStatusLabel"));
    printerStatusLabel->setTextFormat(Qt::PlainText);
    printerStatusLabel->setMinimumWidth(120);
    filterRow->addWidget(feeSearchEdit, 3);
    filterRow->addWidget(feeTypeFilter);
    filterRow->addWidget(printerStatusLabel, 2);
    layout->addLayout(filterRow);
    // The search waits for the typist, then asks the database once for the
    // matching ledger rows; the other tables do not change with it.
    debounceSearch(feeSearchEdit, [this] { refreshFeeLedger(); });
    bindFindShortcut(scroll, feeSearchEdit);
    connect(feeTypeFilter, &QComboBox::currentIndexChanged, this, &FinancePage::refreshFeeLedger);

    const QString symbol = LocalizationManager::instance()->currencySymbol();
    feeLedgerModel = new FeeLedgerModel(symbol, this);
    feeLedgerTable = financeRegisterView(QStringLiteral("feeLedgerTable"), feeLedgerModel, tab);
    QHeaderView *ledgerHeader = feeLedgerTable->horizontalHeader();
    // Widths that fit the usual texts rather than measuring every row on every
    // load; the learner column takes what is left.
    const int widths[LedgerColumnCount] = {140, 96, 200, 72, 76, 140, 100, 112};
    for (int column = 0; column < LedgerColumnCount; ++column) {
        ledgerHeader->setSectionResizeMode(column, QHeaderView::Interactive);
        ledgerHeader->resizeSection(column, widths[column]);
    }
    ledgerHeader->setSectionResizeMode(LearnerColumn, QHeaderView::Stretch);
    ledgerHeader->setMinimumSectionSize(60);
    feeLedgerTable->setMinimumHeight(150);
    ledgerEmptyNote = new FinanceEmptyTableNote(feeLedgerTable, kLedgerEmptyText);
    connect(feeLedgerTable, &QTableView::doubleClicked, this, &FinancePage::onPrintSelectedReceipt);
    connect(feeLedgerTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &FinancePage::updateReceiptActions);
    ledgerScrollReader.watch(feeLedgerTable, [this] {
        if (ledgerHasMore)
            loadMoreLedgerRows();
    });

    ledgerStatusLabel = new QLabel(tab);
    ledgerStatusLabel->setObjectName(QStringLiteral("ledgerStatusLabel"));
    ledgerStatusLabel->setTextFormat(Qt::PlainText);
    auto *ledgerPane = new QWidget(tab);
    auto *ledgerLayout = new QVBoxLayout(ledgerPane);
    ledgerLayout->setContentsMargins(0, 0, 0, 0);
    ledgerLayout->setSpacing(4);
    ledgerLayout->addWidget(feeLedgerTable, 1);
    ledgerLayout->addWidget(ledgerStatusLabel);

    feeStructureModel = new FeeStructureModel(symbol, this);
    feeStructureTable = financeRegisterView(QStringLiteral("feeStructureTable"), feeStructureModel, tab);
    QHeaderView *structureHeader = feeStructureTable->horizontalHeader();
    structureHeader->setMinimumSectionSize(75);
    const int structureWidths[] = {110, 110, 130, 112};
    for (int column = 0; column < 4; ++column) {
        structureHeader->setSectionResizeMode(column, QHeaderView::Interactive);
        structureHeader->resizeSection(column, structureWidths[column]);
    }
    structureHeader->setSectionResizeMode(2, QHeaderView::Stretch);
    feeStructureTable->setMinimumHeight(80);
    structureEmptyNote = new FinanceEmptyTableNote(feeStructureTable,
        QStringLiteral("No fee structure yet: it lists what each grade pays per term and votehead. Add "
                       "the first line with \u201C+ Fee Item\u201D under \u201CMore\u201D."));

    feeSplitter = new QSplitter(Qt::Horizontal, tab);
    feeSplitter->setObjectName(QStringLiteral("feeSplitter"));
    feeSplitter->setChildrenCollapsible(false);
    feeSplitter->addWidget(ledgerPane);
    feeSplitter->addWidget(feeStructureTable);
    feeSplitter->setStretchFactor(0, 6);
    feeSplitter->setStretchFactor(1, 4);
    feeSplitter->setSizes({760, 300});
    layout->addWidget(feeSplitter, 1);
}

void FinancePage::refreshFeeLedger()
{
    // The receipt chosen stays chosen by its own id, and the list where it
    // was scrolled: as many rows are read again as were shown. A receipt no
    // longer listed leaves nothing chosen, never the newest row, which a
    // one-click print would have sent to the printer.
    KeptChoice kept(feeLedgerTable);
    const int shownBefore = feeLedgerModel->rowCount();
    // Emptying the table moves its scroll bar, which must not ask for more
    // rows of the old list meanwhile.
    loadingLedger = true;
    feeLedgerModel->setDark(AppTheme::isDarkMode());
    feeLedgerModel->setRows({});
    loadingLedger = false;
    ledgerHasMore = true;
    do {
        loadMoreLedgerRows();
    } while (ledgerHasMore && feeLedgerModel->rowCount() < shownBefore);
    kept.restore();
    // The page's first fill opens on the newest row, which the user sees
    // chosen; a later one (a first payment into an empty ledger) chooses
    // nothing nobody chose.
    if (KeptChoice::firstFill(feeLedgerTable) && feeLedgerModel->rowCount() > 0)
        feeLedgerTable->selectRow(0);
    ledgerEmptyNote->setNote(feeSearchEdit->text().trimmed().isEmpty() && feeTypeFilter->currentIndex() <= 0
            ? kLedgerEmptyText
            : kLedgerNoMatchText);
    ledgerEmptyNote->follow();
    updateReceiptActions();
}

void FinancePage::loadMoreLedgerRows()
{
    // Filling the table moves its scroll bar, which asks for more rows again.
    if (loadingLedger || !ledgerHasMore)
        return;
    loadingLedger = true;
    const QList<FeeTransactionRecord> &shown = feeLedgerModel->rows();
    const int before = shown.isEmpty() ? 0 : shown.last().id;
    // One row more than a page tells whether older rows remain.
    QList<FeeTransactionRecord> rows = DatabaseManager::instance().feeTransactions(
        feeSearchEdit->text(), feeTypeFilter->currentData().toString(), ledgerPageSize + 1, before);
    ledgerHasMore = rows.size() > ledgerPageSize;
    if (ledgerHasMore)
        rows.removeLast();
    feeLedgerModel->appendRows(rows);
    updateLedgerStatus();
    loadingLedger = false;
}

void FinancePage::updateLedgerStatus()
{
    const int shown = feeLedgerModel->rowCount();
    if (ledgerHasMore) {
        ledgerStatusLabel->setText(
            QStringLiteral("Showing the newest %L1 transactions \u2014 scroll down for older ones.")
                .arg(shown));
    } else if (shown == 0) {
        ledgerStatusLabel->setText(
            feeSearchEdit->text().trimmed().isEmpty() && feeTypeFilter->currentIndex() <= 0
                ? QStringLiteral("No fee transactions recorded yet.")
                : kLedgerNoMatchText);
    } else {
        ledgerStatusLabel->setText(
            displayCount(shown, QStringLiteral("transaction"), QStringLiteral("transactions")));
    }
}

void FinancePage::updateReceiptActions()
{
    const bool selected = feeLedgerTable->selectionModel()->hasSelection();
    printA4Button->setEnabled(selected);
    printCounterButton->setEnabled(selected);
}

void FinancePage::refreshFeeStructures()
{
    feeStructureModel->setRows(DatabaseManager::instance().feeStructures(QString()));
    structureEmptyNote->follow();
}

void FinancePage::refreshPrinterBanner()
{
    if (!printerStatusLabel)
        return;
    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    const QString glyph = AppTheme::iconGlyph(kPrintGlyph);
    const bool dark = AppTheme::isDarkMode();
    // Receipts that would only land in the spool file are no printer ready.
    if (!receiptPrinterIsSetUp(printer)) {
        printerStatusLabel->setText(QStringLiteral("%1  No receipt printer is set up").arg(glyph));
        printerStatusLabel->setToolTip(
            QStringLiteral("Counter receipts are saved as PDF. Set up a receipt printer under %1.")
                .arg(PageNames::pointer(PageTarget::ReceiptPrinters)));
        printerStatusLabel->setStyleSheet(dark
                ? QStringLiteral("background:#2a2108; color:#fde68a; border:1px solid #854d0e; "
                                 "border-radius:6px; padding:4px 10px; font-weight:600; font-size:12px;")
                : QStringLiteral("background:#fefce8; color:#854d0e; border:1px solid #fde68a; "
                                 "border-radius:6px; padding:4px 10px; font-weight:600; font-size:12px;"));
    } else {
        printerStatusLabel->setText(QStringLiteral("%1  Receipt Printer Ready: %2").arg(glyph, printer.name));
        printerStatusLabel->setToolTip(printerStatusLabel->text());
        printerStatusLabel->setStyleSheet(dark
                ? QStringLiteral("background:#052e24; color:#a7f3d0; border:1px solid #065f46; "
                                 "border-radius:6px; padding:4px 10px; font-weight:600; font-size:12px;")
                : QStringLiteral("background:#ecfdf5; color:#065f46; border:1px solid #a7f3d0; "
                                 "border-radius:6px; padding:4px 10px; font-weight:600; font-size:12px;"));
    }
}

bool FinancePage::receiptPrinterIsSetUp(const PeripheralDeviceRecord &printer)
{
    return HardwareDiscoveryManager::receiptPrinterIsSetUp(printer);
}

bool FinancePage::ledgerRowToPrint(FeeTransactionRecord *record) const
{
    const QModelIndexList selected = feeLedgerTable->selectionModel()->selectedRows();
    // The chosen row or none: never another learner's receipt in its place.
    if (selected.isEmpty())
        return false;
    const int row = selected.first().row();
    const FeeTransactionRecord *chosen = feeLedgerModel->recordAt(row);
    if (!chosen)
        return false;
    *record = *chosen;
    return true;
}

} // namespace orvanta
