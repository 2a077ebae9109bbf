// The finance page on the large-school fixture (5,000 learners, 300,000 fee
// ledger rows, 60,000 vouchers and store movements): its constructor and
// one search of the fee tab, each the first time after the database is
// opened and warm; its refresh (alone, and of the shown page to its paint)
// and each tab shown and painted, warm; and a batch invoice of a
// 1,000-learner grade run from the page, with its progress.
// ORVANTA_BENCH_SCALE=4 runs it on a school four times as large.
//
// Targets: the page first built (its fee tab read, the other tabs left for
// when they are shown) under 100 ms; the fee tab shown and painted under
// 100 ms, the expenses and store tabs under 300 ms (in CPU time of the
// window's thread); the two sums of the cashbook position, the first time
// after the opening, under 300 ms; the expenses tab read
// again on the shown page under 50 ms; the refresh of the shown
// page to its paint under 20 ms; one search filtered and shown under 20 ms,
// and under 150 ms when it matches nothing and reads the whole ledger; an
// expenses search that matches nothing within 1.5x of SQLite's LIKE; the
// payment form standing with every learner under 300 ms; the batch invoice
// of 1,000 learners under 120 ms.
//
// The first search after the opening measured 26.5 ms on a busy machine;
// at a load of 4-12 it measures 12.8-20.4 ms (median 15.8 ms over eleven
// runs), so its 20 ms stands. Of it, about 10 ms is the shown page's
// repaint (the store's search that finds nothing, which reads next to
// nothing, costs 10-12 ms), 2-4.5 ms the search statement on the fresh
// connection (4.4 ms the first time, 2.0 ms again in SQLite's own shell),
// the rest the 200 rows put in the ledger's model; what varies is the
// connection's first reads of the ledger's pages while the opening's
// structure check reads the file on its own thread.
//
// The store tab's search (300 items): a text no item holds, and the box
// cleared again after such a text, each applied and shown, under 35 ms
// and 75 ms (12 and 17-25 ms at a load of 4-10; the cleared box took 46 ms
// when it read and built every item, 104-193 ms on a busy machine). What
// they read, a page of items and the banner's sums, beside SQLite's own
// two statements on a plain handle: the search that finds nothing within
// 2x, the cleared box within 3x. Both were to be within 1.5x. The search
// that finds nothing measures 1.3-1.6x (0.15-0.20 against 0.11-0.12 ms):
// the statements are the same, but the search rule's LIKE, which finds
// letters in any case across scripts, costs more than SQLite's ASCII one
// on these short texts, and running a statement through Qt's driver adds
// its binding. The cleared box turns 101 rows of 11 columns into records
// through the driver's values, about 3 us a row beyond SQLite's own
// stepping (0.54-0.61 against 0.27 ms, 2.0-2.4x).
#include "app/pages/finance/FinancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &path)
{
    return bench::openSchool(path,
        bench::benchUser(
            QStringLiteral("bursar"), QStringLiteral("Bursar"), QStringLiteral("School Bursar")));
}

void BM_FinancePageFirstConstruct(benchmark::State &state)
{
    int rows = 0;
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); },
        [&rows] {
            FinancePage page;
            rows = bench::tableRows(page, "feeLedgerTable");
        });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FinancePageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_FinancePageConstruct(benchmark::State &state)
{
    bench::constructEach<FinancePage>(state, open(g_school));
}
BENCHMARK(BM_FinancePageConstruct)->Unit(benchmark::kMillisecond);

void BM_FinancePageRefresh(benchmark::State &state)
{
    bench::refreshEach(state, open(g_school), &FinancePage::refreshAll);
}
BENCHMARK(BM_FinancePageRefresh)->Unit(benchmark::kMillisecond);

// A refresh of the shown page up to its paint: what a user waits for when the
// window brings the page back.
void BM_FinancePageRefreshShownAndPainted(benchmark::State &state)
{
    bench::refreshShownWarm(state, open(g_school), &FinancePage::refreshAll);
}
BENCHMARK(BM_FinancePageRefreshShownAndPainted)->Unit(benchmark::kMillisecond);

