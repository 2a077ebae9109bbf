// Pocket-money wallet and the school asset register.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;

namespace {

// Exercises the pocket-money wallet and the asset register through DatabaseManager, saving records
// and then reading them back through its lists. movement() and asset() fill in just the fields a
// case varies, so other values read back later show what a save settled on. init() gives each test
// and each data row its own environment, database and boarder, and cleanup() removes the
// environment, so no test leans on rows left by another. Several tests also read the newest audit
// entry to check what was put on record. The expected dates follow from the time that init()
// passes in.
PocketMoneyTxRecord movement(int studentId, const QString &type, double amount)
{
    PocketMoneyTxRecord tx;
    tx.studentId = studentId;
    tx.txType = type;
    tx.amount = amount;
    return tx;
}

// An empty tag is how a test asks saveSchoolAsset() to generate one. No id is set either, so each
// save of such a record adds an asset instead of changing one.
SchoolAssetRecord asset(const QString &name, const QString &tag = QString())
{
    SchoolAssetRecord a;
    a.assetName = name;
    a.assetTag = tag;
    return a;
}

// Local time at which the whole seconds since 1970 (UTC) end in 000042.
QDateTime atTagSecond42()
{
    // 1774000042 modulo 1,000,000 is 42, so a tag cut from the last six digits of the clock would
    // read BOM-000042. toLocalTime() changes how the moment is expressed, not the moment, so the
    // seconds stay the same in any time zone.
    return QDateTime::fromSecsSinceEpoch(1774000042).toLocalTime();
}

} // namespace

// Qt Test finds the tests as private slots through the meta-object, so a test function declared
// outside that section would never run. A slot ending in _data supplies the rows for the slot of
// the same name without the ending.
class TestWallet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withdrawalUpToTheBalance_data();
    void withdrawalUpToTheBalance();
    void withdrawalFromEmptyWalletIsRefused();
    void typeAndDefaults_data();
    void typeAndDefaults();
    void recorderIsActingUser();
    void refusals_data();
    void refusals();
    void receiptNumbers();
    void walletListShowsBoardersAndMovers();
    void ledgerListIsNewestFirstPerLearner();

    void assetDefaults();
    void generatedTagsGoOnPastDeletesAndTypedTags();
    void assetUpdates();
    void assetCategoryFilter();
    void assetDeletionRightAndAudit_data();
    void assetDeletionRightAndAudit();

private:
    std::unique_ptr<test::TestEnvironment> env;
    // Database id of the Grade 6 boarder that init() adds. It is set again before each test and
    // belongs to the database open at that time.
    int boarder = 0;
};

// Runs before each test function, and again before each data row. The order matters: the
// environment comes first, then its empty database, then the learner who is stored in it.
void TestWallet::init()
{
    // This date comes back as 2026-03-14 in the default dates and as 260314 in the receipt
    // numbers, so changing it means changing those expectations too.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    boarder = test::insertLearner(QStringLiteral("ADM-0012"), QStringLiteral("Chebet Kiprop"),
        QStringLiteral("Grade 6"), QStringLiteral("Boarding"));
    // A failed check in init() makes Qt Test skip the test body, so no test goes on with an id of
    // 0, which recording refuses and the ledger list takes to mean all learners.
    QVERIFY(boarder > 0);
}

void TestWallet::cleanup()
{
    // Without this, init() would build the next environment while the previous one was still
    // alive, because make_unique finishes before the assignment lets go of the old object.
    env.reset();
}

// Each amount is drawn from a wallet holding 300.10 + 199.90 = 500.00. 500.01 is a whole cent over
// and is refused, while 500.001 is over by a tenth of a cent and passes, so the limit does not
// bite on a difference smaller than a cent.
void TestWallet::withdrawalUpToTheBalance_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("exactly the balance") << 500.0 << true;
    QTest::newRow("a cent too much") << 500.01 << false;
    QTest::newRow("a fraction of a cent") << 500.001 << true;
}

