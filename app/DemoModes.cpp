/*
 * Fills a folder with sample documents or window captures, both drawn from whatever database
 * DatabaseManager has open. Each mode first seeds the demonstration school and reloads the
 * settings-based singletons, then runs through its list of outputs. The helpers return false with
 * a reason instead of stopping the program; the modes print that reason through Output and turn it
 * into exit code 1. The caller must open the right database beforehand: the report mode leaves it
 * open, while the screenshot mode closes it and deletes its files at the end.
 */
#include "app/DemoModes.h"

#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/SchoolRegistrationDialog.h"
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/ContentCheckRecord.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/LatexCompiler.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/platform/GeneratedFiles.h"
#include "core/platform/SqliteFileNames.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLayout>
#include <QPixmap>
#include <QSaveFile>
#include <memory>

namespace orvanta {

namespace DemoModes {

namespace {

// Bytes written whole or not at all, with the reason of the step that failed.
bool writeDemoBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so leaving this
    // function early keeps an older file at the same path as it was.
    QSaveFile file(path);
    // The error pointer is written without a check, here and in the other helpers, so callers must
    // pass a real string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    return GeneratedFiles::writeAndCommit(file, bytes, error);
}

// The PNG is encoded in memory before the target is opened, so a failed encoding touches nothing
// on disk.
bool saveDemoPng(const QPixmap &pixmap, const QString &path, QString *error)
{
    QByteArray bytes;
    // The buffer writes straight into the byte array, which therefore has to be declared first and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The null test comes first and skips the writer: a window of zero size gives a null pixmap,
    // for which the writer would have no error text of its own.
    if (pixmap.isNull() || !writer.write(pixmap.toImage())) {
        *error = pixmap.isNull() ? QStringLiteral("nothing was drawn") : writer.errorString();
        return false;
    }
    return writeDemoBytes(path, bytes, error);
}

// Seeding changes the stored settings behind these two singletons, so they are told to read them
// again before a document or window uses them.
void reloadSchoolState()
{
    LocalizationManager::instance()->loadFromSettings();
    CurriculumCatalog::instance().loadFromSettings();
}

// The reload happens only after a successful seeding; on failure the reason is already printed and
// callers just return 1.
bool seedDemonstrationSchool(const Output &output)
{
    QString error;
    if (!DatabaseManager::instance().seedDemoData(&error)) {
        output.err(QStringLiteral("The demonstration school could not be seeded: %1")
                       .arg(error.isEmpty() ? QStringLiteral("unknown error") : error));
        return false;
    }
    reloadSchoolState();
    return true;
}

// One document of the export: its path and what writes it.
struct DemoDocument
{
    // Begins with a slash, because the export loop appends it directly to the output folder.
    QString fileName;
    // Returns false on failure; an empty reason is allowed, as the export loop then prints a
    // general one.
    std::function<bool(const QString &path, QString *error)> write;
};

// The position in this list is the page index given to switchToPage, so the order must match the
// window's pages. File numbers are one higher: index 0 becomes 01 and index 15 becomes 16. The
// dialog captures carry on from 17 with fixed names, so a page added here would share a number
// with the login dialog.
const QStringList kScreenshotPageKeys = {
    QStringLiteral("executive_dashboard"),
    QStringLiteral("students_and_nemis"),
    QStringLiteral("cbc_assessments"),
    QStringLiteral("finance_and_fees"),
    QStringLiteral("reports_center"),
    QStringLiteral("daily_attendance"),
    QStringLiteral("staff_and_classes"),
    QStringLiteral("smart_timetable_and_duties"),
    QStringLiteral("library_and_books"),
    QStringLiteral("devices_and_hardware"),
    QStringLiteral("settings_and_system"),
    QStringLiteral("exam_studio_and_ai"),
    QStringLiteral("faculty_telemetry"),
    QStringLiteral("academic_diagnostics"),
    QStringLiteral("audit_trail"),
    QStringLiteral("backup_and_period_closing"),
};

// The screenshot run: where the captures go and what was said about them.
class ScreenshotRun
{
public:
    ScreenshotRun(const QString &folder, const Output &output)
        : m_folder(folder)
        , m_output(output)
    { }

