#include "core/platform/GeneratedFiles.h"

#include "core/platform/AppIdentity.h"
#include "core/platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta::GeneratedFiles {

namespace {

QString folderName()
{
    const QString base = QString(AppIdentity::productName).toLower();
#ifdef Q_OS_UNIX
    // The system's temporary folder is shared by every user of the machine.
    return QStringLiteral("%1-%2").arg(base).arg(uint(geteuid()));
#else
    return base;
#endif
}

QString freshFolder()
{
    QTemporaryDir dir(temporaryFolder() + QStringLiteral("/") + folderName() + QStringLiteral("-XXXXXX"));
    if (!dir.isValid())
        return QString();
    // The desktop's viewer may still read a file after the program ends.
    dir.setAutoRemove(false);
    return dir.path();
}

} // namespace

QString temporaryFolder()
{
    // Qt answers a TMPDIR that does not exist with an empty path. One that
    // exists but is no folder is kept: writing there fails and says so.
    const QString named = QDir::tempPath();
    if (!named.isEmpty() && QFileInfo::exists(named) && !QDir(named).isRoot())
        return named;
#ifdef Q_OS_UNIX
    return QStringLiteral("/tmp");
#else
    const QString windowsTemp
        = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) + QStringLiteral("/Temp");
    return QFileInfo(windowsTemp).isDir() ? windowsTemp : QDir::homePath();
#endif
}

QString privateFolder(QString *error)
{
    const QString path = temporaryFolder() + QStringLiteral("/") + folderName();
    // Ours and nobody else's, or a fresh one: a name another user took in the
    // shared folder is never used.
    if (PrivateFiles::ensureOwnFolder(path))
        return path;
    static QString fallback;
    if (fallback.isEmpty() || !PrivateFiles::isOwnFolder(fallback))
        fallback = freshFolder();
    if (fallback.isEmpty() && error)
        *error = QStringLiteral("Cannot create a private folder under %1").arg(temporaryFolder());
    return fallback;
}

QString documentsFolder(QString *error)
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString path = QDir(documents).filePath(QString(AppIdentity::productName));
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return path;
    if (error)
        *error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(path));
    return QString();
}

QString safeFileName(const QString &text, const QString &fallback)
{
    static const QRegularExpression unsafe(QStringLiteral("[^\\p{L}\\p{N}\\p{M}._-]+"));
    QString name = text.normalized(QString::NormalizationForm_C);
    name.replace(unsafe, QStringLiteral("_"));
    // No hidden file and no "." or ".."; Windows drops trailing dots.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    constexpr int maxBytes = 120;
    while (name.toUtf8().size() > maxBytes)
        name.chop(1);
    // Cutting may leave half of a surrogate pair.
    if (!name.isEmpty() && name.back().isHighSurrogate())
        name.chop(1);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('_')))
        name.chop(1);
    if (name.isEmpty())
        return fallback;
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (device.match(name).hasMatch())
        name.prepend(QLatin1Char('_'));
    return name;
}

bool writeTextFile(const QString &path, const QString &text, bool byteOrderMark, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    if (byteOrderMark)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    return writeAndCommit(file, bytes, error);
}

bool writeSpreadsheetCsv(const QString &path, const QString &text, QString *error)
{
    return writeTextFile(path, text, true, error);
}

bool writeAndCommit(QSaveFile &file, const QByteArray &bytes, QString *error)
{
    const auto reasonOf = [&]() { return writeFailureReason(file, bytes.size()); };
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        file.cancelWriting();
        return false;
    };
    // The rest of a short write is written again, so the step that stops
    // reports its own error; the bytes are pushed out before the commit,
    // whose own failure keeps no reason.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            return fail(reasonOf());
        written += step;
    }
    if (!file.flush())
        return fail(reasonOf());
    if (file.commit())
        return true;
    const QString reason = reasonOf();
    if (error)
        *error = reason;
    return false;
}

QString writeFailureReason(const QFileDevice &file, qint64 bytesNeeded)
{
    // QFile passes on a short write (a disk that fills up part way) without
    // a reason, and QSaveFile's commit often has none either; then the disk's
    // state names the usual causes.
    const QString reason = file.errorString();
    if (!reason.isEmpty() && reason != QLatin1String("Unknown error"))
        return reason;
    const QStorageInfo volume(QFileInfo(file.fileName()).absolutePath());
    if (volume.isValid() && volume.bytesAvailable() <= bytesNeeded)
        return QStringLiteral("No space left on device");
    if (volume.isValid() && volume.isReadOnly())
        return QStringLiteral("Read-only file system");
    return QStringLiteral("The file could not be completed on disk; check that the folder may be "
                          "written and the disk has space.");
}

} // namespace orvanta::GeneratedFiles
