// The payment voucher, the staff payslip, the payroll register, the cashbook and the store stock
// report as PDF files and printouts, read back with pdfinfo, pdftotext, pdftoppm and zbarimg.
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"

#include <QFile>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// A fully filled voucher except for refCode, which stays null so that the printed Ref falls back
// to a dash, and a notes text, which is not set here either. voucherTexts expects both fallbacks,
// so filling in either field would break it.
SchoolExpenseRecord voucher()
{
    SchoolExpenseRecord e;
    e.id = 42;
    e.voucherNo = QStringLiteral("PV-2026-0042");
    e.expenseDate = QStringLiteral("2026-03-02");
    e.category = QStringLiteral("Stationery");
    e.amount = 12500;
    e.payee = QStringLiteral("Nairobi Stationers Ltd");
    e.paymentMode = QStringLiteral("Cheque");
    e.refCode = QString();
    e.approvedBy = QStringLiteral("Dr. Ruth Mwangi");
    e.status = QStringLiteral("Approved");
    return e;
}

// The figures follow n so that each slip can be told apart and summed: gross is basic 1000 + n
// plus 150 and 50, deductions are 72 + 33 + 18 + 250 = 373, and net is 827 + n. The register test
// repeats the 1000 + n and 827 + n formulas, so change both together. Payment status and reference
// keep the record's defaults.
PayslipRecord payslip(int n = 42)
{
    PayslipRecord p;
    p.id = n;
    p.staffId = n;
    // Pads the number to four digits, so 42 gives TSC-0042. The barcode and QR tests expect this
    // exact text.
    p.staffNo = QStringLiteral("TSC-%1").arg(n, 4, 10, QLatin1Char('0'));
    p.staffName = QStringLiteral("Grace Achieng %1").arg(n);
    p.roleDepartment = QStringLiteral("Teacher / Sciences");
    p.payPeriod = QStringLiteral("2026-11");
    p.basicSalary = 1000 + n;
    p.houseAllowance = 150;
    p.transportAllowance = 50;
    p.otherAllowance = 0;
    p.grossPay = 1200 + n;
    p.nssfDeduction = 72;
    p.shifDeduction = 33;
    p.housingLevyDeduction = 18;
    p.taxablePay = 1110;
    p.payeTax = 250;
    p.otherDeduction = 0;
    p.totalDeductions = 373;
    p.netPay = 827 + n;
    return p;
}

// Numbers the slips from 1 in list order, so the slip at index k is payslip(k + 1). A count of 0
// gives an empty list.
QList<PayslipRecord> payslips(int count)
{
    QList<PayslipRecord> list;
    for (int n = 1; n <= count; ++n)
        list << payslip(n);
    return list;
}

// The type defaults to PAYMENT, the one word the cashbook accepts as money received; tests pass
// another type to get a record that must be left out. The receipt number pads n to five digits, so
// 1 gives RCT202600001.
FeeTransactionRecord payment(int n, const QString &date, double amount, const QString &type = "PAYMENT")
{
    FeeTransactionRecord t;
    t.id = n;
    t.receiptNo = QStringLiteral("RCT2026%1").arg(n, 5, 10, QLatin1Char('0'));
    t.studentId = n;
    t.fullName = QStringLiteral("Learner %1").arg(n);
    t.admissionNo = QStringLiteral("ADM%1").arg(n, 4, 10, QLatin1Char('0'));
    t.txType = type;
    t.votehead = QStringLiteral("Tuition");
    t.paymentMethod = QStringLiteral("M-Pesa");
    t.amount = amount;
    t.txDate = date;
    return t;
}

// An approved voucher unless a status is passed. The number starts with PV2026 and not RCT2026,
// which lets the tests count and find vouchers apart from receipts; n = 3 gives PV20260003.
SchoolExpenseRecord expense(int n, const QString &date, double amount, const QString &status = "Approved")
{
    SchoolExpenseRecord e;
    e.id = n;
    e.voucherNo = QStringLiteral("PV2026%1").arg(n, 4, 10, QLatin1Char('0'));
    e.expenseDate = date;
    e.category = QStringLiteral("Repairs");
    e.amount = amount;
    e.payee = QStringLiteral("Payee %1").arg(n);
    e.paymentMode = QStringLiteral("Bank");
    e.status = status;
    return e;
}

// The stock value in the report is stock times cost, so a test picks both: item(1, 1000, 5,
// 1234.5) must print 1,234,500.00. The parameter level is the reorder level that the low stock
// rule compares with stock.
InventoryItemRecord item(int n, int stock, int level, double cost = 10)
{
    InventoryItemRecord i;
    i.id = n;
    i.itemCode = QStringLiteral("ST%1").arg(n, 3, 10, QLatin1Char('0'));
    i.itemName = QStringLiteral("Item %1").arg(n);
    i.category = QStringLiteral("Stationery");
    i.unit = QStringLiteral("Pcs");
    i.quantityInStock = stock;
    i.minReorderLevel = level;
    i.unitCost = cost;
    i.supplier = QStringLiteral("Supplier %1").arg(n);
    i.location = QStringLiteral("Store A");
    return i;
}

// The quantity equals n, so a text such as (Qty 6) identifies one movement. The day of the date is
// n as well, which keeps the date real only for n from 1 to 31.
InventoryTxRecord movement(int n)
{
    InventoryTxRecord m;
    m.itemName = QStringLiteral("Item %1").arg(n);
    m.txType = QStringLiteral("OUT_ISSUED");
    m.quantity = n;
    m.recipientName = QStringLiteral("Kitchen %1").arg(n);
    m.txDate = QStringLiteral("2026-03-%1").arg(n, 2, 10, QLatin1Char('0'));
    m.notes = QStringLiteral("Note %1").arg(n);
    return m;
}

// Both sides of a text check must go through the same normalising, or a needle written in the
// source could miss the text that pdftotext gives back.
QString comparable(const QString &text)
{
    return test::comparableText(text);
}

// Normalises the needle only: the haystack must already be comparable, as with the result of
// comparable(). Both arguments appear twice, so pass nothing with side effects. QVERIFY2 returns
// from the enclosing function on failure, so the macro belongs in functions that return void.
#define VERIFY_CONTAINS(haystack, needle)                                                                    \
    QVERIFY2((haystack).contains(comparable(needle)),                                                        \
        qPrintable(QString(needle) + QStringLiteral(" in: ") + (haystack)))

} // namespace

