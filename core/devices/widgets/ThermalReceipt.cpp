#include "core/devices/widgets/ThermalReceipt.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/documents/QrPayloads.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

const char kRule[] = "------------------------------------------\n"; // 42 hyphens

struct SchoolHeading
{
    QString name;
    QString address;
    QString phone;
    QString motto;
};

SchoolHeading schoolHeading()
{
    const DatabaseManager &db = DatabaseManager::instance();
    return {db.setting(QStringLiteral("school_name"), QStringLiteral("Registered School Institution")),
        db.setting(QStringLiteral("school_address"), QString()),
        db.setting(QStringLiteral("school_phone"), QString()),
        db.setting(QStringLiteral("school_motto"), QString())};
}

QString cAmount(double amount, int decimals)
{
    return QLocale::c().toString(amount, 'f', decimals);
}

// The characters of bytes 80 to FF (hexadecimal) of PC858: PC850, the
// Western European DOS page, with the euro sign in place of the dotless i.
constexpr char16_t kPc858Upper[128] = {
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00F8,
    0x00A3,
    0x00D8,
    0x00D7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x00AE,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x00C1,
    0x00C2,
    0x00C0,
    0x00A9,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x00A2,
    0x00A5,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x00E3,
    0x00C3,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x00A4,
    0x00F0,
    0x00D0,
    0x00CA,
    0x00CB,
    0x00C8,
    0x20AC,
    0x00CD,
    0x00CE,
    0x00CF,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x00A6,
    0x00CC,
    0x2580,
    0x00D3,
    0x00DF,
    0x00D4,
    0x00D2,
    0x00F5,
    0x00D5,
    0x00B5,
    0x00FE,
    0x00DE,
    0x00DA,
    0x00DB,
    0x00D9,
    0x00FD,
    0x00DD,
    0x00AF,
    0x00B4,
    0x00AD,
    0x00B1,
    0x2017,
    0x00BE,
    0x00B6,
    0x00A7,
    0x00F7,
    0x00B8,
    0x00B0,
    0x00A8,
    0x00B7,
    0x00B9,
    0x00B3,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Bytes 80 to 9F of Windows-1252 (0: unused); A0 to FF are Latin-1's.
constexpr char16_t kWpc1252Specials[32] = {
    0x20AC,
    0x0000,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x0000,
    0x017D,
    0x0000,
    0x0000,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x0000,
    0x017E,
    0x0178,
};

// A code page the receipt printer is told to use (ESC t n), and how text
// is written in it.
struct ReceiptCodePage
{
    quint8 selector; // n of ESC t n
    bool windows;    // Windows-1252 rather than PC858

    // The byte of a character, 0 when the page does not hold it.
    char byteOf(char32_t c) const
    {
        if (c < 0x80)
            return char(c);
        if (windows) {
            if (c >= 0xA0 && c <= 0xFF)
                return char(c);
            for (int i = 0; i < 32; ++i) {
                if (kWpc1252Specials[i] != 0 && kWpc1252Specials[i] == c)
                    return char(0x80 + i);
            }
            return 0;
        }
        for (int i = 0; i < 128; ++i) {
            if (kPc858Upper[i] == c)
                return char(0x80 + i);
        }
        return 0;
    }

    // What the page cannot hold becomes the nearest plain mark or letter
    // (Ũ is U, ʼ an apostrophe, — a hyphen), else "?". Text is composed
    // first: a name typed or imported decomposed ("e" and a combining
    // diaeresis) is the letter the page holds, and a combining mark left
    // over has no place of its own on the paper, so it is dropped.
    // `lost` (when given) receives each character that became "?" though the text had none
    // there: a letter the page has nothing near.
    QByteArray encode(const QString &text, QList<char32_t> *lost = nullptr) const
    {
        QByteArray out;
        out.reserve(text.size());
        for (const char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4()) {
            if (const char byte = byteOf(c)) {
                out.append(byte);
                continue;
            }
            switch (c) {
            case 0x02BC: // modifier letter apostrophe, as in Ngʼangʼa
            case 0x02BB:
            case 0x2018:
            case 0x2019:
            case 0x2032:
                out.append('\'');
                continue;
            case 0x201C:
            case 0x201D:
                out.append('"');
                continue;
            case 0x2010:
            case 0x2011:
            case 0x2013:
            case 0x2014:
            case 0x2212:
                out.append('-');
                continue;
            case 0x2026:
                out.append("...");
                continue;
            default:
                break;
            }
            // A joiner or a zero-width space (copied in with a name) steers how letters join and
            // has no mark of its own: nothing on the paper, as in the documents.
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                || category == QChar::Mark_Enclosing || category == QChar::Other_Format)
                continue;
            const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
            const char base = decomposed.isEmpty() ? 0 : byteOf(decomposed.at(0).unicode());
            const bool near = base && decomposed.at(0).category() != QChar::Mark_NonSpacing;
            out.append(near ? base : '?');
            if (!near && lost && !lost->contains(c))
                lost->append(c);
        }
        return out;
    }
};

