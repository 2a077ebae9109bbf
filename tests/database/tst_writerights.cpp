// The record store refuses what the acting user may not do, whichever page,
// link or peer asks: timetable and roster writes, class teachers, renames of
// classes and subjects, report remarks, scoped exports, project scores, gate
// passes and learner deletion.
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QFile>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Matched with contains(), so the tests pin the reason for a refusal and not its full wording. A
// refusal for scope has another text, for example "This mark is outside your teaching scope.", and
// would not pass these checks.
const char kRefusedByRole[] = "does not have authorization";

// A result that holds no number becomes 0 through toInt(), so where 0 is expected the tests also
// check the return value of the write itself.
int countOf(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// A learner of one class; the row helper puts every learner in East.
int learnerIn(const QString &admissionNo, const QString &grade, const QString &stream)
{
    // The row helper returns the new learner's id. The update below runs only for a real id and
    // for a stream other than the helper's default, so a failed insert comes back to the caller
    // unchanged.
    const int id = insertLearner(admissionNo, QString(), grade);
    if (id > 0 && stream != QLatin1String("East"))
        execSql(QStringLiteral("UPDATE students SET stream = ? WHERE id = ?"), {stream, id});
    return id;
}

// A class stream straight into the table, with its class teacher.
int insertStream(const QString &grade, const QString &stream, int teacherId = 0,
    const QString &curriculum = QStringLiteral("kenyan_cbc"))
{
    // Plain SQL goes past saveClassStream(), so the staff row of the class teacher is not brought
    // into line with the stream. Tests that need staff.assigned_class to agree, or to disagree on
    // purpose, set it themselves.
    execSql(QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                           "class_teacher_id, class_teacher_name, created_at) "
                           "VALUES (?, ?, ?, ?, '', '2026-01-05T08:00:00')"),
        {curriculum, grade, stream, teacherId});
    // The id is looked up by curriculum, grade and stream together. The curriculum has to be part
    // of it because one test stores Grade 4 East twice, under kenyan_cbc and under kenyan_844.
    return scalarOf(QStringLiteral("SELECT id FROM classes_and_streams WHERE curriculum_id = ? AND "
                                   "grade_level = ? AND stream_name = ?"),
        {curriculum, grade, stream})
        .toInt();
}

// Signs in the given role; "Teacher" is Mary Otieno, who teaches Science in
// Grade 4 and is the class teacher of no class; "" is nobody.
void actAs(const QString &role)
{
    // A default-constructed account stands for nobody signed in. Tests build their fixtures
    // through the store before they call this, because the role under test may be refused those
    // very writes.
    if (role.isEmpty())
        DatabaseManager::instance().setCurrentUser(UserAccount());
    else if (role == QLatin1String("Teacher"))
        signInScopedTeacher(QStringLiteral("Grade 4"), QStringLiteral("Science"));
    else
        signInAs(role);
}

// A key that was never written and one stored as empty text both compare equal to QString(), which
// is what the remarks test expects after a refused save.
QString settingValue(const QString &key)
{
    return scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"), {key}).toString();
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for its partner, which then runs once per row. The two names must match apart from that
// suffix, or the rows are not found.
class TestWriteRights : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, not just around each function, so
    // no row sees what another row wrote.
    void init();
    void cleanup();

    void timetableWritesAreTheHeadRoles_data();
    void timetableWritesAreTheHeadRoles();
    void teacherCannotWidenTheirOwnMarkingScope();
    void teacherFilesTheOccurrenceBookOnly();
    void newClassTeacherTakesTheClassFromThePrevious_data();
    void newClassTeacherTakesTheClassFromThePrevious();
    void teacherMovedOffAClassInTheRegistryLosesIt_data();
    void teacherMovedOffAClassInTheRegistryLosesIt();
    void streamRenameWaitsUntilNothingNamesIt_data();
    void streamRenameWaitsUntilNothingNamesIt();
    void subjectRenameWaitsUntilNothingNamesIt_data();
    void subjectRenameWaitsUntilNothingNamesIt();
    void reportRemarksByRoleAndScope_data();
    void reportRemarksByRoleAndScope();
    void scopedTeacherExportsOnlyTheScope();
    void projectScoresFollowTheMarkingScope_data();
    void projectScoresFollowTheMarkingScope();
    void gatePassDeletionByRoleIsAudited_data();
    void gatePassDeletionByRoleIsAudited();
    void learnerWithOpenLoanOrActivePassStays_data();
    void learnerWithOpenLoanOrActivePassStays();
    void gatePassSearchTakesWildcardsLiterally_data();
    void gatePassSearchTakesWildcardsLiterally();

private:
    // Owns the environment of the row being run. It is empty between cleanup() and the next
    // init().
    std::unique_ptr<TestEnvironment> env;
};

// Builds a new environment and a new database for the coming row. The tests lean on this: they
// read value(0) from lists, count whole tables and expect the first library book to have id 1.
void TestWriteRights::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
}

void TestWriteRights::cleanup()
{
    // Destroys the environment before the next init() builds one. Without this, the assignment
    // there would construct the new environment while the old one still existed.
    env.reset();
}

// One flag covers the whole sequence of writes in the test, so a role is expected to have all of
// them or none. With nobody signed in the writes pass, and that row fixes this as the store's
// behaviour.
void TestWriteRights::timetableWritesAreTheHeadRoles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << "Administrator" << true;
    QTest::newRow("nobody signed in") << "" << true;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("senior teacher") << "Senior Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
}

