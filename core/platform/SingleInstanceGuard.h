#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace orvanta {

// Keeps the interactive program to one window per school. A second start
// hands its command-line target (or "ACTIVATE") to the running window in one
// UTF-8 message per connection, ended by a zero byte; the running process
// answers once it has taken it, from a thread of its own, so that a window
// still starting (or busy drawing) answers at once; the target waits in the
// process (holdMessages) until the window stands, and becomes one
// secondaryInstanceMessageReceived signal. A start that gets no answer says
// so rather than ending as if its target had been opened.
//
// Which process runs is decided by lock files held for the running window's
// lifetime: one beside the socket (one window per user and runtime folder)
// and one in the school's data folder when one is given (one window per
// school, also for two starts with different runtime folders, which meet
// there). The socket and the locks live in folders of this user alone
// (0700, checked before use); a lock file of another user is no lock, and a
// listener of another user is never handed anything. A folder that cannot
// hold a lock at all (read-only, full, closed to this user) is no sign of
// another instance: the start goes on without that lock (lockProblems says
// which and why), and the open of the school says what is wrong with it.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Does not listen yet; tryRun decides whether this process is the running one.
    explicit SingleInstanceGuard(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    enum class Outcome {
        Running,                 // this process goes on: it holds every lock it could take, and listens
                                 // when it holds the one beside the socket
        HandedOver,              // the running window took the payload and answered
        HandedOverWhileStarting, // the running process took the payload while its window was still
                                 // starting: the window acts on it once it stands
        NotResponding,           // the running instance was sent the payload but did not answer in time
        Unreachable,             // another instance holds the lock but took nothing within the budget
        SchoolInUse              // no school lock could be kept, and another process has the school
                                 // open (or whether one has cannot be told): refusal() says which
    };

    // The school's data folder: its lock decides one window per school, and
    // the running window leaves there the name of its socket.
    void setSchoolFolder(const QString &folder) { schoolFolder = folder; }
    // The school's file (its folder becomes the school folder): when no
    // lock can be kept in its folder, the start looks for another holder of
    // the school through SQLite's own locks on it, and refuses while there
    // is one. Looked at before this process opens the school.
    void setSchoolFile(const QString &file);

    // Decides whether this process is the running instance. A start that
    // finds one running waits up to handOverBudgetMs for it to take the
    // payload (it may not listen yet).
    [[nodiscard]] Outcome tryRun(const QString &payload);

    // The locks a Running start could not take, each with its path and the
    // reason; empty when it holds every lock it looked for.
    QStringList lockProblems() const { return m_lockProblems; }
    // Whether the running start keeps no lock on its school, so that nothing
    // but the look at the school's locks kept a second window off it: the
    // window says so.
    bool unguarded() const { return !schoolLock && !schoolFolder.isEmpty(); }
    // Looks again, once this process's own connection has the school open
    // and holds its lock, when no window lock keeps a second window off it:
    // two starts at one instant each looked before the other had opened
    // it. Another process with the school open now (by its open
    // descriptors, which the look at locks could not see while this
    // process's own connection holds them) refuses this start as tryRun
    // would: false, with refusal() saying why. Two such starts both close.
    [[nodiscard]] bool lookAgainOnceOpen();
    // Why a SchoolInUse start was refused, in the user's words.
    QString refusal() const { return m_refusal; }
    // Whether this process listens for later starts.
    bool isListening() const;

    // While held, the targets of later starts are taken and answered (as
    // taken while the window starts) and kept in their order; releasing
    // emits each kept one, then every later one as it comes.
    void holdMessages();
    void releaseMessages();

    // The name the socket really uses: on Unix a bare name is placed in a
    // folder of this user alone, "orvanta" in the runtime folder (or, without
    // one, in the user's private temporary folder), never a bare name in the
    // shared temporary folder; with a school folder, the name carries the
    // school's, so windows on two schools do not take one socket.
    QString socketName() const;

    // The lock that decides one window per school (with a school folder),
    // else the one beside the socket.
    QString lockPath() const;

    // The longest the guard waits to connect, to write, or for the bytes of one
    // incoming message.
    static constexpr int waitMs = 250;

    // How long a second start keeps trying to reach a running instance and
    // waits for its answer.
    void setHandOverBudget(int ms) { handOverBudgetMs = ms; }

signals:
    void secondaryInstanceMessageReceived(const QString &message);

private:
    enum class Delivery { NotConnected, Answered, AnsweredWhileStarting, Unanswered };
    Delivery handOver(const QString &name, const QString &payload, int answerMs) const;
    // Where the running window listens: what it left in the school folder,
    // else this start's own name.
    QString runningSocketName() const;
    QString socketFolder() const;
    // The lock beside the socket, which decides who listens under the name.
    QString nameLockPath() const;
    // What became of one lock.
    enum class Taken { Held, Decided, CannotHold };
    // Takes the lock (Held: this process may go on), or hands the payload
    // to the process that holds it, at the name runningName gives
    // (Decided: `decided` says how it ended). CannotHold: the lock's folder
    // cannot hold it, and nobody else does; the reason is in lockProblems.
    Taken takeOrHandOver(QLockFile &candidate, const std::function<QString()> &runningName,
        const QString &payload, Outcome *decided);
    // A message a later start handed over, on this object's thread.
    void take(const QString &message);
    bool listen(const QString &name);
    void stopListening();

    struct Listener;
    QString serverName;
    QString schoolFolder;
    QString m_schoolFile;
    QString m_refusal;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLockFile> schoolLock;
    int handOverBudgetMs = 5000;
    QStringList m_lockProblems;
    // Shared with the listener's thread, which answers by it.
    std::atomic_bool m_holding{false};
    QStringList m_held;
};

// The form in which a command-line target is handed on. A relative file path
// is made absolute against the working folder of the process that received it
// (the running instance has a different one); a local file:// URL, as desktops
// pass opened files, becomes its file path. Links with a scheme, empty and
// blank targets, and absolute paths stay as they are.
QString normalizeActivationTarget(const QString &target, const QString &workingDirectory);

} // namespace orvanta
