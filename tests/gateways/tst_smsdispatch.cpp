// SMS dispatch against providers of the test's own on 127.0.0.1: the
// request of each provider, batching, outcomes in the notices log, the audit
// trail and the error texts.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/platform/Clock.h"
#include "core/records/PageNames.h"
#include "core/security/SecurityUtils.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

const QString kSmsKey = QStringLiteral("sms-key-7731");

GatewayConfig smsConfig(const QString &provider, const QString &endpoint = QString())
{
    GatewayConfig c;
    c.smsProvider = provider;
    c.smsEndpoint = endpoint;
    c.smsApiKey = kSmsKey;
    c.smsUsername = QStringLiteral("greenfield");
    c.smsSenderId = QStringLiteral("GREENFIELD");
    return c;
}

} // namespace

class TestSmsDispatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mspaceSendsBatchesOfHundred();
    void failedBatchLeavesTheOthersToGo();
    void unansweredRequestMayHaveBeenDelivered_data();
    void unansweredRequestMayHaveBeenDelivered();
    void numbersAreCleanedAndDeduplicated();
    void guardianFieldOfTwoNumbersGoesToEach();
    void emptyInputLogsNothing_data();
    void emptyInputLogsNothing();
    void unconfiguredSmsIsQueuedPerNumber_data();
    void unconfiguredSmsIsQueuedPerNumber();
    void unsupportedProviderSendsNothing();
    void aSendGoesThroughTheGatewayStoredAtThatMoment_data();
    void aSendGoesThroughTheGatewayStoredAtThatMoment();
    void noticeRowThatCannotBeWrittenIsReported_data();
    void noticeRowThatCannotBeWrittenIsReported();
    void providerRequests_data();
    void providerRequests();
    void termiiTakesAHundredNumbersPerRequest();
    void providersPaceIsKeptAfterARefusal_data();
    void providersPaceIsKeptAfterARefusal();
    void endpointOfAnotherProviderMeansTheChosenOnesOwn_data();
    void endpointOfAnotherProviderMeansTheChosenOnesOwn();
    void twilioJudgesEachNumberAlone();
    void twilioAccountCannotLeaveItsPathSegment();
    void personalTextsShareTheBatches();
    void formBodyEncodesPlusSoItIsNotReadAsBlank();
    void errorTextNeverCarriesTheKey();
    void keyWithLineBreaksNeverReachesTheWire();
    void dispatchStartedDuringAWaitRunsToItsEnd();
    void sendBegunInAWaitReportsOnlyItsOwnNoticeFailures_data();
    void sendBegunInAWaitReportsOnlyItsOwnNoticeFailures();

private:
    std::unique_ptr<CommunicationGatewayManager> manager(int timeoutMs = 10000);

    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

void TestSmsDispatch::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
}

void TestSmsDispatch::cleanup()
{
    m_peer.reset();
    m_env.reset();
}

std::unique_ptr<CommunicationGatewayManager> TestSmsDispatch::manager(int timeoutMs)
{
    return std::make_unique<CommunicationGatewayManager>(test::peerGatewayOptions(*m_peer, timeoutMs));
}

void TestSmsDispatch::mspaceSendsBatchesOfHundred()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    const QStringList numbers = test::localNumbers(250);
    const QString message = QStringLiteral("  Term 2 opens on Monday.  ");

    int sent = -1;
    QString error;
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendSmsBulk(numbers, message, &sent, &error); }));
    QCOMPARE(sent, 250);
    QVERIFY(error.isEmpty());

    // The three requests go side by side and arrive in any order.
    QList<HttpPeer::Request> requests = m_peer->takeRequests();
    std::sort(requests.begin(), requests.end(), [](const HttpPeer::Request &a, const HttpPeer::Request &b) {
        return a.json().value("recipient").toString() < b.json().value("recipient").toString();
    });
    QCOMPARE(requests.size(), 3);
    const QList<int> sizes{100, 100, 50};
    for (int i = 0; i < 3; ++i) {
        const HttpPeer::Request &r = requests.at(i);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path(), QStringLiteral("/mspace/smsapi/v2/sendtext"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("apikey"), kSmsKey.toUtf8());
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        const QJsonObject body = r.json();
        QCOMPARE(body.keys(), (QStringList{"message", "recipient", "senderId", "username"}));
        QCOMPARE(body.value("username").toString(), QStringLiteral("greenfield"));
        QCOMPARE(body.value("senderId").toString(), QStringLiteral("GREENFIELD"));
        // The message goes as written, blanks and all.
        QCOMPARE(body.value("message").toString(), message);
        QCOMPARE(body.value("recipient").toString(), numbers.mid(i * 100, sizes.at(i)).join(','));
        // Compact JSON: nothing between the tokens.
        QVERIFY(!r.body.contains(": ") && !r.body.contains('\n'));
    }

    const QList<test::NoticeRow> rows = test::noticeRows();
    QCOMPARE(rows.size(), 250);
    for (int i = 0; i < rows.size(); ++i) {
        const test::NoticeRow &row = rows.at(i);
        QCOMPARE(row.contact, numbers.at(i));
        QCOMPARE(row.name, numbers.at(i));
        QCOMPARE(row.type, QStringLiteral("SMS_BROADCAST"));
        QCOMPARE(row.channel, QStringLiteral("SMS"));
        QCOMPARE(row.title, QStringLiteral("SMS Notice"));
        QCOMPARE(row.text, message);
        QCOMPARE(row.status, QStringLiteral("SENT"));
        QCOMPARE(row.sentAt, QStringLiteral("2026-03-14T09:05:00"));
    }
    // Logged as each answer came.
    QStringList trail = test::auditTrail("COMM_SMS");
    trail.sort();
    QCOMPARE(trail,
        (QStringList{"COMM_SMS_SENT: SMS dispatched to 100 recipients via mspace (HTTP 200)",
            "COMM_SMS_SENT: SMS dispatched to 100 recipients via mspace (HTTP 200)",
            "COMM_SMS_SENT: SMS dispatched to 50 recipients via mspace (HTTP 200)"}));
}

