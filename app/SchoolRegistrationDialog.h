#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvanta {

class MultiSelectComboBox;

// The form in which a new school gives its profile, chooses its curricula and
// creates its administrator account. It ends accepted only after a
// successful registration; callers then sign in with adminUsername and
// adminPassword.
class SchoolRegistrationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SchoolRegistrationDialog(QWidget *parent = nullptr);
    ~SchoolRegistrationDialog() override;

    QString schoolName() const;
    QString adminUsername() const;
    QString adminPassword() const;

    // Whether the registration clears the school's records first (the default,
    // for a new school). A caller that updates the profile of a school in use
    // turns it off.
    void setClearExistingRecords(bool clear) { clearExistingRecords = clear; }

private slots:
    void updateCurriculaSummary();
    void onSubmitRegistration();

private:
    void buildUi();
    void refuse(const QString &message, QWidget *focus);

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
    bool clearExistingRecords = true;
};

} // namespace orvanta
