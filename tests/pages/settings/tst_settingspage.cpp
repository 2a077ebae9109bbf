// The settings page driven through its widgets: the stored settings read
// back from the database, real backups restored, the connectivity tests run
// against the messaging peer on 127.0.0.1, and the desktop registration
// written into the test's own XDG folders.
#include "app/MainWindowPages.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/SchoolRegistrationStore.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/DesktopIntegration.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MultiSelectComboBox.h"
#include "support/Contrast.h"
#include "support/GatewayPeers.h"
#include "support/LearnerRows.h"
#include "support/MailPeer.h"
#include "support/OpenSchoolChanges.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SheetColours.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The account the mail peer is started with in initTestCase(). The rows of
// connectionTestsUseTheUnsavedForm_data() spell the same user name and password out as literals,
// so a change to either constant has to be made there too, or the row that expects a verified
// login turns into a refused one.
const QString kSmtpUser = QStringLiteral("school");
const QString kSmtpPassword = QStringLiteral("Kilimanjaro-5895");

// Writes through setText(), which emits textChanged but not textEdited, so the page has to notice
// an edit by the text itself for these tests to count it as typing. A failed QVERIFY returns from
// this helper only: the calling test is marked failed but runs on to its next line.
void typeInto(SettingsPage &page, const char *name, const QString &text)
{
    auto *edit = child<QLineEdit>(page, name);
    QVERIFY(edit);
    edit->setText(text);
}

// Looks for a line edit first and falls back to a label, so one helper reads both what can be
// typed and what is merely shown. An unknown name yields a null string, which compares equal to an
// empty one; the warning in the log is then what tells a misspelt name from an empty field.
QString textOf(SettingsPage &page, const char *name)
{
    if (auto *edit = page.findChild<QLineEdit *>(QLatin1String(name)))
        return edit->text();
    if (auto *label = page.findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    qWarning("no field named %s", name);
    return QString();
}

// Picks the entry by its data, the id the program stores, not by the visible text, which depends
// on language and wording. Choosing the entry that is already current changes no index and so
// emits no currentIndexChanged: a test that needs the change slot to run must first move to
// another entry.
void choose(SettingsPage &page, const char *comboName, const QString &data)
{
    auto *combo = child<QComboBox>(page, comboName);
    QVERIFY(combo);
    const int index = combo->findData(data);
    QVERIFY2(index >= 0, qPrintable(data));
    combo->setCurrentIndex(index);
}

QString stored(const QString &key, const QString &fallback = QStringLiteral("<none>"))
{
    return DatabaseManager::instance().setting(key, fallback);
}

// Every later write of the key fails with the driver's text `reason`.
bool refuseSettingWrites(const QString &key, const QString &reason)
{
    // Two triggers are needed because a setting is inserted the first time and may be updated
    // afterwards; one alone would let the other path through. The key becomes part of the
    // trigger's name and both arguments land inside SQL quotes, so pass plain identifiers and a
    // reason without an apostrophe. The triggers stay in the database after the call, so whatever
    // the test writes to that key later is refused as well.
    return execSql(QStringLiteral(
               "CREATE TRIGGER refuse_%1_insert BEFORE INSERT ON school_settings WHEN NEW.key = "
               "'%1' BEGIN SELECT RAISE(ABORT, '%2'); END")
                       .arg(key, reason))
        && execSql(
            QStringLiteral("CREATE TRIGGER refuse_%1_update BEFORE UPDATE ON school_settings WHEN NEW.key = "
                           "'%1' BEGIN SELECT RAISE(ABORT, '%2'); END")
                .arg(key, reason));
}

// Without the content widget or its box layout the answer is Down, which is the same value as
// TopToBottom. columnsFollowTheWidth() therefore asks for LeftToRight first, and a page that lacks
// the layout fails there instead of passing as a stacked one.
QBoxLayout::Direction columnsDirection(SettingsPage &page)
{
    auto *content = child<QWidget>(page, "settingsContent");
    auto *layout = content ? qobject_cast<QBoxLayout *>(content->layout()) : nullptr;
    return layout ? layout->direction() : QBoxLayout::Down;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, hands a slot the rows of its
// "_data" namesake, and calls init() and cleanup() around each single row. A row thus starts with
// a fresh database, reset singletons, an empty prompt script and a signed-in principal; env and
// prompts come from the SignedInSchool base. The pattern inside a test is to queue the answers on
// prompts, press a button, then look at the last prompt, the store and the widgets.
class TestSettingsPage : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everySaveWorksForEveryFormOfTheHeadRole_data();
    void everySaveWorksForEveryFormOfTheHeadRole();
    void init();
    void cleanup();
    void desktopBadgesReadableInBothThemes_data();
    void desktopBadgesReadableInBothThemes();

    void buildingLoadsDefaultsAndRunsNoChangeSlot();
    void columnsFollowTheWidth_data();
    void columnsFollowTheWidth();
    void profileIsSavedWholeAndTrimmed();
    void profileSaveRefusals_data();
    void profileSaveRefusals();
    void profileKeepsWhatChangedWhileShown_data();
    void profileKeepsWhatChangedWhileShown();
    void coloursAndLogoArePickedThroughPrompts();
    void missingLogoFileShowsTheCrest();
    void campusSave_data();
    void campusSave();
    void staffFirstPasswordHadNoField_data();
    void staffFirstPasswordHadNoField();
    void storedCurrencyWinsOverTheSuggestion();
    void applyStoresTheChoice();
    void applyReportsFailuresAndProvisioning();
    void applyAddsClassesOnlyForNewlyChosenCurricula_data();
    void applyAddsClassesOnlyForNewlyChosenCurricula();
    void applyNamesWhatChangedAndWhatIsKept_data();
    void applyNamesWhatChangedAndWhatIsKept();
    void refusedLanguageLeavesTheWindowInItsLanguage();
    void providerDefaults();
    void smsEndpointFieldShowsTheAddressUsed_data();
    void smsEndpointFieldShowsTheAddressUsed();
    void gatewaysSaveAndPortCorrection_data();
    void gatewaysSaveAndPortCorrection();
    void refusedGatewaySaveIsReported();
    void plainHttpEndpointIsSaidWhereTyped_data();
    void plainHttpEndpointIsSaidWhereTyped();
    void connectionTestsUseTheUnsavedForm_data();
    void connectionTestsUseTheUnsavedForm();
    void backupIsCreatedWithItsProposedName();
    void restoreReplacesTheSchoolAndTellsEveryPage();
    void refusedRestoresChangeNothing_data();
    void refusedRestoresChangeNothing();
    void desktopRegistrationRoundTrip();
    void refusedDesktopWritesShowTheRealState();
    void reloadOnThePageKeepsEdits();
    void regionalCardComparesAgainstTheStore_data();
    void regionalCardComparesAgainstTheStore();
    void typedFieldSurvivesReloadAndRefusal_data();
    void typedFieldSurvivesReloadAndRefusal();
    void credentialStoredElsewhereSurvivesAnotherFieldsSave_data();
    void credentialStoredElsewhereSurvivesAnotherFieldsSave();
    void typedFieldMeetsAnotherWriter_data();
    void typedFieldMeetsAnotherWriter();
    void dialogsAndShortcutsOfTheButtons();

private:
    // Holds the files of the mail peer, which is given this path. It is declared before m_peer
    // because members are destroyed in reverse order: the peer goes first, then the directory is
    // removed from under nobody.
    QTemporaryDir m_certificates;
    // One peer serves the whole run. init() reads its ports and its CA certificates for each row,
    // so it must exist before the first init(), which initTestCase() guarantees.
    std::unique_ptr<MailPeer> m_peer;
    // A local port on which nothing listens, used by the row that expects a refused connection. It
    // is zero until initTestCase() has found one.
    quint16 m_closedPort = 0;
};

// Work done once for the run. PBKDF2 costs time in proportion to its iterations, and many rows
// create or open backups, so the count is lowered to the least the program accepts. The desktop
// cache refresh is switched off before the first test that registers the program with the desktop.
void TestSettingsPage::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    DesktopIntegration::setDesktopCacheRefreshEnabled(false);
    m_peer = std::make_unique<MailPeer>(m_certificates.path(), kSmtpUser, kSmtpPassword);
    QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->errorText()));
    // Listening without a port number lets the system pick a free one. The server is a local
    // variable, so it stops listening when this function returns, and the number kept in
    // m_closedPort then belongs to a port that refuses connections.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
}

// Runs before each data row, not just before each test function. The clock is fixed first, because
// dates derived from it appear in expected texts, such as the file name proposed for a backup. The
// catalogue, the localization and the gateway manager are process-wide singletons that outlive a
// row, so they are reset after the new database is in place; otherwise a currency or curriculum
// chosen by one row would show up in the next.
void TestSettingsPage::init()
{
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    LocalizationManager::instance()->resetForTests();
    // The gateway tests talk to the local peer, so its implicit TLS port and its certificate
    // authority are handed to the manager here. The three seconds allowed for a connection stay
    // well below the fifteen that connectionTestsUseTheUnsavedForm() waits for the result box. The
    // port option does not alter the form's default, which still reads 465.
    GatewayNetworkOptions options;
    options.connectivityTimeoutMs = 3000;
    options.smtpImplicitTlsPort = m_peer->ports().implicitTlsSmtp;
    options.extraCaCertificates = m_peer->caCertificates();
    CommunicationGatewayManager::instance().resetForTests(options);
    prompts = std::make_unique<PromptScript>();
    // The default user is a head of school, who may save every card these tests press. Tests about
    // other roles call signInAs() again, which replaces this user before they build their page.
    signInAs(QStringLiteral("Principal"));
}

// Qt Test calls this after a failed row too, so a row that returns early at a QCOMPARE still
// leaves no open school behind for the next one.
void TestSettingsPage::cleanup()
{
    closeSignedInSchool();
}

// Checks the two halves of building a page: the widgets show defaults that are not in the store,
// and filling the widgets does not run the slots meant for the user's own changes. On a fresh
// database any such slot would leave a trace: a prompt, a language row or an autostart file.
void TestSettingsPage::buildingLoadsDefaultsAndRunsNoChangeSlot()
{
    SettingsPage page;
    QCOMPARE(prompts->count(), 0);
    // Neither the language nor the login start is written by showing them.
    QCOMPARE(stored(QStringLiteral("language")), QStringLiteral("<none>"));
    // Setting a check box from code emits toggled just as a click does. If the page loaded the
    // autostart state without holding that signal back, building it could create or remove this
    // file, so its absence is checked before anything is pressed.
    QVERIFY(!QFileInfo::exists(DesktopIntegration::autostartEntryPath()));

    // The window's header names the page; the page has no heading of its own.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("settingsHeader")));
    // From here to the campus name the values are what the form offers when the store has no row
    // for them. They count as loaded values, not as edits; profileIsSavedWholeAndTrimmed() shows
    // that the untouched ones are written along with the first save.
    QCOMPARE(textOf(page, "schoolNameEdit"), QString());
    QCOMPARE(textOf(page, "primaryColorEdit"), QStringLiteral("#1e3a8a"));
    QCOMPARE(textOf(page, "accentColorEdit"), QStringLiteral("#d97706"));
    QVERIFY(child<QPushButton>(page, "primarySwatch")->styleSheet().contains(QLatin1String("#1e3a8a")));
    QCOMPARE(textOf(page, "academicYearEdit"), QStringLiteral("2026"));
    QCOMPARE(textOf(page, "currentTermEdit"), QStringLiteral("Term 1"));
    QCOMPARE(textOf(page, "campusEdit"), QStringLiteral("Main Campus"));
    QVERIFY(!child<QLabel>(page, "logoPreview")->pixmap().isNull());
    QCOMPARE(child<QComboBox>(page, "currencyCombo")->currentData().toString(), QStringLiteral("KES"));
    QCOMPARE(child<MultiSelectComboBox>(page, "curriculaCombo")->selectedItems(), QStringList{"kenyan_cbc"});

    QVERIFY(child<QCheckBox>(page, "smtpSslCheck")->isChecked());
    QCOMPARE(textOf(page, "smtpPortEdit"), QStringLiteral("465"));
    // The endpoint's path alone is compared here, which is enough to tell which provider's default
    // was filled in. The complete address is compared in smsEndpointFieldShowsTheAddressUsed().
    QVERIFY(textOf(page, "smsEndpointEdit").endsWith(QLatin1String("/smsapi/v2/sendtext")));
    QVERIFY(textOf(page, "whatsAppEndpointEdit").endsWith(QLatin1String("/newSMS/WhatsAppAPI")));
    QVERIFY(textOf(page, "regionBanner").contains(QLatin1String("Kenya & East Africa (KE)")));

    // The rest of this label depends on the machine the test runs on, so the fixed beginning is
    // all that can be compared.
    QVERIFY(textOf(page, "osStatusLabel").startsWith(QLatin1String("System: ")));
    QCOMPARE(textOf(page, "shortcutLabel"),
        QStringLiteral("Shortcut Location: %1").arg(DesktopIntegration::userDesktopEntryPath()));
    QCOMPARE(textOf(page, "appMenuBadge"), QStringLiteral("Start / Applications Menu: NOT SET UP"));
    // The colour of a badge that is not set up, on the light theme. desktopRegistrationRoundTrip()
    // expects the other one, for an active badge. Both are light colours: this one has a lightness
    // of (254 + 199) / 2, about 226 of 255, so the comparison holds only while the program runs in
    // light mode.
    QVERIFY(
        child<QLabel>(page, "appMenuBadge")->styleSheet().startsWith(QLatin1String("background: #fef3c7;")));
    QVERIFY(!child<QCheckBox>(page, "autostartCheck")->isChecked());
}

