/*
 * Turns statement texts into rows, notes and ledger payments and checks the result of each step.
 * Qt Test calls init() and cleanup() around each data row, so a case starts from a fresh database
 * holding the same four learners. parseMpesaStatement() gives rows with a match status and notes
 * on what was left out or held back; postMpesaPayments() then writes to the ledger, and payments()
 * reads it back by plain SQL. Three table-driven slots share one body, which also asks
 * planMpesaPosting() whether a line that is not MATCHED would be credited.
 */
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Looks up the connection by the name DatabaseManager gives, so the SQL written here runs on the
// same connection as the code under test. That matters inside an open transaction, whose
// uncommitted rows another connection would not see. The handle is fetched anew at each call and
// not kept from one case to the next.
QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Inserts a learner by plain SQL, without going through DatabaseManager, and returns the new row's
// id, or 0 when the insert fails. A statement row without a learner carries 0 as well, so 0 cannot
// stand for a real learner in the comparisons. The grade is fixed at Grade 4, which matching()
// relies on.
int addLearner(const QString &admission, const QString &name, const QString &upi = QString(),
    const QString &status = QStringLiteral("Active"))
{
    QSqlQuery q(connection());
    q.prepare(
        QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, boarding_status, guardian_name, guardian_phone, guardian_email, "
                       "status, created_at) VALUES (?, ?, 'Female', '2016-01-01', ?, 'Grade 4', 'East', '', "
                       "'Day', '', '', '', ?, '2026-01-05T08:00:00')"));
    q.addBindValue(admission);
    q.addBindValue(name);
    // A default-constructed QString is null and would be bound as SQL NULL. Turning it into an
    // empty string stores a learner without a UPI as '' in the column, whether the argument was
    // left out or passed as QString().
    q.addBindValue(upi.isNull() ? QStringLiteral("") : upi);
    q.addBindValue(status);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// Gives the PAYMENT rows of the ledger as strings in id order, so that a test can compare the
// whole ledger with one list. Other transaction types are filtered out and do not disturb the
// counts.
QStringList payments()
{
    QStringList rows;
    QSqlQuery q(connection());
    q.exec(QStringLiteral(
        "SELECT receipt_no, student_id, amount, votehead, payment_method, reference_code, tx_date "
        "FROM fee_transactions WHERE tx_type = 'PAYMENT' ORDER BY id"));
    while (q.next()) {
        // QString::number() with no format writes up to six significant digits and drops trailing
        // zeros: 1000.5 stays "1000.5" and 300.0 becomes "300". Expected strings must follow that,
        // and an amount with more digits would be rounded. The seven values are filled in by one
        // arg() call, so a percent sign inside a value is not taken for a marker.
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toDouble()),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                        q.value(6).toString());
    }
    return rows;
}

} // namespace

// Keeps the environment and the two learner ids that assertions refer to by number. The slots
// depend on no order among themselves, since init() sets these members again before each data row.
class TestMpesa : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fields_data();
    void fields();
    void statementsAsOtherProgramsWriteThem_data();
    void statementsAsOtherProgramsWriteThem();
    void statementLinesThatAreNoPayment_data();
    void statementLinesThatAreNoPayment();
    void columnsOffTheListHoldTheLine_data();
    void columnsOffTheListHoldTheLine();
    void oneReceiptUnderTwoSpellingsIsPostedOnce_data();
    void oneReceiptUnderTwoSpellingsIsPostedOnce();
    void matching_data();
    void matching();
    void alreadyRecordedReceipt();
    void readingKeepsTheOpenWrite_data();
    void readingKeepsTheOpenWrite();
    void quotedLineBreakKeepsStatementLineWhole_data();
    void quotedLineBreakKeepsStatementLineWhole();
    void postingRecordsMatchedLinesOnce();
    void postingRollsBackOnFailure();
    void undatedLineIsNeverPostedOnTheDayOfImport();

private:
    // Owned by the running case: init() creates it and cleanup() destroys it, so nothing a case
    // writes to the database is left for the next one.
    std::unique_ptr<test::TestEnvironment> env;
    // Id of the learner ADM-0042, set by init(). Most cases match this learner, and the payments
    // recorded ahead of a reading are booked to it.
    int amani = 0;
    // Id of the learner ADM-0420, whose status is Transferred; needed where a posting must reach a
    // second learner.
    int baraka = 0;
};

// The four learners are chosen for the matching rules: one with a UPI and three names, one who has
// left, and two whose names overlap. Changing a name, number or UPI here changes the outcome of
// cases far below.
void TestMpesa::init()
{
    // The right-hand side is built before the assignment drops an old environment. cleanup() has
    // to empty env first, or the two would exist side by side for a moment.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    amani = addLearner(
        QStringLiteral("ADM-0042"), QStringLiteral("Amani Wanjiru Otieno"), QStringLiteral("UPI-77 A1"));
    // The null UPI takes the fourth parameter's place so that the status can be given. Matching
    // must still find this learner, since a payment can arrive for someone who is no longer
    // active.
    baraka = addLearner(
        QStringLiteral("ADM-0420"), QStringLiteral("Baraka Mutua"), QString(), QStringLiteral("Transferred"));
    // Both words of this name also occur in the next learner's name, Grace Wambui Njeri. A payer
    // written as GRACE NJERI therefore fits two learners and has to stay unmatched. The ids are
    // not kept, as the tests refer to these two by admission number.
    addLearner(QStringLiteral("ADM-0500"), QStringLiteral("Grace Njeri"));
    addLearner(QStringLiteral("ADM-0501"), QStringLiteral("Grace Wambui Njeri"));
}

// Qt Test calls this after a failed case too, because a failing QCOMPARE merely returns from the
// slot. The database is therefore released whatever the outcome.
void TestMpesa::cleanup()
{
    env.reset();
}

// Each row holds a single statement line, without its header, and the fields expected from it.
// fields() adds the header, so a new row needs just the line in whatever delimiter it uses.
void TestMpesa::fields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("status");

    // The commas inside the quotes belong to the payer and to the amount, so "2,500" reads as 2500
    // and the line has six cells, not eight. The receipt typed in small letters comes back in
    // capitals, and the time of day is dropped from the date.
    QTest::newRow("quoted thousands")
        << "qgh12abc,15/01/2026 10:20:30,Pay Bill,\"JOHN DOE, 0712\",ADM-0042,\"2,500\""
        << "QGH12ABC"
        << "2026-01-15" << 2500.0 << "MATCHED";
    // With semicolons between the cells the thousands comma needs no quotes: 1,234.50 is one cell
    // and reads as 1234.5.
    QTest::newRow("semicolons, year first") << "QGH2;2026-02-03 07:05;Pay;JOHN;ADM-0042;1,234.50"
                                            << "QGH2"
                                            << "2026-02-03" << 1234.5 << "MATCHED";
    // The T between day and time belongs to the ISO form; the row keeps 2026-02-03 alone.
    QTest::newRow("tabs, ISO time") << "QGH3\t2026-02-03T07:05:09\tPay\tJOHN\tADM-0042\t700"
                                    << "QGH3"
                                    << "2026-02-03" << 700.0 << "MATCHED";
    // The delimiter must be judged outside quotes: there are five commas between the cells, and
    // the semicolon stands in the quoted details. In 13.2.2026 the 13 can only be a day, which
    // gives 13 February.
    QTest::newRow("semicolon inside quotes is no delimiter")
        << "QGH4,13.2.2026 7:05 PM,\"Pay; thanks\",JOHN,ADM-0042,800"
        << "QGH4"
        << "2026-02-13" << 800.0 << "MATCHED";
    // Under a header the amount is the Paid In cell, which a five-field line lacks.
    QTest::newRow("five fields under a header have no Paid In") << "QGH5,15/01/2026,Pay,JOHN,1500"
                                                                << "QGH5"
                                                                << "2026-01-15" << 0.0 << "NOT_A_PAYMENT";
    // The row keeps its sign, -500, and is not dropped, so the user still sees the line. Its
    // account names ADM-0042, yet fields() expects no learner on it, because the status is not
    // MATCHED.
    QTest::newRow("negative amount") << "QGH7,15/01/2026,Reversal,JOHN,ADM-0042,-500"
                                     << "QGH7"
                                     << "2026-01-15" << -500.0 << "NOT_A_PAYMENT";
}

// Reads one line under a header of the usual six columns and compares the fields one by one. Each
// failing QCOMPARE ends the case, so the size is checked before first() is called on the list.
void TestMpesa::fields()
{
    QFETCH(QString, line);
    QFETCH(QString, receipt);
    QFETCH(QString, date);
    QFETCH(double, amount);
    QFETCH(QString, status);
    // The header is written with the line's delimiter: one delimiter holds
    // for the whole statement.
    QString header = QStringLiteral("Receipt No.,Completion Time,Details,Other Party,Account,Paid In\r\n");
    header.replace(QLatin1Char(','), csvDelimiter(line));
    // The text starts with a byte order mark, U+FEFF, and the header ends in CR LF while the line
    // ends in LF. Each case thereby also proves that the mark does not hide the first heading and
    // that both line endings are accepted. A header not recognised would change the row count or
    // the fields.
    const QList<MpesaStatementRow> rows = DatabaseManager::instance().parseMpesaStatement(
        QString(QChar(0xFEFF)) + header + line + QLatin1Char('\n'));
    QCOMPARE(rows.size(), 1);
    const MpesaStatementRow &row = rows.first();
    QCOMPARE(row.receiptNo, receipt);
    QCOMPARE(row.completionTime, date);
    // QCOMPARE allows doubles a tiny relative difference, which covers amounts that binary
    // fractions cannot hold exactly. That tolerance shrinks to nothing at zero, so an expected 0.0
    // has to be met exactly.
    QCOMPARE(row.amount, amount);
    QCOMPARE(row.matchStatus, status);
    // A row that is not MATCHED must carry learner id 0 even when its account names a learner, as
    // in the case of the negative amount.
    QCOMPARE(row.matchedStudentId, status == QLatin1String("MATCHED") ? amani : 0);
}

