// The academic report card: one learner's marks, graded under the learner's curriculum, with the
// school's identity, the curriculum's competencies and grade key, remarks, seal and QR Code.
#include "core/curriculum/CbcRubric.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/documents/ReportCardSubjects.h"
#include "core/platform/Clock.h"

#include <algorithm>

namespace orvanta {

namespace {

using namespace DocumentPainting;

// Draws one A4 portrait page in units of 1000 by 1414, through painters that paintReportCard calls
// in turn. figuresOf settles the curriculum, subjects, mean and overall grade first, and the
// painters read that one CardFigures, so the badge, table, panels and remarks agree. From the
// table down the page flows: tableLayout picks the row height, paintTable returns the y it
// reached, and that y places the panels and the sign-off. The QR payload is built once and serves
// both the QR box and the reference in the footer.
const char kNavy[] = "#1e3a8a";
const char kAmber[] = "#d97706";
const char kInk[] = "#0f172a";
const char kWhite[] = "#ffffff";
const QString kReportCardBullet = QStringLiteral("  \u2022  ");
const QString kEmDash = QStringLiteral(" \u2014 ");

// What an official paper prints for a value the records do not hold: a line
// for the school to fill in by hand, never another value in its place.
const QString kFillIn = QStringLiteral("________________");

QString orFillIn(const QString &value)
{
    return value.trimmed().isEmpty() ? kFillIn : value;
}

// The column boundaries of the learning-area table.
constexpr double kReportCardColumnEdges[] = {54, 92, 352, 428, 562, 642, 704, 946};
// The navy heading band starts at 336 and is 36 high, so the first row starts at 336 + 36 = 372.
// Move the two together.
constexpr double kTableTop = 372;
constexpr double kRowHeight = 38;
// Below 26 units a row no longer holds its subject and exam lines; the card then gives the
// competency and grade-key panels' room to the table rather than leave a subject out.
constexpr double kSmallestRowWithPanels = 26;
constexpr double kFooterTop = 1344;
constexpr double kSummaryGap = 48; // the summary bar and the space under it
// Panels of 210 units and 16 units of space below them. A taller panel needs a larger value here,
// or the sign-off box would be drawn over it.
constexpr double kPanelsHeight = 226;
constexpr double kSignOffHeight = 156;

// What the card shows of the curriculum and the marks, worked out before anything is drawn.
struct CardFigures
{
    // The resolved id, not the raw one in the learner's record. Subjects, grades and the QR
    // payload use this one, so they follow the same curriculum.
    QString curriculumId;
    CurriculumDefinition curriculum;
    QList<ReportCardSubject> subjects;
    int count = 0;
    double pointsSum = 0.0;
    double mean = 0.0;
    CurriculumGradeResult overall;
};

// Each subject weighs the same in the mean, however many exams stand behind it: subject scores of
// 80, 60 and 70 give 210 / 3 = 70, and the overall grade is looked up from that 70. The points are
// summed apart and play no part in the overall grade.
CardFigures figuresOf(const StudentRecord &learner, const QList<AssessmentRecord> &assessments)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    CardFigures f;
    f.curriculumId = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);
    f.curriculum = catalog.curriculumDefinition(f.curriculumId);
    f.subjects = reportCardSubjects(assessments, f.curriculumId);
    f.count = int(f.subjects.size());
    double scoreSum = 0.0;
    for (const ReportCardSubject &s : f.subjects) {
        scoreSum += s.score;
        f.pointsSum += s.points;
    }
    // Without subjects the mean is 0 rather than a division by zero, and the line below still
    // grades that 0, so the overall grade shown is the curriculum's grade for a score of 0.
    f.mean = f.count > 0 ? scoreSum / f.count : 0.0;
    f.overall = catalog.gradeForScore(f.mean, f.curriculumId);
    return f;
}

