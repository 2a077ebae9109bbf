#include "core/platform/SlicedFill.h"

#include <QTimer>

namespace orvanta {

namespace {

int g_turnBudgetMs = SlicedFill::kBudgetMs;

} // namespace

void SlicedFill::setTurnBudget(int budgetMs)
{
    g_turnBudgetMs = qMax(0, budgetMs);
}

SlicedFill::SlicedFill(const ActionSteps::Member &member, QObject *context, Slice slice)
    : m_member(member)
    , m_context(context)
    , m_slice(std::move(slice))
{ }

void SlicedFill::schedule()
{
    if (m_scheduled || !m_context)
        return;
    m_scheduled = true;
    // The context owns this fill: a slice due after it is gone never runs.
    QTimer::singleShot(0, m_context, [this] {
        ActionSteps::whenIdle(
            m_member, m_context,
            [this] {
                m_scheduled = false;
                if (m_slice(g_turnBudgetMs))
                    schedule();
            },
            [this] { m_scheduled = false; });
    });
}

void SlicedFill::finish()
{
    // A slice already scheduled finds nothing left and says so.
    while (m_slice(1000)) { }
}

} // namespace orvanta
