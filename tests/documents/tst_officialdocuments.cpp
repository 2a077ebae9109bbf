// The official documents as files and printouts, read back with outside tools: pdfinfo for the
// page set-up, pdftotext for the painters' texts, zbarimg on pdftoppm pages for the symbols.
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// The last three are variants of the receipt and the report card with other data, not further
// kinds of paper. The values also number the files that pdfOf names, so two enumerators never
// share a PDF.
enum OfficialDocument {
    ReportCard,
    IdCards,
    Receipt,
    Invoice,
    Certificate,
    CreditReceipt,
    BareReportCard,
    TermReportCard
};

// The base record that overpaidLearner and bareLearner copy and alter. No curriculum is set here,
// yet the report card's QR payload is expected to hold kenyan_cbc. The balance of 4250.5 is
// printed as KES 4,250.50.
StudentRecord officialLearner()
{
    StudentRecord s;
    s.id = 1;
    s.admissionNo = QStringLiteral("ADM-2026-0042");
    s.fullName = QStringLiteral("Amani Wanjiru Otieno");
    s.gender = QStringLiteral("Female");
    s.dob = QStringLiteral("2012-08-20");
    s.nemisUpi = QStringLiteral("UPI7731K");
    s.gradeLevel = QStringLiteral("Grade 8");
    s.stream = QStringLiteral("East");
    s.pathway = QStringLiteral("STEM");
    s.boardingStatus = QStringLiteral("Day Scholar");
    s.guardianName = QStringLiteral("Joseph Otieno");
    s.guardianPhone = QStringLiteral("+254 722 000 111");
    s.feeBalance = 4250.5;
    return s;
}

// Fourteen subjects of one mark each: more rows than the card once drew.
QList<AssessmentRecord> fourteenMarks()
{
    QList<AssessmentRecord> marks;
    for (int i = 0; i < 14; ++i) {
        AssessmentRecord a;
        a.subject = QStringLiteral("Learning Area %1").arg(i + 1);
        a.score = 50 + i; // mean 56.5
        // Only the first mark has a remark, so the card is also drawn with thirteen rows that have
        // none.
        a.teacherRemarks = i == 0 ? QStringLiteral("Sharp and curious") : QString();
        marks << a;
    }
    return marks;
}

// A term of sixteen results: a CAT and an end-term in each of eight subjects, listed exam by exam
// as the marks book holds them.
QList<AssessmentRecord> sixteenResults()
{
    // The subjects are in alphabetical order, and the loops below go through them once per exam.
    // The two results of a subject therefore lie eight entries apart, and a card that joined only
    // neighbouring rows would print each subject twice.
    static const char *const subjects[] = {"English", "Kiswahili", "Integrated Science", "Mathematics",
        "Physical Education", "Pre-Technical Studies", "Religious Education", "Social Studies"};
    QList<AssessmentRecord> marks;
    for (const char *exam : {"CAT", "End-Term"}) {
        for (int i = 0; i < 8; ++i) {
            AssessmentRecord a;
            a.subject = QLatin1String(subjects[i]);
            a.examType = QLatin1String(exam);
            // Wrapping exam in QLatin1String compares the text, where == on two char pointers
            // would compare addresses. The last subject gets 40 + 14 = 54 and 60 + 14 = 74, a mean
            // of 64, and the eight means from 50 to 64 average 57.0.
            a.score = (QLatin1String(exam) == QLatin1String("CAT") ? 40 : 60) + 2 * i;
            marks << a;
        }
    }
    return marks;
}

// Fixes the amount for both kinds, so the receipt and the invoice differ only in what the shared
// helper makes of the flag. It is printed as KES 1,234,567.50 but stands in the QR payload as
// 1234567.50.
FeeTransactionRecord transaction(bool invoice)
{
    return test::documentFeeTransaction(invoice, 1234567.5);
}

