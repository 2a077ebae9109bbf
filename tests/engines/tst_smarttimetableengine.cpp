#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The catalogue's subjects for the CBC grades, so the generator's choice of
// subject is known.
void useSubjects(const QStringList &names, int weeklyLessons = 5)
{
    // The counter gives both the code and the sort order, so the first name becomes S1 with order
    // 1 and the second S2 with order 2. Callers rely on that order, since it settles which subject
    // the generator places first and how gaps are listed.
    int order = 0;
    for (const QString &name : names) {
        SubjectRecord s;
        s.code = QStringLiteral("S%1").arg(++order);
        s.name = name;
        s.sortOrder = order;
        s.weeklyLessons = weeklyLessons;
        // A failed QVERIFY returns from this helper, not from the test that called it. The test is
        // still marked as failed, but its remaining lines run with fewer subjects than it asked
        // for.
        QVERIFY(DatabaseManager::instance().saveSchoolSubject(s));
    }
}

// Unlike useSubjects() this builds a record without storing it and leaves the sort order at its
// default. It serves tests that need their own codes or different weekly lessons for each subject;
// the caller has to save the record itself.
SubjectRecord catalogueSubject(const QString &code, const QString &name, int weeklyLessons = 5)
{
    SubjectRecord s;
    s.code = code;
    s.name = name;
    s.weeklyLessons = weeklyLessons;
    return s;
}

// The lessons of one grade per subject.
QMap<QString, int> lessonsPerSubject(const QString &grade)
{
    // A subject without a lesson has no key here at all. A comparison with a whole expected map
    // therefore also fails on an extra subject, while value() reads a missing one as 0.
    QMap<QString, int> counts;
    for (const TimetableSlotRecord &s : DatabaseManager::instance().timetableForGrade(grade))
        ++counts[s.subject];
    return counts;
}

// Writes the column directly, so the member must be stored first. An UPDATE that matches no row
// still succeeds, which means a wrong id would pass the QVERIFY and leave the member judged by
// department instead of by listed subjects.
void setTeachingSubjects(int staffId, const QString &subjects)
{
    QVERIFY(
        execSql(QStringLiteral("UPDATE staff SET teaching_subjects = ? WHERE id = ?"), {subjects, staffId}));
}

// Turns a grade's timetable into one comparable text, a line per lesson such as "Monday|08:00 -
// 08:40|Mathematics|2". Rooms are not part of it, so two texts can match while the rooms differ.
QString timetableText(const QString &grade)
{
    QStringList cells;
    for (const TimetableSlotRecord &s : DatabaseManager::instance().timetableForGrade(grade))
        cells << QStringLiteral("%1|%2|%3|%4").arg(s.dayOfWeek, s.slotLabel, s.subject).arg(s.teacherId);
    // Sorting makes the text independent of the order in which the database returns the rows, so
    // equal texts mean equal lessons.
    cells.sort();
    return cells.join(QLatin1Char('\n'));
}

// Counts the log rows of one action. Tests use it to show that a refused or failed run leaves no
// trace in the log, and that a successful one is logged once per call.
int auditCount(const QString &action)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = ?"), {action}).toInt();
}

// Looks a teacher up by id in the list of all statuses. An id that is not in the list gives a
// default status instead of an error, so callers check the size and the ids of the list first.
TeacherLessonStatus statusOf(const QList<TeacherLessonStatus> &all, int id)
{
    for (const TeacherLessonStatus &s : all) {
        if (s.teacherId == id)
            return s;
    }
    return TeacherLessonStatus();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and pairs a slot with
// its _data slot by name. Renaming one of a pair without the other leaves the test without its
// rows. As the class is declared in a .cpp file with Q_OBJECT, the .moc include at the end is
// needed for it to link.
class TestSmartTimetableEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void teacherMatchesSubject_data();
    void teacherMatchesSubject();
    void roomForLesson_data();
    void roomForLesson();

    void generatorWithoutStaffKeepsTheTimetable();
    void generatorFillsEveryPeriodWithoutDoubleBooking();
    void generatorPrefersFitClassTeacherAndLightLoad();
    void generatorGivesNoLessonsToStaffWhoDoNotTeach_data();
    void generatorGivesNoLessonsToStaffWhoDoNotTeach();
    void generatorLeavesOutGradesWithoutLearners();
    void generatorFailureKeepsTheOldTimetable();
    void generatorGivesLessonsOnlyToTeachersOfTheSubject();
    void generatorMatchedNoStaffSubjectNamedOtherwiseInTheCatalogue();
    void generatorGaveASubjectMoreLessonsThanItsWeek();
    void generatorFirstRunHashedAPasswordPerLogin();

    void rotationGivesZonesToConsecutiveTeachers_data();
    void rotationGivesZonesToConsecutiveTeachers();
    void rotationReplacesOnlyItsOwnWeek();
    void rotationWithoutTeachersOrWithAFailedSaveChangesNothing();
    void rotationKeepsTheWeeksFiledEntries_data();
    void rotationKeepsTheWeeksFiledEntries();

    void reliefPicksFreeFittingColleagues();
    void reliefCountsOnlyStoredLessons();
    void reliefPickedStaffWhoDoNotTeach();

    void lessonStatusFollowsTheClock_data();
    void lessonStatusFollowsTheClock();
    void lessonStatusDefaultsBannerAndDuty();
    void allStatusesSkipFinanceOnly();

private:
    // Owns the surroundings of the running test. It is set in init() and dropped in cleanup(), so
    // it is null between tests.
    std::unique_ptr<TestEnvironment> env;
};

// Qt Test calls this before every test function and again before every data row, so rows of one
// table do not see each other's staff or lessons. That is why staff numbers such as STF-001 can be
// used again in each test.
void TestSmartTimetableEngine::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
}

// Runs after each test or data row, also when a check in it has failed, so a test that stops early
// still gives up its environment before the next one builds its own.
void TestSmartTimetableEngine::cleanup()
{
    env.reset();
}

// Each row gives a department, a qualification and a subject, and says whether the two staff
// fields together cover the subject. No listed teaching subjects are involved; those are tested
// through the generator and the relief tests.
void TestSmartTimetableEngine::teacherMatchesSubject_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("qualification");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("fits");
    QTest::newRow("STEM teaches mathematics") << "STEM Department"
                                              << "B.Ed"
                                              << "Mathematics" << true;
    QTest::newRow("STEM teaches science") << "STEM Department"
                                          << "B.Ed"
                                          << "Integrated Science" << true;
    QTest::newRow("STEM does not teach English") << "STEM Department"
                                                 << "B.Ed"
                                                 << "English" << false;
    QTest::newRow("languages teach Kiswahili") << "Languages"
                                               << "B.Ed"
                                               << "Kiswahili" << true;
    QTest::newRow("science teaches agriculture") << "Science"
                                                 << ""
                                                 << "Agriculture" << true;
    QTest::newRow("qualification counts") << "Teaching"
                                          << "BSc Mathematics"
                                          << "Mathematics" << true;
    // A subject that belongs to no family is open to everyone, even a member of Finance. This
    // check looks at the subject alone; keeping Finance staff out of lessons is a separate step,
    // tested with the generator and the relief.
    QTest::newRow("unclaimed subject fits all") << "Finance"
                                                << ""
                                                << "French" << true;
    // "Computer Science" contains words of two families. The row fixes that the digital department
    // does not get it, so changing the order in which families are tried changes this result.
    QTest::newRow("first family decides") << "Digital Literacy"
                                          << ""
                                          << "Computer Science" << false;
    QTest::newRow("letter case ignored") << "ARTS"
                                         << ""
                                         << "CREATIVE ARTS" << true;
}

// The record lives in memory only and the method is static, so no staff row is needed. Fields that
// are not set here, such as the name and the staff number, must have no influence on the answer.
void TestSmartTimetableEngine::teacherMatchesSubject()
{
    QFETCH(QString, department);
    QFETCH(QString, qualification);
    QFETCH(QString, subject);
    QFETCH(bool, fits);
    StaffRecord teacher;
    teacher.roleDepartment = department;
    teacher.qualification = qualification;
    QCOMPARE(SmartTimetableEngine::teacherMatchesSubject(teacher, subject), fits);
}

