/*
 * Signs a user in through a dialog with two stacked panels: the sign-in form, and a form that
 * makes the user replace a password they were given. A sign-in click asks DatabaseManager for the
 * account; an ordinary one is copied into authenticated and the dialog is accepted, while one that
 * must change its password is held as pending and the second panel is shown. Saving a new password
 * there accepts the dialog, and leaving the panel puts the earlier user back. Work that may write
 * first passes schoolMayBeWritten(), or is queued with whenWritable().
 */
#include "app/LoginDialog.h"

#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/SchoolRegistrationDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/ClockTrust.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusLogin("sign in", FormCensus::Kind::SavesNothing,
    "signs a user in: it checks a password and writes only the sign-in record");
} // namespace

namespace {

// The end of a sign-in whose password was right but that waited for a
// password of the user's own: signed in once it is stored, abandoned when the
// change was left. Logged under the account; what happened stands whether or
// not the log takes its entry.
void logForcedChangeEnd(const UserAccount &account, bool signedIn)
{
    // Id 0 marks the default, empty account, so there is nobody to log the entry under.
    if (account.id <= 0)
        return;
    // Written once the school may be written: a sign-in may end before the
    // start's check of the school has.
    DatabaseManager::instance().whenWritable([account, signedIn] {
        // The lambda holds copies of the account and the flag because it may run later, when the
        // caller has already reset pendingAccount and the dialog may be gone.
        DatabaseManager &db = DatabaseManager::instance();
        // By the time this runs somebody else may be signed in, so the entry is tied to the copied
        // account and not to the current user.
        const ActingUserScope acting(account);
        // Both values go into one arg() call, which fills the markers in a single pass. With
        // chained calls, a username containing "%2" would have the role inserted into it.
        if (signedIn) {
            (void)db.logAudit(QStringLiteral("USER_LOGIN"),
                QStringLiteral("Authenticated user %1 (%2) after choosing a new password")
                    .arg(account.username, account.role));
        } else {
            (void)db.logAudit(QStringLiteral("USER_LOGIN_ABANDONED"),
                QStringLiteral("Sign-in of user %1 (%2) abandoned at the forced password change")
                    .arg(account.username, account.role));
        }
    });
}

const QString iconResource = QStringLiteral(":/assets/icons/png/orvanta-128.png");

// The style has no selector, so it also reaches whatever the label owns, such as its tool tip. The
// text format stays at Qt's automatic detection, so callers that show entered or returned text set
// PlainText themselves.
QLabel *styledLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

} // namespace

LoginDialog::LoginDialog(QWidget *parent)
    : LoginDialog(Purpose::SignIn, parent)
{ }

