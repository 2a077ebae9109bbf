// The learner identity card (both sides of a CR-80 card) and the A4 sheet it is printed from.
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace orvanta {

namespace {

using namespace DocumentPainting;

const QString kBullet = QStringLiteral("  \u2022  ");
const QRectF kCard(0, 0, 428, 270);
constexpr double kCardRadius = 16;
constexpr double kSheetCardWidth = 432;
constexpr double kSheetCardHeight = 272;

// The school texts every card of a sheet shares, read once per page.
struct SchoolTexts
{
    QString name;
    QString motto;
    QString phone;
    QString address;
    QString principal;
    QString academicYear;

    // Used by the sheet; paintIdCard gets its texts from its caller instead. A motto, phone or
    // address that is not set has no default here, while the year falls back to the current one.
    static SchoolTexts read()
    {
        SchoolTexts t;
        t.name = setting("school_name", QStringLiteral("Registered School Institution"));
        t.motto = setting("school_motto");
        t.phone = setting("school_phone");
        t.address = setting("school_address");
        t.principal = setting("principal_name", QStringLiteral("School Principal"));
        t.academicYear = setting("academic_year", QString::number(Clock::today().year()));
        return t;
    }
};

// The first letter of each of the first two words of the name.
QString initialsOf(const QString &fullName)
{
    QString initials;
    // Runs of spaces count as one break, so "Jane  Mary Doe" gives JM and a single name gives one
    // letter. An empty name gives an empty text.
    const QStringList words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size() && i < 2; ++i)
        initials += words.at(i).left(1).toUpper();
    return initials;
}

// Draws one side: its drop shadow, then the content clipped to the rounded card, then the
// outline over the clipped edge.
template <typename Content>
void paintCardSide(QPainter *painter, const QRectF &target, const char *outline, Content content)
{
    // Maps card units onto the target and restores clip, pen and brush on leaving, so nothing
    // carries over to the other side. The last argument leaves the painter's render hints as they
    // are, so whoever calls paintIdCard chooses them.
    DocumentRenderer::PageScope side(painter, target, DocumentRenderer::kCardSidePage, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(15, 23, 42, 28));
    box(painter, kCard.translated(4, 5), kCardRadius);

    QPainterPath shape;
    shape.addRoundedRect(kCard, kCardRadius, kCardRadius);
    // The contents draw square-cornered bands up to the card's edges and lines beyond them; this
    // clip is what rounds them off. ReplaceClip drops any clip the painter came with until the
    // scope restores it. The shadow above reaches past the card, so it has to be painted first.
    painter->setClipPath(shape, Qt::ReplaceClip);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(kCard);
    content();

    // The 2.5-unit outline is centred on the card's edge, so half its width lies outside and would
    // be cut off with the clip still on.
    painter->setClipping(false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen(outline, 2.5));
    box(painter, kCard, kCardRadius);
}

// Draws in card units from back to front, later layers covering earlier ones. It relies on the
// clip set by paintCardSide and leaves its last pen and brush on the painter.
void paintFront(QPainter *painter, const StudentRecord &learner, const SchoolTexts &school)
{
    painter->setPen(pen("#f1f5f9", 1.5));
    // Slanting background lines, 200 units to the right for 230 up. A line that enters at the left
    // edge has to start left of the card, hence the negative start; the parts off the card are
    // clipped, and the header painted next covers the upper ends.
    for (int x = -270; x <= 696; x += 14)
        painter->drawLine(QPointF(x, 270), QPointF(x + 200, 40));

    QLinearGradient header(QPointF(0, 0), QPointF(428, 52));
    header.setColorAt(0, colour("#0f172a"));
    header.setColorAt(0.6, colour("#1e3a8a"));
    header.setColorAt(1, colour("#0f766e"));
    painter->setPen(Qt::NoPen);
    painter->setBrush(header);
    painter->drawRect(QRectF(0, 0, 428, 52));
    painter->setBrush(colour("#d97706"));
    painter->drawRect(QRectF(0, 52, 428, 4));

    DocumentRenderer::drawSchoolCrest(painter, QRectF(12, 7, 38, 38));
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(58, 8, 354, 20), kLeft, school.name.toUpper(), 14, 8, true);
    painter->setPen(colour("#fbbf24"));
    fitted(painter, QRectF(58, 28, 354, 16), kLeft,
        QStringLiteral("OFFICIAL STUDENT IDENTITY CARD") + kBullet + school.academicYear, 9, 7, true);

    // The photo well: a drawn silhouette with the learner's initials.
    painter->setPen(pen("#d97706", 2.5));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(18, 70, 96, 118), 8);
    QLinearGradient well(QPointF(18, 70), QPointF(114, 188));
    well.setColorAt(0, colour("#e0f2fe"));
    well.setColorAt(1, colour("#bae6fd"));
    painter->setPen(Qt::NoPen);
    painter->setBrush(well);
    box(painter, QRectF(21, 73, 90, 112), 6);
    painter->setBrush(colour("#0284c7"));
    painter->drawEllipse(QPointF(66, 112), 20, 20);
    // The control point at y 128 is not on the curve, which rises only to 155 halfway across; the
    // head's circle ends at 132, so the two stay apart.
    QPainterPath shoulders(QPointF(32, 182));
    shoulders.quadTo(QPointF(66, 128), QPointF(100, 182));
    shoulders.closeSubpath();
    painter->drawPath(shoulders);
    painter->setPen(colour("#ffffff"));
    plain(painter, QRectF(18, 101, 96, 22), kCentre, initialsOf(learner.fullName), 13, true);

    // Matches part of the text in any case: "Boarder" and "BOARDING" get the green badge,
    // everything else, empty text included, the blue one. The badge prints the status itself in
    // capitals.
    const bool boarder = learner.boardingStatus.contains(QLatin1String("Board"), Qt::CaseInsensitive);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(boarder ? "#dcfce7" : "#dbeafe"));
    box(painter, QRectF(18, 196, 96, 22), 6);
    painter->setPen(colour(boarder ? "#166534" : "#1e40af"));
    fitted(painter, QRectF(22, 198, 88, 18), kCentre, learner.boardingStatus.toUpper(), 9, 6, true);

    painter->setPen(colour("#0f172a"));
    nameText(painter, QRectF(128, 66, 284, 24), kLeft, learner.fullName.toUpper(), 17, 10, true);
    painter->setPen(pen("#e2e8f0", 1.2));
    painter->drawLine(QPointF(128, 93), QPointF(412, 93));

    struct DetailRow
    {
        QString label;
        QString value;
        bool accent;
    };
    // Printed top to bottom in this order. The loop below counts to 5 on its own, so a row added
    // or removed here has to change it too.
    const DetailRow rows[] = {
        {QStringLiteral("ADMISSION NO:"), learner.admissionNo, true},
        {QStringLiteral("NEMIS UPI:"), learner.nemisUpi, false},
        {QStringLiteral("GRADE / CLASS:"), QStringLiteral("%1 (%2)").arg(learner.gradeLevel, learner.stream),
            false},
        {QStringLiteral("CBC PATHWAY:"), learner.pathway, false},
        {QStringLiteral("DATE OF BIRTH:"), learner.dob + kBullet + learner.gender, false},
    };
    for (int i = 0; i < 5; ++i) {
        // Rows start at 98, 119.5, 141, 162.5 and 184; the last ends at 206, clear of the bar at
        // 234.
        const double y = 98 + 21.5 * i;
        DocumentRenderer::LabelledValue row;
        // Only the left edge and width matter for the label: drawLabelledValue draws the value
        // first and sets the label on the baseline it got. A row with an empty value still prints
        // its label.
        row.labelRect = QRectF(128, y, 88, 22);
        row.label = rows[i].label;
        row.labelColour = colour("#64748b");
        row.labelMaxSize = 8;
        row.labelMinSize = 6;
        row.valueRect = QRectF(218, y, 194, 22);
        row.value = rows[i].value;
        row.valueColour = colour(rows[i].accent ? "#b45309" : "#0f172a");
        row.valueMaxSize = 9;
        row.valueMinSize = 6;
        DocumentRenderer::drawLabelledValue(painter, row);
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#0f172a"));
    painter->drawRect(QRectF(0, 236, 428, 34));
    painter->setBrush(colour("#d97706"));
    painter->drawRect(QRectF(0, 234, 428, 2.5));
    painter->setPen(colour("#cbd5e1"));
    fitted(painter, QRectF(14, 238, 246, 28), kLeft, QLatin1Char('"') + school.motto + QLatin1Char('"'), 8, 6,
        false, true);
    painter->setPen(colour("#fbbf24"));
    fitted(painter, QRectF(264, 238, 150, 28), kRight,
        QStringLiteral("VALID THRU: DEC %1").arg(school.academicYear), 9, 7, true);
}

