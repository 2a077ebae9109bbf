#include "app/MainWindow.h"

#include "app/pages/common/GuardianMessages.h"

#include "app/CompanionPortalDialog.h"
#include "app/MainWindowPages.h"
#include "app/pages/common/TableColumns.h"
#include "app/pages/common/UnsavedEdits.h"
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/TableActivity.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/Prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

// The page on screen reloads what stands when it runs.
const ActionSteps::Member kPageReloadAfterPortal("window.pageReloadAfterPortal",
    ActionSteps::Member::HeldFor::WhatStandsThen, "A page reload after a phone's change");
// The setup check reads the school open when it runs.
const ActionSteps::Member kSetupCheckTimer(
    "window.setupCheckTimer", ActionSteps::Member::HeldFor::WhatStandsThen, "The setup check");

} // namespace

namespace {

// The window's status bar draws its panel and its lines' frames, never a
// message of its own. QStatusBar draws a message itself, left of its first
// visible permanent widget, in whatever room the lines leave there: beside
// the window's message label (a wide permanent line, the batch line) the
// message stood twice, or over the line beside it. The window's label is the
// one place a message is drawn.
class WindowStatusBar : public QStatusBar
{
public:
    using QStatusBar::QStatusBar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
        for (QWidget *line : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!line->isVisible() || qobject_cast<QSizeGrip *>(line))
                continue;
            QStyleOption frame(option);
            frame.rect = line->geometry().adjusted(-1, -1, 1, 1);
            style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, line);
        }
    }
};

struct NavEntryDefinition
{
    NavEntryDefinition(
        const QString &title, int pageIndex, int tabIndex = -1, const QString &targetAction = QString())
        : title(title)
        , pageIndex(pageIndex)
        , tabIndex(tabIndex)
        , targetAction(targetAction)
    { }
    QString title;
    int pageIndex = 0;
    int tabIndex = -1;
    QString targetAction;
};

struct NavGroupDefinition
{
    int id = 0;
    QString sectionTitle; // only on the first group of a section
    int iconCode = 0;
    QString title;
    QString shortcutText;
    QList<NavEntryDefinition> entries;
};

// The sidebar, in order: fourteen groups under four section titles.
QList<NavGroupDefinition> sidebarDefinition()
{
    const QString enroll = QStringLiteral("openEnroll");
    return {
        {0, QStringLiteral("DAILY OPERATIONS"), 0xF080, QStringLiteral("Overview"), QStringLiteral("F1"),
            {{QStringLiteral("School Overview"), 0}, {QStringLiteral("Staff Attendance & Duty"), 12},
                {QStringLiteral("Academic Summary"), 13}}},
        {1, QString(), 0xF0C0, QStringLiteral("Students"), QStringLiteral("F2"),
            {{QStringLiteral("Student Directory"), 1},
                {QStringLiteral("Enroll New Student"), 1, -1, enroll}}},
        {2, QString(), 0xF46C, QStringLiteral("Assessments & Grades"), QString(),
            {{QStringLiteral("Marks & Rubric Entry"), 2}, {QStringLiteral("Class Broadsheet"), 2}}},
        {3, QString(), 0xF09D, QStringLiteral("Finance & Fees"), QString(),
            {{QStringLiteral("Fee Collection & Receipts"), 3, 0},
                {QStringLiteral("Expenses & Cashbook"), 3, 1},
                {QStringLiteral("Store, Rations & Uniforms"), 3, 2}}},
        {5, QStringLiteral("MANAGEMENT"), 0xF017, QStringLiteral("Daily Attendance"), QString(),
            {{QStringLiteral("Class Register & Roll-Call"), 5, 0},
                {QStringLiteral("Gate Passes & Exeat"), 5, 1}}},
        {6, QString(), 0xF51C, QStringLiteral("Staff & Classes"), QString(),
            {{QStringLiteral("Staff Directory"), 6, 2}, {QStringLiteral("Classes & Streams"), 6, 0},
                {QStringLiteral("Subjects & Learning Areas"), 6, 1},
                {QStringLiteral("Payroll & Payslips"), 6, 3}}},
        {7, QString(), 0xF073, QStringLiteral("Timetable & Duties"), QString(),
            {{QStringLiteral("Class & Master Timetable"), 7, 0},
                {QStringLiteral("Teacher Duty Roster"), 7, 1}}},
        {8, QString(), 0xF02D, QStringLiteral("Library & Books"), QString(),
            {{QStringLiteral("Book Catalog & Inventory"), 8}, {QStringLiteral("Borrowed Books"), 8}}},
        {16, QString(), 0xF3ED, QStringLiteral("Boarding & Welfare"), QStringLiteral("F9"),
            {{QStringLiteral("Dormitories & Beds"), 16, 0}, {QStringLiteral("School Buses & Routes"), 16, 1},
                {QStringLiteral("Sickbay / Dispensary"), 16, 2},
                {QStringLiteral("Discipline & KNEC Certs"), 16, 3}}},
        {4, QStringLiteral("REPORTS & EXAMS"), 0xF15C, QStringLiteral("Reports Center"), QStringLiteral("F7"),
            {{QStringLiteral("Student Report Cards"), 4, 0}, {QStringLiteral("Document Designer"), 4, 1},
                {QStringLiteral("Print Template"), 4, 2}}},
        {11, QString(), 0xF5DC, QStringLiteral("Exam Studio"), QString(),
            {{QStringLiteral("Exam Score Analysis"), 11, 0},
                {QStringLiteral("Question Paper Builder"), 11, 1},
                {QStringLiteral("Assistant Settings"), 11, 2}}},
        {9, QStringLiteral("WORKSPACE"), 0xF02F, QStringLiteral("Printers & Devices"), QString(),
            {{QStringLiteral("Receipt & Report Printers"), 9, 0},
                {QStringLiteral("Attendance Devices & Sync"), 9, 1}}},
        {10, QString(), 0xF013, QStringLiteral("Settings & System"), QString(),
            {{QStringLiteral("School Profile & Curricula"), 10, -1,
                 showSectionAction(QStringLiteral("profileCard"))},
                {QStringLiteral("SMS, Email & WhatsApp"), 10, -1,
                    showSectionAction(QStringLiteral("gatewayCard"))},
                {QStringLiteral("Activity Log"), 14}}},
        // A box archive, so that in the icon strip it differs from the shield
        // of "Boarding & Welfare".
        {15, QString(), 0xF187, QStringLiteral("Backup & Period Closing"), QStringLiteral("F8"),
            {{QStringLiteral("Encrypted Backups (.orvbackup)"), 15},
                {QStringLiteral("Close Term / Academic Year"), 15}}},
    };
}

