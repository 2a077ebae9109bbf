// The leaving (transfer) certificate: a framed national letterhead, the learner's particulars,
// three remark boxes, the principal's signature, the official seal and a QR Code.
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

namespace orvanta {

namespace {

using namespace DocumentPainting;

// Draws one row 36 units high with its top at y. The label column ends at x 365 and the value
// column starts at 380, so the two can't touch, and the value stops 10 short of the frame's right
// edge at 930. The method sets its own pen and brush and leaves them changed, so a caller must set
// its own before drawing anything else.
void paintDetailRow(QPainter *painter, double y, const QString &label, const QString &value)
{
    painter->setPen(pen("#e2e8f0", 1));
    painter->setBrush(colour("#ffffff"));
    box(painter, QRectF(70, y, 860, 36), 4);
    // A long name (or any long value) shrinks, then wraps inside the row's box; the label stands
    // on the baseline of its first line.
    DocumentRenderer::LabelledValue row;
    row.labelRect = QRectF(85, y + 2, 280, 32);
    row.label = label;
    row.labelColour = colour("#475569");
    row.valueRect = QRectF(380, y + 2, 540, 32);
    row.value = value;
    DocumentRenderer::drawLabelledValue(painter, row);
}

// The body starts 30 below the top of the box, under the heading, so bodyHeight has to stay below
// height - 30. The callers pass height - 36, which leaves 6 units of margin at the foot: a box of
// 92 takes a body of 56, since 30 + 56 = 86.
void paintRemarkBox(QPainter *painter, double y, double height, const QString &heading, const QString &body,
    double bodyHeight)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(70, y, 860, height), 6);
    painter->setPen(colour("#1e3a8a"));
    plain(painter, QRectF(85, y + 8, 830, 20), kTopLeft, heading, 10, true);
    // A long remark is cut at the foot of its box rather than running into the next one.
    painter->save();
    // IntersectClip narrows whatever clip is already in force instead of replacing it. The save
    // and restore around it matter: without them everything drawn later on the page would be cut
    // to this box.
    painter->setClipRect(QRectF(85, y + 30, 830, bodyHeight), Qt::IntersectClip);
    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(85, y + 30, 830, bodyHeight), kParagraph, body, 10, false);
    painter->restore();
}

} // namespace

// Returns the whole printed line, label included. Only hyphens are taken out of the admission
// number, so "ADM-014/B" ends the serial as "ADM014/B". The removal works on a local copy because
// the record is const.
QString DocumentRenderer::leavingCertificateSerial(const StudentRecord &learner)
{
    QString admission = learner.admissionNo;
    admission.remove(QLatin1Char('-'));
    return QStringLiteral("SERIAL NO: MOE-LC-2026-%1").arg(admission);
}

