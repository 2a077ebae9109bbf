// The gateway configuration in the school settings, telephone numbers, the
// school's country and the default providers of a country.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// The settings keys whose values are secrets. One test checks that they are stored sealed, and the
// refusal tests check that they are absent. A new credential must be added here, or those checks
// pass it by.
const QStringList kCredentialKeys{
    "email_api_key", "smtp_password", "sms_api_key", "sms_api_secret", "whatsapp_api_key"};

// One field of the record as text, by its settings key.
QString fieldText(const GatewayConfig &cfg, const QString &key)
{
    // Port and flag become text here, so that the rows of storedValuesLoad_data can state each
    // expected value as a string.
    const QHash<QString, QString> fields{
        {"email_provider", cfg.emailProvider},
        {"smtp_port", QString::number(cfg.smtpPort)},
        {"smtp_ssl", cfg.smtpSsl ? "true" : "false"},
        {"smtp_password", cfg.smtpPassword},
        {"sms_provider", cfg.smsProvider},
        {"sender_email", cfg.senderEmail},
        {"sender_name", cfg.senderName},
    };
    // A key outside the table gives a marker instead of an empty string, so a row with a mistyped
    // key fails even where it expects an empty value.
    return fields.value(key, QStringLiteral("<unknown field>"));
}

// Every field, so that two records compare in one step and a difference shows.
QStringList allFields(const GatewayConfig &c)
{
    // Values are compared by position, so both sides of a comparison must come through this
    // function. A field added to GatewayConfig has to be listed here too; otherwise a difference
    // in it goes unnoticed.
    return {c.emailProvider, c.emailDeliveryMode, c.emailApiUrl, c.emailApiKey, c.smtpHost,
        QString::number(c.smtpPort), c.smtpSsl ? "1" : "0", c.smtpUsername, c.smtpPassword, c.senderEmail,
        c.senderName, c.replyToEmail, c.smsProvider, c.smsEndpoint, c.smsApiKey, c.smsApiSecret,
        c.smsUsername, c.smsSenderId, c.whatsappProvider, c.whatsappEndpoint, c.whatsappApiKey,
        c.whatsappUsername, c.whatsappSenderPhone, c.whatsappPhoneNumberId, c.countryCode};
}

// The non-empty values all differ from one another, so a save or load that swaps two fields shows
// in allFields. The record must stay one that setConfig accepts, because the refusal test changes
// one field of it and blames the refusal on that change.
GatewayConfig filledConfig()
{
    GatewayConfig c;
    c.emailProvider = "gmail";
    c.emailDeliveryMode = "smtp";
    c.emailApiUrl = "https://mail.example.test/send";
    // Each filled credential contains "key", "pass" or "wa-789", the fragments that
    // setConfigStoresAndReloads looks for in the stored text. A new value here needs such a
    // fragment as well.
    c.emailApiKey = "email-key-123";
    // TLS is off below, so the login may only go to this computer.
    c.smtpHost = "localhost";
    // This port also appears in the message expected by the row "SMTP login in clear to another
    // computer", so the two change together.
    c.smtpPort = 2525;
    c.smtpSsl = false;
    c.smtpUsername = "bursar";
    // The blanks at both ends and in the middle must survive; a save that trimmed credentials
    // would fail the comparison after reloading.
    c.smtpPassword = " pass word ";
    c.senderEmail = "bursar@greenfield.test";
    c.senderName = "Greenfield Bursary";
    c.replyToEmail = "office@greenfield.test";
    c.smsProvider = "africastalking";
    c.smsEndpoint = "https://sms.example.test/v1";
    c.smsApiKey = "sms-key-456";
    c.smsApiSecret = QString(); // an empty credential stays empty
    c.smsUsername = "greenfield";
    c.smsSenderId = "GREENFIELD";
    c.whatsappProvider = "meta_cloud";
    c.whatsappEndpoint = "https://wa.example.test/api";
    c.whatsappApiKey = "Bearer wa-789";
    c.whatsappUsername = "gf";
    c.whatsappSenderPhone = "254700000001";
    c.whatsappPhoneNumberId = "1234567890";
    // Deliberately not the country of init()'s curriculum, which gives KE. A reload that still
    // showed NG would mean that the country had been stored.
    c.countryCode = "NG";
    return c;
}

} // namespace

