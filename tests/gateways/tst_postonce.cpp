// Every caller of the gateways' HTTP helper posts each request once, against
// a stand-in server on 127.0.0.1 that counts what it received: a request
// whose body went out and got no answer of the provider's "may have been
// delivered" and is never sent again by itself; a request refused before its
// body went out is "not sent".
#include "app/pages/settings/FeatureRequestDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

GatewayConfig postOnceConfig(const QString &base)
{
    GatewayConfig c;
    c.smsProvider = QStringLiteral("mspace");
    c.smsEndpoint = base + QStringLiteral("/sms");
    c.smsApiKey = QStringLiteral("sms-key-1");
    c.smsUsername = QStringLiteral("greenfield");
    c.whatsappProvider = QStringLiteral("mspace");
    c.whatsappEndpoint = base + QStringLiteral("/wa");
    c.whatsappApiKey = QStringLiteral("wa-key-1");
    c.whatsappUsername = QStringLiteral("greenfield");
    c.emailProvider = QStringLiteral("mspace");
    c.emailDeliveryMode = QStringLiteral("json_api");
    c.emailApiUrl = base + QStringLiteral("/mail");
    c.emailApiKey = QStringLiteral("mail-key-1");
    return c;
}

// "sent", "unconfirmed" or "not sent", from a notice status.
QString outcomeOfNotice(const QString &status)
{
    if (status == QLatin1String("SENT"))
        return QStringLiteral("sent");
    if (status == QLatin1String("UNCONFIRMED"))
        return QStringLiteral("unconfirmed");
    return QStringLiteral("not sent");
}

} // namespace

class TestPostOnce : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyCallerPostsOnce_data();
    void everyCallerPostsOnce();
    void batchGoesOnAndLaterPressHoldsWhatMayHaveBeenDelivered_data();
    void batchGoesOnAndLaterPressHoldsWhatMayHaveBeenDelivered();
    void answerReadWhole_data();
    void answerReadWhole();

private:
    // Runs one caller against `base` and returns its outcome and the words it gave.
    QPair<QString, QString> run(const QString &caller, const QString &base);

    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<test::PromptScript> m_prompts;
};

void TestPostOnce::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    m_prompts = std::make_unique<test::PromptScript>();
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
}

void TestPostOnce::cleanup()
{
    ExamAnalyzerEngine::instance().setAiServiceOptions(AiServiceOptions());
    const int unexpected = m_prompts->unexpected();
    m_prompts.reset();
    m_peer.reset();
    m_env.reset();
    QCOMPARE(unexpected, 0);
}

