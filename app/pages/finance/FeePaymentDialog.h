#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;
class QLabel;

namespace orvanta {

class LearnerPickerBox;
class NumberEdit;

// The form of one fee payment: the learner (with the current balance), the
// method, a reference, the votehead and the amount. It stores nothing; the
// finance page records the payment it describes. Learner, method and amount
// start empty and are required, and so is the reference of every method but
// cash.
class FeePaymentDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // term and academicYear go into the payment as they are; the votehead
    // starts as "<term> Tuition & Fees".
    FeePaymentDialog(const QList<StudentRecord> &learners, const QString &term, const QString &academicYear,
        QWidget *parent = nullptr);

    // The payment as entered: type PAYMENT, receipt number, date and recorder
    // left for the ledger to fill.
    FeeTransactionRecord payment() const;

    void accept() override;

private:
    void showProblem(const QString &text, QWidget *field);

    LearnerPickerBox *learnerBox = nullptr;
    QComboBox *methodBox = nullptr;
    QLineEdit *referenceEdit = nullptr;
    QLineEdit *voteheadEdit = nullptr;
    NumberEdit *amountEdit = nullptr;
    QLabel *problemLabel = nullptr;
    QString m_term;
    QString m_academicYear;
};

} // namespace orvanta