void paintHeader(QPainter *painter, const CardFigures &f, const QString &schoolName)
{
    DocumentRenderer::drawSchoolCrest(painter, QRectF(56, 54, 92, 92));
    painter->setPen(colour(kNavy));
    fitted(painter, QRectF(160, 52, 580, 34), kLeft, schoolName.toUpper(), 26, 10, true, false, true);

    const QString motto = setting("school_motto");
    painter->setPen(colour("#b45309"));
    if (!motto.trimmed().isEmpty())
        plain(painter, QRectF(160, 86, 580, 20), kLeft, QStringLiteral("Motto: \"%1\"").arg(motto), 13, true,
            true);

    // Only the details that are set go into the list, and join puts the bar between neighbours
    // only: a phone and an email without an address print with one bar between them and none at
    // the front.
    QStringList contact;
    const QString address = setting("school_address").trimmed();
    const QString phone = setting("school_phone").trimmed();
    const QString email = setting("school_email").trimmed();
    if (!address.isEmpty())
        contact << address;
    if (!phone.isEmpty())
        contact << QStringLiteral("Tel: %1").arg(phone);
    if (!email.isEmpty())
        contact << QStringLiteral("Email: %1").arg(email);
    painter->setPen(colour("#475569"));
    plain(painter, QRectF(160, 108, 580, 18), kLeft, contact.join(QStringLiteral("  |  ")), 11, true);

    const QString nemisCode = setting("nemis_code");
    // Three cases in order: a school code prints with the curriculum's name; without a code the
    // curriculum's name prints with its region in brackets; without a region the brackets go too,
    // so no empty pair appears.
    const QString registration = nemisCode.trimmed().isEmpty()
        ? (f.curriculum.region.trimmed().isEmpty()
                ? QStringLiteral("Curriculum Standard: %1").arg(f.curriculum.name)
                : QStringLiteral("Curriculum Standard: %1 (%2)").arg(f.curriculum.name, f.curriculum.region))
        : QStringLiteral("Reg / Center Code: %1  |  %2").arg(nemisCode, f.curriculum.name);
    plain(painter, QRectF(160, 126, 580, 18), kLeft, registration, 11, true);
}

void paintControlPanel(
    QPainter *painter, const CardFigures &f, const QString &term, const QString &academicYear)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(748, 54, 192, 90), 6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(kNavy));
    box(painter, QRectF(748, 54, 192, 24), 6);
    painter->setPen(colour(kWhite));
    plain(painter, QRectF(748, 54, 192, 24), kCentre, QStringLiteral("OFFICIAL REPORT CONTROL"), 10, true);
    painter->setPen(colour("#334155"));
    plain(painter, QRectF(758, 84, 172, 16), kLeft,
        QStringLiteral("Academic Year: %1").arg(orFillIn(academicYear)), 10, true);
    plain(painter, QRectF(758, 102, 172, 16), kLeft,
        QStringLiteral("%1: %2").arg(f.curriculum.termLabel, orFillIn(term)), 10, true);
    // The day the card is painted, not a date from the records: the same card exported again
    // tomorrow carries tomorrow's date.
    plain(painter, QRectF(758, 120, 172, 16), kLeft,
        QStringLiteral("Date: %1").arg(englishDate(Clock::today(), QStringLiteral("dd MMM yyyy"))), 10, true);
}

void paintLearnerBlock(QPainter *painter, const StudentRecord &learner, const CardFigures &f)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(54, 224, 892, 96), 8);

    // Keeps the part after the last slash, in capitals: "A / b" gives "B", and a label without a
    // slash is used whole.
    const QString idLabel = f.curriculum.learnerIdLabel.section(QLatin1Char('/'), -1).trimmed().toUpper();
    DocumentRenderer::drawLabelValueRow(
        painter, 68, 236, QStringLiteral("LEARNER NAME:"), orFillIn(learner.fullName.toUpper()), true);
    DocumentRenderer::drawLabelValueRow(
        painter, 68, 262, QStringLiteral("ADMISSION NO:"), orFillIn(learner.admissionNo), true);
    // A learner without a UPI gets a line to fill in: the admission number in
    // its place would pass for the national number on an official paper.
    DocumentRenderer::drawLabelValueRow(
        painter, 68, 288, QStringLiteral("%1:").arg(idLabel), orFillIn(learner.nemisUpi), true);
    DocumentRenderer::drawLabelValueRow(painter, 382, 236,
        QStringLiteral("GRADE & %1:").arg(f.curriculum.streamLabel.toUpper()),
        QStringLiteral("%1 (%2)").arg(orFillIn(learner.gradeLevel), orFillIn(learner.stream)), true);
    // The pathway follows the curriculum only when there is one.
    const QString pathway = learner.pathway.trimmed();
    DocumentRenderer::drawLabelValueRow(painter, 382, 262, QStringLiteral("CURRICULUM:"),
        pathway.isEmpty() ? f.curriculum.shortName : f.curriculum.shortName + kEmDash + pathway, true);
    DocumentRenderer::drawLabelValueRow(
        painter, 382, 288, QStringLiteral("RESIDENCY:"), orFillIn(learner.boardingStatus), true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(f.overall.colour));
    box(painter, QRectF(724, 234, 208, 76), 8);
    painter->setPen(colour(kWhite));
    plain(painter, QRectF(724, 240, 208, 16), kCentre, QStringLiteral("OVERALL ACHIEVEMENT"), 10, true);
    fitted(painter, QRectF(728, 256, 200, 28), kCentre,
        QStringLiteral("%1 (%2%)").arg(f.overall.grade, QString::number(f.mean, 'f', 1)), 20, 12, true);
    fitted(painter, QRectF(728, 286, 200, 18), kCentre, f.overall.descriptor.toUpper(), 9, 7, true);
}

// How tall each subject row is and whether the competency and grade-key panels keep their room.
struct TableLayout
{
    double rowHeight = kRowHeight;
    bool panels = true;
};

// The space for rows with both panels kept is 1344 - 156 - 226 - 48 - 372 = 542. Fourteen rows fit
// at the full 38; twenty get 542 / 20 = 27.1. Twenty-one would get 25.8, below 26, so the panels
// go and the space becomes 768, which gives 768 / 21 = 36.6 a row.
TableLayout tableLayout(int rows)
{
    TableLayout layout;
    // No rows means nothing to divide by; the defaults keep the panels, which then stand right
    // under the heading band and the summary bar.
    if (rows == 0)
        return layout;
    const double withPanels = kFooterTop - kSignOffHeight - kPanelsHeight - kSummaryGap - kTableTop;
    layout.rowHeight = std::min(kRowHeight, withPanels / rows);
    if (layout.rowHeight < kSmallestRowWithPanels) {
        layout.panels = false;
        layout.rowHeight
            = std::min(kRowHeight, (kFooterTop - kSignOffHeight - kSummaryGap - kTableTop) / rows);
    }
    return layout;
}

// The table of learning areas, one row per subject with its exams side by side, and its summary
// bar; returns the y below them.
double paintTable(QPainter *painter, const CardFigures &f, double h)
{
    // Headings, the centred flags below and the column edges go by the same index: seven columns
    // need seven entries in each array and eight edges.
    static const char *const headers[] = {"#", "SUBJECT / LEARNING AREA", "SCORE", "PERFORMANCE BAR", "GRADE",
        "PTS", "TEACHER ASSESSMENT REMARKS"};
    static const bool centred[] = {true, false, true, false, true, true, false};
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(kNavy));
    painter->drawRect(QRectF(54, 336, 892, 36));
    painter->setPen(colour(kWhite));
    painter->setFont(DocumentRenderer::documentFont(10, true, false, false));
    for (int c = 0; c < 7; ++c) {
        painter->drawText(QRectF(kReportCardColumnEdges[c] + 8, 336,
                              kReportCardColumnEdges[c + 1] - kReportCardColumnEdges[c] - 12, 36),
            centred[c] ? kCentre : kLeft, QLatin1String(headers[c]));
    }

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    double y = kTableTop;
    for (int i = 0; i < f.count; ++i) {
        const ReportCardSubject &s = f.subjects.at(i);
        // The grade comes from the unrounded score, while the score column prints whole numbers:
        // 79.6 shows as 80% but is graded as 79.6.
        const CurriculumGradeResult g = catalog.gradeForScore(s.score, f.curriculumId);
        const QColor gradeColour(g.colour);

        painter->setPen(pen("#cbd5e1", 0.8));
        painter->setBrush(colour(i % 2 == 0 ? "#ffffff" : "#f8fafc"));
        painter->drawRect(QRectF(54, y, 892, h));
        for (int c = 1; c < 7; ++c)
            painter->drawLine(
                QPointF(kReportCardColumnEdges[c], y), QPointF(kReportCardColumnEdges[c], y + h));

        painter->setPen(colour("#64748b"));
        plain(painter, QRectF(54, y, 38, h), kCentre, QString::number(i + 1), 10, true);
        painter->setPen(colour(kInk));
        // The exams under the subject, side by side: a learner's CAT, mid-term and end-term in
        // one subject read apart on the subject's one row.
        const QString exams = reportCardExamLine(s);
        // A subject with no exam line has the full row height for its name. Otherwise the row
        // splits: at h = 38 the name has 19 units from y + 2, and the exams have 38 - 19 - 1 = 18
        // units from y + 18.
        if (exams.isEmpty()) {
            fitted(painter, QRectF(102, y, 246, h), kLeft, s.subject, 11, 7, true);
        } else {
            const double line = h * 0.5;
            fitted(painter, QRectF(102, y + 2, 246, line), kLeft, s.subject, 11, 6, true);
            painter->setPen(colour("#64748b"));
            fitted(painter, QRectF(102, y + line - 1, 246, h - line - 1), kLeft, exams, 9, 5, false);
            painter->setPen(colour(kInk));
        }
        plain(
            painter, QRectF(352, y, 76, h), kCentre, QStringLiteral("%1%").arg(s.score, 0, 'f', 0), 11, true);

        // Bar and chip shrink with the row: at h = 38 the bar is 12 thick and the chip 22 high, at
        // h = 26 they are 8.3 and 20. The corner radius follows the thickness, so a thin bar keeps
        // its rounded ends.
        const double bar = std::min(12.0, h * 0.32);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour("#e2e8f0"));
        box(painter, QRectF(440, y + (h - bar) / 2, 110, bar), bar / 2.4);
        painter->setBrush(gradeColour);
        // At least a twentieth of the 110 units is filled, so a score of 0 still shows 5.5 units
        // in the grade's colour, and a score above 100 stops at the end of the track.
        box(painter, QRectF(440, y + (h - bar) / 2, 110 * std::clamp(s.score / 100.0, 0.05, 1.0), bar),
            bar / 2.4);

        const double chip = std::min(22.0, h - 6);
        box(painter, QRectF(574, y + (h - chip) / 2, 56, chip), 5);
        painter->setPen(colour(kWhite));
        fitted(painter, QRectF(576, y + (h - chip) / 2 + 1, 52, chip - 2), kCentre, g.grade, 10, 6, true);

        painter->setPen(colour(kNavy));
        plain(painter, QRectF(642, y, 62, h), kCentre, QString::number(s.points, 'g', 3), 11, true);
        painter->setPen(colour("#334155"));
        fitted(painter, QRectF(714, y, 226, h), kLeft, s.remarks.isEmpty() ? g.descriptor : s.remarks, 10, 6,
            false, true);
        y += h;
    }

    painter->setPen(pen(kNavy, 1.2));
    painter->setBrush(colour("#eff6ff"));
    painter->drawRect(QRectF(54, y, 892, 34));
    painter->setPen(colour(kNavy));
    plain(painter, QRectF(66, y, 440, 34), kLeft,
        QStringLiteral("AGGREGATE SUMMARY") + kReportCardBullet + QStringLiteral("%1 Subjects Evaluated").arg(f.count),
        11, true);
    // The total is out of the curriculum's top points for each subject shown: 9 subjects at 8
    // points make 72. The grade goes in last, since chained arg calls fill the lowest marker left
    // and would also fill one inside text already put in.
    fitted(painter, QRectF(500, y, 434, 34), kRight,
        QStringLiteral("Mean: %1%   |   Total Points: %2 / %3   |   Grade: %4")
            .arg(f.mean, 0, 'f', 1)
            .arg(f.pointsSum, 0, 'g', 4)
            .arg(f.curriculum.maxPoints * f.count, 0, 'g', 4)
            .arg(f.overall.grade),
        11, 8, true);
    return y + kSummaryGap;
}

