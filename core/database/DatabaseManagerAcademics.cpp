// Assessment marks (graded when they are saved) and the class results that
// rank a class from them.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"

#include "core/database/PersonPresence.h"

#include "core/database/DataModelReferences.h"
#include "core/records/RoleAccess.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/EditInOneTransaction.h"
#include "core/database/MarkWriter.h"
#include "core/database/MarkingScope.h"
#include "core/database/SchoolTerms.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <optional>

namespace orvanta {

namespace {

const char kNoBand[] = "---";

// The columns assessmentFromRow reads, with the learner each mark belongs to.
#define ORVANTA_MARK_COLUMNS                                                                                 \
    "SELECT a.id, a.student_id, s.full_name, s.admission_no, s.grade_level, a.subject, "                     \
    "COALESCE(NULLIF(a.curriculum_id, ''), NULLIF(s.curriculum_id, ''), 'kenyan_cbc'), a.term, "             \
    "a.academic_year, a.exam_type, a.score, a.rubric_level, a.points, "                                      \
    "COALESCE(NULLIF(a.points_real, 0.0), CAST(a.points AS REAL)), a.competency_summary, "                   \
    "a.teacher_remarks, a.assessed_at "
const char kMarkSelect[] = ORVANTA_MARK_COLUMNS "FROM assessments a JOIN students s ON s.id = a.student_id";
// The same for one page of the list: the learners are walked in admission
// order and each learner's marks by subject (the student and subject index),
// so a page deep in 200,000 marks is read without sorting them all.
const char kMarkPageSelect[]
    = ORVANTA_MARK_COLUMNS "FROM students s CROSS JOIN assessments a ON a.student_id = s.id";
#undef ORVANTA_MARK_COLUMNS
// The order of every marks list: by learner, subject and entry.
const char kMarkOrder[] = " ORDER BY s.admission_no ASC, a.subject ASC, a.id ASC";

AssessmentRecord assessmentFromRow(const QSqlQuery &q, const CurriculumCatalog &catalog)
{
    AssessmentRecord r;
    r.id = q.value(0).toInt();
    r.studentId = q.value(1).toInt();
    r.fullName = q.value(2).toString();
    r.admissionNo = q.value(3).toString();
    r.gradeLevel = q.value(4).toString();
    r.subject = q.value(5).toString();
    r.curriculumId = catalog.resolveCurriculumId(q.value(6).toString(), r.gradeLevel);
    r.term = q.value(7).toString();
    r.academicYear = q.value(8).toString();
    r.examType = q.value(9).toString();
    r.score = q.value(10).toDouble();
    r.rubricLevel = q.value(11).toString();
    r.points = q.value(12).toInt();
    r.pointsReal = q.value(13).toDouble();
    r.competencySummary = q.value(14).toString();
    r.teacherRemarks = q.value(15).toString();
    r.assessedAt = q.value(16).toString();
    return r;
}

// The marks of the store, ordered by learner, subject and entry. An empty grade or term, "All
// Grades" and "All Terms" leave that filter out; a null year means every year.
QList<AssessmentRecord> readAssessments(const QSqlDatabase &database, const QString &gradeLevel,
    const QString &term, const QString *academicYear, int studentId)
{
    QList<AssessmentRecord> result;
    if (!database.isOpen())
        return result;
    QString sql = QLatin1String(kMarkSelect) + QStringLiteral(" WHERE 1=1");
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    const bool byTerm = !term.isEmpty() && term != QLatin1String("All Terms");
    const bool byYear = academicYear != nullptr;
    const bool byStudent = studentId > 0;
    if (byGrade)
        sql += QStringLiteral(" AND s.grade_level = :grade");
    if (byTerm)
        sql += QStringLiteral(" AND a.term = :term");
    if (byYear)
        sql += QStringLiteral(" AND a.academic_year = :year");
    if (byStudent)
        sql += QStringLiteral(" AND a.student_id = :sid");
    // The id breaks ties so that marks of one learner and subject always come
    // in the order they were entered.
    sql += QLatin1String(kMarkOrder);

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (byGrade)
        q.bindValue(QStringLiteral(":grade"), gradeLevel);
    if (byTerm)
        q.bindValue(QStringLiteral(":term"), term);
    if (byYear)
        q.bindValue(QStringLiteral(":year"), *academicYear);
    if (byStudent)
        q.bindValue(QStringLiteral(":sid"), studentId);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    if (!readRows(q, [&] { result.append(assessmentFromRow(q, catalog)); }))
        return {};
    return result;
}

// The stored texts of one indexed column (a constant of the caller's) that
// equal one of `wanted` in any letter case. The scope compares names the way
// the rest of the program does (all of Unicode); SQL then matches the stored
// texts exactly. The distinct values are walked through the column's index,
// one step per value, so a table of 200,000 marks costs a dozen look-ups.
QStringList storedTextsMatching(
    const QSqlDatabase &database, const char *table, const char *column, const QStringList &wanted)
{
    QStringList matching;
    if (wanted.isEmpty())
        return matching;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    const QString sql
        = QStringLiteral("WITH RECURSIVE v(x) AS (SELECT MIN(%2) FROM %1 UNION ALL "
                         "SELECT (SELECT MIN(%2) FROM %1 WHERE %2 > v.x) FROM v WHERE v.x IS NOT NULL) "
                         "SELECT x FROM v WHERE x IS NOT NULL")
              .arg(QLatin1String(table), QLatin1String(column));
    if (!q.exec(sql))
        return matching;
    if (!forEachRow(q, [&] {
            const QString stored = q.value(0).toString();
            if (wanted.contains(stored, Qt::CaseInsensitive))
                matching.append(stored);
        }))
        return {};
    return matching;
}

// The conditions of the marks list after "WHERE 1=1", with their values in
// placeholder order.
struct MarkConditions
{
    QString sql;
    QVariantList values;
};

// What a scoped teacher's marks are: those of the teacher's own class in
// any stream, and those of the taught subjects in every grade, as the rows
// spell them. A scope that names neither reaches no mark.
struct MarkReach
{
    QStringList grades;
    QStringList subjects;
};

MarkReach markReach(const QSqlDatabase &database, const TeacherScope &scope)
{
    MarkReach reach;
    if (!scope.classGrade.isEmpty())
        reach.grades
            = storedTextsMatching(database, "students", "grade_level", QStringList{scope.classGrade});
    reach.subjects = storedTextsMatching(database, "assessments", "subject", scope.subjects);
    return reach;
}

MarkConditions markListConditions(const QSqlDatabase &database, const TeacherScope &scope,
    const QString &gradeLevel, const QString &term, int studentId, const QString &search)
{
    MarkConditions c;
    if (!gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades")) {
        c.sql += QStringLiteral(" AND s.grade_level = ?");
        c.values << gradeLevel;
    }
    if (!term.isEmpty() && term != QLatin1String("All Terms")) {
        c.sql += QStringLiteral(" AND a.term = ?");
        c.values << term;
    }
    if (studentId > 0) {
        c.sql += QStringLiteral(" AND a.student_id = ?");
        c.values << studentId;
    }
    if (scope.scoped) {
        const MarkReach reach = markReach(database, scope);
        QStringList parts;
        if (!reach.grades.isEmpty())
            parts << QStringLiteral("s.grade_level IN (%1)").arg(bindPlaceholders(reach.grades.size()));
        if (!reach.subjects.isEmpty())
            parts << QStringLiteral("a.subject IN (%1)").arg(bindPlaceholders(reach.subjects.size()));
        c.sql += parts.isEmpty() ? QStringLiteral(" AND 0")
                                 : QStringLiteral(" AND (%1)").arg(parts.join(QStringLiteral(" OR ")));
        for (const QString &grade : reach.grades)
            c.values << grade;
        for (const QString &subject : reach.subjects)
            c.values << subject;
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // The text is looked for as typed: its own % and _ are no wildcards.
        // LIKE finds letters in any case by the search rule of the Students
        // page (useSearchRuleForLike), "ZOË" as "zoë".
        // The learner's columns are searched once a learner, not once a
        // mark: forty marks a learner made a text that matched nobody cost
        // five searches on each of 200,000 marks.
        const QString pattern = containsPattern(text);
        const QString like = QStringLiteral(" LIKE ? ESCAPE '\\'");
        c.sql += QStringLiteral(" AND (a.student_id IN (SELECT id FROM students WHERE admission_no%1 "
                                "OR full_name%1 OR grade_level%1) OR a.subject%1 OR a.teacher_remarks%1)")
                     .arg(like);
        for (int column = 0; column < 5; ++column)
            c.values << pattern;
    }
    return c;
}

void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &value : values)
        q.addBindValue(value);
}

