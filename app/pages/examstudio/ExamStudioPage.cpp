/*
 * Hosts the three exam studio tabs, keeps their choices current and arranges them for the page's
 * width. The constructor builds the tabs and then calls refreshAll, which refills the combo boxes
 * from the database, or from the curriculum catalogue where the database has nothing, before
 * updating what is shown. The cohort analysis is put off while the page is hidden: refreshAll
 * marks it pending and showEvent starts it. The helpers at the top create and style the tables,
 * cards and field rows.
 */
#include "app/pages/examstudio/ExamStudioPage.h"

#include "app/pages/common/TabPages.h"
#include "app/pages/examstudio/ExamPaperPreviewCanvas.h"
#include "app/pages/examstudio/ExamStudioPageParts.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace orvanta {

namespace ExamStudioParts {

// The tool tip repeats the text, so a cell cut short by its column can still be read whole.
QTableWidgetItem *studioTableItem(const QString &text, int alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::Alignment(alignment));
    item->setToolTip(text);
    return item;
}

// Text wraps and is never shortened with dots, so the rows must size themselves to their contents;
// without that, wrapped lines would be cut off.
void prepareStudioTable(QTableWidget *table)
{
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The parent owns the card and the card its labels. The value shows a dash until the caller fills
// it through `valueLabel`, which may be null if the label is not needed.
QFrame *studioKpiCard(QWidget *parent, const QString &title, const QString &colour, QLabel **valueLabel)
{
    auto *card = new QFrame(parent);
    card->setProperty("kpiAccent", colour);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setProperty("kpiPart", QStringLiteral("title"));
    titleLabel->setWordWrap(true);
    auto *value = new QLabel(QStringLiteral("\u2014"), card);
    value->setProperty("kpiPart", QStringLiteral("value"));
    value->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addWidget(value);
    // Styling comes last because it reads the kpiAccent and kpiPart properties set above.
    styleStudioKpiCard(card);
    if (valueLabel)
        *valueLabel = value;
    return card;
}

// Works from the card's properties alone, so it can run again after each change of theme. Labels
// without a kpiPart of title or value are left as they are.
void styleStudioKpiCard(QFrame *card)
{
    // The card's ground and texts come from the theme in use: a white card
    // stayed white in the dark theme.
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    // The leading dot limits the rule to plain QFrame objects. QLabel derives from QFrame, and
    // without the dot the labels would match the card's border rule too.
    card->setStyleSheet(
        QStringLiteral(".QFrame { background: %1; border: 1px solid %2; "
                       "border-left: 5px solid %3; border-radius: 8px; }")
            .arg(colours.card, AppTheme::isDarkMode() ? QStringLiteral("#334155") : QStringLiteral("#cbd5e1"),
                card->property("kpiAccent").toString()));
    const QList<QLabel *> labels = card->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QString part = label->property("kpiPart").toString();
        if (part == QLatin1String("title"))
            label->setStyleSheet(
                QStringLiteral("font-size: 10px; font-weight: 800; color: %1; border: none;")
                    .arg(AppTheme::isDarkMode() ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b")));
        else if (part == QLatin1String("value"))
            label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 800; color: %1; border: none;")
                                     .arg(colours.heading));
    }
}

QWidget *studioFieldRow(QWidget *parent, const QString &labelText, QWidget *field)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(labelText, row), 0);
    // The layout makes the field a child of the row, so it is destroyed with the row. The stretch
    // of 1 gives it all the width the label leaves.
    layout->addWidget(field, 1);
    return row;
}

} // namespace ExamStudioParts

ExamStudioPage::ExamStudioPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ExamStudioPage"));
    auto *layout = new QVBoxLayout(this);
    // The main window's header names the page; the room goes to the tabs.
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("examStudioTabs"));
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs, 1);

    // The order of these calls sets the tab indexes 0, 1 and 2 that the show...Tab methods use.
    buildAnalyzerTab(placedTabPage<QScrollArea>(tabs, QStringLiteral("Exam Analyzer")));
    buildBuilderTab(placedTabPage<QScrollArea>(tabs, QStringLiteral("Question Paper Builder")));
    buildAiKeysTab(placedTabPage<QScrollArea>(tabs, QStringLiteral("AI Key Configuration")));

    // Runs after the tabs are built, since it fills their widgets. The page is not visible yet, so
    // an analysis asked for here waits for showEvent.
    refreshAll();
    tabs->setCurrentIndex(0);
}

ExamStudioPage::~ExamStudioPage()
{
    // A reader still running finishes on its own connection; its result has
    // nowhere to go, but its thread must end before it is destroyed.
    for (QThread *reader : std::as_const(analysisThreads)) {
        // Blocks until the thread has ended, so closing the page can take as long as the read
        // still needs. Destroying a QThread that is still running would abort the program.
        reader->wait();
        delete reader;
    }
}

// Restyles the cards only if the theme differs from the one they were last styled for, which makes
// it cheap to call on every refresh.
void ExamStudioPage::applyTheme()
{
    const int dark = int(AppTheme::isDarkMode());
    if (m_styledDark == dark)
        return;
    m_styledDark = dark;
    for (QFrame *card : std::as_const(kpiCards))
        ExamStudioParts::styleStudioKpiCard(card);
}

