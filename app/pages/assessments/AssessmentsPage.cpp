// The assessments page: its widgets, the filters and the paged list of
// marks. The score dialog is in AssessmentsPageScores.cpp, report cards in
// AssessmentsPageReportCards.cpp and the assessment tools in
// AssessmentsPageTools.cpp.
#include "app/pages/assessments/AssessmentsPage.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/ActionSteps.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ComboFill.h"
#include "core/ui/EmptyTableHint.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/MoreMenuButton.h"
#include "core/ui/SearchField.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

const ActionSteps::Member kListSlice("assessments.listSlice", ActionSteps::Member::HeldFor::WhatStandsThen,
    "The next learners of the learner filter, or the next part of the count of marks");

// More entries than a tall screen's drop-down shows: the first look is whole.
constexpr qsizetype kFirstFilterEntries = 200;
// Entries appended to the learner filter in one step.
constexpr qsizetype kFilterEntriesAStep = 500;

const QString kStudents = QStringLiteral("students");
const QString kMarks = QStringLiteral("assessments");

// Who the filter was read for, in which school file: another user or file
// reads it again.
QString filterOwner(const UserAccount &user)
{
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4")
        .arg(user.id)
        .arg(user.username, user.role,
            QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName());
}

// A caption and its combo box, the box taking the spare width.
QWidget *captionedCombo(const QString &caption, QComboBox *combo, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(caption, group);
    label->setObjectName(QStringLiteral("FilterCaption"));
    layout->addWidget(label);
    combo->setParent(group);
    layout->addWidget(combo, 1);
    return group;
}

QComboBox *filterCombo(const char *objectName, int minimumChars, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(minimumChars);
    return combo;
}

QTableWidgetItem *numberCell(const QString &text)
{
    QTableWidgetItem *item = tippedItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Points as the table shows them: whole values without decimals, any other
// value with two (8 shows as 8, 6.5 as 6.50).
QString pointsText(double points)
{
    return points == std::floor(points) ? QString::number(points, 'f', 0) : QString::number(points, 'f', 2);
}

} // namespace

AssessmentsPage::AssessmentsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AssessmentsPage"));
    buildLayout();
    refresh();
}

