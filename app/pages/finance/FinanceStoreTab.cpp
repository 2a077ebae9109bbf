/*
 * Builds the store tab's widgets and fills them from the database. A search, a category or a saved
 * change leads to refreshItems(), which empties the stock table, reads pages through
 * readMoreItems() until the former place is covered, then sets the empty note, the buttons and the
 * summary; scrolling near the end also calls readMoreItems(). storeItems runs parallel to the
 * table's rows, so selectedItem() can turn a chosen row into a record. The edit and movement
 * buttons hand that record to FinanceActions, and the tab is read again when the action returns
 * true. The readingItems flag keeps scroll signals from starting a read inside a read.
 */
#include "app/pages/finance/FinanceStoreTab.h"

#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinanceTableModels.h"
#include "app/pages/finance/FinanceToolRow.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/SearchField.h"
#include "core/ui/TableFill.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// Makes an empty read-only table that is picked by whole rows. It gets no parent here: the caller
// must put it in a splitter or layout, which then owns it.
QTableWidget *registerTable(const QString &objectName, const QStringList &headers)
{
    auto *table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(objectName);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(26);
    // Every column as wide as its texts, measured once after each fill (an
    // item's name is never squeezed to dots beside the movements); the last
    // takes what is left, and a narrow table scrolls sideways.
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
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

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
    QToolButton *more = financeMoreButton(QStringLiteral("storeMoreButton"),
        {financeMenuAction(QStringLiteral("Print Stock Sheet PDF"), QStringLiteral("stockSheetPdfButton"),
            this, [this] { onExportStoreInventoryPdf(); })},
        this);
    // The buttons that need a chosen item; updateItemActions() switches them together. Adding an
    // item and printing the stock sheet work without one, so they stay out of this list.
    itemActions = {edit, restock, issue, damage};
    // The lambdas drop the checked state that clicked() sends. Connected directly, that bool would
    // land in editExisting, which decides between a new item and a change to the chosen one.
    connect(add, &QPushButton::clicked, this, [this] { onSaveInventoryItem(false); });
    connect(edit, &QPushButton::clicked, this, [this] { onSaveInventoryItem(true); });
    connect(restock, &QPushButton::clicked, this,
        [this] { onRecordStockMovement(QStringLiteral("IN_RESTOCK")); });
    connect(
        issue, &QPushButton::clicked, this, [this] { onRecordStockMovement(QStringLiteral("OUT_ISSUED")); });
    connect(damage, &QPushButton::clicked, this,
        [this] { onRecordStockMovement(QStringLiteral("DAMAGE_WRITE_OFF")); });
    layout->addWidget(AppTheme::createFlowRow({add, edit, restock, issue, damage, more}, this, 8, 6));

    storeSummaryLabel = new QLabel();
    storeSummaryLabel->setObjectName(QStringLiteral("storeSummaryLabel"));
    storeSummaryLabel->setWordWrap(true);
    storeSummaryLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(storeSummaryLabel);

    auto *filters = new QHBoxLayout();
    storeSearchEdit = new QLineEdit();
    storeSearchEdit->setObjectName(QStringLiteral("storeSearchEdit"));
    storeSearchEdit->setClearButtonEnabled(true);
    storeSearchEdit->setPlaceholderText(
        QStringLiteral("Search by item code, name, or supplier (e.g. Maize, Rice, Uniform)..."));
    storeCategoryFilter = new QComboBox();
    storeCategoryFilter->setObjectName(QStringLiteral("storeCategoryFilter"));
    // Must stay the first entry: refreshItems() takes an index above 0 to mean that a category
    // narrows the list.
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
    // One row at most, since selectedItem() looks at the first selected row and the item buttons
    // act on a single item.
    storeItemsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // A model gives the view only the rows it paints, and its columns are
    // sized once rather than measured at every written cell.
    movementModel = new StoreMovementModel(this);
    storeMovementsTable = new QTableView();
    storeMovementsTable->setObjectName(QStringLiteral("storeMovementsTable"));
    storeMovementsTable->setModel(movementModel);
    storeMovementsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    storeMovementsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    storeMovementsTable->setAlternatingRowColors(true);
    storeMovementsTable->setWordWrap(false);
    storeMovementsTable->verticalHeader()->setVisible(false);
    storeMovementsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    storeMovementsTable->verticalHeader()->setDefaultSectionSize(26);
    // One width for each of the six headers of StoreMovementModel, in their order. The model has
    // to be set before this loop, because a header without a model has no sections to resize. The
    // last width gives way to the stretched last section.
    const int movementWidths[] = {92, 110, 170, 60, 150, 140};
    for (int column = 0; column < 6; ++column)
        storeMovementsTable->horizontalHeader()->resizeSection(column, movementWidths[column]);
    storeMovementsTable->horizontalHeader()->setStretchLastSection(true);
    storeSplitter->addWidget(storeItemsTable);
    storeSplitter->addWidget(storeMovementsTable);
    storeSplitter->setStretchFactor(0, 6);
    storeSplitter->setStretchFactor(1, 4);
    storeSplitter->setSizes({640, 420});
    layout->addWidget(storeSplitter, 1);
    // The note takes its object name from the table and sits on the table's viewport, so the table
    // must exist and be named by now.
    itemsEmptyNote = new FinanceEmptyTableNote(storeItemsTable,
        QStringLiteral("No stock items yet. Add the first with \u201C+ Add Stock Item\u201D."));
    movementsEmptyNote = new FinanceEmptyTableNote(storeMovementsTable,
        QStringLiteral("No store movements yet: restocks, issues and write-offs of the items are listed "
                       "here."));

    connect(storeItemsTable, &QTableWidget::cellDoubleClicked, this, [this] { onSaveInventoryItem(true); });
    connect(storeItemsTable, &QTableWidget::itemSelectionChanged, this, &FinanceStoreTab::updateItemActions);
    // A search waits for the typist and reads a page of the stock and its
    // sums only; older pages follow as the table scrolls.
    debounceSearch(storeSearchEdit, [this] { refreshItems(); });
    itemScrollReader.watch(storeItemsTable, [this] {
        if (itemsHaveMore)
            readMoreItems();
    });
    bindFindShortcut(this, storeSearchEdit);
    // Connected after the box is filled: its first entry changes the current text, which would
    // otherwise start a read while the tab is still being built.
    connect(storeCategoryFilter, &QComboBox::currentTextChanged, this, &FinanceStoreTab::refreshItems);
    // Nothing is chosen yet, so the item buttons start disabled.
    updateItemActions();
}

