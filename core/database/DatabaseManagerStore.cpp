// The school store: stock items, their codes and the movement log.
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/IdentityHolders.h"
#include "core/database/NumberSeries.h"
#include "core/records/RoleAccess.h"

#include "core/database/FinanceStoreUtil.h"
#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/database/StandingRow.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orvanta {

namespace {

const QString kRestock = QStringLiteral("IN_RESTOCK");

InventoryItemRecord itemFromRow(const QSqlQuery &q)
{
    InventoryItemRecord r;
    r.id = q.value(0).toInt();
    r.itemCode = q.value(1).toString();
    r.itemName = q.value(2).toString();
    r.category = q.value(3).toString();
    r.unit = q.value(4).toString();
    r.quantityInStock = q.value(5).toLongLong();
    r.minReorderLevel = q.value(6).toLongLong();
    r.unitCost = q.value(7).toDouble();
    r.supplier = q.value(8).toString();
    r.location = q.value(9).toString();
    r.lastRestocked = q.value(10).toString();
    return r;
}

InventoryTxRecord movementFromRow(const QSqlQuery &q)
{
    InventoryTxRecord r;
    r.id = q.value(0).toInt();
    r.itemId = q.value(1).toInt();
    r.itemCode = q.value(2).toString();
    r.itemName = q.value(3).toString();
    r.txType = q.value(4).toString();
    r.quantity = q.value(5).toLongLong();
    r.recipientName = q.value(6).toString();
    r.recipientRole = q.value(7).toString();
    r.recordedBy = q.value(8).toString();
    r.txDate = q.value(9).toString();
    r.notes = q.value(10).toString();
    return r;
}

} // namespace

namespace {

// What the store's search and category keep, for the items and for their
// sums alike: the text as typed in the code, name or supplier.
struct StoreFilter
{
    TextSearchClause search;
    QString category;

    StoreFilter(const QString &typed, const QString &chosen)
        : search(
            typed, {QStringLiteral("item_code"), QStringLiteral("item_name"), QStringLiteral("supplier")})
        , category(chosen.isEmpty() || chosen == QLatin1String("All Categories") ? QString() : chosen)
    { }

    QString sql() const
    {
        return search.sql() + (category.isEmpty() ? QString() : QStringLiteral(" AND category = ?"));
    }

    void bind(QSqlQuery &q) const
    {
        search.bind(q);
        if (!category.isEmpty())
            q.addBindValue(category);
    }
};

} // namespace

QList<InventoryItemRecord> DatabaseManager::inventoryItems(
    const QString &search, const QString &category, int limit, int offset) const
{
    QList<InventoryItemRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const StoreFilter filter(search, category);
    // Each keystroke runs it again: compiled once for each shape (with and
    // without search and category). The id after the name keeps one order
    // for items of one name, so that a page read later follows the one
    // before without a gap or a repeat.
    QSqlQuery *q = reusedQuery(QStringLiteral("SELECT id, item_code, item_name, category, unit, "
                                              "quantity_in_stock, min_reorder_level, unit_cost, supplier, "
                                              "location, last_restocked FROM inventory_items WHERE 1=1")
        + filter.sql() + QStringLiteral(" ORDER BY item_name ASC, id ASC LIMIT ? OFFSET ?"));
    if (!q)
        return result;
    filter.bind(*q);
    q->addBindValue(limit < 0 ? -1 : limit);
    q->addBindValue(std::max(offset, 0));
    if (!readReusedRows(*q, [&] { result.append(itemFromRow(*q)); }))
        return {};
    return result;
}

InventorySummary DatabaseManager::inventorySummary(const QString &search, const QString &category) const
{
    InventorySummary sums;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return sums;
    const StoreFilter filter(search, category);
    QSqlQuery *q
        = reusedQuery(QStringLiteral("SELECT COUNT(*), TOTAL(quantity_in_stock <= min_reorder_level), "
                                     "TOTAL(quantity_in_stock * unit_cost) FROM inventory_items "
                                     "WHERE 1=1")
            + filter.sql());
    if (!q)
        return sums;
    filter.bind(*q);
    if (!readReusedRows(*q, [&] {
            sums.items = q->value(0).toInt();
            sums.lowStock = int(q->value(1).toDouble());
            sums.valuation = q->value(2).toDouble();
        }))
        return {};
    return sums;
}

