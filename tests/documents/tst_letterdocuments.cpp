// The fee reminder notices, the end-of-term circular, the leaving certificate and the examination
// permit as PDF files and printouts, read back with pdfinfo, pdftotext and zbarimg.
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentOutput.h"
#include "core/documents/DocumentRenderer.h"

#include <QFile>
#include <QPainter>
#include <QtTest>
#include <memory>

using namespace orvanta;

namespace {

// The values travel through the data tables as int and are cast back in the test bodies. They also
// number the files that pdfOf names, from letter-0.pdf for FeeNotices to letter-3.pdf for
// ExamPermit.
enum LetterDocument { FeeNotices, Circular, LeavingCertificate, ExamPermit };

// The default learner, number 7, is the one whose name and admission number are spelled out in the
// expected titles, texts and QR payloads below. A changed field here has to be followed through
// those tables.
StudentRecord letterLearner(int n = 7)
{
    StudentRecord s;
    s.id = n;
    // Padded with zeros to three digits, so 7 becomes ADM-2024-007 and 10 becomes ADM-2024-010.
    s.admissionNo = QStringLiteral("ADM-2024-%1").arg(n, 3, 10, QLatin1Char('0'));
    s.fullName = QStringLiteral("Amani Wanjiru Otieno %1").arg(n);
    s.gender = QStringLiteral("Female");
    s.dob = QStringLiteral("2012-08-20");
    s.nemisUpi = QStringLiteral("UPI7731K");
    s.gradeLevel = QStringLiteral("Grade 7");
    s.stream = QStringLiteral("North");
    s.pathway = QStringLiteral("STEM");
    s.curriculum = QStringLiteral("CBC");
    s.boardingStatus = QStringLiteral("Day Scholar");
    s.guardianName = QStringLiteral("Joseph Otieno");
    s.guardianPhone = QStringLiteral("+254 722 000 111");
    // The blanks around the date are part of the test data: the leaving certificate is expected to
    // print "2021-01-11 (Grade 7)".
    s.admissionDate = QStringLiteral("  2021-01-11 ");
    s.feeBalance = 4250.5;
    return s;
}

// Numbers the learners from 1, so the last one equals letterLearner(count), which the paging test
// looks for on the last page. A count of 0 gives an empty list.
QList<StudentRecord> learners(int count)
{
    QList<StudentRecord> list;
    for (int n = 1; n <= count; ++n)
        list << letterLearner(n);
    return list;
}

// Routes the four documents through one signature, so a table row can choose the exporter by its
// enum value. The result and the error text are the renderer's own, and error may be null, as
// failedWriteIsReported passes it.
bool writeDocument(LetterDocument document, const StudentRecord &s, const QString &path, QString *error)
{
    switch (document) {
    case FeeNotices:
        // Three slips a page are asked for, but one learner fills only one. The empty fourth
        // argument is the due date, for which painterTexts_data expects "Immediate / Before
        // Opening".
        return DocumentRenderer::exportFeeNoticesPdf({s}, 3, QStringLiteral("Term 3"), QString(), QString(),
            QStringLiteral("Bring this slip back signed."), path, error);
    case Circular:
        // No closing or reopening date is passed, yet painterTexts_data expects both in the
        // letter: 27th November 2026 and 5th January 2027. The empty arguments therefore test what
        // the renderer puts in their place.
        return DocumentRenderer::exportCircularPdf(s, QStringLiteral("Term 3"), QStringLiteral("2026"),
            QString(), QString(), QString(), QStringLiteral("KES 32,500"), path, error);
    case LeavingCertificate:
        return DocumentRenderer::exportLeavingCertificatePdf(s, QString(), QString(), QString(), path, error);
    case ExamPermit:
        // Both texts are left empty, and the permit is then expected to read "Authorized Center"
        // and "2026 Term 1 Official Examinations".
        return DocumentRenderer::exportExamPermitPdf(s, QString(), QString(), path, error);
    }
    // Reached only by a value outside the enumerators, since each case returns. It counts as a
    // failed write and leaves error as it was.
    return false;
}

// How many slips each page holds, counted by their titles.
QList<int> slipsPerPage(const QString &pdf)
{
    // Holds one entry per page in page order, and 0 for a page without a notice title. Comparing
    // the list with {3, 3, 1} thus checks the number of pages and the spread of the slips at once.
    // It relies on a slip printing its title once.
    QList<int> counts;
    for (const QString &page : test::pdfPageTexts(pdf))
        counts << int(page.count(QStringLiteral("FEE PAYMENT NOTICE")));
    return counts;
}

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls a slot ending in _data
// before the test of the same name to fill its rows. The tests share one environment and one
// database, so a test that changes a setting has to put it back.
class TestLetterDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCounts_data();
    void pageCounts();
    void feeNoticesPageInPdfAndPreview_data();
    void feeNoticesPageInPdfAndPreview();
    void emptyLearnerListWritesNothing();
    void pdfSetUp_data();
    void pdfSetUp();
    void painterTexts_data();
    void painterTexts();
    void qrCodesDecodeExactly_data();
    void qrCodesDecodeExactly();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void previewTitles_data();
    void previewTitles();
    void placeholderInNameDoesNotShiftOtherValues();
    void crestEmbeddedOncePerDocument();
    void leavingCertificateSerial_data();
    void leavingCertificateSerial();
    void examPermitPapers();

private:
    // Returns the path of the document's PDF for learner 7. Tests that need other data write to a
    // path of their own instead.
    QString pdfOf(LetterDocument document);

