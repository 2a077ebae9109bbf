#include "app/DemoModes.h"
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/SchoolFileCheck.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/pages/common/ReplaceOpenSchool.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SqlUtil.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/PrinterQueueLister.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/devices/widgets/SystemPrinterQueues.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/PortalAddress.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/AppResources.h"
#include "core/platform/DesktopIntegration.h"
#include "core/platform/OpenFileLimit.h"
#include "core/platform/SingleInstanceGuard.h"
#include "core/records/Records.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "core/ui/WorkstationKeyOffer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>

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

// A user who started the program from the desktop menu sees no standard
// error: a message that ends the start is shown in a box as well, whenever
// there is a screen to show it on.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void printErrorLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void printStartFailure(const QString &reason)
{
    std::fputs("Fatal: Failed to initialize school database.\n", stderr);
    std::fputs(reason.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// A damaged school is never opened, but the user may put a backup in its
// place (the file picker starts at `suggested`, the latest backup, when
// given). True when a backup was restored and the school is open.
bool offerRestore(DatabaseManager &db, const QString &suggested = QString())
{
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.title = QStringLiteral("School Database Damaged");
    request.text = db.openError() + QStringLiteral("\n\nRestore a backup now?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // A backup replaces the school: never the answer Enter gives.
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    request.buttonTexts = {
        {QMessageBox::Yes, QStringLiteral("Restore a Backup...")}, {QMessageBox::No, QStringLiteral("Quit")}};
    while (Prompt::ask(request) == QMessageBox::Yes) {
        const QString backup = Prompt::openFileName(nullptr, QStringLiteral("Choose a Backup"), suggested,
            QStringLiteral("Orvanta Backups (*.orvbackup);;All Files (*)"));
        if (backup.isEmpty())
            continue;
        QString password;
        if (SecurityUtils::readBackupHeader(backup).passwordProtected) {
            bool entered = false;
            password = Prompt::getText(nullptr, QStringLiteral("Backup Password"),
                QStringLiteral("Password of the backup:"), QLineEdit::Password, QString(), &entered);
            if (!entered)
                continue;
        }
        QString keptAs;
        QString error;
        if (replaceOpenSchool(
                nullptr,
                [&](QString *why) { return db.restoreDamagedSchool(backup, password, &keptAs, why); },
                &error)) {
            // A school missing from its name left no damaged file to keep.
            Prompt::information(nullptr, QStringLiteral("Backup Restored"),
                keptAs.isEmpty()
                    ? QStringLiteral("The school was restored from %1.\nNo damaged file stood at the "
                                     "school's name, so none was kept.")
                          .arg(QDir::toNativeSeparators(backup))
                    : QStringLiteral("The school was restored from %1.\nThe damaged file was kept as %2.")
                          .arg(QDir::toNativeSeparators(backup), QDir::toNativeSeparators(keptAs)));
            return true;
        }
        Prompt::warning(nullptr, QStringLiteral("Restore Failed"), error);
    }
    return false;
}

// The school opened without its last committed changes (its log was
// damaged before them): the user hears so and is offered the latest backup.
// False when the program should end.
bool offerLatestBackup(DatabaseManager &db, const QString &notice)
{
    const QString latest = db.setting(QStringLiteral("last_backup_path"));
    const bool latestExists = !latest.isEmpty() && QFileInfo::exists(latest);
    const QString text = notice
        + (latestExists
                ? QStringLiteral("\n\nThe latest backup is %1, made %2.")
                      .arg(QDir::toNativeSeparators(latest), db.setting(QStringLiteral("last_backup_at")))
                : QString());
    printErrorLine(text);
    if (!hasDisplay())
        return true;
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.title = QStringLiteral("Last Changes Could Not Be Read");
    request.text = text + QStringLiteral("\n\nRestore a backup now?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // The backup lacks everything done since it was made.
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Restore a Backup...")},
        {QMessageBox::No, QStringLiteral("Continue Without Them")}};
    if (Prompt::ask(request) != QMessageBox::Yes)
        return true;
    db.closeToRestore(text);
    if (offerRestore(db, latestExists ? latest : QString()))
        return true;
    printStartFailure(db.openError());
    return false;
}

// A school that failed its check is closed before anything was written to
// it, and the user may put a backup in its place: one box says what was
// found and offers it. True when a restored school is open.
bool recoverDamagedSchool(const QString &problem)
{
    DatabaseManager &db = DatabaseManager::instance();
    // The store closes a school its own check found damaged.
    if (db.isOpen())
        db.closeAsDamaged(problem);
    // A check that failed for want of disk space is no damage.
    if (db.openProblem() == DatabaseManager::OpenProblem::Damaged && hasDisplay() && offerRestore(db)) {
        // The restored school's own settings, as at a start.
        LocalizationManager::instance()->loadFromSettings();
        CurriculumCatalog::instance().loadFromSettings();
        return true;
    }
    printStartFailure(db.openError());
    return false;
}

// A check found the open school damaged after the user signed in, and the
// store closed it (the portal answers every request with why meanwhile):
// the user is told, with the offer of a backup in its place. True when a
// restored school is open.
bool recoverClosedSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    if (db.openProblem() == DatabaseManager::OpenProblem::Damaged && hasDisplay() && offerRestore(db)) {
        LocalizationManager::instance()->loadFromSettings();
        CurriculumCatalog::instance().loadFromSettings();
        return true;
    }
    std::fputs("Fatal: The school database was closed.\n", stderr);
    std::fputs(db.openError().toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    return false;
}

// The first sign-in, or the school's registration while it has no users.
// `beforeFirstWrite` is waited for before either writes. False when nobody
// signed in and the program should end.
bool signIn(const std::function<bool()> &beforeFirstWrite)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (db.hasUsers()) {
        LoginDialog login;
        login.setBeforeFirstWrite(beforeFirstWrite);
        return login.exec() == QDialog::Accepted;
    }
    if (!beforeFirstWrite())
        return false;
    QString username;
    QString password;
    {
        SchoolRegistrationDialog registration;
        const bool accepted = registration.exec() == QDialog::Accepted;
        if (!accepted && !db.hasUsers())
            return false;
        username = registration.adminUsername();
        password = registration.adminPassword();
    }
    // A failed sign-in here is not reported: the main window opens with
    // nobody signed in.
    if (!username.isEmpty()) {
        UserAccount account;
        db.authenticate(username, password, &account, nullptr);
    }
    return true;
}

// Start-up is measured from outside the program (bench/bench_shell): with
// ORVANTA_QUIT_AFTER_FIRST_PAINT set, the program writes "painted" once the
// main window has been drawn on its screen, and ends once the check of the
// school's whole content has ended too.
class FirstPaintProbe : public QObject
{
public:
    using QObject::QObject;

    void contentChecked()
    {
        checked = true;
        quitWhenDone();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widgets are drawn while the window's first exposure is
        // handled, so a call queued behind it finds them drawn.
        if (event->type() == QEvent::Expose && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] {
                printLine(QStringLiteral("painted"));
                shown = true;
                quitWhenDone();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void quitWhenDone()
    {
        if (shown && checked)
            QCoreApplication::quit();
    }

    bool painted = false;
    bool shown = false;
    bool checked = false;
};

// Opens the school, or says why it cannot: on standard error always, and in
// a box when there is a screen (with the offer of a backup for a damaged
// school). False when the program cannot go on.
bool openSchool(const QString &path)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (db.initialize(path)) {
        // A restore stopped half way was finished or undone before the
        // school opened: the user hears which school stands.
        const QString notice = db.interruptedRestoreNotice();
        if (!notice.isEmpty()) {
            printErrorLine(notice);
            if (hasDisplay())
                Prompt::information(nullptr, QStringLiteral("Interrupted Restore"), notice);
        }
        // Records an older file holds twice at one place are kept and named.
        const QString twins = db.placeTwinsNote();
        if (!twins.isEmpty()) {
            printErrorLine(twins);
            if (hasDisplay())
                Prompt::information(nullptr, QStringLiteral("Records Sharing One Place"), twins);
        }
        const QString ownName = db.ownNameNotice();
        if (!ownName.isEmpty() && hasDisplay())
            Prompt::information(nullptr, QStringLiteral("School File Given Its Own Name"), ownName);
        const QString logNotice = db.damagedLogNotice();
        if (!logNotice.isEmpty())
            return offerLatestBackup(db, logNotice);
        return true;
    }
    const QString reason = db.openError().isEmpty()
        ? QStringLiteral("The school database could not be opened.")
        : db.openError();
    if (hasDisplay()) {
        if (db.openProblem() == DatabaseManager::OpenProblem::Damaged) {
            if (offerRestore(db))
                return true;
        } else {
            Prompt::critical(nullptr, QStringLiteral("School Database"), reason);
        }
    }
    printStartFailure(reason);
    return false;
}

// A list that could not be read through is shown empty, and the user is told
// why. Failures while a box is waiting to be shown join it, so a page that
// reads ten lists does not stack ten boxes.
void installReadFailureNotice()
{
    static bool noticePending = false;
    setReadFailureHandler([](const QString &message) {
        if (noticePending)
            return;
        noticePending = true;
        // Shown from the event loop, never inside the reader that failed.
        QTimer::singleShot(0, [message] {
            Prompt::warning(nullptr, QStringLiteral("School Database"), message);
            noticePending = false;
        });
    });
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
    // The child that lists the printing system's queues for the device
    // scans: it may wait on a print service as long as that takes, which
    // the window never does.
    if (argc == 2 && qstrcmp(argv[1], PrinterQueueLister::listArgument) == 0) {
        QGuiApplication lister(argc, argv);
        return printSystemPrinterQueues();
    }
    // Every portal client holds a descriptor while it is served.
    raiseOpenFileLimit();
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
    // The school closes while the application still stands, whichever way
    // the start ends: its checks run on threads that use Qt's SQL driver.
    const auto closeSchool = qScopeGuard([] { DatabaseManager::instance().close(); });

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

    // Nobody watches a demonstration run: no box may stop it.
    const bool demonstration = parser.isSet(exportDemoReports) || parser.isSet(captureScreenshots);
    std::unique_ptr<DemoModes::UnattendedPrompts> unattended;
    if (demonstration)
        unattended = std::make_unique<DemoModes::UnattendedPrompts>(printErrorLine);

    // The screenshots are taken from a temporary school of their own in the
    // output folder, never from the school in use.
    QString databasePath;
    if (parser.isSet(captureScreenshots)) {
        const QString folder = parser.value(captureScreenshots);
        QDir().mkpath(folder);
        databasePath = DemoModes::previewDatabasePath(folder);
        QString error;
        if (!DemoModes::removePreviewDatabase(databasePath, &error)) {
            printErrorLine(
                QStringLiteral("A temporary school of an earlier run could not be removed: ") + error);
            return 1;
        }
    }

    // A second start hands its target to the window already running and ends
    // before it opens anything: the school belongs to that window. A
    // relative file path means something only in this process's working
    // folder, so it is made absolute before it is handed on.
    const QString target
        = normalizeActivationTarget(parser.positionalArguments().value(0), QDir::currentPath());
    SingleInstanceGuard guard(AppIdentity::ipcServerName);
    // One window per school: the school's own folder holds the lock, so two
    // starts that do not share a runtime folder still meet there.
    guard.setSchoolFile(databasePath.isEmpty() ? DatabaseManager::defaultDatabasePath() : databasePath);
    // Later starts are answered at once, however long this one takes to
    // stand; what they hand over waits for the window.
    guard.holdMessages();
    if (!demonstration) {
        switch (guard.tryRun(target)) {
        case SingleInstanceGuard::Outcome::Running:
            break;
        case SingleInstanceGuard::Outcome::HandedOver:
            return 0;
        case SingleInstanceGuard::Outcome::HandedOverWhileStarting:
            printLine(QStringLiteral("Orvanta is starting; it opens this once its window is up."));
            return 0;
        case SingleInstanceGuard::Outcome::NotResponding:
            printErrorLine(QStringLiteral("Orvanta is already running but not responding. Wait until it "
                                          "responds and try again, or close the running Orvanta first."));
            return 1;
        case SingleInstanceGuard::Outcome::Unreachable:
            printErrorLine(QStringLiteral("Orvanta is already running but did not answer. Wait a moment and "
                                          "try again, or close the running Orvanta first."));
            return 1;
        case SingleInstanceGuard::Outcome::SchoolInUse:
            printErrorLine(guard.refusal());
            if (hasDisplay())
                Prompt::critical(nullptr, QStringLiteral("School Database"), guard.refusal());
            return 1;
        }
    }

    if (!openSchool(databasePath))
        return 1;
    // Without a window lock, a start at the same instant looked before this
    // one had the school open: looked at again now that it has.
    if (!demonstration && !guard.lookAgainOnceOpen()) {
        DatabaseManager::instance().close();
        printErrorLine(guard.refusal());
        if (hasDisplay())
            Prompt::critical(nullptr, QStringLiteral("School Database"), guard.refusal());
        return 1;
    }
    // A folder that cannot hold a lock was no other instance; the school
    // opened all the same, and the user hears what is not guarded.
    for (const QString &problem : guard.lockProblems())
        printErrorLine(problem);
    installReadFailureNotice();
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
    // A damaged workstation key file is said at the start, with the way out.
    if (hasDisplay()) {
        (void)offerNewWorkstationKey(nullptr);
    } else if (SecurityUtils::workstationKeyFileDamaged()) {
        QString reason;
        (void)SecurityUtils::workstationKey(&reason);
        printErrorLine(reason);
    }

    const DemoModes::Output demoOutput{printLine, printErrorLine};
    if (parser.isSet(exportDemoReports))
        return DemoModes::exportDemoReports(parser.value(exportDemoReports), demoOutput);
    if (parser.isSet(captureScreenshots))
        return DemoModes::captureScreenshots(parser.value(captureScreenshots), demoOutput);

    if (!DesktopIntegration::status().appMenuRegistered)
        DesktopIntegration::registerInOs(nullptr);

    // The barcode scanner sees the key presses of every window; the
    // system's printer queues are asked for when the devices are scanned
    // and registered when they come.
    BarcodeScannerService::instance()->installOn(&app);
    installSystemPrinterQueues();

    // The sign-in shows in the theme chosen last time.
    MainWindow::applyStoredTheme(app);

    // SQLite's quick check of every page runs (in the store, from the open)
    // while the start goes on and the user signs in: the window and the
    // sign-in only read, and the first write waits for the check only if
    // it has not ended.
    bool checkFailed = false;
    QString checkProblem;
    const std::function<bool()> beforeFirstWrite = [&checkFailed, &checkProblem] {
        checkFailed = !DatabaseManager::instance().waitUntilWritable(&checkProblem);
        return !checkFailed;
    };
    for (;;) {
        const bool signedIn = parser.isSet(autoLogin) || signIn(beforeFirstWrite);
        if (!checkFailed) {
            if (!signedIn)
                return 0;
            break;
        }
        if (!recoverDamagedSchool(checkProblem))
            return 1;
        checkFailed = false;
    }

    // The simulated attendance terminal; the variable's value is not read.
    // When it cannot listen the configured sync reports that no terminal is
    // configured, so the result needs no handling here.
    if (qEnvironmentVariableIsSet("ORVANTA_DEMO_HARDWARE"))
        BiometricDeviceManager::instance()->startDemoTerminal(BiometricDeviceManager::defaultDemoPort);

    // The companion portal; its postings, like every write, wait for the
    // school's check if it still runs. When neither its port nor one of the
    // system's choice can be bound the program runs without it.
    SchoolLanServer::instance()->start(kDefaultPortalPort);

    // The printers and the local serial and USB devices are registered (the
    // network is scanned only on request, from the hardware page), once the
    // school may be written: the window does not wait for it.
    const auto scanDevices = [] { HardwareDiscoveryManager::instance()->scanAll(); };
    if (DatabaseManager::instance().awaitingStructureCheck())
        QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::writable, qApp, scanDevices,
            Qt::SingleShotConnection);
    else
        scanDevices();

    MainWindow window;
    QObject::connect(&guard, &SingleInstanceGuard::secondaryInstanceMessageReceived, &window,
        &MainWindow::handleExternalActivation);
    // Told in the window, where the user looks, and not only on a terminal
    // nobody reads.
    if (!demonstration && guard.unguarded())
        window.showUnguarded(guard.lockProblems());
    window.showOnScreen();
    FirstPaintProbe firstPaint;
    if (qEnvironmentVariableIsSet("ORVANTA_QUIT_AFTER_FIRST_PAINT") && window.windowHandle())
        window.windowHandle()->installEventFilter(&firstPaint);
    if (!target.isEmpty())
        window.handleExternalActivation(target);
    // The targets of the starts handed over while the window was starting,
    // after this start's own, in their order.
    guard.releaseMessages();

    // A check that found the open school damaged (the quick check, or the
    // check of the whole content below) closed it, and the store announced
    // it: the user is told, and may put a backup in its place.
    QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed, &window,
        [&window, &firstPaint](OpenSchoolChange change) {
            // Closed for damage, or for a check that could not read the file
            // (a full disk): either way the window must not go on over a
            // closed school without a word.
            if (change != OpenSchoolChange::Closed || DatabaseManager::instance().isOpen())
                return;
            // Told once: a restore offered in the box runs its own loop.
            static bool telling = false;
            if (telling)
                return;
            telling = true;
            const bool restored = recoverClosedSchool();
            telling = false;
            if (!restored) {
                QCoreApplication::exit(1);
                return;
            }
            window.refreshAllPages();
            firstPaint.contentChecked();
        });
    if (!DatabaseManager::instance().isOpen()) {
        if (!recoverClosedSchool())
            return 1;
        window.refreshAllPages();
    }

    // The check of the whole content (every index against its table's rows)
    // on a read-only connection of its own, once the window is up, and again
    // for each school file that opens after, whenever the file's record says
    // it can find what the quick check cannot (an unclean end, a file from
    // elsewhere, a day since the last): on a large school it takes ten
    // seconds and more, which neither the window nor the sign-in waits for.
    auto contentChecks
        = std::make_unique<SchoolContentChecks>(&window, [&firstPaint](const QString &problem) {
              // A school closed for what was found is seen to above.
              if (problem.isEmpty() || DatabaseManager::instance().isOpen())
                  firstPaint.contentChecked();
          });
    QTimer::singleShot(0, &window, [&contentChecks] { contentChecks->checkOpenSchool(); });
    const int exitCode = app.exec();
    contentChecks.reset();
    // A sandbox holds a client's whole school in plain form: quitting
    // closes it and removes its file. Left first, so that what the sends
    // still write (kept waiting while the sandbox stood over their school)
    // reaches the school they were sent for.
    DatabaseManager &db = DatabaseManager::instance();
    if (db.isSandboxActive())
        db.exitConsultantSandbox();
    // Messages still on the wire get a few seconds to end and record what
    // became of them in the school they were sent for; those not yet begun
    // are recorded as not sent; no send thread outlives the program.
    GatewaySend::finishAtExit(3000);
    // Batches the user agreed to cut by quitting are written as cut now, in
    // the school they sent for (a sandbox left first): the messages that
    // were on their way have had their answers, or are held as may have gone.
    window.programEnds();
    return exitCode;
}
