// The staff sign-in's password checks under a crowd: a few at once, the crowd's at the lowest
// priority, queued per network and served in turn, turned away past the
// queue's bound, and a network making names up slowed by its own failures.
// The figures under load (the desk's longest gap, the owner's time) are the
// benchmark's (bench_signincrowd).
#include "core/lan/PasswordChecks.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace orvanta;

class TestPasswordChecks : public QObject
{
    Q_OBJECT

private slots:
    void groupsAreTheAddressOrTheNetwork_data();
    void groupsAreTheAddressOrTheNetwork();
    void aFewRunAtOnceTheCrowdAtTheLowestPriority();
    void networksAreServedInTurn();
    void pastTheQueueATryIsTurnedAway_data();
    void pastTheQueueATryIsTurnedAway();
    void triesWithoutAProofWaitTheirNetworksFailures();
};

void TestPasswordChecks::groupsAreTheAddressOrTheNetwork_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("two IPv4 addresses") << "192.0.2.10"
                                        << "192.0.2.11" << false;
    QTest::newRow("one IPv4 address") << "192.0.2.10"
                                      << "192.0.2.10" << true;
    QTest::newRow("two phones of one /64") << "2001:db8:1:2::10"
                                           << "2001:db8:1:2:aaaa:bbbb:cccc:dddd" << true;
    QTest::newRow("two /64s") << "2001:db8:1:2::10"
                              << "2001:db8:1:3::10" << false;
    QTest::newRow("an IPv4 address and an IPv6 one") << "0.0.0.1"
                                                     << "::1" << false;
}

void TestPasswordChecks::groupsAreTheAddressOrTheNetwork()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(PasswordChecks::groupOf(first) == PasswordChecks::groupOf(second), same);
}

void TestPasswordChecks::aFewRunAtOnceTheCrowdAtTheLowestPriority()
{
    PasswordChecks checks(2);
    QSemaphore release;
    QAtomicInt inside = 0;
    QAtomicInt most = 0;
    QAtomicInt lowest = 0;
    int done = 0;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(checks.submit(
            {PasswordChecks::groupOf(QStringLiteral("192.0.2.%1").arg(i)), QString()},
            [&] {
                const int now = ++inside;
                int seen = most.loadRelaxed();
                while (now > seen && !most.testAndSetRelaxed(seen, now))
                    seen = most.loadRelaxed();
                if (QThread::currentThread()->priority() == QThread::LowestPriority)
                    ++lowest;
                release.acquire();
                --inside;
            },
            [&] { ++done; }));
    }
    QCOMPARE(checks.running(), 2);
    QCOMPARE(checks.waiting(), 4);
    QTRY_COMPARE(inside.loadRelaxed(), 2);
    release.release(6);
    QTRY_COMPARE(done, 6);
    QCOMPARE(most.loadRelaxed(), 2);
    // The first ran alone as it started; the five started beside it or
    // after waiting are the crowd's, at the lowest priority.
    QCOMPARE(lowest.loadRelaxed(), 5);
    // Alone again, a check runs as any other work.
    bool alone = false;
    QVERIFY(checks.submit(
        {PasswordChecks::groupOf(QStringLiteral("192.0.2.9")), QString()},
        [&alone] { alone = QThread::currentThread()->priority() != QThread::LowestPriority; },
        [&] { ++done; }));
    QTRY_COMPARE(done, 7);
    QVERIFY(alone);
}

// One network's crowd queued first; another's one try is served in its
// turn, behind at most one more of the crowd's, never after the crowd.
void TestPasswordChecks::networksAreServedInTurn()
{
    PasswordChecks checks(1);
    QStringList order;
    QSemaphore gate;
    const QString crowd = PasswordChecks::groupOf(QStringLiteral("2001:db8:1:2::99"));
    const QString owner = PasswordChecks::groupOf(QStringLiteral("192.0.2.50"));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(checks.submit(
            {crowd, QString()}, [&] { gate.acquire(); },
            [&order, i] { order << QStringLiteral("crowd %1").arg(i); }));
    }
    QVERIFY(checks.submit(
        {owner, QString()}, [&] { gate.acquire(); }, [&order] { order << QStringLiteral("owner"); }));
    gate.release(6);
    QTRY_COMPARE(order.size(), 6);
    QVERIFY2(order.indexOf(QStringLiteral("owner")) <= 2, qPrintable(order.join(QStringLiteral(", "))));
}

