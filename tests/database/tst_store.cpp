/*
 * Tests how the store keeps its items and stock movements in SQLite: defaults and codes of new
 * items, limits on counts and costs, the movement log and search. A test adds items through the
 * DatabaseManager singleton, acts on them, then reads back through the manager or by plain SQL on
 * its connection. States that a save would refuse or alter, such as a stock past the limit, are
 * put in by SQL first. The singleton and the fixed clock are shared by the whole process, so the
 * tests rely on a new environment and database being set up before each one.
 */
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace orvanta;

// Qt Test runs the private slots as tests, in the order declared, and takes the rows for a test
// from the slot of the same name ending in _data. The helpers below stand outside the slots
// section so that they are not run as tests.
class TestStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so a row starts with no
    // items left by the row before it.
    void init();
    void cleanup();

    void newItemDefaults();
    void itemCodesAreNeverHandedOutTwice();
    void updateKeepsEmptyTextsAndFailsForMissingItem();
    void saveRefusals();
    void movements_data();
    void movements();
    void movementRefusalsWriteNothing();
    void countsPastTheBoundAreRefused_data();
    void countsPastTheBoundAreRefused();
    void boundsAreOnWhatIsChanged_data();
    void boundsAreOnWhatIsChanged();
    void movementRecorderAndLog();
    void issueRacingAnotherDeskIsCheckedInsideItsWrite();
    void searchAndLowStock();

private:
    // Returns the id of the saved item, or 0 when the save fails or the name is not found again.
    int addItem(const QString &name, int stock, const QString &unit = QStringLiteral("Pcs"));
    int movementCount();
    std::unique_ptr<test::TestEnvironment> env;
};

void TestStore::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestStore::cleanup()
{
    // Qt Test runs cleanup even when a check has failed and left the test early. Letting go here
    // means the old environment is gone before init builds the next one; by assignment alone the
    // new one would be built while the old still lived.
    env.reset();
}

int TestStore::addItem(const QString &name, int stock, const QString &unit)
{
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemName = name;
    item.quantityInStock = stock;
    item.unit = unit;
    if (!db.saveInventoryItem(item))
        return 0;
    // The save reports only success, so the id is looked up by name. Names are stored trimmed, so
    // one given with outer spaces would not match here, and of two items with the same name the
    // first listed wins.
    for (const InventoryItemRecord &r : db.inventoryItems(QString(), QString())) {
        if (r.itemName == name)
            return r.id;
    }
    return 0;
}

int TestStore::movementCount()
{
    // Counts the rows themselves, as inventoryMovements lists no more than 200. A failed query
    // gives -1, which cannot pass for an empty log.
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM inventory_transactions")) && q.next()
        ? q.value(0).toInt()
        : -1;
}

