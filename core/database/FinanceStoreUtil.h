#pragma once

#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// A running number in decimal, left-padded with '0' to at least four digits.
QString paddedRunningNumber(qint64 number);

// The largest amount of money one form or request may carry, in the
// school's currency: far above any fee, salary or voucher of a school, and
// low enough that sums of many of them stay exact to the cent in a double.
inline constexpr double kMaxMoneyAmount = 100000000.0;

// What an amount from a form or request may be.
enum class AmountRule {
    Positive,    // above zero once rounded to cents (a payment, a voucher)
    NotNegative, // zero allowed (a price, an allowance)
    Signed,      // either sign (a computed net figure)
};

// An amount from a form or request as it is stored: rounded to cents. False,
// with "<what> must be ..." in `error`, when it is not a finite number, lies
// beyond kMaxMoneyAmount, or breaks `rule` (5e-324 rounds to 0.00 and is no
// positive amount). The store checks every amount it takes through here, so
// the desktop forms and the portal refuse the same values.
// `bound` replaces kMaxMoneyAmount for the few values that are worth more
// than any payment (an asset register's buildings and land).
bool acceptMoneyAmount(double amount, AmountRule rule, double *stored, QString *error,
    const QString &what = QStringLiteral("Amount"), double bound = kMaxMoneyAmount);

// Money rounded to cents, halves away from zero (0.125 gives 0.13).
double roundToCents(double amount);

// Amounts in audit details and messages: two decimals, no grouping.
QString plainAmount(double amount);

// The largest count the store keeps for one item, in a quantity moved, a
// stock held or a reorder level: the desktop form's bound. A count beyond
// it is a typing slip or a hostile request, and counts near the limits of
// an integer would wrap when added.
inline constexpr qint64 kMaxStockCount = 1000000;

// A store count from a form or request. False, with "<what> must be a whole
// number from <least> to 1,000,000." in `error`, when it lies outside that
// range. The desktop and the portal both reach the store through here.
[[nodiscard]] bool acceptStockCount(qint64 count, qint64 least, QString *error, const QString &what);

// The staff status that takes a member out of the payroll and off sign-in.
bool isInactiveStaffStatus(const QString &status);

} // namespace orvanta
