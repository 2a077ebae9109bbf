// The portal's record of failed sign-ins stays bounded without letting a
// crowd clear a count: failures of other addresses at other targets never
// push out the count of a target being guessed at, nor of an address that
// has used up its tries, and nobody is refused for the crowd's sake. Only a
// key's own failures hold it back, whatever the tables hold: a parent or
// teacher who has not failed signs in however many addresses and made-up
// names a crowd has used, and a target under attack stays at one guess a
// minute.
#include "core/database/DatabaseManager.h"
#include "core/lan/DeviceTokens.h"
#include "core/lan/SignInFailures.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>

using namespace orvanta;

namespace {

constexpr qint64 kStart = 1'780'000'000;
constexpr auto kReal = SignInFailures::Target::Existing;
constexpr auto kMadeUp = SignInFailures::Target::MadeUp;

QString address(int n)
{
    return QStringLiteral("10.%1.%2.%3").arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
}

// The rules in their plainest form, for tables that never fill: each key's
// failures in a list of names, the newest twice its limit kept.
class PlainFailures
{
public:
    bool blocked(const QString &address, const QString &target, SignInFailures::Target kind, qint64 now) const
    {
        return over(kind == kReal ? m_byTarget : m_byMadeUp, target, now, SignInFailures::kMaxPerTarget, true)
            || over(m_byAddress, address, now, SignInFailures::kMaxPerAddress, false);
    }
    bool deviceBlocked(const QString &device, qint64 now) const
    {
        return over(m_byAddress, device, now, SignInFailures::kMaxPerAddress, false);
    }
    void record(const QString &address, const QString &target, SignInFailures::Target kind, qint64 now)
    {
        add(m_byAddress, address, target, now, SignInFailures::kMaxPerAddress * 2);
        add(kind == kReal ? m_byTarget : m_byMadeUp, target, address, now, SignInFailures::kMaxPerTarget * 2);
    }
    void recordDevice(const QString &device, const QString &target, qint64 now)
    {
        add(m_byAddress, device, target, now, SignInFailures::kMaxPerAddress * 2);
    }
    void forgive(const QString &address, const QString &target)
    {
        drop(m_byAddress, address, target);
        drop(m_byTarget, target, address);
        drop(m_byMadeUp, target, address);
    }
    int addressesGuessing(const QString &target, qint64 now) const
    {
        QSet<QString> from;
        for (const Kept &failure : m_byTarget.value(target))
            if (!aged(failure.at, now))
                from.insert(failure.other);
        return int(from.size());
    }
    bool targetAtLimit(const QString &target, qint64 now) const
    {
        const QList<Kept> failures = m_byTarget.value(target);
        return std::count_if(failures.cbegin(), failures.cend(), [now](const Kept &failure) {
            return !aged(failure.at, now);
        }) >= SignInFailures::kMaxPerTarget;
    }

private:
    struct Kept
    {
        qint64 at;
        QString other;
    };
    using Table = QHash<QString, QList<Kept>>;

    static bool aged(qint64 at, qint64 now)
    {
        return now - at >= SignInFailures::kWindowSeconds || at > now + SignInFailures::kWindowSeconds;
    }
    static void add(Table &table, const QString &key, const QString &other, qint64 now, qsizetype kept)
    {
        QList<Kept> &failures = table[key];
        failures.removeIf([now](const Kept &failure) { return aged(failure.at, now); });
        failures.append({now, other});
        while (failures.size() > kept)
            failures.removeFirst();
    }
    static void drop(Table &table, const QString &key, const QString &other)
    {
        const auto found = table.find(key);
        if (found == table.end())
            return;
        found->removeIf([&other](const Kept &failure) { return failure.other == other; });
        if (found->isEmpty())
            table.erase(found);
    }
    static bool over(const Table &table, const QString &key, qint64 now, int limit, bool retryAfterLatest)
    {
        int count = 0;
        qint64 latest = std::numeric_limits<qint64>::min();
        for (const Kept &failure : table.value(key)) {
            if (aged(failure.at, now))
                continue;
            ++count;
            latest = qMax(latest, failure.at);
        }
        return count >= limit && (!retryAfterLatest || now - latest < SignInFailures::kTargetRetrySeconds);
    }

    Table m_byAddress;
    Table m_byTarget;
    Table m_byMadeUp;
};

} // namespace

class TestSignInFailures : public QObject
{
    Q_OBJECT

private slots:
    void deviceTokensAreBoundedAndRevoked_data();
    void deviceTokensAreBoundedAndRevoked();
    void deviceFailuresAreTheDevicesOwn();
    void crowdNeverClearsACount_data();
    void crowdNeverClearsACount();
    void fullTablesKeepEveryHeldKey_data();
    void fullTablesKeepEveryHeldKey();
    void signInsWithTheTablesFull_data();
    void signInsWithTheTablesFull();
    void roomThatComesBackFreesNobody_data();
    void roomThatComesBackFreesNobody();
    void overflowMakesRoomWithWhatAged_data();
    void overflowMakesRoomWithWhatAged();
    void everyAddressOfASlash16IsKept();
    void noCrowdLocksOutANewcomer_data();
    void noCrowdLocksOutANewcomer();
    void countsAsThePlainRulesCount_data();
    void countsAsThePlainRulesCount();
};

