#pragma once

#include "core/platform/ActionSteps.h"
#include "core/records/Records.h"
#include "core/ui/ThemeRestyle.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QBoxLayout;
class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QTabWidget;
class QSystemTrayIcon;
class QVBoxLayout;

class QApplication;

namespace orvanta {

class MainWindowPages;

// One sidebar entry: a button that opens a page (and, where the page has
// tabs, one tab), optionally with a follow-up action.
// The follow-up of a sidebar entry that leads to one part of a long page:
// the page's child of that object name is scrolled into view, its top
// first. Every such entry is written through this one helper.
QString showSectionAction(const QString &sectionObjectName);
// The object name an entry's follow-up shows, empty when it shows none.
QString sectionShownBy(const QString &targetAction);

struct NavSubItem
{
    int parentId = 0;
    int pageIndex = 0;
    int tabIndex = -1;    // -1: leave the page's current tab
    QString targetAction; // empty, or "openEnroll"
    QPushButton *button = nullptr;
    QLabel *bulletLabel = nullptr;
    QLabel *textLabel = nullptr;
    QString groupTitle; // untranslated
    QString title;      // untranslated
};

// One collapsible sidebar group; its id is the page of its first entry.
struct NavGroup
{
    int parentId = 0;
    QPushButton *button = nullptr;
    QLabel *iconLabel = nullptr;
    QLabel *textLabel = nullptr;
    QLabel *shortcutLabel = nullptr; // null when the group has no function-key hint
    QLabel *chevronLabel = nullptr;
    QWidget *subContainer = nullptr;
    QString title; // untranslated
    QList<NavSubItem> subItems;
};

// What the window reaches of other parts of the program that are not part
// of the shell: its pages, dialogs built elsewhere and the companion portal.
// Tests replace them; the defaults are the program's.
struct MainWindowHooks
{
    // Runs the institutional setup wizard modally; true when it was accepted.
    std::function<bool(QWidget *parent)> runSetupWizard;
    // Shows the companion-portal dialog.
    std::function<void(QWidget *parent)> showCompanionPortal;
    // The companion portal's address for the status bar; empty while no
    // portal is served. The default asks the LAN server.
    std::function<QString()> portalUrl;
    // Builds the set of pages, as children of the page stack.
    std::function<MainWindowPages *(QWidget *parent)> createPages;
};

// The one top-level window of the interactive program: the sidebar, the
// header, the stack of all seventeen pages, the status bar, the menus and
// the tray icon. Every road to a page ends in switchToPage, which applies
// the role access of the signed-in user.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The size the window prefers; on a screen with less room it opens
    // maximized, within the screen's available area.
    static constexpr int preferredWidth = 1380;
    static constexpr int preferredHeight = 860;
    void showOnScreen();

    // The module switches and the role matrix; reads the settings on every call.
    bool canAccessPage(int page, const QString &role) const;
    void applyRoleAccess();
    // Reloads the page shown and marks every other page to reload when next
    // shown; changes no page, mark or title.
    void refreshAllPages();
    void updateNavigationStyles();
    void applyCompactLayout(bool compact, bool force);
    void updateResponsiveLayout();
    // The header's chips make way for the page's title: a chip shows only
    // where the window is wide enough for it and the title keeps its whole
    // text beside it, the least needed first to go (offline, saved, next
    // lesson). The sandbox chip stays, its label shortened (whole as its tip)
    // only when the title would otherwise be cut.
    void fitHeader();

    int currentPageIndex() const;
    QWidget *pageWidget(int index) const;
    const QList<NavGroup> &navigationGroups() const { return navGroups; }
    const QList<NavSubItem> &navigationEntries() const { return navSubItems; }
    const QTimer &statusRefreshTimer() const { return telemetryTimer; }
    bool isSidebarCompact() const { return sidebarCompact; }
    bool isDarkTheme() const { return darkMode; }
    // No page is left in the look of the theme before the last switch.
    bool themeSettled() const;
    // The hidden pages the last theme switch left to a later step take no
    // longer than this from the event loop in one step.
    static constexpr int themeStepBudgetMs = 25;
    // Asks about the unsaved changes of every page that holds some before
    // `action` ("close the program"): true when the action may go on.
    bool resolveUnsavedEdits(const QString &action);
    // Before the program ends: says how many messages to guardians still
    // wait (queued or out with no answer yet) and asks whether to quit
    // anyway; true when nothing waits or the user says so.
    bool letWaitingMessagesGo();
    // Says, for as long as the window stands, that no window lock keeps a
    // second window off the school (`problems`: each lock that could not be
    // kept, and why).
    void showUnguarded(const QStringList &problems);
    // Quits the program after asking about unsaved changes.
    void requestQuit();

