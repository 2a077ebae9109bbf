#include "core/database/StatementText.h"

#include "core/database/CsvUtil.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// ---- Amounts ------------------------------------------------------------------

// What an amount's digits and separators allow, before the statement's
// decimal mark is known.
enum class AmountShape {
    Plain,      // digits only: the same under either mark
    PointOnly,  // "1,500.00", "12,500", "1500.5": only a decimal point reads it
    CommaOnly,  // "1500,00", "1.500,00", "1.500.000": only a decimal comma reads it
    TwoWays,    // "1.500": 1.5 with a decimal point, 1500 with dots grouping
    Unreadable, // "10,5", "1,50,000", "n/a"
};

// An amount cell taken apart: its sign, its number with blanks between
// groups removed, and the words around it.
struct AmountParts
{
    bool negative = false;
    bool debit = false; // "DR" after the number
    QString number;
    QString problem;
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool isCurrencyWord(const QString &word, const QStringList &currencyWords)
{
    QString bare = word.trimmed();
    while (bare.endsWith(QLatin1Char('.')))
        bare.chop(1);
    if (bare.isEmpty())
        return true;
    for (const QString &known : currencyWords) {
        if (bare.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

AmountParts amountParts(const QString &cell, const QStringList &currencyWords)
{
    static const QRegularExpression shape(QStringLiteral(
        "^((?:[^0-9\\s+\\-(.,]+\\.?)?)\\s*([+\\-(]?)\\s*([0-9][0-9.,\\s\u00A0\u202F]*?)\\s*(\\)?)"
        "\\s*(/=|/-|[^0-9\\s]*)$"));
    static const QRegularExpression blankGroups(
        QStringLiteral("^[0-9]{1,3}([\\s\u00A0\u202F][0-9]{3})+([.,][0-9]+)?$"));
    static const QRegularExpression blank(QStringLiteral("[\\s\u00A0\u202F]"));
    AmountParts parts;
    const QString text = cell.trimmed();
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) {
        parts.problem = QStringLiteral("the amount %1 is not a number").arg(quoted(text));
        return parts;
    }
    const QString before = m.captured(1);
    const QString sign = m.captured(2);
    QString number = m.captured(3);
    const QString closing = m.captured(4);
    const QString after = m.captured(5);
    if ((sign == QLatin1String("(")) != !closing.isEmpty()) {
        parts.problem = QStringLiteral("the amount %1 is not a number").arg(quoted(text));
        return parts;
    }
    const bool shillingMark = after == QLatin1String("/=") || after == QLatin1String("/-");
    // A bank writes the side of each amount after it: CR in, DR out.
    QString side = after;
    while (side.endsWith(QLatin1Char('.')))
        side.chop(1);
    const bool credit = side.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0;
    parts.debit = side.compare(QLatin1String("DR"), Qt::CaseInsensitive) == 0;
    const bool sideMark = credit || parts.debit;
    if (!isCurrencyWord(before, currencyWords)
        || (!shillingMark && !sideMark && !isCurrencyWord(after, currencyWords))) {
        const QString word = isCurrencyWord(before, currencyWords) ? after : before;
        // A word of letters alone is a currency word of another currency; anything else is no amount.
        static const QRegularExpression letters(QStringLiteral("^[A-Za-z$\u00A3\u20AC\u20B9\u20A6]+\\.?$"));
        parts.problem = letters.match(word).hasMatch()
            ? QStringLiteral("the amount %1 is not in the school's currency (%2)")
                  .arg(quoted(text), currencyWords.value(0))
            : QStringLiteral("the amount %1 is not a number").arg(quoted(text));
        return parts;
    }
    if (number.contains(blank)) {
        if (!blankGroups.match(number).hasMatch()) {
            parts.problem
                = QStringLiteral("the amount %1 has blanks where no thousands end").arg(quoted(text));
            return parts;
        }
        number.remove(blank);
    }
    parts.negative = sign == QLatin1String("-") || sign == QLatin1String("(");
    parts.number = number;
    return parts;
}

AmountShape amountShape(const QString &number)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression commaGroups(QStringLiteral("^[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]+)?$"));
    static const QRegularExpression pointDecimal(QStringLiteral("^[0-9]+\\.[0-9]+$"));
    static const QRegularExpression oneDotGroup(QStringLiteral("^[0-9]{1,3}\\.[0-9]{3}$"));
    static const QRegularExpression commaDecimal(QStringLiteral("^[0-9]+,[0-9]{2}$"));
    static const QRegularExpression dotGroupsCommaDecimal(
        QStringLiteral("^[0-9]{1,3}(\\.[0-9]{3})+,[0-9]{2}$"));
    static const QRegularExpression dotGroups(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{3}){2,}$"));
    if (plain.match(number).hasMatch())
        return AmountShape::Plain;
    if (oneDotGroup.match(number).hasMatch())
        return AmountShape::TwoWays;
    if (commaGroups.match(number).hasMatch() || pointDecimal.match(number).hasMatch())
        return AmountShape::PointOnly;
    if (commaDecimal.match(number).hasMatch() || dotGroupsCommaDecimal.match(number).hasMatch()
        || dotGroups.match(number).hasMatch()) {
        return AmountShape::CommaOnly;
    }
    return AmountShape::Unreadable;
}

// The number under one decimal mark; the caller has checked its shape.
double numberUnder(QString number, DecimalMark mark)
{
    if (mark == DecimalMark::Point) {
        number.remove(QLatin1Char(','));
    } else {
        number.remove(QLatin1Char('.'));
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? value : std::nan("");
}

// ---- Dates ------------------------------------------------------------------

const QRegularExpression &yearFirstDate()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:(?:T|\\s+)(.*))?$"));
    return re;
}

const QRegularExpression &compactDate()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})$"));
    return re;
}

const QRegularExpression &numericDate()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4})(?:(?:T|\\s+)(.*))?$"));
    return re;
}

const QRegularExpression &dayNamedMonth()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})(?:[-/.]|\\s+)([A-Za-z]{3,9})\\.?(?:[-/"
                                                      ".,]|\\s+)\\s*(\\d{4}|\\d{2})(?:(?:T|,?\\s+)(.*))?$"));
    return re;
}

const QRegularExpression &namedMonthDay()
{
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z]{3,9})\\.?\\s+(\\d{1,2}),?\\s+(\\d{4})(?:,?\\s+(.*))?$"));
    return re;
}

// 1 to 12 for an English month name or its usual short form; 0 otherwise.
int monthOfName(const QString &word)
{
    static const char *const names[] = {"january", "february", "march", "april", "may", "june", "july",
        "august", "september", "october", "november", "december"};
    const QString lower = word.toLower();
    if (lower == QLatin1String("sept"))
        return 9;
    for (int i = 0; i < 12; ++i) {
        const QString name = QLatin1String(names[i]);
        if (lower == name || lower == name.left(3))
            return i + 1;
    }
    return 0;
}