void TestSmsDispatch::failedBatchLeavesTheOthersToGo()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        // The second batch of 100 (the requests go side by side).
        if (request.json().value("recipient").toString().startsWith(QLatin1String("0700000101"))) {
            reply.status = 500;
            reply.body = "{\"error\":\"route down\"}";
        }
        return reply;
    });

    int sent = -1;
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(test::localNumbers(250), QStringLiteral("Fees reminder"), &sent, &error);
    }));
    QCOMPARE(m_peer->takeRequests().size(), 3);
    // The batches before and after the refused one went out: each is
    // reported and logged for what it is, every message with its row.
    QCOMPARE(sent, 150);
    QCOMPARE(error, QStringLiteral("150 of 250 sent; 100 not sent (refused by the server)"));
    const QStringList statuses = test::noticeStatuses();
    QCOMPARE(statuses.size(), 250);
    QCOMPARE(statuses.mid(0, 100).count("SENT"), 100);
    QCOMPARE(statuses.mid(100, 100).count("FAILED"), 100);
    QCOMPARE(statuses.mid(200).count("SENT"), 50);
    QCOMPARE(test::auditTrail("COMM_SMS").size(), 2);
}

void TestSmsDispatch::unansweredRequestMayHaveBeenDelivered_data()
{
    QTest::addColumn<QString>("provider");
    for (const char *provider : {"mspace", "custom_http", "africastalking", "termii", "msg91", "twilio"})
        QTest::newRow(provider) << provider;
}

// The request went out whole and its answer never came: whatever the
// provider, the messages may have been delivered, and they are said and
// logged so, neither sent nor failed.
void TestSmsDispatch::unansweredRequestMayHaveBeenDelivered()
{
    QFETCH(QString, provider);
    auto gateways = manager(100);
    QVERIFY(gateways->setConfig(smsConfig(provider, m_peer->url("/stall/sms"))));
    m_peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.silent = true;
        return reply;
    });
    int sent = -1;
    QString text;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk({"0711000001", "0711000002"}, "Hello", &sent, &text);
    }));
    QCOMPARE(sent, 0);
    QVERIFY2(text.startsWith(QLatin1String(
                 "0 of 2 sent; 2 may have been delivered (sent; the provider's answer never came): ")),
        qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("no answer came within 0.1 seconds")), qPrintable(text));
    QCOMPARE(test::noticeStatuses(), (QStringList{"UNCONFIRMED", "UNCONFIRMED"}));
}

void TestSmsDispatch::numbersAreCleanedAndDeduplicated()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    int sent = 0;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(
            {"0712 345 678", "0712-345-678", "", "+254 733 000 111", "254733000111", "tel. 07"}, "Hi", &sent);
    }));
    QCOMPARE(sent, 3);
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(
        requests.first().json().value("recipient").toString(), QStringLiteral("0712345678,254733000111,07"));
    QCOMPARE(test::noticeOutcomes(), (QStringList{"0712345678=SENT", "254733000111=SENT", "07=SENT"}));
}

// A stored guardian field of two numbers is one message to each, never one
// to a made-up number of all its digits; it is sent only when both took it.
// A field no number can be read in is not sent, and named.
void TestSmsDispatch::guardianFieldOfTwoNumbersGoesToEach()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    QList<bool> delivered;
    QList<bool> unconfirmed;
    QString error;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(QList<OutgoingMessage>{{"0722 999 111 / 0755 123 456", "Sickbay", "ADM-1"},
                                 {"+254 (0) 711 222 333", "Sickbay", "ADM-2"}},
            nullptr, &error, &delivered, &unconfirmed);
    }));
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().json().value("recipient").toString(),
        QStringLiteral("0722999111,0755123456,254711222333"));
    QCOMPARE(delivered, (QList<bool>{true, true}));

    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(QList<OutgoingMessage>{{"ask the office", "Sickbay", "ADM-3"}}, nullptr, &error,
            &delivered, &unconfirmed);
    }));
    QCOMPARE(error, QStringLiteral("Not sent: no phone number can be read in \"ask the office\"."));
    QCOMPARE(delivered, (QList<bool>{false}));
    QVERIFY(m_peer->requests().isEmpty());
}

void TestSmsDispatch::emptyInputLogsNothing_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    QTest::newRow("no numbers") << QStringList() << "Hi"
                                << "Recipient list or message content is empty.";
    QTest::newRow("message of blanks") << QStringList{"0712"} << "   "
                                       << "Recipient list or message content is empty.";
    QTest::newRow("no usable number") << QStringList{"", "n/a", " - "} << "Hi"
                                      << "Not sent: no phone number can be read in \"n/a\", \"-\".";
    QTest::newRow("one empty number") << QStringList{""} << "Hi"
                                      << "Not sent: no phone number can be read in the recipient list.";
}

void TestSmsDispatch::emptyInputLogsNothing()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, message);
    QFETCH(QString, error);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    int sent = -1;
    QString text;
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendSmsBulk(numbers, message, &sent, &text); }));
    QCOMPARE(sent, 0);
    QCOMPARE(text, error);
    if (numbers.size() == 1) {
        QString single;
        QVERIFY(!test::sendOffThread(*gateways,
            [&](CommunicationGatewayManager &g) { return g.sendSms(numbers.first(), message, &single); }));
        QCOMPARE(single, error);
    }
    QVERIFY(test::noticeRows().isEmpty());
    QVERIFY(m_peer->requests().isEmpty());
    QVERIFY(test::auditTrail("COMM_").isEmpty());
}