void TestSignInFailures::crowdNeverClearsACount_data()
{
    QTest::addColumn<int>("atTarget");       // failures at the head's account before the crowd, from 2 phones
    QTest::addColumn<int>("crowdAddresses"); // addresses of the crowd
    QTest::addColumn<int>("crowdEach");      // failures of each, each at a made-up learner of its own
    QTest::addColumn<bool>("oneMoreAfter");  // one more failure at the head's account after the crowd
    QTest::addColumn<bool>(
        "forgiveOneAfter");                  // then that phone signs in as the head: its own failure forgiven
    QTest::addColumn<qint64>("crowdAfter");  // seconds after the first failures the crowd comes
    QTest::addColumn<bool>("targetBlocked"); // the head's account is slowed for a fresh phone
    QTest::addColumn<bool>("phoneBlocked");  // the first phone is still refused

    const int fill = int(SignInFailures::kMaxMadeUpTargets / SignInFailures::kMaxPerAddress) + 10;
    const int manyAddresses = int(SignInFailures::kMaxAddresses) + 900;
    // The attack of the report: ten failures, then 830 phones failing five
    // times each at made-up learners; the next guess went through at once.
    QTest::newRow("target count, list filled by made-up learners")
        << 10 << fill << 5 << false << false << qint64(5) << true << true;
    // Nine, then a crowd, then the tenth: the nine still count.
    QTest::newRow("target count short of the limit, then filled")
        << 9 << fill << 5 << true << false << qint64(5) << true << true;
    QTest::newRow("address count, table filled by one-time addresses")
        << 10 << manyAddresses << 1 << false << false << qint64(5) << true << true;
    // A success forgives its own failure only; the others' stand.
    QTest::newRow("own failure forgiven, the others' kept")
        << 10 << fill << 5 << true << true << qint64(5) << true << true;
    // What has aged out of the window counts no more: no refusal past it.
    QTest::newRow("failures aged out before the crowd")
        << 10 << fill << 5 << false << false << SignInFailures::kWindowSeconds << false << false;
    QTest::newRow("no crowd") << 10 << 0 << 0 << false << false << qint64(5) << true << true;
}

void TestSignInFailures::crowdNeverClearsACount()
{
    QFETCH(int, atTarget);
    QFETCH(int, crowdAddresses);
    QFETCH(int, crowdEach);
    QFETCH(bool, oneMoreAfter);
    QFETCH(bool, forgiveOneAfter);
    QFETCH(qint64, crowdAfter);
    QFETCH(bool, targetBlocked);
    QFETCH(bool, phoneBlocked);
    const QString head = QStringLiteral("account\x1fhead");
    const QString firstPhone = QStringLiteral("192.168.1.50");
    const QString secondPhone = QStringLiteral("192.168.1.51");
    SignInFailures failures;
    qint64 now = kStart;
    for (int i = 0; i < atTarget; ++i)
        failures.record(i < SignInFailures::kMaxPerAddress ? firstPhone : secondPhone, head, kReal, now);
    now += crowdAfter;
    for (int n = 0; n < crowdAddresses; ++n) {
        for (int i = 0; i < crowdEach; ++i)
            failures.record(
                address(n), QStringLiteral("learner\x1fmade-up-%1-%2").arg(n).arg(i), kMadeUp, now);
    }
    QVERIFY(failures.madeUpTargetsKept() <= SignInFailures::kMaxMadeUpTargets);
    QVERIFY(failures.addressesKept() <= SignInFailures::kMaxAddresses);
    const QString late = QStringLiteral("192.168.1.52");
    if (oneMoreAfter)
        failures.record(late, head, kReal, now);
    if (forgiveOneAfter)
        failures.forgive(late, head);

    QCOMPARE(failures.blocked(QStringLiteral("192.168.1.99"), head, kReal, now), targetBlocked);
    QCOMPARE(failures.blocked(firstPhone, QStringLiteral("account\x1fown"), kReal, now), phoneBlocked);
    // Nobody else is refused for the crowd's sake: a fresh phone at another
    // account, nor the crowd's own addresses that failed less than the limit.
    QVERIFY(
        !failures.blocked(QStringLiteral("192.168.1.99"), QStringLiteral("account\x1fteacher"), kReal, now));
    if (crowdEach > 0 && crowdEach < SignInFailures::kMaxPerAddress)
        QVERIFY(
            !failures.blocked(address(crowdAddresses - 1), QStringLiteral("account\x1fteacher"), kReal, now));
    // Once the window has passed since the head's last failure, she is free.
    QVERIFY(
        !failures.blocked(QStringLiteral("192.168.1.99"), head, kReal, now + SignInFailures::kWindowSeconds));
}

namespace {

constexpr qsizetype kSmall = 64; // the bound of the tables in the small cases

// Failures at `targets` made-up learners, `each` at every one, from addresses
// of the crowd that fail `perAddress` times each.
void crowdFails(SignInFailures &failures, int targets, int each, int perAddress, qint64 now, int *nextAddress)
{
    int used = 0;
    for (int t = 0; t < targets; ++t) {
        for (int i = 0; i < each; ++i) {
            failures.record(address(*nextAddress),
                QStringLiteral("learner\x1f"
                               "crowd-%1")
                    .arg(t),
                kMadeUp, now);
            if (++used == perAddress) {
                used = 0;
                ++*nextAddress;
            }
        }
    }
    if (used > 0)
        ++*nextAddress;
}

} // namespace

void TestSignInFailures::fullTablesKeepEveryHeldKey_data()
{
    QTest::addColumn<int>("atHead");       // failures at the head's account, five from each phone
    QTest::addColumn<int>("crowdTargets"); // made-up learners of the crowd
    QTest::addColumn<int>("crowdEach");    // failures at each
    QTest::addColumn<int>("perAddress");   // failures from each address of the crowd
    QTest::addColumn<bool>("restAfter");   // the head's account failed up to its limit after the crowd

    const int limit = SignInFailures::kMaxPerTarget;
    const int own = SignInFailures::kMaxPerAddress;
    const int many = int(kSmall) * 8;
    // The attack of the report: the crowd gives every made-up learner as
    // many failures as the head's account has, from addresses that each use
    // up their tries, so that no key in either table has fewer; both tables
    // end full of keys at their limits.
    QTest::newRow("crowd matches the head's count") << limit << many << limit << own << false;
    QTest::newRow("crowd goes over the head's count") << limit << many << limit * 2 << own << false;
    // Keys under their limits give way, the weakest first: the crowd's own.
    QTest::newRow("crowd of single failures") << limit << many << 1 << 1 << false;
    QTest::newRow("nine kept, the tenth slows") << limit - 1 << many << 1 << 1 << true;
    // The crowd fills the tables before the head's account is tried: her
    // account is counted all the same.
    QTest::newRow("head's count after the tables filled") << 0 << many << limit << own << true;
    QTest::newRow("no crowd") << limit << 0 << 0 << 1 << false;
}

