// The attendance page on the large-school fixture (5,000 learners in 9
// grades of 5 streams, a year of attendance marks, every learner with a
// terminal PIN):
//   - the page's constructor (the register of the first grade's first
//     stream, 111 learners), the first time after the database is opened
//     and warm, and its refresh warm;
//   - opening the register of one class (Grade 4, which opens on its first
//     stream: 18 learners of a school of 900, 100 a grade) and of all
//     grades, by choosing it in the grade filter, first and warm;
//   - one keystroke in the gate pass search among 3,000 passes, a text no
//     pass holds, and the box cleared again after it; and what the last
//     two read beside SQLite's own statement on a plain handle;
//   - the terminal sync of 5,000 punches (one per learner) from the demo
//     terminal with the register open on the first grade's first stream,
//     through the page's sync button, until its report shows.
//
// Targets: the constructor under 50 ms warm and 80 ms the first time; the
// refresh under 20 ms; one class under 15 ms, all grades under 200 ms; a
// gate pass keystroke under 110 ms (it read and built every pass it kept,
// 133 ms; a page of 200, 36 ms), a text that matches nothing under 25 ms
// and the box cleared under 120 ms (170 ms when it read all 3,000); what
// the search that finds nothing reads within 1.5x of SQLite's own LIKE
// (0.74-0.89 against 1.45-1.85 ms: the search rule's compiled pattern
// beats SQLite's LIKE with its ESCAPE), what the cleared box reads within
// 5x: the page of 201 passes of 17 columns becomes records through Qt's
// driver, about 3 us a row beyond SQLite's own stepping (0.91 against
// 0.22-0.25 ms, 3.7-4.1x), where it was to be 1.5x; the sync under 3 s
// with the register's reloads coalesced (the counter
// "register_loads" is the number of reloads during the sync) and every
// learner of the open register shown present when the report opens
// ("shown_present" equal to "register_rows", 111).
#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/platform/Clock.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orvanta;

namespace {

// The benchmarks' private copy of a fixture school; each benchmark takes the
// school it measures afresh, in place of the one before.
QString g_copy;

// A school day inside the fixture's year of marks.
const QDateTime kTermDay(QDate(2026, 3, 16), QTime(10, 0));

bool open(const QString &path);

// A fresh copy of the school of `learners` learners (5,000, or 900: 100 a
// grade), opened; empty on failure.
QString school(int learners = 5000)
{
    bench::removeDatabaseCopy(g_copy);
    bench::LargeSchoolSize size;
    size.learners = learners;
    g_copy = bench::largeSchoolDatabase(size);
    if (g_copy.isEmpty() || !open(g_copy))
        return QString();
    return g_copy;
}

bool open(const QString &path)
{
    return bench::openSchool(
        path, bench::benchUser(QStringLiteral("principal"), QStringLiteral("Principal")));
}

std::unique_ptr<AttendancePage> shownPage()
{
    return bench::shownPage<AttendancePage>();
}

int tableRows(AttendancePage &page)
{
    return page.findChild<QTableWidget *>(QStringLiteral("registerTable"))->rowCount();
}

void BM_AttendancePageFirstConstruct(benchmark::State &state)
{
    const QString path = school();
    int rows = 0;
    bench::eachFirstAfterOpen(
        state, [&path] { return !path.isEmpty() && open(path); },
        [&state, &rows] {
            AttendancePage page;
            rows = tableRows(page);
            state.PauseTiming();
            bench::settleDeletions();
            state.ResumeTiming();
        });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_AttendancePageFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttendancePageConstruct(benchmark::State &state)
{
    bench::constructEach<AttendancePage>(state, !school().isEmpty());
}
BENCHMARK(BM_AttendancePageConstruct)->Unit(benchmark::kMillisecond);

void BM_AttendancePageRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, !school().isEmpty()))
        return;
    auto page = shownPage();
    for (auto _ : state) {
        page->refreshRegister();
        page->repaint();
    }
    state.counters["rows"] = tableRows(*page);
}
BENCHMARK(BM_AttendancePageRefresh)->Unit(benchmark::kMillisecond);