int roundHalfAwayFromZero(double value)
{
    return int(std::lround(value));
}

// Running sums of one subject over the whole class: one figure a learner.
struct SubjectTally
{
    double total = 0.0;
    int count = 0;
};

// What a broadsheet shows for one learner in one subject.
struct SubjectFigure
{
    double score = 0.0;
    QString band;
    double points = 0.0;
};

// One learner's marks of one subject in the set a broadsheet reads (every
// assessment type, or one).
struct SubjectMarks
{
    double total = 0.0;
    int count = 0;
    QString band;
    double points = 0.0;

    void add(double score, const QString &storedBand, double storedPoints)
    {
        total += score;
        ++count;
        band = storedBand;
        points = storedPoints;
    }

    // The subject's figure is the mean of its marks, as the report card
    // prints it. A single mark keeps the band and points stored with it;
    // the mean of several is graded under the learner's curriculum, since
    // no stored band belongs to it.
    SubjectFigure figure(const CurriculumCatalog &catalog, const QString &curriculumId) const
    {
        SubjectFigure f;
        if (count == 0)
            return f;
        f.score = total / count;
        if (count == 1) {
            f.band = band;
            f.points = points;
        } else {
            const CurriculumGradeResult grade = catalog.gradeForScore(f.score, curriculumId);
            f.band = grade.grade;
            f.points = grade.points;
        }
        return f;
    }
};

} // namespace

QList<AssessmentRecord> DatabaseManager::assessments(
    const QString &gradeLevel, const QString &term, int studentId) const
{
    return readAssessments(db(), gradeLevel, term, nullptr, studentId);
}

QList<AssessmentRecord> DatabaseManager::reportCardAssessments(
    int studentId, const QString &term, const QString &academicYear) const
{
    // A card is about one learner in one year: without a learner there is nothing to show, and
    // the year always narrows the list (an empty year matches only marks stored without one).
    if (studentId <= 0)
        return {};
    return readAssessments(db(), QString(), term, &academicYear, studentId);
}

bool DatabaseManager::visitAssessmentsOfYear(const QString &gradeLevel, const QString &term,
    const QString &academicYear, const std::function<void(const AssessmentRecord &)> &visit) const
{
    return visitAssessmentsOfYearOn(db(), gradeLevel, term, academicYear, visit);
}