// The page named by the setting; PC858 unless it names Windows-1252.
ReceiptCodePage receiptCodePage()
{
    const QString name = DatabaseManager::instance()
                             .setting(QStringLiteral("receipt_printer_code_page"), QStringLiteral("PC858"))
                             .trimmed()
                             .toUpper();
    if (name == QLatin1String("WPC1252") || name == QLatin1String("CP1252")
        || name == QLatin1String("WINDOWS-1252"))
        return {16, true};
    return {19, false};
}

// The width of a line of the receipt in the printer's dots: 42 characters of 12 dots.
constexpr int kLineDots = 504;

// One row of the printer's raster image (GS v 0): black where the glyphs' ink covers half a dot.
QByteArray rasterRow(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    const int rowBytes = width / 8;
    QByteArray out;
    out.reserve(8 + rowBytes * height);
    for (const int byte :
        {0x1D, 0x76, 0x30, 0x00, rowBytes % 256, rowBytes / 256, height % 256, height / 256})
        out.append(char(byte));
    for (int y = 0; y < height; ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < width; x += 8) {
            uchar bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (row[x + bit] < 128)
                    bits |= uchar(0x80 >> bit);
            }
            out.append(char(bits));
        }
    }
    return out;
}

// A line as the printer's raster image: drawn here with the documents' fonts, one dot a pixel.
// Its height is a text line's (30 dots, 60 for the double-size heading); a line wider than the
// paper is drawn smaller, down to the smallest size that still reads, and what is still wider
// goes on in further rows of the same height, broken between words (inside a word with none),
// never cut at the paper's edge. `cut` is set only when one unbreakable piece is wider than the
// paper by itself at that size.
QByteArray rasterLine(const QString &text, bool large, bool *cut)
{
    const int height = large ? 60 : 30;
    int pixels = large ? 44 : 22;
    QFont font = DocumentRenderer::documentFont(pixels, large, false, false);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance > kLineDots) {
        pixels = std::max(10, int(pixels * kLineDots / advance));
        font.setPixelSize(pixels);
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
        row.setLineWidth(kLineDots);
    layout.endLayout();
    QByteArray out;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        const QRectF drawn = row.naturalTextRect();
        if (drawn.width() > kLineDots + 0.5 && cut)
            *cut = true;
        const int width = std::clamp((int(std::ceil(drawn.width())) + 7) / 8 * 8, 8, kLineDots);
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(Qt::black);
            row.draw(&painter, QPointF(-drawn.left(), (height - row.height()) / 2.0 - row.y()));
        }
        out += rasterRow(image);
    }
    return out;
}

