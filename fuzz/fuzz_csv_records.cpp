// The CSV record reader under the imports and the statement reader: cutting
// a text into records, the delimiter guess and the cells of one record; and
// the writer's quoting, which the reader must read back as written.
#include "fuzz/FuzzSupport.h"

#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"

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
    for (const CsvRecordText &record : csvRecords(text)) {
        fuzz::require(!record.text.isEmpty(), "no empty record is handed back");
        fuzz::require(
            record.line > previousLine && record.line <= lineCount, "records begin on rising lines");
        fuzz::require(!record.unclosedQuote || !record.text.contains(QLatin1Char('\n')),
            "a record whose quote never closes is one line");
        previousLine = record.line;
        const QChar delimiter = DatabaseManager::detectCsvDelimiter(record.text);
        const QStringList cells = DatabaseManager::splitCsvLine(record.text, delimiter);
        fuzz::require(!cells.isEmpty(), "a record has at least one cell");
    }

    // Whatever a cell holds, the quoted form reads back as one cell with the
    // text as it was, its formula guard taken off (the reader trims cells).
    const QString quoted = csvQuote(text);
    const QStringList back = DatabaseManager::splitCsvLine(quoted, QLatin1Char(','));
    fuzz::require(back.size() == 1, "a quoted cell reads back as one cell");
    fuzz::require(back.first() == csvFormulaUnguard(csvFormulaSafe(text).trimmed()),
        "a quoted cell reads back unchanged");
    if (text == text.trimmed())
        fuzz::require(back.first() == text, "a cell without outer blanks reads back as it was written");
    return 0;
}
