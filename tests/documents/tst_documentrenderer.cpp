/*
 * Checks the document drawing kit by painting into images and PDFs and then reading back the
 * painter's state or the ink. The smaller tests take one function at a time: fonts, text fitting,
 * LaTeX escaping, page scaling, the crest and the label row. The last test paints one sample page
 * on a screen image, a PDF writer and a printer, turns both PDFs into images, and compares ink
 * boxes in page units before decoding the QR code and barcode. The tests share one test
 * environment and one settings database, so a test that depends on a crest setting writes it
 * first.
 */
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// Both strings are painted by paintSamplePage() and compared byte for byte, as UTF-8, with what is
// decoded from the rendered pages.
const QString kQrPayload = QStringLiteral("ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|15000.00");
const QString kBarcodeText = QStringLiteral("RCT-2026-0001-ADM-2026-0042");

// The regions of the sample page, in page units, each drawn by one kit function.
struct Region
{
    // The key for regionRect(), and the label in failure messages. It is matched by exact text, so
    // renaming a region means changing the calls that look it up.
    const char *name;
    QRectF rect;
};

// Neighbouring regions are kept well apart because inkBox() looks 8 units beyond a region and the
// decoder crop takes 10. The emblem crest ends at y = 180 and the logo crest starts at 220, so
// neither search reaches the other's ink.
const Region kRegions[] = {
    {"fitted title", QRectF(60, 60, 600, 60)},
    {"emblem crest", QRectF(800, 40, 140, 140)},
    {"logo crest", QRectF(800, 220, 140, 140)},
    {"seal", QRectF(60, 420, 320, 320)},
    {"qr box", QRectF(560, 420, 340, 340)},
    {"barcode box", QRectF(100, 820, 800, 130)},
    {"fitted paragraph", QRectF(100, 1020, 800, 160)},
    {"label row", QRectF(100, 1240, 334, 24)},
};

// A linear search by name. An unknown name gives a null rectangle rather than an error.
QRectF regionRect(const char *name)
{
    for (const Region &region : kRegions) {
        if (qstrcmp(region.name, name) == 0)
            return region.rect;
    }
    return {};
}

// A portrait page that uses every kit function once, laid out like a document painter does.
void paintSamplePage(QPainter *painter, const QRectF &target, const QString &logoPath)
{
    // The scope maps the page's own units onto the target and has to stay alive for the whole
    // function, since the region rectangles below are in page units.
    DocumentRenderer::PageScope page(painter, target, DocumentRenderer::kA4PortraitPage);
    painter->setPen(QColor(QStringLiteral("#0f172a")));
    DocumentRenderer::drawFittedText(painter, regionRect("fitted title"), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("OFFICIAL FEE RECEIPT AND STATEMENT"), 48, 10, true, false, false);
    // The logo setting is rewritten between the two crest calls, so one page shows the crest under
    // two settings. The function therefore changes the shared database and leaves the setting at
    // logoPath.
    DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), QString::fromLatin1(""));
    DocumentRenderer::drawSchoolCrest(painter, regionRect("emblem crest"));
    DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), logoPath);
    DocumentRenderer::drawSchoolCrest(painter, regionRect("logo crest"));
    DocumentRenderer::drawOfficialSeal(painter, regionRect("seal"), QStringLiteral("Demo Academy Nairobi"),
        QStringLiteral("Paid"), QColor(QStringLiteral("#1e3a8a")));
    DocumentRenderer::drawQrBox(painter, regionRect("qr box"), kQrPayload);
    DocumentRenderer::drawBarcodeBox(painter, regionRect("barcode box"), kBarcodeText);
    DocumentRenderer::drawFittedText(painter, regionRect("fitted paragraph"),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral(
            "In recognition of outstanding academic mastery, exemplary leadership, Digital Literacy, and "
            "Critical Thinking in Grade 8 (JSS) during the 2026 Academic Session."),
        30, 8, false, true, true);
    // This function takes a starting point rather than a box, so the region's rectangle only
    // bounds where the row's ink is expected.
    const QRectF row = regionRect("label row");
    DocumentRenderer::drawLabelValueRow(
        painter, row.x(), row.y() + 2, QStringLiteral("Admission No"), QStringLiteral("ADM-2026-0042"), true);
}

