// The attendance register: one mark per learner and day, written by the
// daily register, by terminal punches and by the LAN server alike.
#include "core/database/DatabaseManager.h"

#include "core/database/PersonPresence.h"
#include "core/records/RoleAccess.h"

#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace orvanta {

namespace {

// A full disk or a failing write undoes the caller's whole transaction, not
// one statement: marks written one by one after it would stand outside it,
// stored while the posting is told it failed. True (with `failure` in
// `lastError`) when that happened.
bool transactionUndone(const QSqlDatabase &database, const QString &failure, QString *lastError)
{
    if (!TransactionGuard::undoneByDatabase(database))
        return false;
    if (lastError)
        *lastError = failure;
    return true;
}

// How a refusal of a register's day names it.
const QString kRegisterDate = QStringLiteral("The register date");

// Every write of a mark is this upsert, so a second mark of a learner on one
// day replaces the first and keeps its row.
const char kUpsertMark[]
    = "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(student_id, att_date) DO UPDATE SET "
      "status = excluded.status, remarks = excluded.remarks";

// A register of marks on one date in one statement: the learners' ids,
// statuses and remarks bound together as a JSON array of [id, status,
// remarks], each row the upsert above.
const char kUpsertRegister[]
    = "INSERT INTO attendance (student_id, att_date, status, remarks) "
      "SELECT json_extract(value, '$[0]'), ?, json_extract(value, '$[1]'), json_extract(value, '$[2]') "
      "FROM json_each(?) WHERE 1 "
      "ON CONFLICT(student_id, att_date) DO UPDATE SET "
      "status = excluded.status, remarks = excluded.remarks";

const char kAttendanceSelect[]
    = "SELECT s.id, s.admission_no, s.full_name, s.grade_level, a.att_date, a.status, "
      "a.remarks FROM attendance a JOIN students s ON s.id = a.student_id";

AttendanceRecord attendanceFromRow(const QSqlQuery &q)
{
    AttendanceRecord r;
    r.studentId = q.value(0).toInt();
    r.admissionNo = q.value(1).toString();
    r.fullName = q.value(2).toString();
    r.gradeLevel = q.value(3).toString();
    r.attDate = q.value(4).toString();
    r.status = q.value(5).toString();
    r.remarks = q.value(6).toString();
    return r;
}

// What a saved register's entry in the activity log names: how many
// learners, of which class and on which day, so that an entry can be told
// from the register of another class or day.
QString registerEntryDetails(const QList<AttendanceRecord> &records)
{
    QStringList classes;
    QStringList days;
    for (const AttendanceRecord &record : records) {
        const QString className = QStringList{record.gradeLevel.trimmed(), record.stream.trimmed()}
                                      .join(QLatin1Char(' '))
                                      .trimmed();
        if (!className.isEmpty() && !classes.contains(className))
            classes.append(className);
        const QDate date = QDate::fromString(record.attDate, Qt::ISODate);
        const QString day
            = date.isValid() ? date.toString(QStringLiteral("dddd dd MMM yyyy")) : record.attDate;
        if (!day.isEmpty() && !days.contains(day))
            days.append(day);
    }
    QString details = QStringLiteral("Saved attendance for %1 learners").arg(records.size());
    if (!classes.isEmpty())
        details += QStringLiteral(" of ") + classes.join(QStringLiteral(", "));
    if (!days.isEmpty())
        details += QStringLiteral(" on ") + days.join(QStringLiteral(", "));
    return details;
}

bool countsAsPresent(const QString &status)
{
    return status == QLatin1String("Present") || status == QLatin1String("Late");
}

// A learner's mark of a day as it stands in the file.
struct StoredMark
{
    QString status;
    QString remarks;
};

bool sameMarkText(const QString &a, const QString &b)
{
    return a.trimmed() == b.trimmed();
}

// A status is the same status in any case and blanks: a phone or another
// program that spelt the mark it read its own way ("excused") read the mark
// that stands, and is not told it changed.
bool sameStatus(const QString &a, const QString &b)
{
    return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

enum class RowAgainstStanding { Write, AlreadyStood, KeptFromElsewhere, Conflict };

// One register row held against the mark that stands now (null: none), as
// every register compares it, the desk's and a phone's alike: what the row
// changed from what it read must not undo a change made meanwhile, and what
// it left alone takes what stands. `mark` is what to write; `conflict`
// names the change the row would undo.
RowAgainstStanding compareWithStanding(
    const RegisterRowEdit &row, const StoredMark *now, AttendanceRecord *mark, RegisterConflict *conflict)
{
    const auto same = sameMarkText;
    const bool standsNow = now != nullptr;
    // A row without a stored mark read as no status and no remarks.
    const QString readStatus = row.read.recorded ? row.read.status : QString();
    const QString readRemarks = row.read.recorded ? row.read.remarks : QString();
    const QString nowStatus = standsNow ? now->status : QString();
    const QString nowRemarks = standsNow ? now->remarks : QString();
    const bool unchangedSinceRead = standsNow == row.read.recorded
        && (!standsNow || (sameStatus(nowStatus, readStatus) && same(nowRemarks, readRemarks)));
    const bool statusChanged = !sameStatus(row.entered.status, row.shownStatus);
    const bool remarksChanged = !same(row.entered.remarks, readRemarks);
    *mark = row.entered;
    if (!statusChanged && !remarksChanged) {
        // Marked elsewhere meanwhile, and not by the user here: it stands.
        if (!unchangedSinceRead)
            return RowAgainstStanding::KeptFromElsewhere;
        // An unmarked learner is recorded as shown (taking the register);
        // a stored mark is written only where the page shows it its own
        // way (a status the selector does not know, shown as "Present").
        if (standsNow && sameStatus(nowStatus, mark->status) && same(nowRemarks, mark->remarks))
            return RowAgainstStanding::AlreadyStood;
        return RowAgainstStanding::Write;
    }
    if (unchangedSinceRead)
        return RowAgainstStanding::Write;
    // Field by field. Every conflict is named: the save after the refusal
    // writes the user's changes over what the refusal said.
    QStringList said;
    const auto refuse = [&](const QString &what, const QString &value) {
        said << QStringLiteral("The %1 of %2 changed to %3 while this register was open.")
                    .arg(what, row.read.fullName,
                        value.trimmed().isEmpty() ? QStringLiteral("(none)")
                                                  : QStringLiteral("\u201c%1\u201d").arg(value.trimmed()));
    };
    if (statusChanged) {
        if (!sameStatus(nowStatus, readStatus) && !sameStatus(nowStatus, mark->status))
            refuse(QStringLiteral("attendance status"), nowStatus);
    } else if (standsNow) {
        mark->status = nowStatus;
    }
    if (remarksChanged) {
        if (!same(nowRemarks, readRemarks) && !same(nowRemarks, mark->remarks))
            refuse(QStringLiteral("remarks"), nowRemarks);
    } else {
        mark->remarks = nowRemarks;
    }
    if (said.isEmpty())
        return RowAgainstStanding::Write;
    conflict->studentId = row.read.studentId;
    conflict->fullName = row.read.fullName;
    conflict->recorded = standsNow;
    conflict->status = nowStatus;
    conflict->remarks = nowRemarks;
    conflict->said = said.join(QLatin1Char(' '));
    return RowAgainstStanding::Conflict;
}

// One register row taken into the save, the desk's and a phone's alike: the
// mark to write (on the register's day), one that stood already, one kept
// from elsewhere, or a conflict (returned, and kept in the outcome).
const RegisterConflict *takeAgainstStanding(const RegisterRowEdit &row, const QHash<int, StoredMark> &stored,
    const QString &date, RegisterSaveResult *outcome, QList<AttendanceRecord> *toWrite)
{
    const auto now = stored.constFind(row.read.studentId);
    AttendanceRecord mark;
    RegisterConflict conflict;
    switch (compareWithStanding(row, now == stored.constEnd() ? nullptr : &now.value(), &mark, &conflict)) {
    case RowAgainstStanding::Write:
        mark.attDate = date;
        toWrite->append(mark);
        return nullptr;
    case RowAgainstStanding::AlreadyStood:
        ++outcome->alreadyStood;
        return nullptr;
    case RowAgainstStanding::KeptFromElsewhere:
        outcome->keptFromElsewhere.append(row.read.fullName);
        return nullptr;
    case RowAgainstStanding::Conflict:
        outcome->conflicts.append(conflict);
        return &outcome->conflicts.last();
    }
    return nullptr;
}

} // namespace

QList<AttendanceRecord> DatabaseManager::classRegister(const QString &gradeLevel, const QString &date) const
{
    return classRegister(gradeLevel, QString(), date);
}

QList<AttendanceRecord> DatabaseManager::classRegister(
    const QString &gradeLevel, const QString &stream, const QString &date) const
{
    QList<AttendanceRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const QString streamFilter = stream == QLatin1String("All Streams") ? QString() : stream;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // Whom the register lists is whom its marks are taken for (an Active
    // spelt otherwise included), by the one rule of who is at the school.
    q.prepare(QStringLiteral(
        "SELECT s.id, s.admission_no, s.full_name, s.grade_level, ?, COALESCE(a.status, 'Present'), "
        "COALESCE(a.remarks, ''), COALESCE(s.stream, ''), a.student_id IS NOT NULL FROM students s "
        "LEFT JOIN attendance a ON a.student_id = s.id AND a.att_date = ? "
        "WHERE %1 AND (? = 'All Grades' OR s.grade_level = ?) "
        "AND (? = '' OR identity_key('stream', s.stream) = identity_key('stream', ?)) "
        "ORDER BY s.admission_no ASC")
                  .arg(presentStatusSql(QStringLiteral("s.status"))));
    q.addBindValue(nonNullText(date));
    q.addBindValue(nonNullText(date));
    q.addBindValue(nonNullText(gradeLevel));
    q.addBindValue(nonNullText(gradeLevel));
    q.addBindValue(nonNullText(streamFilter));
    q.addBindValue(nonNullText(streamFilter));
    if (!readRows(q, [&] {
            AttendanceRecord r = attendanceFromRow(q);
            r.attDate = date;
            r.stream = q.value(7).toString();
            r.recorded = q.value(8).toBool();
            result.append(r);
        }))
        return {};
    return result;
}

QStringList DatabaseManager::registerStreams(const QString &gradeLevel) const
{
    QStringList streams;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return streams;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT stream_name FROM classes_and_streams WHERE grade_level = ? AND stream_name <> '' UNION "
        "SELECT stream FROM students WHERE grade_level = ? AND %1 AND stream <> '' "
        "ORDER BY 1")
                  .arg(presentStatusSql(QStringLiteral("status"))));
    q.addBindValue(nonNullText(gradeLevel));
    q.addBindValue(nonNullText(gradeLevel));
    if (!readRows(q, [&] { streams.append(q.value(0).toString()); }))
        return {};
    return streams;
}

