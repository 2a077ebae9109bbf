#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/dashboard/DashboardPage.h"
#include "app/pages/settings/SettingsPage.h"
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "app/pages/students/StudentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"

#include "support/Contrast.h"
#include "support/HeldBatch.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QScopeGuard>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orvanta;
using orvanta::test::signInAs;

namespace {

QString titleOf(MainWindow &window)
{
    return window.findChild<QLabel *>(QStringLiteral("pageTitleLabel"))->text();
}

// Every page loaded so far becomes old enough to load again when shown.
void ageLoadedPages()
{
    Clock::setFixed(Clock::now().addSecs(MainWindow::pageReloadAfterSeconds));
}

QStringList checkedEntries(const MainWindow &window)
{
    QStringList titles;
    for (const NavSubItem &entry : window.navigationEntries()) {
        if (entry.button->isChecked())
            titles << entry.title;
    }
    return titles;
}

QList<int> checkedGroups(const MainWindow &window)
{
    QList<int> ids;
    for (const NavGroup &group : window.navigationGroups()) {
        if (group.button->isChecked())
            ids << group.parentId;
    }
    return ids;
}

const NavSubItem &entryTitled(const MainWindow &window, const QString &title)
{
    for (const NavSubItem &entry : window.navigationEntries()) {
        if (entry.title == title)
            return entry;
    }
    qFatal("no sidebar entry %s", qPrintable(title));
    static const NavSubItem none;
    return none;
}

const NavGroup &groupWithId(const MainWindow &window, int id)
{
    for (const NavGroup &group : window.navigationGroups()) {
        if (group.parentId == id)
            return group;
    }
    qFatal("no sidebar group %d", id);
    static const NavGroup none;
    return none;
}

// A page that counts how often its height at a width is measured.
class MeasuredPage : public QWidget
{
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        ++measures;
        return width / 2;
    }
    mutable int measures = 0;
};

// Counts the style changes (a style sheet set) of the widgets it watches.
class StyleChanges : public QObject
{
public:
    void watch(QWidget *widget)
    {
        if (!widget)
            return;
        widget->installEventFilter(this);
        ++watched;
    }
    int count = 0;
    int watched = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A batch of `total` messages whose each message waits until the test lets
// it go, as a silent gateway holds its answer.
struct HeldBatch
{
    std::atomic_int allowed{0};
    std::atomic_int sent{0};
    bool finished = false;
    bool sameSchool = false;
};

void startHeldBatch(QWidget *owner, const QString &title, const std::shared_ptr<HeldBatch> &held, int total)
{
    GuardianMessages::sendBatch(
        owner, nullptr, {title, QStringLiteral("Sending test messages..."), QStringLiteral("testBatchProgress")},
        test::sendsAsAllowed(held, total),
        [held, title](bool sameSchool, bool) {
            held->finished = true;
            held->sameSchool = sameSchool;
            Prompt::information(nullptr, title, QStringLiteral("%1 sent.").arg(held->sent.load()));
        });
}

QStringList batchLineTexts(MainWindow &w)
{
    QStringList texts;
    for (QLabel *label : w.statusBar()->findChildren<QLabel *>(QStringLiteral("batchLineLabel"))) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

} // namespace

class TestMainWindow : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void opensWithinASmallScreen();
    void programPagesInPageOrder();
    void programPagesTakeTheThemeInPlace_data();
    void programPagesTakeTheThemeInPlace();
    void outOfRangePagesChangeNothing_data();
    void outOfRangePagesChangeNothing();
    void refusedPageKeepsPageMarksAndTitle();
    void refusedSubMenuNamesNoHiddenPage();
    void pageSwitchMarksOneEntryOfThePage();
    void pageSwitchRestylesOnlyWhatChanged();
    void hiddenPagesAreNotMeasured();
    void subMenuMarksOnlyTheClickedEntry();
    void sidebarEntriesOpenPageTabAndFollowUp_data();
    void sidebarEntriesOpenPageTabAndFollowUp();
    void sectionEntriesScrollTheirPartIntoView_data();
    void sectionEntriesScrollTheirPartIntoView();
    void groupClicks();
    void financeAndWelfareTabs();
    void roleAccessShowsOnlyWhatTheRoleMayOpen_data();
    void roleAccessShowsOnlyWhatTheRoleMayOpen();
    void storekeeperIsOfferedTheStoreOnly();
    void disabledModuleHidesItsGroupForThePrincipal();
    void statusBarNamesThePortalAddress();
    void nobodySignedIn();
    void initials_data();
    void initials();
    void roleChangeLeavesARefusedPage();
    void externalLinks_data();
    void externalLinks();
    void externalFiles_data();
    void externalFiles();
    void refreshAllPagesReloadsTheShownPageAndMarksTheRest();
    void pageReloadsOnlyWhenATableItReadIsWritten_data();
    void pageReloadsOnlyWhenATableItReadIsWritten();
    void hiddenPagesNeverShowTheOldTheme_data();
    void hiddenPagesNeverShowTheOldTheme();
    void theCatchUpGivesTheLoopATurnBetweenSteps();
    void pageSignalsAreWired();
    void anotherSchoolInPlaceReloadsEveryPage_data();
    void anotherSchoolInPlaceReloadsEveryPage();
    void localisationSignals();
    void anotherDeskChangeIsShownAtOnce_data();
    void anotherDeskChangeIsShownAtOnce();
    void titleNamesTheTabShown();
    void sessionLineNamesTheRoleOnce_data();
    void sessionLineNamesTheRoleOnce();
    void shellTextIsReadableOnASmallScreen_data();
    void shellTextIsReadableOnASmallScreen();
    void statusBarMessageIsDrawn_data();
    void statusBarMessageIsDrawn();
    void batchLineFollowsEveryBatchToItsSummary_data();
    void batchLineFollowsEveryBatchToItsSummary();
    void batchLineHoldsItsPlace_data();
    void batchLineHoldsItsPlace();
    void batchLineStopsTheBatchUnderAnOpenBox_data();
    void batchLineStopsTheBatchUnderAnOpenBox();
};

void TestMainWindow::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestMainWindow::init()
{
    startShellTest();
}

void TestMainWindow::cleanup()
{
    finishShellTest();
}

void TestMainWindow::construction()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Your School — Zelkora Code Orvanta"));
    QCOMPARE(w.currentPageIndex(), 0);
    // The title a switch to page 0 writes, also after a user switch.
    QCOMPARE(titleOf(w), QStringLiteral("Overview"));
    QCOMPARE(w.navigationGroups().size(), 14);
    QCOMPARE(w.navigationEntries().size(), 37);
    QCOMPARE(checkedGroups(w), QList<int>{0});
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("School Overview")});
    // A title cut short in the narrow sidebar is whole in the tool tip.
    for (const NavSubItem &entry : w.navigationEntries())
        QCOMPARE(entry.button->toolTip(), entry.title);
    // Open unless the small test screen made the sidebar an icon strip.
    QCOMPARE(groupWithId(w, 0).subContainer->isVisibleTo(&w), !w.isSidebarCompact());
    for (const NavGroup &group : w.navigationGroups()) {
        QVERIFY(group.parentId == 0 || group.subContainer->isHidden());
        QCOMPARE(group.shortcutLabel != nullptr, QList<int>({0, 1, 16, 4, 15}).contains(group.parentId));
    }
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("sandboxBadge"))->isHidden());
    QVERIFY(!w.isDarkTheme());

    QCOMPARE(w.statusRefreshTimer().interval(), MainWindow::statusRefreshIntervalMs);
    QCOMPARE(w.statusRefreshTimer().interval(), 2000);
    QVERIFY(w.statusRefreshTimer().isActive());
    QVERIFY(!w.statusRefreshTimer().isSingleShot());
    auto *setupCheck = w.findChild<QTimer *>(QStringLiteral("setupCheckTimer"));
    QVERIFY(setupCheck);
    QCOMPARE(setupCheck->interval(), 350);
    QVERIFY(setupCheck->isSingleShot());
    QVERIFY(setupCheck->isActive());

    // Building the window loads every page once, through its constructor;
    // nothing is reloaded on top of that.
    QCOMPARE(operations(), QStringList());
}

// At 1024 x 600 the window opened larger than the room the screen had.
void TestMainWindow::opensWithinASmallScreen()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    const QRect available = w.screen()->availableGeometry();
    QVERIFY(
        available.width() < MainWindow::preferredWidth || available.height() < MainWindow::preferredHeight);
    w.showOnScreen();
    QVERIFY(w.windowState().testFlag(Qt::WindowMaximized));
    QTRY_VERIFY(w.size().width() <= available.width() && w.size().height() <= available.height());
}

void TestMainWindow::programPagesTakeTheThemeInPlace_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("learner list") << 1 << true;
    QTest::newRow("staff") << 6 << true;
    QTest::newRow("timetable") << 7 << true;
    QTest::newRow("library") << 8 << true;
    QTest::newRow("exam studio") << 11 << true;
    QTest::newRow("faculty telemetry") << 12 << true;
    // Its figures are drawn in the theme's colours as it loads.
    QTest::newRow("overview") << 0 << false;
}

// A page whose rows carry the theme's colours and that cannot recolour them
// reloads after a switch, which with the page shown held the window over
// 300 ms on a large school; those that can are told so by the window's
// switch. Each page's own test shows it then looks as one built in the new
// theme.
void TestMainWindow::programPagesTakeTheThemeInPlace()
{
    QFETCH(int, page);
    QFETCH(bool, inPlace);
    (void)window(QStringLiteral("Principal"));
    QWidget parent;
    MainWindowPages *pages = createProgramPages(&parent);
    QVERIFY(pages->ensureBuilt(page));
    pages->refresh(page);
    const auto lightAgain = qScopeGuard([] { AppTheme::setDarkMode(false); });
    AppTheme::setDarkMode(true);
    QCOMPARE(pages->applyTheme(page), inPlace);
}

// The program's own pages stand in the stack in page order, and what they ask
// reaches the window.
void TestMainWindow::programPagesInPageOrder()
{
    // The device page scans an empty device registry, the local networks
    // included; here the scan stays on a loopback host of the test's own.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.77")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    const QStringList classes = {QStringLiteral("DashboardPage"), QStringLiteral("StudentsPage"),
        QStringLiteral("AssessmentsPage"), QStringLiteral("FinancePage"), QStringLiteral("ReportStudioPage"),
        QStringLiteral("AttendancePage"), QStringLiteral("StaffPage"), QStringLiteral("TimetablePage"),
        QStringLiteral("LibraryPage"), QStringLiteral("HardwareBiometricsPage"),
        QStringLiteral("SettingsPage"), QStringLiteral("ExamStudioPage"),
        QStringLiteral("FacultyTelemetryPage"), QStringLiteral("AcademicDiagnosticsPage"),
        QStringLiteral("AuditTrailPage"), QStringLiteral("BackupAndPeriodPage"),
        QStringLiteral("CampusWelfarePage")};
    QCOMPARE(w.findChild<QStackedWidget *>(QStringLiteral("pageStack"))->count(), 17);
    // Only the first page is built with the window; each other page when it
    // is first shown, in its own place in the stack.
    const auto className
        = [&w](int page) { return QString::fromLatin1(w.pageWidget(page)->metaObject()->className()); };
    QCOMPARE(className(0), QStringLiteral("orvanta::DashboardPage"));
    for (int page = 1; page < 17; ++page)
        QCOMPARE(className(page), QStringLiteral("QWidget"));
    for (int page = 16; page >= 0; --page) {
        QVERIFY(w.switchToPage(page));
        QCOMPARE(w.currentPageIndex(), page);
        QCOMPARE(
            w.findChild<QStackedWidget *>(QStringLiteral("pageStack"))->currentWidget(), w.pageWidget(page));
    }
    for (int page = 0; page < 17; ++page)
        QCOMPARE(className(page), QStringLiteral("orvanta::") + classes.at(page));

    // The overview's fee links ("Record Fee") open the fee tab, whatever tab
    // the last user left the finance page on.
    auto *financeTabs = w.findChild<QTabWidget *>(QStringLiteral("financeTabs"));
    financeTabs->setCurrentIndex(1);
    QVERIFY(w.switchToPage(0));
    emit w.findChild<DashboardPage *>()->navigateRequested(3);
    QCOMPARE(w.currentPageIndex(), 3);
    QCOMPARE(financeTabs->currentIndex(), 0);
    emit w.findChild<DashboardPage *>()->navigateRequested(5);
    QCOMPARE(w.currentPageIndex(), 5);
    emit w.findChild<FacultyTelemetryPage *>()->navigateRequested(13);
    QCOMPARE(w.currentPageIndex(), 13);
    emit w.findChild<SettingsPage *>()->openBackupAndPeriodRequested();
    QCOMPARE(w.currentPageIndex(), 15);
    emit w.findChild<StudentsPage *>()->requestOpenClasses();
    QCOMPARE(w.currentPageIndex(), 6);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Classes & Streams")});
    w.switchToPage(2);
    emit w.findChild<BackupAndPeriodPage *>()->dataRestoredOrChanged();
    QCOMPARE(w.currentPageIndex(), 2);
    HardwareDiscoveryManager::instance()->setLanHosts({});
}

