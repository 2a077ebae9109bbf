// Timetable entries, the duty roster and relief lessons.
#include "core/database/DatabaseManager.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/PersonPresence.h"
#include "core/database/SchoolDates.h"

#include "core/database/SqlUtil.h"
#include "core/records/RoleAccess.h"

#include <QSqlQuery>
#include <algorithm>

namespace orvanta {

namespace {

// The column order is a contract with slotFromRow, which reads by position from 0 to 7, so a
// column added or moved here must be changed there too. The LEFT JOIN keeps a lesson whose
// teacher_id matches no staff row and names its teacher "Unassigned". The text ends after the
// join, so callers append their own clauses with a leading space.
const char kSlotSelect[]
    = "SELECT t.id, t.grade_level, t.day_of_week, t.slot_label, t.subject, t.teacher_id, "
      "COALESCE(s.full_name, 'Unassigned'), t.room FROM timetable_entries t "
      "LEFT JOIN staff s ON s.id = t.teacher_id";

// The query must already stand on a valid row. A NULL teacher_id comes out of toInt() as 0, which
// saveTimetableSlot treats as no teacher.
TimetableSlotRecord slotFromRow(const QSqlQuery &q)
{
    TimetableSlotRecord r;
    r.id = q.value(0).toInt();
    r.gradeLevel = q.value(1).toString();
    r.dayOfWeek = q.value(2).toString();
    r.slotLabel = q.value(3).toString();
    r.subject = q.value(4).toString();
    r.teacherId = q.value(5).toInt();
    r.teacherName = q.value(6).toString();
    r.room = q.value(7).toString();
    return r;
}

TeacherDutyRecord dutyFromRow(const QSqlQuery &q)
{
    TeacherDutyRecord r;
    r.id = q.value(0).toInt();
    r.teacherId = q.value(1).toInt();
    r.teacherName = q.value(2).toString();
    r.staffNo = q.value(3).toString();
    r.weekLabel = q.value(4).toString();
    r.dutyArea = q.value(5).toString();
    r.dutyDays = q.value(6).toString();
    r.occurrenceReport = q.value(7).toString();
    r.status = q.value(8).toString();
    return r;
}

// Positions follow the SELECT written out in reliefAssignments, not a shared constant: the absent
// teacher's id and name come first (6 and 7), then the relief teacher's (8 and 9).
ReliefAssignmentRecord reliefFromRow(const QSqlQuery &q)
{
    ReliefAssignmentRecord r;
    r.id = q.value(0).toInt();
    r.dateIso = q.value(1).toString();
    r.gradeLevel = q.value(2).toString();
    r.dayOfWeek = q.value(3).toString();
    r.slotLabel = q.value(4).toString();
    r.subject = q.value(5).toString();
    r.absentTeacherId = q.value(6).toInt();
    r.absentTeacherName = q.value(7).toString();
    r.reliefTeacherId = q.value(8).toInt();
    r.reliefTeacherName = q.value(9).toString();
    r.reason = q.value(10).toString();
    return r;
}

// Read by position in dutyFromRow, 0 to 8. Name and staff number come from the staff table, so
// they are display values that saveTeacherDuty never writes back.
const char kDutySelect[] = "SELECT d.id, d.teacher_id, COALESCE(s.full_name, 'Unassigned'), "
                           "COALESCE(s.staff_no, ''), d.week_label, "
                           "d.duty_area, d.duty_days, d.occurrence_report, d.status FROM teacher_duties d "
                           "LEFT JOIN staff s ON s.id = d.teacher_id";

// Takes a query that is prepared and bound but not yet run. When reading fails, the rows gathered
// so far are dropped, so a caller gets the full list or an empty one and cannot tell a failure
// from an empty roster.
QList<TeacherDutyRecord> readDuties(QSqlQuery &q)
{
    QList<TeacherDutyRecord> result;
    if (!readRows(q, [&] { result.append(dutyFromRow(q)); }))
        return {};
    return result;
}

// Same contract as readDuties: callers only prepare and bind, and a failed read gives an empty
// list instead of part of a timetable.
QList<TimetableSlotRecord> readSlots(QSqlQuery &q)
{
    QList<TimetableSlotRecord> result;
    if (!readRows(q, [&] { result.append(slotFromRow(q)); }))
        return {};
    return result;
}

} // namespace

// ---- Timetable entries ------------------------------------------------------

QList<TimetableSlotRecord> DatabaseManager::timetableForGrade(const QString &grade) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // There is no ORDER BY here, unlike the other timetable reads, so callers must place each
    // lesson by its day and slot label and not by its position in the list.
    q.prepare(QLatin1String(kSlotSelect) + QStringLiteral(" WHERE t.grade_level = ?"));
    q.addBindValue(grade);
    return readSlots(q);
}

