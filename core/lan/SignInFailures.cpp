#include "core/lan/SignInFailures.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace orvanta {

namespace {

// How many failures are kept per key: the newest, twice what the limit
// needs, so that forgiving one address's failures at a target leaves the
// target's count from the others standing. The overflow list keeps what it
// can of the keys a full table cannot take (it holds each back by its own
// failures alone), the newest first.
constexpr qsizetype kKeptPerAddress = SignInFailures::kMaxPerAddress * 2;
constexpr qsizetype kKeptPerTarget = SignInFailures::kMaxPerTarget * 2;
constexpr qsizetype kKeptInOverflow = 1024;
// A table bounded this low takes its index and its room whole at its first key.
constexpr qsizetype kWholeIndexBound = qsizetype(1) << 20;

// A failure's time is kept as the low 32 bits of its seconds since the
// epoch and read back as the time nearest the one at hand that has them:
// every failure that can still count lies within a window of it, so a clock
// past the last second 32 bits hold (a year typed 2206 for 2026) or before
// the epoch counts as any other, where a time clamped there aged at once.
quint32 failureSeconds(qint64 now)
{
    return quint32(quint64(now));
}

qint64 failureTime(quint32 at, qint64 now)
{
    return now - qint32(quint32(quint64(now)) - at);
}

// A clock set back leaves no failure counting for ever.
bool failureAged(qint64 at, qint64 now)
{
    return now - at >= SignInFailures::kWindowSeconds || at > now + SignInFailures::kWindowSeconds;
}

bool failureAged(quint32 at, qint64 now)
{
    return failureAged(failureTime(at, now), now);
}

} // namespace

SignInFailures::SignInFailures(qsizetype maxAddresses, qsizetype maxMadeUpTargets)
    // Keys are hashed with a seed of this run's own, so that nobody can pick
    // names whose hashes meet.
    : m_seed(QRandomGenerator::system()->generate64())
{
    m_byAddress.bound = qMax<qsizetype>(1, maxAddresses);
    m_byAddress.limit = kMaxPerAddress;
    m_byAddress.kept = kKeptPerAddress;
    m_byAddress.inPlace = kMaxPerAddress;
    m_byAddress.ownTag = &OverflowFailure::address;
    m_byAddress.otherTag = &OverflowFailure::target;
    // The targets that exist are as many as the school's accounts and
    // learners: the table takes every one, so that no crowd can push out
    // the count of one being guessed at.
    m_byTarget.bound = std::numeric_limits<qsizetype>::max();
    m_byTarget.limit = kMaxPerTarget;
    m_byTarget.kept = kKeptPerTarget;
    // Most targets that exist hold a failure or two, and the few with more
    // keep the rest aside, while a crowd brings each made-up target it names
    // to its limit, which that table holds in place.
    m_byTarget.inPlace = 2;
    m_byTarget.ownTag = &OverflowFailure::target;
    m_byTarget.otherTag = &OverflowFailure::address;
    m_byMadeUpTarget.bound = qMax<qsizetype>(1, maxMadeUpTargets);
    m_byMadeUpTarget.limit = kMaxPerTarget;
    m_byMadeUpTarget.kept = kKeptPerTarget;
    m_byMadeUpTarget.inPlace = kMaxPerTarget;
    m_byMadeUpTarget.ownTag = &OverflowFailure::target;
    m_byMadeUpTarget.otherTag = &OverflowFailure::address;
}

quint64 SignInFailures::hashOf(const QString &key) const
{
    // The string hash spreads the name over the word's high half far better
    // than its low one (the low 32 bits of the addresses of a /16 meet
    // thousands of times): a finishing mix, one to one, spreads every bit
    // over the 48 the key keeps.
    quint64 hash = quint64(qHash(key, size_t(m_seed)));
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return hash & kKeyMask;
}

// The index's place of a key: the key scaled to the index's length (the
// keys are keyed hashes already).
qsizetype SignInFailures::Table::home(quint64 hash) const
{
    return qsizetype((unsigned __int128)(hash << kHighBits) * m_slots.size() >> 64);
}

