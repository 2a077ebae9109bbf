#include "core/database/CsvUtil.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace orvanta {

namespace {

// Whether a spreadsheet could run the cell as a formula. A cell of
// apostrophes before such a cell counts as one too, so that the guard stays
// told apart from an apostrophe that was typed ("'=x" is written "''=x").
bool needsFormulaGuard(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('\''))
        ++start;
    const QStringView rest = text.mid(start);
    if (rest.isEmpty())
        return false;
    static const QString risky = QStringLiteral("=+-@\t\r");
    if (!risky.contains(rest.at(0)))
        return false;
    // Digits and blanks after one sign, with an optional decimal part: a
    // number or phone number, which a spreadsheet reads as a value.
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?[0-9][0-9 ]*(\\.[0-9]+)?$"));
    static const QRegularExpression dashesOnly(QStringLiteral("^-+$"));
    return !plainNumber.match(rest).hasMatch() && !dashesOnly.match(rest).hasMatch();
}

} // namespace

QString csvFormulaSafe(const QString &text)
{
    return needsFormulaGuard(text) ? QLatin1Char('\'') + text : text;
}

QString csvFormulaUnguard(const QString &cell)
{
    if (cell.startsWith(QLatin1Char('\'')) && needsFormulaGuard(QStringView(cell).mid(1)))
        return cell.mid(1);
    return cell;
}

QString csvQuote(const QString &text)
{
    QString quoted = csvFormulaSafe(text);
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

qsizetype csvTextStart(const QString &text)
{
    return text.startsWith(QChar(0xFEFF)) ? 1 : 0;
}

// Blanks that may stand before the opening quote of a cell; the delimiter
// itself is never one.
bool csvLeadingBlank(QChar c, QChar delimiter)
{
    return c != delimiter && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
}

// One record from `pos`, cut by `delimiter`. On return `pos` stands after the
// record's line end and `lines` holds the number of lines it spans. False when
// a quoted cell is not closed as a spreadsheet closes it.
bool readCsvRecord(const QString &text, QChar delimiter, qsizetype &pos, QStringList *cells, int *lines)
{
    const qsizetype size = text.size();
    const QChar quote = QLatin1Char('"');
    const QChar lineFeed = QLatin1Char('\n');
    qsizetype i = pos;
    *lines = 1;
    for (;;) {
        qsizetype j = i;
        while (j < size && csvLeadingBlank(text.at(j), delimiter))
            ++j;
        QString cell;
        if (j < size && text.at(j) == quote) {
            int crossed = 0;
            bool closed = false;
            for (++j; j < size; ++j) {
                const QChar c = text.at(j);
                if (c == quote) {
                    if (j + 1 < size && text.at(j + 1) == quote) {
                        cell += quote;
                        ++j;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                if (c == lineFeed) {
                    ++crossed;
                    // Spreadsheets end the lines inside a cell as they end records.
                    if (cell.endsWith(QLatin1Char('\r')))
                        cell.chop(1);
                }
                cell += c;
            }
            if (!closed)
                return false;
            qsizetype end = j;
            while (end < size && text.at(end) != delimiter && text.at(end) != lineFeed)
                ++end;
            QStringView rest = QStringView(text).mid(j, end - j);
            if (end < size && text.at(end) == lineFeed && rest.endsWith(QLatin1Char('\r')))
                rest.chop(1);
            if (!rest.trimmed().isEmpty()) {
                if (crossed > 0)
                    return false;
                cell += rest;
            }
            *lines += crossed;
            i = end;
        } else {
            qsizetype end = i;
            while (end < size && text.at(end) != delimiter && text.at(end) != lineFeed)
                ++end;
            QStringView plain = QStringView(text).mid(i, end - i);
            if (end < size && text.at(end) == lineFeed && plain.endsWith(QLatin1Char('\r')))
                plain.chop(1);
            cell = plain.toString();
            i = end;
        }
        cells->append(cell);
        if (i >= size || text.at(i) == lineFeed) {
            pos = i + 1;
            return true;
        }
        ++i; // the delimiter
    }
}

} // namespace

QChar csvDelimiter(const QString &text)
{
    const qsizetype size = text.size();
    QList<qsizetype> tabAt;
    int tabs = 0;
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = csvTextStart(text); i < size; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < size && text.at(i + 1) == QLatin1Char('"'))
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"') && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else if (c == QLatin1Char('\t')) {
            tabAt.append(i);
            fieldStart = true;
        } else if (c == QLatin1Char(';')) {
            ++semicolons;
            fieldStart = true;
        } else if (c == QLatin1Char(',')) {
            ++commas;
            fieldStart = true;
        } else if (c == QLatin1Char('\n')) {
            if (!tabAt.isEmpty() || semicolons + commas > 0)
                break;
            fieldStart = true;
        } else if (c != QLatin1Char(' ') && c != QLatin1Char('\r')) {
            fieldStart = false;
        }
    }
    // A tab beside a comma or semicolon, or at either end of the line, pads
    // a cell ("Adm No,Mathematics<tab>" is a comma line); only a tab
    // between two cells of text separates them.
    const auto isBlank
        = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); };
    const auto separates
        = [&](QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\n'); };
    for (const qsizetype at : std::as_const(tabAt)) {
        qsizetype before = at - 1;
        while (before >= 0 && isBlank(text.at(before)))
            --before;
        qsizetype after = at + 1;
        while (after < size && isBlank(text.at(after)))
            ++after;
        const bool padsStart = before < 0 || separates(text.at(before)) || text.at(before) == QChar(0xFEFF);
        const bool padsEnd = after >= size || separates(text.at(after));
        if (!padsStart && !padsEnd)
            ++tabs;
    }
    if (tabs > 0)
        return QLatin1Char('\t');
    if (semicolons > 0 && semicolons >= commas)
        return QLatin1Char(';');
    return QLatin1Char(',');
}

