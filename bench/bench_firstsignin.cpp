// A large school's file from before each account kept its first sign-in
// state: the decision on its accounts must cost under a second of CPU
// whatever the file holds, and leave the window's thread. Each run reports
// the process's CPU time ("cpu_s", every thread) and that of the key
// derivations handed to a thread of their own ("derive_cpu_s"): of a start's
// open and of a sandbox opening of a fresh older-form copy, and of the schema
// pass alone over one, each beside the same over the current form.
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/OffThreadWork.h"
#include "core/security/SecurityUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

using namespace orvanta;

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray randomHex(int bytes)
{
    return SecurityUtils::randomBytes(bytes).toHex();
}

bool exec(sqlite3 *db, const QByteArray &sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool addUser(sqlite3 *db, const QByteArray &name, const QByteArray &role, const QByteArray &salt,
    const QByteArray &hash, bool member)
{
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, created_at, "
        "staff_id) VALUES (?1, ?1, ?2, ?3, ?4, 1, '2026-01-05T08:00:00', ?5)",
        -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, role.constData(), int(role.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, salt.constData(), int(salt.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 5, member ? 1 : 0);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_finalize(insert);
    return done;
}

bool setSecret(sqlite3 *db, const char *key, const QString &value, bool encrypted)
{
    const QByteArray stored = (encrypted ? SecurityUtils::encryptSettingValue(value) : value).toUtf8();
    sqlite3_stmt *put = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT OR REPLACE INTO school_settings (key, value) VALUES (?, ?)", -1, &put, nullptr);
    sqlite3_bind_text(put, 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(put) == SQLITE_DONE;
    sqlite3_finalize(put);
    return done;
}

QByteArray ownFormHash(int iterations = 210000, int keyBytes = 32)
{
    return "pbkdf2_sha256$" + QByteArray::number(iterations) + '$' + randomHex(16) + '$'
        + randomHex(keyBytes);
}

// A copy of the large school in the older form: a staff room of 150 member
// logins with their own hashes (half of them changed, with their entries),
// the office's and the head's accounts, the school's first password and two
// it replaced; `hostile` adds what a made-up file can hold: twelve hashes
// with a 3,200-byte key, a legacy digest with a 1 MiB salt, 500 more
// accounts of their own hashes, 40 replaced passwords in plain text and a
// million entries in the activity log.
QString olderFormSchool(bool hostile, bool dropColumn)
{
    const QString path = bench::largeSchoolDatabase();
    sqlite3 *db = bench::openRaw(path);
    if (!db)
        return QString();
    bool ok = exec(db, "BEGIN");
    for (int i = 1; ok && i <= 150; ++i) {
        const QByteArray name = "staff" + QByteArray::number(i);
        ok = addUser(db, name, "Teacher", "pbkdf2_v1", ownFormHash(), true);
        if (ok && i % 2 == 0)
            ok = exec(db,
                "INSERT INTO audit_logs (actor, action, details, created_at) VALUES ('" + name
                    + "', 'PASSWORD_CHANGED', 'Password updated securely for user " + name
                    + "', '2026-02-01T08:00:00')");
    }
    for (const char *head : {"head.one", "head.two"})
        ok = ok && addUser(db, head, "Deputy Principal", "pbkdf2_v1", ownFormHash(), false);
    ok = ok && setSecret(db, "default_teacher_password", QStringLiteral("Staff-Room-G1"), true)
        && setSecret(db, "retired_teacher_passwords", QStringLiteral("Old-One-2024\nOld-Two-2025"), true);
    if (hostile) {
        for (int i = 0; ok && i < 12; ++i)
            ok = addUser(db, "costly" + QByteArray::number(i), "Teacher", "pbkdf2_v1",
                ownFormHash(210000, 3200), false);
        ok = ok && addUser(db, "legacy", "Teacher", QByteArray(1024 * 1024, 's'), randomHex(32), false);
        for (int i = 0; ok && i < 500; ++i)
            ok = addUser(
                db, "made.up" + QByteArray::number(i), "Principal", "pbkdf2_v1", ownFormHash(), false);
        QStringList plain;
        for (int i = 0; i < 40; ++i)
            plain << QStringLiteral("plain-%1").arg(i);
        ok = ok && setSecret(db, "retired_teacher_passwords", plain.join(QLatin1Char('\n')), false);
        // A log far longer than any school's, which the search for owners'
        // changes of password must not read whole.
        ok = ok
            && exec(db,
                "INSERT INTO audit_logs (actor, action, details, created_at) WITH RECURSIVE n(i) AS "
                "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) SELECT 'clerk', "
                "'RECORD_VIEWED', 'Opened a record', '2026-03-01T08:00:00' FROM n");
    }
    ok = ok && exec(db, "COMMIT");
    if (ok && dropColumn)
        ok = exec(db, "ALTER TABLE users DROP COLUMN must_change_password");
    sqlite3_close(db);
    if (!ok) {
        bench::removeDatabaseCopy(path);
        return QString();
    }
    return path;
}

// The CPU time of the work opens hand to a thread of their own, while the
// scope lives.
class DerivationCpu
{
public:
    DerivationCpu()
        : m_scope([this](const QString &, QThread &worker) {
            const double before = processCpuSeconds();
            worker.wait();
            m_seconds += processCpuSeconds() - before;
        })
    { }
    double seconds() const { return m_seconds; }

private:
    double m_seconds = 0;
    OffThreadWork::WaiterScope m_scope;
};

void BM_OpenOlderFormSchool(benchmark::State &state, bool hostile, bool olderForm)
{
    const DerivationCpu derivations;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseManager::instance().close();
        const QString path = olderFormSchool(hostile, olderForm);
        if (path.isEmpty()) {
            state.SkipWithError("could not make the older-form school");
            return;
        }
        state.ResumeTiming();
        const double before = processCpuSeconds();
        const bool opened = DatabaseManager::instance().initialize(path);
        cpu += processCpuSeconds() - before;
        state.PauseTiming();
        bench::removeDatabaseCopy(path);
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("could not open the school");
            return;
        }
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["derive_cpu_s"] = benchmark::Counter(derivations.seconds() / double(state.iterations()));
}
BENCHMARK_CAPTURE(BM_OpenOlderFormSchool, staff_room, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));
BENCHMARK_CAPTURE(BM_OpenOlderFormSchool, hostile, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));
// The same open of the current form, which decides nothing.
BENCHMARK_CAPTURE(BM_OpenOlderFormSchool, current_form_baseline, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));