bool DatabaseManager::saveClassRegister(const QList<AttendanceRecord> &records, QString *error)
{
    if (!actingUserMay(RoleAccess::canMarkAttendance, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.isActive()) {
        setError(error, QStringLiteral("Could not start a database transaction."));
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QLatin1String(kUpsertMark));
    // Each date is checked once; an empty one too (a register of no date,
    // which no day's register ever shows, was taken unchecked as the same
    // date as the empty one before any was checked).
    std::optional<QString> checkedDate;
    for (const AttendanceRecord &record : records) {
        if (checkedDate != record.attDate) {
            if (!acceptSchoolDate(database, record.attDate, DateForm::Day, kRegisterDate, error))
                return false;
            checkedDate = record.attDate;
        }
        // Bound as the record holds them: a mark without a status is refused
        // by the NOT NULL column and undoes the whole register.
        q.addBindValue(record.studentId);
        q.addBindValue(record.attDate);
        q.addBindValue(record.status);
        q.addBindValue(record.remarks);
        if (!execPrepared(q, error))
            return false;
    }
    if (!logAudit(QStringLiteral("ATTENDANCE_SAVE"), registerEntryDetails(records), error))
        return false;
    // A register whose commit fails is not saved, whatever the statements said.
    return tx.commit(error);
}

bool DatabaseManager::saveClassRegisterEdit(
    const QString &date, const QList<RegisterRowEdit> &rows, RegisterSaveResult *result, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error) || !acceptSchoolDate(database, date, DateForm::Day, kRegisterDate, error))
        return false;
    // The marks as they stand now, read in the save's own transaction so
    // that nothing comes between the comparison and the write.
    QHash<int, StoredMark> stored;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT student_id, status, remarks FROM attendance WHERE att_date = ?"));
    q.addBindValue(nonNullText(date));
    if (!execPrepared(q, error))
        return false;
    while (q.next())
        stored.insert(q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()});
    q.finish();

    const auto same = sameMarkText;
    // A learner deleted while the register was open has no mark to take:
    // written, the row would fail the whole save on the learner's key. One
    // who left the school meanwhile (transferred, withdrawn) is no longer on
    // the register: a row left alone is not recorded for them.
    QSqlQuery learner(database);
    learner.setForwardOnly(true);
    learner.prepare(QStringLiteral("SELECT status FROM students WHERE id = ?"));
    RegisterSaveResult outcome;
    QList<AttendanceRecord> toWrite;
    QStringList conflicts;
    for (const RegisterRowEdit &row : rows) {
        learner.addBindValue(row.read.studentId);
        if (!execPrepared(learner, error))
            return false;
        const bool learnerStands = learner.next();
        const bool onRegister = learnerStands && isPresentStatus(learner.value(0).toString());
        learner.finish();
        const bool leftAlone = sameStatus(row.entered.status, row.shownStatus)
            && same(row.entered.remarks, row.read.recorded ? row.read.remarks : QString());
        if (!onRegister && leftAlone) {
            outcome.leftRegister.append(row.read.fullName);
            continue;
        }
        if (!learnerStands) {
            // Changed: the user is told whose change could not be kept.
            conflicts << QStringLiteral("%1 was removed from the school while this register was open.")
                             .arg(row.read.fullName);
            continue;
        }
        if (!onRegister) {
            // Changed for a learner who left: held and named, never marked.
            conflicts << absenceRefusal(
                database, PersonKind::Learner, row.read.studentId, QStringLiteral("not marked"));
            continue;
        }
        if (const RegisterConflict *conflict = takeAgainstStanding(row, stored, date, &outcome, &toWrite))
            conflicts << conflict->said;
    }
    if (!conflicts.isEmpty()) {
        // Each is a sentence of its own: a learner's standing ("is Transferred — not marked")
        // comes without its full stop.
        for (QString &said : conflicts) {
            if (!said.endsWith(QLatin1Char('.')))
                said += QLatin1Char('.');
        }
        setError(error,
            conflicts.join(QLatin1Char(' '))
                + QStringLiteral(" Nothing was saved; the register was read again with your changes kept, so "
                                 "you can check it and save again."));
        return false;
    }
    if (!saveClassRegister(toWrite, error))
        return false;
    if (!tx.commit(error))
        return false;
    outcome.written = int(toWrite.size());
    if (result)
        *result = outcome;
    return true;
}

