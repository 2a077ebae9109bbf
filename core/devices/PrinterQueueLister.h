#pragma once

#include "core/devices/HardwareDiscoveryManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

namespace orvanta {

// Lists the printing system's queues in a child process and never waits for
// it: a print service that accepts a connection and stays silent holds the
// child, not the window. A child that has not answered within the time limit
// is ended and the listing fails; the next start() tries again.
class PrinterQueueLister : public QObject
{
    Q_OBJECT

public:
    // What runs the listing: its standard output is the queues' JSON.
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    static constexpr int defaultTimeLimitMs = 20000;
    // The argument that makes the program list the queues and end.
    static constexpr char listArgument[] = "--list-printer-queues";

    // The program itself, asked for the queues.
    static Command ownCommand();

    explicit PrinterQueueLister(const Command &command = ownCommand(), int timeLimitMs = defaultTimeLimitMs,
        QObject *parent = nullptr);
    ~PrinterQueueLister() override;

    // Starts a listing unless one is running; returns at once.
    void start();
    bool isRunning() const;

    // The queues as the child writes them, and read back. Output that is
    // not such a list is refused (`ok` false), never taken for no queues.
    static QByteArray encode(const QList<PrinterQueueFacts> &queues);
    static QList<PrinterQueueFacts> decode(const QByteArray &json, bool *ok);

signals:
    void queuesListed(const QList<PrinterQueueFacts> &queues);
    void listingFailed(const QString &why);

private:
    void finish();

    Command m_command;
    int m_timeLimitMs;
    QProcess *m_process = nullptr;
    QTimer *m_limit = nullptr;
};

} // namespace orvanta
