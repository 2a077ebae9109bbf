// The school's configuration is written by more than the record store's
// own members: the messaging gateways, the currency, the language, the
// curricula and the AI keys each have a writer of their own. Every one of
// them goes through the store's setting writes, which judge the key written
// on the acting account's stored row: a role whose page does not set it is
// refused with the "Access Restricted" sentence and nothing is written.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

namespace setting_rights_test {

// Every setting as stored, key by key.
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

QStringList keysChanged(const QStringList &before, const QStringList &after)
{
    QStringList keys;
    for (const QString &row : after) {
        if (!before.contains(row))
            keys << row.section(QLatin1Char('='), 0, 0);
    }
    for (const QString &row : before) {
        const QString key = row.section(QLatin1Char('='), 0, 0);
        if (!after.contains(row) && !keys.contains(key))
            keys << key;
    }
    return keys;
}

using Writer = std::function<bool(QString *error)>;

// The writers of the school's configuration outside the record store.
const QHash<QString, Writer> &writers()
{
    static const QHash<QString, Writer> table{
        {QStringLiteral("gateways"),
            [](QString *error) {
                GatewayConfig config;
                config.smsEndpoint = QStringLiteral("https://sms.example.test/new");
                config.smsApiKey = QStringLiteral("KEYNEW");
                config.smsUsername = QStringLiteral("greenfield");
                config.smsSenderId = QStringLiteral("NEWSENDER");
                return CommunicationGatewayManager().setConfig(config, error);
            }},
        {QStringLiteral("gateways' form"),
            [](QString *error) {
                CommunicationGatewayManager manager;
                const GatewayConfig read = manager.asShown(manager.config());
                GatewayConfig entered = read;
                entered.smsSenderId = QStringLiteral("FORMSENDER");
                return manager.setConfigEdit(read, entered, {}, error);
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
        {QStringLiteral("another's personal AI key"),
            [](QString *error) {
                return ExamAnalyzerEngine::instance().savePersonalAiKey(QStringLiteral("otieno"),
                    QStringLiteral("Gemini"), QStringLiteral("AIKEY-987654321"),
                    QStringLiteral("gemini-2.5-pro"), true, error);
            }},
        {QStringLiteral("own personal AI key"),
            [](QString *error) {
                return ExamAnalyzerEngine::instance().savePersonalAiKey(QStringLiteral("grace"),
                    QStringLiteral("Gemini"), QStringLiteral("AIKEY-555555555"),
                    QStringLiteral("gemini-2.5-pro"), true, error);
            }},
    };
    return table;
}

// The sources outside the record store that write a school setting: the
// writers above by the file they live in, and those whose settings are not
// the school's configuration, with why.
const QHash<QString, QString> &settingWriterSources()
{
    static const QHash<QString, QString> sources{
        {QStringLiteral("core/gateways/CommunicationGatewayManager.cpp"), QStringLiteral("driven: gateways")},
        {QStringLiteral("core/curriculum/LocalizationManager.cpp"),
            QStringLiteral("driven: language, currency")},
        {QStringLiteral("core/curriculum/CurriculumCatalog.cpp"), QStringLiteral("driven: curricula")},
        {QStringLiteral("core/engines/ExamAnalyzerEngine.cpp"), QStringLiteral("driven: AI keys")},
        {QStringLiteral("app/pages/settings/SettingsPage.cpp"),
            QStringLiteral(
                "the settings page's own writes, judged by setSettingsWithAudit (tst_storerights)")},
        {QStringLiteral("app/pages/settings/SettingsPageApply.cpp"),
            QStringLiteral(
                "the settings page's own writes, judged by setSettingsWithAudit (tst_storerights)")},
        {QStringLiteral("app/pages/settings/InstitutionalSetupWizardApply.cpp"),
            QStringLiteral("the setup's profile, through the curricula and localisation writers above")},
        {QStringLiteral("core/lan/SchoolLanServer.cpp"),
            QStringLiteral("the Staff Access Code, judged by setSettingsWithAudit (tst_storerights)")},
        {QStringLiteral("app/pages/finance/FeeNoticesDialog.cpp"),
            QStringLiteral("the fee desk's payment instructions")},
        {QStringLiteral("app/pages/hardware/HardwareBiometricsPageActions.cpp"),
            QStringLiteral("the gate terminal's address, on the devices page")},
        {QStringLiteral("core/devices/BiometricDeviceManagerSync.cpp"),
            QStringLiteral("where each terminal's download resumes: the program's own bookkeeping")},
        {QStringLiteral("core/database/SchoolSeal.cpp"),
            QStringLiteral("the school's key for its secrets, made by the seal itself")},
        {QStringLiteral("core/lan/PairingCode.cpp"),
            QStringLiteral("the Staff Access Code made or sealed again by the program itself")},
        {QStringLiteral("core/lan/DeviceTokens.cpp"),
            QStringLiteral("the key binding phones' tokens, made by the program itself")},
        {QStringLiteral("app/LoginDialog.cpp"), QStringLiteral("the name last signed in with")},
        {QStringLiteral("app/MainWindowTheme.cpp"),
            QStringLiteral("the window's theme, a window preference")},
        {QStringLiteral("app/SchoolRegistrationStore.cpp"),
            QStringLiteral("the school's type and first account, at registration before anyone signs in")},
        {QStringLiteral("app/DemoModes.cpp"), QStringLiteral("the demonstration school the program builds")},
    };
    return sources;
}

} // namespace setting_rights_test

using namespace setting_rights_test;

class TestSettingRights : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyConfigurationWriterIsJudgedAtTheStore_data();
    void everyConfigurationWriterIsJudgedAtTheStore();
    void aHeadReRoledAtAnotherDeskSetsNothing_data();
    void aHeadReRoledAtAnotherDeskSetsNothing();
    void everySourceThatWritesSettingsIsKnown();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestSettingRights::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    LocalizationManager::instance()->resetForTests();
}

void TestSettingRights::cleanup()
{
    DatabaseManager::instance().setCurrentUser(UserAccount());
    LocalizationManager::instance()->resetForTests();
    (void)CurriculumCatalog::instance().setActiveCurricula({QStringLiteral("kenyan_cbc")});
    m_env.reset();
}

void TestSettingRights::everyConfigurationWriterIsJudgedAtTheStore_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("role"); // "": nobody signed in
    QTest::addColumn<bool>("allowed");
    for (const char *writer : {"gateways", "gateways' form", "language", "currency", "curricula"}) {
        QTest::addRow("%s, Principal", writer) << writer << "Principal" << true;
        QTest::addRow("%s, Teacher", writer) << writer << "Teacher" << false;
        QTest::addRow("%s, Secretary", writer) << writer << "Secretary" << false;
        QTest::addRow("%s, nobody signed in", writer) << writer << "" << true;
    }
    QTest::newRow("school AI key, Administrator") << "school AI key"
                                                  << "Administrator" << true;
    QTest::newRow("school AI key, Teacher") << "school AI key"
                                            << "Teacher" << false;
    QTest::newRow("another's personal AI key, Principal") << "another's personal AI key"
                                                          << "Principal" << true;
    QTest::newRow("another's personal AI key, Teacher") << "another's personal AI key"
                                                        << "Teacher" << false;
    QTest::newRow("own personal AI key, Teacher") << "own personal AI key"
                                                  << "Teacher" << true;
}

