/*
 * Bills whole grades for a term from stored fee lines and checks who is billed, how often and what
 * is left behind when something fails. A test adds fee lines through DatabaseManager and learners
 * by raw SQL, calls invoiceGradeForTerm(), and compares the returned count, the error text and the
 * stored invoices. The batch must bill a learner once per term however the term is spelt, and must
 * leave nothing behind if one invoice fails. Each case runs on a fresh database with the clock set
 * to January 2026, which gives the receipt numbers their year.
 */
#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase invoicingConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Inserts straight into the table, so a learner can have any status or grade without passing the
// manager's checks. Returns the new row's id, or 0 if the insert failed.
int addLearner(
    const QString &admission, const QString &grade, const QString &status = QStringLiteral("Active"))
{
    QSqlQuery q(invoicingConnection());
    q.prepare(
        QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                       "status, created_at) VALUES (?, ?, 'Female', '2016-01-01', '', ?, 'East', '', 'Day', "
                       "'', '', '', ?, '2026-01-05T08:00:00')"));
    q.addBindValue(admission);
    q.addBindValue(QStringLiteral("Learner %1").arg(admission));
    q.addBindValue(grade);
    q.addBindValue(status);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// A failing QVERIFY returns from this helper only. The calling test is marked as failed but runs
// on. The year is fixed at 2026, which the billing calls must match.
void addLine(const QString &grade, const QString &term, const QString &votehead, double amount)
{
    FeeStructureRecord line;
    line.gradeLevel = grade;
    line.term = term;
    line.academicYear = QStringLiteral("2026");
    line.votehead = votehead;
    line.amount = amount;
    QVERIFY(DatabaseManager::instance().addFeeStructureItem(line));
}

// Gives one line per invoice in the order they were written, with four parts split by " | ":
// learner, amount and votehead, then payment method, reference, and term. The admission number is
// joined from the learner's present row, so it can differ from the one inside the reference after
// a renumbering.
QStringList invoices()
{
    QStringList rows;
    QSqlQuery q(invoicingConnection());
    q.exec(QStringLiteral(
        "SELECT s.admission_no, f.amount, f.votehead, f.payment_method, f.reference_code, f.term "
        "FROM fee_transactions f JOIN students s ON s.id = f.student_id "
        "WHERE f.tx_type = 'INVOICE' ORDER BY f.id"));
    while (q.next()) {
        // QString::number() keeps six significant digits by default: 45000 prints as "45000",
        // while an amount of a million or more would turn to exponent form or lose digits.
        rows << QStringLiteral("%1 %2 %3 | %4 | %5 | %6")
                    .arg(q.value(0).toString(), QString::number(q.value(1).toDouble()), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString());
    }
    return rows;
}

} // namespace

class TestFeeInvoicing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void feeStructureLines();
    void billsEveryActiveLearnerOnce();
    void neverBillsTwiceForOneTermKey();
    void noStructureNoBill_data();
    void noStructureNoBill();
    void failedCheckSkipsTheLearnerAndSaysSo();
    void failedInvoiceRollsTheBatchBack();
    void wholeSchoolGradeTextsAreRefused_data();
    void wholeSchoolGradeTextsAreRefused();
    void progressReachesTheEnd();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestFeeInvoicing::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 1, 12), QTime(9, 0)));
    env->freshDatabase();
}

void TestFeeInvoicing::cleanup()
{
    env.reset();
}

