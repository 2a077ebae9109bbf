/*
 * Drives a whole MainWindow through its menus, keys, header, sidebar and status bar, and checks
 * what a user of a given role sees or sets off. A test first puts settings, hooks and accounts in
 * place, then calls window(role), which signs that role in and builds the window. Prompts and
 * dialogs are modal, so their answers are queued on m_prompts or with test::whenModal before the
 * action that opens them. Page work is recorded instead of done: operations() hands over what was
 * recorded since its last call, so a bare call drops the noise of the set-up. Database, clock,
 * theme, hooks and registration store are shared by the whole process, and cleanup() puts them
 * back between tests.
 */
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/SchoolRegistrationStore.h"
#include "app/pages/common/UnsavedEdits.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/platform/DesktopIntegration.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/MultiSelectComboBox.h"

#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/QuickBackupKeys.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/TimetableRows.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// Keeps what the registration dialog asked to store.
class RecordingStore : public SchoolRegistrationStore
{
public:
    // In the order the dialog sent them. Tests read the size to learn whether anything was
    // submitted, and the first entry to check its flags.
    QList<SchoolRegistrationRequest> requests;
    bool registerSchool(const SchoolRegistrationRequest &request) override
    {
        // Answering true lets the dialog carry on as after a successful registration, although no
        // record is written.
        requests << request;
        return true;
    }
};

// A page holding changes the user has not saved, as far as the window knows.
class EditedPage : public QWidget, public UnsavedEdits
{
public:
    using QWidget::QWidget;
    bool hasUnsavedEdits() const override { return edited; }
    QString unsavedEditsText() const override { return QStringLiteral("The register has unsaved changes."); }
    bool saveUnsavedEdits() override
    {
        // Counted before the outcome is known, so a failed attempt counts as well: one failing and
        // one working save give 2.
        ++saves;
        // The changes stay unsaved exactly when the save fails: saveWorks false leaves edited
        // true, saveWorks true clears it.
        edited = !saveWorks;
        return saveWorks;
    }
    void discardUnsavedEdits() override
    {
        ++discards;
        edited = false;
    }

    // Tests set this directly, which sends no signal. The header chip is expected to follow after
    // UnsavedEditsSignal::announce(), while closing the window is expected to notice the flag
    // without one.
    bool edited = false;
    bool saveWorks = true;
    int saves = 0;
    int discards = 0;
};

// These must match the action texts letter for letter, as the tests look the actions up by them. A
// doubled ampersand is Qt's way of writing one visible "&" in a menu; a single one would mark the
// letter after it as the access key.
const QString registerText = QStringLiteral("Register / Update School Profile...");
const QString wizardText = QStringLiteral("School Setup && Curricula Wizard...");
const QString portalText = QStringLiteral("Phone && Laptop Companion Portal...");

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and init() and cleanup() run around every row, so no row
// may count on what an earlier one left behind.
class TestMainWindowMenus : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusFollowTheRole_data();
    void menusFollowTheRole();
    void menuShortcutsAndPageActions();
    void withoutATrayNoticesGoToTheStatusBar();
    void portalActionsRefreshTheShownPageOncePerBurst();
    void punchNotices_data();
    void punchNotices();
    void punchNoticesOfASyncAreToldOnce();
    void switchUser();
    void cancelledSwitchChangesNothing();
    void unsavedChangesAreAskedAboutFirst();
    void quitSaysHowManyMessagesStillWait_data();
    void quitSaysHowManyMessagesStillWait();
    void setupCheck_data();
    void setupCheck();
    void setupCheckRunsOnceAfterStart();
    void configurationNeedsTheSettingsPage_data();
    void configurationNeedsTheSettingsPage();
    void registrationFromTheMenuWipesOnlyOnAPrincipalsWord_data();
    void registrationFromTheMenuWipesOnlyOnAPrincipalsWord();
    void profileUpdateKeepsWhatWasNotChanged();
    void themeToggle();
    void darkThemeAfterRestart_data();
    void darkThemeAfterRestart();
    void responsiveWidths_data();
    void responsiveWidths();
    void headerKeepsTheTitleWhole_data();
    void headerKeepsTheTitleWhole();
    void sidebarTogglePinsTheLayout();
    void compactLayout();
    void iconStripFitsASmallScreen_data();
    void iconStripFitsASmallScreen();
    void functionKeysOpenTheirGroups_data();
    void functionKeysOpenTheirGroups();
    void statusLinesKeepTheirSizeInBothThemes();
    void statusContextLine();
    void lessonChipShowsOnlyTheUsersOwnLessons();
    void schoolNameFollowsRetranslation();
    void userManual();
    void aboutAndShortcuts();
};

void TestMainWindowMenus::initTestCase()
{
    // Done once for the process, before the first window is built.
    registerAppResources();
    registerRecordMetaTypes();
    // Switched off for the whole run, because aboutAndShortcuts() triggers the real Install /
    // Repair action.
    DesktopIntegration::setDesktopCacheRefreshEnabled(false);
}

void TestMainWindowMenus::init()
{
    startShellTest();
}

void TestMainWindowMenus::cleanup()
{
    // The window goes first, while the database, store, theme and clock it was working with are
    // still in place. The steps below then change process-wide state with no window left to react
    // to it.
    m_window.reset();
    if (DatabaseManager::instance().isSandboxActive())
        DatabaseManager::instance().exitConsultantSandbox();
    // Tests register a store that lives in the test function itself, so by now the pointer refers
    // to an object that has ended. It has to be cleared before another window could reach it.
    SchoolRegistrationStore::setCurrent(nullptr);
    // The theme belongs to the application and outlives the window, so a test that ended dark
    // would colour the next one.
    if (AppTheme::isDarkMode())
        AppTheme::applyLightTheme(*qApp);
    // Undoes Clock::setFixed(), which would otherwise hold later tests at a day in 2026 or 2027.
    Clock::reset();
    finishShellTest();
}

// The lists are exact, in menu order, and compared as a whole. An action added to a menu therefore
// needs an entry in the row of every role that may see it, and a missing right shows up as a
// missing entry.
void TestMainWindowMenus::menusFollowTheRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("examStudio");
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("backup");
    const QString enroll = QStringLiteral("Enroll New Student...");
    const QString payment = QStringLiteral("Record Fee Payment...");
    const QString exit = QStringLiteral("Exit");
    const QString center = QStringLiteral("Reports && Document Center");
    const QString cards = QStringLiteral("Student ID Card Designer");
    const QString devices = QStringLiteral("Printers, Scanners && Attendance Devices");
    const QString exams = QStringLiteral("Exam Analyzer && Question Papers");
    const QString timetable = QStringLiteral("Smart Timetable && Teacher Duties");
    const QString shortcuts = QStringLiteral("Install / Repair App Shortcuts...");
    const QString backupPage = QStringLiteral("Backup && Period Closing...");
    const QString closeTerm = QStringLiteral("Close Term / Academic Year...");
    QTest::newRow("principal") << "Principal" << true
                               << QStringList{registerText, wizardText, enroll, payment, portalText, exit}
                               << QStringList{center, cards, devices, exams, timetable}
                               << QStringList{shortcuts, backupPage, closeTerm};
    // Same as the row above with the exam studio module off: the reports menu loses its Exam
    // Analyzer entry and goes from five to four, and the other two menus stay as they were.
    QTest::newRow("principal without exam studio")
        << "Principal" << false << QStringList{registerText, wizardText, enroll, payment, portalText, exit}
        << QStringList{center, cards, devices, timetable} << QStringList{shortcuts, backupPage, closeTerm};
    // The companion portal is for every member of staff, teachers above all.
    QTest::newRow("bursar") << "Bursar" << true << QStringList{payment, portalText, exit}
                            << QStringList{center, cards, devices} << QStringList{closeTerm};
    // The empty last list stands for a menu without visible actions, for which the test also
    // expects the menu itself to be hidden.
    QTest::newRow("teacher") << "Teacher" << true << QStringList{portalText, exit}
                             << QStringList{center, cards, exams, timetable} << QStringList();
    QTest::newRow("secretary") << "Secretary" << true << QStringList{enroll, portalText, exit}
                               << QStringList{center, cards} << QStringList();
}

void TestMainWindowMenus::menusFollowTheRole()
{
    QFETCH(QString, role);
    QFETCH(bool, examStudio);
    QFETCH(QStringList, file);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, backup);
    // Set before the window is built, so the menus under test are made with the module already on
    // or off.
    DatabaseManager::instance().setModuleEnabled(QStringLiteral("exam_studio"), examStudio);
    MainWindow &w = window(role);
    QCOMPARE(test::visibleActions(w, QStringLiteral("&File")), file);
    QCOMPARE(test::visibleActions(w, QStringLiteral("&Reports && Devices")), reports);
    QCOMPARE(test::visibleActions(w, QStringLiteral("&Shortcuts && Backup")), backup);
    // A menu left empty is hidden.
    QCOMPARE(test::menuVisible(w, QStringLiteral("&Shortcuts && Backup")), !backup.isEmpty());
    QStringList help = {QStringLiteral("Official User && Operations Manual (PDF)"),
        QStringLiteral("About Zelkora Code Orvanta")};
    // Inserting at index 1 puts the wizard between the manual and the About entry, so a
    // Principal's help menu reads manual, wizard, about, and everyone else's manual, about.
    if (role == QLatin1String("Principal"))
        help.insert(1, wizardText);
    QCOMPARE(test::visibleActions(w, QStringLiteral("&Help")), help);
}

