#include "app/MainWindowPages.h"

#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/audit/AuditTrailPage.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/dashboard/DashboardPage.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "app/pages/library/LibraryPage.h"
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/settings/SettingsPage.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "app/pages/students/StudentsPage.h"
#include "app/pages/timetable/TimetablePage.h"
#include "app/pages/welfare/CampusWelfarePage.h"

namespace orvanta {

namespace {

class ProgramPages : public MainWindowPages
{
public:
    explicit ProgramPages(QWidget *parent)
        : MainWindowPages(parent)
        // Every page loads its data in its constructor.
        , dashboardPage(new DashboardPage(parent))
        , studentsPage(new StudentsPage(parent))
        , assessmentsPage(new AssessmentsPage(parent))
        , financePage(new FinancePage(parent))
        , reportStudioPage(new ReportStudioPage(parent))
        , attendancePage(new AttendancePage(parent))
        , staffPage(new StaffPage(parent))
        , timetablePage(new TimetablePage(parent))
        , libraryPage(new LibraryPage(parent))
        , hardwarePage(new HardwareBiometricsPage(parent))
        , settingsPage(new SettingsPage(parent))
        , examStudioPage(new ExamStudioPage(parent))
        , facultyTelemetryPage(new FacultyTelemetryPage(parent))
        , academicDiagnosticsPage(new AcademicDiagnosticsPage(parent))
        , auditTrailPage(new AuditTrailPage(parent))
        , backupPage(new BackupAndPeriodPage(parent))
        , welfarePage(new CampusWelfarePage(parent))
    {
        connect(dashboardPage, &DashboardPage::navigateRequested, this, &MainWindowPages::navigateRequested);
        connect(facultyTelemetryPage, &FacultyTelemetryPage::navigateRequested, this,
            &MainWindowPages::navigateRequested);
        connect(
            studentsPage, &StudentsPage::requestOpenClasses, this, &MainWindowPages::openClassesRequested);
        connect(backupPage, &BackupAndPeriodPage::dataRestoredOrChanged, this,
            &MainWindowPages::dataRestoredOrChanged);
        connect(settingsPage, &SettingsPage::openBackupAndPeriodRequested, this,
            &MainWindowPages::openBackupAndPeriodRequested);
    }

    QList<QWidget *> widgets() const override
    {
        return {dashboardPage, studentsPage, assessmentsPage, financePage, reportStudioPage, attendancePage,
            staffPage, timetablePage, libraryPage, hardwarePage, settingsPage, examStudioPage,
            facultyTelemetryPage, academicDiagnosticsPage, auditTrailPage, backupPage, welfarePage};
    }

    void refresh(int page) override
    {
        switch (page) {
        case 0:
            dashboardPage->refreshAll();
            break;
        case 1:
            studentsPage->refreshStudents();
            break;
        case 2:
            assessmentsPage->refresh();
            break;
        case 3:
            financePage->refreshAll();
            break;
        case 4:
            reportStudioPage->refreshLearners();
            break;
        case 5:
            attendancePage->refreshRegister();
            break;
        case 6:
            staffPage->refreshAll();
            break;
        case 7:
            timetablePage->refreshAll();
            break;
        case 8:
            libraryPage->refresh();
            break;
        case 9:
            hardwarePage->refreshAll();
            break;
        case 10:
            settingsPage->loadSettings();
            break;
        case 11:
            examStudioPage->refreshAll();
            break;
        case 12:
            facultyTelemetryPage->refreshAll();
            break;
        case 13:
            academicDiagnosticsPage->refreshAll();
            break;
        case 14:
            auditTrailPage->refresh();
            break;
        case 15:
            backupPage->refresh();
            break;
        case 16:
            welfarePage->refreshAll();
            break;
        default:
            break;
        }
    }

    void openTab(int page, int tabIndex) override
    {
        switch (page) {
        case 3:
            financePage->openTab(tabIndex);
            break;
        case 16:
            welfarePage->openTab(tabIndex);
            break;
        case 4:
            if (tabIndex == 0)
                reportStudioPage->showPreviewTab();
            else if (tabIndex == 1)
                reportStudioPage->showVisualEditorTab();
            else
                reportStudioPage->showPrintTemplateTab();
            break;
        case 5:
            if (tabIndex == 0)
                attendancePage->showRegisterTab();
            else
                attendancePage->showGatePassTab();
            break;
        case 6:
            if (tabIndex == 0)
                staffPage->showClassesTab();
            else if (tabIndex == 1)
                staffPage->showSubjectsTab();
            else if (tabIndex == 2)
                staffPage->showStaffRegistryTab();
            else
                staffPage->showPayrollTab();
            break;
        case 7:
            if (tabIndex == 0)
                timetablePage->showTimetableTab();
            else
                timetablePage->showDutyRosterTab();
            break;
        case 9:
            if (tabIndex == 0)
                hardwarePage->showPrintersTab();
            else if (tabIndex == 1)
                hardwarePage->showAttendanceTab();
            else
                hardwarePage->showEnrollmentTab();
            break;
        case 11:
            if (tabIndex == 0)
                examStudioPage->showAnalyzerTab();
            else if (tabIndex == 1)
                examStudioPage->showPaperBuilderTab();
            else
                examStudioPage->showAiKeysTab();
            break;
        default:
            break;
        }
    }

    void openStudentDialog() override { studentsPage->openStudentDialog(StudentRecord()); }
    void recordFeePayment() override { financePage->recordFeePayment(); }
    void openExternalFile(const QString &path) override { backupPage->openExternalFile(path); }

private:
    DashboardPage *dashboardPage;
    StudentsPage *studentsPage;
    AssessmentsPage *assessmentsPage;
    FinancePage *financePage;
    ReportStudioPage *reportStudioPage;
    AttendancePage *attendancePage;
    StaffPage *staffPage;
    TimetablePage *timetablePage;
    LibraryPage *libraryPage;
    HardwareBiometricsPage *hardwarePage;
    SettingsPage *settingsPage;
    ExamStudioPage *examStudioPage;
    FacultyTelemetryPage *facultyTelemetryPage;
    AcademicDiagnosticsPage *academicDiagnosticsPage;
    AuditTrailPage *auditTrailPage;
    BackupAndPeriodPage *backupPage;
    CampusWelfarePage *welfarePage;
};

} // namespace

MainWindowPages *createProgramPages(QWidget *parent)
{
    return new ProgramPages(parent);
}

} // namespace orvanta
