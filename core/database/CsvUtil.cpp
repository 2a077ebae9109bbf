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

QList<CsvRecordText> csvRecords(const QString &text)
{
    QList<CsvRecordText> records;
    const qsizetype size = text.size();
    qsizetype pos = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    int line = 1;
    while (pos < size) {
        CsvRecordText record;
        record.line = line;
        bool quoted = false;
        int linesCrossed = 0;
        qsizetype i = pos;
        for (; i < size; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes closes and opens again.
                quoted = !quoted;
            } else if (c == QLatin1Char('\n')) {
                if (!quoted)
                    break;
                ++linesCrossed;
            }
        }
        if (quoted) {
            // Never closed: keep the first line alone and read on after it.
            const qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
            const qsizetype stop = end < 0 ? size : end;
            record.text = text.mid(pos, stop - pos);
            if (record.text.endsWith(QLatin1Char('\r')))
                record.text.chop(1);
            record.unclosedQuote = true;
            records.append(record);
            pos = stop + 1;
            ++line;
            continue;
        }
        record.text = text.mid(pos, i - pos);
        if (record.text.endsWith(QLatin1Char('\r')))
            record.text.chop(1);
        // Spreadsheets end the lines inside a cell as they end records.
        if (linesCrossed > 0)
            record.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!record.text.isEmpty())
            records.append(record);
        pos = i + 1;
        line += linesCrossed + 1;
    }
    return records;
}

} // namespace orvanta
