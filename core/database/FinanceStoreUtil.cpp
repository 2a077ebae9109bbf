/*
 * Checks and formats the money amounts, stock counts and running numbers of the finance stores. An
 * amount is rounded first and judged afterwards, so the value that passes is exactly the one
 * handed back. The functions share no state, and a refusal reports its reason through setError.
 */
#include "core/database/FinanceStoreUtil.h"

#include "core/database/SqlUtil.h"

#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace orvanta {

QString paddedRunningNumber(qint64 number)
{
    // Four is a minimum width: 7 gives "0007", while 12345 keeps all five digits.
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

double roundToCents(double amount)
{
    // + 0.0 turns the -0.0 of a settled account into 0.0.
    return std::round(amount * 100.0) / 100.0 + 0.0;
}

bool acceptMoneyAmount(
    double amount, AmountRule rule, double *stored, QString *error, const QString &what, double bound)
{
    const double cents = std::isfinite(amount) ? roundToCents(amount) : amount;
    const bool positive = rule == AmountRule::Positive;
    const bool signedAmount = rule == AmountRule::Signed;
    // Finiteness is tested again because a huge finite amount can overflow when multiplied by 100.
    // With -0.004, cents is 0.0, which NotNegative accepts and Positive refuses.
    const bool inRange = std::isfinite(cents) && std::fabs(cents) <= bound
        && (signedAmount || (positive ? cents > 0.0 : cents >= 0.0));
    if (!inRange) {
        const QString highest = QLocale(QLocale::English, QLocale::UnitedStates).toString(bound, 'f', 2);
        if (signedAmount)
            setError(error, QStringLiteral("%1 must be a number from -%2 to %2.").arg(what, highest));
        else
            setError(error,
                QStringLiteral("%1 must be a number from %2 to %3.")
                    .arg(what, positive ? QStringLiteral("0.01") : QStringLiteral("0.00"), highest));
        return false;
    }
    // A null `stored` only checks the amount; a refusal leaves the target untouched.
    if (stored)
        *stored = cents;
    return true;
}

QString plainAmount(double amount)
{
    return QString::number(amount, 'f', 2);
}

bool acceptStockCount(qint64 count, qint64 least, QString *error, const QString &what)
{
    if (count >= least && count <= kMaxStockCount)
        return true;
    setError(error,
        QStringLiteral("%1 must be a whole number from %2 to %3.")
            .arg(what, QString::number(least), QLocale(QLocale::English).toString(kMaxStockCount)));
    return false;
}

bool isInactiveStaffStatus(const QString &status)
{
    // " inactive " matches; an empty status does not.
    return status.trimmed().compare(QLatin1String("Inactive"), Qt::CaseInsensitive) == 0;
}

} // namespace orvanta