void TestMainWindow::outOfRangePagesChangeNothing_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("below") << -1;
    QTest::newRow("past the last") << 17;
}

void TestMainWindow::outOfRangePagesChangeNothing()
{
    QFETCH(int, page);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToPage(5);
    operations();
    QVERIFY(!w.switchToPage(page));
    QCOMPARE(w.currentPageIndex(), 5);
    QCOMPARE(titleOf(w), QStringLiteral("Daily Attendance"));
    QCOMPARE(m_prompts->count(), 0);
    QCOMPARE(operations(), QStringList());
}

void TestMainWindow::refusedPageKeepsPageMarksAndTitle()
{
    MainWindow &w = window(QStringLiteral("Bursar"));
    w.switchToSubMenu(3, 3, 1);
    operations();
    m_prompts->press(QMessageBox::Ok);
    QVERIFY(!w.switchToPage(2));
    QCOMPARE(m_prompts->last().kind, PromptKind::Warning);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Access Restricted"));
    QCOMPARE(m_prompts->last().text,
        QStringLiteral("Your current role 'Bursar' does not have authorization to access this module.\n\n"
                       "Please contact the School Administrator to adjust your role permissions."));
    QCOMPARE(w.currentPageIndex(), 3);
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Expenses & Cashbook")});
    QCOMPARE(checkedGroups(w), QList<int>{3});
    QCOMPARE(operations(), QStringList());
}

// A click on an entry of a refused page toggles that entry before the window
// sees it; the switch must not leave it, its group or the title naming a page
// that is not shown, nor select a tab or open a dialog for it.
void TestMainWindow::refusedSubMenuNamesNoHiddenPage()
{
    MainWindow &w = window(QStringLiteral("Teacher"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.switchToPage(2);
    operations();
    const QString titleBefore = titleOf(w);
    const QStringList entriesBefore = checkedEntries(w);

    const NavSubItem &payments = entryTitled(w, QStringLiteral("Expenses & Cashbook"));
    m_prompts->press(QMessageBox::Ok);
    payments.button->click();
    QCOMPARE(m_prompts->count(), 1);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Access Restricted"));
    QCOMPARE(w.currentPageIndex(), 2);
    QCOMPARE(titleOf(w), titleBefore);
    QCOMPARE(checkedEntries(w), entriesBefore);
    QCOMPARE(checkedGroups(w), QList<int>{2});
    QCOMPARE(operations(), QStringList());

    // The group button of a refused page, likewise.
    m_prompts->press(QMessageBox::Ok);
    groupWithId(w, 6).button->click();
    QCOMPARE(m_prompts->count(), 2);
    QCOMPARE(checkedGroups(w), QList<int>{2});
    QCOMPARE(checkedEntries(w), entriesBefore);
    QCOMPARE(w.currentPageIndex(), 2);
}

// All three finance entries stood marked at once after a switch to the page.
void TestMainWindow::pageSwitchMarksOneEntryOfThePage()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(14)"), QStringLiteral("school_settings"));
    QVERIFY(w.switchToPage(3));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Fee Collection & Receipts")});
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees"));
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(3)")});

    QVERIFY(w.switchToPage(12));
    QCOMPARE(checkedGroups(w), QList<int>{0});
    QCOMPARE(titleOf(w), QStringLiteral("Staff Attendance & Duty"));
    QVERIFY(w.switchToPage(14));
    QCOMPARE(checkedGroups(w), QList<int>{10});
    QCOMPARE(titleOf(w), QStringLiteral("Activity Log"));

    // A page shown again keeps what it loaded until a table it read is
    // written or it grows old.
    operations();
    w.switchToPage(14);
    QCOMPARE(operations(), QStringList());
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_motto"), QStringLiteral("Excel")));
    w.switchToPage(14);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(14)")});
    w.switchToPage(14);
    QCOMPARE(operations(), QStringList());
    ageLoadedPages();
    w.switchToPage(14);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(14)")});
}

void TestMainWindow::pageSwitchRestylesOnlyWhatChanged()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(w.switchToPage(3));
    QCoreApplication::processEvents();
    StyleChanges changes;
    for (const NavGroup &group : w.navigationGroups()) {
        for (QWidget *part : {static_cast<QWidget *>(group.button), static_cast<QWidget *>(group.iconLabel),
                 static_cast<QWidget *>(group.textLabel), static_cast<QWidget *>(group.chevronLabel)})
            changes.watch(part);
    }
    for (const NavSubItem &entry : w.navigationEntries()) {
        for (QWidget *part : {static_cast<QWidget *>(entry.button), static_cast<QWidget *>(entry.bulletLabel),
                 static_cast<QWidget *>(entry.textLabel)})
            changes.watch(part);
    }

    // The page shown again: no mark moves, so no part of the sidebar is
    // styled again.
    QVERIFY(w.switchToPage(3));
    QCoreApplication::processEvents();
    QCOMPARE(changes.count, 0);
    // Another page: the parts whose mark moved (and what they hold), far
    // fewer than the sidebar's.
    QVERIFY(w.switchToPage(12));
    QCoreApplication::processEvents();
    QVERIFY2(changes.count > 0 && changes.count < changes.watched / 2,
        qPrintable(QStringLiteral("%1 of %2").arg(changes.count).arg(changes.watched)));
}

void TestMainWindow::hiddenPagesAreNotMeasured()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    auto *stack = w.findChild<QStackedWidget *>(QStringLiteral("pageStack"));
    QVERIFY(stack);
    // Two pages whose height follows their width, as a page of wrapped rows
    // does; one shown.
    auto *shown = new MeasuredPage;
    auto *hidden = new MeasuredPage;
    stack->addWidget(shown);
    stack->addWidget(hidden);
    stack->setCurrentWidget(shown);
    QCoreApplication::processEvents();
    shown->measures = 0;
    hidden->measures = 0;

    // What the window's layout asks of its pages.
    QVERIFY(stack->hasHeightForWidth());
    QCOMPARE(stack->heightForWidth(600), 300);
    stack->sizeHint();
    QVERIFY(shown->measures > 0);
    QCOMPARE(hidden->measures, 0);
    // Another page shown: the hidden one is measured now, the other not.
    stack->setCurrentWidget(hidden);
    QCoreApplication::processEvents();
    shown->measures = 0;
    QCOMPARE(stack->heightForWidth(800), 400);
    QCOMPARE(shown->measures, 0);
}

void TestMainWindow::subMenuMarksOnlyTheClickedEntry()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToSubMenu(3, 3, 1);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Expenses & Cashbook")});
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees"));
    QCOMPARE(operations(), (QStringList{QStringLiteral("refresh(3)"), QStringLiteral("openTab(3, 1)")}));
    QCOMPARE(groupWithId(w, 3).subContainer->isVisibleTo(&w), !w.isSidebarCompact());

    // Twins that share page, tab and action: the one clicked is marked, the
    // first where none is named; the title names the page they both show.
    w.switchToSubMenu(2, 2);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Marks & Rubric Entry")});
    QCOMPARE(titleOf(w), QStringLiteral("Assessments & Grades"));
    w.switchToSubMenu(2, 2, -1, QString(), QStringLiteral("Class Broadsheet"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Class Broadsheet")});
}

void TestMainWindow::sidebarEntriesOpenPageTabAndFollowUp_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("marked"); // empty: the clicked entry alone
    QTest::newRow("staff directory") << "Staff Directory" << 6 << QStringList{"refresh(6)", "openTab(6, 2)"}
                                     << QStringList();
    QTest::newRow("classes") << "Classes & Streams" << 6 << QStringList{"refresh(6)", "openTab(6, 0)"}
                             << QStringList();
    QTest::newRow("payroll") << "Payroll & Payslips" << 6 << QStringList{"refresh(6)", "openTab(6, 3)"}
                             << QStringList();
    QTest::newRow("marks keep the tab")
        << "Marks & Rubric Entry" << 2 << QStringList{"refresh(2)"} << QStringList();
    QTest::newRow("broadsheet, the marks' twin")
        << "Class Broadsheet" << 2 << QStringList{"refresh(2)"} << QStringList();
    QTest::newRow("activity log") << "Activity Log" << 14 << QStringList{"refresh(14)"} << QStringList();
    QTest::newRow("staff attendance")
        << "Staff Attendance & Duty" << 12 << QStringList{"refresh(12)"} << QStringList();
    QTest::newRow("student directory")
        << "Student Directory" << 1 << QStringList{"refresh(1)"} << QStringList();
    QTest::newRow("enroll") << "Enroll New Student" << 1 << QStringList{"refresh(1)", "openStudentDialog"}
                            << QStringList();
    QTest::newRow("document designer")
        << "Document Designer" << 4 << QStringList{"refresh(4)", "openTab(4, 1)"} << QStringList();
    QTest::newRow("print template") << "Print Template" << 4 << QStringList{"refresh(4)", "openTab(4, 2)"}
                                    << QStringList();
    QTest::newRow("gate passes") << "Gate Passes & Exeat" << 5 << QStringList{"refresh(5)", "openTab(5, 1)"}
                                 << QStringList();
    QTest::newRow("duty roster") << "Teacher Duty Roster" << 7 << QStringList{"refresh(7)", "openTab(7, 1)"}
                                 << QStringList();
    QTest::newRow("attendance devices")
        << "Attendance Devices & Sync" << 9 << QStringList{"refresh(9)", "openTab(9, 1)"} << QStringList();
    QTest::newRow("assistant settings")
        << "Assistant Settings" << 11 << QStringList{"refresh(11)", "openTab(11, 2)"} << QStringList();
    QTest::newRow("sickbay") << "Sickbay / Dispensary" << 16 << QStringList{"refresh(16)", "openTab(16, 2)"}
                             << QStringList();
}

