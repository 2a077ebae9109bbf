#include "core/documents/QrCodeEncoder.h"
#include "core/documents/QrCodeEncoderInternals.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

namespace orvanta {

namespace {

// One level-M row of the error-correction table for versions 1 to 12.
struct QrVersionSpec
{
    int version;
    int ecCodewordsPerBlock;
    int numBlocks;
};

constexpr QrVersionSpec kVersionTable[] = {
    {1, 10, 1},
    {2, 16, 1},
    {3, 26, 1},
    {4, 18, 2},
    {5, 24, 2},
    {6, 16, 4},
    {7, 18, 4},
    {8, 22, 4},
    {9, 22, 5},
    {10, 26, 5},
    {11, 30, 5},
    {12, 22, 8},
};
constexpr int kVersionCount = int(sizeof(kVersionTable) / sizeof(kVersionTable[0]));
constexpr int kMaxSize = 4 * 12 + 17;

// Texts of this many bytes or more are cut to one byte less, which version 12 always holds.
constexpr int kLongTextBytes = 288;
constexpr int kMaxTextBytes = kLongTextBytes - 1;

// Level M's two error-correction bits in the format information.
constexpr int kEccLevelMBits = 0;

using Bytes = std::vector<quint8>;
using Bits = std::vector<quint8>;

// One row of modules as bits, module x at bit x; wide enough for every version up to 27. The
// mask trials work on these, 64 modules per machine word.
struct ModuleRow
{
    quint64 low = 0;
    quint64 high = 0;

    void set(int x, bool dark)
    {
        quint64 &word = x < 64 ? low : high;
        const quint64 bit = quint64(1) << (x & 63);
        word = dark ? (word | bit) : (word & ~bit);
    }
    int count() const { return int(qPopulationCount(low) + qPopulationCount(high)); }

    // Bit x of the result is bit x - n of this row (towards higher columns), n from 1 to 63.
    ModuleRow shiftedUp(int n) const { return {low << n, (high << n) | (low >> (64 - n))}; }
    // Bit x of the result is bit x + 1 of this row.
    ModuleRow shiftedDown() const { return {(low >> 1) | (high << 63), high >> 1}; }