void AssessmentsPage::buildLayout()
{
    // The main window's header names the page: the page's room goes to the
    // marks, at least ten rows of them on a 1024 x 600 screen.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);

    struct Action
    {
        const char *caption;
        const char *objectName;
        const char *buttonClass;
        void (AssessmentsPage::*slot)();
    };
    // What a teacher comes for stands in the tool row; the rarer tools wait
    // in "More".
    const Action actions[] = {
        {"+ Record Assessment", "recordAssessmentButton", nullptr, &AssessmentsPage::onRecordAssessment},
        {"Multi-Paper / SBA Entry", "weightedAssessmentButton", "SecondaryButton",
            &AssessmentsPage::onRecordWeightedAssessment},
        {"Edit Selected", "editAssessmentButton", "SecondaryButton", &AssessmentsPage::onEditAssessment},
        {"Delete", "deleteAssessmentButton", "DangerButton", &AssessmentsPage::onDeleteAssessment},
        {"Print Report Card", "printReportCardButton", "SuccessButton",
            &AssessmentsPage::onPrintSelectedReportCard},
        {"Class Broadsheet", "broadsheetButton", "PrimaryButton", &AssessmentsPage::onOpenBroadsheetDialog},
    };
    const Action moreActions[] = {
        {"Export PDF Report", "exportReportCardButton", nullptr,
            &AssessmentsPage::onCompileSelectedLatexReportCard},
        {"CBC Projects && Portfolios", "projectsButton", nullptr, &AssessmentsPage::onOpenProjectsDialog},
        {"Export Marksheet CSV", "exportMarksheetButton", nullptr, &AssessmentsPage::onExportKnecCbaFile},
        {"Import Marks CSV", "importMarksButton", nullptr, &AssessmentsPage::onImportMarksCsv},
        {"SMS Result Slips", "resultSlipsButton", nullptr, &AssessmentsPage::onSendSmsResultSlips},
    };
    QList<QWidget *> actionButtons;
    for (const Action &action : actions) {
        QPushButton *button = AppTheme::lookButton(QString::fromUtf8(action.caption),
            QString::fromLatin1(action.objectName), action.buttonClass, this);
        connect(button, &QPushButton::clicked, this, action.slot);
        actionButtons << button;
    }
    QToolButton *more = createMoreMenuButton(QStringLiteral("moreActionsButton"), this);
    QMenu *moreMenu = more->menu();
    for (const Action &action : moreActions) {
        // A menu entry shows "&" as a mnemonic mark, as a button does.
        QAction *entry = moreMenu->addAction(QString::fromUtf8(action.caption));
        entry->setObjectName(QString::fromLatin1(action.objectName));
        connect(entry, &QAction::triggered, this, action.slot);
    }
    actionButtons << more;
    editButton = findChild<QPushButton *>(QStringLiteral("editAssessmentButton"));
    deleteButton = findChild<QPushButton *>(QStringLiteral("deleteAssessmentButton"));
    layout->addWidget(AppTheme::createFlowRow(actionButtons, this, 8, 6));

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(
        QStringLiteral("Search by student name, admission no, subject or remarks..."));
    searchEdit->setMinimumWidth(220);
    searchEdit->setClearButtonEnabled(true);

    // A search waits for the typist (or Enter), and Ctrl+F finds it.
    debounceSearch(searchEdit, [this] { onSearchOrFilterChanged(); });
    bindFindShortcut(this, searchEdit);

    gradeFilter = filterCombo("gradeFilter", 8, this);
    gradeFilter->addItem(QStringLiteral("All Grades"));
    gradeFilter->addItems(CurriculumCatalog::instance().activeGradeLevels());
    termFilter = filterCombo("termFilter", 8, this);
    termFilter->addItems({QStringLiteral("All Terms"), QStringLiteral("Term 1"), QStringLiteral("Term 2"),
        QStringLiteral("Term 3")});
    learnerFilter = filterCombo("learnerFilter", 14, this);
    // The box's entries arrive in slices: what looks for a learner in it
    // (its list, its completer) waits for the rest.
    learnerFilter->installEventFilter(this);
    learnerFilter->addItem(QStringLiteral("All Learners"), 0);
    // Thousands of learners: the user types part of a name or admission
    // number and picks from the matches. Text that names nobody filters
    // nothing: the box shows its current choice again.
    learnerFilter->setEditable(true);
    learnerFilter->lineEdit()->installEventFilter(this);
    // One line per learner: the list measures one entry, not thousands, on
    // every change of font or style.
    if (auto *list = qobject_cast<QListView *>(learnerFilter->view()))
        list->setUniformItemSizes(true);
    learnerFilter->setInsertPolicy(QComboBox::NoInsert);
    learnerFilter->completer()->setCompletionMode(QCompleter::PopupCompletion);
    learnerFilter->completer()->setFilterMode(Qt::MatchContains);
    learnerFilter->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    connect(learnerFilter->lineEdit(), &QLineEdit::editingFinished, learnerFilter, [this] {
        if (learnerFilter->currentText() != learnerFilter->itemText(learnerFilter->currentIndex()))
            learnerFilter->setEditText(learnerFilter->itemText(learnerFilter->currentIndex()));
    });
    layout->addWidget(
        AppTheme::createFlowRow({searchEdit, captionedCombo(QStringLiteral("Grade:"), gradeFilter, this),
                                    captionedCombo(QStringLiteral("Term:"), termFilter, this),
                                    captionedCombo(QStringLiteral("Learner:"), learnerFilter, this)},
            this, 8, 6));

    // The exam column tells apart the marks of one learner and subject in one
    // term (a CAT, a mid-term, an end-term).
    table = new QTableWidget(0, 9, this);
    table->setObjectName(QStringLiteral("assessmentTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Admission No"), QStringLiteral("Learner Name"),
        QStringLiteral("Grade Level"), QStringLiteral("Learning Area / Subject"), QStringLiteral("Exam"),
        QStringLiteral("Score (%)"), QStringLiteral("Curriculum Grade / Band"),
        QStringLiteral("Points / Rubric"), QStringLiteral("Competency Remarks")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // A long text ends in an ellipsis on its one line (the tool tip shows it whole).
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    QHeaderView *columns = table->horizontalHeader();
    for (int c : {0, 1, 2, 5, 7})
        columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(3, QHeaderView::Interactive);
    columns->setSectionResizeMode(4, QHeaderView::Interactive);
    columns->setSectionResizeMode(6, QHeaderView::Interactive);
    // The remarks take the room left, but never less than their heading:
    // squeezed by the columns before it, a stretched last column read "NCY".
    columns->setSectionResizeMode(8, QHeaderView::Interactive);
    table->setColumnWidth(8, columns->sectionSizeHint(8));
    columns->setStretchLastSection(true);
    for (int c = 0; c < table->columnCount(); ++c) {
        if (QTableWidgetItem *heading = table->horizontalHeaderItem(c))
            heading->setToolTip(heading->text());
    }
    table->setColumnWidth(3, 190);
    table->setColumnWidth(4, 130);
    // Wide enough for the longest band, "Approaching Expectations".
    table->setColumnWidth(6, 250);
    // Rows of one line: room for more marks on a small screen.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(28);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { onEditAssessment(); });
    connect(table, &QTableWidget::itemSelectionChanged, this, &AssessmentsPage::updateRowActions);
    attachEmptyTableHint(table,
        QStringLiteral("No marks to show. Record one with \u201c+ Record Assessment\u201d, or change the "
                       "search and filters."),
        QStringLiteral("assessmentTableEmptyHint"));
    layout->addWidget(table, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // One line: the flow row moves it to a line of its own when the page is
    // too narrow, rather than squeezing it into a column of words.
    statusLabel->setWordWrap(false);
    auto *sizeGroup = new QWidget(this);
    auto *sizeLayout = new QHBoxLayout(sizeGroup);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(6);
    auto *sizeCaption = new QLabel(QStringLiteral("Rows per page:"), sizeGroup);
    sizeCaption->setObjectName(QStringLiteral("PageSizeCaption"));
    sizeLayout->addWidget(sizeCaption);
    pageSizeCombo = new QComboBox(sizeGroup);
    pageSizeCombo->setObjectName(QStringLiteral("pageSizeCombo"));
    pageSizeCombo->addItems(
        {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")});
    pageSizeCombo->setCurrentText(QStringLiteral("20"));
    pageSizeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Wide enough for "100" beside the arrow the style sheet draws.
    pageSizeCombo->setMinimumWidth(100);
    sizeLayout->addWidget(pageSizeCombo);
    firstButton = AppTheme::lookButton(
        QStringLiteral("\u00AB First"), QStringLiteral("firstPageButton"), "SecondaryButton", this);
    prevButton = AppTheme::lookButton(
        QStringLiteral("\u2039 Prev"), QStringLiteral("prevPageButton"), "SecondaryButton", this);
    nextButton = AppTheme::lookButton(
        QStringLiteral("Next \u203A"), QStringLiteral("nextPageButton"), "SecondaryButton", this);
    lastButton = AppTheme::lookButton(
        QStringLiteral("Last \u00BB"), QStringLiteral("lastPageButton"), "SecondaryButton", this);
    pageLabel = new QLabel(QStringLiteral("Page 1 of 1"), this);
    pageLabel->setObjectName(QStringLiteral("pageLabel"));
    layout->addWidget(AppTheme::createFlowRow(
        {statusLabel, sizeGroup, firstButton, prevButton, pageLabel, nextButton, lastButton}, this, 8, 6));

    connect(gradeFilter, &QComboBox::currentTextChanged, this, &AssessmentsPage::onSearchOrFilterChanged);
    connect(termFilter, &QComboBox::currentTextChanged, this, &AssessmentsPage::onSearchOrFilterChanged);
    connect(learnerFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        m_learnerId = learnerFilter->currentData().toInt();
        onSearchOrFilterChanged();
    });
    connect(pageSizeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &AssessmentsPage::onPageSizeChanged);
    connect(firstButton, &QPushButton::clicked, this, &AssessmentsPage::onFirstPage);
    connect(prevButton, &QPushButton::clicked, this, &AssessmentsPage::onPrevPage);
    connect(nextButton, &QPushButton::clicked, this, &AssessmentsPage::onNextPage);
    connect(lastButton, &QPushButton::clicked, this, &AssessmentsPage::onLastPage);
}

// The page's own colours follow the theme; the main window refreshes every
// page after switching it.
void AssessmentsPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const auto themed = [dark](const char *light, const char *darkColour) {
        return QString::fromLatin1(dark ? darkColour : light);
    };
    statusLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(themed("#64748b", "#94a3b8")));
    findChild<QLabel *>(QStringLiteral("PageSizeCaption"))
        ->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                            .arg(themed("#64748b", "#94a3b8")));
    pageLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700; padding: 0 8px;").arg(themed("#0f172a", "#f8fafc")));
}

