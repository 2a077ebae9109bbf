// The connectivity tests of the settings page against servers of the test's
// own: the messaging peer's SMTP and HTTP listeners, a closed port and a
// listener that never answers.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/MailPeer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using orvanta::test::MailPeer;

namespace {

// These two form the login given to the mail peer in initTestCase(). The rows of
// connectivity_data() spell the same user and password out as text, so a change here has to be
// made in those strings too; otherwise the rows that expect a verified login would get the peer's
// refusal.
const QString kMailUser = QStringLiteral("school");
const QString kMailPassword = QStringLiteral("Kilimanjaro-5895");

// Sets the fields a row names ("field=value") on a record whose keys are empty.
GatewayConfig configFrom(const QStringList &assignments, const std::function<QString(QString)> &fill)
{
    // The record starts from its defaults, then loses its three API keys and gains a known sender.
    // The rows for an absent key depend on that clearing, and the sender shows up word for word in
    // one expected message. The SMTP password is not cleared here, so a row that names none keeps
    // the default.
    GatewayConfig c;
    c.emailApiKey.clear();
    c.smsApiKey.clear();
    c.whatsappApiKey.clear();
    c.senderEmail = QStringLiteral("bursar@greenfield.test");
    // Pairs the short names used in the rows with the text members they set, so that one
    // assignment below serves them all. A new text field needs an entry here. A name that is
    // neither in this table nor one of the two SMTP names handled apart has no member to be
    // written to, so rows must use these names exactly.
    const QHash<QString, QString GatewayConfig::*> texts{
        {"mode", &GatewayConfig::emailDeliveryMode},
        {"emailUrl", &GatewayConfig::emailApiUrl},
        {"emailKey", &GatewayConfig::emailApiKey},
        {"smtpHost", &GatewayConfig::smtpHost},
        {"user", &GatewayConfig::smtpUsername},
        {"password", &GatewayConfig::smtpPassword},
        {"smsEndpoint", &GatewayConfig::smsEndpoint},
        {"smsKey", &GatewayConfig::smsApiKey},
        {"smsProvider", &GatewayConfig::smsProvider},
        {"smsUser", &GatewayConfig::smsUsername},
        {"waProvider", &GatewayConfig::whatsappProvider},
        {"waEndpoint", &GatewayConfig::whatsappEndpoint},
        {"waKey", &GatewayConfig::whatsappApiKey},
    };
    // Assignments are applied in list order, so a later one for the same field replaces an earlier
    // one. This lets a row append its own fields to a shared list such as the SMTP login.
    for (const QString &assignment : assignments) {
        const QString field = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = fill(assignment.section(QLatin1Char('='), 1));
        if (field == QLatin1String("smtpPort"))
            c.smtpPort = value.toInt();
        else if (field == QLatin1String("smtpSsl"))
            c.smtpSsl = value == QLatin1String("1");
        else
            c.*texts.value(field) = value;
    }
    return c;
}

// The text equals the expected one, where "(*)" stands for any socket error
// text in brackets.
bool matches(const QString &text, const QString &expected)
{
    // The expected text is cut at each "(*)" and the pieces are escaped, because dots, question
    // marks and brackets in the messages would otherwise act as pattern signs. With no "(*)" there
    // is one piece, and the match becomes plain equality.
    QStringList parts = expected.split(QStringLiteral("(*)"));
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    // Anchoring makes the whole text count, so extra words before or after the expected message
    // fail the row. "failed to h:1 (*)." accepts "failed to h:1 (timed out)." but not "failed to
    // h:1 ()." since at least one character must stand in the brackets.
    return QRegularExpression(QRegularExpression::anchoredPattern(parts.join(QStringLiteral("\\(.+\\)"))))
        .match(text)
        .hasMatch();
}

} // namespace

