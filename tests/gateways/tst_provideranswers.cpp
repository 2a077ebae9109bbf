// A provider's answer read as that provider writes it, against a server of
// the test's own on 127.0.0.1: each preset's declared form, the generic
// rule for an endpoint of the school's own, gzip, per-recipient results
// marked guardian by guardian, and a proxy that refuses named as the proxy.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/FeeReminders.h"
#include "core/gateways/GatewayHttp.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <zlib.h>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

AnswerForm formNamed(const QString &name)
{
    if (name == QLatin1String("africastalking"))
        return AnswerForm::africasTalking();
    if (name == QLatin1String("termii"))
        return AnswerForm::termii();
    if (name == QLatin1String("msg91"))
        return AnswerForm::msg91();
    if (name == QLatin1String("twilio"))
        return AnswerForm::twilio();
    if (name == QLatin1String("meta"))
        return AnswerForm::metaCloud();
    if (name == QLatin1String("infobip"))
        return AnswerForm::infobip();
    if (name == QLatin1String("ollama"))
        return AnswerForm::aiService(QStringLiteral("ollama"), QStringLiteral("response"));
    if (name == QLatin1String("openai"))
        return AnswerForm::aiService(QStringLiteral("openai"), QStringLiteral("choices[0].message.content"));
    if (name == QLatin1String("feedback"))
        return AnswerForm::feedbackServer();
    if (name == QLatin1String("claude"))
        return AnswerForm::aiService(QStringLiteral("claude"), QStringLiteral("content[0].text"));
    return AnswerForm::generic();
}

// Africa's Talking's documented answer, one entry per {number, code, words}.
QByteArray africasTalkingAnswer(const QString &message, const QList<QStringList> &entries)
{
    QByteArray list;
    for (const QStringList &entry : entries) {
        if (!list.isEmpty())
            list += ',';
        list += "{\"statusCode\":" + entry.at(1).toUtf8() + ",\"number\":\"" + entry.at(0).toUtf8()
            + "\",\"status\":\"" + entry.at(2).toUtf8() + "\",\"cost\":\"0\",\"messageId\":\"None\"}";
    }
    return "{\"SMSMessageData\":{\"Message\":\"" + message.toUtf8() + "\",\"Recipients\":[" + list + "]}}";
}

// Sets environment variables for the life of the guard, then puts back what was there.
class ProxyEnvironment
{
public:
    explicit ProxyEnvironment(const QList<QPair<const char *, QByteArray>> &values)
    {
        for (const auto &value : values) {
            m_before.append({value.first, qgetenv(value.first)});
            if (value.second.isEmpty())
                qunsetenv(value.first);
            else
                qputenv(value.first, value.second);
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto &value : std::as_const(m_before)) {
            if (value.second.isEmpty())
                qunsetenv(value.first);
            else
                qputenv(value.first, value.second);
        }
    }

private:
    QList<QPair<const char *, QByteArray>> m_before;
};

} // namespace

class TestProviderAnswers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answerReadInItsProvidersForm_data();
    void answerReadInItsProvidersForm();
    void africasTalkingMarksEachGuardianByOwnEntry_data();
    void africasTalkingMarksEachGuardianByOwnEntry();
    void feeReminderOfAGuardianOutOfCreditIsNotSent();
    void proxyThatRefusesIsNamed_data();
    void proxyThatRefusesIsNamed();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

void TestProviderAnswers::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
}

void TestProviderAnswers::cleanup()
{
    m_peer.reset();
    m_env.reset();
}