// Alpha is ignored and the grey value is a weighted mean of the channels. White is 255 and not
// ink, the logo's red #b91c1c is about 81 and is ink, and the faintest antialiased edge pixels
// stay above 170 and are left out.
bool isDarkInk(QRgb pixel)
{
    return qGray(pixel) < 170;
}

// The bounding box, in page units, of the ink inside a page region (grown by 8 units) of an
// image of the whole page. `origin` and `scale` map page units to image pixels.
QRectF inkBox(const QImage &image, const QPointF &origin, const QSizeF &scale, const QRectF &region)
{
    // The margin lets ink that spills slightly out of its region show up in the result instead of
    // being cut off at the edge. Spill beyond 8 units goes unseen here.
    const QRectF grown = region.adjusted(-8, -8, 8, 8);
    // The search limits are clamped to the image, because a grown region may start at a negative
    // coordinate or run past the last pixel.
    const int x0 = std::max(0, int(origin.x() + grown.left() * scale.width()));
    const int y0 = std::max(0, int(origin.y() + grown.top() * scale.height()));
    const int x1 = std::min(image.width() - 1, int(origin.x() + grown.right() * scale.width()));
    const int y1 = std::min(image.height() - 1, int(origin.y() + grown.bottom() * scale.height()));
    // Inverted starting limits: the first ink pixel replaces all four, and right stays at -1 when
    // there is none.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = y0; y <= y1; ++y) {
        // Reading a scan line as QRgb needs a 32-bit image format, which is why the images passed
        // in are ARGB32.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = x0; x <= x1; ++x) {
            if (isDarkInk(line[x])) {
                left = std::min(left, x);
                // The right and bottom edges are exclusive. At 4 pixels per unit, ink in pixels 40
                // to 191 gives 40 / 4 = 10 and 192 / 4 = 48, the true width of 38 units.
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    // No ink gives a null rectangle, which callers test with isNull().
    if (right < 0)
        return {};
    return QRectF(QPointF((left - origin.x()) / scale.width(), (top - origin.y()) / scale.height()),
        QPointF((right - origin.x()) / scale.width(), (bottom - origin.y()) / scale.height()));
}

// A rendered page: the image and where the painter's target lies in it.
struct RenderedPage
{
    // Null when the PDF could not be written or rasterised; callers check this before using the
    // other fields.
    QImage image;
    // In image pixels. It stays (0, 0) when the page fills the whole image, and is the corner of
    // the printable area for the printer.
    QPointF origin;
    QSizeF scale; // pixels per page unit
};

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase() first and
// cleanupTestCase() last. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row and reads its values with QFETCH.
class TestDocumentRenderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void documentFont_data();
    void documentFont();
    void fittedTextPicksLargestSizeThatFits_data();
    void fittedTextPicksLargestSizeThatFits();
    void fittedTextIgnoresEmptyTextAndTinyBoxes_data();
    void fittedTextIgnoresEmptyTextAndTinyBoxes();
    void fittedLineLandsWhereDrawTextPutsIt_data();
    void fittedLineLandsWhereDrawTextPutsIt();
    void latexEscape_data();
    void latexEscape();
    void pageScopeStretchesAndRestores();
    void crestLogoIsFittedAndCentred();
    void crestFollowsAReplacedLogo();
    void crestEmblemColours_data();
    void crestEmblemColours();
    void labelValueRowLeavesValuePen();
    void kitLandsInSamePlaceOnEveryDevice();

private:
    RenderedPage renderScreen(double dotsPerInch);
    RenderedPage renderPdfWriter(double dotsPerInch, QString *error);
    RenderedPage renderPrinter(double dotsPerInch, QString *error);
    QImage rasterise(const QString &pdf, double dotsPerInch, QString *error);

    // Created in initTestCase() and released in cleanupTestCase(). The data functions and
    // renderers in between use it for file paths.
    std::unique_ptr<test::TestEnvironment> m_env;
    // The 400 x 200 logo written by initTestCase(). Its 2:1 shape makes fitting and centring in a
    // square measurable.
    QString m_logoPath;
};

