// The companion portal's server against real clients on 127.0.0.1: raw
// sockets that send requests whole, in pieces, slowly, oversized or as
// garbage, and the sign-in with its tokens. The router runs over a table of
// test endpoints, so its rules are checked whatever endpoints the program has.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/gateways/GatewayHttp.h"
#include "core/lan/PairingCode.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// One answer as the tests compare it. A status of 0 means that no status line could be read, as
// after a failed connection. json() gives an empty object when the body is not a JSON object, so a
// lookup in an HTML or cut-off body yields an empty value and fails the comparison instead of
// stopping the test.
struct HttpAnswer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

HttpAnswer parseAnswer(const QByteArray &raw)
{
    HttpAnswer answer;
    // The first blank line parts head from body, and its four bytes belong to neither. Without
    // one, all that came counts as head and the body stays empty, so a half-received answer still
    // shows its status.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    answer.head = end < 0 ? raw : raw.left(end);
    answer.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    // The status is read by position: "HTTP/1.1 " is nine characters, so the three after it are
    // the code, 200 in "HTTP/1.1 200 OK". Empty or shorter input gives 0, since toInt() answers 0
    // for text that is not a number.
    answer.status = raw.mid(9, 3).toInt();
    return answer;
}

// Sends the pieces with a pause between them and reads until the server
// closes the connection (or five seconds pass).
QByteArray rawExchange(quint16 port, const QList<QByteArray> &pieces, int pauseMs = 0)
{
    // The waits below run this thread's event loop instead of blocking in the socket. The server
    // made by init() belongs to the same thread and needs that loop to take the connection and to
    // answer, so a blocking read here would keep it from being served.
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, port);
    // An empty result stands for no connection; parseAnswer() turns it into status 0, which no
    // expected status in these tests equals.
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    // flush() hands each piece to the system before the next is written, and the pause runs the
    // loop so the server can read it on its own. With no pause the pieces may well arrive
    // together, which is all a request sent as one piece needs.
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        client.flush();
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
    // The server closing the connection marks the end of the answer, whatever length it announces.
    // If it stays open, the marker is added to what came, so a comparison of the exact bytes fails
    // and shows why. The last readAll() picks up bytes that were still buffered at the disconnect.
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000))
        return received + "<still open>";
    received += client.readAll();
    return received;
}

// Builds a well-formed request for the tests that are not about framing. Content-Type and
// Content-Length are written only when there is a body, and Authorization only when there is a
// token, so leaving an argument out tests its absence. The host is localhost, which the server
// accepts as its own name.
QByteArray requestBytes(const QByteArray &method, const QByteArray &target, const QString &token = QString(),
    const QByteArray &body = QByteArray())
{
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n";
    if (!token.isEmpty())
        raw += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    return raw + "\r\n" + body;
}

// ---- Test endpoints -----------------------------------------------------

QString g_actingDuringWait;
// The test endpoints receive nothing but the exchange, so what they see while a request runs
// reaches the test through globals. The test that reads them clears them first, because a value
// left by an earlier request would look like a fresh one.
QString g_actingInNestedRequest;
// The outside service that waitEndpoint() asks. It points to a peer on the stack of one test and
// is null otherwise. waitEndpoint() uses it unchecked, so it must be set before /api/wait is
// requested and the peer must outlive that request.
HttpPeer *g_slowPeer = nullptr;

// Sends back what the server made of the request. "user" and "role" come from the identity of the
// token, "acting" from the database manager, so a test can tell whether the two agree. The parsed
// body is included, which lets the framing tests see that pieces and chunks were joined correctly.
void echoEndpoint(LanExchange &exchange)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("user"), exchange.identity().user);
    answer.insert(QStringLiteral("role"), exchange.identity().role);
    answer.insert(QStringLiteral("acting"), DatabaseManager::instance().actingUser().username);
    answer.insert(QStringLiteral("method"), exchange.request().method);
    answer.insert(QStringLiteral("q"), exchange.request().query.queryItemValue(QStringLiteral("q")));
    answer.insert(QStringLiteral("body"), exchange.bodyObject());
    exchange.replyJson(200, "OK", answer);
}

void learnerEndpoint(LanExchange &exchange)
{
    // A missing or unreadable id becomes 0. No learner is expected under it, and learnerAccess()
    // uses this to check that a lookup without a learner is refused rather than allowed.
    const int id = exchange.request().query.queryItemValue(QStringLiteral("id")).toInt();
    QJsonObject answer;
    answer.insert(
        QStringLiteral("allowed"), exchange.canAccessLearner(DatabaseManager::instance().studentById(id)));
    exchange.replyJson(200, "OK", answer);
}

void changeEndpoint(LanExchange &exchange)
{
    // The audit entry is the change itself: it leaves a row the tests can count and whose actor
    // they can read. The signal is sent only after the write succeeded, so a listener does not
    // hear of a change that was not stored.
    if (!DatabaseManager::instance().logAudit(QStringLiteral("LAN_TEST"), QStringLiteral("changed"))) {
        exchange.replyJson(500, "Internal Server Error", QJsonObject{{QStringLiteral("ok"), false}});
        return;
    }
    emit exchange.server().lanActionExecuted(QStringLiteral("Changed by %1").arg(exchange.identity().user));
    exchange.replyJson(200, "OK", QJsonObject{{QStringLiteral("ok"), true}});
}

// Waits for an outside service off its thread while the thread's loop runs
// on; whatever else runs meanwhile must not act as this request's user.
void waitEndpoint(LanExchange &exchange)
{
    // The timer is set before the wait and fires inside it: 50 ms is well before the 400 ms the
    // peer takes to answer. It therefore records who is acting while this request is still open
    // but suspended.
    QTimer::singleShot(50, [] { g_actingDuringWait = DatabaseManager::instance().actingUser().username; });
    {
        // The suspension covers just this block. Its end, before the answer is put together,
        // brings the request's own user back, so the "acting" read afterwards must be that user
        // again. Reading it inside the block would show somebody else.
        const ActingUserSuspension suspension;
        (void)test::offThread([&] {
            return postAndWait(QUrl(g_slowPeer->url(QStringLiteral("/slow"))), {}, QByteArray("{}"),
                AnswerForm::generic(), 5000);
        });
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("acting"), DatabaseManager::instance().actingUser().username);
    exchange.replyJson(200, "OK", answer);
}

// Asked by a second client while waitEndpoint() is still waiting. It notes the user it acts as,
// which must be its own token's user and not the one whose request is suspended around it.
void nestedEndpoint(LanExchange &exchange)
{
    g_actingInNestedRequest = DatabaseManager::instance().actingUser().username;
    exchange.replyJson(200, "OK", QJsonObject());
}

// Returns without a reply and without putting one off. The router has to notice this and answer in
// the endpoint's place, otherwise the client would wait until it gave up.
void silentEndpoint(LanExchange &)
{ }

// Puts its answer off, the way an endpoint that waits on a device does; the
// test runs it when it likes.
std::optional<LanLaterAnswer> g_later;

// Unlike silentEndpoint(), this one also returns without a reply but takes charge of the answer.
// The request stays open until the test calls g_later with the function that writes the reply,
// which lets the school change in between.
void laterEndpoint(LanExchange &exchange)
{
    g_later = exchange.answerLater();
}

// Each entry begins with the path, the method and, after a flag, the handler. An empty method
// accepts whatever method is sent, which is why PUT /api/echo is answered, while a named one turns
// others away: POST /api/get-only gets 404. The list is given to the server's constructor in
// init(), so these paths stand in for the program's own endpoints.
QList<LanRoute> testRoutes()
{
    return {
        {QStringLiteral("/api/echo"), QString(), false, echoEndpoint},
        {QStringLiteral("/api/get-only"), QStringLiteral("GET"), false, echoEndpoint},
        // Parents ask this one too: it admits them.
        {QStringLiteral("/api/learner"), QStringLiteral("GET"), false, learnerEndpoint, nullptr, QByteArray(),
            true},
        {QStringLiteral("/api/change"), QStringLiteral("POST"), true, changeEndpoint},
        // The window's thread's own ways of waiting (a loop run inside a
        // request, an answer put off) are asked on it.
        LanRoute{QStringLiteral("/api/wait"), QStringLiteral("POST"), false, waitEndpoint}
            .answeredOnWindowThread(),
        LanRoute{QStringLiteral("/api/nested"), QStringLiteral("GET"), false, nestedEndpoint}
            .answeredOnWindowThread(),
        {QStringLiteral("/api/silent"), QString(), false, silentEndpoint},
        LanRoute{QStringLiteral("/api/later"), QStringLiteral("POST"), false, laterEndpoint}
            .answeredOnWindowThread(),
    };
}

// The search goes through children at all depths, so a client's socket is counted wherever beneath
// the server it is parented. A count that does not fall back to 0 means that closed connections
// are being kept.
int socketsUnder(const SchoolLanServer &server)
{
    return int(server.findChildren<QTcpSocket *>().size());
}

} // namespace

// Each test, and each row of a test with data, runs between init() and cleanup(). It therefore
// begins with a fresh database, its own server and port, and no failed sign-ins remembered from
// the row before, so rows may use up the sign-in limit or damage the school without disturbing the
// next.
class TestSchoolLanServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsOnTheGivenPortOrAFreeOne();
    void pairingTokenIsMadeStoredEncryptedAndKept();
    void theAccessCodeIsTheFilesAtEveryDesk_data();
    void theAccessCodeIsTheFilesAtEveryDesk();
    void aCodeReplacedAtAnotherDeskHoldsHereAtOnce();
    void overLongTextIsRefusedBeforeAnyEndpoint_data();
    void overLongTextIsRefusedBeforeAnyEndpoint();
    void preflightAnswersWithoutCrossSiteHeaders();
    void router_data();
    void router();
    void answerOfAnEndpointThatSaysNothingIs500();
    void requestsArriveInPiecesAndSlowly();
    void refusedFrames_data();
    void refusedFrames();
    void clientRequests_data();
    void clientRequests();
    void expectContinueIsAnswered();
    void headIsAnsweredAsGetWithoutBody_data();
    void headIsAnsweredAsGetWithoutBody();
    void socketsAreFreedOnceClosed();
    void tokenShapeAndExpiry();
    void tokenIssuedUnderAClockAheadEndsWhenItIsPutRight();
    void tamperedOrForeignTokensAreRefused();
    void staffSignInLeavesTheDesktopUserAlone();
    void staffTokenLapsesWithItsAccount_data();
    void staffTokenLapsesWithItsAccount();
    void pairingSignIn();
    void parentSignIn_data();
    void parentSignIn();
    void parentOfLearnerWhoLeftIsToldSo_data();
    void parentOfLearnerWhoLeftIsToldSo();
    void failedCodeAndParentSignInsAreLimitedPerAddress();
    void staffSignInDoesNotHoldUpOtherClients();
    void portalStaffSignInCannotLockTheDesktop_data();
    void portalStaffSignInCannotLockTheDesktop();
    void learnerAccess_data();
    void learnerAccess();
    void endpointsActAsTheTokenUserButNotDuringAWait();
    void endpointChangeIsSignalled();
    void worksWithQNetworkAccessManager();
    void completionAfterAWaitWritesNothingToAReplacedSchool_data();
    void completionAfterAWaitWritesNothingToAReplacedSchool();
    void closedSchoolIsSaidToEveryRequest_data();
    void closedSchoolIsSaidToEveryRequest();

