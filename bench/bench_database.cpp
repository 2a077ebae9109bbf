// Opening a school database: the connection, PRAGMAs, the whole schema pass
// and the start-up settings, on a new file and on one that already exists,
// and the quick check over every page of the file, which an existing school
// gets off the window's thread once the window is up.
//
// And the school's write-ahead log under payments recorded one commit each,
// back to back, as a bursar's queue or phones posting make them: the log's
// largest size over the run ("peak_log_mb") and its file at the end
// ("log_file_mb"), once with nothing else reading and once while a reader
// holds a snapshot over the first half of the payments, then lets go
// ("peak_log_mb_after_reader": the largest from a quarter of the run after
// the reader ended). And the log while the check of the whole content runs,
// as at every start, with payments back to back meanwhile, and the check
// alone on the warm school, by three ways of reading ("reads:0" the whole
// file's integrity check in one read, "reads:1" the same a table per read,
// "reads:2" the program's check, each read within its time budget and a
// pause while the log is past the writer's bound): "longest_read_ms" is the
// longest read transaction, "check_s" the check's time. A finding on the
// sound school fails the run.
//
// Targets: a new file under 40 ms; the small school reopened under 5 ms; the
// large school reopened under 12 ms (3.8 ms of CPU, 9 ms wall at load 20);
// the large school's quick check under 2 s.
// The log under 3,000 back-to-back payments never past 20 MB (the writer's
// bound of four times the checkpoint point, 15.7 MB ("writer_bound_mb"), and
// a commit; "over_bound_mb", the peak past that bound, under 0.8 MB, which
// is 200 pages; since a commit waits for a long round of the checkpoint
// thread once, not each commit in turn, 0.36-1.56 MB against main's
// 0.67-1.19 MB, three runs each by turns at load 26: the commits of the
// round append without the 20 ms each waited). Since no commit copies the
// log (the thread closes it under the writer's lock past the bound, and a
// commit past the bound and 128 pages stands aside after its commit for
// that while no pass runs), side by side at 4x (ORVANTA_BENCH_SCALE=4),
// 2026-12-18: main 8.21 / 1.51 MB (load 20-25) and 2.15 MB (load 11),
// this build 1.04 / 1.11 MB with a 256-page allowance (load 20-25) and
// 0.68 MB with 128 (load 12); CPU a payment 0.83-1.09 ms against main's
// 0.86-1.19. Behind a reader the log
// grows while the reader reads (no checkpoint may pass it), and once the
// reader ends it is back at 64 MB or less. The payments' CPU time under 1 ms a payment
// ("cpu_ms_per_payment"). After a reader held the log back, no payment's commit over 30 ms
// (BM_CommitsAfterALongReader). While the content check runs with payments
// back to back, the log within 25 MB (reads:2, the program's check: peak
// 19.4 MB at load 1.3-5.3 on 8 cores, where the whole file in one read
// (reads:0) let it reach 2,007 MB and a table per read 2,335 MB in the same
// run; 45.3 MB was once read at load ~40). The program's check of the whole
// content within 1.2x the CPU time of SQLite's own integrity check of the
// same file, run by turns (BM_ContentCheckBesideIntegrityCheck, at 1x and
// with ORVANTA_BENCH_SCALE=4; "entry_lookups" counts the indexes whose
// entries had to be looked up one by one, none on a quiet school).
// The program's LIKE within 1.2x of SQLite's own per row (BM_LikePerRow).
#include "core/database/ContentCheck.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/LogCheckpointer.h"
#include "core/database/SqlSearch.h"
#include "core/database/TableActivity.h"
#include "core/lan/SchoolLanServer.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using orvanta::DatabaseManager;

static void BM_OpenNewDatabase(benchmark::State &state)
{
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("new%1.sqlite3").arg(++n));
        if (!DatabaseManager::instance().initialize(path))
            state.SkipWithError("initialize failed");
        state.PauseTiming();
        DatabaseManager::instance().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNewDatabase)->Unit(benchmark::kMillisecond);

static void BM_ReopenExistingDatabase(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("school.sqlite3"));
    DatabaseManager::instance().initialize(path);
    DatabaseManager::instance().close();
    for (auto _ : state) {
        if (!DatabaseManager::instance().initialize(path))
            state.SkipWithError("initialize failed");
        state.PauseTiming();
        DatabaseManager::instance().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenExistingDatabase)->Unit(benchmark::kMillisecond);

// The whole open of the large school (no integrity check: the program runs
// the full check off the window's thread once the window is up), and the
// quick check alone, run again on the school just opened.
static void BM_ReopenLargeSchool(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        if (!db.initialize(path))
            state.SkipWithError(qPrintable(db.openError()));
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_ReopenLargeSchool)->Unit(benchmark::kMillisecond);