// A learner who paid more than was billed: the school owes the difference.
StudentRecord overpaidLearner()
{
    StudentRecord s = officialLearner();
    // A negative balance is a credit. The receipt has to show it as "Credit Balance: KES
    // 12,500.00", without the minus sign.
    s.feeBalance = -12500.0;
    return s;
}

// A learner whose records lack the national number, the stream, the pathway
// and the residency, with a CAT and an end-term in one subject.
StudentRecord bareLearner()
{
    StudentRecord s = officialLearner();
    s.nemisUpi.clear();
    s.stream.clear();
    s.pathway.clear();
    s.boardingStatus.clear();
    return s;
}

// The second record starts as a copy of the first, so the subject is the same in both and only
// exam and score differ. The card has to count one subject with a mean of (61 + 74) / 2 = 67.5.
QList<AssessmentRecord> twoExamsOfOneSubject()
{
    AssessmentRecord cat;
    cat.subject = QStringLiteral("Mathematics");
    cat.examType = QStringLiteral("Mid-Term CAT");
    cat.score = 61;
    AssessmentRecord endTerm = cat;
    endTerm.examType = QStringLiteral("End-Term Exam");
    endTerm.score = 74;
    return {cat, endTerm};
}

// Kept in mixed case because the two uses differ: the certificate prints it in capitals, while its
// QR payload holds it as written here.
const QString kTitle = QStringLiteral("Best in Science");

// Has to pass the same records and texts as previewDocument, since previewPrintsTheWritersPage
// compares the two outputs word by word and as pictures. A change to one of the switches belongs
// in the other too.
bool writeDocument(OfficialDocument document, const QString &path, QString *error)
{
    switch (document) {
    case ReportCard:
        return DocumentRenderer::exportReportCardPdf(officialLearner(), fourteenMarks(),
            QStringLiteral("Term 1"), QStringLiteral("2026"), path, error);
    case IdCards:
        return DocumentRenderer::exportIdCardsPdf({officialLearner()}, true, path, error);
    // Both labels share one call, and the comparison with Invoice chooses which transaction is
    // built.
    case Receipt:
    case Invoice:
        return DocumentRenderer::exportReceiptPdf(
            transaction(document == Invoice), officialLearner(), path, error);
    case Certificate:
        return DocumentRenderer::exportCertificatePdf(officialLearner(), kTitle,
            QStringLiteral("For outstanding work in the science fair."), path, error);
    case CreditReceipt:
        return DocumentRenderer::exportReceiptPdf(transaction(false), overpaidLearner(), path, error);
    case BareReportCard:
        return DocumentRenderer::exportReportCardPdf(bareLearner(), twoExamsOfOneSubject(),
            QStringLiteral("Term 1"), QStringLiteral("2026"), path, error);
    case TermReportCard:
        return DocumentRenderer::exportReportCardPdf(officialLearner(), sixteenResults(),
            QStringLiteral("Term 1"), QStringLiteral("2026"), path, error);
    }
    // Each enumerator returns above, so only a value from outside the enum arrives here.
    return false;
}

// Returns nothing. What it did is seen through the prompt script, or through the real dialog when
// no script is in place, in which case the call blocks until that dialog closes.
void previewDocument(OfficialDocument document, QWidget *parent)
{
    switch (document) {
    case ReportCard:
        DocumentRenderer::previewReportCard(
            parent, officialLearner(), fourteenMarks(), QStringLiteral("Term 1"), QStringLiteral("2026"));
        break;
    case IdCards:
        DocumentRenderer::previewIdCards(parent, {officialLearner()}, true);
        break;
    case Receipt:
    case Invoice:
        DocumentRenderer::previewReceipt(parent, transaction(document == Invoice), officialLearner());
        break;
    case Certificate:
        DocumentRenderer::previewMeritCertificate(
            parent, officialLearner(), kTitle, QStringLiteral("For outstanding work in the science fair."));
        break;
    case CreditReceipt:
        DocumentRenderer::previewReceipt(parent, transaction(false), overpaidLearner());
        break;
    case BareReportCard:
        DocumentRenderer::previewReportCard(
            parent, bareLearner(), twoExamsOfOneSubject(), QStringLiteral("Term 1"), QStringLiteral("2026"));
        break;
    case TermReportCard:
        DocumentRenderer::previewReportCard(
            parent, officialLearner(), sixteenResults(), QStringLiteral("Term 1"), QStringLiteral("2026"));
        break;
    }
}

