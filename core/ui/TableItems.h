#pragma once

#include <QString>
#include <QTableWidgetItem>

namespace orvanta {

// A table cell of a stored value. Table items show plain text, so no stored
// value is ever read as markup.
inline QTableWidgetItem *textItem(const QString &text)
{
    return new QTableWidgetItem(text);
}

inline QTableWidgetItem *textItem(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

// A cell whose whole text shows as its tool tip when the column cuts it short.
inline QTableWidgetItem *tippedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace orvanta