bool DatabaseManager::visitAssessmentsOfYearOn(const QSqlDatabase &database, const QString &gradeLevel,
    const QString &term, const QString &academicYear,
    const std::function<void(const AssessmentRecord &)> &visit)
{
    if (!database.isOpen())
        return false;
    const bool byGrade = !gradeLevel.isEmpty() && gradeLevel != QLatin1String("All Grades");
    const bool byTerm = !term.isEmpty() && term != QLatin1String("All Terms");
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    // The learners' texts are read once per learner from a query of their
    // own: the driver turns every selected text of every row into a string,
    // and a whole school has forty marks per learner.
    struct MarkLearnerTexts
    {
        QString fullName;
        QString admissionNo;
        QString gradeLevel;
        QString curriculumText;
        QString curriculumId;
    };
    QHash<int, MarkLearnerTexts> learners;
    QSqlQuery learnerQuery(database);
    learnerQuery.setForwardOnly(true);
    learnerQuery.prepare(QStringLiteral("SELECT id, full_name, admission_no, grade_level, "
                                        "COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc') FROM students")
        + (byGrade ? QStringLiteral(" WHERE grade_level = ?") : QString()));
    if (byGrade)
        learnerQuery.addBindValue(gradeLevel);
    const auto learnerFromRow = [&catalog](const QSqlQuery &q) {
        MarkLearnerTexts texts{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString(), QString()};
        texts.curriculumId = catalog.resolveCurriculumId(texts.curriculumText, texts.gradeLevel);
        return texts;
    };
    if (!readRows(learnerQuery,
            [&] { learners.insert(learnerQuery.value(0).toInt(), learnerFromRow(learnerQuery)); }))
        return false;

    // The learners are walked in admission order and each learner's marks by
    // subject (the student and subject index), so the marks need no sort.
    QString sql = QStringLiteral(
        "SELECT a.id, a.student_id, a.subject, NULLIF(a.curriculum_id, ''), %1, a.score, a.points "
        "FROM students s CROSS JOIN assessments a ON a.student_id = s.id WHERE a.academic_year = :year")
                      .arg(byTerm ? QStringLiteral("NULL") : QStringLiteral("a.term"));
    if (byGrade)
        sql += QStringLiteral(" AND s.grade_level = :grade");
    if (byTerm)
        sql += QStringLiteral(" AND a.term = :term");
    sql += QLatin1String(kMarkOrder);

    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":year"), academicYear);
    if (byGrade)
        q.bindValue(QStringLiteral(":grade"), gradeLevel);
    if (byTerm)
        q.bindValue(QStringLiteral(":term"), term);
    // A school has a handful of curriculum and grade pairs; each is resolved once.
    QHash<QPair<QString, QString>, QString> resolved;
    AssessmentRecord r;
    r.academicYear = academicYear;
    if (byTerm)
        r.term = term;
    const MarkLearnerTexts *learner = nullptr;
    MarkLearnerTexts lateLearner;
    bool first = true;
    return readRows(q, [&] {
        r.id = q.value(0).toInt();
        const int studentId = q.value(1).toInt();
        if (first || studentId != r.studentId) {
            first = false;
            r.studentId = studentId;
            const auto known = learners.constFind(studentId);
            if (known != learners.cend()) {
                learner = &known.value();
            } else {
                // A learner added since the learners were read.
                QSqlQuery one(database);
                one.prepare(QStringLiteral("SELECT id, full_name, admission_no, grade_level, "
                                           "COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc') FROM students "
                                           "WHERE id = ?"));
                one.addBindValue(studentId);
                lateLearner = execPrepared(one) && one.next() ? learnerFromRow(one) : MarkLearnerTexts();
                learner = &lateLearner;
            }
            r.fullName = learner->fullName;
            r.admissionNo = learner->admissionNo;
            r.gradeLevel = learner->gradeLevel;
        }
        r.subject = q.value(2).toString();
        const QString ownCurriculum = q.value(3).toString();
        if (ownCurriculum.isEmpty()) {
            r.curriculumId = learner->curriculumId;
        } else {
            const QPair<QString, QString> curriculum{ownCurriculum, r.gradeLevel};
            auto known = resolved.constFind(curriculum);
            if (known == resolved.cend())
                known = resolved.insert(
                    curriculum, catalog.resolveCurriculumId(curriculum.first, curriculum.second));
            r.curriculumId = known.value();
        }
        if (!byTerm)
            r.term = q.value(4).toString();
        r.score = q.value(5).toDouble();
        r.points = q.value(6).toInt();
        visit(r);
    });
}

QHash<int, MarkTally> DatabaseManager::markTallies(const QList<int> &onlyStudentIds) const
{
    QHash<int, MarkTally> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT a.student_id, COUNT(*), TOTAL(a.score) FROM assessments a "
                             "JOIN students s ON s.id = a.student_id%1 GROUP BY a.student_id")
                  .arg(onlyStudentIds.isEmpty() ? QString()
                                                : QStringLiteral(" WHERE a.student_id IN (%1)")
                                                      .arg(bindPlaceholders(onlyStudentIds.size()))));
    for (const int id : onlyStudentIds)
        q.addBindValue(id);
    if (!readRows(q, [&] {
            result.insert(q.value(0).toInt(), MarkTally{q.value(1).toInt(), q.value(2).toDouble()});
        }))
        return {};
    return result;
}

int DatabaseManager::marksAtPlace(const AssessmentRecord &mark) const
{
    const Place &markPlace = *keyedPlace(QStringLiteral("assessments"), QStringLiteral("place_key"));
    const QString key = placeKey(markPlace,
        {mark.subject, mark.term, mark.academicYear,
            orDefault(mark.examType.trimmed(), QStringLiteral("End-Term Assessment"))});
    QList<qint64> standing;
    if (!rowsAtPlace(db(), markPlace, key, {{QStringLiteral("student_id"), mark.studentId}}, &standing))
        return 0;
    standing.removeAll(qint64(mark.id));
    return int(standing.size());
}

