#include "app/SchoolRegistrationBackend.h"

namespace orvanta {

namespace {

// PENDING-REGISTRATION-SEAM: the curriculum catalogue and
// DatabaseManager::registerSchool are not part of this build yet. Until they
// are, no curriculum is offered and a registration is refused, so the dialog
// reports the failure instead of claiming a school it did not store. Replace
// this class with one that calls CurriculumCatalog::allCurricula,
// CurriculumCatalog::curriculum, DatabaseManager::registerSchool and
// CurriculumCatalog::setActiveCurricula.
class PendingRegistrationBackend : public SchoolRegistrationBackend
{
public:
    QList<CurriculumOption> curricula() const override { return {}; }
    CurriculumOption curriculum(const QString &id) const override
    {
        CurriculumOption option;
        option.id = id;
        option.name = id;
        return option;
    }
    bool registerSchool(const SchoolRegistrationRequest &) override { return false; }
    void setActiveCurricula(const QStringList &) override { }
};

SchoolRegistrationBackend *g_override = nullptr;

} // namespace

SchoolRegistrationBackend &SchoolRegistrationBackend::current()
{
    static PendingRegistrationBackend fallback;
    return g_override ? *g_override : fallback;
}

void SchoolRegistrationBackend::setCurrent(SchoolRegistrationBackend *backend)
{
    g_override = backend;
}

} // namespace orvanta