    bool failed() const { return m_failed; }
    // The flag is never reset. A failed capture does not end the run; captureScreenshots reads the
    // flag once, after the clean-up.
    void fail(const QString &path, const QString &reason)
    {
        m_output.err(QStringLiteral("%1: %2").arg(path, reason));
        m_failed = true;
    }

    // The window as it stands (its background and children) into the file;
    // the line is printed only for a file that was saved.
    void captureWindow(QWidget &window, const QString &path, const QString &prefix)
    {
        // The pixmap takes the widget's logical size, so a 1366 by 850 window gives an image of
        // 1366 by 850 pixels whatever the screen's scaling.
        QPixmap pixmap(window.size());
        window.render(&pixmap);
        save(pixmap, path, prefix);
    }

    void capturePage(MainWindow &window, int page, const QString &path, const QString &prefix)
    {
        // Without this return the page still showing would be saved under the refused page's name.
        if (!window.switchToPage(page)) {
            fail(path, QStringLiteral("the page could not be opened"));
            return;
        }
        settle(window);
        captureWindow(window, path, prefix);
    }

    // A resize or a page switch is laid out through posted events, some of
    // which post more (a layout request, then the size hints it changes);
    // the window is grabbed once none is left, or it shows a half-done
    // layout with buttons on top of each other.
    static void settle(QWidget &window)
    {
        // The number of rounds is fixed instead of testing for an empty queue. Activating the
        // layout at the end of a round can post new events, which the next round delivers.
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (QLayout *layout = window.layout())
                layout->activate();
        }
    }

    // A dialog shown without being run, laid out at the size, captured and hidden.
    void captureWidgetPng(QWidget &widget, int width, int height, const QString &fileName)
    {
        widget.show();
        widget.resize(width, height);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // adjustSize makes the dialog work out its size hints now that it has been shown; the
        // resize after it brings back the requested size.
        widget.adjustSize();
        widget.resize(width, height);
        QCoreApplication::processEvents();
        // Uses the size the widget really has, since a minimum size can keep it larger than the
        // width and height asked for.
        QPixmap pixmap(widget.size());
        widget.render(&pixmap);
        // The file name comes without a leading slash here, unlike the names given to path().
        const QString path = m_folder + QLatin1Char('/') + fileName;
        widget.hide();
        QCoreApplication::processEvents();
        save(pixmap, path, QStringLiteral("Captured Dialog: "));
    }

    // The folder is joined as it is, never passed through arg(): a folder
    // named with "%1" in it would take the next argument's place.
    QString pagePath(int page, const QString &suffix) const
    {
        // Page 3 with the suffix "_1024x600" gives "/04_finance_and_fees_1024x600.png": the index
        // plus one, padded to two digits, then the key and the suffix. The page must be a valid
        // index of kScreenshotPageKeys, as at() does not accept others.
        return m_folder
            + QStringLiteral("/%1_%2%3.png")
                  .arg(QStringLiteral("%1").arg(page + 1, 2, 10, QLatin1Char('0')),
                      kScreenshotPageKeys.at(page), suffix);
    }

    QString path(const QString &fileName) const { return m_folder + fileName; }

private:
    // Every capture ends here, so each one either prints its line or marks the run as failed.
    void save(const QPixmap &pixmap, const QString &path, const QString &prefix)
    {
        QString error;
        if (saveDemoPng(pixmap, path, &error))
            m_output.out(prefix + path);
        else
            fail(path, error);
    }