// Seeds a lesson and a duty, switches to the role, then tries the direct writes and afterwards the
// two engine runs. For a refused role it compares the tables as well as the return values, since a
// call could report failure after it had already changed something.
void TestWriteRights::timetableWritesAreTheHeadRoles()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher = insertTeacher(QStringLiteral("STF-100"), QStringLiteral("Peter Kamau"));
    // The generator gives lessons only to teachers of the subject.
    execOrFail(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics' WHERE id = ?"), {teacher});
    // Gives the refused clearTimetable() something to destroy. On an empty table a refusal and a
    // completed clear would look the same.
    QVERIFY(db.saveTimetableSlot(lesson("Grade 5", "Monday", "08:00 - 08:40", "English", teacher)));
    // The occurrence report is the marker for the roster: clearing the week or rotating it must
    // leave this text in place when the role is refused.
    TeacherDutyRecord duty;
    duty.teacherId = teacher;
    duty.weekLabel = QStringLiteral("Week 3");
    duty.occurrenceReport = QStringLiteral("Gate late at 07:40");
    QVERIFY(db.saveTeacherDuty(duty));
    // Comes after the seeding, because a teacher or bursar could not have stored the lesson and
    // the duty above.
    actAs(role);
    // Counted after the role is signed in, so rows that the sign-in helper may add are already
    // part of the number.
    const int lessonsBefore = countOf(QStringLiteral("SELECT COUNT(*) FROM timetable_entries"));

    QString error;
    QCOMPARE(
        db.saveTimetableSlot(lesson("Grade 7", "Tuesday", "08:00 - 08:40", "Mathematics", teacher), &error),
        allowed);
    // Checks both directions: a refused role gets the role message, and an accepted write leaves
    // no such message behind.
    QCOMPARE(error.contains(QLatin1String(kRefusedByRole)), !allowed);
    // No relief row was seeded, so a refused call has to leave the table at exactly 0.
    ReliefAssignmentRecord relief;
    relief.dateIso = QStringLiteral("2026-03-02");
    relief.gradeLevel = QStringLiteral("Grade 5");
    relief.reliefTeacherId = teacher;
    QCOMPARE(db.addReliefAssignment(relief), allowed);
    QCOMPARE(db.clearTeacherDuties(QStringLiteral("Week 3")), allowed);
    // The clears come last among the direct writes, as an allowed role really empties the
    // timetable here. The generator below then starts without the seeded lesson.
    QCOMPARE(db.clearTimetable(), allowed);
    if (!allowed) {
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM timetable_entries")), lessonsBefore);
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM relief_assignments")), 0);
        QCOMPARE(scalarOf(QStringLiteral("SELECT occurrence_report FROM teacher_duties")).toString(),
            QStringLiteral("Gate late at 07:40"));
    }

    // The engine's runs are refused before they write anything, the
    // teachers' logins included. Grade 5 has a learner to timetable for.
    QVERIFY(insertLearner(QStringLiteral("WR-5"), QString(), QStringLiteral("Grade 5")) > 0);
    // Every login but the signed-in account's own (whose row its rights are
    // read from).
    execOrFail(QStringLiteral("DELETE FROM users WHERE id <> ?"), {db.currentUser().id});
    // Counted again because the allowed roles have just cleared the table. The refused roles
    // compare against this number after the engine has run.
    const int lessonsNow = countOf(QStringLiteral("SELECT COUNT(*) FROM timetable_entries"));
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    QString summary;
    // An allowed run can place lessons because Grade 5 has a learner and the seeded teacher now
    // lists Mathematics. Without either, a result of 0 would say nothing about rights.
    const int placed = engine.generateMasterTimetable({QStringLiteral("Grade 5")}, &summary, &error);
    QCOMPARE(placed > 0, allowed);
    // Uses the same summary variable as the generator run, so the text checked below is what it
    // holds after both runs.
    QCOMPARE(engine.rotateDutyRoster(QStringLiteral("Week 3"), &summary) > 0, allowed);
    if (!allowed) {
        QVERIFY2(summary.contains(QLatin1String(kRefusedByRole)), qPrintable(summary));
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM timetable_entries")), lessonsNow);
        // The other logins were deleted before the runs, so just the signed-in account remains. A
        // second row would mean that the refused engine had created a teacher's login before it
        // stopped.
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM users")), 1);
        QCOMPARE(scalarOf(QStringLiteral("SELECT occurrence_report FROM teacher_duties")).toString(),
            QStringLiteral("Gate late at 07:40"));
    }
}

// A teacher's marking scope comes from lessons, the class teacher's seat and the staff row. The
// test tries to gain Grade 7 through each of the three, then shows with a mark that the scope has
// not grown.
void TestWriteRights::teacherCannotWidenTheirOwnMarkingScope()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A learner in the grade the teacher tries to reach, used for the mark at the end.
    const int grade7
        = learnerIn(QStringLiteral("ADM-700"), QStringLiteral("Grade 7"), QStringLiteral("East"));
    const UserAccount teacher = signInScopedTeacher(QStringLiteral("Grade 4"), QStringLiteral("Science"));
    // The attempts have to name the teacher's own staff row, and the scope gives its id. With
    // another staff id they would not be attempts to widen this teacher's scope.
    const int staffId = db.teacherScopeFor(teacher).staffId;

    // A lesson of his own in Grade 7, the class teacher's seat of Grade 7
    // East, or Grade 7 written into his staff row: each is refused.
    QVERIFY(!db.saveTimetableSlot(lesson("Grade 7", "Monday", "08:40 - 09:20", "Mathematics", staffId)));
    // The record has no id, so this asks for a new stream with the teacher already in the seat and
    // does not edit an existing one.
    ClassStreamRecord stream;
    stream.gradeLevel = QStringLiteral("Grade 7");
    stream.streamName = QStringLiteral("East");
    stream.classTeacherId = staffId;
    QString error;
    QVERIFY(!db.saveClassStream(stream, &error));
    QVERIFY2(error.contains(QLatin1String(kRefusedByRole)), qPrintable(error));
    // value(0) gives a default record when the search finds nothing. The comparison of ids that
    // follows catches that case, so the refused save is known to concern the teacher's own row.
    StaffRecord self = db.staffMembers(QStringLiteral("STF-T1")).value(0);
    QCOMPARE(self.id, staffId);
    self.assignedClass = QStringLiteral("Grade 7 (East)");
    QVERIFY(!db.saveStaffMember(self, &error));

    // The outcome that matters: after the three attempts, a Grade 7 Mathematics mark is still
    // turned down, and with the scope message, not the role message.
    AssessmentRecord mark;
    mark.studentId = grade7;
    mark.subject = QStringLiteral("Mathematics");
    mark.score = 80;
    QVERIFY(!db.saveAssessment(mark, &error));
    QCOMPARE(error, QStringLiteral("This mark is outside your teaching scope."));
    // The scope is computed afresh here, so a change that had slipped into the tables would show
    // up as a second grade.
    QCOMPARE(db.teacherScopeFor(teacher).grades, QStringList{QStringLiteral("Grade 4")});
}

