/*
 * Creates pages on demand and routes the main window's requests to them by page number. A plain
 * placeholder widget fills each slot until something needs the page; ensureBuilt() then swaps in
 * the real one and announces the swap through pageBuilt, and discardBuilt() makes the reverse
 * swap. Three pieces of state move together: the widget now in each slot, a built flag per slot,
 * and a typed pointer per page through which the switch statements call page-specific methods.
 * Those pointers are null until the page is built, so the methods that use them call ensureBuilt()
 * or test the flag first. The page numbers in the switches must agree with one another and with
 * build().
 */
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

#include <array>

namespace orvanta {

namespace {

class ProgramPages : public MainWindowPages
{
public:
    explicit ProgramPages(QWidget *parent)
        : MainWindowPages(parent)
        , pageParent(parent)
    {
        for (int page = 0; page < pageCount; ++page)
            current[page] = standIn(page);
    }

    // A snapshot in slot order: a list taken earlier still names the old widget after a page is
    // built or discarded, so ask again after pageBuilt.
    QList<QWidget *> widgets() const override { return QList<QWidget *>(current.begin(), current.end()); }

    bool ensureBuilt(int page) override
    {
        // False covers both a page that already stands and a number outside 0 to 16. The range is
        // tested first because built[page] would otherwise be read out of bounds.
        if (page < 0 || page >= pageCount || built[page])
            return false;
        // Set before the constructor runs, so a call for the same page that arrives during
        // construction returns false instead of making a second widget.
        built[page] = true;
        // Every page loads its data in its constructor.
        QWidget *widget = build(page);
        QWidget *standIn = current[page];
        current[page] = widget;
        emit pageBuilt(page, standIn, widget);
        return true;
    }

    void discardBuilt() override
    {
        for (int page = 0; page < pageCount; ++page) {
            if (!built[page])
                continue;
            built[page] = false;
            QWidget *discarded = current[page];
            current[page] = standIn(page);
            emit pageBuilt(page, discarded, current[page]);
        }
        // Cleared after the last announcement, so until then they hold the old pages. The
        // navigation handler in build() tests financePage for null and depends on this reset.
        dashboardPage = nullptr;
        studentsPage = nullptr;
        assessmentsPage = nullptr;
        financePage = nullptr;
        reportStudioPage = nullptr;
        attendancePage = nullptr;
        staffPage = nullptr;
        timetablePage = nullptr;
        libraryPage = nullptr;
        hardwarePage = nullptr;
        settingsPage = nullptr;
        examStudioPage = nullptr;
        facultyTelemetryPage = nullptr;
        academicDiagnosticsPage = nullptr;
        auditTrailPage = nullptr;
        backupPage = nullptr;
        welfarePage = nullptr;
    }