void FinanceStoreTab::focusSearch()
{
    storeSearchEdit->setFocus(Qt::OtherFocusReason);
}

void FinanceStoreTab::setNarrow(bool narrow)
{
    const Qt::Orientation wanted = narrow ? Qt::Vertical : Qt::Horizontal;
    // With the orientation unchanged the sizes are left alone, so splitter positions the user
    // dragged survive repeated calls.
    if (storeSplitter->orientation() == wanted)
        return;
    storeSplitter->setOrientation(wanted);
    storeSplitter->setSizes(narrow ? QList<int>{360, 160} : QList<int>{640, 420});
}

// Reads both tables again. The item and movement actions end here, so a quantity and the movement
// behind it are shown from the same moment on.
void FinanceStoreTab::refresh()
{
    refreshItems();
    refreshMovements();
}

void FinanceStoreTab::refreshItems()
{
    // The item the user was on stays chosen by its own id (after a
    // restock, say), far down the list too: as many items are read again as
    // were shown. An item no longer listed leaves nothing chosen; its row
    // number now holds another item.
    KeptChoice kept(storeItemsTable);
    // Noted before the table is emptied, which loses the current row. It is -1 when there is none,
    // and the loop below then reads a single page.
    const int current = storeItemsTable->currentRow();
    const int shownBefore = int(storeItems.size());
    // The list goes before the rows do: a selection signal sent while the table empties finds no
    // item behind the row, and selectedItem() returns null instead of an old record.
    storeItems.clear();
    // Emptying the table moves its scroll bar, which must not ask for more
    // rows of the old list meanwhile.
    readingItems = true;
    storeItemsTable->setRowCount(0);
    readingItems = false;
    // Opens the way for the first read, as readMoreItems() returns at once while this is false.
    itemsHaveMore = true;
    // With row 150 current and 200 items shown, the first page leaves 100 items, not past row 150,
    // so a second is read; at 200 the loop ends. It also ends when the database has no more, as
    // after a narrower search.
    do {
        readMoreItems();
    } while (itemsHaveMore && storeItems.size() <= current && storeItems.size() < shownBefore);
    kept.restore();
    // The tab's first fill opens on the first item; a later one chooses
    // nothing nobody chose.
    if (KeptChoice::firstFill(storeItemsTable) && !storeItems.isEmpty())
        storeItemsTable->selectRow(0);
    // An empty list has two meanings: the search or category keeps nothing, or the store holds
    // nothing yet. A search of blanks counts as no search here.
    itemsEmptyNote->setNote(storeItems.isEmpty()
                && (!storeSearchEdit->text().trimmed().isEmpty() || storeCategoryFilter->currentIndex() > 0)
            ? QStringLiteral("No stock items match the search or category.")
            : QStringLiteral("No stock items yet. Add the first with \u201C+ Add Stock Item\u201D."));
    itemsEmptyNote->follow();
    // Called outright, so the buttons are right even if the reload sent no selection signal.
    updateItemActions();
    showSummary();
}