// Qt Test runs initTestCase() once to start the peers, then wraps each data row in init() and
// cleanup(). A row travels as text: fill() puts the run's ports in, configFrom() turns assignments
// into a record, options() points the manager at the peers, and the manager's answer comes back
// through a callback that the test waits for in its event loop. The peers are shared by all rows,
// while the environment with its database is new for each.
class TestGatewayConnectivity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with its data by name: the function ending in "_data" fills the table
    // and the one without the suffix runs once per row. Renaming one of a pair without the other
    // breaks the link.
    void connectivity_data();
    void connectivity();
    void smsTestGoesThroughTheSchoolsProxy_data();
    void smsTestGoesThroughTheSchoolsProxy();
    void silentPeerNeitherHoldsTheWindowNorOutlivesCancel_data();
    void silentPeerNeitherHoldsTheWindowNorOutlivesCancel();

private:
    QString fill(QString text) const;
    GatewayNetworkOptions options(bool trustTestCa, int timeoutMs) const;

    // Holds the directory handed to the mail peer. It is declared before the peer, and members are
    // destroyed in reverse order, so the directory is still there when the peer goes.
    QTemporaryDir m_certificates;
    std::unique_ptr<MailPeer> m_peer;
    // Takes connections and never answers them.
    QTcpServer m_silent;
    // Port number on which nothing listens, found in initTestCase(). Rows reach it as "{closed}"
    // to get a refused connection.
    quint16 m_closedPort = 0;
    std::unique_ptr<test::TestEnvironment> m_env;
};

// Failing a check here makes Qt Test skip the rows, which is wanted: without the peers each row
// would fail for a reason that has nothing to do with the code under test.
void TestGatewayConnectivity::initTestCase()
{
    m_peer = std::make_unique<MailPeer>(m_certificates.path(), kMailUser, kMailPassword);
    QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->errorText()));
    // Nothing is connected to this server's newConnection signal and nothing reads from its
    // sockets. A client therefore completes the TCP connection and then waits for a TLS reply that
    // does not come.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    // Listening briefly makes the system pick a free port. The local server closes when this
    // function returns, and its number is kept as one where a connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
}

// Each row gets a new environment and asks it for a fresh database, so a configuration set by a
// held row is not the starting point of the next row, and the counts taken before a test belong to
// that row.
void TestGatewayConnectivity::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
}

void TestGatewayConnectivity::cleanup()
{
    m_env.reset();
}

// Swaps each placeholder for the port its peer got in this run. The same function serves the
// configuration and the expected message, so both sides name the same number: if the HTTPS port is
// 40123, "host:{https}/send" becomes "host:40123/send" in either. Text without placeholders comes
// back unchanged.
QString TestGatewayConnectivity::fill(QString text) const
{
    const MailPeer::Ports &ports = m_peer->ports();
    text.replace("{https}", QString::number(ports.https));
    text.replace("{http}", QString::number(ports.http));
    text.replace("{plain}", QString::number(ports.plainSmtp));
    text.replace("{implicit}", QString::number(ports.implicitTlsSmtp));
    text.replace("{closed}", QString::number(m_closedPort));
    text.replace("{silent}", QString::number(m_silent.serverPort()));
    return text;
}

// Sends the providers' built-in addresses to the local peer, each under a path of its own. The
// rows that leave an endpoint blank can then tell from the path in the message which provider's
// address was chosen, without a connection leaving this computer.
GatewayNetworkOptions TestGatewayConnectivity::options(bool trustTestCa, int timeoutMs) const
{
    GatewayNetworkOptions o;
    o.connectivityTimeoutMs = timeoutMs;
    // The same number that rows write into the SMTP port as "{implicit}", so the manager can
    // recognise that port as the one where TLS starts at once.
    o.smtpImplicitTlsPort = m_peer->ports().implicitTlsSmtp;
    // Without the test's own certificate authority the peer's certificate has no known issuer. The
    // row for an untrusted certificate leaves it out for exactly that handshake failure.
    if (trustTestCa)
        o.extraCaCertificates = m_peer->caCertificates();
    o.metaGraphBaseUrl = fill("https://127.0.0.1:{https}/v19.0/");
    o.defaultSmsEndpoint = fill("https://127.0.0.1:{https}/smsapi/v2/sendtext");
    o.africasTalkingSmsEndpoint = fill("https://127.0.0.1:{https}/version1/messaging");
    o.twilioAccountsUrl = fill("https://127.0.0.1:{https}/2010-04-01/Accounts");
    o.mspaceWhatsAppEndpoint = fill("https://127.0.0.1:{https}/mspace/wa");
    o.infobipWhatsAppEndpoint = fill("https://127.0.0.1:{https}/infobip/wa");
    return o;
}

