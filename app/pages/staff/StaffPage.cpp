// The staff page: its four tabs and their widgets. The registers and actions
// of each tab are in StaffPageClasses.cpp, StaffPageSubjects.cpp,
// StaffPageRegistry.cpp and StaffPagePayroll.cpp.
#include "app/pages/staff/StaffPage.h"

#include "app/pages/staff/StaffPageCells.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

using namespace staffpage;

namespace {

enum Resize { Contents, Stretch, Interactive };

struct Column
{
    QString header;
    Resize resize;
    int width = 0;
};

QTableWidget *registerTable(const QString &objectName, const QList<Column> &columns, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(columns.size()), parent);
    table->setObjectName(objectName);
    QStringList headers;
    for (const Column &column : columns)
        headers << column.header;
    table->setHorizontalHeaderLabels(headers);
    QHeaderView *header = table->horizontalHeader();
    header->setMinimumSectionSize(60);
    for (int c = 0; c < columns.size(); ++c) {
        const Column &column = columns.at(c);
        if (column.resize == Contents) {
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        } else if (column.resize == Stretch) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            header->resizeSection(c, column.width);
        }
    }
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->setMinimumHeight(160);
    return table;
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("StaffTabTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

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

QComboBox *filterCombo(const QString &objectName, const QStringList &items, bool wide, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    if (wide) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
    }
    combo->addItems(items);
    return combo;
}

QVBoxLayout *tabLayout(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    return layout;
}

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

StaffPage::StaffPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StaffPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("staffTabs"));
    tabs->setUsesScrollButtons(true);
    // The tab bar's style follows the theme: the first refresh sets it.
    tabs->addTab(buildClassesTab(), QStringLiteral("\U0001F3EB Classes && Streams Hub"));
    tabs->addTab(buildSubjectsTab(), QStringLiteral("\U0001F4DA Subjects && Curriculum"));
    tabs->addTab(buildStaffTab(), QStringLiteral("Staff && Faculty Registry"));
    tabs->addTab(buildPayrollTab(), QStringLiteral("Payroll && Payslips"));
    layout->addWidget(tabs, 1);

    refreshAll();
}

QWidget *StaffPage::buildClassesTab()
{
    auto *tab = new QWidget(tabs);
    tab->setObjectName(QStringLiteral("classesTab"));
    QVBoxLayout *layout = tabLayout(tab);
    layout->addWidget(
        titleLabel(QStringLiteral("\U0001F3EB Institutional Classes & Streams Management Hub"), tab));
    classSummaryLabel = summaryLabel(QStringLiteral("classSummaryLabel"), tab);
    layout->addWidget(classSummaryLabel);

    QPushButton *add = button(QStringLiteral("+ Add Class && Stream"), QStringLiteral("addClassStreamButton"),
        "PrimaryButton", blueStyle, tab);
    QPushButton *batch = button(QStringLiteral("\u26A1 Quick Batch Generator"),
        QStringLiteral("batchGenerateButton"), nullptr, tealStyle, tab);
    batch->setToolTip(
        QStringLiteral("Automatically generate parallel streams (e.g. A, B, C or East, West) across "
                       "multiple grade levels in 1 click"));
    QPushButton *edit = button(QStringLiteral("\u270F\uFE0F Edit Stream"),
        QStringLiteral("editClassStreamButton"), "SecondaryButton", QString(), tab);
    QPushButton *remove = button(QStringLiteral("\U0001F5D1\uFE0F Delete Stream"),
        QStringLiteral("deleteClassStreamButton"), "DangerButton", dangerStyle, tab);
    connect(add, &QPushButton::clicked, this, &StaffPage::onAddClassStream);
    connect(batch, &QPushButton::clicked, this, &StaffPage::onBatchGenerateStreams);
    connect(edit, &QPushButton::clicked, this, &StaffPage::onEditClassStream);
    connect(remove, &QPushButton::clicked, this, &StaffPage::onDeleteClassStream);
    layout->addWidget(AppTheme::createFlowRow({add, batch, edit, remove}, tab, 8, 8));

    classSearchEdit = searchEdit(QStringLiteral("classSearchEdit"),
        QStringLiteral("\U0001F50D Search classes by grade, stream (e.g. Grade 1 A), teacher, room..."), tab);
    gradeFilterCombo = filterCombo(QStringLiteral("gradeFilterCombo"),
        QStringList{QStringLiteral("All Grade Levels")} + CurriculumCatalog::instance().activeGradeLevels(),
        true, tab);
    layout->addLayout(filterRow(classSearchEdit, {gradeFilterCombo}));

    classStreamTable = registerTable(QStringLiteral("classStreamTable"),
        {{QStringLiteral("Grade / Year Level"), Contents}, {QStringLiteral("Stream Name"), Contents},
            {QStringLiteral("Full Class Code"), Contents}, {QStringLiteral("Curriculum"), Contents},
            {QStringLiteral("Assigned Class Teacher"), Interactive, 210},
            {QStringLiteral("Classroom Venue"), Interactive, 140},
            {QStringLiteral("Capacity & Enrolled"), Contents}, {QStringLiteral("Academic Year"), Stretch}},
        tab);
    layout->addWidget(classStreamTable, 1);

    connect(classSearchEdit, &QLineEdit::textChanged, this, [this] { reloadClassStreams(); });
    connect(gradeFilterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadClassStreams(); });
    connect(classStreamTable, &QTableWidget::doubleClicked, this, &StaffPage::onEditClassStream);
    return tab;
}

