// Lookups by identity on the large school (5,000 learners each with a
// terminal PIN and a card, 150 staff): every scan, punch and sign-in compares
// the text it was given in its key form. A lookup reads a key-to-ids map of
// the table kept in memory, built again after the table is written; the
// figures with "_after_write" pay that rebuild at every lookup (the worst
// case: a write to the same table between every two lookups);
// BM_LearnerByNumberAfterOtherDesk another desk's commit to another table
// before each (the learners' rows read for their digest, the maps kept).
//
// Targets: a learner by any spelling of the number, a PIN, a card and a
// member of staff each under 0.5 ms; the key of a pasted megabyte or of
// 100,000 zero-width spaces under 100 ms; a save refusing a megabyte under
// 5 ms (it is refused by its length before any key is made).
#include "core/database/DatabaseManager.h"
#include "core/records/IdentityKey.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

using orvanta::DatabaseManager;

namespace {

QString spelling(int i)
{
    // The forms a desk, a parent and a card give one number.
    switch (i % 3) {
    case 0:
        return QStringLiteral("ADM-%1").arg(i, 5, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("adm %1").arg(i, 5, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("ADM\u2011%1\u200B").arg(i, 5, 10, QLatin1Char('0'));
    }
}

int learnersOf()
{
    return orvanta::bench::schoolSize().learners;
}

void touch(const char *table)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral("UPDATE %1 SET id = id WHERE id = 1").arg(QLatin1String(table)));
}

// Another desk's commit to a table no map comes from: a connection of its
// own on the same file writes a setting.
void otherDeskCommits()
{
    const QString name = QStringLiteral("benchOtherDesk");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(DatabaseManager::instance().dbPath());
        if (other.open()) {
            QSqlQuery q(other);
            q.exec(QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES "
                                  "('bench_other_desk', hex(randomblob(4)))"));
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A learner by number right after another desk's commit to another table:
// the maps stand while the learners' rows they come from do (a digest of
// the rows read at the look, not the maps made again).
void BM_LearnerByNumberAfterOtherDesk(benchmark::State &state)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const int learners = learnersOf();
    int i = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        otherDeskCommits();
        state.ResumeTiming();
        i = i % learners + 1;
        found += db.studentsWithNumber(spelling(i)).size();
    }
    state.counters["found_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_LearnerByNumberAfterOtherDesk)->Unit(benchmark::kMicrosecond);

void BM_LearnerByNumber(benchmark::State &state, bool afterWrite)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const int learners = learnersOf();
    int i = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        i = i % learners + 1;
        if (afterWrite)
            touch("students");
        found += db.studentsWithNumber(spelling(i)).size();
    }
    state.counters["found_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_LearnerByNumber, warm, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LearnerByNumber, after_write, true)->Unit(benchmark::kMicrosecond);

void BM_EnrolmentByPin(benchmark::State &state, bool afterWrite)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const int learners = learnersOf();
    int i = 0;
    int found = 0;
    for (auto _ : state) {
        i = i % learners + 1;
        if (afterWrite)
            touch("biometric_enrollments");
        found += db.biometricEnrollmentByPin(QString::number(100000 + i)).id > 0 ? 1 : 0;
    }
    state.counters["found_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_EnrolmentByPin, warm, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EnrolmentByPin, after_write, true)->Unit(benchmark::kMicrosecond);

void BM_EnrolmentByCard(benchmark::State &state)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const int learners = learnersOf();
    int i = 0;
    int found = 0;
    for (auto _ : state) {
        i = i % learners + 1;
        found += db.biometricEnrollmentByCard(QStringLiteral("rf %1").arg(700000 + i)).id > 0 ? 1 : 0;
    }
    state.counters["found_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_EnrolmentByCard)->Unit(benchmark::kMicrosecond);

void BM_StaffByNumber(benchmark::State &state)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QStringList numbers = [] {
        QStringList all;
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        q.exec(QStringLiteral("SELECT staff_no FROM staff"));
        while (q.next())
            all << q.value(0).toString().toLower();
        return all;
    }();
    if (numbers.isEmpty()) {
        state.SkipWithError("no staff");
        return;
    }
    int i = 0;
    qsizetype found = 0;
    for (auto _ : state)
        found += db.staffWithNumber(numbers.at(i++ % numbers.size())).size();
    state.counters["found_per_lookup"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_StaffByNumber)->Unit(benchmark::kMicrosecond);

void BM_HostileKey(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(orvanta::identityKey(orvanta::IdentityKind::AdmissionNumber, text).size());
    state.counters["chars"] = double(text.size());
}
BENCHMARK_CAPTURE(BM_HostileKey, megabyte, QString(1 << 20, QLatin1Char('7')))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileKey, zero_width_100k, QString(100000, QChar(0x200B)))
    ->Unit(benchmark::kMillisecond);

void BM_HostileLookup(benchmark::State &state)
{
    if (!orvanta::bench::openLargeSchoolCopy(state))
        return;
    const QString pasted = QString(100000, QChar(0x200B)) + QStringLiteral("ADM-00001");
    for (auto _ : state)
        benchmark::DoNotOptimize(DatabaseManager::instance().studentsWithNumber(pasted).size());
}
BENCHMARK(BM_HostileLookup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return orvanta::bench::runConsoleBenchmarks(argc, argv);
}
