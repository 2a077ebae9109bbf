/*
 * Turns the raw bytes of an HTTP answer, fed in pieces of whatever size, into a status, a few
 * headers and a body, and tells when the answer is whole. Bytes gather in one pending buffer with
 * a read position; the head is parsed first and picks the framing that then decides how the body
 * is read and where it ends. All progress is kept in members, so a piece may break off at any byte
 * and the next feed goes on from there. Once the state leaves Reading it is final: later bytes are
 * ignored, and the caller ends an unfinished answer through closed or waitEnded.
 */
#include "core/gateways/HttpAnswerReader.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace orvanta {

namespace {

// The longest chunk-size line (size and extensions) a server may write.
constexpr qsizetype kLongestChunkLine = 1024;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit that isHexDigit has accepted: anything else would fall through to the last line
// and give a meaningless number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A value quoted for the user, cut short and without control characters.
QString quotedValue(const QByteArray &value)
{
    // The cut is made on the bytes, before conversion; Latin-1 gives one character for each byte,
    // so no sequence can be split.
    QString text = QString::fromLatin1(value.left(40));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + text + (value.size() > 40 ? QStringLiteral("…\"") : QStringLiteral("\""));
}

// Empty text is refused, so a Content-Length without a value, or with an empty part as in "5,",
// counts as malformed rather than as zero.
bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// The reason is a noun phrase, to be set into a caller's sentence. Returning the state lets a
// parsing step stop and report in one statement.
HttpAnswerReader::State HttpAnswerReader::fail(const QString &why)
{
    m_malformation = why;
    m_state = State::Malformed;
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::tooLong()
{
    m_state = State::TooLong;
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::feed(const QByteArray &bytes)
{
    if (m_state != State::Reading || bytes.isEmpty())
        return m_state;
    // Counts everything received, head, chunk lines and trailers included, so an answer that adds
    // little to the body still meets a limit.
    m_wireBytes += bytes.size();
    if (m_wireBytes > kLongestWire)
        return tooLong();
    // Nothing left over: the new bytes are taken as they are, not copied.
    if (m_at >= m_pending.size()) {
        m_pending = bytes;
        m_borrowed = true;
        m_at = 0;
        m_headSearchFrom = 0;
    } else {
        m_pending += bytes;
    }
    // The head and the start of the body often come in one piece, so the body is tried right after
    // the head. The state is checked again because the head alone may have ended the answer, by an
    // error or by having no body.
    if (!m_headRead)
        readHead();
    if (m_state == State::Reading && m_headRead)
        readBody();
    dropConsumed();
    return m_state;
}

// Runs at the end of every feed that took bytes. It may move the unread bytes to the front of the
// buffer, so m_at and m_headSearchFrom must be shifted together, or the next search would start at
// the wrong byte.
void HttpAnswerReader::dropConsumed()
{
    if (m_borrowed) {
        // What is left of the caller's bytes is kept as the reader's own:
        // they may be the caller's raw memory.
        m_borrowed = false;
        if (m_at < m_pending.size()) {
            // Building from pointer and size makes a deep copy; mid() or a plain assignment could
            // go on sharing the caller's memory.
            m_pending = QByteArray(m_pending.constData() + m_at, m_pending.size() - m_at);
            m_headSearchFrom = qMax<qsizetype>(0, m_headSearchFrom - m_at);
            m_at = 0;
            return;
        }
    }
    if (m_at == m_pending.size()) {
        m_pending.clear();
        m_headSearchFrom = 0;
        // A small consumed front is left in place, since removing it moves the rest each time.
        // With m_at at 5000 of 5010 bytes, the last 10 move to the front and m_at returns to 0.
        m_at = 0;
    } else if (m_at > 4096) {
        // What is left is a partial line or head, never the bulk of a body.
        m_pending.remove(0, m_at);
        m_headSearchFrom = qMax<qsizetype>(0, m_headSearchFrom - m_at);
        m_at = 0;
    }
}

HttpAnswerReader::State HttpAnswerReader::readHead()
{
    // One turn for each head: interim answers are passed over until a final head is parsed, the
    // bytes run out or an error ends the reading.
    for (;;) {
        // Something that is not HTTP is known by its first bytes.
        const qsizetype have = qMin<qsizetype>(pendingSize(), 5);
        // Compares as many bytes as have come, up to five: "HT" passes for now, while "SSH" is
        // refused without waiting for a line end.
        if (have > 0 && std::memcmp(m_pending.constData() + m_at, "HTTP/", size_t(have)) != 0)
            return fail(QStringLiteral("an answer that is not HTTP"));
        const char *data = m_pending.constData();
        const qsizetype size = m_pending.size();
        qsizetype from = qMax(m_at, m_headSearchFrom);
        qsizetype end = -1;
        // Looks for an empty line: a line feed followed by another, or by a carriage return and a
        // line feed. Lines ended by a bare line feed are therefore accepted too.
        while (from < size) {
            const void *found = std::memchr(data + from, '\n', size_t(size - from));
            if (!found)
                break;
            const qsizetype lf = static_cast<const char *>(found) - data;
            // The bytes that decide are not here yet, so the next search starts again at this line
            // feed. If a piece ends in "\r\n" and the next one begins with "\r\n", the end is
            // still found across the two.
            if (lf + 1 >= size) {
                from = lf;
                break;
            }
            if (data[lf + 1] == '\n') {
                end = lf + 2;
                break;
            }
            if (data[lf + 1] == '\r') {
                if (lf + 2 >= size) {
                    from = lf;
                    break;
                }
                if (data[lf + 2] == '\n') {
                    end = lf + 3;
                    break;
                }
            }
            from = lf + 1;
        }
        if (end < 0) {
            m_headSearchFrom = qMin(from, size);
            if (pendingSize() > kLongestHead)
                return tooLong();
            return m_state;
        }
        // The limit is checked here as well: a head that arrives complete in one large piece never
        // passes through the check above.
        if (end - m_at > kLongestHead)
            return tooLong();
        const QByteArray head = m_pending.mid(m_at, end - m_at);
        // The position moves past the head before parsing, so after an interim answer the loop
        // starts at the next head.
        m_at = end;
        m_headSearchFrom = end;
        parseHead(head);
        if (m_state != State::Reading || m_headRead)
            return m_state;
        // An interim answer (100 Continue): the real one follows.
    }
}

// Leaves m_headRead false after an interim status, which tells readHead to look for another head;
// a final status sets it together with the framing.
HttpAnswerReader::State HttpAnswerReader::parseHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QByteArray statusLine = lines.value(0);
    // "HTTP/1.1 200 OK": a version, one space, three digits, then a space or the end.
    const qsizetype space = statusLine.indexOf(' ');
    const QByteArray code = space > 0 ? statusLine.mid(space + 1, 3) : QByteArray();
    // "HTTP/1.1 200" without a reason phrase passes; "HTTP/1.1 2000" fails, because the character
    // after the three digits is not a space.
    if (space < 0 || code.size() != 3 || !allDigits(code)
        || (statusLine.size() > space + 4 && statusLine.at(space + 4) != ' '))
        return fail(QStringLiteral("a status line that is not HTTP (%1)").arg(quotedValue(statusLine)));
    const int status = code.toInt();
    if (status < 100)
        return fail(QStringLiteral("a status line that is not HTTP (%1)").arg(quotedValue(statusLine)));
    // Returns before the headers are read, so nothing an interim answer declares can affect the
    // final one.
    if (status < 200)
        return m_state;

    QByteArray length;
    bool lengthSeen = false;
    bool chunked = false;
    bool encoded = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a header name, among them the empty ones that split() leaves at the
        // end of the head.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // "5, 5" is one length said twice; two lengths are no length.
            for (const QByteArray &part : value.split(',')) {
                const QByteArray one = part.trimmed();
                // Eighteen digits always fit in 64 bits, so the toLongLong calls below cannot
                // overflow. The values are compared as numbers: "5" and "05" agree.
                if (!allDigits(one) || one.size() > 18)
                    return fail(QStringLiteral("a Content-Length of %1").arg(quotedValue(value)));
                if (lengthSeen && one.toLongLong() != length.toLongLong())
                    return fail(QStringLiteral("two different Content-Lengths"));
                length = one;
                lengthSeen = true;
            }
        } else if (name == "transfer-encoding") {
            encoded = true;
            const QList<QByteArray> codings = value.toLower().split(',');
            // Only the last coding tells how the body ends: "gzip, chunked" is read in chunks,
            // while "chunked, gzip" is read until the connection closes.
            chunked = codings.last().trimmed() == "chunked";
        } else if (name == "content-encoding") {
            m_contentEncoding = value;
        } else if (name == "content-type") {
            m_contentType = value;
        } else if (name == "location") {
            m_location = value;
        } else if (name == "retry-after") {
            m_retryAfter = value;
        }
    }
    m_status = status;
    m_headRead = true;
    // The chunked coding decides the end of the body over any length given.
    if (chunked) {
        m_framing = Framing::Chunked;
        m_chunkStep = ChunkStep::Size;
    } else if (status == 204 || status == 304) {
        // These statuses carry no body, so a Content-Length given with them is not waited for.
        m_framing = Framing::None;
        m_state = State::Whole;
    } else if (lengthSeen && !encoded) {
        const qint64 declared = length.toLongLong();
        // Refused on the declared length, before any of the body is stored; the bound also comes
        // before the narrowing to qsizetype.
        if (declared > kLongestBody)
            return tooLong();
        m_framing = Framing::Length;
        m_remaining = qsizetype(declared);
        if (m_remaining == 0)
            m_state = State::Whole;
    } else {
        // Reached with no length at all, or with a transfer coding that does not end in chunked,
        // where a Content-Length is not relied on.
        m_framing = Framing::ToClose;
    }
    return m_state;
}

