#include "core/database/DatabaseManager.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SingleInstanceGuard.h"
#include "core/security/SecurityUtils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>
#include <sys/stat.h>

using namespace orvanta;

namespace {

// The mode bits of a file or folder, or -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

// Everything the program keeps is the user's alone. A school the program
// made sat in a folder of mode 0755 as a file of mode 0644 (its log and
// index followed it), and so did the receipt spool with a learner's name and
// payment, for any account on a shared computer, while the copies of the
// school were owner-only.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everythingKeptIsTheUsersAlone_data();
    void everythingKeptIsTheUsersAlone();
    void aFolderIsMadePrivateOnlyByTakingRights_data();
    void aFolderIsMadePrivateOnlyByTakingRights();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
    mode_t m_mask = 0;
};

void TestPrivateFiles::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    // The usual mask, which leaves new files readable by everyone.
    m_mask = ::umask(022);
}

void TestPrivateFiles::cleanup()
{
    DatabaseManager::instance().close();
    ::umask(m_mask);
    m_env.reset();
}

void TestPrivateFiles::everythingKeptIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("member");
    QTest::newRow("a school made now, with its log and index") << "new school";
    QTest::newRow("a school of an earlier release, open to others") << "wide school";
    QTest::newRow("the receipt spool") << "spool";
    QTest::newRow("the workstation key") << "key";
    QTest::newRow("the lock and socket name of the running window") << "window";
}

void TestPrivateFiles::everythingKeptIsTheUsersAlone()
{
    QFETCH(QString, member);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DatabaseManager &db = DatabaseManager::instance();
    QStringList files;           // each 0600
    const QString folder = data; // 0700
    std::unique_ptr<SingleInstanceGuard> guard;
    if (member == QLatin1String("new school") || member == QLatin1String("wide school")) {
        const QString school = data + QStringLiteral("/orvanta_standalone.sqlite3");
        QVERIFY2(db.initialize(school), qPrintable(db.openError()));
        if (member == QLatin1String("wide school")) {
            db.close();
            QCOMPARE(::chmod(QFile::encodeName(school).constData(), 0664), 0);
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0775), 0);
            QVERIFY2(db.initialize(school), qPrintable(db.openError()));
        }
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview")));
        files = {school, school + QStringLiteral("-wal"), school + QStringLiteral("-shm")};
    } else if (member == QLatin1String("spool")) {
        PeripheralDeviceRecord printer;
        printer.name = QStringLiteral("Counter");
        printer.transport = QStringLiteral("SPOOL");
        const RawSendResult sent = sendRawToDevice(printer, "Amani Otieno KES 1,500");
        QVERIFY2(sent.kept, qPrintable(sent.status));
        files = {thermalSpoolFilePath()};
        QCOMPARE(modeOf(QFileInfo(thermalSpoolFilePath()).absolutePath()), 0700);
    } else if (member == QLatin1String("key")) {
        QString error;
        QVERIFY2(!SecurityUtils::workstationKey(&error).isEmpty(), qPrintable(error));
        files = {SecurityUtils::workstationKeyFilePath()};
    } else {
        const QString runtime = m_env->path(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        guard = std::make_unique<SingleInstanceGuard>(runtime + QStringLiteral("/orvanta.ipc"));
        guard->setSchoolFolder(data);
        QCOMPARE(guard->tryRun(QString()), SingleInstanceGuard::Outcome::Running);
        files = {guard->lockPath(), data + QStringLiteral("/window.socket")};
    }
    for (const QString &file : std::as_const(files))
        QVERIFY2(
            modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
    QCOMPARE(modeOf(folder), 0700);
}

// A folder made private once got mode 0700 whatever it had: a folder the
// user made read-only (0555) became writable, and a school was then made
// or opened for writing in it.
void TestPrivateFiles::aFolderIsMadePrivateOnlyByTakingRights_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("open to all (0755)") << 0755 << 0700;
    QTest::newRow("read-only for all (0555)") << 0555 << 0500;
    QTest::newRow("open to the group (0750)") << 0750 << 0700;
    QTest::newRow("writable by all (0777)") << 0777 << 0700;
    QTest::newRow("entered by others only (0711)") << 0711 << 0700;
    QTest::newRow("read-only, readable by others (0505)") << 0505 << 0500;
    QTest::newRow("private already (0700)") << 0700 << 0700;
    QTest::newRow("private and read-only (0500)") << 0500 << 0500;
    QTest::newRow("closed to its owner too (0000)") << 0000 << 0000;
    QTest::newRow("writable by others, not the owner (0577)") << 0577 << 0500;
}

void TestPrivateFiles::aFolderIsMadePrivateOnlyByTakingRights()
{
    QFETCH(int, before);
    QFETCH(int, after);
    const QString folder = m_env->path(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(before)), 0);
    QString error;
    const bool own = PrivateFiles::ensureOwnFolder(folder, &error);
    const int mode = modeOf(folder);
    // Given back, so the folder can be removed.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QVERIFY2(own, qPrintable(error));
    QCOMPARE(mode, after);
    // Only ever fewer rights than before.
    QCOMPARE(mode & ~before, 0);
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
