#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanta {

// What a signed-in teacher may see: the class the teacher leads and the
// grades and subjects of the teacher's timetable.
struct TeacherScope
{
    bool scoped = false;
    int staffId = 0;
    QString fullName;
    QString classGrade;
    QString classStream;
    QStringList grades;
    QStringList subjects;
};

struct StudentRecord
{
    int id = 0;
    QString admissionNo;
    QString fullName;
    QString gender;
    QString dob;
    QString nemisUpi;
    QString gradeLevel;
    QString stream;
    QString pathway;
    QString boardingStatus;
    QString guardianName;
    QString guardianPhone;
    QString guardianEmail;
    QString status;
    double feeBalance = 0.0;
    QString enrollmentType = QStringLiteral("NEW_ADMISSION");
    QString previousSchool;
    QString transferLetterNo;
    QString transferNotes;
    QString curriculum = QStringLiteral("Kenyan CBC (2-6-3-3-3)");
    QString curriculumId = QStringLiteral("kenyan_cbc");
    QString medicalConditions;
    QString bloodGroup;
    QString allergiesNotes;
    QString admissionDate;
    QString emergencyPhone;
    QString birthCertNo;
    QString knecAssessmentNo;
    bool feeLocked = false;
};

// A learner as a picker lists it: who, and in which grade. Small, so a
// list of every learner of a large school is cheap to build on each poll.
struct LearnerListEntry
{
    int id = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
};

struct AttendanceRecord
{
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString attDate;
    QString status;
    QString remarks;
    QString stream;
    // Whether a mark of that date is stored; a register row without one shows
    // the default status.
    bool recorded = false;
};

// One row of a register saved as a form: the mark as the page read it, the
// status it showed for it before the user touched it (a row without a
// stored mark shows "Present"), and what the row holds now.
struct RegisterRowEdit
{
    AttendanceRecord read;
    QString shownStatus;
    AttendanceRecord entered;
};

// A learner whose mark changed at another desk (or a phone, a punch) while
// a register was open, where the register's own change would undo it: the
// mark that stands now, and the sentence that names it.
struct RegisterConflict
{
    int studentId = 0;
    QString fullName;
    // Whether a mark stands now (none when it was removed meanwhile).
    bool recorded = false;
    QString status;
    QString remarks;
    QString said;
};

// What a register's save did: the marks written, and the learners whose
// mark made elsewhere while the register was open (a phone, a punch) was
// kept because the user had not changed their row.
struct RegisterSaveResult
{
    // The marks the save wrote: what the confirmation counts.
    int written = 0;
    // Rows left alone whose stored mark already said what the row shows.
    int alreadyStood = 0;
    QStringList keptFromElsewhere;
    // Rows left alone whose learner left the school or was removed while
    // the register was open: not recorded, and named.
    QStringList leftRegister;
    // The learners whose mark changed meanwhile where the save would undo
    // it, with the mark that stands now: the save wrote nothing.
    QList<RegisterConflict> conflicts;
};

// A learner's latest attendance marks counted: how many, and how many of
// them say "Present" or "Late" in any letter case.
struct AttendanceTally
{
    int counted = 0;
    int attended = 0;
};

// A learner's marks summed: how many, and the total of their scores.
struct MarkTally
{
    int count = 0;
    double scoreTotal = 0.0;
};

struct GatePassRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString studentName;
    QString gradeLevel;
    QString stream;
    QString passType;
    QString reason;
    QString authorizedBy;
    QString accompaniedBy;
    QString departureTime;
    QString expectedReturnTime;
    QString actualReturnTime;
    QString status = QStringLiteral("ACTIVE");
    QString guardianPhone;
    int smsSent = 0;
    QString createdAt;
};

struct ParentNoticeRecord
{
    int id = 0;
    QString noticeType;
    QString channel;
    QString recipientName;
    QString recipientContact;
    QString studentAdmission;
    QString title;
    QString messageText;
    QString status;
    QString sentAt;
    // The batch road and period a batch's message belongs to (BatchLedger), and whether that
    // batch's record is still open (no batch of the road and period has ended whole since).
    QString batchRoad;
    QString batchPeriod;
    bool batchOpen = false;
};

// A desk's claim on one message of a batch to guardians (the table batch_claims): the road and
// period are the batch's, `key` the guardian's (BatchLedger::keyOf), `about` the learner.
struct BatchClaim
{
    QString key;
    QString about;
    // Whose it is (a batch's own token) and since when; filled as read.
    QString desk;
    QString claimedAt;
};