// The subject picks the kind of room, and the grade goes into the name of the science lab and the
// homeroom but not of the ICT lab or the agriculture center. A subject without a special room
// falls back to the grade's homeroom.
void TestSmartTimetableEngine::roomForLesson_data()
{
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("room");
    // The part in brackets is dropped from the grade: "Grade 9 (KJSEA)" gives "STEM Science Lab
    // (Grade 9)". The next row shows that a grade without brackets is taken whole, and that the
    // subject is matched without regard to letter case.
    QTest::newRow("science lab") << "Grade 9 (KJSEA)"
                                 << "Integrated Science"
                                 << "STEM Science Lab (Grade 9)";
    QTest::newRow("short grade") << "PP1"
                                 << "integrated science"
                                 << "STEM Science Lab (PP1)";
    QTest::newRow("ict lab") << "Grade 5"
                             << "Computer Studies"
                             << "ICT & Pre-Tech Lab";
    QTest::newRow("agriculture") << "Grade 5"
                                 << "Agriculture & Nutrition"
                                 << "Agri & Nutrition Center";
    QTest::newRow("homeroom") << "Grade 5"
                              << "Mathematics"
                              << "Grade 5 Homeroom";
}

void TestSmartTimetableEngine::roomForLesson()
{
    QFETCH(QString, grade);
    QFETCH(QString, subject);
    QFETCH(QString, room);
    QCOMPARE(SmartTimetableEngine::roomForLesson(grade, subject), room);
}

// With neither staff nor learners stored, the engine reports the missing teachers, so that check
// comes before the one for learners. It has to come before the old timetable is cleared as well,
// or the lesson saved here would be lost.
void TestSmartTimetableEngine::generatorWithoutStaffKeepsTheTimetable()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Mathematics", 0)));
    QSignalSpy generated(&SmartTimetableEngine::instance(), &SmartTimetableEngine::masterTimetableGenerated);
    QString summary;
    QCOMPARE(
        SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 5")}, &summary), 0);
    QCOMPARE(
        summary, QStringLiteral("No active teachers found under Staff & Classes \u203A Staff Directory."));
    QCOMPARE(db.allTimetableEntries().size(), 1);
    // A run that changed nothing must stay silent: views that listen to the signal would reload
    // for no reason, and the log would record a timetable that was not made.
    QCOMPARE(generated.count(), 0);
    QCOMPARE(auditCount(QStringLiteral("SMART_TIMETABLE")), 0);
}

// Runs the generator with the built-in subjects and enough staff to fill each period of three
// grades, then checks the stored rows themselves instead of trusting the summary's claim of no
// double-bookings.
void TestSmartTimetableEngine::generatorFillsEveryPeriodWithoutDoubleBooking()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QStringList departments = {"STEM", "Languages", "Technical", "Creative Arts", "Humanities"};
    for (int i = 1; i <= 10; ++i) {
        // The number is padded to three digits, so 1 becomes STF-001 and 10 becomes STF-010, and
        // text order equals number order. The remainder of i by 5 hands out the departments in
        // turn, two teachers each: teachers 5 and 10 get index 0, STEM.
        insertTeacher(QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Teacher %1").arg(i), departments.at(i % departments.size()));
    }
    // A grade left out of the list loses its lessons with the old timetable.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 9", "Monday", "08:00 - 08:40", "Mathematics", 0)));

    const QStringList grades = {"Grade 4", "Grade 5", "Grade 6"};
    for (const QString &grade : grades)
        insertLearner(QStringLiteral("A-") + grade, QString(), grade);
    QSignalSpy generated(&SmartTimetableEngine::instance(), &SmartTimetableEngine::masterTimetableGenerated);
    QString summary;
    // Three grades with 30 periods a week each give 90 lessons. One learner per grade is stored
    // above, because a grade without learners would be left out and the count would drop by 30.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary), 90);
    // The summary says how many of the teachers got lessons; the gaps of
    // the built-in subjects follow.
    QVERIFY2(summary.startsWith(QStringLiteral(
                 "Auto-generated 90 conflict-free lessons for 3 of 3 grades with 8 of 10 teachers "
                 "(0 double-bookings).\n\nLessons stored per grade:\n  Grade 4: 30 lessons\n"
                 "  Grade 5: 30 lessons\n  Grade 6: 30 lessons\n\nGaps:\n")),
        qPrintable(summary));
    QCOMPARE(generated.count(), 1);
    QCOMPARE(generated.first().at(0).toInt(), 90);
    QCOMPARE(auditCount(QStringLiteral("SMART_TIMETABLE")), 1);
    QVERIFY(db.timetableForGrade(QStringLiteral("Grade 9")).isEmpty());
    // Groups the lessons by teacher, day and period. A group with more than one row is a teacher
    // in two places at once, so the outer count has to be 0.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM timetable_entries GROUP BY teacher_id, "
                                "day_of_week, slot_label HAVING COUNT(*) > 1)"))
            .toInt(),
        0);
    for (const TimetableSlotRecord &s : db.allTimetableEntries()) {
        QVERIFY(SmartTimetableEngine::periodSlots().contains(s.slotLabel));
        QVERIFY(SmartTimetableEngine::weekdays().contains(s.dayOfWeek));
        // The stored room must be what roomForLesson() gives for the same grade and subject, which
        // ties the generator to the rule tested on its own above.
        QCOMPARE(s.room, SmartTimetableEngine::roomForLesson(s.gradeLevel, s.subject));
    }

    // The same data give the same timetable.
    const QString first = timetableText(QStringLiteral("Grade 5"));
    // The second run meets a full timetable. It must replace it rather than add to it, and may not
    // depend on chance or on what was stored before, or the text of Grade 5 would differ from the
    // first one.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(grades), 90);
    QCOMPARE(timetableText(QStringLiteral("Grade 5")), first);
}

// Shows how the generator chooses among several teachers who could all take a lesson: first the
// class teacher where she fits the subject by department, then the lightest load, then the staff
// number.
void TestSmartTimetableEngine::generatorPrefersFitClassTeacherAndLightLoad()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Two subjects of five lessons leave most of the 30 periods empty, so each choice of teacher
    // can be followed by hand: Mathematics in the first period of a day, French in the second.
    useSubjects({QStringLiteral("Mathematics"), QStringLiteral("French")});
    const int first
        = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), QStringLiteral("STEM"));
    // The class is written "grade 5" in small letters while the generator is asked for "Grade 5",
    // so the class teacher must be found without regard to letter case.
    const int classTeacher = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"),
        QStringLiteral("STEM"), QStringLiteral("grade 5"));
    const int linguist = insertTeacher(
        QStringLiteral("STF-003"), QStringLiteral("Cate Wanjiru"), QStringLiteral("Languages"));
    QVERIFY(first > 0 && classTeacher > 0 && linguist > 0);
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 5"));

    // Five lessons a week of each subject, one a day.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 5")}), 10);
    // Finds the lesson of Grade 5 on a day and in a period counted from 0. It reads the database
    // on each call, so it shows what was stored and not what the engine holds in memory.
    const auto at = [&](const QString &day, int period) {
        for (const TimetableSlotRecord &s : db.timetableForGrade(QStringLiteral("Grade 5"))) {
            if (s.dayOfWeek == day && s.slotLabel == SmartTimetableEngine::periodSlots().at(period))
                return s;
        }
        // An empty period gives a default record with teacher id 0, which the last check of this
        // test uses to show that Monday's third period stays free.
        return TimetableSlotRecord();
    };
    // The class teacher opens every day with her grade's Mathematics.
    for (const QString &day : SmartTimetableEngine::weekdays()) {
        QCOMPARE(at(day, 0).teacherId, classTeacher);
        QCOMPARE(at(day, 0).subject, QStringLiteral("Mathematics"));
    }
    // French, which everyone fits, goes to the teacher with the fewest
    // lessons, the lower staff number on a tie.
    QCOMPARE(at(QStringLiteral("Monday"), 1).subject, QStringLiteral("French"));
    // On Monday the class teacher already has one lesson and the other two have none, so the tie
    // goes to STF-001. On Tuesday the loads are 2 for the class teacher, 1 for STF-001 and 0 for
    // STF-003, so French goes to STF-003.
    QCOMPARE(at(QStringLiteral("Monday"), 1).teacherId, first);
    QCOMPARE(at(QStringLiteral("Tuesday"), 1).teacherId, linguist);
    QCOMPARE(at(QStringLiteral("Monday"), 2).teacherId, 0);
}

