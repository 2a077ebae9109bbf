#pragma once

// The fixed rows of the demonstration school, shared by the seed and its
// helpers. One person keeps one name in every row that names him or her, so
// the names live here once.

namespace orvanta::demoschool {

// ---- People and the school ------------------------------------------------

extern const char kSchoolName[];
extern const char kSchoolPhone[];
extern const char kSchoolEmail[];
extern const char kSchoolAddress[];
extern const char kCloudSyncUrl[];
extern const char kEmailDomain[];

// Names without titles; the rows add "Dr.", "(Principal)" and the like.
extern const char kPrincipal[];
extern const char kBursar[];
extern const char kSecretary[];
extern const char kSchoolMatron[];
extern const char kFootballCoach[];

// The supplementary registers' people.
extern const char kHouseMatron[];
extern const char kHousePatron[];
extern const char kNurse[];
extern const char kCook[];
extern const char kMobileMoneyReference[];

// ---- Accounts -------------------------------------------------------------

struct AccountRow
{
    const char *username;
    const char *password;
    const char *role;
};
// admin, bursar, teacher, secretary: the ids 1 to 4 of a fresh database.
extern const AccountRow kAccounts[4];
extern const char kTeacherPassword[];

// ---- Staff and duties -----------------------------------------------------

struct StaffRow
{
    const char *staffNo;
    const char *fullName;
    const char *tscNumber;
    const char *department;
    const char *qualification;
    double tpadScore;
    double basicSalary;
    const char *assignedClass;
    const char *login;
};
// STF-001 to STF-005 are the teachers, STF-006 the bursar (login "bursar").
extern const StaffRow kStaff[6];
extern const char *const kDutyAreas[5];

// ---- Learners, fees and marks ---------------------------------------------

struct LearnerRow
{
    const char *admissionNo;
    const char *fullName;
    const char *gender;
    const char *dob;
    const char *nemisUpi;
    const char *gradeLevel;
    const char *stream;
    char pathway; // 'A' to 'D'
    const char *boardingStatus;
    const char *guardianName;
    double invoice;
    double payment;
    const char *paymentMethod;
    int scores[9];
};
extern const LearnerRow kLearners[10];
// The full text of a pathway letter.
const char *pathwayText(char pathway);

struct FeeStructureRow
{
    const char *gradeLevel;
    const char *votehead;
    double amount;
};
extern const FeeStructureRow kFeeStructures[9];

// The nine learning areas of the marks and the timetable.
extern const char *const kMarkSubjects[9];
extern const char kCompetencySummary[];

// ---- Library --------------------------------------------------------------

struct BookRow
{
    const char *isbn;
    const char *title;
    const char *author;
    const char *category;
    int totalCopies;
};
extern const BookRow kBooks[5];

// ---- Projects, clubs, assets ----------------------------------------------

struct ProjectRow
{
    int learner; // 1-based learner number
    const char *subject;
    const char *title;
    const char *strand;
    const char *evidence;
    double score;
    const char *rubricLevel;
    const char *remarks;
};
extern const ProjectRow kProjects[3];

struct ClubRow
{
    const char *name;
    const char *category;
    const char *patronTitle; // "Tr." or "Coach"
    const char *patron;
    const char *meetingDay;
};
extern const ClubRow kClubs[4];

struct AssetRow
{
    const char *tag;
    const char *name;
    const char *category;
    const char *serial;
    const char *location;
    double value;
    const char *condition;
    const char *custodian;
};
extern const AssetRow kAssets[3];

// ---- Store, vouchers, class streams, gate passes --------------------------

struct StoreItemRow
{
    const char *code;
    const char *name;
    const char *category;
    const char *unit;
    int inStock;
    int reorderLevel;
    double unitCost;
    const char *supplier;
    const char *location; // empty: the statement's own constant
};
extern const StoreItemRow kStoreItems[8];

struct VoucherRow
{
    const char *voucherNo;
    const char *category;
    double amount;
    const char *payee;
    const char *paymentMode;
    const char *refCode;
    const char *status; // empty: the statement's own constant
    const char *notes;  // empty: the statement's own constant
};
extern const VoucherRow kVouchers[5];

struct StreamRow
{
    const char *gradeLevel;
    const char *stream;
    int classTeacher; // 1 to 5 for STF-001 to STF-005, 0 for none
    const char *room;
    int capacity;
};
extern const StreamRow kStreams[7];

struct GatePassRow
{
    int learner; // 1-based learner number
    const char *passType;
    const char *reason;
    const char *departure;
    const char *expectedReturn;
    const char *actualReturn;
    const char *status;
};
extern const GatePassRow kGatePasses[3];

// ---- The supplementary registers ------------------------------------------

extern const VoucherRow kSupplementVouchers[3];
extern const StoreItemRow kSupplementStoreItems[3];

struct HouseRow
{
    const char *name;
    const char *gender;
    int capacity;
    const char *keeperTitle; // "Matron" or "Mr."
    const char *keeper;
    int points;
    const char *notes;
};
extern const HouseRow kHouses[2];

struct RouteRow
{
    const char *name;
    const char *vehicle;
    const char *driver;
    const char *driverPhone;
    const char *zones;
    double termFee;
    int insuranceMonths;
    int insuranceDays;
    int inspectionMonths;
};
extern const RouteRow kRoutes[2];

} // namespace orvanta::demoschool
