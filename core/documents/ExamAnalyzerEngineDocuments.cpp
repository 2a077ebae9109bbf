// The exam studio's painted documents: the question paper with its marking scheme, and the
// cohort analysis report, each one A4 portrait page with its PDF file and print preview.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/engines/ExamAnalyzerEngine.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>

namespace orvanta {

namespace {

using namespace DocumentPainting;

// Lays out and paints two kinds of page, and wraps each for PDF and print preview around the same
// paint function, so both outputs show the same page. A question paper is a fixed frame and
// footer, then a candidate block or a scheme banner, then the questions; examQuestionPlaces
// decides their positions without a painter, and both the counting method and the painter use it.
// The analysis report runs down the page: each table painter returns the y it reached and the next
// part starts from there. Grades, ranks and statistics arrive ready in the analysis record and are
// only formatted here.
const QSize kExamPreviewSize(980, 780);
const QString kExamPdfFailure = QStringLiteral("Unable to open PDF file for writing: %1");

// For cells of fixed height that hold a sentence or more: wrapped, but centred between top and
// bottom when the text is short.
constexpr int kExamLeftMiddleWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
// A question starts on the page only while the running position is at most this far down.
constexpr double kExamLastQuestionStart = 1185.0;
// The analysis report's endorsement block stands no higher than this, however short its tables.
constexpr double kExamEndorsementTop = 1185.0;

// Where one question of a paper stands on the page.
struct ExamQuestionPlace
{
    bool band = false; // a section band opens above the question
    // Meaningful only when band is true; otherwise it stays 0.
    double bandTop = 0.0;
    double top = 0.0; // the question's own first line
    // Stays 0 on a marking scheme, where the scheme box takes the place of the answer lines.
    int ruledLines = 0;
};

// The painter's walk down the page: one place for each question that starts on the page, in
// list order. The layout needs no text measuring, so the builder can ask for it without painting.
QList<ExamQuestionPlace> examQuestionPlaces(const ExamPaperData &paper, bool markingScheme)
{
    QList<ExamQuestionPlace> places;
    // Starts 10 units under what stands above: the scheme banner ends at 138 + 38 = 176, the
    // instructions box at 230 + 66 = 296. Changing either box means changing this start.
    double y = markingScheme ? 186.0 : 306.0;
    // Empty at first, so questions without a section name open no band until a named section
    // comes.
    QString section;
    for (const ExamQuestionItem &question : paper.questions) {
        // Tested before the band is added, so a band is not left without its question. With one
        // section, a paper with three lines a question starts at 306 + 30 = 336 and steps by 101,
        // so the ninth at 1144 is the last; a marking scheme starts at 216 and steps by 84, which
        // lets twelve start.
        if (y > kExamLastQuestionStart)
            break;
        ExamQuestionPlace place;
        // Compares with the question before it only: sections A, B, A open three bands, so the
        // list should come grouped by section.
        if (question.section != section) {
            section = question.section;
            place.band = true;
            place.bandTop = y;
            y += 30;
        }
        place.top = y;
        // Room for the question text, 38 high, and 2 units of space.
        y += 40;
        if (markingScheme) {
            // The scheme box is 36 high and 8 units stay free under it, 84 for the question in
            // all.
            y += 44;
        } else {
            // The asked number of lines is held to 2 or 3: none asked gives 2, six give 3. At 17
            // units a line and 10 after the last, that is 44 or 61 units.
            place.ruledLines = std::clamp(question.answerLines, 2, 3);
            y += 17.0 * place.ruledLines + 10;
        }
        places << place;
    }
    return places;
}

// A colour named by a record; a text that names none draws in a neutral slate.
QColor examRecordColour(const QString &name)
{
    const QColor parsed(name);
    return parsed.isValid() ? parsed : colour("#64748b");
}

QString examFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void paintExamPaperFrame(QPainter *painter, const ExamPaperData &paper, bool markingScheme)
{
    const QString schoolName = setting("school_name", QStringLiteral("Your School"));
    const QString motto = setting("school_motto");
    const QString nemisCode = setting("nemis_code");
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // No curriculum id is at hand for a paper, so an empty one is passed and the grade level is
    // left to decide.
    const QString curriculumName
        = catalog.curriculumDefinition(catalog.resolveCurriculumId(QString(), paper.gradeLevel)).name;

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen("#0f172a", 3.2));
    box(painter, QRectF(32, 30, 936, 1354), 8);
    painter->setPen(pen("#94a3b8", 1));
    box(painter, QRectF(40, 38, 920, 1338), 6);
    DocumentRenderer::drawSchoolCrest(painter, QRectF(58, 52, 76, 76));

    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(146, 50, 560, 28), kLeft, schoolName.toUpper(), 23, 14, true, false, true);
    // The bullet belongs to the code, so a school without one leaves no stray separator before the
    // motto.
    const QString centre
        = nemisCode.isEmpty() ? QString() : QStringLiteral("Center: %1  \u2022  ").arg(nemisCode);
    painter->setPen(colour("#475569"));
    fitted(painter, QRectF(146, 78, 560, 18), kLeft,
        QStringLiteral("%1  \u2022  %2%3").arg(curriculumName, centre, motto), 9, 7, true);
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(146, 98, 560, 24), kLeft,
        QStringLiteral("%1 \u2014 %2 (%3)")
            .arg(paper.title.toUpper(), paper.learningArea.toUpper(), paper.gradeLevel.toUpper()),
        13, 9, true);

    const QString totalMarks = QString::number(paper.totalMarks());
    painter->setPen(pen("#0f172a", 1.5));
    painter->setBrush(colour(markingScheme ? "#fef2f2" : "#f8fafc"));
    box(painter, QRectF(720, 50, 222, 76), 6);
    painter->setPen(colour(markingScheme ? "#dc2626" : "#0f172a"));
    // On a marking scheme this line gives way to the warning; the paper code is still printed in
    // the footer and passed to the QR payload.
    fitted(painter, QRectF(728, 55, 206, 20), kCentre,
        markingScheme ? QStringLiteral("CONFIDENTIAL MARKING SCHEME")
                      : QStringLiteral("PAPER CODE: %1").arg(paper.paperCode),
        10, 7, true);
    painter->setPen(colour("#334155"));
    fitted(painter, QRectF(728, 77, 206, 18), kCentre,
        QStringLiteral("TIME ALLOWED: %1").arg(paper.duration.toUpper()), 10, 7, true);
    fitted(painter, QRectF(728, 97, 206, 20), kCentre, QStringLiteral("MAXIMUM MARKS: %1").arg(totalMarks),
        11, 8, true);

    // The footer stands at fixed places whatever the questions reached.
    painter->setPen(pen("#cbd5e1", 1));
    painter->drawLine(QPointF(58, 1230), QPointF(942, 1230));
    painter->setPen(colour("#334155"));
    fitted(painter, QRectF(58, 1242, 560, 20), kLeft,
        QStringLiteral("Setter / Moderator: %1   |   Departmental Quality Assurance Approved")
            .arg(paper.examinerName),
        10, 8, true);
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(58, 1266, 560, 18), kLeft,
        QStringLiteral("Paper Code: %1   \u2022   Session: %2 (%3)   \u2022   Total Marks: %4")
            .arg(paper.paperCode, paper.term, paper.academicYear, totalMarks),
        9, 7, false);
    DocumentRenderer::drawOfficialSeal(painter, QRectF(664, 1236, 124, 124), schoolName,
        markingScheme ? QStringLiteral("MARKING KEY") : QStringLiteral("EXAM BOARD"),
        colour(markingScheme ? "#dc2626" : "#1e3a8a"));
    // Built from the paper's code, grade level and learning area only, so the question paper and
    // its marking scheme carry the same payload.
    DocumentRenderer::drawQrBox(painter, QRectF(814, 1242, 114, 114),
        QrPayloads::examPaper(paper.paperCode, paper.gradeLevel, paper.learningArea));
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(58, 1354, 884, 18), kCentre,
        QStringLiteral("OFFICIAL KNEC / KICD CBC EXAMINATION PAPER  \u2022  %1  \u2022  %2")
            .arg(schoolName.toUpper(), paper.paperCode),
        8, 6, true);
}

