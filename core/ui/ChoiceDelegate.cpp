/*
 * Edits a table cell through a combo box that exists only during the edit. The box opens on the
 * choice matching the cell's text, and a pick is written back to the model as text, so choices are
 * matched by wording, not position.
 */
#include "core/ui/ChoiceDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>

#include <algorithm>

namespace orvanta {

ChoiceDelegate::ChoiceDelegate(const QStringList &choices, const QString &editorName, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_choices(choices)
    , m_editorName(editorName)
{ }

QWidget *ChoiceDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(m_editorName);
    combo->addItems(m_choices);
    auto *self = const_cast<ChoiceDelegate *>(this);
    // activated comes from a user's pick alone, so setEditorData selecting an entry commits
    // nothing.
    connect(combo, &QComboBox::activated, self, [self, combo] { emit self->commitData(combo); });
    return combo;
}

void ChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    // Text not among the choices gives -1, raised to 0: the first choice shows, and a commit then
    // replaces the old text.
    combo->setCurrentIndex(std::max(0, int(combo->findText(index.data().toString()))));
}

void ChoiceDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QComboBox *>(editor)->currentText());
}

void ChoiceDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(
        option.rect.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u25BE"));
    painter->restore();
}

} // namespace orvanta
