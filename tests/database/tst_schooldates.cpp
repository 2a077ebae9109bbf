/*
 * Checks which dates the store accepts for a record's own day, and that a refused date leaves
 * nothing behind. A table of write functions, one for each way in, drives a test that crosses them
 * with good and bad dates. The same table, joined with four lists of excused columns, feeds a
 * census that fails when a dated column belongs to none of them. Two further tests cover a loan's
 * due date and edits to rows whose stored date has an older shape. They share a signed-in
 * environment, set on 14 March 2026 and rebuilt for every data row, and one learner inserted into
 * it.
 */
#include "core/database/DatabaseManager.h"
#include "support/DatedColumns.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

// One way the store writes a record's own date, and the column it lands in.
struct DatedRoad
{
    // Must match the schema's spelling, since the census compares it as text and the write test
    // splits it at the dot to build its SQL. Several roads may name the same column, as the three
    // attendance roads do.
    const char *column; // table.column
    // Changes what the write test expects of a timed value: 2026-03-14T10:15:00 is refused as "not
    // a day" where this is true, and stored unchanged where it is false.
    bool dayOnly;       // DateForm::Day: no time after the day
    // Returns true only when the record was stored, and passes on the store's refusal through
    // error. Roads whose record belongs to no learner ignore the first argument.
    std::function<bool(int learner, const QString &date, QString *error)> write;
};

// Shared by the two register roads, so that they differ only in the call that saves the mark and
// not in the mark itself.
AttendanceRecord registerMark(int learner, const QString &date)
{
    AttendanceRecord mark;
    mark.studentId = learner;
    mark.attDate = date;
    mark.status = QStringLiteral("Present");
    mark.remarks = QStringLiteral("");
    return mark;
}

