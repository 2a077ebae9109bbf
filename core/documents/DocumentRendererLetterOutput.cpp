// The PDF files and print previews of the fee notices, the circular, the leaving certificate and
// the examination permit. Each names its page set-up and pages; the document output owns the
// device, the file and the dialog, and the paging cuts a list into pages the same way for both.
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"

#include <QPainter>
#include <algorithm>

namespace orvanta {

namespace {

const QSize kLetterPreview(980, 840);

// Sets the title and nothing else, so the orientation and every other setting come from the
// defaults of PdfSettings. A change to those defaults reaches every PDF written here.
PdfSettings portraitPdf(const QString &title)
{
    PdfSettings settings;
    settings.title = title;
    return settings;
}

// Out-of-range requests are moved to the nearest limit and not refused: 0 or 1 becomes 2, and 9
// becomes 4.
int clampedNotices(int noticesPerPage)
{
    return std::clamp(noticesPerPage, 2, 4);
}

// The clamped count goes both to the paging and to the painter, so a page is never handed more
// learners than it is laid out for. With 7 learners at 3 per page the last page holds one, which
// is why the painter gets n as well as the list. The lambda is returned, so it copies its values;
// a reference to the local n would be left dangling.
PagePainter feeNoticePages(const QList<StudentRecord> &learners, int noticesPerPage, const QString &term,
    const QString &dueDate, const QString &paymentInstructions, const QString &remark)
{
    const int n = clampedNotices(noticesPerPage);
    return DocumentOutput::pagesOf(learners, n,
        [n, term, dueDate, paymentInstructions, remark](
            QPainter *painter, const QRectF &page, const QList<StudentRecord> &onPage, int, int) {
            DocumentRenderer::paintFeeNotices(
                painter, page, onPage, n, term, dueDate, paymentInstructions, remark);
        });
}

} // namespace

// An empty list fails before any output is started, and the reason is written only if the caller
// passed an error pointer. Otherwise the result and the error text are those of writePdf.
bool DocumentRenderer::exportFeeNoticesPdf(const QList<StudentRecord> &learners, int noticesPerPage,
    const QString &term, const QString &dueDate, const QString &paymentInstructions, const QString &remark,
    const QString &path, QString *error)
{
    if (learners.isEmpty()) {
        if (error)
            *error = QStringLiteral("No student records provided for fee notices.");
        return false;
    }
    return DocumentOutput::writePdf(path, portraitPdf(QStringLiteral("Fee Reminder Notices")),
        feeNoticePages(learners, noticesPerPage, term, dueDate, paymentInstructions, remark), error);
}

// Unlike the export, an empty list ends here silently and no dialog opens, so a caller that wants
// to tell the user must check first.
void DocumentRenderer::previewFeeNotices(QWidget *parent, const QList<StudentRecord> &learners,
    int noticesPerPage, const QString &term, const QString &dueDate, const QString &paymentInstructions,
    const QString &remark)
{
    if (learners.isEmpty())
        return;
    // The title counts learners, not pages: 7 learners at 3 per page show as 7 Students over three
    // pages.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Multi-Up Fee Reminder Notices (%1 Students)")
            .arg(learners.size()),
        QPageLayout::Portrait, kLetterPreview,
        feeNoticePages(learners, noticesPerPage, term, dueDate, paymentInstructions, remark));
}

// The page lambda captures the arguments by reference, which holds only as long as the page is
// painted before this call returns. If the writing were ever deferred, it would need copies, as in
// feeNoticePages.
bool DocumentRenderer::exportCircularPdf(const StudentRecord &learner, const QString &term,
    const QString &academicYear, const QString &closingDate, const QString &openingDate,
    const QString &circularMessage, const QString &nextTermFees, const QString &path, QString *error)
{
    return DocumentOutput::writePdf(path,
        portraitPdf(QStringLiteral("End of Term Circular - %1").arg(learner.fullName)),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintCircular(painter, page, learner, term, academicYear, closingDate, openingDate,
                circularMessage, nextTermFees);
        }),
        error);
}

void DocumentRenderer::previewCircular(QWidget *parent, const StudentRecord &learner, const QString &term,
    const QString &academicYear, const QString &closingDate, const QString &openingDate,
    const QString &circularMessage, const QString &nextTermFees)
{
    // The same references are used here, so the preview has to be finished with before this method
    // returns. The page comes from the same paintCircular call as the PDF, which keeps the two
    // alike.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 End-of-Term Circular Letter (%1)").arg(learner.fullName),
        QPageLayout::Portrait, kLetterPreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintCircular(painter, page, learner, term, academicYear, closingDate, openingDate,
                circularMessage, nextTermFees);
        }));
}

// An empty date or remark is passed on untouched. paintLeavingCertificate fills in the standard
// text, so the PDF and the preview get the same wording without repeating it here.
bool DocumentRenderer::exportLeavingCertificatePdf(const StudentRecord &learner, const QString &leavingDate,
    const QString &conductRemark, const QString &headTeacherRemark, const QString &path, QString *error)
{
    return DocumentOutput::writePdf(path,
        portraitPdf(QStringLiteral("Official Leaving Certificate - %1").arg(learner.fullName)),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintLeavingCertificate(painter, page, learner, leavingDate, conductRemark, headTeacherRemark);
        }),
        error);
}

// The school settings and a missing leaving date are looked up whenever the page is painted, not
// once when the preview is opened.
void DocumentRenderer::previewLeavingCertificate(QWidget *parent, const StudentRecord &learner,
    const QString &leavingDate, const QString &conductRemark, const QString &headTeacherRemark)
{
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Official Leaving Certificate (%1)").arg(learner.fullName),
        QPageLayout::Portrait, kLetterPreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintLeavingCertificate(painter, page, learner, leavingDate, conductRemark, headTeacherRemark);
        }));
}

// Nothing about the learner is checked here, so any condition for issuing a permit must be tested
// by the caller. The result only tells how the writing went.
bool DocumentRenderer::exportExamPermitPdf(const StudentRecord &learner, const QString &session,
    const QString &desk, const QString &path, QString *error)
{
    return DocumentOutput::writePdf(path,
        portraitPdf(QStringLiteral("Examination Clearance Permit - %1").arg(learner.fullName)),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintExamPermit(painter, page, learner, session, desk);
        }),
        error);
}

// Returns nothing and takes no error pointer, so a caller that needs to know the outcome has to
// use the export.
void DocumentRenderer::previewExamPermit(
    QWidget *parent, const StudentRecord &learner, const QString &session, const QString &desk)
{
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Examination Clearance Permit (%1)").arg(learner.fullName),
        QPageLayout::Portrait, kLetterPreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintExamPermit(painter, page, learner, session, desk);
        }));
}

} // namespace orvanta
