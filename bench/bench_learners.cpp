// The learner list with balances and fee lock, one learner by id, and class
// results, on the large-school fixture. Each figure runs beside a baseline
// that reads the same rows through the SQLite C interface, so the cost of
// the store over the bare queries shows in the same run.
//
// Targets: the whole learner list (5,000 learners) under 200 ms, one learner
// under 0.12 ms, the results of one class under 35 ms and of the whole
// school under 1 s.
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

using orvanta::DatabaseManager;

namespace {

sqlite3 *g_raw = nullptr;

// The learner columns and balance of the store's list, for the baseline.
const char kStudentSql[]
    = "SELECT s.id, s.admission_no, s.full_name, s.gender, s.dob, s.nemis_upi, s.grade_level, s.stream, "
      "s.pathway, s.boarding_status, s.guardian_name, s.guardian_phone, s.guardian_email, s.status, "
      "COALESCE(s.enrollment_type, 'NEW_ADMISSION'), COALESCE(s.previous_school, ''), "
      "COALESCE(s.transfer_letter_no, ''), COALESCE(s.transfer_notes, ''), "
      "COALESCE(s.curriculum, 'Kenyan CBC (2-6-3-3-3)'), COALESCE(NULLIF(s.curriculum_id, ''), "
      "'kenyan_cbc'), "
      "COALESCE(s.medical_conditions, ''), COALESCE(s.blood_group, ''), COALESCE(s.allergies_notes, ''), "
      "COALESCE(s.admission_date, ''), COALESCE(s.emergency_phone, ''), COALESCE(s.birth_cert_no, ''), "
      "COALESCE(s.knec_assessment_no, ''), s.fee_locked, "
      "(SELECT COALESCE(SUM(CASE WHEN f.tx_type = 'INVOICE' THEN f.amount ELSE -f.amount END), 0.0) "
      "FROM fee_transactions f WHERE f.student_id = s.id) FROM students s ";

struct RawLearner
{
    int id = 0;
    QString texts[26];
    QString stream;
    bool locked = false;
    double balance = 0.0;
};

QString columnText(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
        sqlite3_column_bytes(stmt, column));
}

// Steps a learner statement to its end, building one plain record per row.
QList<RawLearner> readLearners(sqlite3_stmt *stmt)
{
    QList<RawLearner> rows;
    rows.reserve(5000);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        RawLearner r;
        r.id = sqlite3_column_int(stmt, 0);
        for (int c = 1; c <= 26; ++c)
            r.texts[c - 1] = columnText(stmt, c);
        r.stream = r.texts[6];
        r.balance = sqlite3_column_double(stmt, 28);
        r.locked = sqlite3_column_int(stmt, 27) == 1 || r.balance >= 5000.0;
        rows.append(std::move(r));
    }
    sqlite3_reset(stmt);
    return rows;
}

struct RawStatement
{
    sqlite3_stmt *stmt = nullptr;
    explicit RawStatement(const QByteArray &sql)
    {
        sqlite3_prepare_v2(g_raw, sql.constData(), -1, &stmt, nullptr);
    }
    ~RawStatement() { sqlite3_finalize(stmt); }
};