QList<TimetableSlotRecord> DatabaseManager::timetableForTeacher(int teacherId, const QString &day) const
{
    const QString dayName = day.trimmed();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // A blank day means all days. The day's placeholder and its bound value hang on the same test
    // and must stay paired, or the number of bindings would not match the statement. Sorting is by
    // slot label only, so without a day the lessons of different days come interleaved.
    q.prepare(QLatin1String(kSlotSelect) + QStringLiteral(" WHERE t.teacher_id = ?")
        + (dayName.isEmpty() ? QString() : QStringLiteral(" AND t.day_of_week = ?"))
        + QStringLiteral(" ORDER BY t.slot_label ASC"));
    q.addBindValue(teacherId);
    if (!dayName.isEmpty())
        q.addBindValue(dayName);
    return readSlots(q);
}

QList<TimetableSlotRecord> DatabaseManager::allTimetableEntries() const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Days sort as text, not in calendar order: with English day names, Friday comes before
    // Monday. A caller that wants the school week must reorder them.
    q.prepare(QLatin1String(kSlotSelect)
        + QStringLiteral(" ORDER BY t.grade_level ASC, t.day_of_week ASC, t.slot_label ASC"));
    return readSlots(q);
}

QStringList DatabaseManager::gradesWithClasses() const
{
    QStringList grades;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // A grade counts if it has a class row or at least one learner whose status passes
    // presentStatusSql. UNION, unlike UNION ALL, drops duplicates, so a grade found in both tables
    // is listed once. No order is promised.
    q.prepare(QStringLiteral("SELECT grade_level FROM classes_and_streams WHERE grade_level <> '' UNION "
                             "SELECT grade_level FROM students WHERE %1 AND grade_level <> ''")
                  .arg(presentStatusSql(QStringLiteral("status"))));
    if (!readRows(q, [&] { grades.append(q.value(0).toString()); }))
        return {};
    return grades;
}

QStringList DatabaseManager::gradesWithLearners() const
{
    QStringList grades;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Fullest grade first, ties broken by grade name. With 30 learners in Grade 5, 30 in Grade 4
    // and 12 in Grade 6, the result is Grade 4, Grade 5, Grade 6.
    q.prepare(QStringLiteral("SELECT grade_level FROM students WHERE %1 AND grade_level <> '' "
                             "GROUP BY grade_level ORDER BY COUNT(*) DESC, grade_level")
                  .arg(presentStatusSql(QStringLiteral("status"))));
    if (!readRows(q, [&] { grades.append(q.value(0).toString()); }))
        return {};
    return grades;
}

// Picks the first grade in the caller's order that has learners; the by-size order of
// gradesWithLearners plays no part, as that list is only searched for membership.
QPair<QString, QString> DatabaseManager::firstClassWithLearners(const QStringList &gradesInOrder) const
{
    const QStringList withLearners = gradesWithLearners();
    const auto first = std::find_if(gradesInOrder.cbegin(), gradesInOrder.cend(),
        [&withLearners](const QString &grade) { return withLearners.contains(grade); });
    // Reached when no listed grade has learners, and also when gradesWithLearners failed and
    // returned nothing. The caller then gets its own first grade with no stream; value(0) yields
    // an empty string if its list is empty too.
    if (first == gradesInOrder.cend())
        return {gradesInOrder.value(0), QString()};
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // MIN picks the first stream in text order, so East wins over North and West. An aggregate
    // returns one row even when nothing matches; its NULL then reads as an empty stream, which is
    // the answer for a grade without streams.
    q.prepare(QStringLiteral("SELECT MIN(stream) FROM students WHERE %1 AND grade_level = ? "
                             "AND stream <> ''")
                  .arg(presentStatusSql(QStringLiteral("status"))));
    q.addBindValue(*first);
    QString stream;
    if (q.exec() && q.next())
        stream = q.value(0).toString();
    return {*first, stream};
}