// Who is not a teacher: a member whose sign-in account holds another role, or
// who has no account and whose role field names no teaching; nor anyone in
// Finance or no longer serving.
void TestSmartTimetableEngine::generatorGivesNoLessonsToStaffWhoDoNotTeach_data()
{
    QTest::addColumn<QString>("roleDepartment");
    QTest::addColumn<QString>("accountRole");
    QTest::addColumn<QString>("status");
    // An empty account role means that the test stores no sign-in account for the member, so the
    // role field has to decide. Where an account is given, its role decides.
    QTest::newRow("storekeeper with an account") << "Stores"
                                                 << "Storekeeper"
                                                 << "Active";
    QTest::newRow("nurse with an account") << "Health"
                                           << "Nurse"
                                           << "Active";
    // The department alone would let this member teach science. The row shows that the role of the
    // account outweighs it.
    QTest::newRow("science-trained nurse's account") << "Science Lab"
                                                     << "Nurse"
                                                     << "Active";
    QTest::newRow("nurse without an account") << "Sick Bay" << QString() << "Active";
    QTest::newRow("storekeeper without an account") << "Stores" << QString() << "Active";
    QTest::newRow("bursar") << "finance office" << QString() << "Active";
    // Role and department both speak for teaching here, so the status is the one thing that keeps
    // this member out.
    QTest::newRow("retired teacher") << "Languages"
                                     << "Teacher"
                                     << "Inactive";
}

void TestSmartTimetableEngine::generatorGivesNoLessonsToStaffWhoDoNotTeach()
{
    QFETCH(QString, roleDepartment);
    QFETCH(QString, accountRole);
    QFETCH(QString, status);
    DatabaseManager &db = DatabaseManager::instance();
    // French belongs to no family and so fits everyone, and the grade has a learner. A result of 0
    // can therefore come only from the member not counting as a teacher, not from a missing fit or
    // an empty class.
    useSubjects({QStringLiteral("Mathematics"), QStringLiteral("French")});
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 5"));
    StaffRow member;
    member.staffNo = QStringLiteral("STF-001");
    member.fullName = QStringLiteral("Dan Member");
    member.roleDepartment = roleDepartment;
    member.qualification = QStringLiteral("B.Sc Science");
    member.status = status;
    // The account inserted below has the same user name and also carries the staff id, so the two
    // belong together.
    member.networkUsername = QStringLiteral("dmember");
    const int id = insertStaff(member, false);
    QVERIFY(id > 0);
    // The account is written with plain SQL because its role has to be stored exactly as the row
    // names it. The hash is just a filler, as nobody signs in during this test.
    if (!accountRole.isEmpty()) {
        QVERIFY(
            execSql(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, "
                                   "password_hash, created_at, staff_id) VALUES ('dmember', 'Dan Member', "
                                   "?, 'pbkdf2_v1', 'test', '2026-01-05T08:00:00', ?)"),
                {accountRole, id}));
    }
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Mathematics", 0)));

    QString summary;
    QCOMPARE(
        SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 5")}, &summary), 0);
    QCOMPARE(
        summary, QStringLiteral("No active teachers found under Staff & Classes \u203A Staff Directory."));
    QCOMPARE(db.allTimetableEntries().size(), 1);

    // A teacher beside them takes every lesson, and only of her own subjects.
    StaffRow teacher;
    teacher.staffNo = QStringLiteral("STF-002");
    teacher.fullName = QStringLiteral("Eve Teacher");
    // Her role field says Stores and she has no account, just like the storekeeper in the rows
    // above who gets nothing. The listed teaching subject set below is what makes her a teacher.
    teacher.roleDepartment = QStringLiteral("Stores");
    const int teacherId = insertStaff(teacher, false);
    QVERIFY(execSql(
        QStringLiteral("UPDATE staff SET teaching_subjects = 'French' WHERE id = %1").arg(teacherId)));
    // Five is the week of French. Mathematics finds no teacher and stays out, and the lesson saved
    // before the first run is gone, since each stored row must now be hers.
    QCOMPARE(
        SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 5")}, &summary), 5);
    for (const TimetableSlotRecord &s : db.allTimetableEntries()) {
        QCOMPARE(s.teacherId, teacherId);
        QCOMPARE(s.subject, QStringLiteral("French"));
    }
}

// A class without learners took half of the only teacher's week: only grades
// with learners get lessons, the summary names the grades left out, and a
// school with no learner at all keeps its timetable.
void TestSmartTimetableEngine::generatorLeavesOutGradesWithoutLearners()
{
    DatabaseManager &db = DatabaseManager::instance();
    useSubjects({QStringLiteral("Mathematics")});
    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), QStringLiteral("STEM"));
    // PP1 has a stream but no learner, PP2 has neither. Both must be left out, so an opened stream
    // does not count as a sign that a grade is in use.
    ClassStreamRecord pp1;
    pp1.gradeLevel = QStringLiteral("PP1");
    pp1.streamName = QStringLiteral("East");
    QVERIFY(db.saveClassStream(pp1));
    const QStringList grades = {QStringLiteral("PP1"), QStringLiteral("PP2"), QStringLiteral("Grade 4")};
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", 0)));

    QString summary;
    // A teacher is stored this time, so the run gets past the check for staff and stops at the one
    // for learners. The lesson of Grade 4 saved above has to survive that.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary), 0);
    QCOMPARE(summary, QStringLiteral("No grade has learners yet; the timetable was left as it was."));
    QCOMPARE(db.allTimetableEntries().size(), 1);

    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));
    insertLearner(QStringLiteral("A-002"), QString(), QStringLiteral("Grade 4"));
    // Two learners in Grade 4 still give one set of five lessons: learners decide whether a grade
    // takes part, not how many lessons it gets.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary), 5);
    QCOMPARE(db.timetableForGrade(QStringLiteral("Grade 4")).size(), 5);
    QVERIFY(db.timetableForGrade(QStringLiteral("PP1")).isEmpty());
    QVERIFY(db.timetableForGrade(QStringLiteral("PP2")).isEmpty());
    // The second number counts the grades that have learners, not the three that were asked for.
    // The others appear at the end of the summary in the order of the list.
    QVERIFY2(summary.contains(QLatin1String("for 1 of 1 grades")), qPrintable(summary));
    QVERIFY2(summary.endsWith(QLatin1String("Grades left out (no active learners): PP1, PP2")),
        qPrintable(summary));
}

// One teacher of Mathematics and English, class teacher of the only grade
// with learners: that grade gets her lessons, in her subjects only, and the
// summary counts the stored lessons per grade and names what was not placed.
void TestSmartTimetableEngine::generatorGivesLessonsOnlyToTeachersOfTheSubject()
{
    DatabaseManager &db = DatabaseManager::instance();
    useSubjects({QStringLiteral("Mathematics"), QStringLiteral("English"), QStringLiteral("Kiswahili"),
        QStringLiteral("Religious Education"), QStringLiteral("Agriculture")});
    // Her department names cover Kiswahili and Agriculture too. Once subjects are listed for her,
    // the list replaces the department, and these two must turn up as gaps.
    const int teacher = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"),
        QStringLiteral("STEM Languages Agriculture"), QStringLiteral("Grade 4 (East)"));
    // The list is split at commas, spaces around a name are ignored and so is letter case. The
    // lessons still carry the catalogue's spelling, "English", as the set of subjects below shows.
    QVERIFY(
        execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics, english' WHERE id = %1")
                    .arg(teacher)));
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));

    QString summary;
    const QStringList grades = {"Grade 1", "Grade 2", "Grade 3", "Grade 4"};
    // Two subjects of five weekly lessons give 10. The remaining periods of Grade 4 stay empty
    // rather than going to subjects she does not teach.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary), 10);
    const QList<TimetableSlotRecord> lessons = db.allTimetableEntries();
    QCOMPARE(lessons.size(), 10);
    QSet<QString> subjects;
    for (const TimetableSlotRecord &s : lessons) {
        QCOMPARE(s.gradeLevel, QStringLiteral("Grade 4"));
        QCOMPARE(s.teacherId, teacher);
        subjects.insert(s.subject);
    }
    QCOMPARE(subjects, (QSet<QString>{QStringLiteral("Mathematics"), QStringLiteral("English")}));
    // The whole text is compared because the head reads it to find what is missing. Its parts come
    // in a fixed order: totals, lessons per grade, gaps in the catalogue's order, then the grades
    // left out.
    QCOMPARE(summary,
        QStringLiteral("Auto-generated 10 conflict-free lessons for 1 of 1 grades with 1 of 1 teachers "
                       "(0 double-bookings).\n\nLessons stored per grade:\n  Grade 4: 10 lessons\n\n"
                       "Gaps:\n  Grade 4: no teacher for Kiswahili, Religious Education, Agriculture\n\n"
                       "Grades left out (no active learners): Grade 1, Grade 2, Grade 3"));

    // A teacher without listed subjects still teaches by department, but
    // never a subject outside it.
    const int agronomist = insertTeacher(
        QStringLiteral("STF-002"), QStringLiteral("Ben Shamba"), QStringLiteral("Agriculture"));
    insertLearner(QStringLiteral("A-002"), QString(), QStringLiteral("Grade 3"));
    // Grade 3 now has a learner and Agriculture has a teacher, so there must be more than the
    // former 10 lessons. The exact number is left open; the loop below checks just that the new
    // teacher keeps to his field.
    QVERIFY(SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary) > 10);
    for (const TimetableSlotRecord &s : db.allTimetableEntries()) {
        if (s.teacherId == agronomist)
            QCOMPARE(s.subject, QStringLiteral("Agriculture"));
    }
}

