#include "app/pages/common/OtherSchoolBackup.h"

#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"

namespace orvanta {

bool confirmBackupOfOtherSchool(QWidget *parent, const QString &backupPath, bool *otherSchool)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString other = db.backupOfOtherSchool(backupPath);
    *otherSchool = !other.isEmpty();
    if (other.isEmpty())
        return true;
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Backup of Another School");
    request.text = QStringLiteral("This backup belongs to %1, but this computer holds %2.\n\nRestoring it "
                                  "replaces every record of %2 with those of %1. Restore it anyway?")
                       .arg(other, db.setting(QStringLiteral("school_name")).trimmed());
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    return Prompt::ask(request) == QMessageBox::Yes;
}

} // namespace orvanta