QHash<int, QString> DatabaseManager::staffAccountRoles() const
{
    QHash<int, QString> roles;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // The staff link decides; the login name counts only for an account without one.
    q.prepare(QStringLiteral(
        "SELECT u.staff_id, u.role FROM users u WHERE u.staff_id > 0 AND u.active = 1 UNION ALL "
        "SELECT s.id, u.role FROM staff s JOIN users u ON u.username = s.network_username "
        "WHERE s.network_username <> '' AND u.staff_id = 0 AND u.active = 1"));
    // The first role read for a staff member is kept, and further accounts of the same person do
    // not overwrite it. A failed read returns an empty map, not a partial one.
    if (!readRows(q, [&] {
            const int id = q.value(0).toInt();
            if (!roles.contains(id))
                roles.insert(id, q.value(1).toString());
        }))
        return {};
    return roles;
}

// Tries three ways in falling order of certainty: the account's staff link, then the login name,
// then the full name. 0 means that no single staff member could be determined, so callers must not
// use it as an id.
int DatabaseManager::staffIdForUser(const UserAccount &user) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return 0;
    if (user.id > 0) {
        QSqlQuery q(database);
        // The join to staff makes a link count only while that staff row exists. A link to a
        // deleted member finds nothing here, and the search goes on with the login name.
        q.prepare(QStringLiteral("SELECT u.staff_id FROM users u JOIN staff s ON s.id = u.staff_id "
                                 "WHERE u.id = ? AND u.staff_id > 0"));
        q.addBindValue(user.id);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    // An ambiguous match is no match: ids {12} give 12, while {12, 31} give 0, so one person's
    // account is never tied to another by chance of order.
    const auto onlyMatch = [](const QList<int> &ids) { return ids.size() == 1 ? ids.constFirst() : 0; };
    const QString userName = user.username.trimmed();
    if (!userName.isEmpty()) {
        QList<int> ids;
        QSqlQuery q(database);
        q.setForwardOnly(true);
        // Login names are kept in lower case; a name typed otherwise is still the same login.
        q.prepare(QStringLiteral("SELECT id FROM staff WHERE network_username = ? COLLATE NOCASE"));
        q.addBindValue(userName);
        // A read that failed says nothing about whether the login name matches, so the search
        // stops here instead of falling back to the weaker match by full name.
        if (!readRows(q, [&] { ids.append(q.value(0).toInt()); }))
            return 0;
        // Once any staff row carries this login name, the full name is no longer consulted. Two
        // rows sharing the login give 0, even if the full name would fit just one of them.
        if (!ids.isEmpty())
            return onlyMatch(ids);
    }
    // "Name (Grade 4 East)": the staff registry names its logins after the
    // member and the class, and a class may hold brackets of its own ("Jane
    // Wanjiru (Grade 7 (JSS) East)"): the whole trailing group goes, found by
    // balancing the brackets from the end. An unbalanced tail is left as it is.
    QString name = user.fullName.trimmed();
    // Walking back through "(Grade 7 (JSS) East)", the depth goes to 1 at the last bracket, 2 at
    // the one closing JSS, 1 at the one opening it and 0 at the one before Grade, which is where
    // the name is cut.
    if (name.endsWith(QLatin1Char(')'))) {
        int depth = 0;
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            if (name.at(i) == QLatin1Char(')'))
                ++depth;
            else if (name.at(i) == QLatin1Char('(') && --depth == 0) {
                // The group is cut only when a space stands before it, so "Name(East)" keeps its
                // brackets. With i at 0 the whole name is one bracketed group and is kept, as
                // cutting it would leave nothing.
                if (i > 0 && name.at(i - 1).isSpace())
                    name = name.left(i).trimmed();
                break;
            }
        }
    }
    // Without this, an account with a blank full name would match a staff row whose name is blank
    // as well.
    if (name.isEmpty())
        return 0;
    QList<int> ids;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, full_name FROM staff"));
    // Letter case is folded here rather than in SQL, whose NOCASE knows only ASCII letters.
    if (!readRows(q, [&] {
            // simplified() trims and folds inner runs of spaces to one on both sides, so a doubled
            // space between two names does not prevent a match.
            if (q.value(1).toString().simplified().compare(name.simplified(), Qt::CaseInsensitive) == 0)
                ids.append(q.value(0).toInt());
        }))
        return 0;
    return onlyMatch(ids);
}