    // Null until initTestCase fills it. The paths the tests write to come from it, so it has to
    // outlive the last of them.
    std::unique_ptr<test::TestEnvironment> m_env;
};

// The environment has to exist before the school can be set up in it. If the set-up check fails
// here, Qt Test runs none of the test functions.
void TestLetterDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
}

// Ends the environment at a fixed point, after the last test and before the test object itself
// goes. No path taken from m_env may be used after this.
void TestLetterDocuments::cleanupTestCase()
{
    m_env.reset();
}

// The path depends on the document alone, so the set-up, text and QR tests name the same file for
// the same document. The lambda receives the path to write to and copies the enum value, so it
// holds no reference to this call's arguments.
QString TestLetterDocuments::pdfOf(LetterDocument document)
{
    return test::pdfWrittenOnce(m_env->path(QStringLiteral("letter-%1.pdf").arg(int(document))),
        [document](const QString &path, QString *error) {
            return writeDocument(document, letterLearner(), path, error);
        });
}

// The expected count is the division rounded up, then raised to the minimum: 7 at 3 a page need 3
// pages, and 6 at 3 need exactly 2. Column names and types must match the QFETCH lines of
// pageCounts.
void TestLetterDocuments::pageCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("pages");
    QTest::newRow("seven at three") << 7 << 3 << 0 << 3;
    QTest::newRow("six at three") << 6 << 3 << 0 << 2;
    // This row and the next sit on either side of a full page: 22 payslips fill one, and the 23rd
    // opens a second.
    QTest::newRow("22 payslips") << 22 << 22 << 0 << 1;
    QTest::newRow("23 payslips") << 23 << 22 << 0 << 2;
    QTest::newRow("empty list") << 0 << 3 << 0 << 0;
    // With a minimum of 1 an empty list still gets one page, where the row above, with a minimum
    // of 0, gets none.
    QTest::newRow("empty list printed anyway") << 0 << 20 << 1 << 1;
    QTest::newRow("21 rows at twenty") << 21 << 20 << 1 << 2;
    // A per-page count of 0 is expected to work like 1, giving three pages for three records, so
    // it must not reach a division as it is.
    QTest::newRow("no per-page count") << 3 << 0 << 0 << 3;
}

void TestLetterDocuments::pageCounts()
{
    QFETCH(int, count);
    QFETCH(int, perPage);
    QFETCH(int, minimum);
    QFETCH(int, pages);
    QCOMPARE(DocumentOutput::pageCount(count, perPage, minimum), pages);
}