// Builds both panels at once, with the sign-in form on top. The settings are read here only, so a
// later change to them does not reach an open dialog; the school name after a registration is set
// by openSchoolRegistrationDialog().
LoginDialog::LoginDialog(Purpose purpose, QWidget *parent)
    : CensusDialog(censusLogin, parent)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString registered = db.setting(QStringLiteral("school_registered"), QString());
    const QString setupCompleted = db.setting(QStringLiteral("setup_completed"), QString());
    // Trimmed so that a name made only of spaces counts as empty and the heading falls back to
    // "Set Up Your School".
    const QString schoolName = db.setting(QStringLiteral("school_name"), QString()).trimmed();
    const QString lastUsername
        = purpose == Purpose::SignIn ? db.setting(QStringLiteral("last_username"), QString()) : QString();
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();

    setWindowTitle(QStringLiteral("Sign In"));
    setWindowIcon(QIcon(iconResource));
    AppTheme::fitToScreen(this, 780, 520, 400, 420);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The brand panel on the left.
    brandPanel = new QFrame(this);
    brandPanel->setObjectName(QStringLiteral("brandPanel"));
    // The fixed width and the stretch of 0 give all spare width to the form, whose stretch is 1.
    // At the 640-pixel limit below which resizeEvent() hides this panel, the form has 330 pixels
    // left.
    brandPanel->setFixedWidth(310);
    brandPanel->setStyleSheet(
        QStringLiteral("QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 "
                       "#0f172a, stop:0.55 #1e3a8a, stop:1 #0f766e); }QLabel { color: "
                       "#ffffff; background: transparent; }"));
    auto *brand = new QVBoxLayout(brandPanel);
    brand->setContentsMargins(24, 28, 24, 24);
    brand->setSpacing(12);
    auto *logo = new QLabel(brandPanel);
    logo->setPixmap(QPixmap(iconResource).scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    brand->addWidget(logo);
    brand->addWidget(styledLabel(QStringLiteral("Zelkora Code\nOrvanta"),
        QStringLiteral("font-size: 24px; font-weight: 800; color: #ffffff;"), brandPanel));
    auto *features
        = styledLabel(QStringLiteral("Complete School Management System\n• Multi-Curriculum (CBC, "
                                     "Cambridge, IB, 8-4-4 & K-12)\n"
                                     "• Student Records, Exams & Report Cards\n• Timetables, Attendance & "
                                     "Fee Collection\n"
                                     "• Student & Staff ID Cards\n• Works Offline & Syncs Across Campus"),
            QStringLiteral("font-size: 12px; color: #bae6fd; line-height: 1.6;"), brandPanel);
    features->setWordWrap(true);
    brand->addWidget(features);
    brand->addStretch();
    brand->addWidget(styledLabel(
        QStringLiteral("Version %1 · www.%2").arg(AppIdentity::version, AppIdentity::organizationDomain),
        QStringLiteral("font-size: 11px; color: #94a3b8;"), brandPanel));
    root->addWidget(brandPanel, 0);

    // The form on the right.
    // The panel's colour follows the theme, and by its selector reaches only
    // the panel: the labels and fields on it keep the theme's own colours.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    // The scroll area stretches the stack to its own width and scrolls only vertically, so on a
    // short window the lower buttons can still be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#signInScroll { background-color: %1; border: none; }").arg(colours.card));
    // Must exist before buildPasswordChangePanel() is called, which makes its panel a child of
    // this stack.
    formStack = new QStackedWidget(scroll);
    formStack->setObjectName(QStringLiteral("signInStack"));
    auto *formFrame = new QFrame(formStack);
    formFrame->setObjectName(QStringLiteral("signInForm"));
    formFrame->setStyleSheet(QStringLiteral("QFrame#signInForm { background-color: %1; }").arg(colours.card));
    auto *form = new QVBoxLayout(formFrame);
    form->setContentsMargins(28, 28, 28, 24);
    form->setSpacing(14);
    // The order of these two calls fixes the indexes used elsewhere: 0 is the sign-in form, which
    // cancelPasswordChange() returns to, and 1 is the password panel, which showPasswordChange()
    // opens.
    formStack->addWidget(formFrame);
    formStack->addWidget(buildPasswordChangePanel());
    scroll->setWidget(formStack);
    root->addWidget(scroll, 1);

    form->addWidget(styledLabel(QStringLiteral("Sign In"),
        QStringLiteral("font-size: 20px; font-weight: 800; color: %1;").arg(colours.heading), formFrame));
    schoolNameLabel = styledLabel(schoolName.isEmpty() ? QStringLiteral("Set Up Your School") : schoolName,
        QStringLiteral("font-size: 13px; font-weight: 700; color: %1;")
            .arg(AppTheme::isDarkMode() ? QStringLiteral("#38bdf8") : QStringLiteral("#0369a1")),
        formFrame);
    schoolNameLabel->setObjectName(QStringLiteral("schoolNameLabel"));
    // The school name is entered text. As plain text, a name containing something like "<b>" is
    // shown as typed and not read as markup.
    schoolNameLabel->setTextFormat(Qt::PlainText);
    form->addWidget(schoolNameLabel);

    auto *fields = new QFormLayout();
    fields->setSpacing(10);
    usernameEdit = new QLineEdit(lastUsername, formFrame);
    usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
    usernameEdit->setPlaceholderText(QStringLiteral("Enter your username"));
    passwordEdit = new QLineEdit(formFrame);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setPlaceholderText(QStringLiteral("Enter your password"));
    const QString fieldLabelStyle = QStringLiteral("color: %1; font-weight: 600;").arg(colours.label);
    auto *usernameLabel = styledLabel(QStringLiteral("Username:"), fieldLabelStyle, formFrame);
    usernameLabel->setObjectName(QStringLiteral("usernameLabel"));
    usernameLabel->setBuddy(usernameEdit);
    auto *passwordLabel = styledLabel(QStringLiteral("Password:"), fieldLabelStyle, formFrame);
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    passwordLabel->setBuddy(passwordEdit);
    fields->addRow(usernameLabel, usernameEdit);
    fields->addRow(passwordLabel, passwordEdit);
    form->addLayout(fields);

    errorLabel = styledLabel(
        QString(), QStringLiteral("color: #dc2626; font-weight: 600; font-size: 12px;"), formFrame);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    // A hidden label takes no room in the layout, so the form has no gap until there is a message
    // to show.
    errorLabel->hide();
    form->addWidget(errorLabel);

    signInButton = new QPushButton(QStringLiteral("Sign In →"), formFrame);
    signInButton->setObjectName(QStringLiteral("signInButton"));
    signInButton->setMinimumHeight(40);
    // Makes Enter in either field press this button. The dialog has one default button for both
    // panels, so it has to be moved whenever the panel changes.
    signInButton->setDefault(true);
    connect(signInButton, &QPushButton::clicked, this, &LoginDialog::onLoginClicked);
    form->addWidget(signInButton);

    // Registering clears the school's records, so it is offered only to a
    // school that is not registered and has no user account yet.
    const bool schoolRegistered = registered == QLatin1String("1") || setupCompleted == QLatin1String("1");
    // The user count is asked for only when neither setting is "1". With both unset but one
    // account present, the card is still left out.
    if (!schoolRegistered && !db.hasUsers()) {
        auto *card = new QFrame(formFrame);
        card->setObjectName(QStringLiteral("registrationCard"));
        card->setStyleSheet(QStringLiteral("QFrame { background: #f0fdf4; border: 1.5px solid "
                                           "#86efac; border-radius: 8px; }"));
        auto *cardLayout = new QHBoxLayout(card);
        cardLayout->setContentsMargins(12, 10, 12, 10);
        cardLayout->setSpacing(10);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto *question = styledLabel(QStringLiteral("Setting up a new school?"),
            QStringLiteral("font-size: 12px; font-weight: 700; color: #166534; border: "
                           "none; background: transparent;"),
            card);
        question->setWordWrap(true);
        auto *explanation
            = styledLabel(QStringLiteral("Register your school name, curricula & administrator account"),
                QStringLiteral("font-size: 11px; color: #15803d; border: none; "
                               "background: transparent;"),
                card);
        explanation->setWordWrap(true);
        texts->addWidget(question);
        texts->addWidget(explanation);
        cardLayout->addLayout(texts, 1);
        auto *registerButton = new QPushButton(QStringLiteral("Register School"), card);
        registerButton->setObjectName(QStringLiteral("registerSchoolButton"));
        // An auto-default button becomes the default while it has the focus. Switched off here, so
        // that Enter does not start a registration in place of a sign-in.
        registerButton->setAutoDefault(false);
        registerButton->setStyleSheet(QStringLiteral("QPushButton { background: #059669; color: #ffffff; "
                                                     "font-weight: 700; font-size: 11px; "
                                                     "padding: 7px 14px; border-radius: 6px; border: none; "
                                                     "}QPushButton:hover { background: "
                                                     "#047857; }"));
        registerButton->setCursor(Qt::PointingHandCursor);
        connect(registerButton, &QPushButton::clicked, this, &LoginDialog::openSchoolRegistrationDialog);
        cardLayout->addWidget(registerButton);
        form->addWidget(card);
    }
    form->addStretch();

    // With a remembered name only the password is left to type, so the cursor starts there. For
    // SwitchUser the name was left empty above, so the cursor starts in the username field.
    if (!usernameEdit->text().trimmed().isEmpty())
        passwordEdit->setFocus();
    else
        usernameEdit->setFocus();
}