void paintExamCandidateBlock(QPainter *painter, const ExamPaperData &paper)
{
    painter->setPen(pen("#475569", 1.2));
    painter->setBrush(colour("#ffffff"));
    box(painter, QRectF(58, 138, 610, 82), 6);
    painter->setPen(colour("#0f172a"));
    const QString candidateLines[] = {
        QStringLiteral("CANDIDATE NAME: ______________________________________________________"),
        QStringLiteral("ADMISSION NO: _______________________   NEMIS UPI: ____________________"),
        QStringLiteral("STREAM: ______________   DATE: _______________   SIGN: _________________"),
    };
    double y = 148;
    for (const QString &line : candidateLines) {
        fitted(painter, QRectF(70, y, 586, 18), kLeft, line, 10, 8, true);
        y += 24;
    }

    painter->setPen(pen("#1e3a8a", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(680, 138, 262, 82), 6);
    painter->setPen(colour("#1e3a8a"));
    fitted(
        painter, QRectF(686, 144, 250, 16), kCentre, QStringLiteral("FOR EXAMINER'S USE ONLY"), 9, 7, true);
    painter->setPen(pen("#1e3a8a", 1));
    // The lines at 164 and 192 cut the box into title, column heads and a space for marks; the
    // uprights start at 164 so that the title keeps the full width.
    for (const double y : {164.0, 192.0})
        painter->drawLine(QPointF(680, y), QPointF(942, y));
    for (const double x : {746.0, 812.0, 878.0})
        painter->drawLine(QPointF(x, 164), QPointF(x, 220));
    painter->setPen(colour("#1e3a8a"));
    // Each head starts 2 units inside its column. The last column is 942 - 878 = 64 wide where the
    // others are 66, hence its narrower text box of 60.
    const std::pair<double, const char *> heads[]
        = {{682, "SEC A"}, {748, "SEC B"}, {814, "TOTAL"}, {880, "RUBRIC"}};
    for (const auto &[x, head] : heads)
        fitted(painter, QRectF(x, 166, x == 880 ? 60 : 62, 22), kCentre, QLatin1String(head), 8, 6, true);
    // Only the total's cell is filled beforehand: a paper of 80 marks prints "/ 80" for the
    // examiner to write in front of.
    fitted(painter, QRectF(814, 194, 62, 22), kCentre, QStringLiteral("/ %1").arg(paper.totalMarks()), 9, 7,
        true);

    painter->setPen(pen("#cbd5e1", 1));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(58, 230, 884, 66), 6);
    painter->setPen(colour("#0f172a"));
    fitted(
        painter, QRectF(70, 236, 860, 15), kLeft, QStringLiteral("INSTRUCTIONS TO CANDIDATES:"), 9, 7, true);
    painter->setPen(colour("#334155"));
    fitted(painter, QRectF(70, 252, 860, 40), kParagraph, paper.instructions, 8, 6, false);
}