// Qt Test runs the private slots in declaration order, calls each _data slot to build the rows of
// the test it is named after, and runs init() before every test and every row. The environment and
// its database are shared by the whole run, so rows inserted by one test stay there for later
// ones; the tests that pass their own lists do not depend on them.
class TestFinanceDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void voucherTexts();
    void voucherQrCode_data();
    void voucherQrCode();
    void voucherPreview();
    void payslipTexts();
    void payslipSymbolsDecodeExactly();
    void payslipPreview();
    void payrollRegisterPages_data();
    void payrollRegisterPages();
    void payrollRegisterPreviewMatchesPdf();
    void emptyPayrollIsRefused();
    void moneyFollowsTheSchoolCurrency();
    void failedWriteIsReported_data();
    void failedWriteIsReported();

    void cashbookPages_data();
    void cashbookPages();
    void cashbookKeepsPaymentsAndLiveVouchersOnly();
    void cashbookNewestDateFirst();
    void emptyCashbookPrintsOnePage();
    void cashbookFromTheDatabaseMatchesItsLists();
    void storeStockReport();
    void storeStockLowStockRule_data();
    void storeStockLowStockRule();
    void storeStockMovements_data();
    void storeStockMovements();

private:
    // Gives a file name inside the test environment. It dereferences m_env, so it works only
    // between initTestCase and cleanupTestCase.
    QString path(const QString &name) const { return m_env->path(name); }

    // Owned by the test object and shared by all tests: made in initTestCase, released in
    // cleanupTestCase.
    std::unique_ptr<test::TestEnvironment> m_env;
};

// The order matters: the environment comes first because the school is set up in it, and the
// setting is written last, on top of that school. A failed check here makes Qt Test skip the test
// functions.
void TestFinanceDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
    // The payslip prints this address in its letterhead after the phone number, and payslipTexts
    // looks for the whole line.
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("school_email"), QStringLiteral("office@lakeview.ac.ke")));
}

// Ends the environment as a step of the test run and does not leave it to the destructor of the
// test object. Nothing may call path() after this.
void TestFinanceDocuments::cleanupTestCase()
{
    m_env.reset();
}

void TestFinanceDocuments::init()
{
    // Freezes the time at 15:05 on 5 March 2026. The voucher footer and the store report must
    // print it as 2026-03-05 03:05 PM, which could not be tested against a running clock.
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(15, 5)));
    // Puts the currency back before each test. moneyFollowsTheSchoolCurrency switches it to UGX,
    // and if that test stopped early, the KES amounts expected by the others would fail too.
    LocalizationManager::instance()->resetForTests();
}

// Exports one voucher and checks the page, the document title and the texts. The error string is
// passed in so that a failed export reports its own reason in the test log.
void TestFinanceDocuments::voucherTexts()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const QString pdf = path(QStringLiteral("voucher.pdf"));
    QString error;
    QVERIFY2(DocumentRenderer::exportPaymentVoucherPdf(voucher(), pdf, &error), qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    // Taller than wide means portrait. The voucher and the payslip are portrait; the register, the
    // cashbook and the store report are checked the other way round.
    QVERIFY(info.pageSize.height() > info.pageSize.width());
    QCOMPARE(info.title, QStringLiteral("Payment Voucher - PV-2026-0042"));

    const QString text = comparable(test::pdfText(pdf));
    // Besides the record's own values, the list holds the texts that stand in for unset fields: a
    // dash for the reference and a standard sentence for the notes.
    for (const QString &expected : {QStringLiteral("LAKEVIEW JUNIOR ACADEMY"),
             QStringLiteral("P.O. Box 12, Kisumu • Tel: +254 20 555 0100"),
             QStringLiteral("OFFICIAL PAYMENT VOUCHER"), QStringLiteral("PV-2026-0042"),
             QStringLiteral("Payee / Supplier: Nairobi Stationers Ltd"),
             QStringLiteral("Votehead / Category: Stationery"),
             QStringLiteral("Payment Mode: Cheque | Ref: —"), QStringLiteral("Voucher Date: 2026-03-02"),
             QStringLiteral("Approved By: Dr. Ruth Mwangi"), QStringLiteral("Status: Approved"),
             QStringLiteral("EXPENDITURE PARTICULARS & AUTHORIZATION NOTES"),
             QStringLiteral("Notes: Authorized school expenditure."),
             QStringLiteral("TOTAL AUTHORIZED VOUCHER AMOUNT"), QStringLiteral("Prepared By (Bursar)"),
             QStringLiteral("Approved By (Principal)"), QStringLiteral("Received By (Payee & ID)"),
             // Painted at 15:05: the footer keeps the twelve-hour clock.
             QStringLiteral("Zelkora Code Orvanta • Voucher PV-2026-0042 • Printed 2026-03-05 03:05 PM")})
        VERIFY_CONTAINS(text, expected);
    // The amount in the school's money format, in the particulars and in the total.
    QCOMPARE(text.count(comparable(QStringLiteral("KES 12,500.00"))), 2);
}

// The QR payload joins its parts with bars and writes the amount without grouping and with two
// decimals: 12500 becomes 12500.00 although the page shows 12,500.00, and 0.5 becomes 0.50. A
// scanner reads these bytes, so the format must stay exact.
void TestFinanceDocuments::voucherQrCode_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("payload");
    QTest::newRow("grouped on paper, plain in the code")
        << 12500.0 << "VOUCHER:PV-2026-0042|Nairobi Stationers Ltd|12500.00";
    QTest::newRow("half a shilling") << 0.5 << "VOUCHER:PV-2026-0042|Nairobi Stationers Ltd|0.50";
}

