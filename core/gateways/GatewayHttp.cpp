#include "core/gateways/GatewayHttp.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/GatewayConfig.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <optional>

namespace orvanta {

namespace {

// The most an answer may hold; a provider's answer is a few kilobytes.
constexpr qsizetype kLongestAnswer = 8 * 1024 * 1024;

// One HTTP/1.1 answer read from a connection that closes after it.
class AnswerReader
{
public:
    // Takes more bytes; true once the answer is whole.
    bool feed(const QByteArray &bytes)
    {
        m_buffer += bytes;
        return parse(false);
    }
    // The link closed: an answer that runs to the close is whole now.
    bool closed() { return parse(true); }

    bool whole() const { return m_whole; }
    bool tooLong() const { return m_buffer.size() > kLongestAnswer; }
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }
    QByteArray contentType() const { return m_contentType; }

private:
    bool parse(bool atClose)
    {
        if (m_whole)
            return true;
        for (;;) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
            const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
            if (!statusLine.value(0).startsWith("HTTP/"))
                return false;
            bool numeric = false;
            const int status = statusLine.value(1).toInt(&numeric);
            if (!numeric)
                return false;
            std::optional<qsizetype> length;
            bool chunked = false;
            QByteArray contentType;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "transfer-encoding")
                    chunked = value.toLower().contains("chunked");
                else if (name == "content-type")
                    contentType = value;
            }
            // An interim answer (100 Continue) is followed by the real one.
            if (status >= 100 && status < 200) {
                m_buffer.remove(0, headEnd + 4);
                continue;
            }
            const QByteArray rest = m_buffer.mid(headEnd + 4);
            if (chunked) {
                QByteArray decoded;
                if (!dechunk(rest, &decoded))
                    return false;
                m_body = decoded;
            } else if (length) {
                if (rest.size() < *length)
                    return false;
                m_body = rest.left(*length);
            } else if (status == 204 || status == 304) {
                m_body.clear();
            } else {
                // Without a length the answer runs to the close.
                if (!atClose)
                    return false;
                m_body = rest;
            }
            m_status = status;
            m_contentType = contentType;
            m_whole = true;
            return true;
        }
    }

    static bool dechunk(const QByteArray &data, QByteArray *out)
    {
        qsizetype at = 0;
        for (;;) {
            const qsizetype lineEnd = data.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool numeric = false;
            const qsizetype size
                = data.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&numeric, 16);
            if (!numeric || size < 0)
                return false;
            at = lineEnd + 2;
            if (size == 0)
                return data.indexOf("\r\n", at) >= 0;
            if (data.size() < at + size + 2)
                return false;
            out->append(data.mid(at, size));
            at += size + 2;
        }
    }

    QByteArray m_buffer;
    QByteArray m_body;
    QByteArray m_contentType;
    int m_status = 0;
    bool m_whole = false;
};

// A 2xx answer that is a web page came from something in between (a proxy's
// error page), not from the provider, whose interfaces answer JSON or text.
bool isWebPage(const QByteArray &contentType, const QByteArray &body)
{
    if (contentType.toLower().contains("html"))
        return true;
    const QByteArray start = body.trimmed().left(64).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<head")
        || start.startsWith("<body");
}

// The page's own title, for the user to recognise it ("502 Bad Gateway").
QString pageTitle(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(4096));
    const qsizetype open = text.indexOf(QLatin1String("<title>"), 0, Qt::CaseInsensitive);
    const qsizetype close = text.indexOf(QLatin1String("</title>"), 0, Qt::CaseInsensitive);
    if (open < 0 || close <= open)
        return QString();
    return text.mid(open + 7, close - open - 7).simplified().left(120);
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

