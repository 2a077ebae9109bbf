// The localisation card's Apply: language, currency and the curricula the
// school runs, stored together, with the standard classes and subjects of
// the curricula chosen in this apply.
#include "app/pages/settings/RegionalChanges.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>

namespace orvanta {

namespace {

// The activity-log entry of one Apply: what changed, each from what to what;
// empty when nothing did. The language is stored, with its own entry, as
// soon as it is picked: an Apply after a pick alone changes nothing more,
// and an entry of its own told one change twice.
QString appliedSettingsDetails(const RegionalChoice &before, const RegionalChoice &after)
{
    const QStringList changes = regionalChanges(before, after);
    if (changes.isEmpty())
        return QString();
    return QStringLiteral("Regional settings changed: %1").arg(changes.join(QStringLiteral("; ")));
}

// Stores what Apply settles, with its entry when it changed something.
bool storeAppliedSettings(
    const QList<QPair<QString, QString>> &values, const QString &details, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (details.isEmpty())
        return db.setSettings(values, error);
    return db.setSettingsWithAudit(values, QStringLiteral("SETTINGS_UPDATE"), details, error);
}

// The symbol a pick of the currency fills in.
QString currencySymbolFor(const QString &code)
{
    for (const CurrencyOption &option : LocalizationManager::availableCurrencies()) {
        if (option.code == code)
            return option.symbol;
    }
    return QString();
}

} // namespace

void SettingsPage::onSaveLocalizationSettings()
{
    const QString languageCode = languageCombo->currentData().toString();
    const QStringList picked = curriculaCombo->selectedItems();
    if (picked.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Select Curriculum"),
            QStringLiteral("Please select at least one curriculum offered at your school."));
        return;
    }