// A new timetable is stored completely or not at all. The test makes the database refuse one
// grade's rows and checks that neither the old lessons nor the new ones of the other grade are
// left in a half-done state.
void TestSmartTimetableEngine::generatorFailureKeepsTheOldTimetable()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher
        = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Math"), QStringLiteral("STEM"));
    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Lang"), QStringLiteral("Languages"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", teacher)));
    // This lesson of Grade 6 must be saved before the trigger exists, as the trigger refuses each
    // insert for that grade, whoever makes it.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Friday", "14:00 - 14:40", "Art", 0)));
    insertLearner(QStringLiteral("A-005"), QString(), QStringLiteral("Grade 5"));
    insertLearner(QStringLiteral("A-006"), QString(), QStringLiteral("Grade 6"));
    // The store refuses one grade's lessons half-way through the run.
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON timetable_entries "
                       "WHEN NEW.grade_level = 'Grade 6' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    // Grade 4 is not among the grades asked for, and a successful run would clear it. Its lesson
    // being there afterwards shows that the clearing was undone together with the inserts.
    const QString before
        = timetableText(QStringLiteral("Grade 4")) + timetableText(QStringLiteral("Grade 6"));

    QSignalSpy generated(&SmartTimetableEngine::instance(), &SmartTimetableEngine::masterTimetableGenerated);
    QString summary;
    QString error;
    // The caller gets the failure in two forms: the summary holds a sentence for the user, the
    // error holds the database's own message, here the text raised by the trigger.
    QCOMPARE(SmartTimetableEngine::instance().generateMasterTimetable(
                 {QStringLiteral("Grade 5"), QStringLiteral("Grade 6")}, &summary, &error),
        0);
    QVERIFY2(error.contains(QLatin1String("disk is full")), qPrintable(error));
    QVERIFY2(summary.contains(QLatin1String("previous timetable was kept")), qPrintable(summary));
    QCOMPARE(timetableText(QStringLiteral("Grade 4")) + timetableText(QStringLiteral("Grade 6")), before);
    // Grade 5 has a learner and no trigger against it, so lessons for it could be stored. Finding
    // none shows that the failure in Grade 6 takes them back as well.
    QVERIFY(db.timetableForGrade(QStringLiteral("Grade 5")).isEmpty());
    // Signal and log entry belong to a stored timetable, so they must wait until the save has
    // succeeded.
    QCOMPARE(generated.count(), 0);
    QCOMPARE(auditCount(QStringLiteral("SMART_TIMETABLE")), 0);
}

// "English" in the staff list and "English Language" in the catalogue: the
// subject had no teacher and its periods went to the other subjects. Staff
// subjects name catalogue subjects by name, code or the start of one name;
// a subject without a teacher is a named gap, never another subject's
// lessons, and a staff subject that names nothing is shown to the head.
void TestSmartTimetableEngine::generatorMatchedNoStaffSubjectNamedOtherwiseInTheCatalogue()
{
    DatabaseManager &db = DatabaseManager::instance();
    for (const SubjectRecord &subject :
        {catalogueSubject(QStringLiteral("MAT"), QStringLiteral("Mathematics"), 5),
            catalogueSubject(QStringLiteral("ENG"), QStringLiteral("English Language"), 5),
            catalogueSubject(QStringLiteral("KIS"), QStringLiteral("Kiswahili Lugha"), 4),
            catalogueSubject(QStringLiteral("INT"), QStringLiteral("Integrated Science"), 5)}) {
        QVERIFY(db.saveSchoolSubject(subject));
    }
    const int linguist = insertTeacher(
        QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), QStringLiteral("Languages"));
    // "English" is the start of "English Language", and "kiswahili" is the start of "Kiswahili
    // Lugha" once letter case is ignored.
    setTeachingSubjects(linguist, QStringLiteral("English, kiswahili"));
    const int mathematician
        = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), QStringLiteral("STEM"));
    // "mat" matches the code MAT. "Physical Education" matches no code and no name, so it has to
    // be reported. The STEM department would fit Integrated Science, but the listed subjects
    // replace it, which leaves that subject without a teacher.
    setTeachingSubjects(mathematician, QStringLiteral("mat, Physical Education"));
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));

    QString summary;
    // Mathematics 5, English Language 5 and Kiswahili Lugha 4 make 14. The five lessons of
    // Integrated Science are not handed to the other subjects.
    QCOMPARE(
        SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 4")}, &summary), 14);
    // Each taught subject its week exactly, Integrated Science none.
    QCOMPARE(lessonsPerSubject(QStringLiteral("Grade 4")),
        (QMap<QString, int>{{QStringLiteral("English Language"), 5}, {QStringLiteral("Kiswahili Lugha"), 4},
            {QStringLiteral("Mathematics"), 5}}));
    for (const TimetableSlotRecord &s : db.timetableForGrade(QStringLiteral("Grade 4")))
        QCOMPARE(s.teacherId, s.subject == QLatin1String("Mathematics") ? mathematician : linguist);
    // The unknown subject is quoted as the staff record spells it, with the members who list it,
    // so that the head can find the records to correct.
    QCOMPARE(summary,
        QStringLiteral("Auto-generated 14 conflict-free lessons for 1 of 1 grades with 2 of 2 teachers "
                       "(0 double-bookings).\n\nLessons stored per grade:\n  Grade 4: 14 lessons\n\n"
                       "Gaps:\n  Grade 4: no teacher for Integrated Science\n\n"
                       "Teaching subjects of staff that name no subject of the catalogue (correct them in "
                       "the staff records):\n  \"Physical Education\" (1 member: Ben Otieno)"));
}

