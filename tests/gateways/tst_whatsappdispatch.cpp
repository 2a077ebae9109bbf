// WhatsApp dispatch against providers of the test's own on 127.0.0.1.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/OffThread.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

// Drives CommunicationGatewayManager's WhatsApp sending against a local HTTP peer and checks what
// each provider would receive and what is recorded afterwards. A test builds a manager from the
// peer's options, stores a GatewayConfig, sends through test::sendOffThread, then compares the
// captured requests, the returned error text, the notice rows and, in several tests, the audit
// trail. Environment and peer are rebuilt before each test function and data row, so absolute row
// and request counts hold. The configuration must be set before the send, because provider, key
// and endpoint decide where the request goes.
const QString kKey = QStringLiteral("wa-token-5521");

// Gives a complete configuration, so a test changes just the field it is about. An empty endpoint
// stands for a school that has entered no address of its own, which leaves the choice to the
// provider's preset.
GatewayConfig whatsAppConfig(const QString &provider, const QString &endpoint = QString())
{
    GatewayConfig c;
    c.whatsappProvider = provider;
    c.whatsappEndpoint = endpoint;
    c.whatsappApiKey = kKey;
    // The blanks around the name are deliberate: the MSpace test expects the X-Username header to
    // carry it without them.
    c.whatsappUsername = QStringLiteral(" greenfield ");
    // Kept with its plus sign and spaces, because the JSON providers are expected to send it in
    // exactly this form.
    c.whatsappSenderPhone = QStringLiteral("+254 700 111 222");
    return c;
}

} // namespace

// QtTest calls the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, while init and cleanup run around each of those
// runs.
class TestWhatsAppDispatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mspaceSendsOneFormPerNumber();
    void mspaceActionTravelsInTheQuery_data();
    void mspaceActionTravelsInTheQuery();
    void metaCloudPostsToTheGraphApi_data();
    void metaCloudPostsToTheGraphApi();
    void otherProvidersPostJsonWithABearerKey_data();
    void otherProvidersPostJsonWithABearerKey();
    void eachNumberHasItsOwnOutcome();
    void unconfiguredWhatsAppIsQueuedPerNumber();
    void keyOfBlanksCountsAsConfigured();
    void refusalSaysWhatTheProviderSaid_data();
    void refusalSaysWhatTheProviderSaid();
    void emptyInputLogsNothing_data();
    void emptyInputLogsNothing();

private:
    // The timeout is long by default so that a slow machine does not turn an answered send into an
    // unconfirmed one. Tests in which the peer stays silent pass a short one, since they have to
    // wait it out. The options are built from the running peer, so this can be called only after
    // init.
    std::unique_ptr<CommunicationGatewayManager> manager(int timeoutMs = 10000)
    {
        return std::make_unique<CommunicationGatewayManager>(test::peerGatewayOptions(*m_peer, timeoutMs));
    }

    // Declared before the peer and built before it; cleanup releases the two in the opposite
    // order.
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

// A failed check here makes QtTest skip the test function, so no test runs against a peer that is
// not listening.
void TestWhatsAppDispatch::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
}

void TestWhatsAppDispatch::cleanup()
{
    m_peer.reset();
    m_env.reset();
}