// Checks the key bindings first, then that an action leads to its page. The page numbers are the
// positions the window reports: 7 for the timetable, 15 for closing a term, 3 for fees and 1 for
// students.
void TestMainWindowMenus::menuShortcutsAndPageActions()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    QCOMPARE(test::menuAction(w, QStringLiteral("Enroll New Student..."))->shortcut(),
        QKeySequence(QKeySequence::New));
    QCOMPARE(test::menuAction(w, QStringLiteral("Record Fee Payment..."))->shortcut(),
        QKeySequence(QStringLiteral("Ctrl+P")));
    QCOMPARE(test::menuAction(w, QStringLiteral("Exit"))->shortcut(), QKeySequence(QKeySequence::Quit));

    test::menuAction(w, QStringLiteral("Smart Timetable && Teacher Duties"))->trigger();
    QCOMPARE(w.currentPageIndex(), 7);
    test::menuAction(w, QStringLiteral("Close Term / Academic Year..."))->trigger();
    QCOMPARE(w.currentPageIndex(), 15);
    // Drops the reloads caused by the two page changes above, so the comparison below sees the
    // payment and enrolment actions alone.
    operations();
    test::menuAction(w, QStringLiteral("Record Fee Payment..."))->trigger();
    QCOMPARE(w.currentPageIndex(), 3);
    test::menuAction(w, QStringLiteral("Enroll New Student..."))->trigger();
    QCOMPARE(w.currentPageIndex(), 1);
    // The order matters as much as the content: the window shows and refreshes the page first and
    // then starts the work on it, so the form opens on current data.
    QCOMPARE(operations(),
        (QStringList{QStringLiteral("refresh(3)"), QStringLiteral("recordFeePayment"),
            QStringLiteral("refresh(1)"), QStringLiteral("openStudentDialog")}));
}

void TestMainWindowMenus::withoutATrayNoticesGoToTheStatusBar()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    // On a desktop without a tray the window must not create a tray icon at all. With one, the
    // notice is not expected in the status bar, so the rest of the test is skipped.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QVERIFY(!w.findChild<QSystemTrayIcon *>());
    if (w.findChild<QSystemTrayIcon *>())
        QSKIP("this desktop has a system tray");

    // The slot is called by its name, which the compiler cannot check. invokeMethod() returns
    // false when no such slot with these arguments exists, so QVERIFY also catches a renamed or
    // changed notifyLanAction.
    QVERIFY(QMetaObject::invokeMethod(
        &w, "notifyLanAction", Q_ARG(QString, QStringLiteral("Marks recorded by J. Kamau"))));
    QCOMPARE(w.statusBar()->currentMessage(),
        QStringLiteral("Staff Companion Portal Update: Marks recorded by J. Kamau"));
}

// Follows actions from the companion portal through the window: a status notice at once, then one
// delayed reload of the page shown, and that only if a table the page reads was written in the
// meantime.
void TestMainWindowMenus::portalActionsRefreshTheShownPageOncePerBurst()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    // The page shown reads the settings, as the register reads its marks.
    m_hooks.pages->reads.insert(QStringLiteral("refresh(5)"), QStringLiteral("school_settings"));
    QVERIFY(w.switchToPage(5));
    operations();
    // A class's roll-call from a phone: one change per learner, in a burst,
    // each writing a table the page reads.
    for (int i = 0; i < 30; ++i) {
        // Writes school_settings, the table the recorded page was just declared to read, so each
        // of the 30 rounds gives the page a reason to reload.
        QVERIFY(
            DatabaseManager::instance().setSetting(QStringLiteral("roll_call_probe"), QString::number(i)));
        emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("Attendance marked by tr.otieno"));
    }
    if (!w.findChild<QSystemTrayIcon *>())
        QCOMPARE(w.statusBar()->currentMessage(),
            QStringLiteral("Staff Companion Portal Update: Attendance marked by tr.otieno"));
    // Nothing has reloaded yet. The window waits for the burst to pass, and without event
    // processing in the loop above its timer cannot have fired.
    QCOMPARE(operations(), QStringList());
    // Waits 100 ms longer than the burst interval so the timer has fired for certain; the 30
    // signals must then have led to a single refresh(5).
    QTest::qWait(MainWindow::lanRefreshBurstMs + 100);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(5)")});

    // A later action is a burst of its own; a page not shown reloads when it
    // is, and one whose tables the burst did not write is left as it is (a
    // class's roll-call from phones reloaded the whole school's learners a
    // few times a second for nothing).
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("Gate pass returned by admin"));
    // This signal came without a database write, so even after the full interval the page is
    // expected to be left alone.
    QTest::qWait(MainWindow::lanRefreshBurstMs + 100);
    QCOMPARE(operations(), QStringList());
    QVERIFY(
        DatabaseManager::instance().setSetting(QStringLiteral("roll_call_probe"), QStringLiteral("last")));
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("Attendance marked by tr.otieno"));
    QTest::qWait(MainWindow::lanRefreshBurstMs + 100);
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(5)")});
    QVERIFY(w.switchToPage(3));
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(3)")});
}

// Of the attendance actions, the two corrections of an absent mark are worth a notice. Ordinary
// marks and ignored duplicates would flood the status bar on a school morning.
void TestMainWindowMenus::punchNotices_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("shown");
    QTest::newRow("absent to late") << "CORRECTED_ABSENT_TO_LATE" << true;
    QTest::newRow("absent to present") << "CORRECTED_ABSENT_TO_PRESENT" << true;
    QTest::newRow("marked present") << "MARKED_PRESENT" << false;
    QTest::newRow("duplicate") << "DUPLICATE_IGNORED" << false;
    // The action is compared with its case: the same word in lower case is not taken for a
    // correction.
    QTest::newRow("lower case") << "corrected_absent_to_late" << false;
}

void TestMainWindowMenus::punchNotices()
{
    QFETCH(QString, action);
    QFETCH(bool, shown);
    MainWindow &w = window(QStringLiteral("Principal"));
    if (w.findChild<QSystemTrayIcon *>())
        QSKIP("this desktop has a system tray");
    // The notice is put together from three of these fields as "name (code): notes", which gives
    // "Amani Mwangi (ADM-0042): Absent mark corrected at 07:58" behind the fixed heading.
    BiometricPunchLogRecord punch;
    punch.attendanceAction = action;
    punch.mappedName = QStringLiteral("Amani Mwangi");
    punch.mappedCode = QStringLiteral("ADM-0042");
    punch.notes = QStringLiteral("Absent mark corrected at 07:58");
    // Through the attendance-terminal service's own signal, as a punch arrives.
    emit BiometricDeviceManager::instance()->punchProcessed(punch);
    // The silent rows expect a completely empty status bar, so this also relies on building the
    // window leaving no message behind.
    QCOMPARE(w.statusBar()->currentMessage(),
        shown ? QStringLiteral(
            "Biometric Attendance Update: Amani Mwangi (ADM-0042): Absent mark corrected at 07:58")
              : QString());
}

// A terminal sync's corrections are told once, by its summary, not one
// notice for each of the marks it corrected.
void TestMainWindowMenus::punchNoticesOfASyncAreToldOnce()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    if (w.findChild<QSystemTrayIcon *>())
        QSKIP("this desktop has a system tray");
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    // A sync of a terminal nobody answers for: it runs until its connection
    // is refused.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the server is closed again, nothing listens on
    // that number, so a connection to it on this machine is refused instead of reaching some other
    // service.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    TerminalSyncJob *job = terminals->startTerminalSync(QStringLiteral("127.0.0.1"), port);
    // Attached right after the start, before the event loop gets a turn. The wait() further down
    // needs an emission that happens while it is waiting, so nothing in between may process
    // events.
    QSignalSpy finished(job, &TerminalSyncJob::finished);
    QVERIFY(terminals->isTerminalSyncRunning());
    BiometricPunchLogRecord punch;
    punch.attendanceAction = QStringLiteral("CORRECTED_ABSENT_TO_PRESENT");
    punch.mappedName = QStringLiteral("Amani Mwangi");
    punch.mappedCode = QStringLiteral("ADM-0042");
    punch.notes = QStringLiteral("Absent mark corrected at 07:58");
    // Both are corrections that punchNotices() expects to be shown. Here they stay silent because
    // a sync is running, which is why the running state is verified first.
    emit terminals->punchProcessed(punch);
    emit terminals->punchProcessed(punch);
    QCOMPARE(w.statusBar()->currentMessage(), QString());
    const QString summary = QStringLiteral("Stored 2 new biometric punches from 127.0.0.1:%1; 2 matched a "
                                           "learner or staff member (2 attendance records auto-corrected).")
                                .arg(port);
    // Emitted by hand, since the refused connection would never yield a summary with corrections.
    // The window is expected to show the text as handed over, behind its usual heading.
    emit terminals->terminalSyncCompleted(2, 2, summary);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Biometric Attendance Update: ") + summary);
    // The job has to end inside the test; left running, it could still report to the window while
    // cleanup() takes that down.
    QVERIFY(finished.wait(10000));
    QVERIFY(!terminals->isTerminalSyncRunning());
    // A sync that corrected nothing says nothing here.
    w.statusBar()->clearMessage();
    // The text is the same as before and still speaks of two corrections, yet nothing may appear:
    // the window decides by the figures passed with the signal, here 0 and 0, and not by the
    // wording.
    emit terminals->terminalSyncCompleted(0, 0, summary);
    QCOMPARE(w.statusBar()->currentMessage(), QString());
}

