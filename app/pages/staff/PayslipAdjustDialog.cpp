/*
 * Shows five amounts of one payslip in money boxes and hands back the edited figures through its
 * getters. The payslip is read only during construction and is never written here, so the caller
 * has to collect the values and apply them. One helper builds all five boxes, which gives them the
 * same bounds and the same two decimals.
 */
#include "app/pages/staff/PayslipAdjustDialog.h"

#include "core/database/FinanceStoreUtil.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/ShowStored.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusPayslip("payslip adjustment", FormCensus::Kind::Edits);
} // namespace

namespace {

// The box is returned without a parent; the caller must place it in a layout that belongs to a
// widget, which then takes ownership.
QDoubleSpinBox *amountSpin(const QString &objectName, double value)
{
    auto *spin = new QDoubleSpinBox();
    spin->setObjectName(objectName);
    // The store's bound: an amount the portal or an older run stored up to
    // it is shown and saved back as it is, never cut to a narrower box.
    spin->setRange(0, kMaxMoneyAmount);
    spin->setDecimals(2);
    // The value goes in after the range and decimals, because a spin box fits a value to the
    // limits in force at that moment. Under Qt's default maximum of 99.99, a salary of 45000 would
    // be cut.
    ShowStored::number(spin, value);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

} // namespace

PayslipAdjustDialog::PayslipAdjustDialog(const PayslipRecord &payslip, QWidget *parent)
    : CheckedDialog(censusPayslip, parent)
{
    setObjectName(QStringLiteral("PayslipAdjustDialog"));
    setWindowTitle(QStringLiteral("Adjust Allowances & Deductions \u2014 %1 (%2)")
                       .arg(payslip.staffName, payslip.payPeriod));
    setModal(true);
    AppTheme::fitToScreen(this, 460, 420, 340, 320);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    basicSpin = amountSpin(QStringLiteral("basicSalarySpin"), payslip.basicSalary);
    houseSpin = amountSpin(QStringLiteral("houseAllowanceSpin"), payslip.houseAllowance);
    transportSpin = amountSpin(QStringLiteral("transportAllowanceSpin"), payslip.transportAllowance);
    otherSpin = amountSpin(QStringLiteral("otherAllowanceSpin"), payslip.otherAllowance);
    deductionSpin = amountSpin(QStringLiteral("otherDeductionSpin"), payslip.otherDeduction);
    form->addRow(QStringLiteral("Basic Salary:"), basicSpin);
    form->addRow(QStringLiteral("House Allowance:"), houseSpin);
    form->addRow(QStringLiteral("Transport Allowance:"), transportSpin);
    form->addRow(QStringLiteral("Other Allowances:"), otherSpin);
    form->addRow(QStringLiteral("SACCO / Advance / Other Deduction:"), deductionSpin);
    // Joining the form to the dialog's layout gives the five boxes their parent, so they are
    // destroyed with the dialog.
    layout->addLayout(form);
    layout->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // accept and reject are virtual, so an override in a class between QDialog and this one still
    // takes part when a button is pressed.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// This and the other getters read the boxes at the time of the call, so they work while the dialog
// is still open as well as after it closes, as long as the dialog object exists.
double PayslipAdjustDialog::basicSalary() const
{
    return basicSpin->value();
}

double PayslipAdjustDialog::houseAllowance() const
{
    return houseSpin->value();
}

double PayslipAdjustDialog::transportAllowance() const
{
    return transportSpin->value();
}

double PayslipAdjustDialog::otherAllowance() const
{
    return otherSpin->value();
}

double PayslipAdjustDialog::otherDeduction() const
{
    return deductionSpin->value();
}

} // namespace orvanta
