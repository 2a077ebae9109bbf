#include "core/lan/SchoolLanServer.h"

#include "core/platform/ActionSteps.h"

#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/PersonPresence.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/MachineNames.h"
#include "core/lan/PairingCode.h"
#include "core/lan/PortalAddress.h"
#include "core/platform/Clock.h"
#include "core/platform/SqliteFileNames.h"
#include "core/security/SecurityUtils.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <list>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#endif

namespace orvanta {

namespace {

// A phone's request carries its own token, which names the file it was
// issued on; resuming, it answers for the school that stands then.
const ActionSteps::Member kPortalRequestHeld(
    "portal.requestHeld", ActionSteps::Member::HeldFor::WhatStandsThen, "A phone's request");
// The window of guesses is the portal's own, across schools.
const ActionSteps::Member kGuessWindowEnd(
    "portal.guessWindowEnd", ActionSteps::Member::HeldFor::WhatStandsThen, "A guess window's end");

} // namespace

namespace {

// Seconds the portal's page waits before it sends a request again whose
// host name the school computer was still looking up.
constexpr int kNameLookupRetryAfter = 2;

// The object name the connection state is found under among the socket's
// children (the class has no meta-object of its own to be found by).
const QString kConnectionName = QStringLiteral("orvantaLanConnection");

class LanConnection;

} // namespace

// The connections by where their request stands, each list in the order its
// members came (or, for answers, were last looked at): the oldest are at the
// front, so the rules that free places read a list's front, never all of it.
struct LanPlaces
{
    enum class List { None, Heads, Bodies, Answered, Kept };
    std::list<LanConnection *> heads;
    std::list<LanConnection *> bodies;
    std::list<LanConnection *> answered;
    // Those whose place is kept for a token, in the order they were kept:
    // no rule closes them, but one may give its place up to another identity.
    std::list<LanConnection *> keptPlaces;
    QHash<QString, int> keptPerIdentity;
    QHash<QString, int> keptPerAddress;
    int kept = 0;
    int keptByParents = 0;

    std::list<LanConnection *> *listOf(List list)
    {
        switch (list) {
        case List::Heads:
            return &heads;
        case List::Bodies:
            return &bodies;
        case List::Answered:
            return &answered;
        case List::Kept:
            return &keptPlaces;
        case List::None:
            break;
        }
        return nullptr;
    }
};

namespace {

// What the server keeps of one connection: the request read so far, the
// clock of its deadline, and whether it is answered or being answered. It
// is counted against the server's limits from its making to its end.
class LanConnection : public QObject
{
public:
    LanConnection(QTcpSocket *socket, SchoolLanServer::ConnectionCounts *counts, LanPlaces *places,
        const QString &address)
        : QObject(socket)
        , address(address)
        , m_counts(counts)
        , m_places(places)
    {
        setObjectName(kConnectionName);
        deadline.setSingleShot(true);
        // A connection's deadline touches no school: it goes on while one
        // is replaced, so that clients refused meanwhile are let go.
        SchoolReplacement::keepRunning(&deadline);
        lastByte.start();
        connected.start();
        ++m_counts->open;
        ++m_counts->perAddress[address];
        moveTo(LanPlaces::List::Heads);
    }
    ~LanConnection() override { release(); }

    QTcpSocket *socket() const { return static_cast<QTcpSocket *>(parent()); }

    // Moves the connection to the back of a list (out of every list with None).
    void moveTo(LanPlaces::List list)
    {
        if (m_released)
            return;
        if (std::list<LanConnection *> *from = m_places->listOf(m_list))
            from->erase(m_at);
        m_list = list;
        if (std::list<LanConnection *> *to = m_places->listOf(list)) {
            to->push_back(this);
            m_at = std::prev(to->end());
        }
    }
    LanPlaces::List list() const { return m_list; }

    // Keeps the place for a request of this identity's; false when the
    // identity, the address, parents' tokens or tokens in all keep their
    // share already. A request past a share stays where any request is, and
    // gives its place way as any does when the portal is full: tokens a
    // class list hands anyone (a parent's) or a few stolen ones never keep
    // every place.
    bool keepFor(const QString &identity, bool parent)
    {
        if (m_places->keptPerAddress.value(address) >= SchoolLanServer::kMaxKeptPerAddress
            || m_places->keptPerIdentity.value(identity) >= SchoolLanServer::kMaxKeptPerIdentity)
            return false;
        const bool allTaken = m_places->kept >= SchoolLanServer::kMaxKeptPlaces;
        const bool parentsTaken = parent && m_places->keptByParents >= SchoolLanServer::kMaxKeptByParents;
        // A few accounts' tokens holding every kept place would leave each
        // other identity none: the one holding the most gives one up.
        if ((allTaken || parentsTaken) && !takeFromTheMostKept(identity, parentsTaken))
            return false;
        ++m_places->keptPerIdentity[identity];
        ++m_places->keptPerAddress[address];
        ++m_places->kept;
        if (parent)
            ++m_places->keptByParents;
        keptBy = identity;
        keptByParent = parent;
        moveTo(LanPlaces::List::Kept);
        return true;
    }

    // Frees a kept place for `identity` from the identity that holds the
    // most (of the parents', when `parents`), when that one holds at least
    // two more than `identity` does: shares meet in the middle and never
    // swap back and forth. Its place held longest becomes a body that gives
    // way as any other does. False when no identity holds that many more.
    bool takeFromTheMostKept(const QString &identity, bool parents)
    {
        QHash<QString, int> held;
        QString most;
        int mostHeld = 0;
        for (const LanConnection *connection : m_places->keptPlaces) {
            if (parents && !connection->keptByParent)
                continue;
            const int count = ++held[connection->keptBy];
            if (count > mostHeld) {
                most = connection->keptBy;
                mostHeld = count;
            }
        }
        if (most == identity || mostHeld < m_places->keptPerIdentity.value(identity) + 2)
            return false;
        for (LanConnection *connection : m_places->keptPlaces) {
            if (connection->keptBy == most) {
                connection->unkeep();
                connection->moveTo(LanPlaces::List::Bodies);
                return true;
            }
        }
        return false;
    }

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

    // The request is answered or refused: what it read is let go now, and
    // only then uncounted, so that the bytes lent to all clients count
    // every byte still held (a connection waits for its client to take the
    // answer, and while an action's steps run nothing else frees it).
    void letGoOfRequest()
    {
        reader = LanFrameReader();
        claim(0);
    }

    // Gives the identity's share back once the request is in (or the
    // connection goes).
    void unkeep()
    {
        if (keptBy.isEmpty())
            return;
        auto kept = m_places->keptPerIdentity.find(keptBy);
        if (kept != m_places->keptPerIdentity.end() && --kept.value() <= 0)
            m_places->keptPerIdentity.erase(kept);
        auto byAddress = m_places->keptPerAddress.find(address);
        if (byAddress != m_places->keptPerAddress.end() && --byAddress.value() <= 0)
            m_places->keptPerAddress.erase(byAddress);
        --m_places->kept;
        if (keptByParent)
            --m_places->keptByParents;
        keptBy.clear();
        keptByParent = false;
    }

    // Counts the connection out of the server's limits (once), before its
    // socket is gone when it is being closed to make room.
    void release()
    {
        if (m_released)
            return;
        claim(0);
        moveTo(LanPlaces::List::None);
        unkeep();
        m_released = true;
        --m_counts->open;
        auto it = m_counts->perAddress.find(address);
        if (it != m_counts->perAddress.end() && --it.value() <= 0)
            m_counts->perAddress.erase(it);
    }

