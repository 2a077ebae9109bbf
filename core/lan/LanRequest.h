#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace orvanta {

// One request of a portal client as the server acts on it.
struct LanRequest
{
    QByteArray head;     // up to the blank line, without it
    QByteArray body;     // exactly the Content-Length bytes after the blank line
    QString method;      // first word of the request line, as written
    QString target;      // second word of the request line; "/" when there is none
    QString path;        // the target's path, every percent-escape decoded
    QUrlQuery query;     // the target's query items
    QString bearerToken; // from "Authorization: Bearer ..."; empty when there is none
};

// Reads one request from the bytes of a connection as they arrive, in any
// pieces. The request is complete once its head and the body that its
// Content-Length announces are in; bytes after that are not part of it.
// A head without its blank line within kMaxHeadBytes, or an announced body
// above kMaxBodyBytes, is too large; a body whose length cannot be known
// (an unreadable or contradictory Content-Length, a Transfer-Encoding) is
// refused rather than read as something else.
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
    // The parsed request; only meaningful once the state is Complete.
    const LanRequest &request() const { return m_request; }

private:
    State readHead();

    QByteArray m_buffer;
    State m_state = State::NeedMore;
    qsizetype m_scanned = 0;     // where the search for the blank line goes on
    qsizetype m_headEnd = -1;    // offset of the blank line once found
    qsizetype m_bodyLength = -1; // announced body length once the head is read
    LanRequest m_request;
};

// Splits a complete head into method, target, path, query and bearer token.
// The request line and header rules are those every portal client relies
// on: words split at single spaces, header names in any letter case, the
// "Bearer" word in any case followed by one space.
void parseLanRequestHead(const QByteArray &head, LanRequest *request);

// The decimal digits of a text, in order (any Unicode decimal digit counts).
QString digitsOnly(const QString &text);

} // namespace orvanta