bool DatabaseManager::saveAssessment(const AssessmentRecord &mark, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canRecordMarks, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // A new mark is for a learner at the school; a stored one may still be
    // corrected after she left. Her status is read under the write lock, so
    // another desk cannot set her Transferred between the reading and the
    // mark.
    std::optional<TransactionGuard> presenceHeld;
    if (mark.id <= 0 && TransactionGuard::depth(database.connectionName()) == 0) {
        presenceHeld.emplace(database, TransactionGuard::Immediate{});
        if (!presenceHeld->started(error))
            return false;
    }
    if (mark.id <= 0) {
        const QString absent = absenceRefusal(
            database, PersonKind::Learner, mark.studentId, QStringLiteral("no mark recorded"));
        if (!absent.isEmpty()) {
            setError(error, absent);
            return false;
        }
    }
    const MarkingScope marking(teacherScopeFor(actingUser()), database);
    if (marking.inForce()) {
        // The learner's class is read from the learner, never taken from the
        // mark; an edit must also stay within the scope for the mark it
        // replaces.
        QSqlQuery learner(database);
        learner.prepare(QStringLiteral("SELECT grade_level, stream FROM students WHERE id = ?"));
        learner.addBindValue(mark.studentId);
        bool allowed = execPrepared(learner) && learner.next()
            && marking.allows(learner.value(0).toString(), learner.value(1).toString(), mark.subject);
        if (allowed && mark.id > 0) {
            QSqlQuery stored(database);
            stored.prepare(QStringLiteral("SELECT s.grade_level, s.stream, a.subject FROM assessments a "
                                          "JOIN students s ON s.id = a.student_id WHERE a.id = ?"));
            stored.addBindValue(mark.id);
            if (execPrepared(stored) && stored.next()) {
                allowed = marking.allows(
                    stored.value(0).toString(), stored.value(1).toString(), stored.value(2).toString());
            }
        }
        if (!allowed) {
            setError(error, QStringLiteral("This mark is outside your teaching scope."));
            return false;
        }
    }
    AssessmentRecord filled = mark;
    filled.curriculumId = mark.curriculumId.trimmed();
    if (filled.curriculumId.isEmpty() || filled.gradeLevel.isEmpty()) {
        QSqlQuery learner(database);
        learner.prepare(QStringLiteral("SELECT COALESCE(NULLIF(curriculum_id, ''), curriculum), grade_level "
                                       "FROM students WHERE id = ?"));
        learner.addBindValue(mark.studentId);
        if (execPrepared(learner) && learner.next()) {
            if (filled.curriculumId.isEmpty())
                filled.curriculumId = learner.value(0).toString();
            if (filled.gradeLevel.isEmpty())
                filled.gradeLevel = learner.value(1).toString();
        }
    }
    // The settings and the date are read only when the mark leaves them
    // empty: a mark-sheet import saves tens of thousands of marks that carry
    // all three.
    filled.term = mark.term.trimmed();
    if (filled.term.isEmpty())
        filled.term = currentTerm();
    filled.academicYear = mark.academicYear.trimmed();
    if (filled.academicYear.isEmpty())
        filled.academicYear = currentAcademicYear();
    filled.assessedAt = mark.assessedAt.trimmed();
    if (!acceptMovedSchoolDate(database, "assessments", "assessed_at", mark.id, filled.assessedAt,
            DateForm::DayOrTime, QStringLiteral("The assessment date"), error))
        return false;
    if (filled.assessedAt.isEmpty())
        filled.assessedAt = Clock::today().toString(Qt::ISODate);
    MarkWriter writer(database, actingUser().username);
    if (!writer.write(filled, error))
        return false;
    return !presenceHeld || presenceHeld->commit(error);
}

QString learnerEntryName(const QString &fullName, const QString &admissionNo)
{
    return QStringLiteral("%1 (%2)").arg(fullName.trimmed(), admissionNo.trimmed());
}

MarkWriter::MarkWriter(const QSqlDatabase &database, const QString &actor)
    : m_database(database)
    , m_inPlace(database)
    , m_update(database)
    , m_insert(database)
    , m_learner(database)
    , m_stored(database)
    , m_savepoint(database)
    , m_audit(database, actor)
{ }

QString MarkWriter::learnerName(int studentId)
{
    const auto known = m_names.constFind(studentId);
    if (known != m_names.constEnd())
        return known.value();
    if (!m_learnerPrepared)
        m_learnerPrepared
            = m_learner.prepare(QStringLiteral("SELECT full_name, admission_no FROM students WHERE id = ?"));
    m_learner.addBindValue(studentId);
    QString name = QStringLiteral("Student #%1").arg(studentId);
    if (m_learnerPrepared && m_learner.exec() && m_learner.next())
        name = learnerEntryName(m_learner.value(0).toString(), m_learner.value(1).toString());
    m_learner.finish();
    return name;
}

QString MarkWriter::marksInWords(const QList<qint64> &ids)
{
    QStringList words;
    QSqlQuery q(m_database);
    q.prepare(QStringLiteral("SELECT score, rubric_level, assessed_at FROM assessments WHERE id = ?"));
    for (qint64 id : ids) {
        q.addBindValue(id);
        if (execPrepared(q) && q.next())
            words << QStringLiteral("%1 (%2), recorded %3")
                         .arg(QString::number(q.value(0).toDouble(), 'g', 6), q.value(1).toString(),
                             q.value(2).toString());
        q.finish();
    }
    return words.join(QStringLiteral("; "));
}

