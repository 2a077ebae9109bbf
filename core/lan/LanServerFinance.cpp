// The bursary office's endpoints of the companion portal: the expense
// vouchers with the school's fee totals, a paid expense voucher, and a
// bursary or credit note for one learner.
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/LanRouter.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace orvanta {

namespace {

// Gives the connection registered under the manager's own name; false keeps Qt from opening it
// here. The posting endpoints put their TransactionGuard on it, so it has to be the connection the
// store writes through: on another one a rollback would leave the store's rows standing.
QSqlDatabase financeConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

// Reads the figures, the vouchers and the expense total one after the other and answers them as
// one object. Its route is declared as writing nothing, so it runs on a worker with a read-only
// connection: nothing that stores a row may be added here.
void financeOpsEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Only the billed and collected totals of the school's figures are shown.
    const DashboardMetrics figures = db.academicSummaryFigures();
    QJsonArray expenses;
    const QList<SchoolExpenseRecord> vouchers = db.schoolExpenses();
    for (const SchoolExpenseRecord &voucher : vouchers) {
        QJsonObject entry;
        entry.insert(QStringLiteral("id"), voucher.id);
        entry.insert(QStringLiteral("voucher_no"), voucher.voucherNo);
        entry.insert(QStringLiteral("expense_date"), voucher.expenseDate);
        entry.insert(QStringLiteral("category"), voucher.category);
        entry.insert(QStringLiteral("amount"), voucher.amount);
        entry.insert(QStringLiteral("payee"), voucher.payee);
        entry.insert(QStringLiteral("payment_mode"), voucher.paymentMode);
        entry.insert(QStringLiteral("ref_code"), voucher.refCode);
        entry.insert(QStringLiteral("approved_by"), voucher.approvedBy);
        entry.insert(QStringLiteral("status"), voucher.status);
        entry.insert(QStringLiteral("notes"), voucher.notes);
        expenses.append(entry);
    }
    // The total is the store's own figure, not a sum over the entries listed above.
    const double spent = db.totalExpenses();

    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("expenses"), expenses);
    answer.insert(QStringLiteral("total_expenses_ytd"), spent);
    answer.insert(QStringLiteral("total_collected"), figures.totalCollected);
    answer.insert(QStringLiteral("total_invoiced"), figures.totalInvoiced);
    // Collected fees less expenses, with the invoiced amount left out; it goes below zero when
    // more was spent than came in: 500000 collected and 620000 spent give -120000.
    answer.insert(QStringLiteral("net_cashbook"), figures.totalCollected - spent);
    SchoolLanServer::schoolContextJson(answer);
    exchange.replyJson(200, "OK", answer);
}

// Checks the body, fills the voucher, writes it under the guard, commits it with its reply, then
// signals and answers. Each early return has to leave the exchange answered, once.
void recordExpenseEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    // Serves twice: for a body that fails the check, and for a store failure that gives no text of
    // its own.
    const QString refusal = QStringLiteral("Payee and positive amount are required.");
    SchoolExpenseRecord voucher;
    voucher.amount = lan::bodyNumber(body, "amount");
    voucher.payee = lan::bodyTrimmedText(body, "payee");
    // A number too large to be finite is no amount of money.
    if (!(std::isfinite(voucher.amount) && voucher.amount > 0.0) || voucher.payee.isEmpty()) {
        exchange.replyError(400, "Bad Request", refusal);
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const QString user = exchange.identity().user;
    // The number, date, approver and status are the server's, never the
    // body's; the number is drawn by the store in its write.
    voucher.expenseDate = Clock::todayIso();
    // Category and payment mode have a fallback, while the reference and the notes are stored even
    // when empty.
    voucher.category = orDefault(lan::bodyTrimmedText(body, "category"), QStringLiteral("Food & Dining"));
    voucher.paymentMode = orDefault(lan::bodyTrimmedText(body, "payment_mode"), QStringLiteral("M-Pesa B2C"));
    voucher.refCode = lan::bodyTrimmedText(body, "ref_code");
    voucher.approvedBy = user;
    voucher.status = QStringLiteral("Disbursed");
    voucher.notes = lan::bodyTrimmedText(body, "notes");
    QString error;
    // The voucher and the answer kept for the posting's request id are
    // stored together or not at all.
    TransactionGuard tx(financeConnection());
    // The store writes the drawn number into the voucher through the last argument, so voucherNo
    // may be read only after this call succeeds.
    if (!db.recordExpense(voucher, &error, &voucher.voucherNo)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error.isEmpty() ? refusal : error);
        return;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("voucher_no"), voucher.voucherNo);
    answer.insert(QStringLiteral("message"), QStringLiteral("Voucher %1 recorded.").arg(voucher.voucherNo));
    // Built before the commit because these same bytes are stored under the request id: a repeated
    // posting is then given the answer the first one got.
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    // On false nothing was recorded to report, so neither the signal nor a second reply may
    // follow.
    if (!lan::commitPosting(exchange, tx, reply))
        return;
    // Emitted only after the commit, so a listener never hears of a voucher that was rolled back.
    // Both texts go into one arg call, so a "%2" inside the first would not be replaced by the
    // second.
    emit exchange.server().lanActionExecuted(
        QStringLiteral("Expense %1 recorded via Mobile App by %2").arg(voucher.voucherNo, user));
    exchange.reply(200, "OK", reply);
}

