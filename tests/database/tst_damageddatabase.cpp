#include "core/database/ContentCheckRecord.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/DeviceTokens.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <QtTest>
#include <unistd.h>

using namespace orvanta;

namespace {

constexpr int kLearners = 400;
constexpr int kAuditEntries = 300;

// Takes write rights away from this process for its life: as root, by
// running as the user "nobody" (root may write anything); as anyone else
// the modes set by the caller already hold.
class WithoutRoot
{
public:
    WithoutRoot()
    {
        if (geteuid() != 0)
            return;
        m_dropped = setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    }
    ~WithoutRoot()
    {
        if (m_dropped) {
            [[maybe_unused]] const int user = setresuid(0, 0, 0);
            [[maybe_unused]] const int group = setresgid(0, 0, 0);
        }
    }
    bool holds() const { return geteuid() != 0; }

private:
    bool m_dropped = false;
};

} // namespace

class TestDamagedDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void damagedSchoolIsRefusedUntouched_data();
    void damagedSchoolIsRefusedUntouched();
    void damagedSchoolIsReplacedByABackup();
    void shortReadIsAFailureNotAPartialList();
    void unreadableAuditRowBreaksTheChain();
    void readOnlySchoolIsRefused_data();
    void readOnlySchoolIsRefused();
    void damagedLogIsKeptAndSaid_data();
    void damagedLogIsKeptAndSaid();
    void fullDiskAtStartGivesTheReason_data();
    void fullDiskAtStartGivesTheReason();
    void lostLogThatCannotBeKeptSaysTheDiskIsFull();
    void keptLogsArePrunedToTheNewest_data();
    void keptLogsArePrunedToTheNewest();
    void nothingIsWrittenBeforeTheStructureCheck_data();
    void nothingIsWrittenBeforeTheStructureCheck();

private:
    // A small school with learners and audit rows on several pages each,
    // closed and checkpointed so every page is in the file itself.
    QString buildSchool();
    void damageWhileOpen(const QString &table);

    std::unique_ptr<test::TestEnvironment> m_env;
    QString m_path;
    QStringList m_notices;
};

void TestDamagedDatabase::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_notices.clear();
    setReadFailureHandler([this](const QString &message) { m_notices.append(message); });
}

void TestDamagedDatabase::cleanup()
{
    setReadFailureHandler({});
    SecurityUtils::setBackupKeyIterationsForTests(0);
    DatabaseManager::instance().close();
    m_env.reset();
}

QString TestDamagedDatabase::buildSchool()
{
    m_path = m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    {
        TransactionGuard tx(test::testConnection());
        for (int i = 1; i <= kLearners; ++i) {
            const QString number = QStringLiteral("ADM-%1").arg(i, 4, 10, QLatin1Char('0'));
            if (test::insertLearner(
                    number, QStringLiteral("Learner %1 %2").arg(number, QString(60, QLatin1Char('n'))))
                == 0)
                return QString();
        }
        if (!tx.commit())
            return QString();
    }
    for (int i = 0; i < kAuditEntries; ++i) {
        if (!db.logAudit(QStringLiteral("TEST"),
                QStringLiteral("entry %1 %2").arg(i).arg(QString(80, QLatin1Char('d')))))
            return QString();
    }
    // Through the store, which waits for a checkpoint of its own thread.
    if (!db.checkpointWholeLog())
        return QString();
    return m_path;
}

// Damage that appears while the school is open: the page in the file is
// overwritten and the connection's cached pages are let go, so the next read
// meets the damage.
void TestDamagedDatabase::damageWhileOpen(const QString &table)
{
    const qint64 offset = test::middleLeafOffset(m_path, table);
    QVERIFY2(offset > 0, "the table should span several pages");
    QVERIFY(test::overwrite(m_path, offset, QByteArray(8, '\xff')));
    QSqlQuery q(test::testConnection());
    QVERIFY(q.exec(QStringLiteral("PRAGMA shrink_memory")));
}

