#pragma once

#include "core/database/StoredCopy.h"
#include "core/records/Records.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace orvanta {

class DemoAttendanceTerminal;
class TerminalSyncJob;
struct TerminalSyncState;

// How long a sync waits on a terminal. A terminal on a busy school network
// takes seconds to answer a connect, and pauses between the frames of an
// answer (a lost segment alone delays one by 200 ms or more); a slow link
// brings a large frame in over many seconds. So each wait for an answer
// counts from the last byte that arrived, never from the start of a frame,
// and the whole sync keeps its own deadline.
struct TerminalTimeouts
{
    // The connection, and the terminal's answer to the session it opens.
    int connectMs = 10000;
    // Silence within an answer: the longest wait for its next byte.
    int replyMs = 10000;
    int commandWriteMs = 5000;
    // Freeing the terminal's buffer and closing the session.
    int releaseMs = 2000;
    // Silence on a command a terminal need not know (device information,
    // an option read, the buffered read) means it does not know it: the
    // sync goes on without it after this short wait, not the long one.
    int unsupportedMs = 1500;
};

// What one terminal sync did. Every new punch is stored, recognised or not;
// a count of the matched alone read as if nothing had been stored. `complete`
// is false when the sync failed or the download stopped early (the punches
// read whole before the cut are stored and counted all the same).
struct TerminalSyncResult
{
    bool complete = false;
    // New punches written to the punch log, and those of them that named a
    // learner or a staff member.
    int stored = 0;
    int matched = 0;
    // Attendance marks the punches changed.
    int corrected = 0;
    // The user stopped the sync.
    bool cancelled = false;
    // The terminal's clock stood this many seconds from this computer's
    // (ahead: more than 0), beyond terminalClockSlackSeconds: its punches
    // were held, unread. 0 otherwise (also when it gave no time at all).
    qint64 clockApartSeconds = 0;
    // The seconds each punch was moved back by, on the user's word.
    qint64 shiftedBySeconds = 0;
};

// How far a terminal's clock stands from this computer's, in words ("3
// hours behind"), `seconds` ahead of it (behind when less than 0).
QString terminalClockApartText(qint64 seconds);

// The process-wide service for attendance terminals: the punch rule that
// turns one identification event into an attendance decision, the sync that
// downloads a terminal's log over the ZKTeco protocol, and the demo terminal.
// Lives on the GUI thread and uses the database synchronously; only a sync's
// download runs on a thread of its own.
class BiometricDeviceManager : public QObject
{
    Q_OBJECT

public:
    static BiometricDeviceManager *instance();
    ~BiometricDeviceManager() override;

    // Identifies who punched, decides the attendance mark of the punch's
    // day, writes it with one punch-log row (all or nothing) and emits
    // punchProcessed once. A punch more than terminalClockSlackSeconds ahead
    // of the clock or before the school's first academic year is logged as
    // "TIME_REFUSED"
    // and marks nobody. When the writes fail the record's action is
    // "NOT_RECORDED" with the reason in its notes, and `recorded` is false.
    BiometricPunchLogRecord processPunch(const QString &deviceName, const QString &deviceEndpoint,
        const QString &deviceUserId, const QString &verifyMode, const QDateTime &punchTime,
        bool *recorded = nullptr);

    // Who a punch of this terminal user id would be taken for (the mapped
    // person's type, id, code and name), without writing or signalling
    // anything: an enrolment the punch would make is not kept.
    BiometricPunchLogRecord identifyPunch(const QString &deviceUserId);

    // The configured terminal, or the demo terminal while no host is set and
    // it listens.
    void terminalEndpoint(QString *host = nullptr, quint16 *port = nullptr) const;
    // Starts a sync of the terminal's log: the download runs off the
    // window's thread, and the punches the punch log does not hold yet are
    // stored as the job says. Every caller (the pages, the portal) starts
    // the sync here and is told by the job's `finished`; one sync runs at a
    // time, and one asked for meanwhile finishes at once, refused in words.
    // A terminal that hands out its log by offset is read on from where the
    // last sync of it ended, so a link that cuts every sync at one point
    // still gets the whole log over a few.
    //
    // `shiftBySeconds`, when not 0, is the user's word on a terminal whose
    // clock a sync found that far from this computer's (clockApartSeconds):
    // its log is read with every punch moved back by it, only while its
    // clock still stands that far from this computer's (give or take
    // terminalClockSlackSeconds; else held again), each punch still refused
    // when it stands ahead of this computer after the shift. The activity
    // log records the word and the offset with the first punches stored.
    TerminalSyncJob *startTerminalSync(const QString &host, quint16 port, qint64 shiftBySeconds = 0);
    // The same for the school's configured terminal (or the demo one).
    TerminalSyncJob *startConfiguredTerminalSync();
    bool isTerminalSyncRunning() const;

