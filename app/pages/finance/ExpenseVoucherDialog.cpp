/*
 * Collects one payment made by the school and turns it into an expense voucher. Two fixed lists
 * supply the voteheads and the channels, and their wording is what the voucher carries. accept()
 * goes through the required fields from the top of the form down and halts at the first one
 * missing, leaving the form open; once nothing is missing it passes control to CheckedDialog.
 * record() builds the voucher from the widgets without checking them again, so it relies on
 * accept() having passed.
 */
#include "app/pages/finance/ExpenseVoucherDialog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/NumberEdit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace orvanta {

namespace {
// One entry for all dialogs of this kind, at file level so that it outlives each of them.
const FormCensus::Entry censusExpenseVoucher("expense voucher", FormCensus::Kind::Creates);
} // namespace

// These texts are stored in the voucher as its category and written to the cashbook as they stand.
// Rewording one gives new vouchers another category than the earlier ones.
QStringList expenseCategories()
{
    return {QStringLiteral("Food & Dining"), QStringLiteral("Teacher & Staff Salary"),
        QStringLiteral("Utilities"), QStringLiteral("Lab & Science"), QStringLiteral("Repairs"),
        QStringLiteral("Fuel & Transport"), QStringLiteral("Stationery"), QStringLiteral("ICT"),
        QStringLiteral("BOM & Governance"), QStringLiteral("Co-Curricular & Sports")};
}

// The wording also steers accept(): a channel with "cash" in its name may go without a reference.
// A new or renamed channel has to be worded with that in mind.
QStringList expenseChannels()
{
    return {QStringLiteral("M-Pesa B2C / Paybill"), QStringLiteral("Bank EFT / Cheque"),
        QStringLiteral("Petty Cash Voucher")};
}

