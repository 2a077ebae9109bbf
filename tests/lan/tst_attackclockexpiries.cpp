// The portal's expiries under a clock that moved between their making and
// their use: a session and a one-time sign-in code made while the desk's
// clock stood ahead (a year, an hour, the few minutes a time service takes
// back) or behind, then judged once the clock is right.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestAttackClockExpiries : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        env->freshDatabase();
        QVERIFY(test::addAccount(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"),
            QStringLiteral("Teacher"), QStringLiteral("P. Otieno")));
        test::signInAs(QStringLiteral("Principal"));
        server = std::make_unique<SchoolLanServer>();
    }
    void cleanup()
    {
        server.reset();
        env.reset();
    }
    void anExpiryMadeUnderAClockAheadEndsWithinItsLifetime_data();
    void anExpiryMadeUnderAClockAheadEndsWithinItsLifetime();

private:
    std::unique_ptr<test::TestEnvironment> env;
    std::unique_ptr<SchoolLanServer> server;
};

void TestAttackClockExpiries::anExpiryMadeUnderAClockAheadEndsWithinItsLifetime_data()
{
    QTest::addColumn<qint64>("offsetAtMaking"); // the clock then, against the right time
    QTest::addColumn<bool>("stands");           // a minute after, on the right clock
    QTest::newRow("right") << qint64(0) << true;
    QTest::newRow("four minutes ahead: a time service took them back") << qint64(240) << true;
    QTest::newRow("an hour ahead") << qint64(3600) << false;
    QTest::newRow("a year ahead") << qint64(365) * 86400 << false;
    QTest::newRow("a year behind") << qint64(-365) * 86400 << false;
}

// A session and a one-time code stand at most their lifetime from now:
// neither stays good for as long as the clock that made it was wrong, and
// the desk does not call a code good that the portal would refuse.
void TestAttackClockExpiries::anExpiryMadeUnderAClockAheadEndsWithinItsLifetime()
{
    QFETCH(qint64, offsetAtMaking);
    QFETCH(bool, stands);
    const QDateTime right = Clock::nowUtc();
    Clock::setFixed(right.addSecs(offsetAtMaking));
    const QString token = server->issueSessionToken(QStringLiteral("tr.otieno"), QStringLiteral("Teacher"));
    QString error;
    const QString code = server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("tr.otieno"), &error);
    QVERIFY2(!code.isEmpty(), qPrintable(error));
    Clock::setFixed(right.addSecs(60));
    QCOMPARE(server->verifySessionToken(token, nullptr, nullptr), stands);
    QCOMPARE(server->enrolmentCodeStands(code), stands);
}

QTEST_GUILESS_MAIN(TestAttackClockExpiries)
#include "tst_attackclockexpiries.moc"