// Built once, on the first call, and handed out by reference. A road's place in the list serves as
// its number in the test data, so the data function and the test must both read this same list.
// Adding a road here gives it every date case and also makes its column known to the census.
const QList<DatedRoad> &datedRoads()
{
    static const QList<DatedRoad> roads = {
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                // A register of a single mark, so the date under test is the only one the store
                // has to judge.
                return DatabaseManager::instance().saveClassRegister({registerMark(learner, date)}, error);
            }},
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                // Only the learner is set on the side that was read; the mark itself goes on the
                // entered side. The date is given twice, as the register's day and inside the
                // mark, and the two agree.
                RegisterRowEdit row;
                row.read.studentId = learner;
                row.entered = registerMark(learner, date);
                // This call answers with a count, not a yes or no, so one saved row is success and
                // any other number counts as refused.
                return DatabaseManager::instance().savePostedRegister(date, {row}, nullptr, error) == 1;
            }},
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                return DatabaseManager::instance().upsertAttendance(
                    learner, date, QStringLiteral("Present"), QString(), error);
            }},
        {"fee_transactions.tx_date", false,
            [](int learner, const QString &date, QString *error) {
                FeeTransactionRecord credit;
                credit.studentId = learner;
                credit.txType = QStringLiteral("CREDIT_NOTE");
                credit.amount = 500;
                credit.txDate = date;
                return DatabaseManager::instance().recordFeeTransaction(credit, error);
            }},
        {"school_expenses.expense_date", false,
            [](int, const QString &date, QString *error) {
                // An expense belongs to no learner, hence the unnamed first parameter.
                SchoolExpenseRecord voucher;
                voucher.payee = QStringLiteral("Kenya Power");
                voucher.amount = 1200;
                voucher.expenseDate = date;
                return DatabaseManager::instance().recordExpense(voucher, error);
            }},
        {"pocket_money_ledger.tx_date", false,
            [](int learner, const QString &date, QString *error) {
                PocketMoneyTxRecord deposit;
                deposit.studentId = learner;
                deposit.txType = QStringLiteral("DEPOSIT");
                deposit.amount = 300;
                deposit.txDate = date;
                return DatabaseManager::instance().recordPocketMoneyTransaction(deposit, nullptr, error);
            }},
        {"inventory_transactions.tx_date", false,
            [](int, const QString &date, QString *error) {
                // A movement needs an item to point at, so this road writes twice. Only the
                // movement carries the date under test. After a refusal the item's row remains,
                // which does no harm because the test counts rows in inventory_transactions alone.
                DatabaseManager &db = DatabaseManager::instance();
                InventoryItemRecord item;
                item.itemName = QStringLiteral("Exercise books");
                // A failure here leaves the store's own message in error, so a row expecting a
                // date refusal still fails on the text instead of passing for the wrong reason.
                if (!db.saveInventoryItem(item, error))
                    return false;
                InventoryTxRecord movement;
                // The save above returns only success or failure, so the new id is read back. The
                // highest id is the right one because the item has just been added.
                movement.itemId
                    = test::scalarOf(QStringLiteral("SELECT MAX(id) FROM inventory_items")).toInt();
                movement.txType = QStringLiteral("IN_RESTOCK");
                movement.quantity = 5;
                movement.txDate = date;
                return db.recordStockMovement(movement, error);
            }},
        {"certificate_collections.collection_date", false,
            [](int learner, const QString &date, QString *error) {
                CertificateCollectionRecord handover;
                handover.studentId = learner;
                handover.collectedBy = QStringLiteral("Halima Hassan");
                handover.collectionDate = date;
                return DatabaseManager::instance().recordCertificateCollection(handover, error);
            }},
        {"sickbay_visits.visit_date", false,
            [](int learner, const QString &date, QString *error) {
                SickbayVisitRecord visit;
                visit.studentId = learner;
                visit.symptoms = QStringLiteral("Headache");
                visit.visitDate = date;
                return DatabaseManager::instance().recordSickbayVisit(visit, error);
            }},
        {"fee_invoices.due_date", true,
            [](int learner, const QString &date, QString *error) {
                // The figures agree with each other: 30000 of tuition makes a total of 30000, with
                // nothing paid and 30000 still due. That leaves the due date as the one value that
                // varies between rows.
                FeeInvoiceRecord invoice;
                invoice.invoiceNo = QStringLiteral("FI-001");
                invoice.studentId = learner;
                invoice.studentName = QStringLiteral("Amina Hassan");
                invoice.admissionNo = QStringLiteral("ADM-1");
                invoice.gradeLevel = QStringLiteral("Grade 4");
                invoice.stream = QStringLiteral("East");
                invoice.tuitionFee = 30000;
                invoice.totalAmount = 30000;
                invoice.balanceDue = 30000;
                invoice.dueDate = date;
                return DatabaseManager::instance().saveFeeInvoice(invoice, error);
            }},
        {"relief_assignments.date_iso", true,
            [](int, const QString &date, QString *error) {
                // The cover is recorded between two different teacher numbers and involves no
                // learner, so the first argument goes unused.
                ReliefAssignmentRecord relief;
                relief.dateIso = date;
                relief.gradeLevel = QStringLiteral("Grade 4");
                relief.dayOfWeek = QStringLiteral("Monday");
                relief.slotLabel = QStringLiteral("08:00 - 08:40");
                relief.subject = QStringLiteral("Mathematics");
                relief.absentTeacherId = 1;
                relief.reliefTeacherId = 2;
                return DatabaseManager::instance().addReliefAssignment(relief, error);
            }},
        {"assessments.assessed_at", false,
            [](int learner, const QString &date, QString *error) {
                AssessmentRecord mark;
                mark.studentId = learner;
                mark.subject = QStringLiteral("Mathematics");
                mark.examType = QStringLiteral("End Term");
                mark.score = 64;
                mark.assessedAt = date;
                return DatabaseManager::instance().saveAssessment(mark, error);
            }},
        {"cbc_projects.assessed_at", false,
            [](int learner, const QString &date, QString *error) {
                CbcProjectRecord project;
                project.studentId = learner;
                project.subject = QStringLiteral("Science");
                project.projectTitle = QStringLiteral("Water filter");
                project.score = 15;
                project.assessedAt = date;
                return DatabaseManager::instance().saveCbcProject(project, error);
            }},
        {"biometric_enrollments.enrolled_at", false,
            [](int learner, const QString &date, QString *error) {
                // The person is the learner made in init(), with the same code and name, so the
                // enrolment matches a row that exists.
                TerminalEnrollmentRecord enrolment;
                enrolment.personType = QStringLiteral("STUDENT");
                enrolment.personId = learner;
                enrolment.personCode = QStringLiteral("ADM-1");
                enrolment.personName = QStringLiteral("Amina Hassan");
                enrolment.deviceUserId = QStringLiteral("101");
                enrolment.cardUid = QStringLiteral("CARD-101");
                enrolment.enrolledAt = date;
                return DatabaseManager::instance().saveBiometricEnrollment(enrolment, error);
            }},
        {"discipline_records.incident_date", false,
            [](int learner, const QString &date, QString *error) {
                DisciplineCaseRecord c;
                c.studentId = learner;
                c.description = QStringLiteral("Late for class");
                c.incidentDate = date;
                return DatabaseManager::instance().recordDisciplineCase(c, error);
            }},
    };
    return roads;
}

