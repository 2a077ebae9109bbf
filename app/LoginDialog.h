#pragma once

#include "core/records/UserAccount.h"

#include "core/ui/CensusDialog.h"

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orvanta {

// The modal window in which a member of staff signs in. It checks nothing
// itself: DatabaseManager::authenticate owns the lockout rules and the wording
// of every refusal, which the dialog shows in its red error line. It ends
// accepted only after a successful sign-in; closing it (or Esc) rejects it.
// A sign-in with the staff logins' shared default password completes only
// once the user has set a password of their own on its second panel;
// leaving that panel signs the account out again.
class LoginDialog : public CensusDialog
{
    Q_OBJECT

public:
    enum class Purpose {
        // The first sign-in: the user name remembered from the last one is
        // filled in.
        SignIn,
        // Somebody else takes over the running window: the user name starts
        // empty, so that the next person's name never lands in the password
        // field and counts against the previous user.
        SwitchUser,
    };

    explicit LoginDialog(QWidget *parent = nullptr);
    LoginDialog(Purpose purpose, QWidget *parent);
    ~LoginDialog() override;

    // The account the last successful sign-in returned; the default account
    // (id 0, empty texts, active) before that.
    UserAccount authenticatedUser() const { return authenticated; }

    // Asked before the first write of a sign-in or a registration, and
    // waited for: false when the school may not be written (it failed its
    // check), which closes the dialog unaccepted.
    void setBeforeFirstWrite(std::function<bool()> gate) { beforeFirstWrite = std::move(gate); }

    // The brand panel is shown only while the dialog is at least this wide.
    static constexpr int brandPanelMinimumWidth = 640;

public slots:
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onLoginClicked();
    void openSchoolRegistrationDialog();
    void onChangePasswordClicked();
    void cancelPasswordChange();

private:
    QWidget *buildPasswordChangePanel();
    void showPasswordChange(const UserAccount &account, const UserAccount &signedInBefore);
    // Puts back whoever was signed in before the default password was typed.
    void signOutPendingAccount();
    bool schoolMayBeWritten();
    // Kept for the next sign-in once the school may be written.
    static void rememberUsername(const QString &username);

    QFrame *brandPanel = nullptr;
    QStackedWidget *formStack = nullptr;
    QPushButton *signInButton = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLabel *schoolNameLabel = nullptr;
    QLabel *errorLabel = nullptr;
    UserAccount authenticated;
    std::function<bool()> beforeFirstWrite;

    // The second panel: a new password for an account signed in with the
    // default one, which is held here until the new password is stored.
    QLineEdit *newPasswordEdit = nullptr;
    QLineEdit *confirmPasswordEdit = nullptr;
    QLabel *changeErrorLabel = nullptr;
    QPushButton *savePasswordButton = nullptr;
    bool passwordChangePending = false;
    UserAccount pendingAccount;
    // The password the pending account signed in with, which its new one
    // must not repeat.
    QString pendingGivenPassword;
    UserAccount accountBeforePending;
};

} // namespace orvanta