QLabel *mouseTransparentLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPushButton *profileButton(const QString &objectName, const QString &toolTip, int glyph, int fontSize,
    const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(AppTheme::iconGlyph(glyph), parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setFixedSize(26, 26);
    button->setFont(AppTheme::iconFont(fontSize));
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A chip of the header; an elided chip ends in "…" where its room ends,
// instead of being cut off mid-letter, and gives its whole text as tool tip.
QLabel *headerChip(
    const QString &objectName, int glyph, const QString &text, const QString &style, bool elided = false)
{
    const QString shown = QStringLiteral("%1  %2").arg(AppTheme::iconGlyph(glyph), text);
    auto *chip = elided ? new ElidedLabel(shown) : new QLabel(shown);
    chip->setObjectName(objectName);
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(AppTheme::textFont(10, true));
    chip->setStyleSheet(style);
    return chip;
}

MainWindowHooks defaultHooks()
{
    MainWindowHooks defaults;
    defaults.runSetupWizard = [](QWidget *parent) {
        InstitutionalSetupWizard wizard(parent);
        return Prompt::exec(&wizard) == QDialog::Accepted;
    };
    defaults.showCompanionPortal = showCompanionPortalDialog;
    defaults.portalUrl = [] { return SchoolLanServer::instance()->portalUrl(); };
    defaults.createPages = createProgramPages;
    return defaults;
}

const QString lightToolButtonStyle = QStringLiteral(
    "background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; color: #475569; padding: 0;");

// The program's pages, one shown at a time. Qt's stack asks every page it
// holds, the hidden ones too, for its preferred size and its height at a
// width whenever the window lays itself out, and the heights at a width are
// worked out anew (every wrapped text of every page laid out again): a page
// switch paid for measuring all seventeen pages, and after a theme switch,
// which drops every page's measures, for measuring them from scratch. Those
// two measures follow the page shown. The least size stays that of every
// page, so that the window's own least size does not change from page to
// page.
class PageStack : public QStackedWidget
{
public:
    explicit PageStack(QWidget *parent)
        : QStackedWidget(parent)
    {
        // Another page shown is another measure for the window's layout.
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        const QWidget *page = currentWidget();
        return page ? page->sizeHint() : QStackedWidget::sizeHint();
    }
    bool hasHeightForWidth() const override
    {
        const QWidget *page = currentWidget();
        return page && page->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        const QWidget *page = currentWidget();
        return page ? page->heightForWidth(width) : -1;
    }
};

} // namespace

MainWindowHooks &MainWindow::hooks()
{
    static MainWindowHooks current = defaultHooks();
    return current;
}

void MainWindow::resetHooks()
{
    hooks() = defaultHooks();
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    // Every page's tables and tab bars fit a small screen by one rule.
    keepEveryListInView(*qApp);
    DatabaseManager &db = DatabaseManager::instance();
    const QString schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    setWindowTitle(QStringLiteral("%1 — %2").arg(schoolName, AppIdentity::displayName));
    setWindowIcon(QIcon(QStringLiteral(":/assets/icons/png/orvanta-128.png")));
    AppTheme::fitToScreen(this, preferredWidth, preferredHeight, 800, 500);

    auto *central = new QWidget(this);
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    buildSidebar(central);
    centralLayout->addWidget(sidebarFrame, 0);

    auto *mainColumn = new QWidget(central);
    auto *mainLayout = new QVBoxLayout(mainColumn);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(buildHeader(mainColumn));

    pageStack = new PageStack(mainColumn);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    buildPages();
    mainLayout->addWidget(pageStack, 1);
    centralLayout->addWidget(mainColumn, 1);
    setCentralWidget(central);

    buildMenuBar();
    buildTrayIcon();
    // Punches that corrected a mark show a tray notice; so do changes made
    // through the companion portal, which also refresh the pages.
    connect(BiometricDeviceManager::instance(), &BiometricDeviceManager::punchProcessed, this,
        &MainWindow::notifyBiometricPunch);
    connect(BiometricDeviceManager::instance(), &BiometricDeviceManager::terminalSyncCompleted, this,
        [this](int, int, const QString &summary) {
            if (correctionsDuringSync > 0)
                notify(QStringLiteral("Biometric Attendance Update"), summary, 4000);
            correctionsDuringSync = 0;
        });
    lanRefreshTimer = new QTimer(this);
    lanRefreshTimer->setObjectName(QStringLiteral("lanRefreshTimer"));
    lanRefreshTimer->setSingleShot(true);
    lanRefreshTimer->setInterval(lanRefreshBurstMs);
    // Only the page on screen is reloaded, and only when the phones wrote a
    // table it reads (a class's roll-call from phones would otherwise reload
    // every learner of the school a few times a second): every other page
    // reloads when it is next shown, as every switch to a page does.
    // A reload read inside another action's open transaction would show
    // what that action may yet undo: it waits at the gate for its end.
    connect(lanRefreshTimer, &QTimer::timeout, this, [this] {
        ActionSteps::whenIdle(kPageReloadAfterPortal, this, [this] {
            const int shown = currentPageIndex();
            if (shown >= 0 && pageNeedsReload(shown))
                refreshPage(shown);
        });
    });
    connect(
        SchoolLanServer::instance(), &SchoolLanServer::lanActionExecuted, this, &MainWindow::notifyLanAction);
    // A target under attack is said on the status bar (the activity log has
    // its line already); nothing of the pages changed.
    connect(SchoolLanServer::instance(), &SchoolLanServer::signInsGuessed, this,
        [this](const QString &description) {
            notify(QStringLiteral("Staff Companion Portal"), description, 8000);
        });

    buildStatusBar();

    // Pages announce each change of what they hold unsaved; the chip follows
    // once the burst of them is over.
    savedChipTimer = new QTimer(this);
    savedChipTimer->setObjectName(QStringLiteral("savedChipTimer"));
    savedChipTimer->setSingleShot(true);
    savedChipTimer->setInterval(0);
    connect(savedChipTimer, &QTimer::timeout, this, &MainWindow::updateSavedChip);
    connect(&UnsavedEditsSignal::instance(), &UnsavedEditsSignal::changed, savedChipTimer,
        qOverload<>(&QTimer::start));

    otherDeskCommits = TableActivity::instance().othersCommitsSeen();
    connect(&telemetryTimer, &QTimer::timeout, this, &MainWindow::followOtherDesks);
    connect(&telemetryTimer, &QTimer::timeout, this, &MainWindow::updateResourceTelemetry);
    telemetryTimer.start(statusRefreshIntervalMs);

    updateResourceTelemetry();
    applyRoleAccess();
    updateResponsiveLayout();

    LocalizationManager *localization = LocalizationManager::instance();
    connect(localization, &LocalizationManager::languageChanged, this, &MainWindow::retranslateUi);
    connect(localization, &LocalizationManager::currencyChanged, this, &MainWindow::refreshAllPages);
    connect(localization, &LocalizationManager::curriculumChanged, this, &MainWindow::onCurriculumChanged);

    retranslateUi();
    rememberNavigationMarks();
    // The theme chosen last time.
    if (db.setting(QStringLiteral("ui_theme")) == QLatin1String("dark") && !darkMode)
        toggleDarkLightMode();

    setupCheckTimer = new QTimer(this);
    setupCheckTimer->setObjectName(QStringLiteral("setupCheckTimer"));
    setupCheckTimer->setSingleShot(true);
    setupCheckTimer->setInterval(setupCheckDelayMs);
    // The wizard writes the school's profile: never inside another action's
    // open transaction, nor over a question still open (whose answer would
    // then act under the wizard); it waits for both.
    connect(setupCheckTimer, &QTimer::timeout, this, [this] {
        ActionSteps::whenIdle(kSetupCheckTimer, this, [this] { checkFirstRunSetupOnceNothingAsks(); });
    });
    setupCheckTimer->start();

    // Work held at the gate and dropped (a card scanned in a school no
    // longer open, a check of a file since replaced) is said where the user
    // looks: the status line.
    ActionSteps::setDroppedWordHandler(
        [window = QPointer<MainWindow>(this)](const ActionSteps::Member &, const QString &word) {
            if (window)
                window->notify(QStringLiteral("Not done"), word, 10000);
        });
}

MainWindow::~MainWindow()
{
    ActionSteps::setDroppedWordHandler({});
    // The connection outlives the window: its reads must not go on into the
    // window's sets.
    QSet<QString> *reading = TableActivity::instance().readInto(nullptr);
    for (const QSet<QString> &reads : std::as_const(pageReads)) {
        if (&reads == reading)
            return;
    }
    TableActivity::instance().readInto(reading);
}

void MainWindow::showOnScreen()
{
    // A window sized to 92 % of a small screen still stood taller than the
    // room its frame and the desktop's panels leave: there it opens
    // maximized, which the window manager keeps within the available area.
    const QScreen *shownOn = screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect();
    if (available.isValid() && (available.width() < preferredWidth || available.height() < preferredHeight))
        showMaximized();
    else
        show();
}

void MainWindow::buildSidebar(QWidget *central)
{
    sidebarFrame = new QFrame(central);
    sidebarFrame->setObjectName(QStringLiteral("SidebarFrame"));
    sidebarFrame->setFixedWidth(244);
    auto *layout = new QVBoxLayout(sidebarFrame);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->setSpacing(3);

    auto *brandCard = new QFrame(sidebarFrame);
    brandCard->setObjectName(QStringLiteral("SidebarBrandCard"));
    auto *brandLayout = new QHBoxLayout(brandCard);
    brandLayout->setContentsMargins(8, 8, 8, 8);
    brandLayout->setSpacing(10);
    auto *logoTile = new QFrame(brandCard);
    logoTile->setObjectName(QStringLiteral("brandLogoTile"));
    logoTile->setStyleSheet(QStringLiteral("background: #f1f5f9; border-radius: 8px;"));
    logoTile->setFixedSize(36, 36);
    auto *logoLayout = new QVBoxLayout(logoTile);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    auto *logo = new QLabel(logoTile);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/icons/png/orvanta-48.png"))
                        .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    logoLayout->addWidget(logo);
    brandLayout->addWidget(logoTile);

    brandTextPanel = new QWidget(brandCard);
    // Scoped to the panel itself: a sheet without a selector would also reach
    // the tool tips of the labels inside, and make them see-through.
    brandTextPanel->setObjectName(QStringLiteral("brandTextPanel"));
    brandTextPanel->setStyleSheet(
        QStringLiteral("QWidget#brandTextPanel { background: transparent; border: none; }"));
    auto *brandText = new QVBoxLayout(brandTextPanel);
    brandText->setContentsMargins(0, 0, 0, 0);
    brandText->setSpacing(1);
    brandNameLabel = new ElidedLabel(
        DatabaseManager::instance().setting(QStringLiteral("school_name"), QStringLiteral("Your School")),
        brandTextPanel);
    brandNameLabel->setObjectName(QStringLiteral("brandNameLabel"));
    brandNameLabel->setTextFormat(Qt::PlainText);
    brandNameLabel->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: #0f172a;"));
    brandRoleLabel = new ElidedLabel(QStringLiteral("Principal / Administrator"), brandTextPanel);
    brandRoleLabel->setObjectName(QStringLiteral("brandRoleLabel"));
    brandRoleLabel->setTextFormat(Qt::PlainText);
    brandRoleLabel->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: #2563eb;"));
    brandText->addWidget(brandNameLabel);
    brandText->addWidget(brandRoleLabel);
    brandLayout->addWidget(brandTextPanel, 1);
    layout->addWidget(brandCard);
    layout->addSpacing(4);

    navButtonGroup = new QButtonGroup(this);
    navButtonGroup->setExclusive(true);

    auto *scroll = new QScrollArea(sidebarFrame);
    scroll->setObjectName(QStringLiteral("navigationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    // A thin scroll bar, so that it does not crowd the 64-pixel icon strip.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                         "QScrollBar:vertical { width: 5px; }"));
    auto *columnWidget = new QWidget(scroll);
    // Scoped, so that the group buttons' tool tips keep the theme's look.
    columnWidget->setObjectName(QStringLiteral("navigationColumn"));
    columnWidget->setStyleSheet(QStringLiteral("QWidget#navigationColumn { background: transparent; }"));
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    buildNavigation(column, columnWidget);
    column->addStretch(1);
    scroll->setWidget(columnWidget);
    layout->addWidget(scroll, 1);
    updateNavigationStyles();

    layout->addWidget(buildProfileCard());
}

void MainWindow::buildNavigation(QVBoxLayout *column, QWidget *columnWidget)
{
    for (const NavGroupDefinition &definition : sidebarDefinition()) {
        if (!definition.sectionTitle.isEmpty()) {
            auto *section = new QLabel(definition.sectionTitle, columnWidget);
            section->setProperty("class", QStringLiteral("SidebarSection"));
            section->setTextFormat(Qt::PlainText);
            column->addWidget(section);
            sectionLabels.append({definition.sectionTitle, section});
        }

        NavGroup group;
        group.parentId = definition.id;
        group.title = definition.title;
        auto *button = new QPushButton(columnWidget);
        button->setProperty("class", QStringLiteral("NavButton"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(definition.title);
        auto *buttonLayout = new QHBoxLayout(button);
        // A little less room on the right and between the items than the card
        // padding, so the longest title fits beside its function-key hint.
        buttonLayout->setContentsMargins(10, 6, 4, 6);
        buttonLayout->setSpacing(5);
        group.iconLabel = mouseTransparentLabel(AppTheme::iconGlyph(definition.iconCode), button);
        group.iconLabel->setProperty("class", QStringLiteral("NavIcon"));
        group.iconLabel->setObjectName(QStringLiteral("navIcon"));
        // The glyph's size is the one the theme's sheet gives it, set here
        // too: a label the sheet has not polished yet must not be measured
        // or drawn at another size (a wide glyph at 12 pt overflows 18 px).
        QFont iconFont = AppTheme::iconFont(12);
        iconFont.setPixelSize(13);
        group.iconLabel->setFont(iconFont);
        group.iconLabel->setFixedWidth(18);
        group.iconLabel->setAlignment(Qt::AlignCenter);
        buttonLayout->addWidget(group.iconLabel);
        group.textLabel = new ElidedLabel(definition.title, button);
        group.textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        group.textLabel->setProperty("class", QStringLiteral("NavText"));
        group.textLabel->setObjectName(QStringLiteral("navText"));
        group.textLabel->setTextFormat(Qt::PlainText);
        group.textLabel->setFont(AppTheme::textFont(10, false));
        buttonLayout->addWidget(group.textLabel, 1);
        if (!definition.shortcutText.isEmpty()) {
            group.shortcutLabel = mouseTransparentLabel(definition.shortcutText, button);
            group.shortcutLabel->setObjectName(QStringLiteral("NavShortcut"));
            buttonLayout->addWidget(group.shortcutLabel);
            // The badge promises the key; the key keeps the promise.
            auto *key = new QShortcut(QKeySequence(definition.shortcutText), this);
            key->setObjectName(QStringLiteral("groupShortcut%1").arg(definition.id));
            const int groupId = definition.id;
            connect(key, &QShortcut::activated, this, [this, groupId] { openGroupFromKey(groupId); });
            groupShortcuts.append({definition.id, key});
        }
        group.chevronLabel
            = mouseTransparentLabel(AppTheme::iconGlyph(definition.id == 0 ? 0xF078 : 0xF054), button);
        group.chevronLabel->setObjectName(QStringLiteral("navChevron"));
        group.chevronLabel->setFont(AppTheme::iconFont(9));
        group.chevronLabel->setFixedWidth(12);
        group.chevronLabel->setAlignment(Qt::AlignCenter);
        buttonLayout->addWidget(group.chevronLabel);
        button->setObjectName(QStringLiteral("NavBtn"));
        button->setChecked(definition.id == 0);
        navButtonGroup->addButton(button, definition.id);
        column->addWidget(button);
        group.button = button;

        auto *container = new QWidget(columnWidget);
        auto *containerLayout = new QVBoxLayout(container);
        containerLayout->setContentsMargins(26, 2, 4, 4);
        containerLayout->setSpacing(2);
        for (int i = 0; i < definition.entries.size(); ++i) {
            const NavEntryDefinition &entryDefinition = definition.entries.at(i);
            NavSubItem entry;
            entry.parentId = definition.id;
            entry.pageIndex = entryDefinition.pageIndex;
            entry.tabIndex = entryDefinition.tabIndex;
            entry.targetAction = entryDefinition.targetAction;
            entry.groupTitle = definition.title;
            entry.title = entryDefinition.title;

            auto *entryButton = new QPushButton(container);
            entryButton->setProperty("class", QStringLiteral("SubNavButton"));
            entryButton->setCheckable(true);
            entryButton->setCursor(Qt::PointingHandCursor);
            // The title may end in "…" in the narrow sidebar; the button, not
            // the label inside it, is what the pointer rests on.
            entryButton->setToolTip(entryDefinition.title);
            auto *entryLayout = new QHBoxLayout(entryButton);
            entryLayout->setContentsMargins(8, 4, 8, 4);
            entryLayout->setSpacing(8);
            entry.bulletLabel = mouseTransparentLabel(QStringLiteral("•"), entryButton);
            entry.bulletLabel->setObjectName(QStringLiteral("navBullet"));
            entry.bulletLabel->setFixedWidth(10);
            entry.bulletLabel->setAlignment(Qt::AlignCenter);
            entry.textLabel = new ElidedLabel(entryDefinition.title, entryButton);
            entry.textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            entry.textLabel->setTextFormat(Qt::PlainText);
            entry.textLabel->setObjectName(QStringLiteral("navEntryText"));
            entryLayout->addWidget(entry.bulletLabel);
            entryLayout->addWidget(entry.textLabel, 1);
            entry.button = entryButton;

            const int groupId = definition.id;
            connect(entryButton, &QPushButton::clicked, this, [this, groupId, entryDefinition] {
                switchToSubMenu(groupId, entryDefinition.pageIndex, entryDefinition.tabIndex,
                    entryDefinition.targetAction, entryDefinition.title);
            });
            entryButton->setChecked(definition.id == 0 && i == 0);
            containerLayout->addWidget(entryButton);
            group.subItems.append(entry);
            navSubItems.append(entry);
        }
        container->setVisible(definition.id == 0);
        column->addWidget(container);
        group.subContainer = container;

        const int groupId = definition.id;
        connect(button, &QPushButton::clicked, this, [this, groupId] { toggleParentMenu(groupId); });
        navGroups.append(group);
    }
}

QFrame *MainWindow::buildProfileCard()
{
    profileCard = new QFrame(sidebarFrame);
    profileCard->setObjectName(QStringLiteral("ProfileCard"));
    profileCard->setStyleSheet(
        QStringLiteral("background: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px;"));
    // Who is signed in above, the three buttons below: beside the buttons
    // the name had 70 pixels and read "Principal Wa…".
    profileLayout = new QBoxLayout(QBoxLayout::TopToBottom, profileCard);
    profileLayout->setContentsMargins(8, 8, 8, 8);
    profileLayout->setSpacing(6);
    auto *identityRow = new QHBoxLayout();
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(6);
    profileLayout->addLayout(identityRow);

    avatarLabel = new QLabel(QStringLiteral("PR"), profileCard);
    avatarLabel->setObjectName(QStringLiteral("avatarLabel"));
    avatarLabel->setFixedSize(32, 32);
    avatarLabel->setAlignment(Qt::AlignCenter);
    avatarLabel->setTextFormat(Qt::PlainText);
    avatarLabel->setStyleSheet(QStringLiteral("background: #2563eb; color: #ffffff; font-weight: 700; "
                                              "font-size: 11px; border-radius: 16px; border: none;"));
    identityRow->addWidget(avatarLabel, 0, Qt::AlignCenter);

    profileTextPanel = new QWidget(profileCard);
    profileTextPanel->setObjectName(QStringLiteral("profileTextPanel"));
    profileTextPanel->setStyleSheet(
        QStringLiteral("QWidget#profileTextPanel { background: transparent; border: none; }"));
    auto *textLayout = new QVBoxLayout(profileTextPanel);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    // A long name ("Dr. Esther Wambui Kariuki (Principal)") takes a second
    // line rather than ending in "…".
    profileNameLabel = new QLabel(QStringLiteral("Administrator"), profileTextPanel);
    profileNameLabel->setObjectName(QStringLiteral("profileNameLabel"));
    profileNameLabel->setTextFormat(Qt::PlainText);
    profileNameLabel->setWordWrap(true);
    profileNameLabel->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: 700; color: #0f172a; border: none;"));
    profileRoleLabel = new ElidedLabel(QStringLiteral("Principal"), profileTextPanel);
    profileRoleLabel->setObjectName(QStringLiteral("profileRoleLabel"));
    profileRoleLabel->setTextFormat(Qt::PlainText);
    profileRoleLabel->setStyleSheet(QStringLiteral("font-size: 10px; color: #64748b; border: none;"));
    textLayout->addWidget(profileNameLabel);
    textLayout->addWidget(profileRoleLabel);
    identityRow->addWidget(profileTextPanel, 1);

    profileButtonsLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    profileButtonsLayout->setSpacing(4);
    profileButtonsLayout->setContentsMargins(0, 0, 0, 0);
    switchUserButton = profileButton(QStringLiteral("switchUserButton"),
        QStringLiteral("Switch Signed-In User"), 0xF0C0, 11,
        QStringLiteral("background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; color: #2563eb; "
                       "padding: 0;"),
        profileCard);
    themeToggleButton = profileButton(QStringLiteral("themeToggleButton"),
        QStringLiteral("Toggle Light / Dark Theme"), 0xF186, 11, lightToolButtonStyle, profileCard);
    portalButton = profileButton(QStringLiteral("portalButton"), QStringLiteral("Scan QR for Phone / Laptop"),
        0xF3CD, 12, lightToolButtonStyle, profileCard);
    profileButtonsLayout->addWidget(switchUserButton);
    profileButtonsLayout->addWidget(themeToggleButton);
    profileButtonsLayout->addWidget(portalButton);
    profileLayout->addLayout(profileButtonsLayout);

    connect(switchUserButton, &QPushButton::clicked, this, &MainWindow::switchUser);
    connect(themeToggleButton, &QPushButton::clicked, this, &MainWindow::toggleDarkLightMode);
    connect(portalButton, &QPushButton::clicked, this, &MainWindow::showMobileQrPortalDialog);
    return profileCard;
}

QFrame *MainWindow::buildHeader(QWidget *parent)
{
    auto *header = new QFrame(parent);
    header->setObjectName(QStringLiteral("TopHeaderBar"));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);

    sidebarToggleButton = new QPushButton(QStringLiteral("☰"), header);
    sidebarToggleButton->setObjectName(QStringLiteral("sidebarToggleButton"));
    sidebarToggleButton->setToolTip(QStringLiteral("Collapse / Expand Menu Sidebar"));
    sidebarToggleButton->setFixedSize(32, 30);
    sidebarToggleButton->setCursor(Qt::PointingHandCursor);
    sidebarToggleButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #f8fafc; color: #334155; border: 1px solid #cbd5e1; "
                       "border-radius: 6px; font-weight: 700; padding: 0; }"
                       "QPushButton:hover { background: #eff6ff; color: #1d4ed8; }"));

    pageTitleLabel = new ElidedLabel(QStringLiteral("Overview"), header);
    pageTitleLabel->setObjectName(QStringLiteral("pageTitleLabel"));
    pageTitleLabel->setTextFormat(Qt::PlainText);
    pageTitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pageTitleLabel->setMinimumWidth(60);
    pageTitleLabel->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 800; color: #0f172a;"));

    sandboxBadge = new QPushButton(QStringLiteral("Sandbox Active"), header);
    sandboxBadge->setObjectName(QStringLiteral("sandboxBadge"));
    sandboxBadge->hide();
    // Tall enough for its rounded ends: a radius above half the height is
    // not drawn at all.
    sandboxBadge->setMinimumHeight(28);
    sandboxBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sandboxBadge->setCursor(Qt::PointingHandCursor);
    sandboxBadge->setStyleSheet(
        QStringLiteral("background: #fef3c7; color: #92400e; border: 1px solid #f59e0b; border-radius: 14px; "
                       "padding: 4px 10px; font-size: 11px; font-weight: 700;"));

    savedChip = headerChip(QStringLiteral("savedChip"), 0xF058, QStringLiteral("All changes saved"),
        QStringLiteral("background: #f0fdf4; color: #166534; border: 1px solid #bbf7d0; border-radius: 14px; "
                       "padding: 4px 10px; font-size: 11px;"));
    nextLessonChip = headerChip(QStringLiteral("nextLessonChip"), 0xF0F3,
        QStringLiteral("No upcoming classes scheduled"),
        QStringLiteral("background: #eff6ff; color: #1d4ed8; border: 1px solid #bfdbfe; border-radius: 14px; "
                       "padding: 4px 10px; font-size: 11px;"),
        true);

    phoneSyncButton
        = new QPushButton(QStringLiteral("%1  Phone Sync").arg(AppTheme::iconGlyph(0xF3CD)), header);
    phoneSyncButton->setObjectName(QStringLiteral("phoneSyncButton"));
    phoneSyncButton->setFont(AppTheme::textFont(10, true));
    phoneSyncButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    phoneSyncButton->setMinimumHeight(28);
    phoneSyncButton->setStyleSheet(
        QStringLiteral("background: #ffffff; color: #334155; border: 1px solid #cbd5e1; border-radius: 14px; "
                       "padding: 4px 12px; font-size: 11px;"));

    offlineChip = headerChip(QStringLiteral("offlineChip"), 0xF1EB, QStringLiteral("Offline Ready"),
        QStringLiteral("background: #ffffff; color: #334155; border: 1px solid #cbd5e1; border-radius: 14px; "
                       "padding: 4px 10px; font-size: 11px;"));

    newStudentButton
        = new QPushButton(QStringLiteral("%1  New Student").arg(AppTheme::iconGlyph(0xF067)), header);
    newStudentButton->setObjectName(QStringLiteral("newStudentButton"));
    newStudentButton->setFont(AppTheme::textFont(10, true));
    newStudentButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    newStudentButton->setStyleSheet(
        QStringLiteral("background: #047857; color: #ffffff; border: none; "
                       "border-radius: 6px; padding: 6px 14px; font-size: 12px;"));

    layout->addWidget(sidebarToggleButton);
    layout->addWidget(pageTitleLabel);
    layout->addWidget(sandboxBadge);
    layout->addStretch();
    for (QWidget *item : {static_cast<QWidget *>(savedChip), static_cast<QWidget *>(nextLessonChip),
             static_cast<QWidget *>(phoneSyncButton), static_cast<QWidget *>(offlineChip),
             static_cast<QWidget *>(newStudentButton)})
        layout->addWidget(item);

    // The chips are fitted around the title whenever the header's width changes.
    header->installEventFilter(this);

    connect(sidebarToggleButton, &QPushButton::clicked, this, &MainWindow::onSidebarToggle);
    connect(sandboxBadge, &QPushButton::clicked, this, &MainWindow::onSandboxBadgeClicked);
    connect(phoneSyncButton, &QPushButton::clicked, this, &MainWindow::showMobileQrPortalDialog);
    connect(newStudentButton, &QPushButton::clicked, this, &MainWindow::onNewStudentClicked);
    return header;
}

void MainWindow::buildPages()
{
    // The stack index is the page number everywhere in the program.
    pages = hooks().createPages(pageStack);
    const QList<QWidget *> widgets = pages->widgets();
    for (QWidget *page : widgets) {
        pageStack->addWidget(page);
        followPageTabs(page);
    }
    pageLoads = QVector<PageLoad>(widgets.size());
    pageReads = QVector<QSet<QString>>(widgets.size());
    undeclaredReads = QVector<QSet<QString>>(widgets.size());
    connect(pages, &MainWindowPages::pageBuilt, this, &MainWindow::installBuiltPage);
    // The first page is built at once; the others when first shown.
    followReadsOf(0);
    if (pages->ensureBuilt(0))
        markPageLoaded(0);
    pageStack->setCurrentIndex(0);

    connect(pages, &MainWindowPages::navigateRequested, this, &MainWindow::switchToPage);
    connect(pages, &MainWindowPages::openClassesRequested, this, &MainWindow::onOpenClassesRequested);
    // Queued: a sign-in of another user discards the overview whose button
    // asked for it, which must have returned from its click first.
    connect(
        pages, &MainWindowPages::signInRequested, this, [this] { askForSignIn(); }, Qt::QueuedConnection);
    connect(pages, &MainWindowPages::dataRestoredOrChanged, this, &MainWindow::onDataRestoredOrChanged);
    // Another school file in place of the one shown (a restore, the sandbox
    // entered or left, a restore undone), whichever page or dialog caused
    // it: every page still holds the old school's records and ids. A school
    // closed for damage is the start's to tell.
    connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed, this,
        [this](OpenSchoolChange change) {
            // A message of the school that was open (a phone's posting,
            // a page's outcome) is not the school now open's: it goes with
            // its school, never standing over the next one's window.
            statusBar()->clearMessage();
            // Nothing of the window asks a closed school anything: its
            // timers stop with the close and start again with the next open.
            if (change == OpenSchoolChange::Closed) {
                telemetryTimer.stop();
                lanRefreshTimer->stop();
                setupCheckTimer->stop();
                return;
            }
            if (!telemetryTimer.isActive())
                telemetryTimer.start(statusRefreshIntervalMs);
            if (change == OpenSchoolChange::Restored || change == OpenSchoolChange::SandboxLeft) {
                // Signed out, the window leaves for the overview and reads
                // it from the school now open; the other pages reload when
                // next shown.
                signOutForOpenedSchool();
                retranslateUi();
                if (pageNeedsReload(currentPageIndex()))
                    refreshPage(currentPageIndex());
                return;
            }
            onDataRestoredOrChanged();
        });
    connect(pages, &MainWindowPages::openBackupAndPeriodRequested, this, &MainWindow::onOpenBackupRequested);
}

void MainWindow::buildStatusBar()
{
    setStatusBar(new WindowStatusBar(this));
    statusSessionLabel = new ElidedLabel(sessionText(), this);
    statusSessionLabel->setObjectName(QStringLiteral("statusSessionLabel"));
    statusSessionLabel->setTextFormat(Qt::PlainText);
    statusSessionLabel->setMinimumWidth(80);
    statusSessionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(statusSessionLabel, 1);
    // The address a phone must type is never the part cut off: a label of
    // its own, always whole, while the name and school lines give way.
    statusPortalLabel = new QLabel(portalText(), this);
    statusPortalLabel->setObjectName(QStringLiteral("statusPortalLabel"));
    statusPortalLabel->setTextFormat(Qt::PlainText);
    statusPortalLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusPortalLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    statusPortalLabel->setVisible(!statusPortalLabel->text().isEmpty());
    statusBar()->addWidget(statusPortalLabel, 0);
    // QStatusBar draws a message only left of its first permanent widget,
    // and the context line below stretches over the whole bar once the
    // message hides the normal labels: the message would get no room and
    // no pixel of it would be drawn. The window draws it in a label of its
    // own instead, shown only while a message stands, with the larger
    // share; the bar draws none (WindowStatusBar).
    statusMessageLabel = new ElidedLabel(QString(), this);
    statusMessageLabel->setObjectName(QStringLiteral("statusMessageLabel"));
    statusMessageLabel->setTextFormat(Qt::PlainText);
    statusMessageLabel->setMinimumWidth(120);
    statusMessageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusMessageLabel->setVisible(false);
    statusBar()->addPermanentWidget(statusMessageLabel, 3);
    connect(statusBar(), &QStatusBar::messageChanged, statusMessageLabel, [this](const QString &message) {
        // One line: a summary's line breaks become spaces, never a cut.
        const QString line = QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
        statusMessageLabel->setText(line);
        statusMessageLabel->setVisible(!line.isEmpty());
        showStatusLines();
    });
    statusContextLabel = new ElidedLabel(QString(), this);
    statusContextLabel->setObjectName(QStringLiteral("statusContextLabel"));
    statusContextLabel->setTextFormat(Qt::PlainText);
    statusContextLabel->setMinimumWidth(80);
    statusContextLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The permanent line sits at the right edge, not in the middle of its share.
    statusContextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The context line is the longer of the two; it gets the larger share.
    statusBar()->addPermanentWidget(statusContextLabel, 2);
    buildBatchLine();
}

void MainWindow::showStatusLines()
{
    const bool message = !statusBar()->currentMessage().isEmpty();
    if (statusSessionLabel)
        statusSessionLabel->setVisible(!message);
    if (statusPortalLabel)
        statusPortalLabel->setVisible(!message && !statusPortalLabel->text().isEmpty());
}

bool MainWindow::mayQuitDuringBatches()
{
    // One question at quit: a batch under way is asked about by itself (it
    // names each batch's count and what becomes of the rest); without one,
    // single messages still waiting are.
    // Asked once: the close of the window that quitting brings, after the
    // user said Yes, asks nothing more.
    if (quitAgreed)
        return true;
    if (GuardianMessages::BatchesUnderWay::instance().isEmpty()) {
        quitAgreed = letWaitingMessagesGo();
        return quitAgreed;
    }
    // Yes stops every batch at once (no new message goes out); where each
    // was cut is written when the program really ends, once the messages on
    // their way have had their answers: a quit that does not happen cuts
    // nothing in the log.
    if (!GuardianMessages::askBeforeCuttingBatches(this, QStringLiteral("quit"),
            QStringLiteral("where each was cut is written in the activity log.")))
        return false;
    quitAgreed = true;
    return true;
}

void MainWindow::programEnds()
{
    if (quitAgreed)
        GuardianMessages::logBatchesCutByQuitting();
}

void MainWindow::showUnguarded(const QStringList &problems)
{
    auto *label = findChild<QLabel *>(QStringLiteral("statusUnguardedLabel"));
    if (!label) {
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("statusUnguardedLabel"));
        label->setTextFormat(Qt::PlainText);
        statusBar()->addPermanentWidget(label, 0);
    }
    label->setText(QStringLiteral("Unguarded: no window lock keeps a second window off this school"));
    label->setToolTip(problems.join(QLatin1Char('\n')));
    label->setVisible(true);
}

