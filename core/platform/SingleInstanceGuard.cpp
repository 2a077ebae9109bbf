#include "core/platform/SingleInstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

namespace orvanta {

namespace {

const QString activateMessage = QStringLiteral("ACTIVATE");

// Everything the peer sends before it disconnects, within the wait budget, so
// a long target that arrives in several chunks is not cut short.
QByteArray readMessage(QLocalSocket *connection)
{
    QByteArray bytes;
    QDeadlineTimer deadline(SingleInstanceGuard::waitMs);
    for (;;) {
        bytes += connection->readAll();
        if (connection->state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            break;
        if (!connection->waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    bytes += connection->readAll();
    return bytes;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &serverName, QObject *parent)
    : QObject(parent)
    , serverName(serverName)
{
    connect(&server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    server.close();
}

QString SingleInstanceGuard::socketName() const
{
#if defined(Q_OS_UNIX)
    if (!serverName.contains(QLatin1Char('/'))) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime + QLatin1Char('/') + serverName;
    }
#endif
    return serverName;
}

bool SingleInstanceGuard::tryRun(const QString &payload)
{
    const QString name = socketName();
    {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        if (socket.waitForConnected(waitMs)) {
            const QString message = payload.isEmpty() ? activateMessage : payload;
            socket.write(message.toUtf8());
            socket.waitForBytesWritten(waitMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(waitMs);
            return false;
        }
    }

    // Nobody answered: a socket left behind by a crashed instance would make
    // listen fail, so it is removed first.
    QLocalServer::removeServer(name);
#if defined(Q_OS_UNIX)
    server.setSocketOptions(QLocalServer::UserAccessOption);
#endif
    return server.listen(name);
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket *connection = server.nextPendingConnection()) {
        const QByteArray bytes = readMessage(connection);
        // A peer that connected and sent nothing still asks for the window.
        const QString message = bytes.isEmpty() ? activateMessage : QString::fromUtf8(bytes).trimmed();
        emit secondaryInstanceMessageReceived(message);
        connection->disconnectFromServer();
        connection->deleteLater();
    }
}

QString normalizeActivationTarget(const QString &target, const QString &workingDirectory)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return target;
    if (trimmed.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(trimmed);
        if (url.isValid() && url.isLocalFile())
            return QDir::cleanPath(url.toLocalFile());
        return target;
    }
    if (trimmed.contains(QLatin1String("://")))
        return target;
    if (QDir::isAbsolutePath(trimmed))
        return target;
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(trimmed));
}

} // namespace orvanta