void TestMainWindow::sidebarEntriesOpenPageTabAndFollowUp()
{
    QFETCH(QString, entry);
    QFETCH(int, page);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, marked);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const NavSubItem &item = entryTitled(w, entry);
    // The entry sits in a closed group; open it first, as a user would.
    if (!item.button->isVisible())
        w.switchToSubMenu(item.parentId, item.pageIndex, item.tabIndex);
    ageLoadedPages();
    operations();
    QTest::mouseClick(item.button, Qt::LeftButton);
    QCOMPARE(w.currentPageIndex(), page);
    QCOMPARE(operations(), asked);
    QCOMPARE(checkedEntries(w), marked.isEmpty() ? QStringList{entry} : marked);
    // These pages have no tabs of their own: the header names the page (the
    // staff attendance and the activity log sit in other pages' groups).
    QCOMPARE(titleOf(w), item.pageIndex == item.parentId ? item.groupTitle : item.title);
}

void TestMainWindow::sectionEntriesScrollTheirPartIntoView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x600") << QSize(1024, 600);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// "SMS, Email & WhatsApp" marked its entry and left Settings at its top,
// the gateways far below. Every entry that leads to a part of a long page
// (found among the window's entries, not listed) brings that part's top
// into view, whichever entry was clicked before.
void TestMainWindow::sectionEntriesScrollTheirPartIntoView()
{
    QFETCH(QSize, size);
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.77")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<NavSubItem> sections;
    for (const NavSubItem &entry : w.navigationEntries()) {
        if (!sectionShownBy(entry.targetAction).isEmpty())
            sections << entry;
    }
    QVERIFY(sections.size() >= 2);
    // Each twice, the others between: forward and back.
    for (int round = 0; round < 2; ++round) {
        for (const NavSubItem &entry : std::as_const(sections)) {
            if (!entry.button->isVisible())
                w.switchToSubMenu(entry.parentId, entry.pageIndex, entry.tabIndex);
            QTest::mouseClick(entry.button, Qt::LeftButton);
            QCOMPARE(w.currentPageIndex(), entry.pageIndex);
            auto *part = w.pageWidget(entry.pageIndex)->findChild<QWidget *>(sectionShownBy(entry.targetAction));
            QVERIFY2(part, qPrintable(entry.title));
            QScrollArea *area = nullptr;
            for (QWidget *up = part->parentWidget(); up && !area; up = up->parentWidget())
                area = qobject_cast<QScrollArea *>(up);
            QVERIFY(area);
            QTRY_VERIFY2([&] {
                const QRect seen(part->mapTo(area->viewport(), QPoint(0, 0)), part->size());
                // Its top in view, and as much of it as the view holds.
                return seen.top() >= 0 && seen.top() < area->viewport()->height()
                    && (seen.bottom() < area->viewport()->height() || seen.top() <= 1
                        || area->verticalScrollBar()->value() == area->verticalScrollBar()->maximum());
            }(),
                qPrintable(QStringLiteral("%1 at %2 of %3, %4 high, bar %5 of %6").arg(entry.title)
                               .arg(part->mapTo(area->viewport(), QPoint(0, 0)).y()).arg(area->viewport()->height())
                               .arg(part->height()).arg(area->verticalScrollBar()->value()).arg(area->verticalScrollBar()->maximum())));
            QCOMPARE(checkedEntries(w), QStringList{entry.title});
        }
    }
}

void TestMainWindow::groupClicks()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.isSidebarCompact());
    const NavGroup &staff = groupWithId(w, 6);

    // A closed group opens and shows its first entry.
    QTest::mouseClick(staff.button, Qt::LeftButton);
    QVERIFY(staff.subContainer->isVisible());
    QCOMPARE(w.currentPageIndex(), 6);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Staff Directory")});
    QCOMPARE(operations(), (QStringList{QStringLiteral("refresh(6)"), QStringLiteral("openTab(6, 2)")}));

    // An open group closes and shows the group's page.
    w.switchToPage(0);
    ageLoadedPages();
    operations();
    QTest::mouseClick(staff.button, Qt::LeftButton);
    QVERIFY(!staff.subContainer->isVisible());
    QCOMPARE(w.currentPageIndex(), 6);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(6)")});

    // In the icon strip a group opens its page and never its entries.
    w.applyCompactLayout(true, true);
    const NavGroup &finance = groupWithId(w, 3);
    QTest::mouseClick(finance.button, Qt::LeftButton);
    QCOMPARE(w.currentPageIndex(), 3);
    QVERIFY(!finance.subContainer->isVisible());
}

void TestMainWindow::financeAndWelfareTabs()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.openFinanceTab(2);
    QCOMPARE(w.currentPageIndex(), 3);
    w.openWelfareTab(1);
    QCOMPARE(w.currentPageIndex(), 16);
    QCOMPARE(operations(),
        (QStringList{QStringLiteral("refresh(3)"), QStringLiteral("openTab(3, 2)"),
            QStringLiteral("refresh(16)"), QStringLiteral("openTab(16, 1)")}));

    // A refused page selects no tab of it.
    test::signInAs(QStringLiteral("Librarian"));
    m_prompts->press(QMessageBox::Ok).press(QMessageBox::Ok);
    w.openFinanceTab(1);
    w.openWelfareTab(1);
    QCOMPARE(m_prompts->count(), 2);
    QCOMPARE(operations(), QStringList());
    QCOMPARE(w.currentPageIndex(), 16);
}

void TestMainWindow::roleAccessShowsOnlyWhatTheRoleMayOpen_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<bool>("newStudent");
    QTest::addColumn<QStringList>("overview"); // the entries shown under "Overview"
    const QString daily = QStringLiteral("DAILY OPERATIONS");
    const QString management = QStringLiteral("MANAGEMENT");
    const QString reports = QStringLiteral("REPORTS & EXAMS");
    const QString workspace = QStringLiteral("WORKSPACE");
    const QStringList all = {QStringLiteral("School Overview"), QStringLiteral("Staff Attendance & Duty"),
        QStringLiteral("Academic Summary")};
    const QStringList schoolOnly = {QStringLiteral("School Overview")};
    QTest::newRow("principal") << "Principal" << QList<int>{0, 1, 2, 3, 5, 6, 7, 8, 16, 4, 11, 9, 10, 15}
                               << QStringList{daily, management, reports, workspace} << true << all;
    QTest::newRow("teacher") << "Teacher" << QList<int>{0, 1, 2, 5, 7, 16, 4, 11}
                             << QStringList{daily, management, reports} << false << all;
    // The welfare and backup groups do not make their section titles show.
    QTest::newRow("bursar") << "Bursar" << QList<int>{0, 1, 3, 16, 4, 9, 15}
                            << QStringList{daily, reports, workspace} << false << schoolOnly;
    QTest::newRow("secretary") << "Secretary" << QList<int>{0, 1, 5, 8, 16, 4}
                               << QStringList{daily, management, reports} << true << schoolOnly;
    QTest::newRow("matron") << "Matron" << QList<int>{0, 1, 5, 16} << QStringList{daily, management} << false
                            << schoolOnly;
    QTest::newRow("librarian") << "Librarian" << QList<int>{0, 1, 8, 4}
                               << QStringList{daily, management, reports} << false << schoolOnly;
    QTest::newRow("storekeeper") << "Storekeeper" << QList<int>{0, 1, 3, 8, 4}
                                 << QStringList{daily, management, reports} << false << schoolOnly;
    QTest::newRow("unknown role") << "Academic Dean" << QList<int>{0} << QStringList{daily} << false
                                  << schoolOnly;
}

void TestMainWindow::roleAccessShowsOnlyWhatTheRoleMayOpen()
{
    QFETCH(QString, role);
    QFETCH(QList<int>, groups);
    QFETCH(QStringList, sections);
    QFETCH(bool, newStudent);
    QFETCH(QStringList, overview);
    MainWindow &w = window(role);
    w.applyCompactLayout(false, true);
    QList<int> shown;
    for (const NavGroup &group : w.navigationGroups()) {
        if (!group.button->isHidden())
            shown << group.parentId;
    }
    QCOMPARE(shown, groups);
    QStringList titles;
    for (QLabel *label : w.findChildren<QLabel *>()) {
        if (label->property("class").toString() == QLatin1String("SidebarSection") && !label->isHidden())
            titles << label->text();
    }
    QCOMPARE(titles, sections);
    // No entry of a shown group leads to the "Access Restricted" box.
    QStringList overviewEntries;
    for (const NavSubItem &entry : w.navigationEntries()) {
        if (entry.button->isHidden())
            continue;
        QVERIFY2(w.canAccessPage(entry.pageIndex, role), qPrintable(entry.title));
        if (entry.parentId == 0)
            overviewEntries << entry.title;
    }
    QCOMPARE(overviewEntries, overview);
    QCOMPARE(!w.findChild<QPushButton *>(QStringLiteral("newStudentButton"))->isHidden(), newStudent);
    // The companion portal is for every member of staff.
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("phoneSyncButton"))->isHidden());
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("portalButton"))->isHidden());
    QCOMPARE(!entryTitled(w, QStringLiteral("Enroll New Student")).button->isHidden(), newStudent);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("profileRoleLabel"))->text(), role);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("brandRoleLabel"))->text(), role);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->text(),
        QStringLiteral("  Signed in: Grace Wanjiku (%1)").arg(role));
}

