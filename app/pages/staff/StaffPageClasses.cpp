// The classes and streams tab of the staff page: its register, the stream
// dialog, the batch generator and the removal of a stream.
#include "app/pages/staff/BatchStreamDialog.h"
#include "app/pages/staff/ClassStreamDialog.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/staff/StaffPageCells.h"
#include "core/records/IdentityKey.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <cmath>

namespace orvanta {

using namespace staffpage;

namespace {

const QString kUnassigned = QStringLiteral("Unassigned");

} // namespace

void StaffPage::reloadClassStreams()
{
    const QString search = classSearchEdit ? classSearchEdit->text().trimmed() : QString();
    const QString grade = gradeFilterCombo && gradeFilterCombo->currentIndex() >= 1
        ? gradeFilterCombo->currentText()
        : QString();
    shownClassStreams.clear();
    int seats = 0;
    int enrolled = 0;
    int withTeacher = 0;
    for (const ClassStreamRecord &stream :
        DatabaseManager::instance().classStreams(search, QString(), grade)) {
        shownClassStreams.append(stream);
        seats += stream.capacity;
        enrolled += stream.enrolledCount;
        if (stream.classTeacherId > 0
            || (!stream.classTeacherName.isEmpty() && stream.classTeacherName != kUnassigned))
            ++withTeacher;
    }

    ShortNames shortNames;
    m_classesYear = Clock::today().year();
    const QString thisYear = QString::number(m_classesYear);
    TableFill classStreamTableFill(classStreamTable);
    classStreamTable->setRowCount(int(shownClassStreams.size()));
    for (int row = 0; row < shownClassStreams.size(); ++row) {
        const ClassStreamRecord &s = shownClassStreams.at(row);
        classStreamTable->setItem(row, 0, cell(s.gradeLevel, nullptr, true));
        classStreamTable->setItem(row, 1, cell(s.streamName, "#2563eb", true));
        classStreamTable->setItem(row, 2, cell(QStringLiteral("%1 %2").arg(s.gradeLevel, s.streamName)));
        classStreamTable->setItem(row, 3, cell(shortNames.of(s.curriculumId, s.gradeLevel)));
        const QString teacher = s.classTeacherName.isEmpty() || s.classTeacherName == kUnassigned
            ? QStringLiteral("\u2014 Unassigned \u2014")
            : s.classTeacherName;
        classStreamTable->setItem(
            row, 4, cell(teacher, teacher.contains(kUnassigned) ? "#94a3b8" : "#047857"));
        classStreamTable->setItem(row, 5, cell(s.room.isEmpty() ? QStringLiteral("\u2014") : s.room));
        const double fill = s.capacity < 1 ? 0.0 : 100.0 * s.enrolledCount / s.capacity;
        classStreamTable->setItem(row, 6,
            cell(QStringLiteral("%1 / %2 seats (%3%)")
                     .arg(s.enrolledCount)
                     .arg(s.capacity)
                     .arg(QString::number(fill, 'f', 0)),
                fill >= 90.0 ? "#b91c1c" : "#15803d"));
        classStreamTable->setItem(row, 7, cell(s.academicYear.isEmpty() ? thisYear : s.academicYear));
    }
    classStreamTableFill.finish();
    const bool empty = shownClassStreams.isEmpty();
    classEmptyNote->setText(search.isEmpty() && grade.isEmpty()
            ? QStringLiteral(
                "No classes or streams yet. Add the first with \u201C+ Add Class & Stream\u201D, "
                "or make several at once with \u201C\u26A1 Quick Batch Generator\u201D under "
                "\u201CMore\u201D.")
            : QStringLiteral("No class stream matches the search or the grade level chosen."));
    classEmptyNote->setVisible(empty);
    classStreamTable->setVisible(!empty);
    updateSelectionActions();

    if (classSummaryLabel) {
        classSummaryLabel->setText(
            QStringLiteral("Total Streams: <b>%1</b> | Seating Capacity: <b>%2</b> | "
                           "Enrolled Learners: <b>%3</b> | Homeroom Teachers Assigned: "
                           "<b>%4 / %1</b>")
                .arg(displayNumber(shownClassStreams.size()), displayNumber(seats), displayNumber(enrolled),
                    displayNumber(withTeacher)));
    }
}

void StaffPage::onAddClassStream()
{
    openClassStreamDialog(ClassStreamRecord());
}

void StaffPage::onEditClassStream()
{
    const int index = selectedIndex(classStreamTable, shownClassStreams.size());
    if (index < 0) {
        Say::information(this, QStringLiteral("Select Class Stream"),
            QStringLiteral("Please select a class stream from the table to edit."));
        return;
    }
    openClassStreamDialog(shownClassStreams.at(index));
}

void StaffPage::onDeleteClassStream()
{
    const int index = selectedIndex(classStreamTable, shownClassStreams.size());
    if (index < 0) {
        Say::warning(
            this, QStringLiteral("Select Stream"), QStringLiteral("Please select a class stream to delete."));
        return;
    }
    const ClassStreamRecord stream = shownClassStreams.at(index);
    // The roll of every status (a suspended learner is still the stream's)
    // is read now, and again by the store inside its delete: a learner
    // enrolled while the question stands is never left in a stream that no
    // longer exists.
    QString refusal;
    QString error;
    if (!DatabaseManager::instance().recordDeleteRefusal(
            QStringLiteral("classes_and_streams"), stream.id, &refusal, &error)) {
        Say::critical(this, QStringLiteral("Delete Failed"), error);
        return;
    }
    if (!refusal.isEmpty()) {
        Say::critical(this, QStringLiteral("Cannot Delete Stream"), refusal);
        return;
    }
    if (Say::question(this, QStringLiteral("Delete Class Stream"),
            QStringLiteral("Are you sure you want to permanently delete class stream '%1 %2'?")
                .arg(stream.gradeLevel, stream.streamName),
            QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    if (!DatabaseManager::instance().deleteClassStream(stream.id, &error)) {
        Say::critical(this, QStringLiteral("Delete Failed"), error);
        return;
    }
    reloadClassStreams();
    Say::information(
        this, QStringLiteral("Stream Deleted"), QStringLiteral("Class stream removed successfully."));
}

void StaffPage::onBatchGenerateStreams()
{
    openBatchStreamGenerator();
}

void StaffPage::openClassStreamDialog(const ClassStreamRecord &stream)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString year = db.currentAcademicYear();
    ClassStreamDialog dialog(stream, db.staffMembers(QString()), year, this);
    // What the form gives back before the user touches it: a value it shows
    // its own way (an empty room as "Room 101") is no change of the user's.
    FormRead<ClassStreamRecord> asRead(stream, dialog.stream());
    ClassStreamRecord saved;
    dialog.setSaveHandler([&] {
        saved = dialog.stream();
        if (saved.gradeLevel.isEmpty() || saved.streamName.isEmpty()) {
            Say::warning(&dialog, QStringLiteral("Missing Details"),
                QStringLiteral("Please specify both Grade Level and Stream Name."));
            return false;
        }
        QString error;
        // A teacher given from the staff page while the form is open stays.
        if (!db.saveClassStreamEdit(saved, asRead, &error)) {
            Say::critical(&dialog, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    reloadClassStreams();
    // A chosen class teacher's assigned class changed with the save.
    reloadStaff();
    // Named as stored: a teacher given from the staff page while the form
    // was open stands, and is the one named.
    ClassStreamRecord stored = saved;
    for (const ClassStreamRecord &row : db.classStreams()) {
        if (saved.id > 0 ? row.id == saved.id
                         : row.gradeLevel == saved.gradeLevel
                    && sameIdentity(IdentityKind::Stream, row.streamName, saved.streamName)) {
            stored = row;
            break;
        }
    }
    Say::information(this, QStringLiteral("Class Stream Saved"),
        QStringLiteral("Class stream '%1 %2' configured successfully.\nClass Teacher: %3\nVenue: %4")
            .arg(stored.gradeLevel, stored.streamName, stored.classTeacherName, stored.room));
}

void StaffPage::openBatchStreamGenerator()
{
    BatchStreamDialog dialog(this);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    int gradeCount = 0;
    QStringList names;
    QStringList curricula;
    // Generated with the form open: a refusal is said over the form, which
    // keeps the choices made. Streams that stand already are passed over, so
    // a second press after a partial failure makes only those missing.
    dialog.setSaveHandler([&] {
        names = BatchStreamDialog::streamNames(dialog.schemeChoice(), dialog.streamsPerGrade());
        const QString choice = dialog.curriculumChoice();
        curricula
            = choice == QLatin1String("ALL_ACTIVE") ? catalog.activeCurriculumIds() : QStringList{choice};
        // A school generates streams only for the levels its type teaches.
        const QString schoolType = DatabaseManager::instance().setting(QStringLiteral("school_type"));
        gradeCount = 0;
        bool failed = false;
        QString lastError;
        for (const QString &curriculumId : std::as_const(curricula)) {
            QStringList grades;
            for (const QString &grade : BatchStreamDialog::gradesInBand(
                     catalog.gradeLevels(curriculumId), dialog.bandChoice(), curriculumId)) {
                if (CurriculumCatalog::schoolTypeTeaches(schoolType, grade, curriculumId))
                    grades.append(grade);
            }
            gradeCount += int(grades.size());
            QString error;
            if (!DatabaseManager::instance().generateClassStreams(
                    grades, names, dialog.capacity(), &error, curriculumId)) {
                failed = true;
                lastError = error;
            }
        }
        // The curricula whose calls succeeded keep their streams: show them.
        reloadClassStreams();
        if (failed) {
            Say::critical(&dialog, QStringLiteral("Generation Failed"), lastError);
            return false;
        }
        return true;
    });
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    Say::information(this, QStringLiteral("Batch Generation Complete"),
        QStringLiteral("Generated streams across %1 grade levels (%2 curricula).\nStreams per grade: %3\n"
                       "Seating capacity: %4 desks per stream.")
            .arg(QString::number(gradeCount), QString::number(curricula.size()),
                names.join(QStringLiteral(", ")), QString::number(dialog.capacity())));
}

} // namespace orvanta
