/*
 * Checks the LaTeX that DocumentRenderer builds for report cards, identity cards and receipts,
 * first as text and then as the PDF made from it. A test takes a sample school and learner, stores
 * the school values as database settings, passes the learner values as arguments, and searches the
 * returned source for exact fragments. The compiling tests pass that source to LatexCompiler, read
 * the PDF back as words or plain text, and skip when pdflatex or pdftotext is not installed. The
 * tests share a database, a fixed clock, the curriculum catalogue and the currency, which are set
 * again before each test so that no result depends on the order of the run.
 */
#include "documents/PdfWords.h"
#include "support/TestSupport.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/LatexCompiler.h"
#include "core/documents/ReportCardSubjects.h"
#include "core/platform/Clock.h"
#include "core/records/Records.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// Selects the renderer call in source(), and lets one test body serve all three documents through
// a data column.
enum class Kind { ReportCard, IdCard, Receipt };

// The school and learner of the tests. The awkward variant carries every LaTeX special
// character, the characters the default font encoding lacks, placeholder-like texts and blank
// lines in the places where people type free text.
struct Sample
{
    // Keyed by setting name. The renderer takes no school values as arguments, so these count only
    // after applySettings() has written them to the database.
    QMap<QString, QString> settings;
    StudentRecord student;
    QList<AssessmentRecord> assessments;
    FeeTransactionRecord transaction;
    QString term;
    QString teacherRemarks;
    QString principalRemarks;
    // Left empty in the awkward sample, which therefore has no opening date to print.
    QString opens;
};

// Leaves the exam type and stored points at the record's defaults. Tests that need them set them
// on the returned record.
AssessmentRecord assessment(const QString &subject, double score, const QString &remarks = QString())
{
    AssessmentRecord a;
    a.subject = subject;
    a.score = score;
    a.teacherRemarks = remarks;
    return a;
}

// Builds the plain sample, where every value can be searched for as typed, or the awkward one.
// Both share the curriculum, grade, boarding status, balance and payment set first. Expected
// strings throughout the tests quote these values, so a change here has to be matched there.
Sample sample(bool awkward)
{
    Sample s;
    StudentRecord &learner = s.student;
    learner.curriculumId = QStringLiteral("kenyan_cbc");
    learner.gradeLevel = QStringLiteral("Grade 8 (JSS)");
    learner.boardingStatus = QStringLiteral("Boarder");
    // Half a unit shows that money is printed with two decimals: 4250.5 is expected as "4250.50".
    learner.feeBalance = 4250.5;
    FeeTransactionRecord &tx = s.transaction;
    tx.txType = QStringLiteral("PAYMENT");
    tx.amount = 15000;
    tx.txDate = QStringLiteral("2026-03-04");
    tx.paymentMethod = QStringLiteral("M-PESA");
    if (!awkward) {
        s.settings = {{"school_name", "Mwangaza Hills Academy"}, {"school_motto", "Strive and Serve"},
            {"school_address", "P.O. Box 120 Nyeri"}, {"school_phone", "0722 000 111"},
            {"principal_name", "Grace Wambui"}, {"nemis_code", "NEM 4411"}, {"academic_year", "2026"}};
        learner.fullName = QStringLiteral("Wanjiru Kamau");
        learner.admissionNo = QStringLiteral("ADM 2026 0042");
        learner.nemisUpi = QStringLiteral("UPI 7Q2K9");
        learner.stream = QStringLiteral("East");
        learner.pathway = QStringLiteral("STEM");
        learner.guardianName = QStringLiteral("Peter Kamau");
        learner.guardianPhone = QStringLiteral("0711 222 333");
        s.assessments = {assessment(QStringLiteral("Mathematics"), 86, QStringLiteral("Steady work")),
            assessment(QStringLiteral("Kiswahili Lugha"), 64)};
        s.term = QStringLiteral("Term 1");
        s.opens = QStringLiteral("Monday 4 May 2026");
        tx.receiptNo = QStringLiteral("RCT 2026 0007");
        tx.votehead = QStringLiteral("Tuition");
        tx.referenceCode = QStringLiteral("QWE123RTY");
        tx.recordedBy = QStringLiteral("bursar");
        return s;
    }
    // The blank lines matter as much as the special characters: an empty line is a paragraph break
    // in LaTeX, and many command arguments cannot hold one. The year "2026/27" differs from the
    // "2026" that source() passes, so a document shows which of the two it used.
    s.settings = {{"school_name", "Jua & Mvua <Elite> | 100% Academy"}, {"school_motto", "Learn\n\nServe"},
        {"school_address", "P.O. Box 12\n\n00100 Nairobi"}, {"school_phone", "#0722 {000}"},
        {"principal_name", "Otieno & Sons $1"}, {"nemis_code", ""}, {"academic_year", "2026/27"}};
    // "%2" has the form of a QString::arg() placeholder. If the name were inserted before a later
    // arg() step, that step would replace it with another value.
    learner.fullName = QStringLiteral("Achieng %2 <Ouma> & Kamau|Jr");
    learner.admissionNo = QStringLiteral("ADM{26}$7%");
    learner.stream = QStringLiteral("East & West");
    learner.pathway = QStringLiteral("Arts\n\nSports");
    learner.guardianName = QStringLiteral("Mama\n\nAchieng");
    learner.guardianPhone = QStringLiteral("+254 711 <222>");
    s.assessments
        = {assessment(QStringLiteral("Maths & Science\n<core>"), 91, QStringLiteral("Good\n\nwork 50%")),
            assessment(QStringLiteral("Kiswahili"), 12)};
    s.term = QStringLiteral("Term 2 {mid}");
    s.teacherRemarks = QStringLiteral("Very good.\n\nKeep reading ~ daily ^ 50% \\ more");
    // Only white space, which has to count as no remark: the report card is then expected to print
    // the approval sentence with the principal's name instead.
    s.principalRemarks = QStringLiteral("  \n  ");
    tx.receiptNo = QStringLiteral("RCT#9\n\n<A>");
    tx.votehead = QStringLiteral("Tuition & Boarding\n\n50%");
    tx.referenceCode = QStringLiteral("REF{1}");
    tx.recordedBy = QStringLiteral("bursar|1");
    return s;
}

