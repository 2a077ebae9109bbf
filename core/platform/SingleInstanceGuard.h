#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace orvanta {

// Keeps the interactive program to one instance per local socket name. A
// second start hands its command-line target (or "ACTIVATE") to the running
// instance in one UTF-8 message per connection and ends; the running instance
// turns each message into one secondaryInstanceMessageReceived signal.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    // Does not listen yet; tryRun decides whether this process is the running one.
    explicit SingleInstanceGuard(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process is now the running instance (listening); false
    // when it must end: the payload went to a running instance, or the name
    // could neither be reached nor listened on.
    bool tryRun(const QString &payload);

    // The name the socket really uses: on Unix a bare name is placed in the
    // user's private runtime folder, so the instances of different users on one
    // machine never meet (or block each other) in the shared temporary folder.
    QString socketName() const;

    // The longest the guard waits to connect, to write, or for the bytes of one
    // incoming message.
    static constexpr int waitMs = 250;

signals:
    void secondaryInstanceMessageReceived(const QString &message);

private slots:
    void onNewConnection();

private:
    QString serverName;
    QLocalServer server;
};

// The form in which a command-line target is handed on. A relative file path
// is made absolute against the working folder of the process that received it
// (the running instance has a different one); a local file:// URL, as desktops
// pass opened files, becomes its file path. Links with a scheme, empty and
// blank targets, and absolute paths stay as they are.
QString normalizeActivationTarget(const QString &target, const QString &workingDirectory);

} // namespace orvanta