// Every 2xx shape a provider may write, read in the form of the preset (or
// the generic rule) it is sent through: taken only when it says so in those
// words; a refusal in those words is not sent; anything else may have been
// delivered, never sent.
void TestProviderAnswers::answerReadInItsProvidersForm_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("encoding"); // Content-Encoding sent with it
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("words"); // in the failure or the provider's words; empty: not checked

    const int taken = int(PostOutcome::Accepted);
    const int refused = int(PostOutcome::NotSent);
    const int maybe = int(PostOutcome::MaybeSent);
    const QByteArray none;

    // Refusals in words the generic rule does not know: never sent.
    const QList<QPair<const char *, QByteArray>> unknownRefusals{
        {"status false, PHP's shape", "{\"status\":false,\"message\":\"Invalid API key\"}"},
        {"status 0", "{\"status\":0}"},
        {"status \"0\"", "{\"status\":\"0\"}"},
        {"status as a code word", "{\"status\":\"INVALID_API_KEY\"}"},
        {"status \"401\"", "{\"status\":\"401\"}"},
        {"code 401", "{\"code\":401,\"message\":\"Unauthorized\"}"},
        {"result failed", "{\"result\":\"failed\"}"},
        {"response error", "{\"response\":\"error\"}"},
        {"success no", "{\"success\":\"no\"}"},
        {"errors as an object", "{\"errors\":{\"to\":\"invalid\"}}"},
        {"error_code alone", "{\"error_code\":1001}"},
        {"status nested under data", "{\"data\":{\"status\":\"failed\"}}"},
        {"a list of failures", "[{\"status\":\"failed\"}]"},
        {"success over a results list with a failure",
            "{\"status\":\"success\",\"results\":[{\"to\":\"1\",\"status\":\"sent\"},"
            "{\"to\":\"2\",\"status\":\"failed\"}]}"},
        {"XML status error", "<?xml version=\"1.0\"?><response><status>error</status></response>"},
        {"text ERROR", "ERROR: 102 Insufficient balance"},
        {"a form body", "status=failed&code=101"},
        {"JSONP", "callback({\"status\":\"failed\"})"},
        {"a JSON answer cut in the middle", "{\"status\":\"success\",\"message_id\":"},
        // A flag under the name of a count underway says the message is not on its way.
        {"not scheduled, not queued", "{\"status\":\"success\",\"id\":\"m1\",\"scheduled\":false,\"queued\":false}"},
    };
    for (const auto &shape : unknownRefusals) {
        QTest::addRow("generic: %s", shape.first)
            << "generic" << 200 << shape.second << none << maybe << QStringLiteral("not a confirmation");
    }
    QTest::newRow("generic: status error")
        << "generic" << 200 << QByteArray("{\"status\":\"error\",\"message\":\"Invalid API key\"}") << none
        << refused << QStringLiteral("Invalid API key");
    QTest::newRow("generic: gzip-encoded failure JSON")
        << "generic" << 200 << gzipped("{\"status\":\"error\",\"message\":\"Insufficient credit\"}")
        << QByteArray("gzip") << refused << QStringLiteral("Insufficient credit");
    QTest::newRow("generic: gzip-encoded 401 is read for its words")
        << "generic" << 401 << gzipped("{\"message\":\"Invalid key\"}") << QByteArray("gzip") << refused
        << QStringLiteral("Invalid key");
    QTest::newRow("generic: gzip-encoded HTML")
        << "generic" << 200
        << gzipped("<html><head><title>502 Bad Gateway</title></head><body></body></html>")
        << QByteArray("gzip") << maybe << QStringLiteral("a web page titled \u201C502 Bad Gateway\u201D");
    QTest::newRow("generic: gzip without saying so")
        << "generic" << 200 << gzipped("{\"status\":\"sent\"}") << none << taken << QString();
    QTest::newRow("generic: gzip bomb stops at the bound")
        << "generic" << 200 << gzipped(QByteArray(20 * 1024 * 1024, ' ') + "{\"status\":\"sent\"}")
        << QByteArray("gzip") << maybe << QStringLiteral("too long once decoded");
    QTest::newRow("generic: gzip that does not decode")
        << "generic" << 200 << QByteArray("\x1F\x8B\x08\x00garbage", 12) << QByteArray("gzip") << maybe
        << QStringLiteral("does not decode");
    // False alarms: clear successes with fields that merely name errors.
    QTest::newRow("generic: success with empty error fields")
        << "generic" << 201
        << QByteArray("{\"status\":\"queued\",\"code\":1701,\"error\":null,\"errors\":[],\"error_code\":0}")
        << none << taken << QString();
    QTest::newRow("generic: success true")
        << "generic" << 200 << QByteArray("{\"success\":true,\"id\":9}") << none << taken << QString();
    QTest::newRow("generic: Accepted in capitals")
        << "generic" << 200 << QByteArray("{\"status\":\"Accepted\"}") << none << taken << QString();
    QTest::newRow("generic: byte-order mark before JSON")
        << "generic" << 200 << QByteArray("\xEF\xBB\xBF{\"ok\":true}") << none << taken << QString();
    QTest::newRow("generic: text OK")
        << "generic" << 200 << QByteArray("OK: 1701") << none << taken << QString();
    QTest::newRow("generic: no body at 202")
        << "generic" << 202 << QByteArray() << none << taken << QString();
    QTest::newRow("generic: no body at 200")
        << "generic" << 200 << QByteArray() << none << maybe << QStringLiteral("an empty answer");
    QTest::newRow("generic: only white space at 200") << "generic" << 200 << QByteArray(" \r\n\t\r\n") << none
                                                      << maybe << QStringLiteral("an empty answer");
    // Successes as gateways of schools' own really write them: none is a
    // refusal, and each once read as not confirmed.
    const QList<QPair<const char *, QByteArray>> successShapes{
        {"status true, PHP's shape", "{\"status\":true,\"message\":\"SMS sent\"}"},
        {"success 1, PHP's shape", "{\"success\":1,\"message\":\"Message sent\"}"},
        {"Status and Success capitalised", "{\"Status\":\"Success\",\"MessageId\":\"ab12\"}"},
        {"STATUS in capitals", "{\"STATUS\":\"OK\",\"ID\":\"ab12\"}"},
        {"success over a message still pending",
            "{\"status\":\"success\",\"data\":{\"message_id\":\"m1\",\"status\":\"pending\"}}"},
        {"success over recipients submitted",
            "{\"success\":true,\"recipients\":[{\"to\":\"254711000001\",\"status\":\"Submitted\"},"
            "{\"to\":\"0711000002\",\"status\":\"DELIVERED\"}]}"},
        {"success with the HTTP status echoed", "{\"success\":true,\"status\":200,\"message\":\"Sent\"}"},
        {"success with an empty error object and list",
            "{\"status\":\"Success\",\"error\":{},\"errors\":{}}"},
        {"ok with an empty error list", "{\"status\":\"ok\",\"error\":[],\"warnings\":[]}"},
        {"a list of successes, one per number",
            "[{\"status\":\"success\",\"to\":\"254711000001\",\"id\":\"1\"},"
            "{\"status\":\"success\",\"to\":\"+254711000002\",\"id\":\"2\"}]"},
        // Per-recipient lists whose entries carry no verdict of their own:
        // the request's success holds for each.
        {"Textlocal's messages, an id and a number each",
            "{\"balance\":0,\"batch_id\":123456789,\"cost\":1,\"num_messages\":1,\"message\":{\"num_parts\":"
            "1,"
            "\"sender\":\"TXTLCL\"},\"receipt_url\":\"\",\"custom\":\"\",\"messages\":[{\"id\":"
            "\"1151346216\","
            "\"recipient\":254711000001}],\"status\":\"success\"}"},
        {"recipients with an id and a cost",
            "{\"success\":true,\"message\":\"Sent\",\"recipients\":[{\"id\":"
            "\"abc\",\"cost\":1,\"number\":\"254711000001\"}]}"},
        {"responses with a response code of 200",
            "{\"status\":\"success\",\"responses\":[{\"response-code\":200,\"response-description\":"
            "\"Success\",\"mobile\":254711000001,\"messageid\":1234,\"networkid\":\"1\"}]}"},
        {"an entry's status the HTTP 200 echoed",
            "{\"status\":\"success\",\"data\":[{\"phone\":\"254711000001\",\"status\":200,\"messageId\":"
            "\"m1\"}]}"},
        {"entries with an error code 0 and Success as its description",
            "{\"Status\":\"Success\",\"Message\":\"Message Submitted "
            "Successfully\",\"Data\":[{\"MobileNumber\":"
            "\"254711000001\",\"MessageId\":\"m1\",\"MessageErrorCode\":0,\"MessageErrorDescription\":"
            "\"Success\"}]}"},
        {"an entry whose error is Python's None",
            "{\"status\":\"success\",\"data\":[{\"recipient\":\"0711000001\",\"status\":\"pending\","
            "\"error\":"
            "\"None\"}]}"},
        // Counts of messages queued beside a sent count of none yet.
        {"queued 3, sent 0 yet", "{\"status\":\"queued\",\"queued\":3,\"sent\":0,\"failed\":0}"},
        {"scheduled, sent 0 yet", "{\"status\":\"success\",\"id\":\"m1\",\"sent\":0,\"scheduled\":1}"},
        {"numbers queued, none sent yet",
            "{\"status\":\"success\",\"queued\":[\"254711000001\"],\"sent\":[]}"},
        {"a message that counts none invalid",
            "{\"status\":\"success\",\"message\":\"0 invalid numbers, 3 messages sent\"}"},
        {"a message with a count of invalid numbers of 0",
            "{\"status\":\"success\",\"message\":\"Request processed. Invalid: 0, Sent: 3\"}"},
        {"a message that says no invalid numbers",
            "{\"status\":\"success\",\"message\":\"Success. No invalid numbers\"}"},
    };
    for (const auto &shape : successShapes)
        QTest::addRow("generic: %s", shape.first)
            << "generic" << 200 << shape.second << none << taken << QString();
    // A success for the request that counts its messages: the count decides.
    QTest::newRow("generic: success, 0 sent and 3 failed")
        << "generic" << 200 << QByteArray("{\"status\":\"success\",\"data\":{\"sent\":0,\"failed\":3}}")
        << none << refused << QStringLiteral("0 sent, 3 not sent");
    QTest::newRow("generic: ok with a sent count of 0 as text")
        << "generic" << 200 << QByteArray("{\"ok\":true,\"SentCount\":\"0\"}") << none << refused
        << QStringLiteral("0 sent");
    QTest::newRow("generic: success, some sent and a failed count")
        << "generic" << 200
        << QByteArray("{\"success\":true,\"summary\":{\"total_sent\":2,\"total_failed\":1}}") << none << maybe
        << QStringLiteral("2 sent, 1 not sent");
    QTest::newRow("generic: success with failed numbers listed")
        << "generic" << 200 << QByteArray("{\"status\":\"success\",\"failed_numbers\":[\"254711000001\"]}")
        << none << maybe << QStringLiteral("1 not sent");
    QTest::newRow("generic: success whose message says sent to 0/3")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"message\":\"Sent to 0/3 Total Cost: 0\"}") << none << refused
        << QStringLiteral("Sent to 0/3");
    QTest::newRow("generic: text OK that sent none") << "generic" << 200 << QByteArray("OK: 0 messages sent")
                                                     << none << maybe << QStringLiteral("not a confirmation");
    QTest::newRow("generic: success over recipients all refused")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"recipients\":[{\"number\":\"+254711000001\",\"status\":"
                      "\"InsufficientBalance\",\"statusCode\":405},{\"number\":\"+254711000002\",\"status\":"
                      "\"Failed\"}]}")
        << none << refused << QString();
    // False alarms: counts and lists of an ordinary success.
    QTest::newRow("generic: success, 3 sent and 0 failed")
        << "generic" << 200 << QByteArray("{\"status\":\"success\",\"data\":{\"sent\":3,\"failed\":0}}")
        << none << taken << QString();
    QTest::newRow("generic: success with an empty failed list and a balance of 0")
        << "generic" << 200
        << QByteArray("{\"success\":true,\"failed\":[],\"invalid\":false,\"balance\":0,\"sent\":true}")
        << none << taken << QString();
    QTest::newRow("generic: text OK with a count sent")
        << "generic" << 200 << QByteArray("OK: 1 sent, id 1701") << none << taken << QString();
    QTest::newRow("generic: success whose message says sent to 3/3")
        << "generic" << 200 << QByteArray("{\"status\":\"success\",\"message\":\"Sent to 3/3\"}") << none
        << taken << QString();
    QTest::newRow("generic: success over recipients, the one asked taken")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"data\":{\"recipients\":[{\"phone\":\"254711000001\","
                      "\"status\":\"queued\",\"cost\":0.8}]}}")
        << none << taken << QString();
    // The same shapes where something says otherwise: never sent.
    QTest::newRow("generic: Status capitalised as a failure")
        << "generic" << 200 << QByteArray("{\"Status\":\"Failed\",\"Message\":\"Invalid sender\"}") << none
        << refused << QString();
    QTest::newRow("generic: a list with one failure")
        << "generic" << 200 << QByteArray("[{\"status\":\"success\"},{\"status\":\"failed\"}]") << none
        << maybe << QStringLiteral("not a confirmation");
    QTest::newRow("generic: status true over a recipient refused")
        << "generic" << 200
        << QByteArray("{\"status\":true,\"data\":[{\"to\":\"1\",\"status\":\"INVALID_NUMBER\"}]}") << none
        << maybe << QStringLiteral("not a confirmation");
    // A success whose own words refuse every message: never sent.
    QTest::newRow("generic: success whose message says not sent")
        << "generic" << 200
        << QByteArray("{\"success\":true,\"message\":\"Message not sent: insufficient balance\"}") << none
        << maybe << QStringLiteral("not a confirmation");
    QTest::newRow("generic: success with a code of its own and insufficient balance")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"code\":\"1005\",\"message\":\"Insufficient balance\"}")
        << none << maybe << QStringLiteral("not a confirmation");
    QTest::newRow("generic: success over a map of numbers that failed")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"recipients\":{\"254711000001\":\"failed\",\"254711000002\":"
                      "\"InvalidNumber\"}}")
        << none << maybe << QStringLiteral("not a confirmation");
    QTest::newRow("generic: success over entries refused in their own words")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"data\":[{\"number\":\"254711000001\",\"status_code\":405,"
                      "\"status_text\":\"InsufficientBalance\"}]}")
        << none << refused << QString();
    QTest::newRow("generic: success over entries with an error code and no words")
        << "generic" << 200
        << QByteArray("{\"Status\":\"Success\",\"Data\":[{\"MobileNumber\":\"254711000001\","
                      "\"MessageErrorCode\":105}]}")
        << none << maybe << QStringLiteral("confirms none of its recipients");
    QTest::newRow("generic: success over entries with a status code and no words")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"data\":[{\"number\":\"254711000001\",\"statusCode\":405,"
                      "\"country_code\":\"KE\"}]}")
        << none << maybe << QStringLiteral("confirms none of its recipients");
    QTest::newRow("generic: success 1 with errors listed")
        << "generic" << 200 << QByteArray("{\"success\":1,\"errors\":[\"invalid number\"]}") << none
        << refused << QString();
    QTest::newRow("generic: byte-order mark before a refusal")
        << "generic" << 200 << QByteArray("\xEF\xBB\xBF{\"status\":\"error\",\"message\":\"No credit\"}")
        << none << refused << QStringLiteral("No credit");

    // A generic answer is taken only as a clear success with nothing in it the reader does not
    // understand; success and refusal said together, in shapes off the refusal words, are not
    // confirmed, and the thing not understood is named.
    const QList<QPair<const char *, QPair<QByteArray, QString>>> successBesideSomethingElse{
        {"text OK: not sent", {"OK: not sent", "OK: not sent"}},
        {"text OK: sent 0 of 3", {"OK: sent 0 of 3", "OK: sent 0 of 3"}},
        {"text OK with a sentence after it", {"OK. Balance too low to send", "Balance too low"}},
        {"a second JSON document after the first",
            {"{\"status\":\"success\"}{\"status\":\"failed\",\"message\":\"Insufficient balance\"}",
                "two documents"}},
        {"a second JSON document on its own line",
            {"{\"status\":\"success\"}\n[{\"to\":\"254711000001\",\"status\":\"blocked\"}]",
                "two documents"}},
        {"a PHP notice after the JSON",
            {"{\"status\":\"success\"}<br />\n<b>Notice</b>: Undefined index: to",
                "more after its document"}},
        {"XML that counts 0 sent",
            {"<?xml version=\"1.0\"?><response><status>OK</status><sent>0</sent><total>3</total></response>",
                "not a confirmation"}},
        {"XML with a member it does not know",
            {"<response><status>OK</status><queue>held</queue></response>", "not a confirmation"}},
        {"camel-case errorCode and errorMessage",
            {"{\"status\":\"success\",\"errorCode\":105,\"errorMessage\":\"Insufficient balance\"}",
                "errorCode"}},
        {"a sentence: balance too low to send",
            {"{\"status\":\"success\",\"message\":\"Balance too low to send\"}", "Balance too low to send"}},
        {"a count it cannot read: sent 0/3", {"{\"status\":\"success\",\"sent\":\"0/3\"}", "0/3"}},
        {"an unknown member", {"{\"status\":\"success\",\"queue_state\":\"held\"}", "queue_state"}},
        {"an unknown member in a nested object",
            {"{\"status\":\"success\",\"data\":{\"id\":\"m1\",\"dnd\":true}}", "dnd"}},
        {"a warning listed", {"{\"ok\":true,\"warnings\":[\"sender id not approved\"]}", "warnings"}},
        {"a word that merely ends in id: valid false",
            {"{\"status\":\"success\",\"valid\":false}", "valid"}},
        {"a word that merely ends in id: paid no", {"{\"status\":\"success\",\"paid\":\"no\"}", "paid"}},
        {"an identifier holding true or false", {"{\"status\":\"success\",\"messageId\":false}", "messageId"}},
        {"a verdict word it does not know", {"{\"status\":\"partial\"}", "not a confirmation"}},
        {"success over a recipient entry with a member it does not know",
            {"{\"status\":\"success\",\"recipients\":[{\"to\":\"254711000001\",\"status\":\"queued\","
             "\"dnd_state\":\"held\"}]}",
                "confirms none of its recipients"}},
    };
    for (const auto &shape : successBesideSomethingElse) {
        QTest::addRow("generic: %s", shape.first)
            << "generic" << 200 << shape.second.first << none << maybe << shape.second.second;
    }
    // Clear successes it understands whole.
    QTest::newRow("generic: XML status OK with an id")
        << "generic" << 200
        << QByteArray("<?xml version=\"1.0\"?><response><status>OK</status>"
                      "<messageid>1701</messageid></response>")
        << none << taken << QString();
    QTest::newRow("generic: identifiers in every writing")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"messageId\":\"m1\",\"batch_id\":7,\"requestIDs\":[\"r1\"],"
                      "\"networkid\":\"1\",\"ID\":\"x\"}")
        << none << taken << QString();
    QTest::newRow("generic: text OK with an id after id")
        << "generic" << 200 << QByteArray("OK id 1701") << none << taken << QString();
    QTest::newRow("generic: success with a cost, a balance and a time")
        << "generic" << 200
        << QByteArray("{\"status\":\"success\",\"message\":\"Message queued for delivery\",\"cost\":0.8,"
                      "\"balance\":120,\"currency\":\"KES\",\"timestamp\":\"2026-03-14T10:05:09Z\"}")
        << none << taken << QString();

    // A 502 or 504 that is not the provider's own answer comes from a box in front of it: the
    // provider may have taken the message. The provider's own JSON at 502 is its refusal.
    QTest::newRow("generic: 502 web page from a box in front")
        << "generic" << 502
        << QByteArray("<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>") << none
        << maybe << QStringLiteral("a web page titled \u201C502 Bad Gateway\u201D");
    QTest::newRow("generic: 504 with no body")
        << "generic" << 504 << QByteArray() << none << maybe << QStringLiteral("in front of the provider");
    QTest::newRow("africastalking: 504 text from a box in front")
        << "africastalking" << 504 << QByteArray("upstream request timeout") << none << maybe
        << QStringLiteral("upstream request timeout");
    QTest::newRow("generic: 502 with the provider's own JSON")
        << "generic" << 502 << QByteArray("{\"status\":\"error\",\"message\":\"route down\"}") << none
        << refused << QStringLiteral("route down");
    // Meta's answer for a template message it holds or paused: not sent now.
    QTest::newRow("meta: accepted")
        << "meta" << 200
        << QByteArray("{\"messaging_product\":\"whatsapp\",\"contacts\":[{\"input\":\"254711000001\","
                      "\"wa_id\":\"254711000001\"}],\"messages\":[{\"id\":\"wamid.1\",\"message_status\":"
                      "\"accepted\"}]}")
        << none << taken << QString();
    QTest::newRow("meta: held for quality assessment")
        << "meta" << 200
        << QByteArray("{\"messaging_product\":\"whatsapp\",\"messages\":[{\"id\":\"wamid.1\","
                      "\"message_status\":\"held_for_quality_assessment\"}]}")
        << none << maybe << QStringLiteral("held_for_quality_assessment");
    QTest::newRow("meta: paused")
        << "meta" << 200
        << QByteArray("{\"messaging_product\":\"whatsapp\",\"messages\":[{\"id\":\"wamid.1\","
                      "\"message_status\":\"paused\"}]}")
        << none << maybe << QStringLiteral("paused");
    QTest::newRow("africastalking: do-not-disturb rejection, 409")
        << "africastalking" << 201
        << africasTalkingAnswer(QStringLiteral("Sent to 0/1 Total Cost: 0"),
               {{"+254711000001", "409", "DoNotDisturbRejection"}})
        << none << refused << QStringLiteral("DoNotDisturbRejection");

    // The program's own feedback server declares its answer by its status alone.
    QTest::newRow("feedback: 201 with an empty body")
        << "feedback" << 201 << QByteArray() << none << taken << QString();
    QTest::newRow("feedback: 200 with a web page")
        << "feedback" << 200 << QByteArray("<html><title>Thanks</title></html>") << none << taken
        << QString();
    QTest::newRow("feedback: 200 with words of failure")
        << "feedback" << 200 << QByteArray("{\"status\":\"error\"}") << none << taken << QString();
    QTest::newRow("feedback: 500") << "feedback" << 500 << QByteArray("oops") << none << refused << QString();

    // Africa's Talking lists each recipient.
    QTest::newRow("africastalking: out of credit")
        << "africastalking" << 201
        << africasTalkingAnswer(QStringLiteral("Sent to 0/3 Total Cost: 0"),
               {{"+254711000001", "405", "InsufficientBalance"},
                   {"+254711000002", "405", "InsufficientBalance"},
                   {"+254711000003", "405", "InsufficientBalance"}})
        << none << refused << QStringLiteral("Sent to 0/3");
    QTest::newRow("africastalking: one taken of two")
        << "africastalking" << 201
        << africasTalkingAnswer(QStringLiteral("Sent to 1/2 Total Cost: KES 0.8000"),
               {{"+254711000001", "101", "Success"}, {"+254711000002", "403", "InvalidPhoneNumber"}})
        << none << taken << QString();
    QTest::newRow("africastalking: refused with an empty list")
        << "africastalking" << 201
        << QByteArray("{\"SMSMessageData\":{\"Message\":\"InvalidSenderId\",\"Recipients\":[]}}") << none
        << refused << QStringLiteral("InvalidSenderId");
    QTest::newRow("africastalking: a status code it never wrote")
        << "africastalking" << 201
        << africasTalkingAnswer(QStringLiteral("Sent to 0/1"), {{"+254711000001", "109", "Deferred"}}) << none
        << maybe << QStringLiteral("confirms none of its recipients");
    QTest::newRow("africastalking: the generic success is not its form")
        << "africastalking" << 200 << QByteArray("{\"status\":\"success\"}") << none << maybe
        << QStringLiteral("not in Africa's Talking's form");
    QTest::newRow("africastalking: numbers without a plus, codes as text, fields of its own")
        << "africastalking" << 201
        << QByteArray(
               "{\"SMSMessageData\":{\"Message\":\"Sent to 2/2 Total Cost: KES 1.6000\",\"Recipients\":["
               "{\"statusCode\":\"101\",\"number\":\"254711000001\",\"status\":\"Success\",\"cost\":"
               "\"KES 0.8000\",\"messageId\":\"ATXid_1\",\"messageParts\":1},{\"statusCode\":102,"
               "\"number\":\"+254711000002\",\"status\":\"queued\",\"cost\":\"KES 0.8000\",\"messageId\":"
               "\"ATXid_2\"}]}}")
        << none << taken << QStringLiteral("Sent to 2/2");
    QTest::newRow("termii: OK in capitals")
        << "termii" << 200
        << QByteArray("{\"code\":\"OK\",\"message_id\":\"3017\","
                      "\"message\":\"Successfully Sent\",\"balance\":\"9.5\","
                      "\"user\":\"Greenfield\"}")
        << none << taken << QString();
    QTest::newRow("termii: ok") << "termii" << 200
                                << QByteArray(
                                       "{\"code\":\"ok\",\"message_id\":\"301\",\"message\":\"Successfully "
                                       "Sent\",\"balance\":9}")
                                << none << taken << QString();
    QTest::newRow("termii: no code") << "termii" << 200 << QByteArray("{\"message\":\"Successfully Sent\"}")
                                     << none << maybe << QStringLiteral("not in Termii's form");
    QTest::newRow("msg91: error") << "msg91" << 200
                                  << QByteArray("{\"type\":\"error\",\"message\":\"Authentication failure\"}")
                                  << none << refused << QStringLiteral("Authentication failure");
    QTest::newRow("msg91: success") << "msg91" << 200
                                    << QByteArray("{\"type\":\"success\",\"message\":\"37\"}") << none
                                    << taken << QString();
    QTest::newRow("twilio: queued") << "twilio" << 201
                                    << QByteArray(
                                           "{\"sid\":\"SM1\",\"status\":\"queued\",\"error_code\":null}")
                                    << none << taken << QString();
    QTest::newRow("twilio: failed")
        << "twilio" << 201
        << QByteArray("{\"sid\":\"SM1\",\"status\":\"failed\",\"error_message\":\"Unreachable destination\"}")
        << none << refused << QStringLiteral("Unreachable destination");
    QTest::newRow("twilio: a status without its sid")
        << "twilio" << 201 << QByteArray("{\"status\":\"queued\"}") << none << maybe
        << QStringLiteral("not in Twilio's form");
    QTest::newRow("meta: message id")
        << "meta" << 200
        << QByteArray("{\"messaging_product\":\"whatsapp\",\"messages\":[{\"id\":"
                      "\"wamid.1\"}]}")
        << none << taken << QString();
    QTest::newRow("meta: error object")
        << "meta" << 200
        << QByteArray("{\"error\":{\"message\":\"Recipient not in allowed list\",\"code\":131030}}") << none
        << refused << QStringLiteral("Recipient not in allowed list");
    QTest::newRow("meta: no message id")
        << "meta" << 200 << QByteArray("{\"messaging_product\":\"whatsapp\"}") << none << maybe
        << QStringLiteral("not in Meta's form");
    QTest::newRow("infobip: pending")
        << "infobip" << 200
        << QByteArray("{\"messageId\":\"a1\",\"status\":{\"groupId\":1,\"groupName\":"
                      "\"PENDING\"}}")
        << none << taken << QString();
    QTest::newRow("infobip: accepted, group 0")
        << "infobip" << 200
        << QByteArray("{\"messageId\":\"a1\",\"status\":{\"groupId\":0,\"groupName\":\"ACCEPTED\","
                      "\"name\":\"MESSAGE_ACCEPTED\"}}")
        << none << taken << QString();
    // The preset's address is the template one, whose answer lists its
    // messages.
    QTest::newRow("infobip: a template's answer")
        << "infobip" << 200
        << QByteArray("{\"messages\":[{\"to\":\"254711000001\",\"messageCount\":1,\"messageId\":\"m1\","
                      "\"status\":{\"groupId\":1,\"groupName\":\"PENDING\",\"id\":7,\"name\":"
                      "\"PENDING_ENROUTE\",\"description\":\"Message sent to next instance\"}}],"
                      "\"bulkId\":\"b1\"}")
        << none << taken << QString();
    QTest::newRow("infobip: a template refused")
        << "infobip" << 200
        << QByteArray("{\"messages\":[{\"to\":\"254711000001\",\"status\":{\"groupId\":5,\"groupName\":"
                      "\"REJECTED\",\"description\":\"Destination not registered\"}}],\"bulkId\":\"b1\"}")
        << none << refused << QStringLiteral("Destination not registered");
    QTest::newRow("infobip: rejected")
        << "infobip" << 200
        << QByteArray(
               "{\"status\":{\"groupName\":\"REJECTED\",\"description\":\"Destination not registered\"}}")
        << none << refused << QStringLiteral("Destination not registered");
    QTest::newRow("infobip: a group it never wrote")
        << "infobip" << 200 << QByteArray("{\"status\":{\"groupName\":\"SCHEDULED\"}}") << none << maybe
        << QStringLiteral("not in Infobip's form");
    QTest::newRow("ollama: a reply") << "ollama" << 200 << QByteArray("{\"response\":\"[]\",\"done\":true}")
                                     << none << taken << QString();
    QTest::newRow("ollama: an error") << "ollama" << 200 << QByteArray("{\"error\":\"model not found\"}")
                                      << none << refused << QStringLiteral("model not found");
    QTest::newRow("openai: a reply with fields of its own")
        << "openai" << 200
        << QByteArray("{\"id\":\"chatcmpl-1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,"
                      "\"message\":{\"role\":\"assistant\",\"content\":\"[]\",\"refusal\":null},"
                      "\"finish_reason\":\"stop\"}],\"usage\":{\"total_tokens\":9},\"error\":null}")
        << none << taken << QString();
    QTest::newRow("claude: a reply") << "claude" << 200
                                     << QByteArray("{\"id\":\"msg_1\",\"type\":\"message\",\"role\":"
                                                   "\"assistant\",\"content\":[{\"type\":\"text\",\"text\":"
                                                   "\"[]\"}],\"stop_reason\":\"end_turn\"}")
                                     << none << taken << QString();
    QTest::newRow("ollama: the generic success is not its reply")
        << "ollama" << 200 << QByteArray("{\"status\":\"success\"}") << none << maybe
        << QStringLiteral("not in ollama's form");
}

