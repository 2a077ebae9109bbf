// E-mail dispatch: the JSON e-mail interface against an HTTP provider of the
// test's own, the SMTP route against a real SMTP server in its own process,
// and the queued notices of a school without either.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/FeeReminders.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/MailPeer.h"
#include "support/OffThread.h"
#include "support/SlowSmtpPeer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;
using orvanta::test::MailPeer;

namespace {

// The key goes into the gateway settings and is looked for again in the requests, while the user
// name and password go both to the mail server at its start and to smtpConfig(). Sharing the
// constants keeps the two sides in agreement, so a login can fail only for a reason a test sets
// up.
const QString kKey = QStringLiteral("mail-key-9043");
const QString kUser = QStringLiteral("school");
const QString kPassword = QStringLiteral("Bursar-2026");

// Base settings for the JSON route, which smtpConfig() and single tests then alter. The API
// address is left empty on purpose: the request is then expected at /mspace/email/api/send on the
// test's own HTTP peer, so the address is worked out from the provider name.
GatewayConfig jsonConfig()
{
    GatewayConfig c;
    c.emailProvider = QStringLiteral("mspace");
    c.emailDeliveryMode = QStringLiteral("json_api");
    c.emailApiUrl.clear();
    // The blanks around the key are part of the test: the request is compared with the bare kKey,
    // so the key has to be trimmed somewhere before it is sent.
    c.emailApiKey = QStringLiteral(" ") + kKey + QStringLiteral(" ");
    c.senderName = QStringLiteral("Greenfield Academy");
    c.senderEmail = QStringLiteral("office@greenfield.test");
    c.replyToEmail = QStringLiteral("bursar@greenfield.test");
    return c;
}

// Keeps the events in the order the server reported them, so the result can be compared by index
// with the messages sent. A recipient refused before its data went leaves no DATA event and is not
// counted.
QList<QJsonObject> dataEvents(const QList<QJsonObject> &events)
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("cmd")).toString() == QLatin1String("DATA"))
            found << event;
    }
    return found;
}

// The HTML body of a message the SMTP server received.
QString bodyOf(const QJsonObject &dataEvent)
{
    // The event carries the whole raw message, headers included, as base64 so that it fits in
    // JSON. This first decoding gives back the message as it went over the wire.
    const QByteArray message
        = QByteArray::fromBase64(dataEvent.value(QLatin1String("content")).toString().toLatin1());
    // The headers end at the first empty line, and the 4 skips its "\r\n\r\n". What follows is
    // taken as one base64 body, with its line wraps removed before the second decoding, so this
    // helper reads only messages of a single base64 part.
    const QByteArray encoded = message.mid(message.indexOf("\r\n\r\n") + 4).replace("\r\n", "");
    return QString::fromUtf8(QByteArray::fromBase64(encoded));
}

} // namespace

// One mail server process serves the whole run, while the database and the HTTP peer are new for
// each test function and each data row. What a test reads from the mail server is therefore its
// own only because init() empties the event list first.
class TestEmailDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jsonInterfaceSendsOneRequestPerAddress();
    void addressesAreTrimmedAndDeduplicated();
    void jsonInterfaceRejectingEveryAddress();
    void jsonFallsBackForEmptySenderFields();
    void smtpLogsEachRecipientsOwnOutcome();
    void smtpFailureMarksEveryAddressFailed();
    void sessionLimitAndGreylistingCostNoOtherMessage();
    void messageTakenBeforeTheLinkDroppedIsUnconfirmed();
    void keyOfAnotherProviderNeverTravels();
    void unconfiguredEmailIsQueuedPerAddress_data();
    void unconfiguredEmailIsQueuedPerAddress();
    void personalBodiesOverSmtpAndJson();
    void emptyInputLogsNothing_data();
    void emptyInputLogsNothing();
    void slowServerGetsADeadlinePerMessageNotPerBatch_data();
    void slowServerGetsADeadlinePerMessageNotPerBatch();