// The two rows sit on either side of the threshold: 960 is the smallest width with two columns and
// 959 the largest with one. A comparison written with the wrong strictness would fail one of them.
// The direction travels as an int, so the enum needs no registration as a column type.
void TestSettingsPage::columnsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("direction");
    QTest::newRow("960 px: side by side") << 960 << int(QBoxLayout::LeftToRight);
    QTest::newRow("959 px: one above the other") << 959 << int(QBoxLayout::TopToBottom);
}

// The page is built with its columns side by side, whatever its size. That is checked first, so
// the 959 row proves a real switch and the 960 row proves that the width did not cause one.
void TestSettingsPage::columnsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, direction);
    SettingsPage page;
    QCOMPARE(columnsDirection(page), QBoxLayout::LeftToRight);
    page.resize(width, 700);
    // A widget that is not shown gets its resize event delivered when it is shown. Without show()
    // and the wait for exposure, the page would not yet have heard of its width when the direction
    // is read.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(int(columnsDirection(page)), direction);
}

// One press writes the whole card, not just the fields that were edited. Typed blanks are cut from
// both ends, "  Greenfield Academy  " becoming "Greenfield Academy", while the blank inside the
// name stays.
void TestSettingsPage::profileIsSavedWholeAndTrimmed()
{
    SettingsPage page;
    typeInto(page, "schoolNameEdit", QStringLiteral("  Greenfield Academy  "));
    typeInto(page, "mottoEdit", QStringLiteral(" Strive "));
    typeInto(page, "phoneEdit", QStringLiteral("0712 345 678"));
    typeInto(page, "academicYearEdit", QStringLiteral(" 2027 "));
    typeInto(page, "primaryColorEdit", QString());
    prompts->accept();
    click(page, "saveProfileButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Settings Saved"));
    QCOMPARE(stored(QStringLiteral("school_name")), QStringLiteral("Greenfield Academy"));
    QCOMPARE(stored(QStringLiteral("school_motto")), QStringLiteral("Strive"));
    QCOMPARE(stored(QStringLiteral("school_slogan")), QString());
    QCOMPARE(stored(QStringLiteral("academic_year")), QStringLiteral("2027"));
    QCOMPARE(stored(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(stored(QStringLiteral("school_accent_color")), QStringLiteral("#d97706"));
    // A cleared colour is stored empty and loads empty, not as the default.
    QCOMPARE(stored(QStringLiteral("school_primary_color")), QString());
    QCOMPARE(textOf(page, "primaryColorEdit"), QString());
    // A save of many keys leaves a single entry in the activity log. The list is compared as a
    // whole, so a second entry, one per key for instance, would fail here.
    QCOMPARE(auditTrail(QStringLiteral("SETTINGS_UPDATE")),
        QStringList{"SETTINGS_UPDATE: Updated school profile, branding, and colors."});
}

// In each row exactly one of field and refusedKey is set: the save is stopped either by the form's
// own check or by the database. In the last row the text does double duty, as the reason the
// trigger raises and as the words the box has to contain.
void TestSettingsPage::profileSaveRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("refusedKey");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty school name") << "schoolNameEdit"
                                       << ""
                                       << "Validation"
                                       << "Enter the school name.";
    QTest::newRow("empty year") << "academicYearEdit"
                                << ""
                                << "Validation"
                                << "Enter the current academic year.";
    QTest::newRow("empty term") << "currentTermEdit"
                                << ""
                                << "Validation"
                                << "Enter the current term.";
    // The refused key is one among the many the profile writes. Since the test then finds no
    // school_name either, this row shows that the keys are stored together or not at all, wherever
    // in the list the failure happens.
    QTest::newRow("refused write") << ""
                                   << "current_term"
                                   << "Save Failed"
                                   << "settings are read-only";
}

// The trigger is set before the page is built and the name is filled in before the tested field is
// blanked. For the first row this order matters: the blank text has to replace the valid name, not
// the other way round.
void TestSettingsPage::profileSaveRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, refusedKey);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (!refusedKey.isEmpty())
        QVERIFY(refuseSettingWrites(refusedKey, text));
    SettingsPage page;
    typeInto(page, "schoolNameEdit", QStringLiteral("Greenfield Academy"));
    // Three blanks instead of an empty text: the page has to trim before it decides that a
    // required field is missing.
    if (!field.isEmpty())
        typeInto(page, field.toLatin1().constData(), QStringLiteral("   "));
    prompts->accept();
    click(page, "saveProfileButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, title);
    // The box wraps the driver's text in words of its own, so the reason is searched for inside
    // it. The complete text is shown if the search fails.
    QVERIFY2(prompts->last().text.contains(text), qPrintable(prompts->last().text));
    // Nothing of the profile is stored, and nothing is audited.
    QCOMPARE(stored(QStringLiteral("school_name")), QStringLiteral("<none>"));
    QVERIFY(auditTrail(QStringLiteral("SETTINGS_UPDATE")).isEmpty());
    // What was typed stays in the form.
    QCOMPARE(textOf(page, "schoolNameEdit"),
        field == QLatin1String("schoolNameEdit") ? QStringLiteral("   ")
                                                 : QStringLiteral("Greenfield Academy"));
}

// The rows walk through a comparison of three values: what the page read ("Term 1"), what is
// stored now, and what stands in the field. Stored and typed both differ from the first and from
// each other in one case only, "Term 2" against "Term 3", and that is the refusal. A field left at
// "Term 1" takes no part in the save, and a field typed as "Term 2" agrees with what is stored.
void TestSettingsPage::profileKeepsWhatChangedWhileShown_data()
{
    // The term is closed (or the profile saved on another computer) while
    // the page shows the profile; then the user saves it.
    QTest::addColumn<QString>("termMeanwhile"); // empty: nothing meanwhile
    QTest::addColumn<QString>("termTyped");     // empty: left as shown
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("termStored");
    // After the refusal: "" nothing; "save" Save again; "reload, save" a
    // phone's posting reloads the page under the refused form, then Save.
    QTest::addColumn<QString>("then");
    // Compared as a complete text, not searched for, so the wording, the curly quotes and the
    // order of the two values are all fixed here. The stored value is named first, the user's own
    // second.
    const QString refused = QStringLiteral(
        "The current term of the school profile changed to \u201cTerm 2\u201d while this "
        "form was open; you entered \u201cTerm 3\u201d. Nothing was saved. The form keeps what "
        "you entered: save again to store it over what stands now, or cancel to keep what "
        "stands.");
    QTest::newRow("term closed meanwhile, motto changed: kept") << "Term 2"
                                                                << ""
                                                                << ""
                                                                << "Term 2"
                                                                << "";
    QTest::newRow("term changed by both: refused") << "Term 2"
                                                   << "Term 3" << refused << "Term 2"
                                                   << "";
    QTest::newRow("nothing meanwhile, term changed: saved") << ""
                                                            << "Term 3"
                                                            << ""
                                                            << "Term 3"
                                                            << "";
    QTest::newRow("term typed as it now stands: saved") << "Term 2"
                                                        << "Term 2"
                                                        << ""
                                                        << "Term 2"
                                                        << "";
    // The refusal teaches the page that "Term 2" is what now stands. The second press compares
    // against that, finds nothing newer, and writes "Term 3" over it.
    QTest::newRow("refused, saved again: what was typed stands") << "Term 2"
                                                                 << "Term 3" << refused << "Term 3"
                                                                 << "save";
    QTest::newRow("refused, page reloaded under it, saved again: the edit and what was learned stay")
        << "Term 2"
        << "Term 3" << refused << "Term 3"
        << "reload, save";
}

// The name has to be in the store because a profile without one is refused before terms are
// compared, and the term is stored as "Term 1" so that the page reads a real value. The other
// writer then goes straight to the database, behind the page's back.
void TestSettingsPage::profileKeepsWhatChangedWhileShown()
{
    QFETCH(QString, termMeanwhile);
    QFETCH(QString, termTyped);
    QFETCH(QString, refusal);
    QFETCH(QString, termStored);
    QFETCH(QString, then);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSettings({{QStringLiteral("school_name"), QStringLiteral("Greenfield Academy")},
        {QStringLiteral("current_term"), QStringLiteral("Term 1")}}));
    SettingsPage page;
    if (then.startsWith(QLatin1String("reload"))) {
        // Shown, as the window's reload after a phone's posting meets it.
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    QCOMPARE(textOf(page, "currentTermEdit"), QStringLiteral("Term 1"));
    if (!termMeanwhile.isEmpty())
        QVERIFY(db.setSettings({{QStringLiteral("current_term"), termMeanwhile}}));
    // The motto is typed in every row as a second field without any conflict. Its fate at the end
    // tells whether a refusal was complete: it must be absent from the store when the term was
    // refused and present when the save went through.
    typeInto(page, "mottoEdit", QStringLiteral("Strive"));
    if (!termTyped.isEmpty())
        typeInto(page, "currentTermEdit", termTyped);
    prompts->accept();
    click(page, "saveProfileButton");
    QCOMPARE(prompts->last().title,
        refusal.isEmpty() ? QStringLiteral("Settings Saved") : QStringLiteral("Save Failed"));
    if (!refusal.isEmpty())
        QCOMPARE(prompts->last().text, refusal);
    if (!then.isEmpty()) {
        if (then.startsWith(QLatin1String("reload"))) {
            // The reload now happens under a form that was refused and still holds edits. Both
            // typed values have to remain, and the page must also remember which stored term it
            // has already told the user about, or the next save would be refused a second time.
            page.loadSettings();
            QCOMPARE(textOf(page, "currentTermEdit"), termTyped);
            QCOMPARE(textOf(page, "mottoEdit"), QStringLiteral("Strive"));
        }
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Settings Saved"));
        QCOMPARE(stored(QStringLiteral("school_motto")), QStringLiteral("Strive"));
    }
    QCOMPARE(stored(QStringLiteral("current_term")), termStored);
    // With a second press the motto was checked above. Without one it was stored exactly when the
    // first save was accepted: no refusal gives "Strive", a refusal gives no row at all.
    if (then.isEmpty()) {
        QCOMPARE(stored(QStringLiteral("school_motto")),
            refusal.isEmpty() ? QStringLiteral("Strive") : QStringLiteral("<none>"));
    }
}

// Follows the two colours and the logo from their prompts into the form and then into the store.
// The prompts change the form alone; the values reach the database with the profile's save at the
// end.
void TestSettingsPage::coloursAndLogoArePickedThroughPrompts()
{
    SettingsPage page;
    typeInto(page, "accentColorEdit", QStringLiteral("not a colour"));
    // Three answers for three presses, used up in order: a colour for the primary button, a cancel
    // for the primary swatch, a colour for the accent swatch. Moving a press means moving its
    // answer too.
    prompts->choose(QStringLiteral("#12AB34")).cancel().choose(QStringLiteral("#FFEEDD"));
    click(page, "primaryPickButton");
    QCOMPARE(prompts->last().kind, PromptKind::Color);
    QCOMPARE(prompts->last().title, QStringLiteral("Choose School Primary Brand Color"));
    // The dialog opens on the colour the field held at that moment, here the default. The choice
    // then comes back in lower case, "#12AB34" as "#12ab34", the form in which QColor writes its
    // names.
    QCOMPARE(prompts->last().value, QStringLiteral("#1e3a8a"));
    QCOMPARE(textOf(page, "primaryColorEdit"), QStringLiteral("#12ab34"));
    // The whole style sheet is compared, so the swatch is known to have been repainted in the new
    // colour and not merely the text field filled.
    QCOMPARE(child<QPushButton>(page, "primarySwatch")->styleSheet(),
        QStringLiteral("background-color: #12ab34; border: 1px solid #cbd5e1; border-radius: 6px;"));
    // The swatch runs the same slot; a cancelled dialog changes nothing.
    click(page, "primarySwatch");
    QCOMPARE(textOf(page, "primaryColorEdit"), QStringLiteral("#12ab34"));
    // A text that is no colour still opens the dialog, and the choice replaces it.
    click(page, "accentSwatch");
    QCOMPARE(prompts->last().title, QStringLiteral("Choose School Accent Brand Color"));
    QCOMPARE(textOf(page, "accentColorEdit"), QStringLiteral("#ffeedd"));

    // A real image file is needed because the preview loads it. Its sides are 2 to 1, so a
    // stretched preview could not pass as a scaled one.
    const QString logo = env->path(QStringLiteral("crest.png"));
    QPixmap image(40, 20);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(logo));
    // The first press of the browse button is cancelled and must leave the path empty; the second
    // gets the file.
    prompts->cancel().choose(logo);
    click(page, "browseLogoButton");
    QCOMPARE(textOf(page, "logoPathEdit"), QString());
    click(page, "browseLogoButton");
    QCOMPARE(prompts->last().filter, QStringLiteral("Image Files (*.png *.jpg *.jpeg *.svg *.webp)"));
    QCOMPARE(textOf(page, "logoPathEdit"), logo);
    // The preview fits the image into 64 by 64 and keeps its proportions. The 40 by 20 picture is
    // enlarged by 64 / 40 = 1.6, which gives 64 by 32.
    QCOMPARE(child<QLabel>(page, "logoPreview")->pixmap().size(), QSize(64, 32));
    // Browsing fills the form and the preview but stores nothing. The path is written with the
    // rest of the profile further down.
    QCOMPARE(stored(QStringLiteral("school_logo_path")), QStringLiteral("<none>"));

    // A profile is saved only with the school's name.
    typeInto(page, "schoolNameEdit", QStringLiteral("Greenfield Academy"));
    prompts->accept();
    click(page, "saveProfileButton");
    QCOMPARE(stored(QStringLiteral("school_logo_path")), logo);
    QCOMPARE(stored(QStringLiteral("school_primary_color")), QStringLiteral("#12ab34"));
    QCOMPARE(stored(QStringLiteral("school_accent_color")), QStringLiteral("#ffeedd"));
}

