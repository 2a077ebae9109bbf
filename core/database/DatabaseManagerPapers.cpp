// Exam paper repository and CBC project portfolio.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"

#include "core/database/DataModelReferences.h"
#include "core/records/RoleAccess.h"

#include "core/curriculum/CbcRubric.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/ChangedSinceRead.h"
#include "core/database/CodeDraw.h"
#include "core/database/MarkingScope.h"
#include "core/database/NumberSeries.h"
#include "core/database/SchoolTerms.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orvanta {

namespace {

// Local-format time without milliseconds or offset, such as "2026-03-09T14:05:00". Its fields run
// from year to second at fixed width, so these texts sort in time order.
QString isoStamp()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Reads by position, so the thirteen columns must stand in the order of the SELECT in examPapers.
// A column added or moved there has to be moved here too, or values land in the wrong members with
// no error.
ExamPaperRecord examPaperFromRow(const QSqlQuery &q)
{
    ExamPaperRecord paper;
    paper.id = q.value(0).toInt();
    paper.paperCode = q.value(1).toString();
    paper.title = q.value(2).toString();
    paper.curriculumId = q.value(3).toString();
    paper.gradeLevel = q.value(4).toString();
    paper.subject = q.value(5).toString();
    paper.term = q.value(6).toString();
    paper.academicYear = q.value(7).toString();
    paper.durationMinutes = q.value(8).toInt();
    paper.examinerName = q.value(9).toString();
    paper.instructions = q.value(10).toString();
    paper.questionsJson = q.value(11).toString();
    paper.createdAt = q.value(12).toString();
    return paper;
}

// Positions follow the SELECT in cbcProjects. Admission number, full name and grade come from the
// joined students row, so they show the learner as they are now, not as they were when the project
// was assessed.
CbcProjectRecord cbcProjectFromRow(const QSqlQuery &q)
{
    CbcProjectRecord project;
    project.id = q.value(0).toInt();
    project.studentId = q.value(1).toInt();
    project.admissionNo = q.value(2).toString();
    project.fullName = q.value(3).toString();
    project.gradeLevel = q.value(4).toString();
    project.subject = q.value(5).toString();
    project.projectTitle = q.value(6).toString();
    project.strandSubstrand = q.value(7).toString();
    project.evidenceType = q.value(8).toString();
    project.term = q.value(9).toString();
    project.academicYear = q.value(10).toString();
    project.score = q.value(11).toDouble();
    project.maxScore = q.value(12).toDouble();
    project.rubricLevel = q.value(13).toString();
    project.facilitatorRemarks = q.value(14).toString();
    project.assessedAt = q.value(15).toString();
    return project;
}

// One text for both refusals: saveCbcProject reports it directly, and deleteCbcProject returns it
// from its refusal callback.
const QString kProjectOutsideScope = QStringLiteral("This project score is outside your teaching scope.");

// A teacher's project scores follow the rule of marks: the learner's class
// is read from the learner, never taken from the record.
bool projectWithinMarkingScope(
    const MarkingScope &marking, const QSqlDatabase &database, int studentId, const QString &subject)
{
    // With no scope in force the answer comes before any query, so a learner id that does not
    // exist passes here as well.
    if (!marking.inForce())
        return true;
    QSqlQuery learner(database);
    learner.prepare(QStringLiteral("SELECT grade_level, stream FROM students WHERE id = ?"));
    learner.addBindValue(studentId);
    // Fails closed: a query error or an unknown learner counts as outside the scope.
    return execPrepared(learner) && learner.next()
        && marking.allows(learner.value(0).toString(), learner.value(1).toString(), subject);
}

// The same for a stored score; a score that no longer exists is no one's.
bool storedProjectWithinMarkingScope(const MarkingScope &marking, const QSqlDatabase &database, int projectId)
{
    // Subject and class both come from the stored row here, so the answer does not depend on what
    // the caller's record claims.
    if (!marking.inForce())
        return true;
    QSqlQuery stored(database);
    stored.prepare(QStringLiteral("SELECT s.grade_level, s.stream, p.subject FROM cbc_projects p "
                                  "JOIN students s ON s.id = p.student_id WHERE p.id = ?"));
    stored.addBindValue(projectId);
    // A failed read refuses, while a read that finds no row allows. The missing project is then
    // answered by the write itself, which for a save is "CBC project not found."
    if (!execPrepared(stored))
        return false;
    return !stored.next()
        || marking.allows(stored.value(0).toString(), stored.value(1).toString(), stored.value(2).toString());
}

} // namespace