    QString m_folder;
    // Held by reference: the Output given to the constructor must outlive the run.
    const Output &m_output;
    bool m_failed = false;
};

// A file that is not there counts as removed. The files beside the database may never have been
// created, and a second clean-up must still succeed.
bool removeIfPresent(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

// Closes the temporary school and removes its files and the sample backup;
// every file that stays is said.
bool removePreviewFiles(const QString &databasePath, const QString &backupPath, const Output &output)
{
    // The connection is closed first, because an open database holds its files and some platforms
    // refuse to delete a file in use.
    DatabaseManager::instance().close();
    bool removed = true;
    for (const QString &path : QStringList{backupPath, databasePath, SqliteFileNames::logOf(databasePath),
             SqliteFileNames::indexOf(databasePath), ContentCheckRecord::keptBeside(databasePath)}) {
        QString error;
        if (!removeIfPresent(path, &error)) {
            output.err(error);
            removed = false;
        }
    }
    return removed;
}

} // namespace

QString previewDatabasePath(const QString &outputFolder)
{
    return outputFolder + QStringLiteral("/_preview_temp.sqlite3");
}

// Stops at the first file that stays, so the error names just that one, whereas removePreviewFiles
// goes on and reports each. It does not close the database, so call it before the school is
// opened.
bool removePreviewDatabase(const QString &databasePath, QString *error)
{
    for (const QString &path : QStringList{databasePath, SqliteFileNames::logOf(databasePath),
             SqliteFileNames::indexOf(databasePath), ContentCheckRecord::keptBeside(databasePath)}) {
        if (!removeIfPresent(path, error))
            return false;
    }
    return true;
}

// The responder keeps its own copy of the callback, so the caller's function object may go away
// earlier. Whatever the callback itself refers to must last as long as this object.
UnattendedPrompts::UnattendedPrompts(const std::function<void(const QString &line)> &err)
{
    Prompt::setResponder([err](const PromptRequest &request) {
        err(QStringLiteral("Nobody to answer, cancelled: %1").arg(request.title));
        return PromptAnswer::cancelled();
    });
}

// An earlier responder is not remembered or put back, so two of these objects should not overlap:
// the end of one takes away the answers of the other.
UnattendedPrompts::~UnattendedPrompts()
{
    Prompt::clearResponder();
}

// The data is gathered once, each document is queued as a closure, and one loop at the end writes
// them all and collects the failures.
int exportDemoReports(const QString &outputFolder, const Output &output)
{
    DatabaseManager &db = DatabaseManager::instance();
    // The seeding writes only into a fresh database (no account, learner,
    // staff member or fee row): a school in use gets its own documents.
    if (!seedDemonstrationSchool(output))
        return 1;
    if (!QDir().mkpath(outputFolder)) {
        output.err(QStringLiteral("%1: the folder could not be created").arg(outputFolder));
        return 1;
    }

    const QList<StudentRecord> learners = db.students(QString(), QString(), QString());
    if (learners.isEmpty())
        return 1;
    const StudentRecord learner = learners.constFirst();
    const QList<AssessmentRecord> marks = db.assessments(QString(), QString(), learner.id);
    // Chosen by the learner's id: a search by admission number would let
    // "ADM-1" take a payment of "ADM-10".
    const FeeTransactionRecord payment = db.newestPayment(learner.id);
    // A record without a positive id means that no payment was found. The three receipt files are
    // then left out of the list, which does not count as a failure.
    const bool hasPayment = payment.id > 0;
    const QString term = QStringLiteral("Term 3");
    const QString year = QStringLiteral("2026");
    // Built once and used twice, so the .tex file and the PDF typeset from it have the same
    // source.
    const QString latex
        = DocumentRenderer::reportCardLatex(learner, marks, term, year, QString(), QString(), QString());
    std::unique_ptr<ExamPaperData> paper;
    const auto examPaper = [&paper]() -> const ExamPaperData & {
        // Drafted once, written as the paper and as its marking scheme.
        if (!paper) {
            // The demonstration school has no AI key: the bank answers before
            // the call returns.
            paper = std::make_unique<ExamPaperData>();
            // The callback shares ownership of this result, so it never writes through a dangling
            // pointer. The copy below takes what has arrived by the time the call returns, so it
            // depends on the answer being immediate.
            auto made = std::make_shared<ExamPaperData>();
            ExamAnalyzerEngine::instance().generateExamPaper(nullptr, QStringLiteral("Grade 8 (JSS)"),
                QStringLiteral("Integrated Science"), QStringLiteral("END OF TERM 3 SUMMATIVE ASSESSMENT"),
                QStringLiteral("Force, Energy and Electric Circuits"), 8,
                QStringLiteral("Balanced KNEC CBC Standard"),
                [made](const ExamPaperData &done, const QString &, bool) { *made = done; });
            *paper = *made;
        }
        return *paper;
    };

    // Most of these closures capture the locals above by reference. They are valid because the
    // loop below runs them before this function returns; they must not be stored or run later.
    QList<DemoDocument> documents;
    documents.append(
        {QStringLiteral("/CBC_ReportCard_Vector_1200DPI.pdf"), [&](const QString &path, QString *error) {
             return DocumentRenderer::exportReportCardPdf(learner, marks, term, year, path, error);
         }});
    documents.append(
        {QStringLiteral("/Student_ID_Card_CR80_Proof.pdf"), [&](const QString &path, QString *error) {
             return DocumentRenderer::exportIdCardsPdf({learner}, true, path, error);
         }});
    documents.append(
        {QStringLiteral("/Student_ID_Cards_Batch_Sheet.pdf"), [&](const QString &path, QString *error) {
             return DocumentRenderer::exportIdCardsPdf(learners, false, path, error);
         }});
    if (hasPayment) {
        documents.append(
            {QStringLiteral("/Official_Fee_Receipt.pdf"), [&](const QString &path, QString *error) {
                 return DocumentRenderer::exportReceiptPdf(payment, learner, path, error);
             }});
        documents.append(
            {QStringLiteral("/Bursar_80mm_Thermal_Receipt.pdf"), [&](const QString &path, QString *error) {
                 // The thermal renderer reports only success or failure, so the reason is supplied
                 // here.
                 if (renderThermalReceiptPdf(payment, learner, path))
                     return true;
                 *error = QStringLiteral("the file could not be written");
                 return false;
             }});
        documents.append(
            {QStringLiteral("/Bursar_Receipt_ESCPOS.bin"), [&](const QString &path, QString *error) {
                 return writeDemoBytes(path, buildEscPosReceipt(payment, learner, true).bytes, error);
             }});
    }
    documents.append(
        {QStringLiteral("/Merit_Certificate_Landscape.pdf"), [&](const QString &path, QString *error) {
             return DocumentRenderer::exportCertificatePdf(learner,
                 QStringLiteral("Certificate of Academic & CBC Competency Excellence"),
                 QStringLiteral(
                     "In recognition of outstanding academic mastery, exemplary leadership, Digital "
                     "Literacy, and Critical Thinking."),
                 path, error);
         }});
    documents.append(
        {QStringLiteral("/CBC_ReportCard_LaTeX_Typeset.tex"), [&](const QString &path, QString *error) {
             return GeneratedFiles::writeTextFile(path, latex, false, error);
         }});
    documents.append(
        {QStringLiteral("/CBC_ReportCard_LaTeX_Typeset.pdf"), [&](const QString &path, QString *error) {
             QString log;
             if (LatexCompiler::compileToPdf(latex, path, &log))
                 return true;
             *error = LatexCompiler::failureReport(log);
             return false;
         }});
    documents.append({QStringLiteral("/Exam_Analysis_Report.pdf"), [](const QString &path, QString *error) {
                          const ExamCohortAnalysis analysis
                              = ExamAnalyzerEngine::instance().analyzeCohort(QString(), QString(), 75.0);
                          return ExamAnalyzerEngine::exportAnalysisPdf(analysis, path, error);
                      }});
    documents.append({QStringLiteral("/Exam_Question_Paper.pdf"), [&](const QString &path, QString *error) {
                          return ExamAnalyzerEngine::exportExamPaperPdf(examPaper(), false, path, error);
                      }});
    documents.append({QStringLiteral("/Exam_Marking_Scheme.pdf"), [&](const QString &path, QString *error) {
                          return ExamAnalyzerEngine::exportExamPaperPdf(examPaper(), true, path, error);
                      }});

    bool allWritten = true;
    for (const DemoDocument &document : std::as_const(documents)) {
        const QString path = outputFolder + document.fileName;
        QString error;
        // A failure is noted and the loop moves on, so one document that cannot be written does
        // not cost the others.
        if (!document.write(path, &error)) {
            output.err(QStringLiteral("%1: %2").arg(
                path, error.isEmpty() ? QStringLiteral("the file could not be written") : error));
            allWritten = false;
        }
    }
    if (!allWritten)
        return 1;
    // Printed only when each queued document was written; a partial export shows just its error
    // lines.
    output.out(QStringLiteral("Exported all high-resolution Vector, 80mm POS, ESC/POS, and LaTeX PDFs to: ")
        + outputFolder);
    return 0;
}

int captureScreenshots(const QString &outputFolder, const Output &output)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Read from the database that is open now, and these files are deleted at the end, even when
    // the seeding fails. The caller must therefore have opened the temporary school and not one in
    // use.
    const QString databasePath = db.dbPath();
    ScreenshotRun run(outputFolder, output);
    const QString backupPath = run.path(QStringLiteral("/_sample.orvbackup"));