void FinanceStoreTab::readMoreItems()
{
    // Filling the table moves its scroll bar, which asks for more rows again.
    if (readingItems || !itemsHaveMore)
        return;
    readingItems = true;
    // One item more than a page tells whether more remain.
    QList<InventoryItemRecord> rows = DatabaseManager::instance().inventoryItems(storeSearchEdit->text(),
        storeCategoryFilter->currentText(), itemPageSize + 1, int(storeItems.size()));
    // With a page of 100, 101 rows are asked for. A 101st proves there is more and is dropped; the
    // next read starts at offset 100 and fetches it again as its first row. Exactly 100 rows end
    // the list.
    itemsHaveMore = rows.size() > itemPageSize;
    if (itemsHaveMore)
        rows.removeLast();
    LocalizationManager *money = LocalizationManager::instance();
    const bool dark = AppTheme::isDarkMode();
    // The theme is looked at once for each page read, so rows already filled keep their colours
    // until refreshItems() builds them anew.
    const QColor lowBackground(dark ? "#450a0a" : "#fef2f2");
    const QColor lowText(dark ? "#fca5a5" : "#b91c1c");
    // Filling starts at the first new item, leaving the earlier rows and the selection on them
    // untouched.
    const int first = int(storeItems.size());
    storeItems.append(rows);
    TableFill itemsFill(storeItemsTable);
    storeItemsTable->setRowCount(int(storeItems.size()));
    for (int i = first; i < storeItems.size(); ++i) {
        const InventoryItemRecord &item = storeItems.at(i);
        // Reaching the level is enough: 10 in stock with a minimum of 10 is low, and so is an item
        // with 0 of both.
        const bool isLow = item.quantityInStock <= item.minReorderLevel;
        // In the order of the table's headers. The valuation is worked out here: 40 units at 2,500
        // each give 100,000. Without a supplier the last cell shows the bare location, not empty
        // words before brackets.
        const QStringList cells{item.itemCode, item.itemName, item.category,
            QStringLiteral("%1 %2").arg(displayNumber(item.quantityInStock), item.unit),
            displayNumber(item.minReorderLevel), money->formatMoney(item.unitCost),
            money->formatMoney(item.quantityInStock * item.unitCost),
            item.supplier.isEmpty() ? item.location
                                    : QStringLiteral("%1 (%2)").arg(item.supplier, item.location)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *cell = new QTableWidgetItem(cells.at(c));
            cell->setToolTip(cells.at(c));
            // The item's id rides on the first cell, where KeptChoice finds the row again after a
            // reload has moved it.
            if (c == 0)
                cell->setData(KeptChoice::KeyRole, item.id);
            if (c >= 3 && c <= 6)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (isLow) {
                cell->setBackground(lowBackground);
                cell->setForeground(lowText);
            }
            storeItemsTable->setItem(i, c, cell);
        }
    }
    itemsFill.finish();
    // Cleared after finish(), so scroll movements caused by the fill or by sizing the columns
    // still meet the guard and do not pull in the next page.
    readingItems = false;
}