// A stored path whose file no longer exists stays in the field, so a save of another field does
// not lose it. Only the preview falls back, and its square 64 by 64 tells the crest from the wide
// logo of the previous test.
void TestSettingsPage::missingLogoFileShowsTheCrest()
{
    const QString gone = env->path(QStringLiteral("gone.png"));
    DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), gone);
    SettingsPage page;
    QCOMPARE(textOf(page, "logoPathEdit"), gone);
    QCOMPARE(child<QLabel>(page, "logoPreview")->pixmap().size(), QSize(64, 64));
}

// The first column separates a null string, a field nobody touched, from a text of blanks, a field
// the user emptied. The last column carries three outcomes in one string: a text for the expected
// log entry, "(none)" for a save that leaves no entry, and empty for a refusal.
void TestSettingsPage::campusSave_data()
{
    QTest::addColumn<QString>("entered");   // null: left as loaded
    QTest::addColumn<QString>("meanwhile"); // stored by another desk while the page is open
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("details"); // empty: refused; "(none)": saved with no entry
    QTest::newRow("trimmed") << "  Westlands Branch  "
                             << ""
                             << "Westlands Branch"
                             << "Updated campus name to 'Westlands Branch'";
    // The stored name and the log entry differ on purpose in this row: blanks are stored as "Main
    // Campus", while the entry quotes the trimmed input, which is empty.
    QTest::newRow("empty is the main campus") << "  "
                                              << ""
                                              << "Main Campus"
                                              << "Updated campus name to ''";
    // The entry must not say the user renamed the campus to the old name.
    QTest::newRow("renamed meanwhile, left alone here: the other name stands, no entry")
        << QString() << "Karen Campus"
        << "Karen Campus"
        << "(none)";
    QTest::newRow("renamed here and meanwhile: refused, naming it") << "Westlands Branch"
                                                                    << "Karen Campus"
                                                                    << "Karen Campus"
                                                                    << "";
}

// The page is built before the other desk writes, so it still shows the name it read. The save
// then has to decide from the field and the store whether the user renamed anything.
void TestSettingsPage::campusSave()
{
    QFETCH(QString, entered);
    QFETCH(QString, meanwhile);
    QFETCH(QString, storedName);
    QFETCH(QString, details);
    SettingsPage page;
    if (!entered.isNull())
        typeInto(page, "campusEdit", entered);
    if (!meanwhile.isEmpty())
        QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("campus_name"), meanwhile));
    prompts->accept();
    click(page, "saveCampusButton");
    QCOMPARE(stored(QStringLiteral("campus_name")), storedName);
    // The refusal branch ends the test here: the other desk's name stands, it is quoted in the
    // box, and the log is empty. The write-failure part below runs for the saved rows.
    if (details.isEmpty()) {
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.startsWith(QStringLiteral(
                     "The campus name of the campus settings changed to \u201cKaren Campus\u201d")),
            qPrintable(prompts->last().text));
        QCOMPARE(auditTrail(QStringLiteral("SETTINGS_UPDATE")), QStringList());
        return;
    }
    // The expected log is built once and used twice, after the save and again after the refused
    // write, so the second comparison shows that the failure added nothing.
    const QStringList entries = details == QLatin1String("(none)")
        ? QStringList()
        : QStringList{QStringLiteral("SETTINGS_UPDATE: ") + details};
    QCOMPARE(prompts->last().title, QStringLiteral("Campus Settings Saved"));
    // After a save the field shows what is stored, not what was typed: the trimmed name, "Main
    // Campus" for blanks, or the name the other desk gave in the row where this field was left
    // alone.
    QCOMPARE(textOf(page, "campusEdit"), storedName);
    QCOMPARE(auditTrail(QStringLiteral("SETTINGS_UPDATE")), entries);

    // A refused write is said, and nothing is audited.
    QVERIFY(refuseSettingWrites(QStringLiteral("campus_name"), QStringLiteral("campus locked")));
    typeInto(page, "campusEdit", QStringLiteral("Karen"));
    prompts->accept();
    click(page, "saveCampusButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QVERIFY(prompts->last().text.contains(QLatin1String("campus locked")));
    QCOMPARE(auditTrail(QStringLiteral("SETTINGS_UPDATE")), entries);
}

// New staff could never sign in: the password their accounts start with
// lived only in the code and a setting without a field. The head sees and
// changes it; it is stored encrypted, and no one else gets it.
void TestSettingsPage::staffFirstPasswordHadNoField_data()
{
    // Two roles that may set the password and two that may not. The flag steers the whole test
    // body: what the card shows, whether a change is taken, and where the test ends.
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("head");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << "School Administrator" << true;
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("teacher") << "Teacher" << false;
}

void TestSettingsPage::staffFirstPasswordHadNoField()
{
    QFETCH(QString, role);
    QFETCH(bool, head);
    DatabaseManager &db = DatabaseManager::instance();
    // Signs in over the principal that init() left. It has to come before the page is built,
    // because the card's visibility and the field's content are compared right after construction
    // for this role.
    signInAs(role);
    // The starting password is read from the store instead of being written here, so the test
    // holds whatever that value is, and it can later be checked as a replaced one.
    const QString builtIn = db.defaultTeacherPassword();
    SettingsPage page;
    auto *card = child<QFrame>(page, "staffSignInCard");
    auto *edit = child<QLineEdit>(page, "staffFirstPasswordEdit");
    // The page is never shown in this test, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the card would be seen if the page were.
    QCOMPARE(card->isVisibleTo(&page), head);
    // For the other roles the field is empty, not just out of sight: the password does not reach a
    // widget of a page they can open.
    QCOMPARE(edit->text(), head ? builtIn : QString());
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    if (head) {
        child<QCheckBox>(page, "showStaffPasswordCheck")->setChecked(true);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    }

    // Too short, and blanks around it: refused with the reason, nothing stored.
    for (const QString &bad : {QStringLiteral("short7!"), QStringLiteral(" Jacaranda-2026 ")}) {
        // The first text has seven characters, the second is long enough but has a blank at either
        // end. The loop also runs for the roles without the right, where the expectations are the
        // same: a warning, and the old password still in force.
        edit->setText(bad);
        prompts->accept();
        click(page, "saveStaffPasswordButton");
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(db.defaultTeacherPassword(), builtIn);
    }
    // A member whose account was made before the change.
    StaffRecord earlier;
    earlier.staffNo = QStringLiteral("STF-099");
    earlier.fullName = QStringLiteral("Peter Otieno");
    if (head)
        QVERIFY(db.saveStaffMember(earlier));
    // A good one: stored encrypted, in use for new staff, audited without it.
    const QString chosen = QStringLiteral("Jacaranda-2026");
    edit->setText(chosen);
    prompts->accept();
    click(page, "saveStaffPasswordButton");
    // The press is made for the other roles as well, so the page must refuse in what the button
    // runs and cannot rely on having hidden the card. The store is then asked directly and must
    // refuse by itself too, which covers a caller that does not come through this page.
    if (!head) {
        QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
        QCOMPARE(db.defaultTeacherPassword(), builtIn);
        // The store refuses as the page does.
        QString error;
        QVERIFY(!db.setDefaultTeacherPassword(chosen, &error));
        QCOMPARE(db.defaultTeacherPassword(), builtIn);
        return;
    }
    QCOMPARE(prompts->last().title, QStringLiteral("Staff Sign-in Saved"));
    QVERIFY(!prompts->last().text.contains(chosen));
    QCOMPARE(db.defaultTeacherPassword(), chosen);
    const QString raw = stored(QStringLiteral("default_teacher_password"));
    // Three places could leak the new password: the box, the stored value and the log entry. Each
    // is searched for it. The prefix marks the stored value as encrypted, and the check that
    // follows makes sure the clear text is not simply appended to it.
    QVERIFY2(raw.startsWith(QLatin1String("enc:v1:")), qPrintable(raw));
    QVERIFY(!raw.contains(chosen));
    const QStringList trail = auditTrail(QStringLiteral("SETTINGS_UPDATE"));
    QCOMPARE(trail.size(), 1);
    QVERIFY(!trail.first().contains(chosen));
    QCOMPARE(edit->text(), chosen);
    // The account made before the change signs in with the password shown,
    // and the card counts it among those still waiting.
    QVERIFY(SecurityUtils::verifyPassword(chosen,
        scalarOf(QStringLiteral("SELECT password_hash FROM users WHERE username = 'otieno'")).toString(),
        QStringLiteral("pbkdf2_v1")));
    // The one account counted is the member saved before the change. The member created further
    // down does not exist yet, so the order of these steps decides the number.
    QVERIFY2(child<QLabel>(page, "staffSignInNote")->text().contains(QLatin1String("(1 now)")),
        qPrintable(child<QLabel>(page, "staffSignInNote")->text()));
    // Nobody may choose the current or a replaced one as their own.
    QVERIFY(db.isStaffFirstSignInPassword(chosen));
    QVERIFY(db.isStaffFirstSignInPassword(builtIn));
    QVERIFY(!db.isStaffFirstSignInPassword(QStringLiteral("Jacaranda-2027")));
    QVERIFY(stored(QStringLiteral("retired_teacher_passwords")).startsWith(QLatin1String("enc:v1:")));

    // A new member's account opens with it.
    StaffRecord member;
    // Saved after the change, so this account's hash is made from the new password directly,
    // whereas the earlier account had to be brought over to it.
    member.staffNo = QStringLiteral("STF-100");
    member.fullName = QStringLiteral("Faith Chebet");
    QVERIFY(db.saveStaffMember(member));
    QVERIFY(SecurityUtils::verifyPassword(chosen,
        scalarOf(QStringLiteral("SELECT password_hash FROM users WHERE username = 'chebet'")).toString(),
        QStringLiteral("pbkdf2_v1")));

    // On a computer whose key cannot open it, the card shows no stand-in
    // and asks for the password again.
    QFile::remove(SecurityUtils::workstationKeyFilePath());
    SecurityUtils::resetWorkstationKeyCacheForTests();
    SettingsPage moved;
    QCOMPARE(child<QLineEdit>(moved, "staffFirstPasswordEdit")->text(), QString());
    QVERIFY(child<QLabel>(moved, "staffSignInNote")
                ->text()
                .startsWith(QLatin1String("The first sign-in password was saved on another computer")));
}

// Loading fills the curricula and the currency, and ticking curricula suggests a currency. The
// stored value must win whatever the order of the two, while a later tick by the user must still
// bring its suggestion.
void TestSettingsPage::storedCurrencyWinsOverTheSuggestion()
{
    // British curricula suggest pounds; the stored shillings win after a load.
    QVERIFY(CurriculumCatalog::instance().setActiveCurricula({QStringLiteral("british_cambridge")}));
    SettingsPage page;
    auto *currency = child<QComboBox>(page, "currencyCombo");
    QCOMPARE(currency->currentData().toString(), QStringLiteral("KES"));
    QCOMPARE(textOf(page, "currencySymbolEdit"), LocalizationManager::instance()->currencySymbol());

    // Ticking a curriculum suggests the currency of the first one ticked in
    // the list's order.
    auto *curricula = child<MultiSelectComboBox>(page, "curriculaCombo");
    // Two curricula are ticked together and the first in the list's order decides. The expected
    // currency is taken from the catalogue, so this test does not depend on which code that is.
    curricula->setSelectedItems({QStringLiteral("british_cambridge"), QStringLiteral("american_k12")});
    QCOMPARE(currency->currentData().toString(),
        CurriculumCatalog::instance().curriculum(QStringLiteral("british_cambridge")).currencyCode);
    // Neither the load nor the suggestion has touched the language: its row is still missing.
    QCOMPARE(stored(QStringLiteral("language")), QStringLiteral("<none>"));
}

// The store asks for the right to configure the school on each of these
// saves: every form of the head's role the page opens for saves on them.
void TestSettingsPage::everySaveWorksForEveryFormOfTheHeadRole_data()
{
    // Three roles times three buttons give nine rows. The title of the box is the measure of
    // success, since a refusal by the store would bring another one. The last role is written in
    // capitals with blanks around it, so the comparison of roles has to ignore both.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("saved");
    for (const char *role : {"School Administrator", "Deputy Principal", "  SYSTEM ADMIN "}) {
        QTest::addRow("profile, %s", role) << role << "saveProfileButton"
                                           << "Settings Saved";
        QTest::addRow("campus, %s", role) << role << "saveCampusButton"
                                          << "Campus Settings Saved";
        QTest::addRow("curricula, %s", role) << role << "applyLocalizationButton"
                                             << "Settings Applied";
    }
}

void TestSettingsPage::everySaveWorksForEveryFormOfTheHeadRole()
{
    QFETCH(QString, role);
    QFETCH(QString, button);
    QFETCH(QString, saved);
    // Replaces the principal from init() with the row's role before the page is built, as the
    // store checks the user who is signed in when the button is pressed.
    signInAs(role);
    SettingsPage page;
    typeInto(page, "schoolNameEdit", QStringLiteral("Greenfield Academy"));
    typeInto(page, "mottoEdit", QStringLiteral("Strive"));
    typeInto(page, "campusEdit", QStringLiteral("Karen"));
    // The same curriculum the page shows by default, so Apply succeeds without having anything to
    // change. An Apply without a change writes no log entry, which is why the count at the end
    // leaves that button out.
    child<MultiSelectComboBox>(page, "curriculaCombo")->setSelectedItems({QStringLiteral("kenyan_cbc")});
    // Counted after the sign-in and just before the press, so the difference of one can come only
    // from the save itself.
    const qsizetype entries = auditTrail(QStringLiteral("SETTINGS_UPDATE")).size();
    prompts->accept();
    click(page, qPrintable(button));
    QCOMPARE(prompts->last().title, saved);
    // The profile and the campus are written as the head's own edit.
    if (button != QLatin1String("applyLocalizationButton"))
        QCOMPARE(auditTrail(QStringLiteral("SETTINGS_UPDATE")).size(), entries + 1);
}

