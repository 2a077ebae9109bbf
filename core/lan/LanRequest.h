#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace orvanta {

// One request of a portal client as the server acts on it.
struct LanRequest
{
    QByteArray head;     // up to the blank line, without it
    QByteArray body;     // the body's bytes (a chunked body put back together)
    QString method;      // first word of the request line, as written
    QString target;      // second word of the request line; "/" when there is none
    QString path;        // the target's path, every percent-escape decoded
    QUrlQuery query;     // the target's query items
    QString bearerToken; // from "Authorization: Bearer ..."; empty when there is none
    QString contentType; // the media type of "Content-Type", lower case, without parameters
    QString origin;      // "Origin" as sent; empty when there is none
    QString host;        // "Host" as sent (the last one); empty when there is none
    int hostFields = 0;  // how many "Host" lines the head has
    QString targetHost;  // the authority an absolute target names; empty for any other target
    bool expectsContinue = false; // "Expect: 100-continue"
    bool chunked = false;         // the body came as "Transfer-Encoding: chunked"
};

// Why a request was refused before it was read whole, as the answer says it.
struct LanRefusal
{
    int status = 400;
    QByteArray reasonPhrase = "Bad Request";
    QString message;
};

// Reads one request from the bytes of a connection as they arrive, in any
// pieces. The request is complete once its head and its body are in: the
// bytes its Content-Length announces, or the chunks of a chunked body up to
// the last one and its trailer; bytes after that are not part of it. A head
// without its blank line within kMaxHeadBytes, or a body above kMaxBodyBytes,
// is too large; a body whose length cannot be known (an unreadable or
// contradictory Content-Length, a Transfer-Encoding other than chunked, both
// framings at once, a malformed chunk) is refused rather than read as
// something else, and so is a head that is not a request line and header
// fields ("name: value"): one a reader could take for another request.
class LanFrameReader
{
public:
    enum class State { NeedMore, Complete, TooLarge, Unreadable };

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 1024 * 1024;

    // Adds the bytes that arrived and says where the request stands. Once
    // the state is no longer NeedMore, further bytes change nothing.
    State append(const QByteArray &bytes);
    State state() const { return m_state; }
    // The parsed request; its head fields are meaningful once headRead(),
    // the whole of it once the state is Complete.
    const LanRequest &request() const { return m_request; }
    bool headRead() const { return m_headEnd >= 0; }
    // The body length the head announces once it is read (0 for a chunked
    // body, whose length is not known before it ends).
    qsizetype announcedBodyBytes() const { return qMax<qsizetype>(0, m_bodyLength); }
    // The answer to a request whose state is TooLarge or Unreadable.
    LanRefusal refusal() const;
    // The bytes this request holds now (what it announces counts for
    // nothing until it comes): what a server counts against the memory it
    // lends its clients.
    qsizetype bytesClaimed() const;

private:
    State readHead();
    State readChunks();
    State refuse(State state, const QString &message);

    QByteArray m_buffer;
    State m_state = State::NeedMore;
    QString m_problem;
    bool m_headTooLarge = false;
    qsizetype m_scanned = 0;     // where the search for the blank line goes on
    qsizetype m_headEnd = -1;    // offset of the blank line once found
    qsizetype m_bodyLength = -1; // announced body length once the head is read

    // Where a chunked body stands: reading a size line, a chunk's data, the
    // line end after it, or the trailer after the last chunk.
    enum class ChunkPhase { Size, Data, DataEnd, Trailer };
    ChunkPhase m_chunkPhase = ChunkPhase::Size;
    qsizetype m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
    LanRequest m_request;
};

// Splits a complete head into method, target, path, query, bearer token and
// the headers the server checks. The request line and header rules are
// those every portal client relies on: words split at single spaces, header
// names in any letter case, the "Bearer" word in any case followed by one
// space. An absolute target ("http://host:port/path") is read by its path
// and query, the host it names kept apart for the server to check.
void parseLanRequestHead(const QByteArray &head, LanRequest *request);

// The decimal digits of a text, in order (any Unicode decimal digit counts).
QString digitsOnly(const QString &text);

} // namespace orvanta