// Shows that the store compares the submitted duty with the stored one: a changed report passes, a
// changed area does not, and a new duty does not. The duty belongs to a different teacher from the
// one signed in, so filing the report is not tied to being the teacher on duty.
void TestWriteRights::teacherFilesTheOccurrenceBookOnly()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher = insertTeacher(QStringLiteral("STF-100"), QStringLiteral("Peter Kamau"));
    TeacherDutyRecord duty;
    duty.teacherId = teacher;
    duty.weekLabel = QStringLiteral("Week 3");
    duty.dutyArea = QStringLiteral("Main Gate");
    QVERIFY(db.saveTeacherDuty(duty));
    // Read back so that the saves below edit the stored duty. The final count of 1 confirms that
    // none of them added a second row.
    duty = db.teacherDuties().value(0);
    actAs(QStringLiteral("Teacher"));

    duty.occurrenceReport = QStringLiteral("Two visitors signed in.");
    QVERIFY(db.saveTeacherDuty(duty));
    // Copies the duty with the report that was just accepted, so the area is the one difference
    // and must be the cause of the refusal.
    TeacherDutyRecord moved = duty;
    moved.dutyArea = QStringLiteral("Dining Hall");
    QString error;
    QVERIFY(!db.saveTeacherDuty(moved, &error));
    QVERIFY2(error.contains(QLatin1String(kRefusedByRole)), qPrintable(error));
    // A duty that is not stored yet. A teacher may fill in an existing entry but not put somebody
    // on the roster.
    TeacherDutyRecord fresh;
    fresh.teacherId = teacher;
    QVERIFY(!db.saveTeacherDuty(fresh));
    // The area is the original and the report is the accepted one, so the refused save changed
    // nothing and the allowed save was kept.
    const TeacherDutyRecord stored = db.teacherDuties().value(0);
    QCOMPARE(stored.dutyArea, QStringLiteral("Main Gate"));
    QCOMPARE(stored.occurrenceReport, QStringLiteral("Two visitors signed in."));
    QCOMPARE(db.teacherDuties().size(), 1);
}

// The previous teacher's assigned class is cleared when it names the class in question, whether
// written "Grade 4 (East)" or " Grade 4 East " with stray spaces and no brackets. Text that names
// a different class is not the stream's to clear and has to survive.
void TestWriteRights::newClassTeacherTakesTheClassFromThePrevious_data()
{
    QTest::addColumn<QString>("previousAssigned");
    QTest::addColumn<QString>("previousAfter");
    QTest::newRow("as the stream writes it") << "Grade 4 (East)"
                                             << "";
    QTest::newRow("as the staff dialog writes it") << " Grade 4 East "
                                                   << "";
    QTest::newRow("names another class") << "Grade 5 (West)"
                                         << "Grade 5 (West)";
}

// Hands the seat of Grade 4 East to another teacher, then follows the effect through both staff
// rows and into the scope of the former teacher's login. The last part matters because a leftover
// assigned class would keep the learners open to that login.
void TestWriteRights::newClassTeacherTakesTheClassFromThePrevious()
{
    QFETCH(QString, previousAssigned);
    QFETCH(QString, previousAfter);
    DatabaseManager &db = DatabaseManager::instance();
    // The network username ties this staff row to the login built further down. Without it the
    // scope lookup would have no class teacher to find.
    StaffRow rowA;
    rowA.staffNo = QStringLiteral("STF-A");
    rowA.fullName = QStringLiteral("Alice Njeri");
    rowA.networkUsername = QStringLiteral("anjeri");
    const int alice = insertStaff(rowA);
    const int bob = insertTeacher(QStringLiteral("STF-B"), QStringLiteral("Bob Mutua"));
    // insertStream() sets the seat but not the staff row, so the next statement can store the
    // exact spelling that the data row is about.
    const int streamId = insertStream(QStringLiteral("Grade 4"), QStringLiteral("East"), alice);
    execOrFail(QStringLiteral("UPDATE staff SET assigned_class = ? WHERE id = ?"), {previousAssigned, alice});

    // There is one stream in the database, so value(0) is it, and the comparison of ids confirms
    // that. Saving the record that was read makes this an edit of the seat and not a second
    // stream.
    ClassStreamRecord stream = db.classStreams(QString(), QString()).value(0);
    QCOMPARE(stream.id, streamId);
    stream.classTeacherId = bob;
    stream.classTeacherName = QStringLiteral("Bob Mutua");
    QVERIFY(db.saveClassStream(stream));

    QCOMPARE(scalarOf(QStringLiteral("SELECT assigned_class FROM staff WHERE id = ?"), {alice}).toString(),
        previousAfter);
    // The new teacher's staff row is filled in by the store in the bracketed form, although the
    // test never wrote it.
    QCOMPARE(scalarOf(QStringLiteral("SELECT assigned_class FROM staff WHERE id = ?"), {bob}).toString(),
        QStringLiteral("Grade 4 (East)"));
    // This account is neither stored nor signed in. teacherScopeFor() takes the account as an
    // argument, and here the username and the role are enough for it.
    UserAccount former;
    former.username = QStringLiteral("anjeri");
    former.role = QStringLiteral("Teacher");
    const TeacherScope scope = db.teacherScopeFor(former);
    // Checks the class by name first, then with a learner. The row that keeps "Grade 5 (West)" may
    // still yield a class, just not Grade 4.
    QVERIFY(scope.classGrade != QLatin1String("Grade 4"));
    // An unsaved record is enough, as the static check works from the learner and the scope it is
    // given.
    StudentRecord learner;
    learner.gradeLevel = QStringLiteral("Grade 4");
    learner.stream = QStringLiteral("East");
    QVERIFY(!DatabaseManager::isStudentInTeacherScope(learner, scope));
}

// The opposite direction to the previous test: here the staff registry is edited and the stream
// has to follow. The third row differs in spelling alone and must not cost the teacher the class.
// The fourth stores "Grade 4" with no stream, and saving it unchanged must not count as leaving
// Grade 4 East.
void TestWriteRights::teacherMovedOffAClassInTheRegistryLosesIt_data()
{
    QTest::addColumn<QString>("storedClass");
    QTest::addColumn<QString>("savedClass");
    QTest::addColumn<int>("classTeacherAfter"); // 1: still Alice, 0: nobody
    QTest::newRow("homeroom cleared") << "Grade 4 (East)"
                                      << "" << 0;
    QTest::newRow("moved to another class") << "Grade 4 (East)"
                                            << "Grade 5 (West)" << 0;
    QTest::newRow("same class as the dialog writes it") << "Grade 4 (East)"
                                                        << "Grade 4 East" << 1;
    QTest::newRow("other fields only") << "Grade 4"
                                       << "Grade 4" << 1;
}

