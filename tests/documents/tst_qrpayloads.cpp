/*
 * Compares QR and barcode texts with the exact strings they should be, and checks the reference
 * derived from a payload. Small builders fill in the record fields the payloads are tested on. The
 * data function opens a school with a fixed clock and known settings and builds the payloads there
 * and then, so the test slot merely compares two strings. One member holds the environment and
 * each opening replaces it, so payloads see the school opened last.
 */
#include "support/TestSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/QrPayloads.h"

#include <QSqlQuery>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// The default serves the rows with a UPI; an empty QString gives the learner without one.
StudentRecord qrLearner(const QString &upi = QStringLiteral("UPI-123456"))
{
    StudentRecord s;
    s.admissionNo = QStringLiteral("ADM-2026-0042");
    s.fullName = QStringLiteral("Wanjir\u0169 Kamau");
    s.gradeLevel = QStringLiteral("Grade 8");
    s.nemisUpi = upi;
    return s;
}

FeeTransactionRecord transaction(const QString &receiptNo, double amount)
{
    FeeTransactionRecord tx;
    tx.receiptNo = receiptNo;
    tx.amount = amount;
    // The ledger row's own copy; the payloads take the learner's admission number.
    tx.admissionNo = QStringLiteral("ADM-STALE");
    return tx;
}

AssessmentRecord mark(double score)
{
    AssessmentRecord a;
    a.score = score;
    return a;
}

PayslipRecord slip(double netPay)
{
    PayslipRecord p;
    p.staffNo = QStringLiteral("TSC-0042");
    p.payPeriod = QStringLiteral("2026-11");
    p.netPay = netPay;
    return p;
}

} // namespace

class TestQrPayloads : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void payloadTexts_data();
    void payloadTexts();
    void verificationReference_data();
    void verificationReference();
    void settingDefaults();

private:
    // A school of the test's own, at that moment. The payloads read the
    // settings while the data table is built, which runs before init(), so
    // each test's data function (or the test itself) opens it.
    void openSchool(const QDateTime &now);

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestQrPayloads::openSchool(const QDateTime &now)
{
    // Dropped first, because a plain assignment would construct the new environment while the old
    // one still existed.
    m_env.reset();
    m_env = std::make_unique<test::TestEnvironment>(now);
    m_env->freshDatabase();
    // A failed QVERIFY returns from this helper alone: the failure is recorded, but the caller
    // carries on.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("nemis_code"), QStringLiteral("31500123")));
}

// The schools are opened by data functions and tests rather than by init(), so the last one is
// closed here, once.
void TestQrPayloads::cleanupTestCase()
{
    m_env.reset();
}

