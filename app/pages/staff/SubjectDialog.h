#pragma once

#include "app/pages/staff/StaffFormDialog.h"
#include "core/records/Records.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace orvanta {

// Adds one subject of the school's catalogue or edits one: code, name,
// department, core or elective, the grades that take it, weekly lessons,
// whether it is offered and its curriculum.
class SubjectDialog : public StaffFormDialog
{
    Q_OBJECT

public:
    SubjectDialog(const SubjectRecord &subject, const QStringList &departments, QWidget *parent = nullptr);

    // The subject as entered: texts trimmed, the code in upper case.
    SubjectRecord subject() const;

private:
    SubjectRecord m_subject;
    QLineEdit *codeEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *departmentCombo = nullptr;
    QComboBox *categoryCombo = nullptr;
    QComboBox *gradesCombo = nullptr;
    QSpinBox *lessonsSpin = nullptr;
    QComboBox *statusCombo = nullptr;
    QComboBox *curriculumCombo = nullptr;
};

} // namespace orvanta
