#include "core/ui/ThemeRestyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QResizeEvent>
#include <QSet>
#include <QStyle>
#include <QTimer>

namespace orvanta {

namespace {

// A hidden subtree of fewer widgets costs less than keeping it apart.
constexpr qsizetype kLeastHiddenPart = 8;

// Whether `widget` was hidden by a call (a tab not current, a panel shown
// on demand), not merely not shown yet with a parent not shown.
bool hiddenByItself(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_WState_Hidden)
        && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

qsizetype subtreeSize(const QWidget *widget)
{
    qsizetype size = 1;
    for (const QObject *child : widget->children()) {
        const auto *childWidget = qobject_cast<const QWidget *>(child);
        if (childWidget && !childWidget->isWindow())
            size += subtreeSize(childWidget);
    }
    return size;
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

// One run of widgets restyled together: the shown part of a restyle, or
// one hidden subtree (or hidden window) under it, `top` its first widget.
struct ThemeRestyle::Part
{
    Part(QWidget *first, bool hidden, std::shared_ptr<QSet<const QWidget *>> polished);
    ~Part();
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

    bool done() const { return told >= widgets.size() && (!laysOut || laidOut >= widgets.size()); }
    // The next slice; `layOut` false when the part is being shown (Qt lays
    // it out then).
    bool step(int budgetMs, bool layOut = true);
    void finish(bool layOut = true)
    {
        while (!step(1000, layOut)) { }
    }
    // Another part of the same widgets, made later, does it all again.
    void drop();

    QPointer<QWidget> top;
    const bool hidden;
    bool laysOut = false;
    QList<QPointer<QWidget>> widgets;
    std::shared_ptr<QSet<const QWidget *>> polishedAlready;
    qsizetype polished = 0;
    qsizetype told = 0;
    qsizetype laidOut = 0;
    bool running = false;
};

namespace {

// The hidden parts not done yet: each is brought to the new look as soon
// as it or a widget of it is shown (an application event filter sees the
// first show event under it, before anything of it paints), and those a
// finish() left are stepped in turns of the event loop of their own.
class WaitingParts : public QObject
{
public:
    static WaitingParts &instance()
    {
        static auto *parts = new WaitingParts;
        return *parts;
    }

    void watch(ThemeRestyle::Part *part)
    {
        // What an older switch left of the same widgets is done again by
        // this one, in the theme now in use.
        const QList<ThemeRestyle::Part *> older = byTop.values(part->top.data());
        for (ThemeRestyle::Part *before : older)
            before->drop();
        byTop.insert(part->top.data(), part);
        // A page closed with its tab waiting: nothing is left to restyle.
        connect(part->top.data(), &QObject::destroyed, this, &WaitingParts::topGone, Qt::UniqueConnection);
        follow();
    }

    void forget(ThemeRestyle::Part *part)
    {
        for (auto it = byTop.begin(); it != byTop.end();) {
            if (it.value() == part)
                it = byTop.erase(it);
            else
                ++it;
        }
        // Let go of after the lists are whole again: the last hold on a
        // part forgets it once more as it goes.
        QList<std::shared_ptr<ThemeRestyle::Part>> gone;
        for (auto it = queued.begin(); it != queued.end();) {
            if (it->get() == part) {
                gone.append(std::move(*it));
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
        follow();
    }

    void leave(std::shared_ptr<ThemeRestyle::Part> part)
    {
        if (part->done())
            return;
        queued.append(std::move(part));
        follow();
        if (!turn) {
            turn = new QTimer(this);
            turn->setSingleShot(true);
            turn->setInterval(0);
            connect(turn, &QTimer::timeout, this, [this] { stepQueued(); });
        }
        // Each step in a turn of its own, armed when the one before ended:
        // a timer that came due during it runs first.
        if (!turn->isActive())
            turn->start();
    }

    bool empty() const { return byTop.isEmpty() && queued.isEmpty(); }

    void finishAll()
    {
        while (!queued.isEmpty()) {
            const std::shared_ptr<ThemeRestyle::Part> part = queued.takeFirst();
            part->finish();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        for (auto *above = static_cast<QWidget *>(watched); above; above = above->parentWidget()) {
            if (byTop.contains(above)) {
                // Kept alive while it runs: its widgets may be shown or deleted meanwhile.
                const QList<ThemeRestyle::Part *> shown = byTop.values(above);
                for (ThemeRestyle::Part *part : shown) {
                    // One finished before may have let another go.
                    if (!byTop.contains(above, part) || part->running || part->top != above)
                        continue;
                    std::shared_ptr<ThemeRestyle::Part> held = heldOf(part);
                    part->finish(false);
                }
            }
            if (above->isWindow())
                break;
        }
        return false;
    }

private:
    WaitingParts() = default;

    void topGone(QObject *top)
    {
        const QList<ThemeRestyle::Part *> gone = byTop.values(top);
        for (ThemeRestyle::Part *part : gone)
            part->drop();
    }

    // The queue's own hold on `part`, if it has one, for the time it runs.
    std::shared_ptr<ThemeRestyle::Part> heldOf(ThemeRestyle::Part *part) const
    {
        for (const std::shared_ptr<ThemeRestyle::Part> &held : queued) {
            if (held.get() == part)
                return held;
        }
        return {};
    }

    void follow()
    {
        if (!QCoreApplication::instance())
            return;
        const bool wanted = !empty();
        if (wanted == filtering)
            return;
        filtering = wanted;
        if (wanted)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    void stepQueued()
    {
        QElapsedTimer clock;
        clock.start();
        while (!queued.isEmpty()) {
            const std::shared_ptr<ThemeRestyle::Part> part = queued.first();
            const qint64 left = ThemeRestyle::kWaitingStepMs - clock.elapsed();
            if (left <= 0)
                break;
            if (part->step(int(left)) || part->done())
                queued.removeOne(part);
            else
                break;
        }
        if (!queued.isEmpty())
            turn->start();
    }

    QMultiHash<const QObject *, ThemeRestyle::Part *> byTop;
    QList<std::shared_ptr<ThemeRestyle::Part>> queued;
    QTimer *turn = nullptr;
    bool filtering = false;
};

// Every widget under `widget` that is not a window of its own, a parent
// before its children, without the subtrees of `skipped`; each hidden
// subtree of some size under it goes to `hiddenTops` instead, when given.
void collectTree(QWidget *widget, const QSet<QWidget *> &skipped, QList<QPointer<QWidget>> &into,
    QList<QWidget *> *hiddenTops)
{
    if (skipped.contains(widget))
        return;
    into.append(widget);
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (!childWidget || childWidget->isWindow())
            continue;
        if (hiddenTops && !skipped.contains(childWidget) && hiddenByItself(childWidget)
            && subtreeSize(childWidget) >= kLeastHiddenPart)
            hiddenTops->append(childWidget);
        else
            collectTree(childWidget, skipped, into, hiddenTops);
    }
}

} // namespace

ThemeRestyle::Part::Part(QWidget *first, bool isHidden, std::shared_ptr<QSet<const QWidget *>> polished)
    : top(first)
    , hidden(isHidden)
    , polishedAlready(std::move(polished))
{ }

ThemeRestyle::Part::~Part()
{
    if (hidden)
        WaitingParts::instance().forget(this);
}

void ThemeRestyle::Part::drop()
{
    polished = told = laidOut = widgets.size();
    WaitingParts::instance().forget(this);
}

bool ThemeRestyle::Part::step(int budgetMs, bool layOut)
{
    if (done())
        return true;
    running = true;
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&clock, budgetMs] { return clock.elapsed() >= budgetMs; };
    const auto paused = [this] {
        running = false;
        return false;
    };
    while (polished < widgets.size()) {
        QWidget *widget = widgets.at(polished++);
        if (!widget || polishedAlready->contains(widget))
            continue;
        if (widget->testAttribute(Qt::WA_WState_Polished))
            widget->style()->polish(widget);
        else if (!widget->styleSheet().isEmpty())
            widget->style()->unpolish(widget);
        if (spent())
            return paused();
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
            return paused();
    }
    // A hidden widget lays itself out again only once shown (Qt leaves the
    // layouts of hidden widgets for then): the page would pay for the new
    // fonts and margins when the user opens it. Laid out here, it shows as
    // quickly as before the switch.
    const bool wasLaidOut = laidOut >= widgets.size();
    while (laysOut && laidOut < widgets.size()) {
        QWidget *widget = widgets.at(laidOut++);
        if (!layOut || !widget || !top || widget->isVisible() || (widget != top && !widget->isVisibleTo(top)))
            continue;
        if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
            QResizeEvent resized(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &resized);
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
        if (QLayout *layout = widget->layout())
            layout->activate();
        if (laidOut < widgets.size() && spent())
            return paused();
    }
    running = false;
    if (hidden) {
        // What holds the part (a tab widget's pages) sized itself by the
        // part's old look: it asks again.
        if (!wasLaidOut && top && !top->isWindow() && top->parentWidget() && top->parentWidget()->layout())
            top->parentWidget()->layout()->invalidate();
        WaitingParts::instance().forget(this);
    }
    return true;
}

ThemeRestyle::ThemeRestyle()
    : polishedAlready(std::make_shared<QSet<const QWidget *>>())
{ }

void ThemeRestyle::afterOwnStyles(const std::function<void()> &ownStyles)
{
    const StyleChangeLog log(*polishedAlready);
    ownStyles();
}

ThemeRestyle::ThemeRestyle(QWidget *root)
    : ThemeRestyle()
{
    rootWidget = root;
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
    shown = std::make_shared<Part>(rootWidget, false, polishedAlready);
    shown->laysOut = rootWidget != nullptr;
    QList<QWidget *> hiddenTops;
    // A hidden window (a picker's list) is restyled with the rest: what
    // shows it works out its size from its look before showing it.
    for (QWidget *root : roots)
        collectTree(root, skip, shown->widgets, &hiddenTops);
    for (qsizetype i = 0; i < hiddenTops.size(); ++i) {
        QWidget *top = hiddenTops.at(i);
        auto part = std::make_shared<Part>(top, true, polishedAlready);
        // Left to lay itself out when shown, as a hidden tab was before:
        // laid out now, each of its lists would fit its columns to a width
        // nobody sees (a tenth of a second of a large school's list).
        part->laysOut = false;
        // A hidden subtree inside it stays with it: shown, the part is
        // restyled whole.
        collectTree(top, skip, part->widgets, nullptr);
        WaitingParts::instance().watch(part.get());
        hiddenParts.append(std::move(part));
    }
}

bool ThemeRestyle::step(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    if (shown && !shown->step(budgetMs))
        return false;
    for (const std::shared_ptr<Part> &part : std::as_const(hiddenParts)) {
        const qint64 left = budgetMs - clock.elapsed();
        // At least one widget a step.
        if (!part->step(int(std::max<qint64>(0, left))))
            return false;
    }
    return true;
}

void ThemeRestyle::finish()
{
    if (shown)
        shown->finish();
    for (std::shared_ptr<Part> &part : hiddenParts)
        WaitingParts::instance().leave(std::move(part));
    hiddenParts.clear();
}

bool ThemeRestyle::isDone() const
{
    if (shown && !shown->done())
        return false;
    return std::all_of(hiddenParts.begin(), hiddenParts.end(),
        [](const std::shared_ptr<Part> &part) { return part->done(); });
}

bool ThemeRestyle::nothingWaiting()
{
    return WaitingParts::instance().empty();
}

void ThemeRestyle::finishWaiting()
{
    WaitingParts::instance().finishAll();
}

} // namespace orvanta
