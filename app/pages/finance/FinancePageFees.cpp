// The fee tab of the finance page: its action buttons, the receipt printer
// banner, the ledger with its search and type filter, and the fee structure.
// The ledger of a school holds hundreds of thousands of rows: it is read a
// page at a time, newest first, and a search asks the database for the
// matching rows instead of reloading the page.
#include "app/pages/finance/FinancePage.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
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

QTableWidgetItem *moneyCell(double amount)
{
    auto *item = textItem(LocalizationManager::instance()->formatMoney(amount));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void setUpRegister(QTableWidget *table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setSortingEnabled(false);
    table->verticalHeader()->hide();
    // Every row is one line high; a fixed height spares the table measuring
    // every row it holds.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(30);
}

} // namespace

QWidget *FinancePage::buildFeeTab()
{
    // On a low screen the tab scrolls as a whole rather than squeezing its
    // tables below a readable height (or over each other).
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feeTabScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *tab = new QWidget(scroll);
    tab->setObjectName(QStringLiteral("feeTab"));
    tab->setMinimumHeight(470);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    QPushButton *paymentButton = AppTheme::lookButton(
        QStringLiteral("+ Record Payment"), "recordPaymentButton", "SuccessButton", tab);
    QPushButton *batchButton
        = AppTheme::lookButton(QStringLiteral("Batch Invoice"), "batchInvoiceButton", nullptr, tab);
    QPushButton *bursaryButton = AppTheme::lookButton(
        QStringLiteral("NG-CDF / Bursary Split"), "bursarySplitButton", "SecondaryButton", tab);
    QPushButton *creditButton = AppTheme::lookButton(
        QStringLiteral("Credit Note / Waiver"), "creditNoteButton", "SecondaryButton", tab);
    QPushButton *feeItemButton
        = AppTheme::lookButton(QStringLiteral("+ Fee Item"), "feeItemButton", "SecondaryButton", tab);
    QPushButton *a4Button
        = AppTheme::lookButton(QStringLiteral("Print A4 Receipt"), "printA4ReceiptButton", "GoldButton", tab);
    QPushButton *noticesButton = AppTheme::lookButton(
        QStringLiteral("A4 Fee Notices (Multi-Up)"), "feeNoticesButton", "SecondaryButton", tab);
    QPushButton *lockButton = AppTheme::lookButton(
        QStringLiteral("Fee Lock Policy"), "feeLockPolicyButton", "SecondaryButton", tab);
    QPushButton *mpesaButton = AppTheme::lookButton(
        QStringLiteral("\u26A1 M-Pesa Statement Reconciler"), "mpesaReconcileButton", nullptr, tab);
    mpesaButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #059669; color: #ffffff; font-weight: 700; font-size: 13px; "
        "padding: 7px 14px; border-radius: 6px; }QPushButton:hover { background-color: #047857; }"));
    QPushButton *counterButton = AppTheme::lookButton(
        QStringLiteral("%1  Print Counter Receipt").arg(AppTheme::iconGlyph(kPrintGlyph)),
        "printCounterReceiptButton", nullptr, tab);

    connect(paymentButton, &QPushButton::clicked, this, &FinancePage::recordFeePayment);
    connect(batchButton, &QPushButton::clicked, this, &FinancePage::onBatchInvoiceGrade);
    connect(bursaryButton, &QPushButton::clicked, this, &FinancePage::onBatchBursaryAllocation);
    connect(creditButton, &QPushButton::clicked, this, &FinancePage::onRecordCreditNote);
    connect(feeItemButton, &QPushButton::clicked, this, &FinancePage::onAddFeeStructureItem);
    connect(a4Button, &QPushButton::clicked, this, &FinancePage::onPrintSelectedReceipt);
    connect(noticesButton, &QPushButton::clicked, this, &FinancePage::onPrintFeeNotices);
    connect(lockButton, &QPushButton::clicked, this, &FinancePage::onConfigureFeeLockPolicy);
    connect(mpesaButton, &QPushButton::clicked, this, &FinancePage::onReconcileMpesaStatement);
    connect(counterButton, &QPushButton::clicked, this, &FinancePage::onPrintThermalPosReceipt);
    layout->addWidget(
        AppTheme::createFlowRow({paymentButton, batchButton, bursaryButton, creditButton, feeItemButton,
                                    a4Button, noticesButton, lockButton, mpesaButton, counterButton},
            tab, 8, 8));

    printerStatusLabel = new QLabel(tab);
    printerStatusLabel->setObjectName(QStringLiteral("printerStatusLabel"));
    printerStatusLabel->setWordWrap(true);
    printerStatusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(printerStatusLabel);

    auto *filterRow = new QHBoxLayout();
    filterRow->setSpacing(8);
    feeSearchEdit = new QLineEdit(tab);
    feeSearchEdit->setObjectName(QStringLiteral("feeSearchEdit"));
    feeSearchEdit->setMinimumWidth(180);
    feeSearchEdit->setClearButtonEnabled(true);
    feeSearchEdit->setPlaceholderText(
        QStringLiteral("Search by receipt no, student name, admission no, or payment reference..."));
    feeTypeFilter = new QComboBox(tab);
    feeTypeFilter->setObjectName(QStringLiteral("feeTypeFilter"));
    // The filter shows the types' labels and asks for their stored codes.
    feeTypeFilter->addItem(QStringLiteral("All Types"), QString());
    for (const QString &type :
        {QStringLiteral("PAYMENT"), QStringLiteral("INVOICE"), QStringLiteral("CREDIT_NOTE")})
        feeTypeFilter->addItem(CodeLabels::label(type), type);
    filterRow->addWidget(feeSearchEdit, 1);
    filterRow->addWidget(feeTypeFilter);
    layout->addLayout(filterRow);
    // A keystroke asks the database for the matching ledger rows; the other
    // tables do not change with it.
    connect(feeSearchEdit, &QLineEdit::textChanged, this, &FinancePage::refreshFeeLedger);
    connect(feeTypeFilter, &QComboBox::currentIndexChanged, this, &FinancePage::refreshFeeLedger);

    const QString symbol = LocalizationManager::instance()->currencySymbol();
    feeLedgerTable = new QTableWidget(0, LedgerColumnCount, tab);
    feeLedgerTable->setObjectName(QStringLiteral("feeLedgerTable"));
    feeLedgerTable->setHorizontalHeaderLabels(
        {QStringLiteral("Voucher / Receipt"), QStringLiteral("Date"), QStringLiteral("Learner Name"),
            QStringLiteral("Grade"), QStringLiteral("Type"), QStringLiteral("Channel & Ref"),
            QStringLiteral("Votehead"), QStringLiteral("Amount (%1)").arg(symbol)});
    setUpRegister(feeLedgerTable);
    QHeaderView *ledgerHeader = feeLedgerTable->horizontalHeader();
    // Widths that fit the usual texts rather than measuring every row on every
    // load; the learner column takes what is left.
    const int widths[LedgerColumnCount] = {134, 84, 200, 72, 96, 130, 110, 118};
    for (int column = 0; column < LedgerColumnCount; ++column) {
        ledgerHeader->setSectionResizeMode(column, QHeaderView::Interactive);
        ledgerHeader->resizeSection(column, widths[column]);
    }
    ledgerHeader->setSectionResizeMode(LearnerColumn, QHeaderView::Stretch);
    ledgerHeader->setMinimumSectionSize(60);
    feeLedgerTable->setMinimumHeight(150);
    connect(feeLedgerTable, &QTableWidget::cellDoubleClicked, this, &FinancePage::onPrintSelectedReceipt);
    connect(feeLedgerTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (ledgerHasMore && value >= feeLedgerTable->verticalScrollBar()->maximum() - 5)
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

    feeStructureTable = new QTableWidget(0, 4, tab);
    feeStructureTable->setObjectName(QStringLiteral("feeStructureTable"));
    feeStructureTable->setHorizontalHeaderLabels({QStringLiteral("Grade Level"), QStringLiteral("Term"),
        QStringLiteral("Votehead"), QStringLiteral("Amount (%1)").arg(symbol)});
    setUpRegister(feeStructureTable);
    QHeaderView *structureHeader = feeStructureTable->horizontalHeader();
    structureHeader->setMinimumSectionSize(75);
    structureHeader->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    structureHeader->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    structureHeader->setSectionResizeMode(2, QHeaderView::Stretch);
    structureHeader->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    feeStructureTable->setMinimumHeight(90);

    feeSplitter = new QSplitter(Qt::Horizontal, tab);
    feeSplitter->setObjectName(QStringLiteral("feeSplitter"));
    feeSplitter->setChildrenCollapsible(false);
    feeSplitter->addWidget(ledgerPane);
    feeSplitter->addWidget(feeStructureTable);
    feeSplitter->setStretchFactor(0, 6);
    feeSplitter->setStretchFactor(1, 4);
    feeSplitter->setSizes({760, 300});
    layout->addWidget(feeSplitter, 1);
    scroll->setWidget(tab);
    return scroll;
}

