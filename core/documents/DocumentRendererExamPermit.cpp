// The examination permit and clearance card: the candidate, the financial clearance, the papers
// with a place for the invigilators' initials, the rules, the exam office seal and a QR Code.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

namespace orvanta {

namespace {

using namespace DocumentPainting;

// The cap bounds the page as well as the list: nine rows of 32 from 502 end at 790, and the seal
// and QR Code below them at 890, inside the frame's bottom edge of 1374.
constexpr int kMaxPapers = 9;

} // namespace

// Lists the papers in the order the database returns the subjects of the learner's curriculum,
// keeping the active ones. When there are none, the catalogue's own subjects for that curriculum
// stand in. The list has at most kMaxPapers names and is empty if neither source has a subject.
QStringList DocumentRenderer::examPermitPapers(const StudentRecord &learner)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString curriculumId = catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel);
    QStringList papers;
    const QList<SubjectRecord> subjects
        = DatabaseManager::instance().schoolSubjects(QString(), QString(), QString(), curriculumId);
    for (const SubjectRecord &subject : subjects) {
        // Counts papers taken, not subjects read, so inactive ones use up no place: with the
        // second and fifth of twelve inactive, the list holds 1, 3, 4 and 6 to 11.
        if (papers.size() >= kMaxPapers)
            break;
        if (subject.status == QLatin1String("Active"))
            papers << subject.name;
    }
    // mid returns the whole list when it is shorter than the cap.
    if (papers.isEmpty())
        papers = catalog.curriculumDefinition(curriculumId).subjects.mid(0, kMaxPapers);
    return papers;
}

