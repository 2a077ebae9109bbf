// The studio's document canvas: its size for each kind and zoom, and that each kind is painted
// by the document's own painter with the template's texts, compared pixel by pixel with the
// painter drawn into an image of the same size.
#include "support/DocumentSchool.h"
#include "support/TestSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/DocumentTemplateFields.h"
#include "core/documents/VectorDocumentCanvas.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <functional>
#include <memory>

using namespace orvanta;

namespace {

// The id goes into both the number and the name, so documents that print either one differ in
// their pixels between two learners.
StudentRecord canvasLearner(int id)
{
    StudentRecord s;
    s.id = id;
    s.admissionNo = QStringLiteral("ADM-%1").arg(id);
    s.fullName = QStringLiteral("Amani Otieno %1").arg(id);
    s.gradeLevel = QStringLiteral("Grade 7");
    s.stream = QStringLiteral("North");
    s.feeBalance = 1200;
    return s;
}

AssessmentRecord mark(const QString &subject, double score)
{
    AssessmentRecord a;
    a.subject = subject;
    a.score = score;
    a.term = QStringLiteral("Term 1");
    a.academicYear = QStringLiteral("2026");
    return a;
}

// Student id 5 matches canvasLearner(5). The receipt number is a parameter because an empty or
// blank one changes what the canvas paints.
FeeTransactionRecord payment(const QString &receiptNo)
{
    FeeTransactionRecord t;
    t.receiptNo = receiptNo;
    t.studentId = 5;
    t.txType = QStringLiteral("PAYMENT");
    t.amount = 2500;
    return t;
}

// Renders the widget at its current size without showing it. The conversion is needed because
// QImage treats pictures of different formats as unequal, and expectedImage builds RGB32.
QImage canvasImage(VectorDocumentCanvas &canvas)
{
    return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the canvas should show: the grey backdrop, the page's shadow and then `paint` into the
// page rectangle, on an image of the canvas's size.
QImage expectedImage(const QSize &size, const std::function<void(QPainter *, const QRectF &)> &paint)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // These have to agree with the canvas's own hints: other antialiasing would change edge
    // pixels, and an exact comparison would fail.
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(image.rect(), QColor(QStringLiteral("#cbd5e1")));
    // The margins are fixed in pixels whatever the zoom, so an 844 by 1167 canvas leaves a page of
    // 780 by 1111.
    const QRectF page(32, 28, size.width() - 64, size.height() - 56);
    // The save and restore keep the shadow's brush and missing pen away from the page painter,
    // which has to start with the default ones.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42, 48));
    painter.drawRoundedRect(page.adjusted(6, 8, 6, 8), 4, 4);
    painter.restore();
    // An empty function leaves just backdrop and shadow, the picture expected for an unknown kind.
    if (paint)
        paint(&painter, page);
    painter.end();
    return image;
}

} // namespace

class TestVectorDocumentCanvas : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void templateFieldDefaultsAndCopies();
    void sizeFollowsKindAndZoom_data();
    void sizeFollowsKindAndZoom();
    void setZoomKeepsTheDocument();
    void eachKindIsItsOwnPainter_data();
    void eachKindIsItsOwnPainter();
    void receiptWithoutPaymentShowsTheNoPaymentCard_data();
    void receiptWithoutPaymentShowsTheNoPaymentCard();
    void feeNoticeInstructionsFallBackToTheSchoolSetting();
    void derivedTexts();
    void noticeStandsInForTheDocument();
    void unknownKindPaintsOnlyTheBackdrop_data();
    void unknownKindPaintsOnlyTheBackdrop();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

// The environment comes first, as the school is set up inside it. If the check fails, QTest does
// not run the test function.
void TestVectorDocumentCanvas::init()
{
    env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*env));
}

void TestVectorDocumentCanvas::cleanup()
{
    env.reset();
}

