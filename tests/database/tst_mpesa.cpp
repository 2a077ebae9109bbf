#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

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
    q.addBindValue(upi.isNull() ? QStringLiteral("") : upi);
    q.addBindValue(status);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QStringList payments()
{
    QStringList rows;
    QSqlQuery q(connection());
    q.exec(QStringLiteral(
        "SELECT receipt_no, student_id, amount, votehead, payment_method, reference_code, tx_date "
        "FROM fee_transactions WHERE tx_type = 'PAYMENT' ORDER BY id"));
    while (q.next()) {
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toDouble()),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                        q.value(6).toString());
    }
    return rows;
}

} // namespace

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
    void matching_data();
    void matching();
    void alreadyRecordedReceipt();
    void quotedLineBreakKeepsStatementLineWhole_data();
    void quotedLineBreakKeepsStatementLineWhole();
    void postingRecordsMatchedLinesOnce();
    void postingRollsBackOnFailure();

private:
    std::unique_ptr<test::TestEnvironment> env;
    int amani = 0;
    int baraka = 0;
};

void TestMpesa::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    amani = addLearner(
        QStringLiteral("ADM-0042"), QStringLiteral("Amani Wanjiru Otieno"), QStringLiteral("UPI-77 A1"));
    baraka = addLearner(
        QStringLiteral("ADM-0420"), QStringLiteral("Baraka Mutua"), QString(), QStringLiteral("Transferred"));
    addLearner(QStringLiteral("ADM-0500"), QStringLiteral("Grace Njeri"));
    addLearner(QStringLiteral("ADM-0501"), QStringLiteral("Grace Wambui Njeri"));
}

void TestMpesa::cleanup()
{
    env.reset();
}

