// The desktop shell on the large-school fixture, under the offscreen platform
// and the program's style sheet: the start from opening the database to the
// main window shown, each page's constructor alone, and the reload of every
// page after shared data changed.
//
// Targets: the built program from launch to its painted main window under
// 2 s with the school file in the page cache ("cold:0") and under 3 s with
// it dropped from the cache first ("cold:1", as after a boot), waiting for
// no check of the file (the quick check that the first write waits for and
// the check of the whole content run beside the window); start to main
// window shown under 400 ms; every page
// first shown and painted under 300 ms, and each within its own bound: the
// audit trail under 15 ms; campus welfare under 50 ms; the dashboard,
// attendance under 60 ms; the exam studio under 70 ms; hardware and
// biometrics under 75 ms; academic diagnostics, backup and period under
// 80 ms; finance, assessments and the report studio under 100 ms; staff,
// library, settings under 150 ms; faculty telemetry under 200 ms; the
// timetable under 250 ms; students under 300 ms;
// after refreshAllPages, the seventeen pages reloaded, shown and painted in
// turn under 3 s; the theme switch until the page shown is painted again
// under 300 ms with every page built, and under 225 ms with the exam
// studio's whole-school analysis shown; with every page built, no step of
// the event loop over 300 ms during and after the switch until every page
// has its new look (the page shown takes it at once, the hidden ones in
// steps of at most 25 ms of restyling, or at once when shown before their
// turn), whichever page is shown (measured 175-255 ms at a load of 2 with
// the learner list, the overview, the fee page, the exam studio or the
// faculty telemetry page shown; 167 ms with the staff page and 178 ms with
// the timetable in a quiet spell at a load of 3-7, since both take a new
// theme in place; figures at loads of 25 and more are the machine's, not
// the switch's); the fee
// tab from the sidebar under 150 ms, loaded once; the learner list
// revisited after the exam studio, after an attendance mark and after a
// theme switch, within 1.5x of the same visit after the dashboard.
//
// On a shared machine the targets are judged by CPU time: the CPU column for
// the timed loops, and beside each hand-timed step its wall time (<step>_ms)
// and the CPU time of the window's thread (<step>_cpu_ms; for the launch,
// the program's main thread up to its painted window).
#include "app/LoginDialog.h"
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
#include "core/security/SecurityUtils.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace orvanta;

