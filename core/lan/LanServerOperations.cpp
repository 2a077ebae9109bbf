// The portal's remote operations: the daily digest, a learner's return
// through the gate, the master timetable, the duty roster, the terminal
// sync and one attendance punch. Each calls the operation the desktop's
// pages call and tells the desktop what was done.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/CodeLabels.h"
#include "core/records/RoleAccess.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace orvanta {

namespace {

const QByteArray kLeadershipRefusal = R"({"ok":false,"message":"Principal authorization required."})";
const QByteArray kAcademicRefusal = R"({"ok":false,"message":"Insufficient role permissions."})";

QString operationQueryItem(const LanExchange &exchange, const char *key)
{
    return exchange.request().query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// What the desktop is told of an operation, said apart for its success and
// its failure: a failure is never announced in the words of a success.
struct Announcement
{
    // Told when the operation succeeded.
    QString done;
    // Told when it failed; empty tells nothing (the phone hears why).
    QString failed;
};

// Keeps the answer for the posting's request id (in `tx`, the transaction
// of the operation's own writes where it has one), tells the desktop what
// happened, then answers: the desktop refreshes before the phone hears back.
void finishOperation(LanExchange &exchange, TransactionGuard &tx, const Announcement &announcement, bool ok,
    const QString &message, const QJsonObject &extra = QJsonObject())
{
    QJsonObject answer = extra;
    answer.insert(QStringLiteral("ok"), ok);
    answer.insert(QStringLiteral("message"), message);
    const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    // A failed operation's answer is not kept: a retry tries it again.
    if (!lan::commitPosting(exchange, tx, ok ? body : QByteArray()))
        return;
    // A success is always told (the desktop refreshes on it); a failure
    // only in words of its own.
    if (ok)
        emit exchange.server().lanActionExecuted(announcement.done);
    else if (!announcement.failed.isEmpty())
        emit exchange.server().lanActionExecuted(announcement.failed);
    exchange.reply(200, "OK", body);
}

QSqlDatabase operationConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

void sendDigestEndpoint(LanExchange &exchange)
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const QString user = exchange.identity().user;
    const QString digest = gateways.dailyDigestText();
    if (gateways.adminMessagesPost()) {
        // The answer is kept and given first; the digest goes after, off the
        // window's thread, and its outcome is told on the desktop when it
        // comes: a silent gateway holds neither the phone nor the window,
        // and nothing it leads to is written into a school opened meanwhile.
        TransactionGuard tx(operationConnection());
        finishOperation(exchange, tx,
            {QStringLiteral("Executive Operations Digest being sent (requested by %1)").arg(user), QString()},
            true, QStringLiteral("Daily Executive Operations Digest is being sent to the Admin phone."),
            {{QStringLiteral("summary"), digest}});
        auto sent = std::make_shared<SendOutcome>();
        const QPointer<SchoolLanServer> server(&exchange.server());
        GatewaySend::start(
            server.data(),
            [sent, digest](CommunicationGatewayManager &copy) { sent->sendDigest(copy, digest); },
            [sent, server, user](bool) {
                if (!server)
                    return;
                emit server->lanActionExecuted(sent->accepted
                        ? QStringLiteral("Executive Operations Digest sent by %1").arg(user)
                        : QStringLiteral("Executive Operations Digest (requested by %1): %2")
                              .arg(user, sent->words()));
            });
        return;
    }
    // No provider to wait for: the send only records that it could not go.
    const bool sent = gateways.sendDailyDigestText(digest);
    TransactionGuard tx(operationConnection());
    // A digest that did not go out is not announced on the desktop as sent.
    const Announcement announcement{QStringLiteral("Executive Operations Digest sent by %1").arg(user),
        QStringLiteral("Executive Operations Digest dispatch failed (requested by %1)").arg(user)};
    finishOperation(exchange, tx, announcement, sent,
        sent ? QStringLiteral("Daily Executive Operations Digest sent to Admin phone.")
             : QStringLiteral("Digest dispatch failed or gateway credentials needed."),
        {{QStringLiteral("summary"), digest}});
}

void markGateReturnEndpoint(LanExchange &exchange)
{
    bool isNumber = false;
    int passId = operationQueryItem(exchange, "pass_id").toInt(&isNumber, 10);
    if (!isNumber)
        passId = 0;
    QString error;
    TransactionGuard tx(operationConnection());
    bool returnedMeanwhile = false;
    const bool returned
        = DatabaseManager::instance().markGatePassReturned(passId, QString(), &error, &returnedMeanwhile);
    // The phone read the pass out; the desk or another phone checked the
    // learner in since: the return that stands (its time) is named, never
    // written over, and the phone is told it is not its own.
    if (returnedMeanwhile) {
        tx.rollback();
        exchange.replyError(409, "Conflict", error);
        return;
    }
    // Only a return the store took is announced; the phone hears why one
    // was refused.
    finishOperation(exchange, tx,
        {QStringLiteral("Gate Exeat #%1 marked returned via LAN by %2")
                .arg(passId)
                .arg(exchange.identity().user),
            QString()},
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

// What a replacement would replace, as it stands: a digest of every row
// of the set (`sql`, its one bound value `week` when not empty). The
// refusal hands it to the caller ("confirm_token"); a confirmation that
// carries it back replaces only the set the caller was told of.
QString replacedSetToken(const QString &sql, const QString &week = QString())
{
    QSqlQuery q(operationConnection());
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!week.isEmpty())
        q.addBindValue(week);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(week.toUtf8());
    if (!q.exec())
        return QString();
    while (q.next()) {
        const QSqlRecord row = q.record();
        for (int column = 0; column < row.count(); ++column) {
            hash.addData(QByteArrayView("\x1f", 1));
            hash.addData(q.value(column).toString().toUtf8());
        }
        hash.addData(QByteArrayView("\x1e", 1));
    }
    return QString::fromLatin1(hash.result().toHex().left(32));
}

void refuseUnconfirmed(LanExchange &exchange, const QString &message, const QString &token)
{
    exchange.replyJson(400, "Bad Request",
        {{QStringLiteral("ok"), false}, {QStringLiteral("message"), message},
            {QStringLiteral("confirm_token"), token}});
}

// A confirmation given for a set that has changed since the caller was
// told of it (another desk filed lessons, the week turned): nothing is
// replaced, and the caller is told to look again. A confirmation without
// a token stands as given.
bool refusedAsStale(LanExchange &exchange, const QString &token, const QString &what)
{
    const QJsonValue given = exchange.bodyObject().value(QStringLiteral("confirm_token"));
    if (given.isUndefined() || given.isNull())
        return false;
    if (given.isString() && given.toString().trimmed() == token)
        return false;
    exchange.replyJson(409, "Conflict",
        {{QStringLiteral("ok"), false},
            {QStringLiteral("message"),
                QStringLiteral("Nothing was replaced: %1 changed since you were asked. Look at it again and "
                               "confirm anew.")
                    .arg(what)},
            {QStringLiteral("confirm_token"), token}});
    return true;
}

const QString kTimetableSet = QStringLiteral("SELECT * FROM timetable_entries ORDER BY id");
const QString kDutySet = QStringLiteral("SELECT * FROM teacher_duties WHERE week_label = ? ORDER BY id");

void generateTimetableEndpoint(LanExchange &exchange)
{
    if (!confirmedByCaller(exchange)) {
        const int lessons = int(DatabaseManager::instance().allTimetableEntries().size());
        refuseUnconfirmed(exchange,
            QStringLiteral("Not generated: a new master timetable replaces all %1 lessons of the current "
                           "timetable. Confirm the replacement to go ahead.")
                .arg(lessons),
            replacedSetToken(kTimetableSet));
        return;
    }
    QStringList grades = DatabaseManager::instance().gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();
    QString summary;
    QString error;
    TransactionGuard tx(operationConnection());
    // Read again under the write lock the replacement holds.
    if (refusedAsStale(exchange, replacedSetToken(kTimetableSet), QStringLiteral("the timetable"))) {
        tx.rollback();
        return;
    }
    SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary, &error);
    // A refused or failed rebuild keeps the old timetable: not a success.
    // The summary says what happened, a refusal in its own words.
    finishOperation(exchange, tx, {summary, summary}, error.isEmpty(), summary);
}

void generateDutiesEndpoint(LanExchange &exchange)
{
    const QString term
        = DatabaseManager::instance().setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    const QString week = QStringLiteral("Week %1 (%2)").arg(Clock::today().weekNumber()).arg(term);
    if (!confirmedByCaller(exchange)) {
        // The question names the entries a rotation keeps, as the desk's
        // summary does after it.
        const QString kept
            = SmartTimetableEngine::filedEntriesKeptText(SmartTimetableEngine::filedDutyEntries(week));
        refuseUnconfirmed(exchange,
            QStringLiteral("Not rotated: a new roster replaces the Teacher-on-Duty roster of '%1'.%2 Confirm "
                           "the replacement to go ahead.")
                .arg(week, kept.isEmpty() ? QString() : QLatin1Char(' ') + kept),
            replacedSetToken(kDutySet, week));
        return;
    }
    QString summary;
    QString error;
    TransactionGuard tx(operationConnection());
    if (refusedAsStale(
            exchange, replacedSetToken(kDutySet, week), QStringLiteral("the roster of '%1'").arg(week))) {
        tx.rollback();
        return;
    }
    SmartTimetableEngine::instance().rotateDutyRoster(week, &summary, &error);
    // The summary says what happened, a refusal in its own words.
    finishOperation(exchange, tx, {summary, summary}, error.isEmpty(), summary);
}

void syncTerminalEndpoint(LanExchange &exchange)
{
    // The log comes off the window's thread: the window and the other
    // clients go on while this one waits for its answer, and no
    // transaction is held open over the wait.
    TerminalSyncJob *job = BiometricDeviceManager::instance()->startConfiguredTerminalSync();
    QObject::connect(job, &TerminalSyncJob::finished, job,
        [later = exchange.answerLater()](const TerminalSyncResult &result, const QString &summary) {
            later([&](LanExchange &answer) {
                TransactionGuard tx(operationConnection());
                // A sync that read the terminal's whole log did its work,
                // whether it found new punches or not and whoever they
                // named; one that failed or stopped early is tried again on
                // a retry.
                finishOperation(answer, tx, {summary, summary}, result.complete, summary);
            });
        });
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
        && !lan::learnerScopeOf(exchange).allows(who.mappedPersonId))
        return lan::learnerOutsideScopeText();
    return QString();
}

