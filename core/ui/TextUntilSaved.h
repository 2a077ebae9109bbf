#pragma once

#include "core/ui/Prompt.h"

#include <functional>

namespace orvanta {

// The one road of a text question whose answer is saved to the school's
// records. The question closes with its answer, so a refused save would
// lose what was typed: here the refusal is said, and the question is asked
// again holding what was typed, with the refusal above its label, until it
// is saved or cancelled. `save` returns false with the refusal in *error.
struct TextToSave
{
    QString title;
    QString label;
    QString proposed;     // what the box holds when first asked
    QString refusalTitle; // the title of the box that says a refusal
    // Cancels rather than saves an empty answer (after trimming).
    bool emptyCancels = false;
};

// True when saved; false when the question was cancelled.
[[nodiscard]] inline bool askTextUntilSaved(QWidget *parent, const TextToSave &question,
    const std::function<bool(const QString &typed, QString *error)> &save)
{
    QString typed = question.proposed;
    QString label = question.label;
    for (;;) {
        bool ok = false;
        const QString text = Prompt::getText(parent, question.title, label, QLineEdit::Normal, typed, &ok);
        if (!ok || (question.emptyCancels && text.trimmed().isEmpty()))
            return false;
        QString error;
        if (save(text, &error))
            return true;
        if (error.trimmed().isEmpty())
            error = QStringLiteral("The entry was not saved.");
        Prompt::warning(parent, question.refusalTitle, error);
        typed = text;
        label = QStringLiteral("Not saved: %1\n\n%2").arg(error, question.label);
    }
}

} // namespace orvanta