// Qt Test runs init(), one test with one row of its _data function, then cleanup(), and repeats
// this for every row. The curriculum catalogue and the database are reached through shared
// instances, so what a row changes there outlives the test function; init() sets the starting
// state again. Most tests write settings first, then build a manager and compare the record it
// loaded.
class TestGatewayConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsOnAnEmptyDatabase_data();
    void defaultsOnAnEmptyDatabase();
    void storedValuesLoad_data();
    void storedValuesLoad();
    void setConfigStoresAndReloads();
    void setConfigThatCannotEncryptStoresNothing();
    void credentialsAreTheSchoolsAtEveryDesk_data();
    void credentialsAreTheSchoolsAtEveryDesk();
    void unsafeValuesAreRefusedWhenSaved_data();
    void unsafeValuesAreRefusedWhenSaved();

    void normalizePhoneNumber_data();
    void normalizePhoneNumber();
    void detectCountryCode_data();
    void detectCountryCode();
    void defaultProviders_data();
    void defaultProviders();

private:
    // Kept out of the slots section, since Qt Test would otherwise take it for a test to run.
    void setCurriculum(const QString &id);
    // Held from init() to cleanup(), so it spans exactly one row.
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestGatewayConfig::init()
{
    // The environment comes first, then the database, and last the curriculum. Tests that choose
    // no curriculum of their own count on Kenya, for example the expected country "KE" in
    // setConfigStoresAndReloads.
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    setCurriculum("kenyan_cbc");
}

void TestGatewayConfig::cleanup()
{
    // Destroyed here and not left to the next init(): assigning a new environment over the old one
    // would build the second while the first was still alive.
    m_env.reset();
}

void TestGatewayConfig::setCurriculum(const QString &id)
{
    // The given curriculum replaces the whole active list, and reading it back shows an id that
    // did not take effect. A failing QCOMPARE leaves only this helper; the calling test is marked
    // as failed but runs on.
    CurriculumCatalog::instance().setActiveCurricula({id});
    QCOMPARE(CurriculumCatalog::instance().currentCurriculumId(), id);
}

void TestGatewayConfig::defaultsOnAnEmptyDatabase_data()
{
    QTest::addColumn<QString>("schoolEmail");
    QTest::addColumn<QString>("schoolName");
    QTest::addColumn<QString>("senderEmail");
    QTest::addColumn<QString>("senderName");

    // Empty school columns mean that the setting is not written at all, so this row shows the
    // fallbacks for a school that has entered nothing.
    QTest::newRow("placeholders") << QString() << QString() << "info@school.example"
                                  << "School Administration";
    QTest::newRow("the school's own mailbox and name") << "office@greenfield.test"
                                                       << "Greenfield Academy"
                                                       << "office@greenfield.test"
                                                       << "Greenfield Academy";
}

void TestGatewayConfig::defaultsOnAnEmptyDatabase()
{
    QFETCH(QString, schoolEmail);
    QFETCH(QString, schoolName);
    QFETCH(QString, senderEmail);
    QFETCH(QString, senderName);

    DatabaseManager &db = DatabaseManager::instance();
    // An empty column skips the write, because a stored empty value is not the same as a missing
    // one; the "empty sender" row of storedValuesLoad_data depends on that difference.
    if (!schoolEmail.isEmpty())
        QVERIFY(db.setSetting("school_email", schoolEmail));
    if (!schoolName.isEmpty())
        QVERIFY(db.setSetting("school_name", schoolName));
    // Set before the manager is built, so that its record is loaded with India as the country.
    setCurriculum("indian_cbse");

    const CommunicationGatewayManager manager;
    // Apart from the sender and the country, the loaded record must equal a default-constructed
    // GatewayConfig. Changing a member's default therefore changes what this test expects.
    GatewayConfig expected;
    expected.senderEmail = senderEmail;
    expected.senderName = senderName;
    expected.countryCode = "IN";
    QCOMPARE(allFields(manager.config()), allFields(expected));
    // Nothing is written by loading.
    QCOMPARE(db.setting("email_provider", "<none>"), QStringLiteral("<none>"));
}

