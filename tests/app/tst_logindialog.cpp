#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/SchoolRegistrationStore.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/security/SecurityUtils.h"

#include "core/ui/AppTheme.h"

#include "support/Contrast.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"
#include "support/Themes.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using orvanta::test::child;

namespace {

// `waitsForFirstSignIn`: the account holds the password it was given, as
// the staff registry makes one.
bool addUser(const QString &name, const QString &password, bool waitsForFirstSignIn = false)
{
    // Writes the row straight into the table, on the connection the manager has open, so that the
    // test decides the hash and the first sign-in flag. Four values are bound, in the order of the
    // placeholders: user name, full name, hash, flag. The role, the salt column and the rest are
    // fixed in the statement.
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at, must_change_password) VALUES (?, ?, 'Principal', 'pbkdf2_v1', ?, 1, "
                       "'2026-01-01 08:00:00', ?)"));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("Full %1").arg(name));
    // Few iterations keep the test quick; a successful sign-in upgrades the hash once.
    q.addBindValue(SecurityUtils::hashPassword(password, QByteArray("fixed-salt-16byt"), 1000));
    // Stored as 1, the flag makes a right password lead to the forced password change instead of
    // ending the sign-in.
    q.addBindValue(waitsForFirstSignIn ? 1 : 0);
    // A refused insert puts the SQL error in the test log and returns false, so the caller's
    // QVERIFY fails next to its cause.
    if (!q.exec()) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Stores the administrator account (when asked to) instead of a whole school.
class AccountOnlyStore : public SchoolRegistrationStore
{
public:
    // When false, registration still reports success but leaves no account behind, so the sign-in
    // that follows it has nobody to find.
    bool createAccount = true;
    bool registerSchool(const SchoolRegistrationRequest &request) override
    {
        // The short circuit matters: without createAccount the result is true and addUser is not
        // called; with it, the result is that of the insert. The school's name and the principal's
        // name in the request are not stored here.
        return !createAccount || addUser(request.adminUsername, request.adminPassword);
    }
};

} // namespace

// Qt Test calls the private slots by name: initTestCase once, then init and cleanup around every
// test function, and around every row where a function of the same name ending in _data supplies
// rows. A new test has to be a private slot to be run.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutOnOpening();
    void focusFollowsTheRememberedUserName();
    void readableInBothThemes_data();
    void readableInBothThemes();
    void opensInTheStoredTheme_data();
    void opensInTheStoredTheme();
    void registrationCard_data();
    void registrationCard();
    void emptyFieldsAreRefused_data();
    void emptyFieldsAreRefused();
    void refusalsShowTheDatabaseText_data();
    void refusalsShowTheDatabaseText();
    void successSignsInAndRemembersTheUser();
    void blankPasswordIsPassedUnchanged();
    void brandPanelFollowsTheWidth();
    void registrationSignsTheNewAdministratorIn();
    void failedSignInAfterRegistrationKeepsTheDialogOpen();
    void defaultPasswordMustBeReplaced_data();
    void defaultPasswordMustBeReplaced();
    void leavingThePasswordChangeSignsOut_data();
    void leavingThePasswordChangeSignsOut();
    void signInWhileTheStartCheckRuns_data();
    void signInWhileTheStartCheckRuns();

private:
    // Owns the environment the database of the running test lives in. The dialogs are locals of
    // the test functions, so they are destroyed before cleanup releases it.
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestLoginDialog::initTestCase()
{
    // Done once for the whole run; cleanup does not undo it.
    registerAppResources();
}

// The environment has to exist before a database is made in it. The catalogue is a single instance
// that outlives both, so it is reset here as well as in cleanup, and a row does not depend on what
// ran before it.
void TestLoginDialog::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

// Runs after a failed row too, since a failing QVERIFY only returns from the test function. What a
// row changed for the whole process must therefore be undone here and not at the end of the test.
void TestLoginDialog::cleanup()
{
    if (AppTheme::isDarkMode())
        AppTheme::applyLightTheme(*qApp);
    // The tests pass the address of a store on their own stack, which is gone by now. Clearing the
    // pointer keeps a later registration from reaching it.
    SchoolRegistrationStore::setCurrent(nullptr);
    CurriculumCatalog::instance().resetForTests();
    m_env.reset();
}