void AssessmentsPage::applyTheme()
{
    applyThemeStyles();
}

const QSet<QString> &AssessmentsPage::readTables()
{
    // The marks with their learners, the school's settings (its term and
    // curricula), and what a teacher's scope is worked out from (the staff
    // record, the classes kept and the lessons taught).
    static const QSet<QString> tables{kMarks, kStudents, QStringLiteral("school_settings"),
        QStringLiteral("staff"), QStringLiteral("classes_and_streams"), QStringLiteral("timetable_entries")};
    return tables;
}

void AssessmentsPage::refresh()
{
    applyThemeStyles();
    rebuildLearnerFilter();
    reloadRows();
}

void AssessmentsPage::rebuildLearnerFilter()
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    // The learners a user may see change only with a write to what they
    // are read from: a reload for marks written keeps the box as it is.
    QSet<QString> learnerTables = readTables();
    learnerTables.remove(kMarks);
    TableActivity &activity = TableActivity::instance();
    if (!m_filterOwner.isEmpty() && m_filterOwner == filterOwner(user)
        && !activity.writtenSince(learnerTables, m_filterReadAt))
        return;
    m_filterOwner = filterOwner(user);
    m_filterReadAt = activity.now();
    // Names and numbers only: the balances of thousands of learners are not
    // wanted here.
    const QList<StudentRecord> learners = db.learnerIdentitiesForUser(user);
    m_filterEntries.clear();
    m_filterEntries.reserve(learners.size());
    qsizetype chosenAt = -1;
    for (const StudentRecord &learner : learners) {
        if (m_learnerId > 0 && learner.id == m_learnerId)
            chosenAt = m_filterEntries.size();
        m_filterEntries.append(
            {QStringLiteral("%1 (%2)").arg(learner.fullName, learner.admissionNo), learner.id});
    }
    // A learner no longer listed (removed, or out of the user's sight) no
    // longer filters the marks.
    if (chosenAt < 0)
        m_learnerId = 0;
    const QSignalBlocker blocker(learnerFilter);
    learnerFilter->clear();
    learnerFilter->addItem(QStringLiteral("All Learners"), 0);
    m_nextFilterEntry = 0;
    // The first screenful now, and the chosen learner with it; the rest in
    // slices.
    appendFilterEntries(qMax(kFirstFilterEntries, chosenAt + 1));
    learnerFilter->setCurrentIndex(chosenAt < 0 ? 0 : int(chosenAt) + 1);
}