// A full table dropped the key with the fewest failures even when it was at
// its limit: a crowd that matched the head's count at made-up learners freed
// her account, and one that made five failures from each of its addresses
// freed a blocked phone.
void TestSignInFailures::fullTablesKeepEveryHeldKey()
{
    QFETCH(int, atHead);
    QFETCH(int, crowdTargets);
    QFETCH(int, crowdEach);
    QFETCH(int, perAddress);
    QFETCH(bool, restAfter);
    const QString head = QStringLiteral("account\x1fhead");
    const QString teacher = QStringLiteral("account\x1fteacher");
    const QString firstPhone = QStringLiteral("192.168.1.50");
    SignInFailures failures(kSmall, kSmall);
    qint64 now = kStart;
    for (int i = 0; i < atHead; ++i)
        failures.record(i < SignInFailures::kMaxPerAddress ? firstPhone : QStringLiteral("192.168.1.51"),
            head, kReal, now);
    now += 5;
    int next = 0;
    crowdFails(failures, crowdTargets, crowdEach, perAddress, now, &next);
    if (restAfter) {
        for (int i = atHead; i < SignInFailures::kMaxPerTarget; ++i)
            failures.record(QStringLiteral("192.168.1.%1").arg(60 + i), head, kReal, now);
    }
    QVERIFY(failures.addressesKept() <= kSmall);
    QVERIFY(failures.madeUpTargetsKept() <= kSmall);

    const QString fresh = QStringLiteral("192.168.1.99");
    QVERIFY(failures.blocked(fresh, head, kReal, now));
    QCOMPARE(failures.blocked(firstPhone, QStringLiteral("account\x1fown"), kReal, now),
        atHead >= SignInFailures::kMaxPerAddress);
    // Every address of the crowd the table took once it used up its tries
    // stays refused.
    for (int n = 0; perAddress == SignInFailures::kMaxPerAddress && n < qMin<int>(next, int(kSmall) - 2); ++n)
        QVERIFY2(failures.blocked(address(n), teacher, kReal, now), qPrintable(address(n)));
    QVERIFY(!failures.blocked(fresh, teacher, kReal, now));
    // Slowed, not freed: one try at the head's account once the retry time
    // has passed, and the count stands after it.
    const qint64 retry = now + SignInFailures::kTargetRetrySeconds;
    QVERIFY(!failures.blocked(fresh, head, kReal, retry));
    QVERIFY(!failures.blocked(fresh, teacher, kReal, retry));
    failures.record(fresh, head, kReal, retry);
    QVERIFY(failures.blocked(QStringLiteral("192.168.1.98"), head, kReal, retry));
    // Once the window has passed, everyone is free and the tables take keys.
    now = retry + SignInFailures::kWindowSeconds;
    QVERIFY(!failures.blocked(firstPhone, head, kReal, now));
    const qsizetype overflowKept = failures.addressOverflowKept() + failures.targetOverflowKept();
    failures.record(fresh, teacher, kReal, now);
    QCOMPARE(failures.addressOverflowKept() + failures.targetOverflowKept(), overflowKept);
}

void TestSignInFailures::signInsWithTheTablesFull_data()
{
    QTest::addColumn<int>("overflowBefore"); // failures of the crowd the tables could not take
    QTest::addColumn<int>("mistypes");       // the user's own wrong passwords before the right one
    QTest::addColumn<bool>("refusedAfterMistypes");

    const int limit = SignInFailures::kMaxPerAddress;
    QTest::newRow("right password") << 0 << 0 << false;
    QTest::newRow("one mistype") << 0 << 1 << false;
    // Held back by its own failures, with no room in the table for them.
    QTest::newRow("as many mistypes as the limit") << 0 << limit << true;
    QTest::newRow("crowd short of the limit, one mistype") << limit - 2 << 1 << false;
    // The crowd's failures the tables could not take used to hold back
    // everyone the tables did not hold, at one try a minute among them all.
    QTest::newRow("crowd at the limit") << limit << 0 << false;
    QTest::newRow("crowd far over the limit, one mistype") << 5000 << 1 << false;
}

// Both tables full of keys at their limits. Each sign-in is counted as a
// failure until its password is checked, as the portal does with staff, and
// forgiven once it succeeds.
void TestSignInFailures::signInsWithTheTablesFull()
{
    QFETCH(int, overflowBefore);
    QFETCH(int, mistypes);
    QFETCH(bool, refusedAfterMistypes);
    // Twice the addresses, so that the crowd fills both tables exactly.
    SignInFailures failures(kSmall * 2, kSmall);
    qint64 now = kStart;
    int next = 0;
    crowdFails(
        failures, int(kSmall), SignInFailures::kMaxPerTarget, SignInFailures::kMaxPerAddress, now, &next);
    QCOMPARE(failures.addressesKept(), kSmall * 2);
    QCOMPARE(failures.madeUpTargetsKept(), kSmall);
    QCOMPARE(failures.addressOverflowKept() + failures.targetOverflowKept(), 0);
    now += 1;
    for (int i = 0; i < overflowBefore; ++i)
        failures.record(address(100000 + i),
            QStringLiteral("learner\x1f"
                           "late-%1")
                .arg(i),
            kMadeUp, now);

    // Parents and teachers who have not failed sign in one after another:
    // none is refused for the others' sake.
    for (int user = 0; user < 50; ++user) {
        const QString phone = QStringLiteral("192.168.7.%1").arg(user);
        const QString account = QStringLiteral("account\x1fteacher-%1").arg(user);
        QVERIFY(!failures.blocked(phone, account, kReal, now));
        failures.record(phone, account, kReal, now);
        failures.forgive(phone, account);
    }
    const QString phone = QStringLiteral("192.168.8.1");
    const QString account = QStringLiteral("account\x1fteacher");
    QVERIFY(!failures.blocked(phone, account, kReal, now));
    for (int i = 0; i < mistypes; ++i)
        failures.record(phone, account, kReal, now);
    QCOMPARE(failures.blocked(phone, account, kReal, now), refusedAfterMistypes);
    QVERIFY(!failures.blocked(phone, account, kReal, now + SignInFailures::kWindowSeconds));
}

void TestSignInFailures::roomThatComesBackFreesNobody_data()
{
    QTest::addColumn<bool>("byAddress"); // the phone's own count, else a made-up learner's from fresh phones
    QTest::addColumn<int>("shortOfLimit"); // how far short of its limit it fails while there is no room

    QTest::newRow("address at its limit") << true << 0;
    QTest::newRow("target at its limit") << false << 0;
    QTest::newRow("address one short, the limit after room came") << true << 1;
    QTest::newRow("target one short, the limit after room came") << false << 1;
}

