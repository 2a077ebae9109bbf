#pragma once

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace orvanta {

// Draws a document's pages with the painter on the device: page is the
// rectangle to fill, with its top-left corner at the painter's origin, in the
// device's pixels. Before every page but the first it calls device.newPage().
// Returns false to abandon the output (a PDF is then not written).
using PagePainter = std::function<bool(QPainter &painter, QPagedPaintDevice &device, const QRect &page)>;

// Draws page `index` (from 0) of `count` into the page rectangle.
using PageIndexPainter = std::function<void(QPainter *painter, const QRectF &page, int index, int count)>;

// What a PDF carries besides its pages.
struct PdfSettings
{
    QString title;
    QString creator; // empty: not set
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    // Most documents are A4 sheets at 1200 dpi without margins; a receipt
    // roll sets its own page. With margins the page handed to the painter is
    // the area inside them.
    QPageSize pageSize = QPageSize(QPageSize::A4);
    int resolution = 1200;
    QMarginsF marginsMm;
    // The error when the file cannot be written; %1 is the path.
    QString failureText = QStringLiteral("Unable to create PDF file: %1");
};

// The two outputs every document has besides the screen: an A4 vector PDF
// and the print preview from which the user prints.
namespace DocumentOutput {

// Writes a PDF of the settings' page (an A4 sheet at 1200 dpi without
// margins unless they say otherwise).
// The file is written beside the target and renamed into place only when
// every page was painted and written, so a failed or abandoned write leaves
// a file already at the path as it was. False with the error text otherwise.
// A document that would print a name as boxes (a letter no document face
// has: DocumentRenderer::UndrawableNameScope) is not written; the error names
// the name and its letters.
bool writePdf(
    const QString &path, const PdfSettings &settings, const PagePainter &paint, QString *error = nullptr);

// Runs the modal print preview on a high-resolution A4 printer; the page is
// the printable area inside the printer's margins. True when the user printed.
// The pages are drawn once beforehand to check the names: a name that would
// print as boxes is named in a warning and no preview opens.
bool showPrintPreview(QWidget *parent, const QString &title, QPageLayout::Orientation orientation,
    const QSize &size, const PagePainter &paint);

// While one lives, every page drawn through pages() (and so through pagesOf and singlePage)
// reports to `progress` once it is drawn, with the pages done and the pages in all; an answer of
// false abandons the output, so a PDF is not written. A long run shows its progress this way
// without the documents knowing of it. Scopes nest: the innermost one hears the pages.
class ProgressScope
{
public:
    using Progress = std::function<bool(int done, int total)>;
    explicit ProgressScope(Progress progress);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    Progress m_previous;
};

// How many pages `count` items take at `perPage` a page (per page at least 1),
// and never fewer than `minimumPages`: a list that prints even when empty asks
// for one.
int pageCount(qsizetype count, int perPage, int minimumPages = 0);

// The pages 0 .. count - 1, each drawn by paintPage into the whole page
// rectangle, with a new page on the device before every page but the first.
PagePainter pages(int count, const PageIndexPainter &paintPage);

// One page drawn by paint into the whole page rectangle.
PagePainter singlePage(const std::function<void(QPainter *painter, const QRectF &page)> &paint);

// A list cut into pages of `perPage` items in list order, the last page
// holding the rest: paintPage gets each page's own items, the page number
// (from 1) and the number of pages. The items are referred to, not copied:
// the painter is used within the call that made it.
template <typename Item, typename PaintItems>
PagePainter pagesOf(const QList<Item> &items, int perPage, PaintItems paintPage, int minimumPages = 0)
{
    const int per = perPage < 1 ? 1 : perPage;
    return pages(pageCount(items.size(), per, minimumPages),
        [&items, per, paintPage](QPainter *painter, const QRectF &page, int index, int count) {
            paintPage(painter, page, items.mid(qsizetype(index) * per, per), index + 1, count);
        });
}

} // namespace DocumentOutput

} // namespace orvanta
