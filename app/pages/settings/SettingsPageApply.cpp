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
#include <QHash>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>

namespace orvanta {

namespace {

struct Change
{
    QString before;
    QString after;
};

QString curriculaNames(const CurriculumCatalog &catalog, const QStringList &ids)
{
    QStringList names;
    for (const QString &id : ids)
        names << catalog.curriculum(id).name;
    return names.join(QStringLiteral(", "));
}

// The activity-log entry of one Apply: what changed, each from what to what,
// or that nothing did.
QString appliedSettingsDetails(const CurriculumCatalog &catalog, const Change &language,
    const Change &currency, const Change &symbol, const QPair<QStringList, QStringList> &curricula)
{
    QStringList changes;
    if (language.before != language.after)
        changes << QStringLiteral("language %1 to %2").arg(language.before, language.after);
    if (currency.before != currency.after || symbol.before != symbol.after) {
        changes << QStringLiteral("currency %1 (%2) to %3 (%4)")
                       .arg(currency.before, symbol.before, currency.after, symbol.after);
    }
    if (curricula.first != curricula.second) {
        changes << QStringLiteral("curricula %1 to %2")
                       .arg(curriculaNames(catalog, curricula.first),
                           curriculaNames(catalog, curricula.second));
    }
    if (changes.isEmpty()) {
        return QStringLiteral("Regional settings applied unchanged: language %1, currency %2, curricula %3")
            .arg(language.after, currency.after, curriculaNames(catalog, curricula.second));
    }
    return QStringLiteral("Regional settings changed: %1").arg(changes.join(QStringLiteral("; ")));
}

// What stays of the curricula no longer chosen: their classes and subjects,
// counted. A class or subject stored without a curriculum belongs to the
// primary one, as the provisioning reads it.
QString keptCurriculaNote(const DatabaseManager &db, const CurriculumCatalog &catalog,
    const QStringList &dropped, const QString &primaryBefore)
{
    if (dropped.isEmpty())
        return {};
    QHash<QString, int> classes;
    QHash<QString, int> subjects;
    const auto owner = [&primaryBefore](const QString &id) { return id.isEmpty() ? primaryBefore : id; };
    for (const ClassStreamRecord &stream : db.classStreams())
        ++classes[owner(stream.curriculumId)];
    for (const SubjectRecord &subject : db.schoolSubjects())
        ++subjects[owner(subject.curriculumId)];
    QStringList lines;
    for (const QString &id : dropped) {
        lines << QStringLiteral("%1: %2 class(es) and %3 subject(s) kept.")
                     .arg(catalog.curriculum(id).name, QString::number(classes.value(id)),
                         QString::number(subjects.value(id)));
    }
    return QStringLiteral("The classes and subjects of curricula no longer chosen are kept, since they may "
                          "hold learners and marks:\n%1")
        .arg(lines.join(QLatin1Char('\n')));
}

} // namespace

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
    const QString currencyBefore = l10n->currencyCode();
    const QString symbolBefore = l10n->currencySymbol();
    // Only a curriculum chosen in this apply gets classes and subjects: one
    // the school already ran keeps the classes the school left it, also when
    // it deleted grades it does not teach.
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
    // A curriculum no longer chosen keeps its classes and subjects (they may
    // hold learners and marks); the box says so, and how many.
    QStringList dropped;
    for (const QString &id : runningBefore) {
        if (!chosen.contains(id))
            dropped << id;
    }
    const QString keptNote = keptCurriculaNote(db, catalog, dropped, primaryBefore);
    const QString auditDetails = appliedSettingsDetails(catalog, {languageBefore, languageCode},
        {currencyBefore, currencyCode}, {symbolBefore, symbol}, {runningBefore, chosen});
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
                && db.setSettingsWithAudit({{QStringLiteral("active_curricula"), ids.join(QLatin1Char(','))},
                                               {QStringLiteral("curriculum_id"), ids.first()}},
                    QStringLiteral("SETTINGS_UPDATE"), auditDetails, &error);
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
    if (!keptNote.isEmpty())
        text += QStringLiteral("\n\n%1").arg(keptNote);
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
