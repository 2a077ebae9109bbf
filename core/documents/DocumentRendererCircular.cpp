// The end-of-term circular: the principal's one-page letter to a learner's parent or guardian.
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

namespace orvanta {

namespace {

using namespace DocumentPainting;

// A numbered section: its heading, then its body in a box of 70 units; returns the cursor after it.
double paintSection(QPainter *painter, double y, const QString &heading, const QString &body)
{
    // The heading takes 22 units and the body 66, so a section moves the cursor down 88: called
    // with 308, it returns 396, where the next section starts.
    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(54, y, 892, 20), kTopLeft, heading, 11, true);
    y += 22;
    painter->setPen(colour("#334155"));
    plain(painter, QRectF(54, y, 892, 70), kParagraph, body, 10, false);
    return y + 66;
}

} // namespace

// Letterhead, reference lines and subject bar sit at fixed heights; from 308 down a cursor, y,
// carries the layout through the numbered sections to the signature, seal and QR Code. With the
// balance shown, the sections start at 308, 396, 484 and 610, and the closing at 708; without it
// the last two become 588 and 686. Empty text arguments are replaced by standard wording, and a
// null painter draws nothing.
void DocumentRenderer::paintCircular(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QString &term, const QString &academicYear, const QString &closingDate, const QString &openingDate,
    const QString &circularMessage, const QString &nextTermFees)
{
    if (!painter)
        return;
    PageScope scope(painter, page, kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const QString motto = setting("school_motto");
    const QString nemisCode = setting("nemis_code");
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");
    const QString email = setting("school_email");
    const QString principal = setting("principal_name", QStringLiteral("School Principal"));
    const QString paymentInstructions = setting("fee_payment_instructions");
    const LocalizationManager *money = LocalizationManager::instance();
    const QString closing
        = closingDate.isEmpty() ? QStringLiteral("Friday, 27th November 2026") : closingDate;
    const QString opening = openingDate.isEmpty() ? QStringLiteral("Tuesday, 5th January 2027") : openingDate;
    // The estimate is free text, printed as given and not passed through formatMoney; a null
    // string counts as empty too.
    const QString fees = nextTermFees.isEmpty() ? QStringLiteral("Refer to term fee schedule") : nextTermFees;
    const QString stream = learner.stream.isEmpty() ? QStringLiteral("East") : learner.stream;
    // The helper splits the balance into the amount to print and a credit flag. The balance line
    // below picks its wording by that flag, so the two must be used together.
    const PrintedBalance printed = printedBalance(learner.feeBalance);
    const QString balance = money->formatMoney(printed.amount);
    // The next term's estimate is the school's published fee and stays; the
    // learner's own balance and its notice are fee figures, printed only by
    // a role of the fee desk (a class teacher prints circulars too).
    const bool balanceShown = DatabaseManager::instance().actingUserSeesFeeFigures();

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setPen(pen("#0f172a", 2));
    // Without this the frame would be filled with the white brush still set from the page ground.
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(36, 36, 928, 1342));
    DocumentRenderer::drawSchoolCrest(painter, QRectF(54, 52, 92, 92));

    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(160, 52, 780, 36), kCentre, schoolName.toUpper(), 26, 16, true, false, true);
    painter->setPen(colour("#b45309"));
    fitted(painter, QRectF(160, 90, 780, 20), kCentre, QLatin1Char('"') + motto + QLatin1Char('"'), 12, 9,
        true, true);
    painter->setPen(colour("#475569"));
    fitted(painter, QRectF(160, 112, 780, 18), kCentre,
        QStringLiteral("%1  \u2022  Tel: %2  \u2022  Email: %3  \u2022  NEMIS: %4")
            .arg(address, phone, email, nemisCode),
        10, 8, false);
    painter->setPen(pen("#0f172a", 2.5));
    painter->drawLine(QPointF(54, 156), QPointF(946, 156));
    painter->setPen(pen("#d97706", 1.5));
    painter->drawLine(QPointF(54, 160), QPointF(946, 160));

    painter->setPen(colour("#0f172a"));
    QString termCode = term.toUpper();
    // Only the reference number uses this form: "Term 3" becomes "TERM_3". The subject line, the
    // first section and the QR payload work from the term as passed in.
    termCode.replace(QLatin1Char(' '), QLatin1Char('_'));
    plain(painter, QRectF(54, 172, 400, 20), kTopLeft,
        QStringLiteral("REF: QSB/CIR/%1/%2").arg(academicYear, termCode), 10, true);
    plain(painter, QRectF(546, 172, 400, 20), kTopRight,
        QStringLiteral("Date: %1").arg(englishDate(Clock::today(), QStringLiteral("dd MMMM yyyy"))), 10,
        true);
    nameText(painter, QRectF(54, 200, 892, 26), kLeft,
        QStringLiteral("TO THE PARENT / GUARDIAN OF: %1").arg(learner.fullName.toUpper()), 11, 8, true);
    plain(painter, QRectF(54, 226, 892, 20), kTopLeft,
        QStringLiteral("Admission No: %1  |  Class/Grade: %2 (%3)  |  Residency: %4")
            .arg(learner.admissionNo, learner.gradeLevel, stream, learner.boardingStatus),
        10, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    box(painter, QRectF(54, 258, 892, 34), 4);
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(54, 258, 892, 34), kCentre,
        QStringLiteral("RE: END OF %1 %2 VALEDICTORY & TERM CLOSING CIRCULAR")
            .arg(term.toUpper(), academicYear),
        13, 10, true);

    double y = paintSection(painter, 308, QStringLiteral("1. Term Closing & Academic Appreciation:"),
        QStringLiteral(
            "We give glory to Almighty God and express heartfelt appreciation to all parents and "
            "guardians for your tireless cooperation throughout %1. The school officially closed on %2. "
            "All learners have received their comprehensive summative evaluation and CBC rubric "
            "progress records.")
            .arg(term, closing));
    y = paintSection(painter, y, QStringLiteral("2. Next Term Official Opening Date:"),
        QStringLiteral(
            "The school will reopen for the next academic session on %1. All day scholars must arrive by "
            "7:15 AM in full school uniform, and boarders are expected on the reporting afternoon before "
            "4:00 PM for luggage clearance and roll call.")
            .arg(opening));

    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(54, y, 892, 20), kTopLeft, QStringLiteral("3. School Fees & Financial Obligation:"),
        11, true);
    // The top of the fee box; its lines, the notice and the next section are all placed from here.
    // In the usual flow y is 484, so b is 508.
    const double b = y + 24;
    // Without the balance line the box closes up by that line's height.
    const double lessBox = balanceShown ? 0.0 : 22.0;
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    // The height is 88 with the balance line and 66 without it, for lines that start at 8, 30 and
    // 52 or at 8 and 30.
    box(painter, QRectF(54, b, 892, 88 - lessBox), 6);
    painter->setPen(colour("#0f172a"));
    // The bullet lines are drawn with drawText directly, so this font has to stay set until the
    // last of them, and each text has its bidi controls removed by hand.
    painter->setFont(documentFont(10, false, false, false));
    painter->drawText(QRectF(70, b + 8, 540, 20), kTopLeft,
        withoutBidiControls(QStringLiteral("\u2022 Next Term Tuition & Fees Estimate: %1").arg(fees)));
    if (balanceShown) {
        painter->drawText(QRectF(70, b + 30, 540, 20), kTopLeft,
            withoutBidiControls(
                (printed.credit ? QStringLiteral("\u2022 Credit Balance: %1")
                                : QStringLiteral("\u2022 Current Outstanding Fee Balance: %1"))
                    .arg(balance)));
    }
    // Both values go in with one arg call, which fills the places in a single pass, so a "%2"
    // typed into the school's instructions is printed as it stands and not replaced by the
    // admission number.
    const QString reference = paymentInstructions.isEmpty()
        ? QStringLiteral("\u2022 Payment Reference: Quote Admission No %1 at the Bursar's Office.")
              .arg(learner.admissionNo)
        : QStringLiteral("\u2022 %1 (Ref: %2)").arg(paymentInstructions, learner.admissionNo);
    // The check gets the same stripped text that is drawn on the next line; change both together.
    DocumentRenderer::checkPrintedText(withoutBidiControls(reference));
    painter->drawText(QRectF(70, b + 52 - lessBox, 540, 28), kParagraph, withoutBidiControls(reference));
    // A balance of up to one cent, or a credit, brings no notice. The box ends at b + 72, which
    // fits only the full height of 88; that holds because the notice also requires balanceShown,
    // when lessBox is 0. It starts at 676, to the right of the bullet lines, which end at 610.
    if (balanceShown && learner.feeBalance > 0.01) {
        painter->setPen(pen("#ef4444", 1.2));
        painter->setBrush(colour("#fef2f2"));
        box(painter, QRectF(676, b + 14, 254, 58), 6);
        painter->setPen(colour("#991b1b"));
        fitted(painter, QRectF(682, b + 18, 242, 50), kCentre | Qt::TextWordWrap,
            QStringLiteral("NOTICE: Outstanding balance of %1 must be cleared before reopening.")
                .arg(balance),
            10, 8, true);
    }
    // The box's height plus a gap of 14, so the gap stays the same whether or not the balance line
    // is there: 88 + 14 = 102, or 66 + 14 = 80.
    y = b + 102 - lessBox;

    const QString guidance = circularMessage.isEmpty()
        ? QStringLiteral(
            "Learners have been issued holiday revision booklets and CBC community service projects. We "
            "kindly urge parents to monitor online activities, nurture sound moral discipline, and "
            "ensure learners return with their completed project portfolios on opening day.")
        : circularMessage;
    // The extra 10 units set the closing lines apart from the last section.
    y = paintSection(painter, y, QStringLiteral("4. General Guidance & Holiday Assignments:"), guidance) + 10;

    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(54, y, 340, 20), kTopLeft, QStringLiteral("Yours faithfully in Education,"), 10,
        false);
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(54, y + 40, 340, 26), kLeft, principal, 17, 12, false, true, true);
    painter->setPen(pen("#64748b", 1.2));
    painter->drawLine(QPointF(54, y + 68), QPointF(320, y + 68));
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(54, y + 72, 340, 18), kTopLeft, QStringLiteral("PRINCIPAL & SECRETARY TO BOM"), 9,
        true);
    // Seal and QR box hang from the same cursor as the signature, so the three move up together
    // when the fee box is shorter.
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(410, y - 2, 130, 130), schoolName, QStringLiteral("APPROVED"), colour("#1e3a8a"));
    DocumentRenderer::drawQrBox(
        painter, QRectF(780, y + 8, 120, 120), QrPayloads::endOfTermCircular(learner, academicYear, term));
}

} // namespace orvanta
