#include "app/SchoolRegistrationDialog.h"

#include "app/SchoolRegistrationStore.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/FirstPasswordChange.h"
#include "core/platform/AppIdentity.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusRegistration("school registration", FormCensus::Kind::Creates,
    "registers the school once, into an empty store: nothing stands for it to change meanwhile");
const FormCensus::Entry censusProfileUpdate("school profile update", FormCensus::Kind::Edits,
    "writes the profile through the settings merge, whose keeping of what stands the registration tests "
    "check row by row");
} // namespace

namespace {

QLineEdit *lineEdit(
    QWidget *parent, const QString &objectName, const QString &placeholder, const QString &text = QString())
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Two wrapped fields side by side.
QHBoxLayout *pairRow(QLayout *left, QLayout *right)
{
    auto *row = new QHBoxLayout();
    // Top-aligned, so that a message under one field does not move the other.
    left->setAlignment(Qt::AlignTop);
    right->setAlignment(Qt::AlignTop);
    row->addLayout(left, 1);
    row->addLayout(right, 1);
    return row;
}

} // namespace

SchoolRegistrationDialog::SchoolRegistrationDialog(QWidget *parent)
    : SchoolRegistrationDialog(Mode::NewSchool, parent)
{ }

SchoolRegistrationDialog::SchoolRegistrationDialog(Mode mode, QWidget *parent)
    : CheckedDialog(mode == Mode::UpdateProfile ? censusProfileUpdate : censusRegistration, parent)
    , formMode(mode)
{
    const bool update = mode == Mode::UpdateProfile;
    setWindowTitle(update ? QStringLiteral("Update School Profile") : QStringLiteral("Register Your School"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/icons/png/orvanta-128.png")));
    AppTheme::fitToScreen(this, 740, 660, 440, 380);
    if (update)
        clearExistingRecords = false;
    buildUi();
    if (update)
        fillFromStoredProfile();
    initialState = formState();
    // The first keystrokes go to the school's name, not to the scroll area.
    schoolNameEdit->setFocus();
}

SchoolRegistrationDialog::~SchoolRegistrationDialog() = default;

QString SchoolRegistrationDialog::schoolName() const
{
    return schoolNameEdit->text().trimmed();
}

QString SchoolRegistrationDialog::adminUsername() const
{
    return adminUsernameEdit->text().trimmed();
}

QString SchoolRegistrationDialog::adminPassword() const
{
    return passwordEdit->text();
}

void SchoolRegistrationDialog::buildUi()
{
    const bool update = formMode == Mode::UpdateProfile;
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(
        AppTheme::createModalHeader(windowTitle(),
            update ? QStringLiteral("Change your school's profile and curricula; every record and "
                                    "account stays as it is")
                   : QStringLiteral("Set up your school profile, curricula offered, and "
                                    "administrator account"),
            0xF19D, this),
        0);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("registrationScroll"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Selectors, so that the page colour stays behind the cards and does not
    // reach the labels and fields on them.
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea#registrationScroll { background-color: %1; border: none; }")
            .arg(colours.page));
    auto *content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("registrationContent"));
    content->setStyleSheet(
        QStringLiteral("QWidget#registrationContent { background-color: %1; }").arg(colours.page));
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 16, 20, 20);
    contentLayout->setSpacing(14);
    scrollArea->setWidget(content);
    root->addWidget(scrollArea, 1);

    const auto field = [this](const QString &label, QWidget *widget, bool required) {
        QVBoxLayout *layout = AppTheme::createFormField(label, widget, required, QString());
        fieldLayouts.insert(widget, layout);
        return layout;
    };

    // Card 1: the school's profile and curricula.
    QFrame *profileCard
        = AppTheme::createFormSectionCard(QStringLiteral("1. School Profile & Curricula"), content);
    auto *profile = static_cast<QVBoxLayout *>(profileCard->layout());

    schoolNameEdit = lineEdit(
        profileCard, QStringLiteral("schoolNameEdit"), QStringLiteral("e.g. Mwangaza Junior School"));
    profile->addLayout(field(QStringLiteral("Official School Name *"), schoolNameEdit, true));

    campusEdit
        = lineEdit(profileCard, QStringLiteral("campusEdit"), QString(), QStringLiteral("Main Campus"));
    schoolTypeCombo = new QComboBox(profileCard);
    schoolTypeCombo->setObjectName(QStringLiteral("schoolTypeCombo"));
    schoolTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    schoolTypeCombo->setMinimumContentsLength(14);
    schoolTypeCombo->addItems({QStringLiteral("Day School (Primary & JSS)"),
        QStringLiteral("Boarding School"), QStringLiteral("Day & Boarding (Mixed)"),
        QStringLiteral("Pre-Primary & Primary Only"), QStringLiteral("Complete K-12 (All Grades)")});
    profile->addLayout(pairRow(field(QStringLiteral("Campus / Branch"), campusEdit, false),
        field(QStringLiteral("School Type"), schoolTypeCombo, false)));

    curriculaCombo = new MultiSelectComboBox(profileCard);
    curriculaCombo->setObjectName(QStringLiteral("curriculaCombo"));
    curriculaCombo->setPlaceholderText(QStringLiteral("Select one or more curricula offered..."));
    // The closed box asks for a modest width and elides; the list shows every
    // curriculum whole. Sized to its longest entry, the box would widen the
    // whole form beyond its window.
    curriculaCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    curriculaCombo->setMinimumContentsLength(18);
    curriculaCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QList<CurriculumDefinition> curricula = CurriculumCatalog::instance().allCurricula();
    for (const CurriculumDefinition &option : curricula) {
        curriculaCombo->addCheckableItem(
            QStringLiteral("%1  %2 (%3)").arg(option.flag, option.name, option.region), option.id,
            option.id == QLatin1String("kenyan_cbc"), option.shortName);
    }
    connect(curriculaCombo, &MultiSelectComboBox::selectionChanged, this,
        &SchoolRegistrationDialog::updateCurriculaSummary);
    profile->addLayout(
        field(QStringLiteral("Curricula Offered (Select One or More) *"), curriculaCombo, true));

    curriculaSummaryLabel = new QLabel(profileCard);
    curriculaSummaryLabel->setObjectName(QStringLiteral("curriculaSummaryLabel"));
    // In the theme's colours: the light theme's pale blue box was a glaring
    // band across the dark theme's form.
    const bool dark = AppTheme::isDarkMode();
    curriculaSummaryLabel->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                       "padding: 8px 12px; font-size: 11px; font-weight: 500;")
            .arg(dark ? QStringLiteral("#172554") : QStringLiteral("#eff6ff"),
                dark ? QStringLiteral("#bfdbfe") : QStringLiteral("#1e40af"),
                dark ? QStringLiteral("#1e3a8a") : QStringLiteral("#bfdbfe")));
    curriculaSummaryLabel->setWordWrap(true);
    curriculaSummaryLabel->setTextFormat(Qt::RichText);
    profile->addWidget(curriculaSummaryLabel);

    mottoEdit = lineEdit(
        profileCard, QStringLiteral("mottoEdit"), QStringLiteral("e.g. Excellence in Character & Knowledge"));
    profile->addLayout(field(QStringLiteral("School Motto / Slogan"), mottoEdit, false));

    countyEdit = lineEdit(
        profileCard, QStringLiteral("countyEdit"), QStringLiteral("e.g. Nairobi / Kiambu / Nakuru"));
    townEdit
        = lineEdit(profileCard, QStringLiteral("townEdit"), QStringLiteral("e.g. Westlands / Thika / CBD"));
    profile->addLayout(pairRow(field(QStringLiteral("County / State"), countyEdit, false),
        field(QStringLiteral("Town / City"), townEdit, false)));

    phoneEdit
        = lineEdit(profileCard, QStringLiteral("phoneEdit"), QStringLiteral("e.g. 0712 345678 / +254..."));
    emailEdit = lineEdit(
        profileCard, QStringLiteral("emailEdit"), QStringLiteral("e.g. info@mwangazaschool.ac.ke"));
    profile->addLayout(pairRow(field(QStringLiteral("Official Contact Phone"), phoneEdit, false),
        field(QStringLiteral("Official Contact Email"), emailEdit, false)));
    contentLayout->addWidget(profileCard);

    // Card 2: the administrator account.
    QFrame *adminCard = AppTheme::createFormSectionCard(
        update ? QStringLiteral("2. Principal's Account") : QStringLiteral("2. Administrator Account"),
        content);
    auto *admin = static_cast<QVBoxLayout *>(adminCard->layout());
    principalNameEdit = lineEdit(
        adminCard, QStringLiteral("principalNameEdit"), QStringLiteral("e.g. Principal Grace Wanjiku"));
    adminUsernameEdit = lineEdit(adminCard, QStringLiteral("adminUsernameEdit"),
        QStringLiteral("Username for sign-in"), QStringLiteral("admin"));
    admin->addLayout(
        pairRow(field(QStringLiteral("Principal / Administrator Full Name *"), principalNameEdit, true),
            field(QStringLiteral("Administrator Username *"), adminUsernameEdit, true)));
    passwordEdit = lineEdit(adminCard, QStringLiteral("passwordEdit"),
        update ? QStringLiteral("Leave empty to keep your password")
               : QStringLiteral("Minimum 8 characters"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordEdit = lineEdit(adminCard, QStringLiteral("confirmPasswordEdit"),
        update ? QStringLiteral("Leave empty to keep your password") : QStringLiteral("Re-enter password"));
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);
    admin->addLayout(pairRow(
        field(update ? QStringLiteral("New Password") : QStringLiteral("Password *"), passwordEdit, !update),
        field(update ? QStringLiteral("Confirm New Password") : QStringLiteral("Confirm Password *"),
            confirmPasswordEdit, !update)));
    contentLayout->addWidget(adminCard);

    errorLabel = new QLabel(content);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700; font-size: 12px; background: transparent; border: none;")
            .arg(AppTheme::isDarkMode() ? QStringLiteral("#f87171") : QStringLiteral("#dc2626")));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->hide();
    contentLayout->addWidget(errorLabel);
    errorHost = contentLayout;

    // The footer with the two actions; without it the form could only be
    // cancelled (Esc) and never submitted.
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    registerButton
        = new QPushButton(update ? QStringLiteral("Save Profile") : QStringLiteral("Register School"), this);
    registerButton->setObjectName(QStringLiteral("registerButton"));
    registerButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(registerButton, &QPushButton::clicked, this, &SchoolRegistrationDialog::onSubmitRegistration);
    QWidget *footer = AppTheme::createModalFooter(cancelButton, registerButton, this);
    // The credit takes two short lines beside the buttons: on one line it was
    // cut to "www.zelkor…" in a dialog of the usual width.
    auto *credit = new QLabel(
        QStringLiteral("%1\nwww.%2").arg(AppIdentity::publisher, AppIdentity::organizationDomain), footer);
    credit->setObjectName(QStringLiteral("creditLabel"));
    credit->setTextFormat(Qt::PlainText);
    // At the dialog's very smallest size the buttons win the room.
    credit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    credit->setStyleSheet(
        QStringLiteral("font-size: 11px; color: #94a3b8; background: transparent; border: none;"));
    static_cast<QHBoxLayout *>(footer->layout())->insertWidget(0, credit, 1);
    root->addWidget(footer, 0);

    updateCurriculaSummary();
}

