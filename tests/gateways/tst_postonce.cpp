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
#include "core/gateways/GatewaySend.h"
#include "core/gateways/HttpAnswerReader.h"
#include "core/platform/Clock.h"
#include "support/ExamPapers.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimeZone>
#include <QtTest>

#include <zlib.h>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

// Gives each channel its own path under one base, so a single server, or a single refused address,
// serves SMS, WhatsApp and e-mail alike. E-mail is set to the JSON interface, because an SMTP
// delivery would not pass through the HTTP helper being tested. The keys are present so that no
// send stops early for want of one.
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
    // Takes in every other status as well as an empty one. run() reads the first notice with
    // value(0), which gives an empty string when no notice was written, and that too counts as not
    // sent.
    return QStringLiteral("not sent");
}

// A gateway of the test's own on 127.0.0.1 that writes exact bytes: it reads
// one request whole (head and Content-Length body), keeps what it received,
// writes `answer` and then closes the link or leaves it open.
class RawPeer : public QObject
{
public:
    // Starts listening at once on a free port; url() gives the address. The object lives in the
    // test's thread, so its slots run only while that thread's event loop does. The request itself
    // must therefore wait in another thread.
    RawPeer(const QByteArray &answer, bool keepOpen)
        : m_answer(answer)
        , m_keepOpen(keepOpen)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied. Each
            // connection is counted even if it sends nothing, which shows a second attempt that
            // carried no request.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }
    QString url(const QString &path = QStringLiteral("/send")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    int connections = 0;
    // Every byte each connection sent, in order.
    QByteArray received;
    // Counts requests whose body arrived completely. Together with the connection count it tells
    // "asked once" from "connected twice" or "sent half".
    int requestsWhole = 0;

private:
    // Called for each piece that arrives. The bytes are collected per socket until head and body
    // are complete; before that the function returns and waits for more, so the answer does not go
    // out while the client is still writing.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        const QByteArray bytes = socket->readAll();
        buffer += bytes;
        received += bytes;
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Header names are not case-sensitive, so the head is compared in lower case. The
        // unchanged bytes stay in the buffer and in the record of what was received.
        const QByteArray head = buffer.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // 15 is the length of "content-length:". From "content-length: 46" the text after the
        // colon, trimmed, gives 46. Without that header the body is taken to be empty.
        const qsizetype length
            = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
        // The 4 is the blank line "\r\n\r\n" between head and body. A head end at 100 with a body
        // of 46 is complete at 150 bytes, not before.
        if (buffer.size() < headEnd + 4 + length)
            return;
        // Emptying the buffer lets a second request on the same link be recognised as a new one
        // and counted.
        buffer.clear();
        ++requestsWhole;
        socket->write(m_answer);
        // Leaving the link open is what makes the reader decide from the bytes alone when an
        // answer ends; closing it gives the reader that sign for nothing.
        if (!m_keepOpen)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_answer;
    bool m_keepOpen = false;
    // Unfinished requests by connection, so that bytes of two links cannot run together.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Expects a head whose last line is already ended and which has no blank line yet, since the
// length line and the blank line are added here. For the body "OK: 1701" it adds "Content-Length:
// 8".
QByteArray answerWithLength(const QByteArray &head, const QByteArray &body)
{
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A body in chunks of `size` bytes, each line ended as `eol` says.
QByteArray inChunks(const QByteArray &body, int size, const QByteArray &eol = "\r\n")
{
    // Sizes are written in hexadecimal, and the last piece may be shorter. Eleven bytes in chunks
    // of 7 become a chunk "7", a chunk "4" and the closing "0". The size must be above zero, or
    // the loop would not advance.
    QByteArray wire;
    for (qsizetype at = 0; at < body.size(); at += size) {
        const QByteArray piece = body.mid(at, size);
        wire += QByteArray::number(piece.size(), 16) + eol + piece + eol;
    }
    return wire + "0" + eol + eol;
}

} // namespace

// The tests meet the HTTP helper at three depths. Some feed bytes straight to HttpAnswerReader,
// some call postAndWait() and look at its result, and some go through the callers: the gateway
// manager, the feedback dialog and the exam engine. What counts in each is how many requests the
// peer received and what the caller then said or stored. Sends run off the window's thread,
// because the helper refuses to wait there, while the peers answer from the test's own event loop.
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
    void answersAsGatewaysWriteThem_data();
    void answersAsGatewaysWriteThem();
    void answerReadInAnyPieces_data();
    void answerReadInAnyPieces();
    void framingPastTheWireBoundIsTooLong();
    void batchesReadTheProvidersAnswer_data();
    void batchesReadTheProvidersAnswer();
    void keyEndpointRule_data();
    void keyEndpointRule();
    void plainHttpEndpointRefusedAtSaveAndSend();
    void proxyOfTheUrlsOwnScheme_data();
    void proxyOfTheUrlsOwnScheme();
    void httpsProxyAloneCarriesAnHttpsGateway();
    void providerIsNeverWaitedForOnTheWindowsThread_data();
    void providerIsNeverWaitedForOnTheWindowsThread();
    void waitOffTheWindowsThreadRunsNothingElseOfItsThread();
    void threadAskedToEndStopsWaiting();

private:
    // Runs one caller against `base` and returns its outcome and the words it gave.
    QPair<QString, QString> run(const QString &caller, const QString &base);

    // The three are held by pointer so that cleanup() can end them in a chosen order before the
    // next row builds new ones.
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<test::PromptScript> m_prompts;
};

// Each row begins with a new database, a new peer and no scripted prompts, so the counts of
// requests and notices start at zero. The sign-in comes last, after the database it follows has
// been made.
void TestPostOnce::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    m_prompts = std::make_unique<test::PromptScript>();
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
}

// Qt Test calls this after each row, also after one that failed. The engine is a single shared
// object, so the options run() gave it are put back here; otherwise a later row would still talk
// to a peer that is gone.
void TestPostOnce::cleanup()
{
    ExamAnalyzerEngine::instance().setAiServiceOptions(AiServiceOptions());
    // The count is read before the script is destroyed and checked only at the end. A failed
    // comparison returns at once and would otherwise leave the peer and the environment behind.
    const int unexpected = m_prompts->unexpected();
    m_prompts.reset();
    m_peer.reset();
    m_env.reset();
    QCOMPARE(unexpected, 0);
}

QPair<QString, QString> TestPostOnce::run(const QString &caller, const QString &base)
{
    // The wait of 3000 ms is the limit for one answer. The peers that drop the link end the wait
    // earlier, so the limit is there for a caller that would otherwise hang.
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    // Setup failures come back as outcomes of their own, which no row expects. The failed
    // comparison then names the step that went wrong instead of a wrong delivery.
    if (!gateways.setConfig(postOnceConfig(base)))
        return {QStringLiteral("config refused"), QString()};
    QString error;
    // The call's own return value is dropped. What the caller recorded matters more here, so the
    // outcome is read from the first notice row, and the error text supplies the words the user
    // would see.
    if (caller == QLatin1String("sms")) {
        (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
            return g.sendSms(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
        });
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("whatsapp")) {
        (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
            return g.sendWhatsApp(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
        });
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("email")) {
        (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
            return g.sendEmail(QStringLiteral("parent@example.com"), QStringLiteral("Term 2"),
                QStringLiteral("Opens."), &error);
        });
        return {outcomeOfNotice(test::noticeStatuses().value(0)), error};
    }
    if (caller == QLatin1String("feature")) {
        // The dialog takes its address from this setting, so it has to be stored before the dialog
        // is built.
        if (!DatabaseManager::instance().setSetting(
                QStringLiteral("feature_request_url"), base + QStringLiteral("/feature")))
            return {QStringLiteral("setting refused"), QString()};
        FeatureRequestDialog dialog(nullptr, 3000);
        test::child<QLineEdit>(dialog, "titleEdit")->setText(QStringLiteral("Bus tracking SMS"));
        test::child<QTextEdit>(dialog, "descriptionEdit")->setPlainText(QStringLiteral("Tell parents."));
        // The consent is scripted before the click, because the prompt comes up while the click is
        // being handled.
        m_prompts->accept();
        test::click(dialog, "submitButton");
        // The dialog's post goes on after the click returns. Waiting for the number of running
        // sends to reach zero keeps the event loop turning and makes sure the stored status below
        // is the final one.
        if (!QTest::qWaitFor([] { return GatewaySend::running() == 0; }, 15000))
            return {QStringLiteral("post never ended"), QString()};
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT status FROM feature_requests"));
        const QString status = q.next() ? q.value(0).toString() : QString();
        // A status outside the three known ones is returned as it stands, so an unexpected value
        // appears in the failure text rather than passing for one of the outcomes.
        return {status == QLatin1String("SENT")          ? QStringLiteral("sent")
                : status == QLatin1String("UNCONFIRMED") ? QStringLiteral("unconfirmed")
                : status == QLatin1String("NOT_SENT")    ? QStringLiteral("not sent")
                                                         : status,
            m_prompts->last().text};
    }
    // Reached by whatever name was not handled above, which in the table is "ai". The request is
    // made by asking for a whole exam paper, and the outcome is drawn from the summary, since this
    // caller writes no notice.
    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    AiServiceOptions options;
    // The service's base address is turned to the test's peer and the key saved is for the local
    // model, so the request uses this address and stays on this computer.
    options.ollamaBaseUrl = base + QStringLiteral("/ollama");
    options.replyWaitMs = 3000;
    engine.setAiServiceOptions(options);
    if (!engine.saveUniversalAiKey(
            QStringLiteral("Local model (Ollama)"), QStringLiteral("local"), QString(), true))
        return {QStringLiteral("key refused"), QString()};
    QString summary;
    (void)test::generatedExamPaper(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Integrated Science"),
        QString(), QStringLiteral("Motion"), 4, QStringLiteral("Hard"), &summary);
    // The service's answer here is no paper: what the summary says of the
    // request is what counts.
    return {summary.contains(QLatin1String("may have reached the AI service"))
            ? QStringLiteral("unconfirmed")
            : QStringLiteral("answered or not sent"),
        summary};
}

