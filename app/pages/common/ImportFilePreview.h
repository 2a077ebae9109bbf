#pragma once

#include <QString>

namespace orvanta {

// What an import dialog shows of a file it reads. The import reads the
// whole text it was handed; the box shows only its first lines, each cut to
// a length a text box lays out at once, so that a file of one long line (a
// megabyte without a line break) never holds the window while it is laid
// out. The note says what was left out of the box, never of the import.
struct ImportFilePreview
{
    QString text;
    QString note; // empty when the box shows the whole text
};

constexpr int kPreviewLines = 200;
constexpr int kPreviewLineLength = 64 * 1024;
// The whole box, so that two hundred long lines do not add up to the freeze
// the cut of one avoids.
constexpr int kPreviewLength = 256 * 1024;

[[nodiscard]] ImportFilePreview importFilePreview(const QString &text, int maxLines = kPreviewLines,
    int maxLineLength = kPreviewLineLength, int maxLength = kPreviewLength);

} // namespace orvanta
