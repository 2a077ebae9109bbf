// The staff registry tab of the staff page: its register, the staff dialog
// and the removal of a member.
#include "app/pages/staff/StaffMemberDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "core/records/IdentityKey.h"

#include "app/pages/staff/StaffPageCells.h"
#include "app/pages/staff/StaffPageModels.h"
#include "app/pages/staff/StaffPageRows.h"
#include <QHash>

#include "app/RoleAccess.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>

namespace orvanta {

using namespace staffpage;

namespace {

const QString kSubjectSpecialist = QStringLiteral("Subject Specialist");

// The user name proposed with a staff number: "staff" and its number
// ("STF-012" gives "staff12"); `fallback` when it ends in no digits.
QString userNameFor(const QString &staffNo, int fallback)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    const QRegularExpressionMatch match = digits.match(staffNo.trimmed());
    const qint64 number = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    return QStringLiteral("staff%1").arg(number > 0 ? number : fallback);
}

} // namespace

// The class a member holds, as the classes hub reads it: a stream that
// names the member its class teacher. A member whose own class field is
// empty (a school whose streams were given their teachers there, or by an
// import) showed "Subject Specialist" and was not counted among the class
// teachers while the hub said every stream had one. The row, the count and
// the hub read one fact.
QList<StaffRecord> StaffPage::withClassesHeld(QList<StaffRecord> members)
{
    QHash<int, QString> held;
    // Who keeps which stream, not how many it holds: a write to the learners
    // (a phone's roll-call, a payment's learner) reloads the page, and the
    // count read the learners of every stream once more.
    for (const ClassStreamRecord &stream :
        DatabaseManager::instance().classStreams(QString(), QString(), QString(), false)) {
        if (stream.classTeacherId > 0 && !held.contains(stream.classTeacherId))
            held.insert(
                stream.classTeacherId, QStringLiteral("%1 %2").arg(stream.gradeLevel, stream.streamName));
    }
    for (StaffRecord &member : members) {
        const QString own = member.assignedClass.trimmed();
        if ((own.isEmpty() || own == kSubjectSpecialist) && held.contains(member.id))
            member.assignedClass = held.value(member.id);
    }
    return members;
}

void StaffPage::reloadStaff()
{
    // The selected member stays selected when the registry is read again.
    const int index = selectedIndex(staffTable, shownStaff.size());
    const int selectedId = index >= 0 ? shownStaff.at(index).id : 0;
    {
        const WrittenRows::WholeRead read(*m_staffRows);
        staffModel->setMembers(withClassesHeld(DatabaseManager::instance().staffMembers(QString())));
    }
    applyStaffFilter();
    m_staffColumnsStale = true;
    fitStaleColumns();
    for (int row = 0; selectedId > 0 && row < shownStaff.size(); ++row) {
        if (shownStaff.at(row).id == selectedId) {
            staffTable->setCurrentIndex(staffTable->model()->index(row, 0));
            break;
        }
    }
}

bool StaffPage::reloadWrittenStaff()
{
    const std::optional<QSet<int>> written = m_staffRows->take();
    if (!written)
        return false;
    if (written->isEmpty())
        return true;
    QList<StaffRecord> fresh;
    bool textOrder = false;
    if (!DatabaseManager::instance().staffMembersAmong(
            QSet<qint64>(written->cbegin(), written->cend()), &fresh, &textOrder)) {
        m_staffRows->forget();
        return false;
    }
    // Each row written finds its place among the others by the registry's
    // order, its staff number's text; numbers stored otherwise (an integer
    // sorts before every text) read whole.
    if (!textOrder) {
        m_staffRows->forget();
        return false;
    }
    const std::optional<QList<StaffRecord>> members = placeWritten<StaffRecord>(staffModel->members(),
        *written, withClassesHeld(fresh), [](const StaffRecord &member) { return member.staffNo; });
    if (!members) {
        m_staffRows->forget();
        return false;
    }
    const int index = selectedIndex(staffTable, shownStaff.size());
    const int selectedId = index >= 0 ? shownStaff.at(index).id : 0;
    staffModel->keepMembers(*members, *written);
    applyStaffFilter();
    QList<int> rows;
    for (int row = 0; row < shownStaff.size(); ++row) {
        if (written->contains(shownStaff.at(row).id))
            rows.append(row);
        if (selectedId > 0 && shownStaff.at(row).id == selectedId
            && !(staffTable->currentIndex().isValid() && staffTable->currentIndex().row() == row))
            staffTable->setCurrentIndex(staffTable->model()->index(row, 0));
    }
    if (!m_staffColumnsStale && writtenRowsOverflow(staffTable, rows)) {
        m_staffColumnsStale = true;
        fitStaleColumns();
    }
    return true;
}