// Both tables full of the crowd's keys at their limits; a phone (or a
// made-up learner) fails up to its limit and, finding no room, is counted in
// the overflow list. Once the crowd's failures age, room comes back: the
// phone's next failure takes a key of its own, which used to start its count
// afresh and gave it its limit of guesses again.
void TestSignInFailures::roomThatComesBackFreesNobody()
{
    QFETCH(bool, byAddress);
    QFETCH(int, shortOfLimit);
    const QString guessed = QStringLiteral("learner\x1fguessed");
    const QString phone = QStringLiteral("192.168.1.50");
    SignInFailures failures(kSmall * 2, kSmall);
    const qint64 crowdAt = kStart;
    int next = 0;
    crowdFails(
        failures, int(kSmall), SignInFailures::kMaxPerTarget, SignInFailures::kMaxPerAddress, crowdAt, &next);
    const qint64 failedAt = crowdAt + SignInFailures::kWindowSeconds - 100;
    const int limit = byAddress ? SignInFailures::kMaxPerAddress : SignInFailures::kMaxPerTarget;
    const auto from = [&](int i) { return byAddress ? phone : QStringLiteral("192.168.2.%1").arg(i); };
    const auto at = [&](int i) {
        return byAddress ? QStringLiteral("learner\x1f"
                                          "guess-%1")
                               .arg(i)
                         : guessed;
    };
    for (int i = 0; i < limit - shortOfLimit; ++i)
        failures.record(from(i), at(i), kMadeUp, failedAt);
    QVERIFY(failures.addressOverflowKept() + failures.targetOverflowKept() > 0);
    // Held back by its own failures while the table has no room for them.
    const QString fresh = QStringLiteral("192.168.3.1");
    if (shortOfLimit == 0) {
        QVERIFY(byAddress ? failures.blocked(phone, QStringLiteral("account\x1fown"), kReal, failedAt)
                          : failures.blocked(fresh, guessed, kMadeUp, failedAt));
        return;
    }

    // The crowd has aged; the last try fails.
    const qint64 tryAt = crowdAt + SignInFailures::kWindowSeconds;
    QVERIFY(!failures.blocked(from(limit), at(limit), kMadeUp, tryAt));
    failures.record(from(limit), at(limit), kMadeUp, tryAt);
    QVERIFY(byAddress ? failures.addressesKept() > 0 : failures.madeUpTargetsKept() > 0);

    // Held as if the table had always had room: the phone refused until its
    // failures age, the learner slowed to one try per retry time.
    const QString teacher = QStringLiteral("account\x1fteacher");
    if (byAddress) {
        QVERIFY(failures.blocked(phone, teacher, kReal, tryAt + SignInFailures::kTargetRetrySeconds));
        QVERIFY(!failures.blocked(phone, teacher, kReal, failedAt + SignInFailures::kWindowSeconds + 1));
    } else {
        QVERIFY(failures.blocked(fresh, guessed, kMadeUp, tryAt + SignInFailures::kTargetRetrySeconds - 1));
        QVERIFY(!failures.blocked(fresh, guessed, kMadeUp, tryAt + SignInFailures::kTargetRetrySeconds));
    }
    // Nobody else is held for it.
    QVERIFY(!failures.blocked(fresh, teacher, kReal, tryAt));
}

// A crowd of every address of an IPv4 /16, each at its limit, is kept whole:
// each of them stays refused and the overflow list stays untouched.
void TestSignInFailures::overflowMakesRoomWithWhatAged_data()
{
    QTest::addColumn<qint64>("moreAt"); // where the clock stands for the crowd's first thousand more
    QTest::addColumn<qint64>("later");  // and for the second thousand

    // The crowd's first thousand lie in the clock's future once it is set
    // back, while the phone's failures still count.
    QTest::newRow("the clock set back between the crowd's thousands") << qint64(800) << qint64(-500);
    // The crowd's first thousand come with the clock set back and age
    // before the phone's.
    QTest::newRow("the crowd's first with the clock set back") << qint64(-800) << qint64(200);
}

// A crowd fills both tables and a phone fails up to its limit, kept in the
// overflow lists; the crowd fails a thousand times more at two times the
// clock steps between, in the window of the phone's failures. What aged of
// the crowd's makes room for the phone's, and it stays refused (trimmed to
// the newest, the list would have dropped the phone's failures first).
void TestSignInFailures::overflowMakesRoomWithWhatAged()
{
    QFETCH(qint64, moreAt);
    QFETCH(qint64, later);
    SignInFailures failures(kSmall * 2, kSmall);
    int next = 0;
    const auto thousandMore = [&](const QString &name, qint64 now) {
        for (int i = 0; i < 1000; ++i)
            failures.record(
                address(next++), QStringLiteral("learner\x1f%1-%2").arg(name).arg(i), kMadeUp, now);
    };
    crowdFails(
        failures, int(kSmall), SignInFailures::kMaxPerTarget, SignInFailures::kMaxPerAddress, kStart, &next);
    const QString phone = QStringLiteral("192.168.1.50");
    for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
        failures.record(phone, QStringLiteral("learner\x1fguess-%1").arg(i), kMadeUp, kStart);
    thousandMore(QStringLiteral("more"), kStart + moreAt);
    QCOMPARE(failures.addressOverflowKept(), 1005);

    const qint64 now = kStart + later;
    thousandMore(QStringLiteral("after"), now);
    QCOMPARE(failures.addressesKept(), kSmall * 2);
    QVERIFY(failures.blocked(phone, QStringLiteral("account\x1fown"), kReal, now));
}

void TestSignInFailures::everyAddressOfASlash16IsKept()
{
    SignInFailures failures;
    const qint64 now = kStart;
    for (int n = 0; n < 65536; ++n) {
        for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
            failures.record(address(n), QStringLiteral("learner\x1f%1").arg(n % 4096), kMadeUp, now);
    }
    QCOMPARE(failures.addressesKept(), qsizetype(65536));
    QCOMPARE(failures.addressOverflowKept(), 0);
    for (int n = 0; n < 65536; n += 97)
        QVERIFY(failures.blocked(address(n), QStringLiteral("account\x1fown"), kReal, now));
}