// Closing the window, Exit (Ctrl+Q) and switching user ask about a page's
// unsaved changes first; the header chip says whether there are any.
void TestMainWindowMenus::unsavedChangesAreAskedAboutFirst()
{
    // A QPointer turns null by itself when the widget is destroyed, so the check below also fails
    // if the window dropped the page while it was being built.
    QPointer<EditedPage> page;
    // The hook must be in place before window() is called, as the pages are created while the
    // window is built. It also has to set m_hooks.pages, which the fixture otherwise has no way to
    // learn.
    MainWindow::hooks().createPages = [this, &page](QWidget *parent) {
        auto *pages = new test::RecordingPages(parent);
        page = new EditedPage(parent);
        pages->replaceWidget(5, page);
        m_hooks.pages = pages;
        return pages;
    };
    MainWindow &w = window(QStringLiteral("Principal"));
    auto *chip = w.findChild<QLabel *>(QStringLiteral("savedChip"));
    QVERIFY(page && chip);
    QVERIFY(chip->text().endsWith(QLatin1String("All changes saved")));
    // Nothing unsaved: the window closes without a question.
    QVERIFY(w.close());
    QCOMPARE(m_prompts->count(), 0);
    // Closing only hid the window, so the same object can be shown again and closed several more
    // times below.
    w.show();

    page->edited = true;
    // Tells listeners to ask the page again; setting the flag alone changes nothing on screen. The
    // chip may follow a little later, hence the QTRY check.
    UnsavedEditsSignal::announce();
    QTRY_VERIFY(chip->text().endsWith(QLatin1String("Unsaved changes")));
    QCOMPARE(chip->toolTip(), QStringLiteral("The register has unsaved changes."));

    // Cancel keeps the window and the changes.
    m_prompts->press(QMessageBox::Cancel);
    QVERIFY(!w.close());
    QCOMPARE(m_prompts->last().title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(m_prompts->last().text,
        QStringLiteral("The register has unsaved changes.\n\nSave them before you close the program?"));
    // The test never switched pages itself: the window has moved to the page that holds the
    // changes, so the user can see what the question is about.
    QCOMPARE(w.currentPageIndex(), 5);
    m_prompts->press(QMessageBox::Cancel);
    test::menuAction(w, QStringLiteral("Exit"))->trigger();
    QVERIFY(m_prompts->last().text.endsWith(QLatin1String("before you quit?")));
    // Cancelling here must also keep the sign-in dialog from opening. No whenModal handler is
    // waiting for one, so nothing would close it again.
    m_prompts->press(QMessageBox::Cancel);
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("switchUserButton")), Qt::LeftButton);
    QVERIFY(m_prompts->last().text.endsWith(QLatin1String("before you switch user?")));
    QVERIFY(page->edited);
    // Both counters only ever grow, so a sum of 0 proves that neither a save nor a discard took
    // place during the three cancelled attempts.
    QCOMPARE(page->saves + page->discards, 0);

    // A save that fails keeps the window open; one that works closes it.
    page->saveWorks = false;
    // The failed save leaves the page edited, which is why the next close() asks again and needs a
    // queued answer of its own.
    m_prompts->press(QMessageBox::Save);
    QVERIFY(!w.close());
    QCOMPARE(page->saves, 1);
    page->saveWorks = true;
    m_prompts->press(QMessageBox::Save);
    QVERIFY(w.close());
    QCOMPARE(page->saves, 2);
    // EditedPage announces nothing when it saves, so this shows that the window brings the chip up
    // to date by itself after a save it asked for.
    QTRY_VERIFY(chip->text().endsWith(QLatin1String("All changes saved")));

    w.show();
    // Set without an announcement: the question at closing has to come from asking the page at
    // that moment, not from what the chip last showed.
    page->edited = true;
    m_prompts->press(QMessageBox::Discard);
    QVERIFY(w.close());
    QCOMPARE(page->discards, 1);
    QCOMPARE(m_prompts->unexpected(), 0);
}

void TestMainWindowMenus::quitSaysHowManyMessagesStillWait_data()
{
    // The button is kept as an int and cast back in the test. In the row where nothing waits it
    // goes unused, because no answer is queued when no question is expected.
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing waits: no question") << 0 << int(QMessageBox::NoButton) << true;
    QTest::newRow("messages wait: the user stays") << 3 << int(QMessageBox::No) << false;
    QTest::newRow("messages wait: the user quits") << 3 << int(QMessageBox::Yes) << true;
}

// Closing the window while messages to guardians still wait (queued, or
// out with no answer yet) says how many, and asks; No keeps the window.
void TestMainWindowMenus::quitSaysHowManyMessagesStillWait()
{
    QFETCH(int, waiting);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    MainWindow &w = window(QStringLiteral("Principal"));
    // Starts with no permits, so the sending job blocks in acquire() until the guard below
    // releases it. That keeps the messages waiting for as long as the test needs.
    QSemaphore release;
    if (waiting > 0) {
        // The job never talks to a gateway, it just waits on the semaphore. The last argument is
        // the number of messages it stands for, which the question at closing is expected to
        // repeat.
        GatewaySend::start(
            nullptr, [&release](CommunicationGatewayManager &) { release.acquire(); }, {}, nullptr, false, {},
            waiting);
        // The thread starts on its own time. Closing earlier could find nothing under way and skip
        // the question.
        QTRY_COMPARE(GatewaySend::threads(), 1);
        m_prompts->press(QMessageBox::StandardButton(answer));
    }
    // A failed QCOMPARE returns from the function at once, so the release sits in a guard that
    // runs on every way out. Being declared after the semaphore, the guard is destroyed before it,
    // and it waits for the job to end, so the thread cannot touch a semaphore that is gone. With
    // nothing waiting, the extra permit does no harm.
    const auto ended = qScopeGuard([&release] {
        release.release();
        QTRY_COMPARE(GatewaySend::running(), 0);
    });
    QCOMPARE(w.close(), closes);
    QCOMPARE(m_prompts->count(), waiting > 0 ? 1 : 0);
    if (waiting > 0) {
        QCOMPARE(m_prompts->last().title, QStringLiteral("Messages Still Waiting"));
        QVERIFY2(m_prompts->last().text.startsWith(
                     QLatin1String("3 message(s) to guardians are still waiting to go out or for their "
                                   "gateway's answer. Quit now?")),
            qPrintable(m_prompts->last().text));
    }
    QCOMPARE(m_prompts->unexpected(), 0);
}