private:
    // Posts the body to /api/login and returns the token, or an empty text when the answer holds
    // none. The answer, if asked for, is filled in on success and on refusal alike, so the status
    // and message can be checked.
    QString signIn(const QJsonObject &body, HttpAnswer *answer = nullptr);
    HttpAnswer call(const QByteArray &method, const QByteArray &target, const QString &token = QString(),
        const QByteArray &body = QByteArray());

    // The environment is declared first and so would be destroyed last, after the server that
    // works on its database. cleanup() keeps the same order explicitly.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    // The port the system chose for this test's server. It changes from one test to the next, so
    // requests that carry it in a Host or Origin header must read it here.
    quint16 m_port = 0;
};

void TestSchoolLanServer::init()
{
    // The order matters: the database must exist before anybody signs in or gets an account, and
    // the server comes last because starting it already reads and stores its access code in that
    // database.
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // The desktop's user is "desk", a name no portal account has. A test that finds "desk" acting
    // therefore knows it is seeing the desktop's session and not that of a token.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    QVERIFY(addAccount(QStringLiteral("admin"), QStringLiteral("Secret#2026"), QStringLiteral("Principal"),
        QStringLiteral("Amina Head")));
    QVERIFY(addAccount(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("Paul Otieno")));
    // Port 0 lets the system pick a free port, so the tests do not depend on a fixed one being
    // available. The chosen port is known only after start() has succeeded.
    m_server = std::make_unique<SchoolLanServer>(nullptr, testRoutes());
    QVERIFY(m_server->start(0));
    m_port = m_server->serverPort();
}

void TestSchoolLanServer::cleanup()
{
    // The server goes before the environment, since it still uses the database while it closes.
    // The clock is put back as well: several tests move it by minutes, hours or a year, and the
    // next test's tokens would otherwise be issued under the moved time.
    m_server.reset();
    Clock::setFixed(defaultTestNow());
    m_env.reset();
}

QString TestSchoolLanServer::signIn(const QJsonObject &body, HttpAnswer *answer)
{
    // The sign-in is sent without a token, as a phone that has none yet would do it.
    const HttpAnswer reply
        = call("POST", "/api/login", QString(), QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (answer)
        *answer = reply;
    return reply.json().value(QStringLiteral("token")).toString();
}

HttpAnswer TestSchoolLanServer::call(
    const QByteArray &method, const QByteArray &target, const QString &token, const QByteArray &body)
{
    // Opens a new connection for each request and returns when the server has closed it. The calls
    // of a test are thus served strictly one after the other; tests that need two at once use
    // sockets of their own.
    return parseAnswer(rawExchange(m_port, {requestBytes(method, target, token, body)}));
}

void TestSchoolLanServer::startsOnTheGivenPortOrAFreeOne()
{
    // A port some other program holds: the server takes one the system picks.
    QTcpServer other;
    // The other listener takes all IPv4 interfaces, so the port cannot be free for the server on
    // any of them.
    QVERIFY(other.listen(QHostAddress::Any, 0));
    SchoolLanServer server;
    QVERIFY(server.start(other.serverPort()));
    // The portal's address has to carry the port really taken, not the one asked for, or the
    // phones would be sent to the other program.
    QVERIFY(server.serverPort() != other.serverPort());
    QVERIFY(server.portalUrl().endsWith(QStringLiteral(":%1/").arg(server.serverPort())));
    const QString firstToken = server.pairingToken();
    const quint16 bound = server.serverPort();
    QVERIFY(server.start(8480)); // listening already: nothing changes
    QCOMPARE(server.serverPort(), bound);
    QCOMPARE(server.pairingToken(), firstToken);

    // The port given when it is free.
    other.close();
    SchoolLanServer second;
    QVERIFY(second.start(bound == other.serverPort() ? 0 : other.serverPort()) && second.isListening());
    second.stop();
    QVERIFY(!second.isListening());
}

void TestSchoolLanServer::pairingTokenIsMadeStoredEncryptedAndKept()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Starting the server made the code, whether or not anybody asks for it,
    // sealed with the school's key.
    const QString stored = db.setting(QStringLiteral("lan_pairing_token"));
    // The prefix tells a code sealed with the school's key from the other forms that may be
    // stored. It is checked together with the code itself being absent from the stored text.
    QVERIFY(stored.startsWith(QLatin1String("school:v1:")));
    const QString token = m_server->pairingToken();
    // Sixteen upper-case hexadecimal digits are the form of a code the server makes itself. A code
    // stored by other means may look different, as the next steps show.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(token).hasMatch());
    QVERIFY(!stored.contains(token));

    // A new process reads the same code; a long code stored in clear is used
    // as it stands and not rewritten; a short or missing one is replaced.
    QCOMPARE(SchoolLanServer().pairingToken(), token);
    // A server that was never started is enough here, since pairingToken() reads the setting by
    // itself. The 13 characters of this code are long enough to be kept, and the setting is
    // compared afterwards to show that reading it did not seal or change it.
    db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("PLAINCODE1234"));
    QCOMPARE(SchoolLanServer().pairingToken(), QStringLiteral("PLAINCODE1234"));
    QCOMPARE(db.setting(QStringLiteral("lan_pairing_token")), QStringLiteral("PLAINCODE1234"));
    // Five characters are too few, so a new code of 16 is made and stored sealed. The last server
    // then reads that same code, which shows the replacement was written down and not made up
    // again at each start.
    db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("SHORT"));
    const QString renewed = SchoolLanServer().pairingToken();
    QCOMPARE(renewed.size(), 16);
    QVERIFY(db.setting(QStringLiteral("lan_pairing_token")).startsWith(QLatin1String("school:v1:")));
    QCOMPARE(SchoolLanServer().pairingToken(), renewed);
}

// Another desk (a process of its own) leaves the code in the file in one of
// the forms a desk meets: this desk reads it at its next sign-in, reseals an
// older desk's code it can read, and never writes over one it cannot read.
void TestSchoolLanServer::theAccessCodeIsTheFilesAtEveryDesk_data()
{
    // "readable" says whether this desk can open the stored code, and with it whether the code
    // signs anybody in. "resealed" is true just for the form this desk can open but that is not
    // yet sealed with the school's key; the other forms must stay in the file byte for byte.
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("resealed");
    QTest::newRow("sealed with the school's key") << "school" << true << false;
    QTest::newRow("an older desk's, sealed with this workstation's key") << "workstation" << true << true;
    QTest::newRow("an older desk's, sealed at another workstation") << "foreign" << false << false;
    QTest::newRow("the school's key removed at another desk") << "key gone" << false << false;
    QTest::newRow("in clear, from an older program") << "plain" << true << false;
}

void TestSchoolLanServer::theAccessCodeIsTheFilesAtEveryDesk()
{
    QFETCH(QString, form);
    QFETCH(bool, readable);
    QFETCH(bool, resealed);
    DatabaseManager &db = DatabaseManager::instance();
    const QString code = QStringLiteral("0A1B2C3D4E5F6071");
    const QString before = m_server->pairingToken();
    QVERIFY(!before.isEmpty());
    // The plain form keeps the code as it is. The others replace it by a sealed text, with the
    // school's key for "school" and "key gone" and with the workstation's key for "workstation"
    // and "foreign". What tells the two of a pair apart is done to the keys further on.
    QString stored = code;
    if (form == QLatin1String("school") || form == QLatin1String("key gone"))
        stored = PairingCode::seal(code);
    if (form == QLatin1String("workstation") || form == QLatin1String("foreign"))
        QVERIFY(SecurityUtils::encryptSettingValue(code, &stored));
    QVERIFY(!stored.isEmpty());
    // A desk of an older version reads a text of a seal it does not know as
    // a code in clear, long enough to keep: it never writes over it.
    if (form == QLatin1String("school"))
        QVERIFY(SecurityUtils::decryptSettingValue(stored).trimmed().size() > 11);
    // The write goes through another process, not through this one's database manager, so the
    // running server has no call or signal to learn from and must find the new code in the file.
    // For "key gone" the same script then removes the sealing key, which leaves a sealed text that
    // nobody can open.
    QString script
        = QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = 'lan_pairing_token';")
              .arg(stored);
    if (form == QLatin1String("key gone"))
        script += QStringLiteral("DELETE FROM school_settings WHERE key = 'lan_pairing_seal_key';");
    QVERIFY(otherDeskWrites(script));
    // The key may be set aside only after the code was sealed with it above. The cached copy has
    // to be dropped too, otherwise this process would go on opening the text with the key it
    // remembers.
    if (form == QLatin1String("foreign")) {
        // This desk's workstation key is another than the one that sealed it.
        QVERIFY(SecurityUtils::setAsideWorkstationKeyFile());
        SecurityUtils::resetWorkstationKeyCacheForTests();
    }

    const auto signInWith = [this](const QString &typed) {
        HttpAnswer answer;
        signIn({{QStringLiteral("pairing_token"), typed}}, &answer);
        return answer.status;
    };
    // The old code is refused in each row, also where the new one cannot be read: the server must
    // not fall back on the code it knew before. For the row "workstation" the next steps give 200
    // for the new code, then a stored text that begins with "school:v1:".
    QCOMPARE(signInWith(before), 401);
    QCOMPARE(signInWith(code), readable ? 200 : 401);
    QCOMPARE(m_server->pairingToken(), readable ? code : QString());
    // An unreadable code gives an empty text and a problem to show; a readable one gives the code
    // and no problem. The two are checked together so that a desk without a usable code can say
    // why.
    QCOMPARE(m_server->pairingCodeProblem().isEmpty(), readable);
    // A desk started now reads the same; one that cannot read it leaves it.
    SchoolLanServer another;
    // Starting a server makes a code when none is stored. Here one is stored that may be
    // unreadable, and the comparison below shows that a start does not take this for a missing one
    // and write over the code other desks still use.
    QVERIFY(another.start(0));
    QCOMPARE(another.pairingToken(), readable ? code : QString());
    const QString after = db.setting(QStringLiteral("lan_pairing_token"));
    if (resealed) {
        QVERIFY2(after.startsWith(QLatin1String("school:v1:")), qPrintable(after));
        QVERIFY(!after.contains(code));
    } else {
        QCOMPARE(after, stored);
    }
    if (form == QLatin1String("foreign"))
        QVERIFY(m_server->pairingCodeProblem().contains(QLatin1String("another workstation")));
}

