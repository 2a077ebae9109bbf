#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// The cells of mobile-money and bank statements as programs write them:
// amounts with currency words, grouping and either decimal mark, dates day
// first, month first or with the month named, and headings in many
// spellings. Each reading is decided for the whole statement (its decimal
// mark, its day and month order), never guessed line by line; what cannot
// be read one way only comes back with the reason, in words a bursar can act
// on.

// How a statement's amounts write their decimal point. A comma is the
// decimal mark only when some amount shows it (a comma followed by exactly
// two digits at the end, "1500,00", or dots grouping before it, "1.500,00")
// and no amount of the statement writes a decimal point or groups thousands
// with commas ("1,500.00", "12,500").
enum class DecimalMark { Point, Comma };

[[nodiscard]] DecimalMark statementDecimalMark(const QStringList &amounts, const QStringList &currencyWords);

// One amount cell read under the statement's decimal mark. `currencyWords`
// are the words that may stand before or after the number ("KES",
// "Ksh", ...), compared without letter case; "/=" and "/-" after it are the
// shilling's own marks. Blanks group thousands ("1 500.00") only in threes.
struct StatementAmount
{
    bool read = false;
    double value = 0.0; // as written; negative for a reversal
    QString problem;    // why it was not read: "the amount '…' …"
};

[[nodiscard]] StatementAmount readStatementAmount(
    const QString &cell, DecimalMark mark, const QStringList &currencyWords);

// Whether a statement's numeric dates put the day or the month first, from
// the dates that can be read one way only ("15/01/2026" settles day first,
// "1/15/2026" month first).
enum class DayMonthOrder { Unsettled, DayFirst, MonthFirst, Conflicting };

[[nodiscard]] DayMonthOrder statementDayMonthOrder(const QStringList &times);

// A completion time read to its date, "yyyy-MM-dd". Read: year first
// ("2026-01-15", "2026/01/15 10:20:30", "2026-01-15T10:20:30"), day and
// month in the statement's order ("15/01/2026", "1/15/2026 10:20 AM",
// "15.01.2026", "15-01-2026"), the month named ("15-Jan-2026", "15 January
// 2026", "15-Jan-26", "Jan 15, 2026"); a time of day may follow. A date
// whose day and month could be swapped is read only when the statement's
// order settles it.
struct StatementDate
{
    QString iso;
    QString problem; // why it was not read: "the date '…' …"
};

[[nodiscard]] StatementDate readStatementDate(const QString &cell, DayMonthOrder order);

// Where a statement keeps each field, from its header line or, without one,
// by the usual order (receipt, completion time, details, sender, account,
// paid in). -1: the statement has no such column.
struct StatementLayout
{
    bool headed = false;
    int width = 0; // the header's cells, trailing empty ones left out
    int receipt = 0;
    int time = 1;
    int details = 2;
    int sender = 3;
    int account = 4;
    int amount = 5;
};

// Whether a line is a statement's header: its first cell begins with
// "Receipt" or "Trans" (as the mobile-money service heads its statements),
// or it holds no digit and names a Paid In column and at least two other
// known fields.
[[nodiscard]] bool isStatementHeader(const QStringList &cells);

// The layout a header gives. Headings are read by what they mean ("Paid
// In", "Money In", "Credit", else "Amount" is the amount; "Withdrawn",
// "Debit" and "Balance" never are). A field the headings do not name is
// read from its usual place when the heading there means nothing else.
[[nodiscard]] StatementLayout statementLayoutOf(const QStringList &headings);

} // namespace orvanta
