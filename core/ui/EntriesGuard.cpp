/*
 * Watches a dialog's events and asks before Escape or a window-system close drops changed fields.
 * The first Show, or install() on a dialog already visible, stores each field's value as text
 * through fieldValue(); changed() later reads the live fields the same way and compares.
 * eventFilter() calls keepEditing() for the question only after changed() finds a difference, and
 * swallows the event when the user stays.
 */
#include "core/ui/EntriesGuard.h"

#include "core/ui/Prompt.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace orvanta {

namespace {

// The value a field shows, or a null text for a widget that is no field.
QString fieldValue(const QObject *object)
{
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(object))
        return spin->text();
    // Both index and text count: two entries with the same text differ by index, and words typed
    // into an editable box show even while the index stays. A third entry "Cash" gives 2, a line
    // break and Cash.
    if (const auto *combo = qobject_cast<const QComboBox *>(object))
        return QString::number(combo->currentIndex()) + QLatin1Char('\n') + combo->currentText();
    if (const auto *edit = qobject_cast<const QLineEdit *>(object)) {
        // The line edit inside a spin box or drop-down is read through it.
        if (qobject_cast<const QAbstractSpinBox *>(edit->parent())
            || qobject_cast<const QComboBox *>(edit->parent()))
            return QString();
        return edit->text();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(object))
        return text->toPlainText();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(object))
        return plain->toPlainText();
    if (const auto *button = qobject_cast<const QAbstractButton *>(object))
        return button->isCheckable() ? QString::number(int(button->isChecked())) : QString();
    return QString();
}

} // namespace

EntriesGuard::EntriesGuard(QDialog *dialog)
    : QObject(dialog)
    , m_dialog(dialog)
{
    setObjectName(QStringLiteral("entriesGuard"));
}

void EntriesGuard::install(QDialog *dialog)
{
    if (!dialog || dialog->findChild<EntriesGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *guard = new EntriesGuard(dialog);
    dialog->installEventFilter(guard);
    // The Show event has already passed for a visible dialog, so its present values become the
    // baseline here.
    if (dialog->isVisible())
        guard->takeSnapshot();
}

bool EntriesGuard::hasTypedEntries(const QDialog *dialog)
{
    const auto *guard
        = dialog ? dialog->findChild<EntriesGuard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return guard && guard->changed();
}

void EntriesGuard::takeSnapshot()
{
    m_snapshotTaken = true;
    m_snapshot.clear();
    const QList<QWidget *> fields = m_dialog->findChildren<QWidget *>();
    for (QWidget *field : fields) {
        const QString value = fieldValue(field);
        if (!value.isNull())
            m_snapshot.insert(field, value);
    }
}

bool EntriesGuard::changed() const
{
    if (!m_snapshotTaken)
        return false;
    const QList<QWidget *> fields = m_dialog->findChildren<QWidget *>();
    for (QWidget *field : fields) {
        const auto stored = m_snapshot.constFind(field);
        // A field added after the form was shown counts once it holds text.
        if (stored == m_snapshot.cend()) {
            // Drop-downs and checkable buttons are left out because they yield text with nothing
            // typed: an unchecked box gives 0, an empty drop-down -1 and a line break.
            if (!fieldValue(field).isEmpty() && !qobject_cast<QComboBox *>(field)
                && !qobject_cast<QAbstractButton *>(field))
                return true;
            continue;
        }
        if (fieldValue(field) != stored.value())
            return true;
    }
    return false;
}

bool EntriesGuard::keepEditing()
{
    PromptRequest question;
    question.parent = m_dialog;
    question.title = QStringLiteral("Discard Entries?");
    question.text = QStringLiteral("This form holds entries that are not saved. Discard them?");
    question.buttons = QMessageBox::Discard | QMessageBox::Cancel;
    question.defaultButton = QMessageBox::Cancel;
    question.destructiveButton = QMessageBox::Discard;
    question.buttonTexts = {{QMessageBox::Cancel, QStringLiteral("Keep Editing")}};
    // Any answer but Discard keeps the form.
    return Prompt::ask(question) != QMessageBox::Discard;
}

bool EntriesGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dialog)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // What the form was opened with is no typed entry.
        if (!m_snapshotTaken)
            takeSnapshot();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The filter sees the key before the dialog does, and QDialog rejects itself on Escape, so
        // returning true keeps the form open.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && changed() && keepEditing())
            return true;
        break;
    }
    case QEvent::Close:
        // Only a close from the window system is spontaneous; a close() call from code passes
        // unasked. A close event starts out accepted, so it must be ignored as well as swallowed
        // for the window to stay.
        if (event->spontaneous() && changed() && keepEditing()) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta
