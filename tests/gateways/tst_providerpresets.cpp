// The provider catalogues that the settings page offers.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Keeps catalogue order and any duplicates, so comparing the result with a literal list checks
// membership, order and count at once.
QStringList idsOf(const QList<ProviderPreset> &presets)
{
    QStringList ids;
    for (const ProviderPreset &preset : presets)
        ids << preset.id;
    return ids;
}

// Same walk as idsOf, but keeps the ids whose recommended flag is set. An empty result means
// nothing is recommended, which the ZA row expects for SMS.
QStringList recommendedOf(const QList<ProviderPreset> &presets)
{
    QStringList ids;
    for (const ProviderPreset &preset : presets) {
        if (preset.recommended)
            ids << preset.id;
    }
    return ids;
}

// U+2B50 followed by one space. Building it from the code point keeps the expected text
// independent of the encoding of this source file.
const QString kStar = QString(QChar(0x2B50)) + QLatin1Char(' ');

} // namespace

// Qt Test runs each private slot as a test, pairs a slot with the _data slot of the same name, and
// calls init and cleanup around every data row. No row therefore inherits the environment object
// of the row before it.
class TestProviderPresets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emailCatalogue_data();
    void emailCatalogue();
    void recommendations_data();
    void recommendations();
    void descriptionsAndEndpoints();

private:
    // Held from init to cleanup, so it outlives the managers that the test bodies create.
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestProviderPresets::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
}

void TestProviderPresets::cleanup()
{
    // Destroys the environment here rather than on the next assignment in init, where the new one
    // would be built before the old one was released.
    m_env.reset();
}

void TestProviderPresets::emailCatalogue_data()
{
    // The column name and type must match the QFETCH in emailCatalogue, otherwise the fetch fails
    // at run time.
    QTest::addColumn<QString>("curriculum");
    QTest::newRow("Kenya") << "kenyan_cbc";
    QTest::newRow("India") << "indian_cbse";
}

void TestProviderPresets::emailCatalogue()
{
    QFETCH(QString, curriculum);
    // Must come before the presets are requested. Both rows expect the same result, which shows
    // that the email list does not vary with the curriculum.
    CurriculumCatalog::instance().setActiveCurricula({curriculum});
    const QList<ProviderPreset> presets = CommunicationGatewayManager().emailProviderPresets();
    // A failed QCOMPARE returns from the test, so past this line there are six entries and at(0)
    // and at(5) are in range.
    QCOMPARE(idsOf(presets), QStringList({"mspace", "gmail", "office365", "sendgrid", "ses", "custom_smtp"}));
    QCOMPARE(recommendedOf(presets), QStringList{"mspace"});
    for (const ProviderPreset &preset : presets) {
        QCOMPARE(preset.channel, QStringLiteral("EMAIL"));
        QCOMPARE(preset.regions, QStringLiteral("ALL"));
    }
    QCOMPARE(presets.at(0).displayName, QStringLiteral("MSpace Bulk Email & Business Mail (Recommended)"));
    QCOMPARE(presets.at(5).displayName, QStringLiteral("Custom School Mail Server (Self-Hosted / cPanel)"));
    QVERIFY(presets.at(5).defaultEndpoint.isEmpty() && presets.at(5).website.isEmpty());
}

void TestProviderPresets::recommendations_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("curriculum");
    // A list, because a country may have no recommended SMS provider. WhatsApp has a plain string,
    // since each row expects exactly one.
    QTest::addColumn<QStringList>("sms");
    QTest::addColumn<QString>("whatsapp");

    // The lower-case code must work like an upper-case one. This row and the next pair the Kenyan
    // curriculum with another country, so a country passed in has to win over the curriculum: "ng"
    // gives termii, not mspace.
    QTest::newRow("ng in lower case") << "ng"
                                      << "kenyan_cbc" << QStringList{"termii"} << "meta_cloud";
    QTest::newRow("IN") << "IN"
                        << "kenyan_cbc" << QStringList{"msg91"} << "meta_cloud";
    QTest::newRow("EU") << "EU"
                        << "kenyan_cbc" << QStringList{"twilio"} << "meta_cloud";
    QTest::newRow("ZA: no SMS provider") << "ZA"
                                         << "kenyan_cbc" << QStringList() << "meta_cloud";
    QTest::newRow("KE") << "KE"
                        << "kenyan_cbc" << QStringList{"mspace"} << "mspace";
    QTest::newRow("RW") << "RW"
                        << "kenyan_cbc" << QStringList{"mspace"} << "mspace";
    QTest::newRow("GB") << "GB"
                        << "kenyan_cbc" << QStringList{"twilio"} << "meta_cloud";
    // With no country the curriculum decides: indian_cbse leads to msg91, the same answer as the
    // explicit IN row.
    QTest::newRow("empty: detected India") << ""
                                           << "indian_cbse" << QStringList{"msg91"} << "meta_cloud";
}

