/*
 * Runs the built program as a child process in its export and screenshot modes, then checks the
 * exit code, the printed lines and the files it leaves. Four separate homes stand for four
 * situations; initTestCase() prepares and runs them in turn, and the tests compare the stored
 * DemoRun with what lies on disk. Test and program reach the same SQLite file one after the other,
 * so the test closes its connection before it starts a run. DatabaseManager is one shared
 * instance: queries read the home opened last, and a test that needs the database first opens its
 * own home.
 */
#include "core/database/DatabaseManager.h"
#include "core/documents/QrPayloads.h"
#include "core/security/SecurityUtils.h"

#include "support/DocumentTools.h"
#include "support/LearnerRows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;

namespace {

// What one run of the program left on its two streams, and how it ended. The out list holds one
// entry for each printed line, while err stays one text so that its line breaks can be counted.
struct DemoRun
{
    // Stays -1 when the program did not finish in time or crashed, so neither can pass for the 0
    // or 1 that the tests expect.
    int exitCode = -1;
    QStringList out;
    QString err;
};

// The documents of the export, in the order they are written.
const QStringList kDemoDocuments = {
    QStringLiteral("CBC_ReportCard_Vector_1200DPI.pdf"),
    QStringLiteral("Student_ID_Card_CR80_Proof.pdf"),
    QStringLiteral("Student_ID_Cards_Batch_Sheet.pdf"),
    QStringLiteral("Official_Fee_Receipt.pdf"),
    QStringLiteral("Bursar_80mm_Thermal_Receipt.pdf"),
    QStringLiteral("Bursar_Receipt_ESCPOS.bin"),
    QStringLiteral("Merit_Certificate_Landscape.pdf"),
    QStringLiteral("CBC_ReportCard_LaTeX_Typeset.tex"),
    QStringLiteral("CBC_ReportCard_LaTeX_Typeset.pdf"),
    QStringLiteral("Exam_Analysis_Report.pdf"),
    QStringLiteral("Exam_Question_Paper.pdf"),
    QStringLiteral("Exam_Marking_Scheme.pdf"),
};

// The folder follows directly, spelled as it was given on the command line; the fresh run compares
// the whole line.
const QString kExportedLine
    = QStringLiteral("Exported all high-resolution Vector, 80mm POS, ESC/POS, and LaTeX PDFs to: ");

// A program home of its own: its data, settings and temporary folders.
class DemoHome
{
public:
    // The folders must exist before run() names them in the environment. The temporary root is
    // already there, since members are built before this body runs.
    DemoHome()
    {
        for (const char *folder : {"data", "config", "home", "runtime", "tmp"})
            QDir().mkpath(path(QLatin1String(folder)));
        // The XDG rules want the runtime folder open to its owner alone. Qt warns on the error
        // stream about other permissions, and the tests that want an empty err would then fail.
        QFile::setPermissions(path(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool isValid() const { return m_root.isValid(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    // Lies below the folder that run() passes as XDG_DATA_HOME, so open() without an argument
    // reads the very file the program uses in this home. The two must be changed together.
    QString databasePath() const
    {
        return path(QStringLiteral("data/Zelkora Code Solutions/Orvanta/orvanta_standalone.sqlite3"));
    }

    // The built program in this home, its working folder the home folder.
    DemoRun run(const QStringList &arguments) const
    {
        // Starts from the caller's environment, so that things like PATH still work, then replaces
        // each entry that would lead the program to the user's real data or settings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // Draws without a display, so the runs also work on a machine with no screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A value set in the caller's shell must not reach the program and change what a run does.
        env.remove(QStringLiteral("ORVANTA_DEMO_HARDWARE"));
        QProcess process;
        process.setProcessEnvironment(env);
        // Relative folders on the command line are resolved from here: "docs" becomes home/docs,
        // which is where the tests look for it.
        process.setWorkingDirectory(path(QStringLiteral("home")));
        process.start(QStringLiteral(ORVANTA_EXECUTABLE), arguments);
        DemoRun result;
        // False after two minutes without an end, and also when the program could not be started.
        // Either way the untouched result goes back: exit code -1, no lines, no error text.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        // QProcess gives a meaningful exit code only after a normal end, so a crash is turned into
        // -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        // The last line's newline leaves an empty piece after the split: "a\n" gives "a" and "".
        // Printing nothing gives a single empty piece, so that out becomes an empty list. The
        // split returns at least one piece, which constLast() needs.
        if (result.out.constLast().isEmpty())
            result.out.removeLast();
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // Opens the school of this home (or a file) in the test process; the
    // program has ended by then.
    bool open(const QString &file = QString()) const
    {
        // SQLite creates a missing file but not its folder, so the parent path is made first. The
        // connection to the previous home is closed before the shared manager is pointed at this
        // one.
        const QString target = file.isEmpty() ? databasePath() : file;
        QDir().mkpath(QFileInfo(target).path());
        DatabaseManager::instance().close();
        return DatabaseManager::instance().initialize(target);
    }

private:
    // Deletes the whole home when the DemoHome goes, so the homes are members of the test class
    // and live until the last test has read them.
    QTemporaryDir m_root;
};

// Writes the row straight into the users table of whichever database is open, so open() has to
// come first. One such account is what makes a school count as in use here.
bool addAccount(const QString &name, const QString &role)
{
    return test::execSql(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at) VALUES (?, ?, ?, 'pbkdf2_v1', ?, 1, '2026-01-01 08:00:00')"),
        {name, QStringLiteral("Full %1").arg(name), role,
            SecurityUtils::hashPassword(
                QStringLiteral("S3cure pass"), QByteArray("fixed-salt-16byt"), 1000)});
}

// Hidden files are listed too, so a leftover with a leading dot is noticed. Folders are not: a
// folder that bears a document's name does not appear. The names come sorted, so expected lists
// must be sorted as well, and a folder that does not exist gives an empty list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The average lightness from 0 (black) to 1 (white), taken over a 64 by 64 copy, so 4096 pixels
// whatever the image's size. An image that failed to load has no pixels and gives 0/0, not a
// number, which makes the comparison in screenshotsShowEveryPage() fail.
double meanLightness(const QImage &image)
{
    const QImage small = image.scaled(64, 64);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x)
            sum += QColor(small.pixel(x, y)).lightnessF();
    }
    return sum / (small.width() * small.height());
}

} // namespace

// The real program's two demonstration modes, each run once per situation in
// initTestCase; the tests read what the runs left behind.
class TestDemoModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exportOnAFreshInstallSeedsTheDemoSchool();
    void exportedDocumentsReadBack();
    void exportOnASchoolInUseSeedsNothing();
    void exportWithoutALearnerSaysNothing();
    void screenshotsLeaveTheTwentySixImages();
    void screenshotsShowEveryPage();

private:
    DemoHome m_fresh; // a new installation: no database yet
    DemoRun m_freshRun;
    DemoHome m_inUse; // one account, one learner without a payment
    DemoRun m_inUseRun;
    // One account but no learner, so there is nobody to make documents for.
    DemoHome m_noLearner;
    DemoRun m_noLearnerRun;
    // Holds the remains of an earlier screenshot run before the program starts.
    DemoHome m_shots;
    DemoRun m_shotsRun;
};

// Qt Test calls this once before the tests, and a failed check here keeps them from running.
// Within each home the order matters: fill the database, close it, then run the program.
void TestDemoModes::initTestCase()
{
    QVERIFY(m_fresh.isValid() && m_inUse.isValid() && m_noLearner.isValid() && m_shots.isValid());

    // An absolute output folder, and no database made beforehand: the program has to create and
    // fill it.
    m_freshRun = m_fresh.run({QStringLiteral("--export-demo-reports"), m_fresh.path(QStringLiteral("out"))});

    // A school in use; its report card's file name is taken by a folder, so
    // that one document cannot be written.
    QVERIFY(m_inUse.open());
    QVERIFY(addAccount(QStringLiteral("principal"), QStringLiteral("Principal")));
    // No payment is added for this learner, which is why the receipts are missing from the
    // expected files later.
    QVERIFY(test::insertLearner(QStringLiteral("ADM-7"), QStringLiteral("Amani Otieno")) > 0);
    DatabaseManager::instance().close();
    // A file cannot be opened for writing where a folder of that name stands, so this fails for
    // any user, whatever the file permissions.
    QVERIFY(QDir().mkpath(m_inUse.path(QStringLiteral("home/docs/CBC_ReportCard_Vector_1200DPI.pdf"))));
    // A relative folder, printed as typed.
    m_inUseRun = m_inUse.run({QStringLiteral("--export-demo-reports"), QStringLiteral("docs")});

    QVERIFY(m_noLearner.open());
    QVERIFY(addAccount(QStringLiteral("principal"), QStringLiteral("Principal")));
    DatabaseManager::instance().close();
    m_noLearnerRun = m_noLearner.run({QStringLiteral("--export-demo-reports"), QStringLiteral("docs")});

    // A temporary school left by an earlier run, with an account in it: it
    // must not stop the demonstration school from being seeded.
    const QString leftover = m_shots.path(QStringLiteral("home/shots%1/_preview_temp.sqlite3"));
    QVERIFY(m_shots.open(leftover));
    QVERIFY(addAccount(QStringLiteral("someone"), QStringLiteral("Teacher")));
    DatabaseManager::instance().close();
    // SQLite normally removes its side files when the last connection closes, so one is put here
    // by hand. It has to be gone after the run, since the folder is compared name by name.
    QFile stale(leftover + QStringLiteral("-shm"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    // A folder whose name holds "%1" used to break every file name made from it.
    m_shotsRun = m_shots.run({QStringLiteral("--capture-screenshots"), QStringLiteral("shots%1")});
}

// Tests leave a home's database open; it is closed before the temporary folders are deleted with
// the test object.
void TestDemoModes::cleanupTestCase()
{
    DatabaseManager::instance().close();
}

void TestDemoModes::exportOnAFreshInstallSeedsTheDemoSchool()
{
    QCOMPARE(m_freshRun.err, QString());
    QCOMPARE(m_freshRun.exitCode, 0);
    QCOMPARE(m_freshRun.out, QStringList{kExportedLine + m_fresh.path(QStringLiteral("out"))});
    // The expected names are sorted in a copy, because kDemoDocuments keeps the order of writing
    // while filesIn() sorts by name.
    QCOMPARE(filesIn(m_fresh.path(QStringLiteral("out"))), [] {
        QStringList sorted = kDemoDocuments;
        sorted.sort();
        return sorted;
    }());
    // The program then opens on the demonstration school.
    QVERIFY(m_fresh.open());
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.hasUsers());
    // The test put no learner into this home, so whatever is found here was seeded by the run.
    QVERIFY(db.students().size() > 1);
    QVERIFY(db.userAccount(QStringLiteral("admin")).id > 0);
}

// Reads the documents with outside tools and compares them with the database the same run left, so
// paper and records must agree.
void TestDemoModes::exportedDocumentsReadBack()
{
    ORVANTA_REQUIRE_TOOL("pdfinfo");
    ORVANTA_REQUIRE_TOOL("zbarimg");
    QVERIFY(m_fresh.open());
    DatabaseManager &db = DatabaseManager::instance();
    // The export is expected to use the first learner and that learner's newest payment; the
    // titles and codes below are checked against these two rows.
    const StudentRecord learner = db.students().constFirst();
    const FeeTransactionRecord payment = db.newestPayment(learner.id);
    QVERIFY(payment.id > 0);
    const auto file = [this](const QString &name) { return m_fresh.path(QStringLiteral("out/") + name); };

    for (const QString &name : kDemoDocuments) {
        if (!name.endsWith(QLatin1String(".pdf")))
            continue;
        const test::PdfInfo info = test::pdfInfo(file(name));
        QVERIFY2(info.ok, qPrintable(name + QStringLiteral(": ") + info.error));
        QVERIFY2(info.pages >= 1, qPrintable(name));
    }
    const test::PdfInfo card = test::pdfInfo(file(QStringLiteral("CBC_ReportCard_Vector_1200DPI.pdf")));
    QCOMPARE(card.title, QStringLiteral("CBC Report Card - ") + learner.fullName);
    QCOMPARE(card.pages, 1);
    QCOMPARE(card.pageSizeName, QStringLiteral("A4"));
    const test::PdfInfo certificate = test::pdfInfo(file(QStringLiteral("Merit_Certificate_Landscape.pdf")));
    QVERIFY(certificate.pageSize.width() > certificate.pageSize.height());
    QVERIFY(test::pdfText(file(QStringLiteral("Merit_Certificate_Landscape.pdf")))
                .contains(learner.fullName.toUpper()));

    const QString receiptPdf = file(QStringLiteral("Official_Fee_Receipt.pdf"));
    QCOMPARE(test::pdfInfo(receiptPdf).title, QStringLiteral("Official Fee Receipt - ") + payment.receiptNo);
    QString error;
    const QImage receipt = test::pdfPageImage(receiptPdf, 1, 300, &error);
    QVERIFY2(!receipt.isNull(), qPrintable(error));
    bool ok = false;
    // The expected text is built again from the stored payment and learner. The working image goes
    // beside the "out" folder, not into it, so the list of exported files stays as the program
    // left it.
    QCOMPARE(
        test::zbarDecodeImage(receipt, m_fresh.path(QStringLiteral("qr.png")), test::Symbology::QrCode, &ok),
        QrPayloads::feeReceipt(payment, learner).toUtf8());
    QVERIFY(ok);
    QCOMPARE(test::zbarDecodeImage(
                 receipt, m_fresh.path(QStringLiteral("bar.png")), test::Symbology::Code128, &ok),
        QrPayloads::feeReceiptBarcode(payment, learner).toUtf8());
    QVERIFY(ok);

    // The printer's stream opens the cash drawer and carries the receipt.
    QFile escPos(file(QStringLiteral("Bursar_Receipt_ESCPOS.bin")));
    QVERIFY(escPos.open(QIODevice::ReadOnly));
    const QByteArray stream = escPos.readAll();
    // In ESC/POS, ESC @ resets the printer and so has to come first; ESC p sends the pulse to the
    // drawer.
    QVERIFY(stream.startsWith("\x1b@"));
    QVERIFY(stream.contains("\x1bp"));
    QVERIFY(stream.contains(payment.receiptNo.toUtf8()));

    // The typeset report card is the LaTeX source compiled by the real engine.
    ORVANTA_REQUIRE_TOOL("pdflatex");
    QFile tex(file(QStringLiteral("CBC_ReportCard_LaTeX_Typeset.tex")));
    QVERIFY(tex.open(QIODevice::ReadOnly));
    QVERIFY(tex.readAll().startsWith("\\documentclass"));
    // Only the first word of the name is looked for, so the way the typeset page spaces or breaks
    // the full name does not matter.
    QVERIFY(test::pdfText(file(QStringLiteral("CBC_ReportCard_LaTeX_Typeset.pdf")))
                .contains(learner.fullName.split(QLatin1Char(' ')).constFirst()));
}

// The school's own documents, none of the demonstration rows; a document that
// cannot be written is said, the rest still come, and no success is claimed.
void TestDemoModes::exportOnASchoolInUseSeedsNothing()
{
    QCOMPARE(m_inUseRun.exitCode, 1);
    QVERIFY(!m_inUseRun.out.join(QLatin1Char('\n')).contains(QLatin1String("Exported all")));
    const QString blocked = QStringLiteral("docs/CBC_ReportCard_Vector_1200DPI.pdf");
    QVERIFY2(m_inUseRun.err.startsWith(blocked + QStringLiteral(": ")), qPrintable(m_inUseRun.err));
    // One line break means one message: the receipts left out for want of a payment are not
    // reported as failures.
    QCOMPARE(m_inUseRun.err.count(QLatin1Char('\n')), 1);

    // No payment: no receipts; the report card's place is taken by the folder.
    QStringList expected = kDemoDocuments;
    // Four of the twelve names go, so eight files must be there in spite of the failed one.
    for (const char *missing : {"Official_Fee_Receipt.pdf", "Bursar_80mm_Thermal_Receipt.pdf",
             "Bursar_Receipt_ESCPOS.bin", "CBC_ReportCard_Vector_1200DPI.pdf"})
        expected.removeOne(QLatin1String(missing));
    expected.sort();
    QCOMPARE(filesIn(m_inUse.path(QStringLiteral("home/docs"))), expected);
    // The obstacle itself must survive: the program may not clear the folder away to make room for
    // its file.
    QVERIFY(QFileInfo(m_inUse.path(QStringLiteral("home/docs/CBC_ReportCard_Vector_1200DPI.pdf"))).isDir());

    QVERIFY(m_inUse.open());
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 1);
    // Tables the test never filled; a single row in any of them would be demonstration data in a
    // real school's records.
    for (const char *table :
        {"staff", "fee_transactions", "school_expenses", "inventory_items", "dormitories"})
        QCOMPARE(
            test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
    QVERIFY(test::pdfText(m_inUse.path(QStringLiteral("home/docs/Merit_Certificate_Landscape.pdf")))
                .contains(QStringLiteral("AMANI OTIENO")));
}

// With an account present the school is not seeded, so the run ends with code 1, prints nothing on
// either stream and leaves no file. The last check also holds if the folder was never made.
void TestDemoModes::exportWithoutALearnerSaysNothing()
{
    QCOMPARE(m_noLearnerRun.exitCode, 1);
    QCOMPARE(m_noLearnerRun.out, QStringList());
    QCOMPARE(m_noLearnerRun.err, QString());
    QCOMPARE(filesIn(m_noLearner.path(QStringLiteral("home/docs"))), QStringList());
}

void TestDemoModes::screenshotsLeaveTheTwentySixImages()
{
    QCOMPARE(m_shotsRun.err, QString());
    QCOMPARE(m_shotsRun.exitCode, 0);
    const QStringList pages = {QStringLiteral("executive_dashboard"), QStringLiteral("students_and_nemis"),
        QStringLiteral("cbc_assessments"), QStringLiteral("finance_and_fees"),
        QStringLiteral("reports_center"), QStringLiteral("daily_attendance"),
        QStringLiteral("staff_and_classes"), QStringLiteral("smart_timetable_and_duties"),
        QStringLiteral("library_and_books"), QStringLiteral("devices_and_hardware"),
        QStringLiteral("settings_and_system"), QStringLiteral("exam_studio_and_ai"),
        QStringLiteral("faculty_telemetry"), QStringLiteral("academic_diagnostics"),
        QStringLiteral("audit_trail"), QStringLiteral("backup_and_period_closing")};
    QStringList expected;
    // Numbers start at 1 and are padded to two digits: the first page gives
    // "01_executive_dashboard.png". The arguments are filled into the second literal alone, before
    // the two are joined, so the "%1" in the folder's name stays as it is.
    for (int i = 0; i < pages.size(); ++i)
        expected << QStringLiteral("Captured UI Page: shots%1/")
                + QStringLiteral("%1_%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(pages[i]);
    // In the order the program prints them, not by number: these ten lines after the sixteen pages
    // make 26.
    expected << QStringLiteral("Captured Compact UI Page: shots%1/04_finance_and_fees_1024x600.png")
             << QStringLiteral("Captured Compact UI Page: shots%1/16_backup_and_period_closing_1024x600.png")
             << QStringLiteral("Captured Dark Mode UI Page: shots%1/20_dark_mode_dashboard.png")
             << QStringLiteral("Captured UI Page: shots%1/21_campus_welfare_and_buses.png")
             << QStringLiteral("Captured UI Page: shots%1/22_expenses_and_cashbook.png")
             << QStringLiteral("Captured UI Page: shots%1/23_store_and_rations.png")
             << QStringLiteral("Captured UI Page: shots%1/24_school_buses_and_routes.png")
             << QStringLiteral("Captured Dialog: shots%1/17_login_dialog.png")
             << QStringLiteral("Captured Dialog: shots%1/18_school_registration_dialog.png")
             << QStringLiteral("Captured Dialog: shots%1/19_setup_curricula_wizard.png");
    QCOMPARE(m_shotsRun.out, expected);

    // Exactly the images: no database, -wal, -shm or sample backup is left.
    QStringList names;
    // Keeps what follows the folder: "Captured Dialog: shots%1/17_login_dialog.png" gives
    // "17_login_dialog.png".
    for (const QString &line : std::as_const(expected))
        names << line.section(QStringLiteral("shots%1/"), 1);
    names.sort();
    QCOMPARE(filesIn(m_shots.path(QStringLiteral("home/shots%1"))), names);

    for (const QString &name : std::as_const(names)) {
        QImageReader reader(m_shots.path(QStringLiteral("home/shots%1/") + name));
        QCOMPARE(reader.format(), QByteArray("png"));
        const QSize size = reader.size();
        // The size of a full page, used unless the name says otherwise. The compact captures share
        // the numbers 04 and 16 with full ones, so they are told apart by their ending; the three
        // dialogs go by number.
        QSize wanted(1366, 850);
        if (name.endsWith(QLatin1String("_1024x600.png")))
            wanted = QSize(1024, 600);
        else if (name.startsWith(QLatin1String("17_")))
            wanted = QSize(860, 520);
        else if (name.startsWith(QLatin1String("18_")))
            wanted = QSize(860, 720);
        else if (name.startsWith(QLatin1String("19_")))
            wanted = QSize(880, 680);
        QCOMPARE(size, wanted);
        // The size can come from the header alone; reading the image shows that the pixels decode
        // too.
        QVERIFY2(!reader.read().isNull(), qPrintable(name));
    }
}

// The principal of the demonstration school is signed in, so every page
// opens (each capture differs from the others), and the dark theme shows.
void TestDemoModes::screenshotsShowEveryPage()
{
    const QString folder = m_shots.path(QStringLiteral("home/shots%1/"));
    QSet<QByteArray> seen;
    QStringList images = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QCOMPARE(images.size(), 26);
    for (const QString &name : std::as_const(images)) {
        const QImage image(folder + name);
        // Hashes the decoded pixels rather than the file, so two captures of the same picture are
        // caught even if their files differ. A page that failed to open and left the previous one
        // showing would be found this way.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Sha256);
        QVERIFY2(!seen.contains(digest), qPrintable(name));
        seen.insert(digest);
    }
    const double light = meanLightness(QImage(folder + QStringLiteral("01_executive_dashboard.png")));
    const double dark = meanLightness(QImage(folder + QStringLiteral("20_dark_mode_dashboard.png")));
    // The same dashboard in both themes must differ by more than a fifth of the scale: if the
    // light one averages 0.9, the dark one has to be below 0.7.
    QVERIFY2(dark < light - 0.2, qPrintable(QStringLiteral("%1 / %2").arg(dark).arg(light)));
}

QTEST_MAIN(TestDemoModes)
#include "tst_demomodes.moc"
