// The portal's store, device registry, asset and pocket-money endpoints,
// called over 127.0.0.1 with tokens of the roles that use them. Device scans
// see only the test's own printer, serial and USB sources and listeners on a
// loopback address of the test's own.
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Saves through DatabaseManager and then finds the id by name, so a test must not store two items
// under one name. It gives 0 when the save fails. The cost of 12.5 and the restock date are fixed
// here because updateKeepsWhatTheBodyDoesNotSend checks that both survive an edit.
int storeItem(const QString &name, int stock, int reorder, const QString &code = QString())
{
    InventoryItemRecord item;
    item.itemName = name;
    item.itemCode = code;
    item.quantityInStock = stock;
    item.minReorderLevel = reorder;
    item.unitCost = 12.5;
    item.lastRestocked = QStringLiteral("2026-01-10");
    if (!DatabaseManager::instance().saveInventoryItem(item))
        return 0;
    return scalarOf(QStringLiteral("SELECT id FROM inventory_items WHERE item_name = ?"), {name}).toInt();
}

// Reads the column by SQL, so a test compares the row as stored and not what the endpoint says it
// did.
int stockOf(int itemId)
{
    return scalarOf(QStringLiteral("SELECT quantity_in_stock FROM inventory_items WHERE id = ?"), {itemId})
        .toInt();
}

} // namespace

// Qt Test runs init and cleanup around every test method and again around each data row, so each
// row starts from a database with no items or movements left by the row before it. That is why
// queries here can leave out a WHERE clause when the test itself stored a single row.
class TestLanStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void snapshotCountsLowStockAndSendsTheNewestMovements();
    void newItemTakesThePortalDefaults();
    void updateKeepsWhatTheBodyDoesNotSend();
    void phoneEditIsReadAgainstWhatItWasServed_data();
    void phoneEditIsReadAgainstWhatItWasServed();
    void movementTypes_data();
    void movementTypes();
    void countsPastTheBoundAreRefused_data();
    void countsPastTheBoundAreRefused();
    void devicesAreListedAndScanned();
    void assetRegistration();
    void walletMovements_data();
    void walletMovements();

private:
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

// The environment and its database come first, because the server started by m_lan works on the
// database that is open.
void TestLanStore::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
}

// The discovery manager is one object for the whole process, so what devicesAreListedAndScanned
// sets on it would reach the tests that follow. It is put back here and not at the end of that
// test, since a failed QVERIFY or QCOMPARE returns from the test method at once.
void TestLanStore::cleanup()
{
    HardwareDiscoveryManager *scan = HardwareDiscoveryManager::instance();
    scan->setLanHosts({});
    scan->setPrinterQueueSource({});
    scan->setSerialPortSource({});
    scan->setUsbDeviceFolder(QString());
    // Assigning a new client drops the one that was started, and this is done before the
    // environment goes, so the client does not outlast the database it was started on.
    m_lan = LanCampusClient();
    m_env.reset();
}