// ---- Exam papers ----------------------------------------------------------

QString DatabaseManager::freeExamPaperCode(const QString &code, QString *error) const
{
    // Upper case first, so that "cbc-d95/1" and "CBC-D95/1" are one code. writeExamPaper folds the
    // code the same way before storing it.
    const QString wanted = code.trimmed().toUpper();
    if (wanted.isEmpty()) {
        setError(error, QStringLiteral("The paper has no code."));
        return QString();
    }
    // "CBC-D95/1" continues as "CBC-D95/2"; a code without a series number
    // starts its series at "/2".
    QString base = wanted;
    int first = 1;
    // The last slash decides, and only when something stands before it: "/5" is not split, so its
    // next try is "/5/2". A tail that is no number stays in the base, so "CBC/A" goes on as
    // "CBC/A/2".
    const int slash = wanted.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        bool numbered = false;
        const int number = wanted.mid(slash + 1).toInt(&numbered);
        if (numbered && number >= 0) {
            base = wanted.left(slash);
            first = number;
        }
    }
    // Attempt 0 offers the code as typed, later attempts count up from its number. "CBC-D95/7"
    // tries "CBC-D95/7", then "CBC-D95/8". Leading zeros survive only in attempt 0: "X/007" is
    // followed by "X/8".
    const auto draw = [&](int attempt) {
        return attempt == 0 ? wanted : QStringLiteral("%1/%2").arg(base, QString::number(first + attempt));
    };
    return drawFreeCode(db(), "exam_papers", "paper_code", draw, 1000, error);
}

bool DatabaseManager::saveExamPaperEdit(
    const ExamPaperRecord &entered, FormRead<ExamPaperRecord> &asRead, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseExamStudio, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: another desk's edit of the
    // same paper stays in every field this page left.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // Read after the transaction has started, so the comparison below is with the paper this write
    // will replace and not with an earlier copy. The empty filter loads the whole list, from which
    // the id picks one.
    const ExamPaperRecord stored = recordWithId(examPapers(QString()), asRead.read.id);
    // An id below 1 is refused by itself: a form never read from a stored paper must not pass by
    // matching the id of a blank record.
    if (asRead.read.id < 1 || stored.id != asRead.read.id) {
        setError(error, recordGoneText(QStringLiteral("question paper"), asRead.read.title));
        return false;
    }
    // Starts from what was entered, so each member has to be either compared in the checks below
    // or taken back from the stored paper after them. A member left out of both would be written
    // as entered, over another desk's change.
    ExamPaperRecord merged = entered;
    ChangedSinceRead check(QStringLiteral("the question paper \u201c%1\u201d").arg(stored.title.trimmed()));
    check.member(QStringLiteral("title"), &ExamPaperRecord::title, asRead, merged, stored);
    check.member(QStringLiteral("grade"), &ExamPaperRecord::gradeLevel, asRead, merged, stored);
    check.member(QStringLiteral("subject"), &ExamPaperRecord::subject, asRead, merged, stored);
    check.member(QStringLiteral("examiner"), &ExamPaperRecord::examinerName, asRead, merged, stored);
    check.member(QStringLiteral("instructions"), &ExamPaperRecord::instructions, asRead, merged, stored);
    check.member(QStringLiteral("questions"), &ExamPaperRecord::questionsJson, asRead, merged, stored);
    // Asked once after all six members are compared and before anything is written, so a conflict
    // in one field leaves the whole paper as it was.
    if (!check.holds(error))
        return false;
    // What the page does not show is the paper's own, as it stands.
    merged.id = stored.id;
    merged.paperCode = stored.paperCode;
    // The stored curriculum is only a starting point: writeExamPaper resolves it again together
    // with the grade, which the page may have changed.
    merged.curriculumId = stored.curriculumId;
    merged.term = stored.term;
    merged.academicYear = stored.academicYear;
    merged.durationMinutes = stored.durationMinutes;
    merged.createdAt = stored.createdAt;
    // The id is at least 1 here, so saveExamPaper takes its update path. writeExamPaper commits a
    // guard of its own inside this one, and the edit counts as saved only when this outer commit
    // succeeds too.
    if (!saveExamPaper(merged, error) || !tx.commit(error))
        return false;
    // The page's baseline moves on only after the commit. After a failed save it still holds what
    // was first read, so a second try is compared with the same starting point.
    asRead = FormRead<ExamPaperRecord>(merged, entered);
    return true;
}

