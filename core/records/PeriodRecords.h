#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// What a term or year closing is asked to do: the backup page fills it from
// its form, a closing package rebuilds it from its contents.
struct PeriodCloseRequest
{
    // Empty source texts stand for the school's current year and term.
    QString sourceYear;
    QString sourceTerm;
    QString targetYear;
    QString targetTerm;
    bool promoteClasses = false;
    bool batchInvoiceNewTerm = true;
    bool closeActiveGatePasses = true;
    // Where the safety backup goes before anything changes; empty = none.
    QString safetyBackupPath;
    QString backupPassword;
};

// What a closing did.
struct PeriodCloseSummary
{
    int promoted = 0;
    int graduated = 0;
    int invoicesCreated = 0;
    int gatePassesClosed = 0;
    // Active learners left in a grade the curriculum does not list.
    int unpromoted = 0;
    // Learners promoted into a grade and stream the school has no class for.
    int outsideClass = 0;
    // Graduates' bus seats and beds freed (their records kept).
    int seatsFreed = 0;
    int bedsFreed = 0;
    // Active learners the new term's billing left without an invoice.
    int unbilled = 0;
    // Sentences the closing's summary shows: who stayed, who is outside any
    // class, what graduates still hold, who was not billed, a clock that
    // cannot be believed.
    QStringList notes;
    QString safetyBackupPath;
    // Why billing the new term made no invoice, when it was asked for.
    QString invoiceNote;
    // Why the safety backup, whose file stands, is not recorded in the school.
    QString backupNote;
};

// The rows a full backup would carry, as the backup page announces them:
// learners of every status, staff, assessment records and fee transactions.
struct BackupContentCounts
{
    int students = 0;
    int staff = 0;
    int assessments = 0;
    int feeTransactions = 0;
};

} // namespace orvanta
