/*
 * Holds the one announcer, built when instance() is first called.
 */
#include "core/database/OpenSchoolAnnouncer.h"

namespace orvanta {

OpenSchoolAnnouncer &OpenSchoolAnnouncer::instance()
{
    static OpenSchoolAnnouncer announcer;
    return announcer;
}

} // namespace orvanta
