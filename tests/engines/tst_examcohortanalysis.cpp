#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A learner of the test school with this gender, grade and stream.
int addLearner(const QString &admissionNo, const QString &gender,
    const QString &grade = QStringLiteral("Grade 7"), const QString &stream = QStringLiteral("East"))
{
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
        "VALUES (?, ?, ?, '2013-01-01', '', ?, ?, '', 'Day', '', '', '', 'Active', '2026-01-05T08:00:00')"));
    q.addBindValue(admissionNo);
    q.addBindValue(QString(QStringLiteral("Learner ") + admissionNo));
    q.addBindValue(gender);
    q.addBindValue(grade);
    q.addBindValue(stream);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// One mark, stored as the record store keeps it, with its points.
void addMark(int learnerId, const QString &subject, double score,
    const QString &term = QStringLiteral("Term 1"), const QString &year = QStringLiteral("2026"),
    int points = 0)
{
    execOrFail(
        QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                       "exam_type, score, rubric_level, points, competency_summary, teacher_remarks, "
                       "assessed_at) VALUES (?, 'kenyan_cbc', ?, ?, ?, 'End-Term Assessment', ?, '', ?, '', "
                       "'', '2026-03-01')"),
        {learnerId, subject, term, year, score, points});
}

ExamCohortAnalysis analyse(
    const QString &className = QString(), const QString &term = QStringLiteral("Term 1"))
{
    return ExamAnalyzerEngine::instance().analyzeCohort(className, term, 75.0);
}

const StudentExamInsight *learnerRow(const ExamCohortAnalysis &analysis, int id)
{
    for (const StudentExamInsight &row : analysis.learners) {
        if (row.studentId == id)
            return &row;
    }
    return nullptr;
}

} // namespace

class TestExamCohortAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordDefaults();
    void oneAreaOfFourMarks();
    void learnerBands_data();
    void learnerBands();
    void areaRecommendationAtItsThresholds_data();
    void areaRecommendationAtItsThresholds();
    void upperAndLowerThirdsAndGenderMeans();
    void groupWithoutMarksHasNoMean();
    void supportListFallsBackToTheLastThree_data();
    void supportListFallsBackToTheLastThree();
    void marksOfEarlierYearsAreNotMixedIn();
    void emptyClassAndTermReadTheWholeSchool();
    void termWithoutMarksGivesTheGradeOfZero();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestExamCohortAnalysis::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
}

void TestExamCohortAnalysis::cleanup()
{
    env.reset();
}

void TestExamCohortAnalysis::recordDefaults()
{
    QCOMPARE(ExamPaperData().totalMarks(), 0);
    ExamPaperData paper;
    for (int marks : {4, 6, 10}) {
        ExamQuestionItem q;
        q.marks = marks;
        paper.questions.append(q);
    }
    QCOMPARE(paper.totalMarks(), 20);
    const ExamQuestionItem item;
    QCOMPARE(item.number, 1);
    QCOMPARE(item.marks, 4);
    QCOMPARE(item.answerLines, 3);
    QCOMPARE(ExamCohortAnalysis().targetMean, 75.0);
    QCOMPARE(&ExamAnalyzerEngine::instance(), &ExamAnalyzerEngine::instance());
}

