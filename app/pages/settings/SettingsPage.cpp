// The settings page: its widget tree, the loading of every card, the school
// profile and campus, and the language, curricula and currency card.
#include "app/pages/settings/SettingsPage.h"

#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/BusyNotice.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimeZone>

namespace orvanta {

namespace {

// The two brand colours used while none is stored: the field's first text, the fallback
// loadProfile() passes for the setting, and the picker's starting colour when the field is blank.
const char kDefaultPrimaryColour[] = "#1e3a8a";
const char kDefaultAccentColour[] = "#d97706";
// A Qt resource path, so showLogo() does not depend on a file of the school's for its fallback
// image.
const char kProgramIcon[] = ":/assets/icons/png/orvanta-128.png";

// The titles share one object name because applyThemeStyles() finds them by it and gives them
// their font and colour; a title made another way would miss the theme.
QLabel *settingsCardTitle(const QString &text, bool wraps, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("settingsCardTitle"));
    title->setWordWrap(wraps);
    return title;
}

// A card of the page: a frame of the ContentCard look with its title first.
QFrame *settingsCard(const QString &objectName, const QString &title, const QMargins &margins, int spacing,
    bool titleWraps, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setProperty("class", QStringLiteral("ContentCard"));
    // The builders below fetch this layout back with qobject_cast<QVBoxLayout *>(card->layout())
    // and use the result at once, so it must stay a QVBoxLayout.
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    layout->addWidget(settingsCardTitle(title, titleWraps, card));
    return card;
}

QLineEdit *settingsLineEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

// The object name marks a group rather than one label: several captions carry "languageCaption" or
// "profileCaption", and applyThemeStyles() styles each group by looking the name up. A new name
// needs its own lookup there.
QLabel *settingsCaption(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// A button with a solid colour of its own, whatever the theme.
QPushButton *solidSettingsButton(const QString &text, const QString &objectName, const char *colour,
    int fontPx, int padding, QWidget *parent)
{
    auto *button = AppTheme::lookButton(text, objectName, nullptr, parent);
    // The size and padding fill %2 and %3 in that order: 12 and 7 give "font-size: 12px; padding:
    // 7px 14px". The colour is fixed here, so applyThemeStyles() has nothing to do for these
    // buttons.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: "
                       "none; border-radius: 6px; font-size: %2px; padding: %3px 14px; }")
            .arg(QLatin1String(colour))
            .arg(fontPx)
            .arg(padding));
    return button;
}

// Selects the first item whose data is exactly `data`; no match leaves the
// selection as it is.
void selectSettingsItem(QComboBox *combo, const QString &data)
{
    // Moving to another item emits currentIndexChanged. Loaders that merely show a stored value
    // therefore block the combo's signals first, while onCurriculaSelectionChanged() counts on the
    // signal to bring the matching currency symbol along.
    const int index = combo->findData(data);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

// Builds the cards first and loads last. load() writes into fields of every card and restyles them
// through member pointers, so a card built after that call, or left out, would leave those
// pointers without a widget.
SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsPage"));
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(16, 12, 16, 12);
    pageLayout->setSpacing(12);

    // The window's header names the page: the cards come first.
    pageLayout->addWidget(buildLanguageCard());

    // The language card was added to the page itself and stays in view; the cards from here on
    // scroll below it.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, the content has to fit the width. That is why resizeEvent()
    // stacks the two columns when the page gets narrow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsContent"));
    // Kept as a member, since resizeEvent() turns its direction. Both columns are added with
    // stretch 1, so neither is favoured when they stand side by side.
    columnsLayout = new QBoxLayout(QBoxLayout::LeftToRight, content);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(16);
    columnsLayout->addWidget(buildProfileCard(content), 1);
    auto *rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(14);
    rightColumn->addWidget(buildDesktopCard(content));
    rightColumn->addWidget(buildBackupCard(content));
    rightColumn->addWidget(buildGatewayCard(content));
    rightColumn->addWidget(buildCampusCard(content));
    rightColumn->addWidget(buildStaffSignInCard(content));
    rightColumn->addStretch(1);
    columnsLayout->addLayout(rightColumn, 1);
    scroll->setWidget(content);
    pageLayout->addWidget(scroll, 1);

    loadSettings();
}

