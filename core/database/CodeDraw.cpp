/*
 * Runs one prepared lookup again for each candidate; nothing is reserved, so the code returned was
 * free only as of its lookup.
 */
#include "core/database/CodeDraw.h"

#include "core/database/SqlUtil.h"

#include <QSqlQuery>

namespace orvanta {

QString drawFreeCode(const QSqlDatabase &db, const char *table, const char *column,
    const std::function<QString(int attempt)> &draw, int maxAttempts, QString *error)
{
    QSqlQuery probe(db);
    // SQL binds values, not identifiers, so both names go into the text.
    probe.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1")
                      .arg(QLatin1String(table), QLatin1String(column)));
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const QString candidate = draw(attempt);
        if (candidate.isEmpty()) {
            setError(error, QStringLiteral("Could not generate a new code."));
            return QString();
        }
        probe.addBindValue(candidate);
        if (!execPrepared(probe, error))
            return QString();
        const bool taken = probe.next();
        // Releases the read but keeps the statement prepared for the next candidate.
        probe.finish();
        if (!taken)
            return candidate;
    }
    // A maxAttempts of 0 comes straight here without a draw.
    setError(error, QStringLiteral("No free code is left to hand out; try again."));
    return QString();
}

} // namespace orvanta
