#pragma once

#include "core/lan/DeviceTokens.h"
#include "core/lan/LanRouter.h"
#include "core/lan/MachineNames.h"
#include "core/lan/PairingCode.h"
#include "core/lan/PasswordChecks.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/lan/SignInFailures.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QImage;
class QTcpServer;
class QThreadPool;

namespace orvanta {

struct LanPlaces;

// The companion portal's server on the school's local network: it listens
// for the browsers and phones of staff (and the apps of parents), signs
// login tokens, serves the portal page and hands every request under
// "/api/" to the endpoint of its dispatch table. Everything runs on the GUI
// thread; a connection carries one request, and ends once its client has
// taken the answer (or at its deadline).
class SchoolLanServer : public QObject
{
    Q_OBJECT

public:
    static SchoolLanServer *instance();
    // Breaks off the answers being read off the window's thread and waits
    // for them: the program's server does so as the application ends. A
    // read asked after it is answered 503 and never started.
    void endAnswerReads();
    // Waits for them to end as they would.
    void waitForAnswerReads();

    // The program's server uses lanRoutes(); tests may hand in a table of
    // their own to exercise the router.
    explicit SchoolLanServer(QObject *parent = nullptr, QList<LanRoute> routes = lanRoutes());
    ~SchoolLanServer() override;

    // Listens on every address at the port, or on a port the system picks
    // when that one is taken. Makes the token key and the pairing token.
    // True while listening; a second start changes nothing.
    bool start(quint16 port);
    void stop();
    bool isListening() const;
    // The sentence every request is answered with (503) while the school is
    // closed for damage: the portal goes on listening, so that phones hear
    // why, and touches no database until a school opens again. Empty while
    // a school is open.
    QString closedNotice() const { return m_closedNotice; }
    static QString damagedSchoolNotice()
    {
        return QStringLiteral("The school's database was found damaged and is closed; ask the office.");
    }
    quint16 serverPort() const { return port; }

    static QString localIpv4Address();
    // "http://<address>:<port>/" with the port actually bound.
    QString portalUrl() const;
    // The QR Code of the portal URL (defined with the widget helpers, since
    // it paints an image).
    QImage portalQrImage(int sizePixels) const;

    // The workstation pairing token ("Staff Access Code"): read from the
    // school file at each use (see PairingCode), or made and stored sealed
    // with the school's key when there is none. Empty when the stored code
    // cannot be read at this desk (pairingCodeProblem() says why): it is
    // never overwritten then.
    QString pairingToken();
    QString pairingCodeProblem();
    // Forgets the code read from the database that was open and reads the
    // one of the database open now (after a restore, or a sandbox opened or
    // left); a listening server makes one there when it has none.
    void reloadPairingToken();
    // Signed login tokens, valid for eight hours, for the school file open
    // now and the credential that opened them, each marked with its kind:
    // a staff account's (its user name and role), a parent's (the learner),
    // and the one of the pairing code. Only the parent sign-in issues a
    // parent token; a staff account whose role or name reads like another
    // kind is still a staff account.
    QString issueSessionToken(const QString &user, const QString &role);
    // A parent token for the guardian who typed `typedPhone` (one number,
    // which the learner's stored field holds): empty when it is not one
    // number.
    QString issueParentToken(const QString &admissionNo, int learnerId, const QString &typedPhone);
    QString issuePairedToken();
    // Who a token speaks for: a token signed by this process that has not
    // expired, issued on the school file open now, whose credential (the
    // account's password, state and role, the pairing code, the learner's
    // guardian phone) has not changed since, and for a staff token an
    // account that exists, is active and holds the token's role.
    // `otherSchool`, when given, is set for a token this server signed while
    // another school file was open (the session ended with a restore or a
    // sandbox), so the phone can say why it must sign in again.
    std::optional<LanIdentity> sessionIdentity(const QString &token, bool *otherSchool = nullptr) const;
    // What a phone whose session ended with a change of school reads.
    static QString schoolChangedSignInText();
    // The same, with the user and role written where the pointers are not
    // null.
    bool verifySessionToken(const QString &token, QString *user, QString *role) const;

