// What fitting every table's columns to its view costs, on the large-school
// fixture under the offscreen platform and the program's style sheet, the
// window at 1024 x 600 where the fit has the most to do:
//   BM_SwitchEveryPage/<rule>: the seventeen pages opened in turn (each
//     built once before), the event loop run until idle after each, so the
//     queued fits are counted;
//   BM_ReloadEveryPage/<rule>: refreshAllPages, then the seventeen pages
//     opened in turn, reloaded and fitted, until idle;
//   with <rule> 1 every table is taken in by the window's rule, with 0 only
//     the tables whose page names its free texts (the rule's filter removed
//     before any page is shown);
//   BM_RowStorm/<rows>/<turns>: a table taken in, fed <rows> rows one
//     insertion each, in one turn of the event loop (turns 0) or each in a
//     turn of its own (turns 1, a fit after each); rows_per_s tells whether
//     the cost grows with the rows already there.
// Targets: the rule adds no more than a fifth to a page switch or a reload;
// a storm in one turn costs one fit; a storm across turns stays linear
// (rows_per_s about the same for 1,000 and 4,000 rows).
// With the fit measured in turns, the wait before the next fit once counted
// only the fit's last step, not the turns that measured for it: a storm
// across turns then fitted after nearly every row (BM_RowStorm/4000/1 over
// 190 s at load 5-6, against 51 s before the turns). The wait counts the
// turns' measure now: /250/1 110 rows a second, /1000/1 111, /4000/1 86
// (46.7 s), load 7-8.
#include "app/MainWindow.h"
#include "app/pages/common/TableColumns.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "fixture/BenchSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orvanta;

namespace {

QString g_path;

// The machine's load over the last minute (-1 when unknown): the figures
// are read beside it.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Runs the event loop until nothing is left to do.
void untilIdle()
{
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
}

std::unique_ptr<MainWindow> startShell(bool rule)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(g_path))
        return nullptr;
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
    AppTheme::applyLightTheme(*qApp);
    db.setCurrentUser(
        bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    auto window = std::make_unique<MainWindow>();
    if (!rule)
        delete qApp->findChild<QObject *>(QStringLiteral("listsInView"), Qt::FindDirectChildrenOnly);
    window->resize(1024, 600);
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int page = 0; page < 17; ++page) {
        window->switchToPage(page);
        untilIdle();
    }
    return window;
}

void BM_SwitchEveryPage(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell(state.range(0) == 1);
    if (!window) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    for (auto _ : state) {
        for (int page = 0; page < 17; ++page) {
            window->switchToPage(page);
            window->repaint();
            untilIdle();
        }
    }
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_SwitchEveryPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void BM_ReloadEveryPage(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell(state.range(0) == 1);
    if (!window) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    for (auto _ : state) {
        window->refreshAllPages();
        for (int page = 0; page < 17; ++page) {
            window->switchToPage(page);
            window->repaint();
            untilIdle();
        }
    }
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_ReloadEveryPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void BM_RowStorm(benchmark::State &state)
{
    keepEveryListInView(*qApp);
    const int rows = int(state.range(0));
    const bool turns = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        QStandardItemModel model(0, 5);
        model.setHorizontalHeaderLabels({QStringLiteral("Admission"), QStringLiteral("Learner"),
            QStringLiteral("Class"), QStringLiteral("Notes"), QStringLiteral("Status")});
        QTableView table;
        table.setModel(&model);
        table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table.horizontalHeader()->setStretchLastSection(true);
        keepColumnsInView(&table, {3});
        table.resize(1000, 520);
        table.show();
        untilIdle();
        state.ResumeTiming();
        for (int row = 0; row < rows; ++row) {
            model.appendRow({new QStandardItem(QStringLiteral("ADM-2026-%1").arg(row, 5, 10, QLatin1Char('0'))),
                new QStandardItem(QStringLiteral("Learner Number %1 Wanjikũ").arg(row)),
                new QStandardItem(QStringLiteral("Grade %1 East").arg(row % 9 + 1)),
                new QStandardItem(QStringLiteral("A note of some length for row %1, as a register holds").arg(row)),
                new QStandardItem(QStringLiteral("PRESENT"))});
            if (turns)
                untilIdle();
        }
        untilIdle();
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_RowStorm)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({250, 1})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
    if (!bench::openSchoolCopy(g_path, [] { return DatabaseManager::instance().initialize(g_path); }))
        return 1;
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    HardwareDiscoveryManager::instance()->scanAll();
    return bench::runThenRemove({&g_path});
}
