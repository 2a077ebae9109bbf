#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(TestTransactionGuard)
#include "tst_transactionguard.moc"
