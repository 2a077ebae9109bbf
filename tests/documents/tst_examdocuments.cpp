// The exam studio's documents: the question paper and marking scheme, the analysis report, their
// PDF files and previews read back with pdfinfo, pdftotext and zbarimg, and the paper's LaTeX
// source typeset by the real pdflatex.
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/ExamPapers.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/LatexCompiler.h"
#include "core/engines/ExamAnalyzerEngine.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// The values travel through the test rows as int and also name the cached files, exam-0.pdf to
// exam-2.pdf. Code that takes one tests for AnalysisReport first and then passes "==
// MarkingScheme" as the scheme flag, so a value added here would be handled as a question paper
// until those branches learn about it.
enum ExamDocument { QuestionPaper, MarkingScheme, AnalysisReport };

ExamPaperData sampleExamPaper()
{
    // The expected texts further down (code CBC-D95/1, 40 marks, Q1 to Q8, the title and the QR
    // text) follow from these arguments. The preview test builds the paper a second time and
    // compares its text with the PDF's, so the same arguments must give the same paper on each
    // call.
    return test::generatedExamPaper(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Integrated Science"),
        QStringLiteral("END OF TERM 3 SUMMATIVE ASSESSMENT"),
        QStringLiteral("Force, Energy and Electric Circuits"), 8,
        QStringLiteral("Balanced KNEC CBC Standard"), nullptr);
}

// A paper of `count` questions of 3 marks; `sections` is repeated over the questions, one
// character a question ('-' for no section).
ExamPaperData examPaperOf(int count, int answerLines, const QString &sections)
{
    ExamPaperData paper;
    paper.paperCode = QStringLiteral("SCI-7/2");
    paper.title = QStringLiteral("Mid Term Test");
    paper.gradeLevel = QStringLiteral("Grade 7");
    paper.learningArea = QStringLiteral("Integrated Science");
    paper.term = QStringLiteral("Term 2");
    paper.academicYear = QStringLiteral("2026");
    paper.duration = QStringLiteral("1 Hour");
    paper.examinerName = QStringLiteral("Mr. Kip Rotich");
    paper.instructions = QStringLiteral("Answer all questions.");
    for (int n = 1; n <= count; ++n) {
        ExamQuestionItem q;
        q.number = n;
        // The pattern wraps round: with "AB", question 3 takes index 2 % 2 = 0 and is in section A
        // again. The pattern needs at least one character, because its size is the divisor.
        const QChar s = sections.at((n - 1) % sections.size());
        q.section = s == QLatin1Char('-') ? QString() : QStringLiteral("SECTION %1").arg(s);
        q.questionText = QStringLiteral("State item %1 of the list.").arg(n);
        // Fixed marks make totals easy to predict: twenty questions give the 60 that the overflow
        // test looks for.
        q.marks = 3;
        q.answerLines = answerLines;
        q.strandTopic = QStringLiteral("Strand %1").arg(n);
        q.markingScheme = QStringLiteral("Point %1 (3 mks)").arg(n);
        paper.questions << q;
    }
    return paper;
}

// Twelve learning areas and thirty learners, best first, and a support list of its own.
ExamCohortAnalysis examAnalysisOf(double gapToTarget)
{
    // The lists are longer than the report has room for, so the tests can see where each table
    // stops. Texts are numbered with two digits to keep one name from being the start of another.
    ExamCohortAnalysis a;
    a.className = QStringLiteral("All Classes / Whole School");
    a.term = QStringLiteral("Term 3");
    a.academicYear = QStringLiteral("2026");
    a.learnerCount = 30;
    a.assessmentCount = 360;
    // The second decimal is there to be rounded away: the report and its QR code are both expected
    // to show 63.4.
    a.meanScore = 63.44;
    a.meanGrade = QStringLiteral("ME2");
    a.meanGradeColour = QStringLiteral("#0284c7");
    a.targetMean = 75.0;
    // The gap is given and not worked out from the mean and the target, which would be 63.44 - 75
    // = -11.56. A report showing -2.5% therefore proves that it prints the stored figure.
    a.gapToTarget = gapToTarget;
    for (int n = 1; n <= 12; ++n) {
        SubjectExamAnalysis area;
        area.rank = n;
        area.learningArea = QStringLiteral("Area %1").arg(n, 2, 10, QLatin1Char('0'));
        // Means fall from 86 for the first area to 42 for the twelfth, in step with the rank.
        area.meanScore = 90 - 4 * n;
        area.grade = QStringLiteral("ME1");
        // This red is what the bar test looks for in the painted page, so a change here has to be
        // made there too.
        area.gradeColour = QStringLiteral("#dc2626");
        area.recommendation = QStringLiteral("Keep going.");
        a.learningAreas << area;
    }
    for (int n = 1; n <= 30; ++n) {
        StudentExamInsight learner;
        learner.rank = n;
        learner.fullName = QStringLiteral("Pupil %1").arg(n, 2, 10, QLatin1Char('0'));
        learner.admissionNo = QStringLiteral("ADM-%1").arg(n);
        // Scores run from 94 down to 65, so the list is already in rank order.
        learner.meanScore = 95 - n;
        learner.grade = QStringLiteral("EE2");
        learner.gradeColour = QStringLiteral("#059669");
        learner.weakestArea = QStringLiteral("Fractions");
        learner.lowestScore = 40;
        learner.supportPlan = QStringLiteral("Enrichment tasks.");
        a.learners << learner;
    }
    // A copy of the thirtieth learner under a name found nowhere else. The text test expects that
    // name to be absent, which shows that the report does not print the support list.
    StudentExamInsight support = a.learners.last();
    support.fullName = QStringLiteral("Support Only Learner");
    a.supportLearners << support;
    return a;
}

