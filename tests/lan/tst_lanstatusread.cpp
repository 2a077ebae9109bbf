// The portal's status snapshot is read off the window's thread through the
// phone-read seam: while it is built the window goes on; a restore, the
// school closed or the phone hanging up breaks the read off, the phone is
// told to ask again, and nothing the broken read built is kept, so the next
// poll reads the school as it stands. A snapshot read whole is kept, and
// polls answered from it on the window's thread until the school is written.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "support/LanCampusClient.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QSemaphore>
#include <atomic>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kGoneName = QStringLiteral("Statusread-Gonename");

std::atomic_bool g_hold{false};
std::atomic_int g_builds{0};
std::atomic_bool g_builtOffWindow{false};
QSemaphore g_buildStarted;
QSemaphore g_buildRelease;

// The server's own snapshot, held (when asked) until the test lets it go.
QByteArray heldSnapshot(const SchoolLanServer &server, int teacherId, const QString &role, bool withLearners)
{
    ++g_builds;
    g_builtOffWindow = QThread::currentThread() != QCoreApplication::instance()->thread();
    if (g_hold) {
        g_buildStarted.release();
        (void)g_buildRelease.tryAcquire(1, 20000);
    }
    return server.roleDashboardJson(teacherId, role, withLearners);
}

QList<LanRoute> heldStatusRoutes()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/status"))
            route.handler = [](LanExchange &exchange) { lanStatusEndpoint(exchange, heldSnapshot); };
    }
    return routes;
}

bool nameFirstLearner(const QString &name)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("UPDATE students SET full_name = ? WHERE id = (SELECT MIN(id) FROM students)"));
    q.addBindValue(name);
    return q.exec() && q.numRowsAffected() == 1;
}

// A phone on its own socket to the address given, heard until the desk
// closes; it may hang up first.
class StatusPhone : public QObject
{
public:
    StatusPhone(const QHostAddress &address, quint16 port, const QByteArray &request)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_heard += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
        m_socket.connectToHost(address, port);
    }
    bool answered() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    void hangUp() { m_socket.abort(); }
    QByteArray heard()
    {
        if (m_socket.isOpen())
            m_heard += m_socket.readAll();
        return m_heard;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_heard;
};

} // namespace

class TestLanStatusRead : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aStatusReadBrokenOffKeepsNothing_data();
    void aStatusReadBrokenOffKeepsNothing();
    void aSnapshotReadWholeIsKeptUntilTheSchoolIsWritten();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_backup;
};

void TestLanStatusRead::init()
{
    g_hold = false;
    g_builds = 0;
    g_builtOffWindow = false;
    while (g_buildStarted.tryAcquire()) { }
    while (g_buildRelease.tryAcquire()) { }
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    signInAs(QStringLiteral("Principal"));
    m_backup = m_env->path(QStringLiteral("school.orvbackup"));
    QVERIFY(DatabaseManager::instance().createEncryptedBackup(m_backup, QStringLiteral("pass")));
    // A name only the school before the restore holds.
    QVERIFY(nameFirstLearner(kGoneName));
}

void TestLanStatusRead::cleanup()
{
    g_buildRelease.release(4);
    QThreadPool::globalInstance()->waitForDone(30000);
    m_env.reset();
}

void TestLanStatusRead::aStatusReadBrokenOffKeepsNothing_data()
{
    QTest::addColumn<QString>("breaker"); // restore, close or hang-up
    QTest::addColumn<QString>("address");
    QTest::newRow("a restore, 127.0.0.1") << QStringLiteral("restore") << QStringLiteral("127.0.0.1");
    QTest::newRow("a restore, ::1") << QStringLiteral("restore") << QStringLiteral("::1");
    QTest::newRow("the school closed and opened again, 127.0.0.1")
        << QStringLiteral("close") << QStringLiteral("127.0.0.1");
    QTest::newRow("the phone hung up, 127.0.0.1") << QStringLiteral("hang-up") << QStringLiteral("127.0.0.1");
    QTest::newRow("the phone hung up, ::1") << QStringLiteral("hang-up") << QStringLiteral("::1");
}

