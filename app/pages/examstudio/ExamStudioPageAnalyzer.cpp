// The analyzer tab: the cohort analysis of a class or the whole school, its cards and tables,
// and the analysis report.
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/platform/ActionSteps.h"

#include "app/pages/examstudio/ExamAnalysisTableModel.h"
#include "app/pages/examstudio/ExamStudioPageParts.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MoreMenuButton.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSqlDatabase>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvanta {

namespace {

const ActionSteps::Member kAnalysisResult(
    "examStudio.analysisResult", ActionSteps::Member::HeldFor::OpenFile, "The results analysis");

} // namespace

using namespace ExamStudioParts;

namespace {

// The rows a column sized to its contents is measured by.
constexpr int kAnalyzerRowsMeasured = 60;

QString analyzerFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A table of thousands of rows: fixed row heights of two lines (no row is
// measured, so filling or restyling the table costs only the rows on
// screen), the long advice wrapped within them and whole in its tool tip.
// A column sized to its contents reads the rows on screen and a few
// screenfuls more, not a thousand: each of the learner table's wrapped
// columns was measured twice over a thousand rows when an analysis arrived,
// holding the window some 360 ms on a school of 5,000.
QTableView *analyzerTable(ExamAnalysisTableModel *model, const char *name, const QList<int> &stretched,
    const QList<int> &narrow, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(QLatin1String(name));
    table->setModel(model);
    table->setWordWrap(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() * 2 + 8);
    QHeaderView *header = table->horizontalHeader();
    header->setResizeContentsPrecision(kAnalyzerRowsMeasured);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int digit = table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int column = 0; column < model->columnCount(); ++column) {
        const int title
            = header->fontMetrics().horizontalAdvance(model->headerData(column, Qt::Horizontal).toString())
            + 24;
        header->resizeSection(column, std::max(title, narrow.contains(column) ? digit * 6 : digit * 12));
    }
    for (int column : stretched)
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    return table;
}

// The cohort analysis read through a read-only connection of the calling
// thread's own; false when the school file could not be opened that way.
bool analyseOnOwnConnection(const QString &path, const QString &className, const QString &term,
    const QString &academicYear, double target, ExamCohortAnalysis &analysis)
{
    return readOnOwnConnection(path, QStringLiteral("exam_analysis"), [&](const QSqlDatabase &database) {
        analysis = ExamAnalyzerEngine::analyzeCohortOn(database, className, term, academicYear, target);
    });
}

// The rows each table of the analyzer shows at the least.
constexpr int kAnalyzerRowsShown = 3;

} // namespace