private:
    // Builds a manager whose JSON traffic goes to the current HTTP peer. It dereferences m_http,
    // so it can be called only between init() and cleanup(), and the manager must not be kept for
    // a later test.
    std::unique_ptr<CommunicationGatewayManager> manager()
    {
        return std::make_unique<CommunicationGatewayManager>(test::peerGatewayOptions(*m_http));
    }
    GatewayConfig smtpConfig() const;

    // Declared before m_mail so that it is destroyed after it: members go in reverse order, and
    // the directory must still be there while the server that was given its path is running.
    QTemporaryDir m_certificates;
    std::unique_ptr<MailPeer> m_mail;
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_http;
};

// Runs once, before the first test. If the mail server did not start, the failed check here makes
// Qt Test skip the test functions, and the server's own error text is shown instead of a row of
// puzzling send failures.
void TestEmailDispatch::initTestCase()
{
    m_mail = std::make_unique<MailPeer>(m_certificates.path(), kUser, kPassword);
    QVERIFY2(m_mail->isRunning(), qPrintable(m_mail->errorText()));
}

void TestEmailDispatch::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_http = std::make_unique<HttpPeer>();
    QVERIFY(m_http->isListening());
    // The mail server outlives each test, so events left by the one before are taken and dropped
    // here. Without this, the counts of delivered messages would include mail of another test.
    m_mail->takeEvents(0);
}

// Takes things down in the reverse order of init(): the HTTP peer first, then the environment with
// its database.
void TestEmailDispatch::cleanup()
{
    m_http.reset();
    m_env.reset();
}

// Changes the delivery mode but keeps the API key of jsonConfig(). The SMTP tests thus also show
// that a key being present does not pull mail over to the HTTP route.
GatewayConfig TestEmailDispatch::smtpConfig() const
{
    GatewayConfig c = jsonConfig();
    c.emailDeliveryMode = QStringLiteral("smtp");
    c.smtpHost = QStringLiteral("127.0.0.1");
    c.smtpPort = m_mail->ports().plainSmtp;
    c.smtpSsl = false;
    c.smtpUsername = kUser;
    c.smtpPassword = kPassword;
    return c;
}

// Follows one batch through all it leaves behind: the requests, the notice rows and the audit
// trail. The count starts at -1, a value no send can give, so the later comparison with 2 proves
// that it was written.
void TestEmailDispatch::jsonInterfaceSendsOneRequestPerAddress()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(jsonConfig()));
    int sent = -1;
    QString error;
    const QString body = QStringLiteral("<p>Term 2 fees: KES 12,500 + transport</p>");
    // The lambda writes the count and the error through references to this function's locals, and
    // both are read as soon as sendOffThread returns. The send must therefore be over by then.
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk(
            {"amina.parent@home.test", "baraka.parent@home.test"}, "Fee statement", body, &sent, &error);
    }));
    QCOMPARE(sent, 2);
    QVERIFY(error.isEmpty());

    const QList<HttpPeer::Request> requests = m_http->takeRequests();
    QCOMPARE(requests.size(), 2);
    const HttpPeer::Request &r = requests.first();
    QCOMPARE(r.path(), QStringLiteral("/mspace/email/api/send"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    // The key travels in the body only.
    for (const auto &header : r.headers)
        QVERIFY(!header.second.contains(kKey.toUtf8()));
    // The whole object is compared, not single fields, so a field added to the request, renamed or
    // left out fails here too.
    QCOMPARE(r.json(),
        (QJsonObject{{"apiKey", kKey}, {"to", "amina.parent@home.test"}, {"subject", "Fee statement"},
            {"body", body}, {"fromName", "Greenfield Academy"}, {"fromEmail", "office@greenfield.test"},
            {"replyTo", "bursar@greenfield.test"}, {"campaignName", "Orvanta_Notice"}}));

    const QList<test::NoticeRow> rows = test::noticeRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.first().type, QStringLiteral("EMAIL_NOTIFICATION"));
    QCOMPARE(rows.first().channel, QStringLiteral("EMAIL"));
    QCOMPARE(rows.first().title, QStringLiteral("Fee statement"));
    QCOMPARE(rows.first().text, body);
    // A fixed time can be expected only because the test environment's clock does not follow the
    // real one. A notice stamped from the system clock would fail here.
    QCOMPARE(rows.first().sentAt, QStringLiteral("2026-03-14T09:05:00"));
    QCOMPARE(test::auditTrail("COMM_EMAIL"),
        (QStringList{"COMM_EMAIL_SENT: Email sent to amina.parent@home.test (Subject: Fee statement)",
            "COMM_EMAIL_SENT: Email sent to baraka.parent@home.test (Subject: Fee statement)"}));
}

