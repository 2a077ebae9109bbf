/*
 * Checks payroll from the arithmetic of one payslip to the monthly run, payment, correction of a
 * payment reference and later adjustment. Staff are added to a fresh database, a run turns them
 * into payslips for a month, and the tests read those back through payslips() to see what was
 * stored. Marking a slip paid is the turning point: after it, runs and saves must leave the slip's
 * figures alone, and only its reference may be corrected. Several tests also read audit_logs,
 * since a refused action must leave no entry there and a completed one must describe itself
 * exactly.
 */
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

// Each data row gets its own init and cleanup, so payslips and audit entries never carry over from
// one row to the next.
class TestPayroll : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void computePayslip_data();
    void computePayslip();
    void computeClampsAndDefaults();
    void runKeepsAdjustmentsAndSkipsInactive();
    void paidPayslipIsNeverRecomputedByALaterRun();
    void failedRunStoresNothing();
    void markPaid();
    void paidPayslipCannotBeChanged_data();
    void paidPayslipCannotBeChanged();
    void paidPayslipReferenceCanBeCorrected_data();
    void paidPayslipReferenceCanBeCorrected();
    void listingOrder();
    void adjustmentKeepsThePayslipsOwnDeductions_data();
    void adjustmentKeepsThePayslipsOwnDeductions();
    void markPaidRefusesASlipPaidMeanwhile();

private:
    // A status left out is stored blank, and the monthly run treats such staff as active.
    int addStaff(
        const QString &staffNo, const QString &name, double salary, const QString &status = QString());
    std::unique_ptr<test::TestEnvironment> env;
};

void TestPayroll::init()
{
    // The environment also sets the clock: tests that never touch it expect 14 March 2026, 09:05.
    // Making a new one each time also undoes the later date that
    // paidPayslipIsNeverRecomputedByALaterRun sets.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestPayroll::cleanup()
{
    env.reset();
}

// Returns the id the save reports. A refused save only prints a warning here, so the test fails
// later, at the first check that misses the staff member.
int TestPayroll::addStaff(const QString &staffNo, const QString &name, double salary, const QString &status)
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = name;
    s.basicSalary = salary;
    s.status = status;
    int id = 0;
    QString error;
    if (!DatabaseManager::instance().saveStaffMember(s, &error, &id))
        qWarning("%s", qPrintable(error));
    return id;
}

void TestPayroll::computePayslip_data()
{
    QTest::addColumn<double>("basic");
    QTest::addColumn<double>("house");
    QTest::addColumn<double>("transport");
    QTest::addColumn<double>("otherDeduction");
    QTest::addColumn<bool>("statutory");
    // gross, NSSF, SHIF, levy, taxable, PAYE, total deductions, net
    QTest::addColumn<QList<double>>("expected");

    // NSSF is 6% of the gross 65,000, SHIF 2.75% and the levy 1.5%, leaving 58,337.50 taxable.
    // PAYE takes 10% of the first 24,000 (2,400), 25% of the next 8,333 (2,083.25) and 30% of the
    // other 26,004.50 (7,801.35), less a relief of 2,400: 9,884.60. The other deduction of 1,000
    // comes off the net but does not lower the taxable pay.
    QTest::newRow("worked example") << 50000.0 << 10000.0 << 5000.0 << 1000.0 << true
                                    << QList<double>{
                                           65000, 3900, 1787.5, 975, 58337.5, 9884.6, 17547.1, 47452.9};
    // Six percent of 100,000 would be 6,000, but NSSF stops at 4,320.
    QTest::newRow("NSSF cap") << 100000.0 << 0.0 << 0.0 << 0.0 << true
                              << QList<double>{100000, 4320, 2750, 1500, 91430, 19812.35, 28382.35, 71617.65};
    // SHIF at 2.75% would be 137.50 and is raised to 300. The tax of 432.50 is smaller than the
    // relief, so PAYE stops at zero and is not paid back.
    QTest::newRow("SHIF floor") << 5000.0 << 0.0 << 0.0 << 0.0 << true
                                << QList<double>{5000, 300, 300, 75, 4325, 0, 675, 4325};
    // With the statutory part off, the taxable pay is still filled in with the whole gross. PAYE
    // would be zero at this pay anyway; the adjustment test further down shows at 31,000 that it
    // is left out too.
    QTest::newRow("statutory off") << 10000.0 << 0.0 << 0.0 << 500.0 << false
                                   << QList<double>{10000, 0, 0, 0, 10000, 0, 500, 9500};
    // No pay means no SHIF floor either. The deduction is still recorded in full as 500, while the
    // net stops at zero.
    QTest::newRow("zero pay, deduction never makes net negative")
        << 0.0 << 0.0 << 0.0 << 500.0 << true << QList<double>{0, 0, 0, 0, 0, 0, 500, 0};
    // Deductions of 307.50 exceed the pay of 100, so the taxable pay and the net are both held at
    // zero while the total keeps its true figure.
    QTest::newRow("tiny pay meets the SHIF floor")
        << 100.0 << 0.0 << 0.0 << 0.0 << true << QList<double>{100, 6, 300, 1.5, 0, 0, 307.5, 0};
    // Of 857,430 taxable, the first 32,333 bear 4,483.25, the part up to 500,000 bears 30%
    // (140,300.10), the next 300,000 bear 32.5% (97,500) and the last 57,430 bear 35% (20,100.50).
    // Less the 2,400 relief, that is 259,983.85.
    QTest::newRow("every band") << 900000.0 << 0.0 << 0.0 << 0.0 << true
                                << QList<double>{
                                       900000, 4320, 24750, 13500, 857430, 259983.85, 302553.85, 597446.15};
}

