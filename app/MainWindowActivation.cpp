#include "app/MainWindow.h"

#include "core/curriculum/LocalizationManager.h"

#include "app/MainWindowPages.h"
#include "app/RoleAccess.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/TableActivity.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/PageReload.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>

namespace orvanta {

namespace {

// A link or file handed over acts for the school and user it came to:
// opened for another (a restore, a sign-out between), it would open a form
// nobody asked for.
const ActionSteps::Member kHandedOver(
    "window.handedOver", ActionSteps::Member::HeldFor::SchoolAndUser, "A link or file handed over");
const ActionSteps::Member kSetupCheckAfterQuestion(
    "window.setupCheckAfterQuestion", ActionSteps::Member::HeldFor::WhatStandsThen, "The setup check");
// Another desk's change is read as it stands when the gate opens.
const ActionSteps::Member kFollowOtherDesks("window.followOtherDesks",
    ActionSteps::Member::HeldFor::WhatStandsThen, "The re-read after another desk's change");

} // namespace

namespace {

const QString scheme = QStringLiteral("orvanta://");

struct LinkTarget
{
    QString text;
    int page;
};

// Searched in this order; the first text the link contains decides.
const QList<LinkTarget> &linkTargets()
{
    static const QList<LinkTarget> targets = {
        {QStringLiteral("students/new"), 1},
        {QStringLiteral("finance/payment"), 3},
        {QStringLiteral("attendance"), 5},
        {QStringLiteral("studio"), 4},
        {QStringLiteral("backup"), 15},
    };
    return targets;
}

} // namespace

void MainWindow::handleExternalActivation(const QString &payload)
{
    // Brought forward at once, with a question or modal box that stands on
    // top of it: the window never rises over an open question.
    if (isMinimized() || isHidden())
        showNormal();
    raise();
    activateWindow();
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    if (payload.isEmpty() || payload == QLatin1String("ACTIVATE"))
        return;
    actOnHandedOver(payload, ActionSteps::arrivalNow());
}

void MainWindow::actOnHandedOver(const QString &payload, const ActionSteps::Arrival &arrival)
{
    // A file or link handed over while the school is being replaced would
    // open a page on a school half closed: it waits until one stands.
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(this, [this, payload, arrival] { actOnHandedOver(payload, arrival); });
        return;
    }
    // One handed over while a question or a modal box is open would switch
    // the page under it and open forms over it (a restore's question would
    // then restore another file than the one shown): it waits for the
    // answer, and acts after the code that asked has acted on it.
    if (Prompt::isOpen() || QApplication::activeModalWidget()) {
        Prompt::watchAnswers([window = QPointer<MainWindow>(this), payload, arrival] {
            if (!window)
                return false;
            if (Prompt::isOpen() || QApplication::activeModalWidget())
                return true;
            QTimer::singleShot(0, window, [window, payload, arrival] {
                if (window)
                    window->actOnHandedOver(payload, arrival);
            });
            return false;
        });
        return;
    }
    // One handed over while another action's steps run (an import's open
    // transaction) would open a form whose save lands in that transaction
    // and is undone with it: it waits at the gate for the action's end. The
    // gate drops it with word when another school or user stands by then.
    ActionSteps::whenIdle(kHandedOver, this, arrival, [this, payload](const ActionSteps::Arrival &held) {
        // A question or a replacement begun meanwhile is waited for again.
        if (SchoolReplacement::inProgress() || Prompt::isOpen() || QApplication::activeModalWidget()) {
            actOnHandedOver(payload, held);
            return;
        }
        openHandedOver(payload);
    });
}