// Five entries become two messages. The padded address equals the second once trimmed, and the
// entry without an @ and the empty one are dropped without a notice row. The upper-case form stays
// as a message of its own, because the comparison of addresses is case-sensitive. An empty body is
// no obstacle as long as there is a subject.
void TestEmailDispatch::addressesAreTrimmedAndDeduplicated()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(jsonConfig()));
    int sent = 0;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk(
            {" amina@home.test ", "amina@home.test", "AMINA@home.test", "not an address", ""}, "Notice", "",
            &sent);
    }));
    QCOMPARE(sent, 2);
    QCOMPARE(test::noticeOutcomes(), (QStringList{"amina@home.test=SENT", "AMINA@home.test=SENT"}));
}

// Each refused address gets its own FAILED notice, and the error joins the count, the reason and
// the provider's advice. Unlike a failed SMTP batch, a refusal on this route leaves no line in the
// audit trail.
void TestEmailDispatch::jsonInterfaceRejectingEveryAddress()
{
    auto gateways = manager();
    GatewayConfig c = jsonConfig();
    c.emailApiUrl = m_http->url("/status/401");
    QVERIFY(gateways->setConfig(c));
    int sent = -1;
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk({"a@home.test", "b@home.test", "c@home.test"}, "Notice", "Hi", &sent, &error);
    }));
    QCOMPARE(sent, 0);
    QCOMPARE(error,
        QStringLiteral("0 of 3 sent; 3 not sent (refused by the server): Email API rejected delivery. Verify "
                       "your API Key and endpoint."));
    QCOMPARE(test::noticeStatuses(), (QStringList{"FAILED", "FAILED", "FAILED"}));
    QVERIFY(test::auditTrail("COMM_EMAIL").isEmpty());

    // The provider's own words are told with the refusal.
    m_http->setResponder([](const HttpPeer::Request &) {
        // The reason sits in error.message of a JSON body. The sentence has no full stop here but
        // has one in the expected text, so the gateway ends the sentence itself.
        HttpPeer::Reply reply;
        reply.status = 403;
        reply.body = "{\"error\":{\"message\":\"Sender domain greenfield.test is not verified\"}}";
        return reply;
    });
    c.emailApiUrl = m_http->url("/send");
    QVERIFY(gateways->setConfig(c));
    error.clear();
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk({"a@home.test"}, "Notice", "Hi", &sent, &error);
    }));
    QVERIFY2(error.contains(
                 QLatin1String("Email API rejected delivery (HTTP 403): Sender domain greenfield.test is "
                               "not verified.")),
        qPrintable(error));
    // Drops the custom 403 reply, so that the /status/401 address decides the answer again for the
    // last part.
    m_http->setResponder({});
    c.emailApiUrl = m_http->url("/status/401");
    QVERIFY(gateways->setConfig(c));

    // On the JSON route a failed single send leaves text that is already in the caller's string
    // alone. The SMTP route differs: smtpFailureMarksEveryAddressFailed() passes a filled string
    // and finds it replaced.
    QString earlier = QStringLiteral("earlier failure");
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmail("d@home.test", "Notice", "Hi", &earlier);
    }));
    QCOMPARE(earlier, QStringLiteral("earlier failure"));
}

// An empty sender name and address are replaced by built-in values, but an empty reply-to is not:
// the second request shows it blank. As toString() gives an empty string for a missing field too,
// the last check accepts either an empty replyTo or none.
void TestEmailDispatch::jsonFallsBackForEmptySenderFields()
{
    auto gateways = manager();
    GatewayConfig c = jsonConfig();
    c.senderName.clear();
    c.senderEmail.clear();
    QVERIFY(gateways->setConfig(c));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmail("a@home.test", "Notice", "Hi"); }));
    c.replyToEmail.clear();
    QVERIFY(gateways->setConfig(c));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmail("a@home.test", "Notice", "Hi"); }));
    const QList<HttpPeer::Request> requests = m_http->takeRequests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).json().value("fromName").toString(), QStringLiteral("School Administration"));
    QCOMPARE(requests.at(0).json().value("fromEmail").toString(), QStringLiteral("no-reply@orvanta.local"));
    QCOMPARE(requests.at(0).json().value("replyTo").toString(), QStringLiteral("bursar@greenfield.test"));
    QCOMPARE(requests.at(1).json().value("replyTo").toString(), QString());
}

