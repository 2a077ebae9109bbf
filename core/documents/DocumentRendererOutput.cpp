// The PDF files and print previews of the official documents. Each only names its page set-up
// and hands its painter to the document output, which owns the device, the file and the dialog.
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"

#include <QPainter>
#include <QSize>

namespace orvanta {

namespace {

// Passed by the report card and ID card exports as the PDF's creator entry; the receipt and
// certificate exports pass an empty string instead.
const QString kCreator = QStringLiteral("Lindaru Orvanta");
// This is the size handed to the preview call and not the shape of the paper: it is wider than
// tall although it goes with portrait pages.
const QSize kPortraitPreview(980, 780);
// Used by the certificate preview alone; it is 60 wider and 20 lower than the portrait one.
const QSize kLandscapePreview(1040, 760);

// Gathers what writePdf needs to know about one document. The creator has no default, so each
// export has to choose one, while the orientation falls back to portrait and only the certificate
// overrides it.
PdfSettings pdfSettings(const QString &title, const QString &creator,
    QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    PdfSettings settings;
    settings.title = title;
    settings.creator = creator;
    settings.orientation = orientation;
    // The %1 is left unfilled here, so the text travels as a template inside the settings and must
    // keep its marker.
    settings.failureText = QStringLiteral("Unable to open PDF file for writing: %1");
    return settings;
}

} // namespace

// Success and any error text come straight from writePdf. The page is drawn by paintReportCard,
// the same painter that previewReportCard uses, so a change to the layout reaches the file and the
// preview together.
bool DocumentRenderer::exportReportCardPdf(const StudentRecord &learner,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &path, QString *error, const QString &teacherRemarks, const QString &principalRemarks,
    const QString &nextTermOpens)
{
    return DocumentOutput::writePdf(path,
        pdfSettings(QStringLiteral("CBC Report Card - %1").arg(learner.fullName), kCreator),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            // The lambda captures by reference, so it has to run before this method returns; a
            // page painter kept for later would read dead references. The two remarks and the
            // opening date are all strings, so a swapped order would still compile.
            paintReportCard(painter, page, learner, assessments, term, academicYear, teacherRemarks,
                principalRemarks, nextTermOpens);
        }),
        error);
}

// The title is fixed because a sheet covers several learners, unlike the other exports here, which
// put a name or number in it.
bool DocumentRenderer::exportIdCardsPdf(
    const QList<StudentRecord> &learners, bool proof, const QString &path, QString *error)
{
    // The whole list goes to one paintIdCardSheet call on a single page; nothing at this level
    // splits it. The proof flag is passed on untouched.
    return DocumentOutput::writePdf(path, pdfSettings(QStringLiteral("Student Identity Cards"), kCreator),
        DocumentOutput::singlePage(
            [&](QPainter *painter, const QRectF &page) { paintIdCardSheet(painter, page, learners, proof); }),
        error);
}

bool DocumentRenderer::exportReceiptPdf(const FeeTransactionRecord &transaction, const StudentRecord &learner,
    const QString &path, QString *error)
{
    // A receipt number of R-7 gives the title "Official Fee Receipt - R-7". The prefix is the same
    // when the transaction is an invoice, as only the painted heading looks at the type.
    return DocumentOutput::writePdf(path,
        pdfSettings(QStringLiteral("Official Fee Receipt - %1").arg(transaction.receiptNo), QString()),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintReceipt(painter, page, transaction, learner);
        }),
        error);
}

bool DocumentRenderer::exportCertificatePdf(const StudentRecord &learner, const QString &title,
    const QString &citation, const QString &path, QString *error)
{
    // Landscape is named here and again in previewMeritCertificate; the two must agree, since both
    // hand their page to the same certificate painter.
    return DocumentOutput::writePdf(path,
        pdfSettings(
            QStringLiteral("Certificate - %1").arg(learner.fullName), QString(), QPageLayout::Landscape),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintMeritCertificate(painter, page, learner, title, citation);
        }),
        error);
}

void DocumentRenderer::previewReportCard(QWidget *parent, const StudentRecord &learner,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &teacherRemarks, const QString &principalRemarks, const QString &nextTermOpens)
{
    // The portrait orientation is given directly, because a preview takes no PdfSettings and so
    // has no creator or failure text.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 CBC Report Card (%1)").arg(learner.fullName),
        QPageLayout::Portrait, kPortraitPreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintReportCard(painter, page, learner, assessments, term, academicYear, teacherRemarks,
                principalRemarks, nextTermOpens);
        }));
}

void DocumentRenderer::previewIdCards(QWidget *parent, const QList<StudentRecord> &learners, bool proof)
{
    // Returns nothing, so a caller cannot learn from this method whether the sheet was printed.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 CR-80 Student Identity Cards"), QPageLayout::Portrait,
        kPortraitPreview, DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintIdCardSheet(painter, page, learners, proof);
        }));
}

void DocumentRenderer::previewReceipt(
    QWidget *parent, const FeeTransactionRecord &transaction, const StudentRecord &learner)
{
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Official Fee Receipt (%1)").arg(transaction.receiptNo),
        QPageLayout::Portrait, kPortraitPreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            // Same painter and same two records as exportReceiptPdf, which keeps the printed
            // receipt and the saved one alike.
            paintReceipt(painter, page, transaction, learner);
        }));
}

void DocumentRenderer::previewMeritCertificate(
    QWidget *parent, const StudentRecord &learner, const QString &title, const QString &citation)
{
    // The orientation and the preview size are chosen separately, so a change to one needs the
    // other looked at as well.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Merit Certificate (%1)").arg(learner.fullName),
        QPageLayout::Landscape, kLandscapePreview,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintMeritCertificate(painter, page, learner, title, citation);
        }));
}

} // namespace orvanta
