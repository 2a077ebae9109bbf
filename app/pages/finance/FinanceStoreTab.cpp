#include "app/pages/finance/FinanceStoreTab.h"

#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/TableFill.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

QTableWidget *registerTable(const QString &objectName, const QStringList &headers)
{
    auto *table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(objectName);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    // Every column as wide as its texts (an item's name is never squeezed to
    // dots beside the movements); the last takes what is left, and a narrow
    // table scrolls sideways.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

FinanceStoreTab::FinanceStoreTab(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("storeTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    storeSummaryLabel = new QLabel();
    storeSummaryLabel->setObjectName(QStringLiteral("storeSummaryLabel"));
    storeSummaryLabel->setWordWrap(true);
    layout->addWidget(storeSummaryLabel);

    auto *add = AppTheme::lookButton(
        QStringLiteral("+ Add Stock Item"), QStringLiteral("addStockItemButton"), "SuccessButton");
    auto *edit = AppTheme::lookButton(
        QStringLiteral("Edit Selected Item"), QStringLiteral("editStockItemButton"), "SecondaryButton");
    auto *restock
        = AppTheme::lookButton(QStringLiteral("Restock (+ Goods Received)"), QStringLiteral("PrimaryButton"));
    auto *issue = AppTheme::lookButton(
        QStringLiteral("Issue Ration / Uniform (-)"), QStringLiteral("issueStockButton"), "GoldButton");
    auto *damage = AppTheme::lookButton(
        QStringLiteral("Damage / Write-Off"), QStringLiteral("writeOffButton"), "DangerButton");
    auto *pdf = AppTheme::lookButton(
        QStringLiteral("Print Stock Sheet PDF"), QStringLiteral("stockSheetPdfButton"), "SecondaryButton");
    connect(add, &QPushButton::clicked, this, [this] { onSaveInventoryItem(false); });
    connect(edit, &QPushButton::clicked, this, [this] { onSaveInventoryItem(true); });
    connect(restock, &QPushButton::clicked, this,
        [this] { onRecordStockMovement(QStringLiteral("IN_RESTOCK")); });
    connect(
        issue, &QPushButton::clicked, this, [this] { onRecordStockMovement(QStringLiteral("OUT_ISSUED")); });
    connect(damage, &QPushButton::clicked, this,
        [this] { onRecordStockMovement(QStringLiteral("DAMAGE_WRITE_OFF")); });
    connect(pdf, &QPushButton::clicked, this, &FinanceStoreTab::onExportStoreInventoryPdf);
    layout->addWidget(AppTheme::createFlowRow({add, edit, restock, issue, damage, pdf}, this, 8, 8));

    auto *filters = new QHBoxLayout();
    storeSearchEdit = new QLineEdit();
    storeSearchEdit->setObjectName(QStringLiteral("storeSearchEdit"));
    storeSearchEdit->setPlaceholderText(
        QStringLiteral("Search by item code, name, or supplier (e.g. Maize, Rice, Uniform)..."));
    storeCategoryFilter = new QComboBox();
    storeCategoryFilter->setObjectName(QStringLiteral("storeCategoryFilter"));
    storeCategoryFilter->addItem(QStringLiteral("All Categories"));
    storeCategoryFilter->addItems(storeCategories());
    filters->addWidget(storeSearchEdit, 1);
    filters->addWidget(storeCategoryFilter, 0);
    layout->addLayout(filters);

    storeSplitter = new QSplitter(Qt::Horizontal);
    storeSplitter->setObjectName(QStringLiteral("storeSplitter"));
    storeItemsTable = registerTable(QStringLiteral("storeItemsTable"),
        {QStringLiteral("Code"), QStringLiteral("Item Name"), QStringLiteral("Category"),
            QStringLiteral("In Stock"), QStringLiteral("Reorder Min"), QStringLiteral("Unit Cost"),
            QStringLiteral("Valuation"), QStringLiteral("Supplier / Location")});
    storeMovementsTable = registerTable(QStringLiteral("storeMovementsTable"),
        {QStringLiteral("Date"), QStringLiteral("Movement"), QStringLiteral("Item"), QStringLiteral("Qty"),
            QStringLiteral("Recipient / Dept"), QStringLiteral("Notes")});
    storeSplitter->addWidget(storeItemsTable);
    storeSplitter->addWidget(storeMovementsTable);
    storeSplitter->setStretchFactor(0, 6);
    storeSplitter->setStretchFactor(1, 4);
    storeSplitter->setSizes({640, 420});
    layout->addWidget(storeSplitter, 1);

    connect(storeItemsTable, &QTableWidget::cellDoubleClicked, this, [this] { onSaveInventoryItem(true); });
    connect(storeSearchEdit, &QLineEdit::textChanged, this, &FinanceStoreTab::refresh);
    connect(storeCategoryFilter, &QComboBox::currentTextChanged, this, &FinanceStoreTab::refresh);
}

void FinanceStoreTab::setNarrow(bool narrow)
{
    const Qt::Orientation wanted = narrow ? Qt::Vertical : Qt::Horizontal;
    if (storeSplitter->orientation() == wanted)
        return;
    storeSplitter->setOrientation(wanted);
    storeSplitter->setSizes(narrow ? QList<int>{300, 240} : QList<int>{640, 420});
}

void FinanceStoreTab::refresh()
{
    DatabaseManager &db = DatabaseManager::instance();
    LocalizationManager *money = LocalizationManager::instance();
    storeItems = db.inventoryItems(storeSearchEdit->text(), storeCategoryFilter->currentText());
    TableFill itemsFill(storeItemsTable);
    storeItemsTable->setRowCount(int(storeItems.size()));
    int low = 0;
    double valuation = 0;
    for (int i = 0; i < storeItems.size(); ++i) {
        const InventoryItemRecord &item = storeItems.at(i);
        const bool isLow = item.quantityInStock <= item.minReorderLevel;
        low += isLow ? 1 : 0;
        valuation += item.quantityInStock * item.unitCost;
        const QStringList cells{item.itemCode, item.itemName, item.category,
            QStringLiteral("%1 %2").arg(item.quantityInStock).arg(item.unit),
            QString::number(item.minReorderLevel), money->formatMoney(item.unitCost),
            money->formatMoney(item.quantityInStock * item.unitCost),
            item.supplier.isEmpty() ? item.location
                                    : QStringLiteral("%1 (%2)").arg(item.supplier, item.location)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *cell = new QTableWidgetItem(cells.at(c));
            if (c >= 3 && c <= 6)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (isLow) {
                cell->setBackground(QColor("#fef2f2"));
                cell->setForeground(QColor("#b91c1c"));
            }
            storeItemsTable->setItem(i, c, cell);
        }
    }
    itemsFill.finish();
    if (!storeItems.isEmpty() && storeItemsTable->currentRow() < 0)
        storeItemsTable->selectRow(0);

    storeMovements = db.inventoryMovements(0);
    const TableFill movementsFill(storeMovementsTable);
    storeMovementsTable->setRowCount(int(storeMovements.size()));
    for (int i = 0; i < storeMovements.size(); ++i) {
        const InventoryTxRecord &tx = storeMovements.at(i);
        const QStringList cells{tx.txDate, CodeLabels::label(tx.txType), tx.itemName,
            QString::number(tx.quantity), tx.recipientName, tx.notes};
        for (int c = 0; c < cells.size(); ++c) {
            auto *cell = new QTableWidgetItem(cells.at(c));
            if (c == 1)
                cell->setForeground(QColor(tx.txType == QLatin1String("IN_RESTOCK") ? "#047857" : "#b45309"));
            if (c == 3)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            storeMovementsTable->setItem(i, c, cell);
        }
    }

    storeSummaryLabel->setText(
        QStringLiteral("Store Summary — Active SKUs: %1   |   Low-Stock Reorder Alerts: %2   |   "
                       "Total Valuation: %3")
            .arg(storeItems.size())
            .arg(low)
            .arg(money->formatMoney(valuation)));
    storeSummaryLabel->setStyleSheet(low == 0
            ? QStringLiteral(
                "background:#ecfdf5; color:#065f46; border:1px solid #a7f3d0; border-radius:8px; "
                "padding:10px 14px; font-weight:700; font-size:13px;")
            : QStringLiteral(
                "background:#fef2f2; color:#991b1b; border:1px solid #fecaca; border-radius:8px; "
                "padding:10px 14px; font-weight:700; font-size:13px;"));
}

const InventoryItemRecord *FinanceStoreTab::selectedItem() const
{
    const int row = storeItemsTable->currentRow();
    return row >= 0 && row < storeItems.size() ? &storeItems.at(row) : nullptr;
}

void FinanceStoreTab::onSaveInventoryItem(bool editExisting)
{
    if (FinanceActions::saveStoreItem(this, selectedItem(), editExisting))
        refresh();
}

void FinanceStoreTab::onRecordStockMovement(const QString &txType)
{
    if (FinanceActions::recordStockMovement(this, selectedItem(), txType))
        refresh();
}

void FinanceStoreTab::onExportStoreInventoryPdf()
{
    FinanceActions::exportStorePdf(this);
}

} // namespace orvanta