// Signs a second person in through the real dialog and checks that nothing of the previous user
// lingers: page, title, names, menus and page contents all have to follow the new account.
void TestMainWindowMenus::switchUser()
{
    QVERIFY(test::addAccount(QStringLiteral("kamau"), QStringLiteral("S3cure pass"),
        QStringLiteral("Teacher"), QStringLiteral("John Kamau")));
    MainWindow &w = window(QStringLiteral("Principal"));
    const QString titleAtStart = w.findChild<QLabel *>(QStringLiteral("pageTitleLabel"))->text();
    // A remembered user name is stored on purpose. The dialog must still open with an empty name,
    // so the stored one has to be ignored when switching users.
    DatabaseManager::instance().setSetting(QStringLiteral("last_username"), QStringLiteral("grace"));
    w.switchToPage(3);
    operations();
    // Starts with a value the dialog would not show, so the empty string compared later can only
    // have been read from the dialog.
    QString offeredName = QStringLiteral("unset");
    bool nameFocused = false;
    // Registered before the click, because the click does not return until the dialog is closed.
    // The handler runs while the dialog is open, and the results are carried out through the
    // captured references.
    test::whenModal<LoginDialog>([&offeredName, &nameFocused](LoginDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"));
        // The next person types a name of their own, never into the
        // password field of the previous user.
        offeredName = name->text();
        // focusWidget() names the field that would get the keys inside this dialog, so the check
        // also holds when the test's window is not the active one on the desktop.
        nameFocused = dialog->focusWidget() == name;
        name->setText(QStringLiteral("kamau"));
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(QStringLiteral("S3cure pass"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    });
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("switchUserButton")), Qt::LeftButton);

    QCOMPARE(offeredName, QString());
    QVERIFY(nameFocused);
    QCOMPARE(DatabaseManager::instance().currentUser().username, QStringLiteral("kamau"));
    // The window was on page 3 before the switch. It returns to the start page, as the new role
    // might not be allowed to open the old one.
    QCOMPARE(w.currentPageIndex(), 0);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("pageTitleLabel"))->text(), titleAtStart);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("profileNameLabel"))->text(), QStringLiteral("John Kamau"));
    // The status bar names the new user at once, not at its next periodic update.
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("statusSessionLabel"))
                ->text()
                .contains(QLatin1String("John Kamau")));
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("statusContextLabel"))
                ->text()
                .endsWith(QLatin1String("John Kamau  ")));
    QCOMPARE(
        test::visibleActions(w, QStringLiteral("&File")), (QStringList{portalText, QStringLiteral("Exit")}));
    // The page shown reloads for the new user, every other one when next shown.
    const QStringList reloaded = operations();
    // Exactly one reload: none would leave the previous user's view standing, and two would mean
    // the work was done twice during one switch.
    QCOMPARE(reloaded.count(QStringLiteral("refresh(0)")), 1);
    QVERIFY(!reloaded.contains(QStringLiteral("refresh(2)")));
    QVERIFY(w.switchToPage(2));
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(2)")});
    if (!w.findChild<QSystemTrayIcon *>())
        QCOMPARE(w.statusBar()->currentMessage(),
            QStringLiteral("Role Switched: Signed in as John Kamau (Teacher)"));
}

// Dismissing the sign-in dialog must leave everything as it was: the Bursar stays signed in on
// page 3, no page reloads and no notice appears.
void TestMainWindowMenus::cancelledSwitchChangesNothing()
{
    MainWindow &w = window(QStringLiteral("Bursar"));
    w.switchToPage(3);
    operations();
    test::whenModal<LoginDialog>([](LoginDialog *dialog) { dialog->reject(); });
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("switchUserButton")), Qt::LeftButton);
    QCOMPARE(DatabaseManager::instance().currentUser().role, QStringLiteral("Bursar"));
    QCOMPARE(w.currentPageIndex(), 3);
    QCOMPARE(operations(), QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), QString());
}

void TestMainWindowMenus::setupCheck_data()
{
    QTest::addColumn<QString>("setupCompleted"); // "missing": no setting
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("userId");
    QTest::addColumn<bool>("wizard");
    QTest::newRow("missing") << "missing"
                             << "Principal" << 7 << true;
    QTest::newRow("0") << "0"
                       << "Principal" << 7 << true;
    QTest::newRow("1") << "1"
                       << "Principal" << 7 << false;
    // Only the exact text "1" counts as completed, so any other value leads back to the wizard.
    // The row also shows that an Administrator, not just a Principal, is taken there.
    QTest::newRow("true is not 1") << "true"
                                   << "Administrator" << 7 << true;
    // Only someone who may configure the school is taken into the wizard.
    QTest::newRow("teacher") << "0"
                             << "Teacher" << 7 << false;
    QTest::newRow("bursar") << "0"
                            << "Bursar" << 7 << false;
    QTest::newRow("nobody signed in") << "0"
                                      << "" << 0 << false;
    // The role alone is not enough: with user id 0 there is no signed-in account, so a fitting
    // role name must not open the wizard.
    QTest::newRow("no account behind the role") << "0"
                                                << "Principal" << 0 << false;
}

void TestMainWindowMenus::setupCheck()
{
    QFETCH(QString, setupCompleted);
    QFETCH(QString, role);
    QFETCH(int, userId);
    QFETCH(bool, wizard);
    DatabaseManager &db = DatabaseManager::instance();
    if (setupCompleted == QLatin1String("missing")) {
        QSqlQuery q(QSqlDatabase::database(db.connectionName()));
        // Removes the row itself, since an empty value would be a different case from a school
        // that never had the setting.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM school_settings WHERE key = 'setup_completed'")));
    } else {
        db.setSetting(QStringLiteral("setup_completed"), setupCompleted);
    }
    MainWindow &w = window(QStringLiteral("Principal"));
    // Replaces the session behind the window's back, so the check has to ask who is signed in when
    // it runs instead of relying on the role the window was built for.
    test::signInAs(role, QStringLiteral("Grace Wanjiku"), userId);
    // Called directly instead of waiting for the check the window makes after its start. No events
    // are processed here, so that later check cannot add a second wizard to the count.
    QVERIFY(QMetaObject::invokeMethod(&w, "checkFirstRunSetup"));
    QCOMPARE(m_hooks.setupWizard, wizard ? 1 : 0);
    QCOMPARE(m_prompts->count(), 0);
}

void TestMainWindowMenus::setupCheckRunsOnceAfterStart()
{
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("0"));
    m_hooks.wizardAccepted = true;
    MainWindow &w = window(QStringLiteral("Principal"));
    // Building the window must not open the wizard yet; the check follows once the event loop
    // runs, which the next line waits for.
    QCOMPARE(m_hooks.setupWizard, 0);
    QTRY_COMPARE(m_hooks.setupWizard, 1);
    // An accepted wizard reloads the page shown (the others when next shown).
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(0)")});
    // Long enough for a repeated check to show itself. The setting is still "0", as the hook only
    // counts and completes nothing, so a second check would open a second wizard.
    QTest::qWait(400);
    QCOMPARE(m_hooks.setupWizard, 1);
    Q_UNUSED(w);
}

void TestMainWindowMenus::configurationNeedsTheSettingsPage_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << "System Administrator" << true;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
}

// The setup wizard and the registration dialog are for those who may open
// the settings page, also when reached other than through the menus; the
// companion portal is for every member of staff.
void TestMainWindowMenus::configurationNeedsTheSettingsPage()
{
    // Calls the entry points directly, past the menus that hide them, so the refusal has to come
    // from the window's own checks.
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    auto store = std::make_unique<RecordingStore>();
    SchoolRegistrationStore::setCurrent(store.get());
    MainWindow &w = window(role);
    // A school with no account yet, as a first registration meets it (the
    // window's account was stored by the sign-in).
    test::execOrFail(QStringLiteral("DELETE FROM users"));
    // A refused role gets two warnings, one for the wizard and one for the registration, and each
    // needs its Ok. The portal in between is open to it and asks nothing.
    if (!allowed)
        m_prompts->press(QMessageBox::Ok).press(QMessageBox::Ok);
    else
        test::whenModal<SchoolRegistrationDialog>([](SchoolRegistrationDialog *dialog) { dialog->reject(); });

    w.openInstitutionalSetupWizard();
    QVERIFY(QMetaObject::invokeMethod(&w, "showMobileQrPortalDialog"));
    w.openSchoolRegistrationDialog();

    QCOMPARE(m_hooks.setupWizard, allowed ? 1 : 0);
    QCOMPARE(m_hooks.companionPortal, 1);
    QCOMPARE(m_prompts->count(), allowed ? 0 : 2);
    if (!allowed)
        QCOMPARE(m_prompts->last().title, QStringLiteral("Access Restricted"));
    // Either the dialog was never offered or it was rejected, so no request may have reached the
    // store for any role.
    QVERIFY(store->requests.isEmpty());
}

// Each row names who asks, whether the school has accounts and which answer is given, followed by
// what must come of it: whether the form opens, whether the request clears the records and whether
// it carries the Principal's word for that.
void TestMainWindowMenus::registrationFromTheMenuWipesOnlyOnAPrincipalsWord_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("schoolHasUsers");
    QTest::addColumn<int>("answer"); // the button pressed, or -1 when no question is expected
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("wipe");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("principal wipes") << "Principal" << true << int(QMessageBox::Yes) << true << true << true;
    // "No" still leads to the form, but to one that updates the stored profile; only "Cancel" ends
    // the whole action.
    QTest::newRow("principal keeps the records")
        << "Principal" << true << int(QMessageBox::No) << true << false << false;
    QTest::newRow("principal cancels")
        << "Principal" << true << int(QMessageBox::Cancel) << false << false << false;
    // The database would refuse anyone else; the form is not even offered.
    QTest::newRow("administrator is refused") << "Administrator" << true << -1 << false << false << false;
    // The one row where wipe and confirmed differ. Without accounts there is nobody to ask, so the
    // request clears the records but must not claim that a Principal confirmed it.
    QTest::newRow("school without accounts") << "Principal" << false << -1 << true << true << false;
}