void TestGatewayConfig::storedValuesLoad_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("curriculum");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("port 587") << "smtp_port"
                              << "587"
                              << "kenyan_cbc"
                              << "587";
    // This row and the next two give no positive number, and each must load as port 465 instead of
    // the stored text. Loading repairs such a port, while saving a bad one is refused, as
    // unsafeValuesAreRefusedWhenSaved shows.
    QTest::newRow("port not a number") << "smtp_port"
                                       << "abc"
                                       << "kenyan_cbc"
                                       << "465";
    QTest::newRow("port 0") << "smtp_port"
                            << "0"
                            << "kenyan_cbc"
                            << "465";
    QTest::newRow("negative port") << "smtp_port"
                                   << "-25"
                                   << "kenyan_cbc"
                                   << "465";
    QTest::newRow("flag 1") << "smtp_ssl"
                            << "1"
                            << "kenyan_cbc"
                            << "true";
    QTest::newRow("flag 0") << "smtp_ssl"
                            << "0"
                            << "kenyan_cbc"
                            << "false";
    // Only the digit form counts as on: the word "true" loads as false. Anything that writes this
    // setting must therefore use "1" and "0".
    QTest::newRow("flag as a word") << "smtp_ssl"
                                    << "true"
                                    << "kenyan_cbc"
                                    << "false";
    // An empty SMS provider is replaced by the default of the school's country, so the same stored
    // value gives termii here and mspace in the next row.
    QTest::newRow("empty SMS provider, West Africa") << "sms_provider"
                                                     << ""
                                                     << "waec_west_africa"
                                                     << "termii";
    QTest::newRow("empty SMS provider, Kenya") << "sms_provider"
                                               << ""
                                               << "kenyan_cbc"
                                               << "mspace";
    // The counterpart to the two rows above: for this provider a stored empty value is kept and no
    // default steps in.
    QTest::newRow("other empty value stays empty") << "email_provider"
                                                   << ""
                                                   << "kenyan_cbc"
                                                   << "";
    // The test stores school_email for every row. If sender_email were missing, that address would
    // be loaded; as it is stored, though empty, the empty value wins.
    QTest::newRow("empty sender overrides the school's mailbox") << "sender_email"
                                                                 << ""
                                                                 << "kenyan_cbc"
                                                                 << "";
    // A value without a seal's prefix is used as it stands, so a password saved in clear keeps
    // working until it is saved again.
    QTest::newRow("credential stored in clear is taken") << "smtp_password"
                                                         << "legacy"
                                                         << "kenyan_cbc"
                                                         << "legacy";
    // This value has a prefix but cannot be opened. It must load as empty, so that the sealed text
    // itself is never used as a password.
    QTest::newRow("damaged credential loads empty") << "smtp_password"
                                                    << "enc:v1:AAAA.BBBB"
                                                    << "kenyan_cbc"
                                                    << "";
}

void TestGatewayConfig::storedValuesLoad()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, curriculum);
    QFETCH(QString, loaded);

    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting("school_email", "office@greenfield.test"));
    QVERIFY(db.setSetting(key, stored));
    setCurriculum(curriculum);
    // A new manager is built after the writes, so the value has come through loading and not from
    // a record held earlier.
    QCOMPARE(fieldText(CommunicationGatewayManager().config(), key), loaded);
}

