// The broadsheet, the mark-sheet names and the import template as text, and
// the one writer of those files.
#include "core/database/AssessmentFiles.h"

#include "core/database/CsvUtil.h"
#include "core/platform/GeneratedFiles.h"

#include <QStringList>
#include <cmath>

namespace orvanta::assessmentfiles {

namespace {

// QString::number ignores the locale, so the decimal separator is a point on every desk.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Whole numbers round halves away from zero (78.5 prints as 79).
QString whole(double value)
{
    // Rounding happens before formatting, so the treatment of halves does not depend on the
    // formatter.
    return QString::number(std::round(value), 'f', 0);
}

// Scores in CSV: at most six significant digits, no trailing zeros, no
// grouping ("78", "78.5", "66.6667").
QString csvNumber(double value)
{
    // The 'g' format switches to an exponent once a value needs more than six digits before the
    // point: 1000000 would be written "1e+06".
    return QString::number(value, 'g', 6);
}

// This escapes the angle brackets, the ampersand and the double quote but not the single quote.
// Escaped values therefore belong between tags, not inside the single-quoted attributes used in
// this markup.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Lines break only between words, so a column is as wide as its longest
// word: the headings are set small and in the subjects' own letter case,
// and the cells padded little, so that a full sheet of subjects fits the
// width of the page.
const char kBroadsheetHead[]
    = "<!DOCTYPE html><html><head><style>body { font-family: 'Helvetica Neue', Helvetica, Arial, sans-serif; "
      "font-size: 8pt; color: #0f172a; margin: 10px; }h2 { margin: 0; color: #1e3a8a; text-transform: "
      "uppercase; font-size: 14pt; text-align: center; }p.sub { margin: 2px 0 10px 0; text-align: center; "
      "font-size: 9pt; color: #475569; font-weight: bold; }table { width: 100%; border-collapse: collapse; "
      "margin-top: 8px; }th, td { border: 1px solid #94a3b8; padding: 2px 3px; text-align: center; "
      "font-size: 7pt; }th { background-color: #f1f5f9; color: #1e293b; font-weight: bold; font-size: 6.5pt; "
      "}.learner-name { text-align: left; font-weight: bold; }.kpi-box { display: inline-block; padding: 4px "
      "10px; background: #e0f2fe; border: 1px solid #7dd3fc; border-radius: 4px; font-weight: bold; "
      "margin-bottom: 8px; }</style></head><body>";

// Ends with the closing body and html tags that the head text opened, so it has to be appended
// last. The inline "border:none" overrides the cell borders that the style sheet gives to every
// td.
const char kSignatures[]
    = "<table style='margin-top:25px; border:none; width:100%;'><tr style='border:none;'><td "
      "style='border:none; "
      "text-align:left; width:33%;'><b>Class Teacher:</b> ___________________________<br><small>Sign &amp; "
      "Date</small></td><td style='border:none; text-align:center; width:33%;'><b>Director of Studies:</b> "
      "___________________________<br><small>Academic Stamp</small></td><td style='border:none; "
      "text-align:right; "
      "width:33%;'><b>Principal / Headteacher:</b> ___________________________<br><small>Official School "
      "Seal</small></td></tr></table></body></html>";

} // namespace

QString fileNamePart(const QString &text)
{
    // Blanks and parentheses are taken out first, so that safeFileName gets the text in its final
    // form.
    QString part = text;
    part.remove(QLatin1Char(' '));
    part.remove(QLatin1Char('('));
    part.remove(QLatin1Char(')'));
    // Grade and term names are the school's own texts: a "/" or ".." in
    // one must not lead the proposed file into another folder.
    return GeneratedFiles::safeFileName(part, QStringLiteral("Class"));
}

QString broadsheetFileName(const QString &gradeLevel, const QString &term, const QString &academicYear)
{
    // The three parts are filled in by one arg call, so a "%2" inside a grade name is not taken
    // for a placeholder. "Grade 7 (JSS)", "Term 1" and "2026" give
    // "Broadsheet_Grade7JSS_Term1_2026.csv".
    return QStringLiteral("Broadsheet_%1_%2_%3.csv")
        .arg(fileNamePart(gradeLevel), fileNamePart(term), fileNamePart(academicYear));
}

QString marksheetFileName(
    const QString &gradeFilter, const QString &termFilter, const QString &currentTerm, const QString &year)
{
    const QString grade = gradeFilter == QLatin1String("All Grades") ? QStringLiteral("AllGrades")
                                                                     : fileNamePart(gradeFilter);
    // The current term is simplified first, which turns tabs and line breaks into plain blanks;
    // fileNamePart removes plain blanks and would not strip the others itself.
    const QString term = termFilter == QLatin1String("All Terms") ? currentTerm.simplified() : termFilter;
    return QStringLiteral("Marksheet_%1_%2_%3.csv").arg(grade, fileNamePart(term), fileNamePart(year));
}

// Header, learner lines and means line must keep the same number of cells: four leading ones, one
// for each subject and three closing ones, so nine with two subjects. A column added to one of
// them has to be added to all three.
QString broadsheetCsv(const ClassResultSet &results)
{
    QString csv = QStringLiteral("POS,ADM_NO,LEARNER_NAME,STREAM");
    for (const QString &subject : results.subjects)
        csv += QLatin1Char(',') + csvQuote(subject);
    csv += QStringLiteral(",TOTAL_SCORE,MEAN_SCORE,RUBRIC_BAND\n");

    for (const ClassResultRow &row : results.rows) {
        QStringList fields{QString::number(row.classPosition), csvQuote(row.student.admissionNo),
            csvQuote(row.student.fullName), csvQuote(row.student.stream)};
        // The loop follows the class's subject list rather than the learner's own scores, which
        // keeps the cells under their headings. A missing score becomes "-", distinct from a real
        // score of 0.
        for (const QString &subject : results.subjects) {
            const auto score = row.subjectScores.constFind(subject);
            fields.append(score == row.subjectScores.constEnd() ? QStringLiteral("-") : csvNumber(*score));
        }
        // Numbers go in without csvQuote because csvNumber gives no comma or quote; the band is
        // free text and needs it.
        fields << csvNumber(row.totalScore) << csvNumber(row.meanScore) << csvQuote(row.meanBand);
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }

    // The empty texts hold the places of position, admission number and stream, so the label falls
    // in the name column.
    QStringList means{QString(), QString(), csvQuote(QStringLiteral("SUBJECT MEANS")), QString()};
    for (const QString &subject : results.subjects)
        means.append(csvNumber(results.subjectMeans.value(subject, 0.0)));
    // The empty cell stands under TOTAL_SCORE, for which no class figure is given.
    means << QString() << csvNumber(results.classMean) << csvQuote(results.classBand);
    csv += means.join(QLatin1Char(',')) + QLatin1Char('\n');
    return csv;
}

// The markup is appended strictly from top to bottom: head, title, summary boxes, table,
// signatures. Elements are opened and closed in separate pieces, so moving one can leave the table
// or page unclosed.
QString broadsheetHtml(const ClassResultSet &results, const BroadsheetHeading &heading)
{
    QString html = QString::fromLatin1(kBroadsheetHead);
    html += QStringLiteral("<h2>%1</h2>").arg(esc(heading.schoolName));
    html += QStringLiteral("<p class='sub'>CLASS BROADSHEET &amp; MARKSHEET \u2014 %1 (%2) \u2014 %3 %4</p>")
                .arg(esc(heading.gradeLevel), esc(heading.stream), esc(heading.term),
                    esc(heading.academicYear));
    html += QStringLiteral("<div style='text-align:center; margin-bottom:6px;'>");
    html += QStringLiteral("<span class='kpi-box'>Students: %1</span> &nbsp;&nbsp; ")
                .arg(results.learnerCount);
    // The second percent sign in "%1%" is literal: a mean of 64.25 or so is shown with one decimal
    // and a percent sign, followed by the band in parentheses.
    html += QStringLiteral("<span class='kpi-box'>Class Mean: %1% (%2)</span>")
                .arg(oneDecimal(results.classMean), esc(results.classBand));
    html += QStringLiteral("</div>");

    // A QTextDocument uses the thead row when it prints a table that spans several pages, so the
    // headings belong there and not in the body.
    html += QStringLiteral("<table><thead><tr><th>Pos</th><th>Adm No</th><th class='learner-name'>Student "
                           "Name</th><th>Stream</th>");
    for (const QString &subject : results.subjects)
        html += QStringLiteral("<th>%1</th>").arg(esc(subject));
    html += QStringLiteral("<th>Total</th><th>Mean %</th><th>Grade</th></tr></thead><tbody>");

    // Every stored value is escaped: a name such as "Ann <b>" or a band
    // typed with markup must print as the text it is.
    for (const ClassResultRow &row : results.rows) {
        // An admission number stays on one line, so it copies and searches whole.
        html += QStringLiteral("<tr><td>%1</td><td style='white-space:nowrap;'>%2</td><td "
                               "class='learner-name'>%3</td><td>%4</td>")
                    .arg(QString::number(row.classPosition), esc(row.student.admissionNo),
                        esc(row.student.fullName), esc(row.student.stream));
        for (const QString &subject : results.subjects) {
            const auto score = row.subjectScores.constFind(subject);
            // Looked up with constFind so that a subject without a score prints a dash and not a
            // zero.
            if (score == row.subjectScores.constEnd()) {
                html += QStringLiteral("<td>-</td>");
            } else {
                // Print shows a whole number where the CSV keeps the fraction: 78.5 appears as 79
                // here and as 78.5 there. A subject with no band leaves the small line empty.
                html += QStringLiteral("<td>%1<br><small style='color:#64748b;'>%2</small></td>")
                            .arg(whole(*score), esc(row.subjectBands.value(subject)));
            }
        }
        // The total is rounded to a whole number but the mean keeps a decimal, so the printed
        // total divided by the number of subjects need not match the printed mean.
        html += QStringLiteral("<td><b>%1</b></td><td><b>%2%</b></td><td><b>%3</b></td></tr>")
                    .arg(whole(row.totalScore), oneDecimal(row.meanScore), esc(row.meanBand));
    }

    // The colspan covers position and admission number, and the empty cell after the label covers
    // the stream, so the means start under the first subject.
    html += QStringLiteral("<tr style='background-color:#f8fafc; font-weight:bold;'><td colspan='2'></td>"
                           "<td class='learner-name'>SUBJECT MEANS:</td><td></td>");
    for (const QString &subject : results.subjects) {
        // A subject absent from the means prints as 0.0%, just as the CSV writes 0 for it.
        html += QStringLiteral("<td>%1%<br><small>%2</small></td>")
                    .arg(oneDecimal(results.subjectMeans.value(subject, 0.0)),
                        esc(results.subjectBands.value(subject)));
    }
    html += QStringLiteral("<td></td><td>%1%</td><td>%2</td></tr>")
                .arg(oneDecimal(results.classMean), esc(results.classBand));
    html += QStringLiteral("</tbody></table>");
    html += QString::fromLatin1(kSignatures);
    return html;
}

// Subject headings keep the order given, and the learner lines rely on that order since their mark
// cells carry no names.
QString marksTemplateCsv(const QStringList &subjects, const QList<StudentRecord> &learners, bool sampleLine)
{
    QString csv = QStringLiteral("AdmissionNo,FullName");
    for (const QString &subject : subjects)
        csv += QLatin1Char(',') + csvQuote(subject);
    csv += QLatin1Char('\n');
    // One comma a subject: the mark cells, left for the teacher to fill in.
    const QString emptyMarks(subjects.size(), QLatin1Char(','));
    // With three subjects emptyMarks is ",,,", so the sample has two filled cells and three empty
    // ones. Without learners and without sampleLine, the result is the header line alone.
    if (learners.isEmpty() && sampleLine)
        return csv + QStringLiteral("ADM-2026-001,Sample Learner") + emptyMarks + QLatin1Char('\n');
    // Names are quoted so that one such as "Otieno, Ann" stays in a single cell and does not push
    // the marks one column to the right.
    for (const StudentRecord &learner : learners)
        csv += csvQuote(learner.admissionNo) + QLatin1Char(',') + csvQuote(learner.fullName) + emptyMarks
            + QLatin1Char('\n');
    return csv;
}

} // namespace orvanta::assessmentfiles
