// Gate passes and the log of notices sent to parents.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"

#include "core/database/BatchClaimMoment.h"
#include "core/database/DataModelReferences.h"
#include "core/database/PersonPresence.h"
#include "core/database/RecordsStoredAt.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orvanta {

namespace {

GatePassRecord gatePassFromRow(const QSqlQuery &q)
{
    GatePassRecord pass;
    pass.id = q.value(0).toInt();
    pass.studentId = q.value(1).toInt();
    pass.admissionNo = q.value(2).toString();
    pass.studentName = q.value(3).toString();
    pass.gradeLevel = q.value(4).toString();
    pass.stream = q.value(5).toString();
    pass.passType = q.value(6).toString();
    pass.reason = q.value(7).toString();
    pass.authorizedBy = q.value(8).toString();
    pass.accompaniedBy = q.value(9).toString();
    pass.departureTime = q.value(10).toString();
    pass.expectedReturnTime = q.value(11).toString();
    pass.actualReturnTime = q.value(12).toString();
    pass.status = q.value(13).toString();
    pass.guardianPhone = q.value(14).toString();
    pass.smsSent = q.value(15).toInt();
    pass.createdAt = q.value(16).toString();
    return pass;
}

ParentNoticeRecord parentNoticeFromRow(const QSqlQuery &q)
{
    ParentNoticeRecord notice;
    notice.id = q.value(0).toInt();
    notice.noticeType = q.value(1).toString();
    notice.channel = q.value(2).toString();
    notice.recipientName = q.value(3).toString();
    notice.recipientContact = q.value(4).toString();
    notice.studentAdmission = q.value(5).toString();
    notice.title = q.value(6).toString();
    notice.messageText = q.value(7).toString();
    notice.status = q.value(8).toString();
    notice.sentAt = q.value(9).toString();
    return notice;
}

const char kInsertParentNotice[]
    = "INSERT INTO parent_notices (notice_type, channel, recipient_name, recipient_contact, "
      "student_admission, title, message_text, status, sent_at, batch_road, batch_period, batch_open) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The texts that say who and how are bound as the record holds them, so a
// record never filled in is refused by its NOT NULL columns. The message
// text is bound as an empty text when there is none: a null there lost the
// row of a message that had gone out.
void bindParentNotice(QSqlQuery &q, const ParentNoticeRecord &notice)
{
    q.addBindValue(notice.noticeType);
    q.addBindValue(notice.channel);
    q.addBindValue(notice.recipientName);
    q.addBindValue(notice.recipientContact);
    q.addBindValue(nonNullText(notice.studentAdmission));
    q.addBindValue(notice.title);
    q.addBindValue(nonNullText(notice.messageText));
    q.addBindValue(orDefault(notice.status, QStringLiteral("SENT")));
    q.addBindValue(orDefault(notice.sentAt, Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    q.addBindValue(nonNullText(notice.batchRoad));
    q.addBindValue(nonNullText(notice.batchPeriod));
    q.addBindValue(notice.batchOpen ? 1 : 0);
}

} // namespace

// ---- Gate passes ----------------------------------------------------------

QList<GatePassRecord> DatabaseManager::gatePasses(
    const QString &statusFilter, const QString &search, int limit, int beforeId) const
{
    QList<GatePassRecord> passes;
    if (!isOpen())
        return passes;
    const bool byStatus = !statusFilter.isEmpty() && statusFilter != QLatin1String("All Statuses");
    const TextSearchClause text(search,
        {QStringLiteral("student_name"), QStringLiteral("admission_no"), QStringLiteral("reason"),
            QStringLiteral("pass_type")});
    // Each keystroke and each page runs it again: compiled once for each
    // shape (with and without status, search and an older page's start).
    QSqlQuery *q = reusedQuery(
        QStringLiteral("SELECT id, student_id, admission_no, student_name, grade_level, stream, pass_type, "
                       "reason, authorized_by, accompanied_by, departure_time, expected_return_time, "
                       "actual_return_time, status, guardian_phone, sms_sent, created_at FROM gate_passes "
                       "WHERE 1=1")
        + (byStatus ? QStringLiteral(" AND status = ?") : QString())
        + (beforeId > 0 ? QStringLiteral(" AND id < ?") : QString()) + text.sql()
        + QStringLiteral(" ORDER BY id DESC LIMIT ?"));
    if (!q)
        return passes;
    if (byStatus)
        q->addBindValue(statusFilter);
    if (beforeId > 0)
        q->addBindValue(beforeId);
    text.bind(*q);
    q->addBindValue(limit < 0 ? -1 : limit);
    if (!readReusedRows(*q, [&] { passes.append(gatePassFromRow(*q)); }))
        return {};
    return passes;
}

bool DatabaseManager::saveGatePass(GatePassRecord &pass, QString *error)
{
    if (!actingUserMay(RoleAccess::canMarkAttendance, error))
        return false;
    if (!ensureOpen(db(), error))
        return false;
    // The times are stored as they were checked: a blank before the day
    // keeps the pass out of every reading of its moment.
    pass.departureTime = pass.departureTime.trimmed();
    pass.expectedReturnTime = pass.expectedReturnTime.trimmed();
    pass.actualReturnTime = pass.actualReturnTime.trimmed();
    QSqlQuery q(db());
    if (pass.id == 0) {
        // A pass's times are days of the school's years, as every dated
        // record's: a departure of 2099, or one another program wrote
        // "14/03/2026", keeps a pass out that no day's list ever shows.
        if (!acceptSchoolDate(
                db(), pass.departureTime, DateForm::DayOrTime, QStringLiteral("The departure time"), error)
            || (!pass.expectedReturnTime.trimmed().isEmpty()
                && !acceptSchoolDate(db(), pass.expectedReturnTime, DateForm::DayOrTime,
                    QStringLiteral("The expected return time"), error)))
            return false;
        // A learner who left is not let out (or in) on a pass as if present.
        const QString absent
            = absenceRefusal(db(), PersonKind::Learner, pass.studentId, QStringLiteral("no pass issued"));
        if (!absent.isEmpty()) {
            setError(error, absent);
            return false;
        }
        // The learner's presence is part of the statement as well: another
        // desk may set her Transferred between the reading above and this.
        static const QString insertPass
            = QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, "
                             "grade_level, stream, pass_type, "
                             "reason, authorized_by, accompanied_by, departure_time, "
                             "expected_return_time, actual_return_time, "
                             "status, guardian_phone, sms_sent, created_at) SELECT ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ? WHERE %1")
                  .arg(presentPersonSql(PersonKind::Learner, QStringLiteral("?")));
        q.prepare(insertPass);
        // Required texts are bound as the record holds them, so a member that
        // was never filled in is refused by its NOT NULL column.
        q.addBindValue(pass.studentId);
        q.addBindValue(pass.admissionNo);
        q.addBindValue(pass.studentName);
        q.addBindValue(pass.gradeLevel);
        q.addBindValue(pass.stream);
        q.addBindValue(pass.passType);
        q.addBindValue(pass.reason);
        q.addBindValue(pass.authorizedBy);
        q.addBindValue(nonNullText(pass.accompaniedBy));
        q.addBindValue(pass.departureTime);
        q.addBindValue(pass.expectedReturnTime);
        q.addBindValue(nonNullText(pass.actualReturnTime));
        q.addBindValue(orDefault(pass.status, QStringLiteral("ACTIVE")));
        q.addBindValue(nonNullText(pass.guardianPhone));
        q.addBindValue(pass.smsSent);
        q.addBindValue(Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        q.addBindValue(pass.studentId);
        if (!execPrepared(q, error))
            return false;
        if (q.numRowsAffected() != 1) {
            setError(error,
                orDefault(absenceRefusal(
                              db(), PersonKind::Learner, pass.studentId, QStringLiteral("no pass issued")),
                    QStringLiteral("The learner is no longer at the school \u2014 no pass issued.")));
            return false;
        }
        pass.id = q.lastInsertId().toInt();
        return true;
    }

    // An edit is held to the same days where it moves a time.
    if (!acceptMovedSchoolDate(db(), "gate_passes", "departure_time", pass.id, pass.departureTime,
            DateForm::DayOrTime, QStringLiteral("The departure time"), error)
        || !acceptMovedSchoolDate(db(), "gate_passes", "expected_return_time", pass.id,
            pass.expectedReturnTime, DateForm::DayOrTime, QStringLiteral("The expected return time"), error)
        || !acceptMovedSchoolDate(db(), "gate_passes", "actual_return_time", pass.id, pass.actualReturnTime,
            DateForm::DayOrTime, QStringLiteral("The return time"), error))
        return false;
    // An edit that leaves the status empty keeps the stored one: clearing it
    // would take an open pass out of every "ACTIVE" count and list.
    q.prepare(QStringLiteral(
        "UPDATE gate_passes SET pass_type = ?, reason = ?, authorized_by = ?, accompanied_by = ?, "
        "departure_time = ?, expected_return_time = ?, actual_return_time = ?, "
        "status = COALESCE(NULLIF(?, ''), status), guardian_phone = ?, sms_sent = ? WHERE id = ?"));
    q.addBindValue(pass.passType);
    q.addBindValue(pass.reason);
    q.addBindValue(pass.authorizedBy);
    q.addBindValue(nonNullText(pass.accompaniedBy));
    q.addBindValue(pass.departureTime);
    q.addBindValue(pass.expectedReturnTime);
    q.addBindValue(nonNullText(pass.actualReturnTime));
    q.addBindValue(nonNullText(pass.status));
    q.addBindValue(nonNullText(pass.guardianPhone));
    q.addBindValue(pass.smsSent);
    q.addBindValue(pass.id);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Gate pass not found."));
        return false;
    }
    return true;
}

bool DatabaseManager::markGatePassSms(int passId, bool accepted, QString *error)
{
    if (!actingUserMay(RoleAccess::canMarkAttendance, error) || !RecordsStoredAt::markMayBeWritten(error))
        return false;
    // Only the flag: the rest of the pass may have changed since it was
    // issued (a return marked meanwhile), and an accepted SMS stays told.
    // The send's acceptance settles only a pass marked "may have been
    // delivered" before it: the same school opened again from an older
    // backup may hold another pass at this id.
    QSqlQuery q(db());
    q.prepare(accepted
            ? QStringLiteral("UPDATE gate_passes SET sms_sent = 1 WHERE id = ? AND sms_sent = 2")
            : QStringLiteral(
                "UPDATE gate_passes SET sms_sent = CASE WHEN sms_sent = 1 THEN 1 ELSE 2 END WHERE id = ?"));
    q.addBindValue(passId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Gate pass not found."));
        return false;
    }
    return true;
}

bool DatabaseManager::markGatePassSmsNotSent(int passId, QString *error)
{
    if (!actingUserMay(RoleAccess::canMarkAttendance, error) || !RecordsStoredAt::markMayBeWritten(error))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE gate_passes SET sms_sent = 0 WHERE id = ? AND sms_sent = 2"));
    q.addBindValue(passId);
    return execPrepared(q, error);
}

bool DatabaseManager::markGatePassReturned(
    int passId, const QString &returnTime, QString *error, bool *alreadyReturned)
{
    if (alreadyReturned)
        *alreadyReturned = false;
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canMarkAttendance, error))
        return false;
    if (!isOpen())
        return false;
    const QString when = orDefault(returnTime, Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // A pass returned once keeps the time it was returned at: the gate's
    // phone and the desk both check a learner in, and the later of the two
    // must not write its own time over the learner's real return.
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE gate_passes SET status = 'RETURNED', actual_return_time = ? "
                             "WHERE id = ? AND status <> 'RETURNED'"));
    q.addBindValue(when);
    q.addBindValue(passId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() >= 1)
        return true;
    QSqlQuery stored(db());
    stored.prepare(
        QStringLiteral("SELECT actual_return_time FROM gate_passes WHERE id = ? AND status = 'RETURNED'"));
    stored.addBindValue(passId);
    if (execPrepared(stored, error) && stored.next()) {
        const QString at = stored.value(0).toString();
        if (alreadyReturned)
            *alreadyReturned = true;
        setError(error,
            at.isEmpty() ? QStringLiteral("Gate pass %1 was already checked in.").arg(gatePassSerial(passId))
                         : QStringLiteral("Gate pass %1 was already checked in at %2.")
                               .arg(gatePassSerial(passId), at));
        return false;
    }
    setError(error, QStringLiteral("Gate pass not found."));
    return false;
}

