#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>
#include <functional>
#include <memory>

#include <sys/socket.h>

namespace orvanta::test {

// The frames of the public terminal protocol, written here from the
// protocol itself (not with the program's own codec), so that a fault in
// the program's codec cannot hide in the peer.
namespace zk {
enum : quint16 {
    CmdUsers = 9,
    CmdAttendance = 13,
    CmdDeviceInfo = 50,
    CmdConnect = 1000,
    CmdExit = 1001,
    CmdAuth = 1102,
    CmdPrepareData = 1500,
    CmdData = 1501,
    CmdFreeData = 1502,
    CmdPrepareBuffer = 1503,
    CmdReadBuffer = 1504,
    AckOk = 2000,
    AckError = 2001,
    AckUnauth = 2005,
    AckUnknown = 0xFFFF,
};
} // namespace zk

inline quint16 peerChecksum(const QByteArray &payload)
{
    quint32 sum = 0;
    for (int i = 0; i < payload.size(); i += 2) {
        quint32 word = quint8(payload.at(i));
        if (i + 1 < payload.size())
            word |= quint32(quint8(payload.at(i + 1))) << 8;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return quint16(~sum);
}

inline QByteArray peerLe16(quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(bytes, 2);
}

inline QByteArray peerLe32(quint32 v)
{
    return peerLe16(quint16(v & 0xFFFF)) + peerLe16(quint16(v >> 16));
}

inline QByteArray peerFrame(quint16 command, quint16 session, quint16 replyId, const QByteArray &data = {})
{
    QByteArray payload = peerLe16(command) + peerLe16(0) + peerLe16(session) + peerLe16(replyId) + data;
    const quint16 sum = peerChecksum(payload);
    payload[2] = char(sum & 0xFF);
    payload[3] = char(sum >> 8);
    return QByteArray("\x50\x50\x82\x7D", 4) + peerLe32(quint32(payload.size())) + payload;
}

// One whole frame at the start of `bytes`: its size, or 0 when more bytes
// are needed, or -1 when the bytes are no frame.
inline qint64 peerFrameSize(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return 0;
    if (!bytes.startsWith(QByteArray("\x50\x50\x82\x7D", 4)))
        return -1;
    const qint64 size = 8 + qint64(qFromLittleEndian<quint32>(bytes.constData() + 4));
    return bytes.size() >= size ? size : 0;
}

struct PeerFrame
{
    quint16 command = 0;
    quint16 session = 0;
    quint16 replyId = 0;
    QByteArray data;
    bool valid = false;
};

inline PeerFrame peerParse(const QByteArray &frame)
{
    PeerFrame parsed;
    if (frame.size() < 16)
        return parsed;
    QByteArray payload = frame.mid(8);
    const quint16 stated = qFromLittleEndian<quint16>(payload.constData() + 2);
    payload[2] = payload[3] = 0;
    parsed.valid = peerChecksum(payload) == stated;
    parsed.command = qFromLittleEndian<quint16>(payload.constData());
    parsed.session = qFromLittleEndian<quint16>(payload.constData() + 4);
    parsed.replyId = qFromLittleEndian<quint16>(payload.constData() + 6);
    parsed.data = payload.mid(8);
    return parsed;
}

// A packed terminal time, the inverse of decodeZkTime.
inline quint32 packZkTime(int year, int month, int day, int hour, int minute, int second)
{
    return ((((quint32(year - 2000) * 12 + quint32(month - 1)) * 31 + quint32(day - 1)) * 24 + quint32(hour))
                   * 60
               + quint32(minute))
        * 60
        + quint32(second);
}

// An invalid date-time packs as the largest value (the year 2133).
inline quint32 packZkTime(const QDateTime &t)
{
    if (!t.isValid())
        return 0xFFFFFFFFu;
    return packZkTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
        t.time().second());
}

inline QByteArray zkSizePrefix(quint32 size)
{
    return peerLe32(size);
}

// One 40-byte attendance record.
inline QByteArray zkLongRecord(
    quint16 userNumber, const QByteArray &userId, quint8 verifyType, const QDateTime &t)
{
    QByteArray record(40, '\0');
    qToLittleEndian(userNumber, record.data());
    record.replace(2, int(userId.size()), userId);
    record[26] = char(verifyType);
    qToLittleEndian(packZkTime(t), record.data() + 27);
    return record;
}

// One 16-byte attendance record: user id (32 bits), time, verify type,
// punch type, two reserved bytes, work code.
inline QByteArray zkShortRecord(quint32 userId, quint8 verifyType, const QDateTime &t, quint8 punch = 0)
{
    QByteArray record = peerLe32(userId) + peerLe32(packZkTime(t));
    record += char(verifyType);
    record += char(punch);
    record += QByteArray(2, '\0');
    record += peerLe32(0);
    return record;
}

// The data of a device-information reply: twenty counters (users fifth,
// attendance records ninth) and three of faces.
inline QByteArray zkDeviceInfo(qint32 users, qint32 records)
{
    QByteArray data;
    for (int i = 0; i < 23; ++i)
        data += peerLe32(quint32(i == 4 ? users : i == 8 ? records : 0));
    return data;
}

// An attendance terminal of the test's own on 127.0.0.1, served from a thread
// of its own while the sync waits blocking on the test's thread. It reads
// whole frames (however they arrive) and answers each with the byte segments
// the script returns; each segment goes out on its own, a moment apart, so
// the client sees them as separate arrivals. An empty segment closes the
// link, as a terminal does whose cable is pulled. Its pacing can be that of
// a terminal on a busy network: pauses of its own between segments, and
// every byte trickled out at a few kilobytes a second. A segment equal to
// resetLink() resets the link instead (a TCP reset, as a terminal that
// restarts or refuses the session sends).
class ZkTestTerminal : public QThread
{
public:
    using Script = std::function<QList<QByteArray>(
        quint16 command, quint16 sessionId, quint16 replyId, const QByteArray &data)>;

