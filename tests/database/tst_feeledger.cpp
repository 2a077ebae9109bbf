/*
 * Exercises the fee ledger from the first receipt to a batch of invoices, each test on a database
 * made just before it. Rows go in through DatabaseManager, or in the last test through
 * FeeLedgerWriter as well, and the outcome is read back from the caller's record, the store's own
 * queries, or plain SQL when the stored row itself matters. Expected receipt numbers depend on the
 * order in which a test records, so moving a write changes the numbers further down. Failed writes
 * are checked from both sides: what the caller is told, and what the tables still hold.
 */
#include "core/database/DatabaseManager.h"
#include "core/database/FeeLedgerWriter.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The full name is built from the admission number (ADM-1 becomes "Learner ADM-1"), which the
// search and newest-payment tests compare against. The id is read back by admission number, so a
// test must not add the same number twice.
int addLearner(const QString &admission)
{
    execOrFail(
        QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, created_at) "
            "VALUES (?, ?, '', '', '', 'Grade 7', 'East', '', '', '', '', '', '')"),
        {admission, QString(QStringLiteral("Learner ") + admission)});
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admission}).toInt();
}

// Leaves receipt number, date, recorder, votehead, payment method and reference unset, so a test
// sees what the store fills in unless it sets them itself. Nothing is written until the record is
// passed on.
FeeTransactionRecord tx(int studentId, const QString &type, double amount)
{
    FeeTransactionRecord r;
    r.studentId = studentId;
    r.txType = type;
    r.amount = amount;
    r.term = QStringLiteral("Term 1");
    r.academicYear = QStringLiteral("2026");
    return r;
}

// A column name cannot be bound as a parameter, so it is pasted into the SQL text; pass only
// literals from this file. The id is bound as usual.
QString stored(const QString &column, int id)
{
    return scalarOf(QStringLiteral("SELECT %1 FROM fee_transactions WHERE id = ?").arg(column), {id})
        .toString();
}

} // namespace

// QtTest runs the private slots as tests, with init and cleanup around each one and around each
// data row of it. A slot ending in _data supplies the rows for the slot of the same name, so the
// two names must change together.
class TestFeeLedger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstReceiptOfEmptyLedger();
    void receiptPrefixes_data();
    void receiptPrefixes();
    void runningNumberIsOneSeriesAndNeverGoesBack();
    void callerReceiptNumbers();
    void duplicateReceiptFailsWithoutAudit();
    void unknownLearnerFails();
    void textDefaults();
    void recorder();
    void balancesFollowTheLedger();
    void listSearchAndType_data();
    void listSearchAndType();
    void newestPaymentIsTheLearnersOwn();
    void policyWriters();
    void policyWritersReportAFailedWrite();
    void policyIsWrittenWholeOrNotAtAll();
    void ledgerPages();
    void viewingRule_data();
    void viewingRule();
    void aBatchWriterChainsOntoEntriesWrittenMeanwhile_data();
    void aBatchWriterChainsOntoEntriesWrittenMeanwhile();

private:
    // Reset in cleanup and not merely overwritten in init: the assignment there builds the new
    // environment before it drops the old one, and two would then exist at once.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestFeeLedger::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestFeeLedger::cleanup()
{
    env.reset();
}

void TestFeeLedger::firstReceiptOfEmptyLedger()
{
    const int id = addLearner(QStringLiteral("ADM-1"));
    FeeTransactionRecord r = tx(id, QStringLiteral("PAYMENT"), 15000);
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(r));
    // The store writes its results into the caller's record, so number, id, date and recorder can
    // be read from it right after the call.
    QCOMPARE(r.receiptNo, QStringLiteral("RCT-2026-0001"));
    QVERIFY(r.id > 0);
    QCOMPARE(r.txDate, QStringLiteral("2026-03-14"));
    QCOMPARE(r.recordedBy, QStringLiteral("Bursar"));
    QCOMPARE(stored(QStringLiteral("receipt_no"), r.id), QStringLiteral("RCT-2026-0001"));
    // The brackets hold the payment method as the caller gave it. None was given here, so they
    // stay empty, even though the row itself is stored with a default method.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("RCT-2026-0001 KES 15000.00 ()")));
}

