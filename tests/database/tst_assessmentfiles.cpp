// The files of the assessments area as text (broadsheet CSV and HTML, the
// import template, the proposed names), their writer, the stored exam types
// the broadsheet offers, and the weighted multi-paper score.
#include "core/curriculum/WeightedScore.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;
using namespace orvanta::assessmentfiles;

namespace {

// Builds a row whose total and mean agree with its scores, so that expected texts can be worked
// out by hand: 78.5 and 66 give a total of 144.5 and a mean of 72.25. The one band is used for
// each subject and for the mean, and the position serves for both class and stream.
ClassResultRow resultRow(const QString &admissionNo, const QString &name, const QString &stream,
    const QMap<QString, double> &scores, const QString &band, int position)
{
    ClassResultRow row;
    row.student.admissionNo = admissionNo;
    row.student.fullName = name;
    row.student.stream = stream;
    row.subjectScores = scores;
    for (auto it = scores.constBegin(); it != scores.constEnd(); ++it)
        row.subjectBands.insert(it.key(), band);
    double total = 0;
    for (double s : scores)
        total += s;
    row.totalScore = total;
    // The mean divides by the subjects that have a mark, not by those of the class. Without any
    // mark it is 0 with the band "---", which also avoids a division by zero.
    row.meanScore = scores.isEmpty() ? 0.0 : total / scores.size();
    row.meanBand = scores.isEmpty() ? QStringLiteral("---") : band;
    row.classPosition = position;
    row.streamPosition = position;
    return row;
}

// Two learners of whom one names a formula and one holds markup, and a
// subject whose name carries a quote.
ClassResultSet hostileResults()
{
    ClassResultSet set;
    set.subjects = {QStringLiteral("Mathematics"), QStringLiteral("Art \"Studio\"")};
    // Both the name and the stream begin with a character that a spreadsheet takes as the start of
    // a formula, and the name holds quotes as well, so guarding and quoting are tested together.
    set.rows.append(resultRow(QStringLiteral("ADM-1"), QStringLiteral("=HYPERLINK(\"http://x\")"),
        QStringLiteral("+East"),
        {{QStringLiteral("Mathematics"), 78.5}, {QStringLiteral("Art \"Studio\""), 66}},
        QStringLiteral("ME1"), 1));
    // This learner has no mark in the second subject, so the writers must handle a gap. The score
    // 200/3 has no short decimal form and shows how numbers are cut.
    set.rows.append(
        resultRow(QStringLiteral("<script>"), QStringLiteral("Ann <b>Bold</b> & Co"), QStringLiteral("West"),
            {{QStringLiteral("Mathematics"), 200.0 / 3.0}}, QStringLiteral("<i>AE</i>"), 2));
    set.subjectMeans = {{QStringLiteral("Mathematics"), 72.58333}, {QStringLiteral("Art \"Studio\""), 66}};
    set.subjectBands = {{QStringLiteral("Mathematics"), QStringLiteral("ME1")},
        {QStringLiteral("Art \"Studio\""), QStringLiteral("ME2")}};
    // Set by hand and not the mean of the two rows, which would be about 69.46. A writer that
    // worked the class mean out again would not print 70.1.
    set.classMean = 70.1;
    set.classBand = QStringLiteral("ME1");
    set.learnerCount = 2;
    return set;
}

// Stores one mark through the manager, always in "Term 1", the term that the classResults lookup
// below asks for. On failure the manager's message is printed, because the QVERIFY around the call
// would only report false.
bool saveMark(int learner, const QString &subject, double score, const QString &examType, const QString &year)
{
    AssessmentRecord mark;
    mark.studentId = learner;
    mark.subject = subject;
    mark.score = score;
    mark.term = QStringLiteral("Term 1");
    mark.academicYear = year;
    mark.examType = examType;
    QString error;
    const bool ok = DatabaseManager::instance().saveAssessment(mark, &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

} // namespace

// Most tests here compare whole texts made from results built in memory; the exam type test alone
// reads marks back from the database. Even so, init gives each test and each data row a fresh
// database.
class TestAssessmentFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void examTypesAreThoseStoredAndEachShowsMarks();
    void broadsheetCsvQuotesAndGuardsEveryTextField();
    void broadsheetCsvOfAnEmptyClass();
    void broadsheetHtmlEscapesEveryStoredValue();
    void fileNames_data();
    void fileNames();
    void templateListsEveryLearnerOrTheSampleLine();
    void weightedScore_data();
    void weightedScore();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAssessmentFiles::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
}

void TestAssessmentFiles::cleanup()
{
    m_env.reset();
}

void TestAssessmentFiles::examTypesAreThoseStoredAndEachShowsMarks()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("Grade 7"));
    const int b = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("Grade 7"));
    QVERIFY(saveMark(
        a, QStringLiteral("Mathematics"), 80, QStringLiteral("Mid-Term CAT"), QStringLiteral("2026")));
    // Stored in lower case on purpose: the type must be offered exactly as stored, and the sort
    // order must not depend on case.
    QVERIFY(
        saveMark(b, QStringLiteral("English"), 60, QStringLiteral("end-term exam"), QStringLiteral("2026")));
    QVERIFY(
        saveMark(b, QStringLiteral("English"), 61, QStringLiteral("Opener Exam"), QStringLiteral("2025")));

    // Ordering by character code would put "Mid-Term CAT" first, since capitals come before small
    // letters. The expected order ignores case. The type stored in 2025 must not appear.
    const QStringList year2026 = db.assessmentExamTypes(QStringLiteral("2026"));
    QCOMPARE(year2026, (QStringList{QStringLiteral("end-term exam"), QStringLiteral("Mid-Term CAT")}));
    // Without a year the types of all years are listed: two from 2026 and one from 2025.
    QCOMPARE(db.assessmentExamTypes().size(), 3);
    // Every choice the broadsheet offers finds the marks stored under it.
    for (const QString &type : year2026) {
        const ClassResultSet set = db.classResults(QStringLiteral("Grade 7"), QString(),
            QStringLiteral("Term 1"), QStringLiteral("2026"), type, QString());
        // Marks are counted instead of rows, because a learner's row with no subject scores would
        // not prove that the type found anything.
        int marked = 0;
        for (const ClassResultRow &row : set.rows)
            marked += int(row.subjectScores.size());
        QVERIFY2(marked > 0, qPrintable(type));
    }
    // A type stored in two years is offered once in each, a blank one never,
    // and a year without marks offers none.
    QVERIFY(
        saveMark(a, QStringLiteral("English"), 70, QStringLiteral("Opener Exam"), QStringLiteral("2026")));
    QVERIFY(
        saveMark(b, QStringLiteral("Mathematics"), 55, QStringLiteral("Blank Exam"), QStringLiteral("2026")));
    QSqlQuery blank(QSqlDatabase::database(db.connectionName()));
    // The mark is first saved under a real type and then changed to two spaces directly in the
    // table, so the blank type is sure to be stored.
    QVERIFY(
        blank.exec(QStringLiteral("UPDATE assessments SET exam_type = '  ' WHERE exam_type = 'Blank Exam'")));
    // Exactly one changed row confirms that a blank type is present; without it the next check
    // would pass for the wrong reason.
    QCOMPARE(blank.numRowsAffected(), 1);
    QCOMPARE(db.assessmentExamTypes(QStringLiteral("2026")),
        (QStringList{
            QStringLiteral("end-term exam"), QStringLiteral("Mid-Term CAT"), QStringLiteral("Opener Exam")}));
    QCOMPARE(db.assessmentExamTypes(QStringLiteral("2025")), QStringList{QStringLiteral("Opener Exam")});
    QCOMPARE(db.assessmentExamTypes(QStringLiteral("2024")), QStringList());
    // Still three: "Opener Exam" now occurs in both years but is listed once, and the blank type
    // adds nothing.
    QCOMPARE(db.assessmentExamTypes().size(), 3);
}

