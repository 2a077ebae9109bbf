#include "app/SchoolRegistrationStore.h"

#include "core/database/DatabaseManager.h"

namespace orvanta {

namespace {

// The school database's store.
class DatabaseRegistrationStore : public SchoolRegistrationStore
{
public:
    bool registerSchool(const SchoolRegistrationRequest &r) override
    {
        // Clearing a school that has user accounts loses everything it holds;
        // only a signed-in Principal's confirmation allows it.
        if (r.clearExistingRecords && !r.wipeConfirmedByPrincipal && DatabaseManager::instance().hasUsers())
            return false;
        // PENDING-REGISTER-SCHOOL: DatabaseManager::registerSchool is not part
        // of this build yet. Until it is, a registration is refused, so the
        // dialog reports the failure instead of claiming a school it did not
        // store. Replace the refusal with the one call, which clears (when
        // asked) and registers in a single transaction:
        //   return DatabaseManager::instance().registerSchool(r.schoolName, r.campus, r.curriculumIds,
        //       r.principalName, r.adminUsername, r.adminPassword, r.phone, r.email, r.motto, r.address,
        //       r.county, r.clearExistingRecords, r.wipeConfirmedByPrincipal);
        return false;
    }
};

SchoolRegistrationStore *g_override = nullptr;

} // namespace

SchoolRegistrationStore &SchoolRegistrationStore::current()
{
    static DatabaseRegistrationStore databaseStore;
    return g_override ? *g_override : databaseStore;
}

void SchoolRegistrationStore::setCurrent(SchoolRegistrationStore *store)
{
    g_override = store;
}

} // namespace orvanta
