// An attack on the phone's store-item edit, read against what the phone was
// served: the served values spelt another way (a number as text, trailing
// zeros, letter case), an edit that carries no "served" or a forged one, an
// id spelt as text, with another desk (python's sqlite3, a process of its
// own) writing the item between the phone's read and its post.
#include "core/database/DatabaseManager.h"
#include "support/LanCampusClient.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The item as stored after the post: stock|cost|reorder level|supplier, and
// how many items the store holds.
QString storeItemNow(int id)
{
    return scalarOf(
        QStringLiteral("SELECT quantity_in_stock || '|' || CAST(unit_cost AS INTEGER) || '|' || "
                       "min_reorder_level || '|' || COALESCE(supplier, '') || '|' || "
                       "(SELECT COUNT(*) FROM inventory_items) FROM inventory_items WHERE id = ?"),
        {id})
        .toString();
}

// `patch` laid over the item the phone was served: each member replaces the
// item's; "served" as an object is laid over what was served, as anything
// else replaces it; "-served" takes it away; "id" given as "@text" is the
// item's id spelt as text.
QJsonObject patched(QJsonObject item, const QJsonObject &patch)
{
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.key() == QLatin1String("-served")) {
            item.remove(QStringLiteral("served"));
        } else if (it.key() == QLatin1String("served") && it.value().isObject()) {
            QJsonObject served = item.value(QStringLiteral("served")).toObject();
            const QJsonObject over = it.value().toObject();
            for (auto o = over.begin(); o != over.end(); ++o) {
                if (o.value().isUndefined() || o.value().toString() == QLatin1String("-"))
                    served.remove(o.key());
                else
                    served.insert(o.key(), o.value());
            }
            item.insert(QStringLiteral("served"), served);
        } else if (it.key() == QLatin1String("id") && it.value().toString() == QLatin1String("@text")) {
            item.insert(QStringLiteral("id"), QString::number(item.value(QStringLiteral("id")).toInt()));
        } else {
            item.insert(it.key(), it.value());
        }
    }
    return item;
}

} // namespace

class TestAttackStoreServed : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void editIsReadAgainstWhatWasServedHoweverSpelt_data();
    void editIsReadAgainstWhatWasServedHoweverSpelt();

private:
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

void TestAttackStoreServed::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
}

void TestAttackStoreServed::cleanup()
{
    m_lan = LanCampusClient();
    m_env.reset();
}

