/*
 * Checks how DatabaseManager saves, lists and deletes exam papers and CBC projects, with a
 * database made anew for each test and each data row. For both kinds of record, one without an id
 * is added and one with an id updates that row or fails if the row isn't there. The paper tests
 * centre on codes: how they are generated, normalised and kept apart. The project tests cover
 * rubric levels, defaults, required fields and the filters and cap of the list. Expected dates
 * rely on the clock that init() leaves behind.
 */
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;

namespace {

// Gives no id, so the record saves as a new paper. The audit test expects this subject and grade
// in its text, and the filter test needs the word "booklet" in the instructions, so change them
// together.
ExamPaperRecord paper(const QString &code, const QString &title)
{
    ExamPaperRecord p;
    p.paperCode = code;
    p.title = title;
    p.curriculumId = QStringLiteral("kenyan_cbc");
    p.gradeLevel = QStringLiteral("Grade 7");
    p.subject = QStringLiteral("Mathematics");
    p.term = QStringLiteral("Term 1");
    p.academicYear = QStringLiteral("2026");
    p.instructions = QStringLiteral("Answer all questions in the booklet");
    return p;
}

} // namespace

class TestExamPapers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatedCodesAreTheQuestionBanksSeries();
    void newPaperDefaults();
    void sameCodeInAnyCaseNeverReplacesThePaper();
    void resaveByIdKeepsCreationTime();
    void updateOfMissingPaperFails();
    void updateToCodeOfAnotherPaperFails();
    void listFilter_data();
    void listFilter();
    void deletingAudits();

    void projectRubric_data();
    void projectRubric();
    void projectDefaults();
    void projectRefusals_data();
    void projectRefusals();
    void projectUpdateOfMissingRowFails();
    void projectListFilters();

private:
    // Lives from init() to cleanup(), so no papers, projects or numbering carry over from one test
    // to the next.
    std::unique_ptr<test::TestEnvironment> env;
};

// One test moves the clock to April and doesn't move it back, while the next expects 14 March
// again. Setting up or tearing down the environment therefore has to restore the fixed time.
void TestExamPapers::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestExamPapers::cleanup()
{
    env.reset();
}

void TestExamPapers::generatedCodesAreTheQuestionBanksSeries()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // A code of blanks and a null code both count as no code, and each draws the next number of
    // the series.
    QVERIFY2(
        db.saveExamPaper(paper(QStringLiteral("  "), QStringLiteral("Opener")), &error), qPrintable(error));
    QVERIFY(db.saveExamPaper(paper(QString(), QStringLiteral("Mid-term"))));
    const QList<ExamPaperRecord> papers = db.examPapers(QString());
    QCOMPARE(papers.size(), 2);
    // The question bank's own series in the school's year, drawn in the
    // write that adds the paper.
    QStringList codes;
    for (const ExamPaperRecord &p : papers)
        codes << p.paperCode;
    // Sorted because the numbers are what matters here, not the order of the list.
    codes.sort();
    QCOMPARE(codes, QStringList({"EXAM-2026-0001", "EXAM-2026-0002"}));
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("EXAM_PAPER_SAVED"));
    // The latest audit entry belongs to the paper saved last, so this also relies on examPapers()
    // listing the newest paper first.
    QCOMPARE(entry.details, QStringLiteral("%1 (Mathematics - Grade 7)").arg(papers.at(0).paperCode));
}

void TestExamPapers::newPaperDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    ExamPaperRecord p = paper(QStringLiteral("P1"), QStringLiteral("  Opener  "));
    // Zero minutes and null questions stand for "not given": they are stored as 90 and as an empty
    // JSON array, so readers of the questions always get valid JSON here.
    p.durationMinutes = 0;
    p.questionsJson = QString();
    QVERIFY(db.saveExamPaper(p));
    const ExamPaperRecord stored = db.examPapers(QString()).first();
    QCOMPARE(stored.title, QStringLiteral("Opener"));
    QCOMPARE(stored.durationMinutes, 90);
    QCOMPARE(stored.questionsJson, QStringLiteral("[]"));
    QCOMPARE(stored.createdAt, QStringLiteral("2026-03-14T09:05:00"));
}

