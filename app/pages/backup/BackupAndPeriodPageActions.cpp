// What the buttons of the backup and period page do.
#include "app/RoleAccess.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/common/ReplaceOpenSchool.h"
#include "app/pages/common/RestoreSchool.h"
#include "app/pages/common/SaveSchoolBackup.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/Prompt.h"
#include "core/ui/TransactionProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <optional>

namespace orvanta {

namespace {

const QString kBackupPageBackupFilter = QStringLiteral("Orvanta Encrypted Backup (*.orvbackup)");
const QString kBackupPagePackageFilter = QStringLiteral("Orvanta Period-Closing Package (*.orvclose)");

// A school name as part of a suggested file name: runs of blanks become one
// "_", and a path separator in the name cannot move the file into a folder.
QString backupPageSchoolForFileName(const QString &fallback)
{
    QString name = DatabaseManager::instance().setting(QStringLiteral("school_name")).simplified();
    if (name.isEmpty())
        name = fallback;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

QString backupPageTermForFileName(const QString &term)
{
    return term.simplified().remove(QLatin1Char(' '));
}

QString backupHeaderOrDash(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("\u2014") : value;
}

// A header's stored moment as the rest of the program shows times.
QString backupHeaderMoment(const QString &stored)
{
    const QDateTime moment = Clock::readSchoolTime(stored, Qt::ISODate);
    return moment.isValid() ? displayDateTime(moment) : backupHeaderOrDash(stored);
}

// The head roles' actions of the page (closing, packages, the sandbox):
// checked at the button as well as in the store, since links reach them.
bool backupPageMayManagePeriods(QWidget *page)
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canManageAcademicPeriods(role))
        return true;
    Prompt::warning(page, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

// What a closing does, step by step, for the question asked before it.
QStringList periodCloseSteps(
    const QString &closing, const QString &opening, bool promote, bool invoice, bool gatePasses)
{
    QStringList steps;
    steps << QStringLiteral("%1 is closed and %2 becomes the school's current term.").arg(closing, opening);
    if (promote)
        steps << QStringLiteral(
            "Every active learner whose grade the curriculum lists moves up one grade; the "
            "final grade graduates, and graduates' bus seats and beds are freed.");
    if (invoice) {
        steps << QStringLiteral("The fee lines of %1 are copied to %2 where %2 has none of its own.")
                     .arg(closing, opening);
        steps << QStringLiteral("Every active learner of a grade with fee lines for %1 is invoiced; learners "
                                "left unbilled are named after, and the term stays due for billing.")
                     .arg(opening);
    }
    if (gatePasses)
        steps << QStringLiteral("Every open gate pass is closed as returned.");
    return steps;
}

// A closing is asked about naming each step, then whatever the school
// should know first (learners left behind or outside any class, what
// graduates hold, a doubtful clock), and leans to No.
bool askPeriodClose(QWidget *page, const QString &title, const QString &question, const QStringList &steps,
    const QString &closingNote, const QStringList &warnings)
{
    QString text = question + QLatin1Char('\n');
    for (const QString &step : steps)
        text += QStringLiteral("\n\u2022 ") + step;
    if (!warnings.isEmpty()) {
        text += QStringLiteral("\n\nBefore you close:");
        for (const QString &warning : warnings)
            text += QStringLiteral("\n\u2022 ") + warning;
    }
    text += QStringLiteral("\n\nOnly restoring the safety backup undoes the closing.") + closingNote;
    return Prompt::question(page, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// Asks whether to close the school's term into the target one, naming every
// step the closing takes as the page's options set it.
bool confirmPeriodClose(QWidget *page, const PeriodCloseRequest &request)
{
    const DatabaseManager &db = DatabaseManager::instance();
    const QString closing = QStringLiteral("%1 %2").arg(request.sourceTerm, request.sourceYear).simplified();
    const QString opening = QStringLiteral("%1 %2").arg(request.targetTerm, request.targetYear).simplified();
    const QStringList steps
        = QStringList{QStringLiteral("A safety backup of the school is saved first (you choose where next).")}
        + periodCloseSteps(closing, opening, request.promoteClasses, request.batchInvoiceNewTerm,
            request.closeActiveGatePasses);
    return askPeriodClose(page, QStringLiteral("Close Term or Academic Year"),
        QStringLiteral("Close %1 and move the school to %2?").arg(closing, opening), steps, QString(),
        db.periodCloseWarnings(request));
}

// A package closes a term as the closing on the school's own computer does,
// after merging the new term's reference data: applying it is asked about
// the same way, once the package has been read and checked.
bool confirmPackageApply(QWidget *page, const QString &path, const PeriodCloseRequest &plan)
{
    const QString closing = QStringLiteral("%1 %2").arg(plan.sourceTerm, plan.sourceYear).simplified();
    const QString opening = QStringLiteral("%1 %2").arg(plan.targetTerm, plan.targetYear).simplified();
    const QStringList steps
        = QStringList{QStringLiteral(
                          "A safety backup of the school is saved first, beside the school's file."),
              QStringLiteral("The package's fee items, classes, subjects and report settings are merged into "
                             "this school.")}
        + periodCloseSteps(
            closing, opening, plan.promoteClasses, plan.batchInvoiceNewTerm, plan.closeActiveGatePasses);
    return askPeriodClose(page, QStringLiteral("Apply Closing Package"),
        QStringLiteral("Apply the closing package \"%1\" and move the school from %2 to %3?")
            .arg(QFileInfo(path).fileName(), closing, opening),
        steps, QStringLiteral(" Apply only a package from a source you trust."),
        DatabaseManager::instance().periodCloseWarnings(plan));
}

// The fee lines the school holds for a term.
int backupPageFeeLinesOf(const QString &term, const QString &year)
{
    int lines = 0;
    for (const FeeStructureRecord &item : DatabaseManager::instance().feeStructures()) {
        if (item.term.trimmed().compare(term.trimmed(), Qt::CaseInsensitive) == 0
            && item.academicYear.trimmed().compare(year.trimmed(), Qt::CaseInsensitive) == 0)
            ++lines;
    }
    return lines;
}

// What a closing or billing left to the school's attention (learners left
// in their grade, outside any class or unbilled, what graduates hold, a
// doubtful clock), each after a blank line.
QString periodSummaryNotes(const PeriodCloseSummary &summary)
{
    QString text;
    for (const QString &note : summary.notes)
        text += QStringLiteral("\n\n") + note;
    return text;
}

// A note of what was taken out of a file from outside, after a blank line.
QString backupPageImportNote()
{
    const QString note = DatabaseManager::instance().importedFileNote();
    return note.isEmpty() ? QString() : QStringLiteral("\n\n") + note;
}

} // namespace

void BackupAndPeriodPage::onCreateEncryptedBackup()
{
    // Passwords are taken exactly as typed: a blank is part of a password.
    const QString password = m_backupPassword->text();
    const QString confirmation = m_confirmPassword->text();
    if (!password.isEmpty() && password != confirmation) {
        Prompt::warning(this, QStringLiteral("Password Mismatch"),
            QStringLiteral("The backup password and confirmation password do not match."));
        return;
    }
    const QString suggested = QStringLiteral("%1_Backup_%2.orvbackup")
                                  .arg(backupPageSchoolForFileName(QStringLiteral("Orvanta")),
                                      Clock::today().toString(QStringLiteral("yyyy_MM_dd")));
    const QString path = Prompt::saveFileName(
        this, QStringLiteral("Save Encrypted School Backup"), suggested, kBackupPageBackupFilter);
    if (path.isEmpty())
        return;
    QString error;
    QString note;
    if (!saveSchoolBackup(this, path, password, &error, &note)) {
        Prompt::critical(this, QStringLiteral("Backup Failed"), error);
        return;
    }
    m_backupPassword->clear();
    m_confirmPassword->clear();
    refresh();
    const QString saved = QStringLiteral(
        "Saved encrypted school backup:\n%1\n\nThis file can only be opened inside Zelkora Code "
        "Orvanta.")
                              .arg(path);
    if (!note.isEmpty()) {
        Prompt::warning(
            this, QStringLiteral("Encrypted Backup Created"), saved + QStringLiteral("\n\n") + note);
        return;
    }
    Prompt::information(this, QStringLiteral("Encrypted Backup Created"), saved);
}

void BackupAndPeriodPage::onBrowseInspectFile()
{
    const QString path = Prompt::openFileName(
        this, QStringLiteral("Select Orvanta Backup"), QString(), kBackupPageBackupFilter);
    if (!path.isEmpty())
        inspectBackupFile(path);
}

void BackupAndPeriodPage::inspectBackupFile(const QString &path)
{
    m_selectedBackupPath = path;
    m_selectedFileLabel->setText(QFileInfo(path).fileName());
    if (!SecurityUtils::isEncryptedBackupFile(path)) {
        styleFileDetails(FileDetailsTone::Refused);
        m_fileDetails->setText(QStringLiteral("This file is not an encrypted Zelkora Code Orvanta backup "
                                              "(.orvbackup) and cannot be opened or imported here."));
        return;
    }
    const BackupHeader header = SecurityUtils::readBackupHeader(path);
    if (!header.valid) {
        styleFileDetails(FileDetailsTone::Refused);
        m_fileDetails->setText(QStringLiteral("Unrecognized backup envelope header."));
        return;
    }
    styleFileDetails(FileDetailsTone::Details);
    // One arg call: a header text holding "%1" must not be read as a place.
    const QStringList values = {
        header.schoolName.isEmpty() ? QStringLiteral("Verified School") : header.schoolName,
        header.campusName.isEmpty() ? QStringLiteral("Main Campus") : header.campusName,
        backupHeaderOrDash(header.currentTerm),
        backupHeaderOrDash(header.academicYear),
        displayNumber(header.studentCount),
        header.packageKind == QLatin1String("PERIOD_CLOSE_DELTA")
            ? QStringLiteral("Period-Closing Package")
            : QStringLiteral("Full Encrypted School Backup"),
        backupHeaderMoment(header.createdAt),
        header.passwordProtected ? QStringLiteral("Yes") : QStringLiteral("No (Orvanta Vault Key)"),
    };
    m_fileDetails->setText(
        QStringLiteral("School: %1 (%2)\nSession: %3  \u2022  Academic Year %4\nActive Learners: %5  \u2022  "
                       "Package: %6\nCreated: %7  \u2022  Password Required: %8")
            .arg(values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]));
}

bool BackupAndPeriodPage::ensureSelection()
{
    if (m_selectedBackupPath.isEmpty())
        onBrowseInspectFile();
    return !m_selectedBackupPath.isEmpty();
}

void BackupAndPeriodPage::onOpenInSandbox()
{
    if (!backupPageMayManagePeriods(this))
        return;
    if (!ensureSelection() || !askBeforeCuttingBatches(this, QStringLiteral("open the sandbox")))
        return;
    QString label;
    QString error;
    bool opened = false;
    opened = replaceOpenSchool(
        this,
        [&](QString *why) {
            return DatabaseManager::instance().openConsultantSandbox(
                m_selectedBackupPath, m_restorePassword->text(), &label, why);
        },
        &error);
    if (!opened) {
        Prompt::warning(this, QStringLiteral("Cannot Open Backup"), error);
        return;
    }
    m_restorePassword->clear();
    refresh();
    Prompt::information(this, QStringLiteral("Consultant Sandbox Opened"),
        QStringLiteral(
            "Now working inside isolated sandbox for:\n%1\n\nAdjust fees, classes, or close periods "
            "safely, then click 'Export Period-Closing Package (.orvclose)' or 'Save Updated Backup "
            "(.orvbackup)'.")
                .arg(label)
            + backupPageImportNote());
}

void BackupAndPeriodPage::onRestoreSelectedBackup()
{
    // The page is open to bursars, and links and handed-over files reach it:
    // the road checks the right before anything is asked, the file chosen
    // only after that.
    if (!userMayRestore(this) || !ensureSelection())
        return;
    (void)restoreSchoolFromBackup(
        this, m_selectedBackupPath,
        [this](QString *password) {
            *password = m_restorePassword->text();
            return true;
        },
        [this] {
            m_restorePassword->clear();
            refresh();
        });
}

void BackupAndPeriodPage::onExitSandbox()
{
    if (!askBeforeCuttingBatches(this, QStringLiteral("leave the sandbox")))
        return;
    // Leaving deletes the sandbox's file: work done in it is asked about
    // first, with the package export on offer.
    if (DatabaseManager::instance().sandboxHasChanges()) {
        PromptRequest request;
        request.kind = PromptKind::Question;
        request.parent = this;
        request.title = QStringLiteral("Leave Consultant Sandbox");
        request.text = QStringLiteral(
            "Changes were made in this sandbox. Leaving it deletes the sandbox and every change made in "
            "it.\n\nExport them as a Period-Closing Package (.orvclose) first?");
        request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Cancel;
        request.destructiveButton = QMessageBox::Discard;
        request.buttonTexts = {{QMessageBox::Save, QStringLiteral("Export Package First...")},
            {QMessageBox::Discard, QStringLiteral("Leave and Drop Changes")}};
        const QMessageBox::StandardButton answer = Prompt::ask(request);
        if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton)
            return;
        if (answer == QMessageBox::Save && !exportPeriodClosePackage())
            return;
    }
    QString error;
    if (!replaceOpenSchool(
            this, [](QString *why) { return DatabaseManager::instance().exitConsultantSandbox(why); },
            &error)) {
        Prompt::warning(this, QStringLiteral("Sandbox Exit Failed"), error);
        return;
    }
    refresh();
}

void BackupAndPeriodPage::onClosePeriodNow()
{
    if (!backupPageMayManagePeriods(this))
        return;
    const QString targetYear = m_targetYear->text().trimmed();
    const QString targetTerm = m_targetTerm->currentText();
    if (targetYear.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Target Year Required"),
            QStringLiteral("Enter the target academic year before closing."));
        return;
    }
    // The request carries the term the question names: if another desk
    // closes it meanwhile, this closing is refused rather than closing the
    // next term in its place.
    PeriodCloseRequest request = buildPeriodCloseRequest(targetYear, targetTerm, m_promoteOption->isChecked(),
        m_invoiceOption->isChecked(), m_gatePassOption->isChecked());
    // A closing backwards or into a year that is not a year is refused
    // before anything is asked, in the store's own words.
    const QString refusal = DatabaseManager::instance().periodCloseRefusal(request);
    if (!refusal.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Cannot Close the Term"), refusal);
        return;
    }
    // A save dialog's Return is no consent to close a term: the closing is
    // asked about first, naming what it does, and leans to No.
    if (!confirmPeriodClose(this, request))
        return;
    const QString suggested = QStringLiteral("SafetyBackup_Before_%1_%2.orvbackup")
                                  .arg(backupPageTermForFileName(targetTerm), targetYear);
    const QString path = Prompt::saveFileName(
        this, QStringLiteral("Save Automatic Pre-Close Safety Backup"), suggested, kBackupPageBackupFilter);
    if (path.isEmpty())
        return;
    request.safetyBackupPath = path;
    request.backupPassword = m_protectionPassword->text();

