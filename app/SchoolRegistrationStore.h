#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// Everything the registration dialog hands to the store, in the order
// DatabaseManager::registerSchool takes it.
struct SchoolRegistrationRequest
{
    QString schoolName;
    QString campus;
    QStringList curriculumIds;
    QString principalName;
    QString adminUsername;
    QString adminPassword; // empty when a profile update keeps the Principal's password
    QString phone;
    QString email;
    QString motto;
    QString address; // the town
    QString county;
    // Kept as the school setting school_type.
    QString schoolType;
    bool clearExistingRecords = true;
    // Set only when a signed-in Principal confirmed that a school with user
    // accounts is to be cleared; without it such a school is never wiped.
    bool wipeConfirmedByPrincipal = false;
    // A profile update's settings (school_name, school_motto, ...) as the
    // form read them from the store and as it showed them when it opened:
    // a value the user left keeps what stands now, and one the user changed
    // that another desk changed meanwhile refuses, naming it. Empty for a
    // new school, which writes every value.
    QHash<QString, QString> profileRead;
    QHash<QString, QString> profileShown;
    // Told, on such a refusal, what stands now for each refused setting.
    std::function<void(const QString &key, const QString &stored)> learnProfile;
};

// Where the registration dialog stores a new school. Tests set a store of
// their own; the program's default stores through the school database.
class SchoolRegistrationStore
{
public:
    virtual ~SchoolRegistrationStore() = default;

    // Stores the school profile, its curricula and its administrator account,
    // and signs that account in; false when it could not.
    virtual bool registerSchool(const SchoolRegistrationRequest &request) = 0;
    // Why the last registerSchool refused, in the store's words; empty when
    // it gave none.
    QString refusal() const { return m_refusal; }

    // The store in use; setCurrent(nullptr) restores the program's default.
    // The caller keeps ownership of a store it sets.
    static SchoolRegistrationStore &current();
    static void setCurrent(SchoolRegistrationStore *store);

protected:
    QString m_refusal;
};

} // namespace orvanta
