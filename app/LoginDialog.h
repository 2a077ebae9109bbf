#pragma once

#include "core/records/UserAccount.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;

namespace orvanta {

// The modal window in which a member of staff signs in. It checks nothing
// itself: DatabaseManager::authenticate owns the lockout rules and the wording
// of every refusal, which the dialog shows in its red error line. It ends
// accepted only after a successful sign-in; closing it (or Esc) rejects it.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    // The account the last successful sign-in returned; the default account
    // (id 0, empty texts, active) before that.
    UserAccount authenticatedUser() const { return authenticated; }

    // The brand panel is shown only while the dialog is at least this wide.
    static constexpr int brandPanelMinimumWidth = 640;

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onLoginClicked();
    void openSchoolRegistrationDialog();

private:
    QFrame *brandPanel = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLabel *schoolNameLabel = nullptr;
    QLabel *errorLabel = nullptr;
    UserAccount authenticated;
};

} // namespace orvanta
