// Terms, years and dates as other programs and hands write them, and a
// desk that writes the school's believed time far ahead, against the store's
// checks of a record's term and date and the clock's trust.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

// The moment each test here starts at, in local time. The data rows hang on it: "2026-03" is this
// month, and the school's years run from 2025 to 2027, so moving it means going through their
// expectations again.
const QDateTime kCalendarAttackNow(QDate(2026, 3, 14), QTime(9, 0));

struct CalendarRoad
{
    const char *table;
    std::function<bool(int learner, const QString &value, QString *error)> write;
};

// Term and year are handed on exactly as given, so what the store folds or refuses is its own
// doing. With id 0 the mark is a new one; termsRenamedMidYearWithMarksStanding passes the id of a
// stored mark to save that one again.
bool saveMark(int learner, const QString &term, const QString &year, QString *error, int id = 0)
{
    AssessmentRecord mark;
    mark.id = id;
    mark.studentId = learner;
    mark.subject = QStringLiteral("Mathematics");
    mark.score = 64;
    mark.term = term;
    mark.academicYear = year;
    return DatabaseManager::instance().saveAssessment(mark, error);
}

// The fee counterpart of saveMark: a credit note with a fixed amount, so that term and year are
// the only things that vary between rows.
bool saveCredit(int learner, const QString &term, const QString &year, QString *error)
{
    FeeTransactionRecord credit;
    credit.studentId = learner;
    credit.txType = QStringLiteral("CREDIT_NOTE");
    credit.amount = 500;
    credit.term = term;
    credit.academicYear = year;
    return DatabaseManager::instance().recordFeeTransaction(credit, error);
}

} // namespace

// Qt Test runs init and cleanup around each data row, so a row starts with its own file, its own
// learner and the clock back at kCalendarAttackNow. That is why the tests can count whole tables
// and read a value without naming its row.
class TestAttackSchoolCalendar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aTermOrYearSpeltAnotherWay_data();
    void aTermOrYearSpeltAnotherWay();
    void termsRenamedMidYearWithMarksStanding();
    void aDateAsAnotherProgramWritesIt_data();
    void aDateAsAnotherProgramWritesIt();
    void aGatePassTimeAsAnotherProgramWritesIt_data();
    void aGatePassTimeAsAnotherProgramWritesIt();
    void aPayPeriodAsAnotherProgramWritesIt_data();
    void aPayPeriodAsAnotherProgramWritesIt();
    void aDeskWritingTheBelievedTimeAheadLocksNoRightDeskOut_data();
    void aDeskWritingTheBelievedTimeAheadLocksNoRightDeskOut();

private:
    // Owns the surroundings of one row; made anew in init and dropped in cleanup.
    std::unique_ptr<test::TestEnvironment> env;
    // Kept so that the test of the other desk can close the school and open the same file again.
    QString file;
    // The learner that marks, credits, register entries and gate passes are written for.
    int learner = 0;
};

void TestAttackSchoolCalendar::init()
{
    // The environment comes first because it sets the clock, and the file is opened under that
    // clock. ClockTrust is a single object living across tests, so it is told to forget before the
    // new file opens, or one row's times could weigh on the next.
    env = std::make_unique<test::TestEnvironment>(kCalendarAttackNow);
    ClockTrust::instance().forget();
    file = env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
    learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    // Without a learner, writes could be refused for that reason alone, and the rows expecting a
    // refusal would pass without testing a term or a date.
    QVERIFY(learner > 0);
}

void TestAttackSchoolCalendar::cleanup()
{
    env.reset();
    ClockTrust::instance().forget();
}

