#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;

namespace orvanta {

class NumberEdit;

class LearnerPickerBox;

// The form of one credit note or fee waiver: the learner, the reason, the
// amount and an optional approval reference. It stores nothing; the finance
// page records the credit note it describes.
class CreditNoteDialog : public CheckedDialog
{
    Q_OBJECT

public:
    CreditNoteDialog(const QList<StudentRecord> &learners, const QString &term, const QString &academicYear,
        QWidget *parent = nullptr);

    // The credit note as entered: type CREDIT_NOTE, method "Credit Note",
    // number, date and recorder left for the ledger to fill.
    FeeTransactionRecord creditNote() const;

    void accept() override;

private:
    LearnerPickerBox *learnerBox = nullptr;
    QComboBox *reasonBox = nullptr;
    NumberEdit *amountEdit = nullptr;
    QLineEdit *referenceEdit = nullptr;
    QLabel *problemLabel = nullptr;
    QString m_term;
    QString m_academicYear;
};

} // namespace orvanta