void TestSmsDispatch::unconfiguredSmsIsQueuedPerNumber_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("configured");
    QTest::newRow("mspace without user") << "mspace"
                                         << "k-1"
                                         << " " << false;
    QTest::newRow("africastalking without user") << "africastalking"
                                                 << "k-1"
                                                 << "" << false;
    QTest::newRow("twilio without user") << "twilio"
                                         << "k-1"
                                         << "" << false;
    QTest::newRow("termii with key alone") << "termii"
                                           << "k-1"
                                           << "" << true;
    QTest::newRow("msg91 with key alone") << "msg91"
                                          << "k-1"
                                          << "" << true;
    QTest::newRow("Termii with a capital is not termii") << "Termii"
                                                         << "k-1"
                                                         << "" << false;
    QTest::newRow("key of blanks") << "mspace"
                                   << "   "
                                   << "user" << false;
    QTest::newRow("MSpace with a leading blank is mspace") << " MSpace"
                                                           << "k-1"
                                                           << "user" << true;
}

void TestSmsDispatch::unconfiguredSmsIsQueuedPerNumber()
{
    QFETCH(QString, provider);
    QFETCH(QString, key);
    QFETCH(QString, user);
    QFETCH(bool, configured);
    auto gateways = manager();
    GatewayConfig c = smsConfig(provider);
    c.smsApiKey = key;
    c.smsUsername = user;
    QVERIFY(gateways->setConfig(c));
    QString error;
    const bool ok = test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk({"0711 000 001", "0711000002"}, "Hi", nullptr, &error);
    });
    if (configured) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(m_peer->takeRequests().size(), 1);
        QCOMPARE(test::noticeStatuses(), (QStringList{"SENT", "SENT"}));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(error,
        QStringLiteral("SMS gateway credentials are not configured. Go to Settings & System \u203A SMS, "
                       "Email & WhatsApp to configure your provider."));
    QVERIFY(m_peer->requests().isEmpty());
    QCOMPARE(test::noticeOutcomes(),
        (QStringList{"0711000001=NOT_SENT_NO_GATEWAY", "0711000002=NOT_SENT_NO_GATEWAY"}));
    // Nothing keeps the messages to send later: the entries say they were not sent.
    QCOMPARE(test::auditTrail("COMM_SMS"),
        (QStringList{"COMM_SMS_NOT_SENT: SMS to 0711000001 not sent: no SMS gateway is set up",
            "COMM_SMS_NOT_SENT: SMS to 0711000002 not sent: no SMS gateway is set up"}));
}

// Another desk (a process of its own on the school file) changes the SMS
// gateway after this desk read it: this desk's next send goes through what
// is stored then, with no reopen, and a gateway whose key was removed there
// sends nothing.
void TestSmsDispatch::aSendGoesThroughTheGatewayStoredAtThatMoment_data()
{
    QTest::addColumn<QString>("change"); // the other desk's script
    QTest::addColumn<QString>("path");   // empty: nothing sent
    QTest::addColumn<QString>("sender");
    QTest::newRow("the address moved") << "UPDATE school_settings SET value = '%1' WHERE key = 'sms_endpoint'"
                                       << "/new/sms"
                                       << "GREENFIELD";
    QTest::newRow("the sender changed") << "UPDATE school_settings SET value = 'NEWSENDER' WHERE key = "
                                           "'sms_sender_id'"
                                        << "/old/sms"
                                        << "NEWSENDER";
    QTest::newRow("the key removed") << "UPDATE school_settings SET value = '' WHERE key = 'sms_api_key'"
                                     << ""
                                     << "";
    QTest::newRow("nothing of it changed")
        << "UPDATE school_settings SET value = value WHERE key = 'school_name'"
        << "/old/sms"
        << "GREENFIELD";
}

void TestSmsDispatch::aSendGoesThroughTheGatewayStoredAtThatMoment()
{
    QFETCH(QString, change);
    QFETCH(QString, path);
    QFETCH(QString, sender);
    auto gateways = manager();
    QVERIFY(
        gateways->setConfig(smsConfig(QStringLiteral("mspace"), m_peer->url(QStringLiteral("/old/sms")))));
    QCOMPARE(gateways->config().smsSenderId, QStringLiteral("GREENFIELD")); // read here first
    QVERIFY(test::otherDeskWrites(
        QString(change).replace(QStringLiteral("%1"), m_peer->url(QStringLiteral("/new/sms")))));
    QString error;
    const bool ok = test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk({"0711 000 001"}, "Hi", nullptr, &error);
    });
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    if (path.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY(requests.isEmpty());
        QCOMPARE(test::noticeOutcomes(), (QStringList{"0711000001=NOT_SENT_NO_GATEWAY"}));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path(), path);
    QCOMPARE(requests.first().json().value(QStringLiteral("senderId")).toString(), sender);
}

void TestSmsDispatch::unsupportedProviderSendsNothing()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral(" Clickatell "))));
    int sent = -1;
    QString error;
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendSmsBulk({"0711000001"}, "Hi", &sent, &error); }));
    QCOMPARE(sent, 0);
    QCOMPARE(error, QStringLiteral("Unsupported SMS provider ' Clickatell '."));
    QVERIFY(m_peer->requests().isEmpty());
    QVERIFY(test::noticeRows().isEmpty());
}

