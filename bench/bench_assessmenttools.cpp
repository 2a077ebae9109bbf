// The assessment tools on the large-school fixture: the class broadsheet of
// the largest grade (its dialog built and computed, the first time after the
// database is opened and warm, and its CSV and printed HTML), and a wide mark
// sheet of 400 learners x 10 subjects imported from the assessments page.
//
// Targets: a broadsheet of 400 learners under 500 ms; importing 400 x 10
// marks under 3 s.
#include "app/pages/AssessmentsPage.h"
#include "app/pages/BroadsheetDialog.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;
QString g_grade; // the grade with the most learners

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

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString largestGrade()
{
    QHash<QString, int> counts;
    for (const StudentRecord &s :
        DatabaseManager::instance().students(QString(), QString(), QStringLiteral("Active")))
        ++counts[s.gradeLevel];
    QString best;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (best.isEmpty() || it.value() > counts.value(best))
            best = it.key();
    }
    return best;
}

int showBroadsheet()
{
    BroadsheetDialog dialog;
    dialog.findChild<QComboBox *>(QStringLiteral("gradeCombo"))->setCurrentText(g_grade);
    return int(dialog.currentResults().rows.size());
}

void BM_BroadsheetFirst(benchmark::State &state)
{
    int rows = 0;
    bench::eachFirstAfterOpen(state, [] { return open(g_school); }, [&] {
        rows = showBroadsheet();
    });
    state.counters["learners"] = rows;
}
BENCHMARK(BM_BroadsheetFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Broadsheet(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    int rows = 0;
    for (auto _ : state) {
        rows = showBroadsheet();
        settle();
    }
    state.counters["learners"] = rows;
}
BENCHMARK(BM_Broadsheet)->Unit(benchmark::kMillisecond);

void BM_BroadsheetFiles(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const ClassResultSet results = db.classResults(g_grade, QString(),
        db.setting(QStringLiteral("current_term"), QStringLiteral("Term 1")),
        db.setting(QStringLiteral("academic_year"), QString()));
    const assessmentfiles::BroadsheetHeading heading{QStringLiteral("Lakeview"), g_grade,
        QStringLiteral("All Streams"), QStringLiteral("Term 1"), QStringLiteral("2026")};
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = assessmentfiles::broadsheetCsv(results).size()
            + assessmentfiles::broadsheetHtml(results, heading).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["learners"] = double(results.rows.size());
}
BENCHMARK(BM_BroadsheetFiles)->Unit(benchmark::kMillisecond);

// 400 learners x 10 subjects pasted into the page's import dialog and
// imported, the page's list reloaded, on a fresh copy each time.
void BM_MarksImport400x10(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    const QList<StudentRecord> learners
        = DatabaseManager::instance().students(QString(), QString(), QStringLiteral("Active")).mid(0, 400);
    QString csv = QStringLiteral("AdmissionNo,FullName");
    for (int s = 1; s <= 10; ++s)
        csv += QStringLiteral(",Imported Subject %1").arg(s);
    csv += QLatin1Char('\n');
    for (int i = 0; i < learners.size(); ++i) {
        csv += learners.at(i).admissionNo + QLatin1Char(',') + QStringLiteral("Learner");
        for (int s = 1; s <= 10; ++s)
            csv += QLatin1Char(',') + QString::number(40 + (i * 7 + s * 3) % 60);
        csv += QLatin1Char('\n');
    }
    int imported = 0;
    Prompt::setResponder([&csv, &imported](const PromptRequest &request) {
        if (request.kind == PromptKind::Dialog) {
            return PromptAnswer::acting([&csv](const PromptRequest &r) {
                r.dialog->findChild<QTextEdit *>(QStringLiteral("pasteBox"))->setPlainText(csv);
                r.dialog->accept();
            });
        }
        if (request.text.startsWith(QLatin1String("Marks Imported / Updated: ")))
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
        auto *page = new AssessmentsPage;
        page->resize(1366, 850);
        page->show();
        state.ResumeTiming();
        QMetaObject::invokeMethod(page, "onImportMarksCsv");
        state.PauseTiming();
        delete page;
        settle();
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
    }
    Prompt::clearResponder();
    state.counters["imported"] = imported;
    if (imported != 4000)
        state.SkipWithError("the import did not take every mark");
}
BENCHMARK(BM_MarksImport400x10)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    g_grade = largestGrade();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::removeDatabaseCopy(g_school);
    return 0;
}
