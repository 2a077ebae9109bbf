#include "app/pages/finance/CashbookCsv.h"

#include "core/database/CsvUtil.h"
#include "core/platform/GeneratedFiles.h"

namespace orvanta {

namespace CashbookCsv {

namespace {

QString amount(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

QString text(const QList<FeeTransactionRecord> &transactions, const QList<SchoolExpenseRecord> &vouchers)
{
    QString csv = QStringLiteral("Date,RefNo,Type,AccountCategory,Party,Channel,CashIn,CashOut,Status\n");
    for (const FeeTransactionRecord &tx : transactions) {
        if (tx.txType != QLatin1String("PAYMENT"))
            continue;
        csv += QStringList{csvQuote(tx.txDate), csvQuote(tx.receiptNo), QStringLiteral("RECEIPT"),
                   csvQuote(tx.votehead), csvQuote(tx.fullName), csvQuote(tx.paymentMethod),
                   amount(tx.amount), QStringLiteral("0.00"), QStringLiteral("Posted")}
                   .join(QLatin1Char(','))
            + QLatin1Char('\n');
    }
    for (const SchoolExpenseRecord &voucher : vouchers) {
        csv += QStringList{csvQuote(voucher.expenseDate), csvQuote(voucher.voucherNo),
                   QStringLiteral("EXPENSE"), csvQuote(voucher.category), csvQuote(voucher.payee),
                   csvQuote(voucher.paymentMode), QStringLiteral("0.00"), amount(voucher.amount),
                   csvQuote(voucher.status)}
                   .join(QLatin1Char(','))
            + QLatin1Char('\n');
    }
    return csv;
}

bool write(const QString &path, const QList<FeeTransactionRecord> &transactions,
    const QList<SchoolExpenseRecord> &vouchers, QString *error)
{
    if (GeneratedFiles::writeSpreadsheetCsv(path, text(transactions, vouchers), error))
        return true;
    if (error)
        *error = QStringLiteral("Could not write the cashbook to %1: %2").arg(path, *error);
    return false;
}

} // namespace CashbookCsv

} // namespace orvanta
