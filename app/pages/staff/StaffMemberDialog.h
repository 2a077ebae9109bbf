#pragma once

#include "app/pages/staff/StaffFormDialog.h"
#include "core/records/Records.h"

#include <QHash>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace orvanta {

class MultiSelectComboBox;
class NumberEdit;

// Adds a staff member or edits one: identity, teaching allocation (homeroom
// class, department, teaching subjects), employment status, appraisal score
// and basic salary.
class StaffMemberDialog : public StaffFormDialog
{
    Q_OBJECT

public:
    struct Choices
    {
        QList<ClassStreamRecord> streams; // the homeroom selector, in this order
        QStringList departments;
        QStringList subjects;     // the active subjects to choose from
        QString proposedStaffNo;  // for a member without a number
        QString proposedUserName; // for a member without a user name
    };

    StaffMemberDialog(const StaffRecord &member, const Choices &choices, QWidget *parent = nullptr);

    // The member as entered: texts trimmed, the user name in lower case,
    // the chosen subjects joined with ", ".
    StaffRecord member() const;
    // Whether the appraisal score is empty or a score from 0 to 100.
    bool appraisalAcceptable() const;
    // The role of the member's sign-in account once saved: the role of the
    // account the login name already holds, which a save leaves as it is,
    // else the role the Academic Department field gives a new account.
    QString signInRole(bool *existing = nullptr, QString *userName = nullptr) const;

    // The homeroom item a stored assigned class opens on: the last stream
    // whose "Grade Stream" text or grade alone equals it, or whose grade and
    // stream it names in the stored "Grade (Stream)" form; -1 for none.
    static int homeroomIndex(const QString &assignedClass, const QList<ClassStreamRecord> &streams);

private:
    void updateSignInRole();

    StaffRecord m_member;
    QLabel *signInRoleLabel = nullptr;
    // The portal usernames other members hold, with the holder's name, read
    // once: a typed one is said to be taken before Save refuses it.
    QHash<QString, QString> m_heldUserNames;
    QLineEdit *staffNoEdit = nullptr;
    QLineEdit *fullNameEdit = nullptr;
    QLineEdit *tscEdit = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *userNameEdit = nullptr;
    QLineEdit *emailEdit = nullptr;
    QComboBox *qualificationCombo = nullptr;
    QComboBox *statusCombo = nullptr;
    QComboBox *homeroomCombo = nullptr;
    QComboBox *departmentCombo = nullptr;
    MultiSelectComboBox *subjectsCombo = nullptr;
    NumberEdit *tpadSpin = nullptr; // empty until the member is appraised
    QDoubleSpinBox *salarySpin = nullptr;
};

} // namespace orvanta
