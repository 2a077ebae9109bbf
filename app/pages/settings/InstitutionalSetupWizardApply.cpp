// The finish of the setup wizard: the whole setup is written in one
// transaction, or nothing of it.
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "app/pages/settings/RegionalChanges.h"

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
    QString keptNote;
    QStringList changes;
    if (!applySetup(academicYear, &error, &provisioningError, &keptNote, &changes)) {
        Prompt::critical(this, QStringLiteral("Setup Failed"),
            QStringLiteral("The setup could not be applied; nothing was changed.\n\n%1").arg(error));
        return;
    }

    const QString title = QStringLiteral("Configuration Applied");
    // The box names what the setup changed; a setup applied as it was says
    // that nothing changed rather than that the school is newly ready.
    QString text = appliedChangesText(QStringLiteral("Orvanta has applied your institution's setup:"),
        changes,
        QStringLiteral("Nothing changed: the school's profile, curricula, language, currency and calendar "
                       "were already as entered."));
    if (!changes.isEmpty())
        text += QStringLiteral("\n\nThe system is now configured and ready for live operation.");
    if (!keptNote.isEmpty())
        text += QStringLiteral("\n\n") + keptNote;
    if (provisioningError.isEmpty())
        Prompt::information(this, title, text);
    else
        Prompt::warning(this, title, text + QStringLiteral("\n\n") + provisioningError);
    accept();
}

namespace {

// A stored setting the wizard rewrites, as its entry names it.
struct WizardSettingChange
{
    QString name;
    QString before;
    QString after;
};

// The wizard's entry: every part of the setup that differs from what was
// stored (the identity fields by name, the others from what to what), or
// that nothing did.
QString wizardSetupDetails(const QStringList &changedFields, const RegionalChoice &regionBefore,
    const RegionalChoice &regionAfter, const QList<WizardSettingChange> &calendar)
{
    QStringList changes;
    if (!changedFields.isEmpty())
        changes << QStringLiteral("profile (%1)").arg(changedFields.join(QStringLiteral(", ")));
    changes << regionalChanges(regionBefore, regionAfter);
    for (const WizardSettingChange &change : calendar) {
        if (change.before != change.after)
            changes << QStringLiteral("%1 '%2' to '%3'").arg(change.name, change.before, change.after);
    }
    if (changes.isEmpty())
        return QStringLiteral("School setup applied unchanged");
    return QStringLiteral("School setup applied: %1").arg(changes.join(QStringLiteral("; ")));
}

} // namespace

bool InstitutionalSetupWizard::applySetup(const QString &academicYear, QString *error,
    QString *provisioningError, QString *keptNote, QStringList *changes)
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
    const QString termStructure = calendarCombo->currentData().toString();

    struct ProfileField
    {
        const char *key;
        const char *name;
        QString value;
    };
    const ProfileField profile[] = {{"school_name", "school name", schoolNameEdit->text().trimmed()},
        {"campus_name", "campus", campus}, {"school_motto", "motto", mottoEdit->text().trimmed()},
        {"school_address", "address", addressEdit->text().trimmed()},
        {"county", "city and country", cityCountryEdit->text().trimmed()},
        {"school_phone", "telephone", phoneEdit->text().trimmed()},
        {"school_email", "e-mail", emailEdit->text().trimmed()},
        {"principal_name", "principal", principalEdit->text().trimmed()}};
    QList<QPair<QString, QString>> profileValues;
    QStringList changedFields;
    for (const ProfileField &field : profile) {
        profileValues.append({QLatin1String(field.key), field.value});
        if (db.setting(QLatin1String(field.key)) != field.value)
            changedFields << QLatin1String(field.name);
    }
    const QList<WizardSettingChange> calendar
        = {{QStringLiteral("academic year"), db.setting(QStringLiteral("academic_year")), academicYear},
            {QStringLiteral("calendar"), db.setting(QStringLiteral("term_structure")), termStructure}};
    const RegionalChoice regionBefore = RegionalChoice::current();
    // A curriculum no longer chosen keeps its classes and subjects; the
    // confirmation says so, and how many.
    *keptNote = catalog.keptCurriculaNote(regionBefore.curricula, catalog.currentCurriculumId(), ids);
    const bool completedBefore = db.setting(QStringLiteral("setup_completed")) == QLatin1String("1");
    const qsizetype classesBefore = db.classStreams().size();
    const qsizetype subjectsBefore = db.schoolSubjects().size();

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
            // The entry names what the services hold once written (an empty
            // symbol stands for the currency's own), and goes with the setup
            // or not at all.
            applied = db.setSettings(profileValues, error) && catalog.setActiveCurricula(ids, error)
                && db.setSettings({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                      {QStringLiteral("curriculum_id"), ids.first()}},
                    error)
                && l10n->setLanguage(languageCode, error) && l10n->setCurrency(currencyCode, symbol, error)
                && db.setSettings({{QStringLiteral("academic_year"), academicYear},
                                      {QStringLiteral("term_structure"), termStructure}},
                    error)
                && db.logAudit(QStringLiteral("SETTINGS_UPDATE"),
                    wizardSetupDetails(changedFields, regionBefore, RegionalChoice::current(), calendar),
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

    changes->clear();
    if (!completedBefore)
        changes->append(QStringLiteral("Setup completed"));
    if (!changedFields.isEmpty())
        changes->append(QStringLiteral("School profile: %1").arg(changedFields.join(QStringLiteral(", "))));
    changes->append(regionalChangeLines(regionBefore, RegionalChoice::current()));
    for (const WizardSettingChange &change : calendar) {
        if (change.before != change.after) {
            // A stored code reads as its label.
            const auto shown = [&](const QString &value) {
                const int index
                    = change.name == QLatin1String("calendar") ? calendarCombo->findData(value) : -1;
                if (index >= 0)
                    return calendarCombo->itemText(index);
                return value.isEmpty() ? QStringLiteral("(none)") : value;
            };
            changes->append(QStringLiteral("%1: %2 to %3")
                                .arg(change.name.left(1).toUpper() + change.name.mid(1), shown(change.before),
                                    shown(change.after)));
        }
    }
    const qsizetype classesAdded = db.classStreams().size() - classesBefore;
    const qsizetype subjectsAdded = db.schoolSubjects().size() - subjectsBefore;
    if (classesAdded > 0 || subjectsAdded > 0) {
        changes->append(QStringLiteral("Standard classes and subjects added: %1 class(es), %2 subject(s)")
                            .arg(classesAdded)
                            .arg(subjectsAdded));
    }

    if (l10n->languageCode() != languageBefore)
        emit l10n->languageChanged(l10n->languageCode());
    emit l10n->currencyChanged(l10n->currencyCode(), l10n->currencySymbol());
    emit l10n->curriculumChanged(catalog.currentCurriculumId());
    return true;
}

} // namespace orvanta