    // The user manual beside the program or in one of its documentation
    // folders; empty when there is none.
    static QString userManualPath(const QString &executableDir);

    // Applies the theme the school chose last time (light when none), so the
    // windows before this one, the sign-in, show in it after a restart.
    static void applyStoredTheme(QApplication &app);

    static MainWindowHooks &hooks();
    static void resetHooks();

    static constexpr int statusRefreshIntervalMs = 2000;
    static constexpr int pageReloadAfterSeconds = 60;
    static constexpr int setupCheckDelayMs = 350;
    // Portal actions that arrive within this time of the first refresh the
    // shown page once.
    static constexpr int lanRefreshBurstMs = 300;

public slots:
    // Shows the page when the signed-in user may open it; false when the
    // index is out of range or the role is refused (after the warning).
    bool switchToPage(int index);
    void openFinanceTab(int tabIndex);
    void openWelfareTab(int tabIndex);
    // entryTitle names the sidebar entry to mark where two entries lead to
    // the same place; empty, the first entry that leads there is marked.
    void switchToSubMenu(int parentId, int pageIndex, int tabIndex = -1,
        const QString &targetAction = QString(), const QString &entryTitle = QString());
    void toggleParentMenu(int parentId);
    void handleExternalActivation(const QString &payload);
    // The program's loop has ended and the sends' threads are joined: what
    // the user agreed to at quit is written (the batches cut, with the
    // counts their threads told last).
    void programEnds();
    void openInstitutionalSetupWizard();
    void openSchoolRegistrationDialog();
    void openNewStudentDialog();
    void openFeePaymentDialog();
    void retranslateUi();
    void toggleDarkLightMode();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void updateResourceTelemetry();
    void showMobileQrPortalDialog();
    void notifyBiometricPunch(const orvanta::BiometricPunchLogRecord &record);
    void notifyLanAction(const QString &description);
    void checkFirstRunSetup();
    // The check, once no action's steps run and no question is open.
    void checkFirstRunSetupOnceNothingAsks();

private:
    // A link or file handed over, acted on once no replacement, no question
    // and no action's steps are under way, for the school and user it came to.
    void actOnHandedOver(const QString &payload, const ActionSteps::Arrival &arrival);
    void openHandedOver(const QString &payload);

    void buildSidebar(QWidget *central);
    void buildNavigation(QVBoxLayout *column, QWidget *columnWidget);
    QFrame *buildProfileCard();
    QFrame *buildHeader(QWidget *parent);
    void buildPages();
    void buildStatusBar();
    void buildMenuBar();
    void buildTrayIcon();

    void onSidebarToggle();
    void onSandboxBadgeClicked();
    void onNewStudentClicked();
    void onOpenClassesRequested();
    void onDataRestoredOrChanged();
    void onOpenBackupRequested();
    void onCurriculumChanged();
    // Another desk (another program on the school file) committed since the
    // window last looked (TableActivity): the title, the school's name and
    // language-bound texts are read again, the page shown reloads when a
    // table it reads may have changed, and the status bar says so briefly.
    // Looked at on each status tick: one pragma on the connection.
    void followOtherDesks();
    void switchUser();
    // Asks for a sign-in and makes the account the window's user; false when
    // the dialog was left, which changes nothing.
    bool askForSignIn();
    // Another school's file took the place of the one shown (a restore, the
    // sandbox left): the account signed in belongs to the school before. It
    // is signed out at once, so nothing is written under it, and a sign-in
    // with an account of the school now open is asked for.
    void signOutForOpenedSchool();
    void askForSignInOnceNothingIsAsked(int delayMs);
    // The signed-in account was switched off or given another role at
    // another desk: its user is told at once (its rights went with the row
    // already) and signed out once no box is open.
    void signOutChangedAccount();
    void signOutChangedAccountOnceNothingIsAsked(int delayMs);
    void releasePage(QWidget *page);
    // A function key of a sidebar group: the group opens on its first entry.
    void openGroupFromKey(int groupId);
    // The title of the page shown: the page's name (a group title through
    // the given translation) and, on a page of tabs, the tab shown.
    QString currentPageTitle(const std::function<QString(const QString &)> &translate) const;
    void updatePageTitle();
    // The tabs of a page, when it has its own; null otherwise.
    static QTabWidget *pageTabs(QWidget *page);
    // The header follows the user from tab to tab of this page.
    void followPageTabs(QWidget *page);
    void showAbout();
    void openUserManual();
    void installAppShortcuts();

