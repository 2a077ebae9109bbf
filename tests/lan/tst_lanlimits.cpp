// What the portal lends its clients is bounded: connections in all and per
// address, and request bytes held; past a bound a new client is answered
// 503 at once, and the server serves again once the clients are gone. A
// client that never reads its answer is dropped at the deadline, and the
// listener rests after the system refused it a descriptor.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/OpenFileLimit.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace orvanta;
using namespace orvanta::test;

namespace lan_limits_test {

// A moment longer than a client pausing between pieces takes.
constexpr int kIdleMomentMs = 1000;

// A large answer that a client that does not read cannot take in.
void largeAnswerEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", "\"" + QByteArray(16 * 1024 * 1024, 'x') + "\"");
}

// An answer larger than the socket buffers hold, that a slow reader takes
// for longer than its deadline.
void pageEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", "\"" + QByteArray(512 * 1024, 'p') + "\"");
}

void pingEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

QList<LanRoute> limitRoutes()
{
    return {{QStringLiteral("/api/large"), QStringLiteral("GET"), false, largeAnswerEndpoint},
        {QStringLiteral("/api/ping"), QStringLiteral("GET"), false, pingEndpoint},
        {QStringLiteral("/api/page"), QStringLiteral("GET"), false, pageEndpoint},
        {QStringLiteral("/api/take"), QStringLiteral("POST"), false, pingEndpoint}};
}

// The loopback of the family of `from`, where a client bound there connects.
QHostAddress loopbackFor(const QString &from)
{
    return from.contains(QLatin1Char(':')) ? QHostAddress(QHostAddress::LocalHostIPv6)
                                           : QHostAddress(QHostAddress::LocalHost);
}

// Connections from one loopback address that say `say` (nothing, by default).
std::vector<std::unique_ptr<QTcpSocket>> openIdle(
    quint16 port, const QString &from, int count, const QByteArray &say = QByteArray())
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from));
        socket->connectToHost(loopbackFor(from), port);
        sockets.push_back(std::move(socket));
    }
    if (!say.isEmpty()) {
        for (const auto &socket : sockets) {
            if (socket->state() == QAbstractSocket::ConnectedState || socket->waitForConnected(2000))
                socket->write(say);
        }
    }
    for (const auto &socket : sockets) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            socket->waitForConnected(2000);
    }
    return sockets;
}

// The status of the first answer on a new connection from `from`.
int statusFrom(quint16 port, const QString &from, const QByteArray &raw)
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    client.bind(QHostAddress(from));
    client.connectToHost(loopbackFor(from), port);
    if (!client.waitForConnected(2000))
        return -1;
    client.write(raw);
    (void)QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
    return received.mid(9, 3).toInt();
}

const QByteArray kPing = "GET /api/ping HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer TOKEN\r\n\r\n";

// A request that announces the largest body allowed, and the body.
const QByteArray kLargePostHead
    = "POST /api/take HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer TOKEN\r\n"
      "Content-Type: application/json\r\nContent-Length: "
    + QByteArray::number(LanFrameReader::kMaxBodyBytes) + "\r\n\r\n";
const QByteArray kLargeBody = "\"" + QByteArray(LanFrameReader::kMaxBodyBytes - 2, 'b') + "\"";

} // namespace lan_limits_test

using namespace lan_limits_test;

class TestLanLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectionsPastTheBoundsAreAnswered503_data();
    void connectionsPastTheBoundsAreAnswered503();
    void idleConnectionsGiveWayNearTheCap();
    void slowPostingKeepsItsPlaceNearTheCap_data();
    void slowPostingKeepsItsPlaceNearTheCap();
    void requestBytesHeldAreBounded();
    void announcedLengthsHoldNoBudget();
    void oneAddressGetsOnlyItsShareOfTheBudget();
    void bodiesHeldAtTheGateCountUntilLetGo();
    void clientThatNeverReadsIsDroppedAtTheDeadline();
    void listenerRecoversAfterRunningOutOfDescriptors();
    void openFileLimitIsRaisedToTheHardLimit();
    void slowHeadsGiveWayToPhonesThatProgress_data();
    void slowHeadsGiveWayToPhonesThatProgress();
    void onePhoneOfAnIpv6NetworkLimitsOnlyItself_data();
    void onePhoneOfAnIpv6NetworkLimitsOnlyItself();
    void placesGoToRequestsWorthKeeping_data();
    void placesGoToRequestsWorthKeeping();
    void aTickWhoseShareIsSpentStillTakesAFew_data();
    void aTickWhoseShareIsSpentStillTakesAFew();

private:
    QByteArray ping() const { return QByteArray(kPing).replace("TOKEN", m_token.toLatin1()); }
    QByteArray largePost() const
    {
        return QByteArray(kLargePostHead).replace("TOKEN", m_token.toLatin1()) + kLargeBody;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QString m_token;
};

void TestLanLimits::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_server = std::make_unique<SchoolLanServer>(nullptr, limitRoutes());
    QVERIFY(m_server->start(0));
    m_token = m_server->issuePairedToken();
}

void TestLanLimits::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestLanLimits::connectionsPastTheBoundsAreAnswered503_data()
{
    QTest::addColumn<QStringList>("holders"); // one address per group of connections held
    QTest::addColumn<QString>("next");        // where the next client comes from
    QTest::addColumn<bool>("largeBody");      // the next client sends the largest body allowed
    QTest::addColumn<int>("status");
    QTest::newRow("one address at its bound")
        << QStringList{QStringLiteral("127.0.0.2")} << QStringLiteral("127.0.0.2") << false << 503;
    // Its refusal is read, not reset away under the body it is sending.
    QTest::newRow("one address at its bound, sending a large body")
        << QStringList{QStringLiteral("127.0.0.2")} << QStringLiteral("127.0.0.2") << true << 503;
    QTest::newRow("another address meanwhile")
        << QStringList{QStringLiteral("127.0.0.2")} << QStringLiteral("127.0.0.3") << false << 200;
    // 128 idle connections from each of two addresses shut out everyone.
    QTest::newRow("two addresses at their bounds")
        << QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}
        << QStringLiteral("127.0.0.4") << false << 200;
    QTest::newRow("the IPv4 and IPv6 loopback at their bounds")
        << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")} << QStringLiteral("127.0.0.4")
        << false << 200;
}

