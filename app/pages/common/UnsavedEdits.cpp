/*
 * Puts the save, discard or cancel question to the user and turns the answer into go on or stop,
 * and holds the one signal object that pages and listeners share.
 */
#include "app/pages/common/UnsavedEdits.h"

#include "core/ui/Prompt.h"

namespace orvanta {

bool UnsavedEdits::resolve(QWidget *parent, UnsavedEdits &page, const QString &action)
{
    if (!page.hasUnsavedEdits())
        return true;
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Unsaved Changes");
    // Both texts go in with one arg call, so a "%2" inside the page's sentence stays as written.
    request.text = QStringLiteral("%1\n\nSave them before you %2?").arg(page.unsavedEditsText(), action);
    request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Save;
    request.destructiveButton = QMessageBox::Discard;
    switch (Prompt::ask(request)) {
    case QMessageBox::Save:
        return page.saveUnsavedEdits();
    case QMessageBox::Discard:
        page.discardUnsavedEdits();
        return true;
    // Cancel, or any other answer, leaves the edits untouched and stops the action.
    default:
        return false;
    }
}

UnsavedEditsSignal &UnsavedEditsSignal::instance()
{
    static UnsavedEditsSignal signal;
    return signal;
}

} // namespace orvanta
