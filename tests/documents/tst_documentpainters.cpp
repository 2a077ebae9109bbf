#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/platform/Clock.h"

#include <QPainter>
#include <QtTest>
#include <functional>
#include <memory>

using namespace orvanta;

namespace {

StudentRecord painterLearner(int n)
{
    StudentRecord s;
    s.id = n;
    s.admissionNo = QStringLiteral("ADM-2026-%1").arg(n, 4, 10, QLatin1Char('0'));
    s.fullName = QStringLiteral("Wanjiru  Achieng Kamau %1").arg(n);
    s.gender = QStringLiteral("Female");
    s.dob = QStringLiteral("2012-08-20");
    s.nemisUpi = QStringLiteral("UPI%1X").arg(n, 5, 10, QLatin1Char('0'));
    s.gradeLevel = QStringLiteral("Grade 8");
    s.stream = QStringLiteral("East");
    s.pathway = QStringLiteral("STEM");
    s.boardingStatus = QStringLiteral("Weekly Boarder");
    s.guardianName = QStringLiteral("Peter Kamau");
    s.guardianPhone = QStringLiteral("+254 712 345 678");
    s.feeBalance = 12500;
    return s;
}

QList<AssessmentRecord> marks(int count)
{
    static const char *const subjects[] = {"Mathematics", "English", "Kiswahili", "Integrated Science",
        "Social Studies", "Pre-Technical Studies", "Agriculture", "Creative Arts and Sports",
        "Religious Education", "Health Education", "Business Studies", "Computer Science", "French", "Music"};
    QList<AssessmentRecord> list;
    for (int i = 0; i < count; ++i) {
        AssessmentRecord a;
        a.subject = QLatin1String(subjects[i % 14]);
        a.score = 42 + (i * 17) % 57;
        list << a;
    }
    return list;
}

FeeTransactionRecord payment()
{
    FeeTransactionRecord t;
    t.receiptNo = QStringLiteral("RCT-2026-0042");
    t.txType = QStringLiteral("PAYMENT");
    t.votehead = QStringLiteral("Tuition and Boarding");
    t.paymentMethod = QStringLiteral("M-Pesa");
    t.referenceCode = QStringLiteral("QGH7K2L9");
    t.amount = 15000;
    t.term = QStringLiteral("Term 1");
    t.academicYear = QStringLiteral("2026");
    t.txDate = QStringLiteral("2026-03-05");
    t.recordedBy = QStringLiteral("Bursar Mary");
    return t;
}

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 200;
}

// Whether any pixel of the page region (in page units) is darker than a light grey.
bool hasInk(const QImage &image, const QSizeF &page, const QRectF &region)
{
    const double sx = image.width() / page.width(), sy = image.height() / page.height();
    const QRect r = QRectF(region.left() * sx, region.top() * sy, region.width() * sx, region.height() * sy)
                        .toAlignedRect()
                        .intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (isInk(image.pixel(x, y)))
                return true;
        }
    }
    return false;
}

// The leftmost and rightmost page x of ink on one page row.
QPair<double, double> inkSpanOnRow(
    const QImage &image, const QSizeF &page, double pageY, const QColor &colour)
{
    const double sx = image.width() / page.width();
    const int y = int(pageY * image.height() / page.height());
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == colour) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return {left / sx, (right + 1) / sx};
}

} // namespace

class TestDocumentPainters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paintersLeaveThePainterAsTheyFoundIt_data();
    void paintersLeaveThePainterAsTheyFoundIt();
    void contactLineLeavesOutWhatTheSchoolDidNotFill_data();
    void contactLineLeavesOutWhatTheSchoolDidNotFill();
    void symbolsDecodeExactly_data();
    void symbolsDecodeExactly();
    void cardSheetDrawsAtMostFourLearners_data();
    void cardSheetDrawsAtMostFourLearners();
    void reportCardFitsEverySubjectAboveTheFooter_data();
    void reportCardFitsEverySubjectAboveTheFooter();
    void certificateBannerGrowsBetweenLimits_data();
    void certificateBannerGrowsBetweenLimits();

