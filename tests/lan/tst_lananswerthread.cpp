// A portal answer that reads is read off the window's thread, on a
// connection of its own, and says what it said on the window's thread: every
// reading route of the program's table, found from the table, asked by each
// kind of caller of the demonstration school against a server that answers
// it on the window's thread. What any request reads is no page's. A school
// opened while an answer is read is never answered from the one before.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "support/LanCampusClient.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QAtomicInt>
#include <QSemaphore>
#include <QThread>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The program's table with every reading route answered on the window's
// thread, as before the answers moved off it.
QList<LanRoute> routesReadOnWindowThread()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes)
        route.readsOnWindowThread = true;
    return routes;
}

QByteArray threadRequestPath(const LanRoute &route, int learner)
{
    QByteArray path = route.path.toUtf8();
    if (path == "/api/student-detail")
        path += "?id=" + QByteArray::number(learner);
    return path;
}

// Where a route's work ran, for the table whose endpoints only say so.
QAtomicInt g_ranOnWorker{-1};
QAtomicInt g_ranReading{-1};

void threadNoteWhereItRan(LanExchange &exchange)
{
    g_ranOnWorker = QThread::currentThread() != QCoreApplication::instance()->thread() ? 1 : 0;
    g_ranReading = ThreadReading::active() ? 1 : 0;
    exchange.reply(200, "OK", R"({"ok":true})");
}

// An endpoint held until the test lets it go, after it started.
QSemaphore g_heldStarted;
QSemaphore g_heldRelease;

void threadHeldAnswer(LanExchange &exchange)
{
    g_heldStarted.release();
    g_heldRelease.acquire();
    exchange.reply(200, "OK", R"({"ok":true,"school":"the one before"})");
}

} // namespace

class TestLanAnswerThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readingRoutesAnswerAsOnTheWindowThread_data();
    void readingRoutesAnswerAsOnTheWindowThread();
    void everyRouteRunsWhereItsTableSays();
    void aRequestsReadsAreNoPagesReads_data();
    void aRequestsReadsAreNoPagesReads();
    void anotherSchoolOpenedWhileReadingIsAskedAgain();
    void aSchoolFileTheWorkerCannotOpenIsAskedAgain();

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_learner = 0;
};

void TestLanAnswerThread::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    m_learner
        = scalarOf(QStringLiteral("SELECT MIN(id) FROM students WHERE TRIM(guardian_phone) <> ''")).toInt();
    QVERIFY(m_learner > 0);
}

void TestLanAnswerThread::cleanupTestCase()
{
    m_env.reset();
}

void TestLanAnswerThread::readingRoutesAnswerAsOnTheWindowThread_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("caller");
    const QList<LanRoute> routes = lanRoutes();
    for (int i = 0; i < routes.size(); ++i) {
        if (!lanReadsOffWindowThread(routes.at(i)))
            continue;
        // A scoped teacher, the fee desk, the head, and a parent where the
        // route admits parents at all.
        for (const char *caller : {"Principal", "Teacher", "Bursar", "Parent"}) {
            if (QLatin1String(caller) == QLatin1String("Parent") && !routes.at(i).parents)
                continue;
            QTest::addRow("%s as %s", qPrintable(routes.at(i).path), caller)
                << i << QString::fromLatin1(caller);
        }
    }
}

// The answer read on a worker is the answer the window's thread gives: the
// same rights, scope, figures and lists, byte for byte. A reader there that
// reached the window's connection gets Qt's refusal and an empty answer.
void TestLanAnswerThread::readingRoutesAnswerAsOnTheWindowThread()
{
    QFETCH(int, route);
    QFETCH(QString, caller);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to the calling thread")));
    const LanRoute &asked = lanRoutes().at(route);
    const QString role
        = caller == QLatin1String("Parent") ? QStringLiteral("Parent:%1").arg(m_learner) : caller;
    LanCampusClient offThread;
    LanCampusClient onWindow;
    QVERIFY(offThread.start());
    QVERIFY(onWindow.start(routesReadOnWindowThread()));
    const QByteArray path = threadRequestPath(asked, m_learner);
    const LanCampusReply read = offThread.call("GET", path, offThread.tokenFor(role));
    const LanCampusReply expected = onWindow.call("GET", path, onWindow.tokenFor(role));
    QVERIFY2(expected.status != 0, "the window's thread did not answer");
    QCOMPARE(read.status, expected.status);
    QCOMPARE(read.body, expected.body);
}

