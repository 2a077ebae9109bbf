#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QString>

namespace orvanta::test {

// The colour a style sheet gives a property ("color", "background"), written
// as #rrggbb; invalid when the sheet gives none. "color" never matches
// "background-color" or "border-color".
inline QColor sheetColour(const QString &sheet, const QString &property)
{
    const QRegularExpression pattern(
        QStringLiteral("(?<![-\\w])%1\\s*:\\s*(#[0-9a-fA-F]{6})").arg(QRegularExpression::escape(property)));
    const QRegularExpressionMatch match = pattern.match(sheet);
    return match.hasMatch() ? QColor(match.captured(1)) : QColor();
}

} // namespace orvanta::test
