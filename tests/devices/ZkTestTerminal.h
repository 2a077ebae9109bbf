#pragma once

#include "core/devices/ZkProtocol.h"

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

namespace orvanta::test {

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
    QByteArray bytes(4, '\0');
    qToLittleEndian(size, bytes.data());
    return bytes;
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

// One 16-byte attendance record.
inline QByteArray zkShortRecord(quint16 userNumber, quint8 verifyType, const QDateTime &t)
{
    QByteArray record(16, '\0');
    qToLittleEndian(userNumber, record.data());
    record[3] = char(verifyType);
    qToLittleEndian(packZkTime(t), record.data() + 4);
    return record;
}

// An attendance terminal of the test's own on 127.0.0.1, served from a thread
// of its own while the sync waits blocking on the test's thread. It reads
// whole frames (however they arrive) and answers each with the byte segments
// the script returns; each segment goes out on its own, a moment apart, so
// the client sees them as separate arrivals.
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
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
            }
        });
        m_ready.release();
        exec();
    }

private:
    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        while (buffer.size() >= 8) {
            const qint64 size = 8 + qint64(qFromLittleEndian<quint32>(buffer.constData() + 4));
            if (buffer.size() < size)
                return;
            quint16 command = 0, session = 0, replyId = 0;
            QByteArray data;
            const bool valid = parseZkPacket(buffer.left(size), &command, &session, &replyId, &data);
            buffer.remove(0, size);
            if (!valid)
                continue;
            {
                QMutexLocker lock(&m_mutex);
                m_received.append({command, data});
            }
            const QList<QByteArray> segments = m_script(command, session, replyId, data);
            for (int i = 0; i < segments.size(); ++i) {
                if (i > 0)
                    QThread::msleep(30);
                // A client that gave up is not written to any more.
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                socket->write(segments.at(i));
                socket->waitForBytesWritten(1000);
            }
        }
    }

    Script m_script;
    QSemaphore m_ready;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<QPair<quint16, QByteArray>> m_received;
};

// The acknowledgement of a request, with optional data.
inline QByteArray zkAck(quint16 sessionId, quint16 replyId, const QByteArray &data = {})
{
    return buildZkPacket(ZkCommand::Acknowledge, sessionId, replyId, data);
}

} // namespace orvanta::test
