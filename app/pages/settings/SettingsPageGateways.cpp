// The messaging gateways card of the settings page: the e-mail, SMS and
// WhatsApp forms, their provider defaults, the save and the three
// connectivity tests.
#include "app/pages/settings/FeatureRequestDialog.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

namespace orvanta {

namespace {

// Examples in the placeholders of the e-mail form.
const char kExampleSchool[] = "Greenfield Academy";
const char kExampleMailbox[] = "info@greenfieldacademy.ac.ke";
const char kExampleBursarMailbox[] = "bursar@greenfieldacademy.ac.ke";
// Carries its own "e.g.", unlike the names above, because it is used as a whole placeholder and is
// not put into a longer text.
const char kSenderPhoneHint[] = "e.g. +254 712 345 678";

// Looks the portal address up among the e-mail presets at each call, so the hints that quote it
// follow the preset list. Without a preset whose id is "mspace" the result is empty, and the hint
// simply ends after "generated at".
QString mspaceEmailPortal()
{
    const QList<ProviderPreset> presets = CommunicationGatewayManager::instance().emailProviderPresets();
    for (const ProviderPreset &preset : presets) {
        if (preset.id == QLatin1String("mspace"))
            return preset.website;
    }
    return QString();
}

// The SMTP relay of an e-mail provider, as its preset names it.
QString emailPresetHost(const QString &id)
{
    // The first preset with this id wins. An id without a preset gives an empty string, and
    // onEmailProviderChanged would write that into the host field, so each id it asks for needs
    // its preset.
    const QList<ProviderPreset> presets = CommunicationGatewayManager::instance().emailProviderPresets();
    for (const ProviderPreset &preset : presets) {
        if (preset.id == id)
            return preset.defaultEndpoint;
    }
    return QString();
}

// Each item shows the preset's display name and carries its id as item data. The id is what counts
// later: selectGatewayItem searches for it and the provider slots branch on it, so a display name
// can be reworded freely while an id cannot.
QComboBox *gatewayProviderCombo(
    const QString &objectName, const QList<ProviderPreset> &presets, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    // The providers' long names must not widen the column past the window.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this policy the width hint is worked out from 16 characters and the icon, and no longer
    // from the longest item.
    combo->setMinimumContentsLength(16);
    for (const ProviderPreset &preset : presets)
        combo->addItem(preset.displayName, preset.id);
    return combo;
}

// Makes a field of any of the three forms. The object name matters beyond styling and lookup,
// since addEndpointNote derives the name of its note from it. Masking changes only the display:
// text() still returns the typed key, so loading, saving and testing treat a masked field like any
// other.
QLineEdit *gatewayEdit(const QString &objectName, const QString &placeholder, bool masked, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A line under an endpoint field that says, as the address is typed, when a
// key would go to it in clear; hidden while the address is fine. The save
// and every send refuse such an address by the same rule.
void addEndpointNote(QFormLayout *form, QLineEdit *edit)
{
    auto *note = new QLabel;
    note->setObjectName(edit->objectName() + QStringLiteral("Note"));
    // Plain text, so that no character of the message is taken for markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setProperty("class", QStringLiteral("ErrorHint"));
    note->setStyleSheet(QStringLiteral("color: #c62828;"));
    // The address is trimmed before the check because gatewaySettingsFromForm trims it too: a
    // blank pasted behind a good address is not stored and must not bring up the note.
    const auto check = [note](const QString &text) {
        const QString typed = text.trimmed();
        const QString problem = endpointSettingProblem(typed);
        note->setText(problem);
        note->setVisible(!problem.isEmpty());
    };
    // textChanged is also emitted for setText, so the note follows a provider's default address
    // and a load, not only typing. With the note as context object, the connection ends when the
    // label is destroyed.
    QObject::connect(edit, &QLineEdit::textChanged, note, check);
    // The signal reports changes only. Text that was set before this call, such as the default
    // endpoint in buildSmsTab, would go unchecked without this first run.
    check(edit->text());
    // The empty label puts the note into the field column. Rows stand in the order they are added,
    // so the caller has to call this right after adding the endpoint's own row.
    form->addRow(QString(), note);
}

// Returns a form that belongs to no widget yet. gatewayTab puts it into the tab's layout, and at
// that moment the fields, which the builders create without a parent, become children of the tab.
QFormLayout *gatewayForm()
{
    auto *form = new QFormLayout;
    form->setSpacing(8);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

// A tab page: its form above a flow row with its test button.
QWidget *gatewayTab(QFormLayout *form, QPushButton *testButton)
{
    // Has no parent here; the tab widget takes it over in addTab.
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(10, 12, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(form);
    // The builders create the button before the tab exists, so it gets its parent only now.
    testButton->setParent(tab);
    layout->addWidget(AppTheme::createFlowRow({testButton}, tab, 8, 8));
    return tab;
}

// Gives the banner's wording for a country code. The comparison is exact and case-sensitive: "KE"
// gives the Kenya text, while "ke", an empty code or a country outside these five gives
// "International".
QString regionName(const QString &country)
{
    if (country == QLatin1String("KE"))
        return QStringLiteral("Kenya & East Africa (KE)");
    if (country == QLatin1String("NG"))
        return QStringLiteral("Nigeria & West Africa (NG)");
    if (country == QLatin1String("GB"))
        return QStringLiteral("United Kingdom & Europe (GB)");
    if (country == QLatin1String("US"))
        return QStringLiteral("United States & Americas (US)");
    if (country == QLatin1String("IN"))
        return QStringLiteral("India & South Asia (IN)");
    return QStringLiteral("International");
}

// Names the recommended SMS provider in the banner. An id other than these three, an empty one
// included, ends at the Twilio name, so a new recommendation needs its own branch here.
QString recommendedSmsName(const QString &provider)
{
    if (provider == QLatin1String("mspace"))
        return QStringLiteral("MSpace Bulk SMS Gateway (Direct Safaricom/Airtel SMPP)");
    if (provider == QLatin1String("termii"))
        return QStringLiteral("Termii Telecom API");
    if (provider == QLatin1String("msg91"))
        return QStringLiteral("MSG91 DLT Gateway");
    return QStringLiteral("Twilio Programmable Messaging");
}

// Selects the item whose data is the given id. An id that is not in the list leaves the selection
// as it stands, where passing on findData's -1 would clear it. The combo signals only a real
// change of index, so selecting the provider already shown does not run its provider slot and
// fills no defaults.
void selectGatewayItem(QComboBox *combo, const QString &data)
{
    const int index = combo->findData(data);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

// Creates the card with the banner and the three tabs, but reads no stored setting: the values
// come from loadGateways, which uses the widgets made here without checking them and so must run
// after this.
QFrame *SettingsPage::buildGatewayCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("gatewayCard"));
    card->setProperty("class", QStringLiteral("ContentCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(
        QStringLiteral("\U0001F4E1 Intelligent Communication Gateways (SMS, Email & WhatsApp)"), card);
    title->setObjectName(QStringLiteral("settingsCardTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *featureButton = AppTheme::lookButton(QStringLiteral("\U0001F4A1 Request New Feature..."),
        QStringLiteral("featureRequestButton"), nullptr, card);
    featureButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #0284c7; color: white; font-weight: bold; "
                       "border: none; border-radius: 6px; font-size: 11px; padding: 6px "
                       "12px; }"));
    layout->addWidget(AppTheme::createFlowRow({featureButton}, card, 8, 6));

    regionBanner = new QLabel(card);
    regionBanner->setObjectName(QStringLiteral("regionBanner"));
    regionBanner->setWordWrap(true);
    // The banner's text is built with bold and line-break tags, so its format is set outright and
    // not left to Qt's detection.
    regionBanner->setTextFormat(Qt::RichText);
    layout->addWidget(regionBanner);

    auto *tabs = new QTabWidget(card);
    tabs->setObjectName(QStringLiteral("gatewayTabs"));
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { font-weight: bold; font-size: 11px; }"));
    // Three long tab titles side by side are wider than a narrow column.
    tabs->setUsesScrollButtons(true);
    // Each builder sets the page's field pointers, connects its own slots and returns a page
    // without a parent, which addTab takes into ownership.
    tabs->addTab(buildEmailTab(), QStringLiteral("\u2709\uFE0F Bulk Email (MSpace / SMTP)"));
    tabs->addTab(buildSmsTab(), QStringLiteral("\U0001F4F1 Bulk SMS (MSpace API v2)"));
    tabs->addTab(buildWhatsAppTab(), QStringLiteral("\U0001F4AC Bulk WhatsApp (Business API)"));
    layout->addWidget(tabs);

    auto *saveButton = AppTheme::lookButton(QStringLiteral("\U0001F4BE Save Communication Gateways"),
        QStringLiteral("saveGatewaysButton"), nullptr, card);
    saveButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #059669; color: white; font-weight: bold; "
                       "border: none; border-radius: 6px; font-size: 13px; padding: 9px "
                       "16px; }"));
    layout->addWidget(saveButton);

    connect(featureButton, &QPushButton::clicked, this, &SettingsPage::onOpenFeatureRequestDialog);
    connect(saveButton, &QPushButton::clicked, this, &SettingsPage::onSaveCommunicationGateways);
    return card;
}

// Builds the e-mail form in three steps: create the fields and store them in the page's members,
// add them to the form in display order, then connect the provider combo and the test button. The
// fields get their parent at the end, in gatewayTab.
QWidget *SettingsPage::buildEmailTab()
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    QFormLayout *form = gatewayForm();
    emailProviderCombo = gatewayProviderCombo(
        QStringLiteral("emailProviderCombo"), gateways.emailProviderPresets(), nullptr);
    emailDeliveryCombo = new QComboBox;
    emailDeliveryCombo->setObjectName(QStringLiteral("emailDeliveryCombo"));
    emailDeliveryCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    emailDeliveryCombo->setMinimumContentsLength(16);
    // The item data "json_api" and "smtp" are the values kept for the delivery mode. loadGateways
    // finds the item by them, so a renamed value would no longer match the modes already stored,
    // and the combo would stay on whatever it showed.
    emailDeliveryCombo->addItem(QStringLiteral("MSpace Bulk Email REST API (%1)")
                                    .arg(QLatin1String(GatewayDefaults::kMspaceEmailApiUrl)),
        QStringLiteral("json_api"));
    emailDeliveryCombo->addItem(QStringLiteral("SMTP Secure Relay (%1:465 / 587)")
                                    .arg(QLatin1String(GatewayDefaults::kMspaceSmtpHost)),
        QStringLiteral("smtp"));
    emailApiKeyEdit = gatewayEdit(QStringLiteral("emailApiKeyEdit"),
        QStringLiteral("MSpace API Key generated at %1").arg(mspaceEmailPortal()), true, nullptr);