// The prefix goes by the exact type: INVOICE gives INV, CREDIT_NOTE gives CRN, and the other types
// tried here give RCT. The audit action is FINANCE_ followed by the type as it was passed.
void TestFeeLedger::receiptPrefixes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("action");
    QTest::newRow("invoice") << QStringLiteral("INVOICE") << QStringLiteral("INV-2026-0001")
                             << QStringLiteral("FINANCE_INVOICE");
    QTest::newRow("credit note") << QStringLiteral("CREDIT_NOTE") << QStringLiteral("CRN-2026-0001")
                                 << QStringLiteral("FINANCE_CREDIT_NOTE");
    QTest::newRow("payment") << QStringLiteral("PAYMENT") << QStringLiteral("RCT-2026-0001")
                             << QStringLiteral("FINANCE_PAYMENT");
    // "Invoice" is not "INVOICE": it gets the receipt prefix, and the audit action keeps the
    // caller's spelling.
    QTest::newRow("mixed case invoice")
        << QStringLiteral("Invoice") << QStringLiteral("RCT-2026-0001") << QStringLiteral("FINANCE_Invoice");
    QTest::newRow("empty type") << QString() << QStringLiteral("RCT-2026-0001") << QStringLiteral("FINANCE_");
}

void TestFeeLedger::receiptPrefixes()
{
    QFETCH(QString, type);
    QFETCH(QString, receipt);
    QFETCH(QString, action);
    // Each data row starts on an empty ledger, which is why the expected numbers all end in 0001.
    FeeTransactionRecord r = tx(addLearner(QStringLiteral("ADM-1")), type, 100);
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(r));
    QCOMPARE(r.receiptNo, receipt);
    QCOMPARE(lastAuditEntry().first, action);
}

// Receipt numbers are printed and handed to parents: one series over every
// prefix and year, and a number is never given out again, not even after the
// newest rows are deleted.
void TestFeeLedger::runningNumberIsOneSeriesAndNeverGoesBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));
    QStringList receipts;
    const QStringList types{"INVOICE", "PAYMENT", "CREDIT_NOTE"};
    for (const QString &type : types) {
        FeeTransactionRecord r = tx(id, type, 10);
        QVERIFY(db.recordFeeTransaction(r));
        receipts << r.receiptNo;
    }
    QCOMPARE(receipts, QStringList({"INV-2026-0001", "RCT-2026-0002", "CRN-2026-0003"}));

    // Takes away the rows numbered 0002 and 0003. A series counted from the rows still present
    // would give 0002 next; the expected 0004 shows that it remembers what was handed out.
    execOrFail(QStringLiteral("DELETE FROM fee_transactions WHERE id >= 2"));
    FeeTransactionRecord after = tx(id, QStringLiteral("PAYMENT"), 10);
    QVERIFY(db.recordFeeTransaction(after));
    QCOMPARE(after.receiptNo, QStringLiteral("RCT-2026-0004"));

    // With the ledger emptied (as a registration wipe empties it) the series
    // still goes on.
    execOrFail(QStringLiteral("DELETE FROM fee_transactions"));
    QVERIFY(db.deleteStudent(id));
    const int other = addLearner(QStringLiteral("ADM-2"));
    // A receipt carries the school's year, which the period close moves
    // (not the calendar's 1 January).
    Clock::setFixed(QDateTime(QDate(2027, 1, 2), QTime(8, 0, 0)));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2027")));
    // tx still puts 2026 in the record's academicYear, yet the receipt reads 2027: the year in the
    // number does not come from the record.
    FeeTransactionRecord nextYear = tx(other, QStringLiteral("PAYMENT"), 10);
    QVERIFY(db.recordFeeTransaction(nextYear));
    QCOMPARE(nextYear.receiptNo, QStringLiteral("RCT-2027-0005"));

    // A failed insert hands out nothing: its number is offered again.
    FeeTransactionRecord failed = tx(9999, QStringLiteral("PAYMENT"), 10);
    QCOMPARE(db.recordFeeTransaction(failed), false);
    // The record keeps the number that was tried although no row was written, so receiptNo means
    // something only when the call returned true.
    QCOMPARE(failed.receiptNo, QStringLiteral("RCT-2027-0006"));
    FeeTransactionRecord good = tx(other, QStringLiteral("PAYMENT"), 10);
    QVERIFY(db.recordFeeTransaction(good));
    QCOMPARE(good.receiptNo, QStringLiteral("RCT-2027-0006"));
}