// The 56.5 is the mean of fourteenMarks, so changing those scores means changing this text. It
// serves both as the expected QR content and as the input of the printed verification reference.
QString reportPayload()
{
    return QStringLiteral("ORVANTA|REPORT|ADM-2026-0042|kenyan_cbc|Term 1|2026|56.5");
}

// Works out the reference separately from the renderer: SHA-256 over the UTF-8 bytes, written in
// hexadecimal, cut to the first 16 digits (8 of the 32 bytes) and put in capitals.
QString digestReference(const QString &payload)
{
    return QString::fromLatin1(QCryptographicHash::hash(payload.toUtf8(), QCryptographicHash::Sha256).toHex())
        .left(16)
        .toUpper();
}

QString comparable(const QString &text)
{
    return test::comparableText(text);
}

// Sorted, because pdftotext may read the same words in another order from the printed page.
// Repeated words are kept, so one that is missing on one side still shows.
QStringList words(const QString &text)
{
    QStringList list = comparable(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// The page shrunk to a coarse grey grid, for comparing two renderings of one page.
QImage coarse(const QImage &page, const QRect &area)
{
    // The grid of 100 by 141 has roughly the proportions of upright A4. The aspect ratio is
    // ignored so that any input, a landscape page included, ends up at exactly this size, as
    // meanDifference needs. Smooth scaling averages away small differences in edges and line
    // positions.
    return page.copy(area)
        .scaled(100, 141, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
}

// Gives the average grey difference per pixel, from 0 for equal pictures to 255 for black against
// white. The loops follow the size of a, so b must be at least as large and a must not be empty.
// Both come from coarse, which makes them equal in size.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    }
    return sum / (a.width() * a.height());
}

} // namespace

// Qt Test calls the slots, with each _data slot filling the rows for the test of the same name.
// The tests read PDFs made through pdfOf and compare them with fixed texts, symbol payloads or the
// output of the preview.
class TestOfficialDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pdfSetUp_data();
    void pdfSetUp();
    void painterTexts_data();
    void painterTexts();
    void painterOmits_data();
    void painterOmits();
    void symbolsDecodeExactly_data();
    void symbolsDecodeExactly();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void previewPrintsTheWritersPage_data();
    void previewPrintsTheWritersPage();
    void previewDialogOpensOffscreen_data();
    void previewDialogOpensOffscreen();

private:
    QString pdfOf(OfficialDocument document);

    // Created in initTestCase and released in cleanupTestCase. The tests take their file paths
    // from it and may not run without it.
    std::unique_ptr<test::TestEnvironment> m_env;
};

// Builds the environment first, because the school's data is set up inside it. A failed check here
// keeps Qt Test from running the tests.
void TestOfficialDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
}

void TestOfficialDocuments::cleanupTestCase()
{
    m_env.reset();
}

// The file name holds only the enum value, so tests asking for the same document share a path. The
// lambda leaves the choice of exporter and data to writeDocument.
QString TestOfficialDocuments::pdfOf(OfficialDocument document)
{
    return test::pdfWrittenOnce(m_env->path(QStringLiteral("document-%1.pdf").arg(int(document))),
        [document](const QString &path, QString *error) { return writeDocument(document, path, error); });
}