void TestMainWindow::storekeeperIsOfferedTheStoreOnly()
{
    // The finance page shows a store keeper its store tab only: the fee and
    // expense entries, and the payment menu entry, would open the store.
    MainWindow &w = window(QStringLiteral("Storekeeper"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.applyCompactLayout(false, true);
    QStringList financeEntries;
    for (const NavSubItem &entry : w.navigationEntries()) {
        if (entry.parentId == 3 && !entry.button->isHidden())
            financeEntries << entry.title;
    }
    QCOMPARE(financeEntries, QStringList{QStringLiteral("Store, Rations & Uniforms")});
    for (QAction *action : w.findChildren<QAction *>()) {
        if (action->text().contains(QLatin1String("Fee Payment")))
            QVERIFY(!action->isVisible());
    }

    // Opening the group opens the entry it offers.
    operations();
    QTest::mouseClick(groupWithId(w, 3).button, Qt::LeftButton);
    QCOMPARE(w.currentPageIndex(), 3);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Store, Rations & Uniforms")});
    QCOMPARE(operations(), (QStringList{QStringLiteral("refresh(3)"), QStringLiteral("openTab(3, 2)")}));
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees"));
    w.switchToPage(1);
    QCOMPARE(titleOf(w), QStringLiteral("Students"));

    // The bursar keeps every entry of the group.
    test::signInAs(QStringLiteral("Bursar"));
    w.applyRoleAccess();
    int shown = 0;
    for (const NavSubItem &entry : w.navigationEntries())
        shown += entry.parentId == 3 && !entry.button->isHidden() ? 1 : 0;
    QCOMPARE(shown, 3);
}

void TestMainWindow::statusBarNamesThePortalAddress()
{
    m_hooks.portalUrl = QStringLiteral("http://192.168.1.20:8480/");
    MainWindow &w = window(QStringLiteral("Principal"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->text(),
        QStringLiteral("  Signed in: Grace Wanjiku (Principal)"));
    // The address has a label of its own that the small screen never cuts.
    auto *portal = w.findChild<QLabel *>(QStringLiteral("statusPortalLabel"));
    QCOMPARE(portal->text(), QStringLiteral("Portal: http://192.168.1.20:8480/"));
    w.resize(1024, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY2(portal->width() >= portal->fontMetrics().horizontalAdvance(portal->text()),
        qPrintable(QString::number(portal->width())));

    // The program's own default is where its portal server listens.
    MainWindow::resetHooks();
    QCOMPARE(MainWindow::hooks().portalUrl(), SchoolLanServer::instance()->portalUrl());
}

void TestMainWindow::disabledModuleHidesItsGroupForThePrincipal()
{
    DatabaseManager::instance().setSetting(QStringLiteral("mod_library"), QStringLiteral("0"));
    MainWindow &w = window(QStringLiteral("Principal"));
    QVERIFY(groupWithId(w, 8).button->isHidden());
    QVERIFY(!groupWithId(w, 9).button->isHidden());
    QVERIFY(!w.canAccessPage(8, QStringLiteral("Principal")));
    m_prompts->press(QMessageBox::Ok);
    QVERIFY(!w.switchToPage(8));
    QCOMPARE(m_prompts->last().title, QStringLiteral("Access Restricted"));

    // The switch is read at every call, without a cache.
    DatabaseManager::instance().setSetting(QStringLiteral("mod_library"), QStringLiteral("1"));
    QVERIFY(w.canAccessPage(8, QStringLiteral("Principal")));
}

void TestMainWindow::nobodySignedIn()
{
    MainWindow &w = window(QString());
    test::signInAs(QString(), QString(), 0, QString());
    w.applyRoleAccess();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("avatarLabel"))->text(), AppTheme::iconGlyph(0xF007));
    QCOMPARE(
        w.findChild<QLabel *>(QStringLiteral("profileNameLabel"))->text(), QStringLiteral("Not signed in"));
    // No role is named for nobody.
    QCOMPARE(
        w.findChild<QLabel *>(QStringLiteral("brandRoleLabel"))->text(), QStringLiteral("Not signed in"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->text(),
        QStringLiteral("  Not signed in"));
    for (const NavGroup &group : w.navigationGroups())
        QCOMPARE(group.button->isHidden(), group.parentId != 0);
    QCOMPARE(test::visibleActions(w, QStringLiteral("&File")),
        (QStringList{QStringLiteral("Phone && Laptop Companion Portal..."), QStringLiteral("Exit")}));
    // Menus left empty are not offered.
    for (const QString &menu :
        {QStringLiteral("&Reports && Devices"), QStringLiteral("&Shortcuts && Backup")}) {
        QVERIFY(test::visibleActions(w, menu).isEmpty());
        QVERIFY(!test::menuVisible(w, menu));
    }
    QVERIFY(test::menuVisible(w, QStringLiteral("&Help")));
}

void TestMainWindow::initials_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two names") << "Grace Wanjiku"
                               << "GW";
    QTest::newRow("title and bracket skipped") << "Dr. Amina (Deputy) Hassan Odhiambo"
                                               << "AH";
    QTest::newRow("one lower-case word") << "otieno"
                                         << "O";
    QTest::newRow("blanks only") << "   "
                                 << "US";
}

void TestMainWindow::initials()
{
    QFETCH(QString, fullName);
    QFETCH(QString, initials);
    MainWindow &w = window(QStringLiteral("Principal"));
    test::signInAs(QStringLiteral("Principal"), fullName);
    w.applyRoleAccess();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("avatarLabel"))->text(), initials);
}

void TestMainWindow::roleChangeLeavesARefusedPage()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToPage(3);
    test::signInAs(QStringLiteral("Teacher"));
    w.applyRoleAccess();
    QCOMPARE(w.currentPageIndex(), 0);
    QCOMPARE(checkedGroups(w), QList<int>{0});
}

void TestMainWindow::externalLinks_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("refused");
    QTest::newRow("activate") << "Principal"
                              << "ACTIVATE" << 7 << QStringList() << false;
    QTest::newRow("empty") << "Principal"
                           << "" << 7 << QStringList() << false;
    QTest::newRow("new learner in capitals")
        << "Principal"
        << "ORVANTA://STUDENTS/NEW" << 1 << QStringList{"refresh(1)", "openStudentDialog"} << false;
    QTest::newRow("payment") << "Bursar"
                             << "orvanta://finance/payment?x=1" << 3
                             << QStringList{"refresh(3)", "recordFeePayment"} << false;
    QTest::newRow("table order, not text order")
        << "Principal"
        << "orvanta://studio/attendance" << 5 << QStringList{"refresh(5)"} << false;
    QTest::newRow("studio") << "Principal"
                            << "orvanta://studio" << 4 << QStringList{"refresh(4)"} << false;
    QTest::newRow("finance alone") << "Principal"
                                   << "orvanta://finance" << 7 << QStringList() << false;
    QTest::newRow("backup link opens no file")
        << "Principal"
        << "orvanta://backup/term1.orvbackup" << 15 << QStringList{"refresh(15)"} << false;
    QTest::newRow("not the scheme") << "Principal"
                                    << "https://students/new" << 7 << QStringList() << false;
    // A link is no way around the role access: no page, no follow-up.
    QTest::newRow("payment link, teacher") << "Teacher"
                                           << "orvanta://finance/payment" << 7 << QStringList() << true;
    QTest::newRow("new learner link, librarian")
        << "Librarian"
        << "orvanta://students/new" << 1 << QStringList{"refresh(1)"} << false;
    QTest::newRow("new learner link, matron")
        << "Matron"
        << "orvanta://students/new" << 1 << QStringList{"refresh(1)"} << false;
    QTest::newRow("new learner link, nobody") << ""
                                              << "orvanta://students/new" << 0 << QStringList() << true;
}

void TestMainWindow::externalLinks()
{
    QFETCH(QString, role);
    QFETCH(QString, payload);
    QFETCH(int, page);
    QFETCH(QStringList, asked);
    QFETCH(bool, refused);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToPage(7);
    test::signInAs(role);
    if (role.isEmpty())
        w.applyRoleAccess();
    operations();
    if (refused)
        m_prompts->press(QMessageBox::Ok);
    w.handleExternalActivation(payload);
    QVERIFY(w.isVisible());
    QCOMPARE(w.currentPageIndex(), page);
    QCOMPARE(operations(), asked);
    QCOMPARE(m_prompts->count(), refused ? 1 : 0);
}

void TestMainWindow::externalFiles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("confirm"); // a QMessageBox button, or -1 when no question is expected
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("page");
    QTest::newRow("backup, capital extension") << "Principal"
                                               << "term1.ORVBACKUP" << true << -1 << true << 15;
    QTest::newRow("backup missing") << "Principal"
                                    << "term1.orvbackup" << false << -1 << false << 4;
    QTest::newRow("other extension") << "Principal"
                                     << "term1.zip" << true << -1 << false << 4;
    // The page that applies a package asks about it, once it has read what
    // the package does (its own tests hold the question).
    QTest::newRow("closing package handed to its page") << "Principal"
                                                        << "close.orvclose" << true << -1 << true << 15;
    QTest::newRow("bursar may close") << "Bursar"
                                      << "close.orvclose" << true << -1 << true << 15;
}

void TestMainWindow::externalFiles()
{
    QFETCH(QString, role);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(int, confirm);
    QFETCH(bool, opened);
    QFETCH(int, page);
    const QString path = m_env->path(file);
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    MainWindow &w = window(role);
    w.switchToPage(4);
    operations();
    if (confirm >= 0)
        m_prompts->press(QMessageBox::StandardButton(confirm));
    w.handleExternalActivation(path);
    QCOMPARE(w.currentPageIndex(), page);
    const QStringList asked = operations();
    QCOMPARE(asked.contains(QStringLiteral("openExternalFile(%1)").arg(path)), opened);
    if (confirm >= 0) {
        QCOMPARE(m_prompts->count(), 1);
        QCOMPARE(m_prompts->last().kind, PromptKind::Question);
        QCOMPARE(m_prompts->last().title, QStringLiteral("Apply Closing Package"));
        QCOMPARE(m_prompts->last().defaultButton, QMessageBox::No);
    } else {
        QCOMPARE(m_prompts->count(), 0);
    }
}

void TestMainWindow::refreshAllPagesReloadsTheShownPageAndMarksTheRest()
{
    MainWindow &w = window(QStringLiteral("Teacher"));
    w.switchToPage(7);
    w.switchToPage(0);
    w.switchToPage(7);
    operations();
    w.refreshAllPages();
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(7)")});
    QCOMPARE(w.currentPageIndex(), 7);
    // The hidden pages reload when next shown, once.
    w.switchToPage(0);
    w.switchToPage(7);
    w.switchToPage(0);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(0)")});
    QCOMPARE(m_prompts->count(), 0);
}

// Any write reloaded every page at its next visit: a phone's attendance mark
// made the learner list load again whole.
void TestMainWindow::pageReloadsOnlyWhenATableItReadIsWritten_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("reloads");
    // Page 3 reads library_books when it loads and school_expenses in its
    // second tab; page 0 (shown meanwhile) reads staff.
    QTest::newRow("table read on load") << "UPDATE library_books SET title = 'New'" << true;
    QTest::newRow("table read by a tab opened later") << "DELETE FROM school_expenses" << true;
    // Every page reads the school's settings; the window's theme is no
    // setting a page reads, so a switch reloads nothing.
    QTest::newRow("school setting")
        << "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_motto', 'x')" << true;
    QTest::newRow("theme switch") << "theme:" << false;
    // The switch's own write of the window's preference, made while the
    // page is shown, read as the page's: it reloaded after every switch.
    QTest::newRow("theme switch while the page is shown") << "theme-shown:" << false;
    QTest::newRow("theme switch, a page coloured as it loads") << "theme-reload:" << true;
    QTest::newRow("table read by another page") << "DELETE FROM staff" << false;
    QTest::newRow("another connection")
        << "other:INSERT INTO school_settings (key, value) VALUES ('other', 'x')" << true;
}