// Takes one line without its line end. False with `overlong` unset means that more bytes are
// needed, and nothing is consumed, so the same line is tried again on the next feed. A carriage
// return counts towards `longest`.
bool HttpAnswerReader::takeLine(QByteArray *line, qsizetype longest, bool *overlong)
{
    *overlong = false;
    const char *start = m_pending.constData() + m_at;
    const qsizetype available = pendingSize();
    const void *found = std::memchr(start, '\n', size_t(available));
    if (!found) {
        *overlong = available > longest;
        return false;
    }
    qsizetype length = static_cast<const char *>(found) - start;
    if (length > longest) {
        *overlong = true;
        return false;
    }
    m_at += length + 1;
    if (length > 0 && start[length - 1] == '\r')
        --length;
    *line = QByteArray(start, length);
    return true;
}

HttpAnswerReader::State HttpAnswerReader::readBody()
{
    switch (m_framing) {
    case Framing::None:
        m_state = State::Whole;
        break;
    case Framing::Length: {
        // Bytes beyond the declared length stay out of the body.
        const qsizetype take = qMin(m_remaining, pendingSize());
        m_body.append(m_pending.constData() + m_at, take);
        m_at += take;
        m_remaining -= take;
        if (m_remaining == 0)
            m_state = State::Whole;
        break;
    }
    case Framing::ToClose: {
        const qsizetype take = pendingSize();
        if (m_body.size() + take > kLongestBody)
            return tooLong();
        // A server may keep the connection open after its answer, so a JSON body is taken as whole
        // once its outermost bracket closes, without waiting for the close.
        trackJson(m_pending.constData() + m_at, take);
        m_body.append(m_pending.constData() + m_at, take);
        m_at += take;
        if (m_jsonWhole)
            m_state = State::Whole;
        break;
    }
    case Framing::Chunked:
        readChunks();
        break;
    }
    return m_state;
}

