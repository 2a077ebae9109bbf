/*
 * Checks LatexCompiler and LatexExportBox end to end, with shell scripts standing in for the LaTeX
 * engines and, where one is installed, with the real pdflatex. Before each data row init() makes a
 * new temporary folder, puts a known old file at the target path and narrows PATH to an empty bin
 * folder; addEngine() then drops scripts into it, and cleanup() undoes all this. A scripted engine
 * reports what it saw through its output, so tests read arguments, process ids and run counts back
 * from the compile log. Tests with the real engine put the saved PATH back first. Nearly every
 * test ends by comparing the target's bytes, since a failed compile must leave the old file as it
 * was.
 */
#include "support/TestSupport.h"

#include "core/documents/LatexCompiler.h"
#include "core/ui/LatexExportBox.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace orvanta;

namespace {

// init() writes these bytes to target(). They are not empty, so comparing them with readFile()
// also catches a target that was deleted or truncated.
const QByteArray kOldTarget = "previous PDF that must survive a failed run";
// Must stay byte for byte what kWritePdf prints. The shell's printf turns %% into %, so its
// '%%%%EOF' is written here as %%EOF.
const QByteArray kScriptedPdf = "%PDF-1.4 written by a scripted engine\n%%EOF\n";

// The shell lines that make a scripted engine write its PDF into the output folder it was
// given: the value after -output-directory for pdflatex, after --outdir for tectonic.
const char kWritePdf[]
    = "out=\n"
      "prev=\n"
      "for a in \"$@\"; do\n"
      "  case \"$prev\" in -output-directory|--outdir) out=$a ;; esac\n"
      "  prev=$a\n"
      "done\n"
      "printf '%%PDF-1.4 written by a scripted engine\\n%%%%EOF\\n' > \"$out/document.pdf\"\n";

// False when the file can't be opened or the write is short. The file is closed on return, which
// addEngine() needs: Linux refuses to execute a script that is still open for writing.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so callers compare with content that
// is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether a process is gone (or only a zombie waiting for its parent).
bool processEnded(qint64 pid)
{
    // The kernel drops this entry once the process is gone and reaped, so an empty read means that
    // it ended.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is searched for. In "1234 (sleep) Z 1" it is at index 11, and the state letter follows at
    // 13, which is close + 2.
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, which then runs once for each row. State shared between helpers lives in
// the members below, which init() sets anew for every row.
class TestLatexCompiler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void engineArgumentsAndSandbox_data();
    void engineArgumentsAndSandbox();
    void failedRunKeepsOldTarget_data();
    void failedRunKeepsOldTarget();
    void timeOutStopsEngineAndItsChildren();
    void rerunsWhileTheLogAsks_data();
    void rerunsWhileTheLogAsks();
    void realEngineSettlesReferencesAndTables_data();
    void realEngineSettlesReferencesAndTables();
    void onlyAWholePdfReplacesTheTarget_data();
    void onlyAWholePdfReplacesTheTarget();
    void hangingEngineRunsNoEventsAndIsCancelled();
    void busyBoxCancelStopsAHangingEngine();
    void missingEngine();
    void unwritableTargetFails();
    void realEngineStopsAtFirstError();
    void failureReportShowsTheErrorAndTheReason_data();
    void failureReportShowsTheErrorAndTheReason();
    void realEngineStaysInItsFolder_data();
    void realEngineStaysInItsFolder();

private:
    // A scripted engine of that name in the folder that is the whole search path.
    void addEngine(const QString &name, const QByteArray &body);
    // Valid only after init() has made m_dir. The out folder exists by then, so a compile can
    // write here.
    QString target() const { return m_dir->filePath(QStringLiteral("out/target.pdf")); }

    // Held by pointer so that each row gets its own folder; resetting it deletes the folder with
    // all that the row wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_binDir;
    // The PATH from before init() narrowed it. Tests with the real engine put it back themselves,
    // and cleanup() does so after the row.
    QByteArray m_savedPath;
    // Empty when no pdflatex is installed; the tests that need the real engine then skip.
    QString m_realPdflatex;
};

void TestLatexCompiler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_binDir = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(m_binDir));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("out"))));
    // Every row starts with an old PDF in place, so a test can tell a replaced target from one
    // that was left alone.
    QVERIFY(writeFile(target(), kOldTarget));
    // Must come before PATH is changed below, since findExecutable() searches the current PATH.
    m_realPdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"));
    m_savedPath = qgetenv("PATH");
    // From here on only scripted engines can be found. The scripts inherit this PATH too, so they
    // use the shell's own commands and call others by full path, such as /bin/sleep.
    qputenv("PATH", m_binDir.toLocal8Bit());
}