void TestMainWindow::pageReloadsOnlyWhenATableItReadIsWritten()
{
    QFETCH(QString, write);
    QFETCH(bool, reloads);
    MainWindow &w = window(QStringLiteral("Principal"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(3)"), QStringLiteral("library_books"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(3)"), QStringLiteral("school_settings"));
    m_hooks.pages->reads.insert(QStringLiteral("openTab(3, 1)"), QStringLiteral("school_expenses"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(0)"), QStringLiteral("staff"));
    w.switchToSubMenu(3, 3, 1);
    w.switchToPage(0);
    w.refreshAllPages();
    w.switchToPage(3);
    w.switchToPage(0);
    operations();

    const QString connection
        = QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName();
    if (write.startsWith(QLatin1String("theme"))) {
        if (write != QLatin1String("theme-reload:"))
            m_hooks.pages->themedInPlace.insert(3);
        if (write == QLatin1String("theme-shown:"))
            w.switchToPage(3);
        w.toggleDarkLightMode();
        w.toggleDarkLightMode();
        if (write == QLatin1String("theme-shown:")) {
            QCOMPARE(operations(), QStringList());
            w.switchToPage(0);
        }
    } else if (write.startsWith(QLatin1String("other:"))) {
        {
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWriter"));
            other.setDatabaseName(connection);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY2(q.exec(write.mid(6)), qPrintable(q.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherWriter"));
    } else {
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
    }
    w.switchToPage(3);
    QCOMPARE(operations().contains(QStringLiteral("refresh(3)")), reloads);
    w.switchToPage(0);
    w.switchToPage(3);
    QCOMPARE(operations().contains(QStringLiteral("refresh(3)")), false);
}

void TestMainWindow::anotherDeskChangeIsShownAtOnce_data()
{
    QTest::addColumn<QString>("write"); // what the other desk's process runs on the school file
    QTest::addColumn<QString>("title"); // the window's title afterwards
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("told"); // the page shown reloads and the status bar says so
    QTest::newRow("the school's name")
        << "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_name', 'Hill School');"
        << "Hill School — Zelkora Code Orvanta"
        << "en" << true;
    QTest::newRow("the language")
        << "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('language', 'sw');"
        << "Your School — Zelkora Code Orvanta"
        << "sw" << true;
    QTest::newRow("a record the page reads")
        << "INSERT INTO school_settings (key, value) VALUES ('other', 'x');"
        << "Your School — Zelkora Code Orvanta"
        << "en" << true;
    QTest::newRow("nothing written") << "SELECT 1;"
                                     << "Your School — Zelkora Code Orvanta"
                                     << "en" << false;
}

// Desk B (another program on the school file) renamed the school or changed
// its language: desk A's title, texts and the page on screen kept the old
// values until the page was shown again or a minute passed, and nobody at
// A was told. The window follows SQLite's data_version on its status tick.
void TestMainWindow::anotherDeskChangeIsShownAtOnce()
{
    QFETCH(QString, write);
    QFETCH(QString, title);
    QFETCH(QString, language);
    QFETCH(bool, told);
    MainWindow &w = window(QStringLiteral("Principal"));
    m_hooks.pages->reads.insert(QStringLiteral("refresh(3)"), QStringLiteral("school_settings"));
    w.switchToPage(3);
    QTest::qWait(MainWindow::lanRefreshBurstMs + 50);
    operations();
    w.statusBar()->clearMessage();

    QVERIFY(test::otherDeskWrites(write));
    const QString toldText
        = QStringLiteral("Another desk changed the school; this window shows what stands now.");
    if (!told) {
        // Past a status tick and a reload's burst: nothing moved.
        QTest::qWait(MainWindow::statusRefreshIntervalMs + MainWindow::lanRefreshBurstMs + 300);
        QCOMPARE(operations(), QStringList());
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        QCOMPARE(w.windowTitle(), title);
        return;
    }
    QStringList done;
    QTRY_COMPARE_WITH_TIMEOUT((done += operations(), w.statusBar()->currentMessage()), toldText,
        2 * MainWindow::statusRefreshIntervalMs);
    QCOMPARE(w.windowTitle(), title);
    LocalizationManager *localization = LocalizationManager::instance();
    QCOMPARE(localization->languageCode(), language);
    // The sidebar's texts follow the language read.
    bool translated = false;
    for (const NavGroup &group : w.navigationGroups()) {
        if (!group.textLabel)
            continue;
        QCOMPARE(group.textLabel->text(), localization->translate(group.title));
        translated = translated || group.textLabel->text() != group.title;
    }
    QCOMPARE(translated, language != QLatin1String("en"));
    QTRY_VERIFY_WITH_TIMEOUT((done += operations(), done.contains(QStringLiteral("refresh(3)"))),
        2 * MainWindow::lanRefreshBurstMs + 1000);
}

void TestMainWindow::hiddenPagesNeverShowTheOldTheme_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("stepByStep");
    QTest::newRow("to dark, shown before its turn") << true << false;
    QTest::newRow("to dark, taken step by step") << true << true;
    QTest::newRow("back to light, shown before its turn") << false << false;
    QTest::newRow("back to light, taken step by step") << false << true;
}

// A theme switch restyles the page shown at once and leaves the hidden ones
// to later steps of the event loop (all at once held a large school's
// window over a second); a hidden page takes the new look in those steps,
// or at once when it is shown before its turn, never showing the old one.
// Its picker's list, a window of its own, goes with it.
void TestMainWindow::hiddenPagesNeverShowTheOldTheme()
{
    QFETCH(bool, toDark);
    QFETCH(bool, stepByStep);
    const QList<int> themedPages = {0, 3, 6};
    MainWindow::hooks().createPages = [this, themedPages](QWidget *parent) {
        auto *pages = new test::RecordingPages(parent);
        for (int page : themedPages) {
            auto *widget = new QWidget(parent);
            auto *layout = new QVBoxLayout(widget);
            auto *label = new QLabel(QStringLiteral("Fee balance"), widget);
            label->setObjectName(QStringLiteral("themedLabel"));
            layout->addWidget(label);
            auto *picker = new QComboBox(widget);
            picker->setObjectName(QStringLiteral("themedPicker"));
            picker->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2")});
            layout->addWidget(picker);
            pages->replaceWidget(page, widget);
        }
        m_hooks.pages = pages;
        return pages;
    };
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    const auto lightAgain = qScopeGuard([app] { AppTheme::applyLightTheme(*app); });
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Every page shown (and its list opened) once, so each has its look.
    const auto showEveryPage = [&] {
        for (int page : {3, 6, 0}) {
            QVERIFY(w.switchToPage(page));
            auto *picker = w.pageWidget(page)->findChild<QComboBox *>(QStringLiteral("themedPicker"));
            picker->showPopup();
            picker->hidePopup();
            QCoreApplication::processEvents();
        }
    };
    showEveryPage();
    if (!toDark) {
        w.toggleDarkLightMode();
        QTRY_VERIFY(w.themeSettled());
        showEveryPage();
    }
    QCOMPARE(w.currentPageIndex(), 0);
    // A window of a hidden page left open on screen.
    QDialog note(w.pageWidget(6));
    auto *noteLabel = new QLabel(QStringLiteral("Payslip sent"), &note);
    note.show();
    QVERIFY(QTest::qWaitForWindowExposed(&note));

    w.toggleDarkLightMode();
    QCOMPARE(w.isDarkTheme(), toDark);
    const QColor text = toDark ? QColor(0xf8fafc) : QColor(0x0f172a);
    const QColor listBase = toDark ? QColor(0x1e293b) : QColor(Qt::white);
    const auto textOf = [&w](int page) {
        const auto *label = w.pageWidget(page)->findChild<QLabel *>(QStringLiteral("themedLabel"));
        return label->palette().color(label->foregroundRole());
    };
    const auto listOf = [&w](int page) {
        const auto *picker = w.pageWidget(page)->findChild<QComboBox *>(QStringLiteral("themedPicker"));
        return picker->view()->palette().color(QPalette::Base);
    };
    // The page shown and any window on screen at once; the hidden pages
    // wait for the event loop.
    QCOMPARE(textOf(0), text);
    QCOMPARE(listOf(0), listBase);
    QCOMPARE(noteLabel->palette().color(noteLabel->foregroundRole()), text);
    QVERIFY(!w.themeSettled());
    if (stepByStep) {
        QTRY_VERIFY(w.themeSettled());
        for (int page : {3, 6}) {
            QCOMPARE(textOf(page), text);
            QCOMPARE(listOf(page), listBase);
        }
    }
    for (int page : {6, 3}) {
        QVERIFY(w.switchToPage(page));
        QCOMPARE(textOf(page), text);
        QCOMPARE(listOf(page), listBase);
    }
    QTRY_VERIFY(w.themeSettled());
}

namespace {

// A widget whose restyle holds the window's thread a while, as a large
// table's does on a large school; counts its restyles.
class SlowToRestyle : public QWidget
{
public:
    SlowToRestyle(QWidget *parent, int *restyled)
        : QWidget(parent)
        , restyled(restyled)
    { }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange) {
            ++*restyled;
            QThread::msleep(30);
        }
        QWidget::changeEvent(event);
    }

private:
    int *restyled;
};

} // namespace

// The catch-up after a switch goes in steps so that the window keeps
// answering; a timer that came due during a step (a clock, a phone's
// answer) has its turn before the next step. A repeating step timer was
// due again before it, and two steps ran back to back, holding the window
// twice as long.
void TestMainWindow::theCatchUpGivesTheLoopATurnBetweenSteps()
{
    int restyled = 0;
    const QList<int> slowPages = {2, 3, 4};
    MainWindow::hooks().createPages = [this, slowPages, &restyled](QWidget *parent) {
        auto *pages = new test::RecordingPages(parent);
        for (int page : slowPages) {
            auto *widget = new QWidget(parent);
            auto *layout = new QVBoxLayout(widget);
            for (int i = 0; i < 2; ++i)
                layout->addWidget(new SlowToRestyle(widget, &restyled));
            pages->replaceWidget(page, widget);
        }
        m_hooks.pages = pages;
        return pages;
    };
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    const auto lightAgain = qScopeGuard([app] { AppTheme::applyLightTheme(*app); });
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int page : slowPages)
        QVERIFY(w.switchToPage(page));
    QVERIFY(w.switchToPage(0));
    QCoreApplication::processEvents();

    w.toggleDarkLightMode();
    const int atSwitch = restyled;
    QList<int> atTicks{atSwitch};
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&] { atTicks << restyled; });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(w.themeSettled(), 10000);
    tick.stop();
    atTicks << restyled;
    QVERIFY2(
        restyled - atSwitch >= 2 * int(slowPages.size()), qPrintable(QString::number(restyled - atSwitch)));
    for (int i = 1; i < atTicks.size(); ++i) {
        QVERIFY2(atTicks.at(i) - atTicks.at(i - 1) <= 1,
            qPrintable(
                QStringLiteral("%1 restyles between two ticks").arg(atTicks.at(i) - atTicks.at(i - 1))));
    }
}

void TestMainWindow::pageSignalsAreWired()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    emit m_hooks.pages->navigateRequested(5);
    QCOMPARE(w.currentPageIndex(), 5);
    emit m_hooks.pages->navigateRequested(13);
    QCOMPARE(w.currentPageIndex(), 13);
    emit m_hooks.pages->openBackupAndPeriodRequested();
    QCOMPARE(w.currentPageIndex(), 15);
    operations();

    emit m_hooks.pages->openClassesRequested();
    QCOMPARE(w.currentPageIndex(), 6);
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Classes & Streams")});
    QCOMPARE(checkedGroups(w), QList<int>{6});
    QCOMPARE(operations(), (QStringList{QStringLiteral("refresh(6)"), QStringLiteral("openTab(6, 0)")}));

    emit m_hooks.pages->dataRestoredOrChanged();
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(6)")});
    QCOMPARE(w.currentPageIndex(), 6);

    w.switchToPage(2);
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("sandboxBadge")), Qt::LeftButton);
    QCOMPARE(w.currentPageIndex(), 15);

    // The header's button opens the list first, then the admission form.
    ageLoadedPages();
    operations();
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("newStudentButton")), Qt::LeftButton);
    QCOMPARE(operations(), (QStringList{QStringLiteral("refresh(1)"), QStringLiteral("openStudentDialog")}));
}

// Leaving the sandbox, or a restore undone, once told no page: the window
// went on showing the other school's records and ids.
void TestMainWindow::anotherSchoolInPlaceReloadsEveryPage_data()
{
    QTest::addColumn<OpenSchoolChange>("change");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("reopened") << OpenSchoolChange::Opened << true;
    QTest::newRow("restored") << OpenSchoolChange::Restored << true;
    QTest::newRow("sandbox entered") << OpenSchoolChange::SandboxEntered << true;
    QTest::newRow("sandbox left") << OpenSchoolChange::SandboxLeft << true;
    // Closed for damage: the start tells the user and offers a backup.
    QTest::newRow("closed") << OpenSchoolChange::Closed << false;
}

