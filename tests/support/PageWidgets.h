#pragma once

#include <QAction>
#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QtTest>

namespace orvanta::test {

// The page's child of type T with the given object name; warns (and returns
// null) when there is none, so a renamed widget shows in the test's output.
template <typename T> T *child(QObject &parent, const char *name)
{
    T *widget = parent.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget named %s", name);
    return widget;
}

template <typename T> T *child(QObject *parent, const char *name)
{
    return child<T>(*parent, name);
}

template <typename T> T *child(QObject *parent, const QString &name)
{
    return child<T>(*parent, name.toLatin1().constData());
}

// Clicks the named button, or triggers the entry of a "More" menu that
// stands for it; the test fails when there is neither.
inline void click(QObject &parent, const char *name)
{
    if (auto *button = parent.findChild<QPushButton *>(QString::fromLatin1(name))) {
        button->click();
        return;
    }
    QAction *action = child<QAction>(parent, name);
    QVERIFY(action);
    action->trigger();
}

inline void click(QObject *parent, const char *name)
{
    click(*parent, name);
}

// The texts of a combo box's items, in order.
// The user picks entry `index` of `combo`, as a click in its list does: the
// entry is set, then activated. An entry only set is the page's, which a
// reload does not keep over what it sets (KeptChoice).
inline void userChooses(QComboBox *combo, int index)
{
    // A picker the user can reach has been polished, which is when the
    // reload seam starts to watch it.
    combo->ensurePolished();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

inline QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The texts of one column of a table, top to bottom ("" for an empty cell).
inline QStringList columnTexts(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

} // namespace orvanta::test