bool DatabaseManager::saveExamPaper(const ExamPaperRecord &paper, QString *error)
{
    // Adding works on a copy, so the code and id drawn for a new paper do not reach the caller of
    // this method. A caller that needs them uses addExamPaper.
    if (paper.id <= 0) {
        ExamPaperRecord added = paper;
        return addExamPaper(added, error);
    }
    return writeExamPaper(paper, error);
}

bool DatabaseManager::addExamPaper(ExamPaperRecord &paper, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseExamStudio, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // The code is read free and taken in one write: another desk saving at
    // the same moment waits for this one and then draws past its code.
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    if (!tx.started(error))
        return false;
    // A code left to the store is the question bank's next (EXAM-<year>-0001),
    // past every code it drew, a deleted paper's too, and past the codes of
    // older papers (a time-stamped "EXAM-2026-4821" is stepped over).
    QString code = paper.paperCode.trimmed();
    // Both ways return an empty text on failure, with the reason left in error, so the one test
    // below covers them. A given code may come back changed: "CBC-D95/1" becomes "CBC-D95/2" when
    // the first is taken.
    code = code.isEmpty() ? drawSeriesNumber(database, NumberSeries::ExamPaper, error)
                          : freeExamPaperCode(code, error);
    if (code.isEmpty())
        return false;
    // The caller's record stays untouched until the commit. Id 0 makes writeExamPaper insert,
    // whatever id the record came with.
    ExamPaperRecord added = paper;
    added.id = 0;
    added.paperCode = code;
    int id = 0;
    if (!writeExamPaper(added, error, &id))
        return false;
    if (!tx.commit(error))
        return false;
    // Handed back only once the paper is stored. Code and id are the only members updated; a
    // creation time stamped by writeExamPaper is not copied back.
    paper.paperCode = code;
    paper.id = int(id);
    return true;
}