// Crosses five callers with seven server behaviours into 35 rows. A row starts from the
// behaviour's general outcome, which is then adjusted for callers that judge answers in another
// way. The number of posts is not adjusted for anyone: that is the rule being tested.
void TestPostOnce::everyCallerPostsOnce_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("words"); // a part of what the user reads; empty: not checked

    // One server behaviour with the number of requests it must see and the outcome a gateway
    // caller reports for it.
    struct Mode
    {
        const char *name;
        int posts;
        const char *outcome;
    };
    // A refused connection is the one case with no post, since the server gets nothing. A dropped
    // answer counts as one post and an uncertain result: the body had gone out, so neither "sent"
    // nor "not sent" would be true.
    const Mode modes[] = {
        {"answered", 1, "sent"},
        {"read whole, closed without an answer", 1, "unconfirmed"},
        {"only the first copy dropped", 1, "unconfirmed"},
        {"200 with an HTML 502 page", 1, "unconfirmed"},
        {"200 with JSON labelled text/html", 1, "sent"},
        {"refused connection", 0, "not sent"},
        {"500", 1, "not sent"},
    };
    for (const char *caller : {"sms", "whatsapp", "email", "feature", "ai"}) {
        for (const Mode &mode : modes) {
            QString outcome = QLatin1String(mode.outcome);
            // Stays empty where the wording is not checked. Uncertain outcomes are worded by each
            // caller in its own way, while "nothing was sent" is asked only of the three message
            // channels, and only for a refused connection.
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
            // The feedback server's declared form is its status: a 2xx is success whatever its
            // body holds.
            if (QLatin1String(caller) == QLatin1String("feature")
                && QLatin1String(mode.name) == QLatin1String("200 with an HTML 502 page")) {
                outcome = QStringLiteral("sent");
                words.clear();
            }
            // An AI service's answer in a form not its own ("status":
            // "success" where Ollama writes "response") confirms nothing.
            if (QLatin1String(caller) == QLatin1String("ai")
                && QLatin1String(mode.name) == QLatin1String("200 with JSON labelled text/html")) {
                outcome = QStringLiteral("unconfirmed");
                words = QStringLiteral("was not sent again");
            }
            // The AI service's answer is judged by the paper it gives; only an
            // unconfirmed request is said so.
            if (QLatin1String(caller) == QLatin1String("ai") && outcome != QLatin1String("unconfirmed"))
                outcome = QStringLiteral("answered or not sent");
            // For "ai" with "500", the outcome starts as "not sent", gets no words because the
            // connection was not refused, and ends as "answered or not sent". For "sms" with the
            // same behaviour it stays "not sent".
            QTest::addRow("%s: %s", caller, mode.name)
                << caller << mode.name << mode.posts << outcome << words;
        }
    }
}

// Turns the behaviour's name into a base address, and where needed a responder, then lets run()
// drive the caller and compares requests, outcome and words.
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
        // The address would answer well on a second try, so a helper that silently repeated the
        // request would end in "sent". The row can pass only if the first drop was left alone.
        m_peer->setResponder(HttpPeer::dropFirst());
        base = m_peer->url(QStringLiteral("/ok"));
    } else if (mode.startsWith(QLatin1String("200 with JSON"))) {
        // As PHP labels every answer; the AI service's answer is still no paper.
        m_peer->setResponder([](const HttpPeer::Request &) {
            HttpPeer::Reply reply;
            reply.contentType = "text/html; charset=UTF-8";
            reply.body = "{\"status\":\"success\"}";
            return reply;
        });
        base = m_peer->url(QStringLiteral("/ok"));
    } else if (mode.startsWith(QLatin1String("200 with"))) {
        // The test for the JSON case has to stand before this one, because both names begin with
        // "200 with" and the shorter prefix would take both.
        base = m_peer->url(QStringLiteral("/html502"));
    } else if (mode == QLatin1String("refused connection")) {
        // Nothing listens at this address, so the failure comes before a body can leave.
        base = HttpPeer::refusedUrl();
    } else {
        base = m_peer->url(QStringLiteral("/status/500"));
    }
    const QPair<QString, QString> result = run(caller, base);
    // Whatever drops, the server sees the request once at most: the link
    // had a moment to bring a second copy, had anything sent one.
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), posts);
    // The method is checked too, so that the expected count cannot be reached by some other
    // request standing in for the post.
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
    // The first message's request (SMS requests go side by side).
    m_peer->setResponder(HttpPeer::dropFirstCarrying("learner 1 "));
    // One manager serves the whole test on purpose. The presses follow each other as they would in
    // a running program, and what was held back has to be remembered between them.
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    QVERIFY(gateways.setConfig(postOnceConfig(m_peer->url(QStringLiteral("/ok")))));
    const bool email = channel == QLatin1String("email");
    QList<OutgoingMessage> messages;
    // The texts differ by the learner's number. The trailing space in the responder's marker
    // "learner 1 " ends the number, so the marker picks out one message by its whole number and
    // not by a first digit.
    for (int i = 1; i <= 3; ++i) {
        messages.append(
            {email ? QStringLiteral("parent%1@example.com").arg(i) : QStringLiteral("070000000%1").arg(i),
                QStringLiteral("Balance of learner %1 is due.").arg(i)});
    }
    // One press of the send button for the channel under test. It returns the number sent; the
    // error text goes to the caller, and the last argument says what to do with messages whose
    // earlier delivery is uncertain.
    const auto send
        = [&](const QList<OutgoingMessage> &batch, UnconfirmedMessages unconfirmed, QString *error) {
              int sent = 0;
              if (channel == QLatin1String("sms"))
                  (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
                      return g.sendSmsBulk(batch, &sent, error, nullptr, nullptr, unconfirmed);
                  });
              else if (channel == QLatin1String("whatsapp"))
                  (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
                      return g.sendWhatsAppBulk(batch, &sent, error, nullptr, nullptr, unconfirmed);
                  });
              else
                  (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
                      return g.sendEmailBulk(
                          batch, QStringLiteral("Fees"), &sent, error, {}, nullptr, nullptr, unconfirmed);
                  });
              return sent;
          };

    QString error;
    // Three requests go out and two are confirmed. The drop of the first must neither stop the
    // batch nor be counted as a delivery or as a plain failure.
    QCOMPARE(send(messages, UnconfirmedMessages::Hold, &error), 2);
    QCOMPARE(m_peer->takeRequests().size(), 3);
    QVERIFY2(
        error.startsWith(QLatin1String("2 of 3 sent; 1 may have been delivered (sent; the provider's answer "
                                       "never came)")),
        qPrintable(error));
    // The notices are compared in message order, although SMS requests may finish in another
    // order.
    QCOMPARE(test::noticeStatuses(), (QStringList{"UNCONFIRMED", "SENT", "SENT"}));

    error.clear();
    // Messages already sent for certain go again at a second press, since a repeat of those is the
    // user's wish. Only the one in doubt is held, so two requests reach the peer.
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
    // The first three notices belong to the first press and are skipped. The held message gets a
    // status of its own, so its row says why nothing was sent this time.
    QCOMPARE(
        test::noticeStatuses().mid(3), (QStringList{"NOT_SENT_MAY_HAVE_BEEN_DELIVERED", "SENT", "SENT"}));

    // Still held at a third press: holding it is no delivery.
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::Hold, &error), 0);
    QCOMPARE(m_peer->takeRequests().size(), 0);

    error.clear();
    // The responder drops just the first request that carries the marker, and that one is spent.
    // This request gets its answer, so the message becomes certain.
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::SendAgain, &error), 1);
    const QList<HttpPeer::Request> again = m_peer->takeRequests();
    QCOMPARE(again.size(), 1);
    QVERIFY(carries(again.first(), "learner 1 "));
    QCOMPARE(test::noticeStatuses().last(), QStringLiteral("SENT"));
    // Sent for certain now, so a later press sends it as any other.
    QCOMPARE(send(messages.mid(0, 1), UnconfirmedMessages::Hold, &error), 1);
}