void TestExamCohortAnalysis::oneAreaOfFourMarks()
{
    const int id = addLearner(QStringLiteral("A1"), QStringLiteral("M"));
    for (double score : {50.0, 60.0, 70.0, 80.0})
        addMark(
            id, QStringLiteral("Mathematics"), score, QStringLiteral("Term 1"), QStringLiteral("2026"), 2);

    const ExamCohortAnalysis a = analyse(QStringLiteral("Grade 7"));
    QCOMPARE(a.className, QStringLiteral("Grade 7"));
    QCOMPARE(a.term, QStringLiteral("Term 1"));
    QCOMPARE(a.academicYear, QStringLiteral("2026"));
    QCOMPARE(a.assessmentCount, 4);
    QCOMPARE(a.learnerCount, 1);
    QCOMPARE(a.meanScore, 65.0);
    QCOMPARE(a.medianScore, 70.0);
    QCOMPARE(QString::number(a.standardDeviation, 'f', 2), QStringLiteral("11.18"));
    QCOMPARE(a.meanPoints, 2.0);
    QCOMPARE(a.masteryRate, 75.0);
    QCOMPARE(a.exceedingRate, 25.0);
    QCOMPARE(a.gapToTarget, -10.0);
    const CurriculumGradeResult grade = CurriculumCatalog::instance().gradeForScore(
        65.0, CurriculumCatalog::instance().resolveCurriculumId(QString(), QStringLiteral("Grade 7")));
    QCOMPARE(a.meanGrade, grade.grade);
    QCOMPARE(a.meanGradeColour, grade.colour);

    QCOMPARE(a.learningAreas.size(), 1);
    const SubjectExamAnalysis &area = a.learningAreas.first();
    QCOMPARE(area.rank, 1);
    QCOMPARE(area.entries, 4);
    QCOMPARE(area.lowestScore, 50.0);
    QCOMPARE(area.highestScore, 80.0);
    QCOMPARE(QList<int>({area.eeCount, area.meCount, area.aeCount, area.beCount}), QList<int>({1, 2, 1, 0}));
    QCOMPARE(area.facilityIndex, 0.65);
    QCOMPARE(area.discriminationIndex, 0.05);
    QCOMPARE(area.recommendation,
        QStringLiteral(
            "Priority Strand Review (p=0.65, D=0.05) — Schedule departmental clinic & topic re-teaching."));

    const StudentExamInsight &learner = a.learners.first();
    QCOMPARE(learner.admissionNo, QStringLiteral("A1"));
    QCOMPARE(learner.stream, QStringLiteral("East"));
    QCOMPARE(learner.entries, 4);
    QCOMPARE(learner.totalScore, 260.0);
    QCOMPARE(a.highestLearnerMean, 65.0);
    QCOMPARE(a.lowestLearnerMean, 65.0);
}

void TestExamCohortAnalysis::learnerBands_data()
{
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("needsSupport");

    // Areas are named S0, S1, ... in the order of the scores.
    QTest::newRow("mean 80 is exemplary, naming the best area")
        << QList<double>{90, 70} << "Gifted & Talented Exemplar (EE)"
        << "Assign STEM/Pathway Olympiad mentorship & "
           "peer-coaching leadership; sustain S0 (90%)."
        << false;
    QTest::newRow("one mark below 60 puts a 69 mean on the watchlist")
        << QList<double>{75, 75, 58} << "Targeted Remedial Watchlist"
        << "Priority remedial clinic in S2 (58%) + individualized strand worksheet & guardian review."
        << true;
    QTest::newRow("mastery names the weakest area; the first of equal marks")
        << QList<double>{80, 78, 66, 66} << "Core Competency Mastery (ME)"
        << "Target EE transition in S2 (currently 66%) via structured past-paper drills." << false;
    QTest::newRow("mastery below 72 needs support")
        << QList<double>{70, 64} << "Core Competency Mastery (ME)"
        << "Target EE transition in S1 (currently 64%) via structured "
           "past-paper drills."
        << true;
}

void TestExamCohortAnalysis::learnerBands()
{
    QFETCH(QList<double>, scores);
    QFETCH(QString, band);
    QFETCH(QString, plan);
    QFETCH(bool, needsSupport);
    // A strong learner and one who needs support, so the support list is
    // never filled by its fall-back.
    const int strong = addLearner(QStringLiteral("A0"), QStringLiteral("F"));
    const int weak = addLearner(QStringLiteral("A9"), QStringLiteral("F"));
    for (int i = 0; i < scores.size(); ++i) {
        addMark(strong, QStringLiteral("S%1").arg(i), 95.0);
        addMark(weak, QStringLiteral("S%1").arg(i), 30.0);
    }
    const int id = addLearner(QStringLiteral("A1"), QStringLiteral("M"));
    for (int i = 0; i < scores.size(); ++i)
        addMark(id, QStringLiteral("S%1").arg(i), scores.at(i));

    const ExamCohortAnalysis a = analyse();
    const StudentExamInsight *row = learnerRow(a, id);
    QVERIFY(row);
    QCOMPARE(row->band, band);
    QCOMPARE(row->supportPlan, plan);
    bool listed = false;
    for (const StudentExamInsight &s : a.supportLearners)
        listed = listed || s.studentId == id;
    QCOMPARE(listed, needsSupport);
}