bool DatabaseManager::attendanceForDate(int studentId, const QString &date, AttendanceRecord *out) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    q.prepare(
        QLatin1String(kAttendanceSelect) + QStringLiteral(" WHERE a.student_id = ? AND a.att_date = ?"));
    q.addBindValue(studentId);
    q.addBindValue(nonNullText(date));
    if (!execPrepared(q) || !q.next())
        return false;
    if (out)
        *out = attendanceFromRow(q);
    return true;
}

bool DatabaseManager::upsertAttendance(
    int studentId, const QString &date, const QString &status, const QString &remarks, QString *error)
{
    if (!actingUserMay(RoleAccess::canRecordPunches, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error)
        || !acceptSchoolDate(database, date, DateForm::Day, kRegisterDate, error))
        return false;
    // Kept prepared: a phone's register posts one mark after another. The
    // learner's presence is part of the statement: a learner who left is
    // never marked, whatever was read before.
    static const QString sql = QStringLiteral(
        "INSERT INTO attendance (student_id, att_date, status, remarks) "
        "SELECT v.id, v.day, v.status, v.remarks FROM (SELECT ? AS id, ? AS day, ? AS status, "
        "? AS remarks) v WHERE %1 ON CONFLICT(student_id, att_date) DO UPDATE SET "
        "status = excluded.status, remarks = excluded.remarks")
                                   .arg(presentPersonSql(PersonKind::Learner, QStringLiteral("v.id")));
    QSqlQuery *q = reusedQuery(sql);
    if (!q) {
        setError(error, QStringLiteral("The attendance mark could not be prepared."));
        return false;
    }
    q->addBindValue(studentId);
    q->addBindValue(nonNullText(date));
    q->addBindValue(nonNullText(status));
    q->addBindValue(nonNullText(remarks));
    const bool written = execPrepared(*q, error);
    const bool marked = written && q->numRowsAffected() > 0;
    q->finish();
    if (written && !marked)
        setError(error, personAbsence(PersonKind::Learner, studentId, QStringLiteral("not marked")));
    return marked;
}