// `data` compressed with zlib's window bits: 15 + 16 gzip, 15 zlib, -15 raw deflate.
static QByteArray compressed(const QByteArray &data, int windowBits)
{
    // The braces set the allocation members to null, which zlib reads as a request for its default
    // allocator and needs before deflateInit2().
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the compressed data can take, so a single deflate()
    // call with Z_FINISH can write the whole stream. The buffer is cut to the real length
    // afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, '\0');
    // zlib declares its input pointer without const, although compressing does not write to the
    // input, hence the cast.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Rows give the exact bytes of an answer, the outcome it must lead to and the body the caller must
// see. They cover the ways an HTTP answer can mark its end: by a length, by chunks, or by closing
// the link.
void TestPostOnce::answerReadWhole_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("length") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "11\r\n\r\n{\"ok\":true}")
                            << int(PostOutcome::Accepted) << QByteArray("{\"ok\":true}");
    // The JSON is cut in the middle, 5 bytes and then 6, so the body is right only if the pieces
    // are joined without their size lines.
    QTest::newRow("chunked") << QByteArray(
        "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"ok\"\r\n"
        "6\r\n:true}\r\n0\r\n\r\n")
                             << int(PostOutcome::Accepted) << QByteArray("{\"ok\":true}");
    // With neither a length nor chunks, the end of the link is the end of the body, and closing it
    // here is no fault.
    QTest::newRow("to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\naccepted")
                                  << int(PostOutcome::Accepted) << QByteArray("accepted");
    QTest::newRow("continue first") << QByteArray(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
        "2\r\n\r\nok") << int(PostOutcome::Accepted)
                                    << QByteArray("ok");
    // Fifty bytes are promised and five arrive. A success that did not come whole confirms
    // nothing, and since the request had gone out, the result is uncertain, with no half body
    // handed on.
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\"")
                               << int(PostOutcome::MaybeSent) << QByteArray();
    // The status alone would mean success. The body is a web page, so something other than the
    // provider may have answered; the page is still kept in the result.
    QTest::newRow("html without a type")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 36\r\n\r\n<html><title>502</title></html>\r\n\r\n ")
        << int(PostOutcome::MaybeSent) << QByteArray("<html><title>502</title></html>\r\n\r\n ");
    // A refusal is a definite answer: the message was not taken, so it may be sent again without
    // the risk of a double.
    QTest::newRow("refusal") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 3\r\n\r\nbad")
                             << int(PostOutcome::NotSent) << QByteArray("bad");
    // A compressed answer is read decoded, however it is framed: gzip in
    // chunks, "deflate" as a zlib stream and as the raw stream many servers send.
    const QByteArray success = "{\"status\":\"sent\",\"id\":\"m1\"}";
    // 15 is the largest window and the added 16 asks zlib for a gzip wrapper instead of its own.
    const QByteArray gzip = compressed(success, 15 + 16);
    // The cut after 5 bytes falls inside the gzip header, which is at least 10 bytes long. The
    // chunks therefore have to be joined before, or fed one after another into, the decoder; a
    // chunk cannot be decoded by itself.
    QTest::newRow("gzip in chunks") << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: "
                                       "chunked\r\n\r\n"
            + QByteArray::number(5, 16) + "\r\n" + gzip.left(5) + "\r\n"
            + QByteArray::number(gzip.size() - 5, 16) + "\r\n" + gzip.mid(5) + "\r\n0\r\n\r\n"
                                    << int(PostOutcome::Accepted) << success;
    for (const auto &[name, bits] : {std::pair<const char *, int>{"deflate as zlib", 15},
             std::pair<const char *, int>{"deflate raw", -15}}) {
        const QByteArray deflated = compressed(success, bits);
        QTest::newRow(name) << "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
                + QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated
                            << int(PostOutcome::Accepted) << success;
    }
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
    // Each connection is counted and answered on its own, so a repeated post would show as a
    // second one.
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        ++requests;
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            // The body "{}" is the last thing the client writes. Waiting for it means that the
            // request has gone out before the answer and the close arrive; a piece holding just
            // the head is passed over.
            if (!socket->readAll().contains("{}"))
                return;
            socket->write(answer);
            socket->disconnectFromHost();
        });
    });
    // The post blocks its own thread, while the server lives in this one and needs its event loop
    // to answer. Run here directly, the post would also be refused.
    const GatewayHttpResult result = test::offThread([&] {
        return postAndWait(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())), {},
            QByteArray("{}"), AnswerForm::generic(), 3000);
    });
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.body, body);
    QCOMPARE(requests, 1);
}

