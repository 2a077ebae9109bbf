#pragma once

#include <QList>
#include <QString>

namespace orvanta {

// A cell that a spreadsheet could run as a formula (it begins with "=", "+",
// "-", "@", a tab or a carriage return) gets a leading apostrophe, so the
// spreadsheet shows it as text. A plain number or phone number ("-5",
// "+254 712 345 678", "12.50") and a cell of dashes only (the band "---")
// stay as they are. A cell that already begins with apostrophes before such
// a text gets one more, so that the guard can be taken off again exactly.
QString csvFormulaSafe(const QString &text);

// The cell as it was before csvFormulaSafe: the one apostrophe that the
// guard adds is taken off, and nothing else ("'=SUM(A1)" reads "=SUM(A1)",
// while "'-5", "'Neill" and "''" stay as they are). Every import of a file
// the program writes reads its cells through it.
QString csvFormulaUnguard(const QString &cell);

// One quoted CSV text field: formula-safe, every double quote doubled, and
// the whole wrapped in double quotes ("" for an empty text).
QString csvQuote(const QString &text);

// One record of a CSV text: usually one line, but a quoted cell may hold
// line breaks, as spreadsheets write a cell typed over several lines.
struct CsvRecordText
{
    QString text;               // the record without its line end; breaks inside quotes kept as "\n"
    int line = 0;               // the line of the text where the record begins, from 1
    bool unclosedQuote = false; // a quote opened here is never closed: only this line is kept
};

// Cuts a text into records (RFC 4180): a line feed (with or without a
// carriage return before it) ends a record unless it stands inside double
// quotes. A byte-order mark at the start is dropped, and so are empty
// records. A record whose quote never closes is handed back as its first
// line alone, marked, and reading goes on with the next line, so one stray
// quote costs one row rather than the rest of the file.
QList<CsvRecordText> csvRecords(const QString &text);

} // namespace orvanta
