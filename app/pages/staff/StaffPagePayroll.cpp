// The payroll tab of the staff page: the month's payslips, the monthly run,
// adjustments, payments, the printed payslip and the register exports.
#include "app/pages/staff/PayslipAdjustDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staff/StaffPageCells.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/records/CodeLabels.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSaveFile>
#include <QTableWidget>

namespace orvanta {

using namespace staffpage;

namespace {

const QString kPaid = QStringLiteral("PAID");

bool isPaid(const PayslipRecord &slip)
{
    return slip.paymentStatus.trimmed().compare(kPaid, Qt::CaseInsensitive) == 0;
}

QString csvAmount(double amount)
{
    return QString::number(amount, 'f', 2);
}

// A paid payslip records the money that went out; the page changes it no
// more (the store refuses as well), and says so before asking for anything.
bool refusePaid(QWidget *parent, const PayslipRecord &slip)
{
    if (!isPaid(slip))
        return false;
    Say::information(parent, QStringLiteral("Payslip Already Paid"),
        QStringLiteral("The payslip of %1 for %2 has been paid (%3) and cannot be changed.")
            .arg(slip.staffName, slip.payPeriod, slip.paymentRef));
    return true;
}

} // namespace

void StaffPage::reloadPayroll()
{
    const QString period = selectedPayPeriod();
    shownPayslips = DatabaseManager::instance().payslips(period);
    const LocalizationManager &money = *LocalizationManager::instance();
    double gross = 0.0;
    double deductions = 0.0;
    double net = 0.0;
    int paid = 0;
    TableFill payrollTableFill(payrollTable);
    payrollTable->setRowCount(int(shownPayslips.size()));
    for (int row = 0; row < shownPayslips.size(); ++row) {
        const PayslipRecord &p = shownPayslips.at(row);
        gross += p.grossPay;
        deductions += p.totalDeductions;
        net += p.netPay;
        const bool slipPaid = p.paymentStatus == kPaid;
        if (slipPaid)
            ++paid;
        payrollTable->setItem(row, 0, cell(p.staffNo));
        payrollTable->setItem(row, 1, cell(p.staffName, nullptr, true));
        payrollTable->setItem(row, 2, cell(p.roleDepartment));
        payrollTable->setItem(row, 3, amountCell(money.formatMoney(p.basicSalary)));
        payrollTable->setItem(row, 4,
            amountCell(money.formatMoney(p.houseAllowance + p.transportAllowance + p.otherAllowance)));
        payrollTable->setItem(row, 5, amountCell(money.formatMoney(p.grossPay)));
        payrollTable->setItem(row, 6, amountCell(money.formatMoney(p.nssfDeduction)));
        payrollTable->setItem(row, 7, amountCell(money.formatMoney(p.shifDeduction)));
        payrollTable->setItem(row, 8, amountCell(money.formatMoney(p.housingLevyDeduction)));
        payrollTable->setItem(row, 9, amountCell(money.formatMoney(p.payeTax)));
        payrollTable->setItem(row, 10, amountCell(money.formatMoney(p.netPay), "#047857", true));
        const QString statusLabel = CodeLabels::label(p.paymentStatus);
        const QString status
            = p.paymentRef.isEmpty() ? statusLabel : QStringLiteral("%1 (%2)").arg(statusLabel, p.paymentRef);
        payrollTable->setItem(row, 11, cell(status, slipPaid ? "#047857" : "#d97706"));
    }
    payrollTableFill.finish();

    if (payrollSummaryLabel) {
        payrollSummaryLabel->setText(
            QStringLiteral("Period: <b>%1</b> | Staff on Payroll: <b>%2</b> | Gross Total: <b>%3</b> | Total "
                           "Deductions: <b>%4</b> | Net Payable: <b>%5</b> | Paid: <b>%6 / %2</b>")
                .arg(period.toHtmlEscaped())
                .arg(shownPayslips.size())
                .arg(money.formatMoney(gross).toHtmlEscaped(), money.formatMoney(deductions).toHtmlEscaped(),
                    money.formatMoney(net).toHtmlEscaped())
                .arg(paid));
    }
}

void StaffPage::onGeneratePayroll()
{
    const QString period = selectedPayPeriod();
    QString error;
    const int count = DatabaseManager::instance().generateMonthlyPayroll(
        period, statutoryDeductionsCheck->isChecked(), &error);
    reloadPayroll();
    // A run the store rolled back is a failure, not an empty registry.
    if (count == 0 && !error.isEmpty()) {
        Say::critical(this, QStringLiteral("Payroll Failed"), error);
        return;
    }
    if (count == 0) {
        Say::information(this, QStringLiteral("No Active Staff"),
            QStringLiteral("Add staff members with salaries in the Staff & Faculty Registry first."));
        return;
    }
    Say::information(this, QStringLiteral("Payroll Generated"),
        QStringLiteral("Calculated monthly payroll and statutory deductions for %1 active staff for %2.")
            .arg(count)
            .arg(period));
}

void StaffPage::onAdjustPayslip()
{
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Staff Payslip"),
            QStringLiteral("Select a staff row to adjust allowances or deductions."));
        return;
    }
    const PayslipRecord slip = shownPayslips.at(index);
    if (refusePaid(this, slip))
        return;
    PayslipAdjustDialog dialog(slip, this);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    StaffRecord member;
    member.id = slip.staffId;
    member.staffNo = slip.staffNo;
    member.fullName = slip.staffName;
    member.roleDepartment = slip.roleDepartment;
    member.tscNumber = slip.tscNumber;
    member.basicSalary = dialog.basicSalary();
    PayslipRecord adjusted = DatabaseManager::computePayslip(member, slip.payPeriod, dialog.houseAllowance(),
        dialog.transportAllowance(), dialog.otherAllowance(), dialog.otherDeduction(),
        statutoryDeductionsCheck->isChecked());
    adjusted.paymentStatus = slip.paymentStatus;
    adjusted.paymentRef = slip.paymentRef;
    QString error;
    if (!DatabaseManager::instance().savePayslip(adjusted, &error)) {
        Say::critical(this, QStringLiteral("Save Failed"), error);
        reloadPayroll();
        return;
    }
    reloadPayroll();
}