    // Writes one answer with the portal's fixed headers and ends the
    // connection's sending half once it is handed to the system; the
    // connection itself ends when the client closes it, or is reset at its
    // deadline with what is unsent. Nothing is written to a closed socket,
    // nor a second answer to one connection. `retryAfterSeconds`, when
    // set, tells the portal's page to send the same request again then.
    void writeHttpResponse(QTcpSocket *socket, int statusCode, const QByteArray &reasonPhrase,
        const QByteArray &contentType, const QByteArray &body, int retryAfterSeconds = 0);

    // Sets the school's name, campus, currency, term and year on an answer.
    static void schoolContextJson(QJsonObject &answer);
    // The portal page with the school's name and campus filled in.
    static QByteArray portalPageHtml();
    // The status snapshot for a staff token of this role, as compact JSON.
    // Fee figures go to the roles of the fee desk alone; a teacher id of 1
    // or more keeps only that teacher's lesson status; the learner list
    // ("students") only when asked for.
    QByteArray roleDashboardJson(int teacherIdFilter, const QString &role, bool withLearners = true) const;

    // How long a client has from connecting to sending its whole request,
    // and again from its answer to taking it.
    static constexpr int kDefaultRequestTimeoutMs = 10000;
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    // How long a request or a finished check waits for another action's
    // transaction to end before it is answered 503 with Retry-After.
    static constexpr int kDefaultActionWaitMs = 2000;
    static constexpr int kActionRetryAfterSeconds = 2;
    void setActionWaitMs(int ms) { m_actionWaitMs = ms; }
    // What the portal takes of each paint tick (every 30 ms) of an action's
    // steps, all it does there together (deleting ended sockets, reading,
    // parsing, answering, accepting, closing): the batch keeps the rest.
    // Reading the connections taken ends kStepsTickAcceptMs before the
    // share does, for the newcomers; at least kStepsTickAccepts of those
    // waiting are taken each tick however the share went, more while it
    // lasts (up to a turn's kAcceptsPerTurn at a time).
    static constexpr int kStepsTickShareMs = 4;
    static constexpr int kStepsTickAcceptMs = 1;
    static constexpr int kStepsTickAccepts = 8;
    // For tests: a share of `ms` (0: spent before the tick begins).
    void setStepsTickShareMs(int ms) { m_stepsTickShareMs = ms; }
    // What a tick reads of one connection at most: a body past it is read
    // in later ticks, so that a crowd of whole 1 MB posts costs a tick a
    // few pieces, not a copy of every megabyte the system holds for it.
    static constexpr qint64 kStepsTickReadBytes = 16 * 1024;

