// Not a timing: writes, for a person to look at, what the window shows of
// its lines and boxes that appear only while something happens, inside the
// real main window (sidebar, header, status bar) on the large-school
// fixture, at 1366 x 768 and 1024 x 600, light and dark, signed in as each
// role that may see it: the status bar's message and the batch line of
// messages to guardians (also over a tall box at 1024 x 600), the
// broadcast's progress box and its question at
// quitting, the restore's questions and result (from Settings and from the
// Backup page), the sickbay's parent-alert column and its tip, the fee
// figures of the overview and the academic summary by role, the device
// scan under way, the portal dialog's one-time code and the school
// profile's refused user name. Dialogs and boxes are grabbed as widgets of
// their own. `credit` shows the school with more paid than billed;
// `portal` serves the phone portal on 127.0.0.1 until killed, for a
// browser to shoot.
//   build/bench/bench_featureshots <folder> [window|credit|portal] [role ...]
#include "app/CompanionPortalDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"
#include "support/SilentTcpPeer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_folder;
// The name the next boxes are saved under, and how many were saved.
QString g_scene;
int g_written = 0;
// What a question is answered (by its title); No when not named.
QHash<QString, QMessageBox::StandardButton> g_answers;
QString g_backupPath;
// Only the fee figures (the school in credit): the overview and the summary.
bool g_feesOnly = false;
const QString kBackupPassword = QStringLiteral("Grab#2026");

void settle(int ms = 300)
{
    QCoreApplication::processEvents();
    bench::settleDeletions();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QString fileName(const QString &what)
{
    QString name = what;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    return QStringLiteral("%1/%2.png").arg(g_folder, name);
}

void save(QWidget *widget, const QString &what)
{
    if (widget && widget->grab().save(fileName(what)))
        ++g_written;
    else
        std::fprintf(stderr, "not written: %s\n", qPrintable(what));
}

// Every box is shown as the program would show it, grabbed, then answered.
PromptAnswer grabAndAnswer(const PromptRequest &request)
{
    static int box = 0;
    const QString what = QStringLiteral("%1_box%2_%3").arg(g_scene).arg(++box).arg(request.title);
    switch (request.kind) {
    case PromptKind::Information:
    case PromptKind::Warning:
    case PromptKind::Critical:
    case PromptKind::Question: {
        QMessageBox *shown = request.destructiveButton != QMessageBox::NoButton
            ? Prompt::questionBox(request)
            : Prompt::messageBoxFor(request);
        shown->show();
        settle(120);
        save(shown, what);
        delete shown;
        std::printf("  box \"%s\": %s\n", qPrintable(request.title), qPrintable(request.text.left(160)));
        if (request.kind == PromptKind::Question)
            return PromptAnswer::pressed(g_answers.value(request.title, QMessageBox::No));
        return PromptAnswer::pressed(QMessageBox::Ok);
    }
    case PromptKind::OpenFile:
        return PromptAnswer::chosen(g_backupPath);
    case PromptKind::Text:
        return PromptAnswer::chosen(kBackupPassword);
    case PromptKind::Dialog:
        if (request.dialog) {
            request.dialog->show();
            settle(200);
            save(request.dialog, what);
        }
        return PromptAnswer::cancelled();
    default:
        return PromptAnswer::cancelled();
    }
}

QString userNameOfRole(const QString &role)
{
    const QString lower = role.toLower();
    return lower == QLatin1String("teacher") ? QStringLiteral("teacher1") : lower;
}

QString themeName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A modal dialog the code under it runs by itself (exec): acted on once it
// stands.
void whenModal(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(300, qApp, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && qobject_cast<QDialog *>(top))
                    modal = top;
            }
        }
        if (modal)
            act(modal);
    });
}

