#pragma once

#include "core/ui/CutTextTips.h"
#include "core/ui/ElidedLabel.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTextDocument>

namespace orvanta::test {

// The width of a text as the widget's font draws it, its widest line;
// with `mnemonic`, "&&" draws as one "&" and a lone "&" not at all.
inline int textWidth(const QWidget *widget, const QString &text, bool mnemonic = false)
{
    return widget->fontMetrics().size(mnemonic ? Qt::TextShowMnemonic : 0, text).width();
}

// The column headings under `root` narrower than their text needs: cut
// without their whole text as the tip, or cut in a column started at a
// width of the program's choosing. `shown` says which headers are on
// screen, `name` names a header's table.
template <typename Shown, typename Name>
QStringList cutHeadingsUnder(const QWidget *root, const Shown &shown, const Name &name)
{
    QStringList cut;
    const QList<QHeaderView *> headers = root->findChildren<QHeaderView *>();
    for (const QHeaderView *header : headers) {
        if (!shown(header) || header->orientation() != Qt::Horizontal || !header->model())
            continue;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
                continue;
            const QString heading
                = header->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
            const QString tip
                = header->model()->headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString();
            // A column the program starts at a width of its choosing starts
            // wide enough for its heading: the header cuts a heading at both
            // ends with no "…", which reads as a fault even with a tip.
            const bool chosenWidth = header->sectionResizeMode(section) == QHeaderView::Interactive;
            if (heading.isEmpty() || (tip.contains(heading) && !chosenWidth))
                continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = section;
            option.text = heading;
            option.fontMetrics = header->fontMetrics();
            const int needed = header->style()
                                   ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                                   .width();
            if (header->sectionSize(section) + 2 < needed)
                cut << QStringLiteral("%1 heading: %2 (%3 of %4 px)")
                           .arg(name(header->parentWidget()), heading,
                               QString::number(header->sectionSize(section)), QString::number(needed));
        }
    }
    return cut;
}

// The texts on screen under `root` that are cut without their whole text
// at hand: a button narrower than its text (a button has no tip to fall
// back on: it is whole), a one-line label cut off (an ElidedLabel ends in
// "…" and shows the whole text as its tip), a wrapped label shorter than
// its lines, a picker whose value is wider than its field and whose tip
// does not hold it, a column heading narrower than it needs and without a
// tip, or in a column started at a chosen width. Each entry names the
// widget and its text.
inline QStringList cutTextsUnder(const QWidget *root)
{
    QStringList cut;
    const auto shown = [root](const QWidget *widget) {
        return widget->isVisibleTo(root->window()) && widget->isVisible() && widget->width() > 0;
    };
    const auto name = [](const QWidget *widget) {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    };

    const QList<QPushButton *> buttons = root->findChildren<QPushButton *>();
    for (const QPushButton *button : buttons) {
        if (!shown(button) || button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->menu())
            option.features |= QStyleOptionButton::HasMenu;
        const QRect contents
            = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int room = contents.width();
        if (!button->icon().isNull())
            room -= button->iconSize().width() + 4;
        if (button->menu())
            room -= button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
        // At the size it asks for, the button has the room its text needs
        // (an icon font's glyph in the text measures a little apart).
        const int needed = textWidth(button, button->text(), true);
        if (needed > room + 1 && button->width() < button->sizeHint().width())
            cut << QStringLiteral("button %1: %2 (%3 of %4 px)")
                       .arg(name(button), button->text(), QString::number(room), QString::number(needed));
    }

    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (!shown(label) || label->text().isEmpty() || qobject_cast<const ElidedLabel *>(label))
            continue;
        const QString text = label->text();
        if (label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            continue;
        if (label->toolTip().contains(text))
            continue;
        const int margins = 2 * label->margin() + qMax(0, label->indent());
        const int room = label->contentsRect().width() - margins;
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                cut << QStringLiteral("wrapped label %1: %2").arg(name(label), text);
        } else if (const int needed = textWidth(label, text, label->buddy()); needed > room + 1) {
            cut << QStringLiteral("label %1: %2 (%3 of %4 px)")
                       .arg(name(label), text, QString::number(room), QString::number(needed));
        }
    }

    const QList<QComboBox *> boxes = root->findChildren<QComboBox *>();
    for (const QComboBox *box : boxes) {
        if (!shown(box) || !CutTextTips::isCut(box))
            continue;
        if (!CutTextTips::tipOf(box).contains(box->currentText()))
            cut << QStringLiteral("picker %1: %2").arg(name(box), box->currentText());
    }

    cut << cutHeadingsUnder(root, shown, name);
    return cut;
}

} // namespace orvanta::test