// The one way to the export functions for both the cached PDFs and the failing writes. The error
// pointer goes through unchanged and may be null.
bool writeExamDocument(ExamDocument document, const QString &path, QString *error)
{
    if (document == AnalysisReport)
        return ExamAnalyzerEngine::exportAnalysisPdf(examAnalysisOf(-2.5), path, error);
    return ExamAnalyzerEngine::exportExamPaperPdf(sampleExamPaper(), document == MarkingScheme, path, error);
}

// The page painted at one unit a pixel.
QImage examPageImage(const std::function<void(QPainter *, const QRectF &)> &paint)
{
    // 1000 by 1414 keeps the proportions of an A4 page, and the painter is given a rectangle of
    // the same size, so layout positions can be read directly as pixels.
    QImage image(1000, 1414, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Starting from transparent also gives the white checks
    // their force: a spot nobody painted reads as #000000, not #ffffff, once examPixel drops the
    // alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QRectF(0, 0, 1000, 1414));
    return image;
}

QString examPixel(const QImage &image, int x, int y)
{
    // name() gives lower case #rrggbb without alpha, so the expected colours must be written in
    // that form.
    return image.pixelColor(x, y).name();
}

QString dotsOf(const QString &source)
{
    // Counts the whole grey command, so a \dotfill used elsewhere in the source, for example in
    // another colour, is not taken for an answer line. The number comes back as text to match the
    // "dotted" column.
    return QString::number(source.count(QStringLiteral("\\textcolor{gray}{\\dotfill}")));
}

// The fonts pdffonts lists, one line each.
QString examPdfFonts(const QString &pdf)
{
    QProcess process;
    // If the tool cannot start, the output stays empty, and the caller then fails because it finds
    // no "Type 1" in it.
    process.start(QStringLiteral("pdffonts"), {pdf});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. initTestCase runs before them all and cleanupTestCase after them all. The rows share
// one school and one folder, so a test that changes the settings must put them back.
class TestExamDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pdfSetUp_data();
    void pdfSetUp();
    void painterTexts_data();
    void painterTexts();
    void qrCodesDecodeExactly_data();
    void qrCodesDecodeExactly();
    void previewPrintsThePdfPage_data();
    void previewPrintsThePdfPage();
    void failedWriteIsReported_data();
    void failedWriteIsReported();

    void questionsPastThePageAreCounted_data();
    void questionsPastThePageAreCounted();
    void sectionBandsOpenOnChange();
    void analysisCardsAndBarsFollowTheFigures_data();
    void analysisCardsAndBarsFollowTheFigures();

    void latexEscape_data();
    void latexEscape();
    void latexSourceLayout_data();
    void latexSourceLayout();
    void latexDefaultsAndPlaceholders();
    void latexTypesetsWithPdflatex_data();
    void latexTypesetsWithPdflatex();

private:
    // Declared outside the slots section so that Qt Test does not run it as a test.
    QString pdfOf(ExamDocument document);

    // Owns the folder and the school data for the whole run; each path the tests write to comes
    // from it.
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestExamDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    // When this check fails in initTestCase, Qt Test runs none of the test functions, so no test
    // has to check for a half-built school.
    QVERIFY(test::setUpDocumentSchool(*m_env));
}

void TestExamDocuments::cleanupTestCase()
{
    // Released here, after the last row, because the cached PDFs in its folder are read by several
    // tests.
    m_env.reset();
}

QString TestExamDocuments::pdfOf(ExamDocument document)
{
    // The file name depends on the document alone, so different tests asking for the same document
    // share one path. The lambda copies the document and receives the path and the error pointer
    // from the helper.
    return test::pdfWrittenOnce(m_env->path(QStringLiteral("exam-%1.pdf").arg(int(document))),
        [document](const QString &path, QString *error) { return writeExamDocument(document, path, error); });
}

void TestExamDocuments::pdfSetUp_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    // The title is the one stored in the PDF's properties, not a heading on the page. It names the
    // learning area and the kind of document, so a paper and its scheme can be told apart.
    QTest::newRow("question paper") << int(QuestionPaper) << "Integrated Science - Question Paper";
    QTest::newRow("marking scheme") << int(MarkingScheme) << "Integrated Science - Marking Scheme";
    QTest::newRow("analysis report") << int(AnalysisReport)
                                     << "Exam Analysis Report - All Classes / Whole School";
}