void TestDocumentRenderer::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    // The crest tests and the sample page write settings through DatabaseManager, so the database
    // is set up before the first of them runs.
    m_env->freshDatabase();
    // A wide red logo with a dark band, so its placement shows in any rendering.
    QImage logo(400, 200, QImage::Format_RGB32);
    logo.fill(QColor(QStringLiteral("#b91c1c")));
    m_logoPath = m_env->path(QStringLiteral("logo.png"));
    QVERIFY(logo.save(m_logoPath));
}

void TestDocumentRenderer::cleanupTestCase()
{
    m_env.reset();
}

void TestDocumentRenderer::documentFont_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("serif");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("hint");

    QTest::newRow("sans regular") << 10 << false << false << false << "Inter" << int(QFont::SansSerif);
    QTest::newRow("sans bold italic") << 14 << true << true << false << "Inter" << int(QFont::SansSerif);
    QTest::newRow("serif bold") << 22 << true << false << true << "DejaVu Serif" << int(QFont::Serif);
}

void TestDocumentRenderer::documentFont()
{
    QFETCH(int, size);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, serif);
    QFETCH(QString, family);
    QFETCH(int, hint);

    const QFont font = DocumentRenderer::documentFont(size, bold, italic, serif);
    QCOMPARE(font.family(), family);
    QCOMPARE(int(font.styleHint()), hint);
    // The size is in pixels, not points, so the font does not grow with the resolution of the
    // device it is used on.
    QCOMPARE(font.pixelSize(), size);
    QCOMPARE(font.weight(), bold ? QFont::Bold : QFont::Normal);
    QCOMPARE(font.style(), italic ? QFont::StyleItalic : QFont::StyleNormal);
    // The documents ask for the installed faces by name; a silent substitute would change every
    // layout.
    QCOMPARE(QFontInfo(font).family(), family);
}

void TestDocumentRenderer::fittedTextPicksLargestSizeThatFits_data()
{
    QTest::addColumn<int>("fitsAt");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("wrapped");
    // The box is made just wide enough (advance + 3) for the text at `fitsAt` pixels.
    QTest::newRow("largest fits") << 14 << 14 << false;
    // The box suits the text at 11 pixels, so 14, 13 and 12 are too wide and 11 is the first size
    // that fits.
    QTest::newRow("fits at 11") << 11 << 11 << false;
    QTest::newRow("smallest fits") << 8 << 8 << false;
    // The box suits 4 pixels, below the smallest size of 8, so the search stops at 8 and the text
    // has to wrap.
    QTest::newRow("fits at none") << 4 << 8 << true;
}

void TestDocumentRenderer::fittedTextPicksLargestSizeThatFits()
{
    QFETCH(int, fitsAt);
    QFETCH(int, expected);
    QFETCH(bool, wrapped);

    const QString text = QStringLiteral("Certificate of Merit Awarded");
    QImage image(600, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Measured with the image as the paint device, so the widths match what the painter on that
    // image will use.
    const double advance = QFontMetricsF(DocumentRenderer::documentFont(fitsAt, true, false, false), &image)
                               .horizontalAdvance(text);
    // An advance of 3 less than the box width is the widest that still counts as fitting, so this
    // box sits exactly on the limit for fitsAt.
    const QRectF box(10, 10, advance + 3, 80);
    painter.setPen(Qt::black);
    DocumentRenderer::drawFittedText(
        &painter, box, Qt::AlignLeft | Qt::AlignTop, text, 14, 8, true, false, false);
    // drawFittedText() leaves its chosen font on the painter, which is how the test learns the
    // size.
    QCOMPARE(painter.font().pixelSize(), expected);
    QVERIFY(painter.font().bold());
    painter.end();

    // A line too wide even at the smallest size breaks into a second line inside its box.
    const QRectF ink = inkBox(image, QPointF(0, 0), QSizeF(1, 1), box);
    // One line's ink is about as tall as the pixel size at most, and two lines are clearly taller.
    // At 8 pixels the dividing line is 12, at 14 pixels it is 21.
    QCOMPARE(ink.height() > 1.5 * expected, wrapped);
    QVERIFY(ink.right() <= box.right() + 1);
}

void TestDocumentRenderer::fittedTextIgnoresEmptyTextAndTinyBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("box");
    QTest::newRow("empty text") << QString() << QRectF(0, 0, 200, 40);
    QTest::newRow("one unit wide") << QStringLiteral("Text") << QRectF(0, 0, 1, 40);
    QTest::newRow("one unit high") << QStringLiteral("Text") << QRectF(0, 0, 200, 1);
}

