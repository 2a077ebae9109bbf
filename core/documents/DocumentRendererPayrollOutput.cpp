// The PDF files and print previews of the payment voucher, the staff payslip and the payroll
// register. The register is the one landscape member of the family and the one cut into pages.
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"

#include <QPainter>

namespace orvanta {

namespace {

// Sets the title and orientation only; the creator and failure text stay as PdfSettings itself
// sets them unless a caller changes them afterwards. The function is local to this file, which is
// why its namesake for the other documents can take different parameters.
PdfSettings pdfSettings(const QString &title, QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    PdfSettings settings;
    settings.title = title;
    settings.orientation = orientation;
    return settings;
}

// Builds the one page that both the export and the preview use. The lambda refers to the caller's
// record and does not copy it, so the record must live until the painting is over.
PagePainter voucherPage(const SchoolExpenseRecord &expense)
{
    return DocumentOutput::singlePage([&expense](QPainter *painter, const QRectF &page) {
        DocumentRenderer::paintPaymentVoucher(painter, page, expense);
    });
}

// Follows the same rule as voucherPage: the payslip is borrowed from the caller and must outlive
// the returned painter.
PagePainter payslipPage(const PayslipRecord &payslip)
{
    return DocumentOutput::singlePage([&payslip](QPainter *painter, const QRectF &page) {
        DocumentRenderer::paintPayslip(painter, page, payslip);
    });
}

// Leaves the cutting to pagesOf, which calls back with the rows of one page, its number and the
// page count. The pay period is captured by value, so the callback holds its own copy.
PagePainter registerPages(const QList<PayslipRecord> &payslips, const QString &payPeriod)
{
    return DocumentOutput::pagesOf(payslips, DocumentRenderer::kPayrollRowsPerPage,
        [payPeriod](QPainter *painter, const QRectF &page, const QList<PayslipRecord> &onPage, int number,
            int count) {
            // Only the rows of this page are passed on, so the totals row painted below them
            // covers this page and not the whole register.
            DocumentRenderer::paintPayrollRegister(painter, page, onPage, payPeriod, number, count);
        });
}

} // namespace

bool DocumentRenderer::exportPaymentVoucherPdf(
    const SchoolExpenseRecord &expense, const QString &path, QString *error)
{
    PdfSettings settings = pdfSettings(QStringLiteral("Payment Voucher - %1").arg(expense.voucherNo));
    // Replaces the general failure text by one for vouchers; the %1 must stay in it, as it is not
    // filled here.
    settings.failureText = QStringLiteral("Cannot write voucher PDF: %1");
    return DocumentOutput::writePdf(path, settings, voucherPage(expense), error);
}

void DocumentRenderer::previewPaymentVoucher(QWidget *parent, const SchoolExpenseRecord &expense)
{
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Payment Voucher %1").arg(expense.voucherNo),
        QPageLayout::Portrait, QSize(900, 740), voucherPage(expense));
}

bool DocumentRenderer::exportPayslipPdf(const PayslipRecord &payslip, const QString &path, QString *error)
{
    // Name and period go into a single arg call, so a marker inside a name is not replaced by the
    // period.
    return DocumentOutput::writePdf(path,
        pdfSettings(QStringLiteral("Staff Payslip - %1 (%2)").arg(payslip.staffName, payslip.payPeriod)),
        payslipPage(payslip), error);
}

void DocumentRenderer::previewPayslip(QWidget *parent, const PayslipRecord &payslip)
{
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Payslip (%1 \u2014 %2)")
            .arg(payslip.staffName, payslip.payPeriod),
        QPageLayout::Portrait, QSize(960, 820), payslipPage(payslip));
}

// An empty list is refused before writePdf is reached, so no file is started for a period without
// payslips.
bool DocumentRenderer::exportPayrollRegisterPdf(
    const QList<PayslipRecord> &payslips, const QString &payPeriod, const QString &path, QString *error)
{
    if (payslips.isEmpty()) {
        // The error pointer is optional: a caller that passes null still gets false, only without
        // the text.
        if (error)
            *error = QStringLiteral("No payroll records generated for %1.").arg(payPeriod);
        return false;
    }
    return DocumentOutput::writePdf(path,
        pdfSettings(QStringLiteral("Monthly Payroll Register - %1").arg(payPeriod), QPageLayout::Landscape),
        registerPages(payslips, payPeriod), error);
}

void DocumentRenderer::previewPayrollRegister(
    QWidget *parent, const QList<PayslipRecord> &payslips, const QString &payPeriod)
{
    // Unlike the export, the preview has no way to report an empty list and just returns; a caller
    // that wants a message has to check first.
    if (payslips.isEmpty())
        return;
    // Landscape must match the choice in exportPayrollRegisterPdf, since paintPayrollRegister lays
    // its columns out for a wide page.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Monthly Payroll Register (%1)").arg(payPeriod),
        QPageLayout::Landscape, QSize(1060, 760), registerPages(payslips, payPeriod));
}

} // namespace orvanta
