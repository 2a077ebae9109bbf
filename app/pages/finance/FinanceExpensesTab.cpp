#include "app/pages/finance/FinanceExpensesTab.h"

#include "app/pages/finance/ExpenseVoucherDialog.h"
#include "app/pages/finance/FinanceActions.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/TableFill.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

FinanceExpensesTab::FinanceExpensesTab(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("expensesTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    cashbookPositionLabel = new QLabel();
    cashbookPositionLabel->setObjectName(QStringLiteral("cashbookPositionLabel"));
    cashbookPositionLabel->setWordWrap(true);
    cashbookPositionLabel->setStyleSheet(
        QStringLiteral("background:#eff6ff; color:#1e3a8a; border:1px solid #bfdbfe; "
                       "border-radius:8px; padding:10px 14px; font-weight:700; "
                       "font-size:13px;"));
    layout->addWidget(cashbookPositionLabel);

    auto *record = AppTheme::lookButton(
        QStringLiteral("+ Record Expense Voucher"), QStringLiteral("recordExpenseButton"), "SuccessButton");
    auto *print = AppTheme::lookButton(
        QStringLiteral("Print Payment Voucher PDF"), QStringLiteral("printVoucherButton"), "GoldButton");
    auto *pdf = AppTheme::lookButton(
        QStringLiteral("Cashbook && Income/Expense PDF"), QStringLiteral("PrimaryButton"));
    auto *csv = AppTheme::lookButton(
        QStringLiteral("Export Cashbook CSV"), QStringLiteral("exportCashbookCsvButton"), "SecondaryButton");
    auto *cancel = AppTheme::lookButton(
        QStringLiteral("Cancel Selected Voucher"), QStringLiteral("cancelVoucherButton"), "DangerButton");
    connect(record, &QPushButton::clicked, this, &FinanceExpensesTab::onRecordExpense);
    connect(print, &QPushButton::clicked, this, &FinanceExpensesTab::onPrintSelectedVoucher);
    connect(pdf, &QPushButton::clicked, this, [this] { FinanceActions::exportCashbookPdf(this); });
    connect(csv, &QPushButton::clicked, this, [this] { FinanceActions::exportCashbookCsv(this); });
    connect(cancel, &QPushButton::clicked, this, &FinanceExpensesTab::onCancelSelectedExpense);
    layout->addWidget(AppTheme::createFlowRow({record, print, pdf, csv, cancel}, this, 8, 8));

    auto *filters = new QHBoxLayout();
    expenseSearchEdit = new QLineEdit();
    expenseSearchEdit->setObjectName(QStringLiteral("expenseSearchEdit"));
    expenseSearchEdit->setPlaceholderText(
        QStringLiteral("Search by voucher no, payee/supplier, reference, or notes..."));
    expenseCategoryFilter = new QComboBox();
    expenseCategoryFilter->setObjectName(QStringLiteral("expenseCategoryFilter"));
    expenseCategoryFilter->addItem(QStringLiteral("All Categories"));
    expenseCategoryFilter->addItems(expenseCategories());
    filters->addWidget(expenseSearchEdit, 1);
    filters->addWidget(expenseCategoryFilter);
    layout->addLayout(filters);

    expenseTable = new QTableWidget(0, 9);
    expenseTable->setObjectName(QStringLiteral("expenseTable"));
    expenseTable->setHorizontalHeaderLabels(
        {QStringLiteral("Voucher No"), QStringLiteral("Date"), QStringLiteral("Votehead / Category"),
            QStringLiteral("Payee / Supplier"), QStringLiteral("Channel & Ref"),
            QStringLiteral("Amount (%1)").arg(LocalizationManager::instance()->currencySymbol()),
            QStringLiteral("Approved By"), QStringLiteral("Status"), QStringLiteral("Notes")});
    expenseTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    expenseTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    expenseTable->setAlternatingRowColors(true);
    expenseTable->verticalHeader()->setVisible(false);
    expenseTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    expenseTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    expenseTable->horizontalHeader()->setSectionResizeMode(8, QHeaderView::Stretch);
    layout->addWidget(expenseTable, 1);

    // A keystroke filters the vouchers in hand and a category reads its own;
    // neither changes the cashbook position, which stays as it was summed.
    connect(expenseSearchEdit, &QLineEdit::textChanged, this, &FinanceExpensesTab::showSearchMatches);
    connect(expenseCategoryFilter, &QComboBox::currentTextChanged, this, &FinanceExpensesTab::readVouchers);
    connect(
        expenseTable, &QTableWidget::cellDoubleClicked, this, &FinanceExpensesTab::onPrintSelectedVoucher);
    connect(expenseTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= expenseTable->verticalScrollBar()->maximum() - 5)
            showMoreRows();
    });
}