// A subject got 12 or 18 lessons a week whatever its weekly lessons said.
// Its lessons now stop at its week and spread over the days; one whose
// teachers are all teaching elsewhere says how many it got.
void TestSmartTimetableEngine::generatorGaveASubjectMoreLessonsThanItsWeek()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Ann's two subjects need 12 + 3 = 15 lessons a grade, or 45 for three grades, against the 30
    // periods she can teach in a week. Ben's French needs 5 a grade, 15 in all, which he can give
    // in full.
    QVERIFY(db.saveSchoolSubject(catalogueSubject(QStringLiteral("MAT"), QStringLiteral("Mathematics"), 12)));
    QVERIFY(db.saveSchoolSubject(catalogueSubject(QStringLiteral("ENG"), QStringLiteral("English"), 3)));
    QVERIFY(db.saveSchoolSubject(catalogueSubject(QStringLiteral("FRE"), QStringLiteral("French"), 5)));
    const int teacher
        = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"), QStringLiteral("Teaching"));
    setTeachingSubjects(teacher, QStringLiteral("Mathematics, English"));
    const int linguist
        = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"), QStringLiteral("Teaching"));
    setTeachingSubjects(linguist, QStringLiteral("French"));
    const QStringList grades = {"Grade 4", "Grade 5", "Grade 6"};
    for (const QString &grade : grades)
        insertLearner(QStringLiteral("A-") + grade, QString(), grade);

    QString summary;
    const int placed = SmartTimetableEngine::instance().generateMasterTimetable(grades, &summary);
    int ann = 0;
    for (const QString &grade : grades) {
        const QMap<QString, int> counts = lessonsPerSubject(grade);
        // The checks are upper limits because a grade may get less than its week when Ann has no
        // free period left. French is compared exactly, as its teacher is not short of time.
        QVERIFY2(counts.value(QStringLiteral("Mathematics")) <= 12, qPrintable(grade));
        QVERIFY2(counts.value(QStringLiteral("English")) <= 3, qPrintable(grade));
        QCOMPARE(counts.value(QStringLiteral("French")), 5);
        ann += counts.value(QStringLiteral("Mathematics")) + counts.value(QStringLiteral("English"));
        // French's five go one a day.
        QSet<QString> frenchDays;
        for (const TimetableSlotRecord &s : db.timetableForGrade(grade)) {
            if (s.subject == QLatin1String("French"))
                frenchDays.insert(s.dayOfWeek);
        }
        // Five lessons on five different days means one a day. A set ignores repeats, so two
        // French lessons on the same day would bring the size down to 4.
        QCOMPARE(frenchDays.size(), 5);
    }
    // One teacher for 45 lessons of three grades teaches every period, the
    // grades first in the list first; what the last grade did not get is
    // said, not filled with French.
    QCOMPARE(ann, 30);
    // These 45 are Ann's 30 plus Ben's 15, not the 45 lessons wanted of Ann. She gives Grade 4 and
    // Grade 5 their 15 each, and with that her 30 periods are used up, so Grade 6 gets 0 of 3 and
    // 0 of 12.
    QCOMPARE(placed, 45);
    QVERIFY2(summary.endsWith(QLatin1String(
                 "Gaps:\n  Grade 6: fewer lessons than a week's: English 0 of 3, Mathematics 0 of 12")),
        qPrintable(summary));
}

// The first run on a school whose staff had no sign-in accounts hashed the
// password once per account: seconds of the window's time for a staff room.
// The accounts it makes share one hash and sign in with the password.
void TestSmartTimetableEngine::generatorFirstRunHashedAPasswordPerLogin()
{
    DatabaseManager &db = DatabaseManager::instance();
    useSubjects({QStringLiteral("Mathematics")});
    QList<int> ids;
    // The last names end in the counter, so the accounts made by the generator can be looked up
    // below as number2 and number3.
    for (int i = 1; i <= 3; ++i) {
        StaffRow row;
        row.staffNo = QStringLiteral("STF-00%1").arg(i);
        row.fullName = QStringLiteral("Teacher Number%1").arg(i);
        row.roleDepartment = QStringLiteral("STEM");
        ids << insertStaff(row, false);
    }
    // One already has an account: it stays as it is.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "created_at) VALUES ('number1', 'Teacher Number1', 'Librarian', 'pbkdf2_v1', "
                               "'kept', '2026-01-05T08:00:00')")));
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));
    QString summary;
    QVERIFY2(
        SmartTimetableEngine::instance().generateMasterTimetable({QStringLiteral("Grade 4")}, &summary) > 0,
        qPrintable(summary));

    // The stored hash is a plain marker word that no hashing would produce, so reading it back
    // proves that the row was not written again.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT password_hash FROM users WHERE username = 'number1'")).toString(),
        QStringLiteral("kept"));
    // One account that was there plus two made for the other members. A fourth row would mean that
    // the first member got a second account.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 3);
    // One distinct value for two accounts means that the password was hashed once and the result
    // used for both, which is what keeps the first run short.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(DISTINCT password_hash) FROM users WHERE username IN "
                                     "('number2', 'number3')"))
                 .toInt(),
        1);
    // The new account must point to its own member: ids is filled in the order of the loop, so
    // index 2 is the third member.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT staff_id FROM users WHERE username = 'number3'")).toInt(), ids.at(2));
    QCOMPARE(scalarOf(QStringLiteral("SELECT role FROM users WHERE username = 'number2'")).toString(),
        QStringLiteral("Teacher"));
    const QString hash
        = scalarOf(QStringLiteral("SELECT password_hash FROM users WHERE username = 'number3'")).toString();
    // Checks that the shared hash really belongs to the default password. The second check, with a
    // different word, makes sure that the first does not pass just because anything is accepted.
    QVERIFY(SecurityUtils::verifyPassword(db.defaultTeacherPassword(), hash, QStringLiteral("pbkdf2_v1")));
    QVERIFY(!SecurityUtils::verifyPassword(
        QStringLiteral("not-the-password"), hash, QStringLiteral("pbkdf2_v1")));
}

void TestSmartTimetableEngine::rotationGivesZonesToConsecutiveTeachers_data()
{
    QTest::addColumn<int>("teachers");
    // There are five duty zones. The rows cover fewer teachers than zones, where the list starts
    // again from the top, and more teachers than zones, where some have no duty that week.
    QTest::newRow("one teacher holds all five") << 1;
    QTest::newRow("three teachers wrap round") << 3;
    QTest::newRow("more teachers than zones") << 7;
}

// Does not fix which teacher comes first for a label. It takes the holder of the first zone as the
// start and checks that the other zones follow the staff list from there.
void TestSmartTimetableEngine::rotationGivesZonesToConsecutiveTeachers()
{
    QFETCH(int, teachers);
    QList<int> ids;
    for (int i = 1; i <= teachers; ++i)
        ids << insertTeacher(
            QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("T %1").arg(i));
    // Finance and inactive staff take no duty.
    insertTeacher(QStringLiteral("STF-100"), QStringLiteral("Bursar"), QStringLiteral("Finance"));

    const QString week = QStringLiteral("Week 7 (Term 2)");
    QString summary;
    QCOMPARE(SmartTimetableEngine::instance().rotateDutyRoster(week, &summary), 5);
    QCOMPARE(summary,
        QStringLiteral("Generated statutory Teacher-on-Duty (TOD) roster for 'Week 7 (Term 2)' (5 duty zones "
                       "assigned)."));
    const QList<TeacherDutyRecord> roster = DatabaseManager::instance().teacherDuties(week);
    QCOMPARE(roster.size(), 5);
    const int start = ids.indexOf(roster.first().teacherId);
    QVERIFY(start >= 0);
    for (int i = 0; i < 5; ++i) {
        // The remainder wraps round the end of the list. With three teachers and a start at index
        // 1 the zones go to 1, 2, 0, 1, 2; with one teacher each index is 0.
        QCOMPARE(roster.at(i).teacherId, ids.at((start + i) % teachers));
        // The duty areas carry their number at the front, so this also checks that the roster
        // comes back in the order of the zones.
        QVERIFY(roster.at(i).dutyArea.startsWith(QString::number(i + 1) + QLatin1Char('.')));
        QCOMPARE(roster.at(i).status, QStringLiteral("Active"));
    }

    // The same label gives the same roster again.
    SmartTimetableEngine::instance().rotateDutyRoster(week);
    const QList<TeacherDutyRecord> again = DatabaseManager::instance().teacherDuties(week);
    // Still five rows after a second draw: the week's duties are replaced, not added to.
    QCOMPARE(again.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(again.at(i).teacherId, roster.at(i).teacherId);
}

// Drawing a week again must leave the duties and the occurrence book of other weeks alone.
void TestSmartTimetableEngine::rotationReplacesOnlyItsOwnWeek()
{
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 1; i <= 4; ++i)
        insertTeacher(
            QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("T %1").arg(i));
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 1 (Term 1)")), 5);
    // "Week 1" is the beginning of "Week 10", so the two labels show that a week is found by its
    // whole label. A search by its beginning would take both.
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 10 (Term 1)")), 5);
    TeacherDutyRecord logged = db.teacherDuties(QStringLiteral("Week 1 (Term 1)")).first();
    logged.occurrenceReport = QStringLiteral("Visitor from the county office.");
    QVERIFY(db.saveTeacherDuty(logged));

    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 10 (Term 1)")), 5);
    QCOMPARE(db.teacherDuties().size(), 10);
    QCOMPARE(db.teacherDuties(QStringLiteral("Week 1 (Term 1)")).first().occurrenceReport,
        QStringLiteral("Visitor from the county office."));
    // The current week is the one drawn last. Other code, such as the duty in the lesson status,
    // depends on this answer.
    QCOMPARE(db.currentDutyWeek(), QStringLiteral("Week 10 (Term 1)"));

    // An empty label stores the default week and reports the label as given.
    QString summary;
    QCOMPARE(engine.rotateDutyRoster(QString(), &summary), 5);
    QVERIFY2(summary.contains(QLatin1String("roster for '' (5 duty")), qPrintable(summary));
    QCOMPARE(db.teacherDuties(QStringLiteral("Current Week (Term 3)")).size(), 5);
    // Four successful draws: Week 1, Week 10 twice, and the one with the empty label. Each has its
    // own log entry, also when it redraws a week.
    QCOMPARE(auditCount(QStringLiteral("DUTY_ROSTER_GEN")), 4);
}