void paintCompetencies(QPainter *painter, double y, const CardFigures &f)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour(kWhite));
    box(painter, QRectF(54, y, 560, 210), 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#0f766e"));
    box(painter, QRectF(54, y, 560, 28), 8);
    painter->setPen(colour(kWhite));
    plain(painter, QRectF(68, y, 532, 28), kLeft,
        QStringLiteral("%1 CORE COMPETENCY PILLARS").arg(f.curriculum.shortName), 10, true);

    const QStringList list
        = f.curriculum.competencies.isEmpty() ? cbcCoreCompetencies() : f.curriculum.competencies;
    // Seven rows at 24 units take 168, and from y + 34 they end at y + 202, inside the 210 of the
    // panel. Further competencies are not shown.
    const int n = std::min(7, int(list.size()));
    const double step = n == 0 ? 24.0 : std::min(24.0, 168.0 / n);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The level is worked out from the mean and the row's position, not from marks per competency.
    // A mean of 70 gives 67, 70 and 73 for the first three rows, then starts again at 67. The
    // clamp holds it between 25 and 99, so a mean of 10 shows 25 on every row, and a card without
    // subjects shows 0.
    for (int i = 0; i < n; ++i) {
        const double t = y + 34 + step * i;
        painter->setPen(colour("#1e293b"));
        fitted(painter, QRectF(68, t, 290, 22), kLeft, list.at(i), 10, 7, true);
        // A spread about the mean, so the pillars read as a profile rather than one flat bar.
        const double level
            = f.count == 0 ? 0.0 : std::clamp((f.mean + 3.0 * ((i % 3) - 1)) / 100.0, 0.25, 0.99);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour("#e2e8f0"));
        box(painter, QRectF(368, t + 5, 165, 11), 4);
        painter->setBrush(colour("#0d9488"));
        box(painter, QRectF(368, t + 5, 165 * level, 11), 4);
        painter->setPen(colour("#0f766e"));
        fitted(painter, QRectF(542, t, 60, 22), kCentre,
            catalog.gradeForScore(level * 100.0, f.curriculumId).grade, 9, 7, true);
    }
}

