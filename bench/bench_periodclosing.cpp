// Term and year closing on the large-school fixture (its academic year set to
// 2026, the year of its rows, and Term 3 as its current term):
// - closing the year with promotion and billing of every learner, safety
//   backup included: under 6 s; the same without billing: under 3 s;
// - applying a closing package that does the same: under 8 s;
// - opening the fixture's full backup in a consultant sandbox: under 3 s;
// - at four times the school (ORVANTA_BENCH_SCALE=4) the closing with
//   billing and the package grow with the school, not with its square: the
//   exponent log(t4x / t1x) / log(4) at most 1.2. Billing runs two guards
//   deep, and every fee row fires a trigger; with the statement journals in
//   memory the two cost 30 s at 4x (exponent 1.85-1.97) where a single
//   transaction costs 2 s. With the journals in files, 1x, 4x and 1x again
//   back to back on an idle machine (load 1.3-1.7, 8 cores), CPU (wall):
//   closing with billing 2.03 s (2.49), 6.24 s (7.51), 2.30 s (2.81):
//   exponent 0.76 against the mean of the two 1x runs; the package 1.81 s
//   (2.21), 7.74 s (9.13), 2.56 s (2.94): exponent 0.91.
// Each iteration works on a fresh copy of the fixture, made untimed. Every
// encrypted file costs one key derivation of 210000 PBKDF2 iterations, which
// the figures include. Run: build/bench/bench_periodclosing
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using orvanta::DatabaseManager;
using orvanta::FeeStructureRecord;
using orvanta::PeriodCloseRequest;
using orvanta::PeriodCloseSummary;
namespace bench = orvanta::bench;

namespace {

// A fresh copy of the fixture opened as the program's database, on Term 3
// of 2026 with a fee item for that term in every grade a learner is in now
// or after promotion. Empty on failure.
QString openClosingSchool()
{
    const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize());
    if (copy.isEmpty() || !bench::openSchool(copy))
        return {};
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    // A package names the school it was made for, and applies only to it.
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Junior Academy"));
    QStringList grades = db.gradeLevels();
    grades.append(QStringLiteral("Grade 6 (KPSEA)"));
    for (const QString &grade : std::as_const(grades)) {
        FeeStructureRecord item;
        item.gradeLevel = grade;
        item.term = QStringLiteral("Term 3");
        item.academicYear = QStringLiteral("2026");
        item.votehead = QStringLiteral("Tuition");
        item.amount = 18000;
        db.addFeeStructureItem(item);
    }
    return copy;
}

PeriodCloseRequest yearClose(bool invoice)
{
    PeriodCloseRequest request;
    request.targetTerm = QStringLiteral("Term 1");
    request.targetYear = QStringLiteral("2027");
    request.promoteClasses = true;
    request.batchInvoiceNewTerm = invoice;
    return request;
}

// Removes a copy with what the operations left beside it.
void removeClosingSchool(const QString &copy)
{
    const QString folder = QFileInfo(copy).absolutePath();
    bench::removeDatabaseCopy(copy);
    QFile::remove(folder + QStringLiteral("/PreClose_2026_Term3.orvbackup"));
    QDir(folder).rmdir(QStringLiteral("consultant_workspaces"));
}

void BM_CloseYear(benchmark::State &state)
{
    const bool invoice = state.range(0) != 0;
    QTemporaryDir backups;
    PeriodCloseSummary summary;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = openClosingSchool();
        if (copy.isEmpty()) {
            state.SkipWithError("fixture");
            return;
        }
        PeriodCloseRequest request = yearClose(invoice);
        request.safetyBackupPath = backups.filePath(QStringLiteral("safety.orvbackup"));
        state.ResumeTiming();
        QString error;
        if (!DatabaseManager::instance().closeAcademicPeriod(request, &summary, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.PauseTiming();
        removeClosingSchool(copy);
        state.ResumeTiming();
    }
    state.counters["promoted"] = summary.promoted;
    state.counters["invoices"] = summary.invoicesCreated;
}
BENCHMARK(BM_CloseYear)
    ->ArgName("invoice")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

void BM_ApplyPackage(benchmark::State &state)
{
    QTemporaryDir files;
    const QString package = files.filePath(QStringLiteral("term1.orvclose"));
    PeriodCloseSummary summary;
    for (auto _ : state) {
        state.PauseTiming();
        const QString source = openClosingSchool();
        QString error;
        if (source.isEmpty()
            || !DatabaseManager::instance().exportPeriodClosePackage(
                package, yearClose(true), QString(), &error)) {
            state.SkipWithError(qPrintable(QStringLiteral("fixture ") + error));
            return;
        }
        removeClosingSchool(source);
        const QString copy = openClosingSchool();
        if (copy.isEmpty()) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        if (!DatabaseManager::instance().applyPeriodClosePackage(package, QString(), &summary, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.PauseTiming();
        removeClosingSchool(copy);
        state.ResumeTiming();
    }
    state.counters["promoted"] = summary.promoted;
    state.counters["invoices"] = summary.invoicesCreated;
}
BENCHMARK(BM_ApplyPackage)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(2));

void BM_OpenSandbox(benchmark::State &state)
{
    QTemporaryDir files;
    const QString backup = files.filePath(QStringLiteral("client.orvbackup"));
    const QString copy = openClosingSchool();
    QString error;
    if (copy.isEmpty() || !DatabaseManager::instance().createEncryptedBackup(backup, QString(), &error)) {
        state.SkipWithError(qPrintable(QStringLiteral("fixture ") + error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        if (!db.openConsultantSandbox(backup, QString(), nullptr, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.PauseTiming();
        db.exitConsultantSandbox();
        state.ResumeTiming();
    }
    db.exitConsultantSandbox();
    removeClosingSchool(copy);
}
BENCHMARK(BM_OpenSandbox)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