// Covers the whole path of an MSpace batch: numbers merged, one form post for each remaining
// number, then a notice and an audit entry for each.
void TestWhatsAppDispatch::mspaceSendsOneFormPerNumber()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(whatsAppConfig(QStringLiteral("mspace"))));
    int sent = -1;
    QString error;
    // Holds a colon, a plus sign, an ampersand and spaces, the characters a form body would garble
    // if they went unescaped: a bare & would start a new field and a bare + would be read as a
    // space.
    const QString message = QStringLiteral("Gate pass: 2 + 1 learners left at 14:00 & will return");
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendWhatsAppBulk({"+254 711 000 001", "0711000002", "254711000001"}, message, &sent, &error);
    }));
    // Three entries make two sends. "+254 711 000 001" loses its plus sign and spaces and becomes
    // 254711000001, the same as the third entry, so the two count as one number. 0711000002 keeps
    // its leading zero; no country code is put in its place.
    QCOMPARE(sent, 2);
    QVERIFY(error.isEmpty());

    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(requests.size(), 2);
    const HttpPeer::Request &r = requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path(), QStringLiteral("/mspace/newSMS/WhatsAppAPI"));
    QCOMPARE(r.query().toString(), QStringLiteral("action=send"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(r.header("X-Api-Key"), kKey.toUtf8());
    QCOMPARE(r.header("X-Username"), QByteArray("greenfield"));
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    // Compared as raw bytes to pin the escaping itself: a space travels as %20 and not as +, and
    // the message's own plus sign as %2B. The formValue check after it shows that the text
    // survives decoding.
    QCOMPARE(r.body,
        QByteArray(
            "to=254711000001&message=Gate%20pass%3A%202%20%2B%201%20learners%20left%20at%2014%3A00%20%26%20"
            "will%20return"));
    QCOMPARE(r.formValue("message"), message);

    const QList<test::NoticeRow> rows = test::noticeRows();
    QCOMPARE(rows.size(), 2);
    for (const test::NoticeRow &row : rows) {
        QCOMPARE(row.type, QStringLiteral("WHATSAPP_MESSAGE"));
        QCOMPARE(row.channel, QStringLiteral("WHATSAPP"));
        QCOMPARE(row.title, QStringLiteral("WhatsApp Alert"));
        QCOMPARE(row.text, message);
        QCOMPARE(row.status, QStringLiteral("SENT"));
        // An exact time can be expected only because the tests run on a fixed clock.
        QCOMPARE(row.sentAt, QStringLiteral("2026-03-14T09:05:00"));
    }
    // The audit names each number in its cleaned form, not as the caller typed it.
    QCOMPARE(test::auditTrail("COMM_WHATSAPP"),
        (QStringList{"COMM_WHATSAPP_SENT: MSpace WhatsApp sent to 254711000001",
            "COMM_WHATSAPP_SENT: MSpace WhatsApp sent to 0711000002"}));
}

// The rows separate presets from a school's own address. An empty endpoint, MSpace's preset and
// another provider's preset all lead to MSpace's preset path; any other address is used as given,
// with its blanks trimmed.
void TestWhatsAppDispatch::mspaceActionTravelsInTheQuery_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::newRow("empty endpoint") << ""
                                    << "/mspace/newSMS/WhatsAppAPI"
                                    << "action=send";
    QTest::newRow("MSpace's built-in address")
        << QString(GatewayDefaults::kMspaceWhatsAppEndpoint) << "/mspace/newSMS/WhatsAppAPI"
        << "action=send";
    QTest::newRow("another provider's built-in address")
        << QString(GatewayDefaults::kInfobipEndpoint) << "/mspace/newSMS/WhatsAppAPI"
        << "action=send";
    // The action is appended after the existing parameters, and a%2Bb must stay escaped. Decoded
    // and written back as a+b, it could reach the school's server as "a b".
    QTest::newRow("a school's own query is kept") << "{peer}/school/wa?route=2&tag=a%2Bb"
                                                  << "/school/wa"
                                                  << "route=2&tag=a%2Bb&action=send";
    // An action already in the address wins: the query stays action=sendbulk, and no second
    // action=send is added.
    QTest::newRow("an action of its own is kept") << "{peer}/school/wa?action=sendbulk"
                                                  << "/school/wa"
                                                  << "action=sendbulk";
    QTest::newRow("blanks around the address") << "  {peer}/school/wa  "
                                               << "/school/wa"
                                               << "action=send";
}

void TestWhatsAppDispatch::mspaceActionTravelsInTheQuery()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, path);
    QFETCH(QString, query);
    auto gateways = manager();
    // The peer's port is known only at run time, so the table writes {peer} and the real address
    // is put in here. Rows without the mark pass through unchanged.
    QVERIFY(gateways->setConfig(
        whatsAppConfig(QStringLiteral("mspace"), endpoint.replace("{peer}", m_peer->url()))));
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendWhatsApp("0711000001", "Hi"); }));
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().path(), path);
    // Takes the query from the raw target, because a decoded one would hide a change in escaping.
    // With no question mark, indexOf gives -1 and mid(0) returns the whole target, so a missing
    // query fails the comparison.
    QCOMPARE(QString::fromUtf8(requests.first().target.mid(requests.first().target.indexOf('?') + 1)), query);
}

// An empty id falls back to ME in the path. The last row shows that slashes inside an id are
// escaped to %2F, so "1/../../admin" remains a single path segment and cannot climb to another
// address.
void TestWhatsAppDispatch::metaCloudPostsToTheGraphApi_data()
{
    QTest::addColumn<QString>("phoneNumberId");
    QTest::addColumn<QString>("path");
    QTest::newRow("no phone number id") << ""
                                        << "/graph/v19.0/ME/messages";
    QTest::newRow("phone number id") << "104857600123"
                                     << "/graph/v19.0/104857600123/messages";
    QTest::newRow("id cannot leave its segment") << "1/../../admin"
                                                 << "/graph/v19.0/1%2F..%2F..%2Fadmin/messages";
}

