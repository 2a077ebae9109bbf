#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"
#include "core/ui/Prompt.h"

#include "support/DocumentTools.h"
#include "support/PromptScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <unistd.h>

using namespace orvanta;

namespace {

const QByteArray kExisting = QByteArrayLiteral("the receipt written yesterday");

// Pages with their number written on them and a QR box on the first.
PagePainter numberedPages(int count, bool complete = true)
{
    return [count, complete](QPainter &painter, QPagedPaintDevice &device, const QRect &page) {
        for (int n = 1; n <= count; ++n) {
            if (n > 1)
                device.newPage();
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
            painter.drawText(page, Qt::AlignCenter, QStringLiteral("Sample page %1").arg(n));
            if (n == 1)
                DocumentRenderer::drawQrBox(&painter,
                    QRectF(page.width() * 0.1, page.height() * 0.05, page.width() * 0.3, page.width() * 0.3),
                    QStringLiteral("ORV-0042"));
        }
        return complete;
    };
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDocumentOutput : public QObject
{
    Q_OBJECT

private slots:
    void writtenPdfCarriesPagesSizeAndText_data();
    void writtenPdfCarriesPagesSizeAndText();
    void pagesReadBackAsImageAndSymbols();
    void failedWriteLeavesExistingFile_data();
    void failedWriteLeavesExistingFile();
    void previewShowsNoWindowAndPrintsThePages();
    void progressHearsEveryPageAndMayAbandon();

private:
    QTemporaryDir m_dir;
};

void TestDocumentOutput::writtenPdfCarriesPagesSizeAndText_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QString>("creator");
    QTest::addColumn<bool>("existing");
    QTest::newRow("one portrait page with creator") << 1 << false << "Lindaru Orvanta" << false;
    QTest::newRow("three landscape pages") << 3 << true << "" << false;
    QTest::newRow("replaces an older file") << 2 << false << "" << true;
}

void TestDocumentOutput::writtenPdfCarriesPagesSizeAndText()
{
    QFETCH(int, pages);
    QFETCH(bool, landscape);
    QFETCH(QString, creator);
    QFETCH(bool, existing);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kExisting);
    }
    PdfSettings settings;
    settings.title = QStringLiteral("Official Fee Receipt - RCP-0001");
    settings.creator = creator;
    settings.orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    QString error = QStringLiteral("untouched");
    QVERIFY(DocumentOutput::writePdf(path, settings, numberedPages(pages), &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    const test::PdfInfo info = test::pdfInfo(path);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, pages);
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    QCOMPARE(info.pageSize.width() > info.pageSize.height(), landscape);
    QCOMPARE(info.title, settings.title);
    if (!creator.isEmpty())
        QCOMPARE(info.creator, creator);
    const QString text = test::pdfText(path, &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    for (int n = 1; n <= pages; ++n)
        QVERIFY(text.contains(QStringLiteral("Sample page %1").arg(n)));
    // No temporary file stays beside the document.
    QCOMPARE(
        QDir(m_dir.path()).entryList({QStringLiteral("%1.pdf*").arg(QTest::currentDataTag())}, QDir::Files),
        QStringList{QFileInfo(path).fileName()});
}

void TestDocumentOutput::pagesReadBackAsImageAndSymbols()
{
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    const QString path = m_dir.filePath(QStringLiteral("symbols.pdf"));
    QVERIFY(DocumentOutput::writePdf(path, PdfSettings(), numberedPages(2)));
    QString error;
    const QImage page = test::pdfPageImage(path, 1, 100, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    // A4 at 100 dpi, give or take the rounding of the last pixel.
    QVERIFY(qAbs(page.width() - 827) <= 1 && qAbs(page.height() - 1169) <= 1);
    bool ok = false;
    const QList<test::DecodedSymbol> symbols
        = test::decodeSymbols(page, m_dir.filePath(QStringLiteral("page1.png")), {}, &ok);
    QVERIFY(ok);
    QCOMPARE(symbols.size(), 1);
    QCOMPARE(symbols.first().type, QStringLiteral("QR-Code"));
    QCOMPARE(symbols.first().data, QByteArrayLiteral("ORV-0042"));
    // The second page has no symbol.
    const QImage second = test::pdfPageImage(path, 2, 100, &error);
    QVERIFY2(!second.isNull(), qPrintable(error));
    QVERIFY(test::decodeSymbols(second, m_dir.filePath(QStringLiteral("page2.png")), {}, &ok).isEmpty());
    QVERIFY(ok);
}

void TestDocumentOutput::failedWriteLeavesExistingFile_data()
{
    QTest::addColumn<QString>("target"); // relative to the test folder, or absolute
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("complete"); // the painter finishes every page
    QTest::addColumn<bool>("readOnlyFolder");
    // What the disk said, in the words of the machine's language; 0 when
    // the painter gave up.
    QTest::addColumn<int>("reason");
    QTest::newRow("abandoned by the painter") << "abandoned/receipt.pdf" << true << false << false << 0;
    QTest::newRow("folder missing") << "missing/receipt.pdf" << false << true << false << ENOENT;
    QTest::newRow("folder is a file") << "plain/receipt.pdf" << false << true << false << ENOTDIR;
    QTest::newRow("folder cannot be written") << "/proc/receipt.pdf" << false << true << false << ENOENT;
    QTest::newRow("read-only folder") << "locked/receipt.pdf" << true << true << true << EACCES;
}

void TestDocumentOutput::failedWriteLeavesExistingFile()
{
    QFETCH(QString, target);
    QFETCH(bool, existing);
    QFETCH(bool, complete);
    QFETCH(bool, readOnlyFolder);
    QFETCH(int, reason);
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString path = QDir::isAbsolutePath(target) ? target : m_dir.filePath(target);
    const QString folder = QFileInfo(path).path();
    if (target.startsWith(QLatin1String("plain/"))) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!target.startsWith(QLatin1String("missing/")) && !QDir::isAbsolutePath(target)) {
        QVERIFY(QDir().mkpath(folder));
    }
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kExisting);
    }
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QString error;
    const bool written = DocumentOutput::writePdf(path, PdfSettings(), numberedPages(2, complete), &error);
    if (readOnlyFolder)
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!written);
    const QString said = reason == 0 ? QString() : QStringLiteral(" (%1)").arg(qt_error_string(reason));
    QCOMPARE(error, QStringLiteral("Unable to create PDF file: %1").arg(path) + said);
    QCOMPARE(QFile::exists(path), existing);
    if (existing) {
        QCOMPARE(contentOf(path), kExisting);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("receipt.pdf")});
    }
}

