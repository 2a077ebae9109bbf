#include "core/lan/PasswordChecks.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QtTest>

using namespace orvanta;

// The staff sign-in's password-check queue attacked from outside: peers
// written the ways a dual-stack socket hands them over, and a crowd that
// sends its tries and hangs up while they wait.
class TestAttackPasswordCrowd : public QObject
{
    Q_OBJECT

private slots:
    void anIpv4PeerIsItsAddressHoweverTheSocketWritesIt_data();
    void anIpv4PeerIsItsAddressHoweverTheSocketWritesIt();
    void aTryWhoseClientHungUpIsNeverCheckedAndKeepsNoPlace();
};

void TestAttackPasswordCrowd::anIpv4PeerIsItsAddressHoweverTheSocketWritesIt_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    // Once every IPv4-mapped peer was read as the /64 ::, one group for the
    // whole IPv4 world: one crowd's queue was every IPv4 phone's.
    QTest::newRow("two IPv4 peers over an IPv6 socket") << "::ffff:192.0.2.10"
                                                        << "::ffff:192.0.2.11" << false;
    QTest::newRow("one IPv4 peer, mapped and plain") << "::ffff:192.0.2.10"
                                                     << "192.0.2.10" << true;
    QTest::newRow("the loopbacks of the two families") << "::ffff:127.0.0.1"
                                                       << "::1" << false;
    QTest::newRow("an IPv4 peer and the IPv6 network ::/64") << "::ffff:192.0.2.10"
                                                             << "::10" << false;
}

void TestAttackPasswordCrowd::anIpv4PeerIsItsAddressHoweverTheSocketWritesIt()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QCOMPARE(PasswordChecks::groupOf(first) == PasswordChecks::groupOf(second), same);
}

// One check runs; a crowd of one network fills its queue and hangs up. Its
// places are free at once (the owner of the network is queued, not turned
// away), and none of its checks is run when its turn comes.
void TestAttackPasswordCrowd::aTryWhoseClientHungUpIsNeverCheckedAndKeepsNoPlace()
{
    PasswordChecks checks(1);
    QSemaphore gate;
    int done = 0;
    QVERIFY(checks.submit(
        {PasswordChecks::groupOf(QStringLiteral("192.0.2.1")), QString()}, [&gate] { gate.acquire(); },
        [&done] { ++done; }));
    const QString network = PasswordChecks::groupOf(QStringLiteral("2001:db8:1:2::99"));
    bool connected = true;
    QAtomicInt crowdChecked = 0;
    int crowdAnswered = 0;
    for (int i = 0; i < PasswordChecks::kMaxQueuedPerGroup; ++i) {
        QVERIFY(checks.submit(
            {network, QString()}, [&crowdChecked] { ++crowdChecked; }, [&crowdAnswered] { ++crowdAnswered; },
            [&connected] { return connected; }));
    }
    QVERIFY(!checks.hasRoom({network, QString()}));
    connected = false;
    QVERIFY(checks.hasRoom({network, QString()}));
    QCOMPARE(checks.waiting(), 0);
    bool ownerChecked = false;
    QVERIFY(checks.submit(
        {PasswordChecks::groupOf(QStringLiteral("2001:db8:1:2::5")), QString()},
        [&ownerChecked] { ownerChecked = true; }, [&done] { ++done; }));
    gate.release();
    QTRY_COMPARE(done, 2);
    QVERIFY(ownerChecked);
    QCOMPARE(crowdChecked.loadRelaxed(), 0);
    QCOMPARE(crowdAnswered, 0);
    QCOMPARE(checks.running(), 0);
}

QTEST_GUILESS_MAIN(TestAttackPasswordCrowd)
#include "tst_attackpasswordcrowd.moc"
