// An attack on the recorder the form census holds each walked member to
// (TableActivity::WriteCapture): what else writes while a member is walked
// (another desk's process, a timer's work on the window's thread), and a
// member's write that is undone.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

bool captureRun(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(sql)) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

class TestAttackWriteCapture : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<test::TestEnvironment>();
        m_env->freshDatabase();
    }
    void cleanup() { m_env.reset(); }
    void onlyTheWalkedRoadsWritesAreNamed_data();
    void onlyTheWalkedRoadsWritesAreNamed();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackWriteCapture::onlyTheWalkedRoadsWritesAreNamed_data()
{
    QTest::addColumn<QString>("meanwhile"); // what else writes while the road is walked
    QTest::addColumn<bool>("roadWrites");   // the road itself writes a setting
    QTest::addColumn<QStringList>("named");
    QTest::newRow("nothing else, the road writes")
        << "nothing" << true << QStringList{QStringLiteral("school_settings")};
    QTest::newRow("nothing else, the road writes nothing") << "nothing" << false << QStringList{};
    // Another desk's rows are never this road's.
    QTest::newRow("another desk writes, the road nothing") << "other desk" << false << QStringList{};
    // A road's write undone is a write it tried all the same.
    QTest::newRow("the road's write undone")
        << "undone" << true << QStringList{QStringLiteral("school_settings")};
    // Work of the program's own that a timer runs while the walk lets the
    // loop turn (a status line's audit, a punch) writes on the same
    // connection: it is named as the road's.
    QTest::newRow("a timer's work writes, the road nothing") << "timer" << false << QStringList{};
}

void TestAttackWriteCapture::onlyTheWalkedRoadsWritesAreNamed()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, roadWrites);
    QFETCH(QStringList, named);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [] {
        (void)DatabaseManager::instance().logAudit(QStringLiteral("TIMER_WORK"), QStringLiteral("tick"));
    });
    if (meanwhile == QLatin1String("timer"))
        timer.start(0);
    QSet<QString> written;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &written);
        if (meanwhile == QLatin1String("other desk"))
            QVERIFY(test::otherDeskWrites(
                QStringLiteral("INSERT INTO school_settings (key, value) VALUES ('elsewhere', '1');")));
        if (meanwhile == QLatin1String("undone"))
            QVERIFY(captureRun(QStringLiteral("BEGIN")));
        if (roadWrites)
            QVERIFY(captureRun(
                QStringLiteral("INSERT INTO school_settings (key, value) VALUES ('walked', '1')")));
        if (meanwhile == QLatin1String("undone"))
            QVERIFY(captureRun(QStringLiteral("ROLLBACK")));
        // The walk lets the loop turn between presses.
        QTest::qWait(20);
    }
    QStringList names(written.cbegin(), written.cend());
    names.sort();
    if (meanwhile == QLatin1String("timer")) {
        QVERIFY(!timer.isActive());
        QEXPECT_FAIL("",
            "The capture records every row SQLite writes on the window's connection while it "
            "lives: a timer's own work that runs while the walk lets the loop turn is named as "
            "the walked member's write (a false finding, never a missed one).",
            Continue);
    }
    QCOMPARE(names, named);
}

QTEST_MAIN(TestAttackWriteCapture)
#include "tst_attackwritecapture.moc"
