#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QObject>
#include <QtTest>

namespace orvanta::test {

// Runs the named action of a page as a user would: a button is clicked, an
// action of a "More" menu triggered. The test fails when there is neither,
// or when it is disabled.
inline void triggerNamed(QObject &parent, const char *name)
{
    const QString objectName = QString::fromLatin1(name);
    if (auto *button = parent.findChild<QAbstractButton *>(objectName)) {
        QVERIFY2(button->isEnabled(), name);
        button->click();
        return;
    }
    auto *action = parent.findChild<QAction *>(objectName);
    QVERIFY2(action, name);
    QVERIFY2(action->isEnabled(), name);
    action->trigger();
}

inline void triggerNamed(QObject *parent, const char *name)
{
    triggerNamed(*parent, name);
}

} // namespace orvanta::test