// The schema pass's settling of the places on the large school, as it runs
// at every start once the quick check has ended (on the window's thread):
// every row of a keyed place read and its key made again, nothing to write.
static void BM_SettlePlacesLargeSchool(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    QString problem;
    if (!db.initialize(path) || !db.waitUntilWritable(&problem)) {
        state.SkipWithError(qPrintable(db.openError() + problem));
        return;
    }
    const QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
    for (auto _ : state) {
        QString failure;
        (void)orvanta::settlePlaces(connection, &failure);
        if (!failure.isEmpty())
            state.SkipWithError(qPrintable(failure));
    }
    db.close();
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_SettlePlacesLargeSchool)->Unit(benchmark::kMillisecond);

static void BM_QuickCheckLargeSchool(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        state.PauseTiming();
        db.close();
        if (!db.initialize(path))
            state.SkipWithError(qPrintable(db.openError()));
        state.ResumeTiming();
        if (!db.quickCheck(&error))
            state.SkipWithError(qPrintable(error));
    }
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_QuickCheckLargeSchool)->Unit(benchmark::kMillisecond);

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

qint64 logBytes(const QString &school)
{
    return QFileInfo(school + QStringLiteral("-wal")).size();
}

// One payment by the learner `n` of the fixture's, in a commit of its own.
bool recordPayment(int n, QString *error)
{
    orvanta::FeeTransactionRecord payment;
    payment.studentId = 1 + n % orvanta::bench::schoolSize().learners;
    payment.txType = QStringLiteral("PAYMENT");
    payment.votehead = QStringLiteral("Tuition");
    payment.paymentMethod = QStringLiteral("M-Pesa");
    payment.referenceCode = QStringLiteral("QBX%1").arg(n, 7, 10, QLatin1Char('0'));
    payment.amount = 1500;
    payment.term = QStringLiteral("Term 1");
    payment.academicYear = QStringLiteral("2026");
    return DatabaseManager::instance().recordFeeTransaction(payment, error);
}

const QString kReaderName = QStringLiteral("bench_log_reader");

// A connection of its own that reads the school in a transaction it keeps
// open: no checkpoint may copy past its snapshot until it ends.
bool holdSnapshot(const QString &school)
{
    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kReaderName);
    reader.setDatabaseName(school);
    if (!reader.open())
        return false;
    QSqlQuery q(reader);
    return q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT COUNT(*) FROM fee_transactions"))
        && q.next();
}

void releaseSnapshot()
{
    if (!QSqlDatabase::contains(kReaderName))
        return;
    {
        QSqlDatabase reader = QSqlDatabase::database(kReaderName, false);
        QSqlQuery(reader).exec(QStringLiteral("COMMIT"));
        reader.close();
    }
    QSqlDatabase::removeDatabase(kReaderName);
}

bool openBursarCopy(benchmark::State &state, QString &school)
{
    const auto open = [&school] {
        return orvanta::bench::openSchool(school,
            orvanta::bench::benchUser(
                QStringLiteral("bursar"), QStringLiteral("Bursar"), QStringLiteral("Bench Bursar")));
    };
    return orvanta::bench::fixtureOpened(state, orvanta::bench::openSchoolCopy(school, open));
}

// `payments` one-commit payments on a fresh copy of the large school, a
// reader holding a snapshot of it over the first `heldFor` of them.
void paymentsBackToBack(benchmark::State &state, int payments, int heldFor)
{
    QString school;
    if (!openBursarCopy(state, school))
        return;
    qint64 peak = 0;
    qint64 peakAfterReader = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        if (heldFor > 0 && !holdSnapshot(school)) {
            state.SkipWithError("the reader could not hold a snapshot");
            break;
        }
        const orvanta::bench::StepTimer timer;
        for (int n = 0; n < payments; ++n) {
            if (n == heldFor)
                releaseSnapshot();
            QString error;
            if (!recordPayment(n, &error)) {
                state.SkipWithError(qPrintable(error));
                break;
            }
            const qint64 log = logBytes(school);
            peak = qMax(peak, log);
            if (n >= heldFor + payments / 4)
                peakAfterReader = qMax(peakAfterReader, log);
        }
        cpuNs = timer.cpuNs();
    }
    releaseSnapshot();
    state.counters["payments"] = payments;
    state.counters["peak_log_mb"] = double(peak) / kMegabyte;
    if (heldFor > 0)
        state.counters["peak_log_mb_after_reader"] = double(peakAfterReader) / kMegabyte;
    state.counters["log_file_mb"] = double(logBytes(school)) / kMegabyte;
    state.counters["cpu_ms_per_payment"] = double(cpuNs) / 1e6 / payments;
    const double boundMb
        = double(orvanta::LogCheckpointer::kFramesBeforeWriterCheckpoints) * (4096 + 24) / kMegabyte;
    state.counters["writer_bound_mb"] = boundMb;
    // How far past its bound the log went while the checkpoint thread waited
    // for its turn beside the writer: the scheduler's part, which no test
    // can bound on a loaded machine.
    if (heldFor == 0)
        state.counters["over_bound_mb"] = qMax(0.0, double(peak) / kMegabyte - boundMb);
    orvanta::bench::removeDatabaseCopy(school);
}