void TestProviderAnswers::answerReadInItsProvidersForm()
{
    QFETCH(QString, form);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, encoding);
    QFETCH(int, outcome);
    QFETCH(QString, words);
    m_peer->setResponder([&](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = status;
        reply.body = body;
        reply.contentType = "text/html; charset=UTF-8";
        if (!encoding.isEmpty())
            reply.headers = {{"Content-Encoding", encoding}};
        return reply;
    });
    const GatewayHttpResult result = test::offThread([&] {
        return postAndWait(QUrl(m_peer->url(QStringLiteral("/send"))), {{"Content-Type", "application/json"}},
            "{\"to\":\"0711000001\"}", formNamed(form), 5000);
    });
    QCOMPARE(m_peer->requests().size(), 1);
    // The request asks for no encoding.
    QVERIFY(!m_peer->requests().first().hasHeader("Accept-Encoding"));
    QCOMPARE(int(result.outcome), outcome);
    if (!words.isEmpty()) {
        const QString said = result.failure + QLatin1Char('|') + result.providerWords + QLatin1Char('|')
            + QString::fromUtf8(result.body);
        QVERIFY2(said.contains(words), qPrintable(said));
    }
    if (outcome == int(PostOutcome::MaybeSent)) {
        QVERIFY2(result.failure.endsWith(notSentAgainText()), qPrintable(result.failure));
        QVERIFY(!result.reason.isEmpty());
    }
}

