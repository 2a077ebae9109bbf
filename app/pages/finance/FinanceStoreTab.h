#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;

namespace orvanta {

// The finance page's third tab, the school store: every stock item with its
// quantity, reorder level and valuation, the latest 200 movements, and a
// summary that turns red while a listed item is at its reorder level. Row i
// of the stock table is item i of the list the tab keeps.
class FinanceEmptyTableNote;
class StoreMovementModel;

class FinanceStoreTab : public QWidget
{
    Q_OBJECT

public:
    explicit FinanceStoreTab(QWidget *parent = nullptr);

    void refresh();
    // The page's narrow layout: the two tables one above the other.
    void setNarrow(bool narrow);
    const QList<InventoryItemRecord> &items() const { return storeItems; }
    void focusSearch();

    void onSaveInventoryItem(bool editExisting = false);
    void onRecordStockMovement(const QString &txType);
    void onExportStoreInventoryPdf();

private:
    const InventoryItemRecord *selectedItem() const;
    // The stock table and its summary: what a search or a category changes.
    void refreshItems();
    void refreshMovements();
    void updateItemActions();

    QLabel *storeSummaryLabel = nullptr;
    QLineEdit *storeSearchEdit = nullptr;
    QComboBox *storeCategoryFilter = nullptr;
    QSplitter *storeSplitter = nullptr;
    QTableWidget *storeItemsTable = nullptr;
    QTableView *storeMovementsTable = nullptr;
    StoreMovementModel *movementModel = nullptr;
    FinanceEmptyTableNote *itemsEmptyNote = nullptr;
    FinanceEmptyTableNote *movementsEmptyNote = nullptr;
    QList<QPushButton *> itemActions; // each works on the selected item
    QList<InventoryItemRecord> storeItems;
};

} // namespace orvanta