void TestLatexCompiler::cleanup()
{
    // The environment belongs to the whole process, so without this the next init() would save the
    // narrowed PATH and find no real pdflatex.
    qputenv("PATH", m_savedPath);
    m_dir.reset();
}

// Call it before compileToPdf(). A failed check in here marks the test as failed but returns only
// from this helper, so the caller still runs on.
void TestLatexCompiler::addEngine(const QString &name, const QByteArray &body)
{
    const QString path = m_binDir + QLatin1Char('/') + name;
    QVERIFY(writeFile(path, "#!/bin/sh\n" + body));
    // A newly written file has no execute permission, and without it the script would not be found
    // as a program.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestLatexCompiler::engineArgumentsAndSandbox_data()
{
    QTest::addColumn<QStringList>("engines");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("arguments"); // {dir} and {tex} stand for the folder and source

    // The arguments are joined with '|' exactly as the script prints them, so their order and
    // number are checked as well as their presence.
    const QString pdflatexArgs = QStringLiteral(
        "-interaction=nonstopmode|-halt-on-error|-no-shell-escape|-output-directory|{dir}|{tex}");
    QTest::newRow("pdflatex") << QStringList{"pdflatex"} << "pdflatex" << pdflatexArgs;
    QTest::newRow("tectonic alone") << QStringList{"tectonic"} << "tectonic"
                                    << QStringLiteral("{tex}|--outdir|{dir}");
    // The engines are created with tectonic first, so the result can't come from the order in
    // which they were added.
    QTest::newRow("both: pdflatex wins") << QStringList{"tectonic", "pdflatex"} << "pdflatex" << pdflatexArgs;
}

// Each scripted engine reports its name, arguments, working folder and sandbox variables, then
// writes a PDF where it was told to.
void TestLatexCompiler::engineArgumentsAndSandbox()
{
    QFETCH(QStringList, engines);
    QFETCH(QString, used);
    QFETCH(QString, arguments);
    for (const QString &engine : engines) {
        // "$*" joins the arguments with the first character of IFS, which gives one line to
        // compare. IFS is unset again before the lines of kWritePdf run.
        addEngine(engine,
            "echo \"engine=" + engine.toUtf8()
                + "\"\n"
                  "IFS='|'; echo \"args=$*\"; unset IFS\n"
                  "echo \"cwd=$PWD\"\n"
                  "echo \"sandbox=$openin_any/$openout_any\"\n"
                  "echo 'on stderr' >&2\n"
                + kWritePdf);
    }

    QString found;
    // findEngine() must agree with the compile that follows: it gives the full path, and the log's
    // engine= line shows which script really ran.
    QVERIFY(LatexCompiler::findEngine(&found));
    QCOMPARE(found, m_binDir + QLatin1Char('/') + used);

    QString log;
    QVERIFY2(LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log), qPrintable(log));
    QCOMPARE(readFile(target()), kScriptedPdf);

    // The working folder's name is not known beforehand, so it is read from what the script
    // reported.
    const QString cwd = QRegularExpression(QStringLiteral("cwd=(.*)\n")).match(log).captured(1);
    QVERIFY2(!cwd.isEmpty() && cwd != m_dir->path(), qPrintable(log));
    // With the tectonic row, "{tex}|--outdir|{dir}" becomes the folder's document.tex, then
    // --outdir, then the folder itself.
    arguments.replace(QLatin1String("{dir}"), cwd).replace(QLatin1String("{tex}"), cwd + "/document.tex");
    QVERIFY2(log.contains("engine=" + used + "\n"), qPrintable(log));
    // The line end is part of the match, so one extra argument at the end would fail it.
    QVERIFY2(log.contains("args=" + arguments + "\n"), qPrintable(log));
    // The script prints openin_any and openout_any. The value p is the strict setting of TeX's
    // file access, which realEngineStaysInItsFolder() tries out with the real engine.
    QVERIFY2(log.contains(QLatin1String("sandbox=p/p\n")), qPrintable(log));
    // Standard output first, then standard error.
    QVERIFY2(
        log.indexOf(QLatin1String("on stderr")) > log.indexOf(QLatin1String("sandbox=")), qPrintable(log));
    // The working folder lives only for the call.
    QVERIFY(!QFileInfo::exists(cwd));
}