// Renders the exported page to an image and decodes it, so the test covers the code as it can be
// scanned from paper and not only the string given to the painter.
void TestFinanceDocuments::voucherQrCode()
{
    QFETCH(double, amount);
    QFETCH(QString, payload);
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    SchoolExpenseRecord e = voucher();
    e.amount = amount;
    const QString pdf = path(QStringLiteral("voucher-qr-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(DocumentRenderer::exportPaymentVoucherPdf(e, pdf, nullptr));
    QString error;
    const QImage page = test::pdfPageImage(pdf, 1, 300, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    bool ok = false;
    // Barcodes are searched for as well as QR codes, although the voucher should carry only the QR
    // code. A Code 128 symbol appearing on the page would raise the count above one and fail the
    // test.
    const QList<test::DecodedSymbol> symbols = test::decodeSymbols(page, path(QStringLiteral("voucher.png")),
        {QStringLiteral("qrcode"), QStringLiteral("code128")}, &ok);
    QVERIFY(ok);
    QCOMPARE(symbols.size(), 1);
    QCOMPARE(symbols.first().type, QStringLiteral("QR-Code"));
    QCOMPARE(QString::fromUtf8(symbols.first().data), payload);
}

// Runs the preview with a scripted answer in place of a user. The answer has to be given before
// the preview is called, and a count of 1 shows that exactly one prompt was raised.
void TestFinanceDocuments::voucherPreview()
{
    test::PromptScript script;
    script.accept();
    QWidget parent;
    DocumentRenderer::previewPaymentVoucher(&parent, voucher());
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(script.last().title, QStringLiteral("Print Preview — Payment Voucher PV-2026-0042"));
    QCOMPARE(script.last().parent, &parent);
    // The tool is asked for only here, after the checks on the prompt, its title and its parent,
    // because those need no PDF reader.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = comparable(test::pdfText(script.previewFiles().first()));
    VERIFY_CONTAINS(text, QStringLiteral("Payee / Supplier: Nairobi Stationers Ltd"));
}

// Checks a payslip whose status, reference and registration number are not set, so the expected
// texts include the fallbacks Generated, Pending Disbursement and a dash. payslipPreview covers a
// paid slip.
void TestFinanceDocuments::payslipTexts()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    // With n = 42 the parts add up to 1,042 + 150 + 50 = 1,242, so printing 99,999.00 can only
    // come from the stored gross. The net stays 827 + 42 = 869.00, which shows that it is not
    // worked out again from the changed gross either.
    PayslipRecord p = payslip();
    // Totals that do not add up are printed as the payroll run stored them.
    p.grossPay = 99999;
    const QString pdf = path(QStringLiteral("payslip.pdf"));
    QString error;
    QVERIFY2(DocumentRenderer::exportPayslipPdf(p, pdf, &error), qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QVERIFY(info.pageSize.height() > info.pageSize.width());
    QCOMPARE(info.title, QStringLiteral("Staff Payslip - Grace Achieng 42 (2026-11)"));

    const QString text = comparable(test::pdfText(pdf));
    for (const QString &expected :
        {QStringLiteral("LAKEVIEW JUNIOR ACADEMY"),
            QStringLiteral("P.O. Box 12, Kisumu • Tel: +254 20 555 0100 • office@lakeview.ac.ke"),
            QStringLiteral("OFFICIAL STAFF PAYSLIP"), QStringLiteral("Staff Name: Grace Achieng 42"),
            QStringLiteral("Staff No: TSC-0042 | TSC / Reg No: —"),
            QStringLiteral("Role / Department: Teacher / Sciences"),
            QStringLiteral("Pay Period: 2026-11 | Currency: KES"),
            QStringLiteral("Payment Status: Generated"),
            QStringLiteral("Payment Reference: Pending Disbursement"),
            QStringLiteral("EARNINGS & ALLOWANCES"), QStringLiteral("Basic Salary KES 1,042.00"),
            QStringLiteral("Taxable Income Base KES 1,110.00"), QStringLiteral("GROSS PAY KES 99,999.00"),
            QStringLiteral("STATUTORY & OTHER DEDUCTIONS"), QStringLiteral("PAYE Income Tax KES 250.00"),
            QStringLiteral("SHIF Contribution (2.75%) KES 33.00"),
            QStringLiteral("Other / SACCO / Advance KES 0.00"), QStringLiteral("TOTAL DEDUCTIONS KES 373.00"),
            QStringLiteral("NET TAKE-HOME SALARY (2026-11)"), QStringLiteral("KES 869.00"),
            QStringLiteral("Prepared By (Bursar / Accounts):"), QStringLiteral("Employee Signature:")})
        VERIFY_CONTAINS(text, expected);
}

// Decodes both symbols of a payslip, the Code 128 barcode and the QR code, and compares them in
// full, so a missing, changed or extra symbol fails the test.
void TestFinanceDocuments::payslipSymbolsDecodeExactly()
{
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    PayslipRecord p = payslip();
    // One net amount with a single decimal and one with three: 512.5 must be padded to 512.50 and
    // 1234567.891 cut to 1234567.89, both without grouping.
    p.netPay = 512.5;
    // Grouping on paper never reaches the codes.
    PayslipRecord rich = p;
    rich.staffNo = QStringLiteral("TSC-0043");
    rich.netPay = 1234567.891;
    // Each list of expected symbols is written in sorted order, CODE-128 before QR-Code, because
    // the decoded ones are sorted before they are compared. Keep that order when adding a case.
    const QList<QPair<PayslipRecord, QStringList>> cases{
        {p, {"CODE-128:PAY-2026-11-TSC-0042", "QR-Code:ORVANTA|PAYSLIP|TSC-0042|2026-11|NET=512.50"}},
        {rich, {"CODE-128:PAY-2026-11-TSC-0043", "QR-Code:ORVANTA|PAYSLIP|TSC-0043|2026-11|NET=1234567.89"}}};
    for (const auto &[slip, expected] : cases) {
        // The staff number differs between the two cases, so each slip gets a file of its own.
        const QString pdf = path(QStringLiteral("payslip-%1.pdf").arg(slip.staffNo));
        QVERIFY(DocumentRenderer::exportPayslipPdf(slip, pdf, nullptr));
        QString error;
        const QImage page = test::pdfPageImage(pdf, 1, 300, &error);
        QVERIFY2(!page.isNull(), qPrintable(error));
        bool ok = false;
        const QList<test::DecodedSymbol> symbols = test::decodeSymbols(page,
            path(QStringLiteral("payslip.png")), {QStringLiteral("qrcode"), QStringLiteral("code128")}, &ok);
        QVERIFY(ok);
        QStringList found;
        for (const test::DecodedSymbol &symbol : symbols)
            found << symbol.type + QLatin1Char(':') + QString::fromUtf8(symbol.data);
        // The order in which a decoder reports two symbols on a page is not part of the test, so
        // it is removed here.
        found.sort();
        QCOMPARE(found, expected);
    }
}

// Covers a paid slip with a payment reference: the stored word PAID is printed as Paid, and the
// reference replaces the pending text. It also runs the preview without a parent widget.
void TestFinanceDocuments::payslipPreview()
{
    test::PromptScript script;
    script.accept();
    PayslipRecord p = payslip();
    p.paymentStatus = QStringLiteral("PAID");
    p.paymentRef = QStringLiteral("EFT-991");
    DocumentRenderer::previewPayslip(nullptr, p);
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().title, QStringLiteral("Print Preview — Payslip (Grace Achieng 42 — 2026-11)"));
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = comparable(test::pdfText(script.previewFiles().first()));
    VERIFY_CONTAINS(text, QStringLiteral("Payment Status: Paid"));
    VERIFY_CONTAINS(text, QStringLiteral("Payment Reference: EFT-991"));
}

// The rows sit on both sides of the page limit of 22 staff: 22 must not produce an empty second
// page, 23 puts one person on it, and 45 = 22 + 22 + 1 checks a full page in the middle.
void TestFinanceDocuments::payrollRegisterPages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("staffPerPage");
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("22 fill one page") << 22 << QList<int>{22};
    QTest::newRow("23 spill onto a second") << 23 << QList<int>{22, 1};
    QTest::newRow("45") << 45 << QList<int>{22, 22, 1};
}

// Checks each register page on its own, since headings, page numbers and totals are printed per
// page. The expected figures are rebuilt from the formulas in payslip() for the staff of that
// page.
void TestFinanceDocuments::payrollRegisterPages()
{
    QFETCH(int, count);
    QFETCH(QList<int>, staffPerPage);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    QList<PayslipRecord> list = payslips(count);
    // Only the first slip is marked as paid, so the first page can show both status texts, Paid
    // (EFT-1) and, from the second slip on, Generated.
    list.first().paymentStatus = QStringLiteral("PAID");
    list.first().paymentRef = QStringLiteral("EFT-1");
    const QString pdf = path(QStringLiteral("register-%1.pdf").arg(count));
    QString error;
    QVERIFY2(DocumentRenderer::exportPayrollRegisterPdf(list, QStringLiteral("2026-11"), pdf, &error),
        qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, int(staffPerPage.size()));
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    QCOMPARE(info.title, QStringLiteral("Monthly Payroll Register - 2026-11"));

    const QStringList pages = test::pdfPageTexts(pdf);
    QCOMPARE(pages.size(), staffPerPage.size());
    // The number of the first person on the current page. It moves on by the rows of each page, so
    // it is 23 on page two and 45 on page three of the longest list.
    int first = 1;
    for (int k = 0; k < pages.size(); ++k) {
        const QString &page = pages.at(k);
        const int rows = staffPerPage.at(k);
        VERIFY_CONTAINS(page, QStringLiteral("LAKEVIEW JUNIOR ACADEMY — OFFICIAL MONTHLY PAYROLL REGISTER"));
        VERIFY_CONTAINS(page,
            QStringLiteral("Pay Period: 2026-11 | Statutory Breakdown (PAYE, SHIF, NSSF, Housing Levy)"));
        VERIFY_CONTAINS(page, QStringLiteral("Page %1 of %2").arg(k + 1).arg(pages.size()));
        // Each page's totals cover its own rows: basic 1000 + n, net 827 + n.
        double basic = 0, net = 0;
        // For 23 staff, page one sums n = 1 to 22: basic 22,000 + 253 = 22,253 and net 18,194 +
        // 253 = 18,447. Page two holds only n = 23, with 1,023 and 850. A running total carried
        // over from page one would not match.
        for (int n = first; n < first + rows; ++n) {
            basic += 1000 + n;
            net += 827 + n;
        }
        const LocalizationManager *money = LocalizationManager::instance();
        VERIFY_CONTAINS(page, QStringLiteral("TOTALS %1 Staff %2").arg(rows).arg(money->formatMoney(basic)));
        VERIFY_CONTAINS(page, QStringLiteral("%1 2026-11").arg(money->formatMoney(net)));
        // The page's staff in list order, no one else's.
        VERIFY_CONTAINS(page, QStringLiteral("Grace Achieng %1").arg(first));
        // first + rows is the person who starts the next page, or nobody on the last one. The
        // space after the number ends it, so looking for 2 could not match the start of 23.
        QVERIFY(!page.contains(QStringLiteral("Grace Achieng %1 ").arg(first + rows)));
        first += rows;
    }
    VERIFY_CONTAINS(pages.first(), QStringLiteral("TSC-0001 Grace Achieng 1 KES 1,001.00"));
    VERIFY_CONTAINS(pages.first(), QStringLiteral("KES 828.00 Paid (EFT-1)"));
    // The second row exists only in the longer lists. Its net is 827 + 2 = 829.
    if (count > 1)
        VERIFY_CONTAINS(pages.first(), QStringLiteral("KES 829.00 Generated"));
}

// The preview must lay out its pages as the export does. 23 staff are used because they need a
// second page, so the page break and the totals per page are compared as well as the rows.
void TestFinanceDocuments::payrollRegisterPreviewMatchesPdf()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const QString pdf = path(QStringLiteral("register-preview.pdf"));
    QVERIFY(
        DocumentRenderer::exportPayrollRegisterPdf(payslips(23), QStringLiteral("2026-11"), pdf, nullptr));
    test::PromptScript script;
    script.accept();
    QWidget parent;
    DocumentRenderer::previewPayrollRegister(&parent, payslips(23), QStringLiteral("2026-11"));
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().title, QStringLiteral("Print Preview — Monthly Payroll Register (2026-11)"));
    QCOMPARE(script.last().parent, &parent);
    const QString previewed = script.previewFiles().first();
    const test::PdfInfo info = test::pdfInfo(previewed);
    QCOMPARE(info.pages, 2);
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    // Compares the texts page by page. The fixed clock makes both documents with the same time.
    QCOMPARE(test::pdfPageTexts(previewed), test::pdfPageTexts(pdf));
}