// A receipt number of nothing but blanks counts as none and is replaced from the series. Any other
// text is stored exactly as given, outer spaces included.
void TestFeeLedger::callerReceiptNumbers()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));
    FeeTransactionRecord blanks = tx(id, QStringLiteral("PAYMENT"), 10);
    blanks.receiptNo = QStringLiteral("   ");
    QVERIFY(db.recordFeeTransaction(blanks));
    QCOMPARE(blanks.receiptNo, QStringLiteral("RCT-2026-0001"));

    FeeTransactionRecord own = tx(id, QStringLiteral("PAYMENT"), 10);
    own.receiptNo = QStringLiteral(" MPESA-QX1 ");
    QVERIFY(db.recordFeeTransaction(own));
    QCOMPARE(stored(QStringLiteral("receipt_no"), own.id), QStringLiteral(" MPESA-QX1 "));

    FeeTransactionRecord next = tx(id, QStringLiteral("PAYMENT"), 10);
    QVERIFY(db.recordFeeTransaction(next));
    // The row with the caller's own number used up the second place of the series, so the next
    // generated number is 0003 and not 0002.
    QCOMPARE(next.receiptNo, QStringLiteral("RCT-2026-0003"));

    QSqlQuery q(testConnection());
    // SQLite lists its indexes by name in sqlite_master, so a count of 1 means the index exists.
    // Renaming it in the schema breaks this check.
    QVERIFY(q.exec(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_fee_tx_student_amount'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestFeeLedger::duplicateReceiptFailsWithoutAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));
    FeeTransactionRecord first = tx(id, QStringLiteral("PAYMENT"), 10);
    first.receiptNo = QStringLiteral("X-1");
    QVERIFY(db.recordFeeTransaction(first));
    // Counted after the first payment has left its own entry, so that any difference at the end
    // could only come from the refused one.
    const int audits = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    FeeTransactionRecord again = tx(id, QStringLiteral("PAYMENT"), 10);
    again.receiptNo = QStringLiteral("X-1");
    QString error;
    QCOMPARE(db.recordFeeTransaction(again, &error), false);
    // Only a word of SQLite's own message is looked for, which shows that the database's reason
    // reaches the caller.
    QVERIFY2(error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(again.id, 0);
    // The recorder is filled in before the insert is tried and so stays on a refused record, while
    // the id remains 0.
    QCOMPARE(again.recordedBy, QStringLiteral("Bursar"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), audits);
}

// SQLite checks foreign keys only on a connection that has them switched on. If the store opened
// its connection without that, this payment would be saved for a learner who does not exist.
void TestFeeLedger::unknownLearnerFails()
{
    FeeTransactionRecord r = tx(31337, QStringLiteral("PAYMENT"), 10);
    QString error;
    QCOMPARE(DatabaseManager::instance().recordFeeTransaction(r, &error), false);
    QVERIFY2(error.contains(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(r.id, 0);
}

// Votehead and payment method are filled in when the caller leaves them out: an invoice gets
// "Tuition" and "System Billing", a payment gets "Cash".
void TestFeeLedger::textDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));

    FeeTransactionRecord invoice = tx(id, QStringLiteral("INVOICE"), 15000);
    QVERIFY(db.recordFeeTransaction(invoice));
    QCOMPARE(stored(QStringLiteral("votehead"), invoice.id), QStringLiteral("Tuition"));
    QCOMPARE(stored(QStringLiteral("payment_method"), invoice.id), QStringLiteral("System Billing"));
    QCOMPARE(stored(QStringLiteral("reference_code"), invoice.id), QString(""));
    QCOMPARE(lastAuditEntry().second, QStringLiteral("INV-2026-0001 KES 15000.00 ()"));
    // These two defaults go into the row only. Unlike the receipt number and the recorder, they
    // are not copied back, so the caller's record still shows them as unset.
    QVERIFY(invoice.votehead.isNull());
    QVERIFY(invoice.paymentMethod.isNull());

    FeeTransactionRecord payment = tx(id, QStringLiteral("PAYMENT"), 1234.5);
    // Empty but not null. Null means "not given" and takes the default, whereas a given empty text
    // is stored as it is, so the two must not be swapped.
    payment.votehead = QStringLiteral("");
    payment.paymentMethod = QStringLiteral("M-Pesa");
    QVERIFY(db.recordFeeTransaction(payment));
    QCOMPARE(stored(QStringLiteral("votehead"), payment.id), QString(""));
    QCOMPARE(stored(QStringLiteral("payment_method"), payment.id), QStringLiteral("M-Pesa"));
    QCOMPARE(lastAuditEntry().second, QStringLiteral("RCT-2026-0002 KES 1234.50 (M-Pesa)"));

    // A million must appear as 1000000.00 in the audit entry. Qt's default number format would
    // shorten it to 1e+06.
    FeeTransactionRecord cash = tx(id, QStringLiteral("PAYMENT"), 1000000);
    cash.txDate = QStringLiteral("2026-02-01");
    QVERIFY(db.recordFeeTransaction(cash));
    QCOMPARE(stored(QStringLiteral("payment_method"), cash.id), QStringLiteral("Cash"));
    QCOMPARE(stored(QStringLiteral("tx_date"), cash.id), QStringLiteral("2026-02-01"));
    QCOMPARE(lastAuditEntry().second, QStringLiteral("RCT-2026-0003 KES 1000000.00 ()"));
}

// A name already on the record wins over the account signed in at the desk, and the user of a
// served request wins over that account too.
void TestFeeLedger::recorder()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));
    UserAccount bursar;
    bursar.username = QStringLiteral("mwangi");
    bursar.fullName = QStringLiteral("Mary Mwangi");
    bursar.role = QStringLiteral("Bursar");
    orvanta::test::signInAccount(bursar);
    FeeTransactionRecord signedIn = tx(id, QStringLiteral("PAYMENT"), 10);
    QVERIFY(db.recordFeeTransaction(signedIn));
    QCOMPARE(signedIn.recordedBy, QStringLiteral("Mary Mwangi"));

    FeeTransactionRecord named = tx(id, QStringLiteral("PAYMENT"), 10);
    named.recordedBy = QStringLiteral("Clerk Two");
    QVERIFY(db.recordFeeTransaction(named));
    QCOMPARE(stored(QStringLiteral("recorded_by"), named.id), QStringLiteral("Clerk Two"));

    // While a LAN request is served, the request's user records.
    UserAccount remote;
    remote.username = QStringLiteral("akinyi");
    remote.fullName = QStringLiteral("Akinyi Otieno");
    // A request's user holds the fee desk's right, as the portal's fee
    // endpoints ask; the store asks it too.
    remote.role = QStringLiteral("Accountant");
    {
        // The acting user lasts as long as this object, hence the block of its own. The bursar is
        // still signed in at the desk, yet the payment goes under the request user's full name.
        ActingUserScope scope(remote);
        FeeTransactionRecord lan = tx(id, QStringLiteral("PAYMENT"), 10);
        QVERIFY(db.recordFeeTransaction(lan));
        QCOMPARE(lan.recordedBy, QStringLiteral("Akinyi Otieno"));
    }
}

