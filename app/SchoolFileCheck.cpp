#include "app/SchoolFileCheck.h"
#include "core/platform/ActionSteps.h"

#include "core/database/DamageFinding.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SchoolFiles.h"
#include "core/database/SchoolPages.h"
#include "core/database/SchoolReplacement.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

// What a check found is kept by its owner with the content it is about
// (the file's path, its identity on the disk and the generation of its
// pages, see SchoolContentChecks::fileKey) and acted on whenever that
// content is open: a finding is never dropped, and never acted on over
// other pages. So it stands for whatever is open then: a finding about a
// school another replaced meanwhile is kept for that school, not dropped.
const ActionSteps::Member kFileCheckFound(
    "schoolFileCheck.found", ActionSteps::Member::HeldFor::WhatStandsThen, "The school file check");

} // namespace

SchoolFileCheck::SchoolFileCheck(const QString &path, DatabaseManager::FileCheck depth, QObject *context,
    std::function<void(const QString &problem)> done)
{
    m_thread.reset(QThread::create([this, path, depth, context, done = std::move(done)] {
#ifdef Q_OS_LINUX
        // Linux gives a thread of the normal policy no lower priority than
        // its process's by Qt's means: the check yields the processor to
        // the window and the portal by its own niceness, which only this
        // thread takes.
        (void)::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kCheckNiceness);
#endif
        m_problem = DatabaseManager::checkSchoolFile(path, &m_cancel, depth);
        if (!done || !context || m_cancel.load())
            return;
        // The owner of the check outlives `context`'s use here: the
        // destructor waits for this thread.
        // What it found is acted on (recorded, shown) once no other action's
        // steps are under way.
        QMetaObject::invokeMethod(
            context,
            [context, done, problem = m_problem] {
                ActionSteps::whenIdle(kFileCheckFound, context, [done, problem] { done(problem); });
            },
            Qt::QueuedConnection);
    }));
    m_thread->start(QThread::LowPriority);
}

SchoolFileCheck::~SchoolFileCheck()
{
    if (!m_thread)
        return;
    m_cancel = true;
    m_thread->wait();
}

void SchoolFileCheck::markPassed()
{
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        m_thread.reset();
    }
    m_problem.clear();
}

} // namespace orvanta

namespace orvanta {

SchoolContentChecks::SchoolContentChecks(QObject *context, std::function<void(const QString &problem)> ended)
    : m_context(context)
    , m_ended(std::move(ended))
{
    m_connection = QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed, context,
        [this](OpenSchoolChange change) { changed(change); });
    m_recheck = new QTimer(context);
    m_recheck->setInterval(kRecheckEveryMs);
    QObject::connect(m_recheck, &QTimer::timeout, context, [this] { recheckIfDue(); });
    m_recheck->start();
    // A replacement waits for every connection to the school, this
    // process's check among them: the check breaks off (within a fraction
    // of a second) and runs again on whatever school stands after.
    SchoolReplacement::setOnBegin([this] { m_running.clear(); });
}

SchoolContentChecks::~SchoolContentChecks()
{
    SchoolReplacement::setOnBegin({});
    delete m_recheck;
    QObject::disconnect(m_connection);
    QObject::disconnect(m_waitingForWritable);
    // Each check breaks off as it goes.
    m_running.clear();
}

QString SchoolContentChecks::fileKey(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    QString key = info.absoluteFilePath();
#ifdef Q_OS_UNIX
    struct stat facts
    {
    };
    if (::stat(QFile::encodeName(key).constData(), &facts) == 0)
        key += QStringLiteral("#%1:%2").arg(quint64(facts.st_dev)).arg(quint64(facts.st_ino));
#else
    key += QLatin1Char('#') + info.birthTime().toString(Qt::ISODateWithMs);
#endif
    // A restore or a put-back writes its pages into the same file (its name
    // and identity stay): its content is of another generation, and nothing
    // found about the one before is about it.
    key += QStringLiteral("@%1").arg(schoolPagesWritten());
    return key;
}

void SchoolContentChecks::changed(OpenSchoolChange change)
{
    switch (change) {
    // A restored or sandbox school had only the quick check before it
    // opened: it comes from elsewhere, and its record says so.
    case OpenSchoolChange::Opened:
    case OpenSchoolChange::SandboxLeft:
    case OpenSchoolChange::Restored:
    case OpenSchoolChange::SandboxEntered:
        checkOpenSchool();
        return;
    case OpenSchoolChange::Closed:
        return;
    }
}