// Dated columns whose dates lie before the school's years by their nature:
// a learner admitted, an asset bought, long ago.
const QStringList kDatesOfThePast = {QStringLiteral("school_assets.acquisition_date"),
    QStringLiteral("students.admission_date"), QStringLiteral("students.dob")};

// Dated columns the store fills from the clock seam alone, never from what
// a caller gives: the loan's days, a bed's assignment, the stamps of a
// record's making (an invoice's or a paper's kept as stored on an edit), a
// claim's or an answer's moment, a payslip's making, a lockout's end a few
// minutes after the clock, and a message's sending, which the gateways
// stamp from the clock.
const QStringList kDatesOfTheClock = {QStringLiteral("audit_logs.created_at"),
    QStringLiteral("batch_claims.claimed_at"), QStringLiteral("book_loans.borrow_date"),
    QStringLiteral("book_loans.return_date"), QStringLiteral("classes_and_streams.created_at"),
    QStringLiteral("dorm_allocations.assigned_at"), QStringLiteral("exam_papers.created_at"),
    QStringLiteral("fee_invoices.created_at"), QStringLiteral("gate_passes.created_at"),
    QStringLiteral("lan_request_answers.answered_at"), QStringLiteral("lan_sign_in_failures.failed_at"),
    QStringLiteral("parent_notices.sent_at"), QStringLiteral("school_subjects.created_at"),
    QStringLiteral("staff_payslips.generated_at"), QStringLiteral("students.created_at"),
    QStringLiteral("users.created_at"), QStringLiteral("users.locked_until")};

// Dated columns held to the school's days by a test of their own rule:
// a loan's due date (not before the day of the loan:
// loanDueOutsideTheSchoolsYears), a gate pass's times (tst_attackschoolcalendar
// and anEditIsHeldOnlyWhereItMovesADate), the bus expiries, which may lie
// years ahead (tst_transport), a pay period (tst_attackschoolcalendar), and
// a restock's day, which only the store's clock or a stored value gives
// (StandingRow keeps what stands).
const QStringList kDatesWithTheirOwnTest = {QStringLiteral("book_loans.due_date"),
    QStringLiteral("gate_passes.actual_return_time"), QStringLiteral("gate_passes.departure_time"),
    QStringLiteral("gate_passes.expected_return_time"), QStringLiteral("inventory_items.last_restocked"),
    QStringLiteral("staff_payslips.pay_period"), QStringLiteral("transport_routes.insurance_expiry"),
    QStringLiteral("transport_routes.inspection_expiry")};

// Columns that hold text which may read as a day without being the record's
// date: a preference's value, whatever it is, and a message batch's period,
// the term its messages belong to (a key of the batch, no day).
const QStringList kNotDates = {QStringLiteral("batch_claims.period"),
    QStringLiteral("parent_notices.batch_period"), QStringLiteral("ui_preferences.value")};

} // namespace