// Saves the staff member with the row's class and checks the stream's class teacher as well as the
// scope of the login. The two must agree: with the seat gone, the East learner is out of scope,
// and with the seat kept she is in it.
void TestWriteRights::teacherMovedOffAClassInTheRegistryLosesIt()
{
    QFETCH(QString, storedClass);
    QFETCH(QString, savedClass);
    QFETCH(int, classTeacherAfter);
    DatabaseManager &db = DatabaseManager::instance();
    StaffRow row;
    row.staffNo = QStringLiteral("STF-A");
    row.fullName = QStringLiteral("Alice Njeri");
    row.networkUsername = QStringLiteral("anjeri");
    row.assignedClass = storedClass;
    const int alice = insertStaff(row);
    const int streamId = insertStream(QStringLiteral("Grade 4"), QStringLiteral("East"), alice);
    StaffRecord member = db.staffMembers(QStringLiteral("STF-A")).value(0);
    member.assignedClass = savedClass;
    // Changes in each row, so that the rows which keep the class still save a real edit.
    member.phone = QStringLiteral("0712000000");
    QVERIFY(db.saveStaffMember(member));
    // 0 is the value for a stream without a class teacher. A class that is left stays vacant until
    // somebody is appointed.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT class_teacher_id FROM classes_and_streams WHERE id = ?"), {streamId})
            .toInt(),
        classTeacherAfter ? alice : 0);
    UserAccount former;
    former.username = QStringLiteral("anjeri");
    former.role = QStringLiteral("Teacher");
    StudentRecord learner;
    learner.gradeLevel = QStringLiteral("Grade 4");
    learner.stream = QStringLiteral("East");
    // Compares two booleans, so a scope that stays too wide fails as surely as one that becomes
    // too narrow.
    QCOMPARE(DatabaseManager::isStudentInTeacherScope(learner, db.teacherScopeFor(former)),
        classTeacherAfter == 1);
}

// The setup column lists, separated by commas, what exists besides the stream and its class
// teacher. The refusal column holds the whole message, so the counts and the kind of record are
// tested too.
void TestWriteRights::streamRenameWaitsUntilNothingNamesIt_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("newGrade");
    QTest::addColumn<QString>("newStream");
    QTest::addColumn<QString>("refusal"); // empty: the rename goes through
    QTest::newRow("empty stream") << ""
                                  << "Grade 4"
                                  << "North"
                                  << "";
    QTest::newRow("learner in it")
        << "learner"
        << "Grade 4"
        << "North"
        << "The class Grade 4 (East) cannot be renamed while 1 learner(s) name it. "
           "Move them first, or keep the name.";
    // Status plays no part in the count: the record of a learner who has left still carries the
    // class name.
    QTest::newRow("transferred learner counts") << "transferred"
                                                << "Grade 4"
                                                << "North"
                                                << "The class Grade 4 (East) cannot be renamed while 1 "
                                                   "learner(s) name it. Move them first, or keep the name.";
    // The class teacher names the class as well, yet the message says 1 and not 2. That teacher's
    // row is updated with the rename and so does not stand in its way.
    QTest::newRow("other staff names it") << "staff"
                                          << "Grade 4"
                                          << "North"
                                          << "The class Grade 4 (East) cannot be renamed while 1 staff "
                                             "member(s) name it. Move them first, or keep the name.";
    // A lesson is stored with a grade and no stream, so it is changing the grade that would orphan
    // it. Grade 4 has no other stream here, and the rename to Grade 5 is refused.
    QTest::newRow("lessons of its only grade")
        << "lesson"
        << "Grade 5"
        << "East"
        << "The class Grade 4 (East) cannot be renamed while 1 lesson(s) "
           "name it. Move them first, or keep the name.";
    // With Grade 4 West still there, the lesson keeps a grade that exists, and East may move to
    // Grade 5.
    QTest::newRow("lessons stay with a sister stream") << "lesson,sister"
                                                       << "Grade 5"
                                                       << "East"
                                                       << "";
    // A stream with the same grade and name under another curriculum still answers to "Grade 4
    // East", so the learner is not left with a class that does not exist.
    QTest::newRow("twin of another curriculum keeps the learners") << "learner,twin"
                                                                   << "Grade 4"
                                                                   << "North"
                                                                   << "";
    // A learner in the class blocks a new name and nothing else. With the grade and the stream
    // unchanged, the new room is saved.
    QTest::newRow("same texts, new room") << "learner"
                                          << "Grade 4"
                                          << "East"
                                          << "";
}