void TestMainWindow::anotherSchoolInPlaceReloadsEveryPage()
{
    QFETCH(OpenSchoolChange, change);
    QFETCH(bool, reloads);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToPage(7);
    w.switchToPage(3);
    operations();
    // A phone's posting to the school before stands on the bar.
    w.statusBar()->showMessage(
        QStringLiteral("Staff Companion Portal Update: Tom Otieno marked Grade 4 East present"), 3500);
    OpenSchoolAnnouncer::instance().announce(change);
    // It goes with its school, whatever the change.
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("statusMessageLabel"))->isVisible());
    // Another school's file in place signs the account of the school before
    // out, shows the overview read from the school now open and asks for an
    // account of it.
    if (change == OpenSchoolChange::Restored || change == OpenSchoolChange::SandboxLeft) {
        QCOMPARE(operations(), QStringList{QStringLiteral("refresh(0)")});
        QCOMPARE(w.currentPageIndex(), 0);
        QCOMPARE(DatabaseManager::instance().currentUser().username, QString());
        bool asked = false;
        test::whenModal<LoginDialog>([&asked](LoginDialog *dialog) {
            asked = true;
            dialog->reject();
        });
        QTRY_VERIFY(asked);
        return;
    }
    QCOMPARE(operations(), reloads ? QStringList{QStringLiteral("refresh(3)")} : QStringList());
    // A page read before is read again when next shown.
    w.switchToPage(7);
    QCOMPARE(operations(), reloads ? QStringList{QStringLiteral("refresh(7)")} : QStringList());
}

void TestMainWindow::localisationSignals()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.switchToPage(5);
    operations();
    LocalizationManager *localization = LocalizationManager::instance();

    // A language change retranslates without reloading.
    localization->setLanguage(QStringLiteral("sw"));
    QCOMPARE(operations(), QStringList());
    QCOMPARE(groupWithId(w, 0).textLabel->text(), QStringLiteral("Muhtasari"));
    // The page's name is translated with its group.
    QCOMPARE(titleOf(w), QStringLiteral("Mahudhurio ya Kila Siku"));
    QCOMPARE(entryTitled(w, QStringLiteral("School Overview")).textLabel->text(),
        QStringLiteral("School Overview"));
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("savedChip"))
                ->text()
                .endsWith(localization->translate(QStringLiteral("All changes saved"))));

    // Pages without a group of their own number go by their own name.
    w.switchToPage(12);
    emit localization->languageChanged(QStringLiteral("sw"));
    QCOMPARE(titleOf(w), localization->translate(QStringLiteral("Staff Attendance & Duty")));

    // A currency or curriculum change reloads the page shown; the others
    // reload when next shown.
    operations();
    emit localization->currencyChanged(QStringLiteral("UGX"), QStringLiteral("USh"));
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(12)")});
    emit localization->curriculumChanged(QStringLiteral("kenyan_844"));
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(12)")});
    w.switchToPage(5);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(5)")});
}

// The header names the page and the tab it shows, also after the user picked
// another tab than the sidebar entry opened.
void TestMainWindow::titleNamesTheTabShown()
{
    QPointer<QTabWidget> tabs;
    MainWindow::hooks().createPages = [this, &tabs](QWidget *parent) {
        auto *pages = new test::RecordingPages(parent);
        auto *finance = new QWidget(parent);
        tabs = new QTabWidget(finance);
        tabs->addTab(new QWidget, QStringLiteral("\U0001F4B3 Fee &Collection"));
        tabs->addTab(new QWidget, QStringLiteral("\u270F\uFE0F Expenses && Cashbook"));
        // The tab's icon-font picture stays on the tab.
        tabs->addTab(new QWidget, QStringLiteral("%1 Store").arg(AppTheme::iconGlyph(0xF187)));
        pages->replaceWidget(3, finance);
        // Tabs inside a panel of a page are not the page's own.
        auto *attendance = new QWidget(parent);
        auto *panel = new QWidget(attendance);
        (new QTabWidget(panel))->addTab(new QWidget, QStringLiteral("Register"));
        pages->replaceWidget(5, attendance);
        m_hooks.pages = pages;
        return pages;
    };
    MainWindow &w = window(QStringLiteral("Principal"));
    // The marked sidebar entry follows the tab as the header does: the
    // sidebar kept marking the entry clicked last.
    QVERIFY(w.switchToPage(3));
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees / Fee Collection"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Fee Collection & Receipts")});
    tabs->setCurrentIndex(2);
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees / Store"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Store, Rations & Uniforms")});
    // The store stays shown (these pages select no tab): the header and the
    // sidebar say so, not the entry clicked.
    w.switchToSubMenu(3, 3, 1);
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees / Store"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Store, Rations & Uniforms")});
    tabs->setCurrentIndex(1);
    QCOMPARE(titleOf(w), QStringLiteral("Finance & Fees / Expenses & Cashbook"));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Expenses & Cashbook")});
    // Back on the page later, the tab it shows is the entry marked.
    QVERIFY(w.switchToPage(1));
    QVERIFY(w.switchToPage(3));
    QCOMPARE(checkedEntries(w), QStringList{QStringLiteral("Expenses & Cashbook")});

    QVERIFY(w.switchToPage(5));
    QCOMPARE(titleOf(w), QStringLiteral("Daily Attendance"));
    // A page not shown does not write the title.
    tabs->setCurrentIndex(0);
    QCOMPARE(titleOf(w), QStringLiteral("Daily Attendance"));
}

void TestMainWindow::sessionLineNamesTheRoleOnce_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain name") << "Grace Wanjiku"
                                << "Principal"
                                << "  Signed in: Grace Wanjiku (Principal)";
    QTest::newRow("role in the name") << "Dr. Jane Doe (Principal)"
                                      << "Principal"
                                      << "  Signed in: Dr. Jane Doe (Principal)";
    QTest::newRow("role within a longer bracket") << "Peter Otieno (Senior Bursar)"
                                                  << "Bursar"
                                                  << "  Signed in: Peter Otieno (Senior Bursar)";
    QTest::newRow("another bracket") << "Mary Achieng (Admissions)"
                                     << "Secretary"
                                     << "  Signed in: Mary Achieng (Admissions) (Secretary)";
}

void TestMainWindow::sessionLineNamesTheRoleOnce()
{
    QFETCH(QString, fullName);
    QFETCH(QString, role);
    QFETCH(QString, line);
    MainWindow &w = window(role);
    test::signInAs(role, fullName);
    w.applyRoleAccess();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->text(), line);
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("ProfileCard"))->toolTip(), line.mid(13));
}

void TestMainWindow::shellTextIsReadableOnASmallScreen_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// On a 1024 x 600 screen the sidebar is an icon strip whose names show as
// tool tips; they, the header title and the status line read at 4.5:1.
void TestMainWindow::shellTextIsReadableOnASmallScreen()
{
    QFETCH(bool, dark);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(1024, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (dark)
        w.toggleDarkLightMode();
    QVERIFY(w.isSidebarCompact());
    QCoreApplication::processEvents();

    const QImage shot = w.grab().toImage();
    for (const char *name : {"pageTitleLabel", "statusSessionLabel"}) {
        auto *label = w.findChild<QLabel *>(QLatin1String(name));
        const QRect area(label->mapTo(&w, QPoint(0, 0)), label->size());
        QVERIFY2(test::renderedContrast(shot, area) >= 4.5, name);
    }
    // Every tool tip the shell shows: the icon strip's group names, the
    // header's chips and buttons, the profile card and the status lines.
    const QWidget *pagesStack = w.findChild<QStackedWidget *>(QStringLiteral("pageStack"));
    int tips = 0;
    int groupTips = 0;
    for (QWidget *widget : w.findChildren<QWidget *>()) {
        if (widget->toolTip().isEmpty() || !widget->isVisible()
            || widget->testAttribute(Qt::WA_TransparentForMouseEvents) || pagesStack->isAncestorOf(widget))
            continue;
        QToolTip::showText(widget->mapToGlobal(widget->rect().center()), widget->toolTip(), widget);
        QWidget *tip = nullptr;
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->inherits("QTipLabel") && topLevel->isVisible())
                tip = topLevel;
        }
        QVERIFY(tip);
        QVERIFY2(test::renderedContrast(tip->grab().toImage(), tip->rect().adjusted(2, 2, -2, -2)) >= 4.5,
            qPrintable(widget->toolTip()));
        QToolTip::hideText();
        ++tips;
        groupTips += widget->objectName() == QLatin1String("NavBtn") ? 1 : 0;
    }
    QCOMPARE(groupTips, 14);
    QVERIFY(tips > groupTips);
    AppTheme::applyLightTheme(*app);
}

void TestMainWindow::statusBarMessageIsDrawn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("unguarded");
    QTest::addColumn<bool>("batch"); // a batch line stands beside the message
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    const QString outcome = QStringLiteral("Fee settlement alert to 0712 345 678: SMS not confirmed \u2014 may "
                                           "have been delivered");
    const QString bar = QStringLiteral("showMessage");
    QTest::newRow("1366 light") << QSize(1366, 768) << false << false << false << bar << outcome;
    QTest::newRow("1366 dark") << QSize(1366, 768) << true << false << false << bar << outcome;
    QTest::newRow("1024 light") << QSize(1024, 600) << false << false << false << bar << outcome;
    QTest::newRow("1024 dark") << QSize(1024, 600) << true << false << false << bar << outcome;
    QTest::newRow("second permanent label") << QSize(1024, 600) << false << true << false << bar << outcome;
    QTest::newRow("summary of two lines") << QSize(1366, 768) << false << false << false << bar
                                          << QStringLiteral("Reminders: 3 sent.\n2 not tried.");
    // The batch line was the bar's first permanent widget: the bar drew its
    // own copy of the message in the room left of it, over the hidden
    // session line and under the batch line, beside the window's label.
    QTest::newRow("batch line, 1366 light") << QSize(1366, 768) << false << false << true << bar << outcome;
    QTest::newRow("batch line, 1366 dark") << QSize(1366, 768) << true << false << true << bar << outcome;
    QTest::newRow("batch line, 1024 light") << QSize(1024, 600) << false << false << true << bar << outcome;
    QTest::newRow("batch line, 1024 dark") << QSize(1024, 600) << true << false << true << bar << outcome;
    QTest::newRow("batch line and second permanent label")
        << QSize(1024, 600) << false << true << true << bar << outcome;
    // Every road by which the program shows a status message.
    // The lines were shown again under a message whenever they were
    // refreshed (a sign-in, a role switch), and the bar then drew its copy
    // of the message over them.
    QTest::newRow("batch line, portal line refreshed under the message")
        << QSize(1366, 768) << false << false << true << "portal refresh" << outcome;
    QTest::newRow("batch line begun under the message")
        << QSize(1024, 600) << false << true << true << "batch after" << outcome;
    // Forty messages in one go, the last longer than the whole bar at 1024:
    // one label holds the last, shortened, and nothing of the others.
    QString longer = outcome;
    for (int more = 0; more < 4; ++more)
        longer += QStringLiteral("; Fee settlement alert to 0722 000 00%1: SMS sent").arg(more);
    QTest::newRow("burst, the last longer than the bar, 1024 dark")
        << QSize(1024, 600) << true << false << true << "burst" << longer;
    QTest::newRow("batch line, a summary told without its window") << QSize(
        1024, 600) << false << false << true << "tellWithoutOwner" << QStringLiteral("Guardian SMS: 2 sent.");
}