// A term another program or a scanner typed: folded to the school's own
// spelling when it is the same term, refused (nothing stored) when it only
// looks like one; a year outside the school's years is refused as a date
// outside them is.
void TestAttackSchoolCalendar::aTermOrYearSpeltAnotherWay_data()
{
    QTest::addColumn<QString>("schoolYear"); // empty: the fresh file's
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("storedTerm"); // empty: refused
    QTest::addColumn<QString>("storedYear");

    // Differences of case and of blanks, a tab and a non-breaking space among them, fold to "Term
    // 1"; an invisible mark, a zero-width space or a full-width digit is refused. The year depends
    // on the school's own spelling: "2026-2027" is kept as typed under the fresh file's year, but
    // becomes "2026/27" when the school writes its year that way. "2027" passes as the year after
    // the school's, while "2099" and "1999" are refused.
    const struct
    {
        const char *name;
        const char *term;
        const char *year;
        const char *storedTerm;
        const char *storedYear;
        // Last and with a default, so that only the rows about a school whose year runs across two
        // need to give it.
        const char *schoolYear = "";
    } cases[] = {
        {"lower case", "term 1", "2026", "Term 1", "2026"},
        {"upper case, two blanks", "TERM  1", "2026", "Term 1", "2026"},
        {"a non-breaking space after", "Term 1\u00a0", "2026", "Term 1", "2026"},
        {"a non-breaking space between", "Term\u00a01", "2026", "Term 1", "2026"},
        {"a tab between", "Term\t1", "2026", "Term 1", "2026"},
        {"in words", "Term One", "2026", "", ""},
        {"abbreviated", "T1", "2026", "", ""},
        {"a right-to-left mark before", "\u200fTerm 1", "2026", "", ""},
        {"a zero-width space inside", "Term\u200b 1", "2026", "", ""},
        {"a full-width digit", "Term \uff11", "2026", "", ""},
        {"a year across two with a stroke", "Term 1", "2026/27", "Term 1", "2026/27"},
        {"a year across two in full", "Term 1", "2026-2027", "Term 1", "2026-2027"},
        {"two digits", "Term 1", "26", "", ""},
        {"full-width year", "Term 1", "\uff12\uff10\uff12\uff16", "", ""},
        {"the year after the school's", "Term 1", "2027", "Term 1", "2027"},
        {"a year far ahead", "Term 1", "2099", "", ""},
        {"a year far behind", "Term 1", "1999", "", ""},
        {"year zero", "Term 1", "0000", "", ""},
        {"across two, far ahead", "Term 1", "2099/00", "", ""},
        {"the school's across-two year in full", "Term 1", "2026-2027", "Term 1", "2026/27", "2026/27"},
        {"the school's across-two year with blanks", "Term 1", "2026 / 27", "Term 1", "2026/27", "2026/27"},
        {"the school's across-two year, none given", "Term 1", "", "Term 1", "2026/27", "2026/27"},
    };
    // Each case runs against both tables, 22 cases giving 44 rows, so marks and fee entries are
    // held to the same rule.
    for (const char *table : {"assessments", "fee_transactions"}) {
        for (const auto &c : cases) {
            // The table's name in front keeps the row names apart. Terms and years are read as
            // UTF-8 because some hold characters outside ASCII; read as Latin-1, a non-breaking
            // space would turn into two characters and the row would test something else.
            QTest::addRow("%s, %s", table, c.name)
                << QString::fromLatin1(c.schoolYear) << QString::fromLatin1(table)
                << QString::fromUtf8(c.term) << QString::fromUtf8(c.year) << QString::fromUtf8(c.storedTerm)
                << QString::fromUtf8(c.storedYear);
        }
    }
}