    smtpHostEdit = gatewayEdit(QStringLiteral("smtpHostEdit"), QString(), false, nullptr);
    smtpHostEdit->setMinimumWidth(170);
    smtpPortEdit = gatewayEdit(QStringLiteral("smtpPortEdit"), QString(), false, nullptr);
    smtpPortEdit->setMaximumWidth(80);
    smtpSslCheck = new QCheckBox(QStringLiteral("Use SSL / TLS Encryption (Port 465)"));
    smtpSslCheck->setObjectName(QStringLiteral("smtpSslCheck"));
    smtpSslCheck->setChecked(true);
    // A flow row: in a narrow column the check box goes below the host.
    auto *smtpHolder = new QWidget;
    QWidget *smtpRow = AppTheme::createFlowRow(
        {smtpHostEdit, new QLabel(QStringLiteral("Port:"), smtpHolder), smtpPortEdit, smtpSslCheck},
        smtpHolder, 8, 6);
    // A form row takes one field widget, so the holder wraps host, port and encryption box into
    // one. Without the layout's margins it lines up with the fields above and below.
    auto *smtpHolderLayout = new QHBoxLayout(smtpHolder);
    smtpHolderLayout->setContentsMargins(0, 0, 0, 0);
    smtpHolderLayout->addWidget(smtpRow);

