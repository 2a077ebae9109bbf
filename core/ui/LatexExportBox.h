#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvanta::LatexExportBox {

enum class Outcome { Saved, Failed, Cancelled };

// The object name of the box, for tests.
inline constexpr const char *kObjectName = "latexExportBox";

// Runs the LaTeX engine (LatexCompiler::compileToPdf) on a thread of its own with a modal busy
// box over `parent` that has a Cancel button: the window goes on painting while the engine
// works, takes no input but the box's, and Cancel stops the engine at once. Nothing waits in
// this call: `done` runs later on the window's thread with the outcome and the log (the
// engine's output on every outcome), and not at all when `parent` is gone by then. The target
// is replaced only on Saved.
void start(QWidget *parent, const QString &latexSource, const QString &targetPdfPath,
    std::function<void(Outcome outcome, const QString &log)> done);

} // namespace orvanta::LatexExportBox