// A row gives the channel, the fields to set, whether they are held or passed in, whether the test
// authority is trusted, the target typed by the user, and the result. Fields and message may carry
// placeholders, as the ports are not fixed; connectivity() fills them when the row runs.
void TestGatewayConnectivity::connectivity_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("held"); // test the held configuration instead of a given one
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    const QStringList smtp{"mode=smtp", "smtpHost=127.0.0.1", "user=school", "password=Kilimanjaro-5895"};
    const QString email = "email", sms = "sms", whatsapp = "whatsapp";

    // E-mail over SMTP: the login conversation, up to the login.
    QTest::newRow("SMTP over TLS") << email << smtp + QStringList{"smtpPort={implicit}"} << false << true
                                   << "" << true
                                   << "Live TLS email authentication verified against 127.0.0.1:{implicit}.";
    QTest::newRow("SMTP in plain text is not called TLS")
        << email << smtp + QStringList{"smtpPort={plain}", "smtpSsl=0"} << true << true << "" << true
        << "Plain SMTP authentication verified against 127.0.0.1:{plain}.";
    QTest::newRow("SMTP password refused")
        << email
        << QStringList{"mode=smtp", "smtpHost=127.0.0.1", "user=school", "password=wrong",
               "smtpPort={implicit}"}
        << false << true << "" << false
        << "SMTP authentication failed: 535 5.7.8 Authentication credentials invalid";
    // No password is assigned, so the record's default stands, and the row expects this to be
    // caught before a login is tried.
    QTest::newRow("SMTP password missing")
        << email << QStringList{"mode=smtp", "smtpHost=127.0.0.1", "user=school"} << false << true << ""
        << false << "Please provide SMTP Host, Username, and Password before testing.";

    // The JSON e-mail interface: a connection to its host, whatever the SMTP fields hold.
    QTest::newRow("e-mail interface over TLS")
        << email
        << smtp
            + QStringList{"mode=json_api", "emailKey=k-1",
                "emailUrl= https://127.0.0.1:{https}/email/api/send "}
        << false << true << "parent@home.test" << true
        << "Live TLS handshake verified to  https://127.0.0.1:{https}/email/api/send  (Provider: mspace, "
           "Sender: "
           "bursar@greenfield.test, Test Target: parent@home.test).";
    // The mode is written in capitals on purpose. The expected message is the interface's, not the
    // SMTP login's, so the mode is compared with its exact case.
    QTest::newRow("any other mode tests the interface")
        << email << QStringList{"mode=SMTP", "emailKey=k-1", "emailUrl=http://127.0.0.1:{http}/send"} << false
        << true << "" << true
        << "E-mail endpoint accepted a connection over plain HTTP at http://127.0.0.1:{http}/send (no "
           "request "
           "was sent).";
    // The key is a single space, not an empty string: the row holds the rule that blank text
    // counts as no key.
    QTest::newRow("e-mail interface key missing")
        << email << QStringList{"emailKey= ", "emailUrl=https://127.0.0.1:{https}/send"} << false << true
        << "" << false << "Please enter your Email API Endpoint and API Key before testing.";
    QTest::newRow("e-mail interface without a scheme")
        << email << QStringList{"emailKey=k-1", "emailUrl=mail.example.test/send"} << false << true << ""
        << false << "Invalid Email API endpoint URL: mail.example.test/send";
    QTest::newRow("e-mail interface refused")
        << email << QStringList{"emailKey=k-1", "emailUrl=http://127.0.0.1:{closed}/send"} << false << true
        << "" << false << "TCP connection failed to 127.0.0.1:{closed} (Connection refused).";
    QTest::newRow("e-mail interface certificate not trusted")
        << email << QStringList{"emailKey=k-1", "emailUrl=https://127.0.0.1:{https}/send"} << false << false
        << "" << false << "TLS connection failed to 127.0.0.1:{https} (*).";

    // SMS.
    QTest::newRow("SMS default endpoint")
        << sms << QStringList{"smsKey=s-1", "smsEndpoint= "} << true << true << "+254 712 345 678" << true
        << "Live HTTPS gateway reachable at https://127.0.0.1:{https}/smsapi/v2/sendtext (Provider: mspace, "
           "Sender ID: Orvanta, Normalized Phone: 254712345678).";
    // The short number "0712" is expected back as it was typed, whereas the row before turns "+254
    // 712 345 678" into "254712345678" by dropping the plus and the spaces.
    QTest::newRow("SMS in plain text is not called HTTPS")
        << sms << QStringList{"smsKey=s-1", "smsEndpoint=http://127.0.0.1:{http}/send"} << false << true
        << "0712" << true
        << "SMS gateway accepted a connection over plain HTTP at http://127.0.0.1:{http}/send (no request "
           "was "
           "sent; Provider: mspace, Sender ID: Orvanta, Normalized Phone: 0712).";
    // Two secrets sit in this address, and the message must show neither. The password after the
    // user name is dropped, so "u:pw@" becomes "u@", and the key's value in the query becomes
    // "***". The rest stays readable so the user can recognise the address.
    QTest::newRow("SMS key in the URL is hidden")
        << sms
        << QStringList{"smsKey=sms-key-456",
               "smsEndpoint=https://u:pw@127.0.0.1:{https}/send?key=sms-key-456"}
        << false << true << "" << true
        << "Live HTTPS gateway reachable at https://u@127.0.0.1:{https}/send?key=*** (Provider: mspace, "
           "Sender ID: "
           "Orvanta, Normalized Phone: ).";
    QTest::newRow("SMS key missing") << sms
                                     << QStringList{"smsKey= ", "smsEndpoint=https://127.0.0.1:{https}/"}
                                     << false << true << "" << false
                                     << "Please enter your SMS API Key before testing.";
    QTest::newRow("SMS endpoint without a scheme")
        << sms << QStringList{"smsKey=s-1", "smsEndpoint=sms.example.test/send"} << false << true << ""
        << false << "Invalid SMS endpoint URL.";
    // The TCP connection succeeds and the handshake gets no reply, so the row ends by the time
    // limit. connectivity() finds "{silent}" in the fields and shortens that limit to 300 ms.
    QTest::newRow("SMS handshake that never ends")
        << sms << QStringList{"smsKey=s-1", "smsEndpoint=https://127.0.0.1:{silent}/send"} << false << true
        << "" << false
        << "TLS connection failed to 127.0.0.1:{silent} (*). SMS address tested: "
           "https://127.0.0.1:{silent}/send";
    // The test checks the address the sends use: the chosen provider's own
    // when the field is empty or holds another provider's built-in address.
    QTest::newRow("Africa's Talking with the MSpace address in the field")
        << sms
        << QStringList{"smsKey=s-1", "smsProvider=africastalking",
               QStringLiteral("smsEndpoint=") + QLatin1String(GatewayDefaults::kMspaceSmsEndpoint)}
        << true << true << "" << true
        << "Live HTTPS gateway reachable at https://127.0.0.1:{https}/version1/messaging (Provider: "
           "africastalking, Sender ID: Orvanta, Normalized Phone: ).";
    QTest::newRow("Africa's Talking with an empty field")
        << sms << QStringList{"smsKey=s-1", "smsProvider=africastalking", "smsEndpoint= "} << false << true
        << "" << true
        << "Live HTTPS gateway reachable at https://127.0.0.1:{https}/version1/messaging (Provider: "
           "africastalking, Sender ID: Orvanta, Normalized Phone: ).";
    // The address is built from the accounts URL, the user name and a fixed ending: "/Accounts"
    // plus "AC42" gives "/Accounts/AC42/Messages.json".
    QTest::newRow("Twilio at its account's address")
        << sms << QStringList{"smsKey=s-1", "smsProvider=twilio", "smsUser=AC42", "smsEndpoint= "} << false
        << true << "" << true
        << "Live HTTPS gateway reachable at https://127.0.0.1:{https}/2010-04-01/Accounts/AC42/Messages.json "
           "(Provider: twilio, Sender ID: Orvanta, Normalized Phone: ).";
    QTest::newRow("a closed SMS address is named")
        << sms << QStringList{"smsKey=s-1", "smsEndpoint=http://127.0.0.1:{closed}/send"} << false << true
        << "" << false
        << "TCP connection failed to 127.0.0.1:{closed} (Connection refused). SMS address tested: "
           "http://127.0.0.1:{closed}/send";

    // WhatsApp: the address the sends use, reached as they reach it.
    QTest::newRow("Cloud API ignores the endpoint")
        << whatsapp << QStringList{"waKey=w-1", "waProvider=meta_cloud", "waEndpoint=not a url"} << false
        << true << "+44 20 7946 0000" << true
        << "Live WhatsApp TLS endpoint reachable at https://127.0.0.1:{https}/v19.0/ME/messages (Phone: "
           "442079460000).";
    // The message shows the address as it is really called, with "?action=send" added to what the
    // field holds, and it says plain HTTP instead of claiming TLS.
    QTest::newRow("http address is reached as the sends reach it")
        << whatsapp << QStringList{"waKey=w-1", "waProvider=mspace", "waEndpoint=http://127.0.0.1:{http}/wa"}
        << false << true << "" << true
        << "WhatsApp gateway accepted a connection over plain HTTP at http://127.0.0.1:{http}/wa?action=send "
           "(no request was sent; Phone: ).";
    QTest::newRow("WhatsApp endpoint empty means the provider's own")
        << whatsapp << QStringList{"waKey=w-1", "waProvider=mspace", "waEndpoint= "} << true << true << ""
        << true
        << "Live WhatsApp TLS endpoint reachable at https://127.0.0.1:{https}/mspace/wa?action=send (Phone: "
           ").";
    // The field holds another provider's built-in address, which is treated like an empty field.
    // The path in the expected message is that of the provider chosen in the row.
    QTest::newRow("Infobip with the MSpace address in the field")
        << whatsapp
        << QStringList{"waKey=w-1", "waProvider=infobip",
               QStringLiteral("waEndpoint=") + QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint)}
        << false << true << "" << true
        << "Live WhatsApp TLS endpoint reachable at https://127.0.0.1:{https}/infobip/wa (Phone: ).";
    QTest::newRow("WhatsApp endpoint without a scheme")
        << whatsapp << QStringList{"waKey=w-1", "waProvider=infobip", "waEndpoint=wa.example.test/send"}
        << false << true << "" << false << "Invalid WhatsApp endpoint URL.";
    QTest::newRow("a closed WhatsApp address is named")
        << whatsapp
        << QStringList{"waKey=w-1", "waProvider=infobip", "waEndpoint=http://127.0.0.1:{closed}/wa"} << false
        << true << "" << false
        << "TCP connection failed to 127.0.0.1:{closed} (Connection refused). WhatsApp address tested: "
           "http://127.0.0.1:{closed}/wa";
    QTest::newRow("WhatsApp key missing")
        << whatsapp << QStringList{"waEndpoint=https://127.0.0.1:{https}/wa"} << false << true << "" << false
        << "Please enter your WhatsApp API Key / Bearer Token before testing.";
}