// Works in two passes over the same endpoint: first with nothing stored, then with four items
// placed around the reorder rule and one movement more than the snapshot sends.
void TestLanStore::snapshotCountsLowStockAndSendsTheNewestMovements()
{
    // An empty store still answers every list and the school context.
    LanCampusReply reply = m_lan.get("/api/store", QStringLiteral("Head Storekeeper"));
    QCOMPARE(reply.status, 200);
    QJsonObject json = reply.json();
    QCOMPARE(json.value(QStringLiteral("items")).toArray().size(), 0);
    QCOMPARE(json.value(QStringLiteral("transactions")).toArray().size(), 0);
    // The fallback of -1 makes a missing key fail; a plain toInt() would give 0 and pass for an
    // empty store.
    QCOMPARE(json.value(QStringLiteral("low_stock_count")).toInt(-1), 0);
    for (const char *key : {"school_name", "campus_name", "currency", "current_term", "academic_year"})
        QVERIFY2(json.contains(QLatin1String(key)), key);

    // An item is low when its stock is at or under its reorder level. Beans (5 of 5) and Soap (0
    // of 10) count, while Chalk (6 of 5) and Rice (500 of 10) do not, which gives the 2 expected
    // below.
    const int rice = storeItem(QStringLiteral("Rice"), 500, 10);
    storeItem(QStringLiteral("Beans"), 5, 5); // at the reorder level: low
    storeItem(QStringLiteral("Chalk"), 6, 5);
    storeItem(QStringLiteral("Soap"), 0, 10);
    // Each quantity doubles as a serial number, so the reply shows which movements were sent and
    // in what order. Of the 41, the newest 40 are expected newest first: 41 leads, 2 comes last
    // and the movement of 1 is left out. The restocks only add to Rice, so the low-stock count is
    // not disturbed.
    for (int i = 1; i <= 41; ++i) {
        InventoryTxRecord movement;
        movement.itemId = rice;
        movement.quantity = i;
        movement.txType = QStringLiteral("IN_RESTOCK");
        QVERIFY(DatabaseManager::instance().recordStockMovement(movement));
    }
    reply = m_lan.get("/api/store", QStringLiteral("Storekeeper"));
    QCOMPARE(reply.status, 200);
    json = reply.json();
    QCOMPARE(json.value(QStringLiteral("low_stock_count")).toInt(), 2);
    const QJsonArray items = json.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 4);
    // Beans leads although Rice was stored first, so the list does not follow the order of
    // insertion.
    QCOMPARE(items.first().toObject().value(QStringLiteral("item_name")).toString(), QStringLiteral("Beans"));
    const QJsonArray movements = json.value(QStringLiteral("transactions")).toArray();
    QCOMPARE(movements.size(), 40);
    QCOMPARE(movements.first().toObject().value(QStringLiteral("quantity")).toInt(), 41);
    QCOMPARE(movements.last().toObject().value(QStringLiteral("quantity")).toInt(), 2);
    // The database keeps who recorded a movement, as movementTypes checks, but the snapshot must
    // not send it to the phone.
    QVERIFY(!movements.first().toObject().contains(QStringLiteral("recorded_by")));
}

// Posts a name with spaces around it, two negative numbers and nothing else, then reads the row
// back to see what was filled in. Here -4 in stock and -2.5 in cost are stored as 0; a count above
// the upper bound is refused instead, as countsPastTheBoundAreRefused shows.
void TestLanStore::newItemTakesThePortalDefaults()
{
    // A spy records only what is emitted after it is made, so it must stand before the post.
    QSignalSpy notices(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const LanCampusReply reply = m_lan.post("/api/store/item", QStringLiteral("Bursar"),
        {{QStringLiteral("item_name"), QStringLiteral("  Maize Flour ")},
            {QStringLiteral("quantity_in_stock"), -4}, {QStringLiteral("unit_cost"), -2.5}});
    QCOMPARE(reply.status, 200);
    const QString code = reply.json().value(QStringLiteral("item_code")).toString();
    QVERIFY(code.startsWith(QLatin1String("STK-")));
    QCOMPARE(reply.message(), QStringLiteral("Saved Maize Flour (%1).").arg(code));
    // The row is looked up by the code in the reply, which ties the code the phone was told to the
    // item really stored. If nothing matches, value(0) gives an empty record and the name
    // comparison fails without reading past the end of the list.
    const InventoryItemRecord stored = DatabaseManager::instance().inventoryItems(code).value(0);
    QCOMPARE(stored.itemName, QStringLiteral("Maize Flour"));
    QCOMPARE(stored.category, QStringLiteral("Food & Kitchen Rations"));
    QCOMPARE(stored.unit, QStringLiteral("Pcs"));
    QCOMPARE(stored.location, QStringLiteral("Main School Store"));
    QCOMPARE(stored.minReorderLevel, 10);
    QCOMPARE(stored.quantityInStock, 0);
    QCOMPARE(stored.unitCost, 0.0);
    QCOMPARE(stored.lastRestocked, Clock::todayIso());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(),
        QStringLiteral("Store item Maize Flour saved via Mobile App by bursar"));

    // A blank name saves nothing.
    QCOMPARE(m_lan
                 .post("/api/store/item", QStringLiteral("Bursar"),
                     {{QStringLiteral("item_name"), QStringLiteral(" ")}})
                 .message(),
        QStringLiteral("Item name is required."));
    // The one row is Maize Flour from the first post; a second would mean the blank name had been
    // saved.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM inventory_items")).toInt(), 1);
}