private:
    using Paint = std::function<void(QPainter *, const QRectF &)>;
    QImage render(const Paint &paint, bool landscape, int width = 1240);

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestDocumentPainters::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
}

void TestDocumentPainters::cleanupTestCase()
{
    m_env.reset();
}

QImage TestDocumentPainters::render(const Paint &paint, bool landscape, int width)
{
    const int height = qRound(width * (landscape ? 1000.0 / 1414.0 : 1414.0 / 1000.0));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

void TestDocumentPainters::paintersLeaveThePainterAsTheyFoundIt_data()
{
    QTest::addColumn<int>("document");
    QTest::newRow("id card sheet") << 0;
    QTest::newRow("report card") << 1;
    QTest::newRow("receipt") << 2;
    QTest::newRow("certificate") << 3;
}

void TestDocumentPainters::paintersLeaveThePainterAsTheyFoundIt()
{
    QFETCH(int, document);
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.translate(7, 9);
    painter.setPen(QPen(Qt::red, 3));
    painter.setBrush(Qt::green);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 31));
    const QTransform transform = painter.transform();
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    const QFont font = painter.font();
    const QRectF page(0, 0, 280, 280);
    switch (document) {
    case 0:
        DocumentRenderer::paintIdCardSheet(&painter, page, {painterLearner(1)}, true);
        break;
    case 1:
        DocumentRenderer::paintReportCard(&painter, page, painterLearner(1), marks(3),
            QStringLiteral("Term 1"), QStringLiteral("2026"), QString(), QString(), QString());
        break;
    case 2:
        DocumentRenderer::paintReceipt(&painter, page, payment(), painterLearner(1));
        break;
    default:
        DocumentRenderer::paintMeritCertificate(&painter, page, painterLearner(1),
            QStringLiteral("Best in Science"), QStringLiteral("For excellence."));
        break;
    }
    QCOMPARE(painter.transform(), transform);
    QCOMPARE(painter.pen(), pen);
    QCOMPARE(painter.brush(), brush);
    QCOMPARE(painter.font(), font);
    QVERIFY(!painter.hasClipping());
    QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
}

void TestDocumentPainters::contactLineLeavesOutWhatTheSchoolDidNotFill_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("line");
    QTest::newRow("all three") << "P.O. Box 12"
                               << "0712 345 678"
                               << "office@school.ac.ke"
                               << "P.O. Box 12  \u2022  Tel: 0712 345 678  \u2022  office@school.ac.ke";
    // A receipt printed "Tel: \u2022" for a school with no phone.
    QTest::newRow("no phone") << "P.O. Box 12"
                              << ""
                              << "office@school.ac.ke"
                              << "P.O. Box 12  \u2022  office@school.ac.ke";
    QTest::newRow("spaces only") << "P.O. Box 12"
                                 << "  "
                                 << ""
                                 << "P.O. Box 12";
    QTest::newRow("phone alone") << ""
                                 << "0712 345 678"
                                 << ""
                                 << "Tel: 0712 345 678";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "";
}

void TestDocumentPainters::contactLineLeavesOutWhatTheSchoolDidNotFill()
{
    QFETCH(QString, address);
    QFETCH(QString, phone);
    QFETCH(QString, email);
    QFETCH(QString, line);
    QCOMPARE(DocumentPainting::contactLine(address, phone, email), line);
}

