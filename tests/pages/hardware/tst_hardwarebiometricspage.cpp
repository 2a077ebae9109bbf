/*
 * Drives HardwareBiometricsPage the way a user would: each test seeds a fresh database, builds the
 * page, finds widgets by object name, clicks, and then compares the dialogs, the tables and the
 * stored rows. Answers to dialogs are queued in PromptScript before the click that raises them, in
 * the order the dialogs appear. Discovery and terminal handling sit in process-wide singletons, so
 * init() points them at harmless sources and cleanup() undoes what a test installed. Scans and
 * syncs finish in the background, so their results are awaited with the QTRY macros before they
 * are compared.
 */
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/CodeLabels.h"
#include "core/ui/AppTheme.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SilentTcpPeer.h"
#include "support/TerminalSyncs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A loopback address of the test's own, drawn at random from 127.0.x.y, so
// no scan or probe of a test ever leaves the machine and parallel runs do
// not meet. With a port, something listens there.
QString randomLoopbackHost()
{
    return QStringLiteral("127.0.%1.%2")
        .arg(QRandomGenerator::global()->bounded(2, 250))
        .arg(QRandomGenerator::global()->bounded(2, 250));
}

// Tries up to twenty random hosts, because the port may already be taken on the one drawn. *host
// is written only on success and the caller must check for nullptr. The terminal answers for as
// long as the returned server lives, so the caller has to hold on to it until the scan or probe is
// over.
std::unique_ptr<QTcpServer> listenOnLoopback(quint16 port, QString *host)
{
    // The port is fixed by the caller, so only a new host can get round a clash; port 0 leaves the
    // choice to the system and the caller reads it from serverPort().
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString candidate = randomLoopbackHost();
        auto server = std::make_unique<QTcpServer>();
        if (server->listen(QHostAddress(candidate), port)) {
            *host = candidate;
            return server;
        }
    }
    return nullptr;
}