    void refreshPage(int index);
    // A theme switch brings the page shown and the window's own parts to
    // the new look at once; a hidden page goes a slice at a time from the
    // event loop, and at once when it is about to be shown. Then the page
    // takes its own colours (or, where it can only by reloading, is marked
    // to reload when next shown).
    void continueThemeCatchUp();
    void bringPageToTheme(int page);
    // Finishes the restyle of a closed sidebar group being shown.
    void bringSidebarPartToTheme(QObject *shown);
    void applyPageTheme(int page);
    // A page built on demand takes its stand-in's place in the stack.
    void installBuiltPage(int page, QWidget *standIn, QWidget *widget);
    void markPageLoaded(int index);
    void markAllPagesStale();
    // Shown again, a page reloads when data may have changed since it
    // loaded: a reload of all pages was asked for, a table it reads was
    // written, or it loaded long ago.
    bool pageNeedsReload(int index) const;
    void setPageTitle(const QString &title);
    void openExternalFile(const QString &path);
    // May the signed-in user reach the school's configuration (the setup
    // wizard and the registration dialog)?
    bool maySeeSchoolConfiguration() const;
    void showAccessRestricted(const QString &role);
    void updateSectionLabels();
    // The header chip: "All changes saved" only while no page holds unsaved
    // changes.
    void updateSavedChip();
    // The sidebar marks of the page shown, kept so that a refused click
    // (which has already toggled its button) can be undone.
    void rememberNavigationMarks();
    // Marks one sidebar entry of the page shown: the one of the tab on
    // screen, else the first that opens the page.
    void markEntryOfShownTab(int index);
    void restoreNavigationMarks();
    // A notice for the user: in the tray when there is one, else in the
    // status bar, so that it is never lost.
    void notify(const QString &title, const QString &text, int durationMs);
    QString sessionText() const;
    // The portal's address for the status bar; empty without a portal.
    QString portalText() const;
    // "Name (Role)", unless the name already carries the role in brackets,
    // as "Dr. Jane Doe (Principal)" does.
    static QString nameWithRole(const QString &name, const QString &role);

    QList<NavSubItem> navSubItems;
    QList<NavGroup> navGroups;
    QStackedWidget *pageStack = nullptr;
    QButtonGroup *navButtonGroup = nullptr;
    MainWindowPages *pages = nullptr;
    struct PageLoad
    {
        bool stale = true;
        // The write to the database the page's load came after.
        quint64 mark = 0;
        QDateTime at;
    };
    QVector<PageLoad> pageLoads;
    // The tables each page has read, its later loads and tabs included
    // (sized once, so that the database may keep pointing into it).
    QVector<QSet<QString>> pageReads;
    // The tables a page that declares its reads read in a load beyond what
    // it declared: counted with them, so that it is not left unreloaded.
    QVector<QSet<QString>> undeclaredReads;
    // While it lives, the reads of a load of `page` (what the store reads
    // for itself left out) are followed as the page's, and those the page
    // did not declare are counted with its declared ones.
    class PageLoadReads
    {
    public:
        PageLoadReads(MainWindow &window, int page);
        ~PageLoadReads();
        PageLoadReads(const PageLoadReads &) = delete;
        PageLoadReads &operator=(const PageLoadReads &) = delete;