void SchoolContentChecks::checkOpenSchool()
{
    // What follows reads the school and may sweep the files beside it, among
    // them those a replacement is writing: once a school stands.
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(m_context, [this] { checkOpenSchool(); });
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return;
    const QString key = fileKey(db.dbPath());
    if (key.isEmpty())
        return;
    const auto kept = m_findings.constFind(key);
    if (kept != m_findings.constEnd()) {
        db.closeAsDamaged(kept.value(), true);
        return;
    }
    if (m_running.contains(key))
        return;
    // Whether the check is due is decided once the quick check passed and
    // the clock was judged; the school's record may not say before.
    if (db.awaitingStructureCheck()) {
        if (!m_waitingForWritable) {
            m_waitingForWritable = QObject::connect(
                &OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::writable, m_context, [this] {
                    QObject::disconnect(m_waitingForWritable);
                    m_waitingForWritable = {};
                    checkOpenSchool();
                });
        }
        return;
    }
    m_lastReason = m_dueByRunning ? QStringLiteral("a day of running passed since its last whole check")
                                  : db.wholeContentCheckDue();
    m_dueByRunning = false;
    if (m_lastReason.isEmpty()) {
        m_sinceLastCheck.start();
        m_runningAddedForTests = 0;
        // Closed cleanly on this computer and checked whole within the
        // day: this start's quick check found all a whole check could, and
        // the school at its name stands as it passed. What a killed backup,
        // restore or sandbox left beside it may go, as after a check.
        db.sweepStaleStagingFiles();
        if (m_ended)
            m_ended(QString());
        return;
    }
    m_running.insert(key,
        std::make_shared<SchoolFileCheck>(db.dbPath(), DatabaseManager::FileCheck::Content, m_context,
            [this, key, path = db.dbPath()](const QString &problem) { checkEnded(path, key, problem); }));
}

void SchoolContentChecks::recheckIfDue()
{
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen() || db.awaitingStructureCheck() || SchoolReplacement::inProgress())
        return;
    // Not before the open's own check has ended or been found not due.
    if (!m_sinceLastCheck.isValid() || !m_running.isEmpty())
        return;
    const bool dayOfRunning = m_sinceLastCheck.elapsed() + m_runningAddedForTests >= kRunningDayMs;
    // By the record's age only under a clock that can be believed: one that
    // cannot would make every hour's look a check.
    // A sandbox keeps no record: only its running time counts.
    // The record is believed only for a check older than this run's own:
    // a record that cannot be written (a folder or a full disk at its name)
    // never dates the check this run passed, and would make every hour's
    // look a whole check.
    const bool dueByAge = !db.isSandboxActive() && ClockTrust::instance().mayJudgeAge()
        && (!m_lastCheckAt.isValid() || m_lastCheckAt.secsTo(Clock::nowUtc()) >= kRunningDayMs / 1000)
        && !db.wholeContentCheckDue().isEmpty();
    if (!dayOfRunning && !dueByAge)
        return;
    m_dueByRunning = dayOfRunning;
    checkOpenSchool();
}

void SchoolContentChecks::checkEnded(const QString &path, const QString &key, const QString &problem)
{
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(
            m_context, [this, path, key, problem] { checkEnded(path, key, problem); });
        return;
    }
    // Destroyed once this call ends: its thread has done its work.
    const std::shared_ptr<SchoolFileCheck> check = m_running.take(key);
    DatabaseManager &db = DatabaseManager::instance();
    const bool open = db.isOpen() && fileKey(db.dbPath()) == key;
    if (problem.isEmpty()) {
        if (open) {
            db.wholeContentCheckPassed();
            m_sinceLastCheck.start();
            m_lastCheckAt = Clock::nowUtc();
            m_runningAddedForTests = 0;
        }
        // Plain copies of the school that a killed backup, restore or
        // sandbox left behind, and older kept logs; a kept copy of the
        // school goes only now that the school at its name has passed.
        if (open)
            db.sweepStaleStagingFiles();
    } else {
        m_findings.insert(key, problem);
        // Kept beside the file as well, so that it holds at later starts; the
        // store keeps it itself for the open school as it closes it. A check
        // cut short by a full disk found nothing.
        if (!open && fileKey(path) == key && fullDiskHint(path).isEmpty())
            (void)DamageFinding::keep(path, problem);
        if (open) {
            db.closeAsDamaged(problem, true);
            // A check cut short by a full disk found no damage: the file is
            // not to be closed as damaged when it opens again.
            if (db.openProblem() != DatabaseManager::OpenProblem::Damaged)
                m_findings.remove(key);
        }
    }
    if (m_ended)
        m_ended(problem);
}

} // namespace orvanta