// The fields fall into two groups: five free texts that start empty, and the rest, which carry
// ready wording. A changed default would alter new documents without any other sign, so each is
// compared in full.
void TestVectorDocumentCanvas::templateFieldDefaultsAndCopies()
{
    const DocumentTemplateFields defaults;
    for (const QString *empty : {&defaults.teacherRemarks, &defaults.principalRemarks,
             &defaults.circularMessage, &defaults.paymentInstructions, &defaults.feeNoticeRemark})
        QVERIFY(empty->isEmpty());
    QCOMPARE(defaults.nextTermOpens, QStringLiteral("Tuesday, 5th January 2027"));
    QCOMPARE(defaults.closingDate, QStringLiteral("Friday, 27th November 2026"));
    QCOMPARE(
        defaults.certificateTitle, QStringLiteral("Certificate of Academic & CBC Competency Excellence"));
    QCOMPARE(defaults.certificateCitation,
        QStringLiteral(
            "In recognition of outstanding academic mastery, exemplary leadership, Digital Literacy, "
            "and Critical Thinking in Grade 8 (JSS) during the 2026 Academic Session."));
    QCOMPARE(defaults.circularTitle, QStringLiteral("End-of-Term Valedictory & Academic Progress Circular"));
    QCOMPARE(defaults.nextTermFees, QStringLiteral("KES 32,500"));
    QCOMPARE(defaults.paymentDeadline, QStringLiteral("14 Days"));
    QCOMPARE(defaults.term, QStringLiteral("Term 3"));
    QCOMPARE(defaults.academicYear, QStringLiteral("2026"));

    // An assignment copies the empty members too.
    DocumentTemplateFields edited;
    edited.teacherRemarks = QStringLiteral("x");
    edited.feeNoticeRemark = QStringLiteral("y");
    // The opposite direction: a member that was emptied has to get its default back from the
    // assignment.
    edited.term = QString();
    edited = defaults;
    QVERIFY(edited.teacherRemarks.isEmpty());
    QVERIFY(edited.feeNoticeRemark.isEmpty());
    QCOMPARE(edited.term, QStringLiteral("Term 3"));
}

void TestVectorDocumentCanvas::sizeFollowsKindAndZoom_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("size");
    // The portrait rows fit 780 by 1103 times the zoom plus 64 in each direction, with fractions
    // dropped: at 150% the height is 1654.5 + 64, cut to 1718, and at 35% it is 386.05 + 64, cut
    // to 450. The certificate row fits 1060 by 750, wider than it is high.
    QTest::newRow("report card at 100%") << 0 << 1.0 << QSize(844, 1167);
    QTest::newRow("certificate at 100%") << 4 << 1.0 << QSize(1124, 814);
    QTest::newRow("portrait at 35% drops fractions") << 0 << 0.35 << QSize(337, 450);
    QTest::newRow("portrait at 150%") << 8 << 1.5 << QSize(1234, 1718);
    QTest::newRow("unknown kind is portrait") << 9 << 1.0 << QSize(844, 1167);
}

void TestVectorDocumentCanvas::sizeFollowsKindAndZoom()
{
    QFETCH(int, kind);
    QFETCH(double, zoom);
    QFETCH(QSize, size);
    QCOMPARE(VectorDocumentCanvas::canvasSize(kind, zoom), size);
    VectorDocumentCanvas canvas;
    canvas.setDocument(
        kind, canvasLearner(1), {}, {}, FeeTransactionRecord(), zoom, DocumentTemplateFields());
    QCOMPARE(canvas.size(), size);
    // Equal minimum and maximum pin the widget to the computed size, so a layout cannot stretch
    // the page.
    QCOMPARE(canvas.minimumSize(), size);
    QCOMPARE(canvas.maximumSize(), size);
}