int paymentCount()
{
    return orvanta::bench::smokeRun() ? 300 : 3000;
}

} // namespace

static void BM_LogUnderBackToBackPayments(benchmark::State &state)
{
    paymentsBackToBack(state, paymentCount(), 0);
}
BENCHMARK(BM_LogUnderBackToBackPayments)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_LogUnderPaymentsBehindAReader(benchmark::State &state)
{
    paymentsBackToBack(state, paymentCount(), paymentCount() / 2);
}
BENCHMARK(BM_LogUnderPaymentsBehindAReader)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reader holds a snapshot while the ledger is rewritten whole several
// times (the log grows to about 200 MB, as behind a start's content check
// or a long report with phones posting); then it ends, and payments follow
// one commit each. The longest of those commits is how long the window
// stands still: under 30 ms ("longest_commit_ms", wall, and its CPU
// time), where the first commit after the reader used to copy the whole
// log inside itself. "log_mb_behind_reader" is the log the reader left,
// "log_file_mb" the log's file after the payments.
static void BM_CommitsAfterALongReader(benchmark::State &state)
{
    QString school;
    if (!openBursarCopy(state, school))
        return;
    const int rewrites = orvanta::bench::smokeRun() ? 1 : 7;
    const int payments = orvanta::bench::smokeRun() ? 50 : 400;
    qint64 behindReader = 0;
    qint64 longestNs = 0;
    qint64 longestCpuNs = 0;
    for (auto _ : state) {
        if (!holdSnapshot(school)) {
            state.SkipWithError("the reader could not hold a snapshot");
            break;
        }
        QSqlQuery rewrite(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        for (int round = 1; round <= rewrites; ++round) {
            if (!rewrite.exec(
                    QStringLiteral("UPDATE fee_transactions SET recorded_by = 'bursar %1'").arg(round))) {
                state.SkipWithError("the ledger could not be rewritten");
                break;
            }
        }
        behindReader = logBytes(school);
        releaseSnapshot();
        for (int n = 0; n < payments; ++n) {
            QString error;
            const orvanta::bench::StepTimer timer;
            if (!recordPayment(n, &error)) {
                state.SkipWithError(qPrintable(error));
                break;
            }
            longestNs = qMax(longestNs, timer.wallNs());
            longestCpuNs = qMax(longestCpuNs, timer.cpuNs());
        }
    }
    releaseSnapshot();
    state.counters["log_mb_behind_reader"] = double(behindReader) / kMegabyte;
    state.counters["longest_commit_ms"] = double(longestNs) / 1e6;
    state.counters["longest_commit_cpu_ms"] = double(longestCpuNs) / 1e6;
    state.counters["log_file_mb"] = double(logBytes(school)) / kMegabyte;
    orvanta::bench::removeDatabaseCopy(school);
}
BENCHMARK(BM_CommitsAfterALongReader)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// Thread CPU nanoseconds of one run of `sql` on `db` with ?1 bound to
// `pattern`; -1 when it fails.
qint64 timedCount(sqlite3 *db, const char *sql, const QByteArray &pattern, qint64 *count)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_text(statement, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    const qint64 before = orvanta::bench::threadCpuNanoseconds();
    const int rc = sqlite3_step(statement);
    const qint64 spent = orvanta::bench::threadCpuNanoseconds() - before;
    *count = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return rc == SQLITE_ROW ? spent : -1;
}

} // namespace

