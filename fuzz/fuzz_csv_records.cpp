// The one CSV reader under the imports and the statement reader: records,
// their lines and the delimiter; and the writer's quoting, which the reader
// must read back as written.
#include "fuzz/FuzzSupport.h"

#include "core/database/CsvUtil.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const int lineCount = int(text.count(QLatin1Char('\n'))) + 1;
    int previousLine = 0;
    const CsvTable table = readCsv(text);
    fuzz::require(table.delimiter == csvDelimiter(text), "the text is read with its own delimiter");
    for (const CsvRecord &record : table.records) {
        fuzz::require(
            record.line > previousLine && record.line <= lineCount, "records begin on rising lines");
        fuzz::require(record.unclosedQuote == record.cells.isEmpty(), "a record read has at least one cell");
        previousLine = record.line;
    }

    // Whatever a cell holds, the quoted form reads back as one cell with the
    // text as it was once its formula guard is taken off.
    const CsvTable back = readCsv(csvQuote(text), QLatin1Char(','));
    fuzz::require(back.records.size() == 1 && back.records.first().cells.size() == 1,
        "a quoted cell reads back as one cell");
    // Line ends inside a cell come back as line feeds, as spreadsheets keep them.
    QString written = csvFormulaSafe(text);
    written.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString cell = back.records.first().cells.first();
    fuzz::require(cell == written, "a quoted cell reads back as written");
    if (!text.contains(QStringLiteral("\r\n")))
        fuzz::require(csvFormulaUnguard(cell) == text, "a quoted cell reads back unchanged");
    return 0;
}
