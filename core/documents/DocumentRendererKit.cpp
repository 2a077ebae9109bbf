// The drawing kit every document painter shares: fonts, fitted text, LaTeX escaping, and the
// QR, barcode, crest and seal boxes.
#include "core/documents/DocumentRenderer.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/Code128Encoder.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/platform/Clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRawFont>
#include <QScreen>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <memory>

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

// Text that QPainter::drawText would lay out as one line exactly as written: no line breaks, tabs
// or soft-hyphen marks, and no white space at either end (which its alignment treats apart).
bool isPlainLine(const QString &text)
{
    if (text.front().isSpace() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\n':
        case '\r':
        case '\t':
        case 0x9c: // the separator of length variants
        case 0x2028:
        case 0x2029:
            return false;
        default:
            break;
        }
    }
    return true;
}

// One line of text shaped in a font on a device, measured and drawn from the same glyphs.
class ShapedLine
{
public:
    ShapedLine(const QString &text, const QFont &font, const QPaintDevice *device)
        : m_font(font)
        , m_layout(text, font, device)
    {
        // Keep the glyphs after the layout, so drawing does not shape the text again.
        m_layout.setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        if (m_line.isValid()) {
            m_line.setLineWidth(0x01000000);
            m_line.setPosition(QPointF(0, 0));
        }
        m_layout.endLayout();
    }

    const QFont &font() const { return m_font; }
    double advance() const { return m_line.isValid() ? m_line.horizontalAdvance() : 0.0; }

    // Draws the line in the rect with the alignment flags as QPainter::drawText places one line
    // (horizontally by its advance, vertically by its ascent and descent). False, drawing
    // nothing, when the line would stick out of the rect: drawText clips such text, and the
    // caller leaves that to it.
    bool draw(QPainter *painter, const QRectF &rect, int flags) const
    {
        if (!m_line.isValid() || m_layout.lineCount() != 1)
            return false;
        const double width = m_line.horizontalAdvance();
        const double height = m_line.ascent() + m_line.descent();
        double x = 0;
        double y = 0;
        if (flags & Qt::AlignRight)
            x = rect.width() - width;
        else if (flags & Qt::AlignHCenter)
            x = (rect.width() - width) / 2;
        if (flags & Qt::AlignBottom)
            y = rect.height() - height;
        else if (flags & Qt::AlignVCenter)
            y = (rect.height() - height) / 2;
        if (x < 0 || y < 0 || x + width > rect.width() || y + height > rect.height())
            return false;
        m_line.draw(painter, QPointF(rect.x() + x, rect.y() + y));
        return true;
    }

private:
    QFont m_font;
    QTextLayout m_layout;
    QTextLine m_line;
};

} // namespace

// The shaped lines of the outermost measure scope, by text, font and the device's resolution (all
// a layout takes from its device). Unbounded it would keep every unique text of a long document
// (each reference number, each payer) alive, so it is emptied whenever it reaches its bound; what
// repeats is shaped again once after that.
struct DocumentRenderer::MeasureScope::Cache
{
    struct Key
    {
        QString text;
        int dpiX;
        int dpiY;
        int size;
        int style;
        bool operator==(const Key &other) const
        {
            return size == other.size && style == other.style && dpiX == other.dpiX && dpiY == other.dpiY
                && text == other.text;
        }
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.dpiX, key.dpiY, key.size, key.style);
        }
    };
    static constexpr qsizetype kBound = 4096;
    QHash<Key, std::shared_ptr<const ShapedLine>> lines;
};

namespace {

DocumentRenderer::MeasureScope::Cache *g_measure = nullptr;

std::shared_ptr<const ShapedLine> shapedLine(
    const QString &text, int size, bool bold, bool italic, bool serif, const QPaintDevice *device)
{
    const auto shape = [&] {
        return std::make_shared<const ShapedLine>(
            text, DocumentRenderer::documentFont(size, bold, italic, serif), device);
    };
    if (!g_measure)
        return shape();
    const DocumentRenderer::MeasureScope::Cache::Key key{text, device ? device->logicalDpiX() : 0,
        device ? device->logicalDpiY() : 0, size, (bold ? 1 : 0) | (italic ? 2 : 0) | (serif ? 4 : 0)};
    auto &lines = g_measure->lines;
    auto it = lines.constFind(key);
    if (it != lines.constEnd())
        return it.value();
    if (lines.size() >= DocumentRenderer::MeasureScope::Cache::kBound)
        lines.clear();
    return lines.insert(key, shape()).value();
}

} // namespace

