// The students page on the large-school fixture (5,000 learners): its
// constructor, its refresh and one keystroke in the search box, each the
// first time after the database is opened and warm; and the import of 5,000
// learners through the page's import dialog, with its progress.
//
// Targets: one search keystroke filtered and shown under 250 ms; the refresh
// under 300 ms; importing 5,000 learners under 3 s.
#include "app/pages/StudentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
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
    UserAccount principal;
    principal.id = 1;
    principal.username = QStringLiteral("principal");
    principal.role = QStringLiteral("Principal");
    db.setCurrentUser(principal);
    return true;
}

// What the event loop does after a refresh: the replaced items go.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_StudentsPageFirstConstruct(benchmark::State &state)
{
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!open(g_school)) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        StudentsPage page;
        rows = page.findChild<QTableWidget *>(QStringLiteral("studentTable"))->rowCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_StudentsPageFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StudentsPageConstruct(benchmark::State &state)
{
    if (!open(g_school)) {
        state.SkipWithError("fixture");
        return;
    }
    for (auto _ : state) {
        StudentsPage page;
        settle();
    }
}
BENCHMARK(BM_StudentsPageConstruct)->Unit(benchmark::kMillisecond);

void BM_StudentsPageRefresh(benchmark::State &state)
{
    if (!open(g_school)) {
        state.SkipWithError("fixture");
        return;
    }
    StudentsPage page;
    page.resize(1366, 850);
    page.show();
    for (auto _ : state) {
        page.refreshStudents();
        settle();
    }
}
BENCHMARK(BM_StudentsPageRefresh)->Unit(benchmark::kMillisecond);

// One character typed into an empty search box and shown: the table goes
// from every learner to the matching ones (and back, untimed).
void searchKeystroke(benchmark::State &state, bool firstAfterOpen)
{
    if (!open(g_school)) {
        state.SkipWithError("fixture");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstAfterOpen && !open(g_school)) {
            state.SkipWithError("fixture");
            return;
        }
        auto *page = new StudentsPage;
        page->resize(1366, 850);
        page->show();
        QCoreApplication::processEvents();
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        state.ResumeTiming();
        search->setText(QStringLiteral("a"));
        page->repaint();
        state.PauseTiming();
        rows = page->findChild<QTableWidget *>(QStringLiteral("studentTable"))->rowCount();
        delete page;
        settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

void BM_StudentsPageSearchKeystrokeFirst(benchmark::State &state)
{
    searchKeystroke(state, true);
}
BENCHMARK(BM_StudentsPageSearchKeystrokeFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StudentsPageSearchKeystroke(benchmark::State &state)
{
    searchKeystroke(state, false);
}
BENCHMARK(BM_StudentsPageSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);

// 5,000 new learners pasted into the import dialog and imported, the table
// reloaded with 10,000 learners, on a fresh copy each time.
void BM_StudentsPageImport5000(benchmark::State &state)
{
    QString csv
        = QStringLiteral("AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,BoardingStatus,"
                         "GuardianName,GuardianPhone\n");
    for (int n = 1; n <= 5000; ++n) {
        csv += QStringLiteral("IMP-%1,Imported Learner %1,Female,2012-03-04,NEM-%1,Grade 7,East,,Day Scholar,"
                              "Guardian %1,+2547%2\n")
                   .arg(n)
                   .arg(10000000 + n);
    }
    int imported = 0;
    Prompt::setResponder([&csv, &imported](const PromptRequest &request) {
        if (request.kind == PromptKind::Dialog) {
            return PromptAnswer::acting([&csv](const PromptRequest &r) {
                r.dialog->findChild<QTextEdit *>(QStringLiteral("importTextEdit"))->setPlainText(csv);
                r.dialog->accept();
            });
        }
        if (request.text.startsWith(QLatin1String("Records Imported / Updated: ")))
            imported = request.text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), -1).toInt();
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize());
        if (copy.isEmpty() || !open(copy)) {
            state.SkipWithError("fixture");
            break;
        }
        auto *page = new StudentsPage;
        page->resize(1366, 850);
        page->show();
        state.ResumeTiming();
        QMetaObject::invokeMethod(page, "onImportCsv");
        state.PauseTiming();
        delete page;
        settle();
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
    }
    Prompt::clearResponder();
    state.counters["imported"] = imported;
    if (imported != 5000)
        state.SkipWithError("the import did not take every learner");
}
BENCHMARK(BM_StudentsPageImport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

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
