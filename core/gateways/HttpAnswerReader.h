#pragma once

#include <QByteArray>
#include <QString>

namespace orvanta {

// One HTTP/1.x answer, read as it arrives from a connection that carries
// nothing else. Every byte is looked at once: the head is searched only in
// what came since the last look, a chunked body is decoded as it comes, and
// nothing already read is split or decoded again, so an answer in many small
// pieces costs what it weighs. Lines may end in CR LF or in LF alone, as many
// servers write them.
class HttpAnswerReader
{
public:
    // The most an answer's body may hold; a provider's answer is a few kilobytes.
    static constexpr qsizetype kLongestBody = 8 * 1024 * 1024;
    // The most the head (status line and headers) may hold.
    static constexpr qsizetype kLongestHead = 64 * 1024;
    // The most the link may carry for one answer, framing included: a body
    // in one-byte chunks weighs six times its length.
    static constexpr qsizetype kLongestWire = 8 * kLongestBody;

    enum class State {
        // More bytes are needed.
        Reading,
        // The answer is whole: its status, headers and body are known.
        Whole,
        // The bytes are not an HTTP answer, or its framing cannot be believed
        // (a length that is not a non-negative number, a chunk size that is
        // not hexadecimal); `malformation()` says which.
        Malformed,
        // The answer passed a bound before it was whole.
        TooLong,
    };

    // Takes the next bytes of the link; returns the state after them. Bytes
    // after a final state are not looked at.
    State feed(const QByteArray &bytes);
    // The link closed: a body that runs to the close is whole now.
    State closed();
    // The wait ran out with the link open: a body that has no framing of its
    // own (no length, not chunked) is whole as far as it came, since the
    // server gave no other way to know where it ends.
    State waitEnded();

    State state() const { return m_state; }
    // The head of a final answer (not an interim 1xx) has been read.
    bool headRead() const { return m_headRead; }
    // Whether any byte came at all.
    bool anyByte() const { return m_wireBytes > 0; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    QByteArray contentType() const { return m_contentType; }
    // The Content-Encoding header ("gzip"), as sent; empty when none.
    QByteArray contentEncoding() const { return m_contentEncoding; }
    QByteArray location() const { return m_location; }
    QByteArray retryAfter() const { return m_retryAfter; }
    // Why the answer is malformed, in words ("a Content-Length of \"-1\"").
    QString malformation() const { return m_malformation; }
    // The body runs to the end of the link (no length, not chunked).
    bool unframed() const { return m_framing == Framing::ToClose; }

private:
    enum class Framing { None, Length, Chunked, ToClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    State fail(const QString &why);
    State tooLong();
    // Looks for the end of the head in what is pending; reads it when found.
    State readHead();
    State parseHead(const QByteArray &head);
    State readBody();
    State readChunks();
    // The next line of the pending bytes, without its LF or CR LF; false when
    // no whole line is pending yet.
    bool takeLine(QByteArray *line, qsizetype longest, bool *overlong);
    qsizetype pendingSize() const { return m_pending.size() - m_at; }
    void dropConsumed();
    // Follows a JSON body as it comes: true once a whole JSON object or array
    // has arrived, so an answer without framing on a link kept open is judged
    // when it ends rather than when the wait does.
    void trackJson(const char *data, qsizetype size);

    State m_state = State::Reading;
    QByteArray m_pending;
    qsizetype m_at = 0;
    // `m_pending` is the caller's last bytes, taken without a copy.
    bool m_borrowed = false;
    // Where the search for the end of the head resumes.
    qsizetype m_headSearchFrom = 0;
    qsizetype m_wireBytes = 0;
    bool m_headRead = false;
    int m_status = 0;
    Framing m_framing = Framing::None;
    qsizetype m_remaining = 0;
    ChunkStep m_chunkStep = ChunkStep::Size;
    QByteArray m_body;
    QByteArray m_contentType;
    QByteArray m_contentEncoding;
    QByteArray m_location;
    QByteArray m_retryAfter;
    QString m_malformation;
    // The JSON follower of an unframed body.
    int m_jsonDepth = 0;
    bool m_jsonStarted = false;
    bool m_jsonInString = false;
    bool m_jsonEscape = false;
    bool m_jsonBroken = false;
    bool m_jsonWhole = false;
    // Bytes of a UTF-8 byte-order mark seen before the JSON (PHP writes one
    // when a source file carries it).
    int m_jsonMarkBytes = 0;
    qsizetype m_jsonLooked = 0;
};

} // namespace orvanta