void TestDamagedDatabase::damagedSchoolIsRefusedUntouched_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("foundByFullCheck"); // not by the checks of the open itself
    QTest::newRow("learner page overwritten") << "page" << true;
    QTest::newRow("value inside a table changed") << "value" << true;
    QTest::newRow("truncated to half") << "half" << false;
    QTest::newRow("header overwritten") << "header" << false;
    QTest::newRow("empty file") << "empty" << false;
}

void TestDamagedDatabase::damagedSchoolIsRefusedUntouched()
{
    QFETCH(QString, damage);
    QFETCH(bool, foundByFullCheck);
    QVERIFY(!buildSchool().isEmpty());
    const qint64 leaf = test::middleLeafOffset(m_path, QStringLiteral("students"));
    DatabaseManager &db = DatabaseManager::instance();
    if (damage == QLatin1String("value")) {
        QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 500));
        // Opened once more, so that the schema pass knows the new table: the
        // school stands as this program leaves it, and its next open writes
        // nothing before a write is asked for.
        db.close();
        QVERIFY(db.initialize(m_path));
        QVERIFY(db.checkpointWholeLog());
    }
    db.close();
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal"))
        || QFileInfo(m_path + QStringLiteral("-wal")).size() == 0);

    if (damage == QLatin1String("page")) {
        QVERIFY(leaf > 0);
        QVERIFY(test::overwrite(m_path, leaf, QByteArray(8, '\xff')));
    } else if (damage == QLatin1String("value")) {
        QVERIFY(test::changeIndexedValue(m_path, 250));
    } else if (damage == QLatin1String("half")) {
        QFile file(m_path);
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("header")) {
        QVERIFY(test::overwrite(m_path, 0, QByteArray(16, 'X')));
    } else {
        QFile file(m_path);
        QVERIFY(file.resize(0));
    }
    const QByteArray before = test::fileDigest(m_path);
    // What restores left beside the school: the message once named neither,
    // and a user who restored an older backup lost every change since.
    const QString safety = m_path + QStringLiteral(".auto_prerestore_safety-20260101-000000.orvbackup");
    const QString kept = m_path + QStringLiteral(".before-restore-00aa00aa00aa");
    for (const QString &file : {safety, kept}) {
        QFile beside(file);
        QVERIFY(beside.open(QIODevice::WriteOnly));
    }

    if (foundByFullCheck) {
        QVERIFY(db.initialize(m_path));
        // A changed value leaves every page readable: the quick check passes
        // it, and only the comparison of the index with its rows finds it.
        if (damage == QLatin1String("value")) {
            QString quick;
            QVERIFY2(db.quickCheck(&quick), qPrintable(quick));
            QVERIFY(DatabaseManager::checkSchoolFile(m_path, nullptr, DatabaseManager::FileCheck::Structure)
                        .isEmpty());
        }
        const QString problem = DatabaseManager::checkSchoolFile(m_path);
        QVERIFY(!problem.isEmpty());
        db.closeAsDamaged(problem);
    } else {
        QCOMPARE(DatabaseManager::checkSchoolFile(m_path).isEmpty(), false);
        QVERIFY(!db.initialize(m_path));
    }
    QVERIFY(!db.isOpen());
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
    QVERIFY2(db.openError().contains(m_path), qPrintable(db.openError()));
    QVERIFY2(
        db.openError().contains(QStringLiteral("Restore the latest backup")), qPrintable(db.openError()));
    QVERIFY2(db.openError().contains(QStringLiteral("in the safety backup ") + safety),
        qPrintable(db.openError()));
    QVERIFY2(db.openError().contains(QStringLiteral("is kept as ") + kept), qPrintable(db.openError()));
    // Not a byte of the damaged school was written, and an empty file did
    // not become a new school.
    QCOMPARE(test::fileDigest(m_path), before);
}

