// The subjects tab of the staff page: the catalogue register, the subject
// dialog, the core/elective switch, removal and the curricula's defaults.
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staff/StaffPageCells.h"
#include "app/pages/staff/SubjectDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace orvanta {

using namespace staffpage;

// Reads the catalogue through the tab's three filters into shownSubjects and fills table row n
// from entry n of that list. The edit, toggle and delete handlers depend on this match: they turn
// the selected row into an index and take the record there, so a change to the list has to come
// with a refill of the table.
void StaffPage::reloadSubjects()
{
    const QString search = subjectSearchEdit ? subjectSearchEdit->text().trimmed() : QString();
    const QString department = subjectDepartmentCombo ? subjectDepartmentCombo->currentText() : QString();
    const QString category = subjectCategoryCombo ? subjectCategoryCombo->currentText() : QString();
    shownSubjects = DatabaseManager::instance().schoolSubjects(search, department, category, QString());

    ShortNames shortNames;
    int core = 0;
    // The subject chosen stays chosen by its own id: a toggle or an edit
    // after a reload acts on it or, once it is gone, on nothing.
    KeptChoice kept(subjectTable);
    TableFill subjectTableFill(subjectTable);
    // Shrinking the count deletes the rows cut off, and setItem below replaces the items of the
    // others, so the chosen subject has to be noted before this point and restored after the fill.
    subjectTable->setRowCount(int(shownSubjects.size()));
    for (int row = 0; row < shownSubjects.size(); ++row) {
        const SubjectRecord &s = shownSubjects.at(row);
        // The match is exact and case-sensitive; whatever else the category holds is shown and
        // counted as an elective.
        const bool isCore = s.category == QLatin1String("Compulsory");
        if (isCore)
            ++core;
        QTableWidgetItem *code = cell(s.code, nullptr, true);
        code->setTextAlignment(Qt::AlignCenter);
        // The id sits on the item in column 0 because row numbers shift when a filter, an addition
        // or a removal changes the list.
        code->setData(KeptChoice::KeyRole, s.id);
        subjectTable->setItem(row, 0, code);
        subjectTable->setItem(row, 1, cell(s.name, nullptr, true));
        subjectTable->setItem(row, 2, cell(shortNames.of(s.curriculumId, QString())));
        subjectTable->setItem(row, 3, cell(s.department));
        subjectTable->setItem(row, 4,
            cell(isCore ? QStringLiteral("\u2605 Compulsory (Core)")
                        : QStringLiteral("\u25C6 Optional (Elective)"),
                isCore ? "#047857" : "#6d28d9", true));
        // "All Grades" is only the wording of the cell: the record in shownSubjects keeps its
        // empty text, and that is what the edit form receives.
        subjectTable->setItem(
            row, 5, cell(s.applicableGrades.isEmpty() ? QStringLiteral("All Grades") : s.applicableGrades));
        QTableWidgetItem *lessons = cell(QStringLiteral("%1 periods / wk").arg(s.weeklyLessons));
        lessons->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        subjectTable->setItem(row, 6, lessons);
        subjectTable->setItem(
            row, 7, cell(s.status, s.status == QLatin1String("Active") ? "#15803d" : "#94a3b8"));
    }
    subjectTableFill.finish();
    kept.restore();
    const bool empty = shownSubjects.isEmpty();
    const bool filtered = !search.isEmpty() || subjectDepartmentCombo->currentIndex() > 0
        || subjectCategoryCombo->currentIndex() > 0;
    subjectEmptyNote->setText(filtered
            ? QStringLiteral("No subject matches the search or the filters chosen.")
            : QStringLiteral(
                "No subjects in the catalogue yet. Add one with \u201C+ Add Subject\u201D, or "
                "load the standard subjects with \u201CLoad Active Curricula Subjects\u201D under "
                "\u201CMore\u201D."));
    // The note and the table take turns: one is hidden whenever the other is shown.
    subjectEmptyNote->setVisible(empty);
    subjectTable->setVisible(!empty);
    // Comes after the restore, when the list, the rows and the selection agree again.
    updateSelectionActions();

    if (subjectSummaryLabel) {
        // The figures cover the rows shown, not the whole catalogue, once a filter is on.
        // Electives are what is left after the core ones: 14 shown with 9 compulsory gives 5.
        subjectSummaryLabel->setText(QStringLiteral(
            "Total Subjects: <b>%1</b> | Compulsory (Core): <b>%2</b> | Optional (Electives): <b>%3</b>")
                                         .arg(displayNumber(shownSubjects.size()), displayNumber(core),
                                             displayNumber(shownSubjects.size() - core)));
    }
}

void StaffPage::onAddSubject()
{
    openSubjectDialog(SubjectRecord());
}

void StaffPage::onEditSubject()
{
    const int index = selectedIndex(subjectTable, shownSubjects.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Subject"),
            QStringLiteral("Please select a subject from the table to edit."));
        return;
    }
    openSubjectDialog(shownSubjects.at(index));
}

// Only the id is sent, and the store works out the new category, so a stale row cannot dictate it.
// With a category filter on, the toggled subject may drop out of the list at the reload.
void StaffPage::onToggleSubjectCategory()
{
    const int index = selectedIndex(subjectTable, shownSubjects.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Subject"),
            QStringLiteral("Please select a subject to toggle between Compulsory and Optional."));
        return;
    }
    QString error;
    if (!DatabaseManager::instance().toggleSubjectCategory(shownSubjects.at(index).id, &error)) {
        Say::critical(this, QStringLiteral("Toggle Failed"), error);
        return;
    }
    reloadSubjects();
}

