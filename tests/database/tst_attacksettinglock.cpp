#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/RoleAccess.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

// The school's settings written while another desk (python3 on the same
// school file) holds the file's write lock and, inside that transaction,
// removes the account signed in here: the write that waited for the lock is
// judged on the account as it stands once the lock comes, by every road a
// setting is written (one judged by its key, the settings page's own with its
// log entry, a setting no right guards), and a removed account writes
// nothing, nor is the desk left acting on what it asked for.
class TestAttackSettingLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aRemovedAccountWritesNoSetting_data();
    void aRemovedAccountWritesNoSetting();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace attack_setting_lock {

using Writer = std::function<bool(QString *error)>;

const QHash<QString, Writer> &writers()
{
    static const QHash<QString, Writer> table{
        {QStringLiteral("currency"),
            [](QString *error) {
                return LocalizationManager::instance()->setCurrency(
                    QStringLiteral("UGX"), QStringLiteral("USh"), error);
            }},
        {QStringLiteral("a gateway key alone"),
            [](QString *error) {
                const bool done = DatabaseManager::instance().setSetting(
                    QStringLiteral("sms_api_key"), QStringLiteral("KEYNEW"));
                if (!done && error)
                    *error = QStringLiteral("refused");
                return done;
            }},
        {QStringLiteral("the school's name, with its log entry"),
            [](QString *error) {
                return DatabaseManager::instance().setSettingsWithAudit(
                    {{QStringLiteral("school_name"), QStringLiteral("Renamed Academy")}},
                    QStringLiteral("SETTINGS_UPDATED"), QStringLiteral("school name changed"), error);
            }},
    };
    return table;
}

QStringList storedSettings()
{
    QStringList rows;
    QSqlQuery q(testConnection());
    if (!q.exec(QStringLiteral("SELECT key, value FROM school_settings ORDER BY key")))
        return {QStringLiteral("<unreadable>")};
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return rows;
}

} // namespace attack_setting_lock

namespace asl = attack_setting_lock;

void TestAttackSettingLock::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    LocalizationManager::instance()->resetForTests();
}

void TestAttackSettingLock::cleanup()
{
    DatabaseManager::instance().setCurrentUser(UserAccount());
    LocalizationManager::instance()->resetForTests();
    m_env.reset();
}

void TestAttackSettingLock::aRemovedAccountWritesNoSetting_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("change"); // what the other desk commits while this desk waits
    QTest::addColumn<bool>("allowed");
    const QString removed = QStringLiteral("DELETE FROM users WHERE id = 7");
    // Removed, and its name taken by a new account of another role.
    const QString replaced = QStringLiteral("UPDATE users SET id = 70, role = 'Teacher' WHERE id = 7");
    for (const char *writer : {"currency", "a gateway key alone", "the school's name, with its log entry"}) {
        QTest::addRow("%s, the head removed meanwhile", writer) << writer << removed << false;
        QTest::addRow("%s, the head's name now a Teacher's", writer) << writer << replaced << false;
        // The wait alone refuses nothing: each road does write.
        QTest::addRow("%s, the head's row written unchanged", writer)
            << writer << QStringLiteral("UPDATE users SET full_name = full_name WHERE id = 7") << true;
    }
}

void TestAttackSettingLock::aRemovedAccountWritesNoSetting()
{
    QFETCH(QString, writer);
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // The desk has read its account's row once, as it does at every check.
    QVERIFY(db.actingUserMay(RoleAccess::canConfigureSchool));
    const QString currency = LocalizationManager::instance()->currencyCode();
    const QStringList before = asl::storedSettings();

    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                           "c.execute('PRAGMA foreign_keys = OFF')\n"
                           "c.execute('BEGIN IMMEDIATE')\n"
                           "c.execute(sys.argv[2])\n"
                           "print('held', flush=True)\n"
                           "time.sleep(1.0)\n"
                           "c.execute('COMMIT')\n"),
            db.dbPath(), change});
    QVERIFY(desk.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
    QString error;
    const bool done = asl::writers().value(writer)(&error);
    QVERIFY(desk.waitForFinished(20000));
    QCOMPARE(desk.exitCode(), 0);

    QVERIFY2(done == allowed, qPrintable(error));
    if (allowed) {
        QVERIFY(asl::storedSettings() != before);
        return;
    }
    QCOMPARE(asl::storedSettings(), before);
    QCOMPARE(LocalizationManager::instance()->currencyCode(), currency);
}

QTEST_GUILESS_MAIN(TestAttackSettingLock)
#include "tst_attacksettinglock.moc"
