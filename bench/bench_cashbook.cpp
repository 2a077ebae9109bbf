// The school cashbook of the large school's whole fee ledger (285,000 payments over three terms,
// with the invoices among them and the expense vouchers), written as one PDF of about 14,300
// landscape pages. Targets: under 60 s and under 500 MB peak memory for the export. The ledger is
// read once before the timing starts; the peak memory counts it too.
#include "fixture/LargeSchoolFixture.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

using namespace orvanta;

namespace {

QTemporaryDir *g_output = nullptr;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_CashbookWholeLedger(benchmark::State &state)
{
    QElapsedTimer reading;
    reading.start();
    const QList<FeeTransactionRecord> transactions = DatabaseManager::instance().feeTransactions();
    const QList<SchoolExpenseRecord> expenses = DatabaseManager::instance().schoolExpenses();
    const double readSeconds = reading.elapsed() / 1000.0;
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
    state.counters["read_s"] = readSeconds;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["failures"] = failures;
}
BENCHMARK(BM_CashbookWholeLedger)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir output;
    g_output = &output;
    QString error;
    const QString path = bench::openDocumentSchool(output.path(), &error);
    if (path.isEmpty()) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bench::removeDatabaseCopy(path);
    return 0;
}
