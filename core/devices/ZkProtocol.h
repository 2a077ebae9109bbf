#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace orvanta {

// The byte level of the ZKTeco attendance-terminal protocol over TCP: the
// frame around every command and reply, its checksum, the CommKey answer to a
// terminal's demand for authentication, the packed date-time and the decoding
// of an attendance log. Free functions without state, shared by the terminal
// sync (client) and the demo terminal (server).

// Command and reply codes the program sends or understands.
namespace ZkCommand {
constexpr quint16 ReadUsers = 9;
constexpr quint16 ReadOption = 11;
constexpr quint16 ReadAttendanceLog = 13;
constexpr quint16 DeviceInfo = 50;
constexpr quint16 RealtimeEvent = 500;
constexpr quint16 ReadTime = 201;
constexpr quint16 OpenSession = 1000;
constexpr quint16 CloseSession = 1001;
constexpr quint16 EnableDevice = 1002;
constexpr quint16 DisableDevice = 1003;
constexpr quint16 RefreshData = 1013;
constexpr quint16 Authenticate = 1102;
constexpr quint16 PrepareData = 1500;
constexpr quint16 DataChunk = 1501;
constexpr quint16 FreeData = 1502;
constexpr quint16 PrepareBuffer = 1503;
constexpr quint16 ReadBuffer = 1504;
constexpr quint16 Acknowledge = 2000;
constexpr quint16 Error = 2001;
constexpr quint16 Unauthorized = 2005;
constexpr quint16 UnknownCommand = 0xFFFF;
} // namespace ZkCommand

// The largest piece of a prepared buffer asked for in one read over TCP.
constexpr quint32 kZkMaxBufferChunk = 0xFFC0;

// The byte sizes of the records a terminal hands out.
constexpr int kZkLongAttendanceRecord = 40;
constexpr int kZkShortAttendanceRecord = 16;
constexpr int kZkUserRecord = 72;

// The four magic bytes every frame starts with.
QByteArray zkFrameMagic();
// Bytes before a frame's payload: the magic and the payload length.
constexpr int kZkFrameHeaderSize = 8;

// One raw punch read from a terminal's log.
struct TerminalPunchEvent
{
    QString deviceUserId;
    QString verifyMode;
    QDateTime timestamp;
};

// 16-bit one's-complement checksum of a frame payload.
quint16 zkChecksum(const QByteArray &bytes);

// The whole frame: magic, payload length, command, checksum, session id,
// reply id, data.
QByteArray buildZkPacket(quint16 command, quint16 sessionId, quint16 replyId, const QByteArray &data = {});

// True when `bytes` begins with one whole valid frame (bytes after it are
// ignored); the given outputs are filled only then.
bool parseZkPacket(const QByteArray &bytes, quint16 *command = nullptr, quint16 *sessionId = nullptr,
    quint16 *replyId = nullptr, QByteArray *data = nullptr);

// The 4-byte data of the authenticate command for a comm key and session.
QByteArray makeZkCommKey(qint32 commKey, quint16 sessionId);

// The data of a buffered read (1503): which table to prepare.
QByteArray zkPrepareBufferRequest(quint16 command, quint32 function = 0);
// The data of a read of a prepared buffer (1504): where and how much.
QByteArray zkReadBufferRequest(quint32 start, quint32 size);

// The counters of a device-information reply (50): how many users and
// attendance records the terminal holds; -1 when the reply is too short to
// carry them.
struct ZkDeviceCounters
{
    qint64 users = -1;
    qint64 records = -1;
};
ZkDeviceCounters parseZkDeviceInfo(const QByteArray &data);

// The data of an option read (11): the option's name after a tilde, ending
// in a zero byte ("~SerialNumber").
QByteArray zkOptionRequest(const QString &name);
// The value of an option-read reply ("~SerialNumber=ABC123"): the text after
// the first '=' up to the first zero byte, trimmed; empty when the reply
// names another option, holds no value or carries control characters.
QString parseZkOptionValue(const QByteArray &data, const QString &name);

// A packed terminal time (31-day months, 12-month years from 2000-01-01) as
// a local date-time; invalid for a day the month does not have.
QDateTime decodeZkTime(quint32 packed);
// The same reading as the terminal's display shows it: a wall-clock time of
// no zone, held as UTC so that no zone's skipped or repeated hour moves it
// or makes it invalid. Invalid for a day the month does not have.
QDateTime decodeZkWallTime(quint32 packed);
// The wall clock a local date-time reads, held as decodeZkWallTime holds it:
// a terminal keeps no zone, so its time is compared with this computer's
// as the two displays read, never as moments.
QDateTime zkWallTimeOf(const QDateTime &local);
// The inverse, for a valid date-time from 2000 on.
quint32 encodeZkTime(const QDateTime &time);

// "RFID_CARD", "PIN", "FACE" or "FINGERPRINT" for a verify type byte.
QString verifyModeName(quint8 verifyType);
// The verify type a terminal writes for a name; fingerprint for any other.
quint8 verifyTypeForName(const QString &name);