// An invoice raises the balance, and payments, credit notes and bursaries lower it: 45000 - 15000
// = 30000, then - 5000 = 25000, then - 20000.01 = 4999.99.
void TestFeeLedger::balancesFollowTheLedger()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addLearner(QStringLiteral("ADM-1"));
    FeeTransactionRecord invoice = tx(id, QStringLiteral("INVOICE"), 45000);
    FeeTransactionRecord payment = tx(id, QStringLiteral("PAYMENT"), 15000);
    QVERIFY(db.recordFeeTransaction(invoice) && db.recordFeeTransaction(payment));
    QCOMPARE(db.studentById(id).feeBalance, 30000.0);
    FeeTransactionRecord credit = tx(id, QStringLiteral("CREDIT_NOTE"), 5000);
    QVERIFY(db.recordFeeTransaction(credit));
    // Read through the list of learners this time, which has to agree with the single lookup used
    // before and after it.
    QCOMPARE(db.students().first().feeBalance, 25000.0);
    FeeTransactionRecord bursary = tx(id, QStringLiteral("BURSARY"), 20000.01);
    QVERIFY(db.recordFeeTransaction(bursary));
    // QCOMPARE allows doubles a tiny relative difference, so the rounding left by the subtraction
    // does not fail the test.
    QCOMPARE(db.studentById(id).feeBalance, 4999.99);
    // One cent short of the lock: in viewingRule a debt of exactly 5000 does lock the learner.
    QCOMPARE(db.isStudentFeeLocked(id), false);
}

