// The fee reminder notices: two to four slips a page for learners to take home, cut apart along
// dashed lines.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"

#include <algorithm>

namespace orvanta {

namespace {

using namespace DocumentPainting;

constexpr int kTopAligned = Qt::AlignLeft | Qt::AlignTop;

// The texts all slips of a page share. paintFeeNotices settles their defaults once, so paintSlip
// only decides what depends on the learner.
struct SlipTexts
{
    QString schoolName;
    QString term;
    QString dueDate;
    QString instructions; // empty: the per-learner fallback
    QString remark;
};

// Paints one slip in page units, with y counted down from the slip's top edge. Only the outline
// box uses height; the rest sits at fixed offsets, so the layout is the same for two, three or
// four slips and a taller slip just has more white space at the foot.
void paintSlip(QPainter *painter, double top, double height, const StudentRecord &learner, const SlipTexts &t)
{
    // Shifts y alone. Calls that take points rather than a rect, such as the stamp line further
    // down, have to add top themselves.
    const auto at = [top](double x, double y, double w, double h) { return QRectF(x, top + y, w, h); };

    painter->setPen(pen("#cbd5e1", 1.5));
    painter->setBrush(colour("#ffffff"));
    box(painter, at(36, 0, 928, height), 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    box(painter, at(36, 0, 928, 38), 8);
    painter->setBrush(colour("#d97706"));
    painter->drawRect(at(36, 34, 928, 4));
    DocumentRenderer::drawSchoolCrest(painter, at(48, 3, 32, 32));

    painter->setPen(colour("#ffffff"));
    fitted(painter, at(88, 4, 520, 28), kLeft, t.schoolName.toUpper(), 14, 10, true);
    painter->setPen(colour("#fbbf24"));
    fitted(painter, at(644, 4, 308, 28), kRight, QStringLiteral("FEE PAYMENT NOTICE  \u2022  %1").arg(t.term),
        11, 8, true);

    painter->setPen(colour("#0f172a"));
    nameText(painter, at(52, 46, 520, 24), kLeft,
        QStringLiteral("%1  (%2)").arg(learner.fullName.toUpper(), learner.admissionNo), 15, 11, true);
    const QString stream = learner.stream.isEmpty() ? QStringLiteral("East") : learner.stream;
    painter->setPen(colour("#475569"));
    fitted(painter, at(52, 70, 520, 20), kLeft,
        QStringLiteral("Grade/Stream: %1 (%2)  \u2022  Guardian: %3 (%4)")
            .arg(learner.gradeLevel, stream, learner.guardianName, learner.guardianPhone),
        10, 8, false);

    painter->setPen(pen("#fca5a5", 1.2));
    painter->setBrush(colour("#fef2f2"));
    box(painter, at(644, 48, 306, 56), 6);
    painter->setPen(colour("#991b1b"));
    // A learner who has paid ahead is told of the credit, never of a negative debt.
    const PrintedBalance balance = printedBalance(learner.feeBalance);
    fitted(painter, at(652, 52, 290, 18), kCentre,
        balance.credit ? QStringLiteral("CREDIT BALANCE:") : QStringLiteral("TOTAL OUTSTANDING BALANCE:"), 9,
        7, true);
    fitted(painter, at(652, 70, 290, 30), kCentre,
        LocalizationManager::instance()->formatMoney(balance.amount), 20, 14, true);

    painter->setPen(colour("#0f172a"));
    plain(painter, at(52, 110, 520, 18), kTopAligned, QStringLiteral("Payment Instructions:"), 9, true);
    // The text is empty only when neither the caller nor the setting gave one. The fallback holds
    // the learner's admission number, so it can't be settled once for the page in SlipTexts.
    const QString instructions = !t.instructions.isEmpty()
        ? t.instructions
        : QStringLiteral("Pay via the school Bursar's office or official school bank/mobile account using "
                         "Admission No: %1")
              .arg(learner.admissionNo);
    painter->setPen(colour("#334155"));
    plain(painter, at(52, 128, 520, 34), kParagraph, instructions, 9, false);

    painter->setPen(colour("#b91c1c"));
    fitted(
        painter, at(644, 112, 306, 20), kRight, QStringLiteral("Due Date: %1").arg(t.dueDate), 10, 8, true);
    painter->setPen(pen("#94a3b8", 1));
    painter->drawLine(QPointF(744, top + 154), QPointF(948, top + 154));
    painter->setPen(colour("#64748b"));
    fitted(painter, at(744, 156, 204, 16), kCentre, QStringLiteral("Bursar Stamp & Signature"), 8, 6, false);

    // The caller's remark goes in the white space under the fixed content, which every slip
    // size has; the layout above it stays as it is.
    if (!t.remark.trimmed().isEmpty()) {
        // The box ends 214 units below the slip's top, and the shortest slip, four to a page, is
        // 326.5 units high.
        painter->setPen(colour("#475569"));
        fitted(painter, at(52, 180, 896, 34), kParagraph,
            QStringLiteral("Remark: %1").arg(t.remark.trimmed()), 10, 7, false, true);
    }
}

// c is the height of the cut on the page. The dashes run from 36 to 964, the width of the slips,
// and stop between 440 and 560 to leave room for the words.
void paintCutLine(QPainter *painter, double c)
{
    QPen dashed = pen("#94a3b8", 1.2);
    dashed.setStyle(Qt::DashLine);
    painter->setPen(dashed);
    painter->drawLine(QPointF(36, c), QPointF(440, c));
    painter->drawLine(QPointF(560, c), QPointF(964, c));
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(440, c - 8, 120, 16), kCentre, QStringLiteral("\u2702  Cut Here  \u2702"), 8, true);
}

} // namespace

// Paints a single page: learners beyond the clamped noticesPerPage are not drawn, so a longer list
// has to be split by the caller.
void DocumentRenderer::paintFeeNotices(QPainter *painter, const QRectF &page,
    const QList<StudentRecord> &learners, int noticesPerPage, const QString &term, const QString &dueDate,
    const QString &paymentInstructions, const QString &remark)
{
    if (!painter || learners.isEmpty())
        return;
    PageScope scope(painter, page, kA4PortraitPage);
    // Every slip of the page shows the same crest: read it once for all of them.
    const CrestScope crest;
    SlipTexts texts;
    texts.schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    texts.term = term;
    texts.dueDate = dueDate.isEmpty() ? QStringLiteral("Immediate / Before Opening") : dueDate;
    // The caller's text wins over the setting; if both are empty, paintSlip writes its own
    // sentence.
    texts.instructions
        = !paymentInstructions.isEmpty() ? paymentInstructions : setting("fee_payment_instructions");
    texts.remark = remark;

    const int n = std::clamp(noticesPerPage, 2, 4);
    // The slips and the 20-unit gaps between them share 1366 units: two slips are 673 high, three
    // 442, four 326.5.
    const double height = (1366.0 - 20.0 * (n - 1)) / n;
    // A short page keeps the slip size: 3 learners at 4 a page give 3 slips of 326.5 and an empty
    // space at the foot.
    const int shown = int(std::min<qsizetype>(learners.size(), n));
    for (int i = 0; i < shown; ++i) {
        const double top = 24.0 + i * (20.0 + height);
        paintSlip(painter, top, height, learners.at(i), texts);
        // Halfway down the gap, and not after the last slip drawn. With two slips the first ends
        // at 697, the cut is at 707 and the next starts at 717.
        if (i < shown - 1)
            paintCutLine(painter, top + height + 10.0);
    }
}

} // namespace orvanta
