/*
 * Builds and keeps up to date a page of four cards for backing up, restoring and closing school
 * periods, with a banner for the sandbox. The constructor makes the widgets once; after that
 * refresh() is the way in, reading the open database, the user's role and the sandbox state and
 * setting texts, visibility and enabled fields from them. The record counts take a slower path:
 * countBackupContent() usually hands them to a thread, and a numbered request decides whether the
 * result is still wanted when it arrives. The closing form is filled by onPeriodModeChanged(),
 * either when the user picks another action or when refresh() sees that the stored term or year
 * moved.
 */
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "core/platform/ActionSteps.h"

#include "app/RoleAccess.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QThread>

namespace orvanta {

namespace {

// Identifies the step in which a finished background count is taken over; countBackupContent()
// hands it to ActionSteps::whenIdle() together with the arrival noted when the count began.
const ActionSteps::Member kContentCounts(
    "backup.contentCounts", ActionSteps::Member::HeldFor::OpenFile, "The backup's content counts");

} // namespace

namespace {

// A tinted note of the page: light tints in the light theme, deep ones with
// light text in the dark theme, so neither glares nor fades.
QString backupPageTint(const char *lightBackground, const char *lightBorder, const char *lightText,
    const char *darkBackground, const char *darkBorder, const char *darkText, const char *weight)
{
    // The colours go in as %1 to %3 in one pass and the weight then takes the %4 that is left. The
    // sheet has no selector, so it must be set on the note itself; on a container it would also
    // reach the widgets inside.
    return QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 10px 12px; "
                          "color: %3; font-size: 12px; font-weight: %4;")
        .arg(AppTheme::themed(lightBackground, darkBackground), AppTheme::themed(lightBorder, darkBorder),
            AppTheme::themed(lightText, darkText), QString::fromLatin1(weight));
}

// A stored moment ("2026-03-11T10:10:00") as people read it; any other text
// as it is.
QString backupPageMoment(const QString &stored)
{
    // The fallback matters to showBackupSummary(): its "Not created yet" is no date, so it comes
    // back unchanged and is shown as the moment of the last backup.
    const QDateTime moment = Clock::readSchoolTime(stored, Qt::ISODate);
    return moment.isValid() ? displayDateTime(moment) : stored;
}

// The object name is more than a label here: applyThemeStyles() finds "backupNote" and "applyNote"
// again by name and uses the result directly, so a name changed in buildUi() must be changed there
// too.
QLabel *backupPageNote(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// Makes a masked field owned by its parent. The caller still has to place it, which buildUi() does
// through createFormField().
QLineEdit *backupPagePasswordEdit(const QString &placeholder, const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

// Takes the period being closed from the database at the moment of the call, not from what the
// page shows, so it must be called while the school to be closed is the open one. The target and
// the options are copied as given, without a check. The three flags are neighbouring bools: two
// swapped at a call would still compile, and would for example bill where promotion was meant.
PeriodCloseRequest buildPeriodCloseRequest(const QString &targetYear, const QString &targetTerm, bool promote,
    bool batchInvoice, bool closeGatePasses)
{
    const DatabaseManager &db = DatabaseManager::instance();
    PeriodCloseRequest request;
    request.sourceYear = db.currentAcademicYear();
    request.sourceTerm = db.currentTerm();
    request.targetYear = targetYear;
    request.targetTerm = targetTerm;
    request.promoteClasses = promote;
    request.batchInvoiceNewTerm = batchInvoice;
    request.closeActiveGatePasses = closeGatePasses;
    return request;
}

// The order counts: refresh() writes into widgets that buildUi() creates, and it may already start
// the first background count. The column direction is settled last, for the width the page has
// then.
BackupAndPeriodPage::BackupAndPeriodPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BackupAndPeriodPage"));
    buildUi();
    refresh();
    updateLayoutDirection();
}

// The loop can walk the list undisturbed, because wait() does not run this thread's event loop and
// so no finished handler can remove an entry meanwhile. Threads whose handler ran earlier have
// left the list and are not deleted twice. A handler still queued is dropped with the page, its
// receiver.
BackupAndPeriodPage::~BackupAndPeriodPage()
{
    // A count still running finishes on its own connection; its result has
    // nowhere to go, but its thread must end before it is destroyed.
    for (QThread *counter : std::as_const(m_countThreads)) {
        counter->wait();
        delete counter;
    }
}

// Runs once, from the constructor. It leaves texts that depend on the data empty and the
// conditional parts hidden; refresh() fills and shows them. Many buttons are kept only as children
// under an object name, which refresh() uses to find them, so the names here and there must agree.
void BackupAndPeriodPage::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("backupScroll"));
    // The content follows the width of the view, and with the horizontal bar off, anything wider
    // would be cut off without a way to reach it. Hence the wrapping notes, the flow rows and the
    // columns that stack on a narrow page.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scrollArea);

    auto *content = new QWidget(m_scrollArea);
    content->setObjectName(QStringLiteral("backupContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 20);
    layout->setSpacing(14);
    // The content has its layout before it is handed over, so the scroll area can size it; from
    // here on the scroll area owns it.
    m_scrollArea->setWidget(content);

    // The window's header names the page: the cards come first.
    // The sandbox banner: while a client's backup is open, its own save and
    // export buttons and the way back to the school's own data.
    m_sandboxBanner = new QFrame(content);
    m_sandboxBanner->setObjectName(QStringLiteral("sandboxBanner"));
    auto *bannerLayout = new QVBoxLayout(m_sandboxBanner);
    bannerLayout->setContentsMargins(14, 12, 14, 12);
    bannerLayout->setSpacing(8);
    m_bannerText = backupPageNote(QString(), QStringLiteral("sandboxBannerText"), m_sandboxBanner);
    bannerLayout->addWidget(m_bannerText);
    auto *bannerSave = AppTheme::lookButton(QStringLiteral("Save Updated Backup (.orvbackup)"),
        QStringLiteral("sandboxSaveButton"), "GoldButton", m_sandboxBanner);
    auto *bannerExport = AppTheme::lookButton(QStringLiteral("Export Period-Closing Package (.orvclose)"),
        QStringLiteral("sandboxExportButton"), "SuccessButton", m_sandboxBanner);
    // "&&" shows one "&": a single one would mark a shortcut letter.
    auto *bannerExit = AppTheme::lookButton(QStringLiteral("Exit Sandbox && Return to My School"),
        QStringLiteral("exitSandboxButton"), "SecondaryButton", m_sandboxBanner);
    bannerLayout->addWidget(
        AppTheme::createFlowRow({bannerSave, bannerExport, bannerExit}, m_sandboxBanner, 8, 8));
    // Save and export share their slots with the buttons of cards 1 and 3, so a change to either
    // slot changes the banner's button as well.
    connect(bannerSave, &QPushButton::clicked, this, &BackupAndPeriodPage::onCreateEncryptedBackup);
    connect(bannerExport, &QPushButton::clicked, this, &BackupAndPeriodPage::onExportPeriodClosePackage);
    connect(bannerExit, &QPushButton::clicked, this, &BackupAndPeriodPage::onExitSandbox);
    m_sandboxBanner->hide();
    layout->addWidget(m_sandboxBanner);
    // A sandbox left while another program still held its file: the
    // client's whole school stays on this computer, and the page says
    // where and until when for as long as it does.
    m_leftBehindNote = backupPageNote(QString(), QStringLiteral("sandboxLeftBehindNote"), content);
    m_leftBehindNote->hide();
    layout->addWidget(m_leftBehindNote);

    // Starts side by side; updateLayoutDirection() later turns this one row into a column and
    // back, without moving a card to another parent.
    m_cardRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cardRow->setSpacing(14);
    layout->addLayout(m_cardRow, 1);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(14);
    auto *rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(14);
    // Equal stretch gives both columns the same share of the width. The left one is added first,
    // so when the row is turned top to bottom the cards still read 1, 2, 3, 4.
    m_cardRow->addLayout(leftColumn, 1);
    m_cardRow->addLayout(rightColumn, 1);

    // Card 1: a new backup.
    QFrame *backupCard = AppTheme::createFormSectionCard(
        QStringLiteral("1. Back Up Complete School Data (.orvbackup)"), content);
    // Rests on createFormSectionCard() giving its card a QVBoxLayout: with another kind of layout
    // the cast yields null, and the lines below use it untested. The other three cards rest on the
    // same.
    auto *backupLayout = qobject_cast<QVBoxLayout *>(backupCard->layout());
    m_backupSummary = backupPageNote(QString(), QStringLiteral("backupSummary"), backupCard);
    backupLayout->addWidget(m_backupSummary);
    backupLayout->addWidget(backupPageNote(
        QStringLiteral(
            "Your backup file is encrypted exclusively for Zelkora Code Orvanta \u2014 database viewers "
            "and other apps cannot read it. You may add a password below for double protection."),
        QStringLiteral("backupNote"), backupCard));
    m_backupPassword = backupPagePasswordEdit(QStringLiteral("Optional backup password (recommended)"),
        QStringLiteral("backupPassword"), backupCard);
    backupLayout->addLayout(
        AppTheme::createFormField(QStringLiteral("Backup Password (Optional)"), m_backupPassword));
    m_confirmPassword = backupPagePasswordEdit(
        QStringLiteral("Re-enter password to confirm"), QStringLiteral("confirmPassword"), backupCard);
    backupLayout->addLayout(AppTheme::createFormField(QStringLiteral("Confirm Password"), m_confirmPassword));
    auto *createButton = AppTheme::lookButton(QStringLiteral("Create Encrypted Backup (.orvbackup)"),
        QStringLiteral("createBackupButton"), "GoldButton", backupCard);
    backupLayout->addWidget(AppTheme::createFlowRow({createButton}, backupCard, 8, 8));
    connect(createButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onCreateEncryptedBackup);

    // Card 2: inspect a file, then restore it or open it in the sandbox.
    QFrame *restoreCard = AppTheme::createFormSectionCard(
        QStringLiteral("2. Open or Restore Backup File (.orvbackup)"), content);
    auto *restoreLayout = qobject_cast<QVBoxLayout *>(restoreCard->layout());
    auto *chooseButton = AppTheme::lookButton(QStringLiteral("Choose .orvbackup File..."),
        QStringLiteral("chooseBackupButton"), "SecondaryButton", restoreCard);
    restoreLayout->addWidget(AppTheme::createFlowRow({chooseButton}, restoreCard, 8, 8));
    connect(chooseButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onBrowseInspectFile);
    m_selectedFileLabel = backupPageNote(
        QStringLiteral("No backup file selected yet."), QStringLiteral("selectedFileLabel"), restoreCard);
    restoreLayout->addWidget(m_selectedFileLabel);
    m_fileDetails = backupPageNote(
        QStringLiteral(
            "Select any Zelkora Code Orvanta (.orvbackup) file to verify its school profile, term, and "
            "student count before opening or restoring."),
        QStringLiteral("fileDetails"), restoreCard);
    restoreLayout->addWidget(m_fileDetails);
    m_restorePassword
        = backupPagePasswordEdit(QStringLiteral("Enter password if backup is password-protected"),
            QStringLiteral("restorePassword"), restoreCard);
    restoreLayout->addLayout(AppTheme::createFormField(QStringLiteral("Backup Password"), m_restorePassword));
    auto *sandboxButton = AppTheme::lookButton(QStringLiteral("Open in Isolated Consultant Sandbox"),
        QStringLiteral("openSandboxButton"), "PrimaryButton", restoreCard);
    sandboxButton->setToolTip(QStringLiteral(
        "Opens this school's backup in a temporary workspace without affecting your own data."));
    auto *restoreButton = AppTheme::lookButton(QStringLiteral("Restore && Replace This Computer's Data"),
        QStringLiteral("restoreButton"), "DangerButton", restoreCard);
    restoreLayout->addWidget(AppTheme::createFlowRow({sandboxButton, restoreButton}, restoreCard, 8, 8));
    connect(sandboxButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onOpenInSandbox);
    connect(restoreButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onRestoreSelectedBackup);

    // Card 3: close the term or the year, or export the closing as a package.
    QFrame *closeCard
        = AppTheme::createFormSectionCard(QStringLiteral("3. Close Term or Academic Year"), content);
    auto *closeLayout = qobject_cast<QVBoxLayout *>(closeCard->layout());
    // Stays empty until refresh() writes the stored term and year into it.
    m_sessionLine = backupPageNote(QString(), QStringLiteral("sessionLine"), closeCard);
    closeLayout->addWidget(m_sessionLine);
    m_periodRightsNote = backupPageNote(
        QStringLiteral("Closing a term or year, closing packages and the consultant sandbox are for the "
                       "Principal or an administrator."),
        QStringLiteral("periodRightsNote"), closeCard);
    m_periodRightsNote->hide();
    closeLayout->addWidget(m_periodRightsNote);
    // A term closed without its invoices (the billing never ran, or the
    // term had no fees yet): said here, with its billing step on its own.
    m_billingDue = new QFrame(closeCard);
    m_billingDue->setObjectName(QStringLiteral("billingDue"));
    auto *billingLayout = new QVBoxLayout(m_billingDue);
    billingLayout->setContentsMargins(0, 0, 0, 0);
    billingLayout->setSpacing(6);
    m_billingDueText = backupPageNote(QString(), QStringLiteral("billingDueText"), m_billingDue);
    billingLayout->addWidget(m_billingDueText);
    auto *billButton = AppTheme::lookButton(QStringLiteral("Generate the Term's Invoices Now"),
        QStringLiteral("billClosedTermButton"), "GoldButton", m_billingDue);
    billingLayout->addWidget(AppTheme::createFlowRow({billButton}, m_billingDue, 8, 8));
    connect(billButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onBillClosedTerm);
    m_billingDue->hide();
    closeLayout->addWidget(m_billingDue);
    m_closingAction = new QComboBox(closeCard);
    m_closingAction->setObjectName(QStringLiteral("closingAction"));
    // The position is the meaning: onPeriodModeChanged() treats index 1 as closing the year and
    // anything else as moving on by a term. An entry inserted before the second would shift that.
    m_closingAction->addItem(QStringLiteral("Advance to Next Term (Same Academic Year)"));
    m_closingAction->addItem(QStringLiteral("Close Academic Year & Promote Classes to Next Year"));
    // Connected only after the entries are in. The first entry added to an empty box makes it
    // current and emits this signal, and the slot would then write to m_targetYear and
    // m_targetTerm before they exist.
    connect(
        m_closingAction, &QComboBox::currentIndexChanged, this, &BackupAndPeriodPage::onPeriodModeChanged);
    closeLayout->addLayout(AppTheme::createFormField(QStringLiteral("Closing Action"), m_closingAction));
    m_targetYear = new QLineEdit(closeCard);
    m_targetYear->setObjectName(QStringLiteral("targetYear"));
    closeLayout->addLayout(AppTheme::createFormField(QStringLiteral("Next Academic Year"), m_targetYear));
    m_targetTerm = new QComboBox(closeCard);
    m_targetTerm->setObjectName(QStringLiteral("targetTerm"));
    // These texts must match the ones onPeriodModeChanged() proposes letter for letter, since it
    // selects the entry by its text.
    m_targetTerm->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    closeLayout->addLayout(AppTheme::createFormField(QStringLiteral("Next Term"), m_targetTerm));
    m_promoteOption = new QCheckBox(
        QStringLiteral(
            "Promote active students to the next class/grade and mark final-year learners Graduated"),
        closeCard);
    // No starting tick is set here, unlike for the two options below: whether promotion is offered
    // depends on the closing proposed, and onPeriodModeChanged() decides it.
    m_promoteOption->setObjectName(QStringLiteral("promoteOption"));
    closeLayout->addWidget(m_promoteOption);
    m_invoiceOption = new QCheckBox(
        QStringLiteral("Carry forward fee balances and generate next-term fee invoices automatically"),
        closeCard);
    m_invoiceOption->setObjectName(QStringLiteral("invoiceOption"));
    // Ticked once, at building. Neither refresh() nor a new proposal touches this box or the gate
    // pass one, so what the user chose there outlasts both.
    m_invoiceOption->setChecked(true);
    closeLayout->addWidget(m_invoiceOption);
    m_gatePassOption
        = new QCheckBox(QStringLiteral("Close any open boarding gate passes at end of period"), closeCard);
    m_gatePassOption->setObjectName(QStringLiteral("gatePassOption"));
    m_gatePassOption->setChecked(true);
    closeLayout->addWidget(m_gatePassOption);
    m_protectionPassword
        = backupPagePasswordEdit(QStringLiteral("Optional password for safety backup / closing package"),
            QStringLiteral("protectionPassword"), closeCard);
    closeLayout->addLayout(
        AppTheme::createFormField(QStringLiteral("Protection Password (Optional)"), m_protectionPassword));
    auto *closeButton = AppTheme::lookButton(QStringLiteral("Close Period Now (Auto-Creates Safety Backup)"),
        QStringLiteral("closePeriodButton"), "PrimaryButton", closeCard);
    auto *exportButton
        = AppTheme::lookButton(QStringLiteral("Export Offline Period-Closing Package (.orvclose)"),
            QStringLiteral("exportPackageButton"), "SuccessButton", closeCard);
    exportButton->setToolTip(
        QStringLiteral("Creates a lightweight update file that applies period rollover at the "
                       "school without overwriting live fee payments or new students."));
    closeLayout->addWidget(AppTheme::createFlowRow({closeButton, exportButton}, closeCard, 8, 8));
    connect(closeButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onClosePeriodNow);
    connect(exportButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onExportPeriodClosePackage);

    // Card 4: apply a package prepared elsewhere.
    QFrame *applyCard = m_applyCard = AppTheme::createFormSectionCard(
        QStringLiteral("4. Apply Offline Period-Closing Package (.orvclose)"), content);
    // The card itself is kept in m_applyCard because refresh() hides it as a whole from roles that
    // may not manage periods, while card 3 stays visible with its fields disabled.
    auto *applyLayout = qobject_cast<QVBoxLayout *>(applyCard->layout());
    applyLayout->addWidget(backupPageNote(
        QStringLiteral(
            "For schools without internet assisted off-site: import the small Period-Closing Package "
            "(.orvclose) prepared for your school. Your live student fee payments, receipts, "
            "assessments, and newly enrolled students remain 100% untouched."),
        QStringLiteral("applyNote"), applyCard));
    auto *applyButton
        = AppTheme::lookButton(QStringLiteral("Import && Apply Period-Closing Package (.orvclose)..."),
            QStringLiteral("applyPackageButton"), "SuccessButton", applyCard);
    applyLayout->addWidget(AppTheme::createFlowRow({applyButton}, applyCard, 8, 8));
    connect(applyButton, &QPushButton::clicked, this, &BackupAndPeriodPage::onApplyPeriodClosePackage);

    leftColumn->addWidget(backupCard);
    leftColumn->addWidget(restoreCard);
    // The stretch takes up the spare height, so the cards of the shorter column stay at the top
    // instead of being pulled apart.
    leftColumn->addStretch(1);
    rightColumn->addWidget(closeCard);
    rightColumn->addWidget(applyCard);
    rightColumn->addStretch(1);
}

// Called by each refresh(), but does its work only when the theme differs from the one last styled
// for, as setting style sheets makes Qt polish the widgets again. A widget added after the first
// run would therefore stay unstyled until the theme changes.
void BackupAndPeriodPage::applyThemeStyles()
{
    const bool dark = AppTheme::isDarkMode();
    if (m_styledDark == int(dark))
        return;
    m_styledDark = int(dark);
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    const QString page = dark ? colours.page : QStringLiteral("#f1f5f9");
    m_scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea#backupScroll, QWidget#backupContent { background: %1; }").arg(page));
    // The selector names the frame on purpose: QLabel is a QFrame too, so a plain QFrame rule
    // would draw the gold border around the banner's text as well.
    m_sandboxBanner->setStyleSheet(QStringLiteral(
        "QFrame#sandboxBanner { background: %1; border: 1.5px solid #f59e0b; border-radius: 10px; }")
                                       .arg(AppTheme::themed("#fffbeb", "#2a1f0a")));
    m_bannerText->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 700; color: %1; background: transparent; border: none;")
            .arg(AppTheme::themed("#92400e", "#fde68a")));
    m_backupSummary->setStyleSheet(
        backupPageTint("#f0fdf4", "#bbf7d0", "#166534", "#0b2615", "#15803d", "#bbf7d0", "600"));
    m_sessionLine->setStyleSheet(
        backupPageTint("#eff6ff", "#bfdbfe", "#1e3a8a", "#0c1a33", "#1e40af", "#bfdbfe", "700"));
    m_periodRightsNote->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;")
                                          .arg(AppTheme::themed("#475569", "#cbd5e1")));
    m_billingDueText->setStyleSheet(
        backupPageTint("#fffbeb", "#fde68a", "#92400e", "#2a1f0a", "#b45309", "#fde68a", "600"));
    // Repaints the file details in the tone they already have, so a change of theme does not turn
    // a refusal into a plain note.
    styleFileDetails(m_fileDetailsTone);
    // Found by name because no member holds this label; it and "applyNote" below must exist by
    // now, which buildUi() running first ensures.
    findChild<QLabel *>(QStringLiteral("backupNote"))
        ->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;")
                            .arg(AppTheme::themed("#64748b", "#94a3b8")));
    findChild<QLabel *>(QStringLiteral("applyNote"))
        ->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;")
                            .arg(AppTheme::themed("#475569", "#cbd5e1")));
    // The cards take the theme's colours when made; a theme switched later
    // would leave light cards under the dark theme's light text.
    for (QFrame *card : findChildren<QFrame *>(QStringLiteral("FormSectionCard"))) {
        card->setStyleSheet(
            QStringLiteral("QFrame#FormSectionCard { background-color: %1; border: 1px solid %2; "
                           "border-radius: 10px; }")
                .arg(colours.card, colours.cardBorder));
        if (auto *title = card->findChild<QLabel *>(QStringLiteral("formSectionTitle")))
            title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: "
                                                "transparent; border: none; text-transform: uppercase; "
                                                "letter-spacing: 0.6px; border-bottom: 1px solid %2; "
                                                "padding-bottom: 8px;")
                                     .arg(colours.heading, colours.cardBorder));
    }
    AppTheme::restyleFormFields(this);
    m_selectedFileLabel->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: %1; background: transparent;")
            .arg(AppTheme::themed("#334155", "#e2e8f0")));
}