// Builds the stream, adds what the row asks for, then renames the stream and changes its room in
// one save. A refused rename must hold back the room too, so a half-applied save would show.
void TestWriteRights::streamRenameWaitsUntilNothingNamesIt()
{
    QFETCH(QString, setup);
    QFETCH(QString, newGrade);
    QFETCH(QString, newStream);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    // The class teacher's row already names the class in the bracketed form, so the test can see
    // whether it follows the rename.
    const int teacher = insertTeacher(QStringLiteral("STF-A"), QStringLiteral("Alice Njeri"),
        QStringLiteral("Teaching"), QStringLiteral("Grade 4 (East)"));
    const int streamId = insertStream(QStringLiteral("Grade 4"), QStringLiteral("East"), teacher);
    // Skipping empty parts turns the empty setup into an empty list. Otherwise it would hold one
    // empty string.
    const QStringList parts = setup.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.contains(QLatin1String("learner")))
        learnerIn(QStringLiteral("ADM-1"), QStringLiteral("Grade 4"), QStringLiteral("East"));
    // No stream is passed, as the row helper already puts the learner in East.
    if (parts.contains(QLatin1String("transferred")))
        insertLearner(QStringLiteral("ADM-2"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Day"),
            QStringLiteral("Transferred"));
    // Written without brackets, so the count has to recognise this spelling of the class as well.
    if (parts.contains(QLatin1String("staff")))
        insertTeacher(QStringLiteral("STF-C"), QStringLiteral("Carol"), QStringLiteral("Teaching"),
            QStringLiteral("Grade 4 East"));
    if (parts.contains(QLatin1String("lesson")))
        execOrFail(QStringLiteral(
            "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
            "teacher_id, room) VALUES ('Grade 4', 'Monday', '08:00 - 08:40', 'English', 0, '')"));
    if (parts.contains(QLatin1String("sister")))
        insertStream(QStringLiteral("Grade 4"), QStringLiteral("West"));
    if (parts.contains(QLatin1String("twin")))
        insertStream(QStringLiteral("Grade 4"), QStringLiteral("East"), 0, QStringLiteral("kenyan_844"));

    ClassStreamRecord stream;
    // Searched by id, because the sister and twin rows add a second stream and its place in the
    // list is not certain.
    for (const ClassStreamRecord &candidate : db.classStreams(QString(), QString())) {
        if (candidate.id == streamId)
            stream = candidate;
    }
    stream.gradeLevel = newGrade;
    stream.streamName = newStream;
    // Set in each row, and the one change in the row that keeps both names.
    stream.room = QStringLiteral("Room 9");
    QString error;
    QCOMPARE(db.saveClassStream(stream, &error), refusal.isEmpty());
    // Also covers success, where the expected message is empty and the store must have left the
    // error alone.
    QCOMPARE(error, refusal);
    // Joins the three columns into one text, so a single comparison covers them all. A NULL column
    // would make the whole result NULL in SQL and fail the comparison.
    const QString stored = scalarOf(QStringLiteral("SELECT grade_level || ' ' || stream_name || ' ' || room "
                                                   "FROM classes_and_streams WHERE id = ?"),
        {streamId})
                               .toString();
    const QString teacherClass
        = scalarOf(QStringLiteral("SELECT assigned_class FROM staff WHERE id = ?"), {teacher}).toString();
    if (refusal.isEmpty()) {
        QCOMPARE(stored, QStringLiteral("%1 %2 Room 9").arg(newGrade, newStream));
        // The stream's own class teacher follows the new name.
        QCOMPARE(teacherClass, QStringLiteral("%1 (%2)").arg(newGrade, newStream));
    } else {
        // The trailing space is intended: insertStream() sets no room, so nothing follows the last
        // separator, and "Room 9" must not have been written.
        QCOMPARE(stored, QStringLiteral("Grade 4 East "));
        QCOMPARE(teacherClass, QStringLiteral("Grade 4 (East)"));
    }
}

// The user column lists what makes use of the subject, in the same comma form as above. When
// several kinds do, one message names them together, as in "1 lesson(s), 1 staff member(s)".
void TestWriteRights::subjectRenameWaitsUntilNothingNamesIt_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing names it") << ""
                                      << "";
    QTest::newRow("a mark") << "mark"
                            << "The subject Mathematics cannot be renamed while 1 mark(s) name it. Move them "
                               "first, or keep the name.";
    QTest::newRow("a lesson and a teacher")
        << "lesson,teacher"
        << "The subject Mathematics cannot be renamed while 1 lesson(s), 1 "
           "staff member(s) name it. Move them first, or keep the name.";
    QTest::newRow("a project")
        << "project"
        << "The subject Mathematics cannot be renamed while 1 project(s) name it. Move "
           "them first, or keep the name.";
    // Teaching subjects are a list in one text, and an entry has to match as a whole. "English,
    // Mathematics" names the subject, "Applied Mathematics" does not, although it contains the
    // word.
    QTest::newRow("teaching subject that only contains the name") << "similar"
                                                                  << "";
    // With a second subject called Mathematics the mark still points to an existing name, so the
    // first one is free to change.
    QTest::newRow("a second subject of that name keeps them") << "mark,twin"
                                                              << "";
}

// Creates the subject and its users, tries to rename it to Maths, and then saves it once more
// under the old name with a new department. The last step shows that being in use blocks the name
// and not the whole record.
void TestWriteRights::subjectRenameWaitsUntilNothingNamesIt()
{
    QFETCH(QString, user);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    SubjectRecord subject;
    subject.code = QStringLiteral("MAT");
    subject.name = QStringLiteral("Mathematics");
    QVERIFY(db.saveSchoolSubject(subject));
    // Read back to get the id, which makes the later saves edits and lets the test look up the
    // stored name. It relies on this being the first subject the store lists.
    subject = db.schoolSubjects(QString(), QString(), QString(), QString()).value(0);
    const QStringList parts = user.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Created in each row, though just the mark and the project use it. The row "nothing names it"
    // thereby also shows that a learner alone does not hold the name.
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    if (parts.contains(QLatin1String("mark"))) {
        AssessmentRecord mark;
        mark.studentId = learner;
        mark.subject = QStringLiteral("Mathematics");
        mark.score = 70;
        QVERIFY(db.saveAssessment(mark));
    }
    // Teacher id 0 leaves the lesson without a teacher, so the one staff member in the expected
    // message is the row inserted next.
    if (parts.contains(QLatin1String("lesson")))
        QVERIFY(db.saveTimetableSlot(lesson("Grade 4", "Monday", "08:00 - 08:40", "Mathematics", 0)));
    // Mathematics is the second entry of the list, so a check that compared the whole text with
    // the name would miss it.
    if (parts.contains(QLatin1String("teacher")))
        execOrFail(
            QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                           "email, qualification, teaching_subjects) VALUES ('S1', 'Ann', '', '', '', "
                           "'', '', 'English, Mathematics')"));
    if (parts.contains(QLatin1String("similar")))
        execOrFail(
            QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                           "email, qualification, teaching_subjects) VALUES ('S2', 'Ben', '', '', '', "
                           "'', '', 'Applied Mathematics')"));
    if (parts.contains(QLatin1String("project"))) {
        CbcProjectRecord project;
        project.studentId = learner;
        project.subject = QStringLiteral("Mathematics");
        project.projectTitle = QStringLiteral("Shapes");
        QVERIFY(db.saveCbcProject(project));
    }
    // Has its own code and curriculum, with the name as the common part. It must be stored before
    // the rename, since it is what allows it.
    if (parts.contains(QLatin1String("twin"))) {
        SubjectRecord twin;
        twin.code = QStringLiteral("MAT2");
        twin.name = QStringLiteral("Mathematics");
        twin.curriculumId = QStringLiteral("kenyan_844");
        QVERIFY(db.saveSchoolSubject(twin));
    }

    subject.name = QStringLiteral("Maths");
    QString error;
    QCOMPARE(db.saveSchoolSubject(subject, &error), refusal.isEmpty());
    QCOMPARE(error, refusal);
    // Reads the table itself, so a refusal that had already written the new name would be noticed.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT name FROM school_subjects WHERE id = ?"), {subject.id}).toString(),
        refusal.isEmpty() ? QStringLiteral("Maths") : QStringLiteral("Mathematics"));
    // Anything else of a subject in use may still change.
    subject.name = QStringLiteral("Mathematics");
    // Where the rename went through, this save also turns Maths back into Mathematics, which is
    // accepted because nothing names Maths. Where it was refused, the name equals the stored one
    // and the department is the only change.
    subject.department = QStringLiteral("Sciences");
    QVERIFY2(db.saveSchoolSubject(subject, &error), qPrintable(error));
}

