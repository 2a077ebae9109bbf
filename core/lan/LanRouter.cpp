#include "core/lan/LanRouter.h"

#include "core/database/DatabaseManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"

#include <QJsonDocument>

namespace orvanta {

LanIdentity lanIdentityFor(const QString &user, const QString &role)
{
    LanIdentity identity;
    identity.user = user;
    identity.role = role;
    if (role.startsWith(QLatin1String("Parent:"))) {
        bool ok = false;
        const int id = role.mid(7).toInt(&ok);
        identity.parentLearnerId = ok && id > 0 ? id : 0;
    }
    identity.parentToken = identity.parentLearnerId > 0;
    identity.account.id = 0;
    identity.account.username = user;
    identity.account.role = identity.parentToken ? QStringLiteral("Parent") : role;
    identity.account.active = true;
    if (identity.parentToken)
        return identity;

    const auto is = [&role](const char *word) { return role == QLatin1String(word); };
    const auto names
        = [&role](const char *word) { return role.contains(QLatin1String(word), Qt::CaseInsensitive); };
    identity.leadership = is("Principal") || is("Academic Dean");
    identity.finance = identity.leadership || is("Bursar") || is("Accountant");
    identity.store = identity.finance || names("Store") || names("Kitchen");
    identity.academic = identity.leadership || is("Teacher") || is("Secretary") || names("Matron");
    identity.teaching = identity.leadership || is("Teacher");
    identity.welfare = identity.finance || identity.academic || is("Clerk") || names("Nurse")
        || names("Transport") || names("Boarding");
    return identity;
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

QJsonObject LanExchange::bodyObject() const
{
    const QJsonDocument document = QJsonDocument::fromJson(m_request.body);
    return document.isObject() ? document.object() : QJsonObject();
}

bool LanExchange::canAccessLearner(const StudentRecord &learner) const
{
    if (learner.id <= 0)
        return false;
    DatabaseManager &db = DatabaseManager::instance();
    if (!m_identity.parentToken) {
        if (m_identity.role != QLatin1String("Teacher"))
            return true;
        return DatabaseManager::isStudentInTeacherScope(learner, db.teacherScopeFor(m_identity.account));
    }
    if (learner.id == m_identity.parentLearnerId)
        return true;
    const QString own = lan::guardianPhoneKey(db.guardianPhoneOf(m_identity.parentLearnerId));
    const QString asked = lan::guardianPhoneKey(learner.guardianPhone);
    return !own.isEmpty() && own == asked;
}

void LanExchange::reply(int statusCode, const QByteArray &reasonPhrase, const QByteArray &jsonBody)
{
    if (m_answered)
        return;
    m_answered = true;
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

} // namespace orvanta