// Goes from an empty choice, which is refused before anything is stored, through a full Apply to a
// second, unchanged one. The last step relies on the first Apply having created the classes
// already.
void TestSettingsPage::applyStoresTheChoice()
{
    SettingsPage page;
    auto *curricula = child<MultiSelectComboBox>(page, "curriculaCombo");
    curricula->setSelectedItems({});
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Select Curriculum"));
    QCOMPARE(stored(QStringLiteral("active_curricula")), QStringLiteral("<none>"));

    // Given in the opposite order to the list on purpose. The stored text "kenyan_cbc,kenyan_844"
    // then proves that the list decides the order, and with it which curriculum becomes the
    // primary one.
    curricula->setSelectedItems({QStringLiteral("kenyan_844"), QStringLiteral("kenyan_cbc")});
    // The currency has to be picked before the symbol is cleared, because picking one fills in its
    // symbol and would undo the clearing.
    choose(page, "currencyCombo", QStringLiteral("USD"));
    typeInto(page, "currencySymbolEdit", QString());
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Settings Applied"));
    // In the list's order, joined without blanks; the first is the primary.
    QCOMPARE(stored(QStringLiteral("active_curricula")), QStringLiteral("kenyan_cbc,kenyan_844"));
    QCOMPARE(stored(QStringLiteral("curriculum_id")), QStringLiteral("kenyan_cbc"));
    QCOMPARE(stored(QStringLiteral("currency_code")), QStringLiteral("USD"));
    // A cleared symbol takes the currency's own.
    QCOMPARE(textOf(page, "currencySymbolEdit"), stored(QStringLiteral("currency_symbol")));
    QVERIFY(!textOf(page, "currencySymbolEdit").isEmpty());
    // The curricula are more than a setting: applying them creates their classes. The exact
    // numbers are checked in applyAddsClassesOnlyForNewlyChosenCurricula(); here it is enough that
    // there are some.
    QVERIFY(scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt() > 0);

    // Pressed again unchanged: nothing new is provisioned.
    const int streams = scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt();
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Settings Applied"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt(), streams);
}

// Two failures with opposite results. When the classes cannot be created, the settings are already
// stored and stay; when a setting cannot be stored, none of them is, and nothing changes in memory
// either.
void TestSettingsPage::applyReportsFailuresAndProvisioning()
{
    SettingsPage page;
    auto *curricula = child<MultiSelectComboBox>(page, "curriculaCombo");
    // A class stream the store refuses: the choice stands, the reason shows
    // in a warning instead of the success box.
    QVERIFY(
        execSql(QStringLiteral("CREATE TRIGGER no_streams BEFORE INSERT ON classes_and_streams BEGIN SELECT "
                               "RAISE(ABORT, 'streams are frozen'); END")));
    curricula->setSelectedItems({QStringLiteral("kenyan_844")});
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    // The box has to pass on the trigger's own words, because the choice was stored and the reason
    // is all that tells the user the classes are missing.
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("streams are frozen")), qPrintable(prompts->last().text));
    QCOMPARE(stored(QStringLiteral("active_curricula")), QStringLiteral("kenyan_844"));

    // A refused setting stores none of the choice and says why.
    QVERIFY(refuseSettingWrites(QStringLiteral("active_curricula"), QStringLiteral("settings locked")));
    curricula->setSelectedItems({QStringLiteral("kenyan_cbc")});
    // The currency is changed along with the refused curricula. Its key is not the one that fails,
    // so finding the old value afterwards shows that the settings of this card are written as one
    // unit.
    choose(page, "currencyCombo", QStringLiteral("EUR"));
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QVERIFY(prompts->last().text.contains(QLatin1String("settings locked")));
    QCOMPARE(stored(QStringLiteral("currency_code")), QStringLiteral("KES"));
    QCOMPARE(LocalizationManager::instance()->currencyCode(), QStringLiteral("KES"));
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), QStringList{"kenyan_844"});
    // The card keeps what the user picked, to be applied again.
    QCOMPARE(curricula->selectedItems(), QStringList{"kenyan_cbc"});
}

void TestSettingsPage::applyAddsClassesOnlyForNewlyChosenCurricula_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("added"); // the box's line of what was added; empty: no such line
    QTest::addColumn<int>("newClasses");
    // How the box opens: what changed, or that nothing did (a language-only
    // change once read "Curricula, display language, and currency settings
    // updated!").
    QTest::addColumn<QString>("told");

    const QString cbc = QStringLiteral("kenyan_cbc");
    const QString k844 = QStringLiteral("kenyan_844");
    // Qt Test calls this function before init() of its first row, so no school is open yet. The
    // names must come from the catalogue itself, and here they do.
    const QString cbcName = CurriculumCatalog::instance().curriculum(cbc).name;
    const QString k844Name = CurriculumCatalog::instance().curriculum(k844).name;
    // The language is stored as soon as it is picked: the Apply after it
    // changes nothing, and says so.
    const QString nothing
        = QStringLiteral("Nothing changed: the currency and curricula were already as chosen, "
                         "and the display language is saved as soon as it is picked.");
    // The first two rows expect the same box: by the time Apply is pressed, the language has been
    // stored by the pick, so there is nothing left for Apply to change.
    QTest::newRow("language only") << QStringList{cbc} << QStringLiteral("sw") << QString() << 0 << nothing;
    QTest::newRow("nothing changed") << QStringList{cbc} << QStringLiteral("en") << QString() << 0 << nothing;
    // 12 grades of two streams each, 12 subjects.
    QTest::newRow("a curriculum added")
        << QStringList{cbc, k844} << QStringLiteral("en")
        << QStringLiteral("%1: 24 class(es) and 12 subject(s) added.").arg(k844Name) << 24
        << QStringLiteral("Settings updated:\n\u2022 Curricula: %1 to %1, %2\n").arg(cbcName, k844Name);
    // Dropping a curriculum removes nothing and adds nothing.
    QTest::newRow("a curriculum dropped")
        << QStringList{k844} << QStringLiteral("en")
        << QStringLiteral("%1: 24 class(es) and 12 subject(s) added.").arg(k844Name) << 24
        << QStringLiteral("Settings updated:\n\u2022 Curricula: %1 to %2\n").arg(cbcName, k844Name);
}

// Switching only the language and pressing Apply gave a school that had
// deleted the grades it does not teach every curriculum's classes back, and
// the box said only "Settings Applied".
void TestSettingsPage::applyAddsClassesOnlyForNewlyChosenCurricula()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, language);
    QFETCH(QString, added);
    QFETCH(int, newClasses);
    QFETCH(QString, told);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The catalogue is used directly so that the classes exist without any Apply. On a fresh
    // database this curriculum is the active one by default, which makes it "not newly chosen" for
    // the page.
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    // The school teaches no pre-primary: it deleted those grades.
    QVERIFY(execSql(QStringLiteral("DELETE FROM classes_and_streams WHERE grade_level LIKE 'PP%'")));
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_subjects WHERE name LIKE 'Religious%'")));
    // Counted after the deletions. These numbers are the school's own state that Apply must
    // respect; counted earlier, they would hide grades coming back.
    const int classes = scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt();
    const int subjects = scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects")).toInt();
    QVERIFY(classes > 0 && subjects > 0);

    SettingsPage page;
    child<MultiSelectComboBox>(page, "curriculaCombo")->setSelectedItems(chosen);
    // This pick already stores the language. For the rows that keep "en" the entry is the current
    // one, so no change slot runs.
    choose(page, "languageCombo", language);
    prompts->accept();
    click(page, "applyLocalizationButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(LocalizationManager::instance()->languageCode(), language);
    // The total grows by exactly the new curriculum's classes: 24 when the second curriculum is
    // chosen, none otherwise. The next comparison looks at the deleted grades by name, so a return
    // of those could not be balanced by something missing elsewhere.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")).toInt(), classes + newClasses);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE grade_level LIKE 'PP%'"))
                 .toInt(),
        0);
    // The earlier count had no filter because one curriculum's subjects were all there was. The
    // filter is needed now, since the rows with the second curriculum have added subjects of their
    // own.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE curriculum_id = 'kenyan_cbc'"))
            .toInt(),
        subjects);
    QVERIFY2(prompts->last().text.startsWith(told), qPrintable(prompts->last().text));
    // Rows that add nothing must not speak of adding at all. The others must name the curriculum
    // with both numbers, classes and subjects.
    if (added.isEmpty())
        QVERIFY2(!prompts->last().text.contains(QLatin1String("added")), qPrintable(prompts->last().text));
    else
        QVERIFY2(prompts->last().text.contains(added), qPrintable(prompts->last().text));
}

void TestSettingsPage::applyNamesWhatChangedAndWhatIsKept_data()
{
    // The forms that change the curricula of a running school: the Apply of
    // this page, the setup wizard it launches, and the school profile.
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("currency");
    // The entry is given in pieces because the currency symbols stand inside the brackets and are
    // left out of the comparison. An empty list means that no entry may be written, except for the
    // profile form, where the log is not compared.
    QTest::addColumn<QStringList>("entry"); // what the activity-log entry says, in parts
    // True in the rows that leave out the curriculum whose classes the school already has. Adding
    // one next to it, or changing only the language or the currency, must not bring up the
    // sentence about what is kept.
    QTest::addColumn<bool>("kept");         // whether the box tells the CBC classes kept

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString cbc = QStringLiteral("kenyan_cbc");
    const QString k844 = QStringLiteral("kenyan_844");
    const QString cbcName = catalog.curriculum(cbc).name;
    const QString k844Name = catalog.curriculum(k844).name;
    // An Apply that changes nothing writes no entry: it told nothing.
    QTest::newRow("nothing changed") << "apply" << QStringList{cbc} << "en"
                                     << "KES" << QStringList{} << false;
    // This entry is written by picking the language, not by the Apply that follows. The body
    // insists on a single entry, so an Apply that logged its own would fail this row.
    QTest::newRow("language") << "apply" << QStringList{cbc} << "sw"
                              << "KES" << QStringList{"Regional settings changed: language en to sw"}
                              << false;
    QTest::newRow("currency") << "apply" << QStringList{cbc} << "en"
                              << "USD"
                              << QStringList{"Regional settings changed: currency KES (", ") to USD ("}
                              << false;
    QTest::newRow("a curriculum added")
        << "apply" << QStringList{cbc, k844} << "en"
        << "KES"
        << QStringList{QStringLiteral("Regional settings changed: curricula %1 to %1, %2")
                           .arg(cbcName, k844Name)}
        << false;
    // Un-ticking a curriculum keeps its classes and subjects (they may hold
    // learners and marks); the box said nothing of them.
    QTest::newRow("a curriculum dropped")
        << "apply" << QStringList{k844} << "en"
        << "KES"
        << QStringList{QStringLiteral("Regional settings changed: curricula %1 to %2").arg(cbcName, k844Name)}
        << true;
    // The wizard wrote the same settings with no entry at all, and said
    // nothing of what a curriculum it left out kept.
    QTest::newRow("wizard, currency")
        << "wizard" << QStringList{cbc} << "en"
        << "USD"
        << QStringList{"School setup applied: profile (school name", "; currency KES (", ") to USD ("}
        << false;
    QTest::newRow("wizard, a curriculum dropped")
        << "wizard" << QStringList{k844} << "en"
        << "KES"
        << QStringList{"School setup applied: ", QStringLiteral("curricula %1 to %2").arg(cbcName, k844Name)}
        << true;
    // The profile's own entry is the registration's; what it keeps is told
    // the same way.
    QTest::newRow("profile, a curriculum added") << "profile" << QStringList{cbc, k844} << "en"
                                                 << "KES" << QStringList{} << false;
    QTest::newRow("profile, a curriculum dropped") << "profile" << QStringList{k844} << "en"
                                                   << "KES" << QStringList{} << true;
}