void TestLoginDialog::layoutOnOpening()
{
    // Written past the store, which refuses a blank name: a database from
    // before may still hold one.
    test::execOrFail(
        QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_name', '   ')"));
    // A name of three spaces counts as no name, so the label shows the invitation to set up a
    // school.
    LoginDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sign In"));
    QCOMPARE(child<QLabel>(&dialog, "schoolNameLabel")->text(), QStringLiteral("Set Up Your School"));
    QVERIFY(child<QLabel>(&dialog, "errorLabel")->isHidden());
    QCOMPARE(child<QLineEdit>(&dialog, "passwordEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(child<QPushButton>(&dialog, "signInButton")->isDefault());
    // Before a sign-in the account is a default one: id 0 and empty texts, yet active is true.
    // Whether somebody signed in must be judged by the id, not by active.
    const UserAccount none = dialog.authenticatedUser();
    QCOMPARE(none.id, 0);
    QCOMPARE(none.username, QString());
    QCOMPARE(none.role, QString());
    QVERIFY(none.active);

    DatabaseManager::instance().setSetting(
        QStringLiteral("school_name"), QStringLiteral(" Mwangaza <b>School</b> "));
    // A second dialog, built after the name was stored. The spaces around the name are dropped,
    // while the markup inside it stays as typed.
    LoginDialog named;
    QCOMPARE(child<QLabel>(&named, "schoolNameLabel")->text(), QStringLiteral("Mwangaza <b>School</b>"));
    // The text alone does not settle this: QLabel returns the same string in any format, and its
    // default format would render the tags as bold type. Plain text is what makes them show as
    // characters.
    QCOMPARE(child<QLabel>(&named, "schoolNameLabel")->textFormat(), Qt::PlainText);
}

void TestLoginDialog::focusFollowsTheRememberedUserName()
{
    {
        // This dialog lives in a block of its own, so that it is gone before the second one is
        // shown and cannot keep the focus.
        LoginDialog dialog;
        dialog.show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // test waits for activation and not merely for the window to appear.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&dialog, "usernameEdit"));
    }
    // With a remembered name the field comes filled in, and the cursor goes on to the password,
    // the first thing still to be typed.
    DatabaseManager::instance().setSetting(QStringLiteral("last_username"), QStringLiteral("bursar"));
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(child<QLineEdit>(&dialog, "usernameEdit")->text(), QStringLiteral("bursar"));
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&dialog, "passwordEdit"));
}

void TestLoginDialog::readableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The field labels and the fields stand out from the panel they sit on in
// either theme.
void TestLoginDialog::opensInTheStoredTheme_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << "dark" << true;
    QTest::newRow("light") << "light" << false;
    // The empty text stands for a school without a stored theme: the test then writes no setting
    // at all, and light is expected.
    QTest::newRow("never chosen") << QString() << false;
}

// After a restart in the dark theme the sign-in window was light: the
// program applied the light theme before it, whatever the school chose.
void TestLoginDialog::opensInTheStoredTheme()
{
    QFETCH(QString, stored);
    QFETCH(bool, dark);
    if (!stored.isEmpty())
        QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("ui_theme"), stored));
    // The other theme first, as another school or a test might leave it.
    if (dark)
        AppTheme::applyLightTheme(*qApp);
    else
        AppTheme::applyDarkTheme(*qApp);
    // The opposite theme was applied just before, so each row needs a real change. For the row
    // without a stored choice, dark is applied first and this call has to bring back light.
    MainWindow::applyStoredTheme(*qApp);
    QCOMPARE(AppTheme::isDarkMode(), dark);
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The sample is placed by the image's own size, not the dialog's: on a screen with a pixel
    // ratio of 2, a dialog 800 wide gives an image 1600 wide. The point lies 12 pixels in from the
    // lower right corner.
    const QImage shot = dialog.grab().toImage();
    // The form's side (the right half) is dark in the dark theme.
    const QColor form = shot.pixelColor(shot.width() - 12, shot.height() - 12);
    // Lightness runs from 0 for black to 255 for white, and below 100 counts as dark here. The
    // comparison works both ways: a light form fails the dark row, and a dark form fails the light
    // ones. The colour found is printed on failure.
    QVERIFY2((form.lightness() < 100) == dark, qPrintable(form.name()));
}