void FinanceExpensesTab::refresh()
{
    readVouchers();

    // Summed by the database: the ledger of a school runs to hundreds of thousands of payments.
    DatabaseManager &db = DatabaseManager::instance();
    LocalizationManager *money = LocalizationManager::instance();
    const double receipts = db.totalFeeReceipts();
    const double expenses = db.totalExpenses();
    cashbookPositionLabel->setText(
        QStringLiteral("Cashbook Position — Total Fee Receipts: %1   |   Total Approved "
                       "Expenses: %2   |   Net Balance: %3")
            .arg(money->formatMoney(receipts), money->formatMoney(expenses),
                money->formatMoney(receipts - expenses)));
}

void FinanceExpensesTab::readVouchers()
{
    categoryVouchers = DatabaseManager::instance().schoolExpenses(expenseCategoryFilter->currentText());
    showSearchMatches();
}

void FinanceExpensesTab::showSearchMatches()
{
    const QString search = expenseSearchEdit->text().trimmed().toLower();
    expenseRows.clear();
    for (const SchoolExpenseRecord &voucher : std::as_const(categoryVouchers)) {
        if (search.isEmpty() || voucher.voucherNo.toLower().contains(search)
            || voucher.payee.toLower().contains(search) || voucher.refCode.toLower().contains(search)
            || voucher.notes.toLower().contains(search))
            expenseRows.append(voucher);
    }
    // A school's vouchers run to tens of thousands: the table is filled a
    // page at a time, and row i stays voucher i of the list.
    const int current = expenseTable->currentRow();
    {
        const QSignalBlocker quiet(expenseTable->verticalScrollBar());
        expenseTable->setRowCount(0);
    }
    showMoreRows();
    // The row the user was on stays current (after a cancellation, say).
    while (current >= expenseTable->rowCount() && expenseTable->rowCount() < expenseRows.size())
        showMoreRows();
    if (current >= 0 && current < expenseTable->rowCount())
        expenseTable->setCurrentCell(current, 0);
    else if (!expenseRows.isEmpty())
        expenseTable->selectRow(0);
}

void FinanceExpensesTab::showMoreRows()
{
    LocalizationManager *money = LocalizationManager::instance();
    const int from = expenseTable->rowCount();
    const int to = int(qMin<qsizetype>(from + rowsPerPage, expenseRows.size()));
    if (to <= from)
        return;
    const TableFill fill(expenseTable);
    expenseTable->setRowCount(to);
    for (int i = from; i < to; ++i) {
        const SchoolExpenseRecord &v = expenseRows.at(i);
        const QString channel
            = v.refCode.isEmpty() ? v.paymentMode : QStringLiteral("%1 (%2)").arg(v.paymentMode, v.refCode);
        const QStringList cells{v.voucherNo, v.expenseDate, v.category, v.payee, channel,
            money->formatMoney(v.amount), v.approvedBy, v.status, v.notes};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 7)
                item->setForeground(QColor(v.status == QLatin1String("Cancelled") ? "#b91c1c" : "#047857"));
            expenseTable->setItem(i, c, item);
        }
    }
}

const SchoolExpenseRecord *FinanceExpensesTab::selectedVoucher() const
{
    const int row = expenseTable->currentRow();
    return row >= 0 && row < expenseRows.size() ? &expenseRows.at(row) : nullptr;
}

void FinanceExpensesTab::onRecordExpense()
{
    FinanceActions::recordExpense(this, [this] { refresh(); });
}

void FinanceExpensesTab::onPrintSelectedVoucher()
{
    FinanceActions::printVoucher(this, selectedVoucher());
}

void FinanceExpensesTab::onCancelSelectedExpense()
{
    if (FinanceActions::cancelVoucher(this, selectedVoucher()))
        refresh();
}

} // namespace orvanta
