#include "core/lan/LanRequest.h"

#include <utility>

#include <QList>
#include <QUrl>

#include <cctype>

namespace orvanta {

namespace {

const QByteArray kLanHeadEnd("\r\n\r\n");

// "name: value" of one head line, the name trimmed and lower-cased; false
// for a line without a colon after its first character.
bool splitLanHeaderLine(const QByteArray &rawLine, QByteArray *name, QByteArray *value)
{
    const QByteArray line = rawLine.trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon < 1)
        return false;
    *name = line.left(colon).trimmed().toLower();
    *value = line.mid(colon + 1).trimmed();
    return true;
}

// A character of a method or a header name (a "token" of HTTP).
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Why a head cannot be read one way only; empty when it can. The request
// line is a method, a target and "HTTP/d.d" at single spaces; every other
// line is "name: value" with a name of token characters right before its
// colon. A line without a colon, a name with a space in or after it, a line
// that begins with white space (an old folded continuation), a CR inside a
// line or a NUL is read by some readers as part of another header and by
// others as a header of its own: a request that could mean two things is
// answered 400 rather than guessed at.
QString headProblem(const QByteArray &head)
{
    const QString malformed = QStringLiteral("The request head is malformed.");
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArrayView line(lines.at(i));
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return malformed;
        if (i == 0) {
            const QList<QByteArray> words = line.toByteArray().split(' ');
            if (words.size() != 3 || !isToken(words.at(0)) || words.at(1).isEmpty())
                return malformed;
            for (const char c : words.at(1)) {
                if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
                    return malformed;
            }
            const QByteArray &version = words.at(2);
            if (version.size() != 8 || !version.startsWith("HTTP/") || !std::isdigit(uchar(version.at(5)))
                || version.at(6) != '.' || !std::isdigit(uchar(version.at(7))))
                return malformed;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 1 || !isToken(line.first(colon)))
            return malformed;
    }
    return QString();
}

bool isContentLengthDigits(const QByteArray &text)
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

LanFrameReader::State LanFrameReader::append(const QByteArray &bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_buffer.append(bytes);
    if (m_headEnd < 0) {
        // Only the part not searched before is searched again (less the two
        // bytes a blank line split between two pieces may start in), so a
        // client that sends one byte at a time costs no more than one that
        // sends the whole head at once. A line may end in CR LF or in a bare
        // LF, as clients are allowed to write it; a bare CR ends nothing.
        const qsizetype from = qMax<qsizetype>(0, m_scanned - 2);
        const qsizetype limit = qMin(m_buffer.size(), kMaxHeadBytes + kLanHeadEnd.size());
        const QByteArrayView view = QByteArrayView(m_buffer).first(limit);
        qsizetype found = -1;
        qsizetype endLength = 0;
        for (qsizetype at = view.indexOf('\n', from); at >= 0; at = view.indexOf('\n', at + 1)) {
            if (at + 1 < limit && view.at(at + 1) == '\n') {
                found = at;
                endLength = 2;
                break;
            }
            if (at + 2 < limit && view.at(at + 1) == '\r' && view.at(at + 2) == '\n') {
                found = at;
                endLength = 3;
                break;
            }
        }
        // The head is what comes before the blank line, without the CR of
        // its last line end.
        const qsizetype headLength = found > 0 && m_buffer.at(found - 1) == '\r' ? found - 1 : found;
        if (found < 0 || headLength > kMaxHeadBytes) {
            m_scanned = limit;
            if (found >= 0 || m_buffer.size() >= kMaxHeadBytes + kLanHeadEnd.size()) {
                m_headTooLarge = true;
                return refuse(State::TooLarge, QStringLiteral("Request too large."));
            }
            return m_state;
        }
        m_headEnd = headLength;
        m_state = readHead();
        if (m_state != State::NeedMore)
            return m_state;
        // What follows the head is the body; the head is kept in the request.
        m_buffer.remove(0, found + endLength);
        // The announced body gets its room at once: grown piece by piece,
        // each doubling would copy all read so far into memory the system
        // has to hand over anew, a megabyte's worth at a time. Untouched,
        // the room is only reserved; the body's bytes are counted as they
        // come (bytesClaimed).
        if (!m_request.chunked && m_bodyLength > m_buffer.size())
            m_buffer.reserve(m_bodyLength);
    }
    if (m_request.chunked)
        return readChunks();
    if (m_buffer.size() < m_bodyLength)
        return m_state;
    // The body is the buffer itself, not a copy of it: what follows the
    // body on the connection is never read.
    m_buffer.truncate(m_bodyLength);
    m_request.body = std::exchange(m_buffer, QByteArray());
    m_state = State::Complete;
    return m_state;
}