void DocumentRenderer::paintLeavingCertificate(QPainter *painter, const QRectF &page,
    const StudentRecord &learner, const QString &leavingDate, const QString &conductRemark,
    const QString &headTeacherRemark)
{
    if (!painter)
        return;
    // The scope is a named local so that it lasts until the method returns. All coordinates below
    // belong to a page 1000 wide and 1414 high, not to the device rectangle passed in.
    PageScope scope(painter, page, kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const QString nemisCode = setting("nemis_code");
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");
    const QString principal = setting("principal_name", QStringLiteral("School Principal"));

    const QString admissionDate = learner.admissionDate.trimmed();
    // A date of nothing but spaces counts as missing because it was trimmed first. For "Grade 7"
    // the row then reads "On Institutional Record (Grade 7)".
    const QString admitted = admissionDate.isEmpty()
        ? QStringLiteral("On Institutional Record (%1)").arg(learner.gradeLevel)
        : QStringLiteral("%1 (%2)").arg(admissionDate, learner.gradeLevel);
    // Today's date stands in only for an empty argument. A date that is passed in is printed as it
    // stands, without being parsed or reformatted.
    const QString left
        = leavingDate.isEmpty() ? englishDate(Clock::today(), QStringLiteral("dd MMM yyyy")) : leavingDate;
    // The standard wording here and in the recommendation speaks well of the learner, so a caller
    // with anything else to say must pass its own text.
    const QString conduct = conductRemark.isEmpty()
        ? QStringLiteral(
            "Exemplary. Demonstrated outstanding personal discipline, regular and punctual attendance, "
            "and exemplary participation in both academic and co-curricular programs.")
        : conductRemark;
    const QString recommendation = headTeacherRemark.isEmpty()
        ? QStringLiteral(
            "A pleasant, obedient, and hardworking learner with remarkable competency in learning "
            "areas. All institutional clearances completed. Highly recommended to any institution of "
            "learning.")
        : headTeacherRemark;

    // The white sheet goes down first, as it would cover anything drawn before it. It has no pen,
    // so it gets no outline.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    // With the brush still white, each frame would be filled as well as outlined. The pen is
    // centred on the rectangle's edge: the blue line covers 27.5 to 32.5 and the gold one starts
    // at 37.1, so a thin white gap stays between them.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen("#1e3a8a", 5));
    painter->drawRect(QRectF(30, 30, 940, 1354));
    painter->setPen(pen("#d97706", 1.8));
    painter->drawRect(QRectF(38, 38, 924, 1338));
    painter->setPen(pen("#d97706", 1.5));
    struct Corner
    {
        QPointF point, horizontal, vertical;
    };
    // Each mark sits 8 units inside the gold frame, for example 38 + 8 = 46 on the left and 962 -
    // 8 = 954 on the right, and has two arms of 30 units pointing along the frame. A change to the
    // frame means moving these points too.
    const Corner corners[] = {{{46, 46}, {76, 46}, {46, 76}}, {{954, 46}, {924, 46}, {954, 76}},
        {{46, 1368}, {76, 1368}, {46, 1338}}, {{954, 1368}, {924, 1368}, {954, 1338}}};
    for (const Corner &corner : corners) {
        painter->drawLine(corner.point, corner.horizontal);
        painter->drawLine(corner.point, corner.vertical);
    }

    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(50, 60, 900, 24), kCentre, QStringLiteral("REPUBLIC OF KENYA"), 13, true);
    painter->setPen(colour("#b45309"));
    plain(painter, QRectF(50, 86, 900, 20), kCentre, QStringLiteral("MINISTRY OF EDUCATION"), 11, true);
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(50, 110, 900, 38), kCentre, schoolName.toUpper(), 22, 16, true);
    painter->setPen(colour("#475569"));
    // The three values go in through one arg call, so a "%2" inside a setting is printed and not
    // taken for a placeholder.
    plain(painter, QRectF(50, 150, 900, 18), kCentre,
        QStringLiteral("NEMIS / MOE Registration Code: %1  \u2022  %2  \u2022  Tel: %3")
            .arg(nemisCode, address, phone),
        10, false);
    painter->setPen(pen("#d97706", 2));
    painter->drawLine(QPointF(120, 178), QPointF(880, 178));
    painter->setPen(pen("#1e3a8a", 2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(180, 194, 640, 48), 6);
    // The pen colours text as well as outlines, so it is set again between the box and its title.
    painter->setPen(colour("#1e3a8a"));
    plain(painter, QRectF(180, 194, 640, 48), kCentre,
        QStringLiteral("OFFICIAL CERTIFICATE OF LEAVING / TRANSFER"), 13, true);

    painter->setPen(colour("#0f172a"));
    plain(painter, QRectF(70, 260, 400, 20), kTopLeft, leavingCertificateSerial(learner), 10, true);
    plain(painter, QRectF(530, 260, 400, 20), kTopRight,
        QStringLiteral("NEMIS UPI: %1").arg(learner.nemisUpi), 10, true);
    plain(painter, QRectF(70, 292, 860, 24), kTopLeft,
        QStringLiteral("This is to certify that the learner named below has been a registered pupil of this "
                       "institution:"),
        11, false, true);

    // The rows step by 42, a height of 36 and a gap of 6. The seventh starts at 580 and ends at
    // 616, just above the first remark box at 632, so another row means moving everything below.
    paintDetailRow(painter, 328, QStringLiteral("Full Name of Learner:"), learner.fullName.toUpper());
    paintDetailRow(painter, 370, QStringLiteral("Admission Number:"), learner.admissionNo);
    paintDetailRow(painter, 412, QStringLiteral("Date of Birth & Gender:"),
        QStringLiteral("%1  (%2)").arg(learner.dob, learner.gender));
    paintDetailRow(painter, 454, QStringLiteral("Date of Admission:"), admitted);
    paintDetailRow(painter, 496, QStringLiteral("Date of Leaving:"), left);
    paintDetailRow(painter, 538, QStringLiteral("Class / Grade on Leaving:"),
        QStringLiteral("%1 (%2 Stream)").arg(learner.gradeLevel, learner.stream));
    paintDetailRow(painter, 580, QStringLiteral("Curriculum & Pathway:"),
        QStringLiteral("%1 \u2014 %2").arg(learner.curriculum, learner.pathway));

    // The three boxes are 12 units apart: 632 + 92 = 724, then 736 + 78 = 814, then 826 + 86 =
    // 912. The last ends 6 above the seal, so a taller box has to push the rest down.
    paintRemarkBox(painter, 632, 92, QStringLiteral("CONDUCT, ATTENDANCE & DILIGENCE:"), conduct, 56);
    paintRemarkBox(painter, 736, 78, QStringLiteral("CO-CURRICULAR ACTIVITIES & RESPONSIBILITIES:"),
        QStringLiteral(
            "Participated in school co-curricular programs, sports, clubs, and institutional citizenship "
            "initiatives in good standing."),
        42);
    paintRemarkBox(painter, 826, 86, QStringLiteral("HEADTEACHER'S GENERAL REMARKS & RECOMMENDATION:"),
        recommendation, 50);

    painter->setPen(colour("#1e3a8a"));
    // The name ends at 984, 4 above the signature rule, and the title starts 4 below it. The seal
    // and the QR box differ in size but share the same middle height: 918 + 65 and 923 + 60 are
    // both 983.
    fitted(painter, QRectF(70, 958, 320, 26), kLeft, principal, 16, 12, false, true, true);
    painter->setPen(pen("#64748b", 1.5));
    painter->drawLine(QPointF(70, 988), QPointF(370, 988));
    painter->setPen(colour("#475569"));
    plain(painter, QRectF(70, 992, 320, 18), kTopLeft, QStringLiteral("PRINCIPAL / HEAD OF INSTITUTION"), 9,
        true);
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(430, 918, 130, 130), schoolName, QStringLiteral("OFFICIAL SEAL"), colour("#1e3a8a"));
    DocumentRenderer::drawQrBox(painter, QRectF(790, 923, 120, 120), QrPayloads::leavingCertificate(learner));
    painter->setPen(colour("#64748b"));
    // The footer lies between the upright arms of the two bottom corner marks and ends at 1361,
    // above their horizontal arms at 1368.
    plain(painter, QRectF(70, 1345, 860, 16), kCentre,
        QStringLiteral(
            "Generated via Lindaru Orvanta  \u2022  Valid with official school rubber stamp  \u2022  "
            "Republic of Kenya"),
        8, false);
}

} // namespace orvanta