// The search ignores outer blanks and letter case and matches part of a text. The type is matched
// exactly, with empty and "All Types" both meaning no filter.
void TestFeeLedger::listSearchAndType_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("receipts");
    const QStringList all{"RCT-2026-0003", "RCT-2026-0002", "INV-2026-0001"};
    QTest::newRow("everything newest first") << QString() << QString() << all;
    QTest::newRow("all types") << QStringLiteral("  ") << QStringLiteral("All Types") << all;
    QTest::newRow("receipt in lower case")
        << QStringLiteral(" rct-2026 ") << QString() << QStringList{"RCT-2026-0003", "RCT-2026-0002"};
    QTest::newRow("reference code") << QStringLiteral("qk77") << QString() << QStringList{"RCT-2026-0003"};
    QTest::newRow("learner name") << QStringLiteral("adm-2") << QString() << QStringList{"RCT-2026-0002"};
    QTest::newRow("type exact") << QString() << QStringLiteral("INVOICE") << QStringList{"INV-2026-0001"};
    // Finds nothing, although two payments exist, because the type filter minds letter case.
    QTest::newRow("type in lower case") << QString() << QStringLiteral("payment") << QStringList();
}

void TestFeeLedger::listSearchAndType()
{
    QFETCH(QString, search);
    QFETCH(QString, type);
    QFETCH(QStringList, receipts);
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addLearner(QStringLiteral("ADM-1"));
    const int b = addLearner(QStringLiteral("ADM-2"));
    FeeTransactionRecord invoice = tx(a, QStringLiteral("INVOICE"), 100);
    FeeTransactionRecord pay = tx(b, QStringLiteral("PAYMENT"), 50);
    FeeTransactionRecord mpesa = tx(a, QStringLiteral("PAYMENT"), 50);
    mpesa.referenceCode = QStringLiteral("QK77XYZ");
    // && runs from left to right and so fixes the numbers the data rows name: the invoice is 0001,
    // the ADM-2 payment 0002 and the payment with the reference code 0003.
    QVERIFY(
        db.recordFeeTransaction(invoice) && db.recordFeeTransaction(pay) && db.recordFeeTransaction(mpesa));

    const QList<FeeTransactionRecord> list = db.feeTransactions(search, type);
    QStringList found;
    for (const FeeTransactionRecord &r : list)
        found << r.receiptNo;
    QCOMPARE(found, receipts);
    // The details below belong to receipt 0003 only, so they are skipped for rows that list
    // something else first. The empty check comes before first(), which must not be called on an
    // empty list.
    if (!list.isEmpty() && list.first().receiptNo == QLatin1String("RCT-2026-0003")) {
        QCOMPARE(list.first().fullName, QStringLiteral("Learner ADM-1"));
        QCOMPARE(list.first().admissionNo, QStringLiteral("ADM-1"));
        QCOMPARE(list.first().gradeLevel, QStringLiteral("Grade 7"));
        QCOMPARE(list.first().paymentMethod, QStringLiteral("Cash"));
        QCOMPARE(list.first().amount, 50.0);
    }
}

