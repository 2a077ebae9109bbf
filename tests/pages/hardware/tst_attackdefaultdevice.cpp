// "Set Default Device" asks, naming the device whose default it takes away as
// the list showed it. Another desk (a python3 process on the same school
// file) changes the role's default after the list was read: the Yes takes the
// default only from a device the question named, never from one the user was
// not told of.
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Every text field is derived from the uid, so "OLD" is stored as "OLD name" on endpoint "Queue
// OLD". The expected prompt texts and the table lookup rely on that " name" suffix. Returns the
// result of the save so that callers can verify it.
bool registerPrinter(const QString &uid, const QString &role, bool isDefault)
{
    PeripheralDeviceRecord d;
    d.deviceUid = uid;
    d.name = uid + QStringLiteral(" name");
    d.category = QStringLiteral("RECEIPT_PRINTER");
    d.transport = QStringLiteral("OS_SPOOLER");
    d.endpoint = QStringLiteral("Queue ") + uid;
    d.roleAssignment = role;
    d.isDefault = isDefault;
    return DatabaseManager::instance().saveHardwareDevice(d);
}

// Returns a list rather than one uid because a role can end up with two defaults, and one row
// expects exactly that. The ORDER BY makes the result comparable with a fixed list such as OLD,
// THIRD. A failed query yields an empty list, which matches no row's expectation.
QStringList defaultsOfBursarPos()
{
    QStringList uids;
    // Reads through the connection DatabaseManager has registered under its name, so the check
    // looks at stored rows and not at what the page displays.
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral("SELECT device_uid FROM hardware_devices WHERE role_assignment = 'BURSAR_POS' AND "
                          "is_default = 1 ORDER BY device_uid"));
    while (q.next())
        uids << q.value(0).toString();
    return uids;
}

} // namespace

class TestAttackDefaultDevice : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row, so no row sees the defaults left by the
    // one before.
    void init();
    void cleanup();
    void defaultIsTakenOnlyFromTheDeviceNamed_data();
    void defaultIsTakenOnlyFromTheDeviceNamed();

private:
    // Members are destroyed in reverse order, so the prompt script goes before the environment,
    // the same order cleanup uses.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
};

void TestAttackDefaultDevice::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    // The discovery manager is a shared instance, so its sources are replaced for each row: no
    // print queues, no serial ports, a USB folder inside the test environment and loopback as the
    // only LAN host. Hardware on the machine running the test then cannot enter through them.
    discovery->setPrinterQueueSource([] { return QList<PrinterQueueFacts>(); });
    discovery->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    discovery->setUsbDeviceFolder(env->path(QStringLiteral("usb")));
    discovery->forgetAnswers();
    discovery->setLanHosts({QStringLiteral("127.0.0.1")});
    prompts = std::make_unique<PromptScript>();
}

