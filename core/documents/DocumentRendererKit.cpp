// The drawing kit every document painter shares: fonts, fitted text, LaTeX escaping, and the
// QR, barcode, crest and seal boxes.
#include "core/documents/DocumentRenderer.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/Code128Encoder.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/platform/Clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>

namespace orvanta {

namespace {

const QString kDefaultPrimaryColour = QStringLiteral("#1e3a8a");
const QString kDefaultAccentColour = QStringLiteral("#d97706");

int clampSize(double value, int lo, int hi)
{
    return std::max(lo, std::min(int(value), hi));
}

QColor settingColour(const QString &key, const QString &fallback)
{
    const QColor colour(DatabaseManager::instance().setting(key, fallback));
    return colour.isValid() ? colour : QColor(fallback);
}

// Draws one character of a curved seal text: the frame is turned about the seal's centre by the
// angle (clockwise positive) and the character centred in the box (-0.12 R, boxTop, 0.24 R,
// 0.24 R) of the turned frame, so it stands upright along its radius.
void drawRotatedCharacter(
    QPainter *painter, const QPointF &centre, double angle, double boxTop, double sealRadius, QChar character)
{
    painter->save();
    painter->translate(centre);
    painter->rotate(angle);
    painter->drawText(QRectF(-0.12 * sealRadius, boxTop, 0.24 * sealRadius, 0.24 * sealRadius),
        Qt::AlignCenter, QString(character));
    painter->restore();
}

// The school's logo scaled to a size. A batch of documents draws the same crest on every page, so
// the file is read once and each size scaled once, for as long as the file stays the same (its
// path, size and modification time); handing out the same image also lets a PDF embed it once.
QImage scaledLogo(const QString &path, const QSize &size)
{
    struct LogoCache
    {
        QString path;
        QDateTime modified;
        qint64 bytes = -1;
        QImage original;
        QHash<QPair<int, int>, QImage> scaled;
    };
    static LogoCache cache;

    const QFileInfo file(path);
    if (!file.isFile())
        return {};
    if (cache.path != path || cache.modified != file.lastModified() || cache.bytes != file.size()) {
        cache.path = path;
        cache.modified = file.lastModified();
        cache.bytes = file.size();
        cache.original = QImage(path);
        cache.scaled.clear();
    }
    if (cache.original.isNull())
        return {};
    const QPair<int, int> key(size.width(), size.height());
    auto it = cache.scaled.constFind(key);
    if (it == cache.scaled.constEnd())
        it = cache.scaled.insert(
            key, cache.original.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return it.value();
}

} // namespace

DocumentRenderer::PageScope::PageScope(
    QPainter *painter, const QRectF &target, const QSizeF &page, bool setRenderHints)
    : m_painter(painter)
{
    if (!m_painter)
        return;
    m_painter->save();
    if (setRenderHints)
        m_painter->setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_painter->translate(target.topLeft());
    if (page.width() > 0 && page.height() > 0)
        m_painter->scale(target.width() / page.width(), target.height() / page.height());
}

DocumentRenderer::PageScope::~PageScope()
{
    if (m_painter)
        m_painter->restore();
}

QFont DocumentRenderer::documentFont(int pixelSize, bool bold, bool italic, bool serif)
{
    QFont font(serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("Inter"));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif, QFont::PreferDefault);
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
    return font;
}

void DocumentRenderer::drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text,
    int maxPixelSize, int minPixelSize, bool bold, bool italic, bool serif)
{
    if (!painter || text.isEmpty() || rect.width() <= 1.0 || rect.height() <= 1.0)
        return;
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    // Measure on the device that will draw: a PDF writer and a screen lay text out differently.
    const QPaintDevice *device = painter->device();

    int chosen = maxPixelSize < minPixelSize ? maxPixelSize : minPixelSize;
    for (int size = maxPixelSize; size >= minPixelSize; --size) {
        const QFontMetricsF metrics(documentFont(size, bold, italic, serif), device);
        bool fits = false;
        if (wrap) {
            const QRectF measure
                = metrics.boundingRect(QRectF(0, 0, rect.width() - 2, rect.height() * 3), flags, text);
            fits = measure.width() <= rect.width() + 1 && measure.height() <= rect.height() + 2;
        } else {
            fits = metrics.horizontalAdvance(text) <= rect.width() - 3;
        }
        if (fits) {
            chosen = size;
            break;
        }
    }

    const QFont font = documentFont(chosen, bold, italic, serif);
    int drawFlags = flags;
    // A line too wide even at the smallest size breaks at word boundaries rather than running
    // out of its box.
    if (!wrap && QFontMetricsF(font, device).horizontalAdvance(text) > rect.width() - 2)
        drawFlags |= Qt::TextWordWrap;
    painter->setFont(font);
    painter->drawText(rect, drawFlags, text);
}

