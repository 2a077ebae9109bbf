#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

// The school's configuration is judged on the acting account's stored row.
// Here another desk (a python3 process on the same school file) re-roles or
// switches off the account signed in here while this desk's write waits for
// the file's write lock: the other desk's change is made inside its own
// transaction, which it commits a moment after this desk asked to write. A
// right read before the wait let the write through once the lock came.
class TestAttackSettingWrite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theRightIsTheOneStandingWhenTheLockComes_data();
    void theRightIsTheOneStandingWhenTheLockComes();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace attack_setting_write {

using Writer = std::function<bool(QString *error)>;

const QHash<QString, Writer> &writers()
{
    static const QHash<QString, Writer> table{
        {QStringLiteral("gateways"),
            [](QString *error) {
                GatewayConfig config;
                config.smsEndpoint = QStringLiteral("https://sms.example.test/new");
                config.smsApiKey = QStringLiteral("KEYNEW");
                config.smsSenderId = QStringLiteral("NEWSENDER");
                return CommunicationGatewayManager().setConfig(config, error);
            }},
        {QStringLiteral("language"),
            [](QString *error) {
                return LocalizationManager::instance()->setLanguage(QStringLiteral("fr"), error);
            }},
        {QStringLiteral("currency"),
            [](QString *error) {
                return LocalizationManager::instance()->setCurrency(
                    QStringLiteral("UGX"), QStringLiteral("USh"), error);
            }},
        {QStringLiteral("curricula"),
            [](QString *error) {
                return CurriculumCatalog::instance().setActiveCurricula(
                    {QStringLiteral("british_cambridge")}, error);
            }},
        {QStringLiteral("school AI key"),
            [](QString *error) {
                return ExamAnalyzerEngine::instance().saveUniversalAiKey(QStringLiteral("Gemini"),
                    QStringLiteral("AIKEY-123456789"), QStringLiteral("gemini-2.5-flash"), true, error);
            }},
        // One key through the store's single write, as a caller outside the
        // writers above would store it.
        {QStringLiteral("a gateway key alone"),
            [](QString *error) {
                const bool done = DatabaseManager::instance().setSetting(
                    QStringLiteral("sms_api_key"), QStringLiteral("KEYNEW"));
                if (!done && error)
                    *error = QStringLiteral("refused");
                return done;
            }},
    };
    return table;
}

// Every setting as stored but the school's key for its secrets, which the
// seal makes for itself whoever writes.
QStringList storedSettings()
{
    QStringList rows;
    QSqlQuery q(testConnection());
    if (!q.exec(QStringLiteral(
            "SELECT key, value FROM school_settings WHERE key <> 'lan_pairing_seal_key' ORDER BY key")))
        return {QStringLiteral("<unreadable>")};
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return rows;
}

} // namespace attack_setting_write

namespace asw = attack_setting_write;

void TestAttackSettingWrite::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    LocalizationManager::instance()->resetForTests();
}

void TestAttackSettingWrite::cleanup()
{
    DatabaseManager::instance().setCurrentUser(UserAccount());
    LocalizationManager::instance()->resetForTests();
    (void)CurriculumCatalog::instance().setActiveCurricula({QStringLiteral("kenyan_cbc")});
    m_env.reset();
}

void TestAttackSettingWrite::theRightIsTheOneStandingWhenTheLockComes_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("change"); // what the other desk commits while this desk waits
    QTest::addColumn<bool>("allowed");
    const QString reRoled = QStringLiteral("UPDATE users SET role = 'Teacher' WHERE id = 7");
    const QString switchedOff = QStringLiteral("UPDATE users SET active = 0 WHERE id = 7");
    for (const char *writer :
        {"gateways", "language", "currency", "curricula", "school AI key", "a gateway key alone"})
        QTest::addRow("%s, the head re-roled a Teacher meanwhile", writer) << writer << reRoled << false;
    for (const char *writer : {"language", "a gateway key alone"})
        QTest::addRow("%s, the head switched off meanwhile", writer) << writer << switchedOff << false;
    // The wait itself refuses nothing: the head's row touched, not changed.
    QTest::newRow("currency, the head's row written unchanged")
        << "currency"
        << "UPDATE users SET full_name = full_name WHERE id = 7" << true;
}

void TestAttackSettingWrite::theRightIsTheOneStandingWhenTheLockComes()
{
    QFETCH(QString, writer);
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    const QString language = LocalizationManager::instance()->languageCode();
    const QStringList before = asw::storedSettings();

    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                           "c.execute('BEGIN IMMEDIATE')\n"
                           "c.execute(sys.argv[2])\n"
                           "print('held', flush=True)\n"
                           "time.sleep(1.0)\n"
                           "c.execute('COMMIT')\n"),
            db.dbPath(), change});
    QVERIFY(desk.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
    // Asked while the other desk holds the lock; the write waits for it.
    QString error;
    const bool done = asw::writers().value(writer)(&error);
    QVERIFY(desk.waitForFinished(20000));
    QCOMPARE(desk.exitCode(), 0);

    QVERIFY2(done == allowed, qPrintable(error));
    if (allowed) {
        QVERIFY(asw::storedSettings() != before);
        return;
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(asw::storedSettings(), before);
    // Nor does this desk act as if it had been stored.
    QCOMPARE(LocalizationManager::instance()->languageCode(), language);
}

QTEST_GUILESS_MAIN(TestAttackSettingWrite)
#include "tst_attacksettingwrite.moc"
