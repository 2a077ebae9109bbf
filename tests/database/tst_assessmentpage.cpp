/*
 * Checks that a page of marks cut and searched by the store matches a plain in-memory filter over
 * the full list. Before each test seven marks of three learners are written straight into the
 * tables, with remarks and an admission number chosen to trip up a careless text search. One test
 * compares whole lists, totals and counts for several roles and filters; the other compares slices
 * for different limits and offsets. Both take their expected rows from assessmentsForUser, and
 * fixed totals in the data guard against both sides being wrong in the same way.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Inserts the learner directly and looks the new id up by admission number, so that number must be
// unique within a test.
int addLearner(const QString &admission, const QString &name, const QString &grade, const QString &stream)
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
            "created_at, curriculum_id) VALUES (?, ?, '', '', '', ?, ?, '', '', '', '', '', 'Active', '', "
            "'kenyan_cbc')"),
        {admission, name, grade, stream});
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
}

// Year, exam type, band, points and date are the same for every mark, so that marks differ only in
// the columns that the filters and the search look at.
void addMark(int studentId, const QString &subject, const QString &term, double score, const QString &remark)
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (?, 'kenyan_cbc', ?, ?, '2026', 'End Term', ?, 'ME1', 6, 6.0, '', ?, '2026-03-01')"),
        {studentId, subject, term, score, remark});
}

// The marks list as the page filtered it before the store did: every mark of
// the filters, then the search in memory, lower-cased, over five columns.
QList<AssessmentRecord> expectedRows(
    const UserAccount &user, const QString &grade, const QString &term, int learnerId, const QString &search)
{
    // The needle is trimmed and lower-cased once and each column is lower-cased for the
    // comparison. Blanks alone leave an empty needle, which lets every mark through. The text is
    // matched literally, with no wildcards.
    const QString needle = search.trimmed().toLower();
    QList<AssessmentRecord> rows;
    for (const AssessmentRecord &mark :
        DatabaseManager::instance().assessmentsForUser(user, grade, term, learnerId)) {
        if (needle.isEmpty() || mark.admissionNo.toLower().contains(needle)
            || mark.fullName.toLower().contains(needle) || mark.gradeLevel.toLower().contains(needle)
            || mark.subject.toLower().contains(needle) || mark.teacherRemarks.toLower().contains(needle)) {
            rows.append(mark);
        }
    }
    return rows;
}

// Comparing ids checks the order of the rows as well as which rows they are, and keeps the failure
// output short.
QList<int> idsOf(const QList<AssessmentRecord> &rows)
{
    QList<int> ids;
    for (const AssessmentRecord &row : rows)
        ids << row.id;
    return ids;
}

} // namespace

class TestAssessmentPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageMatchesTheFilteredList_data();
    void pageMatchesTheFilteredList();
    void limitAndOffsetCutTheList_data();
    void limitAndOffsetCutTheList();

private:
    std::unique_ptr<TestEnvironment> env;
    // Id of the learner used by the "one learner" case; init sets it again for each new database.
    int m_ann = 0;
};

void TestAssessmentPage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    m_ann = addLearner(QStringLiteral("ADM-001"), QStringLiteral("Ann Wanjiku"), QStringLiteral("Grade 5"),
        QStringLiteral("East"));
    const int ben = addLearner(QStringLiteral("ADM-002"), QStringLiteral("Ben Otieno"),
        QStringLiteral("Grade 5"), QStringLiteral("West"));
    // This admission number has an underscore where the others have a hyphen, which lets the
    // search cases tell a typed underscore from the SQL wildcard.
    const int cate = addLearner(QStringLiteral("ADM_10"), QStringLiteral("Cate Njeri"),
        QStringLiteral("Grade 8"), QStringLiteral("East"));
    // Ann gets three marks, Ben two and Cate two, seven in all. The totals in both data tables
    // count on exactly these, so a changed or added mark means working them out again.
    addMark(m_ann, QStringLiteral("English"), QStringLiteral("Term 1"), 81, QStringLiteral("Reads fluently"));
    addMark(m_ann, QStringLiteral("Mathematics"), QStringLiteral("Term 1"), 64,
        QStringLiteral("engaged in class"));
    // The subject is in lower case here and capitalised elsewhere, so matching a teacher's subject
    // must ignore case.
    addMark(m_ann, QStringLiteral("mathematics"), QStringLiteral("Term 2"), 70,
        QStringLiteral("scored 50% in CAT"));
    // "5000" is the decoy for the "50%" search: with the percent sign as a wildcard this remark
    // would match too.
    addMark(ben, QStringLiteral("Science"), QStringLiteral("Term 1"), 55, QStringLiteral("Score 5000 steps"));
    addMark(ben, QStringLiteral("Kiswahili"), QStringLiteral("Term 2"), 48, QStringLiteral("a\\b path"));
    addMark(
        cate, QStringLiteral("Mathematics"), QStringLiteral("Term 1"), 90, QStringLiteral("Top of class"));
    addMark(cate, QStringLiteral("English"), QStringLiteral("Term 1"), 77, QStringLiteral("Good effort"));
}

void TestAssessmentPage::cleanup()
{
    env.reset();
}

void TestAssessmentPage::pageMatchesTheFilteredList_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("byLearner");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("expectedTotal");
    QTest::newRow("everything") << "Principal"
                                << "All Grades"
                                << "All Terms" << false << "" << 7;
    QTest::newRow("grade and term") << "Principal"
                                    << "Grade 5"
                                    << "Term 1" << false << "" << 3;
    // An empty grade and an empty term filter nothing, just like "All Grades" and "All Terms", so
    // all three of Ann's marks remain.
    QTest::newRow("one learner") << "Principal"
                                 << ""
                                 << "" << true << "" << 3;
    // Trimmed and lower-cased, the search is "eng". It finds the two English marks and the remark
    // "engaged in class".
    QTest::newRow("subject or remark, any case, blanks") << "Principal"
                                                         << "All Grades"
                                                         << "All Terms" << false << "  ENG " << 3;
    QTest::newRow("learner name") << "Principal"
                                  << "All Grades"
                                  << "All Terms" << false << "otieno" << 2;
    QTest::newRow("grade text") << "Principal"
                                << "All Grades"
                                << "All Terms" << false << "grade 8" << 2;
    QTest::newRow("percent is no wildcard") << "Principal"
                                            << "All Grades"
                                            << "All Terms" << false << "50%" << 1;
    QTest::newRow("underscore is no wildcard") << "Principal"
                                               << "All Grades"
                                               << "All Terms" << false << "D_0" << 0;
    // As a wildcard the underscore would also accept the hyphen and find all seven marks. Taken as
    // typed, it finds only the two marks of ADM_10, in spite of the different case.
    QTest::newRow("underscore as typed") << "Principal"
                                         << "All Grades"
                                         << "All Terms" << false << "adm_" << 2;
    QTest::newRow("backslash as typed") << "Principal"
                                        << "All Grades"
                                        << "All Terms" << false << "a\\b" << 1;
    // 81 is the score of Ann's English mark and occurs in none of the searched texts, so nothing
    // may be found.
    QTest::newRow("score is not searched") << "Principal"
                                           << "All Grades"
                                           << "All Terms" << false << "81" << 0;
    // The teacher keeps the Grade 5 class (stored as "grade 5") and teaches
    // Mathematics in Grade 8: the class's marks and every Mathematics mark.
    QTest::newRow("teacher scope") << "Teacher"
                                   << "All Grades"
                                   << "All Terms" << false << "" << 6;
    QTest::newRow("teacher scope and search") << "Teacher"
                                              << "All Grades"
                                              << "All Terms" << false << "top" << 1;
    // Cate has two marks in Grade 8, but only Mathematics falls within the teacher's lessons; her
    // English mark stays hidden.
    QTest::newRow("teacher scope hides the rest") << "Teacher"
                                                  << "Grade 8"
                                                  << "" << false << "" << 1;
    // A teacher with a class and no lessons, and one with lessons and no
    // class: the count has one part only.
    QTest::newRow("class only") << "Teacher, class only"
                                << "All Grades"
                                << "All Terms" << false << "" << 5;
    // The three Mathematics marks include two from Grade 5, although the lesson is in Grade 8: the
    // subject alone opens the mark, not the grade of the lesson.
    QTest::newRow("lessons only") << "Teacher, lessons only"
                                  << "All Grades"
                                  << "All Terms" << false << "" << 3;
    QTest::newRow("neither") << "Teacher, neither"
                             << "All Grades"
                             << "All Terms" << false << "" << 0;
}

void TestAssessmentPage::pageMatchesTheFilteredList()
{
    QFETCH(QString, role);
    QFETCH(QString, grade);
    QFETCH(QString, term);
    QFETCH(bool, byLearner);
    QFETCH(QString, search);
    QFETCH(int, expectedTotal);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount user = signInScopedTeacher(QStringLiteral("Grade 8"), QStringLiteral("mathematics"));
    // Written in lower case while the learners are stored under "Grade 5", so the class must be
    // matched without regard to case.
    execOrFail(QStringLiteral("UPDATE staff SET assigned_class = 'grade 5'"));
    // The words after the comma in the role column say what to take away: "class only" loses the
    // lessons, "lessons only" loses the class, and "neither" meets both conditions and loses both.
    if (role.endsWith(QLatin1String("class only")) || role.endsWith(QLatin1String("neither")))
        execOrFail(QStringLiteral("DELETE FROM timetable_entries"));
    if (role.endsWith(QLatin1String("lessons only")) || role.endsWith(QLatin1String("neither")))
        execOrFail(QStringLiteral("UPDATE staff SET assigned_class = ''"));
    // Keeps the part before the comma, so "Teacher, neither" becomes "Teacher", and "Principal"
    // stays whole. The account is then signed in again, because the first sign-in was made with
    // the role it had before.
    user.role = role.section(QLatin1Char(','), 0, 0);
    orvanta::test::signInAccount(user);
    // A learner id of 0 means no learner filter.
    const int learner = byLearner ? m_ann : 0;

    const QList<AssessmentRecord> expected = expectedRows(user, grade, term, learner, search);
    // Checks the reference list itself against a number worked out by hand before anything is
    // compared with it.
    QCOMPARE(int(expected.size()), expectedTotal);
    // Starts at a value no count can have, so a call that never wrote the total would be noticed
    // even where 0 is expected.
    int total = -1;
    // The limit of 100 is far above the seven marks, so this one page holds the whole list.
    const QList<AssessmentRecord> page
        = db.assessmentPageForUser(user, grade, term, learner, search, 100, 0, &total);
    QCOMPARE(total, expectedTotal);
    QCOMPARE(idsOf(page), idsOf(expected));
    // The page's count, whole and a learner at a time (a scoped teacher's
    // in two parts: the class, then the subjects outside it), is the list's.
    const int ceiling = db.learnerIdCeiling().value_or(0);
    // The last two arguments are a range of learner ids with the upper end left out. From 1 to the
    // ceiling therefore covers every learner.
    QCOMPARE(db.assessmentCountForUser(user, grade, term, learner, search, 1, ceiling), expectedTotal);
    int counted = 0;
    // Ranges of a single id touch without overlapping, so their counts must add up to the whole. A
    // failed count adds -100, which pushes the sum below zero, and with at most seven marks
    // nothing can bring it back to the expected total.
    for (int from = 1; from < ceiling; ++from)
        counted
            += db.assessmentCountForUser(user, grade, term, learner, search, from, from + 1).value_or(-100);
    QCOMPARE(counted, expectedTotal);
}

// The total comes from the page itself when the page ends short, and from
// a count otherwise.
void TestAssessmentPage::limitAndOffsetCutTheList_data()
{
    // The columns first and rows describe the expected slice of the full list. Where no row is
    // expected, first is just 0, whatever the offset.
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("total");
    QTest::newRow("first page, more follow") << "" << 3 << 0 << 0 << 3 << 7;
    // One row comes back for a limit of 3, so the list ends here and the total is offset plus
    // rows, 6 + 1 = 7.
    QTest::newRow("short last page") << "" << 3 << 6 << 6 << 1 << 7;
    // An empty page beyond the end says nothing about the length: 9 + 0 would be wrong, so the
    // total of 7 needs a count.
    QTest::newRow("page past the end") << "" << 3 << 9 << 0 << 0 << 7;
    // The page is exactly full, which looks the same as a page with more to follow, although the
    // list ends here.
    QTest::newRow("page ends with the list") << "" << 7 << 0 << 0 << 7 << 7;
    // A limit of 0 asks for the total alone and must return no rows.
    QTest::newRow("count without rows") << "" << 0 << 0 << 0 << 0 << 7;
    QTest::newRow("search, short first page") << "english" << 3 << 0 << 0 << 2 << 2;
    QTest::newRow("search, full first page") << "math" << 2 << 0 << 0 << 2 << 3;
    // Three marks match "math". The second page starts at 2 and holds one row, so the total is 2 +
    // 1 = 3.
    QTest::newRow("search, short second page") << "math" << 2 << 2 << 2 << 1 << 3;
    QTest::newRow("search, page past its end") << "math" << 2 << 4 << 0 << 0 << 3;
    // An empty page at offset 0 does settle the total: nothing matches, so it is 0.
    QTest::newRow("search matching nothing") << "zqx" << 50 << 0 << 0 << 0 << 0;
}

void TestAssessmentPage::limitAndOffsetCutTheList()
{
    QFETCH(QString, search);
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(int, first);
    QFETCH(int, rows);
    QFETCH(int, total);
    DatabaseManager &db = DatabaseManager::instance();
    // The account left signed in by init must be able to see all seven marks, since the totals in
    // the data assume an unrestricted view.
    const UserAccount user = db.currentUser();
    // The full list is fetched once without a limit, and every expected page is a slice of it, so
    // the page must use the same order as the list.
    const QList<int> all = idsOf(expectedRows(user, QString(), QString(), 0, search));
    int counted = -1;
    QCOMPARE(idsOf(db.assessmentPageForUser(user, QString(), QString(), 0, search, limit, offset, &counted)),
        all.mid(first, rows));
    QCOMPARE(counted, total);
    // Without a total the same rows.
    QCOMPARE(idsOf(db.assessmentPageForUser(user, QString(), QString(), 0, search, limit, offset)),
        all.mid(first, rows));
}

QTEST_GUILESS_MAIN(TestAssessmentPage)
#include "tst_assessmentpage.moc"