// Covers the two ways a draw can end without a result. Without teachers the summary keeps the text
// the caller put in; when saving fails, the error is filled and the former roster stands.
void TestSmartTimetableEngine::rotationWithoutTeachersOrWithAFailedSaveChangesNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    QSignalSpy updated(&engine, &SmartTimetableEngine::dutyRosterUpdated);
    QString summary = QStringLiteral("untouched");
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 1"), &summary), 0);
    QCOMPARE(summary, QStringLiteral("untouched"));
    QCOMPARE(auditCount(QStringLiteral("DUTY_ROSTER_GEN")), 0);

    insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann"));
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 1"), &summary), 5);
    QCOMPARE(updated.count(), 1);
    // Created after the first draw, so that a full roster is there to lose. It lets zones 1 to 3
    // through and refuses zone 4, which makes the failure come in the middle of the save.
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON teacher_duties "
                       "WHEN NEW.duty_area LIKE '4.%' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    QString error;
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 1"), &summary, &error), 0);
    QVERIFY2(error.contains(QLatin1String("disk is full")), qPrintable(error));
    // Five rows mean that both the removal of the old roster and the zones already inserted were
    // taken back. Without that, three new rows or a mix would be left.
    QCOMPARE(db.teacherDuties(QStringLiteral("Week 1")).size(), 5);
    QCOMPARE(updated.count(), 1);
}

// A redrawn week keeps every duty whose occurrence book someone wrote in:
// its teacher, zone and entry stand, the summary and the activity name them,
// and only the other zones are drawn again.
void TestSmartTimetableEngine::rotationKeepsTheWeeksFiledEntries_data()
{
    QTest::addColumn<QList<int>>("filedZones"); // 0-based zones given an entry
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("keptText"); // empty: nothing kept
    QTest::newRow("nothing filed") << QList<int>() << QString() << QString();
    // Saving an empty report over the rotation's own words does not count as a filed entry, so
    // this zone is drawn again like the rest.
    QTest::newRow("an entry emptied is no entry") << QList<int>{1} << QString() << QString();
    QTest::newRow("one entry") << QList<int>{1} << QStringLiteral("Visitor from the county office.")
                               << QStringLiteral("1 filed Occurrence Book entry kept with its duty: <1>.");
    // The marks <1> and <3> stand for zones. The test puts in the teacher's name and the zone once
    // they are known, as the table is built before any roster exists.
    QTest::newRow("two entries") << QList<int>{1, 3} << QStringLiteral("Fight at the gate, parents called.")
                                 << QStringLiteral(
                                        "2 filed Occurrence Book entries kept with their duty: <1>; <3>.");
    QTest::newRow("the whole week")
        << QList<int>{0, 1, 2, 3, 4} << QStringLiteral("Water tank leaking.")
        << QStringLiteral("5 filed Occurrence Book entries kept with their duty: <0>; <1>; <2>; <3>; <4>.");
}

void TestSmartTimetableEngine::rotationKeepsTheWeeksFiledEntries()
{
    QFETCH(QList<int>, filedZones);
    QFETCH(QString, entry);
    QFETCH(QString, keptText);
    DatabaseManager &db = DatabaseManager::instance();
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    for (int i = 1; i <= 3; ++i)
        insertTeacher(
            QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("T %1").arg(i));
    const QString week = QStringLiteral("Week 7 (Term 2)");
    QCOMPARE(engine.rotateDutyRoster(week), 5);
    const QList<TeacherDutyRecord> first = db.teacherDuties(week);
    for (const int zone : filedZones) {
        // A copy of the stored duty with its id, so saving it changes that row. The ids compared
        // at the end rely on this.
        TeacherDutyRecord filed = first.at(zone);
        filed.occurrenceReport = entry;
        QVERIFY(db.saveTeacherDuty(filed));
    }
    // The staff list changes between the two rotations, so the zones not
    // kept really are drawn again.
    insertTeacher(QStringLiteral("STF-004"), QStringLiteral("T 4"));
    // The text about kept entries can be asked for before the draw, without changing anything. It
    // must be empty exactly when the draw will keep nothing.
    QCOMPARE(engine.filedEntriesKeptText(engine.filedDutyEntries(week)).isEmpty(), keptText.isEmpty());

    QString summary;
    QCOMPARE(engine.rotateDutyRoster(week, &summary), 5);
    // Replaces each mark by the teacher and the short zone name, which is the part before the
    // first comma: "5. Evening Prep, Boarding Dormitory Roll-Call" would become "5. Evening Prep".
    // Zones without a mark in the text change nothing. QFETCH made a local copy, so the table
    // itself stays as it is.
    for (int zone = 0; zone < 5; ++zone)
        keptText.replace(QStringLiteral("<%1>").arg(zone),
            QStringLiteral("%1 (%2)").arg(
                first.at(zone).teacherName, first.at(zone).dutyArea.section(QLatin1Char(','), 0, 0)));
    const QList<TeacherDutyRecord> again = db.teacherDuties(week);
    QCOMPARE(again.size(), 5);
    // Taken from the expected text and not from filedZones, because the row with an emptied entry
    // names a zone but keeps nothing.
    const bool anyKept = !keptText.isEmpty();
    // The number counts the zones drawn, not the zones of the week: two kept entries give 3, a
    // week kept whole gives 0. The emptied entry gives 5, since nothing was kept.
    QCOMPARE(summary,
        QStringLiteral(
            "Generated statutory Teacher-on-Duty (TOD) roster for '%1' (%2 duty zones assigned).%3")
            .arg(week, QString::number(anyKept ? 5 - filedZones.size() : 5),
                anyKept ? QLatin1Char(' ') + keptText : QString()));
    for (const TeacherDutyRecord &before : first) {
        const auto at = std::find_if(again.cbegin(), again.cend(),
            [&](const TeacherDutyRecord &now) { return now.dutyArea == before.dutyArea; });
        QVERIFY(at != again.cend());
        // The distance from the start of the list is the zone's index. This works because the loop
        // variable is a reference into the list; with a copy the subtraction would be meaningless.
        const bool kept = anyKept && filedZones.contains(int(&before - first.data()));
        // A kept duty is the same row with the same id, while a zone drawn again is a new row.
        // Equal ids must therefore go together with kept, in both directions.
        QCOMPARE(at->id == before.id, kept);
        if (kept) {
            QCOMPARE(at->teacherId, before.teacherId);
            QCOMPARE(at->occurrenceReport, entry);
        } else {
            // Drawn again with the rotation's own words.
            QCOMPARE(at->occurrenceReport, before.occurrenceReport);
        }
    }
    // The activity names who holds each zone drawn.
    const QString audit = scalarOf(QStringLiteral("SELECT details FROM audit_logs WHERE action = "
                                                  "'DUTY_ROSTER_GEN' ORDER BY id DESC LIMIT 1"))
                              .toString();
    QVERIFY2(audit.startsWith(summary), qPrintable(audit));
    // The list of assigned teachers follows the summary only when at least one zone was drawn. In
    // the row for the whole week there is nobody to name, so the word must be missing.
    QCOMPARE(audit.contains(QLatin1String(" Assigned: ")), filedZones.size() < 5 || !anyKept);
}