bool timeOfDayReads(const QString &time)
{
    static const QRegularExpression timeOfDay(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?\\s*(?:([AaPp])\\.?[Mm]\\.?)?$"));
    if (time.isEmpty())
        return true;
    const QRegularExpressionMatch t = timeOfDay.match(time);
    if (!t.hasMatch())
        return false;
    const int hour = t.captured(1).toInt();
    const bool twelveHour = !t.captured(4).isEmpty();
    return !((twelveHour && (hour < 1 || hour > 12)) || hour > 23 || t.captured(2).toInt() > 59
        || t.captured(3).toInt() > 59);
}

QString longDate(const QDate &date)
{
    return QLocale::c().toString(date, QStringLiteral("d MMMM yyyy"));
}

// ---- Headings ---------------------------------------------------------------

enum class Field {
    Unknown,
    Other, // a known column that no field reads (Balance, Initiation Time, Cost, …)
    Receipt,
    Time,
    Details,
    Sender,
    Account,
    Amount,
    Withdrawn,
    Status,
    ResultCode,
    ResultText,
    Indicator,
    Type,
    Reason,
    Linked,
    Currency,
    Cheque,    // a cheque's number: a returned cheque names it again
    TimeOfDay, // the time part beside a date column, or the time itself where no date column stands
};

// The heading as it is compared: letters and digits only, in lower case,
// so "A/C No." is "acno" and "Other Party Info" is "otherpartyinfo".
QString foldedHeading(const QString &heading)
{
    QString folded;
    for (const QChar c : heading) {
        if (c.isLetterOrNumber())
            folded += c.toLower();
    }
    return folded;
}

// What a heading names, and how closely: where two columns name one field,
// the lower rank is read and the other is not; two of one rank are the
// same field twice, and the header is not read.
struct Known
{
    Field field = Field::Unknown;
    int rank = 0;
    bool dateOnly = false; // a date heading whose time of day may stand in a column of its own
};

// The closed list of the headings statements are written with: mobile-money
// organisation and personal statements, their C2B exports, and bank credit
// statements. A heading not in it is never read.
const QHash<QString, Known> &knownHeadings()
{
    static const QHash<QString, Known> known = [] {
        QHash<QString, Known> list;
        const auto add = [&list](Field field, int rank, std::initializer_list<const char *> names) {
            for (const char *name : names)
                list.insert(QLatin1String(name), Known{field, rank, false});
        };
        const auto addDates = [&list](int rank, std::initializer_list<const char *> names) {
            for (const char *name : names)
                list.insert(QLatin1String(name), Known{Field::Time, rank, true});
        };
        add(Field::Receipt, 0,
            {"receiptno", "receipt", "receiptnumber", "mpesareceipt", "mpesareceiptno", "mpesareceiptnumber",
                "mpesaref", "mpesarefno", "mpesareference", "mpesacode", "mpesatransactionid",
                "transactionid", "transactionno", "transactionnumber", "transactioncode", "transactionref",
                "transactionrefno", "transactionreference", "transid", "transcode", "transref", "txnid",
                "txnref", "tranid", "tranref", "tranrefno", "tranno", "trancode", "tranreference"});
        add(Field::Receipt, 1, {"reference", "referenceno", "referencenumber", "refno", "ref"});
        add(Field::Time, 0,
            {"completiontime", "completiondate", "completiondatetime", "completedtime", "completedat"});
        add(Field::Time, 1,
            {"transactiondatetime", "txndatetime", "trandatetime", "transdatetime", "trandttime"});
        addDates(1,
            {"transactiondate", "transdate", "txndate", "trandate", "paymentdate", "datepaid", "paiddate",
                "receiptdate", "datereceived", "receiveddate", "depositdate"});
        add(Field::Time, 2, {"datetime", "dateandtime", "paymentdatetime"});
        addDates(2, {"date", "tarehe"});
        // A bank writes the day it booked a line and the day the money
        // counts from: the booking day is the line's date.
        addDates(3, {"postingdate", "posteddate", "postdate", "bookingdate", "bookdate", "entrydate"});
        addDates(4, {"valuedate"});
        // A time heading beside a date heading is the second part of one
        // field (a till report's Date and Time); alone it is the field.
        add(Field::TimeOfDay, 0, {"transtime", "transactiontime", "txntime", "trantime"});
        add(Field::TimeOfDay, 1, {"time", "timeofday"});
        add(Field::Details, 0,
            {"details", "description", "narration", "narrative", "particulars", "transactiondetails",
                "transactiondescription", "transactionnarration", "trandetails", "trandescription",
                "trandesc", "trannarration", "tranparticulars", "transparticulars", "txndescription",
                "txndetails", "txnnarration", "txnparticulars"});
        add(Field::Sender, 0,
            {"otherpartyinfo", "otherparty", "otherpartyname", "sender", "sendername", "senderphone", "payer",
                "payername", "payerphone", "customername", "customer", "name", "fullname", "firstname",
                "middlename", "othernames", "lastname", "surname", "msisdn", "phone", "phoneno",
                "phonenumber", "mobileno", "mobilenumber", "from"});
        add(Field::Account, 0,
            {"accountno", "accountnumber", "account", "acno", "acctno", "accno", "accountref",
                "accountreference", "billrefnumber", "billref", "billrefno", "billreference", "admissionno",
                "admno"});
        add(Field::Amount, 0,
            {"paidin", "moneyin", "credit", "credits", "creditamount", "deposit", "deposits", "depositamount",
                "amountin", "received", "amountreceived"});
        add(Field::Amount, 1,
            {"amount", "transamount", "transactionamount", "tranamount", "tranamt", "txnamount", "txnamt",
                "transamt"});
        add(Field::Withdrawn, 0,
            {"withdrawn", "withdrawal", "withdrawals", "paidout", "moneyout", "debit", "debits",
                "debitamount", "amountout"});
        add(Field::Status, 0,
            {"transactionstatus", "status", "transstatus", "txnstatus", "paymentstatus", "transactionstate",
                "state", "transstate", "txnstate", "paymentstate", "transtatus", "transtate"});
        add(Field::ResultCode, 0, {"resultcode", "responsecode", "errorcode", "returncode", "statuscode"});
        add(Field::ResultText, 0,
            {"resultdesc", "resultdescription", "responsedesc", "responsedescription", "resultmessage",
                "responsemessage", "statusdesc", "statusdescription", "errormessage", "errordescription"});
        add(Field::Indicator, 0,
            {"drcr", "crdr", "debitcredit", "creditdebit", "dc", "cd", "drcrindicator", "crdrindicator",
                "debitcreditindicator", "creditdebitindicator", "dcindicator", "cdindicator", "drcrflag",
                "crdrflag", "debitcreditflag", "inout", "moneyinout"});
        add(Field::Type, 0, {"transactiontype", "type", "transtype", "txntype", "paymenttype", "trantype"});
        add(Field::Reason, 0, {"reasontype", "reason"});
        add(Field::Linked, 0,
            {"linkedtransactionid", "linkedtransaction", "linkedreceipt", "linkedreceiptno",
                "originaltransactionid", "originalreceipt", "originalreceiptno"});
        add(Field::Currency, 0, {"currency", "ccy", "curr", "cur", "currencycode", "sarafu"});
        // Kiswahili statements: receipt number, details, name, account,
        // amount, status and balance.
        add(Field::Receipt, 0, {"nambayarisiti", "risiti", "nambayamuamala"});
        add(Field::Details, 0, {"maelezo"});
        add(Field::Sender, 0, {"jina", "mlipaji"});
        add(Field::Account, 0, {"akaunti", "nambayaakaunti"});
        add(Field::Amount, 1, {"kiasi"});
        add(Field::Status, 0, {"hali", "haliyamuamala"});
        add(Field::Other, 0, {"salio"});
        add(Field::Other, 0,
            {"balance", "balanceconfirmed", "runningbalance", "availablebalance", "orgaccountbalance",
                "initiationtime", "charges", "charge", "cost", "transactioncost", "fee", "fees",
                "businessshortcode", "shortcode", "invoicenumber", "thirdpartytransid", "no", "sno",
                "serialno", "commission", "tax", "vat", "exciseduty", "servicecharge", "bankcharges",
                "ledgerbalance", "bookbalance", "openingbalance", "closingbalance", "transactioncharge",
                "transactioncharges"});
        add(Field::Cheque, 0, {"chequeno", "chequenumber", "checkno", "checknumber", "chqno", "cheque"});
        return list;
    }();
    return known;
}

Known knownHeading(const QString &heading)
{
    return knownHeadings().value(foldedHeading(heading));
}

// The closed list of the currencies a statement may name, in its words:
// the codes of the region's and the world's usual currencies, the shilling's
// short forms and the names spelt out. A word off the list is no currency.
// `anyCase` reads a code in small letters too (a heading); in running text
// only a code in capitals is one ("ALL" and "Sar" are words of a title).
QString currencyOfWord(const QString &written, bool anyCase = true)
{
    static const QHash<QString, QString> codes = [] {
        QHash<QString, QString> all;
        for (const char *code :
            {"KES", "UGX", "TZS", "RWF", "BIF", "ETB", "SSP", "SDG", "CDF", "USD", "EUR", "GBP", "ZAR", "NGN",
                "GHS", "ZMW", "MWK", "MZN", "BWP", "INR", "CNY", "JPY", "AED", "SAR", "CHF", "CAD", "AUD"}) {
            all.insert(QLatin1String(code), QLatin1String(code));
        }
        return all;
    }();
    static const QHash<QString, QString> shortForms{{QStringLiteral("ksh"), QStringLiteral("KES")},
        {QStringLiteral("kshs"), QStringLiteral("KES")}, {QStringLiteral("ush"), QStringLiteral("UGX")},
        {QStringLiteral("ushs"), QStringLiteral("UGX")}, {QStringLiteral("tsh"), QStringLiteral("TZS")},
        {QStringLiteral("tshs"), QStringLiteral("TZS")}, {QStringLiteral("us$"), QStringLiteral("USD")},
        {QStringLiteral("$"), QStringLiteral("USD")}, {QStringLiteral("\u20AC"), QStringLiteral("EUR")},
        {QStringLiteral("\u00A3"), QStringLiteral("GBP")}};
    QString word = written.trimmed();
    while (word.endsWith(QLatin1Char('.')))
        word.chop(1);
    const QString upper = word.toUpper();
    if (codes.contains(upper) && (anyCase || word == upper))
        return upper;
    return shortForms.value(word.toLower());
}

// A currency named in words ("US Dollars", "Kenya Shillings"), as its code;
// "Shillings" alone names none (Kenya, Uganda and Tanzania all write it).
QString currencyOfPhrase(const QString &text)
{
    const QStringList words = wordsOf(text.toLower());
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("dollar") || word == QLatin1String("dollars"))
            return QStringLiteral("USD");
        if (word == QLatin1String("euro") || word == QLatin1String("euros"))
            return QStringLiteral("EUR");
        if (word == QLatin1String("sterling"))
            return QStringLiteral("GBP");
        if ((word == QLatin1String("shilling") || word == QLatin1String("shillings")) && i > 0) {
            const QString &country = words.at(i - 1);
            if (country.startsWith(QLatin1String("kenya")))
                return QStringLiteral("KES");
            if (country.startsWith(QLatin1String("uganda")))
                return QStringLiteral("UGX");
            if (country.startsWith(QLatin1String("tanzania")))
                return QStringLiteral("TZS");
        }
    }
    return QString();
}

