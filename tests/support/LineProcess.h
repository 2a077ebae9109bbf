#pragma once

#include <QByteArray>
#include <QProcess>

namespace orvanta::test {

// Another process that holds the school as a test says, answering a line
// for each line it is sent. Each test starts it with its own program and
// script (m_process); it ends at the close of its input when the test is
// done with it, and is killed if it does not end by itself.
class LineProcess
{
public:
    LineProcess() = default;
    LineProcess(const LineProcess &) = delete;
    LineProcess &operator=(const LineProcess &) = delete;
    ~LineProcess() { end(); }

    qint64 pid() const { return m_process.processId(); }
    // Sends one line and returns its answer line (empty when none came).
    QByteArray write(const QByteArray &value)
    {
        m_process.write(value + '\n');
        return answer();
    }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

protected:
    QByteArray answer()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000))
                return QByteArray();
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};

} // namespace orvanta::test
