/*
 * Pins the display text that CodeLabels::label returns for stored codes. Qt Test runs labels()
 * once for each row labels_data() adds, so covering another code takes only a new row.
 */
#include "core/records/CodeLabels.h"

#include <QtTest>

using namespace orvanta;

class TestCodeLabels : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
};

void TestCodeLabels::labels_data()
{
    // The column names and types must match the QFETCH calls in labels(); a mismatch stops the row
    // at run time, not at compile time.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    QTest::newRow("payment") << "PAYMENT"
                             << "Payment";
    QTest::newRow("credit note") << "CREDIT_NOTE"
                                 << "Credit note";
    // The wording drops the direction prefix: turning the code into words alone would give "Out
    // issued".
    QTest::newRow("issued") << "OUT_ISSUED"
                            << "Issued";
    QTest::newRow("restocked") << "IN_RESTOCK"
                               << "Restocked";
    QTest::newRow("scanner") << "BARCODE_SCANNER"
                             << "Barcode scanner";
    QTest::newRow("spooler") << "OS_SPOOLER"
                             << "System print queue";
    QTest::newRow("counter") << "BURSAR_POS"
                             << "Bursar's counter";
    // Blanks around a code do not stop it from being read as one.
    QTest::newRow("stored with blanks") << " MARKED_LATE "
                                        << "Marked late";
    // A code the table does not know still reads as words.
    QTest::newRow("unknown code") << "CHECK_OUT_LATE"
                                  << "Check out late";
    // Texts that are not codes are shown as they are.
    QTest::newRow("one capital word") << "KCSE"
                                      << "KCSE";
    QTest::newRow("plain text") << "Mobile Money"
                                << "Mobile Money";
    // Case decides: OUT_ISSUED gives "Issued" above, while the same letters in lower case come
    // back unchanged.
    QTest::newRow("lower-case code") << "out_issued"
                                     << "out_issued";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCodeLabels::labels()
{
    QFETCH(QString, code);
    QFETCH(QString, label);
    QCOMPARE(CodeLabels::label(code), label);
}

QTEST_GUILESS_MAIN(TestCodeLabels)
#include "tst_codelabels.moc"