LoginDialog::~LoginDialog() = default;

// The choice depends on the dialog's width and not the form's, so hiding the panel cannot change
// its own condition: 639 hides it, 640 shows it. There is no null check because Qt holds back the
// resize event of a hidden widget until it is shown, and by then the constructor has created the
// panel.
void LoginDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    brandPanel->setVisible(event->size().width() >= brandPanelMinimumWidth);
}

// Runs one sign-in attempt, from a click, from Enter or from a finished registration. It ends in
// one of four ways: accepted, moved to the password panel, closed because the school may not be
// written, or left open with a message in the error line.
void LoginDialog::onLoginClicked()
{
    // Spaces around the username are dropped, but the password is taken exactly as typed, since a
    // space can be part of it.
    const QString username = usernameEdit->text().trimmed();
    const QString password = passwordEdit->text();
    // An empty field is answered here, before the database is asked, so it never reaches
    // authenticate() as a failed attempt.
    if (username.isEmpty() || password.isEmpty()) {
        errorLabel->setText(QStringLiteral("Please enter both your username and password."));
        errorLabel->show();
        return;
    }

    DatabaseManager &db = DatabaseManager::instance();
    // Read before either sign-in call, so that showPasswordChange() has the earlier user to put
    // back if this sign-in turns out to need a new password.
    const UserAccount signedInBefore = db.currentUser();
    UserAccount account;
    QString error;
    // While the start's check of the school still runs, a right password
    // signs in at once: reading the account needs no write, and what the
    // sign-in writes waits for the check (never written to a school it finds
    // damaged). Every other answer writes (a failure counts towards the
    // lockout), so it waits for the check here.
    bool signedIn = db.awaitingStructureCheck() && db.signInBeforeWritable(username, password, &account);
    if (!signedIn) {
        // On false the dialog has already been closed by schoolMayBeWritten(), so nothing more may
        // be done with this attempt.
        if (!schoolMayBeWritten())
            return;
        signedIn = db.authenticate(username, password, &account, &error);
    }
    if (signedIn) {
        // An account still on the password it was given (the staff first
        // sign-in password, known to every colleague): nobody may work
        // under it. The account holds that state itself.
        if (account.mustChangePassword) {
            // Kept so that onChangePasswordClicked() can refuse the same password as the new one.
            // The dialog is not accepted on this path, and authenticated stays unset until the new
            // password is stored.
            pendingGivenPassword = password;
            showPasswordChange(account, signedInBefore);
            return;
        }
        rememberUsername(username);
        // Has to be set before accept(), because the caller reads authenticatedUser() as soon as
        // the dialog has ended.
        authenticated = account;
        ClockDoubtQuestion::newSignIn();
        // A clock the school knows to be wrong dates everything the user
        // records: said at the sign-in, naming both times.
        const QString clockDoubt = ClockTrust::instance().doubtText();
        if (!clockDoubt.isEmpty())
            Prompt::warning(this, QStringLiteral("Check the Computer's Clock"), clockDoubt);
        accept();
        return;
    }
    // The general wording stands in only when the database gave no reason of its own.
    errorLabel->setText(error.isEmpty() ? QStringLiteral("Invalid username or password.") : error);
    errorLabel->show();
    // Selecting the rejected password lets the next keystroke replace it.
    passwordEdit->selectAll();
    passwordEdit->setFocus();
}

