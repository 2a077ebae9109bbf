#pragma once

#include "core/gateways/ProviderAnswer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace orvanta {

// What became of one POST, as far as the program can know it.
enum class PostOutcome {
    // The server answered 200 to 299 with an answer that says the request
    // was taken, in the words of its provider's form (AnswerForm).
    Accepted,
    // The request never went out whole (no connection, a TLS failure, a
    // header that could not be sent, the wait ran out before the body was
    // written), or the server refused it with a status of its own: nothing
    // was taken, and a later try sends it for the first time.
    NotSent,
    // Every byte of the request went out and no answer of the provider's
    // came back (the link dropped, the wait ran out, something other than
    // the provider answered, or an answer that does not say taken or refused
    // in its provider's form): the provider may have taken it. It is neither
    // sent again by itself nor called refused.
    MaybeSent,
};

// What became of one POST to a gateway. Whoever posts must look at it: a
// request that may have been sent is a third outcome beside sent and not sent.
struct [[nodiscard]] GatewayHttpResult
{
    PostOutcome outcome = PostOutcome::NotSent;
    // The reply's HTTP status; 0 when there is none.
    int status = 0;
    QByteArray body;
    // The reply's Content-Type header, as sent.
    QByteArray contentType;
    // The wait ran out before a whole answer arrived.
    bool timedOut = false;
    // Why the request was never sent (a header or address with a control
    // character); empty when it was.
    QString refused;
    // What happened when no answer of the provider's came, in a sentence for
    // the user ("the connection was refused", "the request went out whole,
    // but the link dropped before the server answered"), or why the
    // provider's answer holds the request back (a redirect names the new
    // address, a 429 says when to try again); empty for other answers.
    QString failure;
    // The one reason of a request that may have been delivered, in a few
    // words: "no answer within 10 s", "the link dropped", "a web page titled
    // “502 Bad Gateway”", "a web page without a title", "an answer too long",
    // "a malformed answer (…)". Empty for every other outcome.
    QString reason;
    // Where a redirect points, made whole against the request's address;
    // empty for other answers. It is never followed: the user changes the
    // setting.
    QString location;
    // How long a provider that answered 429 (or 503) asked to be left alone,
    // in seconds; -1 when it said nothing usable.
    qint64 retryAfterSeconds = -1;
    // The provider's own words of a 2xx answer, read in its form ("Sent to
    // 0/3 Total Cost: 0", "Invalid API key"); empty when it said none.
    QString providerWords;
    // The per-recipient results of an answer whose form lists them; each
    // message of the request is judged by its own entry (outcomeFor).
    bool recipientsListed = false;
    QList<RecipientAnswer> recipients;

    bool accepted() const { return outcome == PostOutcome::Accepted; }
    bool maybeSent() const { return outcome == PostOutcome::MaybeSent; }
    bool notSent() const { return outcome == PostOutcome::NotSent; }
    // The provider moved (3xx): the request went nowhere.
    bool redirected() const { return status >= 300 && status <= 399; }
    // The provider asks for no more requests for now (429, or 503 with a
    // Retry-After): whoever sends a batch stops at this answer rather than
    // run the rest into it.
    bool asksToWait() const { return status == 429 || (status == 503 && retryAfterSeconds >= 0); }
    // What became of the message to `number` in this request: its own entry
    // when the answer lists recipients (taken, refused, or not confirmed
    // when the list holds no entry of its own), else the request's outcome.
    // Every request that carries several recipients is settled through here.
    PostOutcome outcomeFor(const QString &number, QString *words = nullptr) const;
};

// One header of a request, name and value as they go on the wire.
using GatewayHeader = QPair<QByteArray, QByteArray>;

// Whether `host` names this computer by itself: "localhost" (any letter
// case) or a loopback address (127.0.0.0/8, ::1). Decided on the name as
// typed, never on what a resolver answers, so a name that resolves
// elsewhere tomorrow cannot pass.
bool isThisComputerHost(const QString &host);

