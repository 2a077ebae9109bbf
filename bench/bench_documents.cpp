// The document kit's symbols: encoding and painting one QR Code of the largest version the
// program makes (target: under 1 ms for both together), and a Code 128 barcode.
#include "core/documents/Code128Encoder.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrCodeEncoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// 287 bytes: the longest text, version 12 (65 x 65 modules).
QString longestPayload()
{
    QString text;
    while (text.size() < 287)
        text += QStringLiteral("ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|15000.00|");
    return text.left(287);
}

} // namespace

static void BM_QrEncodeVersion12(benchmark::State &state)
{
    const QString text = longestPayload();
    for (auto _ : state)
        benchmark::DoNotOptimize(QrCodeEncoder::encode(text));
}
BENCHMARK(BM_QrEncodeVersion12)->Unit(benchmark::kMicrosecond);

// What a document does per QR: encode and paint into an antialiased page, as the QR box does.
static void BM_QrEncodeAndPaintVersion12(benchmark::State &state)
{
    const QString text = longestPayload();
    QImage image(int(state.range(0)), int(state.range(0)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    for (auto _ : state) {
        QrCodeEncoder::paint(&painter, QRectF(0, 0, image.width(), image.height()), text, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QrEncodeAndPaintVersion12)->Arg(300)->Unit(benchmark::kMicrosecond);

static void BM_QrBoxOnPage(benchmark::State &state)
{
    const QString text = longestPayload();
    QImage image(1240, 1754, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (auto _ : state) {
        DocumentRenderer::PageScope page(
            &painter, QRectF(0, 0, image.width(), image.height()), DocumentRenderer::kA4PortraitPage);
        DocumentRenderer::drawQrBox(&painter, QRectF(814, 1242, 114, 114), text);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QrBoxOnPage)->Unit(benchmark::kMicrosecond);

// The same box on a 1200 dpi PDF page, where most documents go.
static void BM_QrBoxOnPdfPage(benchmark::State &state)
{
    const QString text = longestPayload();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter(&writer);
    const QRectF target(0, 0, writer.width(), writer.height());
    for (auto _ : state) {
        {
            DocumentRenderer::PageScope page(&painter, target, DocumentRenderer::kA4PortraitPage);
            DocumentRenderer::drawQrBox(&painter, QRectF(814, 1242, 114, 114), text);
        }
        // A page per symbol, so the page stream does not grow through the run; writing the
        // finished page out is not the symbol's cost.
        state.PauseTiming();
        writer.newPage();
        buffer.seek(0);
        state.ResumeTiming();
    }
    painter.end();
}
BENCHMARK(BM_QrBoxOnPdfPage)->Unit(benchmark::kMicrosecond);

static void BM_Code128EncodeAndPaint(benchmark::State &state)
{
    QImage image(800, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString text = QStringLiteral("RCT-2026-0001-ADM-2026-0042");
    for (auto _ : state) {
        Code128Encoder::paint(&painter, QRectF(0, 0, 800, 120), text);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Code128EncodeAndPaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
