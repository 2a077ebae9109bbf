// A long SMS batch attacked from outside: while its requests go one after
// another, another desk (a python3 process on the school file) moves the
// gateway's address, removes its key or changes its sender. No request after
// that change goes out through the gateway the school no longer holds.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/OffThread.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;

class TestAttackGatewayBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aGatewayChangedAtAnotherDeskMidBatchCarriesNoMore_data();
    void aGatewayChangedAtAnotherDeskMidBatchCarriesNoMore();
    void theSenderSwitchedOffMidBatchKeepsWhatWasSent();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

void TestAttackGatewayBatch::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
}

void TestAttackGatewayBatch::cleanup()
{
    m_peer.reset();
    m_env.reset();
}

void TestAttackGatewayBatch::aGatewayChangedAtAnotherDeskMidBatchCarriesNoMore_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the key removed") << "UPDATE school_settings SET value = '' WHERE key = 'sms_api_key';";
    QTest::newRow("the address moved")
        << "UPDATE school_settings SET value = 'http://127.0.0.1:9/new' WHERE key = 'sms_endpoint';";
    QTest::newRow("the sender changed")
        << "UPDATE school_settings SET value = 'NEWSENDER' WHERE key = 'sms_sender_id';";
}

void TestAttackGatewayBatch::aGatewayChangedAtAnotherDeskMidBatchCarriesNoMore()
{
    QFETCH(QString, change);
    GatewayNetworkOptions options = test::peerGatewayOptions(*m_peer);
    // One request at a time: the second starts after the first's answer.
    options.smsRequestsInFlight = 1;
    CommunicationGatewayManager gateways(options);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsEndpoint = m_peer->url(QStringLiteral("/old/sms"));
    config.smsApiKey = QStringLiteral("KEYOLD");
    config.smsUsername = QStringLiteral("greenfield");
    config.smsSenderId = QStringLiteral("OLDSENDER");
    QVERIFY(gateways.setConfig(config));
    // The other desk changes the gateway while the first request is answered.
    bool changed = false;
    m_peer->setResponder([&changed, change](const HttpPeer::Request &request) {
        if (!changed)
            changed = test::otherDeskWrites(change);
        return HttpPeer::defaultReply(request);
    });
    QString error;
    int sent = -1;
    const QStringList numbers = test::localNumbers(300);
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(numbers, QStringLiteral("Term 2 opens on Monday."), &sent, &error);
    });
    QVERIFY(changed);
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QVERIFY(!requests.isEmpty());
    for (qsizetype i = 1; i < requests.size(); ++i) {
        const HttpPeer::Request &later = requests.at(i);
        QVERIFY2(later.path() != QLatin1String("/old/sms") || later.header("apikey") != "KEYOLD"
                || later.json().value(QStringLiteral("senderId")).toString() != QLatin1String("OLDSENDER"),
            "a request after the change went through the gateway the school no longer holds");
    }
    QCOMPARE(sent, 100);
}

// The account sending is switched off at another desk while the first
// request is answered: nothing more goes out in its name, and what the
// provider took before is recorded as sent, not lost with the rights.
void TestAttackGatewayBatch::theSenderSwitchedOffMidBatchKeepsWhatWasSent()
{
    test::signInAs(QStringLiteral("Principal"));
    GatewayNetworkOptions options = test::peerGatewayOptions(*m_peer);
    options.smsRequestsInFlight = 1;
    CommunicationGatewayManager gateways(options);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsEndpoint = m_peer->url(QStringLiteral("/old/sms"));
    config.smsApiKey = QStringLiteral("KEYOLD");
    config.smsUsername = QStringLiteral("greenfield");
    config.smsSenderId = QStringLiteral("OLDSENDER");
    QVERIFY(gateways.setConfig(config));
    bool changed = false;
    m_peer->setResponder([&changed](const HttpPeer::Request &request) {
        if (!changed)
            changed = test::otherDeskWrites(QStringLiteral("UPDATE users SET active = 0 WHERE id = 7;"));
        return HttpPeer::defaultReply(request);
    });
    QString error;
    const QStringList numbers = test::localNumbers(300);
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(numbers, QStringLiteral("Term 2 opens on Monday."), nullptr, &error);
    });
    QVERIFY(changed);
    QCOMPARE(m_peer->takeRequests().size(), 1);
    const QStringList statuses = test::noticeStatuses();
    QCOMPARE(statuses.count(QStringLiteral("SENT")), 100);
}

QTEST_GUILESS_MAIN(TestAttackGatewayBatch)
#include "tst_attackgatewaybatch.moc"
