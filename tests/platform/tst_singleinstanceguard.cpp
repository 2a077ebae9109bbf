#include "core/platform/SchoolHolders.h"
#include "core/platform/SingleInstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta;

Q_DECLARE_METATYPE(orvanta::SingleInstanceGuard::Outcome)

namespace {
constexpr auto Running = SingleInstanceGuard::Outcome::Running;
constexpr auto HandedOver = SingleInstanceGuard::Outcome::HandedOver;
constexpr auto Unreachable = SingleInstanceGuard::Outcome::Unreachable;
constexpr auto NotResponding = SingleInstanceGuard::Outcome::NotResponding;
constexpr auto HandedOverWhileStarting = SingleInstanceGuard::Outcome::HandedOverWhileStarting;

// A second start decides on a thread of its own while this one's events
// run, as the running window's do in its own process: the running window
// answers a hand-over from its event loop.
SingleInstanceGuard::Outcome startBeside(SingleInstanceGuard &guard, const QString &payload)
{
    std::atomic<SingleInstanceGuard::Outcome> outcome{Unreachable};
    std::atomic_bool decided{false};
    const std::unique_ptr<QThread> start(QThread::create([&] {
        outcome = guard.tryRun(payload);
        decided = true;
    }));
    start->start();
    QDeadlineTimer deadline(60000);
    while (!decided && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start->wait();
    return outcome;
}

// A bound socket file nobody listens on: what a crashed instance leaves, or
// what a running one has before it listens.
bool bindWithoutListening(const QString &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}
// Rights a test takes away from a folder hold only for a user other than
// root: under root the tree is given to "nobody" and the process acts as
// it until this ends.
class GuardTestUser
{
public:
    explicit GuardTestUser(const QString &tree)
    {
        if (geteuid() != 0)
            return;
        ::chown(QFile::encodeName(tree).constData(), 65534, 65534);
        QDirIterator files(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (files.hasNext())
            (void)::lchown(QFile::encodeName(files.next()).constData(), 65534, 65534);
        m_dropped = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
    }
    ~GuardTestUser()
    {
        if (m_dropped) {
            [[maybe_unused]] const int user = ::setresuid(0, 0, 0);
            [[maybe_unused]] const int group = ::setresgid(0, 0, 0);
        }
    }
    bool holds() const { return geteuid() != 0; }

private:
    bool m_dropped = false;
};

// A memory disk of its own at `folder` (mode 0700), read-only or filled to
// its last byte: mounting needs root; isMounted() is false elsewhere.
class GuardTestDisk
{
public:
    GuardTestDisk(const QString &folder, bool readOnly)
        : m_folder(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        if (!m_mounted)
            return;
        if (readOnly) {
            m_ready = ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        } else {
            QFile filler(folder + QStringLiteral("/filler"));
            if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                const QByteArray block(4096, 'f');
                while (filler.write(block) == block.size()) { }
            }
            m_ready = true;
        }
    }
    ~GuardTestDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool isReady() const { return m_mounted && m_ready; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    bool m_ready = false;
};

} // namespace

class TestSingleInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void secondStartHandsOverItsTarget_data();
    void secondStartHandsOverItsTarget();
    void startsArriveInOrder();
    void silentClientMeansActivate();
    void theRetryOfAStartLeftUnansweredIsNotDeliveredTwice();
    void staleSocketIsRemovedAndNameReleased();
    void unreachableAndUnlistenableNameEnds();
    void theNameIsTakenOnlyFromAnEndedInstance_data();
    void theNameIsTakenOnlyFromAnEndedInstance();
    void twoStartsAtOnceRunOnce();
    void socketAcceptsOnlyTheSameUser();
    void bareNameLivesInTheUsersRuntimeFolder();
    void aStartIsServedOnlyByItsOwnRunningWindow_data();
    void aStartIsServedOnlyByItsOwnRunningWindow();
    void aFolderThatCannotHoldTheLockIsNoOtherInstance_data();
    void aFolderThatCannotHoldTheLockIsNoOtherInstance();
    void aStartIsAnsweredWhileTheWindowStarts();
    void aStartWithoutASchoolLockLooksForAnotherHolder_data();
    void aStartWithoutASchoolLockLooksForAnotherHolder();
    void normalizeActivationTarget_data();
    void normalizeActivationTarget();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("orvanta.ipc")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSingleInstanceGuard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSingleInstanceGuard::secondStartHandsOverItsTarget_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("received");
    QTest::newRow("no target") << QString() << QStringLiteral("ACTIVATE");
    QTest::newRow("link") << QStringLiteral("orvanta://students/new")
                          << QStringLiteral("orvanta://students/new");
    QTest::newRow("surrounding spaces trimmed")
        << QStringLiteral("  /srv/term1.orvbackup \n") << QStringLiteral("/srv/term1.orvbackup");
    QTest::newRow("blank target arrives empty") << QStringLiteral("   ") << QString();
    QTest::newRow("non-ASCII path") << QStringLiteral("/home/mwalimu/Hifadhi ya Shule/élèves_Ü.orvbackup")
                                    << QStringLiteral("/home/mwalimu/Hifadhi ya Shule/élèves_Ü.orvbackup");
    QTest::newRow("long target") << QString(QStringLiteral("/x/") + QString(20000, QLatin1Char('a')))
                                 << QString(QStringLiteral("/x/") + QString(20000, QLatin1Char('a')));
}

void TestSingleInstanceGuard::secondStartHandsOverItsTarget()
{
    QFETCH(QString, payload);
    QFETCH(QString, received);
    SingleInstanceGuard first(socketPath());
    QCOMPARE(first.tryRun(QString()), Running);
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);

