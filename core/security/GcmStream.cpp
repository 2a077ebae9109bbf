// Only non-deprecated OpenSSL 3 interfaces may be used here.
#define OPENSSL_API_COMPAT 30000
#define OPENSSL_NO_DEPRECATED

#include "core/security/GcmStream.h"

#include <openssl/evp.h>

namespace orvanta {

namespace {
// EVP takes int lengths; larger pieces go through in steps of this size.
constexpr qsizetype kMaxStep = qsizetype(1) << 30;

const unsigned char *bytes(const char *data)
{
    return reinterpret_cast<const unsigned char *>(data);
}
} // namespace

// A failed allocation leaves m_ctx null; the constructor can't report it, so start() checks for
// it.
GcmStream::GcmStream()
    : m_ctx(EVP_CIPHER_CTX_new())
{ }

GcmStream::~GcmStream()
{
    EVP_CIPHER_CTX_free(m_ctx);
}

// Latches m_failed, which every public step tests first, and returns false so that a step can
// refuse and latch in one statement.
bool GcmStream::fail()
{
    m_failed = true;
    return false;
}

bool GcmStream::start(Mode mode, const QByteArray &key, const QByteArray &iv)
{
    // m_started is never cleared, so one object handles one message: a second start() fails and
    // also spoils the stream already running.
    if (!m_ctx || m_started || m_failed || key.size() != kKeyLength || iv.size() != kIvLength)
        return fail();
    m_mode = mode;
    m_started = true;
    const int enc = mode == Mode::Encrypt ? 1 : 0;
    // This first call only picks the cipher and direction. The IV length has to be set before the
    // IV itself is handed over, so key and IV follow in a second call.
    if (EVP_CipherInit_ex(m_ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1)
        return fail();
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_IVLEN, kIvLength, nullptr) != 1)
        return fail();
    if (EVP_CipherInit_ex(m_ctx, nullptr, nullptr, bytes(key.constData()), bytes(iv.constData()), enc) != 1)
        return fail();
    return true;
}

bool GcmStream::addAuthenticatedData(const char *data, qsizetype size)
{
    if (!m_started || m_failed || size < 0)
        return fail();
    while (size > 0) {
        // With size at 2.5 GiB the steps are 1 GiB, 1 GiB and 0.5 GiB, each within an int. A size
        // of 0 skips the loop and succeeds.
        const int step = int(qMin(size, kMaxStep));
        int produced = 0;
        // A null output pointer is what makes EVP take the input as additional data rather than
        // text to encrypt.
        if (EVP_CipherUpdate(m_ctx, nullptr, &produced, bytes(data), step) != 1)
            return fail();
        data += step;
        size -= step;
    }
    return true;
}

bool GcmStream::process(const char *in, qsizetype size, char *out)
{
    if (!m_started || m_failed || size < 0)
        return fail();
    while (size > 0) {
        const int step = int(qMin(size, kMaxStep));
        int produced = 0;
        if (EVP_CipherUpdate(m_ctx, reinterpret_cast<unsigned char *>(out), &produced, bytes(in), step) != 1)
            return fail();
        // GCM is a stream mode: OpenSSL hands back every byte at once. The
        // callers place the output by offset, so anything else is an error.
        if (produced != step)
            return fail();
        in += step;
        out += step;
        size -= step;
    }
    return true;
}

bool GcmStream::finishEncryption(QByteArray *tag)
{
    if (!tag || !m_started || m_failed || m_mode != Mode::Encrypt)
        return fail();
    // GCM holds no bytes back, so the final call should write nothing here; any output counts as a
    // failure.
    unsigned char rest[32];
    int produced = 0;
    if (EVP_CipherFinal_ex(m_ctx, rest, &produced) != 1 || produced != 0)
        return fail();
    // Filled locally, so the caller's tag stays untouched on failure. The tag can be read only
    // after the final call.
    QByteArray value(kTagLength, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, kTagLength, value.data()) != 1)
        return fail();
    *tag = value;
    return true;
}

// Output that process() has already delivered is unauthenticated until this returns true.
bool GcmStream::finishDecryption(const QByteArray &tag)
{
    if (!m_started || m_failed || m_mode != Mode::Decrypt || tag.size() != kTagLength)
        return fail();
    // The control call takes a non-const pointer, hence the copy.
    QByteArray expected = tag;
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, expected.data()) != 1)
        return fail();
    unsigned char rest[32];
    int produced = 0;
    // The final step is where GCM compares the tag.
    if (EVP_CipherFinal_ex(m_ctx, rest, &produced) != 1 || produced != 0)
        return fail();
    return true;
}

} // namespace orvanta