// The year is fixed at "2026" for the report card, whatever the academic_year setting holds. The
// awkward card therefore reads "Term 2 {mid} (2026)" while the awkward identity card reads "DEC
// 2026/27".
QString source(Kind kind, const Sample &s)
{
    switch (kind) {
    case Kind::ReportCard:
        return DocumentRenderer::reportCardLatex(s.student, s.assessments, s.term, QStringLiteral("2026"),
            s.teacherRemarks, s.principalRemarks, s.opens);
    case Kind::IdCard:
        return DocumentRenderer::idCardProofLatex(s.student);
    case Kind::Receipt:
        return DocumentRenderer::receiptLatex(s.transaction, s.student);
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point here when a kind is added.
    return {};
}

// The text of a PDF as pdftotext reads it, a form feed after each page.
QString pdfText(const QString &pdf, QString *error)
{
    // The final "-" makes pdftotext write to standard output, so there is no text file to name or
    // remove. The explicit encoding matches the fromUtf8() below, whatever the locale of the
    // machine.
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // waitForFinished() returns false both when the tool did not start and when it needs more than
    // 20 seconds. The empty result is the sign of failure for callers; the error text is only set
    // on this path.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Lets QTest::addColumn and QFETCH carry Kind in a data table. The macro has to stand outside any
// namespace, after the enum and before the first use as a column type.
Q_DECLARE_METATYPE(Kind)

class TestLatexSources : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name: initTestCase() runs once at the start, init() before each
    // test and each data row, cleanupTestCase() once at the end. A slot ending in _data fills the
    // table for the slot of the same name, which then runs once per row.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void latexEscapeLine_data();
    void latexEscapeLine();
    void cbcLatexColorName_data();
    void cbcLatexColorName();
    void valuesEscapedExactlyOnce_data();
    void valuesEscapedExactlyOnce();
    void reportCardRowsAndTotals();
    void reportCardPointsAreThoseOfThePrintedScore_data();
    void reportCardPointsAreThoseOfThePrintedScore();
    void reportCardPrintsEachSubjectOnceWithItsExams();
    void reportCardOfManySubjectsRunsOnWithItsHeader_data();
    void reportCardOfManySubjectsRunsOnWithItsHeader();
    void reportCardHeaderStandsOverItsColumns_data();
    void reportCardHeaderStandsOverItsColumns();
    void reportCardFallbacks_data();
    void reportCardFallbacks();
    void receiptForInvoiceStillReadsReceipt();
    void receiptOfAnOverpaidAccountShowsTheCredit();
    void templatesCompileWithLearnerValues_data();
    void templatesCompileWithLearnerValues();
    void namesBeyondTheFontsStillCompile_data();
    void namesBeyondTheFontsStillCompile();
    void competencyPillarsAreNumberedOnce();

private:
    void applySettings(const Sample &s);

    // Owns the test database and the folder that path() points into. It is created in
    // initTestCase(), so no slot before that may use it.
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestLatexSources::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    // The report card prints the day it was generated, expected as "05 Mar 2026", so the real date
    // must not reach the documents.
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
}

void TestLatexSources::init()
{
    // A fresh database drops the settings of the previous test or row. The fallback tests need
    // this: they expect the default school name and motto, which a leftover school_name or
    // school_motto would replace.
    m_env->freshDatabase();
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    CurriculumCatalog::instance().resetForTests();
    // receiptForInvoiceStillReadsReceipt() switches to UGX. Without this reset, the later receipt
    // rows that expect "KES 15000.00" would fail.
    LocalizationManager::instance()->setCurrency(QStringLiteral("KES"), QStringLiteral("KSh"));
}

void TestLatexSources::cleanupTestCase()
{
    // Ends the environment as the last step of the run, rather than leaving it to the destructor
    // of the test object.
    m_env.reset();
}

void TestLatexSources::applySettings(const Sample &s)
{
    // Has to run before the document is rendered, since the renderer reads the settings while it
    // builds the source.
    for (auto it = s.settings.cbegin(); it != s.settings.cend(); ++it)
        QVERIFY(DatabaseManager::instance().setSetting(it.key(), it.value()));
}

void TestLatexSources::latexEscapeLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // Each break becomes one space, so two breaks give two spaces. LaTeX sets a run of spaces as
    // one, so the printed text shows a single gap.
    QTest::newRow("blank line") << "Good work.\n\nKeep it up"
                                << "Good work.  Keep it up";
    // "\r\n" counts as one break and gives one space; a lone "\r" is a break too.
    QTest::newRow("windows and old mac breaks") << "a\r\nb\rc"
                                                << "a b c";
    // U+2028 and U+2029 are the Unicode line and paragraph separators, which can arrive with
    // pasted text and are folded like a newline.
    QTest::newRow("unicode separators") << QString::fromUtf16(u"a\u2028b\u2029c") << "a b c";
    // The braces after \textless and its like end the command name. Without them TeX would read
    // "\textlessA" as one unknown command and swallow a following space.
    QTest::newRow("specials still escaped") << "<A> | 50%\n&"
                                            << "\\textless{}A\\textgreater{} \\textbar{} 50\\% \\&";
}

void TestLatexSources::latexEscapeLine()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(DocumentRenderer::latexEscapeLine(text), escaped);
}