void TestDocumentOutput::progressHearsEveryPageAndMayAbandon()
{
    const auto blank = [](QPainter *, const QRectF &, int, int) {};
    QList<QPair<int, int>> heard;
    const QString whole = m_dir.filePath(QStringLiteral("progress/whole.pdf"));
    QVERIFY(QDir().mkpath(QFileInfo(whole).path()));
    {
        const DocumentOutput::ProgressScope scope([&heard](int done, int total) {
            heard.append({done, total});
            return true;
        });
        QVERIFY(DocumentOutput::writePdf(whole, PdfSettings(), DocumentOutput::pages(3, blank)));
    }
    QCOMPARE(heard, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // An abandoned run writes no file; an outer scope is back in charge after an inner one.
    heard.clear();
    const QString abandoned = m_dir.filePath(QStringLiteral("progress/abandoned.pdf"));
    {
        const DocumentOutput::ProgressScope outer([&heard](int done, int total) {
            heard.append({done, total});
            return true;
        });
        {
            const DocumentOutput::ProgressScope inner([](int done, int) { return done < 2; });
            QVERIFY(!DocumentOutput::writePdf(abandoned, PdfSettings(), DocumentOutput::pages(5, blank)));
        }
        QVERIFY(heard.isEmpty());
        QVERIFY(DocumentOutput::writePdf(whole, PdfSettings(), DocumentOutput::pages(1, blank)));
    }
    QCOMPARE(heard, (QList<QPair<int, int>>{{1, 1}}));
    QVERIFY(!QFile::exists(abandoned));
    // Without a scope nothing is heard.
    heard.clear();
    QVERIFY(DocumentOutput::writePdf(whole, PdfSettings(), DocumentOutput::pages(2, blank)));
    QVERIFY(heard.isEmpty());
}

void TestDocumentOutput::previewShowsNoWindowAndPrintsThePages()
{
    test::PromptScript script;
    script.accept().cancel();
    QWidget parent;
    QVERIFY(DocumentOutput::showPrintPreview(&parent, QStringLiteral("Print Preview — Payment Voucher PV-7"),
        QPageLayout::Landscape, QSize(900, 740), numberedPages(2)));
    QVERIFY(!DocumentOutput::showPrintPreview(
        &parent, QStringLiteral("Closed"), QPageLayout::Portrait, QSize(900, 740), numberedPages(1)));
    QCOMPARE(script.count(), 2);
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(script.requests().at(0).kind, PromptKind::PrintPreview);
    QCOMPARE(script.requests().at(0).parent, &parent);
    QCOMPARE(script.requests().at(0).title, QStringLiteral("Print Preview — Payment Voucher PV-7"));
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());

    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QCOMPARE(script.previewFiles().size(), 2);
    const test::PdfInfo info = test::pdfInfo(script.previewFiles().first());
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 2);
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    const QString text = test::pdfText(script.previewFiles().first());
    QVERIFY(text.contains(QStringLiteral("Sample page 1")) && text.contains(QStringLiteral("Sample page 2")));
}

QTEST_MAIN(TestDocumentOutput)
#include "tst_documentoutput.moc"