// Africa's Talking's answer marks each guardian by their own entry, and the
// user reads how many went and the provider's words for the rest.
void TestProviderAnswers::africasTalkingMarksEachGuardianByOwnEntry_data()
{
    QTest::addColumn<QList<QStringList>>("entries"); // {number as the provider writes it, code, words}
    QTest::addColumn<int>("sent");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("told");        // exactly, or "~part" for a part of it
    QTest::addColumn<QStringList>("numbers"); // as the school wrote them; empty: three Kenyan numbers
    // A generic endpoint's answer (MSpace or the school's own) instead of
    // Africa's Talking's; empty: Africa's Talking's, built from the entries.
    QTest::addColumn<QByteArray>("generic");

    QTest::newRow("out of credit") << QList<QStringList>{{"+254711000001", "405", "InsufficientBalance"},
        {"+254711000002", "405", "InsufficientBalance"}, {"+254711000003", "405", "InsufficientBalance"}}
                                   << 0 << QStringList{"FAILED", "FAILED", "FAILED"}
                                   << QStringLiteral("0 of 3 sent: InsufficientBalance") << QStringList()
                                   << QByteArray();
    QTest::newRow("two invalid numbers")
        << QList<QStringList>{{"+254711000001", "101", "Success"},
               {"+254711000002", "403", "InvalidPhoneNumber"}, {"+254711000003", "403", "InvalidPhoneNumber"}}
        << 1 << QStringList{"SENT", "FAILED", "FAILED"} << QStringLiteral("1 of 3 sent: InvalidPhoneNumber")
        << QStringList() << QByteArray();
    QTest::newRow("two kinds of refusal")
        << QList<QStringList>{{"+254711000001", "102", "Queued"},
               {"+254711000002", "403", "InvalidPhoneNumber"}, {"+254711000003", "406", "UserInBlacklist"}}
        << 1 << QStringList{"SENT", "FAILED", "FAILED"}
        << QStringLiteral("1 of 3 sent: InvalidPhoneNumber (1), UserInBlacklist (1)") << QStringList()
        << QByteArray();
    QTest::newRow("one left out of the list")
        << QList<QStringList>{{"+254711000001", "100", "Processed"}, {"+254711000003", "101", "Success"}} << 2
        << QStringList{"SENT", "UNCONFIRMED", "SENT"} << QStringLiteral("~1 may have been delivered")
        << QStringList() << QByteArray();
    QTest::newRow("entries in another order, numbers as sent")
        << QList<QStringList>{{"0711000003", "101", "Success"}, {"0711000001", "405", "InsufficientBalance"},
               {"0711000002", "101", "Success"}}
        << 2 << QStringList{"FAILED", "SENT", "SENT"} << QStringLiteral("2 of 3 sent: InsufficientBalance")
        << QStringList() << QByteArray();
    QTest::newRow("a code it never wrote for everyone")
        << QList<QStringList>{{"+254711000001", "109", "Deferred"}, {"+254711000002", "109", "Deferred"},
               {"+254711000003", "109", "Deferred"}}
        << 0 << QStringList{"UNCONFIRMED", "UNCONFIRMED", "UNCONFIRMED"}
        << QStringLiteral("~3 may have been delivered") << QStringList() << QByteArray();
    // A Kenyan and a Ugandan guardian whose numbers share their last nine
    // digits: each is read by the entry written with their own digits.
    QTest::newRow("two countries sharing nine digits")
        << QList<QStringList>{{"+256711000001", "403", "InvalidPhoneNumber"},
               {"+254711000001", "101", "Success"}, {"+254711000003", "101", "Success"}}
        << 2 << QStringList{"SENT", "FAILED", "SENT"} << QStringLiteral("2 of 3 sent: InvalidPhoneNumber")
        << QStringList{"+254711000001", "+256711000001", "0711000003"} << QByteArray();
    // A generic success that counts or lists its messages.
    QTest::newRow("generic: success, 0 sent and 3 failed")
        << QList<QStringList>() << 0 << QStringList{"FAILED", "FAILED", "FAILED"}
        << QStringLiteral("~0 sent, 3 not sent") << QStringList()
        << QByteArray("{\"status\":\"success\",\"data\":{\"sent\":0,\"failed\":3}}");
    QTest::newRow("generic: success, 2 sent and 1 failed, not named")
        << QList<QStringList>() << 0 << QStringList{"UNCONFIRMED", "UNCONFIRMED", "UNCONFIRMED"}
        << QStringLiteral("~2 sent, 1 not sent") << QStringList()
        << QByteArray("{\"status\":\"success\",\"data\":{\"sent\":2,\"failed\":1}}");
    QTest::newRow("generic: success over a list, one refused")
        << QList<QStringList>() << 2 << QStringList{"SENT", "FAILED", "SENT"}
        << QStringLiteral("~InvalidNumber") << QStringList()
        << QByteArray("{\"status\":\"success\",\"data\":[{\"to\":\"254711000001\",\"status\":\"sent\"},"
                      "{\"to\":\"254711000002\",\"status\":\"failed\",\"reason\":\"InvalidNumber\"},"
                      "{\"to\":\"254711000003\",\"status\":\"queued\"}]}");
    QTest::newRow("generic: Textlocal's messages, one refused in its own words")
        << QList<QStringList>() << 2 << QStringList{"SENT", "FAILED", "SENT"}
        << QStringLiteral("~InvalidNumber") << QStringList()
        << QByteArray("{\"status\":\"success\",\"balance\":0,\"messages\":[{\"id\":\"1\",\"recipient\":"
                      "254711000001},{\"id\":\"2\",\"recipient\":254711000002,\"error\":\"InvalidNumber\"},"
                      "{\"id\":\"3\",\"recipient\":254711000003}]}");
    QTest::newRow("generic: Textlocal's messages, an id and a number each (false alarm)")
        << QList<QStringList>() << 3 << QStringList{"SENT", "SENT", "SENT"} << QString() << QStringList()
        << QByteArray("{\"status\":\"success\",\"balance\":0,\"num_messages\":3,\"messages\":[{\"id\":\"1\","
                      "\"recipient\":254711000001},{\"id\":\"2\",\"recipient\":254711000002},{\"id\":\"3\","
                      "\"recipient\":254711000003}]}");
    QTest::newRow("generic: success, 3 sent (false alarm)")
        << QList<QStringList>() << 3 << QStringList{"SENT", "SENT", "SENT"} << QString() << QStringList()
        << QByteArray("{\"status\":\"success\",\"data\":{\"sent\":3,\"failed\":0}}");
}

void TestProviderAnswers::africasTalkingMarksEachGuardianByOwnEntry()
{
    QFETCH(QList<QStringList>, entries);
    QFETCH(int, sent);
    QFETCH(QStringList, notices);
    QFETCH(QString, told);
    QFETCH(QStringList, numbers);
    QFETCH(QByteArray, generic);
    if (numbers.isEmpty())
        numbers = QStringList{"0711000001", "0711000002", "0711000003"};
    m_peer->setResponder([&](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = generic.isEmpty() ? 201 : 200;
        reply.body = generic.isEmpty()
            ? africasTalkingAnswer(QStringLiteral("Sent to %1/3").arg(sent), entries)
            : generic;
        return reply;
    });
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 5000));
    GatewayConfig config;
    config.smsProvider = generic.isEmpty() ? QStringLiteral("africastalking") : QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("at-key-1");
    config.smsUsername = QStringLiteral("greenfield");
    QVERIFY(gateways.setConfig(config));
    int count = -1;
    QString error;
    (void)test::sendOffThread(gateways, [&](CommunicationGatewayManager &g) {
        return g.sendSmsBulk(numbers, "Fees are due.", &count, &error);
    });
    // One request carried the three numbers.
    QCOMPARE(m_peer->requests().size(), 1);
    QCOMPARE(count, sent);
    QCOMPARE(test::noticeStatuses(), notices);
    if (told.startsWith(QLatin1Char('~')))
        QVERIFY2(error.contains(told.mid(1)), qPrintable(error));
    else
        QCOMPARE(error, told);
}