void TestAssessmentFiles::broadsheetCsvQuotesAndGuardsEveryTextField()
{
    const QStringList lines = broadsheetCsv(hostileResults()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // header, two rows, means, and the empty rest after the last line end
    // Subject names are quoted with inner quotes doubled, while the fixed column titles stay bare.
    // The subject columns follow the order of the set's subject list.
    QCOMPARE(lines.at(0),
        QStringLiteral("POS,ADM_NO,LEARNER_NAME,STREAM,\"Mathematics\",\"Art \"\"Studio\"\"\",TOTAL_SCORE,"
                       "MEAN_SCORE,RUBRIC_BAND"));
    // A name a spreadsheet would run as a formula, and a stream that starts
    // with "+", are written as text.
    QCOMPARE(lines.at(1),
        QStringLiteral(
            "1,\"ADM-1\",\"'=HYPERLINK(\"\"http://x\"\")\",\"'+East\",78.5,66,144.5,72.25,\"ME1\""));
    // A missing mark is written as "-", not as 0. Numbers keep six significant digits, so
    // 66.666... becomes 66.6667. Markup stays as it is, since it means nothing in CSV. The mean
    // equals the total because only one mark counts.
    QCOMPARE(lines.at(2),
        QStringLiteral(
            "2,\"<script>\",\"Ann <b>Bold</b> & Co\",\"West\",66.6667,-,66.6667,66.6667,\"<i>AE</i>\""));
    // The empty fields keep the nine columns in line: the caption stands under LEARNER_NAME,
    // 72.58333 is cut to 72.5833 under its subject, and the total column stays empty because the
    // line has no total.
    QCOMPARE(lines.at(3), QStringLiteral(",,\"SUBJECT MEANS\",,72.5833,66,,70.1,\"ME1\""));
    QCOMPARE(lines.at(4), QString());
}

void TestAssessmentFiles::broadsheetCsvOfAnEmptyClass()
{
    // Neither rows nor subject means are set, so the writer has to supply a value for subjects
    // that are missing from the means map.
    ClassResultSet set;
    set.subjects = {QStringLiteral("Mathematics"), QStringLiteral("English")};
    set.classBand = QStringLiteral("---");
    // The header and the means line are written even without learners. Subjects without a mean
    // show 0 here, unlike the "-" for a missing mark in a learner's row.
    QCOMPARE(broadsheetCsv(set),
        QStringLiteral("POS,ADM_NO,LEARNER_NAME,STREAM,\"Mathematics\",\"English\",TOTAL_SCORE,MEAN_SCORE,"
                       "RUBRIC_BAND\n,,\"SUBJECT MEANS\",,0,0,,0,\"---\"\n"));
}

void TestAssessmentFiles::broadsheetHtmlEscapesEveryStoredValue()
{
    // The heading values carry markup too, because the school and grade names reach the page by
    // another way than the result set does.
    BroadsheetHeading heading{QStringLiteral("St. <Mary's> & Co"), QStringLiteral("Grade 7 <JSS>"),
        QStringLiteral("All Streams"), QStringLiteral("Term 1"), QStringLiteral("2026")};
    const QString html = broadsheetHtml(hostileResults(), heading);
    // None of these pieces may survive unescaped. "& Co" is a fair test because the escaped form
    // "&amp; Co" does not contain it.
    for (const char *raw : {"<script>", "<b>Bold</b>", "<i>AE</i>", "<Mary's>", "<JSS>", "& Co"})
        QVERIFY2(!html.contains(QLatin1String(raw)), raw);
    // The positive half of the check: a writer that simply dropped the values would pass the loop
    // above but fail here. Double quotes are escaped as well, while the apostrophe in the school
    // name stays.
    for (const char *escaped : {"&lt;script&gt;", "Ann &lt;b&gt;Bold&lt;/b&gt; &amp; Co",
             "&lt;i&gt;AE&lt;/i&gt;", "St. &lt;Mary's&gt; &amp; Co", "Art &quot;Studio&quot;"}) {
        QVERIFY2(html.contains(QLatin1String(escaped)), escaped);
    }
    QVERIFY(html.contains(
        QStringLiteral("CLASS BROADSHEET &amp; MARKSHEET \u2014 Grade 7 &lt;JSS&gt; (All Streams) "
                       "\u2014 Term 1 2026")));
    // The page shows whole numbers, with halves rounded up: 78.5 becomes 79 and the total 144.5
    // becomes 145. Rounding halves to the even number would give 78 and 144, so these two values
    // tell the rules apart.
    QVERIFY(html.contains(QStringLiteral("<td>79<br><small style='color:#64748b;'>ME1</small></td>")));
    QVERIFY(html.contains(QStringLiteral("<td><b>145</b></td>")));
    QVERIFY(html.contains(QStringLiteral("<span class='kpi-box'>Students: 2</span>")));
    // The closing tags must be the very last text, which shows that the document was written to
    // its end.
    QVERIFY(html.endsWith(QStringLiteral("</table></body></html>")));
}

// Each row gives the inputs of one proposed name. Only the marksheet function takes a current
// term, so the broadsheet rows leave that column empty.
void TestAssessmentFiles::fileNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("currentTerm");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("expected");
    // "All Terms" names no single term, so the current term takes its place. Both of its inner
    // spaces are dropped: "Term  1" becomes "Term1".
    QTest::newRow("marksheet all") << "marksheet"
                                   << "All Grades"
                                   << "All Terms"
                                   << "Term  1"
                                   << "2026"
                                   << "Marksheet_AllGrades_Term1_2026.csv";
    // A chosen term wins over the current one, Term 3 over Term 1 here. Spaces and brackets are
    // removed, so "Grade 7 (JSS)" becomes "Grade7JSS".
    QTest::newRow("marksheet grade") << "marksheet"
                                     << "Grade 7 (JSS)"
                                     << "Term 3"
                                     << "Term 1"
                                     << "2027"
                                     << "Marksheet_Grade7JSS_Term3_2027.csv";
    // The broadsheet file carries the academic year, not a fixed one.
    QTest::newRow("broadsheet") << "broadsheet"
                                << "Grade 7 (JSS)"
                                << "Term 2"
                                << ""
                                << "2027"
                                << "Broadsheet_Grade7JSS_Term2_2027.csv";
    QTest::newRow("broadsheet PP1") << "broadsheet"
                                    << "PP1"
                                    << "Term 1"
                                    << ""
                                    << "2026"
                                    << "Broadsheet_PP1_Term1_2026.csv";
    // Grade and term names are the school's own texts: no folder part of
    // one reaches the proposed name.
    QTest::newRow("broadsheet grade climbing folders") << "broadsheet"
                                                       << "../../etc/Grade 7"
                                                       << "Term 1"
                                                       << ""
                                                       << "2026"
                                                       << "Broadsheet_etc_Grade7_Term1_2026.csv";
    // A slash between two usable parts becomes an underscore, "Grade 7/East" giving "Grade7_East".
    // The result stays one file name and does not turn into a folder with a file in it.
    QTest::newRow("marksheet grade with slashes") << "marksheet"
                                                  << "Grade 7/East"
                                                  << "Term/1"
                                                  << "Term 1"
                                                  << "2026"
                                                  << "Marksheet_Grade7_East_Term_1_2026.csv";
    // A term of dots alone leaves nothing usable, and the word "Class" fills the gap so that the
    // name keeps its four parts.
    QTest::newRow("marksheet current term with dots") << "marksheet"
                                                      << "All Grades"
                                                      << "All Terms"
                                                      << ".."
                                                      << "2026"
                                                      << "Marksheet_AllGrades_Class_2026.csv";
}