void TestExamDocuments::pdfSetUp()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const test::PdfInfo info = test::pdfInfo(pdfOf(ExamDocument(document)));
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    // Checks for portrait separately from the size name.
    QVERIFY(info.pageSize.height() > info.pageSize.width());
    QCOMPARE(info.title, title);
}

void TestExamDocuments::painterTexts_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // Q1 and Q8 are the two ends of the sample paper, so finding both shows that the questions run
    // through to the last. The absent texts belong to the scheme only.
    QTest::newRow("question paper")
        << int(QuestionPaper)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY", "Light and Service", "PAPER CODE: CBC-D95/1",
               "TIME ALLOWED: 2 HOURS", "MAXIMUM MARKS: 40",
               "END OF TERM 3 SUMMATIVE ASSESSMENT — INTEGRATED SCIENCE (GRADE 8 (JSS))",
               "CANDIDATE NAME:", "FOR EXAMINER'S USE ONLY", "/ 40", "INSTRUCTIONS TO CANDIDATES:", "Q1.",
               "Q8.", "Total Marks: 40", "Setter / Moderator: Subject Teacher / Head of Department",
               "EXAM BOARD",
               "OFFICIAL KNEC / KICD CBC EXAMINATION PAPER • LAKEVIEW JUNIOR ACADEMY • CBC-D95/1"}
        << QStringList{"CONFIDENTIAL MARKING SCHEME", "MARKING SCHEME ("};
    // The scheme leaves out the parts a candidate fills in or reads: the name line, the examiner's
    // box and the instructions.
    QTest::newRow("marking scheme")
        << int(MarkingScheme)
        << QStringList{"CONFIDENTIAL MARKING SCHEME", "MAXIMUM MARKS: 40",
               "OFFICIAL TEACHER MARKING SCHEME & RUBRIC SCORING GUIDE • EXAMINER: SUBJECT TEACHER / HEAD OF "
               "DEPARTMENT",
               "✓ MARKING SCHEME (Scientific Investigation", "Q8.", "Total Marks: 40", "MARKING KEY"}
        << QStringList{
               "PAPER CODE:", "CANDIDATE NAME:", "FOR EXAMINER'S USE ONLY", "INSTRUCTIONS TO CANDIDATES:"};
    // The absent names mark where the tables stop: nine of the twelve areas and ten of the thirty
    // learners. "+-2.5" guards the sign of the gap, since a plus put before every figure would
    // print it for a negative one.
    QTest::newRow("analysis report")
        << int(AnalysisReport)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY", "Motto: \"Light and Service\"",
               "P.O. Box 12, Kisumu | Tel: +254 20 555 0100 | NEMIS:", "Cohort: All Classes / Whole School",
               "Session: Term 3 (2026)", "Learners: 30 | Entries: 360", "63.4% (ME2)", "-2.5%",
               "School Target Mean: 75.0%", "Area 01", "Area 09", "Pupil 01", "Pupil 10", "Fractions (40%)",
               "Cohort achieved a mean of 63.4% (ME2)", "Dr. Ruth Mwangi", "ANALYZED",
               "OFFICIAL ACADEMIC QUALITY ASSURANCE REPORT • LAKEVIEW JUNIOR ACADEMY • TERM 3 (2026)"}
        << QStringList{"Area 10", "Area 12", "Pupil 11", "Pupil 30", "Support Only Learner", "+-2.5"};
}