namespace {

CsvTable readCsvRecords(const QString &text, QChar delimiter, const std::function<void()> &everyFewRecords)
{
    CsvTable table;
    table.delimiter = delimiter;
    const qsizetype size = text.size();
    qsizetype pos = csvTextStart(text);
    int line = 1;
    while (pos < size) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), pos);
        const qsizetype stop = lineEnd < 0 ? size : lineEnd;
        if (stop == pos || (stop == pos + 1 && text.at(pos) == QLatin1Char('\r'))) {
            pos = stop + 1;
            ++line;
            continue;
        }
        CsvRecord record;
        record.line = line;
        int lines = 1;
        qsizetype next = pos;
        if (readCsvRecord(text, delimiter, next, &record.cells, &lines)) {
            pos = next;
            line += lines;
        } else {
            // Only this line is given up; reading goes on after it.
            record.cells.clear();
            record.unclosedQuote = true;
            pos = stop + 1;
            ++line;
        }
        table.records.append(record);
        if (everyFewRecords && table.records.size() % kCsvRecordsBetweenTicks == 0)
            everyFewRecords();
    }
    return table;
}

} // namespace

CsvTable readCsv(const QString &text)
{
    return readCsv(text, csvDelimiter(text));
}

CsvTable readCsv(const QString &text, QChar delimiter)
{
    return readCsvRecords(text, delimiter, {});
}

CsvTable readCsv(const QString &text, const std::function<void()> &everyFewRecords)
{
    return readCsvRecords(text, csvDelimiter(text), everyFewRecords);
}

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. The five bytes it
// leaves undefined keep their C1 control code, which the imports refuse.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.resize(bytes.size());
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = code >= 0x80 && code < 0xA0 ? QChar(kWindows1252High[code - 0x80]) : QChar(code);
    }
    return text;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes, bool *ok)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

// "UTF-16LE" or "UTF-16BE" when the bytes are UTF-16 text without a mark:
// among their first pairs, at least three in five have a zero byte on one
// side and almost none on the other. Empty otherwise: UTF-8 and Windows-1252
// text hold no zero byte at all.
QString unmarkedUtf16(const QByteArray &bytes)
{
    const qsizetype pairs = qMin<qsizetype>(bytes.size() / 2, 4096);
    if (pairs < 2)
        return QString();
    qsizetype zeroFirst = 0;
    qsizetype zeroSecond = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroFirst += bytes.at(2 * i) == '\0' ? 1 : 0;
        zeroSecond += bytes.at(2 * i + 1) == '\0' ? 1 : 0;
    }
    const auto most = [pairs](qsizetype count) { return count * 5 >= pairs * 3; };
    const auto few = [pairs](qsizetype count) { return count * 20 <= pairs; };
    if (most(zeroSecond) && few(zeroFirst))
        return QStringLiteral("UTF-16LE");
    if (most(zeroFirst) && few(zeroSecond))
        return QStringLiteral("UTF-16BE");
    return QString();
}

