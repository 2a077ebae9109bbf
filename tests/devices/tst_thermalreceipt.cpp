/*
 * Checks the thermal fee receipt in three forms: the byte stream for an ESC/POS printer, the 80 mm
 * PDF copy, and the title, text and warning flag shown after a counter receipt. Tests start from
 * the same sample payment and learner, change a setting or a field, and compare the result with
 * bytes or text written out by hand. School name, motto, code page and currency come from
 * process-wide settings, not from arguments, so a setting has to be stored before the receipt is
 * built. That shared state is why the environment is set up afresh for each test and data row and
 * torn down afterwards.
 */
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtTest>

using namespace orvanta;

namespace {

// Expected strings throughout the tests quote these values, so a change here ripples. The
// 13-character receipt number, for one, makes the stream's QR payload 47 bytes long, and
// controlBytesNeverReachThePrinter looks for the length byte that follows from it, 47 + 3 = 0x32.
FeeTransactionRecord payment()
{
    FeeTransactionRecord t;
    t.receiptNo = QStringLiteral("RCT-2026-0001");
    t.txDate = QStringLiteral("2026-03-05");
    t.votehead = QStringLiteral("Tuition");
    t.paymentMethod = QStringLiteral("M-Pesa");
    t.referenceCode = QStringLiteral("QK12AB");
    t.amount = 15000;
    t.recordedBy = QStringLiteral("bursar");
    return t;
}

// The negative balance stands for money paid ahead: -1500 has to appear as a credit of 1500.00 in
// the stream and 1,500.00 in the PDF, without a minus sign.
StudentRecord learner()
{
    StudentRecord s;
    s.fullName = QStringLiteral("Achieng Otieno");
    s.admissionNo = QStringLiteral("ADM-0001");
    s.gradeLevel = QStringLiteral("Grade 6");
    s.stream = QStringLiteral("East");
    s.feeBalance = -1500;
    return s;
}

// Builds printer commands from plain integers. Zero bytes are kept, where a C string literal would
// end at the first one, and values above 0x7F such as 0xFA or a computed length need no cast at
// the call.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// One ruled line across the paper's 42 columns. At 12 dots a column that is the 504-dot width
// which the raster image test also relies on.
const QByteArray kRule = QByteArray(42, '-') + '\n';

} // namespace

// Qt Test runs the private slots. A slot ending in _data fills the table for the slot of the same
// name without the suffix, which then runs once per row with init() before and cleanup() after.
class TestThermalReceipt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeStream();
    void drawerPulseOnlyWhenAsked();
    void qrStoreLength_data();
    void qrStoreLength();
    void controlBytesNeverReachThePrinter();
    void textInThePrintersCodePage_data();
    void textInThePrintersCodePage();
    void decomposedNamesPrintComposed_data();
    void decomposedNamesPrintComposed();
    void namesTheCodePageLacksPrintAsAnImage_data();
    void namesTheCodePageLacksPrintAsAnImage();
    void pdfPageTextsAndCode();
    void pdfToUnwritablePathFails();
    void counterReceiptOutcome_data();
    void counterReceiptOutcome();

private:
    // Held only while one test runs: init() creates it and cleanup() releases it, so files made
    // under its path belong to a single test or row.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestThermalReceipt::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // Supplies the defaults that tests rely on without setting them, such as the name "Lakeview
    // Junior Academy" and the motto "Light and Service". If this fails, Qt Test does not run the
    // test function.
    QVERIFY(test::setUpDocumentSchool(*env));
}

void TestThermalReceipt::cleanup()
{
    // The localization manager outlives a test. wholeStream switches the currency to UGX while
    // drawerPulseOnlyWhenAsked and the PDF test expect KES, so the manager is reset here.
    LocalizationManager::instance()->resetForTests();
    env.reset();
}