QList<TimetableSlotRecord> DatabaseManager::timetableForDay(const QString &day) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(
        QLatin1String(kSlotSelect) + QStringLiteral(" WHERE t.day_of_week = ? ORDER BY t.slot_label ASC"));
    // The day is bound as given. Unlike in timetableForTeacher, it is not trimmed, and a blank day
    // does not mean the whole week: it matches only rows whose day is blank.
    q.addBindValue(day);
    return readSlots(q);
}

bool DatabaseManager::saveTimetableSlot(const TimetableSlotRecord &slot, QString *error)
{
    // A teacher's lessons widen the marks the teacher may write.
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    const QSqlDatabase database = db();
    // Lessons without a teacher skip the check, so any number of grades may hold an unassigned
    // lesson in the same slot.
    if (slot.teacherId > 0) {
        QSqlQuery clash(database);
        // The lesson's own grade is left out, because saving there replaces the cell. If teacher 7
        // has Grade 4 on Monday at 08:00, saving teacher 7 for Grade 5 in that slot is refused,
        // while saving Grade 4 again goes through as an update.
        clash.prepare(
            QStringLiteral("SELECT grade_level, subject FROM timetable_entries WHERE day_of_week = ? "
                           "AND slot_label = ? AND teacher_id = ? AND grade_level <> ? LIMIT 1"));
        clash.addBindValue(slot.dayOfWeek);
        clash.addBindValue(slot.slotLabel);
        clash.addBindValue(slot.teacherId);
        clash.addBindValue(slot.gradeLevel);
        // A check that could not run must not let a teacher be booked twice.
        if (!execPrepared(clash, error))
            return false;
        if (clash.next()) {
            setError(error,
                QStringLiteral("Schedule conflict: Selected teacher is already assigned to %1 (%2) "
                               "on %3 at %4.")
                    .arg(clash.value(0).toString(), clash.value(1).toString(), slot.dayOfWeek,
                        slot.slotLabel));
            return false;
        }
    }
    QSqlQuery q(database);
    // One cell is one grade, day and slot label: the first save inserts it and later ones
    // overwrite subject, teacher and room. SQLite accepts this conflict target only if the table
    // has a unique index or constraint on exactly these three columns.
    q.prepare(
        QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                       "teacher_id, room) VALUES (?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT(grade_level, day_of_week, slot_label) DO UPDATE SET "
                       "subject = excluded.subject, teacher_id = excluded.teacher_id, room = excluded.room"));
    q.addBindValue(slot.gradeLevel);
    q.addBindValue(slot.dayOfWeek);
    q.addBindValue(slot.slotLabel);
    // Qt binds a null QString as SQL NULL, so subject and room go through nonNullText; the three
    // key fields are bound as they are.
    q.addBindValue(nonNullText(slot.subject));
    q.addBindValue(slot.teacherId);
    q.addBindValue(nonNullText(slot.room));
    return execPrepared(q, error);
}

