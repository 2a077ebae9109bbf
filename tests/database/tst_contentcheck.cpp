// The check of the whole content: every index against its table's rows, in
// read transactions of a bounded time each. It finds what SQLite's integrity
// check finds of an index that disagrees with its rows, on files damaged in
// each of the ways that leave every page readable, and nothing on a sound
// school however much is written while it runs.
#include "core/database/ContentCheck.h"
#include "core/database/ContentCheckRecord.h"
#include "core/database/DamageFinding.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/PrivateFiles.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace orvanta;

namespace {

constexpr int kProbeRows = 2000;

// A table with one index of each kind the check reads: an expression, plain
// columns under a collation, a condition, and SQLite's own for UNIQUE.
bool addProbeRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE probe_rows (id INTEGER PRIMARY KEY, code TEXT, "
                                 "tag TEXT UNIQUE, amount REAL, note TEXT)"))
        && q.exec(QStringLiteral("CREATE INDEX probe_rows_upper ON probe_rows (upper(code))"))
        && q.exec(
            QStringLiteral("CREATE INDEX probe_rows_tag_amount ON probe_rows (tag COLLATE NOCASE, amount)"))
        && q.exec(
            QStringLiteral("CREATE INDEX probe_rows_noted ON probe_rows (amount) WHERE note IS NOT NULL"))
        && q.exec(QStringLiteral("CREATE INDEX probe_rows_code ON probe_rows (code)"))
        && q.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO probe_rows (id, code, tag, amount, note) SELECT i, "
                           "printf('probe-value-%05d', i), printf('tag%05d', i), i % 50, "
                           "CASE WHEN i % 3 = 0 THEN 'noted' END FROM n")
                .arg(kProbeRows));
}

// Runs `steps` on a connection of its own to the closed school at `path`
// while the index `hidden` is left out of the schema, so that they change
// the table and not the index; then the index is put back as it was, or as
// `sqlAfter` says. A damaged school as a lost write leaves it, every page
// sound.
bool changeBehindIndex(
    const QString &path, const QString &hidden, const QStringList &steps, const QString &sqlAfter = QString())
{
    const QString name = QStringLiteral("behind_index");
    bool done = false;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        raw.setDatabaseName(path);
        int root = 0;
        QString sql;
        if (raw.open()) {
            QSqlQuery q(raw);
            q.prepare(QStringLiteral("SELECT rootpage, sql FROM sqlite_master WHERE name = ?"));
            q.addBindValue(hidden);
            if (q.exec() && q.next()) {
                root = q.value(0).toInt();
                sql = sqlAfter.isEmpty() ? q.value(1).toString() : sqlAfter;
            }
            q.finish();
            done = root > 0 && q.exec(QStringLiteral("PRAGMA writable_schema = ON"));
            q.prepare(QStringLiteral("DELETE FROM sqlite_master WHERE name = ?"));
            q.addBindValue(hidden);
            done = done && q.exec();
            raw.close();
        }
        // Opened again, so that the schema without the index is read.
        if (done && raw.open()) {
            QSqlQuery q(raw);
            for (const QString &step : steps)
                done = done && q.exec(step);
            done = done && q.exec(QStringLiteral("PRAGMA writable_schema = ON"));
            q.prepare(QStringLiteral("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) "
                                     "VALUES ('index', ?, 'probe_rows', ?, ?)"));
            q.addBindValue(hidden);
            q.addBindValue(root);
            q.addBindValue(sql);
            done = done && q.exec();
            raw.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// Overwrites the first byte of `text` wherever it stands on a page of the
// given kind (0x0a an index's leaf, 0x0d a table's): a bad sector inside a
// record, where every page still reads.
bool changeOnPagesOfKind(const QString &path, const QByteArray &text, char kind, char replacement)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int pageSize = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData()) + 16);
    int changed = 0;
    for (qsizetype at = bytes.indexOf(text); at >= 0; at = bytes.indexOf(text, at + 1)) {
        const qsizetype page = at / pageSize * pageSize;
        if (bytes.at(page == 0 ? 100 : page) != kind)
            continue;
        bytes[at] = replacement;
        ++changed;
    }
    return changed > 0 && file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

class TestContentCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void damageIsFoundSliceBySlice_data();
    void damageIsFoundSliceBySlice();
    void programsOwnIndexesAreReadInSlices();
    void soundSchoolWrittenDuringTheCheckHasNoFindings();
    void cancelledCheckClaimsNothing();
    void rowsFarApartCostOneRangeEach_data();
    void rowsFarApartCostOneRangeEach();
    void filesBesideTheSchoolAreReadAndWrittenOnlyAsOwnFiles_data();
    void filesBesideTheSchoolAreReadAndWrittenOnlyAsOwnFiles();
    void aSecondNameOfTheSchoolBesideItIsNeverOpened_data();
    void aSecondNameOfTheSchoolBesideItIsNeverOpened();
    void aNameSwappedWhileItIsReadNeverDropsTheSchoolsLocks();

private:
    // A fresh school with the probe table, closed and copied into its file.
    QString buildSchool();

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestContentCheck::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestContentCheck::cleanup()
{
    DatabaseManager::instance().close();
    m_env.reset();
}

QString TestContentCheck::buildSchool()
{
    const QString path = m_env->freshDatabase();
    if (!addProbeRows(test::testConnection()))
        return QString();
    DatabaseManager::instance().close();
    return path;
}

void TestContentCheck::damageIsFoundSliceBySlice_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("finding");
    QTest::newRow("value changed in the table, not its index")
        << "table value"
        << "row 1000 missing from index probe_rows_upper";
    QTest::newRow("value changed in an expression index, not its row")
        << "expression entry"
        << "row 1000 missing from index probe_rows_upper";
    QTest::newRow("value changed in a plain index, not its row")
        << "plain entry"
        << "row 1000 missing from index probe_rows_code";
    QTest::newRow("row missing from an index") << "row added"
                                               << "row 2001 missing from index probe_rows_tag_amount";
    QTest::newRow("index entry without its row")
        << "row deleted"
        << "index probe_rows_tag_amount has an entry for row 1000 that its table does not hold";
    QTest::newRow("index entry whose row changed")
        << "row changed"
        << "index probe_rows_tag_amount has an entry for row 1000 that its table does not hold";
    QTest::newRow("row missing from a partial index") << "row now noted"
                                                      << "row 1000 missing from index probe_rows_noted";
    QTest::newRow("two rows with one key in a unique index") << "unique twice"
                                                             << "non-unique entry in index probe_rows_code";
    QTest::newRow("table page overwritten") << "page"
                                            << "";
}