void TestWhatsAppDispatch::metaCloudPostsToTheGraphApi()
{
    QFETCH(QString, phoneNumberId);
    QFETCH(QString, path);
    auto gateways = manager();
    // A school address is set on purpose: the expected paths all start with /graph/, which shows
    // that this provider ignores the configured endpoint.
    GatewayConfig c = whatsAppConfig(QStringLiteral("meta_cloud"), m_peer->url("/school/wa"));
    c.whatsappPhoneNumberId = phoneNumberId;
    QVERIFY(gateways->setConfig(c));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendWhatsApp("+44 20 7946 0000", "Fee \"paid\""); }));
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(requests.size(), 1);
    const HttpPeer::Request &r = requests.first();
    // Compares the raw target, since a decoded path would show %2F as a plain slash and the last
    // row would prove nothing.
    QCOMPARE(QString::fromUtf8(r.target), path);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.header("Authorization"), "Bearer " + kKey.toUtf8());
    QVERIFY(!r.hasHeader("Accept"));
    // QJsonObject writes its keys in alphabetical order, so the body can be compared byte for
    // byte. The recipient is reduced to digits, "+44 20 7946 0000" becoming 442079460000, and the
    // quotes in the text are escaped.
    QCOMPARE(r.body,
        QByteArray("{\"messaging_product\":\"whatsapp\",\"text\":{\"body\":\"Fee \\\"paid\\\"\"},"
                   "\"to\":\"442079460000\",\"type\":\"text\"}"));
    QCOMPARE(test::noticeStatuses(), QStringList{"SENT"});
    // Unlike an MSpace send, a successful one here leaves a notice but no audit entry.
    QVERIFY(test::auditTrail("COMM_WHATSAPP").isEmpty());
}

// Each row fills either path or error, and the test branches on which one is empty. A preset
// belonging to MSpace counts as no address for other providers: infobip then falls back to its own
// preset, while a provider without one is refused.
void TestWhatsAppDispatch::otherProvidersPostJsonWithABearerKey_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("endpoint");
    // The path the request reached, or the error when none was made.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    const QString mspace = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    QTest::newRow("infobip with its own address") << "infobip"
                                                  << "{peer}/school/wa"
                                                  << "/school/wa"
                                                  << "";
    QTest::newRow("infobip with MSpace's built-in address")
        << "infobip" << mspace << "/infobip/whatsapp/1/message/template"
        << "";
    QTest::newRow("infobip with no address") << "infobip"
                                             << " "
                                             << "/infobip/whatsapp/1/message/template"
                                             << "";
    // Provider names are matched with case. "MSpace" is not "mspace", so it gets the JSON body and
    // bearer key rather than the form post.
    QTest::newRow("MSpace in capitals is another provider") << "MSpace"
                                                            << "{peer}/school/wa"
                                                            << "/school/wa"
                                                            << "";
    QTest::newRow("unknown provider without an address") << "MSpace"
                                                         << "  "
                                                         << ""
                                                         << "Unsupported WhatsApp provider configuration.";
    // MSpace's own form gateway is no place for another provider's bearer key.
    QTest::newRow("unknown provider with MSpace's built-in address")
        << "gupshup" << mspace << ""
        << "Unsupported WhatsApp provider configuration.";
}

void TestWhatsAppDispatch::otherProvidersPostJsonWithABearerKey()
{
    QFETCH(QString, provider);
    QFETCH(QString, endpoint);
    QFETCH(QString, path);
    QFETCH(QString, error);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(whatsAppConfig(provider, endpoint.replace("{peer}", m_peer->url()))));
    // A school's own address in front of a preset answers as that provider.
    m_peer->setResponder(HttpPeer::answeringAs(QLatin1Char('/') + provider + QLatin1Char('/')));
    QString text;
    const bool ok = test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendWhatsApp("0711000001", "Hi", &text); });
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    // A configuration that cannot be used is refused before anything leaves, and no notice is
    // logged for it. A missing key is treated differently: those messages are logged per number.
    if (path.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(text, error);
        QVERIFY(requests.isEmpty());
        QVERIFY(test::noticeRows().isEmpty());
        return;
    }
    QVERIFY(ok);
    QCOMPARE(requests.size(), 1);
    const HttpPeer::Request &r = requests.first();
    QCOMPARE(r.path(), path);
    QCOMPARE(r.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!r.hasHeader("Accept"));
    // The sender's number goes as stored.
    QCOMPARE(r.body, QByteArray("{\"from\":\"+254 700 111 222\",\"message\":\"Hi\",\"to\":\"0711000001\"}"));
}