InventoryItemRecord DatabaseManager::inventoryItemById(int itemId) const
{
    if (itemId <= 0)
        return {};
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT id, item_code, item_name, category, unit, quantity_in_stock, "
                             "min_reorder_level, unit_cost, supplier, location, last_restocked "
                             "FROM inventory_items WHERE id = ?"));
    q.addBindValue(itemId);
    if (!execPrepared(q) || !q.next())
        return {};
    return itemFromRow(q);
}

QString DatabaseManager::nextInventoryItemCode() const
{
    return proposeSeriesNumber(db(), NumberSeries::ItemCode);
}

bool DatabaseManager::saveInventoryItem(const InventoryItemRecord &item, QString *error, QString *storedCode)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canManageStore, error))
        return false;
    const QString name = item.itemName.trimmed();
    if (name.isEmpty()) {
        setError(error, QStringLiteral("Item name is required."));
        return false;
    }
    const bool update = item.id > 0;
    TransactionGuard tx(db());
    if (!tx.started(error))
        return false;
    // What stands is read in this transaction: a value given as it stands
    // (one the form's user or the phone left) is written back as it is,
    // unchecked and unrounded; the bounds are on what is changed.
    using Item = InventoryItemRecord;
    StandingRow<Item> standing;
    if (update) {
        const Item row = inventoryItemById(item.id);
        standing = StandingRow<Item>(row, row.id == item.id);
        if (!standing.exists()) {
            setError(error, recordGoneText(QStringLiteral("store item"), name));
            return false;
        }
    }
    if (!standing.textLength(&Item::itemName, item, kMaxNameLength, error, QStringLiteral("The item name"))
        || !standing.textLength(&Item::supplier, item, kMaxNameLength, error, QStringLiteral("The supplier")))
        return false;
    QString code = nonNullText(standing.written(&Item::itemCode, item, item.itemCode.trimmed()));
    // A code left to the store is drawn in this write, which holds the
    // file's write lock: another desk's item cannot take it meanwhile.
    if (code.trimmed().isEmpty() && !standing.kept(&Item::itemCode, item)) {
        code = drawSeriesNumber(db(), NumberSeries::ItemCode, error);
        if (code.isEmpty())
            return false;
    }
    // One item to a code however spelt ("PEN-01", "pen-01", "PEN‑01" with a
    // non-breaking hyphen, a zero-width space pasted in): a second would
    // split the stock. A code kept as it stands is not checked again, so
    // twins an older file holds stay editable.
    if ((!update || !standing.kept(&Item::itemCode, item))
        && !identityFree(db(), kItemCodes, QStringLiteral("Item code"), code, item.id, error))
        return false;
    // A text left as it stands is written back as it stands, an empty unit
    // too: the defaults are for a new item.
    const auto text = [&](QString Item::*member, const QString &insertDefault) {
        const QString trimmed = nonNullText(item.*member, true);
        return nonNullText(
            standing.written(member, item, (!update && trimmed.isEmpty()) ? insertDefault : trimmed));
    };

    // A count below zero is taken as none, as a negative cost is; one above
    // the bound is refused, for the form and the portal alike.
    qint64 quantityInStock = 0;
    qint64 minReorderLevel = 0;
    double unitCost = 0.0;
    if (!standing.count(
            &Item::quantityInStock, item, &quantityInStock, error, QStringLiteral("The quantity in stock"))
        || !standing.count(
            &Item::minReorderLevel, item, &minReorderLevel, error, QStringLiteral("The reorder level"))
        || !standing.money(&Item::unitCost, item, AmountRule::NotNegative, &unitCost, error,
            QStringLiteral("The unit cost"), true))
        return false;
    // Only what differs from what stands is written: a member left keeps
    // the column exactly as it lies in the file.
    standing.set(QStringLiteral("item_code"), &Item::itemCode, item, code);
    standing.set(
        QStringLiteral("item_name"), &Item::itemName, item, standing.written(&Item::itemName, item, name));
    standing.set(QStringLiteral("category"), &Item::category, item,
        text(&Item::category, QStringLiteral("Stationery")));
    standing.set(QStringLiteral("unit"), &Item::unit, item, text(&Item::unit, QStringLiteral("Pcs")));
    standing.set(QStringLiteral("quantity_in_stock"), &Item::quantityInStock, item, quantityInStock);
    standing.set(QStringLiteral("min_reorder_level"), &Item::minReorderLevel, item, minReorderLevel);
    standing.set(QStringLiteral("unit_cost"), &Item::unitCost, item, unitCost);
    standing.set(QStringLiteral("supplier"), &Item::supplier, item, text(&Item::supplier, QString()));
    standing.set(QStringLiteral("location"), &Item::location, item,
        text(&Item::location, QStringLiteral("Main School Store")));
    standing.set(QStringLiteral("last_restocked"), &Item::lastRestocked, item,
        text(&Item::lastRestocked, Clock::todayIso()));
    // A save that changes nothing writes nothing, and no entry says it did.
    if (!standing.changes())
        return tx.commit(error);
    if (!standing.write(db(), QStringLiteral("inventory_items"), item.id, error))
        return false;
    if (!logAudit(QStringLiteral("INVENTORY_UPDATE"), QStringLiteral("%1 (%2)").arg(name, code), error))
        return false;
    if (!tx.commit(error))
        return false;
    if (storedCode)
        *storedCode = code;
    return true;
}

