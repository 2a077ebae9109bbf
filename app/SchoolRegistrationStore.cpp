#include "app/SchoolRegistrationStore.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"

#include <QSqlDatabase>

#include <optional>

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
        SchoolRegistrationRequest merged = r;
        // A profile update is a form over the stored profile: compared and
        // written in one transaction, so another desk's change of a field
        // this desk left stays.
        const bool profileForm = !r.clearExistingRecords && !r.profileRead.isEmpty();
        std::optional<TransactionGuard> tx;
        if (profileForm) {
            tx.emplace(QSqlDatabase::database(db.connectionName(), false));
            if (!tx->started(&m_refusal))
                return false;
            const std::pair<const char *, QString SchoolRegistrationRequest::*> fields[] = {
                {"school_name", &SchoolRegistrationRequest::schoolName},
                {"campus_name", &SchoolRegistrationRequest::campus},
                {"school_motto", &SchoolRegistrationRequest::motto},
                {"school_address", &SchoolRegistrationRequest::address},
                {"county", &SchoolRegistrationRequest::county},
                {"school_phone", &SchoolRegistrationRequest::phone},
                {"school_email", &SchoolRegistrationRequest::email},
                {"principal_name", &SchoolRegistrationRequest::principalName},
                {"school_type", &SchoolRegistrationRequest::schoolType},
            };
            // The curricula are one field, in the order the school runs them
            // (the first is the main one).
            const QString curriculaKey = QStringLiteral("curriculum_ids");
            QString curricula = r.curriculumIds.join(QLatin1Char(','));
            const QHash<QString, QString> labels
                = {{"school_name", "school name"}, {"campus_name", "campus"}, {"school_motto", "motto"},
                    {"school_address", "town"}, {"county", "county"}, {"school_phone", "contact phone"},
                    {"school_email", "contact email"}, {"principal_name", "principal's name"},
                    {"school_type", "school type"}, {"curriculum_ids", "curricula"}};
            QList<DatabaseManager::SettingEdit> edits;
            for (const auto &[key, member] : fields) {
                const QString name = QLatin1String(key);
                if (!r.profileRead.contains(name))
                    continue;
                const QString read = r.profileRead.value(name);
                edits.append({name, labels.value(name), read, (r.*member).trimmed(),
                    r.profileShown.value(name, read)});
            }
            if (r.profileRead.contains(curriculaKey)) {
                const QString read = r.profileRead.value(curriculaKey);
                edits.append({curriculaKey, labels.value(curriculaKey), read, curricula,
                    r.profileShown.value(curriculaKey, read)});
            }
            QHash<QString, QString> values;
            if (!db.mergeSettingsEdit(
                    edits, r.learnProfile, QStringLiteral("the school profile"), &values, &m_refusal))
                return false;
            for (const auto &[key, member] : fields) {
                const QString name = QLatin1String(key);
                if (values.contains(name))
                    merged.*member = values.value(name);
            }
            if (values.contains(curriculaKey)) {
                const QStringList kept
                    = values.value(curriculaKey).split(QLatin1Char(','), Qt::SkipEmptyParts);
                if (!kept.isEmpty())
                    merged.curriculumIds = kept;
            }
        }
        if (!db.registerSchool(merged.schoolName, merged.campus, merged.curriculumIds, merged.principalName,
                merged.adminUsername, merged.adminPassword, merged.phone, merged.email, merged.motto,
                merged.address, merged.county, merged.clearExistingRecords, &m_refusal))
            return false;
        if (profileForm) {
            if (!db.setSettings({{QStringLiteral("school_type"), merged.schoolType}}, &m_refusal)
                || !tx->commit(&m_refusal)) {
                // The registration wrote inside this transaction and told
                // the catalogue the curricula it chose; undone, the school
                // runs what its settings hold again.
                tx->rollback();
                CurriculumCatalog::instance().loadAgainAfterUndo();
                return false;
            }
            db.setSetting(QStringLiteral("last_username"), r.adminUsername.trimmed());
            return true;
        }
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
