#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <limits>
#include <unordered_map>
#include <vector>

namespace orvanta {

// The portal's failed sign-ins within the window, counted per client address
// and per target (an account, a learner, the pairing code) in tables of
// their own. An address that has failed kMaxPerAddress times, whatever it
// tried, is refused until its failures age out; a target that has failed
// kMaxPerTarget times from any addresses may then be tried once per
// kTargetRetrySeconds, so that guesses spread over many addresses (an IPv6
// network gives one phone as many as it likes) are slowed as well. A success
// forgives the address only its failures at the target that succeeded.
//
// Only a key's own failures ever hold it back: no table size decides whether
// someone who has not failed signs in. Failures at targets that exist are
// kept in a table that never drops a key under its count, bounded by the
// school's own size, since a crowd cannot make up accounts or learners;
// failures at names that are none are kept apart, in a bounded table of
// their own, only so that a made-up name is answered as a real one would be.
// Addresses are kept in a bounded table. Every table keeps its keys (keyed
// 64-bit hashes) and their failures (a time and a 32-bit tag of the other
// key) in one compact form alike, whatever the key names (what full tables
// cost is measured by their benchmark). A full bounded table makes room by
// dropping what has aged out (by the wall clock and by the steady time both,
// so that a clock stepped away drops nothing it finds again put right), then the keys with the fewest live
// failures (the least recent among equals) that are still under their limit; a key at or over its limit
// inside its window is never dropped. When it holds nothing it may drop, a failure of a key it cannot take is
// kept, while there is room, in the table's overflow list, which holds a key back by that key's own failures
// alone; a key the table takes later brings them with it. An address the crowd pushed out of reach is limited
// no further than its targets are.
class SignInFailures
{
public:
    static constexpr int kMaxPerAddress = 5;
    static constexpr int kMaxPerTarget = 10;
    static constexpr qint64 kWindowSeconds = 900;
    static constexpr qint64 kTargetRetrySeconds = 60;
    static constexpr qsizetype kMaxAddresses = 65536;
    static constexpr qsizetype kMaxMadeUpTargets = 65536;

    // Whether what was tried is an account, a learner or a code that exists.
    enum class Target {
        Existing,
        MadeUp,
    };

    // The bounds are a seam for tests; the program uses the defaults.
    explicit SignInFailures(
        qsizetype maxAddresses = kMaxAddresses, qsizetype maxMadeUpTargets = kMaxMadeUpTargets);

    // No steady time given: a full table makes room by the wall clock alone.
    static constexpr qint64 kNoSteadyTime = std::numeric_limits<qint64>::min();

    // Whether a sign-in from the address at the target is refused at `now`
    // (seconds since the epoch).
    [[nodiscard]] bool blocked(const QString &address, const QString &target, Target kind, qint64 now);
    // `steady` is the steady time in seconds (Clock::steadyMs), which no
    // step of the wall clock moves: a full table making room drops only what
    // has aged both at `now` and at the wall time the steady time has
    // carried on from, so that a clock stepped away and put right finds the
    // keys of before its step held still (see roomClock).
    void record(const QString &address, const QString &target, Target kind, qint64 now,
        qint64 steady = kNoSteadyTime);
    void forgive(const QString &address, const QString &target);

    // A try that presents a device token of the target (see DeviceTokens) is
    // judged by that device's own failures alone, under the address limit:
    // others' guesses at the target never hold it back, and a token carried
    // off to another phone buys no more guesses than its device had.
    [[nodiscard]] bool deviceBlocked(const QString &device, qint64 now) const;
    void recordDevice(
        const QString &device, const QString &target, qint64 now, qint64 steady = kNoSteadyTime);

    // How many addresses the live failures at an existing target came from
    // (of those kept per target), and whether it is at its limit, so that
    // the desk hears of a target under attack.
    [[nodiscard]] int addressesGuessing(const QString &target, qint64 now) const;
    [[nodiscard]] bool targetAtLimit(const QString &target, qint64 now) const;

    qsizetype addressesKept() const { return m_byAddress.size(); }
    qsizetype targetsKept() const { return m_byTarget.size(); }
    qsizetype madeUpTargetsKept() const { return m_byMadeUpTarget.size(); }
    // Failures that found no room in a table, kept in its overflow list.
    qsizetype addressOverflowKept() const { return m_byAddress.overflow.size(); }
    qsizetype targetOverflowKept() const { return m_byMadeUpTarget.overflow.size(); }

private:
    struct Failure
    {
        quint32 at = 0;    // the low 32 bits of its seconds since the epoch
        quint32 other = 0; // tag of the target in the address table, of the address in the target table
    };
    struct OverflowFailure
    {
        qint64 at = 0;
        quint32 address = 0;
        quint32 target = 0;
    };
    // A key's failures as read out of its table, the oldest first.
    using Failures = QVarLengthArray<Failure, kMaxPerTarget * 2>;