    // What the server lends its clients. 256 connections let a hundred
    // phones polling at once through with room to spare; one address (a
    // phone's IPv4 address, or one IPv6 address: every phone of a school's
    // network shares one /64) may hold an eighth of them, so that a few
    // phones cannot shut out the rest. 32 MiB of request bytes received and held in all is thirty-two
    // of the largest bodies at once, a quarter of it for one address. Past
    // any of them a new connection is answered 503 and closed.
    static constexpr int kMaxConnections = 256;
    static constexpr int kMaxConnectionsPerAddress = kMaxConnections / 8;
    static constexpr qsizetype kMaxRequestBytesHeld = 32 * 1024 * 1024;
    static constexpr qsizetype kMaxRequestBytesPerAddress = kMaxRequestBytesHeld / 4;
    // Places are kept by what a request is worth, not by its pace: every
    // connection is in one of three lists in the order it came (a head
    // still coming, a body still coming, an answer given), so that no
    // newcomer scans the others.
    // - A request whose head is whole and carries a valid token keeps its
    //   place to its deadline, kMaxKeptPerIdentity places per identity (a
    //   stolen token holds no more than that), kMaxKeptPerAddress per
    //   address, kMaxKeptByParents for every parent's token together (a
    //   class list names any number of parents) and kMaxKeptPlaces for
    //   every token together: what tokens keep is bounded, and the rest of
    //   the places go by the rules below. A request past a share is not
    //   kept, and gives way as any other.
    // - Past half the places, a head not whole kHeadDeadlineMs after it came
    //   is closed when a newcomer comes, and so is an answered connection a
    //   moment (kAnsweredMomentMs) after its answer: at once when its client
    //   has taken the whole answer, else when its answer made no progress
    //   since the last look.
    // - When every place is taken, a newcomer takes the place of an answered
    //   connection whose client has taken its answer, else of the one that
    //   has held its place longest without finishing (head or body).
    // - When every request byte lent is held, a request within its address's
    //   share takes them the same way: from the unfinished request held
    //   longest whose place is not kept, else (a request worth keeping) from
    //   the identity holding the most kept places, its oldest.
    // - A token keeps a place only for a request some route of its method
    //   takes from that identity.
    // A request must arrive whole within its deadline: the request timeout
    // from connecting, lengthened by the announced body (up to a large
    // form's, kSlowLinkBodyBytes) at the pace of the poorest link a phone
    // posts over (kSlowestLinkBytesPerSecond), so that a 2G phone's form
    // arrives.
    static constexpr int kHalfCapConnections = kMaxConnections / 2;
    static constexpr int kDefaultHeadDeadlineMs = 5000;
    static constexpr int kMaxKeptPerIdentity = 16;
    static constexpr int kMaxKeptPlaces = kMaxConnections / 2;
    static constexpr int kMaxKeptByParents = kMaxConnections / 8;
    static constexpr int kMaxKeptPerAddress = kMaxConnectionsPerAddress / 4;
    static constexpr int kAnsweredMomentMs = 1000;
    static constexpr qint64 kSlowestLinkBytesPerSecond = 600;
    static constexpr qint64 kSlowLinkBodyBytes = 16 * 1024;
    void setHeadDeadlineMs(int ms) { m_headDeadlineMs = ms; }
    // Connections handled per turn of the event loop: the rest wait in the
    // listener's queue (and the system's backlog) for the next turn, so that
    // a crowd knocking back to back never holds the window's thread.
    static constexpr int kAcceptsPerTurn = 32;
    // The time requests may take of one turn of the event loop: past it,
    // requests that came whole wait for the next turn, so that a crowd whose
    // requests all end at once never holds the window's thread for their sum.
    static constexpr int kServeBudgetPerTurnMs = 20;
    // How long the listener rests after the system refused it a connection
    // (out of descriptors), and how long a refused client has to read the
    // refusal.
    static constexpr int kAcceptPauseMs = 200;
    static constexpr int kBusyLingerMs = 1000;

    // The connections open now and the request bytes they hold, in all and
    // per client address.
    struct ConnectionCounts
    {
        int open = 0;
        QHash<QString, int> perAddress;
        qsizetype bytes = 0;
        QHash<QString, qsizetype> bytesPerAddress;
    };
    const ConnectionCounts &connectionCounts() const { return m_counts; }

    // The names a client may call this machine by (tests set its seams).
    MachineNames &machineNames() { return m_names; }

    // A seam for tests: the address a client is taken to come from, given
    // the one its connection comes from (tests on the loopback play the
    // phones of an IPv6 network this way). The program uses the peer's own.
    using PeerAddressOf = std::function<QHostAddress(const QHostAddress &peer)>;
    void setPeerAddressOf(PeerAddressOf peerAddressOf) { m_peerAddressOf = std::move(peerAddressOf); }
    // Test hook: the staff sign-in's password checks.
    PasswordChecks &passwordChecksForTests() { return m_passwordChecks; }