// A port on the host that nothing listens on: one a listener just gave up.
quint16 closedPort(const QString &host)
{
    // Port 0 lets the system choose a free port on that host. The number is read before close(),
    // since a closed server no longer reports it, and 0 is returned when the host cannot be
    // listened on.
    QTcpServer server;
    if (!server.listen(QHostAddress(host), 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Builds a registry row in memory without saving it; saveDevice() stores it. The name is derived
// from the identifier, so device "C" appears in the table as "C name", which is how tests find its
// row. The defaults describe a spooler queue with no role that is not a default device.
PeripheralDeviceRecord device(const QString &uid, const QString &category, const QString &role = QString(),
    bool isDefault = false, const QString &transport = QStringLiteral("OS_SPOOLER"),
    const QString &endpoint = QStringLiteral("Test Queue"))
{
    PeripheralDeviceRecord d;
    d.deviceUid = uid;
    d.name = uid + QStringLiteral(" name");
    d.category = category;
    d.transport = transport;
    d.endpoint = endpoint;
    d.roleAssignment = role;
    d.isDefault = isDefault;
    return d;
}

// Writes through the same store the page reads. A page built afterwards finds a registry that is
// not empty and so does not start a scan of its own, which several tests rely on.
bool saveDevice(const PeripheralDeviceRecord &d)
{
    return DatabaseManager::instance().saveHardwareDevice(d);
}

// Builds a learner's enrolment in which the name and the template reference follow the code:
// "ADM-001" gives "Person ADM-001" and "FP-ADM-001". Callers that need a member of staff overwrite
// personType and personName before saving.
TerminalEnrollmentRecord enrollment(const QString &code, const QString &pin, int personId = 1)
{
    TerminalEnrollmentRecord e;
    e.personType = QStringLiteral("STUDENT");
    e.personId = personId;
    e.personCode = code;
    e.personName = QStringLiteral("Person ") + code;
    e.deviceUserId = pin;
    e.cardUid = QStringLiteral("");
    // Finger 6 is the one the enrolment table labels "Finger #6 (Right Index)".
    e.fingerIndex = 6;
    e.templateHash = QStringLiteral("FP-") + code;
    return e;
}

// Builds a matched punch in which just the PIN, the person id and the action vary. The timestamp
// is the same in each record, so a list of these in newest-first order can only follow the order
// in which they were added.
BiometricPunchLogRecord punch(const QString &pin, int personId, const QString &action)
{
    BiometricPunchLogRecord p;
    p.deviceName = QStringLiteral("Main Gate Terminal");
    p.deviceEndpoint = QStringLiteral("127.0.0.1:4370");
    p.deviceUserId = pin;
    p.verifyMode = QStringLiteral("FINGERPRINT");
    p.punchTimestamp = QStringLiteral("2026-03-14 07:30:00");
    p.mappedPersonType = QStringLiteral("STUDENT");
    p.mappedPersonId = personId;
    p.mappedCode = QStringLiteral("ADM-001");
    p.mappedName = QStringLiteral("Amina Njeri");
    p.matchStrategy = QStringLiteral("EXACT_ENROLLMENT");
    p.confidencePct = 100;
    p.attendanceAction = action;
    p.notes = QStringLiteral("note");
    return p;
}

// Returns the id of the stored payment, or 0 when the store refuses it, so callers check for a
// value above 0. The id is read from the record after the call, which means recordFeeTransaction()
// fills it in.
int recordPayment(int studentId, double amount)
{
    FeeTransactionRecord tx;
    tx.studentId = studentId;
    tx.txType = QStringLiteral("PAYMENT");
    tx.amount = amount;
    tx.votehead = QStringLiteral("Tuition");
    tx.paymentMethod = QStringLiteral("M-Pesa");
    // Each payment its own reference: one reference is one payment.
    static int payments = 0;
    // The counter is static and runs on through the tests of one process: QWE1, QWE2 and so on.
    // The numbers therefore depend on which tests ran before, and no test should expect a
    // particular one.
    tx.referenceCode = QStringLiteral("QWE%1").arg(++payments);
    tx.term = QStringLiteral("Term 1");
    tx.academicYear = QStringLiteral("2026");
    if (!DatabaseManager::instance().recordFeeTransaction(tx))
        return 0;
    return tx.id;
}

// Answers the registration dialog with the given fields and clicks Save.
std::function<void(const PromptRequest &)> registerDevice(
    const QString &label, const QString &transport, const QString &endpoint, const QString &role)
{
    // The arguments are captured by value because the function runs later, when the page opens the
    // dialog. A failed check in here returns from this function only, before Save is clicked, and
    // not from the test that queued it.
    return [=](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Register LAN, Serial, or Bluetooth Peripheral"));
        child<QLineEdit>(dialog, "deviceLabelEdit")->setText(label);
        auto *transports = child<QComboBox>(dialog, "transportCombo");
        // findData() gives -1 for a transport the combo does not offer and setCurrentIndex(-1)
        // clears the choice, so the check below stops a misspelt code before anything is saved
        // under the wrong transport.
        transports->setCurrentIndex(transports->findData(transport));
        QVERIFY(transports->currentIndex() >= 0);
        child<QLineEdit>(dialog, "deviceEndpointEdit")->setText(endpoint);
        auto *roles = child<QComboBox>(dialog, "registrationRoleCombo");
        roles->setCurrentIndex(roles->findData(role));
        child<QPushButton>(dialog, "saveDeviceButton")->click();
    };
}

// Reads one column of one registry row as text, so integers come back as "0" or "1". A column name
// cannot be bound as an SQL parameter and is placed in the statement itself, so pass only literals
// here; the identifier is bound.
QString storedDevice(const QString &uid, const char *column)
{
    return scalarOf(
        QStringLiteral("SELECT %1 FROM hardware_devices WHERE device_uid = ?").arg(QLatin1String(column)),
        {uid})
        .toString();
}

// Counts the stored log itself, so a test can tell a punch that was not written from one that the
// page merely does not show.
int punchRows()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, whose rows it runs one by one. init() and cleanup() wrap each of those runs, so rows
// of one test share no database and no queued answers. A new test has to be a private slot or it
// will not run.
class TestHardwareBiometricsPage : public QObject
{
    Q_OBJECT

private slots:
    // Neither of these two is run as a test; Qt Test recognises them by name.
    void init();
    void cleanup();

    void widgetsTabsAndTabOpeners();
    void quickPickLists_data();
    void quickPickLists();
    void terminalFieldsKeepWhatIsTyped();
    void emptyRegistryIsScannedWithoutLeavingTheTestsHosts();
    void printersListedAfterTheScanShowInTheDeviceList();
    void summaryCountsEachDeviceInOneGroup();
    void punchLogShowsMatchesAndColoursActions();
    void splitterFollowsThePageWidth();
    void portalCardShowsAndOpensTheAddress();

    void autoDetectCountsWhatAnswered();
    void scanInTheBackground_data();
    void scanInTheBackground();
    void manualProbeEndpoint_data();
    void manualProbeEndpoint();
    void registeringADevice_data();
    void registeringADevice();
    void registrationValidationAndCancel();
    void reRegistrationIsRefusedNamingTheDevice();
    void registrationRefusedByTheStoreIsNotAnnounced();
    void defaultRoleMovesToTheSelectedDevice();
    void testReceiptNeedsALearnerAndAPayment();
    void testReceiptGoesToThePrivateFolderForThePayer();
    void testReceiptFailuresAreNotReportedAsPrinted();
    void testReceiptOfAnUnpluggedPrinterIsNotPrinted_data();
    void testReceiptOfAnUnpluggedPrinterIsNotPrinted();
    void barcodeTestLooksUpAndLogsTheScan();
    void syncStoresUsablePortAndReportsFailure_data();
    void syncStoresUsablePortAndReportsFailure();
    void syncShowsEveryPunchWhenItReturns();
    void terminalHeldForItsClockIsReadMovedOnTheUsersWord_data();
    void terminalHeldForItsClockIsReadMovedOnTheUsersWord();
    void syncKeepsTheAddressAnotherDeskSet_data();
    void syncKeepsTheAddressAnotherDeskSet();
    void punchFromElsewhereShowsAtOnce();
    void manualCheckInUsesTodayAndTheFieldsAsTheyStand();
    void codesTypedOrPickedStandAfterAReload_data();
    void codesTypedOrPickedStandAfterAReload();
    void enrolWithDefaultsAndRefuseAnotherPersonsPin();
    void derivedPinOfAnotherPersonIsRefused();
    void checkInWhoseWritesFailIsNotReportedAsRecorded();
    void enrolFailureKeepsTheFields();
    void enrolWithoutLearnersDoesNothing();
    void enrolNeedsALearnerPicked_data();
    void enrolNeedsALearnerPicked();
    void emptyTablesSayHowRowsCome();

private:
    // Holds the database and the temporary paths of the current run. It has to exist before the
    // page is built and outlive it; the pages are locals of the tests, so they are gone before
    // cleanup() resets it.
    std::unique_ptr<TestEnvironment> env;
    // The queue of dialog answers for the current run. Queue an answer before the click that needs
    // it, since the dialog is answered while the click is still being handled.
    std::unique_ptr<PromptScript> prompts;
    // The TMPDIR the process started with, kept as bytes so that it can be put back unchanged
    // whatever its encoding.
    QByteArray savedTmpDir;
};

// Order matters here: the environment comes first because the paths below are made from it, and
// the old TMPDIR is read before it is replaced. The discovery manager is a singleton and would
// otherwise bring sources, hosts and answers from the previous test into this one.
void TestHardwareBiometricsPage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // Generated files (the test receipt) go to the test's own temporary folder.
    savedTmpDir = qgetenv("TMPDIR");
    // The folder is made before TMPDIR names it, since Qt takes the temporary path from that
    // variable on Unix and does not create the folder itself.
    QDir().mkpath(env->path(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(env->path(QStringLiteral("tmp"))));
    // A value set in the developer's shell must not reach the tests and change what they find.
    qunsetenv("ORVANTA_DEMO_HARDWARE");
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    // Empty lists stand for a machine without printers or serial ports, so the results do not
    // depend on what is attached to the computer that runs the tests.
    discovery->setPrinterQueueSource([] { return QList<PrinterQueueFacts>(); });
    discovery->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    // The USB folder is a path inside the test's environment, so devices plugged into the real
    // machine are not listed.
    discovery->setUsbDeviceFolder(env->path(QStringLiteral("usb")));
    discovery->forgetAnswers();
    // Every scan of the page stays on a loopback host nobody listens on.
    discovery->setLanHosts({randomLoopbackHost()});
    // This manager is shared by the whole process too. Several tests punch the same code at the
    // same fixed time, and what it remembers of one test would meet the punches of the next.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    prompts = std::make_unique<PromptScript>();
}

// Runs after each test or data row, also when a check in it failed. Running work is ended first,
// then what it depends on is taken away, and the environment goes last.
void TestHardwareBiometricsPage::cleanup()
{
    // A scan belongs to the singleton and not to the page, so it can still be running after the
    // page is gone. It has to end before the database it stores into is released.
    HardwareDiscoveryManager::instance()->endScanAtExit();
    // scanInTheBackground() installs a map that refers to a local of that test, so it must be gone
    // before another scan can start.
    HardwareDiscoveryManager::instance()->setProbeAddressMap({});
    BiometricDeviceManager::instance()->stopDemoTerminal();
    HardwareDiscoveryManager::instance()->setLanHosts({});
    // Read before the script is destroyed, but compared only at the very end: a failing QCOMPARE
    // returns at once and would leave the environment and TMPDIR set for the tests that follow.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    // qgetenv() gives an empty array for a variable that is not set, so an empty value is put back
    // by unsetting it.
    if (savedTmpDir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmpDir);
    QCOMPARE(unexpected, 0);
}

// Pins the texts, order and codes that other parts rely on. The tab openers are called in an order
// that ends on a different tab each time, so an opener that did nothing would be noticed.
void TestHardwareBiometricsPage::widgetsTabsAndTabOpeners()
{
    HardwareBiometricsPage page;
    auto *tabs = child<QTabWidget>(&page, "tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Printers and Barcode Scanners"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Biometric Gates and Attendance"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Biometric Enrollment and Device Pairing"));
    page.showEnrollmentTab();
    QCOMPARE(tabs->currentIndex(), 2);
    page.showAttendanceTab();
    QCOMPARE(tabs->currentIndex(), 1);
    page.showPrintersTab();
    QCOMPARE(tabs->currentIndex(), 0);

    // The pickers show labels and carry the stored codes.
    auto *roles = child<QComboBox>(&page, "deviceRoleCombo");
    QCOMPARE(comboTexts(roles),
        QStringList({"Bursar's counter", "Attendance gate", "ID card press", "General office"}));
    // The label is for the user and the item data for the store: the second role reads "Attendance
    // gate" but is saved as ATTENDANCE_GATE. Translating or rewording a label must leave the data
    // alone.
    QCOMPARE(roles->itemData(1).toString(), QStringLiteral("ATTENDANCE_GATE"));
    QCOMPARE(child<QComboBox>(&page, "deviceRoleCombo")->currentIndex(), 0);
    QCOMPARE(comboTexts(child<QComboBox>(&page, "verifyModeCombo")),
        QStringList({"Fingerprint", "RFID card", "Face", "QR / barcode"}));
    QCOMPARE(child<QComboBox>(&page, "verifyModeCombo")->itemData(1).toString(), QStringLiteral("RFID_CARD"));
    // This starting time is used by manualCheckInUsesTodayAndTheFieldsAsTheyStand(), which expects
    // a punch at 07:48 without touching the field.
    QCOMPARE(child<QTimeEdit>(&page, "checkInTimeEdit")->time(), QTime(7, 48));
    QCOMPARE(child<QTimeEdit>(&page, "checkInTimeEdit")->displayFormat(), QStringLiteral("HH:mm"));

    auto *devices = child<QTableWidget>(&page, "deviceTable");
    QCOMPARE(devices->columnCount(), 8);
    QCOMPARE(devices->horizontalHeaderItem(4)->text(), QStringLiteral("VID:PID / Protocol"));
    QCOMPARE(child<QTableWidget>(&page, "punchLogTable")->horizontalHeaderItem(7)->text(),
        QStringLiteral("Reconciliation Notes"));
    QCOMPARE(child<QTableWidget>(&page, "enrollmentTable")->horizontalHeaderItem(5)->text(),
        QStringLiteral("Template Reference"));
    // Goes through the tables found on the page, so one added later is covered too and has to be
    // read-only as well.
    for (QTableWidget *table : page.findChildren<QTableWidget *>())
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Each row gives the number of learners, the PINs of the enrolments in order, and the codes the
// check-in box should offer: learners' admission numbers first, then PINs, with at most five taken
// from either source.
void TestHardwareBiometricsPage::quickPickLists_data()
{
    QTest::addColumn<int>("learners");
    QTest::addColumn<QStringList>("pins"); // enrolments by person code, "" for none
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("no learner, no enrolment") << 0 << QStringList() << QStringList();
    QTest::newRow("no learner, enrolment pins only")
        << 0 << QStringList({"2001", "2002"}) << QStringList({"2001", "2002"});
    QTest::newRow("seven learners: the first five")
        << 7 << QStringList() << QStringList({"ADM-001", "ADM-002", "ADM-003", "ADM-004", "ADM-005"});
    // Six enrolments are stored and the first five are taken: the empty PIN and 3002 to 3005. The
    // empty one is then left out, so four codes remain and 3006 does not move up to fill the
    // place.
    QTest::newRow("an empty PIN uses up one of the five enrolments")
        << 0 << QStringList({"", "3002", "3003", "3004", "3005", "3006"})
        << QStringList({"3002", "3003", "3004", "3005"});
    // The two sources are joined without removing doubles: ADM-001 and ADM-002 come from the
    // learners, and the PIN ADM-001 follows them again.
    QTest::newRow("an admission number used as PIN is listed twice")
        << 2 << QStringList({"ADM-001"}) << QStringList({"ADM-001", "ADM-002", "ADM-001"});
}

// Fills the database straight from the data row, then checks the three pick lists twice: once as
// each tab is first shown and once after refreshAll(), when a list that was added to instead of
// rebuilt would have doubled.
void TestHardwareBiometricsPage::quickPickLists()
{
    QFETCH(int, learners);
    QFETCH(QStringList, pins);
    QFETCH(QStringList, codes);
    // Inserted out of order: the lists follow the admission number.
    for (int n = learners; n >= 1; --n)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(n, 3, 10, QLatin1Char('0')),
            QStringLiteral("Learner %1").arg(n), QStringLiteral("Grade 5")));
    // Enrolments are inserted with plain SQL, which allows rows such as an empty PIN to be set up
    // without passing the checks of the enrolment form. The person codes P-0, P-1 and so on keep
    // the order of the list.
    for (int i = 0; i < pins.size(); ++i) {
        QVERIFY(
            execSql(QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, "
                                   "person_name, device_user_id, card_uid, finger_index, template_hash, "
                                   "enrolled_at) VALUES ('STUDENT', ?, ?, 'Someone', ?, '', 6, 'FP', "
                                   "'2026-03-01T08:00:00')"),
                {i + 1, QStringLiteral("P-%1").arg(i), pins.at(i)}));
    }

    // Each list is filled as its tab is shown.
    HardwareBiometricsPage page;
    QStringList barcodes;
    // Builds the expected barcode values from the learners alone, five at most. For the first
    // learner this gives "ORVANTA|ADM-001|Learner 1|Grade 5"; enrolment PINs do not appear in this
    // box.
    for (int n = 1; n <= qMin(learners, 5); ++n)
        barcodes
            << QStringLiteral("ORVANTA|ADM-%1|Learner %2|Grade 5").arg(n, 3, 10, QLatin1Char('0')).arg(n);
    QCOMPARE(comboTexts(child<QComboBox>(&page, "barcodeValueCombo")), barcodes);
    page.showAttendanceTab();
    QCOMPARE(comboTexts(child<QComboBox>(&page, "checkInCodeCombo")), codes);
    page.showEnrollmentTab();
    auto *learnerCombo = child<QComboBox>(&page, "enrollLearnerCombo");
    // Unlike the two quick-pick boxes, the enrolment box lists the learners without the limit of
    // five: seven learners give seven entries.
    QCOMPARE(learnerCombo->count(), learners);
    if (learners > 0) {
        QCOMPARE(learnerCombo->itemText(0), QStringLiteral("ADM-001 \u2014 Learner 1 (Grade 5)"));
        // Learners were inserted from the highest number down, so ADM-001 has the highest id.
        // Comparing the item data with the id in the table shows that sorting the labels did not
        // part them from their learners.
        QCOMPARE(learnerCombo->itemData(0).toInt(),
            scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = 'ADM-001'")).toInt());
    }

    // A refresh rebuilds the lists rather than adding to them.
    page.refreshAll();
    QCOMPARE(learnerCombo->count(), learners);
    page.showAttendanceTab();
    QCOMPARE(comboTexts(child<QComboBox>(&page, "checkInCodeCombo")), codes);
    page.showPrintersTab();
    QCOMPARE(comboTexts(child<QComboBox>(&page, "barcodeValueCombo")), barcodes);
}

// Follows the two address fields through three states: nothing stored, stored values loaded by a
// refresh, and typed values that a refresh must leave alone.
void TestHardwareBiometricsPage::terminalFieldsKeepWhatIsTyped()
{
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    auto *host = child<QLineEdit>(&page, "terminalHostEdit");
    auto *port = child<QLineEdit>(&page, "terminalPortEdit");
    // With nothing stored the host is empty, while the port already shows the terminal default
    // 4370.
    QCOMPARE(host->text(), QString());
    QCOMPARE(port->text(), QStringLiteral("4370"));

    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_host"), QStringLiteral(" 10.1.2.3 ")));
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_port"), QStringLiteral("4371")));
    // Neither field has been touched yet, so the refresh may replace both. The stored host carries
    // spaces around it and is shown without them.
    page.refreshAll();
    QCOMPARE(host->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(port->text(), QStringLiteral("4371"));

    // A punch reloads the tab while the address is typed: a port being
    // typed was replaced by the stored one, also one stored meanwhile.
    host->setText(QStringLiteral("gate-terminal.local"));
    port->setText(QStringLiteral("5000"));
    // Once typed, 5000 must win over both the 4371 that was loaded and the 4372 stored since.
    // Comparing the field with the stored value alone would not tell typing apart from a change
    // made elsewhere.
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_port"), QStringLiteral("4372")));
    page.refreshAll();
    QCOMPARE(host->text(), QStringLiteral("gate-terminal.local"));
    QCOMPARE(port->text(), QStringLiteral("5000"));
}

// A page that opens on an empty registry starts a scan by itself. The host list holds only the
// test's own listener, which is how the scan stays on this machine and still finds something.
void TestHardwareBiometricsPage::emptyRegistryIsScannedWithoutLeavingTheTestsHosts()
{
    QString terminalHost;
    // The listener has to be on the terminal port, because the scan recognises a terminal by an
    // answer there.
    auto terminal = listenOnLoopback(4370, &terminalHost);
    QVERIFY(terminal);
    HardwareDiscoveryManager::instance()->setLanHosts({terminalHost});
    QCOMPARE(DatabaseManager::instance().hardwareDevices(QString()).size(), 0);

    HardwareBiometricsPage page;
    auto *table = child<QTableWidget>(&page, "deviceTable");
    // The network is scanned in the background; the list is read again
    // when the scan has stored what it found.
    QVERIFY(HardwareDiscoveryManager::instance()->runningScan());
    QTRY_VERIFY_WITH_TIMEOUT(!HardwareDiscoveryManager::instance()->runningScan(), 10000);
    // The end of the scan and the reload of the table are separate steps, so the row is waited for
    // even after runningScan() has gone null.
    QTRY_VERIFY(columnTexts(table, 3).join(QLatin1Char(' ')).contains(terminalHost));
    const QStringList categories = columnTexts(table, 0);
    QVERIFY2(
        categories.contains(QStringLiteral("ZKTeco attendance terminal")), qPrintable(categories.join(',')));
    QVERIFY(columnTexts(table, 3).join(QLatin1Char(' ')).contains(terminalHost));
    // The table has to show the registry as stored, including rows other than the terminal that
    // the scan added.
    QCOMPARE(table->rowCount(), DatabaseManager::instance().hardwareDevices(QString()).size());
    // Each row carries the identifier the role assignment reads.
    for (int row = 0; row < table->rowCount(); ++row)
        QVERIFY(!table->item(row, 0)->data(Qt::UserRole).toString().isEmpty());
}

// The printing system answers after the scan that asked for its queues:
// the device list on screen shows them when they come.
void TestHardwareBiometricsPage::printersListedAfterTheScanShowInTheDeviceList()
{
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    int asked = 0;
    // init() installed a source that answers at once. It is cleared so that the page has to use
    // the request, whose answer comes later through takePrinterQueues().
    discovery->setPrinterQueueSource({});
    // The function refers to the local counter, so it must not stay installed after this test; the
    // last line of the test removes it.
    discovery->setPrinterQueueRequest([&asked] { ++asked; });
    HardwareBiometricsPage page;
    // Building the page asks exactly once. The answer is still outstanding at this point, which is
    // why the printer is not in the table yet.
    QCOMPARE(asked, 1);
    auto *table = child<QTableWidget>(&page, "deviceTable");
    QVERIFY(!columnTexts(table, 1).contains(QStringLiteral("Office (HP LaserJet)")));

    PrinterQueueFacts office;
    office.printerName = QStringLiteral("Office");
    office.makeAndModel = QStringLiteral("HP LaserJet");
    // Delivers the answer as the printing system would. The name shown is put together from the
    // queue name and, in brackets, the make and model.
    discovery->takePrinterQueues({office});
    QTRY_VERIFY(columnTexts(table, 1).contains(QStringLiteral("Office (HP LaserJet)")));
    discovery->setPrinterQueueRequest({});
}

// Two pages are built: one over a registry that cannot be read and one over nine devices chosen so
// that each summary group gets at least one. The blocks keep the first page from living on beside
// the second.
void TestHardwareBiometricsPage::summaryCountsEachDeviceInOneGroup()
{
    {
        // A registry the database cannot read shows the text for no device.
        QVERIFY(execSql(QStringLiteral("ALTER TABLE hardware_devices RENAME TO hardware_devices_gone")));
        HardwareBiometricsPage page;
        QCOMPARE(child<QLabel>(&page, "deviceSummaryLabel")->text(),
            QStringLiteral("No external printers, barcode scanners, or attendance terminals detected yet. "
                           "Click \"Auto-Detect Peripherals\" after connecting a device."));
        QCOMPARE(child<QTableWidget>(&page, "deviceTable")->rowCount(), 0);
        // The table gets its name back before the devices are saved, since saveDevice() needs it.
        QVERIFY(execSql(QStringLiteral("ALTER TABLE hardware_devices_gone RENAME TO hardware_devices")));
    }

    QVERIFY(saveDevice(device("A", "REPORT_PRINTER")));
    QVERIFY(saveDevice(device("B", "CARD_PRINTER")));
    QVERIFY(saveDevice(device("C", "RECEIPT_PRINTER", "BURSAR_POS", true)));
    QVERIFY(saveDevice(device("D", "BARCODE_SCANNER")));
    QVERIFY(saveDevice(device("E", "CAMERA_SCANNER")));
    QVERIFY(saveDevice(device("F", "FINGERPRINT_SCANNER")));
    QVERIFY(saveDevice(device("G", "ZKTECO_TERMINAL")));
    QVERIFY(saveDevice(device("H", "SERIAL_BRIDGE")));
    // A category the page does not know must still be counted somewhere. It lands in the last
    // group, Serial/BT, so that the groups 2 + 1 + 2 + 2 + 2 add up to the total of 9.
    QVERIFY(saveDevice(device("I", "printer_lowercase")));
    HardwareBiometricsPage page;
    QCOMPARE(child<QLabel>(&page, "deviceSummaryLabel")->text(),
        AppTheme::iconGlyph(0xF058)
            + QStringLiteral(
                "  Registered Devices: 9 Total  \u2022  2 Printers  \u2022  1 POS Receipt  \u2022  "
                "2 Scanners/Cams  \u2022  2 Biometrics  \u2022  2 Serial/BT  \u2022  0 Connected"));
    auto *table = child<QTableWidget>(&page, "deviceTable");
    // Default devices first.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("C name"));
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("\u2605 Default"));
    QCOMPARE(table->item(1, 6)->text(), QStringLiteral("No"));
    // Stored codes read as their labels.
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Bursar's counter"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Receipt printer"));
    // Rows of the registry that no scan or probe reached since start-up are
    // registered, not connected; the receipt printer, which would only spool
    // to a PDF, is not set up, as the finance page says of it.
    QStringList presence(9, QStringLiteral("Registered"));
    presence[0] = QStringLiteral("Not set up (receipts saved as PDF)");
    QCOMPARE(columnTexts(table, 7), presence);
}

// The five actions are added in order and the unmatched punch last. Newest first turns that round:
// the unmatched punch is row 0, corrected_lower row 1, DUPLICATE_IGNORED row 2, MARKED_LATE row 3,
// MARKED_PRESENT row 4 and the correction row 5.
void TestHardwareBiometricsPage::punchLogShowsMatchesAndColoursActions()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QStringList actions = {"CORRECTED_ABSENT_TO_PRESENT", "MARKED_PRESENT", "MARKED_LATE",
        "DUPLICATE_IGNORED", "corrected_lower"};
    for (const QString &action : actions)
        QVERIFY(db.addBiometricPunchLog(punch(QStringLiteral("1001"), 4, action)));
    // Person id 0 stands for nobody. The PIN holds markup so that the cell can be checked to show
    // it letter for letter, neither rendered nor escaped.
    BiometricPunchLogRecord unmapped
        = punch(QStringLiteral("<b>9999</b>"), 0, QStringLiteral("UNMAPPED_PENDING"));
    unmapped.matchStrategy = QStringLiteral("UNMAPPED");
    unmapped.confidencePct = 0;
    QVERIFY(db.addBiometricPunchLog(unmapped));

    HardwareBiometricsPage page;
    page.showAttendanceTab();
    auto *table = child<QTableWidget>(&page, "punchLogTable");
    QCOMPARE(table->rowCount(), 6);
    // Newest first.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("<b>9999</b>"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Unmapped"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Not matched (0%)"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("Amina Njeri (ADM-001)"));
    QCOMPARE(table->item(1, 5)->text(), QStringLiteral("Enrolled number (100%)"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Main Gate Terminal"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("14 Mar 2026, 07:30"));

    // These read the table again on each call and are used only while it holds these six rows;
    // column 6 is the action.
    const auto background = [&](int row) { return table->item(row, 6)->background(); };
    const auto foreground = [&](int row) { return table->item(row, 6)->foreground(); };
    QCOMPARE(background(5).color(), QColor("#dcfce7"));
    QCOMPARE(foreground(5).color(), QColor("#166534"));
    QCOMPARE(background(4).color(), QColor("#dbeafe"));
    QCOMPARE(foreground(4).color(), QColor("#1e40af"));
    QCOMPARE(background(3).color(), QColor("#fef3c7"));
    QCOMPARE(foreground(3).color(), QColor("#92400e"));
    // NoBrush means that the page set no colour, so the cell keeps the look of the table.
    // Comparing colours would not show this, because an unset brush has a colour value as well.
    QCOMPARE(background(2).style(), Qt::NoBrush);
    QCOMPARE(background(1).style(), Qt::NoBrush); // the prefix is case-sensitive
    QCOMPARE(background(0).style(), Qt::NoBrush);

    // At most the 100 newest punches.
    for (int i = 0; i < 100; ++i)
        QVERIFY(
            db.addBiometricPunchLog(punch(QString::number(5000 + i), 4, QStringLiteral("MARKED_PRESENT"))));
    page.refreshPunchLog();
    QCOMPARE(table->rowCount(), 100);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("5099"));
}

// The enrolment tab puts its two halves side by side from 860 pixels of page width and one above
// the other below that. The page has to be shown, because layouts and resize events do not reach a
// hidden page in the same way.
void TestHardwareBiometricsPage::splitterFollowsThePageWidth()
{
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *splitter = child<QSplitter>(&page, "enrollmentSplitter");
    QCOMPARE(splitter->orientation(), Qt::Horizontal);

    // 859 and 860 are the two sides of the limit. Events are processed after each resize so that
    // the page has dealt with the new width before the orientation is read.
    page.resize(859, 800);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    page.resize(860, 800);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Horizontal);

    // Sizes the user dragged stay while the orientation does.
    page.resize(900, 800);
    QCoreApplication::processEvents();
    // The panes are compared by which is wider, not by exact numbers, because the splitter shares
    // out the extra width when the page grows from 900 to 1000. An even split set again on each
    // resize would fail here.
    splitter->setSizes({250, 500});
    page.resize(1000, 800);
    QCoreApplication::processEvents();
    const QList<int> sizes = splitter->sizes();
    QVERIFY2(sizes.value(0) < sizes.value(1),
        qPrintable(QStringLiteral("%1 %2").arg(sizes.value(0)).arg(sizes.value(1))));
}

