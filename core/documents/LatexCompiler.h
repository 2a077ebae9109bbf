#pragma once

#include <QString>

#include <functional>

namespace orvanta {

// Turns a complete LaTeX source into a PDF with an outside engine found on the search path:
// pdflatex when there is one, else tectonic. Without an engine the LaTeX route is simply not
// available; the painters still produce every document.
namespace LatexCompiler {

inline constexpr int kDefaultTimeoutMs = 15000;

// True when pdflatex or tectonic is on the search path; the engine's absolute path goes to
// `enginePath` only then, and only when it is given.
bool findEngine(QString *enginePath = nullptr);

// Compiles the source in a fresh temporary folder and places the PDF at the target path. The
// engine may not run shell commands and may read and write only inside its folder (the source
// can be a template the user edited). It succeeds only when the engine ends normally with exit
// code 0 within `timeoutMs` and has written a PDF that reads whole (it starts with "%PDF-" and
// ends with "%%EOF"); only then is the target replaced, so an earlier file at the target
// survives a failed or cut-off run. The log receives the engine's standard output and standard
// error and, on failure, a line saying why.
//
// pdflatex runs again in the same folder while its log asks for it ("Rerun LaTeX", "Rerun to get
// cross-references right": a longtable's column widths, references), at most twice more, and
// every run counts against the one `timeoutMs`: a rerun that runs past it fails the whole
// compile like any run out of time. A source still asking after the last run keeps that run's
// PDF, and the log says the layout may not have settled.
//
// The engine is waited for without an event loop: none of the calling thread's events run
// meanwhile, so a caller with a window runs this on a thread of its own (LatexExportBox does,
// with a modal box over the window). `cancelRequested`, when given, is asked every few
// milliseconds, from the calling thread, and a true answer stops the engine (the run fails and
// `cancelled`, when given, is set).
[[nodiscard]] bool compileToPdf(const QString &latexSource, const QString &targetPdfPath,
    QString *log = nullptr, int timeoutMs = kDefaultTimeoutMs,
    const std::function<bool()> &cancelRequested = {}, bool *cancelled = nullptr);

// Whether the file is a PDF that was written to its end: "%PDF-" at its start and "%%EOF" in
// its last kilobyte. An engine that stops early (a full disk, a killed child) leaves neither end.
[[nodiscard]] bool pdfReadsWhole(const QString &path);

// What a failed run's log says, for the user to read: the log from its first error line (one
// starting with "!", where TeX names the fault and the line it stopped at), or its last lines
// when it has none, at most `maxChars` of it, then the reason the run failed (the log's last
// line). The engine's start-up banner, which fills the head of every log, is never all that
// shows. Every place that shows a LaTeX log shows it through this.
QString failureReport(const QString &log, int maxChars = 1200);

} // namespace LatexCompiler
} // namespace orvanta
