#include "core/lan/SchoolLanServer.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/PortalAddress.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace orvanta {

namespace {

const QString kPairingTokenKey = QStringLiteral("lan_pairing_token");

// The object name the connection state is found under among the socket's
// children (the class has no meta-object of its own to be found by).
const QString kConnectionName = QStringLiteral("orvantaLanConnection");

// What the server keeps of one connection: the request read so far, the
// clock of its deadline, and whether it is answered or being answered. It
// is counted against the server's limits from its making to its end.
class LanConnection : public QObject
{
public:
    LanConnection(QTcpSocket *socket, SchoolLanServer::ConnectionCounts *counts, const QString &address)
        : QObject(socket)
        , address(address)
        , m_counts(counts)
    {
        setObjectName(kConnectionName);
        deadline.setSingleShot(true);
        age.start();
        ++m_counts->open;
        ++m_counts->perAddress[address];
    }
    ~LanConnection() override { release(); }

    // Counts `bytes` as what this request holds now, in place of what it
    // held before.
    void claim(qsizetype bytes)
    {
        if (m_released)
            return;
        m_counts->bytes += bytes - m_claimed;
        auto it = m_counts->bytesPerAddress.find(address);
        if (it == m_counts->bytesPerAddress.end())
            it = m_counts->bytesPerAddress.insert(address, 0);
        it.value() += bytes - m_claimed;
        if (it.value() <= 0)
            m_counts->bytesPerAddress.erase(it);
        m_claimed = bytes;
    }

    // Counts the connection out of the server's limits (once), before its
    // socket is gone when it is being closed to make room.
    void release()
    {
        if (m_released)
            return;
        claim(0);
        m_released = true;
        --m_counts->open;
        auto it = m_counts->perAddress.find(address);
        if (it != m_counts->perAddress.end() && --it.value() <= 0)
            m_counts->perAddress.erase(it);
    }

    const QString address;
    LanFrameReader reader;
    QTimer deadline;
    QElapsedTimer age;
    bool answered = false; // the request is complete or refused: read no more
    bool handling = false; // an endpoint is at work (it may wait in a nested loop)
    bool closed = false;   // the peer went away while the endpoint worked
    bool headOnly = false; // a HEAD request: its answer is sent without a body
    bool awaiting = false; // its answer waits on work off the window's thread
    bool continued = false; // "100 Continue" has been sent
    bool written = false;   // its answer has been written

private:
    SchoolLanServer::ConnectionCounts *m_counts;
    qsizetype m_claimed = 0;
    bool m_released = false;
};

LanConnection *connectionOf(QTcpSocket *socket)
{
    QObject *child
        = socket ? socket->findChild<QObject *>(kConnectionName, Qt::FindDirectChildrenOnly) : nullptr;
    return static_cast<LanConnection *>(child);
}

// Makes the system drop what is unsent when the socket closes, and reset
// the connection, instead of going on sending to a peer that does not read.
void resetOnClose(QTcpSocket *socket)
{
#ifdef Q_OS_UNIX
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return;
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
#else
    Q_UNUSED(socket);
#endif
}

// Ends the sending half of the connection once the whole answer has been
// handed to the system, and keeps the connection open until the client
// closes it: the client reads the answer and then its end, and a client that
// never reads it is still under the connection's deadline, which resets it
// and drops what is unsent. Closing the socket here instead would leave the
// system sending to a client that never reads, beyond every deadline, and
// would reset a client whose request bytes were left unread (a refused body)
// before it had read its refusal.
void endSendingOnceWritten(QTcpSocket *socket)
{
#ifdef Q_OS_UNIX
    const auto endSending = [socket] {
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState
            || socket->property("orvantaSendingEnded").toBool())
            return;
        socket->setProperty("orvantaSendingEnded", true);
        const qintptr descriptor = socket->socketDescriptor();
        if (descriptor >= 0)
            ::shutdown(int(descriptor), SHUT_WR);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, endSending);
    endSending();
#else
    socket->disconnectFromHost();
#endif
}

