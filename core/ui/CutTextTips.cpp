#include "core/ui/CutTextTips.h"

#include "core/ui/PlainToolTips.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolTip>

#include <algorithm>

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

namespace {

// The window system's title bar: its icon, its buttons and margins beside
// the title, which it draws in a bold face of about the program's size.
constexpr int kTitleBarChrome = 160;

// Gives a dialog or box the width of its whole title. A message box sizes
// itself as it is shown, from its layout: a row of no height as wide as the
// title, laid over its buttons' row, makes it that wide; any other dialog
// is widened to it as it is shown.
void makeTitleRoom(QWidget *window, bool showing)
{
    const int room = std::min(CutTextTips::titleRoom(window), window->maximumWidth());
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (!grid)
            return;
        auto *keeper = box->findChild<QWidget *>(QStringLiteral("wholeTitleRoom"), Qt::FindDirectChildrenOnly);
        if (!keeper) {
            keeper = new QWidget(box);
            keeper->setObjectName(QStringLiteral("wholeTitleRoom"));
            keeper->setAttribute(Qt::WA_TransparentForMouseEvents);
            keeper->setFixedHeight(0);
            int row = grid->rowCount() - 1;
            int column = 0, rowSpan = 1, columnSpan = 1;
            if (QWidget *buttons = box->findChild<QWidget *>(QStringLiteral("qt_msgbox_buttonbox"));
                buttons && grid->indexOf(buttons) >= 0)
                grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
            grid->addWidget(keeper, row, 0, 1, grid->columnCount());
        }
        const QMargins margins = grid->contentsMargins();
        keeper->setMinimumWidth(std::max(0, room - margins.left() - margins.right()));
        return;
    }
    // Widened, its least width left as it is: a least width set on a
    // shown window goes to the window system as a hint of its own.
    if (window->width() < room) {
        // Being shown and not placed by its caller: only widened. The
        // dialog centres itself over its owner as it is shown, at the width
        // it has then; a position given it here would read as the caller's
        // own and leave it where a window not yet placed stands (the
        // screen's corner).
        if (showing && !window->testAttribute(Qt::WA_Moved)) {
            window->resize(room, window->height());
            return;
        }
        // Widened about its middle, as it was placed, within its screen.
        const int grown = room - window->width();
        QRect placed(window->pos(), QSize(room, window->height()));
        placed.translate(-grown / 2, 0);
        if (const QScreen *screen = window->screen()) {
            const QRect available = screen->availableGeometry();
            if (placed.right() > available.right())
                placed.moveRight(available.right());
            if (placed.left() < available.left())
                placed.moveLeft(available.left());
        }
        window->setGeometry(QRect(placed.topLeft(), placed.size()));
    }
}

QString wholeTitle(const QWidget *window)
{
    QString title = window->windowTitle();
    title.remove(QStringLiteral("[*]"));
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program))
        title += QStringLiteral(" \u2014 ") + program;
    return title;
}

} // namespace

bool CutTextTips::isCut(const QTabBar *bar, int index)
{
    const QString text = bar->tabText(index);
    if (text.isEmpty() || !bar->isTabVisible(index))
        return false;
    QStyleOptionTab option;
    option.initFrom(bar);
    option.shape = bar->shape();
    option.text = text;
    option.icon = bar->tabIcon(index);
    option.iconSize = bar->iconSize();
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, bar);
    const int words = bar->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    const int icon = option.icon.isNull() ? 0 : bar->iconSize().width() + 4;
    const int needed = bar->style()
                           ->sizeFromContents(QStyle::CT_TabBarTab, &option,
                               QSize(words + space + icon, bar->fontMetrics().height()), bar)
                           .width();
    return bar->tabRect(index).width() + 1 < needed;
}

QString CutTextTips::tipOf(const QTabBar *bar, int index)
{
    const QString own = bar->tabToolTip(index);
    QString words = bar->tabText(index);
    words.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    words.remove(QLatin1Char('&'));
    words.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    if (!isCut(bar, index) || own.contains(words))
        return own;
    return own.isEmpty() ? words : words + QLatin1Char('\n') + own;
}

int CutTextTips::titleRoom(const QWidget *window)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(wholeTitle(window)) + kTitleBarChrome;
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? std::min(wanted, screen->availableGeometry().width()) : wanted;
}

bool CutTextTips::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
        auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow() && qobject_cast<QDialog *>(window)
            && (event->type() == QEvent::Show || window->isVisible()))
            makeTitleRoom(window, event->type() == QEvent::Show);
        return false;
    }
    if (event->type() != QEvent::ToolTip)
        return false;
    if (auto *bar = qobject_cast<QTabBar *>(watched)) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        const int index = bar->tabAt(at);
        if (index < 0)
            return false;
        const QString tip = tipOf(bar, index);
        if (tip == bar->tabToolTip(index))
            return false;
        showToolTipAsWritten(static_cast<QHelpEvent *>(event), tip, bar, bar->tabRect(index));
        return true;
    }
    // An editable picker's field is a child of its own.
    auto *box = qobject_cast<QComboBox *>(watched);
    if (!box && qobject_cast<QLineEdit *>(watched))
        box = qobject_cast<QComboBox *>(watched->parent());
    if (!box || (watched != box && !static_cast<QWidget *>(watched)->toolTip().isEmpty()))
        return false;
    const QString tip = tipOf(box);
    if (tip == box->toolTip())
        return false;
    showToolTipAsWritten(static_cast<QHelpEvent *>(event), tip, box, QRect());
    return true;
}

} // namespace orvanta
