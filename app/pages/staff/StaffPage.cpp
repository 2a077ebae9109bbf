// The staff page: its four tabs and their widgets. The registers and actions
// of each tab are in StaffPageClasses.cpp, StaffPageSubjects.cpp,
// StaffPageRegistry.cpp and StaffPagePayroll.cpp.
#include "app/pages/staff/StaffPage.h"

#include "app/pages/common/DeferredTabs.h"
#include "app/pages/common/TabPages.h"
#include "app/pages/staff/StaffPageCells.h"
#include "app/pages/staff/StaffPageModels.h"
#include "app/pages/staff/StaffPageRows.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MoreMenuButton.h"
#include "core/ui/SearchField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvanta {

using namespace staffpage;

namespace {

// How registerTable sizes a column. Contents follows the widest cell and Stretch takes the room
// left, so the user can't drag either; Interactive starts at a given width and can be dragged.
enum Resize { Contents, Stretch, Interactive };

// One column of a registerTable. The width comes last and has a default because only Interactive
// columns read it: {"Classroom Venue", Interactive, 140} opens 140 pixels wide, while a Contents
// column names no width.
struct Column
{
    QString header;
    Resize resize;
    int width = 0;
};

// Makes an item-based table with headers and no rows; the reload of its tab fills it. The parent
// owns the table.
QTableWidget *registerTable(const QString &objectName, const QList<Column> &columns, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(columns.size()), parent);
    table->setObjectName(objectName);
    QStringList headers;
    for (const Column &column : columns)
        headers << column.header;
    table->setHorizontalHeaderLabels(headers);
    QHeaderView *header = table->horizontalHeader();
    // No column can be dragged or fitted to less than 60 pixels.
    header->setMinimumSectionSize(60);
    for (int c = 0; c < columns.size(); ++c) {
        const Column &column = columns.at(c);
        if (column.resize == Contents) {
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        } else if (column.resize == Stretch) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            // The mode is set per column, because a width given to a Contents or Stretch column
            // would be overruled by the header's own sizing.
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            header->resizeSection(c, column.width);
        }
    }
    // Whole rows, one at a time: selectedIndex asks whether the full row is selected, which would
    // fail if single cells could be chosen.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    // A click on a header must not reorder the rows, since selectedIndex hands out a plain row
    // number.
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->setMinimumHeight(160);
    return table;
}

// A register of hundreds of rows: a view over its model, its columns sized
// once after each fill (fitRegisterColumns), the last one taking the room
// left.
QTableView *registerView(const QString &objectName, QAbstractItemModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(objectName);
    // Setting the model also gives the view its selection model, so trackSelection can only be
    // called on a view that has been through here.
    view->setModel(model);
    QHeaderView *header = view->horizontalHeader();
    header->setMinimumSectionSize(60);
    // The header measures nothing by itself in this mode, so filling hundreds of rows doesn't cost
    // a width calculation each time; widths stay until the next fit or drag.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->setVisible(false);
    // Fixed rows all take the default height set below, so no row is measured for its contents.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Compact rows: ten and more fit a 600-pixel screen.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 10);
    view->setMinimumHeight(160);
    return view;
}

// The sentence an empty register shows in its place.
QLabel *emptyNote(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("staffEmptyNote", true);
    // The text is shown literally: a "<" or "&" in it is not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    // Hidden, the note takes no room in the layout. The tabs add it with the same stretch as their
    // table, so whichever of the two is shown fills the space.
    label->hide();
    return label;
}

// The secondary actions of a tab, behind one "More" button; each action keeps
// the object name its button had.
QToolButton *moreButton(const QString &objectName, const QList<QAction *> &actions, QWidget *parent)
{
    QToolButton *more = createMoreMenuButton(objectName, parent);
    // The menu doesn't take ownership of the actions; they live as long as the parent given to
    // menuAction, which is the tab.
    more->menu()->addActions(actions);
    return more;
}

// An entry for a "More" menu. Callers connect its triggered signal, where a button would use
// clicked.
QAction *menuAction(const QString &text, const QString &objectName, const QString &toolTip, QObject *parent)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(objectName);
    // With no tool tip set, QAction falls back to its own text, so an empty one is left unset.
    if (!toolTip.isEmpty())
        action->setToolTip(toolTip);
    return action;
}

// The line of totals above a register. It takes rich text, so any plain value put into it has to
// be escaped, or a "<" in it would start a tag.
QLabel *summaryLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("staffSummary", true);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *searchEdit(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    edit->setMinimumWidth(180);
    return edit;
}

