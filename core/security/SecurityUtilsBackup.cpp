// The encrypted backup container: the current "ORVVLT2" format (written and
// read) and the legacy "ORVBK1" format (read only).
#include "core/security/SecurityUtils.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"
#include "core/platform/EarlyWriteOut.h"
#include "core/platform/GeneratedFiles.h"
#include "core/platform/SqliteFileNames.h"
#include "core/security/ChunkPipeline.h"
#include "core/security/GcmStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>

#include <cctype>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

constexpr qsizetype kMagicLength = 8;
constexpr qsizetype kPrefixLength = 12; // magic and header length
constexpr quint32 kMaxHeaderLength = 65536;
constexpr qsizetype kSaltLength = 16;
constexpr qsizetype kKeyLength = GcmStream::kKeyLength;
constexpr qsizetype kIvLength = GcmStream::kIvLength;
constexpr qsizetype kTagLength = GcmStream::kTagLength;
// Salt, IV and tag between the header and the ciphertext.
constexpr qsizetype kCurrentFixedLength = kSaltLength + kIvLength + kTagLength;
constexpr qsizetype kLegacyCiphertextOffset = kMagicLength + kCurrentFixedLength;
// Large enough to run the cipher at full speed, small enough not to matter.
constexpr qsizetype kChunkLength = qsizetype(1) << 20;

const QByteArray &currentMagic()
{
    static const QByteArray magic("ORVVLT2\0", 8);
    return magic;
}

const QByteArray &legacyMagic()
{
    static const QByteArray magic("ORVBK1\0\0", 8);
    return magic;
}

// The constants below take part in the key of every container: changing one
// makes every existing backup unreadable.
constexpr char kVaultLabel[] = "ORVANTA-VAULT-KEY-DERIVATION-2";
static_assert(sizeof(kVaultLabel) - 1 == 30, "the vault label has 30 characters");
constexpr char kLegacySaltLabel[] = "ORVBK1-SALT:";
static_assert(sizeof(kLegacySaltLabel) - 1 == 12, "the legacy salt label has 12 characters");
// Default of the school setting "backup_vault_key": 31 printable characters
// and one control byte, all 32 bytes the key.
constexpr char kBuiltInVaultKey[] = "Orvanta!Vault#Key/Built-in:2024\x1f";
static_assert(sizeof(kBuiltInVaultKey) - 1 == 32, "the vault key has 32 bytes");

