#include "core/devices/DemoAttendanceTerminal.h"

#include "core/devices/ZkProtocol.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvanta {

namespace {

const QByteArray kReadyBanner("ZKTECO-K40-PRO-READY");

} // namespace

DemoAttendanceTerminal::DemoAttendanceTerminal() = default;

DemoAttendanceTerminal::~DemoAttendanceTerminal()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void DemoAttendanceTerminal::run()
{
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    {
        QMutexLocker lock(&m_mutex);
        m_server = &server;
    }
    m_serverReady.release();
    exec();
    QMutexLocker lock(&m_mutex);
    m_server = nullptr;
    m_listening = false;
}

void DemoAttendanceTerminal::runOnServerThread(const std::function<void()> &work)
{
    if (!isRunning()) {
        start();
        // The server is made by run(); wait until it exists.
        m_serverReady.acquire();
    }
    QTcpServer *server = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        server = m_server;
    }
    QMetaObject::invokeMethod(server, work, Qt::BlockingQueuedConnection);
}

bool DemoAttendanceTerminal::listen(quint16 port)
{
    bool listening = false;
    quint16 bound = 0;
    runOnServerThread([this, port, &listening, &bound] {
        if (m_server->isListening()) {
            listening = true;
        } else {
            listening = m_server->listen(QHostAddress::LocalHost, port)
                || m_server->listen(QHostAddress::LocalHost, 0);
        }
        bound = m_server->serverPort();
    });
    QMutexLocker lock(&m_mutex);
    m_listening = listening;
    if (listening)
        m_port = bound;
    return listening;
}

void DemoAttendanceTerminal::close()
{
    if (!isRunning())
        return;
    runOnServerThread([this] { m_server->close(); });
    QMutexLocker lock(&m_mutex);
    m_listening = false;
}

bool DemoAttendanceTerminal::isListening() const
{
    QMutexLocker lock(&m_mutex);
    return m_listening;
}

quint16 DemoAttendanceTerminal::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void DemoAttendanceTerminal::setDefaultPort(quint16 port)
{
    QMutexLocker lock(&m_mutex);
    if (!m_listening)
        m_port = port;
}

QStringList DemoAttendanceTerminal::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DemoAttendanceTerminal::appendLine(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_lines.append(line);
}

void DemoAttendanceTerminal::answer(QTcpSocket *socket)
{
    // One whole frame per arrival; what follows it, or a frame split over
    // two arrivals, is dropped, as a simple terminal does.
    quint16 command = 0;
    quint16 session = 0;
    quint16 replyId = 0;
    if (!parseZkPacket(socket->readAll(), &command, &session, &replyId))
        return;
    QByteArray data;
    switch (command) {
    case ZkCommand::OpenSession:
        session = sessionId;
        data = kReadyBanner;
        break;
    case ZkCommand::ReadAttendanceLog:
        data = lines().join(QLatin1Char('\n')).toUtf8();
        break;
    default:
        break;
    }
    socket->write(buildZkPacket(ZkCommand::Acknowledge, session, replyId, data));
    if (command == ZkCommand::CloseSession)
        socket->disconnectFromHost();
}

} // namespace orvanta
