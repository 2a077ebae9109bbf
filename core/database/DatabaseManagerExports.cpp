// Files for the national examinations body: the assessment upload of a grade
// (or the whole school) and the candidate registration file.
#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/CsvUtil.h"
#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"

#include <QSaveFile>

#include <QSqlQuery>
#include <algorithm>

namespace orvanta {

namespace {

// Builds two CSV texts from stored learner data, one returned as a string and one written to disk.
// The assessment path takes the class results, reads each learner's marks again, sorts them into
// three components, and falls back on the result's own mean where a component has no marks. The
// registration path reads active learners, narrows them to the acting user's scope and only then
// opens the target. Both fill rows by position, so a header and its field list must change
// together.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Marks of one learner split by what kind of assessment they were.
struct Components
{
    // Each kind keeps a running sum and a count, so the mean is taken once, after the last mark is
    // in.
    double formative = 0.0;
    int formativeCount = 0;
    double project = 0.0;
    int projectCount = 0;
    double summative = 0.0;
    int summativeCount = 0;

    // The kind is found by a case-blind search for words inside the exam type, and the first match
    // wins: "Project CAT" counts as formative because that test comes first. A type matching none
    // of the words, an empty one included, falls to summative.
    void add(const QString &examType, double score)
    {
        const QString type = examType.toLower();
        if (type.contains(QLatin1String("formative")) || type.contains(QLatin1String("cat"))
            || type.contains(QLatin1String("opener"))) {
            formative += score;
            ++formativeCount;
        } else if (type.contains(QLatin1String("project")) || type.contains(QLatin1String("practical"))
            || type.contains(QLatin1String("sba"))) {
            project += score;
            ++projectCount;
        } else {
            summative += score;
            ++summativeCount;
        }
    }

    // With no marks the fallback is returned, which also avoids dividing by zero. Formative marks
    // of 60 and 71 give 131 / 2 = 65.5.
    static double meanOr(double total, int count, double fallback)
    {
        return count > 0 ? total / count : fallback;
    }
};

} // namespace

// Returns the header alone when there are no results, but a null string when a learner's marks
// could not be read to the end, so a caller can tell the two apart.
QString DatabaseManager::nationalAssessmentCsv(
    const QString &gradeLevel, const QString &term, const QString &academicYear, const QString &subject) const
{
    QString year = academicYear.trimmed();
    // The year is settled once because the class results, the marks query and the assessment
    // number must all use the same one.
    if (year.isEmpty())
        year = currentAcademicYear();

    QString csv = QStringLiteral("ASSESSMENT_NUMBER,UPI,LEARNER_NAME,GENDER,GRADE,STREAM,CURRICULUM,"
                                 "FORMATIVE_COMPONENT,PROJECT_PRACTICAL,SUMMATIVE_EXAM,MEAN_SCORE,GRADE_BAND,"
                                 "POINTS\n");
    const ClassResultSet results = classResults(gradeLevel, QString(), term, year, QString(), QString());
    if (results.rows.isEmpty())
        return csv;

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QSqlDatabase database = db();
    QSqlQuery marks(database);
    marks.setForwardOnly(true);
    // Prepared once and run again for each learner. The subject placeholder exists only when a
    // subject is given, so the binding in the loop must follow the same condition and the same
    // order.
    marks.prepare(QStringLiteral("SELECT exam_type, score FROM assessments WHERE student_id = ? AND term = ? "
                                 "AND academic_year = ?%1")
                      .arg(subject.isEmpty() ? QString() : QStringLiteral(" AND subject = ?")));

    for (const ClassResultRow &row : results.rows) {
        const StudentRecord &learner = row.student;
        const QString curriculumId = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);
        const QString shortName = catalog.curriculumDefinition(curriculumId).shortName;

        // Made anew for each learner, so no sums carry over from the row before.
        Components parts;
        marks.addBindValue(learner.id);
        marks.addBindValue(term);
        marks.addBindValue(year);
        if (!subject.isEmpty())
            marks.addBindValue(subject);
        // An upload with some of a learner's marks missing would send wrong
        // scores, so a short read gives no file at all.
        if (execPrepared(marks)
            && !forEachRow(marks, [&] { parts.add(marks.value(0).toString(), marks.value(1).toDouble()); }))
            return QString();
        // Releases the finished result before the statement is bound and run for the next learner.
        marks.finish();

        // These start as the learner's overall figures. They give way to the subject's score, band
        // and points only when a subject was asked for and the row holds a score for it. The base
        // also stands in for any component without marks.
        double base = row.meanScore;
        QString band = row.meanBand;
        double points = row.totalPoints;
        if (!subject.isEmpty() && row.subjectScores.contains(subject)) {
            base = row.subjectScores.value(subject);
            band = row.subjectBands.value(subject);
            points = catalog.gradeForScore(base, curriculumId).points;
        }

        // Only the dashes go, letters stay: admission number "A-2024-015" under short name "X" in
        // 2025 becomes "X-2025-A2024015".
        QString admissionDigits = learner.admissionNo;
        admissionDigits.remove(QLatin1Char('-'));
        const QString upi = learner.nemisUpi.trimmed().isEmpty() ? learner.admissionNo : learner.nemisUpi;
        // Thirteen fields in the header's order. Texts pass through csvQuote, while numbers are
        // written bare with one decimal.
        const QStringList fields{
            csvQuote(QStringLiteral("%1-%2-%3").arg(shortName, year, admissionDigits)),
            csvQuote(upi),
            csvQuote(learner.fullName),
            csvQuote(learner.gender),
            csvQuote(learner.gradeLevel),
            csvQuote(learner.stream),
            csvQuote(learner.curriculumId),
            oneDecimal(Components::meanOr(parts.formative, parts.formativeCount, base)),
            oneDecimal(Components::meanOr(parts.project, parts.projectCount, base)),
            oneDecimal(Components::meanOr(parts.summative, parts.summativeCount, base)),
            oneDecimal(base),
            csvQuote(band),
            oneDecimal(points),
        };
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return csv;
}

// Returns false with the reason in error, and leaves count untouched, when the read, the opening
// or the write fails. A grade without learners still succeeds, with a file holding only the header
// and a count of zero.
bool DatabaseManager::exportCandidateRegistrationCsv(const QString &examSeries, const QString &gradeLevel,
    const QString &filePath, int *count, QString *error) const
{
    QString readError;
    QList<StudentRecord> learners = readStudents(QString(), gradeLevel, QStringLiteral("Active"), &readError);
    // The list alone cannot show a failed read, so the error text decides. This comes before the
    // file is opened, so an incomplete list never reaches the target.
    if (!readError.isEmpty()) {
        setError(error, incompleteReadMessage(readError));
        return false;
    }
    // The file carries birth certificates, birth dates and guardian phones:
    // a teacher exports the learners of the teacher's own scope only.
    const TeacherScope scope = teacherScopeFor(actingUser());
    if (scope.scoped) {
        learners.erase(
            std::remove_if(learners.begin(), learners.end(),
                [&](const StudentRecord &learner) { return !isStudentInTeacherScope(learner, scope); }),
            learners.end());
    }

    // The target is replaced only by a complete file: a failed write leaves
    // whatever was there before.
    QSaveFile file(filePath);
    // In text mode Qt writes each newline as the platform's own line ending, so rows end in CR LF
    // on Windows.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        setError(error, QStringLiteral("Cannot open %1 for writing.").arg(filePath));
        return false;
    }

