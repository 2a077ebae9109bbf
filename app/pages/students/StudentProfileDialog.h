#pragma once

#include "core/records/AcademicRecords.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvanta {

// The learner profile form through which a learner is admitted (id 0 or
// less) or edited: identity and curriculum, prior school, guardian and
// health, and the learner's own report-card fee lock. Saving checks the
// name and stores the learner while the form is still open, so a refused
// save leaves everything typed in place; the dialog is accepted only when
// the learner is stored.
class StudentProfileDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // proposedAdmissionNo fills the admission number when the learner has
    // none. A new learner's number left as proposed (or emptied) is the
    // store's to draw at save, as another desk may have given the proposed
    // one to a learner while the form was open; the user is told the number
    // given when it differs.
    StudentProfileDialog(const StudentRecord &student, const QString &proposedAdmissionNo, QWidget *parent);

    // The learner as the form stands: the input with every field written in.
    StudentRecord record() const;
    // The own fee lock as the form stands.
    bool ownFeeLock() const;

    // The lists that follow one another: the grade levels of the chosen
    // curriculum, the streams of the chosen grade, and the transfer fields
    // that only a transfer enables.
    void fillGradeCombo();
    void fillStreamCombo();
    void updateTransferFields();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();

    StudentRecord m_student;
    QString m_proposedAdmissionNo;
    // The record as the form gave it back before the user touched it.
    StudentRecord m_shown;
    // The same as it opened, never learned from a refusal.
    StudentRecord m_opened;
    bool m_storedOwnLock = false;

    QLineEdit *admissionNoEdit = nullptr;
    QLineEdit *fullNameEdit = nullptr;
    QComboBox *genderCombo = nullptr;
    QDateEdit *dobEdit = nullptr;
    // A stored date of birth the form cannot read as a date: kept as it is
    // unless a date is chosen in its place.
    QString m_unreadDob;
    QLineEdit *nemisUpiEdit = nullptr;
    QLineEdit *birthCertEdit = nullptr;
    QLineEdit *knecAssessmentEdit = nullptr;
    QComboBox *curriculumCombo = nullptr;
    QComboBox *gradeCombo = nullptr;
    QComboBox *streamCombo = nullptr;
    QComboBox *pathwayCombo = nullptr;
    QComboBox *residencyCombo = nullptr;
    QCheckBox *feeLockCheck = nullptr;
    QComboBox *enrollmentCombo = nullptr;
    QLineEdit *previousSchoolEdit = nullptr;
    QLineEdit *transferLetterEdit = nullptr;
    QPlainTextEdit *transferNotesEdit = nullptr;
    QLineEdit *guardianNameEdit = nullptr;
    QLineEdit *guardianPhoneEdit = nullptr;
    QLineEdit *guardianEmailEdit = nullptr;
    QLineEdit *emergencyPhoneEdit = nullptr;
    QComboBox *bloodGroupCombo = nullptr;
    QPlainTextEdit *medicalConditionsEdit = nullptr;
    QLineEdit *allergiesEdit = nullptr;
};

} // namespace orvanta