// cellAsRead is the cell as it stood when the form was opened, and slot is what the user wants
// there now. The lesson is written only if the cell still holds what was read, or already holds
// the wanted subject and teacher.
bool DatabaseManager::placeTimetableLesson(
    const TimetableSlotRecord &slot, const TimetableSlotRecord &cellAsRead, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: a lesson another desk placed
    // in the cell while the form was open is named, never replaced unseen.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QSqlQuery now(database);
    now.prepare(
        QStringLiteral("SELECT e.subject, e.teacher_id, COALESCE(s.full_name, '') FROM timetable_entries e "
                       "LEFT JOIN staff s ON s.id = e.teacher_id WHERE e.grade_level = ? AND "
                       "e.day_of_week = ? AND e.slot_label = ?"));
    now.addBindValue(slot.gradeLevel);
    now.addBindValue(slot.dayOfWeek);
    now.addBindValue(slot.slotLabel);
    if (!execPrepared(now, error))
        return false;
    // An empty cell is read as a blank subject and teacher 0, so cellAsRead for a cell that was
    // empty must carry the same values to compare as unchanged.
    const bool held = now.next();
    const QString subject = held ? now.value(0).toString().trimmed() : QString();
    const int teacher = held ? now.value(1).toInt() : 0;
    const QString holder = held ? now.value(2).toString().trimmed() : QString();
    // The very lesson this form places, placed meanwhile by another desk, is
    // no conflict: both desks chose the same.
    const bool asEntered = held && subject == slot.subject.trimmed() && teacher == slot.teacherId;
    // Say the form read Maths with teacher 7 and wants English with teacher 7. If the cell now
    // holds Science with teacher 9, it is refused; if it holds Maths or English with teacher 7, it
    // proceeds. Only subject and teacher are compared, not the room.
    if (!asEntered && (subject != cellAsRead.subject.trimmed() || teacher != cellAsRead.teacherId)) {
        // cellAsRead is not updated here, so saving again can replace the new lesson only after
        // the caller has read the cell afresh.
        setError(error,
            held ? QStringLiteral("%1 %2 %3 now holds %4%5, placed while this form was open. Nothing was "
                                  "saved: save again to replace it, or cancel to keep it.")
                       .arg(slot.gradeLevel, slot.dayOfWeek, slot.slotLabel, subject,
                           holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder))
                 : QStringLiteral("The lesson of %1 %2 %3 was removed while this form was open. Nothing was "
                                  "saved: save again to place yours.")
                       .arg(slot.gradeLevel, slot.dayOfWeek, slot.slotLabel));
        return false;
    }
    // Runs inside the open transaction, so the check for a double-booked teacher sees the same
    // state as the comparison above. If it refuses, commit is not reached.
    if (!saveTimetableSlot(slot, error))
        return false;
    return tx.commit(error);
}

bool DatabaseManager::deleteTimetableSlot(const QString &grade, const QString &day, const QString &slotLabel)
{
    if (!actingUserMay(RoleAccess::canManageTimetable))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM timetable_entries WHERE grade_level = ? AND day_of_week = ? "
                             "AND slot_label = ?"));
    q.addBindValue(grade);
    q.addBindValue(day);
    q.addBindValue(slotLabel);
    // Also true when the cell was already empty: success means that the statement ran, not that a
    // lesson was removed.
    return execPrepared(q);
}

bool DatabaseManager::clearTimetable(QString *error)
{
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    QSqlQuery q(db());
    // No condition: this empties the timetable for all grades and days in one statement.
    return execStatement(q, QStringLiteral("DELETE FROM timetable_entries"), error);
}

// ---- Duty roster and relief lessons -----------------------------------------

QList<TeacherDutyRecord> DatabaseManager::teacherDuties(const QString &weekLabel) const
{
    const QString week = weekLabel.trimmed();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // A blank week lists the duties of all weeks, which saveTeacherDutyEdit relies on to find a
    // duty by id alone.
    q.prepare(QLatin1String(kDutySelect)
        + (week.isEmpty() ? QString() : QStringLiteral(" WHERE d.week_label = ?"))
        + QStringLiteral(" ORDER BY d.id ASC"));
    if (!week.isEmpty())
        q.addBindValue(week);
    return readDuties(q);
}

QString DatabaseManager::currentDutyWeek() const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // The current week is the label of the duty with the highest id, not one worked out from the
    // calendar. Editing an older duty keeps its id and so does not make its week current.
    if (q.exec(QStringLiteral("SELECT week_label FROM teacher_duties ORDER BY id DESC LIMIT 1")) && q.next())
        return q.value(0).toString();
    return QString();
}

QList<TeacherDutyRecord> DatabaseManager::currentTeacherDuties() const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Applies the same rule as currentDutyWeek, but within one statement, so no duty added between
    // two queries can shift the week. On an empty roster the subquery is NULL, which equals
    // nothing, and no rows come back.
    q.prepare(QLatin1String(kDutySelect)
        + QStringLiteral(
            " WHERE d.week_label = (SELECT week_label FROM teacher_duties ORDER BY id DESC LIMIT 1) "
            "ORDER BY d.id ASC"));
    return readDuties(q);
}