void TestContentCheck::damageIsFoundSliceBySlice()
{
    QFETCH(QString, damage);
    QFETCH(QString, finding);
    const QString path = buildSchool();
    QVERIFY(!path.isEmpty());
    if (damage == QLatin1String("table value")) {
        QVERIFY(changeOnPagesOfKind(path, "probe-value-01000", '\x0d', 'q'));
    } else if (damage == QLatin1String("expression entry")) {
        QVERIFY(changeOnPagesOfKind(path, "PROBE-VALUE-01000", '\x0a', 'Q'));
    } else if (damage == QLatin1String("plain entry")) {
        QVERIFY(changeOnPagesOfKind(path, "probe-value-01000", '\x0a', 'q'));
    } else if (damage == QLatin1String("row added")) {
        QVERIFY(changeBehindIndex(path, QStringLiteral("probe_rows_tag_amount"),
            {QStringLiteral(
                "INSERT INTO probe_rows (id, code, tag, amount) VALUES (2001, 'x', 'late', 1)")}));
    } else if (damage == QLatin1String("row deleted")) {
        QVERIFY(changeBehindIndex(path, QStringLiteral("probe_rows_tag_amount"),
            {QStringLiteral("DELETE FROM probe_rows WHERE id = 1000")}));
    } else if (damage == QLatin1String("row changed")) {
        QVERIFY(changeBehindIndex(path, QStringLiteral("probe_rows_tag_amount"),
            {QStringLiteral("UPDATE probe_rows SET amount = 77 WHERE id = 1000")}));
    } else if (damage == QLatin1String("row now noted")) {
        QVERIFY(changeBehindIndex(path, QStringLiteral("probe_rows_noted"),
            {QStringLiteral("UPDATE probe_rows SET note = 'noted' WHERE id = 1000")}));
    } else if (damage == QLatin1String("unique twice")) {
        // An index made over two equal codes, then said to be unique.
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("twice"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral("DROP INDEX probe_rows_code")));
            QVERIFY(
                q.exec(QStringLiteral("UPDATE probe_rows SET code = 'probe-value-00999' WHERE id = 1000")));
            QVERIFY(q.exec(QStringLiteral("CREATE INDEX probe_rows_code ON probe_rows (code)")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema = ON")));
            QVERIFY(
                q.exec(QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX probe_rows_code "
                                      "ON probe_rows (code)' WHERE name = 'probe_rows_code'")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("twice"));
    } else if (damage == QLatin1String("page")) {
        const qint64 leaf = test::middleLeafOffset(path, QStringLiteral("probe_rows"));
        QVERIFY(leaf > 0);
        QVERIFY(test::overwrite(path, leaf, QByteArray(8, '\xff')));
    }

    ContentCheckFigures figures;
    const QString problem
        = DatabaseManager::checkSchoolFile(path, nullptr, DatabaseManager::FileCheck::Content, &figures);
    QVERIFY2(!problem.isEmpty(), qPrintable(damage));
    if (!finding.isEmpty())
        QVERIFY2(problem.split(QLatin1Char('\n')).contains(finding), qPrintable(problem));
    // Found by the slices, not by SQLite's check of the table in one read.
    if (damage != QLatin1String("page"))
        QVERIFY2(figures.readsByTable.value(QStringLiteral("probe_rows")) > 1, qPrintable(problem));
}

void TestContentCheck::programsOwnIndexesAreReadInSlices()
{
    // Every table and index the program makes can be read in slices, each
    // lookup a seek, whatever its size; on the demonstration school, the
    // program's own rows in every table, the check finds nothing.
    const QString path = m_env->freshDatabase();
    test::signInAs(QString(), QString(), 0, QString());
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    QVERIFY(seeded);
    QVERIFY(addProbeRows(test::testConnection()));
    DatabaseManager::instance().close();
    ContentCheckFigures figures;
    const QString problem
        = DatabaseManager::checkSchoolFile(path, nullptr, DatabaseManager::FileCheck::Content, &figures);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(figures.unsliceable.isEmpty(), qPrintable(figures.unsliceable.join(QLatin1Char('\n'))));
    QVERIFY(figures.slicedTables >= 1);
    // A table larger than one slice took several reads.
    QVERIFY2(figures.readsByTable.value(QStringLiteral("probe_rows")) >= 4,
        qPrintable(QString::number(figures.readsByTable.value(QStringLiteral("probe_rows")))));
    QVERIFY(figures.readTransactions > figures.readsByTable.size());
}

void TestContentCheck::soundSchoolWrittenDuringTheCheckHasNoFindings()
{
    // Rows added, changed and deleted between the check's reads, as the
    // window and the portal write while it runs: each read sees one state
    // of the school, in which every index agrees with its rows.
    const QString path = m_env->freshDatabase();
    QVERIFY(addProbeRows(test::testConnection()));
    std::atomic_bool done{false};
    QString problem;
    ContentCheckFigures figures;
    std::thread check([&] {
        problem
            = DatabaseManager::checkSchoolFile(path, nullptr, DatabaseManager::FileCheck::Content, &figures);
        done = true;
    });
    QSqlQuery q(test::testConnection());
    int round = 0;
    bool written = true;
    do {
        ++round;
        const int row = 1 + (round * 37) % kProbeRows;
        written
            = q.exec(QStringLiteral("UPDATE probe_rows SET code = 'changed-%1', tag = 'moved%1', "
                                    "amount = %2, note = CASE WHEN note IS NULL THEN 'n' END WHERE id = %3")
                         .arg(round)
                         .arg(round % 7)
                         .arg(row))
            && q.exec(
                QStringLiteral("INSERT INTO probe_rows (code, tag, amount) VALUES ('new-%1', 'new%1', 3)")
                    .arg(round))
            && q.exec(
                QStringLiteral("DELETE FROM probe_rows WHERE id = %1").arg(1 + (round * 53) % kProbeRows));
    } while (!done.load() && written);
    check.join();
    QVERIFY2(written, qPrintable(q.lastError().text()));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(figures.readsByTable.value(QStringLiteral("probe_rows")) > 1);
}

void TestContentCheck::cancelledCheckClaimsNothing()
{
    // A check broken off says nothing of the file, and a check that cannot
    // read it does not call it sound.
    const QString path = buildSchool();
    QVERIFY(!path.isEmpty());
    const std::atomic_bool cancel{true};
    QCOMPARE(DatabaseManager::checkSchoolFile(path, &cancel, DatabaseManager::FileCheck::Content), QString());
    QFile file(path);
    QVERIFY(file.resize(0));
    QVERIFY(!DatabaseManager::checkSchoolFile(path, nullptr, DatabaseManager::FileCheck::Content).isEmpty());
}

void TestContentCheck::rowsFarApartCostOneRangeEach_data()
{
    QTest::addColumn<QList<qint64>>("rowids");
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    QTest::newRow("both ends of the rowid range") << QList<qint64>{-most, most};
    QTest::newRow("both ends and the middle") << QList<qint64>{-most, -1, 0, 1, most};
    QList<qint64> run;
    for (qint64 id = 1; id <= 600; ++id)
        run.append(id);
    run.append(qint64(1) << 62);
    QTest::newRow("a run of rows, then one far beyond") << run;
}

void TestContentCheck::rowsFarApartCostOneRangeEach()
{
    // Plain data a restore accepts: rowids anywhere in the 64-bit range. The
    // ranges start at the next row there is, so the check's reads follow the
    // rows, not the stretch of rowids between them.
    QFETCH(QList<qint64>, rowids);
    const QString path = m_env->freshDatabase();
    QVERIFY(test::execSql(QStringLiteral("CREATE TABLE far_rows (id INTEGER PRIMARY KEY, code TEXT)")));
    QVERIFY(test::execSql(QStringLiteral("CREATE INDEX far_rows_code ON far_rows (code)")));
    for (const qint64 id : std::as_const(rowids))
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO far_rows (id, code) VALUES (?, ?)"),
            {id, QStringLiteral("code-%1").arg(id)}));
    DatabaseManager::instance().close();

    std::atomic_bool cancel{false};
    std::atomic_bool done{false};
    QString problem;
    ContentCheckFigures figures;
    std::thread check([&] {
        problem
            = DatabaseManager::checkSchoolFile(path, &cancel, DatabaseManager::FileCheck::Content, &figures);
        done = true;
    });
    // A check that walks the stretch between the rows would take minutes:
    // it is broken off, and its reads tell.
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 30000)
        QThread::msleep(10);
    const bool ended = done.load();
    cancel = true;
    check.join();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(ended, "the check was still reading after 30 s");
    // A read for the table's bounds, one for its indexes, one for each
    // index's entries, and a range for each stretch of rows.
    const int reads = figures.readsByTable.value(QStringLiteral("far_rows"));
    QVERIFY2(reads <= 8, qPrintable(QString::number(reads)));
}