void TestLetterDocuments::feeNoticesPageInPdfAndPreview_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<QList<int>>("slips");
    QTest::newRow("seven at three") << 7 << 3 << QList<int>{3, 3, 1};
    // The number asked for is held between two and four slips a page. Five learners at 1 a page
    // come out as 2, 2 and 1, and in the next row ten at 6 come out as 4, 4 and 2.
    QTest::newRow("one asked, two printed") << 5 << 1 << QList<int>{2, 2, 1};
    QTest::newRow("six asked, four printed") << 10 << 6 << QList<int>{4, 4, 2};
    QTest::newRow("one learner") << 1 << 4 << QList<int>{1};
}

// Writes the notices to a file, prints them through the preview with the same arguments, and
// expects the same slips and the same text on each page from both.
void TestLetterDocuments::feeNoticesPageInPdfAndPreview()
{
    QFETCH(int, count);
    QFETCH(int, perPage);
    QFETCH(QList<int>, slips);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    // The row's tag goes into the file name, as in "notices-one learner.pdf", so that one row
    // cannot read the file another has left.
    const QString path = m_env->path(QStringLiteral("notices-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(DocumentRenderer::exportFeeNoticesPdf(learners(count), perPage, QStringLiteral("Term 3"),
                 QStringLiteral("30 Nov 2026"), QString(), QString(), path, &error),
        qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(path);
    QVERIFY2(info.ok, qPrintable(info.error));
    // The slip list has one entry per page, so its length is the expected page count: {3, 3, 1}
    // means 3.
    QCOMPARE(info.pages, int(slips.size()));
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    QVERIFY(info.pageSize.height() > info.pageSize.width());
    QCOMPARE(slipsPerPage(path), slips);
    // The learners in list order: the last one on the last page.
    QVERIFY(test::pdfPageTexts(path).last().contains(letterLearner(count).admissionNo));

    // The script must be in place, with its answer queued, before the preview is called, since it
    // answers the prompt in place of a person.
    test::PromptScript script;
    script.accept();
    DocumentRenderer::previewFeeNotices(nullptr, learners(count), perPage, QStringLiteral("Term 3"),
        QStringLiteral("30 Nov 2026"), QString(), QString());
    // Checked before first() is used below, which needs a list that is not empty. A failed
    // QCOMPARE leaves the function at once.
    QCOMPARE(script.previewFiles().size(), 1);
    QCOMPARE(slipsPerPage(script.previewFiles().first()), slips);
    QCOMPARE(test::pdfPageTexts(script.previewFiles().first()), test::pdfPageTexts(path));
}

// An empty list is refused with a message, leaves no file behind, and opens no preview. The second
// export repeats the refusal with a null error pointer, which the exporter has to accept.
void TestLetterDocuments::emptyLearnerListWritesNothing()
{
    const QString path = m_env->path(QStringLiteral("no-notices.pdf"));
    QString error;
    QVERIFY(!DocumentRenderer::exportFeeNoticesPdf(
        {}, 3, QStringLiteral("Term 3"), QString(), QString(), QString(), path, &error));
    QCOMPARE(error, QStringLiteral("No student records provided for fee notices."));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!DocumentRenderer::exportFeeNoticesPdf(
        {}, 3, QString(), QString(), QString(), QString(), path, nullptr));

    // No answer is queued here, because the preview is expected to return without raising a
    // prompt, which the count of 0 confirms.
    test::PromptScript script;
    DocumentRenderer::previewFeeNotices(nullptr, {}, 3, QString(), QString(), QString(), QString());
    QCOMPARE(script.count(), 0);
}

// The notices' title names no learner, while the other three end in the full name of learner 7. Qt
// Test turns the plain literals into QString when they are streamed into a row.
void TestLetterDocuments::pdfSetUp_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::newRow("fee notices") << int(FeeNotices) << "Fee Reminder Notices";
    QTest::newRow("circular") << int(Circular) << "End of Term Circular - Amani Wanjiru Otieno 7";
    QTest::newRow("leaving certificate")
        << int(LeavingCertificate) << "Official Leaving Certificate - Amani Wanjiru Otieno 7";
    QTest::newRow("exam permit") << int(ExamPermit)
                                 << "Examination Clearance Permit - Amani Wanjiru Otieno 7";
}