void AssessmentsPage::appendFilterEntries(qsizetype upTo)
{
    upTo = qMin(upTo, m_filterEntries.size());
    if (m_nextFilterEntry >= upTo)
        return;
    const QSignalBlocker blocker(learnerFilter);
    appendComboEntries(learnerFilter, m_filterEntries.mid(m_nextFilterEntry, upTo - m_nextFilterEntry));
    m_nextFilterEntry = upTo;
}

bool AssessmentsPage::isFilled() const
{
    return m_nextFilterEntry >= m_filterEntries.size() && !m_counting;
}

void AssessmentsPage::finishFill()
{
    while (fillSlice(1000)) { }
}

bool AssessmentsPage::fillSlice(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_nextFilterEntry < m_filterEntries.size()) {
        appendFilterEntries(m_nextFilterEntry + kFilterEntriesAStep);
        if (clock.elapsed() >= budgetMs)
            return true;
    }
    if (m_counting && countSlice(clock, budgetMs))
        return true;
    emit listFilled();
    return false;
}

void AssessmentsPage::finishCount()
{
    QElapsedTimer clock;
    clock.start();
    while (countSlice(clock, 1000))
        clock.restart();
}

bool AssessmentsPage::countSlice(const QElapsedTimer &clock, int budgetMs)
{
    if (!m_counting)
        return false;
    // What a slice reads is the page's declared reads; it runs whichever
    // page is shown, and is no read of that page.
    const TableActivity::Elsewhere notShownPages(TableActivity::instance());
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount &user = m_rowsUser;
    TableActivity &activity = TableActivity::instance();
    // A count begun again this often under writes that do not stop is
    // taken whole in one statement: it ends, and says what stood at one
    // moment, as a statement reads one state of the school.
    constexpr int kMostRestarts = 3;
    while (m_counting) {
        // A write to what the count reads since it began, also one landing
        // between the last two statements: the parts counted may no longer
        // hold together, so it begins again. A count taken whole holds.
        if (m_countRestarts < kMostRestarts && activity.writtenSince(readTables(), m_countSince)) {
            const int restarts = m_countRestarts + 1;
            startCount();
            m_countRestarts = restarts;
            continue;
        }
        if (m_countFrom >= m_countCeiling)
            break;
        const bool whole = m_countRestarts >= kMostRestarts;
        QElapsedTimer statement;
        statement.start();
        const int to
            = whole ? m_countCeiling : int(qMin<qint64>(qint64(m_countFrom) + m_countSpan, m_countCeiling));
        const std::optional<int> part = db.assessmentCountForUser(user, gradeFilter->currentText(),
            termFilter->currentText(), m_learnerId, searchEdit->text(), m_countFrom, to);
        if (!part) {
            // The school cannot be read now: the footer counts what the
            // page shows, and the next refresh counts again.
            m_counting = false;
            m_counted = int(m_pageIndex * m_pageSize + m_pageRows.size());
            break;
        }
        m_counted += *part;
        m_countFrom = to;
        if (whole)
            break;
        // As many learners a statement as a quarter of the slice holds.
        const qint64 took = statement.elapsed();
        if (took * 4 < budgetMs && m_countSpan < (1 << 20))
            m_countSpan *= 2;
        else if (took > budgetMs && m_countSpan > 50)
            m_countSpan /= 2;
        if (clock.elapsed() >= budgetMs && m_countFrom < m_countCeiling)
            return true;
    }
    m_counting = false;
    m_total = m_counted;
    m_pageCount = computedPageCount();
    // Rows removed elsewhere may leave the page the user was on empty: show
    // the last page that exists instead.
    if (m_pageIndex >= m_pageCount) {
        m_pageIndex = qMax(0, m_pageCount - 1);
        loadPageRows();
        refreshTable();
    } else {
        updateFooter();
    }
    return false;
}