// A wide combo holds entries of any length, such as departments; the others hold short fixed
// entries and may size to them.
QComboBox *filterCombo(const QString &objectName, const QStringList &items, bool wide, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    if (wide) {
        // Sized for about ten characters instead of the longest entry, so one long name can't push
        // the search box out of the row.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
    }
    // Adding to an empty combo selects its first item, here the "All ..." entry that stands for no
    // filter. The tabs connect currentIndexChanged only after this, so filling the list starts no
    // reload.
    combo->addItems(items);
    return combo;
}

// Passing the tab to the constructor installs the layout on it, so the builders only add to what
// they get back.
QVBoxLayout *tabLayout(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    return layout;
}

// The search box has the only stretch and takes the spare width. The row itself has no parent
// until the caller adds it to the tab's layout.
QHBoxLayout *filterRow(QLineEdit *search, const QList<QComboBox *> &filters)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(search, 1);
    for (QComboBox *filter : filters)
        row->addWidget(filter, 0);
    return row;
}

} // namespace

// Builds all four tabs without rows, then lets refreshAll style and load them. The order matters:
// the loader and the theme code reach widgets of every tab, so none may run before the last tab is
// built.
StaffPage::StaffPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StaffPage"));
    m_staffRows = std::make_unique<WrittenRows>(QStringLiteral("staff"));
    m_payrollRows = std::make_unique<WrittenRows>(QStringLiteral("staff_payslips"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);

    // The order of the build calls below fixes the tab numbers: 0 classes, 1 subjects, 2 staff, 3
    // payroll. currentSearchField, loadTab and the four show functions use these numbers, so a
    // moved or inserted tab has to be changed there too.
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("staffTabs"));
    tabs->setUsesScrollButtons(true);
    // The tab bar's style follows the theme: the first refresh sets it.
    buildClassesTab(placedTabPage(tabs, QStringLiteral("\U0001F3EB Classes && Streams Hub")));
    buildSubjectsTab(placedTabPage(tabs, QStringLiteral("\U0001F4DA Subjects && Curriculum")));
    buildStaffTab(placedTabPage(tabs, QStringLiteral("Staff && Faculty Registry")));
    buildPayrollTab(placedTabPage(tabs, QStringLiteral("Payroll && Payslips")));
    layout->addWidget(tabs, 1);
    // Every tab stays read (a print or a count reaches a hidden tab's rows);
    // a refresh reads again only the tabs whose tables were written.
    m_tabLoads = std::make_unique<DeferredTabs>(tabs, [this](int tab) { loadTab(tab); });

    // Connected only once the tabs exist, because adding the first page to an empty tab widget
    // already changes the current tab.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { fitStaleColumns(); });

    // Ctrl+F goes to the search box of the tab in view.
    auto *find = new QShortcut(QKeySequence::Find, this);
    // Answers only while the focus is inside this page, so the key stays free for other parts of
    // the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // The payroll tab has no search box; there the shortcut does nothing.
        if (QLineEdit *field = currentSearchField()) {
            field->setFocus(Qt::ShortcutFocusReason);
            // With the old search selected, the next typed letter replaces it.
            field->selectAll();
        }
    });

    refreshAll();
}

StaffPage::~StaffPage()
{
    // The tables announce a last reset while the page's children are
    // deleted, after the page's own members are gone: nothing may answer it.
    for (const auto &[table, actions] : std::as_const(m_selectionActions)) {
        if (!table)
            continue;
        // With no signal and no slot named, this cuts every connection from the model to the page,
        // including the lambdas trackSelection made with the page as context. It has to happen in
        // the destructor body, while the members those lambdas read still exist.
        disconnect(table->model(), nullptr, this, nullptr);
        disconnect(table->selectionModel(), nullptr, this, nullptr);
    }
}

// The search box of the tab in view, or null on the payroll tab; both callers, Ctrl+F and
// showEvent, test for null.
QLineEdit *StaffPage::currentSearchField() const
{
    // Without a tab widget the switch gets -1, which ends in the default branch just as the
    // payroll tab's 3 does.
    switch (tabs ? tabs->currentIndex() : -1) {
    case 0:
        return classSearchEdit;
    case 1:
        return subjectSearchEdit;
    case 2:
        return staffSearchEdit;
    default:
        return nullptr;
    }
}