void TestSignInFailures::noCrowdLocksOutANewcomer_data()
{
    QTest::addColumn<int>("crowdAddresses"); // addresses of the crowd, in tables of kSmall
    QTest::addColumn<int>("perAddress");     // failures from each
    QTest::addColumn<bool>("atRealTargets"); // the crowd fails at learners that exist, else at made-up ones
    QTest::addColumn<int>("targets");        // the learners it fails at, each in turn

    const int limit = SignInFailures::kMaxPerAddress;
    const int many = int(kSmall) * 20;
    // More addresses than the table holds (a routed IPv6 prefix gives as
    // many as anyone likes), each using up its tries at made-up learners:
    // a fresh phone that never failed was then refused with the right
    // password.
    QTest::newRow("addresses past the table, made-up learners") << many << limit << false << many;
    // As many made-up learners as addresses, each failing once.
    QTest::newRow("one failure from each, each at a learner of its own") << many << 1 << false << many;
    // The learners exist: their table takes every one of them.
    QTest::newRow("addresses past the table, learners that exist") << many << limit << true << many / 2;
    QTest::newRow("at a few learners that exist, ten times each") << many << limit << true << 4;
    QTest::newRow("no crowd") << 0 << 0 << false << 1;
}

// Whatever the crowd did, a parent or teacher who has not failed signs in,
// and one who mistypes once still does; the head's account, which the crowd
// guesses at with a fresh address every second, stays at one guess a
// minute once it has failed its limit.
void TestSignInFailures::noCrowdLocksOutANewcomer()
{
    QFETCH(int, crowdAddresses);
    QFETCH(int, perAddress);
    QFETCH(bool, atRealTargets);
    QFETCH(int, targets);
    SignInFailures failures(kSmall, kSmall);
    const qint64 start = kStart;
    const SignInFailures::Target kind = atRealTargets ? kReal : kMadeUp;
    int made = 0;
    for (int n = 0; n < crowdAddresses; ++n) {
        for (int i = 0; i < perAddress; ++i, ++made)
            failures.record(address(n), QStringLiteral("learner\x1f%1").arg(made % targets), kind, start);
    }
    QVERIFY(failures.addressesKept() <= kSmall);
    QVERIFY(failures.madeUpTargetsKept() <= kSmall);
    if (atRealTargets)
        QCOMPARE(failures.targetsKept(), qsizetype(qMin(targets, made)));
    // The learners that exist the crowd used up stay held, however many.
    for (int t = 0; atRealTargets && made / targets >= SignInFailures::kMaxPerTarget && t < targets; t += 7)
        QVERIFY(failures.blocked(
            QStringLiteral("192.168.9.9"), QStringLiteral("learner\x1f%1").arg(t), kind, start));

    for (int user = 0; user < 100; ++user) {
        const QString phone = QStringLiteral("2001:db8:1:2::%1").arg(user + 1, 0, 16);
        const QString account = QStringLiteral("account\x1fteacher-%1").arg(user);
        QVERIFY2(!failures.blocked(phone, account, kReal, start), qPrintable(phone));
        if (user % 2 == 1) {
            failures.record(phone, account, kReal, start);
            QVERIFY2(!failures.blocked(phone, account, kReal, start), qPrintable(phone));
        }
        failures.record(phone, account, kReal, start);
        failures.forgive(phone, account);
    }

    // Ten minutes of guesses at the head's account, one a second, each from
    // an address never used before.
    const QString head = QStringLiteral("account\x1fhead");
    int guesses = 0;
    for (int second = 0; second < 600; ++second) {
        const QString guesser = QStringLiteral("2001:db8:1:3::%1").arg(second + 1, 0, 16);
        if (failures.blocked(guesser, head, kReal, start + second))
            continue;
        failures.record(guesser, head, kReal, start + second);
        ++guesses;
    }
    // Its limit at once, then one a minute.
    QCOMPARE(guesses, SignInFailures::kMaxPerTarget + 9);
}

void TestSignInFailures::deviceTokensAreBoundedAndRevoked_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("firstStillHeld"); // the first phone's token still speaks for it
    QTest::addColumn<int>("tokensKept");      // -1: not counted (another school open)
    QTest::newRow("one phone signing in again keeps one token") << QStringLiteral("again") << true << 1;
    QTest::newRow("more phones than a target keeps: the least recent gives way")
        << QStringLiteral("many phones") << false << int(DeviceTokens::kMaxPerTarget);
    QTest::newRow("more targets than the store keeps: the least recent gives way")
        << QStringLiteral("many targets") << false << 4;
    QTest::newRow("hostile: a table far past its bound is emptied at the next new target")
        << QStringLiteral("past bound") << false << 1;
    QTest::newRow("the store at its bound, its first target used lately, stays")
        << QStringLiteral("many targets, first used") << true << 4;
    QTest::newRow("credential changed: every token of the target revoked")
        << QStringLiteral("credential changed") << false << 1;
    QTest::newRow("issued and lost (killed before the answer): the owner's stays")
        << QStringLiteral("lost answers") << true << 4;
    QTest::newRow("the school opened again keeps them") << QStringLiteral("reopened") << true << 1;
    QTest::newRow("another school file open: none of this one's")
        << QStringLiteral("other school") << false << -1;
    QTest::newRow("hostile: this school's rows copied into another school")
        << QStringLiteral("rows copied") << false << -1;
    QTest::newRow("hostile: rows of wrong types and huge values beside it")
        << QStringLiteral("garbage rows") << true << 5;
    QTest::newRow("hostile: the binding key replaced by garbage")
        << QStringLiteral("garbage key") << false << 1;
    QTest::newRow("the table missing: no token, and nothing fails")
        << QStringLiteral("table dropped") << false << 0;
    QTest::newRow("a school that cannot be written: judged, none issued")
        << QStringLiteral("read-only") << true << 1;
}

