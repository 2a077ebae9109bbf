#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QShowEvent;
class QAbstractItemView;
class QAction;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace orvanta {

class DeferredTabs;

namespace staffpage {
class PayrollRegisterModel;
class WrittenRows;
class StaffRegistryFilter;
class StaffRegistryModel;
} // namespace staffpage

// Page 6 of the main window: the school's classes and streams, its subject
// catalogue, the staff registry and the monthly payroll, one tab each. Every
// register keeps the records it shows in a list, row i of the table being
// entry i of the list, and the actions take the record of the current row.
// The staff registry and the payroll are table models (hundreds of rows);
// the registry's search filters the members read. A refresh reads a tab
// only when a table it read was written since, and the registry and the
// payroll then read only the rows written when the log of writes can name
// them.
class StaffPage : public QWidget
{
    Q_OBJECT

public:
    explicit StaffPage(QWidget *parent = nullptr);
    ~StaffPage() override;

    void refreshAll();
    // Takes the colours of the theme in use without reading a register
    // again: the cells in hand are retoned, the models' rows are painted in
    // the new tones.
    void applyTheme();
    void showClassesTab();
    void showSubjectsTab();
    void showStaffRegistryTab();
    void showPayrollTab();

    // The pay period ("yyyy-MM") of the month and year selectors.
    QString selectedPayPeriod() const;

    // The payroll CSV of the payslips given, one line each.
    static QString payrollCsv(const QList<PayslipRecord> &payslips);

protected:
    // The search box of the tab in view takes the keyboard when the page
    // comes into view.
    void showEvent(QShowEvent *event) override;

private slots:
    void onAddClassStream();
    void onBatchGenerateStreams();
    void onEditClassStream();
    void onDeleteClassStream();
    void onAddSubject();
    void onEditSubject();
    void onToggleSubjectCategory();
    void onDeleteSubject();
    void onResetDefaultSubjects();
    void onAddStaff();
    void onEditSelected();
    void onDeleteStaff();
    void onGeneratePayroll();
    void onAdjustPayslip();
    void onMarkPayslipPaid();
    void onPrintSelectedPayslip();
    void onExportPayrollRegisterPdf();
    void onExportPayrollCsv();

private:
    // "Mark Paid" on a paid payslip: replaces its disbursement reference.
    void correctPaidReference(const PayslipRecord &slip);
    void buildClassesTab(QWidget *tab);
    void buildSubjectsTab(QWidget *tab);
    void buildStaffTab(QWidget *tab);
    void buildPayrollTab(QWidget *tab);
    void applyThemeStyles();

    // Reads a tab for the refresh: the registry and the payroll read the
    // rows written alone when they can, else whole.
    void loadTab(int tab);
    void reloadClassStreams();
    void reloadSubjects();
    void reloadStaff();
    // Reads again the members written since the registry was read (false:
    // it must be read whole).
    bool reloadWrittenStaff();
    // Whether a cell of `rows` of `table` (the rows written) is wider than
    // its column: the columns are fitted again then.
    static bool writtenRowsOverflow(const QTableView *table, const QList<int> &rows);
    // Reads again the payslips written since the month was read (false: it
    // must be read whole).
    bool reloadWrittenPayroll();
    // The payroll tab's empty note, totals and column fit for the payslips
    // shown.
    void showPayrollTotals();
    // Applies the registry's search and department to the members read.
    void applyStaffFilter();
    static QList<StaffRecord> withClassesHeld(QList<StaffRecord> members);
    void reloadPayroll();
    // Enables the actions that work on a selected row of `table` only while
    // one is selected.
    void trackSelection(QAbstractItemView *table, const QList<QObject *> &actions);
    void updateSelectionActions();
    // Sizes the columns of the registry and the payroll once after a fill,
    // when their tab is in view: a hidden tab waits until it is shown.
    void fitStaleColumns();
    // The search box of the tab in view; null on the payroll tab.
    QLineEdit *currentSearchField() const;

    void openClassStreamDialog(const ClassStreamRecord &stream);
    void openBatchStreamGenerator();
    void openSubjectDialog(const SubjectRecord &subject);
    void openStaffDialog(const StaffRecord &member);

    // The entry of a list at its table's current row; -1 when none.
    static int selectedIndex(const QAbstractItemView *table, qsizetype count);

    QTabWidget *tabs = nullptr;
    QLineEdit *classSearchEdit = nullptr;
    QComboBox *gradeFilterCombo = nullptr;
    QTableWidget *classStreamTable = nullptr;
    QLabel *classSummaryLabel = nullptr;
    QList<ClassStreamRecord> shownClassStreams;
    QLineEdit *subjectSearchEdit = nullptr;
    QComboBox *subjectDepartmentCombo = nullptr;
    QComboBox *subjectCategoryCombo = nullptr;
    QTableWidget *subjectTable = nullptr;
    QLabel *subjectSummaryLabel = nullptr;
    QList<SubjectRecord> shownSubjects;
    QLineEdit *staffSearchEdit = nullptr;
    QComboBox *staffDepartmentCombo = nullptr;
    QTableView *staffTable = nullptr;
    QLabel *staffSummaryLabel = nullptr;
    QList<StaffRecord> shownStaff;
    staffpage::StaffRegistryModel *staffModel = nullptr;
    staffpage::StaffRegistryFilter *staffFilter = nullptr;
    QComboBox *payMonthCombo = nullptr;
    QComboBox *payYearCombo = nullptr;
    QCheckBox *statutoryDeductionsCheck = nullptr;
    QLabel *payrollSummaryLabel = nullptr;
    QTableView *payrollTable = nullptr;
    QList<PayslipRecord> shownPayslips;
    staffpage::PayrollRegisterModel *payrollModel = nullptr;
    // What each empty register will hold and how to add its first row.
    QLabel *classEmptyNote = nullptr;
    QLabel *subjectEmptyNote = nullptr;
    QLabel *staffEmptyNote = nullptr;
    QLabel *payrollEmptyNote = nullptr;
    QList<QPair<QPointer<QAbstractItemView>, QList<QPointer<QObject>>>> m_selectionActions;
    std::unique_ptr<DeferredTabs> m_tabLoads;
    std::unique_ptr<staffpage::WrittenRows> m_staffRows;
    std::unique_ptr<staffpage::WrittenRows> m_payrollRows;
    QString m_payrollPeriodRead;
    // The year the classes tab showed for streams of no year.
    int m_classesYear = 0;
    bool m_staffColumnsStale = true;
    bool m_payrollColumnsStale = true;
    int m_styledDark = -1; // the theme the page's own styles were set for
};

} // namespace orvanta
