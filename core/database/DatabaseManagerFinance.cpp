// Fee structures with term invoicing, expense vouchers, itemised fee
// invoices and bursary batches.
#include "core/database/DatabaseManager.h"

#include "core/database/DataModelReferences.h"
#include "core/database/PersonPresence.h"
#include "core/records/RoleAccess.h"

#include "core/database/CashbookSums.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/FeeLedgerWriter.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/NumberSeries.h"
#include "core/database/SchoolDates.h"
#include "core/database/SchoolTerms.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace orvanta {

namespace {

const QString kAllGrades = QStringLiteral("All Grades");
const QString kAllCategories = QStringLiteral("All Categories");
const QString kAllTerms = QStringLiteral("All Terms");

QString nowIsoSeconds()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The term as it appears in batch references: white space simplified, then
// every blank removed ("Term  1" and "Term 1" both give Term1).
QString termKey(const QString &term)
{
    return term.simplified().remove(QLatin1Char(' '));
}

FeeStructureRecord feeStructureFromRow(const QSqlQuery &q)
{
    FeeStructureRecord r;
    r.id = q.value(0).toInt();
    r.gradeLevel = q.value(1).toString();
    r.term = q.value(2).toString();
    r.academicYear = q.value(3).toString();
    r.votehead = q.value(4).toString();
    r.amount = q.value(5).toDouble();
    return r;
}

SchoolExpenseRecord expenseFromRow(const QSqlQuery &q)
{
    SchoolExpenseRecord r;
    r.id = q.value(0).toInt();
    r.voucherNo = q.value(1).toString();
    r.expenseDate = q.value(2).toString();
    r.category = q.value(3).toString();
    r.amount = q.value(4).toDouble();
    r.payee = q.value(5).toString();
    r.paymentMode = q.value(6).toString();
    r.refCode = q.value(7).toString();
    r.approvedBy = q.value(8).toString();
    r.status = q.value(9).toString();
    r.notes = q.value(10).toString();
    return r;
}

FeeInvoiceRecord feeInvoiceFromRow(const QSqlQuery &q)
{
    FeeInvoiceRecord r;
    r.id = q.value(0).toInt();
    r.invoiceNo = q.value(1).toString();
    r.studentId = q.value(2).toInt();
    r.admissionNo = q.value(3).toString();
    r.studentName = q.value(4).toString();
    r.gradeLevel = q.value(5).toString();
    r.stream = q.value(6).toString();
    r.term = q.value(7).toString();
    r.academicYear = q.value(8).toString();
    r.tuitionFee = q.value(9).toDouble();
    r.boardingFee = q.value(10).toDouble();
    r.lunchFee = q.value(11).toDouble();
    r.transportFee = q.value(12).toDouble();
    r.activityFee = q.value(13).toDouble();
    r.uniformFee = q.value(14).toDouble();
    r.totalAmount = q.value(15).toDouble();
    r.paidAmount = q.value(16).toDouble();
    r.balanceDue = q.value(17).toDouble();
    r.dueDate = q.value(18).toString();
    r.status = q.value(19).toString();
    r.createdAt = q.value(20).toString();
    return r;
}

} // namespace

// ---- Fee structures and term invoicing --------------------------------------

QList<FeeStructureRecord> DatabaseManager::feeStructures(const QString &grade) const
{
    QList<FeeStructureRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const bool filtered = !grade.isEmpty() && grade != kAllGrades;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT id, grade_level, term, academic_year, votehead, amount FROM fee_structures ")
        + (filtered ? QStringLiteral("WHERE grade_level = ? ") : QString())
        + QStringLiteral("ORDER BY grade_level, term, votehead"));
    if (filtered)
        q.addBindValue(grade);
    if (!readRows(q, [&] { result.append(feeStructureFromRow(q)); }))
        return {};
    return result;
}