void TestLatexCompiler::failedRunKeepsOldTarget_data()
{
    // Each script fails in its own way, and every entry of logParts must turn up in the log.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("logParts");

    QTest::newRow("errors and no PDF")
        << QByteArray("echo '! Undefined control sequence.'\necho 'on stderr' >&2\nexit 1\n")
        << QStringList{"! Undefined control sequence.\n", "on stderr", "exit code 1"};
    // The PDF is whole here, so this row shows that a non-zero exit code alone is enough to refuse
    // it.
    QTest::newRow("PDF but exit code 1") << QByteArray(kWritePdf) + "echo 'half done'\nexit 1\n"
                                         << QStringList{"half done", "exit code 1"};
    QTest::newRow("exit 0 without PDF")
        << QByteArray("echo 'nothing written'\nexit 0\n") << QStringList{"nothing written", "wrote no PDF"};
    // $$ is the shell's own process id, so the script kills itself with a signal after its PDF is
    // complete. It never reaches an exit code, and the log must say so.
    QTest::newRow("crash after writing PDF") << QByteArray(kWritePdf) + "kill -SEGV $$\n"
                                             << QStringList{"crashed"};
}

void TestLatexCompiler::failedRunKeepsOldTarget()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, logParts);
    addEngine(QStringLiteral("pdflatex"), script);

    QString log;
    QVERIFY(!LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log));
    for (const QString &part : logParts)
        QVERIFY2(log.contains(part), qPrintable(log));
    // Two of the rows did write a PDF before failing, and it must not have reached the target.
    QCOMPARE(readFile(target()), kOldTarget);
}

// The script starts sleep in the background, prints its process id from $! and stays in wait.
// Stopping only the shell would leave sleep running, so the test follows the child by the id in
// the log.
void TestLatexCompiler::timeOutStopsEngineAndItsChildren()
{
    // The engine writes its PDF, then hangs in a child process of its own.
    addEngine(QStringLiteral("pdflatex"),
        QByteArray(kWritePdf) + "echo 'partial output'\n/bin/sleep 30 &\necho \"child=$!\"\nwait\n");

    QString log;
    QElapsedTimer timer;
    timer.start();
    // The limit is 400 ms, which the message below reports as 0.4 seconds.
    QVERIFY(!LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log, 400));
    // Far below the 30 seconds that sleep would take, so passing means the engine was stopped and
    // not waited out.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(log.contains(QLatin1String("partial output")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("did not finish within 0.4 seconds")), qPrintable(log));
    QCOMPARE(readFile(target()), kOldTarget);

    const qint64 child
        = QRegularExpression(QStringLiteral("child=(\\d+)")).match(log).captured(1).toLongLong();
    // A missing id converts to 0, and processEnded(0) would be true because /proc has no entry 0.
    // Without this check the last line could pass without proof.
    QVERIFY2(child > 0, qPrintable(log));
    // A killed process may take a moment to vanish, so the check is repeated for up to two
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 2000);
}