QString DatabaseManager::gatePassSerial(int passId)
{
    return QStringLiteral("EXEAT-%1").arg(passId, 4, 10, QLatin1Char('0'));
}

bool DatabaseManager::deleteGatePass(int passId, QString *error)
{
    // Any pass is the register's to remove, a returned one too; an active
    // one asks more below.
    if (!actingUserMay(RoleAccess::canMarkAttendance, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    QSqlQuery stored(database);
    stored.prepare(QStringLiteral("SELECT admission_no, student_name, status FROM gate_passes WHERE id = ?"));
    stored.addBindValue(passId);
    if (!execPrepared(stored, error))
        return false;
    if (!stored.next()) {
        setError(error,
            QStringLiteral("This gate pass was already removed (by another desk); nothing was deleted."));
        return false;
    }
    const QString admissionNo = stored.value(0).toString();
    const QString learner = stored.value(1).toString();
    const QString status = stored.value(2).toString();
    stored.finish();
    // An active pass is the school's record that the learner is out.
    if (status == QLatin1String("ACTIVE") && !actingUserMay(RoleAccess::canDeleteActiveGatePass, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("gate_passes");
    request.id = passId;
    request.auditAction = QStringLiteral("GATE_PASS_DELETED");
    request.auditDetails = [=](const QSqlDatabase &) {
        return QStringLiteral("Deleted gate pass %1 of %2 (%3), status %4")
            .arg(gatePassSerial(passId), learner, admissionNo, status);
    };
    return deleteRecord(request, error);
}

// ---- Parent notices -------------------------------------------------------

bool DatabaseManager::logParentNotice(const ParentNoticeRecord &notice, QString *error)
{
    QSqlQuery q(db());
    q.prepare(QLatin1String(kInsertParentNotice));
    bindParentNotice(q, notice);
    return execPrepared(q, error);
}

bool DatabaseManager::logParentNotices(
    const QList<ParentNoticeRecord> &notices, QString *error, QList<qint64> *ids)
{
    if (ids)
        ids->clear();
    if (notices.isEmpty())
        return true;
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QLatin1String(kInsertParentNotice));
    QList<qint64> stored;
    for (const ParentNoticeRecord &notice : notices) {
        bindParentNotice(q, notice);
        if (!execPrepared(q, error))
            return false;
        stored << q.lastInsertId().toLongLong();
    }
    if (!tx.commit(error))
        return false;
    if (ids)
        *ids = stored;
    return true;
}

bool DatabaseManager::settleParentNotices(
    const QList<qint64> &marked, const QList<ParentNoticeRecord> &notices, QString *error)
{
    if (notices.isEmpty())
        return true;
    const bool known = marked.size() == notices.size();
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    QSqlQuery settle(database);
    settle.prepare(QStringLiteral(
        "UPDATE parent_notices SET status = ? WHERE id = ? AND status = 'UNCONFIRMED' AND notice_type = ? "
        "AND channel = ? AND recipient_contact = ? AND title = ? AND message_text = ? AND sent_at = ?"));
    QSqlQuery insert(database);
    insert.prepare(QLatin1String(kInsertParentNotice));
    for (qsizetype i = 0; i < notices.size(); ++i) {
        const ParentNoticeRecord &notice = notices.at(i);
        if (known) {
            settle.addBindValue(orDefault(notice.status, QStringLiteral("SENT")));
            settle.addBindValue(marked.at(i));
            settle.addBindValue(notice.noticeType);
            settle.addBindValue(notice.channel);
            settle.addBindValue(notice.recipientContact);
            settle.addBindValue(notice.title);
            settle.addBindValue(nonNullText(notice.messageText));
            settle.addBindValue(notice.sentAt);
            if (!execPrepared(settle, error))
                return false;
            if (settle.numRowsAffected() == 1)
                continue;
        }
        bindParentNotice(insert, notice);
        if (!execPrepared(insert, error))
            return false;
    }
    return tx.commit(error);
}

QList<ParentNoticeRecord> DatabaseManager::parentNotices() const
{
    QList<ParentNoticeRecord> notices;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT id, notice_type, channel, recipient_name, recipient_contact, "
                               "student_admission, title, message_text, status, sent_at FROM parent_notices "
                               "ORDER BY id DESC LIMIT 100"))) {
        return notices;
    }
    if (!forEachRow(q, [&] { notices.append(parentNoticeFromRow(q)); }))
        return {};
    return notices;
}