QString msgSalt()
{
    return QStringLiteral("Failed to generate cryptographic salt.");
}
QString msgKeyDerivation()
{
    return QStringLiteral("Key derivation failed.");
}
QString msgEncryption()
{
    return QStringLiteral("AES-256-GCM encryption failed.");
}
QString msgCannotWrite()
{
    return QStringLiteral("Cannot write encrypted backup file.");
}
// The same, with why the disk refused it ("No space left on device"), so the
// user knows what to change.
QString msgCannotWrite(const QFileDevice &file)
{
    const QString reason = GeneratedFiles::writeFailureReason(file);
    return msgCannotWrite() + QLatin1Char(' ') + reason
        + (reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}
QString msgCannotOpen()
{
    return QStringLiteral("Cannot open encrypted backup file.");
}
QString msgBadHeader()
{
    return QStringLiteral("Invalid or corrupted Orvanta backup header.");
}
QString msgUnlockFailed()
{
    return QStringLiteral(
        "Unable to unlock backup file (wrong password, modified file, or not a valid Orvanta vault).");
}
QString msgLegacyUnlockFailed()
{
    return QStringLiteral("Backup authentication verification failed (wrong password or modified file).");
}
QString msgNotRecognised()
{
    return QStringLiteral("This file is not a recognized encrypted Zelkora Code Orvanta backup.");
}

// The keys a worker thread was handed (BackupKeysScope).
thread_local const SecurityUtils::BackupKeys *t_handedKeys = nullptr;

bool onSchoolThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The vault key of this school; empty when the setting does not hold 32
// bytes in hex, so that no file is ever written or opened under a key the
// school did not mean, and on a thread that was handed none.
QByteArray vaultKey()
{
    if (t_handedKeys)
        return t_handedKeys->vault;
    if (!onSchoolThread())
        return QByteArray();
    const QString defaultHex = QString::fromLatin1(QByteArray(kBuiltInVaultKey).toHex());
    const QString stored = DatabaseManager::instance().setting(
        QLatin1String(SecurityUtils::kBackupVaultKeySetting), defaultHex);
    const QByteArray hex = stored.trimmed().toLatin1();
    if (hex.size() != 2 * kKeyLength)
        return QByteArray();
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    return QByteArray::fromHex(hex);
}

bool deriveCurrentKey(const QString &password, const QByteArray &salt, QByteArray *key)
{
    const QByteArray vault = vaultKey();
    if (vault.size() != kKeyLength)
        return false;
    const QByteArray material = QByteArray(kVaultLabel) + password.trimmed().toUtf8();
    const QByteArray intermediate = SecurityUtils::hmacSha256(vault, material);
    if (intermediate.size() != kKeyLength)
        return false;
    return SecurityUtils::pbkdf2Sha256(
        intermediate, salt, SecurityUtils::backupKeyIterations(), int(kKeyLength), key);
}

bool deriveLegacyKey(const QString &password, const QByteArray &salt, QByteArray *key)
{
    if (!password.trimmed().isEmpty()) {
        // Legacy files used the password exactly as typed.
        return SecurityUtils::pbkdf2Sha256(
            password.toUtf8(), salt, SecurityUtils::backupKeyIterations(), int(kKeyLength), key);
    }
    const QByteArray workstation = SecurityUtils::workstationKey();
    if (workstation.isEmpty())
        return false;
    const QByteArray derived = SecurityUtils::hmacSha256(workstation, QByteArray(kLegacySaltLabel) + salt);
    if (derived.size() != kKeyLength)
        return false;
    *key = derived;
    return true;
}

QByteArray headerJson(const BackupHeader &header, const QString &password)
{
    QJsonObject object;
    object.insert(QStringLiteral("package_kind"),
        header.packageKind.isEmpty() ? QStringLiteral("FULL_BACKUP") : header.packageKind);
    object.insert(QStringLiteral("school_name"), header.schoolName);
    object.insert(QStringLiteral("campus_name"), header.campusName);
    object.insert(QStringLiteral("academic_year"), header.academicYear);
    object.insert(QStringLiteral("current_term"), header.currentTerm);
    object.insert(QStringLiteral("student_count"), header.studentCount);
    object.insert(QStringLiteral("created_at"), header.createdAt);
    object.insert(QStringLiteral("app_version"), header.appVersion);
    object.insert(QStringLiteral("password_protected"), !password.trimmed().isEmpty());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

BackupHeader parseCurrentHeader(const QByteArray &json)
{
    BackupHeader header;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return header;
    const QJsonObject object = document.object();
    const auto text = [&object](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    header.valid = true;
    header.format = QStringLiteral("ORVVLT2");
    const QJsonValue kind = object.value(QLatin1String("package_kind"));
    header.packageKind = kind.isString() ? kind.toString() : QStringLiteral("FULL_BACKUP");
    header.schoolName = text("school_name");
    header.campusName = text("campus_name");
    header.academicYear = text("academic_year");
    header.currentTerm = text("current_term");
    header.studentCount = object.value(QLatin1String("student_count")).toInt(0);
    header.createdAt = text("created_at");
    header.appVersion = text("app_version");
    header.passwordProtected = object.value(QLatin1String("password_protected")).toBool(false);
    return header;
}

BackupHeader legacyHeader(bool passwordProtected)
{
    BackupHeader header;
    header.valid = true;
    header.format = QStringLiteral("ORVBK1");
    header.packageKind = QStringLiteral("FULL_BACKUP");
    header.passwordProtected = passwordProtected;
    return header;
}

bool readExactly(QFile &file, char *into, qsizetype length)
{
    while (length > 0) {
        const qint64 got = file.read(into, length);
        if (got <= 0)
            return false;
        into += got;
        length -= got;
    }
    return true;
}

bool writeAll(QSaveFile &file, const char *data, qsizetype length)
{
    return file.write(data, length) == length;
}

enum class StreamResult { Ok, ReadFailed, NotAuthentic };

// A payload buffer is touched for the first time while it is filled. For a
// large backup that is one page fault per 4 KiB, which can cost more than the
// cipher itself. Huge pages, where the system offers them, cut the count
// 512-fold, and populating the range up front takes the rest in one call.
// Both are advice: on a system without them nothing changes.
void prepareLargeBuffer(QByteArray &buffer)
{
#ifdef Q_OS_LINUX
    if (buffer.size() < kChunkLength)
        return;
    const auto within = [&buffer](quintptr alignment, void **begin, size_t *length) {
        const quintptr start = reinterpret_cast<quintptr>(buffer.data());
        const quintptr first = (start + alignment - 1) & ~(alignment - 1);
        const quintptr last = (start + quintptr(buffer.size())) & ~(alignment - 1);
        *begin = reinterpret_cast<void *>(first);
        *length = last > first ? size_t(last - first) : 0;
        return last > first;
    };
    void *begin = nullptr;
    size_t length = 0;
    if (within(quintptr(2) << 20, &begin, &length))
        ::madvise(begin, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (within(quintptr(::sysconf(_SC_PAGESIZE)), &begin, &length))
        ::madvise(begin, length, MADV_POPULATE_WRITE);
#endif
#else
    Q_UNUSED(buffer);
#endif
}

// Decrypts the rest of `file` straight into the payload buffer, so that the
// file is never held in memory beside its plaintext. The result is handed
// over only once the tag has proved it authentic.
StreamResult decryptRest(
    QFile &file, qint64 ciphertextLength, GcmStream &gcm, const QByteArray &tag, QByteArray *payload)
{
    QByteArray plain(ciphertextLength, Qt::Uninitialized);
    prepareLargeBuffer(plain);
    char *cursor = plain.data();
    qint64 left = ciphertextLength;
    while (left > 0) {
        const qsizetype step = qsizetype(qMin<qint64>(left, kChunkLength));
        if (!readExactly(file, cursor, step))
            return StreamResult::ReadFailed;
        if (!gcm.process(cursor, step, cursor))
            return StreamResult::NotAuthentic;
        cursor += step;
        left -= step;
    }
    // A tag that does not match says the file is not the backup it claims
    // (a wrong key, or bytes damaged or altered): nothing decrypted from it
    // is believed, not even to say how it was damaged.
    if (!gcm.finishDecryption(tag)) {
        plain.fill('\0');
        return StreamResult::NotAuthentic;
    }
    *payload = std::move(plain);
    return StreamResult::Ok;
}

QString msgCannotReadSnapshot()
{
    return QStringLiteral("Cannot read input snapshot file.");
}
QString msgCannotWriteSnapshot()
{
    return QStringLiteral("Cannot write decrypted snapshot.");
}
// A full disk, a folder that may not be written: the system's reason goes
// with the message, as with every other write.
QString msgCannotWriteSnapshotBecause(const QString &reason)
{
    if (reason.trimmed().isEmpty() || reason == QLatin1String("Unknown error"))
        return msgCannotWriteSnapshot();
    return QStringLiteral("Cannot write decrypted snapshot: %1").arg(reason);
}

// Makes the cipher stage of a sealing run from the started cipher.
using SealCipher = std::function<ChunkPipeline::Transform(GcmStream &)>;

// Writes one current-format container of `length` payload bytes: the pieces
// come from `fill` (or, without it, the cipher produces them itself) and go
// through the cipher into a temporary file in the target's folder, which
// takes the target's name only after every byte was written and synced, so a
// failure leaves an existing backup as it was.
bool sealStream(qint64 length, const ChunkPipeline::Fill &fill, const SealCipher &cipher,
    const BackupHeader &header, const QString &outputPath, const QString &password,
    const QString &fillFailedMessage, QString *error)
{
    const QByteArray json = headerJson(header, password);
    // No reader accepts a longer header, so such a file could never be opened.
    if (json.size() > qsizetype(kMaxHeaderLength)) {
        setError(error, QStringLiteral("The backup header is too large."));
        return false;
    }
    QByteArray prefix = currentMagic();
    char lengthField[4];
    qToBigEndian<quint32>(quint32(json.size()), lengthField);
    prefix.append(lengthField, 4);
    prefix.append(json);

    const QByteArray salt = SecurityUtils::randomBytes(int(kSaltLength));
    if (salt.size() != kSaltLength) {
        setError(error, msgSalt());
        return false;
    }
    QByteArray key;
    if (!deriveCurrentKey(password, salt, &key)) {
        setError(error, msgKeyDerivation());
        return false;
    }
    const QByteArray iv = SecurityUtils::randomBytes(int(kIvLength));
    GcmStream gcm;
    if (iv.size() != kIvLength || !gcm.start(GcmStream::Mode::Encrypt, key, iv)
        || !gcm.addAuthenticatedData(prefix.constData(), prefix.size())) {
        setError(error, msgEncryption());
        return false;
    }

    QSaveFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, msgCannotWrite(out));
        return false;
    }
    const auto abandon = [&out, error](const QString &message) {
        out.cancelWriting();
        setError(error, message);
        return false;
    };
    // The tag is known only at the end; its place is filled in then.
    const QByteArray tagPlaceholder(kTagLength, '\0');
    if (!writeAll(out, prefix.constData(), prefix.size()) || !writeAll(out, salt.constData(), salt.size())
        || !writeAll(out, iv.constData(), iv.size())
        || !writeAll(out, tagPlaceholder.constData(), tagPlaceholder.size()))
        return abandon(msgCannotWrite(out));

    // The disk writes the backup out while the rest is sealed; the commit
    // syncs it whole.
    switch (ChunkPipeline::run(length, fill, cipher(gcm), [&out](const char *piece, qsizetype size) {
        if (!writeAll(out, piece, size))
            return false;
        EarlyWriteOut::start(out.handle());
        return true;
    })) {
    case ChunkPipeline::Failure::None:
        break;
    case ChunkPipeline::Failure::Fill:
        return abandon(fillFailedMessage);
    case ChunkPipeline::Failure::Transform:
        return abandon(msgEncryption());
    case ChunkPipeline::Failure::Drain:
        return abandon(msgCannotWrite(out));
    }
    QByteArray tag;
    if (!gcm.finishEncryption(&tag))
        return abandon(msgEncryption());
    if (!out.seek(prefix.size() + kSaltLength + kIvLength) || !writeAll(out, tag.constData(), tag.size()))
        return abandon(msgCannotWrite(out));
    if (!out.commit()) {
        setError(error, msgCannotWrite(out));
        return false;
    }
    return true;
}

// What a container's reader needs once its plain part has been read and its
// cipher started: the length and tag of the ciphertext, the header the tag
// covers, and the words for a tag that does not match.
struct OpenedContainer
{
    qint64 ciphertextLength = 0;
    QByteArray tag;
    BackupHeader header;
    QString unlockFailedMessage;
};

// Reads a container's plain part from the start of `file`, derives its key
// and starts `gcm` for decryption with the additional data fed; the file is
// left at the first byte of the ciphertext.
bool openContainer(
    QFile &file, const QString &password, GcmStream &gcm, OpenedContainer *opened, QString *error)
{
    const qint64 fileLength = file.size();
    const QByteArray start = file.read(kPrefixLength);

    if (start.size() == kPrefixLength && start.startsWith(currentMagic())) {
        const quint32 headerLength = qFromBigEndian<quint32>(start.constData() + kMagicLength);
        if (headerLength > kMaxHeaderLength
            || fileLength < kPrefixLength + qint64(headerLength) + kCurrentFixedLength) {
            setError(error, msgBadHeader());
            return false;
        }
        // Everything before the ciphertext is read once; the header handed
        // back is parsed from these very bytes, the ones the tag covers.
        QByteArray fixed(qsizetype(headerLength) + kCurrentFixedLength, Qt::Uninitialized);
        if (!readExactly(file, fixed.data(), fixed.size())) {
            setError(error, msgCannotOpen());
            return false;
        }
        const QByteArray aad = start + fixed.left(headerLength);
        const QByteArray salt = fixed.mid(headerLength, kSaltLength);
        const QByteArray iv = fixed.mid(headerLength + kSaltLength, kIvLength);
        opened->tag = fixed.mid(headerLength + kSaltLength + kIvLength, kTagLength);
        opened->unlockFailedMessage = msgUnlockFailed();

        QByteArray key;
        if (!deriveCurrentKey(password, salt, &key)) {
            setError(error, msgKeyDerivation());
            return false;
        }
        if (!gcm.start(GcmStream::Mode::Decrypt, key, iv)
            || !gcm.addAuthenticatedData(aad.constData(), aad.size())) {
            setError(error, msgUnlockFailed());
            return false;
        }
        opened->ciphertextLength = fileLength - aad.size() - kCurrentFixedLength;
        opened->header = parseCurrentHeader(fixed.left(headerLength));
        return true;
    }

    if (start.size() >= kMagicLength && start.startsWith(legacyMagic())
        && fileLength >= kLegacyCiphertextOffset) {
        QByteArray fixed = start;
        fixed.resize(kLegacyCiphertextOffset);
        if (!readExactly(file, fixed.data() + start.size(), kLegacyCiphertextOffset - start.size())) {
            setError(error, msgCannotOpen());
            return false;
        }
        const QByteArray salt = fixed.mid(kMagicLength, kSaltLength);
        const QByteArray iv = fixed.mid(kMagicLength + kSaltLength, kIvLength);
        opened->tag = fixed.mid(kMagicLength + kSaltLength + kIvLength, kTagLength);
        opened->unlockFailedMessage = msgLegacyUnlockFailed();

        QByteArray key;
        if (!deriveLegacyKey(password, salt, &key)) {
            setError(error, msgKeyDerivation());
            return false;
        }
        if (!gcm.start(GcmStream::Mode::Decrypt, key, iv)) {
            setError(error, msgLegacyUnlockFailed());
            return false;
        }
        opened->ciphertextLength = fileLength - kLegacyCiphertextOffset;
        // Once opened, the caller no longer needs to know about a password.
        opened->header = legacyHeader(false);
        return true;
    }

    setError(error, msgNotRecognised());
    return false;
}

} // namespace

namespace SecurityUtils {

namespace {
int g_backupKeyIterations = kPbkdf2Iterations;
int g_accountPasswordIterations = kPbkdf2Iterations;
} // namespace

void setAccountPasswordIterationsForTests(int iterations)
{
    g_accountPasswordIterations = iterations <= 0
        ? kPbkdf2Iterations
        : qBound(kMinimumPbkdf2Iterations, iterations, kPbkdf2Iterations);
}

int accountPasswordIterations()
{
    return g_accountPasswordIterations;
}

void setBackupKeyIterationsForTests(int iterations)
{
    g_backupKeyIterations = iterations <= 0 ? kPbkdf2Iterations : qMax(iterations, kMinimumPbkdf2Iterations);
}

int backupKeyIterations()
{
    return g_backupKeyIterations;
}

bool isEncryptedBackupFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(kMagicLength);
    return start.size() == kMagicLength && (start == currentMagic() || start == legacyMagic());
}

BackupHeader readBackupHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return BackupHeader();
    const QByteArray start = file.read(kPrefixLength);
    if (start.size() < kMagicLength)
        return BackupHeader();
    const QByteArray magic = start.left(kMagicLength);
    if (magic == legacyMagic())
        return legacyHeader(true);
    if (magic != currentMagic() || start.size() < kPrefixLength)
        return BackupHeader();
    const quint32 length = qFromBigEndian<quint32>(start.constData() + kMagicLength);
    if (length > kMaxHeaderLength)
        return BackupHeader();
    const QByteArray json = file.read(length);
    if (json.size() != qsizetype(length))
        return BackupHeader();
    return parseCurrentHeader(json);
}