// A register without staff is refused, not printed blank: the export returns false, names the
// period in its message and leaves no file behind. The same refusal must work when the caller
// passes no error string.
void TestFinanceDocuments::emptyPayrollIsRefused()
{
    const QString pdf = path(QStringLiteral("no-register.pdf"));
    QString error;
    QVERIFY(!DocumentRenderer::exportPayrollRegisterPdf({}, QStringLiteral("2026-12"), pdf, &error));
    QCOMPARE(error, QStringLiteral("No payroll records generated for 2026-12."));
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(!DocumentRenderer::exportPayrollRegisterPdf({}, QStringLiteral("2026-12"), pdf, nullptr));

    // No answer is scripted because none may be needed: with an empty list the preview has to
    // return without raising a prompt.
    test::PromptScript script;
    DocumentRenderer::previewPayrollRegister(nullptr, {}, QStringLiteral("2026-12"));
    QCOMPARE(script.count(), 0);
}

// Exports a payslip, a cashbook and a store report under another currency. Each must take both the
// code and the symbol, or the symbol alone, from the localization settings and not from a fixed
// KES.
void TestFinanceDocuments::moneyFollowsTheSchoolCurrency()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    LocalizationManager::instance()->setCurrency(QStringLiteral("UGX"), QStringLiteral("USh"));
    PayslipRecord p = payslip();
    p.netPay = 2345678.5;
    const QString slip = path(QStringLiteral("ugx-payslip.pdf"));
    const QString book = path(QStringLiteral("ugx-cashbook.pdf"));
    const QString store = path(QStringLiteral("ugx-store.pdf"));
    QVERIFY(DocumentRenderer::exportPayslipPdf(p, slip, nullptr));
    QVERIFY(DocumentRenderer::exportCashbookPdf(
        {payment(1, "2026-03-01", 1234567.25)}, {}, "Term 1 2026", book, nullptr));
    QVERIFY(DocumentRenderer::exportStoreStockPdf({item(1, 1000, 5, 1234.5)}, {}, store, nullptr));
    // The currency is needed only while the documents are drawn. Resetting it before the files are
    // read means that a failed check below cannot leave UGX set, and the checks use literal
    // amounts, so they do not depend on it.
    LocalizationManager::instance()->resetForTests();

    const QString slipText = comparable(test::pdfText(slip));
    VERIFY_CONTAINS(slipText, QStringLiteral("Pay Period: 2026-11 | Currency: UGX"));
    VERIFY_CONTAINS(slipText, QStringLiteral("USh 2,345,678.50"));
    // Finding the new symbol is not enough, because one label could still use the old currency;
    // this rules that out for the whole payslip.
    QVERIFY(!slipText.contains(QStringLiteral("KES")));
    VERIFY_CONTAINS(comparable(test::pdfText(book)), QStringLiteral("In: USh 1,234,567.25 | Out: USh 0.00"));
    VERIFY_CONTAINS(comparable(test::pdfText(store)), QStringLiteral("Value: USh 1,234,500.00"));
}