// The address comes from the server object in both places, so the label and the link that is
// opened cannot differ. The prompt script receives the request to open it, so no browser starts
// during the test.
void TestHardwareBiometricsPage::portalCardShowsAndOpensTheAddress()
{
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    const QString url = SchoolLanServer::instance()->portalUrl();
    QCOMPARE(child<QLabel>(&page, "portalUrlLabel")->text(), url);
    // Plain text keeps the label from reading anything in the address as markup.
    QCOMPARE(child<QLabel>(&page, "portalUrlLabel")->textFormat(), Qt::PlainText);
    const QPixmap qr = child<QLabel>(&page, "portalQrLabel")->pixmap();
    QCOMPARE(qr.size(), QSize(190, 190));

    prompts->accept();
    click(&page, "openPortalButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::OpenUrl);
    QCOMPARE(prompts->last().url, QUrl(url));
}

// Separates being registered from being connected: the box and the summary must count only what
// answered, however many rows the registry holds. The test scans twice, once with a listening
// terminal and once without.
void TestHardwareBiometricsPage::autoDetectCountsWhatAnswered()
{
    // One stored device keeps the page from scanning when it opens, so the only scans are the two
    // asked for by the button.
    QVERIFY(saveDevice(device("MANUAL:KEEP", "RECEIPT_PRINTER")));
    HardwareBiometricsPage page;
    const int before = child<QTableWidget>(&page, "deviceTable")->rowCount();
    QCOMPARE(before, 1);

    QString terminalHost;
    auto terminal = listenOnLoopback(4370, &terminalHost);
    QVERIFY(terminal);
    HardwareDiscoveryManager::instance()->setLanHosts({terminalHost});
    prompts->accept();
    click(&page, "autoDetectButton");
    // The box comes when the background scan ends, so it is waited for; its answer was queued
    // before the click.
    QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 1, 10000);
    // The whole registry is listed (the stand-ins, the row registered by
    // hand), but only the terminal answered: the box and the list agree.
    const int registry = DatabaseManager::instance().hardwareDevices(QString()).size();
    // Before is 1, so at least three rows are needed: the one saved by hand, the terminal, and at
    // least one more that the scan registers without an answer.
    QVERIFY(registry > before + 1);
    QCOMPARE(child<QTableWidget>(&page, "deviceTable")->rowCount(), registry);
    QCOMPARE(prompts->last().title, QStringLiteral("Device Scan Complete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Detected and updated 1 connected device(s)."));
    QVERIFY2(child<QLabel>(&page, "deviceSummaryLabel")->text().endsWith(QLatin1String("1 Connected")),
        qPrintable(child<QLabel>(&page, "deviceSummaryLabel")->text()));

    // Nothing answers: nothing is reported connected, whatever is registered.
    terminal.reset();
    HardwareDiscoveryManager::instance()->forgetAnswers();
    prompts->accept();
    click(&page, "autoDetectButton");
    QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 2, 10000);
    QCOMPARE(prompts->last().text,
        QStringLiteral("No connected printers, barcode scanners, or attendance terminals were detected."));
    QVERIFY(child<QLabel>(&page, "deviceSummaryLabel")->text().endsWith(QLatin1String("0 Connected")));
}