// A device token is good only for its target under the credential it was
// issued for, in the school it was issued on, and the store stays bounded
// whoever signs in how often, whatever rows a hostile file holds.
void TestSignInFailures::deviceTokensAreBoundedAndRevoked()
{
    QFETCH(QString, shape);
    QFETCH(bool, firstStillHeld);
    QFETCH(int, tokensKept);
    test::TestEnvironment env;
    const QString school = env.freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    const DeviceTokens tokens(4);
    const QString head = QStringLiteral("account\x1fhead");
    const QByteArray credential = "staff\x1f"
                                  "1\x1f"
                                  "1\x1f"
                                  "salt\x1f"
                                  "hash\x1f";
    const QString first = tokens.issue(head, credential, QString(), kStart);
    QCOMPARE(first.size(), 43);
    QVERIFY(!tokens.deviceKey(head, first, credential, kStart).isEmpty());
    // Only the hash is kept, never the token.
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_device_tokens WHERE token_hash = ? "
                                           "OR CAST(token_hash AS TEXT) LIKE ?"),
                 {first.toUtf8(), QString(QLatin1Char('%') + first + QLatin1Char('%'))})
                 .toInt(),
        0);
    // Nothing made up, cut, lengthened or of another target speaks for it.
    QVERIFY(tokens.deviceKey(head, first.left(42), credential, kStart).isEmpty());
    QVERIFY(tokens.deviceKey(head, first + QLatin1Char('A'), credential, kStart).isEmpty());
    QVERIFY(tokens.deviceKey(QStringLiteral("account\x1fother"), first, credential, kStart).isEmpty());
    QVERIFY(tokens.deviceKey(head, QString(100000, QLatin1Char('A')), credential, kStart).isEmpty());
    QVERIFY(tokens.deviceKey(head, QString(), credential, kStart).isEmpty());
    // A try without a token of the table's writes nothing.
    const qint64 changes = db.changeCount();
    for (const QString &presented : {QString(), QStringLiteral("made-up"), first.left(42)})
        QVERIFY(tokens.deviceKey(head, presented, credential, kStart + 500).isEmpty());
    QCOMPARE(db.changeCount(), changes);

    QByteArray now = credential;
    if (shape == QLatin1String("again")) {
        for (int i = 1; i <= 100; ++i)
            QCOMPARE(tokens.issue(head, credential, first, kStart + i * 100), first);
    } else if (shape == QLatin1String("many phones")) {
        for (int i = 1; i <= DeviceTokens::kMaxPerTarget; ++i)
            QVERIFY(!tokens.issue(head, credential, QString(), kStart + i).isEmpty());
    } else if (shape.startsWith(QLatin1String("many targets"))) {
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(!tokens.issue(QStringLiteral("learner\x1f%1").arg(i), credential, QString(), kStart + i)
                         .isEmpty());
            if (shape.endsWith(QLatin1String("first used")) && i == 2)
                QVERIFY(!tokens.deviceKey(head, first, credential, kStart + 100).isEmpty());
        }
    } else if (shape == QLatin1String("past bound")) {
        QVERIFY(test::execSql(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                           "INSERT INTO lan_device_tokens SELECT 'learner' || char(31) || i, randomblob(32), "
                           "randomblob(32), ? "
                           "FROM n"),
            {kStart + 50}));
        QVERIFY(
            !tokens.issue(QStringLiteral("learner\x1fnew"), credential, QString(), kStart + 60).isEmpty());
    } else if (shape == QLatin1String("credential changed")) {
        now = credential + "2";
        QVERIFY(tokens.deviceKey(head, first, now, kStart + 1).isEmpty());
        // The next token under the new credential drops the revoked ones.
        QVERIFY(!tokens.issue(head, now, first, kStart + 2).isEmpty());
    } else if (shape == QLatin1String("lost answers")) {
        for (int i = 1; i <= 3; ++i)
            (void)tokens.issue(head, credential, QString(), kStart + i);
    } else if (shape == QLatin1String("reopened")) {
        db.close();
        QVERIFY(db.initialize(school));
    } else if (shape == QLatin1String("other school")) {
        env.freshDatabase(QStringLiteral("other.sqlite3"));
    } else if (shape == QLatin1String("rows copied")) {
        env.freshDatabase(QStringLiteral("other.sqlite3"));
        // The other school has a key of its own.
        QVERIFY(!tokens.issue(QStringLiteral("account\x1fclerk"), credential, QString(), kStart).isEmpty());
        QVERIFY(test::execSql(QStringLiteral("ATTACH DATABASE ? AS first"), {school}));
        QVERIFY(test::execSql(
            QStringLiteral("INSERT INTO lan_device_tokens SELECT * FROM first.lan_device_tokens")));
        QVERIFY(test::execSql(QStringLiteral("DETACH DATABASE first")));
    } else if (shape == QLatin1String("garbage rows")) {
        QVERIFY(test::execSql(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
        const QByteArray huge(4 * 1024 * 1024, 'x');
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO lan_device_tokens VALUES (?, ?, ?, ?)"),
            {head, QStringLiteral("not a hash"), QString::fromLatin1(huge), QStringLiteral("yesterday")}));
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO lan_device_tokens VALUES (?, ?, ?, ?)"),
            {head, QByteArray(32, 'h'), huge, kStart}));
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO lan_device_tokens VALUES (?, ?, ?, ?)"),
            {42, QByteArray(32, 'i'), QByteArray(32, 'b'), -1}));
        QVERIFY(test::execSql(QStringLiteral("PRAGMA ignore_check_constraints = OFF")));
        // Issuing goes on beside them; the garbage of the owner's target
        // under another binding goes with the next issue.
        QVERIFY(!tokens.issue(QStringLiteral("learner\x1f1"), credential, QString(), kStart + 1).isEmpty());
    } else if (shape == QLatin1String("garbage key")) {
        QVERIFY(db.setSetting(QStringLiteral("lan_device_token_key"), QStringLiteral("not a key")));
        QVERIFY(tokens.deviceKey(head, first, credential, kStart + 1).isEmpty());
        // The next issue makes a key again; the old tokens stay revoked.
        const QString second = tokens.issue(head, credential, first, kStart + 2);
        QVERIFY(!second.isEmpty() && second != first);
        QVERIFY(!tokens.deviceKey(head, second, credential, kStart + 3).isEmpty());
    } else if (shape == QLatin1String("table dropped")) {
        QVERIFY(test::execSql(QStringLiteral("DROP TABLE lan_device_tokens")));
        QVERIFY(tokens.issue(head, credential, QString(), kStart + 1).isEmpty());
    } else if (shape == QLatin1String("read-only")) {
        QVERIFY(test::execSql(QStringLiteral("PRAGMA query_only = ON")));
        QVERIFY(tokens.issue(head, credential, QString(), kStart + 1).isEmpty());
        QVERIFY(tokens.issue(QStringLiteral("learner\x1f1"), credential, QString(), kStart + 1).isEmpty());
    }
    QCOMPARE(!tokens.deviceKey(head, first, now, kStart + 1000).isEmpty(), firstStillHeld);
    if (tokensKept >= 0)
        QCOMPARE(int(tokens.tokensKept()), tokensKept);
    QVERIFY(tokens.targetsKept() <= 4);
    (void)test::execSql(QStringLiteral("PRAGMA query_only = OFF"));
}