void FinancePage::refreshFeeLedger()
{
    // Emptying the table moves its scroll bar, which must not ask for more
    // rows of the old list meanwhile.
    loadingLedger = true;
    feeLedgerRows.clear();
    feeLedgerTable->setRowCount(0);
    loadingLedger = false;
    ledgerHasMore = true;
    loadMoreLedgerRows();
    if (!feeLedgerRows.isEmpty() && feeLedgerTable->currentRow() < 0)
        feeLedgerTable->selectRow(0);
}

void FinancePage::loadMoreLedgerRows()
{
    // Filling the table moves its scroll bar, which asks for more rows again.
    if (loadingLedger || !ledgerHasMore)
        return;
    loadingLedger = true;
    const int before = feeLedgerRows.isEmpty() ? 0 : feeLedgerRows.last().id;
    // One row more than a page tells whether older rows remain.
    QList<FeeTransactionRecord> rows = DatabaseManager::instance().feeTransactions(
        feeSearchEdit->text(), feeTypeFilter->currentData().toString(), ledgerPageSize + 1, before);
    ledgerHasMore = rows.size() > ledgerPageSize;
    if (ledgerHasMore)
        rows.removeLast();
    appendLedgerRows(rows);
    updateLedgerStatus();
    loadingLedger = false;
}