// A school out of credit sees no reminder reported as sent; a guardian whose
// SMS was refused and whose e-mail may have arrived is not PARTIAL, since
// nothing was accepted.
void TestProviderAnswers::feeReminderOfAGuardianOutOfCreditIsNotSent()
{
    const QList<QPair<QString, QString>> guardians{
        {"0711000001", ""}, {"0711000002", "baraka@home.test"}, {"", "chege@home.test"}};
    for (int i = 0; i < guardians.size(); ++i) {
        const int id = test::insertLearner(QStringLiteral("ADM-%1").arg(i + 1));
        test::execOrFail(
            QStringLiteral("UPDATE students SET guardian_phone = ?, guardian_email = ? WHERE id = ?"),
            {guardians.at(i).first, guardians.at(i).second, id});
        test::execOrFail(
            QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                           "payment_method, reference_code, amount, term, academic_year, tx_date, "
                           "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1000, "
                           "'Term 1', '2026', '2026-01-10', 'Bursar')"),
            {QStringLiteral("INV-%1").arg(i + 1), id});
    }
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        if (request.path().contains(QLatin1String("/africastalking/"))) {
            QList<QStringList> entries;
            for (const QString &number : request.formValue(QStringLiteral("to")).split(QLatin1Char(',')))
                entries.append({number, QStringLiteral("405"), QStringLiteral("InsufficientBalance")});
            reply.status = 201;
            reply.body = africasTalkingAnswer(QStringLiteral("Sent to 0/2 Total Cost: 0"), entries);
        } else {
            // The e-mail interface answers in a shape that confirms nothing.
            reply.body = "{\"status\":\"0\"}";
        }
        return reply;
    });
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_peer, 5000));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("africastalking");
    config.smsApiKey = QStringLiteral("at-key-1");
    config.smsUsername = QStringLiteral("greenfield");
    config.emailProvider = QStringLiteral("mspace");
    config.emailDeliveryMode = QStringLiteral("json_api");
    config.emailApiKey = QStringLiteral("mail-key-1");
    config.emailApiUrl = m_peer->url(QStringLiteral("/mail"));
    QVERIFY(gateways.setConfig(config));
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.schoolName = QStringLiteral("Greenfield Academy");
    const FeeReminderOutcome outcome = test::sendOffThread(gateways,
        [reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) { return FeeReminders::send(g, reminders); });
    QCOMPARE(outcome.smsSent, 0);
    QCOMPARE(outcome.smsStatus, QStringLiteral("0 of 2 sent: InsufficientBalance"));
    QCOMPARE(outcome.emailSent, 0);
    QStringList reminders;
    for (const test::NoticeRow &row : test::noticeRows()) {
        if (row.type == QLatin1String("FEE_REMINDER"))
            reminders << row.status;
    }
    QCOMPARE(reminders, (QStringList{"FAILED", "UNCONFIRMED", "UNCONFIRMED"}));
}