// "New Staff Access Code" at one desk: at every other desk the old code
// signs nobody in from the next try, the phones it paired are signed out,
// and the new one signs in, with no restart.
void TestSchoolLanServer::aCodeReplacedAtAnotherDeskHoldsHereAtOnce()
{
    const QString old = m_server->pairingToken();
    // The phone's session is shown to work before the code changes, so the 401 further down can
    // come only from the replacement.
    const QString paired = signIn({{QStringLiteral("pairing_token"), old}});
    QVERIFY(!paired.isEmpty());
    QCOMPARE(call("GET", "/api/echo", paired).status, 200);
    const QString replacement = QStringLiteral("FEDCBA9876543210");
    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = 'lan_pairing_token';")
            .arg(PairingCode::seal(replacement))));
    // The old code is tried first, before any other call that might make the server look at the
    // stored code again. The refusal therefore shows that the sign-in itself reads the file.
    HttpAnswer answer;
    QVERIFY(signIn({{QStringLiteral("pairing_token"), old}}, &answer).isEmpty());
    QCOMPARE(answer.status, 401);
    QCOMPARE(call("GET", "/api/echo", paired).status, 401);
    QVERIFY(!signIn({{QStringLiteral("pairing_token"), replacement}}).isEmpty());
    QCOMPARE(m_server->pairingToken(), replacement);
}

// A phone's text is bounded: past the bound the request is refused whole,
// naming the field, and nothing is written; a sign-in's name and password
// are one guess of a bounded size. No answer may be framed by another site.
void TestSchoolLanServer::overLongTextIsRefusedBeforeAnyEndpoint_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named");
    // 4000 characters are still accepted and 4001 are not; testing both sides pins the bound to
    // the exact character. The accepted row also shows that the refusals are not caused by
    // something else in the request.
    const QString atBound(4000, QLatin1Char('a'));
    const QString past(4001, QLatin1Char('a'));
    QTest::newRow("a field at the bound")
        << QByteArray("/api/change") << QJsonObject{{"note", atBound}} << 200 << QString();
    QTest::newRow("a field past it") << QByteArray("/api/change") << QJsonObject{{"note", past}} << 413
                                     << "note";
    // The field is named with its path, counted from 0: the long text is in the second object of
    // the list, hence items[1].note. Fields inside lists have to be searched as well, or a long
    // text could be wrapped in one to get past the bound.
    QTest::newRow("a field inside a list past it")
        << QByteArray("/api/change")
        << QJsonObject{{"items", QJsonArray{QJsonObject{{"ok", "x"}}, QJsonObject{{"note", past}}}}} << 413
        << "items[1].note";
    // The sign-in has tighter bounds than other requests and another status: 257 characters of
    // password give 400, although a field of that length would pass elsewhere.
    QTest::newRow("a sign-in's password past a password's length")
        << QByteArray("/api/login")
        << QJsonObject{{"username", "admin"}, {"password", QString(257, QLatin1Char('p'))}} << 400
        << "password";
    QTest::newRow("a sign-in's name past a name's length")
        << QByteArray("/api/login")
        << QJsonObject{{"username", QString(129, QLatin1Char('n'))}, {"password", "Secret#2026"}} << 400
        << "user name";
}

void TestSchoolLanServer::overLongTextIsRefusedBeforeAnyEndpoint()
{
    QFETCH(QByteArray, target);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, named);
    // A sign-in is asked without a token, the other requests with a valid one, so that a refusal
    // concerns the length of the text and not a missing session.
    const QString token = target == "/api/login"
        ? QString()
        : m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    // The count is taken after the token was issued and just before the request, so the comparison
    // at the end covers nothing but the request.
    const qint64 before = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toLongLong();
    const HttpAnswer answer = call("POST", target, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QCOMPARE(answer.status, status);
    QVERIFY(answer.head.contains("X-Frame-Options: DENY"));
    QVERIFY(answer.head.contains("frame-ancestors 'none'"));
    // The accepted row ends here. /api/change has written its audit entry for it, so the count of
    // entries would rightly differ; the check that nothing was written is for the refused rows.
    if (named.isEmpty())
        return;
    QVERIFY2(
        answer.json().value(QStringLiteral("message")).toString().contains(named), answer.body.constData());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toLongLong(), before);
}

// No answer names another site that may read it: the portal page is served
// from the portal's own origin.
void TestSchoolLanServer::preflightAnswersWithoutCrossSiteHeaders()
{
    // The whole answer is compared byte by byte, including the order of the headers, so a header
    // added later, such as one that lets other sites read the answer, makes this test fail.
    const QByteArray expected = "HTTP/1.1 204 No Content\r\n"
                                "Content-Type: application/json; charset=utf-8\r\n"
                                "Content-Length: 0\r\n"
                                "Cache-Control: no-store\r\n"
                                "X-Frame-Options: DENY\r\n"
                                "Content-Security-Policy: frame-ancestors 'none'\r\n"
                                "Connection: close\r\n\r\n";
    // No token is sent, and the path has no endpoint, yet both requests get the same 204: a
    // preflight is answered before the token, the endpoint and the portal page are looked at.
    QCOMPARE(rawExchange(m_port, {requestBytes("OPTIONS", "/api/anything")}), expected);
    QCOMPARE(rawExchange(m_port, {requestBytes("OPTIONS", "/")}), expected);
}

void TestSchoolLanServer::router_data()
{
    QTest::addColumn<QByteArray>("request"); // "<METHOD> <target>"
    QTest::addColumn<QString>("auth");       // "token", "none", or a header value
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // exact body, or "html", or "echo"

    // These bodies are compared as exact bytes, so the order of the keys counts. It differs
    // between the two: the 401 begins with "message", the 404 with "ok".
    const QByteArray unauthorised = R"({"message":"Authentication required.","ok":false})";
    const QByteArray notFound = R"({"ok":false,"message":"Endpoint not found."})";
    QTest::newRow("no token") << QByteArray("GET /api/echo") << "none" << 401 << unauthorised;
    QTest::newRow("unknown path") << QByteArray("GET /api/nothing") << "token" << 404 << notFound;
    // The path is compared with its case, so /API/x does not fall under the endpoints and gets the
    // portal page. That page needs no token and is served for other methods too, as the POST in
    // the next row shows.
    QTest::newRow("upper-case API is the page")
        << QByteArray("GET /API/x") << "none" << 200 << QByteArray("html");
    QTest::newRow("root") << QByteArray("POST /") << "none" << 200 << QByteArray("html");
    QTest::newRow("favicon") << QByteArray("GET /favicon.ico") << "none" << 200 << QByteArray("html");
    // This row and the next ask the same thing without and with a token. Without one the answer is
    // 401, with one it is 404: the token is checked before the path and method are matched, so a
    // client that is not signed in does not learn which endpoints exist.
    QTest::newRow("login by GET, no token") << QByteArray("GET /api/login") << "none" << 401 << unauthorised;
    QTest::newRow("login by GET, token") << QByteArray("GET /api/login") << "token" << 404 << notFound;
    // Methods are compared with their case. "options" is not OPTIONS, so it is not taken for a
    // preflight and needs a token like other requests.
    QTest::newRow("lower-case options") << QByteArray("options /api/echo") << "none" << 401 << unauthorised;
    QTest::newRow("endpoint, any method")
        << QByteArray("PUT /api/echo") << "token" << 200 << QByteArray("echo");
    QTest::newRow("method mismatch") << QByteArray("POST /api/get-only") << "token" << 404 << notFound;
    QTest::newRow("trailing slash") << QByteArray("GET /api/echo/") << "token" << 404 << notFound;
    // The escapes are undone before the endpoint is looked up: %65 is the letter e, so the path
    // becomes /api/echo. The query is decoded as well, and "a%20b" must reach the endpoint as "a
    // b".
    QTest::newRow("escaped path") << QByteArray("GET /api/%65cho?q=a%20b") << "token" << 200
                                  << QByteArray("echo");
    // The header name and the scheme are both written in lower case, with extra blanks before the
    // scheme, and the token must still be found.
    QTest::newRow("bearer in lower case")
        << QByteArray("GET /api/echo") << "bearer" << 200 << QByteArray("echo");
    QTest::newRow("basic scheme") << QByteArray("GET /api/echo") << "Basic YWRtaW46eA==" << 401
                                  << unauthorised;
    // The valid token is put into the target and in no header. It must not be accepted there,
    // because addresses end up in histories and logs.
    QTest::newRow("token in the query")
        << QByteArray("GET /api/echo?token=") << "query" << 401 << unauthorised;
    // A request line that is not a method, a target and a version is
    // refused, not read as a request for the portal page.
    QTest::newRow("garbage line") << QByteArray("\x01\x02garbage") << "none" << 400
                                  << QByteArray(R"({"message":"The request head is malformed.","ok":false})");
}

void TestSchoolLanServer::router()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, auth);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    // The request line is completed here, which puts a blank after the target. The "query" case
    // relies on it: it replaces "?token= " together with that blank, so the token lands at the end
    // of the target and before the version.
    QByteArray raw = request + " HTTP/1.1\r\nHost: localhost\r\n";
    if (auth == QLatin1String("token"))
        raw += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    else if (auth == QLatin1String("bearer"))
        raw += "authorization:   bearer " + token.toLatin1() + "\r\n";
    else if (auth == QLatin1String("query"))
        raw.replace("?token= ", QByteArray("?token=" + token.toLatin1() + ' '));
    else if (auth != QLatin1String("none"))
        raw += "Authorization: " + auth.toLatin1() + "\r\n";
    const HttpAnswer answer = parseAnswer(rawExchange(m_port, {raw + "\r\n"}));

    QCOMPARE(answer.status, status);
    if (body == "html") {
        QVERIFY(answer.head.contains("Content-Type: text/html; charset=utf-8\r\n"));
        QVERIFY(answer.body.startsWith("<!DOCTYPE html>"));
    } else if (body == "echo") {
        QCOMPARE(answer.json().value(QStringLiteral("user")).toString(), QStringLiteral("admin"));
        // Of the rows that expect an echo, just the one with the escaped path has a query, and its
        // value is checked here. The row with a token in the query expects a refusal and is
        // compared as exact bytes instead.
        if (request.contains('?'))
            QCOMPARE(answer.json().value(QStringLiteral("q")).toString(), QStringLiteral("a b"));
    } else {
        QCOMPARE(answer.body, body);
        QVERIFY(answer.head.contains("Content-Type: application/json; charset=utf-8\r\n"));
    }
    // Checked for pages, echoes and refusals alike: the length announced must be that of the bytes
    // sent, since a client that keeps to it would otherwise cut the body or wait for more.
    QVERIFY(answer.head.contains(
        QByteArray("Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n")));
}

void TestSchoolLanServer::answerOfAnEndpointThatSaysNothingIs500()
{
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    // /api/silent returns without replying. The status must be a 500 with a JSON body that says ok
    // is false, so the phone gets a definite failure and not an empty answer.
    const HttpAnswer answer = call("GET", "/api/silent", token);
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.json().value(QStringLiteral("ok")), QJsonValue(false));
}