void StaffPage::onDeleteSubject()
{
    const int index = selectedIndex(subjectTable, shownSubjects.size());
    if (index < 0) {
        Say::warning(
            this, QStringLiteral("Select Subject"), QStringLiteral("Please select a subject to delete."));
        return;
    }
    // A copy, not a reference into shownSubjects: a reload while the question stands replaces that
    // list, and the answer must still apply to the subject that was named.
    const SubjectRecord subject = shownSubjects.at(index);
    if (Say::question(this, QStringLiteral("Delete Subject"),
            QStringLiteral("Are you sure you want to delete subject '%1 (%2)'?")
                .arg(subject.name, subject.code),
            QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!DatabaseManager::instance().deleteSchoolSubject(subject.id, &error)) {
        Say::critical(this, QStringLiteral("Delete Failed"), error);
        return;
    }
    // Reloaded before the message, so the row is already gone from the table when the removal is
    // announced.
    reloadSubjects();
    Say::information(
        this, QStringLiteral("Subject Deleted"), QStringLiteral("Subject removed successfully."));
}

void StaffPage::onResetDefaultSubjects()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Read once, before the question: the curricula named to the user are the very ones
    // provisioned after a Yes, even if the active set changes meanwhile.
    const QStringList ids = catalog.activeCurriculumIds();
    QStringList names;
    for (const QString &id : ids)
        names << catalog.curriculumDefinition(id).name;
    // The run adds the missing class streams as well as the subjects: the
    // question says so, and the answer says what each curriculum got.
    if (Say::question(this, QStringLiteral("Load Active Curricula Subjects"),
            QStringLiteral("This will add default subjects, and the class streams of grades that have none, "
                           "for all active curricula at your school:\n\u2022 %1\n\nProceed?")
                .arg(names.join(QStringLiteral("\n\u2022 "))),
            QMessageBox::Yes)
        != QMessageBox::Yes) {
        return;
    }
    const ProvisioningReport report = catalog.provisionChosenCurricula(ids);
    // Both registers are read again before the report is judged, because a run with failures may
    // still have added some subjects or streams.
    reloadSubjects();
    reloadClassStreams();
    // A refused stream or subject is not passed over in silence.
    if (report.failed()) {
        Say::warning(this, QStringLiteral("Subjects Partly Loaded"),
            QStringLiteral("%1\n\nSome standard subjects or streams could not be added:\n%2")
                .arg(report.summary(), report.failures.join(QLatin1Char('\n'))));
        return;
    }
    Say::information(this, QStringLiteral("Subjects Loaded"), report.summary());
}

namespace {

// The subject as the store holds it after a save: by id, else (a new one)
// by its code; the form's record when neither is found.
SubjectRecord storedSubject(const DatabaseManager &db, const SubjectRecord &saved)
{
    // Read without the page's filters, so a saved subject is found even when the current search
    // hides it.
    const QList<SubjectRecord> subjects = db.schoolSubjects();
    for (const SubjectRecord &subject : subjects) {
        // The id decides alone when there is one, with no second try by code. Without one, a form
        // code of " mat " finds the stored "MAT", since the form's side is trimmed and case is
        // ignored.
        if (saved.id > 0 ? subject.id == saved.id
                         : subject.code.compare(saved.code.trimmed(), Qt::CaseInsensitive) == 0)
            return subject;
    }
    return saved;
}

} // namespace

// The record passed in may be an element of shownSubjects, which any reload replaces. It is
// therefore read only before the dialog runs; everything after that works from saved.
void StaffPage::openSubjectDialog(const SubjectRecord &subject)
{
    DatabaseManager &db = DatabaseManager::instance();
    SubjectDialog dialog(subject, db.subjectDepartments(), this);
    // What the form gives back before the user touches it is no change of
    // the user's, whatever way it shows a value.
    FormRead<SubjectRecord> asRead(subject, dialog.subject());
    SubjectRecord saved;
    dialog.setSaveHandler([&] {
        // Taken afresh at each attempt, so corrections made after a refused save are included. The
        // variable lives outside the handler because the code after the dialog needs the last
        // values.
        saved = dialog.subject();
        if (saved.code.isEmpty() || saved.name.isEmpty()) {
            Say::warning(&dialog, QStringLiteral("Missing Information"),
                QStringLiteral("Subject Code and Name are required."));
            return false;
        }
        QString error;
        // One call serves new and edited subjects alike. It is not asked for a new id, which is
        // why storedSubject can look a subject up by its code.
        if (!db.saveSchoolSubjectEdit(saved, asRead, &error)) {
            Say::critical(&dialog, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    reloadSubjects();
    // Named as stored: a field the user left alone took what stands now,
    // which may not be what the form held.
    const SubjectRecord stored = storedSubject(db, saved);
    // All three values go into one arg call, so a "%2" typed in a subject's name is shown as it is
    // and not filled in.
    Say::information(this, QStringLiteral("Subject Saved"),
        QStringLiteral("Subject '%1 (%2)' [%3] configured successfully.")
            .arg(stored.name, stored.code, stored.category));
}

} // namespace orvanta