    // What the closing leaves and carries over is told from the school as
    // it was and as it is after.
    const QString closedTerm
        = QStringLiteral("%1 %2").arg(request.sourceTerm, request.sourceYear).simplified();
    if (!ClockDoubtQuestion::maySave(this))
        return;
    const int feeLinesBefore = backupPageFeeLinesOf(targetTerm, targetYear);
    PeriodCloseSummary summary;
    QString error;
    bool closed = false;
    {
        // The closing runs in one open transaction: the progress keeps the
        // window painting but lets no click or scanned card write into it.
        TransactionProgress progress(QStringLiteral("Closing %1 %2...").arg(targetTerm, targetYear),
            QStringLiteral("Close Term or Academic Year"), QStringLiteral("periodCloseProgress"), this);
        closed = DatabaseManager::instance().closeAcademicPeriod(
            request, &summary, &error, [&progress](int done, int total) { progress.update(done, total); });
        progress.close();
    }
    if (!closed) {
        Prompt::critical(this, QStringLiteral("Period Closing Failed"), error);
        return;
    }
    refresh();
    emit dataRestoredOrChanged();
    // Learners left behind, outside any class or unbilled are no success
    // to report plainly: the box says so in its title and kind.
    const bool attention = summary.unbilled > 0 || summary.outsideClass > 0 || summary.unpromoted > 0;
    (attention ? Prompt::warning : Prompt::information)(this,
        attention ? QStringLiteral("Period Closed: Learners Need Attention")
                  : QStringLiteral("Period Closed Successfully"),
        QStringLiteral(
            "Session updated to %1 (%2).\n\n\u2022 Safety backup saved: %3\n\u2022 Term closed: %4\n")
                .arg(targetTerm, targetYear, summary.safetyBackupPath, closedTerm)
            + (m_invoiceOption->isChecked()
                    ? QStringLiteral("\u2022 Fee lines copied from %1 to %2 %3: %4\n")
                          .arg(closedTerm, targetTerm, targetYear,
                              displayNumber(
                                  std::max(0, backupPageFeeLinesOf(targetTerm, targetYear) - feeLinesBefore)))
                    : QString())
            + QStringLiteral("\u2022 Students promoted: %1\n\u2022 Final-year students graduated: %2\n\u2022 "
                             "New-term invoices generated: %3\n\u2022 Open gate passes closed: %4")
                  .arg(displayNumber(summary.promoted), displayNumber(summary.graduated),
                      displayNumber(summary.invoicesCreated), displayNumber(summary.gatePassesClosed))
            + (summary.invoiceNote.isEmpty() ? QString() : QStringLiteral("\n\n") + summary.invoiceNote)
            + periodSummaryNotes(summary)
            + (summary.backupNote.isEmpty() ? QString() : QStringLiteral("\n\n") + summary.backupNote));
}

void BackupAndPeriodPage::onBillClosedTerm()
{
    if (!backupPageMayManagePeriods(this))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    if (!ClockDoubtQuestion::maySave(this))
        return;
    const QString term = db.termDueForBilling();
    PeriodCloseSummary summary;
    QString error;
    bool billed = false;
    {
        TransactionProgress progress(QStringLiteral("Billing %1...").arg(term),
            QStringLiteral("Bill the Closed Term"), QStringLiteral("termBillingProgress"), this);
        billed = db.billClosedTerm(
            &summary, &error, [&progress](int done, int total) { progress.update(done, total); });
        progress.close();
    }
    if (!billed) {
        Prompt::critical(this, QStringLiteral("Billing Failed"), error);
        return;
    }
    refresh();
    emit dataRestoredOrChanged();
    // Learners left unbilled are named whatever else the billing did.
    const QString told = (summary.invoicesCreated > 0 ? QStringLiteral("Invoices generated for %1: %2.")
                                                            .arg(term, displayNumber(summary.invoicesCreated))
                                                      : summary.invoiceNote)
        + periodSummaryNotes(summary);
    if (summary.unbilled > 0)
        Prompt::warning(this, QStringLiteral("Term Billed"), told);
    else
        Prompt::information(this, QStringLiteral("Term Billed"), told);
}

void BackupAndPeriodPage::onExportPeriodClosePackage()
{
    exportPeriodClosePackage();
}

bool BackupAndPeriodPage::exportPeriodClosePackage()
{
    if (!backupPageMayManagePeriods(this))
        return false;
    const QString targetYear = m_targetYear->text().trimmed();
    const QString targetTerm = m_targetTerm->currentText();
    if (targetYear.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Target Year Required"),
            QStringLiteral("Enter the target academic year first."));
        return false;
    }
    const QString suggested = QStringLiteral("%1_Close_%2_%3.orvclose")
                                  .arg(backupPageSchoolForFileName(QStringLiteral("School")),
                                      backupPageTermForFileName(targetTerm), targetYear);
    const QString path = Prompt::saveFileName(
        this, QStringLiteral("Export Offline Period-Closing Package"), suggested, kBackupPagePackageFilter);
    if (path.isEmpty())
        return false;
    const PeriodCloseRequest request = buildPeriodCloseRequest(targetYear, targetTerm,
        m_promoteOption->isChecked(), m_invoiceOption->isChecked(), m_gatePassOption->isChecked());
    QString error;
    QString note;
    if (!DatabaseManager::instance().exportPeriodClosePackage(
            path, request, m_protectionPassword->text(), &error, &note)) {
        Prompt::critical(this, QStringLiteral("Export Failed"), error);
        return false;
    }
    const QString saved = QStringLiteral(
        "Saved lightweight encrypted Period-Closing Package:\n%1\n\nCopy this file to the school "
        "computer (e.g. via USB flash drive) and import it under 'Apply Offline Period-Closing "
        "Package'. Student fee payments and admissions entered at school while you were away will "
        "be preserved.")
                              .arg(path);
    // The package stands: a refused activity entry is told beside it.
    if (!note.isEmpty())
        Prompt::warning(
            this, QStringLiteral("Period-Closing Package Exported"), saved + QStringLiteral("\n\n") + note);
    else
        Prompt::information(this, QStringLiteral("Period-Closing Package Exported"), saved);
    return true;
}

