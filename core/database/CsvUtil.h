#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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

// One record of a CSV text, cut into its cells.
struct CsvRecord
{
    // The cells as written: a quoted cell without its quotes and with each
    // doubled quote read as one, line breaks inside it kept as "\n"; blanks
    // around an unquoted cell are kept (the callers trim as they need).
    QStringList cells;
    int line = 0;               // the line of the text where the record begins, from 1
    bool unclosedQuote = false; // a quoted cell opened here never closes: not read, cells empty
};

// A CSV text read whole, with the delimiter it was read with.
struct CsvTable
{
    QChar delimiter = QLatin1Char(',');
    QList<CsvRecord> records;
};

// The delimiter of a CSV text, one rule for every reader: taken from the
// first line that holds a tab, a semicolon or a comma outside quoted cells;
// a tab when that line holds one between two cells of text (a tab beside a
// comma or semicolon, or at an end of the line, only pads a cell), else a
// semicolon when it holds at least as many semicolons as commas, else a
// comma (also when no line holds any).
[[nodiscard]] QChar csvDelimiter(const QString &text);

// Reads a CSV text into records of cells, the one reader under every import.
// A double quote opens a quoted cell only at the start of a field (blanks
// before it allowed) and runs to the next quote that is not doubled; anywhere
// else it is an ordinary character, as in `Paid for 5" ruler`. A line feed
// (with or without a carriage return before it) ends a record unless it
// stands inside a quoted cell, so a record crosses lines only there. Text
// between a closing quote and the next delimiter is kept with the cell. A
// byte-order mark at the start is dropped, and so are empty lines.
//
// A quoted cell that never closes, or that runs over lines and then closes
// with text after its quote (which no spreadsheet writes: a stray quote
// that met another), is not read: its record is its first line alone,
// marked, and reading goes on with the next line, so that one stray quote
// costs one row rather than swallowing the rows after it.
[[nodiscard]] CsvTable readCsv(const QString &text);
[[nodiscard]] CsvTable readCsv(const QString &text, QChar delimiter);
// The same, with `everyFewRecords` called after every kCsvRecordsBetweenTicks
// records read: a sheet of a whole school takes a while to read, and the
// box of the import that reads it keeps ticking meanwhile.
inline constexpr int kCsvRecordsBetweenTicks = 500;
[[nodiscard]] CsvTable readCsv(const QString &text, const std::function<void()> &everyFewRecords);

// The text of a file to import, decoded from its bytes by one rule for every
// import: a byte-order mark names the encoding (UTF-8, UTF-16LE or UTF-16BE,
// as a spreadsheet's "Unicode Text" saves it); bytes without one that have a
// zero byte on one side of most pairs are UTF-16 of that order (said in the
// note); bytes that are valid UTF-8 are UTF-8; anything else is read as Windows-1252, the encoding
// spreadsheets on Windows save "CSV" in, so "Zo\xEB" is "Zoë" rather than a
// replacement character. Line ends come back as line feeds.
struct DecodedText
{
    QString text;     // without the byte-order mark
    QString encoding; // "UTF-8", "UTF-16LE", "UTF-16BE" or "Windows-1252"
    // Empty for UTF-8; otherwise a sentence that says which encoding the
    // file was read in, for the user to check the names.
    QString note;
};
[[nodiscard]] DecodedText decodeImportText(const QByteArray &bytes);

// Whether an imported cell holds a character no typed text holds: NUL and
// the other C0 controls but tab and line breaks, DEL, C1 controls (bytes
// Windows-1252 leaves undefined) or the replacement character. Such a cell
// comes from a file read in another encoding than it was written in, and is
// refused rather than stored damaged.
[[nodiscard]] bool holdsControlCharacter(const QString &cell);

// The note for such a cell, naming its row and column.
[[nodiscard]] QString controlCharacterNote(int row, int column, const QString &heading);

// A row's cells without the blank ones at its end (a spreadsheet adds
// delimiters for empty columns): what counts against the header's width.
[[nodiscard]] int filledWidth(const QStringList &cells);

// The words of a cell as typed: runs of letters and digits, anything else
// separating them.
[[nodiscard]] QStringList wordsOf(const QString &text);

} // namespace orvanta