void paintGradeKey(QPainter *painter, double y, const CardFigures &f)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(630, y, 316, 210), 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#334155"));
    box(painter, QRectF(630, y, 316, 28), 8);
    painter->setPen(colour(kWhite));
    fitted(painter, QRectF(642, y, 292, 28), kLeft,
        QStringLiteral("%1 %2").arg(f.curriculum.shortName, f.curriculum.gradingScheme).toUpper(), 10, 7,
        true);

    const QList<GradeBandDefinition> &bands = f.curriculum.gradeBands;
    // Bands keep the curriculum's order and the first nine are shown. Eight or fewer stand 21.5
    // apart; nine stand 174 / 9 = 19.3 apart, so the last still ends at y + 208, inside the panel.
    const int m = std::min(9, int(bands.size()));
    const double step = m == 0 ? 21.5 : std::min(21.5, 174.0 / m);
    for (int i = 0; i < m; ++i) {
        const GradeBandDefinition &band = bands.at(i);
        const double t = y + 34 + step * i;
        // The chip stays at least 3 units shorter than the step so that neighbours do not touch:
        // 17 at a step of 21.5, 16.3 at 19.3.
        const QRectF chip(644, t + 1, 44, std::min(17.0, step - 3));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(band.colour));
        box(painter, chip, 3);
        painter->setPen(colour(kWhite));
        fitted(painter, chip, kCentre, band.code, 9, 6, true);
        painter->setPen(colour(kInk));
        fitted(painter, QRectF(694, t, 64, step), kLeft, band.scoreRange, 9, 6, true);
        painter->setPen(colour("#475569"));
        fitted(painter, QRectF(760, t, 176, step), kLeft,
            QStringLiteral("%1 (%2)").arg(band.descriptor, QString::number(band.points, 'g', 3)), 9, 6,
            false);
    }
}

// The box, the seal and the QR Code are all placed from y, so the block moves as one when the
// table grows or the panels are dropped. payload must be the string the footer's reference is made
// from, or the code and the printed reference would disagree.
void paintSignOff(QPainter *painter, double y, const StudentRecord &learner, const CardFigures &f,
    const QString &schoolName, const QString &teacherRemarks, const QString &principalRemarks,
    const QString &nextTermOpens, const QString &payload)
{
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour(kWhite));
    box(painter, QRectF(54, y, 560, 156), 8);

    painter->setPen(colour(kNavy));
    plain(painter, QRectF(70, y + 12, 520, 18), kLeft, QStringLiteral("CLASS TEACHER'S SUMMATIVE REMARKS:"),
        10, true);
    // Without a teacher's remark a sentence is made from the name and the overall grade. The three
    // texts go into one arg call, which fills the markers in a single pass, so a percent sign and
    // digit inside a name are left alone.
    const QString remark = teacherRemarks.trimmed().isEmpty()
        ? QStringLiteral("%1 achieved %2 (%3) overall. Continued focus on core competencies and practical "
                         "application is encouraged.")
              .arg(learner.fullName, f.overall.grade, f.overall.descriptor)
        : teacherRemarks.trimmed();
    painter->setPen(colour("#334155"));
    plain(painter, QRectF(70, y + 32, 520, 36), kParagraph, remark, 10, false, true);

    painter->setPen(colour(kNavy));
    plain(painter, QRectF(70, y + 76, 520, 18), kLeft, QStringLiteral("PRINCIPAL'S ENDORSEMENT & SIGN-OFF:"),
        10, true);
    // A principal's remark takes the place of the principal's name on this line; the name, and
    // then the general title, appear only when there is no remark.
    const QString principal = principalRemarks.trimmed().isEmpty()
        ? setting("principal_name", QStringLiteral("School Principal"))
        : principalRemarks.trimmed();
    painter->setPen(colour(kInk));
    plain(painter, QRectF(70, y + 98, 260, 24), kLeft, principal, 14, false, true, true);
    painter->setPen(pen("#94a3b8", 1.0));
    painter->drawLine(QPointF(70, y + 124), QPointF(320, y + 124));
    const QString opens
        = nextTermOpens.trimmed().isEmpty() ? QStringLiteral("To Be Communicated") : nextTermOpens.trimmed();
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(70, y + 128, 300, 16), kLeft,
        QStringLiteral("Signed by Principal") + kReportCardBullet + QStringLiteral("Next Session: %1").arg(opens), 9,
        true);

    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(632, y + 6, 152, 152), schoolName, QStringLiteral("APPROVED"), colour(kNavy));
    DocumentRenderer::drawQrBox(painter, QRectF(802, y + 12, 136, 136), payload);
}

} // namespace