void TestDocumentRenderer::fittedTextIgnoresEmptyTextAndTinyBoxes()
{
    QFETCH(QString, text);
    QFETCH(QRectF, box);
    QImage image(220, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A family and size unlike those of the kit, so that a call which set a font before giving up
    // would show in the comparison below.
    const QFont before(QStringLiteral("DejaVu Sans Mono"), 31);
    painter.setFont(before);
    DocumentRenderer::drawFittedText(&painter, box, Qt::AlignLeft, text, 14, 8, false, false, false);
    QCOMPARE(painter.font(), before);
    painter.end();
    // The whole image is searched, not just the box, so stray ink elsewhere fails the test too.
    QVERIFY(inkBox(image, QPointF(0, 0), QSizeF(1, 1), QRectF(0, 0, 220, 60)).isNull());
}

void TestDocumentRenderer::fittedLineLandsWhereDrawTextPutsIt_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    // Whether the fitted drawing runs while a MeasureScope is alive. The result must be the same
    // either way.
    QTest::addColumn<bool>("measureScope");
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    QTest::newRow("left") << left << "2026-11-30 RCT-2026-0042" << false;
    QTest::newRow("right, money") << right << "KES 1,234,567.25" << false;
    QTest::newRow("centred") << int(Qt::AlignCenter) << "OFFICIAL PAYMENT VOUCHER" << false;
    QTest::newRow("top right") << int(Qt::AlignRight | Qt::AlignTop) << "Page 1 of 2" << false;
    QTest::newRow("bottom left, inside a scope") << int(Qt::AlignLeft | Qt::AlignBottom) << "Tuition" << true;
    QTest::newRow("an em dash, inside a scope") << right << "\u2014" << true;
    QTest::newRow("shrunk to fit") << left
                                   << "Particulars of a payer whose name runs long (ADM-0042) \u2022 M-Pesa"
                                   << true;
    QTest::newRow("wider than the box, wrapped")
        << left << "A very long payee name that cannot fit at any size tried" << true;
}

void TestDocumentRenderer::fittedLineLandsWhereDrawTextPutsIt()
{
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(bool, measureScope);
    // A fitted line is shaped once and drawn from those glyphs; it must land exactly where
    // QPainter::drawText would put the same text in the same font, every time it is drawn.
    const QRectF box(20.5, 10.25, 160, 40);
    const auto render = [&](bool fitted) {
        QImage image(220, 70, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(1.1, 1.05);
        painter.setPen(Qt::black);
        if (fitted) {
            DocumentRenderer::drawFittedText(&painter, box, flags, text, 12, 7, true, false, false);
        } else {
            // The reference repeats the fitting rule by hand: from 12 down, take the first size
            // whose advance is at most 157, the box width of 160 less 3. The loop ends at 7
            // without testing it, so 7 is used whether it fits or not.
            int size = 12;
            int drawFlags = flags;
            for (; size > 7; --size) {
                if (QFontMetricsF(DocumentRenderer::documentFont(size, true, false, false), &image)
                        .horizontalAdvance(text)
                    <= box.width() - 3)
                    break;
            }
            const QFont font = DocumentRenderer::documentFont(size, true, false, false);
            // Wrapping starts above 158, one unit later than the fitting limit. Sizes above 7 were
            // accepted at 157 or less, so this can apply only to size 7, and an advance of 157.5
            // there stays on one line.
            if (QFontMetricsF(font, &image).horizontalAdvance(text) > box.width() - 2)
                drawFlags |= Qt::TextWordWrap;
            painter.setFont(font);
            painter.drawText(box, drawFlags, text);
        }
        return image;
    };
    const QImage expected = render(false);
    // Held outside the lambda so that one scope spans both fitted renderings; a scope inside it
    // would end before the second could reuse anything.
    std::unique_ptr<DocumentRenderer::MeasureScope> scope;
    if (measureScope)
        scope = std::make_unique<DocumentRenderer::MeasureScope>();
    // The whole images must be equal, pixel for pixel, with no tolerance.
    QCOMPARE(render(true), expected);
    QCOMPARE(render(true), expected); // again, from the scope's shaped line where there is one
}

void TestDocumentRenderer::latexEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // The backslash's replacement contains braces and a backslash of its own. These must not be
    // escaped again, so chained replacements in the wrong order would fail this row.
    QTest::newRow("backslash then underscore") << "\\_"
                                               << "\\textbackslash{}\\_";
    QTest::newRow("percent and ampersand") << "50% & more"
                                           << "50\\% \\& more";
    QTest::newRow("every special") << "#$%&_{}~^"
                                   << "\\#\\$\\%\\&\\_\\{\\}\\textasciitilde{}\\textasciicircum{}";
    QTest::newRow("characters the default encoding lacks") << "a<b>c|d"
                                                           << "a\\textless{}b\\textgreater{}c\\textbar{}d";
    // Quotes, line breaks and letters outside ASCII must come through unchanged.
    QTest::newRow("plain text passes") << "Kamau's \"A\" 2026\nWanjir\u0169"
                                       << "Kamau's \"A\" 2026\nWanjir\u0169";
}

