/*
 * Records, cancels and lists school expense vouchers and itemised fee invoices through
 * DatabaseManager, and checks what is stored, what is refused and what reaches the audit log. Qt
 * Test calls init() and cleanup() around each test function and each data row, so every case
 * starts on a fresh database with voucher numbers back at 0001. The tests write through the
 * DatabaseManager singleton and read back through its lists, or by raw SQL on the same named
 * connection. Expected dates and voucher years are literals, so they hold only while the
 * environment keeps the clock at 2026-03-14 09:05.
 */
#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Returns the details of the newest entry for one action. An empty string means that no entry
// exists or that the query failed, so a test expecting silence cannot tell these two apart.
QString lastAudit(const QString &action)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("SELECT details FROM audit_logs WHERE action = ? ORDER BY id DESC LIMIT 1"));
    q.addBindValue(action);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Sets the amount and payee only. Every other field keeps the value the record type starts with,
// which lets voucherDefaults() check what a sparsely filled voucher looks like once stored.
SchoolExpenseRecord voucher(double amount, const QString &payee)
{
    SchoolExpenseRecord e;
    e.amount = amount;
    e.payee = payee;
    return e;
}

} // namespace

class TestExpenses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void voucherDefaults();
    void refusals_data();
    void refusals();
    void voucherNumbersAreNeverHandedOutTwice();
    void cancellingLeavesTheTotal();
    void statusOfMissingVoucherFails();
    void cancellingAsksTheRightOfRecording_data();
    void cancellingAsksTheRightOfRecording();
    void itemisedInvoices();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestExpenses::init()
{
    // cleanup() has already emptied env. Without that, the new environment would be built while
    // the old one still lived, because the assignment destroys the old object last.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestExpenses::cleanup()
{
    env.reset();
}

void TestExpenses::voucherDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Asking for the next number does not use it up: the voucher recorded on the next line still
    // gets 0001.
    QCOMPARE(db.nextVoucherNumber(), QStringLiteral("VCH-2026-0001"));
    QVERIFY(db.recordExpense(voucher(1500, QStringLiteral(" Kenya Power "))));
    SchoolExpenseRecord stored = db.schoolExpenses().first();
    QCOMPARE(stored.voucherNo, QStringLiteral("VCH-2026-0001"));
    QCOMPARE(stored.expenseDate, QStringLiteral("2026-03-14"));
    QCOMPARE(stored.category, QStringLiteral("Operations"));
    QCOMPARE(stored.paymentMode, QStringLiteral("Cash Voucher"));
    QCOMPARE(stored.status, QStringLiteral("Approved"));
    QCOMPARE(stored.approvedBy, QStringLiteral("Principal"));
    QCOMPARE(stored.payee, QStringLiteral("Kenya Power"));
    // The audit text shows the stored form of the voucher: the amount with two decimals and the
    // payee without its outer blanks.
    QCOMPARE(lastAudit(QStringLiteral("EXPENSE_RECORDED")),
        QStringLiteral("VCH-2026-0001: 1500.00 to Kenya Power ()"));

    UserAccount bursar;
    bursar.username = QStringLiteral("bursar");
    bursar.fullName = QStringLiteral("Ann Bursar");
    bursar.role = QStringLiteral("Bursar"); // the store records vouchers for the fee desk's roles
    // The first voucher, recorded before this sign-in, was approved by "Principal". From here on
    // the approver is the signed-in user's full name, not the username.
    orvanta::test::signInAccount(bursar);
    SchoolExpenseRecord water = voucher(250.5, QStringLiteral("Water Co"));
    water.category = QStringLiteral(" Utilities ");
    QVERIFY(db.recordExpense(water));
    // The list opens with the voucher recorded last, so first() is now the water bill. Other tests
    // here rely on the same order.
    stored = db.schoolExpenses().first();
    QCOMPARE(stored.approvedBy, QStringLiteral("Ann Bursar"));
    // The category was given as " Utilities " and is found without its blanks. "All Categories" on
    // the next line is read as no filter, not as a category name.
    QCOMPARE(db.schoolExpenses(QStringLiteral("Utilities")).size(), 1);
    QCOMPARE(db.schoolExpenses(QStringLiteral("All Categories")).size(), 2);
}

// Each row breaks one condition and keeps the other valid, so a refusal can only come from the
// value named. A payee made of blanks counts as missing.
void TestExpenses::refusals_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("payee");
    QTest::newRow("zero") << 0.0 << "Kenya Power";
    QTest::newRow("negative") << -10.0 << "Kenya Power";
    QTest::newRow("blank payee") << 100.0 << "   ";
}

