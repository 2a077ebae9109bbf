/*
 * Stands in for the person at the program's prompts: a responder, installed for the script's
 * lifetime, records each request and hands back the next queued answer. Print previews are first
 * painted into PDF files in the script's temporary folder. Separately, shownBox shows a real
 * message box and reads back its label.
 */
#include "support/PromptScript.h"

#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace orvanta::test {

PromptScript::PromptScript()
{
    Prompt::setResponder([this](const PromptRequest &request) {
        if (request.kind == PromptKind::PrintPreview)
            printPreviewPages(request);
        // What the request points into lives only while it is answered.
        PromptRequest kept = request;
        kept.printer = nullptr;
        kept.paint = nullptr;
        m_requests.append(kept);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        ++m_unexpected;
        PromptAnswer fallback = PromptAnswer::cancelled();
        fallback.button = request.defaultButton;
        return fallback;
    });
}

PromptScript::~PromptScript()
{
    // The responder captured this object's address, so it must not outlive it.
    Prompt::clearResponder();
}

PromptScript &PromptScript::answer(const PromptAnswer &answer)
{
    m_answers.append(answer);
    return *this;
}

void PromptScript::printPreviewPages(const PromptRequest &request)
{
    // Numbered from the files already printed: after two, the next is preview-3.pdf.
    const QString file = m_dir.filePath(QStringLiteral("preview-%1.pdf").arg(m_previewFiles.size() + 1));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // Page breaks follow paper size and margins, so the PDF takes the preview's own layout.
    if (request.printer)
        printer.setPageLayout(request.printer->pageLayout());
    if (request.paint)
        request.paint(&printer);
    m_previewFiles.append(file);
}

ShownBox shownBox(const PromptRequest &request)
{
    std::unique_ptr<QMessageBox> box(Prompt::messageBoxFor(request));
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        return {};
    const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return {};
    ShownBox shown;
    shown.format = label->textFormat();
    // Only RichText is rendered, so bold tags around a word vanish; any other format returns the
    // text as written.
    if (shown.format == Qt::RichText) {
        QTextDocument document;
        document.setHtml(label->text());
        shown.text = document.toPlainText();
    } else {
        shown.text = label->text();
    }
    return shown;
}

} // namespace orvanta::test