// The report card and the identity cards name the application as creator, while the receipt and
// the certificate do not. Only the certificate lies on its side.
void TestOfficialDocuments::pdfSetUp_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("creator");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("report card") << int(ReportCard) << "CBC Report Card - Amani Wanjiru Otieno" << true
                                 << false;
    QTest::newRow("identity cards") << int(IdCards) << "Student Identity Cards" << true << false;
    QTest::newRow("receipt") << int(Receipt) << "Official Fee Receipt - RCT-2026-0042" << false << false;
    QTest::newRow("certificate") << int(Certificate) << "Certificate - Amani Wanjiru Otieno" << false << true;
}

void TestOfficialDocuments::pdfSetUp()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    QFETCH(bool, creator);
    QFETCH(bool, landscape);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const test::PdfInfo info = test::pdfInfo(pdfOf(OfficialDocument(document)));
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    // Comparing the two truth values checks both directions: an upright document that came out
    // wide fails just as a certificate that came out tall. The page size name is A4 in either
    // case.
    QCOMPARE(info.pageSize.width() > info.pageSize.height(), landscape);
    QCOMPARE(info.title, title);
    // For the documents marked false, a missing creator passes as well as another one. Only the
    // application's exact name counts as a match.
    QCOMPARE(info.creator == QLatin1String("Lindaru Orvanta"), creator);
}

void TestOfficialDocuments::painterTexts_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QStringList>("texts");

    // The texts cover the first row's remark and rows 10 and 14, so a table cut short would be
    // noticed. The verification reference is computed from the same payload that the QR code is
    // expected to hold.
    QTest::newRow("report card")
        << int(ReportCard)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY", "Motto: \"Light and Service\"", "Academic Year: 2026",
               "Term: Term 1", "Date: 05 Mar 2026", "AMANI WANJIRU OTIENO", "Learning Area 10",
               "Learning Area 14", "Sharp and curious", "14 Subjects Evaluated", "Mean: 56.5%",
               "Dr. Ruth Mwangi", "Next Session: To Be Communicated",
               "Amani Wanjiru Otieno achieved AE1 (Satisfactory progress; needs practice) overall.",
               "VERIFICATION REF: " + digestReference(reportPayload())};
    QTest::newRow("identity card proof")
        << int(IdCards)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY — CR-80 SMART STUDENT ID CARD PRODUCTION SHEET",
               "Cardholder: Amani Wanjiru Otieno (ADM-2026-0042) | NEMIS UPI: UPI7731K | Class: Grade 8 "
               "(East)",
               "OFFICIAL STUDENT IDENTITY CARD • 2026", "2012-08-20 • Female", "DAY SCHOLAR",
               "Guardian: Joseph Otieno", "SERIAL: ADM-2026-0042", "VALID THRU: DEC 2026"};
    // The amount paid and the closing balance are separate figures: 1,234,567.50 comes from the
    // transaction and 4,250.50 from the learner's record.
    QTest::newRow("receipt") << int(Receipt)
                             << QStringList{"OFFICIAL PAYMENT RECEIPT", "RCT-2026-0042", "AMOUNT (KES)",
                                    "KES 1,234,567.50", "Current Closing Fee Balance: KES 4,250.50",
                                    "Academic Session: 2026 — Term 1", "Served & Posted By: Mary Bursar"};
    QTest::newRow("invoice") << int(Invoice) << QStringList{"OFFICIAL FEE INVOICE", "INV-2026-0007"};
    QTest::newRow("receipt of an overpaid account")
        << int(CreditReceipt) << QStringList{"Credit Balance: KES 12,500.00"};
    // Each exam of a subject is named on its row; a missing value is a line
    // to fill in, and the curriculum stands without a dangling dash.
    QTest::newRow("report card with gaps")
        << int(BareReportCard)
        << QStringList{"NEMIS UPI: ________", "CURRICULUM: CBC", "Grade 8 (________", "RESIDENCY: ________",
               "Mid-Term CAT 61% \u00b7 End-Term Exam 74%", "1 Subjects Evaluated", "Mean: 67.5%"};
    // Every subject of a sixteen-result term is printed, each once with its two exams, and the
    // summary counts the subjects printed, whose means are 50, 52, ... 64.
    QTest::newRow("report card of sixteen results")
        << int(TermReportCard)
        << QStringList{"English", "Kiswahili", "Integrated Science", "Mathematics", "Physical Education",
               "Pre-Technical Studies", "Religious Education", "Social Studies",
               "CAT 54% \u00b7 End-Term 74%", "8 Subjects Evaluated", "Mean: 57.0%"};
    QTest::newRow("certificate") << int(Certificate)
                                 << QStringList{"BEST IN SCIENCE", "AMANI WANJIRU OTIENO", "05 March 2026",
                                        "DATE OF ISSUANCE", "Dr. Ruth Mwangi",
                                        "For outstanding work in the science fair."};
}

