#include "core/database/IdentityHolders.h"

#include "core/database/SqlUtil.h"

#include <QSqlQuery>
#include <QStringList>

namespace orvanta {

QList<IdentityHolder> identityHolders(
    const QSqlDatabase &database, const IdentityColumn &where, const QString &written, int exceptId, bool *ok)
{
    if (ok)
        *ok = true;
    QList<IdentityHolder> holders;
    const QString key = identityKey(where.kind, written);
    if (key.isEmpty())
        return holders;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // The table and column names are the program's own, never a user's.
    q.prepare(
        QStringLiteral("SELECT id, %2, %3 FROM %1 WHERE identity_key(?, %2) = ? AND id <> ? ORDER BY id")
            .arg(QLatin1String(where.table), QLatin1String(where.column),
                where.nameColumn ? QLatin1String(where.nameColumn) : QLatin1String("''")));
    q.addBindValue(identityKindName(where.kind));
    q.addBindValue(key);
    q.addBindValue(exceptId);
    const bool read = q.exec() && forEachRow(q, [&] {
        holders.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    });
    if (!read) {
        if (ok)
            *ok = false;
        return {};
    }
    return holders;
}

namespace {

QString named(const IdentityHolder &holder)
{
    return holder.name.trimmed().isEmpty()
        ? QStringLiteral("\"%1\"").arg(holder.written)
        : QStringLiteral("%1 (%2)").arg(holder.name.trimmed(), holder.written);
}

} // namespace

QString identityTakenText(const QString &what, const QString &written, const QList<IdentityHolder> &holders)
{
    QStringList names;
    for (const IdentityHolder &holder : holders)
        names << named(holder);
    return QStringLiteral(
        "%1 \"%2\" is already held by %3: the same %4 however it is spelt. Open that record, "
        "or give this one another.")
        .arg(what, written.trimmed(), names.join(QStringLiteral(" and ")), what.toLower());
}

QString identityTwinsText(const QString &what, const QString &written, const QList<IdentityHolder> &holders)
{
    QStringList names;
    for (const IdentityHolder &holder : holders)
        names << named(holder);
    return QStringLiteral("%1 \"%2\" names %3 records: %4. Nothing was taken for either; correct one of them "
                          "so each has its own.")
        .arg(what, written.trimmed(), QString::number(holders.size()), names.join(QStringLiteral("; ")));
}

bool identityFree(const QSqlDatabase &database, const IdentityColumn &where, const QString &what,
    const QString &written, int exceptId, QString *error)
{
    bool ok = true;
    const QList<IdentityHolder> holders = identityHolders(database, where, written, exceptId, &ok);
    if (!ok) {
        setError(error,
            QStringLiteral("The %1s in use could not be read; nothing was saved.").arg(what.toLower()));
        return false;
    }
    if (holders.isEmpty())
        return true;
    setError(error, identityTakenText(what, written, holders));
    return false;
}

} // namespace orvanta