void TestMainWindowMenus::registrationFromTheMenuWipesOnlyOnAPrincipalsWord()
{
    QFETCH(QString, role);
    QFETCH(bool, schoolHasUsers);
    QFETCH(int, answer);
    QFETCH(bool, dialog);
    QFETCH(bool, wipe);
    QFETCH(bool, confirmed);
    if (schoolHasUsers)
        QVERIFY(test::addAccount(
            QStringLiteral("head"), QStringLiteral("S3cure pass"), role, QStringLiteral("Grace Wanjiku")));
    RecordingStore store;
    SchoolRegistrationStore::setCurrent(&store);
    MainWindow &w = window(role);
    // The school's accounts are the head's alone, or none (the window's own
    // account, stored by the sign-in, is not the school's here).
    test::execOrFail(QStringLiteral("DELETE FROM users WHERE username = 'grace'"));
    // Answers are used up in the order they are queued, so the one to the opening question goes in
    // before the Ok that closes the notice after registering.
    if (answer >= 0)
        m_prompts->press(QMessageBox::StandardButton(answer));
    // Matches the one row with an Administrator in a school that has accounts. That person gets a
    // warning in place of the question, and the single Ok queued here closes it.
    const bool refused = schoolHasUsers && !role.contains(QLatin1String("Principal"));
    if (refused)
        m_prompts->press(QMessageBox::Ok);
    bool opened = false;
    SchoolRegistrationDialog::Mode mode = SchoolRegistrationDialog::Mode::NewSchool;
    if (dialog) {
        m_prompts->press(QMessageBox::Ok); // "School Registered"
        // Fills in what the form needs to be accepted, with the same password in both fields, and
        // then submits it. The mode is read first, while the dialog is still open.
        test::whenModal<SchoolRegistrationDialog>([&opened, &mode](SchoolRegistrationDialog *d) {
            opened = true;
            mode = d->mode();
            d->findChild<QLineEdit *>(QStringLiteral("schoolNameEdit"))
                ->setText(QStringLiteral("Mwangaza School"));
            d->findChild<QLineEdit *>(QStringLiteral("principalNameEdit"))
                ->setText(QStringLiteral("Grace Wanjiku"));
            d->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("Secret#2024"));
            d->findChild<QLineEdit *>(QStringLiteral("confirmPasswordEdit"))
                ->setText(QStringLiteral("Secret#2024"));
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("registerButton")), Qt::LeftButton);
        });
    }
    test::menuAction(w, registerText)->trigger();

    if (answer >= 0) {
        // The first prompt recorded is the question; the notice about the finished registration
        // comes after it.
        const PromptRequest question = m_prompts->requests().first();
        QCOMPARE(question.kind, PromptKind::Question);
        // "No" stays the default, and the erasing answer looks destructive.
        QCOMPARE(question.defaultButton, QMessageBox::No);
        QCOMPARE(question.destructiveButton, QMessageBox::Yes);
    }
    if (refused)
        QCOMPARE(m_prompts->requests().first().kind, PromptKind::Warning);
    QCOMPARE(opened, dialog);
    // Traced through the rows: "Yes" wipes and gives NewSchool, "No" keeps the records of a school
    // with accounts and gives UpdateProfile, and a school without accounts gives NewSchool again.
    if (dialog)
        QCOMPARE(mode,
            schoolHasUsers && !wipe ? SchoolRegistrationDialog::Mode::UpdateProfile
                                    : SchoolRegistrationDialog::Mode::NewSchool);
    QCOMPARE(store.requests.size(), dialog ? 1 : 0);
    if (dialog) {
        QCOMPARE(store.requests.first().clearExistingRecords, wipe);
        QCOMPARE(store.requests.first().wipeConfirmedByPrincipal, confirmed);
    }
    // Every queued answer has been used, so each prompt the row expected really appeared.
    QCOMPARE(m_prompts->pending(), 0);
}

