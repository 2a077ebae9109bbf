#include "core/platform/SingleInstanceGuard.h"

#include "core/platform/GeneratedFiles.h"
#include "core/platform/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

const QString activateMessage = QStringLiteral("ACTIVATE");
// Ends a message, so that the running window may answer on the same
// connection; a peer that sends none ends its message by disconnecting.
constexpr char kEndOfMessage = '\0';
const QByteArray kAnswer = QByteArrayLiteral("OK\n");

// The file in the school's data folder that names the running window's
// socket, and the lock beside it.
const QString kSocketRecord = QStringLiteral("window.socket");
const QString kSchoolLock = QStringLiteral("window.lock");

// Everything the peer sends up to the end of its message (or until it
// disconnects), within the wait budget, so a long target that arrives in
// several chunks is not cut short. `ended`: the message carried its end.
QByteArray readMessage(QLocalSocket *connection, bool *ended)
{
    QByteArray bytes;
    QDeadlineTimer deadline(SingleInstanceGuard::waitMs);
    for (;;) {
        bytes += connection->readAll();
        if (bytes.contains(kEndOfMessage) || connection->state() != QLocalSocket::ConnectedState
            || deadline.hasExpired())
            break;
        if (!connection->waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    bytes += connection->readAll();
    const qsizetype end = bytes.indexOf(kEndOfMessage);
    *ended = end >= 0;
    return end >= 0 ? bytes.left(end) : bytes;
}

// Whether the process at the other end of a local socket runs as this
// user: a listener or a caller of another user is never dealt with.
bool peerIsThisUser(qintptr descriptor)
{
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return descriptor >= 0 && getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == geteuid();
#else
    Q_UNUSED(descriptor);
    return true;
#endif
}

#if defined(Q_OS_UNIX)
// A file in a folder of ours that another user made (before the folder was
// ours alone) is nobody's lock: it goes.
void removeIfNotOurs(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &info) == 0 && (info.st_uid != geteuid() || !S_ISREG(info.st_mode)))
        ::unlink(native.constData());
}
#endif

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
    schoolLock.reset();
    lock.reset();
}

QString SingleInstanceGuard::socketFolder() const
{
#if defined(Q_OS_UNIX)
    if (QDir::isAbsolutePath(serverName))
        return QFileInfo(serverName).absolutePath();
    // The runtime folder is the user's alone by its standard, but only if it
    // is checked to be; without one, the private temporary folder (itself
    // checked, or a fresh one) and never the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && PrivateFiles::isOwnFolder(runtime)) {
        const QString own = runtime + QStringLiteral("/orvanta");
        struct stat info;
        if (lstat(QFile::encodeName(own).constData(), &info) != 0
            || (S_ISDIR(info.st_mode) && info.st_uid == geteuid()))
            return own;
    }
    const QString own = GeneratedFiles::privateFolder();
    return own.isEmpty() ? QString() : own + QStringLiteral("/run");
#else
    return QString();
#endif
}

QString SingleInstanceGuard::socketName() const
{
#if defined(Q_OS_UNIX)
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QFileInfo(serverName).fileName();
#else
    return serverName;
#endif
}

QString SingleInstanceGuard::lockPath() const
{
    return schoolFolder.isEmpty() ? nameLockPath() : QDir(schoolFolder).filePath(kSchoolLock);
}

QString SingleInstanceGuard::nameLockPath() const
{
    const QString name = socketName();
    // A bare name (a pipe's, on Windows) is no path: its lock lives in the
    // user's temporary folder.
    return QDir::isAbsolutePath(name) ? name + QStringLiteral(".lock")
                                      : QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                            .filePath(name + QStringLiteral(".lock"));
}

QString SingleInstanceGuard::runningSocketName() const
{
    if (!schoolFolder.isEmpty()) {
        QFile record(QDir(schoolFolder).filePath(kSocketRecord));
        if (record.open(QIODevice::ReadOnly)) {
            const QString named = QString::fromUtf8(record.read(4096)).trimmed();
            if (QDir::isAbsolutePath(named))
                return named;
        }
    }
    return socketName();
}

SingleInstanceGuard::Delivery SingleInstanceGuard::handOver(
    const QString &name, const QString &payload, int answerMs) const
{
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::ReadWrite);
    if (!socket.waitForConnected(waitMs))
        return Delivery::NotConnected;
    // Another user's listener under the name is handed nothing.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return Delivery::NotConnected;
    }
    const QString message = payload.isEmpty() ? activateMessage : payload;
    socket.write(message.toUtf8() + kEndOfMessage);
    // The bytes a socket's buffer took are not yet taken: only the running
    // window's answer says that it has the target.
    QDeadlineTimer deadline(qMax(answerMs, waitMs));
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(qMin<qint64>(deadline.remainingTime(), waitMs)));
        else if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    answer += socket.readAll();
    socket.abort();
    return answer.startsWith(kAnswer) ? Delivery::Answered : Delivery::Unanswered;
}