bool DatabaseManager::addFeeStructureItem(const FeeStructureRecord &item, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    double amount = 0.0;
    if (!acceptMoneyAmount(
            item.amount, AmountRule::NotNegative, &amount, error, QStringLiteral("The fee amount")))
        return false;
    // A votehead is billed once a grade and term: what stands at its place
    // is read in the write that adds it, which holds the file's lock from
    // that read on, so a desk adding the same item meanwhile is named.
    const QSqlDatabase database = db();
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    QString term = item.term;
    QString year = item.academicYear;
    if (!tx.started(error) || !acceptSchoolTerm(database, &term, &year, error))
        return false;
    const Place &itemPlace = *keyedPlace(QStringLiteral("fee_structures"), QStringLiteral("place_key"));
    const QString key = placeKey(itemPlace, {item.gradeLevel, term, year, item.votehead});
    QList<qint64> standing;
    if (!rowsAtPlace(database, itemPlace, key, {}, &standing, error))
        return false;
    if (!standing.isEmpty()) {
        QSqlQuery held(database);
        held.prepare(QStringLiteral("SELECT votehead, amount FROM fee_structures WHERE id = ?"));
        held.addBindValue(standing.constFirst());
        if (!execPrepared(held, error))
            return false;
        const bool read = held.next();
        setError(error,
            QStringLiteral("%1 %2 %3 already has the fee item \u201c%4\u201d at %5. Nothing was saved; "
                           "edit that item instead.")
                .arg(item.gradeLevel.trimmed(), item.term.trimmed(), item.academicYear.trimmed(),
                    read ? held.value(0).toString() : item.votehead.trimmed(),
                    read ? plainAmount(held.value(1).toDouble()) : QString()));
        return false;
    }
    QSqlQuery q(database);
    q.prepare(
        QStringLiteral("INSERT INTO fee_structures (grade_level, term, academic_year, votehead, amount, "
                       "place_key) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(item.gradeLevel);
    q.addBindValue(term);
    q.addBindValue(year);
    // trimmed() of a null text stays null, so a votehead never given still
    // meets the NOT NULL column as NULL and is refused.
    q.addBindValue(item.votehead.trimmed());
    q.addBindValue(amount);
    q.addBindValue(storedPlaceKey(key));
    return execPrepared(q, error) && tx.commit(error);
}

bool DatabaseManager::deleteFeeStructureItem(int id)
{
    if (!actingUserMay(RoleAccess::canManageFees))
        return false;
    RecordDelete request;
    request.table = QStringLiteral("fee_structures");
    request.id = id;
    request.auditAction = QStringLiteral("FEE_STRUCTURE_DELETED");
    return deleteRecord(request);
}

int DatabaseManager::invoiceGradeForTerm(const QString &grade, const QString &term, const QString &year,
    QString *error, const std::function<void(int done, int total)> &progress)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return 0;
    const QSqlDatabase database = db();
    if (grade.trimmed().isEmpty() || grade.trimmed() == kAllGrades) {
        // The learner list reads these as "no grade filter": a batch for them
        // would bill every active learner of the school.
        setError(error, QStringLiteral("Choose one grade or class to invoice."));
        return 0;
    }
    const QString noStructure
        = QStringLiteral("No fee structure items found for %1 (%2 %3).").arg(grade, term, year);
    double total = 0.0;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(amount), 0.0) FROM fee_structures "
                                 "WHERE grade_level = ? AND term = ? AND academic_year = ?"));
        q.addBindValue(grade);
        q.addBindValue(term);
        q.addBindValue(year);
        if (!execPrepared(q) || !q.next()) {
            setError(error, noStructure);
            return 0;
        }
        total = roundToCents(q.value(0).toDouble());
    }
    if (total <= 0.0) {
        setError(error, noStructure);
        return 0;
    }

    // Only who the learners are: their full rows would sum every learner's
    // ledger before the first one is billed, a pause sized by the school
    // with nothing reported.
    struct Learner
    {
        int id = 0;
        QString admissionNo;
    };
    QList<Learner> learners;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, admission_no FROM students WHERE grade_level = ? AND %1 "
                                 "ORDER BY admission_no ASC")
                      .arg(presentStatusSql(QStringLiteral("status"))));
        q.addBindValue(grade);
        if (!readRows(
                q,
                [&] {
                    learners.append({q.value(0).toInt(), q.value(1).toString()});
                },
                error))
            return 0;
    }
    if (learners.isEmpty())
        return 0;

    const QString date = Clock::todayIso();
    const QString key = termKey(term);
    // Every batch reference of this term starts so; the admission number
    // follows. Matching the prefix rather than the whole reference keeps a
    // learner from a second bill after a change of admission number or a
    // differently spaced term text.
    const QString batchPrefix = QStringLiteral("BATCH-%1-").arg(key);

    TransactionGuard tx(database);
    if (!tx.started(error)) {
        return 0;
    }
    QSqlQuery billed(database);
    billed.prepare(
        QStringLiteral("SELECT 1 FROM fee_transactions WHERE student_id = ? AND tx_type = 'INVOICE' "
                       "AND academic_year = ? AND substr(reference_code, 1, length(?)) = ? LIMIT 1"));

    // One writer for the whole batch: its statements, the next receipt number
    // and the audit chain's head stay with it from learner to learner.
    FeeLedgerWriter ledger(database, actingUser());
    int count = 0;
    int handled = 0;
    const int learnerCount = int(learners.size());
    QStringList unchecked;
    for (const Learner &learner : learners) {
        if (progress && handled % 50 == 0)
            progress(handled, learnerCount);
        ++handled;
        billed.addBindValue(learner.id);
        billed.addBindValue(year);
        billed.addBindValue(batchPrefix);
        billed.addBindValue(batchPrefix);
        if (!execPrepared(billed)) {
            // Billing on a check that could not run risks a second invoice.
            unchecked.append(learner.admissionNo);
            continue;
        }
        const bool alreadyBilled = billed.next();
        billed.finish();
        if (alreadyBilled)
            continue;

        FeeTransactionRecord invoice;
        invoice.studentId = learner.id;
        invoice.txType = QStringLiteral("INVOICE");
        invoice.votehead = QStringLiteral("%1 Consolidated Fee Invoice").arg(term);
        invoice.paymentMethod = QStringLiteral("Invoice");
        invoice.referenceCode = batchPrefix + learner.admissionNo;
        invoice.amount = total;
        invoice.term = term;
        invoice.academicYear = year;
        invoice.txDate = date;
        QString failure;
        if (!ledger.write(invoice, &failure)) {
            setError(error, QStringLiteral("Invoicing %1 failed: %2").arg(learner.admissionNo, failure));
            return 0; // the guard rolls the whole batch back
        }
        ++count;
    }
    QString commitError;
    if (count > 0 && !tx.commit(&commitError)) {
        setError(error, commitError);
        return 0;
    }
    if (progress)
        progress(learnerCount, learnerCount);
    if (!unchecked.isEmpty()) {
        setError(error,
            QStringLiteral("%1 learner(s) were not billed because their earlier invoices could not "
                           "be checked: %2.")
                .arg(unchecked.size())
                .arg(unchecked.join(QStringLiteral(", "))));
    }
    return count;
}