void TestOfficialDocuments::painterTexts()
{
    QFETCH(int, document);
    QFETCH(QStringList, texts);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QString error;
    // The page's text and the expected phrases go through the same normalisation. One that was
    // applied to a single side could make equal texts differ.
    const QString text = comparable(test::pdfText(pdfOf(OfficialDocument(document)), &error));
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    for (const QString &expected : texts)
        QVERIFY2(text.contains(comparable(expected)), qPrintable(expected + QStringLiteral(" in: ") + text));
}

// What a paper must never print: a negative closing balance, the admission
// number standing in for the national number, a separator before nothing.
void TestOfficialDocuments::painterOmits_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QStringList>("texts");
    // The credit receipt must show neither the signed amount nor the label of the ordinary balance
    // line. This is the counterpart of the row in painterTexts_data that expects the credit
    // wording.
    QTest::newRow("receipt of an overpaid account")
        << int(CreditReceipt) << QStringList{"-12,500", "Closing Fee Balance"};
    // The bare learner has no stream and no pathway, so empty brackets and a dash after CBC are
    // what careless joining would print.
    QTest::newRow("report card with gaps")
        << int(BareReportCard) << QStringList{"NEMIS UPI: ADM-2026-0042", "CBC —", "()"};
}

void TestOfficialDocuments::painterOmits()
{
    QFETCH(int, document);
    QFETCH(QStringList, texts);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QString error;
    const QString text = comparable(test::pdfText(pdfOf(OfficialDocument(document)), &error));
    // Essential here, because an empty text contains none of the unwanted phrases, and a failed
    // extraction would pass the loop below.
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    for (const QString &unwanted : texts)
        QVERIFY2(!text.contains(comparable(unwanted)), qPrintable(unwanted + QStringLiteral(" in: ") + text));
}

void TestOfficialDocuments::symbolsDecodeExactly_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("qr");
    QTest::addColumn<QString>("barcode"); // empty: the document has none

    QTest::newRow("report card") << int(ReportCard) << reportPayload() << QString();
    QTest::newRow("identity card") << int(IdCards) << "ORVANTA|ID|ADM-2026-0042|UPI7731K|2026"
                                   << "ADM-2026-0042-UPI7731K";
    // The barcode joins the document number and the admission number with a hyphen. The amount has
    // two decimals and no thousands separator. The invoice in the next row carries the same
    // RECEIPT tag and differs only in its number.
    QTest::newRow("receipt") << int(Receipt) << "ORVANTA|RECEIPT|RCT-2026-0042|ADM-2026-0042|1234567.50"
                             << "RCT-2026-0042-ADM-2026-0042";
    QTest::newRow("invoice") << int(Invoice) << "ORVANTA|RECEIPT|INV-2026-0007|ADM-2026-0042|1234567.50"
                             << "INV-2026-0007-ADM-2026-0042";
    // The title stays in mixed case in the payload, although the certificate prints it in
    // capitals. The date is the one printed as the day of issue.
    QTest::newRow("certificate") << int(Certificate)
                                 << "ORVANTA|CERT|ADM-2026-0042|Best in Science|05 March 2026" << QString();
}