// A heading as a statement writes it, an amount heading perhaps with its
// currency in brackets ("Paid In (KES)", "Amount [USD]"): the currency is
// handed back for the reader to compare with the school's. Any other
// bracketed part leaves the heading unknown, since it may change what the
// column means ("Amount (Reversed)").
Known readHeading(const QString &heading, QString *currency)
{
    // A question ("Received?") is a column of yes and no, never the field
    // its word names.
    if (heading.trimmed().endsWith(QLatin1Char('?')))
        return Known();
    // A currency sign is no letter and would fold away ("Paid In ($)" read
    // as "Paid In"): a heading holding one is read only with the sign handed
    // back as its currency.
    const bool signed_ = std::any_of(heading.cbegin(), heading.cend(),
        [](QChar c) { return c.category() == QChar::Symbol_Currency; });
    const Known known = signed_ ? Known() : knownHeading(heading);
    if (known.field != Field::Unknown)
        return known;
    static const QRegularExpression bracketed(QStringLiteral("^(.*\\S)\\s*[(\\[]\\s*([^)\\]]*?)\\s*[)\\]]$"));
    static const QRegularExpression currencyWord(
        QStringLiteral("^(?:[A-Za-z]{3}|[Kk][Ss][Hh][Ss]?|[Ss][Hh][Ss]?|[$\u00A3\u20AC\u20B9\u20A6])\\.?$"));
    QString base;
    QString named;
    const QRegularExpressionMatch m = bracketed.match(heading.trimmed());
    if (m.hasMatch() && currencyWord.match(m.captured(2)).hasMatch()) {
        base = m.captured(1);
        named = m.captured(2);
    } else if (m.hasMatch() && !currencyOfPhrase(m.captured(2)).isEmpty()) {
        // "Paid In (Kenya Shillings)": the currency spelt out.
        base = m.captured(1);
        named = currencyOfPhrase(m.captured(2));
    } else {
        // "Amount KES", "Paid In Ksh": the currency written after the
        // heading's words is the column's currency, as in brackets; only a
        // word of the closed list of currencies is taken for one.
        static const QRegularExpression trailing(QStringLiteral("^(.*\\S)[\\s_]+(\\S+)$"));
        const QRegularExpressionMatch t = trailing.match(heading.trimmed());
        if (!t.hasMatch() || currencyOfWord(t.captured(2)).isEmpty())
            return Known();
        base = t.captured(1);
        named = t.captured(2);
    }
    const Known read = knownHeading(base);
    if (read.field != Field::Amount && read.field != Field::Withdrawn)
        return Known();
    if (currency)
        *currency = named;
    return read;
}
} // namespace

