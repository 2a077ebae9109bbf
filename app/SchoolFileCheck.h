#pragma once

#include "core/database/DatabaseManager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace orvanta {

// A check of the school file on a thread and a read-only connection of its
// own. At start the quick check of every page runs while the user signs in,
// and nothing is written to the school (nor may the portal listen) until it
// has passed: a school damaged where it can see is closed before a byte of
// it changed. The integrity check (every index against its table's rows,
// which the quick check does not compare) takes ten times as long on a
// large school and runs after sign-in without holding the window; what it
// finds closes the school then.
class SchoolFileCheck
{
public:
    // Starts the check of `path` at once. With `done`, it is called on
    // `context`'s thread once the check has ended (not when broken off),
    // with what it found (empty when the file passed).
    SchoolFileCheck(const QString &path, DatabaseManager::FileCheck depth, QObject *context = nullptr,
        std::function<void(const QString &problem)> done = {});
    // Breaks off a check still running, so that a program closed during it
    // ends at once.
    ~SchoolFileCheck();

    SchoolFileCheck(const SchoolFileCheck &) = delete;
    SchoolFileCheck &operator=(const SchoolFileCheck &) = delete;

    // How much lower than the program the check's thread runs (Linux
    // niceness): a check of minutes on a school's two cores must leave the
    // window and the portal their time.
    static constexpr int kCheckNiceness = 10;

    // A school put in place of a damaged one was checked before it was
    // moved in: there is nothing left to wait for.
    void markPassed();

private:
    std::atomic_bool m_cancel{false};
    QString m_problem;
    std::unique_ptr<QThread> m_thread;
};

} // namespace orvanta

namespace orvanta {

enum class OpenSchoolChange;

// The check of the whole content of each school file that opens, started
// on the store's announcement of the open school. What a check finds is
// kept with the content it is about (the file's path and identity on the
// disk, and the generation of its pages: a restore or a put-back writes new
// pages into the same file, and the finding is not about them) and acted
// on while that content is the open one, or as soon as it is again (a
// sandbox left):
// the store closes the school as damaged and announces it. A finding is
// never dropped because another school opened meanwhile.
class SchoolContentChecks
{
public:
    // `ended` hears the end of every check, with what it found.
    explicit SchoolContentChecks(QObject *context, std::function<void(const QString &problem)> ended = {});
    ~SchoolContentChecks();
    SchoolContentChecks(const SchoolContentChecks &) = delete;
    SchoolContentChecks &operator=(const SchoolContentChecks &) = delete;

    // Checks the school open now, unless a check of its file runs already
    // or what one found is kept (a kept finding is acted on at once), or
    // the school's record says the check is not due
    // (DatabaseManager::wholeContentCheckDue), which it asks once the school
    // may be written. `ended` hears a check that is not due as one that
    // found nothing.
    void checkOpenSchool();
    // Why the last check was started, or empty when it was found not due.
    QString lastReason() const { return m_lastReason; }
    // A school left open for days is checked whole again: after a day of
    // running since its last whole check passed or was found not due (a
    // clock of the process's own, which no setting of the date moves), or
    // sooner when its record dates that check a day back by a clock that
    // can be believed. Asked every kRecheckEveryMs by a timer.
    void recheckIfDue();
    static constexpr int kRecheckEveryMs = 60 * 60 * 1000;
    static constexpr qint64 kRunningDayMs = qint64(24) * 60 * 60 * 1000;
    // Counts `ms` more of running since the last whole check (for tests).
    void addRunningTimeForTests(qint64 ms) { m_runningAddedForTests += ms; }
    // The key a file's findings are kept under; empty when it does not exist.
    static QString fileKey(const QString &path);

private:
    void changed(OpenSchoolChange change);
    void checkEnded(const QString &path, const QString &key, const QString &problem);

    QObject *m_context;
    std::function<void(const QString &)> m_ended;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_waitingForWritable;
    QString m_lastReason;
    // Running time since the open school's last whole check passed or was
    // found not due; invalid while none has.
    QElapsedTimer m_sinceLastCheck;
    // When, by the clock, this run's last whole check passed; invalid while
    // none has (the record then dates the last).
    QDateTime m_lastCheckAt;
    qint64 m_runningAddedForTests = 0;
    bool m_dueByRunning = false;
    // Owned by the context, which may go first.
    QPointer<QTimer> m_recheck;
    QHash<QString, std::shared_ptr<SchoolFileCheck>> m_running;
    QHash<QString, QString> m_findings;
};

} // namespace orvanta