// ---- Expense vouchers -------------------------------------------------------

QList<SchoolExpenseRecord> DatabaseManager::schoolExpenses(const QString &category) const
{
    QList<SchoolExpenseRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const bool filtered = !category.isEmpty() && category != kAllCategories;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, voucher_no, expense_date, category, amount, payee, payment_mode, "
                             "ref_code, approved_by, status, notes FROM school_expenses ")
        + (filtered ? QStringLiteral("WHERE category = ? ") : QString())
        + QStringLiteral("ORDER BY id DESC"));
    if (filtered)
        q.addBindValue(category);
    if (!readRows(q, [&] { result.append(expenseFromRow(q)); }))
        return {};
    return result;
}

QList<SchoolExpenseRecord> DatabaseManager::schoolExpensesPage(
    const QString &category, const QString &search, int limit, int beforeId) const
{
    QList<SchoolExpenseRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen() || limit <= 0)
        return result;
    const bool filtered = !category.isEmpty() && category != kAllCategories;
    // The search is the statement's, as the table's own filter matches (any
    // case, any script, the text as typed), so that only the page is read
    // whether the text matches many vouchers or none.
    const TextSearchClause text(search,
        {QStringLiteral("voucher_no"), QStringLiteral("payee"), QStringLiteral("ref_code"),
            QStringLiteral("notes")});
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, voucher_no, expense_date, category, amount, payee, payment_mode, "
                             "ref_code, approved_by, status, notes FROM school_expenses WHERE 1 ")
        + (filtered ? QStringLiteral("AND category = ? ") : QString())
        + (beforeId > 0 ? QStringLiteral("AND id < ? ") : QString()) + text.sql()
        + QStringLiteral(" ORDER BY id DESC LIMIT ?"));
    if (filtered)
        q.addBindValue(category);
    if (beforeId > 0)
        q.addBindValue(beforeId);
    text.bind(q);
    q.addBindValue(limit);
    if (!readRows(q, [&] { result.append(expenseFromRow(q)); }))
        return {};
    return result;
}