void StaffPage::applyStaffFilter()
{
    const QString search = staffSearchEdit ? staffSearchEdit->text().trimmed() : QString();
    const QString department = staffDepartmentCombo && staffDepartmentCombo->currentIndex() >= 1
        ? staffDepartmentCombo->currentText()
        : QString();
    staffFilter->setFilters(search, department);
    shownStaff.clear();
    double payroll = 0.0;
    double appraisal = 0.0;
    int classTeachers = 0;
    for (int row = 0; row < staffFilter->rowCount(); ++row) {
        const StaffRecord &member = *staffFilter->memberAt(row);
        shownStaff.append(member);
        payroll += member.basicSalary;
        appraisal += member.tpadScore;
        if (!member.assignedClass.isEmpty() && member.assignedClass != kSubjectSpecialist)
            ++classTeachers;
    }

    const bool empty = shownStaff.isEmpty();
    staffEmptyNote->setText(staffModel->members().isEmpty()
            ? QStringLiteral("No staff in the registry yet. Add the first member with \u201C+ Add Staff / "
                             "Teacher\u201D.")
            : QStringLiteral("No staff member matches the search or the department chosen."));
    staffEmptyNote->setVisible(empty);
    staffTable->setVisible(!empty);
    updateSelectionActions();

    if (staffSummaryLabel) {
        const LocalizationManager &money = *LocalizationManager::instance();
        const double average = shownStaff.isEmpty() ? 0.0 : appraisal / double(shownStaff.size());
        staffSummaryLabel->setText(QStringLiteral("Total Staff: <b>%1</b> | Class Teachers: <b>%2</b> | "
                                                  "Avg Appraisal: <b>%3%</b> | Monthly Payroll: <b>%4</b>")
                                       .arg(displayNumber(shownStaff.size()))
                                       .arg(displayNumber(classTeachers))
                                       .arg(QString::number(average, 'f', 1))
                                       .arg(money.formatMoney(payroll).toHtmlEscaped()));
    }
}

void StaffPage::onAddStaff()
{
    openStaffDialog(StaffRecord());
}

void StaffPage::onEditSelected()
{
    const int index = selectedIndex(staffTable, shownStaff.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Staff"),
            QStringLiteral("Please select a staff member from the table to edit."));
        return;
    }
    openStaffDialog(shownStaff.at(index));
}

