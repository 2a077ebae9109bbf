// The staff page on a school of 300 staff and 200 class streams: the
// constructor and refresh the first time after the database is opened and
// warm, one search keystroke in the staff registry, and the monthly payroll
// run for all 300 staff from the page's button.
//
// A refresh reads only the tabs whose tables were written since they were
// read, and the registry and the payroll only the rows written:
// BM_StaffPageRefresh (nothing written between two refreshes) reads
// nothing; BM_StaffPageRefreshAfterOneWrite measures one write of each
// kind, "write:4" (another desk's commit) the whole page as every refresh
// read it before. Measured 2026-12-18 at 1x (load 12-13), CPU of the
// window's thread: a staff member renamed 12.2 ms, a stream's room 68.3 ms
// (the classes tab's learner counts and the registry read whole), a payslip
// 9.4 ms, a learner 57.7 ms (the classes tab's counts), another desk
// 94.6 ms.
//
// Targets: the page built and refreshed the first time after the database is
// opened under 250 ms; the page's refresh (shown and painted) under 100 ms;
// one search keystroke under 30 ms; the payroll run for 300 staff from the
// page under 100 ms.
//
// With --shots=<folder> it writes the page's four tabs as images instead
// (1366 x 850 and 1024 x 600, light and dark), for looking at them.
#include "app/pages/staff/BatchStreamDialog.h"
#include "app/pages/staff/ClassStreamDialog.h"
#include "app/pages/staff/PayslipAdjustDialog.h"
#include "app/pages/staff/StaffMemberDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staff/SubjectDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school; // 300 staff, 200 streams

bool open(const QString &path)
{
    return bench::openSchool(path);
}

// The rows a register of the page shows, a table widget or a model's view.
int viewRows(const QObject &page, const char *table)
{
    return page.findChild<QAbstractItemView *>(QLatin1String(table))->model()->rowCount();
}

// The page's closing boxes are answered at once.
void answerEveryPrompt()
{
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
}