void TestLetterDocuments::pdfSetUp()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const test::PdfInfo info = test::pdfInfo(pdfOf(LetterDocument(document)));
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    QCOMPARE(info.pageSizeName, QStringLiteral("A4"));
    QVERIFY(info.pageSize.height() > info.pageSize.width());
    QCOMPARE(info.title, title);
    // Unlike the report card and the identity cards, these papers must not carry the application's
    // name as PDF creator. A missing creator passes, and so does a different one.
    QVERIFY(info.creator.isEmpty() || info.creator != QLatin1String("Lindaru Orvanta"));
}

void TestLetterDocuments::painterTexts_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QStringList>("texts");
    // The balance of 4250.5 is expected with a thousands separator and two decimals, as KES
    // 4,250.50. The name is expected in capitals here but as stored in the PDF title.
    QTest::newRow("fee notices")
        << int(FeeNotices)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY", "FEE PAYMENT NOTICE • Term 3",
               "AMANI WANJIRU OTIENO 7 (ADM-2024-007)",
               "Grade/Stream: Grade 7 (North) • Guardian: Joseph Otieno (+254 722 000 111)",
               "TOTAL OUTSTANDING BALANCE:", "KES 4,250.50", "Due Date: Immediate / Before Opening",
               "Pay via the school Bursar's office or official school bank/mobile account using Admission "
               "No: "
               "ADM-2024-007",
               "Bursar Stamp & Signature", "Remark: Bring this slip back signed."};
    // "Term 3" appears as TERM_3 inside the reference. The letter's date is not passed by
    // writeDocument, so this row holds only while the documents are dated 5 March 2026. Sentences
    // that may wrap are given as fragments.
    QTest::newRow("circular")
        << int(Circular)
        << QStringList{"LAKEVIEW JUNIOR ACADEMY", "\"Light and Service\"", "REF: QSB/CIR/2026/TERM_3",
               "Date: 05 March 2026", "TO THE PARENT / GUARDIAN OF: AMANI WANJIRU OTIENO 7",
               "Admission No: ADM-2024-007 | Class/Grade: Grade 7 (North) | Residency: Day "
               "Scholar",
               "RE: END OF TERM 3 2026 VALEDICTORY & TERM CLOSING CIRCULAR",
               "The school officially closed on Friday, 27th November 2026.",
               "reopen for the next academic session on Tuesday, 5th January 2027.",
               "• Next Term Tuition & Fees Estimate: KES 32,500",
               "• Current Outstanding Fee Balance: KES 4,250.50",
               "NOTICE: Outstanding balance of KES 4,250.50 must be cleared",
               "Learners have been issued holiday revision booklets", "Yours faithfully in Education,",
               "Dr. Ruth Mwangi", "PRINCIPAL & SECRETARY TO BOM"};
    // The serial drops the hyphens of ADM-2024-007. Curriculum and pathway are joined by a dash,
    // and the conduct and recommendation texts are expected although writeDocument passes empty
    // strings.
    QTest::newRow("leaving certificate")
        << int(LeavingCertificate)
        << QStringList{"REPUBLIC OF KENYA", "MINISTRY OF EDUCATION", "LAKEVIEW JUNIOR ACADEMY",
               "OFFICIAL CERTIFICATE OF LEAVING / TRANSFER", "SERIAL NO: MOE-LC-2026-ADM2024007",
               "NEMIS UPI: UPI7731K", "AMANI WANJIRU OTIENO 7", "2012-08-20 (Female)", "2021-01-11 (Grade 7)",
               "05 Mar 2026", "Grade 7 (North Stream)", "CBC — STEM", "Exemplary.",
               "Highly recommended to any institution of", "PRINCIPAL / HEAD OF INSTITUTION",
               "Generated via Lindaru Orvanta"};
    // Learner 7 still owes KES 4,250.50, and the permit is expected to carry the exemption
    // wording.
    QTest::newRow("exam permit")
        << int(ExamPermit)
        << QStringList{"OFFICIAL EXAMINATION PERMIT & CLEARANCE CARD",
               "Center: Authorized Center • Session: 2026 Term 1 Official Examinations",
               "AMANI WANJIRU OTIENO 7", "Grade 7 (North)", "DESK-07",
               "SPECIAL EXAMINATION CLEARANCE PERMIT — BURSAR APPROVED EXEMPTION", "Day 1", "Hall A",
               "INVIGILATOR INITIAL", "RULES: 1. Candidates must present this card"};
}