// Statements as spreadsheets, banks and the mobile-money service write them.
// Every comma was removed from an amount, so "1500,00" was credited 150,000;
// a line with no Paid In took the Balance as its amount; a line wider than
// its header was read shifted; currency words, blank-grouped amounts and
// month-first or named-month dates read 0.00 UNMATCHED with no reason. Each
// line is now read one way only or named with its reason.
void TestMpesa::statementsAsOtherProgramsWriteThem_data()
{
    // The shared body compares lines and notes as whole lists, so their order counts and an
    // unexpected extra note fails the case. An empty notes list therefore states that the reader
    // has nothing to report.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // receipt|date|amount|status|learner[|reason]
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("posted"); // receipts the ledger holds for ADM-0042 before

    const QString header
        = QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Paid In\n");
    // replace() changes the string it is called on, hence the copy: the comma version is still
    // needed by later cases.
    const QString semicolons = QString(header).replace(QLatin1Char(','), QLatin1Char(';'));

    // 1500,00 and 10000,50 have two digits after the comma, which makes the comma the decimal
    // sign. The point must then group thousands throughout the statement: 1.250,00 is 1250.00, and
    // 2.500, which alone could be two and a half, is 2500.00.
    QTest::newRow("semicolons and decimal commas")
        << semicolons
            + "QA1;15/01/2026 10:20;Pay Bill;JOHN;ADM-0042;1500,00\n"
              "QA2;16/01/2026 11:00;Pay Bill;MARY;ADM-0500;10000,50\n"
              "QA3;17/01/2026 12:00;Pay Bill;PAUL;ADM-0420;1.250,00\n"
              "QA4;18/01/2026 12:00;Pay Bill;PAUL;ADM-0420;2.500\n"
        << QStringList{"QA1|2026-01-15|1500.00|MATCHED|ADM-0042", "QA2|2026-01-16|10000.50|MATCHED|ADM-0500",
               "QA3|2026-01-17|1250.00|MATCHED|ADM-0420", "QA4|2026-01-18|2500.00|MATCHED|ADM-0420"}
        << QStringList() << QStringList();
    // Here 1,250.00 can be read one way only and makes the point the decimal sign, against which
    // 1500,00 speaks. With the signs in conflict, 2.500 stays open between 2.50 and 2500.00. Both
    // doubtful lines are refused with a note and the clear one is kept.
    QTest::newRow("a decimal comma beside a decimal point reads two ways")
        << semicolons
            + "QB1;15/01/2026;Pay Bill;JOHN;ADM-0042;1500,00\n"
              "QB2;16/01/2026;Pay Bill;MARY;ADM-0500;1,250.00\n"
              "QB3;17/01/2026;Pay Bill;MARY;ADM-0500;2.500\n"
        << QStringList{"QB2|2026-01-16|1250.00|MATCHED|ADM-0500"}
        << QStringList{"Line 2: the amount '1500,00' could be 1500.00 or 150000.00: other amounts of the "
                       "statement write '.' for the decimal point; the line was not read.",
               "Line 4: the amount '2.500' could be 2.50 or 2500.00; the line was not read."}
        << QStringList();
    // QC2 names QC1 in its linked column, so QC1 becomes REVERSED but keeps its amount and learner
    // for display. QC2 reads 0.00 because its Paid In cell is empty; neither Withdrawn nor Balance
    // takes its place. QC3 has no account and finds its learner through the payer's name. With
    // both ends of the reversal in the statement there is nothing to note.
    QTest::newRow("Paid In, Withdrawn and Balance with a reversal")
        << QStringLiteral(
               "Receipt No.,Completion Time,Initiation Time,Details,Transaction Status,Paid In,Withdrawn,"
               "Balance,Balance Confirmed,Reason Type,Other Party Info,Linked Transaction ID,A/C No.\n"
               "QC1,15/01/2026 10:20:30,15/01/2026 10:20:29,Pay Bill Online,Completed,\"1,500.00\",,"
               "\"100,000.00\",true,Pay Bill,254712345678 - JOHN DOE,,ADM-0042\n"
               "QC2,16/01/2026 09:00:00,16/01/2026 08:59:59,Pay Bill Reversal,Completed,,\"1,500.00\","
               "\"98,500.00\",true,Reversal,254712345678 - JOHN DOE,QC1,ADM-0042\n"
               "QC3,16/01/2026 09:30:00,16/01/2026 09:29:59,Pay Bill Online,Completed,700.00,,"
               "\"99,200.00\",true,Pay Bill,254722000000 - AMANI OTIENO,,\n")
        << QStringList{"QC1|2026-01-15|1500.00|REVERSED|ADM-0042|undone by QC2 on line 3",
               "QC2|2026-01-16|0.00|NOT_A_PAYMENT||its reason type says 'Reversal'; it undoes QC1 of this "
               "statement",
               "QC3|2026-01-16|700.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    QTest::newRow("a line without a header and cells beyond the usual six is not read")
        << QStringLiteral("QD1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00,,100000.00\n"
                          "QD2,16/01/2026,Reversal,JOHN,ADM-0042,,1500.00,98500.00\n")
        << QStringList()
        << QStringList{"Line 1: it has 8 cells, and a statement without a header has 6 (receipt, completion time, "
               "details, payer, account, paid in): what the others say is not known; give the statement its "
               "header line; the line was not read.",
               "Line 2: it has 8 cells, and a statement without a header has 6 (receipt, completion time, "
               "details, payer, account, paid in): what the others say is not known; give the statement its "
               "header line; the line was not read."} << QStringList();
    // Both lines have seven cells under six headings. In QE2 the seventh is empty and comes from a
    // closing comma, so the line passes. In QE1 the unquoted 1,500.00 fell into two cells; read by
    // heading it would give a payment of 1.
    QTest::newRow("a line wider than its header")
        << header
            + "QE1,15/01/2026,Pay Bill,JOHN,ADM-0042,1,500.00\n"
              "QE2,15/01/2026,Pay Bill,JOHN,ADM-0042,700,\n"
        << QStringList{"QE2|2026-01-15|700.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: it has 7 cells where the header has 6 (an amount such as 1,500.00 needs "
                       "quotes "
                       "in a comma-separated statement); the line was not read."}
        << QStringList();
    // With no header the other lines set the width: six cells, then seven, then six, so the second
    // is the odd one out. Its neighbours are still read, because the refusal touches one line and
    // not the statement.
    QTest::newRow("a line wider than the statement's others")
        << QStringLiteral("QF1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
                          "QF2,15/01/2026,Pay Bill,JOHN,ADM-0042,1,500.00\n"
                          "QF3,15/01/2026,Pay Bill,JOHN,ADM-0042,600\n")
        << QStringList{"QF1|2026-01-15|500.00|MATCHED|ADM-0042", "QF3|2026-01-15|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: it has 7 cells where the statement's other lines have 6 (an amount such as "
                       "1,500.00 needs quotes in a comma-separated statement); the line was not read."}
        << QStringList();
    // A lone line has no neighbours to be measured against. The cells '2' and '500' at its end
    // look like one amount split at the comma, and that is what the note says. Numbering starts at
    // 1 here, as there is no header.
    QTest::newRow("an amount cut at its thousands comma")
        << QStringLiteral("QF4,15/01/2026,Pay Bill,JOHN,ADM-0042,2,500\n") << QStringList()
        << QStringList{"Line 1: the amount seems cut at its thousands comma ('2' then '500'); write it in "
                       "quotes or without the comma; the line was not read."}
        << QStringList();
    // Five cells leave out the account, so the last one is the amount and the fourth the payer,
    // whose name finds the learner. The same width under a header is treated differently: there
    // the missing sixth cell is Paid In, and fields() expects 0.00.
    QTest::newRow("short lines without a header keep the amount last")
        << QStringLiteral("QF5,15/01/2026,Pay Bill,AMANI OTIENO,1500\n")
        << QStringList{"QF5|2026-01-15|1500.00|MATCHED|ADM-0042"} << QStringList() << QStringList();
    // KES, Ksh and the ending /= are dropped, and a blank may group thousands when three digits
    // follow: 1 500.00 is 1500.00. In 15 00 just two digits follow, so it is refused and not
    // guessed at. Another currency and a word in place of a number each get their own reason and
    // produce no row, in particular none of 0.00.
    QTest::newRow("currency words and blanks")
        << header
            + "QH1,15/01/2026,Pay Bill,JOHN,ADM-0042,\"KES 1,500.00\"\n"
              "QH2,15/01/2026,Pay Bill,JOHN,ADM-0042,Ksh1500\n"
              "QH3,15/01/2026,Pay Bill,JOHN,ADM-0042,1 500.00\n"
              "QH4,15/01/2026,Pay Bill,JOHN,ADM-0042,\"1,200/=\"\n"
              "QH5,15/01/2026,Pay Bill,JOHN,ADM-0042,USD 50\n"
              "QH6,15/01/2026,Pay Bill,JOHN,ADM-0042,n/a\n"
              "QH7,15/01/2026,Pay Bill,JOHN,ADM-0042,15 00\n"
        << QStringList{"QH1|2026-01-15|1500.00|MATCHED|ADM-0042", "QH2|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QH3|2026-01-15|1500.00|MATCHED|ADM-0042", "QH4|2026-01-15|1200.00|MATCHED|ADM-0042"}
        << QStringList{"Line 6: the amount 'USD 50' is not in the school's currency (KES); the line was not "
                       "read.",
               "Line 7: the amount 'n/a' is not a number; the line was not read.",
               "Line 8: the amount '15 00' has blanks where no thousands end; the line was not read."}
        << QStringList();
    // There is no month 15, so 1/15/2026 can only be month first. That settles the order for the
    // statement: 2/3/2026 becomes 3 February and not 2 March.
    QTest::newRow("month-first dates")
        << header
            + "QJ1,1/15/2026 10:20 AM,Pay Bill,JOHN,ADM-0042,500\n"
              "QJ2,2/3/2026 9:05 PM,Pay Bill,JOHN,ADM-0042,600\n"
        << QStringList{"QJ1|2026-01-15|500.00|MATCHED|ADM-0042", "QJ2|2026-02-03|600.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // A month in letters leaves no doubt about the order, so these dates need no help from other
    // lines. The two-digit year 26 becomes 2026. The last date is quoted because it holds a comma
    // of its own.
    QTest::newRow("named months") << header
            + "QK1,15-Jan-2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QK2,3 Feb 2026 14:00,Pay Bill,JOHN,ADM-0042,600\n"
              "QK3,4-Mar-26,Pay Bill,JOHN,ADM-0042,700\n"
              "QK4,\"Mar 5, 2026 8:00 AM\",Pay Bill,JOHN,ADM-0042,800\n"
                                  << QStringList{"QK1|2026-01-15|500.00|MATCHED|ADM-0042",
                                         "QK2|2026-02-03|600.00|MATCHED|ADM-0042",
                                         "QK3|2026-03-04|700.00|MATCHED|ADM-0042",
                                         "QK4|2026-03-05|800.00|MATCHED|ADM-0042"}
                                  << QStringList() << QStringList();
    // The counterpart of the month-first case: 15/01/2026 can only be day first, so 03/02/2026 is
    // read as 3 February.
    QTest::newRow("a day-first date settles a short one")
        << header
            + "QL1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QL2,03/02/2026,Pay Bill,JOHN,ADM-0042,600\n"
        << QStringList{"QL1|2026-01-15|500.00|MATCHED|ADM-0042", "QL2|2026-02-03|600.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // With no second date to lean on, 03/02/2026 stays open. The note spells out both readings, so
    // the user can tell which one is meant.
    QTest::newRow("a date that reads two ways alone")
        << header + "QM1,03/02/2026 10:00,Pay Bill,JOHN,ADM-0042,500\n"
        << QStringList()
        << QStringList{"Line 2: the date '03/02/2026 10:00' could be 3 February 2026 or 2 March 2026, and no "
                       "other "
                       "date of the statement shows whether the day or the month comes first; the line was "
                       "not "
                       "read."}
        << QStringList();
    // 15/01/2026 and 1/16/2026 can each be read one way only and are kept, though they disagree on
    // the order. Their disagreement leaves QM4 without a rule, and it is refused with a reason
    // that differs from the one for a lone doubtful date.
    QTest::newRow("dates in both orders")
        << header
            + "QM2,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QM3,1/16/2026,Pay Bill,JOHN,ADM-0042,600\n"
              "QM4,03/02/2026,Pay Bill,JOHN,ADM-0042,700\n"
        << QStringList{"QM2|2026-01-15|500.00|MATCHED|ADM-0042", "QM3|2026-01-16|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 4: the date '03/02/2026' could be 3 February 2026 or 2 March 2026, and the "
                       "statement's other dates put the day first in some lines and the month first in "
                       "others; "
                       "the line was not read."}
        << QStringList();
    // A payment needs a real day and, where one is given, a real time: 25:00 refuses the line
    // although its day is readable. The reversal QN4 is not credited in any case, so it is kept
    // with its date text as written. Its note is about the receipt it fails to name.
    QTest::newRow("dates that cannot be read")
        << header
            + "QN1,31/02/2026 10:00:00,Pay Bill,JOHN,ADM-0042,500\n"
              "QN2,yesterday,Pay Bill,JOHN,ADM-0042,500\n"
              "QN3,15/01/2026 25:00,Pay Bill,JOHN,ADM-0042,500\n"
              "QN4,yesterday,Reversal,JOHN,ADM-0042,\n"
        << QStringList{"QN4|yesterday|0.00|NOT_A_PAYMENT||its details say 'Reversal'"}
        << QStringList{"Line 2: the date '31/02/2026 10:00:00' does not exist; the line was not read.",
               "Line 3: the date 'yesterday' cannot be read; the line was not read.",
               "Line 4: the time of day in '15/01/2026 25:00' cannot be read; the line was not read.",
               "Line 5: a reversal names no receipt this statement holds; look in the ledger for the payment "
               "it "
               "undoes."}
        << QStringList();
    // The sixth column stands where Paid In usually does, but its heading says Balance. Reading by
    // position would credit 98500; the lines are refused and the note lists the headings found.
    QTest::newRow("a header naming no Paid In column")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Balance\n"
                          "QP1,15/01/2026,Pay Bill,JOHN,ADM-0042,98500\n")
        << QStringList()
        << QStringList{"Line 1: the header names no Paid In column (its headings: \u201CReceipt No.\u201D, "
                       "\u201CCompletion Time\u201D, \u201CDetails\u201D, \u201COther Party Info\u201D, "
                       "\u201CAccount No.\u201D, \u201CBalance\u201D); the lines under it were not read."}
        << QStringList();
    // The title has one cell and no heading in it. It is passed over without a note, and the line
    // below is still read by position as a line without a header.
    QTest::newRow("a title above lines without a header")
        << QStringLiteral("Transactions for January 2026\nQT1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n")
        << QStringList{"QT1|2026-01-15|500.00|MATCHED|ADM-0042"} << QStringList() << QStringList();
    // Under a known header the place of a column does not matter. Amount, Payer and Bill Ref
    // Number are other names for Paid In, the payer and the account.
    QTest::newRow("headings in another order")
        << QStringLiteral("Completion Time,Receipt No.,Amount,Payer,Bill Ref Number,Details\n"
                          "2026-01-15 08:00:00,QP2,\"2,000.00\",JANE,ADM-0042,Pay Bill\n")
        << QStringList{"QP2|2026-01-15|2000.00|MATCHED|ADM-0042"} << QStringList() << QStringList();
    // A till report writes the day and the time of day in two columns: one
    // field in two parts, not two dates to choose between.
    QTest::newRow("a till report with Date and Time columns")
        << QStringLiteral("Receipt No.,Date,Time,Details,A/C No.,Paid In\n"
                          "QK1,15/01/2026,10:20:30,Pay Bill,ADM-0042,1500.00\n"
                          "Trans Date,Trans Time,Time,Receipt No.,Paid In,A/C No.\n"
                          "16/01/2026,09:00,09:00:01,QK2,600,ADM-0042\n")
        << QStringList{"QK1|2026-01-15|1500.00|MATCHED|ADM-0042", "QK2|2026-01-16|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 3: the column(s) \u201CTime\u201D were not read: no field of a payment is known "
                       "by "
                       "that heading, or another column names the field more closely."}
        << QStringList();
    // The row takes the 15th and not the 17th. Value Date is a heading the reader can place but
    // does not need, so it is merely reported as not read. An unknown heading is treated far more
    // strictly and holds back the lines under it.
    QTest::newRow("a bank export with Posting Date and Value Date takes the posting date")
        << QStringLiteral("Posting Date,Value Date,Reference,Description,A/C No.,Credit\n"
                          "15/01/2026,17/01/2026,QL1,School fees,ADM-0042,1500.00\n")
        << QStringList{"QL1|2026-01-15|1500.00|MATCHED|ADM-0042"}
        << QStringList{"Line 1: the column(s) \u201CValue Date\u201D were not read: no field of a payment is "
                       "known by that heading, or another column names the field more closely."}
        << QStringList();
    // "500" then "750.00" under Paid In and Balance was refused as an
    // amount cut at its thousands comma.
    QTest::newRow("Paid In beside Balance is no cut amount")
        << QStringLiteral("Receipt No.,Completion Time,Details,A/C No.,Paid In,Balance\n"
                          "QB1,15/01/2026,Pay Bill,ADM-0042,500,750.00\n")
        << QStringList{"QB1|2026-01-15|500.00|MATCHED|ADM-0042"} << QStringList() << QStringList();
    // The closing comma gives the good lines seven cells under six headings, so the header's width
    // alone cannot show the split amount. QB4 has eight cells, one more than its neighbours, with
    // '1' and '500.00' side by side. By heading it would have been a payment of 1 with a balance
    // of 500.
    QTest::newRow("every line ending in a delimiter, one amount cut")
        << QStringLiteral("Receipt No.,Completion Time,Details,A/C No.,Paid In,Balance\n"
                          "QB2,15/01/2026,Pay Bill,ADM-0042,500,750.00,\n"
                          "QB3,15/01/2026,Pay Bill,ADM-0042,600,1350.00,\n"
                          "QB4,15/01/2026,Pay Bill,ADM-0042,1,500.00,,\n")
        << QStringList{"QB2|2026-01-15|500.00|MATCHED|ADM-0042", "QB3|2026-01-15|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 4: the amount seems cut at its thousands comma ('1' then '500.00'); write it in "
                       "quotes or without the comma; the line was not read."}
        << QStringList();
    // A charge of 15.00 under a payment's receipt held the 1,500.00 payment
    // back as "undone by QP5": right to hold, with the true reason.
    QTest::newRow("a charge under a payment's receipt")
        << QStringLiteral("QP5,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00\n"
                          "QP5,15/01/2026,Charge,SAFARICOM,ADM-0042,-15.00\n")
        << QStringList{"QP5|2026-01-15|1500.00|REVERSED|ADM-0042|QP5 on line 2 takes 15.00 out under its "
                       "receipt, not its amount of 1500.00",
               "QP5|2026-01-15|-15.00|NOT_A_PAYMENT||its amount '-15.00' is money out; it stands under the "
               "receipt of QP5 of this statement"}
        << QStringList{"Line 2: it takes 15.00 out under the receipt of the payment QP5 (1500.00), not its "
                       "whole amount: the payment was held back; post it by hand if it stands."}
        << QStringList();
    // A date heading off the list posted its payments on the day of import.
    QTest::newRow("a bank's Tran Date is the date")
        << QStringLiteral("Tran Date,Reference,Description,A/C No.,Credit\n"
                          "15/01/2026,QN1,School fees,ADM-0042,1500.00\n")
        << QStringList{"QN1|2026-01-15|1500.00|MATCHED|ADM-0042"} << QStringList() << QStringList();
    // Every payment needs a date, so a header without one yields no rows at all. Compare an
    // unknown heading beside a complete set of fields: there the rows are kept for the user to
    // see, marked NOT_A_PAYMENT.
    QTest::newRow("a date heading the reader does not know refuses the lines")
        << QStringLiteral("Fecha,Reference,A/C No.,Credit\n15/01/2026,QN2,ADM-0042,1500.00\n")
        << QStringList()
        << QStringList{"Line 1: the header names no date column (its headings: \u201CFecha\u201D, "
                       "\u201CReference\u201D, \u201CA/C No.\u201D, \u201CCredit\u201D), and a payment is "
                       "never "
                       "posted on a guessed day; the lines under it were not read."}
        << QStringList();
    // A blank cell costs just its own line; the date column exists, and QN4 beneath it is read as
    // usual.
    QTest::newRow("a payment with a blank date")
        << QStringLiteral("Receipt No.,Completion Time,Details,A/C No.,Paid In\n"
                          "QN3,,Pay Bill,ADM-0042,500\n"
                          "QN4,15/01/2026,Pay Bill,ADM-0042,600\n")
        << QStringList{"QN4|2026-01-15|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: its date is blank, and a payment is never posted on a guessed day; the line "
                       "was not read."}
        << QStringList();
    // An empty result could be mistaken for a statement that was read and held nothing new, so the
    // reader says that there were no lines.
    QTest::newRow("a header and nothing under it")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,A/C No.,Paid In\r\n")
        << QStringList()
        << QStringList{"Line 1: the statement has its header and no lines under it; nothing was read."}
        << QStringList();
}

// Lines a statement marks as failed, cancelled, reversed or refunded were
// credited as payments (an organisation statement posted 4,200.00 where
// nothing was owed; a Transaction Type column credited 3,800.00 where
// 1,500.00 was right); a statement with thousands commas not in quotes
// credited the part after the comma; a NUL or a damaged byte went into a
// receipt; CR/DR amounts, C2B exports and files without an account column
// were read wrong or without a word. A line now credits a learner only when
// every column that can say otherwise says it is a completed payment in.
void TestMpesa::statementLinesThatAreNoPayment_data()
{
    // The body of this slot is the one written for the earlier table and fetches its columns by
    // name. The four columns must keep the same names and types here, or QFETCH stops the test.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // receipt|date|amount|status|learner[|reason]
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("posted"); // receipts the ledger holds for ADM-0042 before
    QTest::newRow("organisation statement: failed, cancelled and a linked reversal")
        << QStringLiteral(
               "Receipt No.,Completion Time,Initiation Time,Details,Transaction Status,Paid In,Withdrawn,"
               "Balance,Balance Confirmed,Reason Type,Other Party Info,Linked Transaction ID,A/C No.\n"
               "QS1,15/01/2026 10:20:30,15/01/2026 10:20:29,Pay Bill Online,Completed,\"1,500.00\",,"
               "\"100,000.00\",true,Pay Bill,254712345678 - JOHN DOE,,ADM-0042\n"
               "QS2,15/01/2026 11:00:00,15/01/2026 10:59:59,Pay Bill Online,Failed,\"2,000.00\",,"
               "\"100,000.00\",true,Pay Bill,254712345678 - JOHN DOE,,ADM-0042\n"
               "QS3,15/01/2026 12:00:00,15/01/2026 11:59:59,Pay Bill Online,Cancelled,700.00,,"
               "\"100,000.00\",true,Pay Bill,254712345678 - JOHN DOE,,ADM-0500\n"
               "QS4,16/01/2026 09:00:00,16/01/2026 08:59:59,Pay Bill Reversal,Completed,,\"1,500.00\","
               "\"98,500.00\",true,Reversal,254712345678 - JOHN DOE,QS1,ADM-0042\n")
        << QStringList{"QS1|2026-01-15|1500.00|REVERSED|ADM-0042|undone by QS4 on line 5",
               "QS2|2026-01-15|2000.00|NOT_A_PAYMENT||its status is 'Failed', not Completed",
               "QS3|2026-01-15|700.00|NOT_A_PAYMENT||its status is 'Cancelled', not Completed",
               "QS4|2026-01-16|0.00|NOT_A_PAYMENT||its reason type says 'Reversal'; it undoes QS1 of this "
               "statement"}
        << QStringList() << QStringList();
    // Today is 2026-03-14: a line of tomorrow passes (a provider a time zone
    // ahead), one of 2099 or 2038 is a misread date and is never credited.
    QTest::newRow("lines dated in the future")
        << QStringLiteral("QF1,15/03/2026,Pay Bill,JOHN,ADM-0042,1500\n"
                          "QF2,31/12/2099,Pay Bill,JOHN,ADM-0042,700\n"
                          "QF3,19/01/2038,Pay Bill,JOHN,ADM-0042,900\n")
        << QStringList{"QF1|2026-03-15|1500.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: it is dated 2099-12-31, after today (2026-03-14): a payment dated in the future "
                       "is not credited; the line was not read.",
               "Line 3: it is dated 2038-01-19, after today (2026-03-14): a payment dated in the future is not "
               "credited; the line was not read."}
        << QStringList();
    // QT2 names no receipt, so the reader goes by the amount: the 1500 taken out equals QT1, which
    // is held back. QT3 has another amount and is credited. As this is a guess, the reason says
    // "may undo", and a note asks the user to post the payment by hand if it stands.
    QTest::newRow("a payment followed by its negative reversal")
        << QStringLiteral("QT1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n"
                          "QT2,16/01/2026,Reversal,JOHN,ADM-0042,-1500\n"
                          "QT3,16/01/2026,Pay Bill,JOHN,ADM-0042,700\n")
        << QStringList{"QT1|2026-01-15|1500.00|REVERSED|ADM-0042|undone by QT2 on line 2",
               "QT2|2026-01-16|-1500.00|NOT_A_PAYMENT||its details say 'Reversal'; it may undo QT1",
               "QT3|2026-01-16|700.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: a reversal of 1500.00 names no receipt; the payment(s) of this statement it "
                       "may undo were held back (QT1): post by hand any it does not undo."}
        << QStringList();
    // Nothing in the details speaks of a reversal. The receipt is the same and -1500 cancels the
    // whole 1500, which is enough to tie the lines together. No note is needed, unlike for a
    // charge that takes out a part of the amount.
    QTest::newRow("a reversal carrying its payment's own receipt")
        << QStringLiteral("QW1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n"
                          "QW1,16/01/2026,Pay Bill,JOHN,ADM-0042,-1500\n")
        << QStringList{"QW1|2026-01-15|1500.00|REVERSED|ADM-0042|undone by QW1 on line 2",
               "QW1|2026-01-16|-1500.00|NOT_A_PAYMENT||its amount '-1500' is money out; it undoes QW1 of "
               "this "
               "statement"}
        << QStringList() << QStringList();
    // The reversal stands above its payment, so links can be resolved only after the whole text
    // has been read. The reference " qv 1 " must meet QV1 regardless of case and blanks, and
    // blanks after COMPLETED do not spoil the status.
    QTest::newRow("a reversal before its payment, naming it in another case with spaces")
        << QStringLiteral(
               "Receipt No.,Completion Time,Details,Transaction Status,Paid In,Withdrawn,Reason Type,"
               "Other Party Info,Linked Transaction ID,A/C No.\n"
               "QV4,16/01/2026 09:00:00,Pay Bill Reversal,Completed ,,1500.00,Reversal,JOHN DOE, qv 1 ,"
               "ADM-0042\n"
               "QV1,15/01/2026 10:20:30,Pay Bill Online,COMPLETED  ,1500.00,,Pay Bill,JOHN DOE,,ADM-0042\n")
        << QStringList{"QV4|2026-01-16|0.00|NOT_A_PAYMENT||its reason type says 'Reversal'; it undoes QV1 of "
                       "this statement",
               "QV1|2026-01-15|1500.00|REVERSED|ADM-0042|undone by QV4 on line 2"}
        << QStringList() << QStringList();
    // Kiswahili statements write "Imekamilika" (completed); a status in a
    // language the reader does not know is still no completed payment.
    QTest::newRow("a status in Kiswahili, and one in a language the reader does not know")
        << QStringLiteral("Receipt No.,Completion Time,Details,Transaction Status,Paid In,A/C No.\n"
                          "QL1,15/01/2026,Pay Bill Online,Imekamilika,1500.00,ADM-0042\n"
                          "QL2,15/01/2026,Pay Bill Online,Termin\u00e9,1500.00,ADM-0042\n")
        << QStringList{"QL1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QL2|2026-01-15|1500.00|NOT_A_PAYMENT||its status is 'Termin\u00e9', not Completed"}
        << QStringList() << QStringList();
    // A bank's export has Debit and Credit columns and no linked-receipt
    // column: the reversal names the payment in its description.
    QTest::newRow("a bank reversal naming its payment in the description")
        << QStringLiteral("Date,Reference,Description,Debit,Credit,Balance\n"
                          "15/01/2026,QB1,School fees ADM-0042,,1500.00,101500.00\n"
                          "16/01/2026,QB9,Reversal of qb1.,1500.00,,100000.00\n"
                          "16/01/2026,QB2,School fees ADM-0042,,700.00,100700.00\n")
        << QStringList{"QB1|2026-01-15|1500.00|REVERSED||undone by QB9 on line 3",
               "QB9|2026-01-16|0.00|NOT_A_PAYMENT||its details say 'Reversal of qb1.'; it undoes QB1 of this "
               "statement",
               "QB2|2026-01-16|700.00|UNMATCHED|"}
        << QStringList{"Line 1: the statement has no account and no payer column, so no line can be matched "
                       "to a learner; match its payments by hand."}
        << QStringList();
    QTest::newRow("an amount column with CR and DR markers")
        << QStringLiteral("Date,Reference,Description,Amount,Balance\n"
                          "15/01/2026,QM1,School fees,1500.00 CR,101500.00\n"
                          "16/01/2026,QM2,Ledger fee,30.00 DR,101470.00\n")
        << QStringList{"QM1|2026-01-15|1500.00|UNMATCHED|",
               "QM2|2026-01-16|30.00|NOT_A_PAYMENT||its amount '30.00 DR' is marked DR (money out)"}
        << QStringList{"Line 1: the statement has no account and no payer column, so no line can be matched "
                       "to a learner; match its payments by hand."}
        << QStringList();
    // The amounts are positive and sit in the same column as real payments, so the type cell alone
    // shows that QU2 and QU3 are not credits. Their 1300.00 and 1000.00 equal no payment of the
    // statement, and the notes send the user to the ledger.
    QTest::newRow("a Transaction Type column marking reversal and refund")
        << QStringLiteral(
               "Receipt No.,Completion Time,Transaction Type,Details,Other Party Info,A/C No.,Amount\n"
               "QU1,15/01/2026 10:00,Pay Bill,Pay Bill Online,JOHN,ADM-0042,\"1,500.00\"\n"
               "QU2,15/01/2026 11:00,Reversal,Pay Bill Online,JOHN,ADM-0500,\"1,300.00\"\n"
               "QU3,15/01/2026 12:00,Refund (B2C),Business Payment,JOHN,ADM-0501,\"1,000.00\"\n")
        << QStringList{"QU1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QU2|2026-01-15|1300.00|NOT_A_PAYMENT||its type says 'Reversal'",
               "QU3|2026-01-15|1000.00|NOT_A_PAYMENT||its type says 'Refund (B2C)'"}
        << QStringList{"Line 3: a reversal of 1300.00 names no receipt this statement holds; look in the "
                       "ledger "
                       "for the payment it undoes.",
               "Line 4: a reversal of 1000.00 names no receipt this statement holds; look in the ledger for "
               "the payment it undoes."}
        << QStringList();
    // The check asks whether the status is a known word for completed, not whether it is a known
    // word for failure; Pending and a blank cell therefore hold the line. Capitals and a closing
    // question mark make no difference, and Success counts as completed.
    QTest::newRow("status words the reader does not know fail closed")
        << QStringLiteral("Receipt No.,Completion Time,Status,Other Party Info,Account No.,Paid In\n"
                          "QV1,15/01/2026,Pending,JOHN,ADM-0042,100\n"
                          "QV2,15/01/2026,,JOHN,ADM-0042,200\n"
                          "QV3,15/01/2026,completed,JOHN,ADM-0042,300\n"
                          "QV4,15/01/2026,Success,JOHN,ADM-0042,400\n"
                          "QV5,15/01/2026,Completed?,JOHN,ADM-0042,500\n")
        << QStringList{"QV1|2026-01-15|100.00|NOT_A_PAYMENT||its status is 'Pending', not Completed",
               "QV2|2026-01-15|200.00|NOT_A_PAYMENT||its status is blank, not Completed",
               "QV3|2026-01-15|300.00|MATCHED|ADM-0042", "QV4|2026-01-15|400.00|MATCHED|ADM-0042",
               "QV5|2026-01-15|500.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // The body first records QX1 for Amani with 1500 on 2026-01-10, the date the reason quotes. A
    // reversal of a payment already in the ledger gets a status of its own, REVERSES_POSTED, and
    // the learner of that payment. Reading leaves the posting as it is and tells the user to
    // reverse it by hand.
    QTest::newRow("a reversal naming a receipt the ledger holds")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Paid In,Withdrawn,"
                          "Linked Transaction ID,A/C No.\n"
                          "QX9,16/01/2026,Pay Bill Reversal,JOHN,,\"1,500.00\",QX1,ADM-0042\n")
        << QStringList{"QX9|2026-01-16|0.00|REVERSES_POSTED|ADM-0042|it undoes QX1, already posted to Amani "
                       "Wanjiru Otieno (ADM-0042) on 2026-01-10: that posting stays until it is reversed by "
                       "hand"}
        << QStringList{"Line 2: it undoes QX1, already posted to Amani Wanjiru Otieno (ADM-0042) on "
                       "2026-01-10; "
                       "that posting stays until you reverse it by hand."}
        << QStringList{"QX1"};
    // Found as the posting finds a code recorded: at the reference's key,
    // however the desk spelt it.
    QTest::newRow("a reversal naming a receipt the desk keyed in its own spelling")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Paid In,Withdrawn,"
                          "Linked Transaction ID,A/C No.\n"
                          "QX9,16/01/2026,Pay Bill Reversal,JOHN,,\"1,500.00\",QX1,ADM-0042\n")
        << QStringList{"QX9|2026-01-16|0.00|REVERSES_POSTED|ADM-0042|it undoes QX1, already posted to Amani "
                       "Wanjiru Otieno (ADM-0042) on 2026-01-10: that posting stays until it is reversed by "
                       "hand"}
        << QStringList{"Line 2: it undoes QX1, already posted to Amani Wanjiru Otieno (ADM-0042) on "
                       "2026-01-10; that posting stays until you reverse it by hand."}
        << QStringList{"M-Pesa ref: qx-1"};
    QTest::newRow("a reversal naming a receipt nobody holds")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Paid In,Withdrawn,"
                          "Linked Transaction ID,A/C No.\n"
                          "QY1,15/01/2026,Pay Bill Online,JOHN,\"1,500.00\",,,ADM-0042\n"
                          "QY9,16/01/2026,Pay Bill Reversal,JOHN,,\"1,500.00\",QZZ,ADM-0042\n")
        // It names a receipt nobody holds, but it takes the payment's
        // amount out under the payment's account: the payment is held back
        // with both lines named, whatever the reversal names.
        << QStringList{"QY1|2026-01-15|1500.00|REVERSED|ADM-0042|line 3 takes the same 1500.00 out under "
                       "ADM0042",
               "QY9|2026-01-16|0.00|NOT_A_PAYMENT||its details say 'Pay Bill Reversal'; it names QZZ, which "
               "neither this statement nor the ledger holds"}
        << QStringList{"Line 3: a reversal names QZZ, which neither this statement nor the ledger holds; "
                       "nothing "
                       "was held back.",
               "Line 2: its credit of 1500.00 is taken out again by line 3 (the same amount under ADM0042): "
               "the credit was held back."}
        << QStringList();
    // REFUNDO, CANCELLARA and FAILLA merely contain the words that mark a line as undone; the
    // search has to go by whole words, or a payer's name could block the payment. The linked
    // charge has its own receipt and takes out 30.00, not 1500.00, so QF1 stays credited.
    QTest::newRow("no false alarm: words within words, a charge linked to its payment")
        << QStringLiteral(
               "Receipt No.,Completion Time,Details,Other Party Info,Paid In,Withdrawn,"
               "Linked Transaction ID,A/C No.\n"
               "QF1,15/01/2026,Pay Bill from FAITH REFUNDO,CANCELLARA FAILLA,\"1,500.00\",,,ADM-0042\n"
               "QF2,15/01/2026,Pay Bill Charge,SAFARICOM,,30.00,QF1,\n")
        << QStringList{"QF1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QF2|2026-01-15|0.00|NOT_A_PAYMENT||nothing paid in"}
        << QStringList() << QStringList();
    // The split gives QH1 exactly six cells, the usual width. Read by position, '1' would become
    // the account and 500.00 the amount of a line that looks complete. QH3, with five cells and
    // its amount in one piece, shows that the short form itself is still accepted.
    QTest::newRow("headerless five fields with unquoted thousands commas")
        << QStringLiteral("QH1,2026-01-15 10:20:30,Pay Bill,AMANI OTIENO,1,500.00\n"
                          "QH2,2026-01-15 10:21:30,Pay Bill,AMANI OTIENO,2,500.00\n"
                          "QH3,2026-01-15 10:22:30,Pay Bill,AMANI OTIENO,700.00\n")
        << QStringList{"QH3|2026-01-15|700.00|MATCHED|ADM-0042"}
        << QStringList{"Line 1: the amount seems cut at its thousands comma ('1' then '500.00'); write it in "
                       "quotes or without the comma; the line was not read.",
               "Line 2: the amount seems cut at its thousands comma ('2' then '500.00'); write it in quotes "
               "or "
               "without the comma; the line was not read."}
        << QStringList();
    // QH4 has seven cells and the last is empty, which elsewhere passes as a closing comma. The
    // pair '1' and '500.00' gives it away; otherwise 1 would be read as Paid In and 500.00 as the
    // account.
    QTest::newRow("a cut amount under a header with an empty last column")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Paid In,A/C No.\n"
                          "QH4,15/01/2026,Pay Bill,AMANI OTIENO,1,500.00,\n"
                          "QH5,15/01/2026,Pay Bill,AMANI OTIENO,\"1,500.00\",ADM-0042\n"
                          "QH6,15/01/2026,Pay Bill,AMANI OTIENO,500,ADM-0042\n")
        << QStringList{"QH5|2026-01-15|1500.00|MATCHED|ADM-0042", "QH6|2026-01-15|500.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: the amount seems cut at its thousands comma ('1' then '500.00'); write it in "
                       "quotes or without the comma; the line was not read."}
        << QStringList();
    QTest::newRow("a NUL and a damaged byte in a receipt")
        << QStringLiteral("QN1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n")
                .replace(QStringLiteral("N1"), QStringLiteral("N") + QChar(0) + QStringLiteral("1"))
            + QStringLiteral("Q\uFFFDF1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n"
                             "QG1,15/01/2026,Pay\u0007Bill,JOHN,ADM-0042,1500\n"
                             "QG2,15/01/2026,Pay Bill,JOHN,ADM-0042,900\n")
        << QStringList{"QG2|2026-01-15|900.00|MATCHED|ADM-0042"}
        << QStringList{"Line 1: column 1 holds a NUL or another control character, which typed text never "
                       "holds: the file is in another encoding than it was read in (save it as CSV UTF-8 and "
                       "read it again); the line was not read.",
               "Line 2: column 1 holds a NUL or another control character, which typed text never holds: the "
               "file is in another encoding than it was read in (save it as CSV UTF-8 and read it again); "
               "the "
               "line was not read.",
               "Line 3: column 3 holds a NUL or another control character, which typed text never holds: the "
               "file is in another encoding than it was read in (save it as CSV UTF-8 and read it again); "
               "the "
               "line was not read."}
        << QStringList();
    // The marker may follow in capitals or small letters and with a full stop, and it can stand
    // beside a currency word: KES 700 Cr. reads as 700.00 paid in.
    QTest::newRow("CR and DR after the amount")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Amount\n"
                          "QZ1,15/01/2026,Deposit,JOHN,ADM-0042,\"1,500.00 CR\"\n"
                          "QZ2,15/01/2026,Cheque,JOHN,ADM-0042,\"1,500.00 Dr\"\n"
                          "QZ3,15/01/2026,Deposit,JOHN,ADM-0042,KES 700 Cr.\n")
        // The DR line takes the credit's 1,500.00 out again under the same
        // learner's account: the credit is held (a learner's number on
        // every line is still the payer's, not the statement's own).
        << QStringList{"QZ1|2026-01-15|1500.00|REVERSED|ADM-0042|line 3 takes the same 1500.00 out under "
                       "ADM0042",
               "QZ2|2026-01-15|1500.00|NOT_A_PAYMENT||its amount '1,500.00 Dr' is marked DR (money out)",
               "QZ3|2026-01-15|700.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: its credit of 1500.00 is taken out again by line 3 (the same amount under "
                       "ADM0042): the credit was held back."}
        << QStringList();
    // Without a reference column the receipt is an empty string, which is why the expected lines
    // begin with a bar. The rows are still returned, as the amount and the date are known.
    QTest::newRow("a bank statement with no column to match a learner by")
        << QStringLiteral("Date,Description,Debit,Credit,Balance\n"
                          "15/01/2026,School fees,,1500.00,101500.00\n"
                          "16/01/2026,Bank charge,30.00,,101470.00\n")
        << QStringList{"|2026-01-15|1500.00|UNMATCHED|", "|2026-01-16|0.00|NOT_A_PAYMENT||nothing paid in"}
        << QStringList{"Line 1: the statement has no account and no payer column, so no line can be matched "
                       "to "
                       "a learner; match its payments by hand."}
        << QStringList();
    // The time is given as fourteen digits without separators: 20260115102030 is 2026-01-15,
    // 10:20:30. The payer's name is spread over three columns, and in the second line, which has
    // no account, it is what finds ADM-0042 in spite of the shortened middle name.
    QTest::newRow("a C2B export") << QStringLiteral(
        "TransactionType,TransID,TransTime,TransAmount,BusinessShortCode,BillRefNumber,"
        "InvoiceNumber,OrgAccountBalance,ThirdPartyTransID,MSISDN,FirstName,MiddleName,LastName\n"
        "Pay Bill,QC2B1,20260115102030,1500.00,600100,ADM-0042,,101500.00,,254712345678,JOHN,,DOE\n"
        "Pay Bill,QC2B2,20260116080000,700.00,600100,,,102200.00,,254712345678,AMANI,W,OTIENO\n")
                                  << QStringList{"QC2B1|2026-01-15|1500.00|MATCHED|ADM-0042",
                                         "QC2B2|2026-01-16|700.00|MATCHED|ADM-0042"}
                                  << QStringList() << QStringList();
    // The amount comes from Paid In, 500, and not from Amount, 9999, because the first names the
    // field more closely. The two columns left over are treated differently: Amount is merely
    // reported, while the unknown one holds the line. Its cell fits a learner's name but must not
    // serve as the payer.
    QTest::newRow("headings the reader does not know hold every line")
        << QStringLiteral("Receipt No.,Completion Time,Details,Name of Previous School,Account No.,Paid In,"
                          "Amount\n"
                          "QK1,15/01/2026,Pay Bill,AMANI OTIENO,,500,9999\n")
        << QStringList{"QK1|2026-01-15|500.00|NOT_A_PAYMENT||its column \u201CName of Previous School\u201D, which the "
               "reader does not know, says 'AMANI OTIENO'"}
        << QStringList{"Line 1: the column(s) \u201CName of Previous School\u201D are not ones the reader knows, and "
               "such a column may say that a line is no payment in (a status, a type, a currency, a code): "
               "every line under the header was held back, not credited. Take the column(s) out of the "
               "statement, or give them a heading the reader knows, and read it again.",
               "Line 1: the column(s) \u201CAmount\u201D were not read: no field of a payment is known by that "
               "heading, or another column names the field more closely."} << QStringList();
    // Receipt No. and Transaction ID are equally close names for the receipt, so neither wins as
    // Posting Date does over Value Date. Choosing one would put the payment under a receipt that a
    // later statement might write differently.
    QTest::newRow("two columns naming one field")
        << QStringLiteral("Receipt No.,Transaction ID,Completion Time,Details,Account No.,Paid In\n"
                          "QK2,QK3,15/01/2026,Pay Bill,ADM-0042,500\n")
        << QStringList()
        << QStringList{"Line 1: the headings \u201CReceipt No.\u201D and \u201CTransaction ID\u201D name one "
                       "field "
                       "twice, and the statement does not say which to read; the lines under it were not "
                       "read."}
        << QStringList();

    // Columns that said a line failed, was cancelled or took money out were
    // not asked: a Transaction State of Failed, a ResultCode of 1032, a
    // Kiswahili "Hali" of Imeshindikana, a Debit type and a DR indicator
    // were all credited.
    QTest::newRow("a Transaction State beside a Status: both are asked")
        << QStringLiteral("Receipt No.,Completion Time,Status,Transaction State,A/C No.,Paid In\n"
                          "QS1,15/01/2026,Completed,Completed,ADM-0042,1500.00\n"
                          "QS2,15/01/2026,Completed,Failed,ADM-0042,2000.00\n")
        << QStringList{"QS1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QS2|2026-01-15|2000.00|NOT_A_PAYMENT||its status is 'Failed', not Completed"}
        << QStringList() << QStringList();
    // The code and its description are both asked, and each can hold the line alone: QR4 has code
    // 0 but a text that reports a timeout. A blank code counts as not 0, so QR3 is held as well.
    QTest::newRow("an M-Pesa export with ResultCode and ResultDesc")
        << QStringLiteral("TransID,TransTime,TransAmount,BillRefNumber,ResultCode,ResultDesc\n"
                          "QR1,20260115102030,1500.00,ADM-0042,0,The service request is processed "
                          "successfully.\n"
                          "QR2,20260115103000,2000.00,ADM-0042,1032,Request cancelled by user\n"
                          "QR3,20260115104000,700.00,ADM-0042,,\n"
                          "QR4,20260115105000,800.00,ADM-0042,0,DS timeout user cannot be reached\n")
        << QStringList{"QR1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QR2|2026-01-15|2000.00|NOT_A_PAYMENT||its result code is '1032', not 0",
               "QR3|2026-01-15|700.00|NOT_A_PAYMENT||its result code is blank, not 0",
               "QR4|2026-01-15|800.00|NOT_A_PAYMENT||its result says 'DS timeout user cannot be reached'"}
        << QStringList() << QStringList();
    // The status stands in the last column, after the amount. It is found by its heading, so its
    // place does not weaken the check.
    QTest::newRow("a Kiswahili Hali column is the status")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,A/C No.,Paid In,Hali\n"
                          "QH1,15/01/2026 10:00,Pay Bill Online,JOHN,ADM-0042,1500.00,Imekamilika\n"
                          "QH2,15/01/2026 11:00,Pay Bill Online,JOHN,ADM-0042,2000.00,Imeshindikana\n")
        << QStringList{"QH1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QH2|2026-01-15|2000.00|NOT_A_PAYMENT||its status is 'Imeshindikana', not Completed"}
        << QStringList() << QStringList();
    // Even the line with 0 is held. Under the heading ResultCode a 0 means success, but under a
    // heading the reader cannot place, a cell has no agreed meaning. The reason on each row quotes
    // its own cell, while the note names the column once.
    QTest::newRow("a result code under a heading the reader does not know holds every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,RC\n"
                          "QC1,15/01/2026,ADM-0042,1500.00,0\n"
                          "QC2,15/01/2026,ADM-0042,2000.00,1032\n"
                          "QC3,15/01/2026,ADM-0042,700.00,\n")
        << QStringList{"QC1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CRC\u201D, which the reader does not "
               "know, says '0'",
               "QC2|2026-01-15|2000.00|NOT_A_PAYMENT||its column \u201CRC\u201D, which the reader does not "
               "know, says '1032'",
               "QC3|2026-01-15|700.00|NOT_A_PAYMENT||its column \u201CRC\u201D, which the reader does not "
               "know, is blank"}
        << QStringList{"Line 1: the column(s) \u201CRC\u201D are not ones the reader knows, and such a column may say "
               "that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again."} << QStringList();
    // Amount says nothing about the direction here, so the Dr/Cr column has to. A blank cell is
    // not taken for money in: QD3 is held although its details read like a payment.
    QTest::newRow("a bank export with a Dr/Cr column")
        << QStringLiteral("Tran Date,Reference,Description,A/C No.,Amount,Dr/Cr\n"
                          "15/01/2026,QD1,School fees,ADM-0042,1500.00,CR\n"
                          "15/01/2026,QD2,Cheque,ADM-0042,4200.00,DR\n"
                          "16/01/2026,QD3,School fees,ADM-0042,700.00,\n")
        << QStringList{"QD1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QD2|2026-01-15|4200.00|NOT_A_PAYMENT||its \u201CDr/Cr\u201D column says 'DR' (money out)",
               "QD3|2026-01-16|700.00|NOT_A_PAYMENT||its \u201CDr/Cr\u201D column is blank, not CR (money "
               "in)"}
        << QStringList() << QStringList();
    // The cells say C and D, which look like sides, but the heading decides and not the shape of
    // the cells. Both lines are held, the credit as well as the debit.
    QTest::newRow("a column of sides under a heading the reader does not know holds every line")
        << QStringLiteral("Date,Reference,Narration,A/C No.,Amount,Entry\n"
                          "15/01/2026,QE1,School fees,ADM-0042,1500.00,C\n"
                          "15/01/2026,QE2,Cash withdrawal,ADM-0042,4200.00,D\n")
        << QStringList{"QE1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CEntry\u201D, which the reader does not "
               "know, says 'C'",
               "QE2|2026-01-15|4200.00|NOT_A_PAYMENT||its column \u201CEntry\u201D, which the reader does not "
               "know, says 'D'"}
        << QStringList{"Line 1: the column(s) \u201CEntry\u201D are not ones the reader knows, and such a column may "
               "say that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again."} << QStringList();
    // Each of these types holds its line as money out, yet no note appears. A withdrawal undoes no
    // earlier payment, unlike a type of Reversal, which leaves the user something to look up.
    QTest::newRow("a Transaction Type of money out")
        << QStringLiteral("Receipt No.,Completion Time,Transaction Type,Details,A/C No.,Amount\n"
                          "QT1,15/01/2026,Deposit,Fees,ADM-0042,1500.00\n"
                          "QT2,15/01/2026,Withdrawal,Fees,ADM-0042,2000.00\n"
                          "QT3,15/01/2026,Debit,Fees,ADM-0042,700.00\n"
                          "QT4,15/01/2026,DR,Fees,ADM-0042,500.00\n"
                          "QT5,15/01/2026,Cash Out,Fees,ADM-0042,300.00\n")
        << QStringList{"QT1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QT2|2026-01-15|2000.00|NOT_A_PAYMENT||its type says 'Withdrawal' (money out)",
               "QT3|2026-01-15|700.00|NOT_A_PAYMENT||its type says 'Debit' (money out)",
               "QT4|2026-01-15|500.00|NOT_A_PAYMENT||its type says 'DR' (money out)",
               "QT5|2026-01-15|300.00|NOT_A_PAYMENT||its type says 'Cash Out' (money out)"}
        << QStringList() << QStringList();
    // A column off the list was judged by the shape of its cells, and a
    // status or code in words the shapes did not foresee was credited: such
    // a column now holds every line under its header, whatever it says.
    QTest::newRow("narratives, titles, references and charges off the list hold every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Payer Note,Cust Ref,Title,Levy\n"
                          "QF1,15/01/2026,ADM-0042,1500.00,Fees for FAITH FAILLA via Dr KAMAU,FAIL2026,Dr,"
                          "0.00\n"
                          "QF2,15/01/2026,ADM-0500,700.00,Balance pending from Term 2 - debit card,D-77,Mr,"
                          "15.00\n"
                          "QF3,15/01/2026,ADM-0501,800.00,,,Mrs,\n")
        << QStringList{"QF1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CPayer Note\u201D, which the reader does "
               "not know, says 'Fees for FAITH FAILLA via Dr KAMAU'",
               "QF2|2026-01-15|700.00|NOT_A_PAYMENT||its column \u201CPayer Note\u201D, which the reader does "
               "not know, says 'Balance pending from Term 2 - debit card'",
               "QF3|2026-01-15|800.00|NOT_A_PAYMENT||its column \u201CPayer Note\u201D, which the reader does "
               "not know, is blank"}
        << QStringList{"Line 1: the column(s) \u201CPayer Note\u201D, \u201CCust Ref\u201D, \u201CTitle\u201D, "
               "\u201CLevy\u201D are not ones the reader knows, and such a column may say that a line is no "
               "payment in (a status, a type, a currency, a code): every line under the header was held back, "
               "not credited. Take the column(s) out of the statement, or give them a heading the reader "
               "knows, and read it again."} << QStringList();
    // A narrative off the list holds every line, and the note names it once.
    QTest::newRow("a narrative off the list holds every line, whatever it says")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Memo\n"
                          "QM1,15/01/2026,ADM-0042,1500.00,Term 1 fees\n"
                          "QM2,15/01/2026,ADM-0042,2000.00,Payment failed - retry\n")
        << QStringList{"QM1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Term 1 fees'",
               "QM2|2026-01-15|2000.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Payment failed - retry'"}
        << QStringList{"Line 1: the column(s) \u201CMemo\u201D are not ones the reader knows, and such a column may "
               "say that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again."} << QStringList();
    // A flag, a side in Kiswahili (Kuweka, Kutoa) or a reference off the
    // list: every line is held, the first column off the list named.
    QTest::newRow("a Reversed flag, Kiswahili sides and a heading merely holding a word hold every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Reversed,Aina,Reversal Ref\n"
                          "QY1,15/01/2026,ADM-0042,1500.00,No,Kuweka,RV-2\n"
                          "QY2,15/01/2026,ADM-0042,2000.00,Yes,Kuweka,\n"
                          "QY3,15/01/2026,ADM-0042,700.00,N,Kutoa,\n")
        << QStringList{"QY1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CReversed\u201D, which the reader does "
               "not know, says 'No'",
               "QY2|2026-01-15|2000.00|NOT_A_PAYMENT||its column \u201CReversed\u201D, which the reader does "
               "not know, says 'Yes'",
               "QY3|2026-01-15|700.00|NOT_A_PAYMENT||its column \u201CReversed\u201D, which the reader does "
               "not know, says 'N'"}
        << QStringList{"Line 1: the column(s) \u201CReversed\u201D, \u201CAina\u201D, \u201CReversal Ref\u201D are not "
               "ones the reader knows, and such a column may say that a line is no payment in (a status, a "
               "type, a currency, a code): every line under the header was held back, not credited. Take the "
               "column(s) out of the statement, or give them a heading the reader knows, and read it again."} << QStringList();
    // Four rows carry four reasons but share one note, so a long statement with one odd column
    // does not bury the user in repeated messages.
    QTest::newRow("a column off the list holding many lines is named once")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Memo\n"
                          "QG1,15/01/2026,ADM-0042,100,Failed at till 1\n"
                          "QG2,15/01/2026,ADM-0042,200,Failed at till 2\n"
                          "QG3,15/01/2026,ADM-0042,300,Failed at till 3\n"
                          "QG4,15/01/2026,ADM-0042,400,Failed at till 4\n")
        << QStringList{"QG1|2026-01-15|100.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Failed at till 1'",
               "QG2|2026-01-15|200.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Failed at till 2'",
               "QG3|2026-01-15|300.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Failed at till 3'",
               "QG4|2026-01-15|400.00|NOT_A_PAYMENT||its column \u201CMemo\u201D, which the reader does not "
               "know, says 'Failed at till 4'"}
        << QStringList{"Line 1: the column(s) \u201CMemo\u201D are not ones the reader knows, and such a column may "
               "say that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again."} << QStringList();
    // Ordinary bank and spreadsheet columns were taken for verdicts: a Ledger
    // Balance or a Transaction Charge of whole numbers with a 0 read as a
    // result code, a Cheque No of "-" placeholders as money out, and a blank
    // Error Code or Error Message as a failure; every payment was held.
    QTest::newRow("amounts, dash placeholders and blank error columns hold nothing")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Withdrawn,Ledger Balance,"
                          "Transaction Charge,Cheque No,Error Code,Error Message\n"
                          "QV1,15/01/2026,ADM-0042,1500,,1500,0,-,,\n"
                          "QV2,15/01/2026,,,1500,0,0,-,,\n"
                          "QV3,16/01/2026,ADM-0500,2000,,2000,33,-,,\n"
                          "QV4,16/01/2026,ADM-0500,700,,2700,0,-,1,Insufficient funds\n")
        << QStringList{"QV1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QV2|2026-01-15|0.00|NOT_A_PAYMENT||nothing paid in",
               "QV3|2026-01-16|2000.00|MATCHED|ADM-0500",
               "QV4|2026-01-16|700.00|NOT_A_PAYMENT||its result code is '1', not 0"}
        << QStringList() << QStringList();
    // Outcome, side and result columns off the list ("Outcome", "Dr/Cr Ind",
    // "Result") hold every line; a known Status still says its own word.
    QTest::newRow("outcome and side columns off the list hold every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Amount,Transaction Status,Outcome,Dr/Cr Ind,"
                          "Result\n"
                          "QW1,15/01/2026,ADM-0042,1500.00,Processed,Completed,CR,Success\n"
                          "QW2,15/01/2026,ADM-0042,1600.00,Settled,Processed,CR,\n"
                          "QW3,15/01/2026,ADM-0042,1700.00,SUCCESSFUL,In progress,CR,\n"
                          "QW4,15/01/2026,ADM-0042,4200.00,Success,Completed,DR,\n"
                          "QW5,15/01/2026,ADM-0042,1800.00,Completed,Completed,REV,Insufficient funds\n"
                          "QW6,15/01/2026,ADM-0042,1900.00,Pending,Completed,CR,\n")
        << QStringList{"QW1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Completed'",
               "QW2|2026-01-15|1600.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Processed'",
               "QW3|2026-01-15|1700.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'In progress'",
               "QW4|2026-01-15|4200.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Completed'",
               "QW5|2026-01-15|1800.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Completed'",
               "QW6|2026-01-15|1900.00|NOT_A_PAYMENT||its status is 'Pending', not Completed"}
        << QStringList{"Line 1: the column(s) \u201COutcome\u201D, \u201CDr/Cr Ind\u201D, \u201CResult\u201D are not "
               "ones the reader knows, and such a column may say that a line is no payment in (a status, a "
               "type, a currency, a code): every line under the header was held back, not credited. Take the "
               "column(s) out of the statement, or give them a heading the reader knows, and read it again."} << QStringList();
    // A header whose amount headings the reader does not know was read as a
    // line, and the lines under it by position: the Debit Amt column stood
    // where Paid In stands, and a cheque of 4,200.00 was credited.
    QTest::newRow("a header without a known Paid In is never read by position")
        << QStringLiteral("Ref,Date,Narration,Payer,Account No,Debit Amt,Credit Amt,Balance\n"
                          "BD01,15/01/2026,FEES,JOHN,ADM-0042,,1500.00,1500.00\n"
                          "BD02,16/01/2026,CHQ 0012 TO SUPPLIER,JOHN,ADM-0042,4200.00,,-2700.00\n")
        << QStringList()
        << QStringList{QStringLiteral("Line 1: the header names no Paid In column (its headings: \u201CRef\u201D, "
                                      "\u201CDate\u201D, \u201CNarration\u201D, \u201CPayer\u201D, \u201CAccount "
                                      "No\u201D, \u201CDebit Amt\u201D, \u201CCredit Amt\u201D, "
                                      "\u201CBalance\u201D); the lines under it were not read.")}
        << QStringList();
    // A bank's code for a reversal ("REV") in a type column holds the line
    // as a reversal; an Entry column off the list holds every line.
    QTest::newRow("a line marked REV")
        << QStringLiteral("Receipt No.,Completion Time,Transaction Type,Details,A/C No.,Amount,Entry\n"
                          "QR1,15/01/2026,Deposit,Fees from Rev John Mwangi,ADM-0042,1500.00,CR\n"
                          "QR2,16/01/2026,REV,Fees,ADM-0500,700.00,CR\n"
                          "QR3,16/01/2026,Deposit,Fees,ADM-0501,800.00,REV\n"
                          "QR4,17/01/2026,Deposit,Fees,ADM-0501,900.00,DR\n")
        << QStringList{"QR1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CEntry\u201D, which the reader does not "
               "know, says 'CR'",
               "QR2|2026-01-16|700.00|NOT_A_PAYMENT||its type says 'REV' (a reversal)",
               "QR3|2026-01-16|800.00|NOT_A_PAYMENT||its column \u201CEntry\u201D, which the reader does not "
               "know, says 'REV'",
               "QR4|2026-01-17|900.00|NOT_A_PAYMENT||its column \u201CEntry\u201D, which the reader does not "
               "know, says 'DR'"}
        << QStringList{"Line 1: the column(s) \u201CEntry\u201D are not ones the reader knows, and such a column may "
               "say that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again.",
               "Line 3: a reversal of 700.00 names no receipt this statement holds; look in the ledger for the "
               "payment it undoes."} << QStringList();
    // "Tran ..." headings as banks write them were not known: the header
    // was read as a line and the lines by position.
    QTest::newRow("a bank's Tran headings")
        << QStringLiteral("Tran Date,Tran Ref,Tran Particulars,Tran Amount,Tran Type\n"
                          "15/01/2026,QK1,ADM-0042 school fees,1500.00,Deposit\n"
                          "16/01/2026,QK2,ADM-0042 school fees,900.00,Withdrawal\n")
        << QStringList{"QK1|2026-01-15|1500.00|UNMATCHED|",
               "QK2|2026-01-16|900.00|NOT_A_PAYMENT||its type says 'Withdrawal' (money out)"}
        << QStringList{"Line 1: the statement has no account and no payer column, so no line can be matched "
                       "to a learner; match its payments by hand."}
        << QStringList();
    // Counts and codes off the list ("Retry Count", "Error No"): every line
    // is held.
    QTest::newRow("counts and codes off the list hold every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Retry Count,SMS Sent,Error No\n"
                          "QZ1,15/01/2026,ADM-0042,1500.00,0,1,0\n"
                          "QZ2,15/01/2026,ADM-0500,700.00,1,1,0\n"
                          "QZ3,15/01/2026,ADM-0501,800.00,1,0,1\n")
        << QStringList{"QZ1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201CRetry Count\u201D, which the reader "
               "does not know, says '0'",
               "QZ2|2026-01-15|700.00|NOT_A_PAYMENT||its column \u201CRetry Count\u201D, which the reader does "
               "not know, says '1'",
               "QZ3|2026-01-15|800.00|NOT_A_PAYMENT||its column \u201CRetry Count\u201D, which the reader does "
               "not know, says '1'"}
        << QStringList{"Line 1: the column(s) \u201CRetry Count\u201D, \u201CSMS Sent\u201D, \u201CError No\u201D are "
               "not ones the reader knows, and such a column may say that a line is no payment in (a status, a "
               "type, a currency, a code): every line under the header was held back, not credited. Take the "
               "column(s) out of the statement, or give them a heading the reader knows, and read it again."} << QStringList();
    // "Reversed" in an outcome column off the list holds its line and is no
    // reversal of another: the payment before it is held for its own column.
    QTest::newRow("an outcome off the list holds every line, and undoes none")
        << QStringLiteral("Receipt No.,Completion Time,Other Party Info,A/C No.,Paid In,Outcome\n"
                          "QO1,15/01/2026,JOHN,ADM-0042,1500.00,Completed\n"
                          "QO2,16/01/2026,JOHN,ADM-0042,1500.00,Reversed\n")
        << QStringList{"QO1|2026-01-15|1500.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Completed'",
               "QO2|2026-01-16|1500.00|NOT_A_PAYMENT||its column \u201COutcome\u201D, which the reader does "
               "not know, says 'Reversed'"}
        << QStringList{"Line 1: the column(s) \u201COutcome\u201D are not ones the reader knows, and such a column may "
               "say that a line is no payment in (a status, a type, a currency, a code): every line under the "
               "header was held back, not credited. Take the column(s) out of the statement, or give them a "
               "heading the reader knows, and read it again."} << QStringList();
}

