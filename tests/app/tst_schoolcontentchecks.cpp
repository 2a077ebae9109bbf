// The check of the whole content of each school that opens: what it finds is
// kept with the file it is about, and acted on when that file is the open
// one, or as soon as it is again; kept beside the file, it holds at every
// later start until the file is replaced or a full check passes it; and
// the school closed for it is asked nothing more.
#include "app/MainWindow.h"
#include "app/SchoolFileCheck.h"
#include "core/database/ContentCheckRecord.h"
#include "core/database/DamageFinding.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace orvanta;

class TestSchoolContentChecks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findingIsKeptWithItsFileUntilItOpens_data();
    void findingIsKeptWithItsFileUntilItOpens();
    void findingHoldsAtLaterStarts_data();
    void findingHoldsAtLaterStarts();
    void findingIsForgottenWhenARestoreWritesNewPages_data();
    void findingIsForgottenWhenARestoreWritesNewPages();
    void closedSchoolIsAskedNothingWhileTheDamageBoxWaits();
    void wholeCheckRunsOnlyWhenItCanFindMore_data();
    void wholeCheckRunsOnlyWhenItCanFindMore();
    void wholeCheckRunsAgainAfterADayOfRunning_data();
    void wholeCheckRunsAgainAfterADayOfRunning();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestSchoolContentChecks::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestSchoolContentChecks::cleanup()
{
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestSchoolContentChecks::findingIsKeptWithItsFileUntilItOpens_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("otherSchoolOpenedMeanwhile");
    QTest::newRow("damage found while its school is open") << true << false;
    QTest::newRow("damage found while another school is open") << true << true;
    QTest::newRow("sound school, another opened meanwhile") << false << true;
}

void TestSchoolContentChecks::findingIsKeptWithItsFileUntilItOpens()
{
    QFETCH(bool, damaged);
    QFETCH(bool, otherSchoolOpenedMeanwhile);
    DatabaseManager &db = DatabaseManager::instance();
    const QString other = m_env->freshDatabase(QStringLiteral("other.sqlite3"));
    const QString school = m_env->freshDatabase(QStringLiteral("school.sqlite3"));
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
    db.close();
    // A value changed inside a table: every page reads, only the content
    // check finds it.
    if (damaged)
        QVERIFY(test::changeIndexedValue(school, 250));
    QVERIFY(db.initialize(school));

    QObject context;
    QStringList found;
    SchoolContentChecks checks(&context, [&found](const QString &problem) { found.append(problem); });
    checks.checkOpenSchool();
    if (otherSchoolOpenedMeanwhile)
        QVERIFY(db.initialize(other));
    const auto schoolChecked = [&] { return found.size() >= (otherSchoolOpenedMeanwhile ? 2 : 1); };
    QTRY_VERIFY_WITH_TIMEOUT(schoolChecked(), 20000);
    QCOMPARE(found.count(QString()), damaged ? found.size() - 1 : found.size());

    if (otherSchoolOpenedMeanwhile) {
        // The other school is not the one found damaged.
        QVERIFY(db.isOpen());
        QCOMPARE(db.dbPath(), other);
        QVERIFY(db.waitUntilWritable());
        // The school found damaged is refused as it opens again: the
        // finding, kept beside it, holds.
        QCOMPARE(db.initialize(school), !damaged);
    }
    QCOMPARE(db.isOpen(), !damaged);
    if (damaged) {
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        QVERIFY2(db.openError().contains(QStringLiteral("Nothing more is written to it.")),
            qPrintable(db.openError()));
    }
}

void TestSchoolContentChecks::findingHoldsAtLaterStarts_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("the file stays as it was found") << "nothing";
    QTest::newRow("a backup restored in its place") << "restore";
    QTest::newRow("mended where it lies, a full check passes it") << "mend";
}