void TestGatewayConfig::setConfigStoresAndReloads()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting("school_email", "office@greenfield.test"));
    CommunicationGatewayManager manager;
    const GatewayConfig wanted = filledConfig();
    QString error;
    QVERIFY2(manager.setConfig(wanted, &error), qPrintable(error));
    // The held record is the one stored, read back from the file: the
    // country is not stored, it is the school's, worked out anew.
    GatewayConfig expected = wanted;
    // The wanted record said NG, but the Kenyan curriculum from init() decides.
    expected.countryCode = "KE";
    QCOMPARE(allFields(manager.config()), allFields(expected));

    // These three read the settings themselves, not the record, and so fix the stored form: the
    // port in decimal, the flag as "0" and the address as typed.
    QCOMPARE(db.setting("smtp_port"), QStringLiteral("2525"));
    QCOMPARE(db.setting("smtp_ssl"), QStringLiteral("0"));
    QCOMPARE(db.setting("sender_email"), QStringLiteral("bursar@greenfield.test"));
    for (const QString &key : kCredentialKeys) {
        // The default "<missing>" tells a key that was never written from one stored as empty.
        // That matters for sms_api_secret, which must be stored empty and not sealed.
        const QString value = db.setting(key, "<missing>");
        if (key == QLatin1String("sms_api_secret")) {
            QCOMPARE(value, QString());
            continue;
        }
        // Sealed with the school's key: every desk of the school reads it.
        QVERIFY2(value.startsWith("school:v1:"), qPrintable(key));
        // The prefix alone would not show that the secret is hidden, so the text is also searched
        // for fragments of the clear values.
        QVERIFY(!value.contains("key") && !value.contains("pass") && !value.contains("wa-789"));
    }

    // The next start reads the same record back; the country is worked out anew.
    QVERIFY(db.setSetting("school_email", "changed@greenfield.test"));
    QCOMPARE(allFields(CommunicationGatewayManager().config()), allFields(expected));
}

