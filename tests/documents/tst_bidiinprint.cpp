#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "support/DocumentTools.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;

namespace {

// A learner's name with every kind of direction control in it: an override
// that would print "evil" as "live", an isolate, and the three marks.
const QString kSteeredName = QStringLiteral("\u202Eevil\u202C Kamau \u2066Otieno\u2069\u200E\u200F\u061C "
                                            "\u202A\u202B\u202Djr\u202C\u2067\u2068\u2069");
const QString kPrintedName = QStringLiteral("evil Kamau Otieno jr");

QString printedPdfText(const std::function<void(QPdfWriter *)> &print)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    {
        QPdfWriter writer(path);
        print(&writer);
    }
    QString error;
    const QString text = test::pdfText(path, &error).simplified();
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return text;
}

} // namespace

// A name typed with a direction override printed reversed on the summons
// letter ("evil" as "live"); every path a printed value takes leaves the
// controls out.
class TestBidiInPrint : public QObject
{
    Q_OBJECT

private slots:
    void directionControlsInAValueAreNotPrinted_data();
    void directionControlsInAValueAreNotPrinted();
};

void TestBidiInPrint::directionControlsInAValueAreNotPrinted_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("pdf");
    QTest::newRow("letter printed from HTML") << "html" << true;
    QTest::newRow("painted document text") << "painted" << true;
    QTest::newRow("LaTeX value") << "latex" << false;
    QTest::newRow("LaTeX value inside a command") << "latex line" << false;
    QTest::newRow("receipt text") << "receipt" << false;
}

void TestBidiInPrint::directionControlsInAValueAreNotPrinted()
{
    QFETCH(QString, renderer);
    QFETCH(bool, pdf);
    if (pdf)
        ORVANTA_REQUIRE_TOOL("pdftotext");
    QString printed;
    if (renderer == QLatin1String("html")) {
        printed = printedPdfText([](QPdfWriter *writer) {
            DocumentRenderer::printRichText(
                QStringLiteral("<p><b>Learner Name:</b> %1</p>").arg(kSteeredName.toHtmlEscaped()), writer);
        });
        QVERIFY2(printed.contains(QStringLiteral("Learner Name: ") + kPrintedName), qPrintable(printed));
    } else if (renderer == QLatin1String("painted")) {
        printed = printedPdfText([](QPdfWriter *writer) {
            QPainter painter(writer);
            painter.setWindow(0, 0, 1000, 1414);
            DocumentRenderer::drawFittedText(
                &painter, QRectF(50, 50, 900, 40), Qt::AlignLeft, kSteeredName, 20, 8, false, false, false);
        });
        QVERIFY2(printed.contains(kPrintedName), qPrintable(printed));
    } else if (renderer == QLatin1String("latex")) {
        printed = DocumentRenderer::latexEscape(kSteeredName);
        QCOMPARE(printed, kPrintedName);
    } else if (renderer == QLatin1String("latex line")) {
        printed = DocumentRenderer::latexEscapeLine(kSteeredName);
        QCOMPARE(printed, kPrintedName);
    } else {
        printed = withoutControlCharacters(kSteeredName);
        QCOMPARE(printed, kPrintedName);
    }
    QVERIFY2(!printed.contains(QLatin1String("live")), qPrintable(printed));
}

QTEST_MAIN(TestBidiInPrint)
#include "tst_bidiinprint.moc"