bool MarkWriter::write(AssessmentRecord &mark, QString *error)
{
    if (!ensureOpen(m_database, error))
        return false;
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QPair<QString, QString> place(mark.curriculumId.trimmed(), mark.gradeLevel);
    auto resolved = m_curricula.constFind(place);
    if (resolved == m_curricula.constEnd())
        resolved = m_curricula.insert(place, catalog.resolveCurriculumId(place.first, place.second));
    const QString curriculumId = resolved.value();
    const CurriculumGradeResult band = catalog.gradeForScore(mark.score, curriculumId);
    auto summary = m_summaries.constFind(curriculumId);
    if (summary == m_summaries.constEnd()) {
        const QStringList competencies = catalog.curriculumDefinition(curriculumId).competencies;
        summary = m_summaries.insert(curriculumId,
            competencies.isEmpty() ? QStringLiteral("Subject Mastery & Analytical Application")
                                   : competencies.mid(0, 3).join(QStringLiteral(", ")));
    }
    const QString examType = orDefault(mark.examType.trimmed(), QStringLiteral("End-Term Assessment"));
    bool isUpdate = mark.id > 0;

    // What stands at the mark's place is read in the transaction that
    // writes it: outermost, it holds the file's lock from that read on.
    std::optional<TransactionGuard> guard;
    if (TransactionGuard::depth(m_database.connectionName()) == 0)
        guard.emplace(m_database, TransactionGuard::ReadThenWrite{});
    else
        guard.emplace(m_database, m_savepoint);
    TransactionGuard &tx = *guard;
    if (!tx.started(error))
        return false;
    const QString subject = nonNullText(mark.subject, true);
    QString term = nonNullText(mark.term, true);
    QString year = nonNullText(mark.academicYear, true);
    // An edit that keeps the mark's term and year keeps them as stored, even
    // a term an older file or an earlier portal wrote off the school's list:
    // a remarks-only save never moves a mark nor is refused over it.
    bool periodAsStored = false;
    if (isUpdate) {
        if (!m_storedPrepared)
            m_storedPrepared = m_stored.prepare(
                QStringLiteral("SELECT term, academic_year FROM assessments WHERE id = ?"));
        m_stored.addBindValue(mark.id);
        const bool read = execPrepared(m_stored, error);
        periodAsStored = read && m_stored.next() && m_stored.value(0).toString() == term
            && m_stored.value(1).toString() == year;
        m_stored.finish();
        if (!read)
            return false;
    }
    if (!periodAsStored && !acceptSchoolTerm(m_database, &term, &year, error))
        return false;
    const Place &markPlace = *keyedPlace(QStringLiteral("assessments"), QStringLiteral("place_key"));
    const QString placeKeyText = placeKey(markPlace, {subject, term, year, examType});
    {
        QList<qint64> standing;
        if (!m_placeRows)
            m_placeRows.emplace(m_database, markPlace, QStringList{QStringLiteral("student_id")});
        if (!m_placeRows->rows(placeKeyText, {mark.studentId}, &standing, error))
            return false;
        if (isUpdate)
            standing.removeAll(qint64(mark.id));
        if (!isUpdate && mark.replaceAtPlace && standing.size() == 1) {
            mark.id = int(standing.constFirst());
            isUpdate = true;
        } else if (!standing.isEmpty()) {
            setError(error,
                QStringLiteral("%1 already has %2 in %3, %4 %5, %6: %7. Nothing was saved.")
                    .arg(learnerName(mark.studentId),
                        standing.size() == 1 ? QStringLiteral("a mark")
                                             : QStringLiteral("%1 marks").arg(standing.size()),
                        subject.trimmed(), term.trimmed(), year.trimmed(), examType, marksInWords(standing)));
            return false;
        }
    }
    const QString rubric = nonNullText(band.grade, true);
    const QString competencySummary
        = nonNullText(orDefault(mark.competencySummary.trimmed(), summary.value()));
    const QString remarks = nonNullText(orDefault(mark.teacherRemarks.trimmed(), band.descriptor));
    const QString assessedAt = nonNullText(mark.assessedAt, true);
    // The mark's own values, in the order both statements name them.
    const auto bindMarkValues = [&](QSqlQuery &q) {
        q.addBindValue(mark.score);
        q.addBindValue(rubric);
        q.addBindValue(roundHalfAwayFromZero(band.points));
        q.addBindValue(band.points);
        q.addBindValue(competencySummary);
        q.addBindValue(remarks);
        q.addBindValue(assessedAt);
    };
    bool written = false;
    if (isUpdate) {
        // A mark saved again at its place (the same learner, subject, term,
        // year and exam type: every mark of a sheet imported again) sets
        // only its own values, leaving the indexes over its place unwritten.
        if (!m_inPlacePrepared) {
            m_inPlacePrepared = m_inPlace.prepare(QStringLiteral(
                "UPDATE assessments SET curriculum_id = ?, score = ?, rubric_level = ?, points = ?, "
                "points_real = ?, competency_summary = ?, teacher_remarks = ?, assessed_at = ? "
                "WHERE id = ? AND student_id = ? AND subject = ? AND term = ? AND academic_year = ? "
                "AND exam_type = ?"));
            if (!m_inPlacePrepared) {
                setError(error, m_inPlace.lastError().text());
                return false;
            }
        }
        m_inPlace.addBindValue(nonNullText(curriculumId));
        bindMarkValues(m_inPlace);
        m_inPlace.addBindValue(mark.id);
        m_inPlace.addBindValue(mark.studentId);
        m_inPlace.addBindValue(subject);
        m_inPlace.addBindValue(term);
        m_inPlace.addBindValue(year);
        m_inPlace.addBindValue(examType);
        if (!execPrepared(m_inPlace, error))
            return false;
        written = m_inPlace.numRowsAffected() > 0;
    }
    QSqlQuery &q = isUpdate ? m_update : m_insert;
    if (!written) {
        bool &prepared = isUpdate ? m_updatePrepared : m_insertPrepared;
        if (!prepared) {
            prepared = isUpdate
                ? q.prepare(QStringLiteral(
                    "UPDATE assessments SET student_id = ?, curriculum_id = ?, subject = ?, term = ?, "
                    "academic_year = ?, exam_type = ?, score = ?, rubric_level = ?, points = ?, "
                    "points_real = ?, competency_summary = ?, teacher_remarks = ?, assessed_at = ?, "
                    "place_key = ? WHERE id = ?"))
                : q.prepare(QStringLiteral(
                    "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                    "exam_type, score, rubric_level, points, points_real, competency_summary, "
                    "teacher_remarks, assessed_at, place_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?)"));
            if (!prepared) {
                setError(error, q.lastError().text());
                return false;
            }
        }
        q.addBindValue(mark.studentId);
        q.addBindValue(nonNullText(curriculumId));
        q.addBindValue(subject);
        q.addBindValue(term);
        q.addBindValue(year);
        q.addBindValue(examType);
        bindMarkValues(q);
        q.addBindValue(storedPlaceKey(placeKeyText));
        if (isUpdate)
            q.addBindValue(mark.id);
        if (!execPrepared(q, error))
            return false;
        if (isUpdate && q.numRowsAffected() < 1) {
            setError(error, QStringLiteral("No mark with id %1 exists.").arg(mark.id));
            return false;
        }
    }
    const int id = isUpdate ? mark.id : q.lastInsertId().toInt();

    QString reason;
    if (!m_audit.append(QStringLiteral("ASSESSMENT_SAVED"),
            QStringLiteral("%1 [%2] %3: %4 (%5)")
                .arg(learnerName(mark.studentId), curriculumId, mark.subject,
                    QString::number(mark.score, 'g', 6), band.grade),
            &reason)) {
        setError(error,
            QStringLiteral("Nothing was saved: the audit log could not record it (%1).")
                .arg(reason.trimmed().isEmpty() ? QStringLiteral("unknown error") : reason.trimmed()));
        return false;
    }
    if (!tx.commit(error))
        return false;
    // Only a mark that stands gets its id: a savepoint rolled back takes the
    // row, and its id may be given to another.
    mark.id = id;
    return true;
}

