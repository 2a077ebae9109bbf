/*
 * Asks the user what to do about a damaged workstation key file and carries out the answer. With
 * an undamaged file it returns true without a prompt. Otherwise it asks, tests the file again and
 * only then sets it aside, and each way out after a Yes ends in a message. False means the user
 * did not choose a new key or the file could not be set aside.
 */
#include "core/ui/WorkstationKeyOffer.h"

#include "core/security/SecurityUtils.h"
#include "core/ui/Prompt.h"

#include <QDir>

namespace orvanta {

bool offerNewWorkstationKey(QWidget *parent)
{
    if (!SecurityUtils::workstationKeyFileDamaged())
        return true;
    // Called for the reason it writes, which opens the question below; the key itself is not
    // needed here.
    QString reason;
    (void)SecurityUtils::workstationKey(&reason);
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = parent;
    request.title = QStringLiteral("Workstation Key Damaged");
    request.text = reason
        + QStringLiteral(
            "\n\nWithout it, no password or key can be saved on this computer, and the Staff "
            "Access Code changes at every start. Set the file aside (it is kept) and make a new "
            "key? Every stored credential (gateway passwords, AI keys) must then be typed again.");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Make a New Key")},
        {QMessageBox::No, QStringLiteral("Keep the File")}};
    // Tested against Yes rather than No, so that any other answer leaves the file where it is.
    if (Prompt::ask(request) != QMessageBox::Yes)
        return false;
    // The answer acts on what the question showed: a good key put back at
    // the path while it was open is read, never set aside.
    if (!SecurityUtils::workstationKeyFileDamaged()) {
        Prompt::information(parent, QStringLiteral("Workstation Key"),
            QStringLiteral("The workstation key file reads correctly again (it was put back while this "
                           "question was open). Nothing was set aside."));
        return true;
    }
    QString keptAs;
    QString error;
    // The result decides which text the user sees: the path in keptAs or the message in error.
    if (!SecurityUtils::setAsideWorkstationKeyFile(&keptAs, &error)) {
        Prompt::warning(parent, QStringLiteral("Workstation Key"), error);
        return false;
    }
    Prompt::information(parent, QStringLiteral("Workstation Key"),
        QStringLiteral("A new workstation key was made. The damaged key file is kept as %1. Type the stored "
                       "credentials (gateway passwords, AI keys) again.")
            .arg(QDir::toNativeSeparators(keptAs)));
    return true;
}

} // namespace orvanta
