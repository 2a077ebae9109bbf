#include "core/documents/LatexCompiler.h"

#include "core/platform/GeneratedFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

const QString kSourceName = QStringLiteral("document.tex");
const QString kPdfName = QStringLiteral("document.pdf");
const QString kLogName = QStringLiteral("document.log");

bool isPdflatex(const QString &enginePath)
{
    QString name = QFileInfo(enginePath).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name.compare(QLatin1String("pdflatex"), Qt::CaseInsensitive) == 0;
}

QStringList engineArguments(const QString &enginePath, const QString &folder, const QString &sourcePath)
{
    if (isPdflatex(enginePath)) {
        // No interactive prompt, stop at the first error, and never run shell commands from
        // \write18: the source may be a template someone edited.
        return {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("-halt-on-error"),
            QStringLiteral("-no-shell-escape"), QStringLiteral("-output-directory"), folder, sourcePath};
    }
    return {sourcePath, QStringLiteral("--outdir"), folder};
}

// The engine's environment: kpathsea's paranoid mode keeps \input and \openout inside the
// working folder (no dot files, no "../", no absolute paths elsewhere); TEXMFOUTPUT names that
// folder so the absolute paths of our own source and output folder are still allowed.
QProcessEnvironment engineEnvironment(const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("openin_any"), QStringLiteral("p"));
    env.insert(QStringLiteral("openout_any"), QStringLiteral("p"));
    env.insert(QStringLiteral("TEXMFOUTPUT"), folder);
    // Log lines unwrapped, so a warning asking for a rerun is never split inside a word.
    env.insert(QStringLiteral("max_print_line"), QStringLiteral("10000"));
    return env;
}

// Stops an engine that ran out of time together with anything it started (font generators,
// a shell), which would otherwise live on and keep the output pipes open.
void stopEngine(QProcess &process)
{
#ifdef Q_OS_UNIX
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
#endif
    process.kill();
    process.waitForFinished(3000);
}

// How many times pdflatex runs again, at most, when its log asks.
constexpr int kMaxReruns = 2;

// Whether the run's log asks for another run: LaTeX ("Label(s) may have changed. Rerun to get
// cross-references right."), longtable ("Table widths have changed. Rerun LaTeX.") and other
// packages put "Rerun" in a warning. The log's lines are not wrapped (max_print_line), so a
// warning and its continuation lines ("(longtable) ...") are read whole.
bool logAsksForRerun(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + kLogName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A log runs to a few hundred kilobytes at most for the program's documents; a hostile
    // source that writes more is read no further than this.
    const QString text = QString::fromUtf8(file.read(8 << 20));
    static const QRegularExpression asks(
        QStringLiteral("Warning:[^\n]*(?:\n\\([A-Za-z@]+\\)[^\n]*)*\\bRerun\\b"));
    return asks.match(text).hasMatch();
}

void appendLine(QString &log, const QString &line)
{
    if (!log.isEmpty() && !log.endsWith(QLatin1Char('\n')))
        log += QLatin1Char('\n');
    log += line;
}

// Copies the engine's PDF to the target through a save file, so the target is replaced only
// once the whole new file is written.
bool publishPdf(const QString &producedPdf, const QString &targetPath, QString *error)
{
    QFile in(producedPdf);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Could not read the PDF the LaTeX engine wrote: %1").arg(in.errorString());
        return false;
    }
    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Could not write the PDF to %1: %2").arg(targetPath, out.errorString());
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            *error = QStringLiteral("Could not write the PDF to %1: %2").arg(targetPath, out.errorString());
            return false;
        }
    }
    if (!out.commit()) {
        *error = QStringLiteral("Could not write the PDF to %1: %2").arg(targetPath, out.errorString());
        return false;
    }
    return true;
}

} // namespace