void TestLatexSources::cbcLatexColorName_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("name");
    // The last four pairs fix the fallback: a colour outside the table gives "cbcbe2". The lookup
    // is case sensitive, so "#10b981" gives "cbcee2" while "#10B981" falls through, and so does
    // the empty string.
    const char *const pairs[][2] = {{"#059669", "cbcee1"}, {"#10b981", "cbcee2"}, {"#0284c7", "cbcme1"},
        {"#0ea5e9", "cbcme2"}, {"#d97706", "cbcae1"}, {"#f59e0b", "cbcae2"}, {"#dc2626", "cbcbe1"},
        {"#991b1b", "cbcbe2"}, {"#10B981", "cbcbe2"}, {"#2563eb", "cbcbe2"}, {"", "cbcbe2"}};
    // The empty colour gets a readable row name, so that a failure report can tell which row it
    // was.
    for (const auto &pair : pairs)
        QTest::newRow(pair[0][0] ? pair[0] : "empty")
            << QString::fromLatin1(pair[0]) << QString::fromLatin1(pair[1]);
}

void TestLatexSources::cbcLatexColorName()
{
    QFETCH(QString, colour);
    QFETCH(QString, name);
    QCOMPARE(DocumentRenderer::cbcLatexColorName(colour), name);
}

void TestLatexSources::valuesEscapedExactlyOnce_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("report card") << Kind::ReportCard;
    QTest::newRow("identity card") << Kind::IdCard;
    QTest::newRow("receipt") << Kind::Receipt;
}

// Values reach the source escaped once, and a value that looks like a placeholder ("%2") is not
// filled by a later substitution step.
void TestLatexSources::valuesEscapedExactlyOnce()
{
    QFETCH(Kind, kind);
    const Sample s = sample(true);
    applySettings(s);
    const QString tex = source(kind, s);
    QVERIFY(tex.contains(
        QLatin1String("Jua \\& Mvua \\textless{}Elite\\textgreater{} \\textbar{} 100\\% Academy")));
    // The identity card prints the name in capitals. The expected text has "OUMA" in capitals but
    // "\textless" in small letters, so the capitals must be applied before the escaping: the other
    // way round would give "\TEXTLESS", which is no command.
    const QString name = kind == Kind::IdCard
        ? QStringLiteral("ACHIENG \\%2 \\textless{}OUMA\\textgreater{} \\& "
                         "KAMAU\\textbar{}JR")
        : QStringLiteral("Achieng \\%2 \\textless{}Ouma\\textgreater{} \\& "
                         "Kamau\\textbar{}Jr");
    QVERIFY2(tex.contains(name), qPrintable(tex));
    // A second pass over "\&" would escape its backslash and then the ampersand again, giving
    // "\textbackslash{}\&". This fragment, and the one for the percent sign, is the trace of
    // double escaping.
    QVERIFY(!tex.contains(QLatin1String("\\textbackslash{}\\&")));
    QVERIFY(!tex.contains(QLatin1String("\\textbackslash{}\\%")));
    // "$1" in the principal's name checks the dollar sign, which would otherwise open math mode.
    // The receipt has no such line to check here.
    if (kind == Kind::ReportCard)
        QVERIFY(tex.contains(QLatin1String("\\textit{Approved by Otieno \\& Sons \\$1.}")));
    if (kind == Kind::IdCard)
        QVERIFY(tex.contains(QLatin1String("Authorized Signatory (Otieno \\& Sons \\$1)")));
}

void TestLatexSources::reportCardRowsAndTotals()
{
    // The three scores cover the ends and the middle of the scale: 100 fills the bar, 5 is below
    // its shortest length, and 50 gives half of it.
    QList<AssessmentRecord> marks = {assessment(QStringLiteral("Mathematics"), 100),
        assessment(QStringLiteral("English"), 5), assessment(QStringLiteral("Science"), 50)};
    // Points stored with a mark (here under another scale) are not printed: a row's points are
    // the scale's points of its printed score, as its band is, and the total adds those.
    marks[2].pointsReal = 6.5;
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString tex = DocumentRenderer::reportCardLatex(
        learner, marks, QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {});

    // The whole first row in one piece, so the order of the cells is checked along with their
    // content: number, subject, score, bar, band, points, remark. The bar's track is 26mm wide and
    // a score of 100 fills it.
    QVERIFY(tex.contains(QLatin1String(
        "1 & \\rl{37mm}{\\textbf{Mathematics}} & 100\\% & {\\setlength{\\fboxsep}{0pt}\\colorbox{bartrack}{"
        "\\makebox[26mm][l]{\\textcolor{cbcee1}{\\rule{26mm}{2.8mm}}}}} & "
        "\\colorbox{cbcee1}{\\textcolor{white}{"
        "\\textbf{\\footnotesize EE1}}} & 8 & \\rl{39mm}{Outstanding mastery of strand competencies} \\\\ "
        "\\hline\n")));
    // For the score of 5, a bar in proportion would be 26 x 0.05 = 1.3mm. The expected 2mm shows
    // the lower limit that keeps a very low score visible.
    QVERIFY(tex.contains(QLatin1String("\\textcolor{cbcbe2}{\\rule{2mm}{2.8mm}}")));
    QVERIFY(tex.contains(QLatin1String("3 & \\rl{37mm}{\\textbf{Science}} & 50\\%")));
    // Half of 26mm is 13mm. The 4 at the end is the scale's value for the band of 50; the 6.5
    // stored with the mark must not show up here or in the total.
    QVERIFY(tex.contains(
        QLatin1String("\\textcolor{cbcae1}{\\rule{13mm}{2.8mm}}}}} & "
                      "\\colorbox{cbcae1}{\\textcolor{white}{\\textbf{\\footnotesize AE1}}} & 4 &")));
    // Mean 155 / 3 = 51.7 (AE1); points 8 + 1 + 4.
    QVERIFY(tex.contains(
        QLatin1String("\\textbf{51.7\\%} & \\textbf{Grade: AE1} & \\textbf{AE1} & \\textbf{13}")));
    // The pillar's wording follows the overall result, here the mean of 51.7, and not the mark of
    // a single subject.
    QVERIFY(tex.contains(QLatin1String(
        "1. Communication \\& Collaboration: \\textbf{Satisfactory progress; needs practice}\\newline\n")));
    QVERIFY(tex.contains(
        QLatin1String("\\colorbox{cbcbe2}{\\textcolor{white}{\\textbf{\\scriptsize BE2}}} (0-29\\%, 1 "
                      "pts): Below Expectations\n")));
    // The last line of the band key must not end in \newline, because the cell or box closes right
    // after it and a break there would add an empty line.
    QVERIFY(!tex.contains(QLatin1String("Below Expectations\\newline\n\\end")));

    // With no marks the summary row has to follow the table's footer directly, with nothing in
    // between. The mean of no subjects prints as 0.0 instead of a division by zero.
    const QString empty = DocumentRenderer::reportCardLatex(learner, {}, {}, {}, {}, {}, {});
    QVERIFY(
        empty.contains(QLatin1String("\\endlastfoot\n\\multicolumn{2}{|l|}{\\textbf{AGGREGATE SUMMARY}} & "
                                     "\\textbf{0.0\\%}")));
}