    explicit ZkTestTerminal(Script script)
        : m_script(std::move(script))
    {
        start();
        m_ready.acquire();
    }

    ~ZkTestTerminal() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }

    static QByteArray resetLink() { return QByteArrayLiteral("\xff-reset-the-link-\xff"); }

    struct Pacing
    {
        // The pauses between the segments of one answer, taken in turn.
        QList<int> gapsMs{30};
        // Bytes a second when above 0; each segment goes out in slices of
        // a twentieth of it.
        int bytesPerSecond = 0;
    };
    void setPacing(const Pacing &pacing)
    {
        QMutexLocker lock(&m_mutex);
        m_pacing = pacing;
    }

    // Every command received, in order, with its data.
    QList<QPair<quint16, QByteArray>> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

    QList<quint16> commands() const
    {
        QList<quint16> codes;
        for (const auto &entry : received())
            codes << entry.first;
        return codes;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    // A request that came while an answer went out is read
                    // here: the socket does not signal it again.
                    do {
                        buffer->append(socket->readAll());
                        serve(socket, *buffer);
                    } while (
                        socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() > 0);
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        while (true) {
            const qint64 size = peerFrameSize(buffer);
            if (size < 0)
                buffer.clear();
            if (size <= 0)
                return;
            const PeerFrame request = peerParse(buffer.left(size));
            buffer.remove(0, size);
            if (!request.valid)
                continue;
            {
                QMutexLocker lock(&m_mutex);
                m_received.append({request.command, request.data});
            }
            const QList<QByteArray> segments
                = m_script(request.command, request.session, request.replyId, request.data);
            Pacing pacing;
            {
                QMutexLocker lock(&m_mutex);
                pacing = m_pacing;
            }
            for (int i = 0; i < segments.size(); ++i) {
                if (i > 0 && !pacing.gapsMs.isEmpty())
                    QThread::msleep(pacing.gapsMs.at((i - 1) % pacing.gapsMs.size()));
                // A client that gave up is not written to any more.
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                if (segments.at(i).isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                if (segments.at(i) == resetLink()) {
                    // No lingering: the close sends a reset, not the end of the stream.
                    const linger now{1, 0};
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                    socket->abort();
                    return;
                }
                const QByteArray &segment = segments.at(i);
                const qsizetype slice
                    = pacing.bytesPerSecond > 0 ? std::max(1, pacing.bytesPerSecond / 20) : segment.size();
                for (qsizetype at = 0; at < segment.size(); at += slice) {
                    if (at > 0)
                        QThread::msleep(50);
                    socket->write(segment.mid(at, slice));
                    socket->waitForBytesWritten(1000);
                }
            }
        }
    }

    Script m_script;
    QSemaphore m_ready;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<QPair<quint16, QByteArray>> m_received;
    Pacing m_pacing;
};

} // namespace orvanta::test