// The sickbay's three kinds of parent alert, for the column and its tip.
void addSickbayVisits()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StudentRecord> learners = db.students();
    const char *symptoms[]
        = {"Headache and mild fever", "Sprained ankle at games", "Stomach ache after lunch"};
    for (int k = 0; k < 3 && k < learners.size(); ++k) {
        SickbayVisitRecord visit;
        visit.studentId = learners.at(k).id;
        visit.visitDate = QStringLiteral("2026-03-1%1 10:1%1").arg(k);
        visit.symptoms = QString::fromLatin1(symptoms[k]);
        visit.diagnosis = QStringLiteral("Observed");
        visit.treatmentGiven = QStringLiteral("Paracetamol 500 mg, rest");
        visit.referredHospital = k == 1;
        visit.recordedBy = QStringLiteral("Njeri Nyambura");
        int id = 0;
        QString error;
        if (!db.recordSickbayVisit(visit, &error, &id)) {
            std::fprintf(stderr, "sickbay visit: %s\n", qPrintable(error));
            continue;
        }
        if (k == 0)
            (void)db.markSickbayVisitNoticeUnconfirmed(id);
        else if (k == 1)
            (void)db.markSickbayVisitNotified(id);
    }
}

// Two batches under way as the line shows them: one counting, one starting.
struct LineBatches
{
    quint64 reminders = 0;
    quint64 slips = 0;
    void add()
    {
        auto &registry = GuardianMessages::BatchesUnderWay::instance();
        reminders = registry.add(QStringLiteral("Fee Reminders"),
            [this] { GuardianMessages::BatchesUnderWay::instance().markStopping(reminders); });
        registry.moved(reminders, 37, 412);
        slips = registry.add(QStringLiteral("Result Slips"), [] {});
    }
    void remove()
    {
        GuardianMessages::BatchesUnderWay::instance().remove(reminders);
        GuardianMessages::BatchesUnderWay::instance().remove(slips);
    }
};

QTabWidget *tabsOf(QWidget *page)
{
    return page ? page->findChild<QTabWidget *>() : nullptr;
}

bool openTabNamed(QWidget *page, const QString &words)
{
    QTabWidget *tabs = tabsOf(page);
    if (!tabs)
        return false;
    for (int t = 0; t < tabs->count(); ++t) {
        if (tabs->tabText(t).contains(words)) {
            tabs->setCurrentIndex(t);
            return true;
        }
    }
    return false;
}

// The tip of the sickbay's alert cell, as a pointer resting on it shows it.
void grabAlertTip(MainWindow &window, const QString &base)
{
    auto *table = window.pageWidget(16)->findChild<QTableWidget *>(QStringLiteral("sickbayTable"));
    if (!table || table->rowCount() == 0)
        return;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *cell = table->item(r, 7);
        if (!cell || !cell->text().contains(QLatin1String("not confirmed")))
            continue;
        const QRect rect = table->visualItemRect(cell);
        const QPoint at = table->viewport()->mapToGlobal(rect.center());
        QToolTip::showText(at, cell->toolTip(), table->viewport());
        settle(150);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("QTipLabel"))
                save(top, base + QStringLiteral("_alerttip"));
        }
        QToolTip::hideText();
        std::printf("  alert column %d px for \"%s\"; tip: %s\n", table->columnWidth(7),
            qPrintable(cell->text()), qPrintable(cell->toolTip()));
        return;
    }
}

