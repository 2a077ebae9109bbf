#pragma once

#include "core/records/Records.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;

namespace orvanta {

// The ten expense voteheads, in the order of the dialog and the filter.
QStringList expenseCategories();
// The three payment channels of a voucher.
QStringList expenseChannels();

// Records one school expense voucher; record() builds it from the form.
class ExpenseVoucherDialog : public QDialog
{
    Q_OBJECT

public:
    // `voucherNo`: the number proposed.
    explicit ExpenseVoucherDialog(const QString &voucherNo, QWidget *parent = nullptr);

    // Status "Approved"; the approver is `approverName`, or "Principal" when it is blank.
    SchoolExpenseRecord record(const QString &approverName) const;

private:
    QLineEdit *voucherEdit = nullptr;
    QDateEdit *dateEdit = nullptr;
    QComboBox *categoryCombo = nullptr;
    QLineEdit *payeeEdit = nullptr;
    QComboBox *channelCombo = nullptr;
    QLineEdit *referenceEdit = nullptr;
    QDoubleSpinBox *amountSpin = nullptr;
    QLineEdit *notesEdit = nullptr;
};

} // namespace orvanta