void TestSmsDispatch::noticeRowThatCannotBeWrittenIsReported_data()
{
    QTest::addColumn<bool>("configured");
    // Which rows the log refuses: "settled" (those written after the
    // request; the mark before it is taken), or "all".
    QTest::addColumn<QString>("refused");
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("error");
    QTest::newRow("messages sent, their outcome refused")
        << true << "settled" << 2 << QStringList{"UNCONFIRMED", "UNCONFIRMED"} << QString();
    QTest::newRow("their mark refused: nothing goes") << true << "all" << 0 << QStringList() << QString();
    QTest::newRow("no gateway set up")
        << false << "all" << 0 << QStringList()
        << QStringLiteral("SMS gateway credentials are not configured. Go to %1 to "
                          "configure your provider.\n")
               .arg(PageNames::pointer(PageTarget::MessagingGateways));
}

// The notices of a dispatch were written with their failure ignored: a
// message that went out could leave no row and nobody was told. The send's
// result stands; the missing rows are told beside it. A message whose row
// cannot be marked before its request does not go: a kill while it waited
// would leave nothing to hold it from a second send. One whose outcome
// cannot be written keeps its mark: may have been delivered.
void TestSmsDispatch::noticeRowThatCannotBeWrittenIsReported()
{
    QFETCH(bool, configured);
    QFETCH(QString, refused);
    QFETCH(int, sentCount);
    QFETCH(QStringList, statuses);
    QFETCH(QString, error);
    auto gateways = manager();
    GatewayConfig c = smsConfig(QStringLiteral("mspace"));
    if (!configured)
        c.smsApiKey.clear();
    QVERIFY(gateways->setConfig(c));
    const QString when = refused == QLatin1String("settled")
        ? QStringLiteral("WHEN NEW.status <> 'UNCONFIRMED' ")
        : QString();
    test::execOrFail(QStringLiteral("CREATE TRIGGER refuse_notice BEFORE INSERT ON parent_notices %1BEGIN "
                                    "SELECT RAISE(ABORT, 'the notice log is full'); END")
                         .arg(when));
    test::execOrFail(QStringLiteral("CREATE TRIGGER refuse_settle BEFORE UPDATE ON parent_notices %1BEGIN "
                                    "SELECT RAISE(ABORT, 'the notice log is full'); END")
                         .arg(when));
    int sent = -1;
    QString text;
    QCOMPARE(test::sendOffThread(*gateways,
                 [&](CommunicationGatewayManager &g) {
                     return g.sendSmsBulk({"0711000001", "0711000002"}, "Hi", &sent, &text);
                 }),
        sentCount > 0);
    QCOMPARE(sent, sentCount);
    QCOMPARE(int(m_peer->requests().size()), sentCount > 0 ? 1 : 0);
    QVERIFY2(text.startsWith(error)
            && text.contains(QStringLiteral("The notice log could not record 2 message(s): "))
            && text.contains(QLatin1String("the notice log is full")),
        qPrintable(text));
    QCOMPARE(test::noticeStatuses(), statuses);

    // The next send with a log that takes its rows says nothing of the last.
    test::execOrFail("DROP TRIGGER refuse_notice");
    test::execOrFail("DROP TRIGGER refuse_settle");
    text.clear();
    QCOMPARE(test::sendOffThread(*gateways,
                 [&](CommunicationGatewayManager &g) {
                     return g.sendSmsBulk({"0711000003"}, "Hi", &sent, &text);
                 }),
        configured);
    QCOMPARE(text.contains(QLatin1String("notice log")), false);
    QCOMPARE(test::noticeOutcomes().size(), statuses.size() + 1);
}

void TestSmsDispatch::providerRequests_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<QString>("path");
    // "name=value" for every header that must be there, "-name" for one that must not.
    QTest::addColumn<QStringList>("headers");
    // The body as sent, after "form:" (the encoded pairs) or "json:" (the compact object).
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("audit");

    const QString basic
        = "Authorization=Basic " + QString::fromLatin1(QByteArray("AC42:tok-secret").toBase64());
    const QString basicWithKey = "Authorization=Basic "
        + QString::fromLatin1(QByteArray(QByteArray("AC42:") + kSmsKey.toUtf8()).toBase64());
    QTest::newRow("africastalking") << "africastalking"
                                    << ""
                                    << "GREENFIELD"
                                    << "/africastalking/version1/messaging"
                                    << QStringList{"Content-Type=application/x-www-form-urlencoded",
                                           "apiKey=" + kSmsKey, "Accept=application/json"}
                                    << "form:username=greenfield&to=0711000001%2C254722000002&message=Fee%"
                                       "20due%3A%20KES%201%2C500%20%2B%20"
                                       "lunch%20%26%20trip&from=GREENFIELD"
                                    << 1 << "COMM_SMS_SENT: Africa's Talking SMS sent to 2 recipients";
    QTest::newRow("africastalking without sender id")
        << "africastalking"
        << ""
        << "  "
        << "/africastalking/version1/messaging" << QStringList{}
        << "form:username=greenfield&to=0711000001%2C254722000002&message=Fee%20due%3A%20KES%201%2C500%20%2B%"
           "20"
           "lunch%20%26%20trip"
        << 1 << "COMM_SMS_SENT: Africa's Talking SMS sent to 2 recipients";
    QTest::newRow("termii") << "termii"
                            << ""
                            << "GREENFIELD"
                            << "/termii/api/sms/send"
                            << QStringList{"Content-Type=application/json", "-Accept", "-apikey"}
                            << "json:{\"api_key\":\"" + kSmsKey
            + "\",\"channel\":\"generic\",\"from\":\"GREENFIELD\",\"sms\":\"Fee due: KES 1,500 + lunch & "
              "trip\",\"to\":[\"0711000001\",\"254722000002\"],\"type\":\"plain\"}"
                            << 1 << "";
    QTest::newRow("msg91") << "msg91"
                           << ""
                           << "GREENFIELD"
                           << "/msg91/api/v5/flow/"
                           << QStringList{"Content-Type=application/json", "authkey=" + kSmsKey, "-Accept"}
                           << "json:{\"message\":\"Fee due: KES 1,500 + lunch & "
                              "trip\",\"mobiles\":\"0711000001,254722000002\",\"sender\":\"GREENFIELD\"}"
                           << 1 << "";
    QTest::newRow("twilio with a secret")
        << "twilio"
        << "tok-secret"
        << "GREENFIELD"
        << "/twilio/2010-04-01/Accounts/AC42/Messages.json"
        << QStringList{"Content-Type=application/x-www-form-urlencoded", basic, "-Accept"}
        << "form:To=254722000002&From=GREENFIELD&Body=Fee%20due%3A%20KES%201%2C500%20%2B%20lunch%20%26%20trip"
        << 2 << "";
    QTest::newRow("twilio without a secret uses the key")
        << "twilio"
        << "  "
        << ""
        << "/twilio/2010-04-01/Accounts/AC42/Messages.json" << QStringList{basicWithKey}
        << "form:To=254722000002&From=&Body=Fee%20due%3A%20KES%201%2C500%20%2B%20lunch%20%26%20trip" << 2
        << "";
    QTest::newRow("mspace without sender id")
        << "mspace"
        << ""
        << ""
        << "/mspace/smsapi/v2/sendtext" << QStringList{}
        << "json:{\"message\":\"Fee due: KES 1,500 + lunch & "
           "trip\",\"recipient\":\"0711000001,254722000002\",\"senderId\":\"Orvanta\",\"username\":"
           "\"greenfield\"}"
        << 1 << "COMM_SMS_SENT: SMS dispatched to 2 recipients via mspace (HTTP 200)";
}