QString DatabaseManager::nextVoucherNumber() const
{
    return proposeSeriesNumber(db(), NumberSeries::Voucher);
}

bool DatabaseManager::recordExpense(const SchoolExpenseRecord &expense, QString *error, QString *voucherNo)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    const QString payee = expense.payee.trimmed();
    if (expense.amount <= 0.0 || payee.isEmpty()) {
        setError(error, QStringLiteral("Payee name and a positive expense amount are required."));
        return false;
    }
    double amount = 0.0;
    if (!acceptMoneyAmount(
            expense.amount, AmountRule::Positive, &amount, error, QStringLiteral("The expense amount"))
        || !acceptTextLength(payee, kMaxNameLength, QStringLiteral("The payee"), error)
        || !acceptTextLength(
            expense.refCode.trimmed(), kMaxReferenceLength, QStringLiteral("The reference"), error))
        return false;
    QString voucher = expense.voucherNo.trimmed();
    QString approver = expense.approvedBy.trimmed();
    if (approver.isEmpty())
        approver = actingUser().fullName.trimmed();
    if (approver.isEmpty())
        approver = QStringLiteral("Principal");
    const auto orDefault = [](const QString &text, const QString &fallback) {
        const QString trimmed = nonNullText(text, true);
        return trimmed.isEmpty() ? fallback : trimmed;
    };

    const QString expenseDate = orDefault(expense.expenseDate, Clock::todayIso());
    TransactionGuard tx(db());
    if (!tx.started(error)
        || !acceptSchoolDate(
            db(), expenseDate, DateForm::DayOrTime, QStringLiteral("The expense date"), error)) {
        return false;
    }
    // A number left to the store is drawn in this write, which holds the
    // file's write lock: another desk's voucher cannot take it meanwhile.
    if (voucher.isEmpty()) {
        voucher = drawSeriesNumber(db(), NumberSeries::Voucher, error);
        if (voucher.isEmpty())
            return false;
    }
    QSqlQuery q(db());
    q.prepare(
        QStringLiteral("INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, "
                       "payment_mode, ref_code, approved_by, status, notes) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(voucher);
    q.addBindValue(expenseDate);
    q.addBindValue(orDefault(expense.category, QStringLiteral("Operations")));
    q.addBindValue(amount);
    q.addBindValue(payee);
    q.addBindValue(orDefault(expense.paymentMode, QStringLiteral("Cash Voucher")));
    q.addBindValue(nonNullText(expense.refCode, true));
    q.addBindValue(approver);
    q.addBindValue(orDefault(expense.status, QStringLiteral("Approved")));
    q.addBindValue(nonNullText(expense.notes, true));
    if (!execPrepared(q, error))
        return false;
    if (!logAudit(QStringLiteral("EXPENSE_RECORDED"),
            QStringLiteral("%1: %2 to %3 (%4)")
                .arg(voucher, plainAmount(amount), payee, expense.category.trimmed()),
            error))
        return false;
    if (!tx.commit(error))
        return false;
    if (voucherNo)
        *voucherNo = voucher;
    return true;
}

bool DatabaseManager::setExpenseStatus(int id, const QString &status, QString *error)
{
    // Cancelling a voucher changes the expense totals as recording one does,
    // so it asks the same right, whoever calls.
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    const QString newStatus = status.trimmed();
    if (id <= 0 || newStatus.isEmpty()) {
        setError(error, QStringLiteral("Valid voucher and status are required."));
        return false;
    }
    TransactionGuard tx(db());
    if (!tx.started(error)) {
        return false;
    }
    // The entry names the voucher by the number people know it by, not by
    // its row.
    QSqlQuery number(db());
    number.prepare(QStringLiteral("SELECT voucher_no FROM school_expenses WHERE id = ?"));
    number.addBindValue(id);
    if (!execPrepared(number, error))
        return false;
    if (!number.next()) {
        setError(error, QStringLiteral("No expense voucher has the id %1.").arg(id));
        return false;
    }
    QString voucherNo = number.value(0).toString().trimmed();
    if (voucherNo.isEmpty())
        voucherNo = QStringLiteral("#%1").arg(id);
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE school_expenses SET status = ? WHERE id = ?"));
    q.addBindValue(newStatus);
    q.addBindValue(id);
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No expense voucher has the id %1.").arg(id));
        return false;
    }
    if (!logAudit(QStringLiteral("EXPENSE_STATUS"),
            QStringLiteral("Voucher %1 -> %2").arg(voucherNo, newStatus), error))
        return false;
    return tx.commit(error);
}

