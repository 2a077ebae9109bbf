// The timetable page's buttons: generating the master timetable, relief,
// the duty rotation, the occurrence book, one lesson by hand and the
// printed class timetable.
#include "app/pages/timetable/TimetableLessonDialog.h"
#include "app/pages/timetable/TimetablePage.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/Prompt.h"
#include "core/ui/TextUntilSaved.h"
#include "core/ui/TransactionProgress.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QTableWidget>

namespace orvanta {

namespace {

QStringList gradesToTimetable()
{
    QStringList grades = DatabaseManager::instance().gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();
    return grades;
}

// The printed layout is drawn on a page 1123 units wide (A4 landscape at
// 96 dpi) and scaled to the device, so it looks the same at any printer
// resolution; font sizes in points are turned into those units.
constexpr int kPrintWidth = 1123;

void setPrintFont(QPainter &painter, int points, int weight)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(qMax(1, qRound(points * 96.0 / 72.0)));
    font.setWeight(QFont::Weight(weight));
    painter.setFont(font);
}

} // namespace

bool TimetablePage::mayManageTimetable()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canManageTimetable(role))
        return true;
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

void TimetablePage::onAutoGenerateMasterTimetable()
{
    if (!mayManageTimetable())
        return;
    // The run replaces every lesson of the school: asked first, naming them.
    const int lessons = int(DatabaseManager::instance().allTimetableEntries().size());
    if (lessons > 0) {
        PromptRequest request;
        request.parent = this;
        request.title = QStringLiteral("Replace the Timetable?");
        request.text = QStringLiteral("Generating a new master timetable replaces all %1 lessons of the "
                                      "current timetable, hand-made changes included. Continue?")
                           .arg(lessons);
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.defaultButton = QMessageBox::No;
        request.destructiveButton = QMessageBox::Yes;
        request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Replace %1 Lessons").arg(lessons)},
            {QMessageBox::No, QStringLiteral("Keep Timetable")}};
        if (Prompt::ask(request) != QMessageBox::Yes)
            return;
    }
    QString summary;
    QString error;
    {
        TransactionProgress progress(QStringLiteral("Generating the master timetable\u2026"),
            QStringLiteral("Smart Master Timetable"), QStringLiteral("timetableProgressDialog"), this);
        SmartTimetableEngine::instance().generateMasterTimetable(gradesToTimetable(), &summary, &error,
            [&progress](int done, int total) { progress.update(done, total); });
        progress.close();
    }
    refreshAll();
    if (!error.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Timetable Generation Failed"), summary);
        return;
    }
    Prompt::information(this, QStringLiteral("Smart Master Timetable Generated"), summary);
}

void TimetablePage::onAutoAssignReliefTeacher()
{
    const int absentId = absentTeacherCombo->currentData().toInt();
    if (absentId <= 0 || !mayManageTimetable())
        return;
    QString summary;
    SmartTimetableEngine::instance().assignReliefTeachers(absentId, absenceDayCombo->currentText(),
        Clock::today().toString(QStringLiteral("yyyy-MM-dd")), absenceReasonEdit->text().trimmed(), &summary);
    refreshAll();
    Prompt::information(this, QStringLiteral("Stand-In Relief Teachers Assigned"), summary);
}

void TimetablePage::onAutoRotateWeeklyDuties()
{
    if (!mayManageTimetable())
        return;
    QString summary;
    QString error;
    SmartTimetableEngine::instance().rotateDutyRoster(dutyWeekEdit->text().trimmed(), &summary, &error);
    reloadDutyAndReliefTables();
    rebuildGrid();
    if (!error.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Duty Roster Not Saved"), summary);
        return;
    }
    Prompt::information(this, QStringLiteral("Weekly Teacher-on-Duty Roster Updated"), summary);
}

