#pragma once

#include "core/security/BackupHeader.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orvanta {

// The program's one home for cryptography: password hashes, AES-256-GCM,
// HMAC-SHA256, random bytes, the per-workstation key with the "enc:v1:"
// setting values, and the encrypted backup container. Free functions that
// keep no state of their own (the workstation key is cached per process).
// Byte strings are QByteArray; texts become bytes as UTF-8; hex is lower case.
// Nothing here throws; failures come back as false, an empty array or an
// empty text, and out-parameters are written only on success.
namespace SecurityUtils {

// PBKDF2 iterations of every hash and key this program writes.
constexpr int kPbkdf2Iterations = 210000;
// Fewest PBKDF2 iterations accepted when deriving or checking.
constexpr int kMinimumPbkdf2Iterations = 1000;

// The school setting that holds the backup vault key (64 hex digits). It
// takes part in the key of every backup container, so a school that changes
// it can open only files written under the same value.
inline constexpr char kBackupVaultKeySetting[] = "backup_vault_key";

// ---- Primitives -----------------------------------------------------------

// PBKDF2-HMAC-SHA256. Refuses a null output, an empty salt, fewer than
// kMinimumPbkdf2Iterations or a key length below 1; an empty password is fine.
bool pbkdf2Sha256(
    const QByteArray &password, const QByteArray &salt, int iterations, int keyLength, QByteArray *out);

// AES-256-GCM under a 32-byte key with a fresh random 12-byte IV and a 16-byte
// tag; the ciphertext is as long as the plaintext. Empty `aad` is not fed.
bool aesGcmEncrypt(const QByteArray &key, const QByteArray &plaintext, QByteArray *iv, QByteArray *tag,
    QByteArray *ciphertext, const QByteArray &aad = QByteArray());
// False for wrong key, IV or tag sizes, a null output, or data that do not
// authenticate (key, IV, tag, ciphertext or additional data changed).
bool aesGcmDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &tag,
    const QByteArray &ciphertext, QByteArray *plaintext, const QByteArray &aad = QByteArray());

// n bytes from OpenSSL's generator; empty when n < 1 or the generator fails.
// Never shorter than asked: a short answer counts as a failure.
QByteArray randomBytes(int n);
// The hex of randomBytes(n): 2n characters, empty on failure.
QString randomHex(int n);

// The 32-byte HMAC-SHA256 of `data` under `key`; empty on failure.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);

// Equal length and content, in a time that depends only on the length.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// ---- Password hashes ------------------------------------------------------

// "pbkdf2_sha256$<iterations>$<salt hex>$<key hex>" with a 32-byte key; an
// empty salt draws 16 random bytes. Empty when the derivation fails.
QString hashPassword(const QString &password, const QByteArray &salt, int iterations = kPbkdf2Iterations);

// Checks a password against either stored form. `needsRehash` (may be null)
// comes back true after a match that the sign-in must rewrite in the current
// form: a legacy digest, or fewer than kPbkdf2Iterations iterations. A count
// above kPbkdf2Iterations, or a key longer than 32 bytes, matches nothing and
// is not derived.
bool verifyPassword(const QString &password, const QString &storedHash, const QString &storedSalt,
    bool *needsRehash = nullptr);

// True for a stored hash in the current form whose iteration count is above
// kPbkdf2Iterations, or whose key is longer than the 32 bytes the program
// writes: the program never writes one, verifyPassword() never
// derives it (no password matches it), and its account is held until a
// password is set for it.
bool passwordHashTooCostly(const QString &storedHash);

// True for a non-empty stored hash in the legacy (salted SHA-256 digest)
// form, which is read but never written.
bool isLegacyPasswordHash(const QString &storedHash);

// ---- Workstation key and encrypted setting values -------------------------

// Where the workstation's secret lives: ".workstation.key" in the per-user
// application data folder.
QString workstationKeyFilePath();

// The 32-byte key of this workstation and user, cached for the process.
// The key file is created (owner read and write only) when none exists. A
// damaged or unreadable key file is never replaced: the key is then
// unavailable, the result is empty and `error` says why.
QByteArray workstationKey(QString *error = nullptr);
// Whether the key is unavailable because the key file stands but holds no
// key (or is no key file at all: a link, a FIFO, a device, too large).
bool workstationKeyFileDamaged();
// Sets a damaged key file aside under "<key file>.damaged-<time>" (kept,
// for the secrets stored under it) and makes a new key. Every secret stored
// under the old key must be typed again. `keptAs` gets the kept name.
bool setAsideWorkstationKeyFile(QString *keptAs = nullptr, QString *error = nullptr);

// Encrypts a setting value as "enc:v1:<iv>.<tag>.<ciphertext>" (base64)
// under the workstation key. An empty value stays empty and a value that
// already carries the prefix comes back unchanged. Callers that store a
// secret must use this form: on failure it returns false with a message,
// and the caller must not store anything.
bool encryptSettingValue(const QString &value, QString *stored, QString *error = nullptr);
// The same, for callers that only need the text: on failure the result is
// empty (never the plain value, so nothing can end up stored in clear).
QString encryptSettingValue(const QString &value);