void TestDocumentRenderer::latexEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(DocumentRenderer::latexEscape(text), escaped);
}

void TestDocumentRenderer::pageScopeStretchesAndRestores()
{
    // Nothing is drawn here; only the painter's state is read, so the image may be smaller than
    // the target and left unfilled.
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    const QTransform before = painter.transform();
    {
        // The page is 1000 x 1414 units and the target 2000 x 1414 at (20, 30). The far corner
        // therefore maps to x = 20 + 2 * 1000 = 2020 and y = 30 + 1414 = 1444.
        DocumentRenderer::PageScope page(
            &painter, QRectF(20, 30, 2000, 1414), DocumentRenderer::kA4PortraitPage);
        QCOMPARE(painter.transform().map(QPointF(0, 0)), QPointF(20, 30));
        // The axes are scaled on their own: the portrait page is stretched to twice its width.
        QCOMPARE(painter.transform().map(QPointF(1000, 1414)), QPointF(2020, 1444));
        QVERIFY(painter.testRenderHint(QPainter::Antialiasing));
        QVERIFY(painter.testRenderHint(QPainter::SmoothPixmapTransform));
    }
    // The inner block has ended, so the scope's destructor has run and must have put back both the
    // transform and the render hints.
    QCOMPARE(painter.transform(), before);
    QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
}

void TestDocumentRenderer::crestLogoIsFittedAndCentred()
{
    // A 400 x 200 logo in a 38-unit square is 38 x 19 units, 9.5 units below the square's top.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), m_logoPath));
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Four pixels per unit make the half-unit tolerance below worth two pixels.
    painter.scale(4, 4);
    const QTransform before = painter.transform();
    DocumentRenderer::drawSchoolCrest(&painter, QRectF(10, 10, 38, 38));
    // The crest must leave the caller's transform as it found it, or whatever is drawn next would
    // be misplaced.
    QCOMPARE(painter.transform(), before);
    painter.end();
    const QRectF ink = inkBox(image, QPointF(0, 0), QSizeF(4, 4), QRectF(0, 0, 60, 60));
    QVERIFY2(qAbs(ink.left() - 10) <= 0.5 && qAbs(ink.right() - 48) <= 0.5,
        qPrintable(QString::number(ink.left())));
    QVERIFY2(qAbs(ink.top() - 19.5) <= 0.5 && qAbs(ink.bottom() - 38.5) <= 0.5,
        qPrintable(QString::number(ink.top())));
}