QString DocumentRenderer::latexEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\textbackslash{}");
            break;
        case '^':
            out += QLatin1String("\\textasciicircum{}");
            break;
        case '~':
            out += QLatin1String("\\textasciitilde{}");
            break;
        // The default font encoding has no glyphs for these three and would print other
        // characters in their place (an inverted exclamation mark, a dash).
        case '<':
            out += QLatin1String("\\textless{}");
            break;
        case '>':
            out += QLatin1String("\\textgreater{}");
            break;
        case '|':
            out += QLatin1String("\\textbar{}");
            break;
        case '#':
        case '$':
        case '%':
        case '&':
        case '_':
        case '{':
        case '}':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

QString DocumentRenderer::latexEscapeLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : line) {
        switch (c.unicode()) {
        case '\n':
        case '\r':
        case '\v':
        case '\f':
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return latexEscape(line);
}

void DocumentRenderer::drawQrBox(QPainter *painter, const QRectF &rect, const QString &payload)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(QPen(QColor(QStringLiteral("#cbd5e1")), 1.0, Qt::SolidLine));
    painter->setBrush(QColor(QStringLiteral("#ffffff")));
    painter->drawRoundedRect(rect, 4.0, 4.0);
    QrCodeEncoder::paint(painter, rect.adjusted(3, 3, -3, -3), payload, 1);
    painter->restore();
}

void DocumentRenderer::drawBarcodeBox(QPainter *painter, const QRectF &rect, const QString &text)
{
    Code128Encoder::paint(painter, rect, text);
}

// What a crest is drawn from, read once for as long as the outermost scope lives.
struct DocumentRenderer::CrestScope::Crest
{
    QString logoPath;
    QColor primary;
    QColor accent;
    QHash<QPair<int, int>, QImage> scaled;

    QImage logo(const QSize &size)
    {
        if (logoPath.isEmpty())
            return {};
        const QPair<int, int> key(size.width(), size.height());
        auto it = scaled.constFind(key);
        if (it == scaled.constEnd())
            it = scaled.insert(key, scaledLogo(logoPath, size));
        return it.value();
    }
};

namespace {

DocumentRenderer::CrestScope::Crest *g_crest = nullptr;

} // namespace

DocumentRenderer::CrestScope::CrestScope()
{
    if (g_crest)
        return;
    m_crest = new Crest;
    m_crest->logoPath = DatabaseManager::instance().setting(QStringLiteral("school_logo_path"), QString());
    m_crest->primary = settingColour(QStringLiteral("school_primary_color"), kDefaultPrimaryColour);
    m_crest->accent = settingColour(QStringLiteral("school_accent_color"), kDefaultAccentColour);
    g_crest = m_crest;
}

DocumentRenderer::CrestScope::~CrestScope()
{
    if (!m_crest)
        return;
    g_crest = nullptr;
    delete m_crest;
}

void DocumentRenderer::drawSchoolCrest(QPainter *painter, const QRectF &rect)
{
    if (!painter)
        return;
    // A crest drawn on its own (the studio canvas) reads the school as it is now.
    const CrestScope scope;
    CrestScope::Crest &crest = *g_crest;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Scaled to the logical size first: a crest 38 units wide is a 38-pixel image whatever the
    // resolution of the device.
    const QImage scaled = crest.logo(rect.size().toSize());
    if (!scaled.isNull()) {
        painter->drawImage(QPointF(rect.left() + (rect.width() - scaled.width()) / 2.0,
                               rect.top() + (rect.height() - scaled.height()) / 2.0),
            scaled);
        painter->restore();
        return;
    }

    const QColor &primary = crest.primary;
    const QColor &accent = crest.accent;
    const QPointF c = rect.center();
    const double r = 0.48 * std::min(rect.width(), rect.height());

    painter->setPen(QPen(accent, 0.1 * r, Qt::SolidLine));
    painter->setBrush(primary);
    painter->drawEllipse(c, r, r);

    painter->setPen(QPen(QColor(QStringLiteral("#fef08a")), 0.04 * r));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c, 0.82 * r, 0.82 * r);

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(QStringLiteral("#ffffff")));
    const QPolygonF cap({QPointF(c.x(), c.y() - 0.52 * r), QPointF(c.x() + 0.62 * r, c.y() - 0.12 * r),
        QPointF(c.x(), c.y() + 0.24 * r), QPointF(c.x() - 0.62 * r, c.y() - 0.12 * r)});
    painter->drawPolygon(cap);

    painter->setBrush(accent);
    painter->drawRoundedRect(QRectF(c.x() - 0.42 * r, c.y() + 0.3 * r, 0.84 * r, 0.18 * r), 2.0, 2.0);
    painter->restore();
}

