#include "core/database/DamageFinding.h"

#include "core/platform/Clock.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SqliteFileNames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvanta {

namespace {

// The identity of the file at `path` on its disk, which a rename keeps and a
// file put in its place does not have; empty when it cannot be told.
QString fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat facts
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(facts.st_dev)).arg(quint64(facts.st_ino));
#else
    const QFileInfo info(path);
    return info.exists() ? info.birthTime().toUTC().toString(Qt::ISODateWithMs) : QString();
#endif
}

// Bounds a kept finding's file: what was found is five lines at most.
constexpr qint64 kMostFindingBytes = 64 * 1024;

} // namespace

namespace DamageFinding {

QString keptBeside(const QString &school)
{
    return school + QStringLiteral(".finding");
}

bool keep(const QString &school, const QString &finding)
{
    const QString identity = fileIdentity(school);
    if (identity.isEmpty() || finding.isEmpty())
        return false;
    const QJsonObject kept{{QStringLiteral("path"), QFileInfo(school).absoluteFilePath()},
        {QStringLiteral("file"), identity}, {QStringLiteral("found"), finding},
        {QStringLiteral("foundAt"), Clock::now().toUTC().toString(Qt::ISODate)}};
    // The user's alone, and at its own name, never through a link there.
    return PrivateFiles::writeOwnFile(keptBeside(school), QJsonDocument(kept).toJson());
}

QString keptFor(const QString &school)
{
    const QString beside = keptBeside(school);
    if (!QFileInfo::exists(school))
        return QString();
    // Only a plain file of a finding's size is read: a link, a FIFO or a
    // device at its name is never followed or waited on, and counts as a
    // finding that cannot be read, which only a full check clears.
    QByteArray bytes;
    const PrivateFiles::SmallFileRead read = PrivateFiles::readOwnSmallFile(beside, kMostFindingBytes, &bytes,
        nullptr, {school, SqliteFileNames::logOf(school), SqliteFileNames::indexOf(school)});
    if (read == PrivateFiles::SmallFileRead::Missing)
        return QString();
    const QString unreadable
        = QStringLiteral("A finding of damage kept beside the school in %1 could not be read.")
              .arg(QFileInfo(beside).fileName());
    if (read != PrivateFiles::SmallFileRead::Read)
        return unreadable;
    const QJsonObject kept = QJsonDocument::fromJson(bytes).object();
    const QString identity = kept.value(QStringLiteral("file")).toString();
    const QString found = kept.value(QStringLiteral("found")).toString();
    if (identity.isEmpty() || found.isEmpty())
        return unreadable;
    const QString now = fileIdentity(school);
    if (now.isEmpty())
        return unreadable;
    // Another file stands at the school's name: the finding was about the
    // one it replaced.
    if (now != identity) {
        clear(school);
        return QString();
    }
    return found;
}

void clear(const QString &school)
{
    QFile::remove(keptBeside(school));
}

} // namespace DamageFinding

} // namespace orvanta