void TestLetterDocuments::painterTexts()
{
    QFETCH(int, document);
    QFETCH(QStringList, texts);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QString error;
    const QString text = test::comparableText(test::pdfText(pdfOf(LetterDocument(document)), &error));
    // An empty text is reported with the tool's own error first. Otherwise the loop would only say
    // that the first expected phrase is missing.
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    for (const QString &expected : texts)
        QVERIFY2(text.contains(test::comparableText(expected)),
            qPrintable(expected + QStringLiteral(" in: ") + text));
}

void TestLetterDocuments::qrCodesDecodeExactly_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("qr"); // empty: the document has none
    QTest::newRow("fee notices") << int(FeeNotices) << QString();
    // The payload is a list of fields divided by bars. In the permit's row below, the doubled bar
    // is an empty field kept in its place, so CLEARED stays the fifth field.
    QTest::newRow("circular") << int(Circular) << "ORVANTA|CIRCULAR|ADM-2024-007|2026|Term 3";
    QTest::newRow("leaving certificate")
        << int(LeavingCertificate) << "ORVANTA|LEAVING_CERT|ADM-2024-007|UPI7731K|MOE_VERIFIED";
    QTest::newRow("exam permit") << int(ExamPermit) << "ORVANTA|EXAMCARD|ADM-2024-007||CLEARED";
}

