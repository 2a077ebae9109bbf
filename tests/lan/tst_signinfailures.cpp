// The portal's record of failed sign-ins stays bounded without letting a
// crowd clear a count: failures of other addresses at other targets never
// push out the count of a target being guessed at, nor of an address that
// has used up its tries, and nobody else is refused for the crowd's sake.
// When a table holds nothing but keys it may not drop, the failures it
// cannot take are counted together and slow everyone it does not hold, while
// a parent or teacher who has not failed still signs in; a key the table
// takes once room comes back brings those failures with it.
#include "core/lan/SignInFailures.h"

#include <QtTest>

using namespace orvanta;

namespace {

constexpr qint64 kStart = 1'780'000'000;

QString address(int n)
{
    return QStringLiteral("10.%1.%2.%3").arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
}

} // namespace

class TestSignInFailures : public QObject
{
    Q_OBJECT

private slots:
    void crowdNeverClearsACount_data();
    void crowdNeverClearsACount();
    void fullTablesKeepEveryHeldKey_data();
    void fullTablesKeepEveryHeldKey();
    void signInsWithTheTablesFull_data();
    void signInsWithTheTablesFull();
    void roomThatComesBackFreesNobody_data();
    void roomThatComesBackFreesNobody();
    void everyAddressOfASlash16IsKept();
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

    const int fill = int(SignInFailures::kMaxTargets / SignInFailures::kMaxPerAddress) + 10;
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
        failures.record(i < SignInFailures::kMaxPerAddress ? firstPhone : secondPhone, head, now);
    now += crowdAfter;
    for (int n = 0; n < crowdAddresses; ++n) {
        for (int i = 0; i < crowdEach; ++i)
            failures.record(address(n), QStringLiteral("learner\x1fmade-up-%1-%2").arg(n).arg(i), now);
    }
    QVERIFY(failures.targetsKept() <= SignInFailures::kMaxTargets);
    QVERIFY(failures.addressesKept() <= SignInFailures::kMaxAddresses);
    const QString late = QStringLiteral("192.168.1.52");
    if (oneMoreAfter)
        failures.record(late, head, now);
    if (forgiveOneAfter)
        failures.forgive(late, head);

