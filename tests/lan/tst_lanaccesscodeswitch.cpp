// The Staff Access Code belongs to the school file that is open: after a
// restore, or while a consultant sandbox is open, the portal takes the code
// of that file, not the one it read at start-up.
#include "core/database/DatabaseManager.h"
#include "core/lan/PairingCode.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestLanAccessCodeSwitch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeFollowsTheOpenSchool();

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    std::unique_ptr<TestEnvironment> m_env;
    QString m_clientBackup;
};

void TestLanAccessCodeSwitch::init()
{
    m_env = std::make_unique<TestEnvironment>();
    DatabaseManager &db = DatabaseManager::instance();
    m_env->freshDatabase(QStringLiteral("client/client.sqlite3"));
    QVERIFY(insertLearner(QStringLiteral("CL-001")));
    // The head who restores the client's school holds an account in it, as
    // in the own school: a restore is judged on the account's stored row.
    signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("CLIENTCODE000001")));
    m_clientBackup = m_env->path(QStringLiteral("client.orvbackup"));
    QVERIFY(db.createEncryptedBackup(m_clientBackup, QStringLiteral("client pass")));

    m_env->freshDatabase(QStringLiteral("own/school.sqlite3"));
    QVERIFY(insertLearner(QStringLiteral("OWN-001")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("SCHOOLCODE000001")));
    signInAs(QStringLiteral("Principal"));
}

void TestLanAccessCodeSwitch::cleanup()
{
    DatabaseManager::instance().exitConsultantSandbox();
    SchoolLanServer::instance()->stop();
    m_env.reset();
}

void TestLanAccessCodeSwitch::codeFollowsTheOpenSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    SchoolLanServer *server = SchoolLanServer::instance();
    QVERIFY(server->start(0));
    server->reloadPairingToken();
    QCOMPARE(server->pairingToken(), QStringLiteral("SCHOOLCODE000001"));

    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
        qPrintable(error));
    QCOMPARE(server->pairingToken(), QStringLiteral("CLIENTCODE000001"));
    QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    QCOMPARE(server->pairingToken(), QStringLiteral("SCHOOLCODE000001"));

    QVERIFY2(
        db.restoreEncryptedBackup(m_clientBackup, QStringLiteral("client pass"), &error), qPrintable(error));
    QCOMPARE(server->pairingToken(), QStringLiteral("CLIENTCODE000001"));

    // A restored school without a code gets one of its own, stored in it.
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QString()));
    const QString backupWithout = m_env->path(QStringLiteral("without.orvbackup"));
    QVERIFY(db.createEncryptedBackup(backupWithout, QStringLiteral("pw")));
    QVERIFY2(db.restoreEncryptedBackup(backupWithout, QStringLiteral("pw"), &error), qPrintable(error));
    const QString made = server->pairingToken();
    QCOMPARE(made.size(), 16);
    // Stored sealed with the school's key: a desk that reads the file anew
    // reads the same code.
    QVERIFY(db.setting(QStringLiteral("lan_pairing_token")) != made);
    QCOMPARE(PairingCode().current(), made);
}

QTEST_GUILESS_MAIN(TestLanAccessCodeSwitch)
#include "tst_lanaccesscodeswitch.moc"