void TestGatewayConnectivity::connectivity()
{
    QFETCH(QString, channel);
    QFETCH(QStringList, fields);
    QFETCH(bool, held);
    QFETCH(bool, trustTestCa);
    QFETCH(QString, target);
    QFETCH(bool, success);
    QFETCH(QString, message);

    const GatewayConfig cfg = configFrom(fields, [this](const QString &text) { return fill(text); });
    // Only the silent listener may run into the wait.
    const bool silent = fields.join(QLatin1Char(' ')).contains(QLatin1String("{silent}"));
    // The ordinary limit of 8000 ms leaves room for a slow machine, and both limits lie below the
    // 15000 ms for which the test waits, so a timeout inside the manager is still reported as an
    // answer.
    CommunicationGatewayManager manager(options(trustTestCa, silent ? 300 : 8000));
    if (held)
        QVERIFY(manager.setConfig(cfg));
    // The state is noted after the held configuration is set and before the test starts. Anything
    // that differs afterwards was changed by the connectivity test itself.
    const QStringList settingsBefore = {DatabaseManager::instance().setting("smtp_host", "<none>"),
        DatabaseManager::instance().setting("sms_endpoint", "<none>")};
    const int auditBefore = DatabaseManager::instance().auditEntries(1000).size();
    const GatewayConfig heldBefore = manager.config();

    int calls = 0;
    // Starting from the opposite of the expected result means the comparison below can pass only
    // if the callback really delivered the value.
    bool ok = !success;
    QString text;
    const auto callback = [&](bool result, const QString &reported) {
        ++calls;
        ok = result;
        text = reported;
    };
    // A null pointer asks the manager to test the configuration it holds. The held rows go that
    // way, the others pass the record without saving it.
    const GatewayConfig *given = held ? nullptr : &cfg;
    if (channel == QLatin1String("email"))
        manager.testEmailGateway(this, target, callback, given);
    else if (channel == QLatin1String("sms"))
        manager.testSmsGateway(this, target, callback, given);
    else
        manager.testWhatsAppGateway(this, target, callback, given);

    // The wait runs the event loop, through which the answer arrives. The short pause after it
    // gives a second callback time to show, and the count is then checked once more.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 15000);
    QTest::qWait(20);
    QCOMPARE(calls, 1);
    QCOMPARE(ok, success);
    QVERIFY2(matches(text, fill(message)), qPrintable(text));
    // Secrets shorter than three characters are left out, since an empty string is contained in
    // every text and a tiny one could occur by chance. "s-1" has three and is checked.
    for (const QString &secret : {cfg.smtpPassword, cfg.smsApiKey})
        QVERIFY(secret.size() < 3 || !text.contains(secret));

    // A test changes nothing: no setting, no audit entry, not the held record.
    QCOMPARE(manager.config().smsEndpoint, heldBefore.smsEndpoint);
    // The manager's record in memory is compared as well as the stored settings, because a test
    // given its own record could overwrite the held one without saving anything.
    QCOMPARE(manager.config().smtpPassword, heldBefore.smtpPassword);
    QCOMPARE((QStringList{DatabaseManager::instance().setting("smtp_host", "<none>"),
                 DatabaseManager::instance().setting("sms_endpoint", "<none>")}),
        settingsBefore);
    QCOMPARE(DatabaseManager::instance().auditEntries(1000).size(), auditBefore);
    m_peer->takeEvents(0);
}

