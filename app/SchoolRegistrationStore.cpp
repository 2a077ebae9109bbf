#include "app/SchoolRegistrationStore.h"

namespace orvanta {

namespace {

// PENDING-REGISTER-SCHOOL: DatabaseManager::registerSchool is not part of
// this build yet. Until it is, a registration is refused, so the dialog
// reports the failure instead of claiming a school it did not store. Replace
// the body with
//   return DatabaseManager::instance().registerSchool(r.schoolName, r.campus, r.curriculumIds,
//       r.principalName, r.adminUsername, r.adminPassword, r.phone, r.email, r.motto, r.address,
//       r.county, r.clearExistingRecords);
class DatabaseRegistrationStore : public SchoolRegistrationStore
{
public:
    bool registerSchool(const SchoolRegistrationRequest &) override { return false; }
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