// The number selects the document in the switch of failedWriteIsReported, so the two must be kept
// in step. The messages differ between documents, and %1 takes the path of the file.
void TestFinanceDocuments::failedWriteIsReported_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("voucher") << 0 << "Cannot write voucher PDF: %1";
    QTest::newRow("payslip") << 1 << "Unable to create PDF file: %1";
    QTest::newRow("payroll register") << 2 << "Unable to create PDF file: %1";
    QTest::newRow("cashbook") << 3 << "Cannot write cashbook PDF: %1";
    QTest::newRow("store stock") << 4 << "Cannot write store inventory PDF: %1";
}

void TestFinanceDocuments::failedWriteIsReported()
{
    QFETCH(int, document);
    QFETCH(QString, message);
    // The folder is never created, so opening the file fails for every kind of document without
    // any change to permissions.
    const QString pdf = path(QStringLiteral("no such folder/document.pdf"));
    // Gives the five exports, which take different arguments, one common call that needs only the
    // error pointer. The pointer is a parameter because the test runs the same export twice, once
    // with a string and once with null.
    const auto write = [&](QString *error) {
        switch (document) {
        case 0:
            return DocumentRenderer::exportPaymentVoucherPdf(voucher(), pdf, error);
        case 1:
            return DocumentRenderer::exportPayslipPdf(payslip(), pdf, error);
        case 2:
            return DocumentRenderer::exportPayrollRegisterPdf(
                payslips(3), QStringLiteral("2026-11"), pdf, error);
        case 3:
            return DocumentRenderer::exportCashbookPdf(
                {payment(1, "2026-03-01", 10)}, {}, "Term 1", pdf, error);
        default:
            return DocumentRenderer::exportStoreStockPdf({item(1, 5, 2)}, {}, pdf, error);
        }
    };
    QString error;
    QVERIFY(!write(&error));
    // The message ends with the system's own reason in brackets, so the caller learns why the
    // write failed as well as where.
    QCOMPARE(error, message.arg(pdf) + QStringLiteral(" (No such file or directory)"));
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(!write(nullptr));
}

// Payments and vouchers share one table with 20 rows to a page: 12 + 8 = 20 fill it, and 13 + 8 =
// 21 need a second page. The last case reaches a third page with payments alone.
void TestFinanceDocuments::cashbookPages_data()
{
    QTest::addColumn<int>("payments");
    QTest::addColumn<int>("vouchers");
    QTest::addColumn<QList<int>>("rowsPerPage");
    QTest::newRow("twenty fill one page") << 12 << 8 << QList<int>{20};
    QTest::newRow("21 spill onto a second") << 13 << 8 << QList<int>{20, 1};
    QTest::newRow("41") << 41 << 0 << QList<int>{20, 20, 1};
}