void BackupAndPeriodPage::onApplyPeriodClosePackage()
{
    if (!backupPageMayManagePeriods(this))
        return;
    const QString path = Prompt::openFileName(
        this, QStringLiteral("Select Period-Closing Package"), QString(), kBackupPagePackageFilter);
    if (!path.isEmpty())
        openExternalFile(path);
}

void BackupAndPeriodPage::openExternalFile(const QString &path)
{
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".orvclose"), Qt::CaseInsensitive)) {
        // A backup handed over is only shown: nothing is restored or opened
        // until the user presses a button.
        inspectBackupFile(path);
        return;
    }
    if (!backupPageMayManagePeriods(this))
        return;
    const BackupHeader header = SecurityUtils::readBackupHeader(path);
    if (!header.valid || header.packageKind != QLatin1String("PERIOD_CLOSE_DELTA")) {
        Prompt::warning(this, QStringLiteral("Invalid Package"),
            QStringLiteral("This file is not a valid Zelkora Code Orvanta Period-Closing Package."));
        return;
    }
    QString password;
    if (header.passwordProtected) {
        bool ok = false;
        password = Prompt::getText(this, QStringLiteral("Package Password"),
            QStringLiteral("Enter the password for this Period-Closing Package (%1):").arg(header.schoolName),
            QLineEdit::Password, QString(), &ok);
        if (!ok)
            return;
    }
    if (!ClockDoubtQuestion::maySave(this))
        return;
    PeriodCloseSummary summary;
    QString error;
    bool applied = false;
    {
        // The progress box is made at the first step, after the question:
        // it must not appear over the question while the user reads it.
        std::optional<TransactionProgress> progress;
        applied = DatabaseManager::instance().applyPeriodClosePackage(
            path, password, &summary, &error,
            [this, &progress](int done, int total) {
                if (!progress)
                    progress.emplace(QStringLiteral("Applying the Period-Closing Package..."),
                        QStringLiteral("Apply Period-Closing Package"),
                        QStringLiteral("packageApplyProgress"), this);
                progress->update(done, total);
            },
            [this, &path](const PeriodCloseRequest &plan) { return confirmPackageApply(this, path, plan); });
        if (progress)
            progress->close();
    }
    if (!applied) {
        // An empty error is a question answered No: nothing was changed.
        if (!error.isEmpty())
            Prompt::warning(this, QStringLiteral("Package Error"), error);
        return;
    }
    refresh();
    emit dataRestoredOrChanged();
    Prompt::information(this, QStringLiteral("Period-Closing Package Applied"),
        QStringLiteral(
            "Successfully updated school session cleanly while keeping all live payments and "
            "students.\n\nStudents promoted: %1\nGraduated: %2\nNew invoices generated: %3\nSafety "
            "backup: %4")
                .arg(displayNumber(summary.promoted), displayNumber(summary.graduated),
                    displayNumber(summary.invoicesCreated), summary.safetyBackupPath)
            + (summary.invoiceNote.isEmpty() ? QString() : QStringLiteral("\n\n") + summary.invoiceNote)
            + periodSummaryNotes(summary)
            + (summary.backupNote.isEmpty() ? QString() : QStringLiteral("\n\n") + summary.backupNote));
}

} // namespace orvanta