// The scan runs in the background with its progress and a Stop on the page;
// the hosts after the terminal's do not answer, so it lasts a few batches.
void TestHardwareBiometricsPage::scanInTheBackground_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("stopped from the page") << "stop";
    QTest::newRow("page closed mid-scan: the scan still stores its finds") << "close";
    QTest::newRow("page closed and opened again mid-scan: the new one follows it to its end") << "reopen";
    QTest::newRow("Stop, then Auto-Detect at once: a new whole scan") << "stop and scan";
}

// Starts a scan long enough to act on while it runs, then follows one of four courses named by the
// data row. Whichever course is taken, the terminal has to be in the registry at the end, which is
// checked after the branches.
void TestHardwareBiometricsPage::scanInTheBackground()
{
    QFETCH(QString, meanwhile);
    SilentTcpPeer silent;
    // The scan lasts only if the other hosts leave it waiting. Where the system accepts those
    // connections anyway, it would be over too soon and the test would prove nothing, so it is
    // skipped.
    if (!silent.open())
        QSKIP("the system accepts connections beyond the listen backlog");
    QString terminalHost;
    auto terminal = listenOnLoopback(4370, &terminalHost);
    QVERIFY(terminal);
    QStringList hosts{terminalHost};
    for (int i = 2; i < 120; ++i)
        hosts.append(QStringLiteral("127.0.215.%1").arg(i));
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setLanHosts(hosts);
    // Sends each probe of the other hosts to the silent peer, whatever port was meant, while
    // probes of the terminal go out unchanged. The function refers to the local peer, so the scan
    // must not outlast this test with the map in place.
    discovery->setProbeAddressMap([terminalHost, &silent](const TcpEndpoint &endpoint) {
        return endpoint.host == terminalHost ? endpoint : TcpEndpoint{silent.host(), silent.port()};
    });
    QVERIFY(saveDevice(device("MANUAL:KEEP", "RECEIPT_PRINTER")));
    // The identifier a scan gives a terminal is made of its host and port, so it can be worked out
    // here before the scan has run.
    const QString terminalUid = QStringLiteral("ZKTECO:%1:4370").arg(terminalHost);

    auto page = std::make_unique<HardwareBiometricsPage>();
    page->show();
    auto *bar = child<QProgressBar>(page.get(), "scanProgressBar");
    auto *stop = child<QPushButton>(page.get(), "stopScanButton");
    // No scan has begun, because the registry already holds a device. isHidden() asks about the
    // widget's own flag, while isVisible() further down also needs the page to be shown.
    QVERIFY(bar->isHidden() && stop->isHidden());
    click(page.get(), "autoDetectButton");
    // Back at once, the scan under way: its progress and Stop show, and a
    // second scan cannot be asked for meanwhile.
    LanScanJob *scan = discovery->runningScan();
    QVERIFY(scan);
    QVERIFY(bar->isVisible() && stop->isVisible() && stop->isEnabled());
    QVERIFY(!child<QPushButton>(page.get(), "autoDetectButton")->isEnabled());
    // Each host counts for four steps, so 119 hosts give a maximum of 476.
    QCOMPARE(bar->maximum(), int(hosts.size()) * 4);
    // Waits for the first progress, so that the courses below start from a scan that is really
    // under way.
    QTRY_VERIFY(bar->value() >= 1);

    if (meanwhile == QLatin1String("stop")) {
        prompts->accept();
        click(page.get(), "stopScanButton");
        // Stop is disabled at once, although the scan ends only later; a second click meanwhile
        // has nothing to act on.
        QVERIFY(!stop->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 1, 5000);
        QCOMPARE(prompts->last().title, QStringLiteral("Device Scan Stopped"));
        QVERIFY2(prompts->last().text.startsWith(QLatin1String("The scan was stopped after ")),
            qPrintable(prompts->last().text));
        // What was found before the stop still counts: the terminal stood first in the host list
        // and is reported and listed.
        QVERIFY(prompts->last().text.endsWith(QLatin1String("Detected and updated 1 connected device(s).")));
        QVERIFY(bar->isHidden() && stop->isHidden());
        QVERIFY(child<QPushButton>(page.get(), "autoDetectButton")->isEnabled());
        QVERIFY(columnTexts(child<QTableWidget>(page.get(), "deviceTable"), 3)
                    .join(QLatin1Char(' '))
                    .contains(terminalHost));
    } else if (meanwhile == QLatin1String("reopen")) {
        // The old page is destroyed before the new one is built. Assigning the new page directly
        // would build it while the old one still existed, and both would follow the scan for a
        // moment.
        page.reset();
        page = std::make_unique<HardwareBiometricsPage>();
        page->show();
        // The earlier pointers belong to the destroyed page, so the widgets have to be looked up
        // again.
        bar = child<QProgressBar>(page.get(), "scanProgressBar");
        stop = child<QPushButton>(page.get(), "stopScanButton");
        // The same job as before: closing the page neither ended the scan nor made the new page
        // start another.
        QCOMPARE(discovery->runningScan(), scan);
        QVERIFY(bar->isVisible() && stop->isVisible() && stop->isEnabled());
        QVERIFY(!child<QPushButton>(page.get(), "autoDetectButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(bar->isHidden(), 15000);
        QVERIFY(child<QPushButton>(page.get(), "autoDetectButton")->isEnabled());
        QTRY_VERIFY(columnTexts(child<QTableWidget>(page.get(), "deviceTable"), 3)
                        .join(QLatin1Char(' '))
                        .contains(terminalHost));
        // This page did not ask for the scan: no box.
        QCOMPARE(prompts->count(), 0);
    } else if (meanwhile == QLatin1String("stop and scan")) {
        prompts->accept();
        click(page.get(), "stopScanButton");
        QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 1, 5000);
        QCOMPARE(prompts->last().title, QStringLiteral("Device Scan Stopped"));
        prompts->accept();
        click(page.get(), "autoDetectButton");
        LanScanJob *again = discovery->runningScan();
        QVERIFY(again);
        // A stop asked of the first scan must not carry over to the second, which would then end
        // early and report itself as stopped instead of complete.
        QVERIFY(!again->stopRequested());
        QVERIFY(bar->isVisible() && stop->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 2, 15000);
        QCOMPARE(prompts->last().title, QStringLiteral("Device Scan Complete"));
        QVERIFY(bar->isHidden() && stop->isHidden());
    } else {
        page.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!discovery->runningScan(), 15000);
        // Gives a box that comes slightly after the end of the scan time to appear, so that the
        // count below would catch it.
        QTest::qWait(50);
        // Nobody is left to tell: no box.
        QCOMPARE(prompts->count(), 0);
    }
    // Reads the registry and not a table, since in one of the courses there is no page left.
    bool stored = false;
    for (const PeripheralDeviceRecord &row : DatabaseManager::instance().hardwareDevices(QString()))
        stored = stored || row.deviceUid == terminalUid;
    QVERIFY(stored);
}

// The rule behind the rows: text after the colon is used as the port only if it is a number from 1
// to 65535, otherwise the transport's own port applies. An empty host with port 0 means that there
// is nothing to probe.
void TestHardwareBiometricsPage::manualProbeEndpoint_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("raw printer, no port") << "NETWORK_RAW_9100"
                                          << "192.168.1.90"
                                          << "192.168.1.90" << 9100;
    QTest::newRow("raw printer, own port") << "NETWORK_RAW_9100"
                                           << " 192.168.1.90 :9101"
                                           << "192.168.1.90" << 9101;
    QTest::newRow("IPP, port not a number") << "NETWORK_IPP_631"
                                            << "10.0.0.5:abc"
                                            << "10.0.0.5" << 631;
    QTest::newRow("terminal, port 0") << "ZKTECO_TCP_4370"
                                      << "10.0.0.5:0"
                                      << "10.0.0.5" << 4370;
    // The range has to be checked before the number is narrowed to 16 bits: 70000 would otherwise
    // wrap to 4464, a port that looks valid, instead of falling back to 4370.
    QTest::newRow("terminal, port too large") << "ZKTECO_TCP_4370"
                                              << "10.0.0.5:70000"
                                              << "10.0.0.5" << 4370;
    QTest::newRow("terminal, empty port") << "ZKTECO_TCP_4370"
                                          << "10.0.0.5:"
                                          << "10.0.0.5" << 4370;
    QTest::newRow("serial is not probed") << "SERIAL_COM"
                                          << "COM3"
                                          << "" << 0;
    QTest::newRow("bluetooth is not probed") << "BLUETOOTH_SPP"
                                             << "/dev/rfcomm0"
                                             << "" << 0;
}

// The method is static and needs neither a page nor a network, so the rules for reading an address
// are checked here on their own; registeringADevice() covers the probe that follows.
void TestHardwareBiometricsPage::manualProbeEndpoint()
{
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QFETCH(QString, host);
    QFETCH(int, port);
    const TcpEndpoint target = HardwareBiometricsPage::manualProbeEndpoint(transport, endpoint);
    QCOMPARE(target.host, host);
    QCOMPARE(int(target.port), port);
}

// The category follows from the transport and not from the chosen role. The status comes from a
// connection for network devices and from the existence of the path for device files; a COM name
// is neither, so it is saved as configured.
void TestHardwareBiometricsPage::registeringADevice_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint"); // "LISTEN" / "CLOSED": a loopback host of the test's own
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("status");
    QTest::newRow("network printer answering") << "NETWORK_RAW_9100"
                                               << "LISTEN"
                                               << "RECEIPT_PRINTER"
                                               << "Online";
    QTest::newRow("terminal not answering") << "ZKTECO_TCP_4370"
                                            << "CLOSED"
                                            << "ZKTECO_TERMINAL"
                                            << "Configured (Offline)";
    QTest::newRow("IPP printer answering") << "NETWORK_IPP_631"
                                           << "LISTEN"
                                           << "REPORT_PRINTER"
                                           << "Online";
    QTest::newRow("COM port is never probed") << "SERIAL_COM"
                                              << "COM3"
                                              << "RECEIPT_PRINTER"
                                              << "Configured (Offline)";
    // Relies on a Unix system, where /dev/null exists; the check is only whether the path is there
    // and not what kind of device it is.
    QTest::newRow("device path that exists") << "SERIAL_COM"
                                             << "/dev/null"
                                             << "RECEIPT_PRINTER"
                                             << "Online";
    QTest::newRow("device path that does not") << "BLUETOOTH_SPP"
                                               << "/dev/rfcomm-none"
                                               << "RECEIPT_PRINTER"
                                               << "Configured (Offline)";
}

