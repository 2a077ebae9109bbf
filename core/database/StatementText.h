#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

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
// A bank's "1,500.00 CR" and "1,500.00 DR" read as the number with its side:
// CR is money in, DR money out (never a payment).
struct StatementAmount
{
    bool read = false;
    double value = 0.0; // as written; negative for a reversal
    bool debit = false; // marked DR: money out of the school's account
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
// 2026", "15-Jan-26", "Jan 15, 2026"), or one number of fourteen digits as
// mobile-money exports write it ("20260115102030"); a time of day may
// follow. A date
// whose day and month could be swapped is read only when the statement's
// order settles it.
struct StatementDate
{
    QString iso;
    QString problem; // why it was not read: "the date '…' …"
};

[[nodiscard]] StatementDate readStatementDate(const QString &cell, DayMonthOrder order);

// How a column can say that a line is no completed payment in.
enum class OutcomeRule {
    Status,     // only a word of completion passes ("Completed", "Success", "Imekamilika")
    ResultCode, // only 0 passes (a mobile-money ResultCode: 1032 is a request cancelled)
    ResultText, // a result description: passes only when it says the request succeeded
    Indicator,  // a Dr/Cr or Debit/Credit column: only CR (money in) passes
    Type,       // only a type that says money came in passes ("Pay Bill", "Deposit", "Credit")
    Reason,     // a reason type, read as a type
    Details,    // a failure or undoing word holds the line
    Unknown,    // a column the reader does not know: it holds every line, whatever it says
};

struct OutcomeColumn
{
    int column = -1;
    OutcomeRule rule = OutcomeRule::Details;
    QString heading; // as written; empty without a header
    // An error column ("Error Code", "Error Message") is blank on the lines
    // that went through: a blank there is no objection.
    bool blankPasses = false;
};

// Why one cell says its line is no completed payment in; `why` is empty
// when the cell does not object.
struct OutcomeObjection
{
    QString why;          // "its status is 'Failed', not Completed"
    bool undoing = false; // the word says the line undoes another (a reversal, a refund)
    bool moneyOut = false; // the column says money went out (a Dr side, a withdrawal type)
};

[[nodiscard]] OutcomeObjection outcomeObjection(const OutcomeColumn &column, const QString &cell);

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
    QList<int> sender{3}; // every column naming the payer, joined in order (first, middle, last name)
    int account = 4;
    int amount = 5;
    // Columns that can say a line is no payment in: a Withdrawn amount,
    // and every column asked in this order (status, result, indicator,
    // type, reason, details, then each column the reader does not know).
    int withdrawn = -1;
    QList<OutcomeColumn> outcomes{{2, OutcomeRule::Details, QString()}};
    int linked = -1; // the receipt a reversal undoes
    // The line's currency: only the school's is ever credited.
    int currency = -1;
    // A cheque's number: a returned cheque names the number it returns.
    int cheque = -1;
    // The headings of known columns that are never read, as written: one
    // that gave way to a column naming its field more closely ("Amount"
    // beside "Paid In").
    QStringList unread;
    // The headings the reader does not know, as written: each holds every
    // line under the header (see OutcomeRule::Unknown).
    QStringList unknown;
    // An amount heading that names its currency ("Paid In (KES)"): the
    // heading as written and the currency it names.
    QList<std::pair<QString, QString>> headingCurrencies;
    // Two columns name one field equally ("Receipt No." and "Transaction
    // ID"): the statement under this header is not read, and this says why.
    QString conflict;
};

// Whether a line is a statement's header: it holds no digit, and its first
// cell begins with "Receipt" or "Trans" (as the mobile-money service and its
// exports head their statements) or it names at least three known headings.
[[nodiscard]] bool isStatementHeader(const QStringList &cells);

// Every heading a statement's header is read by, as compared (folded): the
// closed list of the reader, so a check can feed it every other reader's.
[[nodiscard]] QStringList statementHeadings();

// Whether a statement's header reads a heading as one it knows.
[[nodiscard]] bool isStatementHeading(const QString &heading);

// The layout a header gives. A column is read into a field only when its
// heading is one the field is known by (a closed list, compared after
// folding letter case, blanks and punctuation: "A/C No." is "acno"); each
// column feeds one field at most; a heading the list does not know is
// listed in `unknown` and holds every line under the header. "Paid In",
// "Money In" or "Credit" is the amount, else "Amount"; "Withdrawn", "Debit"
// and "Balance" never are.
[[nodiscard]] StatementLayout statementLayoutOf(const QStringList &headings);

// Whether a status cell says the transaction completed ("Completed",
// "Success"). Any other word, and a blank, does not: a status the reader
// does not know is no completed payment.
[[nodiscard]] bool isCompletedStatus(const QString &cell);

// The word of a type, details or reason cell that says the line is no
// payment in ("Reversal", "Refund", "Failed", "Cancelled", "Imeshindikana"),
// or empty when no whole word of the cell says so.
[[nodiscard]] QString noPaymentWord(const QString &cell);

// Whether that word says the line undoes another (a reversal or a refund),
// rather than that it never went through.
[[nodiscard]] bool isUndoingWord(const QString &word);

// What a line above a statement's header (its title: "Account Name:",
// "Currency:,USD", "Amounts in USD", "Report:,REVERSED TRANSACTIONS") says
// of every line under it: the currency it names, as its code when the list
// of currencies knows it, and the word saying its lines are no completed
// payments in. Both empty when it says neither.
struct StatementTitle
{
    QString currency;
    QString outcome;
};

[[nodiscard]] StatementTitle readStatementTitle(const QStringList &cells);

// The code of a currency word of the closed list ("Ksh" is KES, "usd" USD),
// or empty for a word off it.
[[nodiscard]] QString currencyCode(const QString &word);

// Whether a line's receipt or first cell says it is a total or a balance
// line of the statement ("TOTAL", "Grand Total", "Jumla", "Closing
// Balance"), never a payment.
[[nodiscard]] bool isTotalCell(const QString &cell);

// A receipt code as the ledger keeps and compares it: stored text (valid,
// composed Unicode), without blanks or invisible format characters, in
// capitals. Two spellings of one receipt ("qn1 ", "QN1") give one key, so a
// receipt is never posted twice.
[[nodiscard]] QString statementReceiptKey(const QString &cell);

} // namespace orvanta
