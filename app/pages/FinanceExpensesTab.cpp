/*
 * Shows expense vouchers in a searchable table, with a label above it that sums up the cash
 * position. The work centres on refresh(), which reads vouchers from the database, keeps the
 * matching ones in expenseRows and fills the table so that row i shows entry i. Buttons pass their
 * work to FinanceActions, and recording or cancelling can lead back to refresh(). The constructor
 * loads nothing, so the table stays empty until refresh() is called or a filter changes.
 */
#include "app/pages/FinanceExpensesTab.h"

#include "app/pages/ExpenseVoucherDialog.h"
#include "app/pages/FinanceActions.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Returns a button without a parent, so the caller must place it in a container that takes it
// over. An empty cls leaves the "class" property unset.
QPushButton *button(const QString &text, const QString &objectName, const QString &cls)
{
    auto *b = new QPushButton(text);
    b->setObjectName(objectName);
    if (!cls.isEmpty())
        b->setProperty("class", cls);
    return b;
}

} // namespace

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
    cashbookPositionLabel->setStyleSheet(QStringLiteral("background:#eff6ff; color:#1e3a8a; border:1px solid #bfdbfe; "
                                                        "border-radius:8px; padding:10px 14px; font-weight:700; "
                                                        "font-size:13px;"));
    layout->addWidget(cashbookPositionLabel);

    auto *record = button(QStringLiteral("+ Record Expense Voucher"), QStringLiteral("recordExpenseButton"),
        QStringLiteral("SuccessButton"));
    auto *print = button(QStringLiteral("Print Payment Voucher PDF"), QStringLiteral("printVoucherButton"),
        QStringLiteral("GoldButton"));
    auto *pdf = button(QStringLiteral("Cashbook && Income/Expense PDF"), QStringLiteral("PrimaryButton"), QString());
    auto *csv = button(
        QStringLiteral("Export Cashbook CSV"), QStringLiteral("exportCashbookCsvButton"), QStringLiteral("SecondaryButton"));
    auto *cancel = button(
        QStringLiteral("Cancel Selected Voucher"), QStringLiteral("cancelVoucherButton"), QStringLiteral("DangerButton"));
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
    expenseTable->setHorizontalHeaderLabels({QStringLiteral("Voucher No"), QStringLiteral("Date"),
        QStringLiteral("Votehead / Category"), QStringLiteral("Payee / Supplier"), QStringLiteral("Channel & Ref"),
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

    // Both filters are connected after the combo box is filled, since adding its first entry
    // changes the current text and would start refresh() during construction.
    connect(expenseSearchEdit, &QLineEdit::textChanged, this, &FinanceExpensesTab::refresh);
    connect(expenseCategoryFilter, &QComboBox::currentTextChanged, this, &FinanceExpensesTab::refresh);
    // A double click makes its row current, so the handler finds the voucher through
    // selectedVoucher(); the row and column sent with the signal are dropped.
    connect(expenseTable, &QTableWidget::cellDoubleClicked, this, &FinanceExpensesTab::onPrintSelectedVoucher);
}

// Filters in two stages: the category text, "All Categories" included, goes to the database call,
// while the search text is matched here, ignoring case, against voucher number, payee, reference
// and notes.
void FinanceExpensesTab::refresh()
{
    DatabaseManager &db = DatabaseManager::instance();
    LocalizationManager *money = LocalizationManager::instance();
    const QString search = expenseSearchEdit->text().trimmed().toLower();
    expenseRows.clear();
    for (const SchoolExpenseRecord &voucher : db.schoolExpenses(expenseCategoryFilter->currentText())) {
        if (search.isEmpty() || voucher.voucherNo.toLower().contains(search)
            || voucher.payee.toLower().contains(search) || voucher.refCode.toLower().contains(search)
            || voucher.notes.toLower().contains(search))
            expenseRows.append(voucher);
    }
    // Surplus rows go away here, and setItem() below deletes the item it replaces, so repeated
    // refreshes do not pile up cells.
    expenseTable->setRowCount(int(expenseRows.size()));
    for (int i = 0; i < expenseRows.size(); ++i) {
        const SchoolExpenseRecord &v = expenseRows.at(i);
        // A mode of Cheque with reference 0012 reads "Cheque (0012)"; without a reference only the
        // mode is shown.
        const QString channel
            = v.refCode.isEmpty() ? v.paymentMode : QStringLiteral("%1 (%2)").arg(v.paymentMode, v.refCode);
        // The order has to match the header labels, and columns 5 and 7 are picked out by number
        // below for alignment and colour.
        const QStringList cells{v.voucherNo, v.expenseDate, v.category, v.payee, channel, money->formatMoney(v.amount),
            v.approvedBy, v.status, v.notes};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (c == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 7)
                item->setForeground(QColor(v.status == QLatin1String("Cancelled") ? "#b91c1c" : "#047857"));
            expenseTable->setItem(i, c, item);
        }
    }
    // Selects the first voucher only when no row is current, so a row the user picked is not
    // replaced.
    if (!expenseRows.isEmpty() && expenseTable->currentRow() < 0)
        expenseTable->selectRow(0);

    // Neither the search nor the category filter is applied to these sums. Receipts of 120000 and
    // expenses of 45000 give a net of 75000; larger expenses make it negative.
    double receipts = 0;
    for (const FeeTransactionRecord &tx : db.feeTransactions(QString(), QStringLiteral("PAYMENT")))
        receipts += tx.amount;
    const double expenses = db.totalExpenses();
    cashbookPositionLabel->setText(QStringLiteral("Cashbook Position — Total Fee Receipts: %1   |   Total Approved "
                                                  "Expenses: %2   |   Net Balance: %3")
                                       .arg(money->formatMoney(receipts), money->formatMoney(expenses),
                                           money->formatMoney(receipts - expenses)));
}

// The pointer leads into expenseRows and is good only until the next refresh() clears that list,
// so use it at once and do not store it. It is null when no row is current.
const SchoolExpenseRecord *FinanceExpensesTab::selectedVoucher() const
{
    const int row = expenseTable->currentRow();
    return row >= 0 && row < expenseRows.size() ? &expenseRows.at(row) : nullptr;
}

// The callback captures this, so the tab must still exist when it is called.
void FinanceExpensesTab::onRecordExpense()
{
    FinanceActions::recordExpense(this, [this] { refresh(); });
}

void FinanceExpensesTab::onPrintSelectedVoucher()
{
    FinanceActions::printVoucher(this, selectedVoucher());
}

// Reloads only when cancelVoucher() returns true, and only after it has returned, since an earlier
// refresh would invalidate the pointer passed in.
void FinanceExpensesTab::onCancelSelectedExpense()
{
    if (FinanceActions::cancelVoucher(this, selectedVoucher()))
        refresh();
}

} // namespace orvanta