// Takes the place of the candidate block and the instructions, which is why a marking scheme's
// questions can start 120 units higher.
void paintExamSchemeBanner(QPainter *painter, const ExamPaperData &paper)
{
    painter->setPen(pen("#dc2626", 1.2));
    painter->setBrush(colour("#fef2f2"));
    const QRectF banner(58, 138, 884, 38);
    box(painter, banner, 6);
    painter->setPen(colour("#991b1b"));
    fitted(painter, banner.adjusted(14, 4, -14, -4), kCentre,
        QStringLiteral("OFFICIAL TEACHER MARKING SCHEME & RUBRIC SCORING GUIDE  \u2022  EXAMINER: %1")
            .arg(paper.examinerName.toUpper()),
        10, 8, true);
}

// A dotted answer line across the page. A dashed pen under a page scaled unequally in x and y
// (every target but one of the page's own proportions) is split into dots on a slow path, some
// twenty times slower than under an even scale; the builder's canvas repaints with every
// keystroke. So the rule is drawn in device units, its dots as long as the page's horizontal
// scale makes them and as thick as its vertical scale does: the same dots, drawn quickly.
void drawExamDottedRule(QPainter *painter, double y, double fromX, double toX)
{
    // Taken before resetTransform: it holds the two scales and later maps the end points to device
    // units.
    const QTransform transform = painter->transform();
    // The diagonal entries are the scales as long as the page is not turned; a rotated painter
    // would need another way to measure them.
    const double xScale = std::abs(transform.m11());
    const double yScale = std::abs(transform.m22());
    // A scale of 0 would leave no line to see and would make the dash ratio below divide by zero.
    if (xScale <= 0.0 || yScale <= 0.0)
        return;
    // With the transform reset, the pen width is in device units, so the vertical scale is put
    // into the width here.
    QPen dotted = pen("#94a3b8", 0.9 * yScale);
    dotted.setStyle(Qt::DotLine);
    QList<qreal> pattern = dotted.dashPattern();
    // Dash lengths count in pen widths, and the width already carries the vertical scale. At
    // xScale 2 and yScale 1 the pen is 0.9 wide and a dot of 1 becomes 2, so 1.8 device units, the
    // same as 0.9 page units stretched by 2.
    for (qreal &length : pattern)
        length *= xScale / yScale;
    dotted.setDashPattern(pattern);
    // save and restore bring back the page's transform and pen; without them the rest of the page
    // would be drawn in device units.
    painter->save();
    painter->resetTransform();
    painter->setPen(dotted);
    painter->drawLine(transform.map(QPointF(fromX, y)), transform.map(QPointF(toX, y)));
    painter->restore();
}

