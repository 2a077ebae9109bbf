// A QR code shown in a label squeezed by a small window is drawn whole,
// scaled down, never cropped.
#include "core/ui/QrLabel.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

using namespace orvanta;

class TestQrLabel : public QObject
{
    Q_OBJECT

private slots:
    void theCodeIsDrawnWholeAtAnySize_data();
    void theCodeIsDrawnWholeAtAnySize();
};

void TestQrLabel::theCodeIsDrawnWholeAtAnySize_data()
{
    QTest::addColumn<QSize>("label");
    QTest::addColumn<int>("side"); // of the code as drawn
    // At 1024 x 600 the portal's 180 x 180 code was given 180 x 102 and cut.
    QTest::newRow("squeezed in height") << QSize(180, 102) << 102;
    QTest::newRow("squeezed in width") << QSize(90, 200) << 90;
    QTest::newRow("room to spare: never blown up") << QSize(400, 300) << 180;
    QTest::newRow("its own size") << QSize(180, 180) << 180;
}

void TestQrLabel::theCodeIsDrawnWholeAtAnySize()
{
    QFETCH(QSize, label);
    QFETCH(int, side);
    // A code's finder pattern stands in its corners: a dark frame here.
    QImage code(180, 180, QImage::Format_RGB32);
    code.fill(Qt::white);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 180; ++x) {
            if (x < 6 || y < 6 || x >= 174 || y >= 174)
                code.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    QrLabel qr;
    qr.setPixmap(QPixmap::fromImage(code));
    qr.resize(label);
    const QRect drawn = qr.codeRect();
    QCOMPARE(drawn.width(), side);
    QCOMPARE(drawn.height(), side);
    QVERIFY(qr.contentsRect().contains(drawn));
    // The whole frame shows: every corner of the drawn code is dark.
    const QImage shown = qr.grab().toImage();
    for (const QPoint &corner :
        {drawn.topLeft(), drawn.topRight(), drawn.bottomLeft(), drawn.bottomRight()}) {
        const QPoint at = corner * qr.devicePixelRatioF();
        QVERIFY2(qGray(shown.pixel(at)) < 64, qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }
    QCOMPARE(qr.minimumSizeHint(), QSize(QrLabel::kSmallestSide, QrLabel::kSmallestSide));
}

QTEST_MAIN(TestQrLabel)
#include "tst_qrlabel.moc"
