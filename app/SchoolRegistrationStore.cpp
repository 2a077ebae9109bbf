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
        m_refusal.clear();
        if (r.clearExistingRecords && !r.wipeConfirmedByPrincipal && DatabaseManager::instance().hasUsers())
            return false;
        DatabaseManager &db = DatabaseManager::instance();
        if (!db.registerSchool(r.schoolName, r.campus, r.curriculumIds, r.principalName, r.adminUsername,
                r.adminPassword, r.phone, r.email, r.motto, r.address, r.county, r.clearExistingRecords,
                &m_refusal))
            return false;
        // The school is registered; these two only make the next steps
        // easier (the type shows in the profile, the first sign-in form
        // offers the administrator's name), so a failed write is not a
        // failed registration.
        if (!r.schoolType.isEmpty())
            db.setSetting(QStringLiteral("school_type"), r.schoolType);
        db.setSetting(QStringLiteral("last_username"), r.adminUsername.trimmed());
        return true;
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