void TestAssessmentFiles::fileNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, grade);
    QFETCH(QString, term);
    QFETCH(QString, currentTerm);
    QFETCH(QString, year);
    QFETCH(QString, expected);
    // Every kind other than "marksheet" is taken as a broadsheet, so a new kind in the data needs
    // a new branch here.
    QCOMPARE(kind == QLatin1String("marksheet") ? marksheetFileName(grade, term, currentTerm, year)
                                                : broadsheetFileName(grade, term, year),
        expected);
}

void TestAssessmentFiles::templateListsEveryLearnerOrTheSampleLine()
{
    const QStringList subjects{QStringLiteral("Mathematics"), QStringLiteral("English Language")};
    // With no learners, the last argument decides whether a sample line follows the header. Its
    // two trailing commas are the empty mark fields, one for each subject.
    QCOMPARE(marksTemplateCsv(subjects, {}, true),
        QStringLiteral("AdmissionNo,FullName,\"Mathematics\",\"English Language\"\n"
                       "ADM-2026-001,Sample Learner,,\n"));
    QCOMPARE(marksTemplateCsv(subjects, {}, false),
        QStringLiteral("AdmissionNo,FullName,\"Mathematics\",\"English Language\"\n"));
    // Every learner given is listed, with no mark typed for anyone.
    QList<StudentRecord> learners;
    for (int i = 1; i <= 7; ++i) {
        StudentRecord s;
        s.admissionNo = QStringLiteral("ADM-%1").arg(i);
        // The first name tests doubled quotes. The others begin with "@", another formula start,
        // which must get an apostrophe in front.
        s.fullName = i == 1 ? QStringLiteral("Njeri \"Shiku\" W") : QStringLiteral("@Learner %1").arg(i);
        learners.append(s);
    }
    // Empty parts are skipped to drop the piece after the last line end, so the count is one
    // header and seven learners. The sample line was asked for but must not appear, since learners
    // were given.
    const QStringList lines
        = marksTemplateCsv(subjects, learners, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8);
    // The header has index 0, so learner n stands at index n. The last learner is checked as well,
    // to show that the list is not cut short.
    QCOMPARE(lines.at(1), QStringLiteral("\"ADM-1\",\"Njeri \"\"Shiku\"\" W\",,"));
    QCOMPARE(lines.at(2), QStringLiteral("\"ADM-2\",\"'@Learner 2\",,"));
    QCOMPARE(lines.at(7), QStringLiteral("\"ADM-7\",\"'@Learner 7\",,"));
}

