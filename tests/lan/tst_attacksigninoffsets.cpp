// The compact sign-in failure tables attacked from outside through the
// desk's clock: they keep 16 bits of a failure's time (beside the high bits
// of one time of its key), while the plain rules keep every failure's own
// time. A clock stepped far away, once or many times, and put right within
// the window (a dead clock battery's boot before the time service answers,
// a hand set wrong and corrected) finds the failures of before the steps
// counting again under the plain rules.
#include "core/lan/SignInFailures.h"

#include <QtTest>

using namespace orvanta;

namespace {

constexpr qint64 kStart = 1'780'000'000;
constexpr auto kReal = SignInFailures::Target::Existing;
constexpr auto kMadeUp = SignInFailures::Target::MadeUp;

} // namespace

class TestAttackSignInOffsets : public QObject
{
    Q_OBJECT

private slots:
    void clockSteppedAwayAndPutRightCountsAsBefore_data();
    void clockSteppedAwayAndPutRightCountsAsBefore();
    void fullTableSteppedAwayAndPutRightCountsAsBefore_data();
    void fullTableSteppedAwayAndPutRightCountsAsBefore();
};

void TestAttackSignInOffsets::clockSteppedAwayAndPutRightCountsAsBefore_data()
{
    QTest::addColumn<QList<qint64>>("steps"); // where the clock stands for a failure elsewhere, in turn

    QTest::newRow("set back an hour") << QList<qint64>{-3600};
    QTest::newRow("set forward an hour") << QList<qint64>{3600};
    // Beyond what a time's 16-bit offset from the base reaches.
    QTest::newRow("set back ten hours") << QList<qint64>{-36'000};
    QTest::newRow("set forward ten hours") << QList<qint64>{36'000};
    QTest::newRow("set back a day") << QList<qint64>{-86'400};
    QTest::newRow("set forward a year") << QList<qint64>{365 * 86'400};
    QTest::newRow("set back ten hours, then forward a day") << QList<qint64>{-36'000, 86'400};
    QTest::newRow("set back ten hours, then ten more") << QList<qint64>{-36'000, -72'000};
    QTest::newRow("set back ten hours, forward a day, back a year")
        << QList<qint64>{-36'000, 86'400, -365 * 86'400};
    QTest::newRow("ten hours ahead and behind in turn, five times")
        << QList<qint64>{36'000, -36'000, 36'000, -36'000, 36'000, -36'000, 36'000, -36'000, 36'000, -36'000};
}

// A phone fails five times and a target ten, the clock steps away and
// another phone fails at a made-up name and at an account there, the clock
// is put right half a minute after the failures: the phone and the target
// are still held back, as the plain rules hold them by their own times.
void TestAttackSignInOffsets::clockSteppedAwayAndPutRightCountsAsBefore()
{
    QFETCH(QList<qint64>, steps);
    SignInFailures failures;
    const QString guesser = QStringLiteral("192.168.1.50");
    const QString second = QStringLiteral("fd00::51");
    const QString head = QStringLiteral("account\x1fhead");
    for (int i = 0; i < SignInFailures::kMaxPerTarget; ++i)
        failures.record(i < SignInFailures::kMaxPerAddress ? guesser : second, head, kReal, kStart);
    QVERIFY(failures.blocked(guesser, QStringLiteral("account\x1fown"), kReal, kStart));
    QVERIFY(failures.targetAtLimit(head, kStart));

    // Every table gets failures at each stepped clock.
    for (const qint64 step : steps) {
        const QString phone = QStringLiteral("192.168.1.%1").arg(70 + (step & 7));
        failures.record(phone, QStringLiteral("learner\x1fnobody"), kMadeUp, kStart + step);
        failures.record(phone, QStringLiteral("account\x1fclerk"), kReal, kStart + step);
        failures.recordDevice(
            QStringLiteral("device\x1f7"), QStringLiteral("account\x1fclerk"), kStart + step);
    }

    const qint64 putRight = kStart + 30;
    QVERIFY(failures.blocked(guesser, QStringLiteral("account\x1fown"), kReal, putRight));
    QVERIFY(failures.blocked(QStringLiteral("192.168.1.99"), head, kReal, putRight));
    QVERIFY(failures.targetAtLimit(head, putRight));
    QCOMPARE(failures.addressesGuessing(head, putRight), 2);
}

void TestAttackSignInOffsets::fullTableSteppedAwayAndPutRightCountsAsBefore_data()
{
    QTest::addColumn<qint64>("step"); // where the clock stands for a newcomer's failure

    QTest::newRow("set back past the window") << qint64(-1000);
    QTest::newRow("set forward past the window") << qint64(1000);
    QTest::newRow("set back a day") << qint64(-86'400);
}

// A phone fails up to its limit and a crowd fills the table of addresses,
// each at its limit; the clock steps past the window and a newcomer fails
// there, then the clock is put right half a minute after the failures. The
// plain rules hold the phone by its own times; the full table made room at
// the stepped clock, where every key's failures lay outside the window, by
// dropping them all.
void TestAttackSignInOffsets::fullTableSteppedAwayAndPutRightCountsAsBefore()
{
    QFETCH(qint64, step);
    constexpr int kBound = 64;
    constexpr qint64 kSteady = 1000;
    SignInFailures failures(kBound, kBound);
    const QString phone = QStringLiteral("192.168.1.50");
    const QString own = QStringLiteral("account\x1fown");
    for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
        failures.record(phone, QStringLiteral("learner\x1fguess-%1").arg(i), kMadeUp, kStart, kSteady);
    for (int n = 1; n < kBound; ++n) {
        for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i)
            failures.record(QStringLiteral("10.0.0.%1").arg(n), QStringLiteral("learner\x1f%1").arg(n),
                kMadeUp, kStart, kSteady);
    }
    QCOMPARE(failures.addressesKept(), qsizetype(kBound));
    QVERIFY(failures.blocked(phone, own, kReal, kStart));

    // The step takes no steady time: the table makes room by the steady
    // time's line of the wall clock as well, where every key is live.
    failures.record(
        QStringLiteral("10.0.1.1"), QStringLiteral("learner\x1fnew"), kMadeUp, kStart + step, kSteady);
    QVERIFY(failures.blocked(phone, own, kReal, kStart + 30));
}

QTEST_GUILESS_MAIN(TestAttackSignInOffsets)
#include "tst_attacksigninoffsets.moc"
