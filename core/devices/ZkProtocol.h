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
constexpr quint16 ReadAttendanceLog = 13;
constexpr quint16 OpenSession = 1000;
constexpr quint16 CloseSession = 1001;
constexpr quint16 Authenticate = 1102;
constexpr quint16 PrepareData = 1500;
constexpr quint16 DataChunk = 1501;
constexpr quint16 FreeData = 1502;
constexpr quint16 Acknowledge = 2000;
constexpr quint16 Unauthorized = 2005;
} // namespace ZkCommand

// The four magic bytes every frame starts with.
QByteArray zkFrameMagic();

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

// A packed terminal time (31-day months, 12-month years from 2000-01-01) as
// a local date-time; invalid for a day the month does not have.
QDateTime decodeZkTime(quint32 packed);

// "RFID_CARD", "PIN", "FACE" or "FINGERPRINT" for a verify type byte.
QString verifyModeName(quint8 verifyType);

// The punches of an attendance log in buffer order: text lines
// "user|mode|ISO time" when the buffer holds a bar and yields a punch,
// otherwise 40-byte or 16-byte records with an optional size prefix.
QList<TerminalPunchEvent> decodeAttendanceBuffer(const QByteArray &buffer);

} // namespace orvanta
