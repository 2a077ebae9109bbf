// Every document of one sheet stays on one sheet for a school name of realistic length: written
// as a PDF with the school's name set, it is read back with pdfinfo (the pages) and pdftotext
// (the name, whole).
#include "documents/BoxFont.h"
#include "documents/PdfWords.h"
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/ui/Prompt.h"

#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>
#include <memory>

using namespace orvanta;

// Named, not anonymous: the tests of an area are compiled in batches that
// share one anonymous namespace.
namespace onesheet {

enum OneSheetDocument {
    Receipt,
    Invoice,
    Certificate,
    IdCard,
    ExamPermit,
    LeavingCertificate,
    Circular,
    PaymentVoucher,
    Payslip,
    GatePass,
    ReportCard,
    FeeNotices
};

// Sixty letters, as long as the name of a school commonly is.
const QString kSixtyLetters = QStringLiteral("Our Lady of Mercy Kiambu County Mixed Day & Boarding School");
// 119 letters, as long as the longest registered names run.
const QString kLongestName = QStringLiteral(
    "The Archbishop Ndingi Mwana a'Nzeki Memorial Our Lady of Mercy Kiambu County Mixed Day & Boarding "
    "Secondary School, Voi");
// A learner's name of 119 letters: "KILIMANJARO" ran past the page's right edge.
const QString kLongestLearnerName
    = QStringLiteral("Amani Wanjiru Otieno Kilimanjaro Nyokabi Achieng Mwikali "
                     "Chebet Jeptoo Wambui Njeri Kariuki Mutua Kiprotich Barasa Ouma");
const QString kUsualLearnerName = QStringLiteral("Amani Wanjiru Otieno");
QString learnerName = kUsualLearnerName;
const QString kUsualGuardianName = QStringLiteral("Joseph Otieno");
QString guardianName = kUsualGuardianName;
// Vithkuqi, the old Albanian alphabet: no face the program's packages install has its letters.
const QString kNoFaceName = QStringLiteral("Drita \U00010570\U00010571");

StudentRecord learner()
{
    StudentRecord s;
    s.id = 1;
    s.admissionNo = QStringLiteral("ADM-2026-0042");
    s.nemisUpi = QStringLiteral("UPI77");
    s.fullName = learnerName;
    s.gender = QStringLiteral("Female");
    s.dob = QStringLiteral("2012-08-20");
    s.gradeLevel = QStringLiteral("Grade 8");
    s.stream = QStringLiteral("East");
    s.boardingStatus = QStringLiteral("Day Scholar");
    s.guardianName = guardianName;
    s.guardianPhone = QStringLiteral("+254 722 000 111");
    s.feeBalance = 4250.5;
    return s;
}

FeeTransactionRecord transaction(bool invoice)
{
    return test::documentFeeTransaction(invoice, 12500);
}

GatePassRecord gatePass()
{
    GatePassRecord pass;
    pass.id = 7;
    pass.studentName = QStringLiteral("Amani Wanjiru Otieno");
    pass.admissionNo = QStringLiteral("ADM-2026-0042");
    pass.gradeLevel = QStringLiteral("Form 3");
    pass.stream = QStringLiteral("East");
    pass.passType = QStringLiteral("Medical Exeat");
    pass.reason = QStringLiteral("Dental appointment at Kiambu Level 5 Hospital");
    pass.accompaniedBy = QStringLiteral("Joseph Otieno (father)");
    pass.guardianPhone = QStringLiteral("+254 722 000 111");
    pass.authorizedBy = QStringLiteral("Mrs. Wambui Kariuki");
    pass.departureTime = QStringLiteral("2026-03-05 08:00");
    pass.expectedReturnTime = QStringLiteral("2026-03-05 17:00");
    pass.status = QStringLiteral("ACTIVE");
    return pass;
}

bool writeDocument(OneSheetDocument document, const QString &path, QString *error)
{
    switch (document) {
    case Receipt:
    case Invoice:
        return DocumentRenderer::exportReceiptPdf(transaction(document == Invoice), learner(), path, error);
    case Certificate:
        return DocumentRenderer::exportCertificatePdf(learner(), QStringLiteral("Best in Science"),
            QStringLiteral("For outstanding work in the science fair."), path, error);
    case IdCard:
        return DocumentRenderer::exportIdCardsPdf({learner()}, true, path, error);
    case ExamPermit:
        return DocumentRenderer::exportExamPermitPdf(learner(), QString(), QString(), path, error);
    case LeavingCertificate:
        return DocumentRenderer::exportLeavingCertificatePdf(
            learner(), QString(), QString(), QString(), path, error);
    case Circular:
        return DocumentRenderer::exportCircularPdf(learner(), QStringLiteral("Term 1"),
            QStringLiteral("2026"), QString(), QString(), QString(), QStringLiteral("KES 32,500"), path,
            error);
    case PaymentVoucher: {
        SchoolExpenseRecord e;
        e.id = 42;
        e.voucherNo = QStringLiteral("PV-2026-0042");
        e.expenseDate = QStringLiteral("2026-03-02");
        e.category = QStringLiteral("Stationery");
        e.amount = 12500;
        e.payee = learnerName;
        e.paymentMode = QStringLiteral("Cheque");
        e.approvedBy = QStringLiteral("Dr. Ruth Mwangi");
        e.status = QStringLiteral("Approved");
        return DocumentRenderer::exportPaymentVoucherPdf(e, path, error);
    }
    case Payslip: {
        PayslipRecord p;
        p.id = 42;
        p.staffId = 42;
        p.staffNo = QStringLiteral("TSC-0042");
        p.staffName = learnerName;
        p.roleDepartment = QStringLiteral("Teacher / Sciences");
        p.payPeriod = QStringLiteral("2026-03");
        p.basicSalary = 52000;
        p.netPay = 45000;
        return DocumentRenderer::exportPayslipPdf(p, path, error);
    }
    case GatePass: {
        // Printed as the attendance page prints it, on an A5 sheet across.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A5));
        printer.setPageOrientation(QPageLayout::Landscape);
        AttendancePage page;
        page.gatePassSlipHtml(gatePass(), &printer);
        if (error)
            error->clear();
        return true;
    }
    case FeeNotices:
        return DocumentRenderer::exportFeeNoticesPdf(
            {learner()}, 2, QStringLiteral("Term 1"), QString(), QString(), QString(), path, error);
    case ReportCard: {
        QList<AssessmentRecord> marks;
        for (int i = 0; i < 9; ++i) {
            AssessmentRecord a;
            a.subject = QStringLiteral("Learning Area %1").arg(i + 1);
            a.score = 50 + i;
            marks << a;
        }
        return DocumentRenderer::exportReportCardPdf(
            learner(), marks, QStringLiteral("Term 1"), QStringLiteral("2026"), path, error);
    }
    }
    return false;
}

// Every word of the name is printed, in order, and wholly on the page (read with pdftotext's word
// boxes: a word that runs past the edge ends beyond the page's width, or is cut and missing).
QString nameOffThePage(const QString &pdf, const QString &name)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("pdftotext -bbox failed");
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    const QRegularExpressionMatch size = page.match(html);
    if (!size.hasMatch())
        return QStringLiteral("no page in the word boxes");
    const double width = size.captured(1).toDouble();
    const double height = size.captured(2).toDouble();
    const QRegularExpression wordBox(
        QStringLiteral("<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" "
                       "xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\">([^<]*)</word>"));
    const QStringList wanted = name.toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int next = 0;
    for (auto it = wordBox.globalMatch(html); it.hasNext() && next < wanted.size();) {
        const QRegularExpressionMatch word = it.next();
        if (word.captured(5).toUpper().remove(QRegularExpression(QStringLiteral("[^A-Z]")))
            != wanted.at(next))
            continue;
        if (word.captured(1).toDouble() < 0 || word.captured(3).toDouble() > width
            || word.captured(2).toDouble() < 0 || word.captured(4).toDouble() > height)
            return QStringLiteral("%1 is at x %2..%3 of a page %4 wide")
                .arg(wanted.at(next), word.captured(1), word.captured(3))
                .arg(width);
        ++next;
    }
    if (next < wanted.size())
        return QStringLiteral("the name is cut before %1").arg(wanted.at(next));
    return QString();
}

} // namespace onesheet

class TestOneSheetDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneSheetForALongSchoolName_data();
    void oneSheetForALongSchoolName();
    void longLearnerNameStaysOnThePage_data();
    void longLearnerNameStaysOnThePage();
    void namesInEveryScript_data();
    void namesInEveryScript();
    void previewNamesWhatCannotBePrinted_data();
    void previewNamesWhatCannotBePrinted();
    void everyNameADocumentPrintsIsChecked_data();
    void everyNameADocumentPrintsIsChecked();
    void undrawableCharactersOverTheFaces_data();
    void undrawableCharactersOverTheFaces();
    void faceThatClaimsALetterItDrawsAsABox_data();
    void faceThatClaimsALetterItDrawsAsABox();
    void withoutTheDocumentFaces();
    void labelsStandOnTheirValuesBaseline_data();
    void labelsStandOnTheirValuesBaseline();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
    // Added before any text is laid out: the fallbacks drawing found for a script are kept.
    int m_boxFont = -1;
};

void TestOneSheetDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
    m_boxFont = QFontDatabase::addApplicationFontFromData(
        test::BoxFont::data(QStringLiteral("Orvanta Box Test"), 0x10572, 0x10573, 0x10574));
}

void TestOneSheetDocuments::cleanupTestCase()
{
    QFontDatabase::removeApplicationFont(m_boxFont);
    m_env.reset();
}