// Builds a ledger of the given size and checks every page. It covers what changes from page to
// page, the rows and the page number, and what does not, the headings and the totals.
void TestFinanceDocuments::cashbookPages()
{
    QFETCH(int, payments);
    QFETCH(int, vouchers);
    QFETCH(QList<int>, rowsPerPage);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    QList<FeeTransactionRecord> fees;
    // n % 28 + 1 keeps the day between 1 and 28 however many payments there are: 27 gives 28, 28
    // gives 1 and 41 gives 14. The vouchers below are dated in February, so they are older than
    // all payments.
    for (int n = 1; n <= payments; ++n)
        fees << payment(n, QStringLiteral("2026-03-%1").arg(n % 28 + 1, 2, 10, QLatin1Char('0')), 1000);
    QList<SchoolExpenseRecord> spent;
    for (int n = 1; n <= vouchers; ++n)
        spent << expense(n, QStringLiteral("2026-02-%1").arg(n, 2, 10, QLatin1Char('0')), 250);
    const QString pdf = path(QStringLiteral("cashbook-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(DocumentRenderer::exportCashbookPdf(fees, spent, QStringLiteral("Term 1 2026"), pdf, &error),
        qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, int(rowsPerPage.size()));
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    QCOMPARE(info.title, QStringLiteral("School Cashbook & Income/Expenditure Report"));

    const LocalizationManager *money = LocalizationManager::instance();
    // The expected totals come from the fixed amounts of 1000 and 250. For 13 payments and 8
    // vouchers that is 13,000 in, 2,000 out and 11,000 net, also on the page that shows only one
    // row.
    const QString totals
        = QStringLiteral("In: %1 | Out: %2 | Net: %3")
              .arg(money->formatMoney(1000.0 * payments), money->formatMoney(250.0 * vouchers),
                  money->formatMoney(1000.0 * payments - 250.0 * vouchers));
    const QStringList pages = test::pdfPageTexts(pdf);
    QCOMPARE(pages.size(), rowsPerPage.size());
    for (int k = 0; k < pages.size(); ++k) {
        const QString &page = pages.at(k);
        VERIFY_CONTAINS(
            page, QStringLiteral("LAKEVIEW JUNIOR ACADEMY — SCHOOL CASHBOOK & INCOME vs. EXPENDITURE"));
        VERIFY_CONTAINS(
            page, QStringLiteral("Period: Term 1 2026 | Page %1 of %2").arg(k + 1).arg(pages.size()));
        // The whole report's totals on every page; the net position on the last page only.
        VERIFY_CONTAINS(page, totals);
        VERIFY_CONTAINS(
            page, QStringLiteral("Date Receipt / Vch Account / Category Particulars (Payer / Payee)"));
        // Counts the rows through the number prefixes that payment() and expense() give. This
        // works because each row prints its number once and the prefixes occur nowhere else on the
        // page; a longer prefix in the headings would upset the count.
        QCOMPARE(int(page.count(QStringLiteral("RCT2026")) + page.count(QStringLiteral("PV2026"))),
            rowsPerPage.at(k));
        QCOMPARE(page.contains(QStringLiteral("NET CASH POSITION")), k == pages.size() - 1);
    }
    // The closing line gives the net amount first, then the receipts and the expenses.
    VERIFY_CONTAINS(pages.last(),
        QStringLiteral("NET CASH POSITION (TOTAL FEE RECEIPTS LESS APPROVED EXPENSES): %1 %2 %3")
            .arg(money->formatMoney(1000.0 * payments - 250.0 * vouchers),
                money->formatMoney(1000.0 * payments), money->formatMoney(250.0 * vouchers)));
}

// Mixes record types, statuses and amounts in one small ledger to fix which records reach the
// cashbook and which count in its totals.
void TestFinanceDocuments::cashbookKeepsPaymentsAndLiveVouchersOnly()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    // Kept payments are 1,500 + 0 - 20 = 1,480. The invoice, the credit note and the record typed
    // in lower case are left out; the last one shows that the type is compared with its case.
    const QList<FeeTransactionRecord> fees{payment(1, "2026-03-01", 1500),
        payment(2, "2026-03-02", 7000, QStringLiteral("INVOICE")),
        payment(3, "2026-03-03", 300, QStringLiteral("CREDIT_NOTE")),
        payment(4, "2026-03-04", 50, QStringLiteral("payment")), payment(5, "2026-03-05", 0),
        payment(6, "2026-03-06", -20)};
    // Kept vouchers are 400 + 100 + 0 = 500, the pending one included, so the net is 1,480 - 500 =
    // 980. Counting the cancelled voucher would add 9,000 to the expenses.
    const QList<SchoolExpenseRecord> spent{expense(1, "2026-03-01", 400),
        expense(2, "2026-03-02", 9000, QStringLiteral("Cancelled")),
        expense(3, "2026-03-03", 100, QStringLiteral("Pending")), expense(4, "2026-03-04", 0)};
    const QString pdf = path(QStringLiteral("cashbook-kinds.pdf"));
    QVERIFY(DocumentRenderer::exportCashbookPdf(fees, spent, QStringLiteral("Term 1 2026"), pdf, nullptr));
    const QString text = comparable(test::pdfText(pdf));
    // Payments (the exact type word only) and every voucher but a cancelled one; a zero or
    // negative amount shows a dash but still counts.
    for (const char *shown :
        {"RCT202600001", "RCT202600005", "RCT202600006", "PV20260001", "PV20260003", "PV20260004"})
        QVERIFY2(text.contains(QLatin1String(shown)), shown);
    for (const char *hidden : {"RCT202600002", "RCT202600003", "RCT202600004", "PV20260002"})
        QVERIFY2(!text.contains(QLatin1String(hidden)), hidden);
    VERIFY_CONTAINS(text, QStringLiteral("In: KES 1,480.00 | Out: KES 500.00 | Net: KES 980.00"));
    // Of the two dashes, the first stands for the amount of -20 and the second for the expense
    // column, which a payment leaves empty. For a voucher the dash comes first and the amount
    // second.
    VERIFY_CONTAINS(text, QStringLiteral("2026-03-06 RCT202600006 Tuition Learner 6 (ADM0006) • M-Pesa — —"));
    VERIFY_CONTAINS(text, QStringLiteral("2026-03-03 PV20260003 Repairs Payee 3 • Bank — KES 100.00"));
    VERIFY_CONTAINS(
        text, QStringLiteral("2026-03-01 RCT202600001 Tuition Learner 1 (ADM0001) • M-Pesa KES 1,500.00 —"));
}

// Payments and vouchers must be merged into one order by date, newest first, and not printed as
// two blocks. The dates cross a month: 2026-10-31 has the higher day but must come after
// 2026-11-05.
void TestFinanceDocuments::cashbookNewestDateFirst()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QList<FeeTransactionRecord> fees{payment(1, "2026-11-05", 10), payment(2, "2026-10-31", 10)};
    const QList<SchoolExpenseRecord> spent{expense(3, "2026-11-30", 10), expense(4, "2026-11-05", 10)};
    const QString pdf = path(QStringLiteral("cashbook-order.pdf"));
    QVERIFY(DocumentRenderer::exportCashbookPdf(fees, spent, QStringLiteral("Term 3 2026"), pdf, nullptr));
    const QString text = comparable(test::pdfText(pdf));
    // Each search joins the date and the number, so it finds the row itself and not another place
    // with the same date.
    const qsizetype latest = text.indexOf(comparable(QStringLiteral("2026-11-30 PV20260003")));
    const qsizetype middle1 = text.indexOf(comparable(QStringLiteral("2026-11-05 RCT202600001")));
    const qsizetype middle2 = text.indexOf(comparable(QStringLiteral("2026-11-05 PV20260004")));
    const qsizetype oldest = text.indexOf(comparable(QStringLiteral("2026-10-31 RCT202600002")));
    // indexOf gives -1 for a missing row, and -1 would pass as smaller in the comparisons below.
    // So all four rows must be found first, and a failure prints the whole text.
    QVERIFY2(latest >= 0 && middle1 >= 0 && middle2 >= 0 && oldest >= 0, qPrintable(text));
    // Two rows share 2026-11-05. Their order between themselves is left open here; only their
    // place between the newest and the oldest row is fixed.
    QVERIFY(latest < middle1 && latest < middle2);
    QVERIFY(middle1 < oldest && middle2 < oldest);
}