void paintExamQuestions(
    QPainter *painter, const ExamPaperData &paper, bool markingScheme, const QList<ExamQuestionPlace> &places)
{
    // places runs in list order and can be shorter than the list of questions, so the same index
    // serves both and questions past the page are not reached.
    for (qsizetype i = 0; i < places.size(); ++i) {
        const ExamQuestionItem &question = paper.questions.at(i);
        const ExamQuestionPlace &place = places.at(i);
        if (place.band) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour("#1e3a8a"));
            box(painter, QRectF(58, place.bandTop, 884, 24), 4);
            painter->setPen(colour("#ffffff"));
            fitted(painter, QRectF(70, place.bandTop, 860, 24), kLeft, question.section, 9, 7, true);
        }
        const double y = place.top;
        painter->setPen(colour("#0f172a"));
        fitted(painter, QRectF(58, y, 42, 20), kTopLeft, QStringLiteral("Q%1.").arg(question.number), 11, 9,
            true);
        fitted(painter, QRectF(96, y, 756, 38), kParagraph, question.questionText, 10, 7, false);
        painter->setPen(pen("#cbd5e1", 1));
        painter->setBrush(colour("#f1f5f9"));
        // The question text ends at 96 + 756 = 852, 8 units before this box.
        const QRectF marksBox(860, y, 82, 22);
        box(painter, marksBox, 4);
        painter->setPen(colour("#0f172a"));
        fitted(painter, marksBox, kCentre, QStringLiteral("[%1 Marks]").arg(question.marks), 9, 7, true);

        // The same 40 units that examQuestionPlaces adds for the question text. The heights used
        // below have to match its steps, or one question would run into the next.
        double below = y + 40;
        if (markingScheme) {
            painter->setPen(pen("#86efac", 1));
            painter->setBrush(colour("#f0fdf4"));
            const QRectF schemeBox(96, below, 846, 36);
            box(painter, schemeBox, 4);
            painter->setPen(colour("#166534"));
            fitted(painter, schemeBox.adjusted(10, 4, -10, -4), kExamLeftMiddleWrap,
                QStringLiteral("\u2713 MARKING SCHEME (%1): %2")
                    .arg(question.strandTopic, question.markingScheme),
                9, 6, true);
        } else {
            // Each step comes before its line, so 17 units to write in stay above it: a question
            // at 400 with three lines gets them at 457, 474 and 491, and the next question begins
            // at 501.
            for (int line = 0; line < place.ruledLines; ++line) {
                below += 17;
                drawExamDottedRule(painter, below, 96, 940);
            }
        }
    }
}

// One key-figure card of the analysis report.
struct ExamAnalysisCard
{
    QString title;
    QString value;
    QString subtitle;
    // A colour as text, read by examRecordColour, so an unreadable one still gives a stripe in
    // slate.
    QString accent;
};