void TestPayroll::computePayslip()
{
    QFETCH(double, basic);
    QFETCH(double, house);
    QFETCH(double, transport);
    QFETCH(double, otherDeduction);
    QFETCH(bool, statutory);
    QFETCH(QList<double>, expected);

    // The calculation is a static call on a record built in memory, so nothing is stored; the id 7
    // is there to show it is copied to the payslip.
    StaffRecord s;
    s.id = 7;
    s.staffNo = QStringLiteral("STF-007");
    s.fullName = QStringLiteral("Grace Wanjiru");
    s.basicSalary = basic;
    const PayslipRecord p = DatabaseManager::computePayslip(
        s, QStringLiteral("2026-03"), house, transport, 0.0, otherDeduction, statutory);
    const QList<double> actual{p.grossPay, p.nssfDeduction, p.shifDeduction, p.housingLevyDeduction,
        p.taxablePay, p.payeTax, p.totalDeductions, p.netPay};
    QCOMPARE(actual, expected);
    QCOMPARE(p.staffId, 7);
    QCOMPARE(p.payPeriod, QStringLiteral("2026-03"));
    QCOMPARE(p.paymentStatus, QStringLiteral("GENERATED"));
}

void TestPayroll::computeClampsAndDefaults()
{
    // Negative pay, allowances and deductions count as zero, so a minus sign can neither lower the
    // gross nor turn a deduction into extra pay. A blank period becomes the clock's current month.
    StaffRecord s;
    s.basicSalary = -100;
    PayslipRecord p = DatabaseManager::computePayslip(s, QStringLiteral("  "), -5, -6, -7, -8, true);
    QCOMPARE(p.basicSalary, 0.0);
    QCOMPARE(p.houseAllowance, 0.0);
    QCOMPARE(p.transportAllowance, 0.0);
    QCOMPARE(p.otherAllowance, 0.0);
    QCOMPARE(p.otherDeduction, 0.0);
    QCOMPARE(p.payPeriod, QStringLiteral("2026-03"));
    QCOMPARE(p.generatedAt, QStringLiteral("2026-03-14T09:05:00"));
}

void TestPayroll::runKeepsAdjustmentsAndSkipsInactive()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    // The odd capitals check that the inactive status is matched whatever its case; this member
    // gets no payslip, so the run reports two.
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Baraka Mutua"), 40000, QStringLiteral("iNaCtIvE"));
    addStaff(QStringLiteral("STF-003"), QStringLiteral("Chebet Kiprop"), 30000);

    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 2);
    QList<PayslipRecord> slips = db.payslips(QStringLiteral("2026-03"));
    QCOMPARE(slips.size(), 2);
    const PayslipRecord first = slips.first();
    QCOMPARE(first.staffId, a);

    // An adjustment of the allowances carries over into the next run.
    StaffRecord member = db.staffMembers(QStringLiteral("STF-001")).first();
    // The adjusted slip is computed afresh from the staff record, not loaded, yet saving it must
    // replace the month's existing slip: the id is compared with the first run's below.
    PayslipRecord adjusted
        = DatabaseManager::computePayslip(member, QStringLiteral("2026-03"), 10000, 5000, 0, 1000, true);
    QVERIFY(db.savePayslip(adjusted));
    member.basicSalary = 60000;
    QVERIFY(db.saveStaffMember(member));

    // The padded period must be trimmed to hit the same month; otherwise the run would add slips
    // under another period. The salary is read anew while the adjustments stay: 60,000 + 10,000 +
    // 5,000 gives the gross of 75,000.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral(" 2026-03 "), true), 2);
    slips = db.payslips(QStringLiteral("2026-03"));
    QCOMPARE(slips.first().id, first.id);
    QCOMPARE(slips.first().basicSalary, 60000.0);
    QCOMPARE(slips.first().houseAllowance, 10000.0);
    QCOMPARE(slips.first().otherDeduction, 1000.0);
    QCOMPARE(slips.first().grossPay, 75000.0);
}