DocumentRenderer::MeasureScope::MeasureScope()
{
    if (g_measure)
        return;
    m_cache = new Cache;
    g_measure = m_cache;
}

DocumentRenderer::MeasureScope::~MeasureScope()
{
    if (!m_cache)
        return;
    g_measure = nullptr;
    delete m_cache;
}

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

QStringList DocumentRenderer::documentFamilies(bool serif)
{
    // DejaVu follows the document face: it is the face fontconfig gave the letters Inter lacks
    // before the list was set, so names that printed before print as they did.
    static const QStringList scripts{QStringLiteral("Noto Sans Devanagari"),
        QStringLiteral("Noto Sans Gujarati"), QStringLiteral("Noto Sans Gurmukhi"),
        QStringLiteral("Noto Sans Bengali"), QStringLiteral("Noto Sans Tamil"),
        QStringLiteral("Noto Sans Ethiopic"), QStringLiteral("WenQuanYi Micro Hei")};
    static const QStringList sans
        = QStringList{QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")} + scripts;
    static const QStringList serifs
        = QStringList{QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Serif Devanagari"),
              QStringLiteral("Noto Serif Gujarati"), QStringLiteral("DejaVu Sans")}
        + scripts;
    return serif ? serifs : sans;
}

QFont DocumentRenderer::documentFont(int pixelSize, bool bold, bool italic, bool serif)
{
    QFont font(serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("Inter"));
    // A name in a script the document face lacks is drawn from the next face that has it, in
    // this order, rather than from whatever face the system offers (or as boxes).
    font.setFamilies(documentFamilies(serif));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif, QFont::PreferDefault);
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
    // Contextual forms (case-fitted dashes, brackets, colons next to capitals
    // and digits) are glyphs that a PDF maps to no character: "ADM-2026"
    // would copy and search as "ADM 2026". Drawn unshaped, every glyph is the
    // font's own glyph of its character. Scripts that cannot be read unshaped
    // (Devanagari, Arabic) are shaped whatever this says.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

namespace {

// A face as a raw font, read once per thread (a raw font belongs to the thread that made it);
// invalid when the family is not installed: a stand-in face that fontconfig would offer in its
// place says nothing of what the named face holds.
QRawFont installedFace(const QString &family)
{
    // Never freed: a raw font must not outlive the application's font database, which a
    // thread-local table would at the main thread's exit.
    thread_local auto *faces = new QHash<QString, QRawFont>;
    const auto found = faces->constFind(family);
    if (found != faces->constEnd())
        return found.value();
    QRawFont raw;
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        font.setPixelSize(12);
        raw = QRawFont::fromFont(font);
        if (raw.isValid() && raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
            raw = QRawFont();
    }
    faces->insert(family, raw);
    return raw;
}

// Characters that draw nothing: no face needs a glyph for them.
bool drawsNothing(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isSpace(c) || category == QChar::Other_Format || category == QChar::Other_Control
        || c == 0xFEFF;
}

// Marks that only choose how the letter before them looks (the emoji and text presentation
// selectors after a heart, the ideographic variation selectors of Japanese names, Mongolian's
// free variation selectors, the grapheme joiner) and the Hangul fillers: a face that has them
// gives them a glyph of no ink, which prints right. One that has not gives glyph 0, a box.
bool selectsOnly(char32_t c)
{
    return c == 0x034F || (c >= 0x180B && c <= 0x180F) || (c >= 0xFE00 && c <= 0xFE0F)
        || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
}

DocumentRenderer::UndrawableNameScope *g_undrawable = nullptr;

// A private-use character means only what a face of its own says it means; any glyph another
// face has there (a logo, an icon) is not that character. It is always named.
bool privateUse(char32_t c)
{
    return QChar::category(c) == QChar::Other_PrivateUse;
}

// Characters whose glyph must show ink: letters, marks and digits, and characters younger than
// the character tables here (unassigned to them, a letter of a script they do not know yet). A
// glyph of no outline for one of them prints nothing where a letter stood.
bool needsInk(char32_t c)
{
    if (selectsOnly(c))
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// What one glyph puts on the page. Glyph 0 is the face's "missing" glyph; a face may also map a
// character to a glyph that is only a copy of that box (a stand-in face that claims every
// letter): both print a box. A glyph of no outline prints nothing, which is right for a shaping
// engine's positioning glyph but not for a letter standing alone.
enum class GlyphInk { Box, Ink, Empty };

GlyphInk glyphInk(const QRawFont &face, quint32 glyph)
{
    if (glyph == 0)
        return GlyphInk::Box;
    if (!face.isValid())
        return GlyphInk::Ink;
    const QPainterPath outline = face.pathForGlyph(glyph);
    if (outline.isEmpty()) {
        // A face of bitmaps has no outlines: its glyph has ink when it has a size.
        return face.boundingRect(glyph).isEmpty() ? GlyphInk::Empty : GlyphInk::Ink;
    }
    const QPainterPath box = face.pathForGlyph(0);
    return !box.isEmpty() && outline == box ? GlyphInk::Box : GlyphInk::Ink;
}

// The first installed face of the document's list: it draws most text alone.
QRawFont leadingFace(bool serif)
{
    for (const QString &family : DocumentRenderer::documentFamilies(serif)) {
        const QRawFont face = installedFace(family);
        if (face.isValid())
            return face;
    }
    return {};
}

// The characters of `text` that the font, falling back as drawing does (through its families,
// then every face the system offers), draws with no glyph of ink: each once, in order. The text
// is laid out as it is drawn, so a letter is judged in its context (a vowel sign after its
// consonant), and each character by the glyphs that stand for it.
QList<char32_t> undrawnBy(const QString &text, const QFont &font)
{
    QList<char32_t> missing;
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1e7);
    layout.endLayout();
    for (qsizetype i = 0; i < text.size();) {
        const bool pair
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int length = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (!drawsNothing(c) && !missing.contains(c)) {
            // The glyphs of the character's cluster stand for it together: a shaper may give a
            // syllable an empty glyph that only positions the others (Noto's reph with the
            // vowel sign i in र्ति). The character is drawn when its cluster has ink and no box.
            bool box = false;
            bool ink = false;
            bool any = false;
            for (const QGlyphRun &run : layout.glyphRuns(int(i), length)) {
                const QRawFont face = run.rawFont();
                for (const quint32 glyph : run.glyphIndexes()) {
                    any = true;
                    const GlyphInk made = glyphInk(face, glyph);
                    box = box || made == GlyphInk::Box;
                    ink = ink || made == GlyphInk::Ink;
                }
            }
            // A character with no glyph at all prints as nothing: only those that draw nothing
            // (passed over above) may.
            const bool drawn = any && !box && (ink || !needsInk(c)) && !privateUse(c);
            if (!drawn)
                missing.append(c);
        }
        i += length;
    }
    return missing;
}

// Whether the leading face draws every character of the text by itself: then no fallback is
// asked, and the layout is spared (a long list draws thousands of names).
bool leadingFaceDrawsAll(const QString &text, bool serif)
{
    const QRawFont face = leadingFace(serif);
    if (!face.isValid())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (privateUse(c) || (!drawsNothing(c) && !face.supportsCharacter(c)))
            return false;
    }
    return true;
}

} // namespace

