#include "core/devices/ZkProtocol.h"

#include "core/platform/Clock.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace orvanta {

namespace {

constexpr int kPayloadHeadSize = 8; // command, checksum, session id, reply id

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

bool isControlByte(uchar byte)
{
    return (byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t') || byte == 0x7F;
}

int controlBytesIn(const QByteArray &bytes)
{
    int count = 0;
    for (const char c : bytes)
        count += isControlByte(uchar(c)) ? 1 : 0;
    return count;
}

// Bytes as text: valid UTF-8 without control bytes; false otherwise.
bool asText(const QByteArray &bytes, QString *text)
{
    if (controlBytesIn(bytes) > 0)
        return false;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    *text = utf8(bytes);
    return !utf8.hasError();
}

// A punch's year as both forms of the log allow it: the packed time of a
// record cannot say 1999, and a terminal's clock past 2099 is a wrong clock.
bool plausiblePunchTime(const QDateTime &time)
{
    return time.isValid() && time.date().year() >= 2000 && time.date().year() <= 2099;
}

// Whether a line has the form of a punch, whatever its other bytes: a
// third bar-separated field that is a time records can hold. Its letters
// are ASCII, so bytes that are not UTF-8 elsewhere do not hide it.
bool hasPunchForm(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split('|');
    return fields.size() >= 3 && !fields.at(0).trimmed().isEmpty()
        && plausiblePunchTime(
            Clock::readSchoolTime(QString::fromLatin1(fields.at(2).trimmed()), Qt::ISODate));
}

// The lines of a buffer: CR LF, a lone CR and a lone LF each end one, as
// terminals and the programs that export their logs write all three.
QList<QByteArray> splitLines(const QByteArray &buffer)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < buffer.size(); ++i) {
        const char c = buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines << buffer.mid(start, i - start);
        if (c == '\r' && i + 1 < buffer.size() && buffer.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    lines << buffer.mid(start);
    return lines;
}

// Drops the zero bytes that pad a field after its text (a user id written
// into a fixed-width field, the padding mixed with spaces or not), in place;
// true when there were any. A field of zero bytes alone is no padding and
// stays, to be counted as not text.
bool trimFieldPadding(QByteArray *line)
{
    QByteArray out;
    out.reserve(line->size());
    bool trimmed = false;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i <= line->size(); ++i) {
        if (i < line->size() && line->at(i) != '|')
            continue;
        QByteArray field = line->mid(fieldStart, i - fieldStart);
        qsizetype end = field.size();
        bool zero = false;
        while (
            end > 0 && (field.at(end - 1) == '\0' || field.at(end - 1) == ' ' || field.at(end - 1) == '\t')) {
            zero = zero || field.at(end - 1) == '\0';
            --end;
        }
        if (zero && field.left(end).trimmed().size() > 0) {
            field.truncate(end);
            trimmed = true;
        }
        out += field;
        if (i < line->size())
            out += '|';
        fieldStart = i + 1;
    }
    if (trimmed)
        *line = out;
    return trimmed;
}

// Terminals put the log's byte count in front of a table.
bool hasSizePrefix(const QByteArray &buffer, qint64 logSize)
{
    return buffer.size() >= 4 && qint64(readU32(buffer.constData())) == logSize - 4;
}

// Whether the buffer is a text log, and its lines. Text is valid UTF-8
// without control bytes; a text log may also hold a few odd lines (a byte
// that is not UTF-8 in a name, a zero byte between lines) as long as one
// line has the form of a punch and such bytes are fewer than its lines.
// Binary records hold zero bytes and packed numbers in every record, and
// may hold the bar byte in any field, so a bar alone says nothing. Zero
// bytes that pad a field are not counted against a log that has the form
// of punches.
bool isTextLog(QByteArray buffer, QList<QByteArray> *lines, qint64 logSize = -1)
{
    // A table handed out by the buffered read starts with its byte count,
    // whatever its form: those four bytes are no part of the first line.
    if (hasSizePrefix(buffer, logSize < 0 ? buffer.size() : logSize))
        buffer.remove(0, 4);
    // Some terminals pad a text log with zero bytes to a size of their own.
    while (buffer.endsWith('\0'))
        buffer.chop(1);
    *lines = splitLines(buffer);
    bool padded = false;
    for (QByteArray &line : *lines)
        padded = trimFieldPadding(&line) || padded;
    QString whole;
    if (!padded && asText(buffer, &whole))
        return true;
    int nonBlank = 0;
    int controlBytes = 0;
    bool punchForm = false;
    for (const QByteArray &line : std::as_const(*lines)) {
        controlBytes += controlBytesIn(line);
        if (line.trimmed().isEmpty())
            continue;
        ++nonBlank;
        punchForm = punchForm || hasPunchForm(line);
    }
    return punchForm && controlBytes < nonBlank;
}

// Text lines read leniently: blank lines dropped, fields trimmed, further
// fields ignored. A line of fewer than three fields is skipped; one whose
// user id is empty or whose time does not parse (or lies outside the years
// records can hold) is refused on its own: stamping it with the moment of
// the sync would mark somebody present at a time nobody punched. Both are
// counted, so the sync can say how many lines it did not read.
void decodeTextLine(const QString &line, AttendanceLogReading *reading)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    const QStringList fields = trimmed.split(QLatin1Char('|'));
    if (fields.size() < 3) {
        ++reading->skippedLines;
        return;
    }
    TerminalPunchEvent punch;
    punch.deviceUserId = fields.at(0).trimmed();
    punch.verifyMode = fields.at(1).trimmed();
    punch.timestamp = Clock::readSchoolTime(fields.at(2).trimmed(), Qt::ISODate);
    if (punch.deviceUserId.isEmpty() || !plausiblePunchTime(punch.timestamp)) {
        ++reading->unreadable;
        return;
    }
    reading->punches.append(punch);
}

