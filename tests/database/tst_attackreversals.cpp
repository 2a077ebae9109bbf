// Attacks from outside on the statement's reversal lookup: a reversal of a
// reversal (the provider gives the money back after taking it out), in one
// statement or across two, with the payment keyed at the desk in its own
// spelling. However the lines come, the learner is credited the payment
// once at most, never twice, and the bursar is told what the money given
// back bears on (it was told the statement held no such receipt when the
// reversal it gives back stood two lines above).

#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackReversals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aReversalOfAReversalNeverCreditsTwice_data();
    void aReversalOfAReversalNeverCreditsTwice();

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_amina = 0;
};

void TestAttackReversals::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 1, 20), QTime(9, 0)));
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    m_amina = insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amina Wanjiru"));
    QVERIFY(m_amina > 0);
}

void TestAttackReversals::cleanup()
{
    m_env.reset();
}

void TestAttackReversals::aReversalOfAReversalNeverCreditsTwice_data()
{
    QTest::addColumn<QString>("keyedAtTheDesk"); // the payment's code as the desk keyed it, or empty
    QTest::addColumn<QStringList>("statements"); // read and posted one after the other
    // What the bursar is told of the money given back: a note holding it.
    QTest::addColumn<QString>("told");
    const QString head
        = QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Paid In,Withdrawn,"
                         "Linked Transaction ID,A/C No.\n");
    const QString paid = QStringLiteral("QR1,15/01/2026,Pay Bill Online,JOHN,\"1,500.00\",,,ADM-0042\n");
    const QString reversed
        = QStringLiteral("QR2,16/01/2026,Pay Bill Reversal,JOHN,,\"1,500.00\",QR1,ADM-0042\n");
    const QString givenBack
        = QStringLiteral("QR3,17/01/2026,Reversal of QR2,JOHN,\"1,500.00\",,QR2,ADM-0042\n");
    const QString inStatement
        = QStringLiteral("it gives back what QR2 on line %1 took out (a reversal of a reversal)");
    const QString nowhere
        = QStringLiteral("a reversal names QR2, which neither this statement nor the ledger holds");
    QTest::newRow("all three lines in one statement")
        << QString() << QStringList{head + paid + reversed + givenBack} << inStatement.arg(3);
    QTest::newRow("the payment posted by an earlier statement")
        << QString() << QStringList{head + paid, head + reversed + givenBack} << inStatement.arg(2);
    QTest::newRow("each line in a statement of its own")
        << QString() << QStringList{head + paid, head + reversed, head + givenBack} << nowhere;
    QTest::newRow("the payment keyed at the desk, the two reversals read")
        << QStringLiteral("m-pesa qr 1") << QStringList{head + reversed + givenBack} << inStatement.arg(2);
    QTest::newRow("the payment keyed at the desk, the money given back alone")
        << QStringLiteral("QR1") << QStringList{head + givenBack} << nowhere;
}

void TestAttackReversals::aReversalOfAReversalNeverCreditsTwice()
{
    QFETCH(QString, keyedAtTheDesk);
    QFETCH(QStringList, statements);
    QFETCH(QString, told);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (!keyedAtTheDesk.isEmpty()) {
        FeeTransactionRecord payment;
        payment.studentId = m_amina;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 1500.0;
        payment.referenceCode = keyedAtTheDesk;
        payment.txDate = QStringLiteral("2026-01-15");
        QVERIFY2(db.recordFeeTransaction(payment, &error), qPrintable(error));
    }
    QStringList said;
    for (const QString &statement : statements) {
        QStringList notes;
        const QList<MpesaStatementRow> rows = db.parseMpesaStatement(statement, &notes);
        MpesaPostingReport report;
        db.postMpesaPayments(rows, &error, &report);
        said << notes << error;
    }
    const double credited = scalarOf(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM fee_transactions "
                                                    "WHERE student_id = ? AND tx_type = 'PAYMENT'"),
        {m_amina})
                                .toDouble();
    const QString all = said.join(QStringLiteral(" / "));
    QVERIFY2(credited <= 1500.0, qPrintable(QStringLiteral("credited %1; told: %2").arg(credited).arg(all)));
    QVERIFY2(all.contains(told), qPrintable(all));
}

QTEST_GUILESS_MAIN(TestAttackReversals)
#include "tst_attackreversals.moc"
