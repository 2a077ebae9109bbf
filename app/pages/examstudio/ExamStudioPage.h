#pragma once

#include "core/database/ChangedSinceRead.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/engines/ExamStudioRecords.h"
#include "core/records/AcademicRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTableWidget;
class QThread;

namespace orvanta {

class ExamAnalysisTableModel;
class ExamPaperPreviewCanvas;

// Page 11 of the main window: the cohort analysis of a class or the whole school, the question
// paper builder with its saved papers, and the AI keys the builder drafts papers with.
class ExamStudioPage : public QWidget
{
    Q_OBJECT

public:
    explicit ExamStudioPage(QWidget *parent = nullptr);
    ~ExamStudioPage() override;

    void refreshAll();
    // Takes the colours of the theme in use without reading anything again:
    // the figure cards are the page's only part coloured by the theme (the
    // analysis, the papers and the keys look alike in both), so a switch
    // restyles those and reloads nothing.
    void applyTheme();
    void showAnalyzerTab();
    void showPaperBuilderTab();
    void showAiKeysTab();
    // Whether an analysis is being read off the window's thread right now.
    bool isAnalysing() const { return analysisRunning; }

signals:
    // The cards and tables show the analysis of the latest request.
    void analysisShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void runCohortAnalysis();
    void onPrintAnalysisReport();
    void onExportAnalysisPdf();

    void updateExamPreviewAndLatex();
    void onGenerateExamWithAi();
    void onAddManualQuestion();
    void onEditSelectedQuestion();
    void onRemoveSelectedQuestion();
    void onExportQuestionPaperPdf();
    void onExportMarkingSchemePdf();
    void onPrintExamPaper();
    void onCompileLatexExamPdf();

    void onSavePaperToRepository();
    void onLoadSavedPaper();
    void onDeleteSavedPaper();

    void onSaveUniversalAiKey();
    void onSavePersonalAiKey();
    void onTeacherAccountSelectionChanged();

private:
    void buildAnalyzerTab(QScrollArea *scroll);
    // The analysis read on the window's thread at once (for the report,
    // which needs it now, or a school that is not a file).
    void analyseNow();
    void showAnalysisFigures(const ExamCohortAnalysis &a);
    void showAnalysis(const ExamCohortAnalysis &analysis);
    // What the report's Print Preview and Save as PDF do with the analysis
    // shown.
    enum class ReportAction { None, Preview, SavePdf };
    // The report acts on the analysis of the cards: while one is on its way
    // the action waits for it instead of reading the marks a second time on
    // the window's thread; with none shown yet one is asked for first.
    void actOnAnalysis(ReportAction action);
    void runReportAction(ReportAction action);
    void buildBuilderTab(QScrollArea *scroll);
    void buildAiKeysTab(QScrollArea *scroll);
    void fillAiKeysTab();
    void updateAiKeyStatus();
    void fillQuestionTable();
    void openQuestionDialog(int row);
    void reloadSavedPapers();
    void exportPaperPdf(bool markingScheme);
    void warnQuestionsLeftOff(bool markingScheme);
    void setGenerating(bool generating);

    int m_styledDark = -1;       // the theme the figure cards were styled for
    int m_paperGradeUserId = -1; // the signed-in user the builder's class was set for; -1: none yet
    QComboBox *analysisClassCombo = nullptr;
    QComboBox *analysisTermCombo = nullptr;
    QDoubleSpinBox *targetMeanSpin = nullptr;
    QLabel *meanKpiLabel = nullptr;
    QLabel *spreadKpiLabel = nullptr;
    QLabel *masteryKpiLabel = nullptr;
    QLabel *targetKpiLabel = nullptr;
    QLabel *genderKpiLabel = nullptr;
    QTableView *areaTable = nullptr;
    QTableView *learnerTable = nullptr;
    ExamAnalysisTableModel *areaModel = nullptr;
    ExamAnalysisTableModel *learnerModel = nullptr;
    QWidget *analysisProgressRow = nullptr;
    QLabel *analysisProgressLabel = nullptr;
    QLabel *analysisEmptyLabel = nullptr;
    ExamCohortAnalysis lastAnalysis;
    // Each request gets the next number; a result that arrives after a newer
    // request was made is dropped, so the cards never show an older class.
    int analysisRequest = 0;
    bool analysisRunning = false;
    // The report action asked for while the analysis was on its way (the
    // latest one asked).
    ReportAction waitingReport = ReportAction::None;
    // Whether the cards show an analysis yet (one without marks included).
    bool analysisEverShown = false;
    // The readers still running; the page waits for them when it goes, since
    // a thread must not be destroyed while it runs.
    QList<QThread *> analysisThreads;

    QLabel *aiStatusBanner = nullptr;
    QComboBox *savedPaperCombo = nullptr;
    QComboBox *paperGradeCombo = nullptr;
    QComboBox *paperAreaCombo = nullptr;
    QLineEdit *paperTitleEdit = nullptr;
    QLineEdit *paperFocusEdit = nullptr;
    QComboBox *paperLevelCombo = nullptr;
    QSpinBox *questionCountSpin = nullptr;
    QCheckBox *showSchemeCheck = nullptr;
    QTableWidget *questionTable = nullptr;
    ExamPaperPreviewCanvas *paperPreview = nullptr;
    QPlainTextEdit *latexSourceView = nullptr;
    ExamPaperData currentPaper;
    int loadedPaperId = 0;
    // The paper loaded from the repository as read, and as this page gives
    // it back untouched: a save of it writes only what the user changed.
    std::optional<FormRead<ExamPaperRecord>> loadedPaperRead;
    // The paper as the page holds it now.
    ExamPaperRecord paperAsEntered() const;

    QComboBox *schoolProviderCombo = nullptr;
    QLineEdit *schoolKeyEdit = nullptr;
    QLineEdit *schoolModelEdit = nullptr;
    QCheckBox *allowTeachersCheck = nullptr;
    QComboBox *teacherAccountCombo = nullptr;
    QComboBox *personalProviderCombo = nullptr;
    QLineEdit *personalKeyEdit = nullptr;
    QLineEdit *personalModelEdit = nullptr;
    QCheckBox *preferPersonalCheck = nullptr;
    QLabel *aiKeyStatusLabel = nullptr;
    // What each AI key form read when it was last filled, field by field
    // where it still showed what it read before (a field the user changed
    // keeps what it read then): a save writes only what the user changed.
    ExamAnalyzerEngine::AiKeyRead schoolAiRead;
    ExamAnalyzerEngine::AiKeyRead personalAiRead;
    bool schoolAiReadTaken = false;
    // The account whose personal key `personalAiRead` is; empty: none read.
    QString personalAiReadAccount;
    void showSchoolAiKey(const AiKeyConfiguration &profile, bool keyShown);

    QGridLayout *kpiGrid = nullptr;
    int kpiColumns = 5;
    QList<QFrame *> kpiCards;
    QSplitter *builderSplitter = nullptr;
    QTabWidget *tabs = nullptr;

    // The builder's buttons that act on the paper; off while a generation waits for its
    // service, since the returned paper replaces whatever they would change meanwhile.
    QList<QPushButton *> paperActionButtons;
    int generationsRunning = 0;
    // A refresh found no analysed marks while the page was hidden: the analysis runs when the
    // page is shown, so building the page stays quick.
    bool analysisPending = false;
};

} // namespace orvanta