void paintExamAnalysisHeader(QPainter *painter, const ExamCohortAnalysis &analysis, const QString &schoolName)
{
    const QString motto = setting("school_motto");
    const QString nemisCode = setting("nemis_code");
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setBrush(Qt::NoBrush);
    painter->setPen(pen("#1e3a8a", 4));
    box(painter, QRectF(28, 28, 944, 1358), 10);
    painter->setPen(pen("#d97706", 1.5));
    box(painter, QRectF(36, 36, 928, 1342), 7);
    DocumentRenderer::drawSchoolCrest(painter, QRectF(56, 52, 86, 86));

    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(154, 50, 580, 32), kLeft, schoolName.toUpper(), 26, 16, true, false, true);
    painter->setPen(colour("#b45309"));
    fitted(painter, QRectF(154, 82, 580, 20), kLeft, QStringLiteral("Motto: \"%1\"").arg(motto), 12, 9, true,
        true);
    painter->setPen(colour("#475569"));
    fitted(painter, QRectF(154, 104, 580, 18), kLeft,
        QStringLiteral("%1  |  Tel: %2  |  NEMIS: %3").arg(address, phone, nemisCode), 10, 8, true);
    fitted(painter, QRectF(154, 122, 580, 18), kLeft,
        QStringLiteral("ACADEMIC OFFICE & DEPARTMENTAL EXAMINATION PERFORMANCE SUMMARY"), 10, 8, true);

    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(748, 52, 194, 86), 6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#0f172a"));
    box(painter, QRectF(748, 52, 194, 24), 6);
    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(754, 52, 182, 24), kCentre, QStringLiteral("EXAM ANALYTICS CONTROL"), 9, 7, true);
    painter->setPen(colour("#334155"));
    fitted(painter, QRectF(758, 80, 174, 16), kLeft, QStringLiteral("Cohort: %1").arg(analysis.className), 9,
        7, true);
    fitted(painter, QRectF(758, 98, 174, 16), kLeft,
        QStringLiteral("Session: %1 (%2)").arg(analysis.term, analysis.academicYear), 9, 7, true);
    fitted(painter, QRectF(758, 116, 174, 16), kLeft,
        QStringLiteral("Learners: %1  |  Entries: %2")
            .arg(analysis.learnerCount)
            .arg(analysis.assessmentCount),
        9, 7, true);

    painter->setPen(pen("#1e3a8a", 2.2));
    painter->drawLine(QPointF(54, 150), QPointF(946, 150));

    // A gap of exactly 0 counts as on target. Only the plus sign has to be added, since a negative
    // number brings its own minus: 2.3 prints as +2.3%, -1.5 as -1.5%. The same flag picks the
    // card's accent, green or amber.
    const bool onTarget = analysis.gapToTarget >= 0.0;
    // The cards are drawn from left to right in this order, and the space allows for five. A
    // girls' or boys' mean with no learners behind it prints a dash, as 0.0% would read as a
    // result; an empty grade colour falls back to green.
    const ExamAnalysisCard cards[] = {
        {QStringLiteral("COHORT MEAN SCORE"),
            QStringLiteral("%1% (%2)").arg(examFixed(analysis.meanScore, 1), analysis.meanGrade),
            QStringLiteral("Mean Points: %1 / 8.0").arg(examFixed(analysis.meanPoints, 2)),
            analysis.meanGradeColour.isEmpty() ? QStringLiteral("#059669") : analysis.meanGradeColour},
        {QStringLiteral("STD DEVIATION & MEDIAN"),
            QStringLiteral("SD: %1%").arg(examFixed(analysis.standardDeviation, 1)),
            QStringLiteral("Median: %1% | Range: %2-%3%")
                .arg(examFixed(analysis.medianScore, 0), examFixed(analysis.lowestLearnerMean, 0),
                    examFixed(analysis.highestLearnerMean, 0)),
            QStringLiteral("#0284c7")},
        {QStringLiteral("CBC MASTERY RATE (>=ME2)"),
            QStringLiteral("%1%").arg(examFixed(analysis.masteryRate, 1)),
            QStringLiteral("Exceeding (EE1/EE2): %1%").arg(examFixed(analysis.exceedingRate, 1)),
            QStringLiteral("#0d9488")},
        {QStringLiteral("VALUE-ADDED VS TARGET"),
            QStringLiteral("%1%2%").arg(
                onTarget ? QStringLiteral("+") : QString(), examFixed(analysis.gapToTarget, 1)),
            QStringLiteral("School Target Mean: %1%").arg(examFixed(analysis.targetMean, 1)),
            onTarget ? QStringLiteral("#059669") : QStringLiteral("#d97706")},
        {QStringLiteral("GENDER PARITY INDEX"),
            QStringLiteral("F: %1 | M: %2")
                .arg(analysis.girlsCount > 0 ? examFixed(analysis.girlsMean, 1) + QLatin1Char('%')
                                             : QString(QChar(0x2014)),
                    analysis.boysCount > 0 ? examFixed(analysis.boysMean, 1) + QLatin1Char('%')
                                           : QString(QChar(0x2014))),
            QStringLiteral("Balanced CBC Participation"), QStringLiteral("#7c3aed")},
    };
    // Five cards of 170.4 and four gaps of 10 make 892, the width between 54 and 946. Another card
    // needs new widths.
    double x = 54;
    for (const ExamAnalysisCard &card : cards) {
        painter->setPen(pen("#cbd5e1", 1));
        painter->setBrush(colour("#f8fafc"));
        box(painter, QRectF(x, 162, 170.4, 68), 7);
        painter->setPen(Qt::NoPen);
        painter->setBrush(examRecordColour(card.accent));
        box(painter, QRectF(x, 162, 6, 68), 3);
        painter->setPen(colour("#64748b"));
        fitted(painter, QRectF(x + 12, 168, 154.4, 14), kLeft, card.title, 8, 6, true);
        painter->setPen(colour("#0f172a"));
        fitted(painter, QRectF(x + 12, 184, 154.4, 22), kLeft, card.value, 14, 9, true);
        painter->setPen(colour("#475569"));
        fitted(painter, QRectF(x + 12, 208, 154.4, 16), kLeft, card.subtitle, 8, 6, false);
        x += 180.4;
    }
}

// A filled header band with its column heads; `edges` are the column edges left to right.
template <std::size_t N>
void paintExamTableHead(QPainter *painter, double y, double height, const char *fill,
    const std::array<double, N> &edges, const std::array<const char *, N - 1> &heads,
    const std::array<bool, N - 1> &leftAligned)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(fill));
    painter->drawRect(QRectF(54, y, 892, height));
    painter->setPen(colour("#ffffff"));
    // N edges enclose N - 1 cells, so the loop stops one short of the last edge. The array sizes
    // in the signature make the compiler refuse a list of heads that does not match the edges.
    for (std::size_t c = 0; c + 1 < N; ++c)
        fitted(painter, QRectF(edges[c] + 6, y, edges[c + 1] - edges[c] - 10, height),
            leftAligned[c] ? kLeft : kCentre, QLatin1String(heads[c]), 9, 7, true);
}

// One striped, bordered and ruled table row; row counts from 0.
template <std::size_t N>
void paintExamTableRow(
    QPainter *painter, double y, double height, int row, const std::array<double, N> &edges)
{
    const QPen rule = pen("#cbd5e1", 0.8);
    painter->setPen(rule);
    painter->setBrush(colour(row % 2 == 0 ? "#ffffff" : "#f8fafc"));
    painter->drawRect(QRectF(54, y, 892, height));
    // The first and last edges are left to the outline of the row's rectangle.
    for (std::size_t c = 1; c + 1 < N; ++c)
        painter->drawLine(QPointF(edges[c], y), QPointF(edges[c], y + height));
}

