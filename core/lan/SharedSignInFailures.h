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
// tried afresh at another would tell which names exist). Each desk keeps its own count in memory as well
// (SignInFailures): a target is refused when either is spent, so the file
// only ever adds to what a desk holds back.
//
// A row carries the target, a tag of where the try came from (an address,
// or for a device token's failures the target it tried) and the moment by
// the clock of the desk that counted it. A row is live at `now` as the
// memory's are (within the window either way), so a desk whose clock stands
// a few minutes off counts the others' failures a few minutes longer or
// shorter, never not at all. A row that cannot be read as the program
// writes it (another time form, an unreadable table) holds the target back:
// what the file cannot tell is refused, never granted.
//
// Rows are written inside a transaction of their own. Each write first drops
// the rows past twice the window by this desk's clock (either way, so a desk
// whose clock is off by under a window never drops another's live rows),
// and keeps a target's newest kKeptPerTarget.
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
// flood costs it about kMaxRows tries. Rows another program wrote count in
// the bound, and are worked off at that pace; a row of another form is
// never dropped by the bound (it holds its target back).
class SharedSignInFailures
{
public:
    static constexpr int kKeptPerTarget = 20;
    // About 8.7 MiB of the school file, table and indexes.
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxDroppedPerWrite = 64;
    static constexpr int kCandidateRows = 16;

    enum class Budget {
        Open,
        Spent,
        // The file could not say (no table, a row of another form): refused.
        Unknown,
    };

    // Whether `target` has `limit` live failures at `now` (seconds since the
    // epoch); with `retryAfterLatest` it is spent only until the retry
    // moment after its latest failure, as the memory's target budget is.
    [[nodiscard]] static Budget budget(const QString &target, int limit, bool retryAfterLatest, qint64 now);
    // Whether the address `from` has used its kMaxPerAddress live failures
    // at `now`, whatever it tried, at any desk.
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

    // The table's bound, a seam for tests (0: kMaxRows).
    static void setMaxRowsForTests(int rows);
};

} // namespace orvanta