void TestThermalReceipt::wholeStream()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The lower-case é is deliberate input: the heading is printed in capitals, so it must be
    // upper-cased before it is encoded, giving É and not é in the stream.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("école Lakeview")));
    // The three blank settings are treated differently. An empty address still prints its line
    // feed, an empty phone drops its line altogether, and an empty motto still prints its pair of
    // quotes near the end.
    QVERIFY(db.setSetting(QStringLiteral("school_address"), QString()));
    QVERIFY(db.setSetting(QStringLiteral("school_phone"), QString()));
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QString()));
    // The code and the symbol differ so that the amounts below show which one is printed: "UGX",
    // not "USh".
    LocalizationManager::instance()->setCurrency(QStringLiteral("UGX"), QStringLiteral("USh"));

    // The same payload as the A4 receipt's, amount with its decimals.
    const QByteArray payload = "ORVANTA|RECEIPT|RCT-2026-0001|ADM-0001|15000.00";
    // ESC t 19 selects PC858, where É is 0x90.
    QByteArray expected = bytes(
        {0x1B, 0x40, 0x1B, 0x74, 0x13, 0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x61, 0x01, 0x1B, 0x21, 0x18});
    // The literal is split because a hex escape takes in every hex digit after it: written in one
    // piece, "\x90C" would be read as a single, too large character.
    expected += "\x90"
                "COLE LAKEVIEW\n";
    expected += bytes({0x1B, 0x21, 0x00});
    // No phone, no "Tel:" line.
    expected += "\n" + kRule;
    // Bold is switched on for the title and off again straight after it, so the rule that follows
    // prints in normal weight. The amount and credit lines below are bracketed the same way.
    expected += bytes({0x1B, 0x45, 0x01}) + "OFFICIAL BURSAR THERMAL RECEIPT\n" + bytes({0x1B, 0x45, 0x00});
    expected += kRule + bytes({0x1B, 0x61, 0x00});
    expected += "RECEIPT NO : RCT-2026-0001\n"
                "DATE       : 2026-03-05\n"
                "STUDENT    : Achieng Otieno\n"
                "ADM NO     : ADM-0001 (Grade 6)\n"
                "MODE / REF : M-Pesa / QK12AB\n";
    expected += kRule + "VOTEHEAD   : Tuition\n" + bytes({0x1B, 0x45, 0x01});
    // Amounts in the stream have two decimals and no thousands separators, unlike the PDF, which
    // groups the digits.
    expected += "AMOUNT PAID: UGX 15000.00\n"
                "CREDIT BAL : UGX 1500.00\n"; // paid ahead: a credit, never a negative balance
    expected += bytes({0x1B, 0x45, 0x00}) + kRule + "Served By  : bursar\n" + bytes({0x1B, 0x61, 0x01});
    // The QR code takes four commands in a fixed order: choose the model, set the module size,
    // store the data, print what was stored. The two bytes after 0x6B give, low byte first, the
    // number of bytes that follow them.
    expected += bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
    expected += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x05});
    // The count covers the three bytes 0x31 0x50 0x30 as well as the payload: 47 + 3 = 50, or
    // 0x32. The high byte can be a fixed zero only while the payload is shorter than 253 bytes;
    // qrStoreLength covers the carry.
    expected += bytes({0x1D, 0x28, 0x6B, int(payload.size() + 3), 0x00, 0x31, 0x50, 0x30}) + payload;
    expected += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    expected += "\n\"\"\n\n\n" + bytes({0x1D, 0x56, 0x42, 0x00});

    QCOMPARE(buildEscPosReceipt(payment(), learner(), true).bytes, expected);
}

void TestThermalReceipt::drawerPulseOnlyWhenAsked()
{
    QByteArray withDrawer = buildEscPosReceipt(payment(), learner(), true).bytes;
    QVERIFY(withDrawer.startsWith(bytes({0x1B, 0x40, 0x1B, 0x74, 0x13, 0x1B, 0x70, 0x00, 0x19, 0xFA})));
    // Bytes 0 to 4 reset the printer and select the code page; the next five, 1B 70 00 19 FA, are
    // the drawer pulse. With those cut out, the stream must equal the one built without the
    // drawer, so the flag may change nothing else.
    withDrawer.remove(5, 5);
    QCOMPARE(buildEscPosReceipt(payment(), learner(), false).bytes, withDrawer);
    QVERIFY(withDrawer.endsWith(bytes({0x1D, 0x56, 0x42, 0x00})));
    QVERIFY(withDrawer.contains("AMOUNT PAID: KES 15000.00\n"));
}

