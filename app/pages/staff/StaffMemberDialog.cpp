/*
 * Edits one staff record in three cards: identity, teaching allocation and pay. The constructor
 * shows stored values even when the current lists no longer offer them, and member() reads the
 * fields back over a copy of the original record. While the user types, updateSignInRole asks
 * signInRole which login and role the entries would lead to and shows the answer, or a warning
 * when another member holds the username. The usernames held by others are read once at
 * construction, so the warning reflects that moment. The appraisal score has its own check,
 * appraisalAcceptable, which member() does not call.
 */
#include "app/pages/staff/StaffMemberDialog.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"
#include "core/ui/FormCensus.h"
#include "core/ui/MultiSelectComboBox.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace orvanta {

namespace {
const FormCensus::Entry censusStaffNew("new staff member", FormCensus::Kind::Creates);
const FormCensus::Entry censusStaffEdit("staff member", FormCensus::Kind::Edits);
} // namespace

namespace {

// Both titles share one text here. The body scrolls because the three cards can be taller than a
// small screen.
StaffFormDialog::Frame staffMemberFrame(bool isNew)
{
    StaffFormDialog::Frame frame;
    frame.windowTitle = isNew ? QStringLiteral("Add Staff / Class Teacher")
                              : QStringLiteral("Edit Staff & Teaching Allocation");
    frame.title = frame.windowTitle;
    frame.subtitle = QStringLiteral(
        "Assign homeroom class, departments, learning areas, TPAD appraisal, and compensation.");
    frame.icon = 0xF51C;
    frame.saveText = QStringLiteral("Save Staff Record");
    frame.preferred = QSize(760, 660);
    frame.minimum = QSize(440, 360);
    frame.scrolling = true;
    return frame;
}

// The cursor is put at the start so that a text longer than the box shows its beginning. The
// placeholder is visible only while the box is empty.
QLineEdit *lineEdit(const QString &objectName, const QString &text, const QString &placeholder = QString())
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setCursorPosition(0);
    return edit;
}

} // namespace

// Finds the stream that a stored class text refers to and gives its position in `streams`, or -1
// for an empty text or no match. The position counts streams, not entries of the homeroom
// selector, which has one more entry at its top.
int StaffMemberDialog::homeroomIndex(const QString &assignedClass, const QList<ClassStreamRecord> &streams)
{
    const QString stored = assignedClass.trimmed();
    if (stored.isEmpty())
        return -1;
    QString grade;
    QString streamName;
    DatabaseManager::splitAssignedClass(stored, &grade, &streamName);
    int found = -1;
    for (int i = 0; i < streams.size(); ++i) {
        const ClassStreamRecord &s = streams.at(i);
        const QString text = QStringLiteral("%1 %2").arg(s.gradeLevel, s.streamName);
        // A stream matches by its full text, by its grade alone, or by grade plus a stream name
        // that counts as the same identity. The last form needs a stream name, so an empty one
        // cannot match through it. The loop runs to the end and the last match wins: a stored
        // "Grade 4" with streams "Grade 4 East" and "Grade 4 West" gives the position of West.
        if (text == stored || s.gradeLevel == stored
            || (!streamName.isEmpty() && s.gradeLevel == grade
                && sameIdentity(IdentityKind::Stream, s.streamName, streamName)))
            found = i;
    }
    return found;
}