QString LatexCompiler::failureReport(const QString &log, int maxChars)
{
    QString body = log.trimmed();
    // compileToPdf ends a failed run's log with its reason on a line of its own.
    const qsizetype lastBreak = body.lastIndexOf(QLatin1Char('\n'));
    const QString reason = (lastBreak < 0 ? body : body.mid(lastBreak + 1)).trimmed();
    body = lastBreak < 0 ? QString() : body.left(lastBreak);

    static const QRegularExpression errorLine(QStringLiteral("(^|\n)!"));
    const QRegularExpressionMatch error = errorLine.match(body);
    QString excerpt;
    if (error.hasMatch()) {
        const qsizetype start = error.capturedStart() + (body.at(error.capturedStart()) == QLatin1Char('\n'));
        excerpt = body.mid(start);
        if (excerpt.size() > maxChars) {
            // Whole lines where it can: a cut line reads as a fault of its own.
            const qsizetype cut = excerpt.lastIndexOf(QLatin1Char('\n'), maxChars);
            excerpt = excerpt.left(cut > 0 ? cut : maxChars);
        }
    } else {
        excerpt = body.right(maxChars);
        if (excerpt.size() < body.size()) {
            const qsizetype lineStart = excerpt.indexOf(QLatin1Char('\n'));
            if (lineStart >= 0 && lineStart + 1 < excerpt.size())
                excerpt = excerpt.mid(lineStart + 1);
        }
    }
    excerpt = excerpt.trimmed();
    if (excerpt.isEmpty())
        return reason;
    return reason.isEmpty() ? excerpt : excerpt + QStringLiteral("\n\n") + reason;
}

bool LatexCompiler::findEngine(QString *enginePath)
{
    for (const QString &name : {QStringLiteral("pdflatex"), QStringLiteral("tectonic")}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) {
            if (enginePath)
                *enginePath = QFileInfo(found).absoluteFilePath();
            return true;
        }
    }
    return false;
}

bool LatexCompiler::pdfReadsWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 12 || file.read(5) != QByteArrayLiteral("%PDF-"))
        return false;
    constexpr qint64 kTail = 1024;
    if (!file.seek(qMax<qint64>(0, size - kTail)))
        return false;
    return file.read(kTail).contains(QByteArrayLiteral("%%EOF"));
}