// Each step either consumes bytes or returns to wait for more, so the loop cannot spin.
// "5\r\nhello\r\n0\r\n\r\n" goes through Size, Data, DataEnd, Size and Trailer, and the empty line
// makes it whole.
HttpAnswerReader::State HttpAnswerReader::readChunks()
{
    while (m_state == State::Reading && pendingSize() > 0) {
        switch (m_chunkStep) {
        case ChunkStep::Size: {
            // Read in place: an answer in one-byte chunks has a size line
            // for every byte of its body.
            const char *start = m_pending.constData() + m_at;
            const qsizetype available = pendingSize();
            const void *found = std::memchr(start, '\n', size_t(qMin(available, kLongestChunkLine + 1)));
            if (!found) {
                if (available > kLongestChunkLine)
                    return fail(QStringLiteral("a chunk-size line without end"));
                return m_state;
            }
            const qsizetype lineLength = static_cast<const char *>(found) - start;
            // Only the position moves; the buffer is unchanged, so `start` still points at the
            // line while it is parsed.
            m_at += lineLength + 1;
            qsizetype end = lineLength;
            if (end > 0 && start[end - 1] == '\r')
                --end;
            // Chunk extensions are dropped: "1a;name=x" leaves "1a", which the loop below reads as
            // 1, then 1 * 16 + 10 = 26.
            const qsizetype semicolon = qsizetype(std::find(start, start + end, ';') - start);
            qsizetype first = 0;
            qsizetype last = semicolon;
            while (first < last && (start[first] == ' ' || start[first] == '\t'))
                ++first;
            while (last > first && (start[last - 1] == ' ' || start[last - 1] == '\t'))
                --last;
            if (first == last)
                return fail(QStringLiteral("a chunk size of %1").arg(quotedValue(QByteArray(start, end))));
            // Read digit by digit against the bound, so that no size, however
            // many digits it has, can overflow the arithmetic.
            qsizetype size = 0;
            for (qsizetype i = first; i < last; ++i) {
                const char c = start[i];
                if (!isHexDigit(c))
                    return fail(
                        QStringLiteral("a chunk size of %1").arg(quotedValue(QByteArray(start, end))));
                size = size * 16 + hexValue(c);
                // Measured against the room left in the body, so many small chunks together are
                // held to the same limit as a single large one.
                if (size > kLongestBody - m_body.size())
                    return tooLong();
            }
            if (size == 0) {
                m_chunkStep = ChunkStep::Trailer;
            } else {
                m_remaining = size;
                m_chunkStep = ChunkStep::Data;
            }
            break;
        }
        case ChunkStep::Data: {
            const qsizetype take = qMin(m_remaining, pendingSize());
            m_body.append(m_pending.constData() + m_at, take);
            m_at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_chunkStep = ChunkStep::DataEnd;
            break;
        }
        case ChunkStep::DataEnd: {
            const char first = m_pending.at(m_at);
            if (first == '\n') {
                m_at += 1;
            } else if (first == '\r') {
                // A carriage return alone is left unconsumed until the byte after it arrives.
                if (pendingSize() < 2)
                    return m_state;
                if (m_pending.at(m_at + 1) != '\n')
                    return fail(QStringLiteral("a chunk longer than its size"));
                m_at += 2;
            } else {
                return fail(QStringLiteral("a chunk longer than its size"));
            }
            m_chunkStep = ChunkStep::Size;
            break;
        }
        case ChunkStep::Trailer: {
            QByteArray line;
            bool overlong = false;
            if (!takeLine(&line, kLongestHead, &overlong)) {
                if (overlong)
                    return tooLong();
                return m_state;
            }
            // Trailer lines are read and discarded; the empty one ends the answer.
            if (line.isEmpty())
                m_state = State::Whole;
            break;
        }
        }
    }
    return m_state;
}