void TestWallet::withdrawalUpToTheBalance()
{
    QFETCH(double, amount);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), 300.10)));
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), 199.90)));
    QString error;
    QCOMPARE(db.recordPocketMoneyTransaction(
                 movement(boarder, QStringLiteral("WITHDRAWAL"), amount), nullptr, &error),
        allowed);
    // The message quotes the balance available with two decimals, not the amount that was asked
    // for.
    if (!allowed)
        QCOMPARE(error, QStringLiteral("Insufficient pocket money wallet balance (Available: 500.00)."));
}

void TestWallet::withdrawalFromEmptyWalletIsRefused()
{
    QString error;
    QVERIFY(!DatabaseManager::instance().recordPocketMoneyTransaction(
        movement(boarder, QStringLiteral("WITHDRAWAL"), 1), nullptr, &error));
    QCOMPARE(error, QStringLiteral("Insufficient pocket money wallet balance (Available: 0.00)."));
    // Counted in the table itself, so a row written before the refusal would show here whatever
    // the ledger list returns.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger")).toInt(), 0);
}

// Letter case does not matter in the type, but blanks do: " WITHDRAWAL " is not recognised and
// becomes a deposit, as do an unknown word and an empty type. The default description follows the
// stored type, so a refund gets the deposit text.
void TestWallet::typeAndDefaults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("description");
    QTest::newRow("lower-case withdrawal") << "withdrawal"
                                           << "WITHDRAWAL"
                                           << "Tuckshop / Canteen Withdrawal";
    QTest::newRow("refund is a deposit") << "refund"
                                         << "DEPOSIT"
                                         << "Parent Pocket Money Deposit";
    QTest::newRow("empty is a deposit") << ""
                                        << "DEPOSIT"
                                        << "Parent Pocket Money Deposit";
    QTest::newRow("blanks are not trimmed") << " WITHDRAWAL "
                                            << "DEPOSIT"
                                            << "Parent Pocket Money Deposit";
}

void TestWallet::typeAndDefaults()
{
    QFETCH(QString, type);
    QFETCH(QString, stored);
    QFETCH(QString, description);
    DatabaseManager &db = DatabaseManager::instance();
    // Covers the withdrawal row: without these 1000 the 150 would be refused for lack of balance
    // before any default could be checked.
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), 1000)));
    QString receipt;
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, type, 150), &receipt));
    // The newest movement is listed first, so this is the 150 and not the opening deposit.
    // Comparing the receipt number confirms that the right row was picked.
    const PocketMoneyTxRecord row = db.pocketMoneyLedger(boarder).first();
    QCOMPARE(row.receiptNo, receipt);
    QCOMPARE(row.txType, stored);
    QCOMPARE(row.description, description);
    QCOMPARE(row.paymentMode, QStringLiteral("Cash"));
    QCOMPARE(row.txDate, QStringLiteral("2026-03-14"));
    // This test signs nobody in, so the recorder is the fallback name.
    QCOMPARE(row.recordedBy, QStringLiteral("Boarding Matron"));
    // value(0) returns a default record when the list is empty, so a missing entry fails the
    // comparisons below, whereas first() requires a list that is not empty.
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("POCKET_MONEY_TX"));
    QCOMPARE(entry.details, QStringLiteral("Chebet Kiprop (ADM-0012) %1 150.00 (%2)").arg(stored, receipt));
}

void TestWallet::recorderIsActingUser()
{
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount matron;
    matron.username = QStringLiteral("matron");
    matron.fullName = QStringLiteral("Grace Wanjiru");
    matron.role = QStringLiteral("Matron"); // wallets are the welfare page's
    orvanta::test::signInAccount(matron);
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), 20)));
    // The full name is stored, not the username, and it takes the place of the fallback that
    // typeAndDefaults() expects.
    QCOMPARE(db.pocketMoneyLedger(0).first().recordedBy, QStringLiteral("Grace Wanjiru"));
}

// The student column is a switch and not an id: 0 means no learner and 1 means the boarder. Qt
// Test calls a _data slot before init(), so the id of the coming boarder is not known while the
// rows are built.
void TestWallet::refusals_data()
{
    QTest::addColumn<int>("student");
    QTest::addColumn<double>("amount");
    QTest::newRow("no learner") << 0 << 10.0;
    QTest::newRow("zero amount") << 1 << 0.0;
    QTest::newRow("negative amount") << 1 << -5.0;
    // NaN compares false with every number, so a guard written as amount <= 0 would let it through
    // to the ledger.
    QTest::newRow("not a number") << 1 << qQNaN();
}