void TestLanLimits::connectionsPastTheBoundsAreAnswered503()
{
    QFETCH(QStringList, holders);
    QFETCH(QString, next);
    QFETCH(bool, largeBody);
    QFETCH(int, status);
    if (holders.contains(QStringLiteral("::1"))) {
        QTcpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHostIPv6)))
            QSKIP("This machine has no IPv6 loopback.");
    }
    const quint16 port = m_server->serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (const QString &from : holders) {
        for (auto &socket : openIdle(port, from, SchoolLanServer::kMaxConnectionsPerAddress))
            held.push_back(std::move(socket));
    }
    QTRY_COMPARE(m_server->connectionCounts().open, int(held.size()));
    QCOMPARE(statusFrom(port, next, largeBody ? largePost() : ping()), status);
    // The connection answered is released once its client has closed it.
    QTRY_COMPARE(m_server->connectionCounts().open, int(held.size()));

    // Once they are gone the portal serves again.
    held.clear();
    QTRY_COMPARE(m_server->connectionCounts().open, 0);
    QCOMPARE(statusFrom(port, next, ping()), 200);
}

// Every connection the server takes held open, without a word, by eight
// addresses: a new client is served once the idle ones have had a moment,
// in place of the oldest idle ones, while a client that sent its request
// keeps its place.
void TestLanLimits::idleConnectionsGiveWayNearTheCap()
{
    const quint16 port = m_server->serverPort();
    m_server->setRequestTimeoutMs(60000);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    const int addresses = SchoolLanServer::kMaxConnections / SchoolLanServer::kMaxConnectionsPerAddress;
    // One of them has sent its request and waits for the large answer.
    auto busy = openIdle(port, QStringLiteral("127.0.0.20"), 1,
        "GET /api/large HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + m_token.toLatin1()
            + "\r\n\r\n");
    busy.front()->setReadBufferSize(4096); // it takes its answer slowly
    for (int i = 0; i < addresses; ++i) {
        const int count = SchoolLanServer::kMaxConnectionsPerAddress - (i == 0 ? 1 : 0);
        for (auto &socket : openIdle(port, QStringLiteral("127.0.0.%1").arg(2 + i), count))
            held.push_back(std::move(socket));
    }
    QTRY_COMPARE(m_server->connectionCounts().open, SchoolLanServer::kMaxConnections);
    QTest::qWait(kIdleMomentMs + 100);
    QCOMPARE(statusFrom(port, QStringLiteral("127.0.0.30"), ping()), 200);
    QTRY_VERIFY(m_server->connectionCounts().open < SchoolLanServer::kMaxConnections);
    QCOMPARE(busy.front()->state(), QAbstractSocket::ConnectedState);
}

void TestLanLimits::slowPostingKeepsItsPlaceNearTheCap_data()
{
    QTest::addColumn<int>(
        "crowdAddresses"); // the crowd's addresses, opening a connection every 10 ms between them
    QTest::addColumn<int>(
        "alsoIdle"); // idle connections the posting phone holds besides (a browser's spares)
    QTest::addColumn<QList<int>>("pauses"); // milliseconds before each piece of the posting after the first
    QTest::addColumn<bool>("headFirst");    // the head whole in the first piece, the body in the others
    // Every pause shorter than the idle moment: never idle, whatever its age,
    // even on the phone that holds the most connections.
    QTest::newRow("a piece every 300 ms, seven busy addresses") << 7 << 0 << QList<int>(11, 300) << false;
    // Every place taken, a silent newcomer every 10 ms: a head trickled for
    // three seconds would be the oldest unfinished and give way, but a
    // phone sends its head at once, and a whole head with a valid token
    // keeps its place however slowly its body comes.
    QTest::newRow("a piece every 300 ms, the phone holding the most")
        << 120 << 4 << QList<int>(11, 300) << true;
    // One pause longer than the moment, and than the crowd's connections
    // stay idle: the crowd's give way before the lone phone's.
    QTest::newRow("one long pause, seven busy addresses")
        << 7 << 0 << QList<int>{300, 300, kIdleMomentMs + 1500, 300, 300, 300} << false;
}

// A Bursar's expense sent over three seconds while seven addresses opened
// about a hundred connections a second was cut (broken pipe, nothing
// stored): a connection counted as idle by its age since it was accepted.
void TestLanLimits::slowPostingKeepsItsPlaceNearTheCap()
{
    QFETCH(int, crowdAddresses);
    QFETCH(int, alsoIdle);
    QFETCH(QList<int>, pauses);
    QFETCH(bool, headFirst);
    QVERIFY(addAccount(QStringLiteral("bursar"), QStringLiteral("Pay#2026"), QStringLiteral("Bursar"),
        QStringLiteral("F. Njeri")));
    m_server = std::make_unique<SchoolLanServer>(nullptr, lanRoutes());
    QVERIFY(m_server->start(0));
    m_server->setRequestTimeoutMs(60000);
    const quint16 port = m_server->serverPort();
    const QString token = m_server->issueSessionToken(QStringLiteral("bursar"), QStringLiteral("Bursar"));

    // The crowd opens connections and never says a word; its closed ones
    // are dropped as they go.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    int opened = 0;
    QTimer crowdTimer;
    connect(&crowdTimer, &QTimer::timeout, this, [&] {
        crowd.erase(
            std::remove_if(crowd.begin(), crowd.end(),
                [](const auto &socket) { return socket->state() == QAbstractSocket::UnconnectedState; }),
            crowd.end());
        const int n = opened++ % crowdAddresses;
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + n / 200).arg(1 + n % 200)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        crowd.push_back(std::move(socket));
    });
    crowdTimer.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server->connectionCounts().open >= SchoolLanServer::kMaxConnections * 3 / 4, 10000);

    const QString phone = QStringLiteral("127.0.0.40");
    const auto spares = openIdle(port, phone, alsoIdle);
    const QByteArray body = R"({"payee":"Slow Posting Ltd","amount":1500,"category":"Stationery"})";
    const QByteArray raw = "POST /api/record-expense HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + token.toLatin1() + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpSocket posting;
    QByteArray answer;
    connect(&posting, &QTcpSocket::readyRead, this, [&] { answer += posting.readAll(); });
    posting.bind(QHostAddress(phone));
    posting.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(posting.waitForConnected(2000));
    const qsizetype first = headFirst ? raw.size() - body.size() : 0;
    // The last piece takes what is left: the request is whole only then.
    const qsizetype piece = (raw.size() - first) / (pauses.size() + 1);
    posting.write(raw.left(first + piece));
    for (int i = 0; i < pauses.size(); ++i) {
        QTest::qWait(pauses.at(i));
        QCOMPARE(posting.state(), QAbstractSocket::ConnectedState);
        posting.write(raw.mid(first + piece * (i + 1), i + 1 == pauses.size() ? -1 : piece));
    }
    QTRY_VERIFY_WITH_TIMEOUT(posting.state() == QAbstractSocket::UnconnectedState, 5000);
    crowdTimer.stop();
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_expenses WHERE payee = 'Slow Posting Ltd'"))
                 .toInt(),
        1);
    // The phone's spare connections, idle all along, gave way first, while
    // it held more than the crowd's addresses.
    if (alsoIdle > 0)
        QVERIFY(m_server->connectionCounts().perAddress.value(phone) < alsoIdle);
}

