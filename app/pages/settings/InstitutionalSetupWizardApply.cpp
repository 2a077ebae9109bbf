// The finish of the setup wizard: the whole setup is written in one
// transaction, or nothing of it.
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "app/pages/settings/RegionalChanges.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/ClassStreamCount.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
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

QList<InstitutionalSetupWizard::FormSetting> InstitutionalSetupWizard::formSettings(
    const QString &academicYear) const
{
    QString campus = campusEdit->text().trimmed();
    // As the settings page and the registration store it: a school always
    // has a named campus.
    if (campus.isEmpty())
        campus = QStringLiteral("Main Campus");
    return {{QStringLiteral("school_name"), QStringLiteral("school name"), schoolNameEdit->text().trimmed()},
        {QStringLiteral("campus_name"), QStringLiteral("campus"), campus},
        {QStringLiteral("school_motto"), QStringLiteral("motto"), mottoEdit->text().trimmed()},
        {QStringLiteral("school_address"), QStringLiteral("address"), addressEdit->text().trimmed()},
        {QStringLiteral("county"), QStringLiteral("city and country"), cityCountryEdit->text().trimmed()},
        {QStringLiteral("school_phone"), QStringLiteral("telephone"), phoneEdit->text().trimmed()},
        {QStringLiteral("school_email"), QStringLiteral("e-mail"), emailEdit->text().trimmed()},
        {QStringLiteral("principal_name"), QStringLiteral("principal"), principalEdit->text().trimmed()},
        {QStringLiteral("active_curricula"), QStringLiteral("curricula"),
            chosenCurricula().join(QLatin1Char(','))},
        {QStringLiteral("language"), QStringLiteral("language"), languageCombo->currentData().toString()},
        {QStringLiteral("currency_code"), QStringLiteral("currency"),
            currencyCombo->currentData().toString()},
        {QStringLiteral("currency_symbol"), QStringLiteral("currency symbol"),
            currencySymbolEdit->text().trimmed()},
        {QStringLiteral("academic_year"), QStringLiteral("academic year"), academicYear},
        {QStringLiteral("term_structure"), QStringLiteral("calendar"),
            calendarCombo->currentData().toString()}};
}

bool InstitutionalSetupWizard::applySetup(const QString &academicYear, QString *error,
    QString *provisioningError, QString *keptNote, QStringList *changes)
{
    DatabaseManager &db = DatabaseManager::instance();
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    LocalizationManager *l10n = LocalizationManager::instance();

    const QString languageBefore = l10n->languageCode();
    static const QStringList profileKeys = {QStringLiteral("school_name"), QStringLiteral("campus_name"),
        QStringLiteral("school_motto"), QStringLiteral("school_address"), QStringLiteral("county"),
        QStringLiteral("school_phone"), QStringLiteral("school_email"), QStringLiteral("principal_name")};
    const RegionalChoice regionBefore = RegionalChoice::current();
    const bool completedBefore = db.setting(QStringLiteral("setup_completed")) == QLatin1String("1");
    const qsizetype classesBefore = classStreamCount();
    const qsizetype subjectsBefore = db.schoolSubjects().size();

    bool applied = false;
    QStringList changedFields;
    QList<WizardSettingChange> calendar;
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
            // The wizard run again is a form over the whole setup: what the
            // user left as the wizard opened with keeps what stands now
            // (a term's calendar, the currency, a name changed meanwhile on
            // the settings page or another desk), and a value changed on
            // both sides refuses, naming it. Compared in this transaction.
            QList<DatabaseManager::SettingEdit> edits;
            for (const FormSetting &setting : formSettings(academicYear))
                edits.append({setting.key, setting.label, m_readAtOpen.value(setting.key, setting.value),
                    setting.value, m_shownAtOpen.value(setting.key, setting.value)});
            QHash<QString, QString> merged;
            // A refused setting is learned as what the wizard read: it stays
            // open with what was typed, and the next Finish writes it.
            const bool held = db.mergeSettingsEdit(
                edits,
                [this](const QString &key, const QString &stored) {
                    m_readAtOpen.insert(key, stored);
                    m_shownAtOpen.insert(key, stored);
                },
                QStringLiteral("the school setup"), &merged, error);
            QList<QPair<QString, QString>> profileValues;
            for (const QString &key : profileKeys) {
                const QString value = merged.value(key);
                profileValues.append({key, value});
                if (db.setting(key) != value) {
                    for (const DatabaseManager::SettingEdit &edit : std::as_const(edits)) {
                        if (edit.key == key)
                            changedFields << edit.label;
                    }
                }
            }
            QStringList ids = merged.value(QStringLiteral("active_curricula"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (ids.isEmpty())
                ids = chosenCurricula();
            const QString year = merged.value(QStringLiteral("academic_year"));
            const QString termStructure = merged.value(QStringLiteral("term_structure"));
            calendar = {{QStringLiteral("academic year"), db.setting(QStringLiteral("academic_year")), year},
                {QStringLiteral("calendar"), db.setting(QStringLiteral("term_structure")), termStructure}};
            // A curriculum no longer chosen keeps its classes and subjects; the
            // confirmation says so, and how many.
            *keptNote = catalog.keptCurriculaNote(regionBefore.curricula, catalog.currentCurriculumId(), ids);
            // The entry names what the services hold once written (an empty
            // symbol stands for the currency's own), and goes with the setup
            // or not at all.
            applied = held && db.setSettings(profileValues, error) && catalog.setActiveCurricula(ids, error)
                && db.setSettings({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                      {QStringLiteral("curriculum_id"), ids.first()}},
                    error)
                && l10n->setLanguage(merged.value(QStringLiteral("language")), error)
                && l10n->setCurrency(merged.value(QStringLiteral("currency_code")),
                    merged.value(QStringLiteral("currency_symbol")).trimmed(), error)
                && db.setSettings({{QStringLiteral("academic_year"), year},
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
    const qsizetype classesAdded = classStreamCount() - classesBefore;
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
