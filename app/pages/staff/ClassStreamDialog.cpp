/*
 * Builds the form for one class stream and turns its fields back into a record. The constructor
 * fills each selector from the curriculum catalog, the staff list and the stored stream, adding
 * what the lists lack so that a stored value can still be shown. A change of curriculum refills
 * the grade list through fillGrades. stream() then lays the entered values over the copy taken at
 * construction, so the fields the form does not show pass through unchanged. An id below 1 marks a
 * new stream, and only then are a room and a year proposed.
 */
#include "app/pages/staff/ClassStreamDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/ui/FormCensus.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace orvanta {

namespace {
const FormCensus::Entry censusStreamNew("new class stream", FormCensus::Kind::Creates);
const FormCensus::Entry censusStreamEdit("class stream", FormCensus::Kind::Edits);
} // namespace

namespace {

// Offered after the catalog's active houses. The box is editable, so these are suggestions and a
// stream may carry a name outside the list.
const char *const kFixedStreamNames[] = {"A", "B", "C", "D", "East", "West", "North", "South", "Red", "Blue",
    "Green", "Yellow", "Gold", "Silver", "Bronze", "Alpha", "Beta"};

// Only the two titles depend on isNew. The frame leaves scrolling off, so the card sits directly
// in the dialog body.
StaffFormDialog::Frame classStreamFrame(bool isNew)
{
    StaffFormDialog::Frame frame;
    frame.windowTitle = isNew ? QStringLiteral("Add New Institutional Class & Stream")
                              : QStringLiteral("Edit Class & Stream Configuration");
    frame.title = isNew ? QStringLiteral("Add Institutional Class & Stream")
                        : QStringLiteral("Edit Class & Stream Configuration");
    frame.subtitle
        = QStringLiteral("Configure grade level, stream designation, homeroom teacher, and room capacity.");
    frame.icon = 0xF0C0;
    frame.saveText = QStringLiteral("Save Class Stream");
    frame.preferred = QSize(640, 480);
    frame.minimum = QSize(420, 340);
    return frame;
}

} // namespace

