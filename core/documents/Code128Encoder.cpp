/*
 * Turns a short text into Code 128 symbol values and draws them as bars. Encoding filters the
 * text, then adds the start, check and stop symbols around it; painting calls the encoder itself,
 * so callers need no earlier step. Both rest on one pattern table indexed by symbol value, read
 * once to measure the barcode and again to draw it. Nothing is kept between calls.
 */
#include "core/documents/Code128Encoder.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>

#include <algorithm>

namespace orvanta {

namespace {

constexpr int kStartB = 104;
constexpr int kStop = 106;
constexpr int kQuietModules = 10;

// Bar and space widths in modules, bar first, for the symbol values 0 to 106. Value 106 is the
// stop pattern together with its final bar.
constexpr const char *kPatterns[107] = {
    "212222",
    "222122",
    "222221",
    "121223",
    "121322",
    "131222",
    "122213",
    "122312",
    "132212",
    "221213",
    "221312",
    "231212",
    "112232",
    "122132",
    "122231",
    "113222",
    "123122",
    "123221",
    "223211",
    "221132",
    "221231",
    "213212",
    "223112",
    "312131",
    "311222",
    "321122",
    "321221",
    "312212",
    "322112",
    "322211",
    "212123",
    "212321",
    "232121",
    "111323",
    "131123",
    "131321",
    "112313",
    "132113",
    "132311",
    "211313",
    "231113",
    "231311",
    "112133",
    "112331",
    "132131",
    "113123",
    "113321",
    "133121",
    "313121",
    "211331",
    "231131",
    "213113",
    "213311",
    "213131",
    "311123",
    "311321",
    "331121",
    "312113",
    "312311",
    "332111",
    "314111",
    "221411",
    "431111",
    "111224",
    "111422",
    "121124",
    "121421",
    "141122",
    "141221",
    "112214",
    "112412",
    "122114",
    "122411",
    "142112",
    "142211",
    "241211",
    "221114",
    "413111",
    "241112",
    "134111",
    "111242",
    "121142",
    "121241",
    "114212",
    "124112",
    "124211",
    "411212",
    "421112",
    "421211",
    "212141",
    "214121",
    "412121",
    "111143",
    "111341",
    "131141",
    "114113",
    "114311",
    "411113",
    "411311",
    "113141",
    "114131",
    "311141",
    "411131",
    "211412",
    "211214",
    "211232",
    "2331112",
};

// The clamp keeps the index inside the table: a value below 0 gives the first pattern, one above
// 106 the stop pattern.
const char *patternOf(int value)
{
    return kPatterns[std::clamp(value, 0, kStop)];
}

} // namespace

QList<int> Code128Encoder::encode(const QString &text)
{
    QByteArray kept;
    const QByteArray latin1 = text.toLatin1();
    kept.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126)
            kept.append(c);
    }
    if (kept.isEmpty())
        kept = QByteArrayLiteral("ORVANTA");

    QList<int> values;
    values.reserve(kept.size() + 3);
    values.append(kStartB);
    // The start symbol counts once and each character by its position from 1, so swapped
    // characters change the sum. "AB" gives 104 + 1 × 33 + 2 × 34 = 205, and 205 % 103 = 102 as
    // check value.
    int checksum = kStartB;
    int position = 1;
    for (const char c : std::as_const(kept)) {
        const int value = static_cast<unsigned char>(c) - 32;
        values.append(value);
        checksum += position++ * value;
    }
    values.append(checksum % 103);
    values.append(kStop);
    return values;
}

void Code128Encoder::paint(QPainter *painter, const QRectF &rect, const QString &text)
{
    if (!painter)
        return;
    const QList<int> values = encode(text);
    // Both quiet zones count towards the width, so the whole symbol fits the rect. "A" takes 20 +
    // 3 × 11 + 13 = 66 modules; a rect 132 units wide gives 2 units each.
    int moduleCount = 2 * kQuietModules;
    for (const int value : values) {
        for (const char *digit = patternOf(value); *digit; ++digit)
            moduleCount += *digit - '0';
    }
    const double moduleWidth = rect.width() / std::max(1, moduleCount);

    static const QColor light(QStringLiteral("#ffffff"));
    static const QColor ink(QStringLiteral("#0f172a"));
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, light);
    double x = rect.left() + kQuietModules * moduleWidth;
    for (const int value : values) {
        // The index restarts with each symbol because every pattern begins with a bar. Six widths
        // end in a space, so the next symbol's bar follows correctly; the stop pattern's seventh
        // width closes the barcode with a bar.
        int index = 0;
        for (const char *digit = patternOf(value); *digit; ++digit, ++index) {
            const double width = (*digit - '0') * moduleWidth;
            // Bars are 0.01 units wider than their modules so that no gap opens where the
            // device rounds a bar's right edge.
            if (index % 2 == 0)
                painter->fillRect(QRectF(x, rect.top(), width + 0.01, rect.height()), ink);
            // Advances by the exact width, so the bars' extra 0.01 does not add up along the
            // barcode.
            x += width;
        }
    }
    painter->restore();
}

} // namespace orvanta
