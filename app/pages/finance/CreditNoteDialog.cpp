/*
 * Takes a credit against one learner's fees and hands it over as a fee transaction. The
 * constructor builds the form and keeps the term and year it was given. Pressing the issue button
 * leads to accept(), which checks learner, reason and amount in that order and stops at the first
 * that fails, with a message and the focus on that field. Only when all three pass does the base
 * class's accept() run. creditNote() then reads the widgets afresh, so it describes whatever they
 * hold at the moment it is called.
 */
#include "app/pages/finance/CreditNoteDialog.h"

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
#include <QLocale>
#include <QPushButton>

namespace orvanta {

namespace {
// Lives at file level so that one entry serves every dialog of this kind and outlasts them all.
const FormCensus::Entry censusCreditNote("credit note", FormCensus::Kind::Creates);
} // namespace

CreditNoteDialog::CreditNoteDialog(
    const QList<StudentRecord> &learners, const QString &term, const QString &academicYear, QWidget *parent)
    : CheckedDialog(censusCreditNote, parent)
    , m_term(term)
    , m_academicYear(academicYear)
{
    setObjectName(QStringLiteral("creditNoteDialog"));
    setWindowTitle(QStringLiteral("Issue Credit Note / Fee Waiver"));
    AppTheme::fitToScreen(this, 580, 400, 380, 320);

    auto *form = new QFormLayout(this);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    learnerBox = new LearnerPickerBox(this);
    learnerBox->setObjectName(QStringLiteral("creditLearnerCombo"));
    const QLocale locale;
    learnerBox->setLearners(learners, [&locale](const StudentRecord &learner) {
        // The balance stands beside the name and admission number, so learners of the same name
        // can be told apart and the debt is seen before a credit is given.
        return QStringLiteral("%1 (%2) \u2014 Bal: %3")
            .arg(learner.fullName, learner.admissionNo, locale.toString(learner.feeBalance, 'f', 2));
    });
    financeTipWholeChoice(learnerBox);

    reasonBox = new QComboBox(this);
    reasonBox->setObjectName(QStringLiteral("creditReasonCombo"));
    reasonBox->setEditable(true);
    // A reason of the user's own is accepted, but typing it does not add it to the suggestions.
    // What counts is therefore currentText(), not the index, which may be -1 beside a perfectly
    // good reason.
    reasonBox->setInsertPolicy(QComboBox::NoInsert);
    reasonBox->addItems(
        {QStringLiteral("Term Billing Correction"), QStringLiteral("Scholarship / Staff Child Waiver"),
            QStringLiteral("Transport / Boarding Withdrawal Credit"),
            QStringLiteral("BOM Approved Fee Remission")});
    // The reason is what the ledger shows for the credit: said, not left on
    // the first suggestion.
    reasonBox->setCurrentIndex(-1);

    // The school's own currency: a credit is worth what the ledger's amounts
    // are worth.
    const QString currency = LocalizationManager::instance()->currencyCode();
    // Empty until the approved sum is typed: Enter must not credit a figure
    // nobody entered.
    amountEdit = new NumberEdit(this);
    amountEdit->setObjectName(QStringLiteral("creditAmountEdit"));
    amountEdit->setDecimals(2);
    // accept() reads both bounds back from this field for its message, so a limit changed here is
    // also told correctly there.
    amountEdit->setRange(1.0, 10000000.0);
    amountEdit->setPlaceholderText(QStringLiteral("Amount in %1").arg(currency));

    referenceEdit = new QLineEdit(this);
    referenceEdit->setObjectName(QStringLiteral("creditReferenceEdit"));
    referenceEdit->setPlaceholderText(QStringLiteral("Approval Minute / Bursar Memo No (optional)"));

    auto *note = new QLabel(QStringLiteral("Credit notes (CRN-YYYY-NNNN) reduce the learner's billed balance "
                                           "cleanly without inflating cash collected."),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::surfaceColours().muted));

    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("creditProblemLabel"));
    // Messages are shown letter for letter; nothing in them is taken as markup.
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setStyleSheet(QStringLiteral("color: #dc2626; font-size: 12px;"));
    problemLabel->hide();

    form->addRow(QStringLiteral("Learner:"), learnerBox);
    form->addRow(QStringLiteral("Waiver / Credit Reason:"), reasonBox);
    form->addRow(QStringLiteral("Credit Amount:"), amountEdit);
    form->addRow(QStringLiteral("Approval Reference:"), referenceEdit);
    form->addRow(note);
    form->addRow(problemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    QPushButton *save = buttons->button(QDialogButtonBox::Save);
    save->setText(QStringLiteral("Issue Credit Note"));
    save->setObjectName(QStringLiteral("issueCreditNoteButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelCreditNoteButton"));
    // QDialog::accept is virtual, so this connection reaches the override below and its checks,
    // not the plain closing of the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Every refusal returns before the base class is called, which keeps the form open with its
// entries untouched. The optional approval reference is not checked.
void CreditNoteDialog::accept()
{
    // Typed text that names no learner chooses nobody, never the learner
    // that happened to be current.
    if (learnerBox->chosenLearnerId() <= 0) {
        problemLabel->setText(QStringLiteral("Choose the learner from the list."));
        problemLabel->show();
        learnerBox->setFocus();
        return;
    }
    // The reason is what the ledger shows for the credit.
    if (reasonBox->currentText().trimmed().isEmpty()) {
        problemLabel->setText(QStringLiteral("Enter the reason for the credit."));
        problemLabel->show();
        reasonBox->setFocus();
        return;
    }
    // One condition covers two messages. An empty field, zero or a negative figure asks for the
    // amount; a positive figure the field does not accept, such as 0.50 under the minimum of 1.00,
    // is answered with the allowed range. The sign is tested apart from isAcceptable() so that the
    // choice between the two stays clear.
    if (!amountEdit->hasValue() || amountEdit->value() <= 0.0 || !amountEdit->isAcceptable()) {
        const QLocale locale;
        problemLabel->setText(amountEdit->hasValue() && amountEdit->value() > 0.0
                ? QStringLiteral("The credit amount must be between %1 and %2.")
                      .arg(locale.toString(amountEdit->minimum(), 'f', 2),
                          locale.toString(amountEdit->maximum(), 'f', 2))
                : QStringLiteral("Enter the credit amount."));
        problemLabel->show();
        amountEdit->setFocus();
        return;
    }
    // The page's save runs here, with the form still open.
    CheckedDialog::accept();
}

// Makes no checks of its own: before accept() has passed, the learner id may be zero or less and
// the reason empty.
FeeTransactionRecord CreditNoteDialog::creditNote() const
{
    FeeTransactionRecord record;
    record.studentId = learnerBox->chosenLearnerId();
    record.txType = QStringLiteral("CREDIT_NOTE");
    // The reason travels in the votehead field; a credit note has no separate field for it here.
    // It is trimmed just as accept() trims it for its check, so a reason that passed cannot arrive
    // blank.
    record.votehead = reasonBox->currentText().trimmed();
    record.paymentMethod = QStringLiteral("Credit Note");
    record.referenceCode = referenceEdit->text().trimmed();
    record.amount = amountEdit->value();
    // The term and year come from the dialog's opening, so a change of the current term while the
    // form is open does not move the credit.
    record.term = m_term;
    record.academicYear = m_academicYear;
    return record;
}

} // namespace orvanta
