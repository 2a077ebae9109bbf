#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/RoleAccess.h"
#include "app/SchoolRegistrationDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/DesktopIntegration.h"
#include "core/ui/Prompt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace orvanta {

namespace {

const QString manualFileName = QStringLiteral("Zelkora_Code_Orvanta_Official_Documentation.pdf");
const QString manualDownloadUrl
    = QStringLiteral("https://zelkoracode.com/orvanta/docs/Zelkora_Code_Orvanta_Official_Documentation.pdf");

} // namespace

void MainWindow::buildMenuBar()
{
    // A single "&" in a menu text marks the mnemonic key; "&&" shows one
    // ampersand.
    QMenuBar *bar = menuBar();
    const auto gated = [this](QMenu *menu, const QString &text, int gate, auto handler) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, handler);
        pageActions.append({gate, action});
        return action;
    };
    const auto toPage = [this](int page) { return [this, page] { switchToPage(page); }; };

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    gated(file, QStringLiteral("Register / Update School Profile..."), 10,
        &MainWindow::openSchoolRegistrationDialog);
    gated(file, QStringLiteral("School Setup && Curricula Wizard..."), 10,
        &MainWindow::openInstitutionalSetupWizard);
    file->addSeparator();
    QAction *enroll
        = gated(file, QStringLiteral("Enroll New Student..."), 1, &MainWindow::openNewStudentDialog);
    enroll->setShortcut(QKeySequence::New);
    QAction *payment
        = gated(file, QStringLiteral("Record Fee Payment..."), 3, &MainWindow::openFeePaymentDialog);
    payment->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    // The portal is for every member of staff, teachers above all: each signs
    // in there with an account of their own.
    QAction *portal = file->addAction(QStringLiteral("Phone && Laptop Companion Portal..."));
    connect(portal, &QAction::triggered, this, &MainWindow::showMobileQrPortalDialog);
    file->addSeparator();
    QAction *exit = file->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence::Quit);
    exit->setMenuRole(QAction::QuitRole);
    connect(exit, &QAction::triggered, this, &MainWindow::requestQuit);

    QMenu *reports = bar->addMenu(QStringLiteral("&Reports && Devices"));
    gated(reports, QStringLiteral("Reports && Document Center"), 4, toPage(4));
    gated(reports, QStringLiteral("Student ID Card Designer"), 4, toPage(4));
    gated(reports, QStringLiteral("Printers, Scanners && Attendance Devices"), 9, toPage(9));
    gated(reports, QStringLiteral("Exam Analyzer && Question Papers"), 11, toPage(11));
    gated(reports, QStringLiteral("Smart Timetable && Teacher Duties"), 7, toPage(7));

    QMenu *backup = bar->addMenu(QStringLiteral("&Shortcuts && Backup"));
    gated(backup, QStringLiteral("Install / Repair App Shortcuts..."), 10, &MainWindow::installAppShortcuts);
    gated(backup, QStringLiteral("Backup && Period Closing..."), 10, toPage(15));
    gated(backup, QStringLiteral("Close Term / Academic Year..."), 15, toPage(15));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    QAction *manual = help->addAction(QStringLiteral("Official User && Operations Manual (PDF)"));
    connect(manual, &QAction::triggered, this, &MainWindow::openUserManual);
    help->addSeparator();
    gated(help, QStringLiteral("School Setup && Curricula Wizard..."), 10,
        &MainWindow::openInstitutionalSetupWizard);
    help->addSeparator();
    QAction *about = help->addAction(QStringLiteral("About Zelkora Code Orvanta"));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::buildTrayIcon()
{
    // Many desktops have no tray; every notice then goes to the status bar.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/icons/png/orvanta-64.png")), this);
    trayIcon->setToolTip(AppIdentity::displayName);
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(QStringLiteral("Open Zelkora Code Orvanta"));
    connect(open, &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    QAction *reports = menu->addAction(QStringLiteral("Reports Center"));
    connect(reports, &QAction::triggered, this, [this] {
        showNormal();
        switchToPage(4);
    });
    menu->addSeparator();
    QAction *quit = menu->addAction(QStringLiteral("Quit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::requestQuit);
    trayIcon->setContextMenu(menu);
    trayIcon->show();
}

void MainWindow::switchUser()
{
    // The next user would find, and could save, the changes of this one.
    if (!resolveUnsavedEdits(QStringLiteral("switch user")))
        return;
    askForSignIn();
}

bool MainWindow::askForSignIn()
{
    // The dialog signs the account in itself: who was signed in is read first.
    const UserAccount previous = DatabaseManager::instance().currentUser();
    UserAccount user;
    {
        LoginDialog dialog(LoginDialog::Purpose::SwitchUser, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        user = dialog.authenticatedUser();
    }
    DatabaseManager::instance().setCurrentUser(user);
    // Another user meets every page as built for them (a teacher's marks
    // open on the teacher's own class, not on the grade the principal left
    // chosen); the same user signing in again finds the pages as left.
    if (pages && (previous.id != user.id || previous.username != user.username))
        pages->discardBuilt();
    // Every page shows the new user's data when next shown; the overview
    // opens now.
    markAllPagesStale();
    applyRoleAccess();
    // The status bar's context line names the user too: it shows the new
    // one at once, not at the next periodic update.
    updateResourceTelemetry();
    switchToPage(0);
    notify(QStringLiteral("Role Switched"),
        QStringLiteral("Signed in as %1").arg(nameWithRole(user.fullName, user.role)), 2500);
    return true;
}

void MainWindow::signOutForOpenedSchool()
{
    DatabaseManager::instance().setCurrentUser(UserAccount());
    markAllPagesStale();
    applyRoleAccess();
    updateResourceTelemetry();
    // Asked once the action that opened the school has told its outcome:
    // the store is still inside that action while it announces.
    if (signInAfterSchoolChangePending)
        return;
    signInAfterSchoolChangePending = true;
    askForSignInOnceNothingIsAsked(0);
}

void MainWindow::askForSignInOnceNothingIsAsked(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] {
        // The action that opened the school tells its outcome in a box; a
        // sign-in asked inside that box's loop opened over it, and another
        // user's sign-in took down the page that owned the box while it was
        // still open. The sign-in waits until no box is open.
        if (Prompt::isOpen() || QApplication::activeModalWidget()) {
            askForSignInOnceNothingIsAsked(100);
            return;
        }
        signInAfterSchoolChangePending = false;
        // Left unanswered, the window shows what nobody may see: the overview.
        if (DatabaseManager::instance().currentUser().username.isEmpty() && !askForSignIn())
            switchToPage(0);
    });
}

void MainWindow::signOutChangedAccount()
{
    UserAccount stored;
    if (changedAccountSignOutPending || !DatabaseManager::instance().signedInAccountChanged(&stored))
        return;
    changedAccountSignOutPending = true;
    const QString name = DatabaseManager::instance().currentUser().username;
    notify(QStringLiteral("Signed Out"),
        stored.active && stored.id > 0
            ? QStringLiteral("The account %1 was given the role '%2' at another desk; sign in again.")
                  .arg(name, stored.role)
            : QStringLiteral("The account %1 was switched off at another desk.").arg(name),
        6000);
    signOutChangedAccountOnceNothingIsAsked(0);
}

void MainWindow::signOutChangedAccountOnceNothingIsAsked(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this] {
        // Until then the account acts with its stored row (switched off or
        // in its new role), never as nobody, whom the store lets through.
        if (Prompt::isOpen() || QApplication::activeModalWidget()) {
            signOutChangedAccountOnceNothingIsAsked(100);
            return;
        }
        changedAccountSignOutPending = false;
        if (DatabaseManager::instance().signedInAccountChanged())
            signOutForOpenedSchool();
    });
}

