#pragma once

#include "core/platform/ActionSteps.h"

#include <QPointer>
#include <functional>

namespace orvanta {

// Work a page reads in turns of the event loop after its first screenful:
// each turn runs one slice, which reads for about `budgetMs` and says
// whether more is left. A slice passes the action gate (never inside
// another action's open transaction, whose rows it may yet undo), under
// the member the page names. What acts on the whole (an export, a search
// over what is not read yet) calls finish() first.
class SlicedFill
{
public:
    // The slice reads for about `budgetMs` milliseconds and returns
    // whether more is left to read.
    using Slice = std::function<bool(int budgetMs)>;

    // The time one turn of the event loop spends reading: the widgets then
    // take what was read and paint it, which costs about as much again.
    static constexpr int kBudgetMs = 8;
    // The budget of a turn from now on (0: one step a turn, as a test of
    // what happens between slices wants); kBudgetMs by default.
    static void setTurnBudget(int budgetMs);

    SlicedFill(const ActionSteps::Member &member, QObject *context, Slice slice);
    SlicedFill(const SlicedFill &) = delete;
    SlicedFill &operator=(const SlicedFill &) = delete;

    // The next slice in a later turn of the event loop, unless one is on
    // its way already.
    void schedule();
    // Every slice left, now.
    void finish();
    // Whether a slice is on its way.
    bool scheduled() const { return m_scheduled; }

private:
    const ActionSteps::Member &m_member;
    QPointer<QObject> m_context;
    Slice m_slice;
    bool m_scheduled = false;
};

} // namespace orvanta
