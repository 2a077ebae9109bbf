#include "app/pages/backup/BackupAndPeriodPage.h"

namespace orvanta {

BackupAndPeriodPage::BackupAndPeriodPage(QWidget *parent)
    : PlaceholderPage(
        QStringLiteral("BackupAndPeriodPage"), QStringLiteral("Backup & Period Closing"), parent)
{ }

void BackupAndPeriodPage::openExternalFile(const QString &path)
{
    recordOperation(QStringLiteral("openExternalFile(%1)").arg(path));
}

void BackupAndPeriodPage::refresh()
{
    recordOperation(QStringLiteral("refresh"));
}

} // namespace orvanta
