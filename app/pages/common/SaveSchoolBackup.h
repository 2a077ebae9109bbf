#pragma once

#include "core/database/DatabaseManager.h"
#include "core/ui/TransactionProgress.h"

#include <QString>

class QWidget;

namespace orvanta {

// The one way a page saves a full encrypted backup of the open school at
// `path` (the store's createEncryptedBackup): a progress box over `parent`
// stands from the first step to the backup's record in the school, and goes
// on painting and answering the portal while the school is sealed off the
// window's thread, instead of the window standing still for seconds.
[[nodiscard]] inline bool saveSchoolBackup(
    QWidget *parent, const QString &path, const QString &password, QString *error, QString *note)
{
    TransactionProgress progress(QStringLiteral("Saving the encrypted school backup..."),
        QStringLiteral("Create Encrypted Backup"), QStringLiteral("backupProgress"), parent);
    const bool saved = DatabaseManager::instance().createEncryptedBackup(path, password, error, note);
    progress.close();
    return saved;
}

} // namespace orvanta
