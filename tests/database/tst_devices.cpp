/*
 * Checks how DatabaseManager stores hardware devices, terminal enrollments and punch logs, against
 * a database made anew for each test. A test fills a record with one of the two builders or by
 * hand, changes the field it is about, saves it through the singleton and reads it back through
 * the list and lookup calls. Times are compared as literal text, so the tests need the clock to
 * stand at 2026-03-14 09:05 once init() has run. Refused writes are followed by a read that shows
 * the earlier rows are still as they were.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Leaves role, status, last seen time, vendor id and default flag unset, so a test that reads one
// of them back sees a default and not something given here.
PeripheralDeviceRecord device(
    const QString &uid, const QString &name, const QString &category = QStringLiteral("RECEIPT_PRINTER"))
{
    PeripheralDeviceRecord d;
    d.deviceUid = uid;
    d.name = name;
    d.category = category;
    d.transport = QStringLiteral("NETWORK_RAW_9100");
    d.endpoint = QStringLiteral("10.0.0.5:9100");
    return d;
}

// Person type, template hash and enrolment time stay unset for the defaults test. The name is
// built from the code, "Learner ADM-0007" for ADM-0007, and both the audit text and the search
// test depend on that form.
TerminalEnrollmentRecord enrollment(const QString &pin, int personId, const QString &code)
{
    TerminalEnrollmentRecord e;
    e.personId = personId;
    e.personCode = code;
    e.personName = QStringLiteral("Learner ") + code;
    e.deviceUserId = pin;
    e.cardUid = QString("");
    e.fingerIndex = 6;
    return e;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and around each row of a data-driven one. A slot ending in _data supplies the rows for the slot
// of the same name without the suffix, so the two must be renamed together.
class TestDevices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDeviceGetsDefaults();
    void rescanKeepsRoleDefaultAndVendor();
    void listFilter_data();
    void listFilter();
    void defaultMovesWithinRole();
    void unregisteredDeviceRoleFailsAndChangesNothing();

    void enrollmentDefaultsAndAudit();
    void savingAnotherPersonsPinIsRefused();
    void lookupByDeviceUserIdIsExact_data();
    void lookupByDeviceUserIdIsExact();
    void enrollmentSearch();

    void punchLogNewestFirstWithinLimit();
    void unmatchedPunchStoresEmptyCodeAndName();

private:
    // Holds the environment of the running test; it is empty between cleanup() and the next
    // init().
    std::unique_ptr<test::TestEnvironment> env;
};

// The environment has to exist before the database is made through it. make_unique builds the new
// object before the assignment drops the old one, so it is the reset in cleanup() that keeps two
// environments from being alive at once.
void TestDevices::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

// Runs after a failed test too, so a QVERIFY that returns early doesn't leave its environment to
// the next test.
void TestDevices::cleanup()
{
    env.reset();
}

void TestDevices::newDeviceGetsDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.saveHardwareDevice(
                 device(QStringLiteral("NET:10.0.0.5"), QStringLiteral("Bursar printer")), &error),
        qPrintable(error));
    // first() needs a list that isn't empty; the verified save above guarantees the one row.
    const PeripheralDeviceRecord stored = db.hardwareDevices(QString()).first();
    QCOMPARE(stored.roleAssignment, QStringLiteral("GENERAL_OFFICE"));
    QCOMPARE(stored.status, QStringLiteral("Online"));
    // Last seen is written with a space between date and time, while enrolments use a "T". The
    // comparison is on text, so the two forms can't be swapped.
    QCOMPARE(stored.lastSeen, QStringLiteral("2026-03-14 09:05:00"));
    QCOMPARE(stored.vendorProductId, QString(""));
    QCOMPARE(stored.isDefault, false);

    // The uid and the other fields are valid, so the missing name alone causes the refusal.
    PeripheralDeviceRecord noName = device(QStringLiteral("NET:10.0.0.6"), QString());
    QVERIFY(!db.saveHardwareDevice(noName, &error));
}

void TestDevices::rescanKeepsRoleDefaultAndVendor()
{
    DatabaseManager &db = DatabaseManager::instance();
    PeripheralDeviceRecord d = device(QStringLiteral("USB:1"), QStringLiteral("Printer"));
    d.vendorProductId = QStringLiteral("04b8:0202");
    QVERIFY(db.saveHardwareDevice(d));

    // The uid is still USB:1, so this save updates the row. The new name is taken, but the role
    // and default flag sent along are ignored; those change through assignDeviceRole().
    d.name = QStringLiteral("Printer (renamed)");
    d.roleAssignment = QStringLiteral("BURSAR_POS");
    d.isDefault = true;
    d.vendorProductId = QString("");
    QVERIFY(db.saveHardwareDevice(d));
    PeripheralDeviceRecord stored = db.hardwareDevices(QString()).first();
    QCOMPARE(stored.name, QStringLiteral("Printer (renamed)"));
    QCOMPARE(stored.roleAssignment, QStringLiteral("GENERAL_OFFICE"));
    QCOMPARE(stored.isDefault, false);
    QCOMPARE(stored.vendorProductId, QStringLiteral("04b8:0202"));

    // A vendor id that a rescan does report replaces the stored one. The size of 1 below shows
    // that three saves under one uid still make one row.
    d.vendorProductId = QStringLiteral("04b8:0e15");
    QVERIFY(db.saveHardwareDevice(d));
    QCOMPARE(db.hardwareDevices(QString()).first().vendorProductId, QStringLiteral("04b8:0e15"));
    QCOMPARE(db.hardwareDevices(QString()).size(), 1);
}

void TestDevices::listFilter_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("count");
    QTest::newRow("ALL") << "ALL" << 3;
    QTest::newRow("empty") << "" << 3;
    QTest::newRow("blank") << "   " << 3;
    // Only the upper-case word lifts the filter. In lower case it is compared as a category name,
    // and none of the three devices has it.
    QTest::newRow("all in lower case is a category") << "all" << 0;
    QTest::newRow("one category, trimmed") << " RECEIPT_PRINTER " << 2;
}

// Two devices take the builder's default category and one is a terminal, so the trimmed
// RECEIPT_PRINTER row expects 2 of 3.
void TestDevices::listFilter()
{
    QFETCH(QString, category);
    QFETCH(int, count);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveHardwareDevice(device(QStringLiteral("A"), QStringLiteral("Front desk"))));
    QVERIFY(db.saveHardwareDevice(device(QStringLiteral("B"), QStringLiteral("Bursar"))));
    QVERIFY(db.saveHardwareDevice(
        device(QStringLiteral("C"), QStringLiteral("Gate"), QStringLiteral("ZKTECO_TERMINAL"))));
    QCOMPARE(db.hardwareDevices(category).size(), count);
}

void TestDevices::defaultMovesWithinRole()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveHardwareDevice(device(QStringLiteral("A"), QStringLiteral("Printer A"))));
    QVERIFY(db.saveHardwareDevice(device(QStringLiteral("B"), QStringLiteral("Printer B"))));
    QVERIFY(db.assignDeviceRole(QStringLiteral("A"), QStringLiteral("BURSAR_POS"), true));
    // B takes the default over in the same role, so A must lose its flag in this call: a role has
    // one default at a time.
    QVERIFY(db.assignDeviceRole(QStringLiteral("B"), QStringLiteral("BURSAR_POS"), true));
    QList<PeripheralDeviceRecord> list = db.hardwareDevices(QString());
    QCOMPARE(list.at(0).deviceUid, QStringLiteral("B"));
    QCOMPARE(list.at(0).isDefault, true);
    QCOMPARE(list.at(1).isDefault, false);

    // Assigning A again without the flag keeps it in the role and must not disturb B, which
    // remains the default and stays at index 0.
    QVERIFY(db.assignDeviceRole(QStringLiteral("A"), QStringLiteral("BURSAR_POS"), false));
    list = db.hardwareDevices(QString());
    QCOMPARE(list.at(0).deviceUid, QStringLiteral("B"));
    QCOMPARE(list.at(0).isDefault, true);
    QCOMPARE(list.at(1).roleAssignment, QStringLiteral("BURSAR_POS"));
    QCOMPARE(list.at(1).isDefault, false);
}

void TestDevices::unregisteredDeviceRoleFailsAndChangesNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveHardwareDevice(device(QStringLiteral("A"), QStringLiteral("Printer A"))));
    QVERIFY(db.assignDeviceRole(QStringLiteral("A"), QStringLiteral("BURSAR_POS"), true));
    // Asks for the default flag on purpose. If the role's old default were cleared before the uid
    // was found to be unknown, A would lose its flag, and the last check would catch it.
    QVERIFY(!db.assignDeviceRole(QStringLiteral("GHOST"), QStringLiteral("BURSAR_POS"), true));
    const PeripheralDeviceRecord stored = db.hardwareDevices(QString()).first();
    QCOMPARE(stored.roleAssignment, QStringLiteral("BURSAR_POS"));
    QCOMPARE(stored.isDefault, true);
}

void TestDevices::enrollmentDefaultsAndAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The blanks around the PIN are deliberate: the stored row has it trimmed to 1001, while the
    // audit text further down shows it as it was given, which is why two spaces stand on either
    // side there.
    TerminalEnrollmentRecord e = enrollment(QStringLiteral(" 1001 "), 7, QStringLiteral("ADM-0007"));
    e.cardUid = QStringLiteral("RF-77");
    QString error;
    QVERIFY2(db.saveBiometricEnrollment(e, &error), qPrintable(error));
    const TerminalEnrollmentRecord stored = db.biometricEnrollments(QString()).first();
    QCOMPARE(stored.personType, QStringLiteral("STUDENT"));
    QCOMPARE(stored.deviceUserId, QStringLiteral("1001"));
    QCOMPARE(stored.templateHash, QStringLiteral("ZKFP10-SHA256-AUTO"));
    QCOMPARE(stored.enrolledAt, QStringLiteral("2026-03-14T09:05:00"));
    // Must be read before the next save, as only the latest entry is fetched. value(0) gives a
    // default record on an empty list, so a missing entry fails the comparison instead of stopping
    // the program.
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("BIOMETRIC_ENROLL"));
    QCOMPARE(entry.details, QStringLiteral("Bound Learner ADM-0007 (ADM-0007) -> PIN  1001  / RFID RF-77"));

    TerminalEnrollmentRecord missingName = enrollment(QStringLiteral("1002"), 8, QStringLiteral("ADM-0008"));
    missingName.personName = QString();
    QVERIFY(!db.saveBiometricEnrollment(missingName, &error));
    QCOMPARE(db.biometricEnrollments(QString()).size(), 1);
}

void TestDevices::savingAnotherPersonsPinIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveBiometricEnrollment(enrollment(QStringLiteral("1001"), 7, QStringLiteral("ADM-0007"))));
    const QList<TerminalEnrollmentRecord> before = db.biometricEnrollments(QString());
    QString error;
    // Person 9 asks for the PIN person 7 holds. The message has to name the holder's code, and the
    // unchanged row id below shows that the enrolment wasn't deleted and written again.
    QVERIFY(!db.saveBiometricEnrollment(enrollment(QStringLiteral("1001"), 9, QStringLiteral("ADM-0009")), &error));
    QVERIFY2(error.contains(QStringLiteral("ADM-0007")), qPrintable(error));
    const QList<TerminalEnrollmentRecord> all = db.biometricEnrollments(QString());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().id, before.first().id);
    QCOMPARE(all.first().personId, 7);
    QCOMPARE(all.first().personCode, QStringLiteral("ADM-0007"));
}

void TestDevices::lookupByDeviceUserIdIsExact_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("personId");
    QTest::newRow("enrolled pin") << "1001" << 7;
    QTest::newRow("pin with blanks") << " 1001 " << 7;
    // 100 begins both enrolled PINs, and 10% would match both as a LIKE pattern, so either row
    // would find somebody if the lookup were anything but an equality test.
    QTest::newRow("prefix of a pin") << "100" << 0;
    QTest::newRow("wildcard") << "10%" << 0;
    QTest::newRow("unknown pin") << "9999" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestDevices::lookupByDeviceUserIdIsExact()
{
    QFETCH(QString, pin);
    QFETCH(int, personId);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveBiometricEnrollment(enrollment(QStringLiteral("1001"), 7, QStringLiteral("ADM-0007"))));
    // 10011 begins with 1001, so a prefix match could return person 8 for person 7's PIN.
    QVERIFY(db.saveBiometricEnrollment(enrollment(QStringLiteral("10011"), 8, QStringLiteral("ADM-0008"))));
    const TerminalEnrollmentRecord found = db.biometricEnrollmentByDeviceUserId(pin);
    QCOMPARE(found.personId, personId);
    // A miss comes back as a record without a positive id and with person 0, not as an error;
    // callers can tell the two apart by the id.
    QCOMPARE(found.id > 0, personId > 0);
}

void TestDevices::enrollmentSearch()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveBiometricEnrollment(enrollment(QStringLiteral("1001"), 7, QStringLiteral("ADM-0007"))));
    QVERIFY(db.saveBiometricEnrollment(enrollment(QStringLiteral("2002"), 8, QStringLiteral("ADM-0008"))));
    // Blanks are trimmed and case is ignored. The code is also part of the builder's name, so this
    // line passes whether the match is on code or name.
    QCOMPARE(db.biometricEnrollments(QStringLiteral(" adm-0008 ")).size(), 1);
    QCOMPARE(db.biometricEnrollments(QStringLiteral("learner")).size(), 2);
    QCOMPARE(db.biometricEnrollments(QStringLiteral("3003")).size(), 0);
}

void TestDevices::punchLogNewestFirstWithinLimit()
{
    DatabaseManager &db = DatabaseManager::instance();
    BiometricPunchLogRecord punch;
    punch.deviceName = QStringLiteral("Gate");
    punch.deviceEndpoint = QStringLiteral("127.0.0.1:4370");
    punch.verifyMode = QStringLiteral("FINGERPRINT");
    punch.punchTimestamp = QStringLiteral("2026-03-14 07:30:00");
    punch.mappedPersonType = QStringLiteral("STUDENT");
    punch.matchStrategy = QStringLiteral("EXACT_ENROLLMENT");
    punch.attendanceAction = QStringLiteral("MARKED_PRESENT");
    punch.notes = QString("");
    // All 150 punches share one time, so only the order of writing can separate them. The newest
    // 100 are then ids 150 down to 51. A limit of 0 gives no rows and -1 gives all of them.
    for (int i = 1; i <= 150; ++i) {
        punch.deviceUserId = QString::number(i);
        QVERIFY(db.addBiometricPunchLog(punch));
    }
    const QList<BiometricPunchLogRecord> latest = db.biometricPunchLogs(100);
    QCOMPARE(latest.size(), 100);
    QCOMPARE(latest.first().id, 150);
    QCOMPARE(latest.last().id, 51);
    QCOMPARE(db.biometricPunchLogs(0).size(), 0);
    QCOMPARE(db.biometricPunchLogs(-1).size(), 150);

    // A sync writes the punches a terminal kept offline after later ones:
    // the log still reads newest first by the time of the punch.
    punch.deviceUserId = QStringLiteral("late-written");
    punch.punchTimestamp = QStringLiteral("2026-03-13 16:05:00");
    QVERIFY(db.addBiometricPunchLog(punch));
    punch.deviceUserId = QStringLiteral("newest");
    punch.punchTimestamp = QStringLiteral("2026-03-14 09:00:00");
    QVERIFY(db.addBiometricPunchLog(punch));
    // "late-written" has a higher id than the 150 before it but a time on the previous day, so it
    // comes last. Among the punches of equal time the highest id still leads, which puts "150"
    // right after "newest".
    const QList<BiometricPunchLogRecord> all = db.biometricPunchLogs(-1);
    QCOMPARE(all.first().deviceUserId, QStringLiteral("newest"));
    QCOMPARE(all.at(1).deviceUserId, QStringLiteral("150"));
    QCOMPARE(all.last().deviceUserId, QStringLiteral("late-written"));
}

void TestDevices::unmatchedPunchStoresEmptyCodeAndName()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The mapped code, name and person id are never set: a punch whose PIN belongs to nobody must
    // still be logged, with person 0.
    BiometricPunchLogRecord punch;
    punch.deviceName = QStringLiteral("Gate");
    punch.deviceEndpoint = QStringLiteral("127.0.0.1:4370");
    punch.deviceUserId = QStringLiteral("5555");
    punch.verifyMode = QStringLiteral("RFID_CARD");
    punch.punchTimestamp = QStringLiteral("2026-03-14 07:31:00");
    punch.mappedPersonType = QStringLiteral("UNKNOWN");
    punch.matchStrategy = QStringLiteral("UNMAPPED");
    punch.attendanceAction = QStringLiteral("UNMAPPED_PENDING");
    punch.notes = QStringLiteral("Assign this PIN");
    QString error;
    QVERIFY2(db.addBiometricPunchLog(punch, &error), qPrintable(error));
    const BiometricPunchLogRecord stored = db.biometricPunchLogs(1).first();
    QCOMPARE(stored.mappedCode, QString(""));
    QCOMPARE(stored.mappedName, QString(""));
    QCOMPARE(stored.mappedPersonId, 0);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDevices)
#include "tst_devices.moc"