namespace {

QString g_path;

// The CPU time the main thread of a running process (its window's thread)
// has used so far, in nanoseconds (-1 when the system does not say): from
// /proc, whose figures come in clock ticks (10 ms each, as a rule). The
// program's other threads (the checks of the school file) are left out;
// with `allThreads`, the whole process's.
qint64 programCpuNanoseconds(qint64 pid, bool allThreads = false)
{
    QFile stat(allThreads ? QStringLiteral("/proc/%1/stat").arg(pid)
                          : QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which sits in brackets and may hold
    // spaces: utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1000000000 / sysconf(_SC_CLK_TCK);
}

// Hand-timed steps summed over a benchmark's iterations, reported as the
// average of each: its wall time and the CPU time of the thread that timed
// it (the window's).
struct StepTotals
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;

    // Adds the step `timer` timed; its wall time in seconds, for SetIterationTime.
    double add(const bench::StepTimer &timer)
    {
        const qint64 wall = timer.wallNs();
        wallNs += wall;
        cpuNs += timer.cpuNs();
        return double(wall) / 1e9;
    }
    void report(benchmark::State &state, const std::string &name) const
    {
        bench::reportStep(state, name, wallNs, cpuNs, true);
    }
};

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

// Drops a file's pages from the system's page cache, as a boot would; its
// dirty pages are written first, since those are not dropped.
bool dropFromPageCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return !QFileInfo::exists(path);
    ::fsync(fd);
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// The built program on a copy of the school in a home of its own, from
// launch to the line it writes once its window is painted. --auto-login
// skips the sign-in dialog, which no benchmark can answer from outside.
// With cold:1 the school file is dropped from the page cache before each
// launch.
void BM_LaunchToPaintedWindow(benchmark::State &state)
{
    const bool cold = state.range(0) != 0;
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
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 processCpuNs = 0;
    const QString school = schoolFolder + QStringLiteral("/orvanta_standalone.sqlite3");
    // One start first, untimed: the fixture is filled behind the schema
    // pass's back, and a school in use has had its pass (the first start of
    // a release waits for the quick check before the pass writes). A smoke
    // run only sees that a launch paints: it starts the program once.
    if (!bench::smokeRun()) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("--auto-login")});
        if (!program.waitForFinished(180000))
            program.kill();
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (const QString &file : QStringList{school, school + QStringLiteral("-wal")}) {
                if (!dropFromPageCache(file))
                    state.SkipWithError("the school file could not be dropped from the page cache");
            }
            state.ResumeTiming();
        }
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("--auto-login")});
        QByteArray said;
        while (!said.contains("painted") && program.waitForReadyRead(30000))
            said += program.readAllStandardOutput();
        const qint64 elapsed = timer.nsecsElapsed();
        // The CPU time of the program's window thread up to its painted window.
        const qint64 cpu = programCpuNanoseconds(program.processId());
        processCpuNs += qMax<qint64>(programCpuNanoseconds(program.processId(), true), 0);
        state.SetIterationTime(double(elapsed) / 1e9);
        wallNs += elapsed;
        cpuNs += qMax<qint64>(cpu, 0);
        const bool painted = said.contains("painted");
        // The program ends by itself once painted and its check of the
        // school's whole content has ended; that wait is not measured.
        if (!program.waitForFinished(120000))
            program.kill();
        if (!painted) {
            state.SkipWithError("the program did not report a painted window");
            return;
        }
    }
    bench::reportStep(state, "launch", wallNs, cpuNs, true);
    // The quick check of the school file, which the launch waits for, runs
    // on a thread of its own: the CPU time of every thread beside it.
    bench::reportStep(state, "launch_all_threads", wallNs, processCpuNs, true);
}
BENCHMARK(BM_LaunchToPaintedWindow)
    ->ArgName("cold")
    // A smoke run launches the program once: the cold start differs only
    // in its timing, which a smoke run does not look at.
    ->Apply([](benchmark::internal::Benchmark *launch) {
        launch->Arg(0);
        if (!orvanta::bench::smokeRun())
            launch->Arg(1);
    })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_StartToMainWindowShown(benchmark::State &state)
{
    StepTotals steps;
    for (auto _ : state) {
        const bench::StepTimer timer;
        std::unique_ptr<MainWindow> window = startShell();
        state.SetIterationTime(steps.add(timer));
        if (!window) {
            state.SkipWithError("could not open the fixture");
            return;
        }
    }
    steps.report(state, "start");
}
BENCHMARK(BM_StartToMainWindowShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// A member of staff signs in the moment the sign-in shows, while the start's
// quick check of the school still runs: from the school opened to signed in
// ("signin_ms" wall, "signin_cpu_ms" the window thread's CPU), with the
// account's password at the program's own strength. "waited:1" is the order
// in which every sign-in waited for the quick check before the password
// was checked; "waited:0" the dialog's click, which reads the account and
// checks the password while the check runs and leaves what a sign-in
// writes until it has passed. "quick_check_ms": the school opened to the
// quick check passed (wall), what the first order waits for. Target: the
// dialog's sign-in under 2 s wall at a load below 2, at 1x and 4x.
void BM_SignInAtStart(benchmark::State &state)
{
    const bool waited = state.range(0) != 0;
    DatabaseManager &db = DatabaseManager::instance();
    const QString userName = QStringLiteral("principal");
    const QString password = QStringLiteral("Bench sign-in 2026");
    {
        db.close();
        if (!db.initialize(g_path) || !db.waitUntilWritable()) {
            state.SkipWithError("could not open the fixture");
            return;
        }
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        q.prepare(QStringLiteral("UPDATE users SET password_salt = 'pbkdf2_v1', password_hash = ?, "
                                 "failed_attempts = 0, locked_until = '', must_change_password = 0 "
                                 "WHERE username = ?"));
        q.addBindValue(SecurityUtils::hashPassword(password, QByteArray("bench-salt-16byt")));
        q.addBindValue(userName);
        if (!q.exec() || q.numRowsAffected() != 1) {
            state.SkipWithError("could not set the account's password");
            return;
        }
    }
    StepTotals signIn;
    qint64 checkNs = 0;
    int beforeTheCheck = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.close();
        db.setCurrentUser(UserAccount());
        state.ResumeTiming();
        QElapsedTimer opened;
        if (!db.initialize(g_path)) {
            state.SkipWithError(qPrintable(db.openError()));
            break;
        }
        opened.start();
        const bench::StepTimer timer;
        bool signedIn = false;
        if (waited) {
            signedIn = db.waitUntilWritable() && db.authenticate(userName, password);
        } else {
            // A notice the sign-in shows (the clock, or the zone an older
            // fixture file takes at its first open) is answered as Enter
            // would: the bench times the sign-in, never a wait for a hand.
            Prompt::setResponder([](const PromptRequest &request) {
                return PromptAnswer::pressed(
                    request.kind == PromptKind::Question ? Prompt::defaultAnswer(request) : QMessageBox::Ok);
            });
            LoginDialog dialog;
            dialog.setBeforeFirstWrite([&db] { return db.waitUntilWritable(); });
            dialog.findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(userName);
            dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
            dialog.findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
            signedIn = dialog.result() == QDialog::Accepted;
            Prompt::clearResponder();
        }
        state.SetIterationTime(signIn.add(timer));
        state.PauseTiming();
        beforeTheCheck += db.awaitingStructureCheck() ? 1 : 0;
        const bool checked = db.waitUntilWritable();
        checkNs += opened.nsecsElapsed();
        state.ResumeTiming();
        if (!signedIn || !checked || db.currentUser().username != userName) {
            state.SkipWithError("the sign-in failed");
            break;
        }
    }
    signIn.report(state, "signin");
    state.counters["quick_check_ms"] = double(checkNs) / 1e6 / double(qMax<qint64>(1, state.iterations()));
    // The sign-ins that ended while the quick check had not yet been settled.
    state.counters["signed_in_before_check"] = beforeTheCheck;
}
BENCHMARK(BM_SignInAtStart)
    ->ArgName("waited")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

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