    QDir().mkpath(outputFolder);
    // The seeding signs the demonstration principal in: every page opens.
    if (!seedDemonstrationSchool(output)) {
        // The result is not needed: the mode ends with 1 anyway, and files that stay have been
        // reported.
        removePreviewFiles(databasePath, backupPath, output);
        return 1;
    }
    // With the setup done the window does not open the setup wizard.
    db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    // Sets a known starting theme before the window is built. The dark capture further down relies
    // on it, as it toggles the theme instead of choosing one.
    AppTheme::applyLightTheme(*qApp);
    // The backup page shows the sample backup; it is removed with the school.
    db.createEncryptedBackup(backupPath);

    {
        auto window = std::make_unique<MainWindow>();
        window->resize(1366, 850);
        window->show();
        QCoreApplication::processEvents();

        for (int page = 0; page < kScreenshotPageKeys.size(); ++page)
            run.capturePage(
                *window, page, run.pagePath(page, QString()), QStringLiteral("Captured UI Page: "));

        window->resize(1024, 600);
        ScreenshotRun::settle(*window);
        // Indexes into kScreenshotPageKeys: finance and fees, and backup and period closing. The
        // size suffix keeps these files apart from the full-size captures of the same pages.
        for (const int page : {3, 15}) {
            run.capturePage(*window, page, run.pagePath(page, QStringLiteral("_1024x600")),
                QStringLiteral("Captured Compact UI Page: "));
        }

        window->resize(1366, 850);
        window->switchToPage(0);
        window->toggleDarkLightMode();
        ScreenshotRun::settle(*window);
        run.captureWindow(*window, run.path(QStringLiteral("/20_dark_mode_dashboard.png")),
            QStringLiteral("Captured Dark Mode UI Page: "));
        // Toggled back so that the tabs and dialogs captured next are in the light theme again.
        window->toggleDarkLightMode();

        // The flag picks the method that opens the tab and the number is the tab's index there:
        // {true, 1} calls openWelfareTab(1), while {false, 1} calls openFinanceTab(1).
        const struct
        {
            bool welfare;
            int tab;
            const char *fileName;
        } tabs[] = {
            {true, 0, "/21_campus_welfare_and_buses.png"},
            {false, 1, "/22_expenses_and_cashbook.png"},
            {false, 2, "/23_store_and_rations.png"},
            {true, 1, "/24_school_buses_and_routes.png"},
        };
        for (const auto &tab : tabs) {
            if (tab.welfare)
                window->openWelfareTab(tab.tab);
            else
                window->openFinanceTab(tab.tab);
            ScreenshotRun::settle(*window);
            run.captureWindow(
                *window, run.path(QLatin1String(tab.fileName)), QStringLiteral("Captured UI Page: "));
        }

        window->hide();
        QCoreApplication::processEvents();
        {
            // Each dialog lives in its own block and is destroyed before the next is built. None
            // is run with exec(), so the capture does not wait for an answer.
            LoginDialog login;
            run.captureWidgetPng(login, 860, 520, QStringLiteral("17_login_dialog.png"));
        }
        {
            SchoolRegistrationDialog registration;
            run.captureWidgetPng(registration, 860, 720, QStringLiteral("18_school_registration_dialog.png"));
        }
        {
            InstitutionalSetupWizard wizard;
            run.captureWidgetPng(wizard, 880, 680, QStringLiteral("19_setup_curricula_wizard.png"));
        }
        // The pages go while the school is still open: none of them may
        // find it closed on the way out.
        window.reset();
        // Objects given to deleteLater() are normally deleted by a running event loop, and
        // processEvents alone does not promise it. Sending these events by hand deletes them while
        // the database is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const bool removed = removePreviewFiles(databasePath, backupPath, output);
    // A file left behind also makes the mode end with 1, even when every capture was saved.
    return run.failed() || !removed ? 1 : 0;
}

} // namespace DemoModes

} // namespace orvanta
