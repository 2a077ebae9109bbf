// The store's stock report on one landscape page: a summary over every item, the first sixteen
// items with those at or below their reorder level in red, and the newest stock movements. Like
// the cashbook it has no print preview: the one function writes the PDF.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/records/CodeLabels.h"

#include <algorithm>
#include <array>

namespace orvanta {

namespace {

using namespace DocumentPainting;

// Paints the store's report with paintReport and writes it to a PDF through DocumentOutput. Counts
// and value are summed over the full item list before drawing, while the two tables show only the
// front of their lists, so the summary can cover more than the page lists. One running y links the
// parts: the item rows push it down, and the movements start below wherever it ends. kStockColumns
// places both the headings and the cells.
constexpr int kItemRows = 16;
constexpr int kMovementLines = 6;

// Each column starts where the one before ends, and the last ends at 1170 + 208 = 1378, the right
// edge of the row rectangles (36 + 1342). A changed width has to be passed on to the columns after
// it.
constexpr std::array<TableColumn, 8> kStockColumns{{
    {"Code", 36, 104, kLeft},
    {"Item Description", 140, 280, kLeft},
    {"Category", 420, 190, kLeft},
    {"In Stock", 610, 110, kRight},
    {"Min Level", 720, 120, kRight},
    {"Unit Cost", 840, 150, kRight},
    {"Stock Value", 990, 180, kRight},
    {"Supplier / Location", 1170, 208, kLeft},
}};

// Stock at or below the reorder level; an item with neither stock nor level is low too.
bool lowOnStock(const InventoryItemRecord &item)
{
    // Equal counts as low: 5 in stock with a level of 5 is red, 6 is not.
    return item.minReorderLevel >= item.quantityInStock;
}

// Shared by the summary and the rows, so the total is the sum of the same products the rows show.
double stockValue(const InventoryItemRecord &item)
{
    return item.unitCost * item.quantityInStock;
}

void paintReport(QPainter *painter, const QRectF &page, const QList<InventoryItemRecord> &items,
    const QList<InventoryTxRecord> &movements)
{
    const QString schoolName = setting("school_name", QStringLiteral("Registered School"));
    const LocalizationManager *money = LocalizationManager::instance();
    int low = 0;
    double value = 0;
    for (const InventoryItemRecord &item : items) {
        low += lowOnStock(item) ? 1 : 0;
        value += stockValue(item);
    }

    DocumentRenderer::PageScope scope(painter, page, DocumentRenderer::kA4LandscapePage);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1414, 1000));
    painter->setBrush(colour("#0f172a"));
    painter->drawRect(QRectF(36, 30, 1342, 74));
    painter->setBrush(colour("#d97706"));
    painter->drawRect(QRectF(36, 100, 1342, 4));

    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(54, 36, 780, 30), kLeft,
        QStringLiteral("%1 \u2014 STOREKEEPER, KITCHEN & UNIFORM STOCK REPORT").arg(schoolName.toUpper()), 18,
        11, true);
    fitted(painter, QRectF(54, 68, 780, 22), kLeft,
        QStringLiteral("Generated: %1")
            .arg(englishDateTime(Clock::now(), QStringLiteral("yyyy-MM-dd hh:mm AP"))),
        11, 8, false);
    fitted(painter, QRectF(860, 40, 500, 52), kRight,
        QStringLiteral("SKUs: %1  |  Low Stock: %2  |  Value: %3")
            .arg(QString::number(items.size()), QString::number(low), money->formatMoney(value)),
        12, 8, true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    painter->drawRect(QRectF(36, 122, 1342, 32));
    painter->setPen(colour("#ffffff"));
    for (int c = 0; c < int(kStockColumns.size()); ++c)
        fitted(painter, tableCell(kStockColumns, c, 122, 32), kStockColumns[c].align,
            QString::fromLatin1(kStockColumns[c].heading), 10, 7, true);

    double y = 154;
    const int shown = int(std::min<qsizetype>(items.size(), kItemRows));
    for (int i = 0; i < shown; ++i, y += 32) {
        const InventoryItemRecord &item = items.at(i);
        const bool isLow = lowOnStock(item);
        painter->setPen(pen("#e2e8f0", 0.8));
        // Low stock wins over the stripes: a low row is tinted red on odd and even rows alike.
        painter->setBrush(colour(isLow ? "#fef2f2" : (i % 2 == 0 ? "#ffffff" : "#f8fafc")));
        painter->drawRect(QRectF(36, y, 1342, 32));
        painter->setPen(colour(isLow ? "#b91c1c" : "#0f172a"));
        // In the order of kStockColumns, since the loop below uses one index for both; a new
        // column needs an entry at the same place here.
        const QString texts[] = {item.itemCode, item.itemName, item.category,
            QStringLiteral("%1 %2").arg(QString::number(item.quantityInStock), item.unit),
            QString::number(item.minReorderLevel), money->formatMoney(item.unitCost),
            money->formatMoney(stockValue(item)),
            QStringLiteral("%1 (%2)").arg(item.supplier, item.location)};
        for (int c = 0; c < int(kStockColumns.size()); ++c)
            fitted(
                painter, tableCell(kStockColumns, c, y, 32), kStockColumns[c].align, texts[c], 9, 7, isLow);
    }

    // Sixteen rows end at 154 + 16 * 32 = 666 at most, so the height limit matters only if more
    // rows are allowed. Without movements the heading band is left out too.
    if (movements.isEmpty() || y >= 740)
        return;
    y += 16;
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#334155"));
    painter->drawRect(QRectF(36, y, 1342, 28));
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(48, y, 1300, 28), kLeft,
        QStringLiteral("RECENT STORE ISSUES, KITCHEN RATIONS & GOODS RECEIVED"), 10, 8, true);
    y += 28;
    const int listed = int(std::min<qsizetype>(movements.size(), kMovementLines));
    // Takes movements from the front and does not sort, so the caller must pass the newest first.
    // After sixteen items the first line stands at 666 + 16 + 28 = 710, and six lines of 26 end at
    // 866, above the 940 limit.
    for (int i = 0; i < listed && y < 940; ++i, y += 26) {
        const InventoryTxRecord &move = movements.at(i);
        painter->setPen(pen("#e2e8f0", 0.8));
        painter->setBrush(colour("#ffffff"));
        painter->drawRect(QRectF(36, y, 1342, 26));
        painter->setPen(colour("#0f172a"));
        fitted(painter, QRectF(48, y, 1318, 26), kLeft,
            QStringLiteral("%1  |  %2  |  %3 (Qty %4)  |  Recipient/Dept: %5  |  %6")
                .arg(move.txDate, CodeLabels::label(move.txType), move.itemName,
                    QString::number(move.quantity), move.recipientName, move.notes),
            9, 7, false);
    }
}

} // namespace

bool DocumentRenderer::exportStoreStockPdf(const QList<InventoryItemRecord> &items,
    const QList<InventoryTxRecord> &movements, const QString &path, QString *error)
{
    PdfSettings settings;
    settings.title = QStringLiteral("School Store Stock & Movement Report");
    settings.orientation = QPageLayout::Landscape;
    settings.failureText = QStringLiteral("Cannot write store inventory PDF: %1");
    // The lambda holds items and movements by reference, so writePdf has to paint before it
    // returns, while the caller's lists still exist.
    return DocumentOutput::writePdf(path, settings,
        DocumentOutput::singlePage(
            [&](QPainter *painter, const QRectF &page) { paintReport(painter, page, items, movements); }),
        error);
}

} // namespace orvanta