// Qt Test calls the private slots by itself: init() and cleanup() around each data row, and a slot
// ending in _data before the test of the same name to supply its rows. Renaming one of such a pair
// without the other cuts the test off from its data.
class TestSchoolDates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyDatedColumnIsBoundedOrNamed();
    void recordDatedOutsideTheSchoolsYearsWasStored_data();
    void recordDatedOutsideTheSchoolsYearsWasStored();
    void loanDueOutsideTheSchoolsYears_data();
    void loanDueOutsideTheSchoolsYears();
    void anEditIsHeldOnlyWhereItMovesADate_data();
    void anEditIsHeldOnlyWhereItMovesADate();

private:
    // Owned here and replaced for every row. It is a pointer so that a test can also drop it and
    // build another midway, as the census does.
    std::unique_ptr<test::TestEnvironment> env;
    // Id of the learner inserted by init(), valid only in that environment's database. The census
    // replaces the database and so does not use it.
    int learner = 0;
};

// Starts every row with an empty database. The tests rely on that: they count whole tables and
// read columns with no WHERE clause, which is only right while no earlier row's records remain.
void TestSchoolDates::init()
{
    // The case tables are written around this day: "today" is 2026-03-14, and the years 2025 to
    // 2027 in the refusals surround 2026. Moving it means rewriting those expectations.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    // The sign-in and the learner come after freshDatabase(), since both have to belong to the new
    // database.
    test::signInAs(QStringLiteral("Principal"));
    learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    // A failed check in init() makes Qt Test skip the test body, so no row runs with a learner id
    // of 0.
    QVERIFY(learner > 0);
}

void TestSchoolDates::cleanup()
{
    // Ends the environment before the next init() builds another, so two of them do not overlap.
    env.reset();
}

// The dated columns are found by what they hold, not only by their names:
// every column of the demonstration school (every table filled) that holds a
// value written as a day or a month ("..._time", "period" and stamps alike),
// and every column named as a date, a time, a stamp, an expiry or a period
// even where the demonstration school leaves it empty.
void TestSchoolDates::everyDatedColumnIsBoundedOrNamed()
{
    // The old environment is dropped first on purpose. Assigning make_unique directly would
    // construct the new one while the old one was still alive. Starting again also keeps init()'s
    // learner out of the demonstration data.
    env.reset();
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));

    QStringList schema;
    // One call gives both lists: the columns judged to be dated, and through the pointer the
    // schema's columns, against which the known names are checked further down.
    QStringList found = test::datedColumnsOf(test::testConnection(), &schema);
    QStringList known = kDatesOfThePast + kDatesOfTheClock + kDatesWithTheirOwnTest + kNotDates;
    for (const DatedRoad &road : datedRoads()) {
        // Several roads can share a column, so a name goes in once. The three attendance roads add
        // attendance.att_date a single time.
        if (!known.contains(QString::fromLatin1(road.column)))
            known.append(QString::fromLatin1(road.column));
    }
    // Sorting changes no verdict; it only makes the failure messages come out in a steady order.
    known.sort();
    found.sort();
    QStringList unnamed;
    // std::as_const keeps the range loop from detaching, and so copying, the shared list.
    for (const QString &column : std::as_const(found)) {
        if (!known.contains(column))
            unnamed << column;
    }
    // A rule named for a column the school no longer has is a stale one.
    for (const QString &column : std::as_const(known))
        QVERIFY2(schema.contains(column), qPrintable(column));
    // The unnamed columns are gathered before this check, so one run reports them all. The cure
    // for a failure is a road above, or an entry in the list whose rule fits the column.
    QVERIFY2(unnamed.isEmpty(),
        qPrintable(QStringLiteral("dated columns held to no rule: ") + unnamed.join(QStringLiteral(", "))));
}