// Shared by both tables. The text size limits are the caller's, as the learner table's chips are
// lower and take smaller type.
void paintExamChip(QPainter *painter, const QRectF &chip, const QString &grade, const QString &gradeColour,
    int maxSize, int minSize)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(examRecordColour(gradeColour));
    box(painter, chip, 4);
    painter->setPen(colour("#ffffff"));
    fitted(painter, chip, kCentre, grade, maxSize, minSize, true);
}

// Returns the y under the last row, where the learner table takes over. With the title's 24 units
// and the heading's 32 the rows start at 300; nine rows of 35 end at 615, and with no learning
// areas 300 is returned.
double paintExamAreaTable(QPainter *painter, const ExamCohortAnalysis &analysis)
{
    double y = 244;
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(54, y, 892, 20), kLeft,
        QStringLiteral("I. LEARNING AREA PSYCHOMETRIC RANKING, VISUAL PERFORMANCE BARS & ITEM INDICES"), 11,
        9, true);
    y += 24;
    // Nine edges for eight columns. The cell rectangles below repeat these numbers with their own
    // margins, so a moved edge has to be moved there as well.
    constexpr std::array<double, 9> edges{54, 88, 294, 358, 474, 534, 628, 718, 946};
    paintExamTableHead(painter, y, 32, "#1e3a8a", edges,
        std::array<const char *, 8>{"RK", "LEARNING AREA", "MEAN", "VISUAL BAR", "RUBRIC", "EE/ME/AE/BE",
            "p / D INDEX", "HOD PEDAGOGICAL ACTION"},
        std::array<bool, 8>{false, true, false, false, false, false, false, true});
    y += 32;
    // The first nine areas in the order given; the rank printed is the one in the record, not the
    // row's number.
    const qsizetype rows = std::min<qsizetype>(analysis.learningAreas.size(), 9);
    for (qsizetype i = 0; i < rows; ++i) {
        const SubjectExamAnalysis &area = analysis.learningAreas.at(i);
        paintExamTableRow(painter, y, 35, int(i), edges);
        painter->setPen(colour("#475569"));
        fitted(painter, QRectF(54, y, 34, 35), kCentre, QStringLiteral("#%1").arg(area.rank), 9, 7, true);
        painter->setPen(colour("#0f172a"));
        fitted(painter, QRectF(96, y, 194, 35), kLeft, area.learningArea, 10, 7, true);
        fitted(painter, QRectF(294, y, 64, 35), kCentre,
            QStringLiteral("%1%").arg(examFixed(area.meanScore, 1)), 10, 8, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour("#e2e8f0"));
        box(painter, QRectF(368, y + 11.5, 96, 12), 5);
        painter->setBrush(examRecordColour(area.gradeColour));
        // A mean of 0 still fills 4.8 of the 96 units, and one above 100 is held to the track.
        box(painter, QRectF(368, y + 11.5, 96 * std::clamp(area.meanScore / 100.0, 0.05, 1.0), 12), 5);
        paintExamChip(painter, QRectF(482, y + 7, 44, 21), area.grade, area.gradeColour, 9, 7);
        painter->setPen(colour("#334155"));
        fitted(painter, QRectF(538, y, 86, 35), kCentre,
            QStringLiteral("%1 / %2 / %3 / %4")
                .arg(area.eeCount)
                .arg(area.meCount)
                .arg(area.aeCount)
                .arg(area.beCount),
            9, 7, true);
        fitted(painter, QRectF(632, y, 82, 35), kCentre,
            QStringLiteral("p=%1  D=%2")
                .arg(examFixed(area.facilityIndex, 2), examFixed(area.discriminationIndex, 2)),
            8, 6, true);
        painter->setPen(colour("#1e293b"));
        fitted(painter, QRectF(726, y + 2, 216, 31), kExamLeftMiddleWrap, area.recommendation, 8, 6, false);
        y += 35;
    }
    return y;
}