void MainWindow::openHandedOver(const QString &payload)
{
    if (!payload.startsWith(scheme, Qt::CaseInsensitive)) {
        const bool knownFile = payload.endsWith(QLatin1String(".orvbackup"), Qt::CaseInsensitive)
            || payload.endsWith(QLatin1String(".orvclose"), Qt::CaseInsensitive);
        if (knownFile && QFileInfo(payload).isFile() && switchToPage(15))
            openExternalFile(payload);
        return;
    }

    for (const LinkTarget &target : linkTargets()) {
        if (!payload.contains(target.text, Qt::CaseInsensitive))
            continue;
        // A link opens its follow-up only for a user who may open the page
        // (and, for the admission form, enrol learners): a link is no way
        // around the role access.
        if (!switchToPage(target.page))
            return;
        if (target.page == 1) {
            if (RoleAccess::canEnrollLearners(DatabaseManager::instance().currentUser().role))
                pages->openStudentDialog();
        } else if (target.page == 3) {
            pages->recordFeePayment();
        }
        return;
    }
}

void MainWindow::openExternalFile(const QString &path)
{
    // A closing package is asked about by the page that applies it, once it
    // has been read and what it does can be named: a double-click on a file
    // is no consent to that.
    pages->openExternalFile(path);
}

void MainWindow::openNewStudentDialog()
{
    if (!switchToPage(1))
        return;
    if (RoleAccess::canEnrollLearners(DatabaseManager::instance().currentUser().role))
        pages->openStudentDialog();
}

void MainWindow::openFeePaymentDialog()
{
    if (switchToPage(3))
        pages->recordFeePayment();
}

void MainWindow::refreshPage(int index)
{
    // A school closed for damage is asked nothing: the page loads again
    // once a school is open.
    if (!DatabaseManager::instance().isOpen()) {
        if (index >= 0 && index < pageLoads.size())
            pageLoads[index].stale = true;
        return;
    }
    // Never under the page's own question: the reload waits for the answer
    // and then loads the page if it is still the one shown.
    QWidget *page = pageWidget(index);
    if (PageReload::waitForAnswer(page, this, [this, index, held = QPointer<QWidget>(page)] {
            if (held && pageWidget(index) == held && currentPageIndex() == index)
                refreshPage(index);
        })) {
        if (index >= 0 && index < pageLoads.size())
            pageLoads[index].stale = true;
        return;
    }
    const int shown = currentPageIndex();
    followReadsOf(index);
    {
        // What the user chose on the page stands after its reload, by each
        // record's own key, or nothing is chosen where the record is gone.
        KeptChoice kept(page);
        const PageLoadReads reads(*this, index);
        pages->refresh(index);
    }
    markPageLoaded(index);
    if (index != shown)
        followReadsOf(shown);
}

void MainWindow::refreshAllPages()
{
    // Reloading seventeen pages of a large school takes seconds; the hidden
    // ones reload when next shown.
    markAllPagesStale();
    refreshPage(currentPageIndex());
}

void MainWindow::markAllPagesStale()
{
    for (PageLoad &load : pageLoads)
        load.stale = true;
}

QString MainWindow::nameWithRole(const QString &name, const QString &role)
{
    const QString trimmedRole = role.trimmed();
    if (trimmedRole.isEmpty())
        return name;
    // Any bracketed part of the name that holds the role says it already.
    for (qsizetype open = name.indexOf(QLatin1Char('(')); open >= 0;
         open = name.indexOf(QLatin1Char('('), open + 1)) {
        const qsizetype close = name.indexOf(QLatin1Char(')'), open);
        if (close < 0)
            break;
        if (name.mid(open + 1, close - open - 1).contains(trimmedRole, Qt::CaseInsensitive))
            return name;
    }
    return QStringLiteral("%1 (%2)").arg(name, role);
}

QString MainWindow::sessionText() const
{
    const UserAccount user = DatabaseManager::instance().currentUser();
    const QString text = user.username.isEmpty() && user.fullName.isEmpty()
        ? QStringLiteral("  Not signed in")
        : QStringLiteral("  Signed in: %1").arg(nameWithRole(user.fullName, user.role));
    return text;
}