    static constexpr qint64 kTokenLifetimeSeconds = 28800;
    // How far a clock may be set back while a session lasts (a network time
    // service putting it right) before the session counts as issued by a
    // clock that stood ahead.
    static constexpr qint64 kTokenClockSlackSeconds = 300;
    // Whether something that lasts `lifetime` seconds and ends at `expires`
    // (seconds since the epoch) still stands at `now`: not ended, and ending
    // no later than its lifetime from now (a time service's correction
    // aside). One that ends later was made under a clock that stood ahead,
    // and would stand for as long as that clock was wrong. Every expiry the
    // portal keeps (a session, a one-time code) is judged here.
    static constexpr bool expiryStands(qint64 expires, qint64 now, qint64 lifetime)
    {
        return expires > now && expires - now <= lifetime + kTokenClockSlackSeconds;
    }
    // Failed portal sign-ins within the window: an address that has failed
    // this often, whatever it tried, is refused until they age out; a
    // success forgives the address only the failures of the credential that
    // succeeded. An account (a learner, the pairing code) that has failed
    // kMaxFailedSignInsPerTarget times from any addresses may then be tried
    // once per kTargetRetrySeconds, so that guesses spread over many phones
    // are slowed as well. None of it touches the desktop's own lockout.
    static constexpr int kMaxFailedSignIns = SignInFailures::kMaxPerAddress;
    static constexpr qint64 kFailedSignInWindowSeconds = SignInFailures::kWindowSeconds;
    static constexpr int kMaxFailedSignInsPerTarget = SignInFailures::kMaxPerTarget;
    static constexpr qint64 kTargetRetrySeconds = SignInFailures::kTargetRetrySeconds;
    // How many targets under attack the desk hears of by name in one window
    // (kFailedSignInWindowSeconds); the rest are told as one count.
    static constexpr int kGuessTargetsToldPerWindow = 3;

    // Replaces the Staff Access Code with a new random one (stored
    // encrypted): every session and device token of the old one lapses, and
    // the new one starts with no failures, so the desk can free a code that
    // a crowd's guesses hold at its limit. False when it could not be stored.
    // The activity log names the head who replaced it; the code is never
    // written there. False, with the reason, when it could not be stored.
    [[nodiscard]] bool replacePairingCode(QString *error = nullptr);

    // A one-time sign-in code the desk hands an owner whose account (or the
    // Staff Access Code, or a learner's parents) a crowd is guessing at,
    // beside a new password or a new code: a sign-in that carries it is
    // judged by the code's own failures, never by the shared budget the
    // crowd spends. It is good for that target alone, once (a success spends
    // it, and the desk hears that it was used), for
    // kEnrolmentLifetimeSeconds; a new code for the target replaces the old
    // one, and its own kMaxFailedSignIns failures drop it. `name` is the
    // user name, or the admission number; none for the access code (the
    // code of the Staff Access Code as it is now). Empty when there is no
    // such target. Kept in the school file (its hash, never the code), so
    // that the owner signs in with it at any desk of the school and a code
    // spent at one is spent at all; a restore forgets them.
    static constexpr qint64 kEnrolmentLifetimeSeconds = 900;
    static constexpr int kMaxEnrolmentCodes = 64;
    // Every code issued stands in the activity log (who issued it, for
    // which account; never the code), or is not issued: empty, with the
    // reason in `error`.
    [[nodiscard]] QString issueEnrolmentCode(
        LanTokenKind kind, const QString &name = QString(), QString *error = nullptr);
    // Whether a one-time code issued here still signs its owner in: not
    // used, not lapsed, not replaced or dropped. The desk stops calling a
    // code good once it is not.
    [[nodiscard]] bool enrolmentCodeStands(const QString &code) const;
    // How many addresses a crowd at the target is guessing from, 0 while its
    // shared budget is not spent: the desk hears it beside its remedy.
    [[nodiscard]] int crowdGuessing(LanTokenKind kind, const QString &name = QString()) const;

