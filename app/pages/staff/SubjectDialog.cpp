/*
 * Fills a form from one subject record and turns the form back into a record. The constructor
 * loads each field from the record it is given; subject() copies that same record and overwrites
 * just the fields the form edits, so the id and whatever else is not shown come back unchanged. An
 * id below 1 means a new subject, which selects the window texts and the census entry passed to
 * the base class.
 */
#include "app/pages/staff/SubjectDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/ui/FormCensus.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace orvanta {

namespace {
const FormCensus::Entry censusSubjectNew("new subject", FormCensus::Kind::Creates);
const FormCensus::Entry censusSubjectEdit("subject", FormCensus::Kind::Edits);
} // namespace

namespace {

// Called in the constructor's initialiser list, before m_subject exists, so it takes the flag as a
// parameter and reads no member.
StaffFormDialog::Frame subjectFrame(bool isNew)
{
    StaffFormDialog::Frame frame;
    frame.windowTitle = isNew ? QStringLiteral("Add New Institutional Subject")
                              : QStringLiteral("Edit Subject / Learning Area");
    frame.title = isNew ? QStringLiteral("Add Institutional Subject")
                        : QStringLiteral("Edit Subject / Learning Area");
    frame.subtitle = QStringLiteral(
        "Configure subject code, department, core/elective classification, and weekly periods.");
    frame.icon = 0xF02D;
    frame.saveText = QStringLiteral("Save Subject");
    frame.preferred = QSize(640, 500);
    frame.minimum = QSize(420, 340);
    return frame;
}

} // namespace

