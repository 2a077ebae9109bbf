#pragma once

#include "app/pages/staff/StaffFormDialog.h"

#include <QStringList>

class QComboBox;
class QSpinBox;

namespace orvanta {

// The quick batch generator of class streams: which curricula, which band of
// grade levels, which naming scheme, how many streams per grade and how many
// seats each. It only gathers the choices; the page generates.
class BatchStreamDialog : public StaffFormDialog
{
    Q_OBJECT

public:
    explicit BatchStreamDialog(QWidget *parent = nullptr);

    // "ALL_ACTIVE" or one curriculum id.
    QString curriculumChoice() const;
    // "ALL_GRADES", "PRIMARY", "JUNIOR" or "SENIOR".
    QString bandChoice() const;
    // "LETTERS", "COMPASS", "COLORS", "VALUES" or "GEMS".
    QString schemeChoice() const;
    int streamsPerGrade() const;
    int capacity() const;

    // The first `count` names of a scheme (all of them when it has fewer);
    // an unknown scheme names gems.
    static QStringList streamNames(const QString &scheme, int count);
    // The grade levels of one curriculum that a band keeps, by the wings of
    // that curriculum's levels; a band that keeps none of them keeps them all.
    static QStringList gradesInBand(
        const QStringList &grades, const QString &band, const QString &curriculumId = QString());

private:
    QComboBox *curriculumCombo = nullptr;
    QComboBox *bandCombo = nullptr;
    QComboBox *schemeCombo = nullptr;
    QSpinBox *streamsSpin = nullptr;
    QSpinBox *capacitySpin = nullptr;
};

} // namespace orvanta