void TestStore::newItemDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Asking for the next code does not use it up: the item saved below still gets STK-0001.
    QCOMPARE(db.nextInventoryItemCode(), QStringLiteral("STK-0001"));
    InventoryItemRecord item;
    // The outer spaces check trimming. The other fields are left unset, so what is compared below
    // are the defaults a new item is given.
    item.itemName = QStringLiteral("  Exercise Books ");
    QVERIFY(db.saveInventoryItem(item));
    const InventoryItemRecord stored = db.inventoryItems(QString(), QString()).first();
    QCOMPARE(stored.itemCode, QStringLiteral("STK-0001"));
    QCOMPARE(stored.itemName, QStringLiteral("Exercise Books"));
    QCOMPARE(stored.category, QStringLiteral("Stationery"));
    QCOMPARE(stored.unit, QStringLiteral("Pcs"));
    QCOMPARE(stored.location, QStringLiteral("Main School Store"));
    QCOMPARE(stored.quantityInStock, 0);
    QCOMPARE(stored.minReorderLevel, 10);
    // No date was given, so this is the day the clock stands at after init; the test sets no time
    // of its own.
    QCOMPARE(stored.lastRestocked, QStringLiteral("2026-03-14"));

    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // The audit entry carries the trimmed name and the code that was given during the save, not
    // the blank code that was passed in.
    QVERIFY(q.exec(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'INVENTORY_UPDATE'"))
        && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Exercise Books (STK-0001)"));
}

void TestStore::itemCodesAreNeverHandedOutTwice()
{
    DatabaseManager &db = DatabaseManager::instance();
    addItem(QStringLiteral("Chalk"), 5);
    addItem(QStringLiteral("Pens"), 5);
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // With the second item gone, the highest code left is STK-0001. The next is still STK-0003, so
    // a deleted item's code does not come back for another item.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM inventory_items WHERE item_code = 'STK-0002'")));
    QCOMPARE(db.nextInventoryItemCode(), QStringLiteral("STK-0003"));

    // A code typed by hand where the series arrives is stepped over.
    InventoryItemRecord typed;
    typed.itemName = QStringLiteral("Rulers");
    typed.itemCode = QStringLiteral("STK-0004");
    QVERIFY(db.saveInventoryItem(typed));
    // Rulers is the third item added, so the series arrives at 4, finds STK-0004 taken by hand and
    // goes on to 5. Glue then gets the very code that was announced.
    QCOMPARE(db.nextInventoryItemCode(), QStringLiteral("STK-0005"));
    addItem(QStringLiteral("Glue"), 1);
    QCOMPARE(
        db.inventoryItems(QStringLiteral("Glue"), QString()).first().itemCode, QStringLiteral("STK-0005"));

    // sqlite_sequence is where SQLite keeps the last id of an AUTOINCREMENT table. From 9999 the
    // next number is 10000: the four digits are a least width, so the code grows instead of being
    // cut or starting again.
    QVERIFY(q.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 9999 WHERE name = 'inventory_items'")));
    QCOMPARE(db.nextInventoryItemCode(), QStringLiteral("STK-10000"));
}

void TestStore::updateKeepsEmptyTextsAndFailsForMissingItem()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Chalk"), 5);
    InventoryItemRecord item = db.inventoryItems(QString(), QString()).first();
    // An emptied category stays empty on an update, where a new item would get Stationery.
    // Negative numbers are not refused but raised to zero: -3 in stock is stored as 0, and a cost
    // of -1 as 0.0.
    item.category.clear();
    item.quantityInStock = -3;
    item.unitCost = -1;
    QVERIFY(db.saveInventoryItem(item));
    item = db.inventoryItems(QString(), QString()).first();
    QCOMPARE(item.id, id);
    QCOMPARE(item.category, QString());
    QCOMPARE(item.quantityInStock, 0);
    QCOMPARE(item.unitCost, 0.0);

    // An id that is set means an update. With no such row the save must fail, not add the item
    // anew under another id.
    item.id = 999;
    QString error;
    QVERIFY(!db.saveInventoryItem(item, &error));
    // Named as the user knows it, never by an id.
    QVERIFY2(error.contains(QLatin1String("no longer exists")) && !error.contains(QLatin1String("999")),
        qPrintable(error));
}

void TestStore::saveRefusals()
{
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    // Only spaces: the name is judged after trimming, so this counts as no name at all.
    item.itemName = QStringLiteral("   ");
    QString error;
    QVERIFY(!db.saveInventoryItem(item, &error));
    QCOMPARE(error, QStringLiteral("Item name is required."));

    addItem(QStringLiteral("Chalk"), 5);
    // The same record is used again with its id still unset, so this is a new item asking for
    // Chalk's code. The refusal names the item that holds it.
    item.itemName = QStringLiteral("Other");
    item.itemCode = QStringLiteral("STK-0001");
    QVERIFY(!db.saveInventoryItem(item, &error));
    QVERIFY2(error.contains(QLatin1String("is already held by Chalk (STK-0001)")), qPrintable(error));
}

void TestStore::movements_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("stockAfter");
    QTest::addColumn<QString>("storedType");
    // Each row starts from a stock of 5. Issuing exactly what is there is allowed and leaves 0.
    QTest::newRow("issue of the whole stock") << "OUT_ISSUED" << 5 << 0 << "OUT_ISSUED";
    QTest::newRow("restock") << "IN_RESTOCK" << 20 << 25 << "IN_RESTOCK";
    QTest::newRow("empty type is an issue") << "" << 2 << 3 << "OUT_ISSUED";
    // The type is matched by exact case, so this one counts as taking stock, 5 - 1 = 4, and is
    // logged as it was given. Only the empty type is replaced, by OUT_ISSUED.
    QTest::newRow("lower-case restock takes stock away") << "in_restock" << 1 << 4 << "in_restock";
}