// The answers gateways really write, each from a peer writing exact bytes,
// against what the program makes of them: the provider is believed by its
// body, never by its label, and every outcome says its one reason.
void TestPostOnce::answersAsGatewaysWriteThem_data()
{
    // Columns give the bytes, whether the link stays open after them, the time limit, and each
    // part of the result. A status of 0 in a row means that no whole answer was accepted from
    // which to take one; -1 in the last column means that no waiting time was named.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("keepOpen");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // null: not compared
    QTest::addColumn<QString>("reason");  // the result's reason, exactly
    QTest::addColumn<QString>("told");    // a part of the failure text; empty: no failure text
    QTest::addColumn<qint64>("retryAfter");

    const int accepted = int(PostOutcome::Accepted);
    const int maybe = int(PostOutcome::MaybeSent);
    const int notSent = int(PostOutcome::NotSent);
    // The head a PHP script sends when it sets no type: JSON labelled as a web page. Used in many
    // rows, it makes the label useless as evidence, so the body has to decide.
    const QByteArray phpHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n";
    const QByteArray success = "{\"status\":\"success\",\"message_id\":\"77\"}";

    QTest::newRow("JSON labelled text/html, as PHP labels it")
        << answerWithLength(phpHead, success) << false << 3000 << accepted << 200 << success << QString()
        << QString() << qint64(-1);
    // The page tags sit inside a JSON string. A search for "<html" anywhere in the body would take
    // this confirmation for an error page.
    const QByteArray htmlInJson
        = "{\"status\":\"success\",\"message_id\":\"<html><title>77</title></html>\"}";
    QTest::newRow("JSON whose text holds <html")
        << answerWithLength(phpHead, htmlInJson) << false << 3000 << accepted << 200 << htmlInJson
        << QString() << QString() << qint64(-1);
    // The transport succeeded and the provider refused. The outcome follows the body, so it is
    // "not sent" although the status stays 200.
    const QByteArray jsonError = "{\"status\":\"error\",\"message\":\"Invalid API key\"}";
    QTest::newRow("JSON that says error, under 200")
        << answerWithLength(phpHead, jsonError) << false << 3000 << notSent << 200 << jsonError << QString()
        << QString() << qint64(-1);
    // Flags written as text, and a verdict followed by a PHP notice, say
    // what they would say alone.
    const QByteArray textFalse = "{\"success\":\"false\",\"message\":\"Invalid sender ID\"}";
    QTest::newRow("JSON success \"false\" as text, under 200")
        << answerWithLength(phpHead, textFalse) << false << 3000 << notSent << 200 << textFalse << QString()
        << QString() << qint64(-1);
    // A zero stands for false here, so the flag cannot be compared with the JSON literal false
    // alone.
    const QByteArray zeroOk = "{\"ok\":0,\"description\":\"Unauthorized\"}";
    QTest::newRow("JSON ok 0, under 200") << answerWithLength(phpHead, zeroOk) << false << 3000 << notSent
                                          << 200 << zeroOk << QString() << QString() << qint64(-1);
    const QByteArray textTrue = "{\"success\":\"true\",\"message_id\":\"78\"}";
    QTest::newRow("JSON success \"true\" as text is accepted")
        << answerWithLength(phpHead, textTrue) << false << 3000 << accepted << 200 << textTrue << QString()
        << QString() << qint64(-1);
    // A refusal keeps its meaning even with a notice printed behind it. The next row is the
    // counterpart: a success with something behind it is not believed, because a wrong "sent"
    // would hide a message that never left, while "not sent" was said outright.
    const QByteArray errorThenNotice
        = "{\"status\":\"error\",\"message\":\"Insufficient credit\"}\n<br />\n<b>Notice</b>: "
          "Undefined index <html>";
    QTest::newRow("JSON error followed by a PHP notice, under 200")
        << answerWithLength(phpHead, errorThenNotice) << false << 3000 << notSent << 200 << errorThenNotice
        << QString() << QString() << qint64(-1);
    // A success followed by anything is not one the reader understands whole.
    const QByteArray okThenPage = "{\"status\":\"ok\"} <html>";
    QTest::newRow("JSON ok followed by a stray tag is not confirmed")
        << answerWithLength(phpHead, okThenPage) << false << 3000 << maybe << 200 << QByteArray()
        << QStringLiteral("an answer with more after its document (\u201C{\"status\":\"ok\"} <html>\u201D)")
        << QStringLiteral("more after its document") << qint64(-1);
    const QByteArray msg91Error = "{\"type\":\"error\",\"message\":\"Authentication failure\"}";
    QTest::newRow("JSON type error, under 200")
        << answerWithLength("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", msg91Error) << false
        << 3000 << notSent << 200 << msg91Error << QString() << QString() << qint64(-1);
    // Fields that merely name errors are no error.
    const QByteArray queued
        = "{\"status\":\"queued\",\"error_code\":null,\"error_message\":null,\"error\":null,\"errors\":[],"
          "\"success\":true}";
    // Null, an empty list and an absent text all mean that there was no error. Judging by the mere
    // presence of a field called "error" would refuse a message that the provider queued.
    QTest::newRow("JSON with empty error fields is no error")
        << answerWithLength("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n", queued) << false
        << 3000 << accepted << 201 << queued << QString() << QString() << qint64(-1);
    const QByteArray xml
        = "<?xml version=\"1.0\"?><response><status>OK</status><title>Sent</title></response>";
    QTest::newRow("the provider's XML answer is no web page")
        << answerWithLength("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", xml) << false << 3000
        << accepted << 200 << xml << QString() << QString() << qint64(-1);
    // Plain text that is neither JSON nor a web page is taken as the provider's own short answer,
    // so the success status stands.
    QTest::newRow("the provider's text answer")
        << answerWithLength("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "OK: 1701") << false << 3000
        << accepted << 200 << QByteArray("OK: 1701") << QString() << QString() << qint64(-1);
    // The reverse of the PHP case: a page under a JSON label. The title is taken from it for the
    // reason, so the user reads what the server called its page.
    const QByteArray page502 = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body>"
                               "<h1>502</h1></body></html>";
    QTest::newRow("a web page titled, under a JSON label")
        << answerWithLength("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", page502) << false << 3000
        << maybe << 200 << page502 << QStringLiteral("a web page titled \u201C502 Bad Gateway\u201D")
        << QStringLiteral("answered with a web page titled \u201C502 Bad Gateway\u201D") << qint64(-1);
    // Blank lines before the first tag must not hide that this is a page, and the absence of a
    // title has its own wording.
    QTest::newRow("a web page without a title")
        << answerWithLength(phpHead, "\n  <html><body>Service busy</body></html>") << false << 3000 << maybe
        << 200 << QByteArray() << QStringLiteral("a web page without a title")
        << QStringLiteral("answered with a web page without a title, not the provider's answer")
        << qint64(-1);
    // Nothing in the head says where the body ends, and the link does not close. The reader has to
    // see that the JSON document is complete. The limit is 20000 ms, so that
    // answersAsGatewaysWriteThem() can tell an early end from a wait that ran out.
    QTest::newRow("keep-alive, no length, JSON, link left open")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n\r\n")
            + success
        << true << 20000 << accepted << 200 << success << QString() << QString() << qint64(-1);
    // PHP writes a byte-order mark when its source file carries one; the
    // answer still ends with its JSON, not with the wait.
    QTest::newRow("keep-alive, no length, byte-order mark before JSON, link left open")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n\r\n\xEF\xBB\xBF")
            + success
        << true << 20000 << accepted << 200 << QByteArray("\xEF\xBB\xBF") + success << QString() << QString()
        << qint64(-1);
    // Text has no closing brace to mark its end, so here the limit of 400 ms ends the reading, and
    // what came by then is accepted.
    QTest::newRow("keep-alive, no length, text, link left open")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nOK: 1701") << true << 400 << accepted
        << 200 << QByteArray("OK: 1701") << QString() << QString() << qint64(-1);
    QTest::newRow("bare LF head") << QByteArray(
        "HTTP/1.1 200 OK\nContent-Type: application/json\nContent-Length: 11\n\n{\"ok\":true}")
                                  << false << 3000 << accepted << 200 << QByteArray("{\"ok\":true}")
                                  << QString() << QString() << qint64(-1);
    QTest::newRow("bare LF chunked") << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n")
            + inChunks(success, 7, "\n")
                                     << false << 3000 << accepted << 200 << success << QString() << QString()
                                     << qint64(-1);
    // A length that cannot be true leaves the end of the body unknown. The answer is rejected
    // although its JSON looks complete, and the message names the value found.
    QTest::newRow("Content-Length -1")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{\"ok\":true}") << false << 3000 << maybe
        << 0 << QByteArray() << QStringLiteral("a malformed answer (a Content-Length of \"-1\")")
        << QStringLiteral("sent a malformed answer (a Content-Length of \"-1\")") << qint64(-1);
    QTest::newRow("Content-Length not a number")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11 bytes\r\n\r\n{\"ok\":true}") << false << 3000
        << maybe << 0 << QByteArray()
        << QStringLiteral("a malformed answer (a Content-Length of \"11 bytes\")")
        << QStringLiteral("malformed") << qint64(-1);
    // Two lengths that disagree leave no way to tell which one holds, so neither is used.
    QTest::newRow("two different Content-Lengths")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 11\r\n\r\n{\"ok\":true}")
        << false << 3000 << maybe << 0 << QByteArray()
        << QStringLiteral("a malformed answer (two different Content-Lengths)") << QStringLiteral("malformed")
        << qint64(-1);
    QTest::newRow("Content-Length longer than the body, link closed")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":true}") << false << 3000 << maybe
        << 0 << QByteArray() << QStringLiteral("the link dropped")
        << QStringLiteral("the link dropped in the middle of the server's answer") << qint64(-1);
    // The same 11 of 50 bytes as in the row before, but with the link open: the reason becomes the
    // time limit, 400 ms shown as 0.4 seconds, and not a dropped link.
    QTest::newRow("Content-Length longer than the body, link left open")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":true}") << true << 400 << maybe
        << 0 << QByteArray() << QStringLiteral("no answer within 0.4 s")
        << QStringLiteral("its answer had not come whole within 0.4 seconds") << qint64(-1);
    // The status line has already said no, and the rest of the body cannot change that. The part
    // that came is kept, as it may name the cause.
    QTest::newRow("a refusal cut short is still a refusal")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\n{\"error\"") << false << 3000
        << notSent << 401 << QByteArray("{\"error\"") << QString() << QString() << qint64(-1);
    // The length is 4 and 8 bytes follow, so the body is "OK: " and the surplus is not read as
    // part of it.
    QTest::newRow("Content-Length shorter than the body: cut where it says")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK: 1701") << false << 3000 << accepted
        << 200 << QByteArray("OK: ") << QString() << QString() << qint64(-1);
    // 8 MiB are 8,388,608 bytes and the head announces 9,000,000. One byte of body is enough here:
    // the announced size decides, without waiting for the rest.
    QTest::newRow("Content-Length past the bound")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n{") << false << 3000 << maybe << 0
        << QByteArray() << QStringLiteral("an answer too long")
        << QStringLiteral("sent an answer too long (over 8 MiB)") << qint64(-1);
    // The size is 2^63 - 2, just under the largest signed 64-bit number. Adding a position or a
    // line end to it would overflow, so it has to be compared with the bound before it is used in
    // a sum.
    QTest::newRow("chunk size near 2^63")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7ffffffffffffffe\r\n{\"ok\":true}")
        << false << 3000 << maybe << 0 << QByteArray() << QStringLiteral("an answer too long")
        << QStringLiteral("an answer too long") << qint64(-1);
    // Forty hexadecimal digits are 160 bits and fit no integer type used here. The row expects
    // "too long" and not "malformed", as the digits themselves are valid.
    QTest::newRow("chunk size of 40 hex digits")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + QByteArray(40, 'f')
            + "\r\n{\"ok\":true}"
        << false << 3000 << maybe << 0 << QByteArray() << QStringLiteral("an answer too long")
        << QStringLiteral("an answer too long") << qint64(-1);
    QTest::newRow("chunk size not hexadecimal")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n{\"ok\"\r\n0\r\n\r\n")
        << false << 3000 << maybe << 0 << QByteArray()
        << QStringLiteral("a malformed answer (a chunk size of \"-5\")") << QStringLiteral("malformed")
        << qint64(-1);
    // After the two bytes the chunk announced, a line end must follow. Finding more data there
    // shows that the sizes cannot be relied on for the rest.
    QTest::newRow("chunk longer than its size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{\"ok\":true}\r\n0\r\n\r\n")
        << false << 3000 << maybe << 0 << QByteArray()
        << QStringLiteral("a malformed answer (a chunk longer than its size)") << QStringLiteral("malformed")
        << qint64(-1);
    // The body is 65,561 bytes with its wrapper. In chunks of one byte each costs 6 on the wire,
    // about 393 KB in all, which shows a reader whose work grows too fast with the number of
    // chunks.
    QByteArray big(64 * 1024, 'x');
    big.prepend("{\"status\":\"sent\",\"id\":\"").append("\"}");
    QTest::newRow("1-byte chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            + inChunks(big, 1) << false
                                   << 10000 << accepted << 200 << big << QString() << QString() << qint64(-1);
    // One byte past the bound, with no length to warn of it: the limit must also hold while the
    // bytes are being counted.
    QTest::newRow("an answer cut at the 8 MiB bound")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(8 * 1024 * 1024 + 1, 'a') << false << 10000
        << maybe << 0 << QByteArray() << QStringLiteral("an answer too long")
        << QStringLiteral("an answer too long") << qint64(-1);
    // The same body under a refusal. The status decides again, so the message counts as not sent
    // and the oversized page does not turn it into a doubtful one.
    QTest::newRow("a refusal whose page passes the bound is still a refusal")
        << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") + QByteArray(8 * 1024 * 1024 + 1, 'a') << false
        << 10000 << notSent << 403 << QByteArray() << QString() << QString() << qint64(-1);
    // A mail server's greeting, as when the port in the settings belongs to another service. The
    // request had already been written, so the outcome stays uncertain.
    QTest::newRow("not HTTP at all") << QByteArray("220 mail.example ESMTP ready\r\n") << false << 3000
                                     << maybe << 0 << QByteArray()
                                     << QStringLiteral("a malformed answer (an answer that is not HTTP)")
                                     << QStringLiteral("malformed") << qint64(-1);
    QTest::newRow("no answer, link left open")
        << QByteArray() << true << 300 << maybe << 0 << QByteArray()
        << QStringLiteral("no answer within 0.3 s") << QStringLiteral("no answer came within 0.3 seconds")
        << qint64(-1);
    // Nothing came before the close, and the text says so; a drop after part of the answer is
    // worded differently in the row for a length longer than the body.
    QTest::newRow("no answer, link dropped")
        << QByteArray() << false << 3000 << maybe << 0 << QByteArray() << QStringLiteral("the link dropped")
        << QStringLiteral("the link dropped before the server answered") << qint64(-1);
    // A redirect is reported, not followed. Following it would send the key and the message to a
    // place the user did not enter, and would be a second post.
    QTest::newRow("301 with Location")
        << answerWithLength("HTTP/1.1 301 Moved Permanently\r\nLocation: https://api.example.net/v3/send\r\n"
                            "Content-Type: text/html\r\n",
               "<html><title>Moved</title></html>")
        << false << 3000 << notSent << 301 << QByteArray() << QString()
        << QStringLiteral("The provider moved to https://api.example.net/v3/send (HTTP 301); change the "
                          "address in the settings")
        << qint64(-1);
    // The new address is relative, and the row checks just its last part together with the status.
    QTest::newRow("308 with a relative Location")
        << answerWithLength("HTTP/1.1 308 Permanent Redirect\r\nLocation: /v4/send\r\n", "") << false << 3000
        << notSent << 308 << QByteArray() << QString() << QStringLiteral("/v4/send (HTTP 308)") << qint64(-1);
    QTest::newRow("302 without Location")
        << answerWithLength("HTTP/1.1 302 Found\r\n", "") << false << 3000 << notSent << 302 << QByteArray()
        << QString() << QStringLiteral("without naming where") << qint64(-1);
    QTest::newRow("429 with Retry-After seconds")
        << answerWithLength(
               "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n", "{\"error\":\"slow down\"}")
        << false << 3000 << notSent << 429 << QByteArray("{\"error\":\"slow down\"}") << QString()
        << QStringLiteral("(HTTP 429, too many requests); try again in 30 seconds") << qint64(30);
    // The header may hold a date instead of seconds. The test's clock stands at 07:27 and the
    // header says 07:33, so the wait is 6 minutes, or 360 seconds.
    QTest::newRow("429 with a Retry-After date")
        << answerWithLength(
               "HTTP/1.1 429 Too Many Requests\r\nRetry-After: Wed, 21 Oct 2037 07:33:00 GMT\r\n", "")
        << false << 3000 << notSent << 429 << QByteArray() << QString()
        << QStringLiteral("try again in 6 minutes") << qint64(360);
    // Hours are rounded up: 10^12 / 3600 is 277,777,777.8, shown as 277777778. Rounded down, the
    // user would be told to try before the time is over.
    QTest::newRow("429 with a Retry-After of 10^12 seconds")
        << answerWithLength("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1000000000000\r\n", "") << false
        << 3000 << notSent << 429 << QByteArray() << QString()
        << QStringLiteral("try again in 277777778 hours") << qint64(1000000000000);
    // The largest value a qint64 can hold. Rounding up by adding 3599 before the division would
    // overflow, while the expected 2562047788015216 is the exact quotient rounded up.
    QTest::newRow("429 with a Retry-After of the largest count")
        << answerWithLength("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 9223372036854775807\r\n", "")
        << false << 3000 << notSent << 429 << QByteArray() << QString()
        << QStringLiteral("try again in 2562047788015216 hours") << qint64(9223372036854775807LL);
    QTest::newRow("429 with a negative Retry-After")
        << answerWithLength("HTTP/1.1 429 Too Many Requests\r\nRetry-After: -30\r\n", "") << false << 3000
        << notSent << 429 << QByteArray() << QString() << QStringLiteral("try again later") << qint64(-1);
    // A moment already past means that no wait is left, so it becomes 0 and not a negative count.
    // The -1 for "no time named" keeps its own meaning.
    QTest::newRow("429 with a Retry-After date already past")
        << answerWithLength(
               "HTTP/1.1 429 Too Many Requests\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", "")
        << false << 3000 << notSent << 429 << QByteArray() << QString()
        << QStringLiteral("try again in 0 seconds") << qint64(0);
    // The address comes from the other side and may have any length. It is shortened with an
    // ellipsis for display, and the status after it stays visible.
    QTest::newRow("301 with a Location of 10 KB is shown cut")
        << answerWithLength("HTTP/1.1 301 Moved Permanently\r\nLocation: https://api.example.net/"
                   + QByteArray(10 * 1024, 'a') + "\r\n",
               "")
        << false << 3000 << notSent << 301 << QByteArray() << QString() << QStringLiteral("aaa… (HTTP 301)")
        << qint64(-1);
    QTest::newRow("429 without Retry-After")
        << answerWithLength("HTTP/1.1 429 Too Many Requests\r\n", "") << false << 3000 << notSent << 429
        << QByteArray() << QString() << QStringLiteral("try again later") << qint64(-1);
}

// Each row is one post to a peer that writes exact bytes. Afterwards the test looks at both ends:
// what the peer received, byte for byte, and each field of the result.
void TestPostOnce::answersAsGatewaysWriteThem()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, keepOpen);
    QFETCH(int, waitMs);
    QFETCH(int, outcome);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QFETCH(QString, told);
    QFETCH(qint64, retryAfter);
    // The clock is held still so that the rows with a date give the same number of seconds on each
    // run. It is built in UTC, like the header's dates, and then turned into local time.
    Clock::setFixed(QDateTime(QDate(2037, 10, 21), QTime(7, 27), QTimeZone::utc()).toLocalTime());
    // A page without a title is said in words, never with a stray placeholder.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QString::arg")));
    RawPeer peer(answer, keepOpen);
    const QByteArray request = "{\"to\":\"0700000001\",\"message\":\"Term 2 opens.\"}";
    QElapsedTimer waited;
    waited.start();
    // The peer's sockets belong to this thread, so the post waits in another one while this
    // thread's event loop delivers the bytes.
    const GatewayHttpResult result = test::offThread([&] {
        return postAndWait(QUrl(peer.url()), {{"Content-Type", "application/json"}, {"apikey", "k-1"}},
            request, AnswerForm::generic(), waitMs);
    });
    // A JSON answer on a link left open is judged when it ends, not when a
    // long wait does.
    if (keepOpen && outcome == int(PostOutcome::Accepted) && waitMs >= 20000)
        QVERIFY(waited.elapsed() < waitMs / 2);
    Clock::reset();
    // The peer received the one request, whole, and nothing after it: no
    // redirect followed, nothing sent again.
    QCOMPARE(peer.connections, 1);
    QCOMPARE(peer.requestsWhole, 1);
    QVERIFY(peer.received.startsWith("POST /send HTTP/1.1\r\n"));
    // Ending with the blank line and the request text proves that the body arrived unchanged and
    // that nothing was written after it.
    QVERIFY(peer.received.endsWith(QByteArray(QByteArray("\r\n\r\n") + request)));
    QCOMPARE(peer.received.count("POST "), 1);

    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.status, status);
    // A null array and an empty one differ here: rows give a null one where the body is not the
    // point, while an empty expected body would have to be built from "" to be compared.
    if (!body.isNull())
        QCOMPARE(result.body, body);
    QCOMPARE(result.reason, reason);
    // An empty column is a demand, not a gap: those results must carry no failure text at all.
    if (told.isEmpty())
        QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    else
        QVERIFY2(result.failure.contains(told), qPrintable(result.failure));
    // One reason per outcome: nothing that was not the link's fault blames it.
    if (reason != QLatin1String("the link dropped"))
        QVERIFY2(!result.failure.contains(QLatin1String("link dropped")), qPrintable(result.failure));
    QCOMPARE(result.retryAfterSeconds, retryAfter);
    if (status >= 300 && status < 400 && told.contains(QLatin1String("moved to")))
        QVERIFY(!result.location.isEmpty());
}

