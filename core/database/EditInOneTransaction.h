#pragma once

#include "core/database/ChangedSinceRead.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"

#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// The save of every edit form: the row as it stands is read in the save's
// own transaction, each field the form holds is passed through the
// ChangedSinceRead rule, and the merged record is written and committed in
// that transaction, so nothing comes between the comparison and the write.
// `readStored()` gives the row as it stands now (another id when it is
// gone: deleted meanwhile, the save refuses naming the record by `kind` and
// `recordName` and never writes it anew); `compare(check, merged, stored)`
// passes the fields; `write(merged, error)` stores the merged record.
template <typename Record, typename ReadStored, typename Compare, typename Write>
[[nodiscard]] bool saveEditInOneTransaction(const QSqlDatabase &database, const Record &edited,
    const QString &recordName, const char *kind, ReadStored readStored, Compare compare, Write write,
    QString *error)
{
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    const Record stored = readStored();
    if (edited.id <= 0 || stored.id != edited.id) {
        setError(error, recordGoneText(QLatin1String(kind), recordName));
        return false;
    }
    Record merged = edited;
    ChangedSinceRead check(recordName);
    compare(check, merged, stored);
    if (!check.holds(error) || !write(merged, error))
        return false;
    return tx.commit(error);
}

} // namespace orvanta
