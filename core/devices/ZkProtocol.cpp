#include "core/devices/ZkProtocol.h"

#include "core/platform/Clock.h"

#include <QtEndian>

namespace orvanta {

namespace {

constexpr int kHeaderSize = 8;      // magic and payload length
constexpr int kPayloadHeadSize = 8; // command, checksum, session id, reply id
constexpr int kLongRecord = 40;
constexpr int kShortRecord = 16;

quint16 readU16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 readU32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void appendU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 foldCarry(quint32 sum)
{
    while (sum > 0xFFFF)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return sum;
}

QList<TerminalPunchEvent> decodeTextLines(const QByteArray &buffer)
{
    QList<TerminalPunchEvent> punches;
    const QStringList lines
        = QString::fromUtf8(buffer).trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.trimmed().split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        TerminalPunchEvent punch;
        punch.deviceUserId = fields.at(0).trimmed();
        punch.verifyMode = fields.at(1).trimmed();
        punch.timestamp = QDateTime::fromString(fields.at(2).trimmed(), Qt::ISODate);
        if (!punch.timestamp.isValid())
            punch.timestamp = Clock::now();
        punches.append(punch);
    }
    return punches;
}

QList<TerminalPunchEvent> decodeRecords(QByteArray buffer)
{
    QList<TerminalPunchEvent> punches;
    const qint64 total = buffer.size();
    if (total >= 4) {
        const qint64 prefix = readU32(buffer.constData());
        const bool prefixFits
            = prefix == total - 4 && (prefix % kLongRecord == 0 || prefix % kShortRecord == 0);
        if (prefixFits || total % kLongRecord == 4 || total % kShortRecord == 4)
            buffer.remove(0, 4);
    }
    const qint64 length = buffer.size();
    int recordSize = 0;
    if (length >= kLongRecord && length % kLongRecord == 0)
        recordSize = kLongRecord;
    else if (length >= kShortRecord && length % kShortRecord == 0)
        recordSize = kShortRecord;
    if (recordSize == 0)
        return punches;

    for (qint64 offset = 0; offset + recordSize <= length; offset += recordSize) {
        const char *record = buffer.constData() + offset;
        const quint16 userNumber = readU16(record);
        QString userId;
        quint8 verifyType = 0;
        quint32 packed = 0;
        if (recordSize == kLongRecord) {
            const QByteArray idField(record + 2, 24);
            const int zero = idField.indexOf('\0');
            userId = QString::fromLatin1(zero >= 0 ? idField.left(zero) : idField).trimmed();
            if (userId.isEmpty())
                userId = QString::number(userNumber);
            verifyType = quint8(record[26]);
            packed = readU32(record + 27);
        } else {
            userId = QString::number(userNumber);
            verifyType = quint8(record[3]);
            packed = readU32(record + 4);
        }
        const QDateTime when = decodeZkTime(packed);
        if (!when.isValid() || when.date().year() < 2000 || when.date().year() > 2099)
            continue;
        punches.append(TerminalPunchEvent{userId, verifyModeName(verifyType), when});
    }
    return punches;
}

} // namespace

QByteArray zkFrameMagic()
{
    return QByteArray("\x50\x50\x82\x7D", 4);
}

quint16 zkChecksum(const QByteArray &bytes)
{
    quint32 sum = 0;
    const qint64 size = bytes.size();
    qint64 i = 0;
    for (; i + 1 < size; i += 2)
        sum = foldCarry(sum + readU16(bytes.constData() + i));
    if (i < size)
        sum = foldCarry(sum + quint8(bytes.at(i)));
    return quint16(~sum & 0xFFFF);
}

QByteArray buildZkPacket(quint16 command, quint16 sessionId, quint16 replyId, const QByteArray &data)
{
    QByteArray payload;
    payload.reserve(kPayloadHeadSize + data.size());
    appendU16(payload, command);
    appendU16(payload, 0);
    appendU16(payload, sessionId);
    appendU16(payload, replyId);
    payload.append(data);
    qToLittleEndian(zkChecksum(payload), payload.data() + 2);

    QByteArray frame = zkFrameMagic();
    appendU32(frame, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

bool parseZkPacket(
    const QByteArray &bytes, quint16 *command, quint16 *sessionId, quint16 *replyId, QByteArray *data)
{
    if (bytes.size() < kHeaderSize + kPayloadHeadSize || !bytes.startsWith(zkFrameMagic()))
        return false;
    // 64-bit arithmetic: a length near 4 GiB must not wrap round.
    const qint64 length = readU32(bytes.constData() + 4);
    if (length < kPayloadHeadSize || qint64(bytes.size()) - kHeaderSize < length)
        return false;
    QByteArray payload = bytes.mid(kHeaderSize, length);
    const quint16 stated = readU16(payload.constData() + 2);
    payload[2] = 0;
    payload[3] = 0;
    if (zkChecksum(payload) != stated)
        return false;
    if (command)
        *command = readU16(payload.constData());
    if (sessionId)
        *sessionId = readU16(payload.constData() + 4);
    if (replyId)
        *replyId = readU16(payload.constData() + 6);
    if (data)
        *data = payload.mid(kPayloadHeadSize);
    return true;
}

QByteArray makeZkCommKey(qint32 commKey, quint16 sessionId)
{
    const quint32 key = quint32(commKey);
    quint32 k = 0;
    for (int i = 0; i < 32; ++i) {
        if (key & (1u << i))
            k |= 1u << (31 - i);
    }
    k += sessionId;
    char b[4];
    qToLittleEndian(k, b);
    b[0] = char(b[0] ^ 'Z');
    b[1] = char(b[1] ^ 'K');
    b[2] = char(b[2] ^ 'S');
    b[3] = char(b[3] ^ 'O');
    const char tick = 0x32;
    QByteArray value(4, '\0');
    value[0] = char(b[2] ^ tick);
    value[1] = char(b[3] ^ tick);
    value[2] = tick;
    value[3] = char(b[1] ^ tick);
    return value;
}

QDateTime decodeZkTime(quint32 packed)
{
    quint32 t = packed;
    const int second = int(t % 60);
    t /= 60;
    const int minute = int(t % 60);
    t /= 60;
    const int hour = int(t % 24);
    t /= 24;
    const int day = int(t % 31) + 1;
    t /= 31;
    const int month = int(t % 12) + 1;
    t /= 12;
    const int year = int(t) + 2000;
    const QDate date(year, month, day);
    if (!date.isValid())
        return QDateTime();
    return QDateTime(date, QTime(hour, minute, second));
}

QString verifyModeName(quint8 verifyType)
{
    switch (verifyType) {
    case 2:
    case 4:
        return QStringLiteral("RFID_CARD");
    case 3:
        return QStringLiteral("PIN");
    case 15:
        return QStringLiteral("FACE");
    default:
        return QStringLiteral("FINGERPRINT");
    }
}

QList<TerminalPunchEvent> decodeAttendanceBuffer(const QByteArray &buffer)
{
    if (buffer.isEmpty())
        return {};
    if (buffer.contains('|')) {
        const QList<TerminalPunchEvent> lines = decodeTextLines(buffer);
        if (!lines.isEmpty())
            return lines;
    }
    return decodeRecords(buffer);
}

} // namespace orvanta