QList<char32_t> DocumentRenderer::undrawableCharacters(const QString &text, bool serif)
{
    if (leadingFaceDrawsAll(text, serif))
        return {};
    // A document draws the same names on many pages: each is judged once.
    thread_local auto *judged = new QHash<QPair<QString, bool>, QList<char32_t>>;
    const QPair<QString, bool> key(text, serif);
    const auto found = judged->constFind(key);
    if (found != judged->constEnd())
        return found.value();
    if (judged->size() >= 4096)
        judged->clear();
    const QList<char32_t> missing = undrawnBy(text, documentFont(12, false, false, serif));
    judged->insert(key, missing);
    return missing;
}

QList<char32_t> DocumentRenderer::undrawableCharacters(const QString &text, const QStringList &families)
{
    QFont font(families.value(0));
    font.setFamilies(families);
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return undrawnBy(text, font);
}

bool DocumentRenderer::documentFacesInstalled()
{
    return leadingFace(false).isValid() || leadingFace(true).isValid();
}

void DocumentRenderer::checkPrintedText(const QString &text, bool serif)
{
    if (g_undrawable && !text.isEmpty() && !undrawableCharacters(text, serif).isEmpty())
        g_undrawable->note(text);
}

DocumentRenderer::UndrawableNameScope::UndrawableNameScope()
    : m_previous(g_undrawable)
{
    g_undrawable = this;
}

DocumentRenderer::UndrawableNameScope::~UndrawableNameScope()
{
    g_undrawable = m_previous;
}

void DocumentRenderer::UndrawableNameScope::note(const QString &name)
{
    if (!m_names.contains(name))
        m_names.append(name);
}