void TestDamagedDatabase::damagedSchoolIsReplacedByABackup()
{
    QVERIFY(!buildSchool().isEmpty());
    const qint64 leaf = test::middleLeafOffset(m_path, QStringLiteral("students"));
    QVERIFY(leaf > 0);
    DatabaseManager &db = DatabaseManager::instance();
    // A phone's device token of the school as the backup catches it.
    const DeviceTokens tokens;
    const QByteArray stamp = "staff\x1f"
                             "1\x1f";
    const QString token = tokens.issue(QStringLiteral("account\x1fhead"), stamp, QString(), 1'780'000'000);
    QVERIFY(!token.isEmpty());
    db.close();
    QByteArray image;
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        image = file.readAll();
    }
    SecurityUtils::setBackupKeyIterationsForTests(1000);
    const auto writeBackup = [&](const QString &name, const QByteArray &payload) {
        BackupHeader header;
        header.valid = true;
        const QString backup = m_env->path(name);
        QString error;
        return SecurityUtils::writeEncryptedBackup(payload, header, backup, QStringLiteral("vault"), &error)
            ? backup
            : QString();
    };
    const QString good = writeBackup(QStringLiteral("good.orvbackup"), image);
    QByteArray broken = image;
    broken.replace(leaf, 8, QByteArray(8, '\xff'));
    const QString bad = writeBackup(QStringLiteral("bad.orvbackup"), broken);
    QVERIFY(!good.isEmpty() && !bad.isEmpty());

    QFile(m_path).resize(0);
    QVERIFY(!db.initialize(m_path));
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);

    // Neither a wrong password nor a damaged backup moves anything.
    QString keptAs;
    QString error;
    QVERIFY(!db.restoreDamagedSchool(good, QStringLiteral("wrong"), &keptAs, &error));
    QVERIFY(!db.restoreDamagedSchool(bad, QStringLiteral("vault"), &keptAs, &error));
    QVERIFY2(
        error.startsWith(QStringLiteral("The backup's school database cannot be used: ")), qPrintable(error));
    QCOMPARE(QFileInfo(m_path).size(), 0);
    // The school's record of its last close stays beside it.
    QStringList beside = QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files);
    beside.removeAll(QFileInfo(ContentCheckRecord::keptBeside(m_path)).fileName());
    QCOMPARE(beside, QStringList{QFileInfo(m_path).fileName()});

    QVERIFY2(db.restoreDamagedSchool(good, QStringLiteral("vault"), &keptAs, &error), qPrintable(error));
    QVERIFY(db.isOpen());
    QCOMPARE(db.students().size(), kLearners);
    QVERIFY(keptAs.startsWith(m_path + QStringLiteral(".damaged-")));
    QCOMPARE(QFileInfo(keptAs).size(), 0);
    // The restored school honours none of the backup's device tokens.
    QCOMPARE(tokens.tokensKept(), 0);
    QVERIFY(tokens.deviceKey(QStringLiteral("account\x1fhead"), token, stamp, 1'780'000'100).isEmpty());
}

void TestDamagedDatabase::shortReadIsAFailureNotAPartialList()
{
    QVERIFY(!buildSchool().isEmpty());
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.students().size(), kLearners);
    const QString exportPath = m_env->path(QStringLiteral("candidates.csv"));
    {
        QFile earlier(exportPath);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export\n");
    }

    damageWhileOpen(QStringLiteral("students"));

    // The list is not handed out in part: it is empty and the user is told.
    QCOMPARE(db.students().size(), 0);
    QCOMPARE(m_notices.size(), 1);
    QVERIFY2(
        m_notices.first().startsWith(QStringLiteral("The school database could not be read completely: ")),
        qPrintable(m_notices.first()));

    // A reader that can answer with an error does, and writes nothing.
    int count = -1;
    QString error;
    QVERIFY(!db.exportCandidateRegistrationCsv(
        QStringLiteral("KJSEA"), QStringLiteral("Grade 4"), exportPath, &count, &error));
    QVERIFY2(error.startsWith(QStringLiteral("The school database could not be read completely: ")),
        qPrintable(error));
    QCOMPARE(count, -1);
    QFile kept(exportPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier export\n"));
    QVERIFY(!db.quickCheck(&error));
}

void TestDamagedDatabase::unreadableAuditRowBreaksTheChain()
{
    QVERIFY(!buildSchool().isEmpty());
    DatabaseManager &db = DatabaseManager::instance();
    int verified = -1;
    int broken = -1;
    QVERIFY(db.verifyAuditChain(&verified, &broken));
    QCOMPARE(verified, kAuditEntries);

    damageWhileOpen(QStringLiteral("audit_logs"));

    QVERIFY(!db.verifyAuditChain(&verified, &broken));
    QVERIFY2(verified > 0 && verified < kAuditEntries, qPrintable(QString::number(verified)));
    QCOMPARE(broken, verified + 1);
}

void TestDamagedDatabase::readOnlySchoolIsRefused_data()
{
    QTest::addColumn<QString>("locked"); // what refuses writes
    QTest::newRow("database file") << "file";
    QTest::newRow("its folder") << "folder";
    QTest::newRow("its -wal file") << "wal";
    // Whether a school lies in it cannot even be seen: never a first start.
    QTest::newRow("its folder, closed to the user") << "closed folder";
}

void TestDamagedDatabase::readOnlySchoolIsRefused()
{
    QFETCH(QString, locked);
    QVERIFY(!buildSchool().isEmpty());
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const QString folder = QFileInfo(m_path).absolutePath();
    const QString wal = m_path + QStringLiteral("-wal");
    QFile(wal).remove();
    if (locked == QLatin1String("wal")) {
        QFile walFile(wal);
        QVERIFY(walFile.open(QIODevice::WriteOnly));
    }
    // Only the named one refuses writes; the way to the folder stays open
    // to the user the test runs as.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const auto open = readOnly | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(m_env->root(), open));
    QVERIFY(QFile::setPermissions(folder, locked == QLatin1String("folder") ? readOnly : open));
    QVERIFY(QFile::setPermissions(m_path, locked == QLatin1String("file") ? readOnly : open));
    if (locked == QLatin1String("wal"))
        QVERIFY(QFile::setPermissions(wal, readOnly));
    const QString lockedPath = locked == QLatin1String("file") ? m_path
        : locked.endsWith(QLatin1String("folder"))             ? folder
                                                               : wal;
    const QByteArray before = test::fileDigest(m_path);
    // A school refused is left as found: no record of its open beside it,
    // and no right given to its folder.
    const QStringList besideBefore
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (locked == QLatin1String("closed folder"))
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
    const QFileDevice::Permissions folderBefore = QFileInfo(folder).permissions();

    bool opened = true;
    DatabaseManager::OpenProblem problem = DatabaseManager::OpenProblem::None;
    QString message;
    {
        const WithoutRoot withoutRoot;
        if (!withoutRoot.holds())
            QSKIP("Write rights cannot be taken away from this process.");
        opened = db.initialize(m_path);
        problem = db.openProblem();
        message = db.openError();
        db.close();
    }
    const QFileDevice::Permissions folderAfter = QFileInfo(folder).permissions();
    QFile::setPermissions(folder, open);
    QCOMPARE(folderAfter & ~folderBefore, QFileDevice::Permissions());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), besideBefore);
    QVERIFY(!opened);
    QCOMPARE(problem, DatabaseManager::OpenProblem::NotWritable);
    QVERIFY2(
        message.contains(lockedPath + QLatin1Char(' ')) || message.contains(lockedPath + QLatin1Char('\n')),
        qPrintable(message));
    QVERIFY2(message.contains(m_path), qPrintable(message));
    QCOMPARE(test::fileDigest(m_path), before);

    // With the rights given back the school opens as before.
    QVERIFY(QFile::setPermissions(m_path, open));
    QFile::setPermissions(wal, open);
    QVERIFY2(db.initialize(m_path), qPrintable(db.openError()));
    QCOMPARE(db.students().size(), kLearners);
}

