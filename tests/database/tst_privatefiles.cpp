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
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    void aSaveNeverWritesThroughALinkPlantedMeanwhile_data();
    void aSaveNeverWritesThroughALinkPlantedMeanwhile();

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
    // A link left at the socket name's record (by any process of the user)
    // was written through, and the file it pointed to narrowed.
    QTest::newRow("the socket name written over a link planted at it") << "window through a link";
}

void TestPrivateFiles::everythingKeptIsTheUsersAlone()
{
    QFETCH(QString, member);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DatabaseManager &db = DatabaseManager::instance();
    QStringList files;           // each 0600
    const QString folder = data; // 0700
    std::unique_ptr<SingleInstanceGuard> guard;
    QString victim; // a file of the user's a link points to
    const QByteArray victimText = "a letter of the user's own\n";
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
        if (member == QLatin1String("window through a link")) {
            QVERIFY(PrivateFiles::ensureOwnFolder(data));
            const QString elsewhere = m_env->path(QStringLiteral("elsewhere"));
            QVERIFY(QDir().mkpath(elsewhere));
            victim = elsewhere + QStringLiteral("/letter.txt");
            QFile letter(victim);
            QVERIFY(letter.open(QIODevice::WriteOnly) && letter.write(victimText) == victimText.size());
            letter.close();
            QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                         QFile::encodeName(data + QStringLiteral("/window.socket")).constData()),
                0);
        }
        guard = std::make_unique<SingleInstanceGuard>(runtime + QStringLiteral("/orvanta.ipc"));
        guard->setSchoolFolder(data);
        QCOMPARE(guard->tryRun(QString()), SingleInstanceGuard::Outcome::Running);
        files = {guard->lockPath(), data + QStringLiteral("/window.socket")};
    }
    for (const QString &file : std::as_const(files))
        QVERIFY2(
            modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
    QCOMPARE(modeOf(folder), 0700);
    if (!victim.isEmpty()) {
        QVERIFY(!QFileInfo(data + QStringLiteral("/window.socket")).isSymLink());
        QFile letter(victim);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), victimText);
        QCOMPARE(modeOf(victim), 0644);
    }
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

void TestPrivateFiles::aSaveNeverWritesThroughALinkPlantedMeanwhile_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link at the file's name to a file of the user's") << "file link";
    QTest::newRow("a link at the file's name to no file yet") << "dangling link";
    QTest::newRow("the folder swapped for a link to another folder") << "folder link";
    // Not links, but names a save that opened its file would write into
    // (a second name of the user's file) or wait on for ever (a pipe).
    QTest::newRow("a second name of a file of the user's at the file's name") << "hard link";
    QTest::newRow("a pipe at the file's name") << "fifo";
}

// A save checked for a link at its name and then opened the name again: a
// link planted in between (by another process of the same user, on any
// schedule) was written through, and the file it pointed to became the
// saved file's and 0600. Here a thread plants links for the whole run of
// many saves; nothing outside the folder is ever written or narrowed.
void TestPrivateFiles::aSaveNeverWritesThroughALinkPlantedMeanwhile()
{
    QFETCH(QString, planted);
    const QString folder = m_env->path(QStringLiteral("kept"));
    const QString elsewhere = m_env->path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(PrivateFiles::ensureOwnFolder(folder));
    const QString saved = folder + QStringLiteral("/record.json");
    const QString victim = elsewhere + QStringLiteral("/letter.txt");
    const QByteArray victimText = "a letter of the user's own\n";
    const bool ownLetter = planted == QLatin1String("file link") || planted == QLatin1String("hard link");
    if (ownLetter) {
        QFile letter(victim);
        QVERIFY(letter.open(QIODevice::WriteOnly) && letter.write(victimText) == victimText.size());
        letter.close();
        QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
    }
    const QByteArray nativeSaved = QFile::encodeName(saved);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray aside = QFile::encodeName(folder + QStringLiteral(".aside"));
    const QByteArray target = QFile::encodeName(planted == QLatin1String("folder link") ? elsewhere : victim);

    if (planted == QLatin1String("folder link"))
        QCOMPARE(::symlink(target.constData(), aside.constData()), 0);
    std::atomic<bool> stop{false};
    std::thread planter([&] {
        while (!stop.load()) {
            if (planted == QLatin1String("folder link")) {
                // The folder and a link to another one trade names at once,
                // and back: the name is never missing.
                if (::renameat2(
                        AT_FDCWD, nativeFolder.constData(), AT_FDCWD, aside.constData(), RENAME_EXCHANGE)
                    != 0)
                    break;
                std::this_thread::yield();
                ::renameat2(AT_FDCWD, nativeFolder.constData(), AT_FDCWD, aside.constData(), RENAME_EXCHANGE);
            } else if (planted == QLatin1String("hard link")) {
                ::unlink(nativeSaved.constData());
                ::link(target.constData(), nativeSaved.constData());
            } else if (planted == QLatin1String("fifo")) {
                ::unlink(nativeSaved.constData());
                ::mkfifo(nativeSaved.constData(), 0600);
            } else {
                ::unlink(nativeSaved.constData());
                ::symlink(target.constData(), nativeSaved.constData());
            }
            std::this_thread::yield();
        }
    });
    int kept = 0;
    for (int i = 0; i < 400; ++i) {
        if (PrivateFiles::writeOwnFile(saved, QByteArray("{\"save\":") + QByteArray::number(i) + "}"))
            ++kept;
    }
    stop = true;
    planter.join();
    // A link left at the end is the planter's last; the next save replaces it.
    QVERIFY(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
    QString error;
    QVERIFY2(PrivateFiles::writeOwnFile(saved, "{\"save\":\"last\"}", &error), qPrintable(error));
    qInfo("%d of 400 saves kept while links were planted", kept);

    struct stat info;
    QVERIFY(::lstat(nativeSaved.constData(), &info) == 0);
    QVERIFY2(S_ISREG(info.st_mode), "the program's own file stands at the name");
    QCOMPARE(modeOf(saved), 0600);
    // Nothing was written outside the folder, and nothing there narrowed.
    if (ownLetter) {
        QFile letter(victim);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        QCOMPARE(letter.readAll(), victimText);
        QCOMPARE(modeOf(victim), 0644);
    }
    QDir other(elsewhere);
    QStringList expected;
    if (ownLetter)
        expected << QStringLiteral("letter.txt");
    QCOMPARE(
        other.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), expected);
    // No temporary file is left behind in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("record.json")});
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