// A relay that ends each session after ten messages ("421 4.7.0 Too many
// messages in this session") gets new sessions for the rest; a greylisted
// address is put off, not refused, and costs only itself.
void TestEmailDispatch::sessionLimitAndGreylistingCostNoOtherMessage()
{
    auto gateways = manager();
    // The limited port is the one that ends sessions early. With 23 messages accepted at ten to a
    // session, at least three sessions are needed, so the batch passes only if the client
    // reconnects by itself.
    GatewayConfig c = smtpConfig();
    c.smtpPort = m_mail->ports().limitedSmtp;
    QVERIFY(gateways->setConfig(c));
    QStringList recipients;
    QStringList expected;
    for (int i = 1; i <= 24; ++i) {
        const QString address
            = (i == 5 ? QStringLiteral("greylist.parent%1@home.test") : QStringLiteral("parent%1@home.test"))
                  .arg(i);
        recipients << address;
        expected << address + (i == 5 ? QStringLiteral("=FAILED") : QStringLiteral("=SENT"));
    }
    int sent = -1;
    QString error;
    // A batch counts as a success once at least one message went out, so this is true although one
    // address was put off. The shortfall is told only through the count and the error text.
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk(recipients, "Fee reminder", "<p>Due</p>", &sent, &error);
    }));
    QCOMPARE(sent, 23);
    QCOMPARE(error, QStringLiteral("23 of 24 sent; 1 not sent (deferred by the server (try again later))"));
    QCOMPARE(test::noticeOutcomes(), expected);
    // Each went out once: a second try never mails a guardian twice.
    QCOMPARE(dataEvents(m_mail->takeEvents()).size(), 23);
}

// The server took the message and ended the link before its answer: the
// message is not sent again, and neither its notice nor its guardian's
// reminder calls it sent or failed.
void TestEmailDispatch::messageTakenBeforeTheLinkDroppedIsUnconfirmed()
{
    // The part before the first dot steers the mail server: one address is served normally, one
    // has its message taken and the link closed, and one is refused. Their order is the order of
    // the statuses expected below.
    const QStringList addresses{
        "amina@home.test", "taken-then-close.baraka@home.test", "refuse.chege@home.test"};
    for (int i = 0; i < addresses.size(); ++i) {
        const int id = test::insertLearner(QStringLiteral("ADM-%1").arg(i + 1));
        // With the phone emptied, e-mail is the only way left to reach these guardians, so the
        // outcome below counts e-mail alone.
        test::execOrFail(
            QStringLiteral("UPDATE students SET guardian_phone = '', guardian_email = ? WHERE id = ?"),
            {addresses.at(i), id});
        // Each learner is given an unpaid invoice of 1000 dated before the due date of 14 March
        // 2026, so that there is a debt to remind of. The receipt number and the learner differ in
        // each round.
        test::execOrFail(
            QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                           "payment_method, reference_code, amount, term, academic_year, tx_date, "
                           "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1000, "
                           "'Term 1', '2026', '2026-01-10', 'Bursar')"),
            {QStringLiteral("INV-%1").arg(i + 1), id});
    }
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smtpConfig()));
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.schoolName = QStringLiteral("Greenfield Academy");
    // The reminders are prepared in the capture, which is evaluated here on the test's own thread
    // before sendOffThread is entered. Only FeeReminders::send() runs inside the call, so the
    // learner query stays with this thread's database access.
    const FeeReminderOutcome outcome = test::sendOffThread(*gateways,
        [reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) { return FeeReminders::send(g, reminders); });
    QCOMPARE(outcome.emailSent, 1);
    QCOMPARE(outcome.emailStatus,
        QStringLiteral("1 of 3 sent; 1 may have been delivered (sent; the provider's answer never came); "
                       "1 not sent (refused by the server)"));
    // Each guardian has two rows, the e-mail notice and the fee reminder, and both must tell the
    // same outcome. Three guardians give six rows, with the three e-mail notices first.
    QStringList statuses;
    for (const test::NoticeRow &row : test::noticeRows())
        statuses << row.type + QLatin1Char(':') + row.status;
    QCOMPARE(statuses,
        (QStringList{"EMAIL_NOTIFICATION:SENT", "EMAIL_NOTIFICATION:UNCONFIRMED", "EMAIL_NOTIFICATION:FAILED",
            "FEE_REMINDER:SENT", "FEE_REMINDER:UNCONFIRMED", "FEE_REMINDER:FAILED"}));
    // The one the server took arrived once.
    QCOMPARE(dataEvents(m_mail->takeEvents()).size(), 2);
}

