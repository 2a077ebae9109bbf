#pragma once

#include <QString>

class QWidget;

namespace orvanta {

// Another school's backup would put a stranger's records in place of this
// school's: the user is asked first, naming both schools, with No unless
// they say otherwise. False when the restore must not go on; `otherSchool`
// is set when the backup is another school's and the user agreed.
bool confirmBackupOfOtherSchool(QWidget *parent, const QString &backupPath, bool *otherSchool);

// Restores the backup (DatabaseManager::restoreEncryptedBackup). A header can
// name this school over another school's database: when the restore finds
// another school's name inside, the same question is asked with that name,
// and on Yes the restore runs again. False with `error`, or with `declined`
// set when the user said No (nothing to report then).
bool restoreBackupOfSchool(QWidget *parent, const QString &backupPath, const QString &password,
    bool otherSchool, QString *error, bool *declined);

} // namespace orvanta
