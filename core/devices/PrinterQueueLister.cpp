/*
 * Runs a command, by default this same program with a listing argument, as a child process and
 * turns the JSON it prints into print queue records. start() sets up the child and a one-shot
 * timer; the child's end, a failed start or the kill at the time limit all lead to finish(), which
 * reports by one signal. A non-null m_process is what marks a listing as running. encode() and
 * decode() are the two ends of one JSON format, so their keys must change together.
 */
#include "core/devices/PrinterQueueLister.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <utility>

namespace orvanta {

PrinterQueueLister::Command PrinterQueueLister::ownCommand()
{
    return {QCoreApplication::applicationFilePath(), {QString::fromLatin1(listArgument)}};
}

PrinterQueueLister::PrinterQueueLister(const Command &command, int timeLimitMs, QObject *parent)
    : QObject(parent)
    , m_command(command)
    , m_timeLimitMs(timeLimitMs)
{ }

PrinterQueueLister::~PrinterQueueLister()
{
    // Disconnecting comes before the kill because waitForFinished() can emit finished(), which
    // would run finish() during destruction.
    if (m_process) {
        // Ended, not waited for beyond the kill: the window is closing.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool PrinterQueueLister::isRunning() const
{
    return m_process != nullptr;
}

void PrinterQueueLister::start()
{
    if (m_process)
        return;
    m_process = new QProcess(this);
    m_process->setProgram(m_command.program);
    m_process->setArguments(m_command.arguments);
    // The child needs no display: it only asks the printing system.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    // The timeout only kills; the child's finished() signal then brings control to finish().
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill();
    });
    connect(m_process, &QProcess::finished, this, &PrinterQueueLister::finish);
    // A process that fails to start emits no finished(), so this is its way to finish(); a crash
    // emits both and is left to finished().
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish();
    });
    // The timer starts first because a failed start may be reported before start() returns, and
    // finish() sets m_limit to null.
    m_limit->start(m_timeLimitMs);
    m_process->start();
}

void PrinterQueueLister::finish()
{
    // Clearing the member first makes a second call return at once and lets a slot of either
    // signal call start() again.
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    // A one-shot timer is inactive once it has fired; this must be read before stop(), which makes
    // it inactive too.
    const bool timedOut = m_limit && !m_limit->isActive();
    if (m_limit) {
        m_limit->stop();
        m_limit->deleteLater();
        m_limit = nullptr;
    }
    process->disconnect(this);
    // Deletion is deferred because the process may be emitting the signal that led here, and its
    // error and output are still read below.
    process->deleteLater();
    if (process->error() == QProcess::FailedToStart) {
        emit listingFailed(
            QStringLiteral("The printer list could not be read: %1").arg(process->errorString()));
        return;
    }
    if (timedOut || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        emit listingFailed(timedOut ? QStringLiteral("The printing system did not list its printers in time.")
                                    : QStringLiteral("The printer list could not be read."));
        return;
    }
    bool ok = false;
    const QList<PrinterQueueFacts> queues = decode(process->readAllStandardOutput(), &ok);
    if (!ok) {
        emit listingFailed(QStringLiteral("The printer list could not be read."));
        return;
    }
    emit queuesListed(queues);
}

QByteArray PrinterQueueLister::encode(const QList<PrinterQueueFacts> &queues)
{
    QJsonArray list;
    for (const PrinterQueueFacts &queue : queues) {
        list.append(QJsonObject{{QStringLiteral("name"), queue.printerName},
            {QStringLiteral("makeAndModel"), queue.makeAndModel},
            {QStringLiteral("description"), queue.description}, {QStringLiteral("location"), queue.location},
            {QStringLiteral("default"), queue.isDefault}, {QStringLiteral("error"), queue.inError}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("printerQueues"), list}}).toJson(QJsonDocument::Compact);
}

QList<PrinterQueueFacts> PrinterQueueLister::decode(const QByteArray &json, bool *ok)
{
    QList<PrinterQueueFacts> queues;
    QJsonParseError error;
    // A missing key or a top-level array gives a value that is no array and is refused, while
    // {"printerQueues":[]} is a valid empty list.
    const QJsonDocument document = QJsonDocument::fromJson(json.trimmed(), &error);
    const QJsonValue list = document.object().value(QStringLiteral("printerQueues"));
    *ok = error.error == QJsonParseError::NoError && list.isArray();
    if (!*ok)
        return queues;
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject object = value.toObject();
        PrinterQueueFacts queue;
        queue.printerName = object.value(QStringLiteral("name")).toString();
        // An entry without a name is skipped and the rest kept, with `ok` still true; other
        // missing fields become empty or false.
        if (queue.printerName.isEmpty())
            continue;
        queue.makeAndModel = object.value(QStringLiteral("makeAndModel")).toString();
        queue.description = object.value(QStringLiteral("description")).toString();
        queue.location = object.value(QStringLiteral("location")).toString();
        queue.isDefault = object.value(QStringLiteral("default")).toBool();
        queue.inError = object.value(QStringLiteral("error")).toBool();
        queues.append(queue);
    }
    return queues;
}

} // namespace orvanta