// The record of the last close and a kept finding lie beside the school,
// where the user (the folder is theirs alone) may put anything at their
// names. A link there was written through (its target's text replaced by
// the record), a FIFO or a link to /dev/zero stopped the start for ever,
// and both files came out readable by everyone under the usual mask. Now
// each is written at its own name (a link replaced, its target untouched),
// 0600, and read only as a plain file within its bound: anything else is a
// record that cannot be read (the whole check runs) or a finding that
// cannot be read (a full check decides, and clears it when it passes).
void TestContentCheck::filesBesideTheSchoolAreReadAndWrittenOnlyAsOwnFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("planted");
    for (const char *file : {"closed record", "kept finding"}) {
        for (const char *planted :
            {"link to a file of the user's", "FIFO", "link to /dev/zero", "oversize", "garbage", "nothing"})
            QTest::addRow("%s: %s", file, planted)
                << QString::fromLatin1(file) << QString::fromLatin1(planted);
    }
}

void TestContentCheck::filesBesideTheSchoolAreReadAndWrittenOnlyAsOwnFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, planted);
    const mode_t mask = ::umask(022);
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    db.close();
    const bool record = file == QLatin1String("closed record");
    const QString beside
        = record ? ContentCheckRecord::keptBeside(school) : DamageFinding::keptBeside(school);
    QFile::remove(beside);
    const QString victim = m_env->path(QStringLiteral("letter.txt"));
    const QByteArray victimText = "a letter of the user's own\n";
    {
        QFile letter(victim);
        QVERIFY(letter.open(QIODevice::WriteOnly) && letter.write(victimText) == victimText.size());
    }
    const QByteArray native = QFile::encodeName(beside);
    if (planted == QLatin1String("link to a file of the user's")) {
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), native.constData()) == 0);
    } else if (planted == QLatin1String("FIFO")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (planted == QLatin1String("link to /dev/zero")) {
        QVERIFY(::symlink("/dev/zero", native.constData()) == 0);
    } else if (planted != QLatin1String("nothing")) {
        QFile bytes(beside);
        QVERIFY(bytes.open(QIODevice::WriteOnly));
        const QByteArray body = planted == QLatin1String("oversize")
            ? QByteArray("{\"file\":\"") + QByteArray(2 * 1024 * 1024, '1') + QByteArray("\",\"open\":false}")
            : QByteArrayLiteral("\x01\xff{not a record\x00");
        QVERIFY(bytes.write(body) == body.size());
    }

    // The start reads what stands there, at once: a FIFO or a device never
    // holds it.
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    if (record) {
        // Anything but a plain record within its bound is one that cannot
        // be read: the whole check is due. A record of the program's own
        // now stands at the name.
        QCOMPARE(db.wholeContentCheckDue().isEmpty(), false);
    } else {
        // A finding that cannot be read holds until a full check passes the
        // file, which it did here: the finding is gone.
        QVERIFY(!QFileInfo::exists(beside) && !QFileInfo(beside).isSymLink());
        // The program's own finding is written at its name, not through a
        // link planted there.
        if (planted.startsWith(QLatin1String("link")) || planted == QLatin1String("FIFO")) {
            if (planted == QLatin1String("FIFO"))
                QVERIFY(::mkfifo(native.constData(), 0600) == 0);
            else
                QVERIFY(::symlink(planted == QLatin1String("link to /dev/zero")
                                ? "/dev/zero"
                                : QFile::encodeName(victim).constData(),
                            native.constData())
                    == 0);
        }
        QVERIFY(DamageFinding::keep(school, QStringLiteral("row 15 missing from index probe")));
        QCOMPARE(DamageFinding::keptFor(school), QStringLiteral("row 15 missing from index probe"));
    }
    struct stat info;
    QVERIFY(::lstat(native.constData(), &info) == 0);
    QVERIFY2(S_ISREG(info.st_mode), "the program's own file stands at the name");
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // What a link pointed to is as it was.
    QFile letter(victim);
    QVERIFY(letter.open(QIODevice::ReadOnly));
    QCOMPARE(letter.readAll(), victimText);
    if (!record)
        DamageFinding::clear(school);
    db.close();
    if (record) {
        // Closed cleanly, the record is the program's own again, and says
        // so to the next start.
        QVERIFY(::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode));
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(ContentCheckRecord::reasonAtOpen(school), QString());
    }
}