// The program's LIKE (letters in any case across Unicode) against SQLite's
// own (A to Z only), four columns of each of the 300,000 ledger rows, on two
// connections to one copy of the large school, run by turns: the program's
// per row should cost within 1.2x of SQLite's ("like_ratio": the LIKE's own
// share, each less the same scan with a plain comparison; "query_ratio": the
// whole statements). Arg 0 searches a text no row holds, 1 one that most
// rows hold.
static void BM_LikePerRow(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    sqlite3 *own = path.isEmpty() ? nullptr : orvanta::bench::openRaw(path);
    sqlite3 *program = path.isEmpty() ? nullptr : orvanta::bench::openRaw(path);
    if (!own || !program || !orvanta::useSearchRuleForLike(program)) {
        state.SkipWithError(qPrintable(QStringLiteral("fixture ") + error));
        sqlite3_close(own);
        sqlite3_close(program);
        orvanta::bench::removeDatabaseCopy(path);
        return;
    }
    const QByteArray pattern = state.range(0) == 0 ? QByteArrayLiteral("%zqx%") : QByteArrayLiteral("%a%");
    const char *searched = "SELECT COUNT(*) FROM fee_transactions WHERE receipt_no LIKE ?1 OR reference_code "
                           "LIKE ?1 OR votehead LIKE ?1 OR payment_method LIKE ?1";
    const char *scanned = "SELECT COUNT(*) FROM fee_transactions WHERE +receipt_no = ?1 OR +reference_code "
                          "= ?1 OR +votehead = ?1 OR +payment_method = ?1";
    qint64 ownNs = 0;
    qint64 programNs = 0;
    qint64 scanNs = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        qint64 ownCount = 0;
        qint64 programCount = 0;
        const qint64 a = timedCount(own, searched, pattern, &ownCount);
        const qint64 b = timedCount(program, searched, pattern, &programCount);
        const qint64 c = timedCount(own, scanned, pattern, &rows);
        if (a < 0 || b < 0 || c < 0 || ownCount != programCount) {
            state.SkipWithError("the searches differ or failed");
            break;
        }
        ownNs += a;
        programNs += b;
        scanNs += c;
    }
    qint64 ledgerRows = 0;
    timedCount(own, "SELECT COUNT(*) FROM fee_transactions WHERE ?1 IS NOT NULL", pattern, &ledgerRows);
    const double iterations = double(state.iterations());
    if (ledgerRows > 0 && iterations > 0) {
        state.counters["sqlite_ns_per_row"] = double(ownNs) / iterations / double(ledgerRows);
        state.counters["program_ns_per_row"] = double(programNs) / iterations / double(ledgerRows);
        state.counters["scan_ns_per_row"] = double(scanNs) / iterations / double(ledgerRows);
        state.counters["query_ratio"] = ownNs > 0 ? double(programNs) / double(ownNs) : 0.0;
        state.counters["like_ratio"]
            = ownNs > scanNs ? double(programNs - scanNs) / double(ownNs - scanNs) : 0.0;
    }
    sqlite3_close(own);
    sqlite3_close(program);
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_LikePerRow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(10));

namespace {
int overlapDesk(const QStringList &arguments);
}

// What a live row log costs the window's connection: while one lives (the
// Learners page and the Library keep one), SQLite's preupdate hook runs on
// every row written. A batch on the large school's connection, as a close or
// an import writes: every learner updated, 2,000 books added and deleted,
// 2,000 replaced; arg 0 without a log, 1 with the Learners page's log (its
// tables, 2,000 rows at the most). The batch is rolled back, the copy kept.
static void BM_RowLogWriteCost(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    DatabaseManager &db = DatabaseManager::instance();
    if (path.isEmpty() || !db.initialize(path)) {
        state.SkipWithError(qPrintable(path.isEmpty() ? error : db.openError()));
        orvanta::bench::removeDatabaseCopy(path);
        return;
    }
    std::unique_ptr<orvanta::TableActivity::RowLog> log;
    if (state.range(0) == 1) {
        log = std::make_unique<orvanta::TableActivity::RowLog>(orvanta::TableActivity::instance(),
            QStringList{QStringLiteral("students"), QStringLiteral("fee_transactions")}, 2000);
    }
    const QStringList batch{QStringLiteral("BEGIN IMMEDIATE"),
        QStringLiteral("UPDATE students SET guardian_email = guardian_email || ''"),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO library_books (isbn, title, author, category) "
                       "SELECT 'rowlog-' || i, 'T', 'A', 'B' FROM n"),
        QStringLiteral("INSERT OR REPLACE INTO library_books (isbn, title, author, category) "
                       "SELECT isbn, 'U', author, category FROM library_books WHERE isbn LIKE 'rowlog-%'"),
        QStringLiteral("DELETE FROM library_books WHERE isbn LIKE 'rowlog-%'"), QStringLiteral("ROLLBACK")};
    int learners = 0;
    {
        QSqlQuery count(QSqlDatabase::database(db.connectionName()));
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM students")) && count.next())
            learners = count.value(0).toInt();
    }
    for (auto _ : state) {
        for (const QString &sql : batch) {
            QSqlQuery q(QSqlDatabase::database(db.connectionName()));
            if (!q.exec(sql)) {
                state.SkipWithError(qPrintable(q.lastError().text()));
                break;
            }
        }
        if (log)
            benchmark::DoNotOptimize(log->take());
    }
    state.counters["learners"] = learners;
    {
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        state.counters["load"]
            = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0).toDouble() : -1;
    }
    log.reset();
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_RowLogWriteCost)
    ->ArgName("log")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One of the desks of BM_DesksSavingAtOnce, a process of its own.
    if (argc > 1 && qstrcmp(argv[1], "--overlap-desk") == 0)
        return overlapDesk(app.arguments());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

// How the check of the whole content reads the school: SQLite's integrity
// check of the whole file in one read (as the start once did), the same of
// one table per read (as it did next), or the program's check, whose reads
// each last a bounded time.
enum class CheckReads { WholeFile, ByTable, Sliced };