void TestLatexCompiler::rerunsWhileTheLogAsks_data()
{
    // The shell lines of a scripted pdflatex after it wrote its PDF: $n is its run in this folder
    // (from 1), $out the folder, where it writes its log. Only the shell's own commands are on the
    // search path.
    QTest::addColumn<QByteArray>("body");
    // The limit holds for all runs of one compile together, not for each run.
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("compiles");
    // The exact number of runs expected, counting the first.
    QTest::addColumn<int>("runs");
    // Text the log must hold. When it is empty, the log must instead not complain that the engine
    // still asked for another run.
    QTest::addColumn<QString>("said");

    // The first run's log asks for a rerun. The second run overwrites it with a quiet one, so the
    // compile settles after two.
    const QByteArray asksOnFirst
        = "if [ $n = 1 ]; then\n"
          "  printf 'Package longtable Warning: Table widths have changed. Rerun LaTeX.\\n' "
          "> \"$out/document.log\"\n"
          "else printf 'Output written on document.pdf\\n' > \"$out/document.log\"; fi\n";
    QTest::newRow("a longtable asks once") << asksOnFirst << 15000 << true << 2 << QString();
    // "Warning" and "Rerun" stand on different lines here, so looking for both on a single line
    // would miss the request.
    QTest::newRow("a warning whose Rerun is on its continuation line") << QByteArray(
        "if [ $n = 1 ]; then\n"
        "  printf \"Package rerunfilecheck Warning: File \\`document.out' has changed.\\n"
        "(rerunfilecheck)                Rerun to get outlines right\\n\" > \"$out/document.log\"\n"
        "else printf 'done\\n' > \"$out/document.log\"; fi\n") << 15000 << true
                                                                       << 2 << QString();
    // The log of the run before never asks for another.
    QTest::newRow("the rerun writes no log")
        << QByteArray("if [ $n = 1 ]; then printf 'Package longtable Warning: Table widths have changed. "
                      "Rerun LaTeX.\\n' > \"$out/document.log\"; fi\n")
        << 15000 << true << 2 << QString();
    // Runs 1 and 2 ask and run 3 is quiet. That uses all three runs, yet the log must not say that
    // the engine still asked.
    QTest::newRow("references ask twice")
        << QByteArray("if [ $n -le 2 ]; then\n"
                      "  printf 'LaTeX Warning: Label(s) may have changed. Rerun to get cross-references "
                      "right.\\n' > \"$out/document.log\"\n"
                      "else printf 'done\\n' > \"$out/document.log\"; fi\n")
        << 15000 << true << 3 << QString();
    // Running out of reruns is no failure: the PDF of the third run is kept, and the log notes the
    // open request.
    QTest::newRow("a log that asks forever stops after three runs")
        << QByteArray("printf 'Package demo Warning: Rerun LaTeX.\\n' > \"$out/document.log\"\n") << 15000
        << true << 3 << QStringLiteral("still asked to run again after 3 runs");
    // False alarms: "Rerun" that is no warning, a warning without it, no log at all.
    QTest::newRow("Rerun in the text, not in a warning")
        << QByteArray("printf 'Rerun the marks after moderation (a remark)\\n"
                      "LaTeX Warning: Float too large for page.\\n' > \"$out/document.log\"\n")
        << 15000 << true << 1 << QString();
    // An empty body leaves only the PDF and no document.log, which counts as nothing asked.
    QTest::newRow("no log") << QByteArray() << 15000 << true << 1 << QString();
    // Run 1 succeeds and writes a whole PDF, but run 2 exits with 1. The compile fails as a whole,
    // and the first run's PDF must not be used.
    QTest::newRow("the rerun fails") << asksOnFirst
            + "if [ $n = 2 ]; then echo '! Emergency stop.'; exit 1; fi\n"
                                     << 15000 << false << 2
                                     << QStringLiteral("The LaTeX engine ended with exit code 1.");
    // Every run counts against the one limit: the second run hangs and is stopped at it.
    QTest::newRow("a rerun past the time limit")
        << asksOnFirst + "if [ $n = 2 ]; then /bin/sleep 30 & wait; fi\n"
        << 1500 << false << 2 << QStringLiteral("did not finish within 1.5 seconds and was stopped on run 2");
}

// pdflatex runs again in the same folder while its log asks, at most twice more, within the
// time limit of the whole compile; the PDF is that of the last run.
void TestLatexCompiler::rerunsWhileTheLogAsks()
{
    QFETCH(QByteArray, body);
    QFETCH(int, timeoutMs);
    QFETCH(bool, compiles);
    QFETCH(int, runs);
    QFETCH(QString, said);
    // The count is kept in a file in the output folder, so it only grows if a rerun uses the same
    // folder. With a new folder for each run, every run would report run=1.
    addEngine(QStringLiteral("pdflatex"),
        QByteArray(kWritePdf)
            + "n=0\n[ -f \"$out/runs\" ] && read n < \"$out/runs\"\nn=$((n+1))\necho $n > \"$out/runs\"\n"
              "echo \"run=$n\"\n"
            + body);
    QString log;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log, timeoutMs), compiles);
    QVERIFY2(log.contains(QStringLiteral("run=%1").arg(runs)), qPrintable(log));
    // Together with the line above this fixes the count: with runs at 2, the log must hold run=2
    // but not run=3.
    QVERIFY2(!log.contains(QStringLiteral("run=%1").arg(runs + 1)), qPrintable(log));
    if (!said.isEmpty())
        QVERIFY2(log.contains(said), qPrintable(log));
    else
        QVERIFY2(!log.contains(QLatin1String("still asked")), qPrintable(log));
    QCOMPARE(readFile(target()), compiles ? kScriptedPdf : kOldTarget);
    // Four seconds are allowed for starting and stopping. In the row with the 1,500 ms limit this
    // gives 5,500 ms, well short of the 30 seconds that its sleep would take.
    if (!compiles)
        QVERIFY2(timer.elapsed() < timeoutMs + 4000, qPrintable(QString::number(timer.elapsed())));
}

