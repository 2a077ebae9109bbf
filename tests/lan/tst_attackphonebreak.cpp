// A phone's answer read off the window's thread, broken off right as a
// restore begins, whatever shape its read has: the restore goes through at
// once, and the phone is told to ask again rather than handed what was
// read of a school half gone (a list cut short, or nothing where there is
// something).
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "support/LanCampusClient.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <atomic>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kBrkOldMark = QStringLiteral("Breakschool-Gonename");

LanHandler g_brkStudents;
QSemaphore g_brkReadOpen;
std::atomic_bool g_brkReadEnded{false};

// Holds the school as it was (its own read transaction), as a list read in
// pages holds it.
QSqlDatabase brkHoldTheSchool()
{
    QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
    database.transaction();
    QSqlQuery held(database);
    held.exec(QStringLiteral("SELECT COUNT(*) FROM students"));
    held.next();
    return database;
}

// One statement far longer than any phone waits.
void brkOneLongStatement(LanExchange &exchange)
{
    QSqlDatabase database = brkHoldTheSchool();
    g_brkReadOpen.release();
    {
        QSqlQuery slow(database);
        slow.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                                 "400000000) SELECT COUNT(*) FROM c"));
    }
    g_brkReadEnded = true;
    g_brkStudents(exchange);
    database.commit();
}

// Many short statements, none long enough for SQLite to ask on its way
// whether to go on: what a list read learner by learner is.
void brkManyShortStatements(LanExchange &exchange)
{
    QSqlDatabase database = brkHoldTheSchool();
    g_brkReadOpen.release();
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < 20000) {
        QSqlQuery one(database);
        if (!one.exec(QStringLiteral("SELECT full_name FROM students WHERE id = 1")))
            break;
        QThread::msleep(1);
    }
    g_brkReadEnded = true;
    g_brkStudents(exchange);
    database.commit();
}

QList<LanRoute> brkRoutes(LanHandler slow)
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/students")) {
            g_brkStudents = route.handler;
            route.handler = slow;
        }
    }
    return routes;
}

bool brkNameFirstLearner(const QString &name)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("UPDATE students SET full_name = ? WHERE id = (SELECT MIN(id) FROM students)"));
    q.addBindValue(name);
    return q.exec() && q.numRowsAffected() == 1;
}

class BrkPhone : public QObject
{
public:
    BrkPhone(const QHostAddress &address, quint16 port, const QByteArray &request)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_heard += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
        m_socket.connectToHost(address, port);
    }
    bool answered() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray heard()
    {
        m_heard += m_socket.readAll();
        return m_heard;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_heard;
};

} // namespace

class TestAttackPhoneBreak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aReadBrokenOffAtARestoresStartIsAskedAgain_data();
    void aReadBrokenOffAtARestoresStartIsAskedAgain();
    void aPhoneThatHalfClosesLeavesTheDeskServing();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_backup;
};

void TestAttackPhoneBreak::init()
{
    g_brkReadEnded = false;
    while (g_brkReadOpen.tryAcquire()) { }
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    signInAs(QStringLiteral("Principal"));
    m_backup = m_env->path(QStringLiteral("school.orvbackup"));
    QVERIFY(DatabaseManager::instance().createEncryptedBackup(m_backup, QStringLiteral("pass")));
    QVERIFY(brkNameFirstLearner(kBrkOldMark));
}

void TestAttackPhoneBreak::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(30000);
    m_env.reset();
}

void TestAttackPhoneBreak::aReadBrokenOffAtARestoresStartIsAskedAgain_data()
{
    QTest::addColumn<bool>("shortStatements");
    QTest::addColumn<QString>("address");
    QTest::newRow("one long statement, 127.0.0.1") << false << QStringLiteral("127.0.0.1");
    QTest::newRow("one long statement, ::1") << false << QStringLiteral("::1");
    QTest::newRow("many short statements, 127.0.0.1") << true << QStringLiteral("127.0.0.1");
}

void TestAttackPhoneBreak::aReadBrokenOffAtARestoresStartIsAskedAgain()
{
    QFETCH(bool, shortStatements);
    QFETCH(QString, address);
    LanCampusClient lan;
    QVERIFY(lan.start(brkRoutes(shortStatements ? brkManyShortStatements : brkOneLongStatement)));
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address), lan.server().serverPort());
        if (!probe.waitForConnected(2000))
            QSKIP("This machine has no loopback on that address");
    }
    BrkPhone phone(QHostAddress(address), lan.server().serverPort(),
        "GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
            + lan.tokenFor(QStringLiteral("Principal")).toLatin1() + "\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(QTest::qWaitFor([] { return g_brkReadOpen.tryAcquire(); }, 20000));
    QElapsedTimer restoring;
    restoring.start();
    QString error;
    const bool restored
        = DatabaseManager::instance().restoreEncryptedBackup(m_backup, QStringLiteral("pass"), &error);
    const qint64 took = restoring.elapsed();
    QVERIFY2(restored, qPrintable(error));
    // Nothing was waited for: the read let go of the school at once.
    QVERIFY2(
        QTest::qWaitFor([] { return g_brkReadEnded.load(); }, 3000), "the read went on after the restore");
    QVERIFY2(took < 4000, qPrintable(QStringLiteral("the restore took %1 ms").arg(took)));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE full_name = ?"), {kBrkOldMark}).toInt(),
        0);
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
    const QByteArray heard = phone.heard();
    QVERIFY2(heard.startsWith("HTTP/1.1 503"), heard.left(300).constData());
    QVERIFY(!heard.contains(kBrkOldMark.toUtf8()));
}

// A phone (another program, here python3) sends its request and closes its
// own side, waiting for the answer, as HTTP allows. The desk takes it as a
// phone gone: the read for it is broken off, nobody is told a read failed,
// and the next phone is answered.
void TestAttackPhoneBreak::aPhoneThatHalfClosesLeavesTheDeskServing()
{
    LanCampusClient lan;
    QVERIFY(lan.start(brkRoutes(brkOneLongStatement)));
    const QByteArray request = "GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + lan.tokenFor(QStringLiteral("Principal")).toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    QProcess phone;
    phone.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import socket,sys\n"
                           "s=socket.create_connection(('127.0.0.1',%1))\n"
                           "s.sendall(sys.argv[1].encode('latin-1'))\n"
                           "s.shutdown(socket.SHUT_WR)\n"
                           "s.settimeout(30)\n"
                           "d=b''\n"
                           "while True:\n"
                           "  c=s.recv(65536)\n"
                           "  if not c: break\n"
                           "  d+=c\n"
                           "sys.stdout.write(d[:12].decode('latin-1'))\n")
                .arg(lan.server().serverPort()),
            QString::fromLatin1(request)});
    QVERIFY(phone.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([] { return g_brkReadOpen.tryAcquire(); }, 20000));
    // The phone's half-close is heard as a hang-up: the read ends at once.
    QVERIFY2(QTest::qWaitFor([] { return g_brkReadEnded.load(); }, 10000), "the read went on for nobody");
    QVERIFY(QTest::qWaitFor([&] { return phone.state() == QProcess::NotRunning; }, 40000));
    const QByteArray heard = phone.readAllStandardOutput();
    QVERIFY2(heard.isEmpty() || heard.startsWith("HTTP/1.1 503"), heard.constData());
    const LanCampusReply next = lan.call("GET", "/api/status", lan.tokenFor(QStringLiteral("Principal")));
    QCOMPARE(next.status, 200);
}

QTEST_MAIN(TestAttackPhoneBreak)
#include "tst_attackphonebreak.moc"