// Runs one check of `school` by `reads` on a connection of its own: empty
// when it found the school sound, else its findings or why it failed.
QString checkByReads(const QString &school, CheckReads reads, orvanta::ContentCheckFigures *figures)
{
    if (reads == CheckReads::Sliced)
        return DatabaseManager::checkSchoolFile(
            school, nullptr, DatabaseManager::FileCheck::Content, figures);
    const QString name = QStringLiteral("bench_integrity_check");
    QString problem;
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        reader.setDatabaseName(school);
        reader.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QStringList tables{QString()};
        QSqlQuery q(reader);
        if (!reader.open())
            problem = reader.lastError().text();
        if (problem.isEmpty() && reads == CheckReads::ByTable) {
            tables.clear();
            if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
                problem = q.lastError().text();
            while (q.next())
                tables.append(q.value(0).toString());
        }
        for (const QString &table : std::as_const(tables)) {
            if (!problem.isEmpty())
                break;
            QElapsedTimer read;
            read.start();
            const QString sql = table.isEmpty() ? QStringLiteral("PRAGMA integrity_check(5)")
                                                : QStringLiteral("PRAGMA integrity_check('%1')").arg(table);
            if (!q.exec(sql) || !q.next())
                problem = q.lastError().text();
            else if (q.value(0).toString() != QLatin1String("ok"))
                problem = q.value(0).toString();
            q.finish();
            ++figures->readTransactions;
            figures->longestReadNs = qMax(figures->longestReadNs, read.nsecsElapsed());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return problem;
}

void reportReads(benchmark::State &state, const orvanta::ContentCheckFigures &figures)
{
    state.counters["reads"] = figures.readTransactions;
    state.counters["longest_read_ms"] = double(figures.longestReadNs) / 1e6;
    state.counters["pauses"] = figures.pauses;
    state.counters["paused_s"] = double(figures.pausedMs) / 1e3;
    state.counters["sliced_tables"] = figures.slicedTables;
    state.counters["unsliceable_tables"] = double(figures.unsliceable.size());
    state.counters["rows_s"] = double(figures.rowsNs) / 1e9;
    if (!figures.longestReadOf.isEmpty())
        state.SetLabel("longest read: " + figures.longestReadOf.toStdString());
    state.counters["entries_s"] = double(figures.entriesNs) / 1e9;
    state.counters["entry_lookups"] = figures.entryLookups;
}

// The machine's load over the last minute, as /proc/loadavg gives it (-1
// where it cannot be read).
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

// The log while the check of the whole content runs, as at every start,
// with payments posted back to back meanwhile (phones posting during a
// start), the check reading as `reads` says. Any finding on the sound
// school is a false alarm and fails the run.
void logWhileTheContentCheckRuns(benchmark::State &state, CheckReads reads)
{
    QString school;
    const auto open = [&school] {
        return orvanta::bench::openSchool(school,
            orvanta::bench::benchUser(
                QStringLiteral("bursar"), QStringLiteral("Bursar"), QStringLiteral("Bench Bursar")));
    };
    if (!orvanta::bench::fixtureOpened(state, orvanta::bench::openSchoolCopy(school, open)))
        return;
    qint64 peak = 0;
    int payments = 0;
    double checkSeconds = 0;
    orvanta::ContentCheckFigures figures;
    for (auto _ : state) {
        std::atomic_bool done{false};
        QString problem;
        QElapsedTimer checkTimer;
        checkTimer.start();
        std::thread check([&] {
            problem = checkByReads(school, reads, &figures);
            checkSeconds = double(checkTimer.nsecsElapsed()) / 1e9;
            done = true;
        });
        QString error;
        // Three minutes at most: on a slow disk the check may outlast any phone.
        while (!done.load() && checkTimer.elapsed() < 180000) {
            if (!recordPayment(payments++, &error))
                break;
            peak = qMax(peak, logBytes(school));
        }
        check.join();
        if (!error.isEmpty() || !problem.isEmpty()) {
            state.SkipWithError(qPrintable(error.isEmpty() ? problem : error));
            break;
        }
    }
    state.counters["payments"] = payments;
    state.counters["check_s"] = checkSeconds;
    state.counters["peak_log_mb"] = double(peak) / kMegabyte;
    // The log's peak depends on how often the writer gets the processor
    // between the check's reads: a figure is read with its load.
    state.counters["load"] = loadAverage();
    state.counters["writer_bound_mb"]
        = double(orvanta::LogCheckpointer::kFramesBeforeWriterCheckpoints) * (4096 + 24) / kMegabyte;
    reportReads(state, figures);
    orvanta::bench::removeDatabaseCopy(school);
}

} // namespace