// The one place that writes exam_papers rows for both add and update; an id above 0 means update.
// It opens its own transaction so that a direct update is whole without an outer one. Returning
// before the commit at the end abandons the row, any drawn code and the audit entry together.
bool DatabaseManager::writeExamPaper(const ExamPaperRecord &paper, QString *error, int *addedId)
{
    if (!actingUserMay(RoleAccess::canUseExamStudio, error))
        return false;
    const QSqlDatabase database = db();
    const QString curriculumId
        = CurriculumCatalog::instance().resolveCurriculumId(paper.curriculumId, paper.gradeLevel);
    const QString now = isoStamp();
    // Anything below one minute takes the default: 0 and -5 are both stored as 90, while 1 stays
    // 1.
    const int duration = paper.durationMinutes >= 1 ? paper.durationMinutes : 90;
    // Blank questions are stored as an empty JSON array, so that readers of the column can parse
    // it.
    const QString questions = orDefault(paper.questionsJson, QStringLiteral("[]"));

    TransactionGuard tx(database);
    // Working copies, since acceptSchoolTerm takes both by pointer and the record is const. The
    // copies are what gets bound below, not the record's own members.
    QString term = paper.term;
    QString year = paper.academicYear;
    if (!tx.started(error) || !acceptSchoolTerm(database, &term, &year, error))
        return false;
    // An update whose code was cleared is given the next of the series in
    // this write, as an add is.
    QString code = paper.paperCode.trimmed().toUpper();
    if (code.isEmpty()) {
        code = drawSeriesNumber(database, NumberSeries::ExamPaper, error);
        if (code.isEmpty())
            return false;
    }
    QSqlQuery q(database);
    if (paper.id > 0) {
        q.prepare(
            QStringLiteral("UPDATE exam_papers SET paper_code = ?, title = ?, curriculum_id = ?, "
                           "grade_level = ?, subject = ?, term = ?, academic_year = ?, "
                           "duration_minutes = ?, examiner_name = ?, instructions = ?, questions_json = ? "
                           "WHERE id = ?"));
    } else {
        // An add is a plain insert: a code another paper holds fails it
        // rather than overwriting that paper.
        q.prepare(
            QStringLiteral("INSERT INTO exam_papers (paper_code, title, curriculum_id, grade_level, subject, "
                           "term, academic_year, duration_minutes, examiner_name, instructions, "
                           "questions_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    // Both statements name the same eleven columns first and in the same order, so these binds
    // serve either one. Only the twelfth differs: the id for an update, the creation time for an
    // insert. An update therefore leaves created_at alone. A new column must go into both
    // statements and into this sequence at the same place.
    q.addBindValue(code);
    q.addBindValue(nonNullText(paper.title, true));
    q.addBindValue(curriculumId);
    q.addBindValue(nonNullText(paper.gradeLevel, true));
    q.addBindValue(nonNullText(paper.subject, true));
    q.addBindValue(term);
    q.addBindValue(year);
    q.addBindValue(duration);
    q.addBindValue(nonNullText(paper.examinerName, true));
    q.addBindValue(nonNullText(paper.instructions, true));
    q.addBindValue(questions);
    if (paper.id > 0)
        q.addBindValue(paper.id);
    else
        q.addBindValue(paper.createdAt.isEmpty() ? now : paper.createdAt);
    if (!execPrepared(q, error))
        return false;
    // An UPDATE that matches no row is not an SQL error, so a paper deleted in the meantime shows
    // only in the row count.
    if (paper.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("Exam paper not found."));
        return false;
    }
    // Set before the commit, so the id is provisional at this point; addExamPaper passes it on
    // only after its own commit.
    if (addedId && paper.id <= 0)
        *addedId = q.lastInsertId().toInt();

    // The audit entry is part of the same transaction: if it cannot be written, the paper is not
    // saved either.
    if (!logAudit(QStringLiteral("EXAM_PAPER_SAVED"),
            QStringLiteral("%1 (%2 - %3)").arg(code, paper.subject, paper.gradeLevel), error))
        return false;
    return tx.commit(error);
}

QList<ExamPaperRecord> DatabaseManager::examPapers(const QString &filter) const
{
    QList<ExamPaperRecord> papers;
    QSqlQuery q(db());
    // The constant condition lets the filter be appended as a plain AND clause, or left out,
    // without changing the rest of the statement.
    QString sql
        = QStringLiteral("SELECT id, paper_code, title, curriculum_id, grade_level, subject, term, "
                         "academic_year, duration_minutes, examiner_name, instructions, questions_json, "
                         "created_at FROM exam_papers WHERE 1=1");
    const QString text = filter.trimmed();
    if (!text.isEmpty())
        sql += QStringLiteral(
            " AND (paper_code LIKE :f OR title LIKE :f OR subject LIKE :f OR grade_level LIKE :f)");
    sql += QStringLiteral(" ORDER BY id DESC");
    q.prepare(sql);
    // One bound value fills all four places. QString::arg has no escape for a doubled percent
    // sign, so "math" becomes "%%math%%", which LIKE matches just as it would "%math%".
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":f"), QStringLiteral("%%%1%%").arg(text));
    // When reading fails, the rows gathered so far are dropped: a caller gets the full list or an
    // empty one, never a part of it.
    if (!readRows(q, [&] { papers.append(examPaperFromRow(q)); }))
        return {};
    return papers;
}

bool DatabaseManager::deleteExamPaper(int paperId, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseExamStudio, error))
        return false;
    // deleteRecord does the work from this description. Unlike the project delete below, no
    // refusal callback is set, so the role check above is the only condition made here.
    RecordDelete request;
    request.table = QStringLiteral("exam_papers");
    request.id = paperId;
    request.auditAction = QStringLiteral("EXAM_PAPER_DELETED");
    return deleteRecord(request, error);
}

// ---- CBC projects ---------------------------------------------------------