void SchoolRegistrationDialog::fillFromStoredProfile()
{
    DatabaseManager &db = DatabaseManager::instance();
    const auto stored = [&db](const char *key) { return db.setting(QLatin1String(key), QString()); };
    schoolNameEdit->setText(stored("school_name"));
    const QString campus = stored("campus_name");
    campusEdit->setText(campus.isEmpty() ? QStringLiteral("Main Campus") : campus);
    // A type stored off the list shows as stored, never as its first entry.
    ShowStored::choice(schoolTypeCombo, stored("school_type"));
    // The curricula the school stores, not those this program held since it
    // started: another desk may have chosen others meanwhile.
    QStringList ids = storedCurricula();
    if (ids.isEmpty())
        ids = CurriculumCatalog::instance().activeCurriculumIds();
    if (!ids.isEmpty())
        curriculaCombo->setSelectedItems(ids);
    mottoEdit->setText(stored("school_motto"));
    countyEdit->setText(stored("county"));
    townEdit->setText(stored("school_address"));
    phoneEdit->setText(stored("school_phone"));
    emailEdit->setText(stored("school_email"));

    // The account section is the signed-in Principal's own: a profile update
    // never makes or signs in another account.
    const UserAccount principal = db.currentUser();
    principalNameEdit->setText(principal.fullName.isEmpty() ? stored("principal_name") : principal.fullName);
    adminUsernameEdit->setText(principal.username);
    adminUsernameEdit->setReadOnly(true);
    adminUsernameEdit->setToolTip(QStringLiteral("The signed-in Principal's account"));
    updateCurriculaSummary();

    // What was read, and what the form shows of it: the save compares
    // against the first and counts the second as untouched. The principal's
    // name is the signed-in account's own, read from it, and written as the
    // form holds it.
    for (const char *key : {"school_name", "campus_name", "school_motto", "school_address", "county",
             "school_phone", "school_email", "school_type", "curriculum_ids"})
        profileRead.insert(QLatin1String(key), stored(key));
    profileShown = profileEntered();
}