bool writeEncryptedBackup(const QByteArray &payload, const BackupHeader &header, const QString &outputPath,
    const QString &password, QString *error)
{
    // The cipher reads the payload where it lies and writes into the pieces.
    const auto cipherFromPayload = [&payload](GcmStream &gcm) {
        return [&payload, &gcm](char *piece, qsizetype length, qint64 offset) {
            return gcm.process(payload.constData() + offset, length, piece);
        };
    };
    return sealStream(payload.size(), ChunkPipeline::Fill(), cipherFromPayload, header, outputPath, password,
        msgCannotWrite(), error);
}

bool decryptBackup(
    const QString &path, const QString &password, QByteArray *payload, BackupHeader *header, QString *error)
{
    if (!payload)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, msgCannotOpen());
        return false;
    }
    GcmStream gcm;
    OpenedContainer opened;
    if (!openContainer(file, password, gcm, &opened, error))
        return false;
    QByteArray plain;
    switch (decryptRest(file, opened.ciphertextLength, gcm, opened.tag, &plain)) {
    case StreamResult::Ok:
        break;
    case StreamResult::ReadFailed:
        setError(error, msgCannotOpen());
        return false;
    case StreamResult::NotAuthentic:
        setError(error, opened.unlockFailedMessage);
        return false;
    }
    if (header)
        *header = opened.header;
    *payload = std::move(plain);
    return true;
}

