#pragma once

#include <QString>
#include <QTextDocument>

namespace orvanta {

// Stored text never turns into markup: a message with stored text in it (a
// name, a room, the store's error) that Qt would take for rich text is
// escaped, with its line breaks kept.
inline QString plainMessage(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace orvanta
