#include "app/pages/finance/ExpenseVoucherDialog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>

namespace orvanta {

QStringList expenseCategories()
{
    return {QStringLiteral("Food & Dining"), QStringLiteral("Teacher & Staff Salary"),
        QStringLiteral("Utilities"), QStringLiteral("Lab & Science"), QStringLiteral("Repairs"),
        QStringLiteral("Fuel & Transport"), QStringLiteral("Stationery"), QStringLiteral("ICT"),
        QStringLiteral("BOM & Governance"), QStringLiteral("Co-Curricular & Sports")};
}

QStringList expenseChannels()
{
    return {QStringLiteral("M-Pesa B2C / Paybill"), QStringLiteral("Bank EFT / Cheque"),
        QStringLiteral("Petty Cash Voucher")};
}

ExpenseVoucherDialog::ExpenseVoucherDialog(const QString &voucherNo, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ExpenseVoucherDialog"));
    setWindowTitle(QStringLiteral("Record School Expense Voucher"));
    setModal(true);
    AppTheme::fitToScreen(this, 500, 420, 380, 320);

    auto *form = new QFormLayout(this);
    voucherEdit = new QLineEdit(voucherNo);
    voucherEdit->setObjectName(QStringLiteral("voucherEdit"));
    dateEdit = new QDateEdit(Clock::today());
    dateEdit->setObjectName(QStringLiteral("dateEdit"));
    dateEdit->setCalendarPopup(true);
    dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    categoryCombo = new QComboBox();
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    categoryCombo->addItems(expenseCategories());
    payeeEdit = new QLineEdit();
    payeeEdit->setObjectName(QStringLiteral("payeeEdit"));
    payeeEdit->setPlaceholderText(QStringLiteral("e.g. Unga Grain Millers / Kenya Power / Contractor"));
    channelCombo = new QComboBox();
    channelCombo->setObjectName(QStringLiteral("channelCombo"));
    channelCombo->addItems(expenseChannels());
    referenceEdit = new QLineEdit();
    referenceEdit->setObjectName(QStringLiteral("referenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("M-Pesa code, Cheque No, or Cash receipt"));
    amountSpin = new QDoubleSpinBox();
    amountSpin->setObjectName(QStringLiteral("amountSpin"));
    amountSpin->setRange(1, 50000000);
    amountSpin->setDecimals(2);
    amountSpin->setValue(5000);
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
        QStringLiteral("Amount (%1) *:").arg(LocalizationManager::instance()->currencyCode()), amountSpin);
    form->addRow(QStringLiteral("Particulars / Notes:"), notesEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

SchoolExpenseRecord ExpenseVoucherDialog::record(const QString &approverName) const
{
    SchoolExpenseRecord voucher;
    voucher.voucherNo = voucherEdit->text().trimmed();
    voucher.expenseDate = dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    voucher.category = categoryCombo->currentText();
    voucher.paymentMode = channelCombo->currentText();
    voucher.payee = payeeEdit->text().trimmed();
    voucher.refCode = referenceEdit->text().trimmed();
    voucher.notes = notesEdit->text().trimmed();
    voucher.amount = amountSpin->value();
    voucher.status = QStringLiteral("Approved");
    voucher.approvedBy
        = approverName.trimmed().isEmpty() ? QStringLiteral("Principal") : approverName.trimmed();
    return voucher;
}

} // namespace orvanta