    const QString address;
    LanFrameReader reader;
    QTimer deadline;
    QElapsedTimer lastByte;    // since the last request byte came (or the connection, before any)
    QElapsedTimer connected;   // since the connection came
    QElapsedTimer lookedAt;    // since its answer was written, or last seen making progress
    qint64 deadlineMs = 0;     // the request's deadline, counted from the connection's coming
    qint64 unsent = -1;        // of its answer, unsent or unacknowledged at the last look (-1: none yet)
    QString keptBy;            // the identity its place is kept for; empty when not kept
    bool keptByParent = false; // kept for a parent's token
    qint64 received = 0;       // the request's bytes read so far
    bool answered = false;     // the request is complete or refused: read no more
    bool handling = false;     // an endpoint is at work (it may wait in a nested loop)
    bool closed = false;       // the peer went away while the endpoint worked
    bool headOnly = false;     // a HEAD request: its answer is sent without a body
    bool awaiting = false;     // its answer waits on work off the window's thread
    QElapsedTimer awaited;     // since it began to wait on that work
    bool continued = false;    // "100 Continue" has been sent
    bool written = false;      // its answer has been written
    bool wantsPage = false;    // it asked for a page, not the JSON interface

private:
    SchoolLanServer::ConnectionCounts *m_counts;
    LanPlaces *m_places;
    LanPlaces::List m_list = LanPlaces::List::None;
    std::list<LanConnection *>::iterator m_at;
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

// What of a connection's answer has not reached its client yet: what the
// socket still holds and what the system has not had acknowledged.
qint64 unsentBytes(QTcpSocket *socket)
{
    qint64 unsent = socket->bytesToWrite();
#ifdef Q_OS_LINUX
    int queued = 0;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &queued) == 0)
        unsent += qMax(0, queued);
#endif
    return unsent;
}

// Ends a connection to free its place at once. `reset` drops what is
// unsent; without it an answer its client has all of ends normally.
// The time a client has to take its answer: what is left of the request's
// deadline, which the answer does not start again, or a moment for an
// answer that came after it (one that waited on work).
constexpr int kLateAnswerGraceMs = 2000;
void startAnswerDeadline(LanConnection *connection)
{
    connection->deadline.start(int(qBound<qint64>(qint64(kLateAnswerGraceMs),
        connection->deadlineMs - connection->connected.elapsed(), qint64(std::numeric_limits<int>::max()))));
}

void closePlace(LanConnection *connection, bool reset)
{
    QTcpSocket *socket = connection->socket();
    connection->answered = true;
    connection->release();
    if (reset)
        resetOnClose(socket);
    socket->abort();
    socket->deleteLater();
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

namespace {
// The program's own server outlives every other object of the program's end
// (it was made first), yet an answer read off the window's thread uses
// what was made later (kept figures, the store): its reads end with the
// application, before any of those go.
void endAnswerReadsWithTheApplication()
{
    SchoolLanServer::instance()->endAnswerReads();
}
} // namespace

SchoolLanServer *SchoolLanServer::instance()
{
    // The store (and with it Qt's SQL module) is made before the program's
    // server, whichever is asked for first: their own ends (post routines
    // too: the store closes, Qt drops every connection) then run after this
    // server's reads have ended, as post routines run in the reverse order
    // of their adding, and the store is destroyed after the server.
    static DatabaseManager &store = DatabaseManager::instance();
    Q_UNUSED(store);
    static SchoolLanServer server;
    static const bool endsWithTheApplication = (qAddPostRoutine(endAnswerReadsWithTheApplication), true);
    Q_UNUSED(endsWithTheApplication);
    return &server;
}

void SchoolLanServer::endAnswerReads()
{
    // A read asked after this (by work the application's end still runs)
    // would run unwaited while what it uses goes: none starts.
    m_answerReadsEnded = true;
    if (!m_answerReads)
        return;
    // Broken off first: a long read (a dashboard of a large school) would
    // otherwise hold the program's end for seconds.
    (void)breakOffPhoneReads(0);
    waitForAnswerReads();
}

void SchoolLanServer::waitForAnswerReads()
{
    if (m_answerReads)
        m_answerReads->waitForDone();
}

SchoolLanServer::SchoolLanServer(QObject *parent, QList<LanRoute> routes)
    : QObject(parent)
    , m_places(std::make_unique<LanPlaces>())
    , tokenKey(SecurityUtils::randomBytes(32))
    , m_routes(std::move(routes))
{
    ActionSteps::addStepsTickWork(this, [this] { answerWhileStepsRun(); });
    // What was read from the school that was open (its access code) is read
    // again from the one open now; while none is, every request hears why.
    connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed, this,
        [this](OpenSchoolChange change) {
            // What the desk was told speaks for the school it came from. The
            // device tokens are the open file's own (a restore empties them
            // in the file it puts in place), so a reopen keeps them.
            m_guessedToldAt.clear();
            m_guessWindowStart = -1;
            m_guessTargetsTold[0] = m_guessTargetsTold[1] = 0;
            m_guessTargetsUntold.clear();
            if (m_guessWindowEnd)
                m_guessWindowEnd->stop();
            if (change == OpenSchoolChange::Closed) {
                m_closedNotice
                    = DatabaseManager::instance().openProblem() == DatabaseManager::OpenProblem::Damaged
                    ? damagedSchoolNotice()
                    : QStringLiteral("The school's database is closed; ask the office.");
                m_pairingCode.forget();
                return;
            }
            m_closedNotice.clear();
            reloadPairingToken();
            // The time the school is open here counts on the file's clock.
            SharedSignInFailures::startReading();
        });
}

SchoolLanServer::~SchoolLanServer()
{
    // A read still running names this server (its exchange, its family
    // index): the server goes only after it.
    waitForAnswerReads();
    // The connections, under the listener, count themselves out of
    // m_counts as they go: they go while it is still there.
    delete tcpServer;
    tcpServer = nullptr;
    tokenKey.fill('\0');
}

bool SchoolLanServer::start(quint16 wantedPort)
{
    if (tcpServer && tcpServer->isListening())
        return true;
    if (tokenKey.isEmpty())
        tokenKey = SecurityUtils::randomBytes(32);
    pairingToken();
    SharedSignInFailures::startReading();
    if (!tcpServer) {
        tcpServer = new QTcpServer(this);
        // Room for a classroom of phones connecting at the same moment.
        tcpServer->setListenBacklogSize(256);
        tcpServer->setMaxPendingConnections(kAcceptsPerTurn);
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
    return m_pairingCode.currentOrMade();
}

QString SchoolLanServer::pairingCodeProblem()
{
    return m_pairingCode.problem();
}

bool SchoolLanServer::replacePairingCode(QString *error)
{
    const QString code = SecurityUtils::randomHex(8).toUpper();
    const QString stored = code.isEmpty() ? QString() : PairingCode::seal(code);
    if (stored.isEmpty()) {
        if (error)
            *error = QStringLiteral("The new code could not be made.");
        return false;
    }
    // The code signs anyone in with the Principal's rights, and replacing it
    // signs every paired phone out: the activity log names who did it, in
    // the same transaction as the code, and never the code itself.
    DatabaseManager &db = DatabaseManager::instance();
    const QString details
        = QStringLiteral("%1 replaced the Staff Access Code of the companion portal (it signs "
                         "in as %2 with the Principal's rights); every phone paired with the "
                         "old code was signed out")
              .arg(actingHeadName(), lan::pairedAdminUser());
    if (!db.setSettingsWithAudit(
            {{PairingCode::kSetting, stored}}, QStringLiteral("LAN_ACCESS_CODE_REPLACED"), details, error))
        return false;
    return true;
}

QString SchoolLanServer::actingHeadName()
{
    const UserAccount user = DatabaseManager::instance().actingUser();
    if (user.username.isEmpty())
        return user.fullName.isEmpty() ? QStringLiteral("The program") : user.fullName;
    if (user.fullName.trimmed().isEmpty() || user.fullName == user.username)
        return user.username;
    return QStringLiteral("%1 (%2)").arg(user.fullName, user.username);
}

void SchoolLanServer::reloadPairingToken()
{
    m_pairingCode.forget();
    if (isListening())
        pairingToken();
}

QString SchoolLanServer::currentPairingCode() const
{
    return m_pairingCode.current();
}

namespace {

QString kindName(LanTokenKind kind)
{
    switch (kind) {
    case LanTokenKind::Staff:
        return QStringLiteral("staff");
    case LanTokenKind::Parent:
        return QStringLiteral("parent");
    case LanTokenKind::Paired:
        return QStringLiteral("paired");
    }
    return QString();
}

std::optional<LanTokenKind> kindNamed(const QString &name)
{
    for (const LanTokenKind kind : {LanTokenKind::Staff, LanTokenKind::Parent, LanTokenKind::Paired}) {
        if (name == kindName(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace

QByteArray SchoolLanServer::credentialFingerprint(LanTokenKind kind, const QString &user, int learnerId,
    UserAccount *account, const QString &parentNumber) const
{
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray credential;
    // Each credential with the version its changes raise: a credential
    // changed and changed back is not the one the token was issued for.
    switch (kind) {
    case LanTokenKind::Paired:
        credential = "pairing\x1f" + QByteArray::number(db.pairingCodeVersion()) + '\x1f'
            + currentPairingCode().toUtf8();
        break;
    case LanTokenKind::Parent: {
        qint64 version = 0;
        const QString phone = db.guardianPhoneOf(learnerId, &version);
        // The learner's departure ends her parents' sessions as a changed
        // phone does: a session opened before she left no longer speaks.
        const bool present = db.personAbsence(PersonKind::Learner, learnerId, QString()).isEmpty();
        credential = "parent\x1f" + QByteArray::number(learnerId) + '\x1f' + QByteArray::number(version)
            + '\x1f' + lan::guardianPhoneKey(phone).toUtf8() + '\x1f' + parentNumber.toUtf8()
            + (present ? "" : "\x1fleft");
        break;
    }
    case LanTokenKind::Staff:
        credential = "staff\x1f" + db.credentialStamp(user, account);
        break;
    }
    // Keyed, so the token shows nothing of the password hash or the phone.
    return base64Url(SecurityUtils::hmacSha256(tokenKey, credential).left(16));
}

QString SchoolLanServer::issueSessionToken(const QString &user, const QString &role)
{
    return issueToken(LanTokenKind::Staff, user, role, 0);
}

QString SchoolLanServer::issueParentToken(
    const QString &admissionNo, int learnerId, const QString &typedPhone)
{
    const lan::GuardianNumber typed = lan::typedGuardianNumber(typedPhone);
    const QString stored = DatabaseManager::instance().guardianPhoneOf(learnerId);
    if (learnerId <= 0 || typed.national.isEmpty() || !lan::typedPhoneMatches(stored, typed))
        return QString();
    return issueToken(LanTokenKind::Parent, admissionNo, QStringLiteral("Parent"), learnerId,
        lan::parentNumberText(lan::parentNumberAsStored(stored, typed)));
}

QString SchoolLanServer::issuePairedToken()
{
    pairingToken();
    return issueToken(LanTokenKind::Paired, lan::pairedAdminUser(), lan::pairedAdminRole(), 0);
}

QString SchoolLanServer::issueToken(
    LanTokenKind kind, const QString &user, const QString &role, int learnerId, const QString &parentNumber)
{
    if (tokenKey.isEmpty())
        tokenKey = SecurityUtils::randomBytes(32);
    QJsonObject payload;
    payload.insert(QStringLiteral("k"), kindName(kind));
    payload.insert(QStringLiteral("u"), user);
    payload.insert(QStringLiteral("r"), role);
    if (kind == LanTokenKind::Parent) {
        payload.insert(QStringLiteral("l"), learnerId);
        payload.insert(QStringLiteral("n"), parentNumber);
    }
    payload.insert(QStringLiteral("exp"), Clock::nowUtc().toSecsSinceEpoch() + kTokenLifetimeSeconds);
    // The school file it was issued on, and the credential that opened it:
    // the token lapses when either changes.
    payload.insert(QStringLiteral("db"), QString::number(DatabaseManager::instance().openGeneration()));
    payload.insert(QStringLiteral("cv"),
        QString::fromLatin1(credentialFingerprint(kind, user, learnerId, nullptr, parentNumber)));
    const QByteArray encoded = base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signature = base64Url(SecurityUtils::hmacSha256(tokenKey, encoded));
    return QString::fromLatin1(encoded + '.' + signature);
}

bool SchoolLanServer::verifySessionToken(const QString &token, QString *user, QString *role) const
{
    const std::optional<LanIdentity> identity = sessionIdentity(token);
    if (!identity)
        return false;
    if (user)
        *user = identity->user;
    if (role)
        *role = identity->role;
    return true;
}

QString SchoolLanServer::schoolChangedSignInText()
{
    return QStringLiteral(
        "The school computer changed schools (a backup was restored, or a consultant sandbox "
        "was opened or left). Sign in again.");
}

std::optional<LanIdentity> SchoolLanServer::sessionIdentity(const QString &token, bool *otherSchool) const
{
    if (otherSchool)
        *otherSchool = false;
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    if (dot <= 0 || tokenKey.isEmpty())
        return std::nullopt;
    const QByteArray encoded = token.left(dot).toLatin1();
    const QByteArray signature = token.mid(dot + 1).toLatin1();
    const QByteArray expected = base64Url(SecurityUtils::hmacSha256(tokenKey, encoded));
    if (expected.isEmpty() || !SecurityUtils::constantTimeEquals(expected, signature))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject payload = document.object();
    const QJsonValue exp = payload.value(QStringLiteral("exp"));
    const double expDouble = exp.toDouble(0);
    const qint64 expiry = exp.isDouble() && expDouble == double(qint64(expDouble)) ? qint64(expDouble) : 0;
    // A session lasts its lifetime from now at most: one whose end lies
    // further off was issued under a clock that stood ahead, and would stay
    // good for as long as that clock was wrong. A few minutes are allowed
    // for the clock being set right by a network time service.
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // The token's "exp" is the last second it stands: judged as ending a
    // second later.
    if (!expiryStands(expiry, now - 1, kTokenLifetimeSeconds))
        return std::nullopt;
    // Issued while another school file was open (before a restore, a
    // sandbox opened or left): the session ended with that file.
    DatabaseManager &db = DatabaseManager::instance();
    if (payload.value(QStringLiteral("db")).toString() != QString::number(db.openGeneration())) {
        if (otherSchool)
            *otherSchool = true;
        return std::nullopt;
    }
    const std::optional<LanTokenKind> kind = kindNamed(payload.value(QStringLiteral("k")).toString());
    if (!kind)
        return std::nullopt;
    const int learnerId = *kind == LanTokenKind::Parent ? payload.value(QStringLiteral("l")).toInt() : 0;
    LanIdentity identity = lanIdentityFor(*kind, payload.value(QStringLiteral("u")).toString(),
        payload.value(QStringLiteral("r")).toString(), learnerId);
    const QString parentNumber
        = *kind == LanTokenKind::Parent ? payload.value(QStringLiteral("n")).toString() : QString();
    if (*kind == LanTokenKind::Parent) {
        const lan::GuardianNumber number = lan::parentNumberFromText(parentNumber);
        identity.parentCountry = number.country;
        identity.parentNational = number.national;
    }
    // A parent token names the number its guardian typed; one that names
    // none reaches no family.
    if ((*kind == LanTokenKind::Parent
            && (identity.parentLearnerId <= 0 || identity.parentNational.isEmpty()))
        || (*kind == LanTokenKind::Paired
            && (identity.user != lan::pairedAdminUser() || identity.role != lan::pairedAdminRole())))
        return std::nullopt;
    // The password, pairing code or guardian phone that opened the session
    // has changed, or the account was disabled or given another role.
    // The account is read with the credential, in the same read.
    UserAccount account;
    const QByteArray credential = payload.value(QStringLiteral("cv")).toString().toLatin1();
    if (!SecurityUtils::constantTimeEquals(
            credential, credentialFingerprint(*kind, identity.user, learnerId, &account, parentNumber)))
        return std::nullopt;
    if (*kind != LanTokenKind::Staff)
        return identity;
    // A staff token speaks for an account only while that account exists,
    // is active and still holds the role the token names.
    LanIdentity staff = identity;
    staff.account = account;
    if (staff.account.id <= 0 || !staff.account.active || staff.account.role != identity.role)
        return std::nullopt;
    return staff;
}

// ---- Connections ----------------------------------------------------------

void SchoolLanServer::acceptPendingConnections()
{
    // The listener accepts and signals in one loop that goes on while the
    // system has connections waiting: handled inside it, a crowd knocking
    // back to back would never let the window's thread go. They are handled
    // on the next turn, a turn's share at a time; the listener stops taking
    // more while its queue is full and goes on when it is taken.
    if (m_acceptQueued)
        return;
    m_acceptQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { acceptSomeConnections(); }, Qt::QueuedConnection);
}

void SchoolLanServer::acceptSomeConnections(const QDeadlineTimer *budget)
{
    m_acceptQueued = false;
    if (!tcpServer)
        return;
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        if (budget && taken >= kStepsTickAccepts && budget->hasExpired())
            break;
        QTcpSocket *socket = tcpServer->nextPendingConnection();
        if (!socket)
            return;
        const QString address = lan::clientAddressOf(
            m_peerAddressOf ? m_peerAddressOf(socket->peerAddress()) : socket->peerAddress());
        // An address past its share takes nobody's place.
        if (m_counts.perAddress.value(address) < kMaxConnectionsPerAddress)
            makeRoom();
        // Every byte lent held refuses no newcomer yet: it holds none, and
        // the bytes it brings are taken from the request holding them longest.
        if (m_counts.open >= kMaxConnections
            || m_counts.perAddress.value(address) >= kMaxConnectionsPerAddress
            || m_counts.bytesPerAddress.value(address) >= kMaxRequestBytesPerAddress) {
            refuseBusy(socket);
            continue;
        }
        attachClient(socket, address);
    }
    if (tcpServer->hasPendingConnections())
        acceptPendingConnections();
}

void SchoolLanServer::makeRoom()
{
    if (m_counts.open < kHalfCapConnections)
        return;
    LanPlaces &places = *m_places;
    // Late heads, the oldest first: each look closes one, so a newcomer's
    // cost is the places it frees, not the connections open.
    while (!places.heads.empty() && places.heads.front()->connected.elapsed() >= m_headDeadlineMs)
        closePlace(places.heads.front(), false);
    // Answers a moment old, the longest unseen first. A client that has its
    // whole answer loses nothing when its connection ends; one whose answer
    // went no further since the last look does not read it. One still taking
    // it is looked at again a moment later. When every place is taken, a
    // connection whose client has its whole answer gives way at once.
    int looks = 0;
    while (!places.answered.empty() && looks < kAcceptsPerTurn) {
        LanConnection *connection = places.answered.front();
        const bool full = m_counts.open >= kMaxConnections;
        const bool momentOld = connection->lookedAt.elapsed() >= kAnsweredMomentMs;
        if (!momentOld && !full)
            break;
        const qint64 unsent = connection->socket()->state() == QAbstractSocket::ConnectedState
            ? unsentBytes(connection->socket())
            : 0;
        if (unsent == 0) {
            closePlace(connection, false);
            continue;
        }
        if (!momentOld)
            break;
        ++looks;
        if (connection->unsent < 0 || unsent < connection->unsent) {
            connection->unsent = unsent;
            connection->lookedAt.start();
            connection->moveTo(LanPlaces::List::Answered);
            continue;
        }
        closePlace(connection, true);
    }
    if (m_counts.open < kMaxConnections)
        return;
    // Full: the connection that has held its place longest without
    // finishing, head or body, gives it to the newcomer.
    LanConnection *oldest = places.heads.empty() ? nullptr : places.heads.front();
    if (!places.bodies.empty()
        && (!oldest || places.bodies.front()->connected.elapsed() > oldest->connected.elapsed()))
        oldest = places.bodies.front();
    if (oldest)
        closePlace(oldest, false);
}

void SchoolLanServer::placeWholeHead(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection || connection->list() != LanPlaces::List::Heads)
        return;
    // The body must come whole by its deadline, which makes room for a
    // form's body at the pace of the poorest link; no more than a form's,
    // so that announcing a large body buys no longer hold on the place.
    const qint64 bodyMs = qMin(connection->reader.announcedBodyBytes(), kSlowLinkBodyBytes) * 1000
        / kSlowestLinkBytesPerSecond;
    connection->deadlineMs = m_requestTimeoutMs + bodyMs;
    connection->deadline.start(int(qMin<qint64>(
        connection->deadlineMs - connection->connected.elapsed(), std::numeric_limits<int>::max())));
    // A valid token keeps the place. Read only where it can be: nothing of a
    // school is read while it is closed, replaced or inside another action.
    if (const std::optional<LanIdentity> identity = keepingIdentity(connection->reader.request())) {
        if (connection->keepFor(keptPlacesKey(*identity), identity->parentToken()))
            return;
    }
    connection->moveTo(LanPlaces::List::Bodies);
}

std::optional<LanIdentity> SchoolLanServer::keepingIdentity(const LanRequest &request)
{
    // Read only where it can be: nothing of a school is read while it is
    // closed, replaced or inside another action.
    if (request.bearerToken.isEmpty() || !m_closedNotice.isEmpty() || SchoolReplacement::inProgress()
        || ActionSteps::underWay())
        return std::nullopt;
    std::optional<LanIdentity> identity = sessionIdentity(request.bearerToken);
    if (!identity)
        return std::nullopt;
    // A request no route of this method takes from this identity (a
    // parent's post, a Teacher's post to a head's road) is refused once in:
    // it is worth no kept place, and a token anyone can have (a parent's)
    // keeps no place, and no bytes, for a body nobody will read.
    const QString method = request.method == QLatin1String("HEAD") ? QStringLiteral("GET") : request.method;
    const auto routed = std::find_if(m_routes.cbegin(), m_routes.cend(), [&](const LanRoute &route) {
        return route.path == request.path && (route.method.isEmpty() || route.method == method);
    });
    if (routed == m_routes.cend() || !lanRouteAdmits(*routed, *identity))
        return std::nullopt;
    return identity;
}

QString SchoolLanServer::keptPlacesKey(const LanIdentity &identity)
{
    return QString::number(int(identity.kind)) + QLatin1Char('\x1f') + identity.user.toLower()
        + QLatin1Char('\x1f') + QString::number(identity.parentLearnerId);
}

bool SchoolLanServer::freeRequestBytes(QTcpSocket *socket)
{
    LanConnection *self = connectionOf(socket);
    if (!self)
        return false;
    LanPlaces &places = *m_places;
    // Only the newcomer's identity is read, and only once, when the bytes
    // are short: a request with no token never reads the school here.
    std::optional<QString> identity;
    while (m_counts.bytes > kMaxRequestBytesHeld) {
        // The connection that has held its place longest without finishing
        // (head or body, its place not kept) gives way, as it does when
        // every place is taken.
        LanConnection *oldest = nullptr;
        for (const std::list<LanConnection *> *list : {&places.heads, &places.bodies}) {
            for (LanConnection *connection : *list) {
                if (connection == self)
                    continue;
                if (!oldest || connection->connected.elapsed() > oldest->connected.elapsed())
                    oldest = connection;
                break;
            }
        }
        if (!oldest) {
            // Every byte is held by kept places: a request worth keeping
            // takes one from the identity holding the most, as a place.
            if (!identity) {
                const std::optional<LanIdentity> own
                    = self->reader.headRead() ? keepingIdentity(self->reader.request()) : std::nullopt;
                identity = own ? keptPlacesKey(*own) : QString();
            }
            if (identity->isEmpty() || !self->takeFromTheMostKept(*identity, false))
                return false;
            continue; // the place given up is now a body, the oldest there but this one
        }
        // It is told to ask again, never cut off with no answer (a phone
        // mid-upload could not tell a busy desk from one gone): its bytes are
        // let go at once, and what it still sends is read and dropped until
        // its answer's deadline. One that cannot be answered is closed.
        writeHttpResponse(oldest->socket(), 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(QStringLiteral("The portal is busy. Try again in a moment.")), 1);
        if (oldest->list() == LanPlaces::List::Heads || oldest->list() == LanPlaces::List::Bodies)
            closePlace(oldest, false);
    }
    return true;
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
    auto *connection = new LanConnection(socket, &m_counts, m_places.get(), address);
    connection->deadlineMs = m_requestTimeoutMs;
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

QString SchoolLanServer::clientAddress(QTcpSocket *socket) const
{
    const LanConnection *connection = connectionOf(socket);
    return connection ? connection->address : QString();
}

bool SchoolLanServer::setAwaiting(QTcpSocket *socket, bool awaiting)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return false;
    if (awaiting && !connection->awaiting)
        connection->awaited.start();
    connection->awaiting = awaiting;
    if (awaiting || !connection->closed)
        return true;
    socket->deleteLater();
    return false;
}

void SchoolLanServer::noticeClientGone(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection || connection->closed || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Reads what is there without waiting: the end of a client that has
    // gone is delivered now (disconnected, which marks the connection
    // closed while it is awaited); bytes after its request are dropped.
    socket->waitForReadyRead(0);
}

void SchoolLanServer::resumeAfterWait(
    QTcpSocket *socket, std::optional<quint64> generation, std::function<void()> then)
{
    const QPointer<QTcpSocket> guard(socket);
    const auto resume = [this, guard, generation, then] {
        // A client that went while no event loop ran (an action's steps,
        // which deliver nothing) has not been heard going yet: its work
        // would be done and recorded for nobody (a sign-in written with no
        // phone to take its token). Its end is read now, before the work.
        noticeClientGone(guard);
        if (!setAwaiting(guard, false))
            return;
        // Told to ask again while its work was off the thread and an
        // action's steps ran: nothing of it is done for a phone that heard
        // 503 (a sign-in recorded, a token issued that nobody holds).
        if (const LanConnection *connection = connectionOf(guard); connection && connection->written)
            return;
        if (!SchoolReplacement::inProgress()
            && (!generation || *generation == DatabaseManager::instance().openGeneration())) {
            then();
            return;
        }
        writeAskAgain(guard, SchoolReplacement::notice(), SchoolReplacement::kRetryAfterSeconds);
        restartDeadline(guard);
    };
    if (!ActionSteps::underWay()) {
        resume();
        return;
    }
    // Another action's steps are under way: the connection waits at the gate
    // for a moment, holding its socket, and is then told to ask again.
    if (!setAwaiting(socket, true))
        return;
    auto settled = std::make_shared<bool>(false);
    // The request's work (with its copy of the request, a body of up to a
    // megabyte) is let go as soon as the request is settled, not when the
    // gate opens: phones told to ask again during a long batch keep nothing.
    auto held = std::make_shared<std::function<void()>>(resume);
    const auto settle = [settled, held] {
        *settled = true;
        return std::exchange(*held, nullptr);
    };
    ActionSteps::whenIdle(kPortalRequestHeld, socket, [settled, settle] {
        if (*settled)
            return;
        if (const std::function<void()> work = settle())
            work();
    });
    // Told by its timer, or by the busy answer of a box's paint tick while
    // the action's steps hold the thread and no timer fires.
    const auto tellToAskAgain = [this, guard, settled, settle] {
        if (*settled)
            return;
        // The action ended a moment ago and its gate has not opened yet.
        if (!ActionSteps::underWay()) {
            if (const std::function<void()> work = settle())
                work();
            return;
        }
        settle();
        if (!setAwaiting(guard, false))
            return;
        writeAskAgain(guard,
            QStringLiteral("The school computer is in the middle of another task. Try again in a moment."),
            kActionRetryAfterSeconds);
        restartDeadline(guard);
    };
    // It touches no school (it tells, or resumes into the replacement's own
    // 503): it goes on while a school is replaced, whose wait holds other
    // timers, so a phone held as a restore begins is not held through it.
    auto *askAgainTimer = new QTimer(socket);
    askAgainTimer->setSingleShot(true);
    SchoolReplacement::keepRunning(askAgainTimer);
    connect(askAgainTimer, &QTimer::timeout, askAgainTimer, [askAgainTimer, tellToAskAgain] {
        askAgainTimer->deleteLater();
        tellToAskAgain();
    });
    askAgainTimer->start(m_actionWaitMs);
    // Those answered, served or gone meanwhile are let go as others come:
    // phones posting for an hour while a question stands keep no list.
    m_heldAtGate.removeIf([](const HeldAtGate &held) { return !held.socket || *held.settled; });
    m_heldAtGate.append({guard, QDeadlineTimer(m_actionWaitMs), settled, tellToAskAgain});
}

void SchoolLanServer::answerWhileStepsRun()
{
    // Only while an action's steps hold the thread: a request read here is
    // then held at the gate by serveRequest, never handed to an endpoint.
    // A portal turned off meanwhile takes no one new, but those it holds
    // are still told, not left waiting for the batch's end.
    if (!ActionSteps::underWay() || !tcpServer)
        return;

    // Request bytes of the connections taken, before any newcomer is
    // weighed against them (a head not read yet is no slow head), from
    // where the last tick stopped, within the portal's few milliseconds of
    // a paint tick (every 30 ms): a crowd must not stretch the batch. A head
    // made whole is served by serveRequest, which holds it at the gate.
    const QDeadlineTimer budget(m_stepsTickShareMs);
    // Reading leaves the share's last millisecond to the newcomers: a tick
    // that read for all of it and then took a turn's 32 knockers (a socket
    // made and set up for each) held the batch 4.4-4.9 ms.
    const QDeadlineTimer reading(qMax(0, m_stepsTickShareMs - kStepsTickAcceptMs));
    // Sockets ended (closed to make room, gone after their answer) wait to
    // be deleted by a loop the steps do not run: each holds its buffers
    // until then, so they are deleted here, every tick, within the
    // reading's time (a crowd's closed sockets, 32 knockers a tick, cost a
    // millisecond or more); those left go at the next tick.
    for (QTcpSocket *ended : tcpServer->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        if (reading.hasExpired())
            break;
        const LanConnection *connection = connectionOf(ended);
        if (ended->state() == QAbstractSocket::UnconnectedState
            && (!connection || (!connection->handling && !connection->awaiting)))
            delete ended;
    }
    const QList<QTcpSocket *> sockets = tcpServer->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    const qsizetype first = m_stepsTickNext < sockets.size() ? m_stepsTickNext : 0;
    for (qsizetype n = 0; n < sockets.size() && !reading.hasExpired(); ++n) {
        const qsizetype i = (first + n) % sockets.size();
        const QPointer<QTcpSocket> socket = sockets.at(i);
        m_stepsTickNext = i + 1;
        LanConnection *connection = connectionOf(socket);
        if (!connection || connection->handling || connection->awaiting)
            continue;
        if (socket->state() == QAbstractSocket::ConnectedState
            && (!connection->answered || connection->written)) {
            // One piece: the socket takes no more than this of what the
            // system holds, and its reading (copies into the socket, the
            // request, the body) stays a few pieces a tick.
            socket->setReadBufferSize(kStepsTickReadBytes);
            socket->waitForReadyRead(0);
            if (socket)
                socket->setReadBufferSize(0);
        }
        if (!socket)
            continue;
        connection = connectionOf(socket);
        if (!connection)
            continue;
        // A client that took its answer and went gives its place back now,
        // and its socket goes now: no loop runs to take it later.
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            connection->release();
            delete socket.data();
            continue;
        }
        // Its deadline passed while no timer fired: what the timer does.
        if (connection->deadline.isActive() && connection->deadline.remainingTime() == 0)
            onClientTimeout(socket);
    }

    // Requests read before the steps began and left for the loop's next
    // turn, which the steps do not give: held at the gate like any other.
    while (!m_nextTurn.isEmpty())
        serveTurnLeftFor(m_nextTurn.takeFirst());

    // Held past the short wait: told to ask again.
    QList<HeldAtGate> due;
    for (qsizetype i = 0; i < m_heldAtGate.size();) {
        const HeldAtGate &held = m_heldAtGate.at(i);
        if (!held.socket || *held.settled || held.due.hasExpired()) {
            if (held.socket && !*held.settled)
                due.append(held);
            m_heldAtGate.removeAt(i);
            continue;
        }
        ++i;
    }
    for (const HeldAtGate &held : std::as_const(due))
        held.tellToAskAgain();

    // Work off the thread that ended (a password check, a name lookup, a
    // deferred answer) is queued to the window and runs only after the
    // steps: its phone, waiting past the short wait, is told to ask again
    // as one held at the gate is, and the work is let go when it resumes.
    for (QTcpSocket *socket : tcpServer->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        LanConnection *connection = connectionOf(socket);
        if (!connection || !connection->awaiting || connection->written || connection->closed
            || connection->handling || !connection->awaited.isValid()
            || connection->awaited.elapsed() < m_actionWaitMs
            || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const bool heldAtGate = std::any_of(m_heldAtGate.cbegin(), m_heldAtGate.cend(),
            [socket](const HeldAtGate &held) { return held.socket == socket && !*held.settled; });
        if (heldAtGate)
            continue;
        writeAskAgain(socket,
            QStringLiteral("The school computer is in the middle of another task. Try again in a moment."),
            kActionRetryAfterSeconds);
    }

    // Waiting connections, taken as the listener's own signal takes them
    // (its limits, the places it frees); none for a moment after the system
    // refused one (out of descriptors). With every place taken the accepting
    // decides as it does between steps (room made by age, or the newcomer
    // told the portal is busy): left in the system's queue, a newcomer
    // would wait unanswered for places only a later tick gives back.
    if (m_stepsTickWatches != tcpServer) {
        m_stepsTickWatches = tcpServer;
        connect(tcpServer, &QTcpServer::acceptError, this,
            [this] { m_stepsAcceptRest = QDeadlineTimer(kAcceptPauseMs); });
    }
    // A few each tick however long the reading took, more while the tick's
    // budget lasts: the system's queue holds a classroom and more (its
    // backlog of 256 beside the listener's own 32), and a crowd arriving
    // faster than the tick takes them would fill it, leaving the next
    // phone's connection unanswered by the system until it tries again a
    // second later. The listener takes from the system only as many as
    // were taken from it, so a tick makes sockets for those alone.
    for (int share = 0; tcpServer && tcpServer->isListening() && m_stepsAcceptRest.hasExpired()
         && (share == 0 || !budget.hasExpired());
         ++share) {
        tcpServer->waitForNewConnection(0);
        // The listener's signal only queues the accepting for the loop's next
        // turn, which the steps do not give: the tick takes them itself.
        if (!tcpServer->hasPendingConnections())
            break;
        acceptSomeConnections(&budget);
    }
}

void SchoolLanServer::restartDeadline(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (connection && !connection->handling && !connection->awaiting)
        startAnswerDeadline(connection);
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
    connection->letGoOfRequest();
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
    if (!bytes.isEmpty())
        connection->lastByte.start();
    connection->received += bytes.size();
    const LanFrameReader::State state = connection->reader.append(bytes);
    connection->claim(state == LanFrameReader::State::NeedMore || state == LanFrameReader::State::Complete
            ? connection->reader.bytesClaimed()
            : 0);
    // Past the bytes lent to all clients, a request within its address's
    // share takes them from the request that has held them longest without
    // finishing, as a newcomer takes a place when every place is taken: a
    // crowd holding every byte with bodies it never ends shuts nobody out.
    if (m_counts.bytes > kMaxRequestBytesHeld
        && m_counts.bytesPerAddress.value(connection->address) <= kMaxRequestBytesPerAddress)
        (void)freeRequestBytes(socket);
    if (m_counts.bytes > kMaxRequestBytesHeld
        || m_counts.bytesPerAddress.value(connection->address) > kMaxRequestBytesPerAddress) {
        // This request would take more of the memory lent to all clients
        // than is left: it is refused, the others go on.
        connection->answered = true;
        connection->letGoOfRequest();
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(QStringLiteral("The portal is busy. Try again in a moment.")));
        return;
    }
    if (state != LanFrameReader::State::NeedMore) {
        // Its request is in: being answered, its place no longer kept.
        connection->moveTo(LanPlaces::List::None);
        connection->unkeep();
    }
    switch (state) {
    case LanFrameReader::State::NeedMore:
        if (connection->reader.headRead())
            placeWholeHead(socket);
        // A client that waits for leave to send its body gets it once.
        if (connection->reader.headRead() && connection->reader.request().expectsContinue
            && !connection->continued) {
            connection->continued = true;
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            // Now: while an action's steps run no event loop sends it later.
            socket->flush();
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
    // Within this turn's budget, or at the next turn's start. While an
    // action's steps run the request is only held at the gate, which costs
    // the turn nothing, and no next turn comes before the steps end.
    if (!ActionSteps::underWay()) {
        if (!m_turnServing.isValid()) {
            m_turnServing.start();
            QMetaObject::invokeMethod(
                this, [this] { m_turnServing.invalidate(); }, Qt::QueuedConnection);
        } else if (m_turnServing.elapsed() >= kServeBudgetPerTurnMs || !m_nextTurn.isEmpty()) {
            connection->handling = true; // its socket is held until it is served
            if (m_nextTurn.isEmpty())
                QMetaObject::invokeMethod(this, &SchoolLanServer::serveNextTurn, Qt::QueuedConnection);
            m_nextTurn.append(socket);
            return;
        }
    }
    serveReadRequest(socket);
}

void SchoolLanServer::serveReadRequest(QTcpSocket *socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return;
    LanRequest request = connection->reader.request();
    // HEAD is answered as GET would be, without the body.
    if (request.method == QLatin1String("HEAD")) {
        connection->headOnly = true;
        request.method = QStringLiteral("GET");
    }
    serveRequest(socket, request, true);
}

void SchoolLanServer::serveTurnLeftFor(const QPointer<QTcpSocket> &socket)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return;
    connection->handling = false;
    if (connection->closed || socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    serveReadRequest(socket);
}

void SchoolLanServer::serveNextTurn()
{
    m_turnServing.start();
    while (!m_nextTurn.isEmpty()) {
        if (m_turnServing.elapsed() >= kServeBudgetPerTurnMs) {
            QMetaObject::invokeMethod(this, &SchoolLanServer::serveNextTurn, Qt::QueuedConnection);
            return;
        }
        serveTurnLeftFor(m_nextTurn.takeFirst());
    }
    QMetaObject::invokeMethod(
        this, [this] { m_turnServing.invalidate(); }, Qt::QueuedConnection);
}

void SchoolLanServer::writeAskAgain(QTcpSocket *socket, const QString &message, int retryAfterSeconds)
{
    const LanConnection *connection = connectionOf(socket);
    if (!connection || !connection->wantsPage) {
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType, lanErrorBody(message),
            retryAfterSeconds);
        return;
    }
    const QString seconds = QString::number(std::max(1, retryAfterSeconds));
    const QString page
        = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                         "content=\"width=device-width, initial-scale=1\"><meta http-equiv=\"refresh\" "
                         "content=\"%1\"><title>One moment</title></head><body style=\"font-family: "
                         "sans-serif; margin: 2em;\"><p>%2</p><p>This page tries again by itself in %1 "
                         "seconds.</p></body></html>")
              .arg(seconds, message.toHtmlEscaped());
    writeHttpResponse(socket, 503, "Service Unavailable", QByteArrayLiteral("text/html; charset=utf-8"),
        page.toUtf8(), retryAfterSeconds);
}

void SchoolLanServer::serveRequest(QTcpSocket *socket, const LanRequest &request, bool mayLookUp)
{
    LanConnection *connection = connectionOf(socket);
    if (!connection)
        return;
    // A browser that asked for a page is told to wait by a page.
    connection->wantsPage = !request.path.startsWith(QLatin1String("/api/"))
        && (request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD"));
    // The school may be half closed or another file at any moment of its
    // replacement: nothing of it is read, not even the page's school name.
    // A browser is told by the page's notice, which loads again by itself
    // (in plain words it stood until someone thought to reload).
    if (SchoolReplacement::inProgress()) {
        writeAskAgain(socket, SchoolReplacement::notice(), SchoolReplacement::kRetryAfterSeconds);
        return;
    }
    if (!m_closedNotice.isEmpty()) {
        writeHttpResponse(
            socket, 503, "Service Unavailable", kLanJsonContentType, lanErrorBody(m_closedNotice));
        return;
    }
    // A request that comes while another action's transaction is open (its
    // question asked, its worker waited for) waits at the gate, then is
    // served or told to ask again.
    if (ActionSteps::underWay()) {
        resumeAfterWait(
            socket, std::nullopt, [this, guard = QPointer<QTcpSocket>(socket), request, mayLookUp] {
                serveRequest(guard, request, mayLookUp);
            });
        return;
    }
    // A name of the local network not known yet is looked up before the
    // checks that depend on it; the client waits a moment for it, once.
    const QString unknown = mayLookUp ? nameToLookUp(request) : QString();
    if (!unknown.isEmpty()) {
        setAwaiting(socket, true);
        const bool waiting = m_names.lookUp(
            unknown, connection->address, [this, guard = QPointer<QTcpSocket>(socket), request](bool) {
                // Nothing of the school was read yet: any school open now serves.
                resumeAfterWait(
                    guard, std::nullopt, [this, guard, request] { serveRequest(guard, request, false); });
            });
        if (waiting || !setAwaiting(socket, false))
            return;
    }
    connection->handling = true;
    QPointer<QTcpSocket> guard(socket);
    dispatch(socket, request);
    if (!guard)
        return;
    connection->handling = false;
    if (connection->closed || socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    startAnswerDeadline(connection);
}

void SchoolLanServer::writeHttpResponse(QTcpSocket *socket, int statusCode, const QByteArray &reasonPhrase,
    const QByteArray &contentType, const QByteArray &body, int retryAfterSeconds)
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
    // No other site's page may frame the portal (and lead a thumb to a
    // button under its own).
    answer += "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n";
    if (retryAfterSeconds > 0)
        answer += "Retry-After: " + QByteArray::number(retryAfterSeconds) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!connection || !connection->headOnly)
        answer += body;
    socket->write(answer);
    socket->flush();
    endSendingOnceWritten(socket);
    if (connection) {
        connection->answered = true;
        connection->written = true;
        connection->letGoOfRequest();
        // Its place is now an answer's, looked at a moment from now.
        connection->moveTo(LanPlaces::List::Answered);
        connection->unkeep();
        connection->lookedAt.start();
        connection->unsent = -1;
        if (!connection->handling)
            startAnswerDeadline(connection);
    }
}

// ---- Router ---------------------------------------------------------------

void SchoolLanServer::answerOffWindowThread(QTcpSocket *socket, LanExchange &exchange,
    std::function<void(LanExchange &)> handler, std::function<void()> readWhole)
{
    if (m_answerReadsEnded) {
        exchange.replyError(503, "Service Unavailable",
            QStringLiteral("The program is closing; ask again once it is started again."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    // The caller as judged here, where the route admitted it: the worker
    // acts as that account and reads no account row of its own.
    const UserAccount acting = db.actingUser();
    // The file the window has open, by what it is: a link pointed elsewhere
    // or another file moved to the name meanwhile is not read.
    const QString path = db.openedFile().isEmpty()
        ? QSqlDatabase::database(db.connectionName(), false).databaseName()
        : db.openedFile();
    // None when the name leads to another file now than the one the window
    // opened (another file moved to it under the desk): nothing is read.
    const QString identity
        = db.nameLeadsElsewhere().isEmpty() ? SqliteFileNames::identityOf(db.dbPath()) : QString();
    // A phone that hangs up (or is hung up on at its deadline) while its
    // answer is read has nobody to hear it: the read is broken off.
    auto gone = std::make_shared<std::atomic_bool>(false);
    if (socket) {
        const auto hungUp = [gone] { *gone = true; };
        connect(socket, &QAbstractSocket::disconnected, socket, hungUp);
        connect(socket, &QObject::destroyed, socket, hungUp);
    }
    const LanLaterAnswer later = exchange.answerLater();
    if (!m_answerReads) {
        m_answerReads = std::make_unique<QThreadPool>();
        m_answerReads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    m_answerReads->start([this, later, handler = std::move(handler), readWhole = std::move(readWhole), acting,
                             path, identity, gone, request = exchange.request(),
                             caller = exchange.identity()] {
        LanRecordedAnswer answer;
        // A read broken off answers nothing of what it read: its statements
        // failed from some point on, and what the route made of that (an
        // empty or shortened list) is no answer to give.
        bool broken = false;
        const bool opened = !path.isEmpty()
            && readForPhone(
                path, identity, QStringLiteral("portal_answer"), gone,
                [&](const QSqlDatabase &database) {
                    const ThreadReading reading(database, acting);
                    LanExchange exchange(*this, request, caller, &answer);
                    // A read that throws is a failed answer, never the end of
                    // the program: the pool would end it.
                    const auto failed = [&answer](const char *why) {
                        qWarning("A portal answer failed while it was read: %s", why);
                        answer = LanRecordedAnswer{true, 500, "Internal Server Error",
                            lanErrorBody(QStringLiteral("The school's records could not be read for this "
                                                        "request. Try again."))};
                    };
                    try {
                        handler(exchange);
                    } catch (const std::exception &failure) {
                        failed(failure.what());
                    } catch (...) {
                        failed("an unknown failure");
                    }
                },
                &broken)
            && !broken;
        // Sent on the window's thread, which holds the connection; one
        // replaced or another school opened meanwhile is told to ask again.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [later, answer, opened, readWhole] {
                later([&answer, opened, &readWhole](LanExchange &now) {
                    // The caller is judged again as the answer goes: an
                    // account switched off, given another role or a new
                    // password while its answer was read is no longer the
                    // one the answer was read for.
                    if (!now.server().sessionIdentity(now.request().bearerToken))
                        now.replyError(401, "Unauthorized", QStringLiteral("Authentication required."));
                    else if (!opened)
                        now.replyError(503, "Service Unavailable",
                            QStringLiteral("The school's records could not be read just now. Try again."));
                    else if (answer.given) {
                        if (readWhole)
                            readWhole();
                        now.reply(answer.statusCode, answer.reasonPhrase, answer.body);
                    }
                });
            },
            Qt::QueuedConnection);
    });
}

void SchoolLanServer::dispatch(QTcpSocket *socket, const LanRequest &request)
{
    // What a phone's request reads is no page's: the page shown reloads for
    // what was written, never for what the portal asked.
    const TableActivity::Elsewhere noPageReads(TableActivity::instance());
    // A request names the host it is meant for, once, as HTTP/1.1 asks:
    // without it the checks below would have no name to check, and with two
    // of them a check could read one and another part the other.
    if (request.hostFields != 1 || MachineNames::hostOfAuthority(request.host).isEmpty()) {
        writeHttpResponse(socket, 400, "Bad Request", kLanJsonContentType,
            lanErrorBody(QStringLiteral("The request must name its host once, in a Host header.")));
        return;
    }
    const bool api = request.path.startsWith(QLatin1String("/api/"));
    // A page of another site whose name is made to point at this machine
    // (a rebound name) reaches the portal under that name: the portal's
    // records answer only under a name or address of this machine, and so
    // do its sign-ins, which such a page could otherwise use up. An absolute
    // target names the host it is meant for in place of "Host".
    // A name whose lookup has not answered yet (a slow router, or no lookup
    // free) may well be this machine's: the client is asked to try again,
    // never refused as if it were another's.
    const MachineNames::Verdict named = namedVerdict(namesToCheck(request));
    if (named == MachineNames::Verdict::Unknown) {
        writeHttpResponse(socket, 503, "Service Unavailable", kLanJsonContentType,
            lanErrorBody(QStringLiteral("The school computer is still looking up the name this page was "
                                        "opened by. Try again in a few seconds.")),
            kNameLookupRetryAfter);
        return;
    }
    if (api && named == MachineNames::Verdict::NotOurs) {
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
            || named != MachineNames::Verdict::Ours)) {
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

    bool otherSchool = false;
    const std::optional<LanIdentity> identity = sessionIdentity(request.bearerToken, &otherSchool);
    if (!identity) {
        // Only a token of this server's own signing is told the school
        // changed; any other is plainly not signed in.
        writeHttpResponse(socket, 401, "Unauthorized", kLanJsonContentType,
            otherSchool ? QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                            {QStringLiteral("reason"), QStringLiteral("school_changed")},
                                            {QStringLiteral("message"), schoolChangedSignInText()}})
                              .toJson(QJsonDocument::Compact)
                        : lanErrorBody(QStringLiteral("Authentication required.")));
        return;
    }

    const auto routed = std::find_if(m_routes.cbegin(), m_routes.cend(), [&request](const LanRoute &route) {
        return route.path == request.path && (route.method.isEmpty() || route.method == request.method);
    });
    // Every text a phone sends is bounded: a longer one refuses the request
    // whole, naming the field, before any endpoint reads or stores it (or
    // sends it on as a message). A route that takes back a stored row as
    // served leaves the bound to the row's writer, which judges only what
    // the phone changed: a long text another program stored is echoed, and
    // an edit of another member of its row is no fault of the phone's.
    if (!request.body.isEmpty() && (routed == m_routes.cend() || !routed->echoesStored)) {
        const QString tooLong = lan::longBodyText(QJsonDocument::fromJson(request.body).object());
        if (!tooLong.isEmpty()) {
            writeHttpResponse(socket, 413, "Content Too Large", kLanJsonContentType,
                lanErrorBody(QStringLiteral("The field %1 is longer than %2 characters; nothing was saved.")
                                 .arg(tooLong)
                                 .arg(lan::kBodyTextLimit)));
            return;
        }
    }
    if (routed != m_routes.cend()) {
        const LanRoute &route = *routed;
        LanExchange exchange(*this, socket, request, *identity);
        {
            const ActingUserScope scope(identity->account);
            if (lanAdmit(exchange, route)) {
                if (lanReadsOffWindowThread(route))
                    answerOffWindowThread(socket, exchange, route.handler);
                else
                    route.handler(exchange);
            }
        }
        if (!exchange.answered() && !exchange.answersLater())
            exchange.replyError(
                500, "Internal Server Error", QStringLiteral("The request was not answered."));
        return;
    }
    writeHttpResponse(socket, 404, "Not Found", kLanJsonContentType,
        QByteArray(R"({"ok":false,"message":"Endpoint not found."})"));
}

QStringList SchoolLanServer::namesToCheck(const LanRequest &request)
{
    QStringList names;
    if (request.hostFields != 1)
        return names;
    const bool api = request.path.startsWith(QLatin1String("/api/"));
    for (const QString &authority : {request.host, request.targetHost}) {
        if (!authority.isEmpty() && (api || (!request.origin.isEmpty() && authority == request.host)))
            names.append(authority);
    }
    return names;
}

MachineNames::Verdict SchoolLanServer::namedVerdict(const QStringList &names)
{
    MachineNames::Verdict named = MachineNames::Verdict::Ours;
    for (const QString &authority : names) {
        const MachineNames::Verdict verdict = m_names.verdict(authority);
        if (verdict == MachineNames::Verdict::NotOurs)
            return verdict;
        if (verdict == MachineNames::Verdict::Unknown)
            named = verdict;
    }
    return named;
}

QString SchoolLanServer::nameToLookUp(const LanRequest &request)
{
    // Only where an answer depends on it, and not while another of its
    // names already refuses it.
    const QStringList names = namesToCheck(request);
    if (namedVerdict(names) != MachineNames::Verdict::Unknown)
        return QString();
    for (const QString &authority : names) {
        if (m_names.verdict(authority) == MachineNames::Verdict::Unknown)
            return authority;
    }
    return QString();
}

// ---- Failed sign-ins --------------------------------------------------------

bool SchoolLanServer::signInBlocked(
    const QString &address, const QString &target, SignInFailures::Target kind)
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    if (m_failedSignIns.blocked(address, target, kind, now)) {
        // The time this desk had the school open still counts on the
        // file's clock, so that the desk opened afresh reads on from it.
        SharedSignInFailures::keepTime(now);
        return true;
    }
    // The school's desks together: the target (a made-up name as a real one,
    // so that no desk tells them apart) and the address, each refused when
    // spent or when the file cannot say.
    return SharedSignInFailures::budget(target, SignInFailures::kMaxPerTarget, true, now)
        != SharedSignInFailures::Budget::Open
        || SharedSignInFailures::sourceBudget(address, now) != SharedSignInFailures::Budget::Open;
}

bool SchoolLanServer::recordFailedSignIn(
    const QString &address, const QString &target, SignInFailures::Target kind)
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // A try the file could not count is not made (the phone is told to ask
    // again): it is no failure here either, or a phone that asks again
    // while another desk holds the file would be shut out for nothing. Made-up
    // names are counted in the file as real ones are, so that no desk answers
    // them otherwise.
    if (!SharedSignInFailures::record(target, address, now))
        return false;
    m_failedSignIns.record(address, target, kind, now);
    return true;
}

void SchoolLanServer::forgiveFailedSignIns(const QString &address, const QString &target)
{
    m_failedSignIns.forgive(address, target);
    SharedSignInFailures::forgive(target, address);
}

SharedSignInFailures::Budget SchoolLanServer::deviceBudget(const QString &device, qint64 now) const
{
    if (m_failedSignIns.deviceBlocked(device, now))
        return SharedSignInFailures::Budget::Spent;
    return SharedSignInFailures::budget(device, SignInFailures::kMaxPerAddress, false, now);
}

bool SchoolLanServer::recordDeviceFailure(const QString &device, const QString &target, qint64 now)
{
    // Not made when the file could not count it (see recordFailedSignIn).
    if (!SharedSignInFailures::record(device, target, now))
        return false;
    m_failedSignIns.recordDevice(device, target, now);
    return true;
}

void SchoolLanServer::tellIfGuessed(const QString &target, const QString &name)
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // A window past its quarter hour (or a clock set back) is closed at the
    // next guess, and its count told, before anything of the new one.
    if (m_guessWindowStart >= 0
        && (now - m_guessWindowStart >= SignInFailures::kWindowSeconds || now < m_guessWindowStart))
        closeGuessWindow();
    const int guessing = addressesAtLimit(target, now);
    if (guessing == 0)
        return;
    // Once a window per target: a crowd keeping it at its limit makes one
    // line a quarter hour, not one per guess. Only targets that exist are
    // told, so the map holds no more than the school's accounts.
    const auto told = m_guessedToldAt.constFind(target);
    if (told != m_guessedToldAt.constEnd() && now - *told < SignInFailures::kWindowSeconds && *told <= now)
        return;
    m_guessedToldAt.insert(target, now);
    if (m_guessWindowStart < 0) {
        m_guessWindowStart = now;
        m_guessTargetsTold[0] = m_guessTargetsTold[1] = 0;
    }
    // A crowd guessing at every account makes a few lines a window, not
    // one per account: the first targets are named at once (one target
    // under attack is told as soon as it is), the rest counted. Learners'
    // parents are named from a share of their own: a crowd that spends a
    // few parents' sign-ins first cannot push a staff account or the
    // pairing code into the count.
    int &toldOfKind = m_guessTargetsTold[target.startsWith(QLatin1String("learner\x1f")) ? 1 : 0];
    if (toldOfKind >= kGuessTargetsToldPerWindow) {
        m_guessTargetsUntold.insert(target);
        // The count is told when the window closes, also when no guess
        // comes after it.
        if (!m_guessWindowEnd) {
            m_guessWindowEnd = new QTimer(this);
            m_guessWindowEnd->setSingleShot(true);
            // Its line is written to the activity log: never into another
            // action's open transaction (a question of its open), where it
            // would be undone with it; it waits at the gate for its end. A
            // guess that closed the window meanwhile (and maybe opened the
            // next) leaves it nothing to do.
            connect(m_guessWindowEnd, &QTimer::timeout, this, [this] {
                ActionSteps::whenIdle(kGuessWindowEnd, this, [this, window = m_guessWindowStart] {
                    if (m_guessWindowStart == window && !m_guessWindowEnd->isActive())
                        closeGuessWindow();
                });
            });
        }
        if (!m_guessWindowEnd->isActive())
            m_guessWindowEnd->start(
                int(qBound<qint64>(0, m_guessWindowStart + SignInFailures::kWindowSeconds - now,
                        SignInFailures::kWindowSeconds)
                    * 1000));
        return;
    }
    ++toldOfKind;
    tellDesk(QStringLiteral("sign-ins to %1 are being guessed from %2 addresses").arg(name).arg(guessing));
}