// What a user waits for when a page first opens: the page built, laid out
// at the laptop size, shown and painted.
void BM_PageFirstShown(benchmark::State &state)
{
    const PageFactory &page = pageFactories().at(int(state.range(0)));
    state.SetLabel(page.name);
    QWidget parent;
    parent.resize(bench::kPageWidth, bench::kPageHeight);
    parent.show();
    QCoreApplication::processEvents();
    StepTotals steps;
    for (auto _ : state) {
        const bench::StepTimer timer;
        QWidget *widget = page.make(&parent);
        widget->resize(bench::kPageWidth, bench::kPageHeight);
        widget->show();
        widget->repaint();
        state.SetIterationTime(steps.add(timer));
        delete widget;
        bench::settleDeletions();
    }
    // The CPU column also counts the page's deletion; shown_cpu_ms is the
    // window thread's CPU for the step the Time column times.
    steps.report(state, "shown");
}
BENCHMARK(BM_PageFirstShown)->DenseRange(0, 16)->UseManualTime()->Unit(benchmark::kMillisecond);

// Waits (in the event loop, without spinning) until the studio shows the
// analysis of its latest request.
bool waitForAnalysis(ExamStudioPage &studio)
{
    if (studio.isAnalysing()) {
        QEventLoop loop;
        QObject::connect(&studio, &ExamStudioPage::analysisShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !studio.isAnalysing();
}

// A page's first opening as a user meets it: the window just started on the
// school just opened, at the laptop's 1366x768, and the page chosen from the
// event loop, as a click does, while a 10 ms timer ticks. "switch_ms" and
// "switch_cpu_ms" time the switch until the page is painted; the loop then
// runs on for 2 s (and until the exam studio's analysis has arrived, which
// the page asked for off the window's thread) so that what the page fills
// in afterwards is counted: "stall_ms" and "stall_cpu_ms" are the longest
// the loop was held between two ticks, from the click on. The argument is
// the page's number, every page of the window in turn.
void BM_WindowFirstSwitch(benchmark::State &state)
{
    const int page = int(state.range(0));
    state.SetLabel(pageFactories().at(page).name);
    StepTotals switched;
    qint64 longestWallNs = 0;
    qint64 longestCpuNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MainWindow> window = startShell();
        if (!window) {
            state.SkipWithError("could not open the fixture");
            return;
        }
        window->resize(1366, 768);
        window->repaint();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        bench::StepTimer sinceTick;
        bool clicked = false;
        qint64 iterationWall = 0;
        qint64 iterationCpu = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (clicked) {
                iterationWall = qMax(iterationWall, sinceTick.wallNs());
                iterationCpu = qMax(iterationCpu, sinceTick.cpuNs());
            }
            sinceTick.start();
        });
        ticks.start();
        QEventLoop loop;
        QElapsedTimer sinceClick;
        QTimer::singleShot(30, window.get(), [&] {
            sinceTick.start();
            clicked = true;
            sinceClick.start();
            const bench::StepTimer timer;
            window->switchToPage(page);
            window->repaint();
            state.SetIterationTime(switched.add(timer));
        });
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!sinceClick.isValid() || sinceClick.elapsed() < 2000)
                return;
            const auto *studio = window->findChild<ExamStudioPage *>();
            if ((!studio || !studio->isAnalysing()) || sinceClick.elapsed() > 120000)
                loop.quit();
        });
        check.start(10);
        loop.exec();
        ticks.stop();
        longestWallNs = qMax(longestWallNs, iterationWall);
        longestCpuNs = qMax(longestCpuNs, iterationCpu);
        state.PauseTiming();
        window.reset();
        bench::settleDeletions();
        state.ResumeTiming();
    }
    switched.report(state, "switch");
    state.counters["stall_ms"] = double(longestWallNs) / 1e6;
    state.counters["stall_cpu_ms"] = double(longestCpuNs) / 1e6;
}
BENCHMARK(BM_WindowFirstSwitch)
    ->DenseRange(0, 16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// Lets the event loop bring every page to the theme in use.
void waitForTheme(MainWindow &window)
{
    QElapsedTimer waited;
    waited.start();
    while (!window.themeSettled() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every page opened once, so each is built; the exam studio's analysis has
// arrived.
bool visitEveryPage(MainWindow &window)
{
    for (int page = 0; page < 17; ++page) {
        if (!window.switchToPage(page))
            return false;
        QCoreApplication::processEvents();
    }
    auto *studio = window.findChild<ExamStudioPage *>();
    return studio && waitForAnalysis(*studio);
}

// After shared data changed (refreshAllPages), what a user waits for: each
// page reloaded as it is opened, shown and painted, all seventeen in turn.
void BM_RefreshAllPages(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    if (!window || !visitEveryPage(*window)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    for (auto _ : state) {
        window->refreshAllPages();
        for (int page = 0; page < 17; ++page) {
            window->switchToPage(page);
            window->repaint();
        }
    }
}
BENCHMARK(BM_RefreshAllPages)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

// The theme switched until the window is painted again: with every page
// built (0), and with the exam studio alone built beside the dashboard and
// the learner list, its whole-school analysis shown (1).
void BM_ThemeSwitch(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    bool ready = window != nullptr;
    if (ready && state.range(0) == 0) {
        ready = visitEveryPage(*window);
    } else if (ready) {
        ready = window->switchToPage(11);
        auto *studio = window->findChild<ExamStudioPage *>();
        ready = ready && studio && waitForAnalysis(*studio);
    }
    if (!ready) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    window->switchToPage(1);
    window->repaint();
    for (auto _ : state) {
        window->toggleDarkLightMode();
        window->repaint();
    }
    AppTheme::applyLightTheme(*qApp);
}
BENCHMARK(BM_ThemeSwitch)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(4));

// The theme switched with every page built, as a user meets it: the switch
// runs as a click does, from the event loop, while a 10 ms timer ticks. The
// shown page repainted in the new look ("visible_ms", "visible_cpu_ms"),
// then the loop runs on until every page has taken the new look; the
// longest time the loop was held between two ticks is "stall_ms" (wall) and
// "stall_cpu_ms" (the window thread's CPU time in that gap), the time until
// every page has its new look "settled_ms". Each iteration switches once,
// light and dark in turn; the argument is the page shown.
//
// Side by side at 4x, one run each way, twice (main before, load 9–16;
// CPU of the window's thread): the learner list shown, the switch until
// painted 111–158 ms before, 82–94 ms after (the list's fit on its header's
// new height left to a later turn: the page's own restyle 44–61 ms before,
// 6–8 ms after); the widest gap 182–310 ms before, 143–223 ms after. The
// hidden timetable's own step 81–133 ms before, 12–21 ms after (its cards
// are built when it is next shown: `BM_PageShownAfterThemeSwitch/page:7`
// 100 ms wall at load 12). The timetable shown: 199–320 ms before, 195–294
// ms after, no change beyond the noise (it still builds its forty cards in
// the switch). Still over 100 ms: the switch itself (application sheet about
// 31 ms, header and sidebar 32–49 ms, then the repaint), and gaps of 50–105
// ms where two catch-up steps run back to back before the tick's timer gets
// a turn, or a single widget's restyle overruns the 25 ms budget (the
// timetable's steps 29–54 ms).
//
// Next round, side by side at 4x, main and the branch alternated, two runs
// each (load 15–24; CPU of the window's thread, wall in brackets): the
// timetable shown, the switch 215 / 201 ms (284 / 439) before, 188 / 186
// ms (225 / 194) after, its widest gap 358 / 292 ms CPU (469 / 1,037)
// before, 233 / 229 ms (281 / 237) after: its forty cards are made in the
// grid's viewport, where they were polished a second time when the grid
// took them (two thirds of their build), and the widgets are told of the
// change children first, so a scroll area works out its content's
// minimum size once. The exam studio shown: 114–170 ms before, 119–173
// ms after, no change beyond the noise (it no longer reloads, which was
// not its cost: most of its switch is its three tabs' scroll areas told
// of the change, the sidebar's sheets and the application's). The
// learner list shown: 71–85 / 77–82 ms, the same. The catch-up's steps
// now each wait for the loop's next turn, so a tick due during a step runs
// before the next step (a step's gap was up to two steps' long); gaps of
// 40–100 ms between steps remain from work that is not the catch-up's (the
// learner list's slices and its fit after a change, about 10 and 40 ms).
//
// The round after, side by side at 4x, main and the branch alternated
// (CPU of the window's thread; load in brackets). perf with the timetable
// shown put the switch in its forty cards built again (41 %), the
// application's sheet (19 %), the page's restyle (18 %) and the sidebar's
// sheets (17 %, one sheet parsed and polished per button and label). The
// cards now take their colours from rules in the grid's one sheet (a
// family property per card), so the switch recolours the cards in hand;
// the sidebar's looks are rules of the application's sheet (its state a
// property), and its closed groups follow in the catch-up. The timetable
// shown: the switch 184 / 163 / 178 / 167 ms before, 123 / 120 / 125 / 132
// ms after; its widest gap 280 / 193 / 209 / 194 ms before, 151 / 144 /
// 149 / 157 ms after (load 8–19). The exam studio shown: 105 / 101 ms
// before, 83 / 84 ms after (widest gap 124 / 122, then 100 / 101); the
// learner list: 70 / 70 ms before, 57 / 63 ms after (load 13–19). A hidden
// timetable opened after a switch (`BM_PageShownAfterThemeSwitch/page:7`):
// 67 / 70 ms before, 31 / 31 ms after (load 8). Still over 100 ms with the
// timetable shown: the grid's sheet polishes its 185 card widgets (about
// 33 ms), the page's other widgets are polished and every one told at the
// click, the duty tab and the pickers' lists included though no one sees
// them (about 35 ms), and the application's sheet drops every cached look
// and polishes the window's own parts (about 32 ms).
//
// The same round, beside the sidebar and cards above (measured against
// main before they were merged; perf, 4x, exam studio shown): the page's own restyle was 37 %
// of its switch, half of it its two hidden tabs' scroll areas told of the
// change; the catch-up's widest steps were a hidden table's column fit in
// one piece (a fake resize of the hidden page's layout fitted at once),
// and the learner list's fit after the switch (33-43 ms, each column's
// cells measured twice). A hidden tab is now restyled at its first showing
// or in turns of its own (10 ms each), and a fit measures its columns a
// few rows at a time in turns (8 ms each), then fits. Main and the branch
// alternated, two runs each, load 18-23 (CPU of the window's thread; such
// a load doubles the figures of a quiet machine): the exam studio's switch
// 170 / 200 ms before, 118 / 148 ms after, its widest gap 214 / 253 ms
// before, 189 / 197 ms after; the learner list's switch 105 / 137 ms before,
// 125 / 128 ms after, its widest gap 273 / 280 ms before, 193 / 231 ms
// after; the assessments shown 161 / 140 ms and 108 / 163 ms, gaps 197 /
// 205 and 145 / 301 ms (noise). One run each at load 9-13 (not
// alternated): the exam studio's switch 102 ms before, 83-87 ms after,
// widest gap 118 ms before, 103-116 ms after. What is left of the widest
// gap is the click itself (its application sheet and sidebar about two
// thirds, and a reload of the exam studio the switch's own write of the
// theme setting asks for, 9 ms), then a step of the catch-up or a
// column's turn (about 8 ms). Catch-up steps still run to 37-43 ms where
// one widget or a page's own colours cost more than the 25 ms budget (the
// faculty page's flow of cards, the staff page's colours, about 30 ms).
void BM_ThemeSwitchStall(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    if (!window || !visitEveryPage(*window)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    state.SetLabel(pageFactories().at(int(state.range(0))).name);
    window->switchToPage(int(state.range(0)));
    window->repaint();
    QCoreApplication::processEvents();
    StepTotals visible;
    qint64 longestWallNs = 0;
    qint64 longestCpuNs = 0;
    qint64 settledNs = 0;
    for (auto _ : state) {
        bench::StepTimer sinceTick;
        qint64 iterationWall = 0;
        qint64 iterationCpu = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            iterationWall = qMax(iterationWall, sinceTick.wallNs());
            iterationCpu = qMax(iterationCpu, sinceTick.cpuNs());
            sinceTick.start();
        });
        ticks.start();
        QEventLoop loop;
        QElapsedTimer settled;
        QTimer::singleShot(20, window.get(), [&] {
            settled.start();
            const bench::StepTimer timer;
            window->toggleDarkLightMode();
            window->repaint();
            state.SetIterationTime(visible.add(timer));
        });
        // Until every page has its new look, then two more ticks, so that a
        // gap at the end is counted too.
        QTimer check;
        int ticksAfter = 0;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!settled.isValid() || !window->themeSettled())
                return;
            if (ticksAfter == 0)
                settledNs += settled.nsecsElapsed();
            if (++ticksAfter > 2)
                loop.quit();
        });
        check.start(10);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        ticks.stop();
        longestWallNs = qMax(longestWallNs, iterationWall);
        longestCpuNs = qMax(longestCpuNs, iterationCpu);
    }
    visible.report(state, "visible");
    state.counters["stall_ms"] = double(longestWallNs) / 1e6;
    state.counters["stall_cpu_ms"] = double(longestCpuNs) / 1e6;
    state.counters["settled_ms"]
        = benchmark::Counter(double(settledNs) / 1e6, benchmark::Counter::kAvgIterations);
    AppTheme::applyLightTheme(*qApp);
}
BENCHMARK(BM_ThemeSwitchStall)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(7)
    ->Arg(11)
    ->Arg(6)
    ->Arg(12)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(4));