void TestThermalReceipt::qrStoreLength_data()
{
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<int>("pL");
    QTest::addColumn<int>("pH");
    // 40 + 3 = 43 = 0x2B fits in the low byte. 253 + 3 = 256 is the first total that does not, so
    // the low byte becomes 0x00 and the high byte 0x01.
    QTest::newRow("40 bytes") << 40 << 0x2B << 0x00;
    QTest::newRow("253 bytes") << 253 << 0x00 << 0x01;
}

void TestThermalReceipt::qrStoreLength()
{
    QFETCH(int, payloadLength);
    QFETCH(int, pL);
    QFETCH(int, pH);
    // "ORVANTA|RECEIPT|" + receipt + "|ADM-0001|15000.00": the receipt
    // number fills the payload up to the length.
    FeeTransactionRecord t = payment();
    // The payload without a receipt number is 34 bytes, so the rows need receipt numbers of 6 and
    // 219 characters. The learner's number and the amount are part of the 34 and must match the
    // sample records.
    const int fixed = int(QByteArray("ORVANTA|RECEIPT||ADM-0001|15000.00").size());
    t.receiptNo = QString(payloadLength - fixed, QLatin1Char('R'));
    const QByteArray stream = buildEscPosReceipt(t, learner(), true).bytes;
    const QByteArray store
        = bytes({0x1D, 0x28, 0x6B, pL, pH, 0x31, 0x50, 0x30}) + "ORVANTA|RECEIPT|" + t.receiptNo.toLatin1();
    QVERIFY(stream.contains(store));
}

void TestThermalReceipt::controlBytesNeverReachThePrinter()
{
    // Stored texts with printer commands in them (a cut, a drawer kick, a
    // line feed) print as their visible characters only.
    DatabaseManager &db = DatabaseManager::instance();
    // Built before any setting is changed, because the builder reads the school's name and motto
    // from the database at each call. This is the baseline that the expected bytes are derived
    // from.
    const QByteArray clean = buildEscPosReceipt(payment(), learner(), true).bytes;
    // ESC is dropped but the "p" after it is an ordinary letter and stays. The line feed is
    // removed, not turned into a space, so "and" and "Service" run together. U+0085 is a control
    // character above the ASCII range and goes too.
    QVERIFY(
        db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Light\x1B\x70 and\nService\u0085")));
    FeeTransactionRecord t = payment();
    t.receiptNo = QStringLiteral("RCT-2026\x1B@-0001");
    // The carriage return and DEL vanish without leaving a visible character, so this line reads
    // "bursar" as in the baseline and needs no replacement below. The same holds for the school
    // name.
    t.recordedBy = QStringLiteral("bur\rsar\x7F");
    StudentRecord s = learner();
    s.fullName = QStringLiteral("Achieng\x1D\x56\x42 Otieno");
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview\x1D Junior Academy")));
    const QByteArray dirty = buildEscPosReceipt(t, s, true).bytes;
    QByteArray expected = clean;
    // Of the cut command only its control byte is removed; the letters V and B are printable and
    // remain in the name.
    expected.replace("Achieng Otieno", "AchiengVB Otieno");
    expected.replace("Light and Service", "Lightp andService");
    // Replaces both occurrences, the printed line and the QR payload, since the number is cleaned
    // in each.
    expected.replace("RCT-2026-0001", "RCT-2026@-0001");
    // The payload's length grows by the one visible '@'.
    expected.replace(bytes({0x1D, 0x28, 0x6B, 0x32, 0x00}), bytes({0x1D, 0x28, 0x6B, 0x33, 0x00}));
    QCOMPARE(dirty, expected);
}

void TestThermalReceipt::textInThePrintersCodePage_data()
{
    // The first two rows share one expectation: with no setting, or with a name that is not
    // recognised, the builder falls back to PC858.
    QTest::addColumn<QString>("setting"); // "-": none
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<QByteArray>("heading");
    // ÉCOLE NGʼONG — WANJIRŨ €5 “X”: a letter the page has nothing near is printed as an image
    // (namesTheCodePageLacksPrintAsAnImage).
    QTest::newRow("PC858 by default") << "-" << bytes({0x1B, 0x74, 19})
                                      << QByteArray("\x90"
                                                    "COLE NG'ONG - WANJIRU \xD5"
                                                    "5 \"X\"");
    QTest::newRow("unknown name is PC858") << "EBCDIC" << bytes({0x1B, 0x74, 19})
                                           << QByteArray("\x90"
                                                         "COLE NG'ONG - WANJIRU \xD5"
                                                         "5 \"X\"");
    // This page has its own codes for the long dash and the curly quotes, so they are kept where
    // PC858 gets plain ASCII ones. Neither page has Ũ, which becomes U in both.
    QTest::newRow("Windows-1252") << "WPC1252" << bytes({0x1B, 0x74, 16})
                                  << QByteArray("\xC9"
                                                "COLE NG'ONG \x97 WANJIRU \x80"
                                                "5 \x93X\x94");
}

void TestThermalReceipt::textInThePrintersCodePage()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, select);
    QFETCH(QByteArray, heading);
    DatabaseManager &db = DatabaseManager::instance();
    // For "-" nothing is stored, so that row exercises the default and not a setting whose value
    // happens to be "-".
    if (setting != QLatin1String("-"))
        QVERIFY(db.setSetting(QStringLiteral("receipt_printer_code_page"), setting));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("École Ngʼong — Wanjirũ €5 “x”")));
    const QByteArray stream = buildEscPosReceipt(payment(), learner(), false).bytes;
    // The page is chosen right after the printer is reset, before any text.
    QVERIFY(stream.startsWith(QByteArray(bytes({0x1B, 0x40}) + select)));
    QVERIFY2(stream.contains(QByteArray(bytes({0x1B, 0x21, 0x18}) + heading + '\n')),
        stream.toHex(' ').constData());
}