// The newest payment goes by the learner's id and the type PAYMENT, not by searching for the
// admission number as text.
void TestFeeLedger::newestPaymentIsTheLearnersOwn()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int one = addLearner(QStringLiteral("ADM-1"));
    const int ten = addLearner(QStringLiteral("ADM-10"));
    const int none = addLearner(QStringLiteral("ADM-2"));
    FeeTransactionRecord older = tx(one, QStringLiteral("PAYMENT"), 300);
    FeeTransactionRecord own = tx(one, QStringLiteral("PAYMENT"), 400);
    // Newer rows of the same learner that are not payments, and a newer payment of a learner
    // whose admission number contains this one's.
    FeeTransactionRecord invoice = tx(one, QStringLiteral("INVOICE"), 9000);
    FeeTransactionRecord credit = tx(one, QStringLiteral("CREDIT_NOTE"), 100);
    FeeTransactionRecord other = tx(ten, QStringLiteral("PAYMENT"), 700);
    // This newer payment carries ADM-1 as its reference, so a text search for that number would
    // put it ahead of the learner's own payment of 400.
    other.referenceCode = QStringLiteral("ADM-1");
    for (FeeTransactionRecord *r : {&older, &own, &invoice, &credit, &other})
        QVERIFY(db.recordFeeTransaction(*r));

    const FeeTransactionRecord newest = db.newestPayment(one);
    QCOMPARE(newest.receiptNo, own.receiptNo);
    QCOMPARE(newest.studentId, one);
    QCOMPARE(newest.admissionNo, QStringLiteral("ADM-1"));
    QCOMPARE(newest.fullName, QStringLiteral("Learner ADM-1"));
    QCOMPARE(newest.amount, 400.0);
    QCOMPARE(db.newestPayment(ten).receiptNo, other.receiptNo);

    // A learner without payments and ids that belong to nobody give the same answer, a blank
    // record. Callers tell it by id 0.
    for (const int id : {none, 0, -3, 999}) {
        const FeeTransactionRecord empty = db.newestPayment(id);
        QCOMPARE(empty.id, 0);
        QVERIFY(empty.receiptNo.isEmpty());
    }
}

// Both settings are stored as text: the threshold with two decimals (7500 becomes "7500.00") and
// the switch as "1" or "0".
void TestFeeLedger::policyWriters()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setFeeLockThreshold(7500));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("7500.00"));
    QCOMPARE(db.feeLockThreshold(), 7500.0);
    QVERIFY(db.setFeeLockEnabled(false));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), QStringLiteral("0"));
    QCOMPARE(db.isFeeLockEnabled(), false);
    QVERIFY(db.setFeeLockEnabled(true));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), QStringLiteral("1"));
    QVERIFY(db.setFeeLockPolicy(false, 2500));
    QCOMPARE(db.isFeeLockEnabled(), false);
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("2500.00"));
}

// A threshold that cannot be written takes the switch with it: the policy in
// force is never half the old one and half the new.
void TestFeeLedger::policyIsWrittenWholeOrNotAtAll()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Puts both values in place first, because the trigger below fires only when an existing row
    // is updated.
    QVERIFY(db.setFeeLockPolicy(true, 7500));
    // Refuses the threshold alone, so the switch by itself could still be written. ABORT undoes
    // just the failing statement; for the switch to remain "1", the store must take back its own
    // earlier write.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_threshold BEFORE UPDATE ON school_settings "
                                   "WHEN NEW.key = 'fee_lock_threshold' "
                                   "BEGIN SELECT RAISE(ABORT, 'threshold is read-only'); END")));
    QString error;
    QVERIFY(!db.setFeeLockPolicy(false, 100, &error));
    QVERIFY2(error.contains(QLatin1String("threshold is read-only")), qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), QStringLiteral("1"));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("7500.00"));
}