int DatabaseManager::savePostedRegister(
    const QString &date, const QList<RegisterRowEdit> &rows, RegisterSaveResult *result, QString *lastError)
{
    RegisterSaveResult outcome;
    const auto told = [&](int written) {
        outcome.written = written;
        if (result)
            *result = outcome;
        return written;
    };
    if (!actingUserMay(RoleAccess::canMarkAttendance, lastError))
        return told(0);
    const QSqlDatabase database = db();
    if (rows.isEmpty() || !ensureOpen(database, lastError)
        || !acceptSchoolDate(database, date, DateForm::Day, kRegisterDate, lastError))
        return told(0);
    // The day's marks of the learners posted as they stand, read in the
    // caller's transaction (which holds the file's write lock from its
    // start): nothing comes between the comparison and the write. Only
    // theirs: a class's roll-call from phones is forty posts, and the
    // day's whole register read at each grew with every post.
    QJsonArray posted;
    for (const RegisterRowEdit &row : rows)
        posted.append(row.read.studentId);
    QHash<int, StoredMark> stored;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT student_id, status, remarks FROM attendance WHERE att_date = ? "
                                 "AND student_id IN (SELECT value FROM json_each(?))"));
        q.addBindValue(nonNullText(date));
        q.addBindValue(QString::fromUtf8(QJsonDocument(posted).toJson(QJsonDocument::Compact)));
        if (!readRows(
                q,
                [&] {
                    stored.insert(q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()});
                },
                lastError))
            return told(0);
    }
    // Each learner as the file holds them now (presenceOf's read, with the
    // name the register keeps), by one statement compiled once.
    QSqlQuery learner(database);
    learner.setForwardOnly(true);
    learner.prepare(QStringLiteral("SELECT full_name, admission_no, status FROM students WHERE id = ?"));
    QList<AttendanceRecord> toWrite;
    QStringList held;
    for (RegisterRowEdit row : rows) {
        learner.addBindValue(row.read.studentId);
        if (!execPrepared(learner, lastError))
            return told(0);
        PersonPresence presence;
        if (learner.next()) {
            presence.found = true;
            presence.name = learner.value(0).toString();
            presence.code = learner.value(1).toString();
            presence.status = learner.value(2).toString();
            presence.present = isPresentStatus(presence.status);
        }
        learner.finish();
        // A learner who left is held and named, never marked (the statement
        // that writes keeps to the present ones as well).
        const QString absent
            = absenceText(presence, PersonKind::Learner, row.read.studentId, QStringLiteral("not marked"));
        if (!absent.isEmpty()) {
            held << absent;
            continue;
        }
        row.read.fullName = presence.name;
        (void)takeAgainstStanding(row, stored, date, &outcome, &toWrite);
    }
    if (!outcome.conflicts.isEmpty()) {
        QStringList said;
        for (const RegisterConflict &conflict : std::as_const(outcome.conflicts))
            said << conflict.said;
        setError(lastError, said.join(QLatin1Char(' ')) + QStringLiteral(" Nothing was saved."));
        return told(0);
    }
    if (!held.isEmpty())
        setError(lastError, held.join(QStringLiteral("; ")));
    return told(writeRegisterMarks(date, toWrite, lastError));
}