void BackupAndPeriodPage::styleFileDetails(FileDetailsTone tone)
{
    // Tinted in the theme shown, and again when the theme changes: a
    // light card under the dark theme's text is not read.
    m_fileDetailsTone = tone;
    // There is no default branch: a tone added to the enum needs its own case, or the label keeps
    // the look of the tone before it.
    switch (tone) {
    case FileDetailsTone::Plain:
        m_fileDetails->setStyleSheet(
            backupPageTint("#f8fafc", "#cbd5e1", "#475569", "#1e293b", "#334155", "#cbd5e1", "400"));
        break;
    case FileDetailsTone::Refused:
        m_fileDetails->setStyleSheet(
            backupPageTint("#fef2f2", "#fecaca", "#991b1b", "#2a0f12", "#7f1d1d", "#fecaca", "400"));
        break;
    case FileDetailsTone::Details:
        m_fileDetails->setStyleSheet(
            backupPageTint("#eff6ff", "#bfdbfe", "#1e3a8a", "#0c1a33", "#1e40af", "#bfdbfe", "400"));
        break;
    }
}

// The base class handles the event first; width() already gives the new size here.
void BackupAndPeriodPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutDirection();
}

// Does nothing until buildUi() has made the row, so an early resize does no harm. The limit is
// inclusive: a page exactly kSideBySideWidth wide keeps two columns, one pixel less stacks them.
// The direction is set only when it differs, which spares a new layout pass for each step of a
// drag.
void BackupAndPeriodPage::updateLayoutDirection()
{
    if (!m_cardRow)
        return;
    const QBoxLayout::Direction wanted
        = width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_cardRow->direction() != wanted)
        m_cardRow->setDirection(wanted);
}

