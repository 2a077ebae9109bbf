// A scoped teacher's Assessments count (two parts: the class, then the taught
// subjects outside it) must be the number of rows of the teacher's own list
// read whole, whatever the teacher's class and lessons overlap in, and after
// learners move class: counted at once and a learner at a time.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace attackteachercount {

// Inserts an active learner by plain SQL and reads the new id back by admission number, so a
// number may be used once per database. The curriculum is the one mark() writes as well, so a
// learner and her marks agree on it.
int learner(const QString &admission, const QString &grade, const QString &stream)
{
    // The explicit QString makes the joined name a plain string before it goes into the list of
    // bound values, even where Qt's string builder is switched on and + yields another type.
    execOrFail(
        QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
            "created_at, curriculum_id) VALUES (?, ?, '', '', '', ?, ?, '', '', '', '', '', 'Active', '', "
            "'kenyan_cbc')"),
        {admission, QString(QStringLiteral("Learner ") + admission), grade, stream});
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
}

// Term, year, exam type and score are the same in each mark, so the marks differ by learner and
// subject alone. That lets the expected counts be worked out from a learner's grade and the
// subject.
void mark(int learnerId, const QString &subject)
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (?, 'kenyan_cbc', ?, 'Term 1', '2026', 'End Term', 60, 'ME1', 6, 6.0, '', '', "
            "'2026-03-01')"),
        {learnerId, subject});
}

} // namespace attackteachercount

using namespace attackteachercount;

// QtTest runs init() and cleanup() around each data row, so the learners moved and the staff row
// changed by one row's statements are gone before the next row starts.
class TestAttackTeacherCount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theCountIsTheListReadWhole_data();
    void theCountIsTheListReadWhole();

private:
    std::unique_ptr<TestEnvironment> env;
    // Learner ids by admission number. It is not cleared between rows: init() inserts the same
    // four keys again and so overwrites the ids of the database before.
    QHash<QString, int> learners;
};

void TestAttackTeacherCount::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    // Grade 5 has two streams; one mark of Mathematics in each of three
    // grades, two of English.
    learners.insert("A", learner("A", "Grade 5", "East"));
    learners.insert("B", learner("B", "Grade 5", "West"));
    learners.insert("C", learner("C", "Grade 8", "East"));
    learners.insert("D", learner("D", "Grade 7", "East"));
    // Seven marks in all: two each for A and B in Grade 5, two for C in Grade 8, one for D in
    // Grade 7. The expected counts are sums over these.
    mark(learners["A"], "English");
    mark(learners["A"], "Mathematics");
    mark(learners["B"], "Science");
    // In lower case on purpose: this mark counts as Mathematics only when subjects are compared
    // without regard to case, which the rows expecting 3 or 4 rely on.
    mark(learners["B"], "mathematics");
    mark(learners["C"], "Mathematics");
    mark(learners["C"], "English");
    mark(learners["D"], "Kiswahili");
}

void TestAttackTeacherCount::cleanup()
{
    env.reset();
}