void TestThermalReceipt::decomposedNamesPrintComposed_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("heading");
    // As some keyboards and CSV files give them: a letter and a combining mark.
    const QString zoe = QStringLiteral("Zoe\u0308 Wanjiru\u0303");
    QTest::newRow("PC858 holds the composed letter") << "PC858" << zoe << QByteArray("ZO\xD3 WANJIRU");
    QTest::newRow("Windows-1252 holds the composed letter")
        << "WPC1252" << zoe << QByteArray("ZO\xCB WANJIRU");
    // No single character exists for x with an acute accent, nor for a with an enclosing circle,
    // so the base letters print alone and the name stays text.
    QTest::newRow("a mark without a composed form is dropped")
        << "PC858" << QStringLiteral("Ngx\u0301 Ola\u20DD") << QByteArray("NGX OLA");
}

void TestThermalReceipt::decomposedNamesPrintComposed()
{
    QFETCH(QString, setting);
    QFETCH(QString, name);
    QFETCH(QByteArray, heading);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("receipt_printer_code_page"), setting));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), name));
    const QByteArray stream = buildEscPosReceipt(payment(), learner(), false).bytes;
    QVERIFY2(stream.contains(QByteArray(bytes({0x1B, 0x21, 0x18}) + heading + '\n')),
        stream.toHex(' ').constData());
}

void TestThermalReceipt::namesTheCodePageLacksPrintAsAnImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows"); // raster rows the student's line takes (at least); 0: printed as text
    QTest::addColumn<QString>("undrawn"); // a letter no font draws: "?" in the image, named to the desk
    QTest::newRow("Latin") << QStringLiteral("Achieng Otieno") << 0 << QString();
    // Stays text although ʼ is not in PC858: it has a close substitute, the apostrophe. Only a
    // letter without one turns the line into an image.
    QTest::newRow("accented Latin") << QStringLiteral("Zoë Müller-Ngʼangʼa") << 0 << QString();
    QTest::newRow("Arabic") << QStringLiteral("فاطمة الزهراء") << 1 << QString();
    QTest::newRow("Devanagari") << QStringLiteral("कीर्ति शर्मा") << 1 << QString();
    QTest::newRow("CJK") << QStringLiteral("李小龙") << 1 << QString();
    QTest::newRow("Amharic") << QStringLiteral("አበበ ቢቂላ") << 1 << QString();
    // Wider than the paper's 504 dots at the smallest size: wrapped onto further rows, never cut.
    QTest::newRow("CJK wider than the paper") << QString(60, QChar(0x674E)) << 2 << QString();
    QTest::newRow("Arabic wider than the paper")
        << QStringList(8, QStringLiteral("فاطمة الزهراء عبد الرحمن")).join(u' ') << 2 << QString();
    // A code point no installed face draws (unassigned, or private use no face fills).
    QString undrawn;
    // Which characters can be drawn depends on the fonts installed, so the first candidate that
    // the renderer itself reports as undrawable is used. If it reports none of them, the two rows
    // below are not added.
    for (const char32_t c : {char32_t(0x0378), char32_t(0x10FFFD), char32_t(0xF0041), char32_t(0xE0FF)}) {
        if (undrawn.isEmpty() && DocumentRenderer::undrawableCharacters(QString::fromUcs4(&c, 1)).size() == 1)
            undrawn = QString::fromUcs4(&c, 1);
    }
    if (!undrawn.isEmpty()) {
        // The line is still an image: only the letter is "?", the rest as written.
        QTest::newRow("a letter no font draws") << QStringLiteral("Ola ") + undrawn << 1 << undrawn;
        QTest::newRow("an Arabic name with a letter no font draws")
            << QStringLiteral("فاطمة ") + undrawn + QStringLiteral(" الزهراء") << 1 << undrawn;
    }
}