ClassStreamDialog::ClassStreamDialog(const ClassStreamRecord &stream, const QList<StaffRecord> &staff,
    const QString &defaultYear, QWidget *parent)
    : StaffFormDialog(stream.id < 1 ? censusStreamNew : censusStreamEdit, classStreamFrame(stream.id < 1), parent)
    , m_stream(stream)
    , m_staff(staff)
{
    setObjectName(QStringLiteral("ClassStreamDialog"));
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QGridLayout *grid = addCard(QStringLiteral("Stream Configuration & Venue"));

    curriculumCombo = new QComboBox();
    curriculumCombo->setObjectName(QStringLiteral("curriculumCombo"));
    for (const CurriculumDefinition &curriculum : catalog.allCurricula())
        curriculumCombo->addItem(
            QStringLiteral("%1  %2").arg(curriculum.flag, curriculum.name), curriculum.id);
    // The stored curriculum id is resolved together with the grade level. When the selector has no
    // such id, findData gives -1 and the first curriculum is chosen instead.
    const int curriculumIndex
        = curriculumCombo->findData(catalog.resolveCurriculumId(stream.curriculumId, stream.gradeLevel));
    curriculumCombo->setCurrentIndex(curriculumIndex >= 0 ? curriculumIndex : 0);

    gradeCombo = new QComboBox();
    gradeCombo->setObjectName(QStringLiteral("gradeCombo"));
    gradeCombo->setEditable(true);
    // The grades must be filled before the stored grade is set, because filling clears the box.
    // The box is editable, so a stored grade outside the curriculum's list still appears as text.
    fillGrades(curriculumCombo->currentData().toString());
    if (!stream.gradeLevel.isEmpty())
        gradeCombo->setCurrentText(stream.gradeLevel);
    // Connected only after the stored values are in place, so the setup above cannot trigger it.
    // From here on, another curriculum replaces the entered grade with the first grade of its own
    // list.
    connect(curriculumCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this] { fillGrades(curriculumCombo->currentData().toString()); });

    streamCombo = new QComboBox();
    streamCombo->setObjectName(QStringLiteral("streamCombo"));
    streamCombo->setEditable(true);
    streamCombo->addItems(catalog.activeHouses());
    for (const char *name : kFixedStreamNames)
        streamCombo->addItem(QString::fromLatin1(name));
    if (!stream.streamName.isEmpty())
        streamCombo->setCurrentText(stream.streamName);

    teacherCombo = new QComboBox();
    teacherCombo->setObjectName(QStringLiteral("teacherCombo"));
    // The data of 0 is what stream() reads back as no teacher.
    teacherCombo->addItem(QStringLiteral("\u2014 Unassigned \u2014"), 0);
    // Entry 0 is the unassigned one, so 0 also means "not found" in both indexes. With staff ids 7
    // and 9 and a stored id of 9, the second member lands at entry 2 and byId becomes 2.
    int teacherIndex = 0;
    int byId = 0;
    for (const StaffRecord &member : staff) {
        teacherCombo->addItem(QStringLiteral("%1 (%2) \u2014 Staff No: %3")
                                  .arg(member.fullName, member.roleDepartment, member.staffNo),
            member.id);
        // The stored id names the teacher; a name alone only when no id is
        // stored (two members may share a name).
        if (member.id == stream.classTeacherId)
            byId = teacherCombo->count() - 1;
        else if (stream.classTeacherId <= 0 && !stream.classTeacherName.isEmpty()
            && stream.classTeacherName == member.fullName)
            teacherIndex = teacherCombo->count() - 1;
    }
    if (byId > 0)
        teacherIndex = byId;
    // A teacher the staff list does not hold (a member removed since) is
    // shown as stored: the form saved untouched must not unassign the class.
    if (teacherIndex == 0 && stream.classTeacherId > 0) {
        teacherCombo->addItem(stream.classTeacherName, stream.classTeacherId);
        teacherIndex = teacherCombo->count() - 1;
    }
    teacherCombo->setCurrentIndex(teacherIndex);

    // The proposals are a new stream's: a stream's room and year are shown
    // as they stand, empty too, so the form shows what it read.
    const bool isNew = stream.id < 1;
    roomEdit = new QLineEdit(isNew && stream.room.isEmpty() ? QStringLiteral("Room 101") : stream.room);
    roomEdit->setObjectName(QStringLiteral("roomEdit"));
    capacitySpin = new QSpinBox();
    capacitySpin->setObjectName(QStringLiteral("capacitySpin"));
    // The range has to be set before the value, since a spin box clamps to the range it has at
    // that moment. A stored 180 widens it to 1 to 180; a stored 40 leaves it at 1 to 150.
    capacitySpin->setRange(1, std::max(150, stream.capacity));
    capacitySpin->setSuffix(QStringLiteral(" Desks"));
    // A capacity below 1 counts as not set and shows 45.
    capacitySpin->setValue(stream.capacity < 1 ? 45 : stream.capacity);
    yearEdit = new QLineEdit(isNew && stream.academicYear.isEmpty() ? defaultYear : stream.academicYear);
    yearEdit->setObjectName(QStringLiteral("yearEdit"));

    placeField(grid, QStringLiteral("Curriculum"), curriculumCombo, true, 0, 0);
    placeField(grid, QStringLiteral("Grade / Class Level"), gradeCombo, true, 0, 1);
    placeField(grid, QStringLiteral("Stream Name / Tag"), streamCombo, true, 1, 0);
    placeField(grid, QStringLiteral("Assigned Class Teacher"), teacherCombo, false, 1, 1);
    placeField(grid, QStringLiteral("Classroom / Room"), roomEdit, false, 2, 0);
    placeField(grid, QStringLiteral("Seating Capacity"), capacitySpin, true, 2, 1);
    placeField(grid, QStringLiteral("Academic Year"), yearEdit, true, 3, 0);
}

// Replaces the grade list and selects its first entry. A curriculum without grades leaves the text
// empty, as value(0) on an empty list gives an empty string rather than failing.
void ClassStreamDialog::fillGrades(const QString &curriculumId)
{
    gradeCombo->clear();
    const QStringList grades = CurriculumCatalog::instance().gradeLevels(curriculumId);
    gradeCombo->addItems(grades);
    gradeCombo->setCurrentText(grades.value(0));
}

// Starts from the stored record so that its id survives; the caller gets a new record and the
// dialog's own copy stays as it was.
ClassStreamRecord ClassStreamDialog::stream() const
{
    ClassStreamRecord r = m_stream;
    r.curriculumId = curriculumCombo->currentData().toString();
    r.gradeLevel = gradeCombo->currentText().trimmed();
    r.streamName = streamCombo->currentText().trimmed();
    r.classTeacherId = teacherCombo->currentData().toInt();
    // The name is settled in three steps, each overriding the one before: "Unassigned", the stored
    // name if the id is unchanged, then the staff list's current name. If teacher 12 has left the
    // list, the stored name stays; if 12 is listed under a new name, the new name is returned.
    r.classTeacherName = QStringLiteral("Unassigned");
    if (r.classTeacherId > 0 && r.classTeacherId == m_stream.classTeacherId)
        r.classTeacherName = m_stream.classTeacherName;
    if (r.classTeacherId > 0) {
        for (const StaffRecord &member : m_staff) {
            if (member.id == r.classTeacherId) {
                r.classTeacherName = member.fullName;
                break;
            }
        }
    }
    r.room = roomEdit->text().trimmed();
    r.capacity = capacitySpin->value();
    r.academicYear = yearEdit->text().trimmed();
    return r;
}

} // namespace orvanta