void TestDocumentPainters::symbolsDecodeExactly_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QRectF>("region"); // in page units
    QTest::addColumn<bool>("qr");
    QTest::addColumn<QString>("expected");

    // The back of the first card: card units scaled by 432/428 and 272/270 onto the sheet.
    const double sx = 432.0 / 428.0, sy = 272.0 / 270.0;
    QTest::newRow("identity card qr")
        << 0 << QRectF(520 + 284 * sx - 6, 120 + 50 * sy - 6, 108 * sx + 12, 108 * sy + 12) << true
        << QStringLiteral("ORVANTA|ID|ADM-2026-0007|UPI00007X|2026");
    QTest::newRow("identity card barcode") << 0 << QRectF(520 + 20 * sx, 120 + 182 * sy, 232 * sx, 42 * sy)
                                           << false << QStringLiteral("ADM-2026-0007-UPI00007X");
    // Three marks: 42, 59, 76, a mean of 59.0, graded under the resolved curriculum.
    QTest::newRow("report card qr") << 1 << QRectF(796, 420 + 3 * 38 + 226 + 6, 148, 148) << true
                                    << QStringLiteral(
                                           "ORVANTA|REPORT|ADM-2026-0007|kenyan_cbc|Term 1|2026|59.0");
    QTest::newRow("receipt qr") << 2 << QRectF(792, 386, 142, 142) << true
                                << QStringLiteral("ORVANTA|RECEIPT|RCT-2026-0042|ADM-2026-0007|15000.00");
    QTest::newRow("receipt barcode") << 2 << QRectF(68, 536, 420, 54) << false
                                     << QStringLiteral("RCT-2026-0042-ADM-2026-0007");
    QTest::newRow("certificate qr") << 3 << QRectF(728, 680, 150, 150) << true
                                    << QStringLiteral(
                                           "ORVANTA|CERT|ADM-2026-0007|Best in Science|05 March 2026");
}

void TestDocumentPainters::symbolsDecodeExactly()
{
    if (test::zbarimgPath().isEmpty())
        QSKIP(qPrintable(test::zbarMissingMessage()));
    QFETCH(int, document);
    QFETCH(QRectF, region);
    QFETCH(bool, qr);
    QFETCH(QString, expected);

    const StudentRecord s = painterLearner(7);
    const bool landscape = document == 3;
    const QImage page = render(
        [&](QPainter *p, const QRectF &target) {
            switch (document) {
            case 0:
                DocumentRenderer::paintIdCardSheet(p, target, {s}, false);
                break;
            case 1:
                DocumentRenderer::paintReportCard(p, target, s, marks(3), QStringLiteral("Term 1"),
                    QStringLiteral("2026"), QString(), QString(), QString());
                break;
            case 2:
                DocumentRenderer::paintReceipt(p, target, payment(), s);
                break;
            default:
                DocumentRenderer::paintMeritCertificate(
                    p, target, s, QStringLiteral("Best in Science"), QStringLiteral("For excellence."));
                break;
            }
        },
        landscape, 2480);
    const QSizeF units = landscape ? DocumentRenderer::kA4LandscapePage : DocumentRenderer::kA4PortraitPage;
    const double scale = page.width() / units.width();
    const QImage crop = page.copy(
        QRectF(region.topLeft() * scale, region.size() * scale).toAlignedRect().intersected(page.rect()));
    bool ok = false;
    const QByteArray read = test::zbarDecodeImage(crop, m_env->path(QStringLiteral("symbol.png")),
        qr ? test::Symbology::QrCode : test::Symbology::Code128, &ok);
    QVERIFY2(ok, read.constData());
    QCOMPARE(QString::fromUtf8(read), expected);
}

void TestDocumentPainters::cardSheetDrawsAtMostFourLearners_data()
{
    QTest::addColumn<int>("learners");
    QTest::addColumn<bool>("proof");
    QTest::addColumn<int>("cardRows");
    QTest::addColumn<bool>("notesPanel");

    QTest::newRow("six learners, production") << 6 << false << 4 << false;
    QTest::newRow("one learner, production") << 1 << false << 1 << false;
    QTest::newRow("three learners, proof") << 3 << true << 1 << true;
    QTest::newRow("no learner") << 0 << false << 0 << false;
}

void TestDocumentPainters::cardSheetDrawsAtMostFourLearners()
{
    QFETCH(int, learners);
    QFETCH(bool, proof);
    QFETCH(int, cardRows);
    QFETCH(bool, notesPanel);

    QList<StudentRecord> list;
    for (int i = 1; i <= learners; ++i)
        list << painterLearner(i);
    const QImage page
        = render([&](QPainter *p,
                     const QRectF &target) { DocumentRenderer::paintIdCardSheet(p, target, list, proof); },
            false);
    const QSizeF units = DocumentRenderer::kA4PortraitPage;
    QVERIFY(hasInk(page, units, QRectF(44, 36, 912, 58))); // the title band is always there
    for (int row = 0; row < 4; ++row) {
        const double y = 120 + 314 * row;
        // The middle of the front's photo well and of the back's header band.
        const bool drawn = row < cardRows || (row == 1 && notesPanel);
        QCOMPARE(hasInk(page, units, QRectF(60, y + 80, 400, 150)), drawn);
        if (row == 1 && notesPanel)
            continue;
        QCOMPARE(hasInk(page, units, QRectF(530, y + 4, 400, 30)), row < cardRows);
    }
}