void TestPayroll::paidPayslipIsNeverRecomputedByALaterRun()
{
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Chebet Kiprop"), 30000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 2);
    // Slips of one month are listed by staff name, so the first is Amani's and stays first in the
    // later listing.
    const PayslipRecord paid = db.payslips(QStringLiteral("2026-03")).first();
    QVERIFY(db.markPayslipPaid(paid.id, QStringLiteral("EFT-991")));

    // Both salaries rise, so a recomputed slip would show it. The loop copies each record because
    // it changes the salary before saving.
    for (StaffRecord member : db.staffMembers()) {
        member.basicSalary += 10000;
        QVERIFY(db.saveStaffMember(member));
    }
    // A later day makes a recomputed slip visible through generatedAt as well. The run reports
    // one, as the paid slip is not counted.
    Clock::setFixed(QDateTime(QDate(2026, 3, 20), QTime(8, 0)));
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);

    const QList<PayslipRecord> slips = db.payslips(QStringLiteral("2026-03"));
    QCOMPARE(slips.at(0).id, paid.id);
    QCOMPARE(slips.at(0).paymentStatus, QStringLiteral("PAID"));
    QCOMPARE(slips.at(0).paymentRef, QStringLiteral("EFT-991"));
    QCOMPARE(slips.at(0).basicSalary, 50000.0);
    QCOMPARE(slips.at(0).netPay, paid.netPay);
    QCOMPARE(slips.at(0).generatedAt, paid.generatedAt);
    QCOMPARE(slips.at(1).basicSalary, 40000.0);
}

void TestPayroll::failedRunStoresNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Chebet Kiprop"), 30000);
    // The trigger is made on the application's own connection, the one the payroll run writes
    // through.
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // The second payslip of the run is refused by the database.
    QVERIFY(
        q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON staff_payslips "
                              "WHEN NEW.staff_no = 'STF-002' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QString error;
    // RAISE(ABORT) undoes only the failing insert, so the first slip disappears only if the run
    // keeps all its writes in one transaction. Zero, the error text and the missing audit entry
    // together show that nothing of the run remained.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true, &error), 0);
    QVERIFY2(error.contains(QLatin1String("refused")), qPrintable(error));
    QVERIFY(db.payslips(QStringLiteral("2026-03")).isEmpty());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PAYROLL_GENERATED'"))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestPayroll::markPaid()
{
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Baraka Mwangi"), 40000);
    db.generateMonthlyPayroll(QStringLiteral("2026-03"), false);
    const int id = db.payslips(QStringLiteral("2026-03")).first().id;
    // Two different slips are needed, because the default reference must tell them apart.
    const int other = db.payslips(QStringLiteral("2026-03")).last().id;
    QVERIFY(other != id);

    // A blank reference becomes the day's, naming the slip: two slips paid
    // on one day never share one.
    QVERIFY(db.markPayslipPaid(id, QStringLiteral("   ")));
    QVERIFY(db.markPayslipPaid(other, QString()));
    // The id is padded with zeros to four digits, so slip 7 paid on this day would get
    // PAY-20260314-0007.
    const QString ref = QStringLiteral("PAY-20260314-%1").arg(id, 4, 10, QLatin1Char('0'));
    QCOMPARE(db.payslips(QStringLiteral("2026-03")).first().paymentRef, ref);
    QCOMPARE(db.payslips(QStringLiteral("2026-03")).last().paymentRef,
        QStringLiteral("PAY-20260314-%1").arg(other, 4, 10, QLatin1Char('0')));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'PAYSLIP_PAID' ORDER BY id"))
        && q.next());
    // The entry quotes the reference that was stored, not the blank one that was passed in.
    QCOMPARE(q.value(0).toString(), QStringLiteral("Marked payslip #%1 as PAID (%2)").arg(id).arg(ref));

    QString error;
    // Only two slips exist, so an id a hundred higher belongs to none.
    QVERIFY(!db.markPayslipPaid(id + 100, QStringLiteral("X"), &error));
    // Said as the bursar knows it, for the payment and its correction alike:
    // removed meanwhile, nothing saved, no id.
    const auto saysRemoved = [&](const QString &said) {
        return said.contains(QLatin1String("removed by another desk"))
            && said.contains(QLatin1String("Nothing was saved")) && !said.contains(QString::number(id + 100));
    };
    QVERIFY2(saysRemoved(error), qPrintable(error));
    // Cleared so that the second check cannot pass on the message left by the first call.
    error.clear();
    QVERIFY(!db.correctPayslipReference(id + 100, QStringLiteral("X"), QStringLiteral("Y"), &error));
    QVERIFY2(saysRemoved(error), qPrintable(error));
}

