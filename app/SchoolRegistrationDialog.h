#pragma once

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class MultiSelectComboBox;

// The form in which a new school gives its profile, chooses its curricula and
// creates its administrator account. It ends accepted only after a
// successful registration; callers then sign in with adminUsername and
// adminPassword.
class SchoolRegistrationDialog : public CheckedDialog
{
    Q_OBJECT

public:
    enum class Mode {
        // A new school: an empty form, its administrator account made anew.
        NewSchool,
        // The school in use: the form opens with the stored profile, the
        // account section names the signed-in Principal, and every record
        // and account stays. A password left empty stays as it is.
        UpdateProfile,
    };

    explicit SchoolRegistrationDialog(QWidget *parent = nullptr);
    explicit SchoolRegistrationDialog(Mode mode, QWidget *parent = nullptr);
    ~SchoolRegistrationDialog() override;

    Mode mode() const { return formMode; }

    QString schoolName() const;
    QString adminUsername() const;
    QString adminPassword() const;

    // Whether the registration clears the school's records first (the default,
    // for a new school). A caller that updates the profile of a school in use
    // turns it off.
    void setClearExistingRecords(bool clear) { clearExistingRecords = clear; }
    // Set by a caller that has asked a signed-in Principal to confirm the
    // clearing of a school that has user accounts.
    void setWipeConfirmedByPrincipal(bool confirmed) { wipeConfirmedByPrincipal = confirmed; }

public slots:
    // Asks before it throws away what has been typed (Esc, Cancel, closing).
    void reject() override;

private slots:
    void updateCurriculaSummary();
    void onSubmitRegistration();

private:
    void buildUi();
    void fillFromStoredProfile();
    // The message beside the field (at the end of the form without one), the
    // form scrolled to it, the focus in the field.
    void refuse(const QString &message, QWidget *field);
    void showError(const QString &message, QWidget *field);
    QStringList formState() const;

    QLineEdit *schoolNameEdit = nullptr;
    QLineEdit *campusEdit = nullptr;
    MultiSelectComboBox *curriculaCombo = nullptr;
    QLabel *curriculaSummaryLabel = nullptr;
    QLineEdit *mottoEdit = nullptr;
    QLineEdit *countyEdit = nullptr;
    QLineEdit *townEdit = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *emailEdit = nullptr;
    QComboBox *schoolTypeCombo = nullptr;
    QLineEdit *principalNameEdit = nullptr;
    QLineEdit *adminUsernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLineEdit *confirmPasswordEdit = nullptr;
    QLabel *errorLabel = nullptr;
    QPushButton *registerButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QScrollArea *scrollArea = nullptr;
    QVBoxLayout *contentLayout = nullptr;
    QVBoxLayout *errorHost = nullptr;
    QHash<QWidget *, QVBoxLayout *> fieldLayouts;
    QStringList initialState;
    Mode formMode = Mode::NewSchool;
    // A profile update's settings as read from the store when the form
    // opened, and as the form showed them, by key: the save writes only
    // what the user changed over what stands then (another desk's motto).
    QHash<QString, QString> profileRead;
    QHash<QString, QString> profileShown;
    QHash<QString, QString> profileEntered() const;
    // The curricula the school stores, resolved to known ids, in its order.
    static QStringList storedCurricula();
    bool clearExistingRecords = true;
    bool wipeConfirmedByPrincipal = false;
};

} // namespace orvanta
