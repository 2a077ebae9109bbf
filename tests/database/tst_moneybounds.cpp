/*
 * Checks that money amounts and house points stay within bounds, both when refused and when kept.
 * Each data row starts from a fresh database and one learner. For money, one amount goes through
 * four entry routes, and the table behind each route is then read back, so a refusal has to show
 * in the result, the error text and the absence of a row. Two further tests read a wallet that
 * already holds a huge deposit, and add up house awards until the last one decides the outcome.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace orvanta;

namespace {

// The four ways money enters the ledgers from a form or the portal.
enum class MoneyEntry { Expense, CreditNote, WalletDeposit, Bursary };

// Gives the four database calls one yes-or-no result, so a single loop can test them alike. The
// learner is not used for an expense, and a bursary counts as accepted only when its batch of one
// learner returns exactly 1.
bool enterMoney(MoneyEntry entry, int learnerId, double amount, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    switch (entry) {
    case MoneyEntry::Expense: {
        SchoolExpenseRecord voucher;
        voucher.amount = amount;
        voucher.payee = QStringLiteral("Unga Ltd");
        return db.recordExpense(voucher, error);
    }
    case MoneyEntry::CreditNote: {
        FeeTransactionRecord credit;
        credit.studentId = learnerId;
        credit.txType = QStringLiteral("CREDIT_NOTE");
        credit.amount = amount;
        return db.recordFeeTransaction(credit, error);
    }
    case MoneyEntry::WalletDeposit: {
        PocketMoneyTxRecord deposit;
        deposit.studentId = learnerId;
        deposit.txType = QStringLiteral("DEPOSIT");
        deposit.amount = amount;
        return db.recordPocketMoneyTransaction(deposit, nullptr, error);
    }
    case MoneyEntry::Bursary:
        return db.recordBursaryBatch(
                   QStringLiteral("NG-CDF"), QString(), QString(), {{learnerId, amount}}, error)
            == 1;
    }
    return false;
}

// The amount the entry left in its table, or NaN when it left none.
double storedMoney(MoneyEntry entry)
{
    // Indexed by the enumerator's value, so the order must match MoneyEntry. The queries do not
    // filter by learner and rely on the table holding no other row of that kind; credit notes and
    // bursaries share fee_transactions and are told apart by tx_type.
    static const char *const sums[] = {"SELECT amount FROM school_expenses",
        "SELECT amount FROM fee_transactions WHERE tx_type = 'CREDIT_NOTE'",
        "SELECT amount FROM pocket_money_ledger",
        "SELECT amount FROM fee_transactions WHERE tx_type = 'PAYMENT'"};
    const QVariant value = test::scalarOf(QString::fromLatin1(sums[int(entry)]));
    return value.isValid() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

class TestMoneyBounds : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unboundedAmountsWereRecorded_data();
    void unboundedAmountsWereRecorded();
    void hugeOldDepositTurnedTheWalletNegative();
    void housePointsWrappedRound_data();
    void housePointsWrappedRound();

private:
    std::unique_ptr<test::TestEnvironment> env;
    int learner = 0;
};

void TestMoneyBounds::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    learner = test::insertLearner(QStringLiteral("ADM-0012"), QStringLiteral("Chebet Kiprop"),
        QStringLiteral("Grade 6"), QStringLiteral("Boarding"));
    QVERIFY(learner > 0);
}

void TestMoneyBounds::cleanup()
{
    // The next init builds its environment before the assignment drops the old one; without this
    // reset two would exist at once.
    env.reset();
}

void TestMoneyBounds::unboundedAmountsWereRecorded_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("stored"); // NaN: refused
    const double refused = std::numeric_limits<double>::quiet_NaN();
    // The bound is tried from both sides: 100000000.0 is kept and one cent more is refused. 5e-324
    // is greater than zero, so a check of the sign alone would let it in. 99.996 is expected back
    // as 100.0, the nearest whole cent.
    const struct
    {
        const char *name;
        double amount;
        double stored;
    } amounts[] = {
        {"1e308", 1e308, refused},
        {"smallest subnormal 5e-324", 5e-324, refused},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), refused},
        {"infinity", std::numeric_limits<double>::infinity(), refused},
        {"negative", -250.0, refused},
        {"a cent above the bound", 100000000.01, refused},
        {"the bound itself", 100000000.0, 100000000.0},
        {"ordinary", 4200.5, 4200.5},
        {"fraction of a cent rounded", 99.996, 100.0},
    };
    for (const auto &a : amounts)
        QTest::newRow(a.name) << a.amount << a.stored;
}

void TestMoneyBounds::unboundedAmountsWereRecorded()
{
    QFETCH(double, amount);
    QFETCH(double, stored);
    const struct
    {
        const char *name;
        MoneyEntry entry;
    } entries[] = {{"expense", MoneyEntry::Expense}, {"credit note", MoneyEntry::CreditNote},
        {"wallet deposit", MoneyEntry::WalletDeposit}, {"bursary", MoneyEntry::Bursary}};
    // The same rule for every way in.
    for (const auto &e : entries) {
        QString error;
        const bool accepted = enterMoney(e.entry, learner, amount, &error);
        // NaN never equals itself, so the refusal marker has to be tested with isnan rather than
        // compared.
        QVERIFY2(accepted == !std::isnan(stored), e.name);
        if (!accepted) {
            QVERIFY2(!error.isEmpty(), e.name);
            QVERIFY2(std::isnan(storedMoney(e.entry)), e.name);
            continue;
        }
        QVERIFY2(storedMoney(e.entry) == stored, e.name);
    }
}

void TestMoneyBounds::hugeOldDepositTurnedTheWalletNegative()
{
    // A row left by a version that took any amount.
    test::execOrFail(
        QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                       "payment_mode, ref_code, description, tx_date, recorded_by) VALUES "
                       "('PKT-OLD', ?, 'DEPOSIT', 1e308, 'Cash', '', '', '2026-01-05', 'x')"),
        {learner});
    DatabaseManager &db = DatabaseManager::instance();
    const QList<PocketMoneyBalanceRecord> balances = db.pocketMoneyBalances();
    QCOMPARE(balances.size(), 1);
    // Only the sign is asserted, since the row was inserted directly with 1e308; the withdrawal of
    // 50 below must then be accepted against that balance.
    QVERIFY2(balances.first().balance > 0.0, qPrintable(QString::number(balances.first().balance, 'f', 2)));
    PocketMoneyTxRecord withdrawal;
    withdrawal.studentId = learner;
    withdrawal.txType = QStringLiteral("WITHDRAWAL");
    withdrawal.amount = 50.0;
    QString error;
    QVERIFY2(db.recordPocketMoneyTransaction(withdrawal, nullptr, &error), qPrintable(error));
}

void TestMoneyBounds::housePointsWrappedRound_data()
{
    QTest::addColumn<QList<int>>("awards");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("lastAccepted");
    QTest::newRow("ordinary awards") << QList<int>{50, -20} << 30 << true;
    QTest::newRow("INT_MAX at once") << QList<int>{std::numeric_limits<int>::max()} << 0 << false;
    QTest::newRow("INT_MIN at once") << QList<int>{std::numeric_limits<int>::min()} << 0 << false;
    QTest::newRow("largest award") << QList<int>{10000} << 10000 << true;
    // Parentheses make a hundred awards of 10000, where braces would make a list of two numbers.
    // They add up to 1000000, so the single point appended next is refused and the total stays
    // there.
    QList<int> many(100, 10000);
    many.append(1);
    QTest::newRow("sum past the bound") << many << 1000000 << false;
}

void TestMoneyBounds::housePointsWrappedRound()
{
    QFETCH(QList<int>, awards);
    QFETCH(int, points);
    QFETCH(bool, lastAccepted);
    DatabaseManager &db = DatabaseManager::instance();
    DormitoryRecord house;
    house.houseName = QStringLiteral("Kilimanjaro");
    QVERIFY(db.saveDormitory(house));
    const int houseId = db.dormitories().first().id;
    // All awards but the last must succeed; with a single award the loop does not run. Each list
    // needs at least one entry, because last() is called on it below.
    for (qsizetype i = 0; i + 1 < awards.size(); ++i)
        QVERIFY(db.addHousePoints(houseId, awards.at(i), QStringLiteral("sports")));
    QString error;
    QCOMPARE(db.addHousePoints(houseId, awards.last(), QStringLiteral("sports"), &error), lastAccepted);
    // The error text must be empty exactly when the award was accepted.
    QCOMPARE(error.isEmpty(), lastAccepted);
    QCOMPARE(db.dormitories().first().housePoints, points);
}

QTEST_GUILESS_MAIN(TestMoneyBounds)
#include "tst_moneybounds.moc"
