/*
 * Builds the form for placing one lesson in a class's timetable and turns what was entered into a
 * record. The constructor fills the pickers from the timetable engine, the school database and,
 * failing that, the curriculum catalogue; lesson() then reads the same widgets back. Nothing is
 * written to the database here: the code that opens the dialog takes the record and stores it. The
 * grade is fixed on opening and has no field of its own.
 */
#include "app/pages/timetable/TimetableLessonDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusLesson("timetable lesson", FormCensus::Kind::Edits,
    "it opens on no stored lesson: it places a whole lesson (subject, teacher, room) into the cell chosen, "
    "so there is no stored record of which one field could change alone; a lesson placed in that cell "
    "meanwhile is refused naming the cell, with the form open (the timetable page's tests check it)");
} // namespace

// No stored lesson is looked up, so the pickers open on their first entries: an untouched form
// yields the first weekday, period, subject and teacher, with an empty room.
TimetableLessonDialog::TimetableLessonDialog(const QString &gradeLevel, QWidget *parent)
    : CheckedDialog(censusLesson, parent)
    , m_gradeLevel(gradeLevel)
{
    setObjectName(QStringLiteral("TimetableLessonDialog"));
    setWindowTitle(QStringLiteral("Assign Timetable Slot \u2014 %1").arg(gradeLevel));
    setModal(true);
    // A lesson being entered is not dropped by a stray Escape or the close
    // button.
    AppTheme::fitToScreen(this, 640, 480, 420, 340);
    setStyleSheet(QStringLiteral("QDialog { background-color: #f8fafc; font-family: -apple-system, "
                                 "BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AppTheme::createModalHeader(QStringLiteral("Assign Timetable Lesson Slot"),
        QStringLiteral("Configure day, time slot, learning area, teacher and classroom venue."), 0xF073,
        this));

    auto *body = new QWidget(this);
    body->setStyleSheet(QStringLiteral("background-color: #f8fafc;"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(22, 18, 22, 18);
    bodyLayout->setSpacing(14);
    QFrame *card = AppTheme::createFormSectionCard(QStringLiteral("Slot Schedule & Allocation"), body);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);

    dayCombo = new QComboBox(card);
    dayCombo->setObjectName(QStringLiteral("dayCombo"));
    // The grid finds a lesson's row by this exact text, so the choices must come from the list
    // that labels its rows; a day spelt otherwise would be left out of the grid.
    dayCombo->addItems(SmartTimetableEngine::weekdays());
    slotCombo = new QComboBox(card);
    slotCombo->setObjectName(QStringLiteral("slotCombo"));
    // Stored labels use a plain hyphen, as in "08:00 - 08:40". The same period written with the
    // grid heading's en dash would match no column, and the lesson would not be drawn.
    slotCombo->addItems(SmartTimetableEngine::periodSlots());

    DatabaseManager &db = DatabaseManager::instance();
    subjectCombo = new QComboBox(card);
    subjectCombo->setObjectName(QStringLiteral("subjectCombo"));
    // Typing is allowed, so a subject missing from the list can still be entered; lesson()
    // therefore reads the text and not an index.
    subjectCombo->setEditable(true);
    QStringList subjects = db.activeSubjectNames(QString());
    // A database that names no subjects would leave the picker empty, so the catalogue's list
    // stands in.
    if (subjects.isEmpty())
        subjects = CurriculumCatalog::instance().activeSubjects();
    subjectCombo->addItems(subjects);

    // Every member, whatever the status or department: a lesson may go to
    // anyone the school names.
    teacherCombo = new QComboBox(card);
    teacherCombo->setObjectName(QStringLiteral("teacherCombo"));
    // The id travels as the item's data, which keeps two members with the same name and department
    // apart.
    for (const StaffRecord &member : db.staffMembers(QString()))
        teacherCombo->addItem(
            QStringLiteral("%1 (%2)").arg(member.fullName, member.roleDepartment), member.id);

    roomEdit = new QLineEdit(card);
    roomEdit->setObjectName(QStringLiteral("roomEdit"));
    roomEdit->setPlaceholderText(QStringLiteral("e.g. Room 101 / Science Lab"));

    grid->addLayout(AppTheme::createFormField(QStringLiteral("Day of Week"), dayCombo, true), 0, 0);
    grid->addLayout(
        AppTheme::createFormField(QStringLiteral("Lesson Period / Time Slot"), slotCombo, true), 0, 1);
    grid->addLayout(
        AppTheme::createFormField(QStringLiteral("Subject / Learning Area"), subjectCombo, true), 1, 0);
    grid->addLayout(
        AppTheme::createFormField(QStringLiteral("Assigned Teacher / Specialist"), teacherCombo, true), 1, 1);
    grid->addLayout(
        AppTheme::createFormField(QStringLiteral("Classroom Venue / Lab"), roomEdit, false), 2, 0);
    // Relies on the section card being laid out by a QVBoxLayout; the cast gives null for any
    // other kind.
    qobject_cast<QVBoxLayout *>(card->layout())->addLayout(grid);
    bodyLayout->addWidget(card);
    bodyLayout->addStretch(1);
    layout->addWidget(body, 1);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *save
        = new QPushButton(QStringLiteral("%1  Save Lesson Slot").arg(AppTheme::iconGlyph(0xF058)), this);
    save->setObjectName(QStringLiteral("saveLessonButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // accept and reject are virtual, so an override in the base dialog runs on these clicks too.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(AppTheme::createModalFooter(cancel, save, this));
}

// Reads the widgets as they stand at the call, so the dialog must still exist. Fields not set here
// keep the record's defaults.
TimetableSlotRecord TimetableLessonDialog::lesson() const
{
    TimetableSlotRecord record;
    record.gradeLevel = m_gradeLevel;
    record.dayOfWeek = dayCombo->currentText();
    record.slotLabel = slotCombo->currentText();
    record.subject = subjectCombo->currentText().trimmed();
    // With no staff listed the data is invalid and toInt() gives 0, the value the timetable page
    // treats as no teacher chosen.
    record.teacherId = teacherCombo->currentData().toInt();
    // Spaces alone become an empty room, for which the lesson card leaves out its room line.
    record.room = roomEdit->text().trimmed();
    return record;
}

} // namespace orvanta
