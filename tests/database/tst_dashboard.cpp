/*
 * Checks the figures that DatabaseManager computes for the dashboard and the academic summary:
 * learners, fees, attendance, marks, staff presence, lessons, duty and recent activity. Each test
 * starts from a fresh database and a fixed clock, fills the tables through the small helpers at
 * the top, then reads a snapshot with dashboardStatistics(), academicSummaryFigures() or
 * learnerDistribution() and compares it with figures worked out by hand. The helpers write mostly
 * by plain SQL on the manager's own connection, while staff, lessons and duties go through its
 * save methods. The last tests cover figures kept between calls, which must follow writes,
 * rollbacks, a change of database and a change of day.
 */
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// Built from the code point, so the expected texts don't depend on how the compiler reads this
// source file. It appears both inside texts such as the clock-in line and alone, as the mark for
// "nothing to show".
const QString kEmDash = QString(QChar(0x2014));

// Looks the connection up by the manager's current name at each use instead of holding a handle.
// Tests that close the database or open another file through the manager would otherwise keep
// working on an old one.
QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// For statements without bound values, including BEGIN and ROLLBACK. QFAIL expands to a plain
// return, so the function has to return void. The query object ends with the call and leaves no
// open statement behind, which VACUUM and ROLLBACK need.
void run(const QString &sql)
{
    QSqlQuery q(connection());
    if (!q.exec(sql))
        QFAIL(qPrintable(sql));
}

// Returns the new row's id, or 0 when the insert fails. It can't use QVERIFY because that returns
// without a value. The UPI is stored empty and the stream is fixed at East, so two learners are in
// the same class exactly when their grades match, until a test updates the row.
int addLearner(const QString &admission, const QString &grade, const QString &gender, const QString &boarding,
    const QString &status = QStringLiteral("Active"))
{
    QSqlQuery q(connection());
    q.prepare(
        QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                       "status, created_at) VALUES (?, 'Learner', ?, '2016-01-01', '', ?, 'East', '', ?, "
                       "'', '', '', ?, '2026-01-05T08:00:00')"));
    // Values are bound by position, in the order of the question marks in the SQL: gender comes
    // before grade there, although the parameters of this function name the grade first.
    q.addBindValue(admission);
    q.addBindValue(gender);
    q.addBindValue(grade);
    // A null QString would be bound as SQL NULL. Callers pass QString() for "no boarding status",
    // and this turns it into empty text.
    q.addBindValue(boarding.isNull() ? QStringLiteral("") : boarding);
    q.addBindValue(status);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// The type decides how a row enters the totals (INVOICE, CREDIT_NOTE, PAYMENT), the method only
// how payments are grouped. The date is plain text starting with year and month, which the monthly
// collections are grouped by.
void addFee(int learner, const QString &type, const QString &method, double amount, const QString &date)
{
    // Static, so numbering runs on through the tests of one process and rows added by this helper
    // never share a receipt number.
    static int receipt = 0;
    QSqlQuery q(connection());
    q.prepare(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) "
        "VALUES (?, ?, ?, 'Tuition', ?, '', ?, 'Term 1', '2026', ?, 'Bursar')"));
    q.addBindValue(QStringLiteral("R-%1").arg(++receipt));
    q.addBindValue(learner);
    q.addBindValue(type);
    q.addBindValue(method);
    q.addBindValue(amount);
    q.addBindValue(date);
    QVERIFY(q.exec());
}

// The statuses go to learners with consecutive ids, starting at the given one. Callers must
// therefore add those learners one after another beforehand: {"Present", "Absent"} for learner 1
// marks learner 1 present and learner 2 absent.
void addMarks(int learner, const QString &date, const QStringList &statuses)
{
    // One mark per learner and day: extra marks go to further learners.
    for (int i = 0; i < statuses.size(); ++i) {
        QSqlQuery q(connection());
        q.prepare(QStringLiteral(
            "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, ?, '')"));
        q.addBindValue(learner + i);
        q.addBindValue(date);
        q.addBindValue(statuses.at(i));
        QVERIFY(q.exec());
    }
}

// Writes a punch straight into the log, as if a device had reported it. A staffId of 0 stands for
// a device user mapped to nobody; such a punch is then told apart by its device user number alone.
// The type separates staff punches from learners' punches.
void addPunch(int staffId, const QString &deviceUser, const QString &timestamp,
    const QString &type = QStringLiteral("STAFF"))
{
    QSqlQuery q(connection());
    q.prepare(
        QStringLiteral("INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, "
                       "verify_mode, punch_timestamp, mapped_person_type, mapped_person_id, match_strategy, "
                       "attendance_action) VALUES ('T', 'e', ?, 'FP', ?, ?, ?, 'x', 'IN')"));
    q.addBindValue(deviceUser);
    q.addBindValue(timestamp);
    q.addBindValue(type);
    q.addBindValue(staffId);
    QVERIFY(q.exec());
}

// Goes through saveStaffMember rather than SQL because the registry also makes the member's login,
// whose role the teaching figures use. The department is left at the record's default.
int addStaff(const QString &staffNo, const QString &name, const QString &assignedClass = QString(),
    const QString &status = QStringLiteral("Active"))
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = name;
    s.assignedClass = assignedClass;
    s.status = status;
    // Starts at 0, so an id that was never filled in can't pass for a real staff member.
    int id = 0;
    DatabaseManager::instance().saveStaffMember(s, nullptr, &id);
    return id;
}

// The slot label carries the lesson's times as text, for example "10:00 - 10:40", and the figures
// for ended and running lessons come from it. A teacherId of 0 is used for a slot without a
// teacher.
void addLesson(const QString &grade, const QString &day, const QString &slot, int teacherId,
    const QString &room, const QString &subject = QStringLiteral("Mathematics"))
{
    TimetableSlotRecord r;
    r.gradeLevel = grade;
    r.dayOfWeek = day;
    r.slotLabel = slot;
    r.subject = subject;
    r.teacherId = teacherId;
    r.room = room;
    QVERIFY(DatabaseManager::instance().saveTimetableSlot(r));
}