void StaffPage::onDeleteStaff()
{
    const int index = selectedIndex(staffTable, shownStaff.size());
    if (index < 0) {
        Say::warning(
            this, QStringLiteral("Select Staff"), QStringLiteral("Please select a staff member to remove."));
        return;
    }
    // The member is taken by id before the question: a reload meanwhile
    // never turns the Yes on another row.
    const StaffRecord member = shownStaff.at(index);
    DatabaseManager &db = DatabaseManager::instance();
    // A member with payslips, duties, lessons or a class is retired, never
    // removed with them: said before the question; the store says it again
    // should another desk add one while the question stands.
    QString refusal;
    QString error;
    if (!db.recordDeleteRefusal(QStringLiteral("staff"), member.id, &refusal, &error)) {
        Say::critical(this, QStringLiteral("Failed"), error);
        return;
    }
    if (!refusal.isEmpty()) {
        Say::warning(this, QStringLiteral("Cannot Remove Staff"), refusal);
        return;
    }
    if (Say::question(this, QStringLiteral("Remove Staff"),
            QStringLiteral("Are you sure you want to remove staff member '%1' (Staff No: %2)?")
                .arg(member.fullName, member.staffNo),
            QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    const bool removed = db.deleteStaffMember(member.id, &error);
    reloadStaff();
    if (!removed) {
        Say::warning(this, QStringLiteral("Cannot Remove Staff"), error);
        return;
    }
    Say::information(
        this, QStringLiteral("Staff Removed"), QStringLiteral("Staff record removed successfully."));
}

void StaffPage::openStaffDialog(const StaffRecord &member)
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffMemberDialog::Choices choices;
    choices.streams = db.classStreams(QString(), QString());
    choices.departments = db.subjectDepartments();
    choices.subjects = db.activeSubjectNames(QString());
    // The next number after the highest stored one: a count of the rows
    // shown would hand out a number that a member already holds once a row
    // was removed or a filter is on.
    choices.proposedStaffNo = member.staffNo.isEmpty() ? db.nextStaffNumber() : member.staffNo;
    choices.proposedUserName = userNameFor(choices.proposedStaffNo, int(shownStaff.size()) + 1);

    StaffMemberDialog dialog(member, choices, this);
    // What the form gives back before the user touches it (a class shown by
    // its picker, subjects joined again) is no change of the user's. What it
    // read is the member as stored: the class a stream gives a member whose
    // own field is empty is shown, never stored, and is no change made
    // meanwhile by someone else.
    StaffRecord asListed = member;
    if (member.id > 0) {
        for (const StaffRecord &standing : db.staffMembers(QString())) {
            if (standing.id == member.id)
                asListed.assignedClass = standing.assignedClass;
        }
    }
    FormRead<StaffRecord> asRead(asListed, dialog.member());
    StaffRecord saved;
    StaffLoginRecord login;
    QString renumbered;
    dialog.setSaveHandler([&] {
        saved = dialog.member();
        if (saved.fullName.isEmpty() || saved.staffNo.isEmpty()) {
            Say::warning(&dialog, QStringLiteral("Missing Required Fields"),
                QStringLiteral("Staff Full Name and Staff No are required."));
            return false;
        }
        if (!dialog.appraisalAcceptable()) {
            Say::warning(&dialog, QStringLiteral("Appraisal Score"),
                QStringLiteral("Enter the TPAD appraisal score between 0 and 100, or leave it empty."));
            return false;
        }
        // A number proposed at open and left by the user is the store's to
        // draw in the save's own write: another desk may have given it to
        // someone meanwhile. A user name left as proposed from it follows it.
        const bool leftToTheStore = saved.id < 1 && writtenAlike(saved.staffNo, choices.proposedStaffNo);
        if (leftToTheStore) {
            saved.staffNo.clear();
            if (saved.networkUsername == choices.proposedUserName)
                saved.networkUsername.clear();
        }
        QString error;
        int newId = 0;
        QString given;
        // A class given from the class page while the form is open stays.
        const bool stored = saved.id > 0 ? db.saveStaffMemberEdit(saved, asRead, &error, &login)
                                         : db.saveStaffMember(saved, &error, &newId, &login, &given);
        if (!stored) {
            Say::critical(&dialog, QStringLiteral("Save Failed"), error);
            return false;
        }
        if (leftToTheStore) {
            saved.staffNo = given;
            if (!writtenAlike(given, choices.proposedStaffNo))
                renumbered = QStringLiteral("\n\nStaff number %1 was given: %2, proposed when this form "
                                            "opened, was given to another member meanwhile.")
                                 .arg(given, choices.proposedStaffNo);
        }
        if (saved.id < 1 && newId > 0)
            saved.id = newId;
        return true;
    });
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    QString homeroomNote;
    // The stream learns its teacher when the user chose the class; a class
    // left as the form showed it may have moved meanwhile, and is not
    // written again.
    if (!saved.assignedClass.isEmpty() && saved.assignedClass != asRead.shown.assignedClass) {
        for (ClassStreamRecord stream : std::as_const(choices.streams)) {
            if (QStringLiteral("%1 %2").arg(stream.gradeLevel, stream.streamName) != saved.assignedClass)
                continue;
            // The stream was read when the form opened: only its teacher
            // is this save's to write.
            FormRead<ClassStreamRecord> streamAsRead(stream);
            stream.classTeacherId = saved.id;
            stream.classTeacherName = saved.fullName;
            QString error;
            if (!db.saveClassStreamEdit(stream, streamAsRead, &error))
                homeroomNote = error;
            break;
        }
    }
    reloadStaff();
    reloadClassStreams();
    // The member learns how to sign in: the login, the role it signs in
    // with, and that the first sign-in uses the school's first sign-in
    // password (which the head sees and sets in the settings) and must choose
    // a password of their own. The password itself is not shown.
    QString loginText;
    if (login.created) {
        loginText = QStringLiteral("\n\nSign-in account created: %1, role %2. The first sign-in is with the "
                                   "school's first sign-in password (Settings \u203a Staff First Sign-in "
                                   "Password); a password of their own must then be chosen.")
                        .arg(login.userName, login.role);
    } else if (!login.userName.isEmpty()) {
        loginText
            = QStringLiteral("\n\nSign-in account: %1, role %2 (unchanged).").arg(login.userName, login.role);
    }
    // "All Departmental" speaks of a teacher; a bursar or a nurse without
    // subjects teaches none.
    const bool teachingLogin = login.role.isEmpty() || RoleAccess::isTeacherRole(login.role);
    // Named as stored: a class given from the class page while the form was
    // open stands, and is the one named.
    StaffRecord stored = saved;
    for (const StaffRecord &member : db.staffMembers()) {
        if (member.id == saved.id) {
            stored = member;
            break;
        }
    }
    QString subjects = stored.teachingSubjects;
    if (subjects.isEmpty())
        subjects = teachingLogin ? QStringLiteral("All Departmental") : QStringLiteral("None");
    Say::information(this, QStringLiteral("Staff Saved"),
        QStringLiteral("Staff profile for %1 saved successfully.\nHomeroom Class: %2\nAssigned Subjects: %3")
                .arg(stored.fullName,
                    stored.assignedClass.isEmpty() ? QStringLiteral("None (Subject Specialist)")
                                                   : stored.assignedClass,
                    subjects)
            + renumbered + loginText);
    // The member is saved either way; a stream that could not take the new
    // class teacher is said so, not passed over.
    if (!homeroomNote.isEmpty()) {
        Say::warning(this, QStringLiteral("Homeroom Not Updated"),
            QStringLiteral("The class stream %1 could not record %2 as its class teacher:\n%3")
                .arg(saved.assignedClass, saved.fullName, homeroomNote));
    }
}

} // namespace orvanta