bool hasHeader(const QList<GatewayHeader> &headers, const QByteArray &name)
{
    for (const GatewayHeader &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString mayHaveBeenDeliveredText()
{
    return QStringLiteral("may have been delivered (the link dropped before the server answered)");
}

GatewayHttpResult postAndWait(const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body,
    int timeoutMs, const QList<QSslCertificate> &extraCaCertificates)
{
    GatewayHttpResult result;
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool plain = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (containsControlCharacter(url.toString()) || !url.isValid() || url.host().isEmpty()
        || !(tls || plain)) {
        result.refused = QStringLiteral("The gateway address is not a valid address (it may hold a line "
                                        "break); nothing was sent.");
        result.failure = result.refused;
        return result;
    }
    for (const GatewayHeader &header : headers) {
        if (containsControlCharacter(QString::fromUtf8(header.first))
            || containsControlCharacter(QString::fromUtf8(header.second))) {
            result.refused = QStringLiteral("The %1 header of the request holds a line break or another "
                                            "control character (check the gateway's key, user name and "
                                            "sender ID); nothing was sent.")
                                 .arg(QString::fromLatin1(header.first));
            result.failure = result.refused;
            return result;
        }
    }

    const int port = url.port(tls ? 443 : 80);
    const QString host = url.host(QUrl::FullyEncoded);
    // One request per connection, closed after its answer: a connection
    // kept for later could only be reused by a request sent again.
    QByteArray request = "POST " + requestTarget(url) + " HTTP/1.1\r\n";
    if (!hasHeader(headers, "Host")) {
        const QByteArray hostHeader
            = (host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1());
        request += "Host: " + hostHeader + (url.port() >= 0 ? ':' + QByteArray::number(port) : QByteArray())
            + "\r\n";
    }
    for (const GatewayHeader &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;

    QSslSocket socket;
    AnswerReader answer;
    qint64 written = 0;
    bool wentOut = false;
    bool linkEnded = false;
    QString linkError;
    QEventLoop loop;
    const auto finishIfDone = [&] {
        if (answer.whole() || linkEnded || answer.tooLong())
            loop.quit();
    };
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, &loop, [&](qint64 count) {
        written += count;
        if (written >= request.size())
            wentOut = true;
    });
    QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] {
        answer.feed(socket.readAll());
        finishIfDone();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, [&] {
        answer.feed(socket.readAll());
        answer.closed();
        linkEnded = true;
        finishIfDone();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError) {
        // The last bytes of an answer may come with the close.
        answer.feed(socket.readAll());
        answer.closed();
        if (linkError.isEmpty())
            linkError = socket.errorString();
        linkEnded = true;
        finishIfDone();
    });
    // Up: connected, and for https the handshake done; only then is anything written.
    bool linkUp = false;
    const auto send = [&] {
        linkUp = true;
        socket.write(request);
    };
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!extraCaCertificates.isEmpty())
            configuration.addCaCertificates(extraCaCertificates);
        socket.setSslConfiguration(configuration);
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, send);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &loop, send);
        socket.connectToHost(host, quint16(port));
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!answer.whole() && !linkEnded) {
        // The acting user is the window's thread's: a wait there lets other
        // work run meanwhile, which must not act as this request's user. A
        // send on a thread of its own (GatewaySend) leaves it alone.
        std::optional<ActingUserSuspension> suspension;
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            suspension.emplace();
        loop.exec();
    }
    socket.disconnect(&loop);
    socket.abort();

    const QString where = QStringLiteral("%1:%2").arg(url.host(), QString::number(port));
    if (answer.whole() && !answer.tooLong()) {
        result.status = answer.status();
        result.body = answer.body();
        result.contentType = answer.contentType();
        if (result.status < 200 || result.status > 299) {
            // The server's own refusal: nothing was taken.
            result.outcome = PostOutcome::NotSent;
        } else if (isWebPage(result.contentType, result.body)) {
            const QString title = pageTitle(result.body);
            result.outcome = PostOutcome::MaybeSent;
            result.failure = (title.isEmpty()
                    ? QStringLiteral("%1 answered with a web page, not the provider's answer; the request "
                                     "%2.")
                    : QStringLiteral("%1 answered with a web page (\"%3\"), not the provider's answer; the "
                                     "request %2."))
                                 .arg(where, mayHaveBeenDeliveredText(), title);
        } else {
            result.outcome = PostOutcome::Accepted;
        }
        return result;
    }
    result.timedOut = !linkEnded && !answer.tooLong();
    if (wentOut) {
        result.outcome = PostOutcome::MaybeSent;
        result.failure = result.timedOut
            ? QStringLiteral("The request went out whole to %1, but no answer came within %2 seconds; it "
                             "may have been delivered and was not sent again.")
                  .arg(where, QString::number(timeoutMs / 1000.0))
            : QStringLiteral("The request went out whole to %1, but the link dropped before the server "
                             "answered; it may have been delivered and was not sent again.")
                  .arg(where);
        return result;
    }
    result.outcome = PostOutcome::NotSent;
    if (result.timedOut) {
        result.failure = linkUp
            ? QStringLiteral("The request to %1 could not be written whole within %2 seconds; it was not "
                             "sent.")
                  .arg(where, QString::number(timeoutMs / 1000.0))
            : QStringLiteral("No connection to %1 within %2 seconds; nothing was sent.")
                  .arg(where, QString::number(timeoutMs / 1000.0));
    } else {
        const QString why = linkError.isEmpty() ? QStringLiteral("closed") : linkError;
        result.failure = linkUp ? QStringLiteral("The link to %1 dropped before the request went out whole "
                                                 "(%2); it was not sent.")
                                      .arg(where, why)
            : tls ? QStringLiteral("TLS connection failed to %1 (%2); nothing was sent.").arg(where, why)
                  : QStringLiteral("Could not connect to %1 (%2); nothing was sent.").arg(where, why);
    }
    return result;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray formBody(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray body;
    for (const auto &pair : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(pair.first) + '=' + QUrl::toPercentEncoding(pair.second);
    }
    return body;
}

} // namespace orvanta
