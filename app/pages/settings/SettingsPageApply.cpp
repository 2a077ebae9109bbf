// The localisation card's Apply: language, currency and the curricula the
// school runs, stored together, with the standard classes and subjects of
// the curricula chosen in this apply.
#include "app/pages/settings/SettingsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>

namespace orvanta {

void SettingsPage::onSaveLocalizationSettings()
{
    const QString languageCode = languageCombo->currentData().toString();
    const QStringList ids = curriculaCombo->selectedItems();
    if (ids.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Select Curriculum"),
            QStringLiteral("Please select at least one curriculum offered at your school."));
        return;
    }
    const QString currencyCode = currencyCombo->currentData().toString();
    const QString symbol = currencySymbolEdit->text().trimmed();

    DatabaseManager &db = DatabaseManager::instance();
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    LocalizationManager *l10n = LocalizationManager::instance();
    const QString languageBefore = l10n->languageCode();
    // Only a curriculum chosen in this apply gets classes and subjects: one
    // the school already ran keeps the classes the school left it, also when
    // it deleted grades it does not teach.
    const QStringList runningBefore = catalog.activeCurriculumIds();
    QStringList newlyChosen;
    for (const QString &id : ids) {
        const QString resolved = catalog.curriculum(id).id;
        if (!runningBefore.contains(resolved) && !newlyChosen.contains(resolved))
            newlyChosen << resolved;
    }
    QString error;
    ProvisioningReport provisioning;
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
            applied = l10n->setLanguage(languageCode, &error)
                && l10n->setCurrency(currencyCode, symbol, &error) && catalog.setActiveCurricula(ids, &error)
                && db.setSettings({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                      {QStringLiteral("curriculum_id"), ids.first()}},
                    &error);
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
        reloadAll();
        Prompt::critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    if (l10n->languageCode() != languageBefore)
        emit l10n->languageChanged(l10n->languageCode());
    emit l10n->currencyChanged(l10n->currencyCode(), l10n->currencySymbol());
    emit l10n->curriculumChanged(catalog.currentCurriculumId());

    QString text
        = localizedText(QStringLiteral("Curricula, display language, and currency settings updated!"));
    if (!provisioning.curricula.isEmpty())
        text += QStringLiteral("\n\nStandard classes and subjects of the newly chosen curricula:\n%1")
                    .arg(provisioning.summary());
    if (!provisioning.failed()) {
        Prompt::information(this, localizedText(QStringLiteral("Settings Applied")), text);
    } else {
        Prompt::warning(this, QStringLiteral("Classes and Subjects Incomplete"),
            QStringLiteral("%1\n\nSome classes or subjects of the chosen curricula could not be added:\n%2")
                .arg(text, provisioning.failures.join(QLatin1Char('\n'))));
    }
    reloadAll();
}

} // namespace orvanta