void FinancePage::appendLedgerRows(const QList<FeeTransactionRecord> &rows)
{
    const bool dark = AppTheme::isDarkMode();
    const QColor paymentColour(dark ? "#34d399" : "#059669");
    const QColor otherColour(dark ? "#38bdf8" : "#0284c7");
    TableFill feeLedgerTableFill(feeLedgerTable);
    int row = int(feeLedgerRows.size());
    feeLedgerRows.append(rows);
    feeLedgerTable->setRowCount(int(feeLedgerRows.size()));
    for (const FeeTransactionRecord &tx : rows) {
        feeLedgerTable->setItem(row, ReceiptColumn, textItem(tx.receiptNo));
        feeLedgerTable->setItem(row, DateColumn, textItem(tx.txDate));
        QTableWidgetItem *learner = textItem(QStringLiteral("%1 (%2)").arg(tx.fullName, tx.admissionNo));
        learner->setToolTip(learner->text());
        feeLedgerTable->setItem(row, LearnerColumn, learner);
        feeLedgerTable->setItem(row, GradeColumn, textItem(tx.gradeLevel));
        QTableWidgetItem *type = textItem(CodeLabels::label(tx.txType));
        type->setForeground(tx.txType == QLatin1String("PAYMENT") ? paymentColour : otherColour);
        feeLedgerTable->setItem(row, TypeColumn, type);
        QTableWidgetItem *channel
            = textItem(QStringLiteral("%1 (%2)").arg(tx.paymentMethod, tx.referenceCode));
        channel->setToolTip(channel->text());
        feeLedgerTable->setItem(row, ChannelColumn, channel);
        QTableWidgetItem *votehead = textItem(tx.votehead);
        votehead->setToolTip(tx.votehead);
        feeLedgerTable->setItem(row, VoteheadColumn, votehead);
        feeLedgerTable->setItem(row, AmountColumn, moneyCell(tx.amount));
        ++row;
    }
    feeLedgerTableFill.finish();
}