QPair<QString, QString> TestPostOnce::run(const QString &caller, const QString &base)
{
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    if (!gateways.setConfig(postOnceConfig(base)))
        return {QStringLiteral("config refused"), QString()};
    QString error;
    if (caller == QLatin1String("sms")) {
        (void)gateways.sendSms(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("whatsapp")) {
        (void)gateways.sendWhatsApp(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("email")) {
        (void)gateways.sendEmail(
            QStringLiteral("parent@example.com"), QStringLiteral("Term 2"), QStringLiteral("Opens."), &error);
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("feature")) {
        if (!DatabaseManager::instance().setSetting(
                QStringLiteral("feature_request_url"), base + QStringLiteral("/feature")))
            return {QStringLiteral("setting refused"), QString()};
        FeatureRequestDialog dialog(nullptr, 3000);
        test::child<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("Bus tracking SMS"));
        test::child<QTextEdit>(dialog, "descriptionEdit")->setPlainText(QStringLiteral("Tell parents."));
        m_prompts->accept();
        test::click(dialog, "submitButton");
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT status FROM feature_requests"));
        const QString status = q.next() ? q.value(0).toString() : QString();
        return {status == QLatin1String("SENT")          ? QStringLiteral("sent")
                : status == QLatin1String("UNCONFIRMED") ? QStringLiteral("unconfirmed")
                : status == QLatin1String("NOT_SENT")    ? QStringLiteral("not sent")
                                                         : status,
            m_prompts->last().text};
    }
    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    AiServiceOptions options;
    options.ollamaBaseUrl = base + QStringLiteral("/ollama");
    options.replyWaitMs = 3000;
    engine.setAiServiceOptions(options);
    if (!engine.saveUniversalAiKey(
            QStringLiteral("Local model (Ollama)"), QStringLiteral("local"), QString(), true))
        return {QStringLiteral("key refused"), QString()};
    QString summary;
    (void)engine.generateExamPaper(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Integrated Science"),
        QString(), QStringLiteral("Motion"), 4, QStringLiteral("Hard"), &summary);
    // The service's answer here is no paper: what the summary says of the
    // request is what counts.
    return {summary.contains(QLatin1String("may have reached the AI service"))
            ? QStringLiteral("unconfirmed")
            : QStringLiteral("answered or not sent"),
        summary};
}

void TestPostOnce::everyCallerPostsOnce_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("words"); // a part of what the user reads; empty: not checked

    struct Mode
    {
        const char *name;
        int posts;
        const char *outcome;
    };
    const Mode modes[] = {
        {"answered", 1, "sent"},
        {"read whole, closed without an answer", 1, "unconfirmed"},
        {"only the first copy dropped", 1, "unconfirmed"},
        {"200 with an HTML 502 page", 1, "unconfirmed"},
        {"refused connection", 0, "not sent"},
        {"500", 1, "not sent"},
    };
    for (const char *caller : {"sms", "whatsapp", "email", "feature", "ai"}) {
        for (const Mode &mode : modes) {
            QString outcome = QLatin1String(mode.outcome);
            QString words;
            if (outcome == QLatin1String("unconfirmed"))
                words = QLatin1String(caller) == QLatin1String("feature") ? QStringLiteral("may have arrived")
                    : QLatin1String(caller) == QLatin1String("ai")
                    ? QStringLiteral("was not sent again")
                    : QStringLiteral("may have been delivered");
            else if (outcome == QLatin1String("not sent")
                && QLatin1String(mode.name) == QLatin1String("refused connection")
                && QLatin1String(caller) != QLatin1String("feature")
                && QLatin1String(caller) != QLatin1String("ai"))
                words = QStringLiteral("nothing was sent");
            // The AI service's answer is judged by the paper it gives; only an
            // unconfirmed request is said so.
            if (QLatin1String(caller) == QLatin1String("ai") && outcome != QLatin1String("unconfirmed"))
                outcome = QStringLiteral("answered or not sent");
            QTest::addRow("%s: %s", caller, mode.name)
                << caller << mode.name << mode.posts << outcome << words;
        }
    }
}

void TestPostOnce::everyCallerPostsOnce()
{
    QFETCH(QString, caller);
    QFETCH(QString, mode);
    QFETCH(int, posts);
    QFETCH(QString, outcome);
    QFETCH(QString, words);

    QString base;
    if (mode == QLatin1String("answered")) {
        base = m_peer->url(QStringLiteral("/ok"));
    } else if (mode.startsWith(QLatin1String("read whole"))) {
        base = m_peer->url(QStringLiteral("/drop"));
    } else if (mode.startsWith(QLatin1String("only the first"))) {
        m_peer->setResponder(HttpPeer::dropFirst());
        base = m_peer->url(QStringLiteral("/ok"));
    } else if (mode.startsWith(QLatin1String("200 with"))) {
        base = m_peer->url(QStringLiteral("/html502"));
    } else if (mode == QLatin1String("refused connection")) {
        base = HttpPeer::refusedUrl();
    } else {
        base = m_peer->url(QStringLiteral("/status/500"));
    }
    const QPair<QString, QString> result = run(caller, base);
    // Whatever drops, the server sees the request once at most: the link
    // had a moment to bring a second copy, had anything sent one.
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), posts);
    for (const HttpPeer::Request &request : m_peer->requests())
        QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(result.first, outcome);
    if (!words.isEmpty())
        QVERIFY2(result.second.contains(words), qPrintable(result.second));
}

void TestPostOnce::batchGoesOnAndLaterPressHoldsWhatMayHaveBeenDelivered_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("sms") << "sms";
    QTest::newRow("whatsapp") << "whatsapp";
    QTest::newRow("email") << "email";
}

