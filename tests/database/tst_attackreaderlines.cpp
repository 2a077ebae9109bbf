/*
 * Feeds bank statements, learner lists and mark sheets to the import readers of DatabaseManager
 * and compares the outcome with tables of expected results. Each _data function supplies input and
 * expectation, and the test function of the same name fetches one row of it per run. The statement
 * tests judge the lines the parser hands back, while the list and mark-sheet tests judge what was
 * stored, read back by a sorted query. All tests share one database holding three learners, so the
 * tests that import into it delete what they stored before they check it.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/CsvUtil.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QtTest>

using namespace orvanta;
using orvanta::test::insertLearner;
using orvanta::test::testConnection;

namespace {

// Six columns, with money out in the fourth and money in in the fifth: a payment in leaves the
// debit empty and so shows two commas before its amount. The heading ends in a line feed, so data
// lines can be appended directly.
const QString kAttackBank
    = QStringLiteral("Posting Date,Transaction Ref,Narration,Debit,Credit,Account Reference\n");

// The encoder is asked for by name because QStringEncoder's own list of encodings has no entry for
// this code page. Latin-1, which it does have, could not carry the curly apostrophe U+2019 used
// below.
QByteArray attackCp1252(const QString &text)
{
    QStringEncoder encoder("Windows-1252");
    return encoder.encode(text);
}

QByteArray attackUtf16le(const QString &text)
{
    // Without the WriteBom flag the encoder writes no mark. With it the bytes begin FF FE.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

// The receipts a statement would credit (matched or waiting for a learner),
// and its notes with each line's reason.
QStringList attackCredited(const QList<MpesaStatementRow> &rows)
{
    QStringList receipts;
    for (const MpesaStatementRow &row : rows) {
        // Receipts keep the order of the lines, and empty or repeated ones are kept too: three
        // credited lines without a reference give three empty strings. A line of any other status
        // is left out here and shows in attackNotes.
        if (row.matchStatus == QLatin1String("MATCHED") || row.matchStatus == QLatin1String("UNMATCHED"))
            receipts << row.receiptNo;
    }
    return receipts;
}

QString attackNotes(const QList<MpesaStatementRow> &rows, const QStringList &notes)
{
    QStringList all = notes;
    // Every line is listed, the credited ones too, so a failed check shows how each was judged.
    // The three texts go into one arg call, so a percent sign inside a narration's reason is not
    // taken for a placeholder.
    for (const MpesaStatementRow &row : rows)
        all << QStringLiteral("%1: %2 %3").arg(row.receiptNo, row.matchStatus, row.reason);
    return all.join(QLatin1Char('\n'));
}

// Runs a query on the test connection and gives each record as one string, its cells joined by a
// bar, such as ADM-001|Mathematics|80.00. A query that fails comes back as a single row with the
// error text, so the caller's comparison fails and prints the cause.
QStringList attackRows(const QString &sql)
{
    QStringList rows;
    QSqlQuery q(testConnection());
    if (!q.exec(sql))
        return {QStringLiteral("query failed: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int k = 0; k < q.record().count(); ++k)
            cells << q.value(k).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    // Sorting frees the callers from the order the database returns. The expected lists must
    // therefore be written in sorted order themselves, as with English Language before
    // Mathematics.
    rows.sort();
    return rows;
}

} // namespace

// Files as banks, mobile-money desks and spreadsheets write them, fed to
// the readers below their heading lines: the false alarms a sound school
// file raises, and the shapes one step beyond those the readers were
// mended for.
class TestAttackReaderLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void aStatementCreditsWhatArrivedOnly_data();
    void aStatementCreditsWhatArrivedOnly();
    void hostileStatementsEndInTime_data();
    void hostileStatementsEndInTime();
    void aChequeReturnedOnTheNextStatementNamesItsPosting();
    void aLearnerListAdmitsLearnersOnly_data();
    void aLearnerListAdmitsLearnersOnly();
    void aMarkSheetStoresMarksAsTheyWereMeant_data();
    void aMarkSheetStoresMarksAsTheyWereMeant();

private:
    // Made in initTestCase and released in cleanupTestCase, so one environment serves every test
    // and every table row.
    std::unique_ptr<test::TestEnvironment> env;
};

// These three learners stay for the whole run: statements and mark sheets refer to them by
// admission number, and the clean-up of the learner list test spares them. If one insert fails, Qt
// Test runs none of the tests.
void TestAttackReaderLines::initTestCase()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
    QVERIFY(
        insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"))
        > 0);
    QVERIFY(
        insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Baraka Kamau"), QStringLiteral("Grade 7"))
        > 0);
    QVERIFY(
        insertLearner(QStringLiteral("ADM-003"), QStringLiteral("Chebet Wanjiru"), QStringLiteral("Grade 8"))
        > 0);
}

void TestAttackReaderLines::cleanupTestCase()
{
    env.reset();
}

void TestAttackReaderLines::aStatementCreditsWhatArrivedOnly_data()
{
    // The input is kept as bytes, not text, because the encoding is part of what some rows try. An
    // empty credited list also asks for a note that says why.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("credited");
    const auto utf8 = [](const QString &text) { return text.toUtf8(); };
    const QStringList both{QStringLiteral("FT1"), QStringLiteral("FT2")};
    // The two credits add up to 7000.00, the figure the total lines at the end of this table
    // carry.
    const QString two = QStringLiteral("16/01/2026,FT1,CASH DEPOSIT,,3000.00,ADM-001\n"
                                       "17/01/2026,FT2,CASH DEPOSIT,,4000.00,ADM-002\n");

    // Sound statements the readers must credit whole.
    QTest::newRow("a narrative with a negation of no outcome") << utf8(kAttackBank
        + QStringLiteral("16/01/2026,FT1,\"School fees paid via agent, not cash\",,5000.00,ADM-001\n"))
                                                               << QStringList{QStringLiteral("FT1")};
    // Both lines hold the number 2026 and the amount 5000.00, one in and one out. A shared year
    // must not make the second line look like the return of the first, so FT1 stays credited.
    QTest::newRow("a year named by a fee and by a supplier's payment of the same amount")
        << utf8(kAttackBank
               + QStringLiteral("16/01/2026,FT1,FEES TERM 1 2026,,5000.00,ADM-001\n"
                                "17/01/2026,FT2,LPO SUPPLIES 2026,5000.00,,SUP-009\n"))
        << QStringList{QStringLiteral("FT1")};
    // FT3 pays out the same 3000.00 that FT1 brought in, and both name account 0110223344. Since
    // FT2 names it as well, the number says nothing about which lines belong together.
    QTest::newRow("the school's account number in every narrative") << utf8(kAttackBank
        + QStringLiteral("16/01/2026,FT1,CASH DEP AC 0110223344,,3000.00,ADM-001\n"
                         "16/01/2026,FT2,CASH DEP AC 0110223344,,2000.00,ADM-002\n"
                         "17/01/2026,FT3,SALARY AC 0110223344,3000.00,,STAFF-04\n"))
                                                                    << both;
    QTest::newRow("title summary figures: amount on hold, uncleared, pending") << utf8(
        QStringLiteral("Account Name:,ST MARY'S SCHOOL\nAmount on Hold:,0.00\nUncleared Effects:,0.00\n"
                       "Pending Transactions:,0\n\n")
        + kAttackBank + two) << both;
    QTest::newRow("title: a status that negates no outcome") << utf8(
        QStringLiteral("Statement status:,Not reconciled\nPrinted:,Not for official use\n\n") + kAttackBank
        + two) << both;
    // STERLING is also the name of a currency, but here it belongs to the account's name, and the
    // currency line says KES.
    QTest::newRow("title: an account named Sterling") << utf8(
        QStringLiteral("Account Name:,STERLING ACADEMY FEES A/C\nCurrency:,KES\n\n") + kAttackBank + two)
                                                      << both;
    // In this code page U+2019 is the byte 92 and U+00CB the byte CB (hexadecimal). Neither forms
    // valid UTF-8 where it stands, so decoding the file as UTF-8 would spoil the text.
    QTest::newRow("Windows-1252 titles and names") << attackCp1252(
        QStringLiteral("Account Name:,ST MARY\u2019S SCHOOL,,,,\nBranch:,K\u00E9rugoya,,,,\n") + kAttackBank
        + QStringLiteral("16/01/2026,FT1,CASH DEPOSIT ZO\u00CB,,3000.00,ADM-001\n"
                         "17/01/2026,FT2,CASH DEPOSIT,,4000.00,ADM-002\n"))
                                                   << both;
    // The dot groups thousands and the comma marks decimals: 3.000,00 is three thousand. The title
    // lines are padded to the same six cells as the heading.
    QTest::newRow("semicolons, decimal commas and padded titles")
        << utf8(QStringLiteral("Account Name:;ST MARY'S SCHOOL;;;;\nCurrency:;KES;;;;\n;;;;;\n"
                               "Posting Date;Transaction Ref;Narration;Debit;Credit;Account Reference\n"
                               "16/01/2026;FT1;CASH DEPOSIT;;3.000,00;ADM-001\n"
                               "17/01/2026;FT2;CASH DEPOSIT;;4.000,50;ADM-002\n"))
        << both;
    // The replacements work on copies, since replace changes the string it is called on and both
    // sources are const.
    QTest::newRow("UTF-16 with a byte-order mark and a KES title")
        << attackUtf16le(QStringLiteral("Statement of Account (KES)\r\n")
               + QString(kAttackBank).replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
               + QString(two).replace(QLatin1Char('\n'), QStringLiteral("\r\n")))
        << both;

    // A statement of nameless lines (a date and an amount) is read as it
    // is: a third line equal to the first two is no total there.
    QTest::newRow("nameless lines, the third the sum of the first two")
        << utf8(kAttackBank
               + QStringLiteral("16/01/2026,,,,1000.00,\n17/01/2026,,,,2000.00,\n18/01/2026,,,,3000.00,\n"))
        << QStringList{QString(), QString(), QString()};
    // One step beyond the returned credit: one recall takes back one of two
    // payments of a fee, and a statement of one learner's lines still names
    // the learner on every line.
    QTest::newRow("two payments of one fee and one recall") << utf8(kAttackBank
        + QStringLiteral("16/01/2026,FT1,EFT CREDIT,,5000.00,ADM-001\n"
                         "16/01/2026,FT2,EFT CREDIT,,5000.00,ADM-001\n"
                         "17/01/2026,FT3,EFT RCL,5000.00,,ADM-001\n"))
                                                            << QStringList{QStringLiteral("FT2")};
    // The recall of 5000.00 equals FT1, so FT1 drops out and FT2 with 1000.00 stays. Every line
    // names ADM-003, so the amount has to tell the payments apart. In the row before this one the
    // amounts are equal too, and there the earlier payment is the one expected to go.
    QTest::newRow("one learner's statement with a recall") << utf8(kAttackBank
        + QStringLiteral("16/01/2026,FT1,EFT CREDIT,,5000.00,ADM-003\n"
                         "16/01/2026,FT2,CASH DEPOSIT,,1000.00,ADM-003\n"
                         "17/01/2026,FT3,EFT RCL,5000.00,,ADM-003\n"))
                                                           << QStringList{QStringLiteral("FT2")};

    // What must never be credited.
    QTest::newRow("a USD title in a semicolon file")
        << utf8(QStringLiteral("Currency:;USD;;;;\n"
                               "Posting Date;Transaction Ref;Narration;Debit;Credit;Account Reference\n"
                               "16/01/2026;FT1;CASH DEPOSIT;;3.000,00;ADM-001\n"))
        << QStringList();
    // Only the title ends in a carriage return and line feed; the heading and the data lines end
    // in a line feed alone, so the file mixes both endings.
    QTest::newRow("a USD title in UTF-16")
        << attackUtf16le(QStringLiteral("Currency:,USD\r\n") + kAttackBank + two) << QStringList();
    // Here a single amount column replaces debit and credit, and its heading is the one place that
    // names the currency: in brackets, after the word, before it or behind a dash.
    for (const char *heading :
        {"Amount (USD)", "Amount in USD", "USD Amount", "Amount - USD", "Credit Amount USD"}) {
        QTest::addRow("a heading naming USD: %s", heading) << utf8(
            QStringLiteral("Posting Date,Transaction Ref,Narration,%1,Account Reference\n"
                           "16/01/2026,FT1,CASH DEPOSIT,3000.00,ADM-001\n")
                .arg(QLatin1String(heading))) << QStringList();
    }
    // Each line repeats the sum 3000.00 + 4000.00. Some carry a date or the account reference
    // ADM-001, which makes them resemble a real payment. Were one credited, its receipt would join
    // the list as a third entry and the comparison would fail.
    for (const char *total : {",,,,7000.00,", "31/01/2026,,,,7000.00,", ",,Total credits,,7000.00,ADM-001",
             "TOTAL:,,,,7000.00,ADM-001", "Totals,,,,7000.00,ADM-001", "Total (KES),,,,7000.00,ADM-001"}) {
        QTest::addRow("a total line: %s", total)
            << utf8(kAttackBank + two + QLatin1String(total) + QLatin1Char('\n')) << both;
    }
}

// What a statement credits: the lines that arrived in the school's
// currency, every one of them; a line a title, a heading or its own cells
// put in doubt is held with a note.
void TestAttackReaderLines::aStatementCreditsWhatArrivedOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, credited);
    // Decoding and parsing are tried as one chain, so a wrongly guessed encoding shows up as
    // wrongly credited lines.
    const DecodedText decoded = decodeImportText(bytes);
    QStringList notes;
    const QList<MpesaStatementRow> rows
        = DatabaseManager::instance().parseMpesaStatement(decoded.text, &notes);
    const QStringList got = attackCredited(rows);
    // The lists are compared in order, so a missing, an extra or a misplaced receipt each fails
    // the row.
    QVERIFY2(got == credited,
        qPrintable(
            QStringLiteral("credited %1\n%2").arg(got.join(QLatin1Char(',')), attackNotes(rows, notes))));
    if (credited.isEmpty())
        QVERIFY2(!attackNotes(rows, notes).trimmed().isEmpty(), "held without a note");
}

void TestAttackReaderLines::hostileStatementsEndInTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("credited");
    QString many = kAttackBank;
    // Room for 5.2 million characters spares most of the regrowth during the loop. It is an
    // estimate and not a limit: the string grows by itself beyond it.
    many.reserve(100000 * 52);
    // Each pass adds one payment in and one out, hence 50,000 credited. All narrations share the
    // number 2026, while the amounts differ, 5000.00 against 4000.00, so no debit takes a credit
    // back. A reader that compared every debit with every credit would need 2.5 billion
    // comparisons.
    for (int i = 0; i < 50000; ++i) {
        many += QStringLiteral("16/01/2026,FT%1,CASH DEP 2026 004512,,5000.00,ADM-001\n").arg(i);
        many += QStringLiteral("17/01/2026,DR%1,CHQ 004513 2026,4000.00,,ADM-002\n").arg(i);
    }
    QTest::newRow("100,000 lines, half money out") << many << 50000;
    // The title is a single cell of 1,048,576 letters, and the ordinary payment after it must
    // still be credited. The outer QString gives the sum the exact type that the text column
    // expects.
    QTest::newRow("a title line of 1 MB") << QString(QString(1 << 20, QLatin1Char('A')) + QLatin1Char('\n')
        + kAttackBank + QStringLiteral("16/01/2026,FT1,CASH DEPOSIT,,3000.00,ADM-001\n"))
                                          << 1;
    // Repeating eight characters 100,000 times makes one quoted cell of 800,000. It names USD as
    // well as KES, so the currency is in doubt and nothing may be credited.
    QString codes;
    for (int i = 0; i < 100000; ++i)
        codes += QStringLiteral("KES USD ");
    QTest::newRow("a title cell full of currency codes")
        << QString(QStringLiteral("Currency:,\"") + codes + QStringLiteral("\"\n") + kAttackBank
               + QStringLiteral("16/01/2026,FT1,CASH DEPOSIT,,3000.00,ADM-001\n"))
        << 0;
}

// Hostile statements end within seconds, and hold what they put in doubt.
void TestAttackReaderLines::hostileStatementsEndInTime()
{
    QFETCH(QString, text);
    QFETCH(int, credited);
    // The clock covers the parsing alone: the text was built earlier, and the time is read before
    // anything is counted or printed.
    QElapsedTimer timer;
    timer.start();
    QStringList notes;
    const QList<MpesaStatementRow> rows = DatabaseManager::instance().parseMpesaStatement(text, &notes);
    const qint64 elapsed = timer.elapsed();
    qInfo("parsed %lld lines in %lld ms", qlonglong(rows.size()), qlonglong(elapsed));
    QCOMPARE(attackCredited(rows).size(), credited);
    // Only a reading that grows faster than its lines misses this on a busy
    // machine; what a line costs is the statement bench's to say.
    QVERIFY2(elapsed < 120000, qPrintable(QString::number(elapsed)));
}

// A cheque deposited and posted on January's statement comes back on
// February's: the debit names the cheque and the amount of a payment the
// ledger holds, and the reader says so rather than "nothing paid in".
void TestAttackReaderLines::aChequeReturnedOnTheNextStatementNamesItsPosting()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<MpesaStatementRow> january = db.parseMpesaStatement(
        kAttackBank + QStringLiteral("16/01/2026,FTCHQ1,CHQ DEPOSIT 004512,,20000.00,ADM-002\n"));
    QCOMPARE(attackCredited(january), QStringList{QStringLiteral("FTCHQ1")});
    QString error;
    // Posting puts the payment into the ledger, the only place where the February reading can find
    // it, as each call gets the text of one statement. FTCHQ1 is not removed afterwards, so a
    // statement test added later would run with it present.
    QCOMPARE(db.postMpesaPayments(january, &error), 1);
    QStringList notes;
    // The debit shares the cheque number 004512 and the amount 20000.00 with the January deposit
    // but has a reference of its own, FTR9.
    const QList<MpesaStatementRow> february = db.parseMpesaStatement(kAttackBank
            + QStringLiteral("03/02/2026,FTR9,RETURNED CHQ 004512 REFER TO DRAWER,20000.00,,ADM-002\n"),
        &notes);
    const QString said = attackNotes(february, notes);
    // FTCHQ1 appears nowhere in the February text, so finding it in the notes shows that it came
    // from the posted payment.
    QVERIFY2(said.contains(QLatin1String("FTCHQ1")), qPrintable(said));
}

void TestAttackReaderLines::aLearnerListAdmitsLearnersOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("admitted");
    const QString head = QStringLiteral("Admission No,Full Name,Gender,Grade,Remarks\n");
    // The word left can also report a departure, like the transfer in the last row of this table.
    // Here it describes a hand and an eye, so both learners are expected.
    QTest::newRow("a remark of a left hand or a left eye")
        << (head
               + QStringLiteral("ADM-101,Dalia Mwangi,F,Grade 7,Left-handed\n"
                                "ADM-102,Erick Njoroge,M,Grade 7,Sits in front (left eye weak)\n"))
               .toUtf8()
        << QStringList{QStringLiteral("ADM-101"), QStringLiteral("ADM-102")};
    // The name column comes first here, so a line opens with the word Total just as a totals line
    // would, yet it carries an admission number, a gender and a grade.
    QTest::newRow("learners named Total and Jumla")
        << QStringLiteral("Full Name,Admission No,Gender,Grade\nTotal Mwangi,1034,M,Grade 7\n"
                          "Jumla Wekesa,1035,M,Grade 7\n")
               .toUtf8()
        << QStringList{QStringLiteral("1034"), QStringLiteral("1035")};
    QTest::newRow("Windows-1252 names") << attackCp1252(
        head + QStringLiteral("ADM-103,Zo\u00EB Wanjiru,F,Grade 7,\nADM-104,Ren\u00E9e Atieno,F,Grade 7,\n"))
                                        << QStringList{QStringLiteral("ADM-103"), QStringLiteral("ADM-104")};
    QTest::newRow("a departure in the remarks still holds")
        << (head + QStringLiteral("ADM-105,Faith Chebet,F,Grade 7,Transferred to Nakuru\n")).toUtf8()
        << QStringList();
}

// A learner list admits its learners, every one, and nothing else.
void TestAttackReaderLines::aLearnerListAdmitsLearnersOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, admitted);
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importStudentsCsv(decodeImportText(bytes).text);
    // The same condition serves the query and the deletion, so exactly what was read is removed
    // and the three learners from initTestCase remain.
    const QString others = QStringLiteral("admission_no NOT IN ('ADM-001','ADM-002','ADM-003')");
    const QStringList stored
        = attackRows(QStringLiteral("SELECT admission_no FROM students WHERE ") + others);
    // The deletion comes before the check because a failing QVERIFY2 leaves the function at once.
    // The learners would then stay and spoil the next row's result.
    QSqlQuery(testConnection()).exec(QStringLiteral("DELETE FROM students WHERE ") + others);
    QVERIFY2(stored == admitted,
        qPrintable(stored.join(QLatin1Char(',')) + QLatin1Char('\n') + result.notes.join(QLatin1Char('\n'))));
}

void TestAttackReaderLines::aMarkSheetStoresMarksAsTheyWereMeant_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("stored"); // empty: the sheet refused, with a note
    const QString head = QStringLiteral("Adm No,Name,Mathematics,English\n");
    const QString marks = QStringLiteral("ADM-001,Amani Otieno,40,30\nADM-002,Baraka Kamau,35,25\n");
    // With a maximum of 50 each mark is brought to a scale of 100: 40 becomes 80.00, 30 becomes
    // 60.00, 35 becomes 70.00 and 25 becomes 50.00. The sheet's heading English is stored as
    // English Language.
    const QStringList doubled{QStringLiteral("ADM-001|English Language|60.00"),
        QStringLiteral("ADM-001|Mathematics|80.00"), QStringLiteral("ADM-002|English Language|50.00"),
        QStringLiteral("ADM-002|Mathematics|70.00")};
    // Without a maxima row the same marks are stored unscaled, so 40 stays 40.00.
    const QStringList asWritten{QStringLiteral("ADM-001|English Language|30.00"),
        QStringLiteral("ADM-001|Mathematics|40.00"), QStringLiteral("ADM-002|English Language|25.00"),
        QStringLiteral("ADM-002|Mathematics|35.00")};
    // The maxima follow the learners here, so the scale has to reach back to marks already read.
    QTest::newRow("an Out of row as the last row")
        << head + marks + QStringLiteral(",Out of,50,50\n") << doubled;
    for (const char *label :
        {"Full Marks", "Maximum Possible", "Out of 50", "Max. Marks", "Marks Obtainable"}) {
        QTest::addRow("a maxima row named %s", label)
            << head + QStringLiteral(",%1,50,50\n").arg(QLatin1String(label)) + marks << doubled;
    }
    // Both Mathematics marks, 40 and 35, exceed the maximum of 30. Nothing at all is stored, not
    // even the English marks, which fit within 50.
    QTest::newRow("a mark above its row's maximum")
        << head + QStringLiteral(",Out of,30,50\n") + marks << QStringList();
    // The register holds Amani Otieno and Baraka Kamau. The admission numbers agree, and the names
    // differ only in order, capitals and a shortened first name.
    QTest::newRow("names surname first, in capitals, with an initial")
        << head + QStringLiteral("ADM-001,OTIENO AMANI,40,30\nADM-002,B. Kamau,35,25\n") << asWritten;
    QTest::newRow("a name with a middle name the register lacks")
        << head + QStringLiteral("ADM-001,Amani Juma Otieno,40,30\nADM-002,Baraka Kamau,35,25\n")
        << asWritten;
    // The number belongs to Amani and the name to Baraka, so the row contradicts itself. Only that
    // row is dropped; the two marks of ADM-002 are still stored, unlike the sheet with a mark
    // above its maximum.
    QTest::newRow("a name of another learner still refuses its row")
        << head + QStringLiteral("ADM-001,Baraka Kamau,40,30\nADM-002,Baraka Kamau,35,25\n")
        << QStringList{
               QStringLiteral("ADM-002|English Language|25.00"), QStringLiteral("ADM-002|Mathematics|35.00")};
}

// A mark sheet stores each mark on the scale its maxima row gives, or
// refuses the sheet naming the row; a name written another way is the same
// learner.
void TestAttackReaderLines::aMarkSheetStoresMarksAsTheyWereMeant()
{
    QFETCH(QString, text);
    QFETCH(QStringList, stored);
    DatabaseManager &db = DatabaseManager::instance();
    const CsvImportResult result = db.importAssessmentsCsv(
        text, QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End-Term Assessment"));
    // The join lists marks by admission number instead of internal id, and the fixed two decimals
    // make the text independent of how the score is held.
    const QStringList got
        = attackRows(QStringLiteral("SELECT s.admission_no, a.subject, printf('%.2f', a.score) FROM "
                                    "assessments a JOIN students s ON s.id = a.student_id"));
    // Cleared before the check, which may return early: marks left behind would make the next
    // sheet, perhaps a refused one, look as if it had stored them.
    QSqlQuery(testConnection()).exec(QStringLiteral("DELETE FROM assessments"));
    QVERIFY2(got == stored,
        qPrintable(got.join(QLatin1Char(',')) + QLatin1Char('\n') + result.notes.join(QLatin1Char('\n'))));
    if (stored.isEmpty())
        QVERIFY(!result.notes.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAttackReaderLines)
#include "tst_attackreaderlines.moc"
