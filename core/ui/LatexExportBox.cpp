#include "core/ui/LatexExportBox.h"

#include "core/documents/LatexCompiler.h"

#include <QProgressDialog>

namespace orvanta {

LatexExportBox::Outcome LatexExportBox::compile(
    QWidget *parent, const QString &latexSource, const QString &targetPdfPath, QString *log)
{
    QProgressDialog box(QStringLiteral("Typesetting the PDF\u2026"), QStringLiteral("Cancel"), 0, 0, parent);
    box.setObjectName(QLatin1String(kObjectName));
    box.setWindowTitle(QStringLiteral("Please Wait"));
    // Modal: the window behind paints but takes no input while the engine works.
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.show();
    bool cancelled = false;
    const bool saved = LatexCompiler::compileToPdf(
        latexSource, targetPdfPath, log, LatexCompiler::kDefaultTimeoutMs,
        [&box] { return box.wasCanceled(); }, &cancelled);
    box.close();
    if (saved)
        return Outcome::Saved;
    return cancelled ? Outcome::Cancelled : Outcome::Failed;
}

} // namespace orvanta