void TestGatewayConnectivity::smsTestGoesThroughTheSchoolsProxy_data()
{
    QTest::addColumn<QByteArray>("scheme");      // of the proxy the school's IT set
    QTest::addColumn<QByteArray>("proxyAnswer"); // to the CONNECT; empty: none asked
    QTest::addColumn<QString>("told");           // {port}: the proxy's
    // The answer is a complete HTTP reply with a zero length, so the client has it whole before
    // the link closes. An empty answer in the later rows has a second meaning: the proxy must not
    // be contacted at all.
    QTest::newRow("proxy asks for a login")
        << QByteArray("http")
        << QByteArray(
               "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"s\"\r\n"
               "Content-Length: 0\r\n\r\n")
        << QStringLiteral("The school's proxy 127.0.0.1:{port} (from https_proxy) asks for a user name and "
                          "password; gateway.example.invalid:8443 was not reached.");
    QTest::newRow("proxy refuses") << QByteArray("http")
                                   << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                                   << QStringLiteral("The school's proxy 127.0.0.1:{port} (from https_proxy) "
                                                     "refused the connection");
    // A proxy the sends refuse is never passed by: the test says what every send would.
    QTest::newRow("proxy reached over https")
        << QByteArray("https") << QByteArray()
        << QStringLiteral("The school's proxy 127.0.0.1:{port} (from https_proxy) is reached over https");
    QTest::newRow("proxy of a kind it cannot use") << QByteArray(
        "ftp") << QByteArray() << QStringLiteral("is of a kind this program cannot use (ftp://)");
}

