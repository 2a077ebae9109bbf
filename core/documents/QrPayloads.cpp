/*
 * Builds the delimited texts that go into the codes on printed papers, most of them fields joined
 * with "|" after a fixed prefix. The functions keep no state and work from the records and strings
 * passed in, with amounts and means going through the two helpers below. The identity card, the
 * examination permit and the merit certificate also read a setting or today's date, so their text
 * can change while the record does not. A verification reference is worked out from a finished
 * payload, so that payload has to be built first.
 */
#include "core/documents/QrPayloads.h"

#include "core/database/DatabaseManager.h"
#include "core/lan/PortalAddress.h"
#include "core/platform/Clock.h"

#include <QCryptographicHash>
#include <QLocale>

namespace orvanta {

namespace {

// Plain fixed-point, a point, no grouping, a leading minus when negative: whatever the locale.
QString fixed(double amount, int decimals)
{
    // QString::number ignores the locale, and 'f' rules out exponents, so 1250000 with two
    // decimals gives "1250000.00".
    return QString::number(amount, 'f', decimals);
}

double meanScore(const QList<AssessmentRecord> &assessments)
{
    // Without this check an empty list would divide zero by zero and put "nan" in the payload.
    if (assessments.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const AssessmentRecord &assessment : assessments)
        sum += assessment.score;
    // Each record weighs the same, so the list passed in decides the result: 60 and 80 in one
    // subject and 40 in another give 60.0, while one mean per subject (70 and 40) gives 55.0.
    return sum / double(assessments.size());
}

} // namespace

QString QrPayloads::identityCard(const StudentRecord &student)
{
    const QString year = DatabaseManager::instance().currentAcademicYear();
    return QStringLiteral("ORVANTA|ID|%1|%2|%3").arg(student.admissionNo, student.nemisUpi, year);
}

QString QrPayloads::identityCardBarcode(const StudentRecord &student)
{
    return student.admissionNo + QLatin1Char('-') + student.nemisUpi;
}

QString QrPayloads::reportCard(const StudentRecord &student, const QString &resolvedCurriculumId,
    const QString &term, const QString &academicYear, const QList<AssessmentRecord> &assessments)
{
    // The multi-argument arg() fills all markers in one pass; chained calls would search the
    // values already inserted for markers.
    return QStringLiteral("ORVANTA|REPORT|%1|%2|%3|%4|%5")
        .arg(student.admissionNo, resolvedCurriculumId, term, academicYear, fixed(meanScore(assessments), 1));
}

QString QrPayloads::verificationReference(const QString &payload)
{
    const QByteArray digest = QCryptographicHash::hash(payload.toUtf8(), QCryptographicHash::Sha256);
    // Sixteen hexadecimal digits are the first 8 of the digest's 32 bytes; toHex() gives lower
    // case, hence toUpper().
    return QString::fromLatin1(digest.toHex().left(16)).toUpper();
}

QString QrPayloads::feeReceipt(const FeeTransactionRecord &transaction, const StudentRecord &student)
{
    return QStringLiteral("ORVANTA|RECEIPT|%1|%2|%3")
        .arg(transaction.receiptNo, student.admissionNo, fixed(transaction.amount, 2));
}

QString QrPayloads::feeReceiptBarcode(const FeeTransactionRecord &transaction, const StudentRecord &student)
{
    return transaction.receiptNo + QLatin1Char('-') + student.admissionNo;
}

QString QrPayloads::thermalReceiptPdf(
    const FeeTransactionRecord &transaction, const StudentRecord &student, const QString &currencyCode)
{
    // The currency shares the last field with the amount, as in "KES-1500.00", so the field count
    // stays that of feeReceipt.
    return QStringLiteral("ORVANTA|RECEIPT|%1|%2|%3-%4")
        .arg(transaction.receiptNo, student.admissionNo, currencyCode, fixed(transaction.amount, 2));
}

QString QrPayloads::meritCertificate(const StudentRecord &student, const QString &certificateTitle)
{
    // A fixed locale keeps the month name in English on a computer set to another language; "dd"
    // pads the 5th to "05".
    const QString issued = QLocale(QLocale::English, QLocale::UnitedStates)
                               .toString(Clock::today(), QStringLiteral("dd MMMM yyyy"));
    return QStringLiteral("ORVANTA|CERT|%1|%2|%3").arg(student.admissionNo, certificateTitle, issued);
}

QString QrPayloads::endOfTermCircular(
    const StudentRecord &student, const QString &academicYear, const QString &term)
{
    return QStringLiteral("ORVANTA|CIRCULAR|%1|%2|%3").arg(student.admissionNo, academicYear, term);
}

QString QrPayloads::leavingCertificate(const StudentRecord &student)
{
    return QStringLiteral("ORVANTA|LEAVING_CERT|%1|%2|MOE_VERIFIED")
        .arg(student.admissionNo, student.nemisUpi);
}

QString QrPayloads::examinationPermit(const StudentRecord &student)
{
    const QString nemisCode = DatabaseManager::instance().setting(QStringLiteral("nemis_code"), QString());
    return QStringLiteral("ORVANTA|EXAMCARD|%1|%2|CLEARED").arg(student.admissionNo, nemisCode);
}

QString QrPayloads::payslip(const PayslipRecord &slip)
{
    return QStringLiteral("ORVANTA|PAYSLIP|%1|%2|NET=%3")
        .arg(slip.staffNo, slip.payPeriod, fixed(slip.netPay, 2));
}

QString QrPayloads::payslipBarcode(const PayslipRecord &slip)
{
    // The period comes before the staff number here, the reverse of the payslip's QR text.
    return QStringLiteral("PAY-%1-%2").arg(slip.payPeriod, slip.staffNo);
}

QString QrPayloads::paymentVoucher(const SchoolExpenseRecord &expense)
{
    return QStringLiteral("VOUCHER:%1|%2|%3").arg(expense.voucherNo, expense.payee, fixed(expense.amount, 2));
}

QString QrPayloads::examPaper(
    const QString &paperCode, const QString &gradeLevel, const QString &learningArea)
{
    return QStringLiteral("ORVANTA|EXAM|%1|%2|%3").arg(paperCode, gradeLevel, learningArea);
}

QString QrPayloads::examAnalysis(const QString &className, const QString &term, double cohortMean)
{
    // Only a truly empty name means the whole school; a name of spaces is written as it stands.
    const QString label = className.isEmpty() ? QStringLiteral("All Classes / Whole School") : className;
    return QStringLiteral("ORVANTA|EXAM_ANALYSIS|%1|%2|%3").arg(label, term, fixed(cohortMean, 1));
}

QString QrPayloads::scannerSample(const StudentRecord &student)
{
    return QStringLiteral("ORVANTA|%1|%2|%3").arg(student.admissionNo, student.fullName, student.gradeLevel);
}

QString QrPayloads::portalUrl(const QString &ipv4Address, quint16 port)
{
    return portalUrlFor(ipv4Address, port);
}

} // namespace orvanta