// One figure of the snapshot by name, as a number.
double figureOf(const DashboardMetrics &m, const QString &figure)
{
    // Lets a data row name the figure it checks. Whole counts widen to double, so one column type
    // serves them all.
    if (figure == QLatin1String("learners"))
        return m.totalStudents;
    if (figure == QLatin1String("boys"))
        return m.totalBoys;
    if (figure == QLatin1String("collected"))
        return m.totalCollected;
    if (figure == QLatin1String("attendance"))
        return m.attendancePercent;
    // The average is searched by subject because the list's order depends on the scores and may
    // change with the write under test.
    if (figure == QLatin1String("maths")) {
        for (const SubjectAverageRow &row : m.subjectAverages) {
            if (row.subject == QLatin1String("Mathematics"))
                return row.averageScore;
        }
    }
    // Reached for an unknown name or when Mathematics has no average yet. No expected value is
    // negative, so a misspelt figure fails the comparison instead of passing as 0.
    return -1.0;
}

// Two learners (one with a mark of every kind), fees, marks and attendance
// on earlier days only.
void addKeptFiguresSchool()
{
    // A1 must be added directly before A2: the marks below go to this id and the next one. The
    // "before" values of the data rows come from here: 2 learners, 1 boy, 400 collected and a
    // Mathematics average of 60.
    const int a = addLearner(
        QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QStringLiteral("Boarder"));
    addLearner(
        QStringLiteral("A2"), QStringLiteral("Grade 3"), QStringLiteral("Female"), QStringLiteral("Day"));
    addFee(a, QStringLiteral("INVOICE"), QStringLiteral("Invoice"), 1000, QStringLiteral("2026-01-05"));
    addFee(a, QStringLiteral("PAYMENT"), QStringLiteral("Cash"), 400, QStringLiteral("2026-01-06"));
    addMarks(a, QStringLiteral("2026-03-02"), {"Present", "Absent"});
    addMarks(a, QStringLiteral("2026-03-03"), {"Present", "Present"});
    run(QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                       "exam_type, score, rubric_level, points, competency_summary, teacher_remarks, "
                       "assessed_at) VALUES (%1, 'kenyan_cbc', 'Mathematics', 'Term 1', '2026', 'CAT', 60, "
                       "'ME1', 0, '', '', '2026-03-01')")
            .arg(a));
}

} // namespace

// Qt Test finds the private slots by name. It calls init() and cleanup() around each test
// function, and again for each data row; a slot ending in _data supplies the rows for the test of
// the same name. Tests thus share no rows and can run in any order or alone.
class TestDashboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyOrClosedDatabase();
    void learnerCounts();
    void learnerDistribution_data();
    void learnerDistribution();
    void feeFigures();
    void attendanceRates();
    void todayRateSaysHowMuchOfTheRegisterWasTaken_data();
    void todayRateSaysHowMuchOfTheRegisterWasTaken();
    void academicSpread();
    void staffPresenceAndLessons();
    void teachingFiguresCountTeachingRolesOnly_data();
    void teachingFiguresCountTeachingRolesOnly();
    void dutyRosterAndActivity();
    void keptFiguresFollowEveryWrite_data();
    void keptFiguresFollowEveryWrite();
    void keptFiguresBelongToTheirDatabase();
    void keptCoverageFollowsClassesMarksAndTheDay();

private:
    // Owned here and replaced by init(), so its lifetime spans exactly one test or data row.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestDashboard::init()
{
    // This moment is "now" for the tests that don't set the clock themselves. Rows dated
    // 2026-03-11 count as today's, the week's Monday is 2026-03-09, and 10:40 falls exactly
    // between two lesson slots. Changing it breaks the expected values in many tests.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 11), QTime(10, 40)));
    env->freshDatabase();
    // A Wednesday.
}

void TestDashboard::cleanup()
{
    // Runs after a failed test too, so the next one doesn't inherit its environment.
    env.reset();
}

// An empty database and a closed one must both give a snapshot of zeros, empty lists and the
// placeholder text for the roster, so a caller can show the result without asking first whether a
// school is open.
void TestDashboard::emptyOrClosedDatabase()
{
    DatabaseManager &db = DatabaseManager::instance();
    DashboardMetrics m = db.dashboardStatistics();
    QCOMPARE(m.totalStudents, 0);
    QCOMPARE(m.attendancePercent, 0.0);
    QCOMPARE(m.dutyRosterText, QStringLiteral("No duty roster assigned yet"));
    QVERIFY(m.facultyPresence.isEmpty());

    // From here there is no open database, so the calls below check that the readers return their
    // defaults rather than figures left from the call above.
    db.close();
    m = db.dashboardStatistics();
    QCOMPARE(m.totalInvoiced, 0.0);
    QVERIFY(m.subjectAverages.isEmpty());
    QCOMPARE(m.dutyRosterText, QStringLiteral("No duty roster assigned yet"));
    QCOMPARE(db.learnerDistribution().total, 0);
}

// Counts active learners only: the graduated A5 is in none of the figures. Day scholars are all
// those who don't board, so A3 with no boarding status is one of them, and boarders and day
// scholars always add up to the total, here 2 + 2 = 4.
void TestDashboard::learnerCounts()
{
    addLearner(
        QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QStringLiteral("Boarder"));
    // The leading blank in " female" must not keep her out of the girls.
    addLearner(QStringLiteral("A2"), QStringLiteral("Grade 10"), QStringLiteral(" female"),
        QStringLiteral("Day Scholar"));
    addLearner(QStringLiteral("A3"), QStringLiteral("Grade 2"), QStringLiteral("M"), QString());
    // "Other" is neither boy nor girl, which is why 2 boys and 1 girl make 3 of 4 learners. The
    // upper-case BOARDING still counts as a boarder.
    addLearner(
        QStringLiteral("A4"), QStringLiteral("Grade 2"), QStringLiteral("Other"), QStringLiteral("BOARDING"));
    addLearner(QStringLiteral("A5"), QStringLiteral("Grade 2"), QStringLiteral("Male"),
        QStringLiteral("Boarder"), QStringLiteral("Graduated"));
    const DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    QCOMPARE(m.totalStudents, 4);
    QCOMPARE(m.totalBoys, 2);
    QCOMPARE(m.totalGirls, 1);
    QCOMPARE(m.totalBoarders, 2);
    QCOMPARE(m.totalDayScholars, 2);
    // Grades are ordered as text, so "Grade 10" stands before "Grade 2". The three in Grade 2 are
    // A1, A3 and A4.
    const QList<QPair<QString, int>> byGrade{{QStringLiteral("Grade 10"), 1}, {QStringLiteral("Grade 2"), 3}};
    QCOMPARE(m.studentsByGrade, byGrade);
}

