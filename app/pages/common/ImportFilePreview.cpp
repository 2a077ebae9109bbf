/*
 * Copies a text line by line into a preview until a line count or a total length is reached,
 * counting what it cuts or leaves out. Those counts then become the note: cut lines first, lines
 * left out next, a closing sentence last. With nothing cut or left out, the note stays empty.
 */
#include "app/pages/common/ImportFilePreview.h"

#include "core/curriculum/DisplayFormat.h"

#include <QStringList>

namespace orvanta {

ImportFilePreview importFilePreview(const QString &text, int maxLines, int maxLineLength, int maxLength)
{
    ImportFilePreview preview;
    QStringList notes;
    qsizetype at = 0;
    int line = 0;
    int shortened = 0;
    int firstShortened = 0;
    qsizetype longest = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        ++line;
        const qsizetype length = end - at;
        // Tested before copying, so the total limit never splits a line. With the defaults, three
        // cut lines make 3 × 65,539 = 196,617 characters, and a fourth of 65,536 would pass
        // 262,144.
        if (line > maxLines || preview.text.size() + qMin<qsizetype>(length, maxLineLength) > maxLength) {
            // The rest is counted, not copied.
            const qsizetype lines = QStringView(text).mid(at).count(QLatin1Char('\n')) + 1
                - (text.endsWith(QLatin1Char('\n')) ? 1 : 0);
            notes << QStringLiteral("The box shows the first %1 of %2 lines.")
                         .arg(displayNumber(line - 1), displayNumber(line - 1 + lines));
            break;
        }
        if (length > maxLineLength) {
            preview.text += QStringView(text).mid(at, maxLineLength);
            preview.text += QStringLiteral(" \u2026");
            if (shortened++ == 0)
                firstShortened = line;
            longest = qMax(longest, length);
        } else {
            preview.text += QStringView(text).mid(at, length);
        }
        preview.text += QLatin1Char('\n');
        // When no line break was found, `end` is the text's size, so this passes it and ends the
        // loop.
        at = end + 1;
    }
    if (shortened == 1) {
        notes.prepend(
            QStringLiteral("Line %1 is %2 characters long; the box shows its first %3.")
                .arg(displayNumber(firstShortened), displayNumber(longest), displayNumber(maxLineLength)));
    } else if (shortened > 1) {
        notes.prepend(
            QStringLiteral("%1 lines are over %2 characters long (the longest %3); the box shows the "
                           "start of each.")
                .arg(displayNumber(shortened), displayNumber(maxLineLength), displayNumber(longest)));
    }
    if (!notes.isEmpty()) {
        notes << QStringLiteral("The whole file is read.");
        preview.note = notes.join(QLatin1Char(' '));
    }
    return preview;
}

} // namespace orvanta
