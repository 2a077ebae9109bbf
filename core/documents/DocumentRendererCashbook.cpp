// The school cashbook: fee payments received and expense vouchers paid out in one list, newest
// date first, twenty rows to a landscape page under a letterhead with the whole report's totals,
// and the net cash position under the last row. It has no print preview: the one function writes
// the PDF, from lists of records or straight from the database.
#include "core/curriculum/LocalizationManager.h"
#include "core/database/CashbookReader.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace orvanta {

namespace {

using namespace DocumentPainting;

constexpr int kRowsPerPage = 20;

constexpr std::array<TableColumn, 6> kCashbookColumns{{
    {"Date", 36, 114, kLeft},
    {"Receipt / Vch", 150, 150, kLeft},
    {"Account / Category", 300, 210, kLeft},
    {"Particulars (Payer / Payee)", 510, 440, kLeft},
    {"Receipts (+ In)", 950, 214, kRight},
    {"Payments (- Out)", 1164, 214, kRight},
}};

// One row of the report. A whole ledger can run to hundreds of thousands of rows, so a row only
// points at the record it comes from; its texts are made when its page is painted.
struct CashbookReportRow
{
    const QString *date;
    const FeeTransactionRecord *payment; // exactly one of the two is set
    const SchoolExpenseRecord *expense;
};

// The amounts are kept to the cent; summing whole cents keeps a long ledger's totals exact.
qint64 cents(double amount)
{
    return qint64(std::llround(amount * 100.0));
}

struct Cashbook
{
    QList<CashbookReportRow> rows;
    double income = 0;
    double expenditure = 0;
};

Cashbook buildCashbook(
    const QList<FeeTransactionRecord> &transactions, const QList<SchoolExpenseRecord> &expenses)
{
    Cashbook book;
    qint64 income = 0;
    qint64 expenditure = 0;
    for (const FeeTransactionRecord &t : transactions) {
        if (t.txType != QLatin1String("PAYMENT"))
            continue;
        book.rows.append({&t.txDate, &t, nullptr});
        income += cents(t.amount);
    }
    for (const SchoolExpenseRecord &e : expenses) {
        if (e.status == QLatin1String("Cancelled"))
            continue;
        book.rows.append({&e.expenseDate, nullptr, &e});
        expenditure += cents(e.amount);
    }
    // Newest first by the stored date text, compared code unit by code unit. Stable, so rows of
    // one date keep the order they came in (payments before vouchers) from one run to the next.
    std::stable_sort(book.rows.begin(), book.rows.end(),
        [](const CashbookReportRow &a, const CashbookReportRow &b) { return *b.date < *a.date; });
    book.income = double(income) / 100.0;
    book.expenditure = double(expenditure) / 100.0;
    return book;
}

void paintRow(
    QPainter *painter, const CashbookReportRow &row, double y, bool odd, const LocalizationManager *money)
{
    QString reference, account, particulars;
    double receipts = 0, payments = 0;
    if (row.payment) {
        const FeeTransactionRecord &t = *row.payment;
        reference = t.receiptNo;
        account = t.votehead;
        particulars = QStringLiteral("%1 (%2) \u2022 %3").arg(t.fullName, t.admissionNo, t.paymentMethod);
        receipts = t.amount;
    } else {
        const SchoolExpenseRecord &e = *row.expense;
        reference = e.voucherNo;
        account = e.category;
        particulars = QStringLiteral("%1 \u2022 %2").arg(e.payee, e.paymentMode);
        payments = e.amount;
    }
    const QString em = QStringLiteral("\u2014");

    painter->setPen(pen("#e2e8f0", 0.8));
    painter->setBrush(colour(odd ? "#f8fafc" : "#ffffff"));
    painter->drawRect(QRectF(36, y, 1342, 34));
    painter->setPen(colour("#0f172a"));
    fitted(
        painter, tableCell(kCashbookColumns, 0, y, 34), kCashbookColumns[0].align, *row.date, 10, 7, false);
    fitted(painter, tableCell(kCashbookColumns, 1, y, 34), kCashbookColumns[1].align, reference, 10, 7, true);
    fitted(painter, tableCell(kCashbookColumns, 2, y, 34), kCashbookColumns[2].align, account, 10, 7, false);
    fitted(
        painter, tableCell(kCashbookColumns, 3, y, 34), kCashbookColumns[3].align, particulars, 10, 7, false);
    fitted(painter, tableCell(kCashbookColumns, 4, y, 34), kCashbookColumns[4].align,
        receipts > 0 ? money->formatMoney(receipts) : em, 10, 7, false);
    fitted(painter, tableCell(kCashbookColumns, 5, y, 34), kCashbookColumns[5].align,
        payments > 0 ? money->formatMoney(payments) : em, 10, 7, false);
}

// Writes the report of `rowCount` rows with the whole report's totals; `nextRow` hands out the
// rows in report order, one call a row, as the pages are painted one after another, so a
// report read from the database never holds more than one row of it.
bool writeCashbookPdf(qsizetype rowCount, double income, double expenditure,
    const std::function<bool(CashbookReportRow *)> &nextRow, const QString &period, const QString &path,
    QString *error)
{
    const QString schoolName = setting("school_name", QStringLiteral("Registered School"));
    const LocalizationManager *money = LocalizationManager::instance();
    const double net = income - expenditure;
    const QString title
        = QStringLiteral("%1 \u2014 SCHOOL CASHBOOK & INCOME vs. EXPENDITURE").arg(schoolName.toUpper());
    const QString totals
        = QStringLiteral("In: %1   |   Out: %2   |   Net: %3")
              .arg(money->formatMoney(income), money->formatMoney(expenditure), money->formatMoney(net));

    PdfSettings settings;
    settings.title = QStringLiteral("School Cashbook & Income/Expenditure Report");
    settings.orientation = QPageLayout::Landscape;
    settings.failureText = QStringLiteral("Cannot write cashbook PDF: %1");

    const int pages = DocumentOutput::pageCount(rowCount, kRowsPerPage, 1);
    bool rowsLeft = true;
    return DocumentOutput::writePdf(path, settings,
        DocumentOutput::pages(pages,
            [&](QPainter *painter, const QRectF &page, int index, int count) {
                DocumentRenderer::PageScope scope(painter, page, DocumentRenderer::kA4LandscapePage);
                painter->setPen(Qt::NoPen);
                painter->setBrush(colour("#ffffff"));
                painter->drawRect(QRectF(0, 0, 1414, 1000));
                painter->setBrush(colour("#0f172a"));
                painter->drawRect(QRectF(36, 30, 1342, 74));
                painter->setBrush(colour("#059669"));
                painter->drawRect(QRectF(36, 100, 1342, 4));

                painter->setPen(colour("#ffffff"));
                fitted(painter, QRectF(54, 36, 780, 30), kLeft, title, 18, 11, true);
                fitted(painter, QRectF(54, 68, 780, 22), kLeft,
                    QStringLiteral("Period: %1   |   Page %2 of %3")
                        .arg(period, QString::number(index + 1), QString::number(count)),
                    11, 8, false);
                fitted(painter, QRectF(860, 40, 500, 52), kRight, totals, 12, 8, true);

                painter->setPen(Qt::NoPen);
                painter->setBrush(colour("#1e3a8a"));
                painter->drawRect(QRectF(36, 122, 1342, 34));
                painter->setPen(colour("#ffffff"));
                for (int c = 0; c < int(kCashbookColumns.size()); ++c)
                    fitted(painter, tableCell(kCashbookColumns, c, 122, 34), kCashbookColumns[c].align,
                        QString::fromLatin1(kCashbookColumns[c].heading), 10, 7, true);

                double y = 156;
                CashbookReportRow row{};
                for (int r = 0; r < kRowsPerPage && rowsLeft && (rowsLeft = nextRow(&row)); ++r, y += 34)
                    paintRow(painter, row, y, r % 2 == 1, money);

                if (index == count - 1) {
                    painter->setPen(pen("#0f172a", 1.5));
                    painter->setBrush(colour("#ecfdf5"));
                    painter->drawRect(QRectF(36, y + 6, 1342, 38));
                    painter->setPen(colour("#065f46"));
                    fitted(painter, QRectF(48, y + 6, 860, 38), kLeft,
                        QStringLiteral("NET CASH POSITION (TOTAL FEE RECEIPTS LESS APPROVED EXPENSES): %1")
                            .arg(money->formatMoney(net)),
                        11, 8, true);
                    fitted(painter, QRectF(956, y + 6, 202, 38), kRight, money->formatMoney(income), 11, 8,
                        true);
                    fitted(painter, QRectF(1170, y + 6, 202, 38), kRight, money->formatMoney(expenditure), 11,
                        8, true);
                }
            }),
        error);
}

} // namespace