void TestExamDocuments::painterTexts()
{
    QFETCH(int, document);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QString error;
    // The page text and each expected text go through the same comparableText, so both sides are
    // compared in the same form.
    const QString text = test::comparableText(test::pdfText(pdfOf(ExamDocument(document)), &error));
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    for (const QString &expected : present)
        QVERIFY2(text.contains(test::comparableText(expected)),
            qPrintable(expected + QStringLiteral(" in: ") + text));
    for (const QString &unexpected : absent)
        QVERIFY2(!text.contains(test::comparableText(unexpected)), qPrintable(unexpected));
}

void TestExamDocuments::qrCodesDecodeExactly_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("qr");
    // A paper and its marking scheme carry the same code text; nothing in it says which of the two
    // was scanned.
    const QString paperQr = QStringLiteral("ORVANTA|EXAM|CBC-D95/1|Grade 8 (JSS)|Integrated Science");
    QTest::newRow("question paper") << int(QuestionPaper) << paperQr;
    QTest::newRow("marking scheme") << int(MarkingScheme) << paperQr;
    QTest::newRow("analysis report") << int(AnalysisReport)
                                     << "ORVANTA|EXAM_ANALYSIS|All Classes / Whole School|Term 3|63.4";
}

void TestExamDocuments::qrCodesDecodeExactly()
{
    QFETCH(int, document);
    QFETCH(QString, qr);
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    QString error;
    const QImage page = test::pdfPageImage(pdfOf(ExamDocument(document)), 1, 150, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    // Every exam document keeps its QR box in the bottom right corner; the reader searches only
    // there, which is most of its time saved.
    const QImage corner
        = page.copy(page.width() * 3 / 4, page.height() * 4 / 5, page.width() / 4, page.height() / 5);
    bool ok = false;
    const QByteArray data = test::zbarDecodeImage(
        corner, m_env->path(QStringLiteral("exam.png")), test::Symbology::QrCode, &ok);
    // Checked before the text, so a code that was not read is told apart from one that was read
    // with the wrong contents.
    QVERIFY(ok);
    QCOMPARE(QString::fromUtf8(data), qr);
}

void TestExamDocuments::previewPrintsThePdfPage_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::newRow("question paper") << int(QuestionPaper)
                                    << "Print Preview — Integrated Science (Official Question Paper)";
    QTest::newRow("marking scheme") << int(MarkingScheme)
                                    << "Print Preview — Integrated Science (Confidential Marking Scheme)";
    QTest::newRow("analysis report") << int(
        AnalysisReport) << "Print Preview — Systematic Exam Analysis Report (All Classes / Whole School)";
}

void TestExamDocuments::previewPrintsThePdfPage()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    test::PromptScript script;
    // The answer has to be in place before the preview is called, because the script stands in for
    // the user at the print preview.
    script.accept();
    QWidget parent;
    if (document == AnalysisReport)
        ExamAnalyzerEngine::previewAnalysisReport(&parent, examAnalysisOf(-2.5));
    else
        ExamAnalyzerEngine::previewExamPaper(&parent, sampleExamPaper(), document == MarkingScheme);
    // Exactly one prompt: a further message box, for example about an error, would make this fail.
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(script.last().title, title);
    QCOMPARE(script.last().parent, &parent);
    // Asked for only here, so that the checks on the prompt above come first and do not depend on
    // the tool.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    // Compares page by page, so a different number of pages fails as well as different words. The
    // document is built afresh for the preview, while the other side is the exported PDF.
    QCOMPARE(
        test::pdfPageTexts(script.previewFiles().first()), test::pdfPageTexts(pdfOf(ExamDocument(document))));
}

void TestExamDocuments::failedWriteIsReported_data()
{
    QTest::addColumn<int>("document");
    QTest::newRow("question paper") << int(QuestionPaper);
    QTest::newRow("marking scheme") << int(MarkingScheme);
    QTest::newRow("analysis report") << int(AnalysisReport);
}

void TestExamDocuments::failedWriteIsReported()
{
    QFETCH(int, document);
    // The missing folder makes opening the file fail whatever the user's rights are.
    const QString path = m_env->path(QStringLiteral("no such folder/exam.pdf"));
    QString error;
    QVERIFY(!writeExamDocument(ExamDocument(document), path, &error));
    QCOMPARE(error,
        QStringLiteral("Unable to open PDF file for writing: %1 (No such file or directory)").arg(path));
    QVERIFY(!QFile::exists(path));
    // The same failure with no place for a message: the error argument is optional, and the result
    // must still be false.
    QVERIFY(!writeExamDocument(ExamDocument(document), path, nullptr));
}