void TestOneSheetDocuments::oneSheetForALongSchoolName_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("schoolName");
    // Texts at the ends of a line with the name that must not run off the page.
    QTest::addColumn<QStringList>("alsoShown");

    // The gate pass printed a second sheet holding only its footer for
    // these two names.
    namespace os = onesheet;
    QTest::newRow("gate pass, St. Mary's")
        << int(os::GatePass) << QStringLiteral("St. Mary's Girls High School") << QStringList();
    QTest::newRow("gate pass, Kiambu County")
        << int(os::GatePass) << QStringLiteral("Kiambu County Mixed Day Secondary School") << QStringList();
    // The report card's footer ran off both sides of the page past about
    // 86 letters; it shrinks, then wraps, as the gate pass does.
    const QStringList footer{"OFFICIAL ACADEMIC TRANSCRIPT", "PAGE 1 OF 1"};
    QTest::newRow("report card, 119 letters") << int(os::ReportCard) << os::kLongestName << footer;
    QTest::newRow("gate pass, 119 letters") << int(os::GatePass) << os::kLongestName << QStringList();
    const QList<QPair<const char *, os::OneSheetDocument>> documents{{"gate pass", os::GatePass},
        {"receipt", os::Receipt}, {"invoice", os::Invoice}, {"certificate", os::Certificate},
        {"identity card", os::IdCard}, {"exam permit", os::ExamPermit},
        {"leaving certificate", os::LeavingCertificate}, {"circular", os::Circular},
        {"payment voucher", os::PaymentVoucher}, {"payslip", os::Payslip}, {"report card", os::ReportCard}};
    for (const auto &[name, document] : documents)
        QTest::newRow(QByteArray(name).append(", sixty letters").constData())
            << int(document) << os::kSixtyLetters << (document == os::ReportCard ? footer : QStringList());
}

void TestOneSheetDocuments::oneSheetForALongSchoolName()
{
    QFETCH(int, document);
    QFETCH(QString, schoolName);
    QFETCH(QStringList, alsoShown);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_name"), schoolName));
    const QString pdf = m_env->path(QStringLiteral("document-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(onesheet::writeDocument(onesheet::OneSheetDocument(document), pdf, &error), qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // The whole name is printed, in whatever case the heading sets it.
    const QString text = test::pdfText(pdf).simplified();
    QVERIFY2(text.contains(schoolName, Qt::CaseInsensitive), qPrintable(text));
    for (const QString &shown : alsoShown)
        QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" missing from: ") + text));
}

void TestOneSheetDocuments::longLearnerNameStaysOnThePage_data()
{
    QTest::addColumn<int>("document");
    namespace os = onesheet;
    // The leaving certificate, the circular and the exam permit printed the name on one line that
    // ran off the page; every document that prints the name shrinks it, then wraps it.
    const QList<QPair<const char *, os::OneSheetDocument>> documents{{"receipt", os::Receipt},
        {"invoice", os::Invoice}, {"certificate", os::Certificate}, {"identity card", os::IdCard},
        {"exam permit", os::ExamPermit}, {"leaving certificate", os::LeavingCertificate},
        {"circular", os::Circular}, {"report card", os::ReportCard}};
    for (const auto &[label, document] : documents)
        QTest::newRow(label) << int(document);
}

