// The payroll tab of the staff page: the month's payslips, the monthly run,
// adjustments, payments, the printed payslip and the register exports.
#include "app/pages/staff/PayslipAdjustDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staff/StaffPageCells.h"
#include "app/pages/staff/StaffPageModels.h"
#include "app/pages/staff/StaffPageRows.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/CodeLabels.h"
#include "core/ui/Prompt.h"
#include "core/ui/TextUntilSaved.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableView>

namespace orvanta {

using namespace staffpage;

namespace {

// Kept in capitals, the form `isPaid` compares against without regard to case.
const QString kPaid = QStringLiteral("PAID");

// Spaces around the status and its case are ignored, so " paid " counts as paid just as "PAID"
// does. Both the refusal of changes and the choice between paying and correcting a reference rest
// on this test.
bool isPaid(const PayslipRecord &slip)
{
    return slip.paymentStatus.trimmed().compare(kPaid, Qt::CaseInsensitive) == 0;
}

// `QString::number` writes in the C locale whatever the user's language: 1234.5 becomes "1234.50",
// with a point and no thousands separator. That is why the amounts can go into the CSV unquoted.
QString csvAmount(double amount)
{
    return QString::number(amount, 'f', 2);
}

// A paid payslip records the money that went out; the page changes it no
// more (the store refuses as well), and says so before asking for anything.
bool refusePaid(QWidget *parent, const PayslipRecord &slip)
{
    // An unpaid payslip passes without a message. True means the user has been told and the caller
    // must stop.
    if (!isPaid(slip))
        return false;
    // The three values go in through one `arg` call, so a "%2" inside a staff name is not taken
    // for a placeholder, as it would be with chained calls.
    Say::information(parent, QStringLiteral("Payslip Already Paid"),
        QStringLiteral("The payslip of %1 for %2 has been paid (%3) and cannot be changed.")
            .arg(slip.staffName, displayMonth(slip.payPeriod), slip.paymentRef));
    return true;
}

} // namespace

// Reads the whole month afresh and refills the model, then brings back the selection, column
// widths and totals. `reloadWrittenPayroll` is the lighter way, which touches only the rows
// written.
void StaffPage::reloadPayroll()
{
    const QString period = selectedPayPeriod();
    // The selected payslip stays selected when the month is read again.
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    // The id is remembered and not the row, since the payslip may stand on another row after the
    // read. 0 stands for no selection.
    const int selectedId = index >= 0 ? shownPayslips.at(index).id : 0;
    {
        // The braces tie the guard's life to the store read: it is made before the query and gone
        // before the model is filled.
        const WrittenRows::WholeRead read(*m_payrollRows);
        shownPayslips = DatabaseManager::instance().payslips(period);
    }
    // Noted with the rows it belongs to: `reloadWrittenPayroll` compares it with the month
    // selected, and the totals are headed with it.
    m_payrollPeriodRead = period;
    // The model and `shownPayslips` must hold the same payslips in the same order, because a row
    // of the table is used directly as an index into the list.
    payrollModel->setPayslips(shownPayslips);
    // With nothing selected before, the loop does not run. If the payslip has left the month, no
    // row matches and none is selected here.
    for (int row = 0; selectedId > 0 && row < shownPayslips.size(); ++row) {
        if (shownPayslips.at(row).id == selectedId) {
            payrollTable->setCurrentIndex(payrollModel->index(row, 0));
            break;
        }
    }
    // Set before the totals are shown, since `showPayrollTotals` is what calls `fitStaleColumns`.
    m_payrollColumnsStale = true;
    showPayrollTotals();
}

// Brings only the payslips written since the last read into the table. True means the table is up
// to date; false means the rows could not be patched and are left as they were, so the month still
// needs a whole read by `reloadPayroll`.
bool StaffPage::reloadWrittenPayroll()
{
    const QString period = selectedPayPeriod();
    // The rows held belong to another month, so there is nothing to patch. This is tested before
    // `take()`, so the ids noted are not taken for a month that is not on show.
    if (period != m_payrollPeriodRead)
        return false;
    const std::optional<QSet<int>> written = m_payrollRows->take();
    // No set and an empty set differ: without a set the rows to read are not known and the patch
    // is given up, while an empty set means nothing was written and the table stands.
    if (!written)
        return false;
    if (written->isEmpty())
        return true;
    QList<PayslipRecord> fresh;
    bool textOrder = false;
    // The ids are widened to the type the store's query takes. A successful read is not enough:
    // unless `textOrder` comes back true, the places are not worked out by comparing names here.
    if (!DatabaseManager::instance().payslipsAmong(
            QSet<qint64>(written->cbegin(), written->cend()), period, &fresh, &textOrder)
        || !textOrder) {
        m_payrollRows->forget();
        return false;
    }
    // Each payslip written finds its place by the register's order, its
    // member's name (a payslip of another month is among none).
    const std::optional<QList<PayslipRecord>> payslips = placeWritten<PayslipRecord>(
        shownPayslips, *written, fresh, [](const PayslipRecord &slip) { return slip.staffName; });
    // Up to this point neither the model nor `shownPayslips` has been touched, so giving up leaves
    // the old table whole.
    if (!payslips) {
        m_payrollRows->forget();
        return false;
    }
    // The selection is read while the list still matches the table; once rows come and go, the
    // same index could name another payslip.
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    const int selectedId = index >= 0 ? shownPayslips.at(index).id : 0;
    // The model moves its rows first and the page's list follows at once, so that both are alike
    // again before any row is looked up below.
    payrollModel->keepPayslips(*payslips, *written);
    shownPayslips = *payslips;
    QList<int> rows;
    for (int row = 0; row < shownPayslips.size(); ++row) {
        // Rows are collected by their new positions. An id written but no longer in this month has
        // no row and adds none.
        if (written->contains(shownPayslips.at(row).id))
            rows.append(row);
        // The view moves its current index along when rows come in above it: a payslip selected on
        // row 4 is on row 5 after one insertion at row 2, and nothing is set. Only when its own
        // row was taken out and put in elsewhere must it be selected again.
        if (selectedId > 0 && shownPayslips.at(row).id == selectedId
            && !(payrollTable->currentIndex().isValid() && payrollTable->currentIndex().row() == row))
            payrollTable->setCurrentIndex(payrollModel->index(row, 0));
    }
    // Only the rows written are measured, and not even those if a refit is already due. While
    // their texts fit, the columns keep their widths.
    if (!m_payrollColumnsStale && writtenRowsOverflow(payrollTable, rows))
        m_payrollColumnsStale = true;
    // The sums are made again from the full list, as one changed payslip alters them. The stale
    // mark must be settled before this call.
    showPayrollTotals();
    return true;
}

// Last step of both ways of reading: sums the payslips held in memory and does not ask the store.
void StaffPage::showPayrollTotals()
{
    // The month of the rows held, not the one selected now, so that the heading and the figures
    // belong together.
    const QString period = m_payrollPeriodRead;
    double gross = 0.0;
    double deductions = 0.0;
    double net = 0.0;
    int paid = 0;
    for (const PayslipRecord &p : std::as_const(shownPayslips)) {
        gross += p.grossPay;
        deductions += p.totalDeductions;
        net += p.netPay;
        if (p.paymentStatus == kPaid)
            ++paid;
    }
    const LocalizationManager &money = *LocalizationManager::instance();
    const bool empty = shownPayslips.isEmpty();
    // The text is set even while the note is hidden, so it names the right month whenever it
    // appears.
    payrollEmptyNote->setText(
        QStringLiteral("No payslips for %1 yet. Add staff with a basic salary in the Staff & Faculty "
                       "Registry, then press \u201CGenerate Monthly Payroll\u201D.")
            .arg(displayMonth(period)));
    payrollEmptyNote->setVisible(empty);
    // Exactly one of the note and the table is visible, depending on whether the month has
    // payslips.
    payrollTable->setVisible(!empty);
    fitStaleColumns();
    updateSelectionActions();

    if (payrollSummaryLabel) {
        // The label is rich text, hence the escaping of month and money. "%2" is used twice, as
        // the staff count and as the whole of the paid share: 12 payslips with 9 paid read "9 /
        // 12".
        payrollSummaryLabel->setText(
            QStringLiteral("Period: <b>%1</b> | Staff on Payroll: <b>%2</b> | Gross Total: <b>%3</b> | Total "
                           "Deductions: <b>%4</b> | Net Payable: <b>%5</b> | Paid: <b>%6 / %2</b>")
                .arg(displayMonth(period).toHtmlEscaped(), displayNumber(shownPayslips.size()),
                    money.formatMoney(gross).toHtmlEscaped(), money.formatMoney(deductions).toHtmlEscaped(),
                    money.formatMoney(net).toHtmlEscaped(), displayNumber(paid)));
    }
}

// Runs the payroll for the selected month, then reports one of three outcomes: no count with an
// error is a failure, no count without one means no staff to pay, and otherwise the count is
// announced.
void StaffPage::onGeneratePayroll()
{
    const QString period = selectedPayPeriod();
    // The run and its message take the box as it stands at the press.
    const bool statutory = statutoryDeductionsCheck->isChecked();
    QString error;
    const int count = DatabaseManager::instance().generateMonthlyPayroll(period, statutory, &error);
    // Done before the outcome is looked at, so the table behind any of the messages already shows
    // what the store holds.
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
        statutory ? QStringLiteral(
            "Calculated monthly payroll and statutory deductions for %1 active staff for %2.")
                        .arg(displayNumber(count), displayMonth(period))
                  : QStringLiteral("Calculated monthly payroll for %1 active staff for %2, without statutory "
                                   "deductions (no NSSF, SHIF, housing levy or PAYE).")
                        .arg(displayNumber(count), displayMonth(period)));
}