// Each row describes one learner and says which of the three counts that learner should raise. The
// expected values are flags because the test adds just one other learner, who raises none of them.
void TestDashboard::learnerDistribution_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("boarding");
    QTest::addColumn<QString>("upi");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("boy");
    QTest::addColumn<bool>("boarder");
    QTest::addColumn<bool>("registered");
    QTest::newRow("male boarder") << "male"
                                  << "Boarder"
                                  << "A12345"
                                  << "Active" << true << true << true;
    QTest::newRow("M, upper-case boarding") << "M"
                                            << "BOARDING"
                                            << ""
                                            << "Active" << true << true << false;
    // The word may stand anywhere in the status, not only at its start.
    QTest::newRow("board within the text") << "Male"
                                           << "Weekly board"
                                           << ""
                                           << "Active" << true << true << false;
    QTest::newRow("female day") << "Female"
                                << "Day"
                                << ""
                                << "Active" << false << false << false;
    QTest::newRow("empty gender and boarding") << ""
                                               << ""
                                               << ""
                                               << "Active" << false << false << false;
    QTest::newRow("other gender") << "Other"
                                  << "Day"
                                  << ""
                                  << "Active" << false << false << false;
    // Blanks and a tab are no UPI, so a comparison with empty text alone would count this learner
    // wrongly.
    QTest::newRow("blank UPI") << "Male"
                               << "Day"
                               << " \t "
                               << "Active" << true << false << false;
    QTest::newRow("padded UPI") << "Male"
                                << "Day"
                                << "  X9 "
                                << "Active" << true << false << true;
    // Unlike the dashboard's learner counts, which leave graduates out, this distribution includes
    // them.
    QTest::newRow("graduated counts") << "Male"
                                      << "Boarder"
                                      << "U1"
                                      << "Graduated" << true << true << true;
}

// The academic summary's counts: every status, "M" first for boys, "board"
// anywhere, a UPI that is more than blanks.
void TestDashboard::learnerDistribution()
{
    QFETCH(QString, gender);
    QFETCH(QString, boarding);
    QFETCH(QString, upi);
    QFETCH(QString, status);
    QFETCH(bool, boy);
    QFETCH(bool, boarder);
    QFETCH(bool, registered);
    const int id = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), gender, boarding, status);
    QVERIFY(id > 0);
    QSqlQuery q(connection());
    // addLearner always stores an empty UPI, so the row's value is written afterwards.
    q.prepare(QStringLiteral("UPDATE students SET nemis_upi = ? WHERE id = ?"));
    q.addBindValue(upi);
    q.addBindValue(id);
    QVERIFY(q.exec());
    // A girl who is a day scholar without a UPI raises the total to 2 and nothing else. A count
    // that lost its condition would show 2 where 0 or 1 is expected.
    QVERIFY(addLearner(
                QStringLiteral("A2"), QStringLiteral("Grade 2"), QStringLiteral("F"), QStringLiteral("Day"))
        > 0);

    const LearnerDistribution counts = DatabaseManager::instance().learnerDistribution();
    QCOMPARE(counts.total, 2);
    QCOMPARE(counts.boys, boy ? 1 : 0);
    QCOMPARE(counts.boarders, boarder ? 1 : 0);
    QCOMPARE(counts.registered, registered ? 1 : 0);
}

// Works through one learner's account. Invoiced is invoices less credit notes: 10000 - 2500 =
// 7500. Collected is the sum of payments: 500 to 507 make 4028, and 1000.25 more gives 5028.25.
// The balance is 7500 - 5028.25 = 2471.75.
void TestDashboard::feeFigures()
{
    const int a
        = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    addFee(a, QStringLiteral("INVOICE"), QStringLiteral("Invoice"), 10000, QStringLiteral("2026-01-05"));
    addFee(a, QStringLiteral("CREDIT_NOTE"), QStringLiteral("Credit"), 2500, QStringLiteral("2026-01-06"));
    // The amount is large on purpose: a type that is neither invoice, credit note nor payment must
    // leave all totals alone, and 99999 would show up in any of them.
    addFee(a, QStringLiteral("BURSARY"), QStringLiteral("Other"), 99999, QStringLiteral("2026-01-06"));
    // Payments in eight months of which six are shown, oldest first.
    const QStringList months{
        "2025-06", "2025-07", "2025-09", "2025-10", "2025-12", "2026-01", "2026-02", "2026-03"};
    // Each month gets its own amount, 500 for the first up to 507 for the last, so a dropped or
    // swapped month is visible in the result. Odd positions are paid by M-Pesa, even ones in cash.
    // The last date, 2026-03-15, lies after the fixed today and is counted all the same.
    for (int i = 0; i < months.size(); ++i) {
        addFee(a, QStringLiteral("PAYMENT"), i % 2 ? QStringLiteral("M-Pesa") : QStringLiteral("Cash"),
            500 + i, months.at(i) + QStringLiteral("-15"));
    }
    // A second payment in March 2026 shows that a month is summed: 507 + 1000.25 = 1507.25.
    addFee(a, QStringLiteral("PAYMENT"), QStringLiteral("Bank"), 1000.25, QStringLiteral("2026-03-01"));
    const DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    QCOMPARE(m.totalInvoiced, 7500.0);
    QCOMPARE(m.totalCollected, 5028.25);
    QCOMPARE(m.outstandingBalance, 2471.75);
    QStringList monthly;
    for (const auto &[month, amount] : m.monthlyCollections)
        monthly << QStringLiteral("%1=%2").arg(month).arg(amount);
    // The gaps in the calendar (November 2025) are not filled with zeros: the six shown are the
    // latest months that have payments. The text form holds six significant digits, just enough
    // for 1507.25; a larger amount with cents would be rounded here.
    QCOMPARE(monthly,
        QStringList(
            {"2025-09=502", "2025-10=503", "2025-12=504", "2026-01=505", "2026-02=506", "2026-03=1507.25"}));
    QStringList methods;
    for (const auto &[method, amount] : m.collectionsByMethod)
        methods << QStringLiteral("%1=%2").arg(method).arg(amount);
    // Largest amount first, and over all eight months, not only the six shown above: M-Pesa is 501
    // + 503 + 505 + 507 = 2016 and cash 500 + 502 + 504 + 506 = 2012.
    QCOMPARE(methods, QStringList({"M-Pesa=2016", "Cash=2012", "Bank=1000.25"}));
    // The academic summary's lighter reader gives the same fee figures.
    const DashboardMetrics light = DatabaseManager::instance().academicSummaryFigures();
    QCOMPARE(light.totalInvoiced, m.totalInvoiced);
    QCOMPARE(light.totalCollected, m.totalCollected);
    QCOMPARE(light.outstandingBalance, m.outstandingBalance);

    // Payments above the invoices never make the balance negative, and
    // credit notes above the invoices never make the invoiced total negative.
    addFee(a, QStringLiteral("CREDIT_NOTE"), QStringLiteral("Credit"), 50000, QStringLiteral("2026-03-02"));
    const DashboardMetrics after = DatabaseManager::instance().dashboardStatistics();
    QCOMPARE(after.totalInvoiced, 0.0);
    QCOMPARE(after.outstandingBalance, 0.0);
    // What was paid and credited above the invoices is the credit the
    // school holds, shown as one rather than hidden behind the 0.
    QCOMPARE(m.feeCredit, 0.0);
    // Credit notes of 52500 exceed the invoices of 10000 by 42500; with the 5028.25 paid, the
    // school holds 47528.25.
    QCOMPARE(after.feeCredit, 47528.25);
}