LanFrameReader::State LanFrameReader::refuse(State state, const QString &message)
{
    m_state = state;
    m_problem = message;
    m_buffer.clear();
    return m_state;
}

LanRefusal LanFrameReader::refusal() const
{
    LanRefusal refusal;
    refusal.message = m_problem.isEmpty() ? QStringLiteral("Request incomplete.") : m_problem;
    if (m_state == State::TooLarge) {
        refusal.status = m_headTooLarge ? 431 : 413;
        refusal.reasonPhrase = m_headTooLarge ? "Request Header Fields Too Large" : "Payload Too Large";
    }
    return refusal;
}

qsizetype LanFrameReader::bytesClaimed() const
{
    // What is held, not what the head announces: a head that promises a
    // large body costs nothing until the body's bytes come. A body of an
    // announced length has its room reserved, which holds no memory until
    // written: its bytes count as they come.
    const bool roomReserved = headRead() && !m_request.chunked;
    return (roomReserved ? m_buffer.size() : m_buffer.capacity()) + m_request.body.capacity()
        + m_request.head.capacity();
}

LanFrameReader::State LanFrameReader::readHead()
{
    m_request.head = m_buffer.left(m_headEnd);
    const QString problem = headProblem(m_request.head);
    if (!problem.isEmpty())
        return refuse(State::Unreadable, problem);
    qsizetype length = -1;
    QByteArray transferEncoding;
    const QList<QByteArray> lines = m_request.head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray name;
        QByteArray value;
        if (!splitLanHeaderLine(lines.at(i), &name, &value))
            continue;
        if (name == "transfer-encoding") {
            transferEncoding += (transferEncoding.isEmpty() ? "" : ",") + value.toLower();
            continue;
        }
        if (name != "content-length")
            continue;
        if (!isContentLengthDigits(value))
            return refuse(State::Unreadable, QStringLiteral("Request incomplete."));
        // Leading zeros are part of the number's writing, not of its size.
        qsizetype zeros = 0;
        while (zeros + 1 < value.size() && value.at(zeros) == '0')
            ++zeros;
        value.remove(0, zeros);
        // More digits than any allowed size can have: too large, without
        // risking an overflow in the conversion.
        if (value.size() > 9)
            return refuse(State::TooLarge, QStringLiteral("Request too large."));
        const qsizetype announced = value.toLongLong();
        if (length >= 0 && announced != length)
            return refuse(State::Unreadable, QStringLiteral("Request incomplete."));
        length = announced;
    }
    if (!transferEncoding.isEmpty()) {
        // Chunked is what clients send for a body of unknown length; any
        // other coding, or a length besides it, leaves the body's end in
        // doubt, and a body read two ways is how requests are smuggled.
        if (transferEncoding.trimmed() != "chunked")
            return refuse(State::Unreadable,
                QStringLiteral("Only a chunked Transfer-Encoding is accepted; send the body as it is "
                               "with its Content-Length."));
        if (length >= 0)
            return refuse(State::Unreadable,
                QStringLiteral("A request may not carry both a Content-Length and a Transfer-Encoding."));
        m_request.chunked = true;
    }
    if (length > kMaxBodyBytes)
        return refuse(State::TooLarge, QStringLiteral("Request too large."));
    m_bodyLength = qMax<qsizetype>(0, length);
    parseLanRequestHead(m_request.head, &m_request);
    return State::NeedMore;
}