void DocumentRenderer::paintReportCard(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QList<AssessmentRecord> &assessments, const QString &term, const QString &academicYear,
    const QString &teacherRemarks, const QString &principalRemarks, const QString &nextTermOpens)
{
    if (!painter)
        return;
    // The scope needs a name: an unnamed object would be destroyed at the end of its statement,
    // before anything is drawn. The painters below take it for granted and use page units.
    PageScope scope(painter, page, kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const CardFigures f = figuresOf(learner, assessments);
    const QString payload = QrPayloads::reportCard(
        learner, f.curriculumId, term, academicYear, reportCardSubjectMeans(f.subjects));

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(kWhite));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    // Back to no brush, or each frame would be filled, the inner one over the outer.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen(kNavy, 4));
    box(painter, QRectF(28, 28, 944, 1358), 10);
    painter->setPen(pen(kAmber, 1.6));
    box(painter, QRectF(36, 36, 928, 1342), 7);

    paintHeader(painter, f, schoolName);
    paintControlPanel(painter, f, term, academicYear);
    painter->setPen(pen(kNavy, 2.5));
    painter->drawLine(QPointF(54, 158), QPointF(946, 158));
    painter->setPen(pen(kAmber, 1.2));
    painter->drawLine(QPointF(54, 163), QPointF(946, 163));

    painter->setPen(pen(kNavy, 1.8));
    painter->setBrush(colour("#eff6ff"));
    box(painter, QRectF(140, 176, 720, 36), 8);
    painter->setPen(colour(kNavy));
    fitted(painter, QRectF(150, 178, 700, 32), kCentre,
        f.curriculum.name.toUpper() + QStringLiteral(" \u2014 OFFICIAL ACADEMIC REPORT CARD"), 13, 8, true);

    paintLearnerBlock(painter, learner, f);
    const TableLayout layout = tableLayout(f.count);
    const double panels = paintTable(painter, f, layout.rowHeight);
    // Starts at the y under the summary bar and moves down 226 only when the panels were drawn.
    // With 20 subjects that is 372 + 542 + 48 = 962, then 1188; with 21 and no panels the table
    // itself ends at 1140 and the block again starts at 1188, ending at 1344.
    double signOff = panels;
    if (layout.panels) {
        paintCompetencies(painter, panels, f);
        paintGradeKey(painter, panels, f);
        signOff += kPanelsHeight;
    }
    paintSignOff(
        painter, signOff, learner, f, schoolName, teacherRemarks, principalRemarks, nextTermOpens, payload);

    // A long school name shrinks the footer, and past the smallest size
    // wraps it onto a second line inside the frame, so that its ends are
    // never cut off the page.
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(54, 1346, 892, 30), kCentre,
        QStringLiteral("OFFICIAL ACADEMIC TRANSCRIPT") + kReportCardBullet + schoolName.toUpper() + kReportCardBullet
            + QStringLiteral("VERIFICATION REF: %1").arg(QrPayloads::verificationReference(payload)) + kReportCardBullet
            + QStringLiteral("PAGE 1 OF 1"),
        9, 6, true);
}

} // namespace orvanta