// However the link splits an answer, it reads the same: every row's bytes
// at once, in pieces of 7 and one byte at a time.
void TestPostOnce::answerReadInAnyPieces_data()
{
    // The rows name the state the reader must reach and the body it must hold by then. Some rows
    // end in "Reading" on purpose: the bytes so far do not say that the answer is over.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    // The states are carried as plain integers, which a test table can hold and compare without
    // registering the enum.
    const int whole = int(HttpAnswerReader::State::Whole);
    const int reading = int(HttpAnswerReader::State::Reading);
    const int malformed = int(HttpAnswerReader::State::Malformed);
    const int tooLong = int(HttpAnswerReader::State::TooLong);
    QTest::newRow("length") << answerWithLength("HTTP/1.1 200 OK\r\n", "{\"a\":1}") << false << whole
                            << QByteArray("{\"a\":1}");
    QTest::newRow("bare LF, continue first")
        << QByteArray("HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 2\n\nok") << false << whole
        << QByteArray("ok");
    // Line ends may change from line to line, even in the blank line itself, so each one has to be
    // recognised by its line feed.
    QTest::newRow("mixed line ends") << QByteArray("HTTP/1.1 200 OK\r\nA: b\nContent-Length: 2\r\n\nok")
                                     << false << whole << QByteArray("ok");
    // What follows the semicolon on a size line and the header lines after the last chunk belong
    // to the framing. The body is "abc" alone.
    QTest::newRow("chunked with extensions and trailer") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n")
                                                         << false << whole << QByteArray("abc");
    // The zero chunk has arrived, so the body is known to be complete and the lost blank line
    // costs nothing. In the next row the close comes inside a chunk, 3 bytes of 9, and the answer
    // stays unfinished.
    QTest::newRow("chunked cut after the last chunk, then closed")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n") << true
        << whole << QByteArray("abc");
    QTest::newRow("chunked cut in a chunk, then closed")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc") << true << reading
        << QByteArray("abc");
    // A length of 1 would cut the body after one byte. Chunking describes the bytes really on the
    // wire, so it takes precedence, as HTTP/1.1 lays down.
    QTest::newRow("chunked wins over a length") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                                                << false << whole << QByteArray("abc");
    // The string value holds closing brackets and an escaped quote. Brackets inside strings must
    // not be counted and an escaped quote must not end the string, or the document would seem to
    // finish early.
    QTest::newRow("JSON without framing ends with its last brace")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"a\":\"}]\\\"{\",\"b\":[1,{}]}") << false << whole
        << QByteArray("{\"a\":\"}]\\\"{\",\"b\":[1,{}]}");
    QTest::newRow("text without framing waits for the close")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nOK") << false << reading << QByteArray("OK");
    // This status has no body by definition, so the answer is whole at the blank line, without a
    // length and without a close.
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << whole
                                     << QByteArray();
    QTest::newRow("Content-Length -1")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << malformed << QByteArray();
    // Common number parsers accept a leading plus, but a length may consist of digits only, so the
    // text has to be checked before it is converted.
    QTest::newRow("Content-Length with a plus")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok") << false << malformed
        << QByteArray();
    QTest::newRow("Content-Length of 19 digits")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n") << false << malformed
        << QByteArray();
    // With every bit but the sign set, the size must be caught before anything is added to it.
    // Digits that are valid but too large give "too long".
    QTest::newRow("chunk size 2^63 - 1")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n") << false
        << tooLong << QByteArray();
    // A size line that goes on for 2000 bytes is given up as malformed, so that a server cannot
    // keep the reader collecting a line that has no end.
    QTest::newRow("chunk size line without end")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;") + QByteArray(2000, 'x')
        << false << malformed << QByteArray();
    // The head has a bound of its own, below 70,000 bytes, apart from the one for the body.
    QTest::newRow("head without end")
        << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(70000, 'x') << false << tooLong << QByteArray();
    QTest::newRow("status line of words")
        << QByteArray("HTTP/1.1 OK\r\n\r\n") << false << malformed << QByteArray();
}

