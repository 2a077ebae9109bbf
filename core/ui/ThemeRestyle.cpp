#include "core/ui/ThemeRestyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QSet>
#include <QStyle>

namespace orvanta {

namespace {

// Every widget under `widget` that is not a window of its own, a parent
// before its children, without the subtrees of `skipped`.
void collectTree(QWidget *widget, const QSet<QWidget *> &skipped, QList<QPointer<QWidget>> &into)
{
    if (skipped.contains(widget))
        return;
    into.append(widget);
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (childWidget && !childWidget->isWindow())
            collectTree(childWidget, skipped, into);
    }
}

// The first of `roots` that `window` belongs to (its parents lead there), or null.
QWidget *ownerAmong(QWidget *window, const QSet<QWidget *> &roots)
{
    for (QWidget *above = window->parentWidget(); above; above = above->parentWidget()) {
        if (roots.contains(above))
            return above;
    }
    return nullptr;
}

// Notes the widgets told of a style change while it is installed.
class StyleChangeLog : public QObject
{
public:
    explicit StyleChangeLog(QSet<const QWidget *> &into)
        : noted(into)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StyleChangeLog() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange && watched->isWidgetType())
            noted.insert(static_cast<const QWidget *>(watched));
        return false;
    }

private:
    QSet<const QWidget *> &noted;
};

} // namespace

void ThemeRestyle::afterOwnStyles(const std::function<void()> &ownStyles)
{
    const StyleChangeLog log(polishedAlready);
    ownStyles();
}

ThemeRestyle::ThemeRestyle(QWidget *root)
    : rootWidget(root)
{
    if (!root)
        return;
    QList<QWidget *> roots{root};
    const QSet<QWidget *> owner{root};
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != root && !window->isVisible() && ownerAmong(window, owner))
            roots.append(window);
    }
    collect(roots, {});
}

ThemeRestyle ThemeRestyle::allBut(const QList<QWidget *> &deferred)
{
    ThemeRestyle restyle;
    const QSet<QWidget *> skipped(deferred.begin(), deferred.end());
    QList<QWidget *> roots;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // A window on screen takes the new look at once, whoever owns it.
        if (!skipped.contains(window) && (window->isVisible() || !ownerAmong(window, skipped)))
            roots.append(window);
    }
    restyle.collect(roots, deferred);
    return restyle;
}

void ThemeRestyle::collect(const QList<QWidget *> &roots, const QList<QWidget *> &skipped)
{
    const QSet<QWidget *> skip(skipped.begin(), skipped.end());
    for (QWidget *root : roots)
        collectTree(root, skip, widgets);
}

bool ThemeRestyle::step(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&clock, budgetMs] { return clock.elapsed() >= budgetMs; };
    while (polished < widgets.size()) {
        QWidget *widget = widgets.at(polished++);
        if (!widget || polishedAlready.contains(widget))
            continue;
        if (widget->testAttribute(Qt::WA_WState_Polished))
            widget->style()->polish(widget);
        else if (!widget->styleSheet().isEmpty())
            widget->style()->unpolish(widget);
        if (spent())
            return false;
    }
    // Children before their parents: a widget told works out its sizes from
    // its children's (a scroll area the minimum size of all it holds), and
    // a child told after it would drop what was worked out and have it
    // worked out again at the next layout.
    while (told < widgets.size()) {
        QWidget *widget = widgets.at(widgets.size() - 1 - told++);
        if (widget && widget->testAttribute(Qt::WA_WState_Polished)) {
            QEvent change(QEvent::StyleChange);
            QCoreApplication::sendEvent(widget, &change);
        }
        if (told < widgets.size() && spent())
            return false;
    }
    // A hidden widget lays itself out again only once shown (Qt leaves the
    // layouts of hidden widgets for then): the page would pay for the new
    // fonts and margins when the user opens it. Laid out here, it shows as
    // quickly as before the switch.
    while (rootWidget && laidOut < widgets.size()) {
        QWidget *widget = widgets.at(laidOut++);
        if (!widget || widget->isVisible() || (widget != rootWidget && !widget->isVisibleTo(rootWidget)))
            continue;
        if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
            QResizeEvent resized(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &resized);
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
        if (QLayout *layout = widget->layout())
            layout->activate();
        if (laidOut < widgets.size() && spent())
            return false;
    }
    return true;
}

void ThemeRestyle::finish()
{
    while (!step(1000)) { }
}

} // namespace orvanta