// A page opened after a theme switch made while it was hidden, its
// catch-up done: what it left for its showing is paid at this click (the
// timetable built its cards then; it recolours them in its catch-up step
// now). The argument is the page opened, from the overview.
void BM_PageShownAfterThemeSwitch(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    if (!window || !visitEveryPage(*window)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    const int page = int(state.range(0));
    state.SetLabel(pageFactories().at(page).name);
    StepTotals shown;
    for (auto _ : state) {
        window->switchToPage(0);
        window->toggleDarkLightMode();
        window->repaint();
        waitForTheme(*window);
        const bench::StepTimer timer;
        window->switchToPage(page);
        window->repaint();
        state.SetIterationTime(shown.add(timer));
    }
    shown.report(state, "shown");
    AppTheme::applyLightTheme(*qApp);
}
BENCHMARK(BM_PageShownAfterThemeSwitch)
    ->ArgName("page")
    ->Arg(7)
    ->Arg(6)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(4));

// The fee tab opened from the sidebar in a window just started: the page
// built, loaded once, shown and painted.
void BM_FinanceFeeTabFromSidebar(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MainWindow> window = startShell();
        if (!window) {
            state.SkipWithError("could not open the fixture");
            return;
        }
        state.ResumeTiming();
        window->openFinanceTab(0);
        window->repaint();
        state.PauseTiming();
        window.reset();
        bench::settleDeletions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinanceFeeTabFromSidebar)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// The learner list opened again after another page: after the dashboard