// 400 clients that each announced 1 MiB and sent all but a byte raised the
// program by 470 MiB.
void TestLanLimits::requestBytesHeldAreBounded()
{
    const quint16 port = m_server->serverPort();
    const QByteArray head
        = "POST /api/ping HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(LanFrameReader::kMaxBodyBytes) + "\r\n\r\n";
    const QByteArray almostAll(LanFrameReader::kMaxBodyBytes - 1, ' ');
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QByteArray>> answers;
    const int count = int(SchoolLanServer::kMaxRequestBytesHeld / LanFrameReader::kMaxBodyBytes) + 8;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        auto answer = std::make_unique<QByteArray>();
        QTcpSocket *socket = client.get();
        QByteArray *text = answer.get();
        connect(socket, &QTcpSocket::readyRead, this, [socket, text] { *text += socket->readAll(); });
        // Spread over enough addresses that their shares add up to all of it.
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 5)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(2000));
        socket->write(head + almostAll);
        clients.push_back(std::move(client));
        answers.push_back(std::move(answer));
        QTest::qWait(5);
    }
    // Past the budget a newcomer is refused, or takes the bytes of the
    // body held longest, which is told to ask again.
    int refused = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            refused = 0;
            for (size_t i = 0; i < answers.size(); ++i)
                refused += answers[i]->startsWith("HTTP/1.1 503 ")
                        || (answers[i]->isEmpty() && clients[i]->state() == QAbstractSocket::UnconnectedState)
                    ? 1
                    : 0;
            return refused
                >= count - int(SchoolLanServer::kMaxRequestBytesHeld / LanFrameReader::kMaxBodyBytes);
        }(),
        10000);
    QVERIFY(m_server->connectionCounts().bytes <= SchoolLanServer::kMaxRequestBytesHeld);
    for (const auto &answer : answers)
        QVERIFY(answer->isEmpty() || answer->startsWith("HTTP/1.1 503 "));

    clients.clear();
    QTRY_COMPARE(m_server->connectionCounts().bytes, qsizetype(0));
    QCOMPARE(statusFrom(port, QStringLiteral("127.0.0.1"), ping()), 200);
}

// Thirty-two connections from one address that each sent only a head
// announcing 1 MiB, renewed before their deadline, kept every other client
// at 503: the announced lengths were counted, not the bytes received.
void TestLanLimits::announcedLengthsHoldNoBudget()
{
    const quint16 port = m_server->serverPort();
    const QByteArray head = QByteArray(kLargePostHead).replace("TOKEN", m_token.toLatin1());
    auto held = openIdle(port, QStringLiteral("127.0.0.2"), SchoolLanServer::kMaxConnectionsPerAddress, head);
    QTRY_COMPARE(m_server->connectionCounts().open, SchoolLanServer::kMaxConnectionsPerAddress);
    // Each holds its head, less the blank line that ends it.
    QTRY_VERIFY(
        m_server->connectionCounts().bytes >= SchoolLanServer::kMaxConnectionsPerAddress * (head.size() - 4));
    QVERIFY(m_server->connectionCounts().bytes < 1024 * 1024);
    QCOMPARE(statusFrom(port, QStringLiteral("127.0.0.3"), largePost()), 200);
    held.clear();
    QTRY_COMPARE(m_server->connectionCounts().bytes, qsizetype(0));
}

// One address sending the largest bodies fills its share of the budget and
// no more: the next body from it is refused, one from another address taken.
void TestLanLimits::oneAddressGetsOnlyItsShareOfTheBudget()
{
    const quint16 port = m_server->serverPort();
    const QByteArray almostAll = largePost().chopped(1);
    const int count = int(SchoolLanServer::kMaxRequestBytesPerAddress / LanFrameReader::kMaxBodyBytes) + 4;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QByteArray>> answers;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        auto answer = std::make_unique<QByteArray>();
        QTcpSocket *socket = client.get();
        QByteArray *text = answer.get();
        connect(socket, &QTcpSocket::readyRead, this, [socket, text] { *text += socket->readAll(); });
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(2000));
        socket->write(almostAll);
        clients.push_back(std::move(client));
        answers.push_back(std::move(answer));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int refused = 0;
            for (const auto &answer : answers)
                refused += answer->startsWith("HTTP/1.1 503 ") ? 1 : 0;
            return refused >= 4;
        }(),
        10000);
    QVERIFY(m_server->connectionCounts().bytesPerAddress.value(QStringLiteral("127.0.0.2"))
        <= SchoolLanServer::kMaxRequestBytesPerAddress);
    QCOMPARE(statusFrom(port, QStringLiteral("127.0.0.3"), largePost()), 200);
}

