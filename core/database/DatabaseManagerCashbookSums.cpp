#include "core/database/CashbookSums.h"

#include "core/database/FinanceStoreUtil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace orvanta::CashbookSums {

double feeReceiptsOn(const QSqlDatabase &database)
{
    // Every ledger row belongs to a learner on the register (the foreign key
    // removes a learner's rows with the learner), so no join is needed and the
    // sum is read from the type index alone.
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral(
            "SELECT COALESCE(SUM(amount), 0.0) FROM fee_transactions WHERE tx_type = 'PAYMENT'"))
        || !q.next()) {
        return 0.0;
    }
    return roundToCents(q.value(0).toDouble());
}

double expensesOn(const QSqlDatabase &database)
{
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COALESCE(SUM(amount), 0.0) FROM school_expenses "
                               "WHERE status <> 'Cancelled'"))
        || !q.next()) {
        return 0.0;
    }
    return roundToCents(q.value(0).toDouble());
}

} // namespace orvanta::CashbookSums