void TestEmailDispatch::smtpLogsEachRecipientsOwnOutcome()
{
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smtpConfig()));
    int sent = -1;
    QString error;
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk({"amina@home.test", "refuse.baraka@home.test", "chege@home.test"},
            "Report cards", "<p>Ready</p>", &sent, &error);
    }));
    QCOMPARE(sent, 2);
    // A part is never reported as the whole.
    QCOMPARE(error, QStringLiteral("2 of 3 sent; 1 not sent (refused by the server)"));
    // The refused address is not logged as sent because the others were.
    QCOMPARE(test::noticeOutcomes(),
        (QStringList{"amina@home.test=SENT", "refuse.baraka@home.test=FAILED", "chege@home.test=SENT"}));
    // The SMTP route writes one audit line for the whole batch, with the number really sent, where
    // the JSON route writes one line for each address.
    QCOMPARE(test::auditTrail("COMM_EMAIL"),
        QStringList{QStringLiteral("COMM_EMAIL_SMTP: Sent 2 email(s) via 127.0.0.1:%1")
                        .arg(m_mail->ports().plainSmtp)});
    QCOMPARE(dataEvents(m_mail->takeEvents()).size(), 2);
    QVERIFY(m_http->requests().isEmpty());
}

void TestEmailDispatch::smtpFailureMarksEveryAddressFailed()
{
    // Listening first lets the system pick a free port, and closing the server leaves that port
    // with nobody behind it. The connection is then refused at once, with no wait for a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    auto gateways = manager();
    GatewayConfig c = smtpConfig();
    c.smtpPort = port;
    QVERIFY(gateways->setConfig(c));
    int sent = -1;
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk({"a@home.test", "b@home.test"}, "Notice", "Hi", &sent, &error);
    }));
    QCOMPARE(sent, 0);
    // The same sentence is expected in three places: after the summary of the batch, in the audit
    // line, and alone for a single message.
    const QString failure
        = QStringLiteral("Failed to connect to 127.0.0.1:%1 (Connection refused).").arg(port);
    QCOMPARE(error, QStringLiteral("0 of 2 sent; 2 not sent (no connection or login): ") + failure);
    QCOMPARE(test::noticeStatuses(), (QStringList{"FAILED", "FAILED"}));
    QCOMPARE(test::auditTrail("COMM_EMAIL"),
        QStringList{"COMM_EMAIL_FAILED: SMTP delivery failed via 127.0.0.1: " + failure});
    // One message's failure speaks for itself.
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmail("a@home.test", "Notice", "Hi", &error); }));
    QCOMPARE(error, failure);
}

// The JSON mode is chosen and a key is set, but the provider is another one and no API address is
// given. The send then takes the SMTP route, where the blank host stops it. The notice is FAILED
// and not NOT_SENT_NO_GATEWAY, because a key that is present still counts as a configured gateway.
void TestEmailDispatch::keyOfAnotherProviderNeverTravels()
{
    auto gateways = manager();
    GatewayConfig c = jsonConfig();
    c.emailProvider = QStringLiteral("sendgrid");
    c.smtpHost = QStringLiteral("  ");
    c.smtpUsername.clear();
    QVERIFY(gateways->setConfig(c));
    QString error;
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmail("a@home.test", "Notice", "Hi", &error); }));
    QCOMPARE(error, QStringLiteral("SMTP host is empty."));
    QVERIFY(m_http->requests().isEmpty());
    QCOMPARE(test::noticeStatuses(), QStringList{"FAILED"});
}