// The teacher: the staff row's class ("" for none), the class kept with the
// teacher as its class teacher ("" for none), lessons as "grade|subject",
// then statements run before counting (another desk's moves), the page's
// filters, and the count by hand.
void TestAttackTeacherCount::theCountIsTheListReadWhole_data()
{
    QTest::addColumn<QString>("assignedClass");
    QTest::addColumn<QString>("keptClass");
    QTest::addColumn<QStringList>("lessons");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("learnerFilter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("expected");
    const QStringList none;
    // The class gives the four marks of A and B. The taught subjects add C's Mathematics and
    // English in Grade 8, so 4 + 2 = 6; A's and B's Mathematics belong to both parts and must
    // count once.
    QTest::newRow("class teacher teaching in the class too")
        << "Grade 5"
        << "" << QStringList{"Grade 5|Mathematics", "Grade 5|English"} << none << ""
        << ""
        << "" << 6;
    // Three lessons but one subject: A, B and C each have one mark of Mathematics, so 3. A count
    // that added up per lesson would give more.
    QTest::newRow("a subject taught in two streams and two grades")
        << ""
        << "" << QStringList{"Grade 5|Mathematics", "Grade 8|Mathematics", "Grade 5|mathematics"} << none
        << ""
        << ""
        << "" << 3;
    // English of A and C and Kiswahili of D make 3. A's mark counts though the English lesson is
    // in Grade 8: a taught subject is not held to the grade of its lesson.
    QTest::newRow("no class, subjects spelt another way")
        << ""
        << "" << QStringList{"Grade 8|ENGLISH", "Grade 7|kiswahili"} << none << ""
        << ""
        << "" << 3;
    // Here the class comes from classes_and_streams alone: C's two marks in Grade 8, then D's
    // Kiswahili outside it, make 3.
    QTest::newRow("the class kept with the teacher, not the staff row")
        << ""
        << "Grade 8" << QStringList{"Grade 7|Kiswahili"} << none << ""
        << ""
        << "" << 3;
    // C brings both marks into the class, so 4 + 2 = 6. Her English is a taught subject too, but
    // is no longer outside the class and must not be added again.
    QTest::newRow("a learner moved into the class")
        << "Grade 5"
        << "" << QStringList{"Grade 8|English"}
        << QStringList{"UPDATE students SET grade_level = 'Grade 5' WHERE admission_no = 'C'"} << ""
        << ""
        << "" << 6;
    // B leaves for Grade 7: the class keeps A's two marks, and Mathematics outside it finds B's
    // and C's, so 4. B's Science is neither in the class nor taught, and drops out.
    QTest::newRow("a learner moved out of the class, a taught subject still")
        << "Grade 5"
        << "" << QStringList{"Grade 5|Mathematics"}
        << QStringList{"UPDATE students SET grade_level = 'Grade 7' WHERE admission_no = 'B'"} << ""
        << ""
        << "" << 4;
    // The class must match Grade 5 without regard to case and give 4. Science adds nothing, as its
    // one mark is B's, inside the class.
    QTest::newRow("the class's grade spelt another way") << "grade 5"
                                                         << "" << QStringList{"Grade 8|Science"} << none << ""
                                                         << ""
                                                         << "" << 4;
    // C is outside the class, so only her English is in the teacher's reach: 1 of her 2 marks.
    QTest::newRow("one learner outside the class") << "Grade 5"
                                                   << "" << QStringList{"Grade 8|English"} << none << ""
                                                   << "C"
                                                   << "" << 1;
    // A's English is reached through the class and through the lesson, yet her two marks count as
    // 2, not 3.
    QTest::newRow("one learner of the class") << "Grade 5"
                                              << "" << QStringList{"Grade 5|English"} << none << ""
                                              << "A"
                                              << "" << 2;
    // Both filters narrow the taught part: in Grade 8 the search "math" leaves C's Mathematics, so
    // 1, and the class itself adds nothing.
    QTest::newRow("a grade filter and a search")
        << "Grade 5"
        << "" << QStringList{"Grade 5|Mathematics"} << none << "Grade 8"
        << ""
        << "math" << 1;
    // The class is cleared after the teacher has signed in, so the count must read the staff row
    // as it stands now: Mathematics of A, B and C, 3, and not the 5 that Grade 5 would give.
    QTest::newRow("the class re-scoped away before the count")
        << "Grade 5"
        << "" << QStringList{"Grade 5|Mathematics"}
        << QStringList{"UPDATE staff SET assigned_class = '' WHERE network_username = 'attacker'"} << ""
        << ""
        << "" << 3;
    QTest::newRow("neither class nor lessons") << ""
                                               << "" << none << none << ""
                                               << ""
                                               << "" << 0;
}

void TestAttackTeacherCount::theCountIsTheListReadWhole()
{
    QFETCH(QString, assignedClass);
    QFETCH(QString, keptClass);
    QFETCH(QStringList, lessons);
    QFETCH(QStringList, moves);
    QFETCH(QString, grade);
    QFETCH(QString, learnerFilter);
    QFETCH(QString, search);
    QFETCH(int, expected);
    execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification, network_username, assigned_class) VALUES ('STF-A', "
                              "'Alex Attacker', '', 'Teaching', '', '', 'B.Ed', 'attacker', ?)"),
        {assignedClass});
    const int staffId = scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'STF-A'")).toInt();
    // The staff row has to be there first, since the class row points to it by its id.
    if (!keptClass.isEmpty())
        execOrFail(
            QStringLiteral(
                "INSERT INTO classes_and_streams (grade_level, stream_name, class_teacher_id, created_at) "
                "VALUES (?, 'East', ?, '2026-01-01')"),
            {keptClass, staffId});
    // Each lesson in a slot of its own.
    int slot = 8;
    // The padded counter gives 08:00, 09:00, 10:00 for three lessons. The text before the bar is
    // the grade and the rest is the subject.
    for (const QString &lesson : std::as_const(lessons))
        execOrFail(QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, "
                                  "subject, teacher_id, room) VALUES (?, 'Monday', ?, ?, ?, 'Room 1')"),
            {lesson.section(QLatin1Char('|'), 0, 0),
                QStringLiteral("%1:00").arg(slot++, 2, 10, QLatin1Char('0')),
                lesson.section(QLatin1Char('|'), 1), staffId});
    // The account shares its username with the staff row's network_username; its id, 77, is a
    // number of its own and not staffId.
    UserAccount teacher;
    teacher.id = 77;
    teacher.username = QStringLiteral("attacker");
    teacher.fullName = QStringLiteral("Alex Attacker");
    teacher.role = QStringLiteral("Teacher");
    teacher.active = true;
    signInAccount(teacher);
    for (const QString &move : std::as_const(moves))
        execOrFail(move);
    // 0 stands for no learner filter. A mistyped admission number would also give 0, as QHash
    // returns a default value for a missing key, and would quietly widen the count.
    const int learnerId = learnerFilter.isEmpty() ? 0 : learners.value(learnerFilter);

    DatabaseManager &db = DatabaseManager::instance();
    // Starts at -1 so that a total never written fails, even in the row that expects 0.
    int pageTotal = -1;
    const QList<AssessmentRecord> list
        = db.assessmentPageForUser(teacher, grade, QString(), learnerId, search, 1000, 0, &pageTotal);
    QCOMPARE(int(list.size()), expected);
    QCOMPARE(pageTotal, expected);
    // The ceiling is the first id past the range: the ranges counted below include their start and
    // leave out their end. Without a ceiling the range from 1 to 0 is empty and the count must be
    // 0.
    const int ceiling = db.learnerIdCeiling().value_or(0);
    QCOMPARE(db.assessmentCountForUser(teacher, grade, QString(), learnerId, search, 1, ceiling), expected);
    // A learner at a time, as the page counts in slices: each learner's part
    // is that learner's rows of the list.
    for (int from = 1; from < ceiling; ++from) {
        const int own = int(std::count_if(list.cbegin(), list.cend(),
            [from](const AssessmentRecord &row) { return row.studentId == from; }));
        // Comparing slice by slice also finds errors that cancel out in the sum, such as a mark
        // counted under the wrong learner.
        QCOMPARE(
            db.assessmentCountForUser(teacher, grade, QString(), learnerId, search, from, from + 1), own);
    }
}

QTEST_GUILESS_MAIN(TestAttackTeacherCount)
#include "tst_attackteachercount.moc"