// Settles whether statutory deductions apply, then opens the form. Saving happens inside the form
// through `dialog.check`, so a refused save does not lose what was typed.
void StaffPage::onAdjustPayslip()
{
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Staff Payslip"),
            QStringLiteral("Select a staff row to adjust allowances or deductions."));
        return;
    }
    // A copy, not a reference: the dialogs below run their own event loop, during which a reload
    // could replace `shownPayslips`.
    const PayslipRecord slip = shownPayslips.at(index);
    if (refusePaid(this, slip))
        return;
    // The payslip keeps the deductions it was run with. Only a payslip of
    // no pay cannot tell, and then the user says, never the page's box for
    // the next run.
    std::optional<bool> statutory = DatabaseManager::payslipStatutoryState(slip);
    if (!statutory) {
        const QMessageBox::StandardButton answer = Prompt::question(this,
            QStringLiteral("Statutory Deductions"),
            plainMessage(
                QStringLiteral("The payslip of %1 for %2 carries no pay yet. Apply the statutory deductions "
                               "(NSSF, SHIF, housing levy and PAYE) to it?")
                    .arg(slip.staffName, displayMonth(slip.payPeriod))),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Cancel, which is also the default button, ends the adjustment before the form opens,
        // with nothing saved.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        statutory = answer == QMessageBox::Yes;
    }
    PayslipAdjustDialog dialog(slip, this);
    // A payroll run or another adjustment while the form was open is kept,
    // or the save says what moved; the store computes the amounts. A refusal
    // keeps the form open with what was typed, compared next against what
    // the refusal named (learned into `asRead`).
    FormRead<PayslipRecord> asRead(slip, [&] {
        // The base for comparison is what the form gives back before the user types, not the
        // record's own amounts. A field left alone is thus equal in the base and in the entry,
        // even if the form rounds what it is given.
        PayslipRecord shown = slip;
        shown.basicSalary = dialog.basicSalary();
        shown.houseAllowance = dialog.houseAllowance();
        shown.transportAllowance = dialog.transportAllowance();
        shown.otherAllowance = dialog.otherAllowance();
        shown.otherDeduction = dialog.otherDeduction();
        return shown;
    }());
    dialog.check = [&] {
        // Starting from the payslip carries along what the form does not edit. The fields set here
        // must be the same five as in `asRead`; a field added to the form belongs in both places.
        PayslipRecord entered = slip;
        entered.basicSalary = dialog.basicSalary();
        entered.houseAllowance = dialog.houseAllowance();
        entered.transportAllowance = dialog.transportAllowance();
        entered.otherAllowance = dialog.otherAllowance();
        entered.otherDeduction = dialog.otherDeduction();
        QString error;
        if (DatabaseManager::instance().savePayslipAdjustment(entered, asRead, statutory, &error))
            return true;
        // The form is the parent, so the message stands over it and the user returns to the
        // entries.
        Say::critical(&dialog, QStringLiteral("Save Failed"), error);
        return false;
    };
    // The functions above hold references to locals of this method, which is sound because `exec`
    // returns only when the form has closed.
    Prompt::exec(&dialog);
    // Read again after a cancel as well, since the month may have changed while the form was open.
    reloadPayroll();
}