DecimalMark statementDecimalMark(const QStringList &amounts, const QStringList &currencyWords)
{
    bool commaSeen = false;
    for (const QString &cell : amounts) {
        const AmountParts parts = amountParts(cell, currencyWords);
        if (!parts.problem.isEmpty())
            continue;
        const AmountShape shape = amountShape(parts.number);
        if (shape == AmountShape::PointOnly)
            return DecimalMark::Point;
        commaSeen = commaSeen || shape == AmountShape::CommaOnly;
    }
    return commaSeen ? DecimalMark::Comma : DecimalMark::Point;
}

StatementAmount readStatementAmount(const QString &cell, DecimalMark mark, const QStringList &currencyWords)
{
    StatementAmount amount;
    const AmountParts parts = amountParts(cell, currencyWords);
    if (!parts.problem.isEmpty()) {
        amount.problem = parts.problem;
        return amount;
    }
    const QString text = quoted(cell.trimmed());
    const AmountShape shape = amountShape(parts.number);
    double value = 0.0;
    switch (shape) {
    case AmountShape::Plain:
        value = numberUnder(parts.number, mark);
        break;
    case AmountShape::PointOnly:
        // A decimal comma was not taken for this statement only when an
        // amount like this one stood in it.
        value = numberUnder(parts.number, DecimalMark::Point);
        break;
    case AmountShape::CommaOnly:
        if (mark != DecimalMark::Comma) {
            amount.problem
                = QStringLiteral("the amount %1 could be %2 or %3: other amounts of the statement "
                                 "write '.' for the decimal point")
                      .arg(text, plainAmount(numberUnder(parts.number, DecimalMark::Comma)),
                          plainAmount(QLocale::c().toDouble(
                              QString(parts.number).remove(QLatin1Char(',')).remove(QLatin1Char('.')))));
            return amount;
        }
        value = numberUnder(parts.number, DecimalMark::Comma);
        break;
    case AmountShape::TwoWays:
        if (mark != DecimalMark::Comma) {
            amount.problem = QStringLiteral("the amount %1 could be %2 or %3")
                                 .arg(text, plainAmount(numberUnder(parts.number, DecimalMark::Point)),
                                     plainAmount(numberUnder(parts.number, DecimalMark::Comma)));
            return amount;
        }
        value = numberUnder(parts.number, DecimalMark::Comma);
        break;
    case AmountShape::Unreadable:
        amount.problem = QStringLiteral("the amount %1 is not a number").arg(text);
        return amount;
    }
    if (!std::isfinite(value)) {
        amount.problem = QStringLiteral("the amount %1 is not a number").arg(text);
        return amount;
    }
    if (value > kMaxMoneyAmount) {
        amount.problem = QStringLiteral("the amount %1 is above the largest payment the ledger takes (%2)")
                             .arg(text, plainAmount(kMaxMoneyAmount));
        return amount;
    }
    amount.read = true;
    amount.value = parts.negative ? -value : value;
    amount.debit = parts.debit;
    return amount;
}

DayMonthOrder statementDayMonthOrder(const QStringList &times)
{
    bool dayFirst = false;
    bool monthFirst = false;
    for (const QString &time : times) {
        const QRegularExpressionMatch m = numericDate().match(time.trimmed());
        if (!m.hasMatch())
            continue;
        const int first = m.captured(1).toInt();
        const int second = m.captured(2).toInt();
        if (first > 12 && second >= 1 && second <= 12)
            dayFirst = true;
        else if (second > 12 && first >= 1 && first <= 12)
            monthFirst = true;
    }
    if (dayFirst && monthFirst)
        return DayMonthOrder::Conflicting;
    if (dayFirst)
        return DayMonthOrder::DayFirst;
    return monthFirst ? DayMonthOrder::MonthFirst : DayMonthOrder::Unsettled;
}

StatementDate readStatementDate(const QString &cell, DayMonthOrder order)
{
    StatementDate result;
    const QString value = cell.trimmed();
    const QString text = quoted(value);
    int year = 0;
    int month = 0;
    int day = 0;
    QString time;
    QRegularExpressionMatch m = compactDate().match(value);
    if (m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
        time = QStringLiteral("%1:%2:%3").arg(m.captured(4), m.captured(5), m.captured(6));
    } else if ((m = yearFirstDate().match(value)).hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
        time = m.captured(4).trimmed();
    } else if ((m = numericDate().match(value)).hasMatch()) {
        const int first = m.captured(1).toInt();
        const int second = m.captured(2).toInt();
        year = m.captured(3).toInt();
        time = m.captured(4).trimmed();
        const bool swappable = first != second && first >= 1 && first <= 12 && second >= 1 && second <= 12;
        bool monthFirst = second > 12;
        if (swappable) {
            if (order == DayMonthOrder::DayFirst || order == DayMonthOrder::MonthFirst) {
                monthFirst = order == DayMonthOrder::MonthFirst;
            } else {
                const QDate dayFirstDate(year, second, first);
                const QDate monthFirstDate(year, first, second);
                result.problem
                    = QStringLiteral("the date %1 could be %2 or %3, and %4")
                          .arg(text, longDate(dayFirstDate), longDate(monthFirstDate),
                              order == DayMonthOrder::Conflicting
                                  ? QStringLiteral(
                                      "the statement's other dates put the day first in some lines and "
                                      "the month first in others")
                                  : QStringLiteral(
                                      "no other date of the statement shows whether the day or the "
                                      "month comes first"));
                return result;
            }
        }
        day = monthFirst ? second : first;
        month = monthFirst ? first : second;
    } else if ((m = dayNamedMonth().match(value)).hasMatch()) {
        day = m.captured(1).toInt();
        month = monthOfName(m.captured(2));
        year = m.captured(3).toInt();
        if (m.captured(3).size() == 2)
            year += 2000;
        time = m.captured(4).trimmed();
    } else if ((m = namedMonthDay().match(value)).hasMatch()) {
        month = monthOfName(m.captured(1));
        day = m.captured(2).toInt();
        year = m.captured(3).toInt();
        time = m.captured(4).trimmed();
    } else {
        result.problem = QStringLiteral("the date %1 cannot be read").arg(text);
        return result;
    }
    const QDate date(year, month, day);
    if (month == 0 || !date.isValid()) {
        result.problem = month == 0 ? QStringLiteral("the date %1 cannot be read").arg(text)
                                    : QStringLiteral("the date %1 does not exist").arg(text);
        return result;
    }
    if (!timeOfDayReads(time)) {
        result.problem = QStringLiteral("the time of day in %1 cannot be read").arg(text);
        return result;
    }
    result.iso = date.toString(QStringLiteral("yyyy-MM-dd"));
    return result;
}