void TestVectorDocumentCanvas::setZoomKeepsTheDocument()
{
    VectorDocumentCanvas canvas;
    // This minimum holds until a document is set; setDocument then replaces it with the exact
    // size.
    QCOMPARE(canvas.minimumSize(), QSize(240, 320));
    DocumentTemplateFields fields;
    fields.term = QStringLiteral("Term 2");
    canvas.setDocument(0, canvasLearner(3), {canvasLearner(3), canvasLearner(4)}, {mark("Mathematics", 81)},
        payment(QStringLiteral("RCT-2026-0001")), 1.0, fields);
    // Feeds the canvas its own values back and changes just the kind. The records must come
    // through this call unharmed, which the checks at the end would reveal.
    canvas.setDocument(4, canvas.student(), canvas.learners(), canvas.assessments(), canvas.transaction(),
        1.0, canvas.templateFields());
    QCOMPARE(canvas.size(), QSize(1124, 814));
    // The expected size is that of kind 4, so setZoom has to remember the kind as well as the
    // records.
    canvas.setZoom(0.5);
    QCOMPARE(canvas.size(), VectorDocumentCanvas::canvasSize(4, 0.5));
    QCOMPARE(canvas.documentKind(), 4);
    QCOMPARE(canvas.student().id, 3);
    QCOMPARE(canvas.learners().size(), 2);
    QCOMPARE(canvas.assessments().size(), 1);
    QCOMPARE(canvas.transaction().receiptNo, QStringLiteral("RCT-2026-0001"));
    QCOMPARE(canvas.templateFields().term, QStringLiteral("Term 2"));
}

void TestVectorDocumentCanvas::eachKindIsItsOwnPainter_data()
{
    QTest::addColumn<int>("kind");
    // A kind added to the canvas gets a row by itself, and then needs an entry in the painter
    // table of the test below.
    for (int kind = 0; kind < VectorDocumentCanvas::kindCount; ++kind)
        QTest::addRow("kind %d", kind) << kind;
}

// The texts set here differ from the template's defaults and from each other, so a default used by
// mistake or two swapped fields would change the pixels.
void TestVectorDocumentCanvas::eachKindIsItsOwnPainter()
{
    QFETCH(int, kind);
    DocumentTemplateFields f;
    f.teacherRemarks = QStringLiteral("Works hard in every strand.");
    f.principalRemarks = QStringLiteral("Promoted.");
    f.circularMessage = QStringLiteral("Have a restful break.");
    f.paymentInstructions = QStringLiteral("Paybill 400200");
    f.feeNoticeRemark = QStringLiteral("Bring this slip back signed.");
    f.term = QStringLiteral("Term 1");
    const StudentRecord s = canvasLearner(5);
    // The selected learner is also the first in the list. Kind 1 must use that learner alone and
    // kind 2 the whole list.
    const QList<StudentRecord> all{
        canvasLearner(5), canvasLearner(6), canvasLearner(7), canvasLearner(8), canvasLearner(9)};
    const QList<AssessmentRecord> marks{mark("Mathematics", 81), mark("English", 64)};
    const FeeTransactionRecord t = payment(QStringLiteral("RCT-2026-0042"));

    VectorDocumentCanvas canvas;
    canvas.setDocument(kind, s, all, marks, t, 0.5, f);
    // The position in this table is the kind number, from 0 for the report card to 8 for the exam
    // permit. It must hold at least kindCount entries, since paints[kind] is not bounds-checked.
    // Capturing by reference is enough because the chosen painter runs before the function
    // returns.
    const std::function<void(QPainter *, const QRectF &)> paints[] = {
        [&](QPainter *p, const QRectF &r) {
            DocumentRenderer::paintReportCard(p, r, s, marks, f.term, f.academicYear, f.teacherRemarks,
                f.principalRemarks, f.nextTermOpens);
        },
        [&](QPainter *p, const QRectF &r) { DocumentRenderer::paintIdCardSheet(p, r, {s}, true); },
        [&](QPainter *p, const QRectF &r) { DocumentRenderer::paintIdCardSheet(p, r, all, false); },
        [&](QPainter *p, const QRectF &r) { DocumentRenderer::paintReceipt(p, r, t, s); },
        [&](QPainter *p, const QRectF &r) {
            DocumentRenderer::paintMeritCertificate(p, r, s, f.certificateTitle, f.certificateCitation);
        },
        [&](QPainter *p, const QRectF &r) {
            DocumentRenderer::paintCircular(p, r, s, f.term, f.academicYear, f.closingDate, f.nextTermOpens,
                f.circularMessage, f.nextTermFees);
        },
        [&](QPainter *p, const QRectF &r) {
            // The canvas has to deliver the instructions and the remark exactly as the template
            // holds them, so both are written out.
            DocumentRenderer::paintFeeNotices(p, r, all, 3, f.term, f.paymentDeadline,
                QStringLiteral("Paybill 400200"), QStringLiteral("Bring this slip back signed."));
        },
        [&](QPainter *p, const QRectF &r) {
            DocumentRenderer::paintLeavingCertificate(
                p, r, s, f.closingDate, f.teacherRemarks, f.principalRemarks);
        },
        [&](QPainter *p, const QRectF &r) {
            // Written out instead of built with examinationText and deskText, so a mistake in
            // those helpers cannot hide on both sides of the comparison. Year and term give the
            // title, and id 5 gives DESK-05.
            DocumentRenderer::paintExamPermit(
                p, r, s, QStringLiteral("2026 Term 1 Summative Assessments"), QStringLiteral("DESK-05"));
        },
    };
    QCOMPARE(canvasImage(canvas), expectedImage(canvas.size(), paints[kind]));
}

