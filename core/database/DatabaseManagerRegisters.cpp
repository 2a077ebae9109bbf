// Sickbay, discipline and certificate handover registers; clubs and their
// memberships.
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "core/database/MarkWriter.h"
#include "core/database/PersonPresence.h"
#include "core/database/RecordsStoredAt.h"
#include "core/records/RoleAccess.h"

#include "core/database/SchoolDates.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

namespace {

// The caller's name when it gave one, else the acting user's, else the
// register's own role word.
QString recorderName(const QString &given, const QString &actingName, const QString &roleWord)
{
    if (!given.isEmpty())
        return given;
    if (!actingName.isEmpty())
        return actingName;
    return roleWord;
}

// The three registers list the same way: newest first, at most 200 entries,
// optionally of one learner and of one status (compared exactly, so "Open"
// does not also keep "Reopened"). The status is the statement's, so that
// the 200 are the newest of that status, not those of the newest 200 that
// have it.
QSqlQuery registerQuery(const QSqlDatabase &db, const QString &columns, const char *table, int studentId,
    const QString &status = QString())
{
    // Table and column names cannot be bound as values, so they are put into the text; the callers
    // pass literals, and the two filters go in as placeholders. The callers' column lists rely on
    // the aliases r and s set here. The inner join leaves out an entry whose learner has no row in
    // students, and WHERE 1=1 lets each filter be appended with AND.
    QString sql = QStringLiteral("SELECT %1 FROM %2 r JOIN students s ON s.id = r.student_id WHERE 1=1")
                      .arg(columns, QLatin1String(table));
    // An id of 0 or below means all learners. The same test guards the bind below, so a
    // placeholder is bound exactly when it was written into the text; a change to one test needs
    // the same change to the other.
    if (studentId > 0)
        sql += QStringLiteral(" AND r.student_id = :sid");
    if (!status.isEmpty())
        sql += QStringLiteral(" AND r.status = :status");
    // The order is that of the row ids, not of the visit, incident or collection date: an entry
    // given last month's date is still placed by its id.
    sql += QStringLiteral(" ORDER BY r.id DESC LIMIT 200");
    QSqlQuery q(db);
    q.prepare(sql);
    if (studentId > 0)
        q.bindValue(QStringLiteral(":sid"), studentId);
    if (!status.isEmpty())
        q.bindValue(QStringLiteral(":status"), status);
    // Handed back prepared and bound but not yet run; the callers pass it to readRows.
    return q;
}

// Reads by position, so the indexes must follow the column list in sickbayVisits() exactly. A
// column added in the middle there shifts every index after it here.
SickbayVisitRecord sickbayVisitFromRow(const QSqlQuery &q)
{
    SickbayVisitRecord visit;
    visit.id = q.value(0).toInt();
    visit.studentId = q.value(1).toInt();
    visit.admissionNo = q.value(2).toString();
    visit.fullName = q.value(3).toString();
    visit.gradeLevel = q.value(4).toString();
    visit.visitDate = q.value(5).toString();
    visit.symptoms = q.value(6).toString();
    visit.diagnosis = q.value(7).toString();
    visit.treatmentGiven = q.value(8).toString();
    visit.referredHospital = q.value(9).toInt() != 0;
    // The parent_notified column holds three states, split here into two flags that are never both
    // true: 0 gives false and false, 1 sets parentNotified, 2 sets parentNoticeUnconfirmed.
    // Reading 2 as merely "not 0" would show an unconfirmed notice as a delivered one.
    visit.parentNotified = q.value(10).toInt() == 1;
    visit.parentNoticeUnconfirmed = q.value(10).toInt() == 2;
    visit.recordedBy = q.value(11).toString();
    visit.status = q.value(12).toString();
    return visit;
}

// Bound by position to the column list in disciplineCases(). The tail differs from the sickbay
// row: here status is column 11 and recorded_by column 12, there it is the other way round.
DisciplineCaseRecord disciplineCaseFromRow(const QSqlQuery &q)
{
    DisciplineCaseRecord entry;
    entry.id = q.value(0).toInt();
    entry.studentId = q.value(1).toInt();
    entry.admissionNo = q.value(2).toString();
    entry.fullName = q.value(3).toString();
    entry.gradeLevel = q.value(4).toString();
    entry.incidentDate = q.value(5).toString();
    entry.category = q.value(6).toString();
    entry.severity = q.value(7).toString();
    entry.description = q.value(8).toString();
    entry.actionTaken = q.value(9).toString();
    entry.parentSummoned = q.value(10).toInt() != 0;
    entry.status = q.value(11).toString();
    entry.recordedBy = q.value(12).toString();
    return entry;
}

// Bound by position to the column list in certificateCollections(). This register selects eleven
// columns and has no status among them.
CertificateCollectionRecord certificateFromRow(const QSqlQuery &q)
{
    CertificateCollectionRecord handover;
    handover.id = q.value(0).toInt();
    handover.studentId = q.value(1).toInt();
    handover.admissionNo = q.value(2).toString();
    handover.fullName = q.value(3).toString();
    handover.gradeLevel = q.value(4).toString();
    handover.certType = q.value(5).toString();
    handover.certSerialNo = q.value(6).toString();
    handover.collectedBy = q.value(7).toString();
    handover.collectorIdNo = q.value(8).toString();
    handover.collectionDate = q.value(9).toString();
    handover.issuedBy = q.value(10).toString();
    return handover;
}

// Column 5 is the counting subquery in clubs(), not a stored column, so memberCount is worked out
// afresh at each read.
CocurricularClubRecord clubFromRow(const QSqlQuery &q)
{
    CocurricularClubRecord club;
    club.id = q.value(0).toInt();
    club.clubName = q.value(1).toString();
    club.category = q.value(2).toString();
    club.patronName = q.value(3).toString();
    club.meetingDay = q.value(4).toString();
    club.memberCount = q.value(5).toInt();
    return club;
}

// Three ids come in one row: column 0 is the membership, column 1 the club and column 3 the
// learner. The order is that of the SELECT in clubMemberships().
ClubMembershipRecord membershipFromRow(const QSqlQuery &q)
{
    ClubMembershipRecord member;
    member.id = q.value(0).toInt();
    member.clubId = q.value(1).toInt();
    member.clubName = q.value(2).toString();
    member.studentId = q.value(3).toInt();
    member.admissionNo = q.value(4).toString();
    member.fullName = q.value(5).toString();
    member.gradeLevel = q.value(6).toString();
    member.roleInClub = q.value(7).toString();
    member.achievement = q.value(8).toString();
    member.term = q.value(9).toString();
    member.academicYear = q.value(10).toString();
    return member;
}

} // namespace