    void refresh(int page) override
    {
        // Building has just loaded the data, so a second load is skipped: the first refresh(3)
        // constructs the finance page and returns, the next one reaches refreshAll(). Past this
        // line a number from 0 to 16 has a valid pointer, and any other falls to the default.
        if (ensureBuilt(page))
            return;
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
            // A gate return posted from a phone shows at the desk.
            attendancePage->refreshGatePasses();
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

    // The table lists come from static functions, so they can be asked for before the page exists
    // and asking builds nothing.
    QSet<QString> declaredReads(int page) const override
    {
        switch (page) {
        case 1:
            return StudentsPage::readTables();
        case 2:
            return AssessmentsPage::readTables();
        default:
            return {};
        }
    }

    bool applyTheme(int page) override
    {
        if (page < 0 || page >= pageCount || !built[page])
            return true;
        switch (page) {
        case 1:
            studentsPage->applyTheme();
            return true;
        case 2:
            assessmentsPage->applyTheme();
            return true;
        case 6:
            staffPage->applyTheme();
            return true;
        case 7:
            timetablePage->applyTheme();
            return true;
        case 11:
            examStudioPage->applyTheme();
            return true;
        case 12:
            facultyTelemetryPage->applyTheme();
            return true;
        case 8:
            // The library paints nothing of its own in the theme's colours;
            // its columns are sized by the headings, drawn otherwise.
            libraryPage->applyTheme();
            return true;
        // Built pages without a case, such as 3 or 10, take new colours by loading again; the
        // window marks them stale on this answer.
        default:
            return false;
        }
    }

    void openTab(int page, int tabIndex) override
    {
        // The result does not matter here: new or old, the page's pointer is now set. A page
        // without tabs is built as well, though the switch then does nothing with it.
        ensureBuilt(page);
        switch (page) {
        case 3:
            financePage->openTab(tabIndex);
            break;
        case 16:
            welfarePage->openTab(tabIndex);
            break;
        case 4:
            // Pages that name their tabs treat the last one as the catch-all: here 0 is the
            // preview, 1 the visual editor, and 2 or any other number the print template. Finance
            // and welfare get the index unchanged.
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

    void openStudentDialog() override
    {
        // The request may come before the learner page was ever shown, when studentsPage is still
        // null. The two methods below build their page first for the same reason.
        ensureBuilt(1);
        studentsPage->openStudentDialog(StudentRecord());
    }
    void recordFeePayment() override
    {
        ensureBuilt(3);
        financePage->recordFeePayment();
    }
    void openExternalFile(const QString &path) override
    {
        ensureBuilt(15);
        backupPage->openExternalFile(path);
    }

private:
    // Sizes both arrays and bounds every loop and range check. Raising it needs a new case in
    // build() too: with 18 and no such case, page 17 would fall to the default there and replace
    // welfarePage.
    static constexpr int pageCount = 17;

    QWidget *standIn(int page) const
    {
        auto *widget = new QWidget(pageParent);
        widget->setObjectName(QStringLiteral("unbuiltPage%1").arg(page));
        return widget;
    }

    // Makes the page, stores its typed pointer and returns the same object for the slot. Signals
    // are connected after the constructor has returned, so anything a page emits while
    // constructing is not passed on. The caller has already checked the range.
    QWidget *build(int page)
    {
        QWidget *const parent = pageParent;
        switch (page) {
        case 0:
            dashboardPage = new DashboardPage(parent);
            connect(dashboardPage, &DashboardPage::navigateRequested, this, [this](int target) {
                // Emitted first so that a directly connected window can switch pages, and build
                // the finance page, before the test below. That test then finds the page visible
                // within its window only if the switch took place; otherwise the pointer may be
                // null or the page hidden, and its tab stays as it was.
                emit navigateRequested(target);
                // The overview's finance links are about fees ("Record Fee",
                // the fee cards): the finance page opens on its fee tab,
                // whatever tab the last user left it on.
                if (target == 3 && financePage && financePage->isVisibleTo(financePage->window()))
                    financePage->openTab(0);
            });
            connect(dashboardPage, &DashboardPage::signInRequested, this, &MainWindowPages::signInRequested);
            return dashboardPage;
        case 1:
            studentsPage = new StudentsPage(parent);
            connect(studentsPage, &StudentsPage::requestOpenClasses, this,
                &MainWindowPages::openClassesRequested);
            return studentsPage;
        case 2:
            return assessmentsPage = new AssessmentsPage(parent);
        case 3:
            return financePage = new FinancePage(parent);
        case 4:
            return reportStudioPage = new ReportStudioPage(parent);
        case 5:
            return attendancePage = new AttendancePage(parent);
        case 6:
            return staffPage = new StaffPage(parent);
        case 7:
            return timetablePage = new TimetablePage(parent);
        case 8:
            return libraryPage = new LibraryPage(parent);
        case 9:
            return hardwarePage = new HardwareBiometricsPage(parent);
        case 10:
            settingsPage = new SettingsPage(parent);
            connect(settingsPage, &SettingsPage::openBackupAndPeriodRequested, this,
                &MainWindowPages::openBackupAndPeriodRequested);
            return settingsPage;
        case 11:
            return examStudioPage = new ExamStudioPage(parent);
        case 12:
            facultyTelemetryPage = new FacultyTelemetryPage(parent);
            connect(facultyTelemetryPage, &FacultyTelemetryPage::navigateRequested, this,
                &MainWindowPages::navigateRequested);
            return facultyTelemetryPage;
        case 13:
            return academicDiagnosticsPage = new AcademicDiagnosticsPage(parent);
        case 14:
            return auditTrailPage = new AuditTrailPage(parent);
        case 15:
            backupPage = new BackupAndPeriodPage(parent);
            connect(backupPage, &BackupAndPeriodPage::dataRestoredOrChanged, this,
                &MainWindowPages::dataRestoredOrChanged);
            return backupPage;
        // Page 16, the one number in range without a case of its own; ending on the default gives
        // every path a return value.
        default:
            return welfarePage = new CampusWelfarePage(parent);
        }
    }

    // Kept beside QObject's own parent because that one is a plain QObject pointer, while new
    // widgets need a QWidget.
    QWidget *pageParent;
    std::array<QWidget *, pageCount> current{};
    std::array<bool, pageCount> built{};
    // These point to the same objects as the slots in current, typed so that page-specific methods
    // can be called. They own nothing: the pages are children of pageParent.
    DashboardPage *dashboardPage = nullptr;
    StudentsPage *studentsPage = nullptr;
    AssessmentsPage *assessmentsPage = nullptr;
    FinancePage *financePage = nullptr;
    ReportStudioPage *reportStudioPage = nullptr;
    AttendancePage *attendancePage = nullptr;
    StaffPage *staffPage = nullptr;
    TimetablePage *timetablePage = nullptr;
    LibraryPage *libraryPage = nullptr;
    HardwareBiometricsPage *hardwarePage = nullptr;
    SettingsPage *settingsPage = nullptr;
    ExamStudioPage *examStudioPage = nullptr;
    FacultyTelemetryPage *facultyTelemetryPage = nullptr;
    AcademicDiagnosticsPage *academicDiagnosticsPage = nullptr;
    AuditTrailPage *auditTrailPage = nullptr;
    BackupAndPeriodPage *backupPage = nullptr;
    CampusWelfarePage *welfarePage = nullptr;
};

} // namespace

MainWindowPages *createProgramPages(QWidget *parent)
{
    return new ProgramPages(parent);
}

} // namespace orvanta
