#include "core/database/FinanceStoreUtil.h"

#include "core/database/SqlUtil.h"

#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace orvanta {

qint64 nextRunningNumber(const QSqlDatabase &db, const char *table)
{
    const QString name = QString::fromLatin1(table);
    qint64 highest = 0;
    QSqlQuery q(db);
    // sqlite_sequence exists only once some AUTOINCREMENT table has had a
    // row; a failing read here simply leaves the highest id in use.
    q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        highest = q.value(0).toLongLong();
    q.finish();
    if (q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM %1").arg(name)) && q.next())
        highest = std::max(highest, q.value(0).toLongLong());
    return highest + 1;
}

QString paddedRunningNumber(qint64 number)
{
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
    return status.trimmed().compare(QLatin1String("Inactive"), Qt::CaseInsensitive) == 0;
}

} // namespace orvanta