    senderEmailEdit = gatewayEdit(QStringLiteral("senderEmailEdit"),
        QStringLiteral("e.g. %1 or %2")
            .arg(QLatin1String(kExampleMailbox), QLatin1String(kExampleBursarMailbox)),
        false, nullptr);
    senderNameEdit = gatewayEdit(QStringLiteral("senderNameEdit"),
        QStringLiteral("e.g. %1 Administration").arg(QLatin1String(kExampleSchool)), false, nullptr);
    replyToEdit = gatewayEdit(QStringLiteral("replyToEdit"),
        QStringLiteral("e.g. %1").arg(QLatin1String(kExampleBursarMailbox)), false, nullptr);
    smtpUsernameEdit = gatewayEdit(QStringLiteral("smtpUsernameEdit"),
        QStringLiteral("e.g. %1 or MSpace SMTP username").arg(QLatin1String(kExampleMailbox)), false,
        nullptr);
    smtpPasswordEdit = gatewayEdit(
        QStringLiteral("smtpPasswordEdit"), QStringLiteral("SMTP Password / App Password"), true, nullptr);

    form->addRow(QStringLiteral("Email Provider:"), emailProviderCombo);
    form->addRow(QStringLiteral("Delivery Protocol:"), emailDeliveryCombo);
    form->addRow(QStringLiteral("Bulk Email API Key:"), emailApiKeyEdit);
    // "&&" shows one "&": a single one would mark a shortcut letter.
    form->addRow(QStringLiteral("SMTP Server && Port:"), smtpHolder);
    form->addRow(QStringLiteral("Sender Email:"), senderEmailEdit);
    form->addRow(QStringLiteral("Sender Display Name:"), senderNameEdit);
    form->addRow(QStringLiteral("Reply-To Email:"), replyToEdit);
    form->addRow(QStringLiteral("SMTP Username:"), smtpUsernameEdit);
    form->addRow(QStringLiteral("SMTP Password:"), smtpPasswordEdit);