// A learner's name in a script the printer's code page lacks prints as the name, drawn as the
// printer's raster image in the documents' fonts, on as many rows as its width needs; never a
// silent row of "?", and a letter no font draws is the only "?", named to the desk.
void TestThermalReceipt::namesTheCodePageLacksPrintAsAnImage()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(QString, undrawn);
    const bool told = !undrawn.isEmpty();
    StudentRecord s = learner();
    s.fullName = name;
    const EscPosReceipt receipt = buildEscPosReceipt(payment(), s, false);
    // The length is given because the command's last byte is zero, and a conversion from a plain C
    // string would stop before it.
    const QByteArray raster("\x1D\x76\x30\x00", 4);
    qsizetype at = receipt.bytes.indexOf(raster);
    QCOMPARE(at >= 0, rows > 0);
    // The label is part of the image, not text beside it, so it is found in the stream exactly
    // when the line is printed as text.
    QCOMPARE(receipt.bytes.contains("STUDENT    : "), rows == 0);
    if (rows > 0) {
        // The student's line, as images one under the other: each 30 dots high, no wider than the
        // 42 columns' 504 dots, with ink in it; the lines around them as text.
        // (As many as the face's widths need: at least `rows`.)
        const int images = int(receipt.bytes.count(raster));
        // The count is taken over the whole receipt, so an image for any other line would also be
        // counted. Only names wider than the paper may take more than one.
        QVERIFY2(rows == 1 ? images == 1 : images >= rows, qPrintable(QString::number(images)));
        // The DATE line is 24 bytes with its line feed, so it fits within the 40 bytes looked at.
        // Ending there shows that nothing stands between it and the first image.
        QVERIFY(receipt.bytes.mid(at - 40, 40).endsWith("DATE       : 2026-03-05\n"));
        for (int row = 0; row < images; ++row) {
            QCOMPARE(receipt.bytes.mid(at, 4), raster);
            // The header is eight bytes: the four of the command, then width in bytes and height
            // in dots, each low byte first. With eight dots to a byte, the paper's 504 dots allow
            // at most 63.
            const int rowBytes = uchar(receipt.bytes.at(at + 4)) + 256 * uchar(receipt.bytes.at(at + 5));
            const int height = uchar(receipt.bytes.at(at + 6)) + 256 * uchar(receipt.bytes.at(at + 7));
            QCOMPARE(height, 30);
            QVERIFY(rowBytes > 10 && rowBytes <= 63);
            const QByteArray dots = receipt.bytes.mid(at + 8, rowBytes * height);
            // mid() returns fewer bytes when the stream ends early, so this catches an image whose
            // header promises more data than follows. A full-width row is 63 * 30 = 1890 bytes.
            QCOMPARE(dots.size(), rowBytes * height);
            // A blank image would be all zero bytes; at least a tenth must have a dot set. For a
            // full-width row that means fewer than 1701 zeros.
            QVERIFY(dots.count('\0') < dots.size() * 9 / 10);
            // Moves to the byte after this image. The next pass expects a new header exactly
            // there, so consecutive images may have nothing between them.
            at += 8 + dots.size();
        }
        QVERIFY(receipt.bytes.mid(at).startsWith("ADM NO     : "));
    } else {
        QCOMPARE(receipt.bytes.contains("??"), false);
    }
    // One note for the line, even though the rest of the name was drawn. A name printed as an
    // image with every letter drawn gives no note.
    QCOMPARE(receipt.notes.size(), told ? 1 : 0);
    if (told) {
        // Named: the line, what the image reads (the one letter as "?"), and that letter.
        const QString note = receipt.notes.constFirst();
        // The note must quote the line twice, once as stored and once as printed. replace() works
        // in place, hence the copy of the name.
        QVERIFY2(note.contains(QStringLiteral("\"STUDENT    : %1\"").arg(name))
                && note.contains(QStringLiteral("\"STUDENT    : %1\"")
                                     .arg(QString(name).replace(undrawn, QStringLiteral("?"))))
                && note.contains(QStringLiteral("no font installed here draws %1 (U+").arg(undrawn)),
            qPrintable(note));
    }
}