double DatabaseManager::totalExpenses() const
{
    return CashbookSums::expensesOn(db());
}

double DatabaseManager::totalFeeReceipts() const
{
    return CashbookSums::feeReceiptsOn(db());
}

// ---- Itemised fee invoices --------------------------------------------------

QList<FeeInvoiceRecord> DatabaseManager::feeInvoices(const QString &search, const QString &term) const
{
    QList<FeeInvoiceRecord> result;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return result;
    const QString text = search.trimmed();
    const bool termFiltered = !term.isEmpty() && term != kAllTerms;
    QString sql
        = QStringLiteral("SELECT id, invoice_no, student_id, admission_no, student_name, grade_level, "
                         "stream, term, academic_year, tuition_fee, boarding_fee, lunch_fee, "
                         "transport_fee, activity_fee, uniform_fee, total_amount, paid_amount, "
                         "balance_due, due_date, status, created_at FROM fee_invoices WHERE 1=1");
    if (!text.isEmpty())
        sql += QStringLiteral(" AND (invoice_no LIKE :search OR admission_no LIKE :search "
                              "OR student_name LIKE :search)");
    if (termFiltered)
        sql += QStringLiteral(" AND term = :term");
    sql += QStringLiteral(" ORDER BY id DESC");
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":search"), QString(QLatin1Char('%') + text + QLatin1Char('%')));
    if (termFiltered)
        q.bindValue(QStringLiteral(":term"), term);
    if (!readRows(q, [&] { result.append(feeInvoiceFromRow(q)); }))
        return {};
    return result;
}

int DatabaseManager::feeInvoiceCount() const
{
    // Batch Invoice and transport billing write their invoices into the
    // ledger, not into the table of itemised documents: a count of that
    // table alone said 0 after a whole grade was billed.
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return 0;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE') + "
                               "(SELECT COUNT(*) FROM fee_invoices)"))
        || !q.next()) {
        return 0;
    }
    return q.value(0).toInt();
}