// While an action's steps run, whole posts read by its ticks are held at
// the gate: what they hold counts against the bytes lent to all clients
// until each is answered and let go, so posts past the budget are refused
// rather than held too, and the count falls to nothing only as the held
// ones are served. No timer decides: the steps' ticks are run by hand.
void TestLanLimits::bodiesHeldAtTheGateCountUntilLetGo()
{
    const quint16 port = m_server->serverPort();
    // Held for as long as the test takes, never told to ask again meanwhile.
    m_server->setActionWaitMs(3600 * 1000);
    m_server->setRequestTimeoutMs(3600 * 1000);
    // More than the budget holds, from addresses whose shares add up to more.
    const int fit = int(SchoolLanServer::kMaxRequestBytesHeld / LanFrameReader::kMaxBodyBytes);
    const int perAddress
        = int(SchoolLanServer::kMaxRequestBytesPerAddress / LanFrameReader::kMaxBodyBytes) - 1;
    const int count = fit + 4;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<std::unique_ptr<QByteArray>> answers;
    const auto post = [&](const QString &from) {
        auto client = std::make_unique<QTcpSocket>();
        auto answer = std::make_unique<QByteArray>();
        QTcpSocket *socket = client.get();
        QByteArray *text = answer.get();
        connect(socket, &QTcpSocket::readyRead, this, [socket, text] { *text += socket->readAll(); });
        socket->bind(QHostAddress(from));
        socket->connectToHost(QHostAddress::LocalHost, port);
        // The system takes the connection in the listener's queue.
        QVERIFY(socket->waitForConnected(2000));
        socket->write(largePost());
        clients.push_back(std::move(client));
        answers.push_back(std::move(answer));
    };
    // Refused, or closed unanswered when a newer post took the bytes its
    // unfinished body held.
    const auto refused = [&] {
        int n = 0;
        for (size_t i = 0; i < answers.size(); ++i)
            n += answers[i]->startsWith("HTTP/1.1 503 ")
                    || (answers[i]->isEmpty() && clients[i]->state() == QAbstractSocket::UnconnectedState)
                ? 1
                : 0;
        return n;
    };
    // The clients send and read, the steps' tick reads and accepts, with no
    // event loop between them, as during a batch.
    const auto pump = [&] {
        for (const auto &client : clients) {
            client->flush();
            client->waitForReadyRead(0);
        }
        ActionSteps::runStepsTick();
        QVERIFY(m_server->connectionCounts().bytes <= SchoolLanServer::kMaxRequestBytesHeld);
    };
    const auto pumpUntil = [&](const std::function<bool()> &done) {
        for (int round = 0; round < 200000 && !done(); ++round)
            pump();
        return done();
    };
    int held = 0;
    {
        const ActionSteps::Scope steps;
        for (int i = 0; i < count; ++i)
            post(QStringLiteral("127.0.0.%1").arg(2 + i / perAddress));
        // Every post not refused is whole and held, each of its bytes counted.
        QVERIFY(pumpUntil([&] {
            held = count - refused();
            return m_server->connectionCounts().bytes >= qsizetype(held) * LanFrameReader::kMaxBodyBytes;
        }));
        QVERIFY2(held >= fit - 2 && held <= fit, qPrintable(QString::number(held)));
        for (const auto &answer : answers)
            QVERIFY(answer->isEmpty() || answer->startsWith("HTTP/1.1 503 "));
        // One more, from an address that holds nothing: refused while the
        // held ones hold the budget, not held with them.
        post(QStringLiteral("127.0.0.%1").arg(3 + count / perAddress));
        QVERIFY(pumpUntil([&] { return answers.back()->startsWith("HTTP/1.1 503 "); }));
        QVERIFY(m_server->connectionCounts().bytes >= qsizetype(held) * LanFrameReader::kMaxBodyBytes);
    }
    // The steps end: the held ones are served, and what they held goes.
    QTRY_COMPARE(m_server->connectionCounts().bytes, qsizetype(0));
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            int served = 0;
            for (const auto &answer : answers)
                served += answer->startsWith("HTTP/1.1 200 ") ? 1 : 0;
            return served;
        }(),
        held, 10000);
}

// A client that sent its request and never read the answer stayed
// connected for more than a minute.
void TestLanLimits::clientThatNeverReadsIsDroppedAtTheDeadline()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ORVANTA_REQUIRE_AVAILABLE(
        !python.isEmpty(), QStringLiteral("python3 is needed for a client that never reads"));
    // Long enough that a client slowed by a busy machine between connecting
    // and sending still sends its request in time (else it is answered 400,
    // which fits the buffers and ends normally).
    m_server->setRequestTimeoutMs(1500);
    // The client reads nothing until told, well after the server dropped
    // it, then reads what it can: an answer cut off by a reset, not the
    // whole of it. It connects once it is ready (an interpreter slowed by a
    // busy machine once took more than 10 s to start), so the deadline
    // counts from a client that sends at once.
    const QString script = QStringLiteral(R"(
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.connect(("127.0.0.1", %1))
s.sendall(b"GET /api/large HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer %2\r\n\r\n")
print("sent", flush=True)
sys.stdin.readline()
got = 0
s.settimeout(30)
try:
    while True:
        b = s.recv(65536)
        if not b:
            print("eof", got); break
        got += len(b)
except ConnectionResetError:
    print("reset", got)
except socket.timeout:
    print("open", got)
)")
                               .arg(m_server->serverPort())
                               .arg(m_token);
    QProcess client;
    client.start(python, {QStringLiteral("-c"), script});
    QVERIFY(client.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine() || client.state() == QProcess::NotRunning, 60000);
    QCOMPARE(client.readLine().trimmed(), QByteArray("sent"));
    // Dropped on the server's side at the deadline, before the client reads
    // a byte: the deadline's exact moment is the scheduler's, the drop is
    // the program's.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionCounts().open == 0, 60000);
    client.write("read\n");
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
    const QList<QByteArray> words = client.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(words.size(), 2);
    // Reset, not left to the system to go on sending after the program let go.
    QCOMPARE(words.at(0), QByteArray("reset"));
    QVERIFY(words.at(1).toLongLong() < 16 * 1024 * 1024);
}