// ---- Sickbay --------------------------------------------------------------

QList<SickbayVisitRecord> DatabaseManager::sickbayVisits(int studentId) const
{
    QList<SickbayVisitRecord> visits;
    QSqlQuery q = registerQuery(db(),
        QStringLiteral("r.id, s.id, s.admission_no, s.full_name, s.grade_level, r.visit_date, "
                       "r.symptoms, r.diagnosis, r.treatment_given, r.referred_hospital, "
                       "r.parent_notified, r.recorded_by, r.status"),
        "sickbay_visits", studentId);
    // A read that fails part way gives an empty list, so rows already appended are never passed
    // off as the whole register.
    if (!readRows(q, [&] { visits.append(sickbayVisitFromRow(q)); }))
        return {};
    return visits;
}

// The visit and its audit entry are written in one transaction, and the commit is reached only
// when both have succeeded. The role and the required fields are tested before the transaction is
// opened, so a refused call does not begin one.
bool DatabaseManager::recordSickbayVisit(const SickbayVisitRecord &visit, QString *error, int *visitId)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (visit.studentId <= 0 || visit.symptoms.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Learner and presenting symptoms are required."));
        return false;
    }
    // Worked out once, so the date that is checked is the very text that is stored. A visit with
    // no date gets today's.
    const QString visitDate = nonNullText(orDefault(visit.visitDate, Clock::todayIso()), true);
    TransactionGuard tx(db());
    // The order of the two tests matters: the date is checked only once the transaction has
    // started, and so within it.
    if (!tx.started(error)
        || !acceptSchoolDate(db(), visitDate, DateForm::DayOrTime, QStringLiteral("The visit date"), error)) {
        return false;
    }
    QSqlQuery q(db());
    // The placeholders are positional: the nine binds below must keep the order of this column
    // list.
    q.prepare(QStringLiteral("INSERT INTO sickbay_visits (student_id, visit_date, symptoms, diagnosis, "
                             "treatment_given, referred_hospital, parent_notified, recorded_by, status) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(visit.studentId);
    q.addBindValue(visitDate);
    q.addBindValue(nonNullText(visit.symptoms, true));
    q.addBindValue(nonNullText(visit.diagnosis, true));
    q.addBindValue(nonNullText(visit.treatmentGiven, true));
    q.addBindValue(visit.referredHospital ? 1 : 0);
    // A new visit is stored with 0 or 1 only. State 2, "may have been delivered", is set
    // afterwards through markSickbayVisitNoticeUnconfirmed(), and parentNoticeUnconfirmed in the
    // given record is not written.
    q.addBindValue(visit.parentNotified ? 1 : 0);
    q.addBindValue(nonNullText(
        recorderName(visit.recordedBy, actingUser().fullName, QStringLiteral("School Nurse / Matron")),
        true));
    q.addBindValue(nonNullText(orDefault(visit.status, QStringLiteral("Treated")), true));
    if (!execPrepared(q, error))
        return false;
    // Filled in before the audit entry and the commit, so the id names a stored visit only when
    // the method returns true. It is read here, straight after the insert, because a later insert
    // on the same connection would change what the connection holds as its last id.
    if (visitId)
        *visitId = q.lastInsertId().toInt();
    if (!logAudit(QStringLiteral("SICKBAY_VISIT"),
            QStringLiteral("%1 treated: %2").arg(learnerForEntry(visit.studentId), visit.symptoms.trimmed()),
            error))
        return false;
    return tx.commit(error);
}

// Settles a visit as notified. It takes effect only on a visit that stands at 2, so
// markSickbayVisitNoticeUnconfirmed() has to come first.
bool DatabaseManager::markSickbayVisitNotified(int visitId, QString *error)
{
    return markSickbayParentNotice(visitId, 1, error);
}

// Comes before either outcome: it puts the visit into state 2, the one state from which the other
// two marks can move it.
bool DatabaseManager::markSickbayVisitNoticeUnconfirmed(int visitId, QString *error)
{
    return markSickbayParentNotice(visitId, 2, error);
}

// Takes a visit from 2 back to 0. One already settled as notified stays at 1, because the update
// does not match it.
bool DatabaseManager::markSickbayVisitNoticeNotSent(int visitId, QString *error)
{
    return markSickbayParentNotice(visitId, 0, error);
}

// The three public marks meet here. With state 2, a visit at 0 or 2 ends at 2 and one at 1 stays
// at 1. With state 1 or 0, a visit at 2 takes that state and a visit at any other value is not
// matched. A single statement does the test and the write together, so nothing can change the
// state in between.
bool DatabaseManager::markSickbayParentNotice(int visitId, int state, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error) || !RecordsStoredAt::markMayBeWritten(error))
        return false;
    QSqlQuery q(db());
    // An accepted SMS is never made unconfirmed by a later, lost send. A
    // send's outcome (sent, not sent) settles only a visit marked "may have
    // been delivered" before it: the same school opened again from an older
    // backup may hold another visit at this id, whose own SMS is settled.
    if (state == 2) {
        // The CASE keeps a settled 1 inside the statement instead of leaving the row out through
        // WHERE, so a visit already notified is still matched.
        q.prepare(QStringLiteral("UPDATE sickbay_visits SET parent_notified = CASE WHEN parent_notified = 1 "
                                 "THEN 1 ELSE 2 END WHERE id = ?"));
    } else {
        q.prepare(QStringLiteral(
            "UPDATE sickbay_visits SET parent_notified = ? WHERE id = ? AND parent_notified = 2"));
        q.addBindValue(state);
    }
    // The id is the last placeholder in both statements, so it can be bound once here; the state
    // before it belongs to the second statement alone.
    q.addBindValue(visitId);
    if (!execPrepared(q, error))
        return false;
    // For an outcome (1 or 0) this is reached not only when the id is unknown but also when the
    // visit does not stand at 2. A second "sent" for the same visit, for instance, finds it at 1,
    // changes no row and returns false.
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Sickbay visit not found."));
        return false;
    }
    return true;
}