    auto *testButton = AppTheme::lookButton(QStringLiteral("\U0001F9EA Test Email Connection"),
        QStringLiteral("testEmailButton"), "SecondaryButton");
    // Connected only now because the first item added to an empty combo becomes current and
    // signals it. The slot writes to the host, port, encryption and key fields, which have to
    // exist by the time it can run.
    connect(emailProviderCombo, &QComboBox::currentIndexChanged, this, &SettingsPage::onEmailProviderChanged);
    connect(testButton, &QPushButton::clicked, this, &SettingsPage::onTestEmailGateway);
    return gatewayTab(form, testButton);
}

// Same steps as the e-mail tab. The MSpace address serves twice: as the placeholder, still seen
// when the field is emptied, and as the starting text until loadGateways writes the stored
// endpoint.
QWidget *SettingsPage::buildSmsTab()
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const QString mspace = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    QFormLayout *form = gatewayForm();
    smsProviderCombo
        = gatewayProviderCombo(QStringLiteral("smsProviderCombo"), gateways.smsProviderPresets(), nullptr);
    smsEndpointEdit = gatewayEdit(QStringLiteral("smsEndpointEdit"), mspace, false, nullptr);
    // Has to come before addEndpointNote, whose first check reads the text that stands in the
    // field.
    smsEndpointEdit->setText(mspace);
    smsUsernameEdit = gatewayEdit(
        QStringLiteral("smsUsernameEdit"), QStringLiteral("Your MSpace portal username"), false, nullptr);
    smsApiKeyEdit
        = gatewayEdit(QStringLiteral("smsApiKeyEdit"), QStringLiteral("SMS provider API key"), true, nullptr);
    smsApiSecretEdit = gatewayEdit(QStringLiteral("smsApiSecretEdit"),
        QStringLiteral("API secret / auth token (if required by provider)"), true, nullptr);
    smsSenderIdEdit = gatewayEdit(QStringLiteral("smsSenderIdEdit"),
        QStringLiteral("Registered Alphanumeric Sender ID (e.g. Orvanta)"), false, nullptr);
    form->addRow(QStringLiteral("SMS Gateway:"), smsProviderCombo);
    form->addRow(QStringLiteral("API Endpoint URL:"), smsEndpointEdit);
    addEndpointNote(form, smsEndpointEdit);
    form->addRow(QStringLiteral("SMS Username:"), smsUsernameEdit);
    form->addRow(QStringLiteral("API Key:"), smsApiKeyEdit);
    form->addRow(QStringLiteral("API Secret / Token:"), smsApiSecretEdit);
    form->addRow(QStringLiteral("Sender ID / Header:"), smsSenderIdEdit);

    auto *testButton = AppTheme::lookButton(
        QStringLiteral("\U0001F9EA Test SMS Gateway"), QStringLiteral("testSmsButton"), "SecondaryButton");
    connect(smsProviderCombo, &QComboBox::currentIndexChanged, this, &SettingsPage::onSmsProviderChanged);
    connect(testButton, &QPushButton::clicked, this, &SettingsPage::onTestSmsGateway);
    return gatewayTab(form, testButton);
}

// One form serves both kinds of provider. The user name and the phone number ID stay visible
// whichever provider is picked; onWhatsAppProviderChanged changes only the endpoint and the hints.
QWidget *SettingsPage::buildWhatsAppTab()
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    const QString mspace = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    QFormLayout *form = gatewayForm();
    whatsAppProviderCombo = gatewayProviderCombo(
        QStringLiteral("whatsAppProviderCombo"), gateways.whatsAppProviderPresets(), nullptr);
    whatsAppEndpointEdit = gatewayEdit(QStringLiteral("whatsAppEndpointEdit"), mspace, false, nullptr);
    whatsAppEndpointEdit->setText(mspace);
    whatsAppUsernameEdit = gatewayEdit(QStringLiteral("whatsAppUsernameEdit"),
        QStringLiteral("MSpace WhatsApp Username (X-Username)"), false, nullptr);
    whatsAppApiKeyEdit = gatewayEdit(QStringLiteral("whatsAppApiKeyEdit"),
        QStringLiteral("MSpace WhatsApp API Key (X-Api-Key) or Meta Token"), true, nullptr);
    whatsAppSenderPhoneEdit = gatewayEdit(
        QStringLiteral("whatsAppSenderPhoneEdit"), QLatin1String(kSenderPhoneHint), false, nullptr);
    whatsAppPhoneNumberIdEdit = gatewayEdit(QStringLiteral("whatsAppPhoneNumberIdEdit"),
        QStringLiteral("Meta Phone Number ID (only for Meta Cloud API)"), false, nullptr);
    form->addRow(QStringLiteral("WhatsApp Provider:"), whatsAppProviderCombo);
    form->addRow(QStringLiteral("WhatsApp Endpoint:"), whatsAppEndpointEdit);
    addEndpointNote(form, whatsAppEndpointEdit);
    form->addRow(QStringLiteral("WhatsApp Username:"), whatsAppUsernameEdit);
    form->addRow(QStringLiteral("WhatsApp API Key:"), whatsAppApiKeyEdit);
    form->addRow(QStringLiteral("Sender WhatsApp Phone:"), whatsAppSenderPhoneEdit);
    form->addRow(QStringLiteral("Phone Number ID:"), whatsAppPhoneNumberIdEdit);

    auto *testButton = AppTheme::lookButton(QStringLiteral("\U0001F9EA Test WhatsApp Dispatch"),
        QStringLiteral("testWhatsAppButton"), "SecondaryButton");
    connect(whatsAppProviderCombo, &QComboBox::currentIndexChanged, this,
        &SettingsPage::onWhatsAppProviderChanged);
    connect(testButton, &QPushButton::clicked, this, &SettingsPage::onTestWhatsAppGateway);
    return gatewayTab(form, testButton);
}