void TestAttackSchoolCalendar::aTermOrYearSpeltAnotherWay()
{
    QFETCH(QString, schoolYear);
    QFETCH(QString, table);
    QFETCH(QString, term);
    QFETCH(QString, year);
    QFETCH(QString, storedTerm);
    QFETCH(QString, storedYear);

    // The school's year is set before the record is written, since the store measures the record's
    // year against it.
    if (!schoolYear.isEmpty())
        QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), schoolYear));
    QString error;
    // Both calls take the same learner, term and year, so the checks below need not know which
    // kind of record was written.
    const bool written = table == QLatin1String("assessments") ? saveMark(learner, term, year, &error)
                                                               : saveCredit(learner, term, year, &error);
    // A table name cannot be bound as a value in SQL, so it is put into the text; it comes from
    // the two names listed in the data function.
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
    // A refusal has three parts: the call returns false, the message says that nothing was saved,
    // and the table is indeed empty. The count catches a store that reports failure after writing.
    if (storedTerm.isEmpty()) {
        QVERIFY2(!written, "stored where no page of the school's terms and years looks");
        QVERIFY(error.contains(QLatin1String("Nothing was saved")));
        QCOMPARE(test::scalarOf(rows).toInt(), 0);
        return;
    }
    QVERIFY2(written, qPrintable(error));
    // No WHERE is needed, as the row just written is the only one in a fresh file. The comparison
    // is with the school's spelling and not with what was typed: "TERM  1" must read back as "Term
    // 1".
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT term FROM %1").arg(table)).toString(), storedTerm);
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT academic_year FROM %1").arg(table)).toString(), storedYear);
}

// A school that moves from terms to semesters in the middle of its year:
// the marks of Term 1 stay where they are and stay editable; a new mark
// given no term takes the school's current semester.
void TestAttackSchoolCalendar::termsRenamedMidYearWithMarksStanding()
{
    QString error;
    QVERIFY2(saveMark(learner, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), qPrintable(error));
    // The mark just saved is the only one, so the highest id is its id.
    const int mark = test::scalarOf(QStringLiteral("SELECT MAX(id) FROM assessments")).toInt();
    DatabaseManager &db = DatabaseManager::instance();
    // The structure changes before the current term, so that "Semester 1" is set when the school
    // already counts in semesters.
    QVERIFY(db.setSetting(QStringLiteral("term_structure"), QStringLiteral("2_semesters")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Semester 1")));

    // Saving under the same id is an edit of the standing mark. Its "Term 1" belongs to the old
    // structure and must still be accepted, and the read below checks that it was not turned into
    // a semester.
    QVERIFY2(
        saveMark(learner, QStringLiteral("Term 1"), QStringLiteral("2026"), &error, mark), qPrintable(error));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT term FROM assessments WHERE id = %1").arg(mark)).toString(),
        QStringLiteral("Term 1"));
    // A second learner keeps the new mark apart from the standing one, so the query by student_id
    // finds just the mark saved without a term.
    const int other = test::insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Otieno"));
    QVERIFY2(saveMark(other, QString(), QString(), &error), qPrintable(error));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT term FROM assessments WHERE student_id = %1").arg(other))
                 .toString(),
        QStringLiteral("Semester 1"));
}

// A date another program wrote: only yyyy-MM-dd (with a time of the clock
// after it where the column takes one), a day of the calendar, within the
// school's years (2025 to 2027 under a clock and academic year of 2026).
void TestAttackSchoolCalendar::aDateAsAnotherProgramWritesIt_data()
{
    // True sends the date to the class register, which takes a bare day; false sends it to an
    // expense, which also takes a time.
    QTest::addColumn<bool>("dayOnly");
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("stored");

    // Each date carries two answers, one per kind of column. "2026-03-05 10:00" is refused for the
    // register and stored for an expense. Both edges are tried from either side: 2025-01-01 and
    // 2027-12-31 pass, 2024-12-31 and 2028-01-01 do not. 2027-02-29 lies within the years, so only
    // the calendar itself can refuse it.
    const struct
    {
        const char *name;
        const char *date;
        bool storedAsDay;
        bool storedWithTime;
    } cases[] = {
        {"without leading zeros", "2026-3-5", false, false},
        {"day first with strokes", "05/03/2026", false, false},
        {"month first with strokes", "03/05/2026", false, false},
        {"in UTC with a time", "2026-03-05T10:00:00Z", false, true},
        {"with a time and a blank", "2026-03-05 10:00", false, true},
        {"with milliseconds and an offset", "2026-03-05T10:00:00.250+03:00", false, true},
        {"an hour no clock shows", "2026-03-05T25:61", false, false},
        {"seconds past sixty", "2026-03-05T10:00:75", false, false},
        {"an offset of 99 hours", "2026-03-05T10:00:00+99:00", false, false},
        {"empty: no register day, an expense of today", "", false, true},
        {"blanks: no register day, an expense of today", "   ", false, true},
        {"29 February of a common year", "2027-02-29", false, false},
        {"31 April", "2026-04-31", false, false},
        {"the last day of the school's years", "2027-12-31", true, true},
        {"the first day after them", "2028-01-01", false, false},
        {"the first day of them", "2025-01-01", true, true},
        {"the last day before them", "2024-12-31", false, false},
        {"full-width digits", "\uff12\uff10\uff12\uff16-03-05", false, false},
    };
    // Two rows come from each case, 18 cases giving 36, and the name's prefix tells which table a
    // failure belongs to.
    for (const auto &c : cases) {
        QTest::addRow("attendance, %s", c.name) << true << QString::fromUtf8(c.date) << c.storedAsDay;
        QTest::addRow("school_expenses, %s", c.name)
            << false << QString::fromUtf8(c.date) << c.storedWithTime;
    }
}