// The body changes the name and supplier and sends in "served" the old value of just those two
// fields. The code, stock, reorder level, cost and restock date are absent from the body and must
// come through as storeItem wrote them.
void TestLanStore::updateKeepsWhatTheBodyDoesNotSend()
{
    const int id = storeItem(QStringLiteral("Exercise Books"), 120, 30, QStringLiteral("BK-01"));
    const LanCampusReply reply = m_lan.post("/api/store/item", QStringLiteral("Principal"),
        {{QStringLiteral("id"), id}, {QStringLiteral("item_name"), QStringLiteral("Exercise Books 96pg")},
            {QStringLiteral("supplier"), QStringLiteral("Text Book Centre")},
            {QStringLiteral("served"),
                QJsonObject{{QStringLiteral("item_name"), QStringLiteral("Exercise Books")},
                    {QStringLiteral("supplier"), QString()}}}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value(QStringLiteral("item_code")).toString(), QStringLiteral("BK-01"));
    const InventoryItemRecord stored = DatabaseManager::instance().inventoryItemById(id);
    QCOMPARE(stored.itemName, QStringLiteral("Exercise Books 96pg"));
    QCOMPARE(stored.supplier, QStringLiteral("Text Book Centre"));
    QCOMPARE(stored.itemCode, QStringLiteral("BK-01"));
    QCOMPARE(stored.quantityInStock, 120);
    QCOMPARE(stored.minReorderLevel, 30);
    QCOMPARE(stored.unitCost, 12.5);
    // An edit leaves the restock date alone, whereas a new item is stamped with today's date.
    QCOMPARE(stored.lastRestocked, QStringLiteral("2026-01-10"));

    // An id of no item is refused, not answered as saved.
    const LanCampusReply missing = m_lan.post("/api/store/item", QStringLiteral("Principal"),
        {{QStringLiteral("id"), id + 7}, {QStringLiteral("item_name"), QStringLiteral("Ghost")}});
    // The table holds one item, so id + 7 matches no row. The count below shows that the unknown
    // id was not turned into a new item either.
    QCOMPARE(missing.status, 400);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM inventory_items")).toInt(), 1);
}

// In every row the desk has moved the stock from 100 to 70 and the cost from 2500 to 2800 before
// the phone posts. A field counts as the phone's change when it differs from its served value, and
// it conflicts when the stored value has moved from the served one too.
void TestLanStore::phoneEditIsReadAgainstWhatItWasServed_data()
{
    QTest::addColumn<QString>("phone"); // what the phone changes in the item it was served
    QTest::addColumn<bool>("echoed");   // the item posted back with what it was served
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");   // a part of the answer's message
    QTest::addColumn<QString>("stored"); // stock|cost|supplier after
    // The phone posts stock 100 and cost 2500, but both equal what it was served, so they are not
    // taken as edits and the desk's 70 and 2800 stay. Only the supplier is written.
    QTest::newRow("the supplier, as served") << "supplier" << true << 200 << "Saved"
                                             << "70|2800|Unga Millers";
    // Served 2500, posted 2600, now 2800: both sides changed the cost, so the answer is 409 and
    // names the present value. The stored text ends in an empty supplier, as nothing was written.
    QTest::newRow("the cost the desk changed too") << "cost" << true << 409 << "unit cost (now 2800)"
                                                   << "70|2800|";
    QTest::newRow("the stock, as served") << "stock" << true << 409 << "quantity in stock (now 70)"
                                          << "70|2800|";
    // Without what was served the phone's fields cannot be told from ones
    // read long ago: nothing is written.
    QTest::newRow("the stock, without what was served")
        << "stock" << false << 409 << "does not say what it was served for"
        << "70|2800|";
}

// The phone read an item (stock 100, cost 2,500); the desk issued 30 and
// raised the cost to 2,800; the phone posted the item back as served with
// only the supplier changed: stock 100 and cost 2,500 were stored, the issue
// still on record, and the phone was told "Saved".
void TestLanStore::phoneEditIsReadAgainstWhatItWasServed()
{
    QFETCH(QString, phone);
    QFETCH(bool, echoed);
    QFETCH(int, status);
    QFETCH(QString, told);
    QFETCH(QString, stored);
    const int id = storeItem(QStringLiteral("Maize"), 100, 10);
    // storeItem always stores a cost of 12.5, so the starting cost for this case is set by hand
    // before the phone reads the item.
    QVERIFY(execSql(QStringLiteral("UPDATE inventory_items SET unit_cost = 2500 WHERE id = %1").arg(id)));
    const LanCampusReply read = m_lan.get("/api/store", QStringLiteral("Storekeeper"));
    QJsonObject item = read.json().value(QStringLiteral("items")).toArray().first().toObject();
    // Checks the starting point: the phone must have been served 100, or the conflicts below would
    // not be tested at all.
    QCOMPARE(
        item.value(QStringLiteral("served")).toObject().value(QStringLiteral("quantity_in_stock")).toInt(),
        100);

    // Meanwhile at the desk.
    QCOMPARE(m_lan
                 .post("/api/store/tx", QStringLiteral("Storekeeper"),
                     {{QStringLiteral("item_id"), id}, {QStringLiteral("quantity"), 30},
                         {QStringLiteral("tx_type"), QStringLiteral("OUT_ISSUED")},
                         {QStringLiteral("recipient_name"), QStringLiteral("Kitchen")}})
                 .status,
        200);
    QVERIFY(execSql(QStringLiteral("UPDATE inventory_items SET unit_cost = 2800 WHERE id = %1").arg(id)));

    // One field of the item is changed and the rest is posted back as read, stale stock and cost
    // included. Any row without a branch of its own falls to the last one and changes the stock,
    // which is how both "stock" rows get their 120.
    if (phone == QLatin1String("supplier"))
        item.insert(QStringLiteral("supplier"), QStringLiteral("Unga Millers"));
    else if (phone == QLatin1String("cost"))
        item.insert(QStringLiteral("unit_cost"), 2600);
    else
        item.insert(QStringLiteral("quantity_in_stock"), 120);
    if (!echoed)
        item.remove(QStringLiteral("served"));
    const LanCampusReply saved = m_lan.post("/api/store/item", QStringLiteral("Storekeeper"), item);
    QCOMPARE(saved.status, status);
    QVERIFY2(saved.message().contains(told), qPrintable(saved.message()));
    // The three values are joined into one text so that a row can state the whole outcome. The
    // cast prints 2800 without decimals, and COALESCE is needed because joining NULL with || makes
    // the whole result NULL in SQL.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT quantity_in_stock || '|' || CAST(unit_cost AS INTEGER) || '|' || "
                                "COALESCE(supplier, '') FROM inventory_items WHERE id = ?"),
            {id})
            .toString(),
        stored);
}