void TestExamCohortAnalysis::areaRecommendationAtItsThresholds_data()
{
    QTest::addColumn<double>("mean");
    QTest::addColumn<QString>("recommendation");
    QTest::newRow("85 exactly")
        << 85.0
        << "Exceptional Mastery (p=0.85, D=0.05) — Introduce advanced KICD extension tasks "
           "& practical projects.";
    QTest::newRow("72 exactly")
        << 72.0
        << "Strong Competency (p=0.72, D=0.05) — Reinforce Section B structured application "
           "questions.";
    QTest::newRow("just below 72")
        << 71.5
        << "Priority Strand Review (p=0.71, D=0.05) — Schedule departmental clinic & "
           "topic re-teaching.";
}

void TestExamCohortAnalysis::areaRecommendationAtItsThresholds()
{
    QFETCH(double, mean);
    QFETCH(QString, recommendation);
    const int id = addLearner(QStringLiteral("A1"), QStringLiteral("F"));
    addMark(id, QStringLiteral("Kiswahili"), mean);
    const ExamCohortAnalysis a = analyse();
    QCOMPARE(a.learningAreas.size(), 1);
    QCOMPARE(a.learningAreas.first().recommendation, recommendation);
}

void TestExamCohortAnalysis::upperAndLowerThirdsAndGenderMeans()
{
    // Three learners: the best forms the upper group, the last the lower.
    const int best = addLearner(QStringLiteral("A1"), QStringLiteral("female"));
    const int middle = addLearner(QStringLiteral("A2"), QStringLiteral("M"));
    const int last = addLearner(QStringLiteral("A3"), QStringLiteral(""));
    addMark(best, QStringLiteral("English"), 90);
    addMark(middle, QStringLiteral("English"), 60);
    addMark(last, QStringLiteral("English"), 30);
    addMark(best, QStringLiteral("Art"), 95);
    addMark(middle, QStringLiteral("Art"), 95);
    addMark(last, QStringLiteral("Art"), 40);

    const ExamCohortAnalysis a = analyse();
    QCOMPARE(a.learnerCount, 3);
    QCOMPARE(a.learners.at(0).studentId, best);
    QCOMPARE(a.learners.at(2).studentId, last);
    QCOMPARE(a.learners.at(2).rank, 3);
    QCOMPARE(a.girlsMean, 92.5);
    QCOMPARE(a.girlsCount, 1);
    // An empty gender counts with the boys.
    QCOMPARE(a.boysMean, (77.5 + 35.0) / 2);
    QCOMPARE(a.boysCount, 2);
    // Areas best first: Art (76.67) before English (60).
    QCOMPARE(a.learningAreas.at(0).learningArea, QStringLiteral("Art"));
    QCOMPARE(a.learningAreas.at(0).discriminationIndex, 0.55);
    QCOMPARE(a.learningAreas.at(1).learningArea, QStringLiteral("English"));
    QCOMPARE(a.learningAreas.at(1).rank, 2);
    QCOMPARE(a.learningAreas.at(1).discriminationIndex, 0.6);
    QCOMPARE(a.learningAreas.at(1).standardDeviation, std::sqrt(600.0));
}

// A cohort of girls only: the boys have no mean, never the cohort's in its place.
void TestExamCohortAnalysis::groupWithoutMarksHasNoMean()
{
    addMark(addLearner(QStringLiteral("A1"), QStringLiteral("Female")), QStringLiteral("English"), 80);
    addMark(addLearner(QStringLiteral("A2"), QStringLiteral("F")), QStringLiteral("English"), 84);
    const ExamCohortAnalysis a = analyse();
    QCOMPARE(a.girlsCount, 2);
    QCOMPARE(a.girlsMean, 82.0);
    QCOMPARE(a.boysCount, 0);
    QCOMPARE(a.boysMean, 0.0);
}