// The whole ledger is printed straight from the database, a page of rows at a time; it must be
// the very report the lists of the same ledger give: the same rows (payments only, no cancelled
// voucher), order, pages and totals.
void TestFinanceDocuments::cashbookFromTheDatabaseMatchesItsLists()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    DatabaseManager &db = DatabaseManager::instance();
    // Uses the connection name of the DatabaseManager, so the rows go into the same database from
    // which the export and the lists read.
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY2(
        q.exec(QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, created_at) VALUES "
            "('ADM-C1', 'Achieng Otieno', 'Female', '2015-01-01', '', 'Grade 4', 'East', '', 'Day', '', "
            "'', '', '2026-01-05'), ('ADM-C2', 'Brian Kiptoo', 'Male', '2014-01-01', '', 'Grade 5', "
            "'East', '', 'Day', '', '', '', '2026-01-05')")),
        qPrintable(q.lastError().text()));
    // After an insert of two students the last id belongs to the second, so one less is the first.
    // This relies on the two ids following each other.
    const int first = q.lastInsertId().toInt() - 1;
    // 24 payments over a few dates (ties with vouchers on 2026-03-02) and one invoice; four
    // vouchers, one cancelled and one pending.
    QVERIFY(q.prepare(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) "
        "VALUES (?, ?, ?, 'Tuition', 'M-Pesa', '', ?, 'Term 1', '2026', ?, 'Bursar')")));
    // The values are bound by position, so their order must match the question marks of the
    // statement. n % 2 switches between the two students, n % 4 + 1 spreads the payments over the
    // first four days of March, and the 25th record is the invoice that must be left out.
    for (int n = 1; n <= 25; ++n) {
        q.addBindValue(QStringLiteral("RCT-DB-%1").arg(n, 3, 10, QLatin1Char('0')));
        q.addBindValue(first + n % 2);
        q.addBindValue(n == 25 ? QStringLiteral("INVOICE") : QStringLiteral("PAYMENT"));
        q.addBindValue(100.10 * n);
        q.addBindValue(QStringLiteral("2026-03-0%1").arg(n % 4 + 1));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // The cancelled voucher has the newest date, so it would head the report if it were let
    // through. The pending one is the oldest, which puts it at the end of the last page, where it
    // is looked for below.
    QVERIFY2(q.exec(QStringLiteral(
                 "INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, "
                 "payment_mode, status) "
                 "VALUES ('PV-DB-1', '2026-03-02', 'Repairs', 300.5, 'Fundi', 'Cash', 'Approved'), "
                 "('PV-DB-2', '2026-03-02', 'Fuel', 90, 'Station', 'Bank', 'Approved'), "
                 "('PV-DB-3', '2026-03-09', 'Food', 5000, 'Grocer', 'Bank', 'Cancelled'), "
                 "('PV-DB-4', '2026-02-27', 'Books', 45.25, 'Shop', 'Cheque', 'Pending')")),
        qPrintable(q.lastError().text()));

    // The first export gets the complete lists, the second only the term and reads the ledger
    // itself. Both lists still contain the invoice and the cancelled voucher, so each way has to
    // filter for itself.
    const QString fromLists = path(QStringLiteral("cashbook-lists.pdf"));
    const QString fromDatabase = path(QStringLiteral("cashbook-database.pdf"));
    QString error;
    QVERIFY2(DocumentRenderer::exportCashbookPdf(
                 db.feeTransactions(), db.schoolExpenses(), QStringLiteral("Term 1 2026"), fromLists, &error),
        qPrintable(error));
    QVERIFY2(DocumentRenderer::exportCashbookPdf(QStringLiteral("Term 1 2026"), fromDatabase, &error),
        qPrintable(error));
    const QStringList expected = test::pdfPageTexts(fromLists);
    // 24 payments and 3 vouchers make 27 rows, so 20 on the first page and 7 on the second. Fixing
    // the count first keeps the comparison below from passing on two empty results, and the second
    // page tests reading beyond the first batch of rows.
    QCOMPARE(expected.size(), 2);
    // Equal page texts also mean the same order among rows of one date, such as the payments and
    // the two vouchers of 2 March.
    QCOMPARE(test::pdfPageTexts(fromDatabase), expected);
    VERIFY_CONTAINS(expected.last(), QStringLiteral("PV-DB-4"));
    QVERIFY(!expected.join(QString()).contains(QStringLiteral("PV-DB-3")));
    QVERIFY(!expected.join(QString()).contains(QStringLiteral("RCT-DB-025")));
}

// The lists are not empty, but nothing in them may be printed. Unlike the payroll register, a
// cashbook without rows is still a valid report, with its headings, zero totals and the net line
// on one page.
void TestFinanceDocuments::emptyCashbookPrintsOnePage()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    const QString pdf = path(QStringLiteral("cashbook-empty.pdf"));
    QVERIFY(DocumentRenderer::exportCashbookPdf({payment(1, "2026-03-01", 800, QStringLiteral("INVOICE"))},
        {expense(1, "2026-03-01", 90, QStringLiteral("Cancelled"))}, QStringLiteral("Term 1 2026"), pdf,
        nullptr));
    const QStringList pages = test::pdfPageTexts(pdf);
    QCOMPARE(pages.size(), 1);
    VERIFY_CONTAINS(pages.first(), QStringLiteral("Period: Term 1 2026 | Page 1 of 1"));
    VERIFY_CONTAINS(pages.first(), QStringLiteral("In: KES 0.00 | Out: KES 0.00 | Net: KES 0.00"));
    VERIFY_CONTAINS(pages.first(),
        QStringLiteral(
            "NET CASH POSITION (TOTAL FEE RECEIPTS LESS APPROVED EXPENSES): KES 0.00 KES 0.00 KES 0.00"));
    // The net box stands right under the heading row: its green fill at y = 162..200.
    const QImage page = test::pdfPageImage(pdf, 1, 100);
    QVERIFY(!page.isNull());
    // Turns a point of the page layout, 1414 units wide and 1000 high, into a pixel and returns
    // its colour as lower-case hex. It scales by the real image size: on an image 707 pixels wide,
    // x = 700 falls on pixel 350. The same helper is used in the store stock tests.
    const auto at = [&](double x, double y) {
        return page.pixelColor(int(x * page.width() / 1414.0), int(y * page.height() / 1000.0)).name();
    };
    QCOMPARE(at(700, 166), QStringLiteral("#ecfdf5"));
    // 230 lies below the end of the net box at 200, so white here shows that no row or second box
    // follows it.
    QCOMPARE(at(700, 230), QStringLiteral("#ffffff"));
}

