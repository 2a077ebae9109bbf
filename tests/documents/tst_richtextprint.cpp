/*
 * Prints HTML to a PDF through the document renderer, extracts the text with pdftotext and checks
 * that letter groups such as ff and fi come back as separate letters. A row gives the HTML and the
 * full expected text; an empty text means the row is checked by phrases instead. The PDF must be
 * finished before it is read.
 */
#include "core/database/AssessmentFiles.h"
#include "core/documents/DocumentRenderer.h"
#include "support/DocumentTools.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;

// Letters and slips printed from HTML: their PDF text must read back as
// written, so that "official" is found by a search and copies as typed.
class TestRichTextPrint : public QObject
{
    Q_OBJECT

private slots:
    void printedTextReadsBackWithoutLigatures_data();
    void printedTextReadsBackWithoutLigatures();
};

void TestRichTextPrint::printedTextReadsBackWithoutLigatures_data()
{
    QTest::addColumn<QString>("html");
    // The whole text, white space simplified, with the page number the
    // printed document carries.
    QTest::addColumn<QString>("text");

    QTest::newRow("letter") << "<h3>Office of the Deputy Principal</h3><p>This <b>official</b> summons "
                               "is not a fine; Classification: affluent, waffle, fjord, flat.</p>"
                            << "Office of the Deputy Principal This official summons is not a fine; "
                               "Classification: affluent, waffle, fjord, flat. 1";
    QTest::newRow("text in a font the style sheet names")
        << "<html><head><style>body { font-family: 'DejaVu Serif', serif; font-size: 9pt; }</style></head>"
           "<body><p>Official School Seal \u2014 Efficient staff office</p></body></html>"
        << "Official School Seal \u2014 Efficient staff office 1";
    // An empty result set is enough here, since the school name in the heading supplies words with
    // ffi.
    assessmentfiles::BroadsheetHeading heading;
    heading.schoolName = QStringLiteral("Griffin Office Academy");
    heading.gradeLevel = QStringLiteral("Grade 7");
    heading.stream = QStringLiteral("North");
    heading.term = QStringLiteral("Term 1");
    heading.academicYear = QStringLiteral("2026");
    QTest::newRow("broadsheet") << assessmentfiles::broadsheetHtml(ClassResultSet(), heading) << QString();
}

void TestRichTextPrint::printedTextReadsBackWithoutLigatures()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    {
        // The inner scope destroys the writer, which completes the PDF; pdftotext would otherwise
        // meet an unfinished file.
        QPdfWriter writer(path);
        DocumentRenderer::printRichText(html, &writer);
    }
    QString error;
    // Folding line breaks and repeated spaces keeps the comparison independent of where lines
    // wrap.
    const QString read = test::pdfText(path, &error).simplified();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // U+FB00 to U+FB06 are the Latin ligature characters.
    for (const QChar c : read)
        QVERIFY2(c.unicode() < 0xFB00 || c.unicode() > 0xFB06, qPrintable(read));
    if (!text.isEmpty()) {
        QCOMPARE(read, text);
    } else {
        // Case is ignored, so a school name set in capitals passes too.
        QVERIFY2(
            read.contains(QLatin1String("Griffin Office Academy"), Qt::CaseInsensitive), qPrintable(read));
        QVERIFY2(read.contains(QLatin1String("Official School Seal")), qPrintable(read));
    }
}

QTEST_MAIN(TestRichTextPrint)
#include "tst_richtextprint.moc"