// Begins 18 units under the y it is given. After a full area table, 615, its rows start at 615 +
// 18 + 24 + 30 = 687, and ten rows of 31 end at 997.
double paintExamLearnerTable(QPainter *painter, const ExamCohortAnalysis &analysis, double y)
{
    y += 18;
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(54, y, 892, 20), kLeft,
        QStringLiteral("II. LEARNER MERIT RANKING & TARGETED STRAND INTERVENTION MATRIX"), 11, 9, true);
    y += 24;
    constexpr std::array<double, 8> edges{54, 90, 260, 366, 446, 516, 660, 946};
    paintExamTableHead(painter, y, 30, "#0f766e", edges,
        std::array<const char *, 7>{"RK", "LEARNER NAME", "ADM NO", "MEAN", "RUBRIC", "WEAKEST STRAND",
            "PERSONALIZED PEDAGOGICAL ACTION PLAN"},
        std::array<bool, 7>{false, true, false, false, false, true, true});
    y += 30;
    // At most ten learners, taken from the front of the list, so its order decides who is shown.
    const qsizetype rows = std::min<qsizetype>(analysis.learners.size(), 10);
    for (qsizetype i = 0; i < rows; ++i) {
        const StudentExamInsight &learner = analysis.learners.at(i);
        paintExamTableRow(painter, y, 31, int(i), edges);
        painter->setPen(colour("#475569"));
        fitted(painter, QRectF(54, y, 36, 31), kCentre, QStringLiteral("#%1").arg(learner.rank), 9, 7, true);
        painter->setPen(colour("#0f172a"));
        nameText(painter, QRectF(98, y, 158, 31), kLeft, learner.fullName, 9, 7, true);
        fitted(painter, QRectF(260, y, 106, 31), kCentre, learner.admissionNo, 8, 6, false);
        fitted(painter, QRectF(366, y, 80, 31), kCentre,
            QStringLiteral("%1%").arg(examFixed(learner.meanScore, 1)), 9, 7, true);
        paintExamChip(painter, QRectF(456, y + 6, 50, 19), learner.grade, learner.gradeColour, 8, 6);
        painter->setPen(colour("#b45309"));
        fitted(painter, QRectF(522, y, 134, 31), kLeft,
            QStringLiteral("%1 (%2%)").arg(learner.weakestArea, examFixed(learner.lowestScore, 0)), 8, 6,
            true);
        painter->setPen(colour("#334155"));
        // Two units are taken off above and below, so wrapped lines keep clear of the row's rules.
        fitted(painter, QRectF(666, y + 2, 276, 27), kExamLeftMiddleWrap, learner.supportPlan, 8, 6, false);
        y += 31;
    }
    return y;
}

// Placed wholly from top: the box of 146 units ends at 1331 when top is 1185, above the footer
// text at 1352.
void paintExamEndorsement(
    QPainter *painter, const ExamCohortAnalysis &analysis, const QString &schoolName, double top)
{
    const QString principal = setting("principal_name", QStringLiteral("School Principal"));
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(54, top, 560, 146), 8);
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, QRectF(70, top + 12, 520, 18), kLeft,
        QStringLiteral("ACADEMIC BOARD & QUALITY ASSURANCE ENDORSEMENT:"), 10, 8, true);
    painter->setPen(colour("#334155"));
    // Only the three figures vary; the rest of the sentence, the remedial clinics included, is the
    // same for each cohort.
    fitted(painter, QRectF(70, top + 34, 520, 36), kParagraph,
        QStringLiteral(
            "Cohort achieved a mean of %1% (%2) with a %3% CBC competency mastery rate. Departmental "
            "remedial clinics scheduled for identified weak strands.")
            .arg(examFixed(analysis.meanScore, 1), analysis.meanGrade, examFixed(analysis.masteryRate, 1)),
        9, 7, false, true);
    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(70, top + 86, 260, 24), kLeft, principal, 14, 9, false, true, true);
    painter->setPen(pen("#94a3b8", 1));
    painter->drawLine(QPointF(70, top + 114), QPointF(320, top + 114));
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(70, top + 118, 360, 16), kLeft,
        QStringLiteral("Principal & Chair of Academic Board"), 9, 7, true);
    DocumentRenderer::drawOfficialSeal(
        painter, QRectF(634, top + 2, 146, 146), schoolName, QStringLiteral("ANALYZED"), colour("#1e3a8a"));
    DocumentRenderer::drawQrBox(painter, QRectF(802, top + 8, 134, 134),
        QrPayloads::examAnalysis(analysis.className, analysis.term, analysis.meanScore));
}

// One place for both PDF exports, so they share the failure text and differ only in title.
PdfSettings examPdfSettings(const QString &title)
{
    PdfSettings settings;
    settings.title = title;
    settings.failureText = kExamPdfFailure;
    return settings;
}

} // namespace

QFont ExamAnalyzerEngine::documentFont(int pixelSize, bool bold, bool italic, bool serif)
{
    return DocumentRenderer::documentFont(pixelSize, bold, italic, serif);
}

void ExamAnalyzerEngine::drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text,
    int maxPixelSize, int minPixelSize, bool bold, bool italic, bool serif)
{
    DocumentRenderer::drawFittedText(
        painter, rect, flags, text, maxPixelSize, minPixelSize, bold, italic, serif);
}