// Crosses every road with every case: 15 roads by 13 cases give 195 rows, each with its own
// database.
void TestSchoolDates::recordDatedOutsideTheSchoolsYearsWasStored_data()
{
    // The position in datedRoads(), because a struct holding a std::function is awkward to pass as
    // test data.
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("academicYear");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("refusal"); // empty: stored

    // The lower limit follows the school's academic year and the upper one the environment's day.
    // With 2026 the range is 2025 to 2027, so 2025-01-01 and 2027-12-31 are stored while
    // 2024-12-31 is refused. With 2024 the range is 2023 to 2027: the lower limit moves down, but
    // the upper one does not fall to 2025, which would shut out today.
    const struct
    {
        const char *name;
        const char *academicYear;
        const char *date;
        const char *refusal;
    } cases[] = {
        {"today", "2026", "2026-03-14", ""},
        {"a time after the day", "2026", "2026-03-14T10:15:00", ""},
        {"first day of the year before", "2026", "2025-01-01", ""},
        {"last day of the year after", "2026", "2027-12-31", ""},
        {"two years before", "2026", "2024-12-31",
            "2024-12-31 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"1999", "2026", "1999-03-14",
            "1999-03-14 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"2099", "2026", "2099-12-31",
            "2099-12-31 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"a leap day of a common year", "2026", "2026-02-29", "\u201c2026-02-29\u201d is not a day"},
        {"day first", "2026", "14/03/2026", "\u201c14/03/2026\u201d is not a day"},
        {"a school year across two, today", "2025/26", "2026-03-14", ""},
        // The school has not closed 2024 yet: today's records are still taken.
        {"a school two years behind, today", "2024", "2026-03-14", ""},
        {"a school two years behind, its own year", "2024", "2023-06-01", ""},
        {"a school two years behind, 2022", "2024", "2022-12-31",
            "2022-12-31 lies outside the school's years (2023 to 2027). Nothing was saved."},
    };
    for (int r = 0; r < datedRoads().size(); ++r) {
        for (const auto &c : cases) {
            // A register is looked up by its day: a time after it is refused.
            const bool timed = QByteArray(c.date).contains('T');
            // A day-only road overrides the case's own expectation. For "2026-03-14T10:15:00" the
            // case says stored, but an attendance road must answer that it is not a day. The
            // case's text is read as UTF-8 because the curly quotes lie outside Latin-1.
            const QString refusal = timed && datedRoads().at(r).dayOnly
                ? QStringLiteral("\u201c%1\u201d is not a day").arg(QString::fromLatin1(c.date))
                : QString::fromUtf8(c.refusal);
            // The road's number keeps row names apart where a column repeats, as in
            // "attendance.att_date #0, today" and "attendance.att_date #1, today".
            QTest::addRow("%s #%d, %s", datedRoads().at(r).column, r, c.name)
                << r << QString::fromLatin1(c.academicYear) << QString::fromLatin1(c.date) << refusal;
        }
    }
}

// Runs one road with one date and then looks in the table itself, so the store's answer is checked
// against what was really written.
void TestSchoolDates::recordDatedOutsideTheSchoolsYearsWasStored()
{
    QFETCH(int, road);
    QFETCH(QString, academicYear);
    QFETCH(QString, date);
    QFETCH(QString, refusal);

    // Has to come before the write, because the accepted years depend on it. The setting goes with
    // the row's database and does not reach the next row.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), academicYear));
    const DatedRoad &dated = datedRoads().at(road);
    // "attendance.att_date" splits into the table "attendance" and the column "att_date". Both go
    // into the SQL as plain text, which works because they come from the fixed table above.
    const QString table = QString::fromLatin1(dated.column).section(QLatin1Char('.'), 0, 0);
    const QString column = QString::fromLatin1(dated.column).section(QLatin1Char('.'), 1, 1);
    QString error;
    const bool written = dated.write(learner, date, &error);
    if (!refusal.isEmpty()) {
        QVERIFY(!written);
        // Looks for the expected text anywhere in the message, since a road may put words of its
        // own before or after it, such as the name of the field.
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // A refusal must leave the table empty, not merely return false after a partial write.
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0);
        return;
    }
    QVERIFY2(written, qPrintable(error));
    // The stored text must equal the given text exactly: a time after the day is neither cut off
    // nor rewritten. The table holds just this one record, so no WHERE is needed.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT %1 FROM %2").arg(column, table)).toString(), date);
}