// A write-ahead log never checkpointed holds three changes (learners A, B
// and C, one commit each). SQLite reads a log up to its last commit whose
// frames all check out and drops the rest: a damaged frame, salt or header
// before a commit once cost committed learners without a word, and the log
// was then checkpointed away. What a kill or a full disk leaves after the
// last commit (a change in progress, a last frame cut short, checksums SQLite
// fills in only at commit) lost nothing SQLite said was committed: it was
// once called damage, kept as a copy, and offered a backup over recent work.
void TestDamagedDatabase::damagedLogIsKeptAndSaid_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("kept"); // the learners the school still holds
    QTest::addColumn<bool>("said");
    const QStringList all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QStringList firstTwo{QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("log reads to its end") << "none" << all << false;
    QTest::newRow("frames of an older round after the current ones")
        << "older round" << (all + QStringList{QStringLiteral("D")}) << false;
    QTest::newRow("change in progress after the last commit") << "unfinished" << all << false;
    QTest::newRow("change in progress with checksums not yet filled in") << "stale checksums" << all << false;
    QTest::newRow("change in progress damaged") << "unfinished damaged" << all << false;
    QTest::newRow("undone change's frames after a shorter commit")
        << "rolled back" << (all + QStringList{QStringLiteral("D")}) << false;
    QTest::newRow("last frame cut short") << "cut" << firstTwo << false;
    QTest::newRow("frame of the second change damaged")
        << "frame" << QStringList{QStringLiteral("A")} << true;
    QTest::newRow("salt of the second change's frame damaged")
        << "salt" << QStringList{QStringLiteral("A")} << true;
    QTest::newRow("salt of the last commit damaged") << "last salt" << firstTwo << true;
    QTest::newRow("header damaged") << "header" << QStringList() << true;
}