// A try with a device token is judged by that device's own failures alone:
// others' at the target never hold it back, and its own do, from any address.
void TestSignInFailures::deviceFailuresAreTheDevicesOwn()
{
    SignInFailures failures;
    const QString target = QStringLiteral("account\x1fhead");
    const QString device = QStringLiteral("device\x1f") + QString(64, QLatin1Char('a'));
    for (int i = 0; i < SignInFailures::kMaxPerTarget * 3; ++i)
        failures.record(address(i), target, kReal, kStart);
    QVERIFY(failures.blocked(address(100000), target, kReal, kStart + 1));
    QVERIFY(!failures.deviceBlocked(device, kStart + 1));
    QCOMPARE(failures.addressesGuessing(target, kStart + 1), SignInFailures::kMaxPerTarget * 2);
    QVERIFY(failures.targetAtLimit(target, kStart + 1));
    for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i) {
        QVERIFY(!failures.deviceBlocked(device, kStart + 2));
        failures.recordDevice(device, target, kStart + 2);
    }
    QVERIFY(failures.deviceBlocked(device, kStart + 3));
    // The device's failures did not add to the target's count.
    QCOMPARE(failures.addressesGuessing(target, kStart + 3), SignInFailures::kMaxPerTarget * 2);
    // Its own success forgives it.
    failures.forgive(device, target);
    QVERIFY(!failures.deviceBlocked(device, kStart + 4));
    // They age out as an address's do.
    failures.recordDevice(device, target, kStart + 5);
    QVERIFY(!failures.deviceBlocked(device, kStart + 5 + SignInFailures::kWindowSeconds));
}

namespace {

// A desk's clock stepping at random about the true time: set away from
// where it stands by `shortest` to `longest` seconds either way (spread
// evenly over the orders between), put right, suspended (the true time and
// the clock on together by as much) or stepped as the last step again. The
// clock's moves in turn, as `countsAsThePlainRulesCount` spreads them.
QList<qint64> randomClockSteps(quint64 seed, int count, qint64 shortest, qint64 longest)
{
    QRandomGenerator random(seed);
    QList<qint64> steps;
    qint64 away = 0; // how far the clock stands from the true time
    const auto length = [&] {
        return qint64(
            double(shortest) * std::pow(double(longest) / double(shortest), random.generateDouble()));
    };
    while (steps.size() < count) {
        const quint32 kind = random.bounded(8);
        qint64 step = 0;
        if (kind < 2 && away != 0) {
            step = -away; // put right
        } else if (kind == 2) {
            steps.append(length()); // suspended: the true time moves with the clock
            continue;
        } else if (kind == 3 && !steps.isEmpty()) {
            step = steps.last(); // the same step again
        } else {
            step = random.bounded(2) == 0 ? length() : -length();
        }
        away += step;
        steps.append(step);
    }
    return steps;
}

} // namespace