void BM_StaffPageFirstConstructAndRefresh(benchmark::State &state)
{
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); },
        [] {
            StaffPage page;
            page.refreshAll();
        });
}
BENCHMARK(BM_StaffPageFirstConstructAndRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// What the sidebar's "Staff & Classes" opens: the staff directory.
void BM_StaffPageFirstLandingOnDirectory(benchmark::State &state)
{
    bench::firstLandingShown<StaffPage>(
        state, [] { return open(g_school); }, [](StaffPage &page) { page.showStaffRegistryTab(); });
}
BENCHMARK(BM_StaffPageFirstLandingOnDirectory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_StaffPageRefresh(benchmark::State &state)
{
    // Shown and painted, as the user sees it: a shown table measures its
    // columns as rows are written, a hidden one does not.
    const auto page = bench::refreshShownWarm(state, open(g_school), &StaffPage::refreshAll);
    if (!page)
        return;
    state.counters["staff"] = viewRows(*page, "staffTable");
    state.counters["streams"] = viewRows(*page, "classStreamTable");
}
BENCHMARK(BM_StaffPageRefresh)->Unit(benchmark::kMillisecond);

// The page's refresh, shown and painted, after one write to a table it
// reads, as a phone's posting or another page's save leaves it: a staff
// member renamed, a stream given another room, a payslip paid, a learner
// enrolled, and a setting written at another desk (another program's
// commit: the log cannot name rows, every tab reads whole, as every
// refresh did before). The write is untimed; "cpu_ms" is the window
// thread's CPU in the refresh.
void BM_StaffPageRefreshAfterOneWrite(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    const auto page = bench::shownPage<StaffPage>();
    page->refreshAll();
    const QString period = page->selectedPayPeriod();
    QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    const auto write = [&](int i) {
        QSqlQuery q(database);
        switch (state.range(0)) {
        case 0:
            q.exec(QStringLiteral("UPDATE staff SET full_name = 'Member Renamed %1' WHERE id = 7").arg(i));
            break;
        case 1:
            q.exec(QStringLiteral("UPDATE classes_and_streams SET room = 'Room %1' WHERE id = 3").arg(i));
            break;
        case 2:
            q.prepare(
                QStringLiteral("UPDATE staff_payslips SET payment_ref = ? WHERE id = (SELECT MIN(id) FROM "
                               "staff_payslips WHERE pay_period = ?)"));
            q.addBindValue(QStringLiteral("TRX-%1").arg(i));
            q.addBindValue(period);
            q.exec();
            break;
        case 3:
            q.exec(QStringLiteral("UPDATE students SET full_name = full_name || '.' WHERE id = 11"));
            break;
        default: {
            const QString name = QStringLiteral("benchOtherDesk");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(DatabaseManager::instance().dbPath());
                if (other.open()) {
                    QSqlQuery o(other);
                    o.exec(QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES "
                                          "('bench_other_desk', '%1')")
                               .arg(i));
                }
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        }
    };
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write(++i);
        state.ResumeTiming();
        const bench::StepTimer timer;
        page->refreshAll();
        page->repaint();
        cpuNs += timer.cpuNs();
        wallNs += timer.wallNs();
    }
    bench::reportStep(state, "refresh", wallNs, cpuNs, true);
}
BENCHMARK(BM_StaffPageRefreshAfterOneWrite)
    ->ArgName("write")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// One search in the registry, alternating between two texts, applied at
// once (Enter) instead of after the typist's pause; the page is shown, so
// the filtered rows are painted.
void BM_StaffSearchKeystroke(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    const auto page = bench::shownPage<StaffPage>();
    page->showStaffRegistryTab();
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("staffSearchEdit"));
    int i = 0;
    for (auto _ : state) {
        search->setText((i++ % 2) ? QStringLiteral("Wanj") : QStringLiteral("Wan"));
        Q_EMIT search->returnPressed();
        page->repaint();
    }
    state.counters["shown"] = viewRows(*page, "staffTable");
}
BENCHMARK(BM_StaffSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_PayrollRunFromPage300Staff(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    StaffPage page;
    page.showPayrollTab();
    auto *generate = page.findChild<QPushButton *>(QStringLiteral("generatePayrollButton"));
    answerEveryPrompt();
    for (auto _ : state)
        generate->click();
    Prompt::clearResponder();
    state.counters["payslips"] = viewRows(page, "payrollTable");
}
BENCHMARK(BM_PayrollRunFromPage300Staff)->Unit(benchmark::kMillisecond);

void writeShots(QApplication &app, const QString &folder)
{
    QDir().mkpath(folder);
    answerEveryPrompt();
    // One payslip of the month paid.
    DatabaseManager &db = DatabaseManager::instance();
    const QList<PayslipRecord> slips = db.payslips(QString());
    if (!slips.isEmpty())
        db.markPayslipPaid(slips.first().id, QStringLiteral("EFT-BANK-REF-1"));
    Prompt::clearResponder();
    for (const bool dark : {false, true}) {
        if (dark)
            AppTheme::applyDarkTheme(app);
        else
            AppTheme::applyLightTheme(app);
        for (const QSize size : {QSize(1366, 850), QSize(1024, 600)}) {
            StaffPage page;
            page.resize(size);
            page.show();
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const auto shoot = [&](QWidget &dialog, const char *name) {
                dialog.show();
                QApplication::processEvents();
                dialog.grab().save(QStringLiteral("%1/dialog_%2_%3_%4.png")
                                       .arg(folder, QLatin1String(name), theme)
                                       .arg(size.width()));
            };
            if (size.width() == 1024) {
                const QList<StaffRecord> staff = db.staffMembers();
                ClassStreamDialog stream(db.classStreams().first(), staff, QStringLiteral("2026"), &page);
                shoot(stream, "stream");
                BatchStreamDialog batch(&page);
                shoot(batch, "batch");
                SubjectDialog subject(SubjectRecord(), db.subjectDepartments(), &page);
                shoot(subject, "subject");
                StaffMemberDialog::Choices choices;
                choices.streams = db.classStreams();
                choices.departments = db.subjectDepartments();
                choices.subjects = db.activeSubjectNames();
                StaffMemberDialog member(staff.first(), choices, &page);
                shoot(member, "member");
                if (!slips.isEmpty()) {
                    PayslipAdjustDialog adjust(slips.last(), &page);
                    shoot(adjust, "adjust");
                }
            }
            auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("staffTabs"));
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                QApplication::processEvents();
                page.grab().save(QStringLiteral("%1/staff_%2_%3x%4_tab%5.png")
                                     .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(tab));
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    QString shots;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--shots=")))
            shots = arg.mid(8);
    }

    bench::LargeSchoolSize size;
    size.staff = 300;
    size.grades = 40;
    size.streamsPerGrade = 5;
    if (!bench::openSchoolCopy(
            g_school, [] { return open(g_school); }, size))
        return 1;
    // The current month's payroll exists, so the payroll tab's refresh
    // fills 300 rows as well.
    DatabaseManager::instance().generateMonthlyPayroll(QString(), true);
    if (shots.isEmpty())
        return bench::runThenRemove({&g_school});
    writeShots(app, shots);
    bench::removeDatabaseCopy(g_school);
    return 0;
}