// May be called at any time and as often as needed: it derives what it shows from the current
// state and leaves the closing form alone unless the stored session moved. It must run again after
// a change of user, theme, school file or sandbox, since the page listens to none of these itself.
void BackupAndPeriodPage::refresh()
{
    applyThemeStyles();
    DatabaseManager &db = DatabaseManager::instance();
    // A restore replaces every record: offered only to the roles that may.
    if (auto *restore = findChild<QPushButton *>(QStringLiteral("restoreButton")))
        restore->setVisible(RoleAccess::canRestoreBackup(db.currentUser().role));
    // Closing, packages and the sandbox are the head roles' too.
    const bool managesPeriods = RoleAccess::canManageAcademicPeriods(db.currentUser().role);
    // Creating a backup, choosing a file and the banner's save and exit buttons are absent from
    // this list, so this page leaves them visible for every role.
    for (const char *name : {"openSandboxButton", "closePeriodButton", "exportPackageButton",
             "applyPackageButton", "sandboxExportButton"}) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name)))
            button->setVisible(managesPeriods);
    }
    // Others see the session and the closing form, but cannot use it.
    m_periodRightsNote->setVisible(!managesPeriods);
    m_applyCard->setVisible(managesPeriods);
    for (QWidget *field : std::initializer_list<QWidget *>{m_closingAction, m_targetYear, m_targetTerm,
             m_promoteOption, m_invoiceOption, m_gatePassOption, m_protectionPassword})
        field->setEnabled(managesPeriods);
    const QString dueTerm = db.termDueForBilling();
    // An empty term means that no closed term waits for its invoices, and the whole block
    // disappears. Otherwise each role sees the notice, but only those who manage periods get the
    // button, and the second half of the sentence is worded to fit.
    m_billingDue->setVisible(!dueTerm.isEmpty());
    if (!dueTerm.isEmpty())
        m_billingDueText->setText(
            QStringLiteral("%1 was closed, but its fee invoices have not been generated yet.%2")
                .arg(dueTerm,
                    managesPeriods
                        ? QStringLiteral(" Generate them below once the term's fees are set.")
                        : QStringLiteral(" A Principal or administrator can generate them here.")));
    if (auto *bill = findChild<QPushButton *>(QStringLiteral("billClosedTermButton")))
        bill->setVisible(managesPeriods);
    if (db.isSandboxActive()) {
        m_bannerText->setText(
            QStringLiteral("Consultant Sandbox Active \u2014 Currently editing client backup: %1\nYour own "
                           "computer's primary school data is untouched. Export an updated .orvbackup or "
                           ".orvclose package before exiting.")
                .arg(db.sandboxLabel()));
        m_sandboxBanner->show();
    } else {
        m_sandboxBanner->hide();
    }
    // Shown in a sandbox too: one opened over another may have left the
    // earlier one's file behind.
    const QString leftBehind = db.sandboxLeftBehindNote();
    m_leftBehindNote->setText(leftBehind);
    // An empty note would still take up a row and its spacing, so it is hidden rather than only
    // cleared.
    m_leftBehindNote->setVisible(!leftBehind.isEmpty());

    // The tables behind the four numbers of the summary. A number added there needs its table
    // here, or writes to it would leave the old count standing.
    const QSet<QString> counted{QStringLiteral("students"), QStringLiteral("staff"),
        QStringLiteral("assessments"), QStringLiteral("fee_transactions")};
    // Counts again if there is no valid count, another file is open, the same path was opened
    // anew, or one of the tables was written since the mark. The mark is asked last, so it is used
    // only when an earlier count set it for this very opening. While a count still runs
    // m_countsKnown is false, so a refresh then starts a new one and the older result is dropped
    // by its number.
    if (!m_countsKnown || m_countsPath != db.dbPath() || m_countsGeneration != db.openGeneration()
        || TableActivity::instance().writtenSince(counted, m_countsMark))
        countBackupContent();
    // Comes after the decision to count: an in-memory school already has its numbers by now, while
    // a file being counted shows the "counting" text until its handler calls this again.
    showBackupSummary();

    const QString term = db.currentTerm();
    const QString year = db.currentAcademicYear();
    m_sessionLine->setText(
        QStringLiteral("Current School Session: %1  \u2022  Academic Year %2").arg(term, year));

    // The main window refreshes every page after a portal action or another
    // page's change; proposing again then would replace what the user is
    // typing. A new proposal is due only once the stored session moved.
    if (!m_proposed || term != m_proposedTerm || year != m_proposedYear)
        onPeriodModeChanged(m_closingAction->currentIndex());
}