// Fits the columns of a register whose fill left them stale, but only while it can be seen.
// isVisible is also false for a table on the current tab of a hidden page, so both a tab change
// and showEvent call this; until one finds the table visible, the flag stays set and nothing is
// measured.
void StaffPage::fitStaleColumns()
{
    if (m_staffColumnsStale && staffTable->isVisible()) {
        m_staffColumnsStale = false;
        fitRegisterColumns(staffTable, {{1, 200}, {4, 160}, {5, 220}, {7, 160}});
    }
    if (m_payrollColumnsStale && payrollTable->isVisible()) {
        m_payrollColumnsStale = false;
        fitRegisterColumns(payrollTable, {{1, 190}, {2, 150}});
    }
}

// Qt shows the child widgets before it sends this event, so the table of the current tab already
// counts as visible when the stale columns are fitted.
void StaffPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitStaleColumns();
    if (QLineEdit *field = currentSearchField())
        field->setFocus(Qt::OtherFocusReason);
}

// Builds the tab's widgets and wiring only; its rows come from reloadClassStreams, through
// loadTab(0) or a change of the search or the grade. In button texts "&&" shows as one "&", since
// a single one would mark a shortcut letter.
void StaffPage::buildClassesTab(QWidget *tab)
{
    tab->setObjectName(QStringLiteral("classesTab"));
    QVBoxLayout *layout = tabLayout(tab);
    classSummaryLabel = summaryLabel(QStringLiteral("classSummaryLabel"), tab);
    layout->addWidget(classSummaryLabel);

    QPushButton *add = button(QStringLiteral("+ Add Class && Stream"), QStringLiteral("addClassStreamButton"),
        "PrimaryButton", blueStyle, tab);
    // An action, not a button, since it sits in the "More" menu. It creates streams and needs no
    // selected row, so it is not given to trackSelection.
    QAction *batch
        = menuAction(QStringLiteral("\u26A1 Quick Batch Generator"), QStringLiteral("batchGenerateButton"),
            QStringLiteral("Automatically generate parallel streams (e.g. A, B, C or East, West) across "
                           "multiple grade levels in 1 click"),
            tab);
    QPushButton *edit = button(QStringLiteral("\u270F\uFE0F Edit Stream"),
        QStringLiteral("editClassStreamButton"), "SecondaryButton", QString(), tab);
    QPushButton *remove = button(QStringLiteral("\U0001F5D1\uFE0F Delete Stream"),
        QStringLiteral("deleteClassStreamButton"), "DangerButton", dangerStyle, tab);
    connect(add, &QPushButton::clicked, this, &StaffPage::onAddClassStream);
    connect(batch, &QAction::triggered, this, &StaffPage::onBatchGenerateStreams);
    connect(edit, &QPushButton::clicked, this, &StaffPage::onEditClassStream);
    connect(remove, &QPushButton::clicked, this, &StaffPage::onDeleteClassStream);
    layout->addWidget(AppTheme::createFlowRow(
        {add, edit, remove, moreButton(QStringLiteral("classMoreButton"), {batch}, tab)}, tab, 8, 8));

    classSearchEdit = searchEdit(QStringLiteral("classSearchEdit"),
        QStringLiteral("\U0001F50D Search classes by grade, stream (e.g. Grade 1 A), teacher, room..."), tab);
    gradeFilterCombo = filterCombo(QStringLiteral("gradeFilterCombo"),
        QStringList{QStringLiteral("All Grade Levels")} + CurriculumCatalog::instance().activeGradeLevels(),
        true, tab);
    layout->addLayout(filterRow(classSearchEdit, {gradeFilterCombo}));

    // The last column stretches so the table always fills its width; only the teacher and venue
    // columns can be dragged.
    classStreamTable = registerTable(QStringLiteral("classStreamTable"),
        {{QStringLiteral("Grade / Year Level"), Contents}, {QStringLiteral("Stream Name"), Contents},
            {QStringLiteral("Full Class Code"), Contents}, {QStringLiteral("Curriculum"), Contents},
            {QStringLiteral("Assigned Class Teacher"), Interactive, 210},
            {QStringLiteral("Classroom Venue"), Interactive, 140},
            {QStringLiteral("Capacity & Enrolled"), Contents}, {QStringLiteral("Academic Year"), Stretch}},
        tab);
    layout->addWidget(classStreamTable, 1);
    classEmptyNote = emptyNote(QStringLiteral("classEmptyNote"), tab);
    layout->addWidget(classEmptyNote, 1);
    // Comes after button() has set the styles, because trackSelection copies each button's style
    // sheet, and before the first applyThemeStyles, which replaces it.
    trackSelection(classStreamTable, {edit, remove});

    debounceSearch(classSearchEdit, [this] { reloadClassStreams(); });
    connect(gradeFilterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadClassStreams(); });
    // The double-click goes to the same slot as the Edit button and acts on the row it has just
    // made current.
    connect(classStreamTable, &QTableWidget::doubleClicked, this, &StaffPage::onEditClassStream);
}