// The "Test SMS connection" goes the way the sends go, through the school's proxy, and says what
// the proxy did in the proxy's name; a proxy setting every send refuses is never "reachable".
void TestGatewayConnectivity::smsTestGoesThroughTheSchoolsProxy()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, proxyAnswer);
    QFETCH(QString, told);
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray asked;
    // Plays the proxy's side: it gathers bytes until the blank line that ends a request head,
    // since the head may arrive in pieces, then writes the row's answer and closes. The gathered
    // text is checked at the end of the test.
    connect(&proxy, &QTcpServer::newConnection, &proxy, [&] {
        QTcpSocket *socket = proxy.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&asked, socket, &proxyAnswer] {
            asked += socket->readAll();
            if (asked.contains("\r\n\r\n")) {
                socket->write(proxyAnswer);
                socket->disconnectFromHost();
            }
        });
    });
    QList<QPair<const char *, QByteArray>> before;
    // The first entry points at the local proxy with the row's scheme. The others are emptied so
    // that proxy settings on the machine running the test cannot change the route or exempt the
    // host.
    const QList<QPair<const char *, QByteArray>> environment{
        {"https_proxy", scheme + "://127.0.0.1:" + QByteArray::number(proxy.serverPort())},
        {"HTTPS_PROXY", {}}, {"http_proxy", {}}, {"all_proxy", {}}, {"ALL_PROXY", {}}, {"no_proxy", {}},
        {"NO_PROXY", {}}};
    for (const auto &variable : environment) {
        before.append({variable.first, qgetenv(variable.first)});
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    // The environment belongs to the whole process, and a failed check returns from the middle of
    // the function. The guard puts the old values back on each way out, so later tests do not
    // inherit this proxy.
    const auto restore = qScopeGuard([&before] {
        for (const auto &variable : before) {
            if (variable.second.isEmpty())
                qunsetenv(variable.first);
            else
                qputenv(variable.first, variable.second);
        }
    });
    GatewayConfig cfg;
    cfg.smsProvider = QStringLiteral("custom_http");
    // Names under ".invalid" are reserved and do not resolve, so no real host can answer in the
    // proxy's place.
    cfg.smsEndpoint = QStringLiteral("https://gateway.example.invalid:8443/send");
    cfg.smsApiKey = QStringLiteral("k-1234");
    cfg.smsUsername = QStringLiteral("school");
    CommunicationGatewayManager manager(options(false, 5000));
    int calls = 0;
    bool ok = true;
    QString text;
    manager.testSmsGateway(
        this, QStringLiteral("0711000001"),
        [&](bool result, const QString &reported) {
            ++calls;
            ok = result;
            text = reported;
        },
        &cfg);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 15000);
    QVERIFY(!ok);
    const QString expected
        = QString(told).replace(QStringLiteral("{port}"), QString::number(proxy.serverPort()));
    // The row's text is searched for as a part of the message. The two checks after it make sure
    // that the proxy's refusal is not also reported as a TLS failure or as a gateway that was
    // reached.
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("TLS connection failed")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("reachable")), qPrintable(text));
    // Holds in both directions: with an answer prepared, the proxy must have been asked for a
    // tunnel to the gateway's host and port; with none, the request must not have been made.
    QCOMPARE(asked.startsWith("CONNECT gateway.example.invalid:8443 HTTP/1.1\r\n"), !proxyAnswer.isEmpty());
}