void AssessmentsPage::startCount()
{
    // The mark first: a learner written after the ceiling is read is a
    // write after the mark, and begins the count again.
    m_countSince = TableActivity::instance().now();
    const std::optional<int> ceiling = DatabaseManager::instance().learnerIdCeiling();
    m_countFrom = 1;
    m_counted = 0;
    m_countRestarts = 0;
    m_counting = true;
    m_countCeiling = ceiling.value_or(0);
    if (!ceiling)
        m_counted = int(m_pageIndex * m_pageSize + m_pageRows.size());
}

int AssessmentsPage::computedPageCount() const
{
    return qMax(1, (m_total + m_pageSize - 1) / m_pageSize);
}

void AssessmentsPage::reloadRows()
{
    // The page of marks now; how many there are in all is counted in
    // slices, unless the page ends the list.
    loadPageRows();
    const int from = m_pageIndex * m_pageSize;
    m_counting = false;
    if (m_pageRows.size() < m_pageSize && (from == 0 || !m_pageRows.isEmpty())) {
        m_total = from + int(m_pageRows.size());
        m_pageCount = computedPageCount();
    } else {
        startCount();
        // The page the user was on stands until the count says otherwise;
        // one left empty (its marks removed elsewhere) waits for the count
        // to say which page is now the last.
        m_pageCount = m_pageIndex + 1;
        if (m_pageRows.isEmpty())
            finishCount();
    }
    refreshTable();
    if (!isFilled()) {
        if (!m_fill) {
            m_fill = std::make_unique<SlicedFill>(
                kListSlice, this, [this](int budgetMs) { return fillSlice(budgetMs); });
        }
        m_fill->schedule();
    }
}

