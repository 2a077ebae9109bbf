#include "core/database/CsvUtil.h"

#include <QRegularExpression>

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
            ++tabs;
            fieldStart = true;
        } else if (c == QLatin1Char(';')) {
            ++semicolons;
            fieldStart = true;
        } else if (c == QLatin1Char(',')) {
            ++commas;
            fieldStart = true;
        } else if (c == QLatin1Char('\n')) {
            if (tabs + semicolons + commas > 0)
                break;
            fieldStart = true;
        } else if (c != QLatin1Char(' ') && c != QLatin1Char('\r')) {
            fieldStart = false;
        }
    }
    if (tabs > 0)
        return QLatin1Char('\t');
    if (semicolons > 0 && semicolons >= commas)
        return QLatin1Char(';');
    return QLatin1Char(',');
}

CsvTable readCsv(const QString &text)
{
    return readCsv(text, csvDelimiter(text));
}

CsvTable readCsv(const QString &text, QChar delimiter)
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
    }
    return table;
}

} // namespace orvanta