DecodedText decodeImportBytes(const QByteArray &bytes)
{
    DecodedText decoded;
    bool ok = true;
    const auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size()))
            return false;
        qsizetype i = 0;
        for (const unsigned char byte : mark) {
            if (static_cast<unsigned char>(bytes.at(i++)) != byte)
                return false;
        }
        return true;
    };
    if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
        const bool little = startsWith({0xFF, 0xFE});
        decoded.encoding = little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
        decoded.text
            = decodeWith(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes.mid(2), &ok);
        decoded.note = ok
            ? QStringLiteral("The file was read as %1 (Unicode Text), as its byte-order mark says.")
                  .arg(decoded.encoding)
            : QStringLiteral("The file says it is %1 (Unicode Text) but is not whole %1; cells it "
                             "damaged are refused.")
                  .arg(decoded.encoding);
        return decoded;
    }
    // Unicode Text saved without its byte-order mark: text of Latin letters
    // has a zero byte in nearly every pair of bytes, always on the same
    // side. Read as UTF-8 it would be a NUL between every two letters.
    if (const QString unmarked = unmarkedUtf16(bytes); !unmarked.isEmpty()) {
        const bool little = unmarked == QLatin1String("UTF-16LE");
        decoded.encoding = unmarked;
        decoded.text = decodeWith(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes, &ok);
        decoded.note = ok ? QStringLiteral("The file has no byte-order mark but is %1 (Unicode Text); it was "
                                           "read as %1.")
                                .arg(unmarked)
                          : QStringLiteral("The file has no byte-order mark and looks like %1 (Unicode Text) "
                                           "but is not whole %1; cells it damaged are refused.")
                                .arg(unmarked);
        return decoded;
    }
    const bool utf8Mark = startsWith({0xEF, 0xBB, 0xBF});
    const QByteArray body = utf8Mark ? bytes.mid(3) : bytes;
    decoded.text = decodeWith(QStringConverter::Utf8, body, &ok);
    if (ok) {
        decoded.encoding = QStringLiteral("UTF-8");
        return decoded;
    }
    if (utf8Mark) {
        // A file that says it is UTF-8 is not guessed at: its damaged cells
        // hold replacement characters and are refused.
        decoded.encoding = QStringLiteral("UTF-8");
        decoded.note = QStringLiteral(
            "The file says it is UTF-8 but is not whole UTF-8; cells it damaged are refused.");
        return decoded;
    }
    decoded.text = fromWindows1252(body);
    decoded.encoding = QStringLiteral("Windows-1252");
    decoded.note = QStringLiteral("The file is not UTF-8 text; it was read as Windows-1252 (the encoding "
                                  "spreadsheets on Windows save CSV in). Check the names with accents.");
    return decoded;
}

} // namespace

DecodedText decodeImportText(const QByteArray &bytes)
{
    DecodedText decoded = decodeImportBytes(bytes);
    // Line ends as a text-mode read gives them; the file is read as bytes,
    // since a text-mode read would change bytes inside UTF-16 text.
    decoded.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return decoded;
}

bool holdsControlCharacter(const QString &cell)
{
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r')
            continue;
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xFFFD)
            return true;
    }
    return false;
}

QString controlCharacterNote(int row, int column, const QString &heading)
{
    const QString where = heading.isEmpty()
        ? QStringLiteral("Row %1, column %2").arg(row).arg(column)
        : QStringLiteral("Row %1, column %2 (%3)").arg(row).arg(column).arg(heading);
    return QStringLiteral("%1 holds a NUL or another control character, which typed text never holds: the "
                          "file is in another encoding than it was read in (save it as CSV UTF-8 and import "
                          "it again). The row was not imported.")
        .arg(where);
}

int filledWidth(const QStringList &cells)
{
    int width = int(cells.size());
    while (width > 0 && cells.at(width - 1).trimmed().isEmpty())
        --width;
    return width;
}

QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace orvanta