void TestLatexCompiler::realEngineSettlesReferencesAndTables_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("printed");
    // How many runs the real pdflatex needs until its log no longer asks.
    QTest::addColumn<int>("runs");
    // The first run only writes the label's number to the .aux file, so \ref can print "1" no
    // earlier than the second.
    QTest::newRow("a reference") << QStringLiteral("\\section{Fees}\\label{fees}See section~\\ref{fees}.")
                                 << QStringLiteral("See section 1.") << 2;
    // A longtable of natural-width columns takes them from the previous run's .aux.
    QTest::newRow("a longtable of natural widths")
        << QStringLiteral("\\begin{longtable}{|c|l|}\\hline \\# & Subject\\\\ \\hline\\endhead "
                          "1 & Mathematics and Further Applied Mathematics\\\\ \\hline\\end{longtable}")
        << QStringLiteral("Mathematics") << 2;
    // Guards against needless reruns: a document with no references or tables must be done after
    // one.
    QTest::newRow("nothing to settle") << QStringLiteral("Plain text.") << QStringLiteral("Plain text.") << 1;
}

void TestLatexCompiler::realEngineSettlesReferencesAndTables()
{
    if (m_realPdflatex.isEmpty())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    QFETCH(QString, body);
    QFETCH(QString, printed);
    QFETCH(int, runs);
    // The real engine must be found through PATH again. It can't be mixed up with a script, as
    // this test adds none.
    qputenv("PATH", m_savedPath);
    QString log;
    QVERIFY2(LatexCompiler::compileToPdf(
                 QStringLiteral(
                     "\\documentclass{article}\\usepackage{longtable}\\begin{document}%1\\end{document}")
                     .arg(body),
                 target(), &log, 60000),
        qPrintable(log));
    // The log gives a heading to reruns only. With runs at 1 both sides must be false, so "LaTeX
    // run 1 ---" may not appear.
    QVERIFY2(log.contains(QStringLiteral("LaTeX run %1 ---").arg(runs)) == (runs > 1), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("LaTeX run %1 ---").arg(runs + 1)), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("still asked")), qPrintable(log));
    // Reading the PDF back is an extra check, left out where pdftotext is not installed; the run
    // counts above are checked regardless.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {target(), QStringLiteral("-")});
        QVERIFY(tool.waitForFinished(30000));
        // simplified() turns line breaks and runs of spaces into single spaces, so the layout of
        // the page can't break the match.
        const QString text = QString::fromUtf8(tool.readAllStandardOutput()).simplified();
        QVERIFY2(text.contains(printed), qPrintable(text));
    }
}

void TestLatexCompiler::onlyAWholePdfReplacesTheTarget_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("saved");

    // The header line takes 9 bytes and "\n%%EOF\n" takes 7, so 16 are taken off the filler to
    // reach exactly 55,399.
    QByteArray whole = "%PDF-1.5\n" + QByteArray(55399 - 16, 'x') + "\n%%EOF\n";
    QTest::newRow("whole, 55,399 bytes") << whole << true;
    // Extra line ends after the end marker are allowed, and they must arrive in the target
    // unchanged.
    QTest::newRow("whole, end-of-line after %%EOF") << QByteArray("%PDF-1.5\nbody\n%%EOF\r\n\n") << true;
    QTest::newRow("cut after 3,000 of 55,399 bytes") << whole.left(3000) << false;
    // Dropping the last three bytes leaves "%%E", so the end marker is broken although nearly all
    // of the file is there.
    QTest::newRow("cut one byte before its end") << whole.left(whole.size() - 3) << false;
    // The end marker is in place here, so only the check of the file's start can refuse it.
    QTest::newRow("no header") << QByteArray("garbage\n" + QByteArray(100, 'x') + "\n%%EOF\n") << false;
    QTest::newRow("header only") << QByteArray("%PDF-") << false;
}

// An engine that ends with exit code 0 after writing only part of its PDF (a full disk, a
// killed child) must not replace the user's file.
void TestLatexCompiler::onlyAWholePdfReplacesTheTarget()
{
    QFETCH(QByteArray, written);
    QFETCH(bool, saved);
    // The bytes go through a file because quoting them inside the script could change them. It
    // lies in the test's own folder, where the script reaches it by full path.
    const QString content = m_dir->filePath(QStringLiteral("engine-output.bin"));
    QVERIFY(writeFile(content, written));
    // The cat overwrites the PDF that kWritePdf has just written, and exit code 0 leaves the
    // content as the only reason to refuse the result.
    addEngine(QStringLiteral("pdflatex"),
        QByteArray(kWritePdf) + "/bin/cat '" + content.toUtf8() + "' > \"$out/document.pdf\"\nexit 0\n");

    QString log;
    QCOMPARE(LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log), saved);
    // On success the target must equal the engine's bytes exactly, trailing line ends included.
    QCOMPARE(readFile(target()), saved ? written : kOldTarget);
    if (!saved)
        QVERIFY2(log.contains(QLatin1String("incomplete PDF")), qPrintable(log));
}