void TestDamagedDatabase::damagedLogIsKeptAndSaid()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, kept);
    QFETCH(bool, said);
    m_path = m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(test::execSql(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    QVERIFY(db.checkpointWholeLog());
    QSqlQuery pragma(test::testConnection());
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_size")) && pragma.next());
    const qint64 frameSize = 24 + pragma.value(0).toLongLong();
    pragma.finish();
    const QString wal = m_path + QStringLiteral("-wal");
    QList<qint64> framesAfter; // frames in the log after each change
    for (const QString &learner : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        QVERIFY(test::insertLearner(learner) > 0);
        framesAfter.append((QFileInfo(wal).size() - 32) / frameSize);
    }
    if (damage == QLatin1String("older round")) {
        // Every frame goes into the file; the next change starts the log
        // over from its beginning and leaves the older frames after it.
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")));
        pragma.finish();
        QVERIFY(test::insertLearner(QStringLiteral("D")) > 0);
        QCOMPARE(QFileInfo(wal).size(), 32 + framesAfter.last() * frameSize);
    }
    // A change of many learners whose pages spill into the log before its
    // commit (a small page cache), left open as a kill leaves it; a second
    // pass over its rows writes spilled pages again in place, whose
    // checksums SQLite sets right only at the commit.
    const bool inProgress = damage.startsWith(QLatin1String("unfinished"))
        || damage == QLatin1String("stale checksums") || damage == QLatin1String("rolled back");
    if (inProgress) {
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA cache_size = 8")));
        QVERIFY(pragma.exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < 300; ++i)
            QVERIFY(test::insertLearner(QStringLiteral("P%1").arg(i), QString(300, QLatin1Char('p'))) > 0);
        if (damage == QLatin1String("stale checksums"))
            QVERIFY(pragma.exec(QStringLiteral("UPDATE students SET full_name = full_name || 'q'")));
        QVERIFY2(QFileInfo(wal).size() > 32 + (framesAfter.last() + 20) * frameSize,
            "the change should have spilled into the log");
        if (damage == QLatin1String("rolled back")) {
            QVERIFY(pragma.exec(QStringLiteral("ROLLBACK")));
            QVERIFY(test::insertLearner(QStringLiteral("D")) > 0);
        }
    }
    // The school as a kill would leave it: the file and its log, copied
    // while the connection still holds them.
    const QString school = m_env->path(QStringLiteral("killed/school.sqlite3"));
    QVERIFY(QDir().mkpath(QFileInfo(school).absolutePath()));
    QVERIFY(QFile::copy(m_path, school));
    QVERIFY(QFile::copy(wal, school + QStringLiteral("-wal")));
    if (inProgress && damage != QLatin1String("rolled back"))
        QVERIFY(pragma.exec(QStringLiteral("ROLLBACK")));
    pragma.finish();
    db.close();
    const QString log = school + QStringLiteral("-wal");
    // Turns a byte of the log into another value: a fixed byte matched a
    // random salt one time in 256.
    const auto flip = [&log](qint64 offset) {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return false;
        const char byte = file.read(1).at(0);
        file.close();
        return test::overwrite(log, offset, QByteArray(1, char(~byte)));
    };
    if (damage == QLatin1String("frame"))
        QVERIFY(test::overwrite(log, 32 + framesAfter[0] * frameSize + 24 + 200, "xyz"));
    else if (damage == QLatin1String("unfinished damaged"))
        QVERIFY(test::overwrite(log, 32 + (framesAfter[2] + 3) * frameSize + 24 + 200, "xyz"));
    else if (damage == QLatin1String("salt"))
        QVERIFY(flip(32 + framesAfter[0] * frameSize + 9));
    else if (damage == QLatin1String("last salt"))
        QVERIFY(flip(32 + (framesAfter[2] - 1) * frameSize + 13));
    else if (damage == QLatin1String("header"))
        QVERIFY(flip(20));
    else if (damage == QLatin1String("cut"))
        QVERIFY(QFile(log).resize(QFileInfo(log).size() - 2000));
    const QByteArray damagedLog = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QStringList learners;
    for (const StudentRecord &learner : db.students())
        learners.append(learner.admissionNo);
    learners.sort();
    QCOMPARE(learners, kept);
    const QString notice = db.damagedLogNotice();
    QCOMPARE(notice.isEmpty(), !said);
    const QStringList keptLogs
        = QDir(QFileInfo(school).absolutePath()).entryList({QStringLiteral("school.sqlite3-wal.damaged-*")});
    QCOMPARE(keptLogs.size(), said ? 1 : 0);
    if (!said)
        return;
    QVERIFY2(notice.startsWith(QStringLiteral("The last changes to the school could not be read")),
        qPrintable(notice));
    const QString keptLog = QFileInfo(school).absolutePath() + QLatin1Char('/') + keptLogs.first();
    QVERIFY2(notice.contains(keptLog), qPrintable(notice));
    QFile copy(keptLog);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), damagedLog);
}

