#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/records/RoleAccess.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <optional>

using namespace orvanta;
using namespace orvanta::test;

// The acting account's stored row attacked from outside: another desk (a
// python3 process on the same school file) writes the row of the account
// signed in here, in the spellings another program or an older desk may
// use, between the desk's look at its rights and its next write. The rights,
// the write's own transaction and the window's sign-out must read one row
// one way: a role spelt another way is the same role, an "active" the
// program cannot read as on is off, and a row deleted and made again under
// the same name is another account.
class TestAttackAccountRow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theRowAnotherDeskWroteIsReadOneWay_data();
    void theRowAnotherDeskWroteIsReadOneWay();
    void aLongBatchStopsAtTheSwitchOff();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackAccountRow::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
}

void TestAttackAccountRow::cleanup()
{
    env.reset();
}

void TestAttackAccountRow::theRowAnotherDeskWroteIsReadOneWay_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("acts"); // the write's transaction starts, the account keeps its rights
    const QString made = QStringLiteral(
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, created_at) "
        "VALUES ('grace', 'Grace Wanjiku', 'Principal', 's', 'h', 1, '2026-01-05T08:00:00');");
    // Once refused as "given the role 'PRINCIPAL'" by the write's own
    // transaction, while the rights and the window read it as the same role.
    QTest::newRow("role in capitals") << "UPDATE users SET role = 'PRINCIPAL' WHERE id = 7" << true;
    QTest::newRow("role with a space after it")
        << "UPDATE users SET role = 'Principal ' WHERE id = 7" << true;
    QTest::newRow("role with a no-break space inside")
        << "UPDATE users SET role = 'Principal' || char(160) WHERE id = 7" << true;
    QTest::newRow("made a Teacher") << "UPDATE users SET role = 'Teacher' WHERE id = 7" << false;
    QTest::newRow("active written as the text '1'") << "UPDATE users SET active = '1' WHERE id = 7" << true;
    QTest::newRow("active written as 2") << "UPDATE users SET active = 2 WHERE id = 7" << true;
    // No reader of the row takes a word for "on": off everywhere alike.
    QTest::newRow("active written as 'true'") << "UPDATE users SET active = 'true' WHERE id = 7" << false;
    QTest::newRow("active written as the text '0'") << "UPDATE users SET active = '0' WHERE id = 7" << false;
    QTest::newRow("sign-in name changed") << "UPDATE users SET username = 'grace.w' WHERE id = 7" << true;
    QTest::newRow("deleted") << "DELETE FROM users WHERE id = 7" << false;
    // Another account now, whatever its name and role say.
    QTest::newRow("deleted and made again under the same name")
        << QStringLiteral("DELETE FROM users WHERE id = 7; ") + made << false;
}

void TestAttackAccountRow::theRowAnotherDeskWroteIsReadOneWay()
{
    QFETCH(QString, change);
    QFETCH(bool, acts);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // The desk looked at its rights before the other desk's change.
    QVERIFY(db.actingUserMay(RoleAccess::canConfigureSchool));
    QVERIFY(otherDeskWrites(change));
    {
        const TransactionGuard tx(QSqlDatabase::database(db.connectionName()), TransactionGuard::Immediate{});
        QVERIFY2(tx.isActive() == acts, qPrintable(tx.failure()));
    }
    QCOMPARE(TransactionGuard::depth(db.connectionName()), 0);
    QCOMPARE(db.actingUserMay(RoleAccess::canConfigureSchool), acts);
    // The window signs out exactly the accounts the store refuses.
    QCOMPARE(db.signedInAccountChanged(), !acts);
    QString error;
    QCOMPARE(db.setSettingsWithAudit({{QStringLiteral("school_motto"), QStringLiteral("Strive")}},
                 QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("Motto changed"), &error),
        acts);
    // The portal's sign-in reads the same row the same way.
    const QString name = scalarOf(QStringLiteral("SELECT username FROM users WHERE id = 7")).toString();
    if (!name.isEmpty())
        QCOMPARE(db.readRemoteSignIn(name).account.active, db.actingUser().active);
}

// A batch of writes, each its own transaction: another desk switches the
// account off after the third; what was written stands, and not one write
// after it lands.
void TestAttackAccountRow::aLongBatchStopsAtTheSwitchOff()
{
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    QStringList stored;
    for (int i = 0; i < 8; ++i) {
        if (i == 3)
            QVERIFY(otherDeskWrites(QStringLiteral("UPDATE users SET active = 0 WHERE id = 7")));
        const QString key = QStringLiteral("attack_batch_%1").arg(i);
        QString error;
        if (db.setSettingsWithAudit({{key, QStringLiteral("x")}}, QStringLiteral("SETTINGS_UPDATE"),
                QStringLiteral("Batch item"), &error))
            stored << key;
        else
            QVERIFY(!error.isEmpty());
    }
    QCOMPARE(stored, (QStringList{"attack_batch_0", "attack_batch_1", "attack_batch_2"}));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE 'attack_batch_%'"))
                 .toInt(),
        3);
}

QTEST_GUILESS_MAIN(TestAttackAccountRow)
#include "tst_attackaccountrow.moc"
