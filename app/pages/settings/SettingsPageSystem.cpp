// The cards of the settings page that reach outside the school's records:
// the desktop registration and the backup shortcuts.
#include "app/pages/common/RestoreSchool.h"
#include "app/pages/common/SaveSchoolBackup.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/DesktopIntegration.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace orvanta {

namespace {

const QString kSettingsBackupFilter = QStringLiteral("Orvanta Backup (*.orvbackup)");

// Makes the shell both cards start from: a frame with a vertical layout whose first row is the
// title. Rows added later through card->layout() land beneath it in the order they are added.
QFrame *systemCard(const QString &objectName, const QString &title, bool titleWraps, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setProperty("class", QStringLiteral("ContentCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    auto *label = new QLabel(title, card);
    label->setObjectName(QStringLiteral("settingsCardTitle"));
    label->setWordWrap(titleWraps);
    layout->addWidget(label);
    return card;
}

// Returns a label with no text that sits in no layout: the caller has to add it to one and fill
// it, at once as buildBackupCard does or later as loadDesktopCard does.
QLabel *systemLabel(const QString &objectName, bool wraps, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(wraps);
    // Paths and product names are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Builds the card with its state widgets still blank. Their text and the tick come from
// loadDesktopCard, which dereferences the label and check box pointers set here, so this has to
// run first.
QFrame *SettingsPage::buildDesktopCard(QWidget *parent)
{
    QFrame *card = systemCard(
        QStringLiteral("desktopCard"), QStringLiteral("Desktop Shortcuts & Auto-Launch"), false, parent);
    // systemCard installs a QVBoxLayout, which is why the cast is used without a null check.
    // Giving the shell another kind of layout would make the pointer null here and in
    // buildBackupCard.
    auto *layout = qobject_cast<QVBoxLayout *>(card->layout());
    osStatusLabel = systemLabel(QStringLiteral("osStatusLabel"), true, card);
    shortcutLabel = systemLabel(QStringLiteral("shortcutLabel"), true, card);
    appMenuBadge = systemLabel(QStringLiteral("appMenuBadge"), false, card);
    urlSchemeBadge = systemLabel(QStringLiteral("urlSchemeBadge"), false, card);
    fileTypeBadge = systemLabel(QStringLiteral("fileTypeBadge"), false, card);
    autostartCheck = new QCheckBox(QStringLiteral("Launch Orvanta automatically when computer starts"), card);
    autostartCheck->setObjectName(QStringLiteral("autostartCheck"));
    auto *installButton = AppTheme::lookButton(QStringLiteral("Install / Repair App Shortcuts"),
        QStringLiteral("installShortcutsButton"), nullptr, card);
    auto *removeButton = AppTheme::lookButton(
        QStringLiteral("Remove Shortcuts"), QStringLiteral("removeShortcutsButton"), "SecondaryButton", card);
    // The casts give the braced list a single element type; a mix of QLabel and QCheckBox pointers
    // would not compile. The list order is the order of the rows on the card.
    for (QWidget *widget : {static_cast<QWidget *>(osStatusLabel), static_cast<QWidget *>(shortcutLabel),
             static_cast<QWidget *>(appMenuBadge), static_cast<QWidget *>(urlSchemeBadge),
             static_cast<QWidget *>(fileTypeBadge), static_cast<QWidget *>(autostartCheck)})
        layout->addWidget(widget);
    layout->addWidget(AppTheme::createFlowRow({installButton, removeButton}, card, 8, 8));

    // toggled fires on setChecked from code as well as on a click, so code that sets this box from
    // stored state has to block its signals, as loadDesktopCard does.
    connect(autostartCheck, &QCheckBox::toggled, this, &SettingsPage::onToggleAutostart);
    connect(installButton, &QPushButton::clicked, this, &SettingsPage::onRegisterInOs);
    connect(removeButton, &QPushButton::clicked, this, &SettingsPage::onUnregisterFromOs);
    return card;
}

QFrame *SettingsPage::buildBackupCard(QWidget *parent)
{
    QFrame *card = systemCard(QStringLiteral("backupCard"),
        QStringLiteral("Complete School Backup & Restore (.orvbackup)"), true, parent);
    auto *layout = qobject_cast<QVBoxLayout *>(card->layout());
    QLabel *description = systemLabel(QStringLiteral("backupDescription"), true, card);
    description->setText(QStringLiteral(
        "Creates an encrypted school backup file (.orvbackup) readable only inside Orvanta, containing "
        "student records, grades, fees, and staff data for safe archiving or term/year closing."));
    layout->addWidget(description);
    auto *createButton = AppTheme::lookButton(QStringLiteral("Create Backup Archive (.orvbackup)"),
        QStringLiteral("createBackupButton"), "GoldButton", card);
    auto *restoreButton = AppTheme::lookButton(QStringLiteral("Restore from Backup Archive..."),
        QStringLiteral("restoreBackupButton"), "SecondaryButton", card);
    // A doubled ampersand in button text is drawn as one; a single one would be taken as the
    // marker of a keyboard shortcut.
    auto *openButton = AppTheme::lookButton(QStringLiteral("Open Backup && Period Closing..."),
        QStringLiteral("openBackupPageButton"), "PrimaryButton", card);
    layout->addWidget(AppTheme::createFlowRow({createButton, restoreButton, openButton}, card, 8, 8));

    connect(createButton, &QPushButton::clicked, this, &SettingsPage::onCreateBackup);
    connect(restoreButton, &QPushButton::clicked, this, &SettingsPage::onRestoreBackup);
    connect(openButton, &QPushButton::clicked, this, &SettingsPage::openBackupAndPeriodRequested);
    return card;
}

void SettingsPage::loadDesktopCard()
{
    // One status reading feeds the labels, the badges and the check box, so they describe the same
    // moment.
    const DesktopIntegrationStatus status = DesktopIntegration::status();
    osStatusLabel->setText(QStringLiteral("System: %1").arg(status.platform));
    shortcutLabel->setText(QStringLiteral("Shortcut Location: %1").arg(status.registrationTarget));
    updateOsIntegrationBadge(
        appMenuBadge, QStringLiteral("Start / Applications Menu"), status.appMenuRegistered);
    updateOsIntegrationBadge(
        urlSchemeBadge, QStringLiteral("Direct School Links (orvanta://)"), status.urlSchemeRegistered);
    updateOsIntegrationBadge(
        fileTypeBadge, QStringLiteral("Backup File Association (.orvbackup)"), status.fileTypeRegistered);
    // Showing the state must never change it.
    const QSignalBlocker quiet(autostartCheck);
    // Were toggled let through, a stored state that differs from the box would run
    // onToggleAutostart, which writes the start-up setting and reloads again. The blocker lasts
    // until the end of this function.
    autostartCheck->setChecked(status.loginStartupEnabled);
}

// Asks for a path and then a password. Cancelling either one leaves before saveSchoolBackup is
// called, so no backup is started.
void SettingsPage::onCreateBackup()
{
    // The year comes first and month and day are padded, so the proposed names sort by date: 5
    // March 2025 gives Orvanta_Backup_2025_03_05.orvbackup.
    const QString proposed = QStringLiteral("Orvanta_Backup_%1.orvbackup")
                                 .arg(Clock::today().toString(QStringLiteral("yyyy_MM_dd")));
    const QString path
        = Prompt::saveFileName(this, QStringLiteral("Create School Backup"), proposed, kSettingsBackupFilter);
    if (path.isEmpty())
        return;
    // A blank password is a valid answer, so an empty string cannot stand for Cancel; ok is what
    // tells the two apart.
    bool ok = false;
    const QString password = Prompt::getText(this, QStringLiteral("Backup Password (Recommended)"),
        QStringLiteral(
            "Enter a password to protect this backup file (or leave blank for standard protection):"),
        QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    QString error;
    QString note;
    if (!saveSchoolBackup(this, path, password, &error, &note)) {
        Prompt::critical(this, QStringLiteral("Backup Failed"), error);
        return;
    }
    const QString saved = QStringLiteral("Created protected school backup file:\n%1").arg(path);
    // The file stands: a backup the school could not record is told beside it.
    if (!note.isEmpty())
        Prompt::warning(this, QStringLiteral("Backup Created"), saved + QStringLiteral("\n\n") + note);
    else
        Prompt::information(this, QStringLiteral("Backup Created"), saved);
}

void SettingsPage::onRestoreBackup()
{
    // The right to restore is checked before anything is asked, so a user who fails the check
    // never gets to pick a file.
    if (!userMayRestore(this))
        return;
    const QString path = Prompt::openFileName(
        this, QStringLiteral("Restore School Backup"), QString(), kSettingsBackupFilter);
    if (path.isEmpty())
        return;
    // The same road as the Backup page's: the same question, with No unless
    // the user says otherwise, and a result naming the safety backup.
    (void)restoreSchoolFromBackup(
        this, path,
        [this](QString *password) {
            // A cancelled prompt is passed on as false, while a blank password that was accepted
            // returns true. The string is written in both cases, so the return value has to be
            // looked at first.
            bool ok = false;
            *password = Prompt::getText(this, QStringLiteral("Backup Password"),
                QStringLiteral(
                    "Enter the password used when this backup was created (leave blank if none was set):"),
                QLineEdit::Password, QString(), &ok);
            return ok;
        },
        [this] { reloadAll(); });
}

void SettingsPage::onRegisterInOs()
{
    QString message;
    const bool registered = DesktopIntegration::registerInOs(&message);
    // The reload comes before the result is tested, so it follows a failed attempt as well as a
    // successful one and is done before the message opens.
    loadSettings();
    if (registered)
        Prompt::information(this, QStringLiteral("App Shortcuts"), message);
    else
        Prompt::warning(this, QStringLiteral("App Shortcuts"), message);
}

void SettingsPage::onUnregisterFromOs()
{
    QString message;
    const bool removed = DesktopIntegration::unregisterFromOs(&message);
    // Reloads after a failure too, as onRegisterInOs does; inside the success branch it would
    // leave the page unrefreshed when removal fails.
    loadSettings();
    if (removed)
        Prompt::information(this, QStringLiteral("App Shortcuts"), message);
    else
        Prompt::warning(this, QStringLiteral("App Shortcuts"), message);
}

// Passes nullptr where the two slots above pass a message string, so no prompt follows a toggle:
// the reloaded page is the answer.
void SettingsPage::onToggleAutostart(bool checked)
{
    // The reload shows what was actually written.
    DesktopIntegration::setLoginAutostart(checked, nullptr);
    loadSettings();
}

} // namespace orvanta
