#pragma once

#include "core/platform/ActionSteps.h"
#include "core/platform/OffThreadWork.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace orvanta {

// While it lives, work the store hands to a thread of its own
// (OffThreadWork) is waited for with a modal box over `parent` that says
// what is being done; the box stays from the first wait to the end, saying
// what each step does. The window goes on painting and its input goes to
// the box alone (a second press of the button that started the action is
// lost). While the open school is being replaced (SchoolReplacement) the
// portal's connections and the timers that touch no school go on too, since
// the replacement holds off whatever would act on the school; any other
// action that waits is in the middle of its own steps (a transaction
// open), which nothing else may act on meanwhile: no timer or network event
// is handled until its work is done, and what arrived meanwhile is handled
// once the action ends.
class BusyNotice
{
public:
    explicit BusyNotice(QWidget *parent);
    ~BusyNotice();

    BusyNotice(const BusyNotice &) = delete;
    BusyNotice &operator=(const BusyNotice &) = delete;

    // The object name of the box, for tests.
    static constexpr const char *kObjectName = "busyNotice";

private:
    void wait(const QString &what, QThread &worker);

    // Work that comes back from a wait of its own runs after the action.
    ActionSteps::Scope m_steps;
    QPointer<QWidget> m_parent;
    // A child of the parent, which may go first.
    QPointer<QProgressDialog> m_box;
    OffThreadWork::WaiterScope m_scope;
};

} // namespace orvanta
