// The finance store against the large school: the dashboard snapshot, term
// invoicing of a 1,000-learner grade, reading a 5,000-line mobile-money
// statement and the monthly payroll of 150 staff. Each has a baseline that
// does the same reads and writes through the SQLite C interface.
//
// Targets: dashboard under 12 ms on a school day and 4 ms on a day without
// marks; invoicing of 1,000 learners under 120 ms (within 2x of its baseline
// with the audit rows), a repeat run under 20 ms; statement under 0.3 s;
// payroll under 30 ms.
//
// Invoicing the grade and the payroll of every member of staff run again on
// a school four times as large (school:4): the same 1,000 invoices, and 600
// payslips where the fixture has 150. Bound: the exponent of the 1x -> 4x
// growth ("exponent" counter, from the thread's CPU time) at most 1.2.
// Measured 2026-12-16 at load 17-19 (8 shared cores), CPU time: invoicing
// 117 ms at 1x, 154 ms at 4x, exponent 0.20 (baseline 105 ms at 1x);
// payroll 27.4 ms at 1x, 54.3 ms at 4x, exponent 0.49 (baseline 1.6 ms).
//
// The statement of 5,000 lines is read again on a school four times as large
// (school:4, the same 5,000 lines): matching a line costs one look-up
// whatever the number of learners (the learners' keys are read once a
// statement, a matched learner's balance by id), so the time grows with the
// statement, not the school. Bounds: the exponent of the 1x -> 4x growth
// ("exponent" counter of the school:4 row, from the thread's CPU time) at
// most 1.2, and the reader within 1.5x of BM_ParseStatementOf5000_KeysBaseline
// at both sizes. That baseline does the same reads through the SQLite C
// interface and finds the same learners (its "matched" counter): by the
// account in any spelling, else by a name no other learner has.
// Measured 2026-12-16, 8 shared cores, CPU time a parse, each run with its
// baseline in the same run:
// - the reader as it was (one read lock a query): 297 ms at 1x, 409 ms at
//   4x (load 18-19; keys baseline 175 and 130 ms in that run);
// - reading in one snapshot: 140 ms at 1x, 221 ms at 4x, exponent 0.33
//   (load 18-19; keys baseline 179 and 201 ms, 1.0x and 1.1x); a second run
//   at load 18-20: 164 and 286 ms against 118 and 203 ms (1.4x both). The
//   figures swing by a third between runs at this load. A third run at
//   load 32-38: 133 and 270 ms against 117 and 126 ms (1.1x, 2.1x): at 4x
//   the reader may miss the 1.5x bound under load; what it does beyond the
//   baseline there is the keys of 20,000 learners folded (two account
//   keys and the name's words each) where the baseline hashes one.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTime>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <vector>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

using orvanta::Clock;
using orvanta::DatabaseManager;

namespace {

QString g_path;
const QString kBenchGrade = QStringLiteral("Grade 10");

// Steps through every row of a statement, touching each column, as a reader
// that builds records would.
qint64 drain(sqlite3 *db, const char *sql, const QList<QByteArray> &binds = {})
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    for (int i = 0; i < binds.size(); ++i)
        sqlite3_bind_text(stmt, i + 1, binds.at(i).constData(), int(binds.at(i).size()), SQLITE_TRANSIENT);
    qint64 rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    }
    sqlite3_finalize(stmt);
    return rows;
}

void exec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

QByteArray day(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}

void removeBenchInvoices(sqlite3 *db)
{
    exec(db,
        "DELETE FROM fee_transactions WHERE tx_type = 'INVOICE' AND reference_code LIKE 'BATCH-Term1-G10-%'");
}

// The school of a case at a scale: the fixture's (school:1) or one four
// times as large (school:4), built once and opened as the program's database
// for the case alone.
QString g_path4;

QString schoolAtScale(int scale)
{
    if (scale == 1)
        return g_path;
    if (g_path4.isEmpty()) {
        orvanta::bench::LargeSchoolSize size;
        size.learners *= 4;
        size.staff *= 4;
        QString error;
        g_path4 = orvanta::bench::largeSchoolDatabase(size, &error);
        if (g_path4.isEmpty())
            std::fprintf(stderr, "fixture at 4x: %s\n", qPrintable(error));
    }
    return g_path4;
}