// Like paintFront, this needs paintCardSide's clip for the bands at top and bottom. The left
// column, up to x 254, holds the contacts, the return notice and the barcode; the right one, from
// 262, the QR code and the signature.
void paintBack(QPainter *painter, const StudentRecord &learner, const SchoolTexts &school)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e293b"));
    painter->drawRect(QRectF(0, 0, 428, 38));
    painter->setBrush(colour("#94a3b8"));
    painter->drawRect(QRectF(0, 38, 428, 3));
    painter->setPen(colour("#f8fafc"));
    fitted(painter, QRectF(14, 0, 400, 38), kCentre,
        QStringLiteral("OFFICIAL INSTITUTION PROPERTY") + kBullet
            + QStringLiteral("VERIFICATION & EMERGENCY"),
        10, 7, true);

    painter->setPen(colour("#0f172a"));
    fitted(
        painter, QRectF(20, 48, 232, 16), kLeft, QStringLiteral("EMERGENCY / GUARDIAN CONTACT"), 9, 7, true);
    const QRectF panel(20, 66, 234, 56);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#f8fafc"));
    box(painter, panel, 6);
    painter->setPen(pen("#cbd5e1", 1));
    box(painter, panel, 6);
    painter->setPen(colour("#1e293b"));
    fitted(painter, QRectF(28, 70, 218, 16), kLeft, QStringLiteral("Guardian: %1").arg(learner.guardianName),
        9, 6, true);
    fitted(painter, QRectF(28, 87, 218, 16), kLeft,
        QStringLiteral("Emergency Tel: %1").arg(learner.guardianPhone), 8, 6, false);
    fitted(painter, QRectF(28, 103, 218, 16), kLeft, QStringLiteral("School Desk: %1").arg(school.phone), 8,
        6, false);
    painter->setPen(colour("#475569"));
    // One arg() call fills all three places, so a percent sign and digit in the school's own texts
    // is not read as a placeholder.
    fitted(painter, QRectF(20, 128, 234, 48), kParagraph,
        QStringLiteral(
            "This card remains the property of %1 (%2). If found, please return to the nearest police "
            "station or contact %3.")
            .arg(school.name, school.address, school.phone),
        8, 6, false);

    DocumentRenderer::drawBarcodeBox(
        painter, QRectF(20, 182, 232, 42), QrPayloads::identityCardBarcode(learner));
    DocumentRenderer::drawQrBox(painter, QRectF(284, 50, 108, 108), QrPayloads::identityCard(learner));
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(264, 160, 148, 14), kCentre, QStringLiteral("SCAN TO VERIFY UPI"), 7, 6, true);
    painter->setPen(colour("#1e3a8a"));
    // The name's box ends at 202, just above the signature rule at 205, and the caption starts at
    // 207; moving one means moving the others.
    fitted(painter, QRectF(262, 178, 152, 24), kCentre, school.principal, 11, 7, false, true, true);
    painter->setPen(pen("#94a3b8", 1.2));
    painter->drawLine(QPointF(268, 205), QPointF(408, 205));
    painter->setPen(colour("#475569"));
    fitted(painter, QRectF(262, 207, 152, 16), kCentre, QStringLiteral("PRINCIPAL / AUTHORIZED SIGNATORY"), 7,
        5, true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#334155"));
    painter->drawRect(QRectF(0, 238, 428, 32));
    painter->setPen(colour("#e2e8f0"));
    fitted(painter, QRectF(14, 238, 400, 32), kCentre,
        QStringLiteral("ISO/IEC 7810 CR-80 SMART VERIFICATION CARD") + kBullet
            + QStringLiteral("SERIAL: %1").arg(learner.admissionNo),
        8, 6, true);
}

