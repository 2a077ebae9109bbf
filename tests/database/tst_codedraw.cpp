/*
 * Checks that a code already stored in a table column is drawn again until a free one turns up,
 * the attempts run out or the generator gives nothing. Each data row scripts the generator as a
 * list of codes, one per attempt, against a fresh ledger in which two receipts are already taken.
 */
#include "core/database/CodeDraw.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestCodeDraw : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takenCodesAreDrawnAgain_data();
    void takenCodesAreDrawnAgain();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestCodeDraw::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    // The ledger rows carry this learner's id, so the learner has to be there first.
    const int learner = test::insertLearner(QStringLiteral("ADM-1"));
    for (const char *receipt : {"PKT-260314-AAAA", "PKT-260314-BBBB"}) {
        QVERIFY(
            test::execSql(QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, "
                                         "amount, tx_date) VALUES (?, ?, 'DEPOSIT', 10, '2026-03-14')"),
                {QString::fromLatin1(receipt), learner}));
    }
}

void TestCodeDraw::cleanup()
{
    env.reset();
}

void TestCodeDraw::takenCodesAreDrawnAgain_data()
{
    QTest::addColumn<QStringList>("draws");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("failed");
    QTest::newRow("first is free") << QStringList({"PKT-260314-CCCC"}) << 4 << "PKT-260314-CCCC" << false;
    QTest::newRow("two collisions then free")
        << QStringList({"PKT-260314-AAAA", "PKT-260314-BBBB", "PKT-260314-CCCC"}) << 4 << "PKT-260314-CCCC"
        << false;
    // Attempt 0 draws AAAA and attempt 1 draws BBBB, both taken; with two attempts allowed, no
    // code comes back and the error is set.
    QTest::newRow("out of attempts") << QStringList({"PKT-260314-AAAA", "PKT-260314-BBBB"}) << 2 << ""
                                     << true;
    // An empty draw counts as a failure, not as a free code, although no ledger row holds it.
    QTest::newRow("generator fails") << QStringList({""}) << 4 << "" << true;
}

void TestCodeDraw::takenCodesAreDrawnAgain()
{
    QFETCH(QStringList, draws);
    QFETCH(int, attempts);
    QFETCH(QString, code);
    QFETCH(bool, failed);
    QList<int> seen;
    const auto draw = [&](int attempt) {
        seen << attempt;
        // value() gives an empty string past the end of the list, so a draw too many reads as a
        // failed generator instead of stopping the test.
        return draws.value(attempt);
    };
    QString error;
    const QString drawn
        = drawFreeCode(test::testConnection(), "pocket_money_ledger", "receipt_no", draw, attempts, &error);
    QCOMPARE(drawn, code);
    QCOMPARE(error.isEmpty(), !failed);
    QCOMPARE(seen.first(), 0);
}

QTEST_GUILESS_MAIN(TestCodeDraw)
#include "tst_codedraw.moc"
