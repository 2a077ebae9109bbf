#include "core/lan/LanRouter.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ClockTrust.h"

#include <QJsonDocument>

namespace orvanta {

LanIdentity lanIdentityFor(LanTokenKind kind, const QString &user, const QString &role, int learnerId)
{
    LanIdentity identity;
    identity.kind = kind;
    identity.user = user;
    identity.role = kind == LanTokenKind::Parent ? QStringLiteral("Parent") : role;
    identity.parentLearnerId = kind == LanTokenKind::Parent ? qMax(0, learnerId) : 0;
    identity.account.id = 0;
    identity.account.username = user;
    identity.account.role = identity.role;
    identity.account.active = true;
    return identity;
}

bool lanRouteAdmits(const LanRoute &route, const LanIdentity &identity)
{
    if (identity.parentToken())
        return identity.parentLearnerId > 0 && route.parents;
    return !route.right || route.right(identity.role);
}

bool lanReadsOffWindowThread(const LanRoute &route)
{
    return !route.writes && !route.readsOnWindowThread;
}

bool lanAdmit(LanExchange &exchange, const LanRoute &route)
{
    if (!lanRouteAdmits(route, exchange.identity())) {
        exchange.reply(403, "Forbidden",
            route.refusal.isEmpty() ? lanErrorBody(QStringLiteral("Insufficient role permissions."))
                                    : route.refusal);
        return false;
    }
    if (route.writes && exchange.request().method == QLatin1String("POST")
        && lan::answeredBefore(exchange, lan::clientRequestId(exchange)))
        return false;
    // Every record a phone writes is dated by the desk's clock (a payment's
    // receipt and day, a register's day, a mark's term and year, the log):
    // while that clock stands behind what the school has already seen, the
    // record would carry a day that has passed, so nothing is written and
    // the phone is told why. The answer for a request id kept before is
    // given above, as it stands.
    if (route.writes) {
        const ClockTrust::Behind doubt = ClockTrust::instance().behind();
        if (doubt.isBehind()) {
            const QString format = QStringLiteral("ddd d MMM yyyy, HH:mm");
            exchange.replyError(409, "Conflict",
                QStringLiteral("Nothing was recorded: the school's computer reads its clock as %1, but the "
                               "school was already open at %2. Ask the office to set that computer's date "
                               "and time, then send this again.")
                    .arg(doubt.clock.toString(format), doubt.latestSeen.toString(format)));
            return false;
        }
    }
    return true;
}

QByteArray lanErrorBody(const QString &message)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), false);
    answer.insert(QStringLiteral("message"), message);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

LanExchange::LanExchange(
    SchoolLanServer &server, QTcpSocket *socket, const LanRequest &request, const LanIdentity &identity)
    : m_server(server)
    , m_socket(socket)
    , m_request(request)
    , m_identity(identity)
{ }

LanExchange::LanExchange(SchoolLanServer &server, const LanRequest &request, const LanIdentity &identity,
    LanRecordedAnswer *recorded)
    : m_server(server)
    , m_recorded(recorded)
    , m_request(request)
    , m_identity(identity)
{ }

QJsonObject LanExchange::bodyObject() const
{
    const QJsonDocument &document = bodyDocument();
    return document.isObject() ? document.object() : QJsonObject();
}

const QJsonDocument &LanExchange::bodyDocument() const
{
    if (!m_body)
        m_body = QJsonDocument::fromJson(m_request.body);
    return *m_body;
}

bool LanExchange::canAccessLearner(const StudentRecord &learner) const
{
    if (learner.id <= 0)
        return false;
    DatabaseManager &db = DatabaseManager::instance();
    if (!m_identity.parentToken()) {
        // The scope's own rule decides who is scoped (the role in any letter
        // case), so that a role the scope limits is never let past it here.
        const TeacherScope scope = db.teacherScopeFor(db.actingUser());
        return !scope.scoped || DatabaseManager::isStudentInTeacherScope(learner, scope);
    }
    if (learner.id == m_identity.parentLearnerId)
        return true;
    // The learners whose own stored field holds the number this parent
    // typed: a number stored beside it on the parent's learner is another
    // guardian's and opens no other family.
    return lan::typedPhoneMatches(learner.guardianPhone, m_identity.parentNumber());
}

void LanExchange::reply(int statusCode, const QByteArray &reasonPhrase, const QByteArray &jsonBody)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_recorded) {
        *m_recorded = LanRecordedAnswer{true, statusCode, reasonPhrase, jsonBody};
        return;
    }
    m_server.writeHttpResponse(m_socket, statusCode, reasonPhrase, kLanJsonContentType, jsonBody);
}

void LanExchange::replyJson(int statusCode, const QByteArray &reasonPhrase, const QJsonObject &answer)
{
    reply(statusCode, reasonPhrase, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void LanExchange::replyError(int statusCode, const QByteArray &reasonPhrase, const QString &message)
{
    reply(statusCode, reasonPhrase, lanErrorBody(message));
}

LanLaterAnswer LanExchange::answerLater()
{
    LanLaterAnswer later;
    if (m_answered || m_later || m_recorded)
        return later;
    m_later = true;
    m_server.setAwaiting(m_socket, true);
    later.m_server = &m_server;
    later.m_socket = m_socket;
    later.m_request = m_request;
    later.m_identity = m_identity;
    later.m_generation = DatabaseManager::instance().openGeneration();
    return later;
}

void LanExchange::answerOffWindowThread(
    std::function<void(LanExchange &)> read, std::function<void()> readWhole)
{
    if (m_answered || m_later || m_recorded)
        return;
    m_server.answerOffWindowThread(m_socket, *this, std::move(read), std::move(readWhole));
}

void LanLaterAnswer::operator()(const std::function<void(LanExchange &exchange)> &respond) const
{
    // A client gone meanwhile is released, and nobody is answered; work that
    // ends while the school is being replaced, or after another file opened,
    // finds no school to record it in: the client asks again once it stands.
    // Work that ends while another action's transaction is open waits for
    // its end at the gate.
    if (!m_server)
        return;
    const QPointer<SchoolLanServer> server = m_server;
    const QPointer<QTcpSocket> socket(m_socket);
    server->resumeAfterWait(
        m_socket, m_generation, [server, socket, request = m_request, identity = m_identity, respond] {
            if (!server)
                return;
            LanExchange exchange(*server, socket, request, identity);
            {
                const ActingUserScope scope(identity.account);
                const TableActivity::Elsewhere noPageReads(TableActivity::instance());
                respond(exchange);
            }
            if (!exchange.answered())
                exchange.replyError(
                    500, "Internal Server Error", QStringLiteral("The request was not answered."));
            server->restartDeadline(socket);
        });
}

} // namespace orvanta
