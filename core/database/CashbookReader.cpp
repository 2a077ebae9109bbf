#include "core/database/CashbookReader.h"

#include <QSqlError>

namespace orvanta {

namespace {

// The same rows as the payments of feeTransactions() (a payment whose
// learner is gone is not listed there either) and the vouchers of
// schoolExpenses(); a voucher without a status is not cancelled.
constexpr char kCashbookPayments[] = "FROM fee_transactions f JOIN students s ON s.id = f.student_id "
                                     "WHERE f.tx_type = 'PAYMENT'";
constexpr char kCashbookVouchers[] = "FROM school_expenses e WHERE e.status IS NOT 'Cancelled'";

} // namespace

bool CashbookReader::open(const QString &connectionName, QString *error)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName);
    QSqlQuery totals(db);
    const QString totalsSql = QStringLiteral(
        "SELECT (SELECT COUNT(*) %1), (SELECT TOTAL(CAST(ROUND(f.amount * 100) AS INTEGER)) %1), "
        "(SELECT COUNT(*) %2), (SELECT TOTAL(CAST(ROUND(e.amount * 100) AS INTEGER)) %2)")
                                  .arg(QLatin1String(kCashbookPayments), QLatin1String(kCashbookVouchers));
    if (!totals.exec(totalsSql) || !totals.next()) {
        if (error)
            *error = totals.lastError().text();
        return false;
    }
    m_rowCount = totals.value(0).toLongLong() + totals.value(2).toLongLong();
    m_incomeCents = qint64(totals.value(1).toDouble());
    m_expenditureCents = qint64(totals.value(3).toDouble());
    totals.finish();

    // The rows come sorted by date, and the connection keeps its temporary
    // data in memory: the sort of a whole ledger would grow with the ledger.
    // For this one read it goes to a temporary file instead.
    QSqlQuery store(db);
    if (store.exec(QStringLiteral("PRAGMA temp_store")) && store.next())
        m_tempStore = store.value(0).toInt();
    store.finish();
    store.exec(QStringLiteral("PRAGMA temp_store = FILE"));
    m_connectionName = connectionName;
    m_rows = QSqlQuery(db);
    // Forward only: the driver then keeps no copy of the rows already read.
    m_rows.setForwardOnly(true);
    const QString rowsSql
        = QStringLiteral("SELECT 0, f.id, f.tx_date, f.receipt_no, f.votehead, s.full_name, s.admission_no, "
                         "f.payment_method, f.amount %1 "
                         "UNION ALL SELECT 1, e.id, e.expense_date, e.voucher_no, e.category, e.payee, '', "
                         "e.payment_mode, e.amount %2 ORDER BY 3 DESC, 1, 2 DESC")
              .arg(QLatin1String(kCashbookPayments), QLatin1String(kCashbookVouchers));
    if (!m_rows.exec(rowsSql)) {
        if (error)
            *error = m_rows.lastError().text();
        return false;
    }
    return true;
}

CashbookReader::~CashbookReader()
{
    if (m_connectionName.isEmpty())
        return;
    m_rows = QSqlQuery();
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA temp_store = %1").arg(m_tempStore));
}

bool CashbookReader::next()
{
    if (!m_rows.isActive() || !m_rows.next())
        return false;
    m_isPayment = m_rows.value(0).toInt() == 0;
    if (m_isPayment) {
        m_payment.id = m_rows.value(1).toInt();
        m_payment.txType = QStringLiteral("PAYMENT");
        m_payment.txDate = m_rows.value(2).toString();
        m_payment.receiptNo = m_rows.value(3).toString();
        m_payment.votehead = m_rows.value(4).toString();
        m_payment.fullName = m_rows.value(5).toString();
        m_payment.admissionNo = m_rows.value(6).toString();
        m_payment.paymentMethod = m_rows.value(7).toString();
        m_payment.amount = m_rows.value(8).toDouble();
    } else {
        m_expense.id = m_rows.value(1).toInt();
        m_expense.expenseDate = m_rows.value(2).toString();
        m_expense.voucherNo = m_rows.value(3).toString();
        m_expense.category = m_rows.value(4).toString();
        m_expense.payee = m_rows.value(5).toString();
        m_expense.paymentMode = m_rows.value(7).toString();
        m_expense.amount = m_rows.value(8).toDouble();
    }
    return true;
}

} // namespace orvanta