struct AuditLogRecord
{
    int id = 0;
    QString createdAt;
    QString actor;
    QString action;
    QString details;
    QString prevHash;
    QString entryHash;
};

// A school's request or feedback to the publisher, kept in the school's own
// database before it is sent. Its status starts as "SUBMITTED" when stored.
struct FeatureRequestRecord
{
    QString title;
    QString category;
    QString priority;
    QString description;
    QString contactName;
    QString contactEmail;
    QString contactPhone;
    QString curriculum;
    QString createdAt; // local "yyyy-MM-ddTHH:mm:ss", the same text that is posted
};

struct SubjectRecord
{
    int id = 0;
    QString curriculumId = QStringLiteral("kenyan_cbc");
    QString code;
    QString name;
    QString department;
    QString category;
    QString applicableGrades;
    int weeklyLessons = 5;
    QString status = QStringLiteral("Active");
    int sortOrder = 0;
};

struct ClassStreamRecord
{
    int id = 0;
    QString curriculumId = QStringLiteral("kenyan_cbc");
    QString gradeLevel;
    QString streamName;
    int classTeacherId = 0;
    QString classTeacherName;
    QString room;
    int capacity = 45;
    int enrolledCount = 0;
    QString academicYear;
};

struct AssessmentRecord
{
    int id = 0;
    int studentId = 0;
    QString fullName;
    QString admissionNo;
    QString gradeLevel;
    QString subject;
    QString curriculumId;
    QString term;
    QString academicYear;
    QString examType;
    double score = 0.0;
    QString rubricLevel;
    int points = 0;
    double pointsReal = 0.0;
    QString competencySummary;
    QString teacherRemarks;
    QString assessedAt;
    // A new mark (no id) replaces the one mark that stands at its place (the
    // learner, subject, term, year and exam), as the user chose; without it
    // a new mark at a taken place is refused naming the mark there. Never
    // stored; a place holding two marks is refused either way.
    bool replaceAtPlace = false;
};

struct ExamPaperRecord
{
    int id = 0;
    QString paperCode;
    QString title;
    QString curriculumId;
    QString gradeLevel;
    QString subject;
    QString term;
    QString academicYear;
    int durationMinutes = 90;
    QString examinerName;
    QString instructions;
    QString questionsJson;
    QString createdAt;
};

struct CbcProjectRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString subject;
    QString projectTitle;
    QString strandSubstrand;
    QString evidenceType;
    QString term;
    QString academicYear;
    double score = 0.0;
    // 20, as the column's default: a maximum of 0 would divide by zero
    // wherever a project score is turned into a percentage.
    double maxScore = 20.0;
    QString rubricLevel;
    QString facilitatorRemarks;
    QString assessedAt;
};

// One learner's line of a class broadsheet.
// The report studio's texts of one learner's report card, each written only
// when present. The class teacher's part: the teacher's remark and the
// certificate texts. The head's part: the principal's endorsement and the
// school-wide closing and reopening dates, next term's fees and the circular
// message.
struct ReportRemarksRecord
{
    int studentId = 0;
    std::optional<QString> teacherRemarks;
    std::optional<QString> certificateTitle;
    std::optional<QString> certificateCitation;
    std::optional<QString> principalRemarks;
    std::optional<QString> nextTermOpens;
    std::optional<QString> closingDate;
    std::optional<QString> nextTermFees;
    std::optional<QString> circularMessage;
};

struct ClassResultRow
{
    StudentRecord student;
    QMap<QString, double> subjectScores;
    QMap<QString, QString> subjectBands;
    double totalScore = 0.0;
    double meanScore = 0.0;
    int totalPointsRounded = 0;
    double totalPoints = 0.0;
    QString meanBand;
    int classPosition = 0;
    int streamPosition = 0;
};

// A class broadsheet of one grade, stream, term and exam type.
struct ClassResultSet
{
    QString curriculumId;
    QString gradeLevel;
    QString stream;
    QString term;
    QString academicYear;
    QString examType;
    QStringList subjects;
    QList<ClassResultRow> rows;
    QMap<QString, double> subjectMeans;
    QMap<QString, QString> subjectBands;
    double classMean = 0.0;
    QString classBand;
    int learnerCount = 0;
};

// What a CSV import did: rows (learners) or cells (marks) stored, rows or
// cells refused, and one note per refused row that has a reason.
struct CsvImportResult
{
    int imported = 0;
    int skipped = 0;
    QStringList notes;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::StudentRecord)