bool LatexCompiler::compileToPdf(const QString &latexSource, const QString &targetPdfPath, QString *log,
    int timeoutMs, const std::function<bool()> &cancelRequested, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    QString engine;
    if (!findEngine(&engine)) {
        if (log)
            *log = QStringLiteral("No pdflatex or tectonic binary found in PATH.");
        return false;
    }

    QTemporaryDir work(GeneratedFiles::temporaryFolder() + QStringLiteral("/orvanta-latex-XXXXXX"));
    if (!work.isValid()) {
        if (log)
            *log = QStringLiteral("Could not create a temporary folder for the LaTeX run: %1")
                       .arg(work.errorString());
        return false;
    }
    const QString folder = QDir(work.path()).absolutePath();
    const QString sourcePath = folder + QLatin1Char('/') + kSourceName;

    {
        QFile source(sourcePath);
        const QByteArray bytes = latexSource.toUtf8();
        if (!source.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || source.write(bytes) != bytes.size() || !source.flush()) {
            if (log)
                *log = QStringLiteral("Could not write the LaTeX source to %1: %2")
                           .arg(sourcePath, source.errorString());
            return false;
        }
    }

    // pdflatex settles tables and references over several runs in the same folder (a longtable
    // takes its column widths from the previous run's .aux) and says so in its log. It runs
    // again while its log asks, at most kMaxReruns more times, all within the one time limit;
    // tectonic reruns by itself.
    const bool rerunWhenAsked = isPdflatex(engine);
    QElapsedTimer clock;
    clock.start();
    QString output;
    bool stoppedByUser = false;
    bool finished = false;
    QProcess::ProcessError processError = QProcess::UnknownError;
    QString startError;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
    int runs = 0;
    bool stillAsks = false;
    for (;;) {
        ++runs;
        // Only this run's own log may ask for the next one.
        QFile::remove(folder + QLatin1Char('/') + kLogName);
        const int remainingMs = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        QProcess process;
        process.setProgram(engine);
        process.setArguments(engineArguments(engine, folder, sourcePath));
        process.setWorkingDirectory(folder);
        process.setProcessEnvironment(engineEnvironment(folder));
        // Nothing may wait for an answer on standard input.
        process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
        // Its own process group, so a time-out can stop everything the engine started.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
        process.start();
        // Waited for without an event loop: nothing else runs on this thread
        // meanwhile. A window keeps painting because its callers run this on
        // a thread of their own (LatexExportBox); the cancel question is
        // asked between short waits.
        if (remainingMs > 0 && process.waitForStarted(remainingMs)) {
            QElapsedTimer running;
            running.start();
            while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
                if (cancelRequested && cancelRequested()) {
                    stoppedByUser = true;
                    break;
                }
                if (running.elapsed() >= remainingMs)
                    break;
            }
        }
        // A cancel asked while the engine was ending still holds: no PDF
        // is placed after the user said stop.
        if (!stoppedByUser && cancelRequested && cancelRequested())
            stoppedByUser = true;
        finished = !stoppedByUser && process.state() == QProcess::NotRunning;
        processError = process.error();
        startError = process.errorString();
        if (!finished && process.state() != QProcess::NotRunning)
            stopEngine(process);
        exitStatus = process.exitStatus();
        exitCode = process.exitCode();

        if (runs > 1)
            appendLine(output, QStringLiteral("--- LaTeX run %1 ---").arg(runs));
        appendLine(output,
            QString::fromUtf8(process.readAllStandardOutput()) + QLatin1Char('\n')
                + QString::fromUtf8(process.readAllStandardError()));

        const bool ranWell = finished && processError != QProcess::FailedToStart
            && exitStatus == QProcess::NormalExit && exitCode == 0;
        if (!ranWell || !rerunWhenAsked)
            break;
        stillAsks = logAsksForRerun(folder);
        if (!stillAsks || runs > kMaxReruns)
            break;
    }

    bool ok = false;
    if (stoppedByUser) {
        if (cancelled)
            *cancelled = true;
        appendLine(output, QStringLiteral("The LaTeX run was cancelled; no PDF was saved."));
    } else if (processError == QProcess::FailedToStart) {
        appendLine(output, QStringLiteral("Could not start %1: %2").arg(engine, startError));
    } else if (!finished) {
        appendLine(output,
            QStringLiteral("The LaTeX engine did not finish within %1 seconds and was stopped%2.")
                .arg(QString::number(timeoutMs / 1000.0, 'g', 3),
                    runs > 1 ? QStringLiteral(" on run %1 (it asked to run again to settle its tables or "
                                              "references)")
                                   .arg(runs)
                             : QString()));
    } else if (exitStatus != QProcess::NormalExit) {
        appendLine(output, QStringLiteral("The LaTeX engine crashed."));
    } else if (exitCode != 0) {
        appendLine(output, QStringLiteral("The LaTeX engine ended with exit code %1.").arg(exitCode));
    } else if (QFileInfo(folder + QLatin1Char('/') + kPdfName).size() <= 0) {
        appendLine(output, QStringLiteral("The LaTeX engine wrote no PDF."));
    } else if (!pdfReadsWhole(folder + QLatin1Char('/') + kPdfName)) {
        appendLine(output,
            QStringLiteral("The LaTeX engine wrote an incomplete PDF (%1 bytes, cut off before its end); "
                           "the file was not saved.")
                .arg(QFileInfo(folder + QLatin1Char('/') + kPdfName).size()));
    } else {
        QString error;
        ok = publishPdf(folder + QLatin1Char('/') + kPdfName, targetPdfPath, &error);
        if (!ok)
            appendLine(output, error);
        else if (stillAsks)
            // A source that asks on every run never settles; its PDF is kept as the last run left it.
            appendLine(output,
                QStringLiteral("The LaTeX engine still asked to run again after %1 runs; tables or "
                               "references in the PDF may be out of place.")
                    .arg(runs));
    }
    if (log)
        *log = output;
    return ok;
}

} // namespace orvanta