LanFrameReader::State LanFrameReader::readChunks()
{
    // A size line or a trailer line longer than this is no chunk framing.
    constexpr qsizetype kMaxChunkLine = 1024;
    const QString malformed = QStringLiteral("The chunked request body is malformed.");
    qsizetype at = 0;
    State state = State::NeedMore;
    while (state == State::NeedMore) {
        if (m_chunkPhase == ChunkPhase::Size || m_chunkPhase == ChunkPhase::Trailer) {
            // A line ends in CR LF or in a bare LF.
            const qsizetype end = m_buffer.indexOf('\n', at);
            if (end < 0) {
                if (m_buffer.size() - at > kMaxChunkLine)
                    return refuse(State::Unreadable, malformed);
                break;
            }
            QByteArray line = m_buffer.mid(at, end - at);
            if (line.endsWith('\r'))
                line.chop(1);
            at = end + 1;
            if (m_chunkPhase == ChunkPhase::Trailer) {
                m_trailerBytes += line.size() + 2;
                if (line.isEmpty())
                    state = State::Complete;
                else if (m_trailerBytes > kMaxHeadBytes)
                    return refuse(State::TooLarge, QStringLiteral("Request too large."));
                continue;
            }
            // Chunk extensions after ";" carry nothing the server uses.
            const qsizetype semicolon = line.indexOf(';');
            if (semicolon >= 0)
                line.truncate(semicolon);
            line = line.trimmed();
            bool hex = !line.isEmpty();
            for (const char c : std::as_const(line))
                hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            if (!hex)
                return refuse(State::Unreadable, malformed);
            // More digits than any allowed size has, without an overflow.
            if (line.size() > 8)
                return refuse(State::TooLarge, QStringLiteral("Request too large."));
            const qsizetype size = line.toLongLong(nullptr, 16);
            if (m_request.body.size() + size > kMaxBodyBytes)
                return refuse(State::TooLarge, QStringLiteral("Request too large."));
            m_chunkLeft = size;
            m_chunkPhase = size == 0 ? ChunkPhase::Trailer : ChunkPhase::Data;
        } else if (m_chunkPhase == ChunkPhase::Data) {
            const qsizetype take = qMin(m_chunkLeft, m_buffer.size() - at);
            if (take <= 0)
                break;
            m_request.body.append(m_buffer.constData() + at, take);
            at += take;
            m_chunkLeft -= take;
            if (m_chunkLeft == 0)
                m_chunkPhase = ChunkPhase::DataEnd;
        } else {
            if (m_buffer.size() - at >= 1 && m_buffer.at(at) == '\n') {
                at += 1;
                m_chunkPhase = ChunkPhase::Size;
                continue;
            }
            if (m_buffer.size() - at < 2)
                break;
            if (m_buffer.at(at) != '\r' || m_buffer.at(at + 1) != '\n')
                return refuse(State::Unreadable, malformed);
            at += 2;
            m_chunkPhase = ChunkPhase::Size;
        }
    }
    // What was read is dropped, so the buffer holds only what is not yet.
    m_buffer.remove(0, at);
    if (state == State::Complete)
        m_buffer.clear();
    m_state = state;
    return m_state;
}

void parseLanRequestHead(const QByteArray &head, LanRequest *request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> words = requestLine.split(' ');
    request->method = QString::fromLatin1(words.value(0));
    request->target = words.size() >= 2 ? QString::fromUtf8(words.at(1)) : QStringLiteral("/");

    // An absolute target is the form a client sends through a proxy; only
    // its path and query are the request's. Any other target is read against
    // a fixed local base, so an odd target still yields a path and a query
    // and never names another host the server would act on.
    QString local = request->target;
    request->targetHost.clear();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (!local.startsWith(scheme, Qt::CaseInsensitive))
            continue;
        const qsizetype pathStart = local.indexOf(QLatin1Char('/'), scheme.size());
        const qsizetype queryStart = local.indexOf(QLatin1Char('?'), scheme.size());
        qsizetype authorityEnd = local.size();
        if (pathStart >= 0)
            authorityEnd = qMin(authorityEnd, pathStart);
        if (queryStart >= 0)
            authorityEnd = qMin(authorityEnd, queryStart);
        request->targetHost = local.mid(scheme.size(), authorityEnd - scheme.size());
        // An empty authority still names a host: none of this machine's.
        if (request->targetHost.isEmpty())
            request->targetHost = QStringLiteral("?");
        if (pathStart >= 0 && (queryStart < 0 || pathStart < queryStart))
            local = local.mid(pathStart);
        else
            local = QLatin1Char('/') + (queryStart >= 0 ? local.mid(queryStart) : QString());
        break;
    }
    const QUrl url(QStringLiteral("http://localhost") + local, QUrl::TolerantMode);
    request->path = url.path(QUrl::FullyDecoded);
    request->query = QUrlQuery(url);

    request->bearerToken.clear();
    request->contentType.clear();
    request->origin.clear();
    request->host.clear();
    request->hostFields = 0;
    request->expectsContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray name;
        QByteArray value;
        if (!splitLanHeaderLine(lines.at(i), &name, &value))
            continue;
        if (name == "authorization") {
            const QString text = QString::fromUtf8(value);
            if (text.size() > 7 && text.left(7).compare(QLatin1String("Bearer "), Qt::CaseInsensitive) == 0)
                request->bearerToken = text.mid(7).trimmed();
        } else if (name == "content-type") {
            const qsizetype semicolon = value.indexOf(';');
            request->contentType
                = QString::fromLatin1((semicolon < 0 ? value : value.left(semicolon)).trimmed().toLower());
        } else if (name == "origin") {
            request->origin = QString::fromUtf8(value);
        } else if (name == "host") {
            request->host = QString::fromUtf8(value);
            ++request->hostFields;
        } else if (name == "expect") {
            request->expectsContinue = value.toLower() == "100-continue";
        }
    }
}

QString digitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

} // namespace orvanta
