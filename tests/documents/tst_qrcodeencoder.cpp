/*
 * Checks the QR encoder from three sides: the module grid it builds, the penalty score that
 * decides its mask, and the picture it paints. A grid is first held against fixed format and
 * version words read back out of its modules, then drawn and decoded with zbarimg, so the
 * structural checks come before the outside tool is needed. The helpers at the top read, draw or
 * score a grid without calling the encoder. The temporary directory and the zbarimg flag are set
 * once and shared by the decoding tests.
 */
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include "core/documents/QrCodeEncoder.h"
#include "core/documents/QrCodeEncoderInternals.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;

namespace {

// An ASCII text of exactly n bytes made of payload-like characters.
QByteArray asciiBytes(int n)
{
    // The sample is 53 bytes long and is appended whole, so the loop can overshoot and the cut
    // below sets the length: for 287, six copies make 318 bytes first. Being ASCII, the text has
    // as many UTF-8 bytes as characters.
    static const QByteArray sample
        = QByteArrayLiteral("ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|15000.00|");
    QByteArray out;
    while (out.size() < n)
        out += sample;
    out.truncate(n);
    return out;
}

// The standard's 15-bit format words of level M, masks 0 to 7, and 18-bit version words of
// versions 7 to 12: fixed facts of the symbology, written out rather than computed.
constexpr int kFormatWordsLevelM[8] = {0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0};
// Indexed by version - 7, since smaller symbols carry no version word.
constexpr int kVersionWords[6] = {0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762};

// Reads the 15 modules back into a word, lowest bit first, which tells a test the mask that was
// applied. The grid is a list of rows, so a module is m.at(y).at(x).
int formatWordOf(const QrModules &m)
{
    // The copy beside the top-left finder: bits 0-5 down column 8, then around the corner.
    int word = 0;
    auto put = [&](int bit, int x, int y) { word |= (m.at(y).at(x) ? 1 : 0) << bit; };
    for (int i = 0; i <= 5; ++i)
        put(i, 8, i);
    // Row 6 is the timing row, so bit 6 sits in row 7. Bit 9 likewise jumps over column 6 and
    // lands in column 5.
    put(6, 8, 7);
    put(7, 8, 8);
    put(8, 7, 8);
    for (int i = 9; i < 15; ++i)
        put(i, 14 - i, 8);
    return word;
}

// Reads the block of six rows by three columns left of the top-right finder. In a 45-module symbol
// bit 0 is at row 0, column 34 and bit 17 at row 5, column 36. Callers use it from version 7 up,
// where the block exists.
int versionWordOf(const QrModules &m)
{
    const int size = int(m.size());
    int word = 0;
    for (int i = 0; i < 18; ++i)
        word |= (m.at(i / 3).at(size - 11 + i % 3) ? 1 : 0) << i;
    return word;
}

// Draws a grid that is already built, so a test can look at a mask of its own choice, while
// renderImage accepts just a text. The quiet zone is counted in modules: 21 modules with 4 on each
// side at 4 pixels make a 116-pixel square.
QImage imageOf(const QrModules &modules, int pixelsPerModule, int quiet)
{
    const int span = int(modules.size()) + 2 * quiet;
    QImage image(span * pixelsPerModule, span * pixelsPerModule, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules.size(); ++y) {
        for (int x = 0; x < modules.size(); ++x) {
            if (modules.at(y).at(x))
                painter.fillRect((x + quiet) * pixelsPerModule, (y + quiet) * pixelsPerModule,
                    pixelsPerModule, pixelsPerModule, Qt::black);
        }
    }
    return image;
}

QrModules gridOf(const QStringList &rows)
{
    QrModules out;
    for (const QString &row : rows) {
        QList<bool> line;
        for (const QChar c : row)
            line.append(c == QLatin1Char('#'));
        out.append(line);
    }
    return out;
}

// The penalty counted module by module, straight from its rule, to check the encoder's
// word-parallel count against.
int plainPenalty(const QrModules &m)
{
    const int n = int(m.size());
    int score = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            // A run is scored while it grows: its fifth module adds 3 and each later one 1, so six
            // in a row give 4 and 65 give 63. Nothing is left to settle at the end of a line.
            int run = 1;
            for (int b = 1; b < n; ++b) {
                const bool here = pass == 0 ? m[a][b] : m[b][a];
                const bool before = pass == 0 ? m[a][b - 1] : m[b - 1][a];
                run = here == before ? run + 1 : 1;
                if (run == 5)
                    score += 3;
                else if (run > 5)
                    score += 1;
            }
        }
    }
    int dark = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            dark += m[y][x] ? 1 : 0;
            // Blocks overlap, so each module is tried as a top-left corner: a uniform 6 by 6 grid
            // has 25 of them. The bounds come first in the condition, which keeps m[y + 1] inside
            // the grid.
            if (x + 1 < n && y + 1 < n && m[y][x] == m[y][x + 1] && m[y][x] == m[y + 1][x]
                && m[y][x] == m[y + 1][x + 1])
                score += 3;
        }
    }
    const int total = n * n;
    // Rounds the distance from half dark up to the next 5 percent step and takes one off. For 5
    // dark of 25, |100 - 250| = 150 and (150 + 24) / 25 = 6, so k = 5. An exactly half dark grid
    // gives -1, which must not lower the score.
    const int k = (std::abs(20 * dark - 10 * total) + total - 1) / total - 1;
    return score + (k > 0 ? 10 * k : 0);
}

} // namespace

class TestQrCodeEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionFollowsByteCount_data();
    void versionFollowsByteCount();
    void everyMaskDecodes_data();
    void everyMaskDecodes();
    void lowestPenaltyMaskIsChosen_data();
    void lowestPenaltyMaskIsChosen();
    void penaltyScoreTerms_data();
    void penaltyScoreTerms();
    void penaltyMatchesPlainCount_data();
    void penaltyMatchesPlainCount();
    void paintCentresSymbolWithQuietZone_data();
    void paintCentresSymbolWithQuietZone();
    void renderImageSizes();

private:
    QByteArray decode(const QImage &image, const QString &name, bool *ok);

    QTemporaryDir m_dir;
    bool m_haveZbar = false;
};

void TestQrCodeEncoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_haveZbar = !test::zbarimgPath().isEmpty();
}

// Callers build the name from their row, so pictures of different rows do not share a file. They
// also print the returned bytes as the failure message when ok is false.
QByteArray TestQrCodeEncoder::decode(const QImage &image, const QString &name, bool *ok)
{
    return test::zbarDecodeImage(
        image, m_dir.filePath(name + QStringLiteral(".png")), test::Symbology::QrCode, ok);
}

void TestQrCodeEncoder::versionFollowsByteCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    // Bytes rather than a QString, because a text cut inside a letter is not valid UTF-8 and would
    // not survive the conversion.
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("empty text is ORVANTA") << QString() << 21 << QByteArrayLiteral("ORVANTA");
    // Largest text of each version, then one byte more.
    const int largest[12] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287};
    // Version v is 4 * v + 17 modules wide, from 21 up to 65. Each limit is tried from both sides:
    // 14 bytes stay in version 1 and 15 move to version 2. Version 12 is the last, so longer texts
    // get the rows that expect a cut.
    for (int v = 1; v <= 12; ++v) {
        const QByteArray full = asciiBytes(largest[v - 1]);
        QTest::addRow("v%d holds %d bytes", v, largest[v - 1])
            << QString::fromLatin1(full) << 4 * v + 17 << full;
        if (v < 12) {
            const QByteArray over = asciiBytes(largest[v - 1] + 1);
            QTest::addRow("%d bytes need v%d", largest[v - 1] + 1, v + 1)
                << QString::fromLatin1(over) << 4 * (v + 1) + 17 << over;
        }
    }
    QTest::newRow("288 bytes are cut to 287")
        << QString::fromLatin1(asciiBytes(288)) << 65 << asciiBytes(287);
    QTest::newRow("1000 bytes are cut to 287")
        << QString::fromLatin1(asciiBytes(1000)) << 65 << asciiBytes(287);

    const QString swahili = QStringLiteral("Wanjirũ Kamau — ADM-2026-0042 «Karibu» ✓");
    // 47 UTF-8 bytes for 40 characters: version 4.
    QTest::newRow("non-ASCII short") << swahili << 33 << swahili.toUtf8();
    // 144 two-byte letters are 288 bytes: the cut keeps the first byte of the last letter.
    const QString accents = QString(144, QChar(0xE9));
    QTest::newRow("cut splits a two-byte letter") << accents << 65 << accents.toUtf8().left(287);
    // 96 three-byte signs are 288 bytes: the cut keeps two bytes of the last sign.
    const QString euros = QString(96, QChar(0x20AC));
    QTest::newRow("cut splits a three-byte sign") << euros << 65 << euros.toUtf8().left(287);
    // 14 UTF-8 bytes fit version 1 even though they are only 7 characters.
    const QString sevenLetters = QString(7, QChar(0xE9));
    QTest::newRow("measured in UTF-8 bytes") << sevenLetters << 21 << sevenLetters.toUtf8();
    const QString eightLetters = QString(8, QChar(0xE9));
    QTest::newRow("16 UTF-8 bytes need v2") << eightLetters << 25 << eightLetters.toUtf8();
}