// Who marked by hand, by name only: the sign-in name of a login the staff
// registry made carries the class in brackets ("Mary Otieno (Grade 4 East)"),
// which read as part of the teacher's name inside the toast's own brackets.
QString markerName(const LanExchange &exchange)
{
    const QString user = exchange.identity().user;
    for (const StaffRecord &member : DatabaseManager::instance().staffMembers()) {
        if (!member.networkUsername.trimmed().isEmpty() && member.networkUsername == user
            && !member.fullName.trimmed().isEmpty())
            return member.fullName.trimmed();
    }
    const QString fullName = DatabaseManager::instance().actingUser().fullName.trimmed();
    return fullName.isEmpty() ? user : fullName;
}

// What a punch did, in words for the phone's toast, said once: "Amani Otieno
// (ADM-1): Corrected: absent to present at 07:42 by Mary Otieno." The
// register's remark, which says it in its own words for the record, is not
// repeated after it; a punch that changed no mark keeps its note, the reason,
// and a repeat says only that note ("Already marked Late at 07:42.").
QString punchAnswerText(const BiometricPunchLogRecord &punch, const QString &marker)
{
    const QString who = punch.mappedPersonId > 0
        ? QStringLiteral("%1 (%2)").arg(punch.mappedName, punch.mappedCode)
        : QStringLiteral("Nobody matches \u201c%1\u201d").arg(punch.deviceUserId);
    const QString done = CodeLabels::label(punch.attendanceAction);
    static const QStringList marks{QStringLiteral("MARKED_PRESENT"), QStringLiteral("MARKED_LATE"),
        QStringLiteral("CORRECTED_ABSENT_TO_PRESENT"), QStringLiteral("CORRECTED_ABSENT_TO_LATE"),
        QStringLiteral("CHECKOUT_UPDATED")};
    if (punch.mappedPersonId > 0 && marks.contains(punch.attendanceAction)) {
        const QString at = punch.punchTimestamp.mid(11, 5);
        if (punch.verifyMode == QLatin1String("MANUAL"))
            return QStringLiteral("%1: %2 at %3 by %4.").arg(who, done, at, marker);
        return QStringLiteral("%1: %2 at %3.").arg(who, done, at);
    }
    if (punch.attendanceAction == QLatin1String("DUPLICATE_IGNORED") && !punch.notes.isEmpty())
        return QStringLiteral("%1: %2").arg(who, punch.notes);
    QString text = QStringLiteral("%1: %2.").arg(who, done);
    if (!punch.notes.isEmpty())
        text += QLatin1Char(' ') + punch.notes;
    return text;
}