    SingleInstanceGuard second(socketPath());
    QCOMPARE(startBeside(second, payload), HandedOver);
    // The process had taken the target when it answered; the window has
    // it once its event loop runs.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), received);
}

void TestSingleInstanceGuard::startsArriveInOrder()
{
    SingleInstanceGuard first(socketPath());
    QCOMPARE(first.tryRun(QString()), Running);
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);
    for (const QString &payload : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        SingleInstanceGuard other(socketPath());
        QCOMPARE(startBeside(other, payload), HandedOver);
    }
    QTRY_COMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("one"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("two"));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("three"));
}

void TestSingleInstanceGuard::silentClientMeansActivate()
{
    SingleInstanceGuard first(socketPath());
    QCOMPARE(first.tryRun(QString()), Running);
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);
    QLocalSocket client;
    client.connectToServer(socketPath(), QIODevice::WriteOnly);
    QVERIFY(client.waitForConnected(1000));
    client.disconnectFromServer();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ACTIVATE"));
}

// A start that gave up waiting for the answer was told "not responding
// ... try again", but the window had its target: the retry is answered and
// its target not opened a second time. A later start of the same target,
// after one that was answered, is the user's new request.
void TestSingleInstanceGuard::theRetryOfAStartLeftUnansweredIsNotDeliveredTwice()
{
    SingleInstanceGuard first(socketPath());
    QCOMPARE(first.tryRun(QString()), Running);
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);
    const QByteArray target = QByteArrayLiteral("orvanta://finance");
    {
        // The start that left: its target and end sent, gone before any
        // answer could reach it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
        // It hears nothing from the first byte on: an answer written before
        // its close, which a busy machine may schedule first, never reaches
        // it either.
        QVERIFY(::shutdown(fd, SHUT_RD) == 0);
        const QByteArray message = target + '\0';
        QCOMPARE(
            ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), ssize_t(message.size()));
        ::close(fd);
    }
    QTRY_COMPARE(spy.count(), 1);
    SingleInstanceGuard retry(socketPath());
    QCOMPARE(startBeside(retry, QString::fromUtf8(target)), HandedOver);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
    SingleInstanceGuard again(socketPath());
    QCOMPARE(startBeside(again, QString::fromUtf8(target)), HandedOver);
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QString::fromUtf8(target));
}