// Only the schema pass once added the free space to its message; a school
// that stood on a full disk said "disk I/O error" and nothing more, and a
// check that could not read for want of room called the school damaged.
void TestDamagedDatabase::fullDiskAtStartGivesTheReason_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("first start") << "first";
    QTest::newRow("school already there") << "existing";
    QTest::newRow("check of the whole file") << "check";
}

void TestDamagedDatabase::fullDiskAtStartGivesTheReason()
{
    QFETCH(QString, start);
    test::SmallDisk disk(m_env->path(QStringLiteral("small")), start == QLatin1String("first") ? 32 : 4096);
    if (!disk.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const QString path = disk.path() + QStringLiteral("/school.sqlite3");
    if (start != QLatin1String("first")) {
        QVERIFY2(db.initialize(path), qPrintable(db.openError()));
        db.close();
        // Whatever room is left goes to another file.
        QFile filler(disk.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    bool opened = false;
    if (start == QLatin1String("check")) {
        QFile::remove(disk.path() + QStringLiteral("/filler"));
        QVERIFY2(db.initialize(path), qPrintable(db.openError()));
        QFile filler(disk.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) { }
        db.closeAsDamaged(QStringLiteral("disk I/O error"));
    } else {
        opened = db.initialize(path);
    }
    QVERIFY(!opened);
    QVERIFY(!db.isOpen());
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Failed);
    QVERIFY2(db.openError().contains(path), qPrintable(db.openError()));
    QVERIFY2(db.openError().contains(QStringLiteral("The disk is full (")), qPrintable(db.openError()));
}

// A log whose later commits are lost is kept before the school opens; on a
// disk with room for a school but not for the copy, the start ended with
// "it could not be kept aside" and no word of the disk.
void TestDamagedDatabase::lostLogThatCannotBeKeptSaysTheDiskIsFull()
{
    test::SmallDisk disk(m_env->path(QStringLiteral("small")), 16384);
    if (!disk.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const QString path = disk.path() + QStringLiteral("/school.sqlite3");
    QVERIFY2(db.initialize(path), qPrintable(db.openError()));
    QVERIFY(test::execSql(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    QVERIFY(db.checkpointWholeLog());
    const qint64 frameSize = 24 + test::scalarOf(QStringLiteral("PRAGMA page_size")).toLongLong();
    // Two changes of about a megabyte each in the log, the first damaged.
    for (const QString &change : {QStringLiteral("A"), QStringLiteral("B")}) {
        TransactionGuard tx(test::testConnection());
        for (int i = 0; i < 250; ++i)
            QVERIFY(test::insertLearner(change + QString::number(i), QString(3000, QLatin1Char('n'))) > 0);
        QVERIFY(tx.commit());
    }
    const QString wal = path + QStringLiteral("-wal");
    const QString school = disk.path() + QStringLiteral("/killed.sqlite3");
    QVERIFY(QFile::copy(path, school));
    QVERIFY(QFile::copy(wal, school + QStringLiteral("-wal")));
    db.close();
    QFile::remove(path);
    QVERIFY(test::overwrite(school + QStringLiteral("-wal"), 32 + 10 * frameSize + 24 + 100, "xyz"));
    const qint64 logSize = QFileInfo(school + QStringLiteral("-wal")).size();
    QVERIFY(logSize > 1536 * 1024);
    // Room for a school (over a megabyte), not for the log's copy.
    {
        QFile filler(disk.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
        QVERIFY(filler.resize(filler.size() - 1280 * 1024));
    }
    QVERIFY(!db.initialize(school));
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Failed);
    QVERIFY2(db.openError().contains(QStringLiteral("could not be kept aside")), qPrintable(db.openError()));
    QVERIFY2(db.openError().contains(QStringLiteral("The disk is full (")), qPrintable(db.openError()));
    QVERIFY(QDir(disk.path()).entryList({QStringLiteral("killed.sqlite3-wal.damaged-*")}).isEmpty());
}

void TestDamagedDatabase::keptLogsArePrunedToTheNewest_data()
{
    // The clock stands at 2026-03-14 08:05:09. A copy is written when its
    // name says, unless the row gives its file time after an "@"; "now" is
    // a copy this run wrote.
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("older than a month: the newest three stay") << QStringList{"20260105-081500",
        "20260105-081500-2", "20260105-081500-10", "20251231-235959",
        "20260104-120000"} << QStringList{"20260105-081500", "20260105-081500-10", "20260105-081500-2"};
    QTest::newRow("the last month's all stay")
        << QStringList{"20260220-100000", "20260301-100000", "20260305-100000", "20260310-100000",
               "20260101-100000"}
        << QStringList{"20260220-100000", "20260301-100000", "20260305-100000", "20260310-100000"};
    // This start kept its copy with the clock a year behind: the copy is
    // named as the oldest of all, and still stays.
    QTest::newRow("this run's, named a year back")
        << QStringList{"20250314-080500@now", "20260101-100000", "20260102-100000", "20260103-100000"}
        << QStringList{"20250314-080500", "20260101-100000", "20260102-100000", "20260103-100000"};
    QTest::newRow("written lately, named long ago")
        << QStringList{"20250314-080500@20260313-080500", "20260101-100000", "20260102-100000",
               "20260103-100000", "20251201-100000"}
        << QStringList{"20250314-080500", "20260101-100000", "20260102-100000", "20260103-100000"};
}

// The copies of the log kept for lost changes once piled up without end (56
// copies, 262 MB after a round of kills): once the school has passed its
// check, the newest few stay, with every copy of the last month and every
// copy this run made, whatever the clock said when it was named.
void TestDamagedDatabase::keptLogsArePrunedToTheNewest()
{
    QFETCH(QStringList, copies);
    QFETCH(QStringList, left);
    Clock::setFixed(QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9)));
    m_path = m_env->freshDatabase();
    const QString log = m_path + QStringLiteral("-wal.damaged-");
    for (const QString &entry : copies) {
        const QString stamp = entry.section(QLatin1Char('@'), 0, 0);
        const QString written = entry.contains(QLatin1Char('@')) ? entry.section(QLatin1Char('@'), 1) : stamp;
        QFile copy(log + stamp);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("log");
        copy.flush();
        if (written != QLatin1String("now"))
            QVERIFY(
                copy.setFileTime(QDateTime::fromString(written.left(15), QStringLiteral("yyyyMMdd-HHmmss")),
                    QFileDevice::FileModificationTime));
    }
    DatabaseManager::instance().sweepStaleStagingFiles();
    Clock::reset();
    QStringList found = QDir(QFileInfo(m_path).absolutePath())
                            .entryList({QFileInfo(m_path).fileName() + QStringLiteral("-wal.damaged-*")});
    for (QString &name : found)
        name = name.section(QStringLiteral(".damaged-"), 1);
    found.sort();
    left.sort();
    QCOMPARE(found, left);
}

QTEST_GUILESS_MAIN(TestDamagedDatabase)
#include "tst_damageddatabase.moc"

// The schema pass, the start-up settings and every write wait for the quick
// check of every page. A school of this program's form opens for reading at
// once and its writes wait; one of an older form (every school, at the first
// start of a release that changes the schema) is checked before the open
// returns. A school found damaged either way is closed with its file as it
// was, and the refusal says so truly.
void TestDamagedDatabase::nothingIsWrittenBeforeTheStructureCheck_data()
{
    QTest::addColumn<bool>("olderForm");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("older form, learners' page overwritten") << true << true;
    QTest::newRow("this form, learners' page overwritten") << false << true;
    QTest::newRow("older form, sound") << true << false;
    QTest::newRow("this form, sound") << false << false;
}

void TestDamagedDatabase::nothingIsWrittenBeforeTheStructureCheck()
{
    QFETCH(bool, olderForm);
    QFETCH(bool, damaged);
    QVERIFY(!buildSchool().isEmpty());
    const qint64 leaf = test::middleLeafOffset(m_path, QStringLiteral("students"));
    QVERIFY(leaf > 0);
    DatabaseManager &db = DatabaseManager::instance();
    if (olderForm) {
        // The form of the last release: no window preferences of their own
        // (nor the mark of a schema pass kept there), no first sign-in state.
        QSqlQuery q(test::testConnection());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE ui_preferences")));
        QVERIFY2(q.exec(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password")),
            qPrintable(q.lastError().text()));
        QVERIFY(db.checkpointWholeLog());
    }
    db.close();
    if (damaged)
        QVERIFY(test::overwrite(m_path, leaf, QByteArray(16, '\xff')));
    const QByteArray before = test::fileDigest(m_path);
    const qint64 sizeBefore = QFileInfo(m_path).size();

    const bool opened = db.initialize(m_path);
    QCOMPARE(opened, !(olderForm && damaged));
    if (opened) {
        // Read at once, written only after the check.
        QCOMPARE(db.awaitingStructureCheck(), !olderForm);
        QVERIFY(db.activeStudentCount() > 0 || damaged);
        QCOMPARE(db.setSetting(QStringLiteral("probe"), QStringLiteral("1")), !damaged);
        QString problem;
        QCOMPARE(db.waitUntilWritable(&problem), !damaged);
        QCOMPARE(problem.isEmpty(), !damaged);
    }
    if (damaged) {
        QVERIFY(!db.isOpen());
        QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
        QVERIFY2(db.openError().contains(QStringLiteral("Nothing has been written to it.")),
            qPrintable(db.openError()));
        QCOMPARE(QFileInfo(m_path).size(), sizeBefore);
        QCOMPARE(test::fileDigest(m_path), before);
        return;
    }
    // The pass ran once the check passed, and marked the file.
    QVERIFY(db.setting(QStringLiteral("schema_pass"))
                .startsWith(QString::number(DatabaseManager::schemaForm()) + QLatin1Char(':')));
    QCOMPARE(db.setting(QStringLiteral("probe")), QStringLiteral("1"));
}