// The host of "host", "host:port", "[v6]" or "[v6]:port", in lower case and
// without a final dot; empty when it is none of these.
QString hostOfAuthority(const QString &authority)
{
    QString text = authority.trimmed().toLower();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QString();
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return QString();
        return text.mid(1, close - 1);
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return QString();
        text.truncate(colon);
    }
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// An address as the machine's addresses are kept: its text without a scope.
QString addressKey(const QHostAddress &address)
{
    QHostAddress plain = address;
    plain.setScopeId(QString());
    bool isIpv4 = false;
    const quint32 ipv4 = plain.toIPv4Address(&isIpv4);
    return (isIpv4 ? QHostAddress(ipv4) : plain).toString().toLower();
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

SchoolLanServer *SchoolLanServer::instance()
{
    static SchoolLanServer server;
    return &server;
}

SchoolLanServer::SchoolLanServer(QObject *parent, QList<LanRoute> routes)
    : QObject(parent)
    , tokenKey(SecurityUtils::randomBytes(32))
    , m_routes(std::move(routes))
{ }

SchoolLanServer::~SchoolLanServer()
{
    // The connections, under the listener, count themselves out of
    // m_counts as they go: they go while it is still there.
    delete tcpServer;
    tcpServer = nullptr;
    tokenKey.fill('\0');
    cachedPairingToken.fill(QLatin1Char('\0'));
}

bool SchoolLanServer::start(quint16 wantedPort)
{
    if (tcpServer && tcpServer->isListening())
        return true;
    if (tokenKey.isEmpty())
        tokenKey = SecurityUtils::randomBytes(32);
    pairingToken();
    if (!tcpServer) {
        tcpServer = new QTcpServer(this);
        // Room for a classroom of phones connecting at the same moment.
        tcpServer->setListenBacklogSize(256);
        connect(tcpServer, &QTcpServer::newConnection, this, &SchoolLanServer::acceptPendingConnections);
        connect(tcpServer, &QTcpServer::acceptError, this, &SchoolLanServer::onAcceptError);
    }
    if (!tcpServer->listen(QHostAddress::Any, wantedPort) && !tcpServer->listen(QHostAddress::Any, 0))
        return false;
    port = tcpServer->serverPort();
    // The daily digest names the portal where a server listens now, not the
    // port it would have liked: the last server to start, while it exists.
    CommunicationGatewayManager::instance().setPortalUrlSource([server = QPointer<SchoolLanServer>(this)] {
        return server ? server->portalUrl() : SchoolLanServer::instance()->portalUrl();
    });
    return true;
}

void SchoolLanServer::stop()
{
    if (tcpServer)
        tcpServer->close();
}

bool SchoolLanServer::isListening() const
{
    return tcpServer && tcpServer->isListening();
}

QString SchoolLanServer::localIpv4Address()
{
    return orvanta::localIpv4Address();
}

QString SchoolLanServer::portalUrl() const
{
    return portalUrlFor(localIpv4Address(), port);
}

// ---- Tokens ---------------------------------------------------------------

QString SchoolLanServer::pairingToken()
{
    if (!cachedPairingToken.isEmpty())
        return cachedPairingToken;
    DatabaseManager &db = DatabaseManager::instance();
    QString token = SecurityUtils::decryptSettingValue(db.setting(kPairingTokenKey, QString()));
    if (token.trimmed().size() <= 11) {
        token = SecurityUtils::randomHex(8).toUpper();
        QString stored;
        // The code is a credential: it is stored encrypted or not at all (it
        // then serves this process only, and the next start makes another).
        if (!token.isEmpty() && SecurityUtils::encryptSettingValue(token, &stored))
            db.setSetting(kPairingTokenKey, stored);
    }
    cachedPairingToken = token;
    return cachedPairingToken;
}

void SchoolLanServer::reloadPairingToken()
{
    cachedPairingToken.fill(QLatin1Char('\0'));
    cachedPairingToken.clear();
    if (isListening())
        pairingToken();
}

QString SchoolLanServer::currentPairingCode() const
{
    if (!cachedPairingToken.isEmpty())
        return cachedPairingToken;
    return SecurityUtils::decryptSettingValue(
        DatabaseManager::instance().setting(kPairingTokenKey, QString()));
}

QByteArray SchoolLanServer::credentialFingerprint(const QString &user, const QString &role) const
{
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray credential;
    // Each credential with the version its changes raise: a credential
    // changed and changed back is not the one the token was issued for.
    if (user == lan::pairedAdminUser() && role == lan::pairedAdminRole()) {
        credential = "pairing\x1f" + QByteArray::number(db.pairingCodeVersion()) + '\x1f'
            + currentPairingCode().toUtf8();
    } else if (role.startsWith(QLatin1String("Parent:"))) {
        qint64 version = 0;
        const QString phone = db.guardianPhoneOf(role.mid(7).toInt(), &version);
        credential
            = "parent\x1f" + QByteArray::number(version) + '\x1f' + lan::guardianPhoneKey(phone).toUtf8();
    } else {
        credential = "staff\x1f" + db.credentialStamp(user);
    }
    // Keyed, so the token shows nothing of the password hash or the phone.
    return base64Url(SecurityUtils::hmacSha256(tokenKey, credential).left(16));
}

QString SchoolLanServer::issueSessionToken(const QString &user, const QString &role)
{
    if (tokenKey.isEmpty())
        tokenKey = SecurityUtils::randomBytes(32);
    if (user == lan::pairedAdminUser())
        pairingToken();
    QJsonObject payload;
    payload.insert(QStringLiteral("u"), user);
    payload.insert(QStringLiteral("r"), role);
    payload.insert(QStringLiteral("exp"), Clock::nowUtc().toSecsSinceEpoch() + kTokenLifetimeSeconds);
    // The school file it was issued on, and the credential that opened it:
    // the token lapses when either changes.
    payload.insert(QStringLiteral("db"), QString::number(DatabaseManager::instance().openGeneration()));
    payload.insert(QStringLiteral("cv"), QString::fromLatin1(credentialFingerprint(user, role)));
    const QByteArray encoded = base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signature = base64Url(SecurityUtils::hmacSha256(tokenKey, encoded));
    return QString::fromLatin1(encoded + '.' + signature);
}

bool SchoolLanServer::verifySessionToken(const QString &token, QString *user, QString *role) const
{
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    if (dot <= 0 || tokenKey.isEmpty())
        return false;
    const QByteArray encoded = token.left(dot).toLatin1();
    const QByteArray signature = token.mid(dot + 1).toLatin1();
    const QByteArray expected = base64Url(SecurityUtils::hmacSha256(tokenKey, encoded));
    if (expected.isEmpty() || !SecurityUtils::constantTimeEquals(expected, signature))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (!document.isObject())
        return false;
    const QJsonObject payload = document.object();
    const QJsonValue exp = payload.value(QStringLiteral("exp"));
    const double expDouble = exp.toDouble(0);
    const qint64 expiry = exp.isDouble() && expDouble == double(qint64(expDouble)) ? qint64(expDouble) : 0;
    if (expiry < Clock::nowUtc().toSecsSinceEpoch())
        return false;
    // Issued while another school file was open (before a restore, a
    // sandbox opened or left): the session ended with that file.
    if (payload.value(QStringLiteral("db")).toString()
        != QString::number(DatabaseManager::instance().openGeneration()))
        return false;
    const QString tokenUser = payload.value(QStringLiteral("u")).toString();
    const QString tokenRole = payload.value(QStringLiteral("r")).toString();
    // The password, pairing code or guardian phone that opened the session
    // has changed, or the account was disabled or given another role.
    const QByteArray credential = payload.value(QStringLiteral("cv")).toString().toLatin1();
    if (!SecurityUtils::constantTimeEquals(credential, credentialFingerprint(tokenUser, tokenRole)))
        return false;
    if (user)
        *user = tokenUser;
    if (role)
        *role = tokenRole;
    return true;
}

// ---- Connections ----------------------------------------------------------

void SchoolLanServer::acceptPendingConnections()
{
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        if (m_counts.open >= kNearCapConnections)
            closeIdleConnections();
        const QString address = lan::clientAddressOf(socket);
        if (m_counts.open >= kMaxConnections
            || m_counts.perAddress.value(address) >= kMaxConnectionsPerAddress
            || m_counts.bytes >= kMaxRequestBytesHeld
            || m_counts.bytesPerAddress.value(address) >= kMaxRequestBytesPerAddress) {
            refuseBusy(socket);
            continue;
        }
        attachClient(socket, address);
    }
}