// Out of descriptors, the listener paused and never took another
// connection; it rests a moment and takes them again.
void TestLanLimits::listenerRecoversAfterRunningOutOfDescriptors()
{
#ifdef Q_OS_UNIX
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ORVANTA_REQUIRE_AVAILABLE(!python.isEmpty(), QStringLiteral("python3 is needed for outside clients"));
    // Clients in a process of their own, so that only the server runs out.
    const QString script = QStringLiteral(R"(
import socket, time
s = [socket.create_connection(("127.0.0.1", %1)) for _ in range(40)]
print("open", flush=True)
time.sleep(1.5)
)")
                               .arg(m_server->serverPort());
    QProcess clients;
    clients.start(python, {QStringLiteral("-c"), script});
    QVERIFY(clients.waitForStarted());
    // The process may open four more files, no more.
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = qMin<rlim_t>(before.rlim_cur, 2048);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    QVERIFY(fillers.size() > 4);
    for (int i = 0; i < 4; ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    // The clients' interpreter can be slow to start on a busy machine.
    QVERIFY(clients.waitForReadyRead(20000));
    QTest::qWait(400);
    const int taken = m_server->connectionCounts().open;
    for (const int fd : fillers)
        ::close(fd);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &before), 0);
    QVERIFY2(taken <= 4, qPrintable(QString::number(taken)));
    QVERIFY(clients.waitForFinished(5000));
    // Once the clients' connections are taken and released, the next is
    // served. Those the listener left waiting while it rested are taken only
    // when it resumes, and until they are read as closed they fill the
    // address's share and a ping meanwhile is told to try again, as a phone
    // would be.
    QTRY_COMPARE_WITH_TIMEOUT(
        statusFrom(m_server->serverPort(), QStringLiteral("127.0.0.1"), ping()), 200, 10000);
    QTRY_COMPARE(m_server->connectionCounts().open, 0);
#else
    QSKIP("The open-file limit is a POSIX one.");
#endif
}

void TestLanLimits::openFileLimitIsRaisedToTheHardLimit()
{
#ifdef Q_OS_UNIX
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = qMin<rlim_t>(before.rlim_max, 256);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const long raised = raiseOpenFileLimit();
    rlimit after{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &after), 0);
    QCOMPARE(after.rlim_cur, before.rlim_max);
    QCOMPARE(raised, long(before.rlim_max));
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &before), 0);
#else
    QCOMPARE(raiseOpenFileLimit(), -1L);
#endif
}

void TestLanLimits::slowHeadsGiveWayToPhonesThatProgress_data()
{
    QTest::addColumn<int>("addresses"); // the slow heads' addresses, the connections spread evenly
    QTest::addColumn<bool>("ipv6");     // the addresses are of one IPv6 /64
    QTest::addColumn<int>("headDeadlineMs");
    QTest::addColumn<int>(
        "bodyChunk"); // 0: heads trickled; else whole heads, then a body this many bytes a tick
    QTest::addColumn<bool>("withToken"); // the heads carry a valid token
    QTest::newRow("256 slow heads from 8 addresses of one /64") << 8 << true << 60000 << 0 << false;
    QTest::newRow("256 slow heads from 8 IPv4 addresses") << 8 << false << 60000 << 0 << false;
    QTest::newRow("256 slow heads from 256 addresses") << 256 << false << 60000 << 0 << false;
    // Past half the connections a head late past its deadline is closed
    // when a phone comes.
    QTest::newRow("256 slow heads from 8 addresses, heads late") << 8 << true << 300 << 0 << false;
    // One step on: whole heads, then bodies that never end, a byte every
    // 0.3 s. No head is late, and none is idle: the oldest gives way.
    QTest::newRow("256 slow bodies from 8 addresses of one /64") << 8 << true << 300 << 1 << false;
    // A steady upload (6.5 KB/s) keeps no place by its pace alone: it
    // changed from keeping every place, which left 10 phones 0 of 10.
    QTest::newRow("256 steady uploads without a token give way") << 8 << true << 300 << 2000 << false;
    QTest::newRow("256 steady uploads from 256 addresses give way") << 256 << false << 300 << 2000 << false;
    // With a valid token they keep their places, a share per identity: a
    // token (a stolen one too) holds no more than that, and the rest give
    // way as any.
    QTest::newRow("steady uploads with one valid token keep its share") << 8 << true << 300 << 2000 << true;
}