void TestDocumentRenderer::crestFollowsAReplacedLogo()
{
    // The crest keeps the scaled logo between pages; a school that changes its logo file must
    // still see the new one.
    const QString path = m_env->path(QStringLiteral("changing.png"));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), path));
    // Overwrites the same file, draws the crest and returns its middle pixel. The path setting
    // does not change between calls, so only the file itself can reveal the new logo.
    const auto centreOfCrest = [&](const QColor &fill, const QSize &size) {
        QImage logo(size, QImage::Format_RGB32);
        logo.fill(fill);
        if (!logo.save(path))
            return QColor();
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DocumentRenderer::drawSchoolCrest(&painter, QRectF(0, 0, 60, 60));
        painter.end();
        // The middle is covered by both shapes: a 2:1 logo fills y = 15 to 45 of the 60-unit
        // square, and a square logo fills it entirely.
        return image.pixelColor(30, 30);
    };
    QCOMPARE(centreOfCrest(Qt::red, QSize(400, 200)), QColor(Qt::red));
    // The same logo again, for the case where a kept copy may be reused, before the colour and
    // shape change.
    QCOMPARE(centreOfCrest(Qt::red, QSize(400, 200)), QColor(Qt::red));
    QCOMPARE(centreOfCrest(Qt::blue, QSize(200, 200)), QColor(Qt::blue));
}

void TestDocumentRenderer::crestEmblemColours_data()
{
    QTest::addColumn<QString>("logoPath");
    QTest::addColumn<QString>("primarySetting");
    QTest::addColumn<QString>("accentSetting");
    QTest::addColumn<QColor>("primary");
    QTest::addColumn<QColor>("accent");

    // The expected fallback pair when the settings do not hold usable colours.
    const QColor navy(QStringLiteral("#1e3a8a"));
    const QColor amber(QStringLiteral("#d97706"));
    QTest::newRow("school colours") << QString::fromLatin1("") << "#006400"
                                    << "#ff0000" << QColor(0, 100, 0) << QColor(255, 0, 0);
    QTest::newRow("no colour names") << QString::fromLatin1("") << "sky blue-ish"
                                     << "" << navy << amber;
    // A logo path that yields no image must give the emblem in the school's own colours, not an
    // empty crest. The next row asks the same of a path that is not a picture.
    QTest::newRow("logo file missing") << m_env->path(QStringLiteral("gone.png")) << "#006400"
                                       << "#ff0000" << QColor(0, 100, 0) << QColor(255, 0, 0);
    QTest::newRow("logo not an image") << m_env->root() << "#006400"
                                       << "#ff0000" << QColor(0, 100, 0) << QColor(255, 0, 0);
}

void TestDocumentRenderer::crestEmblemColours()
{
    QFETCH(QString, logoPath);
    QFETCH(QString, primarySetting);
    QFETCH(QString, accentSetting);
    QFETCH(QColor, primary);
    QFETCH(QColor, accent);

    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_logo_path"), logoPath));
    QVERIFY(db.setSetting(QStringLiteral("school_primary_color"), primarySetting));
    QVERIFY(db.setSetting(QStringLiteral("school_accent_color"), accentSetting));
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DocumentRenderer::drawSchoolCrest(&painter, QRectF(0, 0, 200, 200));
    painter.end();

    // r = 96 about (100, 100): the shield's field, its white cap and the accent band.
    QCOMPARE(image.pixelColor(100 - 67, 100), primary);
    QCOMPARE(image.pixelColor(100, 100), QColor(Qt::white));
    QCOMPARE(image.pixelColor(100, 100 + 37), accent);
    QCOMPARE(image.pixelColor(100, 100 - 96), accent); // the outer ring
}

void TestDocumentRenderer::labelValueRowLeavesValuePen()
{
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DocumentRenderer::drawLabelValueRow(
        &painter, 4, 20, QStringLiteral("Admission No"), QStringLiteral("ADM-1"), false);
    // The row ends with the value's pen and font still set on the painter, so a caller that draws
    // next without setting its own will inherit them.
    QCOMPARE(painter.pen().color(), QColor(QStringLiteral("#0f172a")));
    QCOMPARE(painter.font().pixelSize(), 11);
    QVERIFY(!painter.font().bold());
}

