#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableWidget;

namespace orvanta {

// The finance page's third tab, the school store: every stock item with its
// quantity, reorder level and valuation, the latest 200 movements, and a
// summary that turns red while a listed item is at its reorder level. Row i
// of the stock table is item i of the list the tab keeps.
class FinanceStoreTab : public QWidget
{
    Q_OBJECT

public:
    explicit FinanceStoreTab(QWidget *parent = nullptr);

    void refresh();
    // The page's narrow layout: the two tables one above the other.
    void setNarrow(bool narrow);
    const QList<InventoryItemRecord> &items() const { return storeItems; }

    void onSaveInventoryItem(bool editExisting = false);
    void onRecordStockMovement(const QString &txType);
    void onExportStoreInventoryPdf();

private:
    const InventoryItemRecord *selectedItem() const;

    QLabel *storeSummaryLabel = nullptr;
    QLineEdit *storeSearchEdit = nullptr;
    QComboBox *storeCategoryFilter = nullptr;
    QSplitter *storeSplitter = nullptr;
    QTableWidget *storeItemsTable = nullptr;
    QTableWidget *storeMovementsTable = nullptr;
    QList<InventoryItemRecord> storeItems;
    QList<InventoryTxRecord> storeMovements;
};

} // namespace orvanta
