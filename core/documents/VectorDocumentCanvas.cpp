/*
 * Shows one page of a chosen document on screen, at a size set by the document kind and the zoom.
 * setDocument stores the data and sizes the widget; paintEvent then draws the backdrop and shadow
 * and hands the page rectangle to the DocumentRenderer function for that kind. A notice, when set,
 * is drawn as a message card instead of the document. Because setDocument clears the notice,
 * setNotice has to be called after it.
 */
#include "core/documents/VectorDocumentCanvas.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/records/PageNames.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace orvanta {

namespace {

constexpr int kNoticesPerPage = 3;

// The sizes are in points and take no account of the zoom, so card text keeps its size while the
// page around it grows.
QFont cardFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Sans"));
    font.setPointSize(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

VectorDocumentCanvas::VectorDocumentCanvas(QWidget *parent)
    : QWidget(parent)
{
    // This holds only until the first applySize(), whose setFixedSize replaces both the minimum
    // and the maximum.
    setMinimumSize(240, 320);
}

VectorDocumentCanvas::~VectorDocumentCanvas() = default;

QSize VectorDocumentCanvas::canvasSize(int kind, double zoom)
{
    // The 64 pixels for the surround stay outside the multiplication, so only the page scales. At
    // zoom 1 a certificate's widget is 1124 x 814, and that of the other kinds 844 x 1167.
    if (kind == certificateKind)
        return QSize(int(64 + 1060 * zoom), int(64 + 750 * zoom));
    return QSize(int(64 + 780 * zoom), int(64 + 1103 * zoom));
}

// Reads both the kind and the zoom, so callers store their new values first.
void VectorDocumentCanvas::applySize()
{
    setFixedSize(canvasSize(m_documentKind, m_zoom));
}

void VectorDocumentCanvas::setZoom(double zoom)
{
    m_zoom = zoom;
    applySize();
    update();
}

void VectorDocumentCanvas::setDocument(int kind, const StudentRecord &learner,
    const QList<StudentRecord> &learners, const QList<AssessmentRecord> &assessments,
    const FeeTransactionRecord &transaction, double zoom, const DocumentTemplateFields &fields)
{
    m_documentKind = kind;
    m_student = learner;
    m_learners = learners;
    m_assessments = assessments;
    m_transaction = transaction;
    m_zoom = zoom;
    m_templateFields = fields;
    // A notice belongs to the document it was set for; left in place, it would hide the new one.
    m_noticeTitle.clear();
    m_noticeText.clear();
    applySize();
    // Needed even after applySize(): two kinds of the same dimensions at the same zoom leave the
    // size unchanged, and a resize would then trigger no repaint.
    update();
}

void VectorDocumentCanvas::setNotice(const QString &title, const QString &text)
{
    m_noticeTitle = title;
    // An empty title means no notice, since paintEvent tests the title alone; the text is dropped
    // with it.
    m_noticeText = title.isEmpty() ? QString() : text;
    update();
}

QString VectorDocumentCanvas::feeNoticeInstructions(const DocumentTemplateFields &fields)
{
    // The template's own text wins over the saved setting. The value is not trimmed, so spaces
    // alone count as text.
    if (!fields.paymentInstructions.isEmpty())
        return fields.paymentInstructions;
    return DatabaseManager::instance().setting(QStringLiteral("payment_instructions"), QString());
}

QString VectorDocumentCanvas::examinationText(const DocumentTemplateFields &fields)
{
    return QStringLiteral("%1 %2 Summative Assessments").arg(fields.academicYear, fields.term);
}

QString VectorDocumentCanvas::deskText(const StudentRecord &learner)
{
    // Pads to at least two decimal digits without cutting longer ids: 7 gives "DESK-07" and 123
    // gives "DESK-123".
    return QStringLiteral("DESK-%1").arg(learner.id, 2, 10, QLatin1Char('0'));
}

// Draws a blank page with a card of the given height on it. The card is 78% of the page's width,
// up to 520: a 780-wide page would give 608 and gets 520, a 500-wide one gets 390.
void VectorDocumentCanvas::paintMessageCard(
    QPainter &painter, const QRectF &page, const QString &title, const QString &text, double height) const
{
    painter.save();
    painter.setPen(QPen(QColor(QStringLiteral("#cbd5e1")), 1));
    painter.setBrush(QColor(QStringLiteral("#ffffff")));
    painter.drawRect(page);

    // Centred across the page and near its top: a page zoomed to the window's width is taller than
    // the view, and a card at its very centre would sit below the fold of an otherwise blank page.
    const double cardWidth = qMin(520.0, page.width() * 0.78);
    // Takes the smaller of the centred position and the fixed offset. On a page shorter than the
    // card the centred value is negative, and qMax then starts the card at the page's top edge.
    const double top = page.top() + qMax(0.0, qMin((page.height() - height) / 2, cardTopOffset));
    const QRectF card(page.center().x() - cardWidth / 2, top, cardWidth, height);
    painter.setPen(QPen(QColor(QStringLiteral("#cbd5e1")), 1.2));
    painter.setBrush(QColor(QStringLiteral("#f8fafc")));
    painter.drawRoundedRect(card, 10, 10);

    painter.setFont(cardFont(14, true));
    painter.setPen(QColor(QStringLiteral("#0f172a")));
    // The bottom adjustment cancels the card's height, so the title's band runs from 26 to 80
    // below the card's top whatever the height.
    painter.drawText(card.adjusted(20, 26, -20, -(height - 80)), Qt::AlignCenter | Qt::TextWordWrap, title);
    painter.setFont(cardFont(10, false));
    painter.setPen(QColor(QStringLiteral("#475569")));
    painter.drawText(
        card.adjusted(24, 72, -24, -22), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.restore();
}

void VectorDocumentCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor(QStringLiteral("#cbd5e1")));
    // The page is worked back from the widget's size, so these margins and the constants in
    // canvasSize have to be changed together.
    const QRectF page(32, 28, width() - 64, height() - 56);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42, 48));
    // Equal offsets on both corners move the rectangle without resizing it. Drawn before the page,
    // the shadow shows only along the right and bottom edges.
    painter.drawRoundedRect(page.adjusted(6, 8, 6, 8), 4, 4);
    painter.restore();

    // An unknown kind leaves just the backdrop and shadow. The test comes before the notice, so a
    // notice too needs a valid kind.
    if (m_documentKind < 0 || m_documentKind >= kindCount)
        return;
    if (!m_noticeTitle.isEmpty()) {
        paintMessageCard(painter, page, m_noticeTitle, m_noticeText, 300);
        return;
    }

    const DocumentTemplateFields &f = m_templateFields;
    switch (m_documentKind) {
    case 0:
        DocumentRenderer::paintReportCard(&painter, page, m_student, m_assessments, f.term, f.academicYear,
            f.teacherRemarks, f.principalRemarks, f.nextTermOpens);
        break;
    case 1:
        DocumentRenderer::paintIdCardSheet(&painter, page, {m_student}, true);
        break;
    case 2:
        DocumentRenderer::paintIdCardSheet(&painter, page, m_learners, false);
        break;
    case 3:
        // A blank receipt number stands for no payment, so the learner gets an explanation in
        // place of an empty receipt.
        if (m_transaction.receiptNo.trimmed().isEmpty()) {
            paintMessageCard(painter, page, QStringLiteral("No Fee Payments Recorded Yet"),
                QStringLiteral("No fee payment has been recorded for %1 (%2).\nRecord a payment in %3 first "
                               "to preview or print an official fee receipt.")
                    .arg(m_student.fullName, m_student.admissionNo,
                        PageNames::pointer(PageTarget::FinanceAndFees)),
                190);
        } else {
            DocumentRenderer::paintReceipt(&painter, page, m_transaction, m_student);
        }
        break;
    case 4:
        DocumentRenderer::paintMeritCertificate(
            &painter, page, m_student, f.certificateTitle, f.certificateCitation);
        break;
    case 5:
        DocumentRenderer::paintCircular(&painter, page, m_student, f.term, f.academicYear, f.closingDate,
            f.nextTermOpens, f.circularMessage, f.nextTermFees);
        break;
    case 6:
        // With no list of learners the sheet falls back to the single selected one.
        DocumentRenderer::paintFeeNotices(&painter, page,
            m_learners.isEmpty() ? QList<StudentRecord>{m_student} : m_learners, kNoticesPerPage, f.term,
            f.paymentDeadline, feeNoticeInstructions(f), f.feeNoticeRemark);
        break;
    case 7:
        DocumentRenderer::paintLeavingCertificate(
            &painter, page, m_student, f.closingDate, f.teacherRemarks, f.principalRemarks);
        break;
    case 8:
        DocumentRenderer::paintExamPermit(&painter, page, m_student, examinationText(f), deskText(m_student));
        break;
    default:
        break;
    }
}

} // namespace orvanta
