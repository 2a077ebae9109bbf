// Batches that write a row a learner, on the fixture (school:1) and on a
// school four times as large (school:4): billing a closed term on its own
// ("Bill the Closed Term"), the registers of every class for one day, and
// the notice rows of a fee reminder to every learner's guardian.
//
// Bound: each grows with the rows it writes, no faster: the exponent
// log(t4x / t1x) / log 4 ("exponent" counter of the school:4 row, from the
// thread's CPU time) at most 1.2.
// Measured 2026-12-16 on 8 shared cores, CPU time of one batch:
// - billing the closed term: 1738 ms at 1x (4.9k invoices), 6443 ms at 4x
//   (19.6k), exponent 0.95 (load 31-42);
// - every register of the day: 113 ms at 1x (4.9k marks), 456 ms at 4x,
//   exponent 1.01 (load 41-44, 46 and 14 iterations); a first run of one
//   iteration at 4x gave 1.35 (load 31-42), read off one sample;
// - the fee reminder's notice rows: 91 ms at 1x (5,000), 259 ms at 4x,
//   exponent 0.75 (load 41-44); a first run gave 1.20 (load 31-42).
// Run: build/bench/bench_batches
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QHash>
#include <benchmark/benchmark.h>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdio>

using orvanta::DatabaseManager;
namespace bench = orvanta::bench;

namespace {

bench::LargeSchoolSize sizeAt(int scale)
{
    bench::LargeSchoolSize size;
    size.learners *= scale;
    size.staff *= scale;
    return size;
}

// A fresh copy of the school at `scale` opened as the program's database;
// empty on failure.
QString openCopy(int scale)
{
    const QString copy = bench::largeSchoolDatabase(sizeAt(scale));
    if (copy.isEmpty() || !bench::openSchool(copy)) {
        bench::removeDatabaseCopy(copy);
        return {};
    }
    return copy;
}

// The school as a closing that asked for billing leaves it when the program
// ended before the billing ran: Term 1 of 2027 current, due for its
// invoices, with a fee item in every grade.
bool leaveTermDueForBilling()
{
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.setSettings({{QStringLiteral("academic_year"), QStringLiteral("2027")},
            {QStringLiteral("current_term"), QStringLiteral("Term 1")},
            {QStringLiteral("period_billing_due"), QStringLiteral("Term 1\n2027\nTerm 3\n2026")}}))
        return false;
    for (const QString &grade : db.gradeLevels()) {
        orvanta::FeeStructureRecord item;
        item.gradeLevel = grade;
        item.term = QStringLiteral("Term 1");
        item.academicYear = QStringLiteral("2027");
        item.votehead = QStringLiteral("Tuition");
        item.amount = 18000;
        if (!db.addFeeStructureItem(item))
            return false;
    }
    return !db.termDueForBilling().isEmpty();
}

void BM_BillClosedTerm(benchmark::State &state)
{
    const int scale = int(state.range(0));
    orvanta::PeriodCloseSummary summary;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = openCopy(scale);
        if (copy.isEmpty() || !leaveTermDueForBilling()) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        const bench::StepTimer clock;
        QString error;
        const bool billed = DatabaseManager::instance().billClosedTerm(&summary, &error);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        state.PauseTiming();
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
        if (!billed) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["invoices"] = summary.invoicesCreated;
    orvanta::bench::reportGrowth(state, QStringLiteral("bill"), scale, samplesMs);
}
BENCHMARK(BM_BillClosedTerm)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(2));

// One copy a scale for the cases that can run again on the same school.
QHash<int, QString> g_copies;

bool openShared(int scale)
{
    QString &copy = g_copies[scale];
    if (copy.isEmpty()) {
        copy = bench::largeSchoolDatabase(sizeAt(scale));
        if (copy.isEmpty())
            return false;
    }
    return bench::openSchool(copy);
}

// Every class's register of one day taken and saved, class by class, as
// the attendance page saves it; the reads of the registers are not timed.
void BM_SaveEveryRegister(benchmark::State &state)
{
    const int scale = int(state.range(0));
    if (!openShared(scale)) {
        state.SkipWithError("fixture");
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const QString day = QStringLiteral("2026-12-16");
    QList<QList<orvanta::AttendanceRecord>> registers;
    int rows = 0;
    for (const QString &grade : db.gradeLevels()) {
        QList<orvanta::AttendanceRecord> records = db.classRegister(grade, day);
        for (orvanta::AttendanceRecord &record : records)
            record.status = QStringLiteral("Present");
        rows += int(records.size());
        if (!records.isEmpty())
            registers.append(records);
    }
    std::vector<double> samplesMs;
    for (auto _ : state) {
        const bench::StepTimer clock;
        for (const QList<orvanta::AttendanceRecord> &records : std::as_const(registers)) {
            QString error;
            if (!db.saveClassRegister(records, &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
    }
    state.counters["rows"] = rows;
    orvanta::bench::reportGrowth(state, QStringLiteral("registers"), scale, samplesMs);
}
BENCHMARK(BM_SaveEveryRegister)->ArgName("school")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A fee reminder to the guardian of every learner: its notice rows stored
// in one dispatch.
void BM_FeeReminderNotices(benchmark::State &state)
{
    const int scale = int(state.range(0));
    if (!openShared(scale)) {
        state.SkipWithError("fixture");
        return;
    }
    const int learners = bench::schoolSize().learners * scale;
    QList<orvanta::ParentNoticeRecord> notices;
    notices.reserve(learners);
    for (int i = 1; i <= learners; ++i) {
        orvanta::ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = QStringLiteral("Guardian %1").arg(i);
        notice.recipientContact = QStringLiteral("+2547%1").arg(10000000 + i);
        notice.studentAdmission = QStringLiteral("ADM-%1").arg(i, 5, 10, QLatin1Char('0'));
        notice.title = QStringLiteral("Fee reminder");
        notice.messageText = QStringLiteral("Dear parent, the balance of ADM-%1 is KES 4,500.00.")
                                 .arg(i, 5, 10, QLatin1Char('0'));
        notice.status = QStringLiteral("SENT");
        notice.sentAt = QStringLiteral("2026-12-16 10:00:00");
        notices.append(notice);
    }
    DatabaseManager &db = DatabaseManager::instance();
    std::vector<double> samplesMs;
    for (auto _ : state) {
        const bench::StepTimer clock;
        QString error;
        const bool logged = db.logParentNotices(notices, &error);
        samplesMs.push_back(double(clock.cpuNs()) / 1e6);
        if (!logged) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["rows"] = learners;
    orvanta::bench::reportGrowth(state, QStringLiteral("notices"), scale, samplesMs);
}
BENCHMARK(BM_FeeReminderNotices)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const QString &copy : std::as_const(g_copies))
        bench::removeDatabaseCopy(copy);
    return 0;
}
