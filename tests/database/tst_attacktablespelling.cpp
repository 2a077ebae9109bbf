// A table made again under another spelling of its name (another program
// renaming the ledger to FEE_TRANSACTIONS, which SQLite holds as the same
// table), tried against what follows writes: a write to it counts for the
// name the program reads it by, and a row log names its rows and owners.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackTableSpelling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aWriteCountsForEverySpellingOfItsTable_data();
    void aWriteCountsForEverySpellingOfItsTable();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackTableSpelling::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    QCOMPARE(insertLearner(QStringLiteral("S01")), 1);
    QCOMPARE(insertLearner(QStringLiteral("S02")), 2);
}

void TestAttackTableSpelling::cleanup()
{
    env.reset();
}

void TestAttackTableSpelling::aWriteCountsForEverySpellingOfItsTable_data()
{
    QTest::addColumn<QString>("spelt"); // the name the table is made again under
    QTest::addColumn<QString>("asked"); // the name a view asks by
    QTest::newRow("capitals, asked in small letters") << "FEE_TRANSACTIONS"
                                                      << "fee_transactions";
    QTest::newRow("mixed, asked in small letters") << "Fee_Transactions"
                                                   << "fee_transactions";
    QTest::newRow("small letters, asked in capitals") << "fee_transactions"
                                                      << "FEE_TRANSACTIONS";
}

void TestAttackTableSpelling::aWriteCountsForEverySpellingOfItsTable()
{
    QFETCH(QString, spelt);
    QFETCH(QString, asked);
    execOrFail(QStringLiteral("ALTER TABLE fee_transactions RENAME TO ledger_moving"));
    execOrFail(QStringLiteral("ALTER TABLE ledger_moving RENAME TO %1").arg(spelt));
    TableActivity &activity = TableActivity::instance();
    const TableActivity::Mark mark = activity.now();
    TableActivity::RowLog log(activity, {asked}, 100, {{asked, QStringLiteral("student_id")}});
    execOrFail(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('PAY-1', 2, 'PAYMENT', "
        "'Tuition', 'Cash', '', 10.0, 'Term 1', '2026', '2026-01-12', 'test')"));
    QVERIFY(activity.writtenSince({asked}, mark));
    QVERIFY(!activity.writtenSince({QStringLiteral("students")}, mark));
    const auto rows = log.take();
    QVERIFY(rows);
    QCOMPARE(rows->value(asked).added.size(), 1);
    QCOMPARE(rows->value(asked).owners, QSet<qint64>{2});
}

QTEST_MAIN(TestAttackTableSpelling)
#include "tst_attacktablespelling.moc"