void TestSchoolContentChecks::findingHoldsAtLaterStarts()
{
    // The quick check at each start does not see a row missing from an
    // index; only the kept finding keeps the school from being written.
    QFETCH(QString, then);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
    const QString backup = m_env->path(QStringLiteral("sound.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    db.close();
    QVERIFY(test::changeIndexedValue(school, 250));
    QVERIFY(db.initialize(school));
    {
        QObject context;
        QStringList found;
        SchoolContentChecks checks(&context, [&found](const QString &problem) { found.append(problem); });
        checks.checkOpenSchool();
        QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 20000);
        QVERIFY(!found.first().isEmpty());
    }
    QVERIFY(!db.isOpen());
    // The run ends: what it knew goes with it but the finding beside the file.
    db.close();
    QVERIFY(QFileInfo::exists(DamageFinding::keptBeside(school)));
    const QByteArray found = test::fileDigest(school);

    // Every later start refuses the school before anything is written.
    for (int start = 0; start < 2; ++start) {
        QVERIFY(!db.initialize(school));
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        QVERIFY2(db.openError().contains(QStringLiteral("missing from index probe_values_upper")),
            qPrintable(db.openError()));
        QCOMPARE(test::fileDigest(school), found);
    }
    if (then == QLatin1String("nothing"))
        return;

    if (then == QLatin1String("restore")) {
        QString keptAs;
        QVERIFY2(
            db.restoreDamagedSchool(backup, QStringLiteral("vault"), &keptAs, &error), qPrintable(error));
        db.close();
    } else {
        QFile file(school);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qsizetype at = file.readAll().indexOf("qrobe-value-00250");
        QVERIFY(at >= 0);
        QVERIFY(file.seek(at) && file.write("p", 1) == 1);
    }
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QVERIFY(!QFileInfo::exists(DamageFinding::keptBeside(school)));
}

// A restore writes the backup's pages into the school's own file (its name
// and identity on the disk stay): what was found about the pages before is
// about content no longer there. The school restored is judged by its new
// pages, and stays open once its own check passed; the finding still holds
// the damaged content while it stands (a second check of it, no restore).
void TestSchoolContentChecks::findingIsForgottenWhenARestoreWritesNewPages_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("a damaged school's restore") << true;
    QTest::newRow("no restore: the same pages open again") << false;
}

void TestSchoolContentChecks::findingIsForgottenWhenARestoreWritesNewPages()
{
    QFETCH(bool, restore);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
    const QString backup = m_env->path(QStringLiteral("sound.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    db.close();
    QVERIFY(test::changeIndexedValue(school, 250));
    QVERIFY(db.initialize(school));

    QObject context;
    QStringList found;
    SchoolContentChecks checks(&context, [&found](const QString &problem) { found.append(problem); });
    checks.checkOpenSchool();
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 20000);
    QVERIFY2(found.first().contains(QStringLiteral("missing from index")), qPrintable(found.first()));
    QVERIFY(!db.isOpen());
    const QString keyBefore = SchoolContentChecks::fileKey(school);

    if (restore) {
        QString keptAs;
        QVERIFY2(
            db.restoreDamagedSchool(backup, QStringLiteral("vault"), &keptAs, &error), qPrintable(error));
        // The same file, other pages.
        QCOMPARE(SchoolContentChecks::fileKey(school).section(QLatin1Char('@'), 0, 0),
            keyBefore.section(QLatin1Char('@'), 0, 0));
        QVERIFY(SchoolContentChecks::fileKey(school) != keyBefore);
        QVERIFY(db.isOpen());
        QVERIFY(db.waitUntilWritable());
        // Its own check (a restored school is checked) ends and finds it sound.
        checks.checkOpenSchool();
        QTRY_VERIFY_WITH_TIMEOUT(found.size() >= 2, 20000);
        QCOMPARE(found.last(), QString());
        QTest::qWait(50);
        QVERIFY2(db.isOpen(), qPrintable(db.openError()));
        QVERIFY(test::insertLearner(QStringLiteral("ADM-AFTER")) > 0);
    } else {
        // The damaged pages stand: opened again, they are refused again.
        QVERIFY(!db.initialize(school));
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        QCOMPARE(SchoolContentChecks::fileKey(school), keyBefore);
    }
}

namespace {

QStringList *g_storeWarnings = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void noteStoreWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_storeWarnings
        && (message.contains(QLatin1String("QSqlQuery"))
            || message.contains(QLatin1String("database not open"))))
        g_storeWarnings->append(message);
    g_previousHandler(type, context, message);
}

} // namespace

void TestSchoolContentChecks::closedSchoolIsAskedNothingWhileTheDamageBoxWaits()
{
    // While the box that tells of the damage waits for the user, the window
    // and its pages go on running: none of them asks the closed school.
    DatabaseManager &db = DatabaseManager::instance();
    m_env->freshDatabase();
    db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    test::signInAs(QStringLiteral("Principal"));
    const test::PromptScript prompts;
    MainWindow window;
    window.resize(1366, 850);
    window.show();
    // Every page built and shown once, with whatever timers it keeps.
    for (int page = 0; window.switchToPage(page); ++page)
        QCoreApplication::processEvents();
    QStringList warnings;
    g_storeWarnings = &warnings;
    g_previousHandler = qInstallMessageHandler(noteStoreWarnings);
    // Phones posted just before: the page shown reloads a moment later.
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("Marks posted"));
    db.closeAsDamaged(QStringLiteral("row 1 missing from index probe_values_upper"), true);
    // Longer than the status line's refresh.
    QTest::qWait(MainWindow::statusRefreshIntervalMs + 500);
    qInstallMessageHandler(g_previousHandler);
    g_storeWarnings = nullptr;
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(prompts.unexpected(), 0);
}

