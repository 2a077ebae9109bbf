// Attacks on the portal's answers read off the window's thread, from real
// clients on 127.0.0.1 and ::1: a server that goes while a read runs, a read
// that throws or writes, and a storm of reads whose threads, connections and
// file handles must come back.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "support/LanCampusClient.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSqlError>
#include <QThread>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace orvanta;
using namespace orvanta::test;

namespace {

QList<LanRoute> withStudentsAnsweredBy(LanHandler handler)
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/students"))
            route.handler = handler;
    }
    return routes;
}

QSemaphore g_started;
QSemaphore g_release;
QAtomicInt g_serverGone{0};
QAtomicInt g_sawServerGone{-1};

void heldThenNotesTheServer(LanExchange &exchange)
{
    g_started.release();
    g_release.acquire();
    g_sawServerGone = g_serverGone.loadAcquire();
    exchange.reply(200, "OK", R"({"ok":true})");
}

void throwsRuntimeError(LanExchange &)
{
    throw std::runtime_error("a read failed");
}

void throwsSomethingElse(LanExchange &)
{
    throw 42;
}

// A route declared as writing nothing that writes: its connection refuses.
void writesOnItsConnection(LanExchange &exchange)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    const bool wrote = q.exec(QStringLiteral("CREATE TABLE attack_written (x)"));
    exchange.reply(200, "OK",
        QJsonDocument(
            QJsonObject{{QStringLiteral("wrote"), wrote}, {QStringLiteral("error"), q.lastError().text()}})
            .toJson(QJsonDocument::Compact));
}

// What the process holds open, each handle by what it leads to.
QStringList openFileHandles()
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System))
        held << QFile::symLinkTarget(fds.filePath(fd));
    return held;
}

int runningThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QStringList answerConnections()
{
    return QSqlDatabase::connectionNames().filter(QStringLiteral("portal_answer"));
}

} // namespace

class TestAttackAnswerThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void aServerGoneWhileReadingOutlivesTheRead();
    void anAccountChangedAtAnotherDeskWhileReadGetsNoAnswer_data();
    void anAccountChangedAtAnotherDeskWhileReadGetsNoAnswer();
    void aReadThatFailsIsAnsweredAndWritesNothing_data();
    void aReadThatFailsIsAnsweredAndWritesNothing();
    void aReadDuringAnotherDesksWriteDoesNotWait();
    void aStormOfReadsGivesBackWhatItTook_data();
    void aStormOfReadsGivesBackWhatItTook();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAttackAnswerThread::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
}

void TestAttackAnswerThread::cleanupTestCase()
{
    m_env.reset();
}

// The program quits (or stops its portal) while a phone's list is read: the
// read names the server (its exchange, its family index), so the server goes
// only after it, never while a worker still uses it.
void TestAttackAnswerThread::aServerGoneWhileReadingOutlivesTheRead()
{
    auto lan = std::make_unique<LanCampusClient>();
    QVERIFY(lan->start(withStudentsAnsweredBy(heldThenNotesTheServer)));
    const QString token = lan->tokenFor(QStringLiteral("Principal"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, lan->server().serverPort());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Length: 0\r\n\r\n");
    client.flush();
    QVERIFY(QTest::qWaitFor([] { return g_started.tryAcquire(); }, 10000));
    g_serverGone = 0;
    g_sawServerGone = -1;
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_release.release();
    });
    lan.reset();
    g_serverGone = 1;
    releaser.join();
    QVERIFY(QTest::qWaitFor([] { return g_sawServerGone.loadAcquire() != -1; }, 10000));
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    QCOMPARE(g_sawServerGone.loadAcquire(), 0);
}

void TestAttackAnswerThread::anAccountChangedAtAnotherDeskWhileReadGetsNoAnswer_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("undo");
    QTest::newRow("switched off") << QStringLiteral("Bursar")
                                  << QStringLiteral("UPDATE users SET active = 0 WHERE username = 'bursar'")
                                  << QStringLiteral("UPDATE users SET active = 1 WHERE username = 'bursar'");
    QTest::newRow("given another role")
        << QStringLiteral("Principal")
        << QStringLiteral("UPDATE users SET role = 'Teacher' WHERE username = 'principal'")
        << QStringLiteral("UPDATE users SET role = 'Principal' WHERE username = 'principal'");
}

// The account is switched off (or given another role) at another desk while
// its phone's list is read: the list was judged for an account that no
// longer stands, and the phone is told to sign in, never sent the list.
void TestAttackAnswerThread::anAccountChangedAtAnotherDeskWhileReadGetsNoAnswer()
{
    QFETCH(QString, role);
    QFETCH(QString, change);
    QFETCH(QString, undo);
    LanCampusClient lan;
    QVERIFY(lan.start(withStudentsAnsweredBy(heldThenNotesTheServer)));
    const QString token = lan.tokenFor(role);
    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, lan.server().serverPort());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(QTest::qWaitFor([] { return g_started.tryAcquire(); }, 10000));
    const QString school = DatabaseManager::instance().dbPath();
    QVERIFY(OtherDeskProcess::instance().run(school, change));
    g_release.release();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 20000));
    received += client.readAll();
    QVERIFY(OtherDeskProcess::instance().run(school, undo));
    QCOMPARE(received.mid(9, 3), QByteArray("401"));
    QVERIFY(!received.contains(R"("ok":true)"));
}

