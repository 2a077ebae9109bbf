// An attack on "the portal page asked for during another action is a short
// page that loads again": every shape of request while the school computer
// is busy (an action's transaction open, the school being replaced), so a
// browser asking for the page gets the page's notice and every caller of
// the JSON interface still gets JSON.
#include "app/MainWindow.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SchoolLanServer.h"

#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// One raw request to the portal, answered while the test's loop runs.
struct BusyCall
{
    BusyCall(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &body)
    {
        QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!body.isEmpty())
            raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n";
        raw += "\r\n" + body;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (socket.waitForConnected(5000)) {
            socket.write(raw);
            socket.flush();
        }
    }
    int status() const { return received.mid(9, 3).toInt(); }
    QByteArray head() const { return received.left(received.indexOf("\r\n\r\n") + 2); }
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

    QTcpSocket socket;
    QByteArray received;
};

void runTheLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestAttackBusyNotice : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void init()
    {
        startShellTest();
        m_server = std::make_unique<SchoolLanServer>();
        QVERIFY(m_server->start(0));
    }
    void cleanup()
    {
        m_server.reset();
        finishShellTest();
    }
    void eachCallerIsToldToWaitInItsOwnForm_data();
    void eachCallerIsToldToWaitInItsOwnForm();

private:
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestAttackBusyNotice::eachCallerIsToldToWaitInItsOwnForm_data()
{
    QTest::addColumn<QString>("busy"); // "action" (its transaction open) or "replacement"
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("page"); // told by a page that loads again, else by the JSON error

    for (const char *busy : {"action", "replacement"}) {
        const auto row = [busy](const char *name) -> QTestData & {
            return QTest::newRow(
                       qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(busy), QLatin1String(name))))
                << QString::fromLatin1(busy);
        };
        row("the page") << QByteArray("GET") << QByteArray("/") << QByteArray() << true;
        row("the page's head") << QByteArray("HEAD") << QByteArray("/") << QByteArray() << true;
        row("a page by another path") << QByteArray("GET") << QByteArray("/portal") << QByteArray() << true;
        row("the status poll") << QByteArray("GET") << QByteArray("/api/status") << QByteArray() << false;
        row("the status poll with a query")
            << QByteArray("GET") << QByteArray("/api/status?since=5") << QByteArray() << false;
        row("the status poll, escaped")
            << QByteArray("GET") << QByteArray("/%61pi/status") << QByteArray() << false;
        row("the status poll by an absolute target")
            << QByteArray("GET") << QByteArray("http://localhost/api/status") << QByteArray() << false;
        row("a store edit") << QByteArray("POST") << QByteArray("/api/store/item")
                            << QByteArray(R"({"item_name":"Rice"})") << false;
        row("a post to the page's path")
            << QByteArray("POST") << QByteArray("/") << QByteArray("{}") << false;
    }
}

// A browser that asked for the page during a school's replacement was told
// in plain text that nothing tried again; the JSON interface's callers must
// keep reading JSON whatever the path's spelling.
void TestAttackBusyNotice::eachCallerIsToldToWaitInItsOwnForm()
{
    QFETCH(QString, busy);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(bool, page);
    (void)window(QStringLiteral("Principal"));
    const quint16 port = m_server->serverPort();
    m_server->setActionWaitMs(200);
    std::unique_ptr<TransactionGuard> action;
    std::unique_ptr<SchoolReplacement> replacing;
    if (busy == QLatin1String("action")) {
        action = std::make_unique<TransactionGuard>(test::testConnection());
        QVERIFY(action->isActive());
    } else {
        replacing = std::make_unique<SchoolReplacement>(SchoolReplacement::Kind::Restore);
    }
    BusyCall call(port, method, target, body);
    runTheLoop(1000);
    QCOMPARE(call.status(), 503);
    QVERIFY2(call.head().contains("\r\nRetry-After: "), call.received.constData());
    if (page) {
        QVERIFY2(call.head().contains("\r\nContent-Type: text/html; charset=utf-8\r\n"),
            call.received.constData());
        if (method != "HEAD")
            QVERIFY2(call.body().contains("<meta http-equiv=\"refresh\""), call.received.constData());
        else
            QCOMPARE(call.body(), QByteArray());
    } else {
        QVERIFY2(call.head().contains("\r\nContent-Type: application/json"), call.received.constData());
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(call.body(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, call.received.constData());
        QCOMPARE(json.value(QStringLiteral("ok")).toBool(true), false);
        QVERIFY(!json.value(QStringLiteral("message")).toString().isEmpty());
    }
    if (action)
        action->rollback();
}

QTEST_MAIN(TestAttackBusyNotice)
#include "tst_attackbusynotice.moc"