void TestAttackSchoolCalendar::aDateAsAnotherProgramWritesIt()
{
    QFETCH(bool, dayOnly);
    QFETCH(QString, date);
    QFETCH(bool, stored);

    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    bool written = false;
    QString table;
    // Apart from the date, each record is filled in the same way for every row. The rows that are
    // stored show these other fields to be acceptable, so a refusal can be laid to the date.
    if (dayOnly) {
        AttendanceRecord mark;
        mark.studentId = learner;
        mark.attDate = date;
        mark.status = QStringLiteral("Present");
        mark.remarks = QStringLiteral("");
        // The register is saved as a list; with a single mark in it, the count below is either 0
        // or 1.
        written = db.saveClassRegister({mark}, &error);
        table = QStringLiteral("attendance");
    } else {
        SchoolExpenseRecord voucher;
        voucher.payee = QStringLiteral("Kenya Power");
        voucher.amount = 1200;
        voucher.expenseDate = date;
        written = db.recordExpense(voucher, &error);
        table = QStringLiteral("school_expenses");
    }
    const int rows = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    // A refused date must leave no row and give some message; its wording is left open here, as
    // the two stores may put it differently.
    if (!stored) {
        QVERIFY2(!written, "a date no page of the school's days reads was stored");
        QVERIFY(!error.isEmpty());
        QCOMPARE(rows, 0);
        return;
    }
    // A date that is accepted is judged by the one row it leaves; how the store spells it is not
    // compared.
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(rows, 1);
}

// A gate pass's times, columns the scan of dated names passed by ("..._time"):
// days of the school's years, as the pass list reads them.
void TestAttackSchoolCalendar::aGatePassTimeAsAnotherProgramWritesIt_data()
{
    // The two times are judged separately: a return may be left out, a departure may not, and a
    // bad value in either one refuses the whole pass.
    QTest::addColumn<QString>("departure");
    QTest::addColumn<QString>("expectedReturn");
    QTest::addColumn<bool>("stored");
    QTest::newRow("as the page writes them") << "2026-03-14 10:00"
                                             << "2026-03-14 14:00" << true;
    QTest::newRow("no return expected") << "2026-03-14 10:00"
                                        << "" << true;
    QTest::newRow("a time without its day") << "10:00"
                                            << "14:00" << false;
    QTest::newRow("day first with strokes") << "14/03/2026 10:00"
                                            << "" << false;
    // The two rows of 2099 each put one column out of range. Here no return is given, and in the
    // next row the departure is a good one, so neither check can stand in for the other.
    QTest::newRow("a departure of 2099") << "2099-03-14 10:00"
                                         << "" << false;
    QTest::newRow("a return of 2099") << "2026-03-14 10:00"
                                      << "2099-03-14 14:00" << false;
    // The day is good and only the hour is not, so looking at the date part alone would let this
    // one through.
    QTest::newRow("an hour no clock shows") << "2026-03-14 25:00"
                                            << "" << false;
    QTest::newRow("no departure") << ""
                                  << "" << false;
}