// Why a record of a log is no punch.
enum class RecordFault {
    None,
    Time,       // no date, or a year outside 2000-2099, or a time field never written
    UserId,     // a user id field holding a control byte, or bytes after its end
    NoUser,     // neither a user id nor a user number (an all-zero record)
    VerifyMode, // a verify type terminals do not write
};
constexpr int kRecordFaultKinds = 5;

// What reading an attendance log found.
struct AttendanceLogReading
{
    QList<TerminalPunchEvent> punches;
    // False when the log cannot be read as a whole: records of no layout,
    // records that do not read as punches nearly all in any layout, or in
    // both layouts with no count from the terminal to tell which.
    bool ok = true;
    // The log was text lines, not records.
    bool text = false;
    // No layout the length allows reads as punches (nearly all of its
    // records).
    bool implausible = false;
    // Records that read as punches both as long and as short records, with
    // no count from the terminal to tell which they are.
    bool ambiguous = false;
    // The terminal's count of records (-1: it gave none), and whether the
    // layout had to be chosen without it: it gave none that fits the log
    // (a punch made during the sync, a count that is off).
    qint64 terminalCount = -1;
    bool countDisagrees = false;
    // Text lines of fewer than three fields.
    int skippedLines = 0;
    // Lines or records that are no punch: for text, a user id or time that
    // could not be read or a year outside 2000-2099; for records, every
    // record that fails a check (badRecords says which).
    int unreadable = 0;
    // Records read in the layout taken, those that were no punch by why
    // (indexed by RecordFault), and the numbers (from 1, in the log) of the
    // first few of them.
    qint64 records = 0;
    int badRecords[kRecordFaultKinds] = {};
    // Of those, records of zero bytes only (a slot never written or
    // erased), and records that do not have the layout's form at all (a
    // long record's user id field holding a control byte, a verify type no
    // terminal writes; in the short layout, which has no field that shows
    // its form, every record that is no punch). Only these speak against
    // the layout: a blank slot is blank in both layouts, and a long record
    // of the right form whose time is odd (a terminal's clock gone wrong)
    // is still a long record.
    qint64 blankRecords = 0;
    qint64 misfitRecords = 0;
    static constexpr int kNamedBadRecords = 5;
    QList<qint64> badRecordNumbers;
    // Text lines holding bytes that are not text: not UTF-8, or a control
    // byte such as a zero byte.
    int notText = 0;
    // Where what was read ends: the bytes of the buffer up to the end of
    // its last whole record or line (all of them for a log read whole), the
    // records' size (0 for text) and the byte count in front of them (0 or
    // 4). A later read of the same log may go on from there.
    qint64 wholeBytes = 0;
    int recordSize = 0;
    int prefixSize = 0;
};

// The punches of an attendance log in buffer order. Text (valid UTF-8
// without control bytes once trailing zero bytes are dropped, or lines of
// which one has the form of a punch, with fewer bytes that are not text than
// lines) is read as lines "user|mode|ISO time", each ended by CR LF, CR or
// LF: blank lines dropped, fields trimmed (zero bytes that pad a field after
// its text included), further fields ignored, lines of fewer than three fields skipped,
// a line holding bytes that are not text counted and left out; text is
// never read as records. Anything else is 40-byte or 16-byte records with an
// optional size prefix. Every layout the length allows is read, and the
// one in which nearly all records read as punches (a user id as terminals
// write it, a time from 2000 to 2099, a verify type terminals write) is
// taken; `recordCount`, the terminal's own count of records (-1: none),
// decides between layouts that both read, and its layout is taken when it
// holds punches and no layout reads nearly all. A count that fits no
// layout (one punch more than counted) leaves the choice to the records.
// When both layouts read and no count tells them apart, or none reads,
// none is taken. The records that are no punch are counted and left out,
// by the same checks with or without a count. Both forms take the same
// punches: a user id that is not empty and a time from 2000 to 2099.
AttendanceLogReading readAttendanceLog(const QByteArray &buffer, qint64 recordCount = -1);

// What can be read of a log of which only `start` arrived out of the
// `announced` bytes of the whole: the whole lines of a text log, or the
// whole records of the layout the whole log's size and `recordCount` give
// (a part of a line or record at the end is left out). When `announced`
// is not above 0 the records' layout comes from the byte count in front of
// them; without one it is not known and no record is read.
AttendanceLogReading readAttendanceLogStart(const QByteArray &start, qint64 announced, qint64 recordCount);

// The part of a log that follows an earlier read of it, which ended after a
// whole record of `recordSize` bytes (0: after a whole line of a text log),
// the first record of `rest` being record `firstRecord` (from 0) of the log.
// `whole`: the part runs to the log's end; otherwise a record or line cut
// at its end is left out. `wholeBytes` counts the bytes of `rest` read.
AttendanceLogReading readAttendanceLogRest(
    const QByteArray &rest, int recordSize, bool whole, qint64 firstRecord = 0);

// The text form alone: the lines of a text log (or of the demo terminal).
AttendanceLogReading readAttendanceTextLines(const QString &text);

// The same, for callers that need only the punches: `ok` false when the log
// cannot be read; `refused` counts the lines and records left out.
QList<TerminalPunchEvent> decodeAttendanceBuffer(
    const QByteArray &buffer, qint64 recordCount = -1, bool *ok = nullptr, int *refused = nullptr);

} // namespace orvanta