// ---- Discipline -----------------------------------------------------------

QList<DisciplineCaseRecord> DatabaseManager::disciplineCases(int studentId, const QString &status) const
{
    QList<DisciplineCaseRecord> cases;
    // An empty status lists the cases of every status. A given one is matched letter for letter,
    // which is why saveDisciplineStatusEdit() brings a typed status to the spelling in
    // disciplineStatuses() before storing it.
    QSqlQuery q = registerQuery(db(),
        QStringLiteral("r.id, s.id, s.admission_no, s.full_name, s.grade_level, "
                       "r.incident_date, r.category, r.severity, r.description, "
                       "r.action_taken, r.parent_summoned, r.status, r.recorded_by"),
        "discipline_records", studentId, status);
    if (!readRows(q, [&] { cases.append(disciplineCaseFromRow(q)); }))
        return {};
    return cases;
}

// Works as recordSickbayVisit() does: role, required fields, then date, insert and audit entry in
// one transaction with the commit last. The learner and a description that is not blank are
// required; category, severity, status and date have defaults.
bool DatabaseManager::recordDisciplineCase(const DisciplineCaseRecord &disciplineCase, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    const DisciplineCaseRecord &c = disciplineCase;
    if (c.studentId <= 0 || c.description.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Learner and incident description are required."));
        return false;
    }
    const QString incidentDate = nonNullText(orDefault(c.incidentDate, Clock::todayIso()), true);
    TransactionGuard tx(db());
    if (!tx.started(error)
        || !acceptSchoolDate(
            db(), incidentDate, DateForm::DayOrTime, QStringLiteral("The incident date"), error)) {
        return false;
    }
    QSqlQuery q(db());
    // Nine positional placeholders again. Here parent_summoned, status and recorded_by close the
    // list in that order, unlike in the sickbay insert.
    q.prepare(QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, severity, "
                             "description, action_taken, parent_summoned, status, recorded_by) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(c.studentId);
    q.addBindValue(incidentDate);
    q.addBindValue(nonNullText(orDefault(c.category, QStringLiteral("Conduct")), true));
    q.addBindValue(nonNullText(orDefault(c.severity, QStringLiteral("Minor")), true));
    q.addBindValue(nonNullText(c.description, true));
    q.addBindValue(nonNullText(c.actionTaken, true));
    q.addBindValue(c.parentSummoned ? 1 : 0);
    q.addBindValue(nonNullText(orDefault(c.status, QStringLiteral("Open")), true));
    q.addBindValue(nonNullText(
        recorderName(c.recordedBy, actingUser().fullName, QStringLiteral("Deputy Principal")), true));
    if (!execPrepared(q, error))
        return false;
    if (!logAudit(QStringLiteral("DISCIPLINE_CASE"),
            QStringLiteral("%1 (%2): %3").arg(learnerForEntry(c.studentId), c.severity, c.category), error))
        return false;
    return tx.commit(error);
}

// Writes straight over the status, without comparing it with what a form had read.
// saveDisciplineStatusEdit() is the method that makes that comparison and holds the status to the
// known list.
bool DatabaseManager::updateDisciplineStatus(
    int caseId, const QString &status, const QString &actionTaken, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    QSqlQuery q(db());
    // NULLIF turns an empty action into NULL, and COALESCE then falls back to the column's own
    // value. With "Warned" stored, an empty text leaves "Warned", while "Parents met" replaces it.
    q.prepare(QStringLiteral("UPDATE discipline_records SET status = ?, "
                             "action_taken = COALESCE(NULLIF(?, ''), action_taken) WHERE id = ?"));
    q.addBindValue(nonNullText(status, true));
    q.addBindValue(nonNullText(actionTaken, true));
    q.addBindValue(caseId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Discipline case not found."));
        return false;
    }
    return true;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The spelling here is what saveDisciplineStatusEdit() stores, and the order is the one its
// refusal message shows.
const QStringList &DatabaseManager::disciplineStatuses()
{
    static const QStringList statuses = {QStringLiteral("Open"), QStringLiteral("Under Review"),
        QStringLiteral("Suspended"), QStringLiteral("Resolved")};
    return statuses;
}

// Three versions of the case are at work: asRead is what the form was filled from, stored is what
// the row holds now, and merged is what this desk wants to save. Comparing the three tells a field
// changed here from one changed elsewhere in the meantime.
bool DatabaseManager::saveDisciplineStatusEdit(int caseId, FormRead<DisciplineCaseRecord> &asRead,
    const QString &status, const QString &actionTaken, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: a phone's update of the same
    // case while the form was open stays in every field this desk left, and
    // a field both changed is refused, naming it.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QSqlQuery read(database);
    read.prepare(QStringLiteral("SELECT status, action_taken FROM discipline_records WHERE id = ?"));
    read.addBindValue(caseId);
    if (!execPrepared(read, error))
        return false;
    // Names the case in each refusal below, with the learner's name when the form had one.
    const QString what = asRead.read.fullName.trimmed().isEmpty()
        ? QStringLiteral("the discipline case")
        : QStringLiteral("the discipline case of %1").arg(asRead.read.fullName.trimmed());
    // No row means that the case was removed after the form had read it; there is nothing left to
    // merge with.
    if (!read.next()) {
        setError(error, recordGoneText(what));
        return false;
    }
    // Starts as a copy of what the form read, so that only the two fields selected above can
    // differ from it. Those are also the only two this method compares and writes.
    DisciplineCaseRecord stored = asRead.read;
    stored.status = read.value(0).toString();
    stored.actionTaken = read.value(1).toString();
    DisciplineCaseRecord merged = asRead.read;
    merged.status = status.trimmed();
    // A status given in another letter case is the list's own; one the
    // list does not hold would drop the case out of every list of cases
    // (they compare it exactly) and is refused below, unless it is the one
    // that stands.
    for (const QString &known : disciplineStatuses()) {
        if (merged.status.compare(known, Qt::CaseInsensitive) == 0)
            merged.status = known;
    }
    // An emptied action keeps the one that stands, as the status update
    // always has: a status change needs no new resolution text.
    merged.actionTaken = actionTaken.trimmed().isEmpty() ? asRead.read.actionTaken : actionTaken.trimmed();
    // Both fields are put to the check before holds() gives the verdict. This runs ahead of the
    // tests on the status below, because those judge the status that is left after the merge.
    ChangedSinceRead check(what);
    check.member(QStringLiteral("status"), &DisciplineCaseRecord::status, asRead, merged, stored);
    check.member(QStringLiteral("action taken"), &DisciplineCaseRecord::actionTaken, asRead, merged, stored);
    if (!check.holds(error))
        return false;
    if (merged.status.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Choose the case's status."));
        return false;
    }
    // A status outside the list passes only when it is the one already stored, so the action text
    // of such a case can still be edited. With "Open" stored, "Closed" is refused; with "Closed"
    // stored, keeping "Closed" is accepted.
    if (!disciplineStatuses().contains(merged.status) && merged.status != stored.status.trimmed()) {
        setError(error,
            QStringLiteral("Nothing was saved: a case's status is one of %1; it was given \u201c%2\u201d.")
                .arg(disciplineStatuses().join(QStringLiteral(", ")), merged.status));
        return false;
    }
    QSqlQuery q(database);
    // Both columns are written outright. The merge has already decided which text stands, so the
    // COALESCE of updateDisciplineStatus() is not needed here.
    q.prepare(QStringLiteral("UPDATE discipline_records SET status = ?, action_taken = ? WHERE id = ?"));
    q.addBindValue(nonNullText(merged.status, false));
    q.addBindValue(nonNullText(merged.actionTaken, false));
    q.addBindValue(caseId);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, recordGoneText(what));
        return false;
    }
    return tx.commit(error);
}