QString characterNames(const QList<char32_t> &characters)
{
    QStringList names;
    for (const char32_t c : characters)
        names << QStringLiteral("%1 (U+%2)")
                     .arg(QString::fromUcs4(&c, 1),
                         QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
    return names.join(QStringLiteral(", "));
}

// Every line of the receipt passes here. A line the printer's code page holds goes as text; one
// with a letter the page has nothing near (an Arabic, Devanagari, CJK or Ethiopic name) goes as
// the printer's raster image, drawn with the fonts the documents use, so the name prints as
// written, on as many raster rows as its width needs. Only a letter no installed font draws is
// printed as "?" in the image, and the desk is told which.
class EscPosStream
{
public:
    explicit EscPosStream(const ReceiptCodePage &codePage)
        : m_codePage(codePage)
    { }
    void command(std::initializer_list<quint8> bytes)
    {
        for (quint8 byte : bytes)
            m_bytes.append(char(byte));
    }
    void line(const QString &text, bool large = false)
    {
        const QString clean = withoutControlCharacters(text);
        QList<char32_t> lost;
        const QByteArray encoded = m_codePage.encode(clean, &lost);
        if (!lost.isEmpty()) {
            // Only the letters no installed font draws are "?" in the image; the rest of the line
            // (a whole Arabic name beside one stray letter) prints as written.
            const QList<char32_t> undrawable = DocumentRenderer::undrawableCharacters(clean);
            QString drawn;
            for (const char32_t c : clean.toUcs4())
                drawn += undrawable.contains(c) ? QStringLiteral("?") : QString::fromUcs4(&c, 1);
            bool cut = false;
            m_bytes.append(rasterLine(drawn, large, &cut));
            if (!undrawable.isEmpty()) {
                m_notes << QStringLiteral(
                    "\"%1\" was printed as an image reading \"%2\": the receipt printer's "
                    "character set cannot draw %3, and no font installed here draws %4, "
                    "so each is \"?\".")
                               .arg(clean.trimmed(), drawn.trimmed(), characterNames(lost),
                                   characterNames(undrawable));
            }
            if (cut) {
                m_notes << QStringLiteral(
                    "\"%1\" was printed as an image cut at the paper's edge: a piece of "
                    "it with no place to break is wider than the paper at the smallest "
                    "size.")
                               .arg(clean.trimmed());
            }
            return;
        }
        m_bytes.append(encoded);
        m_bytes.append('\n');
    }
    void raw(const QByteArray &bytes) { m_bytes.append(bytes); }
    QByteArray bytes() const { return m_bytes; }
    QStringList notes() const { return m_notes; }

private:
    ReceiptCodePage m_codePage;
    QByteArray m_bytes;
    QStringList m_notes;
};

} // namespace

QString withoutControlCharacters(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control && !isBidiControl(c))
            clean.append(c);
    }
    return clean;
}