void TestDocumentPainters::reportCardFitsEverySubjectAboveTheFooter_data()
{
    QTest::addColumn<int>("subjects");
    QTest::addColumn<int>("examsEach");
    QTest::newRow("fourteen subjects, one exam each") << 14 << 1;
    QTest::newRow("sixteen results of eight subjects") << 8 << 2;
    QTest::newRow("twenty-four subjects") << 24 << 1;
    QTest::newRow("forty subjects") << 40 << 3;
}

void TestDocumentPainters::reportCardFitsEverySubjectAboveTheFooter()
{
    QFETCH(int, subjects);
    QFETCH(int, examsEach);
    QList<AssessmentRecord> list;
    for (int e = 0; e < examsEach; ++e) {
        for (int i = 0; i < subjects; ++i) {
            AssessmentRecord a;
            a.subject = QStringLiteral("Learning Area %1").arg(i + 1);
            a.examType = examsEach > 1 ? QStringLiteral("Exam %1").arg(e + 1) : QString();
            a.score = 40 + (i * 7 + e * 11) % 60;
            list << a;
        }
    }
    const QImage page = render(
        [&](QPainter *p, const QRectF &target) {
            DocumentRenderer::paintReportCard(p, target, painterLearner(1), list, QStringLiteral("Term 1"),
                QStringLiteral("2026"), QString(), QString(), QString());
        },
        false);
    const QSizeF units = DocumentRenderer::kA4PortraitPage;
    // The summary bar, in its pale fill across the table's width, comes after one row per subject.
    double summary = -1;
    for (double y = 372; y < 1344 && summary < 0; y += 1) {
        const auto [left, right] = inkSpanOnRow(page, units, y, QColor(QStringLiteral("#eff6ff")));
        if (qAbs(left - 54) < 3 && qAbs(right - 946) < 3)
            summary = y;
    }
    QVERIFY2(summary > 372 + subjects * 8, qPrintable(QString::number(summary)));
    // The last subject's number cell has its number, and the sign-off ends above the footer.
    QVERIFY(hasInk(page, units, QRectF(60, summary - 20, 26, 14)));
    QVERIFY(!hasInk(page, units, QRectF(60, 1342, 880, 8)));
    QVERIFY(hasInk(page, units, QRectF(54, 1352, 892, 20)));
}

void TestDocumentPainters::certificateBannerGrowsBetweenLimits_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("one word: the floor") << QStringLiteral("Merit") << 337.0 << 1077.0;
    QTest::newRow("empty: the floor") << QString() << 337.0 << 1077.0;
    QTest::newRow("long: the ceiling") << QStringLiteral("Outstanding Achievement in Mathematics, Science, "
                                                         "Languages and Community Leadership")
                                       << 117.0 << 1297.0;
}

void TestDocumentPainters::certificateBannerGrowsBetweenLimits()
{
    QFETCH(QString, title);
    QFETCH(double, left);
    QFETCH(double, right);
    const QImage page = render(
        [&](QPainter *p, const QRectF &target) {
            DocumentRenderer::paintMeritCertificate(
                p, target, painterLearner(1), title, QStringLiteral("Citation."));
        },
        true, 1414);
    // The banner's cream fill, on the row 10 units under its top edge.
    const auto [from, to]
        = inkSpanOnRow(page, DocumentRenderer::kA4LandscapePage, 304, QColor(QStringLiteral("#fef3c7")));
    QVERIFY2(qAbs(from - left) <= 3 && qAbs(to - right) <= 3,
        qPrintable(QStringLiteral("%1 %2").arg(from).arg(to)));
}

QTEST_MAIN(TestDocumentPainters)
#include "tst_documentpainters.moc"