bool encryptSnapshotFile(const QString &inputPath, const BackupHeader &header, const QString &outputPath,
    const QString &password, QString *error)
{
    // A database in use keeps its newest pages in its write-ahead log; its
    // main file alone is an old or even empty school. Only a snapshot taken
    // through SQLite, which stands alone, may be sealed.
    if (fileSizeOf(SqliteFileNames::logOf(inputPath)) > 0) {
        setError(error,
            QStringLiteral("A database in use cannot be sealed as it stands; take a snapshot of it first."));
        return false;
    }
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        setError(error, msgCannotReadSnapshot());
        return false;
    }
    return encryptSnapshotStream(
        input.size(),
        [&input](char *piece, qsizetype size, qint64) { return readExactly(input, piece, size); }, header,
        outputPath, password, error);
}

bool encryptSnapshotStream(qint64 length, const SnapshotRead &read, const BackupHeader &header,
    const QString &outputPath, const QString &password, QString *error)
{
    const auto cipherInPlace = [](GcmStream &gcm) {
        return [&gcm](char *piece, qsizetype size, qint64) { return gcm.process(piece, size, piece); };
    };
    return sealStream(
        length, read, cipherInPlace, header, outputPath, password, msgCannotReadSnapshot(), error);
}

bool encryptSnapshotFile(
    const QString &inputPath, const QString &outputPath, const QString &password, QString *error)
{
    BackupHeader header;
    header.valid = true;
    header.packageKind = QStringLiteral("FULL_BACKUP");
    header.createdAt = Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return encryptSnapshotFile(inputPath, header, outputPath, password, error);
}

