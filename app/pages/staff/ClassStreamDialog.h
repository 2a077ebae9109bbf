#pragma once

#include "app/pages/staff/StaffFormDialog.h"
#include "core/records/Records.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace orvanta {

// Adds one class stream or edits one: curriculum, grade level, stream name,
// class teacher, room, seats and academic year.
class ClassStreamDialog : public StaffFormDialog
{
    Q_OBJECT

public:
    // `staff` is the list the class-teacher selector offers, read once by
    // the caller; `defaultYear` fills an empty academic year.
    ClassStreamDialog(const ClassStreamRecord &stream, const QList<StaffRecord> &staff,
        const QString &defaultYear, QWidget *parent = nullptr);

    // The stream as entered: texts trimmed, the chosen teacher's id and name
    // ("Unassigned" without one).
    ClassStreamRecord stream() const;

private:
    void fillGrades(const QString &curriculumId);

    ClassStreamRecord m_stream;
    QList<StaffRecord> m_staff;
    QComboBox *curriculumCombo = nullptr;
    QComboBox *gradeCombo = nullptr;
    QComboBox *streamCombo = nullptr;
    QComboBox *teacherCombo = nullptr;
    QLineEdit *roomEdit = nullptr;
    QSpinBox *capacitySpin = nullptr;
    QLineEdit *yearEdit = nullptr;
};

} // namespace orvanta
