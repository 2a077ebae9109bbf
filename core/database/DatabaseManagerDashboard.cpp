// The dashboards' snapshot: totals, today's attendance and lessons, the
// week's rates, collections, academic spread and one presence row per member
// of staff. Reads only.
#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/database/PersonPresence.h"
#include "core/database/SqlUtil.h"
#include "core/database/WriteMarks.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>

namespace orvanta {

namespace {

const QString kEmDash = QString(QChar(0x2014));
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

int scalarInt(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql) || !q.next())
        return 0;
    return q.value(0).toInt();
}

struct DayCounts
{
    qint64 present = 0;
    qint64 total = 0;
    double rate() const { return total > 0 ? 100.0 * double(present) / double(total) : 0.0; }
};

void addStatusCount(DayCounts *counts, const QString &status, qint64 n)
{
    counts->total += n;
    if (status == QLatin1String("Present") || status == QLatin1String("Late"))
        counts->present += n;
}

DayCounts attendanceOn(const QSqlDatabase &db, const QString &day)
{
    DayCounts counts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT status, COUNT(*) FROM attendance WHERE att_date = ? GROUP BY status"));
    q.addBindValue(day);
    if (!readRows(q, [&] { addStatusCount(&counts, q.value(0).toString(), q.value(1).toLongLong()); }))
        return {};
    return counts;
}

// "HH:mm" of a punch time: the five characters after its first 'T', else
// after its first blank, else the whole text.
QString punchClockTime(const QString &timestamp)
{
    int at = timestamp.indexOf(QLatin1Char('T'));
    if (at < 0)
        at = timestamp.indexOf(QLatin1Char(' '));
    return at < 0 ? timestamp : timestamp.mid(at + 1, 5);
}

// Start and end of a slot label such as "08:00 - 08:40"; false when the
// label carries no two valid times (a break, a free-text label).
bool slotTimes(const QString &label, QTime *start, QTime *end)
{
    const QStringList parts = label.split(QLatin1Char('-'));
    if (parts.size() < 2)
        return false;
    *start = QTime::fromString(parts.at(0).trimmed().left(5), QStringLiteral("HH:mm"));
    *end = QTime::fromString(parts.at(1).trimmed().left(5), QStringLiteral("HH:mm"));
    return start->isValid() && end->isValid();
}

QString englishDayName(int dayOfWeek)
{
    static const char *const names[]
        = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    return QString::fromLatin1(names[std::clamp(dayOfWeek, 1, 7) - 1]);
}

struct SubjectTotals
{
    double sum = 0.0;
    qint64 entries = 0;
    QString curriculumId;
};

} // namespace