void TestExamDocuments::questionsPastThePageAreCounted_data()
{
    QTest::addColumn<bool>("scheme");
    QTest::addColumn<int>("answerLines");
    QTest::addColumn<QString>("sections");
    QTest::addColumn<int>("onPage");
    // Twenty questions; a question starts on the page while the running position is at most 1185.
    QTest::newRow("paper, three lines") << false << 3 << "A" << 9;
    // Traced from the layout figures in sectionBandsOpenOnChange: question 1 starts at 306,
    // question 2 at 306 + 30 + 84 = 420, and each later one 84 lower. Question 11 starts at 420 +
    // 9 * 84 = 1176 and is drawn; question 12 would start at 1260, past 1185.
    QTest::newRow("paper, one line ruled as two") << false << 1 << "A" << 11;
    // The same count as for three lines, because the ruled lines stop at three.
    QTest::newRow("paper, six lines ruled as three") << false << 6 << "A" << 9;
    // Alternating sections open a band before each question, and the extra 30 units each time cost
    // two questions compared with the single section.
    QTest::newRow("paper, a band per question") << false << 3 << "AB" << 7;
    QTest::newRow("scheme starts higher") << true << 3 << "A" << 12;
    QTest::newRow("scheme, a band per question") << true << 3 << "AB" << 9;
}

