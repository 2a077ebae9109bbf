/*
 * Compares two snapshots of the school's regional choice and words the differences twice: with
 * bare codes for the activity log, and with language labels for the person who saved. A caller
 * takes one snapshot before its write and one after it. Both wordings run the same tests in the
 * same order, so they report a change in the same cases. An empty list makes the confirmation text
 * fall back to its nothing-changed sentence.
 */
#include "app/pages/settings/RegionalChanges.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"

namespace orvanta {

RegionalChoice RegionalChoice::current()
{
    const LocalizationManager *l10n = LocalizationManager::instance();
    // The values must follow the struct's member order. The first three are all strings, so two
    // swapped ones would still compile and be logged under the wrong heading.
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
    // Code and symbol share one phrase, so a new symbol alone also reports the currency, with the
    // same code on both sides.
    if (before.currency != after.currency || before.symbol != after.symbol) {
        changes << QStringLiteral("currency %1 (%2) to %3 (%4)")
                       .arg(before.currency, before.symbol, after.currency, after.symbol);
    }
    // The lists compare in order: making another curriculum the primary counts as a change even
    // when the same ones are ticked.
    if (before.curricula != after.curricula) {
        changes << QStringLiteral("curricula %1 to %2")
                       .arg(curriculumNames(before.curricula), curriculumNames(after.curricula));
    }
    return changes;
}

namespace {

QString languageLabel(const QString &code)
{
    for (const LanguageOption &option : LocalizationManager::availableLanguages()) {
        if (option.code == code)
            return option.label;
    }
    // A code the list does not hold is shown itself, so the line still names something.
    return code;
}

} // namespace

QStringList regionalChangeLines(const RegionalChoice &before, const RegionalChoice &after)
{
    QStringList lines;
    if (before.language != after.language) {
        lines << QStringLiteral("Display language: %1 to %2")
                     .arg(languageLabel(before.language), languageLabel(after.language));
    }
    if (before.currency != after.currency || before.symbol != after.symbol) {
        lines << QStringLiteral("Currency: %1 (%2) to %3 (%4)")
                     .arg(before.currency, before.symbol, after.currency, after.symbol);
    }
    if (before.curricula != after.curricula) {
        lines << QStringLiteral("Curricula: %1 to %2")
                     .arg(curriculumNames(before.curricula), curriculumNames(after.curricula));
    }
    return lines;
}

QString appliedChangesText(const QString &heading, const QStringList &changes, const QString &nothingChanged)
{
    if (changes.isEmpty())
        return nothingChanged;
    QString text = heading;
    for (const QString &change : changes)
        text += QStringLiteral("\n\u2022 ") + change;
    return text;
}

} // namespace orvanta