// The engine is waited for without an event loop: nothing else of the calling thread runs
// meanwhile (its callers run it on a thread of their own), and a cancel stops the engine long
// before its time limit.
void TestLatexCompiler::hangingEngineRunsNoEventsAndIsCancelled()
{
    addEngine(QStringLiteral("pdflatex"), "echo 'hanging'\n/bin/sleep 30 &\necho \"child=$!\"\nwait\n");
    // Counts events handled on this thread. A 20 ms timer would tick about 15 times in the 300 ms
    // before the cancel if the wait ran an event loop.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(20);

    QString log;
    bool cancelled = false;
    QElapsedTimer timer;
    timer.start();
    // The callback is asked repeatedly during the wait and turns true after 300 ms, long before
    // the 15,000 ms limit. The last argument tells a cancel apart from other failures.
    QVERIFY(!LatexCompiler::compileToPdf(
        QStringLiteral("\\relax"), target(), &log, 15000, [&timer] { return timer.elapsed() > 300; },
        &cancelled));
    // Being under five seconds rules out both the time limit and the end of the 30-second sleep as
    // the reason for returning.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(ticks, 0);
    QVERIFY(cancelled);
    QVERIFY2(log.contains(QLatin1String("cancelled")), qPrintable(log));
    QCOMPARE(readFile(target()), kOldTarget);
    const qint64 child
        = QRegularExpression(QStringLiteral("child=(\\d+)")).match(log).captured(1).toLongLong();
    // As with the time limit, an id of 0 would make the check below pass without proof.
    QVERIFY2(child > 0, qPrintable(log));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child), 2000);
}

// The box's Cancel stops a hanging engine; the call that showed the box returned at once.
void TestLatexCompiler::busyBoxCancelStopsAHangingEngine()
{
    addEngine(QStringLiteral("pdflatex"), "/bin/sleep 30\n");
    QWidget window;
    window.show();
    bool boxSeen = false;
    // Stands in for the user. It is started only after start() has returned, and repeats because
    // the box may not be visible at the first tick.
    QTimer press;
    connect(&press, &QTimer::timeout, this, [&boxSeen] {
        // The box is looked up by type and object name among all top-level widgets, since start()
        // gives no pointer to it here.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QProgressDialog *>(widget);
            if (box && box->objectName() == QLatin1String(LatexExportBox::kObjectName) && box->isVisible()) {
                boxSeen = true;
                box->cancel();
            }
        }
    });

    // Empty until the callback has run, which keeps "not finished yet" apart from every real
    // outcome. The callback writes to it by reference, so it must outlive the export.
    std::optional<LatexExportBox::Outcome> outcome;
    QElapsedTimer timer;
    timer.start();
    LatexExportBox::start(&window, QStringLiteral("\\relax"), target(),
        [&outcome](LatexExportBox::Outcome done, const QString &) { outcome = done; });
    // The callback must not have run inside start(): the compile goes on in the background while
    // the window stays usable.
    QVERIFY(!outcome);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    press.start(100);
    // Runs the event loop while waiting, which lets the press timer fire and the callback arrive.
    // If it times out the test returns here, so the empty optional is never read below.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
    QCOMPARE(*outcome, LatexExportBox::Outcome::Cancelled);
    // Proves that the cancel came from the box on screen and not from some other cause.
    QVERIFY(boxSeen);
    QCOMPARE(readFile(target()), kOldTarget);
}

void TestLatexCompiler::missingEngine()
{
    // init() left the bin folder empty and no engine is added, so the search finds nothing. The
    // path argument may be left out.
    QVERIFY(!LatexCompiler::findEngine());
    QString path = QStringLiteral("untouched");
    QVERIFY(!LatexCompiler::findEngine(&path));
    // On failure the caller's string must keep its old value.
    QCOMPARE(path, QStringLiteral("untouched"));

    QString log;
    QVERIFY(!LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target(), &log));
    // Compared as a whole, because this sentence is all the log holds when no engine was started;
    // failureReport() gets the same text in one of its rows.
    QCOMPARE(log, QStringLiteral("No pdflatex or tectonic binary found in PATH."));
    // The log is optional, and leaving it out must not matter on the failure path.
    QVERIFY(!LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target()));
    QCOMPARE(readFile(target()), kOldTarget);
}

