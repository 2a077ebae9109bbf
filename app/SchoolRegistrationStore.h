#pragma once

#include <QString>
#include <QStringList>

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
    QString adminPassword;
    QString phone;
    QString email;
    QString motto;
    QString address; // the town
    QString county;
    bool clearExistingRecords = true;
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

    // The store in use; setCurrent(nullptr) restores the program's default.
    // The caller keeps ownership of a store it sets.
    static SchoolRegistrationStore &current();
    static void setCurrent(SchoolRegistrationStore *store);
};

} // namespace orvanta
