// The fee receipt and invoice: one voucher of one fee transaction at the top of an A4 page.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"

namespace orvanta {

using namespace DocumentPainting;

// Prints one transaction together with the learner's account. The upper blocks and the single
// table row come mostly from the transaction, while the balance comes from the learner record. The
// seal, the QR Code and the barcode follow after that, and the closing line ends the page.
void DocumentRenderer::paintReceipt(QPainter *painter, const QRectF &page,
    const FeeTransactionRecord &transaction, const StudentRecord &learner)
{
    // A missing painter ends the call quietly, before any setting is read.
    if (!painter)
        return;
    // All coordinates below assume that this object is still alive, so it must remain a named
    // local.
    PageScope scope(painter, page, kA4PortraitPage);
    // The fallback differs from the one on the payment voucher and the payslip, so without a
    // stored name the documents do not carry the same heading.
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");
    const QString email = setting("school_email");
    const LocalizationManager *money = LocalizationManager::instance();
    // Only an invoice is titled as one; credit notes and every other type read as receipts.
    const QString title = transaction.txType == QLatin1String("INVOICE")
        ? QStringLiteral("OFFICIAL FEE INVOICE")
        : QStringLiteral("OFFICIAL PAYMENT RECEIPT");
    const QString bullet = QStringLiteral("  \u2022  ");

    // Lays down the card first, so that the text and boxes end up on top of it.
    paintVoucherCard(painter, 680, 3, "#d97706");
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(156, 54, 530, 34), kLeft, schoolName.toUpper(), 24, 14, true);
    painter->setPen(colour("#cbd5e1"));
    fitted(painter, QRectF(156, 90, 530, 20), kLeft, contactLine(address, phone, email), 11, 8, true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#fbbf24"));
    box(painter, QRectF(700, 62, 232, 60), 8);
    painter->setPen(colour("#0f172a"));
    // The type decides this heading only; the layout is the same for an invoice and a receipt.
    fitted(painter, QRectF(700, 68, 232, 18), kCentre, title, 10, 8, true);
    fitted(painter, QRectF(700, 88, 232, 28), kCentre, transaction.receiptNo, 16, 11, true);

    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(68, 162, 864, 96), 8);
    painter->setPen(colour("#0f172a"));
    nameText(painter, QRectF(86, 174, 420, 22), kLeft,
        QStringLiteral("Received From / Learner: %1").arg(learner.fullName), 12, 8, true);
    // One arg call with two values fills both markers at once, so neither value can be mistaken
    // for a marker.
    fitted(painter, QRectF(86, 200, 420, 22), kLeft,
        QStringLiteral("Admission No: %1   |   UPI: %2").arg(learner.admissionNo, learner.nemisUpi), 12, 8,
        false);
    fitted(painter, QRectF(86, 226, 420, 22), kLeft,
        QStringLiteral("Grade & Stream: %1 (%2)").arg(learner.gradeLevel, learner.stream), 12, 8, false);
    fitted(painter, QRectF(520, 174, 390, 22), kLeft,
        QStringLiteral("Transaction Date: %1").arg(transaction.txDate), 12, 8, false);
    // The method and its reference are joined by a helper that is given the "Ref: " prefix; the
    // bare reference code appears once more in the table below.
    fitted(painter, QRectF(520, 200, 390, 22), kLeft,
        QStringLiteral("Payment Channel: %1")
            .arg(methodWithReference(
                transaction.paymentMethod, transaction.referenceCode, QStringLiteral("Ref: "))),
        12, 8, false);
    fitted(painter, QRectF(520, 226, 390, 22), kLeft,
        QStringLiteral("Academic Session: %1 \u2014 %2").arg(transaction.academicYear, transaction.term), 12,
        8, false);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    // The bar ends at 280 + 38 = 318, where the row box starts. Three text areas, from 84, 540 and
    // 720, are repeated in the row, so heading and value must be moved together.
    painter->drawRect(QRectF(68, 280, 864, 38));
    painter->setPen(colour("#ffffff"));
    plain(painter, QRectF(84, 280, 450, 38), kLeft, QStringLiteral("VOTEHEAD / FEE DESCRIPTION"), 11, true);
    plain(painter, QRectF(540, 280, 180, 38), kCentre, QStringLiteral("REFERENCE CODE"), 11, true);
    // The currency stands in the heading, taken from the same manager that formats the amount
    // below it.
    plain(painter, QRectF(720, 280, 196, 38), kRight,
        QStringLiteral("AMOUNT (%1)").arg(money->currencyCode()), 11, true);

    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#ffffff"));
    // The table has a fixed height of 52 for exactly one row, since a receipt covers one
    // transaction with one votehead.
    painter->drawRect(QRectF(68, 318, 864, 52));
    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(84, 318, 450, 52), kLeft, transaction.votehead, 13, true);
    plain(painter, QRectF(540, 318, 180, 52), kCentre, transaction.referenceCode, 12, false);
    // The green pen is meant for the amount alone; the next block has to set its own pen again.
    painter->setPen(colour("#059669"));
    plain(painter, QRectF(720, 318, 196, 52), kRight, money->formatMoney(transaction.amount), 16, true);

    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(68, 392, 540, 110), 8);
    painter->setPen(colour("#1e3a8a"));
    plain(painter, QRectF(84, 404, 500, 20), kLeft, QStringLiteral("STUDENT RUNNING FEE ACCOUNT SUMMARY"), 11,
        true);
    painter->setPen(colour("#334155"));
    // The balance is split into an amount and a credit flag, so the wording can tell a credit from
    // an outstanding balance. It is read from the learner record passed in, not from the
    // transaction, so a reprint shows whatever balance that record holds then.
    const PrintedBalance balance = printedBalance(learner.feeBalance);
    // The flag picks the text and the brackets make arg apply to either choice; without them it
    // would fill only the second text.
    plain(painter, QRectF(84, 434, 500, 24), kLeft,
        (balance.credit ? QStringLiteral("Credit Balance:   %1")
                        : QStringLiteral("Current Closing Fee Balance:   %1"))
            .arg(money->formatMoney(balance.amount)),
        12, true);
    plain(painter, QRectF(84, 464, 500, 22), kLeft,
        QStringLiteral("Served & Posted By: %1").arg(transaction.recordedBy), 10, false);

    // The seal spans x = 636 to 776, between the summary box that ends at 608 and the QR box that
    // starts at 798.
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(636, 388, 140, 140), schoolName, QStringLiteral("PAID / POSTED"), colour("#059669"));
    // Both codes are built from the transaction and the learner together, so the two records
    // passed in must belong to each other.
    DocumentRenderer::drawQrBox(
        painter, QRectF(798, 392, 130, 130), QrPayloads::feeReceipt(transaction, learner));
    DocumentRenderer::drawBarcodeBox(
        painter, QRectF(68, 536, 420, 54), QrPayloads::feeReceiptBarcode(transaction, learner));

    painter->setPen(colour("#64748b"));
    // The joined text contains no markers to fill, so a percent sign in the school name is printed
    // as it is.
    plain(painter, QRectF(68, 686, 864, 22), kCentre,
        QStringLiteral("OFFICIAL FINANCIAL VOUCHER") + bullet + schoolName.toUpper(), 9, true);
}

} // namespace orvanta
