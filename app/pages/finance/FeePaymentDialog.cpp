#include "app/pages/finance/FeePaymentDialog.h"

#include "app/pages/finance/FinanceLearnerBox.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/ui/AppTheme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace orvanta {

FeePaymentDialog::FeePaymentDialog(
    const QList<StudentRecord> &learners, const QString &term, const QString &academicYear, QWidget *parent)
    : QDialog(parent)
    , m_term(term)
    , m_academicYear(academicYear)
{
    setObjectName(QStringLiteral("feePaymentDialog"));
    setWindowTitle(QStringLiteral("Record Student Fee Payment"));
    AppTheme::fitToScreen(this, 580, 340, 360, 260);
    const LocalizationManager &localization = *LocalizationManager::instance();

    auto *form = new QFormLayout(this);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    learnerBox = new FinanceLearnerBox(this);
    learnerBox->setObjectName(QStringLiteral("paymentLearnerCombo"));
    learnerBox->setLearners(learners, [&localization](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) \u2014 Bal: %3")
            .arg(learner.fullName, learner.admissionNo, localization.formatMoney(learner.feeBalance));
    });

    methodBox = new QComboBox(this);
    methodBox->setObjectName(QStringLiteral("paymentMethodCombo"));
    methodBox->addItems({QStringLiteral("Mobile Money"), QStringLiteral("Bank Transfer"),
        QStringLiteral("Cheque"), QStringLiteral("Cash")});

    referenceEdit = new QLineEdit(this);
    referenceEdit->setObjectName(QStringLiteral("paymentReferenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("Enter payment or receipt reference"));

    voteheadEdit = new QLineEdit(QStringLiteral("%1 Tuition & Fees").arg(term), this);
    voteheadEdit->setObjectName(QStringLiteral("paymentVoteheadEdit"));

    amountSpin = new QDoubleSpinBox(this);
    amountSpin->setObjectName(QStringLiteral("paymentAmountSpin"));
    amountSpin->setDecimals(2);
    amountSpin->setRange(100.0, 5000000.0);
    amountSpin->setSingleStep(1000.0);
    amountSpin->setValue(15000.0);
    amountSpin->setGroupSeparatorShown(true);
    amountSpin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("paymentProblemLabel"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-size: 12px;"));
    problemLabel->hide();

    form->addRow(QStringLiteral("Select Learner:"), learnerBox);
    form->addRow(QStringLiteral("Payment Method:"), methodBox);
    form->addRow(QStringLiteral("Transaction Reference:"), referenceEdit);
    form->addRow(QStringLiteral("Votehead / Description:"), voteheadEdit);
    form->addRow(QStringLiteral("Amount Paid (%1):").arg(localization.currencyCode()), amountSpin);
    form->addRow(problemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("savePaymentButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelPaymentButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void FeePaymentDialog::accept()
{
    // A typed name that matches no learner must not fall back on whichever
    // learner was current: the money would land on someone else's account.
    if (learnerBox->chosenLearnerId() <= 0) {
        problemLabel->setText(QStringLiteral("Choose the learner from the list."));
        problemLabel->show();
        learnerBox->setFocus();
        return;
    }
    QDialog::accept();
}

FeeTransactionRecord FeePaymentDialog::payment() const
{
    FeeTransactionRecord record;
    record.studentId = learnerBox->chosenLearnerId();
    record.txType = QStringLiteral("PAYMENT");
    record.paymentMethod = methodBox->currentText();
    record.referenceCode = referenceEdit->text().trimmed();
    record.votehead = voteheadEdit->text().trimmed();
    record.amount = std::round(amountSpin->value() * 100.0) / 100.0;
    record.term = m_term;
    record.academicYear = m_academicYear;
    return record;
}

} // namespace orvanta