StaffMemberDialog::StaffMemberDialog(const StaffRecord &member, const Choices &choices, QWidget *parent)
    : StaffFormDialog(member.id < 1 ? censusStaffNew : censusStaffEdit, staffMemberFrame(member.id < 1), parent)
    , m_member(member)
{
    setObjectName(QStringLiteral("StaffMemberDialog"));
    const bool isNew = member.id < 1;

    QGridLayout *identity = addCard(QStringLiteral("Staff Identification & Profile"));
    // The proposed number fills in whenever the record has none, for a stored member as well as a
    // new one. The username below follows the same rule.
    staffNoEdit = lineEdit(
        QStringLiteral("staffNoEdit"), member.staffNo.isEmpty() ? choices.proposedStaffNo : member.staffNo);
    fullNameEdit = lineEdit(
        QStringLiteral("fullNameEdit"), member.fullName, QStringLiteral("e.g. Grace Wanjiru Mwangi"));
    tscEdit = lineEdit(
        QStringLiteral("tscEdit"), member.tscNumber, QStringLiteral("e.g. TSC / Registration / ID No"));
    phoneEdit = lineEdit(QStringLiteral("phoneEdit"), member.phone, QStringLiteral("e.g. +254 712 345 678"));
    userNameEdit = lineEdit(QStringLiteral("userNameEdit"),
        member.networkUsername.isEmpty() ? choices.proposedUserName : member.networkUsername);
    emailEdit
        = lineEdit(QStringLiteral("emailEdit"), member.email, QStringLiteral("e.g. g.mwangi@school.ac.ke"));
    qualificationCombo = new QComboBox();
    qualificationCombo->setObjectName(QStringLiteral("qualificationCombo"));
    qualificationCombo->setEditable(true);
    qualificationCombo->addItems({QStringLiteral("B.Ed (Science)"), QStringLiteral("B.Ed (Arts)"),
        QStringLiteral("B.Ed (Primary Option)"), QStringLiteral("Diploma in Education"),
        QStringLiteral("M.Ed (Educational Administration)"),
        QStringLiteral("Postgraduate Diploma in Education (PGDE)"), QStringLiteral("P1 Certificate"),
        QStringLiteral("CPA(K) / B.Com (Finance)")});
    // The box is editable, so a stored qualification outside the list is shown as text. Without
    // one, the first entry of the list is selected.
    if (!member.qualification.isEmpty())
        qualificationCombo->setCurrentText(member.qualification);
    // The member's status stays as it is unless it is changed here; a new
    // member starts serving.
    statusCombo = new QComboBox();
    statusCombo->setObjectName(QStringLiteral("statusCombo"));
    statusCombo->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    const QString status = member.status.trimmed();
    if (!isNew && !status.isEmpty()) {
        // This box is not editable, and setCurrentText does nothing there for a text it does not
        // list. A stored "On Leave" is therefore added first; otherwise the form would show
        // "Active" and save that.
        if (statusCombo->findText(status) < 0)
            statusCombo->addItem(status);
        statusCombo->setCurrentText(status);
    }
    placeField(identity, QStringLiteral("Staff Identification No"), staffNoEdit, true, 0, 0);
    placeField(identity, QStringLiteral("Full Name"), fullNameEdit, true, 0, 1);
    placeField(identity, QStringLiteral("Teacher Reg / National ID"), tscEdit, false, 1, 0);
    placeField(identity, QStringLiteral("Official Contact Phone"), phoneEdit, true, 1, 1);
    placeField(identity, QStringLiteral("Portal Username"), userNameEdit, false, 2, 0, 1,
        QStringLiteral("Username for phone / laptop portal sign-in"));
    placeField(identity, QStringLiteral("Email Address"), emailEdit, false, 2, 1);
    placeField(identity, QStringLiteral("Highest Qualification"), qualificationCombo, false, 3, 0);
    placeField(identity, QStringLiteral("Employment Status"), statusCombo, false, 3, 1);

    QGridLayout *allocation = addCard(QStringLiteral("Teaching Allocation & Curriculum"));
    homeroomCombo = new QComboBox();
    homeroomCombo->setObjectName(QStringLiteral("homeroomCombo"));
    // The empty data is what member() returns as the assigned class when no homeroom is chosen.
    homeroomCombo->addItem(
        QStringLiteral("\u2014 None (Subject Specialist / Non-Homeroom) \u2014"), QString());
    for (const ClassStreamRecord &s : choices.streams) {
        const QString text = QStringLiteral("%1 %2").arg(s.gradeLevel, s.streamName);
        homeroomCombo->addItem(text, text);
    }
    // A class no stream names (its stream removed or renamed since) is shown
    // as stored: the form saved untouched must not take the member off it.
    const int homeroom = homeroomIndex(member.assignedClass, choices.streams);
    if (homeroom < 0 && !member.assignedClass.trimmed().isEmpty()) {
        // The label is trimmed but the data keeps the stored text exactly, so saving an untouched
        // form returns the same value.
        homeroomCombo->addItem(member.assignedClass.trimmed(), member.assignedClass);
        homeroomCombo->setCurrentIndex(homeroomCombo->count() - 1);
    } else {
        // Shifted by one for the "None" entry at the top: stream 2 is entry 3, and -1 for no class
        // becomes entry 0.
        homeroomCombo->setCurrentIndex(homeroom + 1);
    }
    departmentCombo = new QComboBox();
    departmentCombo->setObjectName(QStringLiteral("departmentCombo"));
    departmentCombo->setEditable(true);
    departmentCombo->addItems(choices.departments);
    // A stored department need not be in the list, as this box accepts free text.
    if (!member.roleDepartment.isEmpty())
        departmentCombo->setCurrentText(member.roleDepartment);
    subjectsCombo = new MultiSelectComboBox();
    subjectsCombo->setObjectName(QStringLiteral("subjectsCombo"));
    subjectsCombo->setPlaceholderText(
        QStringLiteral("\u2014 Select Subjects / Learning Areas Assigned \u2014"));
    subjectsCombo->addItems(choices.subjects);
    // The subjects are stored as one text separated by commas, so "Mathematics, Art" becomes two
    // entries once the spaces are trimmed. Blank text means no subjects and goes to the next
    // branch.
    if (!member.teachingSubjects.trimmed().isEmpty()) {
        QStringList stored;
        for (const QString &part : member.teachingSubjects.split(QLatin1Char(','), Qt::SkipEmptyParts))
            stored << part.trimmed();
        // A subject no longer offered (made inactive since) stays listed and
        // ticked: the form saved untouched must not narrow what the member
        // teaches.
        for (const QString &subject : std::as_const(stored)) {
            // Compared without regard to case, so a stored "art" does not add a second entry
            // beside an offered "Art". Missing subjects have to be in the list before the ticks
            // are set below.
            if (!subject.isEmpty() && !choices.subjects.contains(subject, Qt::CaseInsensitive))
                subjectsCombo->addItems({subject});
        }
        subjectsCombo->setCheckedTexts(stored);
    } else if (isNew && !member.roleDepartment.isEmpty()) {
        // Proposed for a new member only: a stored member without subjects
        // teaches the whole department, and an untouched form keeps that.
        QStringList named;
        // Ticks each offered subject whose name occurs in the department text. A department of
        // "Mathematics & Physics" ticks both "Mathematics" and "Physics" when they are offered,
        // while "Administration" may tick none.
        for (const QString &subject : choices.subjects) {
            if (member.roleDepartment.contains(subject, Qt::CaseInsensitive))
                named << subject;
        }
        subjectsCombo->setCheckedTexts(named);
    }
    placeField(allocation, QStringLiteral("Homeroom Class Assigned"), homeroomCombo, false, 0, 0);
    placeField(allocation, QStringLiteral("Academic Department"), departmentCombo, false, 0, 1);
    placeField(allocation, QStringLiteral("Teaching Subjects Assigned (Multi-Select)"), subjectsCombo, false,
        1, 0, 2, QStringLiteral("Select multiple learning areas taught by this instructor"));
    // The login's role is read from the department field: the form says
    // which role that gives before anything is saved.
    signInRoleLabel = new QLabel();
    signInRoleLabel->setObjectName(QStringLiteral("signInRoleLabel"));
    signInRoleLabel->setTextFormat(Qt::PlainText);
    signInRoleLabel->setWordWrap(true);
    placeField(allocation, QStringLiteral("Portal Sign-in Role"), signInRoleLabel, false, 2, 0, 2);
    // Collects the usernames of the other members, with the member being edited left out so that
    // keeping one's own name raises no warning. The keys are trimmed and in lower case, the form
    // in which signInRole reads the typed name; blank usernames are skipped, as many members may
    // have none.
    for (const StaffRecord &other : DatabaseManager::instance().staffMembers()) {
        const QString held = other.networkUsername.trimmed().toLower();
        if (other.id != member.id && !held.isEmpty())
            m_heldUserNames.insert(held, other.fullName.trimmed());
    }
    // Called once by hand so the label has text from the start. It reads the identity fields and
    // the department box, so it can run only after all of them exist.
    updateSignInRole();
    // Department, username and full name each refresh the label: the first can change the role,
    // the other two the login name it belongs to.
    connect(departmentCombo, &QComboBox::currentTextChanged, this, &StaffMemberDialog::updateSignInRole);
    connect(userNameEdit, &QLineEdit::textChanged, this, &StaffMemberDialog::updateSignInRole);
    connect(fullNameEdit, &QLineEdit::textChanged, this, &StaffMemberDialog::updateSignInRole);

    QGridLayout *pay = addCard(QStringLiteral("Performance Appraisal & Compensation"));
    // A new member has no appraisal yet: the score starts empty rather than
    // at a figure nobody gave.
    tpadSpin = new NumberEdit();
    tpadSpin->setObjectName(QStringLiteral("tpadSpin"));
    // An empty box is kept apart from a score of 0: empty means not appraised, while 0 is a figure
    // within the range.
    tpadSpin->setRange(0, 100);
    tpadSpin->setDecimals(1);
    tpadSpin->setPlaceholderText(QStringLiteral("Not yet appraised (0 – 100 %)"));
    // A score stored finer than the box's one decimal is shown as stored.
    if (!isNew)
        ShowStored::number(tpadSpin, member.tpadScore);
    salarySpin = new QDoubleSpinBox();
    salarySpin->setObjectName(QStringLiteral("salarySpin"));
    // The store's money bound: a salary stored up to it is shown and saved
    // back as stored, never clamped to a narrower box.
    salarySpin->setRange(0, kMaxMoneyAmount);
    salarySpin->setSingleStep(1000);
    salarySpin->setDecimals(2);
    // The currency symbol is only for display; value() still gives the bare number.
    salarySpin->setPrefix(LocalizationManager::instance()->currencySymbol() + QLatin1Char(' '));
    // A new member starts at 0, whatever salary the passed record holds.
    ShowStored::number(salarySpin, isNew ? 0 : member.basicSalary);
    placeField(pay, QStringLiteral("TPAD Appraisal Score"), tpadSpin, false, 0, 0);
    placeField(pay, QStringLiteral("Basic Monthly Salary"), salarySpin, false, 0, 1);
}