void TestSchoolLanServer::requestsArriveInPiecesAndSlowly()
{
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const QByteArray body = R"({"note":"roll-call for Grade 4 East","count":41})";
    const QByteArray raw = requestBytes("POST", "/api/echo", token, body);
    // Split in the blank line and in the middle of the body; each piece
    // arrives on its own.
    const qsizetype blank = raw.indexOf("\r\n\r\n");
    // With the body starting at blank + 4, the second piece ends after the first line end of the
    // blank line. The third holds the second line end and 3 bytes of body, the fourth the next 9
    // and the last the rest. A server that looks for the blank line inside one piece, or takes the
    // first bytes of body for the whole, fails here.
    const QList<QByteArray> pieces = {raw.left(10), raw.mid(10, blank + 2 - 10), raw.mid(blank + 2, 5),
        raw.mid(blank + 7, 9), raw.mid(blank + 16)};
    const HttpAnswer answer = parseAnswer(rawExchange(m_port, pieces, 60));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(QStringLiteral("body")).toObject(), QJsonDocument::fromJson(body).object());
}

void TestSchoolLanServer::refusedFrames_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QByteArray head = "POST /api/echo HTTP/1.1\r\n";
    const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n";
    // 17 KB of one header and no blank line: the head has to be refused once it grows past its
    // limit, without waiting for an end that may not come.
    QTest::newRow("head without end")
        << head + "X-Pad: " + QByteArray(17 * 1024, 'a') << 431 << "Request too large.";
    // 1048577 is one byte more than 1 MiB. Just two bytes of body follow, so the refusal must rest
    // on the announced length and come before the body is collected.
    QTest::newRow("body announced too large")
        << head + "Content-Length: 1048577\r\n\r\n{}" << 413 << "Request too large.";
    // 40 bytes are announced and 8 are sent. The request can never become whole, so it is the
    // deadline set in refusedFrames() that ends it with a 400.
    QTest::newRow("body cut short") << head + "Content-Length: 40\r\n\r\n{\"note\":" << 400
                                    << "Request incomplete.";
    QTest::newRow("nothing at all") << QByteArray() << 400 << "Request incomplete.";
    QTest::newRow("unreadable length")
        << head + "Content-Length: 12x\r\n\r\n{}" << 400 << "Request incomplete.";
    // The chunk announces 8 bytes and holds 5, and no closing chunk follows. As with the short
    // body above, the deadline ends the wait.
    QTest::newRow("chunked body cut short") << chunked + "\r\n8\r\n{\"a\":" << 400 << "Request incomplete.";
    QTest::newRow("chunk size not hex") << chunked + "\r\nzz\r\n{}\r\n0\r\n\r\n"
                                        << 400 << "The chunked request body is malformed.";
    // The chunk of 2 bytes is complete with "{}", and a line end must follow. The server finds
    // "XX" there and has to refuse, because from that point on it could no longer tell sizes from
    // content.
    QTest::newRow("chunk without its line end") << chunked + "\r\n2\r\n{}XX0\r\n\r\n"
                                                << 400 << "The chunked request body is malformed.";
    // Chunk sizes are hexadecimal: 100001 is 1048577, the same one byte past the limit as in the
    // row with a length. The size line alone must be enough for the refusal.
    QTest::newRow("chunks past the body limit") << chunked + "\r\n100001\r\n" << 413 << "Request too large.";
    // The two headers may disagree about where the body ends, and which of them counts would be a
    // guess, so the request is refused even though the body here is well formed.
    QTest::newRow("chunked and a length")
        << head + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
        << 400 << "A request may not carry both a Content-Length and a Transfer-Encoding.";
    QTest::newRow("another coding")
        << head + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
        << 400
        << "Only a chunked Transfer-Encoding is accepted; send the body as it is with its Content-Length.";
    // A header cut short before its colon read as a whole request.
    QTest::newRow("header line without a colon") << head + "Transfer-Encod\n\r\n"
                                                 << 400 << "The request head is malformed.";
}

void TestSchoolLanServer::refusedFrames()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The rows that are cut short are answered only when the deadline passes. 300 ms keeps them
    // quick and well inside the five seconds rawExchange() waits, after which the answer would
    // count as missing.
    m_server->setRequestTimeoutMs(300);
    // A new connection picks up the shorter deadline.
    const HttpAnswer answer = parseAnswer(rawExchange(m_port, {raw}));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(), message);
}

// What curl, Python's clients and browsers send besides a plain request
// with a Content-Length, and what a page of another site may send.
void TestSchoolLanServer::clientRequests_data()
{
    // Qt Test builds the rows before init() has started the server that will answer them, so
    // neither the token nor the port is known yet. "TOKEN" and "PORT" hold their places until
    // clientRequests() fills them in.
    QTest::addColumn<QByteArray>("raw"); // "TOKEN" stands for a Principal's token
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("note"); // the echoed body's note, or the refusal's message

    const QByteArray auth = "Authorization: Bearer TOKEN\r\n";
    const QByteArray post = "POST /api/echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + auth;
    const QByteArray json = R"({"note":"sent"})";
    const QByteArray length = "Content-Length: " + QByteArray::number(json.size()) + "\r\n";
    const QString crossSite = QStringLiteral("Requests from another site are not accepted.");
    const QString notJson = QStringLiteral("Send the request body as application/json.");

    // The sizes are 4 and b, which is 11: {"no and te":"sent"} join to the 15 bytes of
    // {"note":"sent"}. The cut falls inside a key, so the chunks must be joined before the JSON is
    // read, and the extension after the semicolon must be passed over.
    QTest::newRow("chunked body") << post
            + "Content-Type: application/json\r\n"
              "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"no\r\nb;ext=1\r\nte\":\"sent\"}\r\n0\r\n\r\n"
                                  << 200 << "sent";
    // F is 15, the length of the whole JSON text. The header after the closing chunk belongs to
    // the request and must be read past, and "Chunked" with a capital is the same coding.
    QTest::newRow("chunked body with a trailer")
        << post + "Content-Type: application/json\r\nTransfer-Encoding: Chunked\r\n\r\nF\r\n" + json
            + "\r\n0\r\nX-Checksum: 1\r\n\r\n"
        << 200 << "sent";
    QTest::newRow("json with a charset")
        << post + "Content-Type: Application/JSON; charset=utf-8\r\n" + length + "\r\n" + json << 200
        << "sent";
    // A browser lets a page send plain text or a form to another site without asking first, but
    // asks before it sends application/json. Insisting on that type, also where none is given,
    // keeps such bodies from reaching an endpoint even though they hold valid JSON.
    QTest::newRow("plain-text body") << post + "Content-Type: text/plain\r\n" + length + "\r\n" + json << 415
                                     << notJson;
    QTest::newRow("form body") << post + "Content-Type: application/x-www-form-urlencoded\r\n" + length
            + "\r\n"
            + json << 415 << notJson;
    QTest::newRow("body without a type") << post + length + "\r\n" + json << 415 << notJson;
    // A browser sends an Origin with the portal page's own posts too, so the header as such is no
    // reason to refuse; it has to name the same host and port as the request.
    QTest::newRow("own origin") << post
            + "Origin: http://127.0.0.1:PORT\r\nContent-Type: application/json\r\n" + length + "\r\n"
            + json << 200 << "sent";
    QTest::newRow("another site") << post
            + "Origin: http://evil.example\r\nContent-Type: application/json\r\n" + length + "\r\n"
            + json << 403 << crossSite;
    QTest::newRow("another port of the host")
        << post + "Origin: http://127.0.0.1:1\r\nContent-Type: application/json\r\n" + length + "\r\n" + json
        << 403 << crossSite;
    // "null" is what a browser sends for a page whose origin it will not name. It matches no host
    // and is refused, here even for a GET without a body.
    QTest::newRow("opaque origin") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n") + auth
            + "Origin: null\r\n\r\n"
                                   << 403 << crossSite;
    // This sign-in has two faults, a foreign origin and a plain-text body, and must get the 403:
    // the origin is judged before the type. The next row has just the second fault and gets the
    // 415.
    QTest::newRow("another site's sign-in")
        << QByteArray("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://evil.example\r\n"
                      "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}")
        << 403 << crossSite;
    QTest::newRow("plain-text sign-in")
        << QByteArray("POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
                      "Content-Length: 2\r\n\r\n{}")
        << 415 << notJson;
    // A target may be written as a whole address. It is accepted when it names this server, and
    // the path and query are then taken from it. There is no body, so the echoed note is empty.
    QTest::newRow("absolute target")
        << QByteArray("GET http://127.0.0.1:PORT/api/echo?q=a%20b HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n")
            + auth + "\r\n"
        << 200 << "";
    // Line ends of a bare LF, and a length written with leading zeros, are
    // read as what they are.
    QTest::newRow("bare LF line ends") << QByteArray(post).replace("\r\n", "\n")
            + "Content-Type: application/json\n" + QByteArray(length).replace("\r\n", "\n") + "\n"
            + json << 200 << "sent";
    QTest::newRow("bare LF in a chunked body") << QByteArray(post).replace("\r\n", "\n")
            + "Content-Type: application/json\nTransfer-Encoding: chunked\n\nF\n" + json
            + "\n0\n\n" << 200 << "sent";
    // Eight zeros and then the size make 0000000015, which is 15. A reader that goes by the number
    // of digits, or takes a leading zero for octal, would get another length.
    QTest::newRow("length with leading zeros") << post
            + "Content-Type: application/json\r\nContent-Length: 00000000" + QByteArray::number(json.size())
            + "\r\n\r\n" + json << 200 << "sent";
    // A page of another site whose name was made to point at this machine
    // is not served, nor may it use up the sign-ins.
    const QString misdirected = QStringLiteral("Open the portal at the address the school computer shows.");
    QTest::newRow("another host") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: evil.example\r\n") + auth
            + "\r\n" << 421 << misdirected;
    // Host and Origin agree here, so comparing the one with the other finds nothing wrong. What
    // refuses the request is that the host is not a name or address of this machine, and that has
    // to be checked by itself.
    QTest::newRow("rebound name with its own origin")
        << QByteArray(
               "POST /api/echo HTTP/1.1\r\nHost: evil.example:PORT\r\nOrigin: http://evil.example:PORT\r\n")
            + auth + "Content-Type: application/json\r\n" + length + "\r\n" + json
        << 421 << misdirected;
    QTest::newRow("rebound name's sign-in")
        << QByteArray("POST /api/login HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n"
                      "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
        << 421 << misdirected;
    // The Host header is right but the target names another host. Both are checked, so a correct
    // header does not cover for the target.
    QTest::newRow("absolute target naming another host")
        << QByteArray("GET http://evil.example/api/echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n") + auth + "\r\n"
        << 421 << misdirected;
    QTest::newRow("absolute target with the machine hidden in its user part")
        << QByteArray("GET http://127.0.0.1@evil.example/api/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n") + auth
            + "\r\n"
        << 421 << misdirected;
    QTest::newRow("name of the machine's IPv4 loopback in the host")
        << QByteArray("GET /api/echo HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n") + auth + "\r\n"
        << 421 << misdirected;
    // Host names are compared without regard to case, and the port after the name is not part of
    // it.
    QTest::newRow("localhost") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: LocalHost:PORT\r\n") + auth
            + "\r\n" << 200 << "";
    // An IPv6 address stands in brackets in a Host header, so its own colons must not be mistaken
    // for the one before the port.
    QTest::newRow("IPv6 loopback") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: [::1]:PORT\r\n") + auth
            + "\r\n" << 200 << "";
    QTest::newRow("the machine's name") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: ")
            + QHostInfo::localHostName().toUtf8() + ":PORT\r\n" + auth
            + "\r\n" << 200 << "";
    // The address shown to the phones must be accepted as host and as origin, since a page opened
    // there sends both with its posts. The server is asked for it, because it depends on the
    // machine.
    QTest::newRow("the portal's shown address") << QByteArray("GET /api/echo HTTP/1.1\r\nHost: ")
            + SchoolLanServer::localIpv4Address().toUtf8() + ":PORT\r\nOrigin: http://"
            + SchoolLanServer::localIpv4Address().toUtf8() + ":PORT\r\n" + auth
            + "\r\n" << 200 << "";
    // Without a host there is no name to check: refused in HTTP/1.0 as well,
    // which no portal client speaks.
    QTest::newRow("no host (HTTP/1.0)") << QByteArray("GET /api/echo HTTP/1.0\r\n") + auth
            + "\r\n" << 400 << QStringLiteral("The request must name its host once, in a Host header.");
}

void TestSchoolLanServer::clientRequests()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, note);
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    // replace() puts the values in at each place they stand for, so a row may use the port both in
    // its Host and in its Origin.
    raw.replace("TOKEN", token.toLatin1()).replace("PORT", QByteArray::number(m_port));
    const HttpAnswer answer = parseAnswer(rawExchange(m_port, {raw}));
    QCOMPARE(answer.status, status);
    QVERIFY(!answer.head.contains("Access-Control"));
    // In a refused row the third column is the expected message; in an accepted one it is the note
    // the echo must give back, empty where the request had no body.
    if (status != 200) {
        QCOMPARE(answer.json().value(QStringLiteral("message")).toString(), note);
        return;
    }
    QCOMPARE(answer.json().value(QStringLiteral("user")).toString(), QStringLiteral("admin"));
    QCOMPARE(answer.json().value(QStringLiteral("body")).toObject().value(QStringLiteral("note")).toString(),
        note);
}