void TimetablePage::onSaveDutyOccurrenceReport()
{
    const int row = dutyTable->currentRow();
    QTableWidgetItem *item = row >= 0 ? dutyTable->item(row, 0) : nullptr;
    if (!item) {
        Prompt::warning(this, QStringLiteral("Select Duty Row"),
            QStringLiteral("Select a Teacher-on-Duty row to log a daily Occurrence Book entry."));
        return;
    }
    // The entry goes to the duty the row shows, found by its id: the roster
    // may have changed since the table was filled.
    const int dutyId = item->data(Qt::UserRole).toInt();
    TeacherDutyRecord duty;
    for (const TeacherDutyRecord &candidate : DatabaseManager::instance().teacherDuties(QString())) {
        if (candidate.id == dutyId)
            duty = candidate;
    }
    if (duty.id <= 0) {
        reloadDutyAndReliefTables();
        Prompt::warning(this, QStringLiteral("Select Duty Row"),
            QStringLiteral("That duty is no longer in the roster. Select a Teacher-on-Duty row again."));
        return;
    }
    // The roster may be redrawn while the entry is typed: only the entry is
    // this save's to write.
    FormRead<TeacherDutyRecord> asRead(duty);
    // The entry box closes with its answer: after a refusal it opens again
    // with what was typed, which is never lost, and is compared against
    // what the refusal named (learned into `asRead`). A duty removed
    // meanwhile is refused as such at every Save, and never made anew; the
    // box still holds the text until the user cancels it.
    TextToSave question{QStringLiteral("Teacher-on-Duty Occurrence Book (%1)").arg(duty.teacherName),
        QStringLiteral("Enter daily inspection remarks (Meals quality, gate punctuality, discipline, visitors):"),
        duty.occurrenceReport, QStringLiteral("Occurrence Book Not Saved")};
    // A box emptied and saved clears the entry (a report filed on the wrong
    // duty); Cancel is the way to leave it as it stands.
    question.emptyCancels = false;
    bool refused = false;
    const bool saved = askTextUntilSaved(this, question, [&](const QString &text, QString *error) {
        TeacherDutyRecord entry = duty;
        entry.occurrenceReport = text.trimmed();
        if (DatabaseManager::instance().saveTeacherDutyEdit(entry, asRead, error))
            return true;
        refused = true;
        return false;
    });
    // A refusal says the roster moved (an entry written or a duty removed by
    // another desk): the table shows it as it stands, whether the entry was
    // then saved or cancelled.
    if (saved || refused)
        reloadDutyAndReliefTables();
}

void TimetablePage::onAssignLesson()
{
    if (!mayManageTimetable())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QString grade = classFilterCombo->currentText();
    TimetableLessonDialog dialog(grade, this);
    // What each cell of the grade held when the form opened: a lesson placed
    // in the chosen cell meanwhile is named at Save, never replaced unseen;
    // a refusal keeps the form open, and a second Save replaces knowingly.
    QList<TimetableSlotRecord> cells = db.timetableForGrade(grade);
    dialog.check = [&] {
        const TimetableSlotRecord lesson = dialog.lesson();
        TimetableSlotRecord asRead;
        qsizetype readAt = -1;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (cells.at(i).dayOfWeek == lesson.dayOfWeek && cells.at(i).slotLabel == lesson.slotLabel) {
                asRead = cells.at(i);
                readAt = i;
            }
        }
        QString error;
        if (db.placeTimetableLesson(lesson, asRead, &error))
            return true;
        Prompt::warning(&dialog, QStringLiteral("Timetable Conflict Detected"), error);
        // Learn what the cell holds now.
        const QList<TimetableSlotRecord> now = db.timetableForGrade(grade);
        TimetableSlotRecord current;
        for (const TimetableSlotRecord &cell : now) {
            if (cell.dayOfWeek == lesson.dayOfWeek && cell.slotLabel == lesson.slotLabel)
                current = cell;
        }
        if (readAt >= 0)
            cells.removeAt(readAt);
        if (!current.subject.isEmpty() || current.teacherId > 0)
            cells.append(current);
        return false;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshAll();
}

void TimetablePage::onPrintTimetable()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    Prompt::printPreview(this, QStringLiteral("Official Timetable Print Preview"), &printer, QSize(1100, 780),
        [this](QPrinter *target) { paintPrintedTimetable(target); });
}