// An unpaid payslip is asked for a reference and marked paid; a paid one goes to
// `correctPaidReference`. The reference offered is the one already held or, failing that, one made
// up from period and staff number: "2025-03" and "17" give "EFT-2025-03-17".
void StaffPage::onMarkPayslipPaid()
{
    const int index = selectedIndex(payrollTable, shownPayslips.size());
    if (index < 0) {
        Say::information(
            this, QStringLiteral("Select Payslip"), QStringLiteral("Select a payroll row to mark as paid."));
        return;
    }
    const PayslipRecord slip = shownPayslips.at(index);
    if (isPaid(slip)) {
        correctPaidReference(slip);
        return;
    }
    // The store refuses a payslip another desk marked paid meanwhile,
    // naming who and under which reference; that reference stays, and the
    // question is asked again with what was typed.
    const TextToSave question{QStringLiteral("Mark Salary Paid \u2014 %1").arg(slip.staffName),
        QStringLiteral("Enter Bank / Mobile Money Disbursement Reference:"),
        slip.paymentRef.isEmpty() ? QStringLiteral("EFT-%1-%2").arg(slip.payPeriod, slip.staffNo)
                                  : slip.paymentRef,
        QStringLiteral("Not Marked Paid")};
    bool refused = false;
    const bool saved = askTextUntilSaved(this, question, [&](const QString &reference, QString *error) {
        // Overwritten at each try, so after the question closes it tells how the last one ended.
        refused = !DatabaseManager::instance().markPayslipPaid(slip.id, reference, error);
        return !refused;
    });
    // A refusal followed by a cancel also reloads, because the store then differs from the row
    // shown. A cancel before any try leaves the table alone.
    if (saved || refused)
        reloadPayroll();
}

