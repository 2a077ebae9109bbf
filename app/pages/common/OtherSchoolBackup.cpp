#include "app/pages/common/OtherSchoolBackup.h"

#include "app/RoleAccess.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/common/RestoreSchool.h"

#include "app/pages/common/ReplaceOpenSchool.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"

#include <QDir>

namespace orvanta {

namespace {

bool askAboutOtherSchool(QWidget *parent, const QString &other)
{
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Backup of Another School");
    request.text
        = QStringLiteral("This backup belongs to %1, but this computer holds %2.\n\nRestoring it "
                         "replaces every record of %2 with those of %1. Restore it anyway?")
              .arg(other, DatabaseManager::instance().setting(QStringLiteral("school_name")).trimmed());
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    return Prompt::ask(request) == QMessageBox::Yes;
}

} // namespace

bool confirmBackupOfOtherSchool(QWidget *parent, const QString &backupPath, bool *otherSchool)
{
    const QString other = DatabaseManager::instance().backupOfOtherSchool(backupPath);
    *otherSchool = !other.isEmpty();
    if (other.isEmpty())
        return true;
    return askAboutOtherSchool(parent, other);
}

bool restoreBackupOfSchool(QWidget *parent, const QString &backupPath, const QString &password,
    bool otherSchool, QString *error, bool *declined)
{
    DatabaseManager &db = DatabaseManager::instance();
    *declined = false;
    const auto restore = [&](bool accepted) {
        return replaceOpenSchool(
            parent,
            [&](QString *why) { return db.restoreEncryptedBackup(backupPath, password, accepted, why); },
            error);
    };
    if (restore(otherSchool))
        return true;
    // The header named this school, but the database inside does not.
    const QString inside = db.otherSchoolInBackup();
    if (otherSchool || inside.isEmpty())
        return false;
    if (!askAboutOtherSchool(parent, inside)) {
        *declined = true;
        return false;
    }
    error->clear();
    return restore(true);
}

// The one road of every restore (RestoreSchool.h), beside the steps it
// takes, which no page calls by itself.
QString restoreQuestionText(const RestoreDiskUse &disk)
{
    return QStringLiteral(
        "Restoring this backup will replace the school records currently open on this computer.\n"
        "An automatic safety backup of the current database will be saved first.\n"
        "While it runs, the restore takes %1 beside the school.\n\nProceed?")
        .arg(disk.described());
}

bool askBeforeCuttingBatches(QWidget *parent, const QString &action)
{
    return GuardianMessages::askBeforeCuttingBatches(parent, action,
        QStringLiteral("the summary is still shown when it ends, and nothing more of it is recorded in the "
                       "school put in place."));
}

bool userMayRestore(QWidget *parent)
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canRestoreBackup(role))
        return true;
    Prompt::warning(parent, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

RestoreEnd restoreSchoolFromBackup(QWidget *parent, const QString &backupPath,
    const std::function<bool(QString *password)> &password, const std::function<void()> &restored)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Pages open to bursars, links and handed-over files reach a restore:
    // the right is checked before anything is asked.
    if (!userMayRestore(parent))
        return RestoreEnd::Refused;
    if (!askBeforeCuttingBatches(parent, QStringLiteral("restore")))
        return RestoreEnd::Declined;
    bool otherSchool = false;
    if (!confirmBackupOfOtherSchool(parent, backupPath, &otherSchool))
        return RestoreEnd::Declined;
    // A disk that cannot hold the restore is told before the question: the
    // restore would refuse anyway, after the password. What earlier
    // restores left, which the restore sweeps as it starts, is swept first,
    // so that its room counts as free.
    db.sweepStaleStagingFiles();
    const RestoreDiskUse disk = restoreDiskUse(db.dbPath(), backupPath);
    if (!disk.fits()) {
        Prompt::warning(parent, QStringLiteral("Not Enough Disk Space"), disk.refusal());
        return RestoreEnd::Failed;
    }
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Confirm School Restore");
    request.text = restoreQuestionText(disk);
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    if (Prompt::ask(request) != QMessageBox::Yes)
        return RestoreEnd::Declined;
    QString typed;
    if (!password(&typed))
        return RestoreEnd::Declined;
    QString error;
    bool declined = false;
    if (!restoreBackupOfSchool(parent, backupPath, typed, otherSchool, &error, &declined)) {
        if (declined)
            return RestoreEnd::Declined;
        Prompt::warning(parent, QStringLiteral("Restore Failed"), error);
        return RestoreEnd::Failed;
    }
    if (restored)
        restored();
    // What the restore removed from the file, and the secrets it brought
    // that this computer cannot read, are said with the result.
    const QString note = db.importedFileNote();
    Prompt::information(parent, QStringLiteral("Restore Complete"),
        QStringLiteral("Successfully restored encrypted backup:\n%1\n\nThe school as it was before the "
                       "restore was saved as the safety backup:\n%2")
                .arg(QDir::toNativeSeparators(backupPath), QDir::toNativeSeparators(db.restoreSafetyBackupPath()))
            + (note.isEmpty() ? QString() : QStringLiteral("\n\n") + note));
    return RestoreEnd::Restored;
}

} // namespace orvanta