bool DatabaseManager::saveFeeInvoice(const FeeInvoiceRecord &invoice, QString *error)
{
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return false;
    TransactionGuard tx(db());
    if (!tx.started(error)) {
        return false;
    }
    // An edit keeps the invoice's term; an add names one of the school's.
    QString term = invoice.term;
    QString year = invoice.academicYear;
    if (invoice.id <= 0 && !acceptSchoolTerm(db(), &term, &year, error))
        return false;
    // The reminders and the aged debts read the due date as a day of the
    // school's years.
    const QString dueDate = invoice.dueDate.trimmed();
    if (!acceptMovedSchoolDate(db(), "fee_invoices", "due_date", invoice.id, dueDate, DateForm::Day,
            QStringLiteral("The due date"), error))
        return false;
    QSqlQuery q(db());
    if (invoice.id > 0) {
        q.prepare(QStringLiteral("UPDATE fee_invoices SET tuition_fee = ?, boarding_fee = ?, lunch_fee = ?, "
                                 "transport_fee = ?, activity_fee = ?, uniform_fee = ?, total_amount = ?, "
                                 "paid_amount = ?, balance_due = ?, due_date = ?, status = ? WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO fee_invoices (tuition_fee, boarding_fee, lunch_fee, transport_fee, "
                           "activity_fee, uniform_fee, total_amount, paid_amount, balance_due, due_date, "
                           "status, invoice_no, student_id, admission_no, student_name, grade_level, "
                           "stream, term, academic_year, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    for (const double amount :
        {invoice.tuitionFee, invoice.boardingFee, invoice.lunchFee, invoice.transportFee, invoice.activityFee,
            invoice.uniformFee, invoice.totalAmount, invoice.paidAmount, invoice.balanceDue}) {
        q.addBindValue(amount);
    }
    if (invoice.id > 0) {
        q.addBindValue(nonNullText(dueDate));
        q.addBindValue(nonNullText(invoice.status));
        q.addBindValue(invoice.id);
    } else {
        q.addBindValue(dueDate);
        q.addBindValue(orDefault(invoice.status, QStringLiteral("UNPAID")));
        q.addBindValue(invoice.invoiceNo);
        q.addBindValue(invoice.studentId);
        q.addBindValue(invoice.admissionNo);
        q.addBindValue(invoice.studentName);
        q.addBindValue(invoice.gradeLevel);
        q.addBindValue(invoice.stream);
        q.addBindValue(term);
        q.addBindValue(year);
        q.addBindValue(invoice.createdAt.isEmpty() ? nowIsoSeconds() : invoice.createdAt);
    }
    if (!execPrepared(q, error))
        return false;
    if (invoice.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("No fee invoice has the id %1.").arg(invoice.id));
        return false;
    }
    if (!logAudit(QStringLiteral("INVOICE_SAVED"),
            QStringLiteral("Invoice %1 for %2 (%3)")
                .arg(invoice.invoiceNo, invoice.studentName, invoice.admissionNo),
            error))
        return false;
    return tx.commit(error);
}

// ---- Bursary batches --------------------------------------------------------

int DatabaseManager::recordBursaryBatch(const QString &sponsor, const QString &reference,
    const QString &votehead, const QList<QPair<int, double>> &allocations, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canManageFees, error))
        return 0;
    const QString sponsorName = sponsor.trimmed();
    if (sponsorName.isEmpty() || allocations.isEmpty()) {
        setError(error, QStringLiteral("Sponsor name and at least one beneficiary allocation are required."));
        return 0;
    }
    if (!acceptTextLength(sponsorName, kMaxNameLength, QStringLiteral("The sponsor name"), error)
        || !acceptTextLength(
            reference.trimmed(), kMaxReferenceLength, QStringLiteral("The reference"), error))
        return 0;
    // Each row goes through the ledger's writer, which refuses a cheque
    // already credited; the rows of one batch are one cheque split between
    // its learners by the user's own allocation.
    const QSqlDatabase database = db();
    TransactionGuard tx(database, TransactionGuard::ReadThenWrite{});
    if (!tx.started(error)) {
        return 0;
    }

    const QString year = currentAcademicYear();
    const QString term = currentTerm();
    const QString date = Clock::todayIso();
    const QString head = votehead.trimmed().isEmpty() ? QStringLiteral("Tuition") : votehead.trimmed();
    const QString method = QStringLiteral("Bursary (%1)").arg(sponsorName);
    // A batch without a cheque or reference stores none on its rows (a
    // made-up one would stand at a place for every later batch); its audit
    // entry says so.
    const QString ref = reference.trimmed().isEmpty() ? QStringLiteral("BURSARY-BATCH") : reference.trimmed();
    const QString actor = actingUser().fullName;
    const QString recorder = actor.trimmed().isEmpty() ? QStringLiteral("Bursar") : actor;

    FeeLedgerWriter writer(database, actingUser());
    QStringList receipts;
    int count = 0;
    double total = 0.0;
    for (const auto &[learnerId, given] : allocations) {
        // Blank rows of the form (no learner, no amount) are passed over; an
        // amount that is no sane sum of money refuses the whole batch.
        if (learnerId <= 0 || given <= 0.0)
            continue;
        double amount = 0.0;
        if (!acceptMoneyAmount(
                given, AmountRule::Positive, &amount, error, QStringLiteral("A bursary amount")))
            return 0;
        // Numbered by the writer: a bursary is a receipt of the ledger's
        // one series, never a series of its own.
        FeeTransactionRecord row;
        row.studentId = learnerId;
        row.txType = QStringLiteral("PAYMENT");
        row.votehead = head;
        row.paymentMethod = method;
        row.referenceCode = reference.trimmed();
        row.amount = amount;
        row.term = term;
        row.academicYear = year;
        row.txDate = date;
        row.recordedBy = recorder;
        row.splitReference = count > 0;
        if (!writer.write(row, error))
            return 0; // the guard rolls the batch back
        receipts << row.receiptNo;
        ++count;
        total += amount;
    }
    if (count == 0) {
        setError(error, QStringLiteral("No positive beneficiary amounts were provided."));
        return 0;
    }
    if (!logAudit(QStringLiteral("BURSARY_BATCH"),
            QStringLiteral("%1 (%2): %3 learner(s), total %4, receipts %5")
                .arg(sponsorName, ref, QString::number(count), plainAmount(roundToCents(total)),
                    receipts.join(QStringLiteral(", "))),
            error))
        return 0;
    QString commitError;
    if (!tx.commit(&commitError)) {
        setError(error, commitError);
        return 0;
    }
    return count;
}

} // namespace orvanta