void FinanceStoreTab::showSummary()
{
    // Summed by the statement over every item the search and category keep,
    // not only over the pages read so far.
    LocalizationManager *money = LocalizationManager::instance();
    const bool dark = AppTheme::isDarkMode();
    const InventorySummary sums = DatabaseManager::instance().inventorySummary(
        storeSearchEdit->text(), storeCategoryFilter->currentText());
    // The three values go in through one arg() call, so a percent sign inside a formatted amount
    // is not taken for a placeholder.
    storeSummaryLabel->setText(
        QStringLiteral("Store Summary — Active SKUs: %1   |   Low-Stock Reorder Alerts: %2   |   "
                       "Total Valuation: %3")
            .arg(
                displayNumber(sums.items), displayNumber(sums.lowStock), money->formatMoney(sums.valuation)));
    const QString look
        = QStringLiteral("background:%1; color:%2; border:1px solid %3; border-radius:6px; padding:5px 10px; "
                         "font-weight:700; font-size:12px;");
    // Green while no item the filters keep is low, red from the first one on.
    if (sums.lowStock == 0)
        storeSummaryLabel->setStyleSheet(
            dark ? look.arg("#052e24", "#a7f3d0", "#065f46") : look.arg("#ecfdf5", "#065f46", "#a7f3d0"));
    else
        storeSummaryLabel->setStyleSheet(
            dark ? look.arg("#450a0a", "#fecaca", "#991b1b") : look.arg("#fef2f2", "#991b1b", "#fecaca"));
}

void FinanceStoreTab::refreshMovements()
{
    // The model picks its colours from this flag and does not ask AppTheme itself, so the flag is
    // passed on at each refresh.
    movementModel->setDark(AppTheme::isDarkMode());
    movementModel->setRows(DatabaseManager::instance().inventoryMovements(0));
    movementsEmptyNote->follow();
}

void FinanceStoreTab::updateItemActions()
{
    const bool selected = selectedItem() != nullptr;
    for (QPushButton *button : std::as_const(itemActions))
        button->setEnabled(selected);
}

// The pointer leads into storeItems and holds until that list is next cleared or extended; do not
// keep it across a refresh or a page read. Null when no row is selected or the row has no item
// behind it.
const InventoryItemRecord *FinanceStoreTab::selectedItem() const
{
    // The chosen row or none: a current cell a reload left is no choice.
    const QModelIndexList rows = storeItemsTable->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    return row >= 0 && row < storeItems.size() ? &storeItems.at(row) : nullptr;
}

// The chosen item is passed for a new item too, and may be null. The tables are read again only
// when the action reports true.
void FinanceStoreTab::onSaveInventoryItem(bool editExisting)
{
    if (FinanceActions::saveStoreItem(this, selectedItem(), editExisting))
        refresh();
}

// txType is the stored code, not a label: the buttons send IN_RESTOCK, OUT_ISSUED and
// DAMAGE_WRITE_OFF. StoreMovementModel compares the first of them to colour its rows, so a changed
// code must change there too.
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