    friend ModuleRow operator&(ModuleRow a, ModuleRow b) { return {a.low & b.low, a.high & b.high}; }
    friend ModuleRow operator^(ModuleRow a, ModuleRow b) { return {a.low ^ b.low, a.high ^ b.high}; }
    friend ModuleRow operator~(ModuleRow a) { return {~a.low, ~a.high}; }
};

using ModuleRows = std::vector<ModuleRow>;

// Columns 0 to count - 1 set.
ModuleRow firstColumns(int count)
{
    ModuleRow row;
    for (int x = 0; x < count; ++x)
        row.set(x, true);
    return row;
}

bool maskInverts(int mask, int x, int y)
{
    switch (mask) {
    case 0:
        return (x + y) % 2 == 0;
    case 1:
        return y % 2 == 0;
    case 2:
        return x % 3 == 0;
    case 3:
        return (x + y) % 3 == 0;
    case 4:
        return (x / 3 + y / 2) % 2 == 0;
    case 5:
        return x * y % 2 + x * y % 3 == 0;
    case 6:
        return (x * y % 2 + x * y % 3) % 2 == 0;
    case 7:
        return ((x + y) % 2 + x * y % 3) % 2 == 0;
    default:
        return false;
    }
}

// The modules each mask inverts, row by row, for the largest symbol (smaller ones use its top
// left corner).
const std::array<std::array<ModuleRow, kMaxSize>, 8> &maskPatterns()
{
    static const auto patterns = [] {
        std::array<std::array<ModuleRow, kMaxSize>, 8> table{};
        for (int mask = 0; mask < 8; ++mask) {
            for (int y = 0; y < kMaxSize; ++y) {
                for (int x = 0; x < kMaxSize; ++x)
                    table[size_t(mask)][size_t(y)].set(x, maskInverts(mask, x, y));
            }
        }
        return table;
    }();
    return patterns;
}

// The 15-bit format word: a (15, 5) BCH code over the two level bits and the three mask bits.
int formatWord(int eccBits, int mask)
{
    const int data = eccBits << 3 | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return (data << 10 | rem) ^ 0x5412;
}

// Hands every module of both copies of the format word to `put` (x, y, dark).
template <typename Put> void forEachFormatModule(int size, int word, Put put)
{
    auto bit = [word](int i) { return ((word >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i)
        put(8, i, bit(i));
    put(8, 7, bit(6));
    put(8, 8, bit(7));
    put(7, 8, bit(8));
    for (int i = 9; i < 15; ++i)
        put(14 - i, 8, bit(i));

    for (int i = 0; i < 8; ++i)
        put(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i)
        put(8, size - 15 + i, bit(i));
}

// Adds 3 for every module that brings a run to five and 1 for every module beyond five, given
// the modules whose runs have reached at least five and at least six.
int runPenalty(const ModuleRow &atLeastFive, const ModuleRow &atLeastSix)
{
    const int six = atLeastSix.count();
    return 3 * (atLeastFive.count() - six) + six;
}

// The penalty of a masked symbol given as rows of bits: runs of equal modules along rows and
// columns, uniform 2 x 2 blocks, and the balance of dark and light.
int penaltyOfRows(const ModuleRows &rows, int size)
{
    const ModuleRow allColumns = firstColumns(size);
    const ModuleRow allPairs = firstColumns(size - 1);
    int penalty = 0;
    int dark = 0;
    ModuleRow previousSame; // bit x: module x + 1 equals module x, in the row above
    // Column runs carried down the rows: bit x set when the run of column x has reached k.
    ModuleRow down2, down3, down4, down5;
    for (int y = 0; y < size; ++y) {
        const ModuleRow row = rows[size_t(y)];
        dark += row.count();

        // Along the row: module x + 1 has a run of k or more when the k - 1 neighbour pairs
        // ending at it are all equal.
        const ModuleRow same = ~(row ^ row.shiftedDown()) & allPairs;
        const ModuleRow across5 = same & same.shiftedUp(1) & same.shiftedUp(2) & same.shiftedUp(3);
        penalty += runPenalty(across5, across5 & same.shiftedUp(4));

        if (y > 0) {
            const ModuleRow vertical = ~(row ^ rows[size_t(y) - 1]) & allColumns;
            const ModuleRow run6 = vertical & down5;
            down5 = vertical & down4;
            down4 = vertical & down3;
            down3 = vertical & down2;
            down2 = vertical;
            penalty += runPenalty(down5, run6);
            // A block's four modules are equal when both rows agree across the pair and the
            // left column agrees down it.
            penalty += 3 * (same & previousSame & vertical).count();
        }
        previousSame = same;
    }

    const int total = size * size;
    const int k = (std::abs(dark * 20 - total * 10) + total - 1) / total - 1;
    if (k > 0)
        penalty += k * 10;
    return penalty;
}

template <typename Dark> ModuleRows rowsOf(int size, Dark isDark)
{
    ModuleRows rows(static_cast<size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            rows[size_t(y)].set(x, isDark(x, y));
    }
    return rows;
}

// The symbol under construction. Modules and the function-module marks are kept row by row in
// flat arrays (index y * size + x), which keeps the eight mask trials cheap to copy.
class QrMatrix
{
public:
    explicit QrMatrix(int version);

    void setFunctionModule(int x, int y, bool dark);
    void drawFormatBits(int eccBits, int mask);
    void drawCodewords(const Bytes &codewords);
    void applyMask(int mask);
    QrModules toModules() const;

    quint8 module(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)]; }
    bool isFunctionModule(int x, int y) const { return isFunction[size_t(y) * size_t(size) + size_t(x)]; }

    int version;
    int size;
    std::vector<quint8> modules;
    std::vector<quint8> isFunction;

private:
    void drawFunctionPatterns();
    void drawFinderPattern(int x, int y);
    void drawAlignmentPattern(int x, int y);
    QList<int> alignmentPatternPositions() const;
    void drawVersion();
};

int rawDataModules(int version)
{
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        result -= (25 * align - 10) * align - 55;
        if (version >= 7)
            result -= 36;
    }
    return result;
}

int dataCodewords(const QrVersionSpec &version)
{
    return rawDataModules(version.version) / 8 - version.ecCodewordsPerBlock * version.numBlocks;
}

quint8 gfMultiply(quint8 x, quint8 y)
{
    // Russian-peasant multiplication reduced by x^8 + x^4 + x^3 + x^2 + 1.
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        if ((y >> i) & 1)
            z ^= x;
    }
    return quint8(z & 0xFF);
}