// Called once, from the constructor, and the panel is then reused for each forced change. It
// creates the fields, error label and save button that the other methods use, and leaves it to
// showPasswordChange() to empty them and to move the default button.
QWidget *LoginDialog::buildPasswordChangePanel()
{
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    auto *panel = new QFrame(formStack);
    panel->setObjectName(QStringLiteral("passwordChangePanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#passwordChangePanel { background-color: %1; }").arg(colours.card));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(14);

    auto *heading = styledLabel(QStringLiteral("Change Default Password"),
        QStringLiteral("font-size: 20px; font-weight: 800; color: %1;").arg(colours.heading), panel);
    heading->setObjectName(QStringLiteral("passwordChangeHeading"));
    layout->addWidget(heading);
    auto *note
        = styledLabel(QStringLiteral("You signed in with the default staff password. Choose a password "
                                     "of your own (at least 8 characters) to continue."),
            QStringLiteral("font-size: 12px; color: %1;").arg(colours.muted), panel);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto *fields = new QFormLayout();
    fields->setSpacing(10);
    newPasswordEdit = new QLineEdit(panel);
    newPasswordEdit->setObjectName(QStringLiteral("newPasswordEdit"));
    newPasswordEdit->setEchoMode(QLineEdit::Password);
    newPasswordEdit->setPlaceholderText(QStringLiteral("At least 8 characters"));
    confirmPasswordEdit = new QLineEdit(panel);
    confirmPasswordEdit->setObjectName(QStringLiteral("confirmPasswordEdit"));
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordEdit->setPlaceholderText(QStringLiteral("Repeat the new password"));
    const QString fieldLabelStyle = QStringLiteral("color: %1; font-weight: 600;").arg(colours.label);
    auto *newLabel = styledLabel(QStringLiteral("New Password:"), fieldLabelStyle, panel);
    newLabel->setBuddy(newPasswordEdit);
    auto *confirmLabel = styledLabel(QStringLiteral("Confirm Password:"), fieldLabelStyle, panel);
    confirmLabel->setBuddy(confirmPasswordEdit);
    fields->addRow(newLabel, newPasswordEdit);
    fields->addRow(confirmLabel, confirmPasswordEdit);
    layout->addLayout(fields);

    changeErrorLabel
        = styledLabel(QString(), QStringLiteral("color: #dc2626; font-weight: 600; font-size: 12px;"), panel);
    changeErrorLabel->setObjectName(QStringLiteral("changeErrorLabel"));
    changeErrorLabel->setTextFormat(Qt::PlainText);
    changeErrorLabel->setWordWrap(true);
    changeErrorLabel->hide();
    layout->addWidget(changeErrorLabel);

    auto *buttons = new QHBoxLayout();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), panel);
    cancelButton->setObjectName(QStringLiteral("cancelPasswordChangeButton"));
    // Keeps Enter from ever leaving the panel: a focused auto-default button would take over as
    // the default and abandon the sign-in.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &LoginDialog::cancelPasswordChange);
    savePasswordButton = new QPushButton(QStringLiteral("Save and Sign In"), panel);
    savePasswordButton->setObjectName(QStringLiteral("savePasswordButton"));
    savePasswordButton->setMinimumHeight(40);
    connect(savePasswordButton, &QPushButton::clicked, this, &LoginDialog::onChangePasswordClicked);
    buttons->addWidget(cancelButton);
    buttons->addWidget(savePasswordButton, 1);
    layout->addLayout(buttons);
    layout->addStretch();
    return panel;
}