void TestVectorDocumentCanvas::receiptWithoutPaymentShowsTheNoPaymentCard_data()
{
    QTest::addColumn<QString>("receiptNo");
    QTest::addColumn<bool>("card");
    QTest::newRow("empty") << QString() << true;
    // White space counts as no receipt number.
    QTest::newRow("blank") << QStringLiteral("  \t") << true;
    // No particular form is asked of the number; a single letter is enough for a receipt.
    QTest::newRow("any receipt") << QStringLiteral("X") << false;
}

void TestVectorDocumentCanvas::receiptWithoutPaymentShowsTheNoPaymentCard()
{
    QFETCH(QString, receiptNo);
    QFETCH(bool, card);
    VectorDocumentCanvas canvas;
    canvas.setDocument(3, canvasLearner(5), {}, {}, payment(receiptNo), 0.6, DocumentTemplateFields());
    const QImage shown = canvasImage(canvas);
    const QImage receipt = expectedImage(canvas.size(), [&](QPainter *p, const QRectF &r) {
        DocumentRenderer::paintReceipt(p, r, payment(receiptNo), canvasLearner(5));
    });
    // Checks both directions: with a number the canvas must equal the painted receipt, and without
    // one it must differ from it.
    QCOMPARE(shown == receipt, !card);
    // The card sits near the page's top in its light fill, and names the learner.
    const int cardMiddle = 28 + int(VectorDocumentCanvas::cardTopOffset) + 95;
    // The sampled point is 55 pixels below the card's top offset, counted from the page's top edge
    // at 28. On a real receipt the same pixel must have another colour.
    QCOMPARE(
        shown.pixelColor(canvas.width() / 2, cardMiddle - 40) == QColor(QStringLiteral("#f8fafc")), card);
    if (card) {
        // The payment is the same and just the learner changes, so the pictures differ if the card
        // shows whom it is for.
        VectorDocumentCanvas other;
        other.setDocument(3, canvasLearner(6), {}, {}, payment(receiptNo), 0.6, DocumentTemplateFields());
        QVERIFY(canvasImage(other) != shown);
    }
}

void TestVectorDocumentCanvas::feeNoticeInstructionsFallBackToTheSchoolSetting()
{
    DatabaseManager &db = DatabaseManager::instance();
    DocumentTemplateFields f;
    // With neither a template text nor a setting the result is empty, not a placeholder.
    QCOMPARE(VectorDocumentCanvas::feeNoticeInstructions(f), QString());
    QVERIFY(db.setSetting(QStringLiteral("payment_instructions"), QStringLiteral("Bank: KCB 1100")));
    QCOMPARE(VectorDocumentCanvas::feeNoticeInstructions(f), QStringLiteral("Bank: KCB 1100"));
    // The template's text wins over the setting and keeps its outer spaces.
    f.paymentInstructions = QStringLiteral(" Paybill 400200 ");
    QCOMPARE(VectorDocumentCanvas::feeNoticeInstructions(f), QStringLiteral(" Paybill 400200 "));

    // Without learners the notices are the selected learner's, with the school's instructions
    // read at the paint.
    f.paymentInstructions.clear();
    VectorDocumentCanvas canvas;
    canvas.setDocument(6, canvasLearner(5), {}, {}, FeeTransactionRecord(), 0.5, f);
    // Stored after setDocument, so a canvas that had kept the earlier value would paint the KCB
    // line and fail.
    QVERIFY(db.setSetting(QStringLiteral("payment_instructions"), QStringLiteral("M-Pesa Till 55001")));
    QCOMPARE(canvasImage(canvas), expectedImage(canvas.size(), [&](QPainter *p, const QRectF &r) {
        DocumentRenderer::paintFeeNotices(p, r, {canvasLearner(5)}, 3, f.term, f.paymentDeadline,
            QStringLiteral("M-Pesa Till 55001"), QString());
    }));
}

