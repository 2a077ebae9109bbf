#include "core/curriculum/CbcRubric.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/ReportCardSubjects.h"
#include "core/platform/Clock.h"
#include "core/records/Records.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace orvanta {

namespace {

// Every template is filled by one multi-argument substitution, so an escaped value such as
// "50\%2" is never read again as a placeholder by a later step.

// The shared preamble. Current LaTeX takes the dollar sign from the text companion fonts, which
// a basic TeX installation has only as Metafont sources: a "$" in any value would make the
// engine generate bitmap fonts for several seconds per size, enough to run into the time-out.
// The sans-serif text fonts carry the sign themselves in every shape. For the same reason the
// T1 encoding, whose fonts hold the accented letters of names (and their hyphenation), is used
// with Latin Modern only where that is installed as outline fonts.
//
// The default encoding draws "\_" as a short rule, which reads as a blank line to fill in; where
// that encoding is in use an underscore is taken from the typewriter font, which has the sign.
//
// A name may hold characters that no LaTeX font of the installation has (the modifier
// apostrophe of Ngʼangʼa, a nasalised Ẽ, a Chinese name): the common ones are declared, and any
// other prints as "?" with a warning in the log that names it, instead of stopping the whole
// document.

const char16_t kPreamble[] = uR"tex(\documentclass[10pt,a4paper]{article}
\IfFileExists{lmodern.sty}{\usepackage[T1]{fontenc}\usepackage{lmodern}}{}
\renewcommand{\familydefault}{\sfdefault}
\usepackage{color}
\ProvideTextCommand{\textdollar}{OT1}{\char36\relax}
\DeclareUnicodeCharacter{02BC}{'}
\DeclareUnicodeCharacter{02BB}{`}
\DeclareUnicodeCharacter{2018}{`}
\DeclareUnicodeCharacter{2019}{'}
\DeclareUnicodeCharacter{1EBC}{\~E}
\DeclareUnicodeCharacter{1EBD}{\~e}
\DeclareUnicodeCharacter{0128}{\~I}
\DeclareUnicodeCharacter{0129}{\~\i}
\DeclareUnicodeCharacter{0168}{\~U}
\DeclareUnicodeCharacter{0169}{\~u}
\DeclareUnicodeCharacter{1EF8}{\~Y}
\DeclareUnicodeCharacter{1EF9}{\~y}
\DeclareTextCommand{\textunderscore}{OT1}{{\fontfamily{cmtt}\selectfont\char95}}
\makeatletter
\def\UTFviii@undefined@err#1{\PackageWarning{orvanta}{Unicode character
 \expandafter\UTFviii@splitcsname\string#1\relax\space is in no font here; printed as ?}?}
\def\TextSymbolUnavailable#1{\PackageWarning{orvanta}{\protect#1 is in no font of encoding
 \cf@encoding; printed as ?}?}
\makeatother
)tex";