// Eight addresses of one /64 opened 32 connections each and sent a header
// byte every 0.3 s: the server counted 256 open and ten other phones got 503
// on all their tries, since the share was per address and an IPv6 phone has
// as many as it likes. The cap is defended by progress: a newcomer takes
// the place of the connection slowest to send its head; an address at its
// share still takes nobody's.
void TestLanLimits::slowHeadsGiveWayToPhonesThatProgress()
{
    QFETCH(int, addresses);
    QFETCH(bool, ipv6);
    QFETCH(int, headDeadlineMs);
    QFETCH(int, bodyChunk);
    QFETCH(bool, withToken);
    const bool slowBody = bodyChunk > 0;
    const quint16 port = m_server->serverPort();
    m_server->setRequestTimeoutMs(60000);
    m_server->setHeadDeadlineMs(headDeadlineMs);
    const auto ipv6Of = [](quint32 v4) {
        return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
    };
    if (ipv6) {
        m_server->setPeerAddressOf([ipv6Of](const QHostAddress &peer) {
            bool isIpv4 = false;
            return ipv6Of(peer.toIPv4Address(&isIpv4));
        });
    }
    const auto addressOf
        = [](int n) { return QStringLiteral("127.0.%1.%2").arg(1 + n / 200).arg(1 + n % 200); };
    // The key the server counts an address of ours under.
    const auto keyOf = [&](int n) {
        const QHostAddress address(addressOf(n));
        return ipv6 ? ipv6Of(address.toIPv4Address()).toString() : address.toString();
    };
    std::vector<std::unique_ptr<QTcpSocket>> heads;
    for (int i = 0; i < SchoolLanServer::kMaxConnections; ++i) {
        for (auto &socket : openIdle(port, addressOf(i % addresses), 1,
                 slowBody ? QByteArray("POST /api/take HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                         + (withToken ? "Authorization: Bearer " + m_token.toLatin1() + "\r\n" : QByteArray())
                         + "Content-Type: application/json\r\nContent-Length: 60000\r\n\r\n"
                          : QByteArray("G")))
            heads.push_back(std::move(socket));
    }
    QTRY_COMPARE(m_server->connectionCounts().open, SchoolLanServer::kMaxConnections);
    // A byte of a head (or body) that never ends, every 0.3 s: never idle.
    const QByteArray trickle
        = slowBody ? QByteArray(4000, ' ') : "ET /api/ping HTTP/1.1\r\nX-Slow: " + QByteArray(4000, 'a');
    int sent = 0;
    QTimer drip;
    connect(&drip, &QTimer::timeout, this, [&] {
        ++sent;
        for (const auto &socket : heads) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(slowBody ? QByteArray(bodyChunk, ' ') : trickle.mid(sent % trickle.size(), 1));
        }
    });
    drip.start(300);
    QTest::qWait(headDeadlineMs < 1000 ? headDeadlineMs + 300 : 400);
    // An address at its share takes nobody's place, not even a slow head's.
    if (m_server->connectionCounts().perAddress.value(keyOf(0)) >= SchoolLanServer::kMaxConnectionsPerAddress
        && headDeadlineMs >= 1000) {
        QCOMPARE(statusFrom(port, addressOf(0), ping()), 503);
        QCOMPARE(m_server->connectionCounts().perAddress.value(keyOf(0)),
            SchoolLanServer::kMaxConnectionsPerAddress);
    }

    int served = 0;
    for (int phone = 0; phone < 10; ++phone)
        served += statusFrom(port, QStringLiteral("127.0.9.%1").arg(1 + phone), ping()) == 200 ? 1 : 0;
    const auto stillOpen = [&] {
        return int(std::count_if(heads.begin(), heads.end(),
            [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
    };
    QCOMPARE(served, 10);
    if (withToken) {
        // The first connections kept their places for the token; the
        // oldest of the others gave theirs.
        for (int i = 0; i < SchoolLanServer::kMaxKeptPerIdentity; ++i)
            QCOMPARE(heads.at(i)->state(), QAbstractSocket::ConnectedState);
        QVERIFY(stillOpen() < SchoolLanServer::kMaxConnections);
    } else if (headDeadlineMs < 1000 && !slowBody) {
        // Every late head went at the first phone.
        QTRY_VERIFY(stillOpen() < SchoolLanServer::kMaxConnections / 2);
    } else {
        // Only slow heads gave way, one for each phone at most.
        QVERIFY(stillOpen() >= SchoolLanServer::kMaxConnections - 10);
    }
    drip.stop();
}

void TestLanLimits::onePhoneOfAnIpv6NetworkLimitsOnlyItself_data()
{
    QTest::addColumn<QString>("limit"); // what the attacker's phone uses up
    QTest::newRow("five failed sign-ins") << QStringLiteral("failures");
    QTest::newRow("forty connections held") << QStringLiteral("connections");
    QTest::newRow("a lookup that hangs") << QStringLiteral("lookup");
}

// Three phones of one IPv6 network (SLAAC gives every phone of a school's
// network an address of one /64): ::666 using up a limit shut out ::101,
// which had done nothing, since every limit counted the /64.
void TestLanLimits::onePhoneOfAnIpv6NetworkLimitsOnlyItself()
{
    QFETCH(QString, limit);
    // The loopback addresses the test's clients bind stand for the phones.
    const QString attacker = QStringLiteral("127.0.0.2");
    const QString neighbour = QStringLiteral("127.0.0.3");
    const QHash<QString, QHostAddress> phones{{attacker, QHostAddress(QStringLiteral("2001:db8:1:2::666"))},
        {neighbour, QHostAddress(QStringLiteral("2001:db8:1:2::101"))}};
    m_server->setPeerAddressOf([phones](const QHostAddress &peer) {
        bool isIpv4 = false;
        const QString key = QHostAddress(peer.toIPv4Address(&isIpv4)).toString();
        return phones.value(key, peer);
    });
    const quint16 port = m_server->serverPort();
    const auto post = [](const QByteArray &body) -> QByteArray {
        return "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
               "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray pairing = post(QJsonDocument(
        QJsonObject{{QStringLiteral("pairing_token"),
            m_server->pairingToken()}}).toJson(QJsonDocument::Compact));
    QByteArray request = ping();
    QByteArray attackerRequest = ping();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    if (limit == QLatin1String("failures")) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i) {
            const QByteArray guess = QStringLiteral(R"({"mode":"parent","admission_no":"MADE-UP-%1",)"
                                                    R"("guardian_phone":"0712345678"})")
                                         .arg(i)
                                         .toUtf8();
            QCOMPARE(statusFrom(port, attacker, post(guess)), 401);
        }
        request = pairing;
        attackerRequest = pairing;
    } else if (limit == QLatin1String("connections")) {
        held = openIdle(port, attacker, 40);
        QTRY_COMPARE(m_server->connectionCounts().open, SchoolLanServer::kMaxConnectionsPerAddress);
    } else {
        // The attacker's made-up name hangs at the router; the school
        // computer's names are answered at once.
        m_server->machineNames().setDomainSource([] { return QStringList(); });
        m_server->machineNames().setLookupWait(100);
        m_server->machineNames().setLookup(
            [](const QString &name, QObject *context, std::function<void(const QHostInfo &)> done) {
                if (name.startsWith(QLatin1String("slow")))
                    return;
                QHostInfo found;
                found.setHostName(name);
                found.setAddresses({QHostAddress(QHostAddress::LocalHost)});
                QTimer::singleShot(10, context, [done, found] { done(found); });
            });
        QCOMPARE(statusFrom(port, attacker, QByteArray(kPing).replace("localhost", "slow-1.lan")), 503);
        request = QByteArray(ping()).replace("localhost", "schoolpc.lan");
        attackerRequest = QByteArray(ping()).replace("localhost", "portal.lan");
    }
    QCOMPARE(statusFrom(port, neighbour, request), 200);
    const int own = statusFrom(port, attacker, attackerRequest);
    QCOMPARE(own, limit == QLatin1String("failures") ? 401 : 503);
}

