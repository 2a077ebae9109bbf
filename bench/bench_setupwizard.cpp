// The setup wizard on the large-school fixture: building the dialog (the
// fixture's streams and subjects present), and its finish with provisioning
// on a copy of the fixture whose classes were emptied (the wizard offers
// provisioning only to a school without classes), which writes the whole
// setup and adds the default classes and streams (28) and the missing
// subjects in one transaction; a finish that provisions no stream is an
// error.
//
// Targets: building under 100 ms; the finish with provisioning under 10 ms.
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

// The confirmation box is answered at once, so the finish is measured alone.
void answerEveryBoxOk()
{
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
}

void BM_SetupWizardConstruct(benchmark::State &state)
{
    bench::constructEach<InstitutionalSetupWizard>(state, open());
}
BENCHMARK(BM_SetupWizardConstruct)->Unit(benchmark::kMillisecond);

void BM_SetupWizardFinishWithProvisioning(benchmark::State &state)
{
    answerEveryBoxOk();
    bool accepted = true;
    bool provisioned = true;
    int streams = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = bench::largeSchoolDatabase();
        if (copy.isEmpty()
            || !bench::openSchool(
                copy, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")))) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError("fixture");
            break;
        }
        // The wizard goes on only with the school's name filled in, and
        // offers its provisioning only to a school without classes: the
        // copy keeps its learners, staff and ledger but loses its streams.
        DatabaseManager::instance().setSetting(
            QStringLiteral("school_name"), QStringLiteral("Lakeview Junior Academy"));
        QSqlQuery clear(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        if (!clear.exec(QStringLiteral("DELETE FROM classes_and_streams"))) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError(qPrintable(
                QStringLiteral("the classes could not be emptied: %1").arg(clear.lastError().text())));
            break;
        }
        {
            InstitutionalSetupWizard wizard;
            for (int step = 0; step < 3; ++step)
                wizard.findChild<QPushButton *>(QStringLiteral("nextButton"))->click();
            provisioned
                = provisioned && wizard.findChild<QCheckBox *>(QStringLiteral("provisionCheck"))->isChecked();
            auto *finish = wizard.findChild<QPushButton *>(QStringLiteral("finishButton"));
            state.ResumeTiming();
            finish->click();
            state.PauseTiming();
            accepted = accepted && wizard.result() == QDialog::Accepted;
            streams = bench::tableRowCount(QStringLiteral("classes_and_streams"));
            provisioned = provisioned && streams > 0;
        }
        bench::settleDeletions();
        bench::removeDatabaseCopy(copy);
        state.ResumeTiming();
    }
    Prompt::clearResponder();
    if (!accepted)
        state.SkipWithError("the finish was not accepted");
    else if (!provisioned)
        state.SkipWithError("the finish provisioned no streams");
    state.counters["streams"] = streams;
}
BENCHMARK(BM_SetupWizardFinishWithProvisioning)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