// "Keep all records" opens the stored profile, changes only what was
// changed and leaves the Principal signed in, without a second account.
void TestMainWindowMenus::profileUpdateKeepsWhatWasNotChanged()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(test::addAccount(QStringLiteral("head"), QStringLiteral("S3cure pass"),
        QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    // Serves twice: it seeds the stored profile here, and after the update the same pairs are
    // compared again, apart from the two values changed in the form.
    const std::pair<const char *, const char *> profile[] = {{"school_name", "Mwangaza School"},
        {"campus_name", "North Campus"}, {"school_type", "Boarding School"}, {"school_motto", "Light"},
        {"county", "Kiambu"}, {"school_address", "Thika"}, {"school_phone", "0712 345678"},
        {"school_email", "info@mwangaza.ac.ke"}, {"school_registered", "1"}, {"academic_year", "2025"}};
    for (const auto &[key, value] : profile)
        QVERIFY(db.setSetting(QLatin1String(key), QLatin1String(value)));
    CurriculumCatalog::instance().setActiveCurricula(
        {QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
    MainWindow &w = window(QStringLiteral("Principal"));
    UserAccount head;
    // Signs in as the head, whose account the update must keep. The window was built for another
    // account, so applyRoleAccess() has to make it take over the new session.
    QVERIFY(db.authenticate(QStringLiteral("head"), QStringLiteral("S3cure pass"), &head, nullptr));
    w.applyRoleAccess();

    // "No" answers the question about erasing and so keeps all records; Ok closes the notice that
    // the profile was updated.
    m_prompts->press(QMessageBox::No).press(QMessageBox::Ok);
    QStringList shown;
    bool nameLocked = false;
    test::whenModal<SchoolRegistrationDialog>([&shown, &nameLocked](SchoolRegistrationDialog *d) {
        // Read before anything is changed, so the list holds what the form was opened with. Nine
        // line edits, the school type and the two curricula make the twelve entries of the
        // expected list, which has to keep this order.
        for (const char *name : {"schoolNameEdit", "campusEdit", "mottoEdit", "countyEdit", "townEdit",
                 "phoneEdit", "emailEdit", "principalNameEdit", "adminUsernameEdit"})
            shown << d->findChild<QLineEdit *>(QLatin1String(name))->text();
        shown << d->findChild<QComboBox *>(QStringLiteral("schoolTypeCombo"))->currentText();
        shown << d->findChild<MultiSelectComboBox *>(QStringLiteral("curriculaCombo"))->selectedItems();
        nameLocked = d->findChild<QLineEdit *>(QStringLiteral("adminUsernameEdit"))->isReadOnly();
        d->findChild<QLineEdit *>(QStringLiteral("mottoEdit"))->setText(QStringLiteral("Light and Learning"));
        // Picks the third entry by position, and the stored type is later compared with that
        // entry's text, so reordering the combo box breaks this test.
        d->findChild<QComboBox *>(QStringLiteral("schoolTypeCombo"))->setCurrentIndex(2);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("registerButton")), Qt::LeftButton);
    });
    test::menuAction(w, registerText)->trigger();

    QCOMPARE(shown,
        (QStringList{QStringLiteral("Mwangaza School"), QStringLiteral("North Campus"),
            QStringLiteral("Light"), QStringLiteral("Kiambu"), QStringLiteral("Thika"),
            QStringLiteral("0712 345678"), QStringLiteral("info@mwangaza.ac.ke"),
            QStringLiteral("Grace Wanjiku"), QStringLiteral("head"), QStringLiteral("Boarding School"),
            QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")}));
    QVERIFY(nameLocked);
    QCOMPARE(m_prompts->last().title, QStringLiteral("School Profile Updated"));
    QCOMPARE(db.setting(QStringLiteral("school_motto")), QStringLiteral("Light and Learning"));
    QCOMPARE(db.setting(QStringLiteral("school_type")), QStringLiteral("Day & Boarding (Mixed)"));
    for (const auto &[key, value] : profile) {
        // The keys are plain character pointers, for which == would compare addresses, so qstrcmp
        // compares the letters. The two settings skipped are the ones the form changed, checked on
        // their own just above.
        if (qstrcmp(key, "school_motto") != 0 && qstrcmp(key, "school_type") != 0)
            QCOMPARE(db.setting(QLatin1String(key)), QLatin1String(value));
    }
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(),
        (QStringList{QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")}));
    // The same id and name show that the head is still signed in, not signed out or replaced by an
    // account made during the update.
    QCOMPARE(db.currentUser().id, head.id);
    QCOMPARE(db.currentUser().username, QStringLiteral("head"));
    QSqlQuery count(QSqlDatabase::database(db.connectionName()));
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM users")) && count.next());
    // No account added: the head's, and the one the window was first
    // signed in with (stored as the store judges rights by stored rows).
    QCOMPARE(count.value(0).toInt(), 2);
    // The password left empty is the one the Principal had.
    QVERIFY(db.authenticate(QStringLiteral("head"), QStringLiteral("S3cure pass"), &head, nullptr));
    QCOMPARE(
        w.findChild<QLabel *>(QStringLiteral("profileNameLabel"))->text(), QStringLiteral("Grace Wanjiku"));
}

void TestMainWindowMenus::themeToggle()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    auto *button = w.findChild<QPushButton *>(QStringLiteral("themeToggleButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(w.isDarkTheme());
    QVERIFY(AppTheme::isDarkMode());
    // The button shows where a click leads, not where the window is: while it is dark, the tip
    // offers the light theme, and further down the reverse, each with its own glyph.
    QCOMPARE(button->text(), AppTheme::iconGlyph(0xF185));
    QCOMPARE(button->toolTip(), QStringLiteral("Switch to Light Theme"));
    QVERIFY(w.findChild<QFrame *>(QStringLiteral("ProfileCard"))
                ->styleSheet()
                .contains(QLatin1String("#0e1422")));
    // The sidebar's labels take the dark theme's colours from the
    // application's sheet, the marked group's its own.
    for (const NavGroup &group : w.navigationGroups()) {
        // Qt applies a style sheet to a widget when it is polished. Without forcing that here, the
        // palette could still hold the colours from before the switch.
        group.textLabel->ensurePolished();
        QCOMPARE(group.textLabel->palette().color(group.textLabel->foregroundRole()).name(),
            group.button->isChecked() ? QStringLiteral("#ffffff") : QStringLiteral("#cbd5e1"));
    }
    // Pages colour their content by theme: the page shown reloads, every
    // other one when next shown.
    QCOMPARE(operations().size(), 1);
    // The choice is kept: the next start opens in the dark theme.
    {
        // window() puts a new window into m_window in place of the first, so w and button must not
        // be used after this; the code below fetches both again from m_window.
        MainWindow &next = window(QStringLiteral("Principal"));
        QVERIFY(next.isDarkTheme());
        QVERIFY(AppTheme::isDarkMode());
        QCOMPARE(next.findChild<QPushButton *>(QStringLiteral("themeToggleButton"))->toolTip(),
            QStringLiteral("Switch to Light Theme"));
    }
    MainWindow &w2 = *m_window;
    button = w2.findChild<QPushButton *>(QStringLiteral("themeToggleButton"));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!w2.isDarkTheme());
    QVERIFY(!AppTheme::isDarkMode());
    QCOMPARE(button->text(), AppTheme::iconGlyph(0xF186));
    QCOMPARE(button->toolTip(), QStringLiteral("Switch to Dark Theme"));
    QVERIFY(
        w2.findChild<QLabel *>(QStringLiteral("savedChip"))->styleSheet().contains(QLatin1String("#f0fdf4")));
    // Switching back has to be stored as well, or the next start would open in the dark theme
    // again.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("ui_theme")), QStringLiteral("light"));
}

void TestMainWindowMenus::darkThemeAfterRestart_data()
{
    QTest::addColumn<QString>("widget");
    // One row per widget, named after it, so a widget that keeps its light background is reported
    // by name and does not hide the others.
    for (const char *name : {"ProfileCard", "brandLogoTile", "savedChip", "offlineChip", "phoneSyncButton"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The program starts in the light theme and takes the dark one while its
// window is built, before the window is first shown.
void TestMainWindowMenus::darkThemeAfterRestart()
{
    QFETCH(QString, widget);
    // Recreates the order of a real start: the application is light, the stored choice says dark,
    // and only then is the window built.
    AppTheme::applyLightTheme(*qApp);
    DatabaseManager::instance().setSetting(QStringLiteral("ui_theme"), QStringLiteral("dark"));
    MainWindow &w = window(QStringLiteral("Principal"));
    qDebug() << w.findChild<QWidget *>(widget)->styleSheet()
             << w.findChild<QWidget *>(widget)->testAttribute(Qt::WA_WState_Polished);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qDebug() << w.findChild<QWidget *>(widget)->styleSheet();
    auto *shown = w.findChild<QWidget *>(widget);
    QVERIFY(shown && shown->isVisible());
    // Reads the colour that was actually painted. A style sheet can hold the right text and still
    // not have been applied to the widget.
    const QImage image = shown->grab().toImage();
    // Inside the border, clear of text and icons.
    const QColor background = image.pixelColor(QPoint(3, image.height() / 2));
    // Lightness runs from 0 to 255 and lies midway between the strongest and the weakest of red,
    // green and blue. The dark card colour #0e1422 gives about 24 and passes, while the light chip
    // colour #f0fdf4 gives about 246 and fails.
    QVERIFY2(background.lightness() < 100, qPrintable(background.name()));
}

void TestMainWindowMenus::responsiveWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("lesson");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("offline");
    // Each limit is tried from both sides: the lesson chip appears at 980, the sidebar opens out
    // at 1080, the saved chip joins at 1140 and the offline chip at 1260. The limit itself already
    // belongs to the wider layout.
    QTest::newRow("979") << 979 << true << false << false << false;
    QTest::newRow("980") << 980 << true << true << false << false;
    QTest::newRow("1079") << 1079 << true << true << false << false;
    QTest::newRow("1080") << 1080 << false << true << false << false;
    QTest::newRow("1139") << 1139 << false << true << false << false;
    QTest::newRow("1140") << 1140 << false << true << true << false;
    QTest::newRow("1259") << 1259 << false << true << true << false;
    QTest::newRow("1260") << 1260 << false << true << true << true;
}

void TestMainWindowMenus::responsiveWidths()
{
    QFETCH(int, width);
    QFETCH(bool, compact);
    QFETCH(bool, lesson);
    QFETCH(bool, saved);
    QFETCH(bool, offline);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    // The layout follows the window's real size, so the window has to be on screen before it is
    // resized, and the width is awaited before anything is compared.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(width, 700);
    QTRY_COMPARE(w.width(), width);
    QCOMPARE(w.isSidebarCompact(), compact);
    QCOMPARE(w.findChild<QFrame *>(QStringLiteral("SidebarFrame"))->maximumWidth(), compact ? 64 : 244);
    // isHidden() reports the widget's own state regardless of its parents, so this tells whether
    // the window itself put the chip away.
    QCOMPARE(!w.findChild<QLabel *>(QStringLiteral("nextLessonChip"))->isHidden(), lesson);
    QCOMPARE(!w.findChild<QLabel *>(QStringLiteral("savedChip"))->isHidden(), saved);
    QCOMPARE(!w.findChild<QLabel *>(QStringLiteral("offlineChip"))->isHidden(), offline);
}

void TestMainWindowMenus::headerKeepsTheTitleWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sandbox");
    QTest::newRow("1366") << 1366 << false;
    QTest::newRow("1024") << 1024 << false;
    QTest::newRow("1366, in a sandbox") << 1366 << true;
    QTest::newRow("1024, in a sandbox") << 1024 << true;
}

// The chips make way for the page's title: the header read "Daily Attendance
// / Daily Class Register & Biomet…" and "No upcoming classes schedul…" at
// 1366 pixels, and the sandbox chip and the backup page's title were both
// cut. A chip shows whole or not at all; the sandbox chip always shows, and
// a label it shortens is whole in its tip.
void TestMainWindowMenus::headerKeepsTheTitleWhole()
{
    QFETCH(int, width);
    QFETCH(bool, sandbox);
    DatabaseManager &db = DatabaseManager::instance();
    // Has to be a named object: it lasts until the end of the test, whereas an unnamed one would
    // be gone after this line.
    const test::QuickBackupKeys quickKeys;
    if (sandbox) {
        // Stored before the backup is made, because the sandbox opened from that backup takes its
        // label from it, and the label is expected to start with this school's name.
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza Girls' School")));
        const QString backup = m_env->path(QStringLiteral("Mwangaza_Backup_2026-03-11.orvbackup"));
        QVERIFY(db.createEncryptedBackup(backup, QStringLiteral("client pass")));
        QString error;
        // Opened before the window is built and left open at the end, also after a failure;
        // cleanup() leaves the sandbox once the window is gone.
        QVERIFY2(db.openConsultantSandbox(backup, QStringLiteral("client pass"), nullptr, &error),
            qPrintable(error));
    }
    // The register's page, whose tab names itself in the header.
    MainWindow::hooks().createPages = [this](QWidget *parent) {
        auto *pages = new test::RecordingPages(parent);
        auto *attendance = new QWidget(parent);
        (new QTabWidget(attendance))
            ->addTab(new QWidget, QStringLiteral("\U0001F4C5 Daily Class Register && Biometrics"));
        pages->replaceWidget(5, attendance);
        m_hooks.pages = pages;
        return pages;
    };
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(width, 700);
    QTRY_COMPARE(w.width(), width);
    auto *title = w.findChild<ElidedLabel *>(QStringLiteral("pageTitleLabel"));
    auto *badge = w.findChild<QPushButton *>(QStringLiteral("sandboxBadge"));
    for (const int page : {5, 15}) {
        QVERIFY(w.switchToPage(page));
        // Brings the chips' texts up to date at once. The layout then reacts through posted
        // events, so these are processed before anything is measured.
        QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
        QCoreApplication::processEvents();
        // The tab carries an icon character and a doubled ampersand. The header is expected to
        // drop the first, show the second as a single "&" and put the page's own name in front.
        if (page == 5)
            QCOMPARE(title->text(), QStringLiteral("Daily Attendance / Daily Class Register & Biometrics"));
        QVERIFY2(!title->isElided(), qPrintable(title->text()));
        for (const char *name : {"nextLessonChip", "savedChip", "offlineChip"}) {
            auto *chip = w.findChild<QLabel *>(QLatin1String(name));
            // A visible chip passes when the text, measured in the chip's own font, fits between
            // its margins. A hidden one passes as it is.
            QVERIFY2(chip->isHidden()
                    || chip->fontMetrics().horizontalAdvance(chip->text()) <= chip->contentsRect().width(),
                name);
        }
        QCOMPARE(badge->isVisible(), sandbox);
        if (!sandbox)
            continue;
        const QString whole = QStringLiteral("Sandbox: %1").arg(db.sandboxLabel());
        QCOMPARE(badge->toolTip(), whole);
        // A button doubles its ampersands as a menu does, so they are folded back before the text
        // is compared with the plain label.
        const QString shown = badge->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        QVERIFY(shown == whole || shown.endsWith(QStringLiteral("\u2026")));
        QVERIFY(shown.startsWith(QStringLiteral("Sandbox: Mwangaza")));
        // Whole beside the backup page's title at a laptop's width, where
        // the other chips made way.
        if (width == 1366 && page == 15)
            QCOMPARE(shown, whole);
        // Nothing of the header lies over another item or past its edge.
        QCOMPARE(badge->width(), badge->sizeHint().width());
        QVERIFY(
            badge->geometry().right() < w.findChild<QPushButton *>(QStringLiteral("phoneSyncButton"))->x());
    }
}

// One click on the toggle takes the sidebar away from the width rule for good: compact stays
// compact at 1300, where it would open out, and wide stays wide at 1000, where it would fold.
void TestMainWindowMenus::sidebarTogglePinsTheLayout()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.isSidebarCompact());
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("sidebarToggleButton")), Qt::LeftButton);
    QVERIFY(w.isSidebarCompact());
    w.resize(1300, 700);
    QTRY_COMPARE(w.width(), 1300);
    QVERIFY(w.isSidebarCompact());
    // The chips still follow the width.
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("offlineChip"))->isHidden());
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("sidebarToggleButton")), Qt::LeftButton);
    QVERIFY(!w.isSidebarCompact());
    w.resize(1000, 700);
    QTRY_COMPARE(w.width(), 1000);
    QVERIFY(!w.isSidebarCompact());
}