bool DatabaseManager::saveTeacherDuty(const TeacherDutyRecord &duty, QString *error)
{
    // The roster is the head's to write; anyone else whose timetable page
    // keeps the occurrence book may only file the entry of a duty that
    // stays as it is otherwise.
    QString refusal;
    // The second way in is tried only after the first right is refused, and it needs both an
    // otherwise unchanged duty and the right to file reports. Those checks report no text of their
    // own, so the user sees the first refusal. A new duty never qualifies, since
    // isOccurrenceReportOnly is false without an id.
    if (!actingUserMay(RoleAccess::canManageTimetable, &refusal)
        && (!isOccurrenceReportOnly(duty) || !actingUserMay(RoleAccess::canFileDutyReports))) {
        setError(error, refusal);
        return false;
    }
    QSqlQuery q(db());
    if (duty.id > 0) {
        q.prepare(QStringLiteral("UPDATE teacher_duties SET teacher_id = ?, week_label = ?, duty_area = ?, "
                                 "duty_days = ?, occurrence_report = ?, status = ? WHERE id = ?"));
        q.addBindValue(duty.teacherId);
        q.addBindValue(nonNullText(duty.weekLabel));
        q.addBindValue(nonNullText(duty.dutyArea));
        q.addBindValue(nonNullText(duty.dutyDays));
        q.addBindValue(nonNullText(duty.occurrenceReport));
        q.addBindValue(nonNullText(duty.status));
        q.addBindValue(duty.id);
    } else {
        q.prepare(QStringLiteral("INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days, "
                                 "occurrence_report, status) VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(duty.teacherId);
        // Only a new duty gets fallback texts for week, days and status. An update stores what it
        // is given, so a text cleared in an edit stays cleared.
        q.addBindValue(orDefault(duty.weekLabel, QStringLiteral("Current Week (Term 3)")));
        q.addBindValue(nonNullText(duty.dutyArea));
        q.addBindValue(orDefault(duty.dutyDays, QStringLiteral("Monday - Friday")));
        q.addBindValue(nonNullText(duty.occurrenceReport));
        q.addBindValue(orDefault(duty.status, QStringLiteral("Active")));
    }
    if (!execPrepared(q, error))
        return false;
    // An UPDATE that matches no row is still a success in SQL, so a duty removed meanwhile would
    // pass as saved. SQLite counts matched rows even if their values stay the same, so saving an
    // unchanged duty is not refused.
    if (duty.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No duty has the id %1.").arg(duty.id));
        return false;
    }
    return true;
}

bool DatabaseManager::saveTeacherDutyEdit(
    const TeacherDutyRecord &duty, FormRead<TeacherDutyRecord> &asRead, QString *error)
{
    // A new duty has no stored version to compare with, so it goes straight to the insert.
    if (duty.id <= 0)
        return saveTeacherDuty(duty, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, duty, QStringLiteral("%1\u2019s duty").arg(asRead.read.teacherName.trimmed()),
        "roster entry", [&] { return recordWithId(teacherDuties(), duty.id); },
        [&](ChangedSinceRead &check, TeacherDutyRecord &merged, const TeacherDutyRecord &stored) {
            // Name and id share one label because they are one choice to the user, though only the
            // id is stored. Each column that saveTeacherDuty updates has its check in this list; a
            // new column needs one too. The staff number is left out, as it comes from the staff
            // table.
            check.member(QStringLiteral("teacher"), &TeacherDutyRecord::teacherName, asRead, merged, stored);
            check.member(QStringLiteral("teacher"), &TeacherDutyRecord::teacherId, asRead, merged, stored);
            check.member(QStringLiteral("week"), &TeacherDutyRecord::weekLabel, asRead, merged, stored);
            check.member(QStringLiteral("duty area"), &TeacherDutyRecord::dutyArea, asRead, merged, stored);
            check.member(QStringLiteral("duty days"), &TeacherDutyRecord::dutyDays, asRead, merged, stored);
            check.member(QStringLiteral("occurrence book entry"), &TeacherDutyRecord::occurrenceReport,
                asRead, merged, stored);
            check.member(QStringLiteral("status"), &TeacherDutyRecord::status, asRead, merged, stored);
        },
        [&](const TeacherDutyRecord &merged, QString *why) { return saveTeacherDuty(merged, why); }, error);
}

// Compares each editable column except the report with the stored row, exactly and without
// trimming, so even an added space in the duty area counts as a change. A failed query or an
// unknown id gives false, which denies the narrower right instead of granting it.
bool DatabaseManager::isOccurrenceReportOnly(const TeacherDutyRecord &duty) const
{
    if (duty.id <= 0)
        return false;
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("SELECT teacher_id, week_label, duty_area, duty_days, status FROM teacher_duties "
                       "WHERE id = ?"));
    q.addBindValue(duty.id);
    return execPrepared(q) && q.next() && q.value(0).toInt() == duty.teacherId
        && q.value(1).toString() == duty.weekLabel && q.value(2).toString() == duty.dutyArea
        && q.value(3).toString() == duty.dutyDays && q.value(4).toString() == duty.status;
}

bool DatabaseManager::clearTeacherDuties(const QString &weekLabel, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    QSqlQuery q(db());
    // A blank week deletes only duties whose label is blank, although the same argument to
    // teacherDuties lists all weeks. A week without duties still counts as success.
    q.prepare(QStringLiteral("DELETE FROM teacher_duties WHERE week_label = ?"));
    q.addBindValue(weekLabel.trimmed());
    return execPrepared(q, error);
}

bool DatabaseManager::removeTeacherDuty(int dutyId, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM teacher_duties WHERE id = ?"));
    q.addBindValue(dutyId);
    if (!execPrepared(q, error))
        return false;
    // Unlike clearTeacherDuties, this names one particular duty, so finding nothing to delete is
    // reported as an error.
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No duty has the id %1.").arg(dutyId));
        return false;
    }
    return true;
}