// Finds where a JSON object or array ends, without validating it: braces and brackets share one
// depth count. In {"a":"}"} the brace inside the string is passed over, and the last one brings
// the depth from 1 to 0. Its members carry over between feeds, so a string or an escape may be
// split between two pieces.
void HttpAnswerReader::trackJson(const char *data, qsizetype size)
{
    if (m_jsonBroken || m_jsonWhole)
        return;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        const qsizetype place = m_jsonLooked++;
        // Passes over a UTF-8 byte order mark, at the very start only; a mark that breaks off
        // after one or two bytes rules out JSON below.
        if (!m_jsonStarted && place < 3 && place == m_jsonMarkBytes && c == "\xEF\xBB\xBF"[place]) {
            ++m_jsonMarkBytes;
            continue;
        }
        if (!m_jsonStarted) {
            if (m_jsonMarkBytes > 0 && m_jsonMarkBytes < 3) {
                m_jsonBroken = true;
                return;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            // A bare number or string at the top is not followed. Such a body, like any that is
            // not JSON, ends by closed or waitEnded.
            if (c != '{' && c != '[') {
                m_jsonBroken = true;
                return;
            }
            m_jsonStarted = true;
            m_jsonDepth = 1;
            continue;
        }
        if (m_jsonInString) {
            if (m_jsonEscape)
                m_jsonEscape = false;
            else if (c == '\\')
                m_jsonEscape = true;
            else if (c == '"')
                m_jsonInString = false;
            continue;
        }
        if (c == '"') {
            m_jsonInString = true;
        } else if (c == '{' || c == '[') {
            ++m_jsonDepth;
        } else if (c == '}' || c == ']') {
            if (--m_jsonDepth == 0) {
                m_jsonWhole = true;
                return;
            }
        }
    }
}

// For when the server has closed the connection. An answer still in Reading afterwards was cut
// short: its head is incomplete, or its length or chunks promised more than came.
HttpAnswerReader::State HttpAnswerReader::closed()
{
    if (m_state != State::Reading || !m_headRead)
        return m_state;
    // A chunked answer cut after its last chunk lacks only the empty trailer.
    if (m_framing == Framing::ToClose || (m_framing == Framing::Chunked && m_chunkStep == ChunkStep::Trailer))
        m_state = State::Whole;
    return m_state;
}

// For when the caller stops waiting though the connection may still be open. Only a body without a
// declared end is accepted as it stands; with a length or chunks it is known that something is
// missing, so the state stays Reading.
HttpAnswerReader::State HttpAnswerReader::waitEnded()
{
    if (m_state == State::Reading && m_headRead && m_framing == Framing::ToClose)
        m_state = State::Whole;
    return m_state;
}

} // namespace orvanta