void TestSchoolDates::loanDueOutsideTheSchoolsYears_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("refusal"); // empty: lent
    QTest::newRow("in a fortnight") << "2026-03-28" << QString();
    QTest::newRow("end of the year after") << "2027-12-31" << QString();
    // The whole message is given here, not a fragment, because the loan test compares it for
    // equality.
    QTest::newRow("2099") << "2099-12-31"
                          << "The due date 2099-12-31 lies outside the school's years (2025 to 2027). "
                             "Nothing was saved.";
}

// Lends one book with the given due date. No academic year is set here, so the years in the
// refusal come from the fresh database and the environment's day.
void TestSchoolDates::loanDueOutsideTheSchoolsYears()
{
    QFETCH(QString, due);
    QFETCH(QString, refusal);
    // The book goes in by SQL with three copies available, so a shortage of copies cannot be what
    // stops the loan.
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, "
                                         "total_copies, available_copies) VALUES ('978-1', 'River and the "
                                         "Source', 'M. Ogola', 'Fiction', 3, 3)")));
    const int book = test::scalarOf(QStringLiteral("SELECT MAX(id) FROM library_books")).toInt();
    QString error;
    const bool lent = DatabaseManager::instance().issueBook(book, learner, due, &error);
    // An exact comparison covers both outcomes: a loan that is made must also leave error empty.
    QCOMPARE(error, refusal);
    QCOMPARE(lent, refusal.isEmpty());
    // One loan row when lent, none when refused.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), lent ? 1 : 0);
}

// An edit of an invoice or a gate pass is held to the school's days where it
// moves a date; a date an older file holds in its own way is written back as
// it stands when the edit leaves it.
void TestSchoolDates::anEditIsHeldOnlyWhereItMovesADate_data()
{
    // Chooses the branch of the test, and with it the table the row is about.
    QTest::addColumn<QString>("record"); // "invoice" or "pass"
    QTest::addColumn<QString>("field");  // what the edit moves ("" for none)
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal"); // empty: saved

    // The due date already stored, 31/01/2026, has a shape that would be refused if newly entered.
    // Changing only the figures must still save.
    QTest::newRow("invoice, figures only, older due date kept") << "invoice"
                                                                << ""
                                                                << "" << QString();
    QTest::newRow("invoice, due date moved within the years") << "invoice"
                                                              << "due"
                                                              << "2026-04-30" << QString();
    QTest::newRow("invoice, due date moved to 2099") << "invoice"
                                                     << "due"
                                                     << "2099-04-30"
                                                     << "The due date 2099-04-30 lies outside";
    // The same day-first shape as the stored date, but now brought in by the edit, so it is
    // refused. Together with the first row this shows that the change is what gets judged, not the
    // shape alone.
    QTest::newRow("invoice, due date moved to another shape")
        << "invoice"
        << "due"
        << "30/04/2026"
        << "The due date \u201c30/04/2026\u201d is not a day";
    QTest::newRow("pass, reason only, older departure kept") << "pass"
                                                             << ""
                                                             << "" << QString();
    QTest::newRow("pass, departure moved") << "pass"
                                           << "departure"
                                           << "2026-03-14 11:00" << QString();
    QTest::newRow("pass, departure moved to 2099") << "pass"
                                                   << "departure"
                                                   << "2099-03-14 11:00"
                                                   << "The departure time 2099-03-14 lies outside";
    // The day itself is fine and only the hour is wrong, so the refusal quotes the whole value.
    // The refusals for a year out of range name just the day.
    QTest::newRow("pass, expected return at an hour no clock shows")
        << "pass"
        << "return"
        << "2026-03-14 25:00"
        << "The expected return time \u201c2026-03-14 25:00\u201d";
    // The inserted pass has no actual return time, so this row fills an empty field where the
    // departure rows replace a value.
    QTest::newRow("pass, return time given") << "pass"
                                             << "returned"
                                             << "2026-03-14 12:30" << QString();
    QTest::newRow("pass, return time of 1999") << "pass"
                                               << "returned"
                                               << "1999-03-14 12:30"
                                               << "The return time 1999-03-14 lies outside";
}

