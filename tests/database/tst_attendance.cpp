/*
 * Checks how attendance is stored and read: class registers listed and saved as one unit, single
 * marks written and looked up, and the number present today. Each test gets a new database from
 * init(), puts learners in by plain SQL, then calls DatabaseManager and compares its answers or
 * the stored rows. The learners must exist before they are marked, because a mark points to a
 * student row. Plain SQL also keeps the audit log empty, which the tests that count its entries
 * depend on.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The defaults put a learner in Grade 7 East as Active, so a test spells out only what sets her
// apart. The admission number must be new in the database, as the id is read back by it.
int attendanceLearner(const QString &admission, const QString &grade = QStringLiteral("Grade 7"),
    const QString &stream = QStringLiteral("East"), const QString &status = QStringLiteral("Active"))
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, "
            "created_at) VALUES (?, ?, '', '', '', ?, ?, '', '', '', '', '', ?, '')"),
        {admission, QString(QStringLiteral("Learner ") + admission), grade, stream, status});
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
}

// Joins status and remarks into one text, as in "Late|Bus". In SQLite a NULL on either side makes
// the whole result NULL, so "present|" proves that the remarks are stored as empty text. A day
// without a mark compares equal to QString().
QString markOf(int studentId, const QString &date)
{
    return scalarOf(
        QStringLiteral(
            "SELECT status || '|' || remarks FROM attendance WHERE student_id = ? AND att_date = ?"),
        {studentId, date})
        .toString();
}

} // namespace

class TestAttendance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registerListsActiveLearnersWithDefaults();
    void savingRegisterTwiceKeepsOneRowPerDay();
    void failingRecordUndoesWholeRegister();
    void emptyRegisterIsAudited();
    void upsertBindsNullTextsAsEmpty();
    void singleMarkReaders();
    void presentTodayCountsPresentAndLate();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttendance::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestAttendance::cleanup()
{
    env.reset();
}

void TestAttendance::registerListsActiveLearnersWithDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    // ADM-2 goes in before ADM-1, so a register in order of insertion would fail the check that
    // ADM-1 comes first.
    const int b = attendanceLearner(QStringLiteral("ADM-2"));
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    const int gone = attendanceLearner(QStringLiteral("ADM-3"), QStringLiteral("Grade 7"),
        QStringLiteral("East"), QStringLiteral("Transferred"));
    attendanceLearner(QStringLiteral("ADM-4"), QStringLiteral("Grade 8"));
    QVERIFY(db.upsertAttendance(
        b, QStringLiteral("2026-03-02"), QStringLiteral("Absent"), QStringLiteral("Sick")));
    // A learner who left is never marked, and the refusal names her.
    QString error;
    QVERIFY(!db.upsertAttendance(
        gone, QStringLiteral("2026-03-02"), QStringLiteral("Present"), QString(), &error));
    QCOMPARE(error, QStringLiteral("Learner ADM-3 (ADM-3) is Transferred \u2014 not marked"));
    // Written past the refusal by plain SQL, so the register has to leave her out by her own
    // status, even though a mark of that day exists.
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES "
                              "(?, '2026-03-02', 'Present', '')"),
        {gone});

    const QList<AttendanceRecord> reg
        = db.classRegister(QStringLiteral("Grade 7"), QStringLiteral("2026-03-02"));
    QCOMPARE(reg.size(), 2);
    QCOMPARE(reg.at(0).studentId, a);
    // ADM-1 has no mark that day: the register fills in Present with empty remarks, while ADM-2
    // keeps what was stored.
    QCOMPARE(reg.at(0).status, QStringLiteral("Present"));
    QCOMPARE(reg.at(0).remarks, QString(""));
    QCOMPARE(reg.at(0).attDate, QStringLiteral("2026-03-02"));
    QCOMPARE(reg.at(1).status, QStringLiteral("Absent"));
    QCOMPARE(reg.at(1).remarks, QStringLiteral("Sick"));
    QCOMPARE(reg.at(1).fullName, QStringLiteral("Learner ADM-2"));

    // Three are ADM-1, ADM-2 and ADM-4; ADM-3 stays out here too. The words "All Grades" count
    // only in this exact spelling: in lower case they are taken as a grade nobody is in.
    QCOMPARE(db.classRegister(QStringLiteral("All Grades"), QStringLiteral("2026-03-02")).size(), 3);
    QCOMPARE(db.classRegister(QStringLiteral("all grades"), QStringLiteral("2026-03-02")).size(), 0);
}

void TestAttendance::savingRegisterTwiceKeepsOneRowPerDay()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    attendanceLearner(QStringLiteral("ADM-2"));
    QList<AttendanceRecord> reg = db.classRegister(QStringLiteral("Grade 7"), QStringLiteral("2026-03-02"));
    QVERIFY(db.saveClassRegister(reg));
    // The id is kept to show that the second save changes the row in place. Deleting and inserting
    // again would leave the count at 2 but give the row another id.
    const int firstId
        = scalarOf(QStringLiteral("SELECT id FROM attendance WHERE student_id = ?"), {a}).toInt();
    reg[0].status = QStringLiteral("Late");
    reg[0].remarks = QStringLiteral("Bus");
    QVERIFY(db.saveClassRegister(reg));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 2);
    QCOMPARE(markOf(a, QStringLiteral("2026-03-02")), QStringLiteral("Late|Bus"));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT id FROM attendance WHERE student_id = ?"), {a}).toInt(), firstId);
    // Both saves are recorded, each with the same text, so the second one is logged even though it
    // adds no row.
    QCOMPARE(
        scalarOf(QStringLiteral(
                     "SELECT COUNT(*) FROM audit_logs WHERE action = 'ATTENDANCE_SAVE' "
                     "AND details = 'Saved attendance for 2 learners of Grade 7 East on Monday 02 Mar 2026'"))
            .toInt(),
        2);
}

void TestAttendance::failingRecordUndoesWholeRegister()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    const int b = attendanceLearner(QStringLiteral("ADM-2"));
    QVERIFY(
        db.upsertAttendance(a, QStringLiteral("2026-03-02"), QStringLiteral("Absent"), QStringLiteral("x")));

    QList<AttendanceRecord> reg = db.classRegister(QStringLiteral("Grade 7"), QStringLiteral("2026-03-02"));
    for (AttendanceRecord &r : reg)
        r.status = QStringLiteral("Present");
    // The ghost comes last, behind two good records, so there is earlier work to undo when it
    // fails. Its remarks are empty but not null, which leaves the unknown student id as the reason
    // for the refusal.
    AttendanceRecord ghost;
    ghost.studentId = 9999;
    ghost.attDate = QStringLiteral("2026-03-02");
    ghost.status = QStringLiteral("Present");
    ghost.remarks = QStringLiteral("");
    reg.append(ghost);
    QString error;
    QCOMPARE(db.saveClassRegister(reg, &error), false);
    QVERIFY2(error.contains(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive), qPrintable(error));
    // The good records ahead of the ghost are undone as well: ADM-1 is back to her earlier mark,
    // ADM-2 has none, and the log has no entry for a save that did not stand.
    QCOMPARE(markOf(a, QStringLiteral("2026-03-02")), QStringLiteral("Absent|x"));
    QCOMPARE(markOf(b, QStringLiteral("2026-03-02")), QString());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);

    // A mark without a status text is refused by the column, not stored as NULL.
    reg.removeLast();
    // The second record is the bad one, so the first, which would turn ADM-1 to Present, has to be
    // rolled back with it.
    reg[1].status = QString();
    QCOMPARE(db.saveClassRegister(reg, &error), false);
    QCOMPARE(markOf(a, QStringLiteral("2026-03-02")), QStringLiteral("Absent|x"));
}

void TestAttendance::emptyRegisterIsAudited()
{
    // Saving nothing is a success and is logged. With no record to take them from, the text names
    // neither class nor date.
    QVERIFY(DatabaseManager::instance().saveClassRegister({}));
    QCOMPARE(scalarOf(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'ATTENDANCE_SAVE'"))
                 .toString(),
        QStringLiteral("Saved attendance for 0 learners"));
}

void TestAttendance::upsertBindsNullTextsAsEmpty()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    // A null QString is bound by Qt as NULL, so the method has to turn it into empty text first.
    // The status is kept as given, small letter included.
    QVERIFY(db.upsertAttendance(a, QStringLiteral("2026-03-02"), QStringLiteral("present"), QString()));
    QCOMPARE(markOf(a, QStringLiteral("2026-03-02")), QStringLiteral("present|"));
    QString error;
    QCOMPARE(
        db.upsertAttendance(4242, QStringLiteral("2026-03-02"), QStringLiteral("Present"), QString(), &error),
        false);
    QVERIFY(!error.isEmpty());
    // Neither the mark that was stored nor the one refused for an unknown learner leaves an entry:
    // single marks are not logged, unlike registers.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), 0);
}

void TestAttendance::singleMarkReaders()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    // The days are out of order, so the readers must sort by date and not by insertion. Each day
    // is also the remark, which shows which row was read.
    const QStringList days{"2026-03-03", "2026-02-27", "2026-03-10", "2026-03-09"};
    for (const QString &day : days)
        QVERIFY(db.upsertAttendance(a, day, QStringLiteral("Present"), day));

    AttendanceRecord out;
    // A lookup that finds nothing must leave the caller's record as it was, and this text would
    // show a change.
    out.remarks = QStringLiteral("untouched");
    QCOMPARE(db.attendanceForDate(a, QStringLiteral("2026-03-04"), &out), false);
    QCOMPARE(out.remarks, QStringLiteral("untouched"));
    QVERIFY(db.attendanceForDate(a, QStringLiteral("2026-03-03"), &out));
    QCOMPARE(out.studentId, a);
    QCOMPARE(out.admissionNo, QStringLiteral("ADM-1"));
    QCOMPARE(out.remarks, QStringLiteral("2026-03-03"));

    QStringList recent;
    for (const AttendanceRecord &r : db.recentAttendance(a, 3))
        recent << r.attDate;
    QCOMPARE(recent, QStringList({"2026-03-10", "2026-03-09", "2026-03-03"}));
    // A limit below 1 is raised to 1. Passed on to SQLite as it is, 0 would return nothing and a
    // negative limit all four marks.
    QCOMPARE(db.recentAttendance(a, 0).size(), 1);
    QCOMPARE(db.recentAttendance(a, -5).size(), 1);
}

void TestAttendance::presentTodayCountsPresentAndLate()
{
    DatabaseManager &db = DatabaseManager::instance();
    // classPresentToday() takes no date, so the marks have to lie on the day the program takes as
    // today in these tests.
    const QString today = QStringLiteral("2026-03-14");
    const int a = attendanceLearner(QStringLiteral("ADM-1"));
    const int b
        = attendanceLearner(QStringLiteral("ADM-2"), QStringLiteral("Grade 7"), QStringLiteral("east"));
    const int c
        = attendanceLearner(QStringLiteral("ADM-3"), QStringLiteral("Grade 7"), QStringLiteral("West"));
    const int d = attendanceLearner(QStringLiteral("ADM-4"));
    attendanceLearner(QStringLiteral("ADM-5"));
    QVERIFY(db.upsertAttendance(a, today, QStringLiteral("Present"), QString()));
    QVERIFY(db.upsertAttendance(b, today, QStringLiteral("Late"), QString()));
    QVERIFY(db.upsertAttendance(c, today, QStringLiteral("Present"), QString()));
    QVERIFY(db.upsertAttendance(d, today, QStringLiteral("present"), QString()));
    // Two are ADM-1 and the late ADM-2, whose stream "east" matches East. ADM-4 is left out
    // because her status "present" is not the exact word, and ADM-5 has no mark. All Streams adds
    // ADM-3 from West, so 3.
    QCOMPARE(db.classPresentToday(QStringLiteral("Grade 7"), QStringLiteral("East")), 2);
    QCOMPARE(db.classPresentToday(QStringLiteral("Grade 7"), QStringLiteral("All Streams")), 3);
    QCOMPARE(db.classPresentToday(QStringLiteral("Grade 9"), QString()), 0);
}

QTEST_GUILESS_MAIN(TestAttendance)
#include "tst_attendance.moc"