void TestSmsDispatch::providerRequests()
{
    QFETCH(QString, provider);
    QFETCH(QString, secret);
    QFETCH(QString, senderId);
    QFETCH(QString, path);
    QFETCH(QStringList, headers);
    QFETCH(QString, body);
    QFETCH(int, requests);
    QFETCH(QString, audit);

    auto gateways = manager();
    GatewayConfig c = smsConfig(provider);
    c.smsApiSecret = secret;
    c.smsSenderId = senderId;
    if (provider == QLatin1String("twilio"))
        c.smsUsername = QStringLiteral(" AC42 ");
    QVERIFY(gateways->setConfig(c));
    int sent = 0;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk({"0711000001", "+254 722 000 002"}, "Fee due: KES 1,500 + lunch & trip", &sent);
    }));
    QCOMPARE(sent, 2);

    const QList<HttpPeer::Request> received = m_peer->takeRequests();
    QCOMPARE(received.size(), requests);
    // One request per number for Twilio, side by side: the one that carries
    // the second number.
    const auto second = std::find_if(received.cbegin(), received.cend(),
        [](const HttpPeer::Request &request) { return request.body.contains("722000002"); });
    QVERIFY(second != received.cend());
    const HttpPeer::Request &r = *second;
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path(), path);
    for (const QString &header : headers) {
        if (header.startsWith('-'))
            QVERIFY2(!r.hasHeader(header.mid(1).toUtf8()), qPrintable(header));
        else
            QCOMPARE(QString::fromUtf8(r.header(header.section('=', 0, 0).toUtf8())), header.section('=', 1));
    }
    QCOMPARE(QString::fromUtf8(r.body), body.mid(5));
    QCOMPARE(test::noticeStatuses(), (QStringList{"SENT", "SENT"}));
    QCOMPARE(test::auditTrail("COMM_SMS").join('|'), audit.isEmpty() ? QString() : audit);
}

void TestSmsDispatch::endpointOfAnotherProviderMeansTheChosenOnesOwn_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("path");
    const QString mspaceBuiltIn = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    QTest::newRow("africastalking with the MSpace default")
        << "africastalking" << mspaceBuiltIn << "/africastalking/version1/messaging";
    QTest::newRow("termii with the MSpace default") << "termii" << mspaceBuiltIn << "/termii/api/sms/send";
    QTest::newRow("msg91 with a trailing slash on Termii's")
        << "msg91" << QString(GatewayDefaults::kTermiiEndpoint) + "/"
        << "/msg91/api/v5/flow/";
    QTest::newRow("mspace with Africa's Talking's")
        << "mspace" << QString(GatewayDefaults::kAfricasTalkingEndpoint) << "/mspace/smsapi/v2/sendtext";
    QTest::newRow("empty endpoint") << "termii"
                                    << "  "
                                    << "/termii/api/sms/send";
    QTest::newRow("a school's own URL is honoured") << "africastalking"
                                                    << "{peer}/school/relay?route=7"
                                                    << "/school/relay";
    QTest::newRow("custom_http with its own URL") << "custom_http"
                                                  << "{peer}/school/relay"
                                                  << "/school/relay";
    QTest::newRow("twilio ignores the endpoint") << "twilio"
                                                 << "{peer}/school/relay"
                                                 << "/twilio/2010-04-01/Accounts/greenfield/Messages.json";
}

void TestSmsDispatch::endpointOfAnotherProviderMeansTheChosenOnesOwn()
{
    QFETCH(QString, provider);
    QFETCH(QString, endpoint);
    QFETCH(QString, path);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(provider, endpoint.replace("{peer}", m_peer->url()))));
    // A school's relay answers as the provider behind it does.
    m_peer->setResponder(HttpPeer::answeringAs(QLatin1Char('/') + provider + QLatin1Char('/')));
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000001", "Hi"); }));
    const QList<HttpPeer::Request> received = m_peer->takeRequests();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().path(), path);
}