// The rows fix the edges of the rule from a stock of 10: issuing all 10 is allowed and leaves 0,
// issuing 11 is refused. Spaces around a type are dropped, but its case matters. An empty
// storedType means that no movement may have been recorded.
void TestLanStore::movementTypes_data()
{
    QTest::addColumn<QJsonValue>("type"); // undefined: not sent
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("stockAfter"); // from 10
    QTest::addColumn<QString>("storedType");

    const QString recorded = QStringLiteral("Stock movement recorded.");
    QTest::newRow("restock") << QJsonValue(QStringLiteral("IN_RESTOCK")) << 5 << 200 << recorded << 15
                             << "IN_RESTOCK";
    QTest::newRow("issue of the whole stock")
        << QJsonValue(QStringLiteral(" OUT_ISSUED ")) << 10 << 200 << recorded << 0 << "OUT_ISSUED";
    QTest::newRow("no type is an issue")
        << QJsonValue(QJsonValue::Undefined) << 3 << 200 << recorded << 7 << "OUT_ISSUED";
    QTest::newRow("lower-case restock is refused")
        << QJsonValue(QStringLiteral("in_restock")) << 5 << 400 << "Unknown movement type." << 10 << "";
    QTest::newRow("made-up type is refused")
        << QJsonValue(QStringLiteral("RETURNED")) << 5 << 400 << "Unknown movement type." << 10 << "";
    QTest::newRow("issue above the stock")
        << QJsonValue(QStringLiteral("OUT_ISSUED")) << 11 << 400
        << "Insufficient stock for Sugar: only 10 Kg available." << 10 << "";
    // A quantity of 0 is answered as if none had been entered, with a message different from the
    // one for a number past the upper bound.
    QTest::newRow("no quantity") << QJsonValue(QStringLiteral("IN_RESTOCK")) << 0 << 400
                                 << "Select an inventory item and enter a quantity greater than 0." << 10
                                 << "";
}