void TestStore::movements()
{
    QFETCH(QString, type);
    QFETCH(int, quantity);
    QFETCH(int, stockAfter);
    QFETCH(QString, storedType);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Exercise Books"), 5);
    // The clock moves on after the item is saved, so the date compared below can only come from
    // the movement. It is compared for the issues too: they also bring lastRestocked up to date.
    Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(10, 0)));
    InventoryTxRecord tx;
    tx.itemId = id;
    tx.txType = type;
    tx.quantity = quantity;
    tx.recipientName = QStringLiteral("Grade 4 East");
    QVERIFY(db.recordStockMovement(tx));
    const InventoryItemRecord item = db.inventoryItems(QString(), QString()).first();
    QCOMPARE(item.quantityInStock, stockAfter);
    QCOMPARE(item.lastRestocked, QStringLiteral("2026-03-20"));
    const InventoryTxRecord logged = db.inventoryMovements(id).first();
    QCOMPARE(logged.txType, storedType);
    // The movement was given only the item's id. The code and name in the log were filled in from
    // the item.
    QCOMPARE(logged.itemCode, QStringLiteral("STK-0001"));
    QCOMPARE(logged.itemName, QStringLiteral("Exercise Books"));
}

void TestStore::movementRefusalsWriteNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Exercise Books"), 5);
    InventoryTxRecord tx;
    tx.itemId = id;
    tx.txType = QStringLiteral("OUT_ISSUED");
    // One more than the 5 in stock. The message gives what is available and the item's unit.
    tx.quantity = 6;
    QString error;
    QVERIFY(!db.recordStockMovement(tx, &error));
    QCOMPARE(error, QStringLiteral("Insufficient stock for Exercise Books: only 5 Pcs available."));

    tx.quantity = 0;
    QVERIFY(!db.recordStockMovement(tx, &error));
    QCOMPARE(error, QStringLiteral("Select an inventory item and enter a quantity greater than 0."));
    // A valid quantity again, so that the refusal comes from the unknown item and not from the
    // quantity check above.
    tx.quantity = 1;
    tx.itemId = 999;
    QVERIFY(!db.recordStockMovement(tx, &error));
    QCOMPARE(error, QStringLiteral("Selected store item was not found."));

    // Checked once after all three refusals: none of them may leave a log row or change the stock.
    QCOMPARE(movementCount(), 0);
    QCOMPARE(db.inventoryItems(QString(), QString()).first().quantityInStock, 5);
}

