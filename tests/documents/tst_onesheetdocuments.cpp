// Every document of one sheet stays on one sheet for a school name of realistic length: written
// as a PDF with the school's name set, it is read back with pdfinfo (the pages) and pdftotext
// (the name, whole).
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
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
    ReportCard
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

StudentRecord learner()
{
    StudentRecord s;
    s.id = 1;
    s.admissionNo = QStringLiteral("ADM-2026-0042");
    s.fullName = learnerName;
    s.gender = QStringLiteral("Female");
    s.dob = QStringLiteral("2012-08-20");
    s.gradeLevel = QStringLiteral("Grade 8");
    s.stream = QStringLiteral("East");
    s.boardingStatus = QStringLiteral("Day Scholar");
    s.guardianName = QStringLiteral("Joseph Otieno");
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
        e.payee = QStringLiteral("Nairobi Stationers Ltd");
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
        p.staffName = QStringLiteral("Grace Achieng");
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

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestOneSheetDocuments::initTestCase()
{
    m_env = std::make_unique<test::TestEnvironment>();
    QVERIFY(test::setUpDocumentSchool(*m_env));
}

void TestOneSheetDocuments::cleanupTestCase()
{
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

QTEST_MAIN(TestOneSheetDocuments)
#include "tst_onesheetdocuments.moc"