void TestLatexSources::reportCardPointsAreThoseOfThePrintedScore_data()
{
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QList<double>>("storedPoints");
    QTest::addColumn<QString>("band");
    QTest::addColumn<double>("points");
    QTest::newRow("a mark stored with the points of another scale")
        << QList<double>{78.5} << QList<double>{5.5} << "ME1" << 6.0;
    // The exams average (61 + 75) / 2 = 68, which lies in ME2 and is worth 5 points. Averaging the
    // stored points 5 and 6 would give 5.5, so the row tells the two ways of counting apart.
    QTest::newRow("exams in two bands") << QList<double>{61, 75} << QList<double>{5, 6} << "ME2" << 5.0;
    // Stored points of 0 mean that none were recorded. The row must still get the 8 points of its
    // band.
    QTest::newRow("a mark without stored points") << QList<double>{92} << QList<double>{0} << "EE1" << 8.0;
}

// A mark of 78.5 stored with 5.5 points printed "ME1 5.5" beside a band worth 6: the row's
// points are the scale's points of the score it prints, on the painted card (which reads the
// same rows) and in the LaTeX source alike.
void TestLatexSources::reportCardPointsAreThoseOfThePrintedScore()
{
    QFETCH(QList<double>, scores);
    QFETCH(QList<double>, storedPoints);
    QFETCH(QString, band);
    QFETCH(double, points);
    QList<AssessmentRecord> marks;
    // scores and storedPoints are read by the same index, so a data row needs as many points as
    // scores. All marks share one subject, and the exam types differ so that they count as
    // separate exams of it.
    for (int i = 0; i < scores.size(); ++i) {
        marks << assessment(QStringLiteral("Mathematics"), scores.at(i));
        marks.last().pointsReal = storedPoints.at(i);
        marks.last().examType = QStringLiteral("Exam %1").arg(i + 1);
    }
    const QList<ReportCardSubject> rows = reportCardSubjects(marks, QStringLiteral("kenyan_cbc"));
    // first() below needs at least one row, and a single one shows that the exams were merged into
    // one subject.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(
        CurriculumCatalog::instance().gradeForScore(rows.first().score, QStringLiteral("kenyan_cbc")).grade,
        band);
    QCOMPARE(rows.first().points, points);

    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString tex = DocumentRenderer::reportCardLatex(
        learner, marks, QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {});
    // arg() formats a double without trailing zeros, so 6.0 is searched for as "6", the way the
    // card prints whole points.
    const QString printed = QStringLiteral("\\textbf{\\footnotesize %1}}} & %2 &").arg(band).arg(points);
    QVERIFY2(tex.contains(printed), qPrintable(printed));
}

void TestLatexSources::reportCardPrintsEachSubjectOnceWithItsExams()
{
    // The two Mathematics marks are deliberately not next to each other: grouping has to work by
    // subject and not by neighbouring records, and the subject keeps the place of its first mark.
    QList<AssessmentRecord> marks = {assessment(QStringLiteral("Mathematics"), 61),
        assessment(QStringLiteral("English"), 70), assessment(QStringLiteral("Mathematics"), 75)};
    marks[0].examType = QStringLiteral("CAT");
    marks[2].examType = QStringLiteral("End-Term");
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString tex = DocumentRenderer::reportCardLatex(
        learner, marks, QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {});

    // The printed score is the mean of the exams, (61 + 75) / 2 = 68, and the exams themselves
    // follow in small type.
    QVERIFY(tex.contains(QLatin1String("1 & \\rl{37mm}{\\textbf{Mathematics}\\newline{\\scriptsize CAT 61\\% "
                                       "\\textbar{} End-Term 75\\%}} & 68\\%")));
    // English has a single mark without an exam type, so its cell closes right after the name,
    // with no line of exams.
    QVERIFY(tex.contains(QLatin1String("2 & \\rl{37mm}{\\textbf{English}} & 70\\%")));
    QVERIFY(!tex.contains(QLatin1String("3 & \\rl{37mm}")));
    // The mean is the subjects' mean, (68 + 70) / 2, as printed in the rows.
    QVERIFY(tex.contains(QLatin1String("\\textbf{69.0\\%} & \\textbf{Grade:")));
    // A table longer than a page goes on with its header repeated.
    QVERIFY(tex.contains(QLatin1String("\\endhead")));
}

