#include "core/devices/widgets/ThermalReceipt.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/QrCodeEncoder.h"
#include "core/documents/QrPayloads.h"

#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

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

class EscPosStream
{
public:
    void command(std::initializer_list<quint8> bytes)
    {
        for (quint8 byte : bytes)
            m_bytes.append(char(byte));
    }
    void line(const QString &text)
    {
        m_bytes.append(withoutControlCharacters(text).toUtf8());
        m_bytes.append('\n');
    }
    void raw(const QByteArray &bytes) { m_bytes.append(bytes); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace

QString withoutControlCharacters(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    return clean;
}

QByteArray buildEscPosReceipt(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, bool openDrawer)
{
    const SchoolHeading school = schoolHeading();
    const QString currency = LocalizationManager::instance()->currencyCode();
    EscPosStream out;
    out.command({0x1B, 0x40});
    if (openDrawer)
        out.command({0x1B, 0x70, 0x00, 0x19, 0xFA});
    out.command({0x1B, 0x61, 0x01});
    out.command({0x1B, 0x21, 0x18});
    // QString::toUpper follows the full Unicode case tables, whatever the
    // locale: école becomes ÉCOLE.
    out.line(school.name.toUpper());
    out.command({0x1B, 0x21, 0x00});
    out.line(school.address);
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
    out.line(
        QStringLiteral("MODE / REF : %1 / %2").arg(transaction.paymentMethod, transaction.referenceCode));
    out.raw(kRule);
    out.line(QStringLiteral("VOTEHEAD   : ") + transaction.votehead);
    out.command({0x1B, 0x45, 0x01});
    out.line(QStringLiteral("AMOUNT PAID: %1 %2").arg(currency, cAmount(transaction.amount, 2)));
    out.line(QStringLiteral("BALANCE    : %1 %2").arg(currency, cAmount(learner.feeBalance, 2)));
    out.command({0x1B, 0x45, 0x00});
    out.raw(kRule);
    out.line(QStringLiteral("Served By  : ") + transaction.recordedBy);
    out.command({0x1B, 0x61, 0x01});
    out.command({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
    out.command({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x05});
    const QByteArray payload
        = withoutControlCharacters(QrPayloads::thermalReceipt(transaction, learner, currency)).toUtf8();
    const qsizetype length = payload.size() + 3;
    out.command({0x1D, 0x28, 0x6B, quint8(length % 256), quint8(length / 256), 0x31, 0x50, 0x30});
    out.raw(payload);
    out.command({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    out.raw("\n");
    out.line(QLatin1Char('"') + school.motto + QLatin1Char('"'));
    out.raw("\n\n");
    out.command({0x1D, 0x56, 0x42, 0x00});
    return out.bytes();
}

QFont thermalReceiptFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

namespace {

const QColor kInk(QStringLiteral("#0f172a"));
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
    QPen pen(kInk, dashed ? 1.2 : 1.5, dashed ? Qt::DashLine : Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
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

    text(painter, QRectF(8, 12, 304, 24), centred, school.name.toUpper(), 16, true, kInk);
    text(painter, QRectF(8, 36, 304, 16), centred, school.address, 10, false, kInk);
    text(painter, QRectF(8, 52, 304, 16), centred, QStringLiteral("Tel: ") + school.phone, 10, false, kInk);
    rule(painter, 74, true);
    text(
        painter, QRectF(8, 80, 304, 20), centred, QStringLiteral("OFFICIAL POS FEE RECEIPT"), 13, true, kInk);
    text(painter, QRectF(8, 102, 304, 18), centred, transaction.receiptNo, 11, true, kInk);
    rule(painter, 126, true);

    const QList<QPair<QString, QString>> details = {
        {QStringLiteral("DATE:"), transaction.txDate},
        {QStringLiteral("LEARNER:"), learner.fullName},
        {QStringLiteral("ADM NO:"), learner.admissionNo},
        {QStringLiteral("CLASS:"), QStringLiteral("%1 (%2)").arg(learner.gradeLevel, learner.stream)},
        {QStringLiteral("METHOD:"),
            QStringLiteral("%1 (%2)").arg(transaction.paymentMethod, transaction.referenceCode)},
        {QStringLiteral("VOTEHEAD:"), transaction.votehead},
    };
    double y = 136;
    for (const auto &[label, value] : details) {
        text(painter, QRectF(12, y, 82, 20), left, label, 10, true, kMuted);
        text(painter, QRectF(96, y, 214, 20), right, value.left(kDetailValueLength), 10, false, kInk);
        y += 24;
    }
    rule(painter, 284, false);
    text(painter, QRectF(12, 292, 130, 24), left, QStringLiteral("PAID AMOUNT:"), 14, true, kInk);
    text(painter, QRectF(140, 292, 168, 24), right,
        currency + QLatin1Char(' ') + englishMoney(transaction.amount), 14, true, kInk);
    text(painter, QRectF(12, 320, 130, 20), left, QStringLiteral("CLOSING BAL:"), 11, true, kInk);
    text(painter, QRectF(140, 320, 168, 20), right,
        currency + QLatin1Char(' ') + englishMoney(learner.feeBalance), 11, true, kInk);
    rule(painter, 348, true);

    painter.setPen(QPen(kInk, 1));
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

} // namespace orvanta