QSet<QPair<QString, QString>> DatabaseManager::noticesLastIn(
    const QString &channel, const QString &title, const QStringList &statuses) const
{
    QSet<QPair<QString, QString>> found;
    if (!isOpen() || statuses.isEmpty())
        return found;
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < statuses.size(); ++i)
        marks += QStringLiteral(", ?");
    QSqlQuery first(db());
    first.prepare(QStringLiteral("SELECT MIN(id) FROM parent_notices WHERE channel = ? AND title = ? AND "
                                 "status IN (%1)")
                      .arg(marks));
    first.addBindValue(channel);
    first.addBindValue(title);
    for (const QString &status : statuses)
        first.addBindValue(status);
    if (!first.exec() || !first.next() || first.value(0).isNull())
        return found;
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("SELECT recipient_contact, message_text, status FROM parent_notices WHERE id >= ? "
                       "AND channel = ? AND title = ? ORDER BY id"));
    q.addBindValue(first.value(0));
    q.addBindValue(channel);
    q.addBindValue(title);
    readRows(q, [&] {
        const QPair<QString, QString> key{q.value(0).toString(), q.value(1).toString()};
        if (statuses.contains(q.value(2).toString()))
            found.insert(key);
        else
            found.remove(key);
    });
    return found;
}

QList<ParentNoticeRecord> DatabaseManager::openBatchNotices(
    const QString &road, const QString &period, const QString &channel, bool *ok, qint64 afterId) const
{
    QList<ParentNoticeRecord> notices;
    *ok = false;
    if (!isOpen() || road.isEmpty())
        return notices;
    // The first read takes the open rows (the partial index); a later one only the rows written
    // since (a range of the ids, whatever else the log holds), so a send's read costs what was
    // written since, not every row the batch left open. Those are read closed or open: a batch
    // of another desk that ended whole meanwhile closed what it sent while this one was under
    // way, and this batch must still leave those out.
    QSqlQuery *q = reusedQuery(afterId == 0
            ? QStringLiteral(
                "SELECT id, recipient_contact, status, student_admission FROM parent_notices WHERE "
                "batch_open = 1 AND batch_road = ? AND batch_period = ? AND channel = ? AND id > ? "
                "ORDER BY id")
            : QStringLiteral(
                "SELECT id, recipient_contact, status, student_admission FROM parent_notices WHERE "
                "batch_road = ? AND batch_period = ? AND channel = ? AND id > ? ORDER BY id"));
    if (!q)
        return notices;
    q->addBindValue(road);
    q->addBindValue(period);
    q->addBindValue(channel);
    q->addBindValue(afterId);
    *ok = readReusedRows(*q, [&] {
        ParentNoticeRecord notice;
        notice.id = q->value(0).toInt();
        notice.recipientContact = q->value(1).toString();
        notice.status = q->value(2).toString();
        notice.studentAdmission = q->value(3).toString();
        notices.append(notice);
    });
    if (!*ok)
        notices.clear();
    return notices;
}

