#pragma once

#include <QObject>
#include <QString>

class QTextEdit;

namespace orvanta {

// The text box of an import dialog, where rows are pasted or a chosen file
// is shown. A chosen file is read straight into the import: the box shows
// it cut to what lays out at once (a line over 64 KB shortened, the lines
// after the first few thousand left out, each cut said in a note), and
// stays read-only while it shows a cut file, so what is imported is the
// file as it was read, never the shortened view. Laying out one line of a
// megabyte took a box minutes; the import itself reads it in seconds.
class ImportTextBox : public QObject
{
    Q_OBJECT

public:
    // A line longer than this is shown shortened.
    static constexpr int kLongestShownLine = 64 * 1024;
    // What a shortened line keeps.
    static constexpr int kShortenedLine = 200;
    // The lines shown of a longer file, and the characters shown at most.
    static constexpr int kShownLines = 2000;
    static constexpr int kShownCharacters = 512 * 1024;

    // What a box shows of a text, and the note that says what was cut
    // (empty when it is shown whole).
    struct Preview
    {
        QString shown;
        QString note;
    };
    [[nodiscard]] static Preview previewOf(const QString &text);

    // Attaches to the box (owned by it).
    explicit ImportTextBox(QTextEdit *box);

    // Shows a chosen file's text and keeps it whole for the import; returns
    // the note on what was cut, empty when the box shows it whole.
    QString showFile(const QString &text);
    // The text to import: the chosen file as read, or the box's own text
    // when no cut file is shown.
    [[nodiscard]] QString text() const;

    // The helper attached to a box, or nullptr.
    [[nodiscard]] static ImportTextBox *of(const QTextEdit *box);

private:
    QTextEdit *m_box = nullptr;
    QString m_file; // the chosen file's text while its cut view is shown
    bool m_cut = false;
};

} // namespace orvanta
