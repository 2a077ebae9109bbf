#include "app/SchoolRegistrationDialog.h"

#include "app/SchoolRegistrationStore.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/platform/AppIdentity.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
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
    row->addLayout(left);
    row->addLayout(right);
    return row;
}

} // namespace

SchoolRegistrationDialog::SchoolRegistrationDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Register Your School"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/icons/png/orvanta-128.png")));
    AppTheme::fitToScreen(this, 740, 660, 440, 380);
    buildUi();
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
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(
        AppTheme::createModalHeader(QStringLiteral("Register Your School"),
            QStringLiteral("Set up your school profile, curricula offered, and administrator account"),
            0xF19D, this),
        0);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background-color: #f8fafc; border: none; }"));
    auto *content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral("background-color: #f8fafc;"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 16, 20, 20);
    contentLayout->setSpacing(14);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // Card 1: the school's profile and curricula.
    QFrame *profileCard
        = AppTheme::createFormSectionCard(QStringLiteral("1. School Profile & Curricula"), content);
    auto *profile = static_cast<QVBoxLayout *>(profileCard->layout());

    schoolNameEdit = lineEdit(
        profileCard, QStringLiteral("schoolNameEdit"), QStringLiteral("e.g. Mwangaza Junior School"));
    profile->addLayout(
        AppTheme::createFormField(QStringLiteral("Official School Name *"), schoolNameEdit, true, QString()));

    campusEdit
        = lineEdit(profileCard, QStringLiteral("campusEdit"), QString(), QStringLiteral("Main Campus"));
    schoolTypeCombo = new QComboBox(profileCard);
    schoolTypeCombo->setObjectName(QStringLiteral("schoolTypeCombo"));
    schoolTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    schoolTypeCombo->setMinimumContentsLength(14);
    schoolTypeCombo->addItems({QStringLiteral("Day School (Primary & JSS)"),
        QStringLiteral("Boarding School"), QStringLiteral("Day & Boarding (Mixed)"),
        QStringLiteral("Pre-Primary & Primary Only"), QStringLiteral("Complete K-12 (All Grades)")});
    profile->addLayout(
        pairRow(AppTheme::createFormField(QStringLiteral("Campus / Branch"), campusEdit, false, QString()),
            AppTheme::createFormField(QStringLiteral("School Type"), schoolTypeCombo, false, QString())));

    curriculaCombo = new MultiSelectComboBox(profileCard);
    curriculaCombo->setObjectName(QStringLiteral("curriculaCombo"));
    curriculaCombo->setPlaceholderText(QStringLiteral("Select one or more curricula offered..."));
    const QList<CurriculumDefinition> curricula = CurriculumCatalog::instance().allCurricula();
    for (const CurriculumDefinition &option : curricula) {
        curriculaCombo->addCheckableItem(
            QStringLiteral("%1  %2 (%3)").arg(option.flag, option.name, option.region), option.id,
            option.id == QLatin1String("kenyan_cbc"));
    }
    connect(curriculaCombo, &MultiSelectComboBox::selectionChanged, this,
        &SchoolRegistrationDialog::updateCurriculaSummary);
    profile->addLayout(AppTheme::createFormField(
        QStringLiteral("Curricula Offered (Select One or More) *"), curriculaCombo, true, QString()));

    curriculaSummaryLabel = new QLabel(profileCard);
    curriculaSummaryLabel->setObjectName(QStringLiteral("curriculaSummaryLabel"));
    curriculaSummaryLabel->setStyleSheet(
        QStringLiteral("background: #eff6ff; color: #1e40af; border: 1px solid #bfdbfe; border-radius: 6px; "
                       "padding: 8px 12px; font-size: 11px; font-weight: 500;"));
    curriculaSummaryLabel->setWordWrap(true);
    curriculaSummaryLabel->setTextFormat(Qt::RichText);
    profile->addWidget(curriculaSummaryLabel);

    mottoEdit = lineEdit(
        profileCard, QStringLiteral("mottoEdit"), QStringLiteral("e.g. Excellence in Character & Knowledge"));
    profile->addLayout(
        AppTheme::createFormField(QStringLiteral("School Motto / Slogan"), mottoEdit, false, QString()));

    countyEdit = lineEdit(
        profileCard, QStringLiteral("countyEdit"), QStringLiteral("e.g. Nairobi / Kiambu / Nakuru"));
    townEdit
        = lineEdit(profileCard, QStringLiteral("townEdit"), QStringLiteral("e.g. Westlands / Thika / CBD"));
    profile->addLayout(
        pairRow(AppTheme::createFormField(QStringLiteral("County / State"), countyEdit, false, QString()),
            AppTheme::createFormField(QStringLiteral("Town / City"), townEdit, false, QString())));

    phoneEdit
        = lineEdit(profileCard, QStringLiteral("phoneEdit"), QStringLiteral("e.g. 0712 345678 / +254..."));
    emailEdit = lineEdit(
        profileCard, QStringLiteral("emailEdit"), QStringLiteral("e.g. info@mwangazaschool.ac.ke"));
    profile->addLayout(pairRow(
        AppTheme::createFormField(QStringLiteral("Official Contact Phone"), phoneEdit, false, QString()),
        AppTheme::createFormField(QStringLiteral("Official Contact Email"), emailEdit, false, QString())));
    contentLayout->addWidget(profileCard);

    // Card 2: the administrator account.
    QFrame *adminCard = AppTheme::createFormSectionCard(QStringLiteral("2. Administrator Account"), content);
    auto *admin = static_cast<QVBoxLayout *>(adminCard->layout());
    principalNameEdit = lineEdit(
        adminCard, QStringLiteral("principalNameEdit"), QStringLiteral("e.g. Principal Grace Wanjiku"));
    adminUsernameEdit = lineEdit(adminCard, QStringLiteral("adminUsernameEdit"),
        QStringLiteral("Username for sign-in"), QStringLiteral("admin"));
    admin->addLayout(
        pairRow(AppTheme::createFormField(QStringLiteral("Principal / Administrator Full Name *"),
                    principalNameEdit, true, QString()),
            AppTheme::createFormField(
                QStringLiteral("Administrator Username *"), adminUsernameEdit, true, QString())));
    passwordEdit
        = lineEdit(adminCard, QStringLiteral("passwordEdit"), QStringLiteral("Minimum 8 characters"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordEdit
        = lineEdit(adminCard, QStringLiteral("confirmPasswordEdit"), QStringLiteral("Re-enter password"));
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);
    admin->addLayout(
        pairRow(AppTheme::createFormField(QStringLiteral("Password *"), passwordEdit, true, QString()),
            AppTheme::createFormField(
                QStringLiteral("Confirm Password *"), confirmPasswordEdit, true, QString())));
    contentLayout->addWidget(adminCard);

    errorLabel = new QLabel(content);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-weight: 700; font-size: 12px;"));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->hide();
    contentLayout->addWidget(errorLabel);

    // The footer with the two actions; without it the form could only be
    // cancelled (Esc) and never submitted.
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    registerButton = new QPushButton(QStringLiteral("Register School"), this);
    registerButton->setObjectName(QStringLiteral("registerButton"));
    registerButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(registerButton, &QPushButton::clicked, this, &SchoolRegistrationDialog::onSubmitRegistration);
    QWidget *footer = AppTheme::createModalFooter(cancelButton, registerButton, this);
    auto *credit = new QLabel(
        QStringLiteral("%1 · www.%2").arg(AppIdentity::publisher, AppIdentity::organizationDomain), footer);
    credit->setStyleSheet(
        QStringLiteral("font-size: 11px; color: #94a3b8; background: transparent; border: none;"));
    static_cast<QHBoxLayout *>(footer->layout())->insertWidget(0, credit);
    root->addWidget(footer, 0);

    updateCurriculaSummary();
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

void SchoolRegistrationDialog::refuse(const QString &message, QWidget *focus)
{
    errorLabel->setText(message);
    errorLabel->show();
    focus->setFocus();
}

void SchoolRegistrationDialog::onSubmitRegistration()
{
    errorLabel->hide();
    const QString name = schoolNameEdit->text().trimmed();
    const QString principal = principalNameEdit->text().trimmed();
    const QString username = adminUsernameEdit->text().trimmed();
    const QString email = emailEdit->text().trimmed();
    const QString password = passwordEdit->text();
    const QString confirmation = confirmPasswordEdit->text();
    const QStringList ids = curriculaCombo->selectedItems();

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
    if (password.size() < 8)
        return refuse(
            QStringLiteral("Please choose a strong password with at least 8 characters."), passwordEdit);
    if (password != confirmation)
        return refuse(QStringLiteral("Passwords do not match. Please verify both password fields."),
            confirmPasswordEdit);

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
    request.clearExistingRecords = clearExistingRecords;

    registerButton->setEnabled(false);
    const bool stored = SchoolRegistrationStore::current().registerSchool(request);
    registerButton->setEnabled(true);
    if (!stored) {
        errorLabel->setText(
            QStringLiteral("Unable to save school registration. Please check your details and try again."));
        errorLabel->show();
        return;
    }

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.setActiveCurricula(ids);
    QStringList names;
    for (const QString &id : ids)
        names << catalog.curriculum(id).name;
    QString text
        = QStringLiteral("Your school '%1' has been registered.\n\n• Curricula: %2\n• Administrator: %3")
              .arg(name, names.join(QStringLiteral(", ")), username);
    if (!email.isEmpty())
        text += QStringLiteral("\n• Official Email: %1").arg(email);
    Prompt::information(this, QStringLiteral("School Registered"), text);
    accept();
}

} // namespace orvanta