// Saves a device through the dialog and compares the stored row, the message and the table, so
// that all three tell the same story. Spaces are put around the label and the address to show that
// both are trimmed before they are stored.
void TestHardwareBiometricsPage::registeringADevice()
{
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QFETCH(QString, category);
    QFETCH(QString, status);
    // Declared outside the branch so that the listener is still accepting connections when the
    // page probes it during the click.
    std::unique_ptr<QTcpServer> listener;
    if (endpoint == QLatin1String("LISTEN")) {
        QString host;
        listener = listenOnLoopback(0, &host);
        QVERIFY(listener);
        // Replaces the placeholder from the data row with the real address; the expected
        // identifier, message and table cell below are all built from it.
        endpoint = QStringLiteral("%1:%2").arg(host).arg(listener->serverPort());
    } else if (endpoint == QLatin1String("CLOSED")) {
        const QString host = randomLoopbackHost();
        endpoint = QStringLiteral("%1:%2").arg(host).arg(closedPort(host));
    }

    HardwareBiometricsPage page;
    // Two dialogs follow one click, so two answers are queued: the first fills in and saves the
    // registration form, the second closes the message that reports the result.
    prompts->act(registerDevice(QStringLiteral("  Gate <b>Device</b> "), transport,
        QStringLiteral(" ") + endpoint, QStringLiteral("ATTENDANCE_GATE")));
    prompts->accept();
    click(&page, "addDeviceButton");

    // The identifier is built from the transport and the trimmed address, for example
    // MANUAL:SERIAL_COM:COM3. The same address on the same transport is therefore the same device,
    // which is what reRegistrationIsRefusedNamingTheDevice() builds on.
    const QString uid = QStringLiteral("MANUAL:%1:%2").arg(transport, endpoint);
    QCOMPARE(storedDevice(uid, "name"), QStringLiteral("Gate <b>Device</b>"));
    QCOMPARE(storedDevice(uid, "category"), category);
    QCOMPARE(storedDevice(uid, "transport"), transport);
    QCOMPARE(storedDevice(uid, "endpoint"), endpoint);
    QCOMPARE(storedDevice(uid, "vendor_product_id"), QStringLiteral("MANUAL"));
    QCOMPARE(storedDevice(uid, "role_assignment"), QStringLiteral("ATTENDANCE_GATE"));
    QCOMPARE(storedDevice(uid, "is_default"), QStringLiteral("0"));
    QCOMPARE(storedDevice(uid, "status"), status);
    // The expected stamp is a fixed moment, so it holds only while the application's clock is kept
    // at that time during the tests. Code that asked the system clock directly would fail here.
    QCOMPARE(storedDevice(uid, "last_seen"), QStringLiteral("2026-03-14 09:05:00"));
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Device Registered"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Saved 'Gate <b>Device</b>' (%1) \u2014 Status: %2.").arg(endpoint, status));
    auto *table = child<QTableWidget>(&page, "deviceTable");
    // Found by its address, because a scan started by the empty registry can add rows of its own.
    const int row = int(columnTexts(table, 3).indexOf(endpoint));
    QVERIFY(row >= 0);
    // Connected only when the device answered the probe.
    QCOMPARE(table->item(row, 7)->text(),
        status == QLatin1String("Online") ? QStringLiteral("Connected") : QStringLiteral("Registered"));
}

// Goes through the three ways a registration ends without a device: cancelled, no label, no
// address. A label or address of spaces counts as empty.
void TestHardwareBiometricsPage::registrationValidationAndCancel()
{
    HardwareBiometricsPage page;
    const int before = DatabaseManager::instance().hardwareDevices(QString()).size();
    prompts->cancel();
    click(&page, "addDeviceButton");
    QCOMPARE(prompts->count(), 1);

    prompts->act(registerDevice(QStringLiteral("   "), QStringLiteral("SERIAL_COM"), QStringLiteral("COM3"),
        QStringLiteral("BURSAR_POS")));
    prompts->accept();
    click(&page, "addDeviceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enter the device's label: it is required."));

    prompts->act(registerDevice(QStringLiteral("Till"), QStringLiteral("SERIAL_COM"), QStringLiteral(" "),
        QStringLiteral("BURSAR_POS")));
    prompts->accept();
    click(&page, "addDeviceButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(
        prompts->last().text, QStringLiteral("Enter the device's IP:Port or device path: it is required."));
    // One dialog for the cancelled attempt, then a dialog and a warning for each of the two
    // refused ones: 1 + 2 + 2 = 5. A form that opened again after the warning would raise this
    // number.
    QCOMPARE(prompts->count(), 5);
    QCOMPARE(DatabaseManager::instance().hardwareDevices(QString()).size(), before);
}

// Registers the same address twice. Between the two, the role and the default flag are changed in
// the store, so that an overwriting second registration would show in three columns and not just
// in the name.
void TestHardwareBiometricsPage::reRegistrationIsRefusedNamingTheDevice()
{
    HardwareBiometricsPage page;
    prompts->act(registerDevice(QStringLiteral("Till"), QStringLiteral("SERIAL_COM"), QStringLiteral("COM3"),
        QStringLiteral("BURSAR_POS")));
    prompts->accept();
    click(&page, "addDeviceButton");
    const QString uid = QStringLiteral("MANUAL:SERIAL_COM:COM3");
    // The refusal must name the role stored now, ID_CARD_PRESS, and not the one the device was
    // first registered with.
    QVERIFY(DatabaseManager::instance().assignDeviceRole(uid, QStringLiteral("ID_CARD_PRESS"), true));

    // Added again at its address: refused naming the device there, which
    // keeps its name, role and default.
    prompts->act(registerDevice(QStringLiteral("Till Renamed"), QStringLiteral("SERIAL_COM"),
        QStringLiteral("COM3"), QStringLiteral("GENERAL_OFFICE")));
    prompts->accept();
    click(&page, "addDeviceButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Device Not Registered"));
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral("'Till' (ID_CARD_PRESS) is registered at this address")),
        qPrintable(prompts->last().text));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM hardware_devices WHERE device_uid = ?"), {uid}).toInt(),
        1);
    QCOMPARE(storedDevice(uid, "name"), QStringLiteral("Till"));
    QCOMPARE(storedDevice(uid, "role_assignment"), QStringLiteral("ID_CARD_PRESS"));
    QCOMPARE(storedDevice(uid, "is_default"), QStringLiteral("1"));
}

// A trigger makes the database refuse the insert, which reaches the page as an ordinary failure of
// the store. The reason given by the trigger has to appear in the warning so that the user learns
// why.
void TestHardwareBiometricsPage::registrationRefusedByTheStoreIsNotAnnounced()
{
    HardwareBiometricsPage page;
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_devices BEFORE INSERT ON hardware_devices "
                                   "BEGIN SELECT RAISE(ABORT, 'registry is read-only'); END")));
    prompts->act(registerDevice(QStringLiteral("Till"), QStringLiteral("SERIAL_COM"), QStringLiteral("COM3"),
        QStringLiteral("BURSAR_POS")));
    prompts->accept();
    click(&page, "addDeviceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Device Not Registered"));
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral("'Till' (COM3) could not be saved: ")),
        qPrintable(prompts->last().text));
    QVERIFY(prompts->last().text.contains(QStringLiteral("registry is read-only")));
    // Looks through all dialogs and not only the last, so a success message shown before the
    // warning would be found as well.
    for (const PromptRequest &request : prompts->requests())
        QVERIFY(request.title != QStringLiteral("Device Registered"));
}

// A role has one default device, so giving it to one device must take it from the other. The test
// goes through no selection, a refused question, an accepted one, and a selected device that has
// meanwhile disappeared.
void TestHardwareBiometricsPage::defaultRoleMovesToTheSelectedDevice()
{
    QVERIFY(saveDevice(device("OLD", "RECEIPT_PRINTER", "BURSAR_POS", true)));
    QVERIFY(saveDevice(device("NEW", "REPORT_PRINTER", "GENERAL_OFFICE", false)));
    HardwareBiometricsPage page;
    auto *table = child<QTableWidget>(&page, "deviceTable");

    // With no device chosen the button waits for one.
    table->setCurrentCell(-1, -1);
    QVERIFY(!child<QPushButton>(&page, "setDefaultRoleButton")->isEnabled());
    QCOMPARE(storedDevice(QStringLiteral("OLD"), "is_default"), QStringLiteral("1"));

    // The row is looked up by name since defaults sort first, which puts OLD above NEW at this
    // point and NEW above OLD after the change.
    const int newRow = columnTexts(table, 1).indexOf(QStringLiteral("NEW name"));
    QVERIFY(newRow >= 0);
    table->setCurrentCell(newRow, 2);
    auto *roles = child<QComboBox>(&page, "deviceRoleCombo");
    roles->setCurrentIndex(roles->findData(QStringLiteral("BURSAR_POS")));
    QVERIFY(child<QPushButton>(&page, "setDefaultRoleButton")->isEnabled());
    // Asked first, naming the device and the one whose default it takes;
    // No changes nothing.
    prompts->press(QMessageBox::No);
    click(&page, "setDefaultRoleButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Set Default Device"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("\"NEW name\""))
            && prompts->last().text.contains(QStringLiteral("replaces \"OLD name\"")),
        qPrintable(prompts->last().text));
    QCOMPARE(storedDevice(QStringLiteral("NEW"), "is_default"), QStringLiteral("0"));
    QCOMPARE(storedDevice(QStringLiteral("OLD"), "is_default"), QStringLiteral("1"));
    prompts->press(QMessageBox::Yes);
    click(&page, "setDefaultRoleButton");
    // The two prompts are the question answered No and the question answered Yes; a third would be
    // a message about the success.
    QCOMPARE(prompts->count(), 2); // no message on success
    QCOMPARE(storedDevice(QStringLiteral("NEW"), "role_assignment"), QStringLiteral("BURSAR_POS"));
    QCOMPARE(storedDevice(QStringLiteral("NEW"), "is_default"), QStringLiteral("1"));
    QCOMPARE(storedDevice(QStringLiteral("OLD"), "is_default"), QStringLiteral("0"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("NEW name"));

    // A device removed since the list was read is not reported as done.
    QVERIFY(execSql(QStringLiteral("DELETE FROM hardware_devices WHERE device_uid = 'OLD'")));
    table->setCurrentCell(1, 0);
    QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toString(), QStringLiteral("OLD"));
    prompts->press(QMessageBox::Yes);
    prompts->accept();
    click(&page, "setDefaultRoleButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Role Not Assigned"));
    // Two more prompts than before: the question, which is still asked, and the warning that the
    // role was not assigned.
    QCOMPARE(prompts->count(), 4);
    // The failed attempt also reads the list again, so the missing device leaves the table. NEW
    // keeps its default, which shows that the old default is not taken away before the new one is
    // certain.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(storedDevice(QStringLiteral("NEW"), "is_default"), QStringLiteral("1"));
}

// Covers the two things a sample receipt needs, one at a time. In both cases the spool file must
// be absent at the end, which shows that nothing was sent towards a printer.
void TestHardwareBiometricsPage::testReceiptNeedsALearnerAndAPayment()
{
    const QString spool = thermalSpoolFilePath();
    HardwareBiometricsPage page;
    // Learners but no payment.
    const int learner = insertLearner(QStringLiteral("ADM-001"));
    QVERIFY(learner > 0);
    prompts->accept();
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Sample Receipt"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Record at least one learner fee payment first to test receipt printing."));

    // A payment but no learner left: an older file's delete took her, as
    // the file's rules now refuse.
    QVERIFY(recordPayment(learner, 500) > 0);
    // With foreign keys enforced, the learner could not be deleted while her payment refers to
    // her. Enforcement is switched back on at once, so that the page works under the usual rules.
    QVERIFY(execSql(QStringLiteral("PRAGMA foreign_keys = OFF")));
    QVERIFY(execSql(QStringLiteral("DELETE FROM students")));
    QVERIFY(execSql(QStringLiteral("PRAGMA foreign_keys = ON")));
    prompts->accept();
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Sample Receipt"));
    QCOMPARE(prompts->count(), 2);
    QVERIFY(!QFile::exists(spool));
}