void TestLatexCompiler::unwritableTargetFails()
{
    addEngine(QStringLiteral("pdflatex"), kWritePdf);
    // The parent folder does not exist and must not be created, so the compile itself succeeds and
    // only the last step fails.
    const QString unreachable = m_dir->filePath(QStringLiteral("missing-folder/target.pdf"));
    QString log;
    QVERIFY(!LatexCompiler::compileToPdf(QStringLiteral("\\relax"), unreachable, &log));
    QVERIFY2(log.contains(QLatin1String("Could not write the PDF to")), qPrintable(log));
    QVERIFY(!QFileInfo::exists(unreachable));
    // A null log is fine on the success path too.
    QVERIFY(LatexCompiler::compileToPdf(QStringLiteral("\\relax"), target()));
    QCOMPARE(readFile(target()), kScriptedPdf);
}

void TestLatexCompiler::realEngineStopsAtFirstError()
{
    if (m_realPdflatex.isEmpty())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    qputenv("PATH", m_savedPath);
    QString log;
    // The undefined macro is used twice, so an engine that went on after the first error would
    // report two.
    QVERIFY(!LatexCompiler::compileToPdf(
        QStringLiteral("\\documentclass{article}\\begin{document}\\undefinedmacro A\\undefinedmacro "
                       "B\\end{document}"),
        target(), &log));
    QVERIFY2(log.contains(QLatin1String("! Undefined control sequence.")), qPrintable(log));
    // Halted at the first error instead of collecting more.
    QCOMPARE(log.count(QLatin1String("! Undefined control sequence.")), 1);
    QCOMPARE(readFile(target()), kOldTarget);
    // What the user reads starts at the error, not at the engine's banner,
    // and ends with why the run failed.
    const QString report = LatexCompiler::failureReport(log);
    // The log of a real run is used here, so this also checks that the report works on what the
    // engine really prints and not only on the made-up logs of the next test.
    QVERIFY2(report.startsWith(QLatin1String("! Undefined control sequence.")), qPrintable(report));
    QVERIFY2(report.contains(QLatin1String("\\undefinedmacro")), qPrintable(report));
    QVERIFY2(
        report.endsWith(QLatin1String("\n\nThe LaTeX engine ended with exit code 1.")), qPrintable(report));
}

void TestLatexCompiler::failureReportShowsTheErrorAndTheReason_data()
{
    // A report is the log from its first line starting with "!", cut to a limit, then a blank line
    // and the log's last line as the reason. In the long-context row the first two lines make 809
    // characters and the third would bring them to 1,610, so the third is dropped whole.
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("report");

    // Stands last in nearly every log below, as it does after a real failed run.
    const QString reason = QStringLiteral("The LaTeX engine ended with exit code 1.");
    // A banner of 1,069 characters before the error: the first 600 of the
    // log held none of it.
    const QString banner = QStringLiteral("This is pdfTeX, Version 3.141592653 (preloaded format=pdflatex)\n")
        + QString(1000, QLatin1Char('.')) + QStringLiteral("\n(./document.tex");
    // The log already has a blank line before the reason, and the report must not add a second.
    QTest::newRow("error after a long banner")
        << banner + QStringLiteral("\n! Undefined control sequence.\nl.5 \\undefinedmacro\n\n") + reason
        << QStringLiteral("! Undefined control sequence.\nl.5 \\undefinedmacro\n\n") + reason;
    // The report starts at the first error but keeps the later one, and it adds the blank line
    // that this log lacks.
    QTest::newRow("the first of two errors")
        << QStringLiteral("banner\n! Missing $ inserted.\nl.2 x^2\n! Emergency stop.\n") + reason
        << QStringLiteral("! Missing $ inserted.\nl.2 x^2\n! Emergency stop.\n\n") + reason;
    // The error's context is cut at a whole line.
    QTest::newRow("a long context is cut at a line")
        << QStringLiteral("! Error.\n") + QString(800, QLatin1Char('a')) + QStringLiteral("\n")
            + QString(800, QLatin1Char('b')) + QStringLiteral("\n") + reason
        << QStringLiteral("! Error.\n") + QString(800, QLatin1Char('a')) + QStringLiteral("\n\n") + reason;
    // Tectonic and fatal runs name no "!" line: the log's last lines show.
    QTest::newRow("no error line: the tail") << QStringLiteral("line one\n") + QString(1500, QLatin1Char('x'))
            + QStringLiteral("\nlast words\n")
            + reason << QStringLiteral("last words\n\n") + reason;
    // The whole text fits into the tail, so the lines before the reason are kept in full.
    QTest::newRow("a short log without an error line")
        << QStringLiteral("note: downloading\nerror: file not found\n") + reason
        << QStringLiteral("note: downloading\nerror: file not found\n\n") + reason;
    // With a single line there is nothing to put before the reason, and it must not be shown
    // twice.
    QTest::newRow("the reason alone") << QStringLiteral("No pdflatex or tectonic binary found in PATH.")
                                      << QStringLiteral("No pdflatex or tectonic binary found in PATH.");
    // A "!" inside a line is no error line.
    QTest::newRow("an exclamation inside a line")
        << QStringLiteral("Package hyperref Warning: Token not allowed!\n") + reason
        << QStringLiteral("Package hyperref Warning: Token not allowed!\n\n") + reason;
}