// Runs the body of the other slot as a plain function call. QFETCH looks up the data row Qt Test
// is running at the moment, which belongs to this slot, so the texts come from
// statementLinesThatAreNoPayment_data().
void TestMpesa::statementLinesThatAreNoPayment()
{
    statementsAsOtherProgramsWriteThem();
}

// Every column a statement carries was read or passed over as if it said
// nothing: USD 150.00 credited as KES 150.00, a Final Status of Pending
// Confirmation, a Reason Code of 1032, Confirmed = No, a Direction of
// Outgoing and a B2C or Salary Payment type credited; a Kiswahili header or
// Excel's Column1..Column7 read by position, a balance or a failed line
// credited; a seventh cell of a line without a header never read. A column
// off the reader's list now holds every line under it, naming the column;
// a type credits only when it says money came in; a heading line the
// reader does not know refuses the statement.
void TestMpesa::columnsOffTheListHoldTheLine_data()
{
    // Same column names and types as in the other two tables, because the same body fetches them.
    // The last column stays empty throughout this table: no case here needs an earlier payment in
    // the ledger.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // receipt|date|amount|status|learner[|reason]
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("posted");
    // Builds the note for a header with unknown columns, so the wording is kept in one place for
    // this table. The headings are passed as one text, already quoted and separated by commas. The
    // first arg() fills %1 and the second fills %2.
    const auto heldUnder = [](int line, const QString &headings) {
        return QStringLiteral(
            "Line %1: the column(s) %2 are not ones the reader knows, and such a column may say that a line "
            "is no payment in (a status, a type, a currency, a code): every line under the header was held "
            "back, not credited. Take the column(s) out of the statement, or give them a heading the reader "
            "knows, and read it again.")
            .arg(line)
            .arg(headings);
    };
    // Builds the reason a row carries when an unknown column holds it. It does not fit a blank
    // cell, for which the reason ends in "is blank" and is written out in the case itself. Plain
    // literals passed to it are decoded as UTF-8 when they become QStrings.
    const auto notKnown = [](const QString &heading, const QString &cell) {
        return QStringLiteral("its column \u201C%1\u201D, which the reader does not know, says '%2'")
            .arg(heading, cell);
    };

    // The amount alone would pass 150.00 in dollars as 150.00 shillings. A currency column has to
    // say KES or a known spelling such as ksh; a blank cell holds the line, since the column
    // exists and does not confirm the currency.
    QTest::newRow("a Currency column credits only the school's currency")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Currency\n"
                          "QC1,15/01/2026,ADM-0042,1500.00,KES\n"
                          "QC2,15/01/2026,ADM-0042,150.00,USD\n"
                          "QC3,15/01/2026,ADM-0042,\"50,000.00\",UGX\n"
                          "QC4,15/01/2026,ADM-0042,700.00,\n"
                          "QC5,15/01/2026,ADM-0042,800.00,ksh\n")
        << QStringList{"QC1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QC2|2026-01-15|150.00|NOT_A_PAYMENT||its currency is 'USD', not KES",
               "QC3|2026-01-15|50000.00|NOT_A_PAYMENT||its currency is 'UGX', not KES",
               "QC4|2026-01-15|700.00|NOT_A_PAYMENT||its currency is blank, not KES",
               "QC5|2026-01-15|800.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // CCY is another heading for the same column and leads to the same reason, so it is not
    // treated as unknown and produces no note.
    QTest::newRow("a CCY column")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,CCY\n"
                          "QC6,15/01/2026,ADM-0042,150.00,USD\n")
        << QStringList{"QC6|2026-01-15|150.00|NOT_A_PAYMENT||its currency is 'USD', not KES"} << QStringList()
        << QStringList();
    // The text holds two headers, and each applies to the lines below it until the next one. The
    // currency in the heading covers the whole column: QC7 is credited from (KES), while QC8 is
    // held from (USD) although its cell is a bare number.
    QTest::newRow("an amount heading naming its currency")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In (KES)\n"
                          "QC7,15/01/2026,ADM-0042,1500.00\n"
                          "Receipt No.,Completion Time,A/C No.,Paid In (USD)\n"
                          "QC8,15/01/2026,ADM-0042,150.00\n")
        << QStringList{"QC7|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QC8|2026-01-15|150.00|NOT_A_PAYMENT||its column \u201CPaid In (USD)\u201D is in USD, not KES"}
        << QStringList() << QStringList();
    // A sign in brackets counts like a currency code. The reason repeats the sign as written,
    // since that is what the user will find in the file.
    QTest::newRow("an amount heading naming its currency by its sign")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In ($)\n"
                          "QC9,15/01/2026,ADM-0042,150.00\n"
                          "Receipt No.,Completion Time,A/C No.,Amount (\u20AC)\n"
                          "QC10,15/01/2026,ADM-0042,150.00\n")
        << QStringList{"QC9|2026-01-15|150.00|NOT_A_PAYMENT||its column \u201CPaid In ($)\u201D is in $, not KES",
               "QC10|2026-01-15|150.00|NOT_A_PAYMENT||its column \u201CAmount (\u20AC)\u201D is in \u20AC, not "
               "KES"}
        << QStringList() << QStringList();
    // The currency may stand in the heading, in the cell or in both. KSh 1,500, 1,600/= and
    // KES1700 come out as 1500.00, 1600.00 and 1700.00, the last with no blank after the code.
    QTest::newRow("shillings written as statements write them")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In (KSh)\n"
                          "QC11,15/01/2026,ADM-0042,\"KSh 1,500\"\n"
                          "QC12,15/01/2026,ADM-0042,\"1,600/=\"\n"
                          "QC13,15/01/2026,ADM-0042,KES1700\n")
        << QStringList{"QC11|2026-01-15|1500.00|MATCHED|ADM-0042", "QC12|2026-01-15|1600.00|MATCHED|ADM-0042",
               "QC13|2026-01-15|1700.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // A byte order mark, closing colons and no-break spaces must not make a known heading unknown.
    // The status is compared as a whole: 'Completed - Reversed' and 'Not Completed' both contain
    // the right word and are held. The two closing sum lines show 6600.00; one is stopped by its
    // blank status, the other by the word Total where the receipt belongs.
    QTest::newRow("headings with a mark, colons and no-break spaces; statuses in capitals and other words")
        << QStringLiteral("\uFEFFReceipt No.:,Completion\u00A0Time:,A/C No.:,Paid\u00A0In\u00A0,Transaction Status\n"
                          "QH1,15/01/2026,ADM-0042,1500.00,COMPLETED\n"
                          "QH2,15/01/2026,ADM-0042,1600.00,\u00C9chou\u00E9\n"
                          "QH3,15/01/2026,ADM-0042,1700.00,Completed - Reversed\n"
                          "QH4,15/01/2026,ADM-0042,1800.00,Not Completed\n"
                          ",,,6600.00,\n"
                          "Total,,,6600.00,\n")
        << QStringList{"QH1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QH2|2026-01-15|1600.00|NOT_A_PAYMENT||its status is '\u00C9chou\u00E9', not Completed",
               "QH3|2026-01-15|1700.00|NOT_A_PAYMENT||its status is 'Completed - Reversed', not Completed",
               "QH4|2026-01-15|1800.00|NOT_A_PAYMENT||its status is 'Not Completed', not Completed",
               "|" "|6600.00|NOT_A_PAYMENT||its status is blank, not Completed",
               "TOTAL||6600.00|NOT_A_PAYMENT||its receipt 'Total' makes it a total line, never a payment"}
        << QStringList() << QStringList();
    // The word Status in the heading is not enough to make the column known. Holding the Completed
    // line too is the price of not guessing, and the note tells the user how to get it read.
    QTest::newRow("a status column the reader does not know holds every line")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Final Status\n"
                          "QS1,15/01/2026,ADM-0042,1500.00,Completed\n"
                          "QS2,15/01/2026,ADM-0042,2000.00,Pending Confirmation\n"
                          "QS3,15/01/2026,ADM-0042,700.00,\n")
        << QStringList{"QS1|2026-01-15|1500.00|NOT_A_PAYMENT||" + notKnown("Final Status", "Completed"),
               "QS2|2026-01-15|2000.00|NOT_A_PAYMENT||" + notKnown("Final Status", "Pending Confirmation"),
               "QS3|2026-01-15|700.00|NOT_A_PAYMENT||its column \u201CFinal Status\u201D, which the reader "
               "does not know, is blank"}
        << QStringList{heldUnder(1, QStringLiteral("\u201CFinal Status\u201D"))} << QStringList();
    // Five unknown columns give one reason per row, taken from the first of them, Statut. The
    // others appear in the note, in the order of the header, so the user can remove them in one
    // go.
    QTest::newRow("statuses, codes, flags and directions in other words")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Statut,Reason Code,Confirmed,"
                          "Direction,Remarks\n"
                          "QS4,15/01/2026,ADM-0042,1500.00,\u00C9chou\u00E9,1032,No,Outgoing,Bounced cheque\n")
        << QStringList{"QS4|2026-01-15|1500.00|NOT_A_PAYMENT||" + notKnown("Statut", "\u00C9chou\u00E9")}
        << QStringList{heldUnder(1,
               QStringLiteral("\u201CStatut\u201D, \u201CReason Code\u201D, \u201CConfirmed\u201D, "
                              "\u201CDirection\u201D, \u201CRemarks\u201D"))}
        << QStringList();
    // This longer heading is a known name for the status, so Imekamilika credits and the other two
    // words hold their lines. The reason calls the column a status and does not speak of an
    // unknown one.
    QTest::newRow("a Kiswahili status column")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Paid In,Hali ya Muamala\n"
                          "QS5,15/01/2026,ADM-0042,1500.00,Imekamilika\n"
                          "QS6,15/01/2026,ADM-0042,2000.00,Haujakamilika\n"
                          "QS7,15/01/2026,ADM-0042,700.00,Bado\n")
        << QStringList{"QS5|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QS6|2026-01-15|2000.00|NOT_A_PAYMENT||its status is 'Haujakamilika', not Completed",
               "QS7|2026-01-15|700.00|NOT_A_PAYMENT||its status is 'Bado', not Completed"}
        << QStringList() << QStringList();
    // The type must be on the list of payments in; a type that is merely not known to be money out
    // does not pass. That is why the plain word Payment is held along with B2C and Salary Payment,
    // and why a blank type does not credit.
    QTest::newRow("only a type of money in credits")
        << QStringLiteral("Receipt No.,Completion Time,Transaction Type,A/C No.,Amount\n"
                          "QT1,15/01/2026,Pay Bill Online,ADM-0042,1500.00\n"
                          "QT2,15/01/2026,B2C,ADM-0042,1000.00\n"
                          "QT3,15/01/2026,Salary Payment,ADM-0042,1100.00\n"
                          "QT4,15/01/2026,Outward Transfer,ADM-0042,1200.00\n"
                          "QT5,15/01/2026,Payment,ADM-0042,900.00\n"
                          "QT6,15/01/2026,Bank Charges,ADM-0042,800.00\n"
                          "QT7,15/01/2026,,ADM-0042,700.00\n"
                          "QT8,15/01/2026,Cash Deposit,ADM-0042,600.00\n")
        << QStringList{"QT1|2026-01-15|1500.00|MATCHED|ADM-0042",
               "QT2|2026-01-15|1000.00|NOT_A_PAYMENT||its type is 'B2C', not a type of payment in the reader "
               "knows",
               "QT3|2026-01-15|1100.00|NOT_A_PAYMENT||its type is 'Salary Payment', not a type of payment in "
               "the reader knows",
               "QT4|2026-01-15|1200.00|NOT_A_PAYMENT||its type is 'Outward Transfer', not a type of payment "
               "in the reader knows",
               "QT5|2026-01-15|900.00|NOT_A_PAYMENT||its type is 'Payment', not a type of payment in the "
               "reader knows",
               "QT6|2026-01-15|800.00|NOT_A_PAYMENT||its type is 'Bank Charges', not a type of payment in the "
               "reader knows",
               "QT7|2026-01-15|700.00|NOT_A_PAYMENT||its type is blank, not a payment in",
               "QT8|2026-01-15|600.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // The balance stands before the amount here, in the fifth column. The rows show 2000.00 and
    // 1500.00 from Kiasi and not 52000.00 or 50000.00 from Salio, so the columns were found by
    // their headings. The last column is read as the status and holds QK2.
    QTest::newRow("a Kiswahili header is read by its headings")
        << QStringLiteral("Namba ya Risiti,Tarehe,Maelezo,Akaunti,Salio,Kiasi,Hali\n"
                          "QK1,15/01/2026,Malipo,ADM-0042,\"52,000.00\",\"2,000.00\",Imekamilika\n"
                          "QK2,15/01/2026,Malipo,ADM-0042,\"50,000.00\",\"1,500.00\",Imeshindikana\n")
        << QStringList{"QK1|2026-01-15|2000.00|MATCHED|ADM-0042",
               "QK2|2026-01-15|1500.00|NOT_A_PAYMENT||its status is 'Imeshindikana', not Completed"}
        << QStringList() << QStringList();
    // The line below fits the usual six positions and would look like a good payment of 1500.00,
    // but its seventh cell says Failed. Since the first line is plainly a row of headings, the
    // reader refuses everything below it and does not fall back to positions.
    QTest::newRow("a heading line the reader does not know refuses the statement")
        << QStringLiteral("Column1,Column2,Column3,Column4,Column5,Column6,Column7\n"
                          "QN1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00,Failed\n")
        << QStringList()
        << QStringList{"Line 1: the line \u201CColumn1\u201D, \u201CColumn2\u201D, \u201CColumn3\u201D, "
                       "\u201CColumn4\u201D, \u201CColumn5\u201D, \u201CColumn6\u201D, \u201CColumn7\u201D "
                       "is no header the reader knows, and the lines under it would be read by position; "
                       "nothing was read. Give the statement a header line the reader knows (Receipt No., "
                       "Completion Time, Details, Other Party Info, Account No., Paid In)."}
        << QStringList();
    // Six headings, so the width gives no hint that something is wrong. The reader must not skip
    // them as it skips a one-cell title, because the line below would then be credited by
    // position.
    QTest::newRow("a heading line in words the reader does not know")
        << QStringLiteral("Kodi,Siku,Pesa,Mtu,Namba,Kiasi Halisi\n"
                          "QN2,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00\n")
        << QStringList()
        << QStringList{"Line 1: the line \u201CKodi\u201D, \u201CSiku\u201D, \u201CPesa\u201D, "
                       "\u201CMtu\u201D, \u201CNamba\u201D, \u201CKiasi Halisi\u201D is no header the "
                       "reader knows, and the lines under it would be read by position; nothing was read. "
                       "Give the statement a header line the reader knows (Receipt No., Completion Time, "
                       "Details, Other Party Info, Account No., Paid In)."}
        << QStringList();
    // QN4 says Completed and is refused like QN3, which says Failed. Without a heading the seventh
    // cell is not known to be a status, so its word cannot decide either way. Both lines have the
    // same width, so neither stands out against the other.
    QTest::newRow("a line without a header and a seventh cell")
        << QStringLiteral("QN3,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00,Failed\n"
                          "QN4,15/01/2026,Pay Bill,JOHN,ADM-0042,700.00,Completed\n")
        << QStringList()
        << QStringList{"Line 1: it has 7 cells, and a statement without a header has 6 (receipt, completion "
                       "time, details, payer, account, paid in): what the others say is not known; give the "
                       "statement its header line; the line was not read.",
               "Line 2: it has 7 cells, and a statement without a header has 6 (receipt, completion "
               "time, details, payer, account, paid in): what the others say is not known; give the "
               "statement its header line; the line was not read."}
        << QStringList();
    // Some known headings begin with Trans, as do these receipts. Taking TRANS01 for a heading
    // would lose the first payment and read the second under a false header.
    QTest::newRow("a receipt beginning Trans is a line, not a header")
        << QStringLiteral("TRANS01,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
                          "TRANS02,16/01/2026,Pay Bill,JOHN,ADM-0042,600\n")
        << QStringList{"TRANS01|2026-01-15|500.00|MATCHED|ADM-0042", "TRANS02|2026-01-16|600.00|MATCHED|ADM-0042"}
        << QStringList() << QStringList();
    // Received could pass for a name of the amount paid in, but with a question mark the column
    // holds answers such as Yes. The amount stays 1500.00 from the Amount column, and the unknown
    // column holds the line.
    QTest::newRow("a question column is never the amount")
        << QStringLiteral("Receipt No.,Completion Time,A/C No.,Amount,Received?\n"
                          "QQ1,15/01/2026,ADM-0042,1500.00,Yes\n")
        << QStringList{"QQ1|2026-01-15|1500.00|NOT_A_PAYMENT||" + notKnown("Received?", "Yes")}
        << QStringList{heldUnder(1, QStringLiteral("\u201CReceived?\u201D"))} << QStringList();
}