// The headPart flag adds the principal's remarks, the next term's fees and the circular to the
// record. A teacher may write for a learner in scope but not touch those parts, while the bursar
// and the storekeeper are refused even without them.
void TestWriteRights::reportRemarksByRoleAndScope_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("learnerGrade");
    QTest::addColumn<bool>("headPart");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("principal, every text") << "Principal"
                                           << "Grade 9" << true << true;
    QTest::newRow("teacher, own learner") << "Teacher"
                                          << "Grade 4" << false << true;
    QTest::newRow("teacher, learner outside the scope") << "Teacher"
                                                        << "Grade 9" << false << false;
    QTest::newRow("teacher, the circular and fees") << "Teacher"
                                                    << "Grade 4" << true << false;
    QTest::newRow("bursar") << "Bursar"
                            << "Grade 4" << false << false;
    QTest::newRow("storekeeper") << "Storekeeper"
                                 << "Grade 4" << false << false;
    QTest::newRow("librarian, the circular") << "Librarian"
                                             << "Grade 4" << true << false;
}

// Saves one record as the role and then reads the settings behind it. The teacher's remark is
// filled in each time, so the rows with the head's parts show that a refusal covers the whole
// record and does not save the permitted half.
void TestWriteRights::reportRemarksByRoleAndScope()
{
    QFETCH(QString, role);
    QFETCH(QString, learnerGrade);
    QFETCH(bool, headPart);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), learnerGrade);
    actAs(role);
    ReportRemarksRecord remarks;
    remarks.studentId = learner;
    remarks.teacherRemarks = QStringLiteral("Works steadily.");
    remarks.certificateTitle = QStringLiteral("Merit");
    if (headPart) {
        remarks.principalRemarks = QStringLiteral("Promoted.");
        remarks.nextTermFees = QStringLiteral("KES 30,000");
        remarks.circularMessage = QStringLiteral("Pay to account 123.");
    }
    QString error;
    QCOMPARE(db.saveReportRemarks(remarks, &error), allowed);
    // The remark is kept as a setting whose key ends in the learner's id, for example
    // remarks_teacher_1 for id 1.
    const QString key = QStringLiteral("remarks_teacher_%1").arg(learner);
    QCOMPARE(settingValue(key), allowed ? QStringLiteral("Works steadily.") : QString());
    // This key carries no learner id, so one text serves all reports, and a write for one learner
    // would change it for the others. It is expected only where the role is allowed and the
    // circular was sent.
    QCOMPARE(settingValue(QStringLiteral("report_circular_msg")),
        allowed && headPart ? QStringLiteral("Pay to account 123.") : QString());
    // The wording is left open, since a refusal may be due to the role, the scope or the head's
    // parts.
    if (!allowed)
        QVERIFY(!error.isEmpty());
}

// Runs the same class teacher through the registration export, the class results and the
// assessment sheet, then repeats the export as principal. The teacher may see one learner of
// three, while the ranking still counts the whole grade.
void TestWriteRights::scopedTeacherExportsOnlyTheScope()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The three learners differ in one point each from the teacher's class: ADM-1 is in it, ADM-2
    // is in the other stream of the grade, and ADM-3 is in the same stream name of another grade.
    const int own = learnerIn(QStringLiteral("ADM-1"), QStringLiteral("Grade 4"), QStringLiteral("East"));
    learnerIn(QStringLiteral("ADM-2"), QStringLiteral("Grade 4"), QStringLiteral("West"));
    learnerIn(QStringLiteral("ADM-3"), QStringLiteral("Grade 7"), QStringLiteral("East"));
    // The username given here is repeated at the sign-in below. It is what leads from the login to
    // the staff row and on to the stream.
    StaffRow row;
    row.staffNo = QStringLiteral("STF-A");
    row.fullName = QStringLiteral("Alice Njeri");
    row.networkUsername = QStringLiteral("anjeri");
    const int alice = insertStaff(row);
    insertStream(QStringLiteral("Grade 4"), QStringLiteral("East"), alice);
    for (const QString &admission : {QStringLiteral("ADM-1"), QStringLiteral("ADM-2")}) {
        AssessmentRecord mark;
        mark.studentId
            = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
        mark.subject = QStringLiteral("English");
        mark.term = QStringLiteral("Term 1");
        mark.academicYear = QStringLiteral("2026");
        // The learner outside the class gets the higher mark, so the teacher's own learner must
        // come second in the grade. With the marks swapped, a ranking within the filtered list
        // would give the same position 1 as the right one.
        mark.score = admission == QLatin1String("ADM-1") ? 60 : 90;
        QVERIFY(db.saveAssessment(mark));
    }
    // Comes after the marks, because the one for ADM-2 lies outside this teacher's scope.
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Alice Njeri"), 9, QStringLiteral("anjeri"));

    const QString path = env->path(QStringLiteral("knec.csv"));
    int count = 0;
    QString error;
    // Asks for all grades on purpose: the store has to narrow the request itself and not rely on
    // the caller's filter.
    QVERIFY2(db.exportCandidateRegistrationCsv(
                 QStringLiteral("KPSEA"), QStringLiteral("All Grades"), path, &count, &error),
        qPrintable(error));
    // The count is checked together with the file's text, so a learner who is written but not
    // counted would be found as well.
    QCOMPARE(count, 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QVERIFY(csv.contains(QLatin1String("ADM-1")));
    QVERIFY(!csv.contains(QLatin1String("ADM-2")));
    QVERIFY(!csv.contains(QLatin1String("ADM-3")));

    // The broadsheet and the mark sheet: the class teacher's own learners,
    // ranked within the whole grade.
    const ClassResultSet results = db.classResults(QStringLiteral("Grade 4"), QString(),
        QStringLiteral("Term 1"), QStringLiteral("2026"), QString(), QString());
    QCOMPARE(results.rows.size(), 1);
    QCOMPARE(results.rows.first().student.id, own);
    // Position 2 of 2 comes from 60 against 90. A filter applied before the ranking would give
    // position 1 of 1.
    QCOMPARE(results.rows.first().classPosition, 2);
    QCOMPARE(results.learnerCount, 2);
    const QString sheet = db.nationalAssessmentCsv(
        QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), QString());
    // Accepts the admission number with or without its hyphen. The check for the other learner
    // excludes both forms in the same way.
    QVERIFY(sheet.contains(QLatin1String("ADM1")) || sheet.contains(QLatin1String("ADM-1")));
    QVERIFY(!sheet.contains(QLatin1String("ADM2")) && !sheet.contains(QLatin1String("ADM-2")));

    signInAs(QStringLiteral("Principal"));
    QVERIFY(db.exportCandidateRegistrationCsv(
        QStringLiteral("KPSEA"), QStringLiteral("All Grades"), path, &count));
    // The same request gives all three learners to the principal, which shows that they qualify
    // for the export and that the count of 1 was due to the scope.
    QCOMPARE(count, 3);
}