void TestWallet::refusals()
{
    QFETCH(int, student);
    QFETCH(double, amount);
    QString error;
    QVERIFY(!DatabaseManager::instance().recordPocketMoneyTransaction(
        movement(student == 0 ? 0 : boarder, QStringLiteral("DEPOSIT"), amount), nullptr, &error));
    QCOMPARE(error, QStringLiteral("Learner and positive amount are required."));
}

void TestWallet::receiptNumbers()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString receipt;
    QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), 50), &receipt));
    // The middle part is the fixed date as year, month and day, two digits each. The last four
    // characters are matched by pattern alone, since their value is not predicted here.
    QVERIFY2(QRegularExpression(QStringLiteral("^PKT-260314-[0-9A-F]{4}$")).match(receipt).hasMatch(),
        qPrintable(receipt));

    PocketMoneyTxRecord own = movement(boarder, QStringLiteral("DEPOSIT"), 50);
    own.receiptNo = QStringLiteral(" MPESA-QK1 ");
    QVERIFY(db.recordPocketMoneyTransaction(own, &receipt));
    QCOMPARE(receipt, QStringLiteral("MPESA-QK1"));
    QString error;
    // The record still carries its blanks, so the refusal shows that a receipt number is compared
    // in its trimmed form. The check asks for some error text and leaves its wording open.
    QVERIFY(!db.recordPocketMoneyTransaction(own, nullptr, &error));
    QVERIFY(!error.isEmpty());
}

void TestWallet::walletListShowsBoardersAndMovers()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int idle = test::insertLearner(QStringLiteral("ADM-0020"), QStringLiteral("Daudi Idle"));
    const int mover = test::insertLearner(QStringLiteral("ADM-0021"), QStringLiteral("Amani Mover"));
    const int left = test::insertLearner(QStringLiteral("ADM-0022"), QStringLiteral("Baraka Left"),
        QStringLiteral("Grade 6"), QStringLiteral("Boarding"), QStringLiteral("Transferred"));
    // 0.7, 0.1 and 0.3 have no exact binary form. The deposits should come to 0.8 and the balance
    // to 0.5, and QCOMPARE allows doubles a tiny relative difference, so rounding noise does not
    // fail the test.
    QVERIFY(db.recordPocketMoneyTransaction(movement(mover, QStringLiteral("DEPOSIT"), 0.7)));
    QVERIFY(db.recordPocketMoneyTransaction(movement(mover, QStringLiteral("DEPOSIT"), 0.1)));
    QVERIFY(db.recordPocketMoneyTransaction(movement(mover, QStringLiteral("WITHDRAWAL"), 0.3)));
    QVERIFY(db.recordPocketMoneyTransaction(movement(left, QStringLiteral("DEPOSIT"), 100)));

    // A learner who left with money still held stays listed: the school
    // owes it until it is paid out.
    const QList<PocketMoneyBalanceRecord> wallets = db.pocketMoneyBalances();
    // Four learners exist and three are listed, since Daudi has no movements. The order is by
    // name: Amani, Baraka, Chebet. By admission number Chebet, with ADM-0012, would come first.
    QCOMPARE(wallets.size(), 3);
    QCOMPARE(wallets.at(0).studentId, mover);
    QCOMPARE(wallets.at(0).deposits, 0.8);
    QCOMPARE(wallets.at(0).withdrawals, 0.3);
    QCOMPARE(wallets.at(0).balance, 0.5);
    QCOMPARE(wallets.at(1).studentId, left);
    QCOMPARE(wallets.at(1).balance, 100.0);
    QCOMPARE(wallets.at(2).studentId, boarder);
    // A boarder is listed before any money has moved, with a balance of zero.
    QCOMPARE(wallets.at(2).balance, 0.0);
    QCOMPARE(wallets.at(2).boardingStatus, QStringLiteral("Boarding"));
    Q_UNUSED(idle);
}