void TestLanStore::movementTypes()
{
    QFETCH(QJsonValue, type);
    QFETCH(int, quantity);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, stockAfter);
    QFETCH(QString, storedType);
    InventoryItemRecord sugar;
    sugar.itemName = QStringLiteral("Sugar");
    sugar.unit = QStringLiteral("Kg");
    sugar.quantityInStock = 10;
    QVERIFY(DatabaseManager::instance().saveInventoryItem(sugar));
    const int id = scalarOf(QStringLiteral("SELECT id FROM inventory_items")).toInt();

    QJsonObject body{{QStringLiteral("item_id"), id}, {QStringLiteral("quantity"), quantity},
        {QStringLiteral("recipient_name"), QStringLiteral("Kitchen")}};
    // The key is left out altogether for an undefined type, so that row tests a body without
    // tx_type and not one carrying a null.
    if (!type.isUndefined())
        body.insert(QStringLiteral("tx_type"), type);
    QSignalSpy notices(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const LanCampusReply reply = m_lan.post("/api/store/tx", QStringLiteral("Storekeeper"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message(), message);
    QCOMPARE(stockOf(id), stockAfter);
    // There is at most one movement in the table, so no WHERE is needed. For a refused row the
    // table is empty and the text read must be empty too.
    QCOMPARE(scalarOf(QStringLiteral("SELECT tx_type FROM inventory_transactions")).toString(), storedType);
    // The window is told of a movement only when it was recorded; a refusal emits nothing. The
    // check on the status below also keeps at(0) from being read on an empty spy.
    QCOMPARE(notices.size(), status == 200 ? 1 : 0);
    if (status == 200) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT recorded_by FROM inventory_transactions")).toString(),
            QStringLiteral("storekeeper"));
        // The notice carries the type as the phone sent it, trimmed, and not the stored one. For
        // the row that sends no type the expected text therefore has nothing before " x 3",
        // although OUT_ISSUED is what the table holds.
        QCOMPARE(notices.at(0).at(0).toString(),
            QStringLiteral("Stock movement (%1 x %2) via Mobile App by storekeeper")
                .arg(type.toString().trimmed(), QString::number(quantity)));
    }
}

// The numbers fail in different ways. 2147483647 still fits an int, so only the bound of 1,000,000
// can refuse it. 5e9 fits no int. 4294967299 is 2^32 + 3, which would turn into a believable 3 if
// it were cut to 32 bits.
void TestLanStore::countsPastTheBoundAreRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QJsonObject>("body"); // "item_id" and "id" filled in with the item's
    QTest::addColumn<QString>("message");
    const QString quantity = QStringLiteral("The quantity must be a whole number from 1 to 1,000,000.");
    QTest::newRow("restock of the largest int")
        << QByteArray("/api/store/tx")
        << QJsonObject{{"tx_type", "IN_RESTOCK"}, {"quantity", 2147483647.0}, {"recipient_name", "Supplier"}}
        << quantity;
    // Past any int the number used to fall back to 0 and be refused as "no quantity".
    QTest::newRow("restock past any int")
        << QByteArray("/api/store/tx")
        << QJsonObject{{"tx_type", "IN_RESTOCK"}, {"quantity", 5e9}, {"recipient_name", "Supplier"}}
        << quantity;
    // ... and a new item's stock was saved as 0 without a word.
    QTest::newRow("new item with a stock past any int")
        << QByteArray("/api/store/item")
        << QJsonObject{{"item_name", "Rice"}, {"quantity_in_stock", 4294967299.0}}
        << "The quantity in stock must be a whole number from 0 to 1,000,000.";
    // The served level of 3 equals what countsPastTheBoundAreRefused stores, so there is no
    // conflict with the desk, and the bound is what refuses the 2,000,000: status 400 and not 409.
    QTest::newRow("update with a reorder level past the bound")
        << QByteArray("/api/store/item")
        << QJsonObject{{"min_reorder_level", 2000000}, {"served", QJsonObject{{"min_reorder_level", 3}}}}
        << "The reorder level must be a whole number from 0 to 1,000,000.";
}