bool DatabaseManager::batchClaimIsLive(const QString &claimedAt, const QDateTime &now)
{
    const QDateTime at = batchClaimMoment(claimedAt);
    if (!at.isValid())
        return true;
    return at.secsTo(now) < kBatchClaimLifetimeSeconds;
}

bool DatabaseManager::claimBatchMessages(const QString &road, const QString &period, const QString &channel,
    qint64 *afterId, const QString &desk, bool takeOver, const ClaimDecision &decide,
    const ClaimKeyForm &keyForm, QList<BatchClaim> *othersClaims, QString *error, const ClaimWrite *written)
{
    const ClaimWrite how = written ? *written : ClaimWrite();
    if (othersClaims)
        othersClaims->clear();
    if (!ensureOpen(db(), error))
        return false;
    if (road.isEmpty() || desk.isEmpty() || !keyForm) {
        setError(error, QStringLiteral("A batch's claim names no road, no batch or no guardian's key form."));
        return false;
    }
    TransactionGuard tx(db(), TransactionGuard::Immediate{});
    if (!tx.started(error))
        return false;
    bool read = false;
    const QList<ParentNoticeRecord> rows = openBatchNotices(road, period, channel, &read, *afterId);
    if (!read) {
        setError(error, QStringLiteral("The notice log could not be read."));
        return false;
    }
    qint64 newest = *afterId;
    for (const ParentNoticeRecord &row : rows)
        newest = std::max<qint64>(newest, row.id);
    QList<BatchClaim> spent;
    const QList<BatchClaim> wanted = decide(rows, &spent);
    // Every claim of the road, period and channel is read and compared in the guardian's key
    // form: another program (another desk's version, a tool on the file) may have written the
    // number as the school wrote it ("07...", "+254 ...") or the learner with spaces, and that
    // is the same message.
    QSqlQuery *held
        = reusedQuery(QStringLiteral("SELECT recipient_key, about, desk, claimed_at FROM batch_claims "
                                     "WHERE road = ? AND period = ? AND channel = ?"));
    QSqlQuery *write = reusedQuery(QStringLiteral(
        "INSERT INTO batch_claims (road, period, channel, recipient_key, about, desk, claimed_at) VALUES "
        "(?, ?, ?, ?, ?, ?, ?) ON CONFLICT (road, period, channel, recipient_key, about) DO UPDATE SET "
        "desk = excluded.desk, claimed_at = excluded.claimed_at"));
    QSqlQuery *drop = reusedQuery(QStringLiteral("DELETE FROM batch_claims WHERE road = ? AND period = ? AND "
                                                 "channel = ? AND recipient_key = ? AND about = ?"));
    if (!held || !write || !drop) {
        setError(error, QStringLiteral("The claims of the batch could not be prepared."));
        return false;
    }
    struct Standing
    {
        QString writtenKey;
        QString writtenAbout;
        BatchClaim claim;
    };
    QList<Standing> standing;
    held->addBindValue(road);
    held->addBindValue(period);
    held->addBindValue(channel);
    if (!readReusedRows(*held, [&] {
            Standing one;
            one.writtenKey = held->value(0).toString();
            one.writtenAbout = held->value(1).toString();
            one.claim.key = keyForm(one.writtenKey);
            one.claim.about = one.writtenAbout.trimmed();
            one.claim.desk = held->value(2).toString();
            one.claim.claimedAt = held->value(3).toString();
            standing << one;
        })) {
        setError(error, QStringLiteral("The claims of the batch could not be read."));
        return false;
    }
    for (const Standing &one : std::as_const(standing)) {
        const bool went = std::any_of(spent.cbegin(), spent.cend(), [&one](const BatchClaim &claim) {
            return claim.key == one.claim.key && claim.about.trimmed() == one.claim.about;
        });
        if (!went)
            continue;
        drop->addBindValue(road);
        drop->addBindValue(period);
        drop->addBindValue(channel);
        drop->addBindValue(one.writtenKey);
        drop->addBindValue(one.writtenAbout);
        if (!execPrepared(*drop, error))
            return false;
    }
    const QDateTime nowMoment = Clock::now();
    const QString now = batchClaimMomentText(nowMoment);
    QList<BatchClaim> others;
    // Each wanted claim with the claims standing on its message.
    QList<QPair<BatchClaim, QList<const Standing *>>> toWrite;
    for (const BatchClaim &claim : wanted) {
        const Standing *theirs = nullptr;
        QList<const Standing *> sameMessage;
        for (const Standing &one : std::as_const(standing)) {
            if (one.claim.key != claim.key || one.claim.about != claim.about.trimmed())
                continue;
            sameMessage << &one;
            // A look tells every other desk's claim, live or not: the caller names each by its state.
            if (how.lookOnly && one.claim.desk != desk) {
                BatchClaim kept = claim;
                kept.desk = one.claim.desk;
                kept.claimedAt = one.claim.claimedAt;
                others << kept;
            }
            // A claim of a desk that ended long since (older than any request lasts) holds
            // nothing: its row, when it has one, tells what became of the message.
            if (!theirs && one.claim.desk != desk && batchClaimIsLive(one.claim.claimedAt, nowMoment))
                theirs = &one;
        }
        if (how.lookOnly)
            continue;
        // Another desk's live claim stands unless the user chose to send this message again; one
        // of this batch's own is written anew (a request tried again).
        if (theirs && !takeOver) {
            BatchClaim kept = claim;
            kept.desk = theirs->claim.desk;
            kept.claimedAt = theirs->claim.claimedAt;
            others << kept;
            continue;
        }
        toWrite << qMakePair(claim, sameMessage);
    }
    if (how.lookOnly || (how.allOrNothing && !others.isEmpty()))
        toWrite.clear();
    for (const auto &[claim, sameMessage] : std::as_const(toWrite)) {
        // Taken over: the claims of the message in other forms go with it.
        for (const Standing *one : std::as_const(sameMessage)) {
            if (one->writtenKey == claim.key && one->writtenAbout == claim.about)
                continue;
            drop->addBindValue(road);
            drop->addBindValue(period);
            drop->addBindValue(channel);
            drop->addBindValue(one->writtenKey);
            drop->addBindValue(one->writtenAbout);
            if (!execPrepared(*drop, error))
                return false;
        }
        write->addBindValue(road);
        write->addBindValue(period);
        write->addBindValue(channel);
        write->addBindValue(claim.key);
        write->addBindValue(claim.about);
        write->addBindValue(desk);
        write->addBindValue(now);
        if (!execPrepared(*write, error))
            return false;
    }
    if (how.within && !toWrite.isEmpty() && !how.within(error))
        return false;
    if (!tx.commit(error))
        return false;
    *afterId = newest;
    if (othersClaims)
        *othersClaims = others;
    return true;
}