// Apply wrote its settings without an activity-log entry, and un-ticking a
// curriculum said nothing of its classes and subjects, which stay.
void TestSettingsPage::applyNamesWhatChangedAndWhatIsKept()
{
    QFETCH(QString, form);
    QFETCH(QStringList, chosen);
    QFETCH(QString, language);
    QFETCH(QString, currency);
    QFETCH(QStringList, entry);
    QFETCH(bool, kept);
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    // The counts serve twice: they are put into the sentence the box must show, and at the end
    // they prove that un-ticking the curriculum has deleted no class.
    const int classes = scalarOf(
        QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE curriculum_id = 'kenyan_cbc'"))
                            .toInt();
    const int subjects
        = scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE curriculum_id = 'kenyan_cbc'"))
              .toInt();
    QVERIFY(classes > 0 && subjects > 0);
    // Counts the whole log, whatever the action, so that an entry under another action name is
    // noticed in the rows that expect none.
    const int entriesBefore = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();

    if (form == QLatin1String("apply")) {
        SettingsPage page;
        child<MultiSelectComboBox>(page, "curriculaCombo")->setSelectedItems(chosen);
        choose(page, "languageCombo", language);
        choose(page, "currencyCombo", currency);
        prompts->accept();
        click(page, "applyLocalizationButton");
    } else if (form == QLatin1String("wizard")) {
        SettingsPage page;
        // The lambda runs while the wizard is open, inside the press of the launch button below.
        // That is why it may capture the row's values by reference, and why the script has to be
        // in place before the press.
        prompts->act([&](const PromptRequest &request) {
            QDialog *wizard = request.dialog;
            child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
            child<MultiSelectComboBox>(wizard, "curriculaSelector")->setSelectedItems(chosen);
            // Switched off so that the wizard creates no classes. The counts of the existing
            // curriculum are compared at the end.
            child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
            auto *languageBox = child<QComboBox>(wizard, "languageCombo");
            languageBox->setCurrentIndex(languageBox->findData(language));
            auto *currencyBox = child<QComboBox>(wizard, "currencyCombo");
            currencyBox->setCurrentIndex(currencyBox->findData(currency));
            // Three steps forward lead to the last page, where the finish button is. The fields
            // are filled in beforehand, as they can be reached by name on whichever page they sit.
            for (int step = 0; step < 3; ++step)
                click(wizard, "nextButton");
            // Queued from within the running script, for the box that finishing the wizard brings
            // up. It must come before the press, because the press does not return until that box
            // has been answered.
            prompts->accept();
            click(wizard, "finishButton");
        });
        click(page, "launchWizardButton");
    } else {
        // A store that takes the profile as it is, so that the row shows what
        // the form says; the database's own is tested with the registration.
        struct TakingStore : SchoolRegistrationStore
        {
            // Answers that the registration worked and writes nothing. The dialog then carries on
            // to its closing box, and the active curricula in the database stay as they were.
            bool registerSchool(const SchoolRegistrationRequest &) override { return true; }
        } store;
        // The current store is held as a bare pointer to a local variable. It has to be set back
        // to null before the block ends, or later code would follow a pointer to an object that no
        // longer exists.
        SchoolRegistrationStore::setCurrent(&store);
        SchoolRegistrationDialog dialog(SchoolRegistrationDialog::Mode::UpdateProfile);
        child<QLineEdit>(dialog, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
        child<MultiSelectComboBox>(dialog, "curriculaCombo")->setSelectedItems(chosen);
        prompts->accept();
        click(dialog, "registerButton");
        SchoolRegistrationStore::setCurrent(nullptr);
        // The dialog closes itself as accepted only after a successful registration, so this tells
        // a finished form from one that stopped at a check of its own.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(prompts->last().kind, PromptKind::Information);

    // One entry for each change as it is stored, naming what changed: the
    // page stores the language when it is chosen, the rest when Apply is
    // pressed; an Apply after a language picked alone wrote a second entry
    // ("applied unchanged") for the one change.
    QStringList details;
    // The entries are read straight from the table, in the order they were written, so that their
    // number can be compared and the pieces searched for in the first.
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(q.exec(
        QStringLiteral("SELECT details FROM audit_logs WHERE action = 'SETTINGS_UPDATE' ORDER BY id")));
    while (q.next())
        details << q.value(0).toString();
    // The profile form is left out because its store wrote nothing. For the other two the row's
    // list decides: none when it is empty, exactly one when it is not.
    if (form != QLatin1String("profile")) {
        QCOMPARE(details.size(), entry.isEmpty() ? 0 : 1);
        for (const QString &part : entry)
            QVERIFY2(details.first().contains(part), qPrintable(details.join(QLatin1Char('\n'))));
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt() > entriesBefore,
            !entry.isEmpty());
    }

    // Built from the numbers counted at the start, so the sentence has to report this school's
    // real classes and subjects and not the catalogue's figures.
    const QString keptLine = QStringLiteral("%1: %2 class(es) and %3 subject(s) kept.")
                                 .arg(catalog.curriculum(QStringLiteral("kenyan_cbc")).name,
                                     QString::number(classes), QString::number(subjects));
    QCOMPARE(prompts->last().text.contains(keptLine), kept);
    QCOMPARE(prompts->last().text.contains(QLatin1String("no longer chosen are kept")), kept);
    QCOMPARE(scalarOf(QStringLiteral(
                          "SELECT COUNT(*) FROM classes_and_streams WHERE curriculum_id = 'kenyan_cbc'"))
                 .toInt(),
        classes);
}

// A language whose entry the activity log refused was undone in the store,
// but the window had been told of it already and stayed in it.
void TestSettingsPage::refusedLanguageLeavesTheWindowInItsLanguage()
{
    // With the trigger in place the language itself could be stored but its log entry cannot. The
    // two belong together, so the pick has to fail as a whole: no signal, the old language in
    // memory and in the store, and the list back on it.
    LocalizationManager *l10n = LocalizationManager::instance();
    QCOMPARE(l10n->languageCode(), QStringLiteral("en"));
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_entries BEFORE INSERT ON audit_logs BEGIN SELECT "
                                   "RAISE(ABORT, 'log refused'); END")));
    SettingsPage page;
    // Created after the page, so signals from building it would not be counted. A count of zero
    // means the rest of the program was not told of a language that did not last.
    QSignalSpy told(l10n, &LocalizationManager::languageChanged);
    prompts->press(QMessageBox::Ok);
    choose(page, "languageCombo", QStringLiteral("sw"));
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(told.count(), 0);
    QCOMPARE(l10n->languageCode(), QStringLiteral("en"));
    // The fallback is "en" here because both outcomes are right: no row at all, or a row that
    // still says "en".
    QCOMPARE(stored(QStringLiteral("language"), QStringLiteral("en")), QStringLiteral("en"));
    // The list was moved by the pick and has to be moved back by the page; otherwise it would show
    // a language the program is not using.
    QCOMPARE(child<QComboBox>(page, "languageCombo")->currentData().toString(), QStringLiteral("en"));
}

// Picking a provider fills in what belongs to that provider and leaves alone what belongs to the
// school. The test moves through the three channels and checks both sides for each: defaults that
// appear and typed values that stay.
void TestSettingsPage::providerDefaults()
{
    SettingsPage page;
    // No reply address the school did not give.
    QCOMPARE(textOf(page, "replyToEdit"), QString());
    // Remembered before the first pick, to show that the hint under the API key does not follow
    // the e-mail provider in this case.
    const QString mspacePlaceholder = child<QLineEdit>(page, "emailApiKeyEdit")->placeholderText();
    choose(page, "emailProviderCombo", QStringLiteral("gmail"));
    QCOMPARE(textOf(page, "smtpHostEdit"), QStringLiteral("smtp.gmail.com"));
    QCOMPARE(textOf(page, "smtpPortEdit"), QStringLiteral("587"));
    // STARTTLS on 587: the login never goes to the provider in clear.
    QVERIFY(child<QCheckBox>(page, "smtpSslCheck")->isChecked());
    QCOMPARE(child<QLineEdit>(page, "emailApiKeyEdit")->placeholderText(), mspacePlaceholder);
    // The custom entry has no server of its own to offer, so the host from the previous pick
    // remains as a starting point and is not blanked.
    choose(page, "emailProviderCombo", QStringLiteral("custom_smtp"));
    QCOMPARE(textOf(page, "smtpHostEdit"), QStringLiteral("smtp.gmail.com"));

    choose(page, "smsProviderCombo", QStringLiteral("termii"));
    QVERIFY(textOf(page, "smsEndpointEdit").endsWith(QLatin1String("/api/sms/send")));
    // A sender name the user typed survives a change of provider.
    typeInto(page, "smsSenderIdEdit", QStringLiteral("GREENFLD"));
    choose(page, "smsProviderCombo", QStringLiteral("mspace"));
    QCOMPARE(textOf(page, "smsSenderIdEdit"), QStringLiteral("GREENFLD"));
    // Once the field is empty, a provider may fill in its default again. The entry for mspace is
    // current at this point, and choosing it again would run no slot, so the list goes to another
    // provider first and then comes back.
    typeInto(page, "smsSenderIdEdit", QString());
    choose(page, "smsProviderCombo", QStringLiteral("twilio"));
    choose(page, "smsProviderCombo", QStringLiteral("mspace"));
    QCOMPARE(textOf(page, "smsSenderIdEdit"), QStringLiteral("Orvanta"));

    choose(page, "whatsAppProviderCombo", QStringLiteral("meta_cloud"));
    QVERIFY(textOf(page, "whatsAppEndpointEdit").endsWith(QLatin1String("/v19.0")));
    QCOMPARE(child<QLineEdit>(page, "whatsAppApiKeyEdit")->placeholderText(),
        QStringLiteral("Meta Permanent System User Token"));
}

// The last two columns are what is stored and what the field must show for it. Three rows replace
// the stored text by the provider's built-in address, because it is empty or belongs to another
// provider; the last keeps an address that is no provider's built-in one.
void TestSettingsPage::smsEndpointFieldShowsTheAddressUsed_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    const QString mspace = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    const QString africasTalking = QLatin1String(GatewayDefaults::kAfricasTalkingEndpoint);
    QTest::newRow("MSpace, empty") << "mspace"
                                   << "" << mspace;
    QTest::newRow("Africa's Talking, empty") << "africastalking"
                                             << "" << africasTalking;
    QTest::newRow("Africa's Talking, MSpace's address stored")
        << "africastalking" << mspace << africasTalking;
    QTest::newRow("Termii, an address of the school's own") << "termii"
                                                            << "https://sms.school.test/send"
                                                            << "https://sms.school.test/send";
}

// The field shows where the sends go: an empty field or another provider's
// built-in address stands for the chosen provider's own.
void TestSettingsPage::smsEndpointFieldShowsTheAddressUsed()
{
    // QFETCH makes a local variable called stored, which hides the helper function of that name
    // for the rest of this test.
    QFETCH(QString, provider);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // Starts from the current configuration and changes two members, so the save is not refused
    // over something the row is not about. It is set before the page is built, because the page
    // reads it while loading.
    GatewayConfig config = CommunicationGatewayManager::instance().config();
    config.smsProvider = provider;
    config.smsEndpoint = stored;
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    SettingsPage page;
    QCOMPARE(textOf(page, "smsEndpointEdit"), shown);
}

// Everything that is not a positive number comes back as 465: a word, zero and a negative. A valid
// port is taken with the blanks around it removed, " 2525 " as 2525.
void TestSettingsPage::gatewaysSaveAndPortCorrection_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("saved");
    QTest::newRow("text") << "abc" << 465;
    QTest::newRow("zero") << "0" << 465;
    QTest::newRow("negative") << "-25" << 465;
    QTest::newRow("a port") << " 2525 " << 2525;
}

// The provider is chosen first, because its pick fills in server fields and would overwrite a port
// typed earlier. After the save the corrected port is compared in three places: in memory, in the
// store and in the field.
void TestSettingsPage::gatewaysSaveAndPortCorrection()
{
    QFETCH(QString, port);
    QFETCH(int, saved);
    SettingsPage page;
    choose(page, "emailProviderCombo", QStringLiteral("office365"));
    choose(page, "emailDeliveryCombo", QStringLiteral("smtp"));
    typeInto(page, "smtpPortEdit", port);
    // The blanks around the password are cut before it is kept, as a pasted password easily
    // carries some.
    typeInto(page, "smtpPasswordEdit", QStringLiteral("  app-pass  "));
    typeInto(page, "smsApiKeyEdit", QStringLiteral("sms-key"));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Messaging Settings Saved"));
    const GatewayConfig held = CommunicationGatewayManager::instance().config();
    QCOMPARE(held.emailProvider, QStringLiteral("office365"));
    QCOMPARE(held.emailDeliveryMode, QStringLiteral("smtp"));
    QCOMPARE(held.smtpPort, saved);
    QCOMPARE(held.smtpPassword, QStringLiteral("app-pass"));
    QCOMPARE(stored(QStringLiteral("smtp_port")), QString::number(saved));
    // The prefix shows that the key is stored sealed, not as typed. It differs from the "enc:v1:"
    // of the staff password, so the two kinds of stored secret can be told apart by their
    // beginning.
    QVERIFY(stored(QStringLiteral("sms_api_key")).startsWith(QLatin1String("school:v1:")));
    QCOMPARE(textOf(page, "smtpPortEdit"), QString::number(saved));
    QCOMPARE(textOf(page, "smtpHostEdit"), QStringLiteral("smtp.office365.com"));
}

// The gateway manager's refusal has to come back as a single box, and the rejected value must not
// have reached the store by then.
void TestSettingsPage::refusedGatewaySaveIsReported()
{
    SettingsPage page;
    // A control character would add a header of its own to every request.
    typeInto(page, "smsSenderIdEdit", QStringLiteral("Green\nfield"));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QCOMPARE(stored(QStringLiteral("sms_sender_id")), QStringLiteral("<none>"));
}

// An endpoint that would carry its key in clear is said under the field as
// it is typed, and the save refuses it; https, and plain http to this
// computer, raise no note.
void TestSettingsPage::plainHttpEndpointIsSaidWhereTyped_data()
{
    // The third column decides everything the body expects: the note under the field, the kind of
    // box, and whether the address is stored. The rows vary the two things that count, the scheme
    // and whether the host is this computer.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("SMS over plain http to a LAN address") << "smsEndpointEdit"
                                                          << "http://192.168.1.20/sms" << true;
    QTest::newRow("WhatsApp over plain http to a name") << "whatsAppEndpointEdit"
                                                        << "http://wa.example.net/send" << true;
    QTest::newRow("SMS over https") << "smsEndpointEdit"
                                    << "https://sms.example.net/send" << false;
    QTest::newRow("SMS over plain http to this computer") << "smsEndpointEdit"
                                                          << "http://127.0.0.1:8080/sms" << false;
    QTest::newRow("WhatsApp over plain http to localhost") << "whatsAppEndpointEdit"
                                                           << "http://localhost:8080/wa" << false;
}

void TestSettingsPage::plainHttpEndpointIsSaidWhereTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    SettingsPage page;
    // The note is found by its field's name with "Note" added, so a renamed field needs its note
    // renamed as well. The temporary byte array lives until the call ends, which is long enough
    // for the lookup.
    auto *note = child<QLabel>(page, (field + QStringLiteral("Note")).toLatin1().constData());
    // isHidden() is asked because the page is not shown, and isVisible() would be false for the
    // note either way. It starts hidden, so the next check shows that typing alone, without a
    // save, brings it up.
    QVERIFY(note->isHidden());
    typeInto(page, field.toLatin1().constData(), typed);
    QCOMPARE(!note->isHidden(), refused);
    if (refused)
        QVERIFY2(note->text().contains(QLatin1String("plain http")), qPrintable(note->text()));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->last().kind, refused ? PromptKind::Critical : PromptKind::Information);
    // The field and the setting have different names, so the key is derived here from the row's
    // field. One save button covers both endpoints.
    const QString key = field == QLatin1String("smsEndpointEdit") ? QStringLiteral("sms_endpoint")
                                                                  : QStringLiteral("whatsapp_endpoint");
    if (refused) {
        QVERIFY2(
            prompts->last().text.contains(QLatin1String("plain http")), qPrintable(prompts->last().text));
        QCOMPARE(stored(key), QStringLiteral("<none>"));
    } else {
        QCOMPARE(stored(key), typed);
    }
}