// Built like the classes tab, with two filters beside the search box; every change of the three
// runs reloadSubjects.
void StaffPage::buildSubjectsTab(QWidget *tab)
{
    tab->setObjectName(QStringLiteral("subjectsTab"));
    QVBoxLayout *layout = tabLayout(tab);
    subjectSummaryLabel = summaryLabel(QStringLiteral("subjectSummaryLabel"), tab);
    layout->addWidget(subjectSummaryLabel);

    QPushButton *add = button(
        QStringLiteral("+ Add Subject"), QStringLiteral("addSubjectButton"), "PrimaryButton", blueStyle, tab);
    QAction *load = menuAction(QStringLiteral("Load Active Curricula Subjects"),
        QStringLiteral("loadCurriculaSubjectsButton"),
        QStringLiteral("Add standard subjects for all active curricula at this school"), tab);
    QPushButton *toggle = button(QStringLiteral("\u21C4 Toggle Core/Elective"),
        QStringLiteral("toggleSubjectCategoryButton"), nullptr, lightStyle, tab);
    toggle->setToolTip(
        QStringLiteral("Quickly switch selected subject between Compulsory (Core) and Optional (Elective)"));
    QPushButton *edit = button(QStringLiteral("\u270F\uFE0F Edit Subject"),
        QStringLiteral("editSubjectButton"), "SecondaryButton", QString(), tab);
    QPushButton *remove = button(QStringLiteral("\U0001F5D1\uFE0F Delete"),
        QStringLiteral("deleteSubjectButton"), "DangerButton", dangerStyle, tab);
    connect(add, &QPushButton::clicked, this, &StaffPage::onAddSubject);
    connect(load, &QAction::triggered, this, &StaffPage::onResetDefaultSubjects);
    connect(toggle, &QPushButton::clicked, this, &StaffPage::onToggleSubjectCategory);
    connect(edit, &QPushButton::clicked, this, &StaffPage::onEditSubject);
    connect(remove, &QPushButton::clicked, this, &StaffPage::onDeleteSubject);
    layout->addWidget(AppTheme::createFlowRow(
        {add, toggle, edit, remove, moreButton(QStringLiteral("subjectMoreButton"), {load}, tab)}, tab, 8,
        8));

    subjectSearchEdit = searchEdit(QStringLiteral("subjectSearchEdit"),
        QStringLiteral("\U0001F50D Search subjects by name, code (e.g. MAT, FRE), department..."), tab);
    // The department names come from the database, behind a fixed first entry that stands for all
    // of them.
    subjectDepartmentCombo = filterCombo(QStringLiteral("subjectDepartmentCombo"),
        QStringList{QStringLiteral("All Departments")} + DatabaseManager::instance().subjectDepartments(),
        true, tab);
    subjectCategoryCombo = filterCombo(QStringLiteral("subjectCategoryCombo"),
        {QStringLiteral("All Categories"), QStringLiteral("Compulsory"), QStringLiteral("Optional")}, false,
        tab);
    layout->addLayout(filterRow(subjectSearchEdit, {subjectDepartmentCombo, subjectCategoryCombo}));

    subjectTable = registerTable(QStringLiteral("subjectTable"),
        {{QStringLiteral("Subject Code"), Contents},
            {QStringLiteral("Subject / Learning Area"), Interactive, 220},
            {QStringLiteral("Curriculum"), Contents},
            {QStringLiteral("Academic Department"), Interactive, 180},
            {QStringLiteral("Classification"), Contents},
            {QStringLiteral("Applicable Grades"), Interactive, 160},
            {QStringLiteral("Weekly Lessons"), Contents}, {QStringLiteral("Status"), Stretch}},
        tab);
    layout->addWidget(subjectTable, 1);
    subjectEmptyNote = emptyNote(QStringLiteral("subjectEmptyNote"), tab);
    layout->addWidget(subjectEmptyNote, 1);
    // Toggle, edit and delete work on one subject and wait for a selected row; adding one and
    // loading the curricula subjects do not.
    trackSelection(subjectTable, {toggle, edit, remove});

    debounceSearch(subjectSearchEdit, [this] { reloadSubjects(); });
    connect(subjectDepartmentCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadSubjects(); });
    connect(subjectCategoryCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadSubjects(); });
    connect(subjectTable, &QTableWidget::doubleClicked, this, &StaffPage::onEditSubject);
}