bool DatabaseManager::releaseBatchClaims(const QString &road, const QString &period, const QString &channel,
    const QString &desk, const QList<BatchClaim> &claims, QString *error)
{
    if (claims.isEmpty())
        return true;
    if (!ensureOpen(db(), error))
        return false;
    TransactionGuard tx(db());
    if (!tx.started(error))
        return false;
    QSqlQuery *drop
        = reusedQuery(QStringLiteral("DELETE FROM batch_claims WHERE road = ? AND period = ? AND "
                                     "channel = ? AND recipient_key = ? AND about = ? AND desk = ?"));
    if (!drop) {
        setError(error, QStringLiteral("The claims of the batch could not be prepared."));
        return false;
    }
    for (const BatchClaim &claim : claims) {
        drop->addBindValue(road);
        drop->addBindValue(period);
        drop->addBindValue(channel);
        drop->addBindValue(claim.key);
        drop->addBindValue(claim.about);
        drop->addBindValue(desk);
        if (!execPrepared(*drop, error))
            return false;
    }
    return tx.commit(error);
}

qint64 DatabaseManager::newestNoticeId() const
{
    if (!isOpen())
        return 0;
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT MAX(id) FROM parent_notices")) && q.next() ? q.value(0).toLongLong()
                                                                                    : 0;
}

