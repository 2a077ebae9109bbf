// The campus store against the large school (5,000 learners, each with a
// terminal PIN, and 20,000 library loans on record):
//   - recording 5,000 attendance-terminal punches (find the enrolment by PIN,
//     log the punch) should take under 2 s;
//   - lending and returning one book should take under 0.3 ms each.
// Each figure is printed next to the same statements run through the SQLite
// C interface on the same rows.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace orvanta;

namespace {

// Each pass of both punch benchmarks handles this many punches, and the same number scales the
// items-processed figure, so changing it keeps the rates comparable between the two.
constexpr int kPunches = 5000;
// One book and one learner serve every loan. This works because each iteration returns the loan
// before the next is issued, so a single free copy at the start is enough.
constexpr int kBookId = 1;
constexpr int kLearnerId = 1;

// One private copy of the fixture per run, shared by every benchmark here.
QString g_fixtureCopy;

// The first caller makes the copy and later ones get the same path, so rows written by one
// benchmark are still there for the next. A failed attempt is remembered in the static text and
// not tried again. On failure the state is already marked as skipped and the path returned is
// empty, which callers must check before opening it.
QString fixturePath(benchmark::State &state)
{
    QString &path = g_fixtureCopy;
    static QString failure;
    if (path.isEmpty() && failure.isEmpty()) {
        path = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &failure);
        // The text must not stay empty after a failure, since the test above relies on it to avoid
        // a second attempt.
        if (path.isEmpty() && failure.isEmpty())
            failure = QStringLiteral("no fixture");
    }
    if (path.isEmpty())
        state.SkipWithError(qPrintable(failure));
    return path;
}

// PINs run upwards from 100001 and wrap at the number of learners, capped at 5000. With 5000
// learners, k = 4999 gives 105000; with 1000 learners, k = 1000 gives 100001 again. The learner
// count must be above zero because it is the divisor.
QString pinOf(int k)
{
    // One PIN a learner of the fixture.
    return QString::number(100001 + k % std::min(5000, orvanta::bench::schoolSize().learners));
}

// Finishes its statements and closes the handle when it leaves scope.
struct RawDb
{
    sqlite3 *db = nullptr;
    explicit RawDb(const QString &path)
        : db(bench::openRaw(path))
    { }
    // This form of close accepts a handle with statements still open and keeps the connection
    // alive until the last is finalized, so the benchmarks finalize theirs before the handle goes
    // out of scope.
    ~RawDb() { sqlite3_close_v2(db); }
    // The caller owns the statement. SQL that does not compile yields null, and stepping null
    // returns an error code, so the failure shows up at the first step.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        return stmt;
    }
    bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

} // namespace