QWidget *StaffPage::buildSubjectsTab()
{
    auto *tab = new QWidget(tabs);
    tab->setObjectName(QStringLiteral("subjectsTab"));
    QVBoxLayout *layout = tabLayout(tab);
    layout->addWidget(titleLabel(QStringLiteral("School Subjects & Learning Areas"), tab));
    subjectSummaryLabel = summaryLabel(QStringLiteral("subjectSummaryLabel"), tab);
    layout->addWidget(subjectSummaryLabel);

    QPushButton *add = button(
        QStringLiteral("+ Add Subject"), QStringLiteral("addSubjectButton"), "PrimaryButton", blueStyle, tab);
    QPushButton *load = button(QStringLiteral("Load Active Curricula Subjects"),
        QStringLiteral("loadCurriculaSubjectsButton"), nullptr, indigoStyle, tab);
    load->setToolTip(QStringLiteral("Add standard subjects for all active curricula at this school"));
    QPushButton *toggle = button(QStringLiteral("\u21C4 Toggle Core/Elective"),
        QStringLiteral("toggleSubjectCategoryButton"), nullptr, lightStyle, tab);
    toggle->setToolTip(
        QStringLiteral("Quickly switch selected subject between Compulsory (Core) and Optional (Elective)"));
    QPushButton *edit = button(QStringLiteral("\u270F\uFE0F Edit Subject"),
        QStringLiteral("editSubjectButton"), "SecondaryButton", QString(), tab);
    QPushButton *remove = button(QStringLiteral("\U0001F5D1\uFE0F Delete"),
        QStringLiteral("deleteSubjectButton"), "DangerButton", dangerStyle, tab);
    connect(add, &QPushButton::clicked, this, &StaffPage::onAddSubject);
    connect(load, &QPushButton::clicked, this, &StaffPage::onResetDefaultSubjects);
    connect(toggle, &QPushButton::clicked, this, &StaffPage::onToggleSubjectCategory);
    connect(edit, &QPushButton::clicked, this, &StaffPage::onEditSubject);
    connect(remove, &QPushButton::clicked, this, &StaffPage::onDeleteSubject);
    layout->addWidget(AppTheme::createFlowRow({add, load, toggle, edit, remove}, tab, 8, 8));

    subjectSearchEdit = searchEdit(QStringLiteral("subjectSearchEdit"),
        QStringLiteral("\U0001F50D Search subjects by name, code (e.g. MAT, FRE), department..."), tab);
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

    connect(subjectSearchEdit, &QLineEdit::textChanged, this, [this] { reloadSubjects(); });
    connect(subjectDepartmentCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadSubjects(); });
    connect(subjectCategoryCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadSubjects(); });
    connect(subjectTable, &QTableWidget::doubleClicked, this, &StaffPage::onEditSubject);
    return tab;
}