// A slot holds the key's place in the arrays (plus one: 0 is a free slot)
// in its low bits and as many of the key's low bits above it as fit, so
// that a search reads another key only when those bits match.
quint32 SignInFailures::Table::slotFor(quint64 hash, qsizetype entry) const
{
    return (quint32(hash) & ~m_entryMask) | quint32(entry + 1);
}

qsizetype SignInFailures::Table::find(quint64 hash) const
{
    if (m_slots.empty())
        return -1;
    const quint32 bits = quint32(hash) & ~m_entryMask;
    const size_t length = m_slots.size();
    for (size_t at = size_t(home(hash));; at = at + 1 == length ? 0 : at + 1) {
        const quint32 slot = m_slots[at];
        if (slot == 0)
            return -1;
        if ((slot & ~m_entryMask) == bits && keyAt(entryOf(slot)) == hash)
            return entryOf(slot);
    }
}

qsizetype SignInFailures::Table::slotOfEntry(qsizetype entry) const
{
    const size_t length = m_slots.size();
    for (size_t at = size_t(home(keyAt(entry)));; at = at + 1 == length ? 0 : at + 1) {
        if (entryOf(m_slots[at]) == entry)
            return qsizetype(at);
    }
}

void SignInFailures::Table::growIndex()
{
    // Four fifths full at most; a bounded table's index is never longer
    // than its bound needs.
    const qsizetype entries = size() + 1;
    const qsizetype length = qsizetype(m_slots.size());
    if (entries * 5 <= length * 4)
        return;
    // A bounded table's index takes its whole length at once: one grown in
    // steps leaves the shorter ones' memory behind it in the heap.
    qsizetype grown = bound <= kWholeIndexBound ? bound + bound / 4 + 1 : qMax<qsizetype>(16, length * 2);
    grown = qMax(grown, entries + entries / 4 + 1);
    m_slots.assign(size_t(grown), 0);
    m_entryBits = 0;
    while (m_entryBits < 32 && (quint64(1) << m_entryBits) <= quint64(grown))
        ++m_entryBits;
    m_entryMask = m_entryBits >= 32 ? ~quint32(0) : (quint32(1) << m_entryBits) - 1;
    for (qsizetype entry = 0; entry < size(); ++entry) {
        const quint64 hash = keyAt(entry);
        size_t at = size_t(home(hash));
        while (m_slots[at] != 0)
            at = at + 1 == m_slots.size() ? 0 : at + 1;
        m_slots[at] = slotFor(hash, entry);
    }
}

qsizetype SignInFailures::Table::insert(quint64 hash)
{
    growIndex();
    if (m_keys.empty() && bound <= kWholeIndexBound) {
        // Room for the bound, taken only as keys come.
        m_keys.reserve(size_t(bound));
        m_counts.reserve(size_t(bound));
        m_tags.reserve(size_t(bound * inPlace));
        m_times.reserve(size_t(bound * inPlace));
    }
    const qsizetype entry = size();
    m_keys.push_back(hash);
    m_counts.push_back(0);
    m_tags.resize(m_tags.size() + size_t(inPlace));
    m_times.resize(m_times.size() + size_t(inPlace));
    size_t at = size_t(home(hash));
    while (m_slots[at] != 0)
        at = at + 1 == m_slots.size() ? 0 : at + 1;
    m_slots[at] = slotFor(hash, entry);
    return entry;
}