void TestWallet::ledgerListIsNewestFirstPerLearner()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int other = test::insertLearner(QStringLiteral("ADM-0030"));
    // The two learners take turns, so the boarder gets 1, 2, 3 and the other 10, 20, 30. All six
    // movements fall on the same date, so the date alone cannot put the newest first.
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(db.recordPocketMoneyTransaction(movement(boarder, QStringLiteral("DEPOSIT"), i)));
        QVERIFY(db.recordPocketMoneyTransaction(movement(other, QStringLiteral("DEPOSIT"), i * 10)));
    }
    const QList<PocketMoneyTxRecord> mine = db.pocketMoneyLedger(boarder);
    QCOMPARE(mine.size(), 3);
    QCOMPARE(mine.first().amount, 3.0);
    QCOMPARE(mine.first().admissionNo, QStringLiteral("ADM-0012"));
    // Learner 0 means no filter: 3 + 3 = 6 movements, headed by the last one saved, the other
    // learner's 30.
    QCOMPARE(db.pocketMoneyLedger(0).size(), 6);
    QCOMPARE(db.pocketMoneyLedger(0).first().amount, 30.0);
}

void TestWallet::assetDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    SchoolAssetRecord a = asset(QStringLiteral("  Teacher's desk "), QStringLiteral("BOM-T1"));
    // A negative purchase value does not refuse the save; it is stored as 0.
    a.purchaseValue = -100;
    QString error;
    QVERIFY2(db.saveSchoolAsset(a, &error), qPrintable(error));
    const SchoolAssetRecord stored = db.schoolAssets(QString()).first();
    QCOMPARE(stored.assetName, QStringLiteral("Teacher's desk"));
    QCOMPARE(stored.category, QStringLiteral("Furniture"));
    QCOMPARE(stored.conditionStatus, QStringLiteral("Good"));
    QCOMPARE(stored.acquisitionDate, QStringLiteral("2026-03-14"));
    QCOMPARE(stored.purchaseValue, 0.0);
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("BOM_ASSET_SAVE"));
    // The audit text carries the name as it was passed in, blanks included, while the stored row
    // has it trimmed.
    QCOMPARE(entry.details, QStringLiteral("  Teacher's desk  (BOM-T1)"));

    QVERIFY(!db.saveSchoolAsset(asset(QStringLiteral("   ")), &error));
    QCOMPARE(error, QStringLiteral("Asset description is required."));
}

// Generated tags are the register's running numbers: never the clock's
// (which wrapped every 11.6 days), never a deleted asset's again, stepping
// over a tag typed by hand that stands where the series arrives.
void TestWallet::generatedTagsGoOnPastDeletesAndTypedTags()
{
    Clock::setFixed(atTagSecond42());
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveSchoolAsset(asset(QStringLiteral("Projector"))));
    // Typed by hand two places ahead of BOM-000001, which the projector received, to stand in the
    // way of the series.
    QVERIFY(db.saveSchoolAsset(asset(QStringLiteral("Old bench"), QStringLiteral("BOM-000003"))));
    QString error;
    QString tag;
    QVERIFY2(db.saveSchoolAsset(asset(QStringLiteral("Laptop")), &error, &tag), qPrintable(error));
    // The series goes on after the typed 000003 and does not return to fill 000002.
    QCOMPARE(tag, QStringLiteral("BOM-000004"));
    const SchoolAssetRecord laptop = db.schoolAssets(QString()).last();
    QCOMPARE(laptop.assetTag, tag);
    // Deleting the asset with the highest number is the telling case: a series computed from the
    // rows still present would issue 000004 a second time.
    QVERIFY2(db.deleteSchoolAsset(laptop.id, &error), qPrintable(error));
    QVERIFY2(db.saveSchoolAsset(asset(QStringLiteral("Tablet")), &error, &tag), qPrintable(error));
    QCOMPARE(tag, QStringLiteral("BOM-000005"));
    QStringList tags;
    for (const SchoolAssetRecord &a : db.schoolAssets(QString()))
        tags << a.assetTag + QLatin1Char(' ') + a.assetName;
    QCOMPARE(tags, QStringList({"BOM-000001 Projector", "BOM-000003 Old bench", "BOM-000005 Tablet"}));
}