void TestFeeInvoicing::feeStructureLines()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The blanks around "Lunch" are expected to be gone when the line is listed.
    addLine(QStringLiteral("Grade 2"), QStringLiteral("Term 1"), QStringLiteral("  Lunch  "), 5000);
    addLine(QStringLiteral("Grade 10"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    addLine(QStringLiteral("Grade 2"), QStringLiteral("Term 1"), QStringLiteral("Activity"), 1000);
    QStringList order;
    for (const FeeStructureRecord &l : db.feeStructures(QStringLiteral("All Grades")))
        order << l.gradeLevel + QLatin1Char('/') + l.votehead;
    // Grades sort as text, so "Grade 10" comes before "Grade 2" because '1' is less than '2'.
    // Within a grade the voteheads are alphabetical, whatever the order of entry.
    QCOMPARE(order, QStringList({"Grade 10/Tuition", "Grade 2/Activity", "Grade 2/Lunch"}));
    QCOMPARE(db.feeStructures(QStringLiteral("Grade 2")).size(), 2);

    // Only the grade is filled in. The store must refuse such a line and say why.
    FeeStructureRecord missing;
    missing.gradeLevel = QStringLiteral("Grade 2");
    QString error;
    QVERIFY(!db.addFeeStructureItem(missing, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(db.deleteFeeStructureItem(db.feeStructures(QStringLiteral("Grade 10")).first().id));
    // A null grade lists everything, as "All Grades" does: three lines less the deleted one leaves
    // two.
    QCOMPARE(db.feeStructures(QString()).size(), 2);
}

void TestFeeInvoicing::billsEveryActiveLearnerOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Boarding"), 15000);
    // ADM-002 goes in before ADM-001 on purpose: the bills below come out by admission number, not
    // by row.
    addLearner(QStringLiteral("ADM-002"), QStringLiteral("Grade 4"));
    addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    addLearner(QStringLiteral("ADM-003"), QStringLiteral("Grade 4"), QStringLiteral("Suspended"));
    addLearner(QStringLiteral("ADM-004"), QStringLiteral("Grade 4"), QStringLiteral("Graduated"));
    addLearner(QStringLiteral("ADM-005"), QStringLiteral("Grade 5"));

    QString error;
    // Two of the five learners qualify; the others are suspended, graduated or in another grade.
    // The two fee lines become one invoice each of 30000 + 15000 = 45000, and the reference
    // carries the term without its blank, as "Term1".
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
        2);
    QCOMPARE(error, QString());
    QCOMPARE(invoices(),
        QStringList({
            "ADM-001 45000 Term 1 Consolidated Fee Invoice | Invoice | BATCH-Term1-ADM-001 | Term 1",
            "ADM-002 45000 Term 1 Consolidated Fee Invoice | Invoice | BATCH-Term1-ADM-002 | Term 1",
        }));
    // The batch carries the receipt number and the audit chain's head from learner to learner:
    // the numbers run on, each invoice has its chained entry, and a payment after the batch takes
    // the next number.
    QStringList receipts;
    for (const FeeTransactionRecord &t : db.feeTransactions(QString(), QStringLiteral("INVOICE")))
        receipts << t.receiptNo;
    // Sorted here so that the check does not depend on the order in which the list returns
    // transactions.
    receipts.sort();
    QCOMPARE(receipts, QStringList({"INV-2026-0001", "INV-2026-0002"}));
    FeeTransactionRecord payment;
    payment.studentId = db.students(QStringLiteral("ADM-001")).first().id;
    payment.txType = QStringLiteral("PAYMENT");
    payment.amount = 500;
    QVERIFY(db.recordFeeTransaction(payment));
    // The number is written back into the record passed in. Invoices and payments have their own
    // prefixes but share one counter, so RCT-2026-0003 follows INV-2026-0002.
    QCOMPARE(payment.receiptNo, QStringLiteral("RCT-2026-0003"));
    int invoiceEntries = 0;
    for (const AuditLogRecord &entry : db.auditEntries(50))
        invoiceEntries += entry.action == QLatin1String("FINANCE_INVOICE") ? 1 : 0;
    QCOMPARE(invoiceEntries, 2);
    QVERIFY(db.verifyAuditChain());
    // A second run finds the invoices of the first and bills nobody.
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
        0);
    QCOMPARE(invoices().size(), 2);
}

void TestFeeInvoicing::neverBillsTwiceForOneTermKey()
{
    DatabaseManager &db = DatabaseManager::instance();
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 2"), QStringLiteral("Tuition"), 30000);
    // The same item spelt otherwise is one place, refused by the store; an
    // older file may hold it twice all the same.
    FeeStructureRecord twin;
    twin.gradeLevel = QStringLiteral("Grade 4");
    twin.term = QStringLiteral("Term  2");
    twin.academicYear = QStringLiteral("2026");
    twin.votehead = QStringLiteral("Tuition");
    twin.amount = 30000;
    // "Term  2" with two blanks counts as the same term as "Term 2", so the line clashes with the
    // one just added.
    QVERIFY(!db.addFeeStructureItem(twin));
    QSqlQuery older(invoicingConnection());
    // Raw SQL goes past that check and puts the twin in the table, to show that billing copes with
    // both spellings side by side.
    QVERIFY(
        older.exec(QStringLiteral("INSERT INTO fee_structures (grade_level, term, academic_year, votehead, "
                                  "amount) VALUES ('Grade 4', 'Term  2', '2026', 'Tuition', 30000)")));
    const int id = addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    QCOMPARE(
        db.invoiceGradeForTerm(QStringLiteral("Grade 4"), QStringLiteral("Term  2"), QStringLiteral("2026")),
        1);
    // The bills are stored under the term as the school writes it.
    QCOMPARE(invoices().first().section(QLatin1String(" | "), 2, 3),
        QStringLiteral("BATCH-Term2-ADM-001 | Term 2"));

    // The same term written with one blank, and the learner renumbered:
    // still the same batch, so no second bill.
    QSqlQuery q(invoicingConnection());
    // The stored reference ends in ADM-001. A check that looked only for the new number's
    // reference, BATCH-Term2-ADM-900, would find nothing and bill the learner again.
    QVERIFY(q.exec(QStringLiteral("UPDATE students SET admission_no = 'ADM-900' WHERE id = %1").arg(id)));
    QCOMPARE(
        db.invoiceGradeForTerm(QStringLiteral("Grade 4"), QStringLiteral("Term 2"), QStringLiteral("2026")),
        0);
    QCOMPARE(invoices().size(), 1);
}