void TestSignInFailures::countsAsThePlainRulesCount_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("addresses"); // and as many devices
    QTest::addColumn<int>("targets");   // the first half that exist, the rest made up
    QTest::addColumn<int>("steps");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>("jumps"); // the clock's moves, spread over the steps
    QTest::addColumn<bool>("tight"); // tables bounded at the keys named: never full, their index crowded
    QTest::addColumn<int>("stepsASecond"); // about

    const qint64 maxSeconds = std::numeric_limits<quint32>::max();
    // Keys with more failures than their place holds, forgiven from among them.
    QTest::newRow("a few keys failing often")
        << quint64(1) << 3 << 4 << 4000 << kStart << QList<qint64>{} << false << 1;
    // Enough keys that the index grows, and keys that go leave places to fill.
    QTest::newRow("many keys, grown and shrunk")
        << quint64(2) << 1500 << 1200 << 30000 << kStart << QList<qint64>{} << false << 20;
    QTest::newRow("many keys in tables bounded at them")
        << quint64(8) << 1500 << 1200 << 30000 << kStart << QList<qint64>{} << true << 20;
    QTest::newRow("nine hours and more between failures")
        << quint64(3) << 40 << 30 << 6000 << kStart << QList<qint64>{20'000, 40'000, 33'000, 100'000, 65'536}
        << false << 1;
    // Days of a clock that runs on: times held as offsets move their base
    // while failures are live.
    QTest::newRow("nine hours of failures and more")
        << quint64(9) << 40 << 30 << 6000 << kStart << QList<qint64>{31'000, 31'500, 31'800} << false << 1;
    QTest::newRow("the clock set back within the window and put right")
        << quint64(4) << 40 << 30 << 6000 << kStart << QList<qint64>{-600, 650, -899, 300} << false << 1;
    QTest::newRow("the clock set back a day and more")
        << quint64(5) << 40 << 30 << 6000 << kStart << QList<qint64>{-86'400, -40'000, -200'000} << false
        << 1;
    // Beyond what an offset from the base reaches, and back within the
    // window of the failures before the step, with keys enough that many
    // fail no more meanwhile: their failures count again.
    QTest::newRow("the clock set ten hours away and put right")
        << quint64(10) << 1500 << 1200 << 6000 << kStart << QList<qint64>{-36'000, 36'000, 36'000, -36'000}
        << false << 20;
    QTest::newRow("the first seconds of the epoch")
        << quint64(6) << 40 << 30 << 6000 << qint64(5) << QList<qint64>{-5, 40'000} << false << 1;
    QTest::newRow("either side of the last second 32 bits of a time hold")
        << quint64(7) << 40 << 30 << 6000 << maxSeconds - 1500 << QList<qint64>{600, 2000} << false << 1;
    // A key's failures on either side of a time whose low 16 bits wrap.
    QTest::newRow("failures either side of a wrap of the low bits")
        << quint64(11) << 40 << 30 << 6000 << (kStart | 0xffff) - 1000 << QList<qint64>{-600, 650, -899, 300}
        << false << 1;

    // A clock stepped at random, again and again, with the failures of a
    // row's whole run within a window of its true time (20 steps a second)
    // or spread over many (one a second): whenever the clock is put right,
    // what failed before its steps counts again as the plain rules count it.
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 3600;
    constexpr qint64 kDay = 86'400;
    constexpr qint64 kYear = 365 * kDay;
    struct Random
    {
        const char *name;
        quint64 seed;
        int addresses;
        int targets;
        qint64 start;
        qint64 shortest;
        qint64 longest;
        bool tight;
        int stepsASecond;
    };
    for (const Random &row : {
             Random{"random steps of minutes", 12, 1500, 1200, kStart, kMinute, kHour, false, 20},
             Random{"random steps of hours", 13, 1500, 1200, kStart, kHour, kDay, false, 20},
             Random{"random steps of days", 14, 1500, 1200, kStart, kDay, 90 * kDay, false, 20},
             Random{"random steps of any length", 15, 1500, 1200, kStart, kMinute, kYear, false, 20},
             Random{"random steps of any length, few keys", 16, 40, 30, kStart, kMinute, kYear, false, 20},
             Random{
                 "random steps of any length, a run of hours", 17, 40, 30, kStart, kMinute, kYear, false, 1},
             Random{"random steps of any length, tables bounded at their keys", 18, 1500, 1200, kStart,
                 kMinute, kYear, true, 20},
             Random{"random steps about the epoch's first second", 19, 40, 30, qint64(100), kMinute, kDay,
                 false, 20},
             Random{"random steps about the last second 32 bits of a time hold", 20, 40, 30, maxSeconds - 600,
                 kMinute, kDay, false, 20},
         }) {
        QTest::newRow(row.name) << row.seed << row.addresses << row.targets << 6000 << row.start
                                << randomClockSteps(row.seed, 24, row.shortest, row.longest) << row.tight
                                << row.stepsASecond;
    }
}

// Whatever the form the tables keep failures in, a table that never fills
// counts, refuses and forgives as the plain rules do, through times far
// apart and a clock stepped either way and put right: no key is held a
// moment longer or freed a moment sooner.
void TestSignInFailures::countsAsThePlainRulesCount()
{
    QFETCH(quint64, seed);
    QFETCH(int, addresses);
    QFETCH(int, targets);
    QFETCH(int, steps);
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, jumps);
    QFETCH(bool, tight);
    QFETCH(int, stepsASecond);

    QRandomGenerator random(seed);
    // Addresses and devices share a table.
    SignInFailures failures(tight ? addresses * 2 : SignInFailures::kMaxAddresses,
        tight ? targets : SignInFailures::kMaxMadeUpTargets);
    PlainFailures plain;
    const auto targetName = [targets](int n) {
        return n < targets / 2 ? QStringLiteral("account\x1freal-%1").arg(n)
                               : QStringLiteral("learner\x1fmade-up-%1").arg(n);
    };
    const auto kindOf = [targets](int n) { return n < targets / 2 ? kReal : kMadeUp; };
    const auto deviceName = [](int n) { return QStringLiteral("device\x1f%1").arg(n); };
    const auto compareAll = [&](qint64 now) {
        for (int a = 0; a < qMin(addresses, 60); ++a) {
            QCOMPARE(failures.deviceBlocked(deviceName(a), now), plain.deviceBlocked(deviceName(a), now));
            for (int t = 0; t < qMin(targets, 20); ++t)
                QCOMPARE(failures.blocked(address(a), targetName(t), kindOf(t), now),
                    plain.blocked(address(a), targetName(t), kindOf(t), now));
        }
        for (int t = 0; t < targets / 2; ++t) {
            QCOMPARE(
                failures.addressesGuessing(targetName(t), now), plain.addressesGuessing(targetName(t), now));
            QCOMPARE(failures.targetAtLimit(targetName(t), now), plain.targetAtLimit(targetName(t), now));
        }
    };

    qint64 now = start;
    QList<std::pair<int, int>> recent;
    for (int step = 0; step < steps; ++step) {
        if (!jumps.isEmpty() && step > 0 && step % (steps / (jumps.size() + 1)) == 0
            && step / (steps / (jumps.size() + 1)) <= jumps.size()) {
            compareAll(now);
            now += jumps.at(step / (steps / (jumps.size() + 1)) - 1);
            compareAll(now);
            if (QTest::currentTestFailed())
                return;
        }
        if (random.bounded(stepsASecond) == 0)
            now += random.bounded(3);
        const quint32 what = random.bounded(20);
        int a = int(random.bounded(addresses));
        int t = int(random.bounded(targets));
        // Most forgivenesses are of a pair that failed lately, as a sign-in
        // after a mistype is.
        if (what >= 16 && !recent.isEmpty() && random.bounded(4) != 0)
            std::tie(a, t) = recent.at(int(random.bounded(qsizetype(recent.size()))));
        else if (what < 16)
            recent.append({a, t});
        if (recent.size() > 64)
            recent.removeFirst();
        const QString target = targetName(t);
        if (what < 13) {
            failures.record(address(a), target, kindOf(t), now);
            plain.record(address(a), target, kindOf(t), now);
        } else if (what < 16) {
            failures.recordDevice(deviceName(a), target, now);
            plain.recordDevice(deviceName(a), target, now);
        } else if (what < 19) {
            failures.forgive(address(a), target);
            plain.forgive(address(a), target);
        } else {
            failures.forgive(deviceName(a), target);
            plain.forgive(deviceName(a), target);
        }
        QCOMPARE(failures.blocked(address(a), target, kindOf(t), now),
            plain.blocked(address(a), target, kindOf(t), now));
        QCOMPARE(failures.deviceBlocked(deviceName(a), now), plain.deviceBlocked(deviceName(a), now));
        QCOMPARE(failures.addressesGuessing(target, now), plain.addressesGuessing(target, now));
        QCOMPARE(failures.targetAtLimit(target, now), plain.targetAtLimit(target, now));
    }
    compareAll(now);
    if (QTest::currentTestFailed())
        return;
}

QTEST_GUILESS_MAIN(TestSignInFailures)
#include "tst_signinfailures.moc"