// The controls of this card are stored in three ways: the display language as soon as it is
// picked, the time zone with its own button, and the curricula, currency and symbol with the Apply
// Settings button. Only the language list is therefore absent from trackedFields().
QFrame *SettingsPage::buildLanguageCard()
{
    QFrame *card = settingsCard(QStringLiteral("languageCard"),
        QStringLiteral("Language, Curricula & Currency"), QMargins(14, 12, 14, 12), 10, true, this);
    auto *layout = qobject_cast<QVBoxLayout *>(card->layout());

    auto *wizardButton = solidSettingsButton(QStringLiteral("Launch School Setup Wizard..."),
        QStringLiteral("launchWizardButton"), "#2563eb", 12, 7, card);
    layout->addWidget(AppTheme::createFlowRow({wizardButton}, card, 8, 6));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    languageCombo = new QComboBox(card);
    languageCombo->setObjectName(QStringLiteral("languageCombo"));
    // Sizes the list by the minimum length below instead of by its longest entry, so that one long
    // language name cannot force the card wide. The currency and time zone lists do the same.
    languageCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    languageCombo->setMinimumContentsLength(10);
    // The code is the item's data, and loading and saving work with it; the visible text with flag
    // and native name can change freely.
    for (const LanguageOption &option : LocalizationManager::availableLanguages())
        languageCombo->addItem(
            QStringLiteral("%1  %2 (%3)").arg(option.flag, option.label, option.nativeName), option.code);

    curriculaCombo = new MultiSelectComboBox(card);
    curriculaCombo->setObjectName(QStringLiteral("curriculaCombo"));
    curriculaCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    curriculaCombo->setMinimumWidth(140);
    curriculaCombo->setPlaceholderText(QStringLiteral("Select one or more curricula..."));
    // Each entry carries the catalogue id, which onCurriculaSelectionChanged() uses to look the
    // curriculum up again. The stored choice is ticked later, by loadLocalization().
    for (const CurriculumDefinition &curriculum : CurriculumCatalog::instance().allCurricula())
        curriculaCombo->addCheckableItem(
            QStringLiteral("%1  %2 \u2014 %3").arg(curriculum.flag, curriculum.name, curriculum.region),
            curriculum.id, false, curriculum.shortName);

    currencyCombo = new QComboBox(card);
    currencyCombo->setObjectName(QStringLiteral("currencyCombo"));
    currencyCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    currencyCombo->setMinimumContentsLength(10);
    for (const CurrencyOption &option : LocalizationManager::availableCurrencies())
        currencyCombo->addItem(
            QStringLiteral("%1 \u2014 %2 (%3)").arg(option.code, option.name, option.symbol), option.code);

    currencySymbolEdit = settingsLineEdit(QStringLiteral("currencySymbolEdit"), card);
    currencySymbolEdit->setMaximumWidth(80);
    auto *applyButton = solidSettingsButton(
        QStringLiteral("Apply Settings"), QStringLiteral("applyLocalizationButton"), "#059669", 12, 7, card);
    auto *symbolRow = new QHBoxLayout;
    symbolRow->addWidget(currencySymbolEdit);
    symbolRow->addSpacing(8);
    symbolRow->addWidget(applyButton);
    symbolRow->addStretch(1);

    grid->addWidget(settingsCaption(QStringLiteral("Display Language:"), "languageCaption", card), 0, 0);
    grid->addWidget(languageCombo, 0, 1);
    grid->addWidget(settingsCaption(QStringLiteral("Curricula Offered:"), "languageCaption", card), 0, 2);
    grid->addWidget(curriculaCombo, 0, 3);
    grid->addWidget(settingsCaption(QStringLiteral("Fee Currency:"), "languageCaption", card), 1, 0);
    grid->addWidget(currencyCombo, 1, 1);
    grid->addWidget(settingsCaption(QStringLiteral("Symbol:"), "languageCaption", card), 1, 2);
    grid->addLayout(symbolRow, 1, 3);

    schoolTimeZoneCombo = new QComboBox(card);
    schoolTimeZoneCombo->setObjectName(QStringLiteral("schoolTimeZoneCombo"));
    schoolTimeZoneCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    schoolTimeZoneCombo->setMinimumContentsLength(16);
    // The ids come from the time zone database this computer has, so two desks can offer different
    // lists. loadLocalization() adds the stored zone when it is not among them.
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds())
        schoolTimeZoneCombo->addItem(QString::fromUtf8(id), QString::fromUtf8(id));
    auto *zoneButton = solidSettingsButton(QStringLiteral("Apply Time Zone"),
        QStringLiteral("applySchoolTimeZoneButton"), "#059669", 12, 7, card);
    auto *zoneRow = new QHBoxLayout;
    zoneRow->addWidget(zoneButton);
    zoneRow->addStretch(1);
    grid->addWidget(settingsCaption(QStringLiteral("School Time Zone:"), "languageCaption", card), 2, 0);
    grid->addWidget(schoolTimeZoneCombo, 2, 1);
    grid->addLayout(zoneRow, 2, 3);
    layout->addLayout(grid);

    // The lists are filled before they are connected: building the page runs
    // none of the change slots.
    connect(wizardButton, &QPushButton::clicked, this, &SettingsPage::onLaunchSetupWizard);
    connect(languageCombo, &QComboBox::currentIndexChanged, this, &SettingsPage::onLanguageComboChanged);
    // The list the signal carries is dropped: the slot reads the ticks from the combo itself, so
    // it can also be called without one.
    connect(curriculaCombo, &MultiSelectComboBox::selectionChanged, this,
        [this](const QStringList &) { onCurriculaSelectionChanged(); });
    connect(currencyCombo, &QComboBox::currentIndexChanged, this, &SettingsPage::onCurrencyComboChanged);
    connect(applyButton, &QPushButton::clicked, this, &SettingsPage::onSaveLocalizationSettings);
    connect(zoneButton, &QPushButton::clicked, this, &SettingsPage::onSaveSchoolTimeZone);
    return card;
}