// Rates are taken over the marks of a day, not over all learners: six are enrolled, five are
// marked today and four of those attended, which gives 80%. "Late" counts as attended.
void TestDashboard::attendanceRates()
{
    const int first
        = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    // Added straight after the first, so ids first to first + 5 exist for addMarks.
    for (int i = 2; i <= 6; ++i)
        addLearner(
            QStringLiteral("A%1").arg(i), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    // Monday 2026-03-09: 1 of 2 present; Tuesday: none; today: 4 of 5.
    addMarks(first, QStringLiteral("2026-03-09"), {"Present", "Absent"});
    addMarks(first, QStringLiteral("2026-03-11"), {"Present", "Late", "Present", "Absent", "Present"});
    // A mark from the Monday before. It would lift this week's Monday from 1 of 2 to 2 of 3 if the
    // week's figures were grouped by weekday name alone.
    addMarks(first, QStringLiteral("2026-03-02"), {"present"});

    DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    QCOMPARE(m.attendancePercent, 80.0);
    QVERIFY(m.registerTakenToday);
    // Wednesday: Thursday and Friday are still to come.
    QCOMPARE(m.weekdaysSoFar, 3);
    // Index 0 is Monday and 4 is Friday. A 0 can mean no register or a day still to come, so it
    // has to be read together with weekdayRegisterTaken.
    const std::array<double, 5> week{50.0, 0.0, 80.0, 0.0, 0.0};
    QCOMPARE(m.weekdayAttendance, week);
    // Tuesday's 0 is no register, not a rate of 0%.
    const std::array<bool, 5> taken{true, false, true, false, false};
    QCOMPARE(m.weekdayRegisterTaken, taken);

    // A day without marks has no rate of its own: older marks never stand in
    // for today's register.
    Clock::setFixed(QDateTime(QDate(2026, 3, 12), QTime(9, 0)));
    // Nothing was written since the last call; only the day changed. The new snapshot must still
    // differ, so the date has to be part of what decides whether a figure can be used again.
    m = DatabaseManager::instance().dashboardStatistics();
    QVERIFY(!m.registerTakenToday);
    QCOMPARE(m.attendancePercent, 0.0);
    QCOMPARE(m.weekdaysSoFar, 4);
    QCOMPARE(m.weekdayAttendance[3], 0.0);
    // Wednesday keeps its rate once it is no longer today.
    QCOMPARE(m.weekdayAttendance[2], 80.0);
    // At the weekend the whole week has passed.
    Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    QCOMPARE(DatabaseManager::instance().dashboardStatistics().weekdaysSoFar, 5);
}

void TestDashboard::todayRateSaysHowMuchOfTheRegisterWasTaken_data()
{
    QTest::addColumn<QStringList>("gradeTwo");   // today's marks of Grade 2 East's three learners
    QTest::addColumn<QStringList>("gradeThree"); // and of Grade 3 East's two
    QTest::addColumn<QString>("coverage");
    QTest::newRow("no register") << QStringList() << QStringList() << "No register taken today";
    // One portal punch in the school reads 100%: the coverage goes with it.
    QTest::newRow("one learner") << QStringList{"Present"} << QStringList()
                                 << "1 of 5 marked, 1 of 2 classes";
    QTest::newRow("one class of two")
        << QStringList{"Present", "Absent", "Present"} << QStringList() << "3 of 5 marked, 1 of 2 classes";
    // "Late" and "Absent" are marks as well: coverage asks whether a learner was marked, not
    // whether they came.
    QTest::newRow("whole school") << QStringList{"Present", "Absent", "Present"}
                                  << QStringList{"Late", "Present"} << "5 of 5 marked, 2 of 2 classes";
}

// A percentage alone can't tell one marked learner from a full school, so the coverage text counts
// marked learners and the classes with at least one mark, each against the active total. The
// transferred learner in Grade 4 would otherwise make it 6 learners and 3 classes.
void TestDashboard::todayRateSaysHowMuchOfTheRegisterWasTaken()
{
    QFETCH(QStringList, gradeTwo);
    QFETCH(QStringList, gradeThree);
    QFETCH(QString, coverage);
    const int two
        = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    addLearner(QStringLiteral("A2"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    addLearner(QStringLiteral("A3"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    const int three
        = addLearner(QStringLiteral("B1"), QStringLiteral("Grade 3"), QStringLiteral("Male"), QString());
    addLearner(QStringLiteral("B2"), QStringLiteral("Grade 3"), QStringLiteral("Male"), QString());
    // A learner who has left is no part of today's register.
    addLearner(QStringLiteral("C1"), QStringLiteral("Grade 4"), QStringLiteral("Male"), QString(),
        QStringLiteral("Transferred"));
    // Grade 2's three learners were added first and in a row, so its marks stay inside that class,
    // and those starting at "three" stay inside Grade 3. A row must not list more marks than its
    // class has learners.
    addMarks(two, QStringLiteral("2026-03-11"), gradeTwo);
    addMarks(three, QStringLiteral("2026-03-11"), gradeThree);
    // Yesterday's full register is no figure for today.
    addMarks(two, QStringLiteral("2026-03-10"), {"Present", "Present", "Present", "Present", "Present"});

    const DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    // Grade 2's marks alone decide this because no data row marks Grade 3 without Grade 2. A new
    // row that does so needs another condition here.
    QCOMPARE(m.registerTakenToday, !gradeTwo.isEmpty());
    QCOMPARE(todayAttendanceCoverage(m), coverage);
}

// Covers two summaries of the same marks. Rubric counts group levels by their letters, so EE1 and
// EE2 both count as EE; subject averages use the scores and turn the average back into a level
// band.
void TestDashboard::academicSpread()
{
    const int a
        = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    // All marks belong to the one learner; subject, score, level and curriculum are what the
    // figures depend on. QVERIFY returns from the lambda only, which works because the lambda
    // returns nothing.
    const auto mark
        = [&](const QString &subject, double score, const QString &level, const QString &curriculum) {
              QSqlQuery q(connection());
              q.prepare(QStringLiteral(
                  "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                  "exam_type, score, rubric_level, points, competency_summary, teacher_remarks, "
                  "assessed_at) VALUES (?, ?, ?, 'Term 1', '2026', 'End Term', ?, ?, 0, '', '', "
                  "'2026-03-01')"));
              q.addBindValue(a);
              q.addBindValue(curriculum);
              q.addBindValue(subject);
              q.addBindValue(score);
              q.addBindValue(level);
              QVERIFY(q.exec());
          };
    mark(QStringLiteral("Mathematics"), 95, QStringLiteral("EE1"), QStringLiteral("kenyan_cbc"));
    mark(QStringLiteral("Mathematics"), 85, QStringLiteral("EE2"), QStringLiteral("kenyan_cbc"));
    // The blanks around the level must be trimmed before it is grouped, or ME would get a second
    // entry.
    mark(QStringLiteral("English"), 72, QStringLiteral(" ME1 "), QStringLiteral("kenyan_cbc"));
    mark(QStringLiteral("English"), 40, QStringLiteral("B+"), QStringLiteral(""));
    // Without a level this mark is missing from the rubric counts, yet its score still enters the
    // average: (72 + 40 + 50) / 3 = 54.
    mark(QStringLiteral("English"), 50, QStringLiteral(""), QStringLiteral(""));

    const DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    QMap<QString, int> rubric{
        {QStringLiteral("EE"), 2}, {QStringLiteral("ME"), 1}, {QStringLiteral("B+"), 1}};
    QCOMPARE(m.rubricCounts, rubric);
    QCOMPARE(m.subjectAverages.size(), 2);
    // Mathematics with 90 stands before English with 54, so the list isn't in alphabetical order.
    QCOMPARE(m.subjectAverages.at(0).subject, QStringLiteral("Mathematics"));
    QCOMPARE(m.subjectAverages.at(0).averageScore, 90.0);
    QCOMPARE(m.subjectAverages.at(0).entries, 2);
    QCOMPARE(
        m.subjectAverages.at(0).band, QStringLiteral("EE1 (Outstanding mastery of strand competencies)"));
    QCOMPARE(m.subjectAverages.at(1).subject, QStringLiteral("English"));
    QCOMPARE(m.subjectAverages.at(1).averageScore, 54.0);
    QVERIFY(m.subjectAverages.at(1).band.startsWith(QLatin1String("AE1 (")));

    // The academic summary's lighter reader gives the same marks.
    const DashboardMetrics light = DatabaseManager::instance().academicSummaryFigures();
    // Compared field by field, so a change to one reader that is not made in the other shows up
    // here.
    QCOMPARE(light.rubricCounts, m.rubricCounts);
    QCOMPARE(light.subjectAverages.size(), m.subjectAverages.size());
    for (int i = 0; i < m.subjectAverages.size(); ++i) {
        QCOMPARE(light.subjectAverages.at(i).subject, m.subjectAverages.at(i).subject);
        QCOMPARE(light.subjectAverages.at(i).averageScore, m.subjectAverages.at(i).averageScore);
        QCOMPARE(light.subjectAverages.at(i).band, m.subjectAverages.at(i).band);
    }
}

// Uses two active staff and one on leave to check who is present, which lessons have ended or are
// running, and what each row of the faculty list says. Expected values depend on the clock of
// 10:40 on a Wednesday.
void TestDashboard::staffPresenceAndLessons()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int jane
        = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"), QStringLiteral("Grade 4"));
    const int peter = addStaff(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    const int mary = addStaff(
        QStringLiteral("STF-003"), QStringLiteral("Mary Achieng"), QString(), QStringLiteral("On Leave"));

    // The later punch is written first, so the clock-in of 07:15 has to come from the earliest
    // time and not from the first row. Both punches are one person's and count once. The "T" and
    // the blank between date and time must be read alike.
    addPunch(jane, QStringLiteral("101"), QStringLiteral("2026-03-11T07:45:10"));
    addPunch(jane, QStringLiteral("101"), QStringLiteral("2026-03-11T07:15:00"));
    addPunch(peter, QStringLiteral("102"), QStringLiteral("2026-03-11 08:02:00"));
    addPunch(0, QStringLiteral("999"), QStringLiteral("2026-03-11 08:30:00"));
    // Three unknown devices on Monday for two active staff would be 150%, which puts the cap to
    // the test.
    addPunch(0, QStringLiteral("998"), QStringLiteral("2026-03-09 08:30:00"));
    addPunch(0, QStringLiteral("997"), QStringLiteral("2026-03-09 08:31:00"));
    addPunch(0, QStringLiteral("996"), QStringLiteral("2026-03-09 08:32:00"));
    addPunch(jane, QStringLiteral("101"), QStringLiteral("2026-03-10 07:00:00"));
    // A learner's punch on Tuesday. If it counted as staff, Tuesday would show 100% instead of
    // Jane's 1 of 2, or 50%.
    addPunch(7, QStringLiteral("555"), QStringLiteral("2026-03-10 07:00:00"), QStringLiteral("STUDENT"));

    // Wednesday 10:40: Jane's 10:00 - 10:40 lesson has ended, Peter's runs.
    addLesson(QStringLiteral("Grade 4"), QStringLiteral("Wednesday"), QStringLiteral("10:00 - 10:40"), jane,
        QStringLiteral("R4"));
    // The day is in lower case and the slot has no blanks around its dash; both must be
    // understood. A lesson runs from its start up to, but not including, its end, so at 10:40 this
    // one has begun and the one before is over.
    addLesson(QStringLiteral("Grade 5"), QStringLiteral("wednesday"), QStringLiteral("10:40-11:20"), peter,
        QStringLiteral("Lab"), QStringLiteral("Science"));
    // Added after Peter's running lesson but earlier in the day. His row must name the Lab, so a
    // running lesson goes before the first of the day.
    addLesson(QStringLiteral("Grade 3"), QStringLiteral("Wednesday"), QStringLiteral("08:00 - 08:40"), peter,
        QStringLiteral("R3"));
    // Has no times in its label. It counts among the 4 slots of today but is neither completed nor
    // in progress, which is why 2 + 1 don't add up to 4.
    addLesson(QStringLiteral("Grade 4"), QStringLiteral("Wednesday"), QStringLiteral("Break"), 0,
        QStringLiteral(""));
    addLesson(QStringLiteral("Grade 4"), QStringLiteral("Monday"), QStringLiteral("08:00 - 08:40"), jane,
        QStringLiteral("R4"));

    const DashboardMetrics m = db.dashboardStatistics();
    QCOMPARE(m.activeStaff, 2);
    // Jane and Peter teach (their logins are the Teacher's); every staff
    // punch identity of today counts as present, device 999 included.
    QCOMPARE(m.teachingStaff, 2);
    QCOMPARE(m.teachersPresent, 3);
    QCOMPARE(m.lessonsToday, 4);
    QCOMPARE(m.lessonsCompleted, 2);
    QCOMPARE(m.lessonsInProgress, 1);
    // Monday: three unmapped devices for two active staff, capped at 100.
    const std::array<double, 5> presence{100.0, 50.0, 100.0, 0.0, 0.0};
    QCOMPARE(m.weekdayStaffPresence, presence);
    const std::array<bool, 5> recorded{true, true, true, false, false};
    QCOMPARE(m.weekdayStaffRecorded, recorded);

    // Staff on leave are listed too. The rows follow the order of adding, which is also that of
    // the staff numbers, but not of the names; the lookups by index below rely on it.
    QCOMPARE(m.facultyPresence.size(), 3);
    const FacultyPresenceRecord &j = m.facultyPresence.at(0);
    QCOMPARE(j.homeroom, QStringLiteral("Grade 4"));
    QCOMPARE(j.clockIn, QStringLiteral("07:15 %1 Clocked In").arg(kEmDash));
    QCOMPARE(j.status, QStringLiteral("On Campus"));
    // No lesson of Jane's runs now: the first one today says where she is.
    QCOMPARE(j.currentRoom, QStringLiteral("R4"));
    QCOMPARE(j.currentSubject, QStringLiteral("Mathematics"));
    // Counts the whole week: one lesson on Wednesday and one on Monday.
    QCOMPARE(j.weeklyPeriods, 2);
    const FacultyPresenceRecord &p = m.facultyPresence.at(1);
    QCOMPARE(p.status, QStringLiteral("In Lesson"));
    QCOMPARE(p.currentRoom, QStringLiteral("Lab"));
    QCOMPARE(p.currentSubject, QStringLiteral("Science"));
    QCOMPARE(p.homeroom, QStringLiteral("Unassigned"));
    const FacultyPresenceRecord &a = m.facultyPresence.at(2);
    QCOMPARE(a.clockIn, QStringLiteral("Not Clocked In"));
    // For someone away, the staff status itself is shown rather than a state worked out from
    // punches and lessons.
    QCOMPARE(a.status, QStringLiteral("On Leave"));
    QCOMPARE(a.currentRoom, kEmDash);
    QCOMPARE(a.weeklyPeriods, 0);
    QCOMPARE(a.duty, kEmDash);
    QVERIFY(a.currentSubject.isEmpty());
    Q_UNUSED(mary);

    // With no active staff the week's staff rates stay 0.
    run(QStringLiteral("UPDATE staff SET status = 'Away'"));
    const std::array<double, 5> none{};
    QCOMPARE(db.dashboardStatistics().weekdayStaffPresence, none);
    const std::array<bool, 5> unrecorded{};
    // The punches are still in the log, but with nobody active to measure them against, no day
    // counts as recorded.
    QCOMPARE(db.dashboardStatistics().weekdayStaffRecorded, unrecorded);
}

void TestDashboard::teachingFiguresCountTeachingRolesOnly_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("accountRole"); // empty: the login the registry made
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("teaching");
    // The portal showed "TEACHING STAFF 0 / 3" over a Bursar and a Nurse.
    QTest::newRow("teacher") << "Senior Teacher - Mathematics"
                             << ""
                             << "Active" << true;
    QTest::newRow("subject department") << "Sciences"
                                        << ""
                                        << "Active" << true;
    QTest::newRow("bursar") << "School Bursar"
                            << ""
                            << "Active" << false;
    QTest::newRow("nurse") << "School Nurse"
                           << ""
                           << "Active" << false;
    // Both this row and the next have the same department, so only the role of the login decides:
    // a Head Teacher is counted as teaching, a Principal is not.
    QTest::newRow("head teacher's account") << "Administration"
                                            << "Head Teacher"
                                            << "Active" << true;
    QTest::newRow("principal's account") << "Administration"
                                         << "Principal"
                                         << "Active" << false;
    QTest::newRow("teacher on leave") << "Languages"
                                      << ""
                                      << "On Leave" << false;
}

// Follows one staff member through both counts. Active staff depends on the status alone, teaching
// staff on the status and the role together, so a bursar raises the first and not the second.
void TestDashboard::teachingFiguresCountTeachingRolesOnly()
{
    QFETCH(QString, department);
    QFETCH(QString, accountRole);
    QFETCH(QString, status);
    QFETCH(bool, teaching);
    StaffRecord s;
    s.staffNo = QStringLiteral("STF-001");
    s.fullName = QStringLiteral("Jane Wanjiru");
    s.roleDepartment = department;
    s.status = status;
    int id = 0;
    QVERIFY(DatabaseManager::instance().saveStaffMember(s, nullptr, &id));
    // The login only exists once the member is saved, so its role is changed afterwards. Rows with
    // an empty role test the one the registry derived from the department.
    if (!accountRole.isEmpty()) {
        QSqlQuery q(connection());
        q.prepare(QStringLiteral("UPDATE users SET role = ? WHERE staff_id = ?"));
        q.addBindValue(accountRole);
        q.addBindValue(id);
        QVERIFY(q.exec());
    }
    addPunch(id, QStringLiteral("101"), QStringLiteral("2026-03-11 07:30:00"));

    const DashboardMetrics m = DatabaseManager::instance().dashboardStatistics();
    QCOMPARE(m.activeStaff, status == QLatin1String("Active") ? 1 : 0);
    QCOMPARE(m.teachingStaff, teaching ? 1 : 0);
}

// The roster text joins the current week's duties in the order they were saved, so Jane appears
// twice and Peter, without an area, as "Peter Kamau ()". The faculty list shows one duty per
// person instead.
void TestDashboard::dutyRosterAndActivity()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int jane = addStaff(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    const int peter = addStaff(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    // An earlier week stays in the roster but no longer says who is on duty.
    TeacherDutyRecord earlier;
    earlier.teacherId = peter;
    earlier.weekLabel = QStringLiteral("Week 1 (Term 1)");
    earlier.dutyArea = QStringLiteral("Dormitories");
    QVERIFY(db.saveTeacherDuty(earlier));
    // One record is reused for three saves. Only teacher and area change, so all three carry the
    // same default week label and belong together, apart from the earlier week above.
    TeacherDutyRecord duty;
    duty.teacherId = jane;
    duty.dutyArea = QStringLiteral("Main Gate");
    QVERIFY(db.saveTeacherDuty(duty));
    duty.teacherId = peter;
    duty.dutyArea = QString();
    QVERIFY(db.saveTeacherDuty(duty));
    duty.teacherId = jane;
    duty.dutyArea = QStringLiteral("Library");
    QVERIFY(db.saveTeacherDuty(duty));

    // Inserted after all the saves, and expected at the head of the activity list.
    run(QStringLiteral("INSERT INTO audit_logs (actor, action, details, created_at) "
                       "VALUES ('admin', 'LOGIN', 'Signed in', '2026-03-11 07:00:00')"));

    const DashboardMetrics m = db.dashboardStatistics();
    const QString bullet = QStringLiteral(" %1 ").arg(QChar(0x2022));
    QCOMPARE(m.dutyRosterText,
        QStringList({"Jane Wanjiru (Main Gate)", "Peter Kamau ()", "Jane Wanjiru (Library)"}).join(bullet));
    // Jane's first duty is shown, not the Library that was saved later.
    QCOMPARE(m.facultyPresence.at(0).duty, QStringLiteral("Main Gate"));
    // An empty area shows as the dash, and Peter's Dormitories of the earlier week must not fill
    // the gap.
    QCOMPARE(m.facultyPresence.at(1).duty, kEmDash);
    QVERIFY(!m.recentActivity.isEmpty());
    QCOMPARE(m.recentActivity.first(),
        QStringLiteral("[2026-03-11 07:00:00] admin %1 LOGIN: Signed in").arg(kEmDash));
}

// Each row holds one write, the figure it changes and that figure's value before and after. The
// test runs the statement twice, first inside a transaction that is rolled back, so it has to work
// both times from the same starting rows. Qt Test checks the type of every value against its
// column, hence 2.0 and not 2.
void TestDashboard::keptFiguresFollowEveryWrite_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");

    const QString newLearner = QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES ('A3', "
        "'L', 'Male', '2016-01-01', '', 'Grade 2', 'East', '', 'Day', '', '', '', 'Active', 'x')");
    QTest::newRow("learner added") << newLearner << "learners" << 2.0 << 3.0;
    QTest::newRow("learner's status") << "UPDATE students SET status = 'Graduated' WHERE admission_no = 'A2'"
                                      << "learners" << 2.0 << 1.0;
    QTest::newRow("learner's gender") << "UPDATE students SET gender = 'Male' WHERE admission_no = 'A2'"
                                      << "boys" << 1.0 << 2.0;
    // A2's register keeps her in the file (no delete takes it): she leaves.
    QTest::newRow("learner left") << "UPDATE students SET status = 'Graduated' WHERE admission_no = 'A2'"
                                  << "learners" << 2.0 << 1.0;
    QTest::newRow("payment added")
        << "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
           "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'R-9', id, 'PAYMENT', "
           "'Tuition', 'Bank', '', 250, 'Term 1', '2026', '2026-02-01', 'B' FROM students WHERE admission_no "
           "= 'A1'"
        << "collected" << 400.0 << 650.0;
    // The row count stays the same here, so a check that only compares the number of rows would
    // miss the change from 400 to 300.
    QTest::newRow("payment's amount") << "UPDATE fee_transactions SET amount = 300 WHERE tx_type = 'PAYMENT'"
                                      << "collected" << 400.0 << 300.0;
    QTest::newRow("payment removed") << "DELETE FROM fee_transactions WHERE tx_type = 'PAYMENT'"
                                     << "collected" << 400.0 << 0.0;
    // SQLite can empty a table without visiting its rows when a DELETE has no condition, so this
    // write may leave fewer traces than a row-by-row one. It is a case of its own for that reason.
    QTest::newRow("every payment removed at once") << "DELETE FROM fee_transactions"
                                                   << "collected" << 400.0 << 0.0;
    // The second score moves the average from 60 to (60 + 80) / 2 = 70.
    QTest::newRow("mark added")
        << "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
           "score, "
           "rubric_level, points, competency_summary, teacher_remarks, assessed_at) SELECT id, 'kenyan_cbc', "
           "'Mathematics', 'Term 2', '2026', 'CAT', 80, 'EE2', 0, '', '', 'x' FROM students WHERE "
           "admission_no "
           "= 'A1'"
        << "maths" << 60.0 << 70.0;
    QTest::newRow("mark's score") << "UPDATE assessments SET score = 64"
                                  << "maths" << 60.0 << 64.0;
}

// The whole-table figures are kept between calls; every kind of write to
// their tables is seen by the next call, from this connection or another,
// and a write that is rolled back takes its figures back with it.
void TestDashboard::keptFiguresFollowEveryWrite()
{
    QFETCH(QString, sql);
    QFETCH(QString, figure);
    QFETCH(double, before);
    QFETCH(double, after);
    addKeptFiguresSchool();
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(figureOf(db.dashboardStatistics(), figure), before);
    // The same question without a write in between: the repeated call must give the same value.
    QCOMPARE(figureOf(db.dashboardStatistics(), figure), before);

    // Written and rolled back on this connection.
    run(QStringLiteral("BEGIN"));
    run(sql);
    // Asked before the rollback on purpose, so the uncommitted value gets a chance to be kept. The
    // next check fails if it outlives the transaction.
    QCOMPARE(figureOf(db.dashboardStatistics(), figure), after);
    run(QStringLiteral("ROLLBACK"));
    QCOMPARE(figureOf(db.dashboardStatistics(), figure), before);

    // Written by another connection to the same file.
    {
        // A second connection in the same process, with its own name so that it doesn't replace
        // the manager's. The braces matter: the handle and the query must be gone before
        // removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(connection().databaseName());
        QVERIFY(other.open());
        QSqlQuery q(other);
        // SQLite holds the foreign key setting per connection, so it is switched on here before
        // the write. The manager's connection has no transaction open at this point; one holding a
        // write lock would block this statement.
        QVERIFY2(q.exec(QStringLiteral("PRAGMA foreign_keys = ON")) && q.exec(sql), qPrintable(sql));
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // This connection did not do the writing, so the change must be noticed from the database
    // itself.
    QCOMPARE(figureOf(db.dashboardStatistics(), figure), after);
}

// Figures kept for one school are never shown for another whose tables
// happen to be in the same state of writing.
void TestDashboard::keptFiguresBelongToTheirDatabase()
{
    addKeptFiguresSchool();
    DatabaseManager &db = DatabaseManager::instance();
    // Fills the kept figures for the first school before the copy is made.
    QCOMPARE(db.dashboardStatistics().totalStudents, 2);
    // Read before the manager opens the copy, since connection() follows whichever file is open.
    const QString first = connection().databaseName();
    const QString copy = env->path(QStringLiteral("copy.sqlite3"));
    // Writes a full copy into a new file, so both schools start with equal tables. VACUUM can't
    // run inside a transaction.
    run(QStringLiteral("VACUUM INTO '%1'").arg(copy));

    // The copy changes; the first school is then opened again unchanged.
    QVERIFY(db.initialize(copy));
    // Runs on the copy, because the manager has it open now. The first file keeps its 2 active
    // learners.
    run(QStringLiteral("UPDATE students SET status = 'Graduated'"));
    QCOMPARE(db.dashboardStatistics().totalStudents, 0);
    QVERIFY(db.initialize(first));
    QCOMPARE(db.dashboardStatistics().totalStudents, 2);
    // Going back once more checks the other direction: the first school's 2 must not be shown for
    // the copy.
    QVERIFY(db.initialize(copy));
    QCOMPARE(db.dashboardStatistics().totalStudents, 0);
}

// Today's coverage is kept between calls like the whole-table figures: a
// learner moved to another class, a new mark and the next day are all seen.
void TestDashboard::keptCoverageFollowsClassesMarksAndTheDay()
{
    // A1 and A2 start in Grade 2 East and Grade 3 East. They must be added in a row, as the mark
    // for A2 is written further down to first + 1.
    const int first
        = addLearner(QStringLiteral("A1"), QStringLiteral("Grade 2"), QStringLiteral("Male"), QString());
    addLearner(QStringLiteral("A2"), QStringLiteral("Grade 3"), QStringLiteral("Male"), QString());
    Clock::setFixed(QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
    addMarks(first, QStringLiteral("2026-03-11"), {"Present"});
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("1 of 2 marked, 1 of 2 classes"));
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("1 of 2 marked, 1 of 2 classes"));

    // A class is grade and stream together. After both updates the two learners are in Grade 2
    // West, so 2 classes become 1, while the number of learners and marks is unchanged: only the
    // students table tells that something happened.
    run(QStringLiteral("UPDATE students SET stream = 'West' WHERE admission_no = 'A1'"));
    run(QStringLiteral(
        "UPDATE students SET grade_level = 'Grade 2', stream = 'West' WHERE admission_no = 'A2'"));
    // The text uses the singular for a total of one class.
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("1 of 2 marked, 1 of 1 class"));
    // The stream alone splits the class again, into Grade 2 West with a mark and Grade 2 East
    // without.
    run(QStringLiteral("UPDATE students SET stream = 'East' WHERE admission_no = 'A2'"));
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("1 of 2 marked, 1 of 2 classes"));

    addMarks(first + 1, QStringLiteral("2026-03-11"), {"Absent"});
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("2 of 2 marked, 2 of 2 classes"));

    // No table is written between these two calls, so the coverage kept for the 11th has to be
    // dropped because of the date alone.
    Clock::setFixed(QDateTime(QDate(2026, 3, 12), QTime(9, 0)));
    QCOMPARE(todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("No register taken today"));
    addMarks(first, QStringLiteral("2026-03-12"), {"Late"});
    QCOMPARE(
        todayAttendanceCoverage(db.dashboardStatistics()), QStringLiteral("1 of 2 marked, 1 of 2 classes"));
}

// Makes a main() with a QCoreApplication only, so the tests run without a display. The moc file is
// included below it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