// The teacher has Science in Grade 4. Each refused row keeps one half of that pair and changes the
// other, so matching the grade or the subject alone is not enough.
void TestWriteRights::projectScoresFollowTheMarkingScope_data()
{
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("own lesson") << "Grade 4"
                                << "Science" << true;
    QTest::newRow("other subject of the grade") << "Grade 4"
                                                << "Mathematics" << false;
    QTest::newRow("other grade") << "Grade 7"
                                 << "Science" << false;
}

// Tries a new score, an edit and a deletion as the teacher. Refused rows add a case in which the
// submitted record looks permitted but the stored one is not.
void TestWriteRights::projectScoresFollowTheMarkingScope()
{
    QFETCH(QString, grade);
    QFETCH(QString, subject);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"), QString(), grade);
    // A score the principal recorded before, in the same grade and subject.
    CbcProjectRecord stored;
    stored.studentId = learner;
    stored.subject = subject;
    stored.projectTitle = QStringLiteral("Water cycle model");
    stored.score = 15;
    // Saved before the teacher signs in, since in the refused rows the teacher could not have
    // created it.
    QVERIFY(db.saveCbcProject(stored));
    // The highest id is that of the row just saved, as the table of a fresh database holds no
    // later one.
    const int storedId = scalarOf(QStringLiteral("SELECT MAX(id) FROM cbc_projects")).toInt();
    actAs(QStringLiteral("Teacher"));

    CbcProjectRecord project = stored;
    project.projectTitle = QStringLiteral("Rain gauge");
    QString error;
    QCOMPARE(db.saveCbcProject(project, &error), allowed);
    QCOMPARE(error.isEmpty(), allowed);
    // With the stored id the same record becomes an edit. Until here it was saved as a new score.
    project.id = storedId;
    project.score = 2;
    QCOMPARE(db.saveCbcProject(project), allowed);
    // An edit that moves an outside score into the scope is refused too.
    if (!allowed) {
        // The learner moves to Grade 4 and the submitted subject is Science, so the record now
        // fits the teacher's lesson. The stored row is turned to Art, which does not. The store
        // must therefore judge the row it is about to overwrite as well as the new values.
        project.subject = QStringLiteral("Science");
        execOrFail(QStringLiteral("UPDATE students SET grade_level = 'Grade 4' WHERE id = ?"), {learner});
        execOrFail(QStringLiteral("UPDATE cbc_projects SET subject = 'Art' WHERE id = ?"), {storedId});
        QVERIFY(!db.saveCbcProject(project, &error));
        QCOMPARE(error, QStringLiteral("This project score is outside your teaching scope."));
    }
    // In the refused rows the stored subject is Art by now, so the deletion is still outside the
    // scope.
    QCOMPARE(db.deleteCbcProject(storedId, &error), allowed);
    // Counted by id, because an allowed teacher's first save left a second project in the table.
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM cbc_projects WHERE id = ?"), {storedId}),
        allowed ? 0 : 1);
}

// The right depends on the pass as well as the role: the secretary may delete a pass that is
// RETURNED but not one that is ACTIVE, while the head roles may delete an active one.
void TestWriteRights::gatePassDeletionByRoleIsAudited_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("principal, active") << "Principal"
                                       << "ACTIVE" << true;
    QTest::newRow("administrator, active") << "Administrator"
                                           << "ACTIVE" << true;
    QTest::newRow("secretary, active") << "Secretary"
                                       << "ACTIVE" << false;
    QTest::newRow("teacher, active") << "Teacher"
                                     << "ACTIVE" << false;
    QTest::newRow("secretary, returned") << "Secretary"
                                         << "RETURNED" << true;
}