void TestQrCodeEncoder::versionFollowsByteCount()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QByteArray, decoded);

    const QrModules modules = QrCodeEncoder::encode(text);
    QCOMPARE(int(modules.size()), size);
    for (const QList<bool> &row : modules)
        QCOMPARE(int(row.size()), size);
    // Version 7 is 45 modules wide and gives index (45 - 17) / 4 - 7 = 0; 65 modules give 5.
    if (size >= 45)
        QCOMPARE(versionWordOf(modules), kVersionWords[(size - 17) / 4 - 7]);

    ORVANTA_REQUIRE_AVAILABLE(m_haveZbar, test::zbarMissingMessage());
    // The symbol as the program draws it, at an ordinary scanning resolution.
    const QImage image = QrCodeEncoder::renderImage(text, (size + 8) * 5, 4);
    bool ok = false;
    const QByteArray read = decode(
        image, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')), &ok);
    QVERIFY2(ok, read.constData());
    QCOMPARE(read, decoded);
}

void TestQrCodeEncoder::everyMaskDecodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("mask");

    // One sample without version words, one at the first version that has them, and one that fills
    // the largest version.
    const QList<QPair<int, int>> samples = {{1, 14}, {7, 120}, {12, 287}};
    for (const auto &[version, bytes] : samples) {
        for (int mask = 0; mask < 8; ++mask)
            QTest::addRow("v%d mask %d", version, mask)
                << QString::fromLatin1(asciiBytes(bytes)) << version << mask;
    }
}

void TestQrCodeEncoder::everyMaskDecodes()
{
    QFETCH(QString, text);
    QFETCH(int, version);
    QFETCH(int, mask);

    // Forces the mask instead of letting the score decide, so masks that encode would not pick for
    // this text are read by a decoder too.
    const QrModules modules = QrCodeEncoder::internals::encodeWithMask(text, mask);
    QCOMPARE(int(modules.size()), 4 * version + 17);
    QCOMPARE(formatWordOf(modules), kFormatWordsLevelM[mask]);
    if (version >= 7)
        QCOMPARE(versionWordOf(modules), kVersionWords[version - 7]);

    ORVANTA_REQUIRE_AVAILABLE(m_haveZbar, test::zbarMissingMessage());
    bool ok = false;
    const QByteArray read
        = decode(imageOf(modules, 4, 4), QStringLiteral("mask_v%1_m%2").arg(version).arg(mask), &ok);
    QVERIFY2(ok, read.constData());
    QCOMPARE(read, text.toUtf8());
}

void TestQrCodeEncoder::lowestPenaltyMaskIsChosen_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("receipt") << QStringLiteral("ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|1500.00");
    QTest::newRow("url") << QStringLiteral("http://192.168.1.20:8480/");
    QTest::newRow("v8") << QString::fromLatin1(asciiBytes(140));
    QTest::newRow("v12") << QString::fromLatin1(asciiBytes(280));
}

void TestQrCodeEncoder::lowestPenaltyMaskIsChosen()
{
    QFETCH(QString, text);
    int bestMask = -1;
    int bestScore = 0;
    for (int mask = 0; mask < 8; ++mask) {
        const int score
            = QrCodeEncoder::internals::penaltyScore(QrCodeEncoder::internals::encodeWithMask(text, mask));
        // The strict comparison keeps the lower mask number on a tie, so encode has to settle ties
        // the same way. The negative start lets mask 0 in whatever its score.
        if (bestMask < 0 || score < bestScore) {
            bestMask = mask;
            bestScore = score;
        }
    }
    const QrModules chosen = QrCodeEncoder::encode(text);
    QCOMPARE(formatWordOf(chosen), kFormatWordsLevelM[bestMask]);
    QCOMPARE(chosen, QrCodeEncoder::internals::encodeWithMask(text, bestMask));
}

// The grids are regular enough to score by hand, and each sum is written in the order runs,
// blocks, balance, so a wrong term can be recognised from the difference.
void TestQrCodeEncoder::penaltyScoreTerms_data()
{
    QTest::addColumn<QStringList>("grid");
    QTest::addColumn<int>("score");

    // 12 runs of six (3 + 1 each), 25 uniform blocks (3 each), balance k = 9 (90).
    QTest::newRow("all light 6x6") << QStringList(6, QStringLiteral("......")) << 12 * 4 + 25 * 3 + 90;
    QTest::newRow("checkerboard 6x6") << QStringList{QStringLiteral("#.#.#."), QStringLiteral(".#.#.#"),
        QStringLiteral("#.#.#."), QStringLiteral(".#.#.#"), QStringLiteral("#.#.#."),
        QStringLiteral(".#.#.#")} << 0;
    // 130 runs of 65 (3 + 60 each), 64 x 64 blocks, and k = 9: across both 64-bit words.
    QTest::newRow("all light 65x65") << QStringList(65, QString(65, QLatin1Char('.')))
                                     << 130 * 63 + 64 * 64 * 3 + 90;
    // Five runs of five in the rows (3 each), none in the columns; 12 light blocks below the
    // dark row; 5 dark of 25 gives k = 5.
    QTest::newRow("one dark row 5x5") << QStringList{QStringLiteral("#####"), QStringLiteral("....."),
        QStringLiteral("....."), QStringLiteral("....."), QStringLiteral(".....")}
                                      << 5 * 3 + 12 * 3 + 50;
}

