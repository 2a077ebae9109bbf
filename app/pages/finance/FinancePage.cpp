// The finance page's shell: its three tabs (the window's header names the
// page), the role rule that keeps store keepers on the store tab, the scanner
// hookups, the refresh of all tabs and the layout that follows the page's
// width.
#include "app/pages/finance/FinancePage.h"

#include "app/RoleAccess.h"
#include "app/pages/common/TabPages.h"
#include "app/pages/finance/FinanceExpensesTab.h"
#include "app/pages/finance/FinanceStoreTab.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <iterator>

namespace orvanta {

namespace {

enum Tab { FeesTab, ExpensesTab, StoreTab };

// From this width on the ledger and the fee structure stand side by side, and
// so do the store's stock and movements; narrower, the ledger's eight columns
// (and the stock's item names) would not fit beside the other table, so each
// takes the whole width above it.
constexpr int kSideBySideWidth = FinancePage::sideBySideWidth;

} // namespace

FinancePage::FinancePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FinancePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("financeTabs"));
    buildFeeTab(
        placedTabPage<QScrollArea>(tabWidget, QStringLiteral("\U0001F4B3 Fee Collection && Structures")));
    expensesTab = new FinanceExpensesTab(this);
    tabWidget->addTab(expensesTab, QStringLiteral("\U0001F9FE Expenses, Vouchers && Cashbook"));
    storeTab = new FinanceStoreTab(this);
    tabWidget->addTab(storeTab, QStringLiteral("\U0001F4E6 Store, Kitchen Rations && Uniforms"));
    layout->addWidget(tabWidget, 1);
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        loadTabIfOutOfDate(index);
        if (isVisible())
            focusCurrentSearch();
    });

    // A scanned learner card or receipt narrows the ledger to it, whichever
    // page is on screen; the page as context ends the hookups with it. A scan
    // arrives whole, so the ledger follows it at once rather than after the
    // pause a search gives a typist.
    BarcodeScannerService *scanner = BarcodeScannerService::instance();
    connect(scanner, &BarcodeScannerService::studentCardScanned, this,
        [this](const StudentRecord &student, const QString &) {
            if (feeSearchEdit) {
                {
                    const QSignalBlocker quiet(feeSearchEdit);
                    feeSearchEdit->setText(student.admissionNo);
                }
                refreshFeeLedger();
            }
        });
    connect(scanner, &BarcodeScannerService::feeReceiptScanned, this,
        [this](const FeeTransactionRecord &transaction, const QString &) {
            if (feeSearchEdit) {
                {
                    const QSignalBlocker quiet(feeSearchEdit);
                    feeSearchEdit->setText(transaction.receiptNo);
                }
                refreshFeeLedger();
            }
        });

    refreshAll();
}

FinancePage::~FinancePage() = default;

void FinancePage::applyRoleRule()
{
    const bool storeOnly = RoleAccess::isStoreOnlyRole(DatabaseManager::instance().currentUser().role);
    tabWidget->setTabVisible(FeesTab, !storeOnly);
    tabWidget->setTabVisible(ExpensesTab, !storeOnly);
    tabWidget->setTabVisible(StoreTab, true);
    if (storeOnly && tabWidget->currentIndex() != StoreTab)
        tabWidget->setCurrentIndex(StoreTab);
}

void FinancePage::applyThemeStyles()
{
    // Setting style sheets restyles the whole page: only when the theme changed.
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    if (ledgerStatusLabel)
        ledgerStatusLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;")
                .arg(dark ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b")));
}

void FinancePage::refreshAll()
{
    // Only the tab on screen is read now; each other tab is read when it is
    // next shown, so opening the page waits for one tab's tables, not three.
    // The tabs are marked before the role rule, which may move a store keeper
    // to the store tab and so read it: the read below is then none.
    for (bool &outOfDate : m_tabOutOfDate)
        outOfDate = true;
    applyRoleRule();
    applyThemeStyles();
    loadTabIfOutOfDate(tabWidget->currentIndex());
}

void FinancePage::loadTabIfOutOfDate(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= int(std::size(m_tabOutOfDate)) || !m_tabOutOfDate[tabIndex])
        return;
    m_tabOutOfDate[tabIndex] = false;
    switch (tabIndex) {
    case FeesTab:
        refreshFeeLedger();
        refreshFeeStructures();
        refreshPrinterBanner();
        break;
    case ExpensesTab:
        expensesTab->refresh();
        break;
    case StoreTab:
        storeTab->refresh();
        break;
    default:
        break;
    }
}

void FinancePage::openTab(int tabIndex)
{
    if (!tabWidget)
        return;
    if (tabIndex >= 0 && tabIndex < tabWidget->count() && tabWidget->isTabVisible(tabIndex))
        tabWidget->setCurrentIndex(tabIndex);
    // No reload here: the window builds the page, or reloads it when it is
    // out of date, right before it opens a tab, so each load is done once; a
    // tab not read since then reads its tables as it comes on screen.
}

void FinancePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusCurrentSearch();
}

void FinancePage::focusCurrentSearch()
{
    // The search of the tab on screen takes the typing at once.
    if (tabWidget->currentIndex() == FeesTab && feeSearchEdit)
        feeSearchEdit->setFocus(Qt::OtherFocusReason);
    else if (tabWidget->currentIndex() == ExpensesTab)
        expensesTab->focusSearch();
    else if (tabWidget->currentIndex() == StoreTab)
        storeTab->focusSearch();
}

void FinancePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Qt::Orientation wanted = width() >= kSideBySideWidth ? Qt::Horizontal : Qt::Vertical;
    // Only a change of orientation sets the sizes: a resize that keeps it
    // leaves them as the user dragged them.
    if (feeSplitter && feeSplitter->orientation() != wanted) {
        feeSplitter->setOrientation(wanted);
        feeSplitter->setSizes(wanted == Qt::Horizontal ? QList<int>{760, 300} : QList<int>{440, 100});
    }
    if (storeTab)
        storeTab->setNarrow(width() < kSideBySideWidth);
}

QStringList FinancePage::gradeLevels()
{
    const QStringList grades = DatabaseManager::instance().gradeLevels();
    if (!grades.isEmpty())
        return grades;
    return CurriculumCatalog::instance().activeGradeLevels();
}

bool FinancePage::mayManageFees()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canManageFees(role))
        return true;
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

} // namespace orvanta
