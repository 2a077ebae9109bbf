#include "core/ui/CutTextTips.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

namespace orvanta {

void CutTextTips::install(QApplication &app)
{
    if (app.findChild<CutTextTips *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new CutTextTips(&app));
}

bool CutTextTips::isCut(const QComboBox *box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return false;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.currentText = text;
    option.rect = box->rect();
    const QRect field
        = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    return box->fontMetrics().horizontalAdvance(text) > field.width();
}

QString CutTextTips::tipOf(const QComboBox *box)
{
    const QString own = box->toolTip();
    if (!isCut(box) || own.contains(box->currentText()))
        return own;
    return own.isEmpty() ? box->currentText() : box->currentText() + QLatin1Char('\n') + own;
}

bool CutTextTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    // An editable picker's field is a child of its own.
    auto *box = qobject_cast<QComboBox *>(watched);
    if (!box && qobject_cast<QLineEdit *>(watched))
        box = qobject_cast<QComboBox *>(watched->parent());
    if (!box || (watched != box && !static_cast<QWidget *>(watched)->toolTip().isEmpty()))
        return false;
    const QString tip = tipOf(box);
    if (tip == box->toolTip())
        return false;
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, box);
    return true;
}

} // namespace orvanta
