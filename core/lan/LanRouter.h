#pragma once

#include "core/lan/LanRequest.h"
#include "core/lan/LanServerInternal.h"
#include "core/records/AcademicRecords.h"
#include "core/records/UserAccount.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <utility>

namespace orvanta {

class SchoolLanServer;
class LanLaterAnswer;

// An answer an endpoint gave off the window's thread, kept until the
// window's thread sends it.
struct LanRecordedAnswer
{
    bool given = false;
    int statusCode = 0;
    QByteArray reasonPhrase;
    QByteArray body;
};

// What issued a login token: the staff sign-in (a token of an account), the
// parent sign-in (a token of a learner) or the workstation pairing code. It
// is written in what the token signs and never read from the user or role
// text, which an account's details could make read like another kind.
enum class LanTokenKind { Staff, Parent, Paired };

// Who a request with a valid login token speaks for. What the caller may do
// is the role's rights in RoleAccess, as on the desktop; a parent token has
// none of them and reaches only the endpoints that admit parents.
struct LanIdentity
{
    LanTokenKind kind = LanTokenKind::Staff;
    QString user;
    QString role;
    // The learner of a parent token; 0 otherwise.
    int parentLearnerId = 0;
    // The number the parent typed at sign-in, in its key form (its national
    // number and, when it named one, its country): the family a parent
    // token reaches is the learners whose stored guardian field holds this
    // number, not every number stored beside it.
    QString parentCountry;
    QString parentNational;
    bool parentToken() const { return kind == LanTokenKind::Parent; }
    lan::GuardianNumber parentNumber() const { return {parentCountry, parentNational, QString()}; }
    // The account the request acts as: a staff token's own account, and for
    // the others one of id 0 with the token's user and role ("Parent" for a
    // parent token).
    UserAccount account;
};

// The identity of a token of this kind, user and role (a parent token's
// role is "Parent", whatever is given); the account is the one of id 0 until
// the server puts a staff token's own in its place.
LanIdentity lanIdentityFor(LanTokenKind kind, const QString &user, const QString &role, int learnerId = 0);

// What an endpoint is handed: the request, the caller, and the one way to
// answer. An endpoint answers exactly once.
class LanExchange
{
public:
    LanExchange(
        SchoolLanServer &server, QTcpSocket *socket, const LanRequest &request, const LanIdentity &identity);
    // An exchange off the window's thread: its answer goes into `recorded`,
    // for the window's thread to send; it cannot answer later.
    LanExchange(SchoolLanServer &server, const LanRequest &request, const LanIdentity &identity,
        LanRecordedAnswer *recorded);

    SchoolLanServer &server() const { return m_server; }
    const LanRequest &request() const { return m_request; }
    const LanIdentity &identity() const { return m_identity; }

    // The body as one JSON object; a body that is empty, malformed or not an
    // object reads as an empty object.
    QJsonObject bodyObject() const;
    // The body as read once for the request (null when it is not JSON):
    // the endpoint, the request id and its digest share the one parse.
    const QJsonDocument &bodyDocument() const;

    // The learner access rule for this caller: teachers within their scope,
    // a parent's own learner and siblings by the whole guardian phone
    // number, every other role every learner; never a learner without id.
    bool canAccessLearner(const StudentRecord &learner) const;

