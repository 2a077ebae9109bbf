#pragma once

#include "core/ui/CheckedDialog.h"

#include "core/records/Records.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace orvanta {

// Adds or changes one lesson of a class: weekday, period, subject, teacher
// and venue. It refuses nothing itself; the store decides on saving.
class TimetableLessonDialog : public CheckedDialog
{
    Q_OBJECT

public:
    TimetableLessonDialog(const QString &gradeLevel, QWidget *parent = nullptr);

    // The lesson as entered, for the grade the dialog was opened for.
    TimetableSlotRecord lesson() const;

private:
    QString m_gradeLevel;
    QComboBox *dayCombo = nullptr;
    QComboBox *slotCombo = nullptr;
    QComboBox *subjectCombo = nullptr;
    QComboBox *teacherCombo = nullptr;
    QLineEdit *roomEdit = nullptr;
};

} // namespace orvanta