Bytes reedSolomonDivisor(int degree)
{
    Bytes result(size_t(degree), 0);
    result[size_t(degree) - 1] = 1;
    quint8 root = 1;
    for (int i = 0; i < degree; ++i) {
        for (size_t j = 0; j < result.size(); ++j) {
            result[j] = gfMultiply(result[j], root);
            if (j + 1 < result.size())
                result[j] ^= result[j + 1];
        }
        root = gfMultiply(root, 0x02);
    }
    return result;
}

Bytes reedSolomonRemainder(const quint8 *data, size_t length, const Bytes &divisor)
{
    Bytes result(divisor.size(), 0);
    for (size_t n = 0; n < length; ++n) {
        const quint8 factor = data[n] ^ result.front();
        result.erase(result.begin());
        result.push_back(0);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] ^= gfMultiply(divisor[i], factor);
    }
    return result;
}

void appendBits(unsigned value, int count, Bits &bits)
{
    for (int i = count - 1; i >= 0; --i)
        bits.push_back(quint8((value >> i) & 1U));
}

QrMatrix::QrMatrix(int version)
    : version(version)
    , size(4 * version + 17)
    , modules(size_t(size) * size_t(size), 0)
    , isFunction(size_t(size) * size_t(size), 0)
{
    drawFunctionPatterns();
}

void QrMatrix::setFunctionModule(int x, int y, bool dark)
{
    const size_t index = size_t(y) * size_t(size) + size_t(x);
    modules[index] = dark ? 1 : 0;
    isFunction[index] = 1;
}

void QrMatrix::drawFunctionPatterns()
{
    for (int i = 0; i < size; ++i) {
        setFunctionModule(6, i, i % 2 == 0);
        setFunctionModule(i, 6, i % 2 == 0);
    }

    drawFinderPattern(3, 3);
    drawFinderPattern(size - 4, 3);
    drawFinderPattern(3, size - 4);

    const QList<int> positions = alignmentPatternPositions();
    const int count = int(positions.size());
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const bool finderCorner
                = (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
            if (!finderCorner)
                drawAlignmentPattern(positions.at(i), positions.at(j));
        }
    }

    // Placeholders: every mask trial overwrites them with its own format bits.
    drawFormatBits(kEccLevelMBits, 0);
    drawVersion();
}

void QrMatrix::drawFinderPattern(int x, int y)
{
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int xx = x + dx;
            const int yy = y + dy;
            if (xx < 0 || xx >= size || yy < 0 || yy >= size)
                continue;
            const int distance = std::max(std::abs(dx), std::abs(dy));
            setFunctionModule(xx, yy, distance != 2 && distance != 4);
        }
    }
}

void QrMatrix::drawAlignmentPattern(int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx)
            setFunctionModule(x + dx, y + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
}

QList<int> QrMatrix::alignmentPatternPositions() const
{
    if (version == 1)
        return {};
    const int count = version / 7 + 2;
    const int step = (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    QList<int> result(count);
    result[0] = 6;
    for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
        result[i] = position;
    return result;
}

void QrMatrix::drawFormatBits(int eccBits, int mask)
{
    forEachFormatModule(
        size, formatWord(eccBits, mask), [this](int x, int y, bool dark) { setFunctionModule(x, y, dark); });
    setFunctionModule(8, size - 8, true);
}

void QrMatrix::drawVersion()
{
    if (version < 7)
        return;
    // An (18, 6) Golay code over the version number.
    int rem = version;
    for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    const long bits = long(version) << 12 | rem;
    for (int i = 0; i < 18; ++i) {
        const bool dark = ((bits >> i) & 1) != 0;
        const int a = size - 11 + i % 3;
        const int b = i / 3;
        setFunctionModule(a, b, dark);
        setFunctionModule(b, a, dark);
    }
}

void QrMatrix::drawCodewords(const Bytes &codewords)
{
    const size_t totalBits = codewords.size() * 8;
    size_t i = 0;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int v = 0; v < size; ++v) {
            const int y = upward ? size - 1 - v : v;
            for (int c = 0; c < 2; ++c) {
                const int x = right - c;
                const size_t index = size_t(y) * size_t(size) + size_t(x);
                if (!isFunction[index] && i < totalBits) {
                    modules[index] = (codewords[i >> 3] >> (7 - int(i & 7))) & 1;
                    ++i;
                }
            }
        }
    }
}