void TestMpesa::fields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("status");

    QTest::newRow("quoted thousands")
        << "qgh12abc,15/01/2026 10:20:30,Pay Bill,\"JOHN DOE, 0712\",ADM-0042,\"2,500\""
        << "QGH12ABC"
        << "2026-01-15" << 2500.0 << "MATCHED";
    QTest::newRow("semicolons, year first") << "QGH2;2026-02-03 07:05;Pay;JOHN;ADM-0042;1,234.50"
                                            << "QGH2"
                                            << "2026-02-03" << 1234.5 << "MATCHED";
    QTest::newRow("tabs, ISO time") << "QGH3\t2026-02-03T07:05:09\tPay\tJOHN\tADM-0042\t700"
                                    << "QGH3"
                                    << "2026-02-03" << 700.0 << "MATCHED";
    QTest::newRow("semicolon inside quotes is no delimiter")
        << "QGH4,13.2.2026 7:05 PM,\"Pay; thanks\",JOHN,ADM-0042,800"
        << "QGH4"
        << "2026-02-13" << 800.0 << "MATCHED";
    // Under a header the amount is the Paid In cell, which a five-field line lacks.
    QTest::newRow("five fields under a header have no Paid In") << "QGH5,15/01/2026,Pay,JOHN,1500"
                                                                << "QGH5"
                                                                << "2026-01-15" << 0.0 << "NOT_A_PAYMENT";
    QTest::newRow("negative amount") << "QGH7,15/01/2026,Reversal,JOHN,ADM-0042,-500"
                                     << "QGH7"
                                     << "2026-01-15" << -500.0 << "NOT_A_PAYMENT";
    QTest::newRow("no time at all") << "QGHA,,Pay,JOHN,ADM-0042,500"
                                    << "QGHA"
                                    << "" << 500.0 << "MATCHED";
}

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
    const QList<MpesaStatementRow> rows = DatabaseManager::instance().parseMpesaStatement(
        QString(QChar(0xFEFF)) + header + line + QLatin1Char('\n'));
    QCOMPARE(rows.size(), 1);
    const MpesaStatementRow &row = rows.first();
    QCOMPARE(row.receiptNo, receipt);
    QCOMPARE(row.completionTime, date);
    QCOMPARE(row.amount, amount);
    QCOMPARE(row.matchStatus, status);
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
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // receipt|date|amount|status|learner
    QTest::addColumn<QStringList>("notes");

    const QString header
        = QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Paid In\n");
    const QString semicolons = QString(header).replace(QLatin1Char(','), QLatin1Char(';'));

    QTest::newRow("semicolons and decimal commas")
        << semicolons
            + "QA1;15/01/2026 10:20;Pay Bill;JOHN;ADM-0042;1500,00\n"
              "QA2;16/01/2026 11:00;Pay Bill;MARY;ADM-0500;10000,50\n"
              "QA3;17/01/2026 12:00;Pay Bill;PAUL;ADM-0420;1.250,00\n"
              "QA4;18/01/2026 12:00;Pay Bill;PAUL;ADM-0420;2.500\n"
        << QStringList{"QA1|2026-01-15|1500.00|MATCHED|ADM-0042", "QA2|2026-01-16|10000.50|MATCHED|ADM-0500",
               "QA3|2026-01-17|1250.00|MATCHED|ADM-0420", "QA4|2026-01-18|2500.00|MATCHED|ADM-0420"}
        << QStringList();
    QTest::newRow("a decimal comma beside a decimal point reads two ways")
        << semicolons
            + "QB1;15/01/2026;Pay Bill;JOHN;ADM-0042;1500,00\n"
              "QB2;16/01/2026;Pay Bill;MARY;ADM-0500;1,250.00\n"
              "QB3;17/01/2026;Pay Bill;MARY;ADM-0500;2.500\n"
        << QStringList{"QB2|2026-01-16|1250.00|MATCHED|ADM-0500"}
        << QStringList{"Line 2: the amount '1500,00' could be 1500.00 or 150000.00: other amounts of the "
                       "statement write '.' for the decimal point; the line was not read.",
               "Line 4: the amount '2.500' could be 2.50 or 2500.00; the line was not read."};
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
        << QStringList{"QC1|2026-01-15|1500.00|MATCHED|ADM-0042", "QC2|2026-01-16|0.00|NOT_A_PAYMENT|",
               "QC3|2026-01-16|700.00|MATCHED|ADM-0042"}
        << QStringList();
    QTest::newRow("a reversal without a header is no payment")
        << QStringLiteral("QD1,15/01/2026,Pay Bill,JOHN,ADM-0042,1500.00,,100000.00\n"
                          "QD2,16/01/2026,Reversal,JOHN,ADM-0042,,1500.00,98500.00\n")
        << QStringList{"QD1|2026-01-15|1500.00|MATCHED|ADM-0042", "QD2|2026-01-16|0.00|NOT_A_PAYMENT|"}
        << QStringList();
    QTest::newRow("a line wider than its header")
        << header
            + "QE1,15/01/2026,Pay Bill,JOHN,ADM-0042,1,500.00\n"
              "QE2,15/01/2026,Pay Bill,JOHN,ADM-0042,700,\n"
        << QStringList{"QE2|2026-01-15|700.00|MATCHED|ADM-0042"}
        << QStringList{
               "Line 2: it has 7 cells where the header has 6 (an amount such as 1,500.00 needs quotes "
               "in a comma-separated statement); the line was not read."};
    QTest::newRow("a line wider than the statement's others")
        << QStringLiteral("QF1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
                          "QF2,15/01/2026,Pay Bill,JOHN,ADM-0042,1,500.00\n"
                          "QF3,15/01/2026,Pay Bill,JOHN,ADM-0042,600\n")
        << QStringList{"QF1|2026-01-15|500.00|MATCHED|ADM-0042", "QF3|2026-01-15|600.00|MATCHED|ADM-0042"}
        << QStringList{"Line 2: it has 7 cells where the statement's other lines have 6 (an amount such as "
                       "1,500.00 needs quotes in a comma-separated statement); the line was not read."};
    QTest::newRow("an amount cut at its thousands comma")
        << QStringLiteral("QF4,15/01/2026,Pay Bill,JOHN,ADM-0042,2,500\n") << QStringList()
        << QStringList{"Line 1: the amount seems cut at its thousands comma ('2' then '500'); write it in "
                       "quotes or without the comma; the line was not read."};
    QTest::newRow("short lines without a header keep the amount last")
        << QStringLiteral("QF5,15/01/2026,Pay Bill,AMANI OTIENO,1500\n")
        << QStringList{"QF5|2026-01-15|1500.00|MATCHED|ADM-0042"} << QStringList();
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
        << QStringList{
               "Line 6: the amount 'USD 50' is not in the school's currency (KES); the line was not read.",
               "Line 7: the amount 'n/a' is not a number; the line was not read.",
               "Line 8: the amount '15 00' has blanks where no thousands end; the line was not read."};
    QTest::newRow("month-first dates")
        << header
            + "QJ1,1/15/2026 10:20 AM,Pay Bill,JOHN,ADM-0042,500\n"
              "QJ2,2/3/2026 9:05 PM,Pay Bill,JOHN,ADM-0042,600\n"
        << QStringList{"QJ1|2026-01-15|500.00|MATCHED|ADM-0042", "QJ2|2026-02-03|600.00|MATCHED|ADM-0042"}
        << QStringList();
    QTest::newRow("named months") << header
            + "QK1,15-Jan-2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QK2,3 Feb 2026 14:00,Pay Bill,JOHN,ADM-0042,600\n"
              "QK3,4-Mar-26,Pay Bill,JOHN,ADM-0042,700\n"
              "QK4,\"Mar 5, 2026 8:00 AM\",Pay Bill,JOHN,ADM-0042,800\n"
                                  << QStringList{"QK1|2026-01-15|500.00|MATCHED|ADM-0042",
                                         "QK2|2026-02-03|600.00|MATCHED|ADM-0042",
                                         "QK3|2026-03-04|700.00|MATCHED|ADM-0042",
                                         "QK4|2026-03-05|800.00|MATCHED|ADM-0042"}
                                  << QStringList();
    QTest::newRow("a day-first date settles a short one")
        << header
            + "QL1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QL2,03/02/2026,Pay Bill,JOHN,ADM-0042,600\n"
        << QStringList{"QL1|2026-01-15|500.00|MATCHED|ADM-0042", "QL2|2026-02-03|600.00|MATCHED|ADM-0042"}
        << QStringList();
    QTest::newRow("a date that reads two ways alone")
        << header + "QM1,03/02/2026 10:00,Pay Bill,JOHN,ADM-0042,500\n"
        << QStringList()
        << QStringList{
               "Line 2: the date '03/02/2026 10:00' could be 3 February 2026 or 2 March 2026, and no other "
               "date of the statement shows whether the day or the month comes first; the line was not "
               "read."};
    QTest::newRow("dates in both orders")
        << header
            + "QM2,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n"
              "QM3,1/16/2026,Pay Bill,JOHN,ADM-0042,600\n"
              "QM4,03/02/2026,Pay Bill,JOHN,ADM-0042,700\n"
        << QStringList{"QM2|2026-01-15|500.00|MATCHED|ADM-0042", "QM3|2026-01-16|600.00|MATCHED|ADM-0042"}
        << QStringList{
               "Line 4: the date '03/02/2026' could be 3 February 2026 or 2 March 2026, and the "
               "statement's other dates put the day first in some lines and the month first in others; "
               "the line was not read."};
    QTest::newRow("dates that cannot be read")
        << header
            + "QN1,31/02/2026 10:00:00,Pay Bill,JOHN,ADM-0042,500\n"
              "QN2,yesterday,Pay Bill,JOHN,ADM-0042,500\n"
              "QN3,15/01/2026 25:00,Pay Bill,JOHN,ADM-0042,500\n"
              "QN4,yesterday,Reversal,JOHN,ADM-0042,\n"
        << QStringList{"QN4|yesterday|0.00|NOT_A_PAYMENT|"}
        << QStringList{"Line 2: the date '31/02/2026 10:00:00' does not exist; the line was not read.",
               "Line 3: the date 'yesterday' cannot be read; the line was not read.",
               "Line 4: the time of day in '15/01/2026 25:00' cannot be read; the line was not read."};
    QTest::newRow("a header naming no Paid In column")
        << QStringLiteral("Receipt No.,Completion Time,Details,Other Party Info,Account No.,Balance\n"
                          "QP1,15/01/2026,Pay Bill,JOHN,ADM-0042,98500\n")
        << QStringList()
        << QStringList{"Line 1: the header names no Paid In column (its headings: \u201CReceipt No.\u201D, "
                       "\u201CCompletion Time\u201D, \u201CDetails\u201D, \u201COther Party Info\u201D, "
                       "\u201CAccount No.\u201D, \u201CBalance\u201D); the lines under it were not read."};
    QTest::newRow("a title above lines without a header")
        << QStringLiteral("Transactions for January 2026\nQT1,15/01/2026,Pay Bill,JOHN,ADM-0042,500\n")
        << QStringList{"QT1|2026-01-15|500.00|MATCHED|ADM-0042"} << QStringList();
    QTest::newRow("headings in another order")
        << QStringLiteral("Completion Time,Receipt No.,Amount,Payer,Bill Ref Number,Details\n"
                          "2026-01-15 08:00:00,QP2,\"2,000.00\",JANE,ADM-0042,Pay Bill\n")
        << QStringList{"QP2|2026-01-15|2000.00|MATCHED|ADM-0042"} << QStringList();
}

