// The desktop shell on the large-school fixture, under the offscreen platform:
// the start from opening the database to the main window shown, each page's
// constructor alone, and the reload of every page after shared data changed.
//
// Targets: the built program from launch to its painted main window under
// 2 s (warm caches); start to main window shown under 3 s; no page
// constructor over 200 ms (the settings page with its first load: 150 ms);
// refreshAllPages under 1 s.
#include "app/MainWindow.h"
#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/audit/AuditTrailPage.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/dashboard/DashboardPage.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "app/pages/library/LibraryPage.h"
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/settings/SettingsPage.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "app/pages/students/StudentsPage.h"
#include "app/pages/timetable/TimetablePage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "fixture/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace orvanta;

namespace {

QString g_path;

// What main does between opening the database and the event loop, for a
// signed-in principal.
std::unique_ptr<MainWindow> startShell()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(g_path))
        return nullptr;
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
    AppTheme::applyLightTheme(*qApp);
    db.setCurrentUser(bench::benchUser(
        QStringLiteral("admin"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    auto window = std::make_unique<MainWindow>();
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window;
}

// The built program on a copy of the school in a home of its own, from
// launch to the line it writes once its window is painted. --auto-login
// skips the sign-in dialog, which no benchmark can answer from outside.
void BM_LaunchToPaintedWindow(benchmark::State &state)
{
    QTemporaryDir home;
    const QString dataHome = home.filePath(QStringLiteral("data"));
    const QString schoolFolder
        = dataHome + QLatin1Char('/') + AppIdentity::publisher + QLatin1Char('/') + AppIdentity::productName;
    QString error;
    const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &error);
    if (copy.isEmpty() || !QDir().mkpath(schoolFolder)
        || !QFile::rename(copy, schoolFolder + QStringLiteral("/orvanta_standalone.sqlite3"))) {
        state.SkipWithError("could not place the fixture");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    env.remove(QStringLiteral("ORVANTA_DEMO_HARDWARE"));
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("--auto-login")});
        QByteArray said;
        while (!said.contains("painted") && program.waitForReadyRead(30000))
            said += program.readAllStandardOutput();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const bool painted = said.contains("painted");
        // The program ends by itself once painted (after its check of the
        // school file); that wait is not measured.
        if (!program.waitForFinished(120000))
            program.kill();
        if (!painted) {
            state.SkipWithError("the program did not report a painted window");
            return;
        }
    }
}
BENCHMARK(BM_LaunchToPaintedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartToMainWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<MainWindow> window = startShell();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!window) {
            state.SkipWithError("could not open the fixture");
            return;
        }
    }
}
BENCHMARK(BM_StartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct PageFactory
{
    const char *name;
    std::function<QWidget *(QWidget *)> make;
};

template <typename Page> PageFactory factory(const char *name)
{
    return {name, [](QWidget *parent) { return new Page(parent); }};
}

// In page order, so the argument of each run is the page number.
const QList<PageFactory> &pageFactories()
{
    static const QList<PageFactory> factories = {factory<DashboardPage>("DashboardPage"),
        factory<StudentsPage>("StudentsPage"), factory<AssessmentsPage>("AssessmentsPage"),
        factory<FinancePage>("FinancePage"), factory<ReportStudioPage>("ReportStudioPage"),
        factory<AttendancePage>("AttendancePage"), factory<StaffPage>("StaffPage"),
        factory<TimetablePage>("TimetablePage"), factory<LibraryPage>("LibraryPage"),
        factory<HardwareBiometricsPage>("HardwareBiometricsPage"), factory<SettingsPage>("SettingsPage"),
        factory<ExamStudioPage>("ExamStudioPage"), factory<FacultyTelemetryPage>("FacultyTelemetryPage"),
        factory<AcademicDiagnosticsPage>("AcademicDiagnosticsPage"),
        factory<AuditTrailPage>("AuditTrailPage"), factory<BackupAndPeriodPage>("BackupAndPeriodPage"),
        factory<CampusWelfarePage>("CampusWelfarePage")};
    return factories;
}

void BM_PageConstructor(benchmark::State &state)
{
    const PageFactory &page = pageFactories().at(int(state.range(0)));
    state.SetLabel(page.name);
    QWidget parent;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QWidget *widget = page.make(&parent);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        delete widget;
    }
}
BENCHMARK(BM_PageConstructor)->DenseRange(0, 16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RefreshAllPages(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    if (!window) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    for (auto _ : state)
        window->refreshAllPages();
}
BENCHMARK(BM_RefreshAllPages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerAppResources();
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    benchmark::Initialize(&argc, argv);

    if (!bench::openSchoolCopy(g_path, [] { return DatabaseManager::instance().initialize(g_path); }))
        return 1;
    // The first-run wizard is not part of what is measured.
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    // As at start-up, the printers and local devices are registered before
    // the window opens, so the device page finds its registry filled; any
    // scan of the network stays on a loopback host.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    HardwareDiscoveryManager::instance()->scanAll(false);

    return bench::runThenRemove({&g_path});
}