// Two learners have payments, and the newest belongs to the second one. Taking the first learner
// of the list together with the newest payment would put the wrong name on the receipt, which the
// last two checks would show.
void TestHardwareBiometricsPage::testReceiptGoesToThePrivateFolderForThePayer()
{
    const int first = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Aaron First"));
    const int payer = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Beatrice Payer"));
    QVERIFY(first > 0 && payer > 0);
    QVERIFY(recordPayment(first, 100) > 0);
    const int newest = recordPayment(payer, 2500);
    QVERIFY(newest > 0);
    // A receipt number that would lead a naive path out of the folder.
    QVERIFY(
        execSql(QStringLiteral("UPDATE fee_transactions SET receipt_no = '../../escaped/RCT 7' WHERE id = ?"),
            {newest}));

    HardwareBiometricsPage page;
    // The answers are queued in the order the page raises its dialogs: the PDF is opened first and
    // the message about the result follows.
    prompts->accept(); // the viewer
    prompts->accept(); // the message
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->count(), 2);
    const PromptRequest open = prompts->requests().at(0);
    QCOMPARE(open.kind, PromptKind::OpenUrl);
    const QString pdf = open.url.toLocalFile();
    const QString folder = GeneratedFiles::privateFolder();
    QVERIFY(folder.startsWith(env->path(QStringLiteral("tmp"))));
    QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // Each slash and space of the receipt number becomes an underscore, while the dots stay:
    // "../../escaped/RCT 7" turns into ".._.._escaped_RCT_7". Without a separator the dots no
    // longer lead to a parent folder.
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("Receipt_Test_.._.._escaped_RCT_7.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5).startsWith("%PDF"));
    QVERIFY(!QDir(env->path(QStringLiteral("escaped"))).exists());

    // No receipt printer is set up: the finance page's rule, the PDF is the
    // receipt and nothing is reported as printed.
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Test Receipt Saved"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("No receipt printer is set up.\n\nReceipt saved as PDF: ") + pdf);

    // The receipt that went to the printer names the payer of the payment.
    QFile spool(thermalSpoolFilePath());
    QVERIFY(spool.open(QIODevice::ReadOnly));
    const QByteArray bytes = spool.readAll();
    QVERIFY(bytes.startsWith("\x1b@"));
    QVERIFY(bytes.contains("Beatrice Payer"));
    QVERIFY(!bytes.contains("Aaron First"));
}

// Two failures in turn: first the printer cannot be reached while the PDF is written, then the PDF
// cannot be written while no printer is set up. The title has to name the part that failed.
void TestHardwareBiometricsPage::testReceiptFailuresAreNotReportedAsPrinted()
{
    const int learner = insertLearner(QStringLiteral("ADM-001"));
    QVERIFY(recordPayment(learner, 100) > 0);
    // The receipt printer is a network printer nobody answers for.
    const QString host = randomLoopbackHost();
    // The port was given up a moment ago, so the connection is refused quickly and the test does
    // not have to wait for a timeout.
    const quint16 port = closedPort(host);
    QVERIFY(port > 0);
    QVERIFY(saveDevice(
        device(QStringLiteral("NETPOS"), QStringLiteral("RECEIPT_PRINTER"), QStringLiteral("BURSAR_POS"),
            true, QStringLiteral("NETWORK_RAW_9100"), QStringLiteral("%1:%2").arg(host).arg(port))));
    HardwareBiometricsPage page;

    // One answer is for opening the PDF and one for the warning; the PDF is offered even though
    // printing failed.
    prompts->accept();
    prompts->accept();
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Test Receipt Not Printed"));
    QVERIFY2(prompts->last().text.startsWith(
                 QStringLiteral("Could not connect to network POS printer at %1:%2.").arg(host).arg(port)),
        qPrintable(prompts->last().text));
    QVERIFY(prompts->last().text.contains(QStringLiteral("\n\nReceipt PDF opened: ")));

    // Printed, but no PDF could be written: said so, and not as opened.
    QVERIFY(execSql(QStringLiteral("DELETE FROM hardware_devices")));
    // A temporary folder that is a plain file: no folder can be made in it.
    QFile blocker(env->path(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // cleanup() restores TMPDIR, so this does not have to be undone here, even when a check below
    // fails.
    qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
    const int before = prompts->count();
    prompts->accept();
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->count(), before + 1); // no viewer was asked to open anything
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Test Receipt Not Saved"));
    QVERIFY2(prompts->last().text.startsWith(
                 QStringLiteral("No receipt printer is set up, and the receipt PDF could not be written: ")),
        qPrintable(prompts->last().text));
    QVERIFY(!prompts->last().text.contains(QStringLiteral("PDF opened")));
}

// Both paths name devices that are not expected to exist, so opening them fails at once. The rows
// differ in transport only, because the outcome has to be the same for a USB and a serial printer.
void TestHardwareBiometricsPage::testReceiptOfAnUnpluggedPrinterIsNotPrinted_data()
{
    // The chosen printer cannot be opened: switched off, unplugged.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("USB printer") << "USB_DIRECT"
                                 << "/dev/usb/lp97";
    QTest::newRow("serial printer") << "SERIAL_COM"
                                    << "/dev/ttyUSB97";
}

// When the chosen device cannot be opened the receipt stays in the spool file. The message has to
// say so and name the file, and the test then opens the file to see that the receipt really is
// there.
void TestHardwareBiometricsPage::testReceiptOfAnUnpluggedPrinterIsNotPrinted()
{
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QVERIFY(recordPayment(insertLearner(QStringLiteral("ADM-001")), 100) > 0);
    QVERIFY(saveDevice(device(QStringLiteral("POS"), QStringLiteral("RECEIPT_PRINTER"),
        QStringLiteral("BURSAR_POS"), true, transport, endpoint)));
    HardwareBiometricsPage page;
    // accept() returns the script itself, so answers can be chained; the first is for the PDF and
    // the second for the warning.
    prompts->accept().accept();
    click(&page, "testReceiptButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Test Receipt Not Printed"));
    QVERIFY2(prompts->last().text.startsWith(
                 QStringLiteral("The printer at %1 could not be opened; the receipt was kept in the spool "
                                "file (%2).\n\nReceipt PDF opened: ")
                     .arg(endpoint, thermalSpoolFilePath())),
        qPrintable(prompts->last().text));
    QFile spool(thermalSpoolFilePath());
    QVERIFY(spool.open(QIODevice::ReadOnly));
    QVERIFY(spool.readAll().startsWith("\x1b@"));
}

// Covers an empty value, a learner's card and a code that belongs to nobody. A known card is
// logged like a punch from a terminal, while an empty value must be turned away before anything is
// written.
void TestHardwareBiometricsPage::barcodeTestLooksUpAndLogsTheScan()
{
    const int learner = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    QVERIFY(learner > 0);
    HardwareBiometricsPage page;
    auto *value = child<QComboBox>(&page, "barcodeValueCombo");

    value->setEditText(QStringLiteral("   "));
    prompts->accept();
    click(&page, "testBarcodeButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Barcode / QR Test"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enter a barcode or QR value to look up."));
    QCOMPARE(punchRows(), 0);

    value->setCurrentIndex(0);
    // The card value has four parts separated by bars: a fixed prefix, the admission number, the
    // name and the grade. The grade here is the one insertLearner() uses when none is given.
    QCOMPARE(value->currentText(), QStringLiteral("ORVANTA|ADM-001|Amina Njeri|Grade 4"));
    prompts->accept();
    click(&page, "testBarcodeButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Barcode / QR Scan Result"));
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral("Scanned Learner ID Card: Amina Njeri")),
        qPrintable(prompts->last().text));
    QCOMPARE(punchRows(), 1);
    auto *table = child<QTableWidget>(&page, "punchLogTable");
    // The log table sits on another tab that this test has not opened, yet it already holds the
    // new row.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2D QR / Barcode Scanner"));

    // A code that is not a learner's is shown back without the spaces around it.
    value->setEditText(QStringLiteral("  4006381333931 "));
    prompts->accept();
    click(&page, "testBarcodeButton");
    QCOMPARE(prompts->last().text, QStringLiteral("Scanned Code: 4006381333931"));
}

// A port that cannot be used is replaced by 4370 and not refused; a usable one is trimmed and
// kept.
void TestHardwareBiometricsPage::syncStoresUsablePortAndReportsFailure_data()
{
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<QString>("storedPort");
    QTest::newRow("too large") << "70000"
                               << "4370";
    QTest::newRow("not a number") << "abc"
                                  << "4370";
    QTest::newRow("zero") << "0"
                          << "4370";
    QTest::newRow("own port") << " 4371 "
                              << "4371";
}

// The address is stored before the connection is tried, so it survives a failed sync and need not
// be typed again. A blank host stops earlier, with nothing stored.
void TestHardwareBiometricsPage::syncStoresUsablePortAndReportsFailure()
{
    QFETCH(QString, typedPort);
    QFETCH(QString, storedPort);
    HardwareBiometricsPage page;
    auto *host = child<QLineEdit>(&page, "terminalHostEdit");
    auto *port = child<QLineEdit>(&page, "terminalPortEdit");

    host->setText(QStringLiteral("  "));
    prompts->accept();
    click(&page, "syncTerminalButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Terminal"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Enter the IP address or hostname of your attendance terminal first."));
    // "none" is the fallback passed to setting(); getting it back proves that no host was stored,
    // which an empty result could not tell apart from an empty stored value.
    QCOMPARE(DatabaseManager::instance().setting(
                 QStringLiteral("biometric_terminal_host"), QStringLiteral("none")),
        QStringLiteral("none"));

    // Nothing listens there, so the connection is refused at once.
    const QString terminal = randomLoopbackHost();
    host->setText(QStringLiteral(" ") + terminal);
    port->setText(typedPort);
    prompts->accept();
    click(&page, "syncTerminalButton");
    // The sync runs off the window's thread; its report follows its end.
    QTRY_COMPARE(prompts->pending(), 0);
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Terminal Sync"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Failed to connect to attendance terminal at %1:%2.").arg(terminal, storedPort));
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.setting(QStringLiteral("biometric_terminal_host"), QString()), terminal);
    QCOMPARE(db.setting(QStringLiteral("biometric_terminal_port"), QString()), storedPort);
}

// Only the host field differs between the rows. The port is typed in both, so the first row shows
// a change that can be merged and the second a real conflict.
void TestHardwareBiometricsPage::syncKeepsTheAddressAnotherDeskSet_data()
{
    QTest::addColumn<bool>("hostTyped");
    QTest::newRow("only the port typed") << false;
    QTest::newRow("the host typed too") << true;
}

// Connect & Sync wrote the host and port back together: a host another desk
// set while the page was open was undone by a change of the port alone.
void TestHardwareBiometricsPage::syncKeepsTheAddressAnotherDeskSet()
{
    // Three hosts are in play: the one the page loaded, the one set elsewhere afterwards, and in
    // the second row the one typed here. The stored host must be the one set elsewhere in both
    // rows.
    QFETCH(bool, hostTyped);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("biometric_terminal_host"), randomLoopbackHost());
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    const QString elsewhere = randomLoopbackHost();
    // The page is not refreshed after this, so it still holds the old host and has to notice the
    // change when the button is clicked.
    db.setSetting(QStringLiteral("biometric_terminal_host"), elsewhere);
    if (hostTyped)
        child<QLineEdit>(&page, "terminalHostEdit")->setText(randomLoopbackHost() + QStringLiteral(" "));
    child<QLineEdit>(&page, "terminalPortEdit")->setText(QStringLiteral("4371"));
    prompts->accept();
    click(&page, "syncTerminalButton");
    QTRY_COMPARE(prompts->pending(), 0);
    QCOMPARE(db.setting(QStringLiteral("biometric_terminal_host"), QString()), elsewhere);
    if (hostTyped) {
        QCOMPARE(prompts->last().title, QStringLiteral("Attendance Terminal"));
        QVERIFY2(prompts->last().text.contains(QLatin1String("terminal address")),
            qPrintable(prompts->last().text));
        // A refused change is refused as a whole: the typed port 4371 is not stored either, since
        // it was meant for the host that was turned down.
        QCOMPARE(db.setting(QStringLiteral("biometric_terminal_port"), QStringLiteral("4370")),
            QStringLiteral("4370"));
    } else {
        // With only the port changed, the sync goes to the host set elsewhere and not to the one
        // still shown when the page was opened.
        QCOMPARE(prompts->last().title, QStringLiteral("Attendance Terminal Sync"));
        QCOMPARE(prompts->last().text,
            QStringLiteral("Failed to connect to attendance terminal at %1:4371.").arg(elsewhere));
        QCOMPARE(db.setting(QStringLiteral("biometric_terminal_port"), QString()), QStringLiteral("4371"));
    }
}