void decodeTextLines(const QString &text, AttendanceLogReading *reading)
{
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    const QStringList lines = text.split(lineEnd);
    for (const QString &line : lines)
        decodeTextLine(line, reading);
}

// Each line of a text log on its own: a line that is not text (a byte that
// is not UTF-8, a control byte) is counted and left out, and the others are
// read; its user id or time could not be trusted.
void decodeTextLogLines(const QList<QByteArray> &lines, AttendanceLogReading *reading)
{
    for (const QByteArray &line : lines) {
        QString text;
        if (asText(line, &text)) {
            decodeTextLine(text, reading);
        } else if (!line.trimmed().isEmpty()) {
            ++reading->notText;
        }
    }
}

// The layouts a log body of `length` bytes can hold: every record size that
// divides it (80 bytes: two long records or five short ones); none when no
// layout fits.
QList<int> zkRecordSizesFor(qint64 length)
{
    QList<int> sizes;
    if (length % kZkLongAttendanceRecord == 0)
        sizes << kZkLongAttendanceRecord;
    if (length % kZkShortAttendanceRecord == 0)
        sizes << kZkShortAttendanceRecord;
    return sizes;
}

// The record size the terminal's count gives a log body of `length` bytes;
// 0 when it gives none (no count, a count of no records, a count the length
// does not divide into, or a size of no layout).
int zkRecordSizeByCount(qint64 length, qint64 recordCount)
{
    if (recordCount <= 0 || length % recordCount != 0)
        return 0;
    const qint64 size = length / recordCount;
    return size == kZkLongAttendanceRecord || size == kZkShortAttendanceRecord ? int(size) : 0;
}

// Whether a verify type is one terminals write: small numbers (0 to 15 on
// most terminals, a few more on face and palm ones). A byte of text (a
// letter or digit of a user id read in the wrong layout) is none.
bool knownVerifyType(quint8 verifyType)
{
    return verifyType < 0x20;
}