// Overlays the fields on the original record, so its id and anything the form does not show are
// kept. The dialog's copy is not changed, and the method can be called repeatedly.
StaffRecord StaffMemberDialog::member() const
{
    StaffRecord r = m_member;
    r.staffNo = staffNoEdit->text().trimmed();
    r.fullName = fullNameEdit->text().trimmed();
    r.tscNumber = tscEdit->text().trimmed();
    r.phone = phoneEdit->text().trimmed();
    // Lower case here matches the keys of the held usernames, so "GMwangi" and "gmwangi" count as
    // one login.
    r.networkUsername = userNameEdit->text().trimmed().toLower();
    r.email = emailEdit->text().trimmed();
    r.qualification = qualificationCombo->currentText().trimmed();
    r.status = statusCombo->currentText();
    // Taken from the entry's data and not its label: empty for "None", and the untouched stored
    // text for a class no stream names.
    r.assignedClass = homeroomCombo->currentData().toString();
    r.roleDepartment = departmentCombo->currentText().trimmed();
    // Joined with the comma that the constructor splits on, so the list survives being saved and
    // opened again.
    r.teachingSubjects = subjectsCombo->checkedTexts().join(QStringLiteral(", "));
    r.tpadScore = tpadSpin->value();
    r.basicSalary = salarySpin->value();
    return r;
}

