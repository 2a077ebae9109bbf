#include "app/SchoolRegistrationStore.h"

#include "core/database/DatabaseManager.h"

namespace orvanta {

namespace {

// The program's store: the school database, which writes the whole
// registration in one transaction and signs the new administrator in.
class DatabaseRegistrationStore : public SchoolRegistrationStore
{
public:
    bool registerSchool(const SchoolRegistrationRequest &r) override
    {
        // Clearing a school that has user accounts loses everything it holds;
        // only a signed-in Principal's confirmation allows it. The database
        // checks the signed-in user's role as well.
        if (r.clearExistingRecords && !r.wipeConfirmedByPrincipal && DatabaseManager::instance().hasUsers())
            return false;
        return DatabaseManager::instance().registerSchool(r.schoolName, r.campus, r.curriculumIds,
            r.principalName, r.adminUsername, r.adminPassword, r.phone, r.email, r.motto, r.address, r.county,
            r.clearExistingRecords);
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
