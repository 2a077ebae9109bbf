#pragma once

#include "core/database/RestoreDiskUse.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvanta {

// How a restore ended; the caller reloads only after Restored.
enum class RestoreEnd {
    Restored,
    Refused,  // the signed-in user may not restore (told "Access Restricted")
    Declined, // a question was answered No, or the password was not given
    Failed,   // told "Restore Failed" with the reason
};

// The one road of every restore of a backup over the open school, whichever
// page or link starts it: the right checked first, then "Backup of Another
// School" when it is one, then a disk too small for it (refused, naming
// the room it needs), then "Confirm School Restore" (No unless the user
// says otherwise, with the disk it takes), then the password, then the
// restore, and its result naming the safety backup that holds the school
// as it was. `password` gives the password (a page's field, or a question;
// false: not given, the restore ends). `restored` runs between the restore
// and its result box, so the page shows the restored school under it. A
// second road with a question of its own cannot be written: the steps are
// private to it.
[[nodiscard]] RestoreEnd restoreSchoolFromBackup(QWidget *parent, const QString &backupPath,
    const std::function<bool(QString *password)> &password, const std::function<void()> &restored = {});

// Whether the signed-in user may restore; told "Access Restricted" when not.
// A page asks it before its own first dialog (the file picker).
[[nodiscard]] bool userMayRestore(QWidget *parent);

// Before a school is put in place of the open one (`action`: "restore",
// "open the sandbox"): the question about batches of messages under way,
// which the replacement cuts. True when none runs or the user said Yes.
[[nodiscard]] bool askBeforeCuttingBatches(QWidget *parent, const QString &action);

// The question every restore asks before anything is replaced, with the
// disk the restore takes while it runs.
QString restoreQuestionText(const RestoreDiskUse &disk);

} // namespace orvanta