    QCOMPARE(failures.blocked(QStringLiteral("192.168.1.99"), head, now), targetBlocked);
    QCOMPARE(failures.blocked(firstPhone, QStringLiteral("account\x1fown"), now), phoneBlocked);
    // Nobody else is refused for the crowd's sake: a fresh phone at another
    // account, nor the crowd's own addresses that failed less than the limit.
    QVERIFY(!failures.blocked(QStringLiteral("192.168.1.99"), QStringLiteral("account\x1fteacher"), now));
    if (crowdEach > 0 && crowdEach < SignInFailures::kMaxPerAddress)
        QVERIFY(!failures.blocked(address(crowdAddresses - 1), QStringLiteral("account\x1fteacher"), now));
    // Once the window has passed since the head's last failure, she is free.
    QVERIFY(!failures.blocked(QStringLiteral("192.168.1.99"), head, now + SignInFailures::kWindowSeconds));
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
                now);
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
    QTest::addColumn<bool>("overflowHot"); // a fresh phone at a fresh account is slowed as well

    const int limit = SignInFailures::kMaxPerTarget;
    const int own = SignInFailures::kMaxPerAddress;
    const int many = int(kSmall) * 8;
    // The attack of the report: the crowd gives every made-up learner as
    // many failures as the head's account has, from addresses that each use
    // up their tries, so that no key in either table has fewer; both tables
    // end full of keys at their limits.
    QTest::newRow("crowd matches the head's count") << limit << many << limit << own << false << true;
    QTest::newRow("crowd goes over the head's count") << limit << many << limit * 2 << own << false << true;
    // Keys under their limits give way, the weakest first: the crowd's own.
    QTest::newRow("crowd of single failures") << limit << many << 1 << 1 << false << false;
    QTest::newRow("nine kept, the tenth slows") << limit - 1 << many << 1 << 1 << true << false;
    // The crowd fills the tables before the head's account is tried: her
    // failures go to the overflow count, which slows her account and every
    // other key the tables do not hold.
    QTest::newRow("head's count after the tables filled") << 0 << many << limit << own << true << true;
    QTest::newRow("no crowd") << limit << 0 << 0 << 1 << false << false;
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
    QFETCH(bool, overflowHot);
    const QString head = QStringLiteral("account\x1fhead");
    const QString teacher = QStringLiteral("account\x1fteacher");
    const QString firstPhone = QStringLiteral("192.168.1.50");
    SignInFailures failures(kSmall, kSmall);
    qint64 now = kStart;
    for (int i = 0; i < atHead; ++i)
        failures.record(
            i < SignInFailures::kMaxPerAddress ? firstPhone : QStringLiteral("192.168.1.51"), head, now);
    now += 5;
    int next = 0;
    crowdFails(failures, crowdTargets, crowdEach, perAddress, now, &next);
    if (restAfter) {
        for (int i = atHead; i < SignInFailures::kMaxPerTarget; ++i)
            failures.record(QStringLiteral("192.168.1.%1").arg(60 + i), head, now);
    }
    QVERIFY(failures.addressesKept() <= kSmall);
    QVERIFY(failures.targetsKept() <= kSmall);
    QCOMPARE(failures.addressOverflowKept() > 0, overflowHot);

    const QString fresh = QStringLiteral("192.168.1.99");
    QVERIFY(failures.blocked(fresh, head, now));
    QCOMPARE(failures.blocked(firstPhone, QStringLiteral("account\x1fown"), now),
        atHead >= SignInFailures::kMaxPerAddress || overflowHot);
    // Every address of the crowd that used up its tries stays refused.
    for (int n = 0; perAddress == SignInFailures::kMaxPerAddress && n < next; ++n)
        QVERIFY2(failures.blocked(address(n), teacher, now), qPrintable(address(n)));
    QCOMPARE(failures.blocked(fresh, teacher, now), overflowHot);
    // Slowed, not freed: one try at the head's account once the retry time
    // has passed, and the count stands after it.
    const qint64 retry = now + SignInFailures::kTargetRetrySeconds;
    QVERIFY(!failures.blocked(fresh, head, retry));
    QVERIFY(!failures.blocked(fresh, teacher, retry));
    failures.record(fresh, head, retry);
    QVERIFY(failures.blocked(QStringLiteral("192.168.1.98"), head, retry));
    // Once the window has passed, everyone is free and the tables take keys.
    now = retry + SignInFailures::kWindowSeconds;
    QVERIFY(!failures.blocked(firstPhone, head, now));
    const qsizetype overflowKept = failures.addressOverflowKept() + failures.targetOverflowKept();
    failures.record(fresh, teacher, now);
    QCOMPARE(failures.addressOverflowKept() + failures.targetOverflowKept(), overflowKept);
}

void TestSignInFailures::signInsWithTheTablesFull_data()
{
    QTest::addColumn<int>("overflowBefore"); // failures of the crowd the tables could not take
    QTest::addColumn<int>("mistypes");       // the user's own wrong passwords before the right one
    QTest::addColumn<bool>("refusedAtOnce"); // the first try is refused
    QTest::addColumn<bool>("refusedAfterMistypes");

    const int limit = SignInFailures::kMaxPerAddress;
    QTest::newRow("right password") << 0 << 0 << false << false;
    QTest::newRow("one mistype") << 0 << 1 << false << false;
    QTest::newRow("as many mistypes as the limit") << 0 << limit << false << true;
    QTest::newRow("crowd short of the overflow limit, one mistype") << limit - 2 << 1 << false << false;
    // The cost the overflow asks of everyone the tables do not hold: while
    // the crowd keeps failing, one try per retry time among them all.
    QTest::newRow("crowd at the overflow limit") << limit << 0 << true << true;
}

// Both tables full of keys at their limits. Each sign-in is counted as a
// failure until its password is checked, as the portal does with staff, and
// forgiven once it succeeds.
void TestSignInFailures::signInsWithTheTablesFull()
{
    QFETCH(int, overflowBefore);
    QFETCH(int, mistypes);
    QFETCH(bool, refusedAtOnce);
    QFETCH(bool, refusedAfterMistypes);
    // Twice the addresses, so that the crowd fills both tables exactly.
    SignInFailures failures(kSmall * 2, kSmall);
    qint64 now = kStart;
    int next = 0;
    crowdFails(
        failures, int(kSmall), SignInFailures::kMaxPerTarget, SignInFailures::kMaxPerAddress, now, &next);
    QCOMPARE(failures.addressesKept(), kSmall * 2);
    QCOMPARE(failures.targetsKept(), kSmall);
    QCOMPARE(failures.addressOverflowKept() + failures.targetOverflowKept(), 0);
    now += 1;
    for (int i = 0; i < overflowBefore; ++i)
        failures.record(address(100000 + i),
            QStringLiteral("learner\x1f"
                           "late-%1")
                .arg(i),
            now);

    // Parents and teachers who have not failed sign in one after another:
    // none is refused for the others' sake.
    for (int user = 0; user < 50 && overflowBefore == 0; ++user) {
        const QString phone = QStringLiteral("192.168.7.%1").arg(user);
        const QString account = QStringLiteral("account\x1fteacher-%1").arg(user);
        QVERIFY(!failures.blocked(phone, account, now));
        failures.record(phone, account, now);
        failures.forgive(phone, account);
    }
    const QString phone = QStringLiteral("192.168.8.1");
    const QString account = QStringLiteral("account\x1fteacher");
    QCOMPARE(failures.blocked(phone, account, now), refusedAtOnce);
    for (int i = 0; i < mistypes; ++i)
        failures.record(phone, account, now);
    QCOMPARE(failures.blocked(phone, account, now), refusedAfterMistypes);
    QVERIFY(!failures.blocked(phone, account, now + SignInFailures::kOverflowRetrySeconds));
}

