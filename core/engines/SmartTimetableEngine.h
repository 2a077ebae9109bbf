#pragma once

#include "core/records/Records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// A teacher's current or next lesson of today, with duty and class-teacher
// role, for the timetable banner, the status bar and the LAN portal.
struct TeacherLessonStatus
{
    int teacherId = 0;
    QString teacherName;
    QString homeroom;
    QString nextSubject;
    QString nextGrade;
    QString nextSlot;
    QString nextRoom;
    QString day;
    int minutesUntil = 14;
    QString dutyArea;
    QString banner;
    // Whether the next-lesson fields name a lesson of the teacher's own
    // today, not the free-period placeholders.
    bool hasLesson = false;
};

// The school's scheduling rules: the fixed school day, the master timetable
// generator, the duty roster, relief lessons and each teacher's lesson
// status. It keeps no state between calls; everything is read from the
// database at each call.
class SmartTimetableEngine : public QObject
{
    Q_OBJECT

public:
    static SmartTimetableEngine &instance();

    // Monday to Friday, and the six teaching periods whose labels are stored
    // as the slot labels of lessons (tea and lunch are not periods).
    static QStringList weekdays();
    static QStringList periodSlots();
    static QStringList defaultGradeLevels();
    // The weekday and period label of the lesson being taught at `now`
    // ("Monday|08:00 - 08:40"); empty at weekends, in breaks and after school.
    static QString livePeriodKey(const QDateTime &now);
    // Is this lesson being taught at `now`: its own day, within its period?
    static bool isLessonLive(const TimetableSlotRecord &lesson, const QDateTime &now);

    static bool teacherMatchesSubject(const StaffRecord &teacher, const QString &subject);
    static QString roomForLesson(const QString &gradeLevel, const QString &subject);

    // Replaces the whole timetable in one transaction and returns the number
    // of lessons placed. A failure of the store leaves the old timetable in
    // place, returns 0 and gives its reason in `error`. `progress`, when
    // given, hears of each period of the week done (done, total).
    int generateMasterTimetable(const QStringList &gradeLevels, QString *summary = nullptr,
        QString *error = nullptr, const std::function<void(int, int)> &progress = {});

    // Replaces the rows of this week label (empty: "Current Week (Term 3)")
    // with the five duty zones; other weeks stay, and so does a duty of the
    // week whose occurrence book holds a filed entry (its teacher and zone
    // with it), which the summary names. Returns the roster's rows.
    int rotateDutyRoster(const QString &weekLabel, QString *summary = nullptr, QString *error = nullptr);
    // The duties of the week a rotation keeps for their filed entries, and
    // the words naming how many and whose, for a question before it.
    static QList<TeacherDutyRecord> filedDutyEntries(const QString &weekLabel);
    static QString filedEntriesKeptText(const QList<TeacherDutyRecord> &filed);

    // Gives each lesson of the absent teacher on `day` to a free colleague,
    // recording the relief; returns the reliefs that were stored.
    QList<ReliefAssignmentRecord> assignReliefTeachers(int absentTeacherId, const QString &day,
        const QString &dateIso, const QString &reason, QString *summary = nullptr);

    // 0 or below: the signed-in user's own staff record, found through the
    // account's staff link, then its login name, then its name. A user who is
    // no staff member gets a status of nobody (teacher id 0) whose banner
    // says so: never another member's lessons.
    TeacherLessonStatus teacherLessonStatus(int staffId) const;
    // Every member outside Finance, in staff-number order.
    QList<TeacherLessonStatus> allTeacherLessonStatuses() const;

signals:
    void masterTimetableGenerated(int totalSlotsScheduled, QString summary);
    void dutyRosterUpdated();

private:
    SmartTimetableEngine() = default;
};

} // namespace orvanta
