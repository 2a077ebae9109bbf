#pragma once

#include "core/ui/AppTheme.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace orvanta::test {

// Puts the running test application in the dark or the light theme.
inline void applyTheme(bool dark)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (dark)
        AppTheme::applyDarkTheme(*app);
    else
        AppTheme::applyLightTheme(*app);
}

// How every widget under `root` looks, one line each, sorted: its class and
// name, its own style sheet, and once polished its text and ground colours
// and its font. A page brought to a theme shows the same lines as a page
// built in that theme.
inline QStringList widgetLooks(QWidget &root)
{
    QStringList looks;
    QList<QWidget *> widgets = root.findChildren<QWidget *>();
    widgets.prepend(&root);
    for (QWidget *widget : std::as_const(widgets)) {
        // Qt's own parts (a scroll bar's holder) come in an order of their own.
        if (widget->objectName().startsWith(QLatin1String("qt_")) && widget->styleSheet().isEmpty())
            continue;
        widget->ensurePolished();
        const QPalette palette = widget->palette();
        looks << QStringLiteral("%1 %2: %3 | %4 on %5 | %6")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                         widget->styleSheet(), palette.color(widget->foregroundRole()).name(),
                         palette.color(widget->backgroundRole()).name(), widget->font().key());
    }
    looks.sort();
    return looks;
}

} // namespace orvanta::test