// ---- Dashboard ----------------------------------------------------------------

void dashboardAt(benchmark::State &state, const QDateTime &moment)
{
    Clock::setFixed(moment);
    DatabaseManager &manager = DatabaseManager::instance();
    // The dashboards refresh the snapshot over and over; the figure is that
    // of a refresh, after a first call has filled SQLite's page cache.
    benchmark::DoNotOptimize(manager.dashboardStatistics().totalStudents);
    for (auto _ : state) {
        const orvanta::DashboardMetrics metrics = manager.dashboardStatistics();
        benchmark::DoNotOptimize(metrics.totalStudents);
    }
    Clock::reset();
}

void dashboardBaselineAt(benchmark::State &state, const QDate &today)
{
    sqlite3 *db = orvanta::bench::openRaw(g_path);
    exec(db, "PRAGMA cache_size = -16384");
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // The store keeps its figures over whole tables (the learners, the fee
    // ledger, the marks, the whole register) between calls under the
    // tables' write marks; a refresh reads the marks and reads those figures
    // again only when a mark moved. So does the baseline, so that both do
    // the same work.
    QByteArray keptUnder;
    const auto refresh = [&] {
        QByteArray marks;
        {
            sqlite3_stmt *read = nullptr;
            sqlite3_prepare_v2(db, "SELECT table_name, mark FROM table_write_marks", -1, &read, nullptr);
            while (sqlite3_step(read) == SQLITE_ROW) {
                marks += reinterpret_cast<const char *>(sqlite3_column_text(read, 0));
                marks += QByteArray::number(sqlite3_column_int64(read, 1));
            }
            sqlite3_finalize(read);
        }
        const bool readWholeTables = marks.isEmpty() || marks != keptUnder;
        keptUnder = marks;
        if (readWholeTables) {
            drain(db,
                "SELECT grade_level, gender, boarding_status, COUNT(*) FROM students WHERE status = 'Active' "
                "GROUP BY grade_level, gender, boarding_status ORDER BY grade_level");
            drain(db,
                "SELECT tx_type, payment_method, tx_date, TOTAL(amount) FROM fee_transactions "
                "GROUP BY tx_type, payment_method, tx_date");
        }
        drain(db, "SELECT COUNT(*) FROM staff WHERE status = 'Active'");
        drain(db, "SELECT COUNT(*) FROM book_loans WHERE status = 'Borrowed'");
        drain(db, "SELECT COUNT(*) FROM gate_passes WHERE status = 'ACTIVE'");
        const qint64 todayStatuses = drain(
            db, "SELECT status, COUNT(*) FROM attendance WHERE att_date = ? GROUP BY status", {day(today)});
        if (todayStatuses > 0 && readWholeTables) {
            // The register's coverage of today's learners and classes.
            drain(db,
                "SELECT COUNT(*), COUNT(DISTINCT s.grade_level || char(31) || COALESCE(s.stream, '')) "
                "FROM attendance a JOIN students s ON s.id = a.student_id WHERE a.att_date = ? "
                "AND s.status = 'Active'",
                {day(today)});
            drain(db,
                "SELECT COUNT(DISTINCT grade_level || char(31) || COALESCE(stream, '')) FROM students "
                "WHERE status = 'Active'");
        }
        if (todayStatuses == 0 && readWholeTables)
            drain(db,
                "SELECT (SELECT COUNT(*) FROM attendance), (SELECT COUNT(*) FROM attendance WHERE status < "
                "'Late') + (SELECT COUNT(*) FROM attendance WHERE status > 'Late' AND status < 'Present') + "
                "(SELECT COUNT(*) FROM attendance WHERE status > 'Present')");
        for (int i = 0; i < 5; ++i) {
            drain(db, "SELECT status, COUNT(*) FROM attendance WHERE att_date = ? GROUP BY status",
                {day(monday.addDays(i))});
        }
        drain(db,
            "SELECT substr(punch_timestamp, 1, 10) AS day, COUNT(DISTINCT CASE WHEN mapped_person_id > 0 "
            "THEN CAST(mapped_person_id AS TEXT) ELSE device_user_id END) FROM biometric_punch_logs "
            "WHERE mapped_person_type = 'STAFF' AND punch_timestamp >= ? AND punch_timestamp < ? GROUP BY "
            "day",
            {day(monday), day(monday.addDays(5))});
        if (readWholeTables)
            drain(db,
                "SELECT subject, curriculum_id, rubric_level, COUNT(*), TOTAL(score) FROM assessments "
                "GROUP BY subject, curriculum_id, rubric_level");
        drain(db, "SELECT created_at, actor, action, details FROM audit_logs ORDER BY id DESC LIMIT 15");
        drain(db,
            "SELECT d.id, d.teacher_id, COALESCE(s.full_name, 'Unassigned'), COALESCE(s.staff_no, ''), "
            "d.week_label, d.duty_area, d.duty_days, d.occurrence_report, d.status FROM teacher_duties d "
            "LEFT JOIN staff s ON s.id = d.teacher_id ORDER BY d.id");
        drain(db,
            "SELECT mapped_person_id, device_user_id, MIN(punch_timestamp) FROM biometric_punch_logs "
            "WHERE mapped_person_type = 'STAFF' AND punch_timestamp >= ? AND punch_timestamp < ? "
            "GROUP BY mapped_person_id, device_user_id",
            {day(today), day(today.addDays(1))});
        drain(db,
            "SELECT t.id, t.grade_level, t.day_of_week, t.slot_label, t.subject, t.teacher_id, "
            "COALESCE(s.full_name, 'Unassigned'), t.room FROM timetable_entries t "
            "LEFT JOIN staff s ON s.id = t.teacher_id ORDER BY t.grade_level, t.day_of_week, t.slot_label");
        drain(db,
            "SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, qualification, "
            "tpad_score, basic_salary, status, assigned_class, network_username, teaching_subjects "
            "FROM staff ORDER BY staff_no");
    };
    refresh();
    for (auto _ : state)
        refresh();
    sqlite3_close(db);
}