// Deletes a stored pass as the role and checks the table and the audit trail together. A deletion
// must leave its entry, and a refusal must not leave one that claims a deletion.
void TestWriteRights::gatePassDeletionByRoleIsAudited()
{
    QFETCH(QString, role);
    QFETCH(QString, status);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-7"), QStringLiteral("Zawadi Achieng"));
    GatePassRecord pass;
    pass.studentId = learner;
    pass.admissionNo = QStringLiteral("ADM-7");
    pass.studentName = QStringLiteral("Zawadi Achieng");
    pass.gradeLevel = QStringLiteral("Grade 4");
    pass.stream = QStringLiteral("East");
    pass.passType = QStringLiteral("Medical");
    pass.reason = QStringLiteral("Clinic");
    pass.authorizedBy = QStringLiteral("Deputy");
    pass.departureTime = QStringLiteral("2026-03-02 10:00");
    pass.expectedReturnTime = QStringLiteral("2026-03-02 14:00");
    pass.status = status;
    // The save also fills in pass.id, which the deletion and the expected audit text use
    // afterwards.
    QVERIFY(db.saveGatePass(pass));
    actAs(role);

    QString error;
    QCOMPARE(db.deleteGatePass(pass.id, &error), allowed);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")), allowed ? 0 : 1);
    // Read straight after the attempt, so that an entry for the deletion would be the latest one.
    const QPair<QString, QString> audit = lastAuditEntry();
    if (allowed) {
        QCOMPARE(audit.first, QStringLiteral("GATE_PASS_DELETED"));
        // The full text is compared. The entry has to carry serial, name, admission number and
        // status, because the row that held them is gone.
        QCOMPARE(audit.second,
            QStringLiteral("Deleted gate pass %1 of Zawadi Achieng (ADM-7), status %2")
                .arg(DatabaseManager::gatePassSerial(pass.id), status));
    } else {
        QVERIFY2(error.contains(QLatin1String(kRefusedByRole)), qPrintable(error));
        QVERIFY(audit.first != QLatin1String("GATE_PASS_DELETED"));
    }
}

// One row allows the deletion, the one with neither loan nor pass. The others have exactly one of
// the two, so the message can be tied to its cause.
void TestWriteRights::learnerWithOpenLoanOrActivePassStays_data()
{
    QTest::addColumn<QString>("loanStatus"); // empty: no loan
    QTest::addColumn<QString>("passStatus"); // empty: no pass
    QTest::addColumn<bool>("deleted");
    QTest::newRow("nothing open") << ""
                                  << "" << true;
    QTest::newRow("book on loan") << "Borrowed"
                                  << "" << false;
    // A returned loan and pass are the learner's history: she is retired,
    // never deleted with them.
    QTest::newRow("book returned") << "Returned"
                                   << "" << false;
    QTest::newRow("out on a pass") << ""
                                   << "ACTIVE" << false;
    QTest::newRow("back from the pass") << ""
                                        << "RETURNED" << false;
}

// Inserts the loan or the pass with plain SQL, tries the deletion, and checks that the learner and
// the record both remain when it is refused.
void TestWriteRights::learnerWithOpenLoanOrActivePassStays()
{
    QFETCH(QString, loanStatus);
    QFETCH(QString, passStatus);
    QFETCH(bool, deleted);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    if (!loanStatus.isEmpty()) {
        execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                                  "available_copies) VALUES ('978-1', 'Atlas', 'Anon', 'Reference', 1, 0)"));
        // Book id 1 is the book inserted just before, the first in a fresh database.
        execOrFail(
            QStringLiteral("INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, status) "
                           "VALUES (1, ?, '2026-03-01', '2026-03-15', ?)"),
            {learner, loanStatus});
    }
    if (!passStatus.isEmpty()) {
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, "
                           "expected_return_time, status, created_at) VALUES (?, 'ADM-1', 'L', "
                           "'Grade 4', 'East', 'Medical', 'Clinic', 'Deputy', '10:00', '14:00', ?, "
                           "'2026-03-02T10:00:00')"),
            {learner, passStatus});
    }
    QString error;
    QCOMPARE(db.deleteStudent(learner, &error), deleted);
    QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM students")), deleted ? 0 : 1);
    if (!deleted) {
        // The opening bracket is part of the match, so the count and the singular form are tested
        // while the details inside the brackets stay open.
        QVERIFY2(error.contains(loanStatus.isEmpty() ? QLatin1String("1 gate pass (")
                                                     : QLatin1String("1 library loan (")),
            qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("Set the learner's status to Transferred or Left instead")),
            qPrintable(error));
        // Each refused row stored one record in one of the two tables, so the sum is 1 whichever
        // it was. A sum of 0 would mean that the learner's history went although the learner
        // stayed.
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM book_loans"))
                + countOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")),
            1);
    }
}

// In an SQL LIKE pattern the percent sign matches any text and the underscore any single
// character, so unescaped they would find all four passes. The backslash is a usual escape
// character and has to be escaped itself. The last row keeps ordinary searches independent of
// case.
void TestWriteRights::gatePassSearchTakesWildcardsLiterally_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("percent") << "%" << QStringList{QStringLiteral("100% recovery")};
    QTest::newRow("underscore") << "_" << QStringList{QStringLiteral("exam_centre")};
    QTest::newRow("backslash") << "\\" << QStringList{QStringLiteral("a\\b")};
    QTest::newRow("plain text, any case") << "CLINIC" << QStringList{QStringLiteral("Clinic visit")};
}

// Stores four passes that differ in nothing but the reason, so a search can tell them apart by
// that field alone. The other fields contain none of the searched characters or words.
void TestWriteRights::gatePassSearchTakesWildcardsLiterally()
{
    QFETCH(QString, search);
    QFETCH(QStringList, found);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    for (const QString &reason : {QStringLiteral("100% recovery"), QStringLiteral("exam_centre"),
             QStringLiteral("a\\b"), QStringLiteral("Clinic visit")}) {
        GatePassRecord pass;
        pass.studentId = learner;
        pass.admissionNo = QStringLiteral("ADM-1");
        pass.studentName = QStringLiteral("Learner");
        pass.gradeLevel = QStringLiteral("Grade 4");
        pass.stream = QStringLiteral("East");
        pass.passType = QStringLiteral("Medical");
        pass.reason = reason;
        pass.authorizedBy = QStringLiteral("Deputy");
        pass.departureTime = QStringLiteral("2026-03-14 10:00");
        pass.expectedReturnTime = QStringLiteral("2026-03-14 14:00");
        QVERIFY(db.saveGatePass(pass));
    }
    QStringList reasons;
    for (const GatePassRecord &pass : db.gatePasses(QString(), search))
        reasons << pass.reason;
    // Compares whole lists, so an extra hit fails as well as a missing one. One result is expected
    // per row, which keeps the order of the passes out of it.
    QCOMPARE(reasons, found);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included after the class, because a Q_OBJECT class declared in a .cpp file gets its
// meta-object code from there.
QTEST_GUILESS_MAIN(TestWriteRights)
#include "tst_writerights.moc"