void TestQrPayloads::payloadTexts_data()
{
    // Clock and settings must be in place before the first row, since each row calls its payload
    // function while the table is built. The fixed day returns in the merit certificate as 05
    // March 2026.
    openSchool(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");

    const StudentRecord s = qrLearner();
    const StudentRecord noUpi = qrLearner(QString());
    QTest::newRow("identity card") << QrPayloads::identityCard(s)
                                   << "ORVANTA|ID|ADM-2026-0042|UPI-123456|2026";
    // An empty UPI keeps its place: the two bars stay side by side, so the year is still the fifth
    // field. The barcode keeps its dash in the same way, at the end.
    QTest::newRow("identity card without UPI")
        << QrPayloads::identityCard(noUpi) << "ORVANTA|ID|ADM-2026-0042||2026";
    QTest::newRow("identity card barcode")
        << QrPayloads::identityCardBarcode(s) << "ADM-2026-0042-UPI-123456";
    QTest::newRow("identity card barcode without UPI")
        << QrPayloads::identityCardBarcode(noUpi) << "ADM-2026-0042-";

    // The last field is the mean with one decimal, (70 + 72.5 + 71.4) / 3 = 71.3. A learner
    // without marks gets 0.0, not an empty field.
    QTest::newRow("report card") << QrPayloads::reportCard(s, QStringLiteral("kenyan_cbc"),
        QStringLiteral("Term 3"), QStringLiteral("2026"), {mark(70), mark(72.5), mark(71.4)})
                                 << "ORVANTA|REPORT|ADM-2026-0042|kenyan_cbc|Term 3|2026|71.3";
    QTest::newRow("report card without marks") << QrPayloads::reportCard(
        s, QStringLiteral("kenyan_844"), QStringLiteral("Term 1"), QStringLiteral("2025"), {})
                                               << "ORVANTA|REPORT|ADM-2026-0042|kenyan_844|Term 1|2025|0.0";

    QTest::newRow("receipt") << QrPayloads::feeReceipt(transaction(QStringLiteral("RCT-2026-0001"), 1500), s)
                             << "ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|1500.00";
    // The amount has two decimals and no thousands separators, and the second field stays RECEIPT
    // for invoices and credit notes alike.
    QTest::newRow("invoice keeps the kind word")
        << QrPayloads::feeReceipt(transaction(QStringLiteral("INV-2026-0007"), 1234567.5), s)
        << "ORVANTA|RECEIPT|INV-2026-0007|ADM-2026-0042|1234567.50";
    QTest::newRow("credit note is negative")
        << QrPayloads::feeReceipt(transaction(QStringLiteral("CRN-2026-0002"), -500), s)
        << "ORVANTA|RECEIPT|CRN-2026-0002|ADM-2026-0042|-500.00";
    // Chained QString::arg calls would fail this row: once RCT-%2 had been inserted, the next call
    // would replace its %2 with the admission number.
    StudentRecord placeholderLike = s;
    placeholderLike.admissionNo = QStringLiteral("ADM-%1");
    QTest::newRow("value holding a placeholder stays")
        << QrPayloads::feeReceipt(transaction(QStringLiteral("RCT-%2"), 10), placeholderLike)
        << "ORVANTA|RECEIPT|RCT-%2|ADM-%1|10.00";
    QTest::newRow("receipt barcode") << QrPayloads::feeReceiptBarcode(
        transaction(QStringLiteral("RCT-2026-0001"), 1), s)
                                     << "RCT-2026-0001-ADM-2026-0042";
    // Here the currency is joined to the amount in one field, where the plain receipt has the bare
    // number.
    QTest::newRow("thermal receipt PDF") << QrPayloads::thermalReceiptPdf(
        transaction(QStringLiteral("RCT-2026-0001"), 1500), s, QStringLiteral("KES"))
                                         << "ORVANTA|RECEIPT|RCT-2026-0001|ADM-2026-0042|KES-1500.00";

    QTest::newRow("merit certificate")
        << QrPayloads::meritCertificate(
               s, QStringLiteral("Certificate of Academic & CBC Competency Excellence"))
        << "ORVANTA|CERT|ADM-2026-0042|Certificate of Academic & CBC Competency Excellence|05 March 2026";
    // The report card has the term before the year, so the two layouts cannot share one order of
    // fields.
    QTest::newRow("circular puts the year first") << QrPayloads::endOfTermCircular(s, QStringLiteral("2026"),
        QStringLiteral("Term 3")) << "ORVANTA|CIRCULAR|ADM-2026-0042|2026|Term 3";
    QTest::newRow("leaving certificate")
        << QrPayloads::leavingCertificate(s) << "ORVANTA|LEAVING_CERT|ADM-2026-0042|UPI-123456|MOE_VERIFIED";
    // The fourth field is the nemis_code stored by openSchool.
    QTest::newRow("examination permit")
        << QrPayloads::examinationPermit(s) << "ORVANTA|EXAMCARD|ADM-2026-0042|31500123|CLEARED";

    QTest::newRow("payslip") << QrPayloads::payslip(slip(512.5))
                             << "ORVANTA|PAYSLIP|TSC-0042|2026-11|NET=512.50";
    // Rounded, not cut: 812.456 ends in .46.
    QTest::newRow("payslip rounds net pay")
        << QrPayloads::payslip(slip(812.456)) << "ORVANTA|PAYSLIP|TSC-0042|2026-11|NET=812.46";
    QTest::newRow("payslip barcode") << QrPayloads::payslipBarcode(slip(0)) << "PAY-2026-11-TSC-0042";
    SchoolExpenseRecord expense;
    expense.voucherNo = QStringLiteral("VCH-2026-0003");
    expense.payee = QStringLiteral("Kamau | Sons Ltd");
    expense.amount = 25000;
    // The payee goes in as it stands, so splitting this text on bars gives four parts instead of
    // three.
    QTest::newRow("voucher keeps a bar in the payee")
        << QrPayloads::paymentVoucher(expense) << "VOUCHER:VCH-2026-0003|Kamau | Sons Ltd|25000.00";

    QTest::newRow("exam paper") << QrPayloads::examPaper(
        QStringLiteral("EXM-2026-0001"), QStringLiteral("Grade 8"), QStringLiteral("Mathematics"))
                                << "ORVANTA|EXAM|EXM-2026-0001|Grade 8|Mathematics";
    QTest::newRow("exam analysis of a class") << QrPayloads::examAnalysis(QStringLiteral("Grade 7"),
        QStringLiteral("Term 2"), 64.26) << "ORVANTA|EXAM_ANALYSIS|Grade 7|Term 2|64.3";
    // An empty class name means the whole school and is replaced by a fixed label rather than left
    // as an empty field.
    QTest::newRow("exam analysis of the school") << QrPayloads::examAnalysis(QString(),
        QStringLiteral("Term 3"), 75) << "ORVANTA|EXAM_ANALYSIS|All Classes / Whole School|Term 3|75.0";
    QTest::newRow("scanner sample") << QrPayloads::scannerSample(s)
                                    << "ORVANTA|ADM-2026-0042|Wanjir\u0169 Kamau|Grade 8";
    QTest::newRow("portal url") << QrPayloads::portalUrl(QStringLiteral("192.168.1.20"), 8480)
                                << "http://192.168.1.20:8480/";
}

void TestQrPayloads::payloadTexts()
{
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    QCOMPARE(payload, expected);
}

// The two payloads differ just in the mean, and each must give its own 16 hexadecimal digits. The
// values are written out so that a change in how the reference is computed shows up here:
// references printed earlier would no longer match.
void TestQrPayloads::verificationReference_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("reference");
    QTest::newRow("with marks") << "ORVANTA|REPORT|ADM-2026-0042|kenyan_cbc|Term 3|2026|71.3"
                                << "6CB9343A5CFD7D28";
    QTest::newRow("without marks") << "ORVANTA|REPORT|ADM-2026-0042|kenyan_cbc|Term 3|2026|0.0"
                                   << "99F83D4F7C39339F";
}

void TestQrPayloads::verificationReference()
{
    QFETCH(QString, payload);
    QFETCH(QString, reference);
    QCOMPARE(QrPayloads::verificationReference(payload), reference);
}

void TestQrPayloads::settingDefaults()
{
    // Without the settings the identity card takes the calendar year and the permit an empty code.
    openSchool(QDateTime(QDate(2027, 1, 9), QTime(8, 0)));
    // The rows are deleted because openSchool has just stored both settings. Storing empty strings
    // would test an empty value, not a missing one.
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(
        q.exec(QStringLiteral("DELETE FROM school_settings WHERE key IN ('academic_year', 'nemis_code')")));
    // The stored year was 2026, so 2027 shows that the clock was used.
    QCOMPARE(
        QrPayloads::identityCard(qrLearner()), QStringLiteral("ORVANTA|ID|ADM-2026-0042|UPI-123456|2027"));
    QCOMPARE(QrPayloads::examinationPermit(qrLearner()),
        QStringLiteral("ORVANTA|EXAMCARD|ADM-2026-0042||CLEARED"));
}

// Payloads are plain text, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestQrPayloads)
#include "tst_qrpayloads.moc"