void BM_DashboardSchoolDay(benchmark::State &state)
{
    dashboardAt(state, QDateTime(QDate(2026, 3, 11), QTime(10, 15)));
}
BENCHMARK(BM_DashboardSchoolDay)->Unit(benchmark::kMillisecond);

void BM_DashboardSchoolDay_SqliteBaseline(benchmark::State &state)
{
    dashboardBaselineAt(state, QDate(2026, 3, 11));
}
BENCHMARK(BM_DashboardSchoolDay_SqliteBaseline)->Unit(benchmark::kMillisecond);

void BM_DashboardDayWithoutMarks(benchmark::State &state)
{
    dashboardAt(state, QDateTime(QDate(2026, 12, 16), QTime(10, 15)));
}
BENCHMARK(BM_DashboardDayWithoutMarks)->Unit(benchmark::kMillisecond);

void BM_DashboardDayWithoutMarks_SqliteBaseline(benchmark::State &state)
{
    dashboardBaselineAt(state, QDate(2026, 12, 16));
}
BENCHMARK(BM_DashboardDayWithoutMarks_SqliteBaseline)->Unit(benchmark::kMillisecond);

// ---- Term invoicing -------------------------------------------------------------

// The 4x school with the bench grade added once; empty on failure.
QString g_gradedPath4;

QString gradedSchoolAtScale(int scale)
{
    if (scale == 1)
        return g_path;
    if (g_gradedPath4.isEmpty()) {
        const QString path = schoolAtScale(scale);
        if (!path.isEmpty() && orvanta::bench::addBenchGrade(path))
            g_gradedPath4 = path;
    }
    return g_gradedPath4;
}