void TestExamPapers::sameCodeInAnyCaseNeverReplacesThePaper()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The code is trimmed and put in upper case before it is stored, so "  exm-abc " and the later
    // "Exm-Abc" are the same code.
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("  exm-abc "), QStringLiteral("First"))));
    const ExamPaperRecord first = db.examPapers(QString()).first();
    QCOMPARE(first.paperCode, QStringLiteral("EXM-ABC"));

    // A new paper under a code another holds is added under the next code of
    // its series; the paper there is left as it stands.
    Clock::setFixed(QDateTime(QDate(2026, 4, 1), QTime(8, 0)));
    // Title, questions and the clock all differ from the first save, so an overwrite of any of
    // them would show in the checks on the kept paper.
    ExamPaperRecord again = paper(QStringLiteral("Exm-Abc"), QStringLiteral("Second"));
    again.questionsJson = QStringLiteral("[{\"q\":1}]");
    QVERIFY(db.saveExamPaper(again));
    const QList<ExamPaperRecord> papers = db.examPapers(QString());
    QCOMPARE(papers.size(), 2);
    // Looked up by id, because the second paper now shares the list and positions have shifted.
    const ExamPaperRecord kept = recordWithId(papers, first.id);
    QCOMPARE(kept.title, QStringLiteral("First"));
    QCOMPARE(kept.questionsJson, first.questionsJson);
    QCOMPARE(kept.createdAt, first.createdAt);
    // EXM-ABC is taken, so the second paper gets the suffix /2. The first paper's code doesn't
    // contain the whole filter text, which leaves one match.
    QCOMPARE(db.examPapers(QStringLiteral("EXM-ABC/2")).size(), 1);
}

void TestExamPapers::resaveByIdKeepsCreationTime()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("P1"), QStringLiteral("Opener"))));
    ExamPaperRecord listed = db.examPapers(QString()).first();
    // A creation time sent with an update is ignored; the stored one stands.
    listed.createdAt = QStringLiteral("1999-01-01T00:00:00");
    // An update without a code is given a generated one instead of keeping P1. The number expected
    // is 0002, although P1 was the only paper and had a code of its own, so don't assume that the
    // first generated code is 0001.
    listed.paperCode.clear();
    QVERIFY(db.saveExamPaper(listed));
    const ExamPaperRecord stored = db.examPapers(QString()).first();
    QCOMPARE(stored.createdAt, QStringLiteral("2026-03-14T09:05:00"));
    QCOMPARE(stored.paperCode, QStringLiteral("EXAM-2026-0002"));
}

void TestExamPapers::updateOfMissingPaperFails()
{
    ExamPaperRecord p = paper(QStringLiteral("P9"), QStringLiteral("Ghost"));
    // The id makes this an update. An id that isn't found must fail and not fall back to adding
    // the paper, which the empty list at the end confirms.
    p.id = 99;
    QString error;
    QVERIFY(!DatabaseManager::instance().saveExamPaper(p, &error));
    QCOMPARE(error, QStringLiteral("Exam paper not found."));
    QVERIFY(DatabaseManager::instance().examPapers(QString()).isEmpty());
}

void TestExamPapers::updateToCodeOfAnotherPaperFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("P1"), QStringLiteral("One"))));
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("P2"), QStringLiteral("Two"))));
    ExamPaperRecord two = db.examPapers(QStringLiteral("P2")).first();
    // Differs from P1 only in case, so it is the same code once normalised. A new paper in this
    // position would get a suffix, but an update is refused and both papers keep their codes.
    two.paperCode = QStringLiteral("p1");
    QString error;
    QVERIFY(!db.saveExamPaper(two, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(db.examPapers(QStringLiteral("P1")).first().title, QStringLiteral("One"));
}

void TestExamPapers::listFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("blank") << "   " << 2;
    // Matches Mathematics in the middle of no other field: the second paper is English and
    // Composition, so one paper is found.
    QTest::newRow("subject part, any case") << "mat" << 1;
    QTest::newRow("grade") << "grade 8" << 1;
    // Both papers carry the word in their instructions, so a search of that field would return 2.
    QTest::newRow("instructions are not searched") << "booklet" << 0;
}