// Like statementLinesThatAreNoPayment(), this borrows the shared body; the data row being run
// supplies the cases of this table.
void TestMpesa::columnsOffTheListHoldTheLine()
{
    statementsAsOtherProgramsWriteThem();
}

// Body shared by three slots. It puts the receipts the ledger must already know in place, reads
// the text, compares rows and notes with the table, and at the end plans a posting to see that no
// held line would be credited.
void TestMpesa::statementsAsOtherProgramsWriteThem()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, posted);
    DatabaseManager &db = DatabaseManager::instance();
    // Each receipt is booked to Amani with the same amount and day. The day matters: the reasons
    // and notes about a payment already posted quote 2026-01-10. The payments have to be recorded
    // before the text is read, because the reader looks the receipts up at that moment.
    for (const QString &receipt : posted) {
        FeeTransactionRecord payment;
        payment.studentId = amani;
        payment.txType = QStringLiteral("PAYMENT");
        payment.amount = 1500;
        payment.referenceCode = receipt;
        payment.txDate = QStringLiteral("2026-01-10");
        QVERIFY(db.recordFeeTransaction(payment));
    }
    QStringList readNotes;
    QStringList read;
    const QList<MpesaStatementRow> rows = db.parseMpesaStatement(text, &readNotes);
    for (const MpesaStatementRow &row : rows) {
        // The amount has two decimals, so 1500 reads "1500.00". The learner's field is written
        // even when empty, which leaves a bar at the end of an unmatched line and two bars before
        // a reason: QS2 gives "QS2|2026-01-15|2000.00|NOT_A_PAYMENT||its status is ...". The
        // reason is joined on after arg(), so its text is not searched for markers.
        read << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(row.receiptNo, row.completionTime, QString::number(row.amount, 'f', 2),
                        row.matchStatus, row.matchedAdmissionNo)
                + (row.reason.isEmpty() ? QString() : QLatin1Char('|') + row.reason);
    }
    // Rows are compared before notes. When both differ, the row difference is the one reported, as
    // a failing QCOMPARE leaves the function.
    QCOMPARE(read, lines);
    QCOMPARE(readNotes, notes);
    // Only a line read as a completed payment in is ever credited.
    MpesaPostingPlan plan;
    // The plan has one verdict per row, in the order of the rows, so the same index serves both
    // lists. The check runs one way: a Credit demands MATCHED, while a MATCHED row that is not
    // credited does not fail here.
    QVERIFY(db.planMpesaPosting(rows, &plan));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (plan.verdicts.at(i) == MpesaLineVerdict::Credit)
            QCOMPARE(rows.at(i).matchStatus, QStringLiteral("MATCHED"));
    }
}