// Arg 0: the whole file's integrity check in one read; 1: a table per read;
// 2: the program's check.
static void BM_LogWhileTheContentCheckRuns(benchmark::State &state)
{
    logWhileTheContentCheckRuns(state, CheckReads(state.range(0)));
}
BENCHMARK(BM_LogWhileTheContentCheckRuns)
    ->ArgName("reads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The check alone on the large school, warm (its first run reads the file
// into the cache and is not counted), by the same three ways of reading.
static void BM_ContentCheckLargeSchool(benchmark::State &state)
{
    QString school;
    if (!openBursarCopy(state, school))
        return;
    const auto reads = CheckReads(state.range(0));
    orvanta::ContentCheckFigures figures;
    QString problem = checkByReads(school, reads, &figures);
    for (auto _ : state) {
        figures = orvanta::ContentCheckFigures();
        problem = checkByReads(school, reads, &figures);
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            break;
        }
    }
    reportReads(state, figures);
    orvanta::bench::removeDatabaseCopy(school);
}
// The program's check and SQLite's own integrity check of the whole file,
// by turns on the same copy of the large school, warm (each has read the
// file once before): the CPU time of each (the calling thread's) and their
// ratio, with the machine's load. Target: cpu_ratio within 1.2.
static void BM_ContentCheckBesideIntegrityCheck(benchmark::State &state)
{
    QString school;
    if (!openBursarCopy(state, school))
        return;
    orvanta::ContentCheckFigures figures;
    const auto timed = [&school, &figures](CheckReads reads, qint64 *cpuNs, QString *problem) {
        const qint64 before = orvanta::bench::threadCpuNanoseconds();
        figures = orvanta::ContentCheckFigures();
        *problem = checkByReads(school, reads, &figures);
        *cpuNs += orvanta::bench::threadCpuNanoseconds() - before;
    };
    qint64 checkNs = 0;
    qint64 pragmaNs = 0;
    QString problem;
    timed(CheckReads::WholeFile, &pragmaNs, &problem);
    timed(CheckReads::Sliced, &checkNs, &problem);
    checkNs = 0;
    pragmaNs = 0;
    double load = 0;
    for (auto _ : state) {
        load += loadAverage();
        timed(CheckReads::WholeFile, &pragmaNs, &problem);
        if (problem.isEmpty())
            timed(CheckReads::Sliced, &checkNs, &problem);
        if (!problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            break;
        }
    }
    const double iterations = double(qMax<qint64>(1, state.iterations()));
    state.counters["check_cpu_s"] = double(checkNs) / 1e9 / iterations;
    state.counters["pragma_cpu_s"] = double(pragmaNs) / 1e9 / iterations;
    state.counters["cpu_ratio"] = pragmaNs > 0 ? double(checkNs) / double(pragmaNs) : 0.0;
    state.counters["load"] = load / iterations;
    reportReads(state, figures);
    orvanta::bench::removeDatabaseCopy(school);
}
BENCHMARK(BM_ContentCheckBesideIntegrityCheck)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

