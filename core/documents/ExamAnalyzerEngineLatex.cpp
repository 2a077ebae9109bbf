// The question paper and its marking scheme as a LaTeX document for an outside engine.
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/engines/ExamAnalyzerEngine.h"

#include <algorithm>

namespace orvanta {

namespace {

// The default encoding takes the dollar sign from the text companion fonts, which a basic TeX
// installation has only as Metafont sources: a price in a question would have the engine make
// bitmap fonts for seconds per size, into the compiler's time-out. The sans-serif fonts carry the
// sign in every shape; it is set upright, as an italic face may hold a pound sign in its slot.
//
// Each template is filled by one multi-argument substitution, so an escaped value holding "\%1"
// or a placeholder-like text is never read again as a placeholder.
const char16_t kExamPaperLatexTemplate[] = uR"tex(\documentclass[10pt,a4paper]{article}
\IfFileExists{tgtermes.sty}{\usepackage{tgtermes}}{}
\IfFileExists{tgheros.sty}{\usepackage{tgheros}}{}
\renewcommand{\familydefault}{\sfdefault}
\usepackage{color}
\ProvideTextCommand{\textdollar}{OT1}{{\upshape\char36}}
\definecolor{navy}{rgb}{0.118,0.227,0.541}
\definecolor{gold}{rgb}{0.851,0.467,0.024}
\definecolor{teal}{rgb}{0.020,0.588,0.412}
\definecolor{slate}{rgb}{0.961,0.973,0.988}
\definecolor{gray}{rgb}{0.60,0.65,0.72}
\setlength{\topmargin}{-18mm}
\setlength{\textheight}{262mm}
\setlength{\textwidth}{180mm}
\setlength{\oddsidemargin}{-10mm}
\setlength{\parindent}{0pt}
\pagestyle{empty}
\begin{document}
{\color{navy}\rule{\textwidth}{1.2mm}}\\[2mm]
\begin{tabular}{p{122mm}r}
  {\LARGE \textbf{\color{navy}%1}} & \textbf{CODE: %2} \\
  {\small \textit{\color{gold}Motto: ``%3''}} & {\small Time: %4} \\
  {\textbf{\color{navy}%5 --- %6 (%7)}} & {\textbf{Max Marks: %8}} \\
\end{tabular}\\[2mm]
{\color{gold}\rule{\textwidth}{0.5mm}}\\[2mm]
%9
%10
\vfill
{\color{navy}\rule{\textwidth}{0.5mm}}\\[1mm]
\centering{\scriptsize OFFICIAL KNEC / KICD CBC EXAMINATION PAPER --- %1 --- %2 --- SETTER: %11}
\end{document}
)tex";

const char16_t kExamCandidateBlockLatex[] = uR"tex(\renewcommand{\arraystretch}{1.35}
\begin{tabular}{|p{86mm}|p{86mm}|}
\hline
\textbf{CANDIDATE NAME:} \dotfill & \textbf{ADMISSION NO:} \dotfill \\ \hline
\textbf{NEMIS UPI:} \dotfill & \textbf{STREAM \& DATE:} \dotfill \\ \hline
\end{tabular}\\[2mm]
\fcolorbox{navy}{slate}{\parbox{0.98\textwidth}{\footnotesize \textbf{INSTRUCTIONS TO CANDIDATES:} Answer ALL questions in the spaces provided. Show all working clearly.}}\\[2mm])tex";

const char16_t kExamSchemeBannerLatex[]
    = uR"tex(\begin{center}\fcolorbox{teal}{slate}{\parbox{0.96\textwidth}{\centering\textbf{\color{teal}CONFIDENTIAL OFFICIAL MARKING SCHEME \& RUBRIC SCORING GUIDE}}}\end{center})tex";

// Values set inside a command's argument (\textbf{...}, a table cell): a blank line there would
// end the paragraph inside the argument and stop the LaTeX run, so line breaks become blanks.
// The question text and the marking scheme stand in running text or a paragraph box, where a
// blank line is a paragraph break, and keep their line breaks.
QString examLatexLine(const QString &text)
{
    return DocumentRenderer::latexEscapeLine(text);
}

QString examPaperLatexBody(const ExamPaperData &paper, bool markingScheme)
{
    QString body;
    QString section;
    for (const ExamQuestionItem &question : paper.questions) {
        if (question.section != section) {
            section = question.section;
            body += QLatin1Char('\n');
            body += QStringLiteral("\\vspace{3mm}\\noindent\\colorbox{navy}{\\parbox{0.98\\textwidth}{"
                                   "\\textbf{\\color{white}%1}}}"
                                   "\\\\[2mm]")
                        .arg(examLatexLine(section));
            body += QLatin1Char('\n');
        }
        body += QStringLiteral("\\noindent\\textbf{Q%1.} %2 \\hfill \\textbf{[%3 Marks]}\\\\[1.5mm]")
                    .arg(QString::number(question.number),
                        ExamAnalyzerEngine::latexEscape(question.questionText),
                        QString::number(question.marks));
        body += QLatin1Char('\n');
        if (markingScheme) {
            body += QStringLiteral(
                "\\noindent\\fcolorbox{teal}{slate}{\\parbox{0.96\\textwidth}{\\footnotesize"
                "\\textbf{\\color{teal}Marking Scheme (%1):} %2}}\\\\[3mm]")
                        .arg(examLatexLine(question.strandTopic),
                            ExamAnalyzerEngine::latexEscape(question.markingScheme));
            body += QLatin1Char('\n');
        } else {
            const int lines = std::clamp(question.answerLines, 2, 4);
            for (int line = 0; line < lines; ++line)
                body += QStringLiteral("\\noindent\\textcolor{gray}{\\dotfill}\\\\[2.5mm]\n");
            body += QStringLiteral("\\vspace{1mm}\n");
        }
    }
    return body;
}

} // namespace

QString ExamAnalyzerEngine::latexEscape(const QString &text)
{
    return DocumentRenderer::latexEscape(text);
}

QString ExamAnalyzerEngine::examPaperLatex(const ExamPaperData &paper, bool markingScheme)
{
    const QString schoolName = examLatexLine(
        DocumentPainting::setting("school_name", QStringLiteral("Registered School Institution")));
    const QString motto = examLatexLine(DocumentPainting::setting("school_motto"));
    return QString::fromUtf16(kExamPaperLatexTemplate)
        .arg(schoolName, examLatexLine(paper.paperCode), motto, examLatexLine(paper.duration),
            examLatexLine(paper.title), examLatexLine(paper.learningArea), examLatexLine(paper.gradeLevel),
            QString::number(paper.totalMarks()),
            QString::fromUtf16(markingScheme ? kExamSchemeBannerLatex : kExamCandidateBlockLatex),
            examPaperLatexBody(paper, markingScheme), examLatexLine(paper.examinerName));
}

} // namespace orvanta