// The one tab with a filter between model and table: typing or choosing a department runs
// applyStaffFilter over the members already read, where the classes and subjects tabs reload.
void StaffPage::buildStaffTab(QWidget *tab)
{
    tab->setObjectName(QStringLiteral("staffTab"));
    QVBoxLayout *layout = tabLayout(tab);
    staffSummaryLabel = summaryLabel(QStringLiteral("staffSummaryLabel"), tab);
    layout->addWidget(staffSummaryLabel);

    QPushButton *add = button(QStringLiteral("+ Add Staff / Teacher"), QStringLiteral("addStaffButton"),
        "PrimaryButton", blueStyle, tab);
    QPushButton *edit = button(QStringLiteral("\u270F\uFE0F Edit Selected"),
        QStringLiteral("editStaffButton"), "SecondaryButton", QString(), tab);
    QPushButton *remove = button(QStringLiteral("\U0001F5D1\uFE0F Remove"),
        QStringLiteral("removeStaffButton"), "DangerButton", dangerStyle, tab);
    connect(add, &QPushButton::clicked, this, &StaffPage::onAddStaff);
    connect(edit, &QPushButton::clicked, this, &StaffPage::onEditSelected);
    connect(remove, &QPushButton::clicked, this, &StaffPage::onDeleteStaff);
    layout->addWidget(AppTheme::createFlowRow({add, edit, remove}, tab, 8, 8));

    staffSearchEdit = searchEdit(QStringLiteral("staffSearchEdit"),
        QStringLiteral(
            "\U0001F50D Search staff by name, Staff No, TSC Number, department, or assigned class..."),
        tab);
    staffDepartmentCombo = filterCombo(QStringLiteral("staffDepartmentCombo"),
        QStringList{QStringLiteral("All Departments")} + DatabaseManager::instance().subjectDepartments(),
        true, tab);
    layout->addLayout(filterRow(staffSearchEdit, {staffDepartmentCombo}));

    staffModel = new StaffRegistryModel(this);
    staffFilter = new StaffRegistryFilter(this);
    // The table shows the filter, so its row numbers count only the members shown. If members 0 to
    // 4 are read and the filter keeps 1 and 3, table row 1 is member 3; a row must be mapped back
    // to the source before it is used on staffModel.
    staffFilter->setSourceModel(staffModel);
    staffTable = registerView(QStringLiteral("staffTable"), staffFilter, tab);
    layout->addWidget(staffTable, 1);
    staffEmptyNote = emptyNote(QStringLiteral("staffEmptyNote"), tab);
    layout->addWidget(staffEmptyNote, 1);
    // The model watched here is the filter, so a search that removes the chosen row also updates
    // these two buttons.
    trackSelection(staffTable, {edit, remove});

    // The members are read once per refresh; a search filters them.
    debounceSearch(staffSearchEdit, [this] { applyStaffFilter(); });
    connect(staffDepartmentCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { applyStaffFilter(); });
    connect(staffTable, &QTableView::doubleClicked, this, &StaffPage::onEditSelected);
}