namespace {

// The fee totals, the collections by method and the six latest months that
// hold payments. False when the ledger could not be read whole.
bool readFeeFigures(const QSqlDatabase &database, DashboardMetrics &m, bool *readable)
{
    // The fee figures from one walk of the ledger's type-method-date index;
    // the few hundred groups are folded here into totals, methods and months.
    {
        double invoiced = 0.0;
        double credited = 0.0;
        double collected = 0.0;
        QHash<QString, double> byMethod;
        QMap<QString, double> byMonth;
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(
                QStringLiteral("SELECT tx_type, payment_method, tx_date, TOTAL(amount) FROM fee_transactions "
                               "GROUP BY tx_type, payment_method, tx_date"))) {
            if (!forEachRow(q, [&] {
                    const QString type = q.value(0).toString();
                    const double amount = q.value(3).toDouble();
                    if (type == QLatin1String("INVOICE")) {
                        invoiced += amount;
                    } else if (type == QLatin1String("CREDIT_NOTE")) {
                        credited += amount;
                    } else if (type == QLatin1String("PAYMENT")) {
                        collected += amount;
                        byMethod[q.value(1).toString()] += amount;
                        byMonth[q.value(2).toString().left(7)] += amount;
                    }
                }))
                return false;
        } else {
            *readable = false;
        }
        m.totalInvoiced = roundToCents(std::max(0.0, invoiced - credited));
        m.totalCollected = roundToCents(collected);
        m.outstandingBalance = roundToCents(std::max(0.0, m.totalInvoiced - m.totalCollected));
        m.feeCredit = roundToCents(std::max(0.0, collected - (invoiced - credited)));
        for (auto it = byMethod.cbegin(); it != byMethod.cend(); ++it)
            m.collectionsByMethod.append({it.key(), roundToCents(it.value())});
        std::sort(
            m.collectionsByMethod.begin(), m.collectionsByMethod.end(), [](const auto &a, const auto &b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
        // The six latest months that hold payments, oldest first.
        auto month = byMonth.cend();
        while (month != byMonth.cbegin() && m.monthlyCollections.size() < 6) {
            --month;
            m.monthlyCollections.prepend({month.key(), roundToCents(month.value())});
        }
    }
    return true;
}

// The marks grouped by subject (sums and counts, the greatest curriculum)
// and the marks by rubric level, as stored.
struct MarkGroups
{
    QMap<QString, SubjectTotals> subjects;
    QMap<QString, int> rubricCounts;
};

// False when the marks could not be read whole.
FigureRead readMarkGroups(const QSqlDatabase &database, MarkGroups &groups)
{
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT subject, curriculum_id, rubric_level, COUNT(*), TOTAL(score) "
                               "FROM assessments GROUP BY subject, curriculum_id, rubric_level")))
        return FigureRead::Unreadable;
    const bool whole = forEachRow(q, [&] {
        const qint64 n = q.value(3).toLongLong();
        SubjectTotals &totals = groups.subjects[q.value(0).toString()];
        totals.entries += n;
        totals.sum += q.value(4).toDouble();
        // The greatest curriculum of the subject's marks grades its mean.
        totals.curriculumId = std::max(totals.curriculumId, q.value(1).toString());

        QString level = q.value(2).toString().trimmed();
        if (level.isEmpty())
            return;
        // CBC sub-levels fold into their level: EE1 and EE2 count as EE.
        for (const char *cbc : {"EE", "ME", "AE", "BE"}) {
            if (level.startsWith(QLatin1String(cbc))) {
                level.truncate(2);
                break;
            }
        }
        groups.rubricCounts[level] += int(n);
    });
    return whole ? FigureRead::Whole : FigureRead::Broken;
}

// The subject averages, highest first, each graded by the curriculum's
// scale as it is now.
void addMarkFigures(const MarkGroups &groups, DashboardMetrics &m)
{
    m.rubricCounts = groups.rubricCounts;
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    for (auto it = groups.subjects.cbegin(); it != groups.subjects.cend(); ++it) {
        SubjectAverageRow row;
        row.subject = it.key();
        row.entries = int(it->entries);
        row.averageScore = it->entries > 0 ? it->sum / double(it->entries) : 0.0;
        const CurriculumGradeResult grade = catalog.gradeForScore(row.averageScore, it->curriculumId);
        row.band = QStringLiteral("%1 (%2)").arg(grade.grade, grade.descriptor);
        m.subjectAverages.append(row);
    }
    std::stable_sort(m.subjectAverages.begin(), m.subjectAverages.end(),
        [](const SubjectAverageRow &a, const SubjectAverageRow &b) {
            return a.averageScore > b.averageScore;
        });
}

// Learners by grade, gender and boarding over the Active ones.
struct LearnerGroups
{
    int totalStudents = 0;
    QList<QPair<QString, int>> studentsByGrade;
    int totalBoys = 0;
    int totalGirls = 0;
    int totalBoarders = 0;
    int totalDayScholars = 0;
};

FigureRead readLearnerGroups(const QSqlDatabase &database, LearnerGroups &g)
{
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT grade_level, gender, boarding_status, COUNT(*) FROM students "
                               "WHERE %1 GROUP BY grade_level, gender, boarding_status "
                               "ORDER BY grade_level")
                    .arg(presentStatusSql(QStringLiteral("status")))))
        return FigureRead::Unreadable;
    const bool whole = forEachRow(q, [&] {
        const QString grade = q.value(0).toString();
        const QString gender = q.value(1).toString().trimmed().toLower();
        const QString boarding = q.value(2).toString().trimmed().toLower();
        const int n = q.value(3).toInt();
        g.totalStudents += n;
        if (g.studentsByGrade.isEmpty() || g.studentsByGrade.last().first != grade)
            g.studentsByGrade.append({grade, 0});
        g.studentsByGrade.last().second += n;
        if (gender.startsWith(QLatin1Char('m')))
            g.totalBoys += n;
        else if (gender.startsWith(QLatin1Char('f')))
            g.totalGirls += n;
        if (boarding.contains(QLatin1String("board")))
            g.totalBoarders += n;
        else
            g.totalDayScholars += n;
    });
    return whole ? FigureRead::Whole : FigureRead::Broken;
}