bool DatabaseManager::saveAssessmentEdit(
    const AssessmentRecord &mark, FormRead<AssessmentRecord> &asRead, QString *error)
{
    if (mark.id <= 0)
        return saveAssessment(mark, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: a score a teacher's phone
    // changed while the form was open is not undone by a remark typed here.
    return saveEditInOneTransaction(
        database, mark, asRead.read.subject.trimmed(), "mark",
        [&] {
            QSqlQuery q(database);
            q.setForwardOnly(true);
            q.prepare(QLatin1String(kMarkSelect) + QStringLiteral(" WHERE a.id = ?"));
            q.addBindValue(mark.id);
            AssessmentRecord stored;
            if (execPrepared(q) && q.next())
                stored = assessmentFromRow(q, CurriculumCatalog::instance());
            return stored;
        },
        [&](ChangedSinceRead &check, AssessmentRecord &merged, const AssessmentRecord &stored) {
            using Mark = AssessmentRecord;
            check.member(QStringLiteral("learner"), &Mark::studentId, asRead, merged, stored);
            check.member(QStringLiteral("curriculum"), &Mark::curriculumId, asRead, merged, stored);
            check.member(QStringLiteral("subject"), &Mark::subject, asRead, merged, stored);
            check.member(QStringLiteral("term"), &Mark::term, asRead, merged, stored);
            check.member(QStringLiteral("academic year"), &Mark::academicYear, asRead, merged, stored);
            check.member(QStringLiteral("exam"), &Mark::examType, asRead, merged, stored);
            check.member(QStringLiteral("score"), &Mark::score, asRead, merged, stored);
            check.member(QStringLiteral("teacher's remarks"), &Mark::teacherRemarks, asRead, merged, stored);
            // Not on the form: what stands now.
            merged.competencySummary = stored.competencySummary;
            merged.assessedAt = stored.assessedAt;
            merged.gradeLevel = stored.gradeLevel;
        },
        [&](const AssessmentRecord &merged, QString *why) { return saveAssessment(merged, why); }, error);
}

QList<AssessmentRecord> DatabaseManager::assessmentPageForUser(const UserAccount &user,
    const QString &gradeLevel, const QString &term, int studentId, const QString &search, int limit,
    int offset, int *total) const
{
    QList<AssessmentRecord> result;
    if (total)
        *total = 0;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const MarkConditions c
        = markListConditions(database, teacherScopeFor(user), gradeLevel, term, studentId, search);
    const int from = qMax(0, offset);
    if (!search.trimmed().isEmpty()) {
        // A text that matches nothing is found out by one pass over the
        // marks in the order they are stored, half the cost of walking them
        // in the list's order, which the page would do to find no row.
        QSqlQuery any(database);
        any.setForwardOnly(true);
        any.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM assessments a JOIN students s "
                                   "ON s.id = a.student_id WHERE 1=1")
            + c.sql + QLatin1Char(')'));
        bindAll(any, c.values);
        if (execPrepared(any) && any.next() && !any.value(0).toBool())
            return result;
    }
    if (limit >= 1) {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QLatin1String(kMarkPageSelect) + QStringLiteral(" WHERE 1=1") + c.sql
            + QLatin1String(kMarkOrder) + QStringLiteral(" LIMIT ? OFFSET ?"));
        bindAll(q, c.values);
        q.addBindValue(limit);
        q.addBindValue(from);
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        if (!readRows(q, [&] { result.append(assessmentFromRow(q, catalog)); }))
            return {};
        // A page that ends short ends the list: the marks are counted
        // without walking them all again, which a search that matches
        // little or nothing would otherwise do twice.
        if (total && result.size() < limit && (from == 0 || !result.isEmpty())) {
            *total = from + int(result.size());
            return result;
        }
    }
    if (total) {
        QSqlQuery count(database);
        count.setForwardOnly(true);
        count.prepare(
            QStringLiteral(
                "SELECT COUNT(*) FROM assessments a JOIN students s ON s.id = a.student_id WHERE 1=1")
            + c.sql);
        bindAll(count, c.values);
        if (execPrepared(count) && count.next())
            *total = count.value(0).toInt();
    }
    return result;
}

