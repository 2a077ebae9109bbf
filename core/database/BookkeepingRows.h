#pragma once

#include "core/database/DatabaseManager.h"
#include "core/database/SandboxChanges.h"

namespace orvanta {

// Rows written while one lives are the portal's keeping (its device tokens,
// failed sign-ins, one-time codes), not work done in a sandbox: a leaving
// sandbox does not ask about them.
class BookkeepingRows
{
public:
    BookkeepingRows()
        : m_before(DatabaseManager::instance().changeCount())
    { }
    ~BookkeepingRows()
    {
        SandboxChanges::noteBookkeeping(DatabaseManager::instance().changeCount() - m_before);
    }
    BookkeepingRows(const BookkeepingRows &) = delete;
    BookkeepingRows &operator=(const BookkeepingRows &) = delete;

private:
    qint64 m_before;
};

} // namespace orvanta