// Only turns m_counts and m_countsKnown into text and never starts a count, so both refresh() and
// the count's handlers can call it without causing a loop.
void BackupAndPeriodPage::showBackupSummary()
{
    const QString lastBackup = backupPageMoment(DatabaseManager::instance().setting(
        QStringLiteral("last_backup_at"), QStringLiteral("Not created yet")));
    if (!m_countsKnown) {
        m_backupSummary->setText(
            QStringLiteral("Ready to back up: counting the school's records\u2026\nLast Encrypted Backup: %1")
                .arg(lastBackup));
        return;
    }
    // Staff gets a bare number because the word is the same for one and for many; the other three
    // go through displayCount() with both forms, for one and for several.
    m_backupSummary->setText(
        QStringLiteral(
            "Ready to back up: %1  \u2022  %2 Staff  \u2022  %3  \u2022  %4\nLast Encrypted Backup: %5")
            .arg(displayCount(m_counts.students, QStringLiteral("Student"), QStringLiteral("Students")),
                displayNumber(m_counts.staff),
                displayCount(
                    m_counts.assessments, QStringLiteral("Assessment"), QStringLiteral("Assessments")),
                displayCount(m_counts.feeTransactions, QStringLiteral("Fee Transaction"),
                    QStringLiteral("Fee Transactions")),
                lastBackup));
}