void MainWindow::showAbout()
{
    static const FixedRichText text(
        "<h3>Zelkora Code Orvanta</h3><p>Complete Multi-Curriculum School Management System supporting "
        "Kenyan "
        "CBC (2-6-3-3-3), British Cambridge / IGCSE, International Baccalaureate (IB), 8-4-4, and American "
        "K-12.</p><ul>"
        "<li><b>Multi-Curriculum Reports:</b> Report Cards, Class Broadsheets &amp; Leaving Certificates</li>"
        "<li><b>Student &amp; Staff ID Cards:</b> Printable Photo ID Cards with Verification Barcodes</li>"
        "<li><b>Timetable &amp; Duty Roster:</b> Automated Timetable Generation &amp; Teacher Relief "
        "Allocation</li>"
        "<li><b>Finance &amp; Fee Collection:</b> Student Fee Accounts &amp; Receipt Printing</li>"
        "<li><b>Attendance:</b> Classroom Roll-Call, Gate Passes &amp; Companion Mobile Sync</li>"
        "</ul><p><i>School records you can trust, on your own machine.</i><br/>"
        "Web: zelkoracode.com<br/>"
        "Location: Nairobi, Kenya</p>");
    Prompt::programInformation(this, QStringLiteral("About Zelkora Code Orvanta"), text);
}

