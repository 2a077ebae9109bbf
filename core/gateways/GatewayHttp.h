#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace orvanta {

// What became of one POST, as far as the program can know it.
enum class PostOutcome {
    // The server answered 200 to 299 with an answer of its own.
    Accepted,
    // The request never went out whole (no connection, a TLS failure, a
    // header that could not be sent, the wait ran out before the body was
    // written), or the server refused it with a status of its own: nothing
    // was taken, and a later try sends it for the first time.
    NotSent,
    // Every byte of the request went out and no answer of the provider's
    // came back (the link dropped, the wait ran out, or something other than
    // the provider answered): the provider may have taken it. It is neither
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
    // What happened on the link when no answer of the provider's came, in
    // words for the user ("the connection was refused", "the request went
    // out whole, but the link dropped before the server answered"); empty
    // when an answer came.
    QString failure;

    bool accepted() const { return outcome == PostOutcome::Accepted; }
    bool maybeSent() const { return outcome == PostOutcome::MaybeSent; }
    bool notSent() const { return outcome == PostOutcome::NotSent; }
};

// One header of a request, name and value as they go on the wire.
using GatewayHeader = QPair<QByteArray, QByteArray>;

// Posts `body` to `url` exactly once, on a connection of its own that is
// closed after the answer, and waits for the reply in a nested event loop
// that processes every event (the window stays usable, and other requests,
// timers and a server on the same thread run meanwhile) for at most
// `timeoutMs`. Nothing ever sends the request a second time: a link that
// drops after the body went out leaves the outcome MaybeSent. A header or
// address with a control character is never sent (it would add headers of
// its own, or split the request): the result then carries why. Redirects are
// not followed: a provider is judged by its own answer, and a credential in
// a header never travels on to another address. A 2xx answer that is a web
// page (a proxy's "502 Bad Gateway" served with 200) is not the provider's
// answer: MaybeSent.
GatewayHttpResult postAndWait(const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body,
    int timeoutMs, const QList<QSslCertificate> &extraCaCertificates = {});

// The words a user reads for a request that may have been sent:
// "may have been delivered (the link dropped before the server answered)".
QString mayHaveBeenDeliveredText();

// The compact text of a JSON object, without white space between tokens.
QByteArray compactJson(const QJsonObject &object);

// An application/x-www-form-urlencoded body of the pairs in the order given,
// every key and value percent-encoded in UTF-8: a blank is %20 and a plus
// sign %2B, so that no server reads it back as a blank.
QByteArray formBody(const QList<QPair<QString, QString>> &pairs);

} // namespace orvanta
