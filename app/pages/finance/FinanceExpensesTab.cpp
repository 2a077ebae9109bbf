#include "app/pages/finance/FinanceExpensesTab.h"
#include "core/platform/ActionSteps.h"

#include "app/pages/common/TableColumns.h"
#include "app/pages/finance/ExpenseVoucherDialog.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinanceTableModels.h"
#include "app/pages/finance/FinanceToolRow.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/CashbookSums.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/SearchField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace orvanta {

namespace {

const ActionSteps::Member kPositionSums(
    "finance.cashbookPositionSums", ActionSteps::Member::HeldFor::OpenFile, "The cashbook position's sums");

} // namespace

namespace {

const QString kVouchersEmptyText
    = QStringLiteral("No expense vouchers yet. Record the first with \u201C+ Record Expense Voucher\u201D.");

struct PositionSums
{
    double receipts = 0;
    double expenses = 0;
};

// The cashbook position summed through a read-only connection of the calling
// thread's own; false when the school file could not be opened that way.
bool sumOnOwnConnection(const QString &path, PositionSums &sums)
{
    return readOnOwnConnection(path, QStringLiteral("cashbook_position"), [&](const QSqlDatabase &database) {
        sums.receipts = CashbookSums::feeReceiptsOn(database);
        sums.expenses = CashbookSums::expensesOn(database);
    });
}

} // namespace

FinanceExpensesTab::FinanceExpensesTab(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("expensesTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *record = AppTheme::lookButton(
        QStringLiteral("+ Record Expense Voucher"), QStringLiteral("recordExpenseButton"), "SuccessButton");
    printVoucherButton = AppTheme::lookButton(
        QStringLiteral("Print Payment Voucher PDF"), QStringLiteral("printVoucherButton"), "GoldButton");
    cancelVoucherButton = AppTheme::lookButton(
        QStringLiteral("Cancel Selected Voucher"), QStringLiteral("cancelVoucherButton"), "DangerButton");
    // The exports are made now and then: under "More".
    QToolButton *more = financeMoreButton(QStringLiteral("expensesMoreButton"),
        {financeMenuAction(QStringLiteral("Cashbook && Income/Expense PDF"), QStringLiteral("PrimaryButton"),
             this, [this] { FinanceActions::exportCashbookPdf(this); }),
            financeMenuAction(QStringLiteral("Export Cashbook CSV"),
                QStringLiteral("exportCashbookCsvButton"), this,
                [this] { FinanceActions::exportCashbookCsv(this); })},
        this);
    connect(record, &QPushButton::clicked, this, &FinanceExpensesTab::onRecordExpense);
    connect(printVoucherButton, &QPushButton::clicked, this, &FinanceExpensesTab::onPrintSelectedVoucher);
    connect(cancelVoucherButton, &QPushButton::clicked, this, &FinanceExpensesTab::onCancelSelectedExpense);
    layout->addWidget(
        AppTheme::createFlowRow({record, printVoucherButton, cancelVoucherButton, more}, this, 8, 6));

    cashbookPositionLabel = new QLabel();
    cashbookPositionLabel->setObjectName(QStringLiteral("cashbookPositionLabel"));
    cashbookPositionLabel->setWordWrap(true);
    cashbookPositionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(cashbookPositionLabel);

    auto *filters = new QHBoxLayout();
    expenseSearchEdit = new QLineEdit();
    expenseSearchEdit->setObjectName(QStringLiteral("expenseSearchEdit"));
    expenseSearchEdit->setClearButtonEnabled(true);
    expenseSearchEdit->setPlaceholderText(
        QStringLiteral("Search by voucher no, payee/supplier, reference, or notes..."));
    expenseCategoryFilter = new QComboBox();
    expenseCategoryFilter->setObjectName(QStringLiteral("expenseCategoryFilter"));
    expenseCategoryFilter->addItem(QStringLiteral("All Categories"));
    expenseCategoryFilter->addItems(expenseCategories());
    filters->addWidget(expenseSearchEdit, 1);
    filters->addWidget(expenseCategoryFilter);
    layout->addLayout(filters);

    voucherModel = new ExpenseVoucherModel(LocalizationManager::instance()->currencySymbol(), this);
    voucherSearch = new ExpenseSearchProxy(this);
    voucherSearch->setSourceModel(voucherModel);
    expenseTable = new QTableView();
    expenseTable->setObjectName(QStringLiteral("expenseTable"));
    expenseTable->setModel(voucherSearch);
    expenseTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    expenseTable->setSelectionMode(QAbstractItemView::SingleSelection);
    expenseTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    expenseTable->setAlternatingRowColors(true);
    expenseTable->setWordWrap(false);
    expenseTable->verticalHeader()->setVisible(false);
    expenseTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    expenseTable->verticalHeader()->setDefaultSectionSize(26);
    // Widths that fit the usual texts, set once: the notes take what is
    // left, a narrow screen scrolls sideways past the amount and status, and
    // a cut text shows whole as its tip.
    QHeaderView *header = expenseTable->horizontalHeader();
    const int widths[] = {128, 92, 130, 170, 130, 112, 96, 84, 140};
    for (int column = 0; column < 9; ++column)
        startColumnAt(expenseTable, column, widths[column]);
    header->setStretchLastSection(true);
    layout->addWidget(expenseTable, 1);
    emptyNote = new FinanceEmptyTableNote(expenseTable, kVouchersEmptyText);

    // A search asks the database once the typist pauses, and a category
    // reads its own; neither changes the cashbook position, which stays as
    // it was summed.
    debounceSearch(expenseSearchEdit, [this] { readVouchers(); });
    bindFindShortcut(this, expenseSearchEdit);
    connect(expenseCategoryFilter, &QComboBox::currentTextChanged, this, &FinanceExpensesTab::readVouchers);
    connect(expenseTable, &QTableView::doubleClicked, this, &FinanceExpensesTab::onPrintSelectedVoucher);
    voucherScrollReader.watch(expenseTable, [this] {
        if (vouchersHaveMore)
            readMoreVouchers();
    });
    connect(expenseTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &FinanceExpensesTab::updateVoucherActions);
    updateVoucherActions();
}

