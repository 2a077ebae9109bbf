#pragma once

#include "core/database/DatabaseManager.h"
#include "core/ui/MultiSelectComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QString>

namespace orvanta {

// The fields of a page that edits stored values in place (settings, the
// school profile, the campus name, the messaging gateways, an attendance
// terminal's address), reloaded while the user types in them: a phone's
// posting, a punch or another page's write reloads the shown page.
//
// What a field showed after its last load is what the page read of it. A
// reload of the same record leaves a field the user changed since with the
// user's text, and what the page read of it stays as it was, so the save
// compares the typed value against what the user saw and refuses, naming
// the field, when another desk stored something else meanwhile; a refusal
// learns what stands (learn), so the next save writes the typed value
// knowingly. A field the user left alone shows what stands now.
class KeptEdits
{
public:
    // A load fills every field through shown() between begin and end.
    // `sameRecord`: the page stays on what it showed (the window's reload);
    // false drops every edit (another school, a first load).
    void beginLoad(bool sameRecord, const QList<QWidget *> &fields);
    void endLoad();

    // What `field` shows after the load: `stored`, or the user's text when
    // the user changed the field since it was last loaded.
    [[nodiscard]] QString shown(const QWidget *field, const QString &stored);

    // What the page read of `field`: the stored value the user last saw.
    [[nodiscard]] QString read(const QWidget *field, const QString &fallback) const;
    // The save was refused: `stored` stands now and becomes what was read.
    void learn(const QWidget *field, const QString &stored);
    // The save stored what `fields` hold: they are no longer edits, and the
    // next load shows what stands.
    void saved(const QList<QWidget *> &fields);
    // True when the user changed `field` since it was last loaded.
    [[nodiscard]] bool edited(const QWidget *field) const;

    // The value a field holds, as its page stores it: a line's text, a
    // box's "1"/"0", a combo's data, a multi-select's ids joined by commas.
    [[nodiscard]] static QString valueOf(const QWidget *field);

private:
    QHash<const QWidget *, QString> m_read;
    // During a keeping load: the values the fields held when it began.
    QHash<const QWidget *, QString> m_before;
    bool m_keeping = false;
    // The school file open at the last load (DatabaseManager::openGeneration).
    quint64 m_school = 0;
};

inline void KeptEdits::beginLoad(bool sameRecord, const QList<QWidget *> &fields)
{
    // Another school file opened under the page since its last load (a
    // restore, the sandbox entered or left): what was typed and read
    // belongs to the school it was typed in, and a save must never write it
    // into this one.
    const quint64 school = DatabaseManager::instance().openGeneration();
    if (school != m_school) {
        m_school = school;
        m_read.clear();
        sameRecord = false;
    }
    m_keeping = sameRecord;
    m_before.clear();
    if (!sameRecord)
        return;
    for (const QWidget *field : fields)
        m_before.insert(field, valueOf(field));
}

inline void KeptEdits::endLoad()
{
    m_keeping = false;
    m_before.clear();
}

inline QString KeptEdits::shown(const QWidget *field, const QString &stored)
{
    if (m_keeping) {
        const auto read = m_read.constFind(field);
        const auto before = m_before.constFind(field);
        // Changed by the user since the last load: the text stays, whatever
        // stands now, and so does what was read of it. A value stored
        // meanwhile is named by the save, never put over the typing.
        if (read != m_read.constEnd() && before != m_before.constEnd() && *before != *read)
            return *before;
    }
    m_read.insert(field, stored);
    return stored;
}

inline QString KeptEdits::read(const QWidget *field, const QString &fallback) const
{
    return m_read.value(field, fallback);
}

inline void KeptEdits::learn(const QWidget *field, const QString &stored)
{
    if (field)
        m_read.insert(field, stored);
}

inline void KeptEdits::saved(const QList<QWidget *> &fields)
{
    for (const QWidget *field : fields)
        m_read.insert(field, valueOf(field));
}

inline bool KeptEdits::edited(const QWidget *field) const
{
    const auto read = m_read.constFind(field);
    return read != m_read.constEnd() && *read != valueOf(field);
}

inline QString KeptEdits::valueOf(const QWidget *field)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(field))
        return text->toPlainText();
    if (const auto *box = qobject_cast<const QCheckBox *>(field))
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto *multi = qobject_cast<const MultiSelectComboBox *>(field))
        return multi->selectedItems().join(QLatin1Char(','));
    if (const auto *combo = qobject_cast<const QComboBox *>(field))
        return combo->currentData().toString();
    return QString();
}

} // namespace orvanta