void SignInFailures::Table::erase(quint64 hash)
{
    const qsizetype entry = find(hash);
    if (entry < 0)
        return;
    // The slot is freed and the slots after it that may move back do, so
    // that a search still stops at the first free slot.
    const size_t length = m_slots.size();
    size_t hole = size_t(slotOfEntry(entry));
    for (size_t at = hole + 1 == length ? 0 : hole + 1; m_slots[at] != 0;
         at = at + 1 == length ? 0 : at + 1) {
        const size_t wanted = size_t(home(keyAt(entryOf(m_slots[at]))));
        // The key may fill the hole unless its place lies after the hole, up to where it is.
        const bool staysAfterHole
            = hole <= at ? (hole < wanted && wanted <= at) : (hole < wanted || wanted <= at);
        if (!staysAfterHole) {
            m_slots[hole] = m_slots[at];
            hole = at;
        }
    }
    m_slots[hole] = 0;
    m_spill.erase(hash);
    // The last key takes the freed place in the arrays.
    const qsizetype last = size() - 1;
    if (entry != last) {
        const size_t lastSlot = size_t(slotOfEntry(last));
        m_keys[size_t(entry)] = m_keys[size_t(last)];
        m_counts[size_t(entry)] = m_counts[size_t(last)];
        std::copy_n(m_tags.begin() + last * inPlace, inPlace, m_tags.begin() + entry * inPlace);
        std::copy_n(m_times.begin() + last * inPlace, inPlace, m_times.begin() + entry * inPlace);
        m_slots[lastSlot] = slotFor(keyAt(entry), entry);
    }
    m_keys.pop_back();
    m_counts.pop_back();
    m_tags.resize(m_tags.size() - size_t(inPlace));
    m_times.resize(m_times.size() - size_t(inPlace));
}

void SignInFailures::Table::load(qsizetype entry, Failures &failures) const
{
    failures.clear();
    const int count = m_counts[size_t(entry)];
    const qsizetype first = entry * inPlace;
    const quint16 firstLow = m_times[size_t(first)];
    const qint64 firstAt = qint64(m_keys[size_t(entry)] >> kKeyBits) << 16 | firstLow;
    for (int i = 0; i < qMin(count, inPlace); ++i) {
        const qint16 fromFirst = qint16(quint16(m_times[size_t(first + i)] - firstLow));
        failures.append({quint32(firstAt + fromFirst), m_tags[size_t(first + i)]});
    }
    if (count > inPlace) {
        const auto spilt = m_spill.find(keyAt(entry));
        if (spilt != m_spill.end())
            failures.append(spilt->second.data(), qsizetype(spilt->second.size()));
    }
}

// The failures given lie within a window of one another: those of a key
// read out, some forgiven, or those not aged at the time of the one added.
void SignInFailures::Table::store(qsizetype entry, const Failures &failures)
{
    const quint64 hash = keyAt(entry);
    const qsizetype count = failures.size();
    m_counts[size_t(entry)] = quint8(count);
    if (count > 0)
        m_keys[size_t(entry)] = hash | quint64(failures.front().at >> 16) << kKeyBits;
    const qsizetype first = entry * inPlace;
    for (qsizetype i = 0; i < qMin<qsizetype>(count, inPlace); ++i) {
        m_times[size_t(first + i)] = quint16(failures[i].at);
        m_tags[size_t(first + i)] = failures[i].other;
    }
    if (count > inPlace)
        m_spill[hash].assign(failures.begin() + inPlace, failures.end());
    else if (!m_spill.empty())
        m_spill.erase(hash);
}

bool SignInFailures::Table::read(quint64 hash, Failures &failures) const
{
    const qsizetype entry = find(hash);
    if (entry < 0)
        return false;
    load(entry, failures);
    return true;
}

bool SignInFailures::Table::over(quint64 hash, qint64 now, bool retryAfterLatest) const
{
    int count = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    Failures failures;
    if (read(hash, failures)) {
        for (const Failure &failure : failures) {
            if (failureAged(failure.at, now))
                continue;
            ++count;
            latest = qMax(latest, failureTime(failure.at, now));
        }
        if (count < limit)
            return false;
        return !retryAfterLatest || now - latest < kTargetRetrySeconds;
    }
    // Only the key's own failures: the others' in the list are no reason to
    // hold back someone who has not failed.
    const quint32 own = tagOf(hash);
    for (const OverflowFailure &failure : overflow) {
        if (failure.*ownTag != own || failureAged(failure.at, now))
            continue;
        ++count;
        latest = qMax(latest, failure.at);
    }
    if (count < limit)
        return false;
    return !retryAfterLatest || now - latest < kTargetRetrySeconds;
}

