// The official payment voucher of one school expense: payee and payment details, the
// particulars with the amount, three signatures, the bursar's seal and a QR Code a scanner reads
// back. The card fills the upper part of the page; the rest stays white.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

namespace orvanta {

using namespace DocumentPainting;

// Draws the voucher from top to bottom at fixed coordinates: letterhead, details box, particulars
// table, total, signatures, then the QR Code, seal and footer. All texts are prepared first, so
// the drawing part only places them. Each block sets its own pen and brush, because the painter
// keeps whatever the block before it left behind.
void DocumentRenderer::paintPaymentVoucher(
    QPainter *painter, const QRectF &page, const SchoolExpenseRecord &expense)
{
    // Without a painter nothing is drawn and no setting is read.
    if (!painter)
        return;
    // Keep this a named local: an unnamed temporary would be destroyed at the end of this
    // statement, before anything is drawn.
    PageScope scope(painter, page, kA4PortraitPage);
    // Only the school name has a fallback here; the address and phone are requested without one.
    const QString schoolName = setting("school_name", QStringLiteral("Registered School"));
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");

    const QString em = QStringLiteral("\u2014");
    // Both values go into one arg call, which fills the markers in a single pass. With two chained
    // calls, a payment mode containing "%2" would swallow the reference. An empty reference prints
    // as a dash.
    const QString paymentLine
        = QStringLiteral("Payment Mode: %1   |   Ref: %2")
              .arg(expense.paymentMode, expense.refCode.isEmpty() ? em : expense.refCode);
    // Empty notes are replaced by a standard sentence, so the "Notes:" label is always followed by
    // some text.
    const QString notes
        = expense.notes.isEmpty() ? QStringLiteral("Authorized school expenditure.") : expense.notes;
    const QString particulars = QStringLiteral("%1\n\nNotes: %2").arg(expense.category, notes);
    // Formatted once and printed twice, in the particulars row and in the total bar, so the two
    // figures cannot differ.
    const QString money = LocalizationManager::instance()->formatMoney(expense.amount);
    // The printed-at time is the moment of painting, in English whatever the interface language.
    const QString footer
        = QStringLiteral("Zelkora Code Orvanta  \u2022  Voucher %1  \u2022  Printed %2")
              .arg(expense.voucherNo, englishDateTime(Clock::now(), QStringLiteral("yyyy-MM-dd hh:mm AP")));

    // The card comes first because QPainter covers earlier drawing with later drawing; painted
    // afterwards, it could hide the text.
    paintVoucherCard(painter, 820, 2.4, "#0284c7");

    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(156, 54, 510, 34), kLeft, schoolName.toUpper(), 22, 13, true);
    painter->setPen(colour("#cbd5e1"));
    fitted(painter, QRectF(156, 90, 510, 20), kLeft, contactLine(address, phone, QString()), 11, 8, false);

    // Without NoPen the badge would get an outline in the pale colour left over from the contact
    // line.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#e0f2fe"));
    box(painter, QRectF(680, 62, 252, 60), 8);
    painter->setPen(colour("#0f172a"));
    fitted(
        painter, QRectF(680, 68, 252, 18), kCentre, QStringLiteral("OFFICIAL PAYMENT VOUCHER"), 10, 8, true);
    fitted(painter, QRectF(680, 88, 252, 28), kCentre, expense.voucherNo, 15, 10, true);

    // The details box spans x = 68 to 932. Its left texts end at 86 + 430 = 516 and its right ones
    // start at 560, so the two columns stay 44 units apart.
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(68, 162, 864, 108), 8);
    painter->setPen(colour("#0f172a"));
    nameText(painter, QRectF(86, 174, 430, 22), kLeft,
        QStringLiteral("Payee / Supplier: %1").arg(expense.payee), 13, 9, true);
    fitted(painter, QRectF(86, 200, 430, 20), kLeft,
        QStringLiteral("Votehead / Category: %1").arg(expense.category), 11, 8, false);
    fitted(painter, QRectF(86, 224, 430, 20), kLeft, paymentLine, 11, 8, false);
    fitted(painter, QRectF(560, 174, 352, 22), kRight,
        QStringLiteral("Voucher Date: %1").arg(expense.expenseDate), 11, 8, true);
    nameText(painter, QRectF(560, 200, 352, 20), kRight,
        QStringLiteral("Approved By: %1").arg(expense.approvedBy), 11, 8, false);
    // The status is printed as stored, without the label lookup that the payslip and the payroll
    // register use.
    fitted(painter, QRectF(560, 224, 352, 20), kRight, QStringLiteral("Status: %1").arg(expense.status), 11,
        8, true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    // The heading bar ends at 294 + 36 = 330, exactly where the particulars box begins; move both
    // together.
    painter->drawRect(QRectF(68, 294, 864, 36));
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(82, 294, 580, 36), kLeft,
        QStringLiteral("EXPENDITURE PARTICULARS & AUTHORIZATION NOTES"), 11, 8, true);
    fitted(painter, QRectF(670, 294, 246, 36), kRight, QStringLiteral("AMOUNT"), 11, 8, true);

    painter->setPen(pen("#cbd5e1", 1));
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(68, 330, 864, 150));
    painter->setPen(colour("#0f172a"));
    // The particulars hold line breaks between category and notes, hence the paragraph flag and
    // the tall rectangle of 122 units.
    fitted(painter, QRectF(82, 344, 570, 122), kParagraph, particulars, 12, 8, false);
    fitted(painter, QRectF(670, 344, 246, 40), kRight, money, 18, 12, true);

    // The total bar starts at 496, 16 units below the particulars box, which ends at 330 + 150 =
    // 480.
    painter->setPen(pen("#0284c7", 1.5));
    painter->setBrush(colour("#f0f9ff"));
    box(painter, QRectF(68, 496, 864, 48), 8);
    painter->setPen(colour("#0c4a6e"));
    fitted(painter, QRectF(86, 496, 480, 48), kLeft, QStringLiteral("TOTAL AUTHORIZED VOUCHER AMOUNT"), 12, 9,
        true);
    fitted(painter, QRectF(568, 496, 348, 48), kRight, money, 17, 11, true);

    // The order of the labels is the order of the signature lines from left to right, and the loop
    // below relies on there being three.
    const QString labels[] = {QStringLiteral("Prepared By (Bursar)"),
        QStringLiteral("Approved By (Principal)"), QStringLiteral("Received By (Payee & ID)")};
    for (int i = 0; i < 3; ++i) {
        // A step of 238 with lines of 210 leaves 28 units between signatures: they start at 68,
        // 306 and 544.
        const double x = 68 + 238 * i;
        painter->setPen(pen("#64748b", 1));
        painter->drawLine(QPointF(x, 710), QPointF(x + 210, 710));
        painter->setPen(colour("#334155"));
        fitted(painter, QRectF(x, 716, 210, 24), kCentre, labels[i], 10, 7, true);
    }

    drawQrBox(painter, QRectF(812, 624, 120, 120), QrPayloads::paymentVoucher(expense));
    // The school name is cut to its first 22 characters for the seal; the letterhead above uses
    // the full name.
    drawOfficialSeal(painter, QRectF(680, 620, 118, 118), schoolName.left(22),
        QStringLiteral("BURSAR VOUCHER"), colour("#0284c7"));

    painter->setPen(colour("#64748b"));
    // The footer carries the time of painting, so two exports of the same voucher can differ in
    // this line.
    fitted(painter, QRectF(68, 792, 864, 24), kLeft, footer, 9, 7, false);
}

} // namespace orvanta