void TestMpesa::statementsAsOtherProgramsWriteThem()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, notes);
    QStringList readNotes;
    QStringList read;
    for (const MpesaStatementRow &row : DatabaseManager::instance().parseMpesaStatement(text, &readNotes)) {
        read << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(row.receiptNo, row.completionTime, QString::number(row.amount, 'f', 2),
                        row.matchStatus, row.matchedAdmissionNo);
    }
    QCOMPARE(read, lines);
    QCOMPARE(readNotes, notes);
}

void TestMpesa::matching_data()
{
    QTest::addColumn<QString>("payer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("admission"); // empty: no match

    QTest::newRow("account in another spelling") << "SOMEONE"
                                                 << "adm 0042"
                                                 << "ADM-0042";
    QTest::newRow("account equal to the UPI") << "SOMEONE"
                                              << "upi77a1"
                                              << "ADM-0042";
    QTest::newRow("part of an admission number is no match") << "SOMEONE"
                                                             << "42"
                                                             << "";
    QTest::newRow("learner of any status") << "SOMEONE"
                                           << "ADM 0420"
                                           << "ADM-0420";
    QTest::newRow("name when the account finds nobody") << "254712345678 - AMANI OTIENO"
                                                        << "XYZ"
                                                        << "ADM-0042";
    QTest::newRow("name in any case, words in any order") << "otieno amani 0712"
                                                          << ""
                                                          << "ADM-0042";
    QTest::newRow("two learners fit the name") << "GRACE NJERI 0722"
                                               << ""
                                               << "";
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
    const QString line
        = QStringLiteral("QK1,14/03/2026 08:00:00,Pay Bill,\"%1\",%2,1000").arg(payer, account);
    const MpesaStatementRow row = DatabaseManager::instance().parseMpesaStatement(line).first();
    QCOMPARE(row.matchedAdmissionNo, admission);
    QCOMPARE(row.matchStatus, admission.isEmpty() ? QStringLiteral("UNMATCHED") : QStringLiteral("MATCHED"));
    if (!admission.isEmpty())
        QCOMPARE(row.matchedGradeLevel, QStringLiteral("Grade 4"));
}

void TestMpesa::quotedLineBreakKeepsStatementLineWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QStringList>("notes");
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
    QCOMPARE(rows.first().amount, receipts.size() == 2 ? 1500.0 : 700.0);
}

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

void TestMpesa::postingRecordsMatchedLinesOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    QList<MpesaStatementRow> rows
        = db.parseMpesaStatement(QStringLiteral("QK1,14/03/2026 08:00:00,Pay,X,ADM-0042,\"1,000.50\"\n"
                                                "QK1,14/03/2026 08:00:00,Pay,X,ADM-0042,\"1,000.50\"\n"
                                                "QK2,,Pay,X,ADM 0420,300\n"
                                                "QK3,14/03/2026,Pay,NOBODY,ZZZ,400\n"));
    QCOMPARE(rows.size(), 4);
    rows[2].votehead = QStringLiteral("Lunch");
    QString error;
    MpesaPostingReport report;
    QCOMPARE(db.postMpesaPayments(rows, &error, &report), 2);
    QCOMPARE(error, QStringLiteral("1 line(s) were not posted: QK1 (repeated in the statement)."));
    QCOMPARE(report.posted, 2);
    QCOMPARE(report.postedAmount, 1300.5);
    QCOMPARE(report.notPosted, QStringList{QStringLiteral("QK1 (repeated in the statement)")});
    QCOMPARE(payments(),
        QStringList({
            QStringLiteral("REC-MP-QK1|%1|1000.5|Tuition|M-Pesa Paybill|QK1|2026-03-14").arg(amani),
            QStringLiteral("REC-MP-QK2|%1|300|Lunch|M-Pesa Paybill|QK2|2026-03-14").arg(baraka),
        }));

    // Posting the same list again records nothing more.
    QCOMPARE(db.postMpesaPayments(rows, &error, &report), 0);
    QCOMPARE(report.postedAmount, 0.0);
    QCOMPARE(report.notPosted.size(), 3);
    QCOMPARE(payments().size(), 2);
    // And the next reading of the statement knows the receipts.
    for (const MpesaStatementRow &row : db.parseMpesaStatement(QStringLiteral("QK2,,Pay,X,ADM 0420,300")))
        QCOMPARE(row.matchStatus, QStringLiteral("ALREADY_RECORDED"));
}

void TestMpesa::postingRollsBackOnFailure()
{
    DatabaseManager &db = DatabaseManager::instance();
    QList<MpesaStatementRow> rows
        = db.parseMpesaStatement(QStringLiteral("QK1,14/03/2026,Pay,X,ADM-0042,100\n"
                                                "QK2,14/03/2026,Pay,X,ADM-0042,200\n"));
    rows[1].matchedStudentId = 9999; // a learner removed since the statement was read
    QString error;
    QCOMPARE(db.postMpesaPayments(rows, &error), 0);
    QVERIFY2(error.startsWith(QLatin1String("Posting QK2 failed:")), qPrintable(error));
    QVERIFY(payments().isEmpty());

    db.close();
    QCOMPARE(db.postMpesaPayments(rows, &error), 0);
    QCOMPARE(error, QStringLiteral("Database not open."));
}

QTEST_GUILESS_MAIN(TestMpesa)
#include "tst_mpesa.moc"
