// The certificate of merit: a framed landscape award with the title on a gold banner.
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

#include <QFontMetricsF>
#include <algorithm>

namespace orvanta {

using namespace DocumentPainting;

// Draws the whole award in fixed coordinates on a 1414 by 1000 sheet, back to front: white ground,
// three nested frames, then text, seal and QR Code. Later shapes cover earlier ones, so the order
// of the fills matters. Apart from the banner's width, the positions are constants, and long texts
// shrink within their boxes instead of moving what follows. A null painter draws nothing.
void DocumentRenderer::paintMeritCertificate(QPainter *painter, const QRectF &page,
    const StudentRecord &learner, const QString &title, const QString &citation)
{
    if (!painter)
        return;
    // A named object, so the page set-up it holds lasts until the method returns; all the drawing
    // below relies on it.
    PageScope scope(painter, page, kA4LandscapePage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const QString motto = setting("school_motto");
    const QString principal = setting("principal_name", QStringLiteral("School Principal"));
    // The date is read when the page is painted, so a certificate printed again later carries the
    // later date.
    const QString issued = englishDate(Clock::today(), QStringLiteral("dd MMMM yyyy"));

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1414, 1000));
    painter->setPen(pen("#1e3a8a", 8));
    painter->setBrush(colour("#fffbeb"));
    painter->drawRect(QRectF(36, 36, 1342, 928));
    painter->setPen(pen("#d97706", 3));
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(52, 52, 1310, 896));
    painter->setPen(pen("#1e3a8a", 1.2));
    painter->drawRect(QRectF(62, 62, 1290, 876));
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#d97706"));
    // The circle centres are the corners of the innermost frame: 62 + 1290 = 1352 and 62 + 876 =
    // 938. Move them together with that rectangle.
    for (const QPointF &corner : {QPointF(62, 62), QPointF(1352, 62), QPointF(62, 938), QPointF(1352, 938)})
        painter->drawEllipse(corner, 10, 10);

    DocumentRenderer::drawSchoolCrest(painter, QRectF(652, 86, 110, 110));
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(100, 206, 1214, 44), kCentre, schoolName.toUpper(), 34, 18, true, false, true);
    painter->setPen(colour("#b45309"));
    fitted(painter, QRectF(100, 250, 1214, 24), kCentre, QLatin1Char('"') + motto + QLatin1Char('"'), 14, 10,
        true, true);

    // The banner grows with the title between a floor and a ceiling; a longer title is fitted
    // down inside it instead.
    const QString upperTitle = title.toUpper();
    // Measured on the upper-cased text, with the size and style the banner text starts from and
    // for the painter's own device; otherwise the width would not match what is drawn.
    const double advance
        = QFontMetricsF(DocumentRenderer::documentFont(20, true, false, true), painter->device())
              .horizontalAdvance(upperTitle);
    // An advance of 500 gives 596, raised to 740; 900 gives 996, kept, with the left edge at (1414
    // - 996) / 2 = 209; 1200 gives 1296, cut to 1180.
    const double bannerWidth = std::clamp(96.0 + advance, 740.0, 1180.0);
    const QRectF banner((1414 - bannerWidth) / 2, 294, bannerWidth, 54);
    painter->setPen(pen("#b45309", 2));
    painter->setBrush(colour("#fef3c7"));
    box(painter, banner, 10);
    painter->setPen(colour("#92400e"));
    fitted(painter, banner.adjusted(22, 4, -22, -4), kCentre, upperTitle, 20, 11, true, false, true);

    painter->setPen(colour("#475569"));
    plain(painter, QRectF(100, 372, 1214, 30), kCentre,
        QStringLiteral("This Official Certificate of Merit is Proudly Presented to"), 16, false, true, true);
    painter->setPen(colour("#0f172a"));
    nameText(
        painter, QRectF(160, 416, 1094, 54), kCentre, learner.fullName.toUpper(), 38, 18, true, false, true);
    painter->setPen(pen("#d97706", 2.5));
    painter->drawLine(QPointF(340, 476), QPointF(1074, 476));
    painter->setPen(colour("#334155"));
    fitted(painter, QRectF(210, 502, 994, 96), kCentre | Qt::TextWordWrap, citation, 16, 10, false);

    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(140, 740, 320, 28), kCentre, issued, 16, 11, true);
    painter->setPen(pen("#94a3b8", 1.5));
    painter->drawLine(QPointF(160, 774), QPointF(440, 774));
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(140, 782, 320, 20), kCentre, QStringLiteral("DATE OF ISSUANCE"), 11, true);

    // Seal and QR box share the centre height 755 (670 + 85 and 686 + 69).
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(540, 670, 170, 170), schoolName, QStringLiteral("GOLD SEAL"), colour("#b45309"));
    // The payload gets the title as passed in, not the upper-cased banner text.
    DocumentRenderer::drawQrBox(
        painter, QRectF(734, 686, 138, 138), QrPayloads::meritCertificate(learner, title));

    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(944, 736, 340, 32), kCentre, principal, 21, 12, false, true, true);
    painter->setPen(pen("#94a3b8", 1.5));
    painter->drawLine(QPointF(974, 774), QPointF(1254, 774));
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(954, 782, 320, 20), kCentre, QStringLiteral("PRINCIPAL / DIRECTOR SEAL"), 11, true);
}

} // namespace orvanta