void TestGatewayConfig::setConfigThatCannotEncryptStoresNothing()
{
    CommunicationGatewayManager manager;
    // A copy taken before the attempt, to show afterwards that the held record did not move
    // either.
    const GatewayConfig before = manager.config();
    // The school holds no key for its secrets yet, and its file refuses the
    // one made now: nothing can be sealed.
    QVERIFY(test::execSql("CREATE TRIGGER no_seal_key BEFORE INSERT ON school_settings "
                          "WHEN NEW.key = 'lan_pairing_seal_key' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    QString error;
    QVERIFY(!manager.setConfig(filledConfig(), &error));
    // Only the beginning is compared, because the rest of the message carries the cause of the
    // failure.
    QVERIFY2(error.startsWith("Could not encrypt the gateway credentials: "), qPrintable(error));
    QCOMPARE(allFields(manager.config()), allFields(before));
    // The trigger refuses one row only, the sealing key, so smtp_host and email_provider could
    // have been written. Their absence shows that a failed seal stops the whole save, not just the
    // credentials.
    for (const QString &key : kCredentialKeys + QStringList{"smtp_host", "email_provider"})
        QCOMPARE(DatabaseManager::instance().setting(key, "<missing>"), QStringLiteral("<missing>"));
}

// Another desk (a process of its own) leaves a gateway key in the file in
// one of the forms a desk meets. This desk reads what it can, whatever its
// workstation; a save here seals an older form again with the school's key,
// and never writes over a key it cannot read, unless a new one is typed.
void TestGatewayConfig::credentialsAreTheSchoolsAtEveryDesk_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("anotherWorkstation"); // this desk's key is not the sealing desk's
    // False means that this desk must see an empty key while the stored text stays exactly as it
    // was.
    QTest::addColumn<bool>("readable");
    // True only for a form that can be read but is not yet sealed with the school's key; the save
    // then has to convert it.
    QTest::addColumn<bool>("resealed");
    QTest::newRow("sealed with the school's key, read at another workstation")
        << "school" << true << true << false;
    QTest::newRow("an older desk's seal, this workstation's") << "workstation" << false << true << true;
    QTest::newRow("an older desk's seal, another workstation's") << "workstation" << true << false << false;
    // The value is sealed with the school's key, and then that key is deleted in the same script,
    // so no desk can open it through the settings any more.
    QTest::newRow("the school's key removed at another desk") << "key gone" << false << false << false;
    QTest::newRow("in clear, from an older program") << "clear" << false << true << true;
}

void TestGatewayConfig::credentialsAreTheSchoolsAtEveryDesk()
{
    QFETCH(QString, form);
    QFETCH(bool, anotherWorkstation);
    QFETCH(bool, readable);
    QFETCH(bool, resealed);
    DatabaseManager &db = DatabaseManager::instance();
    CommunicationGatewayManager manager;
    // A complete record is saved first, so the later edits work on a filled configuration and only
    // sms_api_key is replaced by the other desk.
    QVERIFY(manager.setConfig(filledConfig()));
    const QString key = QStringLiteral("sms_api_key");
    const QString secret = QStringLiteral("sms-key-of-the-other-desk");
    // Starts as the clear text; the "clear" form matches no branch below and is written like this.
    QString stored = secret;
    if (form == QLatin1String("school") || form == QLatin1String("key gone"))
        QVERIFY(SchoolSeal::seal(secret, key, &stored));
    else if (form == QLatin1String("workstation"))
        QVERIFY(SecurityUtils::encryptSettingValue(secret, &stored));
    // Both values go into one arg() call, which fills the markers in a single pass. With two
    // chained calls, a "%2" inside the stored text would be replaced as well.
    QString script
        = QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = '%2';").arg(stored, key);
    if (form == QLatin1String("key gone"))
        script += QStringLiteral("DELETE FROM school_settings WHERE key = 'lan_pairing_seal_key';");
    QVERIFY(test::otherDeskWrites(script));
    if (anotherWorkstation) {
        // This desk's own workstation key, made if it had none, is set aside.
        (void)SecurityUtils::encryptSettingValue(QStringLiteral("made"));
        // The order matters: first the key file goes, then the cached key, then the record is read
        // again. With the old key still in memory, this process could go on opening the older seal
        // and would not stand for another workstation.
        QVERIFY(SecurityUtils::setAsideWorkstationKeyFile());
        SecurityUtils::resetWorkstationKeyCacheForTests();
        manager.reloadConfig();
    }
    // In rows that skip the branch above, this test asks for no reload, so config() itself has to
    // show what the other desk wrote.
    const GatewayConfig read = manager.config();
    QCOMPARE(read.smsApiKey, readable ? secret : QString());

    // Another field saved through the form, then the whole record as read.
    GatewayConfig entered = read;
    entered.smsSenderId = QStringLiteral("NEWSENDER");
    QString error;
    // The two shown records differ only in the sender id. Where the key is unreadable it is empty
    // in both, and that must not be taken as a wish to clear it.
    QVERIFY2(manager.setConfigEdit(manager.asShown(read), manager.asShown(entered), {}, &error),
        qPrintable(error));
    // A harder case than the edit: the whole record is saved, with an empty SMS key in the
    // unreadable rows. The stored key must still be left alone.
    QVERIFY2(manager.setConfig(manager.config(), &error), qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("sms_sender_id")), QStringLiteral("NEWSENDER"));
    const QString after = db.setting(key);
    if (resealed) {
        QVERIFY2(after.startsWith(QLatin1String("school:v1:")), qPrintable(after));
        QCOMPARE(SchoolSeal::open(after, key).value, secret);
    } else if (readable) {
        // The value was already sealed with the school's key. Its text may change with a save, so
        // only what it opens to is compared.
        QCOMPARE(SchoolSeal::open(after, key).value, secret);
    } else {
        // Compared character for character: a workstation that still holds the right key must be
        // able to open it later.
        QCOMPARE(after, stored);
    }
    QCOMPARE(manager.config().smsApiKey, readable ? secret : QString());

    // A key typed here replaces what stands, readable or not.
    entered = manager.config();
    // In the unreadable rows the field goes from empty to filled, and that is what allows the
    // stored value to be replaced.
    entered.smsApiKey = QStringLiteral("typed-here");
    QVERIFY2(manager.setConfig(entered, &error), qPrintable(error));
    // For the "key gone" form this also shows that the school can seal again after its key was
    // deleted.
    QCOMPARE(SchoolSeal::open(db.setting(key), key).value, QStringLiteral("typed-here"));
}