void TestLoginDialog::readableInBothThemes()
{
    QFETCH(bool, dark);
    test::applyTheme(dark);
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The labels have no background of their own to compare with, so the surface behind them is
    // measured. The ratio runs from 1 to 21, and 4.5 is the WCAG level AA minimum for text of
    // normal size. The widget's name is the failure message.
    for (const char *name : {"usernameLabel", "passwordLabel", "schoolNameLabel"}) {
        QLabel *label = child<QLabel>(&dialog, name);
        QVERIFY2(test::contrastRatio(label->palette().color(QPalette::WindowText), test::surfaceBehind(label))
                >= 4.5,
            name);
    }
    for (const char *name : {"usernameEdit", "passwordEdit"}) {
        // A field paints its own background, so its text is measured against the palette's Base
        // colour. Placeholder text is held to the lower ratio of 3.
        const QPalette p = child<QLineEdit>(&dialog, name)->palette();
        QVERIFY2(test::contrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)) >= 4.5, name);
        QVERIFY2(test::contrastRatio(p.color(QPalette::PlaceholderText), p.color(QPalette::Base)) >= 3, name);
    }
}

// The card is offered only while neither setting is exactly "1" and the school has no accounts;
// any one of the three is enough to withhold it.
void TestLoginDialog::registrationCard_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("setupCompleted");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<bool>("shown");
    QTest::newRow("new school") << "0"
                                << "" << false << true;
    QTest::newRow("registered") << "1"
                                << "" << false << false;
    QTest::newRow("setup completed") << "0"
                                     << "1" << false << false;
    // The setting is compared as exact text. Neither "true" nor a 1 with a space before it marks
    // the school as registered, so the card stays.
    QTest::newRow("'true' is not registered") << "true"
                                              << "" << false << true;
    QTest::newRow("' 1' is not registered") << " 1"
                                            << "" << false << true;
    // Registering clears every record, so a school with accounts is not offered it.
    QTest::newRow("unregistered school with accounts") << "0"
                                                       << "" << true << false;
}

void TestLoginDialog::registrationCard()
{
    QFETCH(QString, registered);
    QFETCH(QString, setupCompleted);
    QFETCH(bool, withUser);
    QFETCH(bool, shown);
    // Both settings and the account are written before the dialog is built, because the card is
    // looked for right after construction.
    DatabaseManager::instance().setSetting(QStringLiteral("school_registered"), registered);
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), setupCompleted);
    if (withUser)
        QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    LoginDialog dialog;
    // Looks for the card's existence and not its visibility: the dialog is never shown here, so
    // isVisible() would be false for every child.
    QCOMPARE(dialog.findChild<QFrame *>(QStringLiteral("registrationCard")) != nullptr, shown);
}

void TestLoginDialog::emptyFieldsAreRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Spaces alone count as an empty user name. The password of this row is the account's own, so
    // only the name can cause the refusal.
    QTest::newRow("blank user name") << "   "
                                     << "S3cure pass";
    QTest::newRow("empty password") << "admin"
                                    << "";
}

void TestLoginDialog::emptyFieldsAreRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    LoginDialog dialog;
    child<QLineEdit>(&dialog, "usernameEdit")->setText(user);
    child<QLineEdit>(&dialog, "passwordEdit")->setText(password);
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    // The dialog is not shown, so isVisible() would be false whatever happened. isHidden() tells
    // whether the label itself was hidden, and works without a window.
    QVERIFY(!child<QLabel>(&dialog, "errorLabel")->isHidden());
    QCOMPARE(child<QLabel>(&dialog, "errorLabel")->text(),
        QStringLiteral("Please enter both your username and password."));
    // Rejected is 0, which is also the result of a dialog nobody has answered. It shows that the
    // dialog was not accepted; the current user's id of 0 shows that nobody was signed in.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(DatabaseManager::instance().currentUser().id, 0);
}