void TestPostOnce::answerReadInAnyPieces()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closeAfter);
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    // Zero stands for the whole answer at once. One byte at a time puts a cut at every possible
    // place, inside line ends, sizes and escapes; seven gives cuts that shift against the lines.
    for (const int piece : {0, 7, 1}) {
        // A new reader for each way of cutting, as a reader keeps its state from one piece to the
        // next.
        HttpAnswerReader reader;
        if (piece == 0) {
            reader.feed(answer);
        } else {
            for (qsizetype at = 0; at < answer.size(); at += piece)
                reader.feed(answer.mid(at, piece));
        }
        if (closeAfter)
            reader.closed();
        QVERIFY2(int(reader.state()) == state,
            qPrintable(QStringLiteral("piece %1: state %2, %3")
                           .arg(piece)
                           .arg(int(reader.state()))
                           .arg(reader.malformation())));
        // After a malformed or too long answer the body has no meaning that the callers rely on,
        // so it is left uncompared.
        if (state != int(HttpAnswerReader::State::Malformed)
            && state != int(HttpAnswerReader::State::TooLong))
            QCOMPARE(reader.body(), body);
    }
}

// Chunk extensions cost the link but add nothing to the body: 64 MiB of
// them end the reading as an answer too long, with a body still small.
void TestPostOnce::framingPastTheWireBoundIsTooLong()
{
    // One chunk is 1007 bytes on the wire for a single byte of body: "1;", a thousand bytes of
    // extension, the line end, the byte and its line end.
    const QByteArray chunk = "1;" + QByteArray(1000, 'e') + "\r\nx\r\n";
    QByteArray piece;
    // Chunks are joined until the piece passes 64 KiB, which takes 66 of them, or 66,462 bytes.
    // Feeding large pieces keeps the test quick.
    while (piece.size() < 64 * 1024)
        piece += chunk;
    HttpAnswerReader reader;
    reader.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    qsizetype fed = 0;
    // The second condition ends the loop even if the reader never gives up, so a failure shows in
    // the comparison below and not as a test that hangs.
    while (reader.state() == HttpAnswerReader::State::Reading && fed <= HttpAnswerReader::kLongestWire) {
        reader.feed(piece);
        fed += piece.size();
    }
    QCOMPARE(int(reader.state()), int(HttpAnswerReader::State::TooLong));
    // About 1010 pieces with 66 body bytes each make roughly 67,000 bytes, under the 100 KiB
    // allowed. This shows that the wire bound stopped the reading and not the body's.
    QVERIFY(reader.body().size() < 100 * 1024);
}

// SMS, WhatsApp and e-mail batches read the provider's answer by its body,
// name where a provider moved, and stop at a 429 with what was sent and
// when to try again.
void TestPostOnce::batchesReadTheProvidersAnswer_data()
{
    // Each row sends four messages on one channel and states how many requests the peer sees, how
    // many count as sent, the notice of each message and a part of the text the user reads.
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("told");
    for (const char *channel : {"sms", "whatsapp", "email"}) {
        QTest::addRow("%s: JSON labelled text/html", channel)
            << channel << "php" << 4 << 4 << QStringList{"SENT", "SENT", "SENT", "SENT"} << QString();
        // The four are still tried one by one: a refusal in the body concerns a message, so it
        // does not end the run. The expected wording differs for e-mail.
        QTest::addRow("%s: JSON that says error under 200", channel)
            << channel << "error" << 4 << 0 << QStringList{"FAILED", "FAILED", "FAILED", "FAILED"}
            << (QLatin1String(channel) == QLatin1String("email")
                       ? QStringLiteral("Email API rejected delivery")
                       : QStringLiteral("Invalid API key"));
        // The redirect is not followed, and each message is reported as failed together with the
        // address the provider gave.
        QTest::addRow("%s: 301 names the new address", channel)
            << channel << "moved" << 4 << 0 << QStringList{"FAILED", "FAILED", "FAILED", "FAILED"}
            << QStringLiteral("The provider moved to https://api.example.net/v3/send (HTTP 301)");
        // SMS requests go side by side: the three refused among others
        // tell that the provider takes one at a time, and one of them goes
        // once more, alone; refused again, the run stops there.
        const int waitedRequests = QLatin1String(channel) == QLatin1String("sms") ? 5 : 2;
        // After the first success the second message meets the limit and the run ends. On WhatsApp
        // and e-mail that makes 2 requests, one refused and two never tried, yet all three get a
        // failed notice so that none is lost from sight.
        QTest::addRow("%s: 429 after one stops the run", channel)
            << channel << "429" << waitedRequests << 1 << QStringList{"SENT", "FAILED", "FAILED", "FAILED"}
            << QStringLiteral("1 of 4 sent; 3 not sent (1 refused by the server, 2 not tried): ");
        QTest::addRow("%s: 503 with Retry-After after one stops the run", channel)
            << channel << "503" << waitedRequests << 1 << QStringList{"SENT", "FAILED", "FAILED", "FAILED"}
            << QStringLiteral("1 of 4 sent; 3 not sent (1 refused by the server, 2 not tried): ");
        // A server error without a waiting time does not end the run, so all four requests go out
        // and each is refused.
        QTest::addRow("%s: 500 for every one", channel)
            << channel << "500" << 4 << 0 << QStringList{"FAILED", "FAILED", "FAILED", "FAILED"}
            << (QLatin1String(channel) == QLatin1String("sms")
                       ? QStringLiteral("SMS API HTTP 500 error: {\"message\":\"internal\"}")
                       : QStringLiteral("API refused the message (HTTP 500): internal"));
        // Without a time to wait, a 503 is one refusal: the rest go.
        QTest::addRow("%s: 503 without Retry-After", channel)
            << channel << "503 bare" << 4 << 1 << QStringList{"SENT", "FAILED", "FAILED", "FAILED"}
            << QStringLiteral("1 of 4 sent; 3 not sent (refused by the server)");
    }
}

void TestPostOnce::batchesReadTheProvidersAnswer()
{
    QFETCH(QString, channel);
    QFETCH(QString, mode);
    QFETCH(int, requests);
    QFETCH(int, sent);
    QFETCH(QStringList, notices);
    QFETCH(QString, told);
    // Decides by message, not by order of arrival. The first one is found by the end of its
    // number, which matches whether the leading zero was kept or replaced by a country code, or by
    // its address in plain or percent-encoded form. A reply that no branch changes is the peer's
    // default, which the first message relies on in the modes that refuse the others.
    m_peer->setResponder([&](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        // The first message is answered as asked; the others may arrive
        // before it (SMS requests go side by side).
        const bool first = request.body.contains("700000001") || request.body.contains("parent1@")
            || request.body.contains("parent1%40");
        if (mode == QLatin1String("error")) {
            reply.contentType = "text/html; charset=UTF-8";
            reply.body = "{\"status\":\"error\",\"message\":\"Invalid API key\"}";
        } else if (mode == QLatin1String("php")) {
            reply.contentType = "text/html; charset=UTF-8";
            reply.body = "{\"status\":\"success\"}";
        } else if (mode == QLatin1String("moved")) {
            reply.status = 301;
            reply.contentType = "text/html";
            reply.body = "<html><title>301 Moved Permanently</title></html>";
            reply.headers = {{"Location", "https://api.example.net/v3/send"}};
        } else if (mode == QLatin1String("500")) {
            reply.status = 500;
            reply.body = "{\"message\":\"internal\"}";
        } else if (!first && mode == QLatin1String("503")) {
            reply.status = 503;
            reply.body = "{\"message\":\"maintenance\"}";
            reply.headers = {{"Retry-After", "120"}};
        } else if (!first && mode == QLatin1String("503 bare")) {
            // Differs from the mode before just by the header it leaves out. That header is what
            // turns a refusal of one message into a stop for the whole run.
            reply.status = 503;
            reply.body = "{\"message\":\"maintenance\"}";
        } else if (!first) {
            reply.status = 429;
            reply.body = "{\"message\":\"rate limited\"}";
            reply.headers = {{"Retry-After", "30"}};
        }
        return reply;
    });
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    QVERIFY(gateways.setConfig(postOnceConfig(m_peer->url(QStringLiteral("/gw")))));
    const bool email = channel == QLatin1String("email");
    QList<OutgoingMessage> messages;
    for (int i = 1; i <= 4; ++i) {
        messages.append(
            {email ? QStringLiteral("parent%1@example.com").arg(i) : QStringLiteral("070000000%1").arg(i),
                QStringLiteral("Balance of learner %1 is due.").arg(i)});
    }
    QString error;
    // Starts at a value no send can report, so a call that never wrote its count cannot pass as
    // "none sent".
    int count = -1;
    if (channel == QLatin1String("sms"))
        (void)test::sendOffThread(gateways,
            [&](CommunicationGatewayManager &g) { return g.sendSmsBulk(messages, &count, &error); });
    else if (channel == QLatin1String("whatsapp"))
        (void)test::sendOffThread(gateways,
            [&](CommunicationGatewayManager &g) { return g.sendWhatsAppBulk(messages, &count, &error); });
    else
        (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
            return g.sendEmailBulk(messages, QStringLiteral("Fees"), &count, &error);
        });
    QCOMPARE(m_peer->requests().size(), requests);
    QCOMPARE(count, sent);
    // The statuses are compared as a whole list, which checks their number too: each message has
    // exactly one notice, also those that were not tried.
    QCOMPARE(test::noticeStatuses(), notices);
    if (told.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        QVERIFY2(error.contains(told), qPrintable(error));
    }
    // The 30 seconds come from the responder's header. For the 503 below, 120 seconds are told as
    // 2 minutes.
    if (mode == QLatin1String("429"))
        QVERIFY2(error.contains(QLatin1String("try again in 30 seconds")), qPrintable(error));
    if (mode == QLatin1String("503"))
        QVERIFY2(error.contains(QLatin1String("(HTTP 503, service unavailable); try again in 2 minutes")),
            qPrintable(error));
    // A provider that is down for now is no wrong key.
    if (mode.startsWith(QLatin1String("50")))
        QVERIFY2(!error.contains(QLatin1String("Verify your API Key")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("link dropped")), qPrintable(error));
}