bool DatabaseManager::saveInventoryItemEdit(
    const InventoryItemRecord &item, FormRead<InventoryItemRecord> &asRead, QString *error)
{
    if (item.id <= 0)
        return saveInventoryItem(item, error);
    if (!actingUserMay(RoleAccess::canManageStore, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        db(), item, asRead.read.itemName.trimmed(), "store item", [&] { return inventoryItemById(item.id); },
        [&](ChangedSinceRead &check, InventoryItemRecord &merged, const InventoryItemRecord &stored) {
            using Item = InventoryItemRecord;
            check.member(QStringLiteral("item code"), &Item::itemCode, asRead, merged, stored);
            check.member(QStringLiteral("name"), &Item::itemName, asRead, merged, stored);
            check.member(QStringLiteral("category"), &Item::category, asRead, merged, stored);
            check.member(QStringLiteral("unit"), &Item::unit, asRead, merged, stored);
            check.member(QStringLiteral("stock"), &Item::quantityInStock, asRead, merged, stored);
            check.member(QStringLiteral("reorder level"), &Item::minReorderLevel, asRead, merged, stored);
            check.member(QStringLiteral("unit cost"), &Item::unitCost, asRead, merged, stored);
            check.member(QStringLiteral("supplier"), &Item::supplier, asRead, merged, stored);
            check.member(QStringLiteral("store location"), &Item::location, asRead, merged, stored);
            check.member(QStringLiteral("last restock date"), &Item::lastRestocked, asRead, merged, stored);
        },
        [&](const InventoryItemRecord &merged, QString *why) { return saveInventoryItem(merged, why); },
        error);
}

QList<InventoryTxRecord> DatabaseManager::inventoryMovements(int itemId) const
{
    QList<InventoryTxRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, item_id, item_code, item_name, tx_type, quantity, recipient_name, "
                             "recipient_role, recorded_by, tx_date, notes FROM inventory_transactions")
        + (itemId > 0 ? QStringLiteral(" WHERE item_id = ?") : QString())
        // Newest first by the movement's date: a movement recorded late
        // for an earlier day takes its place among that day's.
        + QStringLiteral(" ORDER BY tx_date DESC, id DESC LIMIT 200"));
    if (itemId > 0)
        q.addBindValue(itemId);
    if (!readRows(q, [&] { result.append(movementFromRow(q)); }))
        return {};
    return result;
}