// A proxy the school set is named when it refuses, and one this program
// cannot use is named before anything is sent, never gone around.
void TestProviderAnswers::proxyThatRefusesIsNamed_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("proxyAnswer"); // empty: the proxy closes without a word
    QTest::addColumn<bool>("proxyAsked");
    QTest::addColumn<QString>("told"); // {port} is the proxy's
    QTest::newRow("407") << QByteArray("http")
                         << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                                       "Basic realm=\"school\"\r\nContent-Length: 0\r\n\r\n")
                         << true
                         << QStringLiteral(
                                "The school's proxy 127.0.0.1:{port} (from https_proxy) asks for a user "
                                "name and password; nothing was sent.");
    QTest::newRow("403") << QByteArray("http")
                         << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << true
                         << QStringLiteral(
                                "The school's proxy 127.0.0.1:{port} (from https_proxy) refused the "
                                "connection; nothing was sent.");
    QTest::newRow("502") << QByteArray("http")
                         << QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n") << true
                         << QStringLiteral("The school's proxy 127.0.0.1:{port} (from https_proxy) could not "
                                           "reach the provider");
    QTest::newRow("reached over https") << QByteArray("https") << QByteArray() << false
                                        << QStringLiteral("The school's proxy 127.0.0.1:{port} (from "
                                                          "https_proxy) is reached over https");
    QTest::newRow("a scheme it does not know") << QByteArray("ftp") << QByteArray() << false
                                               << QStringLiteral("(from https_proxy) is of a kind this "
                                                                 "program cannot use (ftp://)");
}

