// The portal's store, device registry, asset register and pocket-money
// endpoints.
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvanta {

namespace {

using namespace lan;

const QByteArray kStoreAccessRefusal
    = R"({"ok":false,"message":"Storekeeper, Bursar, or Principal access required."})";

QJsonObject storeItemJson(const InventoryItemRecord &item)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), item.id);
    json.insert(QStringLiteral("item_code"), item.itemCode);
    json.insert(QStringLiteral("item_name"), item.itemName);
    json.insert(QStringLiteral("category"), item.category);
    json.insert(QStringLiteral("unit"), item.unit);
    json.insert(QStringLiteral("quantity_in_stock"), item.quantityInStock);
    json.insert(QStringLiteral("min_reorder_level"), item.minReorderLevel);
    json.insert(QStringLiteral("unit_cost"), item.unitCost);
    json.insert(QStringLiteral("supplier"), item.supplier);
    json.insert(QStringLiteral("location"), item.location);
    json.insert(QStringLiteral("last_restocked"), item.lastRestocked);
    // What the phone was served, carried back whole with the item it edits:
    // the edit is then known field by field, against what stood when the
    // phone read it (see storeItemEndpoint).
    QJsonObject served = json;
    served.remove(QStringLiteral("id"));
    json.insert(QStringLiteral("served"), served);
    return json;
}

QJsonObject storeMovementJson(const InventoryTxRecord &movement)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), movement.id);
    json.insert(QStringLiteral("item_id"), movement.itemId);
    json.insert(QStringLiteral("item_code"), movement.itemCode);
    json.insert(QStringLiteral("item_name"), movement.itemName);
    json.insert(QStringLiteral("tx_type"), movement.txType);
    json.insert(QStringLiteral("quantity"), movement.quantity);
    json.insert(QStringLiteral("recipient_name"), movement.recipientName);
    json.insert(QStringLiteral("recipient_role"), movement.recipientRole);
    json.insert(QStringLiteral("tx_date"), movement.txDate);
    json.insert(QStringLiteral("notes"), movement.notes);
    return json;
}

// The members of an item a phone's edit may send.
constexpr const char *kStoreItemFields[] = {"item_code", "item_name", "category", "unit", "quantity_in_stock",
    "min_reorder_level", "unit_cost", "supplier", "location"};

// A field's name as the phone's user reads it ("unit cost").
QString fieldWords(const char *key)
{
    return QString::fromLatin1(key).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// A number as a phone may spell it: a JSON number, or a text that reads as
// one ("2800", "2500.00", " 12 "); nothing for anything else.
std::optional<double> spelledNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Whether two values of an item's field are the same value: texts with their
// surrounding spaces aside (the body loses them), numbers however spelt, so
// a cost served as 2500 and sent back as "2500.00" is the cost as served.
bool sameFieldValue(const char *key, const QJsonValue &a, const QJsonValue &b)
{
    const bool number = qstrcmp(key, "quantity_in_stock") == 0 || qstrcmp(key, "min_reorder_level") == 0
        || qstrcmp(key, "unit_cost") == 0;
    if (number) {
        const std::optional<double> x = spelledNumber(a);
        const std::optional<double> y = spelledNumber(b);
        if (x && y)
            return *x == *y;
        return a == b;
    }
    if (a.isString() && b.isString())
        return a.toString().trimmed() == b.toString().trimmed();
    return a == b;
}

// A store count as the body sends it, or `defaultValue` for anything but a
// whole number. It is never narrowed to an int: a number past the store's
// bound reaches the store, which refuses it with its message, where an int
// would have wrapped or fallen back to the default without a word.
qint64 bodyCount(const QJsonObject &body, const char *key, qint64 defaultValue)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return defaultValue;
    // Far past the bound either way, and exact in a double and a qint64.
    constexpr double kFar = 1e15;
    return qint64(std::clamp(number, -kFar, kFar));
}

QSqlDatabase storeConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

// The hardware page's right, with its module switch as the window reads it.
bool mayUseDevices(const QString &role)
{
    QSet<QString> disabled;
    if (!DatabaseManager::instance().isModuleEnabled(RoleAccess::moduleOfPage(9), true))
        disabled.insert(RoleAccess::moduleOfPage(9));
    return RoleAccess::canAccessPage(9, role, disabled);
}

// The store snapshot sends this many of the newest movements.
constexpr int kStoreSnapshotMovements = 40;

void storeSnapshotEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    QJsonArray items;
    int lowStock = 0;
    for (const InventoryItemRecord &item : db.inventoryItems(QString(), QString())) {
        items.append(storeItemJson(item));
        if (item.quantityInStock <= item.minReorderLevel)
            ++lowStock;
    }
    QJsonArray movements;
    for (const InventoryTxRecord &movement : db.inventoryMovements(0)) {
        if (movements.size() >= kStoreSnapshotMovements)
            break;
        movements.append(storeMovementJson(movement));
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("items"), items);
    answer.insert(QStringLiteral("transactions"), movements);
    answer.insert(QStringLiteral("low_stock_count"), lowStock);
    SchoolLanServer::schoolContextJson(answer);
    exchange.replyJson(200, "OK", answer);
}

// A new item takes what the body says, with the portal's defaults. An update
// starts from the stored item and changes only the members the body sends,
// so a phone that edits the name does not reset the stock count, the cost or
// the code.
void storeItemEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    DatabaseManager &db = DatabaseManager::instance();
    const int id = bodyWholeNumber(body, "id");
    const bool update = id > 0;
    // A body that names an item, or says what it was served, is an edit: an
    // id the phone spelt another way ("12", 12.5) must not turn it into a
    // second item with the stock it was served.
    if (!update && (body.contains(QLatin1String("id")) || body.contains(QLatin1String("served")))) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral(
                "The item to change must be named by its id as a whole number. Nothing was saved."));
        return;
    }
    InventoryItemRecord item;
    if (update) {
        item = db.inventoryItemById(id);
        if (item.id <= 0) {
            exchange.replyError(
                400, "Bad Request", QStringLiteral("No store item has the id %1.").arg(QString::number(id)));
            return;
        }
    }
    // An edit that carries what the phone was served is read field by field
    // against it: a field sent as served is no change of the phone's and
    // keeps what stands (an issue at the desk, a cost raised meanwhile); a
    // field the phone changed that another desk changed too since the phone
    // read it is refused, naming it, rather than undoing that change.
    const QJsonObject served = body.value(QLatin1String("served")).toObject();
    // An edit says what the phone was served for every field it sends:
    // without it a field sent as read long ago is no different from one the
    // phone changed, and would undo whatever the desk did since.
    if (update) {
        QStringList unknown;
        for (const char *key : kStoreItemFields) {
            if (body.contains(QLatin1String(key)) && !served.contains(QLatin1String(key)))
                unknown << fieldWords(key);
        }
        if (!unknown.isEmpty()) {
            exchange.replyError(409, "Conflict",
                QStringLiteral("Your phone's edit of %1 does not say what it was served for: %2. Nothing was "
                               "saved; read the item again and make your change to what stands.")
                    .arg(item.itemName, unknown.join(QStringLiteral(", "))));
            return;
        }
    }
    const auto asServed = [&](const char *key) {
        const QLatin1String name(key);
        if (!update || !served.contains(name) || !body.contains(name))
            return false;
        return sameFieldValue(key, body.value(name), served.value(name));
    };
    QStringList changedMeanwhile;
    QSet<QByteArray> namedMeanwhile;
    const auto standsAsServed = [&](const char *key, QJsonValue now) {
        const QJsonValue then = served.value(QLatin1String(key));
        if (then.isUndefined())
            return true;
        // A cost that is no finite number was served as null.
        if (now.isDouble() && !std::isfinite(now.toDouble()))
            now = QJsonValue(QJsonValue::Null);
        const bool same = sameFieldValue(key, now, then);
        if (!same && !namedMeanwhile.contains(QByteArray(key))) {
            namedMeanwhile.insert(QByteArray(key));
            changedMeanwhile << QStringLiteral("%1 (now %2)")
                                    .arg(fieldWords(key),
                                        now.isString() ? QStringLiteral("'%1'").arg(now.toString())
                                                       : QString::number(now.toDouble(), 'g', 12));
        }
        return same;
    };
    const QJsonObject standing = update ? storeItemJson(item) : QJsonObject();
    const auto sent = [&](const char *key) {
        if (!body.contains(QLatin1String(key)) || asServed(key))
            return false;
        // Changed by the phone: it stands as the phone read it, or the field
        // is the other desk's too.
        return !update || standsAsServed(key, standing.value(QLatin1String(key)));
    };
    // A text sent back as it was served (its spaces aside, which the body
    // loses) is left as it stands, an empty one too: the defaults are for
    // what the phone blanks, never for what stands blank.
    const auto sentAsStands = [&](const char *key, const QString &member) {
        return update && bodyTrimmedText(body, key) == member.trimmed();
    };
    const auto takeText = [&](const char *key, QString &member, const QString &blankDefault) {
        if (update && (!sent(key) || sentAsStands(key, member)))
            return;
        const QString text = bodyTrimmedText(body, key);
        member = text.isEmpty() ? blankDefault : text;
    };
    const auto takeCount = [&](const char *key, qint64 &member, qint64 defaultValue) {
        if (!update || sent(key))
            member = bodyCount(body, key, defaultValue);
    };
    // A number the phone changed is taken only as a JSON number: any other
    // spelling ("2800", null) would be read as the field's default and
    // stored as 0 or 10 over what stands, answered "Saved".
    if (update) {
        QStringList notNumbers;
        for (const char *key : {"quantity_in_stock", "min_reorder_level", "unit_cost"}) {
            const QJsonValue value = body.value(QLatin1String(key));
            const bool costServedAsNull
                = value.isNull() && qstrcmp(key, "unit_cost") == 0 && !std::isfinite(item.unitCost);
            if (!value.isUndefined() && !value.isDouble() && !costServedAsNull && !asServed(key))
                notNumbers << fieldWords(key);
        }
        if (!notNumbers.isEmpty()) {
            exchange.replyError(400, "Bad Request",
                QStringLiteral("Send %1 as a number. Nothing was saved.")
                    .arg(notNumbers.join(QStringLiteral(", "))));
            return;
        }
    }
    // An item's stock moves only by a store movement (received, issued,
    // adjusted), each on record: an edit that sets it would undo the
    // movements made since the phone read the item.
    if (update && sent("quantity_in_stock")
        && bodyCount(body, "quantity_in_stock", item.quantityInStock) != item.quantityInStock) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral(
                "The stock of %1 changes only through a store movement (received, issued or adjusted); "
                "it stands at %2. Nothing was saved.")
                .arg(item.itemName, QString::number(item.quantityInStock)));
        return;
    }

    if (!update
        || (sent("item_code") && !bodyTrimmedText(body, "item_code").isEmpty()
            && !sentAsStands("item_code", item.itemCode))) {
        // A blank code is drawn by the store in its write.
        item.itemCode = bodyTrimmedText(body, "item_code");
    }
    takeText("item_name", item.itemName, QString());
    takeText("category", item.category, QStringLiteral("Food & Kitchen Rations"));
    takeText("unit", item.unit, QStringLiteral("Pcs"));
    if (!update)
        takeCount("quantity_in_stock", item.quantityInStock, 0);
    takeCount("min_reorder_level", item.minReorderLevel, 10);
    // A cost that is no finite number is served as null (JSON has no
    // other word for it): null sent back is that cost left as it stands.
    const bool costServedAsNull
        = update && body.value(QLatin1String("unit_cost")).isNull() && !std::isfinite(item.unitCost);
    if (!update || (sent("unit_cost") && !costServedAsNull))
        item.unitCost = bodyNumber(body, "unit_cost");
    takeText("supplier", item.supplier, QString());
    takeText("location", item.location, QString());
    if (!update)
        item.lastRestocked = Clock::todayIso();

    if (!changedMeanwhile.isEmpty()) {
        exchange.replyError(409, "Conflict",
            QStringLiteral(
                "Changed at another desk since your phone read %1: %2. Nothing was saved; read the item "
                "again and make your change to what stands.")
                .arg(item.itemName, changedMeanwhile.join(QStringLiteral(", "))));
        return;
    }
    if (item.itemName.trimmed().isEmpty()) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Item name is required."));
        return;
    }
    QString error;
    TransactionGuard tx(storeConnection());
    if (!db.saveInventoryItem(item, &error, update ? nullptr : &item.itemCode)) {
        tx.rollback();
        exchange.replyError(
            400, "Bad Request", error.isEmpty() ? QStringLiteral("Item name is required.") : error);
        return;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("item_code"), item.itemCode);
    answer.insert(
        QStringLiteral("message"), QStringLiteral("Saved %1 (%2).").arg(item.itemName, item.itemCode));
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (!commitPosting(exchange, tx, reply))
        return;
    emit exchange.server().lanActionExecuted(QStringLiteral("Store item %1 saved via Mobile App by %2")
                                                 .arg(item.itemName, exchange.identity().user));
    exchange.reply(200, "OK", reply);
}

void storeMovementEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    InventoryTxRecord movement;
    movement.itemId = bodyWholeNumber(body, "item_id");
    movement.txType = bodyTrimmedText(body, "tx_type");
    movement.quantity = bodyCount(body, "quantity", 0);
    movement.recipientName = bodyTrimmedText(body, "recipient_name");
    movement.recipientRole = bodyTrimmedText(body, "recipient_role");
    movement.notes = bodyTrimmedText(body, "notes");
    movement.recordedBy = exchange.identity().user;
    movement.txDate = Clock::todayIso();
    // The store takes every type but a restock as an issue: a misspelt
    // restock must not empty the shelf.
    if (!movement.txType.isEmpty() && movement.txType != QLatin1String("IN_RESTOCK")
        && movement.txType != QLatin1String("OUT_ISSUED")) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Unknown movement type."));
        return;
    }
    QString error;
    TransactionGuard tx(storeConnection());
    if (!DatabaseManager::instance().recordStockMovement(movement, &error)) {
        tx.rollback();
        exchange.replyError(
            400, "Bad Request", error.isEmpty() ? QStringLiteral("Stock movement rejected.") : error);
        return;
    }
    const QByteArray reply = R"({"ok":true,"message":"Stock movement recorded."})";
    if (!commitPosting(exchange, tx, reply))
        return;
    emit exchange.server().lanActionExecuted(
        QStringLiteral("Stock movement (%1 x %2) via Mobile App by %3")
            .arg(movement.txType, QString::number(movement.quantity), exchange.identity().user));
    exchange.reply(200, "OK", reply);
}