// Whatever is typed or picked on this card, the logo and the two colours included, is only text in
// its fields until onSaveSchoolProfile() stores it all together.
QFrame *SettingsPage::buildProfileCard(QWidget *parent)
{
    QFrame *card = settingsCard(QStringLiteral("profileCard"),
        QStringLiteral("School Identity, Branding & Academic Session"), QMargins(18, 16, 18, 16), 10, false,
        parent);
    auto *layout = qobject_cast<QVBoxLayout *>(card->layout());

    auto *logoRow = new QHBoxLayout;
    logoRow->setSpacing(12);
    logoPreview = new QLabel(card);
    logoPreview->setObjectName(QStringLiteral("logoPreview"));
    logoPreview->setFixedSize(56, 56);
    logoPreview->setAlignment(Qt::AlignCenter);
    logoRow->addWidget(logoPreview);
    auto *logoGroup = new QVBoxLayout;
    logoGroup->setSpacing(4);
    logoGroup->addWidget(
        settingsCaption(QStringLiteral("Official School Logo / Crest:"), "logoCaption", card));
    auto *pathRow = new QHBoxLayout;
    logoPathEdit = settingsLineEdit(QStringLiteral("logoPathEdit"), card);
    // The path enters only through onBrowseLogo() or a load. Read-only stops typing, while
    // setText() from the code still works.
    logoPathEdit->setReadOnly(true);
    logoPathEdit->setPlaceholderText(QStringLiteral("No custom logo selected (using official crest)"));
    pathRow->addWidget(logoPathEdit, 1);
    auto *browseButton = AppTheme::lookButton(
        QStringLiteral("Browse Logo Image..."), QStringLiteral("browseLogoButton"), "SecondaryButton", card);
    pathRow->addWidget(browseButton);
    logoGroup->addLayout(pathRow);
    logoRow->addLayout(logoGroup, 1);
    layout->addLayout(logoRow);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(7);
    grid->setHorizontalSpacing(10);
    auto caption = [card](const QString &text) { return settingsCaption(text, "profileCaption", card); };
    // The grid has four columns. A wide row puts its caption in column 0 and its field across
    // columns 1 to 3, which lines its right edge up with the second field of a pair() row.
    auto wide = [&](int row, const QString &text, QLineEdit *field) {
        grid->addWidget(caption(text), row, 0);
        grid->addWidget(field, row, 1, 1, 3);
    };
    auto pair
        = [&](int row, const QString &leftText, QWidget *left, const QString &rightText, QWidget *right) {
              grid->addWidget(caption(leftText), row, 0);
              grid->addWidget(left, row, 1);
              grid->addWidget(caption(rightText), row, 2);
              grid->addWidget(right, row, 3);
          };
    // Makes one colour row and hands its three widgets back through the pointers, while the holder
    // goes into the grid. The name prefixes their object names: "primary" gives "primarySwatch",
    // "primaryColorEdit" and "primaryPickButton".
    auto colourPicker = [&](const char *name, const char *initial, QPushButton **swatch, QLineEdit **field,
                            QPushButton **pick) {
        auto *holder = new QWidget(card);
        *swatch = new QPushButton(holder);
        (*swatch)->setObjectName(QStringLiteral("%1Swatch").arg(QLatin1String(name)));
        (*swatch)->setFixedSize(24, 24);
        (*swatch)->setCursor(Qt::PointingHandCursor);
        *field = settingsLineEdit(QStringLiteral("%1ColorEdit").arg(QLatin1String(name)), holder);
        (*field)->setFixedWidth(80);
        (*field)->setText(QLatin1String(initial));
        *pick = AppTheme::lookButton(QStringLiteral("Pick"),
            QStringLiteral("%1PickButton").arg(QLatin1String(name)), "SecondaryButton", holder);
        // A flow row: in a narrow column "Pick" goes below the colour, so the
        // two pickers of one row never push the card past its column.
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(AppTheme::createFlowRow({*swatch, *field, *pick}, holder, 6, 6));
        return holder;
    };

    schoolNameEdit = settingsLineEdit(QStringLiteral("schoolNameEdit"), card);
    mottoEdit = settingsLineEdit(QStringLiteral("mottoEdit"), card);
    sloganEdit = settingsLineEdit(QStringLiteral("sloganEdit"), card);
    missionEdit = settingsLineEdit(QStringLiteral("missionEdit"), card);
    visionEdit = settingsLineEdit(QStringLiteral("visionEdit"), card);
    // The two Pick buttons are needed only for the connections below, so they stay local. The
    // swatches and fields are members because loading and picking write to them later.
    QPushButton *primaryPick = nullptr;
    QPushButton *accentPick = nullptr;
    QWidget *primaryPicker
        = colourPicker("primary", kDefaultPrimaryColour, &primarySwatch, &primaryColorEdit, &primaryPick);
    QWidget *accentPicker
        = colourPicker("accent", kDefaultAccentColour, &accentSwatch, &accentColorEdit, &accentPick);
    nemisEdit = settingsLineEdit(QStringLiteral("nemisEdit"), card);
    addressEdit = settingsLineEdit(QStringLiteral("addressEdit"), card);
    phoneEdit = settingsLineEdit(QStringLiteral("phoneEdit"), card);
    emailEdit = settingsLineEdit(QStringLiteral("emailEdit"), card);
    principalEdit = settingsLineEdit(QStringLiteral("principalEdit"), card);
    academicYearEdit = settingsLineEdit(QStringLiteral("academicYearEdit"), card);
    currentTermEdit = settingsLineEdit(QStringLiteral("currentTermEdit"), card);

    wide(0, QStringLiteral("School Name:"), schoolNameEdit);
    pair(1, QStringLiteral("School Motto:"), mottoEdit, QStringLiteral("School Slogan:"), sloganEdit);
    wide(2, QStringLiteral("Mission Statement:"), missionEdit);
    wide(3, QStringLiteral("Vision Statement:"), visionEdit);
    pair(4, QStringLiteral("Primary Brand:"), primaryPicker, QStringLiteral("Accent Brand:"), accentPicker);
    pair(5, QStringLiteral("NEMIS / MoE:"), nemisEdit, QStringLiteral("Postal Address:"), addressEdit);
    pair(6, QStringLiteral("Official Phone:"), phoneEdit, QStringLiteral("Official Email:"), emailEdit);
    wide(7, QStringLiteral("Principal / Head:"), principalEdit);
    pair(8, QStringLiteral("Academic Year:"), academicYearEdit, QStringLiteral("Current Term:"),
        currentTermEdit);
    layout->addLayout(grid);

    // "&&" shows one "&": a single one would mark a shortcut letter.
    auto *saveButton = AppTheme::lookButton(QStringLiteral("Save Institution Profile && Branding"),
        QStringLiteral("saveProfileButton"), "SuccessButton", card);
    layout->addWidget(saveButton);
    layout->addStretch(1);

    connect(browseButton, &QPushButton::clicked, this, &SettingsPage::onBrowseLogo);
    // The swatch opens the same dialog as the Pick button beside it, so both clicks go to one
    // slot.
    connect(primarySwatch, &QPushButton::clicked, this, &SettingsPage::onPickPrimaryColor);
    connect(primaryPick, &QPushButton::clicked, this, &SettingsPage::onPickPrimaryColor);
    connect(accentSwatch, &QPushButton::clicked, this, &SettingsPage::onPickAccentColor);
    connect(accentPick, &QPushButton::clicked, this, &SettingsPage::onPickAccentColor);
    connect(saveButton, &QPushButton::clicked, this, &SettingsPage::onSaveSchoolProfile);
    return card;
}

QFrame *SettingsPage::buildCampusCard(QWidget *parent)
{
    QFrame *card = settingsCard(QStringLiteral("campusCard"), QStringLiteral("Campus / Branch Configuration"),
        QMargins(20, 18, 20, 18), 12, false, parent);
    auto *layout = qobject_cast<QVBoxLayout *>(card->layout());
    auto *form = new QFormLayout;
    form->setSpacing(10);
    campusEdit = settingsLineEdit(QStringLiteral("campusEdit"), card);
    // The placeholder is only an example and is never saved; a name cleared by the user is stored
    // as "Main Campus" by onSaveCampusSettings().
    campusEdit->setPlaceholderText(QStringLiteral("e.g. Main Campus or Westlands Branch"));
    form->addRow(QStringLiteral("Campus / Branch:"), campusEdit);
    auto *saveButton = AppTheme::lookButton(QStringLiteral("Save Campus Configuration"),
        QStringLiteral("saveCampusButton"), "SecondaryButton", card);
    form->addRow(saveButton);
    layout->addLayout(form);
    connect(saveButton, &QPushButton::clicked, this, &SettingsPage::onSaveCampusSettings);
    return card;
}

