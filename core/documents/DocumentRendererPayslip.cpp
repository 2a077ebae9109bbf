// The monthly staff payslip: letterhead, staff and payment details, earnings and deductions side
// by side, the net take-home pay, signatures, the payroll seal, a QR Code and a Code 128 barcode.
// It prints the payroll run's figures as they stand and computes nothing itself.
#include "core/curriculum/LocalizationManager.h"
#include "core/documents/DocumentPainting.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/QrPayloads.h"
#include "core/records/CodeLabels.h"

namespace orvanta {

namespace {

using namespace DocumentPainting;

// One line of an amount table: a label and the figure from the payslip.
struct AmountRow
{
    QString label;
    double amount;
};

// Everything paintAmountTable needs for one side of the payslip. Both tables are built from brace
// lists, which fill the fields in this order, so a field that is moved or inserted has to be
// followed in paintPayslip.
struct AmountTable
{
    // The left edge; the width of 420 and the top at 274 are fixed in paintAmountTable, so the two
    // tables always line up.
    double x;
    QString heading;
    const char *headingColour;
    QList<AmountRow> rows;
    QString totalLabel;
    // Supplied by the caller and never checked against the rows.
    double total;
    const char *totalColour;
};

// Draws the heading bar, the rows and then the total, with y moving down as it goes. The height
// therefore depends on the number of rows, while what paintPayslip draws below has fixed
// coordinates.
void paintAmountTable(QPainter *painter, const AmountTable &table)
{
    const LocalizationManager *money = LocalizationManager::instance();
    const double x = table.x;
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(table.headingColour));
    painter->drawRect(QRectF(x, 274, 420, 34));
    painter->setPen(colour("#ffffff"));
    plain(painter, QRectF(x + 14, 274, 392, 34), kLeft, table.heading, 11, true);

    // Starts at the foot of the heading bar, 274 + 34. Five rows of 36 bring y to 488, and the
    // total ends at 528, 34 units above the net pay box. A sixth row would end at 564 and run into
    // that box at 562.
    double y = 308;
    for (int i = 0; i < table.rows.size(); ++i, y += 36) {
        painter->setPen(pen("#e2e8f0", 1));
        // Even rows are white and odd ones light grey, counted from zero, so the first row is
        // white.
        painter->setBrush(colour(i % 2 == 0 ? "#ffffff" : "#f8fafc"));
        painter->drawRect(QRectF(x, y, 420, 36));
        painter->setPen(colour("#0f172a"));
        plain(painter, QRectF(x + 14, y, 220, 36), kLeft, table.rows.at(i).label, 11, false);
        plain(painter, QRectF(x + 230, y, 176, 36), kRight, money->formatMoney(table.rows.at(i).amount), 11,
            true);
    }

    painter->setPen(pen("#94a3b8", 1.2));
    painter->setBrush(colour("#f1f5f9"));
    // Uses the y left by the loop, so the total sits directly under the last row, or under the
    // heading when there are no rows.
    painter->drawRect(QRectF(x, y, 420, 40));
    painter->setPen(colour(table.totalColour));
    plain(painter, QRectF(x + 14, y, 220, 40), kLeft, table.totalLabel, 12, true);
    plain(painter, QRectF(x + 230, y, 176, 40), kRight, money->formatMoney(table.total), 12, true);
}

} // namespace