void SchoolLanServer::closeIdleConnections()
{
    // Near the cap, a connection that has had a moment and still not sent
    // its request gives its place to the clients that come now; one that
    // sent its request is served to its end.
    const QList<QTcpSocket *> sockets = tcpServer->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : sockets) {
        LanConnection *connection = connectionOf(socket);
        if (!connection || connection->answered || connection->handling || connection->awaiting
            || connection->age.elapsed() < kNearCapIdleMs)
            continue;
        connection->answered = true;
        connection->release();
        socket->abort();
        socket->deleteLater();
    }
}

void SchoolLanServer::refuseBusy(QTcpSocket *socket)
{
    // Answered at once, whatever it sends: the refusal holds no request
    // bytes, what the client sends is read and dropped so that the close
    // never resets the refusal away, and a peer that does not read it is
    // dropped soon.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kBusyLingerMs, socket, [socket] {
        resetOnClose(socket);
        socket->abort();
        socket->deleteLater();
    });
    const QByteArray body = lanErrorBody(QStringLiteral("The portal is busy. Try again in a moment."));
    socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + QByteArray(kLanJsonContentType)
        + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nRetry-After: 1\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->flush();
    endSendingOnceWritten(socket);
}

void SchoolLanServer::onAcceptError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error);
    // Out of descriptors (or another resource): the waiting connection
    // stays in the queue and would wake the listener again at once. The
    // listener rests a moment, while the open connections end and free theirs.
    tcpServer->pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (tcpServer)
            tcpServer->resumeAccepting();
    });
}