void TestQrCodeEncoder::penaltyScoreTerms()
{
    QFETCH(QStringList, grid);
    QFETCH(int, score);
    const QrModules modules = gridOf(grid);
    QCOMPARE(QrCodeEncoder::internals::penaltyScore(modules), score);
}

void TestQrCodeEncoder::penaltyMatchesPlainCount_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("darkPercent");
    QTest::addColumn<uint>("seed");
    // Long runs and blocks come with lopsided grids; 65 columns cross a 64-bit word.
    for (const int size : {21, 45, 64, 65}) {
        // The seed follows from the row, 2110 for 21 wide at 10%, so a failing grid comes back on
        // the next run. The cast is needed because QTest checks the value's type against the
        // column.
        for (const int dark : {10, 50, 85})
            QTest::addRow("%d wide, %d%% dark", size, dark) << size << dark << uint(size * 100 + dark);
    }
}

void TestQrCodeEncoder::penaltyMatchesPlainCount()
{
    QFETCH(int, size);
    QFETCH(int, darkPercent);
    QFETCH(uint, seed);
    QRandomGenerator random(seed);
    QrModules modules(size, QList<bool>(size));
    for (QList<bool> &row : modules) {
        for (int x = 0; x < size; ++x)
            row[x] = int(random.bounded(100)) < darkPercent;
    }
    QCOMPARE(QrCodeEncoder::internals::penaltyScore(modules), plainPenalty(modules));
}

void TestQrCodeEncoder::paintCentresSymbolWithQuietZone_data()
{
    QTest::addColumn<int>("quiet");
    QTest::addColumn<int>("effectiveQuiet");
    QTest::newRow("zero is one") << 0 << 1;
    QTest::newRow("negative is one") << -3 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
}

// Samples single pixels in an area wider than the symbol. With one quiet module, a module is 400 /
// 23, about 17.4 pixels, and the symbol spans x from 100 to 500.
void TestQrCodeEncoder::paintCentresSymbolWithQuietZone()
{
    QFETCH(int, quiet);
    QFETCH(int, effectiveQuiet);

    // Neither of the symbol's colours, so untouched pixels can be told from painted white.
    const QColor background(QStringLiteral("#808080"));
    QImage image(600, 400, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // A null painter has to be tolerated; this call passes by returning.
    QrCodeEncoder::paint(nullptr, QRectF(0, 0, 600, 400), QString(), quiet);
    QrCodeEncoder::paint(&painter, QRectF(0, 0, 600, 400), QString(), quiet);
    painter.end();

    // 21 modules plus the quiet zone on both sides fill the height and sit centred across.
    const double module = 400.0 / (21 + 2 * effectiveQuiet);
    const double left = (600 - 400) / 2.0;
    QCOMPARE(image.pixelColor(int(left) - 2, 200), background);
    QCOMPARE(image.pixelColor(int(left + 400) + 2, 200), background);
    const int quietX = int(left + effectiveQuiet * module / 2);
    QCOMPARE(image.pixelColor(quietX, 200), QColor(Qt::white));
    QCOMPARE(image.pixelColor(200, int(effectiveQuiet * module / 2)), QColor(Qt::white));
    // The top-left finder's outer ring starts right after the quiet zone.
    const int finder = int(effectiveQuiet * module + module / 2);
    // With one quiet module finder is 26, the middle of the first symbol module on both axes.
    // Adding the whole part of the module width, 17, gives 43, inside the second module.
    QCOMPARE(image.pixelColor(int(left) + finder, finder), QColor(QStringLiteral("#0f172a")));
    // Its light ring one module further in.
    QCOMPARE(image.pixelColor(int(left) + finder + int(module), finder + int(module)), QColor(Qt::white));
}

void TestQrCodeEncoder::renderImageSizes()
{
    const QImage image = QrCodeEncoder::renderImage(QStringLiteral("ORVANTA|ID|ADM-1||2026"), 240, 3);
    QCOMPARE(image.size(), QSize(240, 240));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    // The 22 bytes need version 2, so 25 + 6 modules share 240 pixels and the quiet zone is about
    // 23 pixels wide, with this corner well inside it.
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
    QVERIFY(QrCodeEncoder::renderImage(QStringLiteral("x"), 0, 1).isNull());
}

QTEST_MAIN(TestQrCodeEncoder)
#include "tst_qrcodeencoder.moc"