// ---- Device registry --------------------------------------------------------

QJsonArray deviceRegistryJson(const QList<PeripheralDeviceRecord> &devices)
{
    QJsonArray array;
    for (const PeripheralDeviceRecord &device : devices) {
        QJsonObject json;
        json.insert(QStringLiteral("device_uid"), device.deviceUid);
        json.insert(QStringLiteral("name"), device.name);
        json.insert(QStringLiteral("category"), device.category);
        json.insert(QStringLiteral("transport"), device.transport);
        json.insert(QStringLiteral("endpoint"), device.endpoint);
        json.insert(QStringLiteral("vendor_product_id"), device.vendorProductId);
        json.insert(QStringLiteral("role_assignment"), device.roleAssignment);
        json.insert(QStringLiteral("status"), device.status);
        json.insert(QStringLiteral("is_default"), device.isDefault);
        json.insert(QStringLiteral("last_seen"), device.lastSeen);
        array.append(json);
    }
    return array;
}

void hardwareListEndpoint(LanExchange &exchange)
{
    // A read writes nothing: the registry as it stands. A scan, which
    // stores what it finds, is a posting of its own.
    const QJsonArray devices = deviceRegistryJson(DatabaseManager::instance().hardwareDevices(QString()));
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("count"), devices.size());
    answer.insert(QStringLiteral("devices"), devices);
    exchange.replyJson(200, "OK", answer);
}

void hardwareScanEndpoint(LanExchange &exchange)
{
    // The network is probed off the window's thread (a scan under way is
    // joined, not repeated): the window and the other phones go on, and the
    // phone is answered once the scan has stored what it found. No
    // transaction is held over the wait; its answer is kept after it.
    LanScanJob *job = HardwareDiscoveryManager::instance()->startFullScan();
    QObject::connect(
        job, &LanScanJob::finished, job, [later = exchange.answerLater()](const LanScanOutcome &outcome) {
            // The answer may wait at the gate past the signal: the outcome
            // goes with it, not a reference to the signal's argument.
            later([outcome](LanExchange &answer) {
                if (!outcome.stored) {
                    answer.replyError(503, "Service Unavailable", outcome.message);
                    return;
                }
                const QJsonArray devices = deviceRegistryJson(outcome.registry);
                QJsonObject reply;
                reply.insert(QStringLiteral("ok"), true);
                reply.insert(QStringLiteral("count"), devices.size());
                reply.insert(QStringLiteral("devices"), devices);
                reply.insert(QStringLiteral("message"),
                    outcome.stopped
                        ? outcome.message
                        : QStringLiteral(
                            "Scanned PC inbuilt, serial/USB, Bluetooth, and LAN devices (%1 found).")
                              .arg(QString::number(devices.size())));
                const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
                TransactionGuard tx(storeConnection());
                if (commitPosting(answer, tx, body))
                    answer.reply(200, "OK", body);
            });
        });
}

// ---- Assets and pocket money ----------------------------------------------

void assetRegisterEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    SchoolAssetRecord asset;
    asset.assetTag = bodyTrimmedText(body, "asset_tag");
    asset.assetName = bodyTrimmedText(body, "asset_name");
    asset.category = bodyTextOr(body, "category", QStringLiteral("Furniture"));
    asset.serialOrRegNo = bodyTrimmedText(body, "serial_or_reg_no");
    asset.location = bodyTrimmedText(body, "location");
    asset.purchaseValue = bodyNumber(body, "purchase_value");
    asset.conditionStatus = bodyTextOr(body, "condition", QStringLiteral("Good"));
    asset.custodian = bodyTrimmedText(body, "custodian");
    QString error;
    TransactionGuard tx(storeConnection());
    QString tag;
    if (!DatabaseManager::instance().saveSchoolAsset(asset, &error, &tag)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    // The phone is told the tag stored, a drawn one too: it goes on the asset.
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("asset_tag"), tag);
    answer.insert(QStringLiteral("message"), QStringLiteral("BOM asset %1 registered.").arg(tag));
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

void pocketMoneyEndpoint(LanExchange &exchange)
{
    const LanIdentity &who = exchange.identity();
    const QJsonObject body = exchange.bodyObject();
    PocketMoneyTxRecord movement;
    movement.studentId = bodyWholeNumber(body, "student_id");
    // The wallet takes every type but a withdrawal as a deposit: a misspelt
    // withdrawal must not credit the learner.
    const QString type = bodyTextOr(body, "tx_type", QStringLiteral("DEPOSIT")).trimmed().toUpper();
    if (type.isEmpty() || type == QLatin1String("DEPOSIT")) {
        movement.txType = QStringLiteral("DEPOSIT");
    } else if (type == QLatin1String("WITHDRAWAL")) {
        movement.txType = QStringLiteral("WITHDRAWAL");
    } else {
        exchange.replyError(400, "Bad Request", QStringLiteral("Unknown movement type."));
        return;
    }
    movement.amount = bodyNumber(body, "amount");
    movement.paymentMode = bodyTextOr(body, "payment_mode", QStringLiteral("Cash"));
    movement.refCode = bodyTrimmedText(body, "ref_code");
    movement.description = bodyTrimmedText(body, "description");
    movement.recordedBy = who.user;
    if (refusedOutsideScope(
            exchange, learnerScopeOf(exchange), movement.studentId, learnerOutsideScopeText()))
        return;
    QString receipt;
    QString error;
    TransactionGuard tx(storeConnection());
    if (!DatabaseManager::instance().recordPocketMoneyTransaction(movement, &receipt, &error)) {
        tx.rollback();
        refuseMoneyPosting(
            exchange, movement.txType == QLatin1String("DEPOSIT") ? movement.refCode : QString(), error);
        return;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("receipt_no"), receipt);
    answer.insert(QStringLiteral("message"), QStringLiteral("Wallet receipt %1 recorded.").arg(receipt));
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

} // namespace

QList<LanRoute> lanStoreRoutes()
{
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    const QByteArray staff = R"({"ok":false,"message":"Staff access required."})";
    return {
        {QStringLiteral("/api/store"), get, false, storeSnapshotEndpoint, RoleAccess::canManageStore,
            kStoreAccessRefusal},
        LanRoute{QStringLiteral("/api/store/item"), post, true, storeItemEndpoint, RoleAccess::canManageStore,
            kStoreAccessRefusal, false, true}
            .writing(LanWriteForm::EditsAsServed),
        LanRoute{QStringLiteral("/api/store/tx"), post, true, storeMovementEndpoint,
            RoleAccess::canManageStore, kStoreAccessRefusal}
            .writing(LanWriteForm::Moves),
        // The device registry is this workstation's: the hardware page's.
        {QStringLiteral("/api/hardware"), get, false, hardwareListEndpoint, mayUseDevices, staff},
        LanRoute{QStringLiteral("/api/hardware/scan"), post, true, hardwareScanEndpoint, mayUseDevices,
            R"({"ok":false,"message":"Admin, Bursar, or Staff access required."})"}
            .writing(LanWriteForm::RefreshesReported),
        // Assets and wallets are kept on the welfare page.
        {QStringLiteral("/api/assets"), post, true, assetRegisterEndpoint, RoleAccess::canUseWelfare,
            R"({"ok":false,"message":"Principal or Bursar access required."})"},
        {QStringLiteral("/api/pocket-money/tx"), post, true, pocketMoneyEndpoint, RoleAccess::canUseWelfare,
            staff},
    };
}

} // namespace orvanta