    bool startDemoTerminal(quint16 port = defaultDemoPort);
    void stopDemoTerminal();
    bool isDemoTerminalRunning() const;
    quint16 demoTerminalPort() const;
    void addDemoPunch(const QString &deviceUserId, const QString &verifyMode, const QDateTime &at);
    // The demo terminal's clock stands `seconds` from this computer's.
    void setDemoTerminalClockOffset(qint64 seconds);

    static constexpr quint16 defaultDemoPort = 14370;
    static constexpr int syncDeadlineMs = 60000;
    // How far a terminal's clock may stand from this computer's, and a
    // punch ahead of it: a minute or two of drift, never a register's
    // lateness threshold.
    static constexpr qint64 terminalClockSlackSeconds = 5 * 60;
    // A log the terminal announces adds the time it takes at this rate to
    // the sync's deadline: a link slower than this for a whole log is not
    // waited for, one that falls silent is cut by the wait for each reply.
    static constexpr qint64 slowestLinkBytesPerSecond = 1000;
    static constexpr qint64 maxDownloadBytes = 64LL * 1024 * 1024;

    // Test hooks: forget the last punch of every learner (the repeat test's
    // memory), and tighten the download limits.
    void forgetRecentPunches() { lastPunchByLearner.clear(); }
    void setDownloadLimits(int deadlineMs, qint64 maxBytes);
    void setTerminalTimeouts(const TerminalTimeouts &timeouts) { m_terminalTimeouts = timeouts; }
    const TerminalTimeouts &terminalTimeouts() const { return m_terminalTimeouts; }

signals:
    void punchProcessed(orvanta::BiometricPunchLogRecord record);
    void terminalSyncCompleted(int punchesStored, int punchesMatched, QString summary);

private:
    BiometricDeviceManager();
    // As the application object goes: every download's thread and the demo
    // terminal's are ended and joined, while Qt still stands around them.
    void endThreads();

    // The punch rule without the signal; false (with the driver's text) when
    // a write failed, so the caller can undo the punch's writes.
    // `firstYear` is the school's first academic year, read once by the
    // caller: reading it takes a scan of the school's records, too slow to
    // repeat for every punch of a terminal's log.
    bool applyPunch(
        BiometricPunchLogRecord &record, const QDateTime &punchTime, int firstYear, QString *error);
    QString punchTimeRefusal(const QDateTime &punchTime, int firstYear) const;
    // The school's first academic year for a live punch, read again only
    // after something other than a punch wrote to the database.
    int firstAcademicYear();
    // The held first year, or null when it would be read again: also when
    // the current year's own has moved since it was read (the desk's date
    // past 31 December, where the school names no year), which no write
    // tells.
    const int *heldFirstYear();
    // The first academic year as far as it decides a punch at `punchTime`:
    // read whole (every mark and ledger line) only for a punch it may
    // refuse; for any other a year no later than the punch's, which refuses
    // it no more than the first year would.
    int firstYearDeciding(const QDateTime &punchTime);
    void identify(BiometricPunchLogRecord &record);
    bool applyLearnerAttendance(BiometricPunchLogRecord &record, const QDateTime &punchTime, QString *error);

    TerminalSyncJob *newSyncJob(const QString &host, quint16 port);
    // The download is over: its punches are stored, or the sync ends.
    void downloadFinished(TerminalSyncJob *job);
    // Stores the next few punches of the job in one transaction, for a
    // short time at most; false (with the driver's text) when a write
    // failed, and then nothing of the few is stored.
    bool storeNextPunches(TerminalSyncState &state, QString *error);
    void storeStep(TerminalSyncJob *job);
    void finishSync(TerminalSyncJob *job, const TerminalSyncResult &result, const QString &summary);

    std::unique_ptr<DemoAttendanceTerminal> demoTerminal;
    QMap<int, QDateTime> lastPunchByLearner;
    std::unique_ptr<StoredCopy<int>> m_firstYear;
    // The current year's own year (see latestFirstAcademicYear) the held
    // first year was read with.
    int m_firstYearLatest = 0;
    int m_syncDeadlineMs = syncDeadlineMs;
    qint64 m_maxDownloadBytes = maxDownloadBytes;
    TerminalTimeouts m_terminalTimeouts;
    TerminalSyncJob *m_runningSync = nullptr;
};

} // namespace orvanta