    const QString centreCode = setting(QStringLiteral("knec_centre_code"), QStringLiteral("KE-CENTRE-001"));
    const QString series = examSeries.trimmed().isEmpty() ? QStringLiteral("KJSEA") : examSeries.trimmed();
    QString csv = QStringLiteral("CentreCode,ExamSeries,AdmissionNo,NEMIS_UPI,KNEC_AssessmentNo,BirthCertNo,"
                                 "CandidateName,Gender,DOB,GradeLevel,Stream,Pathway,GuardianPhone\n");
    for (const StudentRecord &learner : learners) {
        // The assessment number column repeats the UPI when the learner has no assessment number
        // yet, and stays empty when both are missing.
        const QString assessmentNo
            = learner.knecAssessmentNo.trimmed().isEmpty() ? learner.nemisUpi : learner.knecAssessmentNo;
        const QStringList fields{csvQuote(centreCode), csvQuote(series), csvQuote(learner.admissionNo),
            csvQuote(learner.nemisUpi), csvQuote(assessmentNo), csvQuote(learner.birthCertNo),
            csvQuote(learner.fullName), csvQuote(learner.gender), csvQuote(learner.dob),
            csvQuote(learner.gradeLevel), csvQuote(learner.stream), csvQuote(learner.pathway),
            csvQuote(learner.guardianPhone)};
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }

    QString writeError;
    // The whole text is built in memory first, so this single step both writes it and puts it in
    // place of the old file.
    if (!GeneratedFiles::writeAndCommit(file, csv.toUtf8(), &writeError)) {
        setError(error, QStringLiteral("Could not write %1: %2").arg(filePath, writeError));
        return false;
    }
    // The count is optional and is taken after the scope filter, so it matches the rows written,
    // not the learners read.
    if (count)
        *count = int(learners.size());
    return true;
}

} // namespace orvanta