namespace {

// Where decryptSnapshotFile writes: a save file (synced, then renamed), or
// for a passing copy a file of its own beside the output, renamed unsynced.
// Both are the owner's alone from their first byte, and neither leaves the
// output's name to anything but a whole, authentic plaintext.
class PlainOutput
{
public:
    PlainOutput(const QString &path, PlainCopy copy)
        : m_path(path)
    {
        if (copy == PlainCopy::Kept)
            m_saved.emplace(path);
        else
            m_passing.emplace(path + QStringLiteral(".XXXXXX"));
    }
    bool open()
    {
        // Unbuffered: the pipeline writes whole chunks, and a failing write
        // keeps the system's reason (a full disk) for the message.
        if (m_saved)
            return m_saved->open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                && m_saved->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A temporary file is made the owner's alone.
        return m_passing->open();
    }
    QFileDevice &device() { return m_saved ? static_cast<QFileDevice &>(*m_saved) : *m_passing; }
    void cancel()
    {
        if (m_saved)
            m_saved->cancelWriting();
        else
            m_passing->close(); // removed with the object
    }
    bool commit()
    {
        if (m_saved)
            return m_saved->commit();
        if (!m_passing->rename(m_path))
            return false;
        m_passing->setAutoRemove(false);
        m_passing->close();
        return true;
    }

private:
    QString m_path;
    std::optional<QSaveFile> m_saved;
    std::optional<QTemporaryFile> m_passing;
};

} // namespace

