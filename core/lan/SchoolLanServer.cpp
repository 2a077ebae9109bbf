#include "core/lan/SchoolLanServer.h"

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/PortalAddress.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace orvanta {

namespace {

const QString kPairingTokenKey = QStringLiteral("lan_pairing_token");

// The object name the connection state is found under among the socket's
// children (the class has no meta-object of its own to be found by).
const QString kConnectionName = QStringLiteral("orvantaLanConnection");

// What the server keeps of one connection: the request read so far, the
// clock of its deadline, and whether it is answered or being answered.
class LanConnection : public QObject
{
public:
    explicit LanConnection(QTcpSocket *socket)
        : QObject(socket)
    {
        setObjectName(kConnectionName);
        deadline.setSingleShot(true);
    }

    LanFrameReader reader;
    QTimer deadline;
    bool answered = false; // the request is complete or refused: read no more
    bool handling = false; // an endpoint is at work (it may wait in a nested loop)
    bool closed = false;   // the peer went away while the endpoint worked
};

LanConnection *connectionOf(QTcpSocket *socket)
{
    QObject *child
        = socket ? socket->findChild<QObject *>(kConnectionName, Qt::FindDirectChildrenOnly) : nullptr;
    return static_cast<LanConnection *>(child);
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

QString SchoolLanServer::issueSessionToken(const QString &user, const QString &role)
{
    if (tokenKey.isEmpty())
        tokenKey = SecurityUtils::randomBytes(32);
    QJsonObject payload;
    payload.insert(QStringLiteral("u"), user);
    payload.insert(QStringLiteral("r"), role);
    payload.insert(QStringLiteral("exp"), Clock::nowUtc().toSecsSinceEpoch() + kTokenLifetimeSeconds);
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
    if (user)
        *user = payload.value(QStringLiteral("u")).toString();
    if (role)
        *role = payload.value(QStringLiteral("r")).toString();
    return true;
}

// ---- Connections ----------------------------------------------------------

void SchoolLanServer::acceptPendingConnections()
{
    while (QTcpSocket *socket = tcpServer->nextPendingConnection())
        attachClient(socket);
}

void SchoolLanServer::attachClient(QTcpSocket *socket)
{
    auto *connection = new LanConnection(socket);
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

void SchoolLanServer::onClientDisconnected(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (connection && connection->handling) {
        // The endpoint still holds the socket; it is released when it returns.
        connection->closed = true;
        return;
    }
    socket->deleteLater();
}

void SchoolLanServer::onClientTimeout(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection || connection->handling)
        return;
    if (connection->answered) {
        // The answer went out but the peer neither read it nor closed.
        socket->abort();
        socket->deleteLater();
        return;
    }
    connection->answered = true;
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
    switch (connection->reader.append(bytes)) {
    case LanFrameReader::State::NeedMore:
        return;
    case LanFrameReader::State::TooLarge:
        connection->answered = true;
        writeHttpResponse(socket, 400, "Bad Request", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Request too large.")));
        return;
    case LanFrameReader::State::Unreadable:
        connection->answered = true;
        writeHttpResponse(socket, 400, "Bad Request", kLanJsonContentType,
            lanErrorBody(QStringLiteral("Request incomplete.")));
        return;
    case LanFrameReader::State::Complete:
        break;
    }
    connection->answered = true;
    connection->deadline.stop();
    connection->handling = true;
    const LanRequest request = connection->reader.request();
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
    QByteArray answer;
    answer.reserve(body.size() + 320);
    answer += "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + reasonPhrase + "\r\n";
    answer += "Content-Type: " + contentType + "\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Access-Control-Allow-Origin: *\r\n";
    answer += "Access-Control-Allow-Headers: Authorization, Content-Type\r\n";
    answer += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
    answer += "Cache-Control: no-store\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += body;
    socket->write(answer);
    socket->flush();
    socket->disconnectFromHost();
    if (LanConnection *connection = connectionOf(socket)) {
        connection->answered = true;
        if (!connection->handling)
            connection->deadline.start(m_requestTimeoutMs);
    }
}

// ---- Router ---------------------------------------------------------------

void SchoolLanServer::dispatch(QTcpSocket *socket, const LanRequest &request)
{
    if (request.method == QLatin1String("OPTIONS")) {
        writeHttpResponse(socket, 204, "No Content", kLanJsonContentType, QByteArray());
        return;
    }
    if (request.path == QLatin1String("/api/login") && request.method == QLatin1String("POST")) {
        handleLogin(socket, request);
        return;
    }
    if (!request.path.startsWith(QLatin1String("/api/"))) {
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
        // A sandbox is a copy the consultant works on; a change from the
        // portal would land in it and vanish with it.
        if (route.writes && DatabaseManager::instance().isSandboxActive()) {
            writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
                lanErrorBody(
                    QStringLiteral("Portal changes are paused while a consultant sandbox is open.")));
            return;
        }
        LanExchange exchange(*this, socket, request, identity);
        {
            const ActingUserScope scope(acting);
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

// ---- Failed sign-ins --------------------------------------------------------

bool SchoolLanServer::signInBlocked(const QString &address)
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    auto it = m_failedSignIns.find(address);
    if (it == m_failedSignIns.end())
        return false;
    QList<qint64> &times = it.value();
    times.removeIf([now](qint64 at) { return now - at >= kFailedSignInWindowSeconds; });
    if (times.isEmpty()) {
        m_failedSignIns.erase(it);
        return false;
    }
    return times.size() >= kMaxFailedSignIns;
}

void SchoolLanServer::recordFailedSignIn(const QString &address)
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // Addresses whose failures have all aged out are dropped, so the table
    // stays as small as the number of clients failing right now.
    for (auto it = m_failedSignIns.begin(); it != m_failedSignIns.end();) {
        it.value().removeIf([now](qint64 at) { return now - at >= kFailedSignInWindowSeconds; });
        it = it.value().isEmpty() ? m_failedSignIns.erase(it) : std::next(it);
    }
    m_failedSignIns[address].append(now);
}

void SchoolLanServer::clearFailedSignIns(const QString &address)
{
    m_failedSignIns.remove(address);
}

} // namespace orvanta