void TestThermalReceipt::pdfPageTextsAndCode()
{
    ORVANTA_REQUIRE_TOOL("pdftotext");
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    FeeTransactionRecord t = payment();
    // Large enough to need two thousands separators, and with a single decimal, so grouping and
    // padding to two places are both checked.
    t.amount = 1234567.5;
    StudentRecord s = learner();
    s.fullName = QStringLiteral("Wanjiku Nyambura Kamau-Odhiambo Chebet");
    const QString path = env->path(QStringLiteral("receipt.pdf"));
    QVERIFY(renderThermalReceiptPdf(t, s, path));

    const test::PdfInfo info = test::pdfInfo(path);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // 80 × 180 mm in points.
    QCOMPARE(qRound(info.pageSize.width()), 227);
    // 180 mm is 180 / 25.4 * 72 = 510.24 points and 80 mm is 226.77, so both are rounded before
    // they are compared.
    QCOMPARE(qRound(info.pageSize.height()), 510);

    // Every character comes back as drawn, punctuation included.
    const QString text = test::pdfText(path).simplified();
    for (const QString &expected :
        {QStringLiteral("LAKEVIEW JUNIOR ACADEMY"), QStringLiteral("OFFICIAL POS FEE RECEIPT"),
            QStringLiteral("KES 1,234,567.50"), QStringLiteral("CREDIT BAL: KES 1,500.00"),
            QStringLiteral("Grade 6"), QStringLiteral("Cashier: bursar"),
            QStringLiteral("\"Light and Service\""), QStringLiteral("RCT-2026-0001")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in ") + text));
    // A learner's name is cut to its first 28 characters.
    QVERIFY(text.contains(QStringLiteral("Wanjiku Nyambura Kamau-Odhia ")));
    // "Wanjiku Nyambura Kamau-Odhia" is exactly 28 characters; the "m" that comes next would be
    // the 29th.
    QVERIFY(!text.contains(QStringLiteral("Kamau-Odhiam")));
    QVERIFY(!text.contains(QStringLiteral("-1,500")));

    // Required only at this point, so the page size and text checks above have already run on a
    // machine without the tools for reading the QR code.
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    ORVANTA_REQUIRE_AVAILABLE(!test::zbarimgPath().isEmpty(), test::zbarMissingMessage());
    QString error;
    const QImage page = test::pdfPageImage(path, 1, 300, &error);
    QVERIFY2(!page.isNull(), qPrintable(error));
    bool ok = false;
    const QByteArray code
        = test::zbarDecodeImage(page, env->path(QStringLiteral("page.png")), test::Symbology::QrCode, &ok);
    QVERIFY(ok);
    // The PDF's code puts the currency and a hyphen before the amount, while the printer stream's
    // payload holds the bare number. Neither groups the digits.
    QCOMPARE(code, QByteArray("ORVANTA|RECEIPT|RCT-2026-0001|ADM-0001|KES-1234567.50"));
}

void TestThermalReceipt::pdfToUnwritablePathFails()
{
    // Despite its name this is the path of a file, in a folder the test does not create. The
    // renderer must report the failure and leave no file behind.
    const QString folder = env->path(QStringLiteral("no-such-folder/receipt.pdf"));
    QVERIFY(!renderThermalReceiptPdf(payment(), learner(), folder));
    QVERIFY(!QFile::exists(folder));
}

void TestThermalReceipt::counterReceiptOutcome_data()
{
    // The one rule of every page that prints a counter receipt: "Printed"
    // only when the printer confirmed it.
    QTest::addColumn<int>("delivery");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("folder");
    // Expected to be true when the printer did not confirm, the PDF was not written or a note is
    // attached. Having no printer is not a warning in itself as long as the PDF was saved.
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("notes");
    // The tail shared by rows where a printer was tried and the PDF exists. The rows without a
    // printer leave out the status text and have their own wording.
    const QString copy = QStringLiteral("\n\nReceipt PDF: /r.pdf");
    QTest::newRow("printed") << int(RawDelivery::Printed) << true << true << false << "Receipt Printed"
                             << "STATUS" + copy << QStringList();
    QTest::newRow("printed, no PDF") << int(RawDelivery::Printed) << false << true << true
                                     << "Receipt PDF Not Saved"
                                     << "STATUS\n\nThe receipt PDF could not be written to /r.pdf."
                                     << QStringList();
    QTest::newRow("not confirmed") << int(RawDelivery::SentNotConfirmed) << true << true << true
                                   << "Receipt Not Confirmed"
                                   << "STATUS" + copy << QStringList();
    QTest::newRow("not printed") << int(RawDelivery::NotPrinted) << true << true << true
                                 << "Receipt Not Printed"
                                 << "STATUS" + copy << QStringList();
    QTest::newRow("not printed, no folder")
        << int(RawDelivery::NotPrinted) << false << false << true << "Receipt Not Printed"
        << "STATUS\n\nThe receipt PDF could not be written: NO FOLDER" << QStringList();
    QTest::newRow("no printer") << int(RawDelivery::NoPrinter) << true << true << false << "Receipt Saved"
                                << "No receipt printer is set up.\n\nReceipt saved as PDF: /r.pdf"
                                << QStringList();
    QTest::newRow("no printer, no PDF")
        << int(RawDelivery::NoPrinter) << false << true << true << "Receipt Not Saved"
        << "No receipt printer is set up, and the receipt PDF could not be written to /r.pdf."
        << QStringList();
    QTest::newRow("no printer, no folder")
        << int(RawDelivery::NoPrinter) << false << false << true << "Receipt Not Saved"
        << "No receipt printer is set up, and the receipt PDF could not be written: NO FOLDER"
        << QStringList();
    // A receipt that printed a name otherwise than stored is told so, whatever became of it.
    QTest::newRow("printed, a name not drawn")
        << int(RawDelivery::Printed) << true << true << true << "Receipt Printed"
        << "STATUS" + copy + "\n\nNAME NOTE" << QStringList{QStringLiteral("NAME NOTE")};
}

void TestThermalReceipt::counterReceiptOutcome()
{
    QFETCH(int, delivery);
    QFETCH(bool, written);
    QFETCH(bool, folder);
    QFETCH(bool, warning);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, notes);
    RawSendResult sent;
    sent.delivery = RawDelivery(delivery);
    sent.status = QStringLiteral("STATUS");
    ReceiptPdfCopy copy;
    copy.written = written;
    // An empty path stands for having no folder to save in; the message then gives the folder's
    // error in place of a file path.
    copy.path = folder ? QStringLiteral("/r.pdf") : QString();
    // Set in every row, so the rows that do have a path also show that this text stays out of the
    // message when it does not apply.
    copy.folderError = QStringLiteral("NO FOLDER");
    copy.writtenLine = QStringLiteral("Receipt PDF: /r.pdf");
    // The qualification is needed: inside this slot the plain name would find the slot itself,
    // which hides the function in the namespace.
    const ReceiptOutcomeText outcome
        = orvanta::counterReceiptOutcome(QStringLiteral("Receipt"), sent, copy, notes);
    QCOMPARE(outcome.title, title);
    QCOMPARE(outcome.text, text);
    QCOMPARE(outcome.warning, warning);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class, for the slots to be found and run.
QTEST_MAIN(TestThermalReceipt)
#include "tst_thermalreceipt.moc"
