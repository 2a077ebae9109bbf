/*
 * Sets fee payments and expense vouchers side by side in one nine-column cash table and saves it
 * to disk. text() builds the whole table in memory, receipts before vouchers and each list in the
 * order given, with no sorting by date across the two. Each row passes through a temporary
 * LineWriter, which places the commas and the line end. write() passes the finished text to
 * GeneratedFiles.
 */
#include "app/pages/finance/CashbookCsv.h"

#include "core/database/CsvUtil.h"
#include "core/platform/GeneratedFiles.h"

namespace orvanta {

namespace CashbookCsv {

namespace {

// One line of the cashbook, each cell appended where it ends up: a list of
// its cells joined and then appended cost a copy of every cell twice over.
class LineWriter
{
public:
    explicit LineWriter(QString &csv)
        : m_csv(csv)
    { }
    // The temporary dies at the semicolon closing its chain of cells, and that ends the row. A
    // copy would add a second line end, hence no copying.
    ~LineWriter() { m_csv += QLatin1Char('\n'); }
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    LineWriter &quoted(const QString &text) { return plain(csvQuote(text)); }
    LineWriter &amount(double value) { return plain(QString::number(value, 'f', 2)); }
    LineWriter &plain(QStringView text)
    {
        if (!m_first)
            m_csv += QLatin1Char(',');
        m_first = false;
        m_csv += text;
        return *this;
    }

private:
    QString &m_csv;
    // A flag rather than a look at the text: an empty first cell followed by "a" must still give
    // ",a".
    bool m_first = true;
};

} // namespace

QString text(const QList<FeeTransactionRecord> &transactions, const QList<SchoolExpenseRecord> &vouchers)
{
    QString csv = QStringLiteral("Date,RefNo,Type,AccountCategory,Party,Channel,CashIn,CashOut,Status\n");
    // About a line's length for each record, so that the text seldom moves.
    csv.reserve(csv.size() + (transactions.size() + vouchers.size()) * 120);
    for (const FeeTransactionRecord &tx : transactions) {
        if (tx.txType != QLatin1String("PAYMENT"))
            continue;
        // The cells must keep the header's order. A receipt of 1500 ends in 1500.00,0.00,Posted.
        LineWriter(csv)
            .quoted(tx.txDate)
            .quoted(tx.receiptNo)
            .plain(u"RECEIPT")
            .quoted(tx.votehead)
            .quoted(tx.fullName)
            .quoted(tx.paymentMethod)
            .amount(tx.amount)
            .plain(u"0.00")
            .plain(u"Posted");
    }
    for (const SchoolExpenseRecord &voucher : vouchers) {
        LineWriter(csv)
            .quoted(voucher.expenseDate)
            .quoted(voucher.voucherNo)
            .plain(u"EXPENSE")
            .quoted(voucher.category)
            .quoted(voucher.payee)
            .quoted(voucher.paymentMode)
            .plain(u"0.00")
            .amount(voucher.amount)
            .quoted(voucher.status);
    }
    return csv;
}

bool write(const QString &path, const QList<FeeTransactionRecord> &transactions,
    const QList<SchoolExpenseRecord> &vouchers, QString *error)
{
    if (GeneratedFiles::writeSpreadsheetCsv(path, text(transactions, vouchers), error))
        return true;
    // The reason is read out of *error before the longer message replaces it. Both places are
    // filled in one arg() call, so a "%2" within the path stays as it is.
    if (error)
        *error = QStringLiteral("Could not write the cashbook to %1: %2").arg(path, *error);
    return false;
}

} // namespace CashbookCsv

} // namespace orvanta