// Can be called repeatedly: each combo box's choice is read before it is cleared and put back if
// it is still offered.
void ExamStudioPage::refreshAll()
{
    // The figure cards follow a change of theme.
    applyTheme();
    QStringList grades = DatabaseManager::instance().gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();

    if (analysisClassCombo) {
        // Signals stay blocked until the end of this block, so clearing and refilling the list is
        // not taken for a choice by the user.
        const QSignalBlocker blocker(analysisClassCombo);
        const QString remembered = analysisClassCombo->currentData().toString();
        analysisClassCombo->clear();
        analysisClassCombo->addItem(QStringLiteral("All Classes / Whole School"), QString());
        for (const QString &grade : grades)
            analysisClassCombo->addItem(grade, grade);
        // Matches on the item data, not the label. If the remembered class is gone, nothing
        // matches and the first entry, the whole school, stays selected.
        for (int i = 0; i < analysisClassCombo->count(); ++i) {
            if (analysisClassCombo->itemData(i).toString() == remembered) {
                analysisClassCombo->setCurrentIndex(i);
                break;
            }
        }
    }
    if (paperGradeCombo) {
        const QSignalBlocker blocker(paperGradeCombo);
        QString remembered = paperGradeCombo->currentText();
        // A teacher's first paper is for her own class (else a grade she
        // teaches), not the first grade of the school; after a switch of
        // user the builder starts again for the one now signed in, not on
        // the class the previous user left.
        DatabaseManager &db = DatabaseManager::instance();
        const UserAccount user = db.currentUser();
        if (m_paperGradeUserId != user.id) {
            // Noted at once, so later refreshes for the same user keep the grade picked in the
            // builder instead of jumping back to the teacher's own.
            m_paperGradeUserId = user.id;
            const TeacherScope scope = db.teacherScopeFor(user);
            // value(0) gives an empty string when the list of grades is empty, where at(0) would
            // fail. A user without a scope, or with no grade in it, starts on the first grade of
            // the list.
            const QString own = !scope.classGrade.isEmpty() ? scope.classGrade : scope.grades.value(0);
            remembered = scope.scoped && !own.isEmpty() ? own : QString();
        }
        paperGradeCombo->clear();
        paperGradeCombo->addItems(grades);
        if (!remembered.isEmpty())
            paperGradeCombo->setCurrentText(remembered);
    }
    if (paperAreaCombo) {
        QStringList subjects = DatabaseManager::instance().activeSubjectNames(QString());
        if (subjects.isEmpty())
            subjects = CurriculumCatalog::instance().activeSubjects();
        const QSignalBlocker blocker(paperAreaCombo);
        const QString remembered = paperAreaCombo->currentText();
        paperAreaCombo->clear();
        paperAreaCombo->addItems(subjects);
        if (!remembered.isEmpty())
            paperAreaCombo->setCurrentText(remembered);
    }

    fillAiKeysTab();

    // The refilled combo boxes announced nothing, so the saved papers, the questions and the
    // preview are brought up to date by direct calls, after the choices are in place.
    reloadSavedPapers();
    fillQuestionTable();
    updateExamPreviewAndLatex();

    // An analysis that already holds assessments is not repeated by a refresh, and a second one is
    // not started while one is running.
    if (lastAnalysis.assessmentCount == 0 && !analysisRunning) {
        analysisPending = true;
        if (isVisible())
            runCohortAnalysis();
    }
}

void ExamStudioPage::showAnalyzerTab()
{
    if (tabs)
        tabs->setCurrentIndex(0);
}

void ExamStudioPage::showPaperBuilderTab()
{
    if (tabs)
        tabs->setCurrentIndex(1);
}

void ExamStudioPage::showAiKeysTab()
{
    if (tabs)
        tabs->setCurrentIndex(2);
}

void ExamStudioPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Picks up the analysis that refreshAll left pending while the page was hidden.
    if (analysisPending)
        runCohortAnalysis();
}

void ExamStudioPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    if (kpiGrid && !kpiCards.isEmpty()) {
        // Five columns from 1040 pixels, three from 680 to 1039, two below 680. The cards are laid
        // out again only when this number changes, not on every pixel of a resize.
        const int columns = width > 1039 ? 5 : (width < 680 ? 2 : 3);
        if (columns != kpiColumns) {
            kpiColumns = columns;
            for (QFrame *card : kpiCards)
                kpiGrid->removeWidget(card);
            // Covers all five possible columns, so that those no longer used lose their stretch
            // and do not keep empty space after going from five to three.
            for (int c = 0; c < 5; ++c)
                kpiGrid->setColumnStretch(c, c < columns ? 1 : 0);
            // Fills row by row: with three columns the fifth card, i = 4, goes to row 1, column 1.
            for (int i = 0; i < kpiCards.size(); ++i)
                kpiGrid->addWidget(kpiCards.at(i), i / columns, i % columns);
        }
    }
    if (builderSplitter) {
        // The builder's parts sit side by side from 860 pixels and are stacked below that.
        const Qt::Orientation orientation = width > 859 ? Qt::Horizontal : Qt::Vertical;
        if (builderSplitter->orientation() != orientation)
            builderSplitter->setOrientation(orientation);
    }
}

} // namespace orvanta