void TestStore::countsPastTheBoundAreRefused_data()
{
    QTest::addColumn<QString>("kind");  // restock, issue, stock (saved), reorder (saved)
    QTest::addColumn<qint64>("stored"); // the item's stock before, as the file holds it
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("error"); // empty: done
    QTest::addColumn<qint64>("stockAfter");
    const QString tooMany = QStringLiteral("The quantity must be a whole number from 1 to 1,000,000.");
    // Two such restocks on a stock of 5 stored 4,294,967,299 and read 3.
    QTest::newRow("restock of the largest int")
        << "restock" << qint64(5) << qint64(2147483647) << tooMany << qint64(5);
    // The bound itself is allowed: 5 + 999995 = 1000000.
    QTest::newRow("restock up to the bound")
        << "restock" << qint64(5) << qint64(999995) << QString() << qint64(1000000);
    // 999996 is a valid quantity by itself, but 5 + 999996 = 1000001. So the limit is checked on
    // the resulting stock as well as on the quantity, with a message of its own.
    QTest::newRow("restock one past the bound")
        << "restock" << qint64(5) << qint64(999996)
        << "Restocking 999996 Pcs would take Exercise Books (5 Pcs in stock) above the store's limit of "
           "1,000,000 Pcs."
        << qint64(5);
    // A stock an older version let past an int is read whole, never wrapped
    // to a negative count that refuses every issue.
    QTest::newRow("issue from an older file's stock past an int")
        << "issue" << qint64(4294967299) << qint64(1) << QString() << qint64(4294967298);
    // The sum, 2147484000, is past the largest 32-bit int, 2147483647. It has to be worked out in
    // 64 bits, or it would wrap to a negative number and pass under the limit.
    QTest::newRow("restock onto an older file's stock near an int")
        << "restock" << qint64(2147483000) << qint64(1000)
        << "Restocking 1000 Pcs would take Exercise Books (2147483000 Pcs in stock) above the store's limit "
           "of 1,000,000 Pcs."
        << qint64(2147483000);
    QTest::newRow("saved stock at the bound")
        << "stock" << qint64(5) << qint64(1000000) << QString() << qint64(1000000);
    QTest::newRow("saved stock past the bound")
        << "stock" << qint64(5) << qint64(1000001)
        << "The quantity in stock must be a whole number from 0 to 1,000,000." << qint64(5);
    // Cut to 32 bits, 3000000000 would become -1294967296 and no longer look too large, so the
    // level must reach the check at full width.
    QTest::newRow("saved reorder level past the bound")
        << "reorder" << qint64(5) << qint64(3000000000)
        << "The reorder level must be a whole number from 0 to 1,000,000." << qint64(5);
    // The bound is on what is given: a stock stored past it stands when
    // another field of the item is saved.
    QTest::newRow("reorder level saved over an older file's stock past the bound")
        << "reorder" << qint64(4294967299) << qint64(7) << QString() << qint64(4294967299);
}

void TestStore::countsPastTheBoundAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(qint64, stored);
    QFETCH(qint64, count);
    QFETCH(QString, error);
    QFETCH(qint64, stockAfter);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Exercise Books"), 5);
    // Written by SQL because the rows need stocks that a save would refuse. The check after it
    // shows that the manager reads such a stock back whole.
    QVERIFY(test::execSql(
        QStringLiteral("UPDATE inventory_items SET quantity_in_stock = ? WHERE id = ?"), {stored, id}));
    QCOMPARE(db.inventoryItemById(id).quantityInStock, stored);
    QString message;
    bool done = false;
    if (kind == QLatin1String("restock") || kind == QLatin1String("issue")) {
        InventoryTxRecord tx;
        tx.itemId = id;
        tx.txType
            = kind == QLatin1String("restock") ? QStringLiteral("IN_RESTOCK") : QStringLiteral("OUT_ISSUED");
        tx.quantity = count;
        done = db.recordStockMovement(tx, &message);
        // A movement that is done adds exactly one log row, and a refused one adds none.
        QCOMPARE(movementCount(), done ? 1 : 0);
    } else {
        // Read back first, so the save carries what stands in the other fields and only the one
        // count differs.
        InventoryItemRecord item = db.inventoryItemById(id);
        if (kind == QLatin1String("stock"))
            item.quantityInStock = count;
        else
            item.minReorderLevel = count;
        done = db.saveInventoryItem(item, &message);
    }
    QCOMPARE(done, error.isEmpty());
    // A success must leave the message empty, as the rows without an error text expect.
    QCOMPARE(message, error);
    QCOMPARE(db.inventoryItemById(id).quantityInStock, stockAfter);
    // The item by id and the list of items are separate calls, and both must give the full 64-bit
    // count.
    QCOMPARE(db.inventoryItems(QString(), QString()).first().quantityInStock, stockAfter);
}

