// The finance page on the large-school fixture (5,000 learners, 300,000 fee
// ledger rows): its constructor, its refresh and one search keystroke on the
// fee tab, each the first time after the database is opened and warm; and a
// batch invoice of a 1,000-learner grade run from the page, with its
// progress.
//
// Targets: one search keystroke filtered and shown under 300 ms; the batch
// invoice of 1,000 learners under 2 s.
#include "app/pages/FinancePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &path)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(path))
        return false;
    CurriculumCatalog::instance().loadFromSettings();
    UserAccount bursar;
    bursar.id = 1;
    bursar.username = QStringLiteral("bursar");
    bursar.fullName = QStringLiteral("School Bursar");
    bursar.role = QStringLiteral("Bursar");
    db.setCurrentUser(bursar);
    return true;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_FinancePageFirstConstruct(benchmark::State &state)
{
    int rows = 0;
    bench::eachFirstAfterOpen(state, [] { return open(g_school); }, [&] {
        FinancePage page;
        rows = page.findChild<QTableWidget *>(QStringLiteral("feeLedgerTable"))->rowCount();
    });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FinancePageFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinancePageConstruct(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    for (auto _ : state) {
        FinancePage page;
        settle();
    }
}
BENCHMARK(BM_FinancePageConstruct)->Unit(benchmark::kMillisecond);

void BM_FinancePageRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    FinancePage page;
    page.resize(1366, 850);
    page.show();
    for (auto _ : state) {
        page.refreshAll();
        settle();
    }
}
BENCHMARK(BM_FinancePageRefresh)->Unit(benchmark::kMillisecond);

// One character typed into the empty search box of the fee tab and shown:
// the ledger goes from the newest rows to the newest matching ones.
void searchKeystroke(benchmark::State &state, bool firstAfterOpen, const QString &typed)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstAfterOpen && !open(g_school)) {
            state.SkipWithError("fixture");
            return;
        }
        auto *page = new FinancePage;
        page->resize(1366, 850);
        page->show();
        QCoreApplication::processEvents();
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("feeSearchEdit"));
        state.ResumeTiming();
        search->setText(typed);
        page->repaint();
        state.PauseTiming();
        rows = page->findChild<QTableWidget *>(QStringLiteral("feeLedgerTable"))->rowCount();
        delete page;
        settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void BM_FinancePageSearchKeystrokeFirst(benchmark::State &state)
{
    searchKeystroke(state, true, QStringLiteral("7"));
}
BENCHMARK(BM_FinancePageSearchKeystrokeFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinancePageSearchKeystroke(benchmark::State &state)
{
    searchKeystroke(state, false, QStringLiteral("7"));
}
BENCHMARK(BM_FinancePageSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);

// A text no row holds: the search reads the whole ledger before it can say so.
void BM_FinancePageSearchNoMatch(benchmark::State &state)
{
    searchKeystroke(state, false, QStringLiteral("zzq"));
}
BENCHMARK(BM_FinancePageSearchNoMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    page.resize(1366, 850);
    page.show();
    for (auto _ : state) {
        page.recordFeePayment();
        settle();
    }
    Prompt::clearResponder();
    state.counters["learners"] = learners;
}
BENCHMARK(BM_FinancePagePaymentFormOpens)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize());
        if (copy.isEmpty() || !bench::addBenchGrade(copy) || !open(copy)) {
            state.SkipWithError("fixture");
            break;
        }
        DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
        auto *page = new FinancePage;
        page->resize(1366, 850);
        page->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QMetaObject::invokeMethod(page, "onBatchInvoiceGrade");
        state.PauseTiming();
        delete page;
        settle();
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
    }
    Prompt::clearResponder();
    state.counters["billed"] = billed;
    if (billed != bench::kBenchGradeSize)
        state.SkipWithError("the batch did not bill every learner of the grade");
}
BENCHMARK(BM_FinancePageBatchInvoice1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerAppResources();
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    AppTheme::applyLightTheme(app);
    benchmark::Initialize(&argc, argv);

    QString error;
    g_school = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &error);
    if (g_school.isEmpty() || !open(g_school)) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::removeDatabaseCopy(g_school);
    return 0;
}
