#pragma once

#include "core/records/FinanceRecords.h"

#include <QSqlQuery>
#include <QString>

namespace orvanta {

// The school cashbook read straight from the database, a row at a time: the
// fee payments (type "PAYMENT" only) and the expense vouchers that are not
// cancelled, newest date first; on one date the payments come before the
// vouchers, each newest record first. A whole ledger runs to hundreds of
// thousands of rows, and a report of it never holds more than the current one.
class CashbookReader
{
public:
    CashbookReader() = default;
    ~CashbookReader();
    CashbookReader(const CashbookReader &) = delete;
    CashbookReader &operator=(const CashbookReader &) = delete;

    // Reads the totals and starts the rows on the named connection; false
    // with the driver's text when either query fails.
    bool open(const QString &connectionName, QString *error = nullptr);

    qint64 rowCount() const { return m_rowCount; }
    // Summed in whole cents, so a long ledger adds up exactly.
    qint64 incomeCents() const { return m_incomeCents; }
    qint64 expenditureCents() const { return m_expenditureCents; }

    // The next row: a payment (only the fields a cashbook prints) or a
    // voucher. False after the last row. The records stay valid until the
    // next call.
    bool next();
    bool isPayment() const { return m_isPayment; }
    const FeeTransactionRecord &payment() const { return m_payment; }
    const SchoolExpenseRecord &expense() const { return m_expense; }

private:
    QSqlQuery m_rows;
    QString m_connectionName; // set while the temporary store is switched
    int m_tempStore = 0;
    qint64 m_rowCount = 0;
    qint64 m_incomeCents = 0;
    qint64 m_expenditureCents = 0;
    bool m_isPayment = false;
    FeeTransactionRecord m_payment;
    SchoolExpenseRecord m_expense;
};

} // namespace orvanta