void TestStore::boundsAreOnWhatIsChanged_data()
{
    QTest::addColumn<QString>("stored"); // set on the item by another program before the save
    QTest::addColumn<QString>("field");  // the one field the save changes: supplier, cost, name
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error"); // a part of the refusal; empty: saved
    // unit_cost|supplier|unit|location|item_code afterwards.
    QTest::addColumn<QString>("after");

    // One character past the longest name allowed, so it is the shortest that must be refused.
    const QString longName(kMaxNameLength + 1, QLatin1Char('x'));
    QTest::newRow("a cost past the bound, left")
        << "unit_cost = 150000000"
        << "supplier"
        << "Unga Millers" << QString() << "150000000.0|Unga Millers|Pcs|Main School Store|STK-0001";
    QTest::newRow("a sub-cent cost, left")
        << "unit_cost = 2500.125"
        << "supplier"
        << "Unga Millers" << QString() << "2500.125|Unga Millers|Pcs|Main School Store|STK-0001";
    QTest::newRow("a cost changed past the bound") << QString() << "cost"
                                                   << "150000000"
                                                   << "The unit cost"
                                                   << "0.0||Pcs|Main School Store|STK-0001";
    // A stored cost already past the bound gives no leave to set another one past it. The refused
    // save leaves 150000000 standing.
    QTest::newRow("a cost past the bound changed to another past it")
        << "unit_cost = 150000000"
        << "cost"
        << "160000000"
        << "The unit cost"
        << "150000000.0||Pcs|Main School Store|STK-0001";
    // 2500.125 is exact in binary, so this is a true half cent, and it goes up to 2500.13.
    QTest::newRow("a cost changed with a sub-cent part is rounded")
        << QString() << "cost"
        << "2500.125" << QString() << "2500.13||Pcs|Main School Store|STK-0001";
    // The stored value has a part of a cent too, but the cost now differs from it, so the new one
    // is rounded: 2600.125 becomes 2600.13.
    QTest::newRow("a sub-cent cost changed is rounded")
        << "unit_cost = 2500.125"
        << "cost"
        << "2600.125" << QString() << "2600.13||Pcs|Main School Store|STK-0001";
    // The defaults are a new item's: what stands empty stays empty.
    QTest::newRow("empty unit, location and code, left")
        << "unit = '', location = '', item_code = ''"
        << "supplier"
        << "Unga Millers" << QString() << "0.0|Unga Millers|||";
    QTest::newRow("a name past its length, left")
        << QStringLiteral("item_name = '%1'").arg(longName) << "supplier"
        << "Unga Millers" << QString() << "0.0|Unga Millers|Pcs|Main School Store|STK-0001";
    QTest::newRow("a name changed past its length") << QString() << "name" << longName << "The item name"
                                                    << "0.0||Pcs|Main School Store|STK-0001";
}

// A writer checks and rounds what it is given only where it differs from
// what stands: a value another program stored (past the bound, of a finer
// precision, empty) survives an edit of another field, and what is changed
// is checked as ever.
void TestStore::boundsAreOnWhatIsChanged()
{
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(QString, after);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Chalk"), 5);
    // The row's text is the SET part of the statement, so it may change several columns at once.
    // An empty one is skipped, as SET with nothing after it is a syntax error.
    if (!stored.isEmpty())
        QVERIFY(
            test::execSql(QStringLiteral("UPDATE inventory_items SET %1 WHERE id = ?").arg(stored), {id}));
    // Must be read after the SQL above. A record read earlier would differ from the row in those
    // fields too, and the save would take them as changed.
    InventoryItemRecord item = db.inventoryItemById(id);
    if (field == QLatin1String("supplier"))
        item.supplier = value;
    else if (field == QLatin1String("cost"))
        item.unitCost = value.toDouble();
    else
        item.itemName = value;
    QString message;
    QCOMPARE(db.saveInventoryItem(item, &message), error.isEmpty());
    QVERIFY2(error.isEmpty() ? message.isEmpty() : message.contains(error), qPrintable(message));
    // Joined in SQL to compare the stored values in one go. In SQLite a NULL part would make the
    // whole text NULL, so the empty places in the expected texts also show that those columns hold
    // empty text.
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT unit_cost || '|' || supplier || '|' || unit || '|' || location "
                                      "|| '|' || item_code FROM inventory_items WHERE id = ?"),
            {id})
            .toString(),
        after);
}