int DatabaseManager::writeRegisterMarks(
    const QString &date, const QList<AttendanceRecord> &present, QString *lastError)
{
    if (present.isEmpty())
        return 0;
    // The common register, every mark taken, is one statement: a statement
    // per mark cost the window more than the marks themselves.
    static const QString registerSql = QString::fromLatin1(kUpsertRegister)
                                           .replace(QLatin1String("WHERE 1"),
                                               QStringLiteral("WHERE %1")
                                                   .arg(presentPersonSql(PersonKind::Learner,
                                                       QStringLiteral("json_extract(value, '$[0]')"))));
    if (QSqlQuery *q = reusedQuery(registerSql)) {
        QJsonArray rows;
        for (const AttendanceRecord &mark : std::as_const(present))
            rows.append(QJsonArray{
                mark.studentId, storedText(nonNullText(mark.status)), storedText(nonNullText(mark.remarks))});
        q->addBindValue(nonNullText(date));
        q->addBindValue(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        QString statementError;
        const bool written = execPrepared(*q, &statementError);
        const int stored = written ? q->numRowsAffected() : 0;
        q->finish();
        if (written && stored == present.size())
            return stored;
        if (transactionUndone(db(), statementError, lastError))
            return 0;
    }
    // A mark the store refuses undid the statement: each mark then stands
    // alone, those it takes are written and the last refusal is told.
    int written = 0;
    for (const AttendanceRecord &mark : std::as_const(present)) {
        QString error;
        if (upsertAttendance(mark.studentId, date, mark.status, mark.remarks, &error))
            ++written;
        else if (transactionUndone(db(), error, lastError))
            return 0;
        else if (lastError)
            *lastError = error;
    }
    return written;
}

QList<AttendanceRecord> DatabaseManager::recentAttendance(int studentId, int limit) const
{
    QList<AttendanceRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QLatin1String(kAttendanceSelect)
        + QStringLiteral(" WHERE a.student_id = ? ORDER BY a.att_date DESC LIMIT ?"));
    q.addBindValue(studentId);
    q.addBindValue(std::max(limit, 1));
    if (!readRows(q, [&] { result.append(attendanceFromRow(q)); }))
        return {};
    return result;
}