// Three personal texts, one request each; the first is dropped after its
// body went out. The batch goes on, every message has its notice row, a
// second press sends only the two that went, and only a send that asks for
// exactly the unconfirmed one sends it again.
void TestPostOnce::batchGoesOnAndLaterPressHoldsWhatMayHaveBeenDelivered()
{
    QFETCH(QString, channel);
    m_peer->setResponder(HttpPeer::dropFirst());
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    QVERIFY(gateways.setConfig(postOnceConfig(m_peer->url(QStringLiteral("/ok")))));
    const bool email = channel == QLatin1String("email");
    QList<OutgoingMessage> messages;
    for (int i = 1; i <= 3; ++i) {
        messages.append(
            {email ? QStringLiteral("parent%1@example.com").arg(i) : QStringLiteral("070000000%1").arg(i),
                QStringLiteral("Balance of learner %1 is due.").arg(i)});
    }
    const auto send
        = [&](const QList<OutgoingMessage> &batch, UnconfirmedMessages unconfirmed, QString *error) {
              int sent = 0;
              if (channel == QLatin1String("sms"))
                  (void)gateways.sendSmsBulk(batch, &sent, error, nullptr, nullptr, unconfirmed);
              else if (channel == QLatin1String("whatsapp"))
                  (void)gateways.sendWhatsAppBulk(batch, &sent, error, nullptr, nullptr, unconfirmed);
              else
                  (void)gateways.sendEmailBulk(
                      batch, QStringLiteral("Fees"), &sent, error, {}, nullptr, nullptr, unconfirmed);
              return sent;
          };

    QString error;
    QCOMPARE(send(messages, UnconfirmedMessages::Hold, &error), 2);
    QCOMPARE(m_peer->takeRequests().size(), 3);
    QVERIFY2(
        error.startsWith(QLatin1String("2 of 3 sent; 1 may have been delivered (the link dropped before the "
                                       "server answered)")),
        qPrintable(error));
    QCOMPARE(test::noticeStatuses(), (QStringList{"UNCONFIRMED", "SENT", "SENT"}));

    error.clear();
    QCOMPARE(send(messages, UnconfirmedMessages::Hold, &error), 2);
    const QList<HttpPeer::Request> second = m_peer->takeRequests();
    QCOMPARE(second.size(), 2);
    // A form body is percent-encoded; the texts are read back decoded.
    const auto carries = [](const HttpPeer::Request &request, const char *text) {
        return QUrl::fromPercentEncoding(request.body).contains(QLatin1String(text));
    };
    for (const HttpPeer::Request &request : second)
        QVERIFY(!carries(request, "learner 1 "));
    QVERIFY2(error.contains(QLatin1String("an earlier send may have delivered it; not sent again")),
        qPrintable(error));
    QCOMPARE(
        test::noticeStatuses().mid(3), (QStringList{"NOT_SENT_MAY_HAVE_BEEN_DELIVERED", "SENT", "SENT"}));

    // Still held at a third press: holding it is no delivery.
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::Hold, &error), 0);
    QCOMPARE(m_peer->takeRequests().size(), 0);

    error.clear();
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::SendAgain, &error), 1);
    const QList<HttpPeer::Request> again = m_peer->takeRequests();
    QCOMPARE(again.size(), 1);
    QVERIFY(carries(again.first(), "learner 1 "));
    QCOMPARE(test::noticeStatuses().last(), QStringLiteral("SENT"));
    // Sent for certain now, so a later press sends it as any other.
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::Hold, &error), 1);
}

void TestPostOnce::answerReadWhole_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("length") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "11\r\n\r\n{\"ok\":true}")
                            << int(PostOutcome::Accepted) << QByteArray("{\"ok\":true}");
    QTest::newRow("chunked") << QByteArray(
        "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"ok\"\r\n"
        "6\r\n:true}\r\n0\r\n\r\n")
                             << int(PostOutcome::Accepted) << QByteArray("{\"ok\":true}");
    QTest::newRow("to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\naccepted")
                                  << int(PostOutcome::Accepted) << QByteArray("accepted");
    QTest::newRow("continue first") << QByteArray(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
        "2\r\n\r\nok") << int(PostOutcome::Accepted)
                                    << QByteArray("ok");
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\"")
                               << int(PostOutcome::MaybeSent) << QByteArray();
    QTest::newRow("html without a type")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 36\r\n\r\n<html><title>502</title></html>\r\n\r\n ")
        << int(PostOutcome::MaybeSent) << QByteArray("<html><title>502</title></html>\r\n\r\n ");
    QTest::newRow("refusal") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 3\r\n\r\nbad")
                             << int(PostOutcome::NotSent) << QByteArray("bad");
}

// Answers as servers write them, each on a connection closed after it.
void TestPostOnce::answerReadWhole()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, outcome);
    QFETCH(QByteArray, body);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int requests = 0;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        ++requests;
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            if (!socket->readAll().contains("{}"))
                return;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    });
    const GatewayHttpResult result = postAndWait(
        QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())), {}, QByteArray("{}"), 3000);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.body, body);
    QCOMPARE(requests, 1);
}

QTEST_MAIN(TestPostOnce)
#include "tst_postonce.moc"