void TestStore::movementRecorderAndLog()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Exercise Books"), 500);
    const int other = addItem(QStringLiteral("Chalk"), 500);
    // Neither a type nor a recorder is given. With nobody signed in the recorder becomes
    // Storekeeper; after the sign-in below it is the account's full name, not its username.
    InventoryTxRecord tx;
    tx.itemId = id;
    tx.quantity = 1;
    QVERIFY(db.recordStockMovement(tx));
    QCOMPARE(db.inventoryMovements(id).first().recordedBy, QStringLiteral("Storekeeper"));
    UserAccount keeper;
    keeper.username = QStringLiteral("mary");
    keeper.fullName = QStringLiteral("Mary Store");
    keeper.role = QStringLiteral("Storekeeper"); // movements are the store tab's
    orvanta::test::signInAccount(keeper);
    QVERIFY(db.recordStockMovement(tx));
    QCOMPARE(db.inventoryMovements(id).first().recordedBy, QStringLiteral("Mary Store"));

    tx.itemId = other;
    // Makes 207 movements in all, past the 200 that a list returns. The 205 of Chalk were written
    // last, so if the cut came before the filter by item, Exercise Books would show none of its 2.
    for (int i = 0; i < 205; ++i)
        QVERIFY(db.recordStockMovement(tx));
    QCOMPARE(db.inventoryMovements(0).size(), 200);
    QCOMPARE(db.inventoryMovements(id).size(), 2);

    // A movement recorded late for an earlier day lists under that day:
    // newest first by date, then by the order written (both days within
    // the school's years, which the store holds every movement to).
    tx.itemId = id;
    // The earlier day is written before the later one, and both after the two undated movements.
    // Sorting by order written alone would put 2025 second, not last.
    tx.txDate = QStringLiteral("2025-01-05");
    QVERIFY(db.recordStockMovement(tx));
    tx.txDate = QStringLiteral("2027-01-01");
    QVERIFY(db.recordStockMovement(tx));
    const QList<InventoryTxRecord> ofItem = db.inventoryMovements(id);
    QCOMPARE(ofItem.size(), 4);
    QCOMPARE(ofItem.first().txDate, QStringLiteral("2027-01-01"));
    QCOMPARE(ofItem.last().txDate, QStringLiteral("2025-01-05"));
    QVERIFY(ofItem.at(1).txDate >= ofItem.at(2).txDate);

    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral(
                "SELECT details FROM audit_logs WHERE action = 'INVENTORY_TX' ORDER BY id LIMIT 1"))
        && q.next());
    // The audit text uses the type as it was given: it was empty, hence the leading space,
    // although the log stores such a movement as OUT_ISSUED.
    QCOMPARE(q.value(0).toString(), QStringLiteral(" 1 of Exercise Books ()"));
}

void TestStore::searchAndLowStock()
{
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord pen;
    pen.itemName = QStringLiteral("Blue Pens");
    pen.category = QStringLiteral("Stationery");
    pen.quantityInStock = 10;
    QVERIFY(db.saveInventoryItem(pen));
    InventoryItemRecord soap;
    soap.itemName = QStringLiteral("Soap");
    soap.category = QStringLiteral("Cleaning");
    soap.supplier = QStringLiteral("Penguin Supplies");
    soap.quantityInStock = 50;
    QVERIFY(db.saveInventoryItem(soap));
    // The search text is trimmed and its case ignored. It finds one item by its name, Blue Pens,
    // and the other by its supplier, Penguin Supplies.
    QCOMPARE(db.inventoryItems(QStringLiteral(" PEN "), QString()).size(), 2);
    QCOMPARE(db.inventoryItems(QString(), QStringLiteral("Cleaning")).size(), 1);
    // This text stands for no filter; taken as a category name it would find nothing.
    QCOMPARE(db.inventoryItems(QString(), QStringLiteral("All Categories")).size(), 2);
    // Neither item sets a reorder level, so both have the default of 10. Pens at exactly 10 count
    // as low, soap at 50 does not.
    QCOMPARE(db.lowStockItemCount(), 1);
}

