// The finance page's dialogs on the large school: the bursary split opened for
// 5,000 learners (target under 1 s), a 5,000-line mobile-money statement read,
// matched and shown in the reconciliation dialog (target under 1 s), and the
// cashbook CSV text of the whole fee ledger.
#include "fixture/LargeSchoolFixture.h"

#include "app/pages/BursarySplitDialog.h"
#include "app/pages/CashbookCsv.h"
#include "app/pages/MpesaReconcileDialog.h"
#include "core/database/DatabaseManager.h"

#include <QApplication>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QList<StudentRecord> firstLearners(int count)
{
    QList<StudentRecord> learners = DatabaseManager::instance().students();
    if (learners.size() > count)
        learners.resize(count);
    return learners;
}

void BM_BursaryDialogOpensFor5000(benchmark::State &state)
{
    const QList<StudentRecord> learners = firstLearners(5000);
    for (auto _ : state) {
        BursarySplitDialog dialog(learners);
        benchmark::DoNotOptimize(dialog.allocations().size());
    }
    state.counters["learners"] = double(learners.size());
}
BENCHMARK(BM_BursaryDialogOpensFor5000)->Unit(benchmark::kMillisecond);

void BM_ReconcileDialogParsesAndShows5000(benchmark::State &state)
{
    QStringList lines;
    int i = 0;
    for (const StudentRecord &learner : firstLearners(5000)) {
        ++i;
        lines << QStringLiteral("QK%1X,01/02/2026 10:00:05,Pay Bill,\"2547%2 - %3\",%4,\"%5,500.00\"")
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(10000000 + i)
                     .arg(learner.fullName.toUpper(), i % 5 == 0 ? QString() : learner.admissionNo)
                     .arg(1 + i % 9);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    MpesaReconcileDialog dialog;
    dialog.findChild<QTextEdit *>(QStringLiteral("statementEdit"))->setPlainText(text);
    for (auto _ : state) {
        dialog.parseAndMatch();
        if (dialog.rows().size() != lines.size())
            state.SkipWithError("statement lines lost");
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_ReconcileDialogParsesAndShows5000)->Unit(benchmark::kMillisecond);

void BM_CashbookCsvOfTheWholeLedger(benchmark::State &state)
{
    const QList<FeeTransactionRecord> transactions = DatabaseManager::instance().feeTransactions();
    const QList<SchoolExpenseRecord> vouchers = DatabaseManager::instance().schoolExpenses();
    for (auto _ : state)
        benchmark::DoNotOptimize(CashbookCsv::text(transactions, vouchers).size());
    state.counters["transactions"] = double(transactions.size());
}
BENCHMARK(BM_CashbookCsvOfTheWholeLedger)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QString error;
    const QString path = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    if (!DatabaseManager::instance().initialize(path)) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(path));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DatabaseManager::instance().close();
    return 0;
}