// A policy that was not written says so, with the database's reason, and
// leaves the stored value as it was.
void TestFeeLedger::policyWritersReportAFailedWrite()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setFeeLockThreshold(7500));
    // Inserts and updates are both refused, so the test holds whichever statement the store uses
    // to save a setting.
    for (const char *when : {"INSERT", "UPDATE"}) {
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON school_settings "
                                       "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END")
                            .arg(QLatin1String(when))));
    }
    QString error;
    QVERIFY(!db.setFeeLockThreshold(100, &error));
    QVERIFY2(error.contains(QLatin1String("settings are read-only")), qPrintable(error));
    // Without this, the message of the first failure could pass for that of the second.
    error.clear();
    QVERIFY(!db.setFeeLockEnabled(false, &error));
    QVERIFY2(error.contains(QLatin1String("settings are read-only")), qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("7500.00"));
}

// A long ledger is read a page at a time: newest first, each page older than
// the last row of the page before, under the same search.
void TestFeeLedger::ledgerPages()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addLearner(QStringLiteral("ADM-1"));
    const int b = addLearner(QStringLiteral("ADM-2"));
    QList<int> ids;
    for (int n = 0; n < 7; ++n) {
        // Odd n goes to ADM-2, so that learner gets three of the seven payments. Prepending the
        // ids keeps them newest first, the order in which the list returns them.
        FeeTransactionRecord r = tx(n % 2 ? b : a, QStringLiteral("PAYMENT"), 100 + n);
        QVERIFY(db.recordFeeTransaction(r));
        ids.prepend(r.id);
    }
    const QList<FeeTransactionRecord> first = db.feeTransactions(QString(), QString(), 3);
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.first().id, ids.at(0));
    // The page continues from the id of the last row seen and not from a row count, so payments
    // added between two reads would not shift it.
    const QList<FeeTransactionRecord> second = db.feeTransactions(QString(), QString(), 3, first.last().id);
    QCOMPARE(second.size(), 3);
    QCOMPARE(second.first().id, ids.at(3));
    QCOMPARE(db.feeTransactions(QString(), QString(), 3, second.last().id).size(), 1);
    // Learner ADM-2 paid the 2nd, 4th and 6th: a page of two, then one.
    const QList<FeeTransactionRecord> theirs = db.feeTransactions(QStringLiteral("ADM-2"), QString(), 2);
    QCOMPARE(theirs.size(), 2);
    QCOMPARE(db.feeTransactions(QStringLiteral("ADM-2"), QString(), 2, theirs.last().id).size(), 1);
    QCOMPARE(db.feeTransactions().size(), 7);
}

// An empty role means that the role of the signed-in account decides. Heads see results either
// way; others see them only for a learner who is not locked by fees.
void TestFeeLedger::viewingRule_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("signedInRole");
    QTest::addColumn<bool>("lockedView");
    QTest::addColumn<bool>("unlockedView");
    QTest::newRow("school administrator")
        << QStringLiteral("School Administrator") << QString() << true << true;
    QTest::newRow("principal in capitals") << QStringLiteral("PRINCIPAL") << QString() << true << true;
    QTest::newRow("bursar") << QStringLiteral("Bursar") << QString() << false << true;
    // With no role from either source the viewer is treated like anyone who is not a head.
    QTest::newRow("nobody signed in") << QString() << QString() << false << true;
    QTest::newRow("signed-in principal") << QString() << QStringLiteral("Principal") << true << true;
    QTest::newRow("signed-in teacher") << QString() << QStringLiteral("Teacher") << false << true;
    // The head rule of RoleAccess decides, as for every other right: a role
    // in full-width letters or with an invisible joiner is still a head's,
    // and "Head Teacher" is a teacher's.
    QTest::newRow("principal in full-width letters")
        << QStringLiteral("\uFF30\uFF52\uFF49\uFF4E\uFF43\uFF49\uFF50\uFF41\uFF4C") << QString() << true
        << true;
    QTest::newRow("administrator with a joiner")
        << QStringLiteral("Ad\u200Dministrator") << QString() << true << true;
    QTest::newRow("head teacher") << QStringLiteral("Head Teacher") << QString() << false << true;
}