QList<CbcProjectRecord> DatabaseManager::cbcProjects(int studentId, const QString &gradeLevel) const
{
    QList<CbcProjectRecord> projects;
    QString sql = QStringLiteral(
        "SELECT p.id, p.student_id, s.admission_no, s.full_name, s.grade_level, p.subject, p.project_title, "
        "p.strand_substrand, p.evidence_type, p.term, p.academic_year, p.score, p.max_score, p.rubric_level, "
        "p.facilitator_remarks, p.assessed_at FROM cbc_projects p JOIN students s ON s.id = p.student_id "
        "WHERE 1=1");
    // An id of 0 or less means every learner, and an empty grade or "All Grades" means every
    // grade. Each placeholder is bound under the same flag that put it into the statement, so the
    // two cannot drift apart.
    const bool byStudent = studentId > 0;
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    if (byStudent)
        sql += QStringLiteral(" AND p.student_id = :sid");
    if (byGrade)
        sql += QStringLiteral(" AND s.grade_level = :gr");
    // The limit applies after the filters: with 450 matching projects the newest 300 come back,
    // and older ones are reached by narrowing the learner or grade.
    sql += QStringLiteral(" ORDER BY p.id DESC LIMIT 300");
    QSqlQuery q(db());
    q.prepare(sql);
    if (byStudent)
        q.bindValue(QStringLiteral(":sid"), studentId);
    if (byGrade)
        q.bindValue(QStringLiteral(":gr"), gradeLevel);
    if (!readRows(q, [&] { projects.append(cbcProjectFromRow(q)); }))
        return {};
    return projects;
}