// Refreshes the configuration, sets the region banner, then passes each stored value through
// shownValue, which decides between it and an edit the user has not saved. In each of the three
// groups the provider combo goes first. A new gateway field must be filled after its provider
// combo if the provider's slot writes to it.
void SettingsPage::loadGateways()
{
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    // What stands now, also when another desk saved the gateways since this
    // program read them: the sends take it too.
    gateways.reloadConfig();
    const GatewayConfig c = gateways.asShown(gateways.config());
    // The detected country feeds the banner alone. The recommended provider is only named there
    // and is not selected in the combo.
    const QString country = gateways.detectCountryCode();
    const QString smsDefault = gateways.defaultSmsProvider(country);
    // All three texts go into one arg call, which replaces the markers in a single pass. They may
    // therefore stand out of order, as %3 before %2 does here, and a percent sign inside an
    // inserted text is not taken for a marker.
    regionBanner->setText(QStringLiteral(
        "\U0001F30D <b>Intelligent Region Detection: %1</b><br>\u2022 Recommended Email Provider: "
        "<b>MSpace Business Email (%3)</b> \u2014 High school inbox placement & SSL/TLS.<br>\u2022 "
        "Recommended Bulk SMS Provider: <b>%2</b> \u2014 Optimized telco routes & verified delivery.")
                              .arg(regionName(country), recommendedSmsName(smsDefault),
                                  QLatin1String(GatewayDefaults::kMspaceSmtpHost)));

    // A provider chosen by the load fills its defaults first; the stored
    // values written right after replace them.
    selectGatewayItem(emailProviderCombo, shownValue(emailProviderCombo, c.emailProvider));
    selectGatewayItem(emailDeliveryCombo, shownValue(emailDeliveryCombo, c.emailDeliveryMode));
    auto fill = [this](QLineEdit *edit, const QString &stored) { edit->setText(shownValue(edit, stored)); };
    fill(emailApiKeyEdit, c.emailApiKey);
    fill(smtpHostEdit, c.smtpHost);
    // The port passes through as text, since the kept edits are compared and stored as strings;
    // gatewaySettingsFromForm turns it back into a number.
    fill(smtpPortEdit, QString::number(c.smtpPort));
    // The tick travels as "1" or "0" for the same reason, and gatewaySettingsFromForm tests for
    // the same "1". Whatever else comes back leaves the box unticked.
    smtpSslCheck->setChecked(shownValue(smtpSslCheck, c.smtpSsl ? QStringLiteral("1") : QStringLiteral("0"))
        == QLatin1String("1"));
    fill(senderEmailEdit, c.senderEmail);
    fill(senderNameEdit, c.senderName);
    fill(replyToEdit, c.replyToEmail);
    fill(smtpUsernameEdit, c.smtpUsername);
    fill(smtpPasswordEdit, c.smtpPassword);

    // Here the order matters for two fields: picking MSpace may fill the sender ID and replaces
    // the endpoint, and both are loaded after it.
    selectGatewayItem(smsProviderCombo, shownValue(smsProviderCombo, c.smsProvider));
    fill(smsSenderIdEdit, c.smsSenderId);
    fill(smsApiKeyEdit, c.smsApiKey);
    fill(smsApiSecretEdit, c.smsApiSecret);
    fill(smsUsernameEdit, c.smsUsername);
    fill(smsEndpointEdit, c.smsEndpoint);

    selectGatewayItem(whatsAppProviderCombo, shownValue(whatsAppProviderCombo, c.whatsappProvider));
    fill(whatsAppEndpointEdit, c.whatsappEndpoint);
    fill(whatsAppUsernameEdit, c.whatsappUsername);
    fill(whatsAppApiKeyEdit, c.whatsappApiKey);
    fill(whatsAppPhoneNumberIdEdit, c.whatsappPhoneNumberId);
    fill(whatsAppSenderPhoneEdit, c.whatsappSenderPhone);
}

// Runs when the user picks a provider and also when a load moves the selection. It only fills form
// fields; nothing is stored before the save. An id without a branch leaves host and port as they
// are, and so does an empty selection, whose item data gives an empty id.
void SettingsPage::onEmailProviderChanged(int index)
{
    const QString id = emailProviderCombo->itemData(index).toString();
    // The encryption box shows this provider's: a tick the user gave for
    // another provider is not this one's.
    KeptChoice::setShownRecord(smtpSslCheck, id);
    if (id == QLatin1String("mspace")) {
        // The defaults replace whatever was typed in host and port, because an address kept from
        // the previous provider would not fit this one.
        smtpHostEdit->setText(QLatin1String(GatewayDefaults::kMspaceSmtpHost));
        smtpPortEdit->setText(QStringLiteral("465"));
        smtpSslCheck->setChecked(true);
        emailApiKeyEdit->setPlaceholderText(
            QStringLiteral("MSpace API Key generated at %1").arg(mspaceEmailPortal()));
        return;
    }
    if (id == QLatin1String("gmail") || id == QLatin1String("office365") || id == QLatin1String("sendgrid")
        || id == QLatin1String("ses")) {
        // The four providers share everything but the host. Picking "gmail", for example, writes
        // the host from the gmail preset, port 587 and a ticked encryption box. The preset's
        // default endpoint goes into the host field as it is, so it must be a host name and not a
        // URL.
        smtpHostEdit->setText(emailPresetHost(id));
        smtpPortEdit->setText(QStringLiteral("587"));
        // These hosts take a login only after STARTTLS, and a login on a
        // plain link to another computer is refused at save.
        smtpSslCheck->setChecked(true);
    }
}