// The context line stretched over the whole bar once a message hid the
// normal labels, and QStatusBar drew the message left of it, in no room:
// every message the program shows only there (a send's outcome, "Role
// Switched", a batch told without its window) was never seen. Then, with a
// batch line standing, the message was drawn twice.
void TestMainWindow::statusBarMessageIsDrawn()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(bool, unguarded);
    QFETCH(bool, batch);
    QFETCH(QString, source);
    QFETCH(QString, message);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    if (source == QLatin1String("portal refresh"))
        m_hooks.portalUrl = QStringLiteral("http://192.168.1.20:8480/");
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (dark)
        w.toggleDarkLightMode();
    if (unguarded)
        w.showUnguarded({QStringLiteral("lock file refused")});
    auto *portal = w.findChild<QLabel *>(QStringLiteral("statusPortalLabel"));
    auto held = std::make_shared<HeldBatch>();
    auto owner = std::make_unique<QWidget>();
    QWidget *line = w.findChild<QWidget *>(QStringLiteral("batchLine"));
    const auto beginBatch = [&] {
        startHeldBatch(owner.get(), QStringLiteral("Fee Reminders"), held, 50);
        held->allowed = 3;
        QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    };
    if (batch && source != QLatin1String("batch after"))
        beginBatch();
    QStatusBar *bar = w.statusBar();
    if (source == QLatin1String("tellWithoutOwner")) {
        GuardianMessages::tellWithoutOwner(
            message.section(QLatin1Char(':'), 0, 0), message.section(QStringLiteral(": "), 1), false);
    } else {
        if (source == QLatin1String("burst")) {
            for (int earlier = 0; earlier < 40; ++earlier)
                bar->showMessage(QStringLiteral("Earlier notice %1").arg(earlier), 100 + earlier);
        }
        bar->showMessage(message, 20000);
        // Past every earlier notice's time: none takes the last one away.
        if (source == QLatin1String("burst"))
            QTest::qWait(300);
    }
    if (source == QLatin1String("batch after"))
        beginBatch();
    if (source == QLatin1String("portal refresh"))
        w.applyRoleAccess();
    QCoreApplication::processEvents();
    // The left half holds nothing but the message while it stands: the
    // session line is hidden under it.
    const QImage shot = bar->grab().toImage();
    const QRect left(0, 0, bar->width() / 2, bar->height());
    QVERIFY2(test::renderedContrast(shot, left) >= 4.5, qPrintable(QString::number(test::renderedContrast(shot, left))));
    // Drawn once: the bar itself, without its children, draws no text (its
    // own copy of the message lay beside or under the window's label).
    QImage own(bar->size(), QImage::Format_ARGB32);
    own.fill(Qt::transparent);
    bar->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QVERIFY2(test::renderedContrast(own) < 1.5, qPrintable(QString::number(test::renderedContrast(own))));
    // Its words, not only some mark: the first of them fits whole, in one
    // label, beside the batch line rather than over it.
    auto *shown = w.findChild<QLabel *>(QStringLiteral("statusMessageLabel"));
    QVERIFY(shown && shown->isVisible());
    QVERIFY(!shown->text().contains(QLatin1Char('\n')));
    QVERIFY(shown->width() >= shown->fontMetrics().horizontalAdvance(message.section(QLatin1Char(' '), 0, 3)));
    QCOMPARE(shown->text(), QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    int holding = 0;
    for (QLabel *label : bar->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(shown->text()))
            ++holding;
    }
    QCOMPARE(holding, 1);
    const auto *lineStop = line->findChild<QPushButton *>(QStringLiteral("batchLineStopButton"));
    QCOMPARE(lineStop && lineStop->isVisible(), batch);
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->isHidden());
    QVERIFY(portal->isHidden());
    for (QWidget *other : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != shown && other->isVisible())
            QVERIFY2(!other->geometry().intersects(shown->geometry()), qPrintable(other->objectName()));
    }

    // Once it is gone the normal lines stand again, and no blank label.
    bar->clearMessage();
    QCoreApplication::processEvents();
    QVERIFY(shown->isHidden());
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))->isVisible());
    QCOMPARE(portal->isVisible(), !portal->text().isEmpty());
    if (batch) {
        held->allowed = 50;
        m_prompts->accept();
        QTRY_VERIFY(held->finished);
        QTRY_VERIFY(batchLineTexts(w).isEmpty());
    }
    AppTheme::applyLightTheme(*app);
}

void TestMainWindow::batchLineFollowsEveryBatchToItsSummary_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("runs out") << "nothing";
    QTest::newRow("Stop on the line") << "stop";
    QTest::newRow("Stop in the progress window, then Escape") << "stop in window";
    QTest::newRow("two batches at once") << "second batch";
    QTest::newRow("the owner closed") << "owner closed";
    QTest::newRow("across a sign-out: counts, no Stop") << "sign-out";
    QTest::newRow("another user signed in") << "another user";
    QTest::newRow("a head role stops another's batch") << "a head role stops another's";
    QTest::newRow("quit asked, No") << "quit no";
    QTest::newRow("quit asked, Yes") << "quit yes";
    QTest::newRow("quit by another user: refused, no counts") << "another user quits";
}

// A broadcast's progress window went with the dialog that started it, and
// nothing on screen said reminders were still going out; Stop made the
// window vanish, so "stopping after this message" was never seen; Ctrl+Q
// quit mid-broadcast without a word. The window's own line shows every
// batch under way with its count and Stop until its summary is told, and
// quitting asks first, saying what becomes of the rest.
void TestMainWindow::batchLineFollowsEveryBatchToItsSummary()
{
    QFETCH(QString, meanwhile);
    MainWindow &w = window(QStringLiteral("Principal"));
    const UserAccount sender = DatabaseManager::instance().currentUser();
    w.resize(1024, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto owner = std::make_unique<QWidget>();
    auto held = std::make_shared<HeldBatch>();
    startHeldBatch(owner.get(), QStringLiteral("Fee Reminders"), held, 50);
    held->allowed = 3;
    QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    auto *stop = w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton"));
    QVERIFY(stop && stop->isVisible() && stop->isEnabled());
    // Wide enough for its title, with the count in its text.
    auto *progress = owner->findChild<QProgressDialog *>(QStringLiteral("testBatchProgress"));
    QVERIFY(progress);
    QVERIFY(progress->minimumWidth() >= progress->fontMetrics().horizontalAdvance(progress->windowTitle()) + 120);
    QTRY_COMPARE(progress->labelText(), QStringLiteral("Sending test messages\u2026 3 sent, 0 refused, 0 may have gone, of 50"));

    auto second = std::make_shared<HeldBatch>();
    int expectedSent = 50;
    if (meanwhile == QLatin1String("stop") || meanwhile == QLatin1String("stop in window")) {
        if (meanwhile == QLatin1String("stop")) {
            stop->click();
        } else {
            progress->show();
            progress->findChild<QPushButton *>()->click();
            QTest::keyClick(progress, Qt::Key_Escape);
            // The window stands, saying it is stopping, until the batch ends.
            QVERIFY(progress->isVisible());
        }
        QTRY_COMPARE(batchLineTexts(w),
            QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50; stopping after this message.")});
        QCOMPARE(progress->labelText(),
            QStringLiteral(
                "Sending test messages\u2026 3 sent, 0 refused, 0 may have gone, of 50; stopping after this message."));
        QTRY_VERIFY(!w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton"))->isEnabled());
        // The message on its way gets its answer; none after it goes.
        expectedSent = 4;
    } else if (meanwhile == QLatin1String("second batch")) {
        startHeldBatch(nullptr, QStringLiteral("Guardian SMS"), second, 2);
        QTRY_COMPARE(batchLineTexts(w),
            (QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026"),
                QStringLiteral("Guardian SMS: 0 sent, 0 refused, 0 may have gone, of 2\u2026")}));
        // Each has its own Stop: the second stopped, the first goes on.
        QList<QPushButton *> stops = w.findChildren<QPushButton *>(QStringLiteral("batchLineStopButton"));
        QCOMPARE(stops.size(), 2);
        stops.at(1)->click();
        m_prompts->accept(); // its summary
        second->allowed = 1;
        QTRY_VERIFY(second->finished);
        QCOMPARE(second->sent.load(), 1);
        QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    } else if (meanwhile == QLatin1String("owner closed")) {
        owner.reset();
        QCoreApplication::processEvents();
        QCOMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    } else if (meanwhile == QLatin1String("sign-out")) {
        // Signed out, the line still says the window is sending, and
        // offers no Stop: stopping is nobody's while nobody is signed in.
        // A Stop filled before the sign-out stops nothing either.
        signInAs(QString(), QString(), 0, QString());
        stop->click();
        w.applyRoleAccess();
        QCoreApplication::processEvents();
        QCOMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
        for (QPushButton *left : w.findChildren<QPushButton *>(QStringLiteral("batchLineStopButton")))
            QVERIFY(!left->isVisible());
        QVERIFY(!GuardianMessages::BatchesUnderWay::instance().batches().constFirst().stopping);
    } else if (meanwhile == QLatin1String("a head role stops another's")) {
        // An Administrator, whose right it is, sees the Principal's batch
        // and stops it.
        signInAs(QStringLiteral("Administrator"), QStringLiteral("Ada Wambui"), 12, QStringLiteral("ada"));
        w.applyRoleAccess();
        QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
        auto *headsStop = w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton"));
        QVERIFY(headsStop && headsStop->isVisible() && headsStop->isEnabled());
        headsStop->click();
        QTRY_VERIFY(GuardianMessages::BatchesUnderWay::instance().batches().constFirst().stopping);
        expectedSent = 4;
    } else if (meanwhile == QLatin1String("another user")) {
        // A Teacher signed in neither reads the Principal's fee batch nor
        // stops it; the Principal back sees it again.
        const UserAccount principal = DatabaseManager::instance().currentUser();
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Tom Otieno"), 9, QStringLiteral("tom"));
        w.applyRoleAccess();
        QTRY_VERIFY(batchLineTexts(w).isEmpty());
        QVERIFY(w.findChildren<QPushButton *>(QStringLiteral("batchLineStopButton")).isEmpty()
            || !w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton"))->isVisible());
        signInAs(principal.role, principal.fullName, principal.id, principal.username);
        w.applyRoleAccess();
        QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    } else if (meanwhile == QLatin1String("another user quits")) {
        // A Teacher signed in during the Principal's batch may neither read
        // its counts nor cut it by quitting.
        const UserAccount principal = DatabaseManager::instance().currentUser();
        signInAs(QStringLiteral("Teacher"), QStringLiteral("Tom Otieno"), 9, QStringLiteral("tom"));
        m_prompts->accept();
        w.close();
        const PromptRequest asked = m_prompts->last();
        QCOMPARE(asked.title, QStringLiteral("Messages Still Going Out"));
        QVERIFY2(asked.text.contains(QLatin1String("another user started")), qPrintable(asked.text));
        QVERIFY2(!asked.text.contains(QLatin1String("3 sent")), qPrintable(asked.text));
        QVERIFY(w.isVisible());
        QVERIFY(!GuardianMessages::BatchesUnderWay::instance().batches().constFirst().stopping);
        signInAs(principal.role, principal.fullName, principal.id, principal.username);
    } else if (meanwhile.startsWith(QLatin1String("quit"))) {
        const bool yes = meanwhile.endsWith(QLatin1String("yes"));
        m_prompts->press(yes ? QMessageBox::Yes : QMessageBox::No);
        w.close();
        const PromptRequest asked = m_prompts->last();
        QCOMPARE(asked.title, QStringLiteral("Messages Still Going Out"));
        QCOMPARE(Prompt::defaultAnswer(asked), QMessageBox::No);
        // A sender of its own marks no request: none is on its way.
        QVERIFY2(asked.text.contains(QStringLiteral(
                     "Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50; none is on its way, the other 47 are not sent")),
            qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("no message is on its way and the rest are not sent")), qPrintable(asked.text));
        QCOMPARE(w.isVisible(), !yes);
        const auto cut = [] {
            return DatabaseManager::instance().isOpen() ? test::scalarOf(
                       QStringLiteral("SELECT details FROM audit_logs WHERE action = 'GUARDIAN_BATCH_CUT'"))
                                                              .toString()
                                                        : QString();
        };
        // Nothing is cut in the log before the program really ends.
        QCOMPARE(cut(), QString());
        if (yes) {
            // One question: the close that quitting brings asks nothing
            // more, and Yes stopped the batch at once.
            const int asked = m_prompts->count();
            w.close();
            QCOMPARE(m_prompts->count(), asked);
            const QList<GuardianMessages::BatchUnderWay> batches
                = GuardianMessages::BatchesUnderWay::instance().batches();
            QCOMPARE(batches.size(), 1);
            QVERIFY(batches.first().stopping);
            // The program ends here, with the counts of this moment.
            w.programEnds();
            QCOMPARE(cut(),
                QStringLiteral("Fee Reminders: cut short by quitting the program at 3 sent, 0 refused, 0 may "
                               "have gone, of 50; the other 47 were not sent."));
            held->allowed = 50;
            m_prompts->accept();
            QTRY_VERIFY(held->finished);
            // The message on its way got its answer; none after it went.
            QCOMPARE(held->sent.load(), 4);
            QTRY_VERIFY(batchLineTexts(w).isEmpty());
            return;
        }
    }
    held->allowed = 50;
    m_prompts->accept();
    if (meanwhile == QLatin1String("sign-out")) {
        // The summary is the sender's: told to nobody while nobody is
        // signed in, and told once the sender is back.
        QTest::qWait(800);
        QVERIFY(!held->finished);
        QCOMPARE(batchLineTexts(w).size(), 1);
        signInAs(sender.role, sender.fullName, sender.id, sender.username);
        w.applyRoleAccess();
    }
    QTRY_VERIFY(held->finished);
    QCOMPARE(held->sent.load(), expectedSent);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Fee Reminders"));
    // Gone with its summary, also its progress window; nothing left behind.
    QTRY_VERIFY(batchLineTexts(w).isEmpty());
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton")));
    QVERIFY(GuardianMessages::BatchesUnderWay::instance().isEmpty());
    if (owner)
        QVERIFY(!owner->findChild<QProgressDialog *>(QStringLiteral("testBatchProgress")));
}

void TestMainWindow::batchLineHoldsItsPlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1366 light") << QSize(1366, 768) << false;
    QTest::newRow("1024 dark") << QSize(1024, 600) << true;
}

// The line's Stop moved by about 480 px as a status message came or went,
// and the taller line lifted the user card: clicks landed on the wrong
// control. The Stop keeps one place, and a batch beginning or ending moves
// nothing above the bar.
void TestMainWindow::batchLineHoldsItsPlace()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyLightTheme(*app);
    const auto light = qScopeGuard([app] { AppTheme::applyLightTheme(*app); });
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (dark)
        w.toggleDarkLightMode();
    QCoreApplication::processEvents();
    auto *card = w.findChild<QFrame *>(QStringLiteral("ProfileCard"));
    QVERIFY(card);
    const auto cardAt = [&] { return card->mapTo(&w, QPoint(0, 0)); };
    const QPoint cardBefore = cardAt();
    const int barBefore = w.statusBar()->height();

    auto owner = std::make_unique<QWidget>();
    auto held = std::make_shared<HeldBatch>();
    startHeldBatch(owner.get(), QStringLiteral("Fee Reminders"), held, 50);
    held->allowed = 3;
    QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
    QTest::qWait(50);
    QCOMPARE(w.statusBar()->height(), barBefore);
    QCOMPARE(cardAt(), cardBefore);
    const auto stopAt = [&] {
        QCoreApplication::processEvents();
        auto *stop = w.findChild<QPushButton *>(QStringLiteral("batchLineStopButton"));
        return stop && stop->isVisible() ? QRect(stop->mapTo(&w, QPoint(0, 0)), stop->size()) : QRect();
    };
    const QRect place = stopAt();
    QVERIFY(place.isValid());
    QVERIFY(w.rect().contains(place));
    // A message comes, goes; the counts grow.
    w.statusBar()->showMessage(QStringLiteral("Guardian SMS to 0722 000 001: SMS sent; fee settlement alert queued"), 20000);
    QCOMPARE(stopAt(), place);
    w.statusBar()->clearMessage();
    QCOMPARE(stopAt(), place);
    held->allowed = 13;
    QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 13 sent, 0 refused, 0 may have gone, of 50\u2026")});
    QCOMPARE(stopAt(), place);
    w.statusBar()->showMessage(QStringLiteral("Role Switched"), 20000);
    QCOMPARE(stopAt(), place);
    QCOMPARE(w.statusBar()->height(), barBefore);
    QCOMPARE(cardAt(), cardBefore);

    held->allowed = 50;
    m_prompts->accept();
    QTRY_VERIFY(held->finished);
    QTRY_VERIFY(batchLineTexts(w).isEmpty());
    QTest::qWait(50);
    QCOMPARE(w.statusBar()->height(), barBefore);
    QCOMPARE(cardAt(), cardBefore);
}