// One silent number must not stop the batch or spoil the results of the others. The same manager
// then sends personal texts, so the later notice counts include the first batch.
void TestWhatsAppDispatch::eachNumberHasItsOwnOutcome()
{
    // The silent number uses up the whole timeout, so 100 ms keeps the test short.
    auto gateways = manager(100);
    QVERIFY(gateways->setConfig(whatsAppConfig(QStringLiteral("mspace"))));
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        // Only the second number is left without an answer; the others get the default reply,
        // which counts as success.
        reply.silent = request.formValue("to") == QLatin1String("0711000002");
        return reply;
    });
    int sent = -1;
    QString error = QStringLiteral("untouched");
    // The batch returns true although one number is unconfirmed, so a caller learns of the
    // shortfall from the count and the error text, not from the return value.
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendWhatsAppBulk({"0711000001", "0711000002", "0711000003"}, "Hi", &sent, &error);
    }));
    QCOMPARE(sent, 2);
    // The unanswered one went out whole: it may have been delivered, and the
    // batch says so beside what went.
    QCOMPARE(error,
        QStringLiteral("2 of 3 sent; 1 may have been delivered (sent; the provider's answer never came)"));
    QCOMPARE(test::noticeOutcomes(),
        (QStringList{"0711000001=SENT", "0711000002=UNCONFIRMED", "0711000003=SENT"}));
    // Two entries for three numbers: the unconfirmed send is not audited as sent.
    QCOMPARE(test::auditTrail("COMM_WHATSAPP").size(), 2);

    // Personal texts: one request and one notice per number and text.
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendWhatsAppBulk(QList<OutgoingMessage>{{"0711000004", "Amina's slip"},
                                      {"0711000004", "Baraka's slip"}, {"0711 000 004", "Amina's slip"}},
            &sent);
    }));
    // Here number and text together decide what is a duplicate. "0711 000 004" cleans to
    // 0711000004 and repeats Amina's slip, so it is dropped, while Baraka's slip to the same
    // number still goes.
    QCOMPARE(sent, 2);
    // Three notices from the first batch and two from this one.
    QCOMPARE(test::noticeRows().size(), 5);
    QCOMPARE(test::noticeRows().last().text, QStringLiteral("Baraka's slip"));
}

// Without a key nothing is sent, yet each number still gets a notice and an audit entry, so the
// unsent messages can be traced afterwards.
void TestWhatsAppDispatch::unconfiguredWhatsAppIsQueuedPerNumber()
{
    auto gateways = manager();
    GatewayConfig c = whatsAppConfig(QStringLiteral("mspace"));
    c.whatsappApiKey.clear();
    QVERIFY(gateways->setConfig(c));
    int sent = -1;
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendWhatsAppBulk({"0711000001", "0711000002"}, "Hi", &sent, &error);
    }));
    QCOMPARE(sent, 0);
    QCOMPARE(error,
        QStringLiteral("WhatsApp credentials not configured yet. Configure credentials under Settings & "
                       "System \u203A SMS, Email & WhatsApp."));
    QVERIFY(m_peer->requests().isEmpty());
    QCOMPARE(test::noticeOutcomes(),
        (QStringList{"0711000001=NOT_SENT_NO_GATEWAY", "0711000002=NOT_SENT_NO_GATEWAY"}));
    QCOMPARE(test::auditTrail("COMM_WHATSAPP"),
        (QStringList{"COMM_WHATSAPP_NOT_SENT: WhatsApp to 0711000001 not sent: no WhatsApp gateway is set up",
            "COMM_WHATSAPP_NOT_SENT: WhatsApp to 0711000002 not sent: no WhatsApp gateway is set up"}));
}

// A key of blanks is not treated like an empty one. The message goes out, the key header reaches
// the peer empty, and the failure is the provider's refusal, logged as FAILED and not as
// NOT_SENT_NO_GATEWAY.
void TestWhatsAppDispatch::keyOfBlanksCountsAsConfigured()
{
    auto gateways = manager();
    GatewayConfig c = whatsAppConfig(QStringLiteral("mspace"));
    c.whatsappApiKey = QStringLiteral("   ");
    QVERIFY(gateways->setConfig(c));
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        reply.status = request.header("X-Api-Key").isEmpty() ? 401 : 200;
        return reply;
    });
    QString error = QStringLiteral("untouched");
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendWhatsApp("0711000001", "Hi", &error); }));
    // The peer's default body has neither an error nor a message field, so the answer is quoted
    // whole.
    QCOMPARE(error, QStringLiteral("WhatsApp API refused the message (HTTP 401): {\"ok\":true}"));
    QCOMPARE(m_peer->takeRequests().size(), 1);
    QCOMPARE(test::noticeStatuses(), QStringList{"FAILED"});
}