// Puts the picked provider's default address into the endpoint field, whose note is then checked
// again through textChanged. An id without a branch keeps the address that stands there.
void SettingsPage::onSmsProviderChanged(int index)
{
    const QString id = smsProviderCombo->itemData(index).toString();
    if (id == QLatin1String("mspace")) {
        smsEndpointEdit->setText(QLatin1String(GatewayDefaults::kMspaceSmsEndpoint));
        // Only an empty field gets the default sender name; one the school has entered stays when
        // the provider is switched to MSpace.
        if (smsSenderIdEdit->text().isEmpty())
            smsSenderIdEdit->setText(QStringLiteral("Orvanta"));
        smsApiKeyEdit->setPlaceholderText(QStringLiteral("MSpace API Key (passed in 'apikey' header)"));
        smsUsernameEdit->setPlaceholderText(QStringLiteral("MSpace Portal Username"));
    } else if (id == QLatin1String("africastalking")) {
        smsEndpointEdit->setText(QLatin1String(GatewayDefaults::kAfricasTalkingEndpoint));
    } else if (id == QLatin1String("termii")) {
        smsEndpointEdit->setText(QLatin1String(GatewayDefaults::kTermiiEndpoint));
    } else if (id == QLatin1String("twilio")) {
        smsEndpointEdit->setText(QLatin1String(GatewayDefaults::kTwilioEndpoint));
    } else if (id == QLatin1String("msg91")) {
        smsEndpointEdit->setText(QLatin1String(GatewayDefaults::kMsg91Endpoint));
    }
}

// Works like the SMS slot, with two known ids. The key hint changes with the provider because
// MSpace expects an API key and Meta a token in the same field.
void SettingsPage::onWhatsAppProviderChanged(int index)
{
    const QString id = whatsAppProviderCombo->itemData(index).toString();
    if (id == QLatin1String("mspace")) {
        whatsAppEndpointEdit->setText(QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint));
        whatsAppApiKeyEdit->setPlaceholderText(QStringLiteral("MSpace WhatsApp API Key (X-Api-Key)"));
        whatsAppUsernameEdit->setPlaceholderText(QStringLiteral("MSpace WhatsApp Username (X-Username)"));
    } else if (id == QLatin1String("meta_cloud")) {
        whatsAppEndpointEdit->setText(QLatin1String(GatewayDefaults::kMetaGraphPreset));
        whatsAppApiKeyEdit->setPlaceholderText(QStringLiteral("Meta Permanent System User Token"));
    }
}

// Builds both sides of a save by one path: the form as it stands now and, with asRead, the values
// the page last read. Since trimming and the port rule apply to both, an untouched field gives
// equal values and does not count as an edit. For example, a sender name read as "Orvanta "
// becomes "Orvanta" on both sides.
GatewayConfig SettingsPage::gatewaySettingsFromForm(bool asRead) const
{
    const auto value = [&](const QWidget *field) {
        const QString now = fieldValue(field);
        // The trim covers keys and passwords as well, so blanks pasted around a key are not stored
        // with it.
        return (asRead ? m_edits.read(field, now) : now).trimmed();
    };
    GatewayConfig c;
    c.emailProvider = value(emailProviderCombo);
    c.emailDeliveryMode = value(emailDeliveryCombo);
    c.emailApiKey = value(emailApiKeyEdit);
    c.smtpHost = value(smtpHostEdit);
    // Text that is no port, zero or a negative number: the implicit-TLS port.
    const int port = value(smtpPortEdit).toInt();
    // toInt gives 0 for text that is no number. So "587" stays 587, while "abc", an empty field
    // and "-5" all end at the default port.
    c.smtpPort = port > 0 ? port : GatewayDefaults::kImplicitTlsSmtpPort;
    // Counterpart of the "1" and "0" that loadGateways uses for the box.
    c.smtpSsl = value(smtpSslCheck) == QLatin1String("1");
    c.senderEmail = value(senderEmailEdit);
    c.senderName = value(senderNameEdit);
    c.replyToEmail = value(replyToEdit);
    c.smtpUsername = value(smtpUsernameEdit);
    c.smtpPassword = value(smtpPasswordEdit);
    c.smsProvider = value(smsProviderCombo);
    c.smsSenderId = value(smsSenderIdEdit);
    c.smsApiKey = value(smsApiKeyEdit);
    c.smsApiSecret = value(smsApiSecretEdit);
    c.smsUsername = value(smsUsernameEdit);
    c.smsEndpoint = value(smsEndpointEdit);
    c.whatsappProvider = value(whatsAppProviderCombo);
    c.whatsappEndpoint = value(whatsAppEndpointEdit);
    c.whatsappUsername = value(whatsAppUsernameEdit);
    c.whatsappApiKey = value(whatsAppApiKeyEdit);
    c.whatsappPhoneNumberId = value(whatsAppPhoneNumberIdEdit);
    c.whatsappSenderPhone = value(whatsAppSenderPhoneEdit);
    return c;
}

