#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QString>

namespace orvanta {

namespace CashbookCsv {

// The cashbook as CSV text: the header, one RECEIPT line per PAYMENT among
// `transactions` (other types are left out), then one EXPENSE line per
// voucher, cancelled ones included. Text values are quoted and formula-safe;
// amounts have two decimals, a point and no grouping.
QString text(const QList<FeeTransactionRecord> &transactions, const QList<SchoolExpenseRecord> &vouchers);

// Writes that text as UTF-8 without a byte-order mark. The file is written
// beside the target and renamed into place, so a failed write leaves an
// earlier file whole; false with the reason in `error`.
bool write(const QString &path, const QList<FeeTransactionRecord> &transactions,
    const QList<SchoolExpenseRecord> &vouchers, QString *error = nullptr);

} // namespace CashbookCsv

} // namespace orvanta