// The second row covers a status stored as lower-case paid, which must lock the slip just as PAID
// does.
void TestPayroll::paidPayslipCannotBeChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("saved over with a new net pay") << "save";
    QTest::newRow("saved over under a lower-case status") << "save paid";
}

void TestPayroll::paidPayslipCannotBeChanged()
{
    QFETCH(QString, change);
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);
    const int id = db.payslips(QStringLiteral("2026-03")).first().id;
    // The lower-case status is written directly by SQL, since markPayslipPaid stores it in
    // capitals. There is just one payslip, so the update needs no WHERE clause.
    if (change == QLatin1String("save paid"))
        QVERIFY(test::execSql(QStringLiteral("UPDATE staff_payslips SET payment_status = 'paid'")));
    else
        QVERIFY(db.markPayslipPaid(id, QStringLiteral("EFT-991")));
    // Read after the payment, so the comparisons below use what was stored then, including
    // whatever reference the lower-case row has.
    const PayslipRecord paid = db.payslips(QStringLiteral("2026-03")).first();

    QString error;
    PayslipRecord rewritten = paid;
    rewritten.netPay = 1.0;
    rewritten.basicSalary = 1.0;
    QVERIFY(!db.savePayslip(rewritten, &error));
    QCOMPARE(error, QStringLiteral("This payslip has been paid and cannot be changed."));
    const PayslipRecord after = db.payslips(QStringLiteral("2026-03")).first();
    QCOMPARE(after.paymentRef, paid.paymentRef);
    QCOMPARE(after.paymentStatus, paid.paymentStatus);
    QCOMPARE(after.netPay, paid.netPay);
    QCOMPARE(after.basicSalary, 50000.0);
}

void TestPayroll::listingOrder()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Zawadi is added first and has the lower staff number, so Amani coming first shows that names
    // set the order within a month.
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Zawadi Njeri"), 50000);
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Amani Otieno"), 30000);
    db.generateMonthlyPayroll(QStringLiteral("2026-02"), true);
    db.generateMonthlyPayroll(QStringLiteral("2026-03"), true);
    QStringList order;
    // A blank period lists all months, the newest first.
    for (const PayslipRecord &p : db.payslips(QStringLiteral(" ")))
        order << p.payPeriod + QLatin1Char(' ') + p.staffName;
    QCOMPARE(order,
        QStringList({"2026-03 Amani Otieno", "2026-03 Zawadi Njeri", "2026-02 Amani Otieno",
            "2026-02 Zawadi Njeri"}));
}

// The stored column is the reference expected afterwards, the refusal is the exact error (empty
// when the call succeeds), and the entry is the audit text (empty when none may be written).
void TestPayroll::paidPayslipReferenceCanBeCorrected_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("entry");
    // The spaces around the new code are trimmed before it is stored and logged.
    QTest::newRow("mistyped code replaced")
        << " QFT7XK2LM9 "
        << "QFT7XK2LM9" << QString()
        << "Payslip #%1 of Amani Otieno (2026-03): disbursement reference EFT-991 replaced by QFT7XK2LM9";
    // Repeating the reference succeeds but changes nothing, so it leaves no audit entry.
    QTest::newRow("same reference, nothing written") << "EFT-991"
                                                     << "EFT-991" << QString() << QString();
    QTest::newRow("blank refused") << "   "
                                   << "EFT-991"
                                   << "Enter the corrected disbursement reference." << QString();
    // One character over the limit of 100.
    QTest::newRow("too long refused") << QString(101, QLatin1Char('X')) << "EFT-991"
                                      << "The reference is too long: at most 100 characters." << QString();
    // Another desk corrected it while this question was open: the correction
    // is refused, naming what stands, never written over it.
    QTest::newRow("corrected meanwhile refused")
        << "QFT7XK2LM9"
        << "QKR8ZT51LM"
        << "The disbursement reference of Amani Otieno\u2019s payslip for 2026-03 changed to "
           "\u201cQKR8ZT51LM\u201d "
           "while this form was open; you entered \u201cQFT7XK2LM9\u201d. Nothing was changed."
        << QString();
}

