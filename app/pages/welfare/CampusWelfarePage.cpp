// The campus welfare page: its header, the six tabs in their order and the
// rule that turns the tabs' splitters on a narrow window.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/common/DeferredTabs.h"
#include "app/pages/common/TabPages.h"
#include "app/pages/welfare/WelfareWidgets.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"

#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// The page's width from which the two panes of a tab stand side by side.
constexpr int kWelfareSideBySideWidth = 860;

} // namespace

CampusWelfarePage::CampusWelfarePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CampusWelfarePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);

    // The window's header names the page: the tabs come first.
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("welfareTabs"));
    // "&&" is one "&" on the tab: a single one would mark a mnemonic letter.
    buildDormitoriesTab(placedTabPage(tabWidget, QStringLiteral("Dormitories && Beds")));
    buildTransportTab(placedTabPage(tabWidget, QStringLiteral("School Buses && Routes")));
    buildSickbayTab(placedTabPage(tabWidget, QStringLiteral("Sickbay / Dispensary")));
    buildDisciplineTab(placedTabPage(tabWidget, QStringLiteral("Discipline && KNEC Certs")));
    buildClubsAndAssetsTab(placedTabPage(tabWidget, QStringLiteral("Clubs && BOM Assets")));
    buildPocketMoneyTab(placedTabPage(tabWidget, QStringLiteral("Pocket Money Wallet")));
    layout->addWidget(tabWidget, 1);
    for (QSplitter *splitter : {dormSplitter, transportSplitter, clubsSplitter}) {
        WelfareWidgets::sharePanes(splitter, paneShares(splitter, Qt::Horizontal));
    }
    // Buttons that act on a chosen row wait for one.
    for (const auto &[button, tableName] : std::as_const(m_welfareRowButtons)) {
        if (auto *table = findChild<QTableWidget *>(tableName))
            WelfareWidgets::enableWithCurrentRow(button, table);
    }
    // The discipline tab's stacked registers share the height evenly, so on a
    // small screen the handovers still show rows under their title.
    WelfareWidgets::sharePanes(disciplineSplitter, {1, 1});

    // A big boarding school's registers run to hundreds of thousands of rows
    // (the wallets sum every pocket-money movement): the page reads the tab
    // on screen, and each other tab as it is shown.
    tabLoads = std::make_unique<DeferredTabs>(tabWidget, [this](int tab) { refreshTab(tab); });
    refreshAll();
}

CampusWelfarePage::~CampusWelfarePage() = default;

void CampusWelfarePage::openTab(int tabIndex)
{
    if (tabWidget && tabIndex >= 0 && tabIndex < tabWidget->count())
        tabWidget->setCurrentIndex(tabIndex);
    // The tab on screen shows what is stored: it is read when it was not
    // read since the page's last reload or a table of it was written since.
    tabLoads->loadIfOutOfDate(tabWidget->currentIndex());
}

void CampusWelfarePage::refreshAll()
{
    applyThemeStyles();
    tabLoads->reloadAll();
}

void CampusWelfarePage::refreshTab(int tab)
{
    switch (tab) {
    case 0:
        refreshDormitories();
        break;
    case 1:
        refreshTransport();
        break;
    case 2:
        refreshSickbay();
        break;
    case 3:
        refreshDiscipline();
        break;
    case 4:
        refreshClubsAndAssets();
        break;
    case 5:
        refreshPocketMoney();
        break;
    default:
        break;
    }
}

void CampusWelfarePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Qt::Orientation wanted = width() >= kWelfareSideBySideWidth ? Qt::Horizontal : Qt::Vertical;
    // The discipline tab keeps its two registers stacked at any width: both
    // are wide tables that would be cut side by side.
    for (QSplitter *splitter : {dormSplitter, transportSplitter, clubsSplitter, pocketSplitter}) {
        // A resize that keeps the orientation leaves the panes as the user
        // dragged them.
        if (splitter && splitter->orientation() != wanted) {
            splitter->setOrientation(wanted);
            WelfareWidgets::sharePanes(splitter, paneShares(splitter, wanted));
        }
    }
}

QList<int> CampusWelfarePage::paneShares(const QSplitter *splitter, Qt::Orientation orientation) const
{
    // Stacked, the two tables share the height. Side by side, the houses and
    // the routes (the figures the staff act on: vacant beds, points, expiry
    // alerts) get the wider pane, the long lists of learners the narrower;
    // the clubs and the asset register share the width evenly, so the club
    // names keep room beside their four other columns.
    if (orientation == Qt::Vertical)
        return {1, 1};
    // The houses' seven columns need the room of the routes' at 1366 pixels,
    // or their last heading ("House Points") runs out of view.
    if (splitter == dormSplitter || splitter == transportSplitter)
        return {65, 35};
    return {1, 1};
}

void CampusWelfarePage::applyThemeStyles()
{
    // Setting style sheets restyles the page's children: only on a change.
    const int dark = AppTheme::isDarkMode() ? 1 : 0;
    if (m_styledDark == dark)
        return;
    // The titles and hints took the theme they were made in.
    if (m_styledDark >= 0)
        WelfareWidgets::styleTitles(this);
    m_styledDark = dark;
    WelfareWidgets::styleBanner(
        dormSummaryLabel, {"#eff6ff", "#1e3a8a", "#bfdbfe", "#0c1a33", "#bfdbfe", "#1e40af"});
    WelfareWidgets::styleBanner(
        transportSummaryLabel, {"#ecfdf5", "#065f46", "#a7f3d0", "#052e22", "#a7f3d0", "#047857"});
    WelfareWidgets::styleBanner(
        sickbaySummaryLabel, {"#fef2f2", "#991b1b", "#fecaca", "#2a1215", "#fecaca", "#b91c1c"});
    WelfareWidgets::styleBanner(
        disciplineSummaryLabel, {"#fffbeb", "#92400e", "#fde68a", "#2a1f0a", "#fde68a", "#b45309"});
    WelfareWidgets::styleBanner(
        clubsSummaryLabel, {"#f0fdf4", "#166534", "#bbf7d0", "#0b2615", "#bbf7d0", "#15803d"});
    WelfareWidgets::styleBanner(
        pocketSummaryLabel, {"#fefce8", "#854d0e", "#fde047", "#2a2210", "#fde68a", "#a16207"});
}

QList<StudentRecord> CampusWelfarePage::activeLearners()
{
    DatabaseManager &db = DatabaseManager::instance();
    return db.studentsForUser(db.currentUser(), QString(), QString(), QString(), QStringLiteral("Active"));
}

LearnerScope CampusWelfarePage::learnerScope()
{
    return LearnerScope(DatabaseManager::instance().currentUser());
}

} // namespace orvanta
