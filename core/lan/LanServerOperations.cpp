// The portal's remote operations: the daily digest, a learner's return
// through the gate, the master timetable, the duty roster, the terminal
// sync and one attendance punch. Each calls the operation the desktop's
// pages call and tells the desktop what was done.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/CodeLabels.h"
#include "core/records/RoleAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace orvanta {

namespace {

const QByteArray kLeadershipRefusal = R"({"ok":false,"message":"Principal authorization required."})";
const QByteArray kAcademicRefusal = R"({"ok":false,"message":"Insufficient role permissions."})";

QString operationQueryItem(const LanExchange &exchange, const char *key)
{
    return exchange.request().query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// Tells the desktop, then answers: the desktop refreshes before the phone
// hears back.
void finishOperation(LanExchange &exchange, const QString &description, bool ok, const QString &message,
    const QJsonObject &extra = QJsonObject())
{
    emit exchange.server().lanActionExecuted(description);
    QJsonObject answer = extra;
    answer.insert(QStringLiteral("ok"), ok);
    answer.insert(QStringLiteral("message"), message);
    exchange.replyJson(200, "OK", answer);
}

void sendDigestEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().leadership) {
        exchange.reply(403, "Forbidden", kLeadershipRefusal);
        return;
    }
    QString digest;
    const bool sent = CommunicationGatewayManager::instance().sendDailyDigest(&digest);
    const QString user = exchange.identity().user;
    // A digest that did not go out is not announced on the desktop as sent.
    const QString description = sent
        ? QStringLiteral("Executive Operations Digest sent by %1").arg(user)
        : QStringLiteral("Executive Operations Digest dispatch failed (requested by %1)").arg(user);
    finishOperation(exchange, description, sent,
        sent ? QStringLiteral("Daily Executive Operations Digest sent to Admin phone.")
             : QStringLiteral("Digest dispatch failed or gateway credentials needed."),
        {{QStringLiteral("summary"), digest}});
}

void markGateReturnEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().academic) {
        exchange.reply(403, "Forbidden", kAcademicRefusal);
        return;
    }
    bool isNumber = false;
    int passId = operationQueryItem(exchange, "pass_id").toInt(&isNumber, 10);
    if (!isNumber)
        passId = 0;
    QString error;
    const bool returned = DatabaseManager::instance().markGatePassReturned(passId, QString(), &error);
    finishOperation(exchange,
        QStringLiteral("Gate Exeat #%1 marked returned via LAN by %2")
            .arg(passId)
            .arg(exchange.identity().user),
        returned, returned ? QStringLiteral("Learner marked returned safely to campus.") : error);
}

// A run that replaces stored rows acts only on a request that says so: a
// "confirm": true in the body (or confirm=yes in the address), so one stray
// tap or a replayed call never wipes a timetable or a roster.
bool confirmedByCaller(const LanExchange &exchange)
{
    const QJsonValue body = exchange.bodyObject().value(QStringLiteral("confirm"));
    if (body.isBool())
        return body.toBool();
    const QString query = operationQueryItem(exchange, "confirm").trimmed().toLower();
    return query == QLatin1String("yes") || query == QLatin1String("true") || query == QLatin1String("1");
}

void refuseUnconfirmed(LanExchange &exchange, const QString &message)
{
    exchange.replyJson(
        400, "Bad Request", {{QStringLiteral("ok"), false}, {QStringLiteral("message"), message}});
}

void generateTimetableEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().leadership) {
        exchange.reply(403, "Forbidden", kLeadershipRefusal);
        return;
    }
    if (!confirmedByCaller(exchange)) {
        const int lessons = int(DatabaseManager::instance().allTimetableEntries().size());
        refuseUnconfirmed(exchange,
            QStringLiteral("Not generated: a new master timetable replaces all %1 lessons of the current "
                           "timetable. Confirm the replacement to go ahead.")
                .arg(lessons));
        return;
    }
    QStringList grades = DatabaseManager::instance().gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();
    QString summary;
    QString error;
    SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary, &error);
    // A refused or failed rebuild keeps the old timetable: not a success.
    finishOperation(exchange, summary, error.isEmpty(), summary);
}

void generateDutiesEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().leadership) {
        exchange.reply(403, "Forbidden", kLeadershipRefusal);
        return;
    }
    const QString term
        = DatabaseManager::instance().setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    const QString week = QStringLiteral("Week %1 (%2)").arg(Clock::today().weekNumber()).arg(term);
    if (!confirmedByCaller(exchange)) {
        refuseUnconfirmed(exchange,
            QStringLiteral("Not rotated: a new roster replaces the Teacher-on-Duty roster of '%1'. Confirm "
                           "the replacement to go ahead.")
                .arg(week));
        return;
    }
    QString summary;
    QString error;
    SmartTimetableEngine::instance().rotateDutyRoster(week, &summary, &error);
    finishOperation(exchange, summary, error.isEmpty(), summary);
}

void syncTerminalEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().academic) {
        exchange.reply(403, "Forbidden", kAcademicRefusal);
        return;
    }
    QString summary;
    const int reconciled = BiometricDeviceManager::instance()->syncConfiguredTerminal(&summary);
    finishOperation(exchange, summary, reconciled > 0, summary);
}

// Why the caller may not punch this code, or empty when it may: a staff
// member clocks in only themselves (their staff row carries their sign-in
// name) unless a head role; a Teacher punches only the learners of the
// teacher scope. A code that names nobody is logged as unmapped, as a
// terminal's would be.
QString punchRefusal(const LanExchange &exchange, const QString &code)
{
    const LanIdentity &caller = exchange.identity();
    const BiometricPunchLogRecord who = BiometricDeviceManager::instance()->identifyPunch(code);
    if (who.mappedPersonId <= 0)
        return QString();
    if (who.mappedPersonType == QLatin1String("STAFF")) {
        if (RoleAccess::isHeadRole(caller.role))
            return QString();
        for (const StaffRecord &member : DatabaseManager::instance().staffMembers()) {
            if (member.id == who.mappedPersonId) {
                if (!member.networkUsername.trimmed().isEmpty() && member.networkUsername == caller.user)
                    return QString();
                break;
            }
        }
        return QStringLiteral("You can only clock yourself in.");
    }
    if (who.mappedPersonType == QLatin1String("STUDENT")
        && !LearnerScope(caller.account).allows(who.mappedPersonId))
        return lan::learnerOutsideScopeText();
    return QString();
}

// What a punch did, in words for the phone's toast: "Amani Otieno (ADM-1):
// Marked present. Arrived 07:42 (manual mark by Mary Otieno (motieno))."
QString punchAnswerText(const BiometricPunchLogRecord &punch)
{
    const QString who = punch.mappedPersonId > 0
        ? QStringLiteral("%1 (%2)").arg(punch.mappedName, punch.mappedCode)
        : QStringLiteral("Nobody matches \u201c%1\u201d").arg(punch.deviceUserId);
    QString text = QStringLiteral("%1: %2.").arg(who, CodeLabels::label(punch.attendanceAction));
    if (!punch.notes.isEmpty())
        text += QLatin1Char(' ') + punch.notes;
    return text;
}

void attendancePunchEndpoint(LanExchange &exchange)
{
    if (!exchange.identity().academic) {
        exchange.reply(403, "Forbidden", kAcademicRefusal);
        return;
    }
    // A retry of a punch already stored gets the first answer, not a second punch.
    const QString requestId = lan::clientRequestId(exchange);
    if (lan::answeredBefore(exchange, requestId))
        return;
    const QString code = operationQueryItem(exchange, "code");
    QString mode = operationQueryItem(exchange, "mode");
    if (mode.isEmpty())
        mode = QStringLiteral("QR_BARCODE");
    if (const QString refusal = punchRefusal(exchange, code); !refusal.isEmpty()) {
        exchange.replyError(403, "Forbidden", refusal);
        return;
    }
    // The punch and the answer kept for its request id are stored together.
    TransactionGuard tx(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    bool recorded = true;
    const BiometricPunchLogRecord punch = BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Mobile LAN Staff App (%1)").arg(exchange.identity().user),
        exchange.server().portalUrl(), code, mode, Clock::now(), &recorded);
    const QString text = punchAnswerText(punch);
    if (recorded) {
        const QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("message"), text}};
        QString error;
        if (!lan::storeAnswer(
                exchange, requestId, QJsonDocument(answer).toJson(QJsonDocument::Compact), &error)
            || !tx.commit(&error)) {
            tx.rollback();
            exchange.replyError(500, "Internal Server Error", error);
            return;
        }
    }
    // An unmatched punch is an answer; a punch the store could not write is
    // a failure.
    finishOperation(exchange, text, recorded, text);
}

} // namespace

QList<LanRoute> operationLanRoutes()
{
    return {
        {QStringLiteral("/api/send-digest"), QStringLiteral("POST"), true, sendDigestEndpoint},
        {QStringLiteral("/api/mark-gate-return"), QStringLiteral("POST"), true, markGateReturnEndpoint},
        {QStringLiteral("/api/generate-timetable"), QStringLiteral("POST"), true, generateTimetableEndpoint},
        {QStringLiteral("/api/generate-duties"), QStringLiteral("POST"), true, generateDutiesEndpoint},
        {QStringLiteral("/api/sync-zkteco"), QStringLiteral("POST"), true, syncTerminalEndpoint},
        {QStringLiteral("/api/attendance-punch"), QStringLiteral("POST"), true, attendancePunchEndpoint},
    };
}

} // namespace orvanta
