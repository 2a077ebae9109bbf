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
    QTest::newRow("unquoted thousands split the field") << "QGH1,15/01/2026,Pay,JOHN,ADM-0042,2,500"
                                                        << "QGH1"
                                                        << "2026-01-15" << 2.0 << "MATCHED";
    QTest::newRow("semicolons, year first") << "QGH2;2026-02-03 07:05;Pay;JOHN;ADM-0042;1,234.50"
                                            << "QGH2"
                                            << "2026-02-03" << 1234.5 << "MATCHED";
    QTest::newRow("tabs, ISO time") << "QGH3\t2026-02-03T07:05:09\tPay\tJOHN\tADM-0042\t700"
                                    << "QGH3"
                                    << "2026-02-03" << 700.0 << "MATCHED";
    QTest::newRow("semicolon inside quotes is no delimiter")
        << "QGH4,3.2.2026 7:05 PM,\"Pay; thanks\",JOHN,ADM-0042,800"
        << "QGH4"
        << "2026-02-03" << 800.0 << "MATCHED";
    QTest::newRow("five fields take the amount from the last") << "QGH5,15/01/2026,Pay,JOHN,1500"
                                                               << "QGH5"
                                                               << "2026-01-15" << 1500.0 << "UNMATCHED";
    QTest::newRow("no amount") << "QGH6,15/01/2026,Pay,JOHN,ADM-0042,n/a"
                               << "QGH6"
                               << "2026-01-15" << 0.0 << "UNMATCHED";
    QTest::newRow("negative amount") << "QGH7,15/01/2026,Reversal,JOHN,ADM-0042,-500"
                                     << "QGH7"
                                     << "2026-01-15" << -500.0 << "UNMATCHED";
    QTest::newRow("day that does not exist") << "QGH8,31/02/2026 10:00:00,Pay,JOHN,ADM-0042,500"
                                             << "QGH8"
                                             << "31/02/2026 10:00:00" << 500.0 << "UNMATCHED";
    QTest::newRow("unreadable time") << "QGH9,yesterday,Pay,JOHN,ADM-0042,500"
                                     << "QGH9"
                                     << "yesterday" << 500.0 << "UNMATCHED";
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
