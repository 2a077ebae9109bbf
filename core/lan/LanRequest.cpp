#include "core/lan/LanRequest.h"

#include <QList>
#include <QUrl>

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
        // Only the part not searched before is searched again (less the
        // three bytes a blank line split between two pieces may start in),
        // so a client that sends one byte at a time costs no more than one
        // that sends the whole head at once.
        const qsizetype from = qMax<qsizetype>(0, m_scanned - 3);
        const qsizetype limit = qMin(m_buffer.size(), kMaxHeadBytes + kLanHeadEnd.size());
        const qsizetype found = QByteArrayView(m_buffer).first(limit).indexOf(kLanHeadEnd, from);
        if (found < 0) {
            m_scanned = limit;
            if (m_buffer.size() >= kMaxHeadBytes + kLanHeadEnd.size())
                m_state = State::TooLarge;
            return m_state;
        }
        m_headEnd = found;
        m_state = readHead();
        if (m_state != State::NeedMore)
            return m_state;
    }
    const qsizetype bodyStart = m_headEnd + kLanHeadEnd.size();
    if (m_buffer.size() - bodyStart < m_bodyLength)
        return m_state;
    m_request.body = m_buffer.mid(bodyStart, m_bodyLength);
    m_buffer.clear();
    m_state = State::Complete;
    return m_state;
}

LanFrameReader::State LanFrameReader::readHead()
{
    m_request.head = m_buffer.left(m_headEnd);
    qsizetype length = -1;
    const QList<QByteArray> lines = m_request.head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray name;
        QByteArray value;
        if (!splitLanHeaderLine(lines.at(i), &name, &value))
            continue;
        if (name == "transfer-encoding")
            return State::Unreadable;
        if (name != "content-length")
            continue;
        if (!isContentLengthDigits(value))
            return State::Unreadable;
        // More digits than any allowed size can have: too large, without
        // risking an overflow in the conversion.
        if (value.size() > 9)
            return State::TooLarge;
        const qsizetype announced = value.toLongLong();
        if (length >= 0 && announced != length)
            return State::Unreadable;
        length = announced;
    }
    if (length > kMaxBodyBytes)
        return State::TooLarge;
    m_bodyLength = qMax<qsizetype>(0, length);
    parseLanRequestHead(m_request.head, &m_request);
    return State::NeedMore;
}

void parseLanRequestHead(const QByteArray &head, LanRequest *request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> words = requestLine.split(' ');
    request->method = QString::fromLatin1(words.value(0));
    request->target = words.size() >= 2 ? QString::fromUtf8(words.at(1)) : QStringLiteral("/");

    // The target is read against a fixed local base, so an absolute or odd
    // target still yields a path and a query and never names another host
    // the server would act on.
    const QUrl url(QStringLiteral("http://localhost") + request->target, QUrl::TolerantMode);
    request->path = url.path(QUrl::FullyDecoded);
    request->query = QUrlQuery(url);

    request->bearerToken.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray name;
        QByteArray value;
        if (!splitLanHeaderLine(lines.at(i), &name, &value) || name != "authorization")
            continue;
        const QString text = QString::fromUtf8(value);
        if (text.size() > 7 && text.left(7).compare(QLatin1String("Bearer "), Qt::CaseInsensitive) == 0)
            request->bearerToken = text.mid(7).trimmed();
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