void FinancePage::updateLedgerStatus()
{
    const int shown = int(feeLedgerRows.size());
    if (ledgerHasMore) {
        ledgerStatusLabel->setText(
            QStringLiteral("Showing the newest %L1 transactions \u2014 scroll down for older ones.")
                .arg(shown));
    } else if (shown == 0) {
        ledgerStatusLabel->setText(
            feeSearchEdit->text().trimmed().isEmpty() && feeTypeFilter->currentIndex() <= 0
                ? QStringLiteral("No fee transactions recorded yet.")
                : QStringLiteral("No transactions match the search."));
    } else {
        ledgerStatusLabel->setText(
            shown == 1 ? QStringLiteral("1 transaction") : QStringLiteral("%L1 transactions").arg(shown));
    }
}

void FinancePage::refreshFeeStructures()
{
    feeStructureRows = DatabaseManager::instance().feeStructures(QString());
    TableFill feeStructureTableFill(feeStructureTable);
    feeStructureTable->setRowCount(int(feeStructureRows.size()));
    for (int row = 0; row < feeStructureRows.size(); ++row) {
        const FeeStructureRecord &line = feeStructureRows.at(row);
        feeStructureTable->setItem(row, 0, textItem(line.gradeLevel));
        feeStructureTable->setItem(
            row, 1, textItem(QStringLiteral("%1 %2").arg(line.term, line.academicYear)));
        QTableWidgetItem *votehead = textItem(line.votehead);
        votehead->setToolTip(line.votehead);
        feeStructureTable->setItem(row, 2, votehead);
        feeStructureTable->setItem(row, 3, moneyCell(line.amount));
    }
    feeStructureTableFill.finish();
}

void FinancePage::refreshPrinterBanner()
{
    if (!printerStatusLabel)
        return;
    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    const QString glyph = AppTheme::iconGlyph(kPrintGlyph);
    const bool dark = AppTheme::isDarkMode();
    if (printer.deviceUid.isEmpty()) {
        printerStatusLabel->setText(
            QStringLiteral("%1  Receipt Printer: Not configured \u2014 open Printers & Devices").arg(glyph));
        printerStatusLabel->setStyleSheet(dark
                ? QStringLiteral("background:#2a2108; color:#fde68a; border:1px solid #854d0e; "
                                 "border-radius:8px; padding:8px 12px; font-weight:600; font-size:12px;")
                : QStringLiteral("background:#fefce8; color:#854d0e; border:1px solid #fde68a; "
                                 "border-radius:8px; padding:8px 12px; font-weight:600; font-size:12px;"));
    } else {
        printerStatusLabel->setText(QStringLiteral("%1  Receipt Printer Ready: %2").arg(glyph, printer.name));
        printerStatusLabel->setStyleSheet(dark
                ? QStringLiteral("background:#052e24; color:#a7f3d0; border:1px solid #065f46; "
                                 "border-radius:8px; padding:8px 12px; font-weight:600; font-size:12px;")
                : QStringLiteral("background:#ecfdf5; color:#065f46; border:1px solid #a7f3d0; "
                                 "border-radius:8px; padding:8px 12px; font-weight:600; font-size:12px;"));
    }
}

bool FinancePage::ledgerRowToPrint(FeeTransactionRecord *record) const
{
    int row = feeLedgerTable->currentRow();
    if (row < 0 && !feeLedgerRows.isEmpty())
        row = 0;
    if (row < 0 || row >= feeLedgerRows.size())
        return false;
    *record = feeLedgerRows.at(row);
    return true;
}

} // namespace orvanta
