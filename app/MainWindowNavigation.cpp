#include "app/MainWindow.h"

#include "app/MainWindowPages.h"
#include "app/RoleAccess.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>

namespace orvanta {

namespace {

const QString openEnrollAction = QStringLiteral("openEnroll");
const QString showSectionPrefix = QStringLiteral("show:");

// Scrolls the scroll area that holds `section` so that the section's top
// stands at the top of its view, or as near as the area scrolls.
void scrollSectionIntoView(QWidget *section)
{
    for (QWidget *up = section->parentWidget(); up; up = up->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(section))
            continue;
        area->widget()->adjustSize();
        const int top = section->mapTo(area->widget(), QPoint(0, 0)).y();
        // Its top, not its middle: a part taller than the view is read
        // from its heading down.
        area->verticalScrollBar()->setValue(top);
        return;
    }
}

// A tab's words for the header: "&&" is one ampersand, a single "&" only
// marks the mnemonic, and a picture in front of the words (an emoji or an
// icon-font glyph) stays on the tab.
QString tabTitleWords(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            ++i; // a picture outside the basic plane, with its second half
            continue;
        }
        const char16_t unit = c.unicode();
        const bool picture = (unit >= 0xE000 && unit <= 0xF8FF) || c.category() == QChar::Symbol_Other
            || (unit >= 0xFE00 && unit <= 0xFE0F);
        if (!picture)
            shown.append(c);
    }
    return shown.simplified();
}

QString fallbackTitle(int page)
{
    static const QStringList titles
        = {QStringLiteral("Overview"), QStringLiteral("Students"), QStringLiteral("Assessments & Grades"),
            QStringLiteral("Finance & Fees"), QStringLiteral("Reports Center"),
            QStringLiteral("Daily Attendance"), QStringLiteral("Staff & Classes"),
            QStringLiteral("Timetable & Duties"), QStringLiteral("Library & Books"),
            QStringLiteral("Printers & Devices"), QStringLiteral("Settings & System"),
            QStringLiteral("Exam Studio"), QStringLiteral("Staff Attendance & Duty"),
            QStringLiteral("Academic Summary"), QStringLiteral("Activity Log"),
            QStringLiteral("Backup & Period Closing"), QStringLiteral("Boarding & Welfare")};
    return titles.value(page);
}

// Pages 12 and 13 sit under "Overview", the activity log under "Settings & System".
int groupOfPage(int page)
{
    if (page == 12 || page == 13)
        return 0;
    if (page == 14)
        return 10;
    return page;
}

// Marks a sidebar part with the state it shows ("navOn", "compact"): the
// application's style sheet gives each state its look. Only a part whose
// state changed is polished again, which re-reads its rules.
void markSidebarPart(QWidget *widget, const char *state, bool on)
{
    if (!widget)
        return;
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    if (widget->property(state).toString() == value)
        return;
    widget->setProperty(state, value);
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        // As a new sheet tells it: its sizes are worked out again.
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

// Initials for the avatar: the first letters of the first two words that
// are neither a "Dr." title nor a bracketed part.
QString initialsOf(const QString &fullName)
{
    QString initials;
    const QStringList words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word.startsWith(QLatin1String("Dr.")) || word.startsWith(QLatin1Char('(')))
            continue;
        initials.append(word.at(0).toUpper());
        if (initials.size() == 2)
            break;
    }
    return initials.isEmpty() ? QStringLiteral("US") : initials;
}

// Opening a group opens its first entry the role may open: a store keeper's
// finance group opens on the store, not on a fee desk the page would not show.
NavSubItem firstOfferedEntry(const MainWindow &window, const NavGroup &group)
{
    const QString role = DatabaseManager::instance().currentUser().role;
    for (const NavSubItem &entry : group.subItems) {
        if (window.canAccessPage(entry.pageIndex, role)
            && RoleAccess::canOpenPageTab(entry.pageIndex, entry.tabIndex, role))
            return entry;
    }
    return group.subItems.first();
}

} // namespace

bool MainWindow::canAccessPage(int page, const QString &role) const
{
    // Each module switch is read only for its own page.
    QSet<QString> disabled;
    const QString module = RoleAccess::moduleOfPage(page);
    if (!module.isEmpty() && !DatabaseManager::instance().isModuleEnabled(module, true))
        disabled.insert(module);
    return RoleAccess::canAccessPage(page, role, disabled);
}

void MainWindow::showAccessRestricted(const QString &role)
{
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
}

bool MainWindow::switchToPage(int index)
{
    if (!pageStack || index < 0 || index >= pageStack->count()) {
        restoreNavigationMarks();
        return false;
    }
    const UserAccount user = DatabaseManager::instance().currentUser();
    if (!canAccessPage(index, user.role)) {
        // A click has already toggled its own button; put every mark back on
        // the page that stays shown.
        restoreNavigationMarks();
        showAccessRestricted(user.role);
        return false;
    }

    const int group = groupOfPage(index);
    for (const NavGroup &navGroup : std::as_const(navGroups)) {
        if (navGroup.button)
            navGroup.button->setChecked(navGroup.parentId == group);
    }
    // Whatever is read while the page is shown is what it shows.
    followReadsOf(index);
    bool builtNow = false;
    {
        const PageLoadReads reads(*this, index);
        builtNow = pages->ensureBuilt(index);
    }
    // Never shown in the look of the theme before a switch.
    bringPageToTheme(index);
    pageStack->setCurrentIndex(index);
    markEntryOfShownTab(index);
    updateNavigationStyles();
    updatePageTitle();
    rememberNavigationMarks();
    if (builtNow)
        markPageLoaded(index);
    else if (pageNeedsReload(index))
        refreshPage(index);
    return true;
}

void MainWindow::markEntryOfShownTab(int index)
{
    const int group = groupOfPage(index);
    const QTabWidget *tabs = pageTabs(pageWidget(index));
    const int tab = tabs ? tabs->currentIndex() : -1;
    const NavSubItem *marked = nullptr;
    for (const NavSubItem &entry : std::as_const(navSubItems)) {
        if (!entry.button || entry.parentId != group || entry.pageIndex != index)
            continue;
        // An entry of a tab stands for that tab alone: a tab with no entry of
        // its own leaves the group marked and no entry.
        const bool fits = tab >= 0 && entry.tabIndex >= 0
            ? entry.tabIndex == tab
            : entry.targetAction.isEmpty() || !sectionShownBy(entry.targetAction).isEmpty();
        if (fits) {
            marked = &entry;
            break;
        }
    }
    for (const NavSubItem &entry : std::as_const(navSubItems)) {
        if (entry.button)
            entry.button->setChecked(&entry == marked);
    }
}

QString showSectionAction(const QString &sectionObjectName)
{
    return showSectionPrefix + sectionObjectName;
}

QString sectionShownBy(const QString &targetAction)
{
    return targetAction.startsWith(showSectionPrefix) ? targetAction.mid(showSectionPrefix.size())
                                                      : QString();
}

void MainWindow::switchToSubMenu(
    int parentId, int pageIndex, int tabIndex, const QString &targetAction, const QString &entryTitle)
{
    // Nothing of the sub-menu may name a page that is not shown: a refused
    // page ends the switch before any tab, follow-up, mark or title.
    if (!switchToPage(pageIndex))
        return;

    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.parentId == parentId) {
            if (group.subContainer)
                group.subContainer->setVisible(!sidebarCompact);
            if (group.chevronLabel)
                group.chevronLabel->setText(AppTheme::iconGlyph(sidebarCompact ? 0xF054 : 0xF078));
            if (group.button)
                group.button->setChecked(true);
        } else if (group.button) {
            group.button->setChecked(false);
        }
    }

    if (tabIndex >= 0)
        pages->openTab(pageIndex, tabIndex);

    if (targetAction == openEnrollAction
        && RoleAccess::canEnrollLearners(DatabaseManager::instance().currentUser().role))
        pages->openStudentDialog();

    // A part of a long page: scrolled to now, and again once the page just
    // shown has been laid out at its width.
    if (const QString section = sectionShownBy(targetAction); !section.isEmpty()) {
        if (QWidget *page = pageWidget(pageIndex)) {
            const QPointer<QWidget> shown = page->findChild<QWidget *>(section);
            if (shown) {
                scrollSectionIntoView(shown);
                QTimer::singleShot(0, shown, [shown] {
                    if (shown)
                        scrollSectionIntoView(shown);
                });
            }
        }
    }

    // The tab on screen is marked, even where the one asked for was not
    // shown (a tab the role does not see).
    const QTabWidget *tabs = pageTabs(pageWidget(pageIndex));
    if (tabIndex >= 0 && tabs && tabs->currentIndex() >= 0) {
        markEntryOfShownTab(pageIndex);
        updateNavigationStyles();
        updatePageTitle();
        rememberNavigationMarks();
        return;
    }
    // One entry stands marked, even where two lead to the same place.
    bool marked = false;
    for (const NavSubItem &entry : std::as_const(navSubItems)) {
        if (!entry.button)
            continue;
        const bool checked = !marked && entry.parentId == parentId && entry.pageIndex == pageIndex
            && entry.tabIndex == tabIndex && entry.targetAction == targetAction
            && (entryTitle.isEmpty() || entry.title == entryTitle);
        entry.button->setChecked(checked);
        marked = marked || checked;
    }
    updateNavigationStyles();
    updatePageTitle();
    rememberNavigationMarks();
}

void MainWindow::toggleParentMenu(int parentId)
{
    if (sidebarCompact) {
        switchToPage(parentId);
        return;
    }
    NavGroup *group = nullptr;
    for (NavGroup &candidate : navGroups) {
        if (candidate.parentId == parentId) {
            group = &candidate;
            break;
        }
    }
    if (!group) {
        updateNavigationStyles();
        return;
    }
    const bool open = !(group->subContainer && group->subContainer->isVisible());
    // A group whose page the role may not open stays closed: its entries
    // would otherwise show under a group the sidebar does not offer.
    if (open && !group->subItems.isEmpty()
        && !canAccessPage(
            group->subItems.first().pageIndex, DatabaseManager::instance().currentUser().role)) {
        switchToPage(group->subItems.first().pageIndex);
        return;
    }
    if (group->subContainer)
        group->subContainer->setVisible(open);
    if (group->chevronLabel)
        group->chevronLabel->setText(AppTheme::iconGlyph(open ? 0xF078 : 0xF054));
    if (open && !group->subItems.isEmpty()) {
        const NavSubItem first = firstOfferedEntry(*this, *group);
        switchToSubMenu(parentId, first.pageIndex, first.tabIndex, first.targetAction, first.title);
    } else if (!open) {
        switchToPage(parentId);
    }
    updateNavigationStyles();
}

void MainWindow::openFinanceTab(int tabIndex)
{
    if (switchToPage(3))
        pages->openTab(3, tabIndex);
}

void MainWindow::openWelfareTab(int tabIndex)
{
    if (switchToPage(16))
        pages->openTab(16, tabIndex);
}

void MainWindow::setPageTitle(const QString &title)
{
    if (!pageTitleLabel)
        return;
    pageTitleLabel->setText(title);
    pageTitleLabel->setToolTip(title);
    fitHeader();
}

void MainWindow::rememberNavigationMarks()
{
    markedEntries.clear();
    for (const NavSubItem &entry : std::as_const(navSubItems))
        markedEntries.append(entry.button && entry.button->isChecked());
    markedGroup = -1;
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.button && group.button->isChecked())
            markedGroup = group.parentId;
    }
}

void MainWindow::restoreNavigationMarks()
{
    if (markedEntries.size() != navSubItems.size())
        return;
    for (int i = 0; i < navSubItems.size(); ++i) {
        if (navSubItems.at(i).button)
            navSubItems.at(i).button->setChecked(markedEntries.at(i));
    }
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.button && group.parentId == markedGroup)
            group.button->setChecked(true);
    }
    updateNavigationStyles();
}

void MainWindow::updateNavigationStyles()
{
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (!group.button)
            continue;
        const bool on = group.button->isChecked();
        // The icon strip is tighter, so that every group fits on a
        // 600-pixel screen.
        markSidebarPart(group.button, "compact", sidebarCompact);
        for (QWidget *part : {static_cast<QWidget *>(group.button), static_cast<QWidget *>(group.iconLabel),
                 static_cast<QWidget *>(group.textLabel), static_cast<QWidget *>(group.shortcutLabel),
                 static_cast<QWidget *>(group.chevronLabel)})
            markSidebarPart(part, "navOn", on);
    }
    for (const NavSubItem &entry : std::as_const(navSubItems)) {
        if (!entry.button)
            continue;
        const bool on = entry.button->isChecked();
        for (QWidget *part : {static_cast<QWidget *>(entry.button), static_cast<QWidget *>(entry.bulletLabel),
                 static_cast<QWidget *>(entry.textLabel)})
            markSidebarPart(part, "navOn", on);
    }
}

bool MainWindow::maySeeSchoolConfiguration() const
{
    const UserAccount user = DatabaseManager::instance().currentUser();
    return user.id > 0 && canAccessPage(10, user.role);
}

void MainWindow::applyRoleAccess()
{
    const UserAccount user = DatabaseManager::instance().currentUser();
    // The batches under way the user now signed in may see.
    updateBatchLine();
    const bool mayEnroll = RoleAccess::canEnrollLearners(user.role);
    const bool nobody = user.username.isEmpty() && user.fullName.isEmpty();

    if (avatarLabel) {
        // With nobody signed in the badge shows a person, not made-up initials.
        avatarLabel->setFont(nobody ? AppTheme::iconFont(10) : AppTheme::textFont(10, true));
        avatarLabel->setText(nobody ? AppTheme::iconGlyph(0xF007) : initialsOf(user.fullName));
    }
    if (profileNameLabel) {
        profileNameLabel->setText(nobody  ? QStringLiteral("Not signed in")
                : user.fullName.isEmpty() ? user.username
                                          : user.fullName);
        profileNameLabel->setToolTip(profileNameLabel->text());
    }
    if (profileRoleLabel)
        profileRoleLabel->setText(user.role);
    if (profileCard)
        profileCard->setToolTip(
            nobody ? QStringLiteral("Not signed in") : nameWithRole(profileNameLabel->text(), user.role));
    if (brandRoleLabel)
        // Nobody signed in has no role: a head's title there read as if
        // the head were signed in.
        brandRoleLabel->setText(nobody ? QStringLiteral("Not signed in")
                : user.role.isEmpty()  ? QStringLiteral("Principal / Administrator")
                                       : user.role);
    if (statusSessionLabel) {
        statusSessionLabel->setText(sessionText());
        statusSessionLabel->setToolTip(statusSessionLabel->text().trimmed());
    }
    if (statusPortalLabel) {
        statusPortalLabel->setText(portalText());
        showStatusLines();
    }
    if (newStudentButton)
        newStudentButton->setVisible(mayEnroll);

    for (const auto &pair : std::as_const(pageActions)) {
        QAction *action = pair.second;
        if (!action)
            continue;
        bool visible = canAccessPage(pair.first, user.role);
        if (pair.first == 1 && action->text().contains(QLatin1String("Enroll"), Qt::CaseInsensitive))
            visible = mayEnroll;
        // A store keeper reaches the finance page for the store only.
        if (pair.first == 3 && action->text().contains(QLatin1String("Fee Payment"), Qt::CaseInsensitive))
            visible = visible && RoleAccess::canManageFees(user.role);
        action->setVisible(visible);
    }
    // A menu left without an action is not offered at all.
    if (menuBar()) {
        const QList<QAction *> menus = menuBar()->actions();
        for (QAction *menuAction : menus) {
            QMenu *menu = menuAction->menu();
            if (!menu)
                continue;
            bool any = false;
            const QList<QAction *> actions = menu->actions();
            for (const QAction *action : actions)
                any = any || (!action->isSeparator() && action->isVisible());
            menuAction->setVisible(any);
        }
    }

    for (const NavGroup &group : std::as_const(navGroups)) {
        if (!group.button)
            continue;
        const bool allowed = canAccessPage(group.parentId, user.role);
        group.button->setVisible(allowed);
        if (group.subContainer)
            group.subContainer->setVisible(allowed && group.button->isChecked() && !sidebarCompact);
        // An entry that would only lead to the "Access Restricted" box is
        // not offered (the Overview group holds the staff and academic
        // dashboards, which many roles may not open).
        for (const NavSubItem &entry : group.subItems) {
            if (!entry.button)
                continue;
            bool visible = allowed && canAccessPage(entry.pageIndex, user.role)
                && RoleAccess::canOpenPageTab(entry.pageIndex, entry.tabIndex, user.role);
            if (entry.targetAction == openEnrollAction)
                visible = visible && mayEnroll;
            entry.button->setVisible(visible);
        }
    }
    for (const auto &[groupId, key] : std::as_const(groupShortcuts)) {
        if (key)
            key->setEnabled(canAccessPage(groupId, user.role));
    }

    updateSectionLabels();

    if (!canAccessPage(currentPageIndex(), user.role))
        switchToPage(0);
}

void MainWindow::openGroupFromKey(int groupId)
{
    for (const NavGroup &group : std::as_const(navGroups)) {
        if (group.parentId != groupId)
            continue;
        if (sidebarCompact || group.subItems.isEmpty()) {
            switchToPage(groupId);
            return;
        }
        const NavSubItem first = firstOfferedEntry(*this, group);
        switchToSubMenu(groupId, first.pageIndex, first.tabIndex, first.targetAction, first.title);
        return;
    }
}

QString MainWindow::currentPageTitle(const std::function<QString(const QString &)> &translate) const
{
    const int page = currentPageIndex();
    QString title = translate(fallbackTitle(page));
    for (const NavGroup &navGroup : std::as_const(navGroups)) {
        if (navGroup.parentId == page) {
            title = translate(navGroup.title);
            break;
        }
    }
    // The tab shown names itself: the sidebar entry that was clicked last
    // may no longer be what the page shows once the user picked another tab.
    const QTabWidget *tabs = pageTabs(pageWidget(page));
    if (tabs && tabs->currentIndex() >= 0) {
        const QString tab = tabTitleWords(tabs->tabText(tabs->currentIndex()));
        if (!tab.isEmpty())
            title += QStringLiteral(" / ") + tab;
    }
    return title;
}

void MainWindow::updatePageTitle()
{
    const LocalizationManager *localization = LocalizationManager::instance();
    setPageTitle(
        currentPageTitle([localization](const QString &text) { return localization->translate(text); }));
}

QTabWidget *MainWindow::pageTabs(QWidget *page)
{
    // A page's own tabs sit directly on it; tab widgets deeper down belong
    // to one of its panels.
    return page ? page->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void MainWindow::followPageTabs(QWidget *page)
{
    QTabWidget *tabs = pageTabs(page);
    if (!tabs)
        return;
    // The header and the marked sidebar entry follow the tab on screen,
    // however it changed.
    connect(tabs, &QTabWidget::currentChanged, this, [this, page] {
        if (!pageStack || pageStack->currentWidget() != page)
            return;
        markEntryOfShownTab(pageStack->currentIndex());
        updateNavigationStyles();
        rememberNavigationMarks();
        updatePageTitle();
    });
}

void MainWindow::updateSectionLabels()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    const auto sectionVisibleForRole = [this, &role](const QString &sectionTitle) {
        const QList<int> pages = RoleAccess::sectionPages(sectionTitle);
        for (int page : pages) {
            if (canAccessPage(page, role))
                return true;
        }
        return false;
    };
    // The icon strip has no section titles.
    for (const auto &pair : std::as_const(sectionLabels)) {
        if (pair.second)
            pair.second->setVisible(!sidebarCompact && sectionVisibleForRole(pair.first));
    }
}

} // namespace orvanta
