#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <mutex>

namespace orvanta {

// Whether the system's clock may decide that something the program kept is
// old enough to go. A clock set forward (to 2038, say) makes every kept copy
// look old, and one set back names new copies as if they were old; removing
// by age under either loses copies made days or minutes before. Each school
// keeps the latest time seen while it was open; a run whose clock is behind
// that time, or far ahead of it, removes nothing by age, and a clock that
// jumps while the program runs is caught against the steady (monotonic) time
// that passed since the school opened.
class ClockTrust
{
public:
    static ClockTrust &instance();

    // How far the clock may stand behind the latest time seen (a small
    // correction by the time service) and how far ahead of it (days the
    // school was not opened) before it is no longer believed. A school left
    // closed for longer is believed again after a few starts: each start
    // moves the latest time seen on by at most kFarAheadSeconds.
    static constexpr qint64 kBehindSeconds = 60 * 60;
    static constexpr qint64 kFarAheadSeconds = 2 * 24 * 60 * 60;

    // Judges the clock when a school opens for writing, given the latest
    // time the school has seen (invalid when it has none) and whether the
    // school was made by this open. Returns the time the school keeps as its
    // latest time seen from now on. The latest time seen is taken as one a
    // believed clock saw (the caller keeps no other).
    [[nodiscard]] QDateTime settleOpen(const QString &school, const QDateTime &storedLatest, bool madeNow);

    // The same, given also the latest time an open whose clock was believed
    // saw (`storedBelieved`; invalid when the school keeps none). The latest
    // time seen moves on a step at every start of a desk whose clock stands
    // ahead, so a single start of a laptop a year ahead would make it read
    // two days to come, and every right desk would be told its clock is
    // behind while the wrong one is told nothing. A clock is judged behind
    // only against a time a believed clock saw. Returns both times to keep.
    struct Settled
    {
        QDateTime latest;
        QDateTime believed;
    };
    [[nodiscard]] Settled settleOpen(
        const QString &school, const QDateTime &storedLatest, const QDateTime &storedBelieved, bool madeNow);

    // Whether an age read from the clock may remove anything now. Every
    // removal by age asks here first.
    [[nodiscard]] bool mayJudgeAge() const;

    // The time to name a copy of `school` by: the clock, but never behind
    // the latest time seen on that school nor behind `newestOfItsKind` (the
    // newest copy of the same kind; a copy of the same second takes a count
    // after its name), so that names sort in the order of writing whatever
    // the clock said. Local time, to the second.
    [[nodiscard]] QDateTime stampForCopy(const QString &school, const QDateTime &newestOfItsKind) const;

    // When the clock stands behind the latest time a believed clock saw on
    // the open school (more than a time service's correction): what the
    // user is told,
    // naming both times, since every date the program writes (a receipt, a
    // register, a mark, the activity log) is read from it. Empty otherwise.
    [[nodiscard]] QString doubtText() const;

    // The clock standing behind the latest time the open school has seen,
    // as doubtText() judges it: the clock's reading now and that latest
    // time (local). Both invalid when the clock is believed.
    struct Behind
    {
        QDateTime clock;
        QDateTime latestSeen;
        bool isBehind() const { return clock.isValid(); }
    };
    [[nodiscard]] Behind behind() const;

    // What a desk asks before it writes money, a register or marks: the
    // clock behind the latest time a believed clock saw on the open school
    // (as behind() judges it), or more than kFarAheadSeconds ahead of it (a
    // clock set forward, or a school closed for days since: the user can
    // tell which). The clock's reading and that latest time (local); no
    // doubt when the school keeps no believed time.
    struct Doubt
    {
        enum class Kind { None, Behind, FarAhead };
        Kind kind = Kind::None;
        QDateTime clock;
        QDateTime latestBelieved;
        bool isDoubt() const { return kind != Kind::None; }
    };
    [[nodiscard]] Doubt doubt() const;

    // For tests: forget every school seen, as a new process would.
    void forget();

private:
    ClockTrust() = default;

    mutable std::mutex m_mutex;
    QString m_school;
    QDateTime m_latest;   // UTC
    QDateTime m_believed; // UTC: the latest time an open whose clock was believed saw
    bool m_trustedAtOpen = false;
    QDateTime m_openedAt; // the clock when the school opened (UTC)
    QElapsedTimer m_sinceOpen;
};

} // namespace orvanta
