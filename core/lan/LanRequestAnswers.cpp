#include "core/lan/LanRequestAnswers.h"

#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace orvanta::lan {

namespace {

// Kept prepared: every posting of a phone asks for its answer and stores
// it; prepared anew each time they cost the window more than their reads.
QSqlQuery *answerStatement(const QString &sql)
{
    return DatabaseManager::instance().reusedQuery(sql);
}

// Answers stored before this moment are no longer replayed, and are dropped.
// A clock that cannot be believed ages none of them (an empty text sorts
// before every stored time): a phone's retry is still answered, not stored
// twice.
QString answerCutoff()
{
    if (!ClockTrust::instance().mayJudgeAge())
        return QString();
    return Clock::now()
        .addSecs(-kRequestAnswerLifetimeSeconds)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace

namespace {

// The id as the client wrote it: text, or a whole number written as one
// (a phone's counter), which is the same id as its digits written as text.
// Anything else (a fraction, true, a list) is no id the retry could be told
// by: `readable` is false.
QString requestIdOf(const QJsonValue &id, bool *readable)
{
    *readable = true;
    if (id.isString())
        return id.toString().trimmed();
    if (id.isUndefined() || id.isNull())
        return QString();
    if (id.isDouble()) {
        const double number = id.toDouble();
        // Whole and within what a double holds exactly.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) <= 9007199254740992.0)
            return QString::number(qint64(number));
    }
    *readable = false;
    return QString();
}

} // namespace

QString clientRequestId(const LanExchange &exchange)
{
    bool readable = true;
    return requestIdOf(exchange.bodyObject().value(QStringLiteral("client_request_id")), &readable);
}

QByteArray requestDigest(const LanExchange &exchange)
{
    const LanRequest &request = exchange.request();
    const QJsonDocument &body = exchange.bodyDocument();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(request.path.toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(request.query.query(QUrl::FullyEncoded).toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    // Members in one order whatever order the client wrote them in.
    hash.addData(body.isObject() ? body.toJson(QJsonDocument::Compact) : request.body);
    return hash.result().toHex();
}

bool answeredBefore(LanExchange &exchange, const QString &requestId)
{
    // An id the retry cannot be told by would let a phone's retry after a
    // lost answer store the posting twice: refused before anything is
    // written.
    bool readable = true;
    (void)requestIdOf(exchange.bodyObject().value(QStringLiteral("client_request_id")), &readable);
    if (!readable) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Nothing was saved: the client request id must be text or a whole number."));
        return true;
    }
    if (requestId.isEmpty())
        return false;
    if (requestId.size() > kMaxClientRequestIdLength) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Client request id must be at most %1 characters.")
                .arg(QString::number(kMaxClientRequestIdLength)));
        return true;
    }
    QSqlQuery *q = answerStatement(
        QStringLiteral("SELECT path, body_digest, answer FROM lan_request_answers "
                       "WHERE username = ? AND client_request_id = ? AND answered_at >= ?"));
    if (!q)
        return false;
    q->addBindValue(exchange.identity().user);
    q->addBindValue(requestId);
    q->addBindValue(answerCutoff());
    if (!q->exec() || !q->next()) {
        q->finish();
        return false;
    }
    const QString path = q->value(0).toString();
    const QByteArray digest = q->value(1).toString().toLatin1();
    const QByteArray answer = q->value(2).toString().toUtf8();
    // A statement left on its row would hold its read open.
    q->finish();
    if (path != exchange.request().path || digest != requestDigest(exchange)) {
        exchange.replyError(409, "Conflict",
            QStringLiteral("This request id was already used for another posting. Nothing was saved; "
                           "send this posting with a new request id."));
        return true;
    }
    exchange.reply(200, "OK", answer);
    return true;
}

bool dropExpiredAnswers(QString *error)
{
    QSqlQuery *expired
        = answerStatement(QStringLiteral("DELETE FROM lan_request_answers WHERE answered_at < ?"));
    if (!expired) {
        setError(error, QStringLiteral("The posting's answer could not be stored."));
        return false;
    }
    expired->addBindValue(answerCutoff());
    const bool done = expired->exec();
    if (!done)
        setError(error, expired->lastError().text());
    expired->finish();
    return done;
}

bool storeAnswer(
    const LanExchange &exchange, const QString &requestId, const QByteArray &answer, QString *error)
{
    if (requestId.isEmpty())
        return true;
    // Each statement is finished once run, its failure told first.
    const auto run = [error](QSqlQuery *q) {
        if (!q) {
            setError(error, QStringLiteral("The posting's answer could not be stored."));
            return false;
        }
        const bool done = q->exec();
        if (!done)
            setError(error, q->lastError().text());
        q->finish();
        return done;
    };
    // Answers past their day go first, also the one this id may have left.
    if (!dropExpiredAnswers(error))
        return false;
    QSqlQuery *insert = answerStatement(
        QStringLiteral("INSERT INTO lan_request_answers (username, client_request_id, path, "
                       "body_digest, status, answer, answered_at) VALUES (?, ?, ?, ?, 200, ?, ?)"));
    if (insert) {
        insert->addBindValue(exchange.identity().user);
        insert->addBindValue(requestId);
        insert->addBindValue(exchange.request().path);
        insert->addBindValue(QString::fromLatin1(requestDigest(exchange)));
        insert->addBindValue(QString::fromUtf8(answer));
        // Never dated behind an answer seen before: stored under a clock put
        // back, it would be dropped as old once the clock is put right.
        const DatabaseManager &db = DatabaseManager::instance();
        insert->addBindValue(
            ClockTrust::instance()
                .stampForCopy(db.primaryDbPath().isEmpty() ? db.dbPath() : db.primaryDbPath(), QDateTime())
                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    return run(insert);
}

bool commitPosting(LanExchange &exchange, TransactionGuard &tx, const QByteArray &answer)
{
    QString error;
    if (tx.isActive()
        && (answer.isEmpty() || storeAnswer(exchange, clientRequestId(exchange), answer, &error))
        && tx.commit(&error))
        return true;
    tx.rollback();
    exchange.replyError(500, "Internal Server Error",
        error.isEmpty() ? QStringLiteral("The posting could not be stored.") : error);
    return false;
}

void refuseMoneyPosting(LanExchange &exchange, const QString &reference, const QString &refusal)
{
    if (!reference.trimmed().isEmpty() && refusal.startsWith(referenceRecordedLead(reference)))
        exchange.replyError(409, "Conflict", refusal);
    else
        exchange.replyError(400, "Bad Request", refusal);
}

} // namespace orvanta::lan