bool isStatementHeader(const QStringList &cells)
{
    if (cells.isEmpty())
        return false;
    // A heading holds no digit: a line that does is a line of the statement,
    // even one whose receipt begins "Trans" or "Receipt".
    for (const QString &cell : cells) {
        for (const QChar c : cell) {
            if (c.isDigit())
                return false;
        }
    }
    const QString first = cells.first().trimmed();
    if (first.startsWith(QLatin1String("Receipt"), Qt::CaseInsensitive)
        || first.startsWith(QLatin1String("Trans"), Qt::CaseInsensitive)
        || first.startsWith(QLatin1String("Tran "), Qt::CaseInsensitive)) {
        return true;
    }
    int known = 0;
    for (const QString &cell : cells) {
        if (readHeading(cell, nullptr).field != Field::Unknown)
            ++known;
    }
    // Three headings the reader knows make a header even without a Paid In
    // heading it knows ("Debit Amt, Credit Amt"): read by position instead,
    // its Debit Amt column was taken for the money paid in.
    return known >= 3;
}

QStringList statementHeadings()
{
    return knownHeadings().keys();
}

bool isStatementHeading(const QString &heading)
{
    return readHeading(heading, nullptr).field != Field::Unknown;
}

StatementLayout statementLayoutOf(const QStringList &headings)
{
    StatementLayout layout;
    layout.headed = true;
    layout.width = filledWidth(headings);
    layout.sender.clear();
    layout.outcomes.clear();
    struct Claim
    {
        int column = -1;
        int rank = 0;
        bool dateOnly = false;
    };
    QHash<int, Claim> claims; // by field
    QStringList conflicts;
    // Every column that can say a line is no payment is asked, however many
    // there are: a Status and a Transaction State must both say Completed.
    QList<OutcomeColumn> statuses;
    QList<OutcomeColumn> unknown;
    for (int column = 0; column < headings.size(); ++column) {
        const QString heading = headings.at(column).trimmed();
        if (heading.isEmpty())
            continue;
        QString currency;
        const Known known = readHeading(heading, &currency);
        if (known.field == Field::Unknown) {
            layout.unknown << heading;
            unknown.append({column, OutcomeRule::Unknown, heading});
            continue;
        }
        if (!currency.isEmpty())
            layout.headingCurrencies.append({heading, currency});
        if (known.field == Field::Other)
            continue;
        if (known.field == Field::Sender) {
            // The payer's name may come in parts (first, middle and last
            // name, the phone): each is a part of the one sender text.
            layout.sender << column;
            continue;
        }
        if (known.field == Field::Status) {
            statuses.append({column, OutcomeRule::Status, heading});
            continue;
        }
        const auto found = claims.constFind(int(known.field));
        if (found == claims.constEnd()) {
            claims.insert(int(known.field), Claim{column, known.rank, known.dateOnly});
        } else if (known.rank < found->rank) {
            layout.unread << headings.at(found->column).trimmed();
            claims.insert(int(known.field), Claim{column, known.rank, known.dateOnly});
        } else if (known.rank > found->rank) {
            layout.unread << heading;
        } else {
            conflicts << QStringLiteral("\u201C%1\u201D and \u201C%2\u201D")
                             .arg(headings.at(found->column).trimmed(), heading);
        }
    }
    // A time of day beside a date is the date's second part, never read on
    // its own; without any date column it is the line's time.
    const auto timeOfDay = claims.constFind(int(Field::TimeOfDay));
    if (timeOfDay != claims.constEnd()) {
        const auto date = claims.constFind(int(Field::Time));
        if (date == claims.constEnd())
            claims.insert(int(Field::Time), *timeOfDay);
        else if (!date->dateOnly)
            layout.unread << headings.at(timeOfDay->column).trimmed();
    }
    if (!conflicts.isEmpty()) {
        layout.conflict = QStringLiteral("the headings %1 name one field twice, and the statement does not "
                                         "say which to read")
                              .arg(conflicts.join(QStringLiteral(", ")));
    }
    const auto columnOf = [&claims](Field field) { return claims.value(int(field)).column; };
    layout.receipt = columnOf(Field::Receipt);
    layout.time = columnOf(Field::Time);
    layout.details = columnOf(Field::Details);
    layout.account = columnOf(Field::Account);
    layout.amount = columnOf(Field::Amount);
    layout.withdrawn = columnOf(Field::Withdrawn);
    layout.linked = columnOf(Field::Linked);
    layout.currency = columnOf(Field::Currency);
    layout.cheque = columnOf(Field::Cheque);
    layout.outcomes = statuses;
    const std::pair<Field, OutcomeRule> asked[]
        = {{Field::ResultCode, OutcomeRule::ResultCode}, {Field::ResultText, OutcomeRule::ResultText},
            {Field::Indicator, OutcomeRule::Indicator}, {Field::Type, OutcomeRule::Type},
            {Field::Reason, OutcomeRule::Reason}, {Field::Details, OutcomeRule::Details}};
    for (const auto &[field, rule] : asked) {
        const int column = columnOf(field);
        if (column < 0)
            continue;
        const QString heading = headings.at(column).trimmed();
        const bool errorColumn = foldedHeading(heading).startsWith(QLatin1String("error"));
        layout.outcomes.append(
            {column, rule, heading, errorColumn && (rule == OutcomeRule::ResultCode || rule == OutcomeRule::ResultText)});
    }
    layout.outcomes << unknown;
    return layout;
}

namespace {

// A status that says the payment went through, compared as a whole cell
// after folding (Kiswahili statements write "Imekamilika" or "Imefanikiwa").
const QSet<QString> &completionWords()
{
    static const QSet<QString> words{QStringLiteral("completed"), QStringLiteral("complete"),
        QStringLiteral("success"), QStringLiteral("successful"), QStringLiteral("succeeded"),
        QStringLiteral("imekamilika"), QStringLiteral("imefanikiwa"), QStringLiteral("imekamilishwa")};
    return words;
}

// A whole status cell that says the payment went through in other words
// than those above. Never read word by word: "Not paid" is no payment.
const QSet<QString> &completedStatusWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> all = completionWords();
        for (const char *word : {"processed", "settled", "posted", "paid", "confirmed", "approved",
                 "cleared", "transactionsuccess", "transactionsuccessful", "transactioncompleted",
                 "paymentsuccessful", "paymentcompleted", "paymentreceived"}) {
            all.insert(QLatin1String(word));
        }
        return all;
    }();
    return words;
}

