#pragma once

#include "core/database/DatabaseManager.h"

#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace orvanta::test {

// Another desk writes the open school file: python3's sqlite3, a process
// and a connection of its own, running `sql` as one script. True when it
// ran; else its error is in the test's log.
inline bool otherDeskWrites(const QString &sql)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys\n"
                           "c = sqlite3.connect(sys.argv[1], timeout=10)\n"
                           "c.executescript(sys.argv[2])\n"
                           "c.commit()\n"),
            DatabaseManager::instance().dbPath(), sql});
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        qWarning("other desk: %s", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace orvanta::test