void TestSmsDispatch::twilioJudgesEachNumberAlone()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("twilio"))));
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply = HttpPeer::defaultReply(request);
        if (request.formValue("To") == QLatin1String("0711000002"))
            reply.status = 400;
        return reply;
    });
    int sent = -1;
    QString error = QStringLiteral("untouched");
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk({"0711000001", "0711000002", "0711000003"}, "Hi", &sent, &error);
    }));
    QCOMPARE(sent, 2);
    // A batch that went out in part says how much went.
    QCOMPARE(error, QStringLiteral("2 of 3 sent; 1 not sent (refused by the server)"));
    QCOMPARE(
        test::noticeOutcomes(), (QStringList{"0711000001=SENT", "0711000002=FAILED", "0711000003=SENT"}));
    QVERIFY(test::auditTrail("COMM_SMS").isEmpty());
}

void TestSmsDispatch::twilioAccountCannotLeaveItsPathSegment()
{
    auto gateways = manager();
    GatewayConfig c = smsConfig(QStringLiteral("twilio"));
    c.smsUsername = QStringLiteral("AC1/../../admin?x=1#");
    QVERIFY(gateways->setConfig(c));
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000001", "Hi"); }));
    QCOMPARE(m_peer->takeRequests().first().target,
        QByteArray("/twilio/2010-04-01/Accounts/AC1%2F..%2F..%2Fadmin%3Fx%3D1%23/Messages.json"));

    // An account of dots alone names no account: nothing is posted anywhere.
    c.smsUsername = QStringLiteral("..");
    QVERIFY(gateways->setConfig(c));
    QVERIFY(!test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000002", "Hi"); }));
    QVERIFY(m_peer->takeRequests().isEmpty());
    QCOMPARE(test::noticeOutcomes().last(), QStringLiteral("0711000002=FAILED"));
}

void TestSmsDispatch::personalTextsShareTheBatches()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    QList<OutgoingMessage> messages;
    // 150 reminders, every tenth with a text of its own; one parent twice
    // with two children's texts, and one reminder given twice.
    for (int i = 0; i < 150; ++i) {
        const QString text = i % 10 == 0 ? QStringLiteral("Balance of learner %1: KES %2").arg(i).arg(i * 100)
                                         : QStringLiteral("Fees are due on Friday.");
        messages.append({QStringLiteral("07%1").arg(11000000 + i, 8, 10, QLatin1Char('0')), text});
    }
    messages.append({QStringLiteral("0711000003"), QStringLiteral("Balance of learner 3b: KES 50")});
    messages.append(messages.at(5));

    int sent = -1;
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSmsBulk(messages, &sent); }));
    QCOMPARE(sent, 151);
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    // Batch one: 100 reminders, 10 personal texts and the common one; batch
    // two: 51 reminders, 5 personal texts, the common one and 3b's.
    QCOMPARE(requests.size(), 11 + 7);
    int carried = 0;
    for (const HttpPeer::Request &r : requests) {
        const QJsonObject body = r.json();
        const QStringList to = body.value("recipient").toString().split(',');
        carried += to.size();
        if (body.value("message").toString().startsWith(QLatin1String("Balance")))
            QCOMPARE(to.size(), 1);
    }
    QCOMPARE(carried, 151);
    // The common text of the first batch went in one request (the requests
    // go side by side, so they arrive in any order).
    const auto common = std::find_if(requests.cbegin(), requests.cend(), [](const HttpPeer::Request &r) {
        return r.json().value("message").toString() == QLatin1String("Fees are due on Friday.")
            && r.json().value("recipient").toString().split(',').size() == 90;
    });
    QVERIFY(common != requests.cend());

    const QList<test::NoticeRow> rows = test::noticeRows();
    QCOMPARE(rows.size(), 151);
    int forParent = 0;
    for (const test::NoticeRow &row : rows) {
        QCOMPARE(row.status, QStringLiteral("SENT"));
        if (row.contact == QLatin1String("0711000003"))
            ++forParent;
    }
    QCOMPARE(forParent, 2);
}

void TestSmsDispatch::formBodyEncodesPlusSoItIsNotReadAsBlank()
{
    const QByteArray body = formBody({{"message", "2+2 = 4 & a b"}, {"k+y", "+254"}});
    QCOMPARE(body, QByteArray("message=2%2B2%20%3D%204%20%26%20a%20b&k%2By=%2B254"));

    // What a form decoder reads back is what was meant.
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("africastalking"))));
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000001", "Pay 1+1 items"); }));
    QCOMPARE(m_peer->takeRequests().first().formValue("message"), QStringLiteral("Pay 1+1 items"));
}

// A key stored before keys were checked (or by another way than the
// settings page) is refused again when the request is built: its line
// breaks would add headers of its own, a second Content-Length among them.
void TestSmsDispatch::keyWithLineBreaksNeverReachesTheWire()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString stored;
    QVERIFY(SecurityUtils::encryptSettingValue(
        QStringLiteral("k3y\r\nX-Injected-By-Key: yes\r\nContent-Length: 0"), &stored));
    QVERIFY(db.setSetting(QStringLiteral("sms_api_key"), stored));
    QVERIFY(db.setSetting(QStringLiteral("sms_provider"), QStringLiteral("mspace")));
    QVERIFY(db.setSetting(QStringLiteral("sms_username"), QStringLiteral("greenfield")));
    auto gateways = manager();
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSms(QStringLiteral("0711000001"), QStringLiteral("Hi"), &error);
    }));
    QCOMPARE(error,
        QStringLiteral(
            "The apikey header of the request holds a line break or another control character (check "
            "the gateway's key, user name and sender ID); nothing was sent."));
    QVERIFY(m_peer->takeRequests().isEmpty());
    QCOMPARE(test::noticeStatuses(), QStringList{"FAILED"});
}