// An issue read the stock outside its write and checked it there: another
// desk issuing the same 5 of 5 in between had both accepted, the stock at 0
// and the log 10 issued of 5. The second desk here writes on a connection of
// its own to the same file, after this desk's read and before its write
// (it holds the write lock until this desk waits for it): the check inside
// the write refuses this desk's issue.
void TestStore::issueRacingAnotherDeskIsCheckedInsideItsWrite()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addItem(QStringLiteral("Exercise Books"), 5);
    QVERIFY(id > 0);
    const QByteArray path = QFile::encodeName(db.dbPath());
    // The flags keep the two threads in step: holding lets this desk start, waiting lets the other
    // desk commit, and committed tells whether that commit went through.
    std::atomic_bool holding{false};
    std::atomic_bool waiting{false};
    std::atomic_bool committed{false};
    std::thread otherDesk([&] {
        sqlite3 *other = nullptr;
        if (sqlite3_open_v2(path.constData(), &other, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            const QByteArray issue
                = QByteArrayLiteral(
                      "BEGIN IMMEDIATE; UPDATE inventory_items SET quantity_in_stock = quantity_in_stock - 5 "
                      "WHERE id = ")
                + QByteArray::number(id)
                + QByteArrayLiteral(
                    " AND quantity_in_stock >= 5; INSERT INTO inventory_transactions (item_id, item_code, "
                    "item_name, tx_type, quantity, tx_date) VALUES (")
                + QByteArray::number(id)
                + QByteArrayLiteral(", 'STK-0001', 'Exercise Books', 'OUT_ISSUED', 5, '2026-03-20');");
            if (sqlite3_exec(other, issue.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                holding = true;
                // Committed only once this desk, its stock read, waits to write.
                for (int i = 0; i < 3000 && !waiting; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                committed = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            }
        }
        // Set again for the case where the open or the issue failed; otherwise the loop below
        // would wait for ever. The check on committed then reports the failure.
        holding = true;
        sqlite3_close_v2(other);
    });
    // This desk may start only when the lock is held. Started sooner, it could finish its own
    // issue first and there would be no race to test.
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sqlite3 *own = sqliteHandleOf(QSqlDatabase::database(db.connectionName()));
    QVERIFY(own);
    // SQLite calls this when the write meets the other desk's lock, which is the sign that lets
    // the other desk commit. It is a plain C callback and cannot capture, so the flag comes in
    // through the pointer. Returning 1 tries again; 0 ends the attempt as busy after 3000 tries.
    sqlite3_busy_handler(
        own,
        [](void *flag, int tries) {
            static_cast<std::atomic_bool *>(flag)->store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return tries < 3000 ? 1 : 0;
        },
        &waiting);
    InventoryTxRecord tx;
    tx.itemId = id;
    tx.txType = QStringLiteral("OUT_ISSUED");
    tx.quantity = 5;
    QString error;
    const bool issued = db.recordStockMovement(tx, &error);
    // Joined before the checks, so that committed has its final value.
    otherDesk.join();
    // A connection has one busy handler, and this call replaces the one above. That one points at
    // the local flag waiting, which is gone once this function returns.
    sqlite3_busy_timeout(own, 5000);
    QVERIFY(committed);
    // This desk read 5 in stock before the other's commit, and waited.
    QVERIFY(waiting);
    QVERIFY(!issued);
    // Available is 0, not the 5 that stood there before the other desk's commit, so the refusal
    // rests on the stock as read inside the write.
    QCOMPARE(error, QStringLiteral("Insufficient stock for Exercise Books: only 0 Pcs available."));
    QCOMPARE(db.inventoryItemById(id).quantityInStock, 0);
    // The one movement is the other desk's: 5 issued of 5, and nothing logged for the refused
    // issue.
    QCOMPARE(movementCount(), 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included after it because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
