// The finish of the setup wizard: the whole setup is written in one
// transaction, or nothing of it.
#include "app/pages/settings/InstitutionalSetupWizard.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSqlError>

namespace orvanta {

void InstitutionalSetupWizard::onFinishSetup()
{
    if (!schoolNameGiven()) {
        currentStep = 0;
        updateStep();
        return;
    }
    // Stored empty, the year would date invoices, memberships and bus bills
    // with nothing; it is asked for before anything is written.
    const QString academicYear = academicYearEdit->text().trimmed();
    if (academicYear.isEmpty()) {
        Prompt::warning(
            this, QStringLiteral("Validation"), QStringLiteral("Enter the current academic year."));
        return;
    }

    QString error;
    QString provisioningError;
    if (!applySetup(academicYear, &error, &provisioningError)) {
        Prompt::critical(this, QStringLiteral("Setup Failed"),
            QStringLiteral("The setup could not be applied; nothing was changed.\n\n%1").arg(error));
        return;
    }

    const QString title = QStringLiteral("Configuration Applied");
    const QString text
        = QStringLiteral("Orvanta has successfully applied your institution's profile, curriculum standards, "
                         "language, and currency.\n\nThe system is now fully configured and ready for live "
                         "operation.");
    if (provisioningError.isEmpty())
        Prompt::information(this, title, text);
    else
        Prompt::warning(this, title, text + QStringLiteral("\n\n") + provisioningError);
    accept();
}

bool InstitutionalSetupWizard::applySetup(
    const QString &academicYear, QString *error, QString *provisioningError)
{
    DatabaseManager &db = DatabaseManager::instance();
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    LocalizationManager *l10n = LocalizationManager::instance();

    QString campus = campusEdit->text().trimmed();
    // As the settings page and the registration store it: a school always
    // has a named campus.
    if (campus.isEmpty())
        campus = QStringLiteral("Main Campus");
    const QStringList ids = chosenCurricula();
    const QString languageCode = languageCombo->currentData().toString();
    const QString currencyCode = currencyCombo->currentData().toString();
    const QString symbol = currencySymbolEdit->text().trimmed();
    const QString languageBefore = l10n->languageCode();

    bool applied = false;
    {
        // The services announce their changes only once the setup is on disk:
        // a page refreshed by an announcement must not show what a later
        // failure takes back.
        const QSignalBlocker quiet(l10n);
        const QSqlDatabase connection = QSqlDatabase::database(db.connectionName(), false);
        TransactionGuard tx(connection);
        if (!tx.isActive()) {
            *error = connection.lastError().text();
            if (error->trimmed().isEmpty())
                *error = QStringLiteral("The school database is not open.");
        } else {
            applied = db.setSettings({{QStringLiteral("school_name"), schoolNameEdit->text().trimmed()},
                                         {QStringLiteral("campus_name"), campus},
                                         {QStringLiteral("school_motto"), mottoEdit->text().trimmed()},
                                         {QStringLiteral("school_address"), addressEdit->text().trimmed()},
                                         {QStringLiteral("county"), cityCountryEdit->text().trimmed()},
                                         {QStringLiteral("school_phone"), phoneEdit->text().trimmed()},
                                         {QStringLiteral("school_email"), emailEdit->text().trimmed()},
                                         {QStringLiteral("principal_name"), principalEdit->text().trimmed()}},
                          error)
                && catalog.setActiveCurricula(ids, error)
                && db.setSettings({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                      {QStringLiteral("curriculum_id"), ids.first()}},
                    error)
                && l10n->setLanguage(languageCode, error) && l10n->setCurrency(currencyCode, symbol, error)
                && db.setSettings(
                    {{QStringLiteral("academic_year"), academicYear},
                        {QStringLiteral("term_structure"), calendarCombo->currentData().toString()}},
                    error);
            // Provisioning reads the year just written; a refused stream or
            // subject is reported but leaves the rest of the setup standing.
            if (applied && provisionCheck->isChecked())
                catalog.provisionCurricula(ids, provisioningError);
            // Last, so that an unfinished setup is never marked as completed.
            applied = applied
                && db.setSettings({{QStringLiteral("setup_completed"), QStringLiteral("1")}}, error)
                && tx.commit(error);
        }
    }

    if (!applied) {
        // The transaction is rolled back; the services drop what they took in
        // memory and hold the stored state again.
        l10n->loadFromSettings();
        catalog.loadFromSettings();
        return false;
    }

    if (l10n->languageCode() != languageBefore)
        emit l10n->languageChanged(l10n->languageCode());
    emit l10n->currencyChanged(l10n->currencyCode(), l10n->currencySymbol());
    emit l10n->curriculumChanged(catalog.currentCurriculumId());
    return true;
}

} // namespace orvanta