// Through the real pdflatex: a term of CAT and end-term in nine subjects stays
// on one page; thirty subjects run on to a page with the table's header
// again, and every subject is printed.
void TestLatexSources::reportCardOfManySubjectsRunsOnWithItsHeader_data()
{
    QTest::addColumn<int>("subjects");
    QTest::addColumn<int>("pages");
    QTest::newRow("nine subjects, two exams each") << 9 << 1;
    QTest::newRow("thirty subjects") << 30 << 2;
}

void TestLatexSources::reportCardOfManySubjectsRunsOnWithItsHeader()
{
    if (!LatexCompiler::findEngine())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext not found: install poppler-utils (scripts/setup.sh does)");
    QFETCH(int, subjects);
    QFETCH(int, pages);
    QList<AssessmentRecord> marks;
    // All CAT marks come first and then all end-term marks, so the two exams of a subject lie a
    // whole list apart. Both have the same score, 50 + i, so the mean is that score as well.
    for (const char *exam : {"CAT", "End-Term"}) {
        for (int i = 0; i < subjects; ++i) {
            AssessmentRecord a = assessment(QStringLiteral("Learning Area %1").arg(i + 1), 50 + i);
            a.examType = QLatin1String(exam);
            marks << a;
        }
    }
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString pdf = m_env->path(QStringLiteral("long-card.pdf"));
    QString log;
    // On failure the last 1200 characters of the log are shown, since TeX reports the error that
    // stopped it near the end.
    QVERIFY2(LatexCompiler::compileToPdf(DocumentRenderer::reportCardLatex(learner, marks,
                                             QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {}),
                 pdf, &log),
        qPrintable(log.right(1200)));
    QString error;
    const QString text = pdfText(pdf, &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    // pdftotext writes a form feed after each page, the last one too, so the empty part behind it
    // has to be skipped for the number of parts to equal the number of pages.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    for (const QString &page : pageTexts)
        QVERIFY(page.contains(QLatin1String("Subject / Learning Area")));
    // The line end belongs to the search: without it, "Learning Area 1" would also be found inside
    // "Learning Area 10" and a missing first subject would go unnoticed.
    for (int i = 0; i < subjects; ++i)
        QVERIFY(text.contains(QStringLiteral("Learning Area %1\n").arg(i + 1)));
}

void TestLatexSources::reportCardHeaderStandsOverItsColumns_data()
{
    QTest::addColumn<int>("subjects");
    QTest::addColumn<int>("pages");
    QTest::newRow("nine subjects, one page") << 9 << 1;
    QTest::newRow("thirty subjects, the header again on page two") << 30 << 2;
}

// Read where the words were printed: every header word of the subject table stands over its own
// column's values on every page, after the one run a fresh folder gets, and that run gives the
// engine no reason to ask for another (the columns take no width from an earlier run).
void TestLatexSources::reportCardHeaderStandsOverItsColumns()
{
    if (!LatexCompiler::findEngine())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext not found: install poppler-utils (scripts/setup.sh does)");
    QFETCH(int, subjects);
    QFETCH(int, pages);
    QList<AssessmentRecord> marks;
    // "Area1" has no space, so the PDF reader returns it as one word that marks its row. Scores
    // run from 35 to 93 for thirty subjects, so each one is a two-digit number in a valid range.
    for (int i = 0; i < subjects; ++i)
        marks << assessment(QStringLiteral("Area%1").arg(i + 1), 35 + 2 * i);
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString pdf = m_env->path(QStringLiteral("aligned-card.pdf"));
    QString log;
    QVERIFY2(LatexCompiler::compileToPdf(DocumentRenderer::reportCardLatex(learner, marks,
                                             QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {}),
                 pdf, &log),
        qPrintable(log.right(1200)));
    // This is the warning longtable gives when its column widths differ from those of the previous
    // run. In a first run it would mean that the columns have not yet settled.
    QVERIFY2(!log.contains(QLatin1String("Table widths have changed")), qPrintable(log.right(1200)));
    QVERIFY2(!log.contains(QLatin1String("LaTeX run 2")), qPrintable(log.right(1200)));

    QString error;
    const QList<test::PdfWord> words = test::pdfWords(pdf, &error);
    QVERIFY2(!words.isEmpty(), qPrintable(error));
    // PDF points, 72 to the inch, so 3 points are about 1mm: enough for the side bearings of
    // different glyphs, but far less than a column's width.
    constexpr double kTolerance = 3.0; // points
    int rowsChecked = 0;
    for (int page = 1; page <= pages; ++page) {
        QList<test::PdfWord> onPage;
        for (const test::PdfWord &w : words)
            if (w.page == page)
                onPage << w;
        // The header line: the one holding "Score".
        QMap<QString, test::PdfWord> header;
        // Starting a new map for every page makes a page without its own header fail, instead of
        // borrowing the positions found on the page before.
        for (const test::PdfWord &w : onPage)
            if (w.text == QLatin1String("Score"))
                header.insert(w.text, w);
        QVERIFY2(header.contains(QStringLiteral("Score")),
            qPrintable(QStringLiteral("no header on page %1").arg(page)));
        const double headerY = header.value(QStringLiteral("Score")).yMid();
        // Words within 2 points of the height of "Score" belong to the heading line. The first
        // word of a given text is kept, so a repeated word cannot move a heading's position.
        for (const test::PdfWord &w : onPage)
            if (qAbs(w.yMid() - headerY) < 2 && !header.contains(w.text))
                header.insert(w.text, w);
        // The lookups further down use these headings by key. A missing one would yield a default
        // word at no real position, so its presence is settled first.
        for (const char *heading : {"Subject", "Grade", "Pts", "Remarks"})
            QVERIFY2(header.contains(QLatin1String(heading)), heading);

        // The digits are required, which keeps the "Area" of the heading "Subject / Learning Area"
        // from being taken for a row.
        static const QRegularExpression subjectWord(QStringLiteral("^Area\\d+$"));
        for (const test::PdfWord &subject : onPage) {
            if (!subjectWord.match(subject.text).hasMatch())
                continue;
            const QString row = QStringLiteral("page %1, %2: ").arg(page).arg(subject.text);
            // The line is matched by height with 4 points of play, more than for the header,
            // because the cells of a row may sit at slightly different heights. The pointers taken
            // into this list below stay valid because it is not changed after this loop.
            QList<test::PdfWord> line;
            for (const test::PdfWord &w : onPage)
                if (qAbs(w.yMid() - subject.yMid()) < 4)
                    line << w;
            // Left-aligned columns start where their heading starts.
            QVERIFY2(qAbs(subject.xMin - header.value(QStringLiteral("Subject")).xMin) <= kTolerance,
                qPrintable(row
                    + QStringLiteral("subject at x %1, its heading at %2")
                          .arg(subject.xMin)
                          .arg(header.value(QStringLiteral("Subject")).xMin)));
            // Centred columns: the value nearest the heading's centre is the column's own value,
            // centred under it.
            const QList<QPair<QString, QRegularExpression>> centred{
                {QStringLiteral("Score"), QRegularExpression(QStringLiteral("^\\d+%$"))},
                {QStringLiteral("Grade"), QRegularExpression(QStringLiteral("^[A-Z]{2}\\d$"))},
                {QStringLiteral("Pts"), QRegularExpression(QStringLiteral("^\\d$"))}};
            // The nearest word is picked first and only then tested against the pattern. If a
            // column had slipped, the neighbour's value would be nearest and fail the pattern: a
            // band such as "AE1" under "Score" does not match digits followed by a percent sign.
            for (const auto &[heading, pattern] : centred) {
                const test::PdfWord &h = header[heading];
                const test::PdfWord *nearest = nullptr;
                for (const test::PdfWord &w : line)
                    if (!nearest || qAbs(w.xMid() - h.xMid()) < qAbs(nearest->xMid() - h.xMid()))
                        nearest = &w;
                QVERIFY(nearest);
                QVERIFY2(
                    pattern.match(nearest->text).hasMatch() && qAbs(nearest->xMid() - h.xMid()) <= kTolerance,
                    qPrintable(row
                        + QStringLiteral("under %1 (centre %2) stands '%3' (centre %4)")
                              .arg(heading)
                              .arg(h.xMid())
                              .arg(nearest->text)
                              .arg(nearest->xMid())));
            }
            // Remarks are free text of several words, so the column's start is the leftmost word
            // to the right of the "Pts" heading.
            const test::PdfWord *remark = nullptr;
            for (const test::PdfWord &w : line)
                if (w.xMin > header[QStringLiteral("Pts")].xMax && (!remark || w.xMin < remark->xMin))
                    remark = &w;
            QVERIFY2(remark, qPrintable(row + QStringLiteral("no remark")));
            QVERIFY2(qAbs(remark->xMin - header[QStringLiteral("Remarks")].xMin) <= kTolerance,
                qPrintable(row
                    + QStringLiteral("remark '%1' at x %2, its heading at %3")
                          .arg(remark->text)
                          .arg(remark->xMin)
                          .arg(header[QStringLiteral("Remarks")].xMin)));
            ++rowsChecked;
        }
    }
    // Without this count the test would pass if no subject word were found at all. It also fails
    // when a row is lost or printed twice at the page break.
    QCOMPARE(rowsChecked, subjects);
}

void TestLatexSources::reportCardFallbacks_data()
{
    QTest::addColumn<bool>("given");
    QTest::addColumn<QStringList>("expected");
    // With no marks the mean is 0, which falls into BE2, and the default teacher's sentence is
    // built from that band and its description. A missing UPI leaves a ruled line to write on.
    QTest::newRow("blank: curriculum texts and default sentences")
        << false
        << QStringList{"& \\textbf{CBC} \\\\", "\\textit{Kenya / East Africa}",
               "NEMIS UPI: & \\rule{25mm}{0.4pt} \\\\",
               "\\textit{Wanjiru Kamau achieved BE2 (Requires intensive foundational support) overall.}",
               "\\textit{Approved by School Principal.}", "NEXT SESSION OPENS: To Be Communicated",
               "{\\Large\\textbf{\\textcolor{navy}{Registered School Institution}}}"};
    // The closing brace right after "Well done" and the line end after "4 May 2026" prove the
    // trimming, because a space left over would stand between them. The reference joins the
    // admission number and the year.
    QTest::newRow("given: trimmed values")
        << true
        << QStringList{"& \\textbf{Reg: NEM 4411} \\\\", "\\textit{Motto: ``Strive''}",
               "NEMIS UPI: & UPI 9 \\\\", "\\textit{Well done}", "\\textit{Endorsed}",
               "NEXT SESSION OPENS: 4 May 2026\n", "VERIFICATION REF: ADM 1-2026 ---"};
}

void TestLatexSources::reportCardFallbacks()
{
    QFETCH(bool, given);
    QFETCH(QStringList, expected);
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    learner.admissionNo = QStringLiteral("ADM 1");
    if (given) {
        QVERIFY(
            DatabaseManager::instance().setSetting(QStringLiteral("nemis_code"), QStringLiteral("NEM 4411")));
        QVERIFY(
            DatabaseManager::instance().setSetting(QStringLiteral("school_motto"), QStringLiteral("Strive")));
        learner.nemisUpi = QStringLiteral("UPI 9");
    }
    // In the blank case the two kinds of missing text are mixed on purpose of coverage: a null
    // teacher's remark and date, and a principal's remark of white space only. Both must lead to
    // the default sentences.
    const QString tex = DocumentRenderer::reportCardLatex(learner, {}, QStringLiteral("Term 1"),
        QStringLiteral("2026"), given ? QStringLiteral(" Well done\n") : QString(),
        given ? QStringLiteral("  Endorsed ") : QStringLiteral(" \n "),
        given ? QStringLiteral(" 4 May 2026 ") : QString());
    for (const QString &part : expected)
        QVERIFY2(tex.contains(part), qPrintable(part));
}

void TestLatexSources::receiptForInvoiceStillReadsReceipt()
{
    Sample s = sample(false);
    s.transaction.txType = QStringLiteral("INVOICE");
    s.transaction.receiptNo = QStringLiteral("INV 2026 0003");
    // The amounts must carry the code "UGX" and not the symbol "USh". init() puts the shilling of
    // the sample back before the next test.
    LocalizationManager::instance()->setCurrency(QStringLiteral("UGX"), QStringLiteral("USh"));
    const QString tex = DocumentRenderer::receiptLatex(s.transaction, s.student);
    QVERIFY(tex.contains(QLatin1String("RECEIPT: INV 2026 0003")));
    QVERIFY(tex.contains(QLatin1String("\\textbf{UGX 15000.00}")));
    QVERIFY(tex.contains(QLatin1String("\\textbf{UGX 4250.50}")));
}

// An overpaid account prints its credit, never a negative closing balance.
void TestLatexSources::receiptOfAnOverpaidAccountShowsTheCredit()
{
    Sample s = sample(false);
    s.student.feeBalance = -12500.0;
    const QString tex = DocumentRenderer::receiptLatex(s.transaction, s.student);
    const QString currency = LocalizationManager::instance()->currencyCode();
    // The sign moves into the label: a balance of -12500 prints as a credit of 12500.00. The code
    // is read from the manager, so the check follows whatever currency init() has set.
    QVERIFY2(tex.contains(QStringLiteral("\\textbf{Credit Balance:} & \\textbf{%1 12500.00}").arg(currency)),
        qPrintable(tex));
    QVERIFY(!tex.contains(QLatin1String("-12500")));
}

void TestLatexSources::templatesCompileWithLearnerValues_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("awkward");
    QTest::addColumn<QStringList>("expected");

    // These are the words as a reader sees them, not LaTeX source: the motto has typographic
    // quotes, and the mean of 86 and 64 is printed as "75.0%".
    QTest::newRow("report card")
        << Kind::ReportCard << false
        << QStringList{"Mwangaza Hills Academy", "Reg: NEM 4411", "Motto: “Strive and Serve”",
               "Session: Term 1 (2026)", "Generated: 05 Mar 2026", "Wanjiru Kamau", "ADM 2026 0042",
               "Grade 8 (JSS) (East)", "UPI 7Q2K9", "STEM", "Mathematics", "Kiswahili Lugha", "Steady work",
               "75.0%", "Approved by Grace Wambui.", "NEXT SESSION OPENS: Monday 4 May 2026",
               "KENYAN CBC (COMPETENCY-BASED CURRICULUM: 2-6-3-3-3) OFFICIAL REPORT CARD"};
    // Breaks typed into a value appear as a single space, so "Arts\n\nSports" is expected as "Arts
    // Sports". The remark of white space only gives the approval sentence with the principal's
    // name.
    QTest::newRow("report card, awkward values")
        << Kind::ReportCard << true
        << QStringList{"Jua & Mvua <Elite> | 100% Academy", "Achieng %2 <Ouma> & Kamau|Jr", "ADM{26}$7%",
               "East & West", "Arts Sports", "Maths & Science <core>", "Good work 50%",
               "Very good. Keep reading", "Session: Term 2 {mid} (2026)", "P.O. Box 12 00100 Nairobi",
               "Approved by Otieno & Sons $1.", "Motto: “Learn Serve”"};
    QTest::newRow("identity card") << Kind::IdCard << false
                                   << QStringList{"Mwangaza Hills Academy", "WANJIRU KAMAU", "ADM 2026 0042",
                                          "UPI 7Q2K9", "Grade 8 (JSS) (East)", "Boarder", "Strive and Serve",
                                          "VALID: DEC 2026", "Peter Kamau", "0711 222 333", "0722 000 111",
                                          "Authorized Signatory (Grace Wambui)"};
    // The capitalised name is checked in three pieces, so the test does not demand that they
    // follow one another directly in the extracted text.
    QTest::newRow("identity card, awkward values")
        << Kind::IdCard << true
        << QStringList{"Jua & Mvua <Elite> | 100% Academy", "ACHIENG", "%2 <OUMA> &", "KAMAU|JR",
               "ADM{26}$7%", "Learn Serve", "Mama Achieng", "+254 711 <222>", "#0722 {000}",
               "VALID: DEC 2026/27", "Authorized Signatory (Otieno & Sons $1)"};
    QTest::newRow("receipt") << Kind::Receipt << false
                             << QStringList{"Mwangaza Hills Academy", "RECEIPT: RCT 2026 0007",
                                    "P.O. Box 120 Nyeri", "Date: 2026-03-04", "Wanjiru Kamau",
                                    "ADM 2026 0042", "Grade 8 (JSS) (East)", "M-PESA (QWE123RTY)", "Tuition",
                                    "KES 15000.00", "bursar", "KES 4250.50"};
    QTest::newRow("receipt, awkward values")
        << Kind::Receipt << true
        << QStringList{"Jua & Mvua <Elite> | 100% Academy", "RECEIPT: RCT#9 <A>",
               "Achieng %2 <Ouma> & Kamau|Jr", "ADM{26}$7%", "Tuition & Boarding 50%", "REF{1}", "bursar|1",
               "KES 15000.00"};
}