// A NUL inside a receipt was posted as "REC-MP-QN\x001", and the clean
// statement read afterwards posted the receipt again: two payments for one.
// A receipt is compared as the ledger keeps it, whatever its spelling.
void TestMpesa::oneReceiptUnderTwoSpellingsIsPostedOnce_data()
{
    // The first spelling is posted and the second is then read. The two are different strings that
    // must count as one receipt.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Small letters against capitals with blanks around them; the quotes that the test line puts
    // round the receipt keep those blanks in the cell.
    QTest::newRow("letter case and blanks") << "qn1"
                                            << " QN1 ";
    // A blank within the receipt has to be ignored as well, so trimming the ends would not be
    // enough.
    QTest::newRow("a blank inside") << "QN1"
                                    << "Q N1";
    // U+200B is a zero-width space: on screen both receipts look the same, but a plain string
    // comparison finds them different.
    QTest::newRow("an invisible format character") << "QN1" << QStringLiteral("Q\u200BN1");
    QTest::newRow("a no-break space around") << "QN1" << QStringLiteral("\u00A0QN1\u00A0");
    // The same accented letter written as one character, U+00C9, and as E followed by the
    // combining accent U+0301. The two are equal only after Unicode normalisation. The escape
    // takes exactly four hex digits, so the final 1 is the digit of the receipt and not part of
    // the code.
    QTest::newRow("decomposed accent") << QStringLiteral("Q\u00C91") << QStringLiteral("QE\u03011");
}

