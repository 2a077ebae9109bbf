#include "core/platform/SingleInstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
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
    // The socket goes before the lock, so a start that takes the lock finds
    // no listener of ours left.
    server.close();
    lock.reset();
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

bool SingleInstanceGuard::handOver(const QString &name, const QString &payload) const
{
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(waitMs))
        return false;
    const QString message = payload.isEmpty() ? activateMessage : payload;
    socket.write(message.toUtf8());
    const bool written = socket.waitForBytesWritten(waitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
    return written;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryRun(const QString &payload)
{
    const QString name = socketName();
    // A bare name (a pipe's, on Windows) is no path: its lock lives in the
    // user's temporary folder.
    const QString lockPath = QDir::isAbsolutePath(name)
        ? name + QStringLiteral(".lock")
        : QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
              .filePath(name + QStringLiteral(".lock"));
    auto candidate = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process has ended is stale: a running instance keeps
    // its lock however long it runs.
    candidate->setStaleLockTime(0);
    if (!candidate->tryLock(0)) {
        if (candidate->error() != QLockFile::LockFailedError)
            return Outcome::Unreachable;
        // Another instance runs. It may not listen yet, or be too busy to
        // take the connection at once: it is tried again within the budget,
        // and its socket is never touched.
        QDeadlineTimer deadline(handOverBudgetMs);
        for (;;) {
            if (handOver(name, payload))
                return Outcome::HandedOver;
            if (deadline.hasExpired())
                return Outcome::Unreachable;
            QThread::msleep(50);
            // It may have ended meanwhile, leaving the name free.
            if (candidate->tryLock(0))
                break;
        }
    }

    // This process holds the name: a socket file still there was left by an
    // instance that crashed, and would make listen fail.
    lock = std::move(candidate);
    QLocalServer::removeServer(name);
#if defined(Q_OS_UNIX)
    server.setSocketOptions(QLocalServer::UserAccessOption);
#endif
    if (!server.listen(name)) {
        lock.reset();
        return Outcome::Unreachable;
    }
    return Outcome::Running;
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