void TestAttackSchoolCalendar::aGatePassTimeAsAnotherProgramWritesIt()
{
    QFETCH(QString, departure);
    QFETCH(QString, expectedReturn);
    QFETCH(bool, stored);

    // All but the two times is the same in each row, and the rows that are stored show the rest to
    // be acceptable.
    GatePassRecord pass;
    pass.studentId = learner;
    pass.admissionNo = QStringLiteral("ADM-1");
    pass.studentName = QStringLiteral("Amina Hassan");
    pass.gradeLevel = QStringLiteral("Grade 4");
    pass.stream = QStringLiteral("East");
    pass.passType = QStringLiteral("Medical");
    pass.reason = QStringLiteral("Clinic visit");
    pass.authorizedBy = QStringLiteral("Deputy");
    pass.departureTime = departure;
    pass.expectedReturnTime = expectedReturn;
    QString error;
    const bool written = DatabaseManager::instance().saveGatePass(pass, &error);
    // The table is counted before the returned value is judged, so a pass left standing behind a
    // reported refusal shows up as a wrong count.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), stored ? 1 : 0);
    QVERIFY2(written == stored, qPrintable(error));
}

// A pay period, a dated column the scan of dated names passed by (it is
// named neither "date" nor "..._date"): a month of the school's years,
// written yyyy-MM, as the payroll tab reads them; a run of any other text
// stored payslips no month's payroll ever lists.
void TestAttackSchoolCalendar::aPayPeriodAsAnotherProgramWritesIt_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<bool>("stored");
    QTest::newRow("this month") << "2026-03" << true;
    // No period at all is accepted and not treated as a bad one: the run is then for the month of
    // the fixed clock.
    QTest::newRow("none: this month") << "" << true;
    // This row and the next stand on either side of the last edge: December 2027 is taken, January
    // 2028 is not.
    QTest::newRow("the last month of the school's years") << "2027-12" << true;
    QTest::newRow("the first month after them") << "2028-01" << false;
    QTest::newRow("2099-12") << "2099-12" << false;
    QTest::newRow("1999-03") << "1999-03" << false;
    QTest::newRow("without a leading zero") << "2026-3" << false;
    // The shape yyyy-MM is right, so only a check that the month exists can refuse it.
    QTest::newRow("month 13") << "2026-13" << false;
    QTest::newRow("in words") << "March 2026" << false;
    // A day within the school's years is still refused: the period is a month, and text that
    // merely begins with a good one does not pass.
    QTest::newRow("a day") << "2026-03-14" << false;
    QTest::newRow("month first") << "03/2026" << false;
}

void TestAttackSchoolCalendar::aPayPeriodAsAnotherProgramWritesIt()
{
    QFETCH(QString, period);
    QFETCH(bool, stored);

    // One member of staff must exist first. With nobody to pay, a run would make no payslip for a
    // good period either, and the refused rows would pass without proving anything.
    StaffRecord member;
    member.staffNo = QStringLiteral("STF-001");
    member.fullName = QStringLiteral("Amani Otieno");
    member.basicSalary = 50000;
    QString error;
    QVERIFY2(DatabaseManager::instance().saveStaffMember(member, &error), qPrintable(error));
    const int slips = DatabaseManager::instance().generateMonthlyPayroll(period, true, &error);
    const int rows = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM staff_payslips")).toInt();
    // The message must speak of the pay period, so a run that fails for another reason does not
    // count as the refusal wanted here.
    if (!stored) {
        QVERIFY2(slips == 0 && rows == 0, "a payslip stood where no month's payroll looks");
        QVERIFY2(error.contains(QLatin1String("The pay period")), qPrintable(error));
        return;
    }
    // One member gives one slip, both in the number the run returns and in the table.
    QVERIFY2(slips == 1, qPrintable(error));
    QCOMPARE(rows, 1);
}

