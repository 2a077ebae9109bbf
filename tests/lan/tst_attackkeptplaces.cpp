// A crowd holding the portal's places and the request bytes it lends, from
// outside with real sockets: whatever its tokens and addresses, a signed-in
// phone that asks is served.

#include "core/database/DatabaseManager.h"
#include "core/lan/LanRequest.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace orvanta;
using namespace orvanta::test;

namespace {

void pingEndpoint(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

// A reading route parents may use, and a posting route they may not.
QList<LanRoute> keptRoutes()
{
    return {{QStringLiteral("/api/ping"), QStringLiteral("GET"), false, pingEndpoint, nullptr, QByteArray(),
                true},
        {QStringLiteral("/api/take"), QStringLiteral("POST"), false, pingEndpoint}};
}

QHostAddress loopbackFor(const QString &from)
{
    return from.contains(QLatin1Char(':')) ? QHostAddress(QHostAddress::LocalHostIPv6)
                                           : QHostAddress(QHostAddress::LocalHost);
}

// The status of the first answer to `raw` on a new connection from `from`.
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

QByteArray pingWith(const QString &token)
{
    return "GET /api/ping HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\n\r\n";
}

// One of the crowd's connections: a post announcing the largest body, of
// which it sends part and then nothing, holding what it sent.
struct Holder
{
    std::unique_ptr<QTcpSocket> socket;
    QString address;
    qsizetype bodySent = 0;
};

} // namespace

class TestAttackKeptPlaces : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theBytesLentNeverShutOutASignedInPhone_data();
    void theBytesLentNeverShutOutASignedInPhone();
    void aKeptUploadKeepsItsBytes_data();
    void aKeptUploadKeepsItsBytes();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestAttackKeptPlaces::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_server = std::make_unique<SchoolLanServer>(nullptr, keptRoutes());
    QVERIFY(m_server->start(0));
    // The crowd's connections outlast the test: only the rules of places free them.
    m_server->setRequestTimeoutMs(60000);
}

void TestAttackKeptPlaces::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestAttackKeptPlaces::theBytesLentNeverShutOutASignedInPhone_data()
{
    QTest::addColumn<QString>("tokens");     // the crowd's: "none", "parents", "staff"
    QTest::addColumn<int>("identities");     // how many accounts (or learners) they are spread over
    QTest::addColumn<int>("addresses");      // the crowd's addresses
    QTest::addColumn<int>("perAddress");     // its connections per address
    QTest::addColumn<bool>("ipv6");          // the crowd's addresses are of one IPv6 /64
    QTest::addColumn<QString>("phoneFrom");  // where the honest phone asks from
    QTest::addColumn<QString>("phoneToken"); // "paired", "teacher", "parent"

    // No token at all: four addresses, 32 bodies each of a quarter MiB sent
    // and held, are every byte the portal lends. Every request after them,
    // a signed-in phone's GET included, was answered 503 until their
    // deadline, and the crowd opened them again.
    QTest::newRow("no token, 4 addresses x 32, staff phone over IPv4")
        << "none" << 0 << 4 << 32 << false << "127.0.0.9"
        << "teacher";
    QTest::newRow("no token, 4 addresses x 32, paired phone over ::1")
        << "none" << 0 << 4 << 32 << false << "::1"
        << "paired";
    QTest::newRow("no token, 4 addresses of one /64 x 32, parent over IPv4")
        << "none" << 0 << 4 << 32 << true << "127.0.0.9"
        << "parent";
    // Two parents' tokens (a class list names any parent) keep 32 places,
    // 8 per address, each holding a MiB: kept places no rule frees, though
    // no route takes a parent's post.
    QTest::newRow("2 parent tokens, 4 addresses x 8, staff phone over IPv4")
        << "parents" << 2 << 4 << 8 << false << "127.0.0.9"
        << "teacher";
    QTest::newRow("32 parent tokens, 4 addresses x 8, parent over ::1")
        << "parents" << 32 << 4 << 8 << false << "::1"
        << "parent";
    // Eight staff accounts' tokens keeping every place tokens keep, a
    // quarter MiB each: the identity holding the most gives up its oldest.
    QTest::newRow("8 staff tokens, 16 addresses x 8, paired phone over IPv4")
        << "staff" << 8 << 16 << 8 << false << "127.0.0.9"
        << "paired";
    QTest::newRow("8 staff tokens, 16 addresses of one /64 x 8, teacher over ::1")
        << "staff" << 8 << 16 << 8 << true << "::1"
        << "teacher";
}

