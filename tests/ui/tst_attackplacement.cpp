// An attack on where boxes open and how the portal's code is drawn, on a
// desk of two screens (a 1024 x 600 one and a 1366 x 768 one beside it): a
// box of a window on the second screen, of a window larger than its screen,
// of a minimised window, and a box taller than the screen; the portal's code
// squeezed by a small window, at twice the pixels (a scale factor of 2), and
// for the longest address the portal can have, read back by a QR reader.
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/lan/SchoolLanServer.h"
#include "core/ui/Prompt.h"
#include "core/ui/QrLabel.h"
#include "support/DocumentTools.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;

namespace {

const QRect kLeftScreen(0, 0, 1024, 600);
const QRect kRightScreen(1024, 0, 1366, 768);

QString shown(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QScreen *screenAt(const QRect &geometry)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry() == geometry)
            return screen;
    }
    return nullptr;
}

} // namespace

class TestAttackPlacement : public QObject
{
    Q_OBJECT

public:
    // The desk's two screens, before the application starts.
    static void initMain()
    {
        const QString file = QDir::temp().filePath(
            QStringLiteral("orvanta-two-screens-%1.json").arg(QCoreApplication::applicationPid()));
        QFile config(file);
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            config.write(
                R"({"screens":[)"
                R"({"name":"Left","x":0,"y":0,"width":1024,"height":600,"logicalDpi":96,"dpr":1},)"
                R"({"name":"Right","x":1024,"y":0,"width":1366,"height":768,"logicalDpi":96,"dpr":1}]})");
        }
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(file));
    }

private slots:
    void theDeskHasTwoScreens();
    void boxesOpenWholeOnTheScreenOfTheirWindow_data();
    void boxesOpenWholeOnTheScreenOfTheirWindow();
    void thePortalCodeReadsBackWhereverItIsDrawn_data();
    void thePortalCodeReadsBackWhereverItIsDrawn();
    void theHardwarePagesCodeReadsBackInASmallWindow_data();
    void theHardwarePagesCodeReadsBackInASmallWindow();
};

void TestAttackPlacement::theDeskHasTwoScreens()
{
    QVERIFY2(screenAt(kLeftScreen) && screenAt(kRightScreen),
        "the offscreen platform did not take the two screens this test stands on");
}

void TestAttackPlacement::boxesOpenWholeOnTheScreenOfTheirWindow_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<QSize>("box");    // the least size the box's contents need; empty: a question
    QTest::addColumn<QRect>("screen"); // the one the box opens on
    QTest::newRow("window on the second screen")
        << QRect(1300, 120, 800, 500) << false << QSize() << kRightScreen;
    QTest::newRow("window across both, mostly on the second")
        << QRect(900, 100, 900, 500) << false << QSize() << kRightScreen;
    QTest::newRow("window larger than its screen")
        << QRect(0, 0, 1600, 1000) << false << QSize() << kLeftScreen;
    QTest::newRow("window minimised on the second screen")
        << QRect(1300, 120, 800, 500) << true << QSize() << kRightScreen;
    // A dialog whose contents ask for more than the screen holds: placed
    // from a size bounded by the screen, but left at its own size, it ran
    // off the screen's foot, its buttons out of reach.
    QTest::newRow("box taller than its screen")
        << QRect(100, 50, 800, 500) << false << QSize(500, 900) << kLeftScreen;
    QTest::newRow("box wider than its screen, window on the second")
        << QRect(1300, 120, 800, 500) << false << QSize(1500, 300) << kRightScreen;
}

void TestAttackPlacement::boxesOpenWholeOnTheScreenOfTheirWindow()
{
    QFETCH(QRect, window);
    QFETCH(bool, minimised);
    QFETCH(QSize, box);
    QFETCH(QRect, screen);
    QWidget owner;
    owner.setGeometry(window);
    if (minimised)
        owner.showMinimized();
    else
        owner.show();
    QVERIFY(QTest::qWaitFor([&] { return owner.isVisible(); }));
    QTest::qWait(20);

    std::unique_ptr<QDialog> dialog;
    if (box.isEmpty()) {
        dialog = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Discard Entries?"),
            QStringLiteral("Discard what was typed into this form?"), QMessageBox::Yes | QMessageBox::No,
            &owner);
    } else {
        dialog = std::make_unique<QDialog>(&owner);
        auto *layout = new QVBoxLayout(dialog.get());
        auto *contents = new QLabel(QStringLiteral("A form"), dialog.get());
        // What the form can do with (a scrolled list, a long table); the
        // dialog was sized for more.
        contents->setMinimumSize(QSize(120, 80));
        layout->addWidget(contents);
        dialog->resize(box);
    }
    Prompt::placeOnItsWindow(dialog.get());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect placed = dialog->frameGeometry();
    QScreen *on = screenAt(screen);
    QVERIFY(on);
    const QRect room = on->availableGeometry();
    QVERIFY2(room.contains(placed), qPrintable(shown(placed) + QStringLiteral(" outside ") + shown(room)));
    dialog->close();
}