// Everything down to the table's heading row has a fixed place; the papers then add 32 units each,
// and the rules, seal and QR Code follow the last one. An empty session or desk is replaced by a
// text built from the settings or the learner's id. A null painter draws nothing.
void DocumentRenderer::paintExamPermit(QPainter *painter, const QRectF &page, const StudentRecord &learner,
    const QString &session, const QString &desk)
{
    if (!painter)
        return;
    PageScope scope(painter, page, kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School Institution"));
    const QString nemisCode = setting("nemis_code");
    // Year and term go only into the default session text; a session passed in is printed as it
    // is.
    const QString year = setting("academic_year", QString::number(Clock::today().year()));
    const QString currentTerm = setting("current_term", QStringLiteral("Term 1"));
    const QString sessionText
        = session.isEmpty() ? QStringLiteral("%1 %2 Official Examinations").arg(year, currentTerm) : session;
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Resolved from the same two fields as in examPermitPapers, so the curriculum named in the
    // header is the one the papers come from.
    const CurriculumDefinition curriculum
        = catalog.curriculumDefinition(catalog.resolveCurriculumId(learner.curriculumId, learner.gradeLevel));
    // Two digits is a minimum, not a limit: id 7 gives DESK-07 and id 123 gives DESK-123.
    const QString deskText
        = desk.isEmpty() ? QStringLiteral("DESK-%1").arg(learner.id, 2, 10, QLatin1Char('0')) : desk;
    const QString centre = nemisCode.isEmpty() ? QStringLiteral("Authorized Center") : nemisCode;
    const QStringList papers = examPermitPapers(learner);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setPen(pen("#1e3a8a", 3));
    painter->setBrush(Qt::NoBrush);
    box(painter, QRectF(40, 40, 920, 1334), 10);
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(60, 60, 880, 36), kCentre, schoolName.toUpper(), 22, 16, true);
    painter->setPen(colour("#b45309"));
    plain(painter, QRectF(60, 98, 880, 20), kCentre,
        QStringLiteral("OFFICIAL EXAMINATION PERMIT & CLEARANCE CARD"), 11, true);
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(60, 120, 880, 18), kCentre,
        QStringLiteral("%1  \u2022  Center: %2  \u2022  Session: %3")
            .arg(curriculum.shortName, centre, sessionText),
        10, false);
    painter->setPen(pen("#cbd5e1", 1.5));
    painter->drawLine(QPointF(60, 148), QPointF(940, 148));

    painter->setPen(pen("#cbd5e1", 1));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(60, 168, 580, 200), 6);
    painter->setPen(colour("#1e3a8a"));
    plain(painter, QRectF(75, 180, 550, 22), kTopLeft, QStringLiteral("CANDIDATE DETAILS:"), 12, true);
    const QPair<QString, QString> rows[] = {
        {QStringLiteral("Candidate Name:"), learner.fullName.toUpper()},
        {QStringLiteral("Admission Number:"), learner.admissionNo},
        {QStringLiteral("NEMIS UPI:"), learner.nemisUpi},
        {QStringLiteral("Class & Stream:"),
            QStringLiteral("%1 (%2)").arg(learner.gradeLevel, learner.stream)},
        {QStringLiteral("Exam Desk No:"), deskText},
    };
    // Rows are 30 apart, so the fifth is at 330 and its box ends at 354, inside the panel's 368. A
    // sixth would end at 384 and run out of it.
    double y = 210;
    for (const auto &[label, value] : rows) {
        DocumentRenderer::LabelledValue row;
        row.labelRect = QRectF(75, y - 4, 160, 28);
        row.label = label;
        row.labelColour = colour("#64748b");
        row.valueRect = QRectF(240, y - 4, 385, 28);
        row.value = value;
        DocumentRenderer::drawLabelledValue(painter, row);
        y += 30;
    }

    QPen dashed = pen("#94a3b8", 1.5);
    dashed.setStyle(Qt::DashLine);
    painter->setPen(dashed);
    painter->setBrush(colour("#f1f5f9"));
    box(painter, QRectF(680, 168, 260, 200), 6);
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(680, 168, 260, 200), kCentre | Qt::TextWordWrap,
        QStringLiteral("AFFIX CANDIDATE\nPASSPORT PHOTO\nHERE\n(STAMPED BY SCHOOL)"), 9, true);

    // A credit or a balance of up to one cent counts as cleared; 0.02 does not. The flag picks the
    // colours, the wording and the text size together.
    const bool cleared = learner.feeBalance <= 0.01;
    painter->setPen(pen(cleared ? "#10b981" : "#f59e0b", 1.5));
    painter->setBrush(colour(cleared ? "#ecfdf5" : "#fffbeb"));
    box(painter, QRectF(60, 383, 880, 50), 6);
    painter->setPen(colour(cleared ? "#047857" : "#b45309"));
    plain(painter, QRectF(60, 383, 880, 50), kCentre,
        cleared ? QStringLiteral("\u2713 FULL FINANCIAL CLEARANCE GRANTED \u2014 CLEARED FOR ALL PAPERS")
                : QStringLiteral("SPECIAL EXAMINATION CLEARANCE PERMIT \u2014 BURSAR APPROVED EXEMPTION"),
        cleared ? 12 : 11, true);

    painter->setPen(colour("#1e3a8a"));
    plain(painter, QRectF(60, 448, 880, 20), kTopLeft,
        QStringLiteral("EXAMINATION TIMETABLE & INVIGILATOR ATTENDANCE SIGN-OFF:"), 11, true);
    painter->setPen(pen("#cbd5e1", 1));
    painter->setBrush(colour("#f1f5f9"));
    painter->drawRect(QRectF(60, 474, 880, 28));
    painter->setPen(colour("#1e293b"));
    // One font for all the headings, which are drawn with drawText directly. Their left edges and
    // widths are repeated in the row loop for the first four columns, so move a column in both
    // places.
    painter->setFont(documentFont(9, true, false, false));
    painter->drawText(QRectF(70, 480, 40, 18), kCentre, QStringLiteral("#"));
    painter->drawText(QRectF(120, 480, 380, 18), kTopLeft, QStringLiteral("LEARNING AREA / PAPER"));
    painter->drawText(QRectF(520, 480, 120, 18), kCentre, QStringLiteral("EXAM DATE"));
    painter->drawText(QRectF(660, 480, 120, 18), kCentre, QStringLiteral("ROOM NO"));
    painter->drawText(QRectF(800, 480, 130, 18), kCentre, QStringLiteral("INVIGILATOR INITIAL"));

    QPen dotted = pen("#cbd5e1", 1);
    dotted.setStyle(Qt::DotLine);
    for (int i = 0; i < papers.size(); ++i) {
        // The first row touches the heading row, which ends at 474 + 28 = 502; the third starts at
        // 566.
        const double top = 502 + 32.0 * i;
        painter->setPen(pen("#e2e8f0", 1));
        painter->setBrush(colour(i % 2 == 0 ? "#ffffff" : "#f8fafc"));
        painter->drawRect(QRectF(60, top, 880, 32));
        painter->setPen(colour("#64748b"));
        plain(painter, QRectF(70, top + 8, 40, 18), kCentre, QString::number(i + 1), 9, false);
        plain(painter, QRectF(520, top + 8, 120, 18), kCentre, QStringLiteral("Day %1").arg(i + 1), 9, false);
        plain(painter, QRectF(660, top + 8, 120, 18), kCentre, QStringLiteral("Hall A"), 9, false);
        painter->setPen(colour("#0f172a"));
        plain(painter, QRectF(120, top + 8, 380, 18), kTopLeft, papers.at(i), 9, true);
        // Drawn last in the row, so the white or grey row brush fills the initials box and only
        // its outline is dotted.
        painter->setPen(dotted);
        painter->drawRect(QRectF(810, top + 4, 110, 24));
    }

    // Fifteen units below the table: with three papers the rows end at 598 and f is 613. The seal
    // starts at the table's edge, f - 15, and both it and the QR box end at f + 85.
    const double f = 517 + 32.0 * papers.size();
    painter->setPen(colour("#64748b"));
    plain(painter, QRectF(60, f, 520, 48), kParagraph,
        QStringLiteral("RULES: 1. Candidates must present this card at the door before every paper.\n"
                       "2. No unauthorized materials or electronic devices allowed in exam room.\n"
                       "3. Loss of this card must be reported to the Chief Invigilator immediately."),
        8, false);
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(610, f - 15, 100, 100), schoolName, QStringLiteral("EXAM OFFICE"), colour("#1e3a8a"));
    // The payload is made from the learner alone; the session and desk texts are not passed to it.
    DocumentRenderer::drawQrBox(painter, QRectF(820, f - 10, 95, 95), QrPayloads::examinationPermit(learner));
}

} // namespace orvanta
