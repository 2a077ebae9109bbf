#include "core/lan/SignInFailures.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <vector>

namespace orvanta {

namespace {

// How many failures are kept per key: the newest, twice what the limit
// needs, so that forgiving one address's failures at a target leaves the
// target's count from the others standing. The overflow keeps more, since
// every address and target the tables cannot take share it.
constexpr qsizetype kKeptPerAddress = SignInFailures::kMaxPerAddress * 2;
constexpr qsizetype kKeptPerTarget = SignInFailures::kMaxPerTarget * 2;
constexpr qsizetype kKeptInOverflow = 64;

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

SignInFailures::SignInFailures(qsizetype maxAddresses, qsizetype maxTargets)
    // Keys are hashed with a seed of this run's own, so that nobody can pick
    // names whose hashes meet.
    : m_seed(QRandomGenerator::system()->generate64())
{
    m_byAddress.bound = qMax<qsizetype>(1, maxAddresses);
    m_byAddress.limit = kMaxPerAddress;
    m_byAddress.kept = kKeptPerAddress;
    m_byTarget.bound = qMax<qsizetype>(1, maxTargets);
    m_byTarget.limit = kMaxPerTarget;
    m_byTarget.kept = kKeptPerTarget;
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
    const auto found = keys.constFind(hash);
    if (found != keys.cend()) {
        for (const Failure &failure : *found) {
            if (failureAged(failure.at, now))
                continue;
            ++count;
            latest = qMax<qint64>(latest, failure.at);
        }
        if (count < limit)
            return false;
        return !retryAfterLatest || now - latest < kTargetRetrySeconds;
    }
    for (const OverflowFailure &failure : overflow) {
        if (failureAged(failure.at, now))
            continue;
        ++count;
        latest = qMax(latest, failure.at);
    }
    return count >= limit && now - latest < kOverflowRetrySeconds;
}

template <int InPlace>
bool SignInFailures::Table<InPlace>::makeRoom(qint64 now)
{
    if (keys.size() < bound)
        return true;
    // Nothing may go before the earliest time found last: no search until
    // then, so that a crowd the table cannot take costs no search per try.
    if (now < noRoomUntil && noRoomUntil - now <= kWindowSeconds)
        return false;
    struct Candidate
    {
        int count;
        qint64 latest;
        quint64 hash;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(keys.size()));
    std::vector<quint64> agedOut;
    qint64 earliest = std::numeric_limits<qint64>::max();
    // Read only: the search touches each key once and moves nothing.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        int count = 0;
        qint64 latest = 0;
        qint64 oldest = std::numeric_limits<qint64>::max();
        for (const Failure &failure : it.value()) {
            if (failureAged(failure.at, now))
                continue;
            ++count;
            latest = qMax<qint64>(latest, failure.at);
            oldest = qMin<qint64>(oldest, failure.at);
        }
        if (count == 0)
            agedOut.push_back(it.key());
        else if (count < limit)
            candidates.push_back({count, latest, it.key()});
        else
            earliest = qMin(earliest, oldest + kWindowSeconds);
    }
    for (const quint64 hash : agedOut)
        keys.remove(hash);
    const qsizetype dropped = qsizetype(agedOut.size());
    if (dropped > 0)
        return true;
    if (candidates.empty()) {
        noRoomUntil = earliest == std::numeric_limits<qint64>::max() ? now + 1 : earliest;
        return false;
    }
    // The weakest keys under their limit give way, a batch at once, so that
    // the table is searched once per batch of newcomers, not once for each.
    const auto weaker = [](const Candidate &a, const Candidate &b) {
        return a.count != b.count ? a.count < b.count : a.latest < b.latest;
    };
    const qsizetype batch = qMin<qsizetype>(qsizetype(candidates.size()), qMax<qsizetype>(1, bound / 32));
    std::nth_element(candidates.begin(), candidates.begin() + (batch - 1), candidates.end(), weaker);
    for (qsizetype i = 0; i < batch; ++i)
        keys.remove(candidates[size_t(i)].hash);
    return true;
}

template <int InPlace>
bool SignInFailures::Table<InPlace>::add(quint64 hash, quint32 other, const OverflowFailure &failure, qint64 now)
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
        found = keys.insert(hash, {});
    }
    Failures &failures = found.value();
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
        if (found->removeIf([other](const Failure &failure) { return failure.other == other; }) > 0)
            noRoomUntil = 0;
        if (found->isEmpty())
            keys.erase(found);
    }
    overflow.removeIf([&](const OverflowFailure &failure) {
        return failure.address == address && failure.target == target;
    });
}

bool SignInFailures::blocked(const QString &address, const QString &target, qint64 now)
{
    return m_byAddress.over(hashOf(address), now, false) || m_byTarget.over(hashOf(target), now, true);
}

void SignInFailures::record(const QString &address, const QString &target, qint64 now)
{
    const quint64 addressHash = hashOf(address);
    const quint64 targetHash = hashOf(target);
    const OverflowFailure failure{now, tagOf(addressHash), tagOf(targetHash)};
    m_byAddress.add(addressHash, tagOf(targetHash), failure, now);
    m_byTarget.add(targetHash, tagOf(addressHash), failure, now);
}

void SignInFailures::forgive(const QString &address, const QString &target)
{
    const quint64 addressHash = hashOf(address);
    const quint64 targetHash = hashOf(target);
    m_byAddress.forgive(addressHash, tagOf(targetHash), tagOf(addressHash), tagOf(targetHash));
    m_byTarget.forgive(targetHash, tagOf(addressHash), tagOf(addressHash), tagOf(targetHash));
}

} // namespace orvanta