void TestLetterDocuments::qrCodesDecodeExactly()
{
    QFETCH(int, document);
    QFETCH(QString, qr);
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    QString error;
    // Page 1 is enough, since pdfSetUp expects one page of each document. It is drawn at 300 dots
    // per inch for the decoder.
    const QImage page = test::pdfPageImage(pdfOf(LetterDocument(document)), 1, 300, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    bool ok = false;
    // Code 128 is searched for as well, although no row expects one, so a stray barcode would
    // lengthen the list and fail the comparison.
    const QList<test::DecodedSymbol> symbols
        = test::decodeSymbols(page, m_env->path(QStringLiteral("letter.png")),
            {QStringLiteral("qrcode"), QStringLiteral("code128")}, &ok);
    // Tells a failed decoding from a page without symbols. The fee notices expect an empty list,
    // which a decoder that did not run would also produce.
    QVERIFY(ok);
    QStringList found;
    for (const test::DecodedSymbol &symbol : symbols)
        found << symbol.type + QLatin1Char(':') + QString::fromUtf8(symbol.data);
    QCOMPARE(found, qr.isEmpty() ? QStringList() : QStringList{QStringLiteral("QR-Code:") + qr});
}

void TestLetterDocuments::failedWriteIsReported_data()
{
    QTest::addColumn<int>("document");
    QTest::newRow("fee notices") << int(FeeNotices);
    QTest::newRow("circular") << int(Circular);
    QTest::newRow("leaving certificate") << int(LeavingCertificate);
    QTest::newRow("exam permit") << int(ExamPermit);
}

void TestLetterDocuments::failedWriteIsReported()
{
    QFETCH(int, document);
    // The folder does not exist, and the exporter is expected to fail rather than create it. The
    // message has to name the full path and the system's reason.
    const QString path = m_env->path(QStringLiteral("no such folder/letter.pdf"));
    QString error;
    QVERIFY(!writeDocument(LetterDocument(document), letterLearner(), path, &error));
    QCOMPARE(error, QStringLiteral("Unable to create PDF file: %1 (No such file or directory)").arg(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!writeDocument(LetterDocument(document), letterLearner(), path, nullptr));
}

void TestLetterDocuments::previewTitles_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("title");
    QTest::newRow("fee notices") << int(FeeNotices)
                                 << "Print Preview — Multi-Up Fee Reminder Notices (10 Students)";
    QTest::newRow("circular") << int(Circular)
                              << "Print Preview — End-of-Term Circular Letter (Amani Wanjiru Otieno 7)";
    QTest::newRow("leaving certificate")
        << int(LeavingCertificate) << "Print Preview — Official Leaving Certificate (Amani Wanjiru Otieno 7)";
    QTest::newRow("exam permit") << int(ExamPermit)
                                 << "Print Preview — Examination Clearance Permit (Amani Wanjiru Otieno 7)";
}

void TestLetterDocuments::previewTitles()
{
    QFETCH(int, document);
    QFETCH(QString, title);
    test::PromptScript script;
    script.accept();
    QWidget parent;
    const StudentRecord s = letterLearner();
    switch (LetterDocument(document)) {
    case FeeNotices:
        // Ten learners at four a page make three pages, of 4, 4 and 2 slips, which the page check
        // at the end expects. The title counts the learners, not the pages.
        DocumentRenderer::previewFeeNotices(
            &parent, learners(10), 4, QStringLiteral("Term 3"), QString(), QString(), QString());
        break;
    case Circular:
        DocumentRenderer::previewCircular(&parent, s, QStringLiteral("Term 3"), QStringLiteral("2026"),
            QString(), QString(), QString(), QStringLiteral("KES 32,500"));
        break;
    case LeavingCertificate:
        DocumentRenderer::previewLeavingCertificate(&parent, s, QString(), QString(), QString());
        break;
    case ExamPermit:
        DocumentRenderer::previewExamPermit(&parent, s, QString(), QString());
        break;
    }
    QCOMPARE(script.count(), 1);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(script.last().title, title);
    QCOMPARE(script.last().parent, &parent);
    // Asked for only here, because the prompt's kind, title and parent can be checked without an
    // outside tool.
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    const test::PdfInfo info = test::pdfInfo(script.previewFiles().first());
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, document == FeeNotices ? 3 : 1);
    QVERIFY(info.pageSize.height() > info.pageSize.width());
}

// Text with place markers must be printed as typed. If the values were filled in by chained arg()
// calls, the %2 in the name would itself be replaced by a later value, and the rest would land in
// the wrong places.
void TestLetterDocuments::placeholderInNameDoesNotShiftOtherValues()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    StudentRecord s = letterLearner();
    s.fullName = QStringLiteral("Ann %2 Otieno");
    s.guardianName = QStringLiteral("Guardian %1%3");
    const QString path = m_env->path(QStringLiteral("placeholder.pdf"));
    QVERIFY(DocumentRenderer::exportFeeNoticesPdf(
        {s}, 3, QStringLiteral("Term %2"), QString(), QString(), QString(), path, nullptr));
    const QString text = test::comparableText(test::pdfText(path));
    QVERIFY2(text.contains(test::comparableText(QStringLiteral("ANN %2 OTIENO (ADM-2024-007)"))),
        qPrintable(text));
    QVERIFY2(
        text.contains(test::comparableText(QStringLiteral("Guardian: Guardian %1%3 (+254 722 000 111)"))),
        qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("FEE PAYMENT NOTICE \u2022 Term %2")), qPrintable(text));
}