// Every template goes through the real pdflatex, and the PDF's text shows the values.
void TestLatexSources::templatesCompileWithLearnerValues()
{
    if (!LatexCompiler::findEngine())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext not found: install poppler-utils (scripts/setup.sh does)");
    QFETCH(Kind, kind);
    QFETCH(bool, awkward);
    QFETCH(QStringList, expected);
    const Sample s = sample(awkward);
    applySettings(s);

    const QString pdf = m_env->path(QStringLiteral("document.pdf"));
    QString log;
    QVERIFY2(LatexCompiler::compileToPdf(source(kind, s), pdf, &log), qPrintable(log.right(1200)));
    QString error;
    const QString pages = pdfText(pdf, &error);
    QVERIFY2(!pages.isEmpty(), qPrintable(error));
    // Laid out for a single page.
    QCOMPARE(pages.count(QLatin1Char('\f')), 1);
    // Ligatures undone and white space folded, so a value that the layout wrapped or spread over
    // a cell still reads as one run of words.
    const QString text = pages.normalized(QString::NormalizationForm_KC).simplified();
    for (const QString &value : expected)
        QVERIFY2(text.contains(value), qPrintable(QStringLiteral("'%1' not in: %2").arg(value, text)));
}

void TestLatexSources::namesBeyondTheFontsStillCompile_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QStringList>("named"); // code points the log names

    // Each character that cannot be set gives one question mark: the Arabic word has four letters,
    // so four are expected after the capitalised first name.
    QTest::newRow("identity card, Arabic")
        << Kind::IdCard << QStringLiteral("Amina أحمد") << QStringLiteral("AMINA ????")
        << QStringList{"U+0623", "U+062D", "U+0645", "U+062F"};
    QTest::newRow("receipt, Devanagari") << Kind::Receipt << QStringLiteral("Priya प्रिया")
                                         << QStringLiteral("Priya ??????") << QStringList{"U+092A", "U+093E"};
    // The modifier apostrophe U+02BC is printed as the ordinary typographic apostrophe, and the
    // letters with a tilde are kept. Only the two Chinese characters are replaced and named in the
    // log.
    QTest::newRow("modifier apostrophe, Kikuyu and nasal vowels, Chinese")
        << Kind::ReportCard << QStringLiteral("Ngʼangʼa Wanjirũ Ẽkiru 李明")
        << QStringLiteral("Ng’ang’a Wanjirũ Ẽkiru ??") << QStringList{"U+674E", "U+660E"};
    QTest::newRow("Arabic") << Kind::ReportCard << QStringLiteral("Amina أحمد")
                            << QStringLiteral("Amina ????")
                            << QStringList{"U+0623", "U+062D", "U+0645", "U+062F"};
    // Vowel signs and the virama are code points of their own, so the word counts six although it
    // shows fewer letters. Replacement goes by code point, not by visible letter.
    QTest::newRow("Devanagari with its vowel signs")
        << Kind::ReportCard << QStringLiteral("Priya प्रिया") << QStringLiteral("Priya ??????")
        << QStringList{"U+092A", "U+094D", "U+0930", "U+093F", "U+092F", "U+093E"};
    // The default encoding's "\_" is a short rule, which reads as a blank.
    QTest::newRow("underscore") << Kind::ReportCard << QStringLiteral("Achieng_Otieno")
                                << QStringLiteral("Achieng_Otieno") << QStringList();
}

