#pragma once

#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// The next number of a series that follows a table's AUTOINCREMENT ids: one
// above the highest id the table has ever handed out (its sqlite_sequence
// entry), so a number is never given twice, not even after rows were
// deleted. Falls back to the highest id in use when the sequence cannot be
// read; 1 for a table that never held a row.
qint64 nextRunningNumber(const QSqlDatabase &db, const char *table);

// A running number in decimal, left-padded with '0' to at least four digits.
QString paddedRunningNumber(qint64 number);

// Money rounded to cents, halves away from zero (0.125 gives 0.13).
double roundToCents(double amount);

// Amounts in audit details and messages: two decimals, no grouping.
QString plainAmount(double amount);

// The staff status that takes a member out of the payroll and off sign-in.
bool isInactiveStaffStatus(const QString &status);

} // namespace orvanta