bool DatabaseManager::recordStockMovement(const InventoryTxRecord &movement, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canManageStore, error))
        return false;
    if (movement.itemId < 1 || movement.quantity < 1) {
        setError(error, QStringLiteral("Select an inventory item and enter a quantity greater than 0."));
        return false;
    }
    if (!acceptStockCount(movement.quantity, 1, error, QStringLiteral("The quantity")))
        return false;
    const QSqlDatabase database = db();
    qint64 inStock = 0;
    QString storedCode;
    QString storedName;
    QString unit;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT quantity_in_stock, item_code, item_name, unit FROM inventory_items "
                                 "WHERE id = ?"));
        q.addBindValue(movement.itemId);
        if (!execPrepared(q) || !q.next()) {
            setError(error, QStringLiteral("Selected store item was not found."));
            return false;
        }
        inStock = q.value(0).toLongLong();
        storedCode = q.value(1).toString();
        storedName = q.value(2).toString();
        unit = q.value(3).toString();
    }
    const QString code = movement.itemCode.trimmed().isEmpty() ? storedCode : movement.itemCode.trimmed();
    const QString name = movement.itemName.trimmed().isEmpty() ? storedName : movement.itemName.trimmed();
    const bool restock = movement.txType == kRestock;
    if (!restock && inStock < movement.quantity) {
        setError(error,
            QStringLiteral("Insufficient stock for %1: only %2 %3 available.")
                .arg(name, QString::number(inStock), unit));
        return false;
    }
    // Compared without adding: a stock read from an older or hostile file
    // may lie anywhere, and the sum must not wrap.
    if (restock && inStock > kMaxStockCount - movement.quantity) {
        setError(error,
            QStringLiteral(
                "Restocking %1 %2 would take %3 (%4 %2 in stock) above the store's limit of %5 %2.")
                .arg(QString::number(movement.quantity), unit, name, QString::number(inStock),
                    QLocale(QLocale::English).toString(kMaxStockCount)));
        return false;
    }

    QString recorder = movement.recordedBy.trimmed();
    if (recorder.isEmpty())
        recorder = actingUser().fullName.trimmed();
    if (recorder.isEmpty())
        recorder = QStringLiteral("Storekeeper");
    const QString type
        = movement.txType.trimmed().isEmpty() ? QStringLiteral("OUT_ISSUED") : movement.txType.trimmed();
    const QString date = movement.txDate.trimmed().isEmpty() ? Clock::todayIso() : movement.txDate.trimmed();

    TransactionGuard tx(database);
    if (!tx.started(error)
        || !acceptSchoolDate(database, date, DateForm::DayOrTime, QStringLiteral("The movement date"), error))
        return false;
    QSqlQuery insert(database);
    insert.prepare(
        QStringLiteral("INSERT INTO inventory_transactions (item_id, item_code, item_name, tx_type, "
                       "quantity, recipient_name, recipient_role, recorded_by, tx_date, notes) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(movement.itemId);
    insert.addBindValue(nonNullText(code));
    insert.addBindValue(nonNullText(name));
    insert.addBindValue(type);
    insert.addBindValue(movement.quantity);
    insert.addBindValue(nonNullText(movement.recipientName, true));
    insert.addBindValue(nonNullText(movement.recipientRole, true));
    insert.addBindValue(recorder);
    insert.addBindValue(date);
    insert.addBindValue(nonNullText(movement.notes, true));
    if (!execPrepared(insert, error))
        return false;

    // The check above read the stock before this transaction: another desk
    // may have issued the same items since. The write checks again, inside
    // itself, so two issues of the last 5 cannot both pass.
    QSqlQuery stock(database);
    stock.prepare(restock
            ? QStringLiteral("UPDATE inventory_items SET quantity_in_stock = quantity_in_stock + ?, "
                             "last_restocked = ? WHERE id = ? AND quantity_in_stock <= ?")
            : QStringLiteral("UPDATE inventory_items SET quantity_in_stock = quantity_in_stock - ?, "
                             "last_restocked = ? WHERE id = ? AND quantity_in_stock >= ?"));
    stock.addBindValue(movement.quantity);
    stock.addBindValue(Clock::todayIso());
    stock.addBindValue(movement.itemId);
    stock.addBindValue(restock ? kMaxStockCount - movement.quantity : movement.quantity);
    if (!execPrepared(stock, error))
        return false;
    if (stock.numRowsAffected() < 1) {
        // What stands now, read inside the transaction, says why.
        QSqlQuery now(database);
        now.prepare(QStringLiteral("SELECT quantity_in_stock FROM inventory_items WHERE id = ?"));
        now.addBindValue(movement.itemId);
        if (!execPrepared(now) || !now.next()) {
            setError(error, QStringLiteral("Selected store item was not found."));
            return false;
        }
        const qint64 standing = now.value(0).toLongLong();
        setError(error,
            restock ? QStringLiteral(
                "Restocking %1 %2 would take %3 (%4 %2 in stock) above the store's limit of %5 %2.")
                          .arg(QString::number(movement.quantity), unit, name, QString::number(standing),
                              QLocale(QLocale::English).toString(kMaxStockCount))
                    : QStringLiteral("Insufficient stock for %1: only %2 %3 available.")
                          .arg(name, QString::number(standing), unit));
        return false;
    }
    if (!logAudit(QStringLiteral("INVENTORY_TX"),
            QStringLiteral("%1 %2 of %3 (%4)")
                .arg(movement.txType, QString::number(movement.quantity), name, movement.recipientName),
            error))
        return false;
    return tx.commit(error);
}

int DatabaseManager::lowStockItemCount() const
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral(
            "SELECT COUNT(*) FROM inventory_items WHERE quantity_in_stock <= min_reorder_level"))
        || !q.next()) {
        return 0;
    }
    return q.value(0).toInt();
}

} // namespace orvanta