void TestGatewayConfig::unsafeValuesAreRefusedWhenSaved_data()
{
    QTest::addColumn<QString>("field"); // member to change
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error"); // empty: stored

    // The marker takes the name of the field as the message gives it, so each row also checks that
    // the right field is blamed.
    const QString lineBreak = QStringLiteral(
        "The %1 contains a line break or another control character; remove it and save again.");
    QTest::newRow("SMS key with an extra header")
        << "smsApiKey"
        << "k3y\r\nX-Injected-By-Key: yes\r\nContent-Length: 0" << lineBreak.arg("SMS API key");
    QTest::newRow("WhatsApp key with a line feed") << "whatsappApiKey"
                                                   << "wa\n1" << lineBreak.arg("WhatsApp API key");
    QTest::newRow("SMS user name with a tab") << "smsUsername"
                                              << "green\tfield" << lineBreak.arg("SMS user name");
    // The NUL is added as a QChar because a plain literal converted to QString would end at it,
    // and the row would test only "GREEN".
    QTest::newRow("sender id with a NUL")
        << "smsSenderId" << QStringLiteral("GREEN") + QChar(0) + "FIELD" << lineBreak.arg("SMS sender ID");
    // U+2028 lies far above the ASCII control characters, so a check for codes below the blank
    // would let it through. The same holds for DEL, 0x7F, in the next row.
    QTest::newRow("endpoint with a line separator")
        << "whatsappEndpoint" << QStringLiteral("https://wa.example.test/") + QChar(0x2028) + "x"
        << lineBreak.arg("WhatsApp endpoint");
    QTest::newRow("e-mail API URL with DEL")
        << "emailApiUrl" << QStringLiteral("https://m.test/\x7f") << lineBreak.arg("e-mail API URL");
    // A port has 16 bits: 70000 would wrap to 70000 - 65536 = 4464.
    QTest::newRow("SMTP port above 65535") << "smtpPort"
                                           << "70000"
                                           << "The SMTP port must be a number from 1 to 65535.";
    QTest::newRow("negative SMTP port") << "smtpPort"
                                        << "-25"
                                        << "The SMTP port must be a number from 1 to 65535.";
    // The highest valid port; the empty error column means that it must be stored.
    QTest::newRow("SMTP port 65535") << "smtpPort"
                                     << "65535" << QString();
    // filledConfig() logs in with TLS off on port 2525.
    QTest::newRow("SMTP login in clear to another computer")
        << "smtpHost"
        << "smtp.example.test"
        << "The SMTP login to smtp.example.test:2525 would cross the network unencrypted; turn on TLS in the "
           "e-mail settings (a plain link only to this computer). Nothing is sent there.";
    // The same plain login as in the row above, but the loopback address keeps it on this
    // computer, so it is accepted just as "localhost" is.
    QTest::newRow("SMTP login in clear to this computer") << "smtpHost"
                                                          << "127.0.0.1" << QString();
    // The limits of the refusal: blanks at the ends, symbols and a letter outside ASCII are
    // allowed and must come back unchanged.
    QTest::newRow("key with blanks and symbols") << "smsApiKey"
                                                 << " k3y+/= ü " << QString();
}

