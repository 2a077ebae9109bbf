// The timetable on the large-school fixture: the master timetable generator
// for 60 grades and 150 teachers, every teacher's lesson status with 300
// staff (the status bar asks every 2 s), and the timetable page's
// constructor and refresh, the first time after opening and warm.
//
// Targets: generator under 500 ms; allTeacherLessonStatuses under 6 ms; the
// page built and refreshed the first time under 300 ms; the page's refresh
// warm under 200 ms; one teacher's view chosen under 80 ms.
#include "app/pages/timetable/TimetablePage.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orvanta;

namespace {

QString g_school;   // 150 staff
QString g_bigStaff; // 300 staff

bool open(const QString &path)
{
    return bench::openSchool(path);
}

// The fixture's staff have no sign-in accounts; staff saved through the
// registry do. Give them one (with a placeholder hash) so the generator's
// login step finds them instead of hashing 150 passwords.
void giveStaffLogins()
{
    DatabaseManager &db = DatabaseManager::instance();
    QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
    connection.transaction();
    QSqlQuery q(connection);
    q.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO users (username, full_name, role, password_salt, password_hash, "
        "created_at) VALUES (?, ?, 'Teacher', 'pbkdf2_v1', 'bench', '2026-01-05T08:00:00')"));
    for (const StaffRecord &member : db.staffMembers()) {
        q.addBindValue(DatabaseManager::staffLoginName(member));
        q.addBindValue(member.fullName);
        q.exec();
    }
    connection.commit();
}

QStringList sixtyGrades()
{
    QStringList grades;
    for (int g = 1; g <= 12; ++g) {
        for (const char *stream : {"East", "West", "North", "South", "Central"})
            grades << QStringLiteral("Grade %1 %2").arg(g).arg(QLatin1String(stream));
    }
    return grades;
}

void BM_GenerateMasterTimetable60Grades150Teachers(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    // The run holds two schools; this figure is that of the smaller staff.
    const int staff = bench::tableRowCount(QStringLiteral("staff"));
    if (staff != 150) {
        state.SkipWithError(qPrintable(QStringLiteral("the school has %1 staff, not 150").arg(staff)));
        return;
    }
    giveStaffLogins();
    const QStringList grades = sixtyGrades();
    int placed = 0;
    for (auto _ : state)
        placed = SmartTimetableEngine::instance().generateMasterTimetable(grades);
    state.counters["lessons"] = placed;
    // Back to the school's own grades for the page's benchmarks.
    SmartTimetableEngine::instance().generateMasterTimetable({});
}
BENCHMARK(BM_GenerateMasterTimetable60Grades150Teachers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_AllTeacherLessonStatuses300Staff(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_bigStaff)))
        return;
    giveStaffLogins();
    SmartTimetableEngine::instance().generateMasterTimetable(sixtyGrades());
    SmartTimetableEngine::instance().rotateDutyRoster(QStringLiteral("Week 12 (Term 1)"));
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 5)));
    qsizetype count = 0;
    for (auto _ : state)
        count = SmartTimetableEngine::instance().allTeacherLessonStatuses().size();
    state.counters["teachers"] = double(count);
    Clock::reset();
}
BENCHMARK(BM_AllTeacherLessonStatuses300Staff)->Unit(benchmark::kMillisecond);

// The page on the school with a generated timetable: built and refreshed
// right after the database is opened, then refreshed warm.
void BM_TimetablePageFirstConstructAndRefresh(benchmark::State &state)
{
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); },
        [] {
            TimetablePage page;
            page.refreshAll();
        });
}
BENCHMARK(BM_TimetablePageFirstConstructAndRefresh)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_TimetablePageRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    TimetablePage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    for (auto _ : state) {
        page.refreshAll();
        bench::settleDeletions();
    }
}
BENCHMARK(BM_TimetablePageRefresh)->Unit(benchmark::kMillisecond);

void BM_TimetablePageTeacherView(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    TimetablePage page;
    auto *teachers = page.findChild<QComboBox *>(QStringLiteral("teacherFilterCombo"));
    int index = 0;
    for (auto _ : state) {
        teachers->setCurrentIndex(1 + (index++ % (teachers->count() - 1)));
        bench::settleDeletions();
    }
}
BENCHMARK(BM_TimetablePageTeacherView)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);

    bench::LargeSchoolSize big;
    big.staff = 300;
    if (!bench::openSchoolCopy(
            g_bigStaff, [] { return open(g_bigStaff); }, big))
        return 1;
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); })) {
        bench::removeDatabaseCopy(g_bigStaff);
        return 1;
    }
    // The page shows the school's own generated timetable, not the
    // fixture's rows, whose periods are not the school day's.
    giveStaffLogins();
    SmartTimetableEngine::instance().generateMasterTimetable({});
    SmartTimetableEngine::instance().rotateDutyRoster(QStringLiteral("Week 12 (Term 1)"));

    return bench::runThenRemove({&g_school, &g_bigStaff});
}