void BM_Students(benchmark::State &state)
{
    DatabaseManager &db = DatabaseManager::instance();
    // The first call pays for reading the file into the page cache and for
    // preparing the statements: it is reported on its own line, and the
    // timed calls are the warm ones.
    orvanta::bench::StepTimer first;
    qsizetype rows = db.students().size();
    orvanta::bench::reportStep(state, "first", first.wallNs(), first.cpuNs());
    for (auto _ : state) {
        const QList<orvanta::StudentRecord> list = db.students();
        rows = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Students)->Unit(benchmark::kMillisecond);

void BM_Students_SqliteBaseline(benchmark::State &state)
{
    RawStatement q(QByteArray(kStudentSql) + "WHERE 1=1 ORDER BY s.admission_no ASC");
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<RawLearner> list = readLearners(q.stmt);
        rows = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Students_SqliteBaseline)->Unit(benchmark::kMillisecond);

void BM_StudentById(benchmark::State &state)
{
    DatabaseManager &db = DatabaseManager::instance();
    int id = 0;
    for (auto _ : state) {
        id = id % 5000 + 1;
        benchmark::DoNotOptimize(db.studentById(id).feeBalance);
    }
}
BENCHMARK(BM_StudentById)->Unit(benchmark::kMicrosecond);

void BM_StudentById_SqliteBaseline(benchmark::State &state)
{
    RawStatement q(QByteArray(kStudentSql) + "WHERE s.id = ?");
    int id = 0;
    for (auto _ : state) {
        id = id % 5000 + 1;
        sqlite3_bind_int(q.stmt, 1, id);
        benchmark::DoNotOptimize(readLearners(q.stmt).size());
    }
}
BENCHMARK(BM_StudentById_SqliteBaseline)->Unit(benchmark::kMicrosecond);

void BM_ClassResults(benchmark::State &state, const QString &grade, const QString &stream)
{
    DatabaseManager &db = DatabaseManager::instance();
    qsizetype rows = 0;
    for (auto _ : state) {
        const orvanta::ClassResultSet set
            = db.classResults(grade, stream, QStringLiteral("Term 1"), QStringLiteral("2026"));
        rows = set.rows.size();
        benchmark::DoNotOptimize(set.classMean);
    }
    state.counters["learners"] = double(rows);
}
BENCHMARK_CAPTURE(BM_ClassResults, one_class, QStringLiteral("Grade 5"), QStringLiteral("East"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassResults, whole_school, QStringLiteral("All Grades"), QStringLiteral("All Streams"))
    ->Unit(benchmark::kMillisecond);

// The same rows as the class results read: the active learners (with their
// balance) of the grade, narrowed to the stream, and each learner's marks of
// the term and year, summed into means and ranked.
void BM_ClassResults_SqliteBaseline(benchmark::State &state, const QByteArray &grade, const QString &stream)
{
    const QByteArray where = grade.isEmpty() ? QByteArray("WHERE s.status = 'Active' ")
                                             : QByteArray("WHERE s.grade_level = ? AND s.status = 'Active' ");
    RawStatement learners(QByteArray(kStudentSql) + where + "ORDER BY s.admission_no ASC");
    RawStatement marks("SELECT subject, score, rubric_level, COALESCE(NULLIF(points_real, 0.0), "
                       "CAST(points AS REAL)) FROM assessments WHERE student_id = ? AND term = ? "
                       "AND academic_year = ? ORDER BY id");
    qsizetype rows = 0;
    for (auto _ : state) {
        if (!grade.isEmpty())
            sqlite3_bind_text(learners.stmt, 1, grade.constData(), int(grade.size()), SQLITE_STATIC);
        QList<RawLearner> kept;
        for (const RawLearner &r : readLearners(learners.stmt)) {
            if (stream.isEmpty() || r.stream == stream)
                kept.append(r);
        }
        QList<QPair<double, int>> means;
        QHash<QString, double> subjectTotals;
        for (const RawLearner &r : kept) {
            sqlite3_bind_int(marks.stmt, 1, r.id);
            sqlite3_bind_text(marks.stmt, 2, "Term 1", -1, SQLITE_STATIC);
            sqlite3_bind_text(marks.stmt, 3, "2026", -1, SQLITE_STATIC);
            double total = 0.0;
            int count = 0;
            QHash<QString, double> scores;
            while (sqlite3_step(marks.stmt) == SQLITE_ROW) {
                const QString subject = columnText(marks.stmt, 0);
                const double score = sqlite3_column_double(marks.stmt, 1);
                scores.insert(subject, score);
                subjectTotals[subject] += score;
                total += score;
                ++count;
            }
            sqlite3_reset(marks.stmt);
            means.append({count ? total / count : 0.0, r.id});
        }
        std::stable_sort(means.begin(), means.end(),
            [](const QPair<double, int> &a, const QPair<double, int> &b) { return a.first > b.first; });
        rows = means.size();
        benchmark::DoNotOptimize(means.constData());
    }
    state.counters["learners"] = double(rows);
}
BENCHMARK_CAPTURE(BM_ClassResults_SqliteBaseline, one_class, QByteArray("Grade 5"), QStringLiteral("East"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassResults_SqliteBaseline, whole_school, QByteArray(), QString())
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    // Opening through the manager runs the schema pass, which also builds any
    // index the fixture's cached copy does not have yet.
    if (path.isEmpty() || !orvanta::bench::openWritable(path)) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }
    g_raw = orvanta::bench::openRaw(path);
    if (!g_raw) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(path));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    sqlite3_close(g_raw);
    DatabaseManager::instance().close();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return 0;
}