bool MainWindow::resolveUnsavedEdits(const QString &action)
{
    if (!pages)
        return true;
    const QList<QWidget *> widgets = pages->widgets();
    for (int index = 0; index < widgets.size(); ++index) {
        auto *editable = dynamic_cast<UnsavedEdits *>(widgets.at(index));
        if (!editable || !editable->hasUnsavedEdits())
            continue;
        // The page is shown while the user decides about its changes.
        switchToPage(index);
        // Asked by the page itself: a reload of the page (a punch, a phone's
        // posting) waits for its answer, which acts on what the user saw.
        const bool goOn = UnsavedEdits::resolve(widgets.at(index), *editable, action);
        updateSavedChip();
        if (!goOn)
            return false;
    }
    return true;
}

bool MainWindow::letWaitingMessagesGo()
{
    const int waiting = GatewaySend::guardianMessagesWaiting();
    if (waiting == 0)
        return true;
    // Those not yet on their way are recorded as not sent at the end (a
    // sickbay visit or gate pass then reads "SMS not sent"), and a later
    // send may send them; one already out waits a few seconds for its answer.
    return Prompt::question(this, QStringLiteral("Messages Still Waiting"),
               QStringLiteral(
                   "%1 message(s) to guardians are still waiting to go out or for their "
                   "gateway's answer. Quit now? Those not yet sent are recorded as not sent, and a "
                   "message already out may have been delivered.")
                   .arg(QString::number(waiting)),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::requestQuit()
{
    if (resolveUnsavedEdits(QStringLiteral("quit")) && mayQuitDuringBatches())
        QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!resolveUnsavedEdits(QStringLiteral("close the program")) || !mayQuitDuringBatches()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::updateSavedChip()
{
    if (!savedChip)
        return;
    QStringList unsaved;
    if (pages) {
        for (QWidget *widget : pages->widgets()) {
            auto *editable = dynamic_cast<UnsavedEdits *>(widget);
            if (editable && editable->hasUnsavedEdits())
                unsaved << editable->unsavedEditsText();
        }
    }
    const bool saved = unsaved.isEmpty();
    const LocalizationManager *localization = LocalizationManager::instance();
    savedChip->setText(QStringLiteral("%1  %2").arg(AppTheme::iconGlyph(saved ? 0xF058 : 0xF071),
        localization->translate(
            saved ? QStringLiteral("All changes saved") : QStringLiteral("Unsaved changes"))));
    savedChip->setToolTip(unsaved.join(QLatin1Char('\n')));
    QString style;
    if (saved) {
        style = darkMode ? QStringLiteral("background: #064e3b; color: #34d399; border: 1px solid #059669; ")
                         : QStringLiteral("background: #f0fdf4; color: #166534; border: 1px solid #bbf7d0; ");
    } else {
        style = darkMode ? QStringLiteral("background: #451a03; color: #fcd34d; border: 1px solid #b45309; ")
                         : QStringLiteral("background: #fffbeb; color: #92400e; border: 1px solid #fcd34d; ");
    }
    style += QStringLiteral("border-radius: 14px; padding: 4px 10px; font-size: 11px;");
    AppTheme::restyle(savedChip, style);
    fitHeader();
}

void MainWindow::installBuiltPage(int page, QWidget *standIn, QWidget *widget)
{
    const int index = pageStack->indexOf(standIn);
    if (index != page || !widget)
        return;
    // Built in the theme in use, or a stand-in that shows nothing: nothing
    // of a theme switch is left to do for it.
    if (page >= 0 && page < int(pageRestyles.size())) {
        pageRestyles[size_t(page)].reset();
        pageThemesDue[size_t(page)] = false;
    }
    const bool shown = pageStack->currentIndex() == index;
    pageStack->insertWidget(index, widget);
    pageStack->removeWidget(standIn);
    followPageTabs(widget);
    releasePage(standIn);
    if (shown)
        pageStack->setCurrentIndex(index);
}

void MainWindow::releasePage(QWidget *page)
{
    // A page taken down while a box of its own waits for an answer deleted
    // the box inside its own loop, and the box's caller then used it: the
    // page goes once nothing it owns is open.
    if (!Prompt::isOpenWithin(page)) {
        page->deleteLater();
        return;
    }
    page->hide();
    QTimer::singleShot(100, this, [this, held = QPointer<QWidget>(page)] {
        if (held)
            releasePage(held);
    });
}

void MainWindow::markPageLoaded(int index)
{
    if (index < 0 || index >= pageLoads.size())
        return;
    PageLoad &load = pageLoads[index];
    load.stale = false;
    load.mark = TableActivity::instance().now();
    load.at = Clock::now();
}

void MainWindow::followReadsOf(int page)
{
    TableActivity::instance().readInto(page >= 0 && page < pageReads.size() ? &pageReads[page] : nullptr);
}

MainWindow::PageLoadReads::PageLoadReads(MainWindow &window, int page)
    : m_window(window)
    , m_page(page)
    , m_before(TableActivity::instance().readInto(&m_read))
{ }

MainWindow::PageLoadReads::~PageLoadReads()
{
    TableActivity &activity = TableActivity::instance();
    // A page shown in a loop run inside the load follows its own reads.
    QSet<QString> *now = activity.readInto(nullptr);
    activity.readInto(now == &m_read ? m_before : now);
    if (m_page >= 0 && m_page < m_window.pageReads.size())
        m_window.pageReads[m_page].unite(m_read);
    m_window.noteUndeclaredReads(m_page, m_read);
}

void MainWindow::noteUndeclaredReads(int page, const QSet<QString> &read)
{
    if (page < 0 || page >= undeclaredReads.size())
        return;
    const QSet<QString> declared = pages->declaredReads(page);
    if (declared.isEmpty())
        return;
    // Names compared as SQLite compares them: a table made again in
    // capitals is the table declared.
    const QSet<QString> beyond = TableActivity::tablesBeyond(read, declared + undeclaredReads.at(page));
    if (beyond.isEmpty())
        return;
    // The page's declaration is short of what it reads (its tests should
    // have said so): the tables count all the same.
    qWarning("Page %d read tables it does not declare: %s", page,
        qPrintable(QStringList(beyond.values()).join(QStringLiteral(", "))));
    undeclaredReads[page].unite(beyond);
}

bool MainWindow::pageNeedsReload(int index) const
{
    if (index < 0 || index >= pageLoads.size())
        return true;
    const PageLoad &load = pageLoads.at(index);
    // What the page declares it reads counts; for a page that declares
    // nothing, what it read while it was shown, its tabs opened later
    // included. A write to any other table leaves it as it is.
    const QSet<QString> declared = pages->declaredReads(index);
    const QSet<QString> reads
        = declared.isEmpty() ? pageReads.at(index) : declared + undeclaredReads.at(index);
    if (load.stale || TableActivity::instance().writtenSince(reads, load.mark))
        return true;
    // What a page shows also follows the clock (lessons now, today's
    // punches), so a page loaded long ago is loaded again when shown.
    const qint64 age = load.at.secsTo(Clock::now());
    return age < 0 || age >= pageReloadAfterSeconds;
}

int MainWindow::currentPageIndex() const
{
    return pageStack ? pageStack->currentIndex() : 0;
}

QWidget *MainWindow::pageWidget(int index) const
{
    return pageStack ? pageStack->widget(index) : nullptr;
}

void MainWindow::onSidebarToggle()
{
    applyCompactLayout(!sidebarCompact, true);
}

void MainWindow::onSandboxBadgeClicked()
{
    switchToPage(15);
}

void MainWindow::onNewStudentClicked()
{
    openNewStudentDialog();
}

void MainWindow::onOpenClassesRequested()
{
    switchToSubMenu(6, 6, 0);
}

void MainWindow::onDataRestoredOrChanged()
{
    retranslateUi();
    refreshAllPages();
}

void MainWindow::onOpenBackupRequested()
{
    switchToPage(15);
}

void MainWindow::onCurriculumChanged()
{
    refreshAllPages();
    retranslateUi();
}

// The batch line.

namespace {

const char batchEntryProperty[] = "orvantaBatchLineEntry";

using GuardianMessages::BatchSight;
using GuardianMessages::batchSightOf;

struct SeenBatch
{
    GuardianMessages::BatchUnderWay batch;
    bool stoppable = false;
};

QList<SeenBatch> batchesOfTheUser()
{
    const UserAccount user = DatabaseManager::instance().currentUser();
    QList<SeenBatch> batches;
    for (const GuardianMessages::BatchUnderWay &batch :
        GuardianMessages::BatchesUnderWay::instance().batches()) {
        const BatchSight sight = batchSightOf(batch, user);
        if (sight != BatchSight::None)
            batches << SeenBatch{batch, sight == BatchSight::CountsAndStop};
    }
    return batches;
}

// Fills a host of the line (the bar's, or the one over a modal box) with
// each batch's count and, right of it, its Stop: both hosts say and stop
// the same.
// The entries (a count, its Stop) of a host of the line, in their order.
QList<QWidget *> batchEntriesOf(const QWidget *host)
{
    QList<QWidget *> entries;
    for (QObject *child : host->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->property(batchEntryProperty).toBool())
            entries << widget;
    }
    return entries;
}

// Fills a host of the line (the bar's, or the one over a modal box) with
// each batch's count and, right of it, its Stop: both hosts say and stop
// the same. A host without a layout (the one over a box) has each entry
// laid over the bar's own by the caller.
void fillBatchEntries(QWidget *host, const QList<SeenBatch> &batches)
{
    auto *layout = qobject_cast<QBoxLayout *>(host->layout());
    for (QWidget *widget : batchEntriesOf(host)) {
        if (layout)
            layout->removeWidget(widget);
        // Gone at once for whoever looks (a click on it may still be under
        // way: deleted once it returned).
        widget->hide();
        widget->setObjectName(QString());
        widget->setProperty(batchEntryProperty, false);
        widget->deleteLater();
    }
    const auto add = [host, layout](QWidget *widget) {
        widget->setProperty(batchEntryProperty, true);
        if (layout)
            layout->addWidget(widget);
        else if (host->isVisible())
            widget->show();
    };
    for (const SeenBatch &seen : batches) {
        const GuardianMessages::BatchUnderWay &batch = seen.batch;
        auto *label = new QLabel(batch.words(), host);
        label->setObjectName(QStringLiteral("batchLineLabel"));
        label->setTextFormat(Qt::PlainText);
        add(label);
        if (!seen.stoppable)
            continue;
        auto *stop = new QPushButton(QStringLiteral("Stop"), host);
        stop->setObjectName(QStringLiteral("batchLineStopButton"));
        stop->setProperty("class", QStringLiteral("SecondaryButton"));
        stop->setToolTip(
            QStringLiteral("Stop %1: those on their way get their answers, no more go out").arg(batch.title));
        stop->setEnabled(!batch.stopping);
        stop->setProperty("batchStopping", batch.stopping);
        const quint64 id = batch.id;
        // Asked again at the click: whoever is signed in now decides, not
        // whoever was when the line was filled.
        QObject::connect(stop, &QPushButton::clicked, stop, [id] {
            const UserAccount user = DatabaseManager::instance().currentUser();
            for (const GuardianMessages::BatchUnderWay &now :
                GuardianMessages::BatchesUnderWay::instance().batches()) {
                if (now.id == id && batchSightOf(now, user) == BatchSight::CountsAndStop)
                    GuardianMessages::BatchesUnderWay::instance().stop(id);
            }
        });
        add(stop);
    }
}

// Where the line over a box stands. Over the bar's own line when the box
// leaves it clear; a tall box (at 1024x600 a dialog may reach over the bar)
// would have its own buttons covered there, so the line goes where it does
// not overlap the box: above it, below it, or beside it on the bar. Where
// the box leaves no such room within the window, the line goes where it
// covers none of the box's buttons (the bar's left end, the window's top).
// Only with no such place either does it keep the bar's.
QRect clearOfTheBox(const QRect &atTheBar, const QWidget *box, const QRect &window)
{
    const QRect boxFrame = box->frameGeometry().united(box->geometry());
    QList<QRect> buttons;
    for (const QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        // The box's own: not those of a window it owns (the line over it).
        if (button->window() == box && button->isVisibleTo(box))
            buttons << QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    }
    const auto at = [&atTheBar](int x, int y) { return QRect(QPoint(x, y), atTheBar.size()); };
    const QList<QRect> clear{atTheBar, at(atTheBar.x(), boxFrame.top() - atTheBar.height()),
        at(atTheBar.x(), boxFrame.bottom() + 1), at(boxFrame.left() - atTheBar.width(), atTheBar.y()),
        at(boxFrame.right() + 1, atTheBar.y())};
    for (const QRect &place : clear) {
        if (window.contains(place) && !place.intersects(boxFrame))
            return place;
    }
    const QList<QRect> besideTheButtons{atTheBar, at(window.left(), atTheBar.y()),
        at(window.right() + 1 - atTheBar.width(), atTheBar.y()), at(atTheBar.x(), window.top()),
        at(window.left(), window.top())};
    for (const QRect &place : besideTheButtons) {
        const bool coversAButton = std::any_of(
            buttons.cbegin(), buttons.cend(), [&place](const QRect &b) { return b.intersects(place); });
        if (window.contains(place) && !coversAButton)
            return place;
    }
    return atTheBar;
}

// While the line over a box stands elsewhere than over the bar's (a tall
// box), the bar's own Stops, which the box blocks, read as not to be
// pressed; with the line back over the bar, or gone, they are as before.
void holdBarStops(QWidget *barLine, bool held)
{
    for (QWidget *entry : batchEntriesOf(barLine)) {
        if (entry->objectName() == QLatin1String("batchLineStopButton"))
            entry->setEnabled(!held && !entry->property("batchStopping").toBool());
    }
}

// The bar's host of the batch line: a hidden Stop of no width holds the
// height a Stop needs, the entries follow it.
void layOutBatchHost(QWidget *host)
{
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *keeper = new QPushButton(QStringLiteral("Stop"), host);
    keeper->setObjectName(QStringLiteral("batchLineHeightKeeper"));
    keeper->setProperty("class", QStringLiteral("SecondaryButton"));
    keeper->setFixedWidth(0);
    keeper->setFocusPolicy(Qt::NoFocus);
    QSizePolicy kept = keeper->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    keeper->setSizePolicy(kept);
    keeper->hide();
    layout->addWidget(keeper);
}

} // namespace

void MainWindow::buildBatchLine()
{
    // A batch of messages to guardians under way is seen wherever the user
    // is, with its count and its Stop, until its summary has been told:
    // the dialog that started it may be closed long before. The line is the
    // bar's last part, its Stop at the bar's right end: a status message
    // coming or going, or a count growing, never moves it under the
    // pointer. It stands with no batch too, holding the bar at the height
    // a Stop needs: a batch beginning never lifts the pages or the user
    // card above the bar.
    batchLine = new QWidget(this);
    batchLine->setObjectName(QStringLiteral("batchLine"));
    layOutBatchHost(batchLine);
    // The bar lays the line out after its entries change: the line over a
    // box follows it there.
    batchLine->installEventFilter(this);
    statusBar()->addPermanentWidget(batchLine, 0);
    connect(&GuardianMessages::BatchesUnderWay::instance(), &GuardianMessages::BatchesUnderWay::changed, this,
        &MainWindow::updateBatchLine);
    updateBatchLine();
}

void MainWindow::updateBatchLine()
{
    if (!batchLine)
        return;
    fillBatchEntries(batchLine, batchesOfTheUser());
    placeBatchLineOverBox();
}

void MainWindow::placeBatchLineOverBoxSoon()
{
    if (batchLinePlacing)
        return;
    batchLinePlacing = true;
    QTimer::singleShot(0, this, [this] {
        batchLinePlacing = false;
        placeBatchLineOverBox();
    });
}

void MainWindow::placeBatchLineOverBox()
{
    // A modal box (a page's dialog such as Fee Notices, a question) blocks
    // every click on the window, the line's Stop among them, while a batch
    // goes on. The line is then shown again in a window of its own owned by
    // the topmost box, which that box does not block, laid exactly over the
    // bar's line: the Stop the user sees there stops the batch.
    QWidget *box = QApplication::activeModalWidget();
    const bool blocked = box && box != this && isVisible()
        && (box->windowModality() == Qt::ApplicationModal || isAncestorOf(box));
    const QList<SeenBatch> batches = batchesOfTheUser();
    if (!blocked || batches.isEmpty() || !batchLine) {
        if (batchLineOverBox)
            batchLineOverBox->hide();
        if (batchLine)
            holdBarStops(batchLine, false);
        return;
    }
    if (!batchLineOverBox || batchLineBox != box) {
        if (batchLineOverBox)
            batchLineOverBox->deleteLater();
        if (batchLineBox)
            batchLineBox->removeEventFilter(this);
        batchLineBox = box;
        auto *over = new QWidget(box, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        over->setObjectName(QStringLiteral("batchLineOverBox"));
        over->setAttribute(Qt::WA_ShowWithoutActivating);
        over->setAutoFillBackground(true);
        over->setPalette(statusBar()->palette());
        // A box above it (a question over the dialog) blocks it in turn;
        // the box hidden or gone hands the line to the box below.
        over->installEventFilter(this);
        box->installEventFilter(this);
        connect(over, &QObject::destroyed, this, &MainWindow::placeBatchLineOverBoxSoon);
        batchLineOverBox = over;
    }
    fillBatchEntries(batchLineOverBox, batches);
    const QRect atTheBar(batchLine->mapToGlobal(QPoint(0, 0)), batchLine->size());
    const QRect over = clearOfTheBox(atTheBar, box, frameGeometry().united(geometry()));
    holdBarStops(batchLine, over != atTheBar);
    if (!batchLineOverBox->isVisible()) {
        batchLineOverBox->show();
        batchLineOverBox->raise();
    }
    // Placed once shown: a window placed before it is shown may be put
    // where its owner's window system likes.
    if (batchLineOverBox->geometry() != over)
        batchLineOverBox->setGeometry(over);
    // Each count and Stop exactly over the bar's own, in the bar's font:
    // the box's style may differ from the bar's.
    const QList<QWidget *> shown = batchEntriesOf(batchLine);
    const QList<QWidget *> copies = batchEntriesOf(batchLineOverBox);
    for (qsizetype index = 0; index < copies.size() && index < shown.size(); ++index) {
        copies.at(index)->setFont(shown.at(index)->font());
        copies.at(index)->setGeometry(shown.at(index)->geometry());
        copies.at(index)->show();
    }
}

bool MainWindow::batchLineEvent(QObject *watched, QEvent *event)
{
    if (watched && watched == batchLine
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::LayoutRequest)) {
        if (batchLineOverBox && batchLineOverBox->isVisible())
            placeBatchLineOverBoxSoon();
        return false;
    }
    if (!watched || (watched != batchLineOverBox.data() && watched != batchLineBox.data()))
        return false;
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        placeBatchLineOverBoxSoon();
        break;
    default:
        break;
    }
    return false;
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
    case QEvent::Move:
    case QEvent::Resize:
        placeBatchLineOverBoxSoon();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

} // namespace orvanta