bool DatabaseManager::saveCbcProject(const CbcProjectRecord &project, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canRecordMarks, error))
        return false;
    // Title and subject are tested trimmed, so blanks alone count as missing.
    if (project.studentId < 1 || project.projectTitle.trimmed().isEmpty()
        || project.subject.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Learner, learning area, and project title are required."));
        return false;
    }

    // Two questions are asked of this scope: may the user mark the learner and subject entered,
    // and, for an edit, those stored. Without the second, a project of another class could be
    // taken over by saving it under a learner of one's own.
    const MarkingScope marking(teacherScopeFor(actingUser()), db());
    // An edit must stay within the scope for the score it replaces too.
    if (!projectWithinMarkingScope(marking, db(), project.studentId, project.subject)
        || (project.id > 0 && !storedProjectWithinMarkingScope(marking, db(), project.id))) {
        setError(error, kProjectOutsideScope);
        return false;
    }

    // A maximum of 0 or less becomes 20, which also keeps the division below away from zero. A
    // score of 12 with no maximum counts as 12 of 20, or 60 percent.
    const double maximum = project.maxScore > 0 ? project.maxScore : 20.0;
    // The clamp serves the rubric only: 25 of 20 gives 125 and is rated as 100, yet the score is
    // stored as 25.
    const double percentage = std::clamp(project.score / maximum * 100.0, 0.0, 100.0);
    // A level already in the record wins, even if the score has changed since. To have it worked
    // out afresh from the percentage, the caller must pass it blank.
    QString rubric = project.rubricLevel.trimmed();
    if (rubric.isEmpty())
        rubric = cbcRubricForScore(percentage).code;

    // Trimmed, then defaulted: a member of blanks only takes its default.
    const QString evidence = orDefault(project.evidenceType, QStringLiteral("Portfolio Artifact"));
    // A missing term falls back to the school's current term setting, and to "Term 3" when that is
    // not set. The defaults go in first, so acceptSchoolTerm judges the values that will really be
    // stored.
    QString term = orDefault(project.term, setting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    QString year = orDefault(project.academicYear, currentAcademicYear());
    if (!acceptSchoolTerm(db(), &term, &year, error))
        return false;
    // A day the caller gives is a day of the school's years (one left as
    // the file holds it is written back as it stands).
    if (!acceptMovedSchoolDate(db(), "cbc_projects", "assessed_at", project.id, project.assessedAt,
            DateForm::DayOrTime, QStringLiteral("The assessment date"), error))
        return false;
    // Filled in after the check above, which must see the date as the caller gave it. The default
    // is a day without a time, while a given value may carry one.
    const QString assessedAt
        = orDefault(project.assessedAt, Clock::today().toString(QStringLiteral("yyyy-MM-dd")));

    QSqlQuery q(db());
    if (project.id > 0) {
        q.prepare(
            QStringLiteral("UPDATE cbc_projects SET student_id = ?, subject = ?, project_title = ?, "
                           "strand_substrand = ?, evidence_type = ?, term = ?, academic_year = ?, score = ?, "
                           "max_score = ?, rubric_level = ?, facilitator_remarks = ?, assessed_at = ? "
                           "WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO cbc_projects (student_id, subject, project_title, strand_substrand, "
                           "evidence_type, term, academic_year, score, max_score, rubric_level, "
                           "facilitator_remarks, assessed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    // Twelve binds shared by both statements in the same column order; the update adds the id as
    // the thirteenth. Unlike a paper's creation time, assessed_at is written by an update as well.
    q.addBindValue(project.studentId);
    q.addBindValue(nonNullText(project.subject, true));
    q.addBindValue(nonNullText(project.projectTitle, true));
    q.addBindValue(nonNullText(project.strandSubstrand, true));
    q.addBindValue(nonNullText(evidence, true));
    q.addBindValue(nonNullText(term, true));
    q.addBindValue(nonNullText(year, true));
    q.addBindValue(project.score);
    // The maximum actually used is stored, not the one passed in, so score and rubric can still be
    // matched when the row is read later.
    q.addBindValue(maximum);
    q.addBindValue(rubric);
    q.addBindValue(nonNullText(project.facilitatorRemarks, true));
    q.addBindValue(nonNullText(assessedAt, true));
    if (project.id > 0)
        q.addBindValue(project.id);
    if (!execPrepared(q, error))
        return false;
    // This is where an edit of a vanished project ends up, because the scope check above lets a
    // missing row through.
    if (project.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("CBC project not found."));
        return false;
    }
    return true;
}

bool DatabaseManager::deleteCbcProject(int projectId, QString *error, const CbcProjectRecord *asShown)
{
    if (!actingUserMay(RoleAccess::canRecordMarks, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("cbc_projects");
    request.id = projectId;
    request.auditAction = QStringLiteral("CBC_PROJECT_DELETED");
    // Copied, so that the callback owns its data and does not depend on how long the caller's
    // record lives. Without asShown the comparison is skipped and only the scope is checked.
    std::optional<CbcProjectRecord> shown;
    if (asShown)
        shown = *asShown;
    // The scope is read in the delete's transaction, against the project as stored.
    request.refusal = [this, projectId, shown](const QSqlDatabase &database) {
        if (!storedProjectWithinMarkingScope(
                MarkingScope(teacherScopeFor(actingUser()), database), database, projectId))
            return QString(kProjectOutsideScope);
        if (!shown)
            return QString();
        // Whose project and which: what the question named, read under the
        // delete's write lock.
        QSqlQuery stored(database);
        // The left join keeps a project in the result even if its learner row is missing, so the
        // comparison can still be made; name and admission number are then blank.
        stored.prepare(
            QStringLiteral("SELECT p.student_id, p.project_title, s.full_name, s.admission_no FROM "
                           "cbc_projects p LEFT JOIN students s ON s.id = p.student_id WHERE p.id = ?"));
        stored.addBindValue(projectId);
        if (!execPrepared(stored) || !stored.next())
            return QString();
        // Only learner and title are compared, exactly as stored. A score or remark changed at
        // another desk does not stop the delete, since it is still the same learner's same
        // project.
        if (stored.value(0).toInt() == shown->studentId && stored.value(1).toString() == shown->projectTitle)
            return QString();
        // The three values go into a single arg call, which fills all places in one pass. A title
        // that itself contains "%1" is therefore shown as it is and not filled in again.
        return QStringLiteral("This project was changed at another desk since the list was read: it is now "
                              "%1 (%2): \"%3\". Nothing was removed; look at the list again.")
            .arg(stored.value(2).toString(), stored.value(3).toString(), stored.value(1).toString());
    };
    return deleteRecord(request, error);
}

} // namespace orvanta
