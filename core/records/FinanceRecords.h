#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace orvanta {

struct FeeStructureRecord
{
    int id = 0;
    QString gradeLevel;
    QString term;
    QString academicYear;
    QString votehead;
    double amount = 0.0;
};

struct FeeTransactionRecord
{
    int id = 0;
    QString receiptNo;
    int studentId = 0;
    QString fullName;
    QString admissionNo;
    QString gradeLevel;
    QString txType;
    QString votehead;
    QString paymentMethod;
    QString referenceCode;
    double amount = 0.0;
    QString term;
    QString academicYear;
    QString txDate;
    QString recordedBy;
    // The user chose to credit a reference another learner's payment holds
    // to this learner too (one payment split between siblings). Never
    // stored; a reference credited to the same learner is refused whatever
    // this says.
    bool splitReference = false;
};

// " (Ref: QK7X)" to follow a payment's method, or nothing when it has no
// reference: no receipt, ledger line or message shows empty brackets.
// `label` goes before the reference inside the brackets.
inline QString bracketedReference(const QString &reference, const QString &label = QString())
{
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return QString(QStringLiteral(" (") + label + trimmed + QLatin1Char(')'));
}

// The method with its bracketed reference: "Cash", "M-Pesa (QK7X)".
inline QString methodWithReference(
    const QString &method, const QString &reference, const QString &label = QString())
{
    return QString(method + bracketedReference(reference, label));
}

struct FeeInvoiceRecord
{
    int id = 0;
    QString invoiceNo;
    int studentId = 0;
    QString studentName;
    QString admissionNo;
    QString gradeLevel;
    QString stream;
    QString term;
    QString academicYear;
    double tuitionFee = 0.0;
    double boardingFee = 0.0;
    double lunchFee = 0.0;
    double transportFee = 0.0;
    double activityFee = 0.0;
    double uniformFee = 0.0;
    double totalAmount = 0.0;
    double paidAmount = 0.0;
    double balanceDue = 0.0;
    QString dueDate;
    QString status;
    QString createdAt;
};

// One line of a pasted mobile-money statement with its learner match.
struct MpesaStatementRow
{
    QString receiptNo;
    QString completionTime;
    QString details;
    QString senderName;
    QString accountRef;
    double amount = 0.0;
    int matchedStudentId = 0;
    QString matchedAdmissionNo;
    QString matchedStudentName;
    QString matchedGradeLevel;
    double currentFeeBalance = 0.0;
    QString votehead = QStringLiteral("Tuition");
    // "UNMATCHED", "MATCHED" or "ALREADY_RECORDED" for a payment in;
    // "NOT_A_PAYMENT" for a line that paid nothing in or that a column says
    // is no completed payment (a withdrawal, a failed or cancelled line, a
    // reversal, a refund); "REVERSED" for a payment that a reversal in the
    // same statement undoes; "REVERSES_POSTED" for a reversal of a payment
    // the ledger already holds, whose learner is the matched one. Only
    // "MATCHED" is ever posted.
    QString matchStatus = QStringLiteral("UNMATCHED");
    // The statement's own status and type of the line, as written
    // ("Completed / Pay Bill"), for the preview.
    QString statementStatus;
    // Why a line is not credited, in words a bursar can act on ("its status
    // is 'Failed'", "reversed by QC2 on line 3").
    QString reason;
};

// Whether a posting credits a statement line and, when not, why.
enum class MpesaLineVerdict {
    Credit,
    NotMatched,      // no learner, not "MATCHED", or no positive amount
    NoReceipt,       // no receipt code, so a repeat could not be told
    UnreadableDate,  // a completion time that is no date, or none (never posted as today)
    Repeated,        // its receipt stood on an earlier line of the statement
    AlreadyRecorded, // its receipt is in the ledger
};

// What posting a list of statement lines will do, line by line. The
// reconcile dialog's preview and the posting itself take it from the one
// place that decides it, so the preview counts and totals what is credited.
struct MpesaPostingPlan
{
    QList<MpesaLineVerdict> verdicts; // one per line, in the order given
    QStringList postingDates;         // per line: the date it is posted on ("" when not credited)
    int toCredit = 0;
    double amount = 0.0; // the sum of the lines credited, to the cent
    int repeated = 0;
    QStringList notCredited; // each matched line left out, with why ("QK1 (repeated in the statement)")
};

// What a posting of statement lines did: the payments recorded and their
// sum, and each matched line that was not posted with its reason
// ("QK1 (already recorded)", "QK1 (repeated in the statement)").
struct MpesaPostingReport
{
    int posted = 0;
    double postedAmount = 0.0;
    QStringList notPosted;
};

struct SchoolExpenseRecord
{
    int id = 0;
    QString voucherNo;
    QString expenseDate;
    QString category;
    double amount = 0.0;
    QString payee;
    QString paymentMode;
    QString refCode;
    QString approvedBy;
    QString status;
    QString notes;
};

struct InventoryItemRecord
{
    int id = 0;
    QString itemCode;
    QString itemName;
    QString category;
    QString unit;
    // Counts are read as stored, never narrowed: a file from an older
    // version may hold one beyond any int.
    qint64 quantityInStock = 0;
    qint64 minReorderLevel = 10;
    double unitCost = 0.0;
    QString supplier;
    QString location;
    QString lastRestocked;
};

// The store's banner over the items a search and category keep: how many,
// how many at or below their reorder level, and their stock at unit cost.
struct InventorySummary
{
    int items = 0;
    int lowStock = 0;
    double valuation = 0;
};

struct InventoryTxRecord
{
    int id = 0;
    int itemId = 0;
    QString itemCode;
    QString itemName;
    QString txType;
    qint64 quantity = 0;
    QString recipientName;
    QString recipientRole;
    QString recordedBy;
    QString txDate;
    QString notes;
};

struct StaffRecord
{
    int id = 0;
    QString staffNo;
    QString fullName;
    QString tscNumber;
    QString roleDepartment;
    QString phone;
    QString email;
    QString qualification;
    double tpadScore = 0.0;
    double basicSalary = 0.0;
    QString status;
    QString assignedClass;
    QString networkUsername;
    QString teachingSubjects;
};

// The sign-in account of a staff member as a save of the registry left it.
struct StaffLoginRecord
{
    QString userName;
    QString role;
    bool created = false; // made by this save, with the default staff password
};

struct PayslipRecord
{
    int id = 0;
    int staffId = 0;
    QString staffNo;
    QString staffName;
    QString roleDepartment;
    QString tscNumber;
    QString payPeriod;
    double basicSalary = 0.0;
    double houseAllowance = 0.0;
    double transportAllowance = 0.0;
    double otherAllowance = 0.0;
    double grossPay = 0.0;
    double nssfDeduction = 0.0;
    double shifDeduction = 0.0;
    double housingLevyDeduction = 0.0;
    double taxablePay = 0.0;
    double payeTax = 0.0;
    double otherDeduction = 0.0;
    double totalDeductions = 0.0;
    double netPay = 0.0;
    QString paymentStatus = QStringLiteral("GENERATED");
    QString paymentRef;
    QString generatedAt;
};

struct PocketMoneyTxRecord
{
    int id = 0;
    QString receiptNo;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString txType;
    double amount = 0.0;
    QString paymentMode;
    QString refCode;
    QString description;
    QString txDate;
    QString recordedBy;
};

struct PocketMoneyBalanceRecord
{
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString boardingStatus;
    double deposits = 0.0;
    double withdrawals = 0.0;
    double balance = 0.0;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::FeeTransactionRecord)