void QrMatrix::applyMask(int mask)
{
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const size_t index = size_t(y) * size_t(size) + size_t(x);
            if (!isFunction[index] && maskInverts(mask, x, y))
                modules[index] ^= 1;
        }
    }
}

QrModules QrMatrix::toModules() const
{
    QrModules result(size);
    for (int y = 0; y < size; ++y) {
        QList<bool> &row = result[y];
        row.resize(size);
        for (int x = 0; x < size; ++x)
            row[x] = module(x, y) != 0;
    }
    return result;
}

// The text's bytes as they go into the symbol: "ORVANTA" for nothing, at most 287 bytes.
QByteArray payloadBytes(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        bytes = QByteArrayLiteral("ORVANTA");
    if (bytes.size() >= kLongTextBytes)
        bytes.truncate(kMaxTextBytes);
    return bytes;
}

int countFieldBits(int version)
{
    return version <= 9 ? 8 : 16;
}

// The matrix of the chosen version with the function patterns and the data codewords placed,
// before any mask.
QrMatrix unmaskedSymbol(QByteArray bytes)
{
    const QrVersionSpec *version = nullptr;
    for (const QrVersionSpec &row : kVersionTable) {
        const qsizetype needed = 4 + countFieldBits(row.version) + 8 * bytes.size();
        if (qsizetype(dataCodewords(row)) * 8 >= needed) {
            version = &row;
            break;
        }
    }
    if (!version) {
        // Only reachable if the table stopped holding the longest text; keep the symbol valid.
        version = &kVersionTable[kVersionCount - 1];
        bytes.truncate(std::max(1, dataCodewords(*version) - 3));
    }

    const int dataCount = dataCodewords(*version);
    const size_t capacityBits = size_t(dataCount) * 8;
    Bits bits;
    bits.reserve(capacityBits);
    appendBits(0x4, 4, bits);
    appendBits(unsigned(bytes.size()), countFieldBits(version->version), bits);
    for (const char byte : std::as_const(bytes))
        appendBits(quint8(byte), 8, bits);
    appendBits(0, int(std::min<size_t>(4, capacityBits - bits.size())), bits);
    appendBits(0, int((8 - bits.size() % 8) % 8), bits);
    for (quint8 pad = 0xEC; bits.size() < capacityBits; pad = pad == 0xEC ? 0x11 : 0xEC)
        appendBits(pad, 8, bits);

    Bytes data(size_t(dataCount), 0);
    for (size_t i = 0; i < bits.size(); ++i)
        data[i >> 3] |= quint8(bits[i] << (7 - int(i & 7)));

    // Blocks: the first (B - D mod B) take D / B codewords, the rest one more.
    const int blockCount = version->numBlocks;
    const int shortLength = dataCount / blockCount;
    const int shortBlocks = blockCount - dataCount % blockCount;
    const Bytes divisor = reedSolomonDivisor(version->ecCodewordsPerBlock);
    std::vector<Bytes> dataBlocks;
    std::vector<Bytes> ecBlocks;
    size_t offset = 0;
    for (int b = 0; b < blockCount; ++b) {
        const size_t length = size_t(shortLength + (b < shortBlocks ? 0 : 1));
        dataBlocks.emplace_back(data.begin() + qsizetype(offset), data.begin() + qsizetype(offset + length));
        ecBlocks.push_back(reedSolomonRemainder(data.data() + offset, length, divisor));
        offset += length;
    }

    Bytes interleaved;
    interleaved.reserve(size_t(rawDataModules(version->version) / 8));
    for (int k = 0; k <= shortLength; ++k) {
        for (const Bytes &block : dataBlocks) {
            if (size_t(k) < block.size())
                interleaved.push_back(block[size_t(k)]);
        }
    }
    for (int k = 0; k < version->ecCodewordsPerBlock; ++k) {
        for (const Bytes &block : ecBlocks)
            interleaved.push_back(block[size_t(k)]);
    }

    QrMatrix matrix(version->version);
    matrix.drawCodewords(interleaved);
    return matrix;
}

QrMatrix maskedCopy(const QrMatrix &base, int mask)
{
    QrMatrix copy = base;
    copy.applyMask(mask);
    copy.drawFormatBits(kEccLevelMBits, mask);
    return copy;
}

} // namespace

