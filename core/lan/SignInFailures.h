#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <memory_resource>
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
// Addresses are kept in a bounded table (keys as keyed 64-bit hashes,
// failures as a time and a 32-bit tag of the other key; what full tables
// cost is measured by their benchmark). A full bounded table makes room by
// dropping what has aged out, then the keys with the fewest live failures
// (the least recent among equals) that are still under their limit; a key at
// or over its limit inside its window is never dropped. When it holds
// nothing it may drop, a failure of a key it cannot take is kept, while
// there is room, in the table's overflow list, which holds a key back by
// that key's own failures alone; a key the table takes later brings them
// with it. An address the crowd pushed out of reach is limited no further
// than its targets are.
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

    // Whether a sign-in from the address at the target is refused at `now`
    // (seconds since the epoch).
    [[nodiscard]] bool blocked(const QString &address, const QString &target, Target kind, qint64 now);
    void record(const QString &address, const QString &target, Target kind, qint64 now);
    void forgive(const QString &address, const QString &target);

    // A try that presents a device token of the target (see DeviceTokens) is
    // judged by that device's own failures alone, under the address limit:
    // others' guesses at the target never hold it back, and a token carried
    // off to another phone buys no more guesses than its device had.
    [[nodiscard]] bool deviceBlocked(const QString &device, qint64 now) const;
    void recordDevice(const QString &device, const QString &target, qint64 now);

    // How many addresses the live failures at an existing target came from
    // (of those kept per target), and whether it is at its limit, so that
    // the desk hears of a target under attack.
    [[nodiscard]] int addressesGuessing(const QString &target, qint64 now) const;
    [[nodiscard]] bool targetAtLimit(const QString &target, qint64 now) const;

    qsizetype addressesKept() const { return qsizetype(m_byAddress.keys.size()); }
    qsizetype targetsKept() const { return qsizetype(m_byTarget.keys.size()); }
    qsizetype madeUpTargetsKept() const { return qsizetype(m_byMadeUpTarget.keys.size()); }
    // Failures that found no room in a table, kept in its overflow list.
    qsizetype addressOverflowKept() const { return m_byAddress.overflow.size(); }
    qsizetype targetOverflowKept() const { return m_byMadeUpTarget.overflow.size(); }

private:
    struct Failure
    {
        quint32 at = 0;    // seconds since the epoch, clamped
        quint32 other = 0; // tag of the target in the address table, of the address in the target table
    };
    struct OverflowFailure
    {
        qint64 at = 0;
        quint32 address = 0;
        quint32 target = 0;
    };
    // An address holds its failures in place (it is refused at five); most
    // targets that exist hold a failure or two, and the few with more spill
    // to the heap, while a crowd brings each made-up target it names to its
    // limit, which that table holds in place.
    template <int InPlace> struct Table
    {
        using Failures = QVarLengthArray<Failure, InPlace>;

        qsizetype bound = 0;
        int limit = 0;
        qsizetype kept = 0;
        // The tags of an overflow failure that name this table's key and
        // the other key.
        quint32 OverflowFailure::*ownTag = nullptr;
        quint32 OverflowFailure::*otherTag = nullptr;
        // Chained, so that giving way costs the same however the keys lie;
        // the keys are hashes already. Its nodes come from a pool of their
        // own, without a heap header each, and a node given back is used
        // again by the next key.
        std::pmr::unsynchronized_pool_resource pool;
        std::pmr::unordered_map<quint64, Failures> keys{&pool};
        QList<OverflowFailure> overflow;
        // After a search found the table holding little but keys it may not
        // drop, those keys are held until `heldUntil` (or a forgiveness):
        // until then only the keys that came since may give way, and the
        // table is not searched again for each newcomer.
        bool nearlyHeld = false;
        qint64 heldUntil = 0;
        std::vector<quint64> newcomers;

        // Whether a key of `hash` is held back at `now`: a key at its limit is
        // refused until its failures age out, or with `retryAfterLatest` only
        // until kTargetRetrySeconds after its latest one; a key the table
        // does not hold, by its own failures in the overflow list.
        bool over(quint64 hash, qint64 now, bool retryAfterLatest) const;
        // Records a failure; false when the key found no room and the
        // failure went to the overflow list.
        bool add(quint64 hash, quint32 other, const OverflowFailure &failure, qint64 now);
        bool makeRoom(qint64 now);
        bool dropWeakestNewcomer(qint64 now);
        void forgive(quint64 hash, quint32 other, quint32 address, quint32 target);
    };

    quint64 hashOf(const QString &key) const;
    static quint32 tagOf(quint64 hash) { return quint32(hash ^ (hash >> 32)); }

    quint64 m_seed = 0;
    Table<kMaxPerAddress> m_byAddress;
    Table<2> m_byTarget;
    Table<kMaxPerTarget> m_byMadeUpTarget;
};

} // namespace orvanta
