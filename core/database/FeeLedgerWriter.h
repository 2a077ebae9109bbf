#pragma once

#include "core/database/AuditChain.h"
#include "core/records/FinanceRecords.h"
#include "core/records/UserAccount.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace orvanta {

// Writes fee transactions to the ledger, each with its receipt number (when
// it has none) and its audit entry, as one user. A batch keeps one writer
// inside its transaction: the insert is prepared once, and the next receipt
// number is carried from one record to the next while the newest ledger row
// is the writer's own (read again when another writer added one meanwhile);
// the audit chain's head is carried the same way (AuditAppender).
class FeeLedgerWriter
{
public:
    FeeLedgerWriter(const QSqlDatabase &database, const UserAccount &actor);

    // Fills the record's receipt number, recorder, date and id; false with
    // the reason when it was not stored. Runs only inside a transaction on
    // the connection (refused otherwise): a false after the row was written
    // (its audit entry refused) leaves the row for that transaction to undo.
    [[nodiscard]] bool write(FeeTransactionRecord &record, QString *error = nullptr);

private:
    QSqlDatabase m_database;
    QString m_recordedBy;
    QSqlQuery m_insert;
    bool m_prepared = false;
    qint64 m_nextNumber = 0; // 0 while not read
    qint64 m_lastId = 0;     // the newest row this writer wrote
    QSqlQuery m_newest;
    bool m_newestPrepared = false;
    AuditAppender m_audit;
};

} // namespace orvanta