void TestExamPapers::listFilter()
{
    QFETCH(QString, filter);
    QFETCH(int, count);
    DatabaseManager &db = DatabaseManager::instance();
    // Depends on the fresh database per row. In a shared one, P1 would be added again under
    // another code and the counts would grow.
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("P1"), QStringLiteral("Opener"))));
    ExamPaperRecord english = paper(QStringLiteral("P2"), QStringLiteral("Composition"));
    english.subject = QStringLiteral("English");
    english.gradeLevel = QStringLiteral("Grade 8");
    QVERIFY(db.saveExamPaper(english));
    const QList<ExamPaperRecord> papers = db.examPapers(filter);
    QCOMPARE(papers.size(), count);
    // Only the unfiltered rows expect both papers. P2 was saved last and has to come first.
    if (count == 2)
        QCOMPARE(papers.first().paperCode, QStringLiteral("P2"));
}

void TestExamPapers::deletingAudits()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // Deleting an id that isn't there is reported as a failure with a message, not passed over as
    // already done.
    QVERIFY(!db.deleteExamPaper(404, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
    QVERIFY(db.saveExamPaper(paper(QStringLiteral("P7"), QStringLiteral("Opener"))));
    const int id = db.examPapers(QString()).value(0).id;
    QVERIFY2(db.deleteExamPaper(id, &error), qPrintable(error));
    // Saving P7 wrote an entry as well; fetching just the latest shows that the delete added its
    // own after it.
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("EXAM_PAPER_DELETED"));
    // Named by its code and title, never by an id nobody can look up.
    QCOMPARE(entry.details, QStringLiteral("Deleted exam paper P7 Opener; nothing else went with it"));
}

void TestExamPapers::projectRubric_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<double>("maxScore");
    QTest::addColumn<QString>("given");
    QTest::addColumn<double>("storedMax");
    QTest::addColumn<QString>("rubric");
    QTest::newRow("17 of 20") << 17.0 << 20.0 << "" << 20.0 << "EE2";
    // The maximum of 0 is replaced by 20 before the level is worked out, so 17 gives EE2 as in the
    // row above, and 20 is what gets stored.
    QTest::newRow("maximum 0 means 20") << 17.0 << 0.0 << "" << 20.0 << "EE2";
    // Scores outside the range are stored as given, 25 and -3, and only the level is held to the
    // ends of the scale: EE1 at the top, BE2 at the bottom.
    QTest::newRow("above the maximum") << 25.0 << 20.0 << "" << 20.0 << "EE1";
    QTest::newRow("negative") << -3.0 << 20.0 << "" << 20.0 << "BE2";
    // The level follows the share of the maximum, not the raw score: 30 of 50 is 60%, which gives
    // ME2.
    QTest::newRow("out of 50") << 30.0 << 50.0 << "" << 50.0 << "ME2";
    // A level from the caller wins over the computed one, here for a score of just 10%, and is
    // trimmed before it is stored.
    QTest::newRow("caller's level kept") << 2.0 << 20.0 << " ME1 " << 20.0 << "ME1";
}

void TestExamPapers::projectRubric()
{
    QFETCH(double, score);
    QFETCH(double, maxScore);
    QFETCH(QString, given);
    QFETCH(double, storedMax);
    QFETCH(QString, rubric);
    DatabaseManager &db = DatabaseManager::instance();
    CbcProjectRecord p;
    p.studentId = test::insertLearner(QStringLiteral("ADM-1"));
    p.subject = QStringLiteral("Integrated Science");
    p.projectTitle = QStringLiteral("Water filter");
    p.score = score;
    p.maxScore = maxScore;
    p.rubricLevel = given;
    QString error;
    QVERIFY2(db.saveCbcProject(p, &error), qPrintable(error));
    // Learner id 0 and a null grade mean no filter.
    const CbcProjectRecord stored = db.cbcProjects(0, QString()).first();
    QCOMPARE(stored.score, score);
    QCOMPARE(stored.maxScore, storedMax);
    QCOMPARE(stored.rubricLevel, rubric);
}

