/*
 * Exercises the store's timetable, teacher duty and relief lesson methods, and the matching of an
 * account to a staff member, against a database made anew for each run. The tests share no rows:
 * each adds the staff it needs, saves records through the one DatabaseManager instance and reads
 * them back through its readers, so what is checked is what was stored and not what was passed in.
 * Ids returned by addStaff() link the lessons, duties and relief records to their teachers. Where
 * a test needs records whose teacher is gone, it deletes the staff row by SQL, because the store's
 * own delete refuses while such records exist.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::lesson;

class TestTimetable : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a test with a
    // _data function once per data row, so the saved rows of one data row are never seen by the
    // next.
    void init();
    void cleanup();

    void saveReplacesTheSlotAndKeepsItsId();
    void teacherClash();
    void readersAndOrder();
    void lessonsOfADeletedTeacher();
    void dutyDefaultsOnInsertOnly();
    void dutyUpdateOfMissingRowFails();
    void dutyWeeksAreExact_data();
    void dutyWeeksAreExact();
    void reliefLessons();
    void accountNameWithBracketedClassFindsItsStaff_data();
    void accountNameWithBracketedClassFindsItsStaff();

private:
    int addStaff(const QString &staffNo, const QString &name);
    std::unique_ptr<test::TestEnvironment> env;
};

void TestTimetable::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestTimetable::cleanup()
{
    // Ends the environment here and not at the next init(): there the new one would be built while
    // the old one still stood, since the assignment releases the old object last.
    env.reset();
}

// Saves a staff member with only a number and a name and returns the new id. QVERIFY cannot stand
// in a function that returns a value, so a failed save is not reported here; if no id is written
// the result is 0, the value the lessons below use for "no teacher".
int TestTimetable::addStaff(const QString &staffNo, const QString &name)
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = name;
    int id = 0;
    DatabaseManager::instance().saveStaffMember(s, nullptr, &id);
    return id;
}

// Grade, day and time together identify a lesson. The second save has the same three, so it
// overwrites subject, teacher and room in the standing row: one lesson remains, under the id read
// after the first save.
void TestTimetable::saveReplacesTheSlotAndKeepsItsId()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", t)));
    const int id = db.timetableForGrade(QStringLiteral("Grade 4")).first().id;
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "English", 0, "Lab")));
    const QList<TimetableSlotRecord> lessons = db.timetableForGrade(QStringLiteral("Grade 4"));
    QCOMPARE(lessons.size(), 1);
    QCOMPARE(lessons.first().id, id);
    QCOMPARE(lessons.first().subject, QStringLiteral("English"));
    // Teacher 0 stands for nobody, and the reader supplies this text for the name.
    QCOMPARE(lessons.first().teacherName, QStringLiteral("Unassigned"));
    QCOMPARE(lessons.first().room, QStringLiteral("Lab"));

    // Day names compare exactly: a lower-case day is a slot of its own.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "monday", "08:00 - 08:40", "Kiswahili", 0)));
    QCOMPARE(db.timetableForGrade(QStringLiteral("Grade 4")).size(), 2);
}

// A teacher can hold one lesson at a given day and time. The check runs across grades, and its
// message describes the lesson already stored (Grade 4, Mathematics), not the one being refused
// (Grade 5, Science).
void TestTimetable::teacherClash()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", t)));

    QString error;
    QVERIFY(!db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Science", t), &error));
    QCOMPARE(error,
        QStringLiteral("Schedule conflict: Selected teacher is already assigned to Grade 4 (Mathematics) "
                       "on Monday at 08:00 - 08:40."));
    // A refused save must leave no row behind.
    QVERIFY(db.timetableForGrade(QStringLiteral("Grade 5")).isEmpty());

    // The teacher's own grade and slot is no clash; lessons without a
    // teacher never clash.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Science", t)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Art", 0)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Monday", "08:00 - 08:40", "Art", 0)));
}

// Lessons are saved out of order on purpose, so that a reader returning them as inserted would
// fail here.
void TestTimetable::readersAndOrder()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Tuesday", "09:00 - 09:40", "English", t)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "09:00 - 09:40", "Mathematics", t)));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Friday", "08:00 - 08:40", "Science", t)));

    QStringList all;
    for (const TimetableSlotRecord &s : db.allTimetableEntries())
        all << s.gradeLevel + QLatin1Char('/') + s.dayOfWeek;
    // Grades come first. Within Grade 4 Friday stands before Monday, so the days are not in
    // calendar order; a caller that wants a week from Monday on has to arrange it itself.
    QCOMPARE(all, QStringList({"Grade 4/Friday", "Grade 4/Monday", "Grade 5/Tuesday"}));

    QStringList week;
    for (const TimetableSlotRecord &s : db.timetableForTeacher(t, QStringLiteral("  ")))
        week << s.slotLabel;
    // A day of blanks only counts as no day and lists all of the teacher's lessons: Friday at
    // 08:00, then Monday and Tuesday, both at 09:00.
    QCOMPARE(week, QStringList({"08:00 - 08:40", "09:00 - 09:40", "09:00 - 09:40"}));
    // Blanks around the day are trimmed before it is compared.
    QCOMPARE(db.timetableForTeacher(t, QStringLiteral(" Monday ")).size(), 1);
    QCOMPARE(db.timetableForTeacher(t, QStringLiteral("Monday")).first().teacherName,
        QStringLiteral("Jane Wanjiru"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 6", "Monday", "08:00 - 08:40", "Art", 0)));
    QStringList monday;
    for (const TimetableSlotRecord &s : db.timetableForDay(QStringLiteral("Monday")))
        monday << s.gradeLevel;
    // Grade 6 was saved last and has the higher grade, yet comes first: its lesson is at 08:00 and
    // that of Grade 4 at 09:00.
    QCOMPARE(monday, QStringList({"Grade 6", "Grade 4"}));
    QVERIFY(db.timetableForDay(QStringLiteral("monday")).isEmpty());

    QVERIFY(db.deleteTimetableSlot(
        QStringLiteral("Grade 4"), QStringLiteral("Friday"), QStringLiteral("08:00 - 08:40")));
    // Four lessons were saved by now; the delete names grade, day and time and takes exactly one.
    QCOMPARE(db.allTimetableEntries().size(), 3);
    QVERIFY(db.clearTimetable());
    QVERIFY(db.allTimetableEntries().isEmpty());
}

void TestTimetable::lessonsOfADeletedTeacher()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", t)));
    // The store keeps a teacher with lessons; an older file may hold
    // lessons of a teacher deleted before it did.
    QString error;
    QVERIFY(!db.deleteStaffMember(t, &error));
    QVERIFY2(error.contains(QLatin1String("1 lesson (Grade 4 Monday 08:00 - 08:40 Mathematics)")),
        qPrintable(error));
    // Goes past the store's check straight to the table, which is the only way here to get a
    // lesson whose teacher no longer exists.
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM staff WHERE id = ?"), {t}));
    const TimetableSlotRecord kept = db.timetableForGrade(QStringLiteral("Grade 4")).first();
    QCOMPARE(kept.teacherId, t);
    // The same text as for a lesson with teacher 0, so the name alone does not tell the two apart;
    // teacherId does, as it keeps the old id.
    QCOMPARE(kept.teacherName, QStringLiteral("Unassigned"));
    // The old id still takes part in the clash check.
    QVERIFY(!db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "Science", t)));
}

// An empty week, days or status is filled in only when a duty is first stored. The record read
// back carries its id, so saving it again is an update, and there an emptied field stays empty:
// the user cleared it.
void TestTimetable::dutyDefaultsOnInsertOnly()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    TeacherDutyRecord duty;
    duty.teacherId = t;
    duty.dutyArea = QStringLiteral("Dining Hall");
    QVERIFY(db.saveTeacherDuty(duty));
    TeacherDutyRecord stored = db.teacherDuties().first();
    QCOMPARE(stored.weekLabel, QStringLiteral("Current Week (Term 3)"));
    QCOMPARE(stored.dutyDays, QStringLiteral("Monday - Friday"));
    QCOMPARE(stored.status, QStringLiteral("Active"));
    QCOMPARE(stored.teacherName, QStringLiteral("Jane Wanjiru"));
    QCOMPARE(stored.staffNo, QStringLiteral("STF-001"));

    stored.weekLabel.clear();
    stored.dutyDays.clear();
    stored.status.clear();
    stored.occurrenceReport = QStringLiteral("Quiet week.");
    QVERIFY(db.saveTeacherDuty(stored));
    stored = db.teacherDuties().first();
    QCOMPARE(stored.weekLabel, QString());
    QCOMPARE(stored.status, QString());
    QCOMPARE(stored.occurrenceReport, QStringLiteral("Quiet week."));

    QString error;
    TeacherDutyRecord orphan;
    // No staff member has this id. The refusal comes from the database's foreign key, and its text
    // reaches the caller in the error.
    orphan.teacherId = 999;
    QVERIFY(!db.saveTeacherDuty(orphan, &error));
    QVERIFY2(error.contains(QLatin1String("FOREIGN KEY")), qPrintable(error));
}

// A record with an id is taken as an update. To SQLite an UPDATE that matches no row is no error,
// so the store must report it itself; otherwise the caller would believe the duty saved.
void TestTimetable::dutyUpdateOfMissingRowFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    TeacherDutyRecord duty;
    duty.id = 77;
    duty.teacherId = t;
    QString error;
    QVERIFY(!db.saveTeacherDuty(duty, &error));
    QCOMPARE(error, QStringLiteral("No duty has the id 77."));
}

// The expected counts refer to the four duties the test saves: one in Week 1, two in Week 10 and
// one with no label, which gets the default week.
void TestTimetable::dutyWeeksAreExact_data()
{
    QTest::addColumn<QString>("week");
    QTest::addColumn<int>("rows");
    QTest::newRow("blank lists every week") << " " << 4;
    QTest::newRow("exact label") << "Week 1 (Term 1)" << 1;
    QTest::newRow("surrounding blanks") << "  Week 10 (Term 1) " << 2;
    // Both "Week 1 (Term 1)" and "Week 10 (Term 1)" begin with this text, so a search by prefix
    // would find three duties instead of none.
    QTest::newRow("a part of a label") << "Week 1" << 0;
    QTest::newRow("other letter case") << "week 1 (term 1)" << 0;
}

void TestTimetable::dutyWeeksAreExact()
{
    QFETCH(QString, week);
    QFETCH(int, rows);
    DatabaseManager &db = DatabaseManager::instance();
    const int t = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    // With no duties stored there is no current week: the label is empty and so is the list, and
    // neither call fails.
    QCOMPARE(db.currentDutyWeek(), QString());
    QVERIFY(db.currentTeacherDuties().isEmpty());
    for (const char *label : {"Week 1 (Term 1)", "Week 10 (Term 1)", "Week 10 (Term 1)", ""}) {
        TeacherDutyRecord duty;
        duty.teacherId = t;
        duty.weekLabel = QString::fromUtf8(label);
        duty.dutyArea = QStringLiteral("Main Gate");
        QVERIFY(db.saveTeacherDuty(duty));
    }
    QCOMPARE(db.teacherDuties(week).size(), rows);
    // The duty saved last had an empty label and was stored under the default week, which is now
    // the current one, with that single duty in it.
    QCOMPARE(db.currentDutyWeek(), QStringLiteral("Current Week (Term 3)"));
    QCOMPARE(db.currentTeacherDuties().size(), 1);

    // Clearing one week leaves the others, also those whose label begins alike.
    QVERIFY(db.clearTeacherDuties(QStringLiteral("Week 1 (Term 1)")));
    QCOMPARE(db.teacherDuties().size(), 3);
    QCOMPARE(db.teacherDuties(QStringLiteral("Week 10 (Term 1)")).size(), 2);
    QVERIFY(db.clearTeacherDuties(QStringLiteral("Current Week (Term 3)")));
    // Of four duties one went with Week 1 and one with the default week. The two left are both in
    // Week 10, so that becomes the current week.
    QCOMPARE(db.currentDutyWeek(), QStringLiteral("Week 10 (Term 1)"));
    QCOMPARE(db.currentTeacherDuties().size(), 2);
}

void TestTimetable::reliefLessons()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int absent = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    const int relief = addStaff(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    ReliefAssignmentRecord r;
    r.dateIso = QStringLiteral("2026-03-10");
    r.gradeLevel = QStringLiteral("Grade 4");
    r.dayOfWeek = QStringLiteral("Tuesday");
    r.slotLabel = QStringLiteral("08:00 - 08:40");
    r.subject = QStringLiteral("Mathematics");
    r.absentTeacherId = absent;
    r.reliefTeacherId = relief;
    QVERIFY(db.addReliefAssignment(r));
    // The same record is added again with another date and a reason; the first row must stay as it
    // was, without a reason.
    r.dateIso = QStringLiteral("2026-03-11");
    r.reason = QStringLiteral("Sick leave");
    QVERIFY(db.addReliefAssignment(r));

    QList<ReliefAssignmentRecord> all = db.reliefAssignments(QStringLiteral("  "));
    QCOMPARE(all.size(), 2);
    // A blank date lists all dates, the latest first.
    QCOMPARE(all.first().dateIso, QStringLiteral("2026-03-11"));
    QCOMPARE(all.last().reason, QString());
    QCOMPARE(all.first().absentTeacherName, QStringLiteral("Jane Wanjiru"));
    QCOMPARE(db.reliefAssignments(QStringLiteral("2026-03-10")).size(), 1);

    QString error;
    QVERIFY(!db.deleteStaffMember(absent, &error));
    QVERIFY2(error.contains(QLatin1String("2 relief lessons")), qPrintable(error));
    QVERIFY(test::execSql(QStringLiteral("DELETE FROM staff WHERE id IN (?, ?)"), {absent, relief}));
    all = db.reliefAssignments(QString());
    // With both staff rows gone, each name falls back to a text for its role, unlike a lesson,
    // which reads "Unassigned".
    QCOMPARE(all.first().absentTeacherName, QStringLiteral("Absent Teacher"));
    QCOMPARE(all.first().reliefTeacherName, QStringLiteral("Relief Teacher"));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTimetable)
// An account without a staff link is matched by its name, which the
// registry writes as the member's name and class; a class with brackets of
// its own once cut the name in the middle and matched nobody.
void TestTimetable::accountNameWithBracketedClassFindsItsStaff_data()
{
    QTest::addColumn<QString>("accountName");
    QTest::addColumn<bool>("found");
    QTest::newRow("plain name") << "Jane Wanjiru" << true;
    QTest::newRow("class without brackets") << "Jane Wanjiru (Grade 4 East)" << true;
    QTest::newRow("class with brackets of its own") << "Jane Wanjiru (Grade 7 (JSS) East)" << true;
    // The class holds two bracket pairs inside the outer one; the whole outer pair has to go for
    // the bare name to remain.
    QTest::newRow("stored grade and stream form") << "Jane Wanjiru (Grade 8 (JSS) (North))" << true;
    QTest::newRow("letter case and spacing") << "  jane  WANJIRU (Grade 7 (JSS))" << true;
    // Two brackets close but only one opens, so no complete pair ends the text; nothing is cut and
    // the full text is nobody's name.
    QTest::newRow("unbalanced tail left whole") << "Jane Wanjiru Grade 7 (JSS))" << false;
    // The class is cut here as well, but the first name alone is not enough for a match.
    QTest::newRow("another member") << "Jane Achieng (Grade 7 (JSS) East)" << false;
}

void TestTimetable::accountNameWithBracketedClassFindsItsStaff()
{
    QFETCH(QString, accountName);
    QFETCH(bool, found);
    const int id = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    // Needed before the comparison below: a failed addStaff() gives 0, which is also the answer
    // for "not found", and every row would then pass without a match.
    QVERIFY(id > 0);
    UserAccount account;
    // A login that belongs to no staff member, so that only the full name can lead to one.
    account.username = QStringLiteral("no-such-login");
    account.fullName = accountName;
    QCOMPARE(DatabaseManager::instance().staffIdForUser(account), found ? id : 0);
}

#include "tst_timetable.moc"