void attendancePunchEndpoint(LanExchange &exchange)
{
    const QString code = operationQueryItem(exchange, "code");
    QString mode = operationQueryItem(exchange, "mode");
    if (mode.isEmpty())
        mode = QStringLiteral("QR_BARCODE");
    if (const QString refusal = punchRefusal(exchange, code); !refusal.isEmpty()) {
        exchange.replyError(403, "Forbidden", refusal);
        return;
    }
    // The punch and the answer kept for its request id are stored together.
    TransactionGuard tx(operationConnection());
    bool recorded = true;
    const BiometricPunchLogRecord punch = BiometricDeviceManager::instance()->processPunch(
        QStringLiteral("Mobile LAN Staff App (%1)").arg(exchange.identity().user),
        exchange.server().portalUrl(), code, mode, Clock::now(), &recorded);
    const QString text = punchAnswerText(punch, markerName(exchange));
    // An unmatched punch is an answer; a punch the store could not write is
    // a failure.
    finishOperation(exchange, tx, {text, text}, recorded, text);
}

} // namespace

QList<LanRoute> operationLanRoutes()
{
    const QString post = QStringLiteral("POST");
    return {
        {QStringLiteral("/api/send-digest"), post, true, sendDigestEndpoint, RoleAccess::canSendDailyDigest,
            kLeadershipRefusal},
        // A return is the one edit of a pass, from "out" only: the pass as
        // served is one still out.
        LanRoute{QStringLiteral("/api/mark-gate-return"), post, true, markGateReturnEndpoint,
            RoleAccess::canMarkAttendance, kAcademicRefusal}
            .writing(LanWriteForm::EditsAsServed),
        LanRoute{QStringLiteral("/api/generate-timetable"), post, true, generateTimetableEndpoint,
            RoleAccess::canManageTimetable, kLeadershipRefusal}
            .writing(LanWriteForm::ReplacesOnConfirm),
        LanRoute{QStringLiteral("/api/generate-duties"), post, true, generateDutiesEndpoint,
            RoleAccess::canManageTimetable, kLeadershipRefusal}
            .writing(LanWriteForm::ReplacesOnConfirm),
        {QStringLiteral("/api/sync-zkteco"), post, true, syncTerminalEndpoint, RoleAccess::canMarkAttendance,
            kAcademicRefusal},
        {QStringLiteral("/api/attendance-punch"), post, true, attendancePunchEndpoint,
            RoleAccess::canMarkAttendance, kAcademicRefusal},
    };
}

} // namespace orvanta