    private:
        MainWindow &m_window;
        int m_page;
        QSet<QString> m_read;
        QSet<QString> *m_before;
    };
    void noteUndeclaredReads(int page, const QSet<QString> &read);
    // The tables read from now on count as read by `page` (-1: by none).
    void followReadsOf(int page);
    QFrame *sidebarFrame = nullptr;
    QWidget *brandTextPanel = nullptr;
    QBoxLayout *profileLayout = nullptr;
    QBoxLayout *profileButtonsLayout = nullptr;
    QWidget *profileTextPanel = nullptr;
    QPushButton *sidebarToggleButton = nullptr;
    QPushButton *sandboxBadge = nullptr;
    // The sandbox chip's whole label; the chip shows it shortened only when
    // the header lacks the room.
    QString sandboxText;
    bool sidebarCompact = false;
    bool compactPinned = false;
    QLabel *brandNameLabel = nullptr;
    QLabel *brandRoleLabel = nullptr;
    QLabel *pageTitleLabel = nullptr;
    QLabel *nextLessonChip = nullptr;
    QLabel *savedChip = nullptr;
    QLabel *offlineChip = nullptr;
    QPushButton *phoneSyncButton = nullptr;
    QPushButton *newStudentButton = nullptr;
    QLabel *statusContextLabel = nullptr;
    // Draws the bar's message (QStatusBar::showMessage) while one stands.
    QLabel *statusMessageLabel = nullptr;
    // The batches of messages to guardians under way, each with its Stop,
    // at the bar's right end.
    QWidget *batchLine = nullptr;
    void buildBatchLine();
    void updateBatchLine();
    // The same line in a window of its own over the bar's, while a modal
    // box blocks the window: owned by that box, so its Stop takes clicks.
    QPointer<QWidget> batchLineOverBox;
    QPointer<QWidget> batchLineBox;
    bool batchLinePlacing = false;
    void placeBatchLineOverBox();
    void placeBatchLineOverBoxSoon();
    // True when the event was the line's to handle.
    bool batchLineEvent(QObject *watched, QEvent *event);
    // The session and portal lines stand while no message does: shown and
    // hidden here only, never left to the bar, which shows them again when
    // a line is added to it or a label's text changes during a message.
    void showStatusLines();
    // The quit's question about batches under way (after the unsaved
    // changes'); true when the program may end.
    bool mayQuitDuringBatches();
    // The user agreed to quit (messages cut or let go): not asked again.
    bool quitAgreed = false;
    QLabel *statusSessionLabel = nullptr;
    QLabel *statusPortalLabel = nullptr;
    QFrame *profileCard = nullptr;
    QLabel *avatarLabel = nullptr;
    QLabel *profileNameLabel = nullptr;
    QLabel *profileRoleLabel = nullptr;
    QPushButton *themeToggleButton = nullptr;
    QPushButton *switchUserButton = nullptr;
    bool signInAfterSchoolChangePending = false;
    bool changedAccountSignOutPending = false;
    QPushButton *portalButton = nullptr;
    QList<QPair<QString, QLabel *>> sectionLabels;
    QList<QPair<int, QAction *>> pageActions;
    QList<QPair<int, QShortcut *>> groupShortcuts;
    QSystemTrayIcon *trayIcon = nullptr;
    QTimer telemetryTimer;
    // The count of other desks' commits the window last acted on.
    quint64 otherDeskCommits = 0;
    // Another desk's change seen, its re-read waiting at the action gate.
    bool otherDeskFollowPending = false;
    // The school's name leads to another file than the one opened, told.
    bool schoolFileReplacedTold = false;
    QTimer *setupCheckTimer = nullptr;
    QTimer *lanRefreshTimer = nullptr;
    // Marks a running terminal sync corrected: told once, when it ends.
    int correctionsDuringSync = 0;
    QTimer *savedChipTimer = nullptr;
    bool darkMode = false;
    // By page: the restyle a hidden page still waits for since the last
    // theme switch, and whether it still has to take its own colours.
    std::vector<std::optional<ThemeRestyle>> pageRestyles;
    std::vector<bool> pageThemesDue;
    // The sidebar's closed groups, restyled in the catch-up after a theme
    // switch, or at once when one is opened first.
    std::vector<std::optional<ThemeRestyle>> sidebarRestyles;
    QTimer *themeCatchUpTimer = nullptr;
    QList<bool> markedEntries;
    int markedGroup = 0;
};

} // namespace orvanta