// Changes the reference alone. `asRead` is the reference the user is known to have seen, and the
// store is asked to replace that one and no other.
void StaffPage::correctPaidReference(const PayslipRecord &slip)
{
    // The money went out as paid; only a mistyped reference is corrected,
    // and only over the reference this question showed. A refusal names
    // the reference that stands now: the question is asked again with what
    // was typed, and a second Save corrects over what the refusal named.
    QString asRead = slip.paymentRef;
    bool refused = false;
    const TextToSave question{QStringLiteral("Correct Disbursement Reference \u2014 %1").arg(slip.staffName),
        QStringLiteral(
            "The payslip of %1 for %2 has been paid; its amounts stay as paid.\nCorrect the bank / "
            "mobile money disbursement reference:")
            .arg(slip.staffName, displayMonth(slip.payPeriod)),
        slip.paymentRef, QStringLiteral("Reference Not Corrected")};
    const bool saved = askTextUntilSaved(this, question, [&](const QString &reference, QString *error) {
        // An unchanged reference counts as done without a write. Say "A1" was shown, another desk
        // made it "A2", and the user types "A2": the first Save is refused and `asRead` becomes
        // "A2", so the second Save ends here.
        if (reference.trimmed() == asRead.trimmed())
            return true;
        DatabaseManager &db = DatabaseManager::instance();
        if (db.correctPayslipReference(slip.id, asRead, reference, error))
            return true;
        // Unlike in `onMarkPayslipPaid`, this stays true once set: after any refusal the table is
        // read again, even if the user then cancels.
        refused = true;
        // Looked up in the payslip's own month, whatever month is selected. If the payslip is no
        // longer there, `asRead` keeps its value.
        for (const PayslipRecord &stored : db.payslips(slip.payPeriod)) {
            if (stored.id == slip.id)
                asRead = stored.paymentRef;
        }
        return false;
    });
    if (saved || refused)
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
    // The payslip goes to the preview as the table holds it, paid or not, without another read
    // from the store.
    DocumentRenderer::previewPayslip(this, shownPayslips.at(index));
}