void TestExamDocuments::questionsPastThePageAreCounted()
{
    QFETCH(bool, scheme);
    QFETCH(int, answerLines);
    QFETCH(QString, sections);
    QFETCH(int, onPage);
    const ExamPaperData paper = examPaperOf(20, answerLines, sections);
    // The count asked for without painting must agree with the count the painter returns below, or
    // a warning based on the first would not match the page.
    QCOMPARE(ExamAnalyzerEngine::examPaperQuestionsOnPage(paper, scheme), onPage);
    // A value no count can have, so the check below cannot pass unless the painter really ran.
    int drawn = -1;
    examPageImage([&](QPainter *painter, const QRectF &page) {
        drawn = ExamAnalyzerEngine::paintExamPaper(painter, page, paper, scheme);
    });
    QCOMPARE(drawn, onPage);

    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString path = m_env->path(QStringLiteral("long-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(ExamAnalyzerEngine::exportExamPaperPdf(paper, scheme, path, &error), qPrintable(error));
    const QString text = test::comparableText(test::pdfText(path));
    // The last question that fits is printed and the next one is not. The word "of" closes the
    // number, so item 1 cannot be found inside item 11.
    QVERIFY2(text.contains(QStringLiteral("State item %1 of").arg(onPage)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("State item %1 of").arg(onPage + 1)), qPrintable(text));
    // The marks of the questions left off still count.
    QVERIFY(text.contains(QStringLiteral("MAXIMUM MARKS: 60")));
    QVERIFY(text.contains(QStringLiteral("Total Marks: 60")));
}

void TestExamDocuments::sectionBandsOpenOnChange()
{
    const QString navy = QStringLiteral("#1e3a8a");
    // A, A, B, A: bands at the first, third and fourth question, none at the second.
    ExamPaperData paper = examPaperOf(4, 2, QStringLiteral("AABA"));
    // Two answer lines keep each question at the known height, so the positions sampled below can
    // be worked out by adding.
    const QImage banded = examPageImage([&](QPainter *painter, const QRectF &page) {
        ExamAnalyzerEngine::paintExamPaper(painter, page, paper, false);
    });
    // Each question with two ruled lines takes 84 units, a band 30 more; x 62 is left of the
    // question number.
    QCOMPARE(examPixel(banded, 62, 306 + 22), navy);
    // 420 is 306 + 30 + 84, the first question with its band. The second has the same section, so
    // the spot where a band would be is white.
    QCOMPARE(examPixel(banded, 62, 420 + 22), QStringLiteral("#ffffff"));
    // 504 is 420 + 84, as the second question had no band.
    QCOMPARE(examPixel(banded, 62, 504 + 22), navy);
    // 618 is 504 + 30 + 84. Section A comes back after B and opens a band again: only the question
    // just before counts, not whether the section was seen earlier.
    QCOMPARE(examPixel(banded, 62, 618 + 22), navy);

    // A first question without a section opens no band.
    paper = examPaperOf(1, 2, QStringLiteral("-"));
    const QImage plain = examPageImage([&](QPainter *painter, const QRectF &page) {
        ExamAnalyzerEngine::paintExamPaper(painter, page, paper, false);
    });
    // The same spot that is navy in the first image, so white here means the band is missing and
    // not that the wrong place was sampled.
    QCOMPARE(examPixel(plain, 62, 306 + 22), QStringLiteral("#ffffff"));
}

void TestExamDocuments::analysisCardsAndBarsFollowTheFigures_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<QString>("meanGradeColour");
    QTest::addColumn<double>("areaMean");
    QTest::addColumn<QString>("gapAccent");
    QTest::addColumn<QString>("meanAccent");
    QTest::addColumn<int>("barEnd"); // the last x of the bar, from its left edge at 368
    // A gap of exactly zero counts as on target and gets the green accent. An empty grade colour
    // falls back to the same green. A mean of 0 still shows a short bar: a twentieth of a 95 unit
    // track is 4.75, so it ends at about 4.
    QTest::newRow("on target, nothing scored") << 0.0 << "" << 0.0 << "#059669"
                                               << "#059669" << 4;
    // A mean of 130 is held to the full track, 95, and a negative gap turns the accent amber.
    QTest::newRow("below target, over the top") << -2.5 << "#7c3aed" << 130.0 << "#d97706"
                                                << "#7c3aed" << 95;
    // Half of the 95 unit track is 47.5, which gives the end at 47.
    QTest::newRow("half way") << 3.0 << "#0284c7" << 50.0 << "#059669"
                              << "#0284c7" << 47;
}

void TestExamDocuments::analysisCardsAndBarsFollowTheFigures()
{
    QFETCH(double, gap);
    QFETCH(QString, meanGradeColour);
    QFETCH(double, areaMean);
    QFETCH(QString, gapAccent);
    QFETCH(QString, meanAccent);
    QFETCH(int, barEnd);
    ExamCohortAnalysis analysis = examAnalysisOf(gap);
    analysis.meanGradeColour = meanGradeColour;
    // Only the first area is changed, and it is the only bar sampled.
    analysis.learningAreas[0].meanScore = areaMean;
    const QImage page = examPageImage([&](QPainter *painter, const QRectF &target) {
        ExamAnalyzerEngine::paintAnalysisReport(painter, target, analysis);
    });
    // The accent stripes of the first and fourth cards.
    QCOMPARE(examPixel(page, 57, 196), meanAccent);
    // Cards stand 180.4 units apart from x 54, so the fourth begins at 595.2. Three units in is
    // 598.2, which becomes pixel 598 on conversion to int.
    QCOMPARE(examPixel(page, 54 + 3 * 180.4 + 3, 196), gapAccent);
    // The first area's bar over its track, at least a twentieth of it, at most all of it.
    const int barY = 300 + 17;
    // Two units short of the end stays inside even the shortest bar: 368 + 4 - 2 = 370.
    QCOMPARE(examPixel(page, 368 + barEnd - 2, barY), QStringLiteral("#dc2626"));
    // A full bar leaves no track to its right, so the grey is looked for only beside shorter bars.
    if (barEnd < 94)
        QCOMPARE(examPixel(page, 368 + barEnd + 3, barY), QStringLiteral("#e2e8f0"));
    // Rows striped white and slate from the first one, in both tables.
    QCOMPARE(examPixel(page, 56, 300 + 3), QStringLiteral("#ffffff"));
    // Area rows are 35 units high, so this is the second row.
    QCOMPARE(examPixel(page, 56, 335 + 3), QStringLiteral("#f8fafc"));
    // The learner rows begin below the nine area rows: 300 + 315 + 18 + 24 + 30 = 687. A change in
    // the number of areas shown or in their height moves this position.
    const double learnerTop = 300 + 9 * 35 + 18 + 24 + 30;
    QCOMPARE(examPixel(page, 56, learnerTop + 3), QStringLiteral("#ffffff"));
    // Learner rows are 31 units high, less than the area rows.
    QCOMPARE(examPixel(page, 56, learnerTop + 31 + 3), QStringLiteral("#f8fafc"));
    // The endorsement block stands at 1185 whatever the tables reached.
    QCOMPARE(examPixel(page, 60, 1180), QStringLiteral("#ffffff"));
    // The two samples lie five units either side of the block's top edge at 1185.
    QCOMPARE(examPixel(page, 60, 1190), QStringLiteral("#f8fafc"));
}

void TestExamDocuments::latexEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // The backslash becomes a command ending in {}, and the text has braces of its own. Only the
    // latter may be escaped; replacing characters one kind after another, backslash first, would
    // also escape the braces just added.
    QTest::newRow("specials") << "a\\b_{c}~^"
                              << "a\\textbackslash{}b\\_\\{c\\}\\textasciitilde{}\\textasciicircum{}";
    QTest::newRow("money and percent") << "#1 $5 & 50%"
                                       << "\\#1 \\$5 \\& 50\\%";
    // Line breaks, apostrophes and accented letters pass through as they are, so the source has to
    // be read as UTF-8.
    QTest::newRow("line break and letters kept") << "Ng'ang'a\nKamau ü"
                                                 << "Ng'ang'a\nKamau ü";
    QTest::newRow("comparisons") << "a<b>c|d"
                                 << "a\\textless{}b\\textgreater{}c\\textbar{}d";
}