void TestLetterDocuments::crestEmbeddedOncePerDocument()
{
    // RGB32 has no alpha channel. A transparent crest would need a soft mask, which is an image
    // object of its own in a PDF and would raise the count below.
    QImage crest(400, 400, QImage::Format_RGB32);
    crest.fill(QColor(QStringLiteral("#1e3a8a")));
    // The painter is a temporary, so it ends with this statement and has let go of the image
    // before it is saved.
    QPainter(&crest).fillRect(100, 100, 200, 200, QColor(QStringLiteral("#fbbf24")));
    const QString crestPath = m_env->path(QStringLiteral("crest.png"));
    QVERIFY(crest.save(crestPath));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), crestPath));
    const QString path = m_env->path(QStringLiteral("crested.pdf"));
    // The result is kept and checked only after the setting has been cleared. A failing QVERIFY
    // returns at once and would leave the crest in place for the tests that follow.
    const bool written = DocumentRenderer::exportFeeNoticesPdf(
        learners(7), 3, QStringLiteral("Term 3"), QString(), QString(), QString(), path, nullptr);
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_logo_path"), QString()));
    QVERIFY(written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Seven slips on three pages, one image object behind all of them.
    QCOMPARE(file.readAll().count("/Subtype /Image"), 1);
}

void TestLetterDocuments::leavingCertificateSerial_data()
{
    QTest::addColumn<QString>("admission");
    QTest::addColumn<QString>("serial");
    // Only hyphens are taken out. The slash and the space in "A/77 B" stay, and "%1-X" becomes
    // "%1X" without its marker being filled in.
    QTest::newRow("hyphens removed") << "ADM-2024-001"
                                     << "SERIAL NO: MOE-LC-2026-ADM2024001";
    QTest::newRow("no hyphens") << "A/77 B"
                                << "SERIAL NO: MOE-LC-2026-A/77 B";
    QTest::newRow("placeholder kept") << "%1-X"
                                      << "SERIAL NO: MOE-LC-2026-%1X";
}

void TestLetterDocuments::leavingCertificateSerial()
{
    QFETCH(QString, admission);
    QFETCH(QString, serial);
    // Nothing but the admission number is set, so the serial must not depend on another field of
    // the record.
    StudentRecord s;
    s.admissionNo = admission;
    QCOMPARE(DocumentRenderer::leavingCertificateSerial(s), serial);
}

// The order matters: the catalogue fallback has to be tested while the school has no subjects of
// its own, because those saved further down stay in the shared database.
void TestLetterDocuments::examPermitPapers()
{
    DatabaseManager &db = DatabaseManager::instance();
    const StudentRecord s = letterLearner();
    // Without subjects of its own the school's permit lists the curriculum's first nine.
    QVERIFY(db.schoolSubjects(QString(), QString(), QString(), QStringLiteral("kenyan_cbc")).isEmpty());
    const QStringList catalogue = CurriculumCatalog::instance().subjects(QStringLiteral("kenyan_cbc"));
    QVERIFY(!catalogue.isEmpty());
    QCOMPARE(DocumentRenderer::examPermitPapers(s), catalogue.mid(0, 9));

    // Twelve of the school's own, every third inactive: the first nine active in catalogue order.
    QStringList expected;
    // Numbers 3, 6, 9 and 12 are inactive, which leaves ten active. The limit of nine then cuts
    // number 14, so the status filter and the limit are both put to work.
    for (int i = 1; i <= 14; ++i) {
        SubjectRecord subject;
        subject.curriculumId = QStringLiteral("kenyan_cbc");
        subject.code = QStringLiteral("S%1").arg(i);
        // The letters run backwards, from Paper N for 1 to Paper A for 14, so sorting by name
        // would give the reverse of sortOrder. The expected list is N, M, K, J, H, G, E, D, B.
        subject.name = QStringLiteral("Paper %1").arg(QChar(QLatin1Char('A' + 14 - i)));
        subject.sortOrder = i;
        subject.status = i % 3 == 0 ? QStringLiteral("Inactive") : QStringLiteral("Active");
        QVERIFY(db.saveSchoolSubject(subject));
        if (i % 3 != 0 && expected.size() < 9)
            expected << subject.name;
    }
    QCOMPARE(DocumentRenderer::examPermitPapers(s), expected);
}

// Supplies main() with the application object that the widgets and painters need. The moc output
// is included after it because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestLetterDocuments)
#include "tst_letterdocuments.moc"
