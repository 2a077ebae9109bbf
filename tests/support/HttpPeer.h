#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

namespace orvanta::test {

// An HTTP/1.1 server of the test's own on 127.0.0.1, standing in for one
// outside provider (an SMS, WhatsApp or e-mail interface, an AI service, a
// LAN client's counterpart). It runs on the test's own thread: the program
// waits for its providers off that thread (a test sends through
// support/OffThread.h), and the test's thread serves this server meanwhile. It records every request (method,
// path with query, headers, body) and answers it through a responder; the default responder answers a path
// that begins "/status/NNN" with that status, leaves a path that begins "/stall" unanswered, reads a request
// on a path that begins "/drop" whole and closes the connection without a byte of answer, answers a path that
// begins "/html502" 200 with a proxy's "502 Bad Gateway" web page, and answers everything else with the
// success answer of the provider its path names (providersOwnSuccess). It uses only QtCore and QtNetwork, so
// benchmarks can run it too.
class HttpPeer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        // The request target as sent: path and query.
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QString path() const;
        QUrlQuery query() const;
        // The value of a header, its name compared without case; null when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const;
        // The pairs of a form body, decoded, in their order.
        QList<QPair<QString, QString>> form() const;
        QString formValue(const QString &key) const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body = "{\"ok\":true}";
        // Never answered: the client's wait runs out.
        bool silent = false;
        // Answered this long after the request arrived.
        int delayMs = 0;
        // The request was read whole; the connection closes without an answer.
        bool drop = false;
        QByteArray contentType = "application/json";
        // Further headers of the answer, as written ("Retry-After", "Location").
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    using Responder = std::function<Reply(const Request &)>;

    explicit HttpPeer(QObject *parent = nullptr);
    ~HttpPeer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `path` ("http://[::1]:<port>"
    // once it listens on IPv6).
    QString url(const QString &path = QString()) const;
    // Listens on ::1 instead of 127.0.0.1: a gateway reached over IPv6.
    // False where the machine has no IPv6 loopback.
    bool listenOnIpv6();

    void setResponder(Responder responder);
    static Reply defaultReply(const Request &request);
    // 200 (201 where the provider says so) with the success answer of the
    // provider whose path the request names ("/africastalking/" lists each
    // number of the request as sent, "/termii/", "/msg91/", "/twilio/",
    // "/graph/", "/infobip/", "/ollama"), as each documents it; a small JSON
    // success for any other path.
    static Reply providersOwnSuccess(const Request &request);
    // Answers every request with the success of the provider `providerPath`
    // names ("/africastalking/"), whatever path it came to: a school's own
    // relay in front of that provider.
    static Responder answeringAs(const QString &providerPath);
    // Drops the first request (read whole, closed without an answer) and
    // answers every later one as the default responder does.
    static Responder dropFirst();
    // Drops the first request whose body (percent-decoded) holds `needle`
    // and answers every other one as the default responder does: for a
    // batch whose requests go side by side and arrive in any order.
    static Responder dropFirstCarrying(const QByteArray &needle);
    // A 200 whose body is a proxy's HTML error page.
    static Reply htmlBadGatewayPage();
    // An address on 127.0.0.1 where nothing listens: every connection is refused.
    static QString refusedUrl(const QString &path = QString());

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> takeRequests();
    // Sockets the server holds open now (silent requests keep theirs).
    int openConnections() const;
    // Requests read whole and not yet answered (held by a delay, silent, or
    // the one being answered while the responder runs), and the most there
    // were at once: how many a client had in flight.
    int unanswered() const { return int(m_unanswered.size()); }
    int peakUnanswered() const { return m_peakUnanswered; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);

    QTcpServer m_server;
    Responder m_responder;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_unanswered;
    int m_peakUnanswered = 0;
};

} // namespace orvanta::test