void TestAttackPlacement::thePortalCodeReadsBackWhereverItIsDrawn_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QSize>("label");
    QTest::addColumn<qreal>("scale"); // device pixels to a point
    // The longest address the portal gives (it is always IPv4).
    const QString longest = QStringLiteral("http://255.255.255.255:65535/");
    const QString usual = QStringLiteral("http://192.168.1.10:8080/");
    for (const QString &address : {usual, longest}) {
        const QString which
            = address == longest ? QStringLiteral("longest address") : QStringLiteral("usual");
        QTest::newRow(qPrintable(which + QStringLiteral(", as made"))) << address << QSize(190, 190) << 1.0;
        // The page at 1024 x 600 gave the code 180 x 102.
        QTest::newRow(qPrintable(which + QStringLiteral(", at 1024 x 600")))
            << address << QSize(180, 102) << 1.0;
        QTest::newRow(qPrintable(which + QStringLiteral(", the smallest side")))
            << address << QSize(QrLabel::kSmallestSide, QrLabel::kSmallestSide) << 1.0;
        QTest::newRow(qPrintable(which + QStringLiteral(", the smallest side at scale 2")))
            << address << QSize(QrLabel::kSmallestSide, QrLabel::kSmallestSide) << 2.0;
        QTest::newRow(qPrintable(which + QStringLiteral(", at 1024 x 600 at scale 2")))
            << address << QSize(180, 102) << 2.0;
    }
}

void TestAttackPlacement::thePortalCodeReadsBackWhereverItIsDrawn()
{
    QFETCH(QString, address);
    QFETCH(QSize, label);
    QFETCH(qreal, scale);
    if (test::zbarimgPath().isEmpty())
        QSKIP(qPrintable(test::zbarMissingMessage()));
    // As the hardware page makes it.
    const QImage made = QrCodeEncoder::renderImage(address, 190, 3);
    QVERIFY(!made.isNull());
    QrLabel qr;
    qr.setPixmap(QPixmap::fromImage(made));
    qr.resize(label);
    // Drawn as a screen of that scale draws it.
    QImage screen(label * scale, QImage::Format_RGB32);
    screen.setDevicePixelRatio(scale);
    screen.fill(Qt::white);
    qr.render(&screen);
    const QRect drawn = qr.codeRect();
    QVERIFY(
        drawn.width() >= QrLabel::kSmallestSide || drawn.width() == std::min(label.width(), label.height()));
    // Each module at least two device pixels: a reader a metre off still
    // tells them apart.
    const int modules = int(QrCodeEncoder::encode(address).size()) + 2 * 3;
    const qreal modulePixels = drawn.width() * scale / modules;
    QVERIFY2(modulePixels >= 2.0, qPrintable(QString::number(modulePixels)));
    // Read back, whole.
    QTemporaryDir dir;
    bool ok = false;
    const QByteArray read = test::zbarDecodeImage(
        screen, dir.filePath(QStringLiteral("code.png")), test::Symbology::QrCode, &ok);
    QVERIFY2(ok, qPrintable(QStringLiteral("no code read at %1 px a module").arg(modulePixels)));
    QCOMPARE(QString::fromUtf8(read), address);
}

void TestAttackPlacement::theHardwarePagesCodeReadsBackInASmallWindow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("1024 x 600") << QSize(1024, 600);
    QTest::newRow("640 x 480") << QSize(640, 480);
    QTest::newRow("1366 x 768") << QSize(1366, 768);
}

// The page as a window of that size lays it out: the code it shows is read
// back whole.
void TestAttackPlacement::theHardwarePagesCodeReadsBackInASmallWindow()
{
    QFETCH(QSize, window);
    if (test::zbarimgPath().isEmpty())
        QSKIP(qPrintable(test::zbarMissingMessage()));
    test::TestEnvironment env;
    env.freshDatabase();
    test::PromptScript prompts;
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setPrinterQueueSource([] { return QList<PrinterQueueFacts>(); });
    discovery->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    discovery->setUsbDeviceFolder(env.path(QStringLiteral("usb")));
    discovery->forgetAnswers();
    // Any scan stays on a loopback host nobody listens on.
    discovery->setLanHosts({QStringLiteral("127.0.9.41")});
    {
        HardwareBiometricsPage page;
        page.showEnrollmentTab();
        page.resize(window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(50);
        auto *qr = page.findChild<QrLabel *>(QStringLiteral("portalQrLabel"));
        QVERIFY(qr);
        QVERIFY2(qr->isVisible(), "the code is not shown");
        const QRect drawn = qr->codeRect();
        const QString address = SchoolLanServer::instance()->portalUrl();
        const int modules = int(QrCodeEncoder::encode(address).size()) + 2 * 3;
        QVERIFY2(drawn.width() >= 2 * modules,
            qPrintable(QStringLiteral("%1 px for %2 modules").arg(drawn.width()).arg(modules)));
        QTemporaryDir dir;
        bool ok = false;
        const QByteArray read = test::zbarDecodeImage(
            qr->grab().toImage(), dir.filePath(QStringLiteral("page.png")), test::Symbology::QrCode, &ok);
        QVERIFY2(ok, qPrintable(shown(drawn)));
        QCOMPARE(QString::fromUtf8(read), address);
        page.close();
    }
    discovery->endScanAtExit();
    discovery->setLanHosts({});
    BiometricDeviceManager::instance()->stopDemoTerminal();
    QCOMPARE(prompts.unexpected(), 0);
}

QTEST_MAIN(TestAttackPlacement)
#include "tst_attackplacement.moc"