void TestHardwareBiometricsPage::terminalHeldForItsClockIsReadMovedOnTheUsersWord_data()
{
    QTest::addColumn<bool>("read");
    QTest::newRow("left on the terminal") << false;
    QTest::newRow("read at this computer's time") << true;
}

// A sync held for the terminal's clock (an hour ahead) offers to read the
// punches moved by the difference named: left, nothing is stored; taken,
// the sync runs again and stores them an hour earlier.
void TestHardwareBiometricsPage::terminalHeldForItsClockIsReadMovedOnTheUsersWord()
{
    QFETCH(bool, read);
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    // The offset is in seconds and belongs to a shared object. The guard resets it on each way out
    // of the test, including the early return below and a failed check, so later tests do not
    // inherit a clock that runs ahead.
    terminals->setDemoTerminalClockOffset(3600);
    const auto back = qScopeGuard([terminals] { terminals->setDemoTerminalClockOffset(0); });
    const QDateTime stamped(Clock::today(), QTime(8, 10));
    // The punch is added before the terminal starts. It is stamped 08:10 by the terminal's clock,
    // which is 07:10 by this computer's.
    terminals->addDemoPunch(QStringLiteral("7801"), QStringLiteral("FINGERPRINT"), stamped);
    // Port 0 lets the system choose, so runs side by side do not clash; the number is then asked
    // for and typed into the page.
    QVERIFY(terminals->startDemoTerminal(0));
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    child<QLineEdit>(&page, "terminalHostEdit")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>(&page, "terminalPortEdit")->setText(QString::number(terminals->demoTerminalPort()));
    // The first answer is for the question about the clock. Only a Yes leads to a second sync with
    // a report of its own, so only then is a second answer queued.
    prompts->press(read ? QMessageBox::Yes : QMessageBox::No);
    if (read)
        prompts->accept();
    click(&page, "syncTerminalButton");
    QTRY_COMPARE(prompts->pending(), 0);
    const QString stampOf = QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs WHERE device_user_id = "
                                           "'7801' AND punch_timestamp = '%1'");
    if (!read) {
        QVERIFY2(prompts->last().text.contains(QLatin1String("60 minutes ahead")),
            qPrintable(prompts->last().text));
        // No is the button that Enter presses, so punches are not moved by a user who merely
        // dismisses the question.
        QCOMPARE(prompts->last().defaultButton, QMessageBox::No);
        QCOMPARE(punchRows(), 0);
        return;
    }
    QTRY_VERIFY(punchRows() > 0);
    QTRY_VERIFY2(
        prompts->last().text.contains(QLatin1String("as you chose")), qPrintable(prompts->last().text));
    // The stored time is the stamp less 3600 seconds, 08:10 becoming 07:10, and exactly one row
    // may carry it.
    QCOMPARE(
        test::scalarOf(stampOf.arg(stamped.addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
            .toInt(),
        1);
    // Moving the times of punches leaves one entry in the audit log, written once for the sync and
    // not once for each punch.
    QCOMPARE(test::scalarOf(
                 QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'TERMINAL_CLOCK_SHIFT'"))
                 .toInt(),
        1);
}

// A sync brings many punches in one go, and the table must show them all when the report appears.
// The test then runs a sync that the page did not start and checks the same without waiting.
void TestHardwareBiometricsPage::syncShowsEveryPunchWhenItReturns()
{
    // Thirty learners with terminal PINs, each punching once this morning.
    DatabaseManager &db = DatabaseManager::instance();
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    const QDateTime morning(Clock::today(), QTime(7, 10));
    for (int n = 1; n <= 30; ++n) {
        const int id = insertLearner(QStringLiteral("ADM-%1").arg(n, 3, 10, QLatin1Char('0')));
        QVERIFY(id > 0);
        // The PINs run from 7701 to 7730 and are tied to the learner's real id, so that each punch
        // finds its person. The punches are one second apart, from 07:10:01 to 07:10:30.
        TerminalEnrollmentRecord e = enrollment(QStringLiteral("ADM-%1").arg(n, 3, 10, QLatin1Char('0')),
            QStringLiteral("77%1").arg(n, 2, 10, QLatin1Char('0')), id);
        QVERIFY(db.saveBiometricEnrollment(e));
        terminals->addDemoPunch(e.deviceUserId, QStringLiteral("FINGERPRINT"), morning.addSecs(n));
    }
    QVERIFY(terminals->startDemoTerminal(0));
    const quint16 demoPort = terminals->demoTerminalPort();

    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    page.showAttendanceTab();
    auto *table = child<QTableWidget>(&page, "punchLogTable");
    child<QLineEdit>(&page, "terminalHostEdit")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>(&page, "terminalPortEdit")->setText(QString::number(demoPort));
    prompts->accept();
    click(&page, "syncTerminalButton");
    QTRY_COMPARE(prompts->pending(), 0);
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Terminal Sync"));
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral("Stored ")), qPrintable(prompts->last().text));
    const int synced = punchRows();
    // At least 30 and not exactly 30, so punches the demo terminal may hold beyond these do not
    // break the test. The table is compared with the number stored, up to its limit of 100 rows.
    QVERIFY(synced >= 30);
    QCOMPARE(table->rowCount(), qMin(synced, 100));
    QCOMPARE(child<QTableWidget>(&page, "enrollmentTable")->rowCount(), 30);

    // A sync started elsewhere (the companion portal, the menu) shows every
    // punch by the time it returns, without waiting for the event loop.
    QVERIFY(execSql(QStringLiteral("DELETE FROM biometric_punch_logs")));
    page.refreshPunchLog();
    QCOMPARE(table->rowCount(), 0);
    QString summary;
    // Runs without the page's button and returns the report through summary. The row count right
    // after it is a plain comparison on purpose: a QTRY macro would run the event loop and hide a
    // refresh that comes late.
    test::syncTerminal(terminals, QStringLiteral("127.0.0.1"), demoPort, &summary);
    QVERIFY2(summary.startsWith(QStringLiteral("Stored ")), qPrintable(summary));
    QCOMPARE(table->rowCount(), qMin(punchRows(), 100));
    QVERIFY(table->rowCount() >= 30);
}

// The page has to follow punches that others process through the shared manager. The first one
// refreshes the table at once; further ones in the same pass are gathered into a single later
// refresh, so that a burst does not reload the table for each punch.
void TestHardwareBiometricsPage::punchFromElsewhereShowsAtOnce()
{
    const int id = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    QVERIFY(id > 0);
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    auto *table = child<QTableWidget>(&page, "punchLogTable");
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    terminals->processPunch(QStringLiteral("Portal"), QStringLiteral("lan"), QStringLiteral("ADM-001"),
        QStringLiteral("QR_BARCODE"), Clock::now());
    QCOMPARE(table->rowCount(), 1);
    // A second punch in the same pass of the event loop shows once it ends.
    terminals->processPunch(QStringLiteral("Portal"), QStringLiteral("lan"), QStringLiteral("UNKNOWN-7"),
        QStringLiteral("QR_BARCODE"), Clock::now());
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("UNKNOWN-7"));
}

// The quick-pick boxes offer the first five learners, so ADM-007 can only be typed, while ADM-003
// can be picked. Both ways are tried on the check-in box and on the barcode box.
void TestHardwareBiometricsPage::codesTypedOrPickedStandAfterAReload_data()
{
    QTest::addColumn<bool>("checkIn");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("value");
    // Typed past the quick picks, or picked among them while a learner who
    // comes first joins before the reload.
    QTest::newRow("check-in code typed") << true << true << "ADM-007";
    QTest::newRow("check-in code picked") << true << false << "ADM-003";
    QTest::newRow("barcode typed") << false << true << "ORVANTA|ADM-007|Learner 7|Grade 5";
    QTest::newRow("barcode picked") << false << false << "ORVANTA|ADM-003|Learner 3|Grade 5";
}

// ADM-2026-007 typed; a phone posted; the box read ADM-2026-001 and Record
// Check-In marked Amani present.
void TestHardwareBiometricsPage::codesTypedOrPickedStandAfterAReload()
{
    QFETCH(bool, checkIn);
    QFETCH(bool, typed);
    QFETCH(QString, value);
    for (int n = 1; n <= 7; ++n)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(n, 3, 10, QLatin1Char('0')),
            QStringLiteral("Learner %1").arg(n), QStringLiteral("Grade 5")));
    HardwareBiometricsPage page;
    if (checkIn)
        page.showAttendanceTab();
    else
        page.showPrintersTab();
    auto *box = child<QComboBox>(&page, checkIn ? "checkInCodeCombo" : "barcodeValueCombo");
    if (typed) {
        box->lineEdit()->clear();
        // Key presses are sent one by one so that the box sees text edited by a user; setting the
        // text from code does not raise the same signal.
        QTest::keyClicks(box->lineEdit(), value);
    } else {
        const int index = box->findText(value);
        // ADM-003 is the third entry, index 2. An index above 0 matters, because a box that fell
        // back to its first entry would otherwise pass unnoticed.
        QVERIFY(index > 0);
        userChooses(box, index);
    }
    // ADM-000 sorts before the others and pushes each entry down by one: ADM-003 moves from index
    // 2 to 3. A reload that restored the index instead of the text would leave ADM-002 chosen.
    QVERIFY(insertLearner(QStringLiteral("ADM-000"), QStringLiteral("Learner 0"), QStringLiteral("Grade 5")));
    page.refreshAll();
    QCOMPARE(box->currentText(), value);
    if (!typed)
        QCOMPARE(box->itemText(box->currentIndex()), value);

    prompts->accept();
    click(&page, checkIn ? "recordCheckInButton" : "testBarcodeButton");
    // The text on screen is only half of it: the newest stored punch shows which person the button
    // really acted on.
    const BiometricPunchLogRecord stored = DatabaseManager::instance().biometricPunchLogs(1).value(0);
    QCOMPARE(stored.mappedCode,
        value.contains(QLatin1String("ADM-007")) ? QStringLiteral("ADM-007") : QStringLiteral("ADM-003"));
}

// A check-in by hand is logged like a punch at the terminal whose address stands in the fields. An
// empty code is turned away first, with nothing stored.
void TestHardwareBiometricsPage::manualCheckInUsesTodayAndTheFieldsAsTheyStand()
{
    const int id = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    QVERIFY(id > 0);
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    auto *code = child<QComboBox>(&page, "checkInCodeCombo");

    code->setEditText(QStringLiteral("  "));
    prompts->accept();
    click(&page, "recordCheckInButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Record Check-In"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enter a terminal PIN, card number, or admission number."));
    QCOMPARE(punchRows(), 0);

    code->setEditText(QStringLiteral(" ADM-001 "));
    auto *modes = child<QComboBox>(&page, "verifyModeCombo");
    modes->setCurrentIndex(modes->findData(QStringLiteral("FACE")));
    child<QLineEdit>(&page, "terminalHostEdit")->setText(QStringLiteral(" 10.9.8.7 "));
    child<QLineEdit>(&page, "terminalPortEdit")->setText(QStringLiteral("4999"));
    prompts->accept();
    click(&page, "recordCheckInButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Recorded"));
    const BiometricPunchLogRecord stored = DatabaseManager::instance().biometricPunchLogs(1).value(0);
    QCOMPARE(stored.deviceName, QStringLiteral("Attendance Terminal"));
    QCOMPARE(stored.deviceEndpoint, QStringLiteral("10.9.8.7:4999"));
    QCOMPARE(stored.deviceUserId, QStringLiteral("ADM-001"));
    QCOMPARE(stored.verifyMode, QStringLiteral("FACE"));
    // The date is today by the application's clock and the time comes from the time field, which
    // still holds its starting value 07:48; seconds are zero.
    QCOMPARE(stored.punchTimestamp, QStringLiteral("2026-03-14 07:48:00"));
    // The message is rebuilt from the stored row, so the two cannot disagree. All six values are
    // filled in by one arg() call, which replaces the markers in a single pass, so a percent sign
    // within a value is not taken for a marker.
    QCOMPARE(prompts->last().text,
        QStringLiteral("Learner: %1 (%2)\nMatch Method: %3 (%4%)\nAction: %5\nNotes: %6")
            .arg(stored.mappedName, stored.mappedCode, CodeLabels::label(stored.matchStrategy),
                QString::number(stored.confidencePct), CodeLabels::label(stored.attendanceAction),
                stored.notes));
    QCOMPARE(stored.mappedName, QStringLiteral("Amina Njeri"));
    // Not stored: a check-in uses the fields without saving them.
    QCOMPARE(DatabaseManager::instance().setting(
                 QStringLiteral("biometric_terminal_host"), QStringLiteral("none")),
        QStringLiteral("none"));
    QCOMPARE(child<QTableWidget>(&page, "punchLogTable")->rowCount(), 1);
}