void TestMainWindow::batchLineStopsTheBatchUnderAnOpenBox_data()
{
    QTest::addColumn<bool>("fromTheBox");
    QTest::addColumn<bool>("questionOver");
    QTest::addColumn<QSize>("boxSize");
    QTest::newRow("a page's dialog open over a running batch") << false << false << QSize(480, 320);
    QTest::newRow("the batch begun from the open dialog") << true << false << QSize(480, 320);
    QTest::newRow("a question open over the dialog") << true << true << QSize(480, 320);
    QTest::newRow("a tall dialog reaching over the bar") << false << false << QSize(760, 590);
}

// With Fee Notices open, the line's Stop took no click (the modal dialog
// blocks the whole window) while it looked ready, and the click raised the
// dialog over the progress window whose Stop was the only one that worked.
// The clicks go through the window system as a user's do, so a blocked
// window takes none.
void TestMainWindow::batchLineStopsTheBatchUnderAnOpenBox()
{
    QFETCH(bool, fromTheBox);
    QFETCH(bool, questionOver);
    QFETCH(QSize, boxSize);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(1024, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto owner = std::make_unique<QWidget>();
    auto held = std::make_shared<HeldBatch>();
    held->allowed = 3;
    if (!fromTheBox)
        startHeldBatch(owner.get(), QStringLiteral("Fee Reminders"), held, 50);
    // A page's own dialog, run modally as the pages run theirs.
    QDialog dialog(w.centralWidget());
    dialog.setWindowTitle(QStringLiteral("Fee Notices"));
    dialog.resize(boxSize);
    // Its own buttons at its foot, as a page's form has them.
    auto *dialogLayout = new QVBoxLayout(&dialog);
    dialogLayout->addStretch(1);
    auto *dialogButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    dialogLayout->addWidget(dialogButtons);
    const bool tall = boxSize.height() > 400;
    bool stopped = false;
    bool above = !fromTheBox;
    const auto clickTheLinesStop = [&] {
        QTRY_COMPARE(batchLineTexts(w), QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50\u2026")});
        // The line's entries are built anew as the batch moves on: each is
        // looked for again rather than held across a wait.
        const auto barStop = [&w] {
            return w.statusBar()->findChild<QPushButton *>(QStringLiteral("batchLineStopButton"));
        };
        QPushButton *lineStop = barStop();
        QVERIFY(lineStop && lineStop->isVisible());
        const QRect place(lineStop->mapToGlobal(QPoint(0, 0)), lineStop->size());
        // What the user sees at the line's Stop: the topmost window there.
        // A tall box reaching over the bar has the line moved off its
        // buttons: it is then seen wherever it stands.
        QPointer<QPushButton> seen;
        QPointer<QWidget> copy;
        const auto findTheCopy = [&] {
            seen = nullptr;
            copy = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QLatin1String("batchLineOverBox") || !top->isVisible())
                    continue;
                for (QPushButton *stop : top->findChildren<QPushButton *>(QStringLiteral("batchLineStopButton"))) {
                    if (stop->isVisible()
                        && (tall || QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size()) == place)) {
                        seen = stop;
                        copy = top;
                    }
                }
            }
            return !seen.isNull();
        };
        QTRY_VERIFY(findTheCopy());
        if (tall) {
            // The box does reach over the bar's line here; the copy stands
            // clear of every button of the box. The copy may first be seen
            // where the line stood before the bar laid it out anew (a
            // wider count), and follows it a turn later: what is checked
            // is where it settles, apart, with the bar's own Stop held.
            QTRY_VERIFY(barStop() && !barStop()->isEnabled());
            QTRY_VERIFY(findTheCopy());
            const QRect boxAt = dialog.frameGeometry();
            const QRect line(w.findChild<QWidget *>(QStringLiteral("batchLine"))->mapToGlobal(QPoint(0, 0)),
                w.findChild<QWidget *>(QStringLiteral("batchLine"))->size());
            QVERIFY2(boxAt.intersects(line), "the tall box no longer reaches over the bar's line");
            int buttons = 0;
            for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
                if (button->window() != &dialog)
                    continue;
                ++buttons;
                const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
                QVERIFY2(!copy->geometry().intersects(at), qPrintable(button->text()));
            }
            QVERIFY(buttons >= 2);
        }
        QVERIFY(seen->isEnabled());
        QTest::mouseClick(
            seen->window()->windowHandle(), Qt::LeftButton, {}, seen->mapTo(seen->window(), seen->rect().center()));
        QTRY_VERIFY(!GuardianMessages::BatchesUnderWay::instance().isEmpty()
            && GuardianMessages::BatchesUnderWay::instance().batches().constFirst().stopping);
        QTRY_COMPARE(batchLineTexts(w),
            QStringList{QStringLiteral("Fee Reminders: 3 sent, 0 refused, 0 may have gone, of 50; stopping after this message.")});
        stopped = true;
    };
    QTimer::singleShot(0, &dialog, [&] {
        const auto closed = qScopeGuard([&] { dialog.reject(); });
        if (fromTheBox) {
            startHeldBatch(&dialog, QStringLiteral("Fee Reminders"), held, 50);
            // The progress window is the dialog's own and stays above it
            // when the dialog is brought forward.
            auto *progress = dialog.findChild<QProgressDialog *>(QStringLiteral("testBatchProgress"));
            QVERIFY(progress);
            progress->show();
            QVERIFY(QTest::qWaitForWindowExposed(progress));
            QCOMPARE(progress->windowHandle()->transientParent(), dialog.windowHandle());
            struct Raises : QObject
            {
                int count = 0;
                bool eventFilter(QObject *, QEvent *event) override
                {
                    if (event->type() == QEvent::ZOrderChange)
                        ++count;
                    return false;
                }
            } raises;
            progress->installEventFilter(&raises);
            QEvent activated(QEvent::WindowActivate);
            QCoreApplication::sendEvent(&dialog, &activated);
            above = raises.count > 0;
            progress->removeEventFilter(&raises);
        }
        if (!questionOver) {
            clickTheLinesStop();
            return;
        }
        QMessageBox question(QMessageBox::Question, QStringLiteral("Print Fee Notices"),
            QStringLiteral("Print the notices?"), QMessageBox::Yes | QMessageBox::No, &dialog);
        QTimer::singleShot(0, &question, [&] {
            const auto answered = qScopeGuard([&] { question.reject(); });
            clickTheLinesStop();
        });
        question.exec();
    });
    dialog.exec();
    QVERIFY(stopped);
    QVERIFY(above);
    // The box closed, the bar's own line is the one seen again.
    QTRY_VERIFY([] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("batchLineOverBox") && top->isVisible())
                return false;
        }
        return true;
    }());
    held->allowed = 50;
    m_prompts->accept();
    QTRY_VERIFY(held->finished);
    // The message on its way got its answer; none after it went.
    QCOMPARE(held->sent.load(), 4);
    QTRY_VERIFY(batchLineTexts(w).isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