// Works out the login name the entries lead to, looks for an account under it, and gives that
// account's role if it would be kept, or else the role the department gives. Nothing is saved.
// `existing` and `userName` are optional results, and either may be null.
QString StaffMemberDialog::signInRole(bool *existing, QString *userName) const
{
    // Read from the fields that decide it, as member() would give them: the
    // form asks while it is still being built.
    StaffRecord entered = m_member;
    entered.staffNo = staffNoEdit->text().trimmed();
    entered.fullName = fullNameEdit->text().trimmed();
    entered.networkUsername = userNameEdit->text().trimmed().toLower();
    entered.roleDepartment = departmentCombo->currentText().trimmed();
    const QString name = DatabaseManager::staffLoginName(entered);
    // An account id of 0 or below is taken as no account. A found account still counts as kept
    // only if the username was typed, or if it is the login this member already had when the form
    // opened.
    const UserAccount account = DatabaseManager::instance().userAccount(name);
    // A typed login name that an account holds keeps that account; a name
    // made from the full name moves on to a free one unless it is the
    // member's own login.
    const bool kept = account.id > 0
        && (!entered.networkUsername.isEmpty()
            || (!m_member.networkUsername.isEmpty() && account.username == m_member.networkUsername));
    if (existing)
        *existing = kept;
    if (userName)
        *userName = name;
    // The department has no influence on a kept account. If the typed "gmwangi" already has an
    // account, its present role is returned even after the department is changed; for a name
    // without an account, the department text decides.
    return kept ? account.role : RoleAccess::staffLoginRole(entered.roleDepartment);
}

// Rewrites the label from the current entries. A username held by another member takes precedence
// over the role text, because the role would describe someone else's login.
void StaffMemberDialog::updateSignInRole()
{
    if (!signInRoleLabel)
        return;
    bool existing = false;
    QString userName;
    const QString role = signInRole(&existing, &userName);
    const auto holder = m_heldUserNames.constFind(userName);
    // The warning needs a typed username. With the field empty the name is derived by the store,
    // and the label goes on to the role even if that derived name is held.
    if (!userNameEdit->text().trimmed().isEmpty() && holder != m_heldUserNames.cend()) {
        signInRoleLabel->setText(QStringLiteral("The username \u201c%1\u201d is held by %2; choose another.")
                                     .arg(userName, holder.value()));
        return;
    }
    // Role and name are passed to one arg() call, which fills both places in a single pass, so a
    // percent sign followed by a digit in the role is not taken for a placeholder.
    signInRoleLabel->setText(existing
            ? QStringLiteral("%1 \u2014 the account \u201c%2\u201d already exists and keeps its role.")
                  .arg(role, userName)
            : QStringLiteral("%1 \u2014 the new account gets this role from the Academic Department.")
                  .arg(role));
}

// An empty score passes, since a member may not have been appraised yet; anything typed must
// satisfy the box itself. member() reads the score without this test, so the caller should ask
// here before it saves.
bool StaffMemberDialog::appraisalAcceptable() const
{
    return tpadSpin->text().trimmed().isEmpty() || tpadSpin->isAcceptable();
}

} // namespace orvanta
