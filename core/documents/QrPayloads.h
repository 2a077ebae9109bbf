#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QString>

namespace orvanta {

// The machine-readable texts that the documents print in their QR Codes and Code 128 barcodes,
// so a keyboard-wedge scanner can bring up the learner or receipt behind a piece of paper.
// Field values go in exactly as they stand in the records: nothing is trimmed, escaped or
// upper-cased, an empty value leaves two separators side by side. Each text is filled in one
// substitution, so a value that itself contains "%1" stays as it is. Amounts are fixed-point
// with a point and no grouping.
namespace QrPayloads {

// Identity card QR: "ORVANTA|ID|admission|UPI|year", the year from the setting "academic_year"
// (default: the current calendar year).
QString identityCard(const StudentRecord &student);
// Identity card barcode: the admission number, "-", the NEMIS UPI.
QString identityCardBarcode(const StudentRecord &student);

// Report card QR: "ORVANTA|REPORT|admission|curriculum|term|year|mean", the mean score of the
// assessments with one decimal (0.0 without any). The curriculum id is the learner's, already
// resolved from its curriculum id and grade level by the curriculum catalogue.
QString reportCard(const StudentRecord &student, const QString &resolvedCurriculumId, const QString &term,
    const QString &academicYear, const QList<AssessmentRecord> &assessments);
// The report card's verification reference: the first 16 hexadecimal digits, in upper case, of
// the SHA-256 digest of the payload's UTF-8 bytes.
QString verificationReference(const QString &payload);

// A4 fee receipt and invoice QR, also printed by the receipt printer:
// "ORVANTA|RECEIPT|receipt|admission|amount" (2 decimals).
QString feeReceipt(const FeeTransactionRecord &transaction, const StudentRecord &student);
// A4 fee receipt and invoice barcode: the receipt number, "-", the admission number.
QString feeReceiptBarcode(const FeeTransactionRecord &transaction, const StudentRecord &student);
// The 80 mm receipt saved as PDF: "ORVANTA|RECEIPT|receipt|admission|CUR-amount" (2 decimals).
QString thermalReceiptPdf(
    const FeeTransactionRecord &transaction, const StudentRecord &student, const QString &currencyCode);

// Certificate of merit QR: "ORVANTA|CERT|admission|title|date", issued today ("dd MMMM yyyy",
// English month name); the title exactly as handed to the painter.
QString meritCertificate(const StudentRecord &student, const QString &certificateTitle);
// End-of-term circular QR: "ORVANTA|CIRCULAR|admission|year|term" (the year before the term).
QString endOfTermCircular(const StudentRecord &student, const QString &academicYear, const QString &term);
// Leaving certificate QR: "ORVANTA|LEAVING_CERT|admission|UPI|MOE_VERIFIED".
QString leavingCertificate(const StudentRecord &student);
// Examination permit QR: "ORVANTA|EXAMCARD|admission|nemis code|CLEARED", the school's code
// from the setting "nemis_code" (default empty).
QString examinationPermit(const StudentRecord &student);

// Payslip QR: "ORVANTA|PAYSLIP|staff number|period|NET=net pay" (2 decimals).
QString payslip(const PayslipRecord &slip);
// Payslip barcode: "PAY-period-staff number".
QString payslipBarcode(const PayslipRecord &slip);
// Payment voucher QR, without the product word: "VOUCHER:voucher|payee|amount" (2 decimals).
QString paymentVoucher(const SchoolExpenseRecord &expense);

// Question paper and marking scheme QR: "ORVANTA|EXAM|paper code|grade|learning area".
QString examPaper(const QString &paperCode, const QString &gradeLevel, const QString &learningArea);
// Exam analysis QR: "ORVANTA|EXAM_ANALYSIS|class|term|mean" (1 decimal); an empty class is the
// whole school, "All Classes / Whole School".
QString examAnalysis(const QString &className, const QString &term, double cohortMean);

// Scanner sample text of the devices page (no symbol): "ORVANTA|admission|name|grade".
QString scannerSample(const StudentRecord &student);
// The companion portal's address: "http://address:port/".
QString portalUrl(const QString &ipv4Address, quint16 port);

} // namespace QrPayloads
} // namespace orvanta
