#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace orvanta {

class NumberEdit;

// The ten expense voteheads, in the order of the dialog and the filter.
QStringList expenseCategories();
// The three payment channels of a voucher.
QStringList expenseChannels();

// Records one school expense voucher; record() builds it from the form. The
// payee and the amount start empty and are required, and so is the reference
// of every channel but petty cash; the form stays open until they are given.
class ExpenseVoucherDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // `voucherNo`: the number proposed.
    explicit ExpenseVoucherDialog(const QString &voucherNo, QWidget *parent = nullptr);

    // Status "Approved"; the approver is `approverName`, or "Principal" when it is blank.
    SchoolExpenseRecord record(const QString &approverName) const;

    void accept() override;

private:
    QLineEdit *voucherEdit = nullptr;
    QDateEdit *dateEdit = nullptr;
    QComboBox *categoryCombo = nullptr;
    QLineEdit *payeeEdit = nullptr;
    QComboBox *channelCombo = nullptr;
    QLineEdit *referenceEdit = nullptr;
    NumberEdit *amountEdit = nullptr;
    QLineEdit *notesEdit = nullptr;
    QLabel *problemLabel = nullptr;
};

} // namespace orvanta