QString DocumentRenderer::UndrawableNameScope::message() const
{
    QStringList lines;
    for (const QString &name : m_names) {
        QStringList letters;
        for (const char32_t c : undrawableCharacters(name))
            letters << QStringLiteral("U+%1 %2").arg(
                QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')),
                QString::fromUcs4(&c, 1));
        lines << QStringLiteral("\"%1\" (%2)").arg(name, letters.join(QStringLiteral(", ")));
    }
    QString text
        = QStringLiteral("These names hold letters that no font installed here can print; they would "
                         "print as empty boxes:\n%1\nCorrect the name, or install a font that has "
                         "these letters.")
              .arg(lines.join(QLatin1Char('\n')));
    // Said once, whatever the number of names: without the document's own faces every name is
    // drawn from whatever face the system has.
    if (!documentFacesInstalled()) {
        text += QStringLiteral("\nNone of the fonts documents are set in (%1) is installed on this computer: "
                               "install fonts-inter, fonts-dejavu-core, fonts-noto-core and "
                               "fonts-wqy-microhei.")
                    .arg(documentFamilies(false).join(QStringLiteral(", ")));
    }
    return text;
}

void DocumentRenderer::printRichText(const QString &html, QPagedPaintDevice *device, RichTextPages pages)
{
    if (!device)
        return;
    QTextDocument document;
    // Shaped text joins "ffi" and "fi" into ligature glyphs that a PDF reads
    // back as one character ("Oﬃce"); the painted documents' font is unshaped.
    QFont font = documentFont(12, false, false, false);
    font.setPointSizeF(document.defaultFont().pointSizeF());
    document.setDefaultFont(font);
    // Lines break only between words: by default a narrow table cell breaks
    // inside a word ("ADM-202 / 6-001"), so a copied or searched admission
    // number or name is not found; a column then takes its longest word.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    // The program's own markup holds no direction controls, so dropping
    // them from the whole text drops them from every value in it.
    document.setHtml(withoutBidiControls(html));
    if (pages == RichTextPages::OnePage) {
        // Laid out on a page of its own at the screen's resolution, which
        // the print scales onto the sheet: a larger page sets everything
        // smaller. The margins are those of a flowing print, two centimetres.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        const QSizeF sheet = QSizeF(device->widthMM(), device->heightMM()) / 25.4 * dpi;
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setMargin(2.0 / 2.54 * dpi);
        document.rootFrame()->setFrameFormat(frame);
        constexpr double kSmallestScale = 0.6;
        for (double scale = 1.0;; scale -= 0.05) {
            document.setPageSize(sheet / scale);
            if (document.pageCount() <= 1 || scale - 0.05 < kSmallestScale - 1e-9)
                break;
        }
    }
    document.print(device);
}

void DocumentRenderer::drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &value,
    int maxPixelSize, int minPixelSize, bool bold, bool italic, bool serif)
{
    const QString text = withoutBidiControls(value);
    if (!painter || text.isEmpty() || rect.width() <= 1.0 || rect.height() <= 1.0)
        return;
    // A fitted line may hold a name (a guardian's, a principal's signature, a payee's): every one
    // is checked as names are.
    checkPrintedText(text, serif);
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    // Measure on the device that will draw: a PDF writer and a screen lay text out differently.
    const QPaintDevice *device = painter->device();
    const int smallest = maxPixelSize < minPixelSize ? maxPixelSize : minPixelSize;

    // A line of plain text is shaped once per size tried, and the size that fits is drawn from
    // that same shaping: a long list document draws hundreds of thousands of cells.
    if (!wrap && isPlainLine(text)) {
        for (int size = maxPixelSize; size >= smallest; --size) {
            const std::shared_ptr<const ShapedLine> shaped
                = shapedLine(text, size, bold, italic, serif, device);
            const bool last = size <= smallest;
            // At the smallest size a line up to one unit wider still goes unwrapped.
            if (shaped->advance() <= rect.width() - (last ? 2 : 3)) {
                painter->setFont(shaped->font());
                if (!shaped->draw(painter, rect, flags))
                    painter->drawText(rect, flags, text);
                return;
            }
            if (last)
                break;
        }
        const QFont font = documentFont(smallest, bold, italic, serif);
        painter->setFont(font);
        painter->drawText(rect, flags | Qt::TextWordWrap, text);
        return;
    }

    int chosen = smallest;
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

namespace {

// The ascent of the first line the text takes at the font on the device, counting every font the
// line falls back to (a Devanagari letter's font stands taller than the Latin one): the baseline
// of a drawn text is the top of its bounding rect plus this.
double firstLineAscent(const QString &text, const QFont &font, const QPaintDevice *device, double width)
{
    QTextLayout layout(text, font, const_cast<QPaintDevice *>(device));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return QFontMetricsF(font, device).ascent();
    }
    line.setLineWidth(qMax(1.0, width));
    layout.endLayout();
    return line.ascent();
}

// Where a single line at the font would have its baseline in the rect under the flags.
double nominalBaseline(const QRectF &rect, int flags, const QFont &font, const QPaintDevice *device)
{
    const QFontMetricsF metrics(font, device);
    if (flags & Qt::AlignTop)
        return rect.top() + metrics.ascent();
    if (flags & Qt::AlignBottom)
        return rect.bottom() - metrics.descent();
    return rect.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent();
}

} // namespace

