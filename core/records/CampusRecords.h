/*
 * Plain value types that carry one row each of the school's timetable, library, device, boarding,
 * welfare and club data. They have no methods and check nothing: a rule between two fields is for
 * the code that fills them to keep. Where a record points at a learner, teacher, book or house, it
 * holds the id beside the words to show for it, so a reader can list the row without a second
 * lookup, and whoever changes the id must change those words too. Numbers and flags have
 * initialisers, so a fresh record holds no indeterminate value.
 */
#pragma once

#include <QMetaType>
#include <QString>

namespace orvanta {

// Timetable, duties and relief lessons.

struct TimetableSlotRecord
{
    // 0 until filled, as in the other records here.
    int id = 0;
    QString gradeLevel;
    QString dayOfWeek;
    QString slotLabel;
    QString subject;
    int teacherId = 0;
    QString teacherName;
    QString room;
};

struct TeacherDutyRecord
{
    int id = 0;
    int teacherId = 0;
    QString teacherName;
    QString staffNo;
    QString weekLabel;
    QString dutyArea;
    QString dutyDays;
    QString occurrenceReport;
    QString status;
};

// Two teachers stand side by side, each as an id with its name. Nothing in the type stops both ids
// being the same or left at 0.
struct ReliefAssignmentRecord
{
    int id = 0;
    QString dateIso;
    QString gradeLevel;
    QString dayOfWeek;
    QString slotLabel;
    QString subject;
    int absentTeacherId = 0;
    QString absentTeacherName;
    int reliefTeacherId = 0;
    QString reliefTeacherName;
    QString reason;
};

// The library.

struct LibraryBookRecord
{
    int id = 0;
    QString isbn;
    QString title;
    QString author;
    QString category;
    int totalCopies = 0;
    // A count of its own, not worked out from totalCopies: code that changes one must see to the
    // other.
    int availableCopies = 0;
};

struct BookLoanRecord
{
    int id = 0;
    int bookId = 0;
    QString title;
    int studentId = 0;
    QString studentName;
    QString admissionNo;
    QString borrowDate;
    QString dueDate;
    QString returnDate;
    QString status;
};

// Devices and attendance terminals.

struct PeripheralDeviceRecord
{
    int id = 0;
    QString deviceUid;
    QString name;
    QString category;
    QString transport;
    QString endpoint;
    QString vendorProductId;
    QString roleAssignment;
    // False unless set, and the record knows nothing of other devices, so two records can both say
    // true.
    bool isDefault = false;
    QString status;
    QString lastSeen;
};

struct TerminalEnrollmentRecord
{
    int id = 0;
    QString personType;
    int personId = 0;
    QString personCode;
    QString personName;
    QString deviceUserId;
    QString cardUid;
    // 0 is also what an unfilled record holds, so the value alone does not tell an unset index
    // from index 0.
    int fingerIndex = 0;
    QString templateHash;
    QString enrolledAt;
};

// One punch with both sides of its matching: what the device reported, and the person it was
// mapped to. Codes such as "RFID_CARD" or "UNMAPPED" stay as stored here; CodeLabels::label gives
// the words when they are shown.
struct BiometricPunchLogRecord
{
    int id = 0;
    QString deviceName;
    QString deviceEndpoint;
    QString deviceUserId;
    QString verifyMode;
    QString punchTimestamp;
    QString mappedPersonType;
    // Stays 0 when no person is filled in, so test it before using it as an id.
    int mappedPersonId = 0;
    QString mappedCode;
    QString mappedName;
    QString matchStrategy;
    int confidencePct = 0;
    QString attendanceAction;
    QString notes;
    // Which terminal the punch came from, whatever address reached it: its
    // serial number, or the school's configured terminal; empty for punches
    // that came from no terminal log.
    QString terminalId;
};

// Boarding, transport and welfare.

struct DormitoryRecord
{
    int id = 0;
    QString houseName;
    QString gender;
    // A new record starts with 40 beds, so a house of another size must set this itself.
    int bedCapacity = 40;
    int occupiedBeds = 0;
    QString matronPatron;
    int housePoints = 0;
    QString notes;
};

struct DormAllocationRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    int dormitoryId = 0;
    QString houseName;
    QString cubicle;
    QString bedNo;
    QString assignedAt;
};

struct TransportRouteRecord
{
    int id = 0;
    QString routeName;
    QString vehicleReg;
    QString driverName;
    QString driverPhone;
    QString pickupZones;
    double termFee = 0.0;
    QString insuranceExpiry;
    QString inspectionExpiry;
    QString status = QStringLiteral("Active");
    int activeRiders = 0;
};

struct TransportAllocationRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    int routeId = 0;
    QString routeName;
    QString tripMode = QStringLiteral("Both Ways");
    QString stopPoint;
    // True by default: a record built by hand counts as a current rider unless this is cleared.
    bool active = true;
};

struct SickbayVisitRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString visitDate;
    QString symptoms;
    QString diagnosis;
    QString treatmentGiven;
    bool referredHospital = false;
    // The guardian's SMS: accepted by the gateway (parent_notified 1), or
    // sent whole with no answer, so it may have been delivered (2).
    bool parentNotified = false;
    // Kept apart from parentNotified so that a message in doubt does not read as accepted. Both
    // are false on a fresh record, and the type does not stop both being true.
    bool parentNoticeUnconfirmed = false;
    QString recordedBy;
    QString status = QStringLiteral("Treated");
};

struct DisciplineCaseRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString incidentDate;
    QString category;
    QString severity = QStringLiteral("Minor");
    QString description;
    QString actionTaken;
    bool parentSummoned = false;
    QString status = QStringLiteral("Open");
    QString recordedBy;
};

struct CertificateCollectionRecord
{
    int id = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString certType;
    QString certSerialNo;
    QString collectedBy;
    QString collectorIdNo;
    QString collectionDate;
    QString issuedBy;
};

struct CocurricularClubRecord
{
    int id = 0;
    QString clubName;
    QString category;
    QString patronName;
    QString meetingDay;
    int memberCount = 0;
};

struct ClubMembershipRecord
{
    int id = 0;
    int clubId = 0;
    QString clubName;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString roleInClub;
    QString achievement;
    QString term;
    QString academicYear;
};

struct SchoolAssetRecord
{
    int id = 0;
    QString assetTag;
    QString assetName;
    QString category;
    QString serialOrRegNo;
    QString location;
    QString acquisitionDate;
    double purchaseValue = 0.0;
    QString conditionStatus;
    QString custodian;
    QString notes;
};

} // namespace orvanta

// Lets these two records travel inside a QVariant. The macro specialises a template of Qt's, so it
// stands outside the namespace, names the type in full and comes after its complete definition.
Q_DECLARE_METATYPE(orvanta::LibraryBookRecord)
Q_DECLARE_METATYPE(orvanta::BiometricPunchLogRecord)