void TestOfficialDocuments::symbolsDecodeExactly()
{
    QFETCH(int, document);
    QFETCH(QString, qr);
    QFETCH(QString, barcode);
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    QString error;
    const QImage page = test::pdfPageImage(pdfOf(OfficialDocument(document)), 1, 300, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    // Stays false unless the decoder reports success, so a decoder that failed is told apart from
    // a page on which symbols are missing.
    bool ok = false;
    const QList<test::DecodedSymbol> symbols = test::decodeSymbols(page,
        m_env->path(QStringLiteral("page.png")), {QStringLiteral("qrcode"), QStringLiteral("code128")}, &ok);
    QVERIFY(ok);
    QStringList found;
    for (const test::DecodedSymbol &symbol : symbols)
        found << symbol.type + QLatin1Char(':') + QString::fromUtf8(symbol.data);
    QStringList expected{QStringLiteral("QR-Code:") + qr};
    if (!barcode.isEmpty())
        expected.prepend(QStringLiteral("CODE-128:") + barcode);
    // The decoder's order follows the page and not the table, so both lists are sorted before they
    // are compared. The comparison is exact: a symbol too many fails as surely as one that is
    // missing.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

// The second row passes a null error pointer. An exporter that wrote its message without looking
// at the pointer would crash there.
void TestOfficialDocuments::failedWriteIsReported_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<bool>("errorPointer");
    QTest::newRow("report card") << int(ReportCard) << true;
    QTest::newRow("report card without error pointer") << int(ReportCard) << false;
    QTest::newRow("identity cards") << int(IdCards) << true;
    QTest::newRow("receipt") << int(Receipt) << true;
    QTest::newRow("certificate") << int(Certificate) << true;
}

void TestOfficialDocuments::failedWriteIsReported()
{
    QFETCH(int, document);
    QFETCH(bool, errorPointer);
    // The parent folder is missing, so opening the file must fail. No exporter is expected to
    // create the folder.
    const QString path = m_env->path(QStringLiteral("no such folder/document.pdf"));
    QString error;
    QVERIFY(!writeDocument(OfficialDocument(document), path, errorPointer ? &error : nullptr));
    // Without a pointer there is no message to compare, and that row checks only the return value
    // and that no file was left.
    if (errorPointer)
        QCOMPARE(error,
            QStringLiteral("Unable to open PDF file for writing: %1 (No such file or directory)").arg(path));
    QVERIFY(!QFile::exists(path));
}

void TestOfficialDocuments::previewPrintsTheWritersPage_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::newRow("report card") << int(ReportCard)
                                 << "Print Preview — CBC Report Card (Amani Wanjiru Otieno)";
    QTest::newRow("identity cards") << int(IdCards) << "Print Preview — CR-80 Student Identity Cards";
    QTest::newRow("receipt") << int(Receipt) << "Print Preview — Official Fee Receipt (RCT-2026-0042)";
    QTest::newRow("certificate") << int(Certificate)
                                 << "Print Preview — Merit Certificate (Amani Wanjiru Otieno)";
}