void TestSignInFailures::roomThatComesBackFreesNobody_data()
{
    QTest::addColumn<bool>("byAddress"); // the phone's own count, else the head's account's from fresh phones
    QTest::addColumn<int>("shortOfLimit"); // how far short of its limit it fails while there is no room

    QTest::newRow("address at its limit") << true << 0;
    QTest::newRow("target at its limit") << false << 0;
    QTest::newRow("address one short, the limit after room came") << true << 1;
    QTest::newRow("target one short, the limit after room came") << false << 1;
}

// Both tables full of the crowd's keys at their limits; a phone (or the
// head's account) fails up to its limit and, finding no room, is counted in
// the overflow. Once the crowd's failures age, room comes back: the phone's
// next failure takes a key of its own, which used to start its count afresh
// and gave it its limit of guesses again.
void TestSignInFailures::roomThatComesBackFreesNobody()
{
    QFETCH(bool, byAddress);
    QFETCH(int, shortOfLimit);
    const QString head = QStringLiteral("account\x1fhead");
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
                         : head;
    };
    for (int i = 0; i < limit - shortOfLimit; ++i)
        failures.record(from(i), at(i), failedAt);
    QVERIFY(failures.addressOverflowKept() + failures.targetOverflowKept() > 0);

    // The crowd has aged; the overflow lets a try through (at the limit, a
    // retry time after its latest failure), and that try fails.
    const qint64 roomBack = crowdAt + SignInFailures::kWindowSeconds;
    const qint64 tryAt = qMax(roomBack, failedAt + SignInFailures::kOverflowRetrySeconds);
    QVERIFY(!failures.blocked(from(limit), at(limit), tryAt));
    failures.record(from(limit), at(limit), tryAt);
    QVERIFY(byAddress ? failures.addressesKept() > 0 : failures.targetsKept() > 0);

    // Held as if the table had always had room: the phone refused until its
    // failures age, the account slowed to one try per retry time.
    const QString fresh = QStringLiteral("192.168.3.1");
    const QString teacher = QStringLiteral("account\x1fteacher");
    if (byAddress) {
        QVERIFY(failures.blocked(phone, teacher, tryAt + SignInFailures::kTargetRetrySeconds));
        QVERIFY(!failures.blocked(phone, teacher, failedAt + SignInFailures::kWindowSeconds + 1));
    } else {
        QVERIFY(failures.blocked(fresh, head, tryAt + SignInFailures::kTargetRetrySeconds - 1));
        QVERIFY(!failures.blocked(fresh, head, tryAt + SignInFailures::kTargetRetrySeconds));
    }
    // Nobody else is held for it.
    QVERIFY(!failures.blocked(fresh, teacher, tryAt + SignInFailures::kOverflowRetrySeconds));
}

// A crowd of every address of an IPv4 /16, each at its limit, is kept whole:
// each of them stays refused and the overflow count stays untouched.
void TestSignInFailures::everyAddressOfASlash16IsKept()
{
    SignInFailures failures;
    const qint64 now = kStart;
    for (int n = 0; n < 65536; ++n) {
        for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
            failures.record(address(n), QStringLiteral("learner\x1f%1").arg(n % 4096), now);
    }
    QCOMPARE(failures.addressesKept(), qsizetype(65536));
    QCOMPARE(failures.addressOverflowKept(), 0);
    for (int n = 0; n < 65536; n += 97)
        QVERIFY(failures.blocked(address(n), QStringLiteral("account\x1fown"), now));
}

QTEST_GUILESS_MAIN(TestSignInFailures)
#include "tst_signinfailures.moc"
