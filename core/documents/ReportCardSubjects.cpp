#include "core/documents/ReportCardSubjects.h"

#include "core/curriculum/CurriculumCatalog.h"

#include <QHash>

namespace orvanta {

QList<ReportCardSubject> reportCardSubjects(
    const QList<AssessmentRecord> &assessments, const QString &curriculumId)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QList<ReportCardSubject> subjects;
    QHash<QString, int> index;
    for (const AssessmentRecord &a : assessments) {
        const QString name = a.subject.trimmed();
        // Subjects typed with another case or spacing are still one subject on the card.
        const QString key = name.simplified().toCaseFolded();
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, int(subjects.size()));
            ReportCardSubject s;
            s.subject = name;
            subjects << s;
        }
        subjects[*it].exams << a;
    }
    for (ReportCardSubject &s : subjects) {
        double scoreSum = 0.0;
        for (const AssessmentRecord &a : s.exams) {
            scoreSum += a.score;
            if (!a.teacherRemarks.trimmed().isEmpty())
                s.remarks = a.teacherRemarks.trimmed();
        }
        s.score = scoreSum / s.exams.size();
        // The points are the scale's points of the score the row prints, as
        // its band is: points stored with a mark (under another scale, or
        // an average of exams in other bands) would print beside a band
        // they do not belong to.
        s.points = catalog.gradeForScore(s.score, curriculumId).points;
    }
    return subjects;
}

QString reportCardExamLine(const ReportCardSubject &subject, const QString &separator)
{
    if (subject.exams.size() == 1 && subject.exams.first().examType.trimmed().isEmpty())
        return {};
    QStringList parts;
    for (const AssessmentRecord &a : subject.exams) {
        const QString exam = a.examType.trimmed();
        parts << QStringLiteral("%1 %2%").arg(
            exam.isEmpty() ? QStringLiteral("Score") : exam, QString::number(a.score, 'f', 0));
    }
    return parts.join(separator);
}

QList<AssessmentRecord> reportCardSubjectMeans(const QList<ReportCardSubject> &subjects)
{
    QList<AssessmentRecord> means;
    for (const ReportCardSubject &s : subjects) {
        AssessmentRecord a = s.exams.first();
        a.subject = s.subject;
        a.examType.clear();
        a.score = s.score;
        a.pointsReal = s.points;
        a.teacherRemarks = s.remarks;
        means << a;
    }
    return means;
}

} // namespace orvanta