void TestWallet::assetUpdates()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveSchoolAsset(asset(QStringLiteral("Bus"), QStringLiteral("BOM-BUS"))));
    SchoolAssetRecord stored = db.schoolAssets(QString()).first();
    // An update fills emptied fields just as a first save does, so clearing the condition in an
    // edit brings back the default.
    stored.conditionStatus.clear();
    stored.category = QStringLiteral("   ");
    QVERIFY(db.saveSchoolAsset(stored));
    stored = db.schoolAssets(QString()).first();
    QCOMPARE(stored.conditionStatus, QStringLiteral("Good"));
    // Blanks are no category: trimmed, then given the default.
    QCOMPARE(stored.category, QStringLiteral("Furniture"));

    // An update with an empty tag gives the asset a generated one in place of BOM-BUS. The pattern
    // leaves the number open and fixes its six digits.
    stored.assetTag.clear();
    QVERIFY(db.saveSchoolAsset(stored));
    QVERIFY(QRegularExpression(QStringLiteral("^BOM-[0-9]{6}$"))
                .match(db.schoolAssets(QString()).first().assetTag)
                .hasMatch());

    // The database holds one asset, so 999 matches none. The save must report that and not add the
    // record as a new asset.
    stored.id = 999;
    QString error;
    QVERIFY(!db.saveSchoolAsset(stored, &error));
    QCOMPARE(error, QStringLiteral("Asset not found."));
    error.clear();
    QVERIFY(!db.deleteSchoolAsset(999, &error));
    QCOMPARE(error, QStringLiteral("Asset not found."));
}

void TestWallet::assetCategoryFilter()
{
    DatabaseManager &db = DatabaseManager::instance();
    SchoolAssetRecord tablet = asset(QStringLiteral("Tablet"), QStringLiteral("T-1"));
    tablet.category = QStringLiteral("ICT & Tablets");
    QVERIFY(db.saveSchoolAsset(tablet));
    QVERIFY(db.saveSchoolAsset(asset(QStringLiteral("Desk"), QStringLiteral("D-1"))));
    // "All Categories" lifts the filter, as the empty string does in the other tests. A real
    // category has to match in letter case as well.
    QCOMPARE(db.schoolAssets(QStringLiteral("All Categories")).size(), 2);
    QCOMPARE(db.schoolAssets(QStringLiteral("ICT & Tablets")).size(), 1);
    QCOMPARE(db.schoolAssets(QStringLiteral("ict & tablets")).size(), 0);
}

void TestWallet::assetDeletionRightAndAudit_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("bursar") << "Bursar" << true;
    QTest::newRow("matron") << "Matron" << false;
    QTest::newRow("teacher") << "Teacher" << false;
}

void TestWallet::assetDeletionRightAndAudit()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    SchoolAssetRecord bus = asset(QStringLiteral("School Bus"), QStringLiteral("BOM-BUS-01"));
    bus.purchaseValue = 5800000.5;
    QVERIFY(db.saveSchoolAsset(bus));
    // The id is read back from the list, where this is the sole asset, because the save does not
    // put it into the record passed in.
    const int id = db.schoolAssets(QString()).value(0).id;
    test::signInAs(role);
    QString error;
    QCOMPARE(db.deleteSchoolAsset(id, &error), allowed);
    // Replaces the role under test with an empty account, so the list and the audit log are read
    // in the same way for every row.
    test::signInAs(QString(), QString(), 0, QString());
    // The register ends up empty exactly when the deletion was allowed, so one comparison serves
    // both outcomes.
    QCOMPARE(db.schoolAssets(QString()).isEmpty(), allowed);
    const AuditLogRecord last = db.auditEntries(1).value(0);
    if (allowed) {
        QCOMPARE(last.action, QStringLiteral("BOM_ASSET_DELETE"));
        QCOMPARE(last.details, QStringLiteral("BOM-BUS-01 School Bus (value 5800000.50)"));
        QVERIFY(db.verifyAuditChain(nullptr, nullptr));
    } else {
        // The refusal names the role that lacks the right. The newest audit entry is still the
        // save, so no deletion was put on record.
        QVERIFY(error.contains(role));
        QCOMPARE(last.action, QStringLiteral("BOM_ASSET_SAVE"));
    }
}

// Creates a main() around a QCoreApplication, so the tests run without a display. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestWallet)
#include "tst_wallet.moc"