// Another desk (a separate process: a broken or hostile program) writes the
// time the school believes it has reached far ahead; then a right desk opens
// the school. Were that time taken, every right desk would be told its clock
// stands behind, and the portal would refuse every phone's write, until the
// clocks reached it.
void TestAttackSchoolCalendar::aDeskWritingTheBelievedTimeAheadLocksNoRightDeskOut_data()
{
    // SQL for the other process to run; it may hold more than one statement, as the row that also
    // deletes the latest time seen does.
    QTest::addColumn<QString>("otherDesk");
    QTest::addColumn<bool>("expectFail");
    QTest::newRow("the believed time alone, 2099")
        << "UPDATE ui_preferences SET value = '2099-12-31T06:00:00Z' WHERE key = 'latest_time_believed'"
        << false;
    // A lead of about a day, to show that a small step ahead is treated no differently from one of
    // many years.
    QTest::newRow("the believed time alone, a day ahead")
        << "UPDATE ui_preferences SET value = '2026-03-15T06:00:00Z' WHERE key = 'latest_time_believed'"
        << false;
    // With latest_time_seen deleted, the file holds no second time to set against the believed
    // one, and this desk must still not be told that its clock is behind.
    QTest::newRow("the believed time alone, a school keeping no latest time")
        << "UPDATE ui_preferences SET value = '2099-12-31T06:00:00Z' WHERE key = 'latest_time_believed'; "
           "DELETE FROM ui_preferences WHERE key = 'latest_time_seen'"
        << false;
    QTest::newRow("both times, 2099") << "UPDATE ui_preferences SET value = '2099-12-31T06:00:00Z' "
                                         "WHERE key IN ('latest_time_believed', 'latest_time_seen')"
                                      << true;
}

void TestAttackSchoolCalendar::aDeskWritingTheBelievedTimeAheadLocksNoRightDeskOut()
{
    QFETCH(QString, otherDesk);
    QFETCH(bool, expectFail);

    // Opening the school in init must already have stored this key. The rows use UPDATE, which
    // changes nothing when the key is missing, and the test would then pass without any time
    // having been moved.
    QVERIFY(test::scalarOf(
                QStringLiteral("SELECT COUNT(*) FROM ui_preferences WHERE key = 'latest_time_believed'"))
                .toInt()
        == 1);
    QVERIFY(test::otherDeskWrites(otherDesk));
    DatabaseManager &db = DatabaseManager::instance();
    // The order matters: the school is closed and ClockTrust forgets what it held in memory, so
    // that the next opening has to take its times from the file, as a desk started afresh would.
    // The clock is set before that opening, which is when the times are weighed.
    db.close();
    ClockTrust::instance().forget();
    // Half an hour on, 09:30, so this desk is ahead of the 09:00 of the first opening. If it is
    // told that it is behind, that can only come from the times the other desk wrote.
    Clock::setFixed(kCalendarAttackNow.addSecs(30 * 60));
    // The same path is opened again, and the wait is reached only if the opening succeeded; the
    // clock is judged once the school can be written to.
    QVERIFY(db.initialize(file) && db.waitUntilWritable());
    // This applies to the one check that follows. Continue lets the test run on after the expected
    // failure, and should the check ever pass, Qt Test reports that as a failure of its own, so
    // the row's flag has to change together with the behaviour.
    if (expectFail)
        QEXPECT_FAIL("",
            "A file whose latest time seen and believed time another program both wrote far ahead "
            "makes every right desk's clock stand behind: told so at sign-in, and the portal answers "
            "409 to every phone's write until the clocks reach that time",
            Continue);
    // The text of the doubt is printed on failure, to show which time the desk was measured
    // against.
    QVERIFY2(!ClockTrust::instance().behind().isBehind(), qPrintable(ClockTrust::instance().doubtText()));
}

QTEST_GUILESS_MAIN(TestAttackSchoolCalendar)
#include "tst_attackschoolcalendar.moc"