// ---- Certificates ---------------------------------------------------------

QList<CertificateCollectionRecord> DatabaseManager::certificateCollections(int studentId) const
{
    QList<CertificateCollectionRecord> handovers;
    QSqlQuery q = registerQuery(db(),
        QStringLiteral("r.id, s.id, s.admission_no, s.full_name, s.grade_level, r.cert_type, "
                       "r.cert_serial_no, r.collected_by, r.collector_id_no, "
                       "r.collection_date, r.issued_by"),
        "certificate_collections", studentId);
    // As with the other registers, a failed read gives no rows at all rather than some of them.
    if (!readRows(q, [&] { handovers.append(certificateFromRow(q)); }))
        return {};
    return handovers;
}

// Refuses a serial that already has a handover, then stores the new one with its audit entry. The
// learner and the collector's name are required; the serial may be left empty, and then no search
// for an earlier handover is made.
bool DatabaseManager::recordCertificateCollection(const CertificateCollectionRecord &handover, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    const CertificateCollectionRecord &h = handover;
    if (h.studentId <= 0 || h.collectedBy.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Learner and collector full name are required."));
        return false;
    }
    // Opened before the serial is looked up, so that the search and the insert belong to one
    // transaction. Were the lookup made ahead of it, two desks could both find the same serial
    // free and both record a handover.
    TransactionGuard tx(db());
    if (!tx.started(error)) {
        return false;
    }
    // A certificate is handed over once: its serial, however spelt, names
    // the handover that took it (an empty serial names none).
    if (!h.certSerialNo.trimmed().isEmpty()) {
        // Tells a search that failed from one that found nothing. Both can leave the list empty,
        // and without the flag a failed read would pass for a free serial.
        bool read = true;
        const QList<IdentityHolder> holders
            = identityHolders(db(), kCertificateSerials, h.certSerialNo, 0, &read);
        if (!read) {
            setError(
                error, QStringLiteral("The certificates handed over could not be read; nothing was saved."));
            return false;
        }
        if (!holders.isEmpty()) {
            // The holder's name field carries two parts joined by the control character 0x1F: part
            // 0 goes into the message as the person, part 1 as the date. The serial is shown as
            // the earlier handover wrote it, which may differ in spelling from the one just given.
            setError(error,
                QStringLiteral("Certificate %1 was already handed over to %2 on %3. Nothing was saved.")
                    .arg(holders.first().written.trimmed(),
                        holders.first().name.section(QLatin1Char('\x1f'), 0, 0),
                        holders.first().name.section(QLatin1Char('\x1f'), 1, 1)));
            return false;
        }
    }
    // Worked out once, so that the text checked is the text stored. A date that is not accepted
    // ends the call before the insert.
    const QString collectionDate = nonNullText(orDefault(h.collectionDate, Clock::todayIso()), true);
    if (!acceptSchoolDate(
            db(), collectionDate, DateForm::DayOrTime, QStringLiteral("The collection date"), error))
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO certificate_collections (student_id, cert_type, cert_serial_no, "
                             "collected_by, collector_id_no, collection_date, issued_by) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(h.studentId);
    q.addBindValue(nonNullText(orDefault(h.certType, QStringLiteral("KCSE Certificate")), true));
    q.addBindValue(nonNullText(h.certSerialNo, true));
    q.addBindValue(nonNullText(h.collectedBy, true));
    q.addBindValue(nonNullText(h.collectorIdNo, true));
    q.addBindValue(collectionDate);
    q.addBindValue(
        nonNullText(recorderName(h.issuedBy, actingUser().fullName, QStringLiteral("Principal")), true));
    if (!execPrepared(q, error))
        return false;
    if (!logAudit(QStringLiteral("CERT_ISSUED"),
            QStringLiteral("%1 %2 (%3) collected by %4 (ID %5)")
                .arg(
                    learnerForEntry(h.studentId), h.certType, h.certSerialNo, h.collectedBy, h.collectorIdNo),
            error))
        return false;
    return tx.commit(error);
}

// ---- Clubs ----------------------------------------------------------------

QList<CocurricularClubRecord> DatabaseManager::clubs() const
{
    QList<CocurricularClubRecord> result;
    QSqlQuery q(db());
    // The subquery counts membership rows of every term and year, so a learner who was in the club
    // for two terms adds two. A club without members is still listed, with 0, which an inner join
    // to the memberships would not do.
    if (!q.exec(QStringLiteral("SELECT c.id, c.club_name, c.category, c.patron_name, c.meeting_day, "
                               "(SELECT COUNT(*) FROM club_memberships m WHERE m.club_id = c.id) "
                               "FROM cocurricular_clubs c ORDER BY c.club_name ASC"))) {
        return result;
    }
    // The query has already been run by exec() above, so the rows are taken with forEachRow here
    // and not with readRows.
    if (!forEachRow(q, [&] { result.append(clubFromRow(q)); }))
        return {};
    return result;
}

// An id above 0 changes that club; any other id adds a new one. The stored name is read first,
// because whether the name has to be checked depends on whether it is being changed.
bool DatabaseManager::saveClub(const CocurricularClubRecord &club, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (club.clubName.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Club or sports team name is required."));
        return false;
    }
    // One club to a name however spelt ("Drama Club", "drama  club", a
    // zero-width space pasted in); a name kept as it stands is not checked
    // again, so twins an older file holds stay editable.
    QString storedName;
    if (club.id > 0) {
        QSqlQuery stored(db());
        stored.prepare(QStringLiteral("SELECT club_name FROM cocurricular_clubs WHERE id = ?"));
        stored.addBindValue(club.id);
        if (!execPrepared(stored, error))
            return false;
        if (!stored.next()) {
            setError(error, QStringLiteral("Club or sports team not found."));
            return false;
        }
        storedName = stored.value(0).toString();
    }
    // The name is checked for a new club and for a real change of name. Saving "Drama Club" with
    // only a new patron skips the check; renaming it "Chess Club" does not.
    if ((club.id <= 0 || !writtenAlike(storedName, club.clubName))
        && !identityFree(db(), kClubNames, QStringLiteral("Club"), club.clubName, club.id, error))
        return false;
    QSqlQuery q(db());
    // Both statements take the same four values in the same order, so the binds below serve either
    // one. The update alone has a fifth placeholder, the id.
    if (club.id > 0) {
        q.prepare(
            QStringLiteral("UPDATE cocurricular_clubs SET club_name = ?, category = ?, patron_name = ?, "
                           "meeting_day = ? WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category, patron_name, meeting_day) "
                           "VALUES (?, ?, ?, ?)"));
    }
    q.addBindValue(nonNullText(club.clubName, true));
    q.addBindValue(nonNullText(orDefault(club.category, QStringLiteral("Academic Club")), true));
    q.addBindValue(nonNullText(club.patronName, true));
    q.addBindValue(nonNullText(orDefault(club.meetingDay, QStringLiteral("Thursday 3:30 PM")), true));
    if (club.id > 0)
        q.addBindValue(club.id);
    if (!execPrepared(q, error))
        return false;
    // Asked of an update only. The club was found above, but it can have been removed by another
    // connection before this statement ran.
    if (club.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Club or sports team not found."));
        return false;
    }
    return true;
}

// Each filter is left out when its id is 0 or below, so with both left out the 300 memberships
// with the highest ids are listed across all clubs, terms and years. The inner joins drop a
// membership whose club or learner has no row.
QList<ClubMembershipRecord> DatabaseManager::clubMemberships(int clubId, int studentId) const
{
    QList<ClubMembershipRecord> members;
    QString sql = QStringLiteral(
        "SELECT m.id, m.club_id, c.club_name, s.id, s.admission_no, s.full_name, s.grade_level, "
        "m.role_in_club, "
        "m.achievement, m.term, m.academic_year FROM club_memberships m "
        "JOIN cocurricular_clubs c ON c.id = m.club_id JOIN students s ON s.id = m.student_id WHERE 1=1");
    if (clubId > 0)
        sql += QStringLiteral(" AND m.club_id = :cid");
    if (studentId > 0)
        sql += QStringLiteral(" AND m.student_id = :sid");
    sql += QStringLiteral(" ORDER BY m.id DESC LIMIT 300");
    QSqlQuery q(db());
    q.prepare(sql);
    // Repeats the conditions under which the placeholders were written into the text; the two
    // pairs of tests must stay alike.
    if (clubId > 0)
        q.bindValue(QStringLiteral(":cid"), clubId);
    if (studentId > 0)
        q.bindValue(QStringLiteral(":sid"), studentId);
    if (!readRows(q, [&] { members.append(membershipFromRow(q)); }))
        return {};
    return members;
}

// A learner has one membership to a club, term and year, and the method keeps to it by looking
// before it writes. No row there leads to an insert; a row with the same role and achievement is a
// success with nothing written; a row that differs is updated only if replacesWhatStands() lets it
// through.
bool DatabaseManager::addClubMember(int studentId, int clubId, const QString &role,
    const QString &achievement, QString *error, PlaceHolding *holding)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (studentId <= 0 || clubId <= 0) {
        setError(error, QStringLiteral("Valid learner and club are required."));
        return false;
    }
    const QSqlDatabase database = db();
    // What stands at the membership's place is read in the transaction that
    // writes it (which holds the file's write lock from its start).
    TransactionGuard guard(database);
    if (!guard.started(error))
        return false;
    // The membership goes to the school's current term and year; the caller has no say in them.
    // They are read once, so that the search, the message and the insert all use the same pair.
    const QString term = setting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    const QString year = currentAcademicYear();
    // A learner who left joins no club.
    const QString absent = absenceRefusal(
        database, PersonKind::Learner, studentId, QStringLiteral("not enrolled in the club"));
    if (!absent.isEmpty()) {
        setError(error, absent);
        return false;
    }
    // The defaults are filled in before the comparison with the stored row. An empty role thus
    // counts as "Member", and adding a learner again with both texts empty matches a row holding
    // "Member / Active".
    const QString roleText = nonNullText(orDefault(role, QStringLiteral("Member")), true);
    const QString achievementText = nonNullText(orDefault(achievement, QStringLiteral("Active")), true);
    // Stays 0 when there is no membership at this place, and so chooses between the update and the
    // insert further down.
    int ownRow = 0;
    {
        QSqlQuery q(database);
        q.prepare(
            QStringLiteral("SELECT m.id, m.role_in_club, m.achievement, c.club_name FROM club_memberships m "
                           "JOIN cocurricular_clubs c ON c.id = m.club_id WHERE m.club_id = ? AND "
                           "m.student_id = ? AND m.term = ? AND m.academic_year = ?"));
        q.addBindValue(clubId);
        q.addBindValue(studentId);
        q.addBindValue(nonNullText(term));
        q.addBindValue(nonNullText(year));
        if (!execPrepared(q, error))
            return false;
        if (q.next()) {
            ownRow = q.value(0).toInt();
            const QString ownRole = q.value(1).toString();
            const QString ownAchievement = q.value(2).toString();
            // The membership as it stands already: nothing to replace.
            if (ownRole == roleText && ownAchievement == achievementText)
                return guard.commit(error);
            const QString words = QStringLiteral("%1 / %2").arg(ownRole, ownAchievement);
            // Gets the standing values one by one as well as joined into words, for example
            // "Member / Active". When it returns false the call ends with nothing written; when it
            // returns true the flow goes on to the update with ownRow set.
            if (!replacesWhatStands(holding,
                    {{QStringLiteral("role_in_club"), ownRole},
                        {QStringLiteral("achievement"), ownAchievement}},
                    words,
                    QStringLiteral("%1 is already in %2 for %3 %4 as %5. Nothing was saved.")
                        .arg(learnerForEntry(studentId), q.value(3).toString(), term, year, words),
                    error))
                return false;
        }
    }
    QSqlQuery q(database);
    if (ownRow > 0) {
        // The user chose to replace the role and achievement that stood; the
        // membership keeps its row.
        q.prepare(
            QStringLiteral("UPDATE club_memberships SET role_in_club = ?, achievement = ? WHERE id = ?"));
        q.addBindValue(roleText);
        q.addBindValue(achievementText);
        q.addBindValue(ownRow);
        return execPrepared(q, error) && guard.commit(error);
    }
    // The learner's presence is part of the statement as well.
    static const QString enrol
        = QStringLiteral("INSERT INTO club_memberships (club_id, student_id, role_in_club, "
                         "achievement, term, academic_year) SELECT ?, ?, ?, ?, ?, ? WHERE %1")
              .arg(presentPersonSql(PersonKind::Learner, QStringLiteral("?")));
    // The text was built once, with a "?" standing for the learner inside the presence condition.
    // The statement therefore has seven placeholders: six in the SELECT list and one in the WHERE.
    q.prepare(enrol);
    q.addBindValue(clubId);
    q.addBindValue(studentId);
    q.addBindValue(roleText);
    q.addBindValue(achievementText);
    q.addBindValue(nonNullText(term));
    q.addBindValue(nonNullText(year));
    // The learner's id is bound a second time, for the presence condition. It must stay last,
    // since that condition comes after the six selected values.
    q.addBindValue(studentId);
    if (!execPrepared(q, error))
        return false;
    // When the presence condition does not hold, the SELECT yields no row and the statement still
    // succeeds, having inserted nothing. The row count is the only sign of it.
    if (q.numRowsAffected() > 0)
        return guard.commit(error);
    // Asks for the reason once more so as to give its exact wording, and falls back on a general
    // sentence if that returns no text; the caller then has an explanation either way.
    setError(error,
        orDefault(absenceRefusal(
                      database, PersonKind::Learner, studentId, QStringLiteral("not enrolled in the club")),
            QStringLiteral("The learner is no longer at the school \u2014 not enrolled in the club.")));
    return false;
}

// Names a learner for audit entries and messages. It has no way to report an error: when the query
// fails or the id has no row, the text is, for id 12, "Student #12", and the calling method
// carries on.
QString DatabaseManager::learnerForEntry(int studentId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT full_name, admission_no FROM students WHERE id = ?"));
    q.addBindValue(studentId);
    if (!q.exec() || !q.next())
        return QStringLiteral("Student #%1").arg(studentId);
    return learnerEntryName(q.value(0).toString(), q.value(1).toString());
}

} // namespace orvanta