// The ports in curly brackets are placeholders that the body replaces with the peer's real ones,
// in the typed fields as well as in the expected text. In the fields column the part before the
// equals sign is the widget's name.
void TestSettingsPage::connectionTestsUseTheUnsavedForm_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // "objectName=value"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    // Shared by the two login rows, which differ in the password alone. What changes between them
    // can therefore only come from the peer's answer to it.
    const QStringList smtp{"smtpHostEdit=127.0.0.1", "smtpUsernameEdit=school", "smtpPortEdit={implicit}"};
    QTest::newRow("SMTP login verified")
        << "testEmailButton" << smtp + QStringList{"smtpPasswordEdit=Kilimanjaro-5895"}
        << "Email Connection Verified"
        << "Live TLS email authentication verified against 127.0.0.1:{implicit}.";
    QTest::newRow("SMTP password refused")
        << "testEmailButton" << smtp + QStringList{"smtpPasswordEdit=wrong"} << "Email Connection Check"
        << "SMTP authentication failed: 535 5.7.8 Authentication credentials invalid";
    // The phone belongs to the profile card and has not been saved. Its appearance in the message,
    // with "+254 712 345 678" reduced to 254712345678, shows that the test reads the form and
    // normalizes the number.
    QTest::newRow("SMS gateway reachable with the unsaved phone")
        << "testSmsButton"
        << QStringList{"smsApiKeyEdit=s-1", "smsEndpointEdit=https://127.0.0.1:{https}/send",
               "phoneEdit=+254 712 345 678"}
        << "SMS Connection Verified"
        << "Live HTTPS gateway reachable at https://127.0.0.1:{https}/send (Provider: mspace, Sender ID: "
           "Orvanta, "
           "Normalized Phone: 254712345678).";
    // Plain http is accepted here because the address is this computer's own. The port is the one
    // that was released in initTestCase(), so the refusal comes at once and does not use up the
    // timeout.
    QTest::newRow("SMS gateway closed")
        << "testSmsButton"
        << QStringList{"smsApiKeyEdit=s-1", "smsEndpointEdit=http://127.0.0.1:{closed}/send"}
        << "SMS Connection Check"
        << "TCP connection failed to 127.0.0.1:{closed} (Connection refused). SMS address tested: "
           "http://127.0.0.1:{closed}/send";
    QTest::newRow("WhatsApp reachable without a phone")
        << "testWhatsAppButton"
        << QStringList{"whatsAppApiKeyEdit=w-1", "whatsAppEndpointEdit=https://127.0.0.1:{https}/wa"}
        << "WhatsApp Connection Verified"
        << "Live WhatsApp TLS endpoint reachable at https://127.0.0.1:{https}/wa?action=send (Phone: ).";
    // A key of blanks counts as missing. The check comes before any connection, so this row needs
    // neither an endpoint nor a port.
    QTest::newRow("WhatsApp key missing")
        << "testWhatsAppButton" << QStringList{"whatsAppApiKeyEdit=  "} << "WhatsApp Connection Check"
        << "Please enter your WhatsApp API Key / Bearer Token before testing.";
}

void TestSettingsPage::connectionTestsUseTheUnsavedForm()
{
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, title);
    QFETCH(QString, message);
    // Takes its text by value because replace() changes it in place and the fetched rows are to
    // stay as they are. It is used on what is typed and again on the expected message, so both
    // always carry the same ports.
    auto fill = [this](QString text) {
        text.replace(QLatin1String("{implicit}"), QString::number(m_peer->ports().implicitTlsSmtp));
        text.replace(QLatin1String("{https}"), QString::number(m_peer->ports().https));
        text.replace(QLatin1String("{closed}"), QString::number(m_closedPort));
        return text;
    };
    SettingsPage page;
    // Selected before the fields are filled, since the e-mail test would otherwise use the default
    // way of sending, json_api, and not log in to the SMTP server.
    choose(page, "emailDeliveryCombo", QStringLiteral("smtp"));
    // The value is everything after the first equals sign, so a value that contains one itself is
    // not cut short.
    for (const QString &field : fields)
        typeInto(page, field.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
            fill(field.section(QLatin1Char('='), 1)));
    prompts->accept();
    click(page, button.toLatin1().constData());
    // The network answers while the event loop runs, so the result box may come after the click
    // has returned. The wait ends as soon as there is one prompt; its fifteen seconds are only the
    // upper limit.
    QTRY_COMPARE_WITH_TIMEOUT(prompts->count(), 1, 15000);
    QCOMPARE(prompts->last().title, title);
    QCOMPARE(prompts->last().text, fill(message));
    // A test stores nothing.
    QCOMPARE(stored(QStringLiteral("email_delivery_mode")), QStringLiteral("<none>"));
    // The form says smtp, the manager still says json_api: the test worked on a copy built from
    // the form and did not put it into force.
    QCOMPARE(CommunicationGatewayManager::instance().config().emailDeliveryMode, QStringLiteral("json_api"));
}

// Three runs of the same button: given up at the password, completed, and sent to a folder that
// does not exist. Each needs its own queue of answers, in the order of file, password and final
// box.
void TestSettingsPage::backupIsCreatedWithItsProposedName()
{
    SettingsPage page;
    const QString path = env->path(QStringLiteral("out.orvbackup"));
    // A cancelled password prompt writes nothing.
    prompts->choose(path).cancel();
    click(page, "createBackupButton");
    QCOMPARE(prompts->requests().at(0).kind, PromptKind::SaveFile);
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Create School Backup"));
    // The date in the proposed name is that of the fixed clock set in init(), so it does not
    // change with the day the test is run.
    QCOMPARE(prompts->requests().at(0).directory, QStringLiteral("Orvanta_Backup_2026_03_05.orvbackup"));
    QCOMPARE(prompts->requests().at(0).filter, QStringLiteral("Orvanta Backup (*.orvbackup)"));
    QCOMPARE(prompts->requests().at(1).echoMode, QLineEdit::Password);
    QVERIFY(!QFileInfo::exists(path));

    // The empty string is the answer to the password prompt and is not the same as cancelling it.
    // The backup is still made, and the last check shows that it is an encrypted file even so.
    prompts->choose(path).choose(QString()).accept();
    click(page, "createBackupButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Backup Created"));
    QCOMPARE(prompts->last().text, QStringLiteral("Created protected school backup file:\n%1").arg(path));
    QVERIFY(SecurityUtils::isEncryptedBackupFile(path));

    // An unwritable place is a failure, never a success.
    const QString nowhere = env->path(QStringLiteral("missing/folder/out.orvbackup"));
    prompts->choose(nowhere).choose(QStringLiteral("pw")).accept();
    click(page, "createBackupButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Backup Failed"));
}

// Here the page is built by the program's own page container, because the point is what happens
// around it: one restore, one announcement, and a page that shows the restored school without
// being told by this test.
void TestSettingsPage::restoreReplacesTheSchoolAndTellsEveryPage()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Restored Academy"));
    const QString backup = env->path(QStringLiteral("school.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("secret"), &error), qPrintable(error));
    // Changed after the backup was taken. The name in the file and the name in the store now
    // differ, which brings up the additional question about another school and makes the restored
    // name recognizable.
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Later Name"));

    QWidget window;
    MainWindowPages *pages = createProgramPages(&window);
    // Pages are built on demand. Building the one with this number is what makes the settings page
    // findable as a child of the window in the next line.
    QVERIFY(pages->ensureBuilt(10));
    auto *page = window.findChild<SettingsPage *>();
    QVERIFY(page);
    QCOMPARE(textOf(*page, "schoolNameEdit"), QStringLiteral("Later Name"));
    // Every page hears it through the store's announcement.
    QSignalSpy everyPage(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed);

    // The backup names the school as it was called then: asked first.
    prompts->choose(backup)
        .press(QMessageBox::Yes)
        .press(QMessageBox::Yes)
        .choose(QStringLiteral("secret"))
        .accept();
    // This one press uses up all five answers: the file, yes to the other school, yes to the
    // restore itself, the password and the closing box. The requests are compared by position, so
    // their order is part of what is tested.
    click(page, "restoreBackupButton");
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Restore School Backup"));
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("Backup of Another School"));
    // The same question as the Backup page's, also after the other school's.
    QCOMPARE(prompts->requests().at(2).title, QStringLiteral("Confirm School Restore"));
    QCOMPARE(prompts->requests().at(3).title, QStringLiteral("Backup Password"));
    QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    // The box has to name the copy of the replaced data that was put aside, since that is the way
    // back from a restore made by mistake.
    QVERIFY(prompts->last().text.contains(db.restoreSafetyBackupPath()));
    QCOMPARE(textOf(*page, "schoolNameEdit"), QStringLiteral("Restored Academy"));
    // The full list is compared: exactly one announcement, of the kind Restored. A second one
    // would make the pages reload twice.
    QCOMPARE(announced(everyPage), QList<OpenSchoolChange>{OpenSchoolChange::Restored});
}

// The password column also carries the user's decisions, in angle brackets: cancelled at the
// password, no to the other school's backup, no to the restore itself. Where the error is empty
// the user stopped the restore, and no failure box is expected.
void TestSettingsPage::refusedRestoresChangeNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password"); // "<cancel>": the prompt is cancelled
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong password")
        << "backup"
        << "wrong"
        << "Unable to unlock backup file (wrong password, modified file, or not a "
           "valid Orvanta vault).";
    // The file carries the backup's extension but holds a closing package. The message must name
    // what it really is, so the content has to be looked at and not just the name.
    QTest::newRow("closing package with the backup extension")
        << "package"
        << ""
        << "This file is an offline Period-Closing Package (.orvclose). Use 'Import & Apply Period-Closing "
           "Package' so live student payments and admissions are preserved.";
    QTest::newRow("missing file") << "missing"
                                  << ""
                                  << "Selected backup file does not exist or is invalid.";
    QTest::newRow("password prompt cancelled") << "backup"
                                               << "<cancel>"
                                               << "";
    QTest::newRow("another school's backup, not confirmed") << "backup"
                                                            << "<no>"
                                                            << "";
    QTest::newRow("restore not confirmed") << "backup"
                                           << "<no restore>"
                                           << "";
}

// In the rows with a real backup the school is renamed after it is made, so the question about
// another school comes up. The path starts as that of a file nobody creates, which is what the
// "missing" row uses.
void TestSettingsPage::refusedRestoresChangeNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, error);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Backed Up"));
    QString path = env->path(QStringLiteral("missing.orvbackup"));
    QString reason;
    if (file == QLatin1String("backup")) {
        path = env->path(QStringLiteral("school.orvbackup"));
        QVERIFY2(db.createEncryptedBackup(path, QStringLiteral("secret"), &reason), qPrintable(reason));
    } else if (file == QLatin1String("package")) {
        path = env->path(QStringLiteral("closing.orvbackup"));
        PeriodCloseRequest request;
        request.targetYear = QStringLiteral("2026");
        request.targetTerm = QStringLiteral("Term 2");
        QVERIFY2(db.exportPeriodClosePackage(path, request, QString(), &reason), qPrintable(reason));
    }
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Current Name"));
    SettingsPage page;
    QSignalSpy restored(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed);
    typeInto(page, "mottoEdit", QStringLiteral("typed, not saved"));
    // A backup names "Backed Up", another school than "Current Name".
    prompts->choose(path);
    // The script has to match the row's path through the dialogs. For the wrong password it is the
    // file, yes, yes, the password and the box. After "<no>" nothing more is queued, and after
    // "<no restore>" the queue ends one answer later.
    if (file == QLatin1String("backup"))
        prompts->press(password == QLatin1String("<no>") ? QMessageBox::No : QMessageBox::Yes);
    // Every restore asks "Confirm School Restore" before its password.
    if (password != QLatin1String("<no>"))
        prompts->press(password == QLatin1String("<no restore>") ? QMessageBox::No : QMessageBox::Yes);
    // Both refusals begin with "<no", so one test covers them: the password prompt is not reached,
    // and an answer queued for it would be left over.
    if (password == QLatin1String("<cancel>"))
        prompts->cancel();
    else if (!password.startsWith(QLatin1String("<no")))
        prompts->choose(password).accept();
    click(page, "restoreBackupButton");
    if (!error.isEmpty()) {
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Failed"));
        QCOMPARE(prompts->last().text, error);
    }
    // Three signs that nothing happened: no announcement, the current school's name still in the
    // store, and a typed but unsaved motto still in the form. The last would be lost if the page
    // reloaded after a restore that did not take place.
    QCOMPARE(restored.count(), 0);
    QCOMPARE(stored(QStringLiteral("school_name")), QStringLiteral("Current Name"));
    QCOMPARE(textOf(page, "mottoEdit"), QStringLiteral("typed, not saved"));
}