// Whether a 40-byte record's user id field is what terminals write: text up
// to its first zero byte, zero bytes after it.
bool plausibleUserIdField(const QByteArray &field)
{
    const qsizetype zero = field.indexOf('\0');
    const qsizetype end = zero < 0 ? field.size() : zero;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const uchar byte = uchar(field.at(i));
        if (i >= end ? byte != 0 : byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// Reads one record as a punch. The same checks hold whether or not the
// terminal gave a count: a record that fails one is no punch (an all-zero
// record is not user 0 at 2000-01-01 00:00:00, an id holding a control
// byte matches no one), and is counted, never stored.
RecordFault readRecord(const char *record, int recordSize, TerminalPunchEvent *punch)
{
    QString userId;
    quint8 verifyType = 0;
    quint32 packed = 0;
    if (recordSize == kZkLongAttendanceRecord) {
        // user number (16 bits), user id text (24), verify type, time,
        // punch type, reserved
        const QByteArray idField(record + 2, 24);
        if (!plausibleUserIdField(idField))
            return RecordFault::UserId;
        const qsizetype zero = idField.indexOf('\0');
        userId = QString::fromLatin1(zero >= 0 ? idField.left(zero) : idField).trimmed();
        // Terminals number their users from 1: a record of neither an id
        // nor a number (zero bytes) names nobody.
        if (userId.isEmpty() && readU16(record) == 0)
            return RecordFault::NoUser;
        if (userId.isEmpty())
            userId = QString::number(readU16(record));
        verifyType = quint8(record[26]);
        packed = readU32(record + 27);
    } else {
        // user id (32 bits), time, verify type, punch type, reserved,
        // work code
        if (readU32(record) == 0)
            return RecordFault::NoUser;
        userId = QString::number(readU32(record));
        packed = readU32(record + 4);
        verifyType = quint8(record[8]);
    }
    if (!knownVerifyType(verifyType))
        return RecordFault::VerifyMode;
    // A time field never written (zero) is no moment anybody punched.
    const QDateTime when = decodeZkTime(packed);
    if (packed == 0 || !plausiblePunchTime(when))
        return RecordFault::Time;
    *punch = TerminalPunchEvent{userId, verifyModeName(verifyType), when};
    return RecordFault::None;
}

// The records of `buffer` (without its size prefix), `recordSize` bytes
// each, the first being record `firstRecord` (from 0) of the log; a part of
// a record at the end is left out. Records that are no punch are counted by
// why, and the first few named by their number.
void decodeRecordsOfSize(
    const QByteArray &buffer, int recordSize, qint64 firstRecord, AttendanceLogReading *reading)
{
    const qint64 length = buffer.size();
    reading->recordSize = recordSize;
    for (qint64 offset = 0; offset + recordSize <= length; offset += recordSize) {
        ++reading->records;
        TerminalPunchEvent punch;
        const RecordFault fault = readRecord(buffer.constData() + offset, recordSize, &punch);
        if (fault == RecordFault::None) {
            reading->punches.append(std::move(punch));
            continue;
        }
        ++reading->unreadable;
        ++reading->badRecords[int(fault)];
        const char *const record = buffer.constData() + offset;
        if (std::all_of(record, record + recordSize, [](char byte) { return byte == 0; }))
            ++reading->blankRecords;
        else if (recordSize == kZkShortAttendanceRecord || fault != RecordFault::Time)
            ++reading->misfitRecords;
        if (reading->badRecordNumbers.size() < AttendanceLogReading::kNamedBadRecords)
            reading->badRecordNumbers.append(firstRecord + offset / recordSize + 1);
    }
}

// Whether nearly all records of a reading have the layout's form: at least
// one punch, more punches than records out of form, and of the records
// that are not blank at most one in ten out of form (or one, in fewer than
// twenty). Bytes read in the wrong layout read as punches in a record here
// and there, never nearly all; blank slots and long records whose time is
// odd say nothing against the layout, so a log with many of them is read
// for its punches, the rest counted and named.
bool readsAsPunches(const AttendanceLogReading &reading)
{
    const qint64 misfits = reading.misfitRecords;
    const qint64 good = reading.punches.size();
    const qint64 written = reading.records - reading.blankRecords;
    return good > 0 && good > misfits && misfits <= std::max<qint64>(1, written / 10);
}

// The records of a log body in the layout they hold. Each layout the
// length allows is read, and the one in which nearly all records read as
// punches is taken; the terminal's count, where it gives a layout, picks
// between layouts that both read, and stands alone when no layout reads
// nearly all but its own holds punches. A count that gives no layout (a
// punch made while the log was read, so the length is one record more)
// leaves the choice to the records, and the reading says so. When both
// layouts read and no count tells them apart, or none reads, no record is
// taken. A layout of which no whole record is at hand (the start of a cut
// log) tells nothing, and then no record is read yet.
void decodeBody(const QByteArray &body, qint64 length, qint64 recordCount, AttendanceLogReading *reading)
{
    const QList<int> sizes = zkRecordSizesFor(length);
    const int bySize = zkRecordSizeByCount(length, recordCount);
    reading->terminalCount = recordCount;
    if (sizes.isEmpty()) {
        reading->ok = false;
        reading->countDisagrees = recordCount >= 0;
        return;
    }
    QList<AttendanceLogReading> trials;
    bool undecided = false;
    for (const int size : sizes) {
        if (body.size() < size) {
            undecided = true;
            continue;
        }
        AttendanceLogReading trial = *reading;
        decodeRecordsOfSize(body, size, 0, &trial);
        trials.append(trial);
    }
    QList<AttendanceLogReading> reads;
    for (const AttendanceLogReading &trial : std::as_const(trials)) {
        if (readsAsPunches(trial))
            reads.append(trial);
    }
    if (bySize > 0) {
        const auto counted = std::find_if(trials.cbegin(), trials.cend(),
            [bySize](const AttendanceLogReading &trial) { return trial.recordSize == bySize; });
        if (counted == trials.cend()) {
            // The start of a cut log without a whole record yet.
            return;
        }
        const bool countedReads = readsAsPunches(*counted);
        // Long records read as short ones give punches of the year 2000 (an
        // id's letters or a shifted time) in two records of five, while short
        // records read as long ones fail the user id check: a count that is
        // off can point at the short layout of a long log, never the other
        // way. So a count of short records stands alone only when the long
        // layout does not read a larger share of its records as punches.
        const bool otherReadsBetter = counted->recordSize == kZkShortAttendanceRecord
            && std::any_of(trials.cbegin(), trials.cend(), [&counted](const AttendanceLogReading &trial) {
                   return trial.recordSize != counted->recordSize
                       && qint64(trial.punches.size()) * counted->records
                       > qint64(counted->punches.size()) * trial.records;
               });
        if (countedReads || (reads.isEmpty() && !counted->punches.isEmpty() && !otherReadsBetter)) {
            *reading = *counted;
            return;
        }
    }
    // Without a count, a log with more odd records than one in ten is still read in a layout
    // that reads three records in four or more as punches, when it is the only one: bytes read
    // in the wrong layout never read above two in five, so the odd ones are counted and named,
    // not taken as the sign of a wrong layout.
    if (reads.isEmpty() && bySize <= 0) {
        for (const AttendanceLogReading &trial : std::as_const(trials)) {
            const qint64 good = trial.punches.size();
            const qint64 written = trial.records - trial.blankRecords;
            if (good > 0 && good > trial.misfitRecords && good * 4 >= written * 3)
                reads.append(trial);
        }
        if (reads.size() > 1)
            reads.clear();
    }
    if (reads.size() == 1 && !undecided) {
        *reading = reads.first();
        reading->countDisagrees = recordCount >= 0;
        return;
    }
    if (undecided && reads.size() <= 1)
        return;
    reading->ok = false;
    reading->countDisagrees = recordCount >= 0;
    reading->implausible = reads.isEmpty();
    reading->ambiguous = reads.size() > 1;
    if (reads.isEmpty() && !trials.isEmpty()) {
        // What the records hold in the layout the count or the length
        // gives first, so that the refusal can say why.
        const AttendanceLogReading &shown = trials.first();
        reading->records = shown.records;
        reading->recordSize = shown.recordSize;
        reading->unreadable = shown.unreadable;
        std::copy(std::begin(shown.badRecords), std::end(shown.badRecords), std::begin(reading->badRecords));
        reading->badRecordNumbers = shown.badRecordNumbers;
    }
}

void decodeRecords(QByteArray buffer, qint64 recordCount, AttendanceLogReading *reading)
{
    reading->wholeBytes = buffer.size();
    if (hasSizePrefix(buffer, buffer.size())) {
        buffer.remove(0, 4);
        reading->prefixSize = 4;
    }
    if (buffer.isEmpty())
        return;
    decodeBody(buffer, buffer.size(), recordCount, reading);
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
    if (bytes.size() < kZkFrameHeaderSize + kPayloadHeadSize || !bytes.startsWith(zkFrameMagic()))
        return false;
    // 64-bit arithmetic: a length near 4 GiB must not wrap round.
    const qint64 length = readU32(bytes.constData() + 4);
    if (length < kPayloadHeadSize || qint64(bytes.size()) - kZkFrameHeaderSize < length)
        return false;
    QByteArray payload = bytes.mid(kZkFrameHeaderSize, length);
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

QByteArray zkPrepareBufferRequest(quint16 command, quint32 function)
{
    // a one, the command whose answer to prepare, its function code and a
    // reserved word
    QByteArray data(1, '\x01');
    appendU16(data, command);
    appendU32(data, function);
    appendU32(data, 0);
    return data;
}

QByteArray zkReadBufferRequest(quint32 start, quint32 size)
{
    QByteArray data;
    appendU32(data, start);
    appendU32(data, size);
    return data;
}

ZkDeviceCounters parseZkDeviceInfo(const QByteArray &data)
{
    // Twenty 32-bit counters; the fifth is the users, the ninth the
    // attendance records.
    ZkDeviceCounters counters;
    if (data.size() >= 80) {
        counters.users = std::max<qint64>(-1, qint32(readU32(data.constData() + 4 * 4)));
        counters.records = std::max<qint64>(-1, qint32(readU32(data.constData() + 8 * 4)));
    }
    return counters;
}

QByteArray zkOptionRequest(const QString &name)
{
    return '~' + name.toLatin1() + '\0';
}

QString parseZkOptionValue(const QByteArray &data, const QString &name)
{
    const qsizetype end = data.indexOf('\0');
    const QString text = QString::fromLatin1(end < 0 ? data : data.left(end));
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    QString key = text.left(equals).trimmed();
    if (key.startsWith(QLatin1Char('~')))
        key.remove(0, 1);
    if (key.compare(name, Qt::CaseInsensitive) != 0)
        return {};
    const QString value = text.mid(equals + 1).trimmed();
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    return value;
}

quint32 encodeZkTime(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return ((((quint32(d.year() - 2000) * 12 + quint32(d.month() - 1)) * 31 + quint32(d.day() - 1)) * 24
                + quint32(t.hour()))
                   * 60
               + quint32(t.minute()))
        * 60
        + quint32(t.second());
}

QDateTime decodeZkTime(quint32 packed)
{
    const QDateTime wall = decodeZkWallTime(packed);
    // A terminal's display is a wall clock of the school.
    return wall.isValid() ? Clock::atSchool(wall.date(), wall.time()) : QDateTime();
}

QDateTime zkWallTimeOf(const QDateTime &local)
{
    if (!local.isValid())
        return {};
    const QDateTime shown = Clock::atSchool(local);
    return QDateTime(shown.date(), shown.time(), Qt::UTC);
}

QDateTime decodeZkWallTime(quint32 packed)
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
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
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

quint8 verifyTypeForName(const QString &name)
{
    if (name == QLatin1String("RFID_CARD"))
        return 4;
    if (name == QLatin1String("PIN"))
        return 3;
    if (name == QLatin1String("FACE"))
        return 15;
    return 1;
}

AttendanceLogReading readAttendanceLog(const QByteArray &buffer, qint64 recordCount)
{
    AttendanceLogReading reading;
    if (buffer.isEmpty())
        return reading;
    QList<QByteArray> lines;
    // Zero bytes alone are the padding of an empty text log, unless the
    // terminal counted records: then they are records of nobody, and say so.
    const qsizetype prefix = hasSizePrefix(buffer, buffer.size()) ? 4 : 0;
    const bool zeroRecords = recordCount > 0 && buffer.size() > prefix
        && std::all_of(buffer.cbegin() + prefix, buffer.cend(), [](char c) { return c == 0; });
    if (!zeroRecords && isTextLog(buffer, &lines)) {
        // Text is never read as records, whatever its length: its letters
        // would give times in this century.
        reading.text = true;
        reading.wholeBytes = buffer.size();
        reading.prefixSize = hasSizePrefix(buffer, buffer.size()) ? 4 : 0;
        decodeTextLogLines(lines, &reading);
    } else {
        decodeRecords(buffer, recordCount, &reading);
    }
    return reading;
}

AttendanceLogReading readAttendanceLogStart(const QByteArray &start, qint64 announced, qint64 recordCount)
{
    AttendanceLogReading reading;
    if (start.isEmpty())
        return reading;
    // Text up to its last line end: the line after it may have lost its end.
    const qsizetype lastEnd = std::max(start.lastIndexOf('\n'), start.lastIndexOf('\r'));
    QList<QByteArray> lines;
    if (lastEnd >= 0 && isTextLog(start.left(lastEnd + 1), &lines, announced)) {
        reading.text = true;
        reading.wholeBytes = lastEnd + 1;
        reading.prefixSize = hasSizePrefix(start, announced > 0 ? announced : start.size()) ? 4 : 0;
        decodeTextLogLines(lines, &reading);
        return reading;
    }
    // Records: the layout is the one the whole log's size gives. Without
    // an announced size, the byte count terminals put in front of a table
    // is the only size there is, and it must cover what arrived.
    if (announced <= 0) {
        if (start.size() < 4)
            return reading;
        announced = qint64(readU32(start.constData())) + 4;
        if (announced < start.size()) {
            reading.ok = false;
            return reading;
        }
    }
    QByteArray records = start;
    qint64 length = announced;
    if (hasSizePrefix(start, announced)) {
        records.remove(0, 4);
        length -= 4;
        reading.prefixSize = 4;
    }
    decodeBody(records, length, recordCount, &reading);
    if (reading.ok && reading.recordSize > 0)
        reading.wholeBytes = reading.prefixSize + records.size() / reading.recordSize * reading.recordSize;
    return reading;
}

AttendanceLogReading readAttendanceLogRest(
    const QByteArray &rest, int recordSize, bool whole, qint64 firstRecord)
{
    AttendanceLogReading reading;
    reading.recordSize = recordSize;
    if (rest.isEmpty())
        return reading;
    if (recordSize > 0) {
        // The layout is the one the earlier read confirmed.
        decodeRecordsOfSize(rest, recordSize, firstRecord, &reading);
        reading.wholeBytes = rest.size() / recordSize * recordSize;
        return reading;
    }
    reading.text = true;
    qsizetype end = rest.size();
    if (!whole) {
        end = std::max(rest.lastIndexOf('\n'), rest.lastIndexOf('\r')) + 1;
    }
    QByteArray lines = rest.left(end);
    reading.wholeBytes = end;
    while (lines.endsWith('\0'))
        lines.chop(1);
    QList<QByteArray> split = splitLines(lines);
    for (QByteArray &line : split)
        trimFieldPadding(&line);
    decodeTextLogLines(split, &reading);
    return reading;
}

AttendanceLogReading readAttendanceTextLines(const QString &text)
{
    AttendanceLogReading reading;
    reading.text = true;
    decodeTextLines(text, &reading);
    return reading;
}

QList<TerminalPunchEvent> decodeAttendanceBuffer(
    const QByteArray &buffer, qint64 recordCount, bool *ok, int *refused)
{
    const AttendanceLogReading reading = readAttendanceLog(buffer, recordCount);
    if (ok)
        *ok = reading.ok;
    if (refused)
        *refused = reading.ok ? reading.skippedLines + reading.unreadable + reading.notText : 0;
    return reading.ok ? reading.punches : QList<TerminalPunchEvent>();
}

} // namespace orvanta