    void reply(int statusCode, const QByteArray &reasonPhrase, const QByteArray &jsonBody);
    void replyJson(int statusCode, const QByteArray &reasonPhrase, const QJsonObject &answer);
    // {"message":...,"ok":false}.
    void replyError(int statusCode, const QByteArray &reasonPhrase, const QString &message);
    bool answered() const { return m_answered; }
    // Leaves the answer to later: the connection is kept for it (past its
    // deadline) and the endpoint returns at once; the handle answers.
    LanLaterAnswer answerLater();
    bool answersLater() const { return m_later; }
    // Leaves the answer to `read`, run off the window's thread as a reading
    // route's endpoint is (on a read-only connection of its own through the
    // phone-read seam, acting for the caller): broken off by a restore, the
    // school closed or the phone hanging up, and then answered 503.
    // `readWhole`, when given, runs on the window's thread just before the
    // answer goes, only for a read that ended whole on the school still
    // open: what the read built may be kept there, never what a read broken
    // off built.
    void answerOffWindowThread(std::function<void(LanExchange &)> read, std::function<void()> readWhole = {});

private:
    SchoolLanServer &m_server;
    QPointer<QTcpSocket> m_socket;
    LanRecordedAnswer *m_recorded = nullptr;
    const LanRequest &m_request;
    const LanIdentity &m_identity;
    bool m_answered = false;
    bool m_later = false;
    mutable std::optional<QJsonDocument> m_body;
};

// An answer an endpoint gives once work off the window's thread is done
// (LanExchange::answerLater). Called with the code of the answer, it runs
// it with an exchange of the same request and caller, acting as that
// caller, when the client is still there to be answered; once.
class LanLaterAnswer
{
public:
    void operator()(const std::function<void(LanExchange &exchange)> &respond) const;

private:
    friend class LanExchange;
    QPointer<SchoolLanServer> m_server;
    QPointer<QTcpSocket> m_socket;
    LanRequest m_request;
    LanIdentity m_identity;
    // The school file open when the answer was put off: one opened since
    // gets nothing of it.
    quint64 m_generation = 0;
};

using LanHandler = void (*)(LanExchange &exchange);

// How a writing route keeps the form rule, declared with the route and held
// to what the route writes: the write-forms test posts every writing route
// of the table and records which tables it added rows to and where it
// changed or removed a row that stood.
enum class LanWriteForm {
    // Every row it writes is a new record: refused where one stands at the
    // record's place, or an event at no place (a visit, a payment).
    Adds,
    // It edits a stored record: the body carries the record as it was served
    // ("served"), only what the phone changed is written, and a field
    // another desk changed since is refused with 409 naming it.
    EditsAsServed,
    // It moves a stored figure by an amount (a house's points) inside its
    // own transaction, from what stands then: nothing the phone read is
    // written back, so a change made meanwhile is kept.
    Moves,
    // It replaces a whole set (a timetable, a roster) and only on the
    // caller's word ("confirm"); without it it writes nothing.
    ReplacesOnConfirm,
    // It writes what a device or a scan reported just now (found, online,
    // last seen) over the earlier report: what a user gave a record there
    // (its name, its role) stands.
    RefreshesReported,
};

// One row of the dispatch table: an exact path (letter case as written), a
// method (empty: any method), whether the endpoint changes the school's
// records (while a consultant sandbox is open no endpoint is served), and
// who may call it: a staff token whose role holds `right` (a right of
// RoleAccess; none named: every staff token), a parent token only where
// `parents` says so. Any other caller gets 403 with `refusal` as the body.
struct LanRoute
{
    LanRoute() = default;
    LanRoute(QString path, QString method, bool writes, LanHandler handler,
        bool (*right)(const QString &role) = nullptr, QByteArray refusal = QByteArray(), bool parents = false,
        bool echoesStored = false)
        : path(std::move(path))
        , method(std::move(method))
        , writes(writes)
        , handler(handler)
        , right(right)
        , refusal(std::move(refusal))
        , parents(parents)
        , echoesStored(echoesStored)
    { }

    // The row with its write form declared.
    LanRoute writing(LanWriteForm declared) &&
    {
        form = declared;
        return std::move(*this);
    }
    // The row of a route that reads whose answer is built on the window's
    // thread: only for one whose whole-table reads run off it by a seam of
    // its own (see lanReadsOffWindowThread).
    LanRoute answeredOnWindowThread() &&
    {
        readsOnWindowThread = true;
        return std::move(*this);
    }
    QString path;
    QString method;
    bool writes = false;
    LanHandler handler = nullptr;
    bool (*right)(const QString &role) = nullptr;
    QByteArray refusal;
    bool parents = false;
    // The phone sends back the whole stored row it was served with its
    // changes: a member it left echoes what stands, however long another
    // program stored it. The text bound of the body is then left to the
    // row's writer (StandingRow), which bounds only what the phone changed.
    bool echoesStored = false;
    LanWriteForm form = LanWriteForm::Adds;
    bool readsOnWindowThread = false;
};

// Whether the route's answer is read off the window's thread: every route
// that writes nothing, unless it says otherwise. Its endpoint then runs on
// a worker with a read-only connection of its own (ThreadReading), acting
// as the caller judged on the window's thread, after the route admitted the
// caller there; the window's thread sends what it answered. A long list
// never stalls the window, and what it reads is no page's.
bool lanReadsOffWindowThread(const LanRoute &route);

// Whether the route lets the caller in.
bool lanRouteAdmits(const LanRoute &route, const LanIdentity &identity);

// What the router does before it hands a request to its endpoint: refuses a
// caller the route does not admit (403 with the route's refusal), and
// answers a writing posting whose request id was seen before (the stored
// answer, or 409). True when the endpoint is to run.
bool lanAdmit(LanExchange &exchange, const LanRoute &route);

// How the portal's status snapshot is built for a role: the server's own
// (SchoolLanServer::roleDashboardJson) on the route; a test may hold it.
using LanSnapshotBuild
    = QByteArray (*)(const SchoolLanServer &server, int teacherId, const QString &role, bool withLearners);

// The status route's endpoint with its snapshot built by `build`: a snapshot
// kept for the school as it stands is answered on the window's thread, any
// other is built off it through the phone-read seam and kept only when read
// whole.
void lanStatusEndpoint(LanExchange &exchange, LanSnapshotBuild build);

// The endpoints of the JSON interface, in the order they are matched. Each
// group of endpoints lives in a source file of its own and adds its rows
// here.
QList<LanRoute> lanRoutes();

// The JSON content type of every answer but the portal page.
inline constexpr char kLanJsonContentType[] = "application/json; charset=utf-8";

// The error answer the way every refusal is written.
QByteArray lanErrorBody(const QString &message);

} // namespace orvanta
