#include "core/database/FirstSignInState.h"

#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orvanta::FirstSignIn {

namespace {

constexpr QLatin1String kOwnHashPrefix("pbkdf2_sha256");
// The salts the program writes: 16 random bytes, or the 36 characters of a
// UUID text (the sample school's accounts).
constexpr int kOwnSaltHexLengths[] = {32, 72};
constexpr int kOwnKeyHexLength = 64;
// "pbkdf2_sha256$210000$<72 hex>$<64 hex>": nothing longer is looked into.
constexpr int kLongestOwnHash = 14 + 6 + 1 + 72 + 1 + kOwnKeyHexLength;

bool isLowerHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// The accounts that share one stored hash are checked once (the logins the
// timetable makes at once share theirs).
struct Group
{
    QString hash;
    QString salt;
    int cost = 0;
    QList<int> members;
    int rank = 0; // lower is checked first
    bool planned = false;
    bool matched = false;
};

std::vector<Group> groupsOf(const QList<Account> &accounts, const QList<int> &ranks)
{
    std::vector<Group> groups;
    QHash<QString, size_t> byHash;
    for (int i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts.at(i);
        const int cost = derivationCost(account.hash);
        if (cost == 0)
            continue;
        auto found = byHash.constFind(account.hash);
        if (found == byHash.constEnd()) {
            found = byHash.insert(account.hash, groups.size());
            groups.push_back({account.hash, account.salt, cost, {}, ranks.at(i)});
        }
        Group &group = groups[found.value()];
        group.members.append(i);
        group.rank = std::min(group.rank, ranks.at(i));
    }
    // The likeliest to change a decision first; among equals, the hash more
    // accounts share, then the account made first.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.members.size() > b.members.size();
    });
    return groups;
}

// Checks each group whose every candidate fits in what is left of the
// budget, on every core; a group either is checked against all candidates or
// not at all, so that "no match" always means all of them were tried.
Work check(std::vector<Group> &groups, const QStringList &candidates, qint64 budget)
{
    Work work;
    struct Step
    {
        size_t group;
        int candidate;
    };
    std::vector<Step> plan;
    qint64 left = budget;
    for (size_t g = 0; g < groups.size(); ++g) {
        const qint64 cost = qint64(groups[g].cost) * candidates.size();
        if (candidates.isEmpty() || cost > left)
            continue;
        left -= cost;
        groups[g].planned = true;
        for (int c = 0; c < candidates.size(); ++c)
            plan.push_back({g, c});
    }
    if (plan.empty())
        return work;

    auto matched = std::make_unique<std::atomic<bool>[]>(groups.size());
    std::atomic<size_t> next{0};
    std::atomic<qint64> spent{0};
    std::atomic<int> derivations{0};
    const auto run = [&] {
        for (size_t i = next++; i < plan.size(); i = next++) {
            const Step step = plan[i];
            if (matched[step.group].load())
                continue;
            const Group &group = groups[step.group];
            if (SecurityUtils::verifyPassword(candidates.at(step.candidate), group.hash, group.salt))
                matched[step.group] = true;
            spent += group.cost;
            ++derivations;
        }
    };
    const size_t workers = std::clamp<size_t>(
        std::thread::hardware_concurrency(), size_t(1), std::min<size_t>(plan.size(), 8));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i)
        threads.emplace_back(run);
    run();
    for (std::thread &thread : threads)
        thread.join();
    for (size_t g = 0; g < groups.size(); ++g)
        groups[g].matched = matched[g].load();
    work.iterations = spent.load();
    work.derivations = derivations.load();
    return work;
}

} // namespace

int derivationCost(const QString &storedHash)
{
    if (storedHash.size() > kLongestOwnHash)
        return 0;
    const QStringList pieces = storedHash.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    if (pieces.size() != 4 || pieces.at(0) != kOwnHashPrefix)
        return 0;
    const QString &digits = pieces.at(1);
    if (digits.isEmpty() || digits.size() > 6 || digits.startsWith(QLatin1Char('0'))
        || !std::all_of(
            digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return 0;
    const int iterations = digits.toInt();
    if (iterations < SecurityUtils::kMinimumPbkdf2Iterations || iterations > SecurityUtils::kPbkdf2Iterations)
        return 0;
    const QString &salt = pieces.at(2);
    const bool ownSalt = std::any_of(std::begin(kOwnSaltHexLengths), std::end(kOwnSaltHexLengths),
        [&salt](int length) { return salt.size() == length; });
    if (!ownSalt || !isLowerHex(salt) || pieces.at(3).size() != kOwnKeyHexLength || !isLowerHex(pieces.at(3)))
        return 0;
    return iterations;
}

Decision decide(const QList<Account> &accounts, const Candidates &candidates, qint64 budget)
{
    // What a check can still change: an account nothing else decides (a
    // head's, or one the registry did not make, with no change of its own)
    // is held unless checked; a member's login that was never changed is
    // held or waits; a changed one has its own password or, rarely, chose a
    // first sign-in password.
    QList<int> ranks;
    ranks.reserve(accounts.size());
    for (const Account &account : accounts) {
        const bool head = RoleAccess::isHeadRole(account.role);
        ranks.append(account.changedOwnPassword ? 2 : (account.madeForStaff && !head) ? 1 : 0);
    }
    std::vector<Group> groups = groupsOf(accounts, ranks);
    Decision decision;
    decision.work = check(groups, candidates.readable, budget);

    QList<int> checked(accounts.size(), 0); // 0 unchecked, 1 no match, 2 match
    for (const Group &group : groups) {
        if (!group.planned)
            continue;
        for (const int member : group.members)
            checked[member] = group.matched ? 2 : 1;
    }
    decision.states.reserve(accounts.size());
    for (int i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts.at(i);
        const bool head = RoleAccess::isHeadRole(account.role);
        FirstSignInState state = FirstSignInState::Held;
        if (checked.at(i) == 2)
            state = FirstSignInState::Waiting;
        else if (account.changedOwnPassword)
            state = FirstSignInState::OwnPassword;
        // Only its owner's change replaces the password a member's login
        // was given; one that matches none this computer can read holds one
        // it cannot.
        else if (account.madeForStaff && !head)
            state = FirstSignInState::Held;
        else if (checked.at(i) == 0)
            state = FirstSignInState::Held;
        // Checked against every first sign-in password this computer can
        // read and on none of them: its owner's own, unless the school set
        // one that cannot be read here. A head role is no exception, since
        // anyone who manages accounts could have made one on the staff
        // room's password.
        else if (!candidates.someUnreadable)
            state = FirstSignInState::OwnPassword;
        if (checked.at(i) == 0)
            ++decision.work.unchecked;
        decision.states.append(state);
    }
    return decision;
}

} // namespace orvanta::FirstSignIn