void TestSmartTimetableEngine::reliefPicksFreeFittingColleagues()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int absent
        = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Absent"), QStringLiteral("STEM"));
    const int linguist
        = insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Lang"), QStringLiteral("Languages"));
    const int busy
        = insertTeacher(QStringLiteral("STF-003"), QStringLiteral("Cate Busy"), QStringLiteral("STEM"));
    const int free
        = insertTeacher(QStringLiteral("STF-004"), QStringLiteral("Dan Free"), QStringLiteral("STEM"));
    insertTeacher(QStringLiteral("STF-005"), QStringLiteral("Eve Bursar"), QStringLiteral("Finance"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Mathematics", absent)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:40 - 09:20", "English", absent)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "09:20 - 10:00", "Integrated Science", absent)));
    // Cate is taken at 08:00 and at 09:20, Dan at 09:20. So Dan is the one free STEM teacher at
    // 08:00, and at 09:20 no STEM colleague is left.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Monday", "08:00 - 08:40", "Mathematics", busy)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Monday", "09:20 - 10:00", "Science", free)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 7", "Monday", "09:20 - 10:00", "Science", busy)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Tuesday", "08:00 - 08:40", "Mathematics", absent)));

    QString summary;
    // The day is given in small letters and still finds the lessons stored under "Monday". It is
    // kept as given in the summary and in the stored relief. The empty reason makes the engine
    // fill in its own.
    const QList<ReliefAssignmentRecord> reliefs = SmartTimetableEngine::instance().assignReliefTeachers(
        absent, QStringLiteral("monday"), QStringLiteral("2026-03-09"), QString(), &summary);
    QCOMPARE(summary, QStringLiteral("Auto-assigned 3 stand-in relief lessons for Ann Absent on monday."));
    QCOMPARE(reliefs.size(), 3);
    QMap<QString, int> bySlot;
    for (const ReliefAssignmentRecord &r : reliefs)
        bySlot.insert(r.slotLabel, r.reliefTeacherId);
    // Mathematics: the first free colleague who fits, past one who does not.
    QCOMPARE(bySlot.value(QStringLiteral("08:00 - 08:40")), free);
    QCOMPARE(bySlot.value(QStringLiteral("08:40 - 09:20")), linguist);
    // Every fitting colleague busy: the last free one, never the absent teacher.
    QCOMPARE(bySlot.value(QStringLiteral("09:20 - 10:00")), linguist);
    QCOMPARE(reliefs.first().reason, QStringLiteral("Official TSC / School Duty"));

    const QList<ReliefAssignmentRecord> stored = db.reliefAssignments(QStringLiteral("2026-03-09"));
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.first().dayOfWeek, QStringLiteral("monday"));
    // The lessons are handed over in the weekly timetable; Tuesday's stays.
    QCOMPARE(db.timetableForTeacher(absent).size(), 1);
    // Ben had no lessons of his own, so these two are the English and the Integrated Science he
    // took over.
    QCOMPARE(db.timetableForTeacher(linguist, QStringLiteral("Monday")).size(), 2);

    // A staff id nobody has: no lessons, still a summary and an audit entry.
    QCOMPARE(SmartTimetableEngine::instance()
                 .assignReliefTeachers(99, QStringLiteral("Friday"), QString(), QString(), &summary)
                 .size(),
        0);
    QCOMPARE(summary, QStringLiteral("Auto-assigned 0 stand-in relief lessons for Teacher #99 on Friday."));
    // The call for the unknown id is logged as well, which makes two entries with the one before.
    // The refused date below must leave the number at 2.
    QCOMPARE(auditCount(QStringLiteral("RELIEF_AUTO_ASSIGN")), 2);

    // A day outside the school's years hands over nothing, and says why.
    QVERIFY(SmartTimetableEngine::instance()
                .assignReliefTeachers(
                    absent, QStringLiteral("Tuesday"), QStringLiteral("2099-03-10"), QString(), &summary)
                .isEmpty());
    QVERIFY2(summary.startsWith(QStringLiteral("The relief date 2099-03-10 lies outside the school's years")),
        qPrintable(summary));
    QCOMPARE(db.timetableForTeacher(absent).size(), 1);
    QCOMPARE(auditCount(QStringLiteral("RELIEF_AUTO_ASSIGN")), 2);
}

// Relief is saved lesson by lesson. Unlike the master timetable and the roster, one refused lesson
// does not take back the others; the summary counts both kinds.
void TestSmartTimetableEngine::reliefCountsOnlyStoredLessons()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int absent = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Absent"));
    QString summary = QStringLiteral("untouched");
    // Nobody to stand in: nothing written, nothing said.
    QVERIFY(SmartTimetableEngine::instance()
                .assignReliefTeachers(absent, QStringLiteral("Monday"), QString(), QString(), &summary)
                .isEmpty());
    QCOMPARE(summary, QStringLiteral("untouched"));
    QCOMPARE(auditCount(QStringLiteral("RELIEF_AUTO_ASSIGN")), 0);

    insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Stand-In"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Mathematics", absent)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:40 - 09:20", "English", absent)));
    QVERIFY(execSql(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON relief_assignments "
                       "WHEN NEW.subject = 'English' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    // The trigger lets the Mathematics lesson through and refuses English, so one relief is
    // returned and one is reported as not saved.
    const QList<ReliefAssignmentRecord> reliefs = SmartTimetableEngine::instance().assignReliefTeachers(
        absent, QStringLiteral("Monday"), QString(), QStringLiteral("Seminar"), &summary);
    QCOMPARE(reliefs.size(), 1);
    QCOMPARE(summary,
        QStringLiteral(
            "Auto-assigned 1 stand-in relief lessons for Ann Absent on Monday. 1 could not be saved."));
    QCOMPARE(db.reliefAssignments().size(), 1);
    // An empty date means today, taken from the application's clock and stored in ISO form.
    QCOMPARE(db.reliefAssignments().first().dateIso, Clock::today().toString(Qt::ISODate));
    // The lesson whose relief was not stored stays with its own teacher.
    QCOMPARE(db.timetableForTeacher(absent).size(), 1);
    QCOMPARE(db.timetableForTeacher(absent).first().subject, QStringLiteral("English"));
}

// Relief once went to any serving member, a nurse or a storekeeper too,
// and judged the subject by department only. It follows the generator's
// rule of who teaches what.
void TestSmartTimetableEngine::reliefPickedStaffWhoDoNotTeach()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(
        db.saveSchoolSubject(catalogueSubject(QStringLiteral("ENG"), QStringLiteral("English Language"))));
    const int absent = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Absent"));
    StaffRow nurse;
    nurse.staffNo = QStringLiteral("STF-002");
    nurse.fullName = QStringLiteral("Ben Nurse");
    // The nurse has the lowest staff number after the absent teacher and no lessons, so a choice
    // by order or by load alone would pick him.
    nurse.roleDepartment = QStringLiteral("Sick Bay");
    insertStaff(nurse, false);
    const int otherSubject = insertTeacher(QStringLiteral("STF-003"), QStringLiteral("Cate Maths"));
    setTeachingSubjects(otherSubject, QStringLiteral("Mathematics"));
    const int english = insertTeacher(QStringLiteral("STF-004"), QStringLiteral("Dan English"));
    setTeachingSubjects(english, QStringLiteral("english"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "English Language", absent)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:40 - 09:20", "English Language", absent)));
    // Keeps the English teacher busy in the second period, which forces the choice there between
    // the nurse and a teacher of another subject.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Monday", "08:40 - 09:20", "Mathematics", english)));

    const QList<ReliefAssignmentRecord> reliefs = SmartTimetableEngine::instance().assignReliefTeachers(
        absent, QStringLiteral("Monday"), QStringLiteral("2026-03-09"), QString());
    QCOMPARE(reliefs.size(), 2);
    // The teacher of the subject when free; else another teacher, never the nurse.
    QCOMPARE(reliefs.at(0).reliefTeacherId, english);
    QCOMPARE(reliefs.at(1).reliefTeacherId, otherSubject);
}

void TestSmartTimetableEngine::lessonStatusFollowsTheClock_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("minutes");
    // 2026-03-10 is a Tuesday.
    const QDate tuesday(2026, 3, 10);
    // The teacher's lessons on Tuesday start at 08:40 and 10:30. At 10:05 the first is over, and
    // 25 minutes remain until the second.
    QTest::newRow("before the next lesson") << QDateTime(tuesday, QTime(10, 5)) << "10:30 - 11:10" << 25;
    // Thirty minutes after the start the lesson still counts as the current one, shown by 0
    // minutes. The next row, at 36 minutes, already moves on to 10:30, 74 minutes away, though the
    // period itself lasts 40.
    QTest::newRow("a lesson under way") << QDateTime(tuesday, QTime(9, 10)) << "08:40 - 09:20" << 0;
    QTest::newRow("36 minutes in it is over") << QDateTime(tuesday, QTime(9, 16)) << "10:30 - 11:10" << 74;
    // After the day's last lesson the status goes back to the first one of the day. The 12 minutes
    // are a fixed value and not the time from 16:00 to 08:40.
    QTest::newRow("after the last lesson") << QDateTime(tuesday, QTime(16, 0)) << "08:40 - 09:20" << 12;
    // 14 March 2026 is a Saturday. The day is read as Monday while the time of day stays, so 07:50
    // is 10 minutes before the lesson at 08:00.
    QTest::newRow("Saturday reads Monday")
        << QDateTime(QDate(2026, 3, 14), QTime(7, 50)) << "08:00 - 08:40" << 10;
}

