#include "core/database/RestoreDiskUse.h"

#include "core/database/RestoreTidy.h"
#include "core/platform/SqliteFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace orvanta {

namespace {

// Room kept free beyond the estimate: the container's header and tags,
// SQLite's index file and the pages a schema pass adds.
constexpr qint64 kRestoreMarginBytes = 16 * 1024 * 1024;

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

RestoreDiskUse restoreDiskUse(const QString &school, const QString &backup)
{
    // What the disk has free counts the last restore's copy and old safety
    // backups as gone: they are, once its tidy ends.
    RestoreTidy::finish();
    const qint64 schoolBytes = QFileInfo(school).size() + QFileInfo(SqliteFileNames::logOf(school)).size();
    const qint64 backupBytes = QFileInfo(backup).size();
    RestoreDiskUse use;
    use.needed = schoolBytes                                          // the safety backup
        + backupBytes                                                 // the decrypted copy
        + backupBytes                                                 // the restored pages in the log
        + std::max<qint64>(backupBytes - QFileInfo(school).size(), 0) // the file grown
        + kRestoreMarginBytes;
    const QStorageInfo volume(QFileInfo(school).absolutePath());
    if (volume.isValid() && volume.isReady())
        use.available = volume.bytesAvailable();
    return use;
}

QString RestoreDiskUse::described() const
{
    if (available < 0)
        return QStringLiteral("about %1 of disk").arg(sizeText(needed));
    return QStringLiteral("about %1 of disk (%2 free)").arg(sizeText(needed), sizeText(available));
}

QString RestoreDiskUse::refusal() const
{
    return QStringLiteral("The restore needs about %1 of free disk beside the school while it runs (the "
                          "safety backup of the school, the backup's school and its pages written in), "
                          "and the disk has %2 free. Free %3 or more on that disk and try again; nothing "
                          "was restored.")
        .arg(sizeText(needed), sizeText(available), sizeText(needed - available));
}

} // namespace orvanta
