// The finance page's dialogs on the large school: the bursary split opened and
// painted for 5,000 learners (target under 60 ms), a 5,000-line mobile-money
// statement read, matched and shown in the reconciliation dialog (target under
// 0.4 s, shown and painted) and then posted to the ledgers (target under
// 1.5 s), and the cashbook CSV text of the whole fee ledger (target under 1 s).
#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/finance/CashbookCsv.h"
#include "app/pages/finance/MpesaReconcileDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextEdit>
#include <benchmark/benchmark.h>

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
        dialog.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.allocations().size());
    }
    state.counters["learners"] = double(learners.size());
}
BENCHMARK(BM_BursaryDialogOpensFor5000)->Unit(benchmark::kMillisecond);

// One line per learner; every fifth line carries no account number, so it is
// matched by the sender's name alone. The day is past the twelfth, so the
// date reads one way only.
QString statementOf5000()
{
    QStringList lines;
    int i = 0;
    for (const StudentRecord &learner : firstLearners(5000)) {
        ++i;
        lines << QStringLiteral("QK%1X,13/02/2026 10:00:05,Pay Bill,\"2547%2 - %3\",%4,\"%5,500.00\"")
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(10000000 + i)
                     .arg(learner.fullName.toUpper(), i % 5 == 0 ? QString() : learner.admissionNo)
                     .arg(1 + i % 9);
    }
    return lines.join(QLatin1Char('\n'));
}

int paymentCount()
{
    QSqlQuery query(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    query.exec(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'PAYMENT'"));
    return query.next() ? query.value(0).toInt() : -1;
}

// "Parse & Auto-Match Learners" on the shown dialog, up to the painted table.
void BM_ReconcileDialogParsesAndShows5000(benchmark::State &state)
{
    const QString text = statementOf5000();
    MpesaReconcileDialog dialog;
    dialog.findChild<QTextEdit *>(QStringLiteral("statementEdit"))->setPlainText(text);
    dialog.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dialog.parseAndMatch();
        QCoreApplication::processEvents();
        dialog.repaint();
        if (dialog.rows().size() != text.count(QLatin1Char('\n')) + 1)
            state.SkipWithError("statement lines lost");
    }
    state.counters["lines"] = double(dialog.rows().size());
}
BENCHMARK(BM_ReconcileDialogParsesAndShows5000)->Unit(benchmark::kMillisecond);

void BM_CashbookCsvOfTheWholeLedger(benchmark::State &state)
{
    const QList<FeeTransactionRecord> transactions = DatabaseManager::instance().feeTransactions();
    const QList<SchoolExpenseRecord> vouchers = DatabaseManager::instance().schoolExpenses();
    for (auto _ : state) {
        const QString csv = CashbookCsv::text(transactions, vouchers);
        state.counters["chars"] = double(csv.size());
    }
    state.counters["transactions"] = double(transactions.size());
}
BENCHMARK(BM_CashbookCsvOfTheWholeLedger)->Unit(benchmark::kMillisecond);

// "Apply Reconciled Payments" for the matched lines of the 5,000-line
// statement, up to its confirmation. It writes to the fixture's work copy, so
// it runs once and last.
void BM_ReconcileDialogPosts5000(benchmark::State &state)
{
    MpesaReconcileDialog dialog;
    dialog.findChild<QTextEdit *>(QStringLiteral("statementEdit"))->setPlainText(statementOf5000());
    dialog.parseAndMatch();
    QString answer;
    Prompt::setResponder([&answer](const PromptRequest &request) {
        answer = request.title;
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    const int before = paymentCount();
    for (auto _ : state)
        dialog.applyMatches();
    Prompt::clearResponder();
    state.counters["posted"] = double(paymentCount() - before);
    if (answer != QLatin1String("Reconciliation Complete"))
        state.SkipWithError(qPrintable(QStringLiteral("posting ended with \"%1\"").arg(answer)));
}
BENCHMARK(BM_ReconcileDialogPosts5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(1));

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QString path;
    if (!bench::openSchoolCopy(path, [&path] { return DatabaseManager::instance().initialize(path); }))
        return 1;
    return bench::runThenRemove({&path});
}