void TestFeeInvoicing::noStructureNoBill_data()
{
    QTest::addColumn<double>("amount");
    // A negative amount is a marker for adding no line at all. With 0.0 a line is stored, but its
    // sum gives nothing to bill.
    QTest::newRow("no lines") << -1.0;
    QTest::newRow("lines summing to zero") << 0.0;
}

void TestFeeInvoicing::noStructureNoBill()
{
    QFETCH(double, amount);
    DatabaseManager &db = DatabaseManager::instance();
    if (amount >= 0)
        addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), amount);
    addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    QString error;
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
        0);
    // Both cases get the same message: lines that add up to zero are treated like missing ones.
    QCOMPARE(error, QStringLiteral("No fee structure items found for Grade 4 (Term 1 2026)."));
    QVERIFY(invoices().isEmpty());
}

void TestFeeInvoicing::failedCheckSkipsTheLearnerAndSaysSo()
{
    DatabaseManager &db = DatabaseManager::instance();
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    // The duplicate check cannot run once the column it reads is gone.
    QSqlQuery q(invoicingConnection());
    // Renaming the column makes the search for earlier invoices fail. A learner whose history
    // cannot be read is left out and named in the error, because billing regardless could charge
    // the same term twice.
    QVERIFY(
        q.exec(QStringLiteral("ALTER TABLE fee_transactions RENAME COLUMN reference_code TO ref_code_gone")));
    QString error;
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
        0);
    QCOMPARE(error,
        QStringLiteral("1 learner(s) were not billed because their earlier invoices could not be "
                       "checked: ADM-001."));
    // Counts the table directly. invoices() reads the renamed column, so its query would fail and
    // return an empty list whether or not a bill had been written.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestFeeInvoicing::failedInvoiceRollsTheBatchBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    addLearner(QStringLiteral("ADM-002"), QStringLiteral("Grade 4"));
    QSqlQuery q(invoicingConnection());
    // The trigger refuses only the invoice of ADM-002. ADM-001 comes first by admission number, so
    // its invoice is already written when the failure strikes and has to be undone.
    QVERIFY(q.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON fee_transactions "
                       "WHEN NEW.reference_code LIKE '%ADM-002' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QString error;
    QCOMPARE(db.invoiceGradeForTerm(
                 QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("2026"), &error),
        0);
    // The error must name the learner and carry the database's own text.
    QVERIFY2(error.contains(QLatin1String("ADM-002")) && error.contains(QLatin1String("refused")),
        qPrintable(error));
    QVERIFY(invoices().isEmpty());
    // The audit entries have to go with the invoices. One left behind would record a bill that
    // does not exist.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'FINANCE_INVOICE'"))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// Each text is also used as the grade of a stored fee line, so the refusal cannot be put down to a
// missing fee structure.
void TestFeeInvoicing::wholeSchoolGradeTextsAreRefused_data()
{
    QTest::addColumn<QString>("grade");
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("blank") << QStringLiteral("  ");
    QTest::newRow("all grades") << QStringLiteral("All Grades");
}

// The learner list reads these texts as "every grade": billing them would
// invoice every active learner of the school, even with fee lines stored
// under that very text.
void TestFeeInvoicing::wholeSchoolGradeTextsAreRefused()
{
    QFETCH(QString, grade);
    DatabaseManager &db = DatabaseManager::instance();
    addLine(grade, QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    addLearner(QStringLiteral("ADM-001"), QStringLiteral("Grade 4"));
    // The two learners are in different grades, so a run that took the text to mean the whole
    // school would bill both.
    addLearner(QStringLiteral("ADM-002"), QStringLiteral("Grade 5"));
    QString error;
    QCOMPARE(db.invoiceGradeForTerm(grade, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), 0);
    QCOMPARE(error, QStringLiteral("Choose one grade or class to invoice."));
    QVERIFY(invoices().isEmpty());
}

void TestFeeInvoicing::progressReachesTheEnd()
{
    DatabaseManager &db = DatabaseManager::instance();
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Term 1"), QStringLiteral("Tuition"), 30000);
    // Numbers are padded to three digits, from ADM-001 to ADM-120. The count is deliberately no
    // multiple of 50, so the last report falls outside the regular steps.
    for (int n = 1; n <= 120; ++n)
        addLearner(QStringLiteral("ADM-%1").arg(n, 3, 10, QLatin1Char('0')), QStringLiteral("Grade 4"));
    QList<QPair<int, int>> heard;
    // Passes no error string; the callback collects each report as a pair of learners done and
    // learners in total.
    const int billed = db.invoiceGradeForTerm(QStringLiteral("Grade 4"), QStringLiteral("Term 1"),
        QStringLiteral("2026"), nullptr, [&heard](int done, int total) {
            heard.append({done, total});
        });
    QCOMPARE(billed, 120);
    // For 120 learners the reports come at the start, after 50, after 100 and at the end. The
    // closing 120 of 120 matters: without it a progress display would stop at 100.
    QCOMPARE(heard, (QList<QPair<int, int>>{{0, 120}, {50, 120}, {100, 120}, {120, 120}}));
}

QTEST_GUILESS_MAIN(TestFeeInvoicing)
#include "tst_feeinvoicing.moc"
