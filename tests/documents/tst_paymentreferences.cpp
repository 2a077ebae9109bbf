// A payment's method is shown with its reference wherever it is printed or
// listed, and alone when it has none: a cash payment without a reference
// printed "Cash (Ref: )" on the receipt and "Cash ()" in the ledger.
#include "app/pages/finance/FinanceTableModels.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Only the method and the reference vary between rows; the other fields stay fixed, so a
// difference in the output comes from those two.
FeeTransactionRecord payment(const QString &method, const QString &reference)
{
    FeeTransactionRecord t;
    t.receiptNo = QStringLiteral("RCT-2026-0007");
    t.txType = QStringLiteral("PAYMENT");
    t.txDate = QStringLiteral("2026-03-05");
    t.votehead = QStringLiteral("Tuition");
    t.paymentMethod = method;
    t.referenceCode = reference;
    t.amount = 4500;
    t.recordedBy = QStringLiteral("bursar");
    return t;
}

StudentRecord learner()
{
    StudentRecord s;
    s.fullName = QStringLiteral("Achieng Otieno");
    s.admissionNo = QStringLiteral("ADM-0001");
    s.gradeLevel = QStringLiteral("Grade 6");
    s.stream = QStringLiteral("East");
    return s;
}

} // namespace

// Each data row names a writer, a payment and the text expected from it. The test builds the
// payment, has written() pass it through that writer, then looks for the expected text and for
// leftover empty brackets.
class TestPaymentReferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void methodShowsItsReferenceOrNoBrackets_data();
    void methodShowsItsReferenceOrNoBrackets();

private:
    // The text a writer gives of the payment, white space runs made one blank.
    QString written(const QString &writer, const FeeTransactionRecord &transaction);

    // Rebuilt around every data row, since QtTest runs init() and cleanup() for each one.
    // written() takes its PDF path from here, so it must not run before init().
    std::unique_ptr<test::TestEnvironment> env;
};

void TestPaymentReferences::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // A failure here makes QtTest skip the row's test body, so no writer runs on a half-prepared
    // school.
    QVERIFY(test::setUpDocumentSchool(*env));
}

void TestPaymentReferences::cleanup()
{
    env.reset();
}

// Picks the writer by the exact name used in the data rows. A name that matches no branch ends up
// at the thermal PDF, so a new writer needs its own branch before that point.
QString TestPaymentReferences::written(const QString &writer, const FeeTransactionRecord &transaction)
{
    if (writer == QLatin1String("fee ledger")) {
        FeeLedgerModel ledger(QStringLiteral("KES"), nullptr);
        ledger.setRows({transaction});
        return ledger.data(ledger.index(0, 5), Qt::DisplayRole).toString();
    }
    if (writer == QLatin1String("LaTeX receipt"))
        return test::comparableText(DocumentRenderer::receiptLatex(transaction, learner()));
    // The bytes are read one character each and returned without comparableText(), because the
    // expected strings for this writer end in a newline.
    if (writer == QLatin1String("thermal printer"))
        return QString::fromLatin1(buildEscPosReceipt(transaction, learner(), false).bytes);
    const QString pdf = env->path(QStringLiteral("receipt.pdf"));
    QString error;
    const bool saved = writer == QLatin1String("A4 receipt")
        ? DocumentRenderer::exportReceiptPdf(transaction, learner(), pdf, &error)
        : renderThermalReceiptPdf(transaction, learner(), pdf);
    // The failure is returned as text, so the row fails on the missing payment method and prints
    // this message. Only the A4 export is given the error string; for the thermal PDF nothing
    // follows the colon.
    if (!saved)
        return QStringLiteral("not written: ") + error;
    return test::comparableText(test::pdfText(pdf));
}

void TestPaymentReferences::methodShowsItsReferenceOrNoBrackets_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("shown");

    // The closing backslashes and newlines pin the end of the entry: "Cash ()" followed by a LaTeX
    // line break does not contain "Cash" followed directly by one.
    const QList<std::tuple<const char *, const char *, const char *>> writers = {
        // writer, with a reference, without
        {"fee ledger", "M-Pesa (QK12AB)", "Cash"},
        {"A4 receipt", "Payment Channel: M-Pesa (Ref: QK12AB)", "Payment Channel: Cash"},
        {"LaTeX receipt", "M-Pesa (QK12AB) \\\\", "Cash \\\\"},
        {"thermal printer", "MODE / REF : M-Pesa / QK12AB\n", "MODE       : Cash\n"},
        {"thermal picture", "M-Pesa (QK12AB)", "Cash"},
    };
    for (const auto &[writer, with, without] : writers) {
        QTest::addRow("%s, reference", writer) << writer << "M-Pesa"
                                               << "QK12AB" << with;
        QTest::addRow("%s, no reference", writer) << writer << "Cash"
                                                  << "" << without;
        // Three blanks are not an empty string, so this row fails a writer that only checks for
        // emptiness; the expected text is the same as with no reference.
        QTest::addRow("%s, blank reference", writer) << writer << "Cash"
                                                     << "   " << without;
    }
}

void TestPaymentReferences::methodShowsItsReferenceOrNoBrackets()
{
    QFETCH(QString, writer);
    QFETCH(QString, method);
    QFETCH(QString, reference);
    QFETCH(QString, shown);
    // Of the two names ending in "receipt", only the A4 one is read back from a PDF; the LaTeX
    // source is compared directly and needs no tool.
    if (writer.endsWith(QLatin1String("receipt")) && writer != QLatin1String("LaTeX receipt"))
        ORVANTA_REQUIRE_TOOL("pdftotext");
    if (writer == QLatin1String("thermal picture"))
        ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = written(writer, payment(method, reference));
    QVERIFY2(text.contains(shown), qPrintable(text));
    // Finding the expected text is not enough: "Cash ()" in the ledger also contains "Cash". The
    // last pattern covers the printer's slash form, where an empty reference would leave "Cash / "
    // at the end of the line.
    for (const char *empty : {"()", "( )", "(Ref: )", "(Ref:)", "/ \n"})
        QVERIFY2(!text.contains(QLatin1String(empty)), qPrintable(text));
}

QTEST_MAIN(TestPaymentReferences)
#include "tst_paymentreferences.moc"
