// The terminal sync's clock check, tried from outside: terminals that answer
// the clock read in their own way (a short answer, a refusal, a stamp no
// calendar has, the year 2000 after a battery loss), a log whose stamps stand
// ahead of a clock that reads right, desks in other zones, and the two nights
// a year the clocks of Europe/London go forward and back.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "devices/ZkTestTerminal.h"
#include "support/LearnerRows.h"
#include "support/TerminalSyncs.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

#include <ctime>

using namespace orvanta;

namespace {

constexpr quint16 kClockAttackSession = 42;
constexpr quint16 kReadTime = 201;

void clockAttackZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

QByteArray clockAttackFrame(quint16 command, quint16 replyId, const QByteArray &data = {})
{
    return test::peerFrame(command, kClockAttackSession, replyId, data);
}

// A terminal that answers the clock read with `clock` (a null array: it
// refuses the command) and hands out `log` for the bare log command.
test::ZkTestTerminal::Script clockAttackTerminal(const QByteArray &clock, const QByteArray &log)
{
    return [clock, log](quint16 command, quint16, quint16 replyId, const QByteArray &) -> QList<QByteArray> {
        if (command == kReadTime)
            return {clock.isNull() ? clockAttackFrame(test::zk::AckError, replyId)
                                   : clockAttackFrame(test::zk::AckOk, replyId, clock)};
        return {clockAttackFrame(
            test::zk::AckOk, replyId, command == test::zk::CmdAttendance ? log : QByteArray())};
    };
}

// The terminal's clock reading as its display shows `wall`.
QByteArray clockAttackReading(const QDateTime &wall)
{
    return test::peerLe32(test::packZkTime(wall));
}

QString clockAttackAction()
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(
        QStringLiteral("SELECT attendance_action FROM biometric_punch_logs WHERE device_user_id = '1001'"));
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace

class TestAttackTerminalClock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTerminalIsBelievedOnlyNearTheDesksClock_data();
    void aTerminalIsBelievedOnlyNearTheDesksClock();
    void aShiftAskedOfATerminalThatCannotTellItsClockReadsNothing_data();
    void aShiftAskedOfATerminalThatCannotTellItsClockReadsNothing();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackTerminalClock::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    BiometricDeviceManager::instance()->forgetRecentPunches();
    QCOMPARE(test::insertLearner(QStringLiteral("S01")), 1);
    QVERIFY(test::execSql(
        QStringLiteral("INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                       "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES "
                       "('STUDENT', 1, 'S01', 'Learner 1', '1001', '', 6, '', '2026-01-05T08:00:00')")));
}

void TestAttackTerminalClock::cleanup()
{
    clockAttackZone("Africa/Nairobi");
    Clock::reset();
    env.reset();
}

