/*
 * Walks a school through its setup in a modal dialog of four steps: identity, curricula, language
 * with currency and calendar, and a review. buildUi creates each page once and puts them in a
 * stack, so entries survive moving back and forth. currentStep is the state shared by the
 * navigation slots, and updateStep brings the page, badge, pills and buttons in line with it.
 * Choices flow forward: the first ticked curriculum can move the currency, a new currency rewrites
 * the symbol and its preview, and the review page is rebuilt from the widgets on arrival. The
 * constructor also records what the form shows and what the database holds once the widgets are
 * filled.
 */
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/records/PageNames.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/ClassStreamCount.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
// Handed to the CheckedDialog base by the constructor. It lives at namespace scope, so it exists
// without a wizard having been opened.
const FormCensus::Entry censusSetupWizard("setup wizard", FormCensus::Kind::Edits,
    "writes the school setup through the settings merge, whose keeping of what stands the wizard tests check "
    "for each setting");
} // namespace

namespace {

// The six texts that follow the language chosen inside the wizard; the rest
// of the dialog stays English.
struct SetupWizardCaptions
{
    // The title and subtitle go to labels through setupCaption, while the four button texts go
    // through setupButtonText, which doubles "&". A label without a buddy shows a single "&" as it
    // is, so doubling it there would show two.
    const char16_t *title;
    const char16_t *subtitle;
    const char16_t *next;
    const char16_t *previous;
    const char16_t *finish;
    const char16_t *cancel;
};

// The six members share one type, so the compiler accepts them in a wrong order. Each language
// must list title, subtitle, next, previous, finish and cancel in exactly the order the struct
// declares them.
constexpr SetupWizardCaptions setupCaptionsEnglish{u"Institutional Setup & World Curriculum Wizard",
    u"Configure your school identity, national/international curriculum, language, and currency.",
    u"Next Step \u2192", u"\u2190 Previous", u"\u2713 Apply & Launch Orvanta", u"Cancel"};
constexpr SetupWizardCaptions setupCaptionsKiswahili{u"Mchawi wa Mipangilio ya Shule & Mitaala ya Kimataifa",
    u"Weka utambulisho wa shule yako, mtaala wa kitaifa/kimataifa, lugha ya mfumo, na sarafu ya ada.",
    u"Mbele \u2192", u"\u2190 Nyuma", u"\u2713 Kamilisha & Fungua Orvanta", u"Ghairi"};
constexpr SetupWizardCaptions setupCaptionsFrench{
    u"Assistant de Configuration & Syst\u00E8mes \u00C9ducatifs Mondiaux",
    u"Configurez l'identit\u00E9 de l'\u00E9tablissement, le cursus scolaire, la langue d'affichage et la "
    u"devise.",
    u"Suivant \u2192", u"\u2190 Pr\u00E9c\u00E9dent", u"\u2713 Appliquer & Lancer Orvanta", u"Annuler"};

// Picks the caption set by language code: "sw" gives Kiswahili, "fr" French, and any other code,
// an empty one included, gives English. The reference stays valid for the program's whole life
// because the sets are constants at namespace scope.
const SetupWizardCaptions &setupCaptionsFor(const QString &languageCode)
{
    if (languageCode == QLatin1String("sw"))
        return setupCaptionsKiswahili;
    if (languageCode == QLatin1String("fr"))
        return setupCaptionsFrench;
    return setupCaptionsEnglish;
}

// Makes a QString from a zero-terminated UTF-16 literal. The caption tables hold plain pointers so
// that they can be constexpr; the string is built when a widget needs it.
QString setupCaption(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A button shows "&" itself only when doubled; single, it would mark a
// shortcut letter and vanish from "Apply & Launch".
QString setupButtonText(const char16_t *text)
{
    return setupCaption(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// One step's two texts: the short one for its pill in the header row and the longer one that heads
// its page.
struct SetupWizardStep
{
    const char16_t *indicator;
    const char16_t *title;
};

// Indexed by step number from 0, the same number that pageStack and currentStep use. The order
// here must therefore match the order in which buildUi adds the pages, or a pill would name a
// different page from the one shown. An entry too many does not compile, but one too few would
// leave null pointers.
constexpr SetupWizardStep setupWizardSteps[InstitutionalSetupWizard::stepCount] = {
    {u"1. School Identity", u"\U0001F3DB\uFE0F School Profile & Basic Identity"},
    {u"2. Curriculum", u"\U0001F4DA Educational Curriculum & Framework Selection"},
    {u"3. Language & Currency", u"\U0001F310 Language, Currency & Academic Calendar"},
    {u"4. Review & Launch", u"\U0001F680 Review & Auto-Provision Orvanta"},
};

// Rules with "#" match object names and rules such as "QLabel.WizardCaption" match the dynamic
// property "class" set by setupLabel. Renaming either in the code without changing it here drops
// the look silently, as a style sheet reports no unmatched selector.
const QString setupWizardStyle = QStringLiteral(R"(
QDialog#InstitutionalSetupWizard { background: #f1f5f9; }
QLabel { background: transparent; border: none; color: #0f172a; }
QLineEdit, QComboBox {
    background: #ffffff; border: 1.5px solid #cbd5e1; border-radius: 8px; padding: 5px 10px;
    font-size: 13px; font-weight: 600; color: #0f172a;
}
QLineEdit:focus, QComboBox:focus { border: 2px solid #2563eb; }
QComboBox QAbstractItemView {
    background: #ffffff; color: #0f172a; selection-background-color: #2563eb; selection-color: #ffffff;
}
QComboBox#curriculaSelector { border: 2px solid #2563eb; font-weight: 700; }
QFrame#wizardHeaderCard { background: #ffffff; border: 1.5px solid #e2e8f0; border-radius: 12px; }
QFrame#wizardStepPage { background: #ffffff; border: 1.5px solid #cbd5e1; border-radius: 12px; }
QFrame#specCard { background: #f8fafc; border: 1.5px solid #e2e8f0; border-radius: 10px; }
QFrame#summaryCard { background: #f8fafc; border: 1.5px solid #cbd5e1; border-radius: 10px; }
QScrollArea#wizardPageArea, QWidget#wizardPageAreaContent { background: transparent; border: none; }
QLabel#wizardTitleLabel { font-size: 17px; font-weight: 800; color: #0f172a; }
QLabel#wizardSubtitleLabel { font-size: 12px; color: #64748b; }
QLabel#stepBadge {
    background: #eff6ff; color: #2563eb; font-weight: 800; font-size: 12px; border: 1.5px solid #bfdbfe;
    border-radius: 14px; padding: 4px 12px;
}
QLabel.WizardStepSeparator { color: #94a3b8; font-size: 15px; font-weight: 800; }
QLabel.WizardPageTitle { font-size: 15px; font-weight: 800; color: #0f172a; }
QLabel.WizardCaption { font-size: 13px; font-weight: 700; color: #334155; }
QCheckBox#provisionCheck { font-size: 13px; font-weight: 700; color: #0f172a; margin-top: 8px; }
QCheckBox#provisionCheck::indicator {
    width: 16px; height: 16px; border: 1.5px solid #64748b; border-radius: 4px; background: #ffffff;
}
QCheckBox#provisionCheck::indicator:checked { background: #2563eb; border: 1.5px solid #2563eb; }
QPushButton#cancelButton, QPushButton#prevButton {
    background: #ffffff; border: 1.5px solid #cbd5e1; color: #475569; border-radius: 8px; padding: 8px 16px;
    font-weight: 700;
}
QPushButton#cancelButton:hover, QPushButton#prevButton:hover { background: #f1f5f9; color: #1e293b; }
QPushButton#prevButton:disabled { background: #f8fafc; border: 1.5px solid #e2e8f0; color: #cbd5e1; }
QPushButton#nextButton {
    background: #2563eb; color: #ffffff; font-weight: 800; border: none; border-radius: 8px; padding: 8px 18px;
}
QPushButton#nextButton:hover { background: #1d4ed8; }
QPushButton#finishButton {
    background: #059669; color: #ffffff; font-weight: 800; border: none; border-radius: 8px; padding: 8px 18px;
}
QPushButton#finishButton:hover { background: #047857; }
)");

// The three looks of a step's pill in the indicator.
const QString setupIndicatorCurrent = QStringLiteral(
    "font-size: 11px; border-radius: 12px; padding: 4px 10px; background: #2563eb; color: #ffffff; "
    "font-weight: 800; border: none;");
const QString setupIndicatorDone = QStringLiteral(
    "font-size: 11px; border-radius: 12px; padding: 4px 10px; background: #ecfdf5; color: #047857; "
    "font-weight: 700; border: 1.5px solid #a7f3d0;");
const QString setupIndicatorUpcoming = QStringLiteral(
    "font-size: 11px; border-radius: 12px; padding: 4px 10px; background: #f1f5f9; color: #64748b; "
    "font-weight: 600; border: 1.5px solid #e2e8f0;");

// Makes a label that shows its text literally. Without the plain text format QLabel guesses, and a
// text that looks like markup would be rendered as such. Pass null for lookClass when the label
// gets its look from an object name or a style sheet of its own.
QLabel *setupLabel(const QString &text, const char *lookClass, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (lookClass)
        label->setProperty("class", QString::fromLatin1(lookClass));
    return label;
}

// A combo box whose longest entry does not set the dialog's minimum width;
// the entries show in full in the open list.
void compactSetupCombo(QComboBox *combo)
{
    // With this policy the width hint comes from the minimum contents length set below, 16
    // characters, and not from the longest entry. The language and currency entries join several
    // parts and would otherwise push the page wider than a small dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
}

// Here text is the real content and placeholder only a grey hint shown while the field is empty.
// An untouched field with just a placeholder still reads as an empty string, so an example name is
// never taken for an entry.
QLineEdit *setupLineEdit(
    const char *objectName, const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A step's white page: its title on top, its content, a stretch below.
QFrame *setupStepPage(int step, QWidget *parent, QVBoxLayout **layout)
{
    // The callers pass a null parent: the page belongs to nobody until pageStack->addWidget takes
    // it over. The column is handed back through the layout argument so that the caller can add
    // its content under the title, and the caller also adds the closing stretch.
    auto *page = new QFrame(parent);
    page->setObjectName(QStringLiteral("wizardStepPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto *title = setupLabel(setupCaption(setupWizardSteps[step].title), "WizardPageTitle", page);
    title->setWordWrap(true);
    column->addWidget(title);
    *layout = column;
    return page;
}

// Returned without a parent; the caller must add it to the page's column, which then owns it.
QFormLayout *setupForm()
{
    auto *form = new QFormLayout();
    form->setVerticalSpacing(12);
    form->setHorizontalSpacing(18);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // On a narrow screen a long caption goes above its field instead of
    // squeezing it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return form;
}

// The caption label is made here rather than by the addRow overload that takes a string, because
// only a label from setupLabel carries the WizardCaption class that the style sheet looks for.
void addSetupRow(QFormLayout *form, const QString &caption, QWidget *field, QWidget *parent)
{
    form->addRow(setupLabel(caption, "WizardCaption", parent), field);
}

// The amount is a fixed sample, so only the symbol changes: "KSh" gives "Preview: KSh 12,500.00".
QString setupPreviewText(const QString &symbol)
{
    return QStringLiteral("Preview: %1 12,500.00").arg(symbol);
}

} // namespace

// The order matters. buildUi creates the widgets, updateStep then uses them, and the snapshots
// come last because formSettings is given the text of academicYearEdit, which has to exist and
// hold its opening value by then.
InstitutionalSetupWizard::InstitutionalSetupWizard(QWidget *parent)
    : CheckedDialog(censusSetupWizard, parent)
{
    setObjectName(QStringLiteral("InstitutionalSetupWizard"));
    setWindowTitle(QStringLiteral("Institutional Setup & Curriculum Wizard"));
    setModal(true);
    AppTheme::fitToScreen(this, 880, 680, 480, 400);
    setStyleSheet(setupWizardStyle);
    buildUi();
    updateStep();
    const DatabaseManager &db = DatabaseManager::instance();
    // Two values are kept under each key: what the form shows on opening and what the database
    // returned. They agree for a setting that is not stored, since the shown value is passed as
    // the fallback, and differ when the stored value is not the one on the form.
    for (const FormSetting &setting : formSettings(academicYearEdit->text().trimmed())) {
        m_shownAtOpen.insert(setting.key, setting.value);
        // A setting not stored stands as the wizard shows it.
        m_readAtOpen.insert(setting.key, db.setting(setting.key, setting.value));
    }
}

InstitutionalSetupWizard::~InstitutionalSetupWizard() = default;

// Builds the header, the scrolling page area and the footer from top to bottom, then connects the
// buttons. The labels and buttons start with the English captions; onLanguageChanged replaces them
// later. Nothing here chooses the visible step, which is left to updateStep.
void InstitutionalSetupWizard::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("wizardHeaderCard"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(18, 14, 18, 14);
    headerLayout->setSpacing(10);
    auto *headerTop = new QHBoxLayout();
    auto *titleColumn = new QVBoxLayout();
    titleColumn->setSpacing(2);
    titleLabel = setupLabel(setupCaption(setupCaptionsEnglish.title), nullptr, header);
    titleLabel->setObjectName(QStringLiteral("wizardTitleLabel"));
    titleLabel->setWordWrap(true);
    subtitleLabel = setupLabel(setupCaption(setupCaptionsEnglish.subtitle), nullptr, header);
    subtitleLabel->setObjectName(QStringLiteral("wizardSubtitleLabel"));
    subtitleLabel->setWordWrap(true);
    titleColumn->addWidget(titleLabel);
    titleColumn->addWidget(subtitleLabel);
    headerTop->addLayout(titleColumn, 1);
    stepBadge = setupLabel(QString(), nullptr, header);
    stepBadge->setObjectName(QStringLiteral("stepBadge"));
    stepBadge->setAlignment(Qt::AlignCenter);
    stepBadge->setMinimumWidth(70);
    headerTop->addWidget(stepBadge, 0, Qt::AlignTop);
    headerLayout->addLayout(headerTop);

    auto *indicatorRow = new QHBoxLayout();
    indicatorRow->setSpacing(6);
    for (int step = 0; step < stepCount; ++step) {
        // A separator goes before every pill but the first, so four steps get three separators.
        // They are not put into stepIndicators, whose positions must stay equal to the step
        // numbers.
        if (step > 0)
            indicatorRow->addWidget(setupLabel(QStringLiteral("\u203A"), "WizardStepSeparator", header));
        auto *indicator = setupLabel(setupCaption(setupWizardSteps[step].indicator), nullptr, header);
        indicator->setObjectName(QStringLiteral("stepIndicator%1").arg(step + 1));
        indicator->setAlignment(Qt::AlignCenter);
        // On a narrow dialog a step's name goes onto two lines rather than
        // being cut.
        indicator->setWordWrap(true);
        // Ignoring the width hint lets the equal stretch factors give every pill the same width,
        // whatever the length of its text, and lets the row shrink with the dialog.
        indicator->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        indicatorRow->addWidget(indicator, 1);
        stepIndicators.append(indicator);
    }
    headerLayout->addLayout(indicatorRow);
    root->addWidget(header);

    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("wizardPageArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stack is resized to the width of the area, so the pages wrap their texts instead of
    // running out to the right, where no scroll bar would reach them. Height that does not fit is
    // scrolled.
    area->setWidgetResizable(true);
    pageStack = new QStackedWidget();
    pageStack->setObjectName(QStringLiteral("wizardPageAreaContent"));
    // The order of these four calls is the step numbering used by currentStep and
    // setupWizardSteps. The curriculum page must also be built before the localization page: it
    // fills its card while currencyCombo does not exist yet, which keeps the stored currency from
    // being replaced on opening.
    pageStack->addWidget(buildIdentityStep());
    pageStack->addWidget(buildCurriculaStep());
    pageStack->addWidget(buildLocalizationStep());
    pageStack->addWidget(buildReviewStep());
    area->setWidget(pageStack);
    root->addWidget(area, 1);

    cancelButton = new QPushButton(setupButtonText(setupCaptionsEnglish.cancel), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    prevButton = new QPushButton(setupButtonText(setupCaptionsEnglish.previous), this);
    prevButton->setObjectName(QStringLiteral("prevButton"));
    nextButton = new QPushButton(setupButtonText(setupCaptionsEnglish.next), this);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    finishButton = new QPushButton(setupButtonText(setupCaptionsEnglish.finish), this);
    finishButton->setObjectName(QStringLiteral("finishButton"));
    for (QPushButton *button : {cancelButton, prevButton, nextButton, finishButton}) {
        button->setCursor(Qt::PointingHandCursor);
        // Enter in a field must not press a footer button: it could finish the setup.
        button->setAutoDefault(false);
    }
    // On the last step updateStep shows this button in the place of Next.
    finishButton->hide();
    root->addWidget(
        AppTheme::createFlowRow({cancelButton, prevButton, nextButton, finishButton}, this, 8, 8));

    // reject is virtual, so a connection to the QDialog member still reaches an override in a
    // derived class. Cancel thus takes the same way out as Escape.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(prevButton, &QPushButton::clicked, this, &InstitutionalSetupWizard::onPrevStep);
    connect(nextButton, &QPushButton::clicked, this, &InstitutionalSetupWizard::onNextStep);
    connect(finishButton, &QPushButton::clicked, this, &InstitutionalSetupWizard::onFinishSetup);
}

// Fills the identity fields from the stored settings. The campus and the motto fall back to a real
// default text, which counts as an entry if left alone; the other fields open empty and show only
// an example as placeholder.
QWidget *InstitutionalSetupWizard::buildIdentityStep()
{
    QVBoxLayout *column = nullptr;
    QFrame *page = setupStepPage(0, nullptr, &column);
    const DatabaseManager &db = DatabaseManager::instance();
    // Shortens the lookups below. Without a second argument, a setting that is not stored reads as
    // an empty string and the field's placeholder shows through.
    const auto stored = [&db](const char *key, const QString &fallback = QString()) {
        return db.setting(QString::fromLatin1(key), fallback);
    };

    schoolNameEdit = setupLineEdit(
        "schoolNameEdit", stored("school_name"), QStringLiteral("e.g. Mwangaza Hills Academy"), page);
    campusEdit = setupLineEdit("campusEdit", stored("campus_name", QStringLiteral("Main Campus")),
        QStringLiteral("e.g. Main Campus / Primary Wing"), page);
    mottoEdit = setupLineEdit("mottoEdit",
        stored("school_motto", QStringLiteral("Excellence, Integrity & Competency")),
        QStringLiteral("e.g. Excellence, Integrity & Competency"), page);
    // The registration keeps the town as the school's address and the county
    // on its own: each shows in the field named after it.
    addressEdit = setupLineEdit(
        "addressEdit", stored("school_address"), QStringLiteral("e.g. P.O. Box 4521-00100, Westlands"), page);
    cityCountryEdit = setupLineEdit(
        "cityCountryEdit", stored("county"), QStringLiteral("e.g. Nairobi / Kiambu / Nakuru"), page);
    phoneEdit
        = setupLineEdit("phoneEdit", stored("school_phone"), QStringLiteral("e.g. +254 712 345 678"), page);
    emailEdit = setupLineEdit(
        "emailEdit", stored("school_email"), QStringLiteral("e.g. info@mwangazahills.ac.ke"), page);
    principalEdit = setupLineEdit(
        "principalEdit", stored("principal_name"), QStringLiteral("e.g. Principal Jane Achieng"), page);

    QFormLayout *form = setupForm();
    addSetupRow(form, QStringLiteral("School / Institution Name *:"), schoolNameEdit, page);
    addSetupRow(form, QStringLiteral("Main Campus / Branch Name *:"), campusEdit, page);
    addSetupRow(form, QStringLiteral("Motto / Mission Tagline:"), mottoEdit, page);
    addSetupRow(form, QStringLiteral("Address / Town:"), addressEdit, page);
    addSetupRow(form, QStringLiteral("County / State:"), cityCountryEdit, page);
    addSetupRow(form, QStringLiteral("Official Contact Phone:"), phoneEdit, page);
    addSetupRow(form, QStringLiteral("Official Contact Email:"), emailEdit, page);
    addSetupRow(form, QStringLiteral("Headteacher / Principal:"), principalEdit, page);
    column->addLayout(form);
    column->addStretch(1);
    return page;
}

// Builds the list of curricula to tick and, below it, a card that describes the combined choice.
// The card's four labels start empty and are filled by onCurriculaChanged, so they must all exist
// before that is called.
QWidget *InstitutionalSetupWizard::buildCurriculaStep()
{
    QVBoxLayout *column = nullptr;
    QFrame *page = setupStepPage(1, nullptr, &column);

    auto *intro
        = setupLabel(QStringLiteral("Select one or more curricula offered by your school. Orvanta will "
                                    "configure grading scales, marksheets, report card templates, and "
                                    "classes for each curriculum."),
            nullptr, page);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("font-size: 13px; color: #475569;"));
    column->addWidget(intro);

    curriculaSelector = new MultiSelectComboBox(page);
    curriculaSelector->setObjectName(QStringLiteral("curriculaSelector"));
    curriculaSelector->setPlaceholderText(QStringLiteral("Select one or more curricula offered..."));
    compactSetupCombo(curriculaSelector);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QStringList active = catalog.activeCurriculumIds();
    for (const CurriculumDefinition &definition : catalog.allCurricula()) {
        // With no active curriculum only "kenyan_cbc" is ticked, the same default that
        // chosenCurricula falls back on; the two must be changed together. With active ones the
        // ticks follow them exactly, and the default is not added.
        const bool ticked = active.isEmpty() ? definition.id == QLatin1String("kenyan_cbc")
                                             : active.contains(definition.id, Qt::CaseSensitive);
        // The id is the entry's data: selectedItems hands the ids back, and the other methods look
        // the definitions up in the catalogue by them.
        curriculaSelector->addCheckableItem(
            QStringLiteral("%1  %2 \u2014 %3").arg(definition.flag, definition.name, definition.region),
            definition.id, ticked, definition.shortName);
    }
    column->addWidget(curriculaSelector);

    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("specCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 14, 16, 14);
    cardLayout->setSpacing(8);
    specSchemesLabel = setupLabel(QString(), nullptr, card);
    specSchemesLabel->setObjectName(QStringLiteral("specSchemesLabel"));
    specSchemesLabel->setWordWrap(true);
    specSchemesLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: #1e293b;"));
    specGradesLabel = setupLabel(QString(), nullptr, card);
    specGradesLabel->setObjectName(QStringLiteral("specGradesLabel"));
    specSubjectsLabel = setupLabel(QString(), nullptr, card);
    specSubjectsLabel->setObjectName(QStringLiteral("specSubjectsLabel"));
    for (QLabel *label : {specGradesLabel, specSubjectsLabel}) {
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("font-size: 12px; color: #334155;"));
    }
    specModeLabel = setupLabel(QString(), nullptr, card);
    specModeLabel->setObjectName(QStringLiteral("specModeLabel"));
    specModeLabel->setWordWrap(true);
    specModeLabel->setStyleSheet(QStringLiteral("font-size: 12px; font-style: italic; color: #64748b;"));
    for (QLabel *label : {specSchemesLabel, specGradesLabel, specSubjectsLabel, specModeLabel})
        cardLayout->addWidget(label);
    column->addWidget(card);
    column->addStretch(1);

    // Called by hand to fill the card for the opening ticks, since the signal is connected only
    // afterwards. At this point currencyCombo is not built, so the slot skips its currency part
    // and the school's stored currency stands. Moving this call after the localization step would
    // let the first curriculum overwrite it.
    onCurriculaChanged();
    connect(curriculaSelector, &MultiSelectComboBox::selectionChanged, this,
        &InstitutionalSetupWizard::onCurriculaChanged);
    return page;
}

// Builds the language, currency, academic year and calendar fields from what the school uses now.
// The two slots for language and currency are connected at the very end, because setting the
// opening entries would otherwise run them.
QWidget *InstitutionalSetupWizard::buildLocalizationStep()
{
    QVBoxLayout *column = nullptr;
    QFrame *page = setupStepPage(2, nullptr, &column);
    const LocalizationManager *l10n = LocalizationManager::instance();

    languageCombo = new QComboBox(page);
    languageCombo->setObjectName(QStringLiteral("languageCombo"));
    for (const LanguageOption &option : LocalizationManager::availableLanguages()) {
        languageCombo->addItem(
            QStringLiteral("%1  %2 (%3)").arg(option.flag, option.label, option.nativeName), option.code);
    }
    // findData gives -1 for a code that is not in the list, and -1 would leave the box without a
    // selection. qMax turns that into 0, the first entry. The currency box below does the same.
    languageCombo->setCurrentIndex(qMax(0, languageCombo->findData(l10n->languageCode())));

    currencyCombo = new QComboBox(page);
    currencyCombo->setObjectName(QStringLiteral("currencyCombo"));
    for (const CurrencyOption &option : LocalizationManager::availableCurrencies()) {
        currencyCombo->addItem(QStringLiteral("%1 \u2014 %2 (%3, %4)")
                                   .arg(option.code, option.name, option.symbol, option.country),
            option.code);
    }
    currencyCombo->setCurrentIndex(qMax(0, currencyCombo->findData(l10n->currencyCode())));

    // Taken from the localization manager and not from the currency list, because a school may use
    // a symbol of its own. It is replaced by the list's symbol when another currency is selected.
    currencySymbolEdit = new QLineEdit(l10n->currencySymbol(), page);
    currencySymbolEdit->setObjectName(QStringLiteral("currencySymbolEdit"));
    moneyPreviewLabel = setupLabel(setupPreviewText(currencySymbolEdit->text()), nullptr, page);
    moneyPreviewLabel->setObjectName(QStringLiteral("moneyPreviewLabel"));
    moneyPreviewLabel->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 800; color: #059669; padding-left: 4px;"));

    // The stored year, else this calendar year: a fixed year would date every
    // later invoice and membership wrongly once accepted unread.
    academicYearEdit = new QLineEdit(DatabaseManager::instance().currentAcademicYear(), page);
    academicYearEdit->setObjectName(QStringLiteral("academicYearEdit"));

    calendarCombo = new QComboBox(page);
    calendarCombo->setObjectName(QStringLiteral("calendarCombo"));
    // The second argument is the entry's data, a fixed key apart from the wording, so the visible
    // text can be reworded without changing the key.
    calendarCombo->addItem(
        QStringLiteral("3 Terms / Trimesters (Term 1, Term 2, Term 3)"), QStringLiteral("3_terms"));
    calendarCombo->addItem(QStringLiteral("2 Semesters (Semester 1 / Fall, Semester 2 / Spring)"),
        QStringLiteral("2_semesters"));
    calendarCombo->addItem(QStringLiteral("4 Quarters (Q1, Q2, Q3, Q4)"), QStringLiteral("4_quarters"));
    calendarCombo->setCurrentIndex(0);
    for (QComboBox *combo : {languageCombo, currencyCombo, calendarCombo})
        compactSetupCombo(combo);

    QFormLayout *form = setupForm();
    addSetupRow(form, QStringLiteral("System Display Language:"), languageCombo, page);
    addSetupRow(form, QStringLiteral("Financial Billing Currency:"), currencyCombo, page);
    addSetupRow(form, QStringLiteral("Currency Symbol Display:"), currencySymbolEdit, page);
    addSetupRow(form, QStringLiteral("Ledger Money Preview:"), moneyPreviewLabel, page);
    addSetupRow(form, QStringLiteral("Current Academic Year:"), academicYearEdit, page);
    addSetupRow(form, QStringLiteral("Academic Calendar Division:"), calendarCombo, page);
    column->addLayout(form);
    column->addStretch(1);

    // Connected after the opening entries are set: the captions open in
    // English and the stored symbol is not replaced by the catalogue's.
    connect(languageCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &InstitutionalSetupWizard::onLanguageChanged);
    connect(currencyCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &InstitutionalSetupWizard::onCurrencyChanged);
    return page;
}

// Builds the page with the summary and the offer of default classes. The summary label stays empty
// here: updateStep fills it each time the step is reached, when the entries are known.
QWidget *InstitutionalSetupWizard::buildReviewStep()
{
    QVBoxLayout *column = nullptr;
    QFrame *page = setupStepPage(3, nullptr, &column);

    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("summaryCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    // Not made by setupLabel, which forces plain text: the summary is an HTML table. Whatever is
    // put into it must therefore be escaped first, as rebuildSummary does.
    summaryLabel = new QLabel(card);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setTextFormat(Qt::RichText);
    summaryLabel->setWordWrap(true);
    summaryLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #1e293b;"));
    cardLayout->addWidget(summaryLabel);
    column->addWidget(card);

    provisionCheck = new QCheckBox(
        QStringLiteral("Set up default classes, streams, and learning subjects for the selected curricula"),
        page);
    provisionCheck->setObjectName(QStringLiteral("provisionCheck"));
    // Default classes are for a school without any: beside classes of its own
    // they would stand as parallel classes of the same grades.
    const int existingClasses = classStreamCount();
    // Both the tick and the ability to change it hang on the same count. With no classes the box
    // opens ticked and the user may clear it; with, say, 8 classes it is clear and locked, and the
    // line below it names the 8. The count is taken once, when the wizard opens.
    provisionCheck->setChecked(existingClasses == 0);
    provisionCheck->setEnabled(existingClasses == 0);
    // A check box's text cannot wrap; its length must not widen every step of
    // a narrow dialog, so at the smallest sizes its end is cut and the tool
    // tip carries it whole.
    provisionCheck->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    provisionCheck->setToolTip(provisionCheck->text());
    column->addWidget(provisionCheck);
    if (existingClasses > 0) {
        auto *reason = setupLabel(QStringLiteral("Not offered: this school already has %1 classes, so no "
                                                 "default classes are added.")
                                      .arg(existingClasses),
            nullptr, page);
        reason->setObjectName(QStringLiteral("provisionReasonLabel"));
        reason->setWordWrap(true);
        reason->setStyleSheet(QStringLiteral("font-size: 12px; color: #b45309;"));
        column->addWidget(reason);
    }

    auto *note
        = setupLabel(QStringLiteral("Upon clicking Apply, all selected settings will apply across your "
                                    "school and companion mobile portal. You can also update these "
                                    "settings anytime under %1.")
                         .arg(PageNames::pointer(PageTarget::SettingsAndSystem)),
            nullptr, page);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 12px; font-style: italic; color: #64748b;"));
    column->addWidget(note);
    column->addStretch(1);
    return page;
}

// Gives the ticked curriculum ids, never an empty list. If everything is unticked the result is
// just "kenyan_cbc", so the review shows that curriculum although the card on the curriculum step
// asks for a choice.
QStringList InstitutionalSetupWizard::chosenCurricula() const
{
    QStringList ids = curriculaSelector->selectedItems();
    if (ids.isEmpty())
        ids.append(QStringLiteral("kenyan_cbc"));
    return ids;
}

// Moves one step forward and does nothing on the last one, which keeps currentStep within 0 to 3
// and so valid as an index. Only the identity step is checked; the others can be passed without an
// entry.
void InstitutionalSetupWizard::onNextStep()
{
    if (currentStep >= stepCount - 1)
        return;
    // The school's name heads every page, document and the status bar: the
    // identity step does not go on without it.
    if (currentStep == 0 && !schoolNameGiven())
        return;
    ++currentStep;
    updateStep();
}

// More than a test: on failure it also warns the user and puts the cursor in the name field.
// Blanks do not count, so a name of three spaces is refused like an empty one.
bool InstitutionalSetupWizard::schoolNameGiven()
{
    if (!schoolNameEdit->text().trimmed().isEmpty())
        return true;
    Prompt::warning(this, QStringLiteral("Validation"), QStringLiteral("Enter the school name."));
    schoolNameEdit->setFocus();
    return false;
}

// Goes back without any check, so a half-filled step never holds the user. The name is tested
// again when Next is pressed on the identity step.
void InstitutionalSetupWizard::onPrevStep()
{
    if (currentStep <= 0)
        return;
    --currentStep;
    updateStep();
}

// The one place that turns currentStep into what is visible; call it after every change of that
// number. With currentStep 2 the badge reads "Step 3 of 4", the pills 0 and 1 look done, 2 is
// current and 3 upcoming, Previous is enabled and Next is shown.
void InstitutionalSetupWizard::updateStep()
{
    const bool last = currentStep == stepCount - 1;
    // Filled before its page is shown, so that the page is laid out for the
    // summary's new height.
    if (last)
        rebuildSummary();
    pageStack->setCurrentIndex(currentStep);
    stepBadge->setText(QStringLiteral("Step %1 of %2").arg(currentStep + 1).arg(stepCount));
    // The look follows from the position alone and no record of visited steps is kept: after going
    // back, the steps ahead look upcoming again even though their entries are still there.
    for (int step = 0; step < stepIndicators.size(); ++step) {
        stepIndicators.at(step)->setStyleSheet(step == currentStep ? setupIndicatorCurrent
                : step < currentStep                               ? setupIndicatorDone
                                                                   : setupIndicatorUpcoming);
    }
    prevButton->setEnabled(currentStep > 0);
    // Next and Finish are never visible together, so the setup can be applied only from the review
    // step. Previous is merely disabled on the first step and keeps its place in the row.
    nextButton->setVisible(!last);
    finishButton->setVisible(last);
}

// Rewrites the specification card for the ticked curricula and lets the first of them choose the
// currency. It also runs once while the pages are being built, so it may touch only what exists by
// then.
void InstitutionalSetupWizard::onCurriculaChanged()
{
    const QStringList ids = curriculaSelector->selectedItems();
    // This return also protects ids.first() below, which must not be called on an empty list. The
    // three other lines are cleared so that the details of the last choice do not stay under the
    // prompt.
    if (ids.isEmpty()) {
        specSchemesLabel->setText(QStringLiteral("\u2022 Please select at least one curriculum."));
        specGradesLabel->clear();
        specSubjectsLabel->clear();
        specModeLabel->clear();
        return;
    }

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The first selected id counts as the primary curriculum: it provides the description when it
    // is the only one, and the currency in every case.
    const CurriculumDefinition primary = catalog.curriculum(ids.first());
    QStringList names;
    QStringList schemes;
    QStringList grades;
    QStringList subjects;
    for (const QString &id : ids) {
        const CurriculumDefinition definition = catalog.curriculum(id);
        names.append(QStringLiteral("%1 %2").arg(definition.flag, definition.name));
        schemes.append(QStringLiteral("%1 (%2)").arg(definition.shortName, definition.gradingScheme));
        // A grade or subject that two curricula share is listed once, where
        // its first curriculum puts it.
        for (const QString &grade : definition.gradeLevels) {
            // A list with a linear search is used instead of a set because the order has to be
            // kept. "Grade 1, Grade 2" followed by "Grade 2, Grade 3" gives "Grade 1, Grade 2,
            // Grade 3". The comparison is exact, so names that differ in case or spacing are both
            // listed.
            if (!grades.contains(grade))
                grades.append(grade);
        }
        for (const QString &subject : definition.subjects) {
            if (!subjects.contains(subject))
                subjects.append(subject);
        }
    }
    specSchemesLabel->setText(
        QStringLiteral("\u2022 Active Curricula & Grading: %1").arg(schemes.join(QStringLiteral(" | "))));
    specGradesLabel->setText(
        QStringLiteral("\u2022 Combined Grade / Year Levels: %1").arg(grades.join(QStringLiteral(", "))));
    specSubjectsLabel->setText(
        QStringLiteral("\u2022 Core Subjects: %1").arg(subjects.join(QStringLiteral(", "))));
    specModeLabel->setText(ids.size() == 1 ? primary.description
                                           : QStringLiteral("Multi-curriculum school mode enabled for: %1.")
                                                 .arg(names.join(QStringLiteral(", "))));

    // The test of currencyCombo is needed for the call made while the curriculum page is being
    // built, before that box exists. A curriculum without a currency code leaves the choice as it
    // is.
    if (!primary.currencyCode.isEmpty() && currencyCombo) {
        const int index = currencyCombo->findData(primary.currencyCode);
        // A code missing from the list gives -1, which would clear the box, so it is skipped. A
        // real change of index sends the signal that makes onCurrencyChanged update the symbol and
        // the preview; if the currency is already selected nothing is sent and a symbol typed by
        // hand stays.
        if (index >= 0)
            currencyCombo->setCurrentIndex(index);
    }
}

// Changes only the captions of this dialog, at once; the language itself is not stored here. The
// step titles and field captions stay English, as they are not part of the caption sets.
void InstitutionalSetupWizard::onLanguageChanged(int index)
{
    const SetupWizardCaptions &captions = setupCaptionsFor(languageCombo->itemData(index).toString());
    titleLabel->setText(setupCaption(captions.title));
    subtitleLabel->setText(setupCaption(captions.subtitle));
    nextButton->setText(setupButtonText(captions.next));
    prevButton->setText(setupButtonText(captions.previous));
    finishButton->setText(setupButtonText(captions.finish));
    cancelButton->setText(setupButtonText(captions.cancel));
}

// Puts the symbol of the newly selected currency into the field and the preview, replacing one
// typed for the currency before.
void InstitutionalSetupWizard::onCurrencyChanged(int index)
{
    const QString code = currencyCombo->itemData(index).toString();
    // The box's data holds only the code, so the symbol has to be looked up. The code itself is
    // the starting value and remains if no option matches, which keeps a text in front of the
    // amount.
    QString symbol = code;
    for (const CurrencyOption &option : LocalizationManager::availableCurrencies()) {
        if (option.code == code) {
            symbol = option.symbol;
            break;
        }
    }
    currencySymbolEdit->setText(symbol);
    moneyPreviewLabel->setText(setupPreviewText(symbol));
}

// Builds the review table afresh from the widgets, not from the database, so it shows the entries
// as they stand, not yet saved. chosenCurricula supplies the ids, which means that the default
// curriculum is listed when none is ticked.
void InstitutionalSetupWizard::rebuildSummary()
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QStringList curriculumLines;
    QStringList schemes;
    for (const QString &id : chosenCurricula()) {
        const CurriculumDefinition definition = catalog.curriculum(id);
        // Each line is escaped on its own, before the lines are joined with "<br/>" further down.
        // Escaping the joined text would show the break tags as words.
        curriculumLines.append(QStringLiteral("%1 %2 (%3)")
                                   .arg(definition.flag, definition.name, definition.region)
                                   .toHtmlEscaped());
        schemes.append(definition.gradingScheme);
    }

    // Every value is escaped: a school name such as "<b>" is shown as typed,
    // not taken for markup.
    const auto row = [](const QString &caption, const QString &valueHtml, int weight, const char *colour) {
        // valueHtml goes in unescaped, so the caller must escape it. The four values are passed in
        // a single arg call, which replaces all markers in one pass: a school name containing "%2"
        // stays as typed, whereas chained calls would take it for a marker.
        return QStringLiteral("<tr><td width=\"35%\" style=\"padding: 6px 10px; font-weight: 700; color: "
                              "#475569;\">%1</td><td style=\"padding: 6px 10px; font-weight: %2; color: "
                              "%3;\">%4</td></tr>")
            .arg(caption, QString::number(weight), QLatin1String(colour), valueHtml);
    };
    const auto plain = [](const QString &text) { return text.toHtmlEscaped(); };

    QString html = QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" style=\"border-collapse: collapse; font-size: 13px;\">");
    html += row(QStringLiteral("School Name:"), plain(schoolNameEdit->text()), 800, "#0f172a");
    html += row(QStringLiteral("Campus / Branch:"), plain(campusEdit->text()), 700, "#0f172a");
    html += row(QStringLiteral("Principal / Head:"), plain(principalEdit->text()), 700, "#0f172a");
    html += row(
        QStringLiteral("Active Curricula:"), curriculumLines.join(QStringLiteral("<br/>")), 800, "#2563eb");
    html += row(
        QStringLiteral("Grading Systems:"), plain(schemes.join(QStringLiteral(" | "))), 700, "#0f172a");
    html += row(QStringLiteral("Display Language:"), plain(languageCombo->currentText()), 700, "#0f172a");
    // The text is put together first and escaped as a whole, so the currency entry and the freely
    // typed symbol are both covered. The academic year below is treated in the same way.
    html += row(QStringLiteral("Fee Currency:"),
        plain(
            QStringLiteral("%1 (Symbol: %2)").arg(currencyCombo->currentText(), currencySymbolEdit->text())),
        800, "#059669");
    html += row(QStringLiteral("Academic Calendar:"),
        plain(
            QStringLiteral("Year %1 \u2014 %2").arg(academicYearEdit->text(), calendarCombo->currentText())),
        700, "#0f172a");
    html += QStringLiteral("</table>");
    summaryLabel->setText(html);
}

} // namespace orvanta