    // The device tokens of the open school (their hashes), for tests.
    const DeviceTokens &deviceTokens() const { return m_deviceTokens; }

signals:
    // An endpoint changed the school's records; one line naming what and who.
    void lanActionExecuted(const QString &description);
    // A target's sign-ins reached their limit from others' guesses: "sign-ins
    // to <account> are being guessed from N addresses", said once a window
    // per target (also written to the activity log) for the status bar; past
    // kGuessTargetsToldPerWindow targets in a window (as many staff accounts
    // and pairing codes, and as many learners' parents, so that parents'
    // sign-ins spent first never hide a staff account), one line "sign-ins to
    // N more accounts are being guessed" when the window closes.
    void signInsGuessed(const QString &description);

private:
    // Takes a turn's share of the waiting connections; queued once per turn
    // from the listener's signal.
    void acceptPendingConnections();
    // Takes up to kAcceptsPerTurn of the waiting connections; with a
    // `budget`, no more than kStepsTickAccepts once it has run out.
    void acceptSomeConnections(const QDeadlineTimer *budget = nullptr);
    // The request a connection has read, served (HEAD as GET without the body).
    void serveReadRequest(QTcpSocket *socket);
    // A request left for the loop's next turn, served now unless its client went.
    void serveTurnLeftFor(const QPointer<QTcpSocket> &socket);
    // Frees places for a newcomer as the rules above say, without a scan.
    void makeRoom();
    // What a connection whose head has just come is worth: it keeps its place
    // (a valid token) or becomes a body that may be displaced.
    void placeWholeHead(QTcpSocket *socket);
    // Who a request whose head is whole is kept for: its token's identity,
    // when the token is valid and a route of its method admits that
    // identity; none otherwise.
    std::optional<LanIdentity> keepingIdentity(const LanRequest &request);
    static QString keptPlacesKey(const LanIdentity &identity);
    // Frees request bytes for a connection when all the portal lends are
    // held, as the rules of places above say; false when none could be freed.
    bool freeRequestBytes(QTcpSocket *socket);
    void refuseBusy(QTcpSocket *socket);
    // The names a request's answer depends on ("Host", and an absolute
    // target's authority): every one for the records under "/api/", and
    // "Host" for a request that names its origin.
    static QStringList namesToCheck(const LanRequest &request);
    // What is known now of those names, without waiting: NotOurs when one is
    // another's, else Unknown when one is not looked up yet, else Ours.
    MachineNames::Verdict namedVerdict(const QStringList &names);
    // A name of the request whose answer depends on a lookup not made yet;
    // empty when there is none.
    QString nameToLookUp(const LanRequest &request);
    // Answers a complete request; `mayLookUp`: it may first wait for the
    // lookup of a name it uses.
    void serveRequest(QTcpSocket *socket, const LanRequest &request, bool mayLookUp);
    void onAcceptError(QAbstractSocket::SocketError error);
    void attachClient(QTcpSocket *socket, const QString &address);
    // The address a connection is counted under, read once when it came:
    // every limit of the server counts a client by this one key.
    QString clientAddress(QTcpSocket *socket) const;
    void handleRequest(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const LanRequest &request);
    // Runs a reading route's endpoint on a worker (lanReadsOffWindowThread)
    // and sends its answer from the window's thread once it is read.
    // `readWhole` (see LanExchange::answerOffWindowThread) runs on the
    // window's thread before an answer read whole is sent.
    void answerOffWindowThread(QTcpSocket *socket, LanExchange &exchange,
        std::function<void(LanExchange &)> handler, std::function<void()> readWhole = {});
    void handleLogin(QTcpSocket *socket, const LanRequest &request);
    // Marks a connection whose answer waits on work off the window's thread
    // (it keeps its socket until then). Clearing it says whether the client
    // is still there to be answered; a client gone meanwhile is released.
    bool setAwaiting(QTcpSocket *socket, bool awaiting);
    // The one way back to a connection whose answer waited on work off the
    // window's thread, before that work answers or writes anything: false
    // when the client went meanwhile (released), or when the school is being
    // replaced or, with `generation`, is no longer the file the work began
    // on (answered 503 as every request is then, so that the client asks
    // again and nothing is written to a school half closed or another one);
    // true when the work may go on.
    //
    // It is also the portal's side of the one gate (ActionSteps): while an
    // action's transaction is open on the window's thread, `then` waits
    // until it has ended, so that nothing the client is told rests on a
    // write made inside another action's transaction. A wait longer than
    // actionWaitMs() is answered 503 with Retry-After (the client asks
    // again), and `then` never runs; a client gone meanwhile is released.
    // `then` runs only when the work may go on, and must answer.
    void resumeAfterWait(QTcpSocket *socket, std::optional<quint64> generation, std::function<void()> then);
    // Tells a client to ask again in `retryAfterSeconds` (503 with
    // Retry-After), saying `message`: as the JSON error every endpoint
    // writes, or, to a browser that asked for the portal's page, as a short
    // page that says it and loads itself again then (the page as JSON was
    // a line of code on the phone's screen that nothing tried again).
    void writeAskAgain(QTcpSocket *socket, const QString &message, int retryAfterSeconds);
    // Hears now whether an awaited client has gone, without the event loop.
    void noticeClientGone(QTcpSocket *socket);
    // The portal's busy answer, run at a progress box's paint tick while an
    // action's steps hold the window's thread (ActionSteps::runStepsTick)
    // and never otherwise: it accepts waiting connections, reads request
    // heads (a whole request then waits at the gate, as any does), tells
    // each request held past actionWaitMs() to ask again (503 with
    // Retry-After), ends a connection past its deadline as its timer would,
    // and lets go of the places of clients that have taken their answers
    // and gone. No endpoint and no queued event runs in it; it stops
    // reading once its share of the tick is spent.
    void answerWhileStepsRun();
    friend class LanExchange;
    friend class LanLaterAnswer;
    // The connection's deadline, from now on (after an answer given later).
    void restartDeadline(QTcpSocket *socket);
    void onClientDisconnected(QTcpSocket *socket);
    void onClientTimeout(QTcpSocket *socket);