    DatabaseManager &db = DatabaseManager::instance();
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    LocalizationManager *l10n = LocalizationManager::instance();
    const RegionalChoice before = RegionalChoice::current();
    const QString languageBefore = before.language;
    QString error;
    ProvisioningReport provisioning;
    QString keptNote;
    bool applied = false;
    {
        // The choice is stored whole or not at all, and the services announce
        // it only once it is on disk: a page refreshed by an announcement must
        // not show what a failure takes back.
        const QSignalBlocker quiet(l10n);
        const QSqlDatabase connection = QSqlDatabase::database(db.connectionName(), false);
        TransactionGuard tx(connection);
        if (!tx.isActive()) {
            error = connection.lastError().text();
            if (error.trimmed().isEmpty())
                error = QStringLiteral("The school database is not open.");
        } else {
            // The card is a form: what the user left as it was loaded keeps
            // what stands now (another desk's apply), and a value changed on
            // both sides refuses, naming it. Compared in this transaction.
            const QString loadedCurricula = m_edits.read(curriculaCombo, picked.join(QLatin1Char(',')));
            const QStringList loadedIds = loadedCurricula.split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The same curricula in another order are no change of the user's.
            const bool sameCurricula = QSet<QString>(picked.cbegin(), picked.cend())
                == QSet<QString>(loadedIds.cbegin(), loadedIds.cend());
            const QString currencyPicked = currencyCombo->currentData().toString();
            const QString symbolTyped = currencySymbolEdit->text().trimmed();
            const QString currencyRead = m_edits.read(currencyCombo, currencyPicked);
            QString symbolRead = m_edits.read(currencySymbolEdit, symbolTyped);
            // A symbol the currency's pick filled in is no typing of the
            // user's: it follows the picked currency whatever symbol stands
            // now, and a refusal never names a symbol the user did not type.
            if (currencyPicked != currencyRead && symbolTyped == currencySymbolFor(currencyPicked))
                symbolRead = db.setting(QStringLiteral("currency_symbol"), symbolRead);
            QHash<QString, QString> merged;
            const bool held = db.mergeSettingsEdit(
                {{QStringLiteral("active_curricula"), QStringLiteral("curricula"), loadedCurricula,
                     sameCurricula ? loadedCurricula : picked.join(QLatin1Char(','))},
                    {QStringLiteral("currency_code"), QStringLiteral("currency"), currencyRead,
                        currencyPicked},
                    {QStringLiteral("currency_symbol"), QStringLiteral("currency symbol"), symbolRead,
                        symbolTyped}},
                learnInto({{QStringLiteral("active_curricula"), curriculaCombo},
                    {QStringLiteral("currency_code"), currencyCombo},
                    {QStringLiteral("currency_symbol"), currencySymbolEdit}}),
                QStringLiteral("the regional settings"), &merged, &error);
            const QStringList ids = merged.value(QStringLiteral("active_curricula"))
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
            const QString currencyCode = merged.value(QStringLiteral("currency_code"));
            const QString symbol = merged.value(QStringLiteral("currency_symbol")).trimmed();
            // Only a curriculum chosen in this apply gets classes and
            // subjects: one the school already ran keeps the classes the
            // school left it, also when it deleted grades it does not teach.
            const QStringList runningBefore = catalog.activeCurriculumIds();
            const QString primaryBefore = catalog.currentCurriculumId();
            QStringList chosen;
            QStringList newlyChosen;
            for (const QString &id : ids) {
                const QString resolved = catalog.curriculum(id).id;
                if (!chosen.contains(resolved))
                    chosen << resolved;
                if (!runningBefore.contains(resolved) && !newlyChosen.contains(resolved))
                    newlyChosen << resolved;
            }
            // A curriculum no longer chosen keeps its classes and subjects
            // (they may hold learners and marks); the box says so, and how many.
            keptNote = catalog.keptCurriculaNote(runningBefore, primaryBefore, chosen);
            // The entry names what the services hold once written (an empty
            // symbol stands for the currency's own).
            applied = held && !ids.isEmpty() && l10n->setLanguage(languageCode, &error)
                && l10n->setCurrency(currencyCode, symbol, &error) && catalog.setActiveCurricula(ids, &error)
                && storeAppliedSettings({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                            {QStringLiteral("curriculum_id"), ids.first()}},
                    appliedSettingsDetails(before, RegionalChoice::current()), &error);
            // A refused class stream or subject leaves the choice standing; it
            // is reported below.
            if (applied && !newlyChosen.isEmpty())
                provisioning = catalog.provisionChosenCurricula(newlyChosen);
            applied = applied && tx.commit(&error);
        }
    }
    if (!applied) {
        l10n->loadFromSettings();
        catalog.loadFromSettings();
        // The card keeps what the user picked (a refused value was learned
        // as read above, so its edit stays); the rest shows what stands.
        load(true);
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    if (l10n->languageCode() != languageBefore)
        emit l10n->languageChanged(l10n->languageCode());
    emit l10n->currencyChanged(l10n->currencyCode(), l10n->currencySymbol());
    emit l10n->curriculumChanged(catalog.currentCurriculumId());

    QString text = appliedChangesText(localizedText(QStringLiteral("Settings updated:")),
        regionalChangeLines(before, RegionalChoice::current()),
        localizedText(QStringLiteral(
            "Nothing changed: the currency and curricula were already as chosen, and the display language "
            "is saved as soon as it is picked.")));
    if (!provisioning.curricula.isEmpty())
        text += QStringLiteral("\n\nStandard classes and subjects of the newly chosen curricula:\n%1")
                    .arg(provisioning.summary());
    if (!keptNote.isEmpty())
        text += QStringLiteral("\n\n%1").arg(keptNote);
    if (!provisioning.failed()) {
        Prompt::information(this, localizedText(QStringLiteral("Settings Applied")), text);
    } else {
        Prompt::warning(this, QStringLiteral("Classes and Subjects Incomplete"),
            QStringLiteral("%1\n\nSome classes or subjects of the chosen curricula could not be added:\n%2")
                .arg(text, provisioning.failures.join(QLatin1Char('\n'))));
    }
    reloadAfterSave({curriculaCombo, currencyCombo, currencySymbolEdit});
}

} // namespace orvanta