// (0), after the exam studio with its whole-school analysis (1), and after
// the dashboard while a learner's attendance was marked, as a phone marks it
// (2): a write to a table the list does not read. All must cost the same:
// neither the studio nor the mark may leave anything to reload. For
// comparison (3), after a learner's record was written: the list reloads.
// After the dashboard while the theme was switched twice (4): the theme is
// no data, so the list is not read again either; the switch's steps for the
// hidden pages run before the visit, as they do while the user is still on
// the dashboard.
void BM_StudentsRevisited(benchmark::State &state)
{
    std::unique_ptr<MainWindow> window = startShell();
    if (!window || !visitEveryPage(*window)) {
        state.SkipWithError("could not open the fixture");
        return;
    }
    const int between = state.range(0) == 1 ? 11 : 0;
    const bool markAttendance = state.range(0) == 2;
    const bool writeLearner = state.range(0) == 3;
    const bool switchTheme = state.range(0) == 4;
    auto *studio = window->findChild<ExamStudioPage *>();
    QDate markDay(2026, 2, 2);
    for (auto _ : state) {
        state.PauseTiming();
        window->switchToPage(1);
        window->switchToPage(between);
        if (between == 11) {
            // A new analysis of the whole school, arrived and shown.
            studio->findChild<QPushButton *>(QStringLiteral("analyseResultsButton"))->click();
            waitForAnalysis(*studio);
        }
        if (markAttendance) {
            // A new mark each time, so that every iteration writes.
            markDay = markDay.addDays(1);
            if (!DatabaseManager::instance().upsertAttendance(
                    1, markDay.toString(Qt::ISODate), QStringLiteral("Present"), QString())) {
                state.SkipWithError("could not mark attendance");
                return;
            }
        }
        if (writeLearner
            && !QSqlQuery(QSqlDatabase::database(DatabaseManager::instance().connectionName()))
                    .exec(QStringLiteral("UPDATE students SET full_name = full_name WHERE id = 1"))) {
            state.SkipWithError("could not write the learner");
            return;
        }
        if (switchTheme) {
            window->toggleDarkLightMode();
            window->toggleDarkLightMode();
            // As while the user is still on the dashboard: the hidden pages
            // take the new look in steps of the event loop.
            waitForTheme(*window);
        }
        window->repaint();
        state.ResumeTiming();
        window->switchToPage(1);
        window->repaint();
    }
}
BENCHMARK(BM_StudentsRevisited)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerAppResources();
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    // Every benchmark runs under the program's style sheet, as the window
    // does, whichever of them a filter picks: a page built without it
    // restyles nothing and measured less than half of what a user waits for.
    AppTheme::applyLightTheme(app);
    benchmark::Initialize(&argc, argv);

    if (!bench::openSchoolCopy(g_path, [] { return DatabaseManager::instance().initialize(g_path); }))
        return 1;
    // The first-run wizard is not part of what is measured.
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    // As at start-up, the printers and local devices are registered before
    // the window opens, so the device page finds its registry filled; any
    // scan of the network stays on a loopback host.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    HardwareDiscoveryManager::instance()->scanAll();

    return bench::runThenRemove({&g_path});
}