// The plain value of an "enc:v1:" text; a text without the prefix comes back
// unchanged; a malformed value, another workstation's value or an
// unavailable key gives an empty text.
QString decryptSettingValue(const QString &stored);

// ---- Encrypted backup container -------------------------------------------

// The file begins with the magic of either container format.
bool isEncryptedBackupFile(const QString &path);
// The plain header of a container, read without the password and not
// authenticated; `valid` false when the file is not a readable container.
BackupHeader readBackupHeader(const QString &path);
// Writes one "ORVVLT2" container through a temporary file that replaces
// `outputPath` only when every byte was written.
bool writeEncryptedBackup(const QByteArray &payload, const BackupHeader &header, const QString &outputPath,
    const QString &password, QString *error = nullptr);
// Opens either format. On success `payload` holds the plaintext and `header`
// (may be null) the header that was authenticated with it.
bool decryptBackup(const QString &path, const QString &password, QByteArray *payload,
    BackupHeader *header = nullptr, QString *error = nullptr);
// The same from file to file, for payloads as large as a school: the file is
// read, encrypted or decrypted and written at the same time in pieces of
// 1 MiB, never held whole in memory. The input of encryptSnapshotFile is a
// snapshot that stands alone; a database with a write-ahead log beside it is
// refused, since its main file lacks the newest pages. Without a header the
// container gets a full-backup header stamped now. decryptSnapshotFile gives
// `outputPath` its content only once the whole payload proved authentic.
bool encryptSnapshotFile(const QString &inputPath, const BackupHeader &header, const QString &outputPath,
    const QString &password, QString *error = nullptr);
bool encryptSnapshotFile(
    const QString &inputPath, const QString &outputPath, const QString &password, QString *error = nullptr);
// The same for a database whose bytes `read` hands over piece by piece (the
// `length` bytes at `offset` into `into`), read where it lies by a caller
// that keeps the database from changing until the call returns: a school
// sealed straight from its own file, with no snapshot written and read back.
using SnapshotRead = std::function<bool(char *into, qsizetype length, qint64 offset)>;
bool encryptSnapshotStream(qint64 length, const SnapshotRead &read, const BackupHeader &header,
    const QString &outputPath, const QString &password, QString *error = nullptr);
// What the plaintext of decryptSnapshotFile is to its caller. Kept: a file
// that stays (a sandbox), synced to the disk before it takes its name.
// Passing: a copy the program reads once and removes (a restore's copy, read
// into the school by a commit that syncs what it writes there): a sync of it
// would write a file the size of the school to the disk for nothing, so none
// is made. Either takes its name only once every byte proved authentic.
enum class PlainCopy { Kept, Passing };
bool decryptSnapshotFile(const QString &inputPath, const QString &outputPath, const QString &password,
    QString *error = nullptr, PlainCopy copy = PlainCopy::Kept);

// The containers' keys come from the open school's vault key setting, which
// only the thread of the school's connection can read. Work that seals or
// opens containers on a thread of its own takes the keys there first
// (BackupKeys::ofOpenSchool) and hands them in by value with a scope on the
// worker; a container on another thread without one is refused rather than
// written or opened under a key the school did not mean.
struct BackupKeys
{
    QByteArray vault;
    // Taken on the school's thread: the vault key, and the workstation key
    // read (and cached) before any worker wants it.
    static BackupKeys ofOpenSchool();
};
class BackupKeysScope
{
public:
    explicit BackupKeysScope(const BackupKeys &keys);
    ~BackupKeysScope();
    BackupKeysScope(const BackupKeysScope &) = delete;
    BackupKeysScope &operator=(const BackupKeysScope &) = delete;

private:
    const BackupKeys *m_previous;
    BackupKeys m_keys;
};

// ---- Test hooks -------------------------------------------------------------

// Forgets the cached workstation key, so that the next call reads the key
// file of the current application data folder.
void resetWorkstationKeyCacheForTests();
// Replaces the random source (an empty function restores OpenSSL's).
void setRandomSourceForTests(std::function<QByteArray(int)> source);
// The PBKDF2 iterations of the backup container's key, for writing and
// reading alike: kPbkdf2Iterations unless a test or fuzz target lowered it
// (never below kMinimumPbkdf2Iterations; 0 restores the default). Nothing in
// a file chooses it, so a file cannot make its own key cheap to guess.
void setBackupKeyIterationsForTests(int iterations);
int backupKeyIterations();
// The PBKDF2 iterations of an account's password hash as the sign-in writes
// it (a stored hash with fewer is written anew at its next sign-in), and of
// the hash a name without an account is checked against: kPbkdf2Iterations
// unless a test lowered it (never below kMinimumPbkdf2Iterations; 0
// restores the default). A stored count is never taken from a file.
void setAccountPasswordIterationsForTests(int iterations);
int accountPasswordIterations();

} // namespace SecurityUtils

// The stored hash of a password for a new account: the UTF-8 bytes of the
// salt text (16 random bytes when it is empty) as salt, kPbkdf2Iterations.
QString makePasswordHash(const QString &password, const QString &saltText);

} // namespace orvanta