// Whole words that say a line is no payment in, wherever they stand: it
// failed, was cancelled, or undoes another line.
const QSet<QString> &noPaymentWords()
{
    static const QSet<QString> words{QStringLiteral("reversal"), QStringLiteral("reversed"),
        QStringLiteral("reverse"), QStringLiteral("reversing"), QStringLiteral("refund"),
        QStringLiteral("refunded"), QStringLiteral("refunds"), QStringLiteral("refunding"),
        QStringLiteral("failed"), QStringLiteral("failure"), QStringLiteral("fail"),
        QStringLiteral("cancelled"), QStringLiteral("canceled"), QStringLiteral("cancellation"),
        QStringLiteral("declined"), QStringLiteral("rejected"), QStringLiteral("unsuccessful"),
        // A cheque or transfer that came back: the money never stayed.
        QStringLiteral("returned"), QStringLiteral("return"), QStringLiteral("dishonoured"),
        QStringLiteral("dishonored"), QStringLiteral("bounced"), QStringLiteral("unpaid"),
        QStringLiteral("recall"), QStringLiteral("recalled"), QStringLiteral("chargeback"),
        QStringLiteral("chargebacks"),
        // Kiswahili: failed, could not, cancelled, stopped, refused, returned, annulled, not completed
        QStringLiteral("imeshindikana"), QStringLiteral("imeshindwa"), QStringLiteral("imefeli"),
        QStringLiteral("imeghairiwa"), QStringLiteral("imesitishwa"), QStringLiteral("imekataliwa"),
        QStringLiteral("imerejeshwa"), QStringLiteral("imebatilishwa"), QStringLiteral("haijakamilika")};
    return words;
}

// Words of an outcome that is not (yet) a payment, read only where a
// column speaks of outcomes alone (a result description, a column of
// outcome words): in a narrative, "pending balance" or "timeout" is no
// verdict on the line.
const QSet<QString> &notCompletedWords()
{
    static const QSet<QString> words{QStringLiteral("pending"), QStringLiteral("processing"),
        QStringLiteral("timeout"), QStringLiteral("timedout"), QStringLiteral("insufficient"),
        QStringLiteral("invalid"), QStringLiteral("error"), QStringLiteral("unable"),
        QStringLiteral("expired"), QStringLiteral("denied"), QStringLiteral("aborted"),
        QStringLiteral("voided"), QStringLiteral("void"), QStringLiteral("onhold"), QStringLiteral("hold"),
        QStringLiteral("queued"), QStringLiteral("initiated"), QStringLiteral("notcompleted"),
        QStringLiteral("incomplete"), QStringLiteral("inasubiri"), QStringLiteral("haijakamilika"),
        QStringLiteral("inprogress"), QStringLiteral("awaiting"), QStringLiteral("unpaid"),
        QStringLiteral("notpaid"), QStringLiteral("notprocessed"), QStringLiteral("bounced"),
        QStringLiteral("insufficientfunds"), QStringLiteral("insufficientbalance"),
        QStringLiteral("requesttimedout"), QStringLiteral("duplicate"), QStringLiteral("duplicated")};
    return words;
}

// The word of a narrative (a statement's details, a title above its header)
// that says what became of the line, judged by the closed vocabulary of an
// outcome: a failure or undoing word, a word of an outcome not (yet) a
// payment, a negation ("not successful", "do not post"), and Kiswahili's
// negated and undone forms ("Haikufanikiwa", "Muamala umerudishwa"). Empty
// when no word of the text says the line is anything but what it shows.
struct NarrativeOutcome
{
    QString word;
    bool undoing = false;
};

NarrativeOutcome narrativeOutcome(const QString &text)
{
    static const QStringList negatedStems{QStringLiteral("fanikiw"), QStringLiteral("kamilik"),
        QStringLiteral("kamilish"), QStringLiteral("lipw"), QStringLiteral("pokelew")};
    static const QStringList failedStems{QStringLiteral("shindik"), QStringLiteral("shindw"),
        QStringLiteral("ghairiw"), QStringLiteral("sitishw"), QStringLiteral("kataliw"),
        QStringLiteral("batilishw")};
    static const QStringList undoneStems{QStringLiteral("rudishw"), QStringLiteral("rejeshw")};
    const auto holds = [](const QString &word, const QStringList &stems) {
        return std::any_of(
            stems.cbegin(), stems.cend(), [&word](const QString &stem) { return word.contains(stem); });
    };
    // A negation holds the line when it denies an outcome ("not
    // successful", "do not post", "never received"); one of a word of no
    // outcome ("paid via agent, not cash") says nothing of the line.
    static const QSet<QString> outcomes{QStringLiteral("successful"), QStringLiteral("success"),
        QStringLiteral("succeeded"), QStringLiteral("completed"), QStringLiteral("complete"),
        QStringLiteral("paid"), QStringLiteral("pay"), QStringLiteral("processed"), QStringLiteral("process"),
        QStringLiteral("posted"), QStringLiteral("post"), QStringLiteral("received"),
        QStringLiteral("receive"), QStringLiteral("credited"), QStringLiteral("credit"),
        QStringLiteral("cleared"), QStringLiteral("clear"), QStringLiteral("approved"),
        QStringLiteral("confirmed"), QStringLiteral("honoured"), QStringLiteral("honored"),
        QStringLiteral("accepted"), QStringLiteral("valid"), QStringLiteral("done"),
        QStringLiteral("settled"), QStringLiteral("verified"), QStringLiteral("authorised"),
        QStringLiteral("authorized"), QStringLiteral("yet")};
    const QStringList words = wordsOf(text);
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        const QString lower = word.toLower();
        if (noPaymentWords().contains(lower))
            return {word, isUndoingWord(word)};
        if (notCompletedWords().contains(lower))
            return {word, false};
        if (lower == QLatin1String("not") || lower == QLatin1String("never")) {
            // The denied word stands next, or after one more ("not been
            // paid", "not fully cleared"); a negation closing the text
            // denies what stood before it ("Payment: NOT").
            if (i + 1 >= words.size())
                return {word, false};
            for (int k = i + 1; k < qMin(i + 3, int(words.size())); ++k) {
                if (outcomes.contains(words.at(k).toLower()))
                    return {word, false};
            }
            continue;
        }
        if (holds(lower, undoneStems))
            return {word, true};
        if ((lower.startsWith(QLatin1String("ha")) && holds(lower, negatedStems))
            || holds(lower, failedStems))
            return {word, false};
    }
    return {};
}