BENCHMARK(BM_ContentCheckLargeSchool)
    ->ArgName("reads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// Three desks, each a process with its own connection to one school file,
// each saving new records with the number left to the store, at the same
// moments, on each series the school hands out: every number is drawn in
// the save's own write (BEGIN IMMEDIATE), so a save never fails because
// another desk saved meanwhile, and no number is stored twice.
// "refused": saves that failed (the first reason goes to stderr);
// "doubles": numbers stored more than once (in their key form); "stored":
// rows of the series after the run; "wall_ms": from the common start to the
// last desk's last save; "load": the machine's load when the run began.
// Targets: refused 0 and doubles 0 on every series, with 200 saves a desk
// (20 in the quick check). Measured (8 cores, load 17-21): 0 refused and 0
// doubles on all eight; wall 0.65-1.4 s for vouchers, items, tags,
// receipts, wallet receipts and papers, 2.8 s for admissions, 36.5 s for
// staff (each new member's first password hashed, outside the lock; held
// inside it, two desks' first saves timed out "database is locked").
// With two of the three desks posting from phones to their own program's
// portal (series 8 vouchers, 9 asset tags; load 14-16): 0 refused, 0
// doubles, 600 stored; wall 0.63 s and 0.61 s (desk-only vouchers and tags
// 0.49 s and 0.46 s in the same run).
namespace {

enum class Series {
    Voucher,
    ItemCode,
    AssetTag,
    Admission,
    Receipt,
    Staff,
    WalletReceipt,
    ExamPaper,
    // One desk saves at its form while two post from phones, each to its
    // own program's portal on 127.0.0.1 (/api/record-expense, /api/assets).
    PhoneVoucher,
    PhoneAssetTag,
};

// The series a phone's road draws from, and its road.
Series drawnSeries(Series series)
{
    return series == Series::PhoneVoucher ? Series::Voucher
        : series == Series::PhoneAssetTag ? Series::AssetTag
                                          : series;
}

struct SeriesRows
{
    const char *table;
    const char *number; // the stored number's key form, as SQL
};

SeriesRows rowsOf(Series series)
{
    switch (drawnSeries(series)) {
    case Series::Voucher:
        return {"school_expenses", "UPPER(TRIM(voucher_no))"};
    case Series::ItemCode:
        return {"inventory_items", "UPPER(TRIM(item_code))"};
    case Series::AssetTag:
        return {"school_assets", "UPPER(TRIM(asset_tag))"};
    case Series::Admission:
        return {"students", "UPPER(TRIM(admission_no))"};
    case Series::Receipt:
        return {"fee_transactions", "UPPER(TRIM(receipt_no))"};
    case Series::Staff:
        return {"staff", "UPPER(TRIM(staff_no))"};
    case Series::WalletReceipt:
        return {"pocket_money_ledger", "UPPER(TRIM(receipt_no))"};
    case Series::ExamPaper:
        return {"exam_papers", "UPPER(TRIM(paper_code))"};
    case Series::PhoneVoucher:
    case Series::PhoneAssetTag:
        break;
    }
    return {"school_expenses", "voucher_no"};
}

// One save of the series with its number left to the store.
bool saveOne(Series series, int desk, int n, int learner, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString who = QStringLiteral("Desk %1 save %2").arg(desk).arg(n);
    switch (series) {
    case Series::Voucher: {
        orvanta::SchoolExpenseRecord voucher;
        voucher.payee = who;
        voucher.amount = 150.0;
        return db.recordExpense(voucher, error);
    }
    case Series::ItemCode: {
        orvanta::InventoryItemRecord item;
        item.itemName = who;
        return db.saveInventoryItem(item, error);
    }
    case Series::AssetTag: {
        orvanta::SchoolAssetRecord asset;
        asset.assetName = who;
        return db.saveSchoolAsset(asset, error);
    }
    case Series::Admission: {
        orvanta::StudentRecord learner;
        learner.fullName = who;
        learner.gradeLevel = QStringLiteral("Grade 4");
        learner.stream = QStringLiteral("East");
        return db.saveStudent(learner, error);
    }
    case Series::Receipt: {
        orvanta::FeeTransactionRecord payment;
        payment.studentId = learner;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 100.0;
        return db.recordFeeTransaction(payment, error);
    }
    case Series::Staff: {
        orvanta::StaffRecord member;
        member.fullName = who;
        member.roleDepartment = QStringLiteral("Teacher");
        return db.saveStaffMember(member, error);
    }
    case Series::WalletReceipt: {
        orvanta::PocketMoneyTxRecord topUp;
        topUp.studentId = learner;
        topUp.txType = QStringLiteral("DEPOSIT");
        topUp.amount = 50.0;
        return db.recordPocketMoneyTransaction(topUp, nullptr, error);
    }
    case Series::ExamPaper: {
        orvanta::ExamPaperRecord paper;
        paper.title = who;
        paper.gradeLevel = QStringLiteral("Grade 4");
        paper.subject = QStringLiteral("Mathematics");
        paper.term = QStringLiteral("Term 1");
        paper.academicYear = QStringLiteral("2026");
        return db.addExamPaper(paper, error);
    }
    case Series::PhoneVoucher:
    case Series::PhoneAssetTag:
        return saveOne(drawnSeries(series), desk, n, learner, error);
    }
    return false;
}

// One posting to this desk's own portal on 127.0.0.1, sent as a phone sends
// it while the portal serves it in this process: true when answered 200,
// else the answer in `error`.
bool postFromAPhone(quint16 port, const QString &token, Series series, int desk, int n, QString *error)
{
    const QString who = QStringLiteral("Desk %1 phone %2").arg(desk).arg(n);
    const bool voucher = series == Series::PhoneVoucher;
    const QByteArray body = QJsonDocument(voucher
            ? QJsonObject{{QStringLiteral("payee"), who}, {QStringLiteral("amount"), 150}}
            : QJsonObject{{QStringLiteral("asset_name"),
                who}}).toJson(QJsonDocument::Compact);
    const QByteArray raw = QByteArray("POST ") + (voucher ? "/api/record-expense" : "/api/assets")
        + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
    QTcpSocket phone;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&phone, &QTcpSocket::connected, [&] { phone.write(raw); });
    QObject::connect(&phone, &QTcpSocket::readyRead, [&] { received += phone.readAll(); });
    QObject::connect(&phone, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&phone, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    phone.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    received += phone.readAll();
    if (received.mid(9, 3) == "200")
        return true;
    *error
        = QString::fromUtf8(received.isEmpty() ? QByteArray("no answer") : received.simplified().right(300));
    return false;
}

// A desk: opens the school, waits for the common start, saves `count`
// records and writes "<refused> <end ms since the epoch>" on stdout.
// Arguments: --overlap-desk <school> <series> <desk> <count> <start ms> <learner>
int overlapDesk(const QStringList &arguments)
{
    if (arguments.size() < 8)
        return 2;
    const QString school = arguments.at(2);
    const auto series = Series(arguments.at(3).toInt());
    const int desk = arguments.at(4).toInt();
    const int count = arguments.at(5).toInt();
    const qint64 start = arguments.at(6).toLongLong();
    const int learner = arguments.at(7).toInt();
    // Each desk's account a row of its own: a phone's token is judged by it.
    if (!orvanta::bench::openSchool(school,
            orvanta::bench::benchUser(QStringLiteral("desk%1").arg(desk), QStringLiteral("Principal"),
                QStringLiteral("Desk %1").arg(desk), 10 + desk)))
        return 3;
    // Desk 1 saves at its form; the others post from phones to their portal.
    const bool phones = drawnSeries(series) != series && desk > 1;
    std::unique_ptr<orvanta::SchoolLanServer> portal;
    QString token;
    if (phones) {
        portal = std::make_unique<orvanta::SchoolLanServer>();
        if (!portal->start(0))
            return 4;
        token = portal->issueSessionToken(QStringLiteral("desk%1").arg(desk), QStringLiteral("Principal"));
    }
    while (QDateTime::currentMSecsSinceEpoch() < start)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int refused = 0;
    for (int n = 0; n < count; ++n) {
        QString error;
        if (!(phones ? postFromAPhone(portal->serverPort(), token, series, desk, n, &error)
                     : saveOne(series, desk, n, learner, &error))) {
            if (refused++ == 0)
                std::fprintf(stderr, "desk %d save %d refused: %s\n", desk, n, qPrintable(error));
        }
    }
    std::printf("%d %lld\n", refused, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    portal.reset();
    DatabaseManager::instance().close();
    return 0;
}

void desksSavingAtOnce(benchmark::State &state)
{
    const auto series = Series(state.range(0));
    const int desks = 3;
    const int saves = orvanta::bench::smokeRun() ? 20 : 200;
    QTemporaryDir dir;
    const QString school = dir.filePath(QStringLiteral("school.sqlite3"));
    DatabaseManager &db = DatabaseManager::instance();
    if (!orvanta::bench::openSchool(school,
            orvanta::bench::benchUser(
                QStringLiteral("head"), QStringLiteral("Principal"), QStringLiteral("Head Teacher")))
        || !db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"))) {
        state.SkipWithError("school");
        return;
    }
    orvanta::StudentRecord payer;
    payer.admissionNo = QStringLiteral("PAYER-1");
    payer.fullName = QStringLiteral("Amina Wanjiru");
    payer.gradeLevel = QStringLiteral("Grade 4");
    payer.stream = QStringLiteral("East");
    QString error;
    if (!db.saveStudent(payer, &error) || db.studentsWithNumber(payer.admissionNo).size() != 1) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const int learner = db.studentsWithNumber(payer.admissionNo).first().id;
    const SeriesRows rows = rowsOf(series);
    const auto scalar = [](const QString &sql) {
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    };
    const qint64 before = scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(rows.table)));
    db.close();

    int refused = 0;
    qint64 wall = 0;
    const double load = loadAverage();
    for (auto _ : state) {
        // The desks open the school first, then all start at one moment.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() + 3000;
        std::vector<std::unique_ptr<QProcess>> running;
        for (int desk = 1; desk <= desks; ++desk) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--overlap-desk"), school, QString::number(int(series)),
                    QString::number(desk), QString::number(saves), QString::number(start),
                    QString::number(learner)});
            running.push_back(std::move(process));
        }
        qint64 lastEnd = start;
        for (const auto &process : running) {
            if (!process->waitForFinished(600000) || process->exitCode() != 0) {
                state.SkipWithError("a desk did not end well");
                return;
            }
            const QList<QByteArray> said = process->readAllStandardOutput().trimmed().split(' ');
            refused += said.value(0).toInt();
            lastEnd = std::max(lastEnd, said.value(1).toLongLong());
        }
        wall += lastEnd - start;
    }
    if (!orvanta::bench::openSchool(school)) {
        state.SkipWithError("school");
        return;
    }
    const qint64 stored
        = scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(rows.table))) - before;
    const qint64 doubles = scalar(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT %2) FROM %1")
                                      .arg(QLatin1String(rows.table), QLatin1String(rows.number)));
    db.close();
    state.counters["saves"] = double(desks * saves);
    state.counters["refused"] = refused;
    state.counters["doubles"] = double(doubles);
    state.counters["stored"] = double(stored);
    state.counters["wall_ms"] = double(wall) / double(std::max<qint64>(1, state.iterations()));
    state.counters["load"] = load;
    if (refused > 0 || doubles != 0 || stored != qint64(desks) * saves * state.iterations())
        state.SkipWithError("a save was refused or a number stored twice");
}

} // namespace

// Arg: 0 vouchers, 1 store items, 2 asset tags, 3 admissions, 4 receipts,
// 5 staff numbers, 6 wallet receipts, 7 exam papers; 8 vouchers and 9 asset
// tags with two of the three desks posting from phones to their portal.
static void BM_DesksSavingAtOnce(benchmark::State &state)
{
    desksSavingAtOnce(state);
}
BENCHMARK(BM_DesksSavingAtOnce)
    ->ArgName("series")
    ->DenseRange(0, 9)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