// First checks that exactly one preview was raised with the right title and parent, then compares
// what it printed with the file the exporter wrote, by words and by picture.
void TestOfficialDocuments::previewPrintsTheWritersPage()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    // Must be alive, with its answer queued, before the preview is called. The printed copy is
    // then found through previewFiles().
    test::PromptScript script;
    script.accept();
    QWidget parent;
    previewDocument(OfficialDocument(document), &parent);
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(script.last().title, title);
    QCOMPARE(script.last().parent, &parent);
    QCOMPARE(script.previewFiles().size(), 1);

    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    const QString printed = script.previewFiles().first();
    const QString written = pdfOf(OfficialDocument(document));
    // The same words on the printed page as in the PDF file...
    QCOMPARE(words(test::pdfText(printed)), words(test::pdfText(written)));

    // ...and the same picture: the written page, scaled into the printer's printable area.
    QString error;
    // Low on purpose of the comparison: an upright A4 page comes to about 496 by 702 pixels, still
    // several pixels for each cell of the coarse grid.
    const int dpi = 60;
    const QImage printedPage = test::pdfPageImage(printed, 1, dpi, &error);
    QVERIFY2(!printedPage.isNull(), qPrintable(error));
    const QImage writtenPage = test::pdfPageImage(written, 1, dpi, &error);
    QVERIFY2(!writtenPage.isNull(), qPrintable(error));
    // Nothing is printed with this printer. It is asked for its printable area only, which depends
    // on page size and orientation, so both must be set before the area is read.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(document == Certificate ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QRectF inches = printer.pageLayout().paintRect(QPageLayout::Inch);
    // Turns inches into pixels of the rendered page. A margin of half an inch, for example, starts
    // the area 30 pixels in at 60 dots per inch.
    const QRect area(qRound(inches.left() * dpi), qRound(inches.top() * dpi), qRound(inches.width() * dpi),
        qRound(inches.height() * dpi));
    // The printed page is cropped to the printable area and the written one is taken whole,
    // because the preview scales the full page into that area. After the crop, both pictures
    // should show the same content edge to edge.
    const double difference
        = meanDifference(coarse(printedPage, area), coarse(writtenPage, writtenPage.rect()));
    // Six grey levels out of 255 leave room for scaling and rounding, while a shifted or missing
    // block of the page would push the average up.
    QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
}

void TestOfficialDocuments::previewDialogOpensOffscreen_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    // The size is what the document asks for before it is fitted to the screen, and it differs
    // between the upright report card and the wide certificate.
    QTest::newRow("report card") << int(ReportCard)
                                 << "Print Preview — CBC Report Card (Amani Wanjiru Otieno)"
                                 << QSize(980, 780);
    QTest::newRow("certificate") << int(Certificate)
                                 << "Print Preview — Merit Certificate (Amani Wanjiru Otieno)"
                                 << QSize(1040, 760);
}

void TestOfficialDocuments::previewDialogOpensOffscreen()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    // The real dialog, without a prompt script: it is closed from inside its own event loop.
    QString seenTitle;
    QSize seenSize;
    // Queued before the preview is opened, because that call blocks. The timer fires inside the
    // dialog's own event loop, and the captured references stay valid since this function is still
    // waiting there.
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Takes only a visible print preview among the top-level windows, which leaves out the
            // plain parent widget. Title and size are read before reject() ends the dialog.
            if (auto *dialog = qobject_cast<QPrintPreviewDialog *>(widget); dialog && dialog->isVisible()) {
                seenTitle = dialog->windowTitle();
                seenSize = dialog->size();
                dialog->reject();
            }
        }
    });
    QWidget parent;
    // Returns only once the timer's callback has closed the dialog, so the values it noted are
    // ready for the checks below.
    previewDocument(OfficialDocument(document), &parent);
    QCOMPARE(seenTitle, title);
    // The document's size, cut to the screen it opens on: a preview taller
    // than the screen hid its own buttons.
    const QRect available = parent.screen()->availableGeometry();
    QCOMPARE(seenSize, AppTheme::fittedSize(available, size.width(), size.height(), 480, 360).size);
    // Measured against the screen directly, since the comparison above takes its expected size
    // from AppTheme::fittedSize and would not notice if that itself exceeded the screen.
    QVERIFY(seenSize.width() <= available.width() && seenSize.height() <= available.height());
}

// Supplies main() with the application object, without which neither the parent widgets nor the
// real dialog could be created.
QTEST_MAIN(TestOfficialDocuments)
#include "tst_officialdocuments.moc"