void TestVectorDocumentCanvas::derivedTexts()
{
    DocumentTemplateFields f;
    f.academicYear = QStringLiteral("2026");
    f.term = QStringLiteral("Term 3");
    QCOMPARE(VectorDocumentCanvas::examinationText(f), QStringLiteral("2026 Term 3 Summative Assessments"));
    // Ids are padded to two digits but not cut to them: 5 becomes 05 and 123 stays whole.
    QCOMPARE(VectorDocumentCanvas::deskText(canvasLearner(5)), QStringLiteral("DESK-05"));
    QCOMPARE(VectorDocumentCanvas::deskText(canvasLearner(7)), QStringLiteral("DESK-07"));
    QCOMPARE(VectorDocumentCanvas::deskText(canvasLearner(123)), QStringLiteral("DESK-123"));
}

void TestVectorDocumentCanvas::noticeStandsInForTheDocument()
{
    VectorDocumentCanvas canvas;
    const QList<AssessmentRecord> marks{mark("Mathematics", 81)};
    canvas.setDocument(0, canvasLearner(5), {}, marks, FeeTransactionRecord(), 0.5, DocumentTemplateFields());
    const QImage card = canvasImage(canvas);
    // Kind, records and zoom are left alone, so a change in the picture comes from the notice.
    canvas.setNotice(QStringLiteral("Report Card Locked"), QStringLiteral("Balance due."));
    QCOMPARE(canvas.noticeTitle(), QStringLiteral("Report Card Locked"));
    const QImage notice = canvasImage(canvas);
    QVERIFY(notice != card);
    // The point is 150 pixels below the card's top offset, where the light fill of the notice card
    // is expected.
    QCOMPARE(notice.pixelColor(canvas.width() / 2, 28 + int(VectorDocumentCanvas::cardTopOffset) + 150),
        QColor(QStringLiteral("#f8fafc")));
    // A new document takes the notice away.
    canvas.setDocument(0, canvasLearner(5), {}, marks, FeeTransactionRecord(), 0.5, DocumentTemplateFields());
    QVERIFY(canvas.noticeTitle().isEmpty());
    // Equality with the first picture shows that nothing of the notice remains, beyond the title
    // being cleared.
    QCOMPARE(canvasImage(canvas), card);
}

// One number just past the last kind and one below zero, so both ends of the range are covered.
void TestVectorDocumentCanvas::unknownKindPaintsOnlyTheBackdrop_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("9") << 9;
    QTest::newRow("-1") << -1;
}

void TestVectorDocumentCanvas::unknownKindPaintsOnlyTheBackdrop()
{
    QFETCH(int, kind);
    VectorDocumentCanvas canvas;
    canvas.setDocument(kind, canvasLearner(5), {}, {}, FeeTransactionRecord(), 0.4, DocumentTemplateFields());
    // The nullptr becomes an empty std::function, which expectedImage skips. An unknown kind takes
    // the portrait size but must not take a portrait document along with it.
    QCOMPARE(canvasImage(canvas), expectedImage(canvas.size(), nullptr));
}

// The canvas is a widget, so the test needs a full QApplication, which this macro creates when Qt
// Widgets is in use.
QTEST_MAIN(TestVectorDocumentCanvas)
#include "tst_vectordocumentcanvas.moc"