void TestExamCohortAnalysis::supportListFallsBackToTheLastThree_data()
{
    QTest::addColumn<int>("learners");
    QTest::addColumn<QList<int>>("supportRanks");
    QTest::newRow("four strong learners") << 4 << QList<int>{2, 3, 4};
    QTest::newRow("two strong learners") << 2 << QList<int>{1, 2};
}

void TestExamCohortAnalysis::supportListFallsBackToTheLastThree()
{
    QFETCH(int, learners);
    QFETCH(QList<int>, supportRanks);
    for (int i = 0; i < learners; ++i)
        addMark(
            addLearner(QStringLiteral("A%1").arg(i), QStringLiteral("F")), QStringLiteral("Music"), 90.0 - i);
    const ExamCohortAnalysis a = analyse();
    QList<int> ranks;
    for (const StudentExamInsight &row : a.supportLearners)
        ranks << row.rank;
    QCOMPARE(ranks, supportRanks);
}

void TestExamCohortAnalysis::marksOfEarlierYearsAreNotMixedIn()
{
    const int id = addLearner(QStringLiteral("A1"), QStringLiteral("F"));
    addMark(id, QStringLiteral("Mathematics"), 40.0, QStringLiteral("Term 1"), QStringLiteral("2025"));
    addMark(id, QStringLiteral("Mathematics"), 80.0, QStringLiteral("Term 1"), QStringLiteral("2026"));
    const ExamCohortAnalysis a = analyse(QString(), QStringLiteral("Term 1"));
    QCOMPARE(a.academicYear, QStringLiteral("2026"));
    QCOMPARE(a.assessmentCount, 1);
    QCOMPARE(a.meanScore, 80.0);
}

void TestExamCohortAnalysis::emptyClassAndTermReadTheWholeSchool()
{
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    const int seven = addLearner(QStringLiteral("A1"), QStringLiteral("F"), QStringLiteral("Grade 7"));
    const int eight
        = addLearner(QStringLiteral("A2"), QStringLiteral("M"), QStringLiteral("Grade 8"), QStringLiteral(""));
    addMark(seven, QStringLiteral("Mathematics"), 70.0, QStringLiteral("Term 1"));
    addMark(eight, QStringLiteral("Mathematics"), 50.0, QStringLiteral("Term 2"));

    const ExamCohortAnalysis whole = analyse(QString(), QString());
    QCOMPARE(whole.className, QStringLiteral("All Classes / Whole School"));
    QCOMPARE(whole.term, QStringLiteral("Term 2"));
    QCOMPARE(whole.assessmentCount, 2);
    QCOMPARE(whole.learnerCount, 2);
    QCOMPARE(whole.medianScore, 70.0); // the upper of the two middle marks

    const ExamCohortAnalysis grade = analyse(QStringLiteral("Grade 8"), QStringLiteral(""));
    QCOMPARE(grade.assessmentCount, 1);
    QCOMPARE(grade.learners.first().gradeLevel, QStringLiteral("Grade 8"));
}

void TestExamCohortAnalysis::termWithoutMarksGivesTheGradeOfZero()
{
    addMark(addLearner(QStringLiteral("A1"), QStringLiteral("F")), QStringLiteral("Mathematics"), 70.0);
    const ExamCohortAnalysis a = analyse(QStringLiteral("Grade 7"), QStringLiteral("Term 3"));
    QCOMPARE(a.assessmentCount, 0);
    QCOMPARE(a.learnerCount, 0);
    QCOMPARE(a.gapToTarget, 0.0);
    QVERIFY(a.learners.isEmpty() && a.learningAreas.isEmpty() && a.supportLearners.isEmpty());
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QCOMPARE(a.meanGrade,
        catalog.gradeForScore(0.0, catalog.resolveCurriculumId(QString(), QStringLiteral("Grade 7"))).grade);
}

QTEST_GUILESS_MAIN(TestExamCohortAnalysis)
#include "tst_examcohortanalysis.moc"