void TestLanStore::countsPastTheBoundAreRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, message);
    const int id = storeItem(QStringLiteral("Sugar"), 10, 3);
    QVERIFY(id > 0);
    // The item's id is known only now, so it is put in here. A movement gets it as item_id and an
    // update as id. A body that brings its own item_name is meant as a new item and gets neither.
    if (path.endsWith("/tx"))
        body.insert(QStringLiteral("item_id"), id);
    else if (!body.contains(QStringLiteral("item_name")))
        body.insert(QStringLiteral("id"), id);
    const LanCampusReply reply = m_lan.post(path, QStringLiteral("Storekeeper"), body);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.message(), message);
    // A refusal must leave no trace: the stock stays 10, the reorder level 3, no item is added and
    // no movement is written.
    QCOMPARE(stockOf(id), 10);
    QCOMPARE(DatabaseManager::instance().inventoryItemById(id).minReorderLevel, qint64(3));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM inventory_items")).toInt(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM inventory_transactions")).toInt(), 0);
}

// Lists the registry first and scans second. The order matters, because a scan registers what it
// finds and the listing could then no longer show that it had left the system's printer out.
void TestLanStore::devicesAreListedAndScanned()
{
    HardwareDiscoveryManager *scan = HardwareDiscoveryManager::instance();
    scan->setPrinterQueueSource([] {
        PrinterQueueFacts queue;
        queue.printerName = QStringLiteral("Office Laser");
        queue.isDefault = true;
        return QList<PrinterQueueFacts>{queue};
    });
    scan->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    scan->setUsbDeviceFolder(m_env->path(QStringLiteral("no-usb")));
    // A network printer of the test's own on a loopback address of its own.
    std::unique_ptr<QTcpServer> printer;
    QString host;
    // Another program may hold port 9100 on an address, so up to 20 random ones are tried. bounded
    // leaves out its upper end, so the last two parts run from 2 to 249. A failed listen resets
    // the pointer, which keeps the loop going; on success host is the address in use.
    for (int attempt = 0; attempt < 20 && !printer; ++attempt) {
        host = QStringLiteral("127.0.%1.%2")
                   .arg(QRandomGenerator::global()->bounded(2, 250))
                   .arg(QRandomGenerator::global()->bounded(2, 250));
        printer = std::make_unique<QTcpServer>();
        if (!printer->listen(QHostAddress(host), 9100))
            printer.reset();
    }
    QVERIFY(printer);
    scan->setLanHosts({host});

    // A device registered earlier and not found now is still listed.
    PeripheralDeviceRecord earlier;
    // Neither the replaced sources nor the scanned host can report this device, so it can reach a
    // listing only from the registry.
    earlier.deviceUid = QStringLiteral("MANUAL:gate-reader");
    earlier.name = QStringLiteral("Gate Reader");
    earlier.category = QStringLiteral("Biometric");
    earlier.transport = QStringLiteral("TCP");
    earlier.endpoint = QStringLiteral("10.0.0.50:4370");
    earlier.status = QStringLiteral("Offline");
    QVERIFY(DatabaseManager::instance().saveHardwareDevice(earlier));

    const LanCampusReply listing = m_lan.get("/api/hardware", QStringLiteral("Bursar"));
    QCOMPARE(listing.status, 200);
    QJsonArray devices = listing.json().value(QStringLiteral("devices")).toArray();
    QCOMPARE(listing.json().value(QStringLiteral("count")).toInt(), devices.size());
    QStringList names;
    for (const QJsonValue &device : devices) {
        names << device.toObject().value(QStringLiteral("name")).toString();
        // The flag must arrive as a JSON boolean; a 0 or 1 would fail isBool.
        QVERIFY(device.toObject().value(QStringLiteral("is_default")).isBool());
    }
    // A listing reads the registry and writes nothing: the printer the
    // system knows is registered by a scan, not by a read.
    QCOMPARE(names, QStringList{QStringLiteral("Gate Reader")});
    QVERIFY(!names.join(QLatin1Char(',')).contains(host)); // no network probe for a listing

    // The hardware page's roles alone may scan.
    QCOMPARE(m_lan.call("POST", "/api/hardware/scan", m_lan.tokenFor(QStringLiteral("School Nurse"))).body,
        QByteArray(R"({"ok":false,"message":"Admin, Bursar, or Staff access required."})"));

    const LanCampusReply scanned
        = m_lan.call("POST", "/api/hardware/scan", m_lan.tokenFor(QStringLiteral("Bursar")));
    QCOMPARE(scanned.status, 200);
    devices = scanned.json().value(QStringLiteral("devices")).toArray();
    QCOMPARE(scanned.message(),
        QStringLiteral("Scanned PC inbuilt, serial/USB, Bluetooth, and LAN devices (%1 found).")
            .arg(devices.size()));
    // The scan may return devices in any order and may find others as well, so the loop looks for
    // each printer anywhere in the list. The network one is known by its address in the endpoint,
    // the system one by the start of its name.
    bool networkPrinter = false;
    bool systemPrinter = false;
    for (const QJsonValue &device : devices) {
        networkPrinter |= device.toObject().value(QStringLiteral("endpoint")).toString().contains(host);
        systemPrinter |= device.toObject()
                             .value(QStringLiteral("name"))
                             .toString()
                             .startsWith(QLatin1String("Office Laser"));
    }
    QVERIFY(networkPrinter);
    QVERIFY(systemPrinter);
}