void TestLoginDialog::refusalsShowTheDatabaseText_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    // One wrong try leaves four, so the fifth in a row reaches the lockout. The next row has no
    // account to count tries on, and its message names no number.
    QTest::newRow("wrong password")
        << "admin"
        << "Invalid username or password (4 attempt(s) remaining before lockout).";
    QTest::newRow("unknown user") << "nobody"
                                  << "Invalid username or password.";
}

void TestLoginDialog::refusalsShowTheDatabaseText()
{
    QFETCH(QString, user);
    QFETCH(QString, message);
    QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *password = child<QLineEdit>(&dialog, "passwordEdit");
    child<QLineEdit>(&dialog, "usernameEdit")->setText(user);
    password->setText(QStringLiteral("wrong one"));
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    QVERIFY(child<QLabel>(&dialog, "errorLabel")->isVisible());
    QCOMPARE(child<QLabel>(&dialog, "errorLabel")->text(), message);
    // The refused password stays in the field, selected and with the focus, so that the next key
    // typed replaces it. The user name is kept as well.
    QCOMPARE(password->selectedText(), QStringLiteral("wrong one"));
    QCOMPARE(QApplication::focusWidget(), password);
    QCOMPARE(child<QLineEdit>(&dialog, "usernameEdit")->text(), user);
    QVERIFY(dialog.isVisible());
    // A failed try must not be remembered as the last user.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("last_username")), QString());
}

void TestLoginDialog::successSignsInAndRemembersTheUser()
{
    QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Spaces around the user name are dropped before the sign-in, and it is the trimmed name that
    // is remembered: the setting below holds "admin" without them.
    child<QLineEdit>(&dialog, "usernameEdit")->setText(QStringLiteral("  admin "));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("S3cure pass"));
    // Enter presses the default button.
    QTest::keyClick(child<QLineEdit>(&dialog, "passwordEdit"), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const UserAccount account = dialog.authenticatedUser();
    QVERIFY(account.id > 0);
    QCOMPARE(account.username, QStringLiteral("admin"));
    QCOMPARE(account.fullName, QStringLiteral("Full admin"));
    QCOMPARE(account.role, QStringLiteral("Principal"));
    // The account the dialog hands out and the one the database holds as signed in must be the
    // same; comparing the ids catches two different sources.
    QCOMPARE(DatabaseManager::instance().currentUser().id, account.id);
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("last_username")), QStringLiteral("admin"));
}

// Unlike the user name, a password is never trimmed. The account's password has two spaces on
// either side: the bare word is refused, and the same word with its spaces is accepted in the same
// dialog, one failed try later.
void TestLoginDialog::blankPasswordIsPassedUnchanged()
{
    QVERIFY(addUser(QStringLiteral("clerk"), QStringLiteral("  spaced  ")));
    LoginDialog dialog;
    child<QLineEdit>(&dialog, "usernameEdit")->setText(QStringLiteral("clerk"));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("spaced"));
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("  spaced  "));
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The panel's limit is a width of 640, which still shows it: 640 visible, 639 hidden, 700 visible
// again. A change of the limit has to change the first two sizes together.
void TestLoginDialog::brandPanelFollowsTheWidth()
{
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *panel = child<QFrame>(&dialog, "brandPanel");
    dialog.resize(640, 500);
    // The window system may apply a resize later, so the width is awaited first. Otherwise the
    // check of the panel could still see the old size.
    QTRY_COMPARE(dialog.width(), 640);
    QVERIFY(panel->isVisible());
    dialog.resize(639, 500);
    QTRY_COMPARE(dialog.width(), 639);
    QVERIFY(!panel->isVisible());
    dialog.resize(700, 500);
    QTRY_VERIFY(panel->isVisible());
}

