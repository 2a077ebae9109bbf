#pragma once

#include "core/records/Records.h"
#include "core/ui/CheckedDialog.h"

class QDoubleSpinBox;

namespace orvanta {

// Changes one unpaid payslip's basic salary, allowances and other deduction
// for its pay period; the page recomputes the payslip from them. It saves
// through `check` with the form still open.
class PayslipAdjustDialog : public CheckedDialog
{
    Q_OBJECT

public:
    explicit PayslipAdjustDialog(const PayslipRecord &payslip, QWidget *parent = nullptr);

    double basicSalary() const;
    double houseAllowance() const;
    double transportAllowance() const;
    double otherAllowance() const;
    double otherDeduction() const;

private:
    QDoubleSpinBox *basicSpin = nullptr;
    QDoubleSpinBox *houseSpin = nullptr;
    QDoubleSpinBox *transportSpin = nullptr;
    QDoubleSpinBox *otherSpin = nullptr;
    QDoubleSpinBox *deductionSpin = nullptr;
};

} // namespace orvanta