// Ends in one of two states: the counts are known on return, or m_countsKnown is false and a
// thread is at work. In the first case the caller must show the summary itself, as refresh() and
// countAgain do; in the second the handler does.
void BackupAndPeriodPage::countBackupContent()
{
    DatabaseManager &db = DatabaseManager::instance();
    TableActivity &activity = TableActivity::instance();
    // Numbers the counts so that only the newest may write its result. If request 3 still runs
    // when request 4 starts, the handler of 3 finds 4 in m_countsRequest and leaves m_counts
    // alone, though its thread is still tidied up.
    const int request = ++m_countsRequest;
    // Marked before the counts start: a write while they run is seen next
    // time.
    m_countsMark = activity.now();
    m_countsPath = db.dbPath();
    m_countsGeneration = db.openGeneration();
    // A school that is not a file (or not open) cannot be read a second time
    // by another connection: it is counted here.
    if (!db.isOpen() || m_countsPath.isEmpty() || m_countsPath == QLatin1String(":memory:")) {
        // Runs on the window's own connection and blocks until done.
        m_counts = db.backupContentCounts();
        m_countsKnown = true;
        return;
    }
    m_countsKnown = false;
    // The thread gets copies and shared results, never the page: members such as m_countsPath may
    // change while it runs.
    const QString path = m_countsPath;
    // Held by the thread's function and by the handler, so the result lives until the last of them
    // is gone, even if the page goes first. No lock is needed: the thread writes before it
    // finishes, and the handler reads only after the finished signal.
    auto counts = std::make_shared<BackupContentCounts>();
    // Stays false if the file could not be read on its own connection, which tells the handler to
    // ignore the untouched counts.
    auto opened = std::make_shared<bool>(false);
    // Its counts are of the file they read now, and of no other.
    const ActionSteps::Arrival began = ActionSteps::arrivalNow();
    QThread *counter = QThread::create([path, counts, opened] {
        *opened
            = readOnOwnConnection(path, QStringLiteral("backup_counts"), [&](const QSqlDatabase &database) {
                  *counts = DatabaseManager::backupContentCountsOn(database);
              });
    });
    // Listed before it starts, so the destructor can wait for it from its first moment.
    m_countThreads.append(counter);
    // With the page as context the handler runs on the window's thread, where members and labels
    // may be touched, and it is not called once the page is gone.
    connect(counter, &QThread::finished, this, [this, counter, counts, opened, request, began] {
        // Taken off the list before its deletion is scheduled; otherwise the destructor could
        // delete the same thread a second time.
        m_countThreads.removeOne(counter);
        counter->deleteLater();
        // Counted on this connection inside another action's open
        // transaction, the rows would include what it may yet undo.
        // Another school file opened meanwhile: its own rows are counted.
        const auto countAgain = [this, request] {
            // Tested here as well as in the other callback, because time may pass before either
            // runs: a newer count already under way makes another one needless.
            if (request != m_countsRequest)
                return;
            countBackupContent();
            showBackupSummary();
        };
        ActionSteps::whenIdle(
            kContentCounts, this, began,
            [this, counts, opened, request](const ActionSteps::Arrival &) {
                if (request != m_countsRequest)
                    return;
                DatabaseManager &db = DatabaseManager::instance();
                // When the file could not be read, the rows are counted on the page's own
                // connection, which takes longer on this thread but still gives the summary its
                // numbers.
                m_counts = *opened ? *counts : db.backupContentCounts();
                m_countsKnown = true;
                showBackupSummary();
            },
            countAgain);
    });
    // Started last, once the list and the handler are in place: a short count could otherwise
    // finish before anyone listens.
    counter->start();
}