void TestSmartTimetableEngine::lessonStatusFollowsTheClock()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, slot);
    QFETCH(int, minutes);
    DatabaseManager &db = DatabaseManager::instance();
    const int t = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Teacher"));
    // The later lesson is stored first, so the right answer has to come from the times of the
    // periods and not from the order of the rows.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Tuesday", "10:30 - 11:10", "English", t)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Tuesday", "08:40 - 09:20", "Mathematics", t)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 7", "Monday", "08:00 - 08:40", "Science", t)));
    // The clock must be fixed before the status is read, as the engine takes both the weekday and
    // the minutes from it.
    Clock::setFixed(now);
    const TeacherLessonStatus status = SmartTimetableEngine::instance().teacherLessonStatus(t);
    QCOMPARE(status.nextSlot, slot);
    QCOMPARE(status.minutesUntil, minutes);
    // Qt counts the days of the week from Monday as 1, so 6 is Saturday, the one row where the day
    // shown differs from the date's own.
    QCOMPARE(status.day, now.date().dayOfWeek() == 6 ? QStringLiteral("Monday") : QStringLiteral("Tuesday"));
}

// Goes through what a status holds when there is no lesson to show, whose status the id 0 means,
// and when a duty is added to the banner.
void TestSmartTimetableEngine::lessonStatusDefaultsBannerAndDuty()
{
    DatabaseManager &db = DatabaseManager::instance();
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 5)));
    TeacherLessonStatus none = engine.teacherLessonStatus(0);
    QCOMPARE(none.teacherId, 0);
    QCOMPARE(none.nextSubject, QStringLiteral("Free Preparation & CBC Marking Period"));

    const int first = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann First"));
    StaffRow row;
    row.staffNo = QStringLiteral("STF-002");
    row.fullName = QStringLiteral("Ben Class");
    row.assignedClass = QStringLiteral("Grade 5 (East)");
    row.networkUsername = QStringLiteral("bclass");
    const int classTeacher = insertStaff(row);

    // Nobody signed in: nobody's lessons; signed in: the member's own record.
    QCOMPARE(engine.teacherLessonStatus(0).teacherId, 0);
    QCOMPARE(engine.teacherLessonStatus(0).banner,
        QStringLiteral("No lessons or duties of your own are on the timetable."));
    UserAccount user;
    // The account is spelled "BClass" and the staff record "bclass", so the member is found by
    // user name without regard to letter case. From here on, id 0 means this member.
    user.username = QStringLiteral("BClass");
    orvanta::test::signInAccount(user);
    TeacherLessonStatus own = engine.teacherLessonStatus(0);
    QCOMPARE(own.teacherId, classTeacher);
    // Without lessons the status takes its defaults: the member's own class as the grade, the
    // first period, the staffroom and 14 minutes. None of these comes from the clock, which stands
    // at 10:05.
    QCOMPARE(own.nextGrade, QStringLiteral("Grade 5 (East)"));
    QCOMPARE(own.nextSlot, QStringLiteral("08:00 - 08:40"));
    QCOMPARE(own.nextRoom, QStringLiteral("Staffroom"));
    QCOMPARE(own.minutesUntil, 14);
    QCOMPARE(own.banner,
        QStringLiteral(
            "Ben Class (Class Teacher: Grade 5 (East)) \u2014 Next: Free Preparation & CBC Marking Period "
            "(Grade 5 (East) at 08:00 - 08:40 in Staffroom)"));

    // The duty comes from the current week only, cut to 42 in the banner.
    // The roster is written as the head would write it.
    user.role = QStringLiteral("Principal");
    orvanta::test::signInAccount(user);
    TeacherDutyRecord old;
    old.teacherId = classTeacher;
    old.weekLabel = QStringLiteral("Week 1");
    old.dutyArea = QStringLiteral("Old gate duty");
    QVERIFY(db.saveTeacherDuty(old));
    TeacherDutyRecord inactive = old;
    inactive.weekLabel = QStringLiteral("Week 2");
    inactive.dutyArea = QStringLiteral("Stood down");
    inactive.status = QStringLiteral("Suspended");
    QVERIFY(db.saveTeacherDuty(inactive));
    // Week 2 is now the current week and its duty is suspended. The older duty of Week 1 does not
    // step in for it, so no duty is shown.
    QCOMPARE(engine.teacherLessonStatus(classTeacher).dutyArea, QString());
    TeacherDutyRecord current = inactive;
    current.dutyArea = QStringLiteral("5. Evening Prep, Boarding Dormitory Roll-Call & Learner Welfare");
    current.status = QStringLiteral("Active");
    QVERIFY(db.saveTeacherDuty(current));
    const TeacherLessonStatus onDuty = engine.teacherLessonStatus(classTeacher);
    QCOMPARE(onDuty.dutyArea, current.dutyArea);
    // The record keeps the whole duty area; only the banner is shortened. Its first 42 characters
    // end within "Roll-Call", at "Roll-C".
    QVERIFY(
        onDuty.banner.endsWith(QStringLiteral("  |  ON DUTY: 5. Evening Prep, Boarding Dormitory Roll-C")));
    // This teacher has no class, so the grade in the banner is empty and a space follows the
    // bracket. She holds no duty either, so nothing comes after the default lesson.
    QCOMPARE(engine.teacherLessonStatus(first).banner,
        QStringLiteral(
            "Ann First (Subject Teacher) \u2014 Next: Free Preparation & CBC Marking Period ( at 08:00 - "
            "08:40 in Staffroom)"));
}

// The list for all staff leaves out Finance, written in any letter case, but keeps a member who no
// longer serves. Teaching and duties exclude such members, so the filter here must not be swapped
// for theirs.
void TestSmartTimetableEngine::allStatusesSkipFinanceOnly()
{
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(8, 30)));
    const int a = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann"));
    insertTeacher(
        QStringLiteral("STF-002"), QStringLiteral("Ben Bursar"), QStringLiteral("FINANCE & Accounts"));
    StaffRow retired;
    retired.staffNo = QStringLiteral("STF-003");
    retired.fullName = QStringLiteral("Cate Retired");
    retired.status = QStringLiteral("Inactive");
    const int c = insertStaff(retired);
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Tuesday", "08:40 - 09:20", "English", a)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Tuesday", "08:00 - 08:40", "Art", c)));
    // Ann is the one member who may take duty, so she holds the zones of the week. That puts a
    // duty into her banner, and the comparison below covers this part too.
    QVERIFY(SmartTimetableEngine::instance().rotateDutyRoster(QStringLiteral("Week 3")) == 5);

    const QList<TeacherLessonStatus> all = SmartTimetableEngine::instance().allTeacherLessonStatuses();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).teacherId, a);
    QCOMPARE(all.at(1).teacherId, c);
    // Each one is what the single-teacher reading gives.
    for (int id : {a, c}) {
        const TeacherLessonStatus one = SmartTimetableEngine::instance().teacherLessonStatus(id);
        QCOMPARE(statusOf(all, id).banner, one.banner);
        QCOMPARE(statusOf(all, id).minutesUntil, one.minutesUntil);
    }
    // At 08:30 Ann's lesson at 08:40 is 10 minutes away. The retired member's lesson began at
    // 08:00, 30 minutes ago, and still counts as under way, hence 0.
    QCOMPARE(statusOf(all, a).minutesUntil, 10);
    QCOMPARE(statusOf(all, c).minutesUntil, 0);
}

// Runs the tests with a core application and no window system, which is enough for signals and the
// database, so they also run where no display is present.
QTEST_GUILESS_MAIN(TestSmartTimetableEngine)
#include "tst_smarttimetableengine.moc"