void TestAttackKeptPlaces::theBytesLentNeverShutOutASignedInPhone()
{
    QFETCH(QString, tokens);
    QFETCH(int, identities);
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, ipv6);
    QFETCH(QString, phoneFrom);
    QFETCH(QString, phoneToken);
    if (phoneFrom.contains(QLatin1Char(':'))) {
        QTcpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHostIPv6)))
            QSKIP("This machine has no IPv6 loopback.");
    }
    if (ipv6) {
        // The crowd's IPv4 loopback addresses play addresses of one /64.
        m_server->setPeerAddressOf([](const QHostAddress &peer) {
            bool v4 = false;
            const quint32 address = peer.toIPv4Address(&v4);
            return v4 && address != QHostAddress(QStringLiteral("127.0.0.9")).toIPv4Address()
                ? QHostAddress(QStringLiteral("2001:db8:1:2::%1").arg(address & 255))
                : peer;
        });
    }
    const quint16 port = m_server->serverPort();

    // The crowd's tokens, and the honest phone's.
    QStringList crowdTokens;
    for (int i = 0; i < identities; ++i) {
        if (tokens == QLatin1String("parents")) {
            const QString admission = QStringLiteral("ADM-%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            const int learner = insertLearner(admission);
            QVERIFY(learner > 0);
            crowdTokens << m_server->issueParentToken(admission, learner, parentPhoneOf(learner));
        } else {
            const QString user = QStringLiteral("crowd%1").arg(i);
            QVERIFY(addAccount(user, QStringLiteral("Crowd#2026"), QStringLiteral("Teacher"), user));
            crowdTokens << m_server->issueSessionToken(user, QStringLiteral("Teacher"));
        }
        QVERIFY(m_server->sessionIdentity(crowdTokens.last()));
    }
    QString phone;
    if (phoneToken == QLatin1String("paired")) {
        phone = m_server->issuePairedToken();
    } else if (phoneToken == QLatin1String("teacher")) {
        QVERIFY(addAccount(QStringLiteral("wanjiku"), QStringLiteral("Marks#2026"), QStringLiteral("Teacher"),
            QStringLiteral("W. Otieno")));
        phone = m_server->issueSessionToken(QStringLiteral("wanjiku"), QStringLiteral("Teacher"));
    } else {
        const int learner = insertLearner(QStringLiteral("ADM-900"));
        QVERIFY(learner > 0);
        phone = m_server->issueParentToken(QStringLiteral("ADM-900"), learner, parentPhoneOf(learner));
    }
    QVERIFY(m_server->sessionIdentity(phone));

    // The crowd: each address's share of the bytes, spread over its
    // connections, each a post announcing the largest body.
    const qsizetype maxBody = LanFrameReader::kMaxBodyBytes;
    const qsizetype share = SchoolLanServer::kMaxRequestBytesPerAddress;
    std::vector<Holder> crowd;
    for (int a = 0; a < addresses; ++a) {
        for (int c = 0; c < perAddress; ++c) {
            Holder holder;
            holder.address = QStringLiteral("127.0.1.%1").arg(1 + a);
            holder.socket = std::make_unique<QTcpSocket>();
            holder.socket->bind(QHostAddress(holder.address));
            holder.socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(holder.socket->waitForConnected(2000));
            const QString token
                = crowdTokens.isEmpty() ? QString() : crowdTokens.at(int(crowd.size()) % identities);
            holder.socket->write("POST /api/take HTTP/1.1\r\nHost: localhost\r\n"
                + (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token.toLatin1() + "\r\n")
                + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(maxBody)
                + "\r\n\r\n");
            crowd.push_back(std::move(holder));
        }
    }
    QTRY_COMPARE(m_server->connectionCounts().open, int(crowd.size()));
    // Then the bodies, to a little under the address's share, and the rest
    // of each share topped up once the server has counted what it holds.
    const qsizetype total = qMin<qsizetype>(SchoolLanServer::kMaxRequestBytesHeld, share * addresses);
    const qsizetype perHolder = total / qsizetype(crowd.size()) - 4096;
    for (Holder &holder : crowd) {
        holder.socket->write(QByteArray(perHolder, ' '));
        holder.bodySent = perHolder;
    }
    const auto settled = [&](qsizetype expected) {
        return QTest::qWaitFor([&] { return m_server->connectionCounts().bytes >= expected; }, 10000);
    };
    QVERIFY(settled(perHolder * qsizetype(crowd.size())));
    QTest::qWait(100);
    for (int a = 0; a < addresses; ++a) {
        const QString address = QStringLiteral("127.0.1.%1").arg(1 + a);
        const QString key = ipv6 ? QStringLiteral("2001:db8:1:2::%1").arg(1 + a) : address;
        qsizetype room
            = qMin(share, total / addresses) - m_server->connectionCounts().bytesPerAddress.value(key);
        for (Holder &holder : crowd) {
            if (holder.address != address || room <= 0)
                continue;
            const qsizetype more = qMin(room, maxBody - 1 - holder.bodySent);
            holder.socket->write(QByteArray(more, ' '));
            holder.bodySent += more;
            room -= more;
        }
    }
    QTRY_COMPARE(m_server->connectionCounts().bytes, SchoolLanServer::kMaxRequestBytesHeld);
    QCOMPARE(m_server->connectionCounts().open, int(crowd.size()));

    // The signed-in phone asks, and is served.
    QCOMPARE(statusFrom(port, phoneFrom, pingWith(phone)), 200);
    QVERIFY(m_server->connectionCounts().bytes <= SchoolLanServer::kMaxRequestBytesHeld);
}