// A value with a line break would travel as headers of its own with every
// request; a port above 65535 would reach the socket as another port.
void TestGatewayConfig::unsafeValuesAreRefusedWhenSaved()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    // Pointers to members let a row name the field it changes. A new text field used in the rows
    // must be entered here, since looking up a missing name gives a null member pointer that may
    // not be dereferenced.
    const QHash<QString, QString GatewayConfig::*> texts{{"smsApiKey", &GatewayConfig::smsApiKey},
        {"whatsappApiKey", &GatewayConfig::whatsappApiKey}, {"smsUsername", &GatewayConfig::smsUsername},
        {"smsSenderId", &GatewayConfig::smsSenderId}, {"whatsappEndpoint", &GatewayConfig::whatsappEndpoint},
        {"emailApiUrl", &GatewayConfig::emailApiUrl}, {"smtpHost", &GatewayConfig::smtpHost}};
    // smtpPort is the one field that is not a QString, so it is handled apart, both here and where
    // the value is set.
    const auto valueOf = [&](const GatewayConfig &c) {
        return field == QLatin1String("smtpPort") ? QString::number(c.smtpPort) : c.*texts.value(field);
    };
    CommunicationGatewayManager manager;
    const GatewayConfig before = manager.config();
    GatewayConfig wanted = filledConfig();
    if (field == QLatin1String("smtpPort"))
        wanted.smtpPort = value.toInt();
    else
        wanted.*texts.value(field) = value;

    QString said;
    const bool stored = manager.setConfig(wanted, &said);
    // On success the message must stay empty, so one column serves for both the text and the
    // result.
    QCOMPARE(said, error);
    QCOMPARE(stored, error.isEmpty());
    DatabaseManager &db = DatabaseManager::instance();
    if (stored) {
        // Read through a new manager, so the value is known to have reached the database and not
        // only the held record.
        QCOMPARE(valueOf(CommunicationGatewayManager().config()), value);
        return;
    }
    // Refused whole: neither the held record nor any setting changed.
    QCOMPARE(allFields(manager.config()), allFields(before));
    // Every other value of the record was acceptable, so their absence shows that the check comes
    // before the first write.
    for (const QString &key : kCredentialKeys + QStringList{"smtp_port", "sms_sender_id", "email_api_url"})
        QCOMPARE(db.setting(key, "<missing>"), QStringLiteral("<missing>"));
}

void TestGatewayConfig::normalizePhoneNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("international with blanks") << "+254 712 345 678"
                                               << "254712345678";
    QTest::newRow("local with blanks") << "0712 345 678"
                                       << "0712345678";
    QTest::newRow("local with hyphens") << "0712-345-678"
                                        << "0712345678";
    // A number is read as the school's records read it (lan::guardianNumbers):
    // a plus is no digit, a stated country loses the trunk 0, two numbers in
    // one field are no one recipient.
    QTest::newRow("pluses are no digits") << "++254"
                                          << "254";
    // The plus is dropped and the digits on both sides are joined, so it does not start a second
    // number.
    QTest::newRow("plus further on") << "07+33"
                                     << "0733";
    // The 0 goes only because +254 is stated; "0712 345 678" above names no country and keeps its
    // 0.
    QTest::newRow("country and a trunk 0 in brackets") << "+254 (0) 711 222 333"
                                                       << "254711222333";
    QTest::newRow("Arabic-Indic digits")
        << QString::fromUtf8("\u0660\u0667\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668") << "0712345678";
    // Joining everything would give a single string of twenty digits. An empty result means that
    // there is no one to send to.
    QTest::newRow("two numbers are no one recipient") << "0722 999 111 / 0755 123 456"
                                                      << "";
    // Unlike the row above, one number remains: the eight digits of the ID are left out and not
    // joined in front of the phone.
    QTest::newRow("an ID number beside the phone is no recipient") << "ID 23456789, 0712 345 678"
                                                                   << "0712345678";
    // There is no check of length here; a fragment such as "07" comes back as it is.
    QTest::newRow("words go") << "tel. 07"
                              << "07";
    QTest::newRow("empty") << ""
                           << "";
}

void TestGatewayConfig::normalizePhoneNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, normalized);
    // The namespace is needed: inside this class the plain name means the test slot, which takes
    // no arguments and hides the function under test.
    QCOMPARE(orvanta::normalizePhoneNumber(number), normalized);
}