void TestPasswordChecks::pastTheQueueATryIsTurnedAway_data()
{
    QTest::addColumn<int>("groups"); // the crowd spread over this many networks
    QTest::addColumn<int>("accepted");
    // One running, the network's queue full.
    QTest::newRow("one network") << 1 << 1 + PasswordChecks::kMaxQueuedPerGroup;
    // One running, the whole queue full.
    QTest::newRow("many networks") << 200 << 1 + PasswordChecks::kMaxQueued;
}

void TestPasswordChecks::pastTheQueueATryIsTurnedAway()
{
    QFETCH(int, groups);
    QFETCH(int, accepted);
    PasswordChecks checks(1);
    QSemaphore gate;
    int taken = 0;
    int done = 0;
    int crowdAway = 0;
    for (int i = 0; i < 400; ++i) {
        const QString group = PasswordChecks::groupOf(
            QStringLiteral("192.0.%1.%2").arg(i % groups / 200).arg(i % groups % 200));
        const bool room = checks.hasRoom({group, QString()});
        const bool queued = checks.submit(
            {group, QString()}, [&] { gate.acquire(); }, [&] { ++done; }, nullptr, [&] { ++crowdAway; });
        QCOMPARE(queued, room);
        taken += queued ? 1 : 0;
    }
    QCOMPARE(taken, accepted);
    // A phone with an identity (its device token) from the crowd's network,
    // or from another when all places are taken: the crowd's newest tries
    // give their places up, two for one identity, never a third.
    const QString phone
        = PasswordChecks::groupOf(groups == 1 ? QStringLiteral("192.0.0.0") : QStringLiteral("198.51.100.7"));
    QList<int> turnedAway;
    int ownChecked = 0;
    for (int i = 0; i < 3; ++i) {
        const PasswordChecks::Try signedIn{phone, QStringLiteral("device of head")};
        QCOMPARE(checks.hasRoom(signedIn), i < PasswordChecks::kMaxQueuedPerIdentity);
        const bool queued = checks.submit(
            signedIn, [&] { gate.acquire(); }, [&] { ++ownChecked; }, nullptr,
            [&turnedAway, i] { turnedAway << i; });
        QCOMPARE(queued, i < PasswordChecks::kMaxQueuedPerIdentity);
    }
    QCOMPARE(checks.waiting(), accepted - 1);
    QCOMPARE(crowdAway, PasswordChecks::kMaxQueuedPerIdentity);
    gate.release(1000);
    QTRY_COMPARE(ownChecked, PasswordChecks::kMaxQueuedPerIdentity);
    QTRY_COMPARE(done, taken - PasswordChecks::kMaxQueuedPerIdentity);
    // The identity's own tries are never the ones turned away.
    QVERIFY(turnedAway.isEmpty());
}

// Made-up names that failed put the network's next made-up try back; a
// try at a real account from that network is not held by them.
// A network's failed tries without a proof put its next such try back, at
// an account's name or a made-up one alike (a wait that differed would tell
// a crowd which names are accounts); a try with a proof is not held by them.
void TestPasswordChecks::triesWithoutAProofWaitTheirNetworksFailures()
{
    PasswordChecks checks(1);
    const QString crowd = PasswordChecks::groupOf(QStringLiteral("2001:db8:1:2::99"));
    for (int i = 0; i < 5; ++i)
        checks.unprovenFailed(crowd);
    QElapsedTimer clock;
    clock.start();
    qint64 unprovenAt = -1;
    qint64 provenAt = -1;
    QVERIFY(checks.submit(
        {crowd, QString()}, [] {}, [&] { unprovenAt = clock.elapsed(); }));
    QVERIFY(checks.submit(
        {crowd, QStringLiteral("account head")}, [] {}, [&] { provenAt = clock.elapsed(); }));
    QTRY_VERIFY(unprovenAt >= 0 && provenAt >= 0);
    QVERIFY2(
        unprovenAt >= 5 * PasswordChecks::kUnprovenDelayStepMs - 20, qPrintable(QString::number(unprovenAt)));
    QVERIFY2(provenAt < unprovenAt, qPrintable(QStringLiteral("%1 %2").arg(provenAt).arg(unprovenAt)));
}

QTEST_GUILESS_MAIN(TestPasswordChecks)
#include "tst_passwordchecks.moc"