void AssessmentsPage::loadPageRows()
{
    m_rowsUser = DatabaseManager::instance().currentUser();
    m_pageRows = DatabaseManager::instance().assessmentPageForUser(m_rowsUser, gradeFilter->currentText(),
        termFilter->currentText(), m_learnerId, searchEdit->text(), m_pageSize, m_pageIndex * m_pageSize);
}

void AssessmentsPage::refreshTable()
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    // The mark chosen stays chosen by its own id, and the list where it was
    // scrolled; a mark no longer shown leaves nothing chosen (Print Report
    // Card opened the card of the learner that took its row).
    KeptChoice kept(table);
    TableFill tableFill(table);
    table->clearSelection();
    table->setCurrentItem(nullptr);
    table->clearContents();
    table->setRowCount(int(m_pageRows.size()));
    for (int row = 0; row < m_pageRows.size(); ++row) {
        const AssessmentRecord &mark = m_pageRows.at(row);
        const QString curriculumId = catalog.resolveCurriculumId(mark.curriculumId, mark.gradeLevel);
        const CurriculumDefinition curriculum = catalog.curriculumDefinition(curriculumId);
        const CurriculumGradeResult band = catalog.gradeForScore(mark.score, curriculumId);
        QTableWidgetItem *admission = tippedItem(mark.admissionNo);
        admission->setData(KeptChoice::KeyRole, mark.id);
        table->setItem(row, 0, admission);
        table->setItem(row, 1, tippedItem(mark.fullName));
        table->setItem(row, 2, tippedItem(mark.gradeLevel));
        table->setItem(row, 3, tippedItem(mark.subject));
        table->setItem(row, 4, tippedItem(mark.examType));
        table->setItem(row, 5, numberCell(QStringLiteral("%1%").arg(QString::number(mark.score, 'f', 1))));
        QTableWidgetItem *bandItem = tippedItem(
            QStringLiteral("[%1] %2 \u2014 %3").arg(curriculum.shortName, band.grade, band.label));
        bandItem->setForeground(QBrush(QColor(band.colour)));
        table->setItem(row, 6, bandItem);
        table->setItem(row, 7, numberCell(pointsText(band.points)));
        table->setItem(row, 8, tippedItem(mark.teacherRemarks));
    }
    tableFill.finish();
    kept.restore();
    // The page's first fill opens on its first mark; a later one (another
    // page of marks, a reload after the mark chosen was deleted) chooses
    // nothing nobody chose.
    if (KeptChoice::firstFill(table) && !m_pageRows.isEmpty())
        table->selectRow(0);
    updateRowActions();
    updateFooter();
}