int SchoolLanServer::addressesAtLimit(const QString &target, qint64 now) const
{
    // At its limit at this desk, or at all the school's desks together.
    if (!m_failedSignIns.targetAtLimit(target, now)
        && SharedSignInFailures::budget(target, SignInFailures::kMaxPerTarget, false, now)
            != SharedSignInFailures::Budget::Spent)
        return 0;
    return qMax(1,
        qMax(m_failedSignIns.addressesGuessing(target, now),
            SharedSignInFailures::sourcesGuessing(target, now)));
}

void SchoolLanServer::closeGuessWindow()
{
    if (m_guessWindowEnd)
        m_guessWindowEnd->stop();
    const qsizetype untold = m_guessTargetsUntold.size();
    m_guessWindowStart = -1;
    m_guessTargetsTold[0] = m_guessTargetsTold[1] = 0;
    m_guessTargetsUntold.clear();
    if (untold > 0)
        tellDesk(QStringLiteral("sign-ins to %1 more %2 are being guessed")
                     .arg(untold)
                     .arg(untold == 1 ? QStringLiteral("account") : QStringLiteral("accounts")));
}

void SchoolLanServer::tellDesk(const QString &description)
{
    // The guesses are refused whether or not the log takes the line.
    (void)DatabaseManager::instance().logAudit(QStringLiteral("LAN_SIGNIN_GUESSED"), description);
    emit signInsGuessed(description);
}

QByteArray SchoolLanServer::deviceCredential(
    LanTokenKind kind, const QString &user, const QList<int> &learnerIds) const
{
    // Versions that every change of the credential raises and nothing
    // lowers, read from the school: they outlive a restart, and the table
    // that keeps their keyed digest lets nobody try a short secret (the
    // pairing code, a guardian phone) against it.
    DatabaseManager &db = DatabaseManager::instance();
    switch (kind) {
    case LanTokenKind::Paired:
        return "pairing\x1f" + QByteArray::number(db.pairingCodeVersion());
    case LanTokenKind::Parent: {
        if (learnerIds.isEmpty())
            return QByteArray();
        QByteArray stamp = "parent";
        for (const int id : learnerIds) {
            qint64 version = 0;
            (void)db.guardianPhoneOf(id, &version);
            stamp += '\x1f' + QByteArray::number(id) + ':' + QByteArray::number(version);
        }
        return stamp;
    }
    case LanTokenKind::Staff: {
        // The account's id, version, salt and hash, active flag and role.
        const QByteArray stamp = db.credentialStamp(user);
        return stamp.isEmpty() ? QByteArray() : "staff\x1f" + stamp;
    }
    }
    return QByteArray();
}

} // namespace orvanta
