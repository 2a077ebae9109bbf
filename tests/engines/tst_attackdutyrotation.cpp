// Attack on the duty roster's rotation from outside: another desk, a
// process of its own on the school file, files Occurrence Book entries into
// the week while this desk rotates the week again and again. Every entry
// the other desk filed stands afterwards, on its duty.

#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackDutyRotation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entriesFiledWhileTheWeekIsRotatedAllStand();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAttackDutyRotation::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
}

void TestAttackDutyRotation::cleanup()
{
    m_env.reset();
}

void TestAttackDutyRotation::entriesFiledWhileTheWeekIsRotatedAllStand()
{
    DatabaseManager &db = DatabaseManager::instance();
    SmartTimetableEngine &engine = SmartTimetableEngine::instance();
    for (int i = 1; i <= 7; ++i)
        QVERIFY(insertTeacher(QStringLiteral("STF-%1").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("Teacher %1").arg(i))
            > 0);
    const QString week = QStringLiteral("Week 7 (Term 2)");
    QCOMPARE(engine.rotateDutyRoster(week), 5);
    const QString rotationText = db.teacherDuties(week).first().occurrenceReport;
    // The other desk files an entry on a duty of the week that holds none,
    // as its form would (the row it read, changed only if it still holds
    // the rotation's text), and says which it filed.
    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sqlite3, sys, time\n"
                "c = sqlite3.connect(sys.argv[1], timeout=20, isolation_level=None)\n"
                "filed = []\n"
                "def check():\n"
                "    for e in filed:\n"
                "        if not c.execute('SELECT 1 FROM teacher_duties WHERE week_label = ? AND "
                "occurrence_report = ?', (sys.argv[2], e)).fetchone(): print('lost ' + e, flush=True)\n"
                "for k in range(200):\n"
                "    c.execute('BEGIN IMMEDIATE')\n"
                "    check()\n"
                "    if len(filed) == 5:\n"
                "        c.execute(\"UPDATE teacher_duties SET occurrence_report = ? WHERE week_label = ? "
                "AND "
                "occurrence_report LIKE 'Entry %'\", (sys.argv[3], sys.argv[2]))\n"
                "        filed = []\n"
                "    row = c.execute('SELECT id FROM teacher_duties WHERE week_label = ? AND "
                "occurrence_report = ? ORDER BY id LIMIT 1', (sys.argv[2], sys.argv[3])).fetchone()\n"
                "    if row and c.execute('UPDATE teacher_duties SET occurrence_report = ? WHERE id = ? AND "
                "occurrence_report = ?', ('Entry %d' % k, row[0], sys.argv[3])).rowcount == 1:\n"
                "        filed.append('Entry %d' % k)\n"
                "    c.execute('COMMIT')\n"
                "    time.sleep(0.001)\n"
                "c.execute('BEGIN IMMEDIATE')\n"
                "check()\n"
                "c.execute('COMMIT')\n"
                "print('filed %d' % k, flush=True)\n"),
            db.dbPath(), week, rotationText});
    QVERIFY(desk.waitForStarted());
    int rotations = 0;
    QStringList refusals;
    while (desk.state() != QProcess::NotRunning) {
        QString summary;
        QString error;
        if (engine.rotateDutyRoster(week, &summary, &error) == 5)
            ++rotations;
        else
            refusals << error;
        desk.waitForFinished(1);
    }
    QVERIFY2(desk.exitCode() == 0, desk.readAllStandardError().constData());
    // The other desk checked, inside its own writes, that every entry it
    // filed still stood on the week's duties.
    const QByteArray said = desk.readAllStandardOutput();
    qInfo("%d rotations beside 200 filings, %lld refused", rotations, qint64(refusals.size()));
    QVERIFY2(said.contains("filed 199"), said.constData());
    QVERIFY2(!said.contains("lost"), said.constData());
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(QLatin1Char('\n'))));
    QCOMPARE(db.teacherDuties(week).size(), 5);
}

QTEST_GUILESS_MAIN(TestAttackDutyRotation)
#include "tst_attackdutyrotation.moc"