void TestMainWindowMenus::compactLayout()
{
    MainWindow &w = window(QStringLiteral("Bursar"));
    w.applyCompactLayout(true, false);
    const auto sectionTitles = [&w] {
        QStringList titles;
        for (QLabel *label : w.findChildren<QLabel *>()) {
            // Section titles have no name of their own and are recognised by the "class" property
            // that the style sheet uses. Hidden ones are left out, so the list is what the user
            // can read.
            if (label->property("class").toString() == QLatin1String("SidebarSection") && !label->isHidden())
                titles << label->text();
        }
        return titles;
    };
    QCOMPARE(sectionTitles(), QStringList());
    for (const NavGroup &group : w.navigationGroups()) {
        QVERIFY(group.textLabel->isHidden());
        QVERIFY(group.chevronLabel->isHidden());
        QVERIFY(group.subContainer->isHidden());
    }
    // The parent is checked because the whole block around the name is put away; the label itself
    // carries no hidden flag of its own in that case.
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("profileNameLabel"))->parentWidget()->isHidden());

    // Back in the wide layout every group is closed, the group of the page
    // shown among them (it used to open), and only the section titles of the
    // role's groups show.
    w.applyCompactLayout(false, false);
    for (const NavGroup &group : w.navigationGroups()) {
        QVERIFY(!group.textLabel->isHidden());
        QVERIFY(group.subContainer->isHidden());
        // The same glyph on every group proves that all are closed, the group of the current page
        // included.
        QCOMPARE(group.chevronLabel->text(), AppTheme::iconGlyph(0xF054));
    }
    QCOMPARE(sectionTitles(),
        (QStringList{QStringLiteral("DAILY OPERATIONS"), QStringLiteral("REPORTS & EXAMS"),
            QStringLiteral("WORKSPACE")}));
}

// At 1024 x 600 the icon strip holds every group without a scroll bar, and
// no two groups share an icon.
void TestMainWindowMenus::iconStripFitsASmallScreen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the whole screen") << QSize(1024, 600);
    // Computed by the application's own function for this screen, so the row keeps testing the
    // size it really gives instead of a copied number.
    QTest::newRow("the window's own size")
        << AppTheme::fittedSize(QRect(0, 0, 1024, 600), 1380, 860, 800, 500).size;
}

void TestMainWindowMenus::iconStripFitsASmallScreen()
{
    QFETCH(QSize, size);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Both sizes are narrower than 1080, the width at which the sidebar opens out, so the icon
    // strip is what gets measured below.
    QVERIFY(w.isSidebarCompact());
    auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("navigationScroll"));
    // A scroll bar whose maximum is 0 has nothing to scroll, which means all icons fit. The layout
    // may need a moment, hence the QTRY check.
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QSet<QString> icons;
    for (const NavGroup &group : w.navigationGroups()) {
        // The icons are characters of an icon font, so two groups with equal label texts would
        // show the same picture.
        QVERIFY2(!icons.contains(group.iconLabel->text()), qPrintable(group.title));
        icons.insert(group.iconLabel->text());
    }
}

// The function-key badges of the sidebar open their groups, for the roles
// that may open them.
void TestMainWindowMenus::functionKeysOpenTheirGroups_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("page"); // -1: the key does nothing
    QTest::newRow("F1 overview") << "Principal" << int(Qt::Key_F1) << 0;
    QTest::newRow("F2 students") << "Principal" << int(Qt::Key_F2) << 1;
    QTest::newRow("F7 reports") << "Principal" << int(Qt::Key_F7) << 4;
    QTest::newRow("F8 backup") << "Principal" << int(Qt::Key_F8) << 15;
    QTest::newRow("F9 welfare") << "Principal" << int(Qt::Key_F9) << 16;
    // A teacher has no right to the backup page, so the key must leave the page alone. The test
    // also expects no warning for it.
    QTest::newRow("F8 for a teacher") << "Teacher" << int(Qt::Key_F8) << -1;
}

void TestMainWindowMenus::functionKeysOpenTheirGroups()
{
    QFETCH(QString, role);
    QFETCH(int, key);
    QFETCH(int, page);
    MainWindow &w = window(role);
    // Wide enough for the full sidebar. In the icon strip the groups' entries are hidden, and the
    // check for an open group would fail.
    w.resize(1366, 768);
    w.show();
    // Keyboard shortcuts work in the active window, so being visible on screen is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Page 2 is the target of none of the rows, so a key that does nothing can be told from one
    // that opens its page.
    w.switchToPage(2);
    QTest::keyClick(&w, Qt::Key(key));
    QCOMPARE(w.currentPageIndex(), page < 0 ? 2 : page);
    if (page >= 0) {
        for (const NavGroup &group : w.navigationGroups()) {
            if (group.button->isChecked())
                QVERIFY(group.subContainer->isVisible());
        }
    }
    QCOMPARE(m_prompts->count(), 0);
}

void TestMainWindowMenus::statusContextLine()
{
    // Without the four settings, their defaults (the year is the clock's).
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM school_settings WHERE key IN ('school_name', 'campus_name', "
                                  "'academic_year', 'current_term')")));
    // With academic_year deleted, the year has to come from the clock; 2027 is fixed so the
    // expected text does not depend on the day the test runs.
    Clock::setFixed(QDateTime(QDate(2027, 3, 2), QTime(9, 0)));
    MainWindow &w = window(QStringLiteral("Principal"));
    auto *context = w.findChild<QLabel *>(QStringLiteral("statusContextLabel"));
    QCOMPARE(context->text(),
        QStringLiteral(
            "Your School (Main Campus)   •   2027 — Term 1   •   Curricula: CBC   •   Grace Wanjiku  "));

    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza <b>School</b>"));
    db.setSetting(QStringLiteral("campus_name"), QStringLiteral("Thika"));
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
    // The order given here is the order shown: the Cambridge curriculum first gives "IGCSE + CBC",
    // not the other way round.
    CurriculumCatalog::instance().setActiveCurricula(
        {QStringLiteral("british_cambridge"), QStringLiteral("kenyan_cbc")});
    // The full name is left empty on purpose, so the line has to fall back on the user name
    // "head".
    test::signInAs(QStringLiteral("Principal"), QString(), 7, QStringLiteral("head"));
    QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
    QCOMPARE(context->text(),
        QStringLiteral(
            "Mwangaza <b>School</b> (Thika)   •   2026 — Term 2   •   Curricula: IGCSE + CBC   •   head  "));
    // The school name above contains tags. As plain text they appear the way they were typed; a
    // rich text label would swallow them and show bold letters.
    QCOMPARE(context->textFormat(), Qt::PlainText);
    QVERIFY(w.findChild<QPushButton *>(QStringLiteral("sandboxBadge"))->isHidden());
    QVERIFY(context->alignment() & Qt::AlignRight);

    test::signInAs(QString(), QString(), 0, QString());
    QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
    QVERIFY(context->text().endsWith(QStringLiteral("•   Not signed in  ")));
}

