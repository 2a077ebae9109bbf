#include "app/MainWindow.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/AppResources.h"
#include "core/records/Records.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStatusBar>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// The window follows other desks' commits on its status tick (the school's
// title and language read again, the page shown reloaded). Attacked from
// outside: the tick comes while an action of this desk holds its own
// transaction open (a question asked in it), and another desk writes
// faster than the tick.
class TestAttackOtherDesks : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void whatAnActionUndoesIsNeverShown_data();
    void whatAnActionUndoesIsNeverShown();
    void aPhoneSigningInDuringAQuestionIsToldWhatStands();
    void aDeskWritingFasterThanTheTickReloadsOncePerTick();
    void aFileReplacedUnderTheDeskIsSaid();
};

void TestAttackOtherDesks::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestAttackOtherDesks::init()
{
    startShellTest();
}

void TestAttackOtherDesks::cleanup()
{
    finishShellTest();
}

void TestAttackOtherDesks::whatAnActionUndoesIsNeverShown_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("otherDesk"); // the value the other desk commits
    QTest::addColumn<QString>("undone");    // the value this desk's action writes, then undoes
    QTest::newRow("the school's name") << "school_name"
                                       << "Hill School"
                                       << "Undone School";
    QTest::newRow("the language") << "language"
                                  << "sw"
                                  << "fr";
}

// Another desk commits; then, before the tick, an action here writes the
// same setting inside its transaction and asks a question (an event loop
// with the transaction open), and is cancelled. The tick read the action's
// own unfinished write: the window showed a name or language the file never
// held, and kept it after the undo, for nothing moved data_version again.
void TestAttackOtherDesks::whatAnActionUndoesIsNeverShown()
{
    QFETCH(QString, key);
    QFETCH(QString, otherDesk);
    QFETCH(QString, undone);
    MainWindow &w = window(QStringLiteral("Principal"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(otherDeskWrites(
        QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('%1', '%2');")
            .arg(key, otherDesk)));
    {
        TransactionGuard tx(testConnection());
        QVERIFY(tx.isActive());
        QVERIFY(db.setSetting(key, undone));
        // The question's event loop, past a status tick.
        const ActionSteps::NestedDelivery question;
        QTest::qWait(MainWindow::statusRefreshIntervalMs + 300);
    } // cancelled: undone
    QCOMPARE(db.setting(key), otherDesk);
    QTest::qWait(MainWindow::statusRefreshIntervalMs + 300);
    if (key == QLatin1String("language")) {
        QCOMPARE(LocalizationManager::instance()->languageCode(), otherDesk);
    } else {
        QCOMPARE(w.windowTitle(), QStringLiteral("%1 — Zelkora Code Orvanta").arg(otherDesk));
    }
}

// Another desk renames the school; then, while an action here holds its
// own rename open with a question asked in it, a phone signs in. The
// sign-in waits at the gate with the window's poll, or is told to ask
// again: neither the phone nor the window is told the name the action then
// undoes, and the phone asking again afterwards is let in with what stands.
void TestAttackOtherDesks::aPhoneSigningInDuringAQuestionIsToldWhatStands()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(addAccount(QStringLiteral("phone"), QStringLiteral("Phone#2026"), QStringLiteral("Teacher"),
        QStringLiteral("Phone")));
    SchoolLanServer server;
    QVERIFY(server.start(0));
    const QJsonObject signIn = signin::staff(QStringLiteral("phone"), QStringLiteral("Phone#2026"));
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_name', 'Hill School');")));
    LanAnswer during;
    {
        TransactionGuard tx(testConnection());
        QVERIFY(tx.isActive());
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Undone School")));
        const ActionSteps::NestedDelivery question;
        during = signin::signInFrom(server.serverPort(), QStringLiteral("127.0.0.2"), signIn, 20000);
        QTest::qWait(MainWindow::statusRefreshIntervalMs + 300);
    } // cancelled: undone
    QVERIFY2(during.status == 503
            || (during.status == 200
                && during.json().value(QStringLiteral("school_name")).toString()
                    == QLatin1String("Hill School")),
        during.body.constData());
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Hill School"));
    QTest::qWait(MainWindow::statusRefreshIntervalMs + 300);
    QCOMPARE(w.windowTitle(), QStringLiteral("Hill School — Zelkora Code Orvanta"));
    const LanAnswer after
        = signin::signInFrom(server.serverPort(), QStringLiteral("127.0.0.2"), signIn, 20000);
    QCOMPARE(after.status, 200);
    QCOMPARE(after.json().value(QStringLiteral("school_name")).toString(), QStringLiteral("Hill School"));
}

// Another desk commits four times a second for five seconds: the page shown
// reloads at most once per status tick (and at least once), never per commit.
void TestAttackOtherDesks::aDeskWritingFasterThanTheTickReloadsOncePerTick()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(3)"), QStringLiteral("school_settings"));
    w.switchToPage(3);
    QTest::qWait(MainWindow::lanRefreshBurstMs + 50);
    operations();
    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                           "for i in range(20):\n"
                           "    c.execute(\"INSERT OR REPLACE INTO school_settings (key, value) "
                           "VALUES ('other_desk_tick', ?)\", (str(i),))\n"
                           "    time.sleep(0.25)\n"),
            DatabaseManager::instance().dbPath()});
    QVERIFY(desk.waitForStarted(10000));
    QElapsedTimer spent;
    spent.start();
    QStringList done;
    while (desk.state() != QProcess::NotRunning) {
        QTest::qWait(100);
        done += operations();
    }
    QCOMPARE(desk.exitCode(), 0);
    QTest::qWait(MainWindow::statusRefreshIntervalMs + MainWindow::lanRefreshBurstMs + 300);
    done += operations();
    const qint64 ticks = spent.elapsed() / MainWindow::statusRefreshIntervalMs + 2;
    const qsizetype reloads = done.count(QStringLiteral("refresh(3)"));
    QVERIFY2(reloads >= 1 && reloads <= ticks,
        qPrintable(QStringLiteral("%1 reloads in %2 ticks").arg(reloads).arg(ticks)));
}

// Another program moves a copy of the school over its file while the window
// has it open (a sync tool, a copy put back by hand): the window's
// connection goes on with the file it opened, which nobody else reads, and
// no other desk's commit ever moves its data_version again. Nothing was
// said. The window tells it at its next tick, naming the file.
void TestAttackOtherDesks::aFileReplacedUnderTheDeskIsSaid()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    const QString path = DatabaseManager::instance().dbPath();
    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import os, sqlite3, sys\n"
                           "src = sqlite3.connect(sys.argv[1])\n"
                           "dst = sqlite3.connect(sys.argv[1] + '.copy')\n"
                           "src.backup(dst)\n"
                           "dst.execute(\"UPDATE school_settings SET value = 'Hill School' WHERE key = "
                           "'school_name'\")\n"
                           "dst.commit()\n"
                           "dst.close()\n"
                           "src.close()\n"
                           "os.replace(sys.argv[1] + '.copy', sys.argv[1])\n"),
            path});
    QVERIFY(desk.waitForStarted(10000));
    QVERIFY(desk.waitForFinished(20000));
    QCOMPARE(desk.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().contains(QLatin1String("was replaced")),
        2 * MainWindow::statusRefreshIntervalMs);
    QVERIFY(w.statusBar()->currentMessage().contains(QDir::toNativeSeparators(path)));
}

QTEST_MAIN(TestAttackOtherDesks)
#include "tst_attackotherdesks.moc"