std::optional<int> DatabaseManager::assessmentCountForUser(const UserAccount &user, const QString &gradeLevel,
    const QString &term, int studentId, const QString &search, int fromLearnerId, int toLearnerId) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return std::nullopt;
    const TeacherScope scope = teacherScopeFor(user);
    const MarkConditions c
        = markListConditions(database, TeacherScope(), gradeLevel, term, studentId, search);
    // Learner by learner, as the page's list walks them: a part of the
    // learners reads only their marks.
    const QString learners = QStringLiteral("SELECT COUNT(*) FROM students s CROSS JOIN assessments a "
                                            "ON a.student_id = s.id WHERE s.id >= ? AND s.id < ?");
    QStringList parts;
    QVariantList values;
    if (!scope.scoped) {
        parts << learners + c.sql;
        values << fromLearnerId << toLearnerId << c.values;
    } else {
        // A scoped teacher's marks in two parts that never meet: every mark
        // of a learner of the class, then the taught subjects' marks of the
        // other learners. One condition over both (the class or the subject)
        // was asked of each of the school's marks, three times the cost.
        const MarkReach reach = markReach(database, scope);
        const QString grades = bindPlaceholders(reach.grades.size());
        const QVariantList reachGrades(reach.grades.cbegin(), reach.grades.cend());
        const QVariantList reachSubjects(reach.subjects.cbegin(), reach.subjects.cend());
        if (!reach.grades.isEmpty()) {
            parts << learners + QStringLiteral(" AND s.grade_level IN (%1)").arg(grades) + c.sql;
            values << fromLearnerId << toLearnerId << reachGrades << c.values;
        }
        if (!reach.subjects.isEmpty()) {
            QString part = learners;
            values << fromLearnerId << toLearnerId;
            if (!reach.grades.isEmpty()) {
                part += QStringLiteral(" AND s.grade_level NOT IN (%1)").arg(grades);
                values << reachGrades;
            }
            part += QStringLiteral(" AND a.subject IN (%1)").arg(bindPlaceholders(reach.subjects.size()));
            values << reachSubjects << c.values;
            parts << part + c.sql;
        }
        if (parts.isEmpty())
            return 0;
    }
    // One statement, so that the parts are of one moment of the school.
    QSqlQuery count(database);
    count.setForwardOnly(true);
    count.prepare(QStringLiteral("SELECT (%1)").arg(parts.join(QStringLiteral(") + ("))));
    bindAll(count, values);
    if (!execPrepared(count) || !count.next())
        return std::nullopt;
    return count.value(0).toInt();
}

std::optional<int> DatabaseManager::learnerIdCeiling() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return std::nullopt;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM students")) || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

bool DatabaseManager::deleteAssessment(int assessmentId, QString *error)
{
    if (!actingUserMay(RoleAccess::canRecordMarks, error))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("assessments");
    request.id = assessmentId;
    request.auditAction = QStringLiteral("ASSESSMENT_DELETED");
    request.refusal = [this, assessmentId](const QSqlDatabase &database) {
        const MarkingScope marking(teacherScopeFor(actingUser()), database);
        if (!marking.inForce())
            return QString();
        // A teacher may remove only a mark the teacher may also write; the
        // class is the learner's as stored.
        QSqlQuery stored(database);
        stored.prepare(QStringLiteral("SELECT s.grade_level, s.stream, a.subject FROM assessments a "
                                      "JOIN students s ON s.id = a.student_id WHERE a.id = ?"));
        stored.addBindValue(assessmentId);
        if (execPrepared(stored) && stored.next()
            && !marking.allows(
                stored.value(0).toString(), stored.value(1).toString(), stored.value(2).toString()))
            return QStringLiteral("This mark is outside your teaching scope.");
        return QString();
    };
    return deleteRecord(request, error);
}

double DatabaseManager::classAverageScore(
    const QString &gradeLevel, const QString &stream, const QString &term) const
{
    double total = 0.0;
    int count = 0;
    for (const StudentRecord &learner : classRoster(gradeLevel, stream)) {
        for (const AssessmentRecord &mark : assessments(gradeLevel, term, learner.id)) {
            total += mark.score;
            ++count;
        }
    }
    return count > 0 ? total / count : 0.0;
}