QHash<int, AttendanceRecord> DatabaseManager::attendanceMarksOn(
    const QString &date, const QList<int> &onlyStudentIds) const
{
    QHash<int, AttendanceRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const QString only = onlyStudentIds.isEmpty()
        ? QString()
        : QStringLiteral(" AND student_id IN (%1)").arg(bindPlaceholders(onlyStudentIds.size()));
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT student_id, status, remarks FROM attendance WHERE att_date = ?%1").arg(only));
    q.addBindValue(nonNullText(date));
    for (const int id : onlyStudentIds)
        q.addBindValue(id);
    if (!readRows(q, [&] {
            AttendanceRecord mark;
            mark.studentId = q.value(0).toInt();
            mark.attDate = date;
            mark.status = q.value(1).toString();
            mark.remarks = q.value(2).toString();
            mark.recorded = true;
            result.insert(mark.studentId, mark);
        }))
        return {};
    return result;
}

QHash<int, AttendanceTally> DatabaseManager::recentAttendanceTallies(
    int limit, const QList<int> &onlyStudentIds) const
{
    QHash<int, AttendanceTally> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    // One statement for the whole list: each learner's newest marks are
    // walked down the learner-and-date index and cut at the limit, which
    // reads only those marks (a window numbering every learner's marks sorts
    // the whole register first and costs several times as much).
    const QString only = onlyStudentIds.isEmpty()
        ? QString()
        : QStringLiteral(" WHERE s.id IN (%1)").arg(bindPlaceholders(onlyStudentIds.size()));
    // One walk per learner gives both figures, packed into one number: the
    // marks counted above kTallyShift bits, those present below (neither
    // can exceed the limit, kept under 2^kTallyShift).
    constexpr int kTallyShift = 20;
    const int bounded = std::clamp(limit, 1, (1 << kTallyShift) - 1);
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT s.id, "
                             "(SELECT COUNT(*) * %2 + CAST(TOTAL(LOWER(status) IN ('present', 'late')) AS "
                             "INTEGER) FROM (SELECT status FROM attendance WHERE student_id = s.id "
                             "ORDER BY att_date DESC LIMIT ?)) "
                             "FROM students s%1")
                  .arg(only)
                  .arg(qint64(1) << kTallyShift));
    q.addBindValue(bounded);
    for (const int id : onlyStudentIds)
        q.addBindValue(id);
    if (!readRows(q, [&] {
            const qint64 packed = q.value(1).toLongLong();
            const int counted = int(packed >> kTallyShift);
            if (counted > 0)
                result.insert(q.value(0).toInt(),
                    AttendanceTally{counted, int(packed & ((qint64(1) << kTallyShift) - 1))});
        }))
        return {};
    return result;
}

int DatabaseManager::classPresentToday(const QString &gradeLevel, const QString &stream) const
{
    const QList<StudentRecord> roster = classRoster(gradeLevel, stream);
    if (roster.isEmpty())
        return 0;
    const QString today = Clock::today().toString(Qt::ISODate);
    int present = 0;
    for (const StudentRecord &learner : roster) {
        AttendanceRecord mark;
        if (attendanceForDate(learner.id, today, &mark) && countsAsPresent(mark.status))
            ++present;
    }
    return present;
}

} // namespace orvanta
