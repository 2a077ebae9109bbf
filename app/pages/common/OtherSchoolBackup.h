#pragma once

#include <QString>

class QWidget;

namespace orvanta {

// Another school's backup would put a stranger's records in place of this
// school's: the user is asked first, naming both schools, with No unless
// they say otherwise. False when the restore must not go on; `otherSchool`
// is set when the backup is another school's and the user agreed.
bool confirmBackupOfOtherSchool(QWidget *parent, const QString &backupPath, bool *otherSchool);

} // namespace orvanta
