#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Keeps the interactive program to one window per school. A second start
// hands its command-line target (or "ACTIVATE") to the running window in one
// UTF-8 message per connection, ended by a zero byte; the running window
// turns each message into one secondaryInstanceMessageReceived signal and
// answers once it has taken it. A start that gets no answer says so rather
// than ending as if its target had been opened.
//
// Which process runs is decided by lock files held for the running window's
// lifetime: one beside the socket (one window per user and runtime folder)
// and one in the school's data folder when one is given (one window per
// school, also for two starts with different runtime folders, which meet
// there). The socket and the locks live in folders of this user alone
// (0700, checked before use); a lock file of another user is no lock, and a
// listener of another user is never handed anything.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Does not listen yet; tryRun decides whether this process is the running one.
    explicit SingleInstanceGuard(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    enum class Outcome {
        Running,       // this process holds the name and listens on it
        HandedOver,    // the running instance took the payload and answered
        NotResponding, // the running instance was sent the payload but did not answer in time
        Unreachable    // another instance holds the lock but took nothing within the budget,
                       // or the name could not be listened on
    };

    // The school's data folder: its lock decides one window per school, and
    // the running window leaves there the name of its socket.
    void setSchoolFolder(const QString &folder) { schoolFolder = folder; }

    // Decides whether this process is the running instance. A start that
    // finds one running waits up to handOverBudgetMs for it to take the
    // payload (it may still be starting, or busy).
    [[nodiscard]] Outcome tryRun(const QString &payload);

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

private slots:
    void onNewConnection();

private:
    enum class Delivery { NotConnected, Answered, Unanswered };
    Delivery handOver(const QString &name, const QString &payload, int answerMs) const;
    // Where the running window listens: what it left in the school folder,
    // else this start's own name.
    QString runningSocketName() const;
    QString socketFolder() const;
    // The lock beside the socket, which decides who listens under the name.
    QString nameLockPath() const;
    // Takes the lock (nothing: this process may go on), or hands the payload
    // to the process that holds it, at the name runningName gives.
    std::optional<Outcome> takeOrHandOver(
        QLockFile &candidate, const std::function<QString()> &runningName, const QString &payload) const;

    QString serverName;
    QString schoolFolder;
    QLocalServer server;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLockFile> schoolLock;
    int handOverBudgetMs = 5000;
};

// The form in which a command-line target is handed on. A relative file path
// is made absolute against the working folder of the process that received it
// (the running instance has a different one); a local file:// URL, as desktops
// pass opened files, becomes its file path. Links with a scheme, empty and
// blank targets, and absolute paths stay as they are.
QString normalizeActivationTarget(const QString &target, const QString &workingDirectory);

} // namespace orvanta
