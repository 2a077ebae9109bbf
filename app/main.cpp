#include "app/MainWindow.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/records/Records.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("Zelkora Code Solutions"));
    orvanta::registerRecordMetaTypes();

    if (!orvanta::DatabaseManager::instance().initialize()) {
        std::fputs("Fatal: Failed to initialize school database.\n", stderr);
        return 1;
    }
    orvanta::LocalizationManager::instance()->loadFromSettings();
    orvanta::CurriculumCatalog::instance().loadFromSettings();

    orvanta::MainWindow window;
    window.show();
    return app.exec();
}