RenderedPage TestDocumentRenderer::renderScreen(double dotsPerInch)
{
    const QSizeF pageInches = QPageSize(QPageSize::A4).size(QPageSize::Inch);
    RenderedPage page;
    page.image = QImage(qRound(pageInches.width() * dotsPerInch), qRound(pageInches.height() * dotsPerInch),
        QImage::Format_ARGB32);
    page.image.fill(Qt::white);
    QPainter painter(&page.image);
    paintSamplePage(&painter, QRectF(0, 0, page.image.width(), page.image.height()), m_logoPath);
    painter.end();
    page.scale = QSizeF(page.image.width() / 1000.0, page.image.height() / 1414.0);
    return page;
}

// Runs pdftoppm on a finished PDF and loads the picture it writes. Failure gives a null image,
// with the tool's error output in *error.
QImage TestDocumentRenderer::rasterise(const QString &pdf, double dotsPerInch, QString *error)
{
    // Drops ".pdf", so writer.pdf gives the prefix "writer". With -singlefile the tool adds just
    // ".png" and no page number, which gives the name loaded below.
    const QString prefix = pdf.chopped(4);
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dotsPerInch), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdf, prefix});
    // waitForFinished() is false both when the program cannot start and when it runs past 60
    // seconds.
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0) {
        *error = QString::fromLocal8Bit(pdftoppm.readAllStandardError());
        return {};
    }
    // Converted because inkBox() reads the pixels as 32-bit values.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32);
}

RenderedPage TestDocumentRenderer::renderPdfWriter(double dotsPerInch, QString *error)
{
    // Set up as the document PDF writers do: A4 portrait, 1200 dpi, no margins, whole page.
    const QString file = m_env->path(QStringLiteral("writer.pdf"));
    {
        // The inner block matters: the painter is destroyed first and then the writer, which
        // completes the PDF before pdftoppm opens it.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setResolution(1200);
        // Without margins the painter's target is the whole sheet, so the rasterised page needs no
        // origin offset.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter painter(&writer);
        if (!painter.isActive()) {
            *error = QStringLiteral("cannot open %1").arg(file);
            return {};
        }
        paintSamplePage(&painter, QRectF(0, 0, writer.width(), writer.height()), m_logoPath);
    }
    RenderedPage page;
    page.image = rasterise(file, dotsPerInch, error);
    page.scale = QSizeF(page.image.width() / 1000.0, page.image.height() / 1414.0);
    return page;
}

RenderedPage TestDocumentRenderer::renderPrinter(double dotsPerInch, QString *error)
{
    // As the print previews do: a high-resolution printer, the page layout's paint rectangle.
    const QString file = m_env->path(QStringLiteral("printer.pdf"));
    // Declared outside the block because it is worked out from the printer but needed after the
    // printer is gone.
    QRectF paintRect;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        QPainter painter(&printer);
        if (!painter.isActive()) {
            *error = QStringLiteral("cannot open the printer on %1").arg(file);
            return {};
        }
        // The margins are left at the printer's defaults. The painter's (0, 0) is the corner of
        // the printable area, so only the size goes into the target; the corner's position is kept
        // for the origin.
        const QRect pixels = printer.pageLayout().paintRectPixels(printer.resolution());
        paintSamplePage(&painter, QRectF(0, 0, pixels.width(), pixels.height()), m_logoPath);
        // Converts printer pixels to raster pixels: at 1200 dpi rasterised at 150 the factor is
        // 0.125.
        const double toRaster = dotsPerInch / printer.resolution();
        paintRect = QRectF(QPointF(pixels.topLeft()) * toRaster, QSizeF(pixels.size()) * toRaster);
    }
    RenderedPage page;
    page.image = rasterise(file, dotsPerInch, error);
    page.origin = paintRect.topLeft();
    page.scale = QSizeF(paintRect.width() / 1000.0, paintRect.height() / 1414.0);
    return page;
}