void TestExpenses::refusals()
{
    QFETCH(double, amount);
    QFETCH(QString, payee);
    QString error;
    QVERIFY(!DatabaseManager::instance().recordExpense(voucher(amount, payee), &error));
    QCOMPARE(error, QStringLiteral("Payee name and a positive expense amount are required."));
    QVERIFY(DatabaseManager::instance().schoolExpenses().isEmpty());
}

void TestExpenses::voucherNumbersAreNeverHandedOutTwice()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.recordExpense(voucher(100, QStringLiteral("A"))));
    QVERIFY(db.recordExpense(voucher(100, QStringLiteral("B"))));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // Deleting by raw SQL leaves 0001 as the highest stored number. The next number is still 0003,
    // so it cannot be worked out from the rows that remain; 0002 would then be issued again.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM school_expenses WHERE voucher_no = 'VCH-2026-0002'")));
    QCOMPARE(db.nextVoucherNumber(), QStringLiteral("VCH-2026-0003"));

    // A number typed by hand ahead of the series is stepped over.
    SchoolExpenseRecord typed = voucher(100, QStringLiteral("C"));
    // The series stands at 0003 when C takes 0004 by hand. D then gets 0005, and 0003 goes to
    // neither of them.
    typed.voucherNo = QStringLiteral("VCH-2026-0004");
    QVERIFY(db.recordExpense(typed));
    QVERIFY(db.recordExpense(voucher(100, QStringLiteral("D"))));
    QCOMPARE(db.schoolExpenses().first().voucherNo, QStringLiteral("VCH-2026-0005"));

    QString error;
    // The record still carries 0004, which is now taken. The refusal comes from the table's unique
    // constraint, and its database text is handed to the caller.
    QVERIFY(!db.recordExpense(typed, &error));
    QVERIFY2(error.contains(QLatin1String("UNIQUE")), qPrintable(error));
}

void TestExpenses::cancellingLeavesTheTotal()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.recordExpense(voucher(100.10, QStringLiteral("A"))));
    QVERIFY(db.recordExpense(voucher(200.20, QStringLiteral("B"))));
    QVERIFY(db.recordExpense(voucher(300.30, QStringLiteral("C"))));
    // QCOMPARE allows doubles a small relative difference, so rounding in 100.10 + 200.20 + 300.30
    // does not matter.
    QCOMPARE(db.totalExpenses(), 600.6);
    const QList<SchoolExpenseRecord> all = db.schoolExpenses();
    // With the newest first, at(0) is C. Its status is trimmed to "Cancelled" and its amount
    // leaves the total: 600.6 - 300.3 = 300.3. The lower-case "cancelled" set on the next voucher
    // is kept as written and does not change the total.
    QVERIFY(db.setExpenseStatus(all.at(0).id, QStringLiteral(" Cancelled ")));
    QVERIFY(db.setExpenseStatus(all.at(1).id, QStringLiteral("cancelled")));
    QCOMPARE(db.totalExpenses(), 300.3);
    // The entry names the voucher by its number, not by its row.
    QCOMPARE(lastAudit(QStringLiteral("EXPENSE_STATUS")),
        QStringLiteral("Voucher %1 -> cancelled").arg(all.at(1).voucherNo));
    // A cancelled voucher stays in the list; only the sum passes over it.
    QCOMPARE(db.schoolExpenses().size(), 3);
}

void TestExpenses::statusOfMissingVoucherFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // No voucher exists in this test. An id of 0 or a blank status is turned down before any
    // lookup, which is why id 5 with a blank status gives the general message and id 5 with a real
    // status gives the one about the missing voucher.
    QVERIFY(!db.setExpenseStatus(0, QStringLiteral("Cancelled"), &error));
    QCOMPARE(error, QStringLiteral("Valid voucher and status are required."));
    QVERIFY(!db.setExpenseStatus(5, QStringLiteral("  "), &error));
    QCOMPARE(error, QStringLiteral("Valid voucher and status are required."));
    QVERIFY(!db.setExpenseStatus(5, QStringLiteral("Cancelled"), &error));
    QCOMPARE(error, QStringLiteral("No expense voucher has the id 5."));
    QVERIFY(lastAudit(QStringLiteral("EXPENSE_STATUS")).isEmpty());
}

void TestExpenses::cancellingAsksTheRightOfRecording_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("bursar") << QStringLiteral("Bursar") << true;
    QTest::newRow("principal") << QStringLiteral("Principal") << true;
    QTest::newRow("teacher") << QStringLiteral("Teacher") << false;
    QTest::newRow("storekeeper") << QStringLiteral("Storekeeper") << false;
}

