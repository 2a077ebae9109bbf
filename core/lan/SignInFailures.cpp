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

quint32 failureSeconds(qint64 now)
{
    return quint32(std::clamp<qint64>(now, 0, std::numeric_limits<quint32>::max()));
}

// A clock set back leaves no failure counting for ever.
bool failureAged(qint64 at, qint64 now)
{
    return now - at >= SignInFailures::kWindowSeconds || at > now + SignInFailures::kWindowSeconds;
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
    m_byAddress.ownTag = &OverflowFailure::address;
    m_byAddress.otherTag = &OverflowFailure::target;
    // The targets that exist are as many as the school's accounts and
    // learners: the table takes every one, so that no crowd can push out
    // the count of one being guessed at.
    m_byTarget.bound = std::numeric_limits<qsizetype>::max();
    m_byTarget.limit = kMaxPerTarget;
    m_byTarget.kept = kKeptPerTarget;
    m_byTarget.ownTag = &OverflowFailure::target;
    m_byTarget.otherTag = &OverflowFailure::address;
    m_byMadeUpTarget.bound = qMax<qsizetype>(1, maxMadeUpTargets);
    m_byMadeUpTarget.limit = kMaxPerTarget;
    m_byMadeUpTarget.kept = kKeptPerTarget;
    m_byMadeUpTarget.ownTag = &OverflowFailure::target;
    m_byMadeUpTarget.otherTag = &OverflowFailure::address;
}

quint64 SignInFailures::hashOf(const QString &key) const
{
    return quint64(qHash(key, size_t(m_seed)));
}

template <int InPlace>
bool SignInFailures::Table<InPlace>::over(quint64 hash, qint64 now, bool retryAfterLatest) const
{
    int count = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    const auto found = keys.find(hash);
    if (found != keys.end()) {
        for (const Failure &failure : found->second) {
            if (failureAged(failure.at, now))
                continue;
            ++count;
            latest = qMax<qint64>(latest, failure.at);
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
    int count;
    qint64 latest;
    quint64 hash;
};

// The key with the fewest live failures gives way first, the least recent
// among equals.
bool weakerCandidate(const RoomCandidate &a, const RoomCandidate &b)
{
    return a.count != b.count ? a.count < b.count : a.latest < b.latest;
}

} // namespace

template <int InPlace> bool SignInFailures::Table<InPlace>::dropWeakestNewcomer(qint64 now)
{
    std::optional<RoomCandidate> weakest;
    qsizetype kept = 0;
    for (const quint64 hash : newcomers) {
        const auto found = keys.find(hash);
        if (found == keys.end())
            continue;
        int count = 0;
        qint64 latest = 0;
        for (const Failure &failure : found->second) {
            if (!failureAged(failure.at, now)) {
                ++count;
                latest = qMax<qint64>(latest, failure.at);
            }
        }
        // A newcomer at its limit is held as the others are.
        if (count >= limit)
            continue;
        newcomers[size_t(kept++)] = hash;
        const RoomCandidate candidate{count, latest, hash};
        if (!weakest || weakerCandidate(candidate, *weakest))
            weakest = candidate;
    }
    newcomers.resize(size_t(kept));
    if (!weakest)
        return false;
    keys.erase(weakest->hash);
    newcomers.erase(std::find(newcomers.begin(), newcomers.end(), weakest->hash));
    return true;
}

template <int InPlace> bool SignInFailures::Table<InPlace>::makeRoom(qint64 now)
{
    if (qsizetype(keys.size()) < bound)
        return true;
    if (nearlyHeld && now < heldUntil && heldUntil - now <= kWindowSeconds)
        return dropWeakestNewcomer(now);
    nearlyHeld = false;
    newcomers.clear();
    std::vector<RoomCandidate> candidates;
    candidates.reserve(size_t(keys.size()));
    std::vector<quint64> agedOut;
    qint64 earliest = std::numeric_limits<qint64>::max();
    // Read only: the search touches each key once and moves nothing.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        int count = 0;
        qint64 latest = 0;
        qint64 oldest = std::numeric_limits<qint64>::max();
        for (const Failure &failure : it->second) {
            if (failureAged(failure.at, now))
                continue;
            ++count;
            latest = qMax<qint64>(latest, failure.at);
            oldest = qMin<qint64>(oldest, failure.at);
        }
        if (count == 0)
            agedOut.push_back(it->first);
        else if (count < limit)
            candidates.push_back({count, latest, it->first});
        else
            earliest = qMin(earliest, oldest + kWindowSeconds);
    }
    for (const quint64 hash : agedOut)
        keys.erase(hash);
    if (!agedOut.empty())
        return true;
    // The weakest keys under their limit give way, a batch at once, so that
    // the table is searched once per batch of newcomers, not once for each.
    const qsizetype batch = qMin<qsizetype>(qsizetype(candidates.size()), qMax<qsizetype>(1, bound / 32));
    if (batch > 0) {
        std::nth_element(
            candidates.begin(), candidates.begin() + (batch - 1), candidates.end(), weakerCandidate);
        for (qsizetype i = 0; i < batch; ++i)
            keys.erase(candidates[size_t(i)].hash);
    }
    if (batch == qsizetype(candidates.size())) {
        // Every other key is at its limit: they stay so until the earliest
        // of them ages, and only those that come meanwhile may give way.
        nearlyHeld = true;
        heldUntil = earliest == std::numeric_limits<qint64>::max() ? now + 1 : earliest;
    }
    return batch > 0;
}

