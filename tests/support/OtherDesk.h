#pragma once

#include "core/database/DatabaseManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace orvanta::test {

// Another desk: python3's sqlite3 in a process of its own, started once for
// the test program and kept, which opens a connection of its own to the
// school file for each script it is sent, runs the script, commits and
// closes. (A process per script cost half a second each on a loaded
// machine.)
class OtherDeskProcess
{
public:
    static OtherDeskProcess &instance()
    {
        static OtherDeskProcess desk;
        return desk;
    }
    ~OtherDeskProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    // Runs `sql` as one script on the file at `path`; true when it ran, else
    // its error is in the test's log.
    bool run(const QString &path, const QString &sql)
    {
        if (m_process.state() != QProcess::Running && !start())
            return false;
        const QByteArray line
            = QJsonDocument(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("sql"), sql}})
                  .toJson(QJsonDocument::Compact);
        m_process.write(line + '\n');
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000)) {
                qWarning("other desk: no answer (%s)", m_process.readAllStandardError().constData());
                m_process.kill();
                m_process.waitForFinished(5000);
                return false;
            }
        }
        const QByteArray answer = m_process.readLine().trimmed();
        if (answer != "ok") {
            qWarning("other desk: %s", answer.constData());
            return false;
        }
        return true;
    }

private:
    bool start()
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-u"), QStringLiteral("-c"),
                QStringLiteral("import json, sqlite3, sys\n"
                               "for line in sys.stdin:\n"
                               "    job = json.loads(line)\n"
                               "    try:\n"
                               "        c = sqlite3.connect(job['path'], timeout=10)\n"
                               "        c.executescript(job['sql'])\n"
                               "        c.commit()\n"
                               "        c.close()\n"
                               "        print('ok', flush=True)\n"
                               "    except Exception as e:\n"
                               "        print(('error ' + str(e)).replace('\\n', ' '), flush=True)\n")});
        return m_process.waitForStarted(20000);
    }

    QProcess m_process;
};

// Another desk writes the open school file: a process and a connection of
// its own (OtherDeskProcess), running `sql` as one script. True when it
// ran; else its error is in the test's log.
inline bool otherDeskWrites(const QString &sql)
{
    return OtherDeskProcess::instance().run(DatabaseManager::instance().dbPath(), sql);
}

} // namespace orvanta::test
