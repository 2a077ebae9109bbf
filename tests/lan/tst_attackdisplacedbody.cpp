// When every request byte the portal lends is held, a newcomer within its
// address's share takes them from the request held longest without
// finishing. That request was closed with no answer: a phone mid-upload
// could not tell a busy desk from one gone. Real sockets on 127.0.0.1.

#include "core/lan/LanRequest.h"
#include "core/lan/SchoolLanServer.h"
#include "support/TestSupport.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace orvanta;
using namespace orvanta::test;

namespace {

void takeEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

struct Client
{
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
};

std::unique_ptr<Client> holdFrom(quint16 port, const QString &from, const QByteArray &bytes)
{
    auto client = std::make_unique<Client>();
    client->socket = std::make_unique<QTcpSocket>();
    QTcpSocket *socket = client->socket.get();
    QByteArray *received = &client->received;
    QObject::connect(
        socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (socket->waitForConnected(2000))
        socket->write(bytes);
    return client;
}

} // namespace

class TestAttackDisplacedBody : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aDisplacedRequestIsToldToAskAgain_data();
    void aDisplacedRequestIsToldToAskAgain();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestAttackDisplacedBody::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_server = std::make_unique<SchoolLanServer>(
        nullptr, QList<LanRoute>{{QStringLiteral("/api/take"), QStringLiteral("POST"), false, takeEndpoint}});
    QVERIFY(m_server->start(0));
    m_server->setRequestTimeoutMs(60000);
}

void TestAttackDisplacedBody::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestAttackDisplacedBody::aDisplacedRequestIsToldToAskAgain_data()
{
    QTest::addColumn<bool>("headFirst"); // the request held longest has sent part of its head only
    QTest::newRow("the body held longest") << false;
    QTest::newRow("a head held longest, then the body after it") << true;
}

void TestAttackDisplacedBody::aDisplacedRequestIsToldToAskAgain()
{
    QFETCH(bool, headFirst);
    const quint16 port = m_server->serverPort();
    const QByteArray head
        = "POST /api/take HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(LanFrameReader::kMaxBodyBytes) + "\r\n\r\n";
    const QByteArray almostAll(LanFrameReader::kMaxBodyBytes - 1, ' ');
    std::vector<std::unique_ptr<Client>> holders;
    if (headFirst)
        holders.push_back(holdFrom(port, QStringLiteral("127.0.0.2"), head.left(40)));
    // Every byte lent, from addresses whose shares add up to all of it.
    const int bodies = int(SchoolLanServer::kMaxRequestBytesHeld / LanFrameReader::kMaxBodyBytes);
    for (int i = 0; i < bodies; ++i) {
        holders.push_back(holdFrom(port, QStringLiteral("127.0.0.%1").arg(2 + i % 5), head + almostAll));
        QTest::qWait(5);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionCounts().bytes
            >= SchoolLanServer::kMaxRequestBytesHeld - 2 * LanFrameReader::kMaxBodyBytes,
        10000);
    // A newcomer from an address of its own, within its share.
    QByteArray signedHead = head;
    signedHead.insert(
        head.indexOf("\r\n\r\n"), "\r\nAuthorization: Bearer " + m_server->issuePairedToken().toLatin1());
    auto newcomer = holdFrom(port, QStringLiteral("127.0.0.9"), signedHead + almostAll + ' ');
    QTRY_VERIFY_WITH_TIMEOUT(newcomer->received.startsWith("HTTP/1.1 200 "), 10000);
    // Those that gave their bytes way hear 503 with a time to ask again,
    // the one held longest first.
    const int displacedCount = headFirst ? 2 : 1;
    for (int i = 0; i < displacedCount; ++i) {
        QTRY_VERIFY2_WITH_TIMEOUT(holders.at(size_t(i))->received.startsWith("HTTP/1.1 503 "),
            qPrintable(QString::number(i)), 5000);
        QVERIFY(holders.at(size_t(i))->received.contains("Retry-After: 1\r\n"));
    }
    QVERIFY(m_server->connectionCounts().bytes <= SchoolLanServer::kMaxRequestBytesHeld);
}

QTEST_MAIN(TestAttackDisplacedBody)
#include "tst_attackdisplacedbody.moc"
