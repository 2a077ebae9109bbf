// The workstation key and the "enc:v1:" setting values.
#include "core/security/SecurityUtils.h"

#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SqliteFileNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvanta {

namespace {

constexpr int kSecretLength = 32;
constexpr char kSettingPrefix[] = "enc:v1:";

// Both constants take part in the workstation key: changing either makes
// every stored secret of every school unreadable.
constexpr char kWorkstationLabel[] = "OrvantaWorkstation";
static_assert(sizeof(kWorkstationLabel) - 1 == 18, "the workstation label has 18 characters");
constexpr char kFallbackMachineId[] = "orvanta-unknown-machine";
static_assert(sizeof(kFallbackMachineId) - 1 == 23, "the fallback machine id has 23 characters");

QByteArray &cachedKey()
{
    static QByteArray key;
    return key;
}

QByteArray machineIdentity()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    if (id.isEmpty())
        id = QByteArray(kFallbackMachineId);
    return id;
}

bool keyFileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The most a key file holds: 64 hex digits and a line end, with room to
// spare. The file is read as the program's own records are: a regular file,
// not followed through a link, within the bound; a FIFO, a device or a link
// to /dev/zero never blocks the start or fills its memory.
constexpr qint64 kMostKeyFileBytes = 512;

// Whether the last read of the key file found it damaged (it stands, as a
// file or as something else, and holds no key).
bool &keyFileDamaged()
{
    static bool damaged = false;
    return damaged;
}

bool readSecret(const QString &path, QByteArray *secret, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray content;
    QString reason;
    // A hard-linked snapshot of the folder (`cp -al`, as snapshot tools
    // make) gives the key file a second name: that is no damage, and taking
    // it for damage would offer to set aside the key every stored secret
    // needs. Only the school beside it (whose descriptor this process must
    // never close) is refused whatever its names.
    const QString school = QFileInfo(path).absolutePath() + QStringLiteral("/orvanta_standalone.sqlite3");
    switch (PrivateFiles::readOwnSmallFile(path, kMostKeyFileBytes, &content, &reason,
        {school, SqliteFileNames::logOf(school), SqliteFileNames::indexOf(school)})) {
    case PrivateFiles::SmallFileRead::Read:
        break;
    case PrivateFiles::SmallFileRead::Missing:
        setError(error, QStringLiteral("The workstation key file %1 cannot be read.").arg(shown));
        return false;
    case PrivateFiles::SmallFileRead::Refused:
        keyFileDamaged() = true;
        setError(error,
            QStringLiteral("The workstation key file %1 is damaged: %2")
                .arg(shown, reason.isEmpty() ? QStringLiteral("it is not a key file.") : reason));
        return false;
    }
    const QByteArray decoded = QByteArray::fromHex(content.trimmed());
    if (decoded.size() != kSecretLength || decoded.toHex() != content.trimmed().toLower()) {
        keyFileDamaged() = true;
        setError(
            error, QStringLiteral("The workstation key file %1 is damaged: it holds no key.").arg(shown));
        return false;
    }
    *secret = decoded;
    return true;
}

enum class CreateResult { Created, AlreadyExists, Failed };

// Puts a complete key file in place without ever replacing one: the secret is
// written to a new file that is owner-only from the moment it exists, synced,
// and only then given its name.
CreateResult createSecretFile(const QString &path, const QByteArray &secret)
{
    static int counter = 0;
    const QByteArray hex = secret.toHex();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString tempPath
            = QStringLiteral("%1.%2-%3.tmp")
                  .arg(path, QString::number(QCoreApplication::applicationPid()), QString::number(++counter));
        QFile temp(tempPath);
        // NewOnly is O_CREAT|O_EXCL, and the mode is given to that same call:
        // no window in which the file has the default permissions.
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (keyFileExists(tempPath))
                continue;
            return CreateResult::Failed;
        }
        bool written = temp.write(hex) == hex.size() && temp.flush();
#ifdef Q_OS_UNIX
        written = written && ::fsync(temp.handle()) == 0;
#endif
        temp.close();
        written = written && temp.error() == QFileDevice::NoError;
        if (!written) {
            QFile::remove(tempPath);
            return CreateResult::Failed;
        }
        // QFile::rename refuses an existing target (atomically on Linux through
        // renameat2 with RENAME_NOREPLACE), so a key file made meanwhile by
        // another instance wins and this one is dropped.
        if (QFile::rename(tempPath, path))
            return CreateResult::Created;
        QFile::remove(tempPath);
        return keyFileExists(path) ? CreateResult::AlreadyExists : CreateResult::Failed;
    }
    return CreateResult::Failed;
}

} // namespace