void TestGatewayConnectivity::silentPeerNeitherHoldsTheWindowNorOutlivesCancel_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("e-mail interface") << "email";
    QTest::newRow("SMS") << "sms";
    QTest::newRow("WhatsApp") << "whatsapp";
    QTest::newRow("SMTP") << "smtp";
}

// A TLS peer that accepts and stays silent: the window's thread runs its
// events while the test waits, and Cancel ends the wait long before the
// test's own time limit.
void TestGatewayConnectivity::silentPeerNeitherHoldsTheWindowNorOutlivesCancel()
{
    QFETCH(QString, channel);
    const QString silent = fill("https://127.0.0.1:{silent}/x");
    GatewayConfig cfg = configFrom({"emailKey=k-1", "smsKey=s-1", "waKey=w-1", "waProvider=infobip"},
        [this](const QString &text) { return fill(text); });
    cfg.emailApiUrl = silent;
    cfg.smsEndpoint = silent;
    cfg.whatsappEndpoint = silent;
    // The SMTP case needs a record of its own, as its peer is given by host and port instead of a
    // URL. It still goes through testEmailGateway() below, where the delivery mode selects the
    // login conversation.
    if (channel == QLatin1String("smtp")) {
        cfg = configFrom(
            {"mode=smtp", "smtpHost=127.0.0.1", "user=school", "password=pw", "smtpPort={silent}"},
            [this](const QString &text) { return fill(text); });
    }
    // Each wait is longer than the test waits before Cancel, and short enough
    // that the worker left behind ends before the next row.
    constexpr int kLimitMs = 1500;
    GatewayNetworkOptions o = options(true, kLimitMs);
    // SMTP has separate limits for connecting, for the greeting and for the whole session. All
    // three are set, so none of them can cut the wait short before the cancel at 300 ms or leave a
    // worker running past the final pause.
    o.smtpTimeouts.connectMs = kLimitMs;
    o.smtpTimeouts.greetingMs = kLimitMs;
    o.smtpTimeouts.sessionMs = kLimitMs;
    CommunicationGatewayManager manager(o);

    int ticks = 0;
    QTimer window;
    // Counts how often the event loop came round. At 20 ms a tick, the 300 ms before the cancel
    // leave room for about fifteen, and the check below asks for at least one.
    connect(&window, &QTimer::timeout, this, [&] { ++ticks; });
    window.start(20);
    QElapsedTimer waited;
    waited.start();
    // The manager is given this as a question, not a signal: it answers yes once more than 300 ms
    // have passed, well below the 1500 ms limit, so the two possible endings can be told apart by
    // their message.
    const auto cancelled = [&] { return waited.elapsed() > 300; };
    int calls = 0;
    bool ok = true;
    QString text;
    const auto callback = [&](bool result, const QString &reported) {
        ++calls;
        ok = result;
        text = reported;
    };
    if (channel == QLatin1String("sms"))
        manager.testSmsGateway(this, QString(), callback, &cfg, cancelled);
    else if (channel == QLatin1String("whatsapp"))
        manager.testWhatsAppGateway(this, QString(), callback, &cfg, cancelled);
    else
        manager.testEmailGateway(this, QString(), callback, &cfg, cancelled);
    // The call returned at once: the window's thread waits in no loop of
    // the test's.
    QCOMPARE(calls, 0);
    QVERIFY(waited.elapsed() < 300);
    QTRY_COMPARE(calls, 1);
    QVERIFY(!ok);
    QCOMPARE(text, QStringLiteral("The test was cancelled before the gateway answered."));
    // The window's events ran while the test waited (a wait on the window's
    // thread let none run), and the answer is the cancel's, not the peer's.
    QVERIFY(ticks > 0);
    // The worker ends within its own limit.
    QTest::qWait(kLimitMs + 200);
}

// A core application is enough here, since no widget is created; the event loop it brings is what
// the callbacks and the timer need.
QTEST_GUILESS_MAIN(TestGatewayConnectivity)
#include "tst_gatewayconnectivity.moc"