// The broadcast's progress box and Stop, from a batch that counts without
// sending, and the question quitting asks meanwhile.
void grabBatchBox(MainWindow &window, const QString &base)
{
    auto stopAt = std::make_shared<std::atomic_bool>(false);
    bool ended = false;
    GuardianMessages::sendBatch(
        &window, nullptr,
        {QStringLiteral("Fee Reminders"), QStringLiteral("Sending fee reminders..."),
            QStringLiteral("feeReminderProgress")},
        [stopAt](CommunicationGatewayManager &, const GuardianMessages::BatchProgress &progress) {
            for (int done = 0; done <= 412 && !stopAt->load(); ++done) {
                if (!progress(std::min(done, 37), 412))
                    break;
                QThread::msleep(20);
            }
            while (!stopAt->load())
                QThread::msleep(20);
        },
        [&ended](bool, bool) { ended = true; });
    settle(1400);
    QProgressDialog *box = window.findChild<QProgressDialog *>(QStringLiteral("feeReminderProgress"));
    if (box) {
        save(box, base + QStringLiteral("_progress"));
        save(&window, base + QStringLiteral("_progress_window"));
        g_scene = base + QStringLiteral("_quit");
        (void)GuardianMessages::askBeforeCuttingBatches(&window, QStringLiteral("quit"),
            QStringLiteral("where each was cut is written in the activity log."));
        if (auto *stop = box->findChild<QPushButton *>())
            stop->click();
        settle(300);
        save(box, base + QStringLiteral("_progress_stopping"));
        save(&window, base + QStringLiteral("_progress_stopping_window"));
    }
    stopAt->store(true);
    QElapsedTimer waited;
    waited.start();
    while (!ended && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle(200);
}

void grabPortalDialog(MainWindow &window, const QString &base, bool head)
{
    whenModal([base, head](QWidget *dialog) {
        if (head) {
            if (auto *account = dialog->findChild<QLineEdit *>(QStringLiteral("portalEnrolmentAccountEdit")))
                account->setText(QStringLiteral("teacher1"));
            if (auto *enrol = dialog->findChild<QPushButton *>(QStringLiteral("portalEnrolmentButton")))
                enrol->click();
        }
        settle(150);
        save(dialog, base + QStringLiteral("_portaldialog"));
        if (auto *done = dialog->findChild<QPushButton *>(QStringLiteral("portalDoneButton")))
            done->click();
    });
    showCompanionPortalDialog(&window);
}

void grabRegistration(MainWindow &window, const QString &base)
{
    SchoolRegistrationDialog dialog(SchoolRegistrationDialog::Mode::UpdateProfile, &window);
    dialog.show();
    settle(200);
    if (auto *user = dialog.findChild<QLineEdit *>(QStringLiteral("adminUsernameEdit")))
        user->setText(QStringLiteral("bursar"));
    for (const char *name : {"passwordEdit", "confirmPasswordEdit"}) {
        if (auto *edit = dialog.findChild<QLineEdit *>(QLatin1String(name)))
            edit->setText(QStringLiteral("Secret#2026x"));
    }
    g_scene = base + QStringLiteral("_signup");
    if (auto *button = dialog.findChild<QPushButton *>(QStringLiteral("registerButton")))
        button->click();
    settle(200);
    save(&dialog, base + QStringLiteral("_signup"));
    dialog.hide();
}

void grabRestores(MainWindow &window, const QString &base, const QString &otherSchoolBackup)
{
    // Settings' road, answered Yes: question, password, result.
    g_answers = {{QStringLiteral("Confirm School Restore"), QMessageBox::Yes}};
    if (window.switchToPage(10)) {
        settle();
        g_scene = base + QStringLiteral("_restore_settings");
        if (auto *button
            = window.pageWidget(10)->findChild<QPushButton *>(QStringLiteral("restoreBackupButton")))
            button->click();
        settle(600);
    }
    // The Backup page's road, for another school's backup: its question,
    // answered No.
    g_answers.clear();
    const QString own = g_backupPath;
    g_backupPath = otherSchoolBackup;
    if (window.switchToPage(15)) {
        settle();
        g_scene = base + QStringLiteral("_restore_backuppage");
        if (auto *button = window.pageWidget(15)->findChild<QPushButton *>(QStringLiteral("restoreButton")))
            button->click();
        settle(300);
    }
    g_backupPath = own;
}

// The window as the user sees it with a box open over it: the window, the
// box and the line over the box, each drawn where it stands on the screen.
void saveWithTopWindows(MainWindow &window, const QList<QWidget *> &tops, const QString &what)
{
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    for (QWidget *top : tops) {
        if (top && top->isVisible())
            painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    }
    painter.end();
    if (shot.save(fileName(what)))
        ++g_written;
    else
        std::fprintf(stderr, "not written: %s\n", qPrintable(what));
}

// A tall box (a page's form reaching over the status bar at 1024 x 600)
// open while batches go out: the line over the box stands clear of the
// box's own buttons.
void grabLineOverTallBox(MainWindow &window, const QString &base)
{
    QDialog box(&window);
    box.setWindowTitle(QStringLiteral("Batch Invoice Grade / Class"));
    box.resize(520, window.height() - 10);
    auto *layout = new QVBoxLayout(&box);
    auto *words = new QLabel(QStringLiteral("A tall form whose buttons stand at its foot, over the status bar."), &box);
    words->setWordWrap(true);
    layout->addWidget(words);
    layout->addStretch(1);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box));
    LineBatches batches;
    batches.add();
    QTimer::singleShot(0, &box, [&] {
        settle(400);
        QWidget *over = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("batchLineOverBox") && top->isVisible())
                over = top;
        }
        if (!over)
            std::fprintf(stderr, "no line over the tall box\n");
        saveWithTopWindows(window, {&box, over}, base + QStringLiteral("_line_over_tall_box"));
        if (over) {
            std::printf("  tall box at %d,%d %dx%d; line over it at %d,%d %dx%d\n", box.x(), box.y(), box.width(),
                box.height(), over->x(), over->y(), over->width(), over->height());
        }
        box.reject();
    });
    box.exec();
    batches.remove();
    settle(100);
}

