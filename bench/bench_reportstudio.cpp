// The report studio page on the large-school fixture (5,000 learners with a term of marks each
// and a fee ledger), signed in as the principal: the constructor and the refresh, the first time
// after the database is opened and warm; choosing another learner; and one keystroke in the
// visual editor with the repaint of the report card it causes.
//
// Targets: one keystroke (the edit and the repaint) under 50 ms; a refresh under 300 ms.
#include "app/pages/ReportStudioPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;

UserAccount principal()
{
    UserAccount user;
    user.id = 1;
    user.username = QStringLiteral("admin");
    user.fullName = QStringLiteral("Grace Wanjiku");
    user.role = QStringLiteral("Principal");
    return user;
}

bool open()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(g_school))
        return false;
    CurriculumCatalog::instance().loadFromSettings();
    db.setCurrentUser(principal());
    return true;
}

void BM_ReportStudioFirstConstruct(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!open()) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        ReportStudioPage page;
        benchmark::DoNotOptimize(&page);
    }
}
BENCHMARK(BM_ReportStudioFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReportStudioConstruct(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    for (auto _ : state) {
        ReportStudioPage page;
        benchmark::DoNotOptimize(&page);
    }
}
BENCHMARK(BM_ReportStudioConstruct)->Unit(benchmark::kMillisecond);

void BM_ReportStudioRefresh(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    ReportStudioPage page;
    for (auto _ : state)
        page.refreshLearners();
}
BENCHMARK(BM_ReportStudioRefresh)->Unit(benchmark::kMillisecond);

void BM_ReportStudioSelectLearner(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    ReportStudioPage page;
    auto *learners = page.findChild<QComboBox *>(QStringLiteral("learnerCombo"));
    int index = 0;
    for (auto _ : state)
        learners->setCurrentIndex(1 + (index++ % (learners->count() - 1)));
}
BENCHMARK(BM_ReportStudioSelectLearner)->Unit(benchmark::kMillisecond);

// One character typed into a remark of the report card shown at 100 %, and the canvas painted
// again as the event loop would.
void BM_ReportStudioKeystroke(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    ReportStudioPage page;
    page.resize(1366, 850);
    page.show();
    page.findChild<QComboBox *>(QStringLiteral("zoomCombo"))->setCurrentIndex(3);
    auto *remarks = page.findChild<QPlainTextEdit *>(QStringLiteral("teacherRemarksEdit"));
    auto *canvas = page.findChild<VectorDocumentCanvas *>();
    QCoreApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        remarks->insertPlainText(QStringLiteral("x"));
        canvas->repaint();
        if (++typed % 40 == 0) {
            state.PauseTiming();
            remarks->setPlainText(QStringLiteral("Steady progress."));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReportStudioKeystroke)->Unit(benchmark::kMillisecond);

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

    QTemporaryDir logoFolder;
    QString error;
    g_school = bench::openDocumentSchool(logoFolder.path(), &error);
    if (g_school.isEmpty() || !open()) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bench::removeDatabaseCopy(g_school);
    return 0;
}