void TestAttackKeptPlaces::aKeptUploadKeepsItsBytes_data()
{
    QTest::addColumn<QString>("from"); // where the teacher's phones post from
    QTest::addColumn<int>("phones");   // how many uploads the teacher has in flight
    QTest::newRow("one phone over IPv4") << "127.0.0.9" << 1;
    QTest::newRow("two phones over IPv4") << "127.0.0.9" << 2;
    QTest::newRow("two phones over ::1") << "::1" << 2;
}

// A teacher's uploads, kept for her token, half sent when a crowd with no
// token takes every byte the portal lends and goes on posting: the crowd's
// newcomers take the bytes of the crowd's own oldest bodies, never of a
// kept upload, and each upload comes whole and is answered.
void TestAttackKeptPlaces::aKeptUploadKeepsItsBytes()
{
    QFETCH(QString, from);
    QFETCH(int, phones);
    if (from.contains(QLatin1Char(':'))) {
        QTcpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHostIPv6)))
            QSKIP("This machine has no IPv6 loopback.");
    }
    const quint16 port = m_server->serverPort();
    QVERIFY(addAccount(QStringLiteral("wanjiku"), QStringLiteral("Marks#2026"), QStringLiteral("Teacher"),
        QStringLiteral("W. Otieno")));
    const QString token = m_server->issueSessionToken(QStringLiteral("wanjiku"), QStringLiteral("Teacher"));
    const qsizetype maxBody = LanFrameReader::kMaxBodyBytes;
    const QByteArray body = "\"" + QByteArray(maxBody - 2, 'm') + "\"";
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    std::vector<std::unique_ptr<QByteArray>> answers;
    for (int p = 0; p < phones; ++p) {
        auto socket = std::make_unique<QTcpSocket>();
        auto answer = std::make_unique<QByteArray>();
        QTcpSocket *raw = socket.get();
        QByteArray *text = answer.get();
        connect(raw, &QTcpSocket::readyRead, this, [raw, text] { *text += raw->readAll(); });
        raw->bind(QHostAddress(from));
        raw->connectToHost(loopbackFor(from), port);
        QVERIFY(raw->waitForConnected(2000));
        raw->write("POST /api/take HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(maxBody)
            + "\r\n\r\n" + body.left(maxBody / 2));
        uploads.push_back(std::move(socket));
        answers.push_back(std::move(answer));
    }
    QTRY_VERIFY(m_server->connectionCounts().bytes >= phones * maxBody / 2);

    // The crowd: 32 bodies of a quarter MiB from each of eight addresses,
    // twice what the portal lends, opened one after another.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int a = 0; a < 8; ++a) {
        for (int c = 0; c < SchoolLanServer::kMaxConnectionsPerAddress; ++c) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + a)));
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(2000));
            socket->write("POST /api/take HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                          "Content-Length: "
                + QByteArray::number(maxBody) + "\r\n\r\n" + QByteArray(maxBody / 4 - 1024, ' '));
            crowd.push_back(std::move(socket));
        }
        QTest::qWait(20);
    }
    QTRY_VERIFY(m_server->connectionCounts().bytes >= SchoolLanServer::kMaxRequestBytesHeld - maxBody / 2);
    for (const auto &upload : uploads)
        QCOMPARE(upload->state(), QAbstractSocket::ConnectedState);

    // The rest of each upload, and its answer.
    for (const auto &upload : uploads)
        upload->write(body.mid(maxBody / 2));
    for (const auto &answer : answers)
        QTRY_VERIFY_WITH_TIMEOUT(answer->startsWith("HTTP/1.1 200 "), 10000);
    QVERIFY(m_server->connectionCounts().bytes <= SchoolLanServer::kMaxRequestBytesHeld);
}

QTEST_GUILESS_MAIN(TestAttackKeptPlaces)
#include "tst_attackkeptplaces.moc"