int shootRole(QApplication &app, const QString &role, const QString &otherSchoolBackup)
{
    const int before = g_written;
    const QString roleName = role.toLower();
    MainWindow window;
    window.show();
    settle();
    const bool head = roleName == QLatin1String("principal") || roleName == QLatin1String("administrator");
    for (const bool dark : {false, true}) {
        if (dark != window.isDarkTheme())
            window.toggleDarkLightMode();
        for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
            window.resize(size);
            settle();
            const QString base = QStringLiteral("%1_%2_%3").arg(roleName, themeName(dark)).arg(size.width());
            // The overview, its fee cards as the role may see them.
            if (window.switchToPage(0)) {
                settle();
                save(&window, base + QStringLiteral("_overview"));
            }
            if (!g_feesOnly && window.switchToPage(0)) {
                // The status bar's message beside two batches under way.
                LineBatches batches;
                batches.add();
                window.statusBar()->showMessage(
                    QStringLiteral(
                        "Sickbay SMS to guardian of Achieng Otieno: SMS not confirmed \u2014 may have "
                        "been delivered"),
                    60000);
                settle(200);
                save(&window, base + QStringLiteral("_statusline"));
                GuardianMessages::BatchesUnderWay::instance().stop(batches.reminders);
                settle(100);
                save(&window, base + QStringLiteral("_statusline_stopping"));
                batches.remove();
                window.statusBar()->clearMessage();
                settle(100);
            }
            if (window.canAccessPage(13, role) && window.switchToPage(13)) {
                settle();
                save(&window, base + QStringLiteral("_academicsummary"));
            }
            if (g_feesOnly)
                continue;
            if (window.canAccessPage(16, role) && window.switchToPage(16)) {
                if (openTabNamed(window.pageWidget(16), QStringLiteral("Sickbay"))) {
                    settle();
                    save(&window, base + QStringLiteral("_sickbay"));
                    grabAlertTip(window, base);
                }
            }
            if (window.canAccessPage(9, role) && window.switchToPage(9)) {
                settle(600);
                save(&window, base + QStringLiteral("_hardware_scan"));
                if (auto *stop
                    = window.pageWidget(9)->findChild<QPushButton *>(QStringLiteral("stopScanButton"));
                    stop && stop->isVisible()) {
                    stop->click();
                    settle(60);
                    save(&window, base + QStringLiteral("_hardware_scanstopping"));
                }
                settle(1500);
            }
            if (!g_feesOnly && size.width() == 1024 && head)
                grabLineOverTallBox(window, base);
            // Boxes and dialogs look the same at both sizes: once a theme.
            if (size.width() != 1366)
                continue;
            g_scene = base;
            grabPortalDialog(window, base, head);
            settle(200);
            if (RoleAccess::canManageFees(role) && window.switchToPage(3)) {
                settle();
                FeeNoticesDialog notices(&window);
                notices.show();
                settle(300);
                save(&notices, base + QStringLiteral("_feenotices"));
                notices.hide();
                grabBatchBox(window, base);
            }
            if (window.canAccessPage(15, role)) {
                if (!head && window.switchToPage(15)) {
                    settle();
                    g_scene = base + QStringLiteral("_restore_refused");
                    if (auto *button
                        = window.pageWidget(15)->findChild<QPushButton *>(QStringLiteral("restoreButton")))
                        button->click();
                    settle(200);
                }
            }
            if (roleName == QLatin1String("principal"))
                grabRegistration(window, base);
        }
    }
    // A restore signs everybody out of the file it replaced: its window asks
    // for a sign-in, which is grabbed and cancelled; a fresh window for each
    // theme.
    if (head) {
        for (const bool dark : {false, true}) {
            MainWindow restoring;
            restoring.show();
            if (dark != restoring.isDarkTheme())
                restoring.toggleDarkLightMode();
            restoring.resize(1366, 768);
            settle();
            const QString base = QStringLiteral("%1_%2_1366").arg(roleName, themeName(dark));
            QTimer signIn;
            QObject::connect(&signIn, &QTimer::timeout, [base] {
                QWidget *modal = QApplication::activeModalWidget();
                if (modal && modal->inherits("orvanta::LoginDialog")) {
                    save(modal, base + QStringLiteral("_restore_signin"));
                    static_cast<QDialog *>(modal)->reject();
                }
            });
            signIn.start(300);
            grabRestores(restoring, base, otherSchoolBackup);
            signIn.stop();
            DatabaseManager::instance().setCurrentUser(
                DatabaseManager::instance().userAccount(userNameOfRole(role)));
            settle();
        }
    }
    AppTheme::applyLightTheme(app);
    return g_written - before;
}