// curl sends "Expect: 100-continue" with a body and waits for leave to send
// it; without an answer every request stalled.
void TestSchoolLanServer::expectContinueIsAnswered()
{
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const QByteArray body = R"({"note":"after leave"})";
    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(2000));
    // Just the head is sent, with the length of a body that is held back. The server must answer
    // before it has the whole request, which the wait below checks by comparing all that was
    // received.
    client.write("POST /api/echo HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"), 2000);
    // The interim answer has to be removed. parseAnswer() reads the status from the first line, so
    // with it left in place the test would see 100 and never the final 200.
    received.clear();
    client.write(body);
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, 3000);
    const HttpAnswer answer = parseAnswer(received);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(QStringLiteral("body")).toObject().value(QStringLiteral("note")).toString(),
        QStringLiteral("after leave"));
}

// HEAD is GET without the body: the same status and length, nothing after
// the head.
void TestSchoolLanServer::headIsAnsweredAsGetWithoutBody_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("endpoint for GET only") << QByteArray("/api/get-only");
    QTest::newRow("portal page") << QByteArray("/");
}

void TestSchoolLanServer::headIsAnsweredAsGetWithoutBody()
{
    QFETCH(QByteArray, target);
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const HttpAnswer get = call("GET", target, token);
    // The route of the first row accepts GET alone, yet HEAD must reach it as well. The length is
    // compared with the body of the GET before it, so a server that drops the body and then
    // announces 0 fails.
    const HttpAnswer head = call("HEAD", target, token);
    QCOMPARE(get.status, 200);
    QCOMPARE(head.status, 200);
    QVERIFY(!get.body.isEmpty());
    QCOMPARE(head.body, QByteArray());
    QVERIFY(
        head.head.contains(QByteArray("Content-Length: " + QByteArray::number(get.body.size()) + "\r\n")));
}

void TestSchoolLanServer::socketsAreFreedOnceClosed()
{
    for (int i = 0; i < 5; ++i)
        QCOMPARE(call("GET", "/").status, 200);
    // A client that connects and goes away without a word.
    {
        // The client sends nothing and is destroyed at the end of this block, which closes the
        // connection. A count of exactly 1 also shows that the sockets of the five requests before
        // it are gone.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(client.waitForConnected(2000));
        QTRY_COMPARE(socketsUnder(*m_server), 1);
    }
    QTRY_COMPARE(socketsUnder(*m_server), 0);
}

void TestSchoolLanServer::tokenShapeAndExpiry()
{
    const QDateTime issued = QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
    // The clock is fixed so that the expiry can be worked out to the second. The token's times are
    // compared in UTC, while the program's clock is set in local time, hence the conversion.
    Clock::setFixed(issued.toLocalTime());
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const QStringList parts = token.split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(1).size(), 43);
    // 28800 seconds are eight hours, so a token issued at 9:00 ends at 17:00 UTC.
    const qint64 expiry = issued.toSecsSinceEpoch() + 28800;
    const QJsonObject payload = QJsonDocument::fromJson(
        QByteArray::fromBase64(parts.at(0).toLatin1(), QByteArray::Base64UrlEncoding))
                                    .object();
    // keys() returns the names sorted, so the list is written in that order. Comparing the whole
    // list makes the test fail when something is added to the payload, which anybody holding a
    // token can read, as it is encoded and not encrypted.
    QCOMPARE(payload.keys(),
        (QStringList{QStringLiteral("cv"), QStringLiteral("db"), QStringLiteral("exp"), QStringLiteral("k"),
            QStringLiteral("r"), QStringLiteral("u")}));
    QCOMPARE(payload.value(QStringLiteral("k")).toString(), QStringLiteral("staff"));
    QCOMPARE(payload.value(QStringLiteral("exp")).toInteger(), expiry);
    QCOMPARE(payload.value(QStringLiteral("r")).toString(), QStringLiteral("Principal"));
    QCOMPARE(payload.value(QStringLiteral("u")).toString(), QStringLiteral("admin"));
    // The credential is named by a keyed digest, never by its hash.
    QCOMPARE(payload.value(QStringLiteral("cv")).toString().size(), 22);

    QString user;
    QString role;
    // The last second counts as valid: at the expiry itself the token still works, and one second
    // later it does not. Both are asked of the server directly and through a request, since an
    // endpoint must follow the same rule.
    Clock::setFixed(QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC).toLocalTime());
    QVERIFY(m_server->verifySessionToken(token, &user, &role));
    QCOMPARE(user, QStringLiteral("admin"));
    QCOMPARE(role, QStringLiteral("Principal"));
    QCOMPARE(call("GET", "/api/echo", token).status, 200);
    Clock::setFixed(QDateTime::fromSecsSinceEpoch(expiry + 1, Qt::UTC).toLocalTime());
    QVERIFY(!m_server->verifySessionToken(token, nullptr, nullptr));
    QCOMPARE(call("GET", "/api/echo", token).status, 401);
}

// A session issued under a clock a year ahead ends once the clock is put
// right, rather than a year later; a clock set back a few minutes by a time
// service keeps it.
void TestSchoolLanServer::tokenIssuedUnderAClockAheadEndsWhenItIsPutRight()
{
    const QDateTime right = QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
    // This token runs out 365 days and eight hours after the right time. A check that looks only
    // at whether the expiry has passed would accept it for the whole of that year.
    Clock::setFixed(right.addDays(365).toLocalTime());
    const QString yearAhead
        = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    // Issued four minutes ahead, this token has 29040 seconds left at the right time, 240 more
    // than a fresh one. So a small excess over the full lifetime has to be allowed, while a year's
    // is not.
    Clock::setFixed(right.addSecs(240).toLocalTime());
    const QString minutesAhead
        = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    Clock::setFixed(right.toLocalTime());
    QVERIFY(!m_server->verifySessionToken(yearAhead, nullptr, nullptr));
    QCOMPARE(call("GET", "/api/echo", yearAhead).status, 401);
    QVERIFY(m_server->verifySessionToken(minutesAhead, nullptr, nullptr));
}

void TestSchoolLanServer::tamperedOrForeignTokensAreRefused()
{
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    QVERIFY(m_server->verifySessionToken(token, nullptr, nullptr));
    // Two places in the payload, the first character of the signature and the last one of all.
    // Each is turned into an A, or into a B if it was an A, so that the text really changes at
    // that place.
    for (const int at : {0, 5, int(token.indexOf(QLatin1Char('.'))) + 1, int(token.size()) - 1}) {
        QString changed = token;
        changed[at] = changed.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY2(!m_server->verifySessionToken(changed, nullptr, nullptr), qPrintable(QString::number(at)));
    }
    // A token has exactly two parts. A third at the end or an empty one in front must be refused,
    // even though the valid parts are still there, and so must an empty text.
    QVERIFY(!m_server->verifySessionToken(token + QStringLiteral(".x"), nullptr, nullptr));
    QVERIFY(!m_server->verifySessionToken(QLatin1Char('.') + token, nullptr, nullptr));
    QVERIFY(!m_server->verifySessionToken(QString(), nullptr, nullptr));
    // Signed by another run of the program.
    SchoolLanServer earlierRun;
    QCOMPARE(call("GET", "/api/echo",
                 earlierRun.issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal")))
                 .status,
        401);
}

void TestSchoolLanServer::staffSignInLeavesTheDesktopUserAlone()
{
    HttpAnswer answer;
    // The blanks around the name are dropped, and the answer gives the name as the account has it.
    QString token = signIn({{QStringLiteral("username"), QStringLiteral(" admin ")},
                               {QStringLiteral("password"), QStringLiteral("Secret#2026")}},
        &answer);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value(QStringLiteral("role")).toString(), QStringLiteral("Principal"));
    QCOMPARE(json.value(QStringLiteral("username")).toString(), QStringLiteral("admin"));
    QCOMPARE(json.value(QStringLiteral("full_name")).toString(), QStringLiteral("Amina Head"));
    QCOMPARE(json.value(QStringLiteral("school_name")).toString(), QStringLiteral("Your School"));
    QCOMPARE(json.value(QStringLiteral("current_term")).toString(), QStringLiteral("Term 1"));
    QVERIFY(json.contains(QStringLiteral("currency")) && json.contains(QStringLiteral("academic_year")));
    QCOMPARE(call("GET", "/api/echo", token).status, 200);
    // Signing in through the portal must not change who is signed in at the desktop; the session
    // belongs to the token alone.
    QCOMPARE(DatabaseManager::instance().currentUser().username, QStringLiteral("desk"));

    token = signIn({{QStringLiteral("username"), QStringLiteral("admin")},
                       {QStringLiteral("password"), QStringLiteral("wrong")}},
        &answer);
    QCOMPARE(answer.status, 401);
    QVERIFY(token.isEmpty());
    // The body is compared whole, so nothing in it can hint whether the name or the password was
    // wrong.
    QCOMPARE(answer.body, QByteArray(R"({"message":"Invalid username or password.","ok":false})"));
    // Neither JSON nor an object: a refusal for an empty user name.
    answer = call("POST", "/api/login", QString(), "not json");
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(),
        QStringLiteral("Invalid username or password."));
}

