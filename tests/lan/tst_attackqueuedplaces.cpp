#include "core/database/DatabaseManager.h"
#include "core/lan/PasswordChecks.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// The staff sign-in queue's places held by identity, attacked from outside:
// a try that proves who it is for (a device token, a one-time code) takes
// the place of a crowd's newest try without one. Here the proofs are many
// proofs of one account, one proof sent over both address families, and
// proofs another desk takes away while their tries wait in their places.
class TestAttackQueuedPlaces : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aProofHoldsItsAccountsPlacesNoMore_data();
    void aProofHoldsItsAccountsPlacesNoMore();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_queued_places {

using namespace orvanta::test::signin;

struct Client
{
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
};

std::unique_ptr<Client> sendSignIn(quint16 port, const QString &address, const QJsonObject &body)
{
    auto client = std::make_unique<Client>();
    client->socket = std::make_unique<QTcpSocket>();
    QTcpSocket *socket = client->socket.get();
    QByteArray *received = &client->received;
    QObject::connect(
        socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
    socket->bind(QHostAddress(address));
    socket->connectToHost(
        address.contains(QLatin1Char(':')) ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, port);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    socket->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    return client;
}

int answered(const std::vector<std::unique_ptr<Client>> &clients, const char *status)
{
    return int(std::count_if(clients.begin(), clients.end(), [status](const auto &client) {
        return client->received.startsWith(QByteArray(QByteArray("HTTP/1.1 ") + status));
    }));
}

} // namespace attack_queued_places

namespace aqp = attack_queued_places;

void TestAttackQueuedPlaces::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    QVERIFY(addAccount(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("P. Otieno")));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
    // 127.1.x.y and ::1 are phones of the school's one IPv6 /64 (its Wi-Fi,
    // by SLAAC); 127.0.x.y stay IPv4 phones, each a network of its own.
    m_server->setPeerAddressOf([](const QHostAddress &peer) {
        if (peer.isEqual(QHostAddress::LocalHostIPv6))
            return QHostAddress(QStringLiteral("2001:db8:1:2::1:1"));
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        if (!isIpv4 || ((v4 >> 16) & 255) != 1)
            return peer;
        return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
    });
}

