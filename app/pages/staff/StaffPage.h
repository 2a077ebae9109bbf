#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;

namespace orvanta {

// Page 6 of the main window: the school's classes and streams, its subject
// catalogue, the staff registry and the monthly payroll, one tab each. Every
// register keeps the records it shows in a list, row i of the table being
// entry i of the list, and the actions take the record of the current row.
// The page keeps no data of its own between refreshes.
class StaffPage : public QWidget
{
    Q_OBJECT

public:
    explicit StaffPage(QWidget *parent = nullptr);

    void refreshAll();
    void showClassesTab();
    void showSubjectsTab();
    void showStaffRegistryTab();
    void showPayrollTab();

    // The pay period ("yyyy-MM") of the month and year selectors.
    QString selectedPayPeriod() const;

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
    QWidget *buildClassesTab();
    QWidget *buildSubjectsTab();
    QWidget *buildStaffTab();
    QWidget *buildPayrollTab();
    void applyThemeStyles();

    void reloadClassStreams();
    void reloadSubjects();
    void reloadStaff();
    void reloadPayroll();

    void openClassStreamDialog(const ClassStreamRecord &stream);
    void openBatchStreamGenerator();
    void openSubjectDialog(const SubjectRecord &subject);
    void openStaffDialog(const StaffRecord &member);

    // The entry of a list at its table's current row; -1 when none.
    static int selectedIndex(const QTableWidget *table, qsizetype count);
    // The payroll CSV of the shown payslips.
    QString payrollCsv() const;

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
    QTableWidget *staffTable = nullptr;
    QLabel *staffSummaryLabel = nullptr;
    QList<StaffRecord> shownStaff;
    QComboBox *payMonthCombo = nullptr;
    QComboBox *payYearCombo = nullptr;
    QCheckBox *statutoryDeductionsCheck = nullptr;
    QLabel *payrollSummaryLabel = nullptr;
    QTableWidget *payrollTable = nullptr;
    QList<PayslipRecord> shownPayslips;
    int m_styledDark = -1; // the theme the page's own styles were set for
};

} // namespace orvanta