namespace {

// Whether another process finds a lock of this one on the range of the
// school's file where SQLite keeps its shared locks: asked from a child, as a
// process never sees its own locks as standing in its way.
bool schoolLockedByThisProcess(const QString &school)
{
    const QByteArray native = QFile::encodeName(school);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        struct flock probe
        {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000000 + 2; // SQLite's shared range
        probe.l_len = 510;
        const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

} // namespace

// A hard link to the school planted at the name of the record or of a kept
// finding is a plain file like any other, and was opened and read: closing
// that descriptor dropped every lock SQLite held on the school, while its
// connection went on as if it held them (another process could then take
// the school for its own and remove its log). The record is read while the
// school is open (its age, hour by hour; a check that passed), a finding at
// every open. Anything with a second name is now refused before it is
// opened: no record to read (the whole check is due), a finding that cannot
// be read.
void TestContentCheck::aSecondNameOfTheSchoolBesideItIsNeverOpened_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("closed record") << "closed record";
    QTest::newRow("kept finding") << "kept finding";
}

void TestContentCheck::aSecondNameOfTheSchoolBesideItIsNeverOpened()
{
    QFETCH(QString, file);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    QVERIFY(db.isOpen());
    QVERIFY2(schoolLockedByThisProcess(school), "the open school holds SQLite's shared lock");
    const bool record = file == QLatin1String("closed record");
    const QString beside
        = record ? ContentCheckRecord::keptBeside(school) : DamageFinding::keptBeside(school);
    QFile::remove(beside);
    QVERIFY(::link(QFile::encodeName(school).constData(), QFile::encodeName(beside).constData()) == 0);

    // What reads these files while the school is open.
    if (record) {
        QVERIFY(!ContentCheckRecord::reasonByAge(school, true).isEmpty());
        QVERIFY(ContentCheckRecord::markChecked(school));
    } else {
        QVERIFY(!DamageFinding::keptFor(school).isEmpty());
    }
    QVERIFY2(schoolLockedByThisProcess(school), "SQLite's lock on the school still stands");
    // The program's record is written at its own name; the school is as it was.
    if (record) {
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(beside).constData(), &info) == 0);
        QCOMPARE(int(info.st_nlink), 1);
        QVERIFY(ContentCheckRecord::reasonByAge(school, true).isEmpty());
    } else {
        QFile::remove(beside);
    }
    QVERIFY(db.isOpen());
    QSqlQuery q(test::testConnection());
    QVERIFY(q.exec(QStringLiteral("PRAGMA quick_check")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    db.close();
}

// The check for a second name was made on the name, and the file then
// opened by the name again: another process swapping the name between a
// plain file and a hard link of the school got the school opened (29 reads
// in 100,000), and its close dropped SQLite's locks. The decision is made on
// a descriptor whose close drops nothing, by the file's identity against
// the school's (a count of names can change under it), and only the file
// that descriptor names is opened, as every reader beside the school reads.
void TestContentCheck::aNameSwappedWhileItIsReadNeverDropsTheSchoolsLocks()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    QVERIFY2(schoolLockedByThisProcess(school), "the open school holds SQLite's shared lock");
    const QString beside = ContentCheckRecord::keptBeside(school);
    const QByteArray at = QFile::encodeName(beside);
    const QByteArray linkName = at + ".link";
    const QByteArray plainName = at + ".plain";
    std::atomic_bool stop{false};
    std::atomic_int swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            ::unlink(linkName.constData());
            if (::link(QFile::encodeName(school).constData(), linkName.constData()) == 0)
                ::rename(linkName.constData(), at.constData());
            const int fd = ::open(plainName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)!::write(fd, "1 2", 3);
                ::close(fd);
                ::rename(plainName.constData(), at.constData());
            }
            ++swaps;
        }
    });
    int read = 0;
    for (int i = 0; i < 100000; ++i) {
        QByteArray bytes;
        if (PrivateFiles::readOwnSmallFile(beside, 4096, &bytes, nullptr,
                {school, school + QStringLiteral("-wal"), school + QStringLiteral("-shm")})
            == PrivateFiles::SmallFileRead::Read) {
            ++read;
            QCOMPARE(bytes, QByteArray("1 2"));
        }
    }
    stop = true;
    swapper.join();
    QVERIFY(swaps.load() > 100);
    QVERIFY(read > 0);
    QVERIFY2(schoolLockedByThisProcess(school), "SQLite's lock on the school still stands");
    QFile::remove(beside);
    db.close();
}

QTEST_GUILESS_MAIN(TestContentCheck)
#include "tst_contentcheck.moc"