// Builds the card without its explanation: the note stays empty until loadStaffSignIn(), which
// finds it by its object name and fills in the current count of waiting accounts. The card is a
// member because that method also hides it from anyone who is not a head.
QFrame *SettingsPage::buildStaffSignInCard(QWidget *parent)
{
    staffSignInCard = settingsCard(QStringLiteral("staffSignInCard"),
        QStringLiteral("Staff First Sign-in Password"), QMargins(20, 18, 20, 18), 10, true, parent);
    auto *layout = qobject_cast<QVBoxLayout *>(staffSignInCard->layout());
    auto *note = new QLabel(staffSignInCard);
    note->setObjectName(QStringLiteral("staffSignInNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    staffFirstPasswordEdit = settingsLineEdit(QStringLiteral("staffFirstPasswordEdit"), staffSignInCard);
    staffFirstPasswordEdit->setEchoMode(QLineEdit::Password);
    staffFirstPasswordEdit->setPlaceholderText(QStringLiteral("At least 8 characters"));
    row->addWidget(staffFirstPasswordEdit, 1);
    showStaffPasswordCheck = new QCheckBox(QStringLiteral("Show"), staffSignInCard);
    showStaffPasswordCheck->setObjectName(QStringLiteral("showStaffPasswordCheck"));
    row->addWidget(showStaffPasswordCheck);
    layout->addLayout(row);
    auto *saveButton = AppTheme::lookButton(QStringLiteral("Save First Sign-in Password"),
        QStringLiteral("saveStaffPasswordButton"), "SecondaryButton", staffSignInCard);
    layout->addWidget(saveButton, 0, Qt::AlignLeft);
    // Only the display changes: the field holds the same text masked or not. loadStaffSignIn()
    // repeats the masking by hand where it blocks this signal.
    connect(showStaffPasswordCheck, &QCheckBox::toggled, this, [this](bool shown) {
        staffFirstPasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(saveButton, &QPushButton::clicked, this, &SettingsPage::onSaveStaffFirstPassword);
    return staffSignInCard;
}

void SettingsPage::loadStaffSignIn()
{
    // The password reaches the field only for a head; the card is not shown
    // to anyone else.
    const DatabaseManager &db = DatabaseManager::instance();
    // The role is read again at each load, so the card appears or disappears with the user who is
    // signed in at that moment.
    const bool head = RoleAccess::isHeadRole(db.currentUser().role);
    staffSignInCard->setVisible(head);
    // A password saved on another computer is not shown as the built-in one
    // it falls back to: the head is asked to enter it again.
    const bool readable = !head || db.firstSignInPasswordReadable();
    // For anyone but a head, readable is true and the value stays empty, so the warning about
    // another computer is left out as well. A head with an unreadable password gets an empty field
    // and that warning.
    const QString stored = head && readable ? db.defaultTeacherPassword() : QString();
    // Passing through shownValue() lets a password that is typed but not yet saved outlive a
    // reload caused by another card's save.
    staffFirstPasswordEdit->setText(shownValue(staffFirstPasswordEdit, stored));
    QString text
        = QStringLiteral("Staff accounts made by the staff registry or the timetable sign in with this "
                         "password until their owners choose their own at the first sign-in; a change "
                         "here applies to every account still waiting (%1 now). Tell new staff this "
                         "password in person.")
              .arg(head ? db.accountsAwaitingFirstSignIn() : 0);
    // The warning goes in front of the usual explanation instead of replacing it, so the head
    // still reads what the password is for and how many accounts wait for it.
    if (!readable)
        text
            = QStringLiteral("The first sign-in password was saved on another computer and cannot be read on "
                             "this one: enter it again. Until then new staff accounts are given the built-in "
                             "one.\n\n")
            + text;
    if (auto *note = staffSignInCard->findChild<QLabel *>(QStringLiteral("staffSignInNote")))
        note->setText(text);
    if (!head) {
        // With the signal blocked, the toggled handler does not run, so the echo mode is set back
        // explicitly. When a head next sees the card, it starts masked and unticked.
        const QSignalBlocker blocker(showStaffPasswordCheck);
        showStaffPasswordCheck->setChecked(false);
        staffFirstPasswordEdit->setEchoMode(QLineEdit::Password);
    }
}

void SettingsPage::onSaveStaffFirstPassword()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString role = db.currentUser().role;
    // Hiding the card only reflects the role at the last load. The role is read again here, so a
    // change of user since then cannot lead to a save under the wrong one.
    if (!RoleAccess::isHeadRole(role)) {
        Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
        return;
    }
    QString error;
    bool saved = false;
    {
        // The inner scope ends the notice before the warning or the confirmation opens; declared
        // outside it, the notice would last through those boxes.
        const BusyNotice busy(this);
        // The text is passed as typed. Unlike the school name and the campus it is not trimmed
        // here, since a space can be a deliberate part of a password.
        saved = db.setDefaultTeacherPassword(staffFirstPasswordEdit->text(), &error);
    }
    if (!saved) {
        Prompt::warning(this, QStringLiteral("Password Not Saved"), error);
        return;
    }
    // Only this field counts as saved. What the user has typed on other cards stays through the
    // reload.
    reloadAfterSave({staffFirstPasswordEdit});
    Prompt::information(this, QStringLiteral("Staff Sign-in Saved"),
        QStringLiteral("Staff accounts still waiting for their first sign-in (%1) and new ones sign in with "
                       "this password and must then choose their own.")
            .arg(db.accountsAwaitingFirstSignIn()));
}

// Runs at the start of every load(), so a switch of theme reaches these widgets with the page's
// next load. It finds many of them by the object names their builders gave and uses each
// findChild() result directly: a name changed in a builder must change here too, and every card
// must exist before the first call.
void SettingsPage::applyThemeStyles()
{
    // Setting style sheets restyles the page's children: only on a change.
    const int dark = AppTheme::isDarkMode() ? 1 : 0;
    // The last styled theme is kept as a number, 1 for dark and 0 for light. When it matches, all
    // the lookups and style sheets below are skipped.
    if (m_styledDark == dark)
        return;
    m_styledDark = dark;
    const QString heading = AppTheme::themed("#0f172a", "#f1f5f9");
    for (QLabel *title : findChildren<QLabel *>(QStringLiteral("settingsCardTitle")))
        title->setStyleSheet(
            QStringLiteral("font-size: 15px; font-weight: 800; color: %1; background: transparent; "
                           "border: none;")
                .arg(heading));
    // The selector names this one frame. A plain QFrame rule would also reach the labels inside,
    // because QLabel is a QFrame, and draw a border around each caption.
    findChild<QFrame *>(QStringLiteral("languageCard"))
        ->setStyleSheet(
            QStringLiteral("QFrame#languageCard { background: %1; border: 1px solid %2; border-radius: "
                           "12px; margin-bottom: 4px; }")
                .arg(AppTheme::themed("#ffffff", "#111827"), AppTheme::themed("#e2e8f0", "#1f2937")));
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("languageCaption")))
        label->setStyleSheet(
            QStringLiteral("font-weight: 600; font-size: 12px; color: %1; background: transparent;")
                .arg(AppTheme::themed("#334155", "#cbd5e1")));
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("profileCaption")))
        label->setStyleSheet(
            QStringLiteral("font-weight: 600; font-size: 11px; color: %1; background: transparent;")
                .arg(AppTheme::themed("#475569", "#cbd5e1")));
    findChild<QLabel *>(QStringLiteral("logoCaption"))
        ->setStyleSheet(
            QStringLiteral("font-weight: 700; font-size: 12px; color: %1; background: transparent;")
                .arg(heading));
    // A template filled in two steps. The three colours take %1 to %3 in one call and leave %4,
    // which each use below supplies as the font weight: field.arg(600) for the lists,
    // field.arg(700) for the symbol.
    const QString field
        = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; font-size: "
                         "12px; font-weight: %4; color: %3; padding: 3px 6px;")
              .arg(AppTheme::themed("#f8fafc", "#0f172a"), AppTheme::themed("#cbd5e1", "#334155"),
                  AppTheme::themed("#0f172a", "#e2e8f0"));
    languageCombo->setStyleSheet(field.arg(600));
    curriculaCombo->setStyleSheet(field.arg(600));
    currencyCombo->setStyleSheet(field.arg(600));
    currencySymbolEdit->setStyleSheet(field.arg(700));
    logoPreview->setStyleSheet(
        QStringLiteral("border: 2px solid %1; border-radius: 8px; background: %2;")
            .arg(AppTheme::themed("#e2e8f0", "#334155"), AppTheme::themed("#f8fafc", "#0f172a")));
    osStatusLabel->setStyleSheet(
        QStringLiteral("font-weight: bold; color: %1;").arg(AppTheme::themed("#0284c7", "#38bdf8")));
    shortcutLabel->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::themed("#475569", "#94a3b8")));
    findChild<QLabel *>(QStringLiteral("backupDescription"))
        ->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::themed("#64748b", "#94a3b8")));
    regionBanner->setStyleSheet(
        QStringLiteral(
            "background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 8px 10px; "
            "font-size: 11px; font-weight: 600;")
            .arg(AppTheme::themed("#f0fdf4", "#0b2615"), AppTheme::themed("#166534", "#bbf7d0"),
                AppTheme::themed("#bbf7d0", "#15803d")));
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is nothing to turn until the constructor has made the columns.
    if (!columnsLayout)
        return;
    // The columns stand side by side from kSideBySideWidth upward, that width included, and one
    // above the other below it. Stacked, the profile card comes first, as it was added first.
    const QBoxLayout::Direction wanted
        = width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (columnsLayout->direction() != wanted)
        columnsLayout->setDirection(wanted);
}

