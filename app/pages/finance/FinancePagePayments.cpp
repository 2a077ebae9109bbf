// The finance page's payments and credit notes: the form, the entry in the
// ledger, the administrator's alert and the receipt; the money that comes in
// many at once (a mobile-money statement, a sponsor's bursary cheque) and the
// fee reminders and notices that ask for it.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/CreditNoteDialog.h"
#include "app/pages/finance/FeePaymentDialog.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinancePage.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/Clock.h"
#include "core/ui/Prompt.h"

#include <QLocale>

namespace orvanta {

namespace {

// The store's refusal of a fee form's entry as the desk should read it: a
// learner deleted while the form was open is named, never a driver's text
// about a foreign key.
QString refusalNamingLearner(
    const QList<StudentRecord> &offered, const FeeTransactionRecord &entry, const QString &error)
{
    if (entry.studentId > 0
        && DatabaseManager::instance().studentById(entry.studentId).id != entry.studentId) {
        const StudentRecord named = recordWithId(offered, entry.studentId);
        return recordGoneText(QStringLiteral("learner"),
            named.id > 0 ? QStringLiteral("%1 (%2)").arg(named.fullName, named.admissionNo) : QString());
    }
    return error;
}

} // namespace

QList<StudentRecord> FinancePage::learnersForForm()
{
    const QList<StudentRecord> learners = DatabaseManager::instance().students();
    if (learners.isEmpty())
        Prompt::information(
            this, QStringLiteral("No Students"), QStringLiteral("No enrolled learners found."));
    return learners;
}

void FinancePage::recordFeePayment()
{
    // The main window's link and menu arrive here without the fee tab's
    // buttons, so the right is checked here.
    if (!mayManageFees())
        return;
    const QList<StudentRecord> learners = learnersForForm();
    if (learners.isEmpty())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    FeePaymentDialog dialog(learners, db.currentTerm(), db.currentAcademicYear(), this);
    FeeTransactionRecord payment;
    // Saved with the form open: a refusal (the learner deleted meanwhile, a
    // reference already used) keeps the amount and code typed.
    dialog.check = [&] {
        payment = dialog.payment();
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        QString error;
        if (db.recordFeeTransaction(payment, &error))
            return true;
        // A reference credited to other learners only may be one payment
        // split between siblings: the user says so, or changes the form.
        if (db.referenceCreditedToOthersOnly(payment)) {
            if (Prompt::question(&dialog, QStringLiteral("Reference Already Recorded"),
                    QStringLiteral("%1\n\nIs this one payment split between these learners? Yes credits "
                                   "this part to this learner too.")
                        .arg(error))
                != QMessageBox::Yes)
                return false;
            payment.splitReference = true;
            if (db.recordFeeTransaction(payment, &error))
                return true;
        }
        Prompt::warning(
            &dialog, QStringLiteral("Payment Not Recorded"), refusalNamingLearner(learners, payment, error));
        return false;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshAll();
    // Read again: the balance now includes this payment, as the receipt's
    // closing balance does.
    const StudentRecord learner = db.studentById(payment.studentId);
    // The head's alert goes out off the window's thread and holds nothing:
    // the receipt opens at once, and the alert's outcome comes to the
    // status line.
    alertPayment(payment, learner);
    DocumentRenderer::previewReceipt(this, payment, learner);
}

void FinancePage::onRecordCreditNote()
{
    if (!mayManageFees())
        return;
    const QList<StudentRecord> learners = learnersForForm();
    if (learners.isEmpty())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    CreditNoteDialog dialog(learners, db.currentTerm(), db.currentAcademicYear(), this);
    FeeTransactionRecord credit;
    dialog.check = [&] {
        credit = dialog.creditNote();
        if (!ClockDoubtQuestion::maySave(&dialog))
            return false;
        QString error;
        if (db.recordFeeTransaction(credit, &error))
            return true;
        Prompt::warning(
            &dialog, QStringLiteral("Credit Note Failed"), refusalNamingLearner(learners, credit, error));
        return false;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshAll();
    Prompt::information(this, QStringLiteral("Credit Note Issued"),
        QStringLiteral("Credit note %1 recorded for %2 %3.")
            .arg(credit.receiptNo, LocalizationManager::instance()->currencyCode(),
                QLocale().toString(credit.amount, 'f', 2)));
}

void FinancePage::onPrintFeeNotices()
{
    // Reminders go out to guardians and speak of balances: the fee desk's right.
    if (!mayManageFees())
        return;
    FinanceActions::feeNotices(this);
}

void FinancePage::onReconcileMpesaStatement()
{
    if (!mayManageFees())
        return;
    if (FinanceActions::reconcileStatement(this))
        refreshAll();
}

void FinancePage::onBatchBursaryAllocation()
{
    if (!mayManageFees())
        return;
    FinanceActions::allocateBursaries(this, [this] { refreshAll(); });
}

void FinancePage::alertPayment(const FeeTransactionRecord &payment, const StudentRecord &learner)
{
    const LocalizationManager &localization = *LocalizationManager::instance();
    // One pass over all seven values: a "%" typed into a reference or a
    // votehead is never read as a placeholder. A payment without a reference
    // names none.
    const QString reference = payment.referenceCode.trimmed();
    const QString message
        = QStringLiteral("Fee payment of %1 received for %2 (%3) via %4 [%5Votehead: %6]. New Bal: %7")
              .arg(localization.formatMoney(payment.amount), learner.fullName, learner.admissionNo,
                  payment.paymentMethod,
                  reference.isEmpty() ? QString()
                                      : QString(QStringLiteral("Ref: ") + reference + QStringLiteral(", ")),
                  payment.votehead, localization.formatMoney(learner.feeBalance));
    // The payment is stored whatever becomes of the alert; the gateways log
    // and audit each message they send or could not send.
    GuardianMessages::sendAfterwards(this, QStringLiteral("Fee settlement alert to the head"),
        [message](CommunicationGatewayManager &gateways, SendOutcome &outcome) {
            outcome.sendAdminAlert(gateways, QStringLiteral("Fee Settlement"), message);
        });
}

} // namespace orvanta
