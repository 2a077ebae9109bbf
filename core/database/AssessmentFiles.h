#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QString>

namespace orvanta {

// The files of the assessments area as text: the class broadsheet (CSV and
// the HTML that is printed), the wide mark-sheet import template and the
// names proposed for them. Every stored value is made safe for where it goes:
// HTML-escaped in the printed broadsheet, formula-guarded and quoted in CSV.
namespace assessmentfiles {

// What the printed broadsheet's heading names.
struct BroadsheetHeading
{
    QString schoolName;
    QString gradeLevel;
    QString stream;
    QString term;
    QString academicYear;
};

// A grade or term as a file-name part: every blank and both parentheses
// removed ("Grade 7 (JSS)" gives "Grade7JSS").
QString fileNamePart(const QString &text);

// "Broadsheet_<grade>_<term>_<year>.csv".
QString broadsheetFileName(const QString &gradeLevel, const QString &term, const QString &academicYear);
// "Marksheet_<grade or AllGrades>_<term>_<year>.csv"; "All Terms" stands
// for the current term.
QString marksheetFileName(
    const QString &gradeFilter, const QString &termFilter, const QString &currentTerm, const QString &year);

// The broadsheet as CSV (without a byte-order mark; lines end in "\n"): a
// header, one line per row and the subject means.
QString broadsheetCsv(const ClassResultSet &results);

// The printed broadsheet: one HTML text for a QTextDocument.
QString broadsheetHtml(const ClassResultSet &results, const BroadsheetHeading &heading);

// The wide import template: "AdmissionNo,FullName" and a column for each
// subject given, then a line for each learner with every mark cell empty,
// so that the template imported unchanged stores nothing. With no learner
// and `sampleLine`, one sample line under an admission number that only a
// school without learners can be sure no learner has.
QString marksTemplateCsv(const QStringList &subjects, const QList<StudentRecord> &learners, bool sampleLine);

} // namespace assessmentfiles

} // namespace orvanta