SubjectDialog::SubjectDialog(const SubjectRecord &subject, const QStringList &departments, QWidget *parent)
    : StaffFormDialog(subject.id < 1 ? censusSubjectNew : censusSubjectEdit, subjectFrame(subject.id < 1), parent)
    , m_subject(subject)
{
    setObjectName(QStringLiteral("SubjectDialog"));
    QGridLayout *grid = addCard(QStringLiteral("Curriculum Details"));

    codeEdit = new QLineEdit(subject.code);
    codeEdit->setObjectName(QStringLiteral("codeEdit"));
    codeEdit->setPlaceholderText(QStringLiteral("e.g. MAT, ENG, FRE, AGR"));
    nameEdit = new QLineEdit(subject.name);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setPlaceholderText(QStringLiteral("e.g. Mathematics, French"));

    departmentCombo = new QComboBox();
    departmentCombo->setObjectName(QStringLiteral("departmentCombo"));
    departmentCombo->setEditable(true);
    departmentCombo->addItems(departments);
    // The combo is editable, so setCurrentText() puts a stored department in the edit line even
    // when the list lacks it. Without a stored one the first department is preselected, or nothing
    // (index -1) when the list is empty.
    if (!subject.department.isEmpty())
        departmentCombo->setCurrentText(subject.department);
    else
        departmentCombo->setCurrentIndex(departments.isEmpty() ? -1 : 0);

    categoryCombo = new QComboBox();
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    // Each entry pairs the text on screen with the value that is stored; subject() reads the
    // second, so the wording can change without touching saved records.
    categoryCombo->addItem(QStringLiteral("Compulsory (Core Requirement)"), QStringLiteral("Compulsory"));
    categoryCombo->addItem(QStringLiteral("Optional (Elective Choice)"), QStringLiteral("Optional"));
    // A form saved untouched writes what it shows: a stored value the list
    // does not hold is shown as it is, never as the first choice.
    if (!subject.category.isEmpty() && categoryCombo->findData(subject.category) < 0)
        categoryCombo->addItem(subject.category, subject.category);
    // After the step above a stored category is certain to be found, so findData() cannot give -1
    // here; an empty one selects Compulsory.
    categoryCombo->setCurrentIndex(
        subject.category.isEmpty() ? 0 : categoryCombo->findData(subject.category));

    gradesCombo = new QComboBox();
    gradesCombo->setObjectName(QStringLiteral("gradesCombo"));
    gradesCombo->setEditable(true);
    gradesCombo->addItems(
        {QStringLiteral("All Grades"), QStringLiteral("Junior Secondary (Grade 7, Grade 8, Grade 9)"),
            QStringLiteral("Primary Wing (Grade 1 to Grade 6)"),
            QStringLiteral("Senior Secondary (Grade 10, Grade 11, Grade 12)")});
    // Editable as well: a stored text outside the four suggestions is kept and can be saved again.
    gradesCombo->setCurrentText(
        subject.applicableGrades.isEmpty() ? QStringLiteral("All Grades") : subject.applicableGrades);

    lessonsSpin = new QSpinBox();
    lessonsSpin->setObjectName(QStringLiteral("lessonsSpin"));
    // setValue() clamps to the range, so the upper end grows with the record: 15 stored lessons
    // give 1 to 15 and stay 15, while 8 leave the range at 1 to 12.
    lessonsSpin->setRange(1, std::max(12, subject.weeklyLessons));
    lessonsSpin->setSuffix(QStringLiteral(" Periods / Wk"));
    // Anything below 1 counts as not set and starts at 5.
    lessonsSpin->setValue(subject.weeklyLessons < 1 ? 5 : subject.weeklyLessons);

    statusCombo = new QComboBox();
    statusCombo->setObjectName(QStringLiteral("statusCombo"));
    statusCombo->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    // findText() compares exactly and with case, so a stored "active" becomes a third entry and is
    // written back as it was.
    if (!subject.status.isEmpty() && statusCombo->findText(subject.status) < 0)
        statusCombo->addItem(subject.status);
    // An empty status is not found, and the -1 is raised to 0, which is Active.
    statusCombo->setCurrentIndex(qMax(0, statusCombo->findText(subject.status)));

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    curriculumCombo = new QComboBox();
    curriculumCombo->setObjectName(QStringLiteral("curriculumCombo"));
    for (const CurriculumDefinition &curriculum : catalog.allCurricula())
        curriculumCombo->addItem(
            QStringLiteral("%1  %2").arg(curriculum.flag, curriculum.name), curriculum.id);
    // The stored id goes through the catalogue first; if the id that comes back is not in the
    // list, the first curriculum is selected.
    curriculumCombo->setCurrentIndex(
        qMax(0, curriculumCombo->findData(catalog.resolveCurriculumId(subject.curriculumId, QString()))));

    placeField(grid, QStringLiteral("Subject Code (Unique)"), codeEdit, true, 0, 0);
    placeField(grid, QStringLiteral("Subject Name"), nameEdit, true, 0, 1);
    placeField(grid, QStringLiteral("Academic Department"), departmentCombo, false, 1, 0);
    placeField(grid, QStringLiteral("Curriculum Classification"), categoryCombo, true, 1, 1);
    placeField(grid, QStringLiteral("Applicable Grade Levels"), gradesCombo, false, 2, 0);
    placeField(grid, QStringLiteral("Weekly Lessons / Periods"), lessonsSpin, true, 2, 1);
    placeField(grid, QStringLiteral("Offering Status"), statusCombo, true, 3, 0);
    placeField(grid, QStringLiteral("Curriculum"), curriculumCombo, true, 3, 1);
}

SubjectRecord SubjectDialog::subject() const
{
    SubjectRecord r = m_subject;
    r.code = codeEdit->text().trimmed().toUpper();
    r.name = nameEdit->text().trimmed();
    r.department = departmentCombo->currentText().trimmed();
    // The stored value, not the label: "Compulsory" rather than "Compulsory (Core Requirement)".
    // The curriculum below is read the same way and yields its id.
    r.category = categoryCombo->currentData().toString();
    r.applicableGrades = gradesCombo->currentText().trimmed();
    r.weeklyLessons = lessonsSpin->value();
    r.status = statusCombo->currentText();
    r.curriculumId = curriculumCombo->currentData().toString();
    return r;
}

} // namespace orvanta