void TestLoginDialog::registrationSignsTheNewAdministratorIn()
{
    AccountOnlyStore store;
    SchoolRegistrationStore::setCurrent(&store);
    // The answer to the message box is lined up in advance, because everything from opening the
    // form to accepting the dialog happens inside the one click further down.
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    bool filled = false;
    // Queued before the click that opens the registration form. That form is modal and runs its
    // own event loop, so the click does not return until the form is closed; the timer fires
    // inside that loop and fills it in. The reference to filled stays valid, since the click
    // returns within this function.
    QTimer::singleShot(0, this, [&filled] {
        // The cast gives null when another window, or none, is the modal one. Then filled stays
        // false and the check after the click reports it.
        auto *registration = qobject_cast<SchoolRegistrationDialog *>(QApplication::activeModalWidget());
        if (!registration)
            return;
        child<QLineEdit>(registration, "schoolNameEdit")->setText(QStringLiteral("Mwangaza School"));
        child<QLineEdit>(registration, "principalNameEdit")->setText(QStringLiteral("Grace Wanjiku"));
        child<QLineEdit>(registration, "adminUsernameEdit")->setText(QStringLiteral("head"));
        child<QLineEdit>(registration, "passwordEdit")->setText(QStringLiteral("Secret#2024"));
        child<QLineEdit>(registration, "confirmPasswordEdit")->setText(QStringLiteral("Secret#2024"));
        filled = true;
        QTest::mouseClick(child<QPushButton>(registration, "registerButton"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(&dialog, "registerSchoolButton"), Qt::LeftButton);
    QVERIFY(filled);
    // Exactly one message box may appear on the way from registering to being signed in.
    QCOMPARE(prompts.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.authenticatedUser().username, QStringLiteral("head"));
    // The dialog was built before the school had this name, so the label was brought up to date
    // after the registration. The store of this test writes no name anywhere.
    QCOMPARE(child<QLabel>(&dialog, "schoolNameLabel")->text(), QStringLiteral("Mwangaza School"));
}

void TestLoginDialog::failedSignInAfterRegistrationKeepsTheDialogOpen()
{
    AccountOnlyStore store;
    // Registration will report success without an account, which makes the automatic sign-in after
    // it fail.
    store.createAccount = false;
    SchoolRegistrationStore::setCurrent(&store);
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTimer::singleShot(0, this, [] {
        auto *registration = qobject_cast<SchoolRegistrationDialog *>(QApplication::activeModalWidget());
        if (!registration)
            return;
        // No user name is typed here; the sign-in form is expected to show "admin" afterwards.
        child<QLineEdit>(registration, "schoolNameEdit")->setText(QStringLiteral("Mwangaza School"));
        child<QLineEdit>(registration, "principalNameEdit")->setText(QStringLiteral("Grace Wanjiku"));
        child<QLineEdit>(registration, "passwordEdit")->setText(QStringLiteral("Secret#2024"));
        child<QLineEdit>(registration, "confirmPasswordEdit")->setText(QStringLiteral("Secret#2024"));
        QTest::mouseClick(child<QPushButton>(registration, "registerButton"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(&dialog, "registerSchoolButton"), Qt::LeftButton);
    // The failure leaves the person at a form ready for another try: the name and password from
    // the registration are filled in, and the message is the one for an unknown user, as no
    // account was made.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(child<QLineEdit>(&dialog, "usernameEdit")->text(), QStringLiteral("admin"));
    QCOMPARE(child<QLineEdit>(&dialog, "passwordEdit")->text(), QStringLiteral("Secret#2024"));
    QCOMPARE(child<QLabel>(&dialog, "errorLabel")->text(), QStringLiteral("Invalid username or password."));
}

// A sign-in with the staff's shared default password ends only once a
// password of the user's own is stored; every refusal keeps the panel open.
void TestLoginDialog::defaultPasswordMustBeReplaced_data()
{
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    // Seven characters, one below the minimum, and repeated correctly, so that only the length can
    // be at fault.
    QTest::newRow("too short") << "Sh0rt12"
                               << "Sh0rt12"
                               << "Please choose a strong password with at least 8 characters.";
    // Long enough, but the last digit differs between the two fields.
    QTest::newRow("not repeated") << "Mwalimu-2026"
                                  << "Mwalimu-2025"
                                  << "Passwords do not match. Please verify both password fields.";
    // Ten characters and repeated correctly: it passes the other two rules and is refused only for
    // being the default.
    QTest::newRow("the default again") << "pintolu904"
                                       << "pintolu904"
                                       << "Please choose a password of your own, not the default one.";
    QTest::newRow("own password") << "Mwalimu-2026"
                                  << "Mwalimu-2026" << QString();
}

void TestLoginDialog::defaultPasswordMustBeReplaced()
{
    QFETCH(QString, fresh);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    // The rows spell the default password out. Should the program's default change, this fails
    // first, before a row quietly tests something else.
    QCOMPARE(db.defaultTeacherPassword(), QStringLiteral("pintolu904"));
    QVERIFY(addUser(QStringLiteral("mwalimu"), db.defaultTeacherPassword(), true));
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(&dialog, "usernameEdit")->setText(QStringLiteral("mwalimu"));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("pintolu904"));
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    // The password was right, yet the dialog is not accepted: it stays open and swaps the sign-in
    // form for the password change, with the typed password cleared.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.isVisible());
    QVERIFY(child<QLabel>(&dialog, "passwordChangeHeading")->isVisible());
    QCOMPARE(
        child<QLabel>(&dialog, "passwordChangeHeading")->text(), QStringLiteral("Change Default Password"));
    QVERIFY(!child<QPushButton>(&dialog, "signInButton")->isVisible());
    QCOMPARE(child<QLineEdit>(&dialog, "passwordEdit")->text(), QString());

    child<QLineEdit>(&dialog, "newPasswordEdit")->setText(fresh);
    child<QLineEdit>(&dialog, "confirmPasswordEdit")->setText(confirmation);
    // Enter now saves the new password.
    QTest::keyClick(child<QLineEdit>(&dialog, "confirmPasswordEdit"), Qt::Key_Return);
    if (!refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.isVisible());
        QCOMPARE(child<QLabel>(&dialog, "changeErrorLabel")->text(), refusal);
        QVERIFY(child<QLabel>(&dialog, "changeErrorLabel")->isVisible());
        // Nobody is signed in while the panel waits.
        QCOMPARE(db.currentUser().id, 0);
        // The pair shows that the old password is still stored: authenticate accepts it, while
        // verifyCredentials refuses it as long as the account has to change it. The current user
        // is checked beforehand, because authenticate is itself an attempt to sign in.
        QVERIFY(db.verifyCredentials(QStringLiteral("mwalimu"), QStringLiteral("pintolu904")) == false);
        QVERIFY(db.authenticate(QStringLiteral("mwalimu"), QStringLiteral("pintolu904")));
        QCOMPARE(db.setting(QStringLiteral("last_username")), QString());
        QCOMPARE(dialog.authenticatedUser().id, 0);
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.authenticatedUser().username, QStringLiteral("mwalimu"));
    QCOMPARE(db.currentUser().username, QStringLiteral("mwalimu"));
    QCOMPARE(db.setting(QStringLiteral("last_username")), QStringLiteral("mwalimu"));
    // The sign-in is logged as done only once the password is changed.
    const QList<AuditLogRecord> entries = db.auditEntries(3);
    // The entries come newest first, so this reads backwards in time: the sign-in was pending,
    // then the password was changed, then the sign-in was completed.
    QCOMPARE(entries.at(0).action, QStringLiteral("USER_LOGIN"));
    QCOMPARE(entries.at(0).details,
        QStringLiteral("Authenticated user mwalimu (Principal) after choosing a new password"));
    QCOMPARE(entries.at(0).actor, QStringLiteral("mwalimu"));
    const AuditLogRecord change = entries.at(1);
    QCOMPARE(change.action, QStringLiteral("PASSWORD_CHANGED"));
    QCOMPARE(change.actor, QStringLiteral("mwalimu"));
    QCOMPARE(entries.at(2).action, QStringLiteral("USER_LOGIN_PENDING"));
    QString error;
    // The default password no longer opens the account, and the new one now passes
    // verifyCredentials, which refused this account while its change was pending.
    QVERIFY(!db.authenticate(QStringLiteral("mwalimu"), QStringLiteral("pintolu904"), nullptr, &error));
    QVERIFY(db.verifyCredentials(QStringLiteral("mwalimu"), fresh));
}

void TestLoginDialog::leavingThePasswordChangeSignsOut_data()
{
    QTest::addColumn<bool>("closeTheDialog"); // else its Cancel button
    QTest::newRow("cancel") << false;
    QTest::newRow("close") << true;
}

// Whoever was signed in before (nobody at the start, the previous user when
// switching) is signed in again, and the default password stays refused.
void TestLoginDialog::leavingThePasswordChangeSignsOut()
{
    QFETCH(bool, closeTheDialog);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    QVERIFY(addUser(QStringLiteral("mwalimu"), db.defaultTeacherPassword(), true));
    // Gives the switch a previous user. The dialog is then opened for switching, and leaving it
    // must bring back this account and not an empty one.
    QVERIFY(db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    LoginDialog dialog(LoginDialog::Purpose::SwitchUser, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(&dialog, "usernameEdit")->setText(QStringLiteral("mwalimu"));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(db.defaultTeacherPassword());
    QTest::mouseClick(child<QPushButton>(&dialog, "signInButton"), Qt::LeftButton);
    QVERIFY(child<QLineEdit>(&dialog, "newPasswordEdit")->isVisible());
    // Nothing of the new user shows over the previous one's window until the
    // change is done: the header and the status bar named the teacher.
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));

    // The two ways out differ in what stays on screen: closing ends the dialog, while Cancel
    // returns to the sign-in form, with a message and its button as the default again.
    if (closeTheDialog) {
        dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    } else {
        QTest::mouseClick(child<QPushButton>(&dialog, "cancelPasswordChangeButton"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(child<QPushButton>(&dialog, "signInButton")->isVisible());
        QVERIFY(child<QPushButton>(&dialog, "signInButton")->isDefault());
        QVERIFY(child<QLabel>(&dialog, "errorLabel")->isVisible());
        // Saving is no longer possible once signed out.
        child<QLineEdit>(&dialog, "newPasswordEdit")->setText(QStringLiteral("Mwalimu-2026"));
        child<QLineEdit>(&dialog, "confirmPasswordEdit")->setText(QStringLiteral("Mwalimu-2026"));
        // Calls the slot by name, without going through a widget, to show that it stores nothing
        // once the change was cancelled, even with two matching passwords in the fields.
        QMetaObject::invokeMethod(&dialog, "onChangePasswordClicked");
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
    QCOMPARE(dialog.authenticatedUser().id, 0);
    // The abandoned sign-in is logged as such, never as a sign-in.
    int abandoned = 0;
    // Looks through up to 20 of the newest entries. The forbidden text is also the beginning of
    // the entry for a sign-in completed by a password change, so that form is ruled out too.
    for (const AuditLogRecord &entry : db.auditEntries(20)) {
        QVERIFY(entry.action != QLatin1String("PASSWORD_CHANGED"));
        QVERIFY2(
            !entry.details.contains(QLatin1String("Authenticated user mwalimu")), qPrintable(entry.details));
        if (entry.action == QLatin1String("USER_LOGIN_ABANDONED")) {
            ++abandoned;
            QCOMPARE(entry.actor, QStringLiteral("mwalimu"));
            QCOMPARE(entry.details,
                QStringLiteral(
                    "Sign-in of user mwalimu (Principal) abandoned at the forced password change"));
        }
    }
    // One entry for one abandoned sign-in: the save attempted after Cancel must not add a second.
    QCOMPARE(abandoned, 1);
    // Nothing typed into the change panel became the account's password.
    QVERIFY(!db.verifyCredentials(QStringLiteral("mwalimu"), QStringLiteral("Mwalimu-2026")));
}

namespace {

// Counts completed sign-ins of one user, or gives -1 when the query fails, which no expected count
// equals. The action must match exactly, so pending and abandoned sign-ins are left out.
int signInEntries(const QString &userName)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'USER_LOGIN' AND details LIKE ?"));
    // The spaces around the name keep longer names apart: "user admin (Principal)" matches for
    // admin, "user admin2 (Principal)" does not. A percent sign or underscore in the name would
    // act as a wildcard.
    q.addBindValue(QString(QStringLiteral("%user ") + userName + QStringLiteral(" %")));
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Gives -1 also when no such user exists, which keeps a missing account apart from one with no
// failed tries.
int failedAttempts(const QString &userName)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("SELECT failed_attempts FROM users WHERE username = ?"));
    q.addBindValue(userName);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

void TestLoginDialog::signInWhileTheStartCheckRuns_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("right password, sound school") << true << false;
    QTest::newRow("right password, damaged school") << true << true;
    QTest::newRow("wrong password, sound school") << false << false;
    QTest::newRow("wrong password, damaged school") << false << true;
}

void TestLoginDialog::signInWhileTheStartCheckRuns()
{
    // A right password signs in without waiting for the start's check of
    // the school: nothing it writes reaches the school before the check
    // passed, and nothing at all one the check finds damaged. A wrong one
    // is counted, which is a write: it waits.
    QFETCH(bool, rightPassword);
    QFETCH(bool, damaged);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    // Gives the school a table with an index, whose pages the damaged rows can then spoil.
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
    const QString path = db.dbPath();
    // Opened once more, so that the next open reads the school while its
    // check runs, as a start does.
    db.close();
    QVERIFY(db.initialize(path));
    QVERIFY(db.waitUntilWritable());
    db.close();
    if (damaged) {
        // The file is changed while the database is closed. Eight bytes are overwritten in the
        // middle of the probe values, away from the start of the file, so that the school still
        // opens and the fault is left for the structure check to find.
        const qint64 leaf = test::middleLeafOffset(path, QStringLiteral("probe_values"));
        QVERIFY(leaf > 0);
        QVERIFY(test::overwrite(path, leaf, QByteArray(8, '\xff')));
    }
    // Taken after the damage and before the next open, so that any byte the program writes later
    // shows as a different digest.
    const QByteArray found = test::fileDigest(path);
    QVERIFY(db.initialize(path));
    // The rest rests on this: had the check already finished, a sign-in would prove nothing about
    // signing in while it runs.
    QVERIFY(db.awaitingStructureCheck());

    LoginDialog dialog;
    bool checkFailed = false;
    // The dialog calls this before it first has to write. It blocks until the check is over and
    // returns whether writing is allowed; a false answer is noted for the test to compare.
    dialog.setBeforeFirstWrite([&db, &checkFailed] {
        checkFailed = !db.waitUntilWritable();
        return !checkFailed;
    });
    // The result alone cannot tell a dialog closed by rejection from one still open, as both give
    // Rejected. The signals can.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    child<QLineEdit>(&dialog, "usernameEdit")->setText(QStringLiteral("admin"));
    child<QLineEdit>(&dialog, "passwordEdit")
        ->setText(rightPassword ? QStringLiteral("S3cure pass") : QStringLiteral("wrong pass"));
    child<QPushButton>(&dialog, "signInButton")->click();

    if (rightPassword) {
        // Signed in while the check still runs.
        QCOMPARE(accepted.count(), 1);
        QVERIFY(db.awaitingStructureCheck());
        QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
        // The sign-in counts for the program already, but its log entry is not in the database
        // yet; it is held back until the check has passed.
        QCOMPARE(signInEntries(QStringLiteral("admin")), 0);
    } else {
        // Waited for the check: refused by the lockout's count, or closed
        // with the school the check found damaged.
        QCOMPARE(accepted.count(), 0);
        // On a sound school a wrong password leaves the dialog open for another try, so there is
        // no rejection. On a damaged one there is nothing left to sign in to, and the dialog
        // closes once.
        QCOMPARE(rejected.count(), damaged ? 1 : 0);
        QCOMPARE(checkFailed, damaged);
    }
    // Ends the wait in every row: from here on the check is over, and its verdict must match what
    // was done to the file.
    QCOMPARE(db.waitUntilWritable(), !damaged);
    if (damaged) {
        QVERIFY(!db.isOpen());
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        db.close();
        // Not a byte was written to the damaged file, not even for the right password that had
        // been accepted. The database is closed first, so that a write made on closing would show
        // as well.
        QCOMPARE(test::fileDigest(path), found);
        return;
    }
    // Lets work queued for the end of the check run before its traces are counted.
    QCoreApplication::processEvents();
    // The right password's entry, absent above, has now arrived, exactly once, along with the
    // remembered name. The wrong password leaves one failed try and neither of the two.
    QCOMPARE(signInEntries(QStringLiteral("admin")), rightPassword ? 1 : 0);
    QCOMPARE(failedAttempts(QStringLiteral("admin")), rightPassword ? 0 : 1);
    QCOMPARE(
        db.setting(QStringLiteral("last_username")), rightPassword ? QStringLiteral("admin") : QString());
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