void TestSchoolContentChecks::wholeCheckRunsOnlyWhenItCanFindMore_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("checked");
    QTest::newRow("closed cleanly, checked within the day") << "nothing" << false;
    QTest::newRow("the program did not close it") << "unclean end" << true;
    QTest::newRow("closed, then written by another program") << "written" << true;
    QTest::newRow("another file put at its name (a restore)") << "replaced" << true;
    QTest::newRow("a sandbox opened") << "sandbox" << true;
    QTest::newRow("last open on another computer") << "other computer" << true;
    QTest::newRow("last whole check over a day ago") << "a day later" << true;
    QTest::newRow("a clock behind the school's latest time") << "clock behind" << true;
    QTest::newRow("its record cannot be read") << "unreadable" << true;
    QTest::newRow("its record is missing") << "missing" << true;
    // Storage faults change bytes and leave the modification time; a tool
    // puts it back (touch -r). The change time moves all the same.
    QTest::newRow("a byte rewritten after the close, its time put back") << "touched back" << true;
    // The exit once recorded whatever stood as the clean close's.
    QTest::newRow("a byte rewritten by another process just before a clean exit")
        << "written while open" << true;
    // The program's own writes (its checkpoints among them) are no change.
    QTest::newRow("closed cleanly after writes of its own past a checkpoint") << "own writes" << false;
}

void TestSchoolContentChecks::wholeCheckRunsOnlyWhenItCanFindMore()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, checked);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 50));
    const QString backup = m_env->path(QStringLiteral("client.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    const QString record = ContentCheckRecord::keptBeside(school);
    // Runs the start's checks of the open school: whether the whole check
    // ran, once it has ended or been found not due.
    const auto wholeCheckRan = [&db](bool *ran) {
        QObject context;
        QStringList ended;
        SchoolContentChecks checks(&context, [&ended](const QString &problem) { ended.append(problem); });
        checks.checkOpenSchool();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        QCOMPARE(ended, QStringList{QString()});
        *ran = !checks.lastReason().isEmpty();
        QVERIFY(db.isOpen());
    };
    // A school made now is checked, then closed cleanly and opened again:
    // nothing is due.
    bool ran = false;
    wholeCheckRan(&ran);
    QVERIFY(ran);
    db.close();
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    wholeCheckRan(&ran);
    QVERIFY(!ran);

    // Another process rewrites one byte of the file as it is, by its name:
    // the content stays, its times move.
    const auto rewriteAByte = [&school] {
        return QProcess::execute(QStringLiteral("dd"),
                   {QStringLiteral("if=") + school, QStringLiteral("of=") + school, QStringLiteral("bs=1"),
                       QStringLiteral("count=1"), QStringLiteral("skip=100"), QStringLiteral("seek=100"),
                       QStringLiteral("conv=notrunc"), QStringLiteral("status=none")})
            == 0;
    };
    if (meanwhile == QLatin1String("written while open")) {
        QThread::msleep(20);
        QVERIFY(rewriteAByte());
    } else if (meanwhile == QLatin1String("own writes")) {
        QVERIFY(db.waitUntilWritable());
        // Past the point where the log is copied into the file on the
        // checkpointer's thread, and a whole checkpoint of the program's own.
        for (int i = 0; i < 40; ++i)
            QVERIFY(
                test::execSql(QStringLiteral("INSERT INTO probe_values (code) SELECT hex(randomblob(2000)) "
                                             "FROM probe_values LIMIT 50")));
        QVERIFY(db.checkpointWholeLog());
        QVERIFY(test::insertLearner(QStringLiteral("OWN-1")) > 0);
    }
    QByteArray leftOpen;
    if (meanwhile == QLatin1String("unclean end")) {
        // What a killed program leaves: the record as it stands while open.
        QFile open(record);
        QVERIFY(open.open(QIODevice::ReadOnly));
        leftOpen = open.readAll();
    }
    db.close();
    if (meanwhile == QLatin1String("unclean end")) {
        QVERIFY(QFile::remove(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(leftOpen) == leftOpen.size());
    } else if (meanwhile == QLatin1String("written")) {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(school);
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("UPDATE probe_values SET code = code WHERE id = 1")));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else if (meanwhile == QLatin1String("replaced")) {
        const QString copy = school + QStringLiteral(".copy");
        QVERIFY(QFile::copy(school, copy));
        QVERIFY(QFile::remove(school) && QFile::rename(copy, school));
    } else if (meanwhile == QLatin1String("other computer") || meanwhile == QLatin1String("unreadable")) {
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        if (meanwhile == QLatin1String("unreadable"))
            bytes.chop(bytes.size() / 2);
        else
            bytes.replace(ContentCheckRecord::thisComputer().toUtf8(), "0123abcd/classroom-2");
        QVERIFY(QFile::remove(record));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    } else if (meanwhile == QLatin1String("missing")) {
        QVERIFY(QFile::remove(record));
    } else if (meanwhile == QLatin1String("touched back")) {
        struct stat before;
        QVERIFY(::stat(QFile::encodeName(school).constData(), &before) == 0);
        QThread::msleep(20);
        QVERIFY(rewriteAByte());
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(school).constData(), times, 0) == 0);
        struct stat after;
        QVERIFY(::stat(QFile::encodeName(school).constData(), &after) == 0);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(after.st_size, before.st_size);
    } else if (meanwhile == QLatin1String("a day later")) {
        Clock::setFixed(Clock::now().addSecs(25 * 60 * 60));
    } else if (meanwhile == QLatin1String("clock behind")) {
        Clock::setFixed(Clock::now().addSecs(-3 * 60 * 60));
    }
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    if (meanwhile == QLatin1String("sandbox")) {
        QVERIFY(db.waitUntilWritable());
        QVERIFY2(
            db.openConsultantSandbox(backup, QStringLiteral("vault"), nullptr, &error), qPrintable(error));
    }
    wholeCheckRan(&ran);
    QCOMPARE(ran, checked);
    if (meanwhile == QLatin1String("sandbox"))
        QVERIFY(db.exitConsultantSandbox(&error));
}