FinanceExpensesTab::~FinanceExpensesTab()
{
    // A sum still running finishes on its own connection; its result has
    // nowhere to go, but its thread must end before it is destroyed.
    for (QThread *reader : std::as_const(positionThreads)) {
        reader->wait();
        delete reader;
    }
}

void FinanceExpensesTab::focusSearch()
{
    expenseSearchEdit->setFocus(Qt::OtherFocusReason);
}

void FinanceExpensesTab::applyThemeStyles()
{
    cashbookPositionLabel->setStyleSheet(
        AppTheme::themed("background:#eff6ff; color:#1e3a8a; border:1px solid #bfdbfe; border-radius:6px; "
                         "padding:5px 10px; font-weight:700; font-size:12px;",
            "background:#172554; color:#dbeafe; border:1px solid #1e40af; border-radius:6px; "
            "padding:5px 10px; font-weight:700; font-size:12px;"));
}

void FinanceExpensesTab::refresh()
{
    applyThemeStyles();
    readVouchers();
    showCashbookPosition();
}

void FinanceExpensesTab::showCashbookPosition()
{
    // The sums read the whole fee ledger (hundreds of thousands of payments
    // on a large school) and every voucher: they are kept until a table they
    // read is written, and summed on a thread of their own, so that the tab
    // shows its vouchers without waiting for them.
    TableActivity &activity = TableActivity::instance();
    if (positionKnown && !activity.writtenSince(positionReads, positionMark)) {
        showPositionText();
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = db.dbPath();
    const int request = ++positionRequest;
    // A school that is not a file (or not open) cannot be read a second time
    // by another connection: it is summed here.
    if (!db.isOpen() || path.isEmpty() || path == QLatin1String(":memory:")) {
        sumPositionHere();
        return;
    }
    // Marked before the sums start: a write while they run is seen next time.
    // The window follows these tables for the page as if read here.
    positionMark = activity.now();
    positionReads = {QStringLiteral("fee_transactions"), QStringLiteral("school_expenses")};
    activity.noteReads(positionReads);
    if (!positionKnown)
        cashbookPositionLabel->setText(QStringLiteral("Cashbook Position — adding up the fee receipts and "
                                                      "approved expenses\u2026"));
    auto sums = std::make_shared<PositionSums>();
    auto opened = std::make_shared<bool>(false);
    // Its sums are of the file they read now, and of no other.
    const ActionSteps::Arrival began = ActionSteps::arrivalNow();
    QThread *reader = QThread::create([path, sums, opened] { *opened = sumOnOwnConnection(path, *sums); });
    positionThreads.append(reader);
    connect(reader, &QThread::finished, this, [this, reader, sums, opened, request, began] {
        positionThreads.removeOne(reader);
        reader->deleteLater();
        // Read on this connection inside another action's open transaction,
        // the sums would count what it may yet undo: shown after its end.
        // Another school file opened meanwhile: its own sums are read.
        const auto readAgain = [this, request] {
            if (request != positionRequest)
                return;
            positionKnown = false;
            showCashbookPosition();
        };
        ActionSteps::whenIdle(
            kPositionSums, this, began,
            [this, sums, opened, request](const ActionSteps::Arrival &) {
                if (request != positionRequest)
                    return;
                if (!*opened) {
                    sumPositionHere();
                    return;
                }
                positionReceipts = sums->receipts;
                positionExpenses = sums->expenses;
                positionKnown = true;
                showPositionText();
            },
            readAgain);
    });
    reader->start();
}

void FinanceExpensesTab::sumPositionHere()
{
    TableActivity &activity = TableActivity::instance();
    DatabaseManager &db = DatabaseManager::instance();
    positionReads.clear();
    positionMark = activity.now();
    {
        const TableActivity::Capture capture(activity, &positionReads);
        positionReceipts = db.totalFeeReceipts();
        positionExpenses = db.totalExpenses();
    }
    positionKnown = true;
    showPositionText();
}

void FinanceExpensesTab::showPositionText()
{
    LocalizationManager *money = LocalizationManager::instance();
    cashbookPositionLabel->setText(
        QStringLiteral("Cashbook Position — Total Fee Receipts: %1   |   Total Approved "
                       "Expenses: %2   |   Net Balance: %3")
            .arg(money->formatMoney(positionReceipts), money->formatMoney(positionExpenses),
                money->formatMoney(positionReceipts - positionExpenses)));
}

void FinanceExpensesTab::readVouchers()
{
    // The voucher the user was on stays chosen by its own id (after a
    // cancellation, say), far down the list too: as many vouchers are read
    // again as were shown. A voucher no longer listed leaves nothing
    // chosen; its row number now holds another voucher.
    KeptChoice kept(expenseTable);
    const int shownBefore = voucherModel->rowCount();
    voucherModel->setDark(AppTheme::isDarkMode());
    // Emptying the table moves its scroll bar, which must not ask for more
    // rows of the old list meanwhile.
    readingVouchers = true;
    voucherModel->setRows({});
    readingVouchers = false;
    vouchersHaveMore = true;
    do {
        readMoreVouchers();
    } while (vouchersHaveMore && voucherModel->rowCount() < shownBefore);
    kept.restore();
    // The tab's first fill opens on the first voucher; a later one chooses
    // nothing nobody chose.
    if (KeptChoice::firstFill(expenseTable) && voucherSearch->rowCount() > 0)
        expenseTable->selectRow(0);
    updateEmptyNote();
    updateVoucherActions();
}

void FinanceExpensesTab::readMoreVouchers()
{
    // Filling the table moves its scroll bar, which asks for more rows again.
    if (readingVouchers || !vouchersHaveMore)
        return;
    readingVouchers = true;
    const QList<SchoolExpenseRecord> &shown = voucherModel->rows();
    const int before = shown.isEmpty() ? 0 : shown.last().id;
    // One voucher more than a page tells whether older ones remain.
    QList<SchoolExpenseRecord> rows = DatabaseManager::instance().schoolExpensesPage(
        expenseCategoryFilter->currentText(), expenseSearchEdit->text(), voucherPageSize + 1, before);
    vouchersHaveMore = rows.size() > voucherPageSize;
    if (vouchersHaveMore)
        rows.removeLast();
    voucherModel->appendRows(rows);
    readingVouchers = false;
}

QList<SchoolExpenseRecord> FinanceExpensesTab::vouchers() const
{
    QList<SchoolExpenseRecord> shown;
    shown.reserve(voucherSearch->rowCount());
    for (int row = 0; row < voucherSearch->rowCount(); ++row)
        shown.append(*voucherModel->recordAt(voucherSearch->mapToSource(voucherSearch->index(row, 0)).row()));
    return shown;
}

// An empty table says whether there are no vouchers or none that match.
void FinanceExpensesTab::updateEmptyNote()
{
    emptyNote->setNote(voucherModel->rowCount() == 0 && expenseCategoryFilter->currentIndex() <= 0
                && expenseSearchEdit->text().trimmed().isEmpty()
            ? kVouchersEmptyText
            : QStringLiteral("No vouchers match the search or category."));
    emptyNote->follow();
}

void FinanceExpensesTab::updateVoucherActions()
{
    const SchoolExpenseRecord *voucher = selectedVoucher();
    printVoucherButton->setEnabled(voucher != nullptr);
    // A cancelled voucher stays cancelled.
    cancelVoucherButton->setEnabled(voucher && voucher->status != QLatin1String("Cancelled"));
}

const SchoolExpenseRecord *FinanceExpensesTab::selectedVoucher() const
{
    // The chosen row or none: a current cell a reload left is no choice.
    const QModelIndexList rows = expenseTable->selectionModel()->selectedRows();
    const QModelIndex index = rows.isEmpty() ? QModelIndex() : rows.first();
    if (!index.isValid())
        return nullptr;
    return voucherModel->recordAt(voucherSearch->mapToSource(index).row());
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
