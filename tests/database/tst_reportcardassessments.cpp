/*
 * Checks which marks DatabaseManager returns for one learner's report card, first by learner, term
 * and year, then narrowed by the user who asks. QtTest runs init before each test function and
 * again before each data row, so every case starts from the same six marks and may change the
 * database freely. Results are flattened to strings and compared as whole lists, which makes a
 * missing mark, an extra mark or a wrong order fail alike.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The five bound values must stay in the order of the question marks. Every row gets the same exam
// type and assessed_at, so marks differ only by learner, subject, term, year and score.
void addMark(int studentId, const QString &subject, const QString &term, const QString &year, double score)
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (?, 'kenyan_cbc', ?, ?, ?, 'End Term', ?, '', 0, 0, '', '', '2026-03-01')"),
        {studentId, subject, term, year, score});
}

// Turns each mark into "admission/subject/term/year", for example "ADM-1/English/Term 1/2026",
// keeping the order of the query. The admission number is included so that a classmate's mark
// would show up in a failed comparison.
QStringList described(const QList<AssessmentRecord> &marks)
{
    QStringList out;
    for (const AssessmentRecord &a : marks)
        out << QStringLiteral("%1/%2/%3/%4").arg(a.admissionNo, a.subject, a.term, a.academicYear);
    return out;
}

} // namespace

class TestReportCardAssessments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void onlyTheCardsTermAndYear_data();
    void onlyTheCardsTermAndYear();
    void teacherSeesOnlyScopedMarksOfTheCard();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Row id of ADM-1, set afresh by each init because the database is rebuilt.
    int m_learner = 0;
};

void TestReportCardAssessments::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The clock is pinned so that nothing reading Clock depends on the day the tests run.
    Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 0)));
    m_env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();

    // One learner with marks in two terms of two years, and a classmate with marks of the same
    // term, entered out of subject order.
    m_learner = insertLearner(QStringLiteral("ADM-1"), QString(), QStringLiteral("Grade 7"));
    const int classmate = insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 7"));
    // A failed check here returns from init before any marks are added, and QtTest then skips the
    // test function.
    QVERIFY(m_learner > 0 && classmate > 0);
    addMark(m_learner, QStringLiteral("Science"), QStringLiteral("Term 1"), QStringLiteral("2026"), 70);
    addMark(m_learner, QStringLiteral("English"), QStringLiteral("Term 1"), QStringLiteral("2026"), 60);
    addMark(m_learner, QStringLiteral("Mathematics"), QStringLiteral("Term 2"), QStringLiteral("2026"), 80);
    addMark(m_learner, QStringLiteral("Mathematics"), QStringLiteral("Term 1"), QStringLiteral("2025"), 50);
    addMark(m_learner, QStringLiteral("Kiswahili"), QStringLiteral("Term 1"), QStringLiteral(""), 40);
    addMark(classmate, QStringLiteral("English"), QStringLiteral("Term 1"), QStringLiteral("2026"), 90);
}

void TestReportCardAssessments::cleanup()
{
    m_env.reset();
}

void TestReportCardAssessments::onlyTheCardsTermAndYear_data()
{
    QTest::addColumn<bool>("ownLearner");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QStringList>("expected");

    // Of the six marks only two qualify: Term 2, 2025, the mark without a year and the classmate's
    // English all drop out. Science was inserted before English, so the expected list also proves
    // sorting by subject.
    QTest::newRow("one term of one year")
        << true << "Term 1"
        << "2026" << QStringList({"ADM-1/English/Term 1/2026", "ADM-1/Science/Term 1/2026"});
    QTest::newRow("all terms stay in the year")
        << true << "All Terms"
        << "2026"
        << QStringList(
               {"ADM-1/English/Term 1/2026", "ADM-1/Mathematics/Term 2/2026", "ADM-1/Science/Term 1/2026"});
    QTest::newRow("empty term is all terms")
        << true << ""
        << "2026"
        << QStringList(
               {"ADM-1/English/Term 1/2026", "ADM-1/Mathematics/Term 2/2026", "ADM-1/Science/Term 1/2026"});
    QTest::newRow("an earlier year") << true << "Term 1"
                                     << "2025" << QStringList({"ADM-1/Mathematics/Term 1/2025"});
    QTest::newRow("term without marks") << true << "Term 3"
                                        << "2026" << QStringList();
    QTest::newRow("empty year matches only marks without one")
        << true << "Term 1"
        << "" << QStringList({"ADM-1/Kiswahili/Term 1/"});
    QTest::newRow("no learner") << false << "Term 1"
                                << "2026" << QStringList();
}

void TestReportCardAssessments::onlyTheCardsTermAndYear()
{
    QFETCH(bool, ownLearner);
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(QStringList, expected);
    // Zero can't match a learner, since init has verified that both inserted ids are positive.
    const int id = ownLearner ? m_learner : 0;
    QCOMPARE(described(DatabaseManager::instance().reportCardAssessments(id, term, year)), expected);
}

void TestReportCardAssessments::teacherSeesOnlyScopedMarksOfTheCard()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A subject teacher of Mathematics who keeps no class.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username, assigned_class) "
                       "VALUES ('S1', 'Jane Doe', '', '', '', '', '', 'jdoe', '')"));
    // The query has no filter, so it relies on the row just inserted being the only one in staff.
    const int staffId = scalarOf(QStringLiteral("SELECT id FROM staff")).toInt();
    execOrFail(
        QStringLiteral(
            "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, "
            "room) VALUES ('Grade 7', 'Mon', '08:00', 'Mathematics', ?, '')"),
        {staffId});
    UserAccount teacher;
    teacher.role = QStringLiteral("Teacher");
    teacher.username = QStringLiteral("jdoe");

    // The timetable entry links this staff member to Mathematics in Grade 7, so English and
    // Science of the same year are held back.
    QCOMPARE(described(db.reportCardAssessmentsForUser(
                 teacher, m_learner, QStringLiteral("All Terms"), QStringLiteral("2026"))),
        QStringList({"ADM-1/Mathematics/Term 2/2026"}));
    // The learner's only Mathematics mark of 2026 is in Term 2, so Term 1 leaves nothing for this
    // teacher.
    QVERIFY(
        db.reportCardAssessmentsForUser(teacher, m_learner, QStringLiteral("Term 1"), QStringLiteral("2026"))
            .isEmpty());

    // The class teacher of Grade 7 sees the whole card of the term and year, nothing more.
    execOrFail(QStringLiteral("UPDATE staff SET assigned_class = 'Grade 7 (East)'"));
    // The class is stored as "Grade 7 (East)" while the learner was inserted with "Grade 7", so
    // this also covers matching despite the suffix.
    QCOMPARE(described(db.reportCardAssessmentsForUser(
                 teacher, m_learner, QStringLiteral("Term 1"), QStringLiteral("2026"))),
        QStringList({"ADM-1/English/Term 1/2026", "ADM-1/Science/Term 1/2026"}));

    UserAccount principal;
    principal.role = QStringLiteral("Principal");
    // The principal has no staff row or username here, so access rests on the role; the single
    // 2025 mark is Mathematics.
    QCOMPARE(db.reportCardAssessmentsForUser(
                   principal, m_learner, QStringLiteral("Term 1"), QStringLiteral("2025"))
                 .size(),
        1);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include must follow
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestReportCardAssessments)
#include "tst_reportcardassessments.moc"