// Shows the payslips of one pay period, chosen by month and year. There is no search box; a change
// of either combo runs reloadPayroll for the new period.
void StaffPage::buildPayrollTab(QWidget *tab)
{
    tab->setObjectName(QStringLiteral("payrollTab"));
    QVBoxLayout *layout = tabLayout(tab);
    payrollSummaryLabel = summaryLabel(QStringLiteral("payrollSummaryLabel"), tab);
    layout->addWidget(payrollSummaryLabel);

    // The label and both combos share one widget, so the tool row places them as a single item and
    // can't part the month from its year.
    auto *period = new QWidget(tab);
    period->setObjectName(QStringLiteral("payPeriodRow"));
    auto *periodLayout = new QHBoxLayout(period);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    periodLayout->setSpacing(8);
    auto *periodLabel = new QLabel(QStringLiteral("<b>Pay Period:</b>"), period);
    periodLabel->setTextFormat(Qt::RichText);
    periodLayout->addWidget(periodLabel);
    // Read once, so that the month and the year preset below belong to the same day even when the
    // page is built at midnight.
    const QDate today = Clock::today();
    payMonthCombo = new QComboBox(period);
    payMonthCombo->setObjectName(QStringLiteral("payMonthCombo"));
    // English month names whatever the interface language: they name the
    // period, which is stored by number.
    const QLocale english(QLocale::English);
    // Each item shows the name and carries the number as two digits: March is month 3, padded to
    // "03". selectedPayPeriod joins this data, never the name.
    for (int month = 1; month <= 12; ++month)
        payMonthCombo->addItem(english.standaloneMonthName(month, QLocale::LongFormat),
            QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    // Months count from 1 and items from 0, so March, month 3, is item 2.
    payMonthCombo->setCurrentIndex(today.month() - 1);
    payYearCombo = new QComboBox(period);
    payYearCombo->setObjectName(QStringLiteral("payYearCombo"));
    // The years a pay period may fall in (the store refuses a payroll of
    // a month past the school's years): last year, this year and the next.
    for (int year = today.year() - 1; year <= today.year() + 1; ++year)
        payYearCombo->addItem(QString::number(year), QString::number(year));
    // Item 1 is always the current year, the middle of three: in 2030 the items are 2029, 2030 and
    // 2031.
    payYearCombo->setCurrentIndex(1);
    periodLayout->addWidget(payMonthCombo);
    periodLayout->addWidget(payYearCombo);
    statutoryDeductionsCheck
        = new QCheckBox(QStringLiteral("Apply Statutory Deductions (PAYE, SHIF, NSSF, Housing Levy)"), tab);
    statutoryDeductionsCheck->setObjectName(QStringLiteral("statutoryDeductionsCheck"));
    // On at the start. Unlike the month and the year, it is not connected to a reload here.
    statutoryDeductionsCheck->setChecked(true);

    QPushButton *generate = button(QStringLiteral("Generate Monthly Payroll"),
        QStringLiteral("generatePayrollButton"), "PrimaryButton", QString(), tab);
    QPushButton *adjust = button(QStringLiteral("Adjust Allowances / Deductions"),
        QStringLiteral("adjustPayslipButton"), "SecondaryButton", QString(), tab);
    QPushButton *paid = button(QStringLiteral("Mark Selected Paid"), QStringLiteral("markPayslipPaidButton"),
        "SuccessButton", QString(), tab);
    QPushButton *print = button(
        QStringLiteral("Print Payslip"), QStringLiteral("printPayslipButton"), "GoldButton", QString(), tab);
    QAction *registerPdf = menuAction(QStringLiteral("Export Payroll Register PDF"),
        QStringLiteral("exportRegisterPdfButton"), QString(), tab);
    QAction *csv = menuAction(
        QStringLiteral("Export Payroll CSV"), QStringLiteral("exportPayrollCsvButton"), QString(), tab);
    connect(generate, &QPushButton::clicked, this, &StaffPage::onGeneratePayroll);
    connect(adjust, &QPushButton::clicked, this, &StaffPage::onAdjustPayslip);
    connect(paid, &QPushButton::clicked, this, &StaffPage::onMarkPayslipPaid);
    connect(print, &QPushButton::clicked, this, &StaffPage::onPrintSelectedPayslip);
    connect(registerPdf, &QAction::triggered, this, &StaffPage::onExportPayrollRegisterPdf);
    connect(csv, &QAction::triggered, this, &StaffPage::onExportPayrollCsv);
    // One tool row: the period, then the month's actions; the exports wait
    // behind "More".
    layout->addWidget(
        AppTheme::createFlowRow({period, generate, adjust, paid, print,
                                    moreButton(QStringLiteral("payrollMoreButton"), {registerPdf, csv}, tab),
                                    statutoryDeductionsCheck},
            tab, 8, 8));

    // No filter stands in between, so a row of payrollTable is the same row in payrollModel.
    payrollModel = new PayrollRegisterModel(this);
    payrollTable = registerView(QStringLiteral("payrollTable"), payrollModel, tab);
    layout->addWidget(payrollTable, 1);
    payrollEmptyNote = emptyNote(QStringLiteral("payrollEmptyNote"), tab);
    layout->addWidget(payrollEmptyNote, 1);
    // These three act on one payslip. Generating the payroll and the two exports work without a
    // selected row and stay enabled.
    trackSelection(payrollTable, {adjust, paid, print});

    // Both combos are connected only after their presets above, so choosing the current period
    // while building reads nothing.
    connect(
        payMonthCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { reloadPayroll(); });
    connect(payYearCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { reloadPayroll(); });
    connect(payrollTable, &QTableView::doubleClicked, this, &StaffPage::onAdjustPayslip);
}

// The page's own texts follow the theme: set when it changed, from a
// refresh or from a theme switch.
void StaffPage::applyThemeStyles()
{
    // The style in use is kept as an int, which leaves room for a value that is neither 0 nor 1
    // before the first styling. Setting style sheets makes Qt restyle the widgets, so a refresh
    // under the same theme returns here. A button tracked after that gets its disabled look only
    // at the next theme change.
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const QString summary = QStringLiteral("font-size: 12px; color: %1; font-weight: 500;")
                                .arg(dark ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b"));
    for (QLabel *label : {classSummaryLabel, subjectSummaryLabel, staffSummaryLabel, payrollSummaryLabel})
        label->setStyleSheet(summary);
    const QString note = QStringLiteral("font-size: 13px; color: %1; padding: 24px;")
                             .arg(dark ? QStringLiteral("#cbd5e1") : QStringLiteral("#475569"));
    for (QLabel *label : {classEmptyNote, subjectEmptyNote, staffEmptyNote, payrollEmptyNote})
        label->setStyleSheet(note);
    // A button that waits for a selection looks it: the theme has no
    // disabled look for the coloured buttons.
    const QString disabled = dark
        ? QStringLiteral(
            "QPushButton:disabled { background-color: #1e293b; color: #64748b; border: 1px solid "
            "#334155; }")
        : QStringLiteral(
            "QPushButton:disabled { background-color: #e2e8f0; color: #94a3b8; border: 1px solid "
            "#cbd5e1; }");
    for (const auto &[table, actions] : std::as_const(m_selectionActions)) {
        // Menu actions and other widgets keep their own look; only push buttons get the disabled
        // rule.
        for (QObject *action : actions) {
            if (auto *button = qobject_cast<QPushButton *>(action)) {
                const QString own = button->property("enabledLook").toString();
                // Built from the look saved by trackSelection, not from the current sheet, or each
                // theme switch would append another disabled rule. The saved look is bare
                // declarations and has to be wrapped before a rule can follow it: "color: red;"
                // becomes "QPushButton { color: red; }" and then the disabled rule.
                button->setStyleSheet(
                    (own.isEmpty() ? QString() : QStringLiteral("QPushButton { %1 }").arg(own)) + disabled);
            }
        }
    }
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { font-size: 12px; font-weight: 700; padding: 8px 14px; color: %1; }"
        "QTabBar::tab:selected { background: #2563eb; color: #ffffff; border-radius: 6px 6px 0 0; }")
                            .arg(dark ? QStringLiteral("#cbd5e1") : QStringLiteral("#475569")));
}