// Tests the two guards against a double posting one after the other: first the reader, which marks
// the known receipt, then the posting itself, which is handed a row that claims to be new.
void TestMpesa::oneReceiptUnderTwoSpellingsIsPostedOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    DatabaseManager &db = DatabaseManager::instance();
    // The receipt is quoted so that blanks around it reach the reader as part of the cell.
    const QString line = QStringLiteral("\"%1\",15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n");
    QString error;
    // The first posting must credit exactly one line; without it the later zeros would prove
    // nothing.
    QCOMPARE(db.postMpesaPayments(db.parseMpesaStatement(line.arg(first)), &error), 1);
    const QList<MpesaStatementRow> again = db.parseMpesaStatement(line.arg(second));
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().matchStatus, QStringLiteral("ALREADY_RECORDED"));
    QCOMPARE(db.postMpesaPayments(again, &error), 0);
    // Lines handed to the posting in another spelling than the reader gives are the same receipt.
    MpesaStatementRow typed = again.first();
    typed.receiptNo = second;
    // Setting the status back to MATCHED takes away the reader's verdict. If the posting now
    // returns 0, it has found the receipt in the ledger by its own comparison.
    typed.matchStatus = QStringLiteral("MATCHED");
    QCOMPARE(db.postMpesaPayments({typed}, &error), 0);
    // The ledger itself has the last word: one payment, whatever the counts returned so far say.
    QCOMPARE(payments().size(), 1);
}