// A name that no font of the installation can set prints "?" in place of what
// it cannot set, and the log names it; the document is never lost.
void TestLatexSources::namesBeyondTheFontsStillCompile()
{
    if (!LatexCompiler::findEngine())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext not found: install poppler-utils (scripts/setup.sh does)");
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, printed);
    QFETCH(QStringList, named);
    Sample s = sample(false);
    applySettings(s);
    s.student.fullName = name;
    const QString pdf = m_env->path(QStringLiteral("document.pdf"));
    QString log;
    QVERIFY2(LatexCompiler::compileToPdf(source(kind, s), pdf, &log), qPrintable(log.right(1200)));
    QString error;
    // Composed form joins a letter and a separate tilde into one character, so "ũ" compares equal
    // however the PDF stores it. Compatibility folding is not used here, which keeps the
    // comparison to the characters themselves.
    const QString text = pdfText(pdf, &error).normalized(QString::NormalizationForm_C).simplified();
    QVERIFY2(text.contains(printed), qPrintable(text));
    // An empty list, as in the underscore row, checks nothing in the log; that row rests on the
    // printed text alone.
    for (const QString &codePoint : named)
        QVERIFY2(log.contains(codePoint), qPrintable(codePoint + QLatin1Char(' ') + log.right(1200)));
}

// The list numbers the competency pillars itself, and only once.
void TestLatexSources::competencyPillarsAreNumberedOnce()
{
    StudentRecord learner;
    learner.fullName = QStringLiteral("Wanjiru Kamau");
    const QString tex
        = DocumentRenderer::reportCardLatex(learner, {assessment(QStringLiteral("Mathematics"), 70)},
            QStringLiteral("Term 1"), QStringLiteral("2026"), {}, {}, {});
    QVERIFY(tex.contains(QLatin1String("\n1. Communication \\& Collaboration: ")));
    // Finds a line that starts with two numbers, such as "1. 1. Communication", which would appear
    // if the catalogue's pillar names brought their own numbering along.
    QVERIFY(!tex.contains(QRegularExpression(QStringLiteral("\\n\\d+\\. *\\d+\\."))));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLatexSources)
#include "tst_latexsources.moc"