// Recolours the page in place after a theme switch, without reading any record again.
void StaffPage::applyTheme()
{
    applyThemeStyles();
    // These two tables hold their own items, so their cells are gone over one table at a time; the
    // two model-backed registers only need a repaint.
    retone(classStreamTable);
    retone(subjectTable);
    // The models give the tone of the theme in use whenever a row is painted.
    staffTable->viewport()->update();
    payrollTable->viewport()->update();
}

// Brings the page up to date and may be called at any time: the styles are skipped when the theme
// is the same, and only tabs whose data was written are read again.
void StaffPage::refreshAll()
{
    applyThemeStyles();
    // A stream of no year shows the year of the day it is read on.
    if (m_classesYear != Clock::today().year())
        reloadClassStreams();
    // The year is compared before this because a new year writes no table: on 1 January this call
    // alone would leave the classes as they were read on 31 December.
    m_tabLoads->loadWritten();
}

// The callback m_tabLoads runs for a tab that has to be read. Classes and subjects are always read
// in full; staff and payroll first try to take over just the written rows.
void StaffPage::loadTab(int tab)
{
    switch (tab) {
    case 0:
        reloadClassStreams();
        break;
    case 1:
        reloadSubjects();
        break;
    case 2:
        // False means the written rows could not be taken over alone, so the whole register is
        // read instead. The payroll tab below follows the same pattern.
        if (!reloadWrittenStaff())
            reloadStaff();
        break;
    case 3:
        if (!reloadWrittenPayroll())
            reloadPayroll();
        break;
    default:
        break;
    }
}