QString MainWindow::portalText() const
{
    const QString portal = hooks().portalUrl ? hooks().portalUrl() : QString();
    // Without a companion portal there is no address to name.
    return portal.isEmpty() ? QString() : QStringLiteral("Portal: %1").arg(portal);
}

void MainWindow::updateResourceTelemetry()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A school closed for damage is asked nothing; the line keeps what it
    // said until another school opens.
    if (!db.isOpen())
        return;
    // The status line is the window's own, not the page's under it.
    const TableActivity::Elsewhere elsewhere(TableActivity::instance());
    signOutChangedAccount();
    const QString school = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    const QString campus = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));
    const QString year = db.currentAcademicYear();
    const QString term = db.currentTerm();

    const UserAccount user = db.currentUser();
    QStringList curricula;
    const QList<CurriculumDefinition> active = CurriculumCatalog::instance().activeCurricula();
    for (const CurriculumDefinition &curriculum : active) {
        if (!curriculum.shortName.isEmpty())
            curricula << curriculum.shortName;
    }
    const QString curriculaText
        = curricula.isEmpty() ? QStringLiteral("Standard") : curricula.join(QStringLiteral(" + "));
    const QString userText = user.fullName.isEmpty()
        ? (user.username.isEmpty() ? QStringLiteral("Not signed in") : user.username)
        : user.fullName;

    if (statusContextLabel) {
        const QString text = QStringLiteral("%1 (%2)   •   %3 — %4   •   Curricula: %5   •   %6  ")
                                 .arg(school, campus, year, term, curriculaText, userText);
        statusContextLabel->setText(text);
        statusContextLabel->setToolTip(text.trimmed());
    }

    if (sandboxBadge) {
        if (db.isSandboxActive()) {
            // The whole label where the header has the room (fitHeader
            // shortens it otherwise), and always whole as the tip.
            sandboxText = QStringLiteral("Sandbox: %1").arg(db.sandboxLabel());
            sandboxBadge->setToolTip(sandboxText);
            sandboxBadge->show();
        } else {
            sandboxText.clear();
            sandboxBadge->hide();
        }
    }
    if (nextLessonChip) {
        // The signed-in user's own next lesson, found through the account's
        // staff link: a user with no lessons of her own sees nobody else's.
        const TeacherLessonStatus own = SmartTimetableEngine::instance().teacherLessonStatus(0);
        if (own.teacherId <= 0 || !own.hasLesson) {
            nextLessonChip->setText(
                QStringLiteral("%1  No upcoming classes scheduled").arg(AppTheme::iconGlyph(0xF0F3)));
        } else {
            nextLessonChip->setText(
                QStringLiteral("%1  Next: %2 \u00B7 %3 (%4)")
                    .arg(AppTheme::iconGlyph(0xF0F3), own.nextSubject, own.nextGrade, own.nextSlot));
        }
        nextLessonChip->setToolTip(nextLessonChip->text());
    }
    fitHeader();
}

void MainWindow::showMobileQrPortalDialog()
{
    if (hooks().showCompanionPortal)
        hooks().showCompanionPortal(this);
}

void MainWindow::notify(const QString &title, const QString &text, int durationMs)
{
    if (trayIcon) {
        trayIcon->showMessage(title, text, QSystemTrayIcon::Information, durationMs);
        return;
    }
    statusBar()->showMessage(QStringLiteral("%1: %2").arg(title, text), durationMs);
}

void MainWindow::notifyBiometricPunch(const BiometricPunchLogRecord &record)
{
    if (!record.attendanceAction.startsWith(QLatin1String("CORRECTED_")))
        return;
    // A terminal sync may correct hundreds of marks, a few at a time: a
    // notice for each would flood the desktop and hold the window between
    // its steps. Its summary, which counts them, is told once it ends.
    if (BiometricDeviceManager::instance()->isTerminalSyncRunning()) {
        ++correctionsDuringSync;
        return;
    }
    notify(QStringLiteral("Biometric Attendance Update"),
        QStringLiteral("%1 (%2): %3").arg(record.mappedName, record.mappedCode, record.notes), 4000);
}

