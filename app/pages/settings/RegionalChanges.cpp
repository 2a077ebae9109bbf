#include "app/pages/settings/RegionalChanges.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"

namespace orvanta {

RegionalChoice RegionalChoice::current()
{
    const LocalizationManager *l10n = LocalizationManager::instance();
    return {l10n->languageCode(), l10n->currencyCode(), l10n->currencySymbol(),
        CurriculumCatalog::instance().activeCurriculumIds()};
}

QString curriculumNames(const QStringList &ids)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QStringList names;
    for (const QString &id : ids)
        names << catalog.curriculum(id).name;
    return names.join(QStringLiteral(", "));
}

QStringList regionalChanges(const RegionalChoice &before, const RegionalChoice &after)
{
    QStringList changes;
    if (before.language != after.language)
        changes << QStringLiteral("language %1 to %2").arg(before.language, after.language);
    if (before.currency != after.currency || before.symbol != after.symbol) {
        changes << QStringLiteral("currency %1 (%2) to %3 (%4)")
                       .arg(before.currency, before.symbol, after.currency, after.symbol);
    }
    if (before.curricula != after.curricula) {
        changes << QStringLiteral("curricula %1 to %2")
                       .arg(curriculumNames(before.curricula), curriculumNames(after.curricula));
    }
    return changes;
}

} // namespace orvanta