void TestSchoolLanServer::staffTokenLapsesWithItsAccount_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status"); // of the earlier token afterwards
    // The statements are run straight on the database, past the program's own functions, so the
    // server has to notice the change from what is stored.
    QTest::newRow("disabled") << "UPDATE users SET active = 0 WHERE username = 'tr.otieno'" << 401;
    // A session ended by a change stays ended when the change is undone.
    QTest::newRow("disabled and enabled again") << "UPDATE users SET active = 0 WHERE username = 'tr.otieno';"
                                                   "UPDATE users SET active = 1 WHERE username = 'tr.otieno'"
                                                << 401;
    QTest::newRow("role changed") << "UPDATE users SET role = 'Bursar' WHERE username = 'tr.otieno'" << 401;
    // Afterwards the row holds the same role as when the token was issued. Comparing present
    // values would therefore let the token live again; the change itself must leave a trace that
    // outlasts its undoing.
    QTest::newRow("role changed and back") << "UPDATE users SET role = 'Bursar' WHERE username = 'tr.otieno';"
                                              "UPDATE users SET role = 'Teacher' WHERE username = 'tr.otieno'"
                                           << 401;
    QTest::newRow("password hash put back as it was")
        << "CREATE TEMP TABLE kept_hash AS SELECT password_hash FROM users WHERE username = 'tr.otieno';"
           "UPDATE users SET password_hash = 'x' WHERE username = 'tr.otieno';"
           "UPDATE users SET password_hash = (SELECT password_hash FROM kept_hash) WHERE username = "
           "'tr.otieno'"
        << 401;
    // The new row has the same name, role and password hash as the deleted one. It is still
    // another account, and a token opened on the earlier one must not pass to it.
    QTest::newRow("deleted and made again")
        << "CREATE TEMP TABLE kept AS SELECT * FROM users WHERE username = 'tr.otieno';"
           "DELETE FROM users WHERE username = 'tr.otieno';"
           "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, created_at) "
           "SELECT username, full_name, role, password_salt, password_hash, active, created_at FROM kept"
        << 401;
    // A lockout and its end touch columns that do not say who the user is or what opened the
    // session, so the token goes on working. The next-to-last columns' counterpart is the change
    // of full name below.
    QTest::newRow("locked and unlocked at the desktop")
        << "UPDATE users SET failed_attempts = 5, locked_until = '2099-01-01T00:00:00Z' "
           "WHERE username = 'tr.otieno';"
           "UPDATE users SET failed_attempts = 0, locked_until = '' WHERE username = 'tr.otieno'"
        << 200;
    QTest::newRow("deleted") << "DELETE FROM users WHERE username = 'tr.otieno'" << 401;
    // Not SQL but a mark: the test calls changePassword() for this row, so that the program's own
    // way of changing a password is covered too.
    QTest::newRow("password changed") << "changePassword" << 401;
    QTest::newRow("name changed") << "UPDATE users SET full_name = 'P. Otieno' WHERE username = 'tr.otieno'"
                                  << 200;
}

// A token speaks for the credential that opened it: once the password is
// changed, the account disabled or given another role, it ends.
void TestSchoolLanServer::staffTokenLapsesWithItsAccount()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    const QString token = signIn({{QStringLiteral("username"), QStringLiteral("tr.otieno")},
        {QStringLiteral("password"), QStringLiteral("Teach#2026")}});
    // The token must work first. Without this check a failed sign-in would also end in 401 and the
    // rows that expect it would pass for the wrong reason.
    QCOMPARE(call("GET", "/api/echo", token).status, 200);
    if (change == QLatin1String("changePassword")) {
        QVERIFY(DatabaseManager::instance().changePassword(
            QStringLiteral("tr.otieno"), QStringLiteral("New#2027")));
    } else {
        QSqlQuery q(testConnection());
        // The statements are parted at each semicolon, so none may contain one in a text. All run
        // on the one connection, which the rows with a temporary table need, as such a table is
        // seen only by the connection that made it.
        for (const QString &statement : change.split(QLatin1Char(';')))
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
    }
    QCOMPARE(call("GET", "/api/echo", token).status, status);
}

void TestSchoolLanServer::pairingSignIn()
{
    const QString code = m_server->pairingToken();
    HttpAnswer answer;
    // The code decides, whatever the credentials say.
    const QString token = signIn({{QStringLiteral("username"), QStringLiteral("admin")},
                                     {QStringLiteral("password"), QStringLiteral("wrong")},
                                     {QStringLiteral("pairing_token"), QStringLiteral(" %1 ").arg(code)}},
        &answer);
    QCOMPARE(answer.status, 200);
    // With the device token this phone presents at its next sign-in with the code.
    const QString deviceToken = answer.json().value(QStringLiteral("device_token")).toString();
    QCOMPARE(deviceToken.size(), 43);
    // The whole answer is compared, so it must hold these four values and no others. There is no
    // user name or full name in it: the code identifies no particular member of staff.
    QCOMPARE(answer.json(),
        (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("token"), token},
            {QStringLiteral("role"), QStringLiteral("Principal")},
            {QStringLiteral("device_token"), deviceToken}}));
    // The session belongs to the paired user, not to the "admin" typed beside the code.
    const HttpAnswer echo = call("GET", "/api/echo", token);
    QCOMPARE(echo.json().value(QStringLiteral("user")).toString(), QStringLiteral("lan_paired_admin"));

    // The name and password are right this time and the code is wrong in its case. The refusal
    // shows that a code, once given, is not passed over in favour of the password.
    signIn({{QStringLiteral("username"), QStringLiteral("admin")},
               {QStringLiteral("password"), QStringLiteral("Secret#2026")},
               {QStringLiteral("pairing_token"), code.toLower()}},
        &answer);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(),
        QStringLiteral("Invalid workstation pairing token."));
}

void TestSchoolLanServer::parentSignIn_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString wanted
        = QStringLiteral("Enter the learner Admission No and one guardian phone number (at least 6 digits).");
    const QString none
        = QStringLiteral("No learner matched that Admission No and registered guardian phone.");
    // The mode is read without its blanks and its case, the admission number without its case. The
    // registered number is 0712 345 678, and the same number with its country code must match it.
    QTest::newRow("own fields, country code") << QJsonObject{{"mode", " PARENT "},
        {"admission_no", "adm-2026-001"}, {"guardian_phone", "+254 712 345 678"}}
                                              << 200 << QString();
    QTest::newRow("user name and password") << QJsonObject{{"mode", "Parent"}, {"username", "ADM-2026-001"},
        {"password", "0712-345-678"}} << 200 << QString();
    QTest::newRow("wrong phone") << QJsonObject{{"mode", "parent"}, {"username", "ADM-2026-001"},
        {"password", "0712345679"}}
                                 << 401 << none;
    // Both numbers end in 345678, but 0799 and 0712 differ before that. Comparing just the last
    // six digits would let another family in.
    QTest::newRow("another number, same last six digits")
        << QJsonObject{{"mode", "parent"}, {"username", "ADM-2026-001"}, {"password", "0799 345 678"}} << 401
        << none;
    QTest::newRow("without the trunk zero") << QJsonObject{{"mode", "parent"}, {"username", "ADM-2026-001"},
        {"password", "712345678"}} << 200 << QString();
    // Five digits are below the six the message asks for, so the request is refused before any
    // learner is looked up, with the hint and not with the "no match" message.
    QTest::newRow("short phone") << QJsonObject{{"mode", "parent"}, {"username", "ADM-2026-001"},
        {"password", "45678"}} << 401
                                 << wanted;
    QTest::newRow("no admission number")
        << QJsonObject{{"mode", "parent"}, {"password", "0712345678"}} << 401 << wanted;
    // The admission number as payments and cards write it is the learner's.
    QTest::newRow("number spaced") << QJsonObject{{"mode", "parent"}, {"username", "ADM 2026 001"},
        {"password", "0712345678"}} << 200
                                   << QString();
    QTest::newRow("number without dashes") << QJsonObject{{"mode", "parent"}, {"username", "adm2026001"},
        {"password", "0712345678"}} << 200 << QString();
    QTest::newRow("number with non-breaking hyphens") << QJsonObject{{"mode", "parent"},
        {"username", QString::fromUtf8("ADM\u20112026\u2011001")}, {"password", "0712345678"}}
                                                      << 200 << QString();
    QTest::newRow("phone with no-break spaces and a zero-width space") << QJsonObject{{"mode", "parent"},
        {"username", "ADM-2026-001"}, {"password", QString::fromUtf8("0712\u00A0345\u00A0678\u200B")}}
                                                                       << 200 << QString();
    // The second learner is registered with 12345. The number typed ends in those digits, but a
    // registered number that short must not match anything.
    QTest::newRow("registered phone too short")
        << QJsonObject{{"mode", "parent"}, {"username", "ADM-2026-002"}, {"password", "0700012345"}} << 401
        << none;
}

void TestSchoolLanServer::parentSignIn()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Both learners are there in each row, so a match has to pick the right one as well.
    const int id = insertLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Akinyi Odhiambo"));
    const int shortPhone = insertLearner(QStringLiteral("ADM-2026-002"), QStringLiteral("Baraka Mwangi"));
    QSqlQuery q(testConnection());
    QVERIFY(
        q.exec(QStringLiteral("UPDATE students SET guardian_phone = '0712 345 678' WHERE id = %1").arg(id)));
    QVERIFY(
        q.exec(QStringLiteral("UPDATE students SET guardian_phone = '12345' WHERE id = %1").arg(shortPhone)));

    HttpAnswer answer;
    const QString token = signIn(body, &answer);
    QCOMPARE(answer.status, status);
    const QJsonObject json = answer.json();
    if (status != 200) {
        QCOMPARE(json.value(QStringLiteral("message")).toString(), message);
        return;
    }
    // The user name comes back as the school has it registered, whatever spelling the row used:
    // "adm2026001" also gives ADM-2026-001.
    QCOMPARE(json.value(QStringLiteral("username")).toString(), QStringLiteral("ADM-2026-001"));
    QCOMPARE(json.value(QStringLiteral("student_id")).toInt(), id);
    QCOMPARE(json.value(QStringLiteral("full_name")).toString(), QStringLiteral("Akinyi Odhiambo Guardian"));
    QCOMPARE(json.value(QStringLiteral("role")).toString(), QStringLiteral("Parent"));
    // The token must carry the kind Parent and the learner's id, because later requests decide by
    // these, and not by the name, which records may be seen.
    const std::optional<LanIdentity> identity = m_server->sessionIdentity(token);
    QVERIFY(identity);
    QCOMPARE(int(identity->kind), int(LanTokenKind::Parent));
    QCOMPARE(identity->parentLearnerId, id);
    QCOMPARE(identity->role, QStringLiteral("Parent"));
}

void TestSchoolLanServer::parentOfLearnerWhoLeftIsToldSo_data()
{
    QTest::addColumn<QString>("learnerStatus");
    for (const char *status : {"Graduated", "Transferred", "Suspended"})
        QTest::newRow(status) << QString::fromLatin1(status);
}