    // The keys of a table in arrays side by side (a key in the same word as
    // the high 16 bits of its first failure's time, its count, the tags and
    // the low 16 bits of the times of its first `inPlace` failures; the few
    // keys with more keep the rest in `spill`), found through an
    // open-addressed index of 32-bit slots (a few bits of the key beside the
    // key's place). A key's failures lie within a window of the latest one
    // recorded (each failure recorded drops the key's failures aged at its
    // time, those in its future too), so that each time is the first one's
    // moved by the difference of their low bits: every time is the key's
    // own, whatever the clock did between keys, and a clock stepped away as
    // often as it likes and put right finds every failure of before its
    // steps counting again, as the plain rules count it. No key goes for its
    // age alone but to make room in a full table. A full table of addresses
    // or made-up targets takes about 39 and 69 bytes a key, where a node of
    // a hash map took 80 and 120.
    class Table
    {
    public:
        qsizetype bound = 0;
        int limit = 0;
        qsizetype kept = 0;
        int inPlace = 1;
        // The tags of an overflow failure that name this table's key and
        // the other key.
        quint32 OverflowFailure::*ownTag = nullptr;
        quint32 OverflowFailure::*otherTag = nullptr;
        QList<OverflowFailure> overflow;

        qsizetype size() const { return qsizetype(m_keys.size()); }
        // Whether a key of `hash` is held back at `now`: a key at its limit is
        // refused until its failures age out, or with `retryAfterLatest` only
        // until kTargetRetrySeconds after its latest one; a key the table
        // does not hold, by its own failures in the overflow list.
        bool over(quint64 hash, qint64 now, bool retryAfterLatest) const;
        // Records a failure; false when the key found no room and the
        // failure went to the overflow list.
        // `roomNow` is the time a full table also judges age by when it
        // makes room (see roomClock); `now` where no steady time is known.
        bool add(quint64 hash, quint32 other, const OverflowFailure &failure, qint64 now, qint64 roomNow);
        void forgive(quint64 hash, quint32 other, quint32 address, quint32 target);
        // The key's failures; false when the table does not hold it.
        bool read(quint64 hash, Failures &failures) const;

    private:
        bool makeRoom(qint64 now, qint64 roomNow);
        bool dropWeakestNewcomer(qint64 now, qint64 roomNow);
        qsizetype find(quint64 hash) const;
        qsizetype insert(quint64 hash);
        void erase(quint64 hash);
        void load(qsizetype entry, Failures &failures) const;
        void store(qsizetype entry, const Failures &failures);
        void growIndex();
        qsizetype home(quint64 hash) const;
        quint32 slotFor(quint64 hash, qsizetype entry) const;
        qsizetype entryOf(quint32 slot) const { return qsizetype(slot & m_entryMask) - 1; }
        qsizetype slotOfEntry(qsizetype entry) const;
        quint64 keyAt(qsizetype entry) const { return m_keys[size_t(entry)] & kKeyMask; }

        std::vector<quint64> m_keys;
        std::vector<quint8> m_counts;
        std::vector<quint32> m_tags;
        std::vector<quint16> m_times;
        std::unordered_map<quint64, std::vector<Failure>> m_spill;
        std::vector<quint32> m_slots;
        int m_entryBits = 0;
        quint32 m_entryMask = 0;
        // After a search found the table holding little but keys it may not
        // drop, those keys are held until `heldUntil` (or a forgiveness):
        // until then only the keys that came since may give way, and the
        // table is not searched again for each newcomer.
        bool m_nearlyHeld = false;
        qint64 m_heldUntil = 0;
        std::vector<quint64> m_newcomers;
        // Bounds of the overflow list's times (every one lies between them;
        // what leaves the list may leave them wider than they need be).
        qint64 m_overflowEarliest = 0;
        qint64 m_overflowLatest = 0;
    };

    // A key is 48 bits of its keyed hash: a name the tables do not hold
    // meets the key of one of a full table's 65,536 by chance once in 2^32
    // lookups, as two of a key's failures' tags do, and nobody can aim at it
    // without the seed. The 16 bits left of its word hold the high bits of
    // its first failure's time.
    static constexpr int kKeyBits = 48;
    static constexpr int kHighBits = 64 - kKeyBits;
    static constexpr quint64 kKeyMask = (quint64(1) << kKeyBits) - 1;
    quint64 hashOf(const QString &key) const;
    static quint32 tagOf(quint64 hash) { return quint32(hash ^ (hash >> 32)); }

    // The wall time a full table also judges age by: the wall time of the
    // last record whose wall clock agreed with the steady time, carried on
    // by the steady time since. While the wall clock keeps to the steady
    // time it is the wall clock; after a step it stays on the line of
    // before, until the clock is put right or a window of steady time has
    // passed since (by then all that was recorded before the step has aged).
    qint64 roomClock(qint64 now, qint64 steady);
    bool m_hasLine = false;
    qint64 m_lineWall = 0;
    qint64 m_lineSteady = 0;

    quint64 m_seed = 0;
    Table m_byAddress;
    Table m_byTarget;
    Table m_byMadeUpTarget;
};

} // namespace orvanta