// Posts one of two ledger entries, chosen by the mode, after checks both share. The bursary branch
// returns on every path; what follows it is the credit note.
void recordBursaryOrCreditEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    // Trimmed and lowercased, so " Bursary" selects the bursary branch; every other text, an empty
    // one included, leads to the credit note.
    const QString mode = lan::bodyTrimmedText(body, "mode").toLower();
    const int studentId = lan::bodyWholeNumber(body, "student_id");
    const double amount = lan::bodyNumber(body, "amount");
    // One field with two uses: the sponsor of a bursary, or the reason that becomes a credit
    // note's votehead.
    const QString sponsorOrReason = lan::bodyTrimmedText(body, "sponsor_or_reason");
    const QString reference = lan::bodyTrimmedText(body, "ref_code");
    // The only check of the learner number and the amount in this endpoint: 0 or a negative value
    // of either stops here, before a transaction is opened.
    if (studentId < 1 || !(std::isfinite(amount) && amount > 0.0)) {
        exchange.replyError(
            400, "Bad Request", QStringLiteral("Valid learner and positive amount required."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const QString user = exchange.identity().user;
    QString error;
    // The ledger rows and the answer kept for the posting's request id are
    // stored together or not at all.
    TransactionGuard tx(financeConnection());

    if (mode == QLatin1String("bursary")) {
        // The store records the bursary under the acting user: the token's.
        const int posted
            = db.recordBursaryBatch(orDefault(sponsorOrReason, QStringLiteral("NG-CDF Bursary")), reference,
                orDefault(lan::bodyTrimmedText(body, "votehead"), QStringLiteral("Tuition & School Fees")),
                {{studentId, amount}}, &error);
        // The batch holds a single learner, and a count of zero is a failure even when the store
        // left no error text, hence the fallback message.
        if (posted <= 0) {
            tx.rollback();
            lan::refuseMoneyPosting(
                exchange, reference, error.isEmpty() ? QStringLiteral("Failed to post bursary.") : error);
            return;
        }
        // A fixed text without a receipt number, since the batch call hands back only a count.
        const QByteArray reply = R"({"ok":true,"message":"Bursary receipt posted."})";
        if (!lan::commitPosting(exchange, tx, reply))
            return;
        emit exchange.server().lanActionExecuted(
            QStringLiteral("Bursary posted for learner #%1 via Mobile App by %2")
                .arg(QString::number(studentId), user));
        exchange.reply(200, "OK", reply);
        return;
    }

    // The amount stays positive as it was checked; the CREDIT_NOTE type is what sets the entry
    // apart.
    FeeTransactionRecord credit;
    credit.studentId = studentId;
    credit.txType = QStringLiteral("CREDIT_NOTE");
    credit.votehead = orDefault(sponsorOrReason, QStringLiteral("Fee Waiver / Credit Note"));
    credit.paymentMethod = QStringLiteral("Credit Note");
    credit.referenceCode = reference;
    credit.amount = amount;
    // Term and year are the school's current ones, whatever the body says, so a note cannot be
    // posted to another term from the phone.
    credit.term = db.currentTerm();
    credit.academicYear = db.currentAcademicYear();
    credit.recordedBy = user;
    // The store numbers the note and writes the number back into the record.
    if (!db.recordFeeTransaction(credit, &error)) {
        tx.rollback();
        lan::refuseMoneyPosting(exchange, reference, error);
        return;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("receipt_no"), credit.receiptNo);
    answer.insert(QStringLiteral("message"), QStringLiteral("Credit Note %1 issued.").arg(credit.receiptNo));
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    // As with a voucher, the signal and the reply wait for the commit, so a receipt number is
    // announced only once its note is stored.
    if (!lan::commitPosting(exchange, tx, reply))
        return;
    emit exchange.server().lanActionExecuted(
        QStringLiteral("Credit Note %1 issued via Mobile App by %2").arg(credit.receiptNo, user));
    exchange.reply(200, "OK", reply);
}

} // namespace

QList<LanRoute> financeLanRoutes()
{
    // The fee desk's and the expense tab's: those of the finance page but a
    // store keeper's.
    const QByteArray refusal = lanErrorBody(QStringLiteral("Principal or Bursar access required."));
    // No row sets the parents flag, so a parent token gets the refusal. The two rows marked as
    // writing have a repeated request id settled before their endpoint runs, and keep the default
    // write form, Adds: each posting is a new record.
    return {
        {QStringLiteral("/api/finance-ops"), QStringLiteral("GET"), false, financeOpsEndpoint,
            RoleAccess::canManageFees, refusal},
        {QStringLiteral("/api/record-expense"), QStringLiteral("POST"), true, recordExpenseEndpoint,
            RoleAccess::canManageFees, refusal},
        {QStringLiteral("/api/record-bursary-or-credit"), QStringLiteral("POST"), true,
            recordBursaryOrCreditEndpoint, RoleAccess::canManageFees, refusal},
    };
}

} // namespace orvanta
