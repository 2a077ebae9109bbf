#include "core/platform/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvanta;

Q_DECLARE_METATYPE(orvanta::SingleInstanceGuard::Outcome)

namespace {
constexpr auto Running = SingleInstanceGuard::Outcome::Running;
constexpr auto HandedOver = SingleInstanceGuard::Outcome::HandedOver;
constexpr auto Unreachable = SingleInstanceGuard::Outcome::Unreachable;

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
    void staleSocketIsRemovedAndNameReleased();
    void unreachableAndUnlistenableNameEnds();
    void theNameIsTakenOnlyFromAnEndedInstance_data();
    void theNameIsTakenOnlyFromAnEndedInstance();
    void twoStartsAtOnceRunOnce();
    void socketAcceptsOnlyTheSameUser();
    void bareNameLivesInTheUsersRuntimeFolder();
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
    QCOMPARE(second.tryRun(payload), HandedOver);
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
        QCOMPARE(other.tryRun(payload), HandedOver);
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
    SingleInstanceGuard guard(m_dir->filePath(QStringLiteral("missing/folder/orvanta.ipc")));
    QCOMPARE(guard.tryRun(QString()), Unreachable);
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
    QTest::newRow("running and listening, busy") << "alive" << true << HandedOver;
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
            (outcome == Running ? running : handedOver) += outcome == Unreachable ? 0 : 1;
            ++decided;
            // The running one stays until the other has decided.
            while (outcome == Running && decided < 2)
                QThread::msleep(1);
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
        QCOMPARE(guard.socketName(), runtime.filePath(QStringLiteral("com.example.test.ipc.v1")));
        QCOMPARE(guard.tryRun(QString()), Running);
        QVERIFY(QFileInfo::exists(guard.socketName()));
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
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

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)
#include "tst_singleinstanceguard.moc"