template <int InPlace>
bool SignInFailures::Table<InPlace>::add(
    quint64 hash, quint32 other, const OverflowFailure &failure, qint64 now)
{
    auto found = keys.find(hash);
    if (found == keys.end()) {
        if (!makeRoom(now)) {
            overflow.removeIf([now](const OverflowFailure &kept) { return failureAged(kept.at, now); });
            overflow.append(failure);
            if (overflow.size() > kKeptInOverflow)
                overflow.remove(0, overflow.size() - kKeptInOverflow);
            return false;
        }
        found = keys.emplace(hash, Failures()).first;
        if (nearlyHeld)
            newcomers.push_back(hash);
        // What the key failed while the table had no room for it still
        // counts against it: room that comes back frees nobody.
        for (const OverflowFailure &earlier : overflow) {
            if (earlier.*ownTag == failure.*ownTag && !failureAged(earlier.at, now))
                found->second.append({failureSeconds(earlier.at), earlier.*otherTag});
        }
    }
    Failures &failures = found->second;
    failures.removeIf([now](const Failure &kept) { return failureAged(kept.at, now); });
    failures.append({failureSeconds(now), other});
    if (failures.size() > kept)
        failures.remove(0, failures.size() - kept);
    return true;
}

template <int InPlace>
void SignInFailures::Table<InPlace>::forgive(quint64 hash, quint32 other, quint32 address, quint32 target)
{
    const auto found = keys.find(hash);
    if (found != keys.end()) {
        if (found->second.removeIf([other](const Failure &failure) { return failure.other == other; }) > 0)
            nearlyHeld = false; // a forgiven key may now give way: search again
        if (found->second.isEmpty())
            keys.erase(found);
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

void SignInFailures::record(const QString &address, const QString &target, Target kind, qint64 now)
{
    const quint64 addressHash = hashOf(address);
    const quint64 targetHash = hashOf(target);
    const OverflowFailure failure{now, tagOf(addressHash), tagOf(targetHash)};
    m_byAddress.add(addressHash, tagOf(targetHash), failure, now);
    if (kind == Target::Existing)
        m_byTarget.add(targetHash, tagOf(addressHash), failure, now);
    else
        m_byMadeUpTarget.add(targetHash, tagOf(addressHash), failure, now);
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

void SignInFailures::recordDevice(const QString &device, const QString &target, qint64 now)
{
    // Kept with the addresses' failures, which never drop a key at its
    // limit; the target's own count is left alone, so that an owner's typos
    // never bring the others' budget nearer its end either.
    const quint64 deviceHash = hashOf(device);
    const quint64 targetHash = hashOf(target);
    m_byAddress.add(deviceHash, tagOf(targetHash), {now, tagOf(deviceHash), tagOf(targetHash)}, now);
}

int SignInFailures::addressesGuessing(const QString &target, qint64 now) const
{
    const auto found = m_byTarget.keys.find(hashOf(target));
    if (found == m_byTarget.keys.end())
        return 0;
    QVarLengthArray<quint32, kMaxPerTarget * 2> seen;
    for (const Failure &failure : found->second) {
        if (!failureAged(failure.at, now) && !seen.contains(failure.other))
            seen.append(failure.other);
    }
    return int(seen.size());
}

bool SignInFailures::targetAtLimit(const QString &target, qint64 now) const
{
    const auto found = m_byTarget.keys.find(hashOf(target));
    if (found == m_byTarget.keys.end())
        return false;
    return std::count_if(found->second.begin(), found->second.end(), [now](const Failure &failure) {
        return !failureAged(failure.at, now);
    }) >= kMaxPerTarget;
}

} // namespace orvanta