void TestProviderPresets::recommendations()
{
    QFETCH(QString, country);
    QFETCH(QString, curriculum);
    QFETCH(QStringList, sms);
    QFETCH(QString, whatsapp);

    CurriculumCatalog::instance().setActiveCurricula({curriculum});
    const CommunicationGatewayManager manager;
    const QList<ProviderPreset> smsPresets = manager.smsProviderPresets(country);
    const QList<ProviderPreset> whatsAppPresets = manager.whatsAppProviderPresets(country);
    // The country moves only the recommended flag. Ids and their order stay the same in every row,
    // so msg91 remains last even where it is recommended.
    QCOMPARE(idsOf(smsPresets), QStringList({"mspace", "africastalking", "termii", "twilio", "msg91"}));
    QCOMPARE(idsOf(whatsAppPresets), QStringList({"mspace", "meta_cloud", "twilio", "infobip"}));
    QCOMPARE(recommendedOf(smsPresets), sms);
    QCOMPARE(recommendedOf(whatsAppPresets), QStringList{whatsapp});
}

void TestProviderPresets::descriptionsAndEndpoints()
{
    const CommunicationGatewayManager manager;
    // A default-constructed config supplies the expected endpoints, so changing a default without
    // the matching preset text makes the comparisons below fail.
    const GatewayConfig defaults;
    const QList<ProviderPreset> email = manager.emailProviderPresets();
    // KE is passed explicitly, so that mspace is the recommended entry at index 0 and its
    // description is the one that opens with the star.
    const QList<ProviderPreset> sms = manager.smsProviderPresets("KE");
    const QList<ProviderPreset> whatsApp = manager.whatsAppProviderPresets("KE");

    // The recommended entries open with the star and name the endpoints the
    // configuration uses by default.
    QCOMPARE(email.at(0).defaultEndpoint, defaults.emailApiUrl);
    // Only the opening and the relay part are checked for this entry, while the SMS and WhatsApp
    // descriptions below are compared in full.
    QVERIFY(email.at(0).description.startsWith(kStar + "Recommended Partner: Official MSpace"));
    QVERIFY(
        email.at(0).description.contains(QStringLiteral(") & SMTP Relay (") + defaults.smtpHost + ":465)"));
    QCOMPARE(sms.at(0).defaultEndpoint, defaults.smsEndpoint);
    QCOMPARE(sms.at(0).description,
        kStar + "Recommended for Kenya & East Africa: Direct telco route (Safaricom, Airtel, Telkom) via "
            + defaults.smsEndpoint + " with custom Alphanumeric Sender ID and 99.9% delivery rate.");
    QCOMPARE(whatsApp.at(0).defaultEndpoint, defaults.whatsappEndpoint);
    QCOMPARE(whatsApp.at(0).description,
        kStar + "Recommended for Kenya & East Africa: Native WhatsApp Business API ("
            + defaults.whatsappEndpoint + ") with instant text and parent notice template broadcasts.");
    // The endpoint is followed directly by the port in this text, so it is a bare host name and
    // not a URL.
    QCOMPARE(email.at(1).description,
        QStringLiteral("Send via Google Workspace domain (") + email.at(1).defaultEndpoint
            + ":587) using an App Password.");
    QCOMPARE(email.at(2).description,
        QStringLiteral("Send via Microsoft 365 Exchange Online (") + email.at(2).defaultEndpoint
            + ":587) with STARTTLS.");

    // The paths of the endpoints and sites stay as given.
    const QStringList paths{QUrl(sms.at(1).defaultEndpoint).path(), QUrl(sms.at(2).defaultEndpoint).path(),
        QUrl(sms.at(3).defaultEndpoint).path(), QUrl(sms.at(4).defaultEndpoint).path(),
        QUrl(whatsApp.at(1).defaultEndpoint).path(), QUrl(whatsApp.at(3).defaultEndpoint).path(),
        QUrl(sms.at(0).website).path(), QUrl(email.at(2).website).path(), QUrl(email.at(4).website).path(),
        QUrl(whatsApp.at(2).website).path()};
    // The first six paths come from endpoints and the last four from websites, in the order listed
    // above. Only the path is compared, down to the trailing slash of "/api/v5/flow/", so
    // reordering a catalogue breaks the pairing.
    QCOMPARE(paths,
        QStringList({"/version1/messaging", "/api/sms/send", "/2010-04-01/Accounts", "/api/v5/flow/",
            "/v19.0", "/whatsapp/1/message/template", "/bulk-sms", "/microsoft-365", "/ses", "/whatsapp"}));
    // Email is left out because its endpoints include bare hosts and, for custom_smtp, an empty
    // string. The preset id is the failure message, as the loop alone would not show which entry
    // failed.
    for (const QList<ProviderPreset> &list : {sms, whatsApp}) {
        for (const ProviderPreset &preset : list)
            QVERIFY2(preset.defaultEndpoint.startsWith("https://"), qPrintable(preset.id));
    }
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included
// afterwards because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestProviderPresets)
#include "tst_providerpresets.moc"
