#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include "core/documents/Code128Encoder.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;

namespace {

int checkValueOf(const QByteArray &text)
{
    int sum = 104;
    for (int i = 0; i < text.size(); ++i)
        sum += (i + 1) * (static_cast<unsigned char>(text.at(i)) - 32);
    return sum % 103;
}

// Dark runs along the middle row of an image, as (start, width) in pixels.
QList<QPair<int, int>> barsOf(const QImage &image)
{
    QList<QPair<int, int>> bars;
    const int y = image.height() / 2;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool dark = x < image.width() && qGray(image.pixel(x, y)) < 128;
        if (dark && start < 0)
            start = x;
        if (!dark && start >= 0) {
            bars.append({start, x - start});
            start = -1;
        }
    }
    return bars;
}

} // namespace

class TestCode128Encoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encodeValues_data();
    void encodeValues();
    void decodesWithZbar_data();
    void decodesWithZbar();
    void paintSpansRectWithQuietZones_data();
    void paintSpansRectWithQuietZones();

private:
    QTemporaryDir m_dir;
};

void TestCode128Encoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestCode128Encoder::encodeValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("values");

    const QList<int> orvanta = {104, 47, 50, 54, 33, 46, 52, 33, 82, 106};
    QTest::newRow("ABC") << QStringLiteral("ABC") << QList<int>{104, 33, 34, 35, 1, 106};
    QTest::newRow("empty is ORVANTA") << QString() << orvanta;
    QTest::newRow("only unusable is ORVANTA") << QStringLiteral("\u00e9\t\n") << orvanta;
    QTest::newRow("controls and Latin-1 letters dropped")
        << QStringLiteral("A\tB\u00e9C") << QList<int>{104, 33, 34, 35, 1, 106};
    QTest::newRow("beyond Latin-1 is a question mark")
        << QStringLiteral("\u20ac") << QList<int>{104, 31, 32, 106};
    QTest::newRow("lower case and punctuation")
        << QStringLiteral("a ~") << QList<int>{104, 65, 0, 94, 39, 106};
}

void TestCode128Encoder::encodeValues()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, values);
    QCOMPARE(Code128Encoder::encode(text), values);
}

void TestCode128Encoder::decodesWithZbar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("receipt pair") << QStringLiteral("RCT-2026-0001-ADM-2026-0042")
                                  << QByteArrayLiteral("RCT-2026-0001-ADM-2026-0042");
    QTest::newRow("payslip") << QStringLiteral("PAY-2026-11-TSC-0042")
                             << QByteArrayLiteral("PAY-2026-11-TSC-0042");
    QTest::newRow("empty UPI keeps the dash")
        << QStringLiteral("ADM-2026-0001-") << QByteArrayLiteral("ADM-2026-0001-");
    QTest::newRow("accents dropped") << QStringLiteral("Wanjir\u0169 \u00e9 K")
                                     << QByteArrayLiteral("Wanjir?  K");
    QTest::newRow("empty is ORVANTA") << QString() << QByteArrayLiteral("ORVANTA");

    QByteArray printable;
    for (char c = 32; c <= 126; ++c)
        printable.append(c);
    QTest::newRow("every printable character") << QString::fromLatin1(printable) << printable;

    // The printable characters use the patterns of values 0 to 94; the check values 95 to 102
    // are the only other patterns a code set B barcode can carry.
    for (int check = 95; check <= 102; ++check) {
        bool found = false;
        for (char a = 'A'; a <= 'Z' && !found; ++a) {
            for (char b = 33; b <= 126 && !found; ++b) {
                const QByteArray text = QByteArray(1, a) + QByteArray(1, b);
                if (checkValueOf(text) == check) {
                    QTest::addRow("check %d", check) << QString::fromLatin1(text) << text;
                    found = true;
                }
            }
        }
        QVERIFY(found);
    }
}

void TestCode128Encoder::decodesWithZbar()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    ORVANTA_REQUIRE_AVAILABLE(!test::zbarimgPath().isEmpty(), test::zbarMissingMessage());

    const QList<int> values = Code128Encoder::encode(text);
    const int modules = 11 * int(values.size() - 3) + 55;
    QImage image(modules * 3, 90, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    Code128Encoder::paint(&painter, QRectF(0, 0, image.width(), image.height()), text);
    painter.end();

    bool ok = false;
    const QString file = m_dir.filePath(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
        + QStringLiteral(".png"));
    const QByteArray read = test::zbarDecodeImage(image, file, test::Symbology::Code128, &ok);
    QVERIFY2(ok, read.constData());
    QCOMPARE(read, expected);
}

void TestCode128Encoder::paintSpansRectWithQuietZones_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("ordinary") << QSize(88 * 4, 60);
    QTest::newRow("wide and low") << QSize(88 * 9, 12);
}

void TestCode128Encoder::paintSpansRectWithQuietZones()
{
    QFETCH(QSize, size);
    // "ABC" spans 88 modules with its quiet zones; the rect sits inside a larger grey image.
    QImage image(size.width() + 40, size.height() + 40, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    Code128Encoder::paint(nullptr, QRectF(20, 20, size.width(), size.height()), QStringLiteral("ABC"));
    Code128Encoder::paint(&painter, QRectF(20, 20, size.width(), size.height()), QStringLiteral("ABC"));
    painter.end();

    const int module = size.width() / 88;
    QCOMPARE(image.pixelColor(25, 20 + size.height() / 2), QColor(Qt::white));
    QCOMPARE(image.pixelColor(10, 20 + size.height() / 2), QColor(Qt::gray));
    QCOMPARE(image.pixelColor(25, 19), QColor(Qt::gray));
    // Bars fill the rect's whole height.
    QCOMPARE(image.pixelColor(20 + 10 * module, 20), QColor(QStringLiteral("#0f172a")));
    QCOMPARE(image.pixelColor(20 + 10 * module, 19 + size.height()), QColor(QStringLiteral("#0f172a")));

    // Start B 211214, A 111323, B 131123, C 131321, check 1 222122, stop 2331112: the first
    // bar after ten quiet modules is two modules wide, the last ends ten modules before the edge.
    const QList<QPair<int, int>> bars = barsOf(image);
    QCOMPARE(int(bars.size()), 3 + 3 * 3 + 3 + 4);
    QCOMPARE(bars.first().first, 20 + 10 * module);
    QCOMPARE(bars.first().second, 2 * module);
    QCOMPARE(bars.last().first + bars.last().second, 20 + 78 * module);
}

QTEST_MAIN(TestCode128Encoder)
#include "tst_code128encoder.moc"
