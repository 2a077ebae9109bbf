#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace orvanta {

// What became of one POST to a gateway.
struct GatewayHttpResult
{
    // The reply's HTTP status; 0 when there is none (no connection, a TLS
    // failure, a time-out).
    int status = 0;
    QByteArray body;
    // The reply was still running when the wait ended and was aborted.
    bool timedOut = false;
    // Why the request was never sent (a header or address with a control
    // character); empty when it was.
    QString refused;

    // Accepted: finished within the wait with a status of 200 to 299. The
    // body never decides.
    bool accepted() const { return !timedOut && status >= 200 && status <= 299; }
};

// One header of a request, name and value as they go on the wire.
using GatewayHeader = QPair<QByteArray, QByteArray>;

// Posts `body` to `url` and waits for the reply in a nested event loop that
// processes every event (the window stays usable, and other requests,
// timers and a server on the same thread run meanwhile) for at most
// `timeoutMs`. A reply still running then is aborted. A header or address
// with a control character is never sent (it would add headers of its own,
// or split the request): the result then carries why. Redirects are not
// followed: a provider is judged by its own answer, and a credential in a
// header never travels on to another address.
GatewayHttpResult postAndWait(QNetworkAccessManager &network, const QUrl &url,
    const QList<GatewayHeader> &headers, const QByteArray &body, int timeoutMs,
    const QList<QSslCertificate> &extraCaCertificates = {});

// The compact text of a JSON object, without white space between tokens.
QByteArray compactJson(const QJsonObject &object);

// An application/x-www-form-urlencoded body of the pairs in the order given,
// every key and value percent-encoded in UTF-8: a blank is %20 and a plus
// sign %2B, so that no server reads it back as a blank.
QByteArray formBody(const QList<QPair<QString, QString>> &pairs);

} // namespace orvanta
