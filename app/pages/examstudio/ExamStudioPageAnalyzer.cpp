// The analyzer tab: the cohort analysis of a class or the whole school, its cards and tables,
// and the analysis report.
#include "app/pages/examstudio/ExamStudioPage.h"

#include "app/pages/examstudio/ExamStudioPageParts.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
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
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanta {

using namespace ExamStudioParts;

namespace {

QString analyzerFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QTableWidgetItem *analyzerGradeItem(const QString &grade, const QString &colour)
{
    QTableWidgetItem *item = studioTableItem(grade, Qt::AlignCenter);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    const QColor foreground(colour);
    if (foreground.isValid())
        item->setForeground(foreground);
    return item;
}

void stretchAnalyzerColumns(QTableWidget *table, const QList<int> &stretched)
{
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int column : stretched)
        header->setSectionResizeMode(column, QHeaderView::Stretch);
}

} // namespace

QWidget *ExamStudioPage::buildAnalyzerTab()
{
    auto *tab = new QWidget(this);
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

    auto *splitter = new QSplitter(Qt::Vertical, tab);
    areaTable = new QTableWidget(0, 9, splitter);
    areaTable->setObjectName(QStringLiteral("areaTable"));
    areaTable->setHorizontalHeaderLabels({QStringLiteral("Rank"), QStringLiteral("Learning Area"),
        QStringLiteral("Mean %"), QStringLiteral("Rubric"), QStringLiteral("EE"), QStringLiteral("ME"),
        QStringLiteral("AE"), QStringLiteral("BE"), QStringLiteral("Teaching Recommendation")});
    learnerTable = new QTableWidget(0, 7, splitter);
    learnerTable->setObjectName(QStringLiteral("learnerTable"));
    learnerTable->setHorizontalHeaderLabels({QStringLiteral("Rank"), QStringLiteral("Learner"),
        QStringLiteral("Adm No"), QStringLiteral("Mean %"), QStringLiteral("Rubric"),
        QStringLiteral("Weakest Area"), QStringLiteral("Support Plan")});
    prepareStudioTable(areaTable);
    prepareStudioTable(learnerTable);
    stretchAnalyzerColumns(areaTable, {1, 8});
    stretchAnalyzerColumns(learnerTable, {1, 5, 6});
    splitter->addWidget(areaTable);
    splitter->addWidget(learnerTable);
    layout->addWidget(splitter, 1);
    return tab;
}

void ExamStudioPage::runCohortAnalysis()
{
    analysisPending = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const double target = targetMeanSpin->value();
    const QString term = analysisTermCombo->currentText();
    const QString className = analysisClassCombo->currentData().toString();
    lastAnalysis = ExamAnalyzerEngine::instance().analyzeCohort(className, term, target);
    QApplication::restoreOverrideCursor();

    const ExamCohortAnalysis &a = lastAnalysis;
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

    const int centre = Qt::AlignCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    areaTable->setRowCount(int(a.learningAreas.size()));
    for (int row = 0; row < a.learningAreas.size(); ++row) {
        const SubjectExamAnalysis &s = a.learningAreas.at(row);
        areaTable->setItem(row, 0, studioTableItem(QStringLiteral("#%1").arg(s.rank), centre));
        areaTable->setItem(row, 1, studioTableItem(s.learningArea, left));
        areaTable->setItem(
            row, 2, studioTableItem(QStringLiteral("%1%").arg(analyzerFixed(s.meanScore, 1)), centre));
        areaTable->setItem(row, 3, analyzerGradeItem(s.grade, s.gradeColour));
        areaTable->setItem(row, 4, studioTableItem(displayNumber(s.eeCount), centre));
        areaTable->setItem(row, 5, studioTableItem(displayNumber(s.meCount), centre));
        areaTable->setItem(row, 6, studioTableItem(displayNumber(s.aeCount), centre));
        areaTable->setItem(row, 7, studioTableItem(displayNumber(s.beCount), centre));
        areaTable->setItem(row, 8, studioTableItem(s.recommendation, left));
    }
    learnerTable->setRowCount(int(a.learners.size()));
    for (int row = 0; row < a.learners.size(); ++row) {
        const StudentExamInsight &l = a.learners.at(row);
        learnerTable->setItem(row, 0, studioTableItem(QStringLiteral("#%1").arg(l.rank), centre));
        learnerTable->setItem(row, 1, studioTableItem(l.fullName, left));
        learnerTable->setItem(row, 2, studioTableItem(l.admissionNo, centre));
        learnerTable->setItem(
            row, 3, studioTableItem(QStringLiteral("%1%").arg(analyzerFixed(l.meanScore, 1)), centre));
        learnerTable->setItem(row, 4, analyzerGradeItem(l.grade, l.gradeColour));
        learnerTable->setItem(row, 5,
            studioTableItem(
                QStringLiteral("%1 (%2%)").arg(l.weakestArea, analyzerFixed(l.lowestScore, 0)), left));
        learnerTable->setItem(row, 6, studioTableItem(l.supportPlan, left));
    }
    areaTable->resizeRowsToContents();
    learnerTable->resizeRowsToContents();
}

void ExamStudioPage::onPrintAnalysisReport()
{
    if (lastAnalysis.assessmentCount == 0)
        runCohortAnalysis();
    ExamAnalyzerEngine::previewAnalysisReport(this, lastAnalysis);
}

void ExamStudioPage::onExportAnalysisPdf()
{
    if (lastAnalysis.assessmentCount == 0)
        runCohortAnalysis();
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