// Leaving the page ends the protection of unsaved edits. The flag stays set when the page is shown
// again, so the next loadSettings() brings back the stored values; only a completed load() clears
// it.
void SettingsPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_hiddenSinceLoad = true;
}

// Restyles at each call, unlike applyThemeStyles(), because the colours depend on the state as
// well as on the theme: green for active and amber for not set up.
void SettingsPage::updateOsIntegrationBadge(QLabel *label, const QString &caption, bool active)
{
    label->setText(QStringLiteral("%1: %2").arg(
        caption, active ? QStringLiteral("ACTIVE") : QStringLiteral("NOT SET UP")));
    // Deep tints with light text in the dark theme: a light badge there glares.
    label->setStyleSheet(
        QStringLiteral("background: %1; color: %2; padding: 5px 10px; border-radius: 5px; font-weight: 700; "
                       "font-size: 11px;")
            .arg(active ? AppTheme::themed("#dcfce7", "#0b2615") : AppTheme::themed("#fef3c7", "#2a1f0a"),
                active ? AppTheme::themed("#166534", "#bbf7d0") : AppTheme::themed("#92400e", "#fde68a")));
}

// --- loading -------------------------------------------------------------------

void SettingsPage::loadSettings()
{
    // A reload while the user stays on the page (the window reloads every
    // page after a portal action) must not take away what is being typed.
    load(m_loadedOnce && isVisible() && !m_hiddenSinceLoad);
}

// Shows the stored state everywhere and drops unsaved edits, even while the page is on screen. For
// use after something else has rewritten the settings, as the setup wizard does.
void SettingsPage::reloadAll()
{
    load(false);
}

// Ends a successful save: the saved fields show what the store now holds, which can differ from
// what was typed, as a blank campus becomes "Main Campus", and the other fields keep their unsaved
// text.
void SettingsPage::reloadAfterSave(const QList<QWidget *> &savedFields)
{
    // This has to come before load(true). Otherwise the fields just saved would still count as
    // edited, and the load would keep their typed text instead of showing the stored value.
    m_edits.saved(savedFields);
    load(true);
}

// The one path by which the page is filled. With keepEdits, tracked fields the user has changed
// keep their text; without it, every tracked field takes the stored value. The loaders do not
// decide this themselves but ask shownValue() for what to show.
void SettingsPage::load(bool keepEdits)
{
    applyThemeStyles();
    // Opened before any loader writes to a field, because the loaders overwrite what the user
    // typed and m_edits has to know it first. endLoad() closes the round once the last card is
    // filled.
    m_edits.beginLoad(keepEdits, trackedFields());
    loadLocalization();
    loadGateways();
    loadProfile();
    loadDesktopCard();
    campusEdit->setText(shownValue(campusEdit, DatabaseManager::instance().campusName()));
    loadStaffSignIn();
    m_edits.endLoad();
    // These two flags decide what the next loadSettings() does. The constructor's own load finds
    // m_loadedOnce false and takes the stored values. A reload with the page still on screen then
    // keeps edits; once the page has been hidden, the next one does not.
    m_loadedOnce = true;
    m_hiddenSinceLoad = false;
}

// A field whose loader uses shownValue() and whose change waits for a button belongs in this list.
// Left out, it would not be handed to m_edits at the start of a load, and its unsaved text would
// not be kept.
QList<QWidget *> SettingsPage::trackedFields() const
{
    // The language list and the autostart box store their change at once:
    // they always show the stored state.
    return QList<QWidget *>{curriculaCombo, currencyCombo, currencySymbolEdit, schoolTimeZoneCombo}
    + gatewayFields() + profileFields() + QList<QWidget *>{campusEdit, staffFirstPasswordEdit};
}

