// The sign-in failure tables' own times attacked from outside. A key keeps
// the high bits of its first failure's time beside its own bits and the low
// 16 bits of each failure's: a key's failures straddling a wrap of the low
// bits, its first failure not its earliest, a day between two of them, a
// clock typed a century wrong, a full table's overflow list thinned by
// forgiveness and searched at a stepped clock, and the school's whole roll
// of targets failing; through the real portal on 127.0.0.1 and ::1 too.
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SignInFailures.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace attack_signin_times {

constexpr qint64 kStart = 1'780'000'000;
// The low 16 bits of a time wrap six seconds after this.
constexpr qint64 kBeforeWrap = (kStart | 0xffff) - 5;
// A year typed 2206 for 2026: past the last second 32 bits of a time hold.
constexpr qint64 kTypedCentury = 7'452'518'400;
constexpr qint64 kLastOf32Bits = 0xffff'ffffLL;
constexpr qint64 kWindow = SignInFailures::kWindowSeconds;
constexpr auto kReal = SignInFailures::Target::Existing;
constexpr auto kMadeUp = SignInFailures::Target::MadeUp;

// What the tables tell at a moment: whether the target is at its limit,
// whether a fresh address is refused at it (one try a minute after its
// latest failure), and whether the phone that failed is refused elsewhere.
struct Check
{
    qint64 at;
    bool atLimit;
    bool heldForOthers;
    bool phoneHeld;
};

} // namespace attack_signin_times

namespace ast = attack_signin_times;

Q_DECLARE_METATYPE(QList<ast::Check>)

class TestAttackSignInTimes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aKeysTimesReadBackWhateverTheClockDid_data();
    void aKeysTimesReadBackWhateverTheClockDid();
    void overflowHoldsItsOwnThroughRemovalsAndSteps_data();
    void overflowHoldsItsOwnThroughRemovalsAndSteps();
    void roomComesWithTheTimeThatPassed_data();
    void roomComesWithTheTimeThatPassed();
    void aMadeUpNameIsHeldAsARealOne_data();
    void aMadeUpNameIsHeldAsARealOne();
    void theSchoolsWholeRollKeepsItsOwnCounts_data();
    void theSchoolsWholeRollKeepsItsOwnCounts();
    void thePortalHoldsAPhoneWhateverTheClockDid_data();
    void thePortalHoldsAPhoneWhateverTheClockDid();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestAttackSignInTimes::init()
{
    if (!QByteArray(QTest::currentTestFunction()).startsWith("thePortal"))
        return;
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    (void)m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInTimes::cleanup()
{
    Clock::reset();
    m_server.reset();
    m_env.reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSignInTimes::aKeysTimesReadBackWhateverTheClockDid_data()
{
    using ast::Check;
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>("failures"); // where the clock stood for each of the phone's failures
    QTest::addColumn<QList<Check>>("checks");

    const QList<qint64> tenRunning{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("ten straddling a wrap of the low bits, the clock running")
        << ast::kBeforeWrap << tenRunning
        << QList<Check>{{39, true, true, true}, {70, true, false, true}, {905, false, false, false}};
    // The first failure is after the wrap and the rest before it: the key's
    // high bits are those of a time later than most of its failures.
    QTest::newRow("the first after the wrap, the clock set back across it")
        << ast::kBeforeWrap << QList<qint64>{10, 11, 0, 1, 2, 3, 4, 5, 6, 7}
        << QList<Check>{{40, true, true, true}, {71, true, false, true}, {900, false, false, true},
               {908, false, false, false}};
    QTest::newRow("the first before the wrap, the clock set forward across it and back")
        << ast::kBeforeWrap << QList<qint64>{0, 800, 1, 2, 3, 799, 4, 5, 6, 7}
        << QList<Check>{{820, true, true, true}, {861, true, false, true}, {901, false, false, true},
               {1699, false, false, false}};
    // As far apart as a window lets a key's failures lie, either side of
    // the first.
    QTest::newRow("the first in the middle, the others half a window either side")
        << kStart << QList<qint64>{0, -450, 449, -450, 449, -450, 449, -450, 449, -450}
        << QList<Check>{{0, true, true, true}, {450, false, false, true}, {-451, true, true, true},
               {-452, false, false, true}};
    // A day between two failures: the first has aged at the second's time,
    // so no time of the key lies farther from another than a window.
    QTest::newRow("a day after five, then put right")
        << kStart << QList<qint64>{0, 1, 2, 3, 4, 86'400}
        << QList<Check>{{30, false, false, false}, {86'430, false, false, false}};
    QTest::newRow("a day before five, then put right")
        << kStart << QList<qint64>{-86'400, 0, 1, 2, 3, 4}
        << QList<Check>{{30, false, false, true}, {-86'390, false, false, false}};
    QTest::newRow("five, a day back for one, then five more put right")
        << kStart << QList<qint64>{0, 1, 2, 3, 4, -86'400, 10, 11, 12, 13}
        << QList<Check>{{30, false, false, false}, {-86'390, false, false, false}};
    QTest::newRow("the first seconds of the epoch, the clock set back to before it")
        << qint64(3) << QList<qint64>{0, -5, -4, -3, -2, -1, 1, 2, 3, 4}
        << QList<Check>{{30, true, true, true}, {906, false, false, false}};
    QTest::newRow("ten straddling the last second 32 bits of a time hold")
        << ast::kLastOf32Bits - 4 << tenRunning
        << QList<Check>{{39, true, true, true}, {66, true, true, true}, {70, true, false, true},
               {905, false, false, false}};
    QTest::newRow("a year typed 2206 for 2026")
        << ast::kTypedCentury << tenRunning
        << QList<Check>{{39, true, true, true}, {70, true, false, true}, {905, false, false, false}};
}

// One phone fails at an account from the clocks given, a second phone
// beside it from each clock too; at each check the account and the phone
// are held back as their own times hold them, and a fresh address is not.
void TestAttackSignInTimes::aKeysTimesReadBackWhateverTheClockDid()
{
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, failures);
    QFETCH(QList<ast::Check>, checks);
    SignInFailures tables;
    const QString phone = QStringLiteral("192.168.1.50");
    const QString head = QStringLiteral("account\x1fhead");
    for (int i = 0; i < failures.size(); ++i) {
        tables.record(phone, head, ast::kReal, start + failures.at(i));
        // Another key's failures at the same clock: a table keeps no time of
        // its own that they could move.
        tables.record(QStringLiteral("192.168.2.%1").arg(i), QStringLiteral("learner\x1fnobody-%1").arg(i),
            ast::kMadeUp, start + failures.at(i));
    }
    const QString fresh = QStringLiteral("192.168.3.1");
    for (const ast::Check &check : checks) {
        const qint64 now = start + check.at;
        const QByteArray at = QByteArray::number(check.at);
        QVERIFY2(tables.targetAtLimit(head, now) == check.atLimit, at.constData());
        QVERIFY2(tables.blocked(fresh, head, ast::kReal, now) == check.heldForOthers, at.constData());
        QVERIFY2(tables.blocked(phone, QStringLiteral("account\x1fown"), ast::kReal, now) == check.phoneHeld,
            at.constData());
        QVERIFY2(!tables.blocked(fresh, QStringLiteral("account\x1fown"), ast::kReal, now), at.constData());
        if (check.atLimit)
            QCOMPARE(tables.addressesGuessing(head, now), 1);
    }
}

void TestAttackSignInTimes::overflowHoldsItsOwnThroughRemovalsAndSteps_data()
{
    QTest::addColumn<qint64>(
        "newcomerAt"); // where the clock stands for a crowd's newcomers, from the phone's
    QTest::addColumn<bool>("othersForgiven"); // the list's other failures forgiven first
    QTest::addColumn<int>("newcomers");       // one-time addresses, fewer than fill the list
    QTest::addColumn<int>("tries");           // each newcomer's failures

    QTest::newRow("others forgiven, no newcomer") << qint64(0) << true << 0 << 1;
    QTest::newRow("others forgiven, newcomers at their limit at the same clock")
        << qint64(0) << true << 100 << 5;
    QTest::newRow("newcomers at their limit, the clock set back within the window")
        << qint64(-600) << false << 100 << 5;
    QTest::newRow("newcomers at their limit, the clock set forward within the window")
        << qint64(600) << false << 100 << 5;
    // Before the room clock, each of these dropped the crowd's keys or the
    // list's failures by the stepped clock.
    QTest::newRow("newcomers, the clock set forward past the window") << qint64(1000) << false << 100 << 1;
    QTest::newRow("others forgiven, newcomers at their limit, the clock set back past the window")
        << qint64(-1000) << true << 100 << 5;
    QTest::newRow("newcomers at their limit, the clock set forward past the window")
        << qint64(1000) << false << 100 << 5;
    QTest::newRow("newcomers at their limit, the clock set forward a day")
        << qint64(86'400) << false << 100 << 5;
}

// A crowd holds a bounded table of addresses full, each at its limit; the
// phone fails five times and is kept in the overflow list, between others'
// failures (the list's earliest and latest). After forgiveness thins the
// list and newcomers come at a clock stepped away (in no time: the steady
// time stands still), the clock is put right half a minute after the
// phone's failures: the phone and the crowd are held by their own
// failures, as the plain rules hold them.
void TestAttackSignInTimes::overflowHoldsItsOwnThroughRemovalsAndSteps()
{
    QFETCH(qint64, newcomerAt);
    QFETCH(bool, othersForgiven);
    QFETCH(int, newcomers);
    QFETCH(int, tries);
    constexpr int kBound = 32;
    SignInFailures tables(kBound, kBound);
    const auto fails = [&](const QString &address, int count, qint64 at) {
        for (int i = 0; i < count; ++i)
            tables.record(address, QStringLiteral("learner\x1fx%1").arg(i), ast::kMadeUp, at, kStart);
    };
    for (int n = 0; n < kBound; ++n)
        fails(QStringLiteral("10.0.0.%1").arg(n), SignInFailures::kMaxPerAddress, kStart);
    QCOMPARE(tables.addressesKept(), qsizetype(kBound));
    fails(QStringLiteral("10.0.1.1"), 1, kStart - 300);
    const QString phone = QStringLiteral("192.168.1.50");
    fails(phone, SignInFailures::kMaxPerAddress, kStart);
    fails(QStringLiteral("10.0.1.2"), 1, kStart + 300);
    QCOMPARE(tables.addressOverflowKept(), qsizetype(SignInFailures::kMaxPerAddress + 2));
    const QString own = QStringLiteral("account\x1fown");
    QVERIFY(tables.blocked(phone, own, ast::kReal, kStart));
    if (othersForgiven) {
        tables.forgive(QStringLiteral("10.0.1.1"), QStringLiteral("learner\x1fx0"));
        tables.forgive(QStringLiteral("10.0.1.2"), QStringLiteral("learner\x1fx0"));
        QCOMPARE(tables.addressOverflowKept(), qsizetype(SignInFailures::kMaxPerAddress));
    }
    for (int n = 0; n < newcomers; ++n)
        fails(QStringLiteral("10.1.0.%1").arg(n), tries, kStart + newcomerAt);

    const qint64 putRight = kStart + 30;
    QVERIFY2(tables.blocked(phone, own, ast::kReal, putRight), "the phone let go");
    QVERIFY2(tables.blocked(QStringLiteral("10.0.0.7"), own, ast::kReal, putRight), "the crowd let go");
    // Nobody else is held for the phone's sake.
    QVERIFY(!tables.blocked(QStringLiteral("192.168.1.51"), own, ast::kReal, putRight));
}

void TestAttackSignInTimes::roomComesWithTheTimeThatPassed_data()
{
    QTest::addColumn<qint64>("wall");   // the wall clock's move before the newcomer
    QTest::addColumn<qint64>("steady"); // the steady time's, or none given
    QTest::addColumn<bool>("room");     // the crowd's keys give way

    const qint64 none = SignInFailures::kNoSteadyTime;
    QTest::newRow("a window passed") << qint64(1000) << qint64(1000) << true;
    QTest::newRow("a day passed") << qint64(86'400) << qint64(86'400) << true;
    QTest::newRow("stepped forward past the window in no time") << qint64(1000) << qint64(0) << false;
    QTest::newRow("stepped back past the window in no time") << qint64(-1000) << qint64(0) << false;
    QTest::newRow("stepped back a day in no time") << qint64(-86'400) << qint64(0) << false;
    QTest::newRow("stepped forward a day in ten minutes") << qint64(86'400) << qint64(600) << false;
    QTest::newRow("stepped forward a day in a window") << qint64(86'400) << qint64(900) << true;
    QTest::newRow("set back a day while a window passed") << qint64(-86'400) << qint64(1000) << true;
    // A wall clock within a minute of the steady time's line is the line:
    // its drift is no step.
    QTest::newRow("a window passed, the wall clock 50 s ahead") << qint64(920) << qint64(870) << true;
    QTest::newRow("most of a window passed, the wall clock 130 s ahead")
        << qint64(1000) << qint64(870) << false;
    // A steady time that went back is none: the wall clock alone judges.
    QTest::newRow("the steady time went back") << qint64(1000) << qint64(-10) << true;
    // Within the window the crowd's keys are live by either clock.
    QTest::newRow("ten minutes passed") << qint64(600) << qint64(600) << false;
    QTest::newRow("no steady time, stepped forward past the window") << qint64(1000) << none << true;
    QTest::newRow("no steady time, stepped back past the window") << qint64(-1000) << none << true;
}

// A crowd holds a bounded table full, each at its limit; the wall clock and
// the steady time move as the row moves them and a newcomer fails: the
// crowd's keys give way only to time that passed (or by the wall clock
// alone, where no steady time is given), and otherwise the newcomer is kept
// in the overflow list.
void TestAttackSignInTimes::roomComesWithTheTimeThatPassed()
{
    QFETCH(qint64, wall);
    QFETCH(qint64, steady);
    QFETCH(bool, room);
    constexpr int kBound = 32;
    const bool given = steady != SignInFailures::kNoSteadyTime;
    const qint64 steadyStart = 5'000;
    SignInFailures tables(kBound, kBound);
    for (int n = 0; n < kBound; ++n) {
        for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
            tables.record(QStringLiteral("10.0.0.%1").arg(n), QStringLiteral("learner\x1fx%1").arg(i),
                ast::kMadeUp, kStart, given ? steadyStart : steady);
    }
    tables.record(QStringLiteral("10.1.0.1"), QStringLiteral("learner\x1fy"), ast::kMadeUp, kStart + wall,
        given ? steadyStart + steady : steady);
    QCOMPARE(tables.addressOverflowKept(), qsizetype(room ? 0 : 1));
    // What aged went whole: the newcomer alone is left.
    QCOMPARE(tables.addressesKept(), qsizetype(room ? 1 : kBound));
}

void TestAttackSignInTimes::aMadeUpNameIsHeldAsARealOne_data()
{
    QTest::addColumn<qint64>("wall");   // the wall clock's move before the crowd's newcomers
    QTest::addColumn<qint64>("steady"); // the steady time's
    QTest::addColumn<qint64>("tried");  // where the clock stands for the guesser's next try
    QTest::addColumn<bool>("held");

    QTest::newRow("stepped forward past the window, put right")
        << qint64(1000) << qint64(0) << qint64(30) << true;
    QTest::newRow("stepped back past the window, put right")
        << qint64(-1000) << qint64(0) << qint64(30) << true;
    QTest::newRow("stepped forward a day, put right") << qint64(86'400) << qint64(0) << qint64(30) << true;
    QTest::newRow("a window passed") << qint64(1000) << qint64(1000) << qint64(1000) << false;
}

// A crowd fills the made-up names' table with names at their limit; a
// guesser brings a made-up name and a real one to theirs. The wall clock
// steps, the crowd's newcomers fail there, the clock is put right: the
// made-up name is held exactly as the real one (whose table never drops a
// key), so that nobody tells them apart by what a step left of them.
void TestAttackSignInTimes::aMadeUpNameIsHeldAsARealOne()
{
    QFETCH(qint64, wall);
    QFETCH(qint64, steady);
    QFETCH(qint64, tried);
    QFETCH(bool, held);
    constexpr int kBound = 32;
    constexpr qint64 kSteady = 5'000;
    SignInFailures tables(1 << 16, kBound);
    int next = 0;
    const auto tenAt = [&](const QString &target, SignInFailures::Target kind, qint64 at, qint64 steadyAt) {
        for (int i = 0; i < SignInFailures::kMaxPerTarget; ++i, ++next)
            tables.record(
                QStringLiteral("10.%1.%2.%3").arg(next >> 16 & 255).arg(next >> 8 & 255).arg(next & 255),
                target, kind, at, steadyAt);
    };
    for (int n = 0; n < kBound - 1; ++n)
        tenAt(QStringLiteral("learner\x1fcrowd-%1").arg(n), ast::kMadeUp, kStart, kSteady);
    const QString madeUp = QStringLiteral("learner\x1fguessed");
    const QString real = QStringLiteral("account\x1fhead");
    tenAt(madeUp, ast::kMadeUp, kStart, kSteady);
    tenAt(real, ast::kReal, kStart, kSteady);
    QCOMPARE(tables.madeUpTargetsKept(), qsizetype(kBound));
    for (int n = 0; n < 100; ++n)
        tenAt(QStringLiteral("learner\x1fnewcomer-%1").arg(n), ast::kMadeUp, kStart + wall, kSteady + steady);

    const QString fresh = QStringLiteral("192.168.7.7");
    const qint64 now = kStart + tried;
    QCOMPARE(tables.blocked(fresh, real, ast::kReal, now), held);
    QCOMPARE(tables.blocked(fresh, madeUp, ast::kMadeUp, now), held);
}

void TestAttackSignInTimes::theSchoolsWholeRollKeepsItsOwnCounts_data()
{
    QTest::addColumn<QList<qint64>>("steps"); // the clock's steps while the roll fails, in turn

    QTest::newRow("the clock running") << QList<qint64>{};
    QTest::newRow("the clock set back ten hours and put right") << QList<qint64>{-36'000, 36'000};
    QTest::newRow("the clock set forward a day and put right") << QList<qint64>{86'400, -86'400};
}

// Every learner of a large school (20,000) and its staff (400) fail once
// from an address of their own, a few of them nine times more, while the
// clock steps: every target of the roll keeps its own count, and the table
// of targets that exist keeps them all, none dropped for the crowd's size.
void TestAttackSignInTimes::theSchoolsWholeRollKeepsItsOwnCounts()
{
    QFETCH(QList<qint64>, steps);
    constexpr int kRoll = 20'400;
    SignInFailures tables;
    const auto target = [](int n) {
        return n < 20'000 ? QStringLiteral("learner\x1f%1").arg(n)
                          : QStringLiteral("account\x1fstaff-%1").arg(n);
    };
    const auto from = [](int n) {
        return QStringLiteral("10.%1.%2.%3").arg(n >> 16 & 255).arg(n >> 8 & 255).arg(n & 255);
    };
    qint64 now = kStart;
    for (int n = 0; n < kRoll; ++n)
        tables.record(from(n), target(n), ast::kReal, now + n / 100);
    for (const qint64 step : steps) {
        for (int n = 0; n < 50; ++n)
            tables.record(from(kRoll + n), target(n * 7 + 1), ast::kReal, kStart + step);
    }
    now = kStart + kRoll / 100 + 10;
    // Every hundredth target fails nine times more, now.
    for (int n = 0; n < kRoll; n += 100) {
        for (int i = 1; i < SignInFailures::kMaxPerTarget; ++i)
            tables.record(from(kRoll + 100 + i), target(n), ast::kReal, now);
    }
    QCOMPARE(tables.targetsKept(), qsizetype(kRoll));
    for (int n = 0; n < kRoll; ++n) {
        QVERIFY2(tables.targetAtLimit(target(n), now) == (n % 100 == 0), qPrintable(target(n)));
        QVERIFY2(tables.blocked(QStringLiteral("192.168.9.9"), target(n), ast::kReal, now) == (n % 100 == 0),
            qPrintable(target(n)));
    }
}

void TestAttackSignInTimes::thePortalHoldsAPhoneWhateverTheClockDid_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>(
        "failures");                    // where the clock stood for each of the phone's wrong passwords
    QTest::addColumn<qint64>("others"); // where it stood for another phone's, after them
    QTest::addColumn<qint64>("tried");  // where it stands for the phone's right password
    QTest::addColumn<int>("status");

    const QList<qint64> five{0, 1, 2, 3, 4};
    QTest::newRow("IPv4, five across a wrap of the low bits")
        << "127.0.0.21" << ast::kBeforeWrap << five << qint64(5) << qint64(30) << 401;
    QTest::newRow("IPv6, five across a wrap of the low bits")
        << "::1" << ast::kBeforeWrap << five << qint64(5) << qint64(30) << 401;
    QTest::newRow("IPv4, the first not the earliest, across the wrap")
        << "127.0.0.22" << ast::kBeforeWrap << QList<qint64>{10, 0, 1, 2, 3} << qint64(11) << qint64(40)
        << 401;
    QTest::newRow("IPv6, another phone's failure an hour back, then put right")
        << "::1" << kStart << five << qint64(-3600) << qint64(30) << 401;
    QTest::newRow("IPv4, another phone's failure a day ahead, then put right")
        << "127.0.0.23" << kStart << five << qint64(86'400) << qint64(30) << 401;
    QTest::newRow("IPv4, let in a window after its last failure")
        << "127.0.0.24" << kStart << five << qint64(5) << qint64(4 + ast::kWindow) << 200;
    QTest::newRow("IPv4, a year typed 2206 for 2026")
        << "127.0.0.25" << ast::kTypedCentury << five << qint64(5) << qint64(30) << 401;
}

// A phone mistypes the head's password five times at the real portal while
// the desk's clock stands where the row puts it; another phone fails after
// it at its own clock; then the head's right password from the phone is
// refused until a window after the phone's own failures.
void TestAttackSignInTimes::thePortalHoldsAPhoneWhateverTheClockDid()
{
    QFETCH(QString, phone);
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, failures);
    QFETCH(qint64, others);
    QFETCH(qint64, tried);
    QFETCH(int, status);
    using namespace orvanta::test::signin;
    const quint16 port = m_server->serverPort();
    const auto at = [](qint64 seconds) { Clock::setFixed(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)); };
    for (const qint64 offset : failures) {
        at(start + offset);
        QCOMPARE(
            signInFrom(port, phone, staff(QStringLiteral("head"), QStringLiteral("guess")), 20000).status,
            401);
    }
    at(start + others);
    QCOMPARE(signInFrom(port, QStringLiteral("127.0.0.99"),
                 staff(QStringLiteral("nobody"), QStringLiteral("guess")), 20000)
                 .status,
        401);
    at(start + tried);
    QCOMPARE(
        signInFrom(port, phone, staff(QStringLiteral("head"), QStringLiteral("Head#2026")), 20000).status,
        status);
}

QTEST_GUILESS_MAIN(TestAttackSignInTimes)
#include "tst_attacksignintimes.moc"