// Inserts an old-style row by SQL, past the store's checks, then reads it through the store, edits
// it and saves it back. What the table holds afterwards decides the result.
void TestSchoolDates::anEditIsHeldOnlyWhereItMovesADate()
{
    QFETCH(QString, record);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    bool saved = false;
    QString stored;
    if (record == QLatin1String("invoice")) {
        // As another program wrote it.
        QVERIFY(test::execSql(QStringLiteral(
            "INSERT INTO fee_invoices (invoice_no, student_id, admission_no, student_name, grade_level, "
            "stream, "
            "term, academic_year, tuition_fee, total_amount, balance_due, due_date, status, created_at) "
            "VALUES ('FI-9', %1, 'ADM-1', 'Amina Hassan', 'Grade 4', '', 'Term 1', '2026', 30000, 30000, "
            "30000, "
            "'31/01/2026', 'UNPAID', '2026-01-05T08:00:00')")
                                  .arg(learner)));
        // value(0) gives a default record if the list is empty instead of failing, and the
        // comparison on the next line then catches it.
        FeeInvoiceRecord invoice = db.feeInvoices().value(0);
        // Makes sure reading hands the old text back untouched. If it were reshaped on the way in,
        // the edit would move the date without meaning to.
        QCOMPARE(invoice.dueDate, QStringLiteral("31/01/2026"));
        // The figures change in every invoice row and still add up: 10000 paid and 20000 due make
        // 30000. The save therefore has something to write even when the due date stays.
        invoice.paidAmount = 10000;
        invoice.balanceDue = 20000;
        if (field == QLatin1String("due"))
            invoice.dueDate = value;
        saved = db.saveFeeInvoice(invoice, &error);
        // Read after the save whether it succeeded or not, because both outcomes are checked
        // against the table below.
        stored = test::scalarOf(QStringLiteral("SELECT due_date FROM fee_invoices")).toString();
    } else {
        QVERIFY(test::execSql(QStringLiteral(
            "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, "
            "pass_type, "
            "reason, authorized_by, departure_time, expected_return_time, status, created_at) VALUES (%1, "
            "'ADM-1', 'Amina Hassan', 'Grade 4', '', 'Medical', 'Clinic', 'Deputy', '14/03/2026 10:00', '', "
            "'ACTIVE', '2026-03-14T07:45:00')")
                                  .arg(learner)));
        GatePassRecord pass = db.gatePasses(QString(), QString()).value(0);
        QCOMPARE(pass.departureTime, QStringLiteral("14/03/2026 10:00"));
        // The reason changes in every pass row and serves as the trace of the save: "Clinic" means
        // nothing was written, "Dental check-up" means the edit went through.
        pass.reason = QStringLiteral("Dental check-up");
        // An empty field matches none of these branches, so the dates go back exactly as they were
        // read.
        if (field == QLatin1String("departure"))
            pass.departureTime = value;
        else if (field == QLatin1String("return"))
            pass.expectedReturnTime = value;
        else if (field == QLatin1String("returned"))
            pass.actualReturnTime = value;
        saved = db.saveGatePass(pass, &error);
        stored = test::scalarOf(QStringLiteral("SELECT reason FROM gate_passes")).toString();
    }
    if (refusal.isEmpty()) {
        QVERIFY2(saved, qPrintable(error));
        // An untouched due date must still read 31/01/2026, while a moved one must hold the new
        // value, such as 2026-04-30.
        if (record == QLatin1String("invoice"))
            QCOMPARE(stored, field.isEmpty() ? QStringLiteral("31/01/2026") : value);
        else
            QCOMPARE(stored, QStringLiteral("Dental check-up"));
        return;
    }
    QVERIFY(!saved);
    // The rows give only the opening words of each message, so the years and the ending are not
    // checked here.
    QVERIFY2(error.startsWith(refusal), qPrintable(error));
    // A bad date refuses the whole edit. For a pass the new reason was acceptable in itself, yet
    // "Clinic" must still stand.
    if (record == QLatin1String("invoice"))
        QCOMPARE(stored, QStringLiteral("31/01/2026"));
    else
        QCOMPARE(stored, QStringLiteral("Clinic"));
}

// Runs without a GUI, on a core application only. The moc include that follows is needed because
// the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestSchoolDates)
#include "tst_schooldates.moc"
