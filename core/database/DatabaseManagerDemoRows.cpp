// The demonstration school's sample rows as tables.
#include "core/database/DatabaseManagerDemoRows.h"

namespace orvanta::demoschool {

// A const object at namespace scope has internal linkage in C++ unless an extern declaration has
// already been seen, so the constants and tables here can be linked from other source files only
// where such a declaration precedes them.
const char kSchoolName[] = "Mwangaza Hills Comprehensive School";
const char kSchoolPhone[] = "+254 722 410 900";
const char kSchoolEmail[] = "info@mwangazahills.ac.ke";
const char kSchoolAddress[] = "P.O. Box 4127-00100, Nairobi";
// The host is the loopback interface and the scheme is plain HTTP, so a sync using this value can
// reach only a service running on the same machine.
const char kCloudSyncUrl[] = "http://127.0.0.1:8480/sync";
// Repeats the part of kSchoolEmail after the @ sign. Neither constant is built from the other, so
// a change of domain has to be made in both.
const char kEmailDomain[] = "mwangazahills.ac.ke";

const char kPrincipal[] = "Esther Wambui Kariuki";
const char kBursar[] = "Joseph Otieno Ochieng";
const char kSecretary[] = "Lucy Wanjiru Kamau";
const char kSchoolMatron[] = "Rose Nyambura";
// Supplies the coach's name in kClubs, so a rename here carries through to that table.
const char kFootballCoach[] = "Samuel Wekesa";

const char kHouseMatron[] = "Agnes Moraa";
const char kHousePatron[] = "Collins Barasa";
const char kNurse[] = "Beatrice Auma";
const char kCook[] = "Wilson Kirui";
// Used as the payment reference in the second row of kSupplementVouchers. Keeping it as a named
// constant lets other code refer to the same text without copying it.
const char kMobileMoneyReference[] = "QKT7H2M9XA";

// The explicit size makes the compiler reject a fifth row, but a missing row would still compile
// and leave a blank element at the end. The same holds for the other sized tables, so change the
// size and the rows together.
const AccountRow kAccounts[4] = {
    {"admin", "kivuko47", "Principal"},
    {"bursar", "telamo586", "Bursar"},
    {"teacher", "pintolu904", "Teacher"},
    {"secretary", "vorangeli275", "Secretary"},
};
// A second copy of the password in the teacher row of kAccounts. The two literals are independent,
// so changing one without the other makes them disagree.
const char kTeacherPassword[] = "pintolu904";

// Row order matters: the STF numbers run from 1 to 6 in step with position, and kStreams refers to
// staff by that 1-based number. Inserting or reordering rows would point streams at the wrong
// person. The last row takes its name from kBursar, and its login is the one in this table that
// also appears as a user name in kAccounts.
const StaffRow kStaff[6] = {
    {"STF-001", "Grace Njeri Mwangi", "TSC-801120", "STEM & Mathematics", "B.Ed (Science)", 94.5, 68000.0,
        "Grade 8 (JSS)", "gmwangi"},
    {"STF-002", "Daniel Kiprono Rotich", "TSC-801121", "Languages & Kiswahili", "B.Ed (Arts)", 91.0, 62000.0,
        "Grade 9 (KJSEA)", "drotich"},
    {"STF-003", "Mercy Achieng Odhiambo", "TSC-801122", "Pre-Technical & Digital", "B.Sc Computer Ed", 93.2,
        65000.0, "Grade 7 (JSS)", "modhiambo"},
    {"STF-004", "Peter Mutua Musyoka", "TSC-801123", "Agriculture & Nutrition", "B.Ed Agriculture", 89.5,
        59000.0, "Grade 6 (KPSEA)", "pmusyoka"},
    {"STF-005", "Faith Chebet Langat", "TSC-801124", "Creative Arts & Sports", "Dip. Education", 88.0,
        52000.0, "Grade 5", "flangat"},
    {"STF-006", kBursar, "N/A-FIN-01", "Finance & Bursary", "CPA(K), B.Com", 95.0, 72000.0, "", "bursar"},
};

// The second const makes the pointers themselves read-only, so an entry can be neither edited in
// place nor redirected to another string.
const char *const kDutyAreas[5] = {
    "Morning Assembly, Flag Raising & Main Gate Biometric Check",
    "Dining Hall, School Meals Quality & Tea/Lunch Supervision",
    "Games, Clubs, ICT Lab & Co-Curricular Supervision",
    "Agriculture Plot, Sanitation & Compound Inspection",
    "Boarding Dormitory Roll-Call & Evening Prep Supervision",
};

// The first amount agrees with kFeeStructures for the learner's grade. The Grade 8 boarder in row
// 1 has 18500 + 14000 + 3500 = 36000, while the day scholar in row 2 leaves out boarding: 18500 +
// 3500 = 22000. The second amount never exceeds the first; in row 1 the difference is 36000 -
// 32000 = 4000. The closing nine marks carry no subject labels, so their position is the only link
// to kMarkSubjects.
const LearnerRow kLearners[10] = {
    {"ADM-2026-001", "Amani Wanjiku Njoroge", "Female", "2012-03-14", "UPI-KE-9001A", "Grade 8 (JSS)", "East",
        'A', "Boarding", "Guardian A01", 36000.0, 32000.0, "Mobile Money",
        {92, 88, 84, 91, 86, 82, 95, 89, 90}},
    {"ADM-2026-002", "Brian Kipchoge Kemboi", "Male", "2012-07-22", "UPI-KE-9002B", "Grade 8 (JSS)", "East",
        'A', "Day Scholar", "Guardian A02", 22000.0, 22000.0, "Bank Transfer",
        {78, 74, 71, 82, 76, 73, 85, 79, 80}},
    {"ADM-2026-003", "Cynthia Akinyi Owino", "Female", "2011-11-05", "UPI-KE-9003C", "Grade 9 (KJSEA)",
        "North", 'B', "Boarding", "Guardian A03", 35000.0, 28500.0, "Mobile Money",
        {85, 91, 89, 77, 83, 92, 79, 88, 94}},
    {"ADM-2026-004", "David Mwangi Githinji", "Male", "2011-05-19", "UPI-KE-9004D", "Grade 9 (KJSEA)",
        "North", 'A', "Boarding", "Guardian A04", 35000.0, 35000.0, "Bank Transfer",
        {94, 82, 79, 96, 88, 81, 93, 84, 87}},
    {"ADM-2026-005", "Eunice Nduta Waweru", "Female", "2013-02-10", "UPI-KE-9005E", "Grade 7 (JSS)", "West",
        'C', "Day Scholar", "Guardian A05", 17500.0, 12000.0, "Cash", {64, 72, 68, 61, 75, 70, 66, 91, 78}},
    {"ADM-2026-006", "Felix Omondi Otieno", "Male", "2013-09-28", "UPI-KE-9006F", "Grade 7 (JSS)", "West",
        'A', "Boarding", "Guardian A06", 31500.0, 25000.0, "Mobile Money",
        {73, 69, 74, 81, 77, 72, 84, 76, 79}},
    {"ADM-2026-007", "Gloria Jepkosgei Koech", "Female", "2014-04-12", "UPI-KE-9007G", "Grade 6 (KPSEA)",
        "Green", 'D', "Day Scholar", "Guardian A07", 14500.0, 14500.0, "Cheque",
        {88, 85, 83, 86, 90, 84, 82, 87, 91}},
    {"ADM-2026-008", "Hassan Abdi Mohamed", "Male", "2014-08-30", "UPI-KE-9008H", "Grade 6 (KPSEA)", "Green",
        'D', "Day Scholar", "Guardian A08", 14500.0, 9500.0, "Mobile Money",
        {56, 62, 59, 54, 65, 61, 58, 72, 68}},
    {"ADM-2026-009", "Imani Mueni Mutiso", "Female", "2015-01-17", "UPI-KE-9009J", "Grade 5", "Blue", 'D',
        "Day Scholar", "Guardian A09", 12500.0, 10000.0, "Cash", {79, 83, 80, 75, 82, 78, 77, 85, 84}},
    {"ADM-2026-010", "James Karanja Ndungu", "Male", "2016-06-25", "UPI-KE-9010K", "Grade 4", "Gold", 'D',
        "Day Scholar", "Guardian A10", 12500.0, 12500.0, "Mobile Money",
        {82, 79, 76, 84, 80, 77, 81, 88, 86}},
};

// Turns the one-letter pathway code held in kLearners into display text. Each branch returns a
// string literal, so the result is never null, stays valid for the whole run and must not be
// freed.
const char *pathwayText(char pathway)
{
    switch (pathway) {
    case 'A':
        return "STEM (Science, Technology, Engineering & Mathematics)";
    case 'B':
        return "Social Sciences & Humanities";
    case 'C':
        return "Arts & Sports Science";
    // The learners in Grades 4 to 6 carry 'D', which has no case of its own and lands here on
    // purpose of the general text. Lowercase letters and a zero character end up here too, so an
    // unknown code gives this label rather than an error.
    default:
        return "General CBC (PP1 - Grade 9)";
    }
}

// A grade's fee is spread over several rows, one per charge, so a total means adding the rows
// whose grade text matches. Grade 9 gives 21000 + 14000 = 35000 for a boarder. The grade strings
// are the join key with kLearners and must match to the character, including the part in brackets.
const FeeStructureRow kFeeStructures[9] = {
    {"Grade 8 (JSS)", "Tuition & CBC Lab Levy", 18500.0},
    {"Grade 8 (JSS)", "Boarding & Meals", 14000.0},
    {"Grade 8 (JSS)", "Activity, Sports & ICT", 3500.0},
    {"Grade 9 (KJSEA)", "Tuition & KNEC KJSEA Prep", 21000.0},
    {"Grade 9 (KJSEA)", "Boarding & Meals", 14000.0},
    {"Grade 7 (JSS)", "Tuition & CBC Lab Levy", 17500.0},
    {"Grade 6 (KPSEA)", "Tuition & KPSEA Materials", 14500.0},
    {"Grade 5", "Tuition & Learning Materials", 12500.0},
    {"Grade 4", "Tuition & Learning Materials", 12500.0},
};

// The order is significant: there are nine names for the nine marks in each learner row, and a
// mark can be tied to its subject only by index. Reordering this list alone would relabel every
// learner's marks.
const char *const kMarkSubjects[9] = {
    "Mathematics",
    "English Language",
    "Kiswahili Lugha",
    "Integrated Science",
    "Agriculture & Nutrition",
    "Social Studies & Citizenship",
    "Pre-Technical & Computer Studies",
    "Creative Arts & Sports",
    "Religious Education (CRE/IRE/HRE)",
};
const char kCompetencySummary[] = "Strong Digital Literacy, Critical Thinking & Collaboration";

const BookRow kBooks[5] = {
    {"978-9966-01-101-1", "KLB Top Scholar Integrated Science Grade 8", "KLB Publishers", "STEM / Science",
        40},
    {"978-9966-01-102-8", "Oxford Active Mathematics Grade 8", "Oxford East Africa", "Mathematics", 45},
    {"978-9966-01-103-5", "Longhorn Kiswahili Kitukuzwe Gredi 8", "Longhorn Publishers", "Languages", 38},
    {"978-9966-01-104-2", "Moran Pre-Technical & Computer Studies JSS", "Moran Publishers", "Technical & ICT",
        30},
    {"978-9966-01-105-9", "Spotlight Agriculture & Nutrition Grade 9", "Spotlight Publishers",
        "Applied Sciences", 35},
};

// The leading number fits a 1-based position in kLearners, not a zero-based array index: 1 would
// be ADM-2026-001 and 5 would be ADM-2026-005.
const ProjectRow kProjects[3] = {
    {1, "Integrated Science", "Solar Water Distiller Model", "Energy Transformation", "Prototype", 17.5,
        "EE2", "Constructed functional solar purifier using local materials."},
    {3, "Agriculture & Nutrition", "Kitchen Sack Garden Yield Log", "Conservation Farming",
        "Field Observation", 16.0, "ME1", "Sustained kale crop for 8 weeks with organic compost."},
    {5, "Pre-Technical Studies", "Bridge Truss Load Prototype", "Structures & Materials",
        "Portfolio Artifact", 18.0, "EE1", "Clean geometric joints supporting 5kg test load."},
};

// Title and name are separate fields, so the name can be compared with kStaff without stripping
// "Tr." first. The three teacher names are typed out again from STF-003, STF-004 and STF-005, so a
// rename there must be repeated here.
const ClubRow kClubs[4] = {
    {"Kenya Science & Engineering Fair (KSEF)", "Academic Club", "Tr.", "Mercy Achieng Odhiambo",
        "Wednesday 3:45 PM"},
    {"Kenya Scouts Association", "Scouting & Community", "Tr.", "Peter Mutua Musyoka", "Friday 3:30 PM"},
    {"School Football & Athletics Squad", "Games & Sports", "Coach", kFootballCoach,
        "Tuesday & Thursday 4:00 PM"},
    {"Drama & Kenya Music Festival Choir", "Music & Drama", "Tr.", "Faith Chebet Langat", "Thursday 3:30 PM"},
};

// For the bus, the field that holds a serial number in the other rows carries the registration
// plate. The plate also appears inside the description, so both need the same edit.
const AssetRow kAssets[3] = {
    {"BOM-ICT-001", "Epson EB-X49 Classroom Projector", "ICT & Tablets", "EPS-994021", "Grade 8 Lab", 72000.0,
        "Good", "Deputy Principal"},
    {"BOM-LAB-014", "Olympus Compound Microscopes (Set of 10)", "Lab Equipment", "OLY-ML-441",
        "Integrated Science Lab", 145000.0, "Good", "Lab Technician"},
    {"BOM-VEH-001", "Isuzu 51-Seater School Bus (KDK 412J)", "School Bus/Vehicle", "KDK 412J",
        "Transport Yard", 5800000.0, "Good", "Transport Officer"},
};

// The two whole numbers read as stock on hand and reorder level. Two rows sit below their level,
// the microscope slides at 8 against 25 and the printing paper at 4 against 10, while the other
// six are above it. Raising those two stocks would leave the table without a low-stock example.
const StoreItemRow kStoreItems[8] = {
    {"ITM-BK-001", "CBC Grade 7 Integrated Science Course Book", "Textbooks", "Pcs", 140, 25, 650.00,
        "Kenya Literature Bureau (KLB)", ""},
    {"ITM-BK-002", "CBC Grade 8 Mathematics Learner's Book", "Textbooks", "Pcs", 120, 20, 720.00,
        "Oxford University Press EA", ""},
    {"ITM-ST-001", "A4 Ruled 200 Pages Exercise Books", "Exercise Books", "Pcs", 450, 50, 85.00,
        "Kartasi Industries Ltd", ""},
    {"ITM-UN-001", "School Blazer & Cardigan (Navy Blue)", "Uniforms", "Sets", 85, 15, 2400.00,
        "Rivatex East Africa", ""},
    {"ITM-LB-001", "Microscope Glass Slides & Cover Slips", "Lab Supplies", "Boxes", 8, 25, 450.00,
        "School Science Supplies Ltd", ""},
    {"ITM-SP-001", "Football & Volleyball Match Balls", "Sports Gear", "Pcs", 18, 5, 2800.00,
        "Nairobi Sports House", ""},
    {"ITM-ST-002", "A4 Printing Paper (80gsm Cartons)", "Stationery", "Boxes", 4, 10, 3200.00,
        "Kensta Paper Merchants", ""},
    {"ITM-CL-001", "Hand Sanitizer & Disinfectant (5L)", "Cleaning Supplies", "Jugs", 24, 8, 1200.00,
        "Kapa Oil Refineries", ""},
};

// The VCH prefix keeps these numbers distinct from the PV numbers in kSupplementVouchers, so both
// sets can be held together without a clash.
const VoucherRow kVouchers[5] = {
    {"VCH-2026-001", "Teacher & Staff Salary", 145000.00, "TSC & Board Teachers Payroll", "Bank EFT",
        "EFT-NOV-01", "", ""},
    {"VCH-2026-002", "Food & Dining Supplies", 38500.00, "Molo Grain & Cereals Wholesalers", "M-Pesa B2C",
        "MP-FOOD-92", "", ""},
    {"VCH-2026-003", "Electricity & Water Utilities", 14200.00, "Kenya Power & Lighting Co / Water",
        "M-Pesa Paybill", "KPLC-T3-44", "", ""},
    {"VCH-2026-004", "Science Lab & CBC Consumables", 22000.00, "School Science Supplies Ltd", "Bank EFT",
        "EFT-LAB-88", "", ""},
    {"VCH-2026-005", "School Bus Fuel & Fleet Service", 18400.00, "TotalEnergies Service Station",
        "Corporate Card", "CARD-BUS-12", "", ""},
};

// The number after the stream name is a 1-based staff number, with 0 where no teacher is assigned.
// Grade 9 North has 2, which is STF-002, and that staff row names Grade 9 as its class. Grade and
// stream text repeat the spelling in kLearners, so the two tables can be joined on them.
const StreamRow kStreams[7] = {
    {"Grade 8 (JSS)", "East", 1, "Room 201 (JSS Wing)", 45},
    {"Grade 8 (JSS)", "West", 0, "Room 202 (JSS Wing)", 45},
    {"Grade 9 (KJSEA)", "North", 2, "Room 301 (Senior Wing)", 45},
    {"Grade 7 (JSS)", "West", 3, "Room 105 (JSS Wing)", 45},
    {"Grade 6 (KPSEA)", "Green", 4, "Room 101 (Primary Wing)", 40},
    {"Grade 5", "Blue", 5, "Room 102 (Primary Wing)", 40},
    {"Grade 4", "Gold", 0, "Room 103 (Primary Wing)", 40},
};

// Read as 1-based positions in kLearners, the leading numbers 1, 3 and 6 all land on boarders. The
// times are departure, due back and actual return; the second pass was due at 18:00 and came back
// at 17:45. Zero-padded year-first text sorts in time order even as plain strings.
const GatePassRow kGatePasses[3] = {
    {1, "Medical / Hospital", "Dental Appointment & Medical Review at Sub-County Hospital",
        "2026-11-12 09:00", "2026-11-12 16:30", "", "ACTIVE"},
    {3, "Official Function", "Regional KICD / KNEC Science & Tech Symposium Delegation", "2026-11-10 07:30",
        "2026-11-10 18:00", "2026-11-10 17:45", "RETURNED"},
    {6, "Family Emergency / Bereavement", "Family Bereavement & Funeral Attendance", "2026-11-08 14:00",
        "2026-11-11 17:00", "2026-11-11 16:20", "RETURNED"},
};

// Shares its row type with kVouchers but words its categories differently. Grouping by category
// text would keep "Food & Dining" at 48500 apart from "Food & Dining Supplies" at 38500.
const VoucherRow kSupplementVouchers[3] = {
    {"PV-2026-0001", "Food & Dining", 48500.0, "Kenya Farmers Cereals Depot", "Bank EFT", "EFT-884120",
        "Disbursed", "10 bags dry maize + 6 bags rosecoco beans for dining hall"},
    {"PV-2026-0002", "Utilities", 18200.0, "Kenya Power & Lighting Co.", "M-Pesa B2C", kMobileMoneyReference,
        "Disbursed", "Prepaid borehole pump and campus electricity tokens"},
    {"PV-2026-0003", "Lab & Science", 14600.0, "LabTech Supplies EA Ltd", "Cheque", "CHQ-003914", "Approved",
        "Integrated Science titration kits and practical apparatus"},
};

// Units differ from kStoreItems even within one category: exercise books are 18 cartons at 3600
// here and 450 single pieces at 85 there. Quantities must not be added across the two tables
// without converting them.
const StoreItemRow kSupplementStoreItems[3] = {
    {"STR-2026-001", "Dry Maize (Kitchen Rations)", "Food & Kitchen Rations", "90Kg Bags", 28, 10, 4200.0,
        "Rift Cereals Co-op", "Kitchen Dry Store A"},
    {"STR-2026-002", "School Tracksuit & Uniform Set", "Uniforms", "Sets", 45, 15, 2800.0,
        "Eldoret Textile Mills", "Boarding Uniform Store"},
    {"STR-2026-003", "A4 200-Page Squared Exercise Books", "Exercise Books", "Cartons", 18, 8, 3600.0,
        "Kartasi Bookbinders", "Academic Bookroom"},
};

// Names come from kHouseMatron and kHousePatron, with the title in its own field, so a change of
// person may need the title changed here as well.
const HouseRow kHouses[2] = {
    {"Mt. Kenya House", "Girls", 60, "Matron", kHouseMatron, 145, "Girls Upper Boarding Wing"},
    {"Kilimanjaro House", "Boys", 60, "Mr.", kHousePatron, 132, "Boys East Compound Block"},
};

// The stops share one comma-separated string, so a stop name must not contain a comma if the text
// is to be split. The vehicles are not listed in kAssets, whose single bus has a different plate.
const RouteRow kRoutes[2] = {
    {"RT-01 Thika Road / Ruiru Express", "KDK 412B", "Francis Kiptoo", "+254711204518",
        "Kahawa Sukari, Membley, Kimbo", 9500.0, 5, 0, 7},
    {"RT-02 Karen / Langata Shuttle", "KDL 805M", "Moses Njenga", "+254722318640",
        "Galleria, Bomas, Karen Hardy", 11000.0, 0, 20, 4},
};

} // namespace orvanta::demoschool
