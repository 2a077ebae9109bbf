// The assessment tools on the large-school fixture: the class broadsheet of
// the largest grade (its dialog built and computed, the first time after the
// database is opened and warm, and its CSV and printed HTML), and a wide mark
// sheet of 400 learners x 9 subjects imported from the assessments page.
//
// Targets: the broadsheet under 200 ms, the first time and warm; its CSV and
// printed HTML under 10 ms; importing 400 x 9 marks under 1.5 s.
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/assessments/BroadsheetDialog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QHash>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;
QString g_grade; // the grade with the most learners

bool open(const QString &path)
{
    return bench::openSchool(
        path, bench::benchUser(QStringLiteral("principal"), QStringLiteral("Principal")));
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
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); }, [&] { rows = showBroadsheet(); });
    state.counters["learners"] = rows;
}
BENCHMARK(BM_BroadsheetFirst)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

void BM_Broadsheet(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    int rows = 0;
    for (auto _ : state) {
        rows = showBroadsheet();
        bench::settleDeletions();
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

// 400 learners in every subject of their catalogue (the nine of the CBC
// list) pasted into the page's import dialog and imported, the page's list
// reloaded, on a fresh copy each time.
void BM_MarksImport400Learners(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StudentRecord> learners
        = db.students(QString(), QString(), QStringLiteral("Active")).mid(0, 400);
    const QList<SubjectRecord> subjects = db.curriculumSubjects(QStringLiteral("kenyan_cbc"));
    QString csv = QStringLiteral("AdmissionNo,FullName");
    for (const SubjectRecord &subject : subjects)
        csv += QLatin1Char(',') + subject.name;
    csv += QLatin1Char('\n');
    for (int i = 0; i < learners.size(); ++i) {
        csv += learners.at(i).admissionNo + QLatin1Char(',') + learners.at(i).fullName;
        for (int s = 1; s <= subjects.size(); ++s)
            csv += QLatin1Char(',') + QString::number(40 + (i * 7 + s * 3) % 60);
        csv += QLatin1Char('\n');
    }
    int imported = 0;
    bench::answerPastedImport(csv, "pasteBox", QStringLiteral("Marks Imported / Updated: "), imported);
    const bool ran = bench::onFreshSchool<AssessmentsPage>(state, open, "onImportMarksCsv");
    Prompt::clearResponder();
    state.counters["imported"] = imported;
    if (ran && imported != int(learners.size() * subjects.size()))
        state.SkipWithError("the import did not take every mark");
}
BENCHMARK(BM_MarksImport400Learners)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); }))
        return 1;
    g_grade = largestGrade();
    return bench::runThenRemove({&g_school});
}