// Whether a cell in the given rows needs more width than its column has, so that widths need
// fitting again only when the answer is true. The numbers are rows of the table's own model, which
// for staffTable means rows of the filter. An empty list gives false.
bool StaffPage::writtenRowsOverflow(const QTableView *table, const QList<int> &rows)
{
    // Only the rows written are measured (a refit measures every row).
    const QAbstractItemModel *model = table->model();
    for (const int row : rows) {
        for (int column = 0; column < model->columnCount(); ++column) {
            // Strictly wider: in a column of 200 pixels a cell that wants 200 still fits and one
            // that wants 201 ends the search.
            if (table->sizeHintForIndex(model->index(row, column)).width() > table->columnWidth(column))
                return true;
        }
    }
    return false;
}

// Like the three functions below, changes the tab by its build number. A real change also runs
// fitStaleColumns through currentChanged; asking for the tab already in view does nothing.
void StaffPage::showClassesTab()
{
    if (tabs)
        tabs->setCurrentIndex(0);
}

void StaffPage::showSubjectsTab()
{
    if (tabs)
        tabs->setCurrentIndex(1);
}

void StaffPage::showStaffRegistryTab()
{
    if (tabs)
        tabs->setCurrentIndex(2);
}

void StaffPage::showPayrollTab()
{
    if (tabs)
        tabs->setCurrentIndex(3);
}

// The selected row as an index into a list of count records, or -1 when there is none. Callers
// must test for -1 before they use it.
int StaffPage::selectedIndex(const QAbstractItemView *table, qsizetype count)
{
    // The chosen row or none: a current cell a reload left unselected is no
    // choice, and an action on it would act on a record nobody chose.
    if (!table || !table->selectionModel())
        return -1;
    const QModelIndex current = table->currentIndex();
    // Being current is not enough: every cell of the row must be selected too, which the row
    // selection set on these tables provides.
    const int row
        = current.isValid() && table->selectionModel()->isRowSelected(current.row(), current.parent())
        ? current.row()
        : -1;
    // Guards against a table that has more rows than the caller has records: with a count of 5,
    // row 4 is returned and row 5 becomes -1.
    return row >= 0 && row < count ? row : -1;
}

// Ties buttons or menu actions to a table so that they are enabled only while it has a current
// row. Call it once per table, after the table has its model, because the connections go to the
// model and selection model it has at that moment.
void StaffPage::trackSelection(QAbstractItemView *table, const QList<QObject *> &actions)
{
    QList<QPointer<QObject>> guarded;
    for (QObject *action : actions) {
        guarded.append(action);
        // The button's own look, kept to add the theme's disabled look to.
        if (auto *button = qobject_cast<QPushButton *>(action))
            button->setProperty("enabledLook", button->styleSheet());
    }
    // Tables and actions are held by guarded pointers, so an entry that outlives its widget reads
    // as null instead of dangling. The destructor and applyThemeStyles go through this list as
    // well.
    m_selectionActions.append({table, guarded});
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this] { updateSelectionActions(); });
    // A reset clears the selection model without emitting currentChanged, so the model's own
    // signals are needed to switch the actions off after a reload.
    connect(table->model(), &QAbstractItemModel::modelReset, this, [this] { updateSelectionActions(); });
    connect(table->model(), &QAbstractItemModel::layoutChanged, this, [this] { updateSelectionActions(); });
    connect(table->model(), &QAbstractItemModel::rowsRemoved, this, [this] { updateSelectionActions(); });
    // Sets the starting state: a new table has no current row, so its actions begin disabled.
    updateSelectionActions();
}

// Goes over every tracked table, whichever one sent the signal; setting a state that already holds
// changes nothing.
void StaffPage::updateSelectionActions()
{
    for (const auto &[table, actions] : std::as_const(m_selectionActions)) {
        if (!table)
            continue;
        const bool selected = table->currentIndex().isValid();
        for (QObject *action : actions) {
            // QWidget and QAction share no base class with setEnabled, so each kind is cast
            // separately. For a deleted action the pointer is null, both casts give null and it is
            // passed over.
            if (auto *widget = qobject_cast<QWidget *>(action))
                widget->setEnabled(selected);
            else if (auto *menuEntry = qobject_cast<QAction *>(action))
                menuEntry->setEnabled(selected);
        }
    }
}

// The period as year and month, such as "2030-03" for March 2030. The zero-padded month makes
// these texts sort in date order.
QString StaffPage::selectedPayPeriod() const
{
    return QStringLiteral("%1-%2").arg(
        payYearCombo->currentData().toString(), payMonthCombo->currentData().toString());
}

} // namespace orvanta
