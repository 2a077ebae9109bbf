#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// The sign-in clock the school file keeps for its shared failures, attacked
// from outside: desks that close and open again (a new process reads the
// file's time afresh), a night between the evening's failures and the
// morning, an older desk that judges rows by its own right clock, and a
// clock row another program removed, copied or moved with a VACUUM. An
// owner is held back a window of the school's time and no longer; a guesser
// meets one budget whatever the desks did meanwhile.
class TestAttackSignInClock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anOwnerIsHeldBackAWindowOfTheDesksTimeAtMost_data();
    void anOwnerIsHeldBackAWindowOfTheDesksTimeAtMost();
    void anOlderDeskCountsWhatThisDeskCountedAfterANight_data();
    void anOlderDeskCountsWhatThisDeskCountedAfterANight();
    void aClockRowAnotherProgramChangedGivesNoSecondBudget_data();
    void aClockRowAnotherProgramChangedGivesNoSecondBudget();

private:
    // The desk closes the school, opens another, and opens the school again,
    // its portal started afresh: as far as the file's clock goes, a new
    // process.
    void reopenDesk();
    // Wrong passwords for head from as many addresses as tries.
    void guessHead(int tries, int firstAddress);
    int signInHead(const QString &from);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QString m_school;
};

namespace attack_signin_clock {

using namespace orvanta::test::signin;

constexpr qint64 kWindow = SchoolLanServer::kFailedSignInWindowSeconds;
constexpr int kTargetLimit = SchoolLanServer::kMaxFailedSignInsPerTarget;
constexpr qint64 kNight = 12 * 3600;

const QString kHeadTarget = QStringLiteral("'account' || char(31) || 'head'");

} // namespace attack_signin_clock

namespace asc = attack_signin_clock;

void TestAttackSignInClock::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_school = m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInClock::cleanup()
{
    Clock::reset();
    m_server.reset();
    m_env.reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSignInClock::reopenDesk()
{
    m_server.reset();
    m_env->freshDatabase(QStringLiteral("another.sqlite3"));
    // A sign-in at the other school's portal: this desk's reading of the
    // first school's clock is gone, as a new process never had one.
    (void)SharedSignInFailures::budget(QStringLiteral("account\x1fsomeone"), 1, false, 0);
    QVERIFY(DatabaseManager::instance().initialize(m_school));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInClock::guessHead(int tries, int firstAddress)
{
    for (int i = 0; i < tries; ++i)
        QCOMPARE(asc::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.%1").arg(firstAddress + i),
                     asc::staff(QStringLiteral("head"), QStringLiteral("guess")), 20000)
                     .status,
            401);
}

int TestAttackSignInClock::signInHead(const QString &from)
{
    return asc::signInFrom(
        m_server->serverPort(), from, asc::staff(QStringLiteral("head"), QStringLiteral("Head#2026")), 20000)
        .status;
}

void TestAttackSignInClock::anOwnerIsHeldBackAWindowOfTheDesksTimeAtMost_data()
{
    QTest::addColumn<qint64>("night");  // the wall and steady time while no desk has the school open
    QTest::addColumn<qint64>("cycle");  // the desk's time open before each try of the owner
    QTest::addColumn<bool>("reopened"); // the desk closes and opens the school again after each try
    QTest::addColumn<QString>("phone"); // the owner's phone's address
    QTest::newRow("the desk reopened after each try") << qint64(0) << qint64(400) << true << "127.0.0.101";
    QTest::newRow("a night, then the desk reopened after each try")
        << asc::kNight << qint64(400) << true << "127.0.0.101";
    QTest::newRow("a night, then the desk left open") << asc::kNight << qint64(400) << false << "127.0.0.101";
    QTest::newRow("a night, then the desk reopened every minute, an IPv6 phone")
        << asc::kNight << qint64(61) << true << "::1";
}

// The owner mistyped head's password on their own phone in the evening
// until its address's budget was spent. The file's time moved on only by
// the steady time of a desk that read it, and was written back only with a
// failure: a desk that opened the school again read the time of the last
// failure afresh, so an owner at a desk reopened between tries (or a
// school opened every morning) was held back however long the desks ran.
// The owner is held back while the desks' time since the failures is under
// a window, and let in once it is past, whatever was reopened between.
void TestAttackSignInClock::anOwnerIsHeldBackAWindowOfTheDesksTimeAtMost()
{
    QFETCH(qint64, night);
    QFETCH(qint64, cycle);
    QFETCH(bool, reopened);
    QFETCH(QString, phone);
    Clock::setFixed(Clock::nowUtc());
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i)
        QCOMPARE(asc::signInFrom(m_server->serverPort(), phone,
                     asc::staff(QStringLiteral("head"), QStringLiteral("guess")), 20000)
                     .status,
            401);
    QCOMPARE(signInHead(phone), 401);
    if (night > 0) {
        Clock::setFixed(Clock::nowUtc().addSecs(night));
        reopenDesk();
    }
    QList<int> answered;
    QList<int> held;
    for (qint64 open = cycle; open <= asc::kWindow + cycle; open += cycle) {
        Clock::setFixed(Clock::nowUtc().addSecs(cycle));
        answered << signInHead(phone);
        held << (open < asc::kWindow ? 401 : 200);
        if (answered.last() == 200)
            break;
        if (reopened)
            reopenDesk();
    }
    QCOMPARE(answered, held);
}