// Whether a request that carries a key (an API key, a token, a password)
// may go to `url`: https anywhere, plain http only to this computer (a
// loopback address or "localhost"), where nothing crosses a network. Empty
// when it may; otherwise why not, in words for the user. Every gateway, AI
// and feedback address passes here, where the setting is typed and again
// before a request is sent.
QString keyEndpointProblem(const QUrl &url);

// The same rule for an address as a school types it into a setting: empty
// (the provider's own address is used) is fine.
QString endpointSettingProblem(const QString &typed);

// The proxy a request to `url` goes through: the one the environment names
// for the URL's own scheme (`https_proxy` for an https address,
// `http_proxy` for http), else `all_proxy`, else `http_proxy`; none when
// `no_proxy` names the host (a suffix of it, or "*") or nothing is set.
QNetworkProxy gatewayProxyFor(const QUrl &url);

// The proxy a request goes through and where its setting came from: the
// environment variable's name ("https_proxy") and the proxy's "host:port",
// for the words that name it when it refuses. `problem` is set, and nothing
// is sent, when the setting names a proxy this program cannot use (one
// reached over https, a scheme it does not know, no host): a proxy the
// school set is never silently gone around.
struct GatewayProxy
{
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    QString from;
    QString where;
    QString problem;
};
GatewayProxy gatewayProxyChoice(const QUrl &url);
// What a proxy that stood between did, in words after its name ("asks for a user name and
// password"); empty for an error that is not the proxy's.
QString proxyRefusalWords(QAbstractSocket::SocketError error);

// Posts `body` to `url` exactly once, on a connection of its own that is
// closed after the answer, and waits for the reply for at most `timeoutMs`
// in a blocking wait on the calling thread: no event loop runs, so nothing
// else of that thread acts meanwhile; a thread asked to end
// (QThread::requestInterruption) stops waiting within a moment. It is
// never called on the application's main (the window's) thread: there it
// sends nothing and returns a NotSent result whose `refused` is
// windowThreadRefusal() (and a debug build asserts); a send runs off that
// thread (GatewaySend). Nothing ever sends the request a second time: a link that
// drops after the body went out leaves the outcome MaybeSent. A header or
// address with a control character is never sent (it would add headers of
// its own, or split the request): the result then carries why. Redirects are
// not followed: a provider is judged by its own answer, and a credential in
// a header never travels on to another address; the result names where the
// provider moved. An answer is judged by its body, not its label, and in
// its provider's `form`: a 2xx whose (gzip-decoded) body says taken in that
// form is Accepted whatever its Content-Type; one that says refused is
// NotSent, with the provider's words; any other shape, a web page (a
// proxy's "502 Bad Gateway" served with 200), a malformed answer or one too
// long is not the provider's confirmation: MaybeSent. A body without
// framing on a link left open is taken as far as it came when it is a whole
// JSON document or the wait ends. An address that fails keyEndpointProblem
// is never sent to.
GatewayHttpResult postAndWait(const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body,
    const AnswerForm &form, int timeoutMs, const QList<QSslCertificate> &extraCaCertificates = {});

// Why a post on the window's thread was refused: "a provider is never
// waited for on the window's thread".
QString windowThreadRefusal();

// Test hook: whether a post on the window's thread asserts in a debug
// build (it always asserts unless a test that checks the refusal says not).
void setWindowThreadPostsAssertForTests(bool asserts);

// The words a user reads for a request that may have been sent: "may have
// been delivered". The reason is the result's own, said beside it.
QString mayHaveBeenDeliveredText();

// The close of every sentence about a request that went out without the
// provider's confirmation: "the request may have been delivered and was not
// sent again."
QString notSentAgainText();

// When to try again after a provider asked to be left alone for `seconds`:
// "in 30 seconds", "in 5 minutes", "later" (-1).
QString retryAfterText(qint64 seconds);

// The compact text of a JSON object, without white space between tokens.
QByteArray compactJson(const QJsonObject &object);

// An application/x-www-form-urlencoded body of the pairs in the order given,
// every key and value percent-encoded in UTF-8: a blank is %20 and a plus
// sign %2B, so that no server reads it back as a blank.
QByteArray formBody(const QList<QPair<QString, QString>> &pairs);

} // namespace orvanta
