#include "core/documents/DocumentOutput.h"

#include "core/documents/DocumentRenderer.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/Prompt.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace orvanta::DocumentOutput {

namespace {

// The PDF writer builds every page in buffers of its own and frees them once
// the page is written. By default glibc hands the freed top of the heap back
// to the system each time and asks for it again on the next page: on a
// document of thousands of pages that churn of page tables took a third of
// the time. Keeping a few megabytes of freed memory in the process ends it.
void keepFreedPageBuffers()
{
#ifdef __GLIBC__
    static const bool tuned = [] {
        // Set by hand, the trim threshold fixes the mapping threshold at its
        // default too, so a page's larger buffers would each be mapped and
        // unmapped again: they come from the heap as well.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_TOP_PAD, 4 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(tuned);
#endif
}

} // namespace

bool writePdf(const QString &path, const PdfSettings &settings, const PagePainter &paint, QString *error)
{
    // A failure of the disk carries its reason ("No space left on device"),
    // so the user knows what to change; a page that could not be drawn has none.
    QSaveFile file(path);
    auto fail = [&](bool diskFailed = true) {
        if (error) {
            *error = settings.failureText.arg(path);
            if (diskFailed)
                *error += QStringLiteral(" (%1)").arg(GeneratedFiles::writeFailureReason(file));
        }
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    keepFreedPageBuffers();
    DocumentRenderer::UndrawableNameScope undrawable;
    bool drawn = false;
    bool ended = false;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(settings.pageSize);
        writer.setPageOrientation(settings.orientation);
        writer.setResolution(settings.resolution);
        writer.setPageMargins(settings.marginsMm, QPageLayout::Millimeter);
        writer.setTitle(settings.title);
        if (!settings.creator.isEmpty())
            writer.setCreator(settings.creator);
        QPainter painter;
        if (!painter.begin(&writer))
            return fail(false);
        const DocumentRenderer::CrestScope crest;
        const DocumentRenderer::MeasureScope measure;
        drawn = paint(painter, writer, QRect(0, 0, writer.width(), writer.height()));
        // The PDF's last objects are written when the painter ends.
        ended = painter.end();
    }
    if (!drawn || !ended) {
        fail(!ended);
        file.cancelWriting();
        return false;
    }
    // A name that would print as boxes is named instead, and the file is not written.
    if (!undrawable.names().isEmpty()) {
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("%1 was not written.\n%2").arg(path, undrawable.message());
        return false;
    }
    return file.commit() || fail();
}

int pageCount(qsizetype count, int perPage, int minimumPages)
{
    const qsizetype per = perPage < 1 ? 1 : perPage;
    const qsizetype needed = count > 0 ? (count + per - 1) / per : 0;
    return int(std::max<qsizetype>(needed, minimumPages));
}

namespace {

// The progress of the innermost ProgressScope; empty while none lives.
ProgressScope::Progress &currentProgress()
{
    static ProgressScope::Progress progress;
    return progress;
}

} // namespace

ProgressScope::ProgressScope(Progress progress)
    : m_previous(std::move(currentProgress()))
{
    currentProgress() = std::move(progress);
}

ProgressScope::~ProgressScope()
{
    currentProgress() = std::move(m_previous);
}

PagePainter pages(int count, const PageIndexPainter &paintPage)
{
    return [count, paintPage](QPainter &painter, QPagedPaintDevice &device, const QRect &page) {
        const QRectF target(page);
        for (int index = 0; index < count; ++index) {
            if (index > 0 && !device.newPage())
                return false;
            paintPage(&painter, target, index, count);
            const ProgressScope::Progress &progress = currentProgress();
            if (progress && !progress(index + 1, count))
                return false;
        }
        return true;
    };
}

PagePainter singlePage(const std::function<void(QPainter *painter, const QRectF &page)> &paint)
{
    return pages(1, [paint](QPainter *painter, const QRectF &page, int, int) { paint(painter, page); });
}

bool showPrintPreview(QWidget *parent, const QString &title, QPageLayout::Orientation orientation,
    const QSize &size, const PagePainter &paint)
{
    // Every name is checked before anything is shown or printed: the pages are drawn once into a
    // PDF kept in memory at a low resolution, and a name no font here can draw is named instead.
    {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QPdfWriter check(&sink);
        check.setPageSize(QPageSize(QPageSize::A4));
        check.setPageOrientation(orientation);
        check.setResolution(72);
        DocumentRenderer::UndrawableNameScope undrawable;
        QPainter painter;
        if (painter.begin(&check)) {
            const DocumentRenderer::CrestScope crest;
            const DocumentRenderer::MeasureScope measure;
            // Abandoned (a progress box's Cancel): nothing is shown.
            const bool drawn = paint(painter, check, QRect(0, 0, check.width(), check.height()));
            painter.end();
            if (!drawn)
                return false;
        }
        if (!undrawable.names().isEmpty()) {
            Prompt::warning(parent, QStringLiteral("Names Cannot Be Printed"), undrawable.message());
            return false;
        }
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    return Prompt::printPreview(parent, title, &printer, size, [&paint](QPrinter *target) {
        QPainter painter(target);
        if (!painter.isActive())
            return;
        const QRect area = target->pageLayout().paintRectPixels(target->resolution());
        const DocumentRenderer::CrestScope crest;
        const DocumentRenderer::MeasureScope measure;
        paint(painter, *target, QRect(QPoint(0, 0), area.size()));
    });
}

} // namespace orvanta::DocumentOutput