void paintCard(QPainter *painter, const QRectF &front, const QRectF &back, const StudentRecord &learner,
    const SchoolTexts &school)
{
    painter->save();
    paintCardSide(painter, front, "#0f172a", [&] { paintFront(painter, learner, school); });
    paintCardSide(painter, back, "#1e293b", [&] { paintBack(painter, learner, school); });
    painter->restore();
}

// Eight short dashed lines at the corners of a card, 3 units clear of it.
void drawCropMarks(QPainter *painter, const QRectF &card)
{
    // Each mark is 9 units long, from 12 to 3 units off the corner, in line with an edge to cut
    // along. On the sheet the gap between front and back runs from 480 to 520, so the marks of the
    // front end at 492 and those of the back start at 508.
    const double l = card.left(), t = card.top(), r = card.right(), b = card.bottom();
    const QLineF marks[] = {
        {l - 12, t, l - 3, t},
        {l, t - 12, l, t - 3},
        {r + 3, t, r + 12, t},
        {r, t - 12, r, t - 3},
        {l - 12, b, l - 3, b},
        {l, b + 3, l, b + 12},
        {r + 3, b, r + 12, b},
        {r, b + 3, r, b + 12},
    };
    painter->drawLines(marks, 8);
}

// Used for a proof only: the panel fills 446 to 606, where a production sheet has its second card
// (434 to 706).
void paintPrinterNotes(QPainter *painter, const StudentRecord &learner, const SchoolTexts &school)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(48, 446, 904, 160), 8);
    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(68, 462, 860, 22), kLeft,
        QStringLiteral("PVC CARD PRINTER & CUTTER SPECIFICATIONS (ISO/IEC 7810 ID-1 / CR-80)"), 13, 9, true);
    const QString lines[] = {
        QStringLiteral("\u2022 Physical Dimensions: 85.60 mm \u00d7 53.98 mm (3.370 in \u00d7 2.125 in)  |  "
                       "Corner Radius: 3.18 mm"),
        QStringLiteral("\u2022 Cardholder: %1 (%2)  |  NEMIS UPI: %3  |  Class: %4 (%5)")
            .arg(learner.fullName, learner.admissionNo, learner.nemisUpi, learner.gradeLevel, learner.stream),
        QStringLiteral("\u2022 Security Features: Official School Crest, QR Verification Code, Barcode & "
                       "Authorized Signatory."),
        QStringLiteral("\u2022 Issuance Authority: %1  |  Academic Year: %2")
            .arg(school.name, school.academicYear),
    };
    painter->setPen(colour("#334155"));
    for (int i = 0; i < 4; ++i)
        fitted(painter, QRectF(68, 494 + 26 * i, 860, 20), kLeft, lines[i], 11, 8, false);
}

} // namespace