// Works down the page: letterhead, period badge, staff details, the two amount tables, net pay,
// signatures, and last the seal and the codes. The order matters where areas touch, as later
// drawing covers earlier drawing.
void DocumentRenderer::paintPayslip(QPainter *painter, const QRectF &page, const PayslipRecord &payslip)
{
    if (!painter)
        return;
    // The scope has to last for the whole method, so it needs a name; a temporary would be gone
    // before the first line is drawn.
    PageScope scope(painter, page, kA4PortraitPage);
    const QString schoolName = setting("school_name", QStringLiteral("Registered School"));
    const QString address = setting("school_address");
    const QString phone = setting("school_phone");
    const QString email = setting("school_email");
    const LocalizationManager *localization = LocalizationManager::instance();
    const QString em = QStringLiteral("\u2014");

    // The card must come before all text, which would otherwise disappear beneath it.
    paintVoucherCard(painter, 860, 2.5, "#d97706");

    painter->setPen(colour("#ffffff"));
    fitted(painter, QRectF(156, 54, 520, 34), kLeft, schoolName.toUpper(), 24, 13, true);
    painter->setPen(colour("#cbd5e1"));
    fitted(painter, QRectF(156, 90, 520, 20), kLeft, contactLine(address, phone, email), 11, 8, false);

    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#fbbf24"));
    box(painter, QRectF(692, 62, 240, 60), 8);
    painter->setPen(colour("#0f172a"));
    fitted(painter, QRectF(692, 68, 240, 18), kCentre, QStringLiteral("OFFICIAL STAFF PAYSLIP"), 10, 8, true);
    fitted(painter, QRectF(692, 88, 240, 28), kCentre, payslip.payPeriod, 16, 11, true);

    // The staff box ends at 162 + 90 = 252, which leaves 22 units before the tables at 274.
    painter->setPen(pen("#cbd5e1", 1.2));
    painter->setBrush(colour("#f8fafc"));
    box(painter, QRectF(68, 162, 864, 90), 8);
    painter->setPen(colour("#0f172a"));
    nameText(painter, QRectF(86, 174, 420, 22), kLeft,
        QStringLiteral("Staff Name: %1").arg(payslip.staffName), 13, 9, true);
    // A missing TSC number is shown as a dash, so the label does not stand there with nothing
    // behind it.
    fitted(painter, QRectF(86, 200, 420, 20), kLeft,
        QStringLiteral("Staff No: %1   |   TSC / Reg No: %2")
            .arg(payslip.staffNo, payslip.tscNumber.isEmpty() ? em : payslip.tscNumber),
        11, 8, false);
    fitted(painter, QRectF(86, 224, 420, 20), kLeft,
        QStringLiteral("Role / Department: %1").arg(payslip.roleDepartment), 11, 8, false);
    // The currency code is that of the application at the time of painting; it is not taken from
    // the payslip.
    fitted(painter, QRectF(524, 174, 390, 22), kLeft,
        QStringLiteral("Pay Period: %1   |   Currency: %2")
            .arg(payslip.payPeriod, localization->currencyCode()),
        12, 8, true);
    fitted(painter, QRectF(524, 200, 390, 20), kLeft,
        QStringLiteral("Payment Status: %1").arg(CodeLabels::label(payslip.paymentStatus)), 11, 8, false);
    // The wording for a missing reference depends on the reference alone and does not look at the
    // payment status printed above it.
    fitted(painter, QRectF(524, 224, 390, 20), kLeft,
        QStringLiteral("Payment Reference: %1")
            .arg(payslip.paymentRef.isEmpty() ? QStringLiteral("Pending Disbursement") : payslip.paymentRef),
        11, 8, false);

    // The left table covers x = 68 to 488 and the right one 512 to 932, with a gap of 24. GROSS
    // PAY is the stored grossPay and not the sum of the five rows, the last of which is the
    // taxable base.
    paintAmountTable(painter,
        {68, QStringLiteral("EARNINGS & ALLOWANCES"), "#1e3a8a",
            {{QStringLiteral("Basic Salary"), payslip.basicSalary},
                {QStringLiteral("House Allowance"), payslip.houseAllowance},
                {QStringLiteral("Transport / Commuter"), payslip.transportAllowance},
                {QStringLiteral("Other Allowances"), payslip.otherAllowance},
                {QStringLiteral("Taxable Income Base"), payslip.taxablePay}},
            QStringLiteral("GROSS PAY"), payslip.grossPay, "#1e3a8a"});
    // The percentages are fixed words in the labels, while the amounts come from the record. If
    // the payroll run changes its rates, these labels have to be changed by hand.
    paintAmountTable(painter,
        {512, QStringLiteral("STATUTORY & OTHER DEDUCTIONS"), "#b45309",
            {{QStringLiteral("PAYE Income Tax"), payslip.payeTax},
                {QStringLiteral("SHIF Contribution (2.75%)"), payslip.shifDeduction},
                {QStringLiteral("NSSF Tier Pension"), payslip.nssfDeduction},
                {QStringLiteral("Housing Levy (1.5%)"), payslip.housingLevyDeduction},
                {QStringLiteral("Other / SACCO / Advance"), payslip.otherDeduction}},
            QStringLiteral("TOTAL DEDUCTIONS"), payslip.totalDeductions, "#b91c1c"});

    // Green sets the net pay apart from the tables. The pen is 2 units wide and must be replaced
    // before the text, as QPainter uses the same pen for both.
    painter->setPen(pen("#059669", 2));
    painter->setBrush(colour("#ecfdf5"));
    box(painter, QRectF(68, 562, 864, 72), 8);
    painter->setPen(colour("#065f46"));
    plain(painter, QRectF(92, 562, 420, 72), kLeft,
        QStringLiteral("NET TAKE-HOME SALARY (%1)").arg(payslip.payPeriod), 14, true);
    painter->setPen(colour("#059669"));
    // Prints the stored netPay and does not subtract the deductions from the gross pay here.
    plain(painter, QRectF(520, 562, 388, 72), kRight, localization->formatMoney(payslip.netPay), 24, true);

    painter->setPen(colour("#334155"));
    plain(painter, QRectF(72, 680, 260, 20), kTopLeft, QStringLiteral("Prepared By (Bursar / Accounts):"), 10,
        true);
    plain(painter, QRectF(360, 680, 260, 20), kTopLeft, QStringLiteral("Employee Signature:"), 10, true);
    painter->setPen(pen("#94a3b8", 1));
    // Both signature lines are 248 units long and lie 42 units below the foot of their captions,
    // which leaves room to sign.
    painter->drawLine(QPointF(72, 742), QPointF(320, 742));
    painter->drawLine(QPointF(360, 742), QPointF(608, 742));

    // The seal area spans x = 636 to 768, clear of the second signature line, which ends at 608,
    // and of the QR box, which begins at 796.
    drawOfficialSeal(
        painter, QRectF(636, 658, 132, 132), schoolName, QStringLiteral("PAYROLL"), colour("#059669"));
    drawQrBox(painter, QRectF(796, 662, 128, 128), QrPayloads::payslip(payslip));
    // The barcode has its own payload function, separate from the QR one, so a change to one code
    // does not change the other.
    drawBarcodeBox(painter, QRectF(68, 792, 420, 48), QrPayloads::payslipBarcode(payslip));
}

} // namespace orvanta