// The grade of 1,000 billed on the fixture and on a school four times as
// large: the same 1,000 invoices, so the time should not grow with the
// school (exponent counter of the school:4 row, from the thread's CPU time).
void BM_InvoiceGradeOf1000(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString path = gradedSchoolAtScale(scale);
    if (path.isEmpty() || (scale != 1 && !orvanta::bench::openWritable(path))) {
        state.SkipWithError("fixture");
        return;
    }
    sqlite3 *raw = orvanta::bench::openRaw(path);
    DatabaseManager &manager = DatabaseManager::instance();
    std::vector<double> samplesMs;
    for (auto _ : state) {
        state.PauseTiming();
        removeBenchInvoices(raw);
        state.ResumeTiming();
        const orvanta::bench::StepTimer clock;
        QString error;
        const int billed = manager.invoiceGradeForTerm(
            kBenchGrade, QStringLiteral("Term 1"), QStringLiteral("2026"), &error);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        if (billed != orvanta::bench::kBenchGradeSize) {
            state.SkipWithError(qPrintable(QStringLiteral("billed %1: %2").arg(billed).arg(error)));
            break;
        }
    }
    removeBenchInvoices(raw);
    sqlite3_close(raw);
    orvanta::bench::reportGrowth(state, QStringLiteral("invoice"), scale, samplesMs);
    if (scale != 1 && !orvanta::bench::openWritable(g_path))
        state.SkipWithError("could not reopen the 1x school");
}
BENCHMARK(BM_InvoiceGradeOf1000)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_InvoiceGradeOf1000_Repeat(benchmark::State &state)
{
    DatabaseManager &manager = DatabaseManager::instance();
    manager.invoiceGradeForTerm(kBenchGrade, QStringLiteral("Term 1"), QStringLiteral("2026"));
    for (auto _ : state) {
        const int billed
            = manager.invoiceGradeForTerm(kBenchGrade, QStringLiteral("Term 1"), QStringLiteral("2026"));
        if (billed != 0) {
            state.SkipWithError("a repeat run billed again");
            break;
        }
    }
    sqlite3 *raw = orvanta::bench::openRaw(g_path);
    removeBenchInvoices(raw);
    sqlite3_close(raw);
}
BENCHMARK(BM_InvoiceGradeOf1000_Repeat)->Unit(benchmark::kMillisecond);