void StaffPage::onMarkPayslipPaid()
{
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    if (index < 0) {
        Say::information(
            this, QStringLiteral("Select Payslip"), QStringLiteral("Select a payroll row to mark as paid."));
        return;
    }
    const PayslipRecord slip = shownPayslips.at(index);
    if (refusePaid(this, slip))
        return;
    bool ok = false;
    const QString reference
        = Prompt::getText(this, QStringLiteral("Mark Salary Paid \u2014 %1").arg(slip.staffName),
            QStringLiteral("Enter Bank / Mobile Money Disbursement Reference:"), QLineEdit::Normal,
            slip.paymentRef.isEmpty() ? QStringLiteral("EFT-%1-%2").arg(slip.payPeriod, slip.staffNo)
                                      : slip.paymentRef,
            &ok);
    if (!ok)
        return;
    QString error;
    if (!DatabaseManager::instance().markPayslipPaid(slip.id, reference, &error)) {
        Say::critical(this, QStringLiteral("Update Failed"), error);
        reloadPayroll();
        return;
    }
    reloadPayroll();
}

void StaffPage::onPrintSelectedPayslip()
{
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Payslip"),
            QStringLiteral("Select a staff payroll row first to preview and print their payslip."));
        return;
    }
    DocumentRenderer::previewPayslip(this, shownPayslips.at(index));
}

void StaffPage::onExportPayrollRegisterPdf()
{
    const QString period = selectedPayPeriod();
    if (shownPayslips.isEmpty()) {
        Say::information(this, QStringLiteral("No Payroll Records"),
            QStringLiteral("Generate monthly payroll for %1 first.").arg(period));
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Monthly Payroll Register PDF"),
        QStringLiteral("Payroll_Register_%1.pdf").arg(period), QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!DocumentRenderer::exportPayrollRegisterPdf(shownPayslips, period, path, &error)) {
        Say::critical(this, QStringLiteral("Export Failed"), error);
        return;
    }
    Say::information(this, QStringLiteral("Exported"),
        QStringLiteral("Payroll register exported successfully:\n%1").arg(path));
}

QString StaffPage::payrollCsv() const
{
    QString csv = QStringLiteral("Staff No,Full Name,Role/Department,TSC No,Pay Period,Basic Salary,House "
                                 "Allowance,Transport Allowance,"
                                 "Other Allowance,Gross Pay,NSSF,SHIF,Housing Levy,Taxable Pay,PAYE "
                                 "Tax,Other Deduction,Total Deductions,"
                                 "Net Pay,Status,Reference\n");
    for (const PayslipRecord &p : shownPayslips) {
        QStringList fields = {csvQuote(p.staffNo), csvQuote(p.staffName), csvQuote(p.roleDepartment),
            csvQuote(p.tscNumber), csvQuote(p.payPeriod)};
        for (const double amount : {p.basicSalary, p.houseAllowance, p.transportAllowance, p.otherAllowance,
                 p.grossPay, p.nssfDeduction, p.shifDeduction, p.housingLevyDeduction, p.taxablePay,
                 p.payeTax, p.otherDeduction, p.totalDeductions, p.netPay})
            fields << csvAmount(amount);
        fields << csvQuote(p.paymentStatus) << csvQuote(p.paymentRef);
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return csv;
}

void StaffPage::onExportPayrollCsv()
{
    const QString period = selectedPayPeriod();
    if (shownPayslips.isEmpty()) {
        Say::information(this, QStringLiteral("No Payroll Records"),
            QStringLiteral("Generate monthly payroll for %1 first.").arg(period));
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Monthly Payroll CSV"),
        QStringLiteral("Payroll_%1.csv").arg(period), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    // Written beside the target and renamed into place: a failed write
    // leaves any earlier file whole and is reported, never announced as done.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Say::critical(
            this, QStringLiteral("Export Failed"), QStringLiteral("Could not open CSV file for writing."));
        return;
    }
    const QByteArray bytes = payrollCsv().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        Say::critical(this, QStringLiteral("Export Failed"),
            QStringLiteral("Could not write the CSV file %1: %2").arg(path, file.errorString()));
        return;
    }
    Say::information(
        this, QStringLiteral("Exported"), QStringLiteral("Monthly payroll exported to CSV:\n%1").arg(path));
}

} // namespace orvanta