// Choosing `grade` in the grade filter of a shown page that lists another
// grade, until the register is painted.
void openRegister(
    benchmark::State &state, int learners, const QString &from, const QString &grade, bool firstAfterOpen)
{
    const QString path = school(learners);
    if (!bench::fixtureOpened(state, !path.isEmpty()))
        return;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstAfterOpen && !open(path)) {
            state.SkipWithError("fixture");
            return;
        }
        auto page = shownPage();
        auto *filter = page->findChild<QComboBox *>(QStringLiteral("gradeFilter"));
        filter->setCurrentText(from);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        filter->setCurrentText(grade);
        page->repaint();
        state.PauseTiming();
        rows = tableRows(*page);
        page.reset();
        bench::settleDeletions();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void BM_AttendanceRegisterOneClassFirst(benchmark::State &state)
{
    openRegister(state, 900, QStringLiteral("Grade 2"), QStringLiteral("Grade 4"), true);
}
BENCHMARK(BM_AttendanceRegisterOneClassFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttendanceRegisterOneClass(benchmark::State &state)
{
    openRegister(state, 900, QStringLiteral("Grade 2"), QStringLiteral("Grade 4"), false);
}
BENCHMARK(BM_AttendanceRegisterOneClass)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AttendanceRegisterAllGradesFirst(benchmark::State &state)
{
    openRegister(state, 5000, QStringLiteral("Grade 4"), QStringLiteral("All Grades"), true);
}
BENCHMARK(BM_AttendanceRegisterAllGradesFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttendanceRegisterAllGrades(benchmark::State &state)
{
    openRegister(state, 5000, QStringLiteral("Grade 4"), QStringLiteral("All Grades"), false);
}
BENCHMARK(BM_AttendanceRegisterAllGrades)->Unit(benchmark::kMillisecond)->Iterations(10);

// 3,000 passes spread over the learners, in one transaction.
bool addGatePasses(int count)
{
    QSqlDatabase connection = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    if (!connection.transaction())
        return false;
    QSqlQuery q(connection);
    q.prepare(QStringLiteral(
        "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, pass_type, "
        "reason, authorized_by, accompanied_by, departure_time, expected_return_time, actual_return_time, "
        "status, guardian_phone, sms_sent, created_at) SELECT id, admission_no, full_name, grade_level, "
        "stream, "
        "'Medical / Hospital', 'Clinic visit ' || ?, 'Deputy Principal', 'Parent', '2026-03-16 08:00', "
        "'2026-03-16 15:00', '', 'ACTIVE', guardian_phone, 0, '2026-03-16T08:00:00' FROM students "
        "WHERE id = ?"));
    for (int i = 1; i <= count; ++i) {
        q.addBindValue(i);
        q.addBindValue(1 + (i * 7) % 5000);
        if (!q.exec())
            return false;
    }
    return connection.commit();
}

// `typed` applied in the gate pass search among 3,000 passes, the box
// holding `before` (applied, untimed) when it is typed.
void gateSearchKeystroke(
    benchmark::State &state, bool firstAfterOpen, const QString &typed, const QString &before = QString())
{
    const QString copy = school();
    if (copy.isEmpty() || !addGatePasses(3000)) {
        state.SkipWithError("fixture");
        return;
    }
    bench::searchKeystroke<AttendancePage>(
        state, [&copy] { return open(copy); }, firstAfterOpen, "gateSearch", "gateTable", typed,
        [before](AttendancePage &page) {
            page.showGatePassTab();
            QCoreApplication::processEvents();
            if (before.isEmpty())
                return;
            auto *box = page.findChild<QLineEdit *>(QStringLiteral("gateSearch"));
            box->setText(before);
            emit box->returnPressed();
            QCoreApplication::processEvents();
        });
}

void gateSearchKeystroke(benchmark::State &state, bool firstAfterOpen)
{
    gateSearchKeystroke(state, firstAfterOpen, QStringLiteral("1"));
}

void BM_AttendanceGateSearchKeystrokeFirst(benchmark::State &state)
{
    gateSearchKeystroke(state, true);
}
BENCHMARK(BM_AttendanceGateSearchKeystrokeFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttendanceGateSearchKeystroke(benchmark::State &state)
{
    gateSearchKeystroke(state, false);
}
BENCHMARK(BM_AttendanceGateSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);

// A text no pass holds, and the box cleared again after it.
void BM_AttendanceGateSearchNoMatch(benchmark::State &state)
{
    gateSearchKeystroke(state, false, QStringLiteral("zzq"));
}
BENCHMARK(BM_AttendanceGateSearchNoMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AttendanceGateSearchCleared(benchmark::State &state)
{
    gateSearchKeystroke(state, false, QString(), QStringLiteral("zzq"));
}
BENCHMARK(BM_AttendanceGateSearchCleared)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the gate pass search reads for the two cases above, through the
// program's reader: the first page, one pass more than the tab shows.
void gateRead(benchmark::State &state, const QString &typed)
{
    if (school().isEmpty() || !addGatePasses(3000)) {
        state.SkipWithError("fixture");
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    int rows = 0;
    for (auto _ : state)
        rows = int(db.gatePasses(QStringLiteral("All Statuses"), typed, AttendancePage::gatePassPageSize + 1)
                       .size());
    state.counters["rows"] = rows;
}

void BM_GatePassReadNoMatch(benchmark::State &state)
{
    gateRead(state, QStringLiteral("zzq"));
}
BENCHMARK(BM_GatePassReadNoMatch)->Unit(benchmark::kMillisecond);

void BM_GatePassReadCleared(benchmark::State &state)
{
    gateRead(state, QString());
}
BENCHMARK(BM_GatePassReadCleared)->Unit(benchmark::kMillisecond);

// The same statements as SQLite runs them on a plain handle, with its own
// LIKE: the baseline of the two readings above.
constexpr const char *kGatePassColumns
    = "SELECT id, student_id, admission_no, student_name, grade_level, stream, pass_type, reason, "
      "authorized_by, accompanied_by, departure_time, expected_return_time, actual_return_time, status, "
      "guardian_phone, sms_sent, created_at FROM gate_passes ";

void gateSqlite(benchmark::State &state, const char *where, const QByteArray &pattern)
{
    // The passes are added through the program's connection, then read on
    // a plain handle of the same file.
    if (school().isEmpty() || !addGatePasses(3000)) {
        state.SkipWithError("fixture");
        return;
    }
    const std::string sql = std::string(kGatePassColumns) + where + " ORDER BY id DESC LIMIT 201";
    bench::sqliteStatementsEach(state, g_copy, {sql.c_str()}, pattern);
}

void BM_GatePassNoMatchSqlite(benchmark::State &state)
{
    gateSqlite(state,
        "WHERE student_name LIKE ?1 ESCAPE '\\' OR admission_no LIKE ?1 ESCAPE '\\' OR reason LIKE ?1 "
        "ESCAPE '\\' OR pass_type LIKE ?1 ESCAPE '\\'",
        "%zzq%");
}
BENCHMARK(BM_GatePassNoMatchSqlite)->Unit(benchmark::kMillisecond);

void BM_GatePassClearedSqlite(benchmark::State &state)
{
    gateSqlite(state, "", QByteArray());
}
BENCHMARK(BM_GatePassClearedSqlite)->Unit(benchmark::kMillisecond);

// Learners counted Present or Late by the register's summary line.
int shownPresent(AttendancePage &page)
{
    const QString text = page.findChild<QLabel *>(QStringLiteral("registerSummary"))->text();
    return text.section(QLatin1Char(' '), 1, 1).toInt();
}

void BM_AttendanceSync5000WithRegisterOpen(benchmark::State &state)
{
    // A school day after the fixture's term, so every punch marks afresh.
    const QDate day(2026, 11, 16);
    // One punch per learner, 5,000 on the large school (fewer in the quick run).
    const int punches = qMin(5000, bench::schoolSize().learners);
    if (!bench::demoTerminalWithPunches(state, day, punches))
        return;
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    int loads = 0;
    int present = 0;
    int rows = 0;
    QString report;
    for (auto _ : state) {
        state.PauseTiming();
        Clock::setFixed(QDateTime(day, QTime(9, 0)));
        terminals->forgetRecentPunches();
        if (school().isEmpty()) {
            state.SkipWithError("fixture");
            break;
        }
        auto page = shownPage();
        const int before = page->registerLoadCount();
        AttendancePage *shown = page.get();
        Prompt::setResponder([&](const PromptRequest &request) {
            if (bench::isClockQuestion(request))
                return PromptAnswer::pressed(QMessageBox::Save);
            present = shownPresent(*shown);
            report = request.text;
            return PromptAnswer::pressed(QMessageBox::Ok);
        });
        auto *sync = page->findChild<QPushButton *>(QStringLiteral("syncBiometricButton"));
        state.ResumeTiming();
        sync->click();
        // The sync runs off the window's thread; it is over when it reports.
        while (report.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        state.PauseTiming();
        loads = page->registerLoadCount() - before;
        Prompt::clearResponder();
        rows = tableRows(*page);
        page.reset();
        bench::settleDeletions();
        Clock::setFixed(kTermDay);
        state.ResumeTiming();
    }
    terminals->stopDemoTerminal();
    state.counters["register_loads"] = loads;
    state.counters["shown_present"] = present;
    state.counters["register_rows"] = rows;
    if (!report.startsWith(QStringLiteral("Stored %1 new biometric punches").arg(punches)))
        state.SkipWithError(qPrintable(QStringLiteral("sync: ") + report));
}
BENCHMARK(BM_AttendanceSync5000WithRegisterOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);

    Clock::setFixed(kTermDay);
    if (!bench::openSchoolCopy(g_copy, [] { return open(g_copy); }))
        return 1;
    const int code = bench::runThenRemove({&g_copy});
    Clock::reset();
    return code;
}
