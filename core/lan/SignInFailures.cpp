#include "core/lan/SignInFailures.h"

#include <limits>

namespace orvanta {

namespace {

// How many failures are kept per key: the newest, twice what the limit
// needs, so that forgiving one address's failures at a target leaves the
// target's count from the others standing.
constexpr qsizetype kKeptPerAddress = SignInFailures::kMaxPerAddress * 2;
constexpr qsizetype kKeptPerTarget = SignInFailures::kMaxPerTarget * 2;

} // namespace

void SignInFailures::dropAged(QList<Failure> &failures, qint64 now)
{
    // A clock set back leaves no failure counting for ever.
    failures.removeIf([now](const Failure &failure) {
        return now - failure.at >= kWindowSeconds || failure.at > now + kWindowSeconds;
    });
}

int SignInFailures::liveCount(const Table &table, const QString &key, qint64 now, qint64 *latest)
{
    int count = 0;
    const auto found = table.constFind(key);
    if (found == table.cend())
        return 0;
    for (const Failure &failure : *found) {
        if (now - failure.at >= kWindowSeconds || failure.at > now + kWindowSeconds)
            continue;
        ++count;
        if (latest)
            *latest = qMax(*latest, failure.at);
    }
    return count;
}

bool SignInFailures::blocked(const QString &address, const QString &target, qint64 now)
{
    if (liveCount(m_byAddress, address, now) >= kMaxPerAddress)
        return true;
    qint64 latest = 0;
    return liveCount(m_byTarget, target, now, &latest) >= kMaxPerTarget && now - latest < kTargetRetrySeconds;
}

void SignInFailures::add(
    Table &table, qsizetype bound, qsizetype kept, const QString &key, const QString &other, qint64 now)
{
    auto found = table.find(key);
    if (found == table.end()) {
        if (table.size() >= bound) {
            table.removeIf([now](Table::iterator it) {
                dropAged(it.value(), now);
                return it->isEmpty();
            });
        }
        if (table.size() >= bound) {
            // The key with the fewest failures gives way, the least recent
            // among equals.
            auto weakest = table.end();
            int fewest = std::numeric_limits<int>::max();
            qint64 oldest = std::numeric_limits<qint64>::max();
            for (auto it = table.begin(); it != table.end(); ++it) {
                const int count = int(it->size());
                const qint64 latest = it->isEmpty() ? 0 : it->constLast().at;
                if (count < fewest || (count == fewest && latest < oldest)) {
                    weakest = it;
                    fewest = count;
                    oldest = latest;
                }
            }
            if (weakest != table.end())
                table.erase(weakest);
        }
        found = table.insert(key, {});
    }
    QList<Failure> &failures = found.value();
    dropAged(failures, now);
    failures.append({now, other});
    if (failures.size() > kept)
        failures.remove(0, failures.size() - kept);
}

void SignInFailures::record(const QString &address, const QString &target, qint64 now)
{
    add(m_byAddress, kMaxAddresses, kKeptPerAddress, address, target, now);
    add(m_byTarget, kMaxTargets, kKeptPerTarget, target, address, now);
}

void SignInFailures::forgive(const QString &address, const QString &target)
{
    const auto forgiveIn = [](Table &table, const QString &key, const QString &other) {
        const auto found = table.find(key);
        if (found == table.end())
            return;
        found->removeIf([&](const Failure &failure) { return failure.other == other; });
        if (found->isEmpty())
            table.erase(found);
    };
    forgiveIn(m_byAddress, address, target);
    forgiveIn(m_byTarget, target, address);
}

} // namespace orvanta
