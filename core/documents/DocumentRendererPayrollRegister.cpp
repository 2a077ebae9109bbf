// One landscape page of the monthly payroll register: a row for each payslip with its statutory
// breakdown and a totals row over that page. The output cuts the register into pages.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/records/CodeLabels.h"

#include <array>

namespace orvanta {

namespace {

using namespace DocumentPainting;

// One column of the register. Headings, payslip rows and the totals row all take position and
// alignment from this table, so a column is moved or resized in one place.
struct PayrollColumn
{
    const char *heading;
    double x;
    double width;
    // Holds the alignment flags for the heading as well as the values, which keeps a heading above
    // its figures.
    int align;
};

// The columns touch each other and span x = 36 to 1378.
constexpr std::array<PayrollColumn, 10> kPayrollColumns{{
    {"Staff No", 36, 80, kLeft},
    {"Full Name", 116, 210, kLeft},
    {"Basic", 326, 140, kRight},
    {"Gross Pay", 466, 130, kRight},
    {"NSSF", 596, 110, kRight},
    {"SHIF", 706, 110, kRight},
    {"H. Levy", 816, 110, kRight},
    {"PAYE", 926, 120, kRight},
    {"Net Pay", 1046, 140, kRight},
    {"Status / Ref", 1186, 192, kLeft},
}};

// A zero-based index into kPayrollColumns; it marks the column that is printed bold in every row.
constexpr int kNetPayColumn = 8;
// The count in this note starts at one; as indexes these are 2 to 8, which is why the loops below
// add 2. The last amount, a = 6, lands on index 8, the net pay.
constexpr int kAmountColumns = 7; // columns 3 to 9

// The cell's text rectangle: 6 units in from each side of its column.
QRectF cell(int column, double y, double height)
{
    // For column 0 this gives x = 42 and width 68, so the text runs from 42 to 110 inside a column
    // from 36 to 116.
    return QRectF(kPayrollColumns[column].x + 6, y, kPayrollColumns[column].width - 12, height);
}

} // namespace

// Paints the background and banner, then the column headings, then one row per payslip while
// adding up the amounts, and last the totals. The list holds the rows of this page only; page
// number and count are merely printed.
void DocumentRenderer::paintPayrollRegister(QPainter *painter, const QRectF &page,
    const QList<PayslipRecord> &payslips, const QString &payPeriod, int pageNumber, int pageCount)
{
    if (!painter)
        return;
    PageScope scope(painter, page, kA4LandscapePage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School"));
    const LocalizationManager *money = LocalizationManager::instance();

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    // The page is filled with white first, so everything else must follow it.
    painter->drawRect(QRectF(0, 0, 1414, 1000));
    painter->setBrush(colour("#0f172a"));
    painter->drawRect(QRectF(36, 36, 1342, 82));
    painter->setBrush(colour("#d97706"));
    // The strip lies over the last 4 units of the dark banner, which ends at 36 + 82 = 118.
    painter->drawRect(QRectF(36, 114, 1342, 4));

    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(56, 44, 860, 32), kLeft,
        QStringLiteral("%1 \u2014 OFFICIAL MONTHLY PAYROLL REGISTER").arg(schoolName.toUpper()), 20, 12,
        true);
    painter->setPen(colour("#cbd5e1"));
    fitted(painter, QRectF(56, 80, 860, 22), kLeft,
        QStringLiteral("Pay Period: %1   |   Statutory Breakdown (PAYE, SHIF, NSSF, Housing Levy)")
            .arg(payPeriod),
        12, 8, false);
    painter->setPen(colour("#fbbf24"));
    // Chained arg calls are harmless here, because a number cannot bring in a marker of its own.
    fitted(painter, QRectF(1100, 56, 254, 40), kRight,
        QStringLiteral("Page %1 of %2").arg(pageNumber).arg(pageCount), 14, 10, true);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#1e3a8a"));
    painter->drawRect(QRectF(36, 136, 1342, 34));
    painter->setPen(colour("#ffffff"));
    for (int c = 0; c < int(kPayrollColumns.size()); ++c)
        plain(painter, cell(c, 136, 34), kPayrollColumns[c].align,
            QString::fromLatin1(kPayrollColumns[c].heading), 10, true);

    // The braces set every sum to zero; without them the local array would start with undefined
    // values.
    std::array<double, kAmountColumns> sums{};
    // Rows start where the heading bar ends, at 136 + 34 = 170, and y is left at the place of the
    // totals row when the loop finishes. With 24 rows that is 938 and the totals end at 976; a
    // 25th row would push them to 1008, beyond the white area of 1000.
    double y = 170;
    for (int i = 0; i < payslips.size(); ++i, y += 32) {
        const PayslipRecord &slip = payslips.at(i);
        // The order must match columns 2 to 8 of kPayrollColumns. A swap would still compile and
        // print figures under the wrong heading.
        const std::array<double, kAmountColumns> amounts{slip.basicSalary, slip.grossPay, slip.nssfDeduction,
            slip.shifDeduction, slip.housingLevyDeduction, slip.payeTax, slip.netPay};
        painter->setPen(pen("#e2e8f0", 1));
        painter->setBrush(colour(i % 2 == 0 ? "#ffffff" : "#f8fafc"));
        painter->drawRect(QRectF(36, y, 1342, 32));
        painter->setPen(colour("#0f172a"));
        fitted(painter, cell(0, y, 32), kPayrollColumns[0].align, slip.staffNo, 10, 7, false);
        nameText(painter, cell(1, y, 32), kPayrollColumns[1].align, slip.staffName, 10, 7, false);
        for (int a = 0; a < kAmountColumns; ++a) {
            // The stored amounts are added, not the formatted texts, so any rounding in
            // formatMoney does not enter the sum.
            sums[a] += amounts[a];
            fitted(painter, cell(2 + a, y, 32), kPayrollColumns[2 + a].align, money->formatMoney(amounts[a]),
                10, 7, 2 + a == kNetPayColumn);
        }
        // The reference is added in brackets only when there is one, which avoids an empty pair
        // behind the status label.
        const QString status = slip.paymentRef.isEmpty()
            ? CodeLabels::label(slip.paymentStatus)
            : QStringLiteral("%1 (%2)").arg(CodeLabels::label(slip.paymentStatus), slip.paymentRef);
        fitted(painter, cell(9, y, 32), kPayrollColumns[9].align, status, 10, 7, false);
    }

    painter->setPen(pen("#1e3a8a", 1.5));
    painter->setBrush(colour("#eff6ff"));
    painter->drawRect(QRectF(36, y, 1342, 38));
    painter->setPen(colour("#1e3a8a"));
    fitted(painter, cell(0, y, 38), kPayrollColumns[0].align, QStringLiteral("TOTALS"), 10, 7, true);
    // Counts the payslips on this page, in line with the sums beside it.
    fitted(painter, cell(1, y, 38), kPayrollColumns[1].align, QStringLiteral("%1 Staff").arg(payslips.size()),
        10, 7, true);
    for (int a = 0; a < kAmountColumns; ++a)
        fitted(painter, cell(2 + a, y, 38), kPayrollColumns[2 + a].align, money->formatMoney(sums[a]), 10, 7,
            true);
    fitted(painter, cell(9, y, 38), kPayrollColumns[9].align, payPeriod, 10, 7, true);
}

} // namespace orvanta
