#pragma once

#include "core/platform/OffThreadWork.h"

class QWidget;

namespace orvanta {

// While it lives, work the store hands to a thread of its own
// (OffThreadWork) is waited for with a box over `parent` that says what is
// being done. The window goes on painting, but no input, timer or network
// event is handled until the work is done: the action that waits is in the
// middle of its own steps (a school half restored), which nothing else may
// act on meanwhile. What arrived meanwhile is handled once the action ends.
class BusyNotice
{
public:
    explicit BusyNotice(QWidget *parent);

    BusyNotice(const BusyNotice &) = delete;
    BusyNotice &operator=(const BusyNotice &) = delete;

    // The object name of the box, for tests.
    static constexpr const char *kObjectName = "busyNotice";

private:
    OffThreadWork::WaiterScope m_scope;
};

} // namespace orvanta