void ExamStudioPage::buildAnalyzerTab(QScrollArea *scroll)
{
    scroll->setObjectName(QStringLiteral("analyzerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *tab = new QWidget;
    scroll->setWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(10);

    analysisClassCombo = new QComboBox(tab);
    analysisClassCombo->setObjectName(QStringLiteral("analysisClassCombo"));
    analysisClassCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Wide enough for "All Classes / Whole School"; a longer class name
    // shows whole as the tool tip.
    analysisClassCombo->setMinimumContentsLength(22);
    connect(analysisClassCombo, &QComboBox::currentTextChanged, analysisClassCombo,
        [this](const QString &text) { analysisClassCombo->setToolTip(text); });

    analysisTermCombo = new QComboBox(tab);
    analysisTermCombo->setObjectName(QStringLiteral("analysisTermCombo"));
    analysisTermCombo->addItems(
        {QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    const int termIndex = analysisTermCombo->findText(
        DatabaseManager::instance().setting(QStringLiteral("current_term"), QStringLiteral("Term 1")),
        Qt::MatchExactly | Qt::MatchCaseSensitive);
    analysisTermCombo->setCurrentIndex(termIndex >= 0 ? termIndex : 0);

    targetMeanSpin = new QDoubleSpinBox(tab);
    targetMeanSpin->setObjectName(QStringLiteral("targetMeanSpin"));
    targetMeanSpin->setRange(30, 100);
    targetMeanSpin->setValue(75);
    targetMeanSpin->setSuffix(QStringLiteral(" % target mean"));

    QPushButton *analyse = AppTheme::lookButton(
        QStringLiteral("Analyse Results"), QStringLiteral("analyseResultsButton"), nullptr, tab);
    connect(analyse, &QPushButton::clicked, this, &ExamStudioPage::runCohortAnalysis);
    // The report's print and PDF wait in "More": the analysis is what one
    // comes for, and one tool row leaves the tables their room.
    QToolButton *more = createMoreMenuButton(QStringLiteral("analysisMoreButton"), tab);
    QMenu *moreMenu = more->menu();
    QAction *preview = moreMenu->addAction(QStringLiteral("Print Preview"));
    preview->setObjectName(QStringLiteral("printAnalysisButton"));
    QAction *savePdf = moreMenu->addAction(QStringLiteral("Save as PDF"));
    savePdf->setObjectName(QStringLiteral("saveAnalysisPdfButton"));
    connect(preview, &QAction::triggered, this, &ExamStudioPage::onPrintAnalysisReport);
    connect(savePdf, &QAction::triggered, this, &ExamStudioPage::onExportAnalysisPdf);

    layout->addWidget(
        AppTheme::createFlowRow({studioFieldRow(tab, QStringLiteral("Class:"), analysisClassCombo),
                                    studioFieldRow(tab, QStringLiteral("Term:"), analysisTermCombo),
                                    targetMeanSpin, analyse, more},
            tab, 8, 8),
        0);

    kpiGrid = new QGridLayout();
    kpiGrid->setSpacing(10);
    const struct
    {
        const char *title;
        const char *colour;
        QLabel **label;
    } cards[] = {
        {"COHORT MEAN", "#059669", &meanKpiLabel},
        {"SPREAD (STD DEV)", "#0284c7", &spreadKpiLabel},
        {"MASTERY RATE (ME2 AND ABOVE)", "#0d9488", &masteryKpiLabel},
        {"VERSUS SCHOOL TARGET", "#d97706", &targetKpiLabel},
        {"GIRLS / BOYS MEAN", "#7c3aed", &genderKpiLabel},
    };
    const char *cardNames[]
        = {"meanKpiCard", "spreadKpiCard", "masteryKpiCard", "targetKpiCard", "genderKpiCard"};
    const char *labelNames[]
        = {"meanKpiLabel", "spreadKpiLabel", "masteryKpiLabel", "targetKpiLabel", "genderKpiLabel"};
    for (int i = 0; i < 5; ++i) {
        QFrame *card = studioKpiCard(
            tab, QString::fromLatin1(cards[i].title), QString::fromLatin1(cards[i].colour), cards[i].label);
        card->setObjectName(QString::fromLatin1(cardNames[i]));
        (*cards[i].label)->setObjectName(QString::fromLatin1(labelNames[i]));
        kpiCards << card;
        kpiGrid->addWidget(card, 0, i);
        kpiGrid->setColumnStretch(i, 1);
    }
    layout->addLayout(kpiGrid, 0);

    // While the marks are read off the window's thread the page stays in use;
    // this row says the figures are on their way.
    analysisProgressRow = new QWidget(tab);
    analysisProgressRow->setObjectName(QStringLiteral("analysisProgressRow"));
    auto *progressLayout = new QHBoxLayout(analysisProgressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar(analysisProgressRow);
    progress->setObjectName(QStringLiteral("analysisProgressBar"));
    progress->setRange(0, 0);
    progress->setMaximumWidth(180);
    progress->setTextVisible(false);
    analysisProgressLabel = new QLabel(analysisProgressRow);
    analysisProgressLabel->setObjectName(QStringLiteral("analysisProgressLabel"));
    analysisProgressLabel->setTextFormat(Qt::PlainText);
    progressLayout->addWidget(progress);
    progressLayout->addWidget(analysisProgressLabel, 1);
    analysisProgressRow->hide();
    layout->addWidget(analysisProgressRow, 0);
    analysisEmptyLabel = new QLabel(tab);
    analysisEmptyLabel->setObjectName(QStringLiteral("analysisEmptyLabel"));
    analysisEmptyLabel->setTextFormat(Qt::PlainText);
    analysisEmptyLabel->setWordWrap(true);
    analysisEmptyLabel->hide();
    layout->addWidget(analysisEmptyLabel, 0);

    auto *splitter = new QSplitter(Qt::Vertical, tab);
    areaModel = new ExamAnalysisTableModel(ExamAnalysisTableModel::Kind::LearningAreas, this);
    learnerModel = new ExamAnalysisTableModel(ExamAnalysisTableModel::Kind::Learners, this);
    areaTable = analyzerTable(areaModel, "areaTable", {1, 8}, {0, 2, 3, 4, 5, 6, 7}, splitter);
    learnerTable = analyzerTable(learnerModel, "learnerTable", {1, 5, 6}, {0, 3, 4}, splitter);
    splitter->addWidget(areaTable);
    splitter->addWidget(learnerTable);
    // On a 1024 x 600 screen the filters and the figures left each table one
    // row: each keeps room for a few rows, and the tab scrolls instead.
    for (QTableView *table : {areaTable, learnerTable}) {
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
            + kAnalyzerRowsShown * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
        splitter->setCollapsible(splitter->indexOf(table), false);
    }
    layout->addWidget(splitter, 1);
}

void ExamStudioPage::runCohortAnalysis()
{
    analysisPending = false;
    const DatabaseManager &db = DatabaseManager::instance();
    const QString path = db.dbPath();
    // A school that is not a file (or not open) cannot be read a second
    // time by another connection: it is analysed here.
    if (!db.isOpen() || path.isEmpty() || path == QLatin1String(":memory:")) {
        analyseNow();
        return;
    }
    const double target = targetMeanSpin->value();
    const QString term = analysisTermCombo->currentText();
    const QString className = analysisClassCombo->currentData().toString();
    const QString academicYear = db.currentAcademicYear();
    const int request = ++analysisRequest;
    analysisRunning = true;
    analysisProgressLabel->setText(
        QStringLiteral("Analysing the results of %1, %2\u2026").arg(analysisClassCombo->currentText(), term));
    analysisProgressRow->show();

    auto result = std::make_shared<ExamCohortAnalysis>();
    auto opened = std::make_shared<bool>(false);
    // Its result is of the file it reads now, and of no other.
    const ActionSteps::Arrival began = ActionSteps::arrivalNow();
    QThread *reader = QThread::create(
        [=] { *opened = analyseOnOwnConnection(path, className, term, academicYear, target, *result); });
    analysisThreads.append(reader);
    connect(reader, &QThread::finished, this, [this, reader, result, opened, request, began] {
        analysisThreads.removeOne(reader);
        reader->deleteLater();
        // What it shows (a report it was asked for, a box) waits for the end
        // of another action's steps under way.
        ActionSteps::whenIdle(
            kAnalysisResult, this, began,
            [this, result, opened, request](const ActionSteps::Arrival &) {
                if (request != analysisRequest)
                    return;
                if (*opened)
                    showAnalysis(*result);
                else
                    analyseNow();
            },
            [this, request] {
                if (request != analysisRequest)
                    return;
                analysisRunning = false;
                analysisProgressRow->hide();
            });
    });
    reader->start();
}

void ExamStudioPage::analyseNow()
{
    analysisPending = false;
    ++analysisRequest;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ExamCohortAnalysis analysis
        = ExamAnalyzerEngine::instance().analyzeCohort(analysisClassCombo->currentData().toString(),
            analysisTermCombo->currentText(), targetMeanSpin->value());
    QApplication::restoreOverrideCursor();
    showAnalysis(analysis);
}

// The figures of the cards. A term without marks has none: a dash in each
// card and a line that says why, never a mean of 0% set against the target.
void ExamStudioPage::showAnalysisFigures(const ExamCohortAnalysis &a)
{
    const bool marked = a.assessmentCount > 0;
    analysisEmptyLabel->setVisible(!marked);
    if (!marked) {
        analysisEmptyLabel->setText(QStringLiteral("No marks for %1 yet.")
                                        .arg(a.term.isEmpty() ? analysisTermCombo->currentText() : a.term));
        for (QLabel *label : {meanKpiLabel, spreadKpiLabel, masteryKpiLabel, targetKpiLabel, genderKpiLabel})
            label->setText(QString(QChar(0x2014)));
        return;
    }
    meanKpiLabel->setText(QStringLiteral("%1% (%2)").arg(analyzerFixed(a.meanScore, 1), a.meanGrade));
    spreadKpiLabel->setText(QStringLiteral("\u00b1%1% \u00b7 median %2%")
                                .arg(analyzerFixed(a.standardDeviation, 1), analyzerFixed(a.medianScore, 0)));
    masteryKpiLabel->setText(QStringLiteral("%1% \u00b7 exceeding %2%")
                                 .arg(analyzerFixed(a.masteryRate, 1), analyzerFixed(a.exceedingRate, 1)));
    targetKpiLabel->setText(QStringLiteral("%1%2% vs %3%")
                                .arg(a.gapToTarget >= 0 ? QStringLiteral("+") : QString(),
                                    analyzerFixed(a.gapToTarget, 1), analyzerFixed(a.targetMean, 0)));
    // A group without marks has no mean: a dash, never the cohort's mean in its place.
    const auto groupMean = [](int count, double mean) {
        return count > 0 ? analyzerFixed(mean, 1) + QLatin1Char('%') : QString(QChar(0x2014));
    };
    genderKpiLabel->setText(QStringLiteral("%1 / %2").arg(
        groupMean(a.girlsCount, a.girlsMean), groupMean(a.boysCount, a.boysMean)));
}

void ExamStudioPage::showAnalysis(const ExamCohortAnalysis &analysis)
{
    analysisRunning = false;
    analysisEverShown = true;
    analysisProgressRow->hide();
    lastAnalysis = analysis;
    const ExamCohortAnalysis &a = lastAnalysis;
    showAnalysisFigures(a);
    areaModel->setAnalysis(a);
    learnerModel->setAnalysis(a);
    emit analysisShown();
    const ReportAction waiting = std::exchange(waitingReport, ReportAction::None);
    if (waiting != ReportAction::None)
        runReportAction(waiting);
}

void ExamStudioPage::onPrintAnalysisReport()
{
    actOnAnalysis(ReportAction::Preview);
}

void ExamStudioPage::onExportAnalysisPdf()
{
    actOnAnalysis(ReportAction::SavePdf);
}

void ExamStudioPage::actOnAnalysis(ReportAction action)
{
    if (analysisRunning) {
        waitingReport = action;
        return;
    }
    if (!analysisEverShown) {
        waitingReport = action;
        runCohortAnalysis();
        return;
    }
    runReportAction(action);
}

void ExamStudioPage::runReportAction(ReportAction action)
{
    // A report of a term without marks would print figures of nothing.
    if (lastAnalysis.assessmentCount == 0) {
        Prompt::information(this, QStringLiteral("No Marks Yet"),
            QStringLiteral("No marks for %1 yet: there is no analysis to print.").arg(lastAnalysis.term));
        return;
    }
    if (action == ReportAction::Preview) {
        ExamAnalyzerEngine::previewAnalysisReport(this, lastAnalysis);
        return;
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Save Exam Analysis Report"),
        QStringLiteral("Exam_Analysis_Report.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (ExamAnalyzerEngine::exportAnalysisPdf(lastAnalysis, path, &error))
        Prompt::information(this, QStringLiteral("Report Saved"), QStringLiteral("Saved:\n%1").arg(path));
    else
        Prompt::critical(this, QStringLiteral("Could not save"), error);
}

} // namespace orvanta