QList<ReliefAssignmentRecord> DatabaseManager::reliefAssignments(const QString &date) const
{
    QList<ReliefAssignmentRecord> result;
    const QString day = date.trimmed();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Staff is joined twice, once for each role. The LEFT JOINs keep old assignments listed after
    // either teacher's staff row is gone, with a general label in place of the name. The latest
    // entry comes first; a blank date lists all days.
    q.prepare(
        QStringLiteral("SELECT r.id, r.date_iso, r.grade_level, r.day_of_week, r.slot_label, r.subject, "
                       "r.absent_teacher_id, COALESCE(a.full_name, 'Absent Teacher'), r.relief_teacher_id, "
                       "COALESCE(b.full_name, 'Relief Teacher'), r.reason FROM relief_assignments r "
                       "LEFT JOIN staff a ON a.id = r.absent_teacher_id "
                       "LEFT JOIN staff b ON b.id = r.relief_teacher_id")
        + (day.isEmpty() ? QString() : QStringLiteral(" WHERE r.date_iso = ?"))
        + QStringLiteral(" ORDER BY r.id DESC"));
    if (!day.isEmpty())
        q.addBindValue(day);
    if (!readRows(q, [&] { result.append(reliefFromRow(q)); }))
        return {};
    return result;
}

bool DatabaseManager::addReliefAssignment(const ReliefAssignmentRecord &relief, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageTimetable, error))
        return false;
    // A relief lesson is looked up by its day: one dated 2099 or written
    // another way is a hand-over no day's list shows.
    if (!acceptSchoolDate(db(), relief.dateIso, DateForm::Day, QStringLiteral("The relief date"), error))
        return false;
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("INSERT INTO relief_assignments (date_iso, grade_level, day_of_week, slot_label, "
                       "subject, absent_teacher_id, relief_teacher_id, reason) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Stored trimmed because reliefAssignments trims the date it looks up and compares for
    // equality; a stray space kept here would hide the row from its day.
    q.addBindValue(relief.dateIso.trimmed());
    q.addBindValue(nonNullText(relief.gradeLevel));
    q.addBindValue(nonNullText(relief.dayOfWeek));
    q.addBindValue(nonNullText(relief.slotLabel));
    q.addBindValue(nonNullText(relief.subject));
    q.addBindValue(relief.absentTeacherId);
    q.addBindValue(relief.reliefTeacherId);
    q.addBindValue(nonNullText(relief.reason));
    return execPrepared(q, error);
}

} // namespace orvanta