void TestSingleInstanceGuard::staleSocketIsRemovedAndNameReleased()
{
    QVERIFY(bindWithoutListening(socketPath()));
    QVERIFY(QFileInfo::exists(socketPath()));

    {
        SingleInstanceGuard first(socketPath());
        QCOMPARE(first.tryRun(QString()), Running);
    }
    // The running instance ended: the next start runs again.
    SingleInstanceGuard next(socketPath());
    QCOMPARE(next.tryRun(QStringLiteral("orvanta://backup")), Running);
}

void TestSingleInstanceGuard::unreachableAndUnlistenableNameEnds()
{
    // A folder the guard cannot make: a file stands at its parent's name.
    // No other instance can be there: the start goes on, without a lock
    // or a socket, and says why.
    QFile file(m_dir->filePath(QStringLiteral("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstanceGuard guard(m_dir->filePath(QStringLiteral("a-file/folder/orvanta.ipc")));
    QCOMPARE(guard.tryRun(QString()), Running);
    QVERIFY(!guard.isListening());
    QVERIFY2(guard.lockProblems().join(QLatin1Char(' ')).contains(m_dir->filePath(QStringLiteral("a-file"))),
        qPrintable(guard.lockProblems().join(QLatin1Char(' '))));
}

// A start once took any socket that did not answer within 250 ms for a
// crashed instance's, removed it and ran beside the instance still starting
// or busy. The lock beside the socket now decides.
void TestSingleInstanceGuard::theNameIsTakenOnlyFromAnEndedInstance_data()
{
    QTest::addColumn<QString>("holder"); // who holds the lock
    QTest::addColumn<bool>("listening"); // whether the holder's socket listens
    QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
    QTest::newRow("running, not listening yet") << "alive" << false << Unreachable;
    // A holder that takes the connection but never answers.
    QTest::newRow("running and listening, never answering") << "alive" << true << NotResponding;
    QTest::newRow("lock of an ended process") << "ended" << false << Running;
}

void TestSingleInstanceGuard::theNameIsTakenOnlyFromAnEndedInstance()
{
    QFETCH(QString, holder);
    QFETCH(bool, listening);
    QFETCH(SingleInstanceGuard::Outcome, outcome);
    const QString lockPath = socketPath() + QStringLiteral(".lock");
    QLockFile alive(lockPath);
    if (holder == QLatin1String("alive")) {
        QVERIFY(alive.tryLock(0));
    } else {
        QFile ended(lockPath);
        QVERIFY(ended.open(QIODevice::WriteOnly));
        ended.write("2147483600\norvanta\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QLocalServer server;
    if (listening)
        QVERIFY(server.listen(socketPath()));
    else
        QVERIFY(bindWithoutListening(socketPath()));

    SingleInstanceGuard start(socketPath());
    start.setHandOverBudget(300);
    QCOMPARE(start.tryRun(QStringLiteral("orvanta://studio")), outcome);
    // Whatever the start decided, a running holder's socket is still there.
    if (holder == QLatin1String("alive"))
        QVERIFY(QFileInfo::exists(socketPath()));
    if (listening)
        QTRY_VERIFY(server.hasPendingConnections());
}

void TestSingleInstanceGuard::twoStartsAtOnceRunOnce()
{
    for (int round = 0; round < 20; ++round) {
        QFile::remove(socketPath());
        std::atomic<int> decided{0};
        std::atomic<int> running{0};
        std::atomic<int> handedOver{0};
        const auto start = [&] {
            SingleInstanceGuard guard(socketPath());
            guard.setHandOverBudget(5000);
            const SingleInstanceGuard::Outcome outcome = guard.tryRun(QStringLiteral("x"));
            running += outcome == Running ? 1 : 0;
            handedOver += outcome == HandedOver ? 1 : 0;
            ++decided;
            // The running one stays, and answers, until the other has decided.
            while (outcome == Running && decided < 2)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        const std::unique_ptr<QThread> one(QThread::create(start));
        const std::unique_ptr<QThread> two(QThread::create(start));
        one->start();
        two->start();
        QVERIFY(one->wait(10000));
        QVERIFY(two->wait(10000));
        QCOMPARE(running.load(), 1);
        QCOMPARE(handedOver.load(), 1);
    }
}

void TestSingleInstanceGuard::socketAcceptsOnlyTheSameUser()
{
    SingleInstanceGuard guard(socketPath());
    QCOMPARE(guard.tryRun(QString()), Running);
    const QFileDevice::Permissions permissions = QFileInfo(socketPath()).permissions();
    QVERIFY(permissions & QFileDevice::WriteOwner);
    QCOMPARE(permissions
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

void TestSingleInstanceGuard::bareNameLivesInTheUsersRuntimeFolder()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    {
        SingleInstanceGuard guard(QStringLiteral("com.example.test.ipc.v1"));
        QCOMPARE(guard.socketName(), runtime.filePath(QStringLiteral("orvanta/com.example.test.ipc.v1")));
        QCOMPARE(guard.tryRun(QString()), Running);
        QVERIFY(QFileInfo::exists(guard.socketName()));
        QCOMPARE(QFileInfo(runtime.filePath(QStringLiteral("orvanta"))).permissions() & 0x0077, 0);
    }
    // Without a runtime folder: a folder of this user's alone, never a bare
    // name in the shared temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    {
        SingleInstanceGuard guard(QStringLiteral("com.example.test.ipc.v1"));
        const QString folder = QFileInfo(guard.socketName()).absolutePath();
        QVERIFY2(folder != QDir::tempPath() && folder != QStringLiteral("/tmp"), qPrintable(folder));
        QCOMPARE(guard.tryRun(QString()), Running);
        struct stat info;
        QCOMPARE(lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_uid, geteuid());
        QCOMPARE(info.st_mode & 077, 0u);
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

// What may already hold the place a start looks in, and what the start
// does about it: a window frozen by the system (SIGSTOP) once got the
// target into its socket's buffer and the start ended 0 without a word; a
// lock or a listener of another user in a shared folder once took the
// target; two runtime folders on one home once ran two windows on one
// school.
void TestSingleInstanceGuard::aStartIsServedOnlyByItsOwnRunningWindow_data()
{
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
    QTest::newRow("frozen running window") << "frozen" << NotResponding;
    QTest::newRow("school folder open to others") << "open folder" << Running;
    QTest::newRow("lock of another user in the school folder") << "foreign lock" << Running;
    QTest::newRow("listener of another user under the name") << "foreign listener" << Unreachable;
    QTest::newRow("window of another runtime folder on the school") << "other runtime" << HandedOver;
}

void TestSingleInstanceGuard::aStartIsServedOnlyByItsOwnRunningWindow()
{
    QFETCH(QString, occupant);
    QFETCH(SingleInstanceGuard::Outcome, outcome);
    const bool root = geteuid() == 0;
    if (occupant.startsWith(QLatin1String("foreign")) && !root)
        QSKIP("a file or process of another user needs the tests to run as root");
    const QString school = m_dir->filePath(QStringLiteral("school"));
    const QString ownRuntime = m_dir->filePath(QStringLiteral("run-own"));
    QVERIFY(QDir().mkpath(school));
    QVERIFY(QDir().mkpath(ownRuntime));
    QFile::setPermissions(
        ownRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SingleInstanceGuard start(ownRuntime + QStringLiteral("/orvanta.ipc"));
    start.setSchoolFolder(school);
    start.setHandOverBudget(1500);

    // The occupant, in a child process where it must outlive a check of its
    // process: it takes the school's lock (as the running window) and
    // listens under the start's name, as this user or another.
    pid_t child = -1;
    // "window": takes the lock and listens, as this user; "listener":
    // listens as another user; "idle": only lives.
    const auto occupy = [&](const char *as) {
        const QByteArray role(as);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            bool ok = true;
            // Held until the child is killed.
            QLockFile held(start.lockPath());
            held.setStaleLockTime(0);
            if (role != "idle") {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                const QByteArray path = QFile::encodeName(start.socketName());
                std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
                ok = (role == "listener" || held.tryLock(0))
                    && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
                    && (role != "listener" || ::setuid(65534) == 0) && ::listen(fd, 8) == 0;
            }
            const char said = ok ? 'y' : 'n';
            (void)!::write(ready[1], &said, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char said = 'n';
        QCOMPARE(::read(ready[0], &said, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(said, 'y');
    };
    const auto endChild = qScopeGuard([&child] {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    });

    std::unique_ptr<SingleInstanceGuard> other;
    QSignalSpy *spy = nullptr;
    if (occupant == QLatin1String("frozen")) {
        occupy("window");
        QCOMPARE(::kill(child, SIGSTOP), 0);
    } else if (occupant == QLatin1String("open folder")) {
        QVERIFY(QFile::setPermissions(school, QFileDevice::Permissions(0x7777)));
    } else if (occupant == QLatin1String("foreign lock")) {
        // A lock naming a live process, left by another user.
        occupy("idle");
        QFile planted(start.lockPath());
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(QByteArray::number(qint64(child)) + "\n" + QCoreApplication::applicationName().toUtf8()
            + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        planted.close();
        QCOMPARE(::chown(QFile::encodeName(start.lockPath()).constData(), 65534, 65534), 0);
    } else if (occupant == QLatin1String("foreign listener")) {
        // Its lock is held by this process, as a window would hold it; the
        // listener under the name is another user's.
        occupy("listener");
        QLockFile held(start.lockPath());
        QVERIFY(held.tryLock(0));
        QCOMPARE(start.tryRun(QStringLiteral("orvanta://backup")), outcome);
        return;
    } else {
        const QString otherRuntime = m_dir->filePath(QStringLiteral("run-other"));
        QVERIFY(QDir().mkpath(otherRuntime));
        other = std::make_unique<SingleInstanceGuard>(otherRuntime + QStringLiteral("/orvanta.ipc"));
        other->setSchoolFolder(school);
        QCOMPARE(other->tryRun(QString()), Running);
        spy = new QSignalSpy(other.get(), &SingleInstanceGuard::secondaryInstanceMessageReceived);
    }
    // Only a window of this process must answer while the start waits.
    QCOMPARE(other ? startBeside(start, QStringLiteral("orvanta://backup"))
                   : start.tryRun(QStringLiteral("orvanta://backup")),
        outcome);
    if (spy) {
        // Answered from the listener's thread: the target reaches the
        // window once its event loop runs.
        QTRY_COMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toString(), QStringLiteral("orvanta://backup"));
        delete spy;
    }
    // The school's folder is the user's alone once a start has looked in it.
    struct stat info;
    QCOMPARE(lstat(QFile::encodeName(school).constData(), &info), 0);
    QCOMPARE(info.st_mode & 077, 0u);
}

// A start in a folder where the lock cannot be made (read-only, full,
// closed to the user) once waited out the hand-over budget and said
// "Orvanta is already running but did not answer" with nothing running.
// Such a folder is no sign of another instance: the start goes on, says
// which lock it could not take and why, and the open of the school then
// says what is wrong with the folder. A lock whose process lives is still
// another instance, in whatever folder.
void TestSingleInstanceGuard::aFolderThatCannotHoldTheLockIsNoOtherInstance_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
    QTest::addColumn<QString>("said"); // a part of the reason given
    QTest::addColumn<bool>("listening");
    QTest::newRow("school folder read-only (0555)")
        << "read-only folder" << Running << "may not write" << true;
    QTest::newRow("school folder closed to the user (0000)")
        << "closed folder" << Running << "may not write" << true;
    QTest::newRow("runtime folder read-only: no name lock, no listening")
        << "read-only runtime" << Running << "may not write" << false;
    QTest::newRow("lock of an ended start in a read-only school folder")
        << "ended lock" << Running << "has ended" << true;
    QTest::newRow("school folder on a read-only disk") << "read-only disk" << Running << "read-only" << true;
    QTest::newRow("school folder on a full disk") << "full disk" << Running << "disk is full" << true;
    QTest::newRow("lock of a running start in a read-only school folder")
        << "running lock" << Unreachable << "" << false;
    // No window runs: the start said "already running but did not answer".
    QTest::newRow("a folder at the lock's name")
        << "folder at the name" << Running << "a folder stands at its name" << true;
}

void TestSingleInstanceGuard::aFolderThatCannotHoldTheLockIsNoOtherInstance()
{
    QFETCH(QString, cause);
    QFETCH(SingleInstanceGuard::Outcome, outcome);
    QFETCH(QString, said);
    QFETCH(bool, listening);
    const QString school = m_dir->filePath(QStringLiteral("school"));
    const QString runtime = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(school));
    QVERIFY(QDir().mkpath(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const auto modeOf = [](const QString &folder, mode_t mode) {
        return ::chmod(QFile::encodeName(folder).constData(), mode) == 0;
    };
    const auto giveBack = qScopeGuard([&] {
        modeOf(school, 0700);
        modeOf(runtime, 0700);
    });
    std::unique_ptr<GuardTestDisk> disk;
    if (cause.endsWith(QLatin1String("disk"))) {
        disk = std::make_unique<GuardTestDisk>(school, cause == QLatin1String("read-only disk"));
        if (!disk->isReady())
            QSKIP("a disk of its own needs the tests to run as root");
    }
    QLockFile running(QDir(school).filePath(QStringLiteral("window.lock")));
    if (cause == QLatin1String("running lock")) {
        QVERIFY(running.tryLock(0));
    } else if (cause == QLatin1String("ended lock")) {
        QFile ended(QDir(school).filePath(QStringLiteral("window.lock")));
        QVERIFY(ended.open(QIODevice::WriteOnly));
        ended.write("2147483600\norvanta\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    if (cause == QLatin1String("folder at the name"))
        QVERIFY(QDir(school).mkdir(QStringLiteral("window.lock")));
    const bool asUser = !disk && cause != QLatin1String("folder at the name");
    std::unique_ptr<GuardTestUser> user;
    if (asUser) {
        user = std::make_unique<GuardTestUser>(m_dir->path());
        if (!user->holds())
            QSKIP("Write rights cannot be taken away from this process.");
    }
    if (cause == QLatin1String("read-only folder") || cause == QLatin1String("ended lock")
        || cause == QLatin1String("running lock"))
        QVERIFY(modeOf(school, 0555));
    else if (cause == QLatin1String("closed folder"))
        QVERIFY(modeOf(school, 0000));
    else if (cause == QLatin1String("read-only runtime"))
        QVERIFY(modeOf(runtime, 0500));

    SingleInstanceGuard start(runtime + QStringLiteral("/orvanta.ipc"));
    start.setSchoolFolder(school);
    // A start that took the folder for another instance would wait out
    // this budget and end Unreachable.
    start.setHandOverBudget(outcome == Unreachable ? 300 : 2000);
    QCOMPARE(start.tryRun(QStringLiteral("orvanta://backup")), outcome);
    QCOMPARE(start.isListening(), listening);
    const QString problems = start.lockProblems().join(QLatin1Char('\n'));
    if (said.isEmpty()) {
        QCOMPARE(problems, QString());
    } else {
        QVERIFY2(problems.contains(said), qPrintable(problems));
        QVERIFY2(problems.contains(cause == QLatin1String("read-only runtime") ? runtime : school),
            qPrintable(problems));
    }
    // The start took nothing for itself where it could not: no school
    // folder was made writable for its lock.
    struct stat info;
    if (::stat(QFile::encodeName(school).constData(), &info) == 0 && cause != QLatin1String("full disk")
        && cause != QLatin1String("read-only disk"))
        QCOMPARE(info.st_mode & 0200,
            cause == QLatin1String("read-only runtime") || cause == QLatin1String("folder at the name")
                ? 0200u
                : 0u);
}

// A start while the running window is still starting (its thread busy
// opening the school, building the window) once waited out its budget and
// said "not responding". The running process answers from a thread of its
// own at once, keeps the target until the window stands, and hands it on
// then, in order.
void TestSingleInstanceGuard::aStartIsAnsweredWhileTheWindowStarts()
{
    SingleInstanceGuard running(socketPath());
    running.holdMessages();
    QCOMPARE(running.tryRun(QString()), Running);
    QSignalSpy spy(&running, &SingleInstanceGuard::secondaryInstanceMessageReceived);
    const auto startAlongside = [this](const QString &target) {
        std::atomic<SingleInstanceGuard::Outcome> outcome{Unreachable};
        // This thread runs no event meanwhile, as a window that starts.
        const std::unique_ptr<QThread> start(QThread::create([&] {
            SingleInstanceGuard second(socketPath());
            second.setHandOverBudget(60000);
            outcome = second.tryRun(target);
        }));
        start->start();
        start->wait();
        return outcome.load();
    };
    QCOMPARE(startAlongside(QStringLiteral("orvanta://students/new")), HandedOverWhileStarting);
    QCOMPARE(startAlongside(QStringLiteral("/srv/Shule/term1.orvbackup")), HandedOverWhileStarting);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    // The window stands.
    running.releaseMessages();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("orvanta://students/new"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("/srv/Shule/term1.orvbackup"));
    QCOMPARE(startAlongside(QStringLiteral("orvanta://finance")), HandedOver);
    QTRY_COMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("orvanta://finance"));
}

void TestSingleInstanceGuard::normalizeActivationTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative file") << QStringLiteral("backups/term1.orvbackup")
                                   << QStringLiteral("/home/bursar/backups/term1.orvbackup");
    QTest::newRow("dot segments") << QStringLiteral("./../shared/year.orvclose")
                                  << QStringLiteral("/home/shared/year.orvclose");
    QTest::newRow("relative with spaces around")
        << QStringLiteral(" term1.orvbackup ") << QStringLiteral("/home/bursar/term1.orvbackup");
    QTest::newRow("absolute unchanged")
        << QStringLiteral("/srv/a.orvbackup") << QStringLiteral("/srv/a.orvbackup");
    QTest::newRow("link unchanged") << QStringLiteral("orvanta://finance/payment")
                                    << QStringLiteral("orvanta://finance/payment");
    QTest::newRow("link in capitals unchanged")
        << QStringLiteral("ORVANTA://Studio") << QStringLiteral("ORVANTA://Studio");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank unchanged") << QStringLiteral("   ") << QStringLiteral("   ");
    QTest::newRow("local file URL") << QStringLiteral("file:///srv/Shule%20Yetu/a.orvbackup")
                                    << QStringLiteral("/srv/Shule Yetu/a.orvbackup");
}

void TestSingleInstanceGuard::normalizeActivationTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, expected);
    QCOMPARE(orvanta::normalizeActivationTarget(target, QStringLiteral("/home/bursar")), expected);
}

// The school's folder of another user (0777, its files writable by this
// user) holds no lock of this user's, and two starts with two runtime
// folders both ran on the school: a restore in one then lost the other's
// payments. Without a school lock the start looks at SQLite's own locks on
// the school and its index, and refuses while another process holds them
// (or while that cannot be told); with nobody there it runs, and says it
// runs unguarded.
void TestSingleInstanceGuard::aStartWithoutASchoolLockLooksForAnotherHolder_data()
{
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<bool>("ownFolder"); // the school's folder is this user's: its lock decides
    QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
    QTest::addColumn<QString>("said");
    constexpr auto InUse = SingleInstanceGuard::Outcome::SchoolInUse;
    QTest::newRow("another process idle on the school in WAL")
        << "idle process" << false << InUse << "another program (process";
    QTest::newRow("another process reading a school in rollback mode")
        << "rollback reader" << false << InUse << "another program (process";
    QTest::newRow("nobody has the school open") << "nobody" << false << Running << "";
    QTest::newRow("no school yet") << "no school" << false << Running << "";
    QTest::newRow("a FIFO planted as the school's index")
        << "fifo index" << false << InUse << "is not a plain file";
    QTest::newRow("the disk tells no locks") << "no locks" << false << InUse << "cannot be told";
    // A viewer of a school whose folder holds the lock is no other window.
    QTest::newRow("own folder: a viewer idle on the school") << "idle process" << true << Running << "";
}

void TestSingleInstanceGuard::aStartWithoutASchoolLockLooksForAnotherHolder()
{
    QFETCH(QString, occupant);
    QFETCH(bool, ownFolder);
    QFETCH(SingleInstanceGuard::Outcome, outcome);
    QFETCH(QString, said);
    if (!ownFolder && geteuid() != 0)
        QSKIP("a folder of another user needs the tests to run as root");
    const QString folder = m_dir->filePath(QStringLiteral("school"));
    const QString runtime = m_dir->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QString school = folder + QStringLiteral("/orvanta_standalone.sqlite3");
    // The occupant: another process with the school open, idle, in WAL
    // mode (or in a read transaction of a school in rollback mode).
    QProcess holder;
    const auto endHolder = qScopeGuard([&holder] {
        if (holder.state() != QProcess::NotRunning) {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(30000))
                holder.kill();
        }
    });
    if (occupant != QLatin1String("no school")) {
        const bool wal = occupant != QLatin1String("rollback reader");
        const bool stays = occupant == QLatin1String("idle process") || !wal;
        holder.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3,sys\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "c.execute('PRAGMA journal_mode=%1')\n"
                               "c.execute('CREATE TABLE IF NOT EXISTS t (a)')\n"
                               "c.execute('INSERT INTO t VALUES (1)')\n"
                               "if %2: c.execute('BEGIN'); c.execute('SELECT * FROM t').fetchall()\n"
                               "if not %3: c.close()\n"
                               "print('ready', flush=True)\n"
                               "sys.stdin.read()\n")
                    .arg(wal ? QStringLiteral("WAL") : QStringLiteral("DELETE"),
                        wal ? QStringLiteral("False") : QStringLiteral("True"),
                        stays ? QStringLiteral("True") : QStringLiteral("False")),
                school});
        QVERIFY(holder.waitForStarted());
        while (!holder.readAllStandardOutput().contains("ready"))
            QVERIFY(holder.waitForReadyRead(30000));
    }
    if (occupant == QLatin1String("fifo index"))
        QCOMPARE(::mkfifo(QFile::encodeName(school + QStringLiteral("-shm")).constData(), 0600), 0);
    if (!ownFolder) {
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    SchoolHolders::setLockFailureForTests(occupant == QLatin1String("no locks") ? ENOLCK : 0);
    const auto lockFailureBack = qScopeGuard([] { SchoolHolders::setLockFailureForTests(0); });

    SingleInstanceGuard start(runtime + QStringLiteral("/orvanta.ipc"));
    start.setSchoolFile(school);
    start.setHandOverBudget(500);
    QCOMPARE(start.tryRun(QString()), outcome);
    if (outcome == Running) {
        QVERIFY(start.refusal().isEmpty());
        // Said in the window: no lock keeps a second window off it.
        QCOMPARE(start.unguarded(), !ownFolder);
        return;
    }
    QVERIFY2(start.refusal().contains(said), qPrintable(start.refusal()));
    QVERIFY2(start.refusal().contains(school), qPrintable(start.refusal()));
    QVERIFY2(
        start.refusal().contains(QStringLiteral("belongs to another user")), qPrintable(start.refusal()));
    // A refused start listens for nobody and leaves nothing in its place.
    QVERIFY(!start.isListening());
}

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)
#include "tst_singleinstanceguard.moc"
