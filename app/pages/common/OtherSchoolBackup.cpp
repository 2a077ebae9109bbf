#include "app/pages/common/OtherSchoolBackup.h"

#include "app/pages/common/ReplaceOpenSchool.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"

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

} // namespace orvanta