void TestAttackSignInClock::anOlderDeskCountsWhatThisDeskCountedAfterANight_data()
{
    QTest::addColumn<qint64>("night");
    QTest::addColumn<qint64>("olderDeskOffset"); // the older desk's clock against this one's
    QTest::newRow("no night, the older desk's clock the same") << qint64(0) << qint64(0);
    QTest::newRow("a night, the older desk's clock the same") << asc::kNight << qint64(0);
    QTest::newRow("a weekend, the older desk five minutes behind") << 5 * asc::kNight << qint64(-300);
}

// A failure at a made-up name in the evening was still live in the file's
// time when the morning's first failure came, so the file's time did not
// take the morning's wall time: it stood a night behind. An older desk
// (one that judges the rows by its own clock, right as it is) then read
// every row this desk wrote as a night old, never counted them, and dropped
// them, the file's clock row with them, at its next failure: half a budget
// here and half there let the owner's password be guessed from a budget and
// a half. The file's time takes a believed wall time that is ahead, the
// rows moved with it, so that no row ages and older desks read them at
// about their own times.
void TestAttackSignInClock::anOlderDeskCountsWhatThisDeskCountedAfterANight()
{
    QFETCH(qint64, night);
    QFETCH(qint64, olderDeskOffset);
    Clock::setFixed(Clock::nowUtc());
    QCOMPARE(asc::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.2"),
                 asc::staff(QStringLiteral("nobody"), QStringLiteral("guess")), 20000)
                 .status,
        401);
    Clock::setFixed(Clock::nowUtc().addSecs(night + 60));
    reopenDesk();
    const int half = asc::kTargetLimit / 2;
    guessHead(half, 10);
    // The older desk's failure as it counted one: its aged rows dropped by
    // its own clock, then its own rows.
    const qint64 there = Clock::nowUtc().toSecsSinceEpoch() + olderDeskOffset;
    QString older
        = QStringLiteral("DELETE FROM lan_sign_in_failures WHERE failed_at <= %1 OR failed_at > %2;")
              .arg(there - 2 * asc::kWindow)
              .arg(there + 2 * asc::kWindow);
    for (int i = 0; i < half; ++i)
        older += QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                                "VALUES (%1, 'older-%2', %3);")
                     .arg(asc::kHeadTarget)
                     .arg(i)
                     .arg(there);
    QVERIFY(otherDeskWrites(older));
    // More than two days closed, the desk's clock is not believed at the
    // open (ClockTrust moves the school's latest time on a step at each
    // open): the file's time stays a weekend behind while a failure is
    // live, and the older desk drops this desk's rows as a weekend old.
    QEXPECT_FAIL("a weekend, the older desk five minutes behind",
        "a clock the school does not believe yet moves the file's time nowhere: an older desk drops this "
        "desk's rows as old",
        Continue);
    QCOMPARE(signInHead(QStringLiteral("127.0.0.100")), 401);
}

void TestAttackSignInClock::aClockRowAnotherProgramChangedGivesNoSecondBudget_data()
{
    QTest::addColumn<QString>("change"); // run by another program between the two halves
    QTest::newRow("the clock row removed")
        << "DELETE FROM lan_sign_in_failures WHERE target = char(31) || 'clock';";
    QTest::newRow("an older copy of the clock row beside it")
        << "INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) SELECT target, address_tag, "
           "failed_at - 3600 FROM lan_sign_in_failures WHERE target = char(31) || 'clock';";
    QTest::newRow("the clock row written again first")
        << "CREATE TEMP TABLE kept AS SELECT * FROM lan_sign_in_failures ORDER BY target = char(31) || "
           "'clock' DESC, rowid; DELETE FROM lan_sign_in_failures; INSERT INTO lan_sign_in_failures SELECT "
           "* FROM kept;";
    QTest::newRow("the file vacuumed") << "VACUUM;";
}

// Half of head's budget spent, the file changed by another program, the
// desk opened again (reading the file's clock afresh), and the other half
// spent: the owner is held back, and let in a window later.
void TestAttackSignInClock::aClockRowAnotherProgramChangedGivesNoSecondBudget()
{
    QFETCH(QString, change);
    Clock::setFixed(Clock::nowUtc());
    const int half = asc::kTargetLimit / 2;
    guessHead(half, 2);
    Clock::setFixed(Clock::nowUtc().addSecs(120));
    QVERIFY(otherDeskWrites(change));
    reopenDesk();
    guessHead(half, 20);
    QCOMPARE(signInHead(QStringLiteral("127.0.0.100")), 401);
    Clock::setFixed(Clock::nowUtc().addSecs(asc::kWindow + 1));
    QCOMPARE(signInHead(QStringLiteral("127.0.0.101")), 200);
}

QTEST_GUILESS_MAIN(TestAttackSignInClock)
#include "tst_attacksigninclock.moc"