namespace {

struct RoomCandidate
{
    quint64 hash;
    qint64 latest;
    int count;
};

// A key's live failures as a full table judges them when it makes room:
// those live at the wall clock or at the room clock (the steady time's line
// of the wall clock), the more of the two counts.
struct LiveCount
{
    int count = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    // When the key stops being held at its limit, as the wall clock reads.
    qint64 heldUntil = std::numeric_limits<qint64>::max();
};

template <typename List> LiveCount countLive(const List &failures, qint64 now, qint64 roomNow)
{
    LiveCount live;
    int atRoom = 0;
    qint64 oldest = std::numeric_limits<qint64>::max();
    qint64 oldestAtRoom = std::numeric_limits<qint64>::max();
    for (const auto &failure : failures) {
        const qint64 at = failureTime(failure.at, now);
        const qint64 atRoomClock = failureTime(failure.at, roomNow);
        if (!failureAged(at, now)) {
            ++live.count;
            live.latest = qMax(live.latest, at);
            oldest = qMin(oldest, at);
        }
        if (roomNow != now && !failureAged(atRoomClock, roomNow)) {
            ++atRoom;
            live.latest = qMax(live.latest, atRoomClock);
            oldestAtRoom = qMin(oldestAtRoom, atRoomClock);
        }
    }
    if (oldest != std::numeric_limits<qint64>::max())
        live.heldUntil = oldest + SignInFailures::kWindowSeconds;
    if (atRoom > live.count) {
        live.count = atRoom;
        live.heldUntil = now + (oldestAtRoom + SignInFailures::kWindowSeconds - roomNow);
    }
    return live;
}

// The key with the fewest live failures gives way first, the least recent
// among equals.
bool weakerCandidate(const RoomCandidate &a, const RoomCandidate &b)
{
    return a.count != b.count ? a.count < b.count : a.latest < b.latest;
}

} // namespace

bool SignInFailures::Table::dropWeakestNewcomer(qint64 now, qint64 roomNow)
{
    std::optional<RoomCandidate> weakest;
    qsizetype kept = 0;
    Failures failures;
    for (const quint64 hash : m_newcomers) {
        if (!read(hash, failures))
            continue;
        const LiveCount live = countLive(failures, now, roomNow);
        const int count = live.count;
        const qint64 latest = live.latest;
        // A newcomer at its limit is held as the others are.
        if (count >= limit)
            continue;
        m_newcomers[size_t(kept++)] = hash;
        const RoomCandidate candidate{hash, latest, count};
        if (!weakest || weakerCandidate(candidate, *weakest))
            weakest = candidate;
    }
    m_newcomers.resize(size_t(kept));
    if (!weakest)
        return false;
    erase(weakest->hash);
    m_newcomers.erase(std::find(m_newcomers.begin(), m_newcomers.end(), weakest->hash));
    return true;
}