// Exports the payslips held in memory, so the document carries the rows of the table and not a new
// read.
void StaffPage::onExportPayrollRegisterPdf()
{
    const QString period = selectedPayPeriod();
    if (shownPayslips.isEmpty()) {
        Say::information(this, QStringLiteral("No Payroll Records"),
            QStringLiteral("Generate monthly payroll for %1 first.").arg(displayMonth(period)));
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Monthly Payroll Register PDF"),
        QStringLiteral("Payroll_Register_%1.pdf").arg(period), QStringLiteral("PDF Files (*.pdf)"));
    // An empty path means the file dialog was cancelled, which ends the export without a message.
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

// Builds the whole CSV text in memory: a heading of 20 columns and one line for each payslip, in
// the order given. An empty list yields the heading alone.
QString StaffPage::payrollCsv(const QList<PayslipRecord> &payslips)
{
    QString csv = QStringLiteral("Staff No,Full Name,Role/Department,TSC No,Pay Period,Basic Salary,House "
                                 "Allowance,Transport Allowance,"
                                 "Other Allowance,Gross Pay,NSSF,SHIF,Housing Levy,Taxable Pay,PAYE "
                                 "Tax,Other Deduction,Total Deductions,"
                                 "Net Pay,Status,Reference\n");
    for (const PayslipRecord &p : payslips) {
        // The texts are quoted, so a comma inside a name or department does not start a new
        // column.
        QStringList fields = {csvQuote(p.staffNo), csvQuote(p.staffName), csvQuote(p.roleDepartment),
            csvQuote(p.tscNumber), csvQuote(p.payPeriod)};
        // These 13 amounts must keep the order of the heading, between the five texts before them
        // and the status and reference after. A column added to one must be added to the other at
        // the same place.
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
    // Stopped before a file is asked for, as the CSV would hold nothing but its heading.
    if (shownPayslips.isEmpty()) {
        Say::information(this, QStringLiteral("No Payroll Records"),
            QStringLiteral("Generate monthly payroll for %1 first.").arg(displayMonth(period)));
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Monthly Payroll CSV"),
        QStringLiteral("Payroll_%1.csv").arg(period), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    // Written beside the target and renamed into place: a failed write
    // leaves any earlier file whole and is reported, never announced as done.
    QString error;
    if (!GeneratedFiles::writeSpreadsheetCsv(path, payrollCsv(shownPayslips), &error)) {
        Say::critical(this, QStringLiteral("Export Failed"),
            QStringLiteral("Could not write the CSV file %1: %2").arg(path, error));
        return;
    }
    Say::information(
        this, QStringLiteral("Exported"), QStringLiteral("Monthly payroll exported to CSV:\n%1").arg(path));
}

} // namespace orvanta
