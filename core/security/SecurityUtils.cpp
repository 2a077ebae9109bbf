// Primitives and password hashes. Only non-deprecated OpenSSL 3 interfaces
// may be used here.
#define OPENSSL_API_COMPAT 30000
#define OPENSSL_NO_DEPRECATED

#include "core/security/SecurityUtils.h"

#include "core/security/GcmStream.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace orvanta {

namespace {

constexpr char kCurrentHashPrefix[] = "pbkdf2_sha256$";
constexpr int kPasswordSaltLength = 16;
constexpr int kPasswordKeyLength = 32;
constexpr int kLegacyDigestRounds = 2048;

// Part of every legacy digest ever stored: changing it locks out every
// account that has not signed in since the current form was introduced.
constexpr char kLegacyPepper[] = "orvanta#2019";
static_assert(sizeof(kLegacyPepper) - 1 == 12, "the legacy pepper has 12 characters");

std::function<QByteArray(int)> &randomSourceOverride()
{
    static std::function<QByteArray(int)> source;
    return source;
}

const unsigned char *ubytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

namespace SecurityUtils {

bool pbkdf2Sha256(
    const QByteArray &password, const QByteArray &salt, int iterations, int keyLength, QByteArray *out)
{
    if (!out || salt.isEmpty() || iterations < kMinimumPbkdf2Iterations || keyLength < 1)
        return false;
    if (password.size() > INT_MAX || salt.size() > INT_MAX)
        return false;
    QByteArray key(keyLength, Qt::Uninitialized);
    const int result = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), ubytes(salt),
        int(salt.size()), iterations, EVP_sha256(), keyLength, reinterpret_cast<unsigned char *>(key.data()));
    if (result != 1)
        return false;
    *out = key;
    return true;
}

bool aesGcmEncrypt(const QByteArray &key, const QByteArray &plaintext, QByteArray *iv, QByteArray *tag,
    QByteArray *ciphertext, const QByteArray &aad)
{
    if (key.size() != GcmStream::kKeyLength || !iv || !tag || !ciphertext)
        return false;
    const QByteArray freshIv = randomBytes(GcmStream::kIvLength);
    if (freshIv.size() != GcmStream::kIvLength)
        return false;

    GcmStream gcm;
    if (!gcm.start(GcmStream::Mode::Encrypt, key, freshIv))
        return false;
    if (!aad.isEmpty() && !gcm.addAuthenticatedData(aad.constData(), aad.size()))
        return false;
    QByteArray out(plaintext.size(), Qt::Uninitialized);
    if (!gcm.process(plaintext.constData(), plaintext.size(), out.data()))
        return false;
    QByteArray freshTag;
    if (!gcm.finishEncryption(&freshTag))
        return false;

    *iv = freshIv;
    *tag = freshTag;
    *ciphertext = out;
    return true;
}

bool aesGcmDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &tag,
    const QByteArray &ciphertext, QByteArray *plaintext, const QByteArray &aad)
{
    if (key.size() != GcmStream::kKeyLength || iv.size() != GcmStream::kIvLength
        || tag.size() != GcmStream::kTagLength || !plaintext)
        return false;

    GcmStream gcm;
    if (!gcm.start(GcmStream::Mode::Decrypt, key, iv))
        return false;
    if (!aad.isEmpty() && !gcm.addAuthenticatedData(aad.constData(), aad.size()))
        return false;
    QByteArray out(ciphertext.size(), Qt::Uninitialized);
    if (!gcm.process(ciphertext.constData(), ciphertext.size(), out.data()))
        return false;
    if (!gcm.finishDecryption(tag)) {
        // Never let unauthenticated plaintext linger in freed memory.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return false;
    }
    *plaintext = out;
    return true;
}

QByteArray randomBytes(int n)
{
    if (n < 1)
        return QByteArray();
    if (const auto &source = randomSourceOverride()) {
        const QByteArray drawn = source(n);
        return drawn.size() == n ? drawn : QByteArray();
    }
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        return QByteArray();
    return out;
}