// The program's table decides where each route's work runs: every route
// that writes nothing on a worker reading for the caller, unless it declares
// a seam of its own; every writing route on the window's thread.
void TestLanAnswerThread::everyRouteRunsWhereItsTableSays()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes)
        route.handler = threadNoteWhereItRan;
    LanCampusClient lan;
    QVERIFY(lan.start(routes));
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    QStringList wrong;
    for (const LanRoute &route : std::as_const(routes)) {
        g_ranOnWorker = -1;
        g_ranReading = -1;
        const QByteArray method = route.method.isEmpty() ? QByteArray("GET") : route.method.toLatin1();
        const LanCampusReply reply = lan.call(method, route.path.toUtf8(), token, QJsonObject());
        const bool offThread = !route.writes && !route.readsOnWindowThread;
        if (reply.status != 200 || g_ranOnWorker.loadRelaxed() != int(offThread)
            || g_ranReading.loadRelaxed() != int(offThread))
            wrong << QStringLiteral("%1 %2: %3, on a worker %4, reading %5")
                         .arg(QString::fromLatin1(method), route.path)
                         .arg(reply.status)
                         .arg(g_ranOnWorker.loadRelaxed())
                         .arg(g_ranReading.loadRelaxed());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestLanAnswerThread::aRequestsReadsAreNoPagesReads_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("a list read off the window's thread") << QByteArray("GET") << QByteArray("/api/students");
    QTest::newRow("the status read on it") << QByteArray("GET") << QByteArray("/api/status");
    QTest::newRow("a register refused on it") << QByteArray("POST") << QByteArray("/api/mark-attendance");
    QTest::newRow("a mark refused on it") << QByteArray("POST") << QByteArray("/api/record-assessment");
}

// The page shown follows the tables it reads, to reload when one is
// written: what the portal reads while it is shown is not among them.
void TestLanAnswerThread::aRequestsReadsAreNoPagesReads()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    QSet<QString> pageReads;
    TableActivity &activity = TableActivity::instance();
    QSet<QString> *before = activity.readInto(&pageReads);
    const LanCampusReply reply = lan.call(method, path, token, QJsonObject());
    activity.readInto(before);
    QVERIFY(reply.status != 0);
    QVERIFY2(pageReads.isEmpty(), qPrintable(QStringList(pageReads.cbegin(), pageReads.cend()).join(u',')));
}

// The work of an answer outlives the school it began on: another school
// opened meanwhile sends the phone to ask again, never the answer of the
// file that was open.
void TestLanAnswerThread::anotherSchoolOpenedWhileReadingIsAskedAgain()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/students"))
            route.handler = threadHeldAnswer;
    }
    LanCampusClient lan;
    QVERIFY(lan.start(routes));
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, lan.server().serverPort());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(QTest::qWaitFor([] { return g_heldStarted.tryAcquire(); }, 10000));
    const QString before = DatabaseManager::instance().dbPath();
    DatabaseManager::instance().close();
    QVERIFY(DatabaseManager::instance().initialize(before));
    g_heldRelease.release();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 20000));
    received += client.readAll();
    QCOMPARE(received.mid(9, 3), QByteArray("503"));
    QVERIFY(!received.contains("the one before"));
}

// The worker opens the school by its name: a name that no longer leads to
// it (the file moved away under the open school) is no empty school, and
// the phone is told to ask again.
void TestLanAnswerThread::aSchoolFileTheWorkerCannotOpenIsAskedAgain()
{
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const QString school = DatabaseManager::instance().dbPath();
    const QString moved = school + QStringLiteral(".moved");
    QVERIFY(QFile::rename(school, moved));
    const LanCampusReply reply = lan.call("GET", "/api/students", token);
    QVERIFY(QFile::rename(moved, school));
    QCOMPARE(reply.status, 503);
    QVERIFY2(reply.message().contains(QLatin1String("could not be read")), reply.body.constData());
    QCOMPARE(lan.call("GET", "/api/students", token).status, 200);
}

QTEST_MAIN(TestLanAnswerThread)
#include "tst_lananswerthread.moc"
