#pragma once

#include "app/pages/common/ReadMoreNearTheEnd.h"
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

// The finance page's third tab, the school store: the stock items with their
// quantity, reorder level and valuation, a page at a time, the latest 200
// movements, and a summary of every item the search keeps that turns red
// while one of them is at its reorder level. Row i
// of the stock table is item i of the list the tab keeps.
class FinanceEmptyTableNote;
class StoreMovementModel;

class FinanceStoreTab : public QWidget
{
    Q_OBJECT

public:
    // The stock items read at a time; more follow as the table scrolls.
    static constexpr int itemPageSize = 100;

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
    // The stock table's first page and the summary: what a search or a
    // category changes.
    void refreshItems();
    // The next page, when the table has scrolled to the end of what it holds.
    void readMoreItems();
    void showSummary();
    void refreshMovements();
    void updateItemActions();

    QLabel *storeSummaryLabel = nullptr;
    QLineEdit *storeSearchEdit = nullptr;
    QComboBox *storeCategoryFilter = nullptr;
    QSplitter *storeSplitter = nullptr;
    QTableWidget *storeItemsTable = nullptr;
    ReadMoreNearTheEnd itemScrollReader;
    QTableView *storeMovementsTable = nullptr;
    StoreMovementModel *movementModel = nullptr;
    FinanceEmptyTableNote *itemsEmptyNote = nullptr;
    FinanceEmptyTableNote *movementsEmptyNote = nullptr;
    QList<QPushButton *> itemActions;      // each works on the selected item
    QList<InventoryItemRecord> storeItems; // the pages read so far
    bool itemsHaveMore = false;
    bool readingItems = false;
};

} // namespace orvanta
