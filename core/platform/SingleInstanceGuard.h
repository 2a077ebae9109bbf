#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace orvanta {

// Keeps the interactive program to one instance per local socket name. A
// second start hands its command-line target (or "ACTIVATE") to the running
// instance in one UTF-8 message per connection and ends; the running instance
// turns each message into one secondaryInstanceMessageReceived signal.
//
// Which process runs is decided by a lock file beside the socket, held for
// the running instance's lifetime: a start that cannot take it never removes
// the socket, however slow the running one is to answer, and two starts at
// once never both run.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Does not listen yet; tryRun decides whether this process is the running one.
    explicit SingleInstanceGuard(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    enum class Outcome {
        Running,    // this process holds the name and listens on it
        HandedOver, // the payload went to the running instance
        Unreachable // another instance holds the name but took nothing within the budget,
                    // or the name could not be listened on
    };

    // Decides whether this process is the running instance. A start that
    // finds one running waits up to handOverBudgetMs for it to take the
    // payload (it may still be starting, or busy).
    [[nodiscard]] Outcome tryRun(const QString &payload);

    // The name the socket really uses: on Unix a bare name is placed in the
    // user's private runtime folder, so the instances of different users on one
    // machine never meet (or block each other) in the shared temporary folder.
    QString socketName() const;

    // The longest the guard waits to connect, to write, or for the bytes of one
    // incoming message.
    static constexpr int waitMs = 250;

    // How long a second start keeps trying to reach a running instance.
    void setHandOverBudget(int ms) { handOverBudgetMs = ms; }

signals:
    void secondaryInstanceMessageReceived(const QString &message);

private slots:
    void onNewConnection();

private:
    bool handOver(const QString &name, const QString &payload) const;

    QString serverName;
    QLocalServer server;
    std::unique_ptr<QLockFile> lock;
    int handOverBudgetMs = 10000;
};

// The form in which a command-line target is handed on. A relative file path
// is made absolute against the working folder of the process that received it
// (the running instance has a different one); a local file:// URL, as desktops
// pass opened files, becomes its file path. Links with a scheme, empty and
// blank targets, and absolute paths stay as they are.
QString normalizeActivationTarget(const QString &target, const QString &workingDirectory);

} // namespace orvanta
