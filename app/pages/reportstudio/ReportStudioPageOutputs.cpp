// The report studio's outputs: the print preview and the vector PDF of the selected document,
// the PDF compiled from the print template and the template saved as a file. Each click reads
// the learner, the marks and the payments afresh; a report card goes out only with the marks of
// the editor's term and year as the signed-in user may see them, and never past the fee policy.
#include "app/pages/reportstudio/ReportStudioPage.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/LatexCompiler.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/PageNames.h"
#include "core/records/RoleAccess.h"
#include "core/ui/LatexExportBox.h"
#include "core/ui/Prompt.h"

#include "core/platform/ActionSteps.h"
#include <QComboBox>
#include <QPlainTextEdit>

#include <QProgressDialog>

namespace orvanta {

namespace {

constexpr int kNoticesPerPage = 3;

// A file name proposed from an admission number: characters that would make it a path or that
// file systems refuse become dashes.
QString fileNamePart(const QString &text)
{
    QString part = text.trimmed();
    for (QChar &c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*')
            || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<')
            || c == QLatin1Char('>') || c == QLatin1Char('|') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    return part;
}

QString proposedPdfName(int kind, const StudentRecord &learner)
{
    static const char *const names[]
        = {"ReportCard_%1.pdf", "Student_ID_Card_%1.pdf", "Batch_Student_ID_Cards_A4.pdf",
            "Fee_Receipt_%1.pdf", "Merit_Certificate_%1.pdf", "Closing_Letter_%1.pdf",
            "MultiUp_Fee_Notices_A4.pdf", "Leaving_Certificate_%1.pdf", "Examination_Permit_Card_%1.pdf"};
    const QString name = QString::fromLatin1(names[kind]);
    return name.contains(QLatin1String("%1")) ? name.arg(fileNamePart(learner.admissionNo)) : name;
}

// The fee notices of a whole school run to hundreds of pages: while one lives, the pages drawn
// move a progress bar over the window (shown only when the run takes longer than a moment), which
// keeps the window painted and lets the user cancel; a cancelled PDF is not written.
class PageProgress
{
public:
    PageProgress(QWidget *parent, const QString &label)
        : m_dialog(label, QStringLiteral("Cancel"), 0, 1, parent)
        , m_scope([this](int done, int total) {
            // A modal box delivers every pending event at each step: these
            // are steps of an action, so what arrives meanwhile (a phone's
            // posting, a punch, a link) waits at the gate for the drawing's
            // end, and a write from the delivery is one nested in the
            // drawing. Only the step holds the gate, never the box's life: a
            // preview shown after the drawing holds nothing.
            const ActionSteps::Scope steps;
            const ActionSteps::NestedDelivery delivery;
            m_dialog.setMaximum(total);
            m_dialog.setValue(done);
            return !m_dialog.wasCanceled();
        })
    {
        m_dialog.setObjectName(QStringLiteral("studioProgressDialog"));
        m_dialog.setWindowTitle(QStringLiteral("Preparing Document"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(400);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }

    bool cancelled() const { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
    DocumentOutput::ProgressScope m_scope;
};

QString feeNoticeProgressLabel(int learners)
{
    return QStringLiteral("Preparing the fee reminder notices of %1 learners\u2026").arg(learners);
}

} // namespace

ReportStudioPage::Selection ReportStudioPage::selectedLearner(bool tell)
{
    Selection selection;
    const int id = selectedLearnerId();
    // An empty selector (no learner in the user's list) has nothing to print; the first learner
    // of the school never stands in.
    if (id <= 0) {
        // A list with learners and none chosen: the one chosen went.
        if (tell && !m_learners.isEmpty()) {
            Prompt::warning(this, QStringLiteral("Learner Unavailable"),
                QStringLiteral("No learner is chosen: the learner chosen is no longer on record. "
                               "Please choose a learner."));
        }
        return selection;
    }
    DatabaseManager &db = DatabaseManager::instance();
    const StudentRecord learner = db.studentById(id);
    if (learner.id <= 0
        || !DatabaseManager::isStudentInTeacherScope(learner, db.teacherScopeFor(db.currentUser()))) {
        if (tell) {
            Prompt::warning(this, QStringLiteral("Learner Unavailable"),
                QStringLiteral("The selected learner is no longer on record or no longer within your teacher "
                               "scope. The learner list has been reloaded; please choose again."));
        }
        refreshLearners();
        return selection;
    }
    selection.learner = learner;
    selection.valid = true;
    return selection;
}

QList<StudentRecord> ReportStudioPage::scopedLearners() const
{
    DatabaseManager &db = DatabaseManager::instance();
    return db.studentsForUser(db.currentUser(), QString(), QString(), QString(), QString());
}

bool ReportStudioPage::reportCardAllowed(const StudentRecord &learner)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (db.canViewResults(learner.id))
        return true;
    Prompt::warning(this, QStringLiteral("Report Card Locked \u2014 Fee Policy"),
        reportCardLockText(learner, db.feeLockThreshold(), RoleAccess::canManageFees(db.currentUser().role)));
    return false;
}

void ReportStudioPage::onPrintViaOsDialog()
{
    if (!checkAccess())
        return;
    const Selection selection = selectedLearner(true);
    if (!selection.valid)
        return;
    const StudentRecord &s = selection.learner;
    const DocumentTemplateFields &f = templateFields;
    switch (currentKind()) {
    case 0:
        if (!reportCardAllowed(s))
            return;
        DocumentRenderer::previewReportCard(this, s, reportCardMarks(s), f.term, f.academicYear,
            f.teacherRemarks, f.principalRemarks, f.nextTermOpens);
        break;
    case 1:
        DocumentRenderer::previewIdCards(this, {s}, true);
        break;
    case 2:
        DocumentRenderer::previewIdCards(this, scopedLearners(), false);
        break;
    case 3: {
        const FeeTransactionRecord payment = DatabaseManager::instance().newestPayment(s.id);
        if (payment.receiptNo.trimmed().isEmpty()) {
            Prompt::information(this, QStringLiteral("No Fee Payments Recorded"),
                QStringLiteral(
                    "No fee payment has been recorded for %1 (%2).\n\nPlease record a payment in %3 first "
                    "before printing an official receipt.")
                    .arg(s.fullName, s.admissionNo, PageNames::pointer(PageTarget::FinanceAndFees)));
            return;
        }
        DocumentRenderer::previewReceipt(this, payment, s);
        break;
    }
    case 4:
        DocumentRenderer::previewMeritCertificate(this, s, f.certificateTitle, f.certificateCitation);
        break;
    case 5:
        DocumentRenderer::previewCircular(this, s, f.term, f.academicYear, f.closingDate, f.nextTermOpens,
            f.circularMessage, f.nextTermFees);
        break;
    case 6: {
        const QList<StudentRecord> learners = scopedLearners();
        const PageProgress progress(this, feeNoticeProgressLabel(int(learners.size())));
        DocumentRenderer::previewFeeNotices(this, learners, kNoticesPerPage, f.term, f.paymentDeadline,
            VectorDocumentCanvas::feeNoticeInstructions(f), f.feeNoticeRemark);
        break;
    }
    case 7:
        DocumentRenderer::previewLeavingCertificate(
            this, s, f.closingDate, f.teacherRemarks, f.principalRemarks);
        break;
    case 8:
        DocumentRenderer::previewExamPermit(
            this, s, VectorDocumentCanvas::examinationText(f), VectorDocumentCanvas::deskText(s));
        break;
    default:
        break;
    }
}

void ReportStudioPage::onExportVectorPdf()
{
    if (!checkAccess())
        return;
    const Selection selection = selectedLearner(true);
    if (!selection.valid)
        return;
    const StudentRecord &s = selection.learner;
    const DocumentTemplateFields &f = templateFields;
    const int kind = currentKind();
    if (kind < 0 || kind >= VectorDocumentCanvas::kindCount)
        return;
    // Refusals come before the file dialog, so no file is chosen for a document that is not written.
    if (kind == 0 && !reportCardAllowed(s))
        return;
    FeeTransactionRecord payment;
    if (kind == 3) {
        payment = DatabaseManager::instance().newestPayment(s.id);
        if (payment.receiptNo.trimmed().isEmpty()) {
            Prompt::information(this, QStringLiteral("No Fee Payments Recorded"),
                QStringLiteral(
                    "No fee payment has been recorded for %1 (%2).\n\nPlease record a payment in %3 first "
                    "before exporting an official receipt.")
                    .arg(s.fullName, s.admissionNo, PageNames::pointer(PageTarget::FinanceAndFees)));
            return;
        }
    }
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export PDF Report"),
        proposedPdfName(kind, s), QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;

    QString error;
    bool written = false;
    switch (kind) {
    case 0:
        written = DocumentRenderer::exportReportCardPdf(s, reportCardMarks(s), f.term, f.academicYear, path,
            &error, f.teacherRemarks, f.principalRemarks, f.nextTermOpens);
        break;
    case 1:
        written = DocumentRenderer::exportIdCardsPdf({s}, true, path, &error);
        break;
    case 2:
        written = DocumentRenderer::exportIdCardsPdf(scopedLearners(), false, path, &error);
        break;
    case 3:
        written = DocumentRenderer::exportReceiptPdf(payment, s, path, &error);
        break;
    case 4:
        written = DocumentRenderer::exportCertificatePdf(
            s, f.certificateTitle, f.certificateCitation, path, &error);
        break;
    case 5:
        written = DocumentRenderer::exportCircularPdf(s, f.term, f.academicYear, f.closingDate,
            f.nextTermOpens, f.circularMessage, f.nextTermFees, path, &error);
        break;
    case 6: {
        const QList<StudentRecord> learners = scopedLearners();
        const PageProgress progress(this, feeNoticeProgressLabel(int(learners.size())));
        written = DocumentRenderer::exportFeeNoticesPdf(learners, kNoticesPerPage, f.term, f.paymentDeadline,
            VectorDocumentCanvas::feeNoticeInstructions(f), f.feeNoticeRemark, path, &error);
        // A cancelled run wrote nothing, as the user asked: no error to show.
        if (!written && progress.cancelled())
            return;
        break;
    }
    case 7:
        written = DocumentRenderer::exportLeavingCertificatePdf(
            s, f.closingDate, f.teacherRemarks, f.principalRemarks, path, &error);
        break;
    case 8:
        written = DocumentRenderer::exportExamPermitPdf(
            s, VectorDocumentCanvas::examinationText(f), VectorDocumentCanvas::deskText(s), path, &error);
        break;
    default:
        break;
    }
    if (written) {
        Prompt::information(this, QStringLiteral("PDF Exported"),
            QStringLiteral("Successfully exported PDF document:\n%1").arg(path));
    } else {
        Prompt::critical(this, QStringLiteral("Export Error"), error);
    }
}

bool ReportStudioPage::templateMayLeave()
{
    // The print template of most kinds is the selected learner's report card: it leaves the
    // studio only on the terms of the report card itself, checked again now (the policy may
    // have locked the learner since the template was written).
    if (!isReportCardTemplate(currentKind()) || selectedLearnerId() <= 0)
        return true;
    const Selection selection = selectedLearner(true);
    return selection.valid && reportCardAllowed(selection.learner);
}

void ReportStudioPage::onCompileLatexPdf()
{
    if (!checkAccess() || !templateMayLeave())
        return;
    const QString path = Prompt::saveFileName(this, QStringLiteral("Export Template PDF"),
        QStringLiteral("Orvanta_Report.pdf"), QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    LatexExportBox::start(this, latexSourceEdit ? latexSourceEdit->toPlainText() : QString(), path,
        [this, path](LatexExportBox::Outcome outcome, const QString &log) {
            switch (outcome) {
            case LatexExportBox::Outcome::Saved:
                Prompt::information(this, QStringLiteral("PDF Exported"),
                    QStringLiteral("Successfully exported document into PDF:\n%1").arg(path));
                break;
            case LatexExportBox::Outcome::Failed:
                Prompt::warning(this, QStringLiteral("Template Notice"),
                    QStringLiteral("Document publisher reported:\n%1")
                        .arg(LatexCompiler::failureReport(log)));
                break;
            case LatexExportBox::Outcome::Cancelled:
                break;
            }
        });
}

void ReportStudioPage::onSaveLatexSource()
{
    if (!checkAccess() || !templateMayLeave())
        return;
    const QString path = Prompt::saveFileName(this, QStringLiteral("Save Print Template"),
        QStringLiteral("Orvanta_Template.txt"), QStringLiteral("Template Files (*.txt *.tex)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!GeneratedFiles::writeTextFile(
            path, latexSourceEdit ? latexSourceEdit->toPlainText() : QString(), false, &error)) {
        Prompt::critical(this, QStringLiteral("Save Failed"),
            QStringLiteral("The print template could not be saved to:\n%1\n\n%2").arg(path, error));
        return;
    }
    Prompt::information(
        this, QStringLiteral("Saved"), QStringLiteral("Saved print template to:\n%1").arg(path));
}

} // namespace orvanta
