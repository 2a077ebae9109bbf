#pragma once

#include <QByteArray>

struct evp_cipher_ctx_st;

namespace orvanta {

// AES-256-GCM over data that arrive in pieces, so that a large backup is
// encrypted or decrypted without a second copy of it in memory. Internal to
// the security layer; callers outside it use SecurityUtils.
//
// Any failed step makes every later step fail, so a caller may check only
// the last result.
class GcmStream
{
public:
    enum class Mode { Encrypt, Decrypt };

    static constexpr int kKeyLength = 32;
    static constexpr int kIvLength = 12;
    static constexpr int kTagLength = 16;

    GcmStream();
    ~GcmStream();
    GcmStream(const GcmStream &) = delete;
    GcmStream &operator=(const GcmStream &) = delete;

    // Key of exactly 32 bytes, IV of exactly 12.
    bool start(Mode mode, const QByteArray &key, const QByteArray &iv);
    // Additional authenticated data; only before the first process() call.
    bool addAuthenticatedData(const char *data, qsizetype size);
    // Encrypts or decrypts `size` bytes into `out`, which may be `in` itself;
    // the output is exactly as long as the input.
    bool process(const char *in, qsizetype size, char *out);
    // Ends an encryption and hands back its 16-byte tag.
    bool finishEncryption(QByteArray *tag);
    // Ends a decryption; false unless `tag` proves the data authentic.
    bool finishDecryption(const QByteArray &tag);

private:
    bool fail();

    evp_cipher_ctx_st *m_ctx = nullptr;
    Mode m_mode = Mode::Encrypt;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace orvanta