// Registers twice, then removes. The second press must report the same as the first, so
// registering over an existing registration is no error and adds nothing to the message.
void TestSettingsPage::desktopRegistrationRoundTrip()
{
    SettingsPage page;
    prompts->accept().accept();
    click(page, "installShortcutsButton");
    const QString first = prompts->last().text;
    click(page, "installShortcutsButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("App Shortcuts"));
    QCOMPARE(prompts->last().text, first);
    // The three badges are checked by their ending and their colour, since the words before the
    // colon differ. One press has to turn them all active.
    for (const char *badge : {"appMenuBadge", "urlSchemeBadge", "fileTypeBadge"}) {
        QVERIFY2(textOf(page, badge).endsWith(QLatin1String(": ACTIVE")), badge);
        QVERIFY(child<QLabel>(page, badge)->styleSheet().startsWith(QLatin1String("background: #dcfce7;")));
    }
    QCOMPARE(textOf(page, "urlSchemeBadge"), QStringLiteral("Direct School Links (orvanta://): ACTIVE"));

    auto *autostart = child<QCheckBox>(page, "autostartCheck");
    // Setting the box runs the page's slot, which writes the file. The box is read again
    // afterwards because the page sets it from what is really on disk, as the next test shows for
    // a write that fails.
    autostart->setChecked(true);
    QVERIFY(QFileInfo::exists(DesktopIntegration::autostartEntryPath()));
    QVERIFY(autostart->isChecked());

    // Removal takes away more than the shortcuts. The autostart entry created just above must go
    // too, and the check box has to follow it.
    prompts->accept();
    click(page, "removeShortcutsButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(textOf(page, "appMenuBadge"), QStringLiteral("Start / Applications Menu: NOT SET UP"));
    // Removing the registration also ends the start at login.
    QVERIFY(!autostart->isChecked());
    QVERIFY(!QFileInfo::exists(DesktopIntegration::autostartEntryPath()));
}

// Both failures are made by putting a plain file where a folder belongs. Nothing can be created
// below a file, not even by an administrator, whom missing permissions would not stop.
void TestSettingsPage::refusedDesktopWritesShowTheRealState()
{
    SettingsPage page;
    // The configuration folder is a file: the autostart entry cannot be written.
    const QString config = env->path(QStringLiteral("config"));
    QVERIFY(QDir(config).removeRecursively());
    QFile blocker(config);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto *autostart = child<QCheckBox>(page, "autostartCheck");
    autostart->setChecked(true);
    // The write failed, so the box must not stay ticked. No prompt appears for it; the box going
    // back is the whole answer, whereas the registration below reports its failure in a warning.
    QVERIFY(!autostart->isChecked());
    QCOMPARE(prompts->count(), 0);

    // The data folder is a file: registration fails and says so as a warning.
    const QString data = env->path(QStringLiteral("data"));
    QVERIFY(QDir(data).removeRecursively());
    QFile dataBlocker(data);
    QVERIFY(dataBlocker.open(QIODevice::WriteOnly));
    dataBlocker.close();
    prompts->accept();
    click(page, "installShortcutsButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("App Shortcuts"));
    QVERIFY(prompts->last().text.startsWith(QLatin1String("Desktop registration failed: ")));
    // The badge is worked out from what is on disk, so a failed registration still reads as not
    // set up.
    QCOMPARE(textOf(page, "appMenuBadge"), QStringLiteral("Start / Applications Menu: NOT SET UP"));
}

// loadSettings() has two meanings. On a page that stays shown it refreshes what nobody has edited
// and keeps the rest; on a page that was left and is shown again it loads everything and drops the
// edits. The test goes through both and then through the reload that follows a save of one card.
void TestSettingsPage::reloadOnThePageKeepsEdits()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Stored Name"));
    SettingsPage page;
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    typeInto(page, "schoolNameEdit", QStringLiteral("Typed Name"));
    typeInto(page, "smtpHostEdit", QStringLiteral("mail.typed.test"));
    choose(page, "smsProviderCombo", QStringLiteral("termii"));
    // Filled in by the provider's pick and not typed. It still belongs to the user's edit and has
    // to survive the reload together with the pick.
    const QString typedEndpoint = textOf(page, "smsEndpointEdit");
    typeInto(page, "mottoEdit", QStringLiteral("Typed Motto"));
    // Another writer moves the motto: the edit stays (its save names it).
    db.setSetting(QStringLiteral("school_motto"), QStringLiteral("New Motto"));
    page.loadSettings();
    QCOMPARE(textOf(page, "schoolNameEdit"), QStringLiteral("Typed Name"));
    QCOMPARE(textOf(page, "smtpHostEdit"), QStringLiteral("mail.typed.test"));
    QCOMPARE(child<QComboBox>(page, "smsProviderCombo")->currentData().toString(), QStringLiteral("termii"));
    QCOMPARE(textOf(page, "smsEndpointEdit"), typedEndpoint);
    QCOMPARE(textOf(page, "mottoEdit"), QStringLiteral("Typed Motto"));
    // Unedited fields follow the store.
    db.setSetting(QStringLiteral("school_vision"), QStringLiteral("A new vision"));
    page.loadSettings();
    QCOMPARE(textOf(page, "visionEdit"), QStringLiteral("A new vision"));
    QCOMPARE(textOf(page, "schoolNameEdit"), QStringLiteral("Typed Name"));

    // Coming back to the page loads everything.
    page.hide();
    page.show();
    page.loadSettings();
    QCOMPARE(textOf(page, "schoolNameEdit"), QStringLiteral("Stored Name"));
    QCOMPARE(child<QComboBox>(page, "smsProviderCombo")->currentData().toString(), QStringLiteral("mspace"));

    // The reload after a card's save shows what that card stored; what is
    // typed in another card stays.
    typeInto(page, "smtpHostEdit", QStringLiteral("mail.typed.test"));
    typeInto(page, "campusEdit", QStringLiteral("  Karen Campus  "));
    prompts->accept();
    click(page, "saveCampusButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Campus Settings Saved"));
    QCOMPARE(textOf(page, "campusEdit"), QStringLiteral("Karen Campus"));
    QCOMPARE(textOf(page, "smtpHostEdit"), QStringLiteral("mail.typed.test"));
}

// Each row stores another desk's currency or symbol and then picks TZS here. What matters is when
// the other value arrived, before or after the card was loaded, and whether it was the currency
// itself that moved or only its symbol.
void TestSettingsPage::regionalCardComparesAgainstTheStore_data()
{
    QTest::addColumn<bool>("beforeLoad"); // stored by another desk before the card loaded, else meanwhile
    QTest::addColumn<QString>("code");    // what the other desk stored
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("refusal"); // how the refusal begins; empty: applied
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<QString>("storedSymbol");
    // This program still runs shillings in memory: the card read what was
    // stored, so choosing TZS is no change made meanwhile.
    QTest::newRow("another currency stored before the card loaded") << true << "UGX"
                                                                    << "USh" << QString() << "TZS"
                                                                    << "TSh";
    // The currency moved while the card was open: refused by the currency
    // alone, never by the symbol its pick filled in.
    QTest::newRow("another currency stored while the card was open")
        << false << "UGX"
        << "USh"
        << "The currency of the regional settings changed to \u201cUGX\u201d while this form was open; "
           "you entered \u201cTZS\u201d. Nothing was saved."
        << "UGX"
        << "USh";
    // Only the symbol moved: the pick's symbol follows the picked currency.
    QTest::newRow("another symbol stored while the card was open") << false << "KES"
                                                                   << "Ksh." << QString() << "TZS"
                                                                   << "TSh";
}

// The regional card compared against what this program held in memory, and
// a symbol filled in by the currency's pick counted as typed: choosing TZS
// was refused naming a symbol the user never typed.
void TestSettingsPage::regionalCardComparesAgainstTheStore()
{
    QFETCH(bool, beforeLoad);
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QFETCH(QString, refusal);
    QFETCH(QString, storedCode);
    QFETCH(QString, storedSymbol);
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(LocalizationManager::instance()->currencyCode(), QStringLiteral("KES"));
    // Writes the two settings to the database and does not reload the localization manager, which
    // therefore goes on holding shillings. A QVERIFY that fails inside the lambda returns from the
    // lambda, not from the test.
    const auto storeElsewhere = [&] {
        QVERIFY(db.setSettings(
            {{QStringLiteral("currency_code"), code}, {QStringLiteral("currency_symbol"), symbol}}));
    };
    if (beforeLoad)
        storeElsewhere();
    SettingsPage page;
    auto *currency = child<QComboBox>(page, "currencyCombo");
    // The card must show the stored currency even though the program's memory still says KES. In
    // the other rows the page is loaded by now, so the write comes too late for it to see.
    if (beforeLoad) {
        QCOMPARE(currency->currentData().toString(), code);
        QCOMPARE(textOf(page, "currencySymbolEdit"), symbol);
    } else {
        storeElsewhere();
    }
    currency->setCurrentIndex(currency->findData(QStringLiteral("TZS")));
    // The symbol comes from the pick. It must not be treated as something the user typed, or the
    // save would weigh it against the other desk's symbol as a conflict of its own.
    QCOMPARE(textOf(page, "currencySymbolEdit"), QStringLiteral("TSh"));
    prompts->accept();
    click(page, "applyLocalizationButton");
    if (refusal.isEmpty()) {
        QCOMPARE(prompts->last().title, QStringLiteral("Settings Applied"));
    } else {
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.startsWith(refusal), qPrintable(prompts->last().text));
        // The box may name the currency but not the symbol, which is a consequence of it. The pick
        // stays selected, so the user can press Apply again without choosing anew.
        QVERIFY(!prompts->last().text.contains(QStringLiteral("symbol")));
        QCOMPARE(currency->currentData().toString(), QStringLiteral("TZS"));
    }
    QCOMPARE(stored(QStringLiteral("currency_code")), storedCode);
    QCOMPARE(stored(QStringLiteral("currency_symbol")), storedSymbol);
}

// At least one field from each of the four cards that save this way. A row names the widget, its
// key, its button and the title of success, then the value from the other desk, the typed value
// and how the refusal must begin.
void TestSettingsPage::typedFieldSurvivesReloadAndRefusal_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("saveButton");
    QTest::addColumn<QString>("savedTitle");
    QTest::addColumn<QString>("meanwhile"); // stored by another desk while the user types
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // how the refusal begins
    const QString profile = QStringLiteral("Settings Saved");
    const QString gateways = QStringLiteral("Messaging Settings Saved");
    QTest::newRow("profile: motto")
        << "mottoEdit"
        << "school_motto"
        << "saveProfileButton" << profile << "New Motto"
        << "Typed Motto"
        << "The motto of the school profile changed to \u201cNew Motto\u201d while "
           "this form was open; you entered \u201cTyped Motto\u201d.";
    QTest::newRow("campus: name") << "campusEdit"
                                  << "campus_name"
                                  << "saveCampusButton"
                                  << "Campus Settings Saved"
                                  << "Karen Campus"
                                  << "Westlands Branch"
                                  << "The campus name of the campus settings changed to \u201cKaren "
                                     "Campus\u201d while this form was open; you entered \u201cWestlands "
                                     "Branch\u201d.";
    QTest::newRow("regional: currency symbol")
        << "currencySymbolEdit"
        << "currency_symbol"
        << "applyLocalizationButton"
        << "Settings Applied"
        << "KSh."
        << "Sh"
        << "The currency symbol of the regional settings changed to \u201cKSh.\u201d while this form was "
           "open; you entered \u201cSh\u201d.";
    QTest::newRow("gateways: SMTP host") << "smtpHostEdit"
                                         << "smtp_host"
                                         << "saveGatewaysButton" << gateways << "mail.other.test"
                                         << "mail.typed.test"
                                         << "The SMTP host of the messaging gateways changed to "
                                            "\u201cmail.other.test\u201d while this form was open; you "
                                            "entered \u201cmail.typed.test\u201d.";
    // A port is a number, so the refusal gives it without the quotes that surround the texts in
    // the other rows.
    QTest::newRow("gateways: SMTP port") << "smtpPortEdit"
                                         << "smtp_port"
                                         << "saveGatewaysButton" << gateways << "2525"
                                         << "587"
                                         << "The SMTP port of the messaging gateways changed to 2525 while "
                                            "this form was open; you entered 587.";
    // A credential is named, never shown.
    QTest::newRow("gateways: SMTP password")
        << "smtpPasswordEdit"
        << "smtp_password"
        << "saveGatewaysButton" << gateways << "Other-Desk-Secret"
        << "Typed-Secret"
        << "The SMTP password of the messaging gateways changed to \u201canother value (not shown)\u201d "
           "while this form was open; you entered \u201ca value of yours (not shown)\u201d.";
    QTest::newRow("gateways: SMS sender id") << "smsSenderIdEdit"
                                             << "sms_sender_id"
                                             << "saveGatewaysButton" << gateways << "OTHERDESK"
                                             << "TYPEDID"
                                             << "The SMS sender ID of the messaging gateways changed to "
                                                "\u201cOTHERDESK\u201d while this form was open; you "
                                                "entered \u201cTYPEDID\u201d.";
}