// A departed learner's parent still signed in, with a parent token, as if
// nothing had changed.
void TestSchoolLanServer::parentOfLearnerWhoLeftIsToldSo()
{
    QFETCH(QString, learnerStatus);
    // The number and phone used below are the right ones for this learner, so the learner's status
    // is the one thing that can stand in the way.
    const int id = insertLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Akinyi Odhiambo"),
        QStringLiteral("Grade 4"), QStringLiteral("Day"), learnerStatus);
    QSqlQuery q(testConnection());
    QVERIFY(
        q.exec(QStringLiteral("UPDATE students SET guardian_phone = '0712 345 678' WHERE id = %1").arg(id)));
    HttpAnswer answer;
    const QString token = signIn({{QStringLiteral("mode"), QStringLiteral("parent")},
                                     {QStringLiteral("username"), QStringLiteral("ADM-2026-001")},
                                     {QStringLiteral("password"), QStringLiteral("0712345678")}},
        &answer);
    // 403 and not 401: the parent was recognised and is told the reason. The message may name the
    // learner because the registered phone had to match first; a wrong guess gets the general "no
    // match" answer.
    QCOMPARE(answer.status, 403);
    QVERIFY(token.isEmpty());
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(),
        QStringLiteral("Akinyi Odhiambo (ADM-2026-001) is %1 \u2014 the parents' sign-in is closed")
            .arg(learnerStatus));
}

void TestSchoolLanServer::failedCodeAndParentSignInsAreLimitedPerAddress()
{
    const QString code = m_server->pairingToken();
    const QString blocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");
    HttpAnswer answer;
    // Four wrong codes and the parent's guess after them make five failures. The fifth is still
    // answered for what it is, as the message checked next shows; the sixth try is the first to be
    // turned away.
    for (int i = 0; i < 4; ++i)
        signIn({{QStringLiteral("pairing_token"), QStringLiteral("0000000000000000")}}, &answer);
    // Parent guesses count towards the same limit.
    signIn({{QStringLiteral("mode"), QStringLiteral("parent")},
               {QStringLiteral("username"), QStringLiteral("X-1")},
               {QStringLiteral("password"), QStringLiteral("0712345678")}},
        &answer);
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(),
        QStringLiteral("No learner matched that Admission No and registered guardian phone."));
    // Even the right code is refused now, without being compared, and so
    // is a staff sign-in from the same address.
    signIn({{QStringLiteral("pairing_token"), code}}, &answer);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(), blocked);
    QVERIFY(signIn({{QStringLiteral("username"), QStringLiteral("admin")},
                       {QStringLiteral("password"), QStringLiteral("Secret#2026")}},
        &answer)
                .isEmpty());
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(), blocked);

    // The wait is passed by moving the program's clock on by 900 seconds instead of waiting.
    // Afterwards the same code signs in, so the address was held up and the code itself was not
    // spoiled.
    Clock::setFixed(Clock::now().addSecs(15 * 60));
    QVERIFY(!signIn({{QStringLiteral("pairing_token"), code}}, &answer).isEmpty());
}

// A staff sign-in's key derivation took 52 ms of the window's thread, during
// which no other client was served.
void TestSchoolLanServer::staffSignInDoesNotHoldUpOtherClients()
{
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    QStringList order;
    QTcpSocket signing;
    QTcpSocket reading;
    // The order in which the connections end is what is measured, as the server closes each one
    // once it is answered.
    connect(&signing, &QTcpSocket::disconnected, this, [&] { order << QStringLiteral("sign-in"); });
    connect(&reading, &QTcpSocket::disconnected, this, [&] { order << QStringLiteral("read"); });
    signing.connectToHost(QHostAddress::LocalHost, m_port);
    reading.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(signing.waitForConnected(2000) && reading.waitForConnected(2000));
    // A name without an account costs the same derivation as a real one.
    signing.write(
        requestBytes("POST", "/api/login", QString(), R"({"username":"nobody","password":"guess"})"));
    signing.flush();
    // The short wait runs the loop so that the server can take up the sign-in before the second
    // request is even sent. If the reading were sent at the same time, its being answered first
    // would prove little.
    QTest::qWait(5);
    reading.write(requestBytes("GET", "/api/echo", token));
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
    // The request sent second must finish first. If the derivation ran on the thread that serves
    // the clients, the sign-in would be done before the reading was looked at.
    QCOMPARE(order, (QStringList{QStringLiteral("read"), QStringLiteral("sign-in")}));
}

// Staff sign-ins from the portal count towards the address's limit, never
// towards the desktop's lockout, and every refusal reads the same whether
// the name is an account, a disabled one or a locked one.
void TestSchoolLanServer::portalStaffSignInCannotLockTheDesktop_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("before"); // SQL run first, or empty
    QTest::newRow("wrong password") << "admin"
                                    << "wrong" << QString();
    QTest::newRow("unknown user") << "nobody"
                                  << "wrong" << QString();
    // The password is right, so the account's state is what refuses it. The answer must still be
    // the one a wrong password gets, or it would confirm the password to whoever tried it.
    QTest::newRow("disabled account, right password")
        << "tr.otieno"
        << "Teach#2026"
        << "UPDATE users SET active = 0 WHERE username = 'tr.otieno'";
    QTest::newRow("locked at the desktop, right password")
        << "admin"
        << "Secret#2026"
        << "UPDATE users SET locked_until = '2099-01-01T00:00:00Z' WHERE username = 'admin'";
}

void TestSchoolLanServer::portalStaffSignInCannotLockTheDesktop()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, before);
    QSqlQuery q(testConnection());
    if (!before.isEmpty())
        QVERIFY2(q.exec(before), qPrintable(q.lastError().text()));
    HttpAnswer answer;
    // Each try up to the limit gets the same answer, byte for byte, so neither the account's state
    // nor the number of tries so far can be read from it.
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i) {
        QVERIFY(
            signIn({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}}, &answer)
                .isEmpty());
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.body, QByteArray(R"({"message":"Invalid username or password.","ok":false})"));
    }
    // The address has had its tries; the head at the desktop has not.
    signIn({{QStringLiteral("username"), QStringLiteral("admin")},
               {QStringLiteral("password"), QStringLiteral("Secret#2026")}},
        &answer);
    // The right password is given here, and it makes no difference: the address has used up its
    // tries, so the sign-in is turned away with the message about the limit.
    QCOMPARE(answer.json().value(QStringLiteral("message")).toString(),
        QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes."));
    // The tries must not have been counted on the account, because enough of them there would lock
    // the head out at the desktop too.
    QVERIFY(q.exec(QStringLiteral("SELECT failed_attempts FROM users WHERE username = 'admin'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // The row that locks "admin" beforehand is left out, since the desktop has to refuse that
    // account for its own reason. In the others the head can still sign in there.
    if (!before.contains(QLatin1String("locked_until")))
        QVERIFY(
            DatabaseManager::instance().authenticate(QStringLiteral("admin"), QStringLiteral("Secret#2026")));
}

void TestSchoolLanServer::learnerAccess_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("ownPhone");
    QTest::addColumn<QString>("askedPhone");
    QTest::addColumn<bool>("ownLearner");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("parent, own learner") << "Parent"
                                         << "0712 345 678"
                                         << "" << true << true;
    // A parent may see another learner when the registered phone is the same number, in whatever
    // form: 0712 345 678 and +254712345678 match here. The id asked for is not the one the token
    // was issued for.
    QTest::newRow("parent, sibling by phone") << "Parent"
                                              << "0712 345 678"
                                              << "+254712345678" << false << true;
    QTest::newRow("parent, other family") << "Parent"
                                          << "0712345678"
                                          << "0712345679" << false << false;
    QTest::newRow("parent, same last six digits") << "Parent"
                                                  << "0722 999 111"
                                                  << "0733 999 111" << false << false;
    QTest::newRow("parent, sibling without the trunk zero") << "Parent"
                                                            << "0722999111"
                                                            << "722 999 111" << false << true;
    // The own learner's field holds two numbers, and the second, 12345, is just what the other
    // learner has. It is too short to tell families apart, so it must not link them.
    QTest::newRow("parent, short phones") << "Parent"
                                          << "0712 345 678 / 12345"
                                          << "12345" << false << false;
    QTest::newRow("bursar") << "Bursar"
                            << ""
                            << "" << false << true;
    QTest::newRow("teacher without staff row") << "Teacher"
                                               << ""
                                               << "" << false << false;
}

void TestSchoolLanServer::learnerAccess()
{
    QFETCH(QString, role);
    QFETCH(QString, ownPhone);
    QFETCH(QString, askedPhone);
    QFETCH(bool, ownLearner);
    QFETCH(bool, allowed);
    const int own = insertLearner(QStringLiteral("ADM-1"));
    const int asked = insertLearner(QStringLiteral("ADM-2"));
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"));
    // The one prepared statement is run twice. The values are bound in the order of the
    // placeholders, the phone first and then the id.
    for (const auto &[phone, id] : {std::pair{ownPhone, own}, std::pair{askedPhone, asked}}) {
        q.addBindValue(phone);
        q.addBindValue(id);
        QVERIFY(q.exec());
    }
    QString token;
    if (role == QLatin1String("Parent")) {
        // The parent typed the first number of the own learner's field.
        token = m_server->issueParentToken(
            QStringLiteral("ADM-1"), own, ownPhone.section(QLatin1Char('/'), 0, 0).trimmed());
        QVERIFY(!token.isEmpty());
    } else {
        // The teacher's account comes from init(); a bursar's is added here, since a token needs
        // an account to speak for.
        const QString user
            = role == QLatin1String("Teacher") ? QStringLiteral("tr.otieno") : QStringLiteral("bursar");
        if (role == QLatin1String("Bursar"))
            QVERIFY(addAccount(user, QStringLiteral("Pay#2026"), role, QStringLiteral("Faith Njeri")));
        token = m_server->issueSessionToken(user, role);
    }
    const HttpAnswer answer
        = call("GET", "/api/learner?id=" + QByteArray::number(ownLearner ? own : asked), token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(QStringLiteral("allowed")).toBool(), allowed);
    // No learner at all is never allowed.
    QCOMPARE(call("GET", "/api/learner?id=0", token).json().value(QStringLiteral("allowed")).toBool(), false);
}

void TestSchoolLanServer::endpointsActAsTheTokenUserButNotDuringAWait()
{
    HttpPeer peer;
    QVERIFY(peer.isListening());
    peer.setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        // The peer's 400 ms leave room for the rest: the acting user is noted after 50 ms and the
        // second client asks after 150 ms, both while the first request still waits.
        reply.delayMs = 400;
        return reply;
    });
    g_slowPeer = &peer;
    g_actingDuringWait.clear();
    g_actingInNestedRequest.clear();
    const QString admin = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const QString teacher = signIn({{QStringLiteral("username"), QStringLiteral("tr.otieno")},
        {QStringLiteral("password"), QStringLiteral("Teach#2026")}});
    QCOMPARE(call("GET", "/api/echo", admin).json().value(QStringLiteral("acting")).toString(),
        QStringLiteral("admin"));

    // A second client's request is served inside the first one's wait.
    QTcpSocket waiting;
    QByteArray waitingAnswer;
    connect(&waiting, &QTcpSocket::readyRead, this, [&] { waitingAnswer += waiting.readAll(); });
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(waiting.waitForConnected(2000));
    waiting.write(requestBytes("POST", "/api/wait", admin, "{}"));
    // call() runs a loop of its own inside this timer, which itself fires inside the first
    // request's wait. The teacher's request is thus begun and finished while the admin's is still
    // open.
    QTimer::singleShot(150, this, [&] { call("GET", "/api/nested", teacher); });
    QTRY_VERIFY_WITH_TIMEOUT(waitingAnswer.contains("\r\n\r\n{"), 5000);

    // While the request waits, the desktop's user is acting again; a change made at the desk in
    // that time must not be put down to the phone's user.
    QCOMPARE(g_actingDuringWait, QStringLiteral("desk"));
    QCOMPARE(g_actingInNestedRequest, QStringLiteral("tr.otieno"));
    QCOMPARE(parseAnswer(waitingAnswer).json().value(QStringLiteral("acting")).toString(),
        QStringLiteral("admin"));
    // After both requests nothing of either is left behind: the desktop's user is the acting one.
    QCOMPARE(DatabaseManager::instance().actingUser().username, QStringLiteral("desk"));
    g_slowPeer = nullptr;
}