void TestPayroll::paidPayslipReferenceCanBeCorrected()
{
    QFETCH(QString, reference);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    QFETCH(QString, entry);
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);
    const int id = db.payslips(QStringLiteral("2026-03")).first().id;
    QVERIFY(db.markPayslipPaid(id, QStringLiteral("EFT-991")));
    const PayslipRecord paid = db.payslips(QStringLiteral("2026-03")).first();
    // The row's name switches on the other desk's change, so a renamed row must keep the word
    // meanwhile or this step is skipped without notice.
    if (QByteArray(QTest::currentDataTag()).contains("meanwhile"))
        QVERIFY(test::execSql(QStringLiteral("UPDATE staff_payslips SET payment_ref = 'QKR8ZT51LM'")));

    QString error;
    // The second argument is the reference the caller last saw, EFT-991. The correction goes
    // through only if that is still the stored one, which is how a change made meanwhile is
    // noticed.
    QCOMPARE(db.correctPayslipReference(id, paid.paymentRef, reference, &error), refusal.isEmpty());
    QCOMPARE(error, refusal);
    const PayslipRecord after = db.payslips(QStringLiteral("2026-03")).first();
    QCOMPARE(after.paymentRef, stored);
    // The money stays as it was paid.
    QCOMPARE(after.paymentStatus, paid.paymentStatus);
    QCOMPARE(after.netPay, paid.netPay);
    QCOMPARE(after.grossPay, paid.grossPay);
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral("SELECT details FROM audit_logs WHERE action = 'PAYSLIP_REFERENCE'")));
    if (entry.isEmpty()) {
        QVERIFY(!q.next());
    } else {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), entry.arg(id));
    }
}

// The test functions defined below this line still run, as the class above declares them and they
// belong to the same source file.
QTEST_GUILESS_MAIN(TestPayroll)
#include "tst_payroll.moc"

void TestPayroll::adjustmentKeepsThePayslipsOwnDeductions_data()
{
    QTest::addColumn<bool>("runWithDeductions");
    QTest::addColumn<bool>("pageBox");
    QTest::addColumn<double>("net");
    // 30,000 + 1,000 other allowances.
    QTest::newRow("run without, box ticked") << false << true << 31000.0;
    QTest::newRow("run without, box unticked") << false << false << 31000.0;
    // On a gross of 31,000, NSSF is 1,860, SHIF 852.50 and the levy 465, leaving 27,822.50
    // taxable. PAYE is 2,400 plus 25% of 3,822.50, less 2,400, which is 955.625 and rounds to
    // 955.63. The net is 31,000 less 4,133.13.
    QTest::newRow("run with, box unticked") << true << false << 26866.87;
    QTest::newRow("run with, box ticked") << true << true << 26866.87;
}