void SchoolLanServer::attachClient(QTcpSocket *socket, const QString &address)
{
    auto *connection = new LanConnection(socket, &m_counts, address);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleRequest(socket); });
    // A closed connection is released at once, so sockets do not pile up
    // under the listener for the life of the program.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onClientDisconnected(socket); });
    connect(&connection->deadline, &QTimer::timeout, this, [this, socket] { onClientTimeout(socket); });
    connection->deadline.start(m_requestTimeoutMs);
    // Bytes may have arrived before the socket was handed over.
    if (socket->bytesAvailable() > 0)
        handleRequest(socket);
}

bool SchoolLanServer::setAwaiting(QTcpSocket *socket, bool awaiting)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return false;
    connection->awaiting = awaiting;
    if (awaiting || !connection->closed)
        return true;
    socket->deleteLater();
    return false;
}

void SchoolLanServer::onClientDisconnected(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (connection && (connection->handling || connection->awaiting)) {
        // The endpoint still holds the socket; it is released when it returns.
        connection->closed = true;
        return;
    }
    socket->deleteLater();
}

void SchoolLanServer::onClientTimeout(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection || connection->handling || connection->awaiting)
        return;
    if (connection->answered) {
        // The answer went out but the peer neither read it nor closed: the
        // connection ends now, and what is unsent is dropped with it rather
        // than left for the system to go on sending.
        resetOnClose(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    connection->answered = true;
    connection->claim(0);
    writeHttpResponse(
        socket, 400, "Bad Request", kLanJsonContentType, lanErrorBody(QStringLiteral("Request incomplete.")));
}

void SchoolLanServer::handleRequest(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return;
    const QByteArray bytes = socket->readAll();
    if (connection->answered)
        return; // one request per connection: what follows it is not read
    const LanFrameReader::State state = connection->reader.append(bytes);
    connection->claim(state == LanFrameReader::State::NeedMore || state == LanFrameReader::State::Complete
            ? connection->reader.bytesClaimed()
            : 0);
    if (m_counts.bytes > kMaxRequestBytesHeld
        || m_counts.bytesPerAddress.value(connection->address) > kMaxRequestBytesPerAddress) {
        // This request would take more of the memory lent to all clients
        // than is left: it is refused, the others go on.
        connection->answered = true;
        connection->claim(0);
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(QStringLiteral("The portal is busy. Try again in a moment.")));
        return;
    }
    switch (state) {
    case LanFrameReader::State::NeedMore:
        // A client that waits for leave to send its body gets it once.
        if (connection->reader.headRead() && connection->reader.request().expectsContinue
            && !connection->continued) {
            connection->continued = true;
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    case LanFrameReader::State::TooLarge:
    case LanFrameReader::State::Unreadable: {
        const LanRefusal refusal = connection->reader.refusal();
        connection->answered = true;
        writeHttpResponse(
            socket, refusal.status, refusal.reasonPhrase, kLanJsonContentType, lanErrorBody(refusal.message));
        return;
    }
    case LanFrameReader::State::Complete:
        break;
    }
    connection->answered = true;
    connection->deadline.stop();
    connection->handling = true;
    LanRequest request = connection->reader.request();
    // HEAD is answered as GET would be, without the body.
    if (request.method == QLatin1String("HEAD")) {
        connection->headOnly = true;
        request.method = QStringLiteral("GET");
    }
    QPointer<QTcpSocket> guard(socket);
    dispatch(socket, request);
    if (!guard)
        return;
    connection->handling = false;
    if (connection->closed || socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    connection->deadline.start(m_requestTimeoutMs);
}

void SchoolLanServer::writeHttpResponse(QTcpSocket *socket, int statusCode, const QByteArray &reasonPhrase,
    const QByteArray &contentType, const QByteArray &body)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    LanConnection *connection = connectionOf(socket);
    // One answer per connection: a second one would be read as garbage.
    if (connection && connection->written)
        return;
    QByteArray answer;
    answer.reserve(body.size() + 320);
    answer += "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + reasonPhrase + "\r\n";
    answer += "Content-Type: " + contentType + "\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // No Access-Control header: the portal page comes from this same origin,
    // and no other site's page may read what the portal answers.
    answer += "Cache-Control: no-store\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!connection || !connection->headOnly)
        answer += body;
    socket->write(answer);
    socket->flush();
    endSendingOnceWritten(socket);
    if (connection) {
        connection->answered = true;
        connection->written = true;
        connection->claim(0);
        if (!connection->handling)
            connection->deadline.start(m_requestTimeoutMs);
    }
}

// ---- Router ---------------------------------------------------------------

void SchoolLanServer::dispatch(QTcpSocket *socket, const LanRequest &request)
{
    const bool api = request.path.startsWith(QLatin1String("/api/"));
    // A page of another site whose name is made to point at this machine
    // (a rebound name) reaches the portal under that name: the portal's
    // records answer only under a name or address of this machine, and so
    // do its sign-ins, which such a page could otherwise use up. An absolute
    // target names the host it is meant for in place of "Host".
    if (api
        && ((!request.host.isEmpty() && !namesThisMachine(request.host))
            || (!request.targetHost.isEmpty() && !namesThisMachine(request.targetHost)))) {
        writeHttpResponse(socket, 421, "Misdirected Request", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Open the portal at the address the school computer shows.")));
        return;
    }
    // A page of another site may send requests here from a staff member's
    // browser; a browser names that site in "Origin". Only the portal's own
    // page (the origin of the address it was asked by, a name of this
    // machine) may send any.
    if (!request.origin.isEmpty()
        && (request.origin.compare(QStringLiteral("http://") + request.host, Qt::CaseInsensitive) != 0
            || !namesThisMachine(request.host))) {
        writeHttpResponse(socket, 403, "Forbidden", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Requests from another site are not accepted.")));
        return;
    }
    // A body is read as JSON only when it says it is: a form or plain-text
    // post from another page is never taken for a portal request.
    if (!request.body.isEmpty() && request.contentType != QLatin1String("application/json")) {
        writeHttpResponse(socket, 415, "Unsupported Media Type", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Send the request body as application/json.")));
        return;
    }
    // A sandbox is a client's school the consultant works on: nobody signs
    // in to it, and no session of the own school reads or changes it.
    if (api && DatabaseManager::instance().isSandboxActive()) {
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Portal changes are paused while a consultant sandbox is open.")));
        return;
    }
    if (request.method == QLatin1String("OPTIONS")) {
        writeHttpResponse(socket, 204, "No Content", kLanJsonContentType, QByteArray());
        return;
    }
    if (request.path == QLatin1String("/api/login") && request.method == QLatin1String("POST")) {
        handleLogin(socket, request);
        return;
    }
    if (!api) {
        writeHttpResponse(socket, 200, "OK", "text/html; charset=utf-8", portalPageHtml());
        return;
    }

    const QByteArray unauthorised = lanErrorBody(QStringLiteral("Authentication required."));
    QString user;
    QString role;
    if (!verifySessionToken(request.bearerToken, &user, &role)) {
        writeHttpResponse(socket, 401, "Unauthorized", kLanJsonContentType, unauthorised);
        return;
    }
    const LanIdentity identity = lanIdentityFor(user, role);
    const bool paired = user == lan::pairedAdminUser() && role == lan::pairedAdminRole();
    UserAccount acting = identity.account;
    if (!identity.parentToken && !paired) {
        // A staff token speaks for an account only while that account
        // exists, is active and still holds the role the token names.
        const UserAccount account = DatabaseManager::instance().userAccount(user);
        if (account.id <= 0 || !account.active || account.role != role) {
            writeHttpResponse(socket, 401, "Unauthorized", kLanJsonContentType, unauthorised);
            return;
        }
        acting = account;
    }

    for (const LanRoute &route : std::as_const(m_routes)) {
        if (route.path != request.path || (!route.method.isEmpty() && route.method != request.method))
            continue;
        LanExchange exchange(*this, socket, request, identity);
        {
            const ActingUserScope scope(acting);
            if (lanAdmit(exchange, route))
                route.handler(exchange);
        }
        if (!exchange.answered())
            exchange.replyError(
                500, "Internal Server Error", QStringLiteral("The request was not answered."));
        return;
    }
    writeHttpResponse(socket, 404, "Not Found", kLanJsonContentType,
        QByteArray(R"({"ok":false,"message":"Endpoint not found."})"));
}

bool SchoolLanServer::namesThisMachine(const QString &authority)
{
    const QString host = hostOfAuthority(authority);
    if (host.isEmpty())
        return false;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return true;
    const QString key = address.isNull() ? host : addressKey(address);
    if (m_machineNames.contains(key))
        return true;
    // Addresses come and go with the network (and the portal's address with
    // them): an unknown one is looked for again, at most every two seconds.
    if (m_machineNamesAge.isValid() && m_machineNamesAge.elapsed() < 2000)
        return false;
    m_machineNamesAge.start();
    m_machineNames.clear();
    m_machineNames.insert(QStringLiteral("localhost"));
    const QString name = QHostInfo::localHostName().toLower();
    if (!name.isEmpty()) {
        m_machineNames.insert(name);
        m_machineNames.insert(name + QStringLiteral(".local"));
        const QString domain = QHostInfo::localDomainName().toLower();
        if (!domain.isEmpty())
            m_machineNames.insert(name + QLatin1Char('.') + domain);
    }
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &own : addresses)
        m_machineNames.insert(addressKey(own));
    m_machineNames.insert(addressKey(QHostAddress(localIpv4Address())));
    return m_machineNames.contains(key);
}

// ---- Failed sign-ins --------------------------------------------------------

void SchoolLanServer::dropAgedFailedSignIns()
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // A clock set back leaves no failure counting for ever.
    m_failedSignIns.removeIf([now](const FailedSignIn &failure) {
        return now - failure.at >= kFailedSignInWindowSeconds
            || failure.at > now + kFailedSignInWindowSeconds;
    });
}

bool SchoolLanServer::signInBlocked(const QString &address, const QString &target)
{
    dropAgedFailedSignIns();
    int fromAddress = 0;
    int ofTarget = 0;
    qint64 lastOfTarget = 0;
    for (const FailedSignIn &failure : std::as_const(m_failedSignIns)) {
        if (failure.address == address)
            ++fromAddress;
        if (failure.target == target) {
            ++ofTarget;
            lastOfTarget = qMax(lastOfTarget, failure.at);
        }
    }
    if (fromAddress >= kMaxFailedSignIns)
        return true;
    return ofTarget >= kMaxFailedSignInsPerTarget
        && Clock::nowUtc().toSecsSinceEpoch() - lastOfTarget < kTargetRetrySeconds;
}

void SchoolLanServer::recordFailedSignIn(const QString &address, const QString &target)
{
    // Only failures within the window are kept, and an address stops being
    // recorded once it is refused, so the list stays as small as the number
    // of clients failing right now; a bound beyond that drops the oldest.
    constexpr qsizetype kMaxKept = 4096;
    dropAgedFailedSignIns();
    if (m_failedSignIns.size() >= kMaxKept)
        m_failedSignIns.removeFirst();
    m_failedSignIns.append({Clock::nowUtc().toSecsSinceEpoch(), address, target});
}

void SchoolLanServer::forgiveFailedSignIns(const QString &address, const QString &target)
{
    m_failedSignIns.removeIf(
        [&](const FailedSignIn &failure) { return failure.address == address && failure.target == target; });
}

} // namespace orvanta