void TestLanStatusRead::aStatusReadBrokenOffKeepsNothing()
{
    QFETCH(QString, breaker);
    QFETCH(QString, address);
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address), lan.server().serverPort());
        if (!probe.waitForConnected(2000))
            QSKIP("This machine has no loopback on that address");
    }
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const QByteArray request
        = "GET /api/status?students=1 HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + token.toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    g_hold = true;
    StatusPhone phone(QHostAddress(address), lan.server().serverPort(), request);
    // The window's loop turns while the snapshot is built: it is built on
    // a worker.
    QVERIFY(QTest::qWaitFor([] { return g_buildStarted.tryAcquire(); }, 20000));
    QVERIFY(g_builtOffWindow.load());
    if (breaker == QLatin1String("restore")) {
        QString error;
        QVERIFY2(DatabaseManager::instance().restoreEncryptedBackup(m_backup, QStringLiteral("pass"), &error),
            qPrintable(error));
    } else if (breaker == QLatin1String("close")) {
        const QString school = DatabaseManager::instance().dbPath();
        DatabaseManager::instance().close();
        QVERIFY(DatabaseManager::instance().initialize(school));
        signInAs(QStringLiteral("Principal"));
        // The name written before stands in the school opened again.
        QVERIFY(nameFirstLearner(kGoneName + QStringLiteral("-again")));
    } else {
        phone.hangUp();
        QTest::qWait(100);
    }
    g_hold = false;
    g_buildRelease.release();
    if (breaker != QLatin1String("hang-up")) {
        QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
        const QByteArray heard = phone.heard();
        QVERIFY2(heard.startsWith("HTTP/1.1 503"), heard.left(300).constData());
    }
    QThreadPool::globalInstance()->waitForDone(30000);
    QTest::qWait(50);
    // The next poll reads the school as it stands, not what the broken read
    // built.
    const int buildsBefore = g_builds.load();
    // Sessions end with the school file they were given on: a new one.
    const LanCampusReply next
        = lan.call("GET", "/api/status?students=1", lan.tokenFor(QStringLiteral("Principal")));
    QCOMPARE(next.status, 200);
    QCOMPARE(g_builds.load(), buildsBefore + 1);
    const QString expectedName = breaker == QLatin1String("restore")
        ? QString()
        : (breaker == QLatin1String("close") ? kGoneName + QStringLiteral("-again") : kGoneName);
    if (breaker == QLatin1String("restore"))
        QVERIFY(!next.body.contains(kGoneName.toUtf8()));
    else
        QVERIFY2(next.body.contains(expectedName.toUtf8()), next.body.left(300).constData());
    const QJsonObject fresh
        = QJsonDocument::fromJson(lan.server().roleDashboardJson(0, "Principal", true)).object();
    QCOMPARE(next.json().value(QStringLiteral("metrics")), fresh.value(QStringLiteral("metrics")));
    QCOMPARE(next.json().value(QStringLiteral("students")), fresh.value(QStringLiteral("students")));
}

// A snapshot read whole answers the polls after it, on the window's thread,
// with nothing built again; a write to the school reads it anew.
void TestLanStatusRead::aSnapshotReadWholeIsKeptUntilTheSchoolIsWritten()
{
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const LanCampusReply first = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(first.status, 200);
    QCOMPARE(g_builds.load(), 1);
    QVERIFY(g_builtOffWindow.load());
    const LanCampusReply again = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(again.status, 200);
    QCOMPARE(g_builds.load(), 1);
    QCOMPARE(again.body, first.body);
    const QString renamed = kGoneName + QStringLiteral("-renamed");
    QVERIFY(nameFirstLearner(renamed));
    const LanCampusReply after = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(after.status, 200);
    QCOMPARE(g_builds.load(), 2);
    QVERIFY2(after.body.contains(renamed.toUtf8()), after.body.left(300).constData());
}

QTEST_MAIN(TestLanStatusRead)
#include "tst_lanstatusread.moc"