// The second row shows that a password without a host does not count as a mail setup: both rows
// must end in the same result.
void TestEmailDispatch::unconfiguredEmailIsQueuedPerAddress_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("nothing configured") << "";
    QTest::newRow("an SMTP password alone") << "secret";
}

void TestEmailDispatch::unconfiguredEmailIsQueuedPerAddress()
{
    QFETCH(QString, password);
    auto gateways = manager();
    GatewayConfig c = jsonConfig();
    // A key made only of blanks must count as no key. Were it taken as set, the messages would be
    // tried and marked FAILED instead of being recorded as having no gateway.
    c.emailApiKey = QStringLiteral("  ");
    c.smtpHost.clear();
    c.smtpPassword = password;
    QVERIFY(gateways->setConfig(c));
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk({"a@home.test", "b@home.test"}, "Notice", "Hi", nullptr, &error);
    }));
    QCOMPARE(error,
        QStringLiteral("Email credentials are not configured. Configure Email API Key or SMTP settings "
                       "under Settings & System \u203A SMS, Email & WhatsApp."));
    QCOMPARE(test::noticeOutcomes(),
        (QStringList{"a@home.test=NOT_SENT_NO_GATEWAY", "b@home.test=NOT_SENT_NO_GATEWAY"}));
    QCOMPARE(test::auditTrail("COMM_EMAIL"),
        (QStringList{"COMM_EMAIL_NOT_SENT: Email to a@home.test not sent: no email gateway is set up",
            "COMM_EMAIL_NOT_SENT: Email to b@home.test not sent: no email gateway is set up"}));
}

// Two letters go to the same address with different texts, as for a guardian of two learners. Both
// must arrive: this form of sendEmailBulk() does not merge equal addresses as the one taking a
// plain address list does.
void TestEmailDispatch::personalBodiesOverSmtpAndJson()
{
    const QList<OutgoingMessage> letters{{"amina@home.test", "<p>Amina owes KES 1,200.</p>"},
        {"amina@home.test", "<p>Baraka owes KES 800.</p>"}, {"chege@home.test", "<p>Chege owes KES 0.</p>"}};
    auto gateways = manager();
    QVERIFY(gateways->setConfig(smtpConfig()));
    int sent = 0;
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmailBulk(letters, "Fee reminder", &sent); }));
    QCOMPARE(sent, 3);
    const QList<QJsonObject> delivered = dataEvents(m_mail->takeEvents());
    QCOMPARE(delivered.size(), 3);
    // Compares by position, so it checks that the letters went out in the order given as well as
    // that each address got its own text.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(delivered.at(i).value("rcpt_tos").toArray().first().toString(), letters.at(i).recipient);
        QCOMPARE(bodyOf(delivered.at(i)), letters.at(i).text);
    }

    QVERIFY(gateways->setConfig(jsonConfig()));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendEmailBulk(letters, "Fee reminder", &sent); }));
    const QList<HttpPeer::Request> requests = m_http->takeRequests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1).json().value("body").toString(), letters.at(1).text);

    const QList<test::NoticeRow> rows = test::noticeRows();
    // Three rows come from the SMTP batch and three from the JSON one. Index 4 is therefore 3 + 1,
    // the second letter of the second batch.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(4).text, letters.at(1).text);
}

// Two stages of checking are told apart by their texts: an empty list or a blank subject is turned
// down first, and a list whose entries all prove unusable gets a message of its own.
void TestEmailDispatch::emptyInputLogsNothing_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("error");
    QTest::newRow("no addresses") << QStringList() << "Notice"
                                  << "Recipient list or subject is empty.";
    QTest::newRow("blank subject") << QStringList{"a@home.test"} << "  "
                                   << "Recipient list or subject is empty.";
    QTest::newRow("no usable address") << QStringList{"", "nobody"} << "Notice"
                                       << "No valid email addresses provided.";
}

