#pragma once

// Small pieces the staff page's files share: the cells of its registers, the
// colours they use in either theme and the looks of its buttons. Internal to
// the page.

#include "core/curriculum/CurriculumCatalog.h"
#include "core/ui/AppTheme.h"
#include "core/ui/PlainMessage.h"
#include "core/ui/Prompt.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>

namespace orvanta::staffpage {

// A register colour as written for the light theme; on the dark surfaces the
// same meaning takes a lighter tone, so the text stays readable.
inline QColor tone(const char *light)
{
    if (!AppTheme::isDarkMode())
        return QColor(QLatin1String(light));
    static const struct
    {
        const char *light;
        const char *dark;
    } pairs[] = {
        {"#2563eb", "#60a5fa"},
        {"#047857", "#34d399"},
        {"#b91c1c", "#f87171"},
        {"#15803d", "#4ade80"},
        {"#6d28d9", "#c4b5fd"},
        {"#0284c7", "#38bdf8"},
        {"#d97706", "#fbbf24"},
    };
    for (const auto &pair : pairs) {
        if (qstrcmp(pair.light, light) == 0)
            return QColor(QLatin1String(pair.dark));
    }
    return QColor(QLatin1String(light));
}

// The page's message boxes, through the prompt seam, with plain texts.
namespace Say {
inline QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text)
{
    return Prompt::information(parent, title, plainMessage(text));
}
inline QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text)
{
    return Prompt::warning(parent, title, plainMessage(text));
}
inline QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    return Prompt::critical(parent, title, plainMessage(text));
}
// A question whose default answer is `defaultButton`.
inline QMessageBox::StandardButton question(
    QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton)
{
    return Prompt::question(
        parent, title, plainMessage(text), QMessageBox::Yes | QMessageBox::No, defaultButton);
}
} // namespace Say

// The short name of a curriculum ("CBC"), looked up once per identifier
// while a register is filled.
class ShortNames
{
public:
    QString of(const QString &curriculumId, const QString &gradeLevel)
    {
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        const QString id = catalog.resolveCurriculumId(curriculumId, gradeLevel);
        auto found = m_names.constFind(id);
        if (found == m_names.constEnd())
            found = m_names.insert(id, catalog.curriculumDefinition(id).shortName);
        return *found;
    }

private:
    QHash<QString, QString> m_names;
};

// The role of a cell that holds its colour as written for the light theme,
// so that a theme switch retones the cells in hand without reading them again.
inline constexpr int kLightToneRole = Qt::UserRole + 41;

// A plain register cell; a colour of null leaves the table's own.
inline QTableWidgetItem *cell(const QString &text, const char *colour = nullptr, bool bold = false)
{
    auto *item = new QTableWidgetItem(text);
    if (colour) {
        item->setForeground(tone(colour));
        item->setData(kLightToneRole, QByteArray(colour));
    }
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

// Every coloured cell of `table` in the tone of the theme in use now.
inline void retone(QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem *item = table->item(row, column);
            const QByteArray light = item ? item->data(kLightToneRole).toByteArray() : QByteArray();
            if (!light.isEmpty())
                item->setForeground(tone(light.constData()));
        }
    }
}

// An amount: right-aligned, as every figure of a register.
inline QTableWidgetItem *amountCell(const QString &text, const char *colour = nullptr, bool bold = false)
{
    QTableWidgetItem *item = cell(text, colour, bold);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

inline QPushButton *button(const QString &text, const QString &objectName, const char *lookClass,
    const QString &style, QWidget *parent)
{
    QPushButton *b = AppTheme::lookButton(text, objectName, lookClass, parent);
    if (!style.isEmpty())
        b->setStyleSheet(style);
    return b;
}

inline const QString blueStyle = QStringLiteral(
    "background-color: #2563eb; color: white; font-weight: 700; padding: 8px 14px; border-radius: 6px;");
inline const QString tealStyle = QStringLiteral(
    "background-color: #0d9488; color: white; font-weight: 700; padding: 8px 14px; border-radius: 6px;");
inline const QString indigoStyle = QStringLiteral(
    "background-color: #4f46e5; color: white; font-weight: 700; padding: 8px 14px; border-radius: 6px;");
inline const QString lightStyle
    = QStringLiteral("background-color: #f1f5f9; color: #334155; font-weight: 700; padding: 8px 14px; "
                     "border: 1.5px solid #cbd5e1; border-radius: 6px;");
// The danger buttons keep the white text of their class: red text of their
// own would stand on the class's red background and not be seen.
inline const QString dangerStyle = QStringLiteral("font-weight: 600; padding: 8px 14px;");

} // namespace orvanta::staffpage