void TestSchoolLanServer::completionAfterAWaitWritesNothingToAReplacedSchool_data()
{
    QTest::addColumn<QString>("completion"); // the work whose answer came after a wait
    QTest::addColumn<QString>("change");     // what happened to the school meanwhile
    QTest::addColumn<int>("status");
    for (const QString &completion : {QStringLiteral("staff sign-in"), QStringLiteral("later answer")}) {
        QTest::addRow("%s, restore under way", qPrintable(completion))
            << completion << QStringLiteral("replacing") << 503;
        QTest::addRow("%s, another file opened", qPrintable(completion))
            << completion << QStringLiteral("reopened") << 503;
        // No false alarm: nothing happened, and the work is answered.
        QTest::addRow("%s, school unchanged", qPrintable(completion))
            << completion << QStringLiteral("none") << 200;
    }
}

// Sign-ins sent just before a restore were answered 200 with a token between
// its first and last 503, and their log entries went to the school being
// replaced. Every completion after a wait passes one check: the same 503 as
// every other request, and nothing written.
void TestSchoolLanServer::completionAfterAWaitWritesNothingToAReplacedSchool()
{
    QFETCH(QString, completion);
    QFETCH(QString, change);
    QFETCH(int, status);
    // The global may still hold the answer put off in an earlier row, and the loop below would
    // then take this request for already received.
    g_later.reset();
    const bool signIn = completion == QLatin1String("staff sign-in");
    const QString token = m_server->issueSessionToken(QStringLiteral("admin"), QStringLiteral("Principal"));
    const QByteArray raw = signIn
        ? requestBytes("POST", "/api/login", QString(), R"({"username":"admin","password":"Secret#2026"})")
        : requestBytes("POST", "/api/later", token, "{}");
    // Only the two actions that the completions write are counted, so other entries made while the
    // school is closed and opened again do not disturb the comparison.
    const auto written = [] {
        return scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action IN ('USER_LOGIN', "
                                       "'LATER_WRITE')"))
            .toInt();
    };
    const int writtenBefore = written();
    if (signIn) {
        // The password check must still be under way when the school changes:
        // with the fixture's cheap hash its end could be heard in the same
        // turn of the loop that read the request, before the change is made.
        QSqlQuery slow(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        QVERIFY(slow.prepare(QStringLiteral("UPDATE users SET password_hash = ? WHERE username = 'admin'")));
        slow.addBindValue(SecurityUtils::hashPassword(
            QStringLiteral("Secret#2026"), QByteArray("fixed-salt-16byt"), SecurityUtils::kPbkdf2Iterations));
        // The new hash is made of the same password with the full number of rounds, so the sign-in
        // is still valid and merely takes longer. The query ends with this block, before a row may
        // close the database it belongs to.
        QVERIFY(slow.exec());
    }

    QTcpSocket client;
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(2000));
    client.write(raw);
    // The server has taken the request and put its answer off: the sign-in's
    // key derivation is under way on its thread, whose end is heard only
    // once the loop runs again.
    QElapsedTimer waited;
    waited.start();
    // The loop is run in small steps and left as soon as the request has been taken: for the
    // sign-in when bytes are counted for it, for the other when the endpoint has put its answer
    // off. It also ends on an early answer or after five seconds, which the two checks that follow
    // tell apart.
    while ((signIn ? m_server->connectionCounts().bytes == 0 : !g_later) && received.isEmpty()
        && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QVERIFY2(received.isEmpty(), "answered before the school changed");
    QVERIFY(signIn ? m_server->connectionCounts().bytes > 0 : bool(g_later));

    std::unique_ptr<SchoolReplacement> replacing;
    if (change == QLatin1String("replacing")) {
        // The replacement counts as under way for as long as this object lives, so it is kept
        // until the answer has been received and checked.
        replacing = std::make_unique<SchoolReplacement>(SchoolReplacement::Kind::Restore);
    } else if (change == QLatin1String("reopened")) {
        DatabaseManager &db = DatabaseManager::instance();
        // The path is kept because the same file is opened again. That the school was closed in
        // between must be enough to refuse the old request, even though the file has the same name
        // and content.
        const QString path = db.dbPath();
        db.close();
        QVERIFY(db.initialize(path));
    }
    // The answer put off earlier is given now. Its function writes an entry before it replies, so
    // if it were carried out against the changed school, the count below would show it.
    if (!signIn) {
        (*g_later)([](LanExchange &exchange) {
            if (!DatabaseManager::instance().logAudit(QStringLiteral("LATER_WRITE"), QStringLiteral("late")))
                return exchange.replyError(500, "Internal Server Error", QStringLiteral("not logged"));
            exchange.replyJson(200, "OK", QJsonObject{{QStringLiteral("ok"), true}});
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("\r\n\r\n"), 5000);
    const HttpAnswer answer = parseAnswer(received);
    QCOMPARE(answer.status, status);
    replacing.reset();
    if (status == 503) {
        QVERIFY(answer.json().value(QStringLiteral("token")).toString().isEmpty());
        // Retry-After tells the phone that the refusal is a passing one and when to ask again.
        QVERIFY(answer.head.contains("Retry-After: "));
        QCOMPARE(written(), writtenBefore);
    } else {
        // Exactly one entry more: with the school unchanged the work is completed once, neither
        // dropped nor repeated.
        QCOMPARE(written(), writtenBefore + 1);
    }
}

void TestSchoolLanServer::endpointChangeIsSignalled()
{
    QSignalSpy spy(m_server.get(), &SchoolLanServer::lanActionExecuted);
    // A paired phone's token is used, whose user has no account row of its own. Both the signal
    // and the audit entry must still name that user and not the one signed in at the desktop.
    const QString token = m_server->issuePairedToken();
    QCOMPARE(call("POST", "/api/change", token).status, 200);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Changed by lan_paired_admin"));
    QCOMPARE(DatabaseManager::instance().auditEntries(1).value(0).actor, QStringLiteral("lan_paired_admin"));
}

void TestSchoolLanServer::worksWithQNetworkAccessManager()
{
    QNetworkAccessManager network;
    QNetworkRequest login(QUrl(QStringLiteral("http://127.0.0.1:%1/api/login").arg(m_port)));
    login.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(login, R"({"username":"admin","password":"Secret#2026"})");
    // The reply arrives through this thread's loop, which the macro keeps running. The same loop
    // serves the server's side of the connection.
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QString token
        = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("token")).toString();
    reply->deleteLater();

    QNetworkRequest echo(QUrl(QStringLiteral("http://127.0.0.1:%1/api/echo").arg(m_port)));
    echo.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    echo.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // 200 KB of body, in texts each within a field's bound.
    QByteArray body = "{\"text\":[";
    // 100 texts of 2048 characters make 204800, which arrive over several reads. Each text is
    // below the 4000 allowed for a field, and the whole is below the 1 MiB allowed for a body, so
    // neither bound is met.
    for (int i = 0; i < 100; ++i)
        body += (i ? ",\"" : "\"") + QByteArray(2048, 'x') + '"';
    body += "]}";
    reply = network.post(echo, body);
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonArray texts
        = json.value(QStringLiteral("body")).toObject().value(QStringLiteral("text")).toArray();
    QCOMPARE(texts.size(), 100);
    QCOMPARE(texts.last().toString().size(), 2048);
    reply->deleteLater();
}

QTEST_GUILESS_MAIN(TestSchoolLanServer)
#include "tst_schoollanserver.moc"

// A check that finds the school damaged closes it while phones are posting:
// the portal goes on listening and tells every request why, without
// touching the closed database, until a school opens again.
void TestSchoolLanServer::closedSchoolIsSaidToEveryRequest_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("sign-in") << QByteArray("POST") << QByteArray("/api/login");
    QTest::newRow("a record read") << QByteArray("GET") << QByteArray("/api/get-only");
    QTest::newRow("a posting") << QByteArray("POST") << QByteArray("/api/change");
    QTest::newRow("the portal page") << QByteArray("GET") << QByteArray("/");
}

void TestSchoolLanServer::closedSchoolIsSaidToEveryRequest()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    DatabaseManager &db = DatabaseManager::instance();
    // The path is noted while the school is still open, for opening the same file again at the
    // end.
    const QString school = db.dbPath();
    db.closeAsDamaged(
        QStringLiteral("*** in database main ***\nPage 7: btreeInitPage() returns error code 11"), true);
    QVERIFY(!db.isOpen());
    QVERIFY(m_server->isListening());
    // Asked twice, so that the first refusal is seen not to change anything for the request after
    // it.
    for (int i = 0; i < 2; ++i) {
        // No token is sent, and yet the answer is 503 and not 401, also for the portal page, which
        // otherwise needs no database to be shown. The closed school is thus told before the token
        // or the path is looked at.
        const HttpAnswer closed = call(method, target, QString(), QByteArrayLiteral("{}"));
        QCOMPARE(closed.status, 503);
        QCOMPARE(closed.json().value(QStringLiteral("message")).toString(),
            SchoolLanServer::damagedSchoolNotice());
    }
    QCOMPARE(m_server->closedNotice(), SchoolLanServer::damagedSchoolNotice());

    // The server is neither stopped nor started again here; opening the school has to be enough to
    // end the notice.
    QVERIFY(db.initialize(school));
    QVERIFY(m_server->closedNotice().isEmpty());
    const int status = call(method, target, QString(), QByteArrayLiteral("{}")).status;
    // The normal answer differs from row to row, for instance 401 for a reading without a token
    // and 200 for the page, so it is only checked that the refusal is over. Status 0 would mean
    // that no answer came at all.
    QVERIFY2(status != 503 && status != 0, qPrintable(QString::number(status)));
}