    // The pairing code of the open school without making or storing one.
    QString currentPairingCode() const;
    // A keyed digest of what the credential behind a token is now; for a
    // staff credential, the account as it is now goes to `account` when given.
    QByteArray credentialFingerprint(LanTokenKind kind, const QString &user, int learnerId,
        UserAccount *account = nullptr, const QString &parentNumber = QString()) const;
    QString issueToken(LanTokenKind kind, const QString &user, const QString &role, int learnerId,
        const QString &parentNumber = QString());

    // What a sign-in tries, as the failure tables and device tokens key it:
    // an account, a learner's parents, the Staff Access Code as it is now.
    QString signInTarget(LanTokenKind kind, const QString &name) const;
    // The key a one-time code's failures are counted under when it is the
    // target's and good now (its hash to `hash`); empty otherwise, and a code
    // at its own limit is dropped.
    QString enrolmentKey(const QString &target, const QString &code, qint64 now, QByteArray *hash);
    // What became of a one-time code's spend: spent here (or there was none
    // to spend), its row gone (spent at another desk at the same moment, or
    // dropped), or the school file could not be written (another desk
    // holding its write past the wait): the code stands, and the phone is
    // told to ask again, never that it was used.
    enum class CodeSpend { Spent, Gone, Unwritten };
    [[nodiscard]] CodeSpend spendEnrolmentCode(const QByteArray &hash, const QString &name);
    // Whether the one-time code of this hash is still in the school file.
    [[nodiscard]] bool enrolmentCodeHeld(const QByteArray &hash) const;