QWidget *StaffPage::buildStaffTab()
{
    auto *tab = new QWidget(tabs);
    tab->setObjectName(QStringLiteral("staffTab"));
    QVBoxLayout *layout = tabLayout(tab);
    layout->addWidget(titleLabel(
        QStringLiteral("\U0001F468\u200D\U0001F3EB Teaching Faculty & Administrative Staff Registry"), tab));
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

    staffTable = registerTable(QStringLiteral("staffTable"),
        {{QStringLiteral("Staff No"), Contents}, {QStringLiteral("Full Name"), Interactive, 160},
            {QStringLiteral("TSC Number"), Contents}, {QStringLiteral("Homeroom Class Assigned"), Contents},
            {QStringLiteral("Department"), Interactive, 130},
            {QStringLiteral("Teaching Subjects Assigned"), Stretch},
            {QStringLiteral("Network Account"), Contents}, {QStringLiteral("Qualification"), Contents},
            {QStringLiteral("Phone"), Contents}, {QStringLiteral("TPAD Score (%)"), Contents},
            {QStringLiteral("Basic Salary (%1)").arg(LocalizationManager::instance()->currencyCode()),
                Contents}},
        tab);
    layout->addWidget(staffTable, 1);

    connect(staffSearchEdit, &QLineEdit::textChanged, this, [this] { reloadStaff(); });
    connect(staffDepartmentCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { reloadStaff(); });
    connect(staffTable, &QTableWidget::doubleClicked, this, &StaffPage::onEditSelected);
    return tab;
}

