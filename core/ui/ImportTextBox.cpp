/*
 * Builds a bounded preview of a file's text, puts it in the text edit and later hands the import
 * the right string. showFile() takes a non-empty note from previewOf() as the sign of a cut, and
 * that flag decides whether the box is read-only and which text text() returns. A later uncut file
 * drops the stored text and makes the box editable again.
 */
#include "core/ui/ImportTextBox.h"

#include <QTextEdit>

namespace orvanta {

ImportTextBox::Preview ImportTextBox::previewOf(const QString &text)
{
    Preview preview;
    QStringList cuts;
    qsizetype start = 0;
    int line = 0;
    int shortened = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        ++line;
        if (line > kShownLines || preview.shown.size() > kShownCharacters) {
            // A final newline starts no further line: "a\nb" and "a\nb\n" both count 2.
            const qsizetype lines
                = text.count(QLatin1Char('\n')) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
            cuts.append(QStringLiteral("only the first %1 of its %2 lines are shown")
                            .arg(QString::number(line - 1), QString::number(lines)));
            break;
        }
        const qsizetype length = end - start;
        if (length > kLongestShownLine) {
            ++shortened;
            preview.shown += QStringView(text).mid(start, kShortenedLine);
            preview.shown += QStringLiteral(" \u2026 [line %1: %2 characters, shortened here]")
                                 .arg(QString::number(line), QString::number(length));
        } else {
            preview.shown += QStringView(text).mid(start, length);
        }
        if (!last)
            preview.shown += QLatin1Char('\n');
        start = end + 1;
    }
    if (shortened > 0)
        cuts.prepend(QStringLiteral("%1 line(s) longer than %2 characters are shown shortened")
                         .arg(shortened)
                         .arg(QString::number(kLongestShownLine)));
    if (!cuts.isEmpty())
        preview.note = QStringLiteral("The file is imported whole as it was read; %1.")
                           .arg(cuts.join(QStringLiteral(", and ")));
    return preview;
}

ImportTextBox::ImportTextBox(QTextEdit *box)
    : QObject(box)
    , m_box(box)
{
    // of() looks the helper up by this name, so the two strings must match.
    setObjectName(QStringLiteral("importTextBox"));
}

QString ImportTextBox::showFile(const QString &text)
{
    const Preview preview = previewOf(text);
    // Set before the box is filled: setPlainText() emits textChanged, and a slot calling text()
    // then already gets the new file.
    m_cut = !preview.note.isEmpty();
    m_file = m_cut ? text : QString();
    m_box->setReadOnly(m_cut);
    m_box->setPlainText(m_cut ? preview.shown : text);
    return preview.note;
}

QString ImportTextBox::text() const
{
    return m_cut ? m_file : m_box->toPlainText();
}

ImportTextBox *ImportTextBox::of(const QTextEdit *box)
{
    return box ? box->findChild<ImportTextBox *>(QStringLiteral("importTextBox"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

} // namespace orvanta