// A program left running for days checked the school whole only when it
// opened. The check now runs again after each day of running (a clock of the
// process's own, which no setting of the date moves), or sooner when the
// record dates the last check a day back by a clock that can be believed.
void TestSchoolContentChecks::wholeCheckRunsAgainAfterADayOfRunning_data()
{
    QTest::addColumn<qint64>("runningHours");
    QTest::addColumn<qint64>("clockHours");
    QTest::addColumn<bool>("checkedAgain");
    QTest::addColumn<bool>("recordUnwritable"); // a folder stands at the record's name
    QTest::newRow("an hour of running: not yet") << qint64(1) << qint64(1) << false << false;
    QTest::newRow("a day of running, the clock unmoved") << qint64(24) << qint64(0) << true << false;
    QTest::newRow("a day by the clock, an hour of running") << qint64(1) << qint64(25) << true << false;
    // A record that cannot be written never dates the check this run
    // passed: once read as "no check on record", it made every hour's look
    // a whole check of the school.
    QTest::newRow("its record cannot be written, an hour of running: not yet")
        << qint64(1) << qint64(1) << false << true;
    QTest::newRow("its record cannot be written, a day of running: checked again")
        << qint64(24) << qint64(0) << true << true;
}

void TestSchoolContentChecks::wholeCheckRunsAgainAfterADayOfRunning()
{
    QFETCH(qint64, runningHours);
    QFETCH(qint64, clockHours);
    QFETCH(bool, checkedAgain);
    QFETCH(bool, recordUnwritable);
    DatabaseManager &db = DatabaseManager::instance();
    m_env->freshDatabase();
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 50));
    QObject context;
    QStringList ended;
    SchoolContentChecks checks(&context, [&ended](const QString &problem) { ended.append(problem); });
    checks.checkOpenSchool();
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
    QCOMPARE(ended, QStringList{QString()});
    const QString record = ContentCheckRecord::keptBeside(db.dbPath());
    const auto removeFolder = qScopeGuard([record] { QDir(record).removeRecursively(); });
    if (recordUnwritable) {
        QVERIFY(QFile::remove(record));
        QVERIFY(QDir().mkpath(record + QStringLiteral("/held")));
    }
    // Checked whole at the open; an hour later nothing is due. A check
    // started would end later: that none started is told by why the last
    // one was started, which a start changes.
    const QString openReason = checks.lastReason();
    QVERIFY(!openReason.isEmpty());
    checks.addRunningTimeForTests(3600 * 1000);
    checks.recheckIfDue();
    QCOMPARE(checks.lastReason(), openReason);
    QCOMPARE(ended.size(), 1);

    checks.addRunningTimeForTests((runningHours - 1) * 3600 * 1000);
    Clock::setFixed(Clock::now().addSecs(clockHours * 3600));
    checks.recheckIfDue();
    if (!checkedAgain) {
        QCOMPARE(checks.lastReason(), openReason);
        QCOMPARE(ended.size(), 1);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 2, 20000);
    QCOMPARE(ended.last(), QString());
    QVERIFY(!checks.lastReason().isEmpty());
    QVERIFY(db.isOpen());
    // Passed, it is not due again at once.
    checks.recheckIfDue();
    QCOMPARE(ended.size(), 2);
}

QTEST_MAIN(TestSchoolContentChecks)
#include "tst_schoolcontentchecks.moc"
