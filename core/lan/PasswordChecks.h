#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// The staff sign-in's password checks (a key derivation of tens of
// milliseconds of CPU each). A crowd of tries must never take the cores the
// desk's window needs: only a few checks run at once (the cores less one),
// each one started while others run or wait on a thread of the lowest
// priority (a lone check runs as any other work); the others wait in a queue per group
// of addresses (an IPv4 address, an IPv6 /64, the school's network being
// one), served in turn, so that a crowd from one network waits behind its
// own tries, never in front of another's. A try past the queue's bound is
// turned away at once (the caller answers 503, ask again).
// A group's places are held by identity: a try that carries one (a phone's
// device token of the account, a one-time code) waits in a line of its own
// and holds at most kMaxQueuedPerIdentity places (per account, however many
// tokens and codes of it are sent), and when the queue (its
// group's or all of it) is full it takes the place of the newest try that
// carries none, which is turned away instead: a crowd of unsigned tries from
// one /64 never keeps the signed-in phones of that network out. Failed tries
// that carry no identity slow their own group: each such failure kept in the
// last minute puts the group's next try without one back a little, so a
// crowd spends its own time, not the window's. A try at a name that is no
// account and one at an account are alike here (one line, one wait): a
// crowd that could see which of its tries waited longer, or gave way first,
// would learn which names are accounts.
class PasswordChecks : public QObject
{
    Q_OBJECT

public:
    // Tries waiting in all and per group before one is turned away.
    static constexpr int kMaxQueued = 64;
    static constexpr int kMaxQueuedPerGroup = 16;
    static constexpr int kMaxQueuedPerIdentity = 2;
    // The wait a failure without an identity adds to its group's next try
    // without one, and the longest such wait.
    static constexpr int kUnprovenDelayStepMs = 100;
    static constexpr int kUnprovenDelayMaxMs = 3000;
    static constexpr qint64 kUnprovenWindowMs = 60 * 1000;
    static constexpr int kMaxGroupsKept = 4096;

    // `inFlight` 0: the cores less one (at least one).
    explicit PasswordChecks(int inFlight = 0, QObject *parent = nullptr);
    ~PasswordChecks() override;

    static int defaultInFlight();
    // The group an address (as lan::clientAddressOf gives it) waits in.
    static QString groupOf(const QString &clientAddress);

    // A try as the queue sees it: its group, and who it is for when it
    // carries a proof of it (empty: nobody known, one of a crowd).
    struct Try
    {
        QString group;
        QString identity;
    };

    // Runs `check` off this thread when its turn comes, then `done` on this
    // object's thread. False, and neither runs, when there is no room.
    // A try without an identity waits the delay its group earned first. A try whose `wanted` answers false
    // (its client went away while it waited) is dropped unchecked, and neither runs: a crowd that sends and
    // hangs up spends no check and keeps no place. A try without an identity that gives its place to one with
    // an identity is dropped unchecked too, and `turnedAway` runs instead (the caller answers 503).
    [[nodiscard]] bool submit(const Try &attempt, std::function<void()> check, std::function<void()> done,
        std::function<bool()> wanted = nullptr, std::function<void()> turnedAway = nullptr);
    // Whether `attempt` would be queued now (the tries no longer wanted
    // dropped first), in a free place or in one a try without an identity
    // gives up to it.
    bool hasRoom(const Try &attempt);
    // A try without an identity failed: its group's later tries without
    // one wait.
    void unprovenFailed(const QString &group);

    // Test hook: each check runs `before` first on its thread (a test holds
    // the checks there while it fills the queue).
    void setBeforeEachCheckForTests(std::function<void()> before) { m_beforeEachCheck = std::move(before); }

    int running() const { return m_running; }
    int waiting() const { return m_waiting; }
    int inFlightLimit() const { return m_inFlight; }

private:
    struct Job
    {
        std::function<void()> check;
        std::function<void()> done;
        std::function<bool()> wanted;
        std::function<void()> turnedAway;
        QString group;
        QString identity;
        qint64 notBeforeMs = 0;
    };
    void startSome();
    void dropUnwanted();
    // The line (its key) whose newest try without an identity gives way for
    // `attempt`, or empty when none may or none need to.
    QString lineGivingWay(const Try &attempt) const;
    QString unsignedLineOf(const QString &group) const;
    void forget(const Job &job);
    int unprovenDelayMs(const QString &group);

    int m_inFlight;
    int m_running = 0;
    int m_waiting = 0;
    bool m_ending = false;
    // The lines of tries waiting: a group's tries without an identity, and
    // its tries with one apart.
    QHash<QString, QQueue<Job>> m_queues;
    QHash<QString, int> m_waitingPerGroup;
    // Waiting tries without an identity, per group; and with one, per
    // identity.
    QHash<QString, int> m_unsignedPerGroup;
    QHash<QString, int> m_waitingPerIdentity;
    // The lines with tries waiting, in the order they are served.
    QStringList m_turns;
    QHash<QString, QList<qint64>> m_unprovenFailures;
    QElapsedTimer m_clock;
    std::function<void()> m_beforeEachCheck;
};

} // namespace orvanta