QString MainWindow::userManualPath(const QString &executableDir)
{
    const QStringList candidates = {
        executableDir + QStringLiteral("/") + manualFileName,
        executableDir + QStringLiteral("/../docs/") + manualFileName,
        executableDir + QStringLiteral("/../../docs/") + manualFileName,
        executableDir + QStringLiteral("/../share/doc/orvanta-desktop/") + manualFileName,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return QString();
}

void MainWindow::openUserManual()
{
    const QString local = userManualPath(QCoreApplication::applicationDirPath());
    const QUrl url = local.isEmpty() ? QUrl(manualDownloadUrl) : QUrl::fromLocalFile(local);
    Prompt::openUrl(url);
}

void MainWindow::installAppShortcuts()
{
    QString message;
    const bool registered = DesktopIntegration::registerInOs(&message);
    refreshPage(10);
    if (registered)
        Prompt::information(this, QStringLiteral("App Shortcuts"), message);
    else
        Prompt::warning(this, QStringLiteral("App Shortcuts"), message);
}

void MainWindow::openInstitutionalSetupWizard()
{
    if (!maySeeSchoolConfiguration()) {
        showAccessRestricted(DatabaseManager::instance().currentUser().role);
        return;
    }
    if (hooks().runSetupWizard && hooks().runSetupWizard(this)) {
        retranslateUi();
        refreshAllPages();
    }
}

void MainWindow::openSchoolRegistrationDialog()
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    if (!maySeeSchoolConfiguration()) {
        showAccessRestricted(user.role);
        return;
    }

    // A school in use is registered again, or its profile updated, by its
    // signed-in Principal alone (the database refuses anyone else); the
    // others learn it before they fill in the form.
    const bool schoolInUse = db.hasUsers();
    const bool principal = RoleAccess::isPrincipalRole(user.role);
    if (schoolInUse && !principal) {
        Prompt::warning(this, QStringLiteral("Register / Update School Profile"),
            QStringLiteral("Only the signed-in Principal can update the school profile or register the "
                           "school again."));
        return;
    }

    // Registering afresh deletes every record and account; the Principal
    // chooses, and the destructive choice looks it and is not the default.
    bool wipe = !schoolInUse;
    if (schoolInUse) {
        PromptRequest question;
        question.parent = this;
        question.title = QStringLiteral("Register / Update School Profile");
        question.text
            = QStringLiteral("This school already has user accounts and records.\n\n"
                             "Erase Everything: delete every record and account and register the "
                             "school afresh.\n"
                             "Update Profile: keep all records and update the school profile only.");
        question.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        question.defaultButton = QMessageBox::No;
        question.destructiveButton = QMessageBox::Yes;
        question.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Erase Everything")},
            {QMessageBox::No, QStringLiteral("Update Profile")}};
        const QMessageBox::StandardButton answer = Prompt::ask(question);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        wipe = answer == QMessageBox::Yes;
    }

    {
        SchoolRegistrationDialog dialog(schoolInUse && !wipe ? SchoolRegistrationDialog::Mode::UpdateProfile
                                                             : SchoolRegistrationDialog::Mode::NewSchool,
            this);
        dialog.setClearExistingRecords(wipe);
        dialog.setWipeConfirmedByPrincipal(wipe && schoolInUse);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // A registration afresh signs its administrator in, who may not be the
    // user the window was showing.
    applyRoleAccess();
    retranslateUi();
    refreshAllPages();
}

} // namespace orvanta