// Compares each output with the screen image in page units, which is what lets different
// resolutions and margins be measured against each other. The decoding of both codes comes after
// the placement checks.
void TestDocumentRenderer::kitLandsInSamePlaceOnEveryDevice()
{
    ORVANTA_REQUIRE_AVAILABLE(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(),
        QStringLiteral("pdftoppm not found: install poppler-utils (scripts/setup.sh does)"));
    const double dpi = 150;
    QString error;
    const RenderedPage screen = renderScreen(dpi);
    const RenderedPage pdf = renderPdfWriter(dpi, &error);
    QVERIFY2(!pdf.image.isNull(), qPrintable(error));
    const RenderedPage printed = renderPrinter(dpi, &error);
    QVERIFY2(!printed.image.isNull(), qPrintable(error));

    // Within 3 units (about 0.5 mm on paper), every element's ink sits where the screen has it.
    const double tolerance = 3.0;
    const QList<QPair<const char *, const RenderedPage *>> outputs
        = {{"1200 dpi PDF", &pdf}, {"printer PDF", &printed}};
    for (const Region &region : kRegions) {
        const QRectF expected = inkBox(screen.image, screen.origin, screen.scale, region.rect);
        QVERIFY2(!expected.isNull(), region.name);
        // The reference is checked first: the screen's ink must itself stay within 3 units of its
        // region, or agreement between the devices would prove little.
        QVERIFY2(region.rect.adjusted(-3, -3, 3, 3).contains(expected), region.name);
        for (const auto &[device, page] : outputs) {
            const QRectF actual = inkBox(page->image, page->origin, page->scale, region.rect);
            const QString where
                = QStringLiteral("%1 on the %2: screen (%3, %4)-(%5, %6), here (%7, %8)-(%9, %10)")
                      .arg(QLatin1String(region.name), QLatin1String(device))
                      .arg(expected.left(), 0, 'f', 1)
                      .arg(expected.top(), 0, 'f', 1)
                      .arg(expected.right(), 0, 'f', 1)
                      .arg(expected.bottom(), 0, 'f', 1)
                      .arg(actual.left(), 0, 'f', 1)
                      .arg(actual.top(), 0, 'f', 1)
                      .arg(actual.right(), 0, 'f', 1)
                      .arg(actual.bottom(), 0, 'f', 1);
            // Missing ink is reported before the edges are compared, since a null box has
            // coordinates of zero that mean nothing.
            QVERIFY2(!actual.isNull(), qPrintable(where));
            QVERIFY2(qAbs(actual.left() - expected.left()) <= tolerance
                    && qAbs(actual.top() - expected.top()) <= tolerance
                    && qAbs(actual.right() - expected.right()) <= tolerance
                    && qAbs(actual.bottom() - expected.bottom()) <= tolerance,
                qPrintable(where));
        }
    }

    // The boxes stay readable on every output.
    ORVANTA_REQUIRE_AVAILABLE(!test::zbarimgPath().isEmpty(), test::zbarMissingMessage());
    const QList<QPair<const char *, const RenderedPage *>> all
        = {{"screen", &screen}, {"pdf", &pdf}, {"printer", &printed}};
    for (const auto &[device, page] : all) {
        // Cuts a region out of the page image, using the same origin and scale mapping as
        // inkBox(). The 10 extra units keep some blank paper around the code, which decoders need
        // to find its edges.
        auto crop = [&](const char *name) {
            const QRectF r = regionRect(name).adjusted(-10, -10, 10, 10);
            return page->image.copy(
                QRectF(page->origin + QPointF(r.left() * page->scale.width(), r.top() * page->scale.height()),
                    QSizeF(r.width() * page->scale.width(), r.height() * page->scale.height()))
                    .toRect());
        };
        bool ok = false;
        // The device name keeps the picture paths apart, for example screen_qr.png and
        // printer_bar.png.
        const QString base = m_env->path(QLatin1String(device));
        QByteArray read = test::zbarDecodeImage(
            crop("qr box"), base + QStringLiteral("_qr.png"), test::Symbology::QrCode, &ok);
        // The flag is shared by both decodes, so it is checked straight after each one.
        QVERIFY2(ok, device);
        QCOMPARE(read, kQrPayload.toUtf8());
        read = test::zbarDecodeImage(
            crop("barcode box"), base + QStringLiteral("_bar.png"), test::Symbology::Code128, &ok);
        QVERIFY2(ok, device);
        QCOMPARE(read, kBarcodeText.toUtf8());
    }
}

// Supplies main() with an application object, which fonts and painting text need. The .moc include
// below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDocumentRenderer)
#include "tst_documentrenderer.moc"
