#include "core/platform/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvanta;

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
    QVERIFY(first.tryRun(QString()));
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);

    SingleInstanceGuard second(socketPath());
    QCOMPARE(second.tryRun(payload), false);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), received);
}

void TestSingleInstanceGuard::startsArriveInOrder()
{
    SingleInstanceGuard first(socketPath());
    QVERIFY(first.tryRun(QString()));
    QSignalSpy spy(&first, &SingleInstanceGuard::secondaryInstanceMessageReceived);
    for (const QString &payload : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        SingleInstanceGuard other(socketPath());
        QCOMPARE(other.tryRun(payload), false);
    }
    QTRY_COMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("one"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("two"));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("three"));
}

void TestSingleInstanceGuard::silentClientMeansActivate()
{
    SingleInstanceGuard first(socketPath());
    QVERIFY(first.tryRun(QString()));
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
    // What a crashed instance leaves behind: a bound socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(socketPath()));

    {
        SingleInstanceGuard first(socketPath());
        QVERIFY(first.tryRun(QString()));
    }
    // The running instance ended: the next start runs again.
    SingleInstanceGuard next(socketPath());
    QVERIFY(next.tryRun(QStringLiteral("orvanta://backup")));
}

void TestSingleInstanceGuard::unreachableAndUnlistenableNameEnds()
{
    SingleInstanceGuard guard(m_dir->filePath(QStringLiteral("missing/folder/orvanta.ipc")));
    QCOMPARE(guard.tryRun(QString()), false);
}

void TestSingleInstanceGuard::socketAcceptsOnlyTheSameUser()
{
    SingleInstanceGuard guard(socketPath());
    QVERIFY(guard.tryRun(QString()));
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
        QVERIFY(guard.tryRun(QString()));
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