// Asks the same layout function that paintExamPaper uses, so the count matches what is drawn. Pass
// the same markingScheme flag as for painting: a scheme's questions stand at other heights, and a
// different number may fit.
int ExamAnalyzerEngine::examPaperQuestionsOnPage(const ExamPaperData &paper, bool markingScheme)
{
    return int(examQuestionPlaces(paper, markingScheme).size());
}

// Returns how many questions were drawn, 0 without a painter; a number below the size of the list
// tells the caller that the rest did not start on the page.
int ExamAnalyzerEngine::paintExamPaper(
    QPainter *painter, const QRectF &target, const ExamPaperData &paper, bool markingScheme)
{
    if (!painter)
        return 0;
    const DocumentRenderer::PageScope scope(painter, target, DocumentRenderer::kA4PortraitPage);
    // The frame goes first because it fills the page with white and would cover whatever came
    // before it.
    paintExamPaperFrame(painter, paper, markingScheme);
    if (markingScheme)
        paintExamSchemeBanner(painter, paper);
    else
        paintExamCandidateBlock(painter, paper);
    const QList<ExamQuestionPlace> places = examQuestionPlaces(paper, markingScheme);
    paintExamQuestions(painter, paper, markingScheme, places);
    return int(places.size());
}

bool ExamAnalyzerEngine::exportExamPaperPdf(
    const ExamPaperData &paper, bool markingScheme, const QString &path, QString *error)
{
    const QString title = QStringLiteral("%1 - %2").arg(paper.learningArea,
        markingScheme ? QStringLiteral("Marking Scheme") : QStringLiteral("Question Paper"));
    // paper is held by reference inside the lambda, so the painting has to be over before this
    // method returns. The count from paintExamPaper is dropped here; examPaperQuestionsOnPage
    // gives it beforehand.
    return DocumentOutput::writePdf(path, examPdfSettings(title),
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintExamPaper(painter, page, paper, markingScheme);
        }),
        error);
}

void ExamAnalyzerEngine::previewExamPaper(QWidget *parent, const ExamPaperData &paper, bool markingScheme)
{
    const QString title = QStringLiteral("Print Preview \u2014 %1 (%2)")
                              .arg(paper.learningArea,
                                  markingScheme ? QStringLiteral("Confidential Marking Scheme")
                                                : QStringLiteral("Official Question Paper"));
    DocumentOutput::showPrintPreview(parent, title, QPageLayout::Portrait, kExamPreviewSize,
        DocumentOutput::singlePage([&](QPainter *painter, const QRectF &page) {
            paintExamPaper(painter, page, paper, markingScheme);
        }));
}

void ExamAnalyzerEngine::paintAnalysisReport(
    QPainter *painter, const QRectF &target, const ExamCohortAnalysis &analysis)
{
    if (!painter)
        return;
    const DocumentRenderer::PageScope scope(painter, target, DocumentRenderer::kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Your School"));
    paintExamAnalysisHeader(painter, analysis, schoolName);
    // The inner call runs first: the area table is painted and its bottom y is where the learner
    // table starts, whose own bottom is the y used to place the endorsement.
    const double y = paintExamLearnerTable(painter, analysis, paintExamAreaTable(painter, analysis));
    // At the present row limits the tables end at 997 at the lowest, and 997 + 18 = 1015 is less
    // than 1185, so the block stands at 1185. The running y takes over only if the tables are
    // allowed more rows.
    paintExamEndorsement(painter, analysis, schoolName, std::max(y + 18, kExamEndorsementTop));
    painter->setPen(colour("#64748b"));
    fitted(painter, QRectF(54, 1352, 892, 20), kCentre,
        QStringLiteral("OFFICIAL ACADEMIC QUALITY ASSURANCE REPORT  \u2022  %1  \u2022  %2 (%3)")
            .arg(schoolName.toUpper(), analysis.term.toUpper(), analysis.academicYear),
        9, 7, true);
}

bool ExamAnalyzerEngine::exportAnalysisPdf(
    const ExamCohortAnalysis &analysis, const QString &path, QString *error)
{
    return DocumentOutput::writePdf(path,
        examPdfSettings(QStringLiteral("Exam Analysis Report - %1").arg(analysis.className)),
        DocumentOutput::singlePage(
            [&](QPainter *painter, const QRectF &page) { paintAnalysisReport(painter, page, analysis); }),
        error);
}

void ExamAnalyzerEngine::previewAnalysisReport(QWidget *parent, const ExamCohortAnalysis &analysis)
{
    // analysis is captured by reference here too, so it must outlive the preview.
    DocumentOutput::showPrintPreview(parent,
        QStringLiteral("Print Preview \u2014 Systematic Exam Analysis Report (%1)").arg(analysis.className),
        QPageLayout::Portrait, kExamPreviewSize,
        DocumentOutput::singlePage(
            [&](QPainter *painter, const QRectF &page) { paintAnalysisReport(painter, page, analysis); }));
}

} // namespace orvanta
