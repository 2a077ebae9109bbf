#include "core/platform/SingleInstanceGuard.h"

#include "core/platform/GeneratedFiles.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SchoolHolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

const QString activateMessage = QStringLiteral("ACTIVATE");
// Ends a message, so that the running window may answer on the same
// connection; a peer that sends none ends its message by disconnecting.
constexpr char kEndOfMessage = '\0';
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
// Taken while the running window is still starting: it acts on the target
// once it stands.
const QByteArray kAnswerWhileStarting = QByteArrayLiteral("OK starting\n");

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

// Whether the process a lock file names has ended on this computer: its
// lock stands only because the folder does not let it be removed (a disk
// made read-only since, a folder closed to this user).
bool holderHasEnded(const QLockFile &lock)
{
#if defined(Q_OS_UNIX)
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(lock);
    return false;
#endif
}

// Why a lock could not be taken in its folder, in the user's words.
QString whyNoLock(const QString &path, bool leftByEndedHolder)
{
    const QString folder = QFileInfo(path).absolutePath();
    QString reason;
    if (leftByEndedHolder) {
        reason = QStringLiteral("it was left by an Orvanta that has ended, and the folder does not let it "
                                "be removed");
    }
#if defined(Q_OS_UNIX)
    struct statvfs volume;
    const QByteArray native = QFile::encodeName(folder);
    if (reason.isEmpty() && ::statvfs(native.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        reason = QStringLiteral("the disk is read-only");
    if (reason.isEmpty() && ::access(native.constData(), W_OK | X_OK) != 0)
        reason = QStringLiteral("this user may not write in the folder (%1)").arg(qt_error_string(errno));
#endif
    if (reason.isEmpty()) {
        const QStorageInfo storage(folder);
        if (storage.isValid() && storage.bytesAvailable() < 64 * 1024)
            reason = QStringLiteral("the disk is full (%1 KB free)").arg(storage.bytesAvailable() / 1024);
    }
    if (reason.isEmpty())
        reason = QStringLiteral("the system refused to make it");
    return QStringLiteral("The window lock %1 could not be taken: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

// The targets a start handed over but was not told were taken (it had given
// up waiting and left before the answer), each until when a start that
// hands the same target again is its retry: the user was told "not
// responding ... try again", and the window has the target already.
using UnansweredTargets = QHash<QString, QDeadlineTimer>;
constexpr qint64 kRetryWindowMs = 10 * 60 * 1000;

// Answers every start waiting on `server` (on the listener's thread) and
// hands its message on through `deliver`.
void answerStarts(QLocalServer *server, const std::atomic_bool &starting,
    const std::function<void(const QString &)> &deliver, UnansweredTargets &unanswered)
{
    while (QLocalSocket *connection = server->nextPendingConnection()) {
        if (!peerIsThisUser(connection->socketDescriptor())) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        bool ended = false;
        const QByteArray bytes = readMessage(connection, &ended);
        // A peer that connected and sent nothing still asks for the window.
        const QString message = bytes.isEmpty() ? activateMessage : QString::fromUtf8(bytes).trimmed();
        // Queued for the window first, so that a start told its target was
        // taken never ends before it is. The window's thread acts on it in
        // its own time (it may open a box that waits for the user, or still
        // be starting); the answer does not wait for that. The retry of a
        // start that left unanswered is answered, and its target, which the
        // window has, is not handed on twice.
        const bool whileStarting = starting.load();
        for (auto it = unanswered.begin(); it != unanswered.end();)
            it = it.value().hasExpired() ? unanswered.erase(it) : std::next(it);
        const bool retry = unanswered.remove(message) > 0;
        if (!retry)
            deliver(message);
        bool answered = false;
        if (ended && connection->state() == QLocalSocket::ConnectedState) {
            answered = connection->write(whileStarting ? kAnswerWhileStarting : kAnswer) > 0
                && connection->waitForBytesWritten(SingleInstanceGuard::waitMs)
                && connection->state() == QLocalSocket::ConnectedState;
        }
        if (!answered && ended)
            unanswered.insert(message, QDeadlineTimer(kRetryWindowMs));
        connection->disconnectFromServer();
        connection->deleteLater();
    }
}

} // namespace

// The socket, served on a thread of its own: a start is answered while the
// window's thread is still starting the program or busy, which would
// otherwise leave the start waiting past its budget.
struct SingleInstanceGuard::Listener
{
    QThread thread;
    QObject *context = nullptr;     // lives on `thread`
    QLocalServer *server = nullptr; // made, used and deleted on `thread`
    UnansweredTargets unanswered;   // used on `thread` alone
    QString fullName;
};

SingleInstanceGuard::SingleInstanceGuard(const QString &serverName, QObject *parent)
    : QObject(parent)
    , serverName(serverName)
{ }

SingleInstanceGuard::~SingleInstanceGuard()
{
    // The socket goes before the lock, so a start that takes the lock finds
    // no listener of ours left.
    stopListening();
    schoolLock.reset();
    lock.reset();
}

bool SingleInstanceGuard::isListening() const
{
    return m_listener != nullptr;
}

bool SingleInstanceGuard::listen(const QString &name)
{
    auto listener = std::make_unique<Listener>();
    Listener *own = listener.get();
    own->thread.setObjectName(QStringLiteral("windowHandOver"));
    own->context = new QObject;
    own->context->moveToThread(&own->thread);
    own->thread.start();
    bool listening = false;
    const auto deliver = [this](const QString &message) {
        // Handed to this object's thread; a guard going away stops the
        // listener first, so nothing is posted to it after.
        QMetaObject::invokeMethod(
            this, [this, message] { take(message); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        own->context,
        [&listening, &name, own, deliver, starting = &m_holding] {
            own->server = new QLocalServer(own->context);
#if defined(Q_OS_UNIX)
            own->server->setSocketOptions(QLocalServer::UserAccessOption);
#endif
            listening = own->server->listen(name);
            own->fullName = own->server->fullServerName();
            QObject::connect(own->server, &QLocalServer::newConnection, own->server,
                [own, deliver, starting] { answerStarts(own->server, *starting, deliver, own->unanswered); });
        },
        Qt::BlockingQueuedConnection);
    m_listener = std::move(listener);
    if (!listening) {
        stopListening();
        return false;
    }
    return true;
}

void SingleInstanceGuard::stopListening()
{
    if (!m_listener)
        return;
    Listener *own = m_listener.get();
    QMetaObject::invokeMethod(
        own->context,
        [own] {
            delete own->server;
            own->server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    own->thread.quit();
    own->thread.wait();
    delete own->context;
    m_listener.reset();
}

void SingleInstanceGuard::holdMessages()
{
    m_holding = true;
}

void SingleInstanceGuard::releaseMessages()
{
    m_holding = false;
    const QStringList kept = std::exchange(m_held, {});
    for (const QString &message : kept)
        emit secondaryInstanceMessageReceived(message);
}

void SingleInstanceGuard::take(const QString &message)
{
    if (m_holding.load())
        m_held << message;
    else
        emit secondaryInstanceMessageReceived(message);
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
    if (answer.startsWith(kAnswerWhileStarting))
        return Delivery::AnsweredWhileStarting;
    return answer.startsWith(kAnswer) ? Delivery::Answered : Delivery::Unanswered;
}

SingleInstanceGuard::Taken SingleInstanceGuard::takeOrHandOver(QLockFile &candidate,
    const std::function<QString()> &runningName, const QString &payload, Outcome *decided)
{
    // Only a lock whose process has ended is stale: a running instance keeps
    // its lock however long it runs.
    candidate.setStaleLockTime(0);
    if (candidate.tryLock(0))
        return Taken::Held;
    // A lock that cannot be made (a read-only disk, a full one, a folder
    // closed to this user), or one whose process has ended but that cannot
    // be removed, says nothing of another instance.
    const auto cannotHold = [&] {
        // A folder (or a pipe, a device) at the lock's name is no lock any
        // Orvanta made: nobody holds it, and no window runs behind it.
        const QFileInfo at(candidate.fileName());
        if (at.exists() && !at.isFile()) {
            m_lockProblems << QStringLiteral("No window lock could be kept at %1: a %2 stands at its name, "
                                             "and it is no lock")
                                  .arg(QDir::toNativeSeparators(candidate.fileName()),
                                      at.isDir() ? QStringLiteral("folder") : QStringLiteral("special file"));
            return true;
        }
        const bool leftBehind = candidate.error() == QLockFile::LockFailedError;
        if (candidate.error() != QLockFile::LockFailedError || holderHasEnded(candidate)) {
            m_lockProblems << whyNoLock(candidate.fileName(), leftBehind);
            return true;
        }
        return false;
    };
    if (cannotHold())
        return Taken::CannotHold;
    // Another instance runs. It may not listen yet: it is tried again within
    // the budget, and its socket is never touched. Once it was sent the
    // target it is not sent again: it has the target, answered or not.
    QDeadlineTimer deadline(handOverBudgetMs);
    for (;;) {
        switch (handOver(runningName(), payload, int(deadline.remainingTime()))) {
        case Delivery::Answered:
            *decided = Outcome::HandedOver;
            return Taken::Decided;
        case Delivery::AnsweredWhileStarting:
            *decided = Outcome::HandedOverWhileStarting;
            return Taken::Decided;
        case Delivery::Unanswered:
            *decided = Outcome::NotResponding;
            return Taken::Decided;
        case Delivery::NotConnected:
            break;
        }
        if (deadline.hasExpired()) {
            *decided = Outcome::Unreachable;
            return Taken::Decided;
        }
        QThread::msleep(50);
        // It may have ended meanwhile, leaving the name free.
        if (candidate.tryLock(0))
            return Taken::Held;
        if (cannotHold())
            return Taken::CannotHold;
    }
}

void SingleInstanceGuard::setSchoolFile(const QString &file)
{
    m_schoolFile = QFileInfo(file).absoluteFilePath();
    schoolFolder = QFileInfo(m_schoolFile).absolutePath();
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryRun(const QString &payload)
{
    m_lockProblems.clear();
    m_refusal.clear();
    const QString name = socketName();
    // First the name: a window of this user on this runtime folder takes
    // the target whatever school it has open. The socket's folder is this
    // user's alone before anything is looked for in it.
    std::unique_ptr<QLockFile> nameLock;
    QString why;
#if defined(Q_OS_UNIX)
    const bool socketFolderUsable
        = !name.isEmpty() && PrivateFiles::ensureOwnFolder(QFileInfo(name).absolutePath(), &why);
#else
    const bool socketFolderUsable = true;
#endif
    // Takes a lock at `path` or hands the payload to its holder (true, with
    // how that ended in `decided`); a lock its folder cannot hold is dropped.
    Outcome decided = Outcome::Unreachable;
    const auto takeLock = [&](std::unique_ptr<QLockFile> &lock, const QString &path,
                              const std::function<QString()> &runningName, Outcome *ended) {
        lock = std::make_unique<QLockFile>(path);
        const Taken taken = takeOrHandOver(*lock, runningName, payload, ended);
        if (taken == Taken::CannotHold)
            lock.reset();
        return taken == Taken::Decided;
    };
    if (!socketFolderUsable) {
        m_lockProblems << QStringLiteral("No window lock could be kept beside the socket %1: %2")
                              .arg(QDir::toNativeSeparators(name),
                                  why.isEmpty() ? QStringLiteral("there is no private folder for it.") : why);
    } else {
        if (takeLock(
                nameLock, nameLockPath(), [this] { return socketName(); }, &decided))
            return decided;
    }
    // Then the school: a window started with another runtime folder on the
    // same school takes it, through the name it left in the school's folder.
    std::unique_ptr<QLockFile> heldSchoolLock;
    if (!schoolFolder.isEmpty()) {
#if defined(Q_OS_UNIX)
        // A school folder that cannot be made, or is another user's, holds
        // no lock of ours: the open that follows says what is wrong with it.
        why.clear();
        const bool usable = PrivateFiles::ensureOwnFolder(schoolFolder, &why);
        if (usable)
            removeIfNotOurs(lockPath());
        else
            m_lockProblems << QStringLiteral("The window lock %1 could not be taken: %2")
                                  .arg(QDir::toNativeSeparators(lockPath()), why);
#else
        const bool usable = true;
#endif
        if (usable) {
            if (takeLock(
                    heldSchoolLock, lockPath(), [this] { return runningSocketName(); }, &decided))
                return decided;
        }
    }

    // Without a lock on the school nothing above kept a second window off
    // it (two runtime folders on a folder of another user): SQLite's own
    // locks on the school tell whether another process has it open. Looked
    // at before this process opens it; one that cannot be told is taken
    // for a holder, since SQLite could not lock it either.
    if (!heldSchoolLock && !m_schoolFile.isEmpty()) {
        const SchoolHolders::Look look = SchoolHolders::lookForOtherHolder(m_schoolFile);
        if (look.seen != SchoolHolders::Seen::Nobody) {
            m_refusal = QStringLiteral("The school %1 cannot be opened: %2. No window lock keeps a second "
                                       "window off it here (%3), so this start does not open it beside "
                                       "another. Close the other program or window and start again.")
                            .arg(QDir::toNativeSeparators(m_schoolFile), SchoolHolders::describe(look),
                                m_lockProblems.isEmpty() ? QStringLiteral("no school folder of this user")
                                                         : m_lockProblems.join(QLatin1Char(' ')));
            return Outcome::SchoolInUse;
        }
    }

    // This process holds the name: a socket file still there was left by an
    // instance that crashed, and would make listen fail. Without the name's
    // lock the name may be another's: nothing is removed or listened on.
    if (nameLock) {
        QLocalServer::removeServer(name);
        if (!listen(name))
            m_lockProblems << QStringLiteral("The window cannot listen at %1: a later start cannot hand "
                                             "its target over to it.")
                                  .arg(QDir::toNativeSeparators(name));
    }
    lock = std::move(nameLock);
    schoolLock = std::move(heldSchoolLock);
    // Like every file the program keeps, the user's alone.
    if (lock)
        PrivateFiles::narrowToOwner(nameLockPath());
    if (schoolLock)
        PrivateFiles::narrowToOwner(lockPath());
    // A start with another runtime folder finds this window through the
    // school's folder. Written as every file beside the school is, so that a
    // link planted at its name is replaced, never written through. A record
    // that could not be written only leaves such a start to the name alone.
    if (schoolLock && m_listener)
        (void)PrivateFiles::writeOwnFile(
            QDir(schoolFolder).filePath(kSocketRecord), m_listener->fullName.toUtf8() + '\n');
    return Outcome::Running;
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

bool SingleInstanceGuard::lookAgainOnceOpen()
{
    if (schoolLock || m_schoolFile.isEmpty())
        return true;
    const QList<qint64> holders = SchoolHolders::processesWithFileOpen(m_schoolFile);
    if (holders.isEmpty())
        return true;
    SchoolHolders::Look look;
    look.seen = SchoolHolders::Seen::Holder;
    look.pid = holders.first();
    m_refusal = QStringLiteral("The school %1 cannot be opened: %2. No window lock keeps a second "
                               "window off it here (%3), so this start does not open it beside "
                               "another. Close the other program or window and start again.")
                    .arg(QDir::toNativeSeparators(m_schoolFile), SchoolHolders::describe(look),
                        m_lockProblems.isEmpty() ? QStringLiteral("no school folder of this user")
                                                 : m_lockProblems.join(QLatin1Char(' ')));
    return false;
}

} // namespace orvanta
