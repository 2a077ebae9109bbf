#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace orvanta::test {

// A mail server of the test's own on 127.0.0.1 that takes its time: it greets
// after `greetingDelayMs`, accepts each message `messageDelayMs` after its
// data ended, and never answers RCPT TO for a recipient whose local part
// begins with "stall". It offers AUTH PLAIN and takes any login, or, with
// `startTlsOnly`, offers only STARTTLS (which it cannot do) and answers MAIL
// FROM with 530, as servers that take nothing before encryption do. It
// serves each connection on its own thread's event loop and never sleeps, so
// that a session the client gave up on does not hold up the next one.
class SlowSmtpPeer : public QThread
{
public:
    struct Script
    {
        int greetingDelayMs = 0;
        int messageDelayMs = 0;
        bool startTlsOnly = false;
        // The login it offers ("PLAIN" or "LOGIN") and its reply to the login's last step.
        QByteArray authMechanism = "PLAIN";
        QByteArray loginReply = "235 2.7.0 Authentication successful";
        // Its reply to AUTH LOGIN's user name.
        QByteArray userNameReply = "334 UGFzc3dvcmQ6";
        // Ends the connection at the login's last step instead of replying.
        bool closeAtLogin = false;
        // Its own reply at a step, in place of the usual one: "greeting", "EHLO", "STARTTLS" (then
        // offered, and the link ended after the reply: it cannot do TLS), "AUTH", "MAIL", "RCPT",
        // "DATA" or "." (the end of a message's data).
        QHash<QByteArray, QByteArray> replies = {};
    };

    explicit SlowSmtpPeer(const Script &script)
        : m_script(script)
    {
        start();
        m_ready.acquire();
    }

    ~SlowSmtpPeer() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }

    // How many connections were made, and how many messages were accepted.
    int sessions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sessions;
    }
    QStringList accepted() const
    {
        QMutexLocker lock(&m_mutex);
        return m_accepted;
    }
    // How many messages' data the clients ended with ".".
    int dataEnds() const
    {
        QMutexLocker lock(&m_mutex);
        return m_dataEnds;
    }
    // Every line the clients sent outside a message's data, in order.
    QList<QByteArray> lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                {
                    QMutexLocker lock(&m_mutex);
                    ++m_sessions;
                }
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto state = std::make_shared<Connection>();
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(m_script.greetingDelayMs, socket, [this, guard, state] {
                    if (!guard)
                        return;
                    guard->write(m_script.replies.value("greeting", "220 slow.peer.test ESMTP") + "\r\n");
                    state->greeted = true;
                    serve(guard, *state);
                });
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [this, guard, state] { serve(guard, *state); });
            }
        });
        m_ready.release();
        exec();
    }

private:
    struct Connection
    {
        bool greeted = false;
        bool inData = false;
        bool waiting = false;   // a reply is still to come; nothing more is read meanwhile
        int loginStepsLeft = 0; // lines of an AUTH LOGIN exchange still to come
        QString recipient;
    };

    void serve(QPointer<QTcpSocket> socket, Connection &state)
    {
        while (socket && state.greeted && !state.waiting && socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (state.inData) {
                if (line != ".")
                    continue;
                state.inData = false;
                state.waiting = true;
                {
                    QMutexLocker lock(&m_mutex);
                    ++m_dataEnds;
                }
                const QString recipient = state.recipient;
                Connection *connection = &state;
                QTimer::singleShot(m_script.messageDelayMs, socket, [this, socket, connection, recipient] {
                    if (!socket)
                        return;
                    const QByteArray reply = m_script.replies.value(".", "250 2.0.0 Accepted");
                    if (reply.startsWith("250")) {
                        QMutexLocker lock(&m_mutex);
                        m_accepted << recipient;
                    }
                    socket->write(reply + "\r\n");
                    connection->waiting = false;
                    serve(socket, *connection);
                });
                return;
            }
            {
                QMutexLocker lock(&m_mutex);
                m_lines << line;
            }
            if (state.loginStepsLeft > 0) {
                --state.loginStepsLeft;
                if (state.loginStepsLeft == 0 && m_script.closeAtLogin) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(state.loginStepsLeft > 0 ? m_script.userNameReply + "\r\n"
                                                       : m_script.loginReply + "\r\n");
                continue;
            }
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO" && m_script.replies.contains("EHLO")) {
                socket->write(m_script.replies.value("EHLO") + "\r\n");
            } else if (verb == "EHLO") {
                socket->write(m_script.startTlsOnly ? QByteArray("250-slow.peer.test\r\n250 STARTTLS\r\n")
                                                    : "250-slow.peer.test\r\n"
                            + QByteArray(m_script.replies.contains("STARTTLS") ? "250-STARTTLS\r\n" : "")
                            + "250 AUTH " + m_script.authMechanism + "\r\n");
            } else if (line.toUpper() == "STARTTLS" && m_script.replies.contains("STARTTLS")) {
                socket->write(m_script.replies.value("STARTTLS") + "\r\n");
                socket->flush();
                socket->disconnectFromHost();
                return;
            } else if (verb == "AUTH" && line.toUpper().startsWith("AUTH LOGIN")) {
                state.loginStepsLeft = 2;
                socket->write("334 VXNlcm5hbWU6\r\n");
            } else if (verb == "AUTH") {
                if (m_script.closeAtLogin) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(m_script.replies.value("AUTH", m_script.loginReply) + "\r\n");
            } else if (verb == "MAIL" && m_script.replies.contains("MAIL")) {
                socket->write(m_script.replies.value("MAIL") + "\r\n");
            } else if (verb == "MAIL") {
                socket->write(m_script.startTlsOnly ? "530 5.7.0 Must issue a STARTTLS command first\r\n"
                                                    : "250 OK\r\n");
            } else if (verb == "RCPT") {
                const qsizetype open = line.indexOf('<');
                state.recipient = QString::fromUtf8(line.mid(open + 1, line.indexOf('>') - open - 1));
                if (state.recipient.startsWith(QLatin1String("stall"))) {
                    state.waiting = true;
                    return;
                }
                socket->write(m_script.replies.value("RCPT", "250 OK") + "\r\n");
            } else if (verb == "DATA") {
                const QByteArray reply
                    = m_script.replies.value("DATA", "354 End data with <CR><LF>.<CR><LF>");
                state.inData = reply.startsWith("354");
                socket->write(reply + "\r\n");
            } else if (verb == "RSET") {
                socket->write("250 OK\r\n");
            } else if (verb == "QUIT") {
                socket->write("221 Bye\r\n");
                socket->disconnectFromHost();
                return;
            } else {
                socket->write("502 5.5.2 Command not recognised\r\n");
            }
        }
    }

    Script m_script;
    QSemaphore m_ready;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    int m_sessions = 0;
    int m_dataEnds = 0;
    QStringList m_accepted;
    QList<QByteArray> m_lines;
};

} // namespace orvanta::test