// The keys each writer stores are found by what it writes (as a role that
// may), and each of them is then refused to a role that may not at the
// store itself, whoever the caller: a writer added later, or a key a writer
// adds, is judged the same.
void TestSettingRights::everyConfigurationWriterIsJudgedAtTheStore()
{
    QFETCH(QString, writer);
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    const Writer write = writers().value(writer);
    QVERIFY(write);

    if (role.isEmpty())
        db.setCurrentUser(UserAccount());
    else
        signInAs(role);
    const QStringList before = storedSettings();
    QString error;
    const bool done = write(&error);
    QVERIFY2(done == allowed, qPrintable(error));
    const QStringList keys = keysChanged(before, storedSettings());
    if (!allowed) {
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QLatin1Char(','))));
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(!keys.isEmpty(), qPrintable(writer));
    if (role.isEmpty() || writer == QLatin1String("own personal AI key"))
        return;
    // Each key written is refused at the store to a role without the right.
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Wanjiru Teacher"), 8, QStringLiteral("wanjiru"));
    for (const QString &key : keys) {
        if (key == QLatin1String("lan_pairing_seal_key"))
            continue; // the school's key for its secrets, made by the seal itself
        const QString stood = db.setting(key);
        QVERIFY2(!db.setSetting(key, QStringLiteral("written by a teacher")), qPrintable(key));
        QString why;
        QVERIFY2(!db.setSettings({{key, QStringLiteral("written by a teacher")}}, &why), qPrintable(key));
        QVERIFY2(why.contains(QLatin1String("does not have authorization")), qPrintable(why));
        QCOMPARE(db.setting(key), stood);
    }
}

void TestSettingRights::aHeadReRoledAtAnotherDeskSetsNothing_data()
{
    QTest::addColumn<QString>("writer");
    for (const char *writer : {"gateways", "currency", "school AI key"})
        QTest::newRow(writer) << writer;
}

// The right is the account's as stored now: a head made a Teacher at
// another desk sets none of the school's configuration from this one.
void TestSettingRights::aHeadReRoledAtAnotherDeskSetsNothing()
{
    QFETCH(QString, writer);
    const UserAccount head = signInAs(QStringLiteral("Principal"));
    QVERIFY(otherDeskWrites(QStringLiteral("UPDATE users SET role = 'Teacher' WHERE id = %1").arg(head.id)));
    const QStringList before = storedSettings();
    QString error;
    QVERIFY(!writers().value(writer)(&error));
    QCOMPARE(storedSettings(), before);
}

// Every source outside the record store that writes a school setting is
// found by scanning the program's source: each is a writer the rows above
// drive (the keys it writes found by what it writes, and each judged at the
// store), or one whose settings are not the school's configuration. A
// writer added later fails here until it is judged one or the other.
void TestSettingRights::everySourceThatWritesSettingsIsKnown()
{
    const QDir root(
        QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../..")));
    static const QRegularExpression write(QStringLiteral(
        R"(\b(setSetting|setSettings|setSettingsWithAudit|setSettingsEditWithAudit|setSettingIfStill)\s*\()"));
    QStringList unknown;
    QStringList found;
    for (const QString &folder : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator files(
            root.filePath(folder), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = root.relativeFilePath(path);
            // The store itself: its writes are the ones every writer passes through.
            if (relative.startsWith(QLatin1String("core/database/DatabaseManager")))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (!write.match(QString::fromUtf8(file.readAll())).hasMatch())
                continue;
            found << relative;
            if (!settingWriterSources().contains(relative))
                unknown << relative;
        }
    }
    QVERIFY2(unknown.isEmpty(),
        qPrintable(QStringLiteral("settings written, writer not judged: ") + unknown.join(", ")));
    // The scan reads the source it should: the writers it knows are found.
    for (auto source = settingWriterSources().cbegin(); source != settingWriterSources().cend(); ++source)
        QVERIFY2(found.contains(source.key()), qPrintable(source.key()));
}

QTEST_GUILESS_MAIN(TestSettingRights)
#include "tst_settingrights.moc"
