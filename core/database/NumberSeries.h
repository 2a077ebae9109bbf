#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// The series of numbers the school hands out and prints (a receipt, a
// voucher, a store item's code). Every number of them is drawn here, so each
// is drawn the same way: inside the write that stores it, from a running
// number that never goes back, in the school's year.
enum class NumberSeries {
    Receipt,       // RCT-<academic year>-0001, the fee ledger's payments
    Invoice,       // INV-<academic year>-0001, the fee ledger's bills
    CreditNote,    // CRN-<academic year>-0001, the fee ledger's credit notes
    Voucher,       // VCH-<academic year>-0001, the expense vouchers
    ItemCode,      // STK-0001, the store's items
    AssetTag,      // BOM-000001, the asset register
    WalletReceipt, // PKT-<academic year>-0001, the pocket-money wallet's entries
    ExamPaper,     // EXAM-<academic year>-0001, the question bank's papers
    // The people's numbers: drawn past every number the school ever issued
    // in the series (`issued_numbers`, kept by the file's own triggers as a
    // person is added or renumbered), a deleted person's too.
    Admission,   // ADM-<academic year>-001, the learners
    StaffNumber, // STF-001, or the school's own prefix as its highest number has it
};

// The ledger's series of a transaction type (an INVOICE, a CREDIT_NOTE, any
// payment).
NumberSeries ledgerSeries(const QString &txType);

// Draws the next number of `series` for the row the caller's transaction is
// about to store. Refused, naming why, outside a transaction on the
// connection: a number read before the write's lock is taken may be taken by
// another desk before it is stored. The running part goes on past the
// table's AUTOINCREMENT sequence, its highest row and the series' own
// high-water mark (kept in `issued_numbers`, moved by this draw in the same
// write), so a deleted row's number is not handed out again, and steps over a
// number that stands where the series arrives (one typed by hand); a dated
// series carries the school's
// academic year as the file holds it, which only the period close moves (not
// the calendar's 1 January). `running`, when given and above 0, is where a
// batch's own count goes on from; it is set to the running part drawn.
// Empty with `error` set when the file cannot be read.
[[nodiscard]] QString drawSeriesNumber(
    const QSqlDatabase &db, NumberSeries series, QString *error, qint64 *running = nullptr);

// A new record's number in these series is given by its store when the
// caller leaves it empty (a voucher, a learner, a staff member, a paper): a
// form that proposed one and was left as proposed hands it over empty, and
// tells the user the number the store gave when it differs.

// What a batch of admission or staff numbers drawn in one transaction (an
// import's rows) carries from one draw to the next: the numbers read so far
// and the last row read, so each draw reads only the rows stored since
// instead of the whole school. Good for one transaction only.
struct IssuedNumbersRead
{
    QString series;
    QString prefix;
    int width = 0;
    qint64 highest = 0;
    QSet<QString> taken; // in the identity's key form
    qint64 lastPerson = 0;
    qint64 lastIssued = 0;
    // The numbers the batch's own rows give as they stand in its file (an
    // import's numbered rows): taken as issued from its first draw, so a row
    // numbered by the draw never takes the number a row further down gives.
    QStringList givenByTheBatch;
    bool givenTaken = false;
};
[[nodiscard]] QString drawSeriesNumber(
    const QSqlDatabase &db, NumberSeries series, QString *error, IssuedNumbersRead *batch);

// The number a form shows when it opens: what a draw would give now, with no
// transaction. It is a proposal only: the save draws again, in its write,
// when the user left it as proposed.
QString proposeSeriesNumber(const QSqlDatabase &db, NumberSeries series);

// A restore keeps the numbers the replaced school handed out: with the
// replaced school attached to `restored` as `replaced`, each series' mark in
// the restored school is raised to the highest the replaced school reached
// (its sequence, its rows, its own mark), and the admission and staff
// numbers it issued are kept as issued. Runs in one transaction of
// `restored`; false with the reason when it could not.
[[nodiscard]] bool keepReplacedSchoolsNumbers(
    const QSqlDatabase &restored, const QString &replaced, QString *error);

} // namespace orvanta