// The nine numbers of a row are three papers of score, maximum and weight. The unrounded result,
// the rounded value to be saved and the breakdown text are checked separately.
void TestAssessmentFiles::weightedScore_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QList<double>>("papers"); // score, maximum, weight for each of three
    QTest::addColumn<bool>("thirdCounts");
    QTest::addColumn<double>("finalScore");
    QTest::addColumn<double>("saved");
    QTest::addColumn<QString>("breakdown");
    // The first two papers are pooled: 118 of 160 is 0.7375, times 60 gives 44.25. The third adds
    // 30/40 of 40, which is 30, for 74.25 in all. The saved value has one decimal with the half
    // rounded up, 74.3.
    QTest::newRow("three papers at their opening values")
        << 0 << QList<double>{58, 80, 30, 60, 80, 30, 30, 40, 40} << true << 74.25 << 74.3
        << "[P1:58/80 + P2:60/80 (60%), P3:30/40 (40%)]";
    // Only the first maximum differs from the row above, 100 in place of 80. The papers are then
    // weighted one by one, 17.4 + 22.5 + 30 = 69.9, and the breakdown lists each with its own
    // weight.
    QTest::newRow("three papers, another maximum: weighted")
        << 0 << QList<double>{58, 100, 30, 60, 80, 30, 30, 40, 40} << true
        << (0.58 * 30 + 0.75 * 30 + 0.75 * 40) << 69.9 << "[C1:58/100 (30%), C2:60/80 (30%), C3:30/40 (40%)]";
    // Without a limit the result would be 67.5 + 50 = 117.5. It stops at 100, yet the breakdown
    // still shows the scores as typed.
    QTest::newRow("three papers, clamped") << 0 << QList<double>{90, 80, 30, 90, 80, 30, 50, 40, 40} << true
                                           << 100.0 << 100.0 << "[P1:90/80 + P2:90/80 (60%), P3:50/40 (40%)]";
    // 45 at 60% is 27 and 70 at 40% is 28, together 55. The third paper does not count and is left
    // out of the text.
    QTest::newRow("school-based 45 and 70") << 1 << QList<double>{45, 100, 60, 70, 100, 40, 0, 40, 0} << false
                                            << 55.0 << 55.0 << "[C1:45/100 (60%), C2:70/100 (40%)]";
    // The weights are divided by their sum: (40 x 20 + 80 x 20) / 40 = 60. The third paper has a
    // weight of 40 but is switched off; if it counted, the result would be 67.5. The text keeps
    // the weights as typed, 20%.
    QTest::newRow("weights 20 and 20 act as 50 and 50")
        << 3 << QList<double>{40, 100, 20, 80, 100, 20, 30, 40, 40} << false << 60.0 << 60.0
        << "[C1:40/100 (20%), C2:80/100 (20%)]";
    // Here the third paper is switched on and has full marks, but its weight of 0 removes it from
    // both the sum and the breakdown.
    QTest::newRow("custom third weight 0 adds nothing")
        << 3 << QList<double>{50, 100, 50, 70, 100, 50, 40, 40, 0} << true << 60.0 << 60.0
        << "[C1:50/100 (50%), C2:70/100 (50%)]";
    // The weights add up to 0, so there is nothing to divide by, and the result must be a plain 0
    // and not an undefined number.
    QTest::newRow("all weights 0 give 0") << 3 << QList<double>{50, 100, 0, 70, 100, 0, 40, 40, 0} << true
                                          << 0.0 << 0.0 << "[C1:50/100 (0%), C2:70/100 (0%)]";
}

void TestAssessmentFiles::weightedScore()
{
    QFETCH(int, preset);
    QFETCH(QList<double>, papers);
    QFETCH(bool, thirdCounts);
    QFETCH(double, finalScore);
    QFETCH(double, saved);
    QFETCH(QString, breakdown);
    const WeightedPaper p1{papers[0], papers[1], papers[2]};
    const WeightedPaper p2{papers[3], papers[4], papers[5]};
    const WeightedPaper p3{papers[6], papers[7], papers[8]};
    const WeightedScoreResult result = computeWeightedScore(WeightedPreset(preset), p1, p2, p3, thirdCounts);
    // The sum can differ from the literal in its last binary digits, so a small absolute tolerance
    // is used. It also works for the row that expects 0. The message shows the value actually
    // computed.
    QVERIFY2(qAbs(result.finalScore - finalScore) < 1e-9, qPrintable(QString::number(result.finalScore)));
    // Rounding starts from the unrounded result, so the saved value is rounded once only.
    QCOMPARE(roundedWeightedScore(result.finalScore), saved);
    QCOMPARE(result.breakdown, breakdown);
}

QTEST_GUILESS_MAIN(TestAssessmentFiles)
#include "tst_assessmentfiles.moc"
