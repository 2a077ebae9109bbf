#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvanta {

// Widgets brought to the look of the theme in use after the application's
// style sheet changed: each polished again once, then, once all of them
// have their new look, each told of the change (so that a size worked out
// on the change already sees its children's new fonts and margins), and
// for a hidden subtree laid out again. Qt's
// own repolish of a new application sheet polishes each widget once for
// every widget above it, which took seconds in a window with every page
// built; and it does all of them at once, where these may go in slices
// that each hold the event loop no longer than a budget.
//
// The widgets are those under the roots (each a parent before its
// children) and the hidden windows of their own that belong to them, such
// as the list of a picker; a window on screen takes the new look with the
// rest at once, whoever owns it. A widget never polished takes the new sheet when it is
// first shown; one that has read its own style sheet without being
// polished (a size worked out while it was built) has that reading dropped,
// or it would show the old theme's colours.
//
// What is hidden under a root (a tab not current, a panel shown on demand)
// is a part of its own, restyled after the rest: finish()
// does not wait for it but leaves it to turns of the event loop of its own,
// each within a small budget, and to the moment it is first shown, whichever
// comes first; shown, it is brought to the new look before anything of it
// is painted. The exam studio's two hidden tabs cost most of its switch
// (their scroll areas work out the size of all they hold when told).
class ThemeRestyle
{
public:
    // The subtree of `root` with its hidden windows.
    explicit ThemeRestyle(QWidget *root);
    // Every window of the program with its widgets, but the subtrees of
    // `deferred` and their hidden windows: those keep the old look until a
    // ThemeRestyle of their own brings them to the new one.
    static ThemeRestyle allBut(const QList<QWidget *> &deferred);

    // Runs `ownStyles` (a page setting the style sheets of its own for the
    // theme in use, which polishes every widget they reach), noting each
    // widget it polishes: those have the new look already, and the restyle
    // does not polish them twice. They are still told of the change with
    // the rest, once every widget has its new look: Qt tells each as it
    // polishes it, when its children may still have the old fonts and
    // margins.
    void afterOwnStyles(const std::function<void()> &ownStyles);

    // Does the next slice of at most about `budgetMs` milliseconds (at least
    // one widget), the hidden parts after the rest; true once every widget
    // has its new look.
    [[nodiscard]] bool step(int budgetMs);
    // Does what is left of the widgets on show at once; the hidden parts
    // not done yet are left to the restyle of what waits (below).
    void finish();
    bool isDone() const;
    // The root whose subtree this restyles (null for allBut).
    QWidget *root() const { return rootWidget; }

    // Whether no hidden part that a finish() left waits for its turn or its
    // showing any more.
    static bool nothingWaiting();
    // Brings every waiting part to the new look now (what must read a
    // hidden widget's look at once).
    static void finishWaiting();
    // The budget of one turn of the event loop that a waiting part takes.
    static constexpr int kWaitingStepMs = 10;

    struct Part;

private:
    ThemeRestyle();
    void collect(const QList<QWidget *> &roots, const QList<QWidget *> &skipped);

    QPointer<QWidget> rootWidget;
    // The widgets shown (or the root's whole subtree), then each hidden
    // part; a copy shares them.
    std::shared_ptr<Part> shown;
    QList<std::shared_ptr<Part>> hiddenParts;
    std::shared_ptr<QSet<const QWidget *>> polishedAlready;
};

} // namespace orvanta