void TestSmsDispatch::errorTextNeverCarriesTheKey()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("termii"))));
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        reply.status = 401;
        reply.body = "{\"error\":\"bad key " + request.json().value("api_key").toString().toUtf8() + "\"}";
        return reply;
    });
    QString error;
    QVERIFY(!test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000001", "Hi", &error); }));
    QCOMPARE(error, QStringLiteral("termii SMS HTTP 401: {\"error\":\"bad key ***\"}"));
}

void TestSmsDispatch::dispatchStartedDuringAWaitRunsToItsEnd()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    bool nestedResult = false;
    CommunicationGatewayManager *sender = gateways.get();
    m_peer->setResponder([&](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        if (request.json().value("recipient").toString() == QLatin1String("0711000001")) {
            // Another send starts while the first one waits for this answer.
            reply.delayMs = 300;
            QTimer::singleShot(0, sender, [&] {
                nestedResult = test::sendOffThread(*sender,
                    [&](CommunicationGatewayManager &g) { return g.sendSms("0711000002", "Second"); });
            });
        }
        return reply;
    });
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendSms("0711000001", "First"); }));
    QVERIFY(nestedResult);
    // The second send ended inside the first one's wait; each message's row
    // was written before its request, in the order they went.
    QCOMPARE(test::noticeOutcomes(), (QStringList{"0711000001=SENT", "0711000002=SENT"}));
}

void TestSmsDispatch::sendBegunInAWaitReportsOnlyItsOwnNoticeFailures_data()
{
    QTest::addColumn<QString>("refused"); // the text whose notices cannot be written
    QTest::newRow("the first send's") << "First";
    QTest::newRow("the second send's") << "Second";
}

// The failures of notice rows were kept for "the send under way": a send
// begun inside another's wait emptied the first one's, which then said
// nothing of rows it had lost, or carried the second's as its own.
void TestSmsDispatch::sendBegunInAWaitReportsOnlyItsOwnNoticeFailures()
{
    QFETCH(QString, refused);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("mspace"))));
    // The rows are refused once their messages went: the marks written
    // before the requests are taken, so the messages go.
    for (const char *event : {"INSERT", "UPDATE"}) {
        test::execOrFail(QStringLiteral("CREATE TRIGGER refuse_notice_%1 BEFORE %1 ON parent_notices "
                                        "WHEN NEW.message_text = '%2' AND NEW.status <> 'UNCONFIRMED' BEGIN "
                                        "SELECT RAISE(ABORT, 'the notice log is full'); END")
                             .arg(QLatin1String(event), refused));
    }
    // The first send goes in two batches: the first batch's notices are
    // written before the second send begins in the wait for the second batch.
    CommunicationGatewayManager *sender = gateways.get();
    int requests = 0;
    QString secondText;
    m_peer->setResponder([&](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        if (++requests == 2) {
            reply.delayMs = 300;
            QTimer::singleShot(0, sender, [&] {
                int sent = 0;
                QVERIFY(test::sendOffThread(*sender, [&](CommunicationGatewayManager &g) {
                    return g.sendSmsBulk({"0722000001"}, "Second", &sent, &secondText);
                }));
            });
        }
        return reply;
    });
    int sent = 0;
    QString firstText;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(test::localNumbers(101), "First", &sent, &firstText);
    }));
    QCOMPARE(sent, 101);
    QCOMPARE(requests, 3);
    const QString note = QStringLiteral("The notice log could not record %1 message(s): ");
    const bool firstRefused = refused == QLatin1String("First");
    QVERIFY2(firstRefused ? firstText.startsWith(note.arg(101)) : firstText.isEmpty(), qPrintable(firstText));
    QVERIFY2(
        firstRefused ? secondText.isEmpty() : secondText.startsWith(note.arg(1)), qPrintable(secondText));
}

// Termii documents at most 100 numbers in one request's list: 250 numbers sharing a text go in
// three requests of 100, 100 and 50, each number once.
void TestSmsDispatch::termiiTakesAHundredNumbersPerRequest()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("termii"))));
    const QStringList numbers = test::localNumbers(250);
    int sent = -1;
    QString error;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(numbers, QStringLiteral("Term 2 opens on Monday."), &sent, &error);
    }));
    QCOMPARE(sent, 250);
    QList<int> sizes;
    QStringList seen;
    for (const HttpPeer::Request &request : m_peer->takeRequests()) {
        const QJsonArray to = request.json().value(QStringLiteral("to")).toArray();
        sizes << int(to.size());
        for (const QJsonValue &number : to)
            seen << number.toString();
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int>{50, 100, 100}));
    seen.sort();
    QCOMPARE(seen, numbers);
}

void TestSmsDispatch::providersPaceIsKeptAfterARefusal_data()
{
    QTest::addColumn<QString>("provider"); // how the stand-in keeps its pace
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("requests"); // -1: not fixed
    QTest::addColumn<QString>("told"); // in the error; empty: none
    // Blocks for the 2 s it names once 3 were taken: the refused ones wait that long and go.
    QTest::newRow("blocks for the wait it names") << "block 2 s" << 12 << 12 << -1 << QString();
    // Takes 6 at once (the bound is 8): after its first refusal the bound comes back.
    QTest::newRow("takes 6 at once") << "6 at once" << 30 << 30 << -1 << QString();
    // Refuses everything, naming 1 s: the 8 side by side go back, one goes alone after the
    // wait and is refused, waited for twice more, then the send stops.
    QTest::newRow("refuses every time, naming a wait")
        << "429, wait 1 s" << 10 << 0 << 11 << QStringLiteral("try again in 1 second");
    // A wait past the longest the send keeps (5 s here) is not waited out: one goes alone at
    // once and, refused, the send stops and says when to try again.
    QTest::newRow("a wait past the longest")
        << "429, wait 600 s" << 10 << 0 << 9 << QStringLiteral("try again in 10 minutes");
    // Retry-After in its other forms: the same wait as an HTTP date (and in the two older
    // forms every recipient must read), a figure past any clock, and a 503 naming its wait.
    QTest::newRow("a wait past the longest, as a date")
        << "429, a date 600 s ahead" << 10 << 0 << 9 << QStringLiteral("try again in 10 minutes");
    QTest::newRow("a wait past the longest, as an RFC 850 date")
        << "429, an RFC 850 date 600 s ahead" << 10 << 0 << 9 << QStringLiteral("try again in 10 minutes");
    QTest::newRow("a wait past the longest, as an asctime date")
        << "429, an asctime date 600 s ahead" << 10 << 0 << 9 << QStringLiteral("try again in 10 minutes");
    QTest::newRow("a wait past any clock")
        << "429, wait 9223372036854776 s" << 10 << 0 << 9 << QStringLiteral("try again in");
    QTest::newRow("503 naming a wait")
        << "503, wait 1 s" << 10 << 0 << 11 << QStringLiteral("try again in 1 second");
}