// The school holds more paid than billed: the pending fees card says credit.
bool makeCredit()
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    return q.exec(
        QStringLiteral("UPDATE fee_transactions SET amount = amount * 0.25 WHERE tx_type = 'INVOICE'"));
}

// The phone portal served on 127.0.0.1 for a browser to shoot; the matron
// signs in with the first sign-in password and must change it.
int servePortal()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString first = db.defaultTeacherPassword();
    if (!db.changePassword(QStringLiteral("matron"), first)
        || !db.changePassword(QStringLiteral("principal"), QStringLiteral("Grab#Principal26"))) {
        std::fprintf(stderr, "passwords not set\n");
        return 1;
    }
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    if (!q.exec(QStringLiteral("UPDATE users SET must_change_password = 1 WHERE username = 'matron'"))) {
        std::fprintf(stderr, "matron not held\n");
        return 1;
    }
    SchoolLanServer *server = SchoolLanServer::instance();
    if (!server->start(0)) {
        std::fprintf(stderr, "portal did not start\n");
        return 1;
    }
    const QString enrolment = server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("principal"));
    std::printf("port %d first %s code %s enrolment %s\n", int(server->serverPort()), qPrintable(first),
        qPrintable(server->pairingToken()), qPrintable(enrolment));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    // A part of a grab, enlarged, to look at closely:
    //   bench_featureshots crop <in.png> <x> <y> <w> <h> <scale> <out.png>
    if (argc == 9 && QLatin1String(argv[1]) == QLatin1String("crop")) {
        const QImage part = QImage(QString::fromLocal8Bit(argv[2]))
                                .copy(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        const int scale = atoi(argv[7]);
        return part.scaled(part.size() * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                   .save(QString::fromLocal8Bit(argv[8]))
            ? 0
            : 1;
    }
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("feature-shots");
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("window");
    QStringList roles;
    for (int i = 3; i < argc; ++i)
        roles << QString::fromLocal8Bit(argv[i]);
    if (roles.isEmpty()) {
        roles = {QStringLiteral("Principal"), QStringLiteral("Administrator"), QStringLiteral("Bursar"),
            QStringLiteral("Teacher"), QStringLiteral("Matron"), QStringLiteral("Secretary"),
            QStringLiteral("Librarian"), QStringLiteral("Storekeeper")};
    }

    Clock::setFixed(QDateTime(QDate(2026, 3, 11), QTime(9, 30)));
    QString error;
    const QString school = bench::largeSchoolDatabase(bench::LargeSchoolSize(), &error);
    if (school.isEmpty() || !bench::openSchool(school)) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        bench::removeDatabaseCopy(school);
        return 1;
    }
    QDir().mkpath(g_folder);
    DatabaseManager &db = DatabaseManager::instance();
    db.setCurrentUser(db.userAccount(QStringLiteral("principal")));
    if (mode == QLatin1String("portal"))
        return servePortal();

    // A device scan of a /24 where nothing answers: every endpoint is
    // dialled at a silent peer on loopback, so the scan stands for seconds.
    test::SilentTcpPeer silent;
    if (!silent.open())
        std::fprintf(stderr, "no silent peer: the scan ends at once\n");
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setProbeAddressMap([&silent](const TcpEndpoint &) {
        return TcpEndpoint{silent.host(), silent.port()};
    });
    QStringList hosts;
    for (int i = 1; i <= 254; ++i)
        hosts.append(QStringLiteral("127.0.217.%1").arg(i));
    discovery->setLanHosts(hosts);

    // Before the backups: every school restored keeps them.
    addSickbayVisits();
    QTemporaryDir backups;
    g_backupPath = backups.filePath(QStringLiteral("school.orvbackup"));
    const QString otherSchool = backups.filePath(QStringLiteral("other.orvbackup"));
    QString name = db.setting(QStringLiteral("school_name")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Kilimani Hills Secondary School");
    if (!db.setSetting(QStringLiteral("school_name"), name)
        || !db.createEncryptedBackup(g_backupPath, kBackupPassword, &error)
        || !db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza Hills Academy"))
        || !db.createEncryptedBackup(otherSchool, kBackupPassword, &error)
        || !db.setSetting(QStringLiteral("school_name"), name))
        std::fprintf(stderr, "backups: %s\n", qPrintable(error));
    g_feesOnly = mode == QLatin1String("credit");
    if (g_feesOnly && !makeCredit())
        std::fprintf(stderr, "the credit was not made\n");

    Prompt::setResponder(grabAndAnswer);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow::hooks().runSetupWizard = [](QWidget *) { return false; };

    int status = 0;
    for (const QString &role : std::as_const(roles)) {
        const UserAccount user = db.userAccount(userNameOfRole(role));
        if (user.id <= 0) {
            std::fprintf(stderr, "the fixture has no account for the role %s\n", qPrintable(role));
            status = 1;
            continue;
        }
        db.setCurrentUser(user);
        std::printf("%s:\n", qPrintable(user.role));
        const int written = shootRole(app, user.role, otherSchool);
        std::printf("%s: %d images\n", qPrintable(user.role), written);
        std::fflush(stdout);
    }
    discovery->setProbeAddressMap({});
    MainWindow::resetHooks();
    bench::removeDatabaseCopy(school);
    return status;
}