void DocumentRenderer::drawOfficialSeal(QPainter *painter, const QRectF &rect, const QString &arcText,
    const QString &centreText, const QColor &colour)
{
    if (!painter)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    const QPointF c = rect.center();
    const double R = 0.46 * std::min(rect.width(), rect.height());
    QColor ink = colour;
    ink.setAlpha(220);
    const double t = 0.72 * R;

    painter->setPen(QPen(ink, 2.4, Qt::SolidLine));
    painter->setBrush(QColor(colour.red(), colour.green(), colour.blue(), 14));
    painter->drawEllipse(c, R, R);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ink, 1.1, Qt::DashLine));
    painter->drawEllipse(c, 0.9 * R, 0.9 * R);
    painter->setPen(QPen(ink, 1.5, Qt::SolidLine));
    painter->drawEllipse(c, 0.54 * R, 0.54 * R);

    painter->setPen(ink);
    const QString top = arcText.trimmed().toUpper();
    if (!top.isEmpty()) {
        const int n = int(top.size());
        painter->setFont(documentFont(clampSize(0.145 * R, 7, 16), true, false, false));
        const double step = std::min(7.2, 154.0 / n);
        const double first = -(n - 1) * step / 2.0;
        for (int i = 0; i < n; ++i)
            drawRotatedCharacter(painter, c, first + i * step, -t - 0.12 * R, R, top.at(i));
    }

    // English month abbreviations whatever the interface language.
    const QString date = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(Clock::today(), QStringLiteral("dd MMM yyyy"))
                             .trimmed()
                             .toUpper();
    if (!date.isEmpty()) {
        const int n = int(date.size());
        painter->setFont(documentFont(clampSize(0.135 * R, 7, 15), true, false, false));
        const double step = std::min(7.5, 136.0 / n);
        const double first = (n - 1) * step / 2.0;
        for (int i = 0; i < n; ++i)
            drawRotatedCharacter(painter, c, first - i * step, t - 0.12 * R, R, date.at(i));
    }

    painter->setFont(documentFont(clampSize(0.15 * R, 7, 16), true, false, false));
    const QString star = QStringLiteral("\u2605");
    painter->drawText(
        QRectF(c.x() - t - 0.12 * R, c.y() - 0.12 * R, 0.24 * R, 0.24 * R), Qt::AlignCenter, star);
    painter->drawText(
        QRectF(c.x() + t - 0.12 * R, c.y() - 0.12 * R, 0.24 * R, 0.24 * R), Qt::AlignCenter, star);

    const QString centre = centreText.trimmed().toUpper();
    if (!centre.isEmpty()) {
        const int size = centre.size() <= 10 ? clampSize(0.185 * R, 8, 20) : clampSize(0.145 * R, 7, 16);
        painter->setFont(documentFont(size, true, false, false));
        painter->drawText(
            QRectF(c.x() - 0.49 * R, c.y() - 0.18 * R, 0.98 * R, 0.36 * R), Qt::AlignCenter, centre);
    }
    painter->restore();
}

void DocumentRenderer::drawLabelValueRow(
    QPainter *painter, double x, double y, const QString &label, const QString &value, bool valueBold)
{
    if (!painter)
        return;
    painter->setPen(QColor(QStringLiteral("#64748b")));
    drawFittedText(
        painter, QRectF(x, y, 114, 22), Qt::AlignLeft | Qt::AlignVCenter, label, 10, 7, true, false, false);
    painter->setPen(QColor(QStringLiteral("#0f172a")));
    drawFittedText(painter, QRectF(x + 116, y - 2, 218, 24), Qt::AlignLeft | Qt::AlignVCenter, value, 11, 7,
        valueBold, false, false);
}

} // namespace orvanta
