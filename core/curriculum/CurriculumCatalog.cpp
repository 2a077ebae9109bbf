#include "core/curriculum/CurriculumCatalog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"

namespace orvanta {

namespace {

const QString &defaultCurriculumId()
{
    static const QString id = QStringLiteral("kenyan_cbc");
    return id;
}

void appendOnce(QStringList &list, const QString &id)
{
    if (!id.isEmpty() && !list.contains(id))
        list.append(id);
}

} // namespace

CurriculumCatalog &CurriculumCatalog::instance()
{
    static CurriculumCatalog catalog;
    return catalog;
}

CurriculumCatalog::CurriculumCatalog()
    : primaryId(defaultCurriculumId())
    , activeIds({defaultCurriculumId()})
{
    buildCatalog();
    prepareLookups();
}

void CurriculumCatalog::resetForTests()
{
    primaryId = defaultCurriculumId();
    activeIds = QStringList{defaultCurriculumId()};
    buildCatalog();
    prepareLookups();
}

void CurriculumCatalog::loadFromSettings()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Every part is resolved against the state before the load, so a part
    // that names no curriculum yields the curriculum current until now.
    QStringList loaded;
    const QString stored = db.setting(QStringLiteral("curriculum_ids"));
    if (!stored.trimmed().isEmpty()) {
        const QStringList parts = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts)
            appendOnce(loaded, resolveCurriculumId(part.trimmed()));
    }
    if (loaded.isEmpty()) {
        QString single = db.setting(QStringLiteral("curriculum_id"));
        if (single.isEmpty())
            single = db.setting(QStringLiteral("curriculum_type"));
        if (single.isEmpty())
            single = db.setting(QStringLiteral("curriculum"));
        loaded.append(single.trimmed().isEmpty() ? defaultCurriculumId() : resolveCurriculumId(single));
    }
    activeIds = loaded;
    primaryId = activeIds.first();
}

bool CurriculumCatalog::setActiveCurricula(const QStringList &ids, QString *error)
{
    // A writer without the right changes nothing, here either.
    if (!DatabaseManager::instance().actingUserMaySetSetting(QStringLiteral("curriculum_ids"), error))
        return false;
    QStringList chosen;
    for (const QString &text : ids) {
        if (!text.trimmed().isEmpty())
            appendOnce(chosen, resolveCurriculumId(text));
    }
    if (chosen.isEmpty())
        chosen.append(defaultCurriculumId());
    activeIds = chosen;
    primaryId = activeIds.first();

    QStringList names;
    for (const QString &id : std::as_const(activeIds))
        names.append(curriculum(id).name);

    // A failed write leaves the choice in memory until the program ends;
    // listeners are told all the same. The four keys are written together.
    const bool stored = DatabaseManager::instance().setSettings(
        {{QStringLiteral("curriculum_ids"), activeIds.join(QLatin1Char(','))},
            {QStringLiteral("curriculum_id"), primaryId}, {QStringLiteral("curriculum_type"), primaryId},
            {QStringLiteral("curriculum"), names.join(QStringLiteral(" + "))}},
        error);

    emit LocalizationManager::instance()->curriculumChanged(primaryId);
    return stored;
}

void CurriculumCatalog::setActiveCurriculum(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    setActiveCurricula({resolveCurriculumId(text)});
}

QList<CurriculumDefinition> CurriculumCatalog::allCurricula() const
{
    return curricula;
}

QString CurriculumCatalog::currentCurriculumId() const
{
    return activeIds.isEmpty() ? primaryId : activeIds.first();
}

CurriculumDefinition CurriculumCatalog::primaryCurriculum() const
{
    return curriculum(currentCurriculumId());
}

QStringList CurriculumCatalog::activeCurriculumIds() const
{
    return activeIds.isEmpty() ? QStringList{primaryId} : activeIds;
}

QList<CurriculumDefinition> CurriculumCatalog::activeCurricula() const
{
    QList<CurriculumDefinition> result;
    for (const QString &id : activeCurriculumIds())
        result.append(curriculum(id));
    return result;
}

CurriculumDefinition CurriculumCatalog::curriculum(const QString &text) const
{
    // One entry's three tests come before the next entry: an earlier name that
    // contains the text wins over a later identifier equal to it.
    for (const CurriculumDefinition &definition : curricula) {
        if (definition.id.compare(text, Qt::CaseInsensitive) == 0
            || definition.shortName.compare(text, Qt::CaseInsensitive) == 0
            || definition.name.contains(text, Qt::CaseInsensitive)) {
            return definition;
        }
    }
    const int index = indexOfId(resolveCurriculumId(text));
    if (index >= 0)
        return curricula.at(index);
    return curricula.isEmpty() ? CurriculumDefinition() : curricula.first();
}

CurriculumDefinition CurriculumCatalog::curriculumDefinition(const QString &text) const
{
    return curriculum(text);
}

QStringList CurriculumCatalog::listFor(
    const QString &curriculumId, QStringList CurriculumDefinition::*list) const
{
    if (curriculumId.isEmpty() && activeIds.size() > 1)
        return unionOfActive(list);
    const QString key = curriculumId.isEmpty() ? currentCurriculumId() : resolveCurriculumId(curriculumId);
    return curriculum(key).*list;
}

QStringList CurriculumCatalog::unionOfActive(QStringList CurriculumDefinition::*list) const
{
    QStringList result;
    for (const CurriculumDefinition &definition : activeCurricula()) {
        for (const QString &entry : definition.*list) {
            if (!result.contains(entry))
                result.append(entry);
        }
    }
    return result;
}

QStringList CurriculumCatalog::gradeLevels(const QString &curriculumId) const
{
    return listFor(curriculumId, &CurriculumDefinition::gradeLevels);
}

QStringList CurriculumCatalog::subjects(const QString &curriculumId) const
{
    return listFor(curriculumId, &CurriculumDefinition::subjects);
}

QStringList CurriculumCatalog::houses(const QString &curriculumId) const
{
    return listFor(curriculumId, &CurriculumDefinition::houses);
}

QStringList CurriculumCatalog::activeGradeLevels() const
{
    return unionOfActive(&CurriculumDefinition::gradeLevels);
}

QStringList CurriculumCatalog::activeSubjects() const
{
    return unionOfActive(&CurriculumDefinition::subjects);
}

QStringList CurriculumCatalog::activeHouses() const
{
    return unionOfActive(&CurriculumDefinition::houses);
}

int CurriculumCatalog::indexOfId(const QString &id) const
{
    for (int i = 0; i < curricula.size(); ++i) {
        if (curricula.at(i).id == id)
            return i;
    }
    return -1;
}

int CurriculumCatalog::currentIndex() const
{
    const int index = indexOfId(currentCurriculumId());
    return index >= 0 ? index : 0;
}

} // namespace orvanta
