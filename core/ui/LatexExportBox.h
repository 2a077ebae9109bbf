#pragma once

#include <QString>

class QWidget;

namespace orvanta::LatexExportBox {

enum class Outcome { Saved, Failed, Cancelled };

// The object name of the box, for tests.
inline constexpr const char *kObjectName = "latexExportBox";

// Runs the LaTeX engine (LatexCompiler::compileToPdf) with a modal busy box over `parent` that
// has a Cancel button: the window goes on painting while the engine works, takes no input but
// the box's, and Cancel stops the engine at once. The target is replaced only on Saved; the log
// receives the engine's output on every outcome.
[[nodiscard]] Outcome compile(
    QWidget *parent, const QString &latexSource, const QString &targetPdfPath, QString *log);

} // namespace orvanta::LatexExportBox