void TestAttackStoreServed::editIsReadAgainstWhatWasServedHoweverSpelt_data()
{
    QTest::addColumn<QByteArray>("desk");  // what the other desk does after the phone's read
    QTest::addColumn<QByteArray>("patch"); // the phone's post: the served item with this laid over it
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told");   // a part of the answer's message
    QTest::addColumn<QString>("stored"); // stock|cost|reorder|supplier|items after

    // The item: stock 100, cost 2,500, reorder level 15, supplier Acme.
    const QByteArray cost = "UPDATE inventory_items SET unit_cost = 2800";
    const QByteArray issue = "UPDATE inventory_items SET quantity_in_stock = quantity_in_stock - 30";
    const QByteArray none;

    // A served number sent back as text is the number as served: before,
    // it was read as the field's default and stored 0 over the cost.
    QTest::newRow("cost sent back as text")
        << none << QByteArray(R"({"unit_cost":"2500","supplier":"Unga"})") << 200 << "Saved"
        << "100|2500|15|Unga|1";
    QTest::newRow("cost sent back with trailing zeros")
        << none << QByteArray(R"({"unit_cost":"2500.00","supplier":"Unga"})") << 200 << "Saved"
        << "100|2500|15|Unga|1";
    // ... and, when the desk had raised it meanwhile, refused as a conflict.
    QTest::newRow("cost sent back as text, raised at the desk")
        << cost << QByteArray(R"({"unit_cost":"2500","supplier":"Unga"})") << 200 << "Saved"
        << "100|2800|15|Unga|1";
    QTest::newRow("stock sent back as text, issued at the desk")
        << issue << QByteArray(R"({"quantity_in_stock":" 100 ","supplier":"Unga"})") << 200 << "Saved"
        << "70|2500|15|Unga|1";
    // What was served, spelt another way by the phone, is still what was served.
    QTest::newRow("served cost spelt as text, the phone changes it")
        << none << QByteArray(R"({"unit_cost":2600,"served":{"unit_cost":"2500.0"}})") << 200 << "Saved"
        << "100|2600|15|Acme|1";
    // A number the phone changed, sent as anything but a number, is refused
    // by name: it used to be stored as the default (10, 0) with "Saved".
    QTest::newRow("reorder level changed, sent as text")
        << none << QByteArray(R"({"min_reorder_level":"25"})") << 400 << "Send min reorder level as a number"
        << "100|2500|15|Acme|1";
    QTest::newRow("cost sent as null") << none << QByteArray(R"({"unit_cost":null,"supplier":"Unga"})") << 400
                                       << "Send unit cost as a number"
                                       << "100|2500|15|Acme|1";
    QTest::newRow("cost sent as words")
        << none << QByteArray(R"({"unit_cost":"two thousand"})") << 400 << "Send unit cost as a number"
        << "100|2500|15|Acme|1";
    // Letter case is the phone's change, written.
    QTest::newRow("supplier in capitals") << none << QByteArray(R"({"supplier":"ACME"})") << 200 << "Saved"
                                          << "100|2500|15|ACME|1";
    // An edit that does not say what was served, for a field it sends, cannot
    // be told from one sent long ago: the whole item posted back without it
    // undid the desk's raise, answered "Saved".
    QTest::newRow("no served, the desk raised the cost")
        << cost << QByteArray(R"({"-served":true,"supplier":"Unga"})") << 409
        << "does not say what it was served for"
        << "100|2800|15|Acme|1";
    QTest::newRow("served as text") << cost << QByteArray(R"({"served":"yes","supplier":"Unga"})") << 409
                                    << "does not say what it was served for"
                                    << "100|2800|15|Acme|1";
    QTest::newRow("served empty") << cost << QByteArray(R"({"-served":true,"served":{},"supplier":"Unga"})")
                                  << 409 << "does not say what it was served for"
                                  << "100|2800|15|Acme|1";
    QTest::newRow("served without the cost")
        << cost << QByteArray(R"({"served":{"unit_cost":"-"},"supplier":"Unga"})") << 409
        << "does not say what it was served for: unit cost"
        << "100|2800|15|Acme|1";
    // A forged served stock equal to what stands still sets no stock.
    QTest::newRow("forged served stock")
        << issue << QByteArray(R"({"quantity_in_stock":1000,"served":{"quantity_in_stock":70}})") << 400
        << "changes only through a store movement"
        << "70|2500|15|Acme|1";
    // A forged served cost the desk never stored is a change made meanwhile.
    QTest::newRow("forged served cost")
        << none << QByteArray(R"({"unit_cost":2600,"served":{"unit_cost":2400}})") << 409
        << "unit cost (now 2500)"
        << "100|2500|15|Acme|1";
    // The id as text read as no id: the edit was saved as a second item
    // holding the stock it was served.
    QTest::newRow("id spelt as text") << issue << QByteArray(R"({"id":"@text","supplier":"Unga"})") << 400
                                      << "named by its id as a whole number"
                                      << "70|2500|15|Acme|1";
}

void TestAttackStoreServed::editIsReadAgainstWhatWasServedHoweverSpelt()
{
    QFETCH(QByteArray, desk);
    QFETCH(QByteArray, patch);
    QFETCH(int, status);
    QFETCH(QString, told);
    QFETCH(QString, stored);
    InventoryItemRecord maize;
    maize.itemName = QStringLiteral("Maize");
    maize.quantityInStock = 100;
    maize.minReorderLevel = 15;
    maize.unitCost = 2500;
    maize.supplier = QStringLiteral("Acme");
    QVERIFY(DatabaseManager::instance().saveInventoryItem(maize));
    const int id = scalarOf(QStringLiteral("SELECT id FROM inventory_items")).toInt();
    const LanCampusReply read = m_lan.get("/api/store", QStringLiteral("Storekeeper"));
    QCOMPARE(read.status, 200);
    const QJsonObject item = read.json().value(QStringLiteral("items")).toArray().first().toObject();

    if (!desk.isEmpty())
        QVERIFY(otherDeskWrites(QString::fromUtf8(desk) + QStringLiteral(" WHERE id = %1;").arg(id)));

    const QJsonObject body = patched(item, QJsonDocument::fromJson(patch).object());
    const LanCampusReply saved = m_lan.post("/api/store/item", QStringLiteral("Storekeeper"), body);
    QCOMPARE(saved.status, status);
    QVERIFY2(saved.message().contains(told), qPrintable(saved.message()));
    QCOMPARE(storeItemNow(id), stored);
}

QTEST_MAIN(TestAttackStoreServed)
#include "tst_attackstoreserved.moc"