static void BM_RecordPunches(benchmark::State &state)
{
    const QString path = fixturePath(state);
    DatabaseManager &db = DatabaseManager::instance();
    if (path.isEmpty() || !bench::openWritable(path)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    for (auto _ : state) {
        for (int k = 0; k < kPunches; ++k) {
            const TerminalEnrollmentRecord person = db.biometricEnrollmentByDeviceUserId(pinOf(k));
            BiometricPunchLogRecord punch;
            punch.deviceName = QStringLiteral("Main Gate");
            punch.deviceEndpoint = QStringLiteral("127.0.0.1:4370");
            punch.deviceUserId = pinOf(k);
            punch.verifyMode = QStringLiteral("FINGERPRINT");
            // The minute is padded to two digits and wraps each hour: k = 5 and k = 65 both give
            // 07:05.
            punch.punchTimestamp = QStringLiteral("2026-03-16 07:%1:00").arg(k % 60, 2, 10, QLatin1Char('0'));
            punch.mappedPersonType = person.id > 0 ? person.personType : QStringLiteral("UNKNOWN");
            punch.mappedPersonId = person.personId;
            punch.mappedCode = person.personCode;
            punch.mappedName = person.personName;
            punch.matchStrategy
                = person.id > 0 ? QStringLiteral("EXACT_ENROLLMENT") : QStringLiteral("UNMAPPED");
            punch.confidencePct = person.id > 0 ? 100 : 0;
            punch.attendanceAction = QStringLiteral("MARKED_PRESENT");
            punch.notes = QString("");
            // The lookup is tested first, so a PIN without an enrolment ends the pass before
            // anything is logged for it.
            if (person.id <= 0 || !db.addBiometricPunchLog(punch)) {
                state.SkipWithError("punch not recorded");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPunches);
    db.close();
}
BENCHMARK(BM_RecordPunches)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

// No transaction is opened around the loop, so SQLite commits each insert on its own.
static void BM_RecordPunches_SqliteC(benchmark::State &state)
{
    const QString path = fixturePath(state);
    if (path.isEmpty())
        return;
    RawDb raw(path);
    // The values are read below by position, counted from 0: 1 is the type, 2 the person's id, 3
    // the code and 4 the name. Keep the order of the columns in step with those reads.
    sqlite3_stmt *find
        = raw.prepare("SELECT id, person_type, person_id, person_code, person_name, device_user_id, "
                      "card_uid, finger_index, template_hash, enrolled_at FROM biometric_enrollments "
                      "WHERE device_user_id = ?");
    sqlite3_stmt *log = raw.prepare(
        "INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, verify_mode, "
        "punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, mapped_name, match_strategy, "
        "confidence_pct, attendance_action, notes) VALUES ('Main Gate', '127.0.0.1:4370', ?, 'FINGERPRINT', "
        "?, ?, "
        "?, ?, ?, 'EXACT_ENROLLMENT', 100, 'MARKED_PRESENT', '')");
    for (auto _ : state) {
        for (int k = 0; k < kPunches; ++k) {
            const QByteArray pin = pinOf(k).toUtf8();
            const QByteArray when
                = QStringLiteral("2026-03-16 07:%1:00").arg(k % 60, 2, 10, QLatin1Char('0')).toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, since the byte arrays
            // last only for this turn of the loop.
            sqlite3_bind_text(find, 1, pin.constData(), int(pin.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(find) != SQLITE_ROW) {
                state.SkipWithError("enrolment not found");
                break;
            }
            sqlite3_bind_text(log, 1, pin.constData(), int(pin.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(log, 2, when.constData(), int(when.size()), SQLITE_TRANSIENT);
            // The lookup must still stand on its row here, as its column values are gone once it
            // is reset. A value taken straight from a column may be handed on to a bind without
            // being converted to text first.
            sqlite3_bind_value(log, 3, sqlite3_column_value(find, 1));
            sqlite3_bind_int64(log, 4, sqlite3_column_int64(find, 2));
            sqlite3_bind_value(log, 5, sqlite3_column_value(find, 3));
            sqlite3_bind_value(log, 6, sqlite3_column_value(find, 4));
            // The result is kept so that both statements are reset before it is judged; a stepped
            // statement refuses new bindings until it is reset.
            const int rc = sqlite3_step(log);
            sqlite3_reset(find);
            sqlite3_reset(log);
            if (rc != SQLITE_DONE) {
                state.SkipWithError("punch not recorded");
                break;
            }
        }
    }
    sqlite3_finalize(find);
    sqlite3_finalize(log);
    state.SetItemsProcessed(state.iterations() * kPunches);
}
BENCHMARK(BM_RecordPunches_SqliteC)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

// One issue and one return per iteration; the counters give the time of each.
static void BM_IssueAndReturnBook(benchmark::State &state)
{
    const QString path = fixturePath(state);
    DatabaseManager &db = DatabaseManager::instance();
    if (path.isEmpty() || !bench::openWritable(path)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    // The query runs on the manager's own connection, so it can only be made after the fixture is
    // open.
    QSqlQuery lastLoan(QSqlDatabase::database(db.connectionName()));
    lastLoan.prepare(QStringLiteral("SELECT MAX(id) FROM book_loans"));
    qint64 issueNs = 0;
    qint64 issueCpuNs = 0;
    qint64 returnNs = 0;
    qint64 returnCpuNs = 0;
    bench::StepTimer timer;
    // A loan is due two weeks after the day it is made, whatever day the
    // benchmark runs on: one due before it is refused.
    const QString due = Clock::today().addDays(14).toString(Qt::ISODate);
    for (auto _ : state) {
        QString error;
        timer.start();
        const bool issued = db.issueBook(kBookId, kLearnerId, due, &error);
        // The clocks are read before the result is checked, so finding the loan's id counts in
        // neither step. It does count in the benchmark's own time per iteration, which is
        // therefore more than issue and return together.
        issueNs += timer.wallNs();
        issueCpuNs += timer.cpuNs();
        if (!issued || !lastLoan.exec() || !lastLoan.next()) {
            state.SkipWithError(qPrintable(QStringLiteral("issue failed: ") + error));
            break;
        }
        // issueBook hands back no id, so the highest one is taken as the new loan's. That holds
        // only while nothing else adds loans to this copy.
        const int loanId = lastLoan.value(0).toInt();
        // Ends the active SELECT so that it holds no read open on the file while the return is
        // written.
        lastLoan.finish();
        timer.start();
        const bool returned = db.returnBook(loanId, &error);
        returnNs += timer.wallNs();
        returnCpuNs += timer.cpuNs();
        if (!returned) {
            state.SkipWithError(qPrintable(QStringLiteral("return failed: ") + error));
            break;
        }
    }
    bench::reportStep(state, "issue", issueNs, issueCpuNs, true);
    bench::reportStep(state, "return", returnNs, returnCpuNs, true);
    // Lets go of the prepared statement before the connection it belongs to is closed.
    lastLoan = QSqlQuery();
    db.close();
}
BENCHMARK(BM_IssueAndReturnBook)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(500));

static void BM_IssueAndReturnBook_SqliteC(benchmark::State &state)
{
    const QString path = fixturePath(state);
    if (path.isEmpty())
        return;
    RawDb raw(path);
    sqlite3_stmt *available = raw.prepare("SELECT available_copies FROM library_books WHERE id = ?");
    sqlite3_stmt *lend
        = raw.prepare("INSERT INTO book_loans (book_id, student_id, borrow_date, due_date, "
                      "return_date, status) VALUES (?, ?, '2026-03-16', '2026-04-01', '', 'Borrowed')");
    // The condition keeps the count from falling below zero; with no copy left no row changes, and
    // the check on the change count catches it.
    sqlite3_stmt *take = raw.prepare("UPDATE library_books SET available_copies = available_copies - 1 "
                                     "WHERE id = ? AND available_copies > 0");
    sqlite3_stmt *loan = raw.prepare("SELECT book_id, status FROM book_loans WHERE id = ?");
    // A loan already returned matches no row, so a second return is seen as zero changes.
    sqlite3_stmt *close = raw.prepare("UPDATE book_loans SET status = 'Returned', return_date = '2026-03-16' "
                                      "WHERE id = ? AND status != 'Returned'");
    // The cap keeps the free copies within the total: with 3 in all, 2 free becomes 3, and 3 stays
    // 3.
    sqlite3_stmt *give = raw.prepare("UPDATE library_books SET available_copies = MIN(total_copies, "
                                     "available_copies + 1) WHERE id = ?");
    // Resetting leaves the bindings and the change count as they were, so callers may read
    // sqlite3_changes afterwards.
    const auto run = [](sqlite3_stmt *stmt) {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc;
    };
    qint64 issueNs = 0;
    qint64 issueCpuNs = 0;
    qint64 returnNs = 0;
    qint64 returnCpuNs = 0;
    bench::StepTimer timer;
    for (auto _ : state) {
        timer.start();
        sqlite3_bind_int(available, 1, kBookId);
        // The column is read before the reset, while the statement still stands on its row.
        const bool copyLeft = sqlite3_step(available) == SQLITE_ROW && sqlite3_column_int(available, 0) > 0;
        sqlite3_reset(available);
        // From here each step runs only if all before it succeeded, so a failure skips the COMMIT
        // and leaves the transaction open for the ROLLBACK below.
        bool ok = copyLeft && raw.exec("BEGIN");
        sqlite3_bind_int(lend, 1, kBookId);
        sqlite3_bind_int(lend, 2, kLearnerId);
        sqlite3_bind_int(take, 1, kBookId);
        ok = ok && run(lend) == SQLITE_DONE;
        // Read straight after the insert, and unaffected by the update that follows. If the insert
        // did not run this is an older id, but ok is then false and nothing uses it.
        const sqlite3_int64 loanId = sqlite3_last_insert_rowid(raw.db);
        ok = ok && run(take) == SQLITE_DONE && sqlite3_changes(raw.db) == 1 && raw.exec("COMMIT");
        issueNs += timer.wallNs();
        issueCpuNs += timer.cpuNs();

        timer.start();
        sqlite3_bind_int64(loan, 1, loanId);
        // Only the presence of the loan is checked; its columns are not read.
        ok = ok && sqlite3_step(loan) == SQLITE_ROW;
        sqlite3_reset(loan);
        ok = ok && raw.exec("BEGIN");
        sqlite3_bind_int64(close, 1, loanId);
        sqlite3_bind_int(give, 1, kBookId);
        // The change count speaks of the latest write only, so it is read before the next update
        // runs.
        ok = ok && run(close) == SQLITE_DONE && sqlite3_changes(raw.db) == 1;
        ok = ok && run(give) == SQLITE_DONE && raw.exec("COMMIT");
        returnNs += timer.wallNs();
        returnCpuNs += timer.cpuNs();
        if (!ok) {
            // If the failure came outside a transaction this statement simply fails, and its
            // result is ignored.
            raw.exec("ROLLBACK");
            state.SkipWithError("issue or return failed");
            break;
        }
    }
    for (sqlite3_stmt *stmt : {available, lend, take, loan, close, give})
        sqlite3_finalize(stmt);
    bench::reportStep(state, "issue", issueNs, issueCpuNs, true);
    bench::reportStep(state, "return", returnNs, returnCpuNs, true);
}
BENCHMARK(BM_IssueAndReturnBook_SqliteC)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(500));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of the arguments, so it must come before the run
    // for a filter to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The private copy of the fixture is this run's alone.
    bench::removeDatabaseCopy(g_fixtureCopy);
    return 0;
}