// Words of a type that say the money went out of the school's account.
const QSet<QString> &moneyOutWords()
{
    static const QSet<QString> words{QStringLiteral("debit"), QStringLiteral("debits"), QStringLiteral("dr"),
        QStringLiteral("withdrawal"), QStringLiteral("withdrawals"), QStringLiteral("withdraw"),
        QStringLiteral("withdrawn"), QStringLiteral("payout"), QStringLiteral("out")};
    return words;
}

// Whole type cells that say money came in to the school's account, after
// folding: the mobile-money service's paybill and till payments, a bank's
// deposits and credits, in English and Kiswahili. "Payment" or "Transfer"
// alone says nothing of the side, and is no payment in.
bool isMoneyInType(const QString &cell)
{
    static const QSet<QString> types = [] {
        QSet<QString> all;
        for (const char *type : {"paybill", "paybillonline", "customerpaybillonline", "customerpaybill",
                 "paybillpayment", "mpesapaybill", "c2b", "c2bpayment", "buygoods", "buygoodsonline",
                 "customerbuygoodsonline", "customerbuygoods", "tillpayment", "lipanampesa",
                 "lipanampesaonline", "deposit", "deposits", "cashdeposit", "chequedeposit", "checkdeposit",
                 "bankdeposit", "agentdeposit", "mobiledeposit", "directdeposit", "credit", "credits", "cr",
                 "directcredit", "eftcredit", "rtgscredit", "credittransfer", "incomingtransfer",
                 "inwardtransfer", "transferin", "incoming", "incomingpayment", "inwardpayment",
                 "inwardremittance", "moneyin", "paymentreceived", "received", "fundsreceived",
                 "moneyreceived", "paymentin", "feepayment", "feespayment", "schoolfees", "kuweka",
                 "malipoyaada"}) {
            all.insert(QLatin1String(type));
        }
        return all;
    }();
    return types.contains(foldedHeading(cell));
}

// The side of a line as a Dr/Cr column writes it, compared as a whole cell.
enum class Side { None, In, Out };

Side sideOf(const QString &cell)
{
    static const QSet<QString> in{QStringLiteral("cr"), QStringLiteral("c"), QStringLiteral("credit"),
        QStringLiteral("credits"), QStringLiteral("in"), QStringLiteral("moneyin"), QStringLiteral("deposit"),
        QStringLiteral("kuweka")};
    static const QSet<QString> out{QStringLiteral("dr"), QStringLiteral("d"), QStringLiteral("debit"),
        QStringLiteral("debits"), QStringLiteral("out"), QStringLiteral("moneyout"),
        QStringLiteral("withdrawal"), QStringLiteral("kutoa")};
    const QString trimmed = cell.trimmed();
    if (trimmed == QLatin1String("+"))
        return Side::In;
    if (trimmed == QLatin1String("-"))
        return Side::Out;
    const QString folded = foldedHeading(trimmed);
    if (in.contains(folded))
        return Side::In;
    return out.contains(folded) ? Side::Out : Side::None;
}

// The first whole word of the cell in the list, as written.
QString wordIn(const QString &cell, const QSet<QString> &list)
{
    for (const QString &word : wordsOf(cell)) {
        if (list.contains(word.toLower()))
            return word;
    }
    return QString();
}

bool isZeroCode(const QString &cell)
{
    static const QRegularExpression zeros(QStringLiteral("^[+-]?0+$"));
    return zeros.match(cell.trimmed()).hasMatch();
}

// A whole cell that is a bank's code for a reversal ("REV", "RVSL"):
// read as a cell alone, never as a word of a narrative, where "Rev" is a
// title ("Rev John Mwangi").
bool isReversalCode(const QString &cell)
{
    static const QSet<QString> codes{QStringLiteral("rev"), QStringLiteral("revs"), QStringLiteral("rvsl"),
        QStringLiteral("rvs"), QStringLiteral("revsl"), QStringLiteral("rvsd"), QStringLiteral("revd")};
    return codes.contains(foldedHeading(cell));
}

} // namespace

bool isCompletedStatus(const QString &cell)
{
    return completedStatusWords().contains(foldedHeading(cell));
}

QString noPaymentWord(const QString &cell)
{
    return wordIn(cell, noPaymentWords());
}

bool isUndoingWord(const QString &word)
{
    static const QSet<QString> cameBack{QStringLiteral("imerejeshwa"), QStringLiteral("returned"),
        QStringLiteral("return"), QStringLiteral("dishonoured"), QStringLiteral("dishonored"),
        QStringLiteral("bounced"), QStringLiteral("recall"), QStringLiteral("recalled"),
        QStringLiteral("chargeback"), QStringLiteral("chargebacks")};
    const QString lower = word.toLower();
    return lower.startsWith(QLatin1String("revers")) || lower.startsWith(QLatin1String("refund"))
        || cameBack.contains(lower);
}