ExpenseVoucherDialog::ExpenseVoucherDialog(const QString &voucherNo, QWidget *parent)
    : CheckedDialog(censusExpenseVoucher, parent)
{
    setObjectName(QStringLiteral("ExpenseVoucherDialog"));
    setWindowTitle(QStringLiteral("Record School Expense Voucher"));
    setModal(true);
    AppTheme::fitToScreen(this, 500, 420, 380, 320);

    auto *form = new QFormLayout(this);
    // The fields are made without a parent; addRow() below gives them to the dialog, which then
    // deletes them with itself.
    voucherEdit = new QLineEdit(voucherNo);
    voucherEdit->setObjectName(QStringLiteral("voucherEdit"));
    dateEdit = new QDateEdit(Clock::today());
    dateEdit->setObjectName(QStringLiteral("dateEdit"));
    dateEdit->setCalendarPopup(true);
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    categoryCombo = new QComboBox();
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    categoryCombo->addItems(expenseCategories());
    // The votehead and the channel decide where the cashbook books the money:
    // chosen by the bursar, never left on the first item.
    categoryCombo->setPlaceholderText(QStringLiteral("Choose the votehead"));
    // Must come after addItems(), which selects the first item of a box that was empty. At -1 the
    // placeholder shows, and accept() can tell that nothing was chosen.
    categoryCombo->setCurrentIndex(-1);
    payeeEdit = new QLineEdit();
    payeeEdit->setObjectName(QStringLiteral("payeeEdit"));
    payeeEdit->setPlaceholderText(QStringLiteral("e.g. Unga Grain Millers / Kenya Power / Contractor"));
    channelCombo = new QComboBox();
    channelCombo->setObjectName(QStringLiteral("channelCombo"));
    channelCombo->addItems(expenseChannels());
    channelCombo->setPlaceholderText(QStringLiteral("Choose the payment channel"));
    channelCombo->setCurrentIndex(-1);
    referenceEdit = new QLineEdit();
    referenceEdit->setObjectName(QStringLiteral("referenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("M-Pesa code, Cheque No, or Cash receipt"));
    // Empty until the amount paid out is typed: Enter must not store a sum
    // nobody entered.
    amountEdit = new NumberEdit();
    amountEdit->setObjectName(QStringLiteral("amountEdit"));
    // accept() quotes these bounds from the field itself, so they are set in this one place.
    amountEdit->setRange(1, 50000000);
    amountEdit->setDecimals(2);
    amountEdit->setPlaceholderText(QStringLiteral("Amount paid out"));
    notesEdit = new QLineEdit();
    notesEdit->setObjectName(QStringLiteral("notesEdit"));
    notesEdit->setPlaceholderText(QStringLiteral("Description / LPO / Delivery Note reference"));
    form->addRow(QStringLiteral("Voucher Number:"), voucherEdit);
    form->addRow(QStringLiteral("Expense Date:"), dateEdit);
    form->addRow(QStringLiteral("Votehead / Category:"), categoryCombo);
    form->addRow(QStringLiteral("Payee / Supplier *:"), payeeEdit);
    form->addRow(QStringLiteral("Payment Channel:"), channelCombo);
    form->addRow(QStringLiteral("Transaction Reference:"), referenceEdit);
    form->addRow(
        QStringLiteral("Amount (%1) *:").arg(LocalizationManager::instance()->currencyCode()), amountEdit);
    form->addRow(QStringLiteral("Particulars / Notes:"), notesEdit);
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    // One of the messages contains a channel's name; as plain text it is shown exactly as written.
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-size: 12px;"));
    problemLabel->hide();
    form->addRow(problemLabel);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Each call returns a new voucher and leaves the form as it is. The voucher number is the one in
// the field, which the user may have changed from the number proposed.
SchoolExpenseRecord ExpenseVoucherDialog::record(const QString &approverName) const
{
    SchoolExpenseRecord voucher;
    voucher.voucherNo = voucherEdit->text().trimmed();
    // The format is spelled out rather than taken from the display format, so a change in how the
    // field shows dates leaves the stored text alone. The fifth of March 2025 becomes 2025-03-05.
    voucher.expenseDate = dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    voucher.category = categoryCombo->currentText();
    voucher.paymentMode = channelCombo->currentText();
    voucher.payee = payeeEdit->text().trimmed();
    voucher.refCode = referenceEdit->text().trimmed();
    voucher.notes = notesEdit->text().trimmed();
    voucher.amount = amountEdit->value();
    voucher.status = QStringLiteral("Approved");
    // An approver of spaces alone counts as none and gives "Principal"; any other name is stored
    // without its outer spaces.
    voucher.approvedBy
        = approverName.trimmed().isEmpty() ? QStringLiteral("Principal") : approverName.trimmed();
    return voucher;
}

void ExpenseVoucherDialog::accept()
{
    // It only shows the message and moves the focus. Each caller has to return by itself, or the
    // checks would run on and the voucher could still be accepted.
    const auto refuse = [this](const QString &text, QWidget *field) {
        problemLabel->setText(text);
        problemLabel->show();
        field->setFocus();
    };
    if (categoryCombo->currentIndex() < 0) {
        refuse(QStringLiteral("Choose the votehead / category."), categoryCombo);
        return;
    }
    if (payeeEdit->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Enter the payee or supplier."), payeeEdit);
        return;
    }
    // Has to precede the reference check: with no channel chosen the text is empty, does not
    // contain "Cash", and the user would be asked for the reference of a nameless channel.
    if (channelCombo->currentIndex() < 0) {
        refuse(QStringLiteral("Choose the payment channel."), channelCombo);
        return;
    }
    // Petty cash is the one channel that leaves no trace at a bank or a
    // mobile-money provider to match the voucher against.
    const bool pettyCash = channelCombo->currentText().contains(QLatin1String("Cash"), Qt::CaseInsensitive);
    // "Petty Cash Voucher" contains "Cash" and passes with an empty reference. "Bank EFT / Cheque"
    // does not, so a reference of nothing but spaces is refused and the message names that
    // channel.
    if (!pettyCash && referenceEdit->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("Enter the %1 reference: only petty cash is paid without one.")
                   .arg(channelCombo->currentText()),
            referenceEdit);
        return;
    }
    if (!amountEdit->hasValue() || amountEdit->value() <= 0.0) {
        refuse(QStringLiteral("Enter the amount paid out."), amountEdit);
        return;
    }
    // Reached only with a positive figure in the field, so the range is the fitting answer: 0.50
    // falls below the minimum of 1.00 and is told the limits instead of being asked for an amount
    // already typed.
    if (!amountEdit->isAcceptable()) {
        const QLocale locale;
        refuse(QStringLiteral("The amount must be between %1 and %2.")
                   .arg(locale.toString(amountEdit->minimum(), 'f', 2),
                       locale.toString(amountEdit->maximum(), 'f', 2)),
            amountEdit);
        return;
    }
    // The page's save runs here, with the form still open.
    CheckedDialog::accept();
}

} // namespace orvanta
