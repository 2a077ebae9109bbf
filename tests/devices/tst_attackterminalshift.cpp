// A terminal's clock offset from outside: the five minutes' bound at its
// edge, and punches made before the terminal's clock went wrong, which one
// offset moves as if they were made after.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TerminalSyncs.h"
#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// The desk's Monday, 09:00.
const QDate kShiftDay(2026, 3, 16);

BiometricDeviceManager *shiftTerminals()
{
    return BiometricDeviceManager::instance();
}

struct ShiftPunch
{
    QString pin;
    QDateTime stamped;
};

} // namespace

Q_DECLARE_METATYPE(ShiftPunch)

class TestAttackTerminalShift : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offsetsAtTheEdgeOfTheBound_data();
    void offsetsAtTheEdgeOfTheBound();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackTerminalShift::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    Clock::setFixed(QDateTime(kShiftDay, QTime(9, 0)));
    m_env->freshDatabase();
    shiftTerminals()->forgetRecentPunches();
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(test::insertLearner(QStringLiteral("S%1").arg(i)), i);
        QVERIFY(test::execSql(
            QStringLiteral(
                "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
                "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES "
                "('STUDENT', ?, ?, ?, ?, '', 6, '', '2026-01-05T08:00:00')"),
            {i, QStringLiteral("S%1").arg(i), QStringLiteral("Learner %1").arg(i),
                QString::number(2000 + i)}));
    }
}

void TestAttackTerminalShift::cleanup()
{
    shiftTerminals()->stopDemoTerminal();
    shiftTerminals()->setDemoTerminalClockOffset(0);
    Clock::reset();
    m_env.reset();
}

void TestAttackTerminalShift::offsetsAtTheEdgeOfTheBound_data()
{
    QTest::addColumn<qint64>("terminalOffset"); // the terminal's clock from the desk's
    QTest::addColumn<qint64>("accepted");       // the user's word (0: none)
    QTest::addColumn<QList<ShiftPunch>>("punches");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("days"); // each punch's register day ("" none)
    const qint64 day = 86400;
    const QDate sunday = kShiftDay.addDays(-1);
    // Exactly the bound: a drift, read as stamped; a second more is held.
    QTest::newRow("five minutes ahead: read as stamped")
        << qint64(300) << qint64(0) << QList<ShiftPunch>{{"2001", QDateTime(kShiftDay, QTime(9, 5))}} << false
        << QStringList{"2026-03-16"};
    QTest::newRow("five minutes and a second ahead: held")
        << qint64(301) << qint64(0) << QList<ShiftPunch>{{"2001", QDateTime(kShiftDay, QTime(7, 40))}} << true
        << QStringList{""};
    QTest::newRow("five minutes behind: read as stamped")
        << qint64(-300) << qint64(0) << QList<ShiftPunch>{{"2001", QDateTime(kShiftDay, QTime(7, 40))}}
        << false << QStringList{"2026-03-16"};
    // The word given on a difference of five minutes and a second, the
    // terminal since put right: within the bound of the word and of none.
    QTest::newRow("a word on 301 seconds, the terminal put right")
        << qint64(0) << qint64(301) << QList<ShiftPunch>{{"2001", QDateTime(kShiftDay, QTime(7, 40))}}
        << false << QStringList{"2026-03-16"};
    // The terminal's clock went a day behind on Sunday evening. Sunday
    // morning's punch was stamped right; this morning's is stamped Sunday.
    // One offset moves both: Sunday's arrival becomes this morning's.
    QTest::newRow("a punch made before the clock went wrong")
        << -day << -day
        << QList<ShiftPunch>{{"2002", QDateTime(sunday, QTime(7, 30))},
               {"2003", QDateTime(sunday, QTime(7, 45))}}
        << false << QStringList{"2026-03-15", "2026-03-16"};
}

void TestAttackTerminalShift::offsetsAtTheEdgeOfTheBound()
{
    QFETCH(qint64, terminalOffset);
    QFETCH(qint64, accepted);
    QFETCH(QList<ShiftPunch>, punches);
    QFETCH(bool, held);
    QFETCH(QStringList, days);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    shiftTerminals()->setDemoTerminalClockOffset(terminalOffset);
    QVERIFY(shiftTerminals()->startDemoTerminal(holder.serverPort()));
    for (const ShiftPunch &punch : punches)
        shiftTerminals()->addDemoPunch(punch.pin, QStringLiteral("FINGERPRINT"), punch.stamped);
    QString summary;
    const TerminalSyncResult result
        = test::waitForSync(shiftTerminals()->startTerminalSync(
                                QStringLiteral("127.0.0.1"), shiftTerminals()->demoTerminalPort(), accepted),
            &summary);
    QCOMPARE(result.clockApartSeconds != 0, held);
    for (int i = 0; i < punches.size(); ++i) {
        const QString day
            = test::scalarOf(QStringLiteral("SELECT MAX(a.att_date) FROM attendance a JOIN "
                                            "biometric_enrollments e ON e.person_id = a.student_id "
                                            "WHERE e.device_user_id = ?"),
                {punches.at(i).pin})
                  .toString();
        if (QByteArray(QTest::currentDataTag()) == "a punch made before the clock went wrong" && i == 0)
            QEXPECT_FAIL("a punch made before the clock went wrong",
                "One offset moves every punch read: the log does not say when the terminal's clock went "
                "wrong, so Sunday's arrival, stamped right, is moved onto Monday's register.",
                Continue);
        QCOMPARE(day, days.at(i));
    }
}

QTEST_MAIN(TestAttackTerminalShift)
#include "tst_attackterminalshift.moc"