void TestGatewayConfig::detectCountryCode_data()
{
    QTest::addColumn<QString>("curriculum");
    QTest::addColumn<QString>("county");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("country");

    // The "generic" curriculum points to no country, so the +233 of the phone decides.
    QTest::newRow("Ghanaian phone") << "generic"
                                    << ""
                                    << "+233 20 000 0000"
                                    << "GH";
    // The two signs disagree: +44 alone would mean GB, but the curriculum wins.
    QTest::newRow("curriculum before phone") << "kenyan_cbc"
                                             << ""
                                             << "+44 20 7946 0000"
                                             << "KE";
    QTest::newRow("county United Kingdom") << "generic"
                                           << "United Kingdom"
                                           << ""
                                           << "GB";
    // Written in small letters on purpose: the county is matched without regard to case.
    QTest::newRow("county United States") << "generic"
                                          << "united states"
                                          << ""
                                          << "US";
    QTest::newRow("curriculum alone") << "french_bac"
                                      << ""
                                      << ""
                                      << "FR";
    // County and phone name different countries, and the result must be NG, not GH.
    QTest::newRow("Nigeria before Ghana") << "generic"
                                          << "Ghana"
                                          << "+234 1"
                                          << "NG";
    // KE is the answer when nothing matches, so a test that expects KE does not by itself prove
    // that Kenya was recognised.
    QTest::newRow("no match") << "ib_international"
                              << "Gauteng"
                              << ""
                              << "KE";
    QTest::newRow("local phone matches nothing") << "generic"
                                                 << ""
                                                 << "0712 345 678"
                                                 << "KE";
}

void TestGatewayConfig::detectCountryCode()
{
    QFETCH(QString, curriculum);
    QFETCH(QString, county);
    QFETCH(QString, phone);
    QFETCH(QString, country);

    DatabaseManager &db = DatabaseManager::instance();
    if (!county.isEmpty())
        QVERIFY(db.setSetting("county", county));
    if (!phone.isEmpty())
        QVERIFY(db.setSetting("school_phone", phone));
    setCurriculum(curriculum);
    const CommunicationGatewayManager manager;
    // Asked directly and read from the loaded record, the country must be the same, so loading may
    // not follow a rule of its own.
    QCOMPARE(manager.detectCountryCode(), country);
    QCOMPARE(manager.config().countryCode, country);
}

void TestGatewayConfig::defaultProviders_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("sms");
    QTest::addColumn<QString>("whatsapp");

    // Some codes are given in small letters and some in capitals; both forms must find their
    // provider.
    QTest::newRow("ca") << "ca"
                        << "twilio"
                        << "meta_cloud";
    QTest::newRow("gh") << "gh"
                        << "termii"
                        << "meta_cloud";
    QTest::newRow("IN") << "IN"
                        << "msg91"
                        << "meta_cloud";
    // The two defaults are separate choices: South Africa gets mspace for SMS but meta_cloud for
    // WhatsApp, while Rwanda below gets mspace for both.
    QTest::newRow("ZA") << "ZA"
                        << "mspace"
                        << "meta_cloud";
    QTest::newRow("rw") << "rw"
                        << "mspace"
                        << "mspace";
    QTest::newRow("GB") << "GB"
                        << "twilio"
                        << "meta_cloud";
    QTest::newRow("empty: the detected country") << ""
                                                 << "termii"
                                                 << "meta_cloud";
}

void TestGatewayConfig::defaultProviders()
{
    QFETCH(QString, country);
    QFETCH(QString, sms);
    QFETCH(QString, whatsapp);

    // Matters only to the row with an empty country, which falls back to the detected one. With
    // the Kenyan curriculum from init(), its SMS provider would be mspace and not termii.
    setCurriculum("waec_west_africa");
    const CommunicationGatewayManager manager;
    QCOMPARE(manager.defaultSmsProvider(country), sms);
    QCOMPARE(manager.defaultWhatsAppProvider(country), whatsapp);
}

// Makes a main() with a QCoreApplication only, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestGatewayConfig)
#include "tst_gatewayconfig.moc"