void TestLanLimits::placesGoToRequestsWorthKeeping_data()
{
    QTest::addColumn<QString>("crowd");  // what each of the crowd's connections does
    QTest::addColumn<int>("addresses");  // the crowd's addresses
    QTest::addColumn<int>("perAddress"); // connections per address, each reopened once it ends
    QTest::addColumn<bool>("ipv6");      // the addresses are of one IPv6 /64
    QTest::addColumn<bool>("twoG");      // the phones post 4 KB at 600 B/s instead of asking at once
    QTest::addColumn<int>("identities"); // the tokens of the crowd (of "... tokens")
    // Whole requests answered at once, never read nor closed, reopened as
    // soon as they end: each answer held its place about 20 s.
    QTest::newRow("GETs never read, 9 addresses x 32") << "get" << 9 << 32 << false << false << 16;
    // Whole requests for a large answer, read a little at a time so that
    // each look sees progress and every place is an answer's: the answer
    // holds its place no longer than the request's deadline.
    QTest::newRow("answers read slowly, 9 addresses x 32") << "slowread" << 9 << 32 << false << false << 16;
    // Whole POST heads, the body at 1.1 KB/s, kept open after the answer.
    QTest::newRow("bodies at 1.1 KB/s, 8 addresses of one /64 x 32")
        << "body" << 8 << 32 << true << false << 16;
    QTest::newRow("bodies at 1.1 KB/s, 256 addresses") << "body" << 256 << 1 << false << false << 16;
    // False alarm: phones on a poor 2G uplink post a 4 KB form while 140
    // connections trickle heads, the portal past half full. They were cut
    // about 3,000 bytes in.
    QTest::newRow("2G phones past half full") << "head" << 140 << 1 << false << true << 16;
    // Tokens anyone can have: 16 parents (admission number and guardian
    // phone, as on any class list), each connection a whole POST head with
    // its token and a 16 KB body announced, then a byte a second. Kept 16
    // per identity, they held every place and phones got 0 of 10; the
    // places tokens keep are bounded in all, for parents and per address.
    QTest::newRow("16 parent tokens, a byte a second, 8 addresses x 32")
        << "parent tokens" << 8 << 32 << false << false << 16;
    QTest::newRow("16 parent tokens, a byte a second, 8 addresses of one /64 x 32")
        << "parent tokens" << 8 << 32 << true << false << 16;
    // Staff tokens (stolen, or a crowd of staff) keep no more than half the
    // places in all, however many addresses they come from.
    QTest::newRow("16 staff tokens, a byte a second, 256 addresses")
        << "staff tokens" << 256 << 1 << false << false << 16;
    QTest::newRow("16 staff tokens, a byte a second, 8 addresses x 32")
        << "staff tokens" << 8 << 32 << false << false << 16;
    // Each address of a /64 is its own for the share per address: the
    // bounds in all still leave the honest phones their places.
    QTest::newRow("16 staff tokens, a byte a second, 256 addresses of one /64")
        << "staff tokens" << 256 << 1 << true << false << 16;
    QTest::newRow("16 parent tokens, a byte a second, 256 addresses of one /64")
        << "parent tokens" << 256 << 1 << true << false << 16;
    QTest::newRow("16 parent tokens, a byte a second, 2G phones posting")
        << "parent tokens" << 8 << 32 << false << true << 16;
    // Eight staff accounts, sixteen kept places each, held every place
    // tokens keep: a phone's form over 2G kept none and was cut, 0 of 5.
    // The identity holding the most kept places gives one up first.
    QTest::newRow("8 staff tokens hold every kept place, 2G phones posting")
        << "staff tokens" << 256 << 1 << false << true << 8;
    QTest::newRow("8 staff tokens hold every kept place from one /64, 2G phones posting")
        << "staff tokens" << 256 << 1 << true << true << 8;
}