// Goes from an asset with nearly everything blank, to one with only a name, to two posts that must
// be refused. The count at the end still being 2 shows that neither refusal stored anything.
void TestLanStore::assetRegistration()
{
    // The phone is told the tag drawn for it.
    const auto registered = [](const char *tag) {
        // The whole body is compared as bytes, so the keys are written in alphabetical order, the
        // order in which QJsonObject keeps them. Both places that name the tag are replaced.
        return QByteArray(R"({"asset_tag":"<tag>","message":"BOM asset <tag> registered.","ok":true})")
            .replace("<tag>", tag);
    };
    LanCampusReply reply = m_lan.post("/api/assets", QStringLiteral("Accountant"),
        {{QStringLiteral("asset_name"), QStringLiteral(" School Bus ")},
            {QStringLiteral("asset_tag"), QStringLiteral(" ")}, {QStringLiteral("category"), QString()},
            {QStringLiteral("purchase_value"), -10}, {QStringLiteral("condition"), QString()}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, registered("BOM-000001"));
    // The blank tag, empty category and empty condition are treated as not given and take
    // defaults, and the value of -10 is stored as 0.
    const SchoolAssetRecord bus = DatabaseManager::instance().schoolAssets(QString()).value(0);
    QCOMPARE(bus.assetTag, QStringLiteral("BOM-000001"));
    QCOMPARE(bus.assetName, QStringLiteral("School Bus"));
    QCOMPARE(bus.category, QStringLiteral("Furniture"));
    QCOMPARE(bus.conditionStatus, QStringLiteral("Good"));
    QCOMPARE(bus.purchaseValue, 0.0);

    // A second asset in the same second gets a tag of its own.
    reply = m_lan.post(
        "/api/assets", QStringLiteral("Principal"), {{QStringLiteral("asset_name"), QStringLiteral("Desk")}});
    QCOMPARE(reply.body, registered("BOM-000002"));
    QCOMPARE(DatabaseManager::instance().schoolAssets(QString()).size(), 2);

    reply = m_lan.post(
        "/api/assets", QStringLiteral("Principal"), {{QStringLiteral("asset_tag"), QStringLiteral("T-1")}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.message(), QStringLiteral("Asset description is required."));
    // A librarian does not open the welfare page, where the register is kept.
    reply = m_lan.post("/api/assets", QStringLiteral("Librarian"),
        {{QStringLiteral("asset_name"), QStringLiteral("Chair")}});
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.body, QByteArray(R"({"ok":false,"message":"Principal or Bursar access required."})"));
    QCOMPARE(DatabaseManager::instance().schoolAssets(QString()).size(), 2);
}

// Each row is one movement on a wallet holding 100. Taking out exactly 100 is allowed and leaves
// 0, while 100.01 is refused. Unlike the store's movement types, these are accepted in any mix of
// case, but a word that is merely close is still refused.
void TestLanStore::walletMovements_data()
{
    QTest::addColumn<QJsonValue>("type"); // undefined: not sent
    QTest::addColumn<QJsonValue>("amount");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");     // "receipt": the success message
    QTest::addColumn<double>("balanceAfter"); // from 100

    QTest::newRow("deposit by default")
        << QJsonValue(QJsonValue::Undefined) << QJsonValue(50) << 200 << "receipt" << 150.0;
    QTest::newRow("empty type is a deposit")
        << QJsonValue(QString()) << QJsonValue(5) << 200 << "receipt" << 105.0;
    QTest::newRow("withdrawal in mixed case")
        << QJsonValue(QStringLiteral("Withdrawal")) << QJsonValue(100) << 200 << "receipt" << 0.0;
    QTest::newRow("withdrawal with spaces")
        << QJsonValue(QStringLiteral(" withdrawal ")) << QJsonValue(40) << 200 << "receipt" << 60.0;
    QTest::newRow("misspelt withdrawal is refused, not deposited")
        << QJsonValue(QStringLiteral("WITHDRAW")) << QJsonValue(40) << 400 << "Unknown movement type."
        << 100.0;
    QTest::newRow("withdrawal above the balance")
        << QJsonValue(QStringLiteral("WITHDRAWAL")) << QJsonValue(100.01) << 400
        << "Insufficient pocket money wallet balance (Available: 100.00)." << 100.0;
    // A number sent as text is not converted: it is answered like a missing amount, and the wallet
    // stays as it was.
    QTest::newRow("amount as text") << QJsonValue(QStringLiteral("DEPOSIT"))
                                    << QJsonValue(QStringLiteral("50")) << 400
                                    << "Learner and positive amount are required." << 100.0;
    // 1e308 once left the wallet at -92233720368547760.00, refusing every withdrawal.
    QTest::newRow("deposit of 1e308") << QJsonValue(QStringLiteral("DEPOSIT")) << QJsonValue(1e308) << 400
                                      << "Amount must be a number from 0.01 to 100,000,000.00." << 100.0;
    // 5e-324 is the smallest positive double. It is above zero, so a check for a positive amount
    // alone would let it through; the lower bound of 0.01 refuses it.
    QTest::newRow("deposit of 5e-324") << QJsonValue(QStringLiteral("DEPOSIT")) << QJsonValue(5e-324) << 400
                                       << "Amount must be a number from 0.01 to 100,000,000.00." << 100.0;
}

void TestLanStore::walletMovements()
{
    QFETCH(QJsonValue, type);
    QFETCH(QJsonValue, amount);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(double, balanceAfter);
    const int learner = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"),
        QStringLiteral("Grade 6"), QStringLiteral("Boarding"));
    // The opening 100 is recorded directly in the database and not through the endpoint, so the
    // post below is the only request under test.
    PocketMoneyTxRecord opening;
    opening.studentId = learner;
    opening.amount = 100;
    opening.txType = QStringLiteral("DEPOSIT");
    QVERIFY(DatabaseManager::instance().recordPocketMoneyTransaction(opening));

    QJsonObject body{{QStringLiteral("student_id"), learner}, {QStringLiteral("amount"), amount}};
    if (!type.isUndefined())
        body.insert(QStringLiteral("tx_type"), type);
    const LanCampusReply reply = m_lan.post("/api/pocket-money/tx", QStringLiteral("Boarding Master"), body);
    QCOMPARE(reply.status, status);
    // The receipt number is not known beforehand, so "receipt" stands for a message built from the
    // number in the reply. The same number then finds the ledger row, which proves that the
    // receipt the phone was given exists.
    if (message == QLatin1String("receipt")) {
        const QString receipt = reply.json().value(QStringLiteral("receipt_no")).toString();
        QVERIFY(receipt.startsWith(QLatin1String("PKT-")));
        QCOMPARE(reply.message(), QStringLiteral("Wallet receipt %1 recorded.").arg(receipt));
        QCOMPARE(scalarOf(QStringLiteral("SELECT recorded_by FROM pocket_money_ledger WHERE receipt_no = ?"),
                     {receipt})
                     .toString(),
            QStringLiteral("boarding.master"));
    } else {
        QCOMPARE(reply.message(), message);
    }
    // There is one learner, so the first balance is hers or his. It is checked for refused rows as
    // well, where it must still be 100.
    QCOMPARE(DatabaseManager::instance().pocketMoneyBalances().value(0).balance, balanceAfter);
}

// No widgets are needed, but the sockets and the server do need an application object with an
// event loop, which this main provides without a GUI.
QTEST_GUILESS_MAIN(TestLanStore)
#include "tst_lanstore.moc"