// Addresses to which a key may or may not be sent. HTTPS is allowed to any host; plain HTTP only
// where it does not leave this computer.
void TestPostOnce::keyEndpointRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https anywhere") << "https://api.mspace.co.ke/smsapi/v2/sendtext" << true;
    QTest::newRow("HTTPS in capitals") << "HTTPS://api.example.net/send" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/sms" << true;
    // The whole range beginning with 127 is loopback, not just its best-known address, so the rule
    // cannot be a comparison with one text.
    QTest::newRow("http to another loopback address") << "http://127.5.6.7/sms" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/sms" << true;
    QTest::newRow("http to localhost") << "http://LocalHost:8080/sms" << true;
    QTest::newRow("http to a LAN address") << "http://192.168.1.20/sms" << false;
    QTest::newRow("http to a name") << "http://sms.example.net/send" << false;
    // This row and the next hold names that merely begin like a local one. They are ordinary
    // internet names, so the host has to be compared whole and not by its beginning.
    QTest::newRow("http to a name that starts with localhost") << "http://localhost.example.net/" << false;
    QTest::newRow("http to a name that starts with 127") << "http://127.0.0.1.example.net/" << false;
    // This is the "any address" of a listener and not a loopback address, so it gets no exception.
    QTest::newRow("http to 0.0.0.0") << "http://0.0.0.0:8080/" << false;
    QTest::newRow("no scheme") << "api.example.net/send" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
}

// Asks the rule at each of its entrances: the two checking functions, the feedback dialog and the
// saving of a configuration. They have to agree, or an address refused in one place could be used
// through another.
void TestPostOnce::keyEndpointRule()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(keyEndpointProblem(QUrl(url)).isEmpty(), allowed);
    QCOMPARE(endpointSettingProblem(url).isEmpty(), allowed);
    // The feedback form and the gateways follow one rule.
    QCOMPARE(FeatureRequestDialog::mayPostTo(QUrl(url)), allowed);
    if (!allowed && url.startsWith(QLatin1String("http:")))
        QVERIFY(keyEndpointProblem(QUrl(url)).contains(QLatin1String("plain http")));
    // The other endpoints stay valid, so a refusal can come only from the SMS address, and the
    // message must say which field it means.
    GatewayConfig config = postOnceConfig(m_peer->url());
    config.smsEndpoint = url;
    QString error;
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    QCOMPARE(gateways.setConfig(config, &error), allowed);
    if (!allowed)
        QVERIFY2(error.startsWith(QLatin1String("The SMS endpoint cannot be used: ")), qPrintable(error));
}

// An endpoint stored before the rule (or written around the form) is
// refused when a message would go there: the key never leaves.
void TestPostOnce::plainHttpEndpointRefusedAtSaveAndSend()
{
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    // A valid configuration is saved first, so that keys, providers and modes are in place. The
    // addresses alone are then changed behind it.
    QVERIFY(gateways.setConfig(postOnceConfig(m_peer->url(QStringLiteral("/ok")))));
    // "localhost." names this machine too, but is not one of the names the
    // rule knows: were the rule skipped, the request would reach the peer.
    const QString aside = QStringLiteral("http://localhost.:%1/ok").arg(m_peer->port());
    // Writes the settings directly, past the check that setConfig() makes, and reloadConfig() then
    // brings them into the manager. The check at sending is the last one left.
    QVERIFY(DatabaseManager::instance().setSettings({{QStringLiteral("sms_endpoint"), aside},
        {QStringLiteral("whatsapp_endpoint"), aside}, {QStringLiteral("email_api_url"), aside}}));
    gateways.reloadConfig();
    QString error;
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSms(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
    });
    QVERIFY2(error.contains(QLatin1String("plain http")), qPrintable(error));
    error.clear();
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendWhatsApp(QStringLiteral("0700000001"), QStringLiteral("Term 2 opens."), &error);
    });
    QVERIFY2(error.contains(QLatin1String("plain http")), qPrintable(error));
    error.clear();
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendEmail(
            QStringLiteral("parent@example.com"), QStringLiteral("Term 2"), QStringLiteral("Opens."), &error);
    });
    // For e-mail the test asks just for some error. The decisive proof is the next line, for all
    // three channels: the peer received nothing.
    QVERIFY2(!error.isEmpty(), qPrintable(error));
    QCOMPARE(m_peer->requests().size(), 0);
    QCOMPARE(test::noticeStatuses(), (QStringList{"FAILED", "FAILED", "FAILED"}));
}

// Rows set the four proxy variables and name the proxy that must be chosen. Nothing is contacted,
// as the test stops at the choice, so hosts and proxies need not exist.
void TestPostOnce::proxyOfTheUrlsOwnScheme_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("httpsProxy");
    QTest::addColumn<QByteArray>("httpProxy");
    QTest::addColumn<QByteArray>("allProxy");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("proxy"); // "host:port", or empty for none
    QTest::newRow("https_proxy alone, https gateway")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray() << "127.0.0.9:3128";
    QTest::newRow("https_proxy alone, http gateway")
        << "http://127.0.0.1:8080/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray() << "";
    // The proxy is given without a scheme and must still be understood as host and port.
    QTest::newRow("http_proxy alone, http gateway")
        << "http://api.example.net/send" << QByteArray() << QByteArray("127.0.0.8:8080") << QByteArray()
        << QByteArray() << "127.0.0.8:8080";
    // Plain http goes only to this computer, and a proxy would carry it off.
    QTest::newRow("http_proxy never carries a gateway on this computer")
        << "http://127.0.0.1:8080/send" << QByteArray() << QByteArray("127.0.0.8:8080") << QByteArray()
        << QByteArray() << "";
    QTest::newRow("all_proxy never carries localhost")
        << "http://LocalHost:8080/send" << QByteArray() << QByteArray() << QByteArray("127.0.0.7:1111")
        << QByteArray() << "";
    QTest::newRow("https_proxy never carries ::1")
        << "https://[::1]:8443/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray() << "";
    QTest::newRow("a loopback-looking name is no loopback")
        << "https://127.0.0.1.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray() << "127.0.0.9:3128";
    // The variable for plain HTTP serves an HTTPS gateway when nothing closer is set. The next two
    // rows give the order: the URL's own scheme first, then all_proxy, and http_proxy last.
    QTest::newRow("http_proxy alone still carries an https gateway")
        << "https://api.example.net/send" << QByteArray() << QByteArray("http://127.0.0.8:8080")
        << QByteArray() << QByteArray() << "127.0.0.8:8080";
    QTest::newRow("both: each scheme its own")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128")
        << QByteArray("http://127.0.0.8:8080") << QByteArray() << QByteArray() << "127.0.0.9:3128";
    QTest::newRow("all_proxy before http_proxy")
        << "https://api.example.net/send" << QByteArray() << QByteArray("http://127.0.0.8:8080")
        << QByteArray("http://127.0.0.7:1111") << QByteArray() << "127.0.0.7:1111";
    // The list has a space after its comma and an entry with a leading dot. Both must be handled
    // for the entry to cover the host.
    QTest::newRow("no_proxy names the domain")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("localhost, .example.net") << "";
    // "api.myexample.net" ends with the letters "example.net", but not at a dot. A plain
    // comparison of endings would exempt a stranger's domain.
    QTest::newRow("no_proxy names another domain that ends alike")
        << "https://api.myexample.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("example.net") << "127.0.0.9:3128";
    QTest::newRow("no_proxy star") << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128")
                                   << QByteArray() << QByteArray() << QByteArray("*") << "";
    // As a school's IT writes no_proxy: address ranges and ports.
    QTest::newRow("no_proxy CIDR range holds the address")
        << "https://10.20.30.40:8443/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("localhost,10.0.0.0/8") << "";
    // A mask of 8 bits compares the first number alone: 11 is not 10, so the proxy stays in use.
    QTest::newRow("no_proxy CIDR range that does not")
        << "https://11.20.30.40/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray("10.0.0.0/8") << "127.0.0.9:3128";
    QTest::newRow("no_proxy IPv6 range") << "https://[fd00::7]/send" << QByteArray("http://127.0.0.9:3128")
                                         << QByteArray() << QByteArray() << QByteArray("fd00::/8") << "";
    // The range covers every IPv4 address, yet the host is a name. It is not looked up to find an
    // address for the comparison.
    QTest::newRow("no_proxy CIDR range never matches a name")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("0.0.0.0/0") << "127.0.0.9:3128";
    // The URL names no port, so the default of HTTPS, 443, is what the entry's port is compared
    // with. In the next row the URL says 8443, and the entry no longer applies.
    QTest::newRow("no_proxy name with the gateway's port")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("api.example.net:443") << "";
    QTest::newRow("no_proxy name with another port")
        << "https://api.example.net:8443/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("api.example.net:443") << "127.0.0.9:3128";
    QTest::newRow("no_proxy address with a port")
        << "https://10.1.1.1:8443/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray("10.1.1.1:8443") << "";
    // As Windows writes its bypass list: ';' between entries, wildcards, <local>.
    QTest::newRow("Windows list: a wildcard address range")
        << "https://10.20.30.40/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray("localhost;10.*") << "";
    QTest::newRow("Windows list: a wildcard range that does not hold it")
        << "https://110.20.30.40/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray("localhost;10.*") << "127.0.0.9:3128";
    QTest::newRow("Windows list: a wildcard name")
        << "https://sms.school.local/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("*.example.org; *.school.local") << "";
    QTest::newRow("Windows list: <local> for a name without a dot")
        << "https://smsbox/send" << QByteArray("http://127.0.0.9:3128") << QByteArray() << QByteArray()
        << QByteArray("<local>") << "";
    // The marker means a name without dots, as in the row before with "smsbox". A dotted name
    // keeps the proxy.
    QTest::newRow("Windows list: <local> is not a dotted name")
        << "https://api.example.net/send" << QByteArray("http://127.0.0.9:3128") << QByteArray()
        << QByteArray() << QByteArray("<local>") << "127.0.0.9:3128";
    QTest::newRow("nothing set") << "https://api.example.net/send" << QByteArray() << QByteArray()
                                 << QByteArray() << QByteArray() << "";
}

