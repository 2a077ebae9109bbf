#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QString>

namespace orvanta {

// One printed row of a report card: a subject with every exam the learner sat in it. A card
// prints one row per subject, so a term's CAT, mid-term and end-term of one subject never push
// another subject off the page, and its summary counts exactly the rows it prints.
struct ReportCardSubject
{
    QString subject;
    QList<AssessmentRecord> exams;
    double score = 0.0;  // the mean of the subject's exams
    double points = 0.0; // the scale's points of the printed score, as its band
    QString remarks;     // the latest teacher's remark given in the subject, or empty
};

// The subjects of `assessments` in the order each first appears, under the curriculum given.
QList<ReportCardSubject> reportCardSubjects(
    const QList<AssessmentRecord> &assessments, const QString &curriculumId);

// "CAT 61% · End-Term Exam 74%": the exams of one subject side by side, or empty for a subject
// with a single unnamed exam (its score column says it all). LaTeX passes a separator its fonts
// hold.
QString reportCardExamLine(
    const ReportCardSubject &subject, const QString &separator = QStringLiteral(" \u00b7 "));

// One assessment per subject carrying the subject's mean and points, so that a total worked out
// over the list (the verification payload's mean) matches the printed summary.
QList<AssessmentRecord> reportCardSubjectMeans(const QList<ReportCardSubject> &subjects);

} // namespace orvanta