void TestFeeLedger::viewingRule()
{
    QFETCH(QString, role);
    QFETCH(QString, signedInRole);
    QFETCH(bool, lockedView);
    QFETCH(bool, unlockedView);
    DatabaseManager &db = DatabaseManager::instance();
    const int locked = addLearner(QStringLiteral("ADM-1"));
    const int unlocked = addLearner(QStringLiteral("ADM-2"));
    // Exactly 5000 is already enough to lock; the second learner owes nothing.
    FeeTransactionRecord debt = tx(locked, QStringLiteral("INVOICE"), 5000);
    QVERIFY(db.recordFeeTransaction(debt));
    UserAccount user;
    user.role = signedInRole;
    orvanta::test::signInAccount(user);
    QCOMPARE(db.canViewResults(locked, role), lockedView);
    QCOMPARE(db.canViewResults(unlocked, role), unlockedView);
}

// The text chooses what is written between the invoices: "both twice" matches neither single case
// and so takes both branches below, two rounds each time.
void TestFeeLedger::aBatchWriterChainsOntoEntriesWrittenMeanwhile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QStringLiteral("nothing");
    QTest::newRow("an audit entry of another writer") << QStringLiteral("audit entry");
    QTest::newRow("a payment of another writer") << QStringLiteral("payment");
    QTest::newRow("both, twice") << QStringLiteral("both twice");
}

// A batch keeps one writer across its transaction (invoicing a grade,
// billing a closed term). Something else that writes on the same connection
// in the middle of it (a sign-in's entry, a payment) must neither break the
// audit chain nor be handed a receipt number the batch hands out too.
void TestFeeLedger::aBatchWriterChainsOntoEntriesWrittenMeanwhile()
{
    QFETCH(QString, meanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = addLearner(QStringLiteral("ADM-1"));
    QVERIFY(db.logAudit(QStringLiteral("BEFORE"), QStringLiteral("an entry before the batch")));
    {
        TransactionGuard batch(test::testConnection());
        QVERIFY(batch.isActive());
        // Made once, before the other writes. A last number or last audit entry that it remembered
        // from here would be out of date after the first interruption.
        FeeLedgerWriter writer(test::testConnection(), db.currentUser());
        for (int i = 0; i < 6; ++i) {
            FeeTransactionRecord invoice = tx(learner, QStringLiteral("INVOICE"), 1000 + i);
            QString error;
            QVERIFY2(writer.write(invoice, &error), qPrintable(error));
            // Interrupts after the 2nd, 4th and 6th invoice, so the others write between two
            // invoices and also after the last one.
            if (i % 2 == 1 && meanwhile != QLatin1String("nothing")) {
                const int rounds = meanwhile == QLatin1String("both twice") ? 2 : 1;
                for (int r = 0; r < rounds; ++r) {
                    if (meanwhile != QLatin1String("payment"))
                        QVERIFY(
                            db.logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("a phone signed in")));
                    if (meanwhile != QLatin1String("audit entry")) {
                        FeeTransactionRecord payment = tx(learner, QStringLiteral("PAYMENT"), 50);
                        // Runs while the batch's transaction is still open on the same connection,
                        // so the payment has to fit inside it.
                        QVERIFY(db.recordFeeTransaction(payment));
                    }
                }
            }
        }
        QVERIFY(batch.commit());
    }
    int verified = 0;
    int broken = 0;
    QVERIFY2(db.verifyAuditChain(&verified, &broken), qPrintable(QString::number(broken)));
    // At least the entry before the batch and one for each of the six invoices. With "both twice"
    // there are six sign-ins and six payments on top.
    QVERIFY(verified >= 7);
    QSqlQuery q(test::testConnection());
    // substr counts from 1, so position 5 drops the prefix and its dash: INV-2026-0003 and
    // RCT-2026-0003 both become 2026-0003. Such a pair differs as whole receipt numbers but is
    // counted here as one number given out twice.
    QVERIFY(q.exec(
        QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT substr(receipt_no, 5)) FROM fee_transactions")));
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toInt(), q.value(0).toInt());
}

// Starts the tests on a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFeeLedger)
#include "tst_feeledger.moc"
