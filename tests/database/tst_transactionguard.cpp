#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <optional>

using namespace orvanta;

// A batch under a nested guard keeps its statement journals in files while
// the transaction lasts (in memory they made the batch cost the square of
// its rows); the connection keeps temporary data in memory otherwise, and
// gets that setting back however the transaction ends.
class TestTransactionGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void temporaryDataComesBackHoweverTheWriteEnds_data();
    void temporaryDataComesBackHoweverTheWriteEnds();
    void preparedSavepointsUndoOnlyTheirRow_data();
    void preparedSavepointsUndoOnlyTheirRow();
    void immediateWhenOutermostLocksAtItsStartOrJoinsTheCaller_data();
    void immediateWhenOutermostLocksAtItsStartOrJoinsTheCaller();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

namespace {
int tempStore()
{
    QSqlQuery q(test::testConnection());
    return q.exec(QStringLiteral("PRAGMA temp_store")) && q.next() ? q.value(0).toInt() : -1;
}
constexpr int kFile = 1;
constexpr int kMemory = 2;
} // namespace

void TestTransactionGuard::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(DatabaseManager::instance().initialize(m_env->freshDatabase()));
}

void TestTransactionGuard::cleanup()
{
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestTransactionGuard::temporaryDataComesBackHoweverTheWriteEnds_data()
{
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<int>("learners");
    QTest::newRow("one guard, committed") << false << false << true << 1;
    QTest::newRow("one guard, left without commit") << false << false << false << 0;
    QTest::newRow("nested, both committed") << true << true << true << 2;
    QTest::newRow("nested, inner undone, outer committed") << true << false << true << 1;
    QTest::newRow("nested, outer left without commit") << true << true << false << 0;
}

void TestTransactionGuard::temporaryDataComesBackHoweverTheWriteEnds()
{
    QFETCH(bool, nested);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(int, learners);
    QCOMPARE(tempStore(), kMemory);
    {
        TransactionGuard outer(test::testConnection());
        QVERIFY(outer.isActive());
        QCOMPARE(tempStore(), kFile);
        QVERIFY(test::insertLearner(QStringLiteral("TG-1"), QStringLiteral("Outer Learner")) > 0);
        if (nested) {
            TransactionGuard inner(test::testConnection());
            QVERIFY(inner.isActive());
            QCOMPARE(tempStore(), kFile);
            QVERIFY(test::insertLearner(QStringLiteral("TG-2"), QStringLiteral("Inner Learner")) > 0);
            if (innerCommits)
                QVERIFY(inner.commit());
        }
        QCOMPARE(tempStore(), kFile);
        if (outerCommits)
            QVERIFY(outer.commit());
    }
    QCOMPARE(tempStore(), kMemory);
    QSqlQuery count(test::testConnection());
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no LIKE 'TG-%'")));
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), learners);
}

// A batch that opens a guard a row keeps the savepoint statements prepared
// from one row to the next, at whatever depth the batch runs (alone, or
// inside a larger write); a row rolled back takes its own writes only, and
// is counted among the connection's rollbacks.
void TestTransactionGuard::preparedSavepointsUndoOnlyTheirRow_data()
{
    QTest::addColumn<QList<int>>("depths"); // guards open around each row, one entry a row
    QTest::newRow("batch in its own transaction") << QList<int>{1, 1, 1, 1};
    QTest::newRow("batch inside a larger write") << QList<int>{2, 2, 2, 2};
    QTest::newRow("one set of statements at changing depths") << QList<int>{1, 2, 1, 3};
}

void TestTransactionGuard::preparedSavepointsUndoOnlyTheirRow()
{
    QFETCH(QList<int>, depths);
    const QSqlDatabase db = test::testConnection();
    QVERIFY(test::execSql(QStringLiteral("CREATE TABLE test_rows (n INTEGER NOT NULL)")));
    SavepointStatements prepared(db);
    const quint64 rollbacksBefore = TransactionGuard::rollbacks(db.connectionName());
    {
        TransactionGuard outermost(db);
        QVERIFY(outermost.isActive());
        for (int n = 0; n < depths.size(); ++n) {
            std::vector<std::unique_ptr<TransactionGuard>> around;
            for (int level = 1; level < depths.at(n); ++level) {
                around.push_back(std::make_unique<TransactionGuard>(db));
                QVERIFY(around.back()->isActive());
            }
            TransactionGuard row(db, prepared);
            QVERIFY(row.isActive());
            QCOMPARE(TransactionGuard::depth(db.connectionName()), depths.at(n) + 1);
            QVERIFY(test::execSql(QStringLiteral("INSERT INTO test_rows (n) VALUES (?)"), {n}));
            // The second row is undone; the others stand.
            if (n == 1)
                row.rollback();
            else
                QVERIFY(row.commit());
            for (auto it = around.rbegin(); it != around.rend(); ++it)
                QVERIFY((*it)->commit());
        }
        QVERIFY(outermost.commit());
    }
    QCOMPARE(TransactionGuard::rollbacks(db.connectionName()), rollbacksBefore + 1);
    QCOMPARE(TransactionGuard::depth(db.connectionName()), 0);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT n FROM test_rows ORDER BY n)")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0,2,3"));
}

void TestTransactionGuard::immediateWhenOutermostLocksAtItsStartOrJoinsTheCaller_data()
{
    QTest::addColumn<bool>("insideACaller");
    QTest::newRow("alone: the write lock from its BEGIN") << false;
    QTest::newRow("inside a caller's transaction: a savepoint of it") << true;
}

// A write whose first step reads (a payment reads its receipt number first)
// takes the file's write lock at its start when it stands alone, so another
// desk's write waits its busy time rather than failing at the upgrade; inside
// a caller's transaction it joins it and undoes only its own step.
void TestTransactionGuard::immediateWhenOutermostLocksAtItsStartOrJoinsTheCaller()
{
    QFETCH(bool, insideACaller);
    const QSqlDatabase db = test::testConnection();
    QVERIFY(test::execSql(QStringLiteral("CREATE TABLE test_rows (n INTEGER NOT NULL)")));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_desk"));
    other.setDatabaseName(DatabaseManager::instance().dbPath());
    other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QVERIFY(other.open());
    {
        std::optional<TransactionGuard> caller;
        if (insideACaller) {
            caller.emplace(db);
            QVERIFY(caller->isActive());
            QVERIFY(test::execSql(QStringLiteral("INSERT INTO test_rows (n) VALUES (1)")));
        }
        {
            TransactionGuard step(db, TransactionGuard::ImmediateWhenOutermost{});
            QVERIFY2(step.isActive(), qPrintable(step.failure()));
            QCOMPARE(TransactionGuard::depth(db.connectionName()), insideACaller ? 2 : 1);
            if (!insideACaller) {
                // Nothing written yet, and another connection cannot begin a write.
                QSqlQuery begin(other);
                QVERIFY(!begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
            }
            QVERIFY(test::execSql(QStringLiteral("INSERT INTO test_rows (n) VALUES (2)")));
            if (insideACaller)
                step.rollback();
            else
                QVERIFY(step.commit());
        }
        if (caller)
            QVERIFY(caller->commit());
    }
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT group_concat(n) FROM test_rows")).toString(),
        insideACaller ? QStringLiteral("1") : QStringLiteral("2"));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other_desk"));
}

QTEST_GUILESS_MAIN(TestTransactionGuard)
#include "tst_transactionguard.moc"
