// The timetable on the large-school fixture: the master timetable generator
// run as the timetable page's generate action runs it, on the school's 9
// grades with 150 teachers (270 lessons placed; none placed is an error;
// with ORVANTA_BENCH_SCALE=N, N times the teachers, to show its growth),
// every teacher's lesson status with 300 staff on the timetable so
// generated (the status bar asks every 2 s), and the timetable page's
// constructor and refresh, the first time after opening and warm.
//
// Targets: generator on a fresh school (its first run, which makes the
// staff's sign-in accounts) under 300 ms of CPU; allTeacherLessonStatuses under 5 ms; the
// page built and refreshed the first time under 300 ms; the page's refresh
// warm under 200 ms; one teacher's view chosen under 80 ms.
#include "app/pages/timetable/TimetablePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QSet>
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

// The grades the timetable page's generate action passes: the school's own.
QStringList schoolGrades()
{
    QStringList grades = DatabaseManager::instance().gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();
    return grades;
}

// Generates the school's master timetable as the page's generate action
// does and returns the lessons placed; a run that places none (the
// generator refused or found no grade to teach) ends the benchmark with the
// generator's summary, so an early return is never taken for a fast run.
int generateSchoolTimetable(benchmark::State &state)
{
    QString summary;
    const int placed = SmartTimetableEngine::instance().generateMasterTimetable(schoolGrades(), &summary);
    if (placed == 0)
        state.SkipWithError(qPrintable(QStringLiteral("no lesson placed: %1").arg(summary)));
    return placed;
}

int gradesWithLessons()
{
    QSet<QString> grades;
    for (const TimetableSlotRecord &lesson : DatabaseManager::instance().allTimetableEntries())
        grades.insert(lesson.gradeLevel);
    return int(grades.size());
}

// Each iteration on a fresh copy of the school, as a school meets its first
// generation: the staff have no sign-in accounts yet, so the run makes them
// (a run on the same copy again would find them made and time far less).
void BM_GenerateMasterTimetable9Grades150Teachers(benchmark::State &state)
{
    int placed = 0;
    int logins = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize());
        if (copy.isEmpty() || !open(copy)) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError("fixture");
            return;
        }
        // At ORVANTA_BENCH_SCALE=N the school has N times the staff, and the
        // generator's growth with the school is what that run shows.
        const int expectedStaff = bench::schoolSize().staff;
        const int staff = bench::tableRowCount(QStringLiteral("staff"));
        if (staff != expectedStaff) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError(
                qPrintable(QStringLiteral("the school has %1 staff, not %2").arg(staff).arg(expectedStaff)));
            return;
        }
        const int usersBefore = bench::tableRowCount(QStringLiteral("users"));
        state.ResumeTiming();
        placed = generateSchoolTimetable(state);
        state.PauseTiming();
        logins = bench::tableRowCount(QStringLiteral("users")) - usersBefore;
        if (placed > 0)
            state.counters["grades"] = gradesWithLessons();
        // The next benchmark opens its own school again.
        open(g_school);
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
        if (placed == 0)
            return;
    }
    state.counters["lessons"] = placed;
    state.counters["logins_made"] = logins;
}
BENCHMARK(BM_GenerateMasterTimetable9Grades150Teachers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_AllTeacherLessonStatuses300Staff(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_bigStaff)))
        return;
    giveStaffLogins();
    if (generateSchoolTimetable(state) == 0)
        return;
    SmartTimetableEngine::instance().rotateDutyRoster(QStringLiteral("Week 12 (Term 1)"));
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(10, 5)));
    QList<TeacherLessonStatus> statuses;
    for (auto _ : state)
        statuses = SmartTimetableEngine::instance().allTeacherLessonStatuses();
    int withLesson = 0;
    for (const TeacherLessonStatus &status : qAsConst(statuses)) {
        if (status.hasLesson)
            ++withLesson;
    }
    state.counters["teachers"] = double(statuses.size());
    state.counters["with_lesson"] = withLesson;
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

// What the sidebar's "Timetable & Duties" opens: the class timetable, shown
// and painted.
void BM_TimetablePageFirstLandingShown(benchmark::State &state)
{
    bench::firstLandingShown<TimetablePage>(
        state, [] { return open(g_school); }, [](TimetablePage &page) { page.showTimetableTab(); });
}
BENCHMARK(BM_TimetablePageFirstLandingShown)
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
    SmartTimetableEngine::instance().generateMasterTimetable(schoolGrades());
    SmartTimetableEngine::instance().rotateDutyRoster(QStringLiteral("Week 12 (Term 1)"));

    return bench::runThenRemove({&g_school, &g_bigStaff});
}