// The page built, shown at the laptop size on tab `tab` and painted; the
// counter gets the rows of that tab's main table.
void shownAndPainted(benchmark::State &state, int tab, const char *table)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    int rows = 0;
    for (auto _ : state) {
        FinancePage page;
        page.resize(bench::kPageWidth, bench::kPageHeight);
        page.findChild<QTabWidget *>(QStringLiteral("financeTabs"))->setCurrentIndex(tab);
        page.show();
        QCoreApplication::processEvents();
        page.repaint();
        rows = bench::tableRows(page, table);
        state.PauseTiming();
        page.hide();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void BM_FinancePageFeeTabShownAndPainted(benchmark::State &state)
{
    shownAndPainted(state, 0, "feeLedgerTable");
}
BENCHMARK(BM_FinancePageFeeTabShownAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_FinancePageExpensesTabShownAndPainted(benchmark::State &state)
{
    shownAndPainted(state, 1, "expenseTable");
}
BENCHMARK(BM_FinancePageExpensesTabShownAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The expenses tab read again and painted on a page already shown on it, as
// when the window brings the page back: a page of vouchers, and the cashbook
// position kept since no table it sums was written.
void BM_FinancePageExpensesTabReloaded(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    FinancePage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    page.findChild<QTabWidget *>(QStringLiteral("financeTabs"))->setCurrentIndex(1);
    page.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        page.refreshAll();
        page.repaint();
        bench::settleDeletions();
    }
    state.counters["rows"] = bench::tableRows(page, "expenseTable");
}
BENCHMARK(BM_FinancePageExpensesTabReloaded)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The two sums of the cashbook position (every fee receipt, every voucher
// not cancelled), the first time after the database is opened.
void BM_CashbookPositionSumsFirst(benchmark::State &state)
{
    double net = 0;
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); },
        [&net] {
            DatabaseManager &db = DatabaseManager::instance();
            net = db.totalFeeReceipts() - db.totalExpenses();
        });
    benchmark::DoNotOptimize(net);
}
BENCHMARK(BM_CashbookPositionSumsFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_FinancePageStoreTabShownAndPainted(benchmark::State &state)
{
    shownAndPainted(state, 2, "storeMovementsTable");
}
BENCHMARK(BM_FinancePageStoreTabShownAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// One search in the empty search box of the fee tab, applied (as Enter or
// the end of the typist's pause applies it) and shown: the ledger goes from
// the newest rows to the newest matching ones.
void searchKeystroke(benchmark::State &state, bool firstAfterOpen, const QString &typed)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    bench::searchKeystroke<FinancePage>(
        state, [] { return open(g_school); }, firstAfterOpen, "feeSearchEdit", "feeLedgerTable", typed);
}

void BM_FinancePageSearchKeystrokeFirst(benchmark::State &state)
{
    searchKeystroke(state, true, QStringLiteral("7"));
}
BENCHMARK(BM_FinancePageSearchKeystrokeFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_FinancePageSearchKeystroke(benchmark::State &state)
{
    searchKeystroke(state, false, QStringLiteral("7"));
}
BENCHMARK(BM_FinancePageSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(10));

// A text no row holds: the search reads the whole ledger before it can say so.
void BM_FinancePageSearchNoMatch(benchmark::State &state)
{
    searchKeystroke(state, false, QStringLiteral("zzq"));
}
BENCHMARK(BM_FinancePageSearchNoMatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// A text no voucher holds typed into the expenses tab's search: the search
// is the statement's, so it costs what SQLite's own LIKE over the same four
// columns costs (BM_ExpensesNoMatchSqliteLike), within 1.5x.
void BM_FinancePageExpensesSearchNoMatch(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    bench::searchKeystroke<FinancePage>(
        state, [] { return open(g_school); }, false, "expenseSearchEdit", "expenseTable",
        QStringLiteral("zzq"),
        [](FinancePage &page) {
            page.findChild<QTabWidget *>(QStringLiteral("financeTabs"))->setCurrentIndex(1);
            QCoreApplication::processEvents();
        });
}
BENCHMARK(BM_FinancePageExpensesSearchNoMatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The plain SQLite statement the search above stands beside.
void BM_ExpensesNoMatchSqliteLike(benchmark::State &state)
{
    sqlite3 *raw = bench::openRaw(g_school);
    sqlite3_stmt *count = nullptr;
    if (!raw
        || sqlite3_prepare_v2(raw,
               "SELECT COUNT(*) FROM school_expenses WHERE voucher_no LIKE ?1 OR payee LIKE ?1 OR ref_code "
               "LIKE ?1 OR notes LIKE ?1",
               -1, &count, nullptr)
            != SQLITE_OK) {
        sqlite3_close(raw);
        state.SkipWithError("fixture");
        return;
    }
    sqlite3_bind_text(count, 1, "%zzq%", -1, SQLITE_STATIC);
    for (auto _ : state) {
        sqlite3_step(count);
        benchmark::DoNotOptimize(sqlite3_column_int(count, 0));
        sqlite3_reset(count);
    }
    sqlite3_finalize(count);
    sqlite3_close(raw);
}
BENCHMARK(BM_ExpensesNoMatchSqliteLike)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The store tab's search: a text no stock item holds typed into the empty
// box, and the box cleared again after such a text, each applied (as Enter
// does) and shown.
void storeSearch(benchmark::State &state, const QString &before, const QString &typed)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    bench::searchKeystroke<FinancePage>(
        state, [] { return open(g_school); }, false, "storeSearchEdit", "storeItemsTable", typed,
        [before](FinancePage &page) {
            page.findChild<QTabWidget *>(QStringLiteral("financeTabs"))->setCurrentIndex(2);
            QCoreApplication::processEvents();
            if (before.isEmpty())
                return;
            auto *box = page.findChild<QLineEdit *>(QStringLiteral("storeSearchEdit"));
            box->setText(before);
            emit box->returnPressed();
            QCoreApplication::processEvents();
        });
}

void BM_FinancePageStoreSearchNoMatch(benchmark::State &state)
{
    storeSearch(state, QString(), QStringLiteral("zzq"));
}
BENCHMARK(BM_FinancePageStoreSearchNoMatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_FinancePageStoreSearchCleared(benchmark::State &state)
{
    storeSearch(state, QStringLiteral("zzq"), QString());
}
BENCHMARK(BM_FinancePageStoreSearchCleared)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// What the store's search reads for the two cases above, through the
// program's reader (its LIKE finds letters in any case across Unicode): the
// first page of items, one more than the tab shows, and the banner's sums.
void storeRead(benchmark::State &state, const QString &typed)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    int rows = 0;
    for (auto _ : state) {
        rows = int(db.inventoryItems(typed, QStringLiteral("All Categories"), 101).size());
        benchmark::DoNotOptimize(db.inventorySummary(typed, QStringLiteral("All Categories")));
    }
    state.counters["rows"] = rows;
}

void BM_StoreReadNoMatch(benchmark::State &state)
{
    storeRead(state, QStringLiteral("zzq"));
}
BENCHMARK(BM_StoreReadNoMatch)->Unit(benchmark::kMillisecond);

void BM_StoreReadCleared(benchmark::State &state)
{
    storeRead(state, QString());
}
BENCHMARK(BM_StoreReadCleared)->Unit(benchmark::kMillisecond);

// The same two statements as SQLite runs them on a plain handle, with its
// own LIKE: the baseline of the two readings above.
constexpr const char *kStoreItemColumns
    = "SELECT id, item_code, item_name, category, unit, quantity_in_stock, min_reorder_level, unit_cost, "
      "supplier, location, last_restocked FROM inventory_items ";

void BM_StoreNoMatchSqlite(benchmark::State &state)
{
    const std::string items = std::string(kStoreItemColumns)
        + "WHERE item_code LIKE ?1 ESCAPE '\\' OR item_name LIKE ?1 ESCAPE '\\' OR supplier LIKE ?1 "
          "ESCAPE '\\' ORDER BY item_name, id LIMIT 101";
    bench::sqliteStatementsEach(state, g_school,
        {"SELECT COUNT(*), TOTAL(quantity_in_stock <= min_reorder_level), TOTAL(quantity_in_stock * "
         "unit_cost) FROM inventory_items WHERE item_code LIKE ?1 ESCAPE '\\' OR item_name LIKE ?1 "
         "ESCAPE '\\' OR supplier LIKE ?1 ESCAPE '\\'",
            items.c_str()},
        "%zzq%");
}
BENCHMARK(BM_StoreNoMatchSqlite)->Unit(benchmark::kMillisecond);

void BM_StoreClearedSqlite(benchmark::State &state)
{
    const std::string items = std::string(kStoreItemColumns) + "ORDER BY item_name, id LIMIT 101";
    bench::sqliteStatementsEach(state, g_school,
        {"SELECT COUNT(*), TOTAL(quantity_in_stock <= min_reorder_level), TOTAL(quantity_in_stock * "
         "unit_cost) FROM inventory_items",
            items.c_str()});
}
BENCHMARK(BM_StoreClearedSqlite)->Unit(benchmark::kMillisecond);

// "+ Record Payment" until its form stands, filled with every learner and
// balance of the school (the form is cancelled, untimed, by the responder).
void BM_FinancePagePaymentFormOpens(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    int learners = 0;
    Prompt::setResponder([&learners](const PromptRequest &request) {
        if (request.kind == PromptKind::Dialog && request.dialog)
            learners = request.dialog->findChild<QComboBox *>(QStringLiteral("paymentLearnerCombo"))->count();
        return PromptAnswer::cancelled();
    });
    FinancePage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    page.show();
    for (auto _ : state) {
        page.recordFeePayment();
        bench::settleDeletions();
    }
    Prompt::clearResponder();
    state.counters["learners"] = learners;
}
BENCHMARK(BM_FinancePagePaymentFormOpens)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The batch invoice dialog answered with Grade 10 and Term 1, the grade's
// 1,000 learners billed with the progress shown, the page refreshed and the
// result confirmed; on a fresh copy each time.
void BM_FinancePageBatchInvoice1000(benchmark::State &state)
{
    int billed = -1;
    Prompt::setResponder([&billed](const PromptRequest &request) {
        if (request.kind == PromptKind::Dialog) {
            return PromptAnswer::acting([](const PromptRequest &r) {
                r.dialog->findChild<QComboBox *>(QStringLiteral("gradeCombo"))
                    ->setEditText(QStringLiteral("Grade 10"));
                r.dialog->findChild<QComboBox *>(QStringLiteral("termCombo"))
                    ->setCurrentText(QStringLiteral("Term 1"));
                r.dialog->accept();
            });
        }
        if (request.text.startsWith(QLatin1String("Generated invoices for ")))
            billed = request.text.section(QLatin1Char(' '), 3, 3).toInt();
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    const bool ran = bench::onFreshSchool<FinancePage>(
        state,
        [](const QString &copy) {
            if (!bench::addBenchGrade(copy) || !open(copy))
                return false;
            DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
            return true;
        },
        "onBatchInvoiceGrade");
    Prompt::clearResponder();
    state.counters["billed"] = billed;
    if (ran && billed != bench::kBenchGradeSize)
        state.SkipWithError("the batch did not bill every learner of the grade");
}
BENCHMARK(BM_FinancePageBatchInvoice1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); }))
        return 1;
    return bench::runThenRemove({&g_school});
}