void BM_InvoiceGradeOf1000_SqliteBaseline(benchmark::State &state)
{
    sqlite3 *db = orvanta::bench::openRaw(g_path);
    for (auto _ : state) {
        state.PauseTiming();
        removeBenchInvoices(db);
        state.ResumeTiming();
        exec(db, "BEGIN");
        sqlite3_stmt *learners = nullptr;
        sqlite3_stmt *check = nullptr;
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT s.id, s.admission_no, (SELECT COALESCE(SUM(CASE WHEN tx_type = 'INVOICE' THEN "
            "amount ELSE -amount END), 0.0) FROM fee_transactions f WHERE f.student_id = s.id) "
            "FROM students s WHERE s.grade_level = 'Grade 10' AND s.status = 'Active' "
            "ORDER BY s.admission_no",
            -1, &learners, nullptr);
        sqlite3_prepare_v2(db,
            "SELECT 1 FROM fee_transactions WHERE student_id = ? AND tx_type = 'INVOICE' AND "
            "academic_year = '2026' AND substr(reference_code, 1, 12) = 'BATCH-Term1-' LIMIT 1",
            -1, &check, nullptr);
        sqlite3_prepare_v2(db,
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES (?, ?, "
            "'INVOICE', 'Term 1 Consolidated Fee Invoice', 'Invoice', ?, 45000, 'Term 1', '2026', "
            "'2026-01-06', 'Bursar')",
            -1, &insert, nullptr);
        // The audit rows belong to the work: one chained entry an invoice, the head read once.
        sqlite3_stmt *audit = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO audit_logs (actor, action, details, created_at, prev_hash, entry_hash) VALUES "
            "('system', 'FINANCE_INVOICE', ?, '2026-01-06 08:00:00', ?, ?)",
            -1, &audit, nullptr);
        QByteArray head = "GENESIS";
        {
            sqlite3_stmt *newest = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT entry_hash FROM audit_logs ORDER BY id DESC LIMIT 1", -1, &newest, nullptr);
            if (sqlite3_step(newest) == SQLITE_ROW && sqlite3_column_text(newest, 0))
                head = reinterpret_cast<const char *>(sqlite3_column_text(newest, 0));
            sqlite3_finalize(newest);
        }
        qint64 next = 0;
        {
            sqlite3_stmt *seq = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT seq FROM sqlite_sequence WHERE name = 'fee_transactions'", -1, &seq, nullptr);
            if (sqlite3_step(seq) == SQLITE_ROW)
                next = sqlite3_column_int64(seq, 0) + 1;
            sqlite3_finalize(seq);
        }
        while (sqlite3_step(learners) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(learners, 0);
            const QByteArray adm = reinterpret_cast<const char *>(sqlite3_column_text(learners, 1));
            sqlite3_bind_int64(check, 1, id);
            const bool billed = sqlite3_step(check) == SQLITE_ROW;
            sqlite3_reset(check);
            if (billed)
                continue;
            const QByteArray receipt
                = QStringLiteral("INV-2026-%1").arg(next++, 4, 10, QLatin1Char('0')).toLatin1();
            const QByteArray reference = "BATCH-Term1-" + adm;
            sqlite3_bind_text(insert, 1, receipt.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, id);
            sqlite3_bind_text(insert, 3, reference.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            const QByteArray details = receipt + " KES 45000.00 (Invoice)";
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(QByteArray(head + "|2026-01-06 08:00:00|system|FINANCE_INVOICE|" + details));
            const QByteArray entry = hash.result().toHex();
            sqlite3_bind_text(audit, 1, details.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(audit, 2, head.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(audit, 3, entry.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(audit);
            sqlite3_reset(audit);
            head = entry;
        }
        sqlite3_finalize(audit);
        sqlite3_finalize(learners);
        sqlite3_finalize(check);
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
    }
    removeBenchInvoices(db);
    sqlite3_close(db);
}
BENCHMARK(BM_InvoiceGradeOf1000_SqliteBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// ---- Mobile-money statement ------------------------------------------------------

// 5,000 payments by learners of the fixture: most name the admission number
// (in several spellings), some only the payer's name; amounts quoted with a
// thousands separator, times day first.
QString statementOf5000(const QString &path)
{
    sqlite3 *db = orvanta::bench::openRaw(path);
    QStringList lines{QStringLiteral("Receipt No,Completion Time,Details,Other Party,Account,Paid In")};
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT admission_no, full_name FROM students WHERE admission_no LIKE 'ADM-%' "
        "ORDER BY id LIMIT 5000",
        -1, &stmt, nullptr);
    int i = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++i;
        const QString adm = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        const QString account = i % 5 == 0 ? QString()
            : i % 2                        ? adm
                                           : adm.toLower().replace(QLatin1Char('-'), QLatin1Char(' '));
        lines << QStringLiteral("QK%1X,%2 %3:%4:05,Pay Bill from 2547%5,\"2547%5 - %6\",%7,\"%8,500.00\"")
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(QDate(2026, 2, 1).addDays(i % 28).toString(QStringLiteral("dd/MM/yyyy")))
                     .arg(8 + i % 10, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(10000000 + i)
                     .arg(name.toUpper(), account)
                     .arg(1 + i % 9);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return lines.join(QLatin1Char('\n'));
}

void BM_ParseStatementOf5000(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString path = schoolAtScale(scale);
    if (path.isEmpty() || (scale != 1 && !orvanta::bench::openWritable(path))) {
        state.SkipWithError("fixture");
        return;
    }
    const QString text = statementOf5000(path);
    DatabaseManager &manager = DatabaseManager::instance();
    const int learners = orvanta::bench::schoolSize().learners;
    int matched = 0;
    orvanta::bench::StepTimer clock;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        clock.start();
        const QList<orvanta::MpesaStatementRow> rows = manager.parseMpesaStatement(text);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        // One line a learner of the fixture, up to 5,000.
        if (rows.size() != std::min(5000, learners * scale)) {
            state.SkipWithError("statement lines lost");
            break;
        }
        matched = int(std::count_if(rows.cbegin(), rows.cend(),
            [](const orvanta::MpesaStatementRow &row) { return row.matchedStudentId > 0; }));
        benchmark::DoNotOptimize(rows.size());
    }
    state.counters["matched"] = matched;
    orvanta::bench::reportGrowth(state, QStringLiteral("parse"), scale, samplesMs);
    if (scale != 1 && !orvanta::bench::openWritable(g_path))
        state.SkipWithError("could not reopen the 1x school");
}
BENCHMARK(BM_ParseStatementOf5000)->ArgName("school")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A statement of 100,000 lines as a bank writes one, read whole: three
// title lines, a header with Withdrawn and Status columns, and every tenth
// line a debit taking the line before it out again under its account (a
// returned cheque). What it costs is every cell judged: the title read, each
// line's details read for an outcome, each credit looked up against the
// money-out lines by amount and key.
void BM_ReadStatementOf100000(benchmark::State &state)
{
    if (g_path.isEmpty() || !orvanta::bench::openWritable(g_path)) {
        state.SkipWithError("fixture");
        return;
    }
    QStringList lines{QStringLiteral("Account Name:,ST MARY'S SCHOOL"), QStringLiteral("Currency:,KES"),
        QStringLiteral("Statement Period:,01/02/2026 - 28/02/2026"),
        QStringLiteral("Receipt No.,Completion Time,Details,Transaction Status,Paid In,Withdrawn,Other Party "
                       "Info,A/C No.")};
    constexpr int kLines = 100000;
    lines.reserve(kLines + 4);
    for (int i = 1; i <= kLines; ++i) {
        const int paid = i % 10 == 0 ? i - 1 : i; // the line a debit takes back
        const QString amount = QStringLiteral("%1.00").arg(500 + paid % 7000);
        lines << QStringLiteral("QR%1,%2 10:%3:05,%4,Completed,%5,%6,2547%7 - PAYER %7,ADM-%8")
                     .arg(i, 7, 10, QLatin1Char('0'))
                     .arg(QDate(2026, 2, 1).addDays(i % 28).toString(QStringLiteral("dd/MM/yyyy")))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 10 == 0 ? QStringLiteral("RETURNED CHQ %1 REFER TO DRAWER").arg(paid)
                                      : QStringLiteral("CHQ DEPOSIT %1").arg(paid))
                     .arg(i % 10 == 0 ? QString() : amount, i % 10 == 0 ? amount : QString())
                     .arg(10000000 + paid)
                     .arg(paid, 6, 10, QLatin1Char('0'));
    }
    const QString text = lines.join(QLatin1Char('\n'));
    DatabaseManager &manager = DatabaseManager::instance();
    int held = 0;
    for (auto _ : state) {
        const QList<orvanta::MpesaStatementRow> rows = manager.parseMpesaStatement(text);
        if (rows.size() != kLines) {
            state.SkipWithError("statement lines lost");
            break;
        }
        held = int(std::count_if(rows.cbegin(), rows.cend(), [](const orvanta::MpesaStatementRow &row) {
            return row.matchStatus == QLatin1String("REVERSED");
        }));
        benchmark::DoNotOptimize(rows.size());
    }
    // Every credit a later line takes back is held: one in ten lines.
    state.counters["held"] = held;
}
BENCHMARK(BM_ReadStatementOf100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the reader now does, through the SQLite C interface: the learners'
// keys once, then for each line the ledger's receipt look-up and the
// matched learner's grade and balance by id. A line finds its learner as
// the reader's does: by the account written in any of its spellings (upper
// case, without blanks and dashes), else by the payer's name, so that both
// read the same learners ("matched" counter).
QByteArray accountKey(const QByteArray &text)
{
    QByteArray key;
    key.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '-' && c != '\t')
            key += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

void BM_ParseStatementOf5000_KeysBaseline(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString path = schoolAtScale(scale);
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    const QString text = statementOf5000(path);
    sqlite3 *db = orvanta::bench::openRaw(path);
    const QStringList lines = text.split(QLatin1Char('\n'));
    orvanta::bench::StepTimer clock;
    std::vector<double> samplesMs;
    int matched = 0;
    for (auto _ : state) {
        clock.start();
        matched = 0;
        QHash<QByteArray, int> byAccount;
        QHash<QByteArray, int> byName;
        sqlite3_stmt *keys = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT id, admission_no, nemis_upi, full_name FROM students", -1, &keys, nullptr);
        while (sqlite3_step(keys) == SQLITE_ROW) {
            const int id = sqlite3_column_int(keys, 0);
            byAccount.insert(accountKey(reinterpret_cast<const char *>(sqlite3_column_text(keys, 1))), id);
            benchmark::DoNotOptimize(sqlite3_column_text(keys, 2));
            // A name two learners share names neither of them.
            const QByteArray name
                = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(keys, 3))).toUpper();
            byName.insert(name, byName.contains(name) ? -1 : id);
        }
        sqlite3_finalize(keys);
        sqlite3_stmt *known = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM fee_transactions WHERE UPPER(TRIM(reference_code)) = ? LIMIT 1",
            -1, &known, nullptr);
        sqlite3_stmt *learner = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT s.admission_no, s.full_name, s.grade_level, (SELECT COALESCE(SUM(CASE WHEN f.tx_type = "
            "'INVOICE' THEN f.amount ELSE -f.amount END), 0.0) FROM fee_transactions f WHERE f.student_id = "
            "s.id) FROM students s WHERE s.id = ?",
            -1, &learner, nullptr);
        for (const QString &line : lines) {
            const QByteArray receipt = line.section(QLatin1Char(','), 0, 0).toLatin1();
            sqlite3_bind_text(known, 1, receipt.constData(), -1, SQLITE_TRANSIENT);
            benchmark::DoNotOptimize(sqlite3_step(known));
            sqlite3_reset(known);
            const QByteArray account = accountKey(line.section(QLatin1Char(','), -3, -3).toUtf8());
            int id = account.isEmpty() ? 0 : byAccount.value(account, 0);
            if (account.isEmpty()) {
                const QString payer = line.section(QLatin1Char(','), 3, 3);
                const QByteArray name = payer.section(QStringLiteral(" - "), 1).chopped(1).toUtf8();
                id = byName.value(name, 0);
            }
            if (id > 0) {
                ++matched;
                sqlite3_bind_int(learner, 1, id);
                if (sqlite3_step(learner) == SQLITE_ROW)
                    benchmark::DoNotOptimize(sqlite3_column_double(learner, 3));
                sqlite3_reset(learner);
            }
        }
        sqlite3_finalize(known);
        sqlite3_finalize(learner);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
    }
    sqlite3_close(db);
    state.counters["matched"] = matched;
    orvanta::bench::reportGrowth(state, QStringLiteral("keys baseline"), scale, samplesMs);
}
BENCHMARK(BM_ParseStatementOf5000_KeysBaseline)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// The reads the reader made before: every learner with its balance, then the
// ledger's receipt look-up a line. It grows with the school.
void BM_ParseStatementOf5000_SqliteBaseline(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString path = schoolAtScale(scale);
    if (path.isEmpty()) {
        state.SkipWithError("fixture");
        return;
    }
    const QString text = statementOf5000(path);
    sqlite3 *db = orvanta::bench::openRaw(path);
    const QStringList lines = text.split(QLatin1Char('\n'));
    orvanta::bench::StepTimer clock;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        clock.start();
        drain(db,
            "SELECT s.id, s.admission_no, s.nemis_upi, s.full_name, s.grade_level, "
            "(SELECT COALESCE(SUM(CASE WHEN tx_type = 'INVOICE' THEN amount ELSE -amount END), 0.0) "
            "FROM fee_transactions f WHERE f.student_id = s.id) FROM students s ORDER BY s.admission_no");
        sqlite3_stmt *known = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM fee_transactions WHERE UPPER(TRIM(reference_code)) = ? LIMIT 1",
            -1, &known, nullptr);
        for (const QString &line : lines) {
            const QByteArray receipt = line.section(QLatin1Char(','), 0, 0).toLatin1();
            sqlite3_bind_text(known, 1, receipt.constData(), -1, SQLITE_TRANSIENT);
            benchmark::DoNotOptimize(sqlite3_step(known));
            sqlite3_reset(known);
        }
        sqlite3_finalize(known);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
    }
    sqlite3_close(db);
    orvanta::bench::reportGrowth(state, QStringLiteral("full baseline"), scale, samplesMs);
}
BENCHMARK(BM_ParseStatementOf5000_SqliteBaseline)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// ---- Payroll ------------------------------------------------------------------------

// The payroll of every member of staff: 150 on the fixture, 600 on the school
// four times as large; the time should grow with the staff, no faster
// (exponent counter of the school:4 row, from the thread's CPU time).
void BM_MonthlyPayrollOf150(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString path = schoolAtScale(scale);
    if (path.isEmpty() || (scale != 1 && !orvanta::bench::openWritable(path))) {
        state.SkipWithError("fixture");
        return;
    }
    DatabaseManager &manager = DatabaseManager::instance();
    const int staff = orvanta::bench::schoolSize().staff * scale;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        const orvanta::bench::StepTimer clock;
        QString error;
        const int paid = manager.generateMonthlyPayroll(QStringLiteral("2026-03"), true, &error);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        if (paid != staff) {
            state.SkipWithError(
                qPrintable(QStringLiteral("paid %1 of %2: %3").arg(paid).arg(staff).arg(error)));
            break;
        }
    }
    state.counters["staff"] = staff;
    orvanta::bench::reportGrowth(state, QStringLiteral("payroll"), scale, samplesMs);
    if (scale != 1 && !orvanta::bench::openWritable(g_path))
        state.SkipWithError("could not reopen the 1x school");
}
BENCHMARK(BM_MonthlyPayrollOf150)->ArgName("school")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_MonthlyPayrollOf150_SqliteBaseline(benchmark::State &state)
{
    sqlite3 *db = orvanta::bench::openRaw(g_path);
    for (auto _ : state) {
        drain(db,
            "SELECT id, staff_no, full_name, tsc_number, role_department, phone, email, qualification, "
            "tpad_score, basic_salary, status, assigned_class, network_username, teaching_subjects "
            "FROM staff ORDER BY staff_no");
        drain(db, "SELECT * FROM staff_payslips WHERE pay_period = '2026-04' ORDER BY staff_name");
        exec(db, "BEGIN");
        sqlite3_stmt *upsert = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO staff_payslips (staff_id, staff_no, staff_name, pay_period, basic_salary, "
            "gross_pay, net_pay, generated_at) SELECT id, staff_no, full_name, '2026-04', "
            "basic_salary, basic_salary, basic_salary * 0.8, '2026-04-30T10:00:00' FROM staff "
            "WHERE id = ? ON CONFLICT(staff_id, pay_period) DO UPDATE SET "
            "basic_salary = excluded.basic_salary, gross_pay = excluded.gross_pay, "
            "net_pay = excluded.net_pay, generated_at = excluded.generated_at",
            -1, &upsert, nullptr);
        const int staff = orvanta::bench::schoolSize().staff;
        for (int id = 1; id <= staff; ++id) {
            sqlite3_bind_int(upsert, 1, id);
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
        sqlite3_finalize(upsert);
        exec(db, "COMMIT");
        // The run's chained audit entry, as the store writes it after the
        // payslips: the head read, the entry hashed and appended.
        QByteArray head = "GENESIS";
        sqlite3_stmt *newest = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT entry_hash FROM audit_logs ORDER BY id DESC LIMIT 1", -1, &newest, nullptr);
        if (sqlite3_step(newest) == SQLITE_ROW && sqlite3_column_text(newest, 0))
            head = reinterpret_cast<const char *>(sqlite3_column_text(newest, 0));
        sqlite3_finalize(newest);
        const QByteArray at
            = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        const QByteArray details
            = "Generated monthly payroll for 2026-04 (" + QByteArray::number(staff) + " staff processed)";
        const QByteArray chained = head + '|' + at + "|system|PAYROLL_GENERATED|" + details;
        const QByteArray entry = QCryptographicHash::hash(chained, QCryptographicHash::Sha256).toHex();
        sqlite3_stmt *audit = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO audit_logs (actor, action, details, created_at, prev_hash, entry_hash) VALUES "
            "('system', 'PAYROLL_GENERATED', ?, ?, ?, ?)",
            -1, &audit, nullptr);
        sqlite3_bind_text(audit, 1, details.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(audit, 2, at.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(audit, 3, head.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(audit, 4, entry.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(audit);
        sqlite3_finalize(audit);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_MonthlyPayrollOf150_SqliteBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QString error;
    g_path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (g_path.isEmpty()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    if (!orvanta::bench::addBenchGrade(g_path)) {
        std::fprintf(stderr, "could not add the bench grade\n");
        return 1;
    }
    if (!orvanta::bench::openWritable(g_path)) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(g_path));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orvanta::bench::removeDatabaseCopy(g_path);
    if (!g_path4.isEmpty())
        orvanta::bench::removeDatabaseCopy(g_path4);
    return 0;
}
