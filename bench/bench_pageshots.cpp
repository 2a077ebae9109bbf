// Not a timing: writes every built page of the program, on the large-school
// fixture, as images at a laptop's and a small screen's size in the light and
// the dark theme, for a person to look at before a page change lands.
//   build/bench/bench_pageshots <folder> [role]
#include "app/MainWindowPages.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QDir>
#include <QMessageBox>
#include <QTabWidget>
#include <QWidget>

using namespace orvanta;
using namespace orvanta::bench;

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("page-shots");
    const QString role = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Principal");
    QString error;
    const QString school = largeSchoolDatabase(LargeSchoolSize(), &error);
    if (school.isEmpty()
        || !bench::openSchool(
            school, bench::benchUser(role.toLower(), role, QStringLiteral("Grace Wanjiku")))) {
        qWarning("fixture: %s", qPrintable(error));
        return 1;
    }
    QDir().mkpath(folder);
    // An empty device registry would make the hardware page scan the network.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.81")});
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });

    QWidget host;
    MainWindowPages *pages = createProgramPages(&host);
    // Pages are built when first shown; every page is built here, so the
    // shots show pages and not their empty stand-ins.
    for (int index = 0; index < pages->widgets().size(); ++index)
        pages->ensureBuilt(index);
    const QList<QWidget *> widgets = pages->widgets();
    for (const bool dark : {false, true}) {
        if (dark)
            AppTheme::applyDarkTheme(app);
        else
            AppTheme::applyLightTheme(app);
        for (const QSize size : {QSize(1366, 850), QSize(1024, 600)}) {
            for (int index = 0; index < widgets.size(); ++index) {
                QWidget *page = widgets.at(index);
                page->setParent(nullptr);
                page->resize(size);
                page->show();
                pages->refresh(index);
                QCoreApplication::processEvents();
                const QString name
                    = QStringLiteral("%1/page%2_%3_%4_%5x%6")
                          .arg(folder)
                          .arg(index, 2, 10, QLatin1Char('0'))
                          .arg(role.toLower(), dark ? QStringLiteral("dark") : QStringLiteral("light"))
                          .arg(size.width())
                          .arg(size.height());
                page->grab().save(name + QStringLiteral(".png"));
                // A page of tabs shows each tab the role may see, too.
                if (auto *tabs = page->findChild<QTabWidget *>()) {
                    const int shown = tabs->currentIndex();
                    for (int tab = 0; tab < tabs->count(); ++tab) {
                        if (tab == shown || !tabs->isTabVisible(tab))
                            continue;
                        tabs->setCurrentIndex(tab);
                        QCoreApplication::processEvents();
                        page->grab().save(QStringLiteral("%1_tab%2.png").arg(name).arg(tab));
                    }
                    tabs->setCurrentIndex(shown);
                }
                page->hide();
            }
        }
    }
    removeDatabaseCopy(school);
    return 0;
}