QString randomHex(int n)
{
    const QByteArray bytes = randomBytes(n);
    if (bytes.isEmpty())
        return QString();
    return QString::fromLatin1(bytes.toHex());
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;
    // Fetched once for the process: a fetch looks the algorithm up among the
    // providers under a lock, and every portal request checks two digests.
    // The algorithm is shared read-only by the contexts of every thread.
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (!mac)
        return QByteArray();
    const MacCtxPtr ctx(EVP_MAC_CTX_new(mac), &EVP_MAC_CTX_free);
    if (!ctx)
        return QByteArray();
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // A null key pointer means "keep the previous key" to OpenSSL, so an
    // empty key is passed as a valid pointer with length 0.
    static const unsigned char noKey = 0;
    const unsigned char *keyBytes = key.isEmpty() ? &noKey : ubytes(key);
    if (EVP_MAC_init(ctx.get(), keyBytes, size_t(key.size()), params) != 1)
        return QByteArray();
    if (!data.isEmpty() && EVP_MAC_update(ctx.get(), ubytes(data), size_t(data.size())) != 1)
        return QByteArray();
    QByteArray out(32, Qt::Uninitialized);
    size_t produced = 0;
    if (EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &produced, size_t(out.size()))
            != 1
        || produced != size_t(out.size()))
        return QByteArray();
    return out;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString hashPassword(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray usedSalt = salt.isEmpty() ? randomBytes(kPasswordSaltLength) : salt;
    QByteArray key;
    if (!pbkdf2Sha256(password.toUtf8(), usedSalt, iterations, kPasswordKeyLength, &key))
        return QString();
    return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
        .arg(QString::number(iterations), QString::fromLatin1(usedSalt.toHex()),
            QString::fromLatin1(key.toHex()));
}

bool verifyPassword(
    const QString &password, const QString &storedHash, const QString &storedSalt, bool *needsRehash)
{
    if (needsRehash)
        *needsRehash = false;
    if (storedHash.isEmpty())
        return false;

    if (storedHash.startsWith(QLatin1String(kCurrentHashPrefix))) {
        // The salt travels inside the hash; `storedSalt` plays no part here.
        const QStringList pieces = storedHash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
        if (pieces.size() != 4)
            return false;
        bool isNumber = false;
        const int iterations = pieces.at(1).toInt(&isNumber, 10);
        const QByteArray salt = QByteArray::fromHex(pieces.at(2).toLatin1());
        const QByteArray expected = QByteArray::fromHex(pieces.at(3).toLatin1());
        // A count above the program's own was never written by it: a file
        // from outside chooses it, and one try at it could hold whoever
        // checks it (the window, a portal sign-in) for minutes. It matches
        // nothing and costs nothing.
        // So is a key longer than the program's own: each further 32 bytes
        // costs the whole count again, and a key of kilobytes held the
        // checker as long as a count a hundred times the bound.
        if (!isNumber || iterations < kMinimumPbkdf2Iterations || iterations > kPbkdf2Iterations
            || salt.isEmpty() || expected.isEmpty() || expected.size() > kPasswordKeyLength)
            return false;
        QByteArray derived;
        if (!pbkdf2Sha256(password.toUtf8(), salt, iterations, int(expected.size()), &derived))
            return false;
        const bool match = constantTimeEquals(derived, expected);
        if (match && iterations < accountPasswordIterations() && needsRehash)
            *needsRehash = true;
        return match;
    }

    // Legacy: a salted, peppered SHA-256 chain. Neither password nor salt is
    // trimmed; only white space around the stored digest is forgiven.
    const QByteArray saltBytes = storedSalt.toUtf8();
    QByteArray digest = (storedSalt + QLatin1Char(':') + password + QLatin1String(kLegacyPepper)).toUtf8();
    QCryptographicHash sha(QCryptographicHash::Sha256);
    for (int round = 0; round < kLegacyDigestRounds; ++round) {
        sha.reset();
        sha.addData(digest);
        sha.addData(saltBytes);
        digest = sha.result();
    }
    const bool match = constantTimeEquals(digest.toHex(), storedHash.trimmed().toLatin1());
    if (match && needsRehash)
        *needsRehash = true;
    return match;
}

bool passwordHashTooCostly(const QString &storedHash)
{
    if (!storedHash.startsWith(QLatin1String(kCurrentHashPrefix)))
        return false;
    const QStringList pieces = storedHash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.at(1).isEmpty())
        return false;
    // A key longer than the program's own is as costly as a count above it.
    if (pieces.size() >= 4 && pieces.at(3).size() > 2 * kPasswordKeyLength)
        return true;
    // Read digit by digit: a count too long for an int is over the bound too.
    qint64 iterations = 0;
    for (const QChar c : pieces.at(1)) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        iterations = qMin<qint64>(iterations * 10 + (c.unicode() - '0'), qint64(kPbkdf2Iterations) + 1);
    }
    return iterations > kPbkdf2Iterations;
}

bool isLegacyPasswordHash(const QString &storedHash)
{
    return !storedHash.isEmpty() && !storedHash.startsWith(QLatin1String(kCurrentHashPrefix));
}

void setRandomSourceForTests(std::function<QByteArray(int)> source)
{
    randomSourceOverride() = std::move(source);
}

} // namespace SecurityUtils

QString makePasswordHash(const QString &password, const QString &saltText)
{
    // The salt text's own bytes are the salt, not a decoding of it; an empty
    // one makes hashPassword draw 16 random bytes.
    return SecurityUtils::hashPassword(password, saltText.toUtf8(), SecurityUtils::kPbkdf2Iterations);
}

} // namespace orvanta