// Saves all three forms together, whichever tab is open. The table links each setting key to its
// field, so that a value refused because another desk changed it can be recorded for the right
// field. It has one entry for each value gatewaySettingsFromForm reads; a new setting needs its
// line here, there and in loadGateways.
void SettingsPage::onSaveCommunicationGateways()
{
    // A form: what the user left as it was loaded keeps what stands now
    // (another desk's save), and a setting changed on both sides refuses,
    // naming it; the card keeps what was typed and learns what stands.
    const QHash<QString, const QWidget *> fieldOf{{QStringLiteral("email_provider"), emailProviderCombo},
        {QStringLiteral("email_delivery_mode"), emailDeliveryCombo},
        {QStringLiteral("email_api_key"), emailApiKeyEdit}, {QStringLiteral("smtp_host"), smtpHostEdit},
        {QStringLiteral("smtp_port"), smtpPortEdit}, {QStringLiteral("smtp_ssl"), smtpSslCheck},
        {QStringLiteral("smtp_username"), smtpUsernameEdit},
        {QStringLiteral("smtp_password"), smtpPasswordEdit},
        {QStringLiteral("sender_email"), senderEmailEdit}, {QStringLiteral("sender_name"), senderNameEdit},
        {QStringLiteral("reply_to_email"), replyToEdit}, {QStringLiteral("sms_provider"), smsProviderCombo},
        {QStringLiteral("sms_endpoint"), smsEndpointEdit}, {QStringLiteral("sms_api_key"), smsApiKeyEdit},
        {QStringLiteral("sms_api_secret"), smsApiSecretEdit},
        {QStringLiteral("sms_username"), smsUsernameEdit}, {QStringLiteral("sms_sender_id"), smsSenderIdEdit},
        {QStringLiteral("whatsapp_provider"), whatsAppProviderCombo},
        {QStringLiteral("whatsapp_endpoint"), whatsAppEndpointEdit},
        {QStringLiteral("whatsapp_api_key"), whatsAppApiKeyEdit},
        {QStringLiteral("whatsapp_username"), whatsAppUsernameEdit},
        {QStringLiteral("whatsapp_sender_phone"), whatsAppSenderPhoneEdit},
        {QStringLiteral("whatsapp_phone_number_id"), whatsAppPhoneNumberIdEdit}};
    QString error;
    // The first configuration is what the page had read, the second what the form holds now; the
    // difference between them is the user's edit. On failure the slot returns without reloading,
    // so the typed values remain for another try.
    if (!CommunicationGatewayManager::instance().setConfigEdit(
            gatewaySettingsFromForm(true), gatewaySettingsFromForm(), learnInto(fieldOf), &error)) {
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    Prompt::information(this, QStringLiteral("Messaging Settings Saved"),
        QStringLiteral("SMS, Email, and WhatsApp gateway settings have been saved securely."));
    // Reached only after a successful save. The gateway fields give up their edits and show what
    // is stored, while unsaved typing in the other cards stays.
    reloadAfterSave(gatewayFields());
}

// Shows a test's outcome. A failed test gets a warning and not the critical box of a failed save,
// since no setting was being written.
void SettingsPage::showGatewayResult(
    bool ok, const QString &message, const QString &verifiedTitle, const QString &checkTitle)
{
    if (ok)
        Prompt::information(this, verifiedTitle, message);
    else
        Prompt::warning(this, checkTitle, message);
}

namespace {

// A gateway test waits for the network off the window's thread; this box
// shows that it is under way and lets the user stop waiting for it. It
// belongs to the page and is the test's context: a page taken down
// meanwhile takes it along, and the outcome is then told to nobody.
QProgressDialog *gatewayTestBusyBox(QWidget *parent)
{
    // Minimum and maximum both 0 make the bar a running indicator without a percentage, as the
    // length of the wait is unknown.
    auto *box = new QProgressDialog(
        QStringLiteral("Testing the gateway connection..."), QStringLiteral("Cancel"), 0, 0, parent);
    // runGatewayTest searches for this name to see whether a test is under way, so the two must be
    // changed together.
    box->setObjectName(QStringLiteral("gatewayTestBusyBox"));
    box->setWindowTitle(QStringLiteral("Gateway Test"));
    // Once shown, the box blocks input to the page's window. Until then the page still takes
    // clicks, which is why runGatewayTest has a check of its own.
    box->setWindowModality(Qt::WindowModal);
    // Holds the box back for 400 milliseconds, so a test that answers quickly does not make it
    // flash up.
    box->setMinimumDuration(400);
    return box;
}

// Returns a function the running test can ask whether to give up. It says yes when the user has
// pressed Cancel and also when the box no longer exists: the guarded pointer turns null on
// destruction, where a plain one would dangle.
std::function<bool()> cancelledBy(QProgressDialog *box)
{
    const QPointer<QProgressDialog> watched(box);
    return [watched] { return !watched || watched->wasCanceled(); };
}

} // namespace

// Holds what the three tests share: one at a time, the busy box, the way to cancel and the showing
// of the outcome. The caller supplies only the gateway call, as a function that receives the
// context object, the callback to report through and the question whether it was cancelled.
void SettingsPage::runGatewayTest(const std::function<void(QObject *context,
                                      const CommunicationGatewayManager::TestResultCallback &callback,
                                      const std::function<bool()> &cancelled)> &test,
    const QString &verifiedTitle, const QString &checkTitle)
{
    // One test at a time: the box shows only after a moment, and a second
    // press meanwhile (a double-click) would probe again and tell twice.
    if (findChild<QProgressDialog *>(QStringLiteral("gatewayTestBusyBox"), Qt::FindDirectChildrenOnly))
        return;
    // Has to exist before the test starts, because it is the context handed to the test, the
    // source of the cancel answer and the mark that keeps a second test out.
    QProgressDialog *busy = gatewayTestBusyBox(this);
    const QPointer<SettingsPage> page(this);
    test(
        busy,
        [page, busy, verifiedTitle, checkTitle](bool ok, const QString &message) {
            // Gone before the outcome is shown; a new test may start.
            busy->setObjectName(QString());
            // Hides the box and stops its pending timer. Without this, a test that ended within
            // the 400 milliseconds could still bring up the box afterwards.
            busy->reset();
            // The box is the context of this very callback, so it is not deleted on the spot. It
            // stays a child of the page until the event loop removes it, and for that time the
            // cleared name keeps findChild from taking it for a running test.
            busy->deleteLater();
            if (page)
                page->showGatewayResult(ok, message, verifiedTitle, checkTitle);
        },
        cancelledBy(busy));
}

void SettingsPage::onTestEmailGateway()
{
    // The form's unsaved values are tested; nothing is stored.
    const GatewayConfig config = gatewaySettingsFromForm();
    // The target is the sender address as it stands in the form, saved or not.
    const QString target = senderEmailEdit->text();
    runGatewayTest(
        [config, target](QObject *context, const CommunicationGatewayManager::TestResultCallback &callback,
            const std::function<bool()> &cancelled) {
            // The configuration is passed as a pointer to the lambda's own copy. That copy lives
            // until the runGatewayTest call returns, so whatever a longer test needs from it must
            // be taken over before then.
            CommunicationGatewayManager::instance().testEmailGateway(
                context, target, callback, &config, cancelled);
        },
        QStringLiteral("Email Connection Verified"), QStringLiteral("Email Connection Check"));
}

// Like the e-mail test, it works on the values in the form, so a new key can be tried before it is
// saved.
void SettingsPage::onTestSmsGateway()
{
    const GatewayConfig config = gatewaySettingsFromForm();
    // The number comes from the school profile's phone field, not from this card, and is read as
    // it stands there, even when it has not been saved.
    const QString target = phoneEdit->text();
    runGatewayTest(
        [config, target](QObject *context, const CommunicationGatewayManager::TestResultCallback &callback,
            const std::function<bool()> &cancelled) {
            CommunicationGatewayManager::instance().testSmsGateway(
                context, target, callback, &config, cancelled);
        },
        QStringLiteral("SMS Connection Verified"), QStringLiteral("SMS Connection Check"));
}

void SettingsPage::onTestWhatsAppGateway()
{
    const GatewayConfig config = gatewaySettingsFromForm();
    // Also the profile's phone. The WhatsApp sender phone of this card is not the target; it goes
    // along inside the configuration.
    const QString target = phoneEdit->text();
    runGatewayTest(
        [config, target](QObject *context, const CommunicationGatewayManager::TestResultCallback &callback,
            const std::function<bool()> &cancelled) {
            CommunicationGatewayManager::instance().testWhatsAppGateway(
                context, target, callback, &config, cancelled);
        },
        QStringLiteral("WhatsApp Connection Verified"), QStringLiteral("WhatsApp Connection Check"));
}

void SettingsPage::onOpenFeatureRequestDialog()
{
    // The dialog lives on the stack for the length of this call, and the page reads nothing back
    // from it when it closes.
    FeatureRequestDialog dialog(this);
    Prompt::exec(&dialog);
}

} // namespace orvanta