QrModules QrCodeEncoder::encode(const QString &text)
{
    const QrMatrix base = unmaskedSymbol(payloadBytes(text));
    const int size = base.size;
    const ModuleRows baseRows = rowsOf(size, [&base](int x, int y) { return base.module(x, y) != 0; });
    // Masks touch data modules only, and never the columns beyond the symbol.
    const ModuleRows maskable = rowsOf(size, [&base](int x, int y) { return !base.isFunctionModule(x, y); });
    const auto &patterns = maskPatterns();

    // Each trial is the base with the mask applied and its own format bits drawn, scored as
    // QrMatrix::penaltyScore would score it; only the winner is built as a matrix.
    int bestScore = INT_MAX;
    int bestMask = 0;
    ModuleRows trial(static_cast<size_t>(size));
    for (int mask = 0; mask < 8; ++mask) {
        for (int y = 0; y < size; ++y)
            trial[size_t(y)]
                = baseRows[size_t(y)] ^ (patterns[size_t(mask)][size_t(y)] & maskable[size_t(y)]);
        forEachFormatModule(size, formatWord(kEccLevelMBits, mask),
            [&trial](int x, int y, bool dark) { trial[size_t(y)].set(x, dark); });
        const int score = penaltyOfRows(trial, size);
        // Strictly lower only, so equal scores keep the lower mask number.
        if (score < bestScore) {
            bestScore = score;
            bestMask = mask;
        }
    }
    return maskedCopy(base, bestMask).toModules();
}

QImage QrCodeEncoder::renderImage(const QString &text, int pixelSize, int quietModules)
{
    if (pixelSize < 1 || encode(text).isEmpty())
        return QImage();
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(&painter, QRectF(0, 0, pixelSize, pixelSize), text, quietModules);
    painter.end();
    return image;
}

void QrCodeEncoder::paint(QPainter *painter, const QRectF &rect, const QString &text, int quietModules)
{
    if (!painter)
        return;
    const QrModules modules = encode(text);
    const int n = int(modules.size());
    if (n == 0)
        return;
    const int quiet = std::max(1, quietModules);
    const int span = n + 2 * quiet;
    const double moduleSide = std::min(rect.width(), rect.height()) / span;
    const double side = span * moduleSide;
    const double left = rect.left() + (rect.width() - side) / 2.0;
    const double top = rect.top() + (rect.height() - side) / 2.0;

    static const QColor light(QStringLiteral("#ffffff"));
    static const QColor dark(QStringLiteral("#0f172a"));
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->fillRect(QRectF(left, top, side, side), light);
    // Each dark module is drawn 0.02 units larger than its cell, so neighbours overlap and no
    // hairline seams show where the device rounds the unrounded module edges. A horizontal run
    // of dark modules goes out as one rectangle: the same area as its overlapping squares, in a
    // fraction of the painter calls.
    const double overlap = 0.02;
    QList<QRectF> rects;
    rects.reserve(n * n / 4);
    for (int i = 0; i < n; ++i) {
        const QList<bool> &row = modules.at(i);
        const double y = top + (i + quiet) * moduleSide;
        for (int j = 0; j < n;) {
            if (!row.at(j)) {
                ++j;
                continue;
            }
            const int first = j;
            while (j < n && row.at(j))
                ++j;
            rects.append(QRectF(left + (first + quiet) * moduleSide, y, (j - first) * moduleSide + overlap,
                moduleSide + overlap));
        }
    }
    painter->setBrush(dark);
    painter->drawRects(rects.constData(), int(rects.size()));
    painter->restore();
}

QrModules QrCodeEncoder::internals::encodeWithMask(const QString &text, int mask)
{
    const QrMatrix base = unmaskedSymbol(payloadBytes(text));
    return maskedCopy(base, std::clamp(mask, 0, 7)).toModules();
}

int QrCodeEncoder::internals::penaltyScore(const QrModules &modules)
{
    const int size = int(modules.size());
    if (size < 2 || size > 128)
        return 0;
    return penaltyOfRows(rowsOf(size,
                             [&modules](int x, int y) {
                                 const QList<bool> &row = modules.at(y);
                                 return x < row.size() && row.at(x);
                             }),
        size);
}

} // namespace orvanta