// Proposes the period after the stored one, overwriting what the form holds. With "Term 1" and
// "2026" stored, index 0 gives Term 2 of 2026 without promotion, and index 1 gives Term 1 of 2027
// with it. It runs when the user changes the action and is called by refresh() with the current
// index.
void BackupAndPeriodPage::onPeriodModeChanged(int index)
{
    const DatabaseManager &db = DatabaseManager::instance();
    const QString storedYear = db.currentAcademicYear();
    const QString storedTerm = db.currentTerm();
    // Notes which session this proposal was made for. refresh() compares the stored term and year
    // with these and leaves the form alone while they agree.
    m_proposed = true;
    m_proposedYear = storedYear;
    m_proposedTerm = storedTerm;

    bool yearIsNumber = false;
    const int year = storedYear.toInt(&yearIsNumber);
    QString targetYear;
    QString targetTerm;
    bool promote = false;
    if (index == 1) {
        // A year such as "2025/2026" does not convert to a number; the calendar year of today then
        // stands in, so the proposal is still a plain year, one later.
        const int base = yearIsNumber ? year : Clock::today().year();
        targetYear = QString::number(base + 1);
        targetTerm = QStringLiteral("Term 1");
        promote = true;
    } else if (storedTerm.contains(QLatin1Char('1'))) {
        // Only the digit is looked for, so "Term 1" and "1st Term" both lead here. The test for 1
        // comes before the one for 2, and a text with neither counts as the last term of its year.
        targetYear = storedYear;
        targetTerm = QStringLiteral("Term 2");
    } else if (storedTerm.contains(QLatin1Char('2'))) {
        targetYear = storedYear;
        targetTerm = QStringLiteral("Term 3");
    } else {
        // After the last term the year moves on by one: "Term 3" of 2026 gives Term 1 of 2027. A
        // year that is no number cannot be raised and is proposed unchanged, for the user to edit.
        targetYear = yearIsNumber ? QString::number(year + 1) : storedYear;
        targetTerm = QStringLiteral("Term 1");
        // Promotion goes with a change of year. With "2025/2026" kept as it is, the box stays
        // clear, so pupils are not offered a move within the same year.
        promote = targetYear != storedYear;
    }
    m_targetYear->setText(targetYear);
    // Selects by text: in a box that is not editable, a text missing from its entries would leave
    // the earlier choice standing.
    m_targetTerm->setCurrentText(targetTerm);
    // The promotion offered is this closing's (its kind, from the term and
    // year stored): a tick the user gave another closing, proposed before
    // another desk closed a term, is not this one's.
    KeptChoice::setShownRecord(
        m_promoteOption, QStringLiteral("%1|%2|%3").arg(QString::number(index), storedTerm, storedYear));
    // For index 0 with "Term 3" and "2026" stored, the record named above is "0|Term 3|2026" and
    // the box is ticked; switching to index 1 names another record, "1|Term 3|2026".
    m_promoteOption->setChecked(promote);
}

} // namespace orvanta