QHash<QString, QString> SchoolRegistrationDialog::profileEntered() const
{
    return {{QStringLiteral("school_name"), schoolNameEdit->text().trimmed()},
        {QStringLiteral("campus_name"), campusEdit->text().trimmed()},
        {QStringLiteral("school_motto"), mottoEdit->text().trimmed()},
        {QStringLiteral("school_address"), townEdit->text().trimmed()},
        {QStringLiteral("county"), countyEdit->text().trimmed()},
        {QStringLiteral("school_phone"), phoneEdit->text().trimmed()},
        {QStringLiteral("school_email"), emailEdit->text().trimmed()},
        {QStringLiteral("principal_name"), principalNameEdit->text().trimmed()},
        {QStringLiteral("school_type"), schoolTypeCombo->currentText()},
        {QStringLiteral("curriculum_ids"), curriculaCombo->selectedItems().join(QLatin1Char(','))}};
}

QStringList SchoolRegistrationDialog::storedCurricula()
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QStringList ids;
    for (const QString &part : DatabaseManager::instance()
                                   .setting(QStringLiteral("curriculum_ids"), QString())
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString id = catalog.resolveCurriculumId(part.trimmed());
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

QStringList SchoolRegistrationDialog::formState() const
{
    QStringList state;
    for (const QLineEdit *edit : {schoolNameEdit, campusEdit, mottoEdit, countyEdit, townEdit, phoneEdit,
             emailEdit, principalNameEdit, adminUsernameEdit, passwordEdit, confirmPasswordEdit})
        state << edit->text();
    state << QString::number(schoolTypeCombo->currentIndex()) << curriculaCombo->selectedItems();
    return state;
}

void SchoolRegistrationDialog::reject()
{
    // A stray Escape must not lose a filled form without a word.
    if (formState() != initialState) {
        const QMessageBox::StandardButton answer = Prompt::question(this, QStringLiteral("Discard Changes?"),
            QStringLiteral("Close this form and discard what you have entered?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    QDialog::reject();
}

void SchoolRegistrationDialog::updateCurriculaSummary()
{
    const QStringList ids = curriculaCombo ? curriculaCombo->selectedItems() : QStringList();
    if (ids.isEmpty()) {
        curriculaSummaryLabel->setText(QStringLiteral(
            "<b>No curriculum selected:</b> Please select at least one curriculum offered at your school."));
        return;
    }
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QStringList lines;
    for (const QString &id : ids) {
        const CurriculumDefinition c = catalog.curriculum(id);
        lines << QStringLiteral("<b>%1 %2:</b> %3 &bull; <b>Grading:</b> %4 (%5)")
                     .arg(c.flag.toHtmlEscaped(), c.name.toHtmlEscaped(), c.description.toHtmlEscaped(),
                         c.gradingScheme.toHtmlEscaped(), c.currencyCode.toHtmlEscaped());
    }
    if (ids.size() > 1) {
        lines << QStringLiteral(
            "<b>Multi-Curriculum School Mode (%1 curricula active):</b> Classes, subjects, "
            "exams, and report cards adapt to each student's curriculum.")
                     .arg(ids.size());
    }
    curriculaSummaryLabel->setText(lines.join(QStringLiteral("<br/>")));
}

void SchoolRegistrationDialog::showError(const QString &message, QWidget *field)
{
    QVBoxLayout *host = fieldLayouts.value(field, contentLayout);
    if (host != errorHost) {
        errorHost->removeWidget(errorLabel);
        host->addWidget(errorLabel);
        errorHost = host;
    }
    errorLabel->setText(message);
    errorLabel->show();
    // The layouts settle before the form is scrolled to the message.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (field)
        scrollArea->ensureWidgetVisible(field, 20, 40);
    scrollArea->ensureWidgetVisible(errorLabel, 20, 20);
}

void SchoolRegistrationDialog::refuse(const QString &message, QWidget *field)
{
    showError(message, field);
    field->setFocus();
}

void SchoolRegistrationDialog::onSubmitRegistration()
{
    errorLabel->hide();
    const bool update = formMode == Mode::UpdateProfile;
    const QString name = schoolNameEdit->text().trimmed();
    const QString principal = principalNameEdit->text().trimmed();
    const QString username = adminUsernameEdit->text().trimmed();
    const QString email = emailEdit->text().trimmed();
    const QString password = passwordEdit->text();
    const QString confirmation = confirmPasswordEdit->text();
    QStringList ids = curriculaCombo->selectedItems();

    if (name.isEmpty())
        return refuse(QStringLiteral("Please enter your school's official name."), schoolNameEdit);
    if (ids.isEmpty())
        return refuse(
            QStringLiteral("Please select at least one curriculum offered at your school."), curriculaCombo);
    if (!email.isEmpty() && (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.'))))
        return refuse(QStringLiteral("Please enter a valid school email address."), emailEdit);
    if (principal.isEmpty())
        return refuse(
            QStringLiteral("Please enter the Principal or Administrator full name."), principalNameEdit);
    if (username.isEmpty())
        return refuse(QStringLiteral("Please enter an administrator username."), adminUsernameEdit);
    // Updating the profile, both password fields left empty keep the password.
    const bool keepPassword = update && password.isEmpty() && confirmation.isEmpty();
    if (!keepPassword && password.size() < 8)
        return refuse(
            QStringLiteral("Please choose a strong password with at least 8 characters."), passwordEdit);
    if (!keepPassword && password != confirmation)
        return refuse(QStringLiteral("Passwords do not match. Please verify both password fields."),
            confirmPasswordEdit);
    // Every colleague knows the shared staff password: as the head's own it
    // would let any of them take the head's account.
    if (!keepPassword && DatabaseManager::instance().isStaffFirstSignInPassword(password))
        return refuse(
            QStringLiteral("Please choose a password of your own, not the default one."), passwordEdit);

    SchoolRegistrationRequest request;
    request.schoolName = name;
    request.campus = campusEdit->text().trimmed();
    request.curriculumIds = ids;
    request.principalName = principal;
    request.adminUsername = username;
    request.adminPassword = password;
    request.phone = phoneEdit->text().trimmed();
    request.email = email;
    request.motto = mottoEdit->text().trimmed();
    request.address = townEdit->text().trimmed();
    request.county = countyEdit->text().trimmed();
    request.schoolType = schoolTypeCombo->currentText();
    request.clearExistingRecords = clearExistingRecords;
    request.wipeConfirmedByPrincipal = wipeConfirmedByPrincipal;
    if (update) {
        request.profileRead = profileRead;
        request.profileShown = profileShown;
        // A refusal names what another desk stored meanwhile; the form keeps
        // what was typed and the next Save writes it over that knowingly.
        request.learnProfile = [this](const QString &key, const QString &stored) {
            profileRead.insert(key, stored);
            profileShown.insert(key, stored);
        };
    }

    // A school that is not emptied keeps the classes and subjects of a
    // curriculum no longer chosen (they may hold learners and marks); the
    // box says so, and how many.
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QStringList runningBefore = catalog.activeCurriculumIds();
    const QString primaryBefore = catalog.currentCurriculumId();

    registerButton->setEnabled(false);
    SchoolRegistrationStore &store = SchoolRegistrationStore::current();
    const bool stored = store.registerSchool(request);
    registerButton->setEnabled(true);
    if (!stored) {
        // The store's reason, beside the field it is about: a user name
        // held by another account is said under the username, not two
        // sections below it.
        const QString why = store.refusal().trimmed();
        // Only the refusal about the user name itself goes beside it; a
        // driver's text that merely holds the name ("admin") does not.
        if (why.startsWith(QStringLiteral("The user name %1 belongs").arg(username)))
            return refuse(why, adminUsernameEdit);
        showError(why.isEmpty() ? QStringLiteral("Unable to save school registration. Please check your "
                                                 "details and try again.")
                                : why,
            nullptr);
        return;
    }

    // What the school now runs: a curricula field the user left took what
    // another desk stored meanwhile, not what this form showed; one the
    // user changed was written as chosen.
    const bool curriculaLeft
        = update && profileShown.value(QStringLiteral("curriculum_ids")) == ids.join(QLatin1Char(','));
    const QStringList running = curriculaLeft ? storedCurricula() : QStringList();
    if (!running.isEmpty())
        ids = running;
    catalog.setActiveCurricula(ids);
    QStringList names;
    for (const QString &id : ids)
        names << catalog.curriculum(id).name;
    QString text = update
        ? QStringLiteral("The profile of '%1' has been updated.\n\n• Curricula: %2\n• Principal: %3")
        : QStringLiteral("Your school '%1' has been registered.\n\n• Curricula: %2\n• Administrator: %3");
    text = text.arg(name, names.join(QStringLiteral(", ")), username);
    if (!email.isEmpty())
        text += QStringLiteral("\n• Official Email: %1").arg(email);
    const QString keptNote
        = clearExistingRecords ? QString() : catalog.keptCurriculaNote(runningBefore, primaryBefore, ids);
    if (!keptNote.isEmpty())
        text += QStringLiteral("\n\n") + keptNote;
    // A new school has no classes, subjects or fees yet: the way on is
    // named, and what the wizard does not set is not promised of it.
    if (!update)
        text += QStringLiteral("\n\nNext, set the school's identity, curricula, language, currency and calendar "
                               "with the School Setup Wizard (Settings \u203a Launch School Setup Wizard...). "
                               "Classes, subjects, fees and staff are added afterwards on their own pages.\n\n")
            + firstSignInPasswordNote();
    Prompt::information(
        this, update ? QStringLiteral("School Profile Updated") : QStringLiteral("School Registered"), text);
    // Accepted without the question reject() asks.
    QDialog::accept();
}

} // namespace orvanta