// Uses more items than the table can print, so that the figures in the heading, which cover all
// twenty, can be told apart from the rows shown.
void TestFinanceDocuments::storeStockReport()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    QList<InventoryItemRecord> items;
    for (int n = 1; n <= 20; ++n)
        items << item(n, n * 10, 25, 2.5); // stock 10 and 20 at or below 25: low
    // Index 19 is item 20 with a stock of 200, which is at or below 500. With items 1 and 2 that
    // makes three low items; counting only the printed rows would give two.
    items[19].minReorderLevel = 500;       // the twentieth is low, off the printed table but counted
    const QString pdf = path(QStringLiteral("store.pdf"));
    QString error;
    QVERIFY2(DocumentRenderer::exportStoreStockPdf(items, {movement(1)}, pdf, &error), qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    QCOMPARE(info.title, QStringLiteral("School Store Stock & Movement Report"));

    const QString text = comparable(test::pdfText(pdf));
    // The value over all twenty: 2.5 x (10 + 20 + ... + 200).
    for (const QString &expected :
        {QStringLiteral("LAKEVIEW JUNIOR ACADEMY — STOREKEEPER, KITCHEN & UNIFORM STOCK REPORT"),
            QStringLiteral("Generated: 2026-03-05 03:05 PM"),
            QStringLiteral("SKUs: 20 | Low Stock: 3 | Value: KES 5,250.00"),
            QStringLiteral("Code Item Description Category In Stock Min Level Unit Cost Stock Value Supplier "
                           "/ Location"),
            QStringLiteral("ST001 Item 1 Stationery 10 Pcs 25 KES 2.50 KES 25.00 Supplier 1 (Store A)"),
            QStringLiteral("ST016 Item 16"),
            QStringLiteral("RECENT STORE ISSUES, KITCHEN RATIONS & GOODS RECEIVED"),
            QStringLiteral("2026-03-01 | Issued | Item 1 (Qty 1) | Recipient/Dept: Kitchen 1 | Note 1")})
        VERIFY_CONTAINS(text, expected);
    // The table ends after sixteen rows. ST016 is expected above, and the items after it appear
    // only in the count, the low stock figure and the value of 2.5 x 2,100 = 5,250.
    QVERIFY(!text.contains(QStringLiteral("ST017")));
    QVERIFY(!text.contains(QStringLiteral("ST020")));
}

// An item is low when its stock is at or below its level, so 25 of 25 is low and 26 is not. An
// item with no stock and no level is low as well, since 0 is not above 0.
void TestFinanceDocuments::storeStockLowStockRule_data()
{
    QTest::addColumn<int>("stock");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("low");
    QTest::newRow("at the level") << 25 << 25 << true;
    QTest::newRow("one above") << 26 << 25 << false;
    QTest::newRow("below") << 3 << 25 << true;
    QTest::newRow("nothing and no level") << 0 << 0 << true;
}

// Checks the rule in both places where it shows, the count in the heading and the colour of the
// row. The second item, 100 in stock with a level of 1, keeps the expected count at exactly 0 or
// 1.
void TestFinanceDocuments::storeStockLowStockRule()
{
    QFETCH(int, stock);
    QFETCH(int, level);
    QFETCH(bool, low);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    const QString pdf = path(QStringLiteral("store-low-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(
        DocumentRenderer::exportStoreStockPdf({item(1, stock, level), item(2, 100, 1)}, {}, pdf, nullptr));
    VERIFY_CONTAINS(comparable(test::pdfText(pdf)), QStringLiteral("Low Stock: %1").arg(low ? 1 : 0));
    const QImage page = test::pdfPageImage(pdf, 1, 100);
    QVERIFY(!page.isNull());
    // Item rows are 32 units high and start at 154, so the second one covers 186 to 218. A
    // movement bar would start 16 units lower, at 234, which is why 240 is probed for white below.
    const auto at = [&](double x, double y) {
        return page.pixelColor(int(x * page.width() / 1414.0), int(y * page.height() / 1000.0)).name();
    };
    // The first row's fill (y = 154..186) near its right end, clear of its texts; the second
    // row is never low.
    QCOMPARE(at(1372, 158), low ? QStringLiteral("#fef2f2") : QStringLiteral("#ffffff"));
    // The second row has the tint of an alternate row, so a low first row must not colour the row
    // after it.
    QCOMPARE(at(1372, 190), QStringLiteral("#f8fafc"));
    // No movements: no movement bar under the table.
    QCOMPARE(at(700, 240), QStringLiteral("#ffffff"));
}

// At most six movements are listed. The second case has no items at all, so the bar has to move up
// to the heading row, and both movements fit.
void TestFinanceDocuments::storeStockMovements_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("movements");
    QTest::addColumn<int>("listed");
    QTest::newRow("ten given, six newest listed") << 3 << 10 << 6;
    QTest::newRow("no items, bar under the heading") << 0 << 2 << 2;
}

// Checks how many movements are printed, which ones, and where their bar is drawn. The movements
// are printed in list order from the front, so the caller has to pass them in the order wanted.
void TestFinanceDocuments::storeStockMovements()
{
    QFETCH(int, items);
    QFETCH(int, movements);
    QFETCH(int, listed);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    QList<InventoryItemRecord> stock;
    for (int n = 1; n <= items; ++n)
        stock << item(n, 100, 5);
    QList<InventoryTxRecord> moves;
    for (int n = 1; n <= movements; ++n)
        moves << movement(n);
    // Clears the notes of the first movement only. Its line then ends with the separator, and the
    // text that follows is the date of the second movement, 2026-03-02.
    moves.first().notes.clear();
    const QString pdf = path(QStringLiteral("store-moves-%1.pdf").arg(items));
    QVERIFY(DocumentRenderer::exportStoreStockPdf(stock, moves, pdf, nullptr));
    const QString text = comparable(test::pdfText(pdf));
    QCOMPARE(int(text.count(QStringLiteral("Recipient/Dept"))), listed);
    VERIFY_CONTAINS(text, QStringLiteral("%1 (Qty %2)").arg(movement(listed).itemName).arg(listed));
    // The next movement must be missing: quantity 7 in the first case and 3 in the second. The
    // brackets are part of the search, so a longer number cannot match by accident.
    QVERIFY(!text.contains(QStringLiteral("(Qty %1)").arg(listed + 1)));
    // Empty notes end the line with its separator.
    VERIFY_CONTAINS(text, QStringLiteral("Recipient/Dept: Kitchen 1 | 2026-03-02"));
    const QImage page = test::pdfPageImage(pdf, 1, 100);
    const auto at = [&](double x, double y) {
        return page.pixelColor(int(x * page.width() / 1414.0), int(y * page.height() / 1000.0)).name();
    };
    // The bar 16 units under the last item row (or the heading row).
    const double bar = 154 + 32 * items + 16;
    QCOMPARE(at(1360, bar + 4), QStringLiteral("#334155"));
    QCOMPARE(at(1360, bar - 8), QStringLiteral("#ffffff"));
}

// Supplies main() with the application object, which must exist before the preview tests create a
// QWidget. The .moc include after it is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestFinanceDocuments)
#include "tst_financedocuments.moc"
