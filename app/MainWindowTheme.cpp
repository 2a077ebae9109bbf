#include "app/MainWindow.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppIdentity.h"
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace orvanta {

namespace {

constexpr int compactWidthBelow = 1080;
constexpr int lessonChipAbove = 979;
constexpr int savedChipAbove = 1139;
constexpr int offlineChipAbove = 1259;

void applyStyle(QWidget *widget, const QString &style)
{
    AppTheme::restyle(widget, style);
}

void showIf(QWidget *widget, bool visible)
{
    if (widget)
        widget->setVisible(visible);
}

} // namespace

void MainWindow::applyStoredTheme(QApplication &app)
{
    if (DatabaseManager::instance().setting(QStringLiteral("ui_theme")) == QLatin1String("dark"))
        AppTheme::applyDarkTheme(app);
    else
        AppTheme::applyLightTheme(app);
}

void MainWindow::toggleDarkLightMode()
{
    darkMode = !darkMode;
    // The choice is kept for the next start.
    DatabaseManager::instance().setSetting(
        QStringLiteral("ui_theme"), darkMode ? QStringLiteral("dark") : QStringLiteral("light"));
    // The hidden pages keep their old look for now: restyling all
    // seventeen at once held the window over a second.
    const int shown = currentPageIndex();
    const QList<QWidget *> pageWidgets = pages->widgets();
    QList<QWidget *> hidden;
    for (int page = 0; page < pageWidgets.size(); ++page) {
        if (page != shown)
            hidden.append(pageWidgets.at(page));
    }
    // The page shown is restyled below, after its own colours.
    QWidget *const shownPage = pageWidgets.value(shown);
    // The sidebar's buttons take their looks from the application's sheet
    // with the rest; the entries of its closed groups (most of its widgets)
    // no one sees until their group opens: they follow in the catch-up.
    QList<QWidget *> closedGroups;
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.subContainer && group.subContainer->isHidden())
            closedGroups.append(group.subContainer);
    }
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (darkMode)
            AppTheme::applyDarkTheme(*app, hidden + closedGroups + QList<QWidget *>{shownPage});
        else
            AppTheme::applyLightTheme(*app, hidden + closedGroups + QList<QWidget *>{shownPage});
    }
    sidebarRestyles.clear();
    for (QWidget *group : std::as_const(closedGroups)) {
        sidebarRestyles.emplace_back(group);
        // Opened before the catch-up reaches it, it is restyled as it shows.
        group->installEventFilter(this);
    }
    if (themeToggleButton) {
        themeToggleButton->setText(AppTheme::iconGlyph(darkMode ? 0xF185 : 0xF186));
        themeToggleButton->setToolTip(
            darkMode ? QStringLiteral("Switch to Light Theme") : QStringLiteral("Switch to Dark Theme"));
        AppTheme::restyle(themeToggleButton,
            darkMode ? QStringLiteral("background: #1e293b; border: 1px solid #334155; border-radius: 6px; "
                                      "color: #f59e0b; padding: 0;")
                     : QStringLiteral("background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; "
                                      "color: #475569; padding: 0;"));
    }
    applyStyle(pageTitleLabel,
        QStringLiteral("font-size: 16px; font-weight: 800; color: %1;")
            .arg(darkMode ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a")));
    updateSavedChip();
    applyStyle(nextLessonChip,
        darkMode ? QStringLiteral("background: #1e3a8a; color: #93c5fd; border: 1px solid #2563eb; "
                                  "border-radius: 14px; padding: 4px 10px; font-size: 11px;")
                 : QStringLiteral("background: #eff6ff; color: #1d4ed8; border: 1px solid #bfdbfe; "
                                  "border-radius: 14px; padding: 4px 10px; font-size: 11px;"));
    applyStyle(phoneSyncButton,
        darkMode ? QStringLiteral("background: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
                                  "border-radius: 14px; padding: 4px 12px; font-size: 11px;")
                 : QStringLiteral("background: #ffffff; color: #334155; border: 1px solid #cbd5e1; "
                                  "border-radius: 14px; padding: 4px 12px; font-size: 11px;"));
    applyStyle(offlineChip,
        darkMode ? QStringLiteral("background: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
                                  "border-radius: 14px; padding: 4px 10px; font-size: 11px;")
                 : QStringLiteral("background: #ffffff; color: #334155; border: 1px solid #cbd5e1; "
                                  "border-radius: 14px; padding: 4px 10px; font-size: 11px;"));
    applyStyle(profileCard,
        darkMode ? QStringLiteral("background: #0e1422; border: 1px solid #1e293b; border-radius: 10px;")
                 : QStringLiteral("background: #ffffff; border: 1px solid #e2e8f0; border-radius: 10px;"));
    applyStyle(profileNameLabel,
        QStringLiteral("font-size: 11px; font-weight: 700; color: %1; border: none;")
            .arg(darkMode ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a")));
    applyStyle(profileRoleLabel,
        QStringLiteral("font-size: 10px; color: %1; border: none;")
            .arg(darkMode ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b")));
    // The brand card takes the dark card colour from the style sheet; its
    // name line would otherwise stay dark text on a dark card.
    applyStyle(brandNameLabel,
        QStringLiteral("font-size: 13px; font-weight: 700; color: %1;")
            .arg(darkMode ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a")));
    applyStyle(brandRoleLabel,
        QStringLiteral("font-size: 11px; font-weight: 600; color: %1;")
            .arg(darkMode ? QStringLiteral("#38bdf8") : QStringLiteral("#2563eb")));
    // The header's sidebar toggle and the brand card's logo tile, likewise.
    applyStyle(sidebarToggleButton,
        darkMode
            ? QStringLiteral("QPushButton { background: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
                             "border-radius: 6px; font-weight: 700; padding: 0; }"
                             "QPushButton:hover { background: #334155; color: #ffffff; }")
            : QStringLiteral("QPushButton { background: #f8fafc; color: #334155; border: 1px solid #cbd5e1; "
                             "border-radius: 6px; font-weight: 700; padding: 0; }"
                             "QPushButton:hover { background: #eff6ff; color: #1d4ed8; }"));
    applyStyle(findChild<QFrame *>(QStringLiteral("brandLogoTile")),
        darkMode ? QStringLiteral("background: #1e293b; border-radius: 8px;")
                 : QStringLiteral("background: #f1f5f9; border-radius: 8px;"));
    // The other two profile-card buttons would stay light squares on the
    // dark card.
    applyStyle(switchUserButton,
        darkMode ? QStringLiteral("background: #1e293b; border: 1px solid #334155; border-radius: 6px; "
                                  "color: #38bdf8; padding: 0;")
                 : QStringLiteral("background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; "
                                  "color: #2563eb; padding: 0;"));
    applyStyle(portalButton,
        darkMode ? QStringLiteral("background: #1e293b; border: 1px solid #334155; border-radius: 6px; "
                                  "color: #e2e8f0; padding: 0;")
                 : QStringLiteral("background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; "
                                  "color: #475569; padding: 0;"));
    pageRestyles.assign(pageWidgets.size(), std::nullopt);
    pageThemesDue.assign(pageWidgets.size(), false);
    for (int page = 0; page < pageWidgets.size(); ++page) {
        if (page == shown)
            continue;
        pageRestyles[size_t(page)].emplace(pageWidgets.at(page));
        pageThemesDue[size_t(page)] = true;
    }
    // The page's own colours first: what they polish (a page's own style
    // sheet reaches all of it) is not polished a second time. A page that
    // can only reload does so once all of it has the new look.
    if (shownPage) {
        ThemeRestyle shownRestyle(shownPage);
        shownRestyle.afterOwnStyles([this, shown] { applyPageTheme(shown); });
        shownRestyle.finish();
    }
    if (pageNeedsReload(shown))
        refreshPage(shown);
    if (!themeCatchUpTimer) {
        // Each step of the catch-up is a turn of the event loop of its own,
        // armed when the step before has ended: a timer that came due
        // during a step (a tick, a phone's answer) runs before the next
        // one. A repeating timer was due again before anything that came
        // due during the step, and two steps ran back to back.
        themeCatchUpTimer = new QTimer(this);
        themeCatchUpTimer->setSingleShot(true);
        themeCatchUpTimer->setInterval(0);
        connect(themeCatchUpTimer, &QTimer::timeout, this, &MainWindow::continueThemeCatchUp);
    }
    themeCatchUpTimer->start();
}

bool MainWindow::themeSettled() const
{
    const auto pending = [](const std::optional<ThemeRestyle> &restyle) { return restyle.has_value(); };
    // A hidden tab that the shown page's switch left to its own turns is
    // not settled either: what reads its look (a grab, a size worked out
    // from it) still sees the old theme.
    return std::none_of(pageRestyles.begin(), pageRestyles.end(), pending)
        && std::none_of(sidebarRestyles.begin(), sidebarRestyles.end(), pending)
        && ThemeRestyle::nothingWaiting();
}

void MainWindow::continueThemeCatchUp()
{
    // The sidebar's closed groups first: a click opens one sooner than a page.
    for (std::optional<ThemeRestyle> &restyle : sidebarRestyles) {
        if (!restyle)
            continue;
        if (restyle->step(themeStepBudgetMs))
            restyle.reset();
        themeCatchUpTimer->start();
        return;
    }
    for (int page = 0; page < int(pageRestyles.size()); ++page) {
        std::optional<ThemeRestyle> &restyle = pageRestyles[size_t(page)];
        if (!restyle)
            continue;
        // The page's own colours in a step of their own, first: what they
        // polish is then left out of the slices.
        if (pageThemesDue[size_t(page)]) {
            pageThemesDue[size_t(page)] = false;
            restyle->afterOwnStyles([this, page] { applyPageTheme(page); });
            themeCatchUpTimer->start();
            return;
        }
        if (restyle->step(themeStepBudgetMs))
            restyle.reset();
        themeCatchUpTimer->start();
        return;
    }
}

void MainWindow::bringPageToTheme(int page)
{
    if (page < 0 || page >= int(pageRestyles.size()) || !pageRestyles[size_t(page)])
        return;
    std::optional<ThemeRestyle> &restyle = pageRestyles[size_t(page)];
    if (pageThemesDue[size_t(page)]) {
        pageThemesDue[size_t(page)] = false;
        restyle->afterOwnStyles([this, page] { applyPageTheme(page); });
    }
    restyle->finish();
    restyle.reset();
}

void MainWindow::bringSidebarPartToTheme(QObject *shown)
{
    for (std::optional<ThemeRestyle> &restyle : sidebarRestyles) {
        if (restyle && restyle->root() == shown) {
            restyle->finish();
            restyle.reset();
        }
    }
}

void MainWindow::applyPageTheme(int page)
{
    // The theme is no data: a page that can take the new colours as it is
    // does so, and only the others load again, when next shown.
    if (!pages->applyTheme(page) && page >= 0 && page < pageLoads.size())
        pageLoads[page].stale = true;
}

void MainWindow::applyCompactLayout(bool compact, bool force)
{
    if (force)
        compactPinned = true;
    const bool wasCompact = sidebarCompact;
    sidebarCompact = compact;
    if (sidebarFrame) {
        sidebarFrame->setFixedWidth(compact ? 64 : 244);
        // The icon strip keeps its icons clear of the edges, and is tight
        // enough from top to bottom for all fourteen groups on a 600-pixel
        // screen.
        if (auto *layout = qobject_cast<QBoxLayout *>(sidebarFrame->layout())) {
            layout->setContentsMargins(
                compact ? 5 : 10, compact ? 6 : 12, compact ? 5 : 10, compact ? 6 : 12);
            layout->setSpacing(compact ? 2 : 3);
            // The gap under the brand card goes with the card.
            for (int i = 0; i < layout->count(); ++i) {
                if (QSpacerItem *gap = layout->itemAt(i)->spacerItem()) {
                    gap->changeSize(0, compact ? 0 : 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
                    layout->invalidate();
                }
            }
        }
    }
    // The strip has no room for the brand card's words, and the logo alone
    // would cost two groups' height.
    showIf(findChild<QFrame *>(QStringLiteral("SidebarBrandCard")), !compact);
    showIf(brandTextPanel, !compact);
    showIf(profileTextPanel, !compact);
    // The profile card keeps its three buttons; who is signed in shows in its
    // tool tip and in the status bar.
    showIf(avatarLabel, !compact);
    if (profileLayout)
        profileLayout->setContentsMargins(compact ? 4 : 8, compact ? 4 : 8, compact ? 4 : 8, compact ? 4 : 8);
    // The card is always a column (who, then the buttons); in the strip the
    // buttons stand one above the other.
    const QBoxLayout::Direction direction = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (profileButtonsLayout) {
        profileButtonsLayout->setDirection(direction);
        profileButtonsLayout->setSpacing(compact ? 2 : 4);
    }
    // Back in the wide layout a section title shows only when the role
    // reaches one of its pages.
    updateSectionLabels();
    for (const NavGroup &group : std::as_const(navGroups)) {
        // Alone on its button, the icon is centred across the strip.
        if (group.button && group.button->layout())
            group.button->layout()->setContentsMargins(
                compact ? 0 : 10, compact ? 4 : 6, compact ? 0 : 4, compact ? 4 : 6);
        if (group.iconLabel) {
            if (compact) {
                group.iconLabel->setMinimumWidth(18);
                group.iconLabel->setMaximumWidth(QWIDGETSIZE_MAX);
            } else {
                group.iconLabel->setFixedWidth(18);
            }
        }
        showIf(group.textLabel, !compact);
        showIf(group.shortcutLabel, !compact);
        showIf(group.chevronLabel, !compact);
        if (compact) {
            showIf(group.subContainer, false);
        } else if (wasCompact) {
            // Back in the wide layout every group is closed: the list reads
            // as the short list of groups it was before the window narrowed,
            // and the group of the page shown stays marked.
            showIf(group.subContainer, false);
            if (group.chevronLabel)
                group.chevronLabel->setText(AppTheme::iconGlyph(0xF054));
        }
    }
    updateNavigationStyles();
    if (!compact && wasCompact) {
        // Once the layout has settled: the marked group's button in sight.
        QTimer::singleShot(0, this, [this] {
            auto *scroll = findChild<QScrollArea *>(QStringLiteral("navigationScroll"));
            if (!scroll || sidebarCompact)
                return;
            for (const NavGroup &group : std::as_const(navGroups)) {
                if (group.button && group.button->isChecked()) {
                    scroll->ensureWidgetVisible(group.button, 0, 0);
                    break;
                }
            }
        });
    }
}

void MainWindow::updateResponsiveLayout()
{
    const int w = width();
    const bool narrow = w < compactWidthBelow;
    if (!compactPinned && narrow != sidebarCompact)
        applyCompactLayout(narrow, false);
    fitHeader();
}

void MainWindow::fitHeader()
{
    const int w = width();
    showIf(offlineChip, w > offlineChipAbove);
    showIf(savedChip, w > savedChipAbove);
    showIf(nextLessonChip, w > lessonChipAbove);
    QWidget *header = pageTitleLabel ? pageTitleLabel->parentWidget() : nullptr;
    auto *layout = header ? qobject_cast<QBoxLayout *>(header->layout()) : nullptr;
    if (!layout)
        return;
    // The sandbox chip's text without the label's own room: its frame and padding.
    int badgeFrame = 0;
    if (sandboxBadge && !sandboxBadge->isHidden()) {
        sandboxBadge->ensurePolished();
        const QFontMetrics metrics = sandboxBadge->fontMetrics();
        const QString shown = sandboxBadge->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        badgeFrame = sandboxBadge->sizeHint().width() - metrics.horizontalAdvance(shown);
    }
    // What the shown items need beside the sandbox chip's label.
    const auto needed = [&] {
        int total = layout->contentsMargins().left() + layout->contentsMargins().right();
        int shown = 0;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *item = layout->itemAt(i)->widget();
            if (!item || item->isHidden())
                continue;
            if (item == sandboxBadge) {
                total += badgeFrame;
            } else {
                item->ensurePolished();
                total += qMax(item->sizeHint().width(), item->minimumWidth());
            }
            ++shown;
        }
        return total + qMax(0, shown - 1) * layout->spacing();
    };
    // Before the window is laid out the header has no width of its own yet.
    const int room = header->width();
    if (room <= 0 || !header->isVisible())
        return;
    const int badgeText = sandboxBadge && !sandboxBadge->isHidden()
        ? sandboxBadge->fontMetrics().horizontalAdvance(sandboxText)
        : 0;
    for (QLabel *chip : {offlineChip, savedChip, nextLessonChip}) {
        if (needed() + badgeText <= room)
            break;
        showIf(chip, false);
    }
    if (sandboxBadge && !sandboxBadge->isHidden()) {
        const QFontMetrics metrics = sandboxBadge->fontMetrics();
        // Shortened no further than a few letters of the school: the chip
        // says the window works on a sandbox whatever else gives way.
        const int least = metrics.horizontalAdvance(QStringLiteral("Sandbox: Sch…"));
        QString shown = metrics.elidedText(sandboxText, Qt::ElideRight, qMax(least, room - needed()));
        sandboxBadge->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    updateResponsiveLayout();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    (void)batchLineEvent(watched, event);
    if (event->type() == QEvent::Show)
        bringSidebarPartToTheme(watched);
    if (event->type() == QEvent::Resize && pageTitleLabel && watched == pageTitleLabel->parentWidget())
        fitHeader();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::retranslateUi()
{
    const LocalizationManager *localization = LocalizationManager::instance();
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.textLabel)
            group.textLabel->setText(localization->translate(group.title));
    }
    for (const auto &pair : std::as_const(sectionLabels)) {
        if (pair.second)
            pair.second->setText(localization->translate(pair.first));
    }
    const auto chipText = [localization](int glyph, const char *english) {
        return QStringLiteral("%1  %2").arg(
            AppTheme::iconGlyph(glyph), localization->translate(QString::fromLatin1(english)));
    };
    updateSavedChip();
    if (offlineChip)
        offlineChip->setText(chipText(0xF1EB, "Offline Ready"));
    if (phoneSyncButton)
        phoneSyncButton->setText(chipText(0xF3CD, "Phone Sync"));
    if (newStudentButton)
        newStudentButton->setText(chipText(0xF067, "New Student"));

    const QString schoolName
        = DatabaseManager::instance().setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    if (brandNameLabel) {
        brandNameLabel->setText(schoolName);
        brandNameLabel->setToolTip(schoolName);
    }
    setWindowTitle(QStringLiteral("%1 — %2").arg(schoolName, AppIdentity::displayName));
    updateResourceTelemetry();

    // The same title as a page switch writes: after the start and after a
    // user switch the header reads alike.
    if (pageTitleLabel && pageStack)
        updatePageTitle();
}

} // namespace orvanta