void TimetablePage::paintPrintedTimetable(QPagedPaintDevice *device) const
{
    QPainter painter(device);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = double(device->width()) / kPrintWidth;
    painter.scale(scale, scale);
    const int W = kPrintWidth;

    DatabaseManager &db = DatabaseManager::instance();
    // Typed values print without direction controls, which could make a
    // name print reversed.
    const QString school
        = withoutBidiControls(db.setting(QStringLiteral("school_name"), QStringLiteral("Your School")));
    const QString campus = withoutBidiControls(db.campusName());
    const QString grade = classFilterCombo->currentText();
    const QString term = withoutBidiControls(db.currentTerm());
    const QString year = withoutBidiControls(db.currentAcademicYear());

    int y = 40;
    const auto line
        = [&](int points, int weight, const char *colour, int height, const QString &text, int advance) {
              setPrintFont(painter, points, weight);
              painter.setPen(QColor(QLatin1String(colour)));
              painter.drawText(QRect(40, y, W - 80, height), Qt::AlignCenter, text);
              y += advance;
          };
    line(16, 700, "#0f172a", 30, school.toUpper(), 32);
    line(11, 600, "#475569", 22,
        QStringLiteral("OFFICIAL CLASS MASTER TIMETABLE \u2014 %1 (CAMPUS: %2)")
            .arg(withoutBidiControls(grade), campus),
        24);
    line(9, 400, "#64748b", 18,
        QStringLiteral("%1 \u2022 Academic Year %2 \u2022 Validated by Academic Administration")
            .arg(term, year),
        28);

    const int P = (W - 300) / 6;
    const int widths[] = {80, P, P, P, 70, P, P, 70, P};
    const char *const titles[] = {"DAY", "08:00 - 08:40", "08:40 - 09:20", "09:20 - 10:00",
        "TEA (10:00-10:30)", "10:30 - 11:10", "11:10 - 11:50", "LUNCH (11:50-14:00)", "14:00 - 14:40"};
    int xs[9];
    for (int c = 0, x = 40; c < 9; x += widths[c], ++c)
        xs[c] = x;

    painter.setPen(QColor(QStringLiteral("#94a3b8")));
    painter.setBrush(QColor(QStringLiteral("#f1f5f9")));
    painter.drawRect(QRect(40, y, W - 80, 32));
    setPrintFont(painter, 8, 700);
    painter.setPen(QColor(QStringLiteral("#0f172a")));
    for (int c = 0; c < 9; ++c)
        painter.drawText(QRect(xs[c], y, widths[c], 32), Qt::AlignCenter, QString::fromLatin1(titles[c]));
    y += 32;

    // Print columns of the six periods (tea and lunch print as bands).
    const int periodColumn[] = {1, 2, 3, 5, 6, 8};
    const QStringList periods = SmartTimetableEngine::periodSlots();
    const QList<TimetableSlotRecord> lessons = db.timetableForGrade(grade);
    const QStringList days = SmartTimetableEngine::weekdays();
    for (int j = 0; j < days.size(); ++j) {
        painter.setPen(QColor(QStringLiteral("#cbd5e1")));
        painter.setBrush(QColor(j % 2 ? QStringLiteral("#f8fafc") : QStringLiteral("#ffffff")));
        painter.drawRect(QRect(40, y, W - 80, 68));
        setPrintFont(painter, 9, 700);
        painter.setPen(QColor(QStringLiteral("#1e293b")));
        painter.drawText(QRect(xs[0], y, widths[0], 68), Qt::AlignCenter, days.at(j).left(3).toUpper());

        painter.setBrush(QColor(QStringLiteral("#fffbeb")));
        painter.drawRect(QRect(xs[4], y, widths[4], 68));
        setPrintFont(painter, 7, 400);
        painter.setPen(QColor(QStringLiteral("#b45309")));
        painter.drawText(QRect(xs[4], y, widths[4], 68), Qt::AlignCenter, QStringLiteral("TEA\nBREAK"));
        painter.setBrush(QColor(QStringLiteral("#f0fdf4")));
        painter.drawRect(QRect(xs[7], y, widths[7], 68));
        painter.setPen(QColor(QStringLiteral("#15803d")));
        painter.drawText(QRect(xs[7], y, widths[7], 68), Qt::AlignCenter, QStringLiteral("LUNCH\n& CLUBS"));

        for (const TimetableSlotRecord &lesson : lessons) {
            const int period = int(periods.indexOf(lesson.slotLabel));
            if (lesson.dayOfWeek != days.at(j) || period < 0)
                continue;
            const int c = periodColumn[period];
            const QRect card(xs[c] + 2, y + 2, widths[c] - 4, 64);
            painter.setPen(QColor(QStringLiteral("#bfdbfe")));
            painter.setBrush(QColor(QStringLiteral("#eff6ff")));
            painter.drawRoundedRect(card, 4, 4);
            setPrintFont(painter, 8, 700);
            painter.setPen(QColor(QStringLiteral("#1e3a8a")));
            painter.drawText(QRect(card.x(), card.y() + 4, card.width(), 16), Qt::AlignCenter,
                withoutBidiControls(lesson.subject));
            setPrintFont(painter, 7, 400);
            painter.setPen(QColor(QStringLiteral("#475569")));
            painter.drawText(QRect(card.x(), card.y() + 22, card.width(), 14), Qt::AlignCenter,
                withoutBidiControls(lesson.teacherName));
            setPrintFont(painter, 7, 600);
            painter.setPen(QColor(QStringLiteral("#64748b")));
            painter.drawText(QRect(card.x(), card.y() + 38, card.width(), 14), Qt::AlignCenter,
                withoutBidiControls(lesson.room));
        }
        y += 68;
    }

    y += 40;
    setPrintFont(painter, 8, 600);
    painter.setPen(QColor(QStringLiteral("#475569")));
    const int C = (W - 80) / 3;
    painter.drawText(
        QRect(40, y, C, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Prepared By: Academic Master"));
    painter.drawText(QRect(40 + C, y, C, 20), Qt::AlignLeft | Qt::AlignTop,
        QStringLiteral("Inspected By: Dean of Studies"));
    painter.drawText(QRect(40 + 2 * C, y, C, 20), Qt::AlignLeft | Qt::AlignTop,
        QStringLiteral("Approved: Principal / Head Teacher"));
    painter.setPen(QPen(QColor(QStringLiteral("#94a3b8")), 1, Qt::DashLine));
    painter.drawLine(40, y + 35, C, y + 35);
    painter.drawLine(40 + C, y + 35, 2 * C, y + 35);
    painter.drawLine(40 + 2 * C, y + 35, 3 * C, y + 35);
}

} // namespace orvanta