// Kept apart from the other lists so that the gateway fields can be named as one group;
// trackedFields() adds them to the rest.
QList<QWidget *> SettingsPage::gatewayFields() const
{
    return {emailProviderCombo, emailDeliveryCombo, emailApiKeyEdit, smtpHostEdit, smtpPortEdit, smtpSslCheck,
        senderEmailEdit, senderNameEdit, replyToEdit, smtpUsernameEdit, smtpPasswordEdit, smsProviderCombo,
        smsEndpointEdit, smsUsernameEdit, smsApiKeyEdit, smsApiSecretEdit, smsSenderIdEdit,
        whatsAppProviderCombo, whatsAppEndpointEdit, whatsAppUsernameEdit, whatsAppApiKeyEdit,
        whatsAppSenderPhoneEdit, whatsAppPhoneNumberIdEdit};
}

// The same fifteen fields that loadProfile() fills and onSaveSchoolProfile() writes. The save also
// passes this list to reloadAfterSave(), so a new profile field has to be added in all three
// places.
QList<QWidget *> SettingsPage::profileFields() const
{
    return {logoPathEdit, schoolNameEdit, mottoEdit, sloganEdit, missionEdit, visionEdit, primaryColorEdit,
        accentColorEdit, nemisEdit, addressEdit, phoneEdit, emailEdit, principalEdit, academicYearEdit,
        currentTermEdit};
}

QString SettingsPage::fieldValue(const QWidget *field)
{
    return KeptEdits::valueOf(field);
}

// Makes the callback that a save calls for a refused setting, turning its key into the field that
// shows it. The map must hold each key of that save, since value() gives a null widget for any
// other. The map is copied into the callback, but the page is only pointed to and must outlive it.
std::function<void(const QString &, const QString &)> SettingsPage::learnInto(
    const QHash<QString, const QWidget *> &fieldOf)
{
    // A refused save leaves the typed value in its field; what stands now
    // becomes what the page read of it, so the next save writes the typed
    // value knowingly and a reload keeps the edit.
    return [this, fieldOf](
               const QString &key, const QString &stored) { m_edits.learn(fieldOf.value(key), stored); };
}

// Gives a loader the text to put in a field: the stored value, or the user's own unsaved text when
// the load keeps edits. Loaders should set tracked fields through it, since writing the stored
// value directly would discard an edit.
QString SettingsPage::shownValue(QWidget *field, const QString &stored)
{
    return m_edits.shown(field, stored);
}

void SettingsPage::loadLocalization()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    {
        // Without the block, showing another language here would run onLanguageComboChanged(),
        // which saves: a mere load would write to the database.
        const QSignalBlocker quiet(languageCombo);
        selectSettingsItem(languageCombo, l10n->languageCode());
    }
    // The card reads what is stored, not what this program holds in memory:
    // another desk may have applied another currency since this one loaded
    // its settings, and a save compares against what the card read. What
    // was never stored reads as the program runs it.
    const DatabaseManager &db = DatabaseManager::instance();
    // An empty stored value counts as never stored. With no "currency_code" in the settings and
    // KES running, the card shows KES; once USD is stored, it shows USD even if this program still
    // runs KES.
    const auto storedOr = [&db](const char *key, const QString &running) {
        const QString value = db.setting(QLatin1String(key));
        return value.isEmpty() ? running : value;
    };
    // Ticking the curricula suggests their currency; the stored currency,
    // set right after, wins over the suggestion.
    curriculaCombo->setSelectedItems(shownValue(curriculaCombo,
        storedOr(
            "active_curricula", CurriculumCatalog::instance().activeCurriculumIds().join(QLatin1Char(','))))
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts));
    {
        // Blocked so that showing the stored currency does not run onCurrencyComboChanged() and
        // put that currency's standard symbol in the field.
        const QSignalBlocker quiet(currencyCombo);
        selectSettingsItem(
            currencyCombo, shownValue(currencyCombo, storedOr("currency_code", l10n->currencyCode())));
    }
    // The symbol is set after the curricula and the currency: a currency suggested by the ticks
    // overwrites this field with its standard symbol, and the school's own has to replace that
    // again.
    currencySymbolEdit->setText(
        shownValue(currencySymbolEdit, storedOr("currency_symbol", l10n->currencySymbol())));
    {
        // The zone as stored, also one this computer's list lacks: the
        // picker never shows another zone in its place.
        const QSignalBlocker quiet(schoolTimeZoneCombo);
        const QString zone = shownValue(schoolTimeZoneCombo,
            storedOr(DatabaseManager::kSchoolTimeZoneKey, QString::fromUtf8(Clock::schoolZone().id())));
        // The added entry says in its text that the zone is unknown here, but its data is the bare
        // id, so a save compares and stores the id alone. A later load finds that data and does
        // not add the entry twice.
        if (!zone.isEmpty() && schoolTimeZoneCombo->findData(zone) < 0)
            schoolTimeZoneCombo->insertItem(
                0, QStringLiteral("%1 (not known on this computer)").arg(zone), zone);
        selectSettingsItem(schoolTimeZoneCombo, zone);
    }
}

void SettingsPage::loadProfile()
{
    const DatabaseManager &db = DatabaseManager::instance();
    // Fills one field from one setting. The fallback is what the field shows when the setting has
    // no value; loading writes nothing to the store.
    auto fill = [&](QLineEdit *edit, const char *key, const QString &fallback = QString()) {
        edit->setText(shownValue(edit, db.setting(QLatin1String(key), fallback)));
        // A value longer than its field reads from its start, not its tail.
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
    };
    fill(schoolNameEdit, "school_name");
    fill(mottoEdit, "school_motto");
    fill(sloganEdit, "school_slogan");
    fill(missionEdit, "school_mission");
    fill(visionEdit, "school_vision");
    fill(logoPathEdit, "school_logo_path");
    // The path is taken from the field and not from the store, so a logo chosen but not yet saved
    // keeps its preview through a reload. The two swatches below follow their fields for the same
    // reason.
    showLogo(logoPathEdit->text(), true);
    fill(primaryColorEdit, "school_primary_color", QLatin1String(kDefaultPrimaryColour));
    styleSwatch(primarySwatch, primaryColorEdit->text());
    fill(accentColorEdit, "school_accent_color", QLatin1String(kDefaultAccentColour));
    styleSwatch(accentSwatch, accentColorEdit->text());
    fill(nemisEdit, "nemis_code");
    fill(phoneEdit, "school_phone");
    fill(emailEdit, "school_email");
    fill(addressEdit, "school_address");
    fill(principalEdit, "principal_name");
    // With no year stored, the current calendar year is proposed: on a day in 2031 the field shows
    // "2031".
    fill(academicYearEdit, "academic_year", QString::number(Clock::today().year()));
    fill(currentTermEdit, "current_term", QStringLiteral("Term 1"));
}