void TestOneSheetDocuments::longLearnerNameStaysOnThePage()
{
    QFETCH(int, document);
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QCOMPARE(onesheet::kLongestLearnerName.size(), 119);
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_name"), onesheet::kSixtyLetters));
    onesheet::learnerName = onesheet::kLongestLearnerName;
    const auto restore = qScopeGuard([] { onesheet::learnerName = onesheet::kUsualLearnerName; });
    const QString pdf = m_env->path(QStringLiteral("learner-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(onesheet::writeDocument(onesheet::OneSheetDocument(document), pdf, &error), qPrintable(error));
    const test::PdfInfo info = test::pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    const QString off = onesheet::nameOffThePage(pdf, onesheet::kLongestLearnerName);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

namespace onesheet {

// Whether the text laid out in the font shows a box anywhere: a glyph 0 is the face's "missing"
// glyph, which is what a letter no face of the fallback has is drawn as.
bool showsABox(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(100000);
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0))
            return true;
    return false;
}

// The font families the PDF embeds, as pdffonts names them.
QString embeddedFonts(const QString &pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdffonts"), {pdf});
    if (!tool.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace onesheet

void TestOneSheetDocuments::namesInEveryScript_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("embeds");     // a face the PDF must embed for the name; empty: none asked
    QTest::addColumn<QString>("refusedFor"); // the letters named when the name cannot be drawn
    namespace os = onesheet;
    // Every document that prints a person's name.
    const QList<QPair<const char *, os::OneSheetDocument>> documents{{"receipt", os::Receipt},
        {"invoice", os::Invoice}, {"certificate", os::Certificate}, {"identity card", os::IdCard},
        {"exam permit", os::ExamPermit}, {"leaving certificate", os::LeavingCertificate},
        {"circular", os::Circular}, {"report card", os::ReportCard}, {"fee notices", os::FeeNotices},
        {"payslip", os::Payslip}, {"payment voucher", os::PaymentVoucher}};
    struct Script
    {
        const char *label;
        QString name;
        QString embeds;
        QString refusedFor;
    };
    const QList<Script> scripts{{"Latin", QStringLiteral("Amani Wanjiru Otieno"), QString(), QString()},
        {"Devanagari", QStringLiteral("Priya प्रिया शर्मा"), QStringLiteral("Devanagari"), QString()},
        {"Devanagari reph and vowel sign i", QStringLiteral("कीर्ति शर्मा"), QStringLiteral("Devanagari"),
            QString()},
        {"Gujarati reph and vowel sign i", QStringLiteral("કીર્તિ પટેલ"), QStringLiteral("Gujarati"),
            QString()},
        {"CJK", QStringLiteral("Li Ming 李明华"), QStringLiteral("WenQuanYi"), QString()},
        {"mixed scripts", QStringLiteral("Priya प्रिया 李明"), QStringLiteral("Devanagari"), QString()},
        // Scripts of no face in the document's list: drawn from the faces the system falls back
        // to, as the packages install them.
        {"Telugu", QStringLiteral("Ravi రవి తేజ"), QStringLiteral("Telugu"), QString()},
        {"Thai", QStringLiteral("Somchai สมชาย"), QStringLiteral("Thai"), QString()},
        {"Urdu", QStringLiteral("Ali علی خان"), QString(), QString()},
        {"Vai", QStringLiteral("Momo ꕙꔤ"), QStringLiteral("Vai"), QString()},
        // A selector that only picks the emoji or the ideograph's form prints nothing itself.
        {"emoji nickname", QStringLiteral("Amani \u2764\uFE0F Ami"), QString(), QString()},
        // No face here has the ideograph's variants: the selector is drawn as glyph 0, a box.
        {"ideograph variant", QStringLiteral("Hanako 葛\U000E0100城"), QString(), QStringLiteral("U+E0100")},
        {"no face has it", onesheet::kNoFaceName, QString(), QStringLiteral("U+10570")}};
    for (const auto &[document, kind] : documents)
        for (const Script &script : scripts)
            QTest::newRow(QByteArray(document).append(", ").append(script.label).constData())
                << int(kind) << script.name << script.embeds << script.refusedFor;
}

// A name in any script the region's schools write prints from a face that has its letters, never
// as boxes; a name with a letter no face has is named to the user and the document is not written.
void TestOneSheetDocuments::namesInEveryScript()
{
    QFETCH(int, document);
    QFETCH(QString, name);
    QFETCH(QString, embeds);
    QFETCH(QString, refusedFor);
    ORVANTA_REQUIRE_TOOL("pdffonts");
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_name"), onesheet::kSixtyLetters));
    onesheet::learnerName = name;
    const auto restore = qScopeGuard([] { onesheet::learnerName = onesheet::kUsualLearnerName; });
    const QString pdf = m_env->path(QStringLiteral("script-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    const bool written = onesheet::writeDocument(onesheet::OneSheetDocument(document), pdf, &error);
    if (!refusedFor.isEmpty()) {
        QVERIFY2(!written, qPrintable(pdf));
        QVERIFY(!QFileInfo::exists(pdf));
        QVERIFY2(error.contains(name, Qt::CaseInsensitive) && error.contains(refusedFor), qPrintable(error));
        return;
    }
    QVERIFY2(written, qPrintable(error));
    for (const bool serif : {false, true}) {
        QVERIFY2(DocumentRenderer::undrawableCharacters(name, serif).isEmpty(), qPrintable(name));
        for (const bool bold : {false, true})
            QVERIFY2(
                !onesheet::showsABox(name.toUpper(), DocumentRenderer::documentFont(12, bold, false, serif)),
                qPrintable(name));
    }
    if (!embeds.isEmpty()) {
        const QString fonts = onesheet::embeddedFonts(pdf);
        QVERIFY2(fonts.contains(embeds), qPrintable(fonts));
    }
    // Copied or searched from the PDF, a Latin or Chinese name reads back whole. (Joined letters
    // and vowel signs of the Indic, Thai and Arabic scripts are glyphs the PDF writer maps to no
    // letter of their own.)
    const QString text = test::pdfText(pdf).simplified();
    if (!name.contains(QRegularExpression(QStringLiteral(
            "[\\x{0600}-\\x{06FF}\\x{0900}-\\x{097F}\\x{0A80}-\\x{0AFF}\\x{0C00}-\\x{0C7F}\\x{0E00}-\\x{0E7F}"
            "\\x{2764}\\x{FE00}-\\x{FE0F}\\x{E0100}-\\x{E01EF}]"))))
        QVERIFY2(text.contains(name, Qt::CaseInsensitive), qPrintable(text));
}

void TestOneSheetDocuments::previewNamesWhatCannotBePrinted_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    namespace os = onesheet;
    const QList<QPair<const char *, os::OneSheetDocument>> documents{{"receipt", os::Receipt},
        {"certificate", os::Certificate}, {"identity card", os::IdCard}, {"exam permit", os::ExamPermit},
        {"leaving certificate", os::LeavingCertificate}, {"circular", os::Circular},
        {"report card", os::ReportCard}, {"fee notices", os::FeeNotices}, {"payslip", os::Payslip},
        {"payment voucher", os::PaymentVoucher}};
    for (const auto &[label, document] : documents) {
        QTest::newRow(QByteArray(label).append(", Devanagari and CJK").constData())
            << int(document) << QStringLiteral("Priya प्रिया 李明") << true;
        QTest::newRow(QByteArray(label).append(", Telugu").constData())
            << int(document) << QStringLiteral("Ravi రవి తేజ") << true;
        QTest::newRow(QByteArray(label).append(", no face has it").constData())
            << int(document) << onesheet::kNoFaceName << false;
    }
}

// The print preview checks the names before it opens: a name no face can draw is named in a
// warning and nothing is shown or printed; any other opens the preview as before.
void TestOneSheetDocuments::previewNamesWhatCannotBePrinted()
{
    QFETCH(int, document);
    QFETCH(QString, name);
    QFETCH(bool, opens);
    onesheet::learnerName = name;
    const auto restore = qScopeGuard([] { onesheet::learnerName = onesheet::kUsualLearnerName; });
    test::PromptScript script;
    script.accept();
    QWidget parent;
    const StudentRecord learner = onesheet::learner();
    switch (onesheet::OneSheetDocument(document)) {
    case onesheet::Receipt:
        DocumentRenderer::previewReceipt(&parent, onesheet::transaction(false), learner);
        break;
    case onesheet::Certificate:
        DocumentRenderer::previewMeritCertificate(
            &parent, learner, QStringLiteral("Best in Science"), QString());
        break;
    case onesheet::IdCard:
        DocumentRenderer::previewIdCards(&parent, {learner}, true);
        break;
    case onesheet::ExamPermit:
        DocumentRenderer::previewExamPermit(&parent, learner, QString(), QString());
        break;
    case onesheet::LeavingCertificate:
        DocumentRenderer::previewLeavingCertificate(&parent, learner, QString(), QString(), QString());
        break;
    case onesheet::Circular:
        DocumentRenderer::previewCircular(&parent, learner, QStringLiteral("Term 1"), QStringLiteral("2026"),
            QString(), QString(), QString(), QString());
        break;
    case onesheet::ReportCard:
        DocumentRenderer::previewReportCard(
            &parent, learner, {}, QStringLiteral("Term 1"), QStringLiteral("2026"));
        break;
    case onesheet::FeeNotices:
        DocumentRenderer::previewFeeNotices(
            &parent, {learner}, 2, QStringLiteral("Term 1"), QString(), QString(), QString());
        break;
    case onesheet::Payslip: {
        PayslipRecord p;
        p.staffName = name;
        p.payPeriod = QStringLiteral("2026-03");
        DocumentRenderer::previewPayslip(&parent, p);
        break;
    }
    case onesheet::PaymentVoucher: {
        SchoolExpenseRecord e;
        e.payee = name;
        e.voucherNo = QStringLiteral("PV-2026-0042");
        DocumentRenderer::previewPaymentVoucher(&parent, e);
        break;
    }
    default:
        QFAIL("no preview in the table for this document");
    }
    QCOMPARE(script.count(), 1);
    if (opens) {
        QCOMPARE(script.last().kind, PromptKind::PrintPreview);
        return;
    }
    QCOMPARE(script.last().kind, PromptKind::Warning);
    QCOMPARE(script.last().parent, &parent);
    QVERIFY2(script.last().text.contains(name, Qt::CaseInsensitive), qPrintable(script.last().text));
    QVERIFY2(script.last().text.contains(QLatin1String("U+10570")), qPrintable(script.last().text));
}

void TestOneSheetDocuments::everyNameADocumentPrintsIsChecked_data()
{
    // Not only the learner's: the guardian's name, the principal's signature, the payee and the
    // approver of a voucher are names a document prints, and each is checked.
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    namespace os = onesheet;
    const QList<std::tuple<const char *, os::OneSheetDocument, const char *>> fields{
        {"identity card, guardian", os::IdCard, "guardian"},
        {"fee notices, guardian", os::FeeNotices, "guardian"},
        {"identity card, principal's signature", os::IdCard, "principal"},
        {"certificate, principal's signature", os::Certificate, "principal"},
        {"leaving certificate, principal's signature", os::LeavingCertificate, "principal"},
        {"circular, principal's signature", os::Circular, "principal"},
        {"report card, principal's signature", os::ReportCard, "principal"},
        {"school name on the receipt", os::Receipt, "school"}};
    for (const auto &[label, document, field] : fields) {
        QTest::addRow("%s, Telugu", label) << int(document) << field << QStringLiteral("Ravi రవి తేజ") << true;
        QTest::addRow("%s, no face has it", label)
            << int(document) << field << onesheet::kNoFaceName << false;
    }
}

void TestOneSheetDocuments::everyNameADocumentPrintsIsChecked()
{
    QFETCH(int, document);
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(bool, written);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), onesheet::kSixtyLetters));
    const auto restore = qScopeGuard([&db] {
        onesheet::guardianName = onesheet::kUsualGuardianName;
        db.setSetting(QStringLiteral("principal_name"), QStringLiteral("Dr. Ruth Mwangi"));
        db.setSetting(QStringLiteral("school_name"), onesheet::kSixtyLetters);
    });
    if (field == QLatin1String("guardian"))
        onesheet::guardianName = name;
    else if (field == QLatin1String("principal"))
        QVERIFY(db.setSetting(QStringLiteral("principal_name"), name));
    else
        QVERIFY(db.setSetting(QStringLiteral("school_name"), name));
    const QString pdf = m_env->path(QStringLiteral("field-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    const bool done = onesheet::writeDocument(onesheet::OneSheetDocument(document), pdf, &error);
    QCOMPARE(done, written);
    QCOMPARE(QFileInfo::exists(pdf), written);
    if (!written) {
        QVERIFY2(error.contains(name, Qt::CaseInsensitive) && error.contains(QLatin1String("U+10570")),
            qPrintable(error));
        // The faces are installed: nothing is said of them.
        QVERIFY2(!error.contains(QLatin1String("None of the fonts")), qPrintable(error));
    }
}

void TestOneSheetDocuments::undrawableCharactersOverTheFaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QString>("missing"); // the characters reported, in order
    const QStringList chain = DocumentRenderer::documentFamilies(false);
    QTest::newRow("Latin with accents and a modifier apostrophe")
        << QStringLiteral("Ngʼangʼa Wanjirũ Ẽkiru Zoë") << chain << QString();
    // Joiners and direction marks draw nothing; spaces of every width neither.
    QTest::newRow("joiners, marks and spaces")
        << QStringLiteral("क्\u200Dष\u200C \u200E\u00A0\u2009x") << chain << QString();
    QTest::newRow("Gujarati and Gurmukhi") << QStringLiteral("ગુજરાતી ਪੰਜਾਬੀ") << chain << QString();
    QTest::newRow("Amharic") << QStringLiteral("አበበ") << chain << QString();
    QTest::newRow("Japanese and Korean") << QStringLiteral("さくら 김민준") << chain << QString();
    // Letters of faces outside the list are judged by what drawing falls back to.
    QTest::newRow("Telugu, Kannada, Malayalam, Odia") << QStringLiteral("రవి ರವಿ രവി ରବି") << chain << QString();
    QTest::newRow("Sinhala, Thai, Urdu") << QStringLiteral("රවි สมชาย علی خان") << chain << QString();
    QTest::newRow("Osmanya and Vai") << QStringLiteral("\U00010480\U00010481 ꕙꔤ") << chain << QString();
    QTest::newRow("each missing letter once, in order")
        << QStringLiteral("\U00010570\U00010571\U00010570 a \U00010571") << chain
        << QStringLiteral("\U00010570\U00010571");
    // A face of the list that is not installed, or no face at all: drawing falls back to the
    // faces there are, and so does the judgement.
    QTest::newRow("a face missing at run time")
        << QStringLiteral("Priya प्रिया")
        << QStringList{QStringLiteral("Inter"), QStringLiteral("Orvanta No Such Face")} << QString();
    QTest::newRow("no face of the list installed")
        << QStringLiteral("John Kamau") << QStringList{QStringLiteral("Orvanta No Such Face")} << QString();
    QTest::newRow("no face of the list installed, a letter no face has")
        << QStringLiteral("John \U00010570") << QStringList{QStringLiteral("Orvanta No Such Face")}
        << QStringLiteral("\U00010570");
    // Names as schools write them: each prints, so none is refused.
    QTest::newRow("Arabic with its vowel marks and a shadda")
        << QStringLiteral("مُحَمَّد عَلِيّ فَاطِمَة") << chain << QString();
    QTest::newRow("Devanagari conjuncts")
        << QStringLiteral("क्षत्रिय श्रीनिवास द्विवेदी ज्ञान") << chain << QString();
    QTest::newRow("Ethiopic") << QStringLiteral("ሰላማዊት ተስፋዬ ኃይለ ጸጋ") << chain << QString();
    // A reph before the vowel sign i: the shaper gives the syllable an empty positioning glyph
    // beside the inked ones, and the syllable prints whole.
    QTest::newRow("Devanagari reph with the vowel sign i")
        << QStringLiteral("कीर्ति शर्मा कार्तिक अर्पिता श्रीनिवास कृष्णमूर्ति") << chain << QString();
    QTest::newRow("Gujarati reph with the vowel sign i")
        << QStringLiteral("કીર્તિ પટેલ અર્પિતા") << chain << QString();
    QTest::newRow("emoji in a nickname, with a presentation selector")
        << QStringLiteral("Amani \"Ami \u2764\uFE0F\" \U0001F600") << chain << QString();
    QTest::newRow("emoji joined by a zero-width joiner, a skin tone")
        << QStringLiteral("Zawadi \U0001F469\u200D\U0001F393 \U0001F44D\U0001F3FD") << chain << QString();
    QTest::newRow("stacked combining marks")
        << QStringLiteral("Nguye\u0302\u0303n Thi\u0323 A\u0301nh") << chain << QString();
    QTest::newRow("a right-to-left mark in an Arabic name")
        << QStringLiteral("Ali \u200F\u0639\u0644\u064A\u200F Hassan") << chain << QString();
    QTest::newRow("a name in decomposed form")
        << QStringLiteral("José Zoë Ñandú Wanjirũ").normalized(QString::NormalizationForm_D) << chain
        << QString();
    // A selector no face has is drawn as glyph 0: a box after the ideograph.
    QTest::newRow("an ideograph with a variation selector no face has")
        << QStringLiteral("葛\U000E0100城 さくら") << chain << QStringLiteral("\U000E0100");
}

void TestOneSheetDocuments::undrawableCharactersOverTheFaces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, families);
    QFETCH(QString, missing);
    const QList<char32_t> found = DocumentRenderer::undrawableCharacters(text, families);
    QCOMPARE(QString::fromUcs4(found.constData(), found.size()), missing);
    // The documents' own list is judged as documents judge it, in both of their fonts.
    if (families == DocumentRenderer::documentFamilies(false)) {
        for (const bool serif : {false, true}) {
            const QList<char32_t> drawn = DocumentRenderer::undrawableCharacters(text, serif);
            QCOMPARE(QString::fromUcs4(drawn.constData(), drawn.size()), missing);
        }
    }
}