bool SignInFailures::Table::makeRoom(qint64 now, qint64 roomNow)
{
    if (size() < bound)
        return true;
    if (m_nearlyHeld && now < m_heldUntil && m_heldUntil - now <= kWindowSeconds)
        return dropWeakestNewcomer(now, roomNow);
    m_nearlyHeld = false;
    m_newcomers.clear();
    std::vector<RoomCandidate> candidates;
    candidates.reserve(size_t(size()));
    std::vector<quint64> agedOut;
    qint64 earliest = std::numeric_limits<qint64>::max();
    Failures failures;
    // Read only: the search touches each key once and moves nothing.
    for (qsizetype entry = 0; entry < size(); ++entry) {
        load(entry, failures);
        const LiveCount live = countLive(failures, now, roomNow);
        const quint64 hash = keyAt(entry);
        if (live.count == 0)
            agedOut.push_back(hash);
        else if (live.count < limit)
            candidates.push_back({hash, live.latest, live.count});
        else
            earliest = qMin(earliest, live.heldUntil);
    }
    for (const quint64 hash : agedOut)
        erase(hash);
    if (!agedOut.empty())
        return true;
    // The weakest keys under their limit give way, a batch at once, so that
    // the table is searched once per batch of newcomers, not once for each.
    const qsizetype batch = qMin<qsizetype>(qsizetype(candidates.size()), qMax<qsizetype>(1, bound / 32));
    if (batch > 0) {
        std::nth_element(
            candidates.begin(), candidates.begin() + (batch - 1), candidates.end(), weakerCandidate);
        for (qsizetype i = 0; i < batch; ++i)
            erase(candidates[size_t(i)].hash);
    }
    if (batch == qsizetype(candidates.size())) {
        // Every other key is at its limit: they stay so until the earliest
        // of them ages, and only those that come meanwhile may give way.
        m_nearlyHeld = true;
        m_heldUntil = earliest == std::numeric_limits<qint64>::max() ? now + 1 : earliest;
    }
    return batch > 0;
}

bool SignInFailures::Table::add(
    quint64 hash, quint32 other, const OverflowFailure &failure, qint64 now, qint64 roomNow)
{
    Failures failures;
    qsizetype entry = find(hash);
    if (entry < 0) {
        if (!makeRoom(now, roomNow)) {
            // Nothing in the list has aged while its earliest and latest
            // times have not: a crowd that keeps the table full is not
            // searched for aged failures at each of its own.
            if (!overflow.isEmpty()
                && (failureAged(m_overflowEarliest, now) || failureAged(m_overflowLatest, now))) {
                // What the room clock still counts stays, as the table's keys do.
                overflow.removeIf([now, roomNow](const OverflowFailure &kept) {
                    return failureAged(kept.at, now) && failureAged(kept.at, roomNow);
                });
                m_overflowEarliest = std::numeric_limits<qint64>::max();
                m_overflowLatest = std::numeric_limits<qint64>::min();
                for (const OverflowFailure &kept : overflow) {
                    m_overflowEarliest = qMin(m_overflowEarliest, kept.at);
                    m_overflowLatest = qMax(m_overflowLatest, kept.at);
                }
            }
            if (overflow.isEmpty()) {
                m_overflowEarliest = failure.at;
                m_overflowLatest = failure.at;
            }
            m_overflowEarliest = qMin(m_overflowEarliest, failure.at);
            m_overflowLatest = qMax(m_overflowLatest, failure.at);
            overflow.append(failure);
            if (overflow.size() > kKeptInOverflow)
                overflow.remove(0, overflow.size() - kKeptInOverflow);
            return false;
        }
        entry = insert(hash);
        if (m_nearlyHeld)
            m_newcomers.push_back(hash);
        // What the key failed while the table had no room for it still
        // counts against it: room that comes back frees nobody.
        for (const OverflowFailure &earlier : overflow) {
            if (earlier.*ownTag == failure.*ownTag && !failureAged(earlier.at, now))
                failures.append({failureSeconds(earlier.at), earlier.*otherTag});
        }
    } else {
        load(entry, failures);
    }
    failures.removeIf([now](const Failure &kept) { return failureAged(kept.at, now); });
    failures.append({failureSeconds(now), other});
    if (failures.size() > kept)
        failures.remove(0, failures.size() - kept);
    store(entry, failures);
    return true;
}

void SignInFailures::Table::forgive(quint64 hash, quint32 other, quint32 address, quint32 target)
{
    const qsizetype entry = find(hash);
    if (entry >= 0) {
        Failures failures;
        load(entry, failures);
        if (failures.removeIf([other](const Failure &failure) { return failure.other == other; }) > 0) {
            m_nearlyHeld = false; // a forgiven key may now give way: search again
            if (failures.isEmpty())
                erase(hash);
            else
                store(entry, failures);
        }
    }
    overflow.removeIf([&](const OverflowFailure &failure) {
        return failure.address == address && failure.target == target;
    });
}