// Enrols one learner with made-up values and then tries to give the same PIN to another. The PIN
// is what ties a punch to a person, so it may not change hands through a typing mistake.
void TestHardwareBiometricsPage::enrolWithDefaultsAndRefuseAnotherPersonsPin()
{
    const int first = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    const int second = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"));
    QVERIFY(first > 0 && second > 0);
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    auto *learner = child<QComboBox>(&page, "enrollLearnerCombo");
    auto *pin = child<QLineEdit>(&page, "enrollPinEdit");
    auto *card = child<QLineEdit>(&page, "enrollCardEdit");
    auto *table = child<QTableWidget>(&page, "enrollmentTable");

    // Both fields empty: the PIN and card follow the learner's id.
    learner->setCurrentIndex(0);
    pin->setText(QStringLiteral("  "));
    prompts->accept();
    click(&page, "enrollButton");
    // The values come from the learner's database id: id 1 gives PIN 1001, card CARD-9001 and
    // template reference FP-0001. The offsets keep PINs and cards of the same learner apart.
    const QString defaultPin = QString::number(first + 1000);
    const QString defaultCard = QStringLiteral("CARD-%1").arg(first + 9000);
    QCOMPARE(prompts->last().title, QStringLiteral("Biometric Enrollment Saved"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Enrolled Amina Njeri (ADM-001) -> PIN %1 / Card %2.").arg(defaultPin, defaultCard));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ADM-001"));
    QCOMPARE(table->item(0, 2)->text(), defaultPin);
    QCOMPARE(table->item(0, 3)->text(), defaultCard);
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Finger #6 (Right Index)"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("FP-%1").arg(first, 4, 10, QLatin1Char('0')));

    // A typed PIN that belongs to another learner is refused naming its
    // holder; nothing moves.
    learner->setCurrentIndex(1);
    // The taken PIN is typed with spaces around it. It has to be trimmed before it is compared
    // with the existing enrolments, or it would pass as a new one.
    pin->setText(QStringLiteral(" %1 ").arg(defaultPin));
    card->setText(QStringLiteral(" RFID-77 "));
    prompts->accept();
    click(&page, "enrollButton");
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral("PIN %1 is enrolled for Amina Njeri").arg(defaultPin)),
        qPrintable(prompts->last().text));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ADM-001"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT person_id FROM biometric_enrollments WHERE device_user_id = ?"),
                 {defaultPin})
                 .toInt(),
        first);
    // Only the first enrolment is in the audit log; the refused one must not leave an entry.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'BIOMETRIC_ENROLL'")).toInt(),
        1);
    QVERIFY(second > 0);
}

// A PIN that the page makes up has to pass the same check as one that is typed, since ids of
// learners and hand-chosen PINs of staff can meet. The user is told to type a free one, as nothing
// in the empty field explains the clash.
void TestHardwareBiometricsPage::derivedPinOfAnotherPersonIsRefused()
{
    const int first = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    QVERIFY(first > 0);
    // The PIN the page would make up for this learner already stands for a
    // member of staff.
    const QString derived = QString::number(first + 1000);
    // The staff member has person id 5 and type STAFF. The check below reads the two together as
    // "STAFF:5", because an id alone does not tell a learner from a member of staff.
    TerminalEnrollmentRecord staff = enrollment(QStringLiteral("TSC-77"), derived, 5);
    staff.personType = QStringLiteral("STAFF");
    staff.personName = QStringLiteral("Mr Kariuki");
    QVERIFY(DatabaseManager::instance().saveBiometricEnrollment(staff));

    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    child<QComboBox>(&page, "enrollLearnerCombo")->setCurrentIndex(0);
    child<QLineEdit>(&page, "enrollPinEdit")->clear();
    prompts->accept();
    click(&page, "enrollButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Enrollment Failed"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "PIN %1 is already enrolled for Mr Kariuki (TSC-77). Type a free PIN for Amina Njeri and "
            "enroll again.")
            .arg(derived));
    QCOMPARE(scalarOf(QStringLiteral("SELECT person_type || ':' || person_id FROM biometric_enrollments "
                                     "WHERE device_user_id = ?"),
                 {derived})
                 .toString(),
        QStringLiteral("STAFF:5"));

    // The learner's own earlier enrolment under that PIN is renewed.
    QVERIFY(execSql(
        QStringLiteral("UPDATE biometric_enrollments SET person_type = 'STUDENT', person_id = ?"), {first}));
    prompts->accept();
    click(&page, "enrollButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Biometric Enrollment Saved"));
}

// The trigger lets the punch log accept rows but stops the attendance mark. Neither may remain: a
// punch without its mark would look as if the learner had been dealt with.
void TestHardwareBiometricsPage::checkInWhoseWritesFailIsNotReportedAsRecorded()
{
    QVERIFY(insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri")) > 0);
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_marks BEFORE INSERT ON attendance "
                                   "BEGIN SELECT RAISE(ABORT, 'register is locked'); END")));
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    // The code is a real learner's, so the check-in gets as far as the write that fails instead of
    // ending as an unmatched punch.
    child<QComboBox>(&page, "checkInCodeCombo")->setEditText(QStringLiteral("ADM-001"));
    prompts->accept();
    click(&page, "recordCheckInButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Not Recorded"));
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("register is locked")), qPrintable(prompts->last().text));
    QCOMPARE(punchRows(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 0);
}

// After a failed save the typed PIN and card stay in their fields, so the user can try again
// without entering them anew. The reason given by the database is passed on in the warning.
void TestHardwareBiometricsPage::enrolFailureKeepsTheFields()
{
    QVERIFY(insertLearner(QStringLiteral("ADM-001")) > 0);
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_enrolments BEFORE INSERT ON biometric_enrollments "
                                   "BEGIN SELECT RAISE(ABORT, 'terminal store is full'); END")));
    child<QComboBox>(&page, "enrollLearnerCombo")->setCurrentIndex(0);
    child<QLineEdit>(&page, "enrollPinEdit")->setText(QStringLiteral("4242"));
    child<QLineEdit>(&page, "enrollCardEdit")->setText(QStringLiteral("RFID-1"));
    prompts->accept();
    click(&page, "enrollButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Enrollment Failed"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("terminal store is full")),
        qPrintable(prompts->last().text));
    QCOMPARE(child<QLineEdit>(&page, "enrollPinEdit")->text(), QStringLiteral("4242"));
    QCOMPARE(child<QLineEdit>(&page, "enrollCardEdit")->text(), QStringLiteral("RFID-1"));
}

// Two cases in which there is no learner to enrol: an empty list, and a chosen learner who has
// since been deleted. No answers are queued, because neither case may raise a dialog.
void TestHardwareBiometricsPage::enrolWithoutLearnersDoesNothing()
{
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    child<QLineEdit>(&page, "enrollPinEdit")->setText(QStringLiteral("4242"));
    click(&page, "enrollButton");
    QCOMPARE(prompts->count(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt(), 0);

    // A learner deleted after the list was read is not enrolled either.
    QVERIFY(insertLearner(QStringLiteral("ADM-001")) > 0);
    page.refreshAll();
    child<QComboBox>(&page, "enrollLearnerCombo")->setCurrentIndex(0);
    // The box still holds the old entry with its id, so the page has to look the learner up again
    // before it writes; otherwise an enrolment would point at nobody.
    QVERIFY(execSql(QStringLiteral("DELETE FROM students")));
    click(&page, "enrollButton");
    QCOMPARE(prompts->count(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt(), 0);
}

// The box can be typed into, so its text may be empty, a fragment, or a whole entry. Only the last
// names one learner for certain; a fragment is not completed on the user's behalf even when a
// single learner matches it.
void TestHardwareBiometricsPage::enrolNeedsALearnerPicked_data()
{
    QTest::addColumn<QString>("typed"); // what the learner box holds; "" = untouched
    QTest::addColumn<bool>("enrolled");
    QTest::newRow("untouched") << QString() << false;
    QTest::newRow("part of a name") << QStringLiteral("Brian") << false;
    QTest::newRow("an entry picked") << QStringLiteral("ADM-002 \u2014 Brian Otieno (Grade 4)") << true;
}

// Two learners are stored and the second is the one wanted, so a page that fell back to the first
// entry would be caught. A PIN is typed in each case, which leaves the learner as the only thing
// missing.
void TestHardwareBiometricsPage::enrolNeedsALearnerPicked()
{
    QFETCH(QString, typed);
    QFETCH(bool, enrolled);
    QVERIFY(insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri")) > 0);
    const int brian = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"));
    HardwareBiometricsPage page;
    page.showEnrollmentTab();
    auto *learner = child<QComboBox>(&page, "enrollLearnerCombo");
    // Thousands of learners: the box is searchable and nobody stands chosen.
    QVERIFY(learner->isEditable());
    QCOMPARE(learner->currentText(), QString());
    if (!typed.isEmpty())
        learner->setEditText(typed);
    child<QLineEdit>(&page, "enrollPinEdit")->setText(QStringLiteral("4242"));
    prompts->accept();
    click(&page, "enrollButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title,
        enrolled ? QStringLiteral("Biometric Enrollment Saved") : QStringLiteral("No Learner Chosen"));
    // Counted twice: once for the learner meant and once over the whole table, so an enrolment
    // under the wrong person fails the test too.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments WHERE person_id = ?"), {brian})
            .toInt(),
        enrolled ? 1 : 0);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_enrollments")).toInt(), enrolled ? 1 : 0);
}

// An empty table explains itself with a label laid over its viewport. Both tabs are opened first,
// since their content is filled when they are shown.
void TestHardwareBiometricsPage::emptyTablesSayHowRowsCome()
{
    const int learner = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Njeri"));
    HardwareBiometricsPage page;
    page.showAttendanceTab();
    page.showEnrollmentTab();
    // Looks the label up anew on each call and gives a null pointer if the table has none, which
    // is why the checks test the pointer before using it.
    const auto hint = [&](const char *table) {
        return child<QTableWidget>(&page, table)
            ->viewport()
            ->findChild<QLabel *>(QStringLiteral("emptyTableHint"));
    };
    // isHidden() is asked and not isVisible(): the page itself is never shown in this test, so
    // isVisible() would be false for any widget on it.
    QVERIFY(hint("punchLogTable") && !hint("punchLogTable")->isHidden());
    QVERIFY(hint("punchLogTable")->text().startsWith(QStringLiteral("No check-ins yet.")));
    QVERIFY(hint("enrollmentTable") && !hint("enrollmentTable")->isHidden());
    QVERIFY(hint("enrollmentTable")->text().startsWith(QStringLiteral("No learner is enrolled")));
    // The first enrolment takes the hint away.
    auto *box = child<QComboBox>(&page, "enrollLearnerCombo");
    // The learner is chosen by the id stored with the entry, so the wording of the label does not
    // matter here.
    box->setCurrentIndex(box->findData(learner));
    prompts->accept();
    click(&page, "enrollButton");
    QCOMPARE(child<QTableWidget>(&page, "enrollmentTable")->rowCount(), 1);
    QVERIFY(hint("enrollmentTable")->isHidden());
}

// Supplies main() with a QApplication, which widgets need, and runs the class above. The moc
// output is included after it because a class with Q_OBJECT that is declared in a source file has
// its generated code compiled in that same file.
QTEST_MAIN(TestHardwareBiometricsPage)
#include "tst_hardwarebiometricspage.moc"