void TestOneSheetDocuments::faceThatClaimsALetterItDrawsAsABox_data()
{
    // A face of the test's own is the only one with these Vithkuqi letters: it maps one to a
    // copy of its missing-glyph box, one to a glyph of no ink, one to a letter shape of its own.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("missing");
    QTest::newRow("a letter drawn as the face's box")
        << QStringLiteral("Drita \U00010572") << QStringLiteral("\U00010572");
    QTest::newRow("a letter drawn as nothing")
        << QStringLiteral("Drita \U00010573") << QStringLiteral("\U00010573");
    QTest::newRow("a letter drawn with a shape of its own")
        << QStringLiteral("Drita \U00010574") << QString();
}

void TestOneSheetDocuments::faceThatClaimsALetterItDrawsAsABox()
{
    QFETCH(QString, name);
    QFETCH(QString, missing);
    QVERIFY(m_boxFont >= 0);
    // Drawing takes the face for these letters: it is the one that claims them.
    QTextLayout layout(name, DocumentRenderer::documentFont(12, false, false, false));
    layout.beginLayout();
    layout.createLine().setLineWidth(10000);
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun &run : layout.glyphRuns())
        faces << run.rawFont().familyName();
    QVERIFY2(faces.contains(QStringLiteral("Orvanta Box Test")), qPrintable(faces.join(QLatin1Char(','))));
    const QList<char32_t> found
        = DocumentRenderer::undrawableCharacters(name, QStringList{QStringLiteral("Inter")});
    QCOMPARE(QString::fromUcs4(found.constData(), found.size()), missing);
}