// Sets the variables, asks for the proxy once, puts the variables back and only then compares. A
// failed comparison returns from the function, so the environment has to be restored before the
// first one.
void TestPostOnce::proxyOfTheUrlsOwnScheme()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, httpsProxy);
    QFETCH(QByteArray, httpProxy);
    QFETCH(QByteArray, allProxy);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, proxy);
    // The capital spellings are emptied along with setting the small ones, so a value on the
    // machine running the test cannot take the place of one that the row leaves empty.
    const QList<QPair<const char *, QByteArray>> environment{{"https_proxy", httpsProxy},
        {"http_proxy", httpProxy}, {"all_proxy", allProxy}, {"no_proxy", noProxy}, {"HTTPS_PROXY", {}},
        {"ALL_PROXY", {}}, {"NO_PROXY", {}}};
    QList<QPair<const char *, QByteArray>> before;
    for (const auto &variable : environment) {
        before.append({variable.first, qgetenv(variable.first)});
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    const QNetworkProxy chosen = gatewayProxyFor(QUrl(url));
    for (const auto &variable : before) {
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    if (proxy.isEmpty()) {
        // "No proxy" must be stated as such. The default type would leave the choice to settings
        // made elsewhere in the program.
        QCOMPARE(chosen.type(), QNetworkProxy::NoProxy);
    } else {
        QCOMPARE(chosen.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QStringLiteral("%1:%2").arg(chosen.hostName()).arg(chosen.port()), proxy);
    }
}

// An https gateway with only https_proxy set goes through that proxy: the
// proxy of the test's own is asked to open a tunnel to the gateway.
void TestPostOnce::httpsProxyAloneCarriesAnHttpsGateway()
{
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray asked;
    connect(&proxy, &QTcpServer::newConnection, &proxy, [&] {
        QTcpSocket *socket = proxy.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&asked, socket] {
            asked += socket->readAll();
            if (asked.contains("\r\n\r\n")) {
                // Refusing the tunnel is enough for this test: the request for it is already
                // recorded, and no gateway has to exist behind the proxy.
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    // The old values are kept and put back right after the post, before the checks, as those may
    // leave the function.
    const QByteArray oldHttps = qgetenv("https_proxy");
    const QByteArray oldHttp = qgetenv("http_proxy");
    const QByteArray oldNo = qgetenv("no_proxy");
    qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort()).toLatin1());
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    const GatewayHttpResult result = test::offThread([&] {
        return postAndWait(QUrl(QStringLiteral("https://gateway.example.invalid:8443/send")), {},
            QByteArray("{}"), AnswerForm::generic(), 3000);
    });
    for (const auto &[name, value] : {std::pair{"https_proxy", oldHttps}, std::pair{"http_proxy", oldHttp},
             std::pair{"no_proxy", oldNo}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QVERIFY2(asked.startsWith("CONNECT gateway.example.invalid:8443 HTTP/1.1\r\n"), asked.constData());
    // The body travels inside the tunnel. As the tunnel was refused, the body never went out, and
    // the outcome is a definite "not sent" rather than a doubtful one.
    QCOMPARE(int(result.outcome), int(PostOutcome::NotSent));
}

void TestPostOnce::providerIsNeverWaitedForOnTheWindowsThread_data()
{
    QTest::addColumn<QString>("caller");
    for (const char *caller : {"post", "sms", "whatsapp", "email by interface", "admin alert"})
        QTest::newRow(caller) << caller;
}

// Every entry that waits for a provider refuses to do so on the window's
// thread, before anything goes out; the debug build's assertion is held
// back here so the refusal itself can be seen.
void TestPostOnce::providerIsNeverWaitedForOnTheWindowsThread()
{
    QFETCH(QString, caller);
    setWindowThreadPostsAssertForTests(false);
    // Turns the assertion on again however the function ends, because the switch applies beyond
    // this test and later tests should stop on such a call.
    const auto asserting = qScopeGuard([] { setWindowThreadPostsAssertForTests(true); });
    // An admin alert needs a phone number to go to. Without one it could fail for that reason and
    // never reach the refusal this row is about.
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("admin_notification_phone"), QStringLiteral("0711000009")));
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 3000));
    QVERIFY(gateways.setConfig(postOnceConfig(m_peer->url())));
    QString error;
    // The helper itself is called here without a manager around it. Its result must be "not sent",
    // with the refusal's text both as the reason for refusing and as the failure.
    if (caller == QLatin1String("post")) {
        const GatewayHttpResult result
            = postAndWait(QUrl(m_peer->url(QStringLiteral("/x"))), {}, "{}", AnswerForm::generic(), 3000);
        QVERIFY(result.notSent());
        error = result.refused;
        QCOMPARE(result.failure, windowThreadRefusal());
    } else if (caller == QLatin1String("sms")) {
        // No sendOffThread() around these calls, unlike elsewhere in this class: calling from the
        // window's thread is the very thing to be refused.
        QVERIFY(!gateways.sendSms(QStringLiteral("0700000001"), QStringLiteral("Hi"), &error));
    } else if (caller == QLatin1String("whatsapp")) {
        QVERIFY(!gateways.sendWhatsApp(QStringLiteral("0700000001"), QStringLiteral("Hi"), &error));
    } else if (caller == QLatin1String("email by interface")) {
        QVERIFY(!gateways.sendEmail(
            QStringLiteral("parent@example.com"), QStringLiteral("Term 2"), QStringLiteral("Hi"), &error));
    } else {
        QVERIFY(!gateways.sendAdminAlert(
            QStringLiteral("Fee Settlement"), QStringLiteral("Paid"), QStringLiteral("auto"), &error));
    }
    QVERIFY2(error.contains(windowThreadRefusal()), qPrintable(error));
    // Refused before a connection was made: the provider heard nothing.
    QTest::qWait(50);
    QVERIFY(m_peer->requests().isEmpty());
    // Open connections are counted as well as requests, since a link opened and left unused would
    // show that the refusal came too late.
    QCOMPARE(m_peer->openConnections(), 0);
    // Nothing went out, so nothing is held as possibly delivered.
    QVERIFY(!test::noticeStatuses().contains(QStringLiteral("UNCONFIRMED")));
}

// The wait off the window's thread is a blocking one: a queued call to an
// object of the sending thread does not run inside it.
void TestPostOnce::waitOffTheWindowsThreadRunsNothingElseOfItsThread()
{
    // The delay of 200 ms gives a queued call ample time to run if the waiting thread were turning
    // its event loop.
    m_peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.delayMs = 200;
        return reply;
    });
    bool ranInsideTheWait = false;
    const GatewayHttpResult result = test::offThread([&] {
        // Created inside the worker, the object belongs to that thread, so the queued call needs
        // that thread's event loop. The object is destroyed when the function returns, and a call
        // still waiting goes with it.
        QObject own;
        QMetaObject::invokeMethod(
            &own, [&] { ranInsideTheWait = true; }, Qt::QueuedConnection);
        return postAndWait(QUrl(m_peer->url(QStringLiteral("/x"))), {}, "{}", AnswerForm::generic(), 5000);
    });
    QVERIFY(result.accepted());
    QVERIFY(!ranInsideTheWait);
    QCOMPARE(m_peer->requests().size(), 1);
}

// The program's end asks the sending threads to end: a wait for a silent
// provider stops within a moment rather than at its time limit, and what it
// sent may have been delivered.
void TestPostOnce::threadAskedToEndStopsWaiting()
{
    // The peer takes the request and gives no answer, which leaves the helper in its wait until it
    // is told to stop.
    m_peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.silent = true;
        return reply;
    });
    // Declared before the thread, so it outlives the worker that writes to it. It is read only
    // after the thread has been seen to finish, so the two do not touch it at the same time.
    GatewayHttpResult result;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        result
            = postAndWait(QUrl(m_peer->url(QStringLiteral("/x"))), {}, "{}", AnswerForm::generic(), 600000);
    }));
    thread->start();
    // The interruption must come after the request has arrived. Asked earlier, the thread could
    // stop before its body went out, and "may have been delivered" would be the wrong result to
    // expect.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requests().size(), 1, 10000);
    thread->requestInterruption();
    // The helper's own limit is 600,000 ms, ten minutes. Ending within 10 seconds can therefore be
    // due only to the interruption.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    QVERIFY(result.maybeSent());
}

// The feedback dialog is made of widgets, so this program needs the full application object, not
// just an event loop.
QTEST_MAIN(TestPostOnce)
#include "tst_postonce.moc"