// The fee figures as readFeeFigures leaves them.
struct FeeFigures
{
    double totalInvoiced = 0.0;
    double totalCollected = 0.0;
    double outstandingBalance = 0.0;
    double feeCredit = 0.0;
    QList<QPair<QString, double>> collectionsByMethod;
    QList<QPair<QString, double>> monthlyCollections;
};

FigureRead readFeeFigureSet(const QSqlDatabase &database, FeeFigures &fees)
{
    DashboardMetrics m;
    bool readable = true;
    if (!readFeeFigures(database, m, &readable))
        return FigureRead::Broken;
    fees = {m.totalInvoiced, m.totalCollected, m.outstandingBalance, m.feeCredit, m.collectionsByMethod,
        m.monthlyCollections};
    return readable ? FigureRead::Whole : FigureRead::Unreadable;
}

void addFeeFigures(const FeeFigures &fees, DashboardMetrics &m)
{
    m.totalInvoiced = fees.totalInvoiced;
    m.totalCollected = fees.totalCollected;
    m.outstandingBalance = fees.outstandingBalance;
    m.feeCredit = fees.feeCredit;
    m.collectionsByMethod = fees.collectionsByMethod;
    m.monthlyCollections = fees.monthlyCollections;
}

// How many active learners and classes a day's registers cover, and how
// many classes there are.
struct TodayCoverage
{
    int learnersMarked = 0;
    int classesMarked = 0;
    int classesTotal = 0;
};

FigureRead readTodayCoverage(const QSqlDatabase &database, const QString &day, TodayCoverage &c)
{
    // From the day's marks to their learners: a walk of the day's part of
    // the register's date index, where a walk of every learner probing the
    // whole register costs several times as much on a large school.
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT s.grade_level || char(31) || COALESCE(s.stream, '')) "
                       "FROM attendance a JOIN students s ON s.id = a.student_id "
                       "WHERE a.att_date = ? AND %1")
            .arg(presentStatusSql(QStringLiteral("s.status"))));
    q.addBindValue(day);
    bool read = false;
    if (!readRows(q, [&] {
            read = true;
            c.learnersMarked = q.value(0).toInt();
            c.classesMarked = q.value(1).toInt();
        }))
        return FigureRead::Broken;
    if (!read)
        return FigureRead::Unreadable;
    QSqlQuery classes(database);
    classes.setForwardOnly(true);
    if (!classes.exec(QStringLiteral("SELECT COUNT(DISTINCT grade_level || char(31) || COALESCE(stream, '')) "
                                     "FROM students WHERE %1")
                          .arg(presentStatusSql(QStringLiteral("status"))))
        || !classes.next())
        return FigureRead::Unreadable;
    c.classesTotal = classes.value(0).toInt();
    return FigureRead::Whole;
}

MarkedFigures<TodayCoverage> &keptTodayCoverage()
{
    static MarkedFigures<TodayCoverage> kept{"attendance", "students"};
    return kept;
}

MarkedFigures<LearnerGroups> &keptLearnerGroups()
{
    static MarkedFigures<LearnerGroups> kept("students");
    return kept;
}

MarkedFigures<FeeFigures> &keptFeeFigures()
{
    static MarkedFigures<FeeFigures> kept("fee_transactions");
    return kept;
}

MarkedFigures<MarkGroups> &keptMarkGroups()
{
    static MarkedFigures<MarkGroups> kept("assessments");
    return kept;
}

} // namespace

DashboardMetrics DatabaseManager::academicSummaryFigures() const
{
    DashboardMetrics m;
    const QSqlDatabase database = db();
    const QHash<QString, qint64> marks = readWriteMarks(database);
    FeeFigures fees;
    MarkGroups markGroups;
    if (!keptFeeFigures().get(database, marks, fees, readFeeFigureSet)
        || !keptMarkGroups().get(database, marks, markGroups, readMarkGroups))
        return DashboardMetrics();
    addFeeFigures(fees, m);
    addMarkFigures(markGroups, m);
    return m;
}

bool DatabaseManager::dashboardFiguresKept() const
{
    const QSqlDatabase database = db();
    const QHash<QString, qint64> marks = readWriteMarks(database);
    return keptLearnerGroups().isKept(database, marks) && keptFeeFigures().isKept(database, marks)
        && keptMarkGroups().isKept(database, marks)
        && keptTodayCoverage().isKept(database, marks, Clock::today().toString(kDateFormat));
}