// The subject table's columns all have fixed widths: a longtable sizes its `c` and `l` columns
// from the widths an earlier run left in its .aux file, and a single run in a fresh folder has
// none, so its header came out narrower than its rows.
const char16_t kReportCardTemplate[] = uR"tex(\usepackage{array}
\usepackage{longtable}
\definecolor{navy}{rgb}{0.118,0.227,0.541}
\definecolor{gold}{rgb}{0.851,0.467,0.024}
\definecolor{teal}{rgb}{0.059,0.463,0.431}
\definecolor{slate}{rgb}{0.961,0.973,0.988}
\definecolor{bartrack}{rgb}{0.886,0.910,0.941}
\definecolor{cbcee1}{rgb}{0.020,0.588,0.412}
\definecolor{cbcee2}{rgb}{0.063,0.725,0.506}
\definecolor{cbcme1}{rgb}{0.008,0.518,0.780}
\definecolor{cbcme2}{rgb}{0.055,0.647,0.914}
\definecolor{cbcae1}{rgb}{0.851,0.467,0.024}
\definecolor{cbcae2}{rgb}{0.961,0.620,0.043}
\definecolor{cbcbe1}{rgb}{0.863,0.149,0.149}
\definecolor{cbcbe2}{rgb}{0.600,0.106,0.106}
\setlength{\topmargin}{-22mm}
\setlength{\textheight}{274mm}
\setlength{\textwidth}{182mm}
\setlength{\oddsidemargin}{-11mm}
\setlength{\parindent}{0pt}
\pagestyle{empty}
\newcommand{\rl}[2]{\begin{minipage}[t]{#1}\raggedright #2\end{minipage}}
\begin{document}
{\color{navy}\rule{\textwidth}{1.0mm}}

\vspace{1mm}
\begin{tabular}{@{}p{120mm}r@{}}
{\Large\textbf{\textcolor{navy}{%1}}} & \textbf{%2} \\
{\small\textcolor{gold}{\textit{%3}}} & Session: %4 (%5) \\
%6%7 & Generated: %8 \\
\end{tabular}

\vspace{1mm}
{\color{gold}\rule{\textwidth}{0.4mm}}

\vspace{2mm}
\begin{center}
\fcolorbox{navy}{slate}{\parbox{0.96\textwidth}{\centering\large\textbf{\textcolor{navy}{%23 OFFICIAL REPORT CARD}}}}
\end{center}

\vspace{1mm}
{\renewcommand{\arraystretch}{1.15}
\begin{tabular}{|p{28mm}|p{50mm}|p{38mm}|p{36mm}|}
\hline
Learner Name: & \textbf{%9} & Admission No: & \textbf{%10} \\ \hline
Grade \& Stream: & %11 (%12) & %24: & %13 \\ \hline
Pathway: & {\small %14} & Mean Achievement: & \textbf{\textcolor{teal}{%15 (%16\%)}} \\ \hline
\end{tabular}}

\vspace{4mm}
\textbf{\textcolor{navy}{I. SUBJECTS \& LEARNING AREAS ASSESSMENT}}

\vspace{1mm}
{\renewcommand{\arraystretch}{1.05}\setlength{\LTleft}{0pt}\setlength{\LTright}{\fill}\setlength{\LTpre}{0pt}\setlength{\LTpost}{0pt}
\begin{longtable}{|>{\centering\arraybackslash}p{4mm}|p{44mm}|>{\centering\arraybackslash}p{12mm}|p{28mm}|>{\centering\arraybackslash}p{12mm}|>{\centering\arraybackslash}p{8mm}|p{39mm}|}
\hline
\textbf{\#} & \textbf{Subject / Learning Area} & \textbf{Score} & \textbf{Visual Bar} & \textbf{Grade} & \textbf{Pts} & \textbf{Remarks} \\ \hline\hline
\endhead
\multicolumn{7}{r}{\small\textit{Continued on the next page}} \\
\endfoot
\endlastfoot
%17\multicolumn{2}{|l|}{\textbf{AGGREGATE SUMMARY}} & \textbf{%16\%} & \textbf{Grade: %15} & \textbf{%15} & \textbf{%18} & \rl{39mm}{\textbf{%19}} \\ \hline
\end{longtable}}

\vspace{4mm}
\textbf{\textcolor{navy}{II. COMPETENCY PILLARS \& %25 GRADING SCALE}}

\vspace{1mm}
\begin{tabular}{|p{84mm}|p{84mm}|}
\hline
\textbf{Core Pillars Evaluated} & \textbf{%26} \\ \hline
\small
%27 & \small
%28 \\ \hline
\end{tabular}

\vspace{6mm}
\begin{minipage}[t]{85mm}
\textbf{Class Teacher's Remarks:}\\[1mm]
\textit{%20}\\[9mm]
\rule{65mm}{0.4pt}\\
{\small Class Teacher Signature}
\end{minipage}\hfill
\begin{minipage}[t]{85mm}
\textbf{Principal's Endorsement:}\\[1mm]
\textit{%21}\\[9mm]
\rule{65mm}{0.4pt}\\
{\small Principal Signature \& Official Seal}
\end{minipage}

\vfill
{\color{navy}\rule{\textwidth}{0.6mm}}
\begin{center}
\footnotesize OFFICIAL ACADEMIC TRANSCRIPT --- %1 --- VERIFICATION REF: %10-%5 --- NEXT SESSION OPENS: %22
\end{center}
\end{document}
)tex";

const char16_t kSubjectRowTemplate[]
    = uR"tex(%1 & \rl{37mm}{\textbf{%2}} & %3\% & {\setlength{\fboxsep}{0pt}\colorbox{bartrack}{\makebox[26mm][l]{\textcolor{%8}{\rule{%4mm}{2.8mm}}}}} & \colorbox{%8}{\textcolor{white}{\textbf{\footnotesize %5}}} & %6 & \rl{39mm}{%7} \\ \hline
)tex";

const char16_t kIdCardTemplate[] = uR"tex(\definecolor{navy}{rgb}{0.059,0.090,0.165}
\definecolor{gold}{rgb}{0.851,0.467,0.024}
\definecolor{cardbg}{rgb}{0.973,0.980,0.988}
\setlength{\topmargin}{-10mm}
\setlength{\oddsidemargin}{-5mm}
\setlength{\textwidth}{175mm}
\setlength{\parindent}{0pt}
\pagestyle{empty}
\newlength{\cardwidth}
\setlength{\cardwidth}{85.6mm}
\newcommand{\cardband}[1]{{\setlength{\fboxsep}{1.5mm}\colorbox{navy}{\parbox{\dimexpr\cardwidth-3mm\relax}{#1}}}}
\begin{document}
\textbf{\textcolor{navy}{%1 — CR-80 STUDENT IDENTITY CARD PROOF (ISO/IEC 7810)}}

\vspace{6mm}
{\setlength{\fboxsep}{0pt}\setlength{\fboxrule}{0.8pt}\fcolorbox{navy}{cardbg}{\begin{minipage}[t][54mm][t]{\cardwidth}
\cardband{\centering\textcolor{white}{\textbf{%1}}\\ \textcolor{gold}{\scriptsize OFFICIAL STUDENT IDENTITY CARD --- %2}}

\vspace{2mm}
\hspace*{2mm}\begin{minipage}[t]{18mm}
\vspace{0pt}
{\setlength{\fboxrule}{0.8pt}\fcolorbox{gold}{white}{\parbox[c][26mm][c]{17mm}{\centering\scriptsize PHOTO\\SLOT}}}
\end{minipage}\hspace{3mm}\begin{minipage}[t]{58mm}
\vspace{0pt}
\raggedright
{\small\textbf{\textcolor{navy}{%3}}}\\[1.5mm]
\scriptsize
\textbf{ADM:} %4\\
\textbf{UPI:} %5\\
\textbf{CLASS:} %6 (%7)\\
\textbf{MODE:} %8
\end{minipage}

\vfill
\cardband{\scriptsize\textcolor{white}{``%9''}\hfill\textcolor{gold}{VALID: DEC %2}}
\end{minipage}}\hspace{4mm}\fcolorbox{navy}{white}{\begin{minipage}[t][54mm][t]{\cardwidth}
\cardband{\centering\textbf{\textcolor{white}{OFFICIAL PROPERTY \& VERIFICATION}}}

\vspace{2mm}
\hspace*{2mm}\begin{minipage}[t]{80mm}
\scriptsize
\textbf{Guardian:} %10\\
\textbf{Emergency Tel:} %11\\
\textbf{Institution Tel:} %12

\vspace{1.5mm}
{\tiny This card remains the property of %1. If found, please return to the school administration.}

\vspace{6mm}
\rule{42mm}{0.4pt}\hfill ID: %4\\
{\tiny Authorized Signatory (%13)}
\end{minipage}
\end{minipage}}}
\end{document}
)tex";

const char16_t kReceiptTemplate[] = uR"tex(\definecolor{navy}{rgb}{0.059,0.090,0.165}
\definecolor{gold}{rgb}{0.851,0.467,0.024}
\setlength{\topmargin}{-12mm}
\setlength{\textwidth}{175mm}
\setlength{\oddsidemargin}{-8mm}
\setlength{\parindent}{0pt}
\pagestyle{empty}
\begin{document}
{\color{navy}\rule{\textwidth}{1.2mm}}

\vspace{2mm}
{\Large\textbf{\textcolor{navy}{%1}}}\hfill{\large\textbf{\textcolor{navy}{RECEIPT: %2}}}\\[1mm]
%3 --- Tel: %4\hfill Date: %5

\vspace{1mm}
{\color{gold}\rule{\textwidth}{0.5mm}}

\vspace{4mm}
{\renewcommand{\arraystretch}{1.5}
\begin{tabular}{|l|p{56mm}|l|p{36mm}|}
\hline
\textbf{Learner Name:} & \textbf{%6} & \textbf{Admission No:} & %7 \\ \hline
\textbf{Grade \& Stream:} & %8 (%9) & \textbf{Payment Mode:} & %10%11 \\ \hline
\textbf{Votehead Description:} & %12 & \textbf{Amount Paid:} & \textbf{%16 %13} \\ \hline
\textbf{Posted By:} & %14 & \textbf{%17:} & \textbf{%16 %15} \\ \hline
\end{tabular}}
\end{document}
)tex";

QString templateText(const char16_t *body)
{
    return QString::fromUtf16(kPreamble) + QString::fromUtf16(body);
}

QString escapedSetting(const QString &key, const QString &defaultValue = QString())
{
    return DocumentRenderer::latexEscape(DatabaseManager::instance().setting(key, defaultValue));
}

QString escapedLineSetting(const QString &key, const QString &defaultValue = QString())
{
    return DocumentRenderer::latexEscapeLine(DatabaseManager::instance().setting(key, defaultValue));
}

// Points and totals in their shortest form ("8", "6.5", "12.3").
QString shortNumber(double value, int significantDigits)
{
    return QString::number(value, 'g', significantDigits);
}

// One line per entry, each but the last ending in \newline.
QString joinLines(const QStringList &lines)
{
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines.at(i);
        if (i + 1 < lines.size())
            out += QLatin1String("\\newline");
        out += QLatin1Char('\n');
    }
    return out;
}

QString defaultSchoolName()
{
    return QStringLiteral("Registered School Institution");
}

QString defaultPrincipalName()
{
    return QStringLiteral("School Principal");
}

} // namespace

QString DocumentRenderer::cbcLatexColorName(const QString &colour)
{
    static const struct
    {
        const char *colour;
        const char *name;
    } kNames[] = {
        {"#059669", "cbcee1"},
        {"#10b981", "cbcee2"},
        {"#0284c7", "cbcme1"},
        {"#0ea5e9", "cbcme2"},
        {"#d97706", "cbcae1"},
        {"#f59e0b", "cbcae2"},
        {"#dc2626", "cbcbe1"},
    };
    for (const auto &entry : kNames) {
        if (colour == QLatin1String(entry.colour))
            return QLatin1String(entry.name);
    }
    return QStringLiteral("cbcbe2");
}

QString DocumentRenderer::reportCardLatex(const StudentRecord &student,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &teacherRemarks, const QString &principalRemarks, const QString &nextTermOpens)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = catalog.resolveCurriculumId(student.curriculumId, student.gradeLevel);
    const CurriculumDefinition curriculum = catalog.curriculumDefinition(curriculumId);

    // One row per subject with its exams side by side; the summary counts the rows printed.
    const QList<ReportCardSubject> subjects = reportCardSubjects(assessments, curriculumId);
    double scoreTotal = 0.0;
    double pointsTotal = 0.0;
    QString subjectRows;
    int rowNumber = 0;
    for (const ReportCardSubject &row : subjects) {
        const CurriculumGradeResult result = catalog.gradeForScore(row.score, curriculumId);
        scoreTotal += row.score;
        pointsTotal += row.points;
        // The grey track is 26 mm wide; even a zero keeps a 2 mm stub so the row reads as a bar.
        const int barMm = std::clamp(static_cast<int>(row.score * 0.26), 2, 26);
        const QString remarks = row.remarks.isEmpty() ? result.descriptor : row.remarks;
        const QString exams = reportCardExamLine(row, QStringLiteral(" | "));
        const QString subject = exams.isEmpty() ? latexEscapeLine(row.subject)
                                                : latexEscapeLine(row.subject)
                + QStringLiteral("}\\newline{\\scriptsize ") + latexEscapeLine(exams);
        subjectRows
            += QString::fromUtf16(kSubjectRowTemplate)
                   .arg(QString::number(++rowNumber), subject, QString::number(row.score, 'f', 0),
                       QString::number(barMm), latexEscapeLine(result.grade), shortNumber(row.points, 3),
                       latexEscape(remarks), cbcLatexColorName(result.colour));
    }
    const double mean = subjects.isEmpty() ? 0.0 : scoreTotal / subjects.size();
    const CurriculumGradeResult overall = catalog.gradeForScore(mean, curriculumId);

    QStringList competencies = curriculum.competencies;
    if (competencies.isEmpty())
        competencies = cbcCoreCompetencies();
    QStringList pillarLines;
    // The list numbers its lines itself; a competency that comes numbered
    // ("1. Communication") would read "1. 1. Communication".
    static const QRegularExpression ownNumber(QStringLiteral("^\\s*\\d+\\s*[.)]\\s*"));
    for (qsizetype i = 0; i < competencies.size(); ++i) {
        pillarLines << QStringLiteral("%1. %2: \\textbf{%3}")
                           .arg(QString::number(i + 1),
                               latexEscape(QString(competencies.at(i)).remove(ownNumber)),
                               latexEscapeLine(overall.descriptor));
    }
    QStringList bandLines;
    for (const GradeBandDefinition &band : curriculum.gradeBands) {
        bandLines << QStringLiteral(
            "\\colorbox{%1}{\\textcolor{white}{\\textbf{\\scriptsize %2}}} (%3, %4 pts): %5")
                         .arg(cbcLatexColorName(band.colour), latexEscapeLine(band.code),
                             latexEscape(band.scoreRange), shortNumber(band.points, 3),
                             latexEscape(band.descriptor));
    }

    const QString nemisCode = db.setting(QStringLiteral("nemis_code"), QString());
    const QString motto = db.setting(QStringLiteral("school_motto"), QString());
    const QString schoolName = db.setting(QStringLiteral("school_name"), defaultSchoolName());
    const QString principal = db.setting(QStringLiteral("principal_name"), defaultPrincipalName());

    const QString teacherText = teacherRemarks.trimmed().isEmpty()
        ? QStringLiteral("%1 achieved %2 (%3) overall.")
              .arg(student.fullName, overall.grade, overall.descriptor)
        : teacherRemarks.trimmed();
    const QString principalText = principalRemarks.trimmed().isEmpty()
        ? QStringLiteral("Approved by %1.").arg(principal)
        : principalRemarks.trimmed();
    const QString opens
        = nextTermOpens.trimmed().isEmpty() ? QStringLiteral("To Be Communicated") : nextTermOpens.trimmed();
    const QString idLabel = curriculum.learnerIdLabel.section(QLatin1Char('/'), -1).trimmed();
    // A value the records do not hold is a line to fill in by hand, never
    // another value in its place; blank contact parts leave no separator.
    const auto orFillIn = [](const QString &value) {
        return value.trimmed().isEmpty() ? QStringLiteral("\\rule{25mm}{0.4pt}") : latexEscapeLine(value);
    };
    const QString address = db.setting(QStringLiteral("school_address"), QString()).trimmed();
    const QString phone = db.setting(QStringLiteral("school_phone"), QString()).trimmed();
    const QString phonePart = phone.isEmpty() ? QString()
                                              : (address.isEmpty() ? QString() : QStringLiteral(" --- "))
            + QStringLiteral("Tel: ") + latexEscape(phone);

    return templateText(kReportCardTemplate)
        .arg(latexEscapeLine(schoolName), // %1
            nemisCode.isEmpty() ? latexEscapeLine(curriculum.shortName)
                                : QString(QStringLiteral("Reg: ") + latexEscapeLine(nemisCode)),
            motto.isEmpty()
                ? latexEscapeLine(curriculum.region)
                : QString(QStringLiteral("Motto: ``") + latexEscapeLine(motto) + QStringLiteral("''")),
            latexEscape(term), latexEscape(academicYear),                                     // %4, %5
            latexEscape(address), phonePart,                                                  // %6, %7
            Clock::today().toString(QStringLiteral("dd MMM yyyy")),                           // %8
            latexEscapeLine(student.fullName), orFillIn(student.admissionNo),                 // %9, %10
            orFillIn(student.gradeLevel), orFillIn(student.stream),                           // %11, %12
            orFillIn(student.nemisUpi), orFillIn(student.pathway),                            // %13, %14
            latexEscapeLine(overall.grade), QString::number(mean, 'f', 1),                    // %15, %16
            subjectRows, shortNumber(pointsTotal, 4), latexEscapeLine(overall.descriptor),    // %17 - %19
            latexEscapeLine(teacherText), latexEscapeLine(principalText), latexEscape(opens), // %20 - %22
            latexEscapeLine(curriculum.name.toUpper()), latexEscape(idLabel),                 // %23, %24
            latexEscape(curriculum.shortName), latexEscapeLine(curriculum.gradingScheme),     // %25, %26
            joinLines(pillarLines), joinLines(bandLines));                                    // %27, %28
}

QString DocumentRenderer::idCardProofLatex(const StudentRecord &student)
{
    // Every value on the card sits inside a box or a font command, and a card has no room for
    // paragraphs, so all of them are kept on one line.
    return templateText(kIdCardTemplate)
        .arg(escapedLineSetting(QStringLiteral("school_name"), defaultSchoolName()),
            escapedLineSetting(QStringLiteral("academic_year"), QString::number(Clock::today().year())),
            latexEscapeLine(student.fullName.toUpper()), latexEscapeLine(student.admissionNo),
            latexEscapeLine(student.nemisUpi), latexEscapeLine(student.gradeLevel),
            latexEscapeLine(student.stream), latexEscapeLine(student.boardingStatus),
            escapedLineSetting(QStringLiteral("school_motto")), latexEscapeLine(student.guardianName),
            latexEscapeLine(student.guardianPhone), escapedLineSetting(QStringLiteral("school_phone")),
            escapedLineSetting(QStringLiteral("principal_name"), defaultPrincipalName()));
}

QString DocumentRenderer::receiptLatex(const FeeTransactionRecord &transaction, const StudentRecord &student)
{
    const QString currency = latexEscapeLine(LocalizationManager::instance()->currencyCode());
    // An overpaid account prints as a credit, never as a negative balance.
    const DocumentPainting::PrintedBalance balance = DocumentPainting::printedBalance(student.feeBalance);
    return templateText(kReceiptTemplate)
        .arg(escapedLineSetting(QStringLiteral("school_name"), defaultSchoolName()),
            latexEscapeLine(transaction.receiptNo), escapedSetting(QStringLiteral("school_address")),
            escapedSetting(QStringLiteral("school_phone")), latexEscape(transaction.txDate),
            latexEscapeLine(student.fullName), latexEscape(student.admissionNo),
            latexEscape(student.gradeLevel), latexEscape(student.stream),
            latexEscape(transaction.paymentMethod),
            latexEscape(bracketedReference(transaction.referenceCode)), latexEscape(transaction.votehead),
            QString::number(transaction.amount, 'f', 2), latexEscape(transaction.recordedBy),
            QString::number(balance.amount, 'f', 2), currency,
            balance.credit ? QStringLiteral("Credit Balance") : QStringLiteral("Closing Balance"));
}

} // namespace orvanta