bool decryptSnapshotFile(const QString &inputPath, const QString &outputPath, const QString &password,
    QString *error, PlainCopy copy)
{
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        setError(error, msgCannotOpen());
        return false;
    }
    GcmStream gcm;
    OpenedContainer opened;
    if (!openContainer(input, password, gcm, &opened, error))
        return false;

    // The plaintext goes to a temporary file that takes the output's name
    // only once the tag has proved every byte of it authentic.
    // The plain school is the owner's alone from its first byte.
    PlainOutput output(outputPath, copy);
    if (!output.open()) {
        setError(error, msgCannotWriteSnapshotBecause(output.device().errorString()));
        output.cancel();
        return false;
    }
    QFileDevice &written = output.device();
    const ChunkPipeline::Failure failure = ChunkPipeline::run(
        opened.ciphertextLength,
        [&input](char *piece, qsizetype size, qint64) { return readExactly(input, piece, size); },
        [&gcm](char *piece, qsizetype size, qint64) { return gcm.process(piece, size, piece); },
        [&written](const char *piece, qsizetype size) {
            // A write cut short is tried again for the rest, so that a disk
            // that filled up says so in the error it gives.
            qint64 done = 0;
            while (done < size) {
                const qint64 wrote = written.write(piece + done, size - done);
                if (wrote <= 0)
                    return false;
                done += wrote;
            }
            return true;
        });
    const auto abandon = [&output, error](const QString &message) {
        output.cancel();
        setError(error, message);
        return false;
    };
    switch (failure) {
    case ChunkPipeline::Failure::None:
        break;
    case ChunkPipeline::Failure::Fill:
        return abandon(msgCannotOpen());
    case ChunkPipeline::Failure::Transform:
        return abandon(opened.unlockFailedMessage);
    case ChunkPipeline::Failure::Drain:
        return abandon(msgCannotWriteSnapshotBecause(written.errorString()));
    }
    // The plaintext written so far is thrown away unread.
    if (!gcm.finishDecryption(opened.tag))
        return abandon(opened.unlockFailedMessage);
    if (!output.commit()) {
        setError(error, msgCannotWriteSnapshotBecause(written.errorString()));
        output.cancel();
        return false;
    }
    return true;
}

BackupKeys BackupKeys::ofOpenSchool()
{
    (void)workstationKey();
    return BackupKeys{vaultKey()};
}

BackupKeysScope::BackupKeysScope(const BackupKeys &keys)
    : m_previous(t_handedKeys)
    , m_keys(keys)
{
    t_handedKeys = &m_keys;
}

BackupKeysScope::~BackupKeysScope()
{
    t_handedKeys = m_previous;
}

} // namespace SecurityUtils

} // namespace orvanta