// What the opens above wait for before the schema pass may write an older
// file: SQLite's own quick check of every page, run alone on the same file.
// Target: an older form's open costs at most this plus 1 s of CPU. The check
// is SQLite's and every open of a file from outside pays it (a current form
// while the window is already shown, hence the baseline's few milliseconds);
// it alone came to 0.9-1.4 s of CPU on the 1x school at load 10-14, so the
// whole open cannot come under 1 s, while the decision on the accounts, the
// difference, stays near 0.5 s.
void BM_OpenOlderFormSchool_SqliteQuickCheck(benchmark::State &state, bool hostile)
{
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseManager::instance().close();
        const QString path = olderFormSchool(hostile, true);
        sqlite3 *db = path.isEmpty() ? nullptr : bench::openRaw(path);
        state.ResumeTiming();
        if (!db) {
            state.SkipWithError("could not make the older-form school");
            return;
        }
        const double before = processCpuSeconds();
        sqlite3_stmt *check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &check, nullptr);
        bool ok = false;
        while (sqlite3_step(check) == SQLITE_ROW)
            ok = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
        cpu += processCpuSeconds() - before;
        state.PauseTiming();
        sqlite3_close(db);
        bench::removeDatabaseCopy(path);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the quick check failed");
            return;
        }
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
}
BENCHMARK_CAPTURE(BM_OpenOlderFormSchool_SqliteQuickCheck, staff_room, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));
BENCHMARK_CAPTURE(BM_OpenOlderFormSchool_SqliteQuickCheck, hostile, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));

// The schema pass alone over the large school open, its hostile accounts in
// the older form or the current one: the difference is what the decision on
// the accounts costs, where the opens above also measure what every open of
// a file from outside costs.
void BM_SchemaPassOverOlderForm(benchmark::State &state, bool olderForm)
{
    DatabaseManager &db = DatabaseManager::instance();
    const DerivationCpu derivations;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.close();
        const QString path = olderFormSchool(true, false);
        bool ready = !path.isEmpty() && bench::openWritable(path);
        if (ready && olderForm) {
            sqlite3 *raw = bench::openRaw(path);
            ready = raw && exec(raw, "ALTER TABLE users DROP COLUMN must_change_password");
            sqlite3_close(raw);
        }
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("could not make the older-form school");
            break;
        }
        const double before = processCpuSeconds();
        const bool passed = db.createSchema();
        cpu += processCpuSeconds() - before;
        state.PauseTiming();
        bench::removeDatabaseCopy(path);
        state.ResumeTiming();
        if (!passed) {
            state.SkipWithError("the schema pass failed");
            break;
        }
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_s"] = benchmark::Counter(cpu / runs);
    state.counters["derive_cpu_s"] = benchmark::Counter(derivations.seconds() / runs);
}
BENCHMARK_CAPTURE(BM_SchemaPassOverOlderForm, hostile, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));
BENCHMARK_CAPTURE(BM_SchemaPassOverOlderForm, current_form_baseline, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));

const QString kSandboxPassword = QStringLiteral("bench sandbox");

// The same file handed to the consultant sandbox as a backup, over the large
// school open with its head signed in.
void BM_SandboxOlderFormSchool(benchmark::State &state, bool hostile, bool olderForm)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString live = bench::largeSchoolDatabase();
    if (!bench::openSchool(
            live, bench::benchUser(QStringLiteral("principal"), QStringLiteral("Principal")))) {
        state.SkipWithError("could not open the school");
        bench::removeDatabaseCopy(live);
        return;
    }
    const DerivationCpu derivations;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString older = olderFormSchool(hostile, olderForm);
        const QString backup = older + QStringLiteral(".orvbackup");
        QString error;
        const bool sealed
            = !older.isEmpty() && SecurityUtils::encryptSnapshotFile(older, backup, kSandboxPassword, &error);
        if (!older.isEmpty())
            QFile::remove(older);
        if (!sealed) {
            state.ResumeTiming();
            state.SkipWithError("could not seal the older-form school");
            break;
        }
        state.ResumeTiming();
        const double before = processCpuSeconds();
        const bool opened = db.openConsultantSandbox(backup, kSandboxPassword, nullptr, &error);
        cpu += processCpuSeconds() - before;
        state.PauseTiming();
        QFile::remove(backup);
        const bool left = opened && db.exitConsultantSandbox(&error);
        state.ResumeTiming();
        if (!left) {
            state.SkipWithError(qPrintable(error));
            break;
        }
    }
    bench::removeDatabaseCopy(live);
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_s"] = benchmark::Counter(cpu / runs);
    state.counters["derive_cpu_s"] = benchmark::Counter(derivations.seconds() / runs);
}
BENCHMARK_CAPTURE(BM_SandboxOlderFormSchool, hostile, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));
BENCHMARK_CAPTURE(BM_SandboxOlderFormSchool, current_form_baseline, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The workstation key of a folder of the benchmark's own.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DatabaseManager::instance().close();
    return 0;
}