// The cases follow the order of the search: the account against admission number and UPI first,
// then the payer's name. An empty admission means that no learner may be chosen.
void TestMpesa::matching_data()
{
    QTest::addColumn<QString>("payer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("admission"); // empty: no match

    // Case and the character between the parts are ignored, so "adm 0042" equals ADM-0042.
    QTest::newRow("account in another spelling") << "SOMEONE"
                                                 << "adm 0042"
                                                 << "ADM-0042";
    // The learner's UPI is stored as UPI-77 A1. Case, hyphen and blank drop out on both sides
    // before the comparison.
    QTest::newRow("account equal to the UPI") << "SOMEONE"
                                              << "upi77a1"
                                              << "ADM-0042";
    // 42 occurs in both ADM-0042 and ADM-0420. A search by part of the number could credit the
    // wrong learner, so the whole number has to agree.
    QTest::newRow("part of an admission number is no match") << "SOMEONE"
                                                             << "42"
                                                             << "";
    // This is the transferred learner. The payment is matched all the same, so a late fee still
    // finds the account it belongs to.
    QTest::newRow("learner of any status") << "SOMEONE"
                                           << "ADM 0420"
                                           << "ADM-0420";
    // The account XYZ finds nobody, so the name gets its turn. The phone number and the dash are
    // passed over, and two of the three names, Amani and Otieno, are enough as long as they fit a
    // single learner.
    QTest::newRow("name when the account finds nobody") << "254712345678 - AMANI OTIENO"
                                                        << "XYZ"
                                                        << "ADM-0042";
    QTest::newRow("name in any case, words in any order") << "otieno amani 0712"
                                                          << ""
                                                          << "ADM-0042";
    // The words equal the full name of Grace Njeri exactly, and yet they also fit Grace Wambui
    // Njeri. The exact fit gets no preference; the line is left for a person to decide.
    QTest::newRow("two learners fit the name") << "GRACE NJERI 0722"
                                               << ""
                                               << "";
    // The learner's names are contained in these words but are not words of their own here.
    // Comparing whole words keeps a similar surname from taking the payment.
    QTest::newRow("part of a word is no name") << "AMANIS OTIENOS"
                                               << ""
                                               << "";
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << "";
}

void TestMpesa::matching()
{
    QFETCH(QString, payer);
    QFETCH(QString, account);
    QFETCH(QString, admission);
    // The payer is quoted and the account is not. The text has no line break at its end, so the
    // cases also show that a last line without one is read.
    const QString line
        = QStringLiteral("QK1,14/03/2026 08:00:00,Pay Bill,\"%1\",%2,1000").arg(payer, account);
    // first() needs at least one row. It holds for each case, because a line without a learner
    // still yields a row, marked UNMATCHED.
    const MpesaStatementRow row = DatabaseManager::instance().parseMpesaStatement(line).first();
    QCOMPARE(row.matchedAdmissionNo, admission);
    QCOMPARE(row.matchStatus, admission.isEmpty() ? QStringLiteral("UNMATCHED") : QStringLiteral("MATCHED"));
    // A match also fills in the learner's grade, which addLearner() sets to Grade 4 for everyone.
    if (!admission.isEmpty())
        QCOMPARE(row.matchedGradeLevel, QStringLiteral("Grade 4"));
}

// The two cases mark both sides of one rule: a quote that is closed may run across a line break,
// and one that is never closed must not swallow the lines after it.
void TestMpesa::quotedLineBreakKeepsStatementLineWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QStringList>("notes");
    // The details hold a CR LF of their own, so the first payment covers two lines of text.
    // Splitting at line breaks before looking at the quotes would tear it apart and lose its
    // amount and account.
    QTest::newRow("line break in the details")
        << QStringLiteral(
               "QK1,14/03/2026 08:00:00,\"Pay Bill from\r\n0712 345678\",Amani Otieno,ADM-0042,1500\r\n"
               "QK2,14/03/2026 09:00:00,Pay Bill,Amani Otieno,ADM-0042,700\r\n")
        << QStringList{QStringLiteral("QK1"), QStringLiteral("QK2")} << QStringList();
    QTest::newRow("quote never closed")
        << QStringLiteral("QK1,14/03/2026 08:00:00,\"Pay Bill,Amani Otieno,ADM-0042,1500\n"
                          "QK2,14/03/2026 09:00:00,Pay Bill,Amani Otieno,ADM-0042,700\n")
        << QStringList{QStringLiteral("QK2")}
        << QStringList{QStringLiteral("Line 1: a quoted cell is not closed; the line was not read.")};
}