void AssessmentsPage::updateFooter()
{
    const int start = m_pageIndex * m_pageSize;
    const int end = start + int(m_pageRows.size());
    if (m_counting) {
        statusLabel->setText(QStringLiteral("Showing %1 to %2 of \u2026 (counting)")
                                 .arg(displayNumber(start + 1), displayNumber(end)));
        pageLabel->setText(QStringLiteral("Page %1 of \u2026").arg(displayNumber(m_pageIndex + 1)));
    } else {
        statusLabel->setText(m_total > 0
                ? QStringLiteral("Showing %1 to %2 of %3")
                      .arg(displayNumber(start + 1), displayNumber(end),
                          displayCount(m_total, QStringLiteral("assessment"), QStringLiteral("assessments")))
                : QStringLiteral("No assessments found matching criteria"));
        pageLabel->setText(
            QStringLiteral("Page %1 of %2").arg(displayNumber(m_pageIndex + 1), displayNumber(m_pageCount)));
    }
    // While the marks are counted, a full page may have more after it.
    const bool more = m_counting ? m_pageRows.size() >= m_pageSize : m_pageIndex < m_pageCount - 1;
    firstButton->setEnabled(m_pageIndex > 0);
    prevButton->setEnabled(m_pageIndex > 0);
    nextButton->setEnabled(more);
    lastButton->setEnabled(more);
}

void AssessmentsPage::goToPage(int page)
{
    // Paging goes by the whole count.
    finishCount();
    if (page < 0 || page >= m_pageCount)
        return;
    m_pageIndex = page;
    loadPageRows();
    refreshTable();
}

void AssessmentsPage::updateRowActions()
{
    const bool chosen = selectedAssessment(nullptr);
    editButton->setEnabled(chosen);
    deleteButton->setEnabled(chosen);
}

void AssessmentsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The user who opens the marks usually looks for someone's.
    searchEdit->setFocus(Qt::OtherFocusReason);
}

bool AssessmentsPage::selectedAssessment(AssessmentRecord *out) const
{
    const int row = table->currentRow();
    if (row < 0 || row >= m_pageRows.size() || !table->selectionModel()->isRowSelected(row, QModelIndex()))
        return false;
    if (out)
        *out = m_pageRows.at(row);
    return true;
}

void AssessmentsPage::onSearchOrFilterChanged()
{
    // The learner filter is rebuilt by refresh, not at every keystroke: the
    // learners a user may see do not change with the search.
    m_pageIndex = 0;
    reloadRows();
}

void AssessmentsPage::onPageSizeChanged(int)
{
    const int size = pageSizeCombo->currentText().toInt();
    m_pageSize = size > 0 ? size : 20;
    m_pageIndex = 0;
    if (!m_counting)
        m_pageCount = computedPageCount();
    loadPageRows();
    refreshTable();
}

void AssessmentsPage::onFirstPage()
{
    goToPage(0);
}

void AssessmentsPage::onPrevPage()
{
    goToPage(m_pageIndex - 1);
}

void AssessmentsPage::onNextPage()
{
    goToPage(m_pageIndex + 1);
}

void AssessmentsPage::onLastPage()
{
    finishCount();
    goToPage(m_pageCount - 1);
}

bool AssessmentsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Looking for a learner in the box (its list opened, a name typed)
    // looks among every learner.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        && m_nextFilterEntry < m_filterEntries.size())
        appendFilterEntries(m_filterEntries.size());
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanta
