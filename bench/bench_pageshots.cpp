// Not a timing: writes every page of the program as a user meets it, inside
// the main window (sidebar, header, status bar), on the large-school fixture,
// at a laptop's (1366 x 768) and a small screen's (1024 x 600) size, in the
// light and the dark theme, signed in as each role that may open the page;
// each further tab of a page of tabs and the foot of a page that scrolls
// too. For a person to look at before a page change lands.
//   build/bench/bench_pageshots <folder> [role ...]
// Roles are the fixture's accounts: Principal, Administrator, Bursar,
// Teacher, Storekeeper (the five when none is named), Secretary, Librarian,
// Matron, and Nobody (the window with nobody signed in). SHOT_PAGES="3,7" limits the shots to those pages;
// SHOT_RESTART_DARK=1 shoots the dark theme only, as a start with the dark theme chosen shows it. Files:
// win<page>_<role>_<light|dark>_<width>[_tab<n>|_end].png
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdio>

using namespace orvanta;

namespace {

// The fixture's account of each role.
QString userNameOfRole(const QString &role)
{
    const QString lower = role.toLower();
    return lower == QLatin1String("teacher") ? QStringLiteral("teacher1") : lower;
}

QList<int> pagesAsked()
{
    QList<int> pages;
    const QStringList parts = qEnvironmentVariable("SHOT_PAGES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        pages.append(part.trimmed().toInt());
    if (pages.isEmpty()) {
        for (int page = 0; page < 17; ++page)
            pages.append(page);
    }
    return pages;
}

// What the event loop does before a user looks: the replaced widgets gone,
// and figures summed on threads of their own (the cashbook position) arrived.
void settle()
{
    QCoreApplication::processEvents();
    bench::settleDeletions();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Every scroll area of the page moved to its end (or back to its start);
// false when nothing on the page scrolls.
bool scrollPage(QWidget *page, bool toEnd)
{
    bool scrolls = false;
    const QList<QScrollArea *> areas = page->findChildren<QScrollArea *>();
    for (QScrollArea *area : areas) {
        QScrollBar *bar = area->verticalScrollBar();
        if (!area->isVisible() || bar->maximum() == 0)
            continue;
        scrolls = true;
        bar->setValue(toEnd ? bar->maximum() : 0);
    }
    return scrolls;
}

// The shots of one role: every page the role may open, in both themes and
// at both sizes. Returns the number of images written.
int shootRole(QApplication &app, const QString &folder, const QString &role, const QList<int> &pages)
{
    // As after a restart with the dark theme chosen: the window is built
    // while the light theme of the start is in force.
    const bool restartDark = qEnvironmentVariableIsSet("SHOT_RESTART_DARK");
    if (restartDark)
        DatabaseManager::instance().setSetting(QStringLiteral("ui_theme"), QStringLiteral("dark"));
    MainWindow window;
    window.show();
    settle();
    int written = 0;
    const QString roleName = role.isEmpty() ? QStringLiteral("nobody") : role.toLower();
    const QList<bool> themes = restartDark ? QList<bool>{true} : QList<bool>{false, true};
    for (const bool dark : themes) {
        if (dark != window.isDarkTheme())
            window.toggleDarkLightMode();
        for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
            window.resize(size);
            settle();
            for (const int page : pages) {
                if (!window.canAccessPage(page, role) || !window.switchToPage(page))
                    continue;
                settle();
                const QString base
                    = QStringLiteral("%1/win%2_%3_%4_%5")
                          .arg(folder)
                          .arg(page, 2, 10, QLatin1Char('0'))
                          .arg(roleName, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                          .arg(size.width());
                QWidget *shown = window.pageWidget(page);
                written += window.grab().save(base + QStringLiteral(".png")) ? 1 : 0;
                if (scrollPage(shown, true)) {
                    settle();
                    written += window.grab().save(base + QStringLiteral("_end.png")) ? 1 : 0;
                    scrollPage(shown, false);
                }
                // The page's own tabs, each the role is shown.
                auto *tabs = shown->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
                if (!tabs)
                    continue;
                const int first = tabs->currentIndex();
                for (int tab = 0; tab < tabs->count(); ++tab) {
                    if (tab == first || !tabs->isTabVisible(tab))
                        continue;
                    tabs->setCurrentIndex(tab);
                    settle();
                    written += window.grab().save(QStringLiteral("%1_tab%2.png").arg(base).arg(tab)) ? 1 : 0;
                }
                tabs->setCurrentIndex(first);
                settle();
            }
        }
    }
    // The next role starts, as the program does, in the light theme.
    AppTheme::applyLightTheme(app);
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("page-shots");
    QStringList roles;
    for (int i = 2; i < argc; ++i)
        roles << QString::fromLocal8Bit(argv[i]);
    if (roles.isEmpty()) {
        roles = {QStringLiteral("Principal"), QStringLiteral("Administrator"), QStringLiteral("Bursar"),
            QStringLiteral("Teacher"), QStringLiteral("Storekeeper")};
    }

    // A school morning, in the third period, so today's lessons show.
    Clock::setFixed(QDateTime(QDate(2026, 3, 11), QTime(9, 30)));
    QString error;
    const QString school = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &error);
    if (school.isEmpty() || !bench::openSchool(school)) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        bench::removeDatabaseCopy(school);
        return 1;
    }
    QDir().mkpath(folder);
    // An empty device registry would make the hardware page scan the network.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.81")});
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow::hooks().runSetupWizard = [](QWidget *) { return false; };
    MainWindow::hooks().showCompanionPortal = [](QWidget *) {};

    const QList<int> pages = pagesAsked();
    int status = 0;
    for (const QString &role : std::as_const(roles)) {
        // "Nobody": the window with nobody signed in (after a restore whose
        // sign-in was cancelled), which shows the overview alone.
        const bool nobody = role.compare(QLatin1String("Nobody"), Qt::CaseInsensitive) == 0;
        const UserAccount user
            = nobody ? UserAccount() : DatabaseManager::instance().userAccount(userNameOfRole(role));
        if (nobody) {
            DatabaseManager::instance().setCurrentUser(user);
            std::printf("Nobody: %d images\n", shootRole(app, folder, QString(), pages));
            continue;
        }
        if (user.id <= 0) {
            std::fprintf(stderr, "the fixture has no account for the role %s\n", qPrintable(role));
            status = 1;
            continue;
        }
        DatabaseManager::instance().setCurrentUser(user);
        const int written = shootRole(app, folder, user.role, pages);
        std::printf("%s: %d images\n", qPrintable(user.role), written);
    }
    MainWindow::resetHooks();
    bench::removeDatabaseCopy(school);
    return status;
}