void TestAttackAnswerThread::aReadThatFailsIsAnsweredAndWritesNothing_data()
{
    QTest::addColumn<int>("handler");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("a read that throws a standard failure") << 0 << 500 << QStringLiteral("could not be read");
    QTest::newRow("a read that throws something else") << 1 << 500 << QStringLiteral("could not be read");
    QTest::newRow("a reading route that writes") << 2 << 200 << QStringLiteral("readonly");
}

// A read that fails is a clear answer to the phone and the program goes on;
// a route declared as reading that writes finds its connection refuse it.
void TestAttackAnswerThread::aReadThatFailsIsAnsweredAndWritesNothing()
{
    QFETCH(int, handler);
    const LanHandler handlers[] = {throwsRuntimeError, throwsSomethingElse, writesOnItsConnection};
    QFETCH(int, status);
    QFETCH(QString, said);
    LanCampusClient lan;
    QVERIFY(lan.start(withStudentsAnsweredBy(handlers[handler])));
    const LanCampusReply reply = lan.get("/api/students", QStringLiteral("Principal"));
    QCOMPARE(reply.status, status);
    QVERIFY2(QString::fromUtf8(reply.body).contains(said, Qt::CaseInsensitive), reply.body.constData());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'attack_written'")).toInt(),
        0);
    // The portal still answers after it.
    QCOMPARE(lan.get("/api/status", QStringLiteral("Principal")).status, 200);
}

// Another desk holds the school's write lock through a long batch (python3 on
// the same file, its transaction open): a phone's list reads what was last
// committed at once, never waiting out the lock, and never what is not yet.
void TestAttackAnswerThread::aReadDuringAnotherDesksWriteDoesNotWait()
{
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                           "c.execute('BEGIN IMMEDIATE')\n"
                           "c.execute(\"UPDATE students SET guardian_phone = 'held-by-desk'\")\n"
                           "print('held', flush=True)\n"
                           "sys.stdin.readline()\n"
                           "c.execute('ROLLBACK')\n"),
            DatabaseManager::instance().dbPath()});
    QVERIFY(desk.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
    QElapsedTimer asked;
    asked.start();
    const LanCampusReply reply = lan.call("GET", "/api/students", token);
    const qint64 took = asked.elapsed();
    desk.write("\n");
    desk.closeWriteChannel();
    QVERIFY(desk.waitForFinished(20000));
    QCOMPARE(reply.status, 200);
    QVERIFY2(took < 3000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QVERIFY(!reply.body.contains("held-by-desk"));
    QVERIFY(reply.body.size() > 100);
}

void TestAttackAnswerThread::aStormOfReadsGivesBackWhatItTook_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("200 lists from 127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("200 lists from ::1") << QStringLiteral("::1");
}

// Two hundred lists asked at once: every phone hears an answer (its list or
// ask again), the workers stay bounded while they read, and what the reads
// opened (connections, file handles) is given back once they are answered.
void TestAttackAnswerThread::aStormOfReadsGivesBackWhatItTook()
{
    QFETCH(QString, address);
    const QHostAddress host(address);
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Teacher"));
    {
        QTcpSocket probe;
        probe.connectToHost(host, lan.server().serverPort());
        if (!probe.waitForConnected(2000))
            QSKIP("This machine has no loopback on that address");
    }
    QTRY_VERIFY(answerConnections().isEmpty());
    const QStringList handlesBefore = openFileHandles();
    const int threadsBefore = runningThreads();
    const QByteArray request = "GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + token.toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    constexpr int kPhones = 200;
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    std::vector<QByteArray> heard(kPhones);
    for (int i = 0; i < kPhones; ++i) {
        auto phone = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = phone.get();
        connect(raw, &QTcpSocket::readyRead, this, [raw, &heard, i] { heard[i] += raw->readAll(); });
        connect(raw, &QTcpSocket::connected, this, [raw, &request] { raw->write(request); });
        raw->connectToHost(host, lan.server().serverPort());
        phones.push_back(std::move(phone));
    }
    int threadsMost = threadsBefore;
    const bool allHeard = QTest::qWaitFor(
        [&] {
            threadsMost = std::max(threadsMost, runningThreads());
            return std::all_of(phones.cbegin(), phones.cend(),
                [](const auto &phone) { return phone->state() == QAbstractSocket::UnconnectedState; });
        },
        60000);
    QVERIFY(allHeard);
    QStringList unanswered;
    for (int i = 0; i < kPhones; ++i) {
        heard[i] += phones[i]->readAll();
        const QByteArray status = heard[i].mid(9, 3);
        if (status != "200" && status != "503")
            unanswered << QStringLiteral("%1: '%2'").arg(i).arg(QString::fromLatin1(heard[i].left(40)));
    }
    QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(u'\n')));
    QVERIFY2(threadsMost <= threadsBefore + std::max(2, QThread::idealThreadCount()) + 4,
        qPrintable(QStringLiteral("%1 threads at most, %2 before").arg(threadsMost).arg(threadsBefore)));
    phones.clear();
    QTRY_VERIFY(answerConnections().isEmpty());
    // No read keeps the school's file (or its log) open once answered; an idle
    // worker keeps its wake-up handle until it expires, one each at most.
    const QString school = QFileInfo(DatabaseManager::instance().dbPath()).fileName();
    QTRY_VERIFY2(openFileHandles().filter(school).size() <= handlesBefore.filter(school).size()
            && openFileHandles().size() <= handlesBefore.size() + std::max(2, QThread::idealThreadCount()),
        qPrintable(QStringLiteral("held %1, before %2")
                       .arg(openFileHandles().join(u' '), handlesBefore.join(u' '))));
}

QTEST_MAIN(TestAttackAnswerThread)
#include "tst_attackanswerthread.moc"