void DatabaseManager::readDashboardFigures(const QSqlDatabase &database)
{
    const QHash<QString, qint64> marks = readWriteMarks(database);
    LearnerGroups learners;
    FeeFigures fees;
    MarkGroups markGroups;
    TodayCoverage coverage;
    const QString todayText = Clock::today().toString(kDateFormat);
    // Each is kept only when read whole under marks that held: one that
    // fails here is read by the snapshot itself.
    (void)keptLearnerGroups().get(database, marks, learners, readLearnerGroups);
    (void)keptFeeFigures().get(database, marks, fees, readFeeFigureSet);
    (void)keptMarkGroups().get(database, marks, markGroups, readMarkGroups);
    (void)keptTodayCoverage().get(
        database, marks, coverage,
        [&todayText](
            const QSqlDatabase &on, TodayCoverage &c) { return readTodayCoverage(on, todayText, c); },
        todayText);
}

DashboardMetrics DatabaseManager::dashboardStatistics() const
{
    DashboardMetrics m;
    const QSqlDatabase database = db();

    // The whole-table figures come from the last read while their tables
    // have not been written since.
    const QHash<QString, qint64> marks = readWriteMarks(database);
    {
        LearnerGroups learners;
        if (!keptLearnerGroups().get(database, marks, learners, readLearnerGroups))
            return DashboardMetrics();
        m.totalStudents = learners.totalStudents;
        m.studentsByGrade = learners.studentsByGrade;
        m.totalBoys = learners.totalBoys;
        m.totalGirls = learners.totalGirls;
        m.totalBoarders = learners.totalBoarders;
        m.totalDayScholars = learners.totalDayScholars;
    }
    m.activeStaff = scalarInt(database,
        QStringLiteral("SELECT COUNT(*) FROM staff WHERE %1")
            .arg(presentStatusSql(QStringLiteral("status"))));
    m.booksOnLoan
        = scalarInt(database, QStringLiteral("SELECT COUNT(*) FROM book_loans WHERE status = 'Borrowed'"));
    m.activeExeatCount
        = scalarInt(database, QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'ACTIVE'"));

    {
        FeeFigures fees;
        if (!keptFeeFigures().get(database, marks, fees, readFeeFigureSet))
            return DashboardMetrics();
        addFeeFigures(fees, m);
    }

    // Today's attendance, from today's registers only: the rate over older
    // marks is no figure for today.
    const QDate today = Clock::today();
    const QString todayText = today.toString(kDateFormat);
    const DayCounts todayCounts = attendanceOn(database, todayText);
    m.registerTakenToday = todayCounts.total > 0;
    m.attendancePercent = todayCounts.rate();
    if (m.registerTakenToday) {
        // The rate is over the learners who happen to be marked; how many
        // of the active learners and of their classes that is goes with it.
        TodayCoverage coverage;
        const auto read = [&todayText](const QSqlDatabase &database, TodayCoverage &c) {
            return readTodayCoverage(database, todayText, c);
        };
        if (!keptTodayCoverage().get(database, marks, coverage, read, todayText))
            return DashboardMetrics();
        m.learnersMarkedToday = coverage.learnersMarked;
        m.classesTotal = coverage.classesTotal;
        m.classesMarkedToday = coverage.classesMarked;
    }

    // The current week, Monday to Friday, up to today: the days to come have
    // no registers yet.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    m.weekdaysSoFar = qMin(5, today.dayOfWeek());
    for (int i = 0; i < m.weekdaysSoFar; ++i) {
        const QDate day = monday.addDays(i);
        const DayCounts counts
            = day == today ? todayCounts : attendanceOn(database, day.toString(kDateFormat));
        m.weekdayAttendance[i] = counts.rate();
        m.weekdayRegisterTaken[i] = counts.total > 0;
    }
    if (m.activeStaff > 0) {
        // A day's punches are those whose text starts with the day; for the
        // fixed "yyyy-MM-dd" prefix that is the range [day, next day).
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT substr(punch_timestamp, 1, 10) AS day, COUNT(DISTINCT CASE WHEN mapped_person_id > 0 "
            "THEN CAST(mapped_person_id AS TEXT) ELSE device_user_id END) FROM biometric_punch_logs "
            "WHERE mapped_person_type = 'STAFF' AND punch_timestamp >= ? AND punch_timestamp < ? GROUP BY "
            "day"));
        q.addBindValue(monday.toString(kDateFormat));
        q.addBindValue(monday.addDays(5).toString(kDateFormat));
        if (execPrepared(q)) {
            if (!forEachRow(q, [&] {
                    const int i = int(monday.daysTo(QDate::fromString(q.value(0).toString(), kDateFormat)));
                    if (i >= 0 && i < 5) {
                        m.weekdayStaffPresence[i]
                            = std::min(100.0, 100.0 * q.value(1).toDouble() / m.activeStaff);
                        m.weekdayStaffRecorded[i] = true;
                    }
                }))
                return DashboardMetrics();
        }
    }

    {
        MarkGroups markGroups;
        if (!keptMarkGroups().get(database, marks, markGroups, readMarkGroups))
            return DashboardMetrics();
        addMarkFigures(markGroups, m);
    }

    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT created_at, actor, action, details FROM audit_logs "
                                  "ORDER BY id DESC LIMIT 15"))) {
            if (!forEachRow(q, [&] {
                    m.recentActivity.append(QStringLiteral("[%1] %2 %3 %4: %5")
                                                .arg(q.value(0).toString(), q.value(1).toString(), kEmDash,
                                                    q.value(2).toString(), q.value(3).toString()));
                }))
                return DashboardMetrics();
        }
    }

    // Only the current week: earlier weeks stay in the roster as its history.
    const QList<TeacherDutyRecord> duties = currentTeacherDuties();
    QStringList roster;
    for (const TeacherDutyRecord &duty : duties) {
        if (!duty.teacherName.isEmpty() && duty.teacherName != QLatin1String("Unassigned"))
            roster.append(QStringLiteral("%1 (%2)").arg(duty.teacherName, duty.dutyArea));
    }
    m.dutyRosterText = roster.isEmpty() ? QStringLiteral("No duty roster assigned yet")
                                        : roster.join(QStringLiteral(" %1 ").arg(QChar(0x2022)));

    // Today's staff punches: who is present (a punch of nobody known counts
    // by its terminal code), and each member's first punch.
    QSet<QString> present;
    QHash<int, QString> firstPunch;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT mapped_person_id, device_user_id, MIN(punch_timestamp) "
                                 "FROM biometric_punch_logs WHERE mapped_person_type = 'STAFF' "
                                 "AND punch_timestamp >= ? AND punch_timestamp < ? "
                                 "GROUP BY mapped_person_id, device_user_id"));
        q.addBindValue(todayText);
        q.addBindValue(today.addDays(1).toString(kDateFormat));
        if (execPrepared(q)) {
            if (!forEachRow(q, [&] {
                    const int personId = q.value(0).toInt();
                    const QString key = personId > 0 ? QString::number(personId) : q.value(1).toString();
                    if (!key.isEmpty())
                        present.insert(key);
                    if (personId > 0 && !firstPunch.contains(personId))
                        firstPunch.insert(personId, punchClockTime(q.value(2).toString()));
                }))
                return DashboardMetrics();
        }
    }
    m.teachersPresent = present.size();

    // Today's lessons and where each teacher is.
    const QTime now = Clock::now().time();
    const QString weekday = englishDayName(today.dayOfWeek());
    QHash<int, int> weeklyPeriods;
    // Per teacher, the lesson running now, else the first one today: its
    // room and subject say where the teacher is and what is being taught.
    QHash<int, QPair<QString, QString>> placeNow;
    QSet<int> inLesson;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT teacher_id, COUNT(*) FROM timetable_entries WHERE teacher_id > 0 "
                                  "GROUP BY teacher_id"))) {
            if (!forEachRow(q, [&] { weeklyPeriods.insert(q.value(0).toInt(), q.value(1).toInt()); }))
                return DashboardMetrics();
        }
    }
    // Today's lessons only, in the timetable's order (grade, day, slot).
    // Day names are English words, so the case-blind ASCII match finds
    // what a case-blind comparison of the texts finds.
    QSqlQuery lessons(database);
    lessons.setForwardOnly(true);
    lessons.prepare(QStringLiteral("SELECT teacher_id, slot_label, room, subject FROM timetable_entries "
                                   "WHERE day_of_week = ? COLLATE NOCASE "
                                   "ORDER BY grade_level ASC, day_of_week ASC, slot_label ASC"));
    lessons.addBindValue(weekday);
    if (execPrepared(lessons) && !forEachRow(lessons, [&] {
            const int teacherId = lessons.value(0).toInt();
            const QString slotLabel = lessons.value(1).toString();
            const QString room = lessons.value(2).toString();
            const QString subject = lessons.value(3).toString();
            ++m.lessonsToday;
            if (teacherId > 0 && !placeNow.contains(teacherId))
                placeNow.insert(teacherId, {room, subject});
            QTime start;
            QTime end;
            if (!slotTimes(slotLabel, &start, &end))
                return;
            if (now >= end) {
                ++m.lessonsCompleted;
            } else if (now >= start) {
                ++m.lessonsInProgress;
                if (teacherId > 0) {
                    inLesson.insert(teacherId);
                    placeNow.insert(teacherId, {room, subject});
                }
            }
        })) {
        return DashboardMetrics();
    }

    // The teaching figures count the members whose role falls under the
    // teacher rule of RoleAccess: their sign-in account's role, else the role
    // their field would give a new account. A Bursar or a Nurse is staff, not
    // teaching staff.
    const QHash<int, QString> accountRoles = staffAccountRoles();
    for (const StaffRecord &member : staffMembers(QString())) {
        const bool teaching = member.status == QLatin1String("Active")
            && RoleAccess::isTeacherRole(
                accountRoles.value(member.id, RoleAccess::staffLoginRole(member.roleDepartment)));
        if (teaching)
            ++m.teachingStaff;
        FacultyPresenceRecord row;
        row.staffNo = member.staffNo;
        row.fullName = member.fullName;
        row.department = member.roleDepartment;
        row.homeroom = member.assignedClass.isEmpty() ? QStringLiteral("Unassigned") : member.assignedClass;
        const auto punch = firstPunch.constFind(member.id);
        const bool clockedIn = punch != firstPunch.constEnd();
        row.clockedIn = clockedIn;
        row.clockIn = clockedIn ? QStringLiteral("%1 %2 Clocked In").arg(*punch, kEmDash)
                                : QStringLiteral("Not Clocked In");
        const auto place = placeNow.constFind(member.id);
        if (place != placeNow.constEnd()) {
            row.currentRoom = place->first;
            row.currentSubject = place->second;
        } else {
            row.currentRoom = kEmDash;
        }
        row.weeklyPeriods = weeklyPeriods.value(member.id, 0);
        if (inLesson.contains(member.id))
            row.status = QStringLiteral("In Lesson");
        else if (clockedIn)
            row.status = QStringLiteral("On Campus");
        else
            row.status = member.status.isEmpty() ? QStringLiteral("Active") : member.status;

        const TeacherDutyRecord *duty = nullptr;
        for (const TeacherDutyRecord &d : duties) {
            if (d.teacherId == member.id) {
                duty = &d;
                break;
            }
        }
        if (!duty) {
            for (const TeacherDutyRecord &d : duties) {
                if (!d.teacherName.isEmpty()
                    && d.teacherName.compare(member.fullName, Qt::CaseInsensitive) == 0) {
                    duty = &d;
                    break;
                }
            }
        }
        row.duty = (duty && !duty->dutyArea.isEmpty()) ? duty->dutyArea : kEmDash;
        m.facultyPresence.append(row);
    }
    return m;
}

LearnerDistribution DatabaseManager::learnerDistribution() const
{
    // Counted where the rows are, so that a school of thousands is not read
    // learner by learner for four numbers. LIKE is case-blind for these
    // letters; the trim takes the blanks that QString::trimmed takes.
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT COUNT(*), TOTAL(COALESCE(gender, '') LIKE 'm%'), "
            "TOTAL(COALESCE(boarding_status, '') LIKE '%board%'), "
            "TOTAL(TRIM(COALESCE(nemis_upi, ''), char(9, 10, 11, 12, 13, 32, 133, 160, 12288)) <> '') "
            "FROM students"))
        || !q.next()) {
        return {};
    }
    LearnerDistribution counts;
    counts.total = q.value(0).toInt();
    counts.boys = q.value(1).toInt();
    counts.boarders = q.value(2).toInt();
    counts.registered = q.value(3).toInt();
    return counts;
}

} // namespace orvanta
