#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/database/TransactionGuard.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <optional>

using namespace orvanta;
using namespace orvanta::test;

// The school's key for its secrets attacked from outside: another desk (a
// python3 process on the school file) leaves the key's row in the shapes
// another program, a hand edit or another school's file give it. What was
// sealed with the key opens where the key still reads as that key; a key
// this desk cannot read is never written over (the next seal sets it aside
// and makes another), so nothing sealed with it is lost for good.
class TestAttackSchoolSeal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theKeyAnotherDeskLeftIsNeverLost_data();
    void theKeyAnotherDeskLeftIsNeverLost();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackSchoolSeal::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
}

void TestAttackSchoolSeal::cleanup()
{
    env.reset();
}

void TestAttackSchoolSeal::theKeyAnotherDeskLeftIsNeverLost_data()
{
    QTest::addColumn<QString>("keyBecomes"); // SQL over the stored key's text, K
    QTest::addColumn<bool>("oldOpens");
    QTest::addColumn<bool>("inASave"); // sealed inside a save's own transaction
    QTest::newRow("as it was") << "K" << true << false;
    QTest::newRow("in capitals, with a line end") << "upper(K) || char(10)" << true << false;
    // Once written over by the next seal, with everything sealed under it.
    QTest::newRow("cut short") << "substr(K, 1, 60)" << false << false;
    QTest::newRow("written twice") << "K || K" << false << false;
    QTest::newRow("written twice, sealed inside a save") << "K || K" << false << true;
    QTest::newRow("removed, sealed inside a save") << "NULL" << false << true;
    QTest::newRow("a letter of it edited") << "'z' || substr(K, 2)" << false << false;
    QTest::newRow("another school's key") << "lower(hex(randomblob(32)))" << false << false;
}

void TestAttackSchoolSeal::theKeyAnotherDeskLeftIsNeverLost()
{
    QFETCH(QString, keyBecomes);
    QFETCH(bool, oldOpens);
    QFETCH(bool, inASave);
    DatabaseManager &db = DatabaseManager::instance();
    const QString purpose = QStringLiteral("sms_api_key");
    QString old;
    QVERIFY(SchoolSeal::seal(QStringLiteral("KEY-OF-THE-GATEWAY"), purpose, &old));
    QVERIFY(db.setSetting(purpose, old));
    QVERIFY(otherDeskWrites(keyBecomes == QLatin1String("NULL")
            ? QStringLiteral("DELETE FROM school_settings WHERE key = '%1';").arg(SchoolSeal::kKeySetting)
            : QStringLiteral("UPDATE school_settings SET value = (SELECT %1 FROM (SELECT value AS K FROM "
                             "school_settings WHERE key = '%2')) WHERE key = '%2';")
                  .arg(keyBecomes, SchoolSeal::kKeySetting)));
    const QString left = db.setting(SchoolSeal::kKeySetting);
    const SchoolSeal::Opened opened = SchoolSeal::open(db.setting(purpose), purpose);
    QCOMPARE(opened.readable, oldOpens);
    QCOMPARE(opened.value, oldOpens ? QStringLiteral("KEY-OF-THE-GATEWAY") : QString());

    // A new value sealed now opens here and at every desk of the file.
    QString sealed;
    QString error;
    {
        std::optional<TransactionGuard> save;
        if (inASave) {
            save.emplace(QSqlDatabase::database(db.connectionName()), TransactionGuard::Immediate{});
            QVERIFY(save->isActive());
        }
        QVERIFY2(SchoolSeal::seal(QStringLiteral("NEW-KEY"), purpose, &sealed, &error), qPrintable(error));
        if (save)
            QVERIFY(save->commit(&error));
    }
    QCOMPARE(SchoolSeal::open(sealed, purpose).value, QStringLiteral("NEW-KEY"));
    // What the other desk left still stands in the file.
    if (left.isEmpty())
        return;
    QVERIFY2(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE "
                                     "'lan_pairing_seal_key%' AND value = ?"),
                 {left})
                 .toInt()
            == 1,
        qPrintable(left));
}

QTEST_GUILESS_MAIN(TestAttackSchoolSeal)
#include "tst_attackschoolseal.moc"