void TestEmailDispatch::emptyInputLogsNothing()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, subject);
    QFETCH(QString, error);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(jsonConfig()));
    // Starts at -1 so that the 0 below proves the count is written even when the call gives up
    // before sending anything.
    int sent = -1;
    QString text;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk(addresses, subject, "Hi", &sent, &text);
    }));
    QCOMPARE(sent, 0);
    QCOMPARE(text, error);
    QVERIFY(test::noticeRows().isEmpty());
    QVERIFY(m_http->requests().isEmpty());
}

// The session counts follow from the timeouts. In the second row stall.b uses up its time in
// session 1, and c and d share session 2. In the third, stall.b ends session 1 and stall.c ends
// session 2, so d and e are given up without a third session.
void TestEmailDispatch::slowServerGetsADeadlinePerMessageNotPerBatch_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<int>("messageDelayMs"); // the server's pause before it takes each message
    QTest::addColumn<QString>("statuses");   // S sent, F failed, one per recipient
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("error");

    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("parent%1@home.test").arg(i);
    // Eight messages of 150 ms each take longer than the 1 s any one of
    // them may take: all go out, through one session.
    QTest::newRow("a slow server takes the whole batch") << eight << 150 << "SSSSSSSS" << 1 << QString();
    // A message the server does not take in time costs only itself; the
    // next goes through a new session.
    QTest::newRow("a message out of time costs only itself")
        << QStringList{"a@home.test", "stall.b@home.test", "c@home.test", "d@home.test"} << 0 << "SFSS" << 2
        << "3 of 4 sent; 1 not sent (time limit)";
    // A server that lets two in a row run out is not waited on for the rest.
    QTest::newRow("two in a row out of time: the rest are not tried")
        << QStringList{"a@home.test", "stall.b@home.test", "stall.c@home.test", "d@home.test", "e@home.test"}
        << 0 << "SFFFF" << 2 << "1 of 5 sent; 4 not sent (2 time limit, 2 not tried)";
}

// Builds its own manager instead of calling manager(), because the deadlines have to be in the
// options before the manager is made.
void TestEmailDispatch::slowServerGetsADeadlinePerMessageNotPerBatch()
{
    QFETCH(QStringList, recipients);
    QFETCH(int, messageDelayMs);
    QFETCH(QString, statuses);
    QFETCH(int, sessions);
    QFETCH(QString, error);

    test::SlowSmtpPeer peer({0, messageDelayMs, false});
    GatewayNetworkOptions options = test::peerGatewayOptions(*m_http);
    // Short deadlines keep the test quick; the replies' own wait is long, so
    // that only a message's deadline can end it.
    options.smtpTimeouts.messageMs = 1000;
    options.smtpTimeouts.sessionMs = 1000;
    options.smtpTimeouts.replyMs = 10000;
    options.smtpImplicitTlsPort = 1;
    CommunicationGatewayManager gateways(options);
    GatewayConfig c = smtpConfig();
    c.smtpPort = peer.port();
    QVERIFY(gateways.setConfig(c));

    int sent = -1;
    QString text;
    const bool ok = test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmailBulk(recipients, "Notice", "<p>Hi</p>", &sent, &text);
    });
    // One letter per recipient drives all the checks. "SFSS" means success, a count of 3, and a
    // notice list with FAILED in second place only. A row's string must be as long as its
    // recipient list, since the loop below reads it by the same index.
    QCOMPARE(ok, statuses.contains(QLatin1Char('S')));
    QCOMPARE(sent, int(statuses.count(QLatin1Char('S'))));
    QCOMPARE(text, error);
    QStringList expected;
    for (int i = 0; i < recipients.size(); ++i) {
        expected << recipients.at(i) + QLatin1Char('=')
                + (statuses.at(i) == QLatin1Char('S') ? QLatin1String("SENT") : QLatin1String("FAILED"));
    }
    QCOMPARE(test::noticeOutcomes(), expected);
    QCOMPARE(peer.sessions(), sessions);
}

// Starts a Qt application without a GUI, so the tests run on a machine with no display.
QTEST_GUILESS_MAIN(TestEmailDispatch)
#include "tst_emaildispatch.moc"