// The reason is taken from error.message or message when the body is JSON with such a field, and
// otherwise from the text itself. An empty body leaves just the HTTP status, closed with a full
// stop.
void TestWhatsAppDispatch::refusalSaysWhatTheProviderSaid_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("status"); // 0: no answer at all
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    // The body repeats the value of kKey, and the expected text has *** in its place, so the key
    // does not reach the error shown to the user. If kKey changes, this literal must change with
    // it.
    QTest::newRow("Cloud API error object, key echoed")
        << "meta_cloud" << 401
        << QByteArray("{\"error\":{\"message\":\"Invalid OAuth access token wa-token-5521.\",\"code\":190}}")
        << "WhatsApp API refused the message (HTTP 401): Invalid OAuth access token ***.";
    QTest::newRow("message field") << "mspace" << 400
                                   << QByteArray("{\"status\":\"fail\",\"message\":\"No credit\"}")
                                   << "WhatsApp API refused the message (HTTP 400): No credit";
    QTest::newRow("plain text folded to one line")
        << "infobip" << 503 << QByteArray("Service down\n  for maintenance")
        << "WhatsApp API refused the message "
           "(HTTP 503): Service down for "
           "maintenance";
    QTest::newRow("empty answer") << "mspace" << 403 << QByteArray()
                                  << "WhatsApp API refused the message (HTTP 403).";
    QTest::newRow("no answer in time")
        << "mspace" << 0 << QByteArray()
        << "The WhatsApp message may have been delivered: The "
           "request went out whole to 127.0.0.1:{port}, but no answer came within 0.2 seconds; the request "
           "may have been delivered and was not sent again.";
}

void TestWhatsAppDispatch::refusalSaysWhatTheProviderSaid()
{
    QFETCH(QString, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // The silent row waits out its timeout, and the 200 ms set here appear in its expected text as
    // 0.2 seconds. The other rows are answered, so they keep the long limit.
    auto gateways = manager(status == 0 ? 200 : 10000);
    QVERIFY(gateways->setConfig(whatsAppConfig(provider)));
    m_peer->setResponder([&](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = status;
        reply.body = body;
        reply.silent = status == 0;
        return reply;
    });
    QString said;
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendWhatsApp("0711000001", "Hi", &said); }));
    QCOMPARE(said, QString(error).replace(QStringLiteral("{port}"), QString::number(m_peer->port())));
    // A refusal is a known failure, but silence after a complete request is not: the message may
    // have arrived, so it is recorded as UNCONFIRMED.
    QCOMPARE(test::noticeStatuses(), QStringList{status == 0 ? "UNCONFIRMED" : "FAILED"});
}

void TestWhatsAppDispatch::emptyInputLogsNothing_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    QTest::newRow("no numbers") << QStringList() << "Hi"
                                << "Recipient list or WhatsApp message content is empty.";
    QTest::newRow("blank message") << QStringList{"0711"} << " \n "
                                   << "Recipient list or WhatsApp message content is empty.";
    // The empty entry is passed over and only "none" is quoted, so the user sees the entry that
    // could not be read.
    QTest::newRow("no usable number") << QStringList{"", "none"} << "Hi"
                                      << "WhatsApp not sent: no phone number can be read in \"none\".";
}

// The configuration is complete, so the refusal can come only from the input. Nothing is logged,
// because there is no usable message or recipient to log it for.
void TestWhatsAppDispatch::emptyInputLogsNothing()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, message);
    QFETCH(QString, error);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(whatsAppConfig(QStringLiteral("mspace"))));
    QString text;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        // The sent count is optional: a null pointer is passed here, and the error text must still
        // be filled in.
        return g.sendWhatsAppBulk(numbers, message, nullptr, &text);
    }));
    QCOMPARE(text, error);
    QVERIFY(test::noticeRows().isEmpty());
    QVERIFY(m_peer->requests().isEmpty());
}

// Starts the tests on a QCoreApplication, so they need no display. The moc file has to be included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWhatsAppDispatch)
#include "tst_whatsappdispatch.moc"
