#include "core/curriculum/CurriculumCatalog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"

#include <QCoreApplication>
#include <QThread>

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
    : activeIds({defaultCurriculumId()})
    , m_baseIds(activeIds)
{
    buildCatalog();
    prepareLookups();
}

void CurriculumCatalog::resetForTests()
{
    keepActive(QStringList{defaultCurriculumId()});
    m_baseIds = QStringList{defaultCurriculumId()};
    m_announcedIds.clear();
    if (m_storedActive)
        m_storedActive->forget();
    buildCatalog();
    prepareLookups();
}

void CurriculumCatalog::loadFromSettings()
{
    // The school opened, closed or was restored: its curricula are read now,
    // a part that names no curriculum resolved against the state before.
    m_baseIds = lastRead();
    if (m_storedActive)
        m_storedActive->forget();
    keepActive(readStoredCurricula());
}

void CurriculumCatalog::loadAgainAfterUndo()
{
    // Compared with what listeners were last told: the list read meanwhile
    // may already be the file's again.
    const QStringList claimed = m_announcedIds.isEmpty() ? lastRead() : m_announcedIds;
    loadFromSettings();
    if (activeCurriculumIds() != claimed) {
        m_announcedIds = activeCurriculumIds();
        emit LocalizationManager::instance()->curriculumChanged(currentCurriculumId());
    }
}

QStringList CurriculumCatalog::lastRead() const
{
    const QMutexLocker lock(&m_activeLock);
    return activeIds;
}

void CurriculumCatalog::keepActive(const QStringList &ids) const
{
    const QMutexLocker lock(&m_activeLock);
    activeIds = ids;
}

QStringList CurriculumCatalog::readStoredCurricula() const
{
    const DatabaseManager &db = DatabaseManager::instance();
    // Every part is resolved against the list as it stood before the school
    // was loaded or its curricula last set here (active() answers with it
    // while this read runs), so a part that names no curriculum yields the
    // curriculum current until then, and the same stored text reads the
    // same at every read.
    const bool wasReading = m_readingStored;
    m_readingStored = true;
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
    m_readingStored = wasReading;
    return loaded;
}

QStringList CurriculumCatalog::active() const
{
    // A portal answer read on a worker asks meanwhile: it is given the list
    // as last read on the window's thread, under the lock.
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        return lastRead();
    if (m_readingStored)
        return m_baseIds;
    const DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return lastRead();
    if (!m_storedActive)
        m_storedActive = std::make_unique<StoredCopy<QStringList>>(db.connectionName());
    const QStringList stored = m_storedActive->get([this] { return readStoredCurricula(); });
    // Kept as the list last read: it answers off this thread and with no
    // school open.
    keepActive(stored);
    return stored;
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
    // The choice stands in memory when no school is open; with one open the
    // file's list is the one read from now on (see active()).
    keepActive(chosen);
    m_baseIds = chosen;
    m_announcedIds = chosen;

    QStringList names;
    for (const QString &id : std::as_const(chosen))
        names.append(curriculum(id).name);

    // A failed write leaves the choice in memory until the program ends;
    // listeners are told all the same. The four keys are written together.
    const bool stored = DatabaseManager::instance().setSettings(
        {{QStringLiteral("curriculum_ids"), chosen.join(QLatin1Char(','))},
            {QStringLiteral("curriculum_id"), chosen.first()},
            {QStringLiteral("curriculum_type"), chosen.first()},
            {QStringLiteral("curriculum"), names.join(QStringLiteral(" + "))}},
        error);

    emit LocalizationManager::instance()->curriculumChanged(primaryId());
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
    return primaryId();
}

CurriculumDefinition CurriculumCatalog::primaryCurriculum() const
{
    return curriculum(currentCurriculumId());
}

QStringList CurriculumCatalog::activeCurriculumIds() const
{
    return active();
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
    if (curriculumId.isEmpty() && active().size() > 1)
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