void TestLatexCompiler::failureReportShowsTheErrorAndTheReason()
{
    QFETCH(QString, log);
    QFETCH(QString, report);
    // failureReport() works on the text alone, so these rows need neither an engine nor a file.
    QCOMPARE(LatexCompiler::failureReport(log), report);
}

void TestLatexCompiler::realEngineStaysInItsFolder_data()
{
    // {dir} stands for the test's own folder, {tmp} for the folder the engine's folder lies in.
    QTest::addColumn<QString>("body");
    // A file that must not exist after the run; empty where the row tries to read instead of
    // write.
    QTest::addColumn<QString>("outsideFile");
    // A refused shell command is merely skipped and the text is still typeset, so that row
    // compiles. Refused reads and writes stop the run with an error.
    QTest::addColumn<bool>("compiles");

    // \immediate makes TeX open and write the file at once instead of when the page is put out,
    // and the space after %1 ends the file name.
    const QString writeTo = QStringLiteral("\\newwrite\\f\\immediate\\openout\\f=%1 "
                                           "\\immediate\\write\\f{x}\\immediate\\closeout\\f Text");
    // kpsewhich is on the list that a default installation's restricted shell escape allows.
    QTest::newRow("shell escape") << "\\immediate\\write18{kpsewhich --version}"
                                     "\\immediate\\write18{touch {dir}/shell-ran}Text"
                                  << "{dir}/shell-ran" << true;
    QTest::newRow("write elsewhere") << writeTo.arg("{dir}/written.tex") << "{dir}/written.tex" << false;
    // The engine's folder lies directly in the temporary folder, so "../" would put the file
    // there.
    QTest::newRow("write to parent") << writeTo.arg("../escaped-orvanta.tex") << "{tmp}/escaped-orvanta.tex"
                                     << false;
    // The test creates secret.tex beforehand, so a failure means that the read was refused and not
    // that the file was missing.
    QTest::newRow("read elsewhere") << "\\input{{dir}/secret.tex}"
                                    << "" << false;
}

// The source may be a template someone edited: it must not run commands or reach files
// outside the engine's own folder.
void TestLatexCompiler::realEngineStaysInItsFolder()
{
    if (m_realPdflatex.isEmpty())
        QSKIP("pdflatex not found: install texlive-latex-base (scripts/setup.sh does)");
    QFETCH(QString, body);
    QFETCH(QString, outsideFile);
    QFETCH(bool, compiles);
    qputenv("PATH", m_savedPath);
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("secret.tex")), "SECRETVALUE\n"));
    // In the read row this turns "\input{{dir}/secret.tex}" into an \input with the full path; the
    // outer braces belong to TeX and stay.
    body.replace(QLatin1String("{dir}"), m_dir->path());
    outsideFile.replace(QLatin1String("{dir}"), m_dir->path())
        .replace(QLatin1String("{tmp}"), QDir::tempPath());

    QString log;
    const bool ok = LatexCompiler::compileToPdf(
        QStringLiteral("\\documentclass{article}\\begin{document}%1\\end{document}").arg(body), target(),
        &log);
    // The log is shown on a mismatch, as it alone tells why the engine accepted or refused the
    // source.
    QVERIFY2(ok == compiles, qPrintable(log));
    if (!outsideFile.isEmpty())
        QVERIFY2(!QFileInfo::exists(outsideFile), qPrintable(log));
    // If the file had been read, its text could show up in the engine's messages, so the log is
    // searched for it too.
    QVERIFY2(!log.contains(QLatin1String("SECRETVALUE")), qPrintable(log));
    // This is what kpsewhich --version prints. Its absence shows that even commands allowed under
    // restricted shell escape did not run.
    QVERIFY2(!log.contains(QLatin1String("kpathsea version")), qPrintable(log));
    // The shell escape row compiles and rightly replaces the target, so the old bytes are expected
    // only after a failure.
    if (!ok)
        QCOMPARE(readFile(target()), kOldTarget);
}

// Supplies main() with an application object, which the windows in
// busyBoxCancelStopsAHangingEngine() need. The include after it is required because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestLatexCompiler)
#include "tst_latexcompiler.moc"