bool DatabaseManager::hasOpenBatchRows(const QString &road, const QString &period) const
{
    if (!isOpen() || road.isEmpty())
        return false;
    QSqlQuery q(db());
    // A claim no row followed (a desk ended before its request) keeps the batch unfinished too.
    q.prepare(QStringLiteral(
        "SELECT 1 FROM parent_notices WHERE batch_open = 1 AND batch_road = ? AND batch_period = ? "
        "UNION ALL SELECT 1 FROM batch_claims WHERE road = ? AND period = ? LIMIT 1"));
    q.addBindValue(road);
    q.addBindValue(period);
    q.addBindValue(road);
    q.addBindValue(period);
    return q.exec() && q.next();
}

bool DatabaseManager::closeBatchRows(const QString &road, const QString &period,
    const std::function<bool(const QString &channel, const QString &contact, const QString &about)> &covered,
    QString *error)
{
    if (!ensureOpen(db(), error))
        return false;
    QList<qint64> ids;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT id, channel, recipient_contact, student_admission FROM parent_notices "
                             "WHERE batch_open = 1 AND batch_road = ? AND batch_period = ?"));
    q.addBindValue(road);
    q.addBindValue(period);
    if (!readRows(q, [&] {
            if (covered(q.value(1).toString(), q.value(2).toString(), q.value(3).toString()))
                ids << q.value(0).toLongLong();
        })) {
        setError(error, QStringLiteral("The notice log could not be read."));
        return false;
    }
    if (ids.isEmpty())
        return true;
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    QSqlQuery close(database);
    close.prepare(QStringLiteral("UPDATE parent_notices SET batch_open = 0 WHERE id = ?"));
    for (const qint64 id : std::as_const(ids)) {
        close.addBindValue(id);
        if (!execPrepared(close, error))
            return false;
    }
    return tx.commit(error);
}

} // namespace orvanta