// Puts the dialog into its waiting state. From here until a save or signOutPendingAccount(),
// passwordChangePending is true and pendingAccount and accountBeforePending hold the two users
// involved.
void LoginDialog::showPasswordChange(const UserAccount &account, const UserAccount &signedInBefore)
{
    passwordChangePending = true;
    pendingAccount = account;
    accountBeforePending = signedInBefore;
    // Until a password of the user's own is stored, the window behind goes
    // on showing whoever was signed in before: the header and the status bar
    // read the signed-in user while this panel waits.
    DatabaseManager::instance().setCurrentUser(signedInBefore);
    // The panel may have been used and cancelled before, so old entries and messages are cleared
    // from both panels before it is shown.
    passwordEdit->clear();
    newPasswordEdit->clear();
    confirmPasswordEdit->clear();
    changeErrorLabel->hide();
    errorLabel->hide();
    // Enter must act on the panel in view, so the default moves from the sign-in button to the
    // save button; cancelPasswordChange() moves it back.
    signInButton->setDefault(false);
    savePasswordButton->setDefault(true);
    formStack->setCurrentIndex(1);
    newPasswordEdit->setFocus();
}

// Checks the new password in order of length, match and reuse, and stops at the first failure with
// the panel still open. Only then does it wait for permission to write, store the password and
// finish the sign-in that onLoginClicked() left open.
void LoginDialog::onChangePasswordClicked()
{
    // Without a pending account there is nobody to change the password for, for example if the
    // slot runs again after the sign-in has ended.
    if (!passwordChangePending)
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QString fresh = newPasswordEdit->text();
    // Shows one message and selects the field to correct, so that typing replaces its content.
    const auto refuse = [this](const QString &message, QLineEdit *field) {
        changeErrorLabel->setText(message);
        changeErrorLabel->show();
        field->selectAll();
        field->setFocus();
    };
    // The size counts UTF-16 units of the untrimmed text: "abcd123" has 7 and is refused,
    // "abcd1234" has 8 and passes, and an emoji usually counts as 2.
    if (fresh.size() < 8) {
        refuse(
            QStringLiteral("Please choose a strong password with at least 8 characters."), newPasswordEdit);
        return;
    }
    if (fresh != confirmPasswordEdit->text()) {
        refuse(QStringLiteral("Passwords do not match. Please verify both password fields."),
            confirmPasswordEdit);
        return;
    }
    // Two separate checks: the password this account has just signed in with, and the staff first
    // sign-in password, which is refused even when the account was given a different one.
    if (fresh == pendingGivenPassword || db.isStaffFirstSignInPassword(fresh)) {
        refuse(QStringLiteral("Please choose a password of your own, not the default one."), newPasswordEdit);
        return;
    }
    // A sign-in that did not wait for the school's check waits for it here,
    // with the window drawn, before the new password is written.
    if (!schoolMayBeWritten())
        return;
    // The change is the user's own act in the activity log; a failed one
    // leaves whoever was signed in before.
    db.setCurrentUser(pendingAccount);
    if (!db.changePassword(pendingAccount.username, fresh)) {
        db.setCurrentUser(accountBeforePending);
        refuse(QStringLiteral("The new password could not be saved. Please try again."), newPasswordEdit);
        return;
    }
    // Cleared before the dialog ends, so that a later reject() finds nothing pending. Otherwise it
    // would log an abandoned sign-in and put the earlier user back over the new one.
    passwordChangePending = false;
    pendingGivenPassword.clear();
    // This copy was read before the change and still says that a new password is due. It is
    // corrected first, so that both the current user set again below and the account handed to the
    // caller carry the new state.
    pendingAccount.mustChangePassword = false;
    db.setCurrentUser(pendingAccount);
    logForcedChangeEnd(pendingAccount, true);
    rememberUsername(pendingAccount.username);
    authenticated = pendingAccount;
    ClockDoubtQuestion::newSignIn();
    // Emptied only after authenticated has its copy; the queued log entry has its own copy too.
    pendingAccount = UserAccount();
    accept();
}

