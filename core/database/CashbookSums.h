#pragma once

class QSqlDatabase;

namespace orvanta {

// The two sums of the cashbook position, read through any connection to the
// school (DatabaseManager's own, or one a thread opened for itself so that
// the sums run off the window's thread). 0 when the query fails.
namespace CashbookSums {

// Every PAYMENT of the fee ledger, of every term and year.
double feeReceiptsOn(const QSqlDatabase &database);
// Every expense voucher that is not cancelled.
double expensesOn(const QSqlDatabase &database);

} // namespace CashbookSums

} // namespace orvanta
