#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace orvanta {

// A simulated attendance terminal on the loopback address: it answers the
// ZKTeco frames as a terminal does (device information, its clock, the
// buffered reads of users and attendance, the bare log command) from its
// punch lines, so
// that the program's sync and outside clients of the protocol can read it.
// It serves from a thread of its own, so that it answers a terminal sync
// (or another client) whatever the GUI thread is doing. That thread never
// touches the database; the lines, the port and the listening state are
// shared with the GUI thread under one lock.
class DemoAttendanceTerminal : public QThread
{
public:
    DemoAttendanceTerminal();
    ~DemoAttendanceTerminal() override;

    DemoAttendanceTerminal(const DemoAttendanceTerminal &) = delete;
    DemoAttendanceTerminal &operator=(const DemoAttendanceTerminal &) = delete;

    // Listens on 127.0.0.1 at the port, else at a free port the system
    // chooses; false when neither can be bound.
    bool listen(quint16 port);
    void close();
    bool isListening() const;
    // The port bound by the last successful listen (the given default before).
    quint16 port() const;
    void setDefaultPort(quint16 port);

    QStringList lines() const;
    void appendLine(const QString &line);
    // How far the terminal's own clock stands from this computer's, as a
    // terminal whose clock was never set (or set wrong) has it.
    void setClockOffset(qint64 seconds);

    // The session id the terminal hands out when a session opens.
    static constexpr quint16 sessionId = 19248;

protected:
    void run() override;

private:
    struct Connection;
    void answer(QTcpSocket *socket, Connection &connection);
    // The frames that answer one request, in the order they are sent.
    QList<QByteArray> reply(Connection &connection, quint16 command, quint16 session, quint16 replyId,
        const QByteArray &data) const;
    // Runs `work` on the terminal's thread and waits for it.
    void runOnServerThread(const std::function<void()> &work);

    mutable QMutex m_mutex;
    QStringList m_lines;
    quint16 m_port = 14370;
    qint64 m_clockOffset = 0;
    bool m_listening = false;
    QTcpServer *m_server = nullptr; // lives on the terminal's thread
    QSemaphore m_serverReady;
};

} // namespace orvanta