// The window reloads the shown page 300 ms after a phone's posting, a punch
// or any write; a value stored meanwhile replaced what the user was typing,
// and the gateways' save wrote the whole form over another desk's settings.
// A field being edited keeps its text across the reload, the save refuses
// naming what changed meanwhile and keeps the typing, and Save again writes
// it knowingly; a field left alone follows what is stored.
void TestSettingsPage::typedFieldSurvivesReloadAndRefusal()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, saveButton);
    QFETCH(QString, savedTitle);
    QFETCH(QString, meanwhile);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    // The SMTP password is the one row whose stored form is not the value itself. It has to be
    // encrypted before it is stored on behalf of the other desk, opened before it is compared, and
    // searched for in the refusal.
    const bool credential = key == QLatin1String("smtp_password");
    const auto storedValue = [&] {
        const QString value = stored(key);
        return credential ? SchoolSeal::open(value, key).value : value;
    };
    // The profile's save asks for a name first.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Greenfield Academy")));
    SettingsPage page;
    // The page has to be shown, because the typing is protected only on a page that stays in view
    // during the reload.
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *edit = child<QLineEdit>(page, qPrintable(field));
    QVERIFY(edit);

    // The typing comes before the other desk's write and the reload, so the page still compares
    // with what it read when it was built.
    edit->setText(typed);
    QString value = meanwhile;
    if (credential)
        QVERIFY(SecurityUtils::encryptSettingValue(meanwhile, &value));
    // The vision is written together with the contested key as a control. Nobody typed in it, so
    // it must follow the store in the very reload that leaves the edited field alone.
    QVERIFY(
        db.setSettings({{key, value}, {QStringLiteral("school_vision"), QStringLiteral("Another vision")}}));
    page.loadSettings();
    QCOMPARE(edit->text(), typed);
    // A field nobody typed in shows what stands now.
    QCOMPARE(textOf(page, "visionEdit"), QStringLiteral("Another vision"));

    prompts->accept();
    click(page, qPrintable(saveButton));
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QVERIFY2(prompts->last().text.startsWith(refusal), qPrintable(prompts->last().text));
    // Neither the user's password nor the other desk's may be readable in the box, which names the
    // field and says that the values are not shown.
    if (credential)
        QVERIFY(!prompts->last().text.contains(typed) && !prompts->last().text.contains(meanwhile));
    QCOMPARE(edit->text(), typed);
    // The refused save has written nothing over the other desk's value. Together with the line
    // above, both versions still exist: one in the form, one in the store.
    QCOMPARE(storedValue(), meanwhile);

    // Reloaded under the refused card, the typing stays.
    page.loadSettings();
    QCOMPARE(edit->text(), typed);

    // Saved again: the typed value is written over what the user was told.
    prompts->accept();
    click(page, qPrintable(saveButton));
    QCOMPARE(prompts->last().title, savedTitle);
    QCOMPARE(storedValue(), typed);
    QCOMPARE(edit->text(), typed);
    // Stored, it is no longer an edit: the next value stored elsewhere shows.
    QString later = QStringLiteral("9") + meanwhile;
    // A digit put in front gives a new value for most fields, "9New Motto" for example. For the
    // port it would make 92525, which is above the highest port, 65535, so a valid number is used
    // instead.
    if (key == QLatin1String("smtp_port"))
        later = QStringLiteral("2526");
    value = later;
    if (credential)
        QVERIFY(SecurityUtils::encryptSettingValue(later, &value));
    QVERIFY(db.setSettings({{key, value}}));
    // For the symbol the localization manager is brought up to the store before the page reloads,
    // so memory and database agree on the new value.
    if (key == QLatin1String("currency_symbol"))
        LocalizationManager::instance()->loadFromSettings();
    page.loadSettings();
    // The save ended the edit, so this reload treats the field like one nobody touched. If the
    // page still took it for typed, the old text would stand here.
    QCOMPARE(edit->text(), later);
}

// One row for each of the five credentials on the gateway card. They share the body, because a
// credential that cannot be opened has to be treated alike whichever field it belongs to.
void TestSettingsPage::credentialStoredElsewhereSurvivesAnotherFieldsSave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::newRow("e-mail API key") << "emailApiKeyEdit"
                                    << "email_api_key";
    QTest::newRow("SMTP password") << "smtpPasswordEdit"
                                   << "smtp_password";
    QTest::newRow("SMS API key") << "smsApiKeyEdit"
                                 << "sms_api_key";
    QTest::newRow("SMS API secret") << "smsApiSecretEdit"
                                    << "sms_api_secret";
    QTest::newRow("WhatsApp API key") << "whatsAppApiKeyEdit"
                                      << "whatsapp_api_key";
}

// A key or password saved on another computer is sealed with that
// computer's key: it reads back empty here. The gateway card's save of
// another field wrote the empty field back over it, and every desk lost the
// credential; saved in the meanwhile by that computer, it was wiped too.
void TestSettingsPage::credentialStoredElsewhereSurvivesAnotherFieldsSave()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    DatabaseManager &db = DatabaseManager::instance();
    // Sealed elsewhere: the shape of a stored credential, no key of this computer opens it.
    const QString elsewhere = QStringLiteral("enc:v1:%1.%2.%3")
                                  .arg(QString::fromLatin1(QByteArray(12, 'i').toBase64()),
                                      QString::fromLatin1(QByteArray(16, 't').toBase64()),
                                      QString::fromLatin1(QByteArray("sealed on the office pc").toBase64()));
    // Confirms the premise first: this computer gets an empty text for the value. Otherwise the
    // field would show something and the test would prove nothing.
    QVERIFY(SecurityUtils::decryptSettingValue(elsewhere).isEmpty());
    QVERIFY(db.setSetting(key, elsewhere));
    SettingsPage page;
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // An empty field normally means that nothing is stored. Here it stands for a value that cannot
    // be read, and the page has to keep the two apart when it saves.
    QCOMPARE(textOf(page, qPrintable(field)), QString());

    typeInto(page, "smtpHostEdit", QStringLiteral("mail.typed.test"));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Messaging Settings Saved"));
    QCOMPARE(stored(QStringLiteral("smtp_host")), QStringLiteral("mail.typed.test"));
    // The save was for the SMTP host. The credential is compared in its stored form, character by
    // character, so even sealing it anew or replacing it by an empty text would be noticed.
    QCOMPARE(stored(key), elsewhere);

    // Sealed again by that computer while the card stands open here: still
    // empty here, and still not this save's to wipe.
    const QString resealed = QString(elsewhere).replace(QLatin1Char('i'), QLatin1Char('j'));
    QVERIFY(db.setSetting(key, resealed));
    typeInto(page, "senderNameEdit", QStringLiteral("Bursar's Office"));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Messaging Settings Saved"));
    QCOMPARE(stored(key), resealed);

    // Typed here, the user's own value is what is stored.
    typeInto(page, qPrintable(field), QStringLiteral("Typed-Here-Secret"));
    prompts->accept();
    click(page, "saveGatewaysButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Messaging Settings Saved"));
    QCOMPARE(SchoolSeal::open(stored(key), key).value, QStringLiteral("Typed-Here-Secret"));
}

void TestSettingsPage::typedFieldMeetsAnotherWriter_data()
{
    // The scenario names are the switch for the body: each selects its own branch there, and the
    // last branch takes any name the others do not. A new row therefore needs its own branch above
    // it.
    QTest::addColumn<QString>("scenario");
    // typed back: the user typed and then typed back what was read.
    QTest::newRow("typed back to what was read follows the store") << "typed back";
    QTest::newRow("cleared to empty is an edit") << "cleared";
    QTest::newRow("changed again after the refusal is refused again") << "changed again";
    QTest::newRow("another school opened under the page drops the typing") << "sandbox";
}

// One step beyond a single other writer: what the user's typing is worth
// when it ends where it began, when it is an empty field, when the other
// desk moves on after the refusal, and when the school itself is another.
void TestSettingsPage::typedFieldMeetsAnotherWriter()
{
    QFETCH(QString, scenario);
    DatabaseManager &db = DatabaseManager::instance();
    const QString key = QStringLiteral("school_motto");
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Greenfield Academy")));
    QString backup;
    // The backup is taken while the motto is the client's. The motto is changed right afterwards,
    // so the open school and the one in the file can be told apart by this one field.
    if (scenario == QLatin1String("sandbox")) {
        QVERIFY(db.setSetting(key, QStringLiteral("Client Motto")));
        backup = env->path(QStringLiteral("client.orvbackup"));
        QString error;
        QVERIFY2(db.createEncryptedBackup(backup, &error), qPrintable(error));
    }
    QVERIFY(db.setSetting(key, QStringLiteral("Read Motto")));
    SettingsPage page;
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *motto = child<QLineEdit>(page, "mottoEdit");
    QVERIFY(motto);
    QCOMPARE(motto->text(), QStringLiteral("Read Motto"));

    if (scenario == QLatin1String("typed back")) {
        // Two changes that end where they began. Whether a field is edited depends on its text
        // compared with what was read, not on whether it was ever touched, so the other desk's
        // motto may take its place.
        motto->setText(QStringLiteral("Typed Motto"));
        motto->setText(QStringLiteral("Read Motto"));
        QVERIFY(db.setSetting(key, QStringLiteral("Other Desk Motto")));
        page.loadSettings();
        QCOMPARE(motto->text(), QStringLiteral("Other Desk Motto"));
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Settings Saved"));
        QCOMPARE(stored(key), QStringLiteral("Other Desk Motto"));
    } else if (scenario == QLatin1String("cleared")) {
        // An empty text differs from the one that was read and so counts as an edit. It is kept
        // across the reload, refused like any other conflict, and finally stored as empty by the
        // second save.
        motto->clear();
        QVERIFY(db.setSetting(key, QStringLiteral("Other Desk Motto")));
        page.loadSettings();
        QCOMPARE(motto->text(), QString());
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.contains(QStringLiteral("\u201cOther Desk Motto\u201d")),
            qPrintable(prompts->last().text));
        QCOMPARE(stored(key), QStringLiteral("Other Desk Motto"));
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Settings Saved"));
        QCOMPARE(stored(key), QString());
    } else if (scenario == QLatin1String("changed again")) {
        // Three values follow one another in the store while the user keeps a single text in the
        // field. Consent given to overwrite the second does not extend to the third, so it takes a
        // further refusal and a third press before the typed motto is written.
        motto->setText(QStringLiteral("Typed Motto"));
        QVERIFY(db.setSetting(key, QStringLiteral("Second Motto")));
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        // The other desk moves on before Save again: what the user was told
        // is no longer what stands, so it is named again.
        QVERIFY(db.setSetting(key, QStringLiteral("Third Motto")));
        page.loadSettings();
        QCOMPARE(motto->text(), QStringLiteral("Typed Motto"));
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.contains(QStringLiteral("\u201cThird Motto\u201d")),
            qPrintable(prompts->last().text));
        QCOMPARE(stored(key), QStringLiteral("Third Motto"));
        prompts->accept();
        click(page, "saveProfileButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Settings Saved"));
        QCOMPARE(stored(key), QStringLiteral("Typed Motto"));
    } else {
        // Typed in two different cards, to show that opening another school drops edits on the
        // whole page and not just in the card whose field is compared first.
        motto->setText(QStringLiteral("Typed Motto"));
        typeInto(page, "smtpHostEdit", QStringLiteral("mail.typed.test"));
        QString error;
        QVERIFY2(db.openConsultantSandbox(backup, QString(), nullptr, &error), qPrintable(error));
        // The window reloads the page it shows.
        page.loadSettings();
        QCOMPARE(motto->text(), QStringLiteral("Client Motto"));
        // The expected host is asked of the manager, because what the other school has stored
        // there is not this test's concern. It only must not be the typed one.
        QCOMPARE(
            textOf(page, "smtpHostEdit"), CommunicationGatewayManager::instance().storedConfig().smtpHost);
        prompts->accept();
        click(page, "saveProfileButton");
        // The save pressed in the other school stores that school's motto, not the text typed for
        // the first. After leaving it, the first school still has the motto it had, so neither the
        // typing nor this save reached it.
        QCOMPARE(stored(key), QStringLiteral("Client Motto"));
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
        QCOMPARE(stored(key), QStringLiteral("Read Motto"));
    }
}

// Covers the buttons that open something else. The backup button only sends a signal, which the
// window answers, and brings up no prompt; the wizard and the feature request each open a dialog.
void TestSettingsPage::dialogsAndShortcutsOfTheButtons()
{
    SettingsPage page;
    QSignalSpy openBackup(&page, &SettingsPage::openBackupAndPeriodRequested);
    click(page, "openBackupPageButton");
    QCOMPARE(openBackup.count(), 1);
    QCOMPARE(prompts->count(), 0);

    typeInto(page, "schoolNameEdit", QStringLiteral("Typed"));
    // One cancel for each of the two dialogs opened below. The count at the end shows that each
    // press asked once.
    prompts->cancel().cancel();
    click(page, "launchWizardButton");
    QCOMPARE(prompts->last().kind, PromptKind::Dialog);
    // The page has to be the dialog's parent, which keeps the dialog above it and ties its
    // lifetime to the page's.
    QCOMPARE(prompts->last().parent, &page);
    // A cancelled wizard leaves the page as it was.
    QCOMPARE(textOf(page, "schoolNameEdit"), QStringLiteral("Typed"));
    click(page, "featureRequestButton");
    QCOMPARE(prompts->last().kind, PromptKind::Dialog);
    QCOMPARE(prompts->count(), 2);
}

void TestSettingsPage::desktopBadgesReadableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The badges get their colours while the page is built, so the mode matters during construction
// alone. It is set back at once, before the first check: a failing QVERIFY returns immediately,
// and the tests that follow must not inherit the dark mode.
void TestSettingsPage::desktopBadgesReadableInBothThemes()
{
    QFETCH(bool, dark);
    const bool wasDark = AppTheme::isDarkMode();
    AppTheme::setDarkMode(dark);
    SettingsPage page;
    AppTheme::setDarkMode(wasDark);
    for (const char *name : {"appMenuBadge", "urlSchemeBadge", "fileTypeBadge"}) {
        const QString sheet = child<QLabel>(page, name)->styleSheet();
        const QColor text = sheetColour(sheet, QStringLiteral("color"));
        const QColor behind = sheetColour(sheet, QStringLiteral("background"));
        // A ratio of 4.5 to 1 is the usual accessibility minimum for text of normal size. Both
        // colours are read from the badge's own style sheet, so the two themes are measured by the
        // same rule.
        QVERIFY2(contrastRatio(text, behind) >= 4.5, qPrintable(sheet));
        // A light badge on the dark theme's cards would glare.
        QVERIFY2((behind.lightness() < 80) == dark, qPrintable(sheet));
    }
}

// Creates the application object the widgets need and runs the test class. The class is declared
// in a source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
