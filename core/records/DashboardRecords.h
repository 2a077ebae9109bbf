#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>

namespace orvanta {

// One subject line of the dashboard's academic summary.
struct SubjectAverageRow
{
    QString subject;
    double averageScore = 0.0;
    QString band;
    int entries = 0;
};

// One member of staff on the duty board.
struct FacultyPresenceRecord
{
    QString staffNo;
    QString fullName;
    QString department;
    QString homeroom;
    QString clockIn;
    bool clockedIn = false; // whether clockIn names a punch of today
    QString currentRoom;
    QString currentSubject;
    QString duty;
    int weeklyPeriods = 24;
    QString status;
};

// The snapshot of the school's state that the dashboards show.
struct DashboardMetrics
{
    int totalStudents = 0;
    int activeStaff = 0;
    double totalInvoiced = 0.0;
    double totalCollected = 0.0;
    double outstandingBalance = 0.0;
    // What was paid above the fees billed (net of credit notes): money the
    // school holds for learners, shown as a credit, never as 0 owed.
    double feeCredit = 0.0;
    double attendancePercent = 0.0;
    // Whether any register was taken today; until one is, today's rate has
    // no figure to show.
    bool registerTakenToday = false;
    // How much of today's register was taken: the rate above is over the
    // learners marked, so it is shown beside these ("1 of 49 marked, 1 of 2
    // classes"). Active learners only; a class is a grade and a stream.
    int learnersMarkedToday = 0;
    int classesMarkedToday = 0;
    int classesTotal = 0;
    int booksOnLoan = 0;
    QList<QPair<QString, int>> studentsByGrade;
    QMap<QString, int> rubricCounts;
    QList<QPair<QString, double>> collectionsByMethod;
    QStringList recentActivity;
    int totalBoys = 0;
    int totalGirls = 0;
    int totalBoarders = 0;
    int totalDayScholars = 0;
    int activeExeatCount = 0;
    // Active members in teaching roles (the teacher rule of RoleAccess);
    // activeStaff counts every active member, the Bursar and the Nurse
    // included. teachersPresent, despite its name, counts every staff punch
    // identity of today (a member, or a terminal code that names nobody).
    int teachingStaff = 0;
    int teachersPresent = 0;
    int lessonsToday = 0;
    int lessonsCompleted = 0;
    int lessonsInProgress = 0;
    // Index 0 is Monday of the current week, 4 Friday.
    std::array<double, 5> weekdayAttendance{};
    // The school days of the current week up to today (all five at a
    // weekend); the days after them have no figures yet.
    int weekdaysSoFar = 5;
    std::array<double, 5> weekdayStaffPresence{};
    // Whether a register was taken, or a staff member's punch recorded, on
    // the day: a day without one has no rate, which is not a rate of 0%.
    std::array<bool, 5> weekdayRegisterTaken{};
    std::array<bool, 5> weekdayStaffRecorded{};
    QList<QPair<QString, double>> monthlyCollections;
    QString dutyRosterText;
    QList<SubjectAverageRow> subjectAverages;
    QList<FacultyPresenceRecord> facultyPresence;
};

// How much of today's register was taken, in words: "1 of 49 marked, 1 of
// 2 classes"; "No register taken today" before any mark of the day.
QString todayAttendanceCoverage(const DashboardMetrics &metrics);

// The learners of every status as the academic summary splits them: boys are
// those whose gender begins with "M" (the rest are girls), boarders those
// whose boarding status holds "board", registered those with a NEMIS UPI.
struct LearnerDistribution
{
    int total = 0;
    int boys = 0;
    int boarders = 0;
    int registered = 0;
};

} // namespace orvanta