// Checks account and learner inside the loop, so a row that was cut or joined wrongly fails there
// even when its receipt is right.
void TestMpesa::quotedLineBreakKeepsStatementLineWhole()
{
    QFETCH(QString, text);
    QFETCH(QStringList, receipts);
    QFETCH(QStringList, notes);
    QStringList readNotes;
    const QList<MpesaStatementRow> rows = DatabaseManager::instance().parseMpesaStatement(text, &readNotes);
    QStringList read;
    for (const MpesaStatementRow &row : rows) {
        read << row.receiptNo;
        QCOMPARE(row.accountRef, QStringLiteral("ADM-0042"));
        QCOMPARE(row.matchedStudentId, amani);
    }
    QCOMPARE(read, receipts);
    QCOMPARE(readNotes, notes);
    // The expected amount follows from the number of receipts: with two the first row is QK1 with
    // 1500, with one it is QK2 with 700. The list cannot be empty here, since the comparison of
    // the receipts has already passed.
    QCOMPARE(rows.first().amount, receipts.size() == 2 ? 1500.0 : 700.0);
}

// The payment was typed with a receipt in small letters and blanks around it, and with 500 where
// the statement says 1000. The receipt alone decides that it is the same payment; a different
// amount does not make it a new one. The row still names the learner so that the user can look it
// up.
void TestMpesa::alreadyRecordedReceipt()
{
    DatabaseManager &db = DatabaseManager::instance();
    FeeTransactionRecord typed;
    typed.studentId = amani;
    typed.txType = QStringLiteral("PAYMENT");
    typed.amount = 500;
    typed.referenceCode = QStringLiteral(" qk1 ");
    QVERIFY(db.recordFeeTransaction(typed));
    const MpesaStatementRow row
        = db.parseMpesaStatement(QStringLiteral("QK1,14/03/2026 08:00:00,Pay,X,ADM-0042,1000")).first();
    QCOMPARE(row.matchStatus, QStringLiteral("ALREADY_RECORDED"));
    QCOMPARE(row.matchedStudentId, amani);
    QString error;
    QCOMPARE(db.postMpesaPayments({row}, &error), 0);
}

// The reader reads the school in one snapshot of its own; called while a
// larger write is open it sees that write's rows and leaves them to it.
void TestMpesa::readingKeepsTheOpenWrite_data()
{
    // The flag decides whether the body opens a transaction of its own first; the statuses and the
    // final count must be the same either way.
    QTest::addColumn<bool>("insideWrite");
    QTest::newRow("no write open") << false;
    QTest::newRow("inside an open write") << true;
}

void TestMpesa::readingKeepsTheOpenWrite()
{
    QFETCH(bool, insideWrite);
    DatabaseManager &db = DatabaseManager::instance();
    // Stays null when no write is open, which is how the end of the test knows whether there is
    // something to commit.
    std::unique_ptr<TransactionGuard> write;
    if (insideWrite) {
        // The guard works on the connection that DatabaseManager uses, so both the payment
        // recorded next and the reading after it take place inside this transaction.
        write = std::make_unique<TransactionGuard>(connection());
        QVERIFY(write->isActive());
    }
    FeeTransactionRecord typed;
    typed.studentId = amani;
    typed.txType = QStringLiteral("PAYMENT");
    typed.amount = 500;
    typed.referenceCode = QStringLiteral("QK7");
    // With a write open this payment is not yet committed when the statement is read. The reader
    // can know QK7 only if it reads through the same transaction.
    QVERIFY(db.recordFeeTransaction(typed));
    const QList<MpesaStatementRow> rows = db.parseMpesaStatement(QStringLiteral(
        "QK7,14/03/2026 08:00:00,Pay,X,ADM-0042,500\nQK8,14/03/2026 09:00:00,Pay,X,ADM-0042,700"));
    QCOMPARE(rows.size(), 2);
    // QK7 is found in the ledger and QK8 is not, which rules out that the reader simply marks
    // everything as known or as new.
    QCOMPARE(rows.at(0).matchStatus, QStringLiteral("ALREADY_RECORDED"));
    QCOMPARE(rows.at(1).matchStatus, QStringLiteral("MATCHED"));
    QCOMPARE(rows.at(1).matchedStudentId, amani);
    if (write) {
        QString error;
        // The commit comes after the reading on purpose: it can succeed only if the reader has
        // left the outer transaction open. The error text is printed on failure.
        QVERIFY2(write->commit(&error), qPrintable(error));
    }
    // The one payment is the typed QK7. It has survived the commit, and QK8, though MATCHED, was
    // not posted, because reading writes no payments.
    QCOMPARE(payments().size(), 1);
}

// Follows a statement through a first posting, a second posting of the same rows and a new
// reading. The four lines are a payment, its exact repeat, a payment for another learner and one
// that matches nobody.
void TestMpesa::postingRecordsMatchedLinesOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    QList<MpesaStatementRow> rows
        = db.parseMpesaStatement(QStringLiteral("QK1,14/03/2026 08:00:00,Pay,X,ADM-0042,\"1,000.50\"\n"
                                                "QK1,14/03/2026 08:00:00,Pay,X,ADM-0042,\"1,000.50\"\n"
                                                "QK2,14/03/2026,Pay,X,ADM 0420,300\n"
                                                "QK3,14/03/2026,Pay,NOBODY,ZZZ,400\n"));
    QCOMPARE(rows.size(), 4);
    // Rows can be edited between reading and posting. Setting the votehead on one row shows that
    // the posting takes it from there, while the untouched row ends up under Tuition.
    rows[2].votehead = QStringLiteral("Lunch");
    QString error;
    MpesaPostingReport report;
    QCOMPARE(db.postMpesaPayments(rows, &error, &report), 2);
    // The error text is filled even though two payments were posted, so it must not be taken as a
    // sign that nothing was written; the returned count tells that. The unmatched QK3 is not
    // mentioned, as it was never a candidate.
    QCOMPARE(error, QStringLiteral("1 line(s) were not posted: QK1 (repeated in the statement)."));
    QCOMPARE(report.posted, 2);
    // 1000.50 and 300 make 1300.5. The repeated QK1 is not counted, or the sum would be 2301.
    QCOMPARE(report.postedAmount, 1300.5);
    QCOMPARE(report.notPosted, QStringList{QStringLiteral("QK1 (repeated in the statement)")});
    // The ledger's receipt number is the statement's receipt with REC-MP- in front, while the
    // reference code is the bare receipt. The time of day is gone from the date, and the payments
    // stand in the order of the statement.
    QCOMPARE(payments(),
        QStringList({
            QStringLiteral("REC-MP-QK1|%1|1000.5|Tuition|M-Pesa Paybill|QK1|2026-03-14").arg(amani),
            QStringLiteral("REC-MP-QK2|%1|300|Lunch|M-Pesa Paybill|QK2|2026-03-14").arg(baraka),
        }));

    // Posting the same list again records nothing more.
    QCOMPARE(db.postMpesaPayments(rows, &error, &report), 0);
    // The report object is reused, and the amount is back at 0.0, so a posting starts its report
    // afresh and does not add to the last one.
    QCOMPARE(report.postedAmount, 0.0);
    // Three entries: the two QK1 lines and QK2 are now all in the ledger. The unmatched QK3 is
    // left out, as in the first report.
    QCOMPARE(report.notPosted.size(), 3);
    QCOMPARE(payments().size(), 2);
    // And the next reading of the statement knows the receipts.
    const QList<MpesaStatementRow> again
        = db.parseMpesaStatement(QStringLiteral("QK2,14/03/2026,Pay,X,ADM 0420,300"));
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().matchStatus, QStringLiteral("ALREADY_RECORDED"));
}

// A posting is all or nothing: one line that cannot be written takes back the lines written before
// it.
void TestMpesa::postingRollsBackOnFailure()
{
    DatabaseManager &db = DatabaseManager::instance();
    QList<MpesaStatementRow> rows
        = db.parseMpesaStatement(QStringLiteral("QK1,14/03/2026,Pay,X,ADM-0042,100\n"
                                                "QK2,14/03/2026,Pay,X,ADM-0042,200\n"));
    rows[1].matchedStudentId = 9999; // a learner removed since the statement was read
    QString error;
    // QK1 is valid and comes first, but the count is 0 because its payment went with the rest. The
    // caller can correct the statement and post the whole list again without fear of a double
    // entry.
    QCOMPARE(db.postMpesaPayments(rows, &error), 0);
    // Just the beginning is compared. It names the receipt that failed; what follows the colon is
    // the detail of the failure and is printed if the check does not hold.
    QVERIFY2(error.startsWith(QLatin1String("Posting QK2 failed:")), qPrintable(error));
    // Looked up before the database is closed, since payments() needs the connection.
    QVERIFY(payments().isEmpty());

    // Closing comes last and covers a second kind of failure: with no open database the posting
    // returns 0 with a plain message and does not try to write.
    db.close();
    QCOMPARE(db.postMpesaPayments(rows, &error), 0);
    QCOMPARE(error, QStringLiteral("Database not open."));
}

// A line without a date was posted on the day of the import. Whoever hands
// the posting its lines, an undated one is listed, never dated today.
void TestMpesa::undatedLineIsNeverPostedOnTheDayOfImport()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Built by hand to get past the reader, which refuses a payment without a date. completionTime
    // is left unset, and all else, including MATCHED and a valid learner, speaks for posting, so
    // the missing date is the reason left for the refusal.
    MpesaStatementRow line;
    line.receiptNo = QStringLiteral("QU1");
    line.amount = 1800;
    line.matchedStudentId = amani;
    line.matchStatus = QStringLiteral("MATCHED");
    QString error;
    MpesaPostingReport report;
    QCOMPARE(db.postMpesaPayments({line}, &error, &report), 0);
    // The line appears in the report with its reason, so whoever posts can see that 1800 is still
    // open.
    QCOMPARE(report.notPosted, QStringList{QStringLiteral("QU1 (no date)")});
    QVERIFY(payments().isEmpty());
}

// Makes the main() that runs the slots with a QCoreApplication, which is enough as no window is
// opened. The moc file has to be included after the class, because a class with Q_OBJECT that is
// defined in a source file gets its generated code from there.
QTEST_GUILESS_MAIN(TestMpesa)
#include "tst_mpesa.moc"
