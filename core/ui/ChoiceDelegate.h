#pragma once

#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

namespace orvanta {

// A table column whose cells each hold one of a fixed list of choices. A
// table of thousands of rows with a selector widget in each took seconds to
// build; the cell holds the choice as text, shows it with a drop-down mark,
// and a real selector is made only while the user edits the cell. A choice
// goes into the cell at once.
class ChoiceDelegate : public QStyledItemDelegate
{
public:
    ChoiceDelegate(const QStringList &choices, const QString &editorName, QObject *parent);

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QStringList m_choices;
    QString m_editorName;
};

} // namespace orvanta