void TestAttackTerminalClock::aTerminalIsBelievedOnlyNearTheDesksClock_data()
{
    QTest::addColumn<QByteArray>("zone");   // the desk's
    QTest::addColumn<QDateTime>("deskNow"); // a moment (UTC)
    QTest::addColumn<QByteArray>("clock");  // the clock read's answer; null: refused
    QTest::addColumn<QString>("punchAt");   // the punch's stamp, as the terminal's display read it
    QTest::addColumn<QString>("held");      // part of the sync's refusal; empty: the log is read
    QTest::addColumn<QString>("action");    // the punch's action; "applied": anything but a refusal
    // Tuesday 2026-03-17 07:40 in Nairobi.
    const QDateTime tuesday(QDate(2026, 3, 17), QTime(4, 40), Qt::UTC);
    const QDateTime tuesdayWall(QDate(2026, 3, 17), QTime(7, 40));
    const QByteArray right = clockAttackReading(tuesdayWall);
    const QByteArray nairobi("Africa/Nairobi");

    QTest::newRow("right clock, a punch two minutes ago")
        << nairobi << tuesday << right << "2026-03-17T07:38:00" << QString() << "applied";
    QTest::newRow("right clock, a punch two minutes ahead: drift")
        << nairobi << tuesday << right << "2026-03-17T07:42:00" << QString() << "applied";
    // The terminal's clock was put right this morning; its log still holds
    // what it stamped before, ahead.
    QTest::newRow("right clock, a log stamped an hour ahead")
        << nairobi << tuesday << right << "2026-03-17T08:40:00" << QString() << "TIME_REFUSED";
    QTest::newRow("right clock, a log stamped 23 hours ahead")
        << nairobi << tuesday << right << "2026-03-18T06:40:00" << QString() << "TIME_REFUSED";
    QTest::newRow("a clock answer too short, a log 23 hours ahead")
        << nairobi << tuesday << QByteArray("\x01\x02", 2) << "2026-03-18T06:40:00" << QString()
        << "TIME_REFUSED";
    QTest::newRow("the clock read refused, a log an hour ahead")
        << nairobi << tuesday << QByteArray() << "2026-03-17T08:40:00" << QString() << "TIME_REFUSED";
    QTest::newRow("the clock read refused, a punch two minutes ago")
        << nairobi << tuesday << QByteArray() << "2026-03-17T07:38:00" << QString() << "applied";
    QTest::newRow("a stamp of 31 February")
        << nairobi << tuesday << test::peerLe32(test::packZkTime(2026, 2, 31, 7, 40, 0))
        << "2026-03-17T07:38:00"
        << "no date it could give" << QString();
    QTest::newRow("the year 2000 after a battery loss")
        << nairobi << tuesday << test::peerLe32(0) << "2026-03-17T07:38:00"
        << "days behind" << QString();
    QTest::newRow("every bit set") << nairobi << tuesday << test::peerLe32(0xFFFFFFFFu)
                                   << "2026-03-17T07:38:00"
                                   << "days ahead" << QString();
    // A desk left on UTC beside a terminal set to the school's clock.
    QTest::newRow("a desk on UTC, the terminal on Nairobi's clock")
        << QByteArray("UTC") << tuesday << right << "2026-03-17T07:38:00"
        << "3 hours ahead" << QString();
    QTest::newRow("a desk in Kiritimati, the terminal on its clock")
        << QByteArray("Pacific/Kiritimati") << tuesday
        << clockAttackReading(QDateTime(QDate(2026, 3, 17), QTime(18, 40))) << "2026-03-17T18:38:00"
        << QString() << "applied";
    // Sunday 2026-10-25, 01:30 BST: the first of the two 01:30s of the night.
    const QByteArray london("Europe/London");
    const QDateTime firstHalfPastOne(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
    const QByteArray halfPastOne = clockAttackReading(QDateTime(QDate(2026, 10, 25), QTime(1, 30)));
    QTest::newRow("the night the clocks go back, the first 01:30")
        << london << firstHalfPastOne << halfPastOne << "2026-10-25T01:28:00" << QString() << "applied";
    QTest::newRow("the night the clocks go back, the second 01:30")
        << london << firstHalfPastOne.addSecs(3600) << halfPastOne << "2026-10-25T01:28:00" << QString()
        << "applied";
    // Sunday 2026-03-29, 02:30 BST: 01:30 is no time in London that night.
    const QDateTime afterTheSkip(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
    QTest::newRow("the night the clocks go forward, the terminal moved on")
        << london << afterTheSkip << clockAttackReading(QDateTime(QDate(2026, 3, 29), QTime(2, 30)))
        << "2026-03-29T02:28:00" << QString() << "applied";
    QTest::newRow("the night the clocks go forward, the terminal left behind")
        << london << afterTheSkip << clockAttackReading(QDateTime(QDate(2026, 3, 29), QTime(1, 30)))
        << "2026-03-29T02:28:00"
        << "60 minutes behind" << QString();
}

// A terminal's clock is compared with the desk's as the two displays read,
// and no punch is applied ahead of the desk's clock by more than a drift,
// whatever the terminal said (or could not say) of its clock.
void TestAttackTerminalClock::aTerminalIsBelievedOnlyNearTheDesksClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, deskNow);
    QFETCH(QByteArray, clock);
    QFETCH(QString, punchAt);
    QFETCH(QString, held);
    QFETCH(QString, action);
    clockAttackZone(zone);
    Clock::setFixed(deskNow);
    test::ZkTestTerminal terminal(
        clockAttackTerminal(clock, QStringLiteral("1001|FINGERPRINT|%1").arg(punchAt).toUtf8()));
    QString summary;
    const TerminalSyncResult result = test::syncTerminal(
        BiometricDeviceManager::instance(), QStringLiteral("127.0.0.1"), terminal.port(), &summary);
    if (!held.isEmpty()) {
        QCOMPARE(result.stored, 0);
        QVERIFY2(
            summary.contains(QLatin1String("The clock of attendance terminal")) && summary.contains(held),
            qPrintable(summary));
        QCOMPARE(clockAttackAction(), QString());
        return;
    }
    QVERIFY2(result.stored == 1, qPrintable(summary));
    const QString got = clockAttackAction();
    if (action == QLatin1String("applied"))
        QVERIFY2(!got.isEmpty() && got != QLatin1String("TIME_REFUSED"), qPrintable(got));
    else
        QCOMPARE(got, action);
}

void TestAttackTerminalClock::aShiftAskedOfATerminalThatCannotTellItsClockReadsNothing_data()
{
    QTest::addColumn<QByteArray>("clock"); // the clock read's answer; null: refused
    QTest::newRow("the clock read refused") << QByteArray();
    QTest::newRow("a clock answer too short") << QByteArray("\x01\x02", 2);
}

// The user accepted a terminal's offset a day behind; at the sync that reads
// it moved, the terminal no longer tells its clock: nothing is read, rather
// than yesterday's stamps going onto yesterday's register.
void TestAttackTerminalClock::aShiftAskedOfATerminalThatCannotTellItsClockReadsNothing()
{
    QFETCH(QByteArray, clock);
    Clock::setFixed(QDateTime(QDate(2026, 3, 17), QTime(7, 40)));
    test::ZkTestTerminal terminal(
        clockAttackTerminal(clock, QByteArray("1001|FINGERPRINT|2026-03-16T07:38:00")));
    QString summary;
    const TerminalSyncResult result
        = test::waitForSync(BiometricDeviceManager::instance()->startTerminalSync(
                                QStringLiteral("127.0.0.1"), terminal.port(), -86400),
            &summary);
    QCOMPARE(result.stored, 0);
    QVERIFY2(summary.contains(QLatin1String("did not tell its clock")), qPrintable(summary));
    QCOMPARE(clockAttackAction(), QString());
}

QTEST_GUILESS_MAIN(TestAttackTerminalClock)
#include "tst_attackterminalclock.moc"