void MainWindow::followOtherDesks()
{
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return;
    // Another program put another file in the school's place (a copy
    // moved over it, a sync tool): this window's connection still writes
    // the file it opened, which no other desk reads any longer, and no
    // commit of theirs reaches it. Said once, until the name leads back.
    const bool replaced = !db.nameLeadsElsewhere().isEmpty();
    if (replaced != schoolFileReplacedTold) {
        schoolFileReplacedTold = replaced;
        if (replaced) {
            const QString text = QStringLiteral(
                "The school's file %1 was replaced by another program since this window opened it: what "
                "is saved here now goes to the old file, which no other desk reads. Close the program "
                "and start it again.")
                                     .arg(QDir::toNativeSeparators(db.dbPath()));
            if (trayIcon)
                notify(QStringLiteral("School File Replaced"), text, 0);
            statusBar()->showMessage(text);
        }
    }
    if (replaced)
        return;
    const quint64 seen = TableActivity::instance().othersCommitsSeen();
    if (seen == otherDeskCommits)
        return;
    otherDeskCommits = seen;
    // Read at the action gate, as the page's reload is: a tick inside an
    // action's open transaction (a question asked in it) would read what
    // that action wrote and may yet undo, and the window would keep showing
    // it after the undo, for nothing moves data_version again.
    if (otherDeskFollowPending)
        return;
    otherDeskFollowPending = true;
    ActionSteps::whenIdle(
        kFollowOtherDesks, this,
        [this] {
            otherDeskFollowPending = false;
            if (!DatabaseManager::instance().isOpen())
                return;
            // The language is held by the window's texts: read again, and the
            // texts follow it (the title and the school's name with them).
            LocalizationManager *localization = LocalizationManager::instance();
            const QString language = localization->languageCode();
            {
                const TableActivity::Elsewhere elsewhere(TableActivity::instance());
                localization->loadFromSettings();
            }
            if (localization->languageCode() != language)
                emit localization->languageChanged(localization->languageCode());
            else
                retranslateUi();
            // The page shown, as after a phone's change: once the burst is over,
            // never inside another action's transaction, keeping the user's
            // choices.
            if (!lanRefreshTimer->isActive())
                lanRefreshTimer->start();
            statusBar()->showMessage(
                QStringLiteral("Another desk changed the school; this window shows what stands now."), 5000);
        },
        [this] { otherDeskFollowPending = false; });
}

void MainWindow::notifyLanAction(const QString &description)
{
    // A phone taking a class's roll-call sends one request per learner;
    // reloading all seventeen pages for each would hold the desktop.
    if (!lanRefreshTimer->isActive())
        lanRefreshTimer->start();
    notify(QStringLiteral("Staff Companion Portal Update"), description, 3500);
}

void MainWindow::checkFirstRunSetupOnceNothingAsks()
{
    if (!Prompt::isOpen()) {
        checkFirstRunSetup();
        return;
    }
    Prompt::watchAnswers([window = QPointer<MainWindow>(this)] {
        if (!window)
            return false;
        if (Prompt::isOpen())
            return true;
        ActionSteps::whenIdle(kSetupCheckAfterQuestion, window, [window] {
            if (window)
                window->checkFirstRunSetupOnceNothingAsks();
        });
        return false;
    });
}

void MainWindow::checkFirstRunSetup()
{
    if (DatabaseManager::instance().setting(QStringLiteral("setup_completed"), QStringLiteral("0"))
        == QLatin1String("1"))
        return;
    // Only someone who may configure the school is taken into the wizard;
    // anybody else signs in to an unconfigured school without a refusal.
    if (!maySeeSchoolConfiguration())
        return;
    openInstitutionalSetupWizard();
}

} // namespace orvanta