QWidget *StaffPage::buildPayrollTab()
{
    auto *tab = new QWidget(tabs);
    tab->setObjectName(QStringLiteral("payrollTab"));
    QVBoxLayout *layout = tabLayout(tab);
    layout->addWidget(titleLabel(QStringLiteral("Monthly Staff Payroll & Statutory Payslips"), tab));
    payrollSummaryLabel = summaryLabel(QStringLiteral("payrollSummaryLabel"), tab);
    layout->addWidget(payrollSummaryLabel);

    auto *period = new QWidget(tab);
    period->setObjectName(QStringLiteral("payPeriodRow"));
    auto *periodLayout = new QHBoxLayout(period);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    periodLayout->setSpacing(8);
    auto *periodLabel = new QLabel(QStringLiteral("<b>Pay Period:</b>"), period);
    periodLabel->setTextFormat(Qt::RichText);
    periodLayout->addWidget(periodLabel);
    const QDate today = Clock::today();
    payMonthCombo = new QComboBox(period);
    payMonthCombo->setObjectName(QStringLiteral("payMonthCombo"));
    // English month names whatever the interface language: they name the
    // period, which is stored by number.
    const QLocale english(QLocale::English);
    for (int month = 1; month <= 12; ++month)
        payMonthCombo->addItem(english.standaloneMonthName(month, QLocale::LongFormat),
            QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    payMonthCombo->setCurrentIndex(today.month() - 1);
    payYearCombo = new QComboBox(period);
    payYearCombo->setObjectName(QStringLiteral("payYearCombo"));
    for (int year = today.year() - 1; year <= today.year() + 2; ++year)
        payYearCombo->addItem(QString::number(year), QString::number(year));
    payYearCombo->setCurrentIndex(1);
    periodLayout->addWidget(payMonthCombo);
    periodLayout->addWidget(payYearCombo);
    statutoryDeductionsCheck
        = new QCheckBox(QStringLiteral("Apply Statutory Deductions (PAYE, SHIF, NSSF, Housing Levy)"), tab);
    statutoryDeductionsCheck->setObjectName(QStringLiteral("statutoryDeductionsCheck"));
    statutoryDeductionsCheck->setChecked(true);
    layout->addWidget(AppTheme::createFlowRow({period, statutoryDeductionsCheck}, tab, 12, 8));

    QPushButton *generate = button(QStringLiteral("Generate Monthly Payroll"),
        QStringLiteral("generatePayrollButton"), "PrimaryButton", QString(), tab);
    QPushButton *adjust = button(QStringLiteral("Adjust Allowances / Deductions"),
        QStringLiteral("adjustPayslipButton"), "SecondaryButton", QString(), tab);
    QPushButton *paid = button(QStringLiteral("Mark Selected Paid"), QStringLiteral("markPayslipPaidButton"),
        "SuccessButton", QString(), tab);
    QPushButton *print = button(
        QStringLiteral("Print Payslip"), QStringLiteral("printPayslipButton"), "GoldButton", QString(), tab);
    QPushButton *registerPdf = button(QStringLiteral("Export Payroll Register PDF"),
        QStringLiteral("exportRegisterPdfButton"), "SecondaryButton", QString(), tab);
    QPushButton *csv = button(QStringLiteral("Export Payroll CSV"), QStringLiteral("exportPayrollCsvButton"),
        "SecondaryButton", QString(), tab);
    connect(generate, &QPushButton::clicked, this, &StaffPage::onGeneratePayroll);
    connect(adjust, &QPushButton::clicked, this, &StaffPage::onAdjustPayslip);
    connect(paid, &QPushButton::clicked, this, &StaffPage::onMarkPayslipPaid);
    connect(print, &QPushButton::clicked, this, &StaffPage::onPrintSelectedPayslip);
    connect(registerPdf, &QPushButton::clicked, this, &StaffPage::onExportPayrollRegisterPdf);
    connect(csv, &QPushButton::clicked, this, &StaffPage::onExportPayrollCsv);
    layout->addWidget(AppTheme::createFlowRow({generate, adjust, paid, print, registerPdf, csv}, tab, 8, 8));

    QList<Column> columns;
    for (const char *header : {"Staff No", "Full Name", "Role / Dept", "Basic Salary", "Allowances",
             "Gross Pay", "NSSF", "SHIF", "H. Levy", "PAYE Tax", "Net Pay", "Status / Ref"})
        columns.append({QString::fromLatin1(header), Contents});
    // The last column takes the room left: a squeezed name or net pay
    // would be the first thing a bursar could not read on a small screen.
    columns[11].resize = Stretch;
    payrollTable = registerTable(QStringLiteral("payrollTable"), columns, tab);
    layout->addWidget(payrollTable, 1);

    connect(
        payMonthCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { reloadPayroll(); });
    connect(payYearCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { reloadPayroll(); });
    connect(payrollTable, &QTableWidget::doubleClicked, this, &StaffPage::onAdjustPayslip);
    return tab;
}

// The page's own texts follow the theme; the main window refreshes every
// page after switching it, so they are set again on each refresh.
void StaffPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const QString title = QStringLiteral("font-size: 17px; font-weight: 800; color: %1;")
                              .arg(dark ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a"));
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("StaffTabTitle")))
        label->setStyleSheet(title);
    const QString summary = QStringLiteral("font-size: 12px; color: %1; font-weight: 500;")
                                .arg(dark ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b"));
    for (QLabel *label : {classSummaryLabel, subjectSummaryLabel, staffSummaryLabel, payrollSummaryLabel})
        label->setStyleSheet(summary);
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { font-size: 12px; font-weight: 700; padding: 8px 14px; color: %1; }"
        "QTabBar::tab:selected { background: #2563eb; color: #ffffff; border-radius: 6px 6px 0 0; }")
                            .arg(dark ? QStringLiteral("#cbd5e1") : QStringLiteral("#475569")));
}

void StaffPage::refreshAll()
{
    applyThemeStyles();
    reloadClassStreams();
    reloadSubjects();
    reloadStaff();
    reloadPayroll();
}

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

int StaffPage::selectedIndex(const QTableWidget *table, qsizetype count)
{
    const int row = table ? table->currentRow() : -1;
    return row >= 0 && row < count ? row : -1;
}

QString StaffPage::selectedPayPeriod() const
{
    return QStringLiteral("%1-%2").arg(
        payYearCombo->currentData().toString(), payMonthCombo->currentData().toString());
}

} // namespace orvanta
