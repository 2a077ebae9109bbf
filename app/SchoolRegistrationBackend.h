#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// What the registration dialog shows of one curriculum.
struct CurriculumOption
{
    QString id;
    QString name;
    QString region;
    QString flag;
    QString description;
    QString gradingScheme;
    QString currencyCode;
};

// Everything the registration dialog hands to the store, in the order the
// store takes it.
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

// The services the registration dialog needs from the curriculum catalogue
// and the school database, behind one seam: tests answer them, and the
// program's default is replaced in one place once the catalogue
// (CurriculumCatalog) and DatabaseManager::registerSchool are available.
class SchoolRegistrationBackend
{
public:
    virtual ~SchoolRegistrationBackend() = default;

    // Every curriculum offered, in catalogue order.
    virtual QList<CurriculumOption> curricula() const = 0;
    virtual CurriculumOption curriculum(const QString &id) const = 0;
    // Stores the school, its curricula and its administrator account.
    virtual bool registerSchool(const SchoolRegistrationRequest &request) = 0;
    // Makes the ids the active curricula (and announces the change).
    virtual void setActiveCurricula(const QStringList &ids) = 0;

    // The backend in use; setCurrent(nullptr) restores the program's default.
    // The caller keeps ownership of a backend it sets.
    static SchoolRegistrationBackend &current();
    static void setCurrent(SchoolRegistrationBackend *backend);
};

} // namespace orvanta
