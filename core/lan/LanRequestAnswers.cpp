#include "core/lan/LanRequestAnswers.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanta::lan {

namespace {

QSqlDatabase answerConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

} // namespace

QString clientRequestId(const LanExchange &exchange)
{
    const QJsonValue id = exchange.bodyObject().value(QStringLiteral("client_request_id"));
    return id.isString() ? id.toString().trimmed() : QString();
}

bool answeredBefore(LanExchange &exchange, const QString &requestId)
{
    if (requestId.isEmpty())
        return false;
    if (requestId.size() > kMaxClientRequestIdLength) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Client request id must be at most %1 characters.")
                .arg(QString::number(kMaxClientRequestIdLength)));
        return true;
    }
    QSqlQuery q(answerConnection());
    q.prepare(QStringLiteral(
        "SELECT answer FROM lan_request_answers WHERE username = ? AND client_request_id = ?"));
    q.addBindValue(exchange.identity().user);
    q.addBindValue(requestId);
    if (!q.exec() || !q.next())
        return false;
    exchange.reply(200, "OK", q.value(0).toString().toUtf8());
    return true;
}

bool storeAnswer(
    const LanExchange &exchange, const QString &requestId, const QByteArray &answer, QString *error)
{
    if (requestId.isEmpty())
        return true;
    QSqlQuery q(answerConnection());
    q.prepare(QStringLiteral("INSERT INTO lan_request_answers (username, client_request_id, path, status, "
                             "answer, answered_at) VALUES (?, ?, ?, 200, ?, ?)"));
    q.addBindValue(exchange.identity().user);
    q.addBindValue(requestId);
    q.addBindValue(exchange.request().path);
    q.addBindValue(QString::fromUtf8(answer));
    q.addBindValue(Clock::now().toString(Qt::ISODate));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace orvanta::lan