// A provider that refuses a message for pace is waited for as long as it names: the refused
// message goes again after that wait, the bound drops to one for it and comes back, no message
// is taken twice, and none is refused into a stopped send while the provider's wait is kept.
void TestSmsDispatch::providersPaceIsKeptAfterARefusal()
{
    QFETCH(QString, provider);
    QFETCH(int, messages);
    QFETCH(int, sent);
    QFETCH(int, requests);
    QFETCH(QString, told);
    auto gateways = manager(20000);
    QVERIFY(gateways->setConfig(smsConfig(QStringLiteral("twilio"))));
    QHash<QString, int> taken;
    int refused = 0;
    int peakAfterRefusal = 0;
    QDeadlineTimer blockedUntil;
    bool blocked = false;
    QList<qint64> refusedDuringWait; // ms into a block at which a request arrived after its 429 was out
    QElapsedTimer clock;
    clock.start();
    qint64 firstRefusalAt = -1;
    m_peer->setResponder([&](const HttpPeer::Request &request) {
        HttpPeer::Reply reply = HttpPeer::defaultReply(request);
        const QString number = request.formValue(QStringLiteral("To"));
        const auto refuse = [&](const QByteArray &wait) {
            reply.status = 429;
            reply.body = "{\"code\":20429,\"message\":\"Too Many Requests\"}";
            reply.headers = {{"Retry-After", wait}};
            ++refused;
            if (firstRefusalAt < 0)
                firstRefusalAt = clock.elapsed();
            return reply;
        };
        if (refused > 0)
            peakAfterRefusal = std::max(peakAfterRefusal, m_peer->unanswered());
        if (provider == QLatin1String("block 2 s")) {
            if (!blocked && taken.size() >= 3) {
                blocked = true;
                blockedUntil = QDeadlineTimer(2000);
            }
            if (blocked && !blockedUntil.hasExpired()) {
                // Those on the wire when the block began arrive at its start; any later is a
                // request that did not wait.
                if (firstRefusalAt >= 0 && clock.elapsed() - firstRefusalAt > 1000)
                    refusedDuringWait << clock.elapsed() - firstRefusalAt;
                return refuse(
                    QByteArray::number(qMax<qint64>(1, (blockedUntil.remainingTime() + 999) / 1000)));
            }
            reply.delayMs = 300;
        } else if (provider == QLatin1String("6 at once")) {
            if (m_peer->unanswered() > 6)
                return refuse("1");
            reply.delayMs = 400;
        } else if (provider == QLatin1String("429, wait 1 s")) {
            return refuse("1");
        } else if (provider == QLatin1String("429, wait 600 s")) {
            return refuse("600");
        } else if (provider.startsWith(QLatin1String("429, a"))) {
            const QDateTime at = Clock::nowUtc().addSecs(600);
            const QString form = provider.contains(QLatin1String("RFC 850"))
                ? QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'")
                : provider.contains(QLatin1String("asctime"))
                ? QStringLiteral("ddd MMM d HH:mm:ss yyyy")
                : QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'");
            QString date = QLocale::c().toString(at, form);
            // asctime pads a day below 10 with a space.
            if (provider.contains(QLatin1String("asctime")) && at.date().day() < 10)
                date.insert(8, QLatin1Char(' '));
            return refuse(date.toLatin1());
        } else if (provider == QLatin1String("429, wait 9223372036854776 s")) {
            return refuse("9223372036854776");
        } else if (provider == QLatin1String("503, wait 1 s")) {
            reply = refuse("1");
            reply.status = 503;
            return reply;
        }
        ++taken[number];
        return reply;
    });
    const QStringList numbers = test::localNumbers(messages);
    int count = -1;
    QString error;
    (void)test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(numbers, QStringLiteral("Fees are due on Friday."), &count, &error);
    });
    QCOMPARE(count, sent);
    if (told.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(error.contains(told), qPrintable(error));
    }
    if (requests >= 0)
        QCOMPARE(int(m_peer->requests().size()), requests);
    QVERIFY(refused > 0);
    // No message was taken twice.
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QCOMPARE(int(taken.size()), sent);
    const QStringList statuses = test::noticeStatuses();
    QCOMPARE(int(statuses.count(QStringLiteral("SENT"))), sent);
    QCOMPARE(int(statuses.count(QStringLiteral("FAILED"))), messages - sent);
    if (provider == QLatin1String("block 2 s"))
        QVERIFY2(refusedDuringWait.isEmpty(), qPrintable(QString::number(refusedDuringWait.value(0))));
    if (provider == QLatin1String("6 at once"))
        QVERIFY2(peakAfterRefusal >= 4, qPrintable(QString::number(peakAfterRefusal)));
}

QTEST_GUILESS_MAIN(TestSmsDispatch)
#include "tst_smsdispatch.moc"
