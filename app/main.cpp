#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/SchoolRegistrationDialog.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/devices/widgets/SystemPrinterQueues.h"
#include "core/lan/PortalAddress.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/AppResources.h"
#include "core/platform/DesktopIntegration.h"
#include "core/platform/SingleInstanceGuard.h"
#include "core/records/Records.h"
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <cstdio>

using namespace orvanta;

namespace {

// main alone writes to the standard streams.
void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("YES") : QStringLiteral("NO");
}

void printStatus(const DesktopIntegrationStatus &status)
{
    printLine(QStringLiteral("OS Platform:         ") + status.platform);
    printLine(QStringLiteral("Executable:          ") + status.executablePath);
    printLine(QStringLiteral("Registration Target: ") + status.registrationTarget);
    printLine(QStringLiteral("App Menu Registered: ") + yesNo(status.appMenuRegistered));
    printLine(QStringLiteral("URL Scheme (orvanta://): ") + yesNo(status.urlSchemeRegistered));
    printLine(QStringLiteral("File Type (.orvbackup):   ") + yesNo(status.fileTypeRegistered));
}

} // namespace

int main(int argc, char *argv[])
{
    DesktopIntegration::setProcessApplicationId();
    registerAppResources();

    QApplication app(argc, argv);
    QApplication::setApplicationName(AppIdentity::productName);
    QApplication::setApplicationDisplayName(AppIdentity::displayName);
    QApplication::setApplicationVersion(AppIdentity::version);
    QApplication::setOrganizationName(AppIdentity::publisher);
    QApplication::setOrganizationDomain(AppIdentity::organizationDomain);
    QGuiApplication::setDesktopFileName(AppIdentity::applicationId);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/png/orvanta-128.png")));
    registerRecordMetaTypes();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zelkora Code Orvanta — Complete School Management System"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption registerOs(QStringLiteral("register-os"),
        QStringLiteral("Register application menu shortcut and backup file support."));
    const QCommandLineOption unregisterOs(
        QStringLiteral("unregister-os"), QStringLiteral("Remove application menu registration entries."));
    const QCommandLineOption osStatus(
        QStringLiteral("os-status"), QStringLiteral("Print application registration status."));
    const QCommandLineOption autoLogin(
        QStringLiteral("auto-login"), QStringLiteral("Sign in with the default administrator account."));
    const QCommandLineOption exportDemoReports(QStringLiteral("export-demo-reports"),
        QStringLiteral("Generate sample report card PDFs into a folder."), QStringLiteral("outdir"));
    const QCommandLineOption captureScreenshots(QStringLiteral("capture-screenshots"),
        QStringLiteral("Save screenshots of application pages into a folder."), QStringLiteral("outdir"));
    parser.addOption(registerOs);
    parser.addOption(unregisterOs);
    parser.addOption(osStatus);
    parser.addOption(autoLogin);
    parser.addOption(exportDemoReports);
    parser.addOption(captureScreenshots);
    parser.addPositionalArgument(QStringLiteral("target"),
        QStringLiteral("Optional orvanta:// URI or .orvbackup file path to open."), QString());
    parser.process(app);

    // The registration commands act on the desktop only and never open the
    // database. Registration, then removal, then the status: the first of them
    // that is set runs, whatever the order on the command line.
    if (parser.isSet(registerOs) || parser.isSet(unregisterOs)) {
        QString message;
        const bool ok = parser.isSet(registerOs) ? DesktopIntegration::registerInOs(&message)
                                                 : DesktopIntegration::unregisterFromOs(&message);
        printLine(message);
        return ok ? 0 : 1;
    }
    if (parser.isSet(osStatus)) {
        printStatus(DesktopIntegration::status());
        return 0;
    }

    if (!DatabaseManager::instance().initialize()) {
        std::fputs("Fatal: Failed to initialize school database.\n", stderr);
        return 1;
    }
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();

    // The demonstration modes (export-demo-reports, capture-screenshots) run
    // here and end the program; they are not part of this build yet.

    const QStringList positional = parser.positionalArguments();
    // A relative file path means something only in this process's working
    // folder, so it is made absolute before it may be handed on.
    const QString target = normalizeActivationTarget(positional.value(0), QDir::currentPath());

    SingleInstanceGuard guard(AppIdentity::ipcServerName);
    if (!guard.tryRun(target))
        return 0;

    if (!DesktopIntegration::status().appMenuRegistered)
        DesktopIntegration::registerInOs(nullptr);

    // The simulated attendance terminal; the variable's value is not read.
    // When it cannot listen the configured sync reports that no terminal is
    // configured, so the result needs no handling here.
    if (qEnvironmentVariableIsSet("ORVANTA_DEMO_HARDWARE"))
        BiometricDeviceManager::instance()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort);

    // The companion portal; when neither its port nor one of the system's
    // choice can be bound the program runs without it.
    SchoolLanServer::instance()->start(kDefaultPortalPort);

    // The barcode scanner sees the key presses of every window; then the
    // printers and the local serial and USB devices are registered (the
    // network is scanned only on request, from the hardware page).
    BarcodeScannerService::instance()->installOn(&app);
    installSystemPrinterQueues();
    HardwareDiscoveryManager::instance()->scanAll(false);

    AppTheme::applyLightTheme(app);

    if (!parser.isSet(autoLogin)) {
        DatabaseManager &db = DatabaseManager::instance();
        if (!db.hasUsers()) {
            QString username;
            QString password;
            {
                SchoolRegistrationDialog registration;
                const bool accepted = registration.exec() == QDialog::Accepted;
                if (!accepted && !db.hasUsers())
                    return 0;
                username = registration.adminUsername();
                password = registration.adminPassword();
            }
            // A failed sign-in here is not reported: the main window opens
            // with nobody signed in.
            if (!username.isEmpty()) {
                UserAccount account;
                db.authenticate(username, password, &account, nullptr);
            }
        } else {
            LoginDialog login;
            if (login.exec() != QDialog::Accepted)
                return 0;
        }
    }

    MainWindow window;
    QObject::connect(&guard, &SingleInstanceGuard::secondaryInstanceMessageReceived, &window,
        &MainWindow::handleExternalActivation);
    window.show();
    if (!target.isEmpty())
        window.handleExternalActivation(target);
    return app.exec();
}