// With the portal's places held by a crowd that makes progress (answered
// and kept open, bodies at a steady pace), ten phones asking with a staff
// token got 0 of 10; and phones posting a form over 2G were cut. A place
// is kept by what its request is worth.
void TestLanLimits::placesGoToRequestsWorthKeeping()
{
    QFETCH(QString, crowd);
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, ipv6);
    QFETCH(bool, twoG);
    QFETCH(int, identities);
    const quint16 port = m_server->serverPort();
    if (ipv6) {
        m_server->setPeerAddressOf([](const QHostAddress &peer) {
            const quint32 v4 = peer.toIPv4Address();
            return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
        });
    }
    const auto addressOf
        = [](int n) { return QStringLiteral("127.0.%1.%2").arg(1 + n / 200).arg(1 + n % 200); };
    // Identities of the crowd's kind, each a token of its own.
    const bool withTokens = crowd.endsWith(QLatin1String(" tokens"));
    QStringList tokens;
    for (int t = 0; withTokens && t < identities; ++t) {
        if (crowd == QLatin1String("parent tokens")) {
            const QString admission = QStringLiteral("ADM-%1").arg(t + 1, 3, 10, QLatin1Char('0'));
            const int learner = insertLearner(admission);
            QVERIFY(learner > 0);
            tokens << m_server->issueParentToken(admission, learner, parentPhoneOf(learner));
        } else {
            const QString user = QStringLiteral("staff%1").arg(t);
            QVERIFY(addAccount(user, QStringLiteral("Staff#2026"), QStringLiteral("Teacher"), user));
            tokens << m_server->issueSessionToken(user, QStringLiteral("Teacher"));
        }
        QVERIFY(m_server->sessionIdentity(tokens.last()));
    }
    const QByteArray body = "\"" + QByteArray(2000, 'b') + "\"";
    const QByteArray say = crowd == QLatin1String("get")
        ? QByteArray("GET /api/ping HTTP/1.1\r\nHost: localhost\r\n\r\n")
        : crowd == QLatin1String("slowread") ? QByteArray("GET /api/page HTTP/1.1\r\nHost: localhost\r\n\r\n")
        : crowd == QLatin1String("body")
        ? "POST /api/take HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n"
        : QByteArray("G");
    // The crowd: every connection says its piece, then trickles the rest
    // (a body at 1.1 KB/s, a head a byte at a time), never reads, and is
    // opened again as soon as it ends.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<int> sent;
    const auto open = [&](size_t i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(crowd == QLatin1String("slowread") ? 4096 : 1);
        socket->bind(QHostAddress(addressOf(int(i) % addresses)));
        if (crowd == QLatin1String("slowread"))
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket->connectToHost(QHostAddress::LocalHost, port);
        QTcpSocket *raw = socket.get();
        const QByteArray own = withTokens
            ? "POST /api/take HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
                + tokens.at(int(i % size_t(identities))).toLatin1()
                + "\r\nContent-Type: application/json\r\nContent-Length: 16384\r\n\r\n"
            : say;
        connect(raw, &QTcpSocket::connected, raw, [raw, own] { raw->write(own); });
        sockets[i] = std::move(socket);
        sent[i] = 0;
    };
    const size_t crowdSize = size_t(addresses * perAddress);
    sockets.resize(crowdSize);
    sent.resize(crowdSize);
    for (size_t i = 0; i < crowdSize; ++i)
        open(i);
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        for (size_t i = 0; i < crowdSize; ++i) {
            QTcpSocket *socket = sockets[i].get();
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                if (crowd != QLatin1String("head"))
                    open(i);
                continue;
            }
            if (socket->state() != QAbstractSocket::ConnectedState)
                continue;
            if (crowd == QLatin1String("slowread")) {
                socket->read(4096);
            } else if (crowd == QLatin1String("body") && sent[i] < body.size()) {
                socket->write(body.mid(sent[i], 110));
                sent[i] += 110;
            } else if (crowd == QLatin1String("head")) {
                socket->write("E");
            } else if (withTokens && ++sent[i] % 10 == 0) {
                socket->write(" ");
            }
        }
    });
    tick.start(100);
    QTest::qWait(1500);

    // Ten phones: each asks with its token (or posts a 4 KB form at 600
    // B/s) until it is answered 200, once a second for ten seconds.
    const QByteArray form = "\"" + QByteArray(4096, 'f') + "\"";
    const QByteArray formRequest = "POST /api/take HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + m_token.toLatin1() + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form;
    struct Phone
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray answer;
        qsizetype sent = 0;
        int tries = 0;
        bool served = false;
    };
    std::vector<Phone> phones(10);
    const auto ask = [&] {
        for (size_t p = 0; p < phones.size(); ++p) {
            Phone &phone = phones[p];
            if (phone.served)
                continue;
            if (phone.socket && phone.socket->state() != QAbstractSocket::UnconnectedState)
                continue; // still being answered (a 2G phone still posting)
            phone.answer.clear();
            phone.sent = 0;
            ++phone.tries;
            phone.socket = std::make_unique<QTcpSocket>();
            QTcpSocket *raw = phone.socket.get();
            connect(raw, &QTcpSocket::readyRead, raw, [&phone, raw] {
                phone.answer += raw->readAll();
                if (phone.answer.startsWith("HTTP/1.1 200 "))
                    phone.served = true;
            });
            connect(raw, &QTcpSocket::connected, raw, [&, raw] {
                if (!twoG)
                    raw->write(ping());
            });
            raw->bind(QHostAddress(QStringLiteral("127.0.9.%1").arg(1 + int(p))));
            raw->connectToHost(QHostAddress::LocalHost, port);
        }
    };
    QTimer upload;
    connect(&upload, &QTimer::timeout, this, [&] {
        for (Phone &phone : phones) {
            if (!phone.socket || phone.socket->state() != QAbstractSocket::ConnectedState
                || phone.sent >= formRequest.size())
                continue;
            // The head at once, then 60 bytes every 100 ms.
            const qsizetype piece = phone.sent == 0 ? formRequest.indexOf("\r\n\r\n") + 4 : 60;
            phone.socket->write(formRequest.mid(phone.sent, piece));
            phone.sent += piece;
        }
    });
    if (twoG)
        upload.start(100);
    QTimer asking;
    connect(&asking, &QTimer::timeout, this, ask);
    ask();
    asking.start(1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(phones.begin(), phones.end(), [](const Phone &phone) { return phone.served; }), 12000);
    asking.stop();
    tick.stop();
    upload.stop();
    // A 2G phone's form came whole on its first try.
    if (twoG) {
        for (const Phone &phone : phones)
            QCOMPARE(phone.tries, 1);
    }
}

void TestLanLimits::aTickWhoseShareIsSpentStillTakesAFew_data()
{
    QTest::addColumn<int>("crowd"); // connections waiting in the system's queue
    QTest::newRow("fewer than a tick's few") << SchoolLanServer::kStepsTickAccepts - 3;
    QTest::newRow("a classroom") << 40;
    QTest::newRow("more than the listener's own queue") << SchoolLanServer::kAcceptsPerTurn + 20;
}

// A tick of an action's steps whose share went on reading (here spent
// before it begins) takes no more newcomers than its few: a turn's 32 made
// the tick 4.4-4.9 ms. It still takes them, every tick, so the system's
// queue drains and nobody waiting is refused or left.
void TestLanLimits::aTickWhoseShareIsSpentStillTakesAFew()
{
    QFETCH(int, crowd);
    m_server->setStepsTickShareMs(0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < crowd; ++i) {
        auto one = openIdle(m_server->serverPort(), QStringLiteral("127.0.1.%1").arg(1 + i % 200), 1);
        QVERIFY(one.front()->state() == QAbstractSocket::ConnectedState);
        clients.push_back(std::move(one.front()));
    }
    {
        const ActionSteps::Scope steps;
        for (int tick = 1; m_server->connectionCounts().open < crowd; ++tick) {
            QVERIFY2(tick <= crowd, "a tick took nobody");
            ActionSteps::runStepsTick();
            QCOMPARE(
                m_server->connectionCounts().open, qMin(crowd, tick * SchoolLanServer::kStepsTickAccepts));
        }
    }
    // Taken, not refused: every client is still connected and is answered.
    for (const auto &client : clients) {
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        QVERIFY(!client->waitForReadyRead(0));
    }
    QCOMPARE(statusFrom(m_server->serverPort(), QStringLiteral("127.0.2.1"), ping()), 200);
}

QTEST_GUILESS_MAIN(TestLanLimits)
#include "tst_lanlimits.moc"