// Without Inter, DejaVu or any face of the document's list, names are drawn from the faces there
// are (here Noto Sans and Noto Sans Telugu alone): they print, and a name no face draws is
// refused with the missing fonts named once. Run in a process of its own whose font
// configuration holds those two faces only.
void TestOneSheetDocuments::withoutTheDocumentFaces()
{
    const char *const childFlag = "ORVANTA_TEST_WITHOUT_DOCUMENT_FACES";
    if (qEnvironmentVariableIsSet(childFlag)) {
        QVERIFY(!DocumentRenderer::documentFacesInstalled());
        const auto restore = qScopeGuard([] {
            onesheet::learnerName = onesheet::kUsualLearnerName;
            onesheet::guardianName = onesheet::kUsualGuardianName;
        });
        QString error;
        for (const QString &name : {QStringLiteral("John Kamau"), QStringLiteral("Ravi రవి తేజ")}) {
            onesheet::learnerName = name;
            const QString pdf = m_env->path(QStringLiteral("faceless-%1.pdf").arg(name.size()));
            QVERIFY2(onesheet::writeDocument(onesheet::IdCard, pdf, &error), qPrintable(error));
        }
        onesheet::learnerName = onesheet::kNoFaceName;
        onesheet::guardianName = QStringLiteral("Besa \U00010572");
        QVERIFY(
            !onesheet::writeDocument(onesheet::IdCard, m_env->path(QStringLiteral("refused.pdf")), &error));
        QVERIFY2(error.contains(onesheet::kNoFaceName, Qt::CaseInsensitive)
                && error.contains(QStringLiteral("Besa \U00010572")),
            qPrintable(error));
        QCOMPARE(error.count(QLatin1String("None of the fonts documents are set in")), 1);
        return;
    }
    const QStringList faces{QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansTelugu-Regular.ttf")};
    for (const QString &face : faces) {
        if (!QFileInfo::exists(face))
            QSKIP("fonts-noto-core is not installed");
    }
    const QString folder = m_env->path(QStringLiteral("faces"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString &face : faces)
        QVERIFY(QFile::copy(face, folder + QLatin1Char('/') + QFileInfo(face).fileName()));
    QFile config(m_env->path(QStringLiteral("fonts.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                     .arg(folder, m_env->path(QStringLiteral("font-cache")))
                     .toUtf8());
    config.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_onesheetdocuments"), QStringLiteral("withoutTheDocumentFaces")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Totals: 3 passed, 0 failed, 0 skipped")), qPrintable(output));
}

void TestOneSheetDocuments::labelsStandOnTheirValuesBaseline_data()
{
    QTest::addColumn<int>("document");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("labelWord"); // the last word of the label
    QTest::addColumn<QString>("valueWord"); // the first word of its value
    namespace os = onesheet;
    const QString usual = os::kUsualLearnerName;
    const QString longest = os::kLongestLearnerName;
    // The permit drew each label at the top of its box and the value centred in a taller box
    // higher up: "NEMIS UPI:" stood about 3 pt above "UPI77".
    QTest::newRow("exam permit, name") << int(os::ExamPermit) << usual << "Name:"
                                       << "AMANI";
    QTest::newRow("exam permit, NEMIS UPI") << int(os::ExamPermit) << usual << "UPI:"
                                            << "UPI77";
    QTest::newRow("exam permit, admission number") << int(os::ExamPermit) << usual << "Number:"
                                                   << "ADM-2026-0042";
    QTest::newRow("exam permit, a name that wraps") << int(os::ExamPermit) << longest << "Name:"
                                                    << "AMANI";
    QTest::newRow("leaving certificate, name") << int(os::LeavingCertificate) << usual << "Learner:"
                                               << "AMANI";
    QTest::newRow("leaving certificate, admission number")
        << int(os::LeavingCertificate) << usual << "Number:"
        << "ADM-2026-0042";
    QTest::newRow("leaving certificate, a name that wraps")
        << int(os::LeavingCertificate) << longest << "Learner:"
        << "AMANI";
    QTest::newRow("report card, name") << int(os::ReportCard) << usual << "NAME:"
                                       << "AMANI";
    QTest::newRow("report card, admission number") << int(os::ReportCard) << usual << "NO:"
                                                   << "ADM-2026-0042";
    QTest::newRow("report card, a name that wraps") << int(os::ReportCard) << longest << "NAME:"
                                                    << "AMANI";
    QTest::newRow("identity card, admission number") << int(os::IdCard) << usual << "NO:"
                                                     << "ADM-2026-0042";
    QTest::newRow("identity card, UPI") << int(os::IdCard) << usual << "UPI:"
                                        << "UPI77";
}

// Read as a PDF reader lays text out: a label and its value stand on one baseline, so the reader
// puts them on one line, whatever sizes the two took and however the value wrapped.
void TestOneSheetDocuments::labelsStandOnTheirValuesBaseline()
{
    QFETCH(int, document);
    QFETCH(QString, name);
    QFETCH(QString, labelWord);
    QFETCH(QString, valueWord);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_name"), onesheet::kSixtyLetters));
    onesheet::learnerName = name;
    const auto restore = qScopeGuard([] { onesheet::learnerName = onesheet::kUsualLearnerName; });
    const QString pdf = m_env->path(QStringLiteral("baseline-%1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(onesheet::writeDocument(onesheet::OneSheetDocument(document), pdf, &error), qPrintable(error));
    const QList<test::PdfWord> words = test::pdfWords(pdf, &error);
    QVERIFY2(!words.isEmpty(), qPrintable(error));
    // The document font's ascent is about four fifths of its height: the baseline of a word box.
    const auto baseline = [](const test::PdfWord &w) { return w.yMin + 0.8 * (w.yMax - w.yMin); };
    const test::PdfWord *value = nullptr;
    for (const test::PdfWord &w : words)
        if (w.text == valueWord) {
            value = &w;
            break;
        }
    QVERIFY2(value, qPrintable(valueWord + QStringLiteral(" not printed")));
    // The label is the nearest word of its text to the value's left within a line's height.
    const test::PdfWord *label = nullptr;
    for (const test::PdfWord &w : words) {
        if (w.text != labelWord || w.xMax > value->xMin || qAbs(w.yMid() - value->yMid()) > 8)
            continue;
        if (!label || w.xMax > label->xMax)
            label = &w;
    }
    QVERIFY2(label, qPrintable(labelWord + QStringLiteral(" not beside ") + valueWord));
    QVERIFY2(qAbs(baseline(*label) - baseline(*value)) <= 0.8,
        qPrintable(QStringLiteral("%1 on baseline %2, %3 on %4")
                       .arg(labelWord)
                       .arg(baseline(*label))
                       .arg(valueWord)
                       .arg(baseline(*value))));
}

QTEST_MAIN(TestOneSheetDocuments)
#include "tst_onesheetdocuments.moc"
