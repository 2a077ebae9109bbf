// The portal's record of failed sign-ins stays bounded without letting a
// crowd clear a count: failures of other addresses at other targets never
// push out the count of a target being guessed at, nor of an address that
// has used up its tries, and nobody else is refused for the crowd's sake.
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

QTEST_GUILESS_MAIN(TestSignInFailures)
#include "tst_signinfailures.moc"