    // Failed sign-ins of every kind, by client address and by what was
    // tried (an account, a learner, the pairing code, a name that is none).
    // Each is counted in this desk's memory and in the school file, which
    // every desk of the school counts in (SharedSignInFailures), by target
    // and by address: a try is refused when either count is spent in either
    // place, or when the file cannot say. Recording is false
    // when the file could not count the failure (the memory still does).
    [[nodiscard]] bool signInBlocked(
        const QString &address, const QString &target, SignInFailures::Target kind);
    [[nodiscard]] bool recordFailedSignIn(
        const QString &address, const QString &target, SignInFailures::Target kind);
    void forgiveFailedSignIns(const QString &address, const QString &target);
    // A device token's (or a one-time code's) own failures, in memory and in
    // the file alike.
    [[nodiscard]] SharedSignInFailures::Budget deviceBudget(const QString &device, qint64 now) const;
    [[nodiscard]] bool recordDeviceFailure(const QString &device, const QString &target, qint64 now);
    // Tells the desk once a window when an existing target is at its limit,
    // a few targets a window in all; the others are told as one count when
    // the window closes.
    void tellIfGuessed(const QString &target, const QString &name);
    void closeGuessWindow();
    // How many addresses the guesses at a target spending its budget came
    // from (at this desk or at all of them); 0 while it is not spent.
    [[nodiscard]] int addressesAtLimit(const QString &target, qint64 now) const;
    void tellDesk(const QString &description);
    // Who acts at the desk, as the activity log's entries of a credential
    // remedy name them: "Full Name (username)".
    static QString actingHeadName();
    // What a device token of a target is bound to: the credential's version
    // stamp in the school open now (the account's stamp, the guardian phones'
    // versions, the pairing code's version), never the secret itself; the
    // token store keys it with the school's own key.
    QByteArray deviceCredential(LanTokenKind kind, const QString &user, const QList<int> &learnerIds) const;

    QTcpServer *tcpServer = nullptr;
    // The workers that read answers off the window's thread: the server's
    // own, so it outlives every read that names it (its destructor waits for
    // them), and a storm of reads takes no thread another task waits for.
    std::unique_ptr<QThreadPool> m_answerReads;
    // Set once endAnswerReads ran: a read asked after it is refused.
    bool m_answerReadsEnded = false;
    bool m_acceptQueued = false;
    // This turn's serving: when it began (invalid while no turn is open),
    // and the requests that wait for the next turn.
    QElapsedTimer m_turnServing;
    QList<QPointer<QTcpSocket>> m_nextTurn;
    void serveNextTurn();
    std::unique_ptr<LanPlaces> m_places;
    quint16 port = 8480;
    // Read from the file at each use; mutable, as its copy is read again
    // whenever the file changed.
    mutable PairingCode m_pairingCode;
    // The staff sign-in's password checks: a few at once, queued by network.
    PasswordChecks m_passwordChecks;
    QByteArray tokenKey;

    QList<LanRoute> m_routes;
    int m_requestTimeoutMs = kDefaultRequestTimeoutMs;
    int m_actionWaitMs = kDefaultActionWaitMs;
    // Requests held at the gate, each with the moment it is to be told to
    // ask again and what tells it (the same as its timer does); looked at
    // by answerWhileStepsRun, since no timer fires while steps run.
    struct HeldAtGate
    {
        QPointer<QTcpSocket> socket;
        QDeadlineTimer due;
        std::shared_ptr<bool> settled;
        std::function<void()> tellToAskAgain;
    };
    QList<HeldAtGate> m_heldAtGate;
    // Where answerWhileStepsRun starts reading next (each tick goes on
    // round the connections from where the last one stopped), and until
    // when it accepts nothing after the system refused it a connection.
    qsizetype m_stepsTickNext = 0;
    QDeadlineTimer m_stepsAcceptRest;
    QPointer<QTcpServer> m_stepsTickWatches;
    int m_stepsTickShareMs = kStepsTickShareMs;
    int m_headDeadlineMs = kDefaultHeadDeadlineMs;
    SignInFailures m_failedSignIns;
    DeviceTokens m_deviceTokens;
    QHash<QString, qint64> m_guessedToldAt; // target: when the desk was told
    // The window the desk's lines about guessing are counted in: its start
    // (-1 while none is open), the targets told in it, and those past the
    // window's few, told as one count when it closes.
    qint64 m_guessWindowStart = -1;
    // Named lines told this window: [0] the school's own accounts and the
    // pairing code, [1] learners' parents.
    int m_guessTargetsTold[2] = {0, 0};
    QSet<QString> m_guessTargetsUntold;
    QTimer *m_guessWindowEnd = nullptr;
    MachineNames m_names;
    ConnectionCounts m_counts;
    QString m_closedNotice;
    PeerAddressOf m_peerAddressOf;
};

} // namespace orvanta