void TestAttackQueuedPlaces::cleanup()
{
    m_server.reset();
    m_env.reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackQueuedPlaces::aProofHoldsItsAccountsPlacesNoMore_data()
{
    QTest::addColumn<int>("gathered");        // device tokens of tr.otieno, each sent twice first
    QTest::addColumn<QStringList>("ownFrom"); // where the head's tries come from, one each
    QTest::addColumn<QString>("proof");       // what the head's tries carry: "token", "code"
    QTest::addColumn<QString>("otherDesk");   // written while the head's tries wait in their places
    QTest::addColumn<int>("served");          // the head's tries answered 200
    QTest::addColumn<int>("told");            // the head's tries answered 401
    const QStringList onWifi{QStringLiteral("::1")};
    // Every sign-in hands out a device token: a staff member who knows their
    // own password gathers eight, and their sixteen tries held all of the
    // network's queued places, each token an identity of its own. The head's
    // phone, with its own token, found no crowd try to take the place of and
    // was turned away.
    QTest::newRow("eight tokens of one account hold no more than one")
        << 8 << onWifi << "token" << QString() << 1 << 0;
    // One token sent over both families holds two places in all.
    QTest::newRow("one token over IPv6 and IPv4, twice each")
        << 0
        << QStringList{QStringLiteral("::1"), QStringLiteral("127.0.0.5"), QStringLiteral("::1"),
               QStringLiteral("127.0.0.5")}
        << "token" << QString() << 2 << 0;
    // Taken away at another desk while the try waits: the try is judged as
    // the file stands when its check ends.
    QTest::newRow("account switched off at another desk")
        << 0 << onWifi << "token"
        << "UPDATE users SET active = 0 WHERE username = 'head';" << 0 << 1;
    QTest::newRow("one-time code spent at another desk") << 0 << onWifi << "code"
                                                         << "DELETE FROM lan_enrolment_codes;" << 0 << 1;
    // A token is a place in the queue, not the credential: its row removed
    // (the phones signed out) leaves the right password right.
    QTest::newRow("token's row removed at another desk") << 0 << onWifi << "token"
                                                         << "DELETE FROM lan_device_tokens;" << 1 << 0;
}

void TestAttackQueuedPlaces::aProofHoldsItsAccountsPlacesNoMore()
{
    QFETCH(int, gathered);
    QFETCH(QStringList, ownFrom);
    QFETCH(QString, proof);
    QFETCH(QString, otherDesk);
    QFETCH(int, served);
    QFETCH(int, told);
    const quint16 port = m_server->serverPort();
    const auto signIn = [port](const QString &from, const QJsonObject &body) {
        return signin::signInFrom(port, from, body, 10000);
    };
    QJsonObject head = aqp::staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    if (proof == QLatin1String("token")) {
        const LanAnswer first = signIn(QStringLiteral("127.0.0.2"), head);
        QCOMPARE(first.status, 200);
        head.insert(QStringLiteral("device_token"), first.json().value(QStringLiteral("device_token")));
    } else {
        const QString code = m_server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("head"));
        QVERIFY(!code.isEmpty());
        head.insert(QStringLiteral("enrolment_code"), code);
    }
    QList<QJsonObject> insider;
    for (int i = 0; i < gathered; ++i) {
        QJsonObject own = aqp::staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"));
        const LanAnswer signedIn = signIn(QStringLiteral("127.1.9.%1").arg(1 + i), own);
        QCOMPARE(signedIn.status, 200);
        own.insert(QStringLiteral("device_token"), signedIn.json().value(QStringLiteral("device_token")));
        insider << own << own;
    }

    PasswordChecks &checks = m_server->passwordChecksForTests();
    QSemaphore held;
    checks.setBeforeEachCheckForTests([&held] { held.acquire(); });
    const auto letGo = qScopeGuard([&] {
        checks.setBeforeEachCheckForTests({});
        held.release(1000);
        (void)QTest::qWaitFor([&] { return checks.running() + checks.waiting() == 0; }, 10000);
    });
    // The checks in flight are taken by a crowd at made-up names; what comes
    // after waits in the queue.
    std::vector<std::unique_ptr<aqp::Client>> crowd;
    for (int i = 0; i < checks.inFlightLimit(); ++i)
        crowd.push_back(aqp::sendSignIn(port, QStringLiteral("127.1.20.%1").arg(1 + i),
            aqp::staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess"))));
    QTRY_COMPARE(checks.running(), checks.inFlightLimit());
    std::vector<std::unique_ptr<aqp::Client>> others;
    for (int i = 0; i < insider.size(); ++i)
        others.push_back(aqp::sendSignIn(port, QStringLiteral("127.1.21.%1").arg(1 + i), insider.at(i)));
    QTRY_COMPARE(checks.waiting() + aqp::answered(others, "503"), int(insider.size()));
    const int othersQueued = checks.waiting();

    std::vector<std::unique_ptr<aqp::Client>> own;
    for (const QString &from : std::as_const(ownFrom))
        own.push_back(aqp::sendSignIn(port, from, head));
    const int ownQueued = qMin<int>(int(ownFrom.size()), PasswordChecks::kMaxQueuedPerIdentity);
    QTRY_COMPARE(checks.waiting() - othersQueued + aqp::answered(own, "503"), int(ownFrom.size()));
    QCOMPARE(aqp::answered(own, "503"), int(ownFrom.size()) - ownQueued);
    // However many proofs of it were sent, an account holds two places.
    QCOMPARE(othersQueued, qMin<int>(int(insider.size()), PasswordChecks::kMaxQueuedPerIdentity));
    if (!otherDesk.isEmpty())
        QVERIFY(otherDeskWrites(otherDesk));

    held.release(1000);
    QTRY_COMPARE(aqp::answered(own, "200") + aqp::answered(own, "401"), ownQueued);
    QCOMPARE(aqp::answered(own, "200"), served);
    QCOMPARE(aqp::answered(own, "401"), told);
    QTRY_COMPARE(aqp::answered(others, "200"), othersQueued);
}

QTEST_MAIN(TestAttackQueuedPlaces)
#include "tst_attackqueuedplaces.moc"