namespace SecurityUtils {

QString workstationKeyFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share/Orvanta");
    return folder + QStringLiteral("/.workstation.key");
}

QByteArray workstationKey(QString *error)
{
    QByteArray &cache = cachedKey();
    if (!cache.isEmpty())
        return cache;

    const QString path = workstationKeyFilePath();
    // The data folder is the user's alone, whoever makes it first.
    (void)PrivateFiles::ensureOwnFolder(QFileInfo(path).absolutePath());

    // A key file that exists is only ever read. Replacing a damaged one would
    // silently turn every secret stored under it into an empty value.
    QByteArray secret;
    keyFileDamaged() = false;
    if (keyFileExists(path)) {
        if (!readSecret(path, &secret, error))
            return QByteArray();
    } else {
        secret = randomBytes(kSecretLength);
        if (secret.size() != kSecretLength) {
            setError(error, QStringLiteral("Cannot generate a workstation key."));
            return QByteArray();
        }
        switch (createSecretFile(path, secret)) {
        case CreateResult::Created:
            break;
        case CreateResult::AlreadyExists:
            if (!readSecret(path, &secret, error))
                return QByteArray();
            break;
        case CreateResult::Failed:
            // A key that lived only for this process would make every value
            // saved now unreadable after the next start.
            setError(error, QStringLiteral("Cannot create the workstation key file."));
            return QByteArray();
        }
    }

    const QByteArray key = hmacSha256(secret, QByteArray(kWorkstationLabel) + machineIdentity());
    if (key.size() != kSecretLength) {
        setError(error, QStringLiteral("Cannot compute the workstation key."));
        return QByteArray();
    }
    cache = key;
    return key;
}

bool workstationKeyFileDamaged()
{
    if (cachedKey().isEmpty())
        (void)workstationKey();
    return cachedKey().isEmpty() && keyFileDamaged();
}

bool setAsideWorkstationKeyFile(QString *keptAs, QString *error)
{
    const QString path = workstationKeyFilePath();
    // A name no earlier kept key has: the old key still opens the secrets
    // stored under it, should it ever be mended.
    const QString stem
        = path + QStringLiteral(".damaged-") + Clock::nowUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    // rename moves the name itself: a link is kept as a link, a FIFO is
    // never opened.
    if (!QFile::rename(path, aside)) {
        setError(error,
            QStringLiteral("The workstation key file %1 could not be set aside.")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    cachedKey().clear();
    keyFileDamaged() = false;
    if (keptAs)
        *keptAs = aside;
    QString made;
    if (workstationKey(&made).isEmpty()) {
        setError(error, made);
        return false;
    }
    return true;
}

bool encryptSettingValue(const QString &value, QString *stored, QString *error)
{
    if (!stored)
        return false;
    if (value.isEmpty() || value.startsWith(QLatin1String(kSettingPrefix))) {
        *stored = value;
        return true;
    }
    const QByteArray key = workstationKey(error);
    if (key.isEmpty())
        return false;
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    if (!aesGcmEncrypt(key, value.toUtf8(), &iv, &tag, &ciphertext)) {
        setError(error, QStringLiteral("Cannot encrypt the setting value."));
        return false;
    }
    *stored = QLatin1String(kSettingPrefix) + QString::fromLatin1(iv.toBase64()) + QLatin1Char('.')
        + QString::fromLatin1(tag.toBase64()) + QLatin1Char('.') + QString::fromLatin1(ciphertext.toBase64());
    return true;
}

QString encryptSettingValue(const QString &value)
{
    QString stored;
    if (!encryptSettingValue(value, &stored))
        return QString();
    return stored;
}

QString decryptSettingValue(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    if (!stored.startsWith(QLatin1String(kSettingPrefix)))
        return stored;
    const QStringList pieces
        = stored.mid(int(sizeof(kSettingPrefix) - 1)).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return QString();
    const QByteArray iv = QByteArray::fromBase64(pieces.at(0).toLatin1());
    const QByteArray tag = QByteArray::fromBase64(pieces.at(1).toLatin1());
    const QByteArray ciphertext = QByteArray::fromBase64(pieces.at(2).toLatin1());
    const QByteArray key = workstationKey();
    QByteArray plaintext;
    if (key.isEmpty() || !aesGcmDecrypt(key, iv, tag, ciphertext, &plaintext))
        return QString();
    return QString::fromUtf8(plaintext);
}

void resetWorkstationKeyCacheForTests()
{
    cachedKey().clear();
}

} // namespace SecurityUtils

} // namespace orvanta