double DocumentRenderer::drawNameText(QPainter *painter, const QRectF &rect, int flags, const QString &name,
    int maxPixelSize, int minPixelSize, bool bold, bool italic, bool serif)
{
    if (!painter)
        return rect.center().y();
    const QString text = withoutBidiControls(name);
    const QPaintDevice *device = painter->device();
    if (text.isEmpty() || rect.width() <= 1.0 || rect.height() <= 1.0)
        return nominalBaseline(rect, flags, documentFont(maxPixelSize, bold, italic, serif), device);
    checkPrintedText(text, serif);
    const int smallest = qMin(maxPixelSize, minPixelSize);
    const int lineFlags = flags & ~int(Qt::TextWordWrap);
    const auto drawn = [&](const QFont &font, int drawFlags) {
        painter->setFont(font);
        QRectF bounds;
        painter->drawText(rect, drawFlags, text, &bounds);
        return bounds.top() + firstLineAscent(text, font, device, rect.width() - 2);
    };
    for (int size = maxPixelSize; size >= smallest; --size) {
        const QFont font = documentFont(size, bold, italic, serif);
        if (QFontMetricsF(font, device).horizontalAdvance(text) <= rect.width() - 3)
            return drawn(font, lineFlags);
    }
    // Past the smallest size the name wraps; a name that wraps onto more lines than the box
    // holds goes smaller still rather than spilling below it.
    constexpr int kNameFloor = 5;
    const int wrapFlags = lineFlags | Qt::TextWordWrap;
    int chosen = qMin(smallest, kNameFloor);
    for (int size = smallest; size >= kNameFloor; --size) {
        const QFontMetricsF metrics(documentFont(size, bold, italic, serif), device);
        const QRectF needed
            = metrics.boundingRect(QRectF(0, 0, rect.width() - 2, rect.height() * 8), wrapFlags, text);
        if (needed.width() <= rect.width() && needed.height() <= rect.height() + 1) {
            chosen = size;
            break;
        }
    }
    return drawn(documentFont(chosen, bold, italic, serif), wrapFlags);
}

void DocumentRenderer::drawLabelledValue(QPainter *painter, const LabelledValue &row)
{
    if (!painter)
        return;
    painter->setPen(row.valueColour);
    const double baseline = drawNameText(
        painter, row.valueRect, row.valueFlags, row.value, row.valueMaxSize, row.valueMinSize, row.valueBold);
    const QString label = withoutBidiControls(row.label);
    if (label.isEmpty())
        return;
    const QPaintDevice *device = painter->device();
    const int smallest = qMin(row.labelMaxSize, row.labelMinSize);
    QFont font = documentFont(smallest, true, false, false);
    for (int size = row.labelMaxSize; size >= smallest; --size) {
        const QFont tried = documentFont(size, true, false, false);
        if (QFontMetricsF(tried, device).horizontalAdvance(label) <= row.labelRect.width() - 2) {
            font = tried;
            break;
        }
    }
    const QFont valueFont = painter->font();
    painter->setPen(row.labelColour);
    painter->setFont(font);
    // Drawn at its baseline, so a reader's text layout finds the label and the value on one line
    // whatever sizes the two took and however the value wrapped.
    painter->drawText(QPointF(row.labelRect.left(), baseline), label);
    painter->setFont(valueFont);
    painter->setPen(row.valueColour);
}

QString DocumentRenderer::latexEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (isBidiControl(c))
            continue;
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
    LabelledValue row;
    row.labelRect = QRectF(x, y, 114, 22);
    row.label = label;
    row.labelColour = QColor(QStringLiteral("#64748b"));
    row.labelMaxSize = 10;
    row.labelMinSize = 7;
    row.valueRect = QRectF(x + 116, y - 2, 218, 24);
    row.value = value;
    row.valueMaxSize = 11;
    row.valueMinSize = 7;
    row.valueBold = valueBold;
    drawLabelledValue(painter, row);
}

} // namespace orvanta