void TestExpenses::cancellingAsksTheRightOfRecording()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    // Recorded before the sign-in below, so that the refused roles also have a voucher to try to
    // cancel.
    QVERIFY(db.recordExpense(voucher(500, QStringLiteral("Kenya Power"))));
    const SchoolExpenseRecord stored = db.schoolExpenses().first();
    test::signInAs(role);
    // Recording and cancelling answer the same role alike.
    QString recordError;
    QCOMPARE(db.recordExpense(voucher(20, QStringLiteral("Water")), &recordError), allowed);
    QString error;
    QCOMPARE(db.setExpenseStatus(stored.id, QStringLiteral("Cancelled"), &error), allowed);
    QCOMPARE(error, recordError);
    // Searches by id because an allowed role has just added a second voucher, and first() would
    // return that one.
    const QString status = [&] {
        for (const SchoolExpenseRecord &e : db.schoolExpenses())
            if (e.id == stored.id)
                return e.status;
        return QString();
    }();
    QCOMPARE(status, allowed ? QStringLiteral("Cancelled") : QStringLiteral("Approved"));
    QCOMPARE(lastAudit(QStringLiteral("EXPENSE_STATUS")),
        allowed ? QStringLiteral("Voucher %1 -> Cancelled").arg(stored.voucherNo) : QString());
}

void TestExpenses::itemisedInvoices()
{
    DatabaseManager &db = DatabaseManager::instance();
    FeeInvoiceRecord inv;
    // No id, status or creation time is set. Saving without an id inserts a row, which comes back
    // as UNPAID and stamped with the environment's clock.
    inv.invoiceNo = QStringLiteral("FI-001");
    inv.studentId = 3;
    inv.studentName = QStringLiteral("Amani Otieno");
    inv.admissionNo = QStringLiteral("ADM-0042");
    inv.gradeLevel = QStringLiteral("Grade 4");
    inv.stream = QStringLiteral("East");
    inv.term = QStringLiteral("Term 1");
    inv.academicYear = QStringLiteral("2026");
    inv.tuitionFee = 30000;
    inv.totalAmount = 30000;
    inv.balanceDue = 30000;
    inv.dueDate = QStringLiteral("2026-02-01");
    QVERIFY(db.saveFeeInvoice(inv));
    FeeInvoiceRecord stored = db.feeInvoices().first();
    QCOMPARE(stored.status, QStringLiteral("UNPAID"));
    QCOMPARE(stored.createdAt, QStringLiteral("2026-03-14T09:05:00"));
    QCOMPARE(stored.admissionNo, QStringLiteral("ADM-0042"));
    QCOMPARE(stored.studentName, QStringLiteral("Amani Otieno"));
    QCOMPARE(lastAudit(QStringLiteral("INVOICE_SAVED")),
        QStringLiteral("Invoice FI-001 for Amani Otieno (ADM-0042)"));

    // An update changes the figures only, and keeps an empty status empty.
    stored.paidAmount = 10000;
    stored.balanceDue = 20000;
    stored.status = QString();
    stored.studentName = QStringLiteral("Someone Else");
    // This record came from the list and carries its id, so saving it updates that row. The
    // changed student name is dropped on the way.
    QVERIFY(db.saveFeeInvoice(stored));
    stored = db.feeInvoices().first();
    QCOMPARE(stored.paidAmount, 10000.0);
    QCOMPARE(stored.status, QString());
    QCOMPARE(stored.studentName, QStringLiteral("Amani Otieno"));

    // The search ignores outer blanks and case and accepts part of a number: " adm-004 " finds
    // ADM-0042. "All Terms" and an empty search text each switch their filter off.
    QCOMPARE(db.feeInvoices(QStringLiteral(" adm-004 "), QStringLiteral("All Terms")).size(), 1);
    QCOMPARE(db.feeInvoices(QString(), QStringLiteral("Term 2")).size(), 0);

    QString error;
    // inv still has no id, so this is a second insert of FI-001, not an update, and the unique
    // constraint refuses it.
    QVERIFY(!db.saveFeeInvoice(inv, &error));
    QVERIFY2(error.contains(QLatin1String("UNIQUE")), qPrintable(error));
    // An id that matches no row is an error. The save does not fall back to the invoice number,
    // though FI-001 exists.
    stored.id = 99;
    QVERIFY(!db.saveFeeInvoice(stored, &error));
    QCOMPARE(error, QStringLiteral("No fee invoice has the id 99."));
}

// Runs the tests on a QCoreApplication, without a GUI. The .moc include that follows is needed
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestExpenses)
#include "tst_expenses.moc"