EscPosReceipt buildEscPosReceipt(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, bool openDrawer)
{
    const SchoolHeading school = schoolHeading();
    const QString currency = LocalizationManager::instance()->currencyCode();
    const ReceiptCodePage codePage = receiptCodePage();
    EscPosStream out(codePage);
    out.command({0x1B, 0x40});
    // A printer starts in a page of its own choosing; the text below is
    // written in this one.
    out.command({0x1B, 0x74, codePage.selector});
    if (openDrawer)
        out.command({0x1B, 0x70, 0x00, 0x19, 0xFA});
    out.command({0x1B, 0x61, 0x01});
    out.command({0x1B, 0x21, 0x18});
    // QString::toUpper follows the full Unicode case tables, whatever the
    // locale: école becomes ÉCOLE.
    out.line(school.name.toUpper(), true);
    out.command({0x1B, 0x21, 0x00});
    out.line(school.address);
    // No "Tel:" without a number: a school that gave none prints none.
    if (!school.phone.trimmed().isEmpty())
        out.line(QStringLiteral("Tel: ") + school.phone);
    out.raw(kRule);
    out.command({0x1B, 0x45, 0x01});
    out.line(QStringLiteral("OFFICIAL BURSAR THERMAL RECEIPT"));
    out.command({0x1B, 0x45, 0x00});
    out.raw(kRule);
    out.command({0x1B, 0x61, 0x00});
    out.line(QStringLiteral("RECEIPT NO : ") + transaction.receiptNo);
    out.line(QStringLiteral("DATE       : ") + transaction.txDate);
    out.line(QStringLiteral("STUDENT    : ") + learner.fullName);
    out.line(QStringLiteral("ADM NO     : %1 (%2)").arg(learner.admissionNo, learner.gradeLevel));
    // A payment without a reference prints its mode alone, not a dangling "/ ".
    out.line(transaction.referenceCode.trimmed().isEmpty()
            ? QString(QStringLiteral("MODE       : ") + transaction.paymentMethod)
            : QStringLiteral("MODE / REF : %1 / %2")
                  .arg(transaction.paymentMethod, transaction.referenceCode.trimmed()));
    out.raw(kRule);
    out.line(QStringLiteral("VOTEHEAD   : ") + transaction.votehead);
    out.command({0x1B, 0x45, 0x01});
    out.line(QStringLiteral("AMOUNT PAID: %1 %2").arg(currency, cAmount(transaction.amount, 2)));
    // An overpaid account prints as a credit, never as a negative balance.
    const DocumentPainting::PrintedBalance balance = DocumentPainting::printedBalance(learner.feeBalance);
    out.line((balance.credit ? QStringLiteral("CREDIT BAL : %1 %2") : QStringLiteral("BALANCE    : %1 %2"))
                 .arg(currency, cAmount(balance.amount, 2)));
    out.command({0x1B, 0x45, 0x00});
    out.raw(kRule);
    out.line(QStringLiteral("Served By  : ") + transaction.recordedBy);
    out.command({0x1B, 0x61, 0x01});
    out.command({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
    out.command({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x05});
    const QByteArray payload
        = withoutControlCharacters(QrPayloads::feeReceipt(transaction, learner)).toUtf8();
    const qsizetype length = payload.size() + 3;
    out.command({0x1D, 0x28, 0x6B, quint8(length % 256), quint8(length / 256), 0x31, 0x50, 0x30});
    out.raw(payload);
    out.command({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    out.raw("\n");
    out.line(QLatin1Char('"') + school.motto + QLatin1Char('"'));
    out.raw("\n\n");
    out.command({0x1D, 0x56, 0x42, 0x00});
    return {out.bytes(), out.notes()};
}

QFont thermalReceiptFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Unshaped, so that the receipt's text copies and searches as printed
    // (see DocumentRenderer::documentFont).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

namespace {

const QColor kReceiptInk(QStringLiteral("#0f172a"));
const QColor kMuted(QStringLiteral("#475569"));
constexpr double kCanvasWidth = 320;
constexpr double kCanvasHeight = 720;
constexpr int kDetailValueLength = 28;

void text(QPainter &painter, const QRectF &box, int flags, const QString &value, int size, bool bold,
    const QColor &colour)
{
    painter.setFont(thermalReceiptFont(size, bold));
    painter.setPen(colour);
    painter.drawText(box, flags | Qt::TextSingleLine, withoutControlCharacters(value));
}

void rule(QPainter &painter, double y, bool dashed)
{
    QPen pen(
        kReceiptInk, dashed ? 1.2 : 1.5, dashed ? Qt::DashLine : Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(10, y), QPointF(310, y));
}

QString englishMoney(double amount)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(amount, 'f', 2);
}

void paintReceipt(QPainter &painter, const FeeTransactionRecord &transaction, const StudentRecord &learner)
{
    const SchoolHeading school = schoolHeading();
    const QString currency = LocalizationManager::instance()->currencyCode();
    const int centred = Qt::AlignCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int right = Qt::AlignRight | Qt::AlignVCenter;

    text(painter, QRectF(8, 12, 304, 24), centred, school.name.toUpper(), 16, true, kReceiptInk);
    text(painter, QRectF(8, 36, 304, 16), centred, school.address, 10, false, kReceiptInk);
    if (!school.phone.trimmed().isEmpty()) {
        text(painter, QRectF(8, 52, 304, 16), centred, QStringLiteral("Tel: ") + school.phone, 10, false,
            kReceiptInk);
    }
    rule(painter, 74, true);
    text(painter, QRectF(8, 80, 304, 20), centred, QStringLiteral("OFFICIAL POS FEE RECEIPT"), 13, true,
        kReceiptInk);
    text(painter, QRectF(8, 102, 304, 18), centred, transaction.receiptNo, 11, true, kReceiptInk);
    rule(painter, 126, true);

    const QList<QPair<QString, QString>> details = {
        {QStringLiteral("DATE:"), transaction.txDate},
        {QStringLiteral("LEARNER:"), learner.fullName},
        {QStringLiteral("ADM NO:"), learner.admissionNo},
        {QStringLiteral("CLASS:"), QStringLiteral("%1 (%2)").arg(learner.gradeLevel, learner.stream)},
        {QStringLiteral("METHOD:"),
            methodWithReference(transaction.paymentMethod, transaction.referenceCode)},
        {QStringLiteral("VOTEHEAD:"), transaction.votehead},
    };
    double y = 136;
    for (const auto &[label, value] : details) {
        text(painter, QRectF(12, y, 82, 20), left, label, 10, true, kMuted);
        text(painter, QRectF(96, y, 214, 20), right, value.left(kDetailValueLength), 10, false, kReceiptInk);
        y += 24;
    }
    rule(painter, 284, false);
    text(painter, QRectF(12, 292, 130, 24), left, QStringLiteral("PAID AMOUNT:"), 14, true, kReceiptInk);
    text(painter, QRectF(140, 292, 168, 24), right,
        currency + QLatin1Char(' ') + englishMoney(transaction.amount), 14, true, kReceiptInk);
    const DocumentPainting::PrintedBalance balance = DocumentPainting::printedBalance(learner.feeBalance);
    text(painter, QRectF(12, 320, 130, 20), left,
        balance.credit ? QStringLiteral("CREDIT BAL:") : QStringLiteral("CLOSING BAL:"), 11, true,
        kReceiptInk);
    text(painter, QRectF(140, 320, 168, 20), right,
        currency + QLatin1Char(' ') + englishMoney(balance.amount), 11, true, kReceiptInk);
    rule(painter, 348, true);

    painter.setPen(QPen(kReceiptInk, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(105, 362, 110, 110));
    QrCodeEncoder::paint(&painter, QRectF(108, 365, 104, 104),
        QrPayloads::thermalReceiptPdf(transaction, learner, currency), 1);

    text(painter, QRectF(10, 482, 300, 16), centred, QStringLiteral("Cashier: ") + transaction.recordedBy, 9,
        false, kMuted);
    text(painter, QRectF(10, 500, 300, 16), centred, QLatin1Char('"') + school.motto + QLatin1Char('"'), 9,
        false, kMuted);
}

} // namespace

bool renderThermalReceiptPdf(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, const QString &path)
{
    PdfSettings settings;
    settings.title = QStringLiteral("Fee Receipt %1").arg(transaction.receiptNo);
    settings.pageSize = QPageSize(
        QSizeF(80, 180), QPageSize::Millimeter, QStringLiteral("80mm Roll"), QPageSize::ExactMatch);
    settings.resolution = 600;
    settings.marginsMm = QMarginsF(3, 3, 3, 3);
    return DocumentOutput::writePdf(
        path, settings, [&](QPainter &painter, QPagedPaintDevice &, const QRect &page) {
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.save();
            painter.scale(page.width() / kCanvasWidth, page.height() / kCanvasHeight);
            paintReceipt(painter, transaction, learner);
            painter.restore();
            return true;
        });
}

namespace {

// The outcome told by what became of the bytes and of the PDF copy.
ReceiptOutcomeText counterReceiptOutcomeOf(
    const QString &noun, const RawSendResult &send, const ReceiptPdfCopy &copy);

} // namespace

ReceiptOutcomeText counterReceiptOutcome(const QString &noun, const RawSendResult &send,
    const ReceiptPdfCopy &copy, const QStringList &receiptNotes)
{
    ReceiptOutcomeText outcome = counterReceiptOutcomeOf(noun, send, copy);
    // What the paper shows otherwise than stored is told with the outcome, whatever it is.
    if (!receiptNotes.isEmpty()) {
        outcome.warning = true;
        outcome.text += QStringLiteral("\n\n") + receiptNotes.join(QLatin1Char('\n'));
    }
    return outcome;
}

namespace {

ReceiptOutcomeText counterReceiptOutcomeOf(
    const QString &noun, const RawSendResult &send, const ReceiptPdfCopy &copy)
{
    ReceiptOutcomeText outcome;
    // Without a printer the bytes went only to the spool file: the PDF is
    // the receipt, and nothing is reported as printed.
    if (send.delivery == RawDelivery::NoPrinter) {
        outcome.warning = !copy.written;
        if (copy.written) {
            outcome.title = noun + QStringLiteral(" Saved");
            outcome.text
                = QStringLiteral("No receipt printer is set up.\n\nReceipt saved as PDF: %1").arg(copy.path);
        } else {
            outcome.title = noun + QStringLiteral(" Not Saved");
            outcome.text
                = QStringLiteral("No receipt printer is set up, and the receipt PDF could not be written%1")
                      .arg(copy.path.isEmpty() ? QStringLiteral(": ") + copy.folderError
                                               : QStringLiteral(" to %1.").arg(copy.path));
        }
        return outcome;
    }

    QString copyLine;
    if (copy.written)
        copyLine = copy.writtenLine;
    else if (copy.path.isEmpty())
        copyLine = QStringLiteral("The receipt PDF could not be written: %1").arg(copy.folderError);
    else
        copyLine = QStringLiteral("The receipt PDF could not be written to %1.").arg(copy.path);
    outcome.text = QStringLiteral("%1\n\n%2").arg(send.status, copyLine);
    switch (send.delivery) {
    case RawDelivery::Printed:
        outcome.warning = !copy.written;
        outcome.title = noun + (copy.written ? QStringLiteral(" Printed") : QStringLiteral(" PDF Not Saved"));
        break;
    case RawDelivery::SentNotConfirmed:
        outcome.title = noun + QStringLiteral(" Not Confirmed");
        break;
    case RawDelivery::NotPrinted:
    case RawDelivery::NoPrinter:
        outcome.title = noun + QStringLiteral(" Not Printed");
        break;
    }
    return outcome;
}

} // namespace

} // namespace orvanta