bool SignInFailures::blocked(const QString &address, const QString &target, Target kind, qint64 now)
{
    const quint64 targetHash = hashOf(target);
    const bool targetOver = kind == Target::Existing ? m_byTarget.over(targetHash, now, true)
                                                     : m_byMadeUpTarget.over(targetHash, now, true);
    return targetOver || m_byAddress.over(hashOf(address), now, false);
}

qint64 SignInFailures::roomClock(qint64 now, qint64 steady)
{
    if (steady == kNoSteadyTime)
        return now;
    const qint64 passed = steady - m_lineSteady;
    // A clock that keeps to the steady time within a minute, a line drawn
    // a window of steady time ago (what was recorded before it has aged
    // whatever the wall clock says), or a steady time that went back (not
    // steady, then): the wall clock is the line.
    if (!m_hasLine || passed < 0 || passed >= kWindowSeconds
        || qAbs(now - (m_lineWall + passed)) <= kTargetRetrySeconds) {
        m_hasLine = true;
        m_lineWall = now;
        m_lineSteady = steady;
        return now;
    }
    return m_lineWall + passed;
}

void SignInFailures::record(
    const QString &address, const QString &target, Target kind, qint64 now, qint64 steady)
{
    const qint64 roomNow = roomClock(now, steady);
    const quint64 addressHash = hashOf(address);
    const quint64 targetHash = hashOf(target);
    const OverflowFailure failure{now, tagOf(addressHash), tagOf(targetHash)};
    m_byAddress.add(addressHash, tagOf(targetHash), failure, now, roomNow);
    if (kind == Target::Existing)
        m_byTarget.add(targetHash, tagOf(addressHash), failure, now, roomNow);
    else
        m_byMadeUpTarget.add(targetHash, tagOf(addressHash), failure, now, roomNow);
}

void SignInFailures::forgive(const QString &address, const QString &target)
{
    const quint64 addressHash = hashOf(address);
    const quint64 targetHash = hashOf(target);
    const quint32 addressTag = tagOf(addressHash);
    const quint32 targetTag = tagOf(targetHash);
    m_byAddress.forgive(addressHash, targetTag, addressTag, targetTag);
    m_byTarget.forgive(targetHash, addressTag, addressTag, targetTag);
    m_byMadeUpTarget.forgive(targetHash, addressTag, addressTag, targetTag);
}

bool SignInFailures::deviceBlocked(const QString &device, qint64 now) const
{
    return m_byAddress.over(hashOf(device), now, false);
}

void SignInFailures::recordDevice(const QString &device, const QString &target, qint64 now, qint64 steady)
{
    const qint64 roomNow = roomClock(now, steady);
    // Kept with the addresses' failures, which never drop a key at its
    // limit; the target's own count is left alone, so that an owner's typos
    // never bring the others' budget nearer its end either.
    const quint64 deviceHash = hashOf(device);
    const quint64 targetHash = hashOf(target);
    m_byAddress.add(deviceHash, tagOf(targetHash), {now, tagOf(deviceHash), tagOf(targetHash)}, now, roomNow);
}

int SignInFailures::addressesGuessing(const QString &target, qint64 now) const
{
    Failures failures;
    if (!m_byTarget.read(hashOf(target), failures))
        return 0;
    QVarLengthArray<quint32, kMaxPerTarget * 2> seen;
    for (const Failure &failure : failures) {
        if (!failureAged(failure.at, now) && !seen.contains(failure.other))
            seen.append(failure.other);
    }
    return int(seen.size());
}

bool SignInFailures::targetAtLimit(const QString &target, qint64 now) const
{
    Failures failures;
    if (!m_byTarget.read(hashOf(target), failures))
        return false;
    return std::count_if(failures.begin(), failures.end(), [now](const Failure &failure) {
        return !failureAged(failure.at, now);
    }) >= kMaxPerTarget;
}

} // namespace orvanta