bool DocumentRenderer::exportCashbookPdf(const QList<FeeTransactionRecord> &transactions,
    const QList<SchoolExpenseRecord> &expenses, const QString &period, const QString &path, QString *error)
{
    const Cashbook book = buildCashbook(transactions, expenses);
    qsizetype position = 0;
    return writeCashbookPdf(
        book.rows.size(), book.income, book.expenditure,
        [&book, &position](CashbookReportRow *row) {
            if (position >= book.rows.size())
                return false;
            *row = book.rows.at(position++);
            return true;
        },
        period, path, error);
}

bool DocumentRenderer::exportCashbookPdf(const QString &period, const QString &path, QString *error)
{
    CashbookReader reader;
    if (!reader.open(DatabaseManager::instance().connectionName(), error))
        return false;
    return writeCashbookPdf(
        qsizetype(reader.rowCount()), double(reader.incomeCents()) / 100.0,
        double(reader.expenditureCents()) / 100.0,
        [&reader](CashbookReportRow *row) {
            if (!reader.next())
                return false;
            if (reader.isPayment())
                *row = {&reader.payment().txDate, &reader.payment(), nullptr};
            else
                *row = {&reader.expense().expenseDate, nullptr, &reader.expense()};
            return true;
        },
        period, path, error);
}

} // namespace orvanta
