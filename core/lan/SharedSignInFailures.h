#pragma once

#include <QString>
#include <QtGlobal>

namespace orvanta {

// The portal's failed sign-ins at a target (an account, a learner's parents,
// the Staff Access Code, a device token, a one-time code, or a name that is
// none of the school's), kept in the open school's file
// (lan_sign_in_failures) so that every desk of the school, each a process
// with a portal of its own, counts one budget for a target and one for the
// address a try came from: a guesser who spreads tries over the desks meets
// the same limits as at one, and a made-up name is answered at every desk as
// a real one with as many failures would be (a name refused at one desk and
// tried afresh at another would tell which names exist). Each desk keeps
// its own count in memory as well (SignInFailures): a target is refused
// when either is spent, so the file only ever adds to what a desk holds
// back.
//
// A row carries the target, a tag of where the try came from (an address,
// or for a device token's failures the target it tried) and the moment it
// was counted on the school's sign-in clock: a time kept in the file itself
// (a row of its own, schoolClockTarget()), which a desk moves on only by
// the steady time that passed at that desk since it last read it (now =
// the later of the file's time and its own last reading plus what passed
// since), and writes back with each failure. No desk's wall clock ages
// another desk's rows: a desk an hour or a year off, or whose clock a time
// service steps mid-window, counts the same failures for the same quarter
// hour. A desk reads the file's time when the school opens and writes it
// back once its reading ran a minute past it, also with no failure to
// count, so that a desk opened afresh (a new process, a school reopened)
// reads on from there: an owner is held back a window of the time the
// desks had the school open, however often they reopened it. The file's
// time takes a desk's wall time (one ClockTrust believes) that is ahead of
// it, so that older desks, which judge rows by their own clocks, read the
// rows at about their times: more than a minute ahead (a night no desk had
// the school open), every kept row moves on with it and none ages; less,
// only when no failure is live or unplaced, so that a jump ages nothing
// live.
//
// A row the desks cannot place (written after the clock row, by an older
// desk or another program, by whatever clock; or in the file's future) is
// counted as live when read, and at the next write is stamped with the
// file's time, as first seen then: counted, never aged early. A row that
// cannot be read as the program writes it (another time form, an
// unreadable table) holds the target back: what the file cannot tell is
// refused, never granted.
//
// Rows are written inside a transaction of their own, which takes the
// file's write lock first, so two desks never move the file's time apart.
// Each write first drops the rows past twice the window on the file's
// time, and keeps a target's newest kKeptPerTarget.
//
// A crowd that makes a name up at every try (from as many addresses as an
// IPv6 network gives it) brings a target of its own each time, so the whole
// table is bounded as well, at kMaxRows, by one rule the same for every
// target: the table cannot tell a made-up name from a real one, and neither
// can a crowd by what it keeps. Once a write leaves the table over its
// bound, it drops as many rows as it is over (at most kMaxDroppedPerWrite a
// write), chosen among the table's kCandidateRows oldest rows beside the
// ones it must drop: first the rows of the targets with the fewest failures
// kept (a made-up flood is of one-failure targets, so it drops its own rows
// first), the oldest first, and a target at its limit only when none under
// its limit is among them; the target just written is never dropped.
// When only targets at their limit are among them, the oldest block is
// lifted in the file rather than every sign-in refused as busy (a crowd
// that blocks a table's worth of names, kMaxRows tries a quarter hour,
// would otherwise shut every phone out): each desk that counted a failure
// keeps it in its memory (SignInFailures), so a flood buys a guesser no
// more than the budget of a desk that never saw the target, and each such
// flood costs it about kMaxRows tries. Once the table is held at its bound,
// blocks a crowd laid end to end at its old end (kCandidateRows rows or
// more of them) go for about their own failures' worth of tries each: the
// flood is paid once a window (its rows live twice the window), not once a
// block. Rows of the program's form another program wrote count in the
// bound, and are worked off at that pace; a row of another form is neither
// dropped by the bound (it holds its target back) nor counted in what is
// over it, or each write would drop as many rows that count.
class SharedSignInFailures
{
public:
    static constexpr int kKeptPerTarget = 20;
    // About 8.7 MiB of the school file, table and indexes, with names of a
    // few characters; about 25 MB when each is as long as a sign-in takes
    // (128 characters: a target is kept whole, in the table and an index).
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxDroppedPerWrite = 64;
    static constexpr int kCandidateRows = 16;

    enum class Budget {
        Open,
        Spent,
        // The file could not say (no table, a row of another form): refused.
        Unknown,
    };

    // `now` (the desk's wall time, seconds since the epoch) is what the
    // file's clock starts from when no desk has started it yet, and what it
    // takes when believed and ahead; the rows' ages are read on the file's
    // clock alone.
    //
    // Whether `target` has `limit` live failures; with `retryAfterLatest`
    // it is spent only until the retry moment after its latest failure, as
    // the memory's target budget is.
    [[nodiscard]] static Budget budget(const QString &target, int limit, bool retryAfterLatest, qint64 now);
    // Whether the address `from` has used its kMaxPerAddress live failures,
    // whatever it tried, at any desk.
    [[nodiscard]] static Budget sourceBudget(const QString &from, qint64 now);
    // Counts a failure at `target` from `from`; false when it could not be
    // written (the desk's memory still counts it).
    [[nodiscard]] static bool record(const QString &target, const QString &from, qint64 now);
    // Forgives `from` its failures at `target`, and those counted under
    // `target` as a device's at `from`.
    static void forgive(const QString &target, const QString &from);
    // How many places the live failures at `target` came from; 0 when none
    // or the file cannot say.
    [[nodiscard]] static int sourcesGuessing(const QString &target, qint64 now);

    // Reads the file's time at this desk, so that the time the school is
    // open here counts from now (the portal calls it as a school opens; a
    // read only, which a school still being checked answers at once).
    static void startReading();
    // What a read of a budget does to the file's time (writes it back when
    // due), for a try this desk refuses from its memory without one.
    static void keepTime(qint64 now);

    // The target of the row that holds the file's sign-in clock: no target
    // a try names begins with the unit separator.
    [[nodiscard]] static QString schoolClockTarget();

    // The table's bound, a seam for tests (0: kMaxRows).
    static void setMaxRowsForTests(int rows);
};

} // namespace orvanta