std::optional<SingleInstanceGuard::Outcome> SingleInstanceGuard::takeOrHandOver(
    QLockFile &candidate, const std::function<QString()> &runningName, const QString &payload) const
{
    // Only a lock whose process has ended is stale: a running instance keeps
    // its lock however long it runs.
    candidate.setStaleLockTime(0);
    if (candidate.tryLock(0))
        return std::nullopt;
    if (candidate.error() != QLockFile::LockFailedError)
        return Outcome::Unreachable;
    // Another instance runs. It may not listen yet, or be too busy to take
    // the connection at once: it is tried again within the budget, and its
    // socket is never touched. Once it was sent the target it is not sent
    // again: it has the target, answered or not.
    QDeadlineTimer deadline(handOverBudgetMs);
    for (;;) {
        switch (handOver(runningName(), payload, int(deadline.remainingTime()))) {
        case Delivery::Answered:
            return Outcome::HandedOver;
        case Delivery::Unanswered:
            return Outcome::NotResponding;
        case Delivery::NotConnected:
            break;
        }
        if (deadline.hasExpired())
            return Outcome::Unreachable;
        QThread::msleep(50);
        // It may have ended meanwhile, leaving the name free.
        if (candidate.tryLock(0))
            return std::nullopt;
    }
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryRun(const QString &payload)
{
    const QString name = socketName();
#if defined(Q_OS_UNIX)
    // The socket's folder is this user's alone before anything is looked
    // for in it.
    if (name.isEmpty() || !PrivateFiles::ensureOwnFolder(QFileInfo(name).absolutePath()))
        return Outcome::Unreachable;
#endif
    // First the name: a window of this user on this runtime folder takes
    // the target whatever school it has open.
    auto nameLock = std::make_unique<QLockFile>(nameLockPath());
    if (const std::optional<Outcome> decided = takeOrHandOver(
            *nameLock, [this] { return socketName(); }, payload))
        return *decided;
    // Then the school: a window started with another runtime folder on the
    // same school takes it, through the name it left in the school's folder.
    std::unique_ptr<QLockFile> schoolLock;
    if (!schoolFolder.isEmpty()) {
#if defined(Q_OS_UNIX)
        // A school folder that cannot be made holds no school: the open
        // that follows says why. One of another user is no one's to use.
        const bool usable = PrivateFiles::ensureOwnFolder(schoolFolder);
        if (!usable && QFileInfo(schoolFolder).isDir())
            return Outcome::Unreachable;
        if (usable)
            removeIfNotOurs(lockPath());
#else
        const bool usable = true;
#endif
        if (usable) {
            schoolLock = std::make_unique<QLockFile>(lockPath());
            if (const std::optional<Outcome> decided = takeOrHandOver(
                    *schoolLock, [this] { return runningSocketName(); }, payload))
                return *decided;
        }
    }

    // This process holds the name: a socket file still there was left by an
    // instance that crashed, and would make listen fail.
    QLocalServer::removeServer(name);
#if defined(Q_OS_UNIX)
    server.setSocketOptions(QLocalServer::UserAccessOption);
#endif
    if (!server.listen(name))
        return Outcome::Unreachable;
    lock = std::move(nameLock);
    this->schoolLock = std::move(schoolLock);
    // Like every file the program keeps, the user's alone.
    PrivateFiles::narrowToOwner(nameLockPath());
    if (this->schoolLock)
        PrivateFiles::narrowToOwner(lockPath());
    // A start with another runtime folder finds this window through the
    // school's folder.
    if (this->schoolLock) {
        const QString recordPath = QDir(schoolFolder).filePath(kSocketRecord);
        QSaveFile record(recordPath);
        if (record.open(QIODevice::WriteOnly)) {
            record.write(server.fullServerName().toUtf8() + '\n');
            if (record.commit())
                PrivateFiles::narrowToOwner(recordPath);
        }
    }
    return Outcome::Running;
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket *connection = server.nextPendingConnection()) {
        if (!peerIsThisUser(connection->socketDescriptor())) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        bool ended = false;
        const QByteArray bytes = readMessage(connection, &ended);
        // A peer that connected and sent nothing still asks for the window.
        const QString message = bytes.isEmpty() ? activateMessage : QString::fromUtf8(bytes).trimmed();
        // Taken: the start that sent it may end. The answer goes before the
        // window acts on the target, which may open a box that waits for
        // the user.
        if (ended && connection->state() == QLocalSocket::ConnectedState) {
            connection->write(kAnswer);
            connection->waitForBytesWritten(waitMs);
        }
        connection->disconnectFromServer();
        connection->deleteLater();
        emit secondaryInstanceMessageReceived(message);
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