void TestExamPapers::projectDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Removes the school's current term, so that the term expected below can only be the built-in
    // fallback.
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM school_settings WHERE key = 'current_term'")));
    CbcProjectRecord p;
    p.studentId = test::insertLearner(QStringLiteral("ADM-1"));
    p.subject = QStringLiteral("Agriculture");
    p.projectTitle = QStringLiteral("Kitchen garden");
    QVERIFY(db.saveCbcProject(p));
    p.term = QStringLiteral("   ");
    // The first save didn't put an id into p, so the same record adds a second row. The list is
    // newest first: index 0 is this blank term and index 1 the term left unset.
    QVERIFY(db.saveCbcProject(p));
    const QList<CbcProjectRecord> list = db.cbcProjects(p.studentId, QString());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).term, QStringLiteral("Term 3"));
    QCOMPARE(list.at(1).evidenceType, QStringLiteral("Portfolio Artifact"));
    QCOMPARE(list.at(1).assessedAt, QStringLiteral("2026-03-14"));
    QCOMPARE(list.at(1).academicYear, QStringLiteral("2026"));
    // The record held only the learner's id; the admission number is filled in from the learner
    // when the list is read.
    QCOMPARE(list.at(1).admissionNo, QStringLiteral("ADM-1"));
    // Blanks are no term: trimmed, then given the default.
    QCOMPARE(list.at(0).term, QStringLiteral("Term 3"));
}

void TestExamPapers::projectRefusals_data()
{
    QTest::addColumn<bool>("withLearner");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("title");
    // Each row breaks one of the three requirements and keeps the other two valid, so every
    // refusal has a single cause.
    QTest::newRow("no learner") << false << "Agriculture"
                                << "Garden";
    QTest::newRow("blank learning area") << true << "  "
                                         << "Garden";
    QTest::newRow("blank title") << true << "Agriculture"
                                 << " ";
}

void TestExamPapers::projectRefusals()
{
    QFETCH(bool, withLearner);
    QFETCH(QString, subject);
    QFETCH(QString, title);
    CbcProjectRecord p;
    p.studentId = withLearner ? test::insertLearner(QStringLiteral("ADM-1")) : 0;
    p.subject = subject;
    p.projectTitle = title;
    QString error;
    QVERIFY(!DatabaseManager::instance().saveCbcProject(p, &error));
    QCOMPARE(error, QStringLiteral("Learner, learning area, and project title are required."));
    // Counted in the table itself, because a row with no learner might not appear in a filtered
    // list.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM cbc_projects")).toInt(), 0);
}

void TestExamPapers::projectUpdateOfMissingRowFails()
{
    CbcProjectRecord p;
    p.id = 55;
    // A real learner and complete fields get the record past the required-field check, so the
    // error can only come from the missing row.
    p.studentId = test::insertLearner(QStringLiteral("ADM-1"));
    p.subject = QStringLiteral("Agriculture");
    p.projectTitle = QStringLiteral("Garden");
    QString error;
    QVERIFY(!DatabaseManager::instance().saveCbcProject(p, &error));
    QCOMPARE(error, QStringLiteral("CBC project not found."));
}

void TestExamPapers::projectListFilters()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = test::insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 4"));
    const int b = test::insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 5"));
    // One transaction around the inserts spares a commit for each of the 310 rows.
    QVERIFY(test::execSql(QStringLiteral("BEGIN")));
    // Multiples of 3 from 0 to 309 go to b, which makes 104 rows; a gets the other 206. The total
    // of 310 is chosen to exceed the list's cap of 300.
    for (int i = 0; i < 310; ++i) {
        QVERIFY(test::execSql(
            QStringLiteral("INSERT INTO cbc_projects (student_id, subject, project_title, term, "
                           "academic_year, assessed_at) VALUES (?, 'Art', ?, 'Term 1', '2026', "
                           "'2026-03-01')"),
            {i % 3 == 0 ? b : a, QString::number(i)}));
    }
    QVERIFY(test::execSql(QStringLiteral("COMMIT")));
    const QList<CbcProjectRecord> all = db.cbcProjects(0, QStringLiteral("All Grades"));
    QCOMPARE(all.size(), 300);
    // All rows have the same assessment date, so the one inserted last has to lead, and the cap
    // drops the oldest.
    QCOMPARE(all.first().projectTitle, QStringLiteral("309"));
    QCOMPARE(db.cbcProjects(b, QString()).size(), 104);
    QCOMPARE(db.cbcProjects(0, QStringLiteral("Grade 5")).size(), 104);
    // Learner a is in Grade 4. Both filters must hold at once, so this pair finds nothing.
    QCOMPARE(db.cbcProjects(a, QStringLiteral("Grade 5")).size(), 0);
}

// Defines main() for this test class alone, so it has to be built as a program of its own.
QTEST_GUILESS_MAIN(TestExamPapers)
#include "tst_exampapers.moc"