// Draws one card from the texts given, without reading settings or defaults for them, so an empty
// text stays empty. It adds no page background, crop marks or printer notes.
void DocumentRenderer::paintIdCard(QPainter *painter, const QRectF &front, const QRectF &back,
    const StudentRecord &learner, const QString &schoolName, const QString &motto, const QString &schoolPhone,
    const QString &schoolAddress, const QString &principalName, const QString &academicYear)
{
    if (!painter)
        return;
    // Filled by position, in the order the members are declared. All six are QString, so a swap
    // would still compile and print the wrong text.
    const SchoolTexts school{schoolName, motto, schoolPhone, schoolAddress, principalName, academicYear};
    paintCard(painter, front, back, learner, school);
}

void DocumentRenderer::paintIdCardSheet(
    QPainter *painter, const QRectF &page, const QList<StudentRecord> &learners, bool proof)
{
    if (!painter)
        return;
    PageScope scope(painter, page, kA4PortraitPage);
    const SchoolTexts school = SchoolTexts::read();

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setBrush(colour("#0f172a"));
    box(painter, QRectF(44, 36, 912, 58), 8);
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(64, 40, 872, 28), kLeft,
        QStringLiteral("%1 \u2014 CR-80 SMART STUDENT ID CARD PRODUCTION SHEET").arg(school.name.toUpper()),
        16, 11, true);
    painter->setPen(colour("#fbbf24"));
    fitted(painter, QRectF(64, 66, 872, 20), kLeft,
        proof ? QStringLiteral("HIGH-RESOLUTION DOUBLE-SIDED CR-80 PROOF (FRONT & BACK WITH CROP MARKS)")
              : QStringLiteral(
                  "BATCH MULTI-CARD PRODUCTION SHEET (FRONT + BACK PAIRS  \u2022  ISO/IEC 7810 CR-80 "
                  "PROPORTIONS)"),
        10, 8, true);
    // An empty list still gets the page and its title. Leaving here also keeps learners.first()
    // below from being called on an empty list, which Qt does not allow.
    if (learners.isEmpty())
        return;

    // One page: a proof shows the first learner, a production sheet the first four.
    const int cards = proof ? 1 : std::min(4, int(learners.size()));
    for (int i = 0; i < cards; ++i) {
        // Cards start at 120, 434, 748 and 1062. The 42 units between them hold the crop marks of
        // both, and the fourth card ends at 1334 on the 1414-unit page.
        const double y = 120 + 314 * i;
        const QRectF front(48, y, kSheetCardWidth, kSheetCardHeight);
        const QRectF back(520, y, kSheetCardWidth, kSheetCardHeight);
        painter->setPen(QPen(colour("#94a3b8"), 1, Qt::DashLine));
        drawCropMarks(painter, front);
        drawCropMarks(painter, back);
        paintCard(painter, front, back, learners.at(i), school);
    }
    if (proof)
        paintPrinterNotes(painter, learners.first(), school);
}

} // namespace orvanta
