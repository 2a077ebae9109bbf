// The school cashbook of the large school's whole fee ledger (285,000 payments over three terms,
// with the invoices among them and the expense vouchers), written as one PDF of about 17,250
// landscape pages, in two ways:
// - from the database (BM_CashbookFromDatabase), as the finance page writes it, reading the rows
//   a page at a time: under 30 s and under 200 MB peak memory (run it alone for its own peak);
//   at four times the school (ORVANTA_BENCH_SCALE=4) the time grows linearly and the peak
//   memory stays flat;
// - from lists of the whole ledger read beforehand (BM_CashbookWholeLedger): under 50 s and under
//   500 MB peak, the list being counted too.
#include "fixture/BenchSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QTemporaryDir *g_output = nullptr;

void BM_CashbookWholeLedger(benchmark::State &state)
{
    // The read of the whole ledger, timed by hand: read_ms and read_cpu_ms.
    const bench::StepTimer reading;
    const QList<FeeTransactionRecord> transactions = DatabaseManager::instance().feeTransactions();
    const QList<SchoolExpenseRecord> expenses = DatabaseManager::instance().schoolExpenses();
    const qint64 readWallNs = reading.wallNs();
    const qint64 readCpuNs = reading.cpuNs();
    qsizetype payments = 0;
    for (const FeeTransactionRecord &t : transactions)
        payments += t.txType == QLatin1String("PAYMENT") ? 1 : 0;

    const QString path = g_output->filePath(QStringLiteral("cashbook.pdf"));
    int failures = 0;
    for (auto _ : state) {
        QString error;
        if (!DocumentRenderer::exportCashbookPdf(
                transactions, expenses, QStringLiteral("Term 3 2026"), path, &error)) {
            ++failures;
            state.SkipWithError(qPrintable(error));
        }
    }
    state.counters["payments"] = double(payments);
    state.counters["expenses"] = double(expenses.size());
    bench::reportStep(state, "read", readWallNs, readCpuNs);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["failures"] = failures;
}
BENCHMARK(BM_CashbookWholeLedger)->Iterations(orvanta::bench::iterations(1))->Unit(benchmark::kSecond);

// The cashbook as the finance page writes it: read from the database a page of rows at a time
// while the pages are painted, so the peak memory stays flat however long the ledger. Run it
// alone (--benchmark_filter=FromDatabase) for its own peak.
void BM_CashbookFromDatabase(benchmark::State &state)
{
    const QString path = g_output->filePath(QStringLiteral("cashbook-db.pdf"));
    int failures = 0;
    for (auto _ : state) {
        QString error;
        if (!DocumentRenderer::exportCashbookPdf(QStringLiteral("Term 3 2026"), path, &error)) {
            ++failures;
            state.SkipWithError(qPrintable(error));
        }
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["failures"] = failures;
}
BENCHMARK(BM_CashbookFromDatabase)->Iterations(orvanta::bench::iterations(1))->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runDocumentBenchmarks(argc, argv, [](QTemporaryDir &output) {
        g_output = &output;
        return true;
    });
}