void TestProviderAnswers::proxyThatRefusesIsNamed()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QByteArray, proxyAnswer);
    QFETCH(bool, proxyAsked);
    QFETCH(QString, told);
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    QByteArray asked;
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
    QList<QPair<const char *, QByteArray>> values{
        {"https_proxy", scheme + "://127.0.0.1:" + QByteArray::number(proxy.serverPort())}};
    for (const char *name : {"HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        values.append({name, QByteArray()});
    const ProxyEnvironment environment(values);
    const GatewayHttpResult result = test::offThread([&] {
        return postAndWait(QUrl(QStringLiteral("https://gateway.example.invalid:8443/send")), {},
            QByteArray("{}"), AnswerForm::generic(), 3000 * test::kSanitizerSlowdown);
    });
    QCOMPARE(int(result.outcome), int(PostOutcome::NotSent));
    QCOMPARE(asked.startsWith("CONNECT gateway.example.invalid:8443 HTTP/1.1\r\n"), proxyAsked);
    const QString expected
        = QString(told).replace(QStringLiteral("{port}"), QString::number(proxy.serverPort()));
    QVERIFY2(result.failure.contains(expected), qPrintable(result.failure));
    QVERIFY2(!result.failure.contains(QLatin1String("TLS connection failed")), qPrintable(result.failure));
}

QTEST_GUILESS_MAIN(TestProviderAnswers)
#include "tst_provideranswers.moc"
