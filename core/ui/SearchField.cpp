/*
 * Wires search fields through signal connections; the timer and shortcut are children of the
 * widgets passed in, which delete them.
 */
#include "core/ui/SearchField.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

namespace orvanta {

void debounceSearch(QLineEdit *field, std::function<void()> apply)
{
    auto *timer = new QTimer(field);
    timer->setSingleShot(true);
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, field, apply);
    // Each change restarts the running timer: edits at 0, 100 and 200 ms apply once, at 450.
    QObject::connect(field, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
    QObject::connect(field, &QLineEdit::returnPressed, field, [timer, apply] {
        // Otherwise a pending timeout would apply the same text again.
        timer->stop();
        apply();
    });
}

void bindFindShortcut(QWidget *page, QLineEdit *field)
{
    auto *shortcut = new QShortcut(QKeySequence::Find, page);
    // Limits the key to focus within this page, so other pages can bind it too.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, field, [field] {
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    });
}

} // namespace orvanta
