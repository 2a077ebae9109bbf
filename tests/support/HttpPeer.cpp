/*
 * Serves scripted HTTP answers on a loopback port and records what clients send. Accepted sockets
 * each get a buffer; arriving bytes collect there and are cut into whole requests, which are
 * recorded, marked unanswered and handed to the responder, whose reply decides whether the socket
 * is written to, written to later, left hanging or closed. The buffer map doubles as the list of
 * open connections, so a disconnect has to clear it together with the unanswered set. Socket and
 * timer signals drive the exchange, so the owning thread must run its event loop for an answer to
 * go out.
 */
#include "support/HttpPeer.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace orvanta::test {

namespace {

// A status outside the list gets a filler word: 503 goes out as "HTTP/1.1 503 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

QString HttpPeer::Request::path() const
{
    // The cut at "?" comes before the decoding, so an encoded "%3F" stays part of the path.
    return QUrl::fromPercentEncoding(
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
}

QUrlQuery HttpPeer::Request::query() const
{
    const qsizetype at = target.indexOf('?');
    return at < 0 ? QUrlQuery() : QUrlQuery(QString::fromUtf8(target.mid(at + 1)));
}

QByteArray HttpPeer::Request::header(const QByteArray &name) const
{
    // Where a header is repeated, the first one sent wins.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Tells a header sent with an empty value from one not sent at all.
bool HttpPeer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that is broken JSON, or JSON other than an object, gives an empty object and no error.
QJsonObject HttpPeer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QList<QPair<QString, QString>> HttpPeer::Request::form() const
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype at = pair.indexOf('=');
        // A form decoder reads "+" as a blank, as every server does.
        auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
        // Split at the first "=" and only then decoded: "k=a%3Db=c" gives the key "k" and the
        // value "a=b=c".
        pairs.append({decode(pair.left(at)), at < 0 ? QString() : decode(pair.mid(at + 1))});
    }
    return pairs;
}

// The first pair with this key wins; a null string means the key was not sent.
QString HttpPeer::Request::formValue(const QString &key) const
{
    for (const auto &pair : form()) {
        if (pair.first == key)
            return pair.second;
    }
    return QString();
}

HttpPeer::HttpPeer(QObject *parent)
    : QObject(parent)
    , m_responder(defaultReply)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpPeer::accept);
    // With no port named the system picks a free one, so peers can run side by side; port() and
    // url() report it.
    m_server.listen(QHostAddress::LocalHost);
}

HttpPeer::~HttpPeer()
{
    // abort() emits disconnected at once, and the handler made in accept() would remove the entry
    // this loop stands on. Hence the handlers are cut first.
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
    }
}

QString HttpPeer::url(const QString &path) const
{
    const bool ipv6 = m_server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol;
    // The path goes in last: a "%20" in it would otherwise be taken for a place marker by a later
    // arg().
    return QStringLiteral("http://%1:%2%3")
        .arg(ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"))
        .arg(port())
        .arg(path);
}

bool HttpPeer::listenOnIpv6()
{
    // The new listen picks a new port, so an address taken from url() before this call no longer
    // holds. If it fails, the peer listens nowhere.
    m_server.close();
    return m_server.listen(QHostAddress::LocalHostIPv6);
}

void HttpPeer::setResponder(Responder responder)
{
    // An empty responder brings the default back, so readFrom() can call m_responder without a
    // check.
    m_responder = responder ? std::move(responder) : Responder(defaultReply);
}

HttpPeer::Reply HttpPeer::defaultReply(const Request &request)
{
    Reply reply;
    const QString path = request.path();
    // "/status/404" splits at the slashes into "", "status" and "404"; field 2 is the status. The
    // body stays the default one.
    if (path.startsWith(QLatin1String("/status/")))
        reply.status = path.section(QLatin1Char('/'), 2, 2).toInt();
    else if (path.startsWith(QLatin1String("/stall")))
        reply.silent = true;
    else if (path.startsWith(QLatin1String("/drop")))
        reply.drop = true;
    else if (path.startsWith(QLatin1String("/html502")))
        reply = htmlBadGatewayPage();
    else
        reply = providersOwnSuccess(request);
    return reply;
}

HttpPeer::Reply HttpPeer::providersOwnSuccess(const Request &request)
{
    Reply reply;
    const QString path = request.path();
    if (path.contains(QLatin1String("/africastalking/"))) {
        // Each number of the request listed with its own result.
        QByteArray recipients;
        // "to" holds the numbers joined by commas: "+1,+2" gives two recipients and "Sent to 2/2".
        const QStringList numbers = request.formValue(QStringLiteral("to")).split(QLatin1Char(','));
        for (const QString &number : numbers) {
            if (!recipients.isEmpty())
                recipients += ',';
            recipients += "{\"statusCode\":101,\"number\":\"" + number.trimmed().toUtf8()
                + "\",\"status\":\"Success\",\"cost\":\"KES 0.8000\",\"messageId\":\"ATXid_1\"}";
        }
        reply.status = 201;
        const QByteArray count = QByteArray::number(numbers.size());
        reply.body = "{\"SMSMessageData\":{\"Message\":\"Sent to " + count + "/" + count
            + " Total Cost: KES 0.8000\",\"Recipients\":[" + recipients + "]}}";
    } else if (path.contains(QLatin1String("/termii/"))) {
        reply.body = "{\"code\":\"ok\",\"message_id\":\"3017544054459493799856\",\"message\":\"Successfully "
                     "Sent\",\"balance\":9,\"user\":\"Greenfield\"}";
    } else if (path.contains(QLatin1String("/msg91/"))) {
        reply.body = "{\"type\":\"success\",\"message\":\"3763646c3058373530393831\"}";
    } else if (path.contains(QLatin1String("/twilio/"))) {
        reply.status = 201;
        reply.body
            = "{\"sid\":\"SM1f0e8ae6ade43cb3c0ce4525424e404f\",\"status\":\"queued\",\"error_code\":null,"
              "\"error_message\":null}";
    } else if (path.contains(QLatin1String("/graph/"))) {
        reply.body
            = "{\"messaging_product\":\"whatsapp\",\"contacts\":[{\"input\":\"1\",\"wa_id\":\"1\"}],"
              "\"messages\":[{\"id\":\"wamid.HBgLMTY1MDM4Nzk0MzkVAgARGBI1RjQyNUE3NEYxMzAzMzQ5MkEA\"}]}";
    } else if (path.contains(QLatin1String("/infobip/"))) {
        reply.body
            = "{\"to\":\"441134960000\",\"messageCount\":1,\"messageId\":\"a28dd97c-1ffb-4fcf-99f1\","
              "\"status\":{\"groupId\":1,\"groupName\":\"PENDING\",\"id\":7,\"name\":\"PENDING_ENROUTE\","
              "\"description\":\"Message sent to next instance\"}}";
    } else if (path.contains(QLatin1String("/ollama"))) {
        reply.body = "{\"model\":\"llama3\",\"response\":\"No paper here.\",\"done\":true}";
    }
    return reply;
}

HttpPeer::Responder HttpPeer::answeringAs(const QString &providerPath)
{
    return [providerPath](const Request &request) {
        // Only the copy gets the provider's path; the body stays, so the numbers in it are still
        // listed, and requests() keeps the target really sent.
        Request asProvider = request;
        asProvider.target = providerPath.toUtf8();
        return providersOwnSuccess(asProvider);
    };
}

HttpPeer::Responder HttpPeer::dropFirst()
{
    // Shared, because copies of a std::function must go on counting together.
    auto seen = std::make_shared<int>(0);
    return [seen](const Request &request) {
        Reply reply = defaultReply(request);
        reply.drop = (*seen)++ == 0;
        return reply;
    };
}

HttpPeer::Responder HttpPeer::dropFirstCarrying(const QByteArray &needle)
{
    auto dropped = std::make_shared<bool>(false);
    return [dropped, needle](const Request &request) {
        Reply reply = defaultReply(request);
        // The body is percent-decoded only: a "+" stays a "+", so a needle with a blank does not
        // match a form that sent "+" for it.
        if (!*dropped && QByteArray::fromPercentEncoding(request.body).contains(needle)) {
            *dropped = true;
            reply.drop = true;
        }
        return reply;
    };
}

HttpPeer::Reply HttpPeer::htmlBadGatewayPage()
{
    Reply reply;
    reply.contentType = "text/html";
    reply.body = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
                 "Gateway</h1></center>\r\n</body>\r\n</html>\r\n";
    return reply;
}

QString HttpPeer::refusedUrl(const QString &path)
{
    quint16 port = 0;
    {
        // A port the system has just given and got back is one where nothing listens. It is read
        // before the block ends, while the server still holds it.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

QList<HttpPeer::Request> HttpPeer::takeRequests()
{
    // Empties the record, so the next call returns only later requests; the peak count is left as
    // it is.
    return std::exchange(m_requests, {});
}

int HttpPeer::openConnections() const
{
    return int(m_buffers.size());
}

void HttpPeer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_unanswered.remove(socket);
            // Deleted later, since the socket is still emitting its signal here.
            socket->deleteLater();
        });
    }
}

void HttpPeer::readFrom(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // A reference into m_buffers: it must not be used once the socket's entry is gone.
    QByteArray &buffer = *it;
    buffer += socket->readAll();
    // One read may bring part of a request or several. Each turn takes one whole request off the
    // front; an incomplete rest waits in the buffer for the next readyRead.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the head ending at 50 and a length of 10, 64 bytes are needed: 50, the 4 of the
        // blank line, and the body. Without a Content-Length the body counts as empty.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded and counted before the responder runs, so a responder that looks at the peer
        // sees the request it is answering.
        m_requests.append(request);
        m_unanswered.insert(socket);
        m_peakUnanswered = std::max(m_peakUnanswered, int(m_unanswered.size()));

        const Reply reply = m_responder(request);
        if (reply.drop) {
            m_unanswered.remove(socket);
            // This may run the disconnected handler at once and remove the buffer, hence the
            // return straight after.
            socket->disconnectFromHost();
            return;
        }
        if (reply.silent) {
            // Nothing more is read from a connection whose request hangs.
            socket->disconnect(this, nullptr);
            // The disconnect above cut the clean-up handler too, so it is made again; without it a
            // client that gives up would stay counted as open.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                m_unanswered.remove(socket);
                socket->deleteLater();
            });
            return;
        }
        QByteArray extra;
        for (const auto &header : reply.headers)
            extra += header.first + ": " + header.second + "\r\n";
        const QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType + "\r\n" + extra
            + "Content-Length: " + QByteArray::number(reply.body.size())
            + "\r\nConnection: keep-alive\r\n\r\n" + reply.body;
        if (reply.delayMs > 0) {
            // The socket is the timer's context: if it is deleted before the delay ends, the
            // answer is dropped with it.
            QTimer::singleShot(reply.delayMs, socket, [this, socket, answer] {
                m_unanswered.remove(socket);
                socket->write(answer);
            });
        } else {
            m_unanswered.remove(socket);
            socket->write(answer);
        }
    }
}

} // namespace orvanta::test