// The status bar's lines have one size in both themes.
void TestMainWindowMenus::statusLinesKeepTheirSizeInBothThemes()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto sizes = [&w] {
        QList<int> pixels;
        for (const char *name : {"statusSessionLabel", "statusContextLabel"}) {
            auto *label = w.findChild<QLabel *>(QLatin1String(name));
            label->ensurePolished();
            // QFontInfo reports the size in use after font matching, in pixels, so sizes given in
            // points in one theme and in pixels in the other can still be compared.
            pixels << QFontInfo(label->font()).pixelSize();
        }
        return pixels;
    };
    const QList<int> light = sizes();
    w.toggleDarkLightMode();
    QCOMPARE(sizes(), light);
    // Back to the light theme, which also stores it again as the user's choice.
    w.toggleDarkLightMode();
}

// The chip names the signed-in teacher's own next lesson, found through the
// account's staff link and then the name the registry gives its logins
// ("Name (Class)"); a user with no lessons of her own sees nobody else's.
void TestMainWindowMenus::lessonChipShowsOnlyTheUsersOwnLessons()
{
    // At 07:30 both lessons of that Tuesday, at 08:00 and 08:40, are still to come, so the answer
    // depends on whose lessons are looked at and not on the time.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(7, 30))); // a Tuesday
    const int ann = test::insertTeacher(QStringLiteral("STF-1"), QStringLiteral("Ann Achieng"));
    const int ben = test::insertTeacher(QStringLiteral("STF-2"), QStringLiteral("Ben Otieno"));
    DatabaseManager &db = DatabaseManager::instance();
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.saveTimetableSlot(test::lesson("Grade 4", "Tuesday", "08:00 - 08:40", "Mathematics", ann)));
    QVERIFY(db.saveTimetableSlot(test::lesson("Grade 5", "Tuesday", "08:40 - 09:20", "English", ben)));
    const QString bell = AppTheme::iconGlyph(0xF0F3);

    MainWindow &w = window(QStringLiteral("Principal"));
    auto *chip = w.findChild<QLabel *>(QStringLiteral("nextLessonChip"));
    QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
    // Two lessons are waiting that day, but neither belongs to the Principal, who must not be
    // shown another person's.
    QCOMPARE(chip->text(), bell + QStringLiteral("  No upcoming classes scheduled"));

    // Linked to Ben's record, whatever the account's name says.
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO users (id, username, full_name, role, password_salt, "
                                         "password_hash, created_at, staff_id) VALUES (41, 'classteacher', "
                                         "'Ann Achieng (Grade 4)', 'Teacher', 's', 'h', '2026-01-05', ?)"),
        {ben}));
    // Name and link disagree on purpose: the name says Ann, the staff link says Ben. The link
    // wins, so the chip shows English in Grade 5 although Ann's Mathematics starts earlier.
    test::signInAs(QStringLiteral("Teacher"), QStringLiteral("Ann Achieng (Grade 4)"), 41,
        QStringLiteral("classteacher"));
    QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
    QCOMPARE(chip->text(), bell + QStringLiteral("  Next: English \u00B7 Grade 5 (08:40 - 09:20)"));

    // No link: the name the registry gave the login, its class aside.
    test::signInAs(
        QStringLiteral("Teacher"), QStringLiteral("Ann Achieng (Grade 4)"), 42, QStringLiteral("aachieng"));
    // "Ann Achieng (Grade 4)" without its class is "Ann Achieng", the name of the first teacher,
    // so her Mathematics at 08:00 is found.
    QVERIFY(QMetaObject::invokeMethod(&w, "updateResourceTelemetry"));
    QCOMPARE(chip->text(), bell + QStringLiteral("  Next: Mathematics \u00B7 Grade 4 (08:00 - 08:40)"));
}

void TestMainWindowMenus::schoolNameFollowsRetranslation()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza School"));
    // Storing the name does not touch the open window, which keeps the default title until
    // retranslateUi() reads the setting again.
    QCOMPARE(w.windowTitle(), QStringLiteral("Your School — Zelkora Code Orvanta"));
    w.retranslateUi();
    QCOMPARE(w.windowTitle(), QStringLiteral("Mwangaza School — Zelkora Code Orvanta"));
    QCOMPARE(
        w.findChild<QLabel *>(QStringLiteral("brandNameLabel"))->text(), QStringLiteral("Mwangaza School"));
}

// Walks through the search order by adding files one at a time: no manual gives an empty path, one
// in the docs folder beside bin is found, and one next to the program is preferred to it.
void TestMainWindowMenus::userManual()
{
    const QString manual = QStringLiteral("Zelkora_Code_Orvanta_Official_Documentation.pdf");
    const QString bin = m_env->path(QStringLiteral("app/bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(m_env->path(QStringLiteral("app/docs"))));
    QCOMPARE(MainWindow::userManualPath(bin), QString());

    const auto touch = [](const QString &path) {
        // The file is closed when this local object ends, so it exists in full before the path is
        // looked up. Four bytes are enough, as the search does not open the manual.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("%PDF") == 4;
    };
    QVERIFY(touch(m_env->path(QStringLiteral("app/docs/")) + manual));
    QCOMPARE(
        MainWindow::userManualPath(bin), QDir::cleanPath(m_env->path(QStringLiteral("app/docs/")) + manual));
    QVERIFY(touch(bin + QStringLiteral("/") + manual));
    // Both copies exist now, so this checks the preference and not merely that a file is found.
    QCOMPARE(MainWindow::userManualPath(bin), QDir::cleanPath(bin + QStringLiteral("/") + manual));

    // Beside the test program there is no manual: the download address opens.
    MainWindow &w = window(QStringLiteral("Teacher"));
    // Queues the consent for opening a link. The request is recorded by the prompt script, so the
    // address can be checked without starting a browser.
    m_prompts->accept();
    test::menuAction(w, QStringLiteral("Official User && Operations Manual (PDF)"))->trigger();
    QCOMPARE(m_prompts->count(), 1);
    QCOMPARE(m_prompts->last().kind, PromptKind::OpenUrl);
    QCOMPARE(m_prompts->last().url.scheme(), QStringLiteral("https"));
    QVERIFY(m_prompts->last().url.path().endsWith(manual));
}

void TestMainWindowMenus::aboutAndShortcuts()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    m_prompts->press(QMessageBox::Ok);
    test::menuAction(w, QStringLiteral("About Zelkora Code Orvanta"))->trigger();
    QCOMPARE(m_prompts->last().title, QStringLiteral("About Zelkora Code Orvanta"));
    {
        // What the box shows, not only what was asked: its headings and lists
        // rendered, no tag or entity left as text.
        const test::ShownBox shown = test::shownBox(m_prompts->last());
        QCOMPARE(shown.format, Qt::RichText);
        // Taken from the rendered box, so a heading ends in a line break and "&amp;" has become
        // "&". Markup left in this text would be markup the user sees.
        const QString read = shown.text;
        QVERIFY2(read.startsWith(QLatin1String("Zelkora Code Orvanta\n")), qPrintable(read));
        QVERIFY2(read.contains(QLatin1String("Class Broadsheets & Leaving Certificates")), qPrintable(read));
        for (const QLatin1String markup :
            {QLatin1String("<"), QLatin1String("&amp;"), QLatin1String("&bull;")})
            QVERIFY2(!read.contains(markup), qPrintable(read));
    }

    m_prompts->press(QMessageBox::Ok);
    test::menuAction(w, QStringLiteral("Install / Repair App Shortcuts..."))->trigger();
    QCOMPARE(m_prompts->last().kind, PromptKind::Information);
    QCOMPARE(m_prompts->last().title, QStringLiteral("App Shortcuts"));
    QVERIFY(!m_prompts->last().text.isEmpty());
    // Nothing was dropped after the window was built, so this covers the whole test: repairing the
    // shortcuts reloads page 10 once, and the About box reloads nothing.
    QCOMPARE(operations(), QStringList{QStringLiteral("refresh(10)")});
}

// Creates the QApplication that widgets need and runs the class. The .moc file is included below
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