// Shows the image at the path, or the program's crest when the path is empty or its file does not
// exist. keepOnFailure decides what happens when the image cannot be read: a load leaves the
// preview as it is, while a logo just picked clears it.
void SettingsPage::showLogo(const QString &path, bool keepOnFailure)
{
    // A stored logo whose file is gone shows the program's own crest.
    const bool custom = !path.isEmpty() && QFileInfo::exists(path);
    QPixmap image(custom ? path : QLatin1String(kProgramIcon));
    if (image.isNull()) {
        // After a pick, the old image must not stay beside the new path, as it would look like the
        // chosen logo.
        if (!keepOnFailure)
            logoPreview->clear();
        return;
    }
    // The proportions are kept within 64 by 64: an image of 200 by 100 becomes 64 by 32.
    logoPreview->setPixmap(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The colour goes into the style sheet exactly as written, so it has to be in a form Qt style
// sheets accept, such as "#1e3a8a".
void SettingsPage::styleSwatch(QPushButton *swatch, const QString &colour)
{
    swatch->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid #cbd5e1; border-radius: 6px;").arg(colour));
}

// --- profile and campus ----------------------------------------------------------

void SettingsPage::onBrowseLogo()
{
    const QString path = Prompt::openFileName(this, QStringLiteral("Select School Logo / Crest Image"),
        QString(), QStringLiteral("Image Files (*.png *.jpg *.jpeg *.svg *.webp)"));
    // An empty path means that no file was chosen, so the field and the preview stay as they were.
    if (path.isEmpty())
        return;
    // Only the field changes here. The path is stored with the rest of the profile, and what is
    // stored is the path, not the image: when the file is moved away, showLogo() falls back to the
    // crest.
    logoPathEdit->setText(path);
    showLogo(path, false);
}

// Shared by both brand colours. The dialog starts from the field's text, which may be typed and
// not yet saved, or from the fallback when the field is blank; the result goes to the field and
// the swatch and is stored only with the profile.
void SettingsPage::pickColor(
    QLineEdit *field, QPushButton *swatch, const char *fallback, const QString &title)
{
    const QString text = field->text().trimmed();
    const QColor start(text.isEmpty() ? QLatin1String(fallback) : text);
    const QColor chosen = Prompt::getColor(this, title, start);
    // An invalid colour means that none was chosen; its name must not reach the field.
    if (!chosen.isValid())
        return;
    // name() writes the colour as "#rrggbb", for example "#d97706", the same form as the defaults.
    field->setText(chosen.name());
    styleSwatch(swatch, chosen.name());
}

void SettingsPage::onPickPrimaryColor()
{
    pickColor(primaryColorEdit, primarySwatch, kDefaultPrimaryColour,
        QStringLiteral("Choose School Primary Brand Color"));
}

void SettingsPage::onPickAccentColor()
{
    pickColor(accentColorEdit, accentSwatch, kDefaultAccentColour,
        QStringLiteral("Choose School Accent Brand Color"));
}

// Checks the three values that must not be blank, gathers every field as an edit of what the page
// read, and stores them in one call. On a refusal nothing is reloaded, so the typed text stays on
// the page for another attempt.
void SettingsPage::onSaveSchoolProfile()
{
    // Trimmed before the tests, so that a field of nothing but spaces counts as empty.
    const QString year = academicYearEdit->text().trimmed();
    const QString term = currentTermEdit->text().trimmed();
    // The name heads the window, the status bar and every document.
    if (schoolNameEdit->text().trimmed().isEmpty()) {
        Prompt::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter the school name."));
        schoolNameEdit->setFocus();
        return;
    }
    // Stored empty, the session would date invoices and memberships with
    // nothing; it is asked for before anything is written.
    if (year.isEmpty()) {
        Prompt::warning(
            this, QStringLiteral("Validation"), QStringLiteral("Enter the current academic year."));
        return;
    }
    if (term.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter the current term."));
        return;
    }
    // One write for the whole profile: all of it is stored, or none. A value
    // the user left as it was loaded keeps what stands now (a term closed
    // while the page was open), and one changed on both sides refuses.
    QList<DatabaseManager::SettingEdit> edits;
    // Leads from a setting's key back to its field, so that learnInto() can update what the page
    // read of it after a refusal.
    QHash<QString, const QWidget *> fieldOf;
    // Each edit holds the key, the label, the value the page read and the value now in the field.
    // Say the page read "Term 1" and the store has since moved to "Term 2": an untouched field
    // keeps "Term 2", while "Term 3" typed over it refuses the save.
    const auto add = [&](const char *key, const char *label, const QLineEdit *edit) {
        edits.append({QLatin1String(key), QLatin1String(label), m_edits.read(edit, edit->text()),
            edit->text().trimmed()});
        fieldOf.insert(QLatin1String(key), edit);
    };
    // The keys must be the ones loadProfile() reads, or a saved value would not come back into its
    // field. The labels are wording for people.
    add("school_name", "school name", schoolNameEdit);
    add("school_motto", "motto", mottoEdit);
    add("school_slogan", "slogan", sloganEdit);
    add("school_mission", "mission", missionEdit);
    add("school_vision", "vision", visionEdit);
    add("school_logo_path", "logo", logoPathEdit);
    add("school_primary_color", "primary colour", primaryColorEdit);
    add("school_accent_color", "accent colour", accentColorEdit);
    add("nemis_code", "NEMIS code", nemisEdit);
    add("school_phone", "phone", phoneEdit);
    add("school_email", "e-mail", emailEdit);
    add("school_address", "address", addressEdit);
    add("principal_name", "principal's name", principalEdit);
    add("academic_year", "academic year", academicYearEdit);
    add("current_term", "current term", currentTermEdit);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (!db.setSettingsEditWithAudit(edits, learnInto(fieldOf), QStringLiteral("the school profile"),
            QStringLiteral("SETTINGS_UPDATE"),
            QStringLiteral("Updated school profile, branding, and colors."), &error)) {
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    // Passing all the profile fields makes each show what is stored now, including a value that
    // another desk changed and this save left alone.
    reloadAfterSave(profileFields());
    Prompt::information(this, QStringLiteral("Settings Saved"),
        QStringLiteral("School profile, logo, mission/vision, and colors have been saved."));
}

void SettingsPage::onSaveCampusSettings()
{
    const QString entered = campusEdit->text().trimmed();
    // A blank name becomes "Main Campus", the same default the setup wizard uses, so the school
    // always has a named campus.
    const QString name = entered.isEmpty() ? QStringLiteral("Main Campus") : entered;
    // A form: the name left as it was loaded keeps what stands now (another
    // desk renamed the campus meanwhile), and one changed on both sides
    // refuses, naming it.
    const QString read = m_edits.read(campusEdit, campusEdit->text());
    // Both sides are compared without outer spaces: "Westlands Branch" with a space typed after it
    // still counts as left alone. The reload then shows the name that is stored now, which may be
    // another desk's.
    if (entered == read.trimmed()) {
        // Left as loaded: nothing of the user's to write, and no entry that
        // says the user named the campus (another desk may have renamed it).
        reloadAfterSave({campusEdit});
        Prompt::information(this, QStringLiteral("Campus Settings Saved"),
            QStringLiteral("The campus configuration has been saved."));
        return;
    }
    const QString value = name;
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    if (!db.setSettingsEditWithAudit(
            {{QStringLiteral("campus_name"), QStringLiteral("campus name"), read, value}},
            learnInto({{QStringLiteral("campus_name"), campusEdit}}), QStringLiteral("the campus settings"),
            QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("Updated campus name to '%1'").arg(entered),
            &error)) {
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    reloadAfterSave({campusEdit});
    Prompt::information(this, QStringLiteral("Campus Settings Saved"),
        QStringLiteral("The campus configuration has been saved."));
}

void SettingsPage::onSaveSchoolTimeZone()
{
    // The item's data and not its text: a zone marked as not known on this computer still gives
    // its plain id here.
    const QString entered = schoolTimeZoneCombo->currentData().toString();
    const QString read = m_edits.read(schoolTimeZoneCombo, entered);
    QString error;
    // The write is tried only when the zone differs from the one the page read. An unchanged zone
    // skips it, and the confirmation then says that it was already set.
    if (entered != read
        && !DatabaseManager::instance().saveSchoolTimeZoneEdit(read, entered,
            learnInto({{QLatin1String(DatabaseManager::kSchoolTimeZoneKey), schoolTimeZoneCombo}}), &error)) {
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    reloadAfterSave({schoolTimeZoneCombo});
    Prompt::information(this, QStringLiteral("School Time Zone Saved"),
        entered == read ? QStringLiteral("The school's time zone was already %1.").arg(entered)
                        : QStringLiteral("The school now keeps %1: its today, registers, payments and the "
                                         "lateness of punches follow this zone on every desk.")
                              .arg(entered));
}

// --- language, curricula and currency -------------------------------------------

void SettingsPage::onLanguageComboChanged(int index)
{
    // The language is stored as soon as it is chosen, so its entry is
    // written here with it, or neither is.
    LocalizationManager *l10n = LocalizationManager::instance();
    DatabaseManager &db = DatabaseManager::instance();
    const QString before = l10n->languageCode();
    QString error;
    bool saved = false;
    {
        // The window is told of the new language only once it is stored: a
        // save undone must not leave the window in a language it reverted.
        const QSignalBlocker quiet(l10n);
        // The guard undoes whatever was written if its scope ends without a commit, so a language
        // whose log entry fails is not left stored.
        TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
        // Each step runs only if the one before it succeeded, and the first failure leaves its
        // reason in error. When the language is the one already in use, the log entry is skipped
        // and the commit still follows, so no entry reports a change from a language to itself.
        saved = tx.started(&error) && l10n->setLanguage(languageCombo->itemData(index).toString(), &error)
            && (l10n->languageCode() == before
                || db.logAudit(QStringLiteral("SETTINGS_UPDATE"),
                    QStringLiteral("Regional settings changed: language %1 to %2")
                        .arg(before, l10n->languageCode()),
                    &error))
            && tx.commit(&error);
    }
    // By now the guard's scope has ended and the database is back as it was, but the service may
    // already hold the new language in memory. Reloading it comes first, because the list is then
    // set from what the service holds.
    if (!saved) {
        {
            const QSignalBlocker quiet(l10n);
            l10n->loadFromSettings();
        }
        // Blocked because putting the list back is itself a change of index: it would run this
        // slot again and attempt another save.
        const QSignalBlocker quietCombo(languageCombo);
        selectSettingsItem(languageCombo, l10n->languageCode());
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    // The blocker ended with its scope, so the signal gets through now, after the commit. Choosing
    // the language already in use announces nothing.
    if (l10n->languageCode() != before)
        emit l10n->languageChanged(l10n->languageCode());
}

void SettingsPage::onCurriculaSelectionChanged()
{
    const QStringList ids = curriculaCombo->selectedItems();
    // With nothing ticked there is no curriculum to take a currency from, so the present one
    // stays.
    if (ids.isEmpty())
        return;
    // The first of the selected curricula decides, so ticking a further one behind it does not
    // change the suggestion.
    const QString code = CurriculumCatalog::instance().curriculum(ids.first()).currencyCode;
    if (code.isEmpty())
        return;
    // If this moves the list to another currency, onCurrencyComboChanged() fills in its symbol. If
    // the currency is already selected, no signal comes and a symbol of the school's own survives.
    selectSettingsItem(currencyCombo, code);
}

void SettingsPage::onCurrencyComboChanged(int index)
{
    // An index without an item gives an empty code, and a code that no option has leaves the
    // symbol as it is.
    const QString code = currencyCombo->itemData(index).toString();
    for (const CurrencyOption &option : LocalizationManager::availableCurrencies()) {
        if (option.code == code) {
            // Only a suggestion: the user can type another symbol over it before applying the
            // settings.
            currencySymbolEdit->setText(option.symbol);
            return;
        }
    }
}

void SettingsPage::onLaunchSetupWizard()
{
    InstitutionalSetupWizard wizard(this);
    // The wizard is accepted only after it has stored the setup, and it writes many of the
    // settings shown here, so the page is reloaded without keeping edits. A cancelled wizard has
    // stored nothing, and unsaved text on the page stays.
    if (Prompt::exec(&wizard) == QDialog::Accepted)
        reloadAll();
}

} // namespace orvanta
