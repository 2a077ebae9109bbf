/*
 * Collects one fee payment in a form and turns the entries into a transaction record, without
 * writing anything to the database. The constructor builds the fields. Pressing Save runs
 * accept(), which tests them from the top of the form down and stops at the first problem, shown
 * in red under the fields with the focus moved to the one at fault. Once the tests pass, the base
 * class takes over the closing, and payment() reads the widgets afresh to build the record. The
 * term and academic year are held from construction and cannot be edited here.
 */
#include "app/pages/finance/FeePaymentDialog.h"

#include "app/pages/finance/FinanceToolRow.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/NumberEdit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QLocale>

namespace orvanta {

namespace {
// Built once at static initialisation and handed to the base class by every dialog of this type.
const FormCensus::Entry censusFeePayment("fee payment", FormCensus::Kind::Creates);
} // namespace

namespace {

// Shared by the field's range and the refusal text in accept(), so that the limits told to the
// user are those applied.
constexpr double kMinimumPayment = 100.0;
constexpr double kMaximumPayment = 5000000.0;

// Cash is the one channel taken without a reference.
bool isCashPaymentMethod(const QString &method)
{
    // Spaces and letter case do not count: " cash " is cash too. Renaming the Cash entry of the
    // method list without changing this text would make cash demand a reference.
    return method.trimmed().compare(QLatin1String("Cash"), Qt::CaseInsensitive) == 0;
}

} // namespace

FeePaymentDialog::FeePaymentDialog(
    const QList<StudentRecord> &learners, const QString &term, const QString &academicYear, QWidget *parent)
    : CheckedDialog(censusFeePayment, parent)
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

    learnerBox = new LearnerPickerBox(this);
    learnerBox->setObjectName(QStringLiteral("paymentLearnerCombo"));
    // All three values go into one arg() call, so a "%2" inside a learner's name is left as typed
    // and not filled in.
    learnerBox->setLearners(learners, [&localization](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) \u2014 Bal: %3")
            .arg(learner.fullName, learner.admissionNo, localization.formatMoney(learner.feeBalance));
    });
    financeTipWholeChoice(learnerBox);

    methodBox = new QComboBox(this);
    methodBox->setObjectName(QStringLiteral("paymentMethodCombo"));
    methodBox->addItems({QStringLiteral("Mobile Money"), QStringLiteral("Bank Transfer"),
        QStringLiteral("Cheque"), QStringLiteral("Cash")});
    // The method goes on the receipt and into the cashbook: the bursar says
    // which it was rather than leaving the first one standing.
    methodBox->setPlaceholderText(QStringLiteral("Choose the payment method"));
    // Adding items to an empty combo box selects the first one. Index -1 brings the placeholder
    // back, and accept() reads it as no method chosen.
    methodBox->setCurrentIndex(-1);

    referenceEdit = new QLineEdit(this);
    referenceEdit->setObjectName(QStringLiteral("paymentReferenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("Enter payment or receipt reference"));

    // A term of "Term 2" gives "Term 2 Tuition & Fees". The text can be edited, and accept() does
    // not require it.
    voteheadEdit = new QLineEdit(QStringLiteral("%1 Tuition & Fees").arg(term), this);
    voteheadEdit->setObjectName(QStringLiteral("paymentVoteheadEdit"));

    // Empty until the bursar types the sum received: a figure standing in the
    // field would be stored by a press of Enter.
    amountEdit = new NumberEdit(this);
    amountEdit->setObjectName(QStringLiteral("paymentAmountEdit"));
    amountEdit->setDecimals(2);
    amountEdit->setRange(kMinimumPayment, kMaximumPayment);
    amountEdit->setPlaceholderText(QStringLiteral("Amount received"));

    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("paymentProblemLabel"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-size: 12px;"));
    problemLabel->hide();

    // Qt's default tab order follows the order in which the widgets were created, which matches
    // these rows; moving a row alone would make the Tab key jump about.
    form->addRow(QStringLiteral("Select Learner:"), learnerBox);
    form->addRow(QStringLiteral("Payment Method:"), methodBox);
    form->addRow(QStringLiteral("Transaction Reference:"), referenceEdit);
    form->addRow(QStringLiteral("Votehead / Description:"), voteheadEdit);
    form->addRow(QStringLiteral("Amount Paid (%1):").arg(localization.currencyCode()), amountEdit);
    form->addRow(problemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("savePaymentButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelPaymentButton"));
    // accept() is virtual, so naming the QDialog slot still runs the override below with its
    // tests.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void FeePaymentDialog::accept()
{
    // A typed name that matches no learner must not fall back on whichever
    // learner was current: the money would land on someone else's account.
    if (learnerBox->chosenLearnerId() <= 0) {
        showProblem(QStringLiteral("Choose the learner from the list."), learnerBox);
        return;
    }
    if (methodBox->currentIndex() < 0) {
        showProblem(QStringLiteral("Choose the payment method."), methodBox);
        return;
    }
    // Every channel but cash leaves a trace at the bank or the mobile-money
    // provider; without its reference the receipt cannot be matched to it.
    if (!isCashPaymentMethod(methodBox->currentText()) && referenceEdit->text().trimmed().isEmpty()) {
        // With Cheque chosen this reads "Enter the Cheque reference: only cash is received without
        // one."
        showProblem(QStringLiteral("Enter the %1 reference: only cash is received without one.")
                        .arg(methodBox->currentText()),
            referenceEdit);
        return;
    }
    // An empty or zero amount gets its own plain request. A figure such as 50 passes this test and
    // is left to the range test below.
    if (!amountEdit->hasValue() || amountEdit->value() <= 0.0) {
        showProblem(QStringLiteral("Enter the amount paid."), amountEdit);
        return;
    }
    if (!amountEdit->isAcceptable()) {
        const QLocale locale;
        showProblem(
            QStringLiteral("The amount paid must be between %1 and %2.")
                .arg(locale.toString(kMinimumPayment, 'f', 2), locale.toString(kMaximumPayment, 'f', 2)),
            amountEdit);
        return;
    }
    // The page's save runs here, with the form still open.
    CheckedDialog::accept();
}

void FeePaymentDialog::showProblem(const QString &text, QWidget *field)
{
    problemLabel->setText(text);
    problemLabel->show();
    field->setFocus();
}

// Tests nothing itself: before accept() has passed its tests, the learner id may be zero or less
// and the method empty. A reference typed for a cash payment is kept.
FeeTransactionRecord FeePaymentDialog::payment() const
{
    FeeTransactionRecord record;
    record.studentId = learnerBox->chosenLearnerId();
    record.txType = QStringLiteral("PAYMENT");
    record.paymentMethod = methodBox->currentText();
    record.referenceCode = referenceEdit->text().trimmed();
    record.votehead = voteheadEdit->text().trimmed();
    record.amount = amountEdit->value();
    record.term = m_term;
    record.academicYear = m_academicYear;
    return record;
}

} // namespace orvanta
