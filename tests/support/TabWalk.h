#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QTabWidget>
#include <QWidget>

namespace orvanta::test {

// Shows `tab` of `tabs`, and every tab of an enclosing tab widget that
// holds it.
inline void walkShowTab(QTabWidget *tabs, int tab, QWidget *page)
{
    QList<QPair<QTabWidget *, QWidget *>> chain;
    for (QWidget *up = tabs; up && up != page; up = up->parentWidget()) {
        QWidget *holder = up->parentWidget() ? up->parentWidget()->parentWidget() : nullptr;
        if (auto *outer = qobject_cast<QTabWidget *>(holder))
            chain.prepend({outer, up});
    }
    for (const auto &[outer, inner] : std::as_const(chain))
        outer->setCurrentWidget(inner);
    tabs->setCurrentIndex(tab);
    QCoreApplication::processEvents();
}

} // namespace orvanta::test