void TestExamDocuments::latexEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(ExamAnalyzerEngine::latexEscape(text), escaped);
}

void TestExamDocuments::latexSourceLayout_data()
{
    QTest::addColumn<bool>("scheme");
    QTest::addColumn<int>("answerLines");
    QTest::addColumn<QString>("sections");
    QTest::addColumn<QString>("dotted");
    QTest::addColumn<int>("bands");
    // The dotted lines of a question are held between two and four: 1 gives 2, and 5 gives 4. The
    // upper limit differs from the painted page, which stops at three.
    QTest::newRow("one answer line") << false << 1 << "A"
                                     << "2" << 1;
    QTest::newRow("two answer lines") << false << 2 << "A"
                                      << "2" << 1;
    QTest::newRow("three answer lines") << false << 3 << "A"
                                        << "3" << 1;
    QTest::newRow("four answer lines") << false << 4 << "A"
                                       << "4" << 1;
    QTest::newRow("five answer lines") << false << 5 << "A"
                                       << "4" << 1;
    // Four questions of two lines make 8. Bands open at the first, third and fourth question, by
    // the same rule as on the painted page.
    QTest::newRow("sections A A B A") << false << 2 << "AABA"
                                      << "8" << 3;
    // The question without a section keeps its two lines but opens no band, so only the second
    // question adds one.
    QTest::newRow("no section first") << false << 2 << "-A"
                                      << "4" << 1;
    // A scheme has no room for answers, so no dotted lines, but it keeps the section bands.
    QTest::newRow("scheme") << true << 3 << "AABA"
                            << "0" << 3;
}

void TestExamDocuments::latexSourceLayout()
{
    QFETCH(bool, scheme);
    QFETCH(int, answerLines);
    QFETCH(QString, sections);
    QFETCH(QString, dotted);
    QFETCH(int, bands);
    // One question for each character of the pattern, so the pattern is used exactly once and its
    // size is also the number of questions.
    const ExamPaperData paper = examPaperOf(int(sections.size()), answerLines, sections);
    const QString source = ExamAnalyzerEngine::examPaperLatex(paper, scheme);
    QVERIFY(source.endsWith(QStringLiteral("\\end{document}\n")));
    QCOMPARE(dotsOf(source), dotted);
    QCOMPARE(int(source.count(QStringLiteral("\\colorbox{navy}"))), bands);
    QCOMPARE(source.contains(QStringLiteral("CANDIDATE NAME:")), !scheme);
    // Each question of a scheme has one such heading, which takes in the strand set by
    // examPaperOf; a paper must have none.
    QCOMPARE(int(source.count(QStringLiteral("Marking Scheme (Strand "))), scheme ? int(sections.size()) : 0);
    QCOMPARE(source.contains(QStringLiteral("CONFIDENTIAL OFFICIAL MARKING SCHEME")), scheme);
}

void TestExamDocuments::latexDefaultsAndPlaceholders()
{
    // Removes the rows outright, because a missing setting is the case under test, not one stored
    // as empty text.
    QVERIFY(test::execSql(
        QStringLiteral("DELETE FROM school_settings WHERE key IN ('school_name', 'school_motto')")));
    ExamPaperData paper = examPaperOf(1, 2, QStringLiteral("A"));
    // "%2" looks like a QString::arg placeholder. If the source were filled in by chained arg
    // calls, a later value would land inside the title.
    paper.title = QStringLiteral("100%2 Revision");
    paper.questions[0].questionText = QStringLiteral("Why %1 and %3?");
    paper.questions[0].marks = 7;
    // Made while the settings are missing, and checked only after they are back.
    const QString source = ExamAnalyzerEngine::examPaperLatex(paper, false);
    DatabaseManager &db = DatabaseManager::instance();
    // Restored before the first check on the source, because a failing QCOMPARE leaves the
    // function at once, and later rows expect the school's name on the sample paper.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Junior Academy")));
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Light and Service")));

    QCOMPARE(int(source.count(QStringLiteral("Registered School Institution"))), 2);
    // The name has a default text but the motto has none, so its quotes stay and enclose nothing.
    QVERIFY(source.contains(QStringLiteral("Motto: ``''")));
    QVERIFY(source.contains(QStringLiteral("100\\%2 Revision --- Integrated Science (Grade 7)")));
    // Both placeholders survive with only their percent signs escaped, and the marks come from the
    // question itself.
    QVERIFY(source.contains(QStringLiteral("\\textbf{Q1.} Why \\%1 and \\%3? \\hfill \\textbf{[7 Marks]}")));
    QVERIFY(source.contains(QStringLiteral("Max Marks: 7}")));
    QVERIFY(source.contains(QStringLiteral("SETTER: Mr. Kip Rotich}")));
}

void TestExamDocuments::latexTypesetsWithPdflatex_data()
{
    QTest::addColumn<bool>("sample");
    QTest::addColumn<bool>("scheme");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("sample paper") << true << false
                                  << QStringList{"Lakeview Junior Academy", "CODE: CBC-D95/1",
                                         "Max Marks: 40", "CANDIDATE NAME:", "Q8."};
    QTest::newRow("sample scheme") << true << true
                                   << QStringList{
                                          "CONFIDENTIAL OFFICIAL MARKING SCHEME", "Marking Scheme (", "Q8."};
    // These values are set in the test below. They are expected back as a reader would see them,
    // with the escapes gone and the blank lines turned into spaces.
    QTest::newRow("awkward values") << false << true
                                    << QStringList{"Costs $5 & 50% off:", "{x}", "< > |", "SECTION A PART 1",
                                           "first point second point", "100%2 Revision"};
}

// The slot of the builder tab hands the source to the compiler as it stands; it must typeset.
void TestExamDocuments::latexTypesetsWithPdflatex()
{
    QFETCH(bool, sample);
    QFETCH(bool, scheme);
    QFETCH(QStringList, texts);
    ORVANTA_REQUIRE_TOOL("pdflatex");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ExamPaperData paper = sample ? sampleExamPaper() : examPaperOf(1, 3, QStringLiteral("A"));
    if (!sample) {
        paper.title = QStringLiteral("100%2 Revision");
        // A blank line ends a paragraph in LaTeX, and many commands stop with an error when one
        // appears inside their argument. The section and the scheme text each carry one to show
        // that the source copes with it.
        paper.questions[0].section = QStringLiteral("SECTION A\n\nPART 1");
        paper.questions[0].questionText = QStringLiteral("Costs $5 & 50% off: a_b {x} ~ ^ < > |");
        paper.questions[0].markingScheme = QStringLiteral("first point\n\nsecond point");
    }
    const QString pdf = m_env->path(QStringLiteral("typeset-%1.pdf").arg(QTest::currentDataTag()));
    QString log;
    // On failure the end of the log is shown, as pdflatex stops near the error that ended the run.
    QVERIFY2(LatexCompiler::compileToPdf(ExamAnalyzerEngine::examPaperLatex(paper, scheme), pdf, &log),
        qPrintable(log.right(1500)));
    QString error;
    const QString pages = test::pdfText(pdf, &error);
    QVERIFY2(!pages.isEmpty(), qPrintable(error));
    // TeX fonts join letters such as "fi" into one glyph, which may be read back as a single
    // character. The KC form splits it again, so "first point" can be found, and simplified()
    // turns line breaks into single spaces.
    const QString text = pages.normalized(QString::NormalizationForm_KC).simplified();
    for (const QString &expected : texts)
        QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("'%1' not in: %2").arg(expected, text)));
    // Every glyph, the dollar sign included, from an outline font: a bitmap font made on the fly
    // costs seconds per size.
    ORVANTA_REQUIRE_TOOL("pdffonts");
    const QString fonts = examPdfFonts(pdf);
    // pdffonts lists bitmap fonts as Type 3. Asking for Type 1 as well keeps an empty list from
    // passing.
    QVERIFY2(fonts.contains(QStringLiteral("Type 1")) && !fonts.contains(QStringLiteral("Type 3")),
        qPrintable(fonts));
}

// Supplies main() with the application object that the QWidget and the painted text need. The moc
// file is included after it because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestExamDocuments)
#include "tst_examdocuments.moc"