OutcomeObjection outcomeObjection(const OutcomeColumn &column, const QString &cellText)
{
    OutcomeObjection objection;
    const QString cell = cellText.trimmed();
    const QString shown = quoted(cell);
    const QString named = QStringLiteral("\u201C%1\u201D").arg(column.heading);
    const auto undoingIf = [&objection](const QString &word) { objection.undoing = isUndoingWord(word); };
    switch (column.rule) {
    case OutcomeRule::Status:
        if (!isCompletedStatus(cell)) {
            objection.why = cell.isEmpty() ? QStringLiteral("its status is blank, not Completed")
                                           : QStringLiteral("its status is %1, not Completed").arg(shown);
        }
        break;
    case OutcomeRule::ResultCode:
        if (!isZeroCode(cell) && !(cell.isEmpty() && column.blankPasses)) {
            objection.why = cell.isEmpty() ? QStringLiteral("its result code is blank, not 0")
                                           : QStringLiteral("its result code is %1, not 0").arg(shown);
        }
        break;
    case OutcomeRule::ResultText: {
        if (cell.isEmpty() && column.blankPasses)
            break;
        const QString failure = noPaymentWord(cell);
        if (!failure.isEmpty() || !wordIn(cell, notCompletedWords()).isEmpty()) {
            objection.why = QStringLiteral("its result says %1").arg(shown);
            undoingIf(failure);
        } else if (wordIn(cell, completionWords()).isEmpty()
            && wordIn(cell, {QStringLiteral("successfully")}).isEmpty()) {
            objection.why = cell.isEmpty()
                ? QStringLiteral("its result is blank, not a success")
                : QStringLiteral("its result %1 does not say it succeeded").arg(shown);
        }
        break;
    }
    case OutcomeRule::Indicator: {
        const Side side = sideOf(cell);
        if (side == Side::Out) {
            objection.why = QStringLiteral("its %1 column says %2 (money out)").arg(named, shown);
            objection.moneyOut = true;
        } else if (side != Side::In)
            objection.why = cell.isEmpty()
                ? QStringLiteral("its %1 column is blank, not CR (money in)").arg(named)
                : QStringLiteral("its %1 column says %2, not CR (money in)").arg(named, shown);
        break;
    }
    case OutcomeRule::Type:
    case OutcomeRule::Reason: {
        // A type says what kind of money moved: only a type that says money
        // came in credits; any other (a disbursement, a salary, a transfer,
        // a blank) holds the line, named.
        const QString failure = noPaymentWord(cell);
        const QString what = column.rule == OutcomeRule::Type ? QStringLiteral("its type")
                                                              : QStringLiteral("its reason type");
        if (isReversalCode(cell)) {
            objection.why = QStringLiteral("%1 says %2 (a reversal)").arg(what, shown);
            objection.undoing = true;
        } else if (!failure.isEmpty()) {
            objection.why = QStringLiteral("%1 says %2").arg(what, shown);
            undoingIf(failure);
        } else if (!wordIn(cell, moneyOutWords()).isEmpty() || sideOf(cell) == Side::Out) {
            objection.why = QStringLiteral("%1 says %2 (money out)").arg(what, shown);
            objection.moneyOut = true;
        } else if (!isMoneyInType(cell)) {
            objection.why = cell.isEmpty()
                ? QStringLiteral("%1 is blank, not a payment in").arg(what)
                : QStringLiteral("%1 is %2, not a type of payment in the reader knows").arg(what, shown);
        }
        break;
    }
    case OutcomeRule::Details: {
        // What the details say of the line's outcome is judged as a status
        // is: a word of failure, of waiting, of undoing or a negation holds.
        const NarrativeOutcome outcome = narrativeOutcome(cell);
        if (isReversalCode(cell)) {
            objection.why = QStringLiteral("its details say %1 (a reversal)").arg(shown);
            objection.undoing = true;
        } else if (!outcome.word.isEmpty()) {
            objection.why = QStringLiteral("its details say %1").arg(shown);
            objection.undoing = outcome.undoing;
        }
        break;
    }
    case OutcomeRule::Unknown:
        // A column the reader does not know may be a status, a type, a
        // currency or a code in words it has never seen: it holds every
        // line, whatever it says, until it is named or taken out.
        objection.why = cell.isEmpty()
            ? QStringLiteral("its column %1, which the reader does not know, is blank").arg(named)
            : QStringLiteral("its column %1, which the reader does not know, says %2").arg(named, shown);
        break;
    }
    return objection;
}

QString currencyCode(const QString &word)
{
    const QString code = currencyOfWord(word);
    return code.isEmpty() ? currencyOfPhrase(word) : code;
}

StatementTitle readStatementTitle(const QStringList &cells)
{
    StatementTitle title;
    // The currency labels a title writes before its value, in one cell
    // ("Currency: USD") or in the next ("Currency:", "USD").
    static const QSet<QString> currencyLabels{QStringLiteral("currency"), QStringLiteral("ccy"),
        QStringLiteral("curr"), QStringLiteral("currencycode"), QStringLiteral("accountcurrency"),
        QStringLiteral("statementcurrency"), QStringLiteral("sarafu")};
    // A figure as a title's summary gives it ("0.00", "1,250.00", "KES 0"):
    // the label before it ("Amount on Hold:", "Pending Transactions:")
    // names a sum of the statement, not an outcome of its lines.
    static const QRegularExpression figure(
        QStringLiteral("^[A-Za-z$\u00A3\u20AC]{0,4}\\s*[-+(]?[0-9][0-9 ,.']*\\)?$"));
    // The labels of a name (the account's, the branch's, the bank's, an
    // address): a currency spelt in words there is a name ("STERLING
    // ACADEMY"); only a currency's code names one.
    static const QRegularExpression nameLabel(
        QStringLiteral("name|branch|bank|address|holder|customer|title"));
    const auto nextFilled = [&cells](qsizetype from) {
        for (qsizetype k = from; k < cells.size(); ++k) {
            if (!cells.at(k).trimmed().isEmpty())
                return cells.at(k).trimmed();
        }
        return QString();
    };
    bool valueNext = false;
    QString labelBefore; // the label whose value this cell is
    for (qsizetype index = 0; index < cells.size(); ++index) {
        const QString cell = cells.at(index).trimmed();
        if (cell.isEmpty())
            continue;
        const qsizetype colon = cell.indexOf(QLatin1Char(':'));
        const QString label = foldedHeading(colon >= 0 ? cell.left(colon) : cell);
        const QString ownValue = colon >= 0 ? cell.mid(colon + 1).trimmed() : QString();
        const bool summary
            = colon >= 0 && figure.match(ownValue.isEmpty() ? nextFilled(index + 1) : ownValue).hasMatch();
        const bool nameValue = nameLabel.match(labelBefore).hasMatch()
            || (colon >= 0 && nameLabel.match(label).hasMatch() && !ownValue.isEmpty());
        if (title.currency.isEmpty()) {
            if (valueNext) {
                // Whatever the value of a currency label, it is the currency.
                const QString code = currencyCode(cell);
                title.currency = code.isEmpty() ? cell : code;
            } else if (colon >= 0 && currencyLabels.contains(label)
                && !cell.mid(colon + 1).trimmed().isEmpty()) {
                const QString value = cell.mid(colon + 1).trimmed();
                const QString code = currencyCode(value);
                title.currency = code.isEmpty() ? value : code;
            } else {
                static const QRegularExpression blanks(QStringLiteral("[\\s()\\[\\]:,;/]+"));
                for (const QString &word : cell.split(blanks, Qt::SkipEmptyParts)) {
                    title.currency = currencyOfWord(word, false);
                    if (!title.currency.isEmpty())
                        break;
                }
                if (title.currency.isEmpty() && !nameValue)
                    title.currency = currencyOfPhrase(cell);
            }
        }
        valueNext = currencyLabels.contains(label) && (colon < 0 || cell.mid(colon + 1).trimmed().isEmpty());
        labelBefore = colon >= 0 && ownValue.isEmpty() ? label : QString();
        if (title.outcome.isEmpty() && !summary)
            title.outcome = narrativeOutcome(cell).word;
    }
    return title;
}

bool isTotalCell(const QString &cell)
{
    static const QRegularExpression total(QStringLiteral(
        "^(?:(?:grand|sub)?totals?|jumla(?:kuu)?|sum|(?:opening|closing|ledger|book)balance|balance(?:bf|cf|"
        "broughtforward|carriedforward)|broughtforward|carriedforward)$"));
    return total.match(foldedHeading(cell)).hasMatch();
}

QString statementReceiptKey(const QString &cell)
{
    const QString stored = storedText(cell);
    QString key;
    key.reserve(stored.size());
    for (const QChar c : stored) {
        if (c.isSpace() || c.category() == QChar::Other_Format)
            continue;
        key += c;
    }
    return key.toUpper();
}

} // namespace orvanta