void TestAttackDefaultDevice::cleanup()
{
    HardwareDiscoveryManager::instance()->endScanAtExit();
    HardwareDiscoveryManager::instance()->setLanHosts({});
    BiometricDeviceManager::instance()->stopDemoTerminal();
    // The count is copied before the script is destroyed and compared last. QCOMPARE returns from
    // the function on failure, so an earlier check would skip the resets.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestAttackDefaultDevice::defaultIsTakenOnlyFromTheDeviceNamed_data()
{
    // The list shows OLD as the default for the Bursar's till and NEW without a role;
    // the other desk writes `meanwhile`, then NEW is made the default.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("replaces"); // what the question names ("" for nothing)
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QString>("told"); // the warning after the Yes, "" for none

    QTest::newRow("nothing changed") << QString() << "replaces \"OLD name\"" << QStringList{"NEW"}
                                     << QString();
    // The first statement clears OLD and the second promotes THIRD. The Yes was given for OLD, so
    // THIRD must keep the default and NEW must not get it.
    QTest::newRow("another desk made a third device the default")
        << "UPDATE hardware_devices SET is_default = 0 WHERE role_assignment = 'BURSAR_POS';"
           "UPDATE hardware_devices SET role_assignment = 'BURSAR_POS', is_default = 1 "
           "WHERE device_uid = 'THIRD';"
        << "replaces \"OLD name\"" << QStringList{"THIRD"}
        << "another desk made \"THIRD name\" the default device for";
    // OLD is left as it was, so the role has two defaults when Yes is pressed. Although OLD was
    // named, THIRD was not, so the whole change is refused and both remain.
    QTest::newRow("another desk added a second default beside the one named")
        << "UPDATE hardware_devices SET role_assignment = 'BURSAR_POS', is_default = 1 "
           "WHERE device_uid = 'THIRD';"
        << "replaces \"OLD name\"" << QStringList{"OLD", "THIRD"}
        << "another desk made \"THIRD name\" the default device for";
    // Nothing is taken from anyone the user was not told of: the default goes to NEW.
    QTest::newRow("another desk took the default off the device named")
        << "UPDATE hardware_devices SET is_default = 0 WHERE device_uid = 'OLD';"
        << "replaces \"OLD name\"" << QStringList{"NEW"} << QString();
    // NEW already holds the default when the Yes arrives, so there is nobody to take it from and
    // no warning is expected.
    QTest::newRow("another desk made the chosen device the default itself")
        << "UPDATE hardware_devices SET is_default = 0 WHERE role_assignment = 'BURSAR_POS';"
           "UPDATE hardware_devices SET role_assignment = 'BURSAR_POS', is_default = 1 "
           "WHERE device_uid = 'NEW';"
        << "replaces \"OLD name\"" << QStringList{"NEW"} << QString();
}

void TestAttackDefaultDevice::defaultIsTakenOnlyFromTheDeviceNamed()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, replaces);
    QFETCH(QStringList, defaults);
    QFETCH(QString, told);
    QVERIFY(registerPrinter(QStringLiteral("OLD"), QStringLiteral("BURSAR_POS"), true));
    // NEW and THIRD start under another role, which leaves OLD as the only BURSAR_POS default when
    // the page reads its list.
    QVERIFY(registerPrinter(QStringLiteral("NEW"), QStringLiteral("GENERAL_OFFICE"), false));
    QVERIFY(registerPrinter(QStringLiteral("THIRD"), QStringLiteral("GENERAL_OFFICE"), false));
    HardwareBiometricsPage page;
    auto *table = child<QTableWidget>(&page, "deviceTable");
    const int newRow = columnTexts(table, 1).indexOf(QStringLiteral("NEW name"));
    // indexOf gives -1 when the name is missing, which would otherwise select no valid row.
    QVERIFY(newRow >= 0);
    table->setCurrentCell(newRow, 2);
    auto *roles = child<QComboBox>(&page, "deviceRoleCombo");
    roles->setCurrentIndex(roles->findData(QStringLiteral("BURSAR_POS")));
    // This has to fall between building the page and the click: the page still shows OLD as the
    // default while the database already differs.
    if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(meanwhile));

    // Answers are scripted before the click because the prompts come up during it. The second
    // answer is added only for rows that expect a warning.
    prompts->press(QMessageBox::Yes);
    if (!told.isEmpty())
        prompts->accept();
    click(&page, "setDefaultRoleButton");
    const PromptRequest question = prompts->requests().constFirst();
    QCOMPARE(question.title, QStringLiteral("Set Default Device"));
    // The question must name OLD even in rows where the database has moved on, since it speaks of
    // the list as shown.
    QVERIFY2(question.text.contains(replaces), qPrintable(question.text));
    QCOMPARE(defaultsOfBursarPos(), defaults);
    if (told.isEmpty()) {
        // Exactly one prompt means the question was asked and no warning followed.
        QCOMPARE(prompts->count(), 1);
    } else {
        QCOMPARE(prompts->last().title, QStringLiteral("Role Not Assigned"));
        QVERIFY2(prompts->last().text.contains(told), qPrintable(prompts->last().text));
    }
}

QTEST_MAIN(TestAttackDefaultDevice)
#include "tst_attackdefaultdevice.moc"