void TestPayroll::adjustmentKeepsThePayslipsOwnDeductions()
{
    QFETCH(bool, runWithDeductions);
    QFETCH(bool, pageBox);
    QFETCH(double, net);
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 30000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), runWithDeductions), 1);
    const PayslipRecord slip = db.payslips(QStringLiteral("2026-03")).first();
    // Whether statutory deductions apply is worked out from the payslip itself, and the answer may
    // be neither yes nor no, hence the optional.
    QCOMPARE(DatabaseManager::payslipStatutoryState(slip), std::optional<bool>(runWithDeductions));

    // Holds the slip as the form first read it, apart from the entered values, so the save is
    // given both.
    FormRead<PayslipRecord> asRead(slip);
    PayslipRecord entered = slip;
    entered.otherAllowance = 1000;
    QString error;
    // The page's box is passed in but must not matter here: the slip already shows whether it was
    // run with deductions, and the net follows that in all four rows.
    QVERIFY2(db.savePayslipAdjustment(entered, asRead, pageBox, &error), qPrintable(error));
    const PayslipRecord after = db.payslips(QStringLiteral("2026-03")).first();
    QCOMPARE(after.grossPay, 31000.0);
    QCOMPARE(after.netPay, net);
    QCOMPARE(DatabaseManager::payslipStatutoryState(after), std::optional<bool>(runWithDeductions));

    // A payslip of no pay cannot say: the caller's answer decides, and
    // without one the save is refused.
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Chebet Kiprop"), 0);
    // A new month gives both staff a slip. At zero pay every statutory figure is zero with or
    // without deductions, so the second slip cannot show which applied.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-04"), true), 2);
    PayslipRecord empty;
    for (const PayslipRecord &p : db.payslips(QStringLiteral("2026-04"))) {
        if (p.staffNo == QLatin1String("STF-002"))
            empty = p;
    }
    QCOMPARE(DatabaseManager::payslipStatutoryState(empty), std::nullopt);
    FormRead<PayslipRecord> emptyRead(empty);
    PayslipRecord raised = empty;
    raised.basicSalary = 30000;
    raised.otherAllowance = 1000;
    // The refused save writes nothing, so the same entered values and the same first reading serve
    // again for the next call.
    QVERIFY(!db.savePayslipAdjustment(raised, emptyRead, std::nullopt, &error));
    QVERIFY2(error.contains(QLatin1String("carries no pay")), qPrintable(error));
    QVERIFY2(db.savePayslipAdjustment(raised, emptyRead, pageBox, &error), qPrintable(error));
    for (const PayslipRecord &p : db.payslips(QStringLiteral("2026-04"))) {
        // The April run was made with deductions, yet an unticked box gives 31,000: for a slip
        // without pay the caller's answer counts, not the setting of the run.
        if (p.staffNo == QLatin1String("STF-002"))
            QCOMPARE(p.netPay, pageBox ? 26866.87 : 31000.0);
    }
}

void TestPayroll::markPaidRefusesASlipPaidMeanwhile()
{
    DatabaseManager &db = DatabaseManager::instance();
    addStaff(QStringLiteral("STF-001"), QStringLiteral("Amani Otieno"), 50000);
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);
    const int id = db.payslips(QStringLiteral("2026-03")).first().id;
    // Another desk marks it paid with the real reference.
    QVERIFY(db.markPayslipPaid(id, QStringLiteral("QKR8ZT51LM")));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral("SELECT actor FROM audit_logs WHERE action = 'PAYSLIP_PAID'")) && q.next());
    // The name is taken from the log because the refusal quotes it; when it is empty, the message
    // leaves that part out.
    const QString who = q.value(0).toString();

    QString error;
    // Paying a second time is refused even with a different reference, so the first one stands and
    // can be changed only through correctPayslipReference.
    QVERIFY(!db.markPayslipPaid(id, QStringLiteral("EFT-2026-03-STF-001"), &error));
    QCOMPARE(error,
        QStringLiteral("Amani Otieno\u2019s payslip for 2026-03 is already paid%1, with the disbursement "
                       "reference \u201cQKR8ZT51LM\u201d. Nothing was changed.")
            .arg(who.isEmpty() ? QString() : QStringLiteral(": marked by %1").arg(who)));
    QCOMPARE(db.payslips(QStringLiteral("2026-03")).first().paymentRef, QStringLiteral("QKR8ZT51LM"));
    // A refused payment must not be logged as a correction of the reference either.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'PAYSLIP_REFERENCE'"))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 0);

    // A payslip not paid has no reference to correct.
    addStaff(QStringLiteral("STF-002"), QStringLiteral("Chebet Kiprop"), 30000);
    // Amani's slip is paid and left out of this run, so only the new member's slip is counted.
    QCOMPARE(db.generateMonthlyPayroll(QStringLiteral("2026-03"), true), 1);
    int unpaid = 0;
    // Keeps the id of the slip that is not paid, wherever it stands in the list.
    for (const PayslipRecord &p : db.payslips(QStringLiteral("2026-03")))
        unpaid = p.paymentStatus == QLatin1String("PAID") ? unpaid : p.id;
    QVERIFY(!db.correctPayslipReference(unpaid, QString(), QStringLiteral("X-1"), &error));
    QVERIFY2(error.contains(QLatin1String("is not paid")), qPrintable(error));
}