// Shared by Cancel and by closing the dialog. The flag makes a second call do nothing: Cancel
// followed by Esc logs one abandoned sign-in, not two.
void LoginDialog::signOutPendingAccount()
{
    if (!passwordChangePending)
        return;
    passwordChangePending = false;
    pendingGivenPassword.clear();
    // Must come before pendingAccount is reset below, since the entry copies the account from it;
    // an emptied account has id 0 and would not be logged.
    logForcedChangeEnd(pendingAccount, false);
    DatabaseManager::instance().setCurrentUser(accountBeforePending);
    pendingAccount = UserAccount();
    accountBeforePending = UserAccount();
}

// Returns to the sign-in form without closing the dialog. The username stays filled in, while the
// password was already cleared when the panel opened, so the focus goes there.
void LoginDialog::cancelPasswordChange()
{
    signOutPendingAccount();
    newPasswordEdit->clear();
    confirmPasswordEdit->clear();
    savePasswordButton->setDefault(false);
    // The save button gives up the default first, so Enter signs in again once the first panel is
    // back.
    signInButton->setDefault(true);
    formStack->setCurrentIndex(0);
    errorLabel->setText(QStringLiteral("Signed out: the default password must be changed before you can "
                                       "sign in."));
    errorLabel->show();
    passwordEdit->setFocus();
}

// Esc and the window's close button both arrive here, from either panel. On the sign-in form
// nothing is pending, so only the base call has an effect.
void LoginDialog::reject()
{
    signOutPendingAccount();
    QDialog::reject();
}

void LoginDialog::rememberUsername(const QString &username)
{
    // The name is captured by value because the write may run after the dialog is gone. The next
    // dialog opened with Purpose::SignIn reads this setting to fill in its username field.
    DatabaseManager::instance().whenWritable(
        [username] { DatabaseManager::instance().setSetting(QStringLiteral("last_username"), username); });
}

// Asks the gate set with setBeforeFirstWrite(), and answers true when none was set. The gate is
// asked on every call, so one visit can ask it more than once: a registration does so before its
// dialog opens and may do so again in the sign-in that follows.
bool LoginDialog::schoolMayBeWritten()
{
    if (!beforeFirstWrite)
        return true;
    errorLabel->setText(QStringLiteral("Checking the school database..."));
    errorLabel->show();
    const bool mayWrite = beforeFirstWrite();
    // Also hides any earlier message, since the same label was used for the waiting text.
    errorLabel->hide();
    if (!mayWrite)
        QDialog::reject();
    return mayWrite;
}

// Opens registration on top of this dialog and, once it is accepted, signs in with the
// administrator account just created, so the user does not have to type it again.
void LoginDialog::openSchoolRegistrationDialog()
{
    if (!schoolMayBeWritten())
        return;
    SchoolRegistrationDialog registration(this);
    if (registration.exec() != QDialog::Accepted)
        return;
    // A blank name leaves the label as it was.
    if (!registration.schoolName().isEmpty())
        schoolNameLabel->setText(registration.schoolName());
    usernameEdit->setText(registration.adminUsername());
    passwordEdit->setText(registration.adminPassword());
    // Goes through the same path as a typed sign-in, so the same checks apply. If it is refused,
    // the dialog stays open with the fields filled in and the reason shown.
    onLoginClicked();
}

} // namespace orvanta