QStringList DatabaseManager::assessmentExamTypes(const QString &academicYear) const
{
    QStringList types;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return types;
    const QString year = academicYear.trimmed();
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // A school keeps a few exam types over hundreds of thousands of marks:
    // the types are stepped through on their index, one seek each, and a
    // year's are those the index finds a mark of that year under. DISTINCT
    // over the marks read every one of them.
    q.prepare(
        QStringLiteral("WITH RECURSIVE types(name) AS (SELECT MIN(exam_type) FROM assessments "
                       "UNION ALL SELECT (SELECT MIN(exam_type) FROM assessments "
                       "WHERE exam_type > types.name) FROM types WHERE types.name IS NOT NULL) "
                       "SELECT name FROM types WHERE name IS NOT NULL AND TRIM(name) <> ''%1")
            .arg(year.isEmpty() ? QString()
                                : QStringLiteral(" AND EXISTS (SELECT 1 FROM assessments "
                                                 "WHERE exam_type = types.name AND academic_year = ?)")));
    if (!year.isEmpty())
        q.addBindValue(year);
    if (!readRows(q, [&] { types.append(q.value(0).toString()); }))
        return {};
    types.removeDuplicates();
    std::sort(types.begin(), types.end(),
        [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return types;
}

ClassResultSet DatabaseManager::classResults(const QString &gradeLevel, const QString &stream,
    const QString &term, const QString &academicYear, const QString &examType,
    const QString &curriculum) const
{
    ClassResultSet set;
    set.gradeLevel = gradeLevel;
    set.stream = stream;
    set.term = term;
    set.academicYear = academicYear;
    set.examType = examType;
    set.classBand = QLatin1String(kNoBand);

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const bool allGrades = gradeLevel.isEmpty() || gradeLevel == QLatin1String("All Grades");
    const bool byStream = !stream.isEmpty() && stream != QLatin1String("All Streams");
    const bool byExamType = !examType.isEmpty() && examType != QLatin1String("All Exams")
        && examType != QLatin1String("All Assessment Types");
    const bool byCurriculum = !curriculum.trimmed().isEmpty()
        && !curriculum.startsWith(QLatin1String("All"), Qt::CaseInsensitive);
    const QString curriculumFilter
        = byCurriculum ? catalog.resolveCurriculumId(curriculum, gradeLevel) : QString();

    QList<StudentRecord> learners;
    for (const StudentRecord &s : students(QString(), gradeLevel, QStringLiteral("Active"))) {
        if (byStream && s.stream != stream)
            continue;
        if (byCurriculum && s.curriculumId != curriculumFilter)
            continue;
        learners.append(s);
    }

    if (byCurriculum)
        set.curriculumId = curriculumFilter;
    else if (!learners.isEmpty())
        set.curriculumId
            = catalog.resolveCurriculumId(learners.first().curriculumId, learners.first().gradeLevel);
    else if (!allGrades)
        set.curriculumId = catalog.resolveCurriculumId(QString(), gradeLevel);
    else
        set.curriculumId = catalog.currentCurriculumId();

    QStringList candidates;
    for (const SubjectRecord &subject : curriculumSubjects(set.curriculumId))
        candidates.append(subject.name);

    const QSqlDatabase database = db();
    QStringList assessed;
    if (!learners.isEmpty() && database.isOpen()) {
        QStringList ids;
        ids.reserve(learners.size());
        for (const StudentRecord &s : learners)
            ids.append(QString::number(s.id));
        // The IN list holds only ids formatted here; the subjects come in
        // text order so the extra columns stand in the same place every time.
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT DISTINCT subject FROM assessments WHERE term = ? AND academic_year = ? "
                           "AND student_id IN (%1) ORDER BY subject")
                .arg(ids.join(QLatin1Char(','))));
        q.addBindValue(term);
        q.addBindValue(academicYear);
        if (execPrepared(q) && !forEachRow(q, [&] { assessed.append(q.value(0).toString()); })) {
            // A broadsheet of part of the marks would rank learners wrongly.
            set.rows.clear();
            return set;
        }
    }
    if (assessed.isEmpty()) {
        set.subjects = candidates;
    } else {
        for (const QString &subject : candidates) {
            if (assessed.contains(subject))
                set.subjects.append(subject);
        }
        for (const QString &subject : assessed) {
            if (!set.subjects.contains(subject))
                set.subjects.append(subject);
        }
    }

    QHash<QString, SubjectTally> tallies;
    double sumOfMeans = 0.0;
    int learnersWithMarks = 0;
    QSqlQuery marks(database);
    if (database.isOpen()) {
        marks.setForwardOnly(true);
        marks.prepare(
            QStringLiteral("SELECT subject, score, rubric_level, "
                           "COALESCE(NULLIF(points_real, 0.0), CAST(points AS REAL)) FROM assessments "
                           "WHERE student_id = ? AND term = ? AND academic_year = ?%1 ORDER BY id")
                .arg(byExamType ? QStringLiteral(" AND exam_type = ?") : QString()));
    }
    set.rows.reserve(learners.size());
    for (const StudentRecord &learner : learners) {
        ClassResultRow row;
        row.student = learner;
        const QString gradingCurriculum
            = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);
        // Every mark of the set, by subject in the order first met.
        QStringList order;
        QHash<QString, SubjectMarks> bySubject;
        if (database.isOpen()) {
            marks.addBindValue(learner.id);
            marks.addBindValue(term);
            marks.addBindValue(academicYear);
            if (byExamType)
                marks.addBindValue(examType);
            if (execPrepared(marks)) {
                const bool complete = forEachRow(marks, [&] {
                    const QString subject = marks.value(0).toString();
                    auto it = bySubject.find(subject);
                    if (it == bySubject.end()) {
                        it = bySubject.insert(subject, SubjectMarks());
                        order.append(subject);
                    }
                    it->add(marks.value(1).toDouble(), marks.value(2).toString(), marks.value(3).toDouble());
                });
                if (!complete) {
                    set.rows.clear();
                    return set;
                }
            }
            marks.finish();
        }
        // The row's total, mean, points and band are made of the figures
        // its subject columns show, one a subject, so that the sheet adds up
        // and a second mark of a subject (a CAT beside the end-term paper)
        // weighs no more than the subject's other marks.
        double total = 0.0;
        double points = 0.0;
        for (const QString &subject : std::as_const(order)) {
            const SubjectFigure figure = bySubject.value(subject).figure(catalog, gradingCurriculum);
            row.subjectScores.insert(subject, figure.score);
            row.subjectBands.insert(subject, figure.band);
            total += figure.score;
            points += figure.points;
            SubjectTally &tally = tallies[subject];
            tally.total += figure.score;
            ++tally.count;
        }
        const int count = int(order.size());
        row.totalScore = total;
        row.totalPoints = points;
        row.totalPointsRounded = roundHalfAwayFromZero(points);
        row.meanScore = count > 0 ? total / count : 0.0;
        row.meanBand = count > 0 ? catalog.gradeForScore(row.meanScore, gradingCurriculum).grade
                                 : QString::fromLatin1(kNoBand);
        if (count > 0) {
            sumOfMeans += row.meanScore;
            ++learnersWithMarks;
        }
        set.rows.append(row);
    }

    // A stable sort keeps learners with equal means in admission-number
    // order, so a broadsheet printed twice ranks them the same way.
    std::stable_sort(set.rows.begin(), set.rows.end(),
        [](const ClassResultRow &a, const ClassResultRow &b) { return a.meanScore > b.meanScore; });
    for (int i = 0; i < set.rows.size(); ++i) {
        set.rows[i].classPosition = i + 1;
        set.rows[i].streamPosition = i + 1;
    }

    for (const QString &subject : std::as_const(set.subjects)) {
        const SubjectTally tally = tallies.value(subject);
        if (tally.count == 0) {
            set.subjectMeans.insert(subject, 0.0);
            set.subjectBands.insert(subject, QString::fromLatin1(kNoBand));
        } else {
            const double mean = tally.total / tally.count;
            set.subjectMeans.insert(subject, mean);
            set.subjectBands.insert(subject, catalog.gradeForScore(mean, set.curriculumId).grade);
        }
    }

    set.learnerCount = set.rows.size();
    if (learnersWithMarks > 0) {
        set.classMean = sumOfMeans / learnersWithMarks;
        set.classBand = catalog.gradeForScore(set.classMean, set.curriculumId).grade;
    }
    // A teacher sees, prints and exports the rows of the learners in the
    // teacher's scope only; positions, means and the class size stay those
    // of the whole class.
    const TeacherScope scope = teacherScopeFor(actingUser());
    if (scope.scoped) {
        set.rows.erase(
            std::remove_if(set.rows.begin(), set.rows.end(),
                [&](const ClassResultRow &row) { return !isStudentInTeacherScope(row.student, scope); }),
            set.rows.end());
    }
    return set;
}

} // namespace orvanta
