// CSV imports: admission registers become learners and mark sheets become
// marks, row by row, each import in one transaction with its refusals
// counted and explained.
#include "core/database/DatabaseManager.h"
#include "core/database/OutsideFileReaders.h"
#include "core/database/PersonPresence.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/CsvUtil.h"
#include "core/database/HeadingMatcher.h"
#include "core/database/MarkWriter.h"
#include "core/database/MarkingScope.h"
#include "core/database/NumberSeries.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/SubjectMatch.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <cmath>

namespace orvanta {

[[maybe_unused]] const bool kLearnerReaderRegistered
    = registerOutsideFileReader("learners", "importStudentsCsv");
[[maybe_unused]] const bool kMarkReaderRegistered
    = registerOutsideFileReader("marks", "importAssessmentsCsv");

namespace {

// How many rows of the school a long read goes between two ticks of its
// import's box (as the promotion's reading of the learners does).
constexpr int kRowsBetweenTicks = 500;

// The learner fields a header may name. The learner's name may come whole
// or in parts (first, other and surname columns), joined in that order.
enum class LearnerField {
    AdmissionNo,
    FullName,
    Gender,
    Dob,
    NemisUpi,
    GradeLevel,
    Stream,
    Pathway,
    BoardingStatus,
    GuardianName,
    GuardianPhone,
    GuardianEmail,
    BirthCertNo,
    KnecAssessmentNo,
    EmergencyPhone,
    GradeAndStream, // "7 East" under "Class/Stream": a grade, then the stream
    FirstName,
    OtherNames,
    Surname,
    Status,   // the learner's enrolment: only an active learner is admitted
    NotRead,  // known headings that are not imported, such as the export's balance
    Unstored, // known headings of what the school keeps elsewhere or not at all: named, never read
};
constexpr int kLearnerFieldCount = int(LearnerField::NotRead);

// The name parts in the order they are joined: a given name, the other
// names, the surname last.
const LearnerField kNameParts[]
    = {LearnerField::FullName, LearnerField::FirstName, LearnerField::OtherNames, LearnerField::Surname};

// A file without a header is read by position, in this order.
const LearnerField kPositionalFields[] = {
    LearnerField::AdmissionNo,
    LearnerField::FullName,
    LearnerField::Gender,
    LearnerField::GradeLevel,
    LearnerField::Stream,
    LearnerField::Pathway,
    LearnerField::BoardingStatus,
    LearnerField::GuardianName,
    LearnerField::GuardianPhone,
    LearnerField::NemisUpi,
};

// A header cell compared as a whole, ignoring letter case, blanks and
// punctuation: "NEMIS_UPI", "Nemis UPI" and "nemis-upi" are one name.
QString foldColumnName(const QString &cell)
{
    return HeadingMatcher::fold(cell);
}

// The headings an admission number is known by, in the learner list and the
// mark sheet alike: "Student ID" or "Pupil No" is the learner's number, never
// part of a name. A bare "No." is a serial number.
const std::initializer_list<const char *> kAdmissionHeadings = {"AdmissionNo", "Admission Number",
    "Admission", "Adm No", "Adm", "Adm Number", "Adm Nos", "Student ID", "Student No", "Student Number",
    "Students No", "Learner ID", "Learner No", "Learner Number", "Learners No", "Pupil ID", "Pupil No",
    "Pupil Number", "Pupils No", "Reg No", "Reg Number", "Registration No", "Registration Number",
    "Learner Adm No", "Learners Adm No", "Student Adm No", "Students Adm No", "Pupil Adm No",
    "Admission No of Learner", "Admn No", "Admn Number", "ADMN", "Admn Nos", "Reg Nos"};

// The headings a learner's whole name is known by, in the learner list and
// the mark sheet alike (where it is passed over): the plural a class list
// writes ("Student Names", "Names of Pupils") is the same name.
const std::initializer_list<const char *> kLearnerNameHeadings
    = {"FullName", "Full Names", "Name", "Names", "Student Name", "Students Name", "Learner Name",
        "Learners Name", "Pupil Name", "Pupils Name", "Student Names", "Students Names", "Learner Names",
        "Learners Names", "Pupil Names", "Pupils Names", "Name of Learner", "Name of Student",
        "Name of Pupil", "Names of Learner", "Names of Learners", "Names of Student", "Names of Students",
        "Names of Pupil", "Names of Pupils", "Learner Full Name", "Learners Full Name", "Students Full Name",
        "Pupils Full Name", "Learner Full Names", "Learners Full Names", "Student Full Names",
        "Students Full Names", "Pupils Full Names", "Full Name of Learner", "Full Name of Student",
        "Full Name of Pupil", "Student Full Name", "Learner", "Student", "Pupil", "Candidate Name",
        "Candidates Name", "Candidate Names", "Name of Candidate", "Candidate Full Name"};

// The headings of a serial count, known so that they are never taken for
// the learner's number.
const std::initializer_list<const char *> kSerialHeadings
    = {"No", "S No", "SN", "Serial", "Serial No", "Serial Number", "Number", "Count", "#"};

// The closed list of the headings each learner field is known by, its own
// heading first (the one the program's template and export write).
const HeadingMatcher &learnerHeadings()
{
    static const HeadingMatcher matcher = [] {
        HeadingMatcher m;
        const auto add
            = [&m](LearnerField field, const char *what, std::initializer_list<const char *> names) {
                  m.add(int(field), QString::fromLatin1(what), names);
              };
        add(LearnerField::AdmissionNo, "the admission number", kAdmissionHeadings);
        add(LearnerField::FullName, "the learner's name", kLearnerNameHeadings);
        add(LearnerField::FirstName, "the learner's first name",
            {"First Name", "First Names", "Given Name", "Given Names", "Forename", "Forenames"});
        add(LearnerField::OtherNames, "the learner's other names",
            {"Other Names", "Other Name", "Middle Name", "Middle Names"});
        add(LearnerField::Surname, "the learner's surname", {"Surname", "Last Name", "Family Name"});
        add(LearnerField::Gender, "the gender", {"Gender", "Sex", "Gender M F", "Sex M F", "M F"});
        add(LearnerField::Dob, "the date of birth", {"DOB", "Date of Birth", "Birth Date", "Birthdate"});
        add(LearnerField::NemisUpi, "the NEMIS UPI",
            {"NEMIS_UPI", "UPI", "NEMIS", "NEMIS No", "NEMIS Number", "UPI No", "UPI Number", "Learner UPI"});
        // A list that gives both "Grade" and "Class" is read by the grade:
        // a class column may hold the stream too ("7 East").
        add(LearnerField::GradeLevel, "the grade", {"GradeLevel", "Grade", "Current Grade", "Grade Level"});
        m.addLesser(int(LearnerField::GradeLevel),
            {"Class", "Level", "Form", "Std", "Standard", "Current Class", "Grade Class", "Class Grade",
                "Class Name", "Grade Name", "Form Name", "Class Level"});
        add(LearnerField::Stream, "the stream", {"Stream", "Stream Name"});
        add(LearnerField::GradeAndStream, "the class and stream",
            {"Class Stream", "Grade Stream", "Form Stream", "Class and Stream", "Grade and Stream",
                "Form and Stream"});
        add(LearnerField::Pathway, "the pathway", {"Pathway"});
        add(LearnerField::BoardingStatus, "the boarding status",
            {"BoardingStatus", "Boarding", "Boarder", "Day Boarding", "Day Boarder", "Day or Boarding",
                "Residence", "Residential Status"});
        // A list that names both the guardian and a parent keeps the
        // guardian, the one the school deals with; the parent is named as
        // not read.
        add(LearnerField::GuardianName, "the guardian's name",
            {"GuardianName", "Guardian", "Guardians Name", "Parent Guardian", "Parent Guardian Name",
                "Name of Guardian", "Name of Parent Guardian", "Parents Guardians Name"});
        m.addLesser(
            int(LearnerField::GuardianName), {"Parent Name", "Parents Name", "Parent", "Name of Parent"});
        // The guardian's phone over a parent's, a mobile (which takes the
        // school's messages) over a telephone, either over a bare contact.
        add(LearnerField::GuardianPhone, "the guardian's phone",
            {"GuardianPhone", "Guardian Phone No", "Guardian Phone Number", "Guardian Contact",
                "Guardian Mobile", "Guardian Tel", "Parent Guardian Phone", "Parent Guardian Contact",
                "Parent Guardian Mobile", "Guardians Phone", "Guardians Phone No", "Guardians Contact",
                "Guardian Phone"});
        m.addLesser(int(LearnerField::GuardianPhone),
            {"Parent Phone", "Parent Phone No", "Parent Phone Number", "Parent Contact", "Parent Mobile",
                "Parent Tel", "Parents Phone", "Parents Phone No", "Parents Phone Number",
                "Parents Contact"});
        m.addLesser(int(LearnerField::GuardianPhone),
            {"Mobile", "Mobile No", "Mobile Number", "Cell", "Cell No", "Cellphone", "Cell Phone"});
        m.addLesser(int(LearnerField::GuardianPhone),
            {"Phone", "Phone No", "Phone Number", "Telephone", "Telephone No", "Tel", "Tel No"});
        m.addLesser(int(LearnerField::GuardianPhone), {"Contact", "Contacts", "Contact No"});
        add(LearnerField::GuardianEmail, "the guardian's e-mail",
            {"GuardianEmail", "Guardian E-mail Address", "Parent Email", "Parent Email Address", "Email",
                "Email Address"});
        add(LearnerField::BirthCertNo, "the birth certificate number",
            {"BirthCertNo", "Birth Cert Number", "Birth Certificate No", "Birth Certificate Number",
                "Birth Certificate", "Birth Cert", "BC No"});
        add(LearnerField::KnecAssessmentNo, "the KNEC assessment number",
            {"KnecAssessmentNo", "KNEC Assessment Number", "Assessment No", "Assessment Number", "KNEC No"});
        add(LearnerField::EmergencyPhone, "the emergency phone",
            {"EmergencyPhone", "Emergency Phone No", "Emergency Phone Number", "Emergency Contact",
                "Emergency Contact Phone", "Emergency Contact No", "Emergency Contact Number"});
        add(LearnerField::Status, "the learner's status",
            {"Status", "Learner Status", "Student Status", "Pupil Status", "Enrolment Status",
                "Enrollment Status", "Admission Status"});
        m.add(int(LearnerField::NotRead), QString(), {"FeeBalance", "Balance"}, true);
        m.add(int(LearnerField::NotRead), QString(), kSerialHeadings, true);
        // Columns a school's list carries that say nothing of who the
        // learner is, where the learner is enrolled or whether: named as not
        // read. Any heading outside every list refuses the file, since it
        // may hold the learner's own name, number, class or status.
        m.add(int(LearnerField::Unstored), QString(),
            {"Place of Birth", "Birth Place", "Year of Birth", "Age", "Class Teacher", "Teacher",
                "Name of Previous School", "Previous School", "Former School", "Primary School", "Sponsor",
                "Sponsor Name", "Sponsorship", "Religion", "Denomination", "Nationality", "Citizenship",
                "County", "Sub County", "Home County", "Constituency", "Ward", "Location", "Village",
                "Address", "Postal Address", "Home Address", "Physical Address", "Town", "Hobbies", "Clubs",
                "Club", "Games", "Remarks", "Remark", "Comments", "Comment", "Notes", "Note",
                "Medical Condition", "Medical Conditions", "Allergies", "Allergy", "Blood Group",
                "Disability", "Special Needs", "House", "Dormitory", "Dorm", "Route", "Transport", "Photo",
                "Guardian ID No", "Guardian ID", "Parent ID No", "Parent ID", "Guardian ID Number",
                "Guardian Occupation", "Parent Occupation", "Occupation", "Guardian Relationship",
                "Relationship", "Father Name", "Fathers Name", "Mother Name", "Mothers Name", "Father Phone",
                "Fathers Phone", "Mother Phone", "Mothers Phone", "Father Email", "Mother Email",
                "Next of Kin", "Emergency Contact Name", "Contact Person", "Emergency Contact Person",
                "Parent Guardian Email", "Date Joined", "Date of Admission", "Admission Date",
                "Year of Admission", "KCPE Marks", "KCPE"},
            true);
        return m;
    }();
    return matcher;
}

bool holdsDigit(const QString &cell)
{
    return std::any_of(cell.cbegin(), cell.cend(), [](QChar c) { return c.isDigit(); });
}

// A heading as a spreadsheet may number its columns ("1. Name", "2) Adm
// No", "(3) Class"): the heading after the number. Any other cell as it is.
QString withoutHeadingNumber(const QString &cell)
{
    static const QRegularExpression numbered(QStringLiteral("^\\(?\\d{1,3}\\s*[.):]\\s*(\\D.*)$"));
    const QRegularExpressionMatch m = numbered.match(cell.trimmed());
    return m.hasMatch()
            && std::any_of(
                m.capturedView(1).cbegin(), m.capturedView(1).cend(), [](QChar c) { return c.isLetter(); })
        ? m.captured(1).trimmed()
        : cell;
}

// The headings a spreadsheet writes over columns it was given none for
// ("Column1", "Field 2", "F3"): text of a heading line, naming nothing.
bool isPlaceholderHeading(const QString &cell)
{
    static const QRegularExpression placeholder(
        QStringLiteral("^(?:column|col|field|f)\\s*\\d{1,3}$"), QRegularExpression::CaseInsensitiveOption);
    return placeholder.match(cell.trimmed()).hasMatch();
}

// Whether a cell holds a digit as data does: a numbered heading ("1. Name")
// and a spreadsheet's placeholder heading ("Column1") do not.
bool holdsDataDigit(const QString &cell)
{
    return !isPlaceholderHeading(cell) && holdsDigit(withoutHeadingNumber(cell));
}

// An admission number as it is kept and compared: without the invisible
// format characters (a zero-width space) a copy from a web page or a word
// processor leaves in it, which no one can see in a note or type again; a
// space that looks like any other (a no-break or narrow one) is the plain
// space a later file types there.
QString withoutFormatCharacters(const QString &cell)
{
    QString kept = cell;
    kept.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    for (QChar &c : kept) {
        if (c.category() == QChar::Separator_Space)
            c = QLatin1Char(' ');
    }
    return kept;
}

bool holdsLineBreak(const QString &cell)
{
    return cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))
        || cell.contains(QChar(0x2028)) || cell.contains(QChar(0x2029));
}

// The cells of a heading line, each without the number a spreadsheet may
// put before it.
QStringList headingLineCells(const QStringList &cells)
{
    QStringList headings;
    headings.reserve(cells.size());
    for (const QString &cell : cells)
        headings.append(withoutHeadingNumber(cell));
    return headings;
}

// The order of a date's parts a date-of-birth heading states: "Date of
// Birth (DD/MM/YYYY)", "DOB (YYYY/DD/MM)", "(MM/DD/YY)", "(Day-Month-Year)",
// "(ddmmyyyy)". A qualifier that spells parts of a date without giving the
// day and the month once each ("jj/mm/aaaa", "siku/mwezi/mwaka",
// "(YYYY)") states an order that is not understood: no date it could decide
// is read by a guess.
struct StatedDateOrder
{
    enum Kind { None, Understood, NotUnderstood } kind = None;
    bool dayFirst = false;  // the day before the month
    bool yearFirst = false; // the year before both
    // A date written year first is year, day, month: the order for a date
    // whose year comes first, which a heading may state apart from the
    // order of a date whose year comes last ("dd/mm/yyyy or yyyy-mm-dd").
    bool yearFirstDayFirst = false;
    QString written; // the qualifier, for the notes
};

StatedDateOrder statedDateOrderOf(const QString &qualifier);

// A qualifier that offers two forms ("DD/MM/YYYY or YYYY-MM-DD"): each is
// read alone, and they are understood together when the forms with the
// year first agree among themselves and those with the year last do too;
// a date is then read by the form its own year's place picks.
StatedDateOrder statedDateOrder(const QString &qualifier)
{
    static const QRegularExpression alternatives(
        QStringLiteral("\\s+(?:or|au|ou)\\s+|\\s*[|;]\\s*"), QRegularExpression::CaseInsensitiveOption);
    const QStringList forms = qualifier.split(alternatives, Qt::SkipEmptyParts);
    if (forms.size() < 2)
        return statedDateOrderOf(qualifier);
    StatedDateOrder stated;
    stated.written = qualifier.simplified();
    const StatedDateOrder *yearFirst = nullptr;
    const StatedDateOrder *yearLast = nullptr;
    QList<StatedDateOrder> read;
    for (const QString &form : forms)
        read.append(statedDateOrderOf(form));
    for (const StatedDateOrder &form : std::as_const(read)) {
        if (form.kind == StatedDateOrder::None)
            continue;
        const StatedDateOrder *&same = form.yearFirst ? yearFirst : yearLast;
        if (form.kind == StatedDateOrder::NotUnderstood || (same && same->dayFirst != form.dayFirst)) {
            stated.kind = StatedDateOrder::NotUnderstood;
            return stated;
        }
        same = &form;
    }
    if (!yearFirst && !yearLast)
        return stated;
    stated.kind = StatedDateOrder::Understood;
    stated.dayFirst = yearLast ? yearLast->dayFirst : yearFirst->dayFirst;
    stated.yearFirst = !yearLast;
    stated.yearFirstDayFirst = yearFirst && yearFirst->dayFirst;
    return stated;
}

StatedDateOrder statedDateOrderOf(const QString &qualifier)
{
    StatedDateOrder stated;
    stated.written = qualifier.simplified();
    QString parts; // 'd', 'm' and 'y' in the order written
    for (const QString &token : wordsOf(qualifier.toLower())) {
        if (token == QLatin1String("day") || token == QLatin1String("days"))
            parts += QLatin1Char('d');
        else if (token == QLatin1String("month") || token == QLatin1String("mon"))
            parts += QLatin1Char('m');
        else if (token == QLatin1String("year") || token == QLatin1String("yr"))
            parts += QLatin1Char('y');
        else if (std::all_of(token.cbegin(), token.cend(),
                     [](QChar c) { return c == u'd' || c == u'm' || c == u'y'; }))
            parts += token; // "dd", "yyyy", or runs written together ("ddmmyyyy")
    }
    // Each run of one letter is one part: "ddmmyyyy" is day, month, year.
    QString order;
    for (const QChar c : std::as_const(parts)) {
        if (order.isEmpty() || order.back() != c)
            order += c;
    }
    static const QRegularExpression spelled(
        QStringLiteral("[^\\W\\d_]+\\s*[/\\-.]\\s*[^\\W\\d_]+\\s*[/\\-.]\\s*[^\\W\\d_]+"));
    if (order.isEmpty()) {
        // Three words between strokes spell an order in words this reader
        // does not know.
        if (spelled.match(qualifier).hasMatch())
            stated.kind = StatedDateOrder::NotUnderstood;
        return stated;
    }
    const qsizetype day = order.indexOf(QLatin1Char('d'));
    const qsizetype month = order.indexOf(QLatin1Char('m'));
    const qsizetype year = order.indexOf(QLatin1Char('y'));
    if (day < 0 || month < 0 || order.count(QLatin1Char('d')) > 1 || order.count(QLatin1Char('m')) > 1
        || order.count(QLatin1Char('y')) > 1) {
        stated.kind = StatedDateOrder::NotUnderstood;
        return stated;
    }
    stated.kind = StatedDateOrder::Understood;
    stated.dayFirst = day < month;
    stated.yearFirst = year == 0;
    stated.yearFirstDayFirst = stated.yearFirst && stated.dayFirst;
    return stated;
}

// The head row of the national assessment marksheet export: its first
// column is the assessment number and it carries the mean score and band.
bool isNationalMarksheetHeader(const QStringList &cells)
{
    if (cells.isEmpty() || foldColumnName(cells.first()) != QLatin1String("assessmentnumber"))
        return false;
    QSet<QString> names;
    for (const QString &cell : cells)
        names.insert(foldColumnName(cell));
    return names.contains(QStringLiteral("meanscore")) && names.contains(QStringLiteral("gradeband"));
}

// The head row of the class broadsheet export: position and admission
// number first, the total, mean and band after the subjects.
bool isBroadsheetExportHeader(const QStringList &cells)
{
    if (cells.size() < 2 || foldColumnName(cells.at(0)) != QLatin1String("pos")
        || foldColumnName(cells.at(1)) != QLatin1String("admno"))
        return false;
    QSet<QString> names;
    for (const QString &cell : cells)
        names.insert(foldColumnName(cell));
    return names.contains(QStringLiteral("totalscore")) && names.contains(QStringLiteral("meanscore"));
}

// The columns of a mark sheet by their headings. Every column no heading of
// this list names is a subject of a wide sheet (the catalogue then decides
// which subject).
enum class MarkColumn {
    AdmissionNo,
    Subject,
    Score,
    OutOf,
    Remark,
    LearnerName, // expected beside the number: passed over in silence
    Serial,
    NotSubject, // another learner column or a summary: passed over with a note
    Sitting,    // the term, year, exam, paper or strand of each mark: the sheet is refused
};

const HeadingMatcher &markHeadings()
{
    static const HeadingMatcher matcher = [] {
        HeadingMatcher m;
        m.add(int(MarkColumn::AdmissionNo), QStringLiteral("the admission number"), kAdmissionHeadings);
        m.add(int(MarkColumn::Subject), QStringLiteral("the subject"),
            {"Subject", "Subject Name", "Learning Area", "Subject Learning Area", "Learning Area Name"});
        // A sheet that names each mark's subject by its code or abbreviation
        // ("MAT", "ENG"); beside a subject column it gives way to it.
        m.addLesser(int(MarkColumn::Subject),
            {"Subject Code", "Subject Codes", "Code", "Subject Abbreviation", "Subject Abbr",
                "Learning Area Code"});
        m.add(int(MarkColumn::Score), QStringLiteral("the score"),
            {"Score", "Scores", "Mark", "Marks", "Marks Scored", "Score Percent", "Percentage"});
        m.add(int(MarkColumn::OutOf), QStringLiteral("the maximum score"),
            {"Out Of", "Max", "Maximum", "Max Score", "Maximum Score", "Max Marks", "Maximum Marks",
                "Possible Marks"});
        m.add(int(MarkColumn::Remark), QStringLiteral("the remark"),
            {"Remarks", "Remark", "Comment", "Comments", "Teacher Remarks", "Teachers Remarks",
                "Teacher Comment", "Teachers Comment"});
        m.add(int(MarkColumn::LearnerName), QString(), kLearnerNameHeadings, true);
        m.add(int(MarkColumn::LearnerName), QString(),
            {"First Name", "Other Names", "Middle Name", "Surname", "Last Name"}, true);
        m.add(int(MarkColumn::Serial), QString(), kSerialHeadings, true);
        // A sheet is read for the one term, year and exam chosen, and keeps
        // one mark a subject: a column that says a mark's term, exam, paper
        // or strand would store a mark of another as the chosen one, or two
        // papers as one.
        m.add(int(MarkColumn::Sitting), QString(),
            {"Term", "Term Name", "School Term", "Exam", "Exam Type", "Exam Name", "Examination",
                "Examination Type", "Paper", "Paper No", "Paper Number", "Strand", "Sub Strand", "Substrand",
                "Assessment", "Assessment Type", "Assessment Name", "Test", "Test Name", "Test Type",
                "Series", "Exam Series", "Sitting", "Component", "CAT", "Year", "Academic Year", "Session",
                "Period", "Muhula", "Mtihani"},
            true);
        m.add(int(MarkColumn::NotSubject), QString(),
            {"Gender", "Sex", "DOB", "Date of Birth", "GradeLevel", "Grade", "Class", "Level", "Form",
                "Stream", "UPI", "NEMIS_UPI", "Assessment No", "KnecAssessmentNo", "Total", "Total Marks",
                "Total Score", "Mean", "Mean Score", "Mean Grade", "Average", "Avg", "Position", "Pos",
                "Rank", "Points", "Total Points", "Deviation", "Grand Total", "Overall Total", "Mean Mark",
                "Mean Marks", "Mean Points", "Overall Grade", "Class Position", "Stream Position",
                "Overall Position", "Class Pos", "Stream Pos", "Overall Pos", "Class Rank", "Stream Rank",
                "Overall Rank", "M/F", "Class Name", "Class Stream",
                // A broadsheet's summary columns as its abbreviations head
                // them: total, mean, points, rank, position, grade, value
                // added, entry marks. A letter names no subject.
                "TOT", "TTL", "MN", "MS", "MG", "M G", "Mean Gr", "P", "PTS", "PT", "TP", "T P", "TPTS", "R",
                "RNK", "POS", "S P", "O P", "SP", "OP", "CP", "Str Pos", "Ovr Pos", "Ovrl Pos", "AVG", "AV",
                "AVE", "GRD", "GR", "G", "AGG", "Aggregate", "VAP", "DEV", "Dev", "KCPE", "KCPE Marks",
                "Entry", "Entry Marks", "Entry Behaviour", "Target", "Mean Score Grade", "Total Mark",
                "Total Marks Scored", "Marks Total", "Out of Total", "Pts", "Mean Pts", "Stream Rnk",
                "Class Rnk"},
            true);
        return m;
    }();
    return matcher;
}

// Where each learner field stands in a row; -1 when the file has no column
// for it.
using LearnerLayout = std::array<int, kLearnerFieldCount>;

LearnerLayout positionalLayout()
{
    LearnerLayout layout;
    layout.fill(-1);
    for (int i = 0; i < int(std::size(kPositionalFields)); ++i)
        layout[int(kPositionalFields[i])] = i;
    return layout;
}

// The cells of an imported record, each trimmed. The imports read the files
// the program writes (the learner export, the mark-sheet template): the
// apostrophe their formula guard put before a name such as "=Amani" is not
// part of the name.
QStringList importedCells(const CsvRecord &record)
{
    QStringList cells;
    cells.reserve(record.cells.size());
    for (const QString &cell : record.cells)
        cells.append(csvFormulaUnguard(cell.trimmed()));
    return cells;
}

int nonEmptyCells(const QStringList &cells)
{
    return int(
        std::count_if(cells.cbegin(), cells.cend(), [](const QString &c) { return !c.trimmed().isEmpty(); }));
}

// The rows of a learner list from `dataFrom` on that the import reads as
// rows: a spreadsheet's row of empty cells (",,,,", often left below the
// last learner) is no row, and a list refused whole counts only the rows it
// holds as refused ("Skipped Rows: 51" for a list of 50 said one more).
int learnerRowsFrom(const QList<CsvRecord> &lines, int dataFrom)
{
    int rows = 0;
    for (int i = std::max(0, dataFrom); i < lines.size(); ++i) {
        if (lines.at(i).unclosedQuote || nonEmptyCells(importedCells(lines.at(i))) > 0)
            ++rows;
    }
    return rows;
}

// How many cells of a line the learner list knows as headings, or -1 when
// the line does not read as headings by them. It does when a cell names a
// learner's number or name by the list, or when its first cell holds "adm",
// "name" or "student" (in any case), so that a heading the list does not
// know ("ADM NO (KCPE)") is never stored as a learner; or when most of its
// cells are known headings ("Gender,Sex,Adm"). A cell with a digit is data
// ("ADM-001" is an admission number), never a heading.
int learnerHeadingsKnown(const QStringList &cells)
{
    if (nonEmptyCells(cells) < 2)
        return -1;
    const HeadingMatcher &matcher = learnerHeadings();
    int known = 0;
    int filled = 0;
    bool namesLearner = false;
    for (const QString &cell : cells) {
        if (cell.isEmpty())
            continue;
        ++filled;
        if (holdsDataDigit(cell))
            continue;
        const int field = matcher.read(withoutHeadingNumber(cell)).field;
        if (field == HeadingMatcher::kUnknown)
            continue;
        ++known;
        namesLearner = namesLearner || field == int(LearnerField::AdmissionNo)
            || field == int(LearnerField::FullName) || field == int(LearnerField::Surname)
            || field == int(LearnerField::FirstName);
    }
    const QString first
        = foldColumnName(withoutHeadingNumber(cells.first()).left(HeadingMatcher::kLongestHeading));
    const bool firstNames = !holdsDataDigit(cells.first())
        && (first.contains(QLatin1String("adm")) || first.contains(QLatin1String("name"))
            || first.contains(QLatin1String("student")));
    if (namesLearner || firstNames || (known >= 2 && known * 2 > filled))
        return known;
    return -1;
}

// The first lines searched for the heading line: below a title, Excel's
// "sep=;" line or a group heading ("Learner,,,Parent,,").
constexpr int kHeadingSearchLines = 10;
// The lines read at most in that search, titles and blank lines included.
constexpr int kTitleLinesRead = 100;

// Where a file's heading line stands, found by one rule for the learner list
// and the mark sheet. A line of one cell is a title (or "sep=;"). A line that
// reads as headings by the reader's list is the heading line: among several
// in the first lines, the one that knows most headings, then fills most
// cells (a group heading leaves blanks), then the first. Failing that, a
// line above the first line of data whose cells are all text, first cell
// filled, is a heading line the reader does not know: the file is refused,
// naming it, and never read by position. No heading line at all: the file
// is read by position.
struct HeadingLine
{
    int index = -1;       // of the heading line among the records; -1 none
    bool unknown = false; // a line of headings the list does not know
    int firstData = 0;    // the record data starts at, past the heading line and any title
};

template <typename Known> HeadingLine findHeadingLine(const QList<CsvRecord> &lines, Known knownHeadings)
{
    HeadingLine found;
    int bestKnown = -1;
    int bestFilled = -1;
    int unknownAt = -1;
    bool dataSeen = false;
    int firstNotTitle = -1;
    // A letterhead (school, box, telephone, motto, class, teacher, date)
    // may run past the lines searched: lines of one cell and blank lines
    // are not counted, up to a bound a hostile file cannot stretch.
    const int searched = std::min(int(lines.size()), kTitleLinesRead);
    int examined = 0;
    for (int i = 0; i < searched && examined < kHeadingSearchLines; ++i) {
        if (lines.at(i).unclosedQuote) {
            ++examined;
            dataSeen = true;
            if (firstNotTitle < 0)
                firstNotTitle = i;
            continue;
        }
        const QStringList cells = importedCells(lines.at(i));
        if (std::any_of(cells.cbegin(), cells.cend(), holdsControlCharacter)) {
            ++examined;
            dataSeen = true;
            if (firstNotTitle < 0)
                firstNotTitle = i;
            continue;
        }
        // A title fills one cell, its first ("Register,,,," as a spreadsheet
        // pads it); a row that fills only a later cell is data (",Amina").
        const int filled = nonEmptyCells(cells);
        if (filled == 0 || (filled == 1 && !cells.first().isEmpty()))
            continue;
        ++examined;
        if (firstNotTitle < 0)
            firstNotTitle = i;
        const int known = knownHeadings(cells);
        if (known >= 0) {
            if (known > bestKnown || (known == bestKnown && filled > bestFilled)) {
                bestKnown = known;
                bestFilled = filled;
                found.index = i;
            }
            continue;
        }
        const bool allText = !cells.first().trimmed().isEmpty()
            && std::none_of(cells.cbegin(), cells.cend(), holdsDataDigit);
        if (allText && !dataSeen && unknownAt < 0)
            unknownAt = i;
        else
            dataSeen = true;
    }
    if (found.index < 0 && unknownAt >= 0) {
        found.index = unknownAt;
        found.unknown = true;
    }
    found.firstData = found.index >= 0 ? found.index + 1 : std::max(firstNotTitle, 0);
    return found;
}

// The note for the lines above a heading line (or above the first line of
// a file read by position) that were passed over: a title is named so that
// the user sees nothing else was dropped; Excel's "sep=" line is not.
QString passedOverNote(const QList<CsvRecord> &lines, int before, bool headed)
{
    QStringList shown;
    for (int i = 0; i < before && i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).unclosedQuote ? QStringList() : importedCells(lines.at(i));
        QStringList filled;
        for (const QString &cell : cells) {
            if (!cell.isEmpty())
                filled.append(cell);
        }
        const QString line = filled.join(QStringLiteral(", "));
        if (line.isEmpty()
            || (filled.size() == 1 && line.startsWith(QLatin1String("sep="), Qt::CaseInsensitive)))
            continue;
        shown.append(QStringLiteral("line %1 %2").arg(lines.at(i).line).arg(HeadingMatcher::shown(line)));
    }
    if (shown.isEmpty())
        return QString();
    return QStringLiteral("Passed over as a title above the %1: %2.")
        .arg(headed ? QStringLiteral("heading line") : QStringLiteral("first row"),
            shown.join(QStringLiteral("; ")));
}

// The columns a header maps, each read by the closed list of headings. A
// heading the list does not know is named and never read; two columns that
// name one field equally exactly refuse the file.
struct LearnerHeader
{
    LearnerLayout layout;
    QList<int> nameColumns; // in the order they are joined
    QStringList notRead;
    QList<int> unstored;    // columns known to say nothing the import stores, still read for a departure
    QStringList unknown;    // the headings the list does not know
    QList<int> lesserGrade; // columns that gave way to the grade column ("Class" beside "Grade")
    QString conflict;
    StatedDateOrder dateOrder; // stated by the date-of-birth heading
};

LearnerHeader learnerHeaderLayout(const QStringList &cells)
{
    LearnerHeader header;
    header.layout.fill(-1);
    const HeadingMatcher::Layout read = learnerHeadings().layout(cells);
    for (int f = 0; f < kLearnerFieldCount; ++f)
        header.layout[f] = read.column(f);
    for (const LearnerField part : kNameParts) {
        if (read.has(int(part)))
            header.nameColumns.append(read.column(int(part)));
    }
    header.notRead = read.notRead;
    // The columns known to say nothing of the learner are named with them,
    // in their place among the columns.
    for (int k = 0; k < cells.size(); ++k) {
        if (read.fieldOfColumn.value(k) == int(LearnerField::Unstored)) {
            header.notRead.append(HeadingMatcher::shown(cells.at(k)));
            header.unstored.append(k);
        }
        if (read.fieldOfColumn.value(k) == int(LearnerField::GradeLevel)
            && k != read.column(int(LearnerField::GradeLevel)))
            header.lesserGrade.append(k);
    }
    header.unknown = read.unknown;
    // A qualifier on the learner's name or number says whose it is or how it
    // is written ("Name (as per Birth Certificate)"); one in other words may
    // name another person or place ("Name (Previous School)"), so the
    // heading is not known and the file is refused, naming it.
    static const QSet<QString> ownWords{QStringLiteral("as"), QStringLiteral("per"), QStringLiteral("on"),
        QStringLiteral("in"), QStringLiteral("the"), QStringLiteral("of"), QStringLiteral("full"),
        QStringLiteral("birth"), QStringLiteral("certificate"), QStringLiteral("cert"), QStringLiteral("bc"),
        QStringLiteral("official"), QStringLiteral("legal"), QStringLiteral("surname"),
        QStringLiteral("first"), QStringLiteral("last"), QStringLiteral("given"), QStringLiteral("other"),
        QStringLiteral("middle"), QStringLiteral("name"), QStringLiteral("names"), QStringLiteral("s"),
        QStringLiteral("learner"), QStringLiteral("learners"), QStringLiteral("student"),
        QStringLiteral("students"), QStringLiteral("pupil"), QStringLiteral("pupils"),
        QStringLiteral("child"), QStringLiteral("childs"), QStringLiteral("capitals"), QStringLiteral("caps"),
        QStringLiteral("block"), QStringLiteral("letters"), QStringLiteral("no"), QStringLiteral("number"),
        QStringLiteral("adm"), QStringLiteral("admission")};
    const auto ownQualifier = [](const QString &qualifier) {
        const QStringList words = qualifier.toLower().split(
            QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts);
        return std::all_of(
            words.cbegin(), words.cend(), [](const QString &w) { return ownWords.contains(w); });
    };
    for (const LearnerField field : {LearnerField::AdmissionNo, LearnerField::FullName,
             LearnerField::FirstName, LearnerField::OtherNames, LearnerField::Surname}) {
        const int column = header.layout[int(field)];
        if (column < 0 || ownQualifier(read.qualifierOfField.value(int(field))))
            continue;
        header.unknown.append(HeadingMatcher::shown(cells.at(column)));
        header.layout[int(field)] = -1;
        header.nameColumns.removeAll(column);
    }
    header.conflict = read.conflict;
    header.dateOrder = statedDateOrder(read.qualifierOfField.value(int(LearnerField::Dob)));
    return header;
}

QString cellOf(const QStringList &cells, const LearnerLayout &layout, LearnerField field)
{
    const int index = layout[int(field)];
    return index >= 0 && index < cells.size() ? cells.at(index) : QString();
}

// The note for a record whose quote never closes: only its first line was
// kept, and that line is refused.
QString unclosedQuoteNote(int row)
{
    return QStringLiteral("Row %1: a quoted cell is not closed; the row was not read.").arg(row);
}

// An import whose transaction could not be kept: nothing of it stands, so
// every row it stored counts as refused, and the reason is the last note.
const char kImportNotSaved[] = "Import not saved: ";

void failWholeImport(CsvImportResult *result, const QString &reason)
{
    result->skipped += result->imported;
    result->imported = 0;
    result->notes.append(QLatin1String(kImportNotSaved) + reason);
}

// Whether the import's transaction began. When it did not, nothing can be
// stored: every data row counts as refused and the reason is noted.
bool importStarted(
    const TransactionGuard &tx, const QSqlDatabase &database, int dataRows, CsvImportResult *result)
{
    if (tx.isActive())
        return true;
    result->skipped = dataRows;
    failWholeImport(result,
        database.isOpen() ? QStringLiteral("could not start a database transaction.")
                          : QStringLiteral("Database not open."));
    return false;
}

// A score cell: a finite decimal number with '.' as the decimal point.
bool readScore(const QString &cell, double *score)
{
    bool ok = false;
    const double value = cell.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *score = value;
    return true;
}

// The curriculum whose catalogue a learner's marks are read against: the
// learner's own (CBC when none is stored), resolved with the grade. The marks
// import and the template it reads share it, so every column the template
// writes names a subject the import finds.
QString markCurriculumOf(const QString &storedId, const QString &gradeLevel)
{
    return CurriculumCatalog::instance().resolveCurriculumId(
        storedId.isEmpty() ? QStringLiteral("kenyan_cbc") : storedId, gradeLevel);
}

// Where a refused cell stands, for its note: "Row 4, column 3 (GENDER)", or
// without the heading in a file that has none.
QString cellPlace(int row, int column, const QString &heading)
{
    return heading.isEmpty() ? QStringLiteral("Row %1, column %2").arg(row).arg(column + 1)
                             : QStringLiteral("Row %1, column %2 (%3)").arg(row).arg(column + 1).arg(heading);
}

// A gender as a class list writes it: M, F, Male, Female, Boy or Girl in any
// case; empty stays empty. Anything else is not guessed.
bool readGender(const QString &cell, QString *gender)
{
    const QString typed = cell.trimmed().toLower();
    static const QHash<QString, QString> genders{{QStringLiteral("m"), QStringLiteral("Male")},
        {QStringLiteral("male"), QStringLiteral("Male")}, {QStringLiteral("boy"), QStringLiteral("Male")},
        {QStringLiteral("f"), QStringLiteral("Female")}, {QStringLiteral("female"), QStringLiteral("Female")},
        {QStringLiteral("girl"), QStringLiteral("Female")}};
    if (typed.isEmpty()) {
        gender->clear();
        return true;
    }
    const auto it = genders.constFind(typed);
    if (it == genders.constEnd())
        return false;
    *gender = it.value();
    return true;
}

// A grade label read as its kind and number: "Grade 7 (JSS)", "G7", "grade7"
// and "7" are grade 7, "Std 7" standard 7, "F2" form 2, "PP1" pre-primary 1.
// Kind is empty for a bare number or "Class 7", which any kind may mean.
bool gradeKey(const QString &text, QString *kind, int *number)
{
    QString plain = text.trimmed().toLower();
    static const QRegularExpression bracketed(QStringLiteral("\\(.*\\)"));
    plain.remove(bracketed);
    static const QRegularExpression pattern(
        QStringLiteral("^(grade|gr|g|standard|std|class|form|f|pp|year|yr)?\\s*[-.]?\\s*(\\d{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(plain.trimmed());
    if (!match.hasMatch())
        return false;
    const QString word = match.captured(1);
    if (word == QLatin1String("grade") || word == QLatin1String("gr") || word == QLatin1String("g"))
        *kind = QStringLiteral("grade");
    else if (word == QLatin1String("standard") || word == QLatin1String("std"))
        *kind = QStringLiteral("standard");
    else if (word == QLatin1String("form") || word == QLatin1String("f"))
        *kind = QStringLiteral("form");
    else if (word == QLatin1String("year") || word == QLatin1String("yr"))
        *kind = QStringLiteral("year");
    else if (word == QLatin1String("pp"))
        *kind = QStringLiteral("pp");
    else
        kind->clear();
    *number = match.captured(2).toInt();
    return true;
}

// A typed grade read as one of the school's grade labels: the labels of the
// current curriculum, then of every active one, then the grades learners are
// stored under. The label written whole wins; else "7" or "G7" is the one
// label of that number (of the current curriculum first). None, or two that
// fit equally, is a refusal, never a grade stored as typed.
enum class GradeRead { Read, Unknown, Ambiguous };

GradeRead readGrade(const QString &cell, const QList<QStringList> &tiers, QString *grade)
{
    const QString typed = cell.simplified();
    if (typed.isEmpty()) {
        grade->clear();
        return GradeRead::Read;
    }
    for (const QStringList &labels : tiers) {
        for (const QString &label : labels) {
            if (label.simplified().compare(typed, Qt::CaseInsensitive) == 0) {
                *grade = label;
                return GradeRead::Read;
            }
        }
    }
    QString kind;
    int number = 0;
    if (!gradeKey(typed, &kind, &number))
        return GradeRead::Unknown;
    for (const QStringList &labels : tiers) {
        QStringList fits;
        for (const QString &label : labels) {
            QString labelKind;
            int labelNumber = 0;
            if (!gradeKey(label, &labelKind, &labelNumber) || labelNumber != number)
                continue;
            // A bare number or "Class 7" is a grade, standard or form, never
            // a pre-primary class.
            const bool sameKind = kind.isEmpty() ? labelKind != QLatin1String("pp") : labelKind == kind;
            if (sameKind && !fits.contains(label))
                fits.append(label);
        }
        if (fits.size() == 1) {
            *grade = fits.first();
            return GradeRead::Read;
        }
        if (fits.size() > 1)
            return GradeRead::Ambiguous;
    }
    return GradeRead::Unknown;
}

// A date of birth as a spreadsheet writes it. Numbers in day and month
// order ("15/01/2013", "1-15-2013") leave the order open unless one of them
// passes 12; the column's other dates settle it (see DayOrder).
struct TypedDate
{
    enum Kind { Empty, Iso, Numeric, Named, Serial, Year, Unreadable } kind = Unreadable;
    int first = 0; // day or month of a Numeric date; month of an Iso one as written
    int second = 0;
    int year = 0;
    bool shortYear = false; // a Numeric date's year in two digits ("05/03/13")
    QDate date;             // of every other kind
};

int monthOfName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("sept"))
        return 9;
    for (int m = 1; m <= 12; ++m) {
        if (lower.size() >= 3 && QLocale::c().monthName(m).toLower().startsWith(lower))
            return m;
    }
    return 0;
}

TypedDate typedDate(const QString &cell)
{
    TypedDate typed;
    QString text = cell.trimmed();
    if (text.isEmpty()) {
        typed.kind = TypedDate::Empty;
        return typed;
    }
    // A date and time ("2013-01-15 00:00:00", as pandas writes one) is its date.
    static const QRegularExpression time(
        QStringLiteral("[ T]\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d+)?)?( ?[AaPp][Mm])?$"));
    text.remove(time);
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})$"));
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4}|\\d{2})$"));
    static const QRegularExpression dayName(
        QStringLiteral("^(\\d{1,2})(?:st|nd|rd|th)?[- /.]([A-Za-z]{3,9})\\.?[- /.,]+(\\d{4})$"));
    static const QRegularExpression nameDay(
        QStringLiteral("^([A-Za-z]{3,9})\\.?[- /]+(\\d{1,2})(?:st|nd|rd|th)?,?[- /]+(\\d{4})$"));
    static const QRegularExpression serial(QStringLiteral("^(\\d{1,5})(\\.0+)?$"));
    QRegularExpressionMatch m;
    if ((m = iso.match(text)).hasMatch()) {
        typed.kind = TypedDate::Iso;
        typed.year = m.captured(1).toInt();
        typed.first = m.captured(2).toInt();
        typed.second = m.captured(3).toInt();
        typed.date = QDate(typed.year, typed.first, typed.second);
    } else if ((m = numeric.match(text)).hasMatch()) {
        typed.kind = TypedDate::Numeric;
        typed.first = m.captured(1).toInt();
        typed.second = m.captured(2).toInt();
        typed.year = m.captured(3).toInt();
        typed.shortYear = m.captured(3).size() == 2;
    } else if ((m = dayName.match(text)).hasMatch()) {
        typed.kind = TypedDate::Named;
        typed.date = QDate(m.captured(3).toInt(), monthOfName(m.captured(2)), m.captured(1).toInt());
    } else if ((m = nameDay.match(text)).hasMatch()) {
        typed.kind = TypedDate::Named;
        typed.date = QDate(m.captured(3).toInt(), monthOfName(m.captured(1)), m.captured(2).toInt());
    } else if ((m = serial.match(text)).hasMatch()) {
        const int number = m.captured(1).toInt();
        // "2013" or "2013.0" is a year of birth, which names no day.
        if (m.captured(1).size() == 4 && number >= 1900 && number <= 2100) {
            typed.kind = TypedDate::Year;
            typed.year = number;
        } else {
            // A spreadsheet's day number, counted from 30 December 1899.
            typed.kind = TypedDate::Serial;
            typed.date = QDate(1899, 12, 30).addDays(number);
        }
    }
    return typed;
}

// The order of day and month in a column of Numeric dates: a first number
// above 12 shows day first, a second above 12 month first; both in one
// column contradict each other, and neither leaves the order open.
enum class DayOrder { Open, DayFirst, MonthFirst, Contradicted };

void learnDayOrder(const TypedDate &typed, DayOrder *order)
{
    if (typed.kind != TypedDate::Numeric)
        return;
    DayOrder shown = DayOrder::Open;
    if (typed.first > 12 && typed.second <= 12)
        shown = DayOrder::DayFirst;
    else if (typed.second > 12 && typed.first <= 12)
        shown = DayOrder::MonthFirst;
    if (shown == DayOrder::Open || *order == shown || *order == DayOrder::Contradicted)
        return;
    *order = *order == DayOrder::Open ? shown : DayOrder::Contradicted;
}

// A date of birth in ISO form, or why it cannot be read. The order a heading
// states settles every date of its column; one it states that is not
// understood leaves unread every date it would have to decide.
bool readDob(const TypedDate &typed, DayOrder order, const StatedDateOrder &stated, const QDate &today,
    QString *iso, QString *reason)
{
    const bool understood = stated.kind == StatedDateOrder::Understood;
    const QString notUnderstood
        = QStringLiteral("could be read day first or month first, and the order the heading states ('%1') "
                         "is not understood (write the date as 2013-01-15, or state the order as DD/MM/YYYY)")
              .arg(stated.written);
    QDate date = typed.date;
    switch (typed.kind) {
    case TypedDate::Empty:
        iso->clear();
        return true;
    case TypedDate::Unreadable:
        *reason = QStringLiteral("is not a date that can be read (write it as 2013-01-15)");
        return false;
    case TypedDate::Year:
        *reason = QStringLiteral("is a year, not a date of birth (write the whole date, such as 2013-01-15)");
        return false;
    case TypedDate::Serial:
        // A number read as a spreadsheet's day number only where it gives
        // a learner's age: 13 or 367 is no date anyone meant.
        if (date < today.addYears(-30) || date > today.addYears(-2)) {
            *reason = QStringLiteral("is a number, not a date of birth: as a spreadsheet's day number it "
                                     "would be %1, outside a learner's years (write it as 2013-01-15)")
                          .arg(date.toString(Qt::ISODate));
            return false;
        }
        break;
    case TypedDate::Iso:
        // A year first is year, month, day, unless the heading states the
        // day before the month ("YYYY/DD/MM").
        if (understood && stated.yearFirstDayFirst) {
            date = QDate(typed.year, typed.second, typed.first);
            if (!date.isValid()) {
                *reason
                    = QStringLiteral("is not a date written as the heading states (%1)").arg(stated.written);
                return false;
            }
        } else if (stated.kind == StatedDateOrder::NotUnderstood && typed.first <= 12 && typed.second <= 12
            && typed.first != typed.second) {
            *reason = notUnderstood;
            return false;
        }
        break;
    case TypedDate::Numeric: {
        int year = typed.year;
        if (typed.shortYear) {
            // Two digits of a year are read only where the heading states
            // the order, as the learner's century: the latest not after
            // this year.
            if (!understood) {
                *reason = QStringLiteral("is not a date that can be read (write it as 2013-01-15)");
                return false;
            }
            year += 2000;
            if (year > today.year())
                year -= 100;
        }
        if (understood) {
            date = stated.dayFirst ? QDate(year, typed.second, typed.first)
                                   : QDate(year, typed.first, typed.second);
            if (!date.isValid()) {
                *reason = stated.dayFirst
                    ? QStringLiteral("is not a date written day first, as the heading states")
                    : QStringLiteral("is not a date written month first, as the heading states");
                return false;
            }
            break;
        }
        const bool plain = typed.first > 12 || typed.second > 12 || typed.first == typed.second;
        if (!plain && stated.kind == StatedDateOrder::NotUnderstood) {
            *reason = notUnderstood;
            return false;
        }
        if (!plain && order != DayOrder::DayFirst && order != DayOrder::MonthFirst) {
            *reason = order == DayOrder::Contradicted
                ? QStringLiteral("could be read day first or month first, and the column's other dates "
                                 "are written both ways")
                : QStringLiteral("could be read day first or month first, and no other date in the column "
                                 "shows which (write it as 2013-01-15)");
            return false;
        }
        const bool dayFirst = typed.first > 12 || (typed.second <= 12 && order == DayOrder::DayFirst);
        date = dayFirst ? QDate(year, typed.second, typed.first) : QDate(year, typed.first, typed.second);
        break;
    }
    default:
        break;
    }
    if (!date.isValid() || date.year() < 1900) {
        *reason = QStringLiteral("is not a date that can be read (write it as 2013-01-15)");
        return false;
    }
    if (date > today) {
        *reason = QStringLiteral("is a date of birth after today");
        return false;
    }
    *iso = date.toString(Qt::ISODate);
    return true;
}

// A number in a spreadsheet's scientific form ("7.12345678E+08") written out
// whole, only when every digit it stands for is shown: "7.1234E+08" has lost
// digits and is no number to store.
bool expandScientific(const QString &text, QString *digits)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d)(?:\\.(\\d+))?[eE]\\+?(\\d{1,2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    const QString fraction = m.captured(2);
    const int exponent = m.captured(3).toInt();
    if (fraction.size() != exponent)
        return false;
    *digits = m.captured(1) + fraction;
    return true;
}

bool onlyDigits(QStringView text)
{
    return !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "124.0", as a spreadsheet or pandas writes a whole number: its digits,
// else the text as it stands.
QString withoutWholeFraction(const QString &text)
{
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point <= 0 || point + 1 == text.size() || !onlyDigits(QStringView(text).left(point)))
        return text;
    for (qsizetype i = point + 1; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('0'))
            return text;
    }
    return text.left(point);
}

bool looksScientific(const QString &text)
{
    if (!text.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return false;
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)?[eE][+-]?\\d+$"));
    return pattern.match(text).hasMatch();
}

// A phone number in the one form the program keeps: digits with an optional
// leading "+", the blanks, dashes, dots and brackets of a typed number
// dropped. A Kenyan mobile number whose leading 0 a spreadsheet dropped
// (712345678) gets it back; one written in scientific form is written out.
// Anything else that is not 9 to 15 digits is not a phone number.
bool readPhone(const QString &cell, QString *phone)
{
    QString text = cell.trimmed();
    if (text.isEmpty()) {
        phone->clear();
        return true;
    }
    if (looksScientific(text)) {
        if (!expandScientific(text, &text))
            return false;
    }
    text = withoutWholeFraction(text);
    text.removeIf([](QChar c) { return c.isSpace() || c == u'(' || c == u')' || c == u'.' || c == u'-'; });
    const bool plus = text.startsWith(QLatin1Char('+'));
    if (!onlyDigits(QStringView(text).mid(plus ? 1 : 0)))
        return false;
    const qsizetype count = text.size() - (plus ? 1 : 0);
    if (!plus && count == 9 && (text.startsWith(QLatin1Char('7')) || text.startsWith(QLatin1Char('1')))) {
        *phone = QLatin1Char('0') + text;
        return true;
    }
    if (count < (plus ? 9 : 10) || count > 15)
        return false;
    *phone = text;
    return true;
}

// An admission number made only of digits, without its leading zeros: the
// key under which "123" a spreadsheet wrote finds "00123"; empty for any
// other number.
QString digitsKey(const QString &admissionNo)
{
    if (!onlyDigits(admissionNo))
        return QString();
    qsizetype start = 0;
    while (start + 1 < admissionNo.size() && admissionNo.at(start) == QLatin1Char('0'))
        ++start;
    return admissionNo.mid(start);
}

QString widerRowNote(int row, int width, int headerWidth)
{
    return QStringLiteral(
        "Row %1 has %2 cells but the heading line has %3: a delimiter inside a cell that is "
        "not in quotes (such as 1,500 or 55,5) would shift every later cell. The row was not "
        "imported.")
        .arg(row)
        .arg(width)
        .arg(headerWidth);
}

// A learner already admitted, as a row without a number is compared with.
struct AdmittedLearner
{
    QString admissionNo;
    QString dob;
};

// A name and grade as compared: the name's words in any order ("Kamau John"
// is "John Kamau", "Kamau, John" too), letter case and blanks aside.
QString learnerNameKey(const QString &name, const QString &grade)
{
    QStringList words = wordsOf(name.toCaseFolded());
    std::sort(words.begin(), words.end());
    return words.join(QLatin1Char(' ')) + QChar(0x1F) + grade.simplified().toCaseFolded();
}

// Whether a row below the heading line is headings rather than a learner:
// most of its cells, none with a digit, are headings the list knows.
bool rowReadsAsHeadings(const QStringList &cells)
{
    int known = 0;
    for (const QString &cell : cells) {
        if (!cell.isEmpty() && !holdsDataDigit(cell)
            && learnerHeadings().read(withoutHeadingNumber(cell)).field != HeadingMatcher::kUnknown)
            ++known;
    }
    return known >= 2 && known * 2 > nonEmptyCells(cells);
}

// A "Class/Stream" cell cut into the grade it begins with and the stream
// after it: "Grade 7 East", "7 East", "7E", "Form 2 North". A cell that
// begins with no grade is a stream alone ("East").
template <typename IsGrade>
void splitGradeAndStream(const QString &cell, IsGrade isGrade, QString *grade, QString *stream)
{
    grade->clear();
    stream->clear();
    const QString text = cell.simplified();
    if (text.isEmpty())
        return;
    const QStringList words = text.split(QLatin1Char(' '));
    for (qsizetype k = words.size(); k >= 1; --k) {
        const QString head = words.mid(0, k).join(QLatin1Char(' '));
        if (isGrade(head)) {
            *grade = head;
            *stream = words.mid(k).join(QLatin1Char(' '));
            return;
        }
    }
    // "7E", "Form 2N": the letters written against the grade's number.
    static const QRegularExpression joined(QStringLiteral("^(.*\\d)\\s*([A-Za-z][^\\d]*)$"));
    const QRegularExpressionMatch m = joined.match(text);
    if (m.hasMatch() && isGrade(m.captured(1).trimmed())) {
        *grade = m.captured(1).trimmed();
        *stream = m.captured(2).trimmed();
        return;
    }
    *stream = text;
}

struct MarkLearner
{
    int id = 0;
    QString fullName;
    QString gradeLevel;
    QString stream;
    QString curriculumId;
};

// The word of a cell that says a learner left the school: the departure
// words of a learner's status (transferred, left, deceased, dropped out,
// alumni, graduated, expelled, withdrawn), in English and Kiswahili. Empty
// when no whole word of the cell says so.
QString departureWordIn(const QString &cell)
{
    static const QSet<QString> departures{QStringLiteral("transferred"), QStringLiteral("transfered"),
        QStringLiteral("transfer"), QStringLiteral("left"), QStringLiteral("deceased"),
        QStringLiteral("died"), QStringLiteral("dead"), QStringLiteral("dropped"), QStringLiteral("dropout"),
        QStringLiteral("droppedout"), QStringLiteral("alumni"), QStringLiteral("alumnus"),
        QStringLiteral("alumna"), QStringLiteral("graduated"), QStringLiteral("graduate"),
        QStringLiteral("expelled"), QStringLiteral("withdrawn"), QStringLiteral("withdrew"),
        QStringLiteral("exited"), QStringLiteral("discontinued"), QStringLiteral("departed"),
        QStringLiteral("relocated"), QStringLiteral("suspended"), QStringLiteral("amehama"),
        QStringLiteral("amehamishwa"), QStringLiteral("ameacha"), QStringLiteral("amefariki"),
        QStringLiteral("alifariki"), QStringLiteral("ameondoka")};
    // "Left" of a side of the body or the room ("Left-handed", "left eye
    // weak", "sits left side") says nothing of the school.
    static const QSet<QString> sides{QStringLiteral("handed"), QStringLiteral("hand"),
        QStringLiteral("hander"), QStringLiteral("eye"), QStringLiteral("ear"), QStringLiteral("leg"),
        QStringLiteral("arm"), QStringLiteral("foot"), QStringLiteral("footed"), QStringLiteral("side"),
        QStringLiteral("wing"), QStringLiteral("row"), QStringLiteral("kidney"), QStringLiteral("knee")};
    const QStringList words = wordsOf(cell);
    for (int i = 0; i < words.size(); ++i) {
        const QString lower = words.at(i).toLower();
        if (!departures.contains(lower))
            continue;
        if (lower == QLatin1String("left") && i + 1 < words.size()
            && sides.contains(words.at(i + 1).toLower()))
            continue;
        return words.at(i);
    }
    return QString();
}

// Why a row of a list without a heading line does not show the order it is
// read in; empty when it does. Its admission number holds a digit, its name
// letters and no digit; no cell says the learner left; a long number (a
// phone) stands only under the phone or the UPI; no cell lies beyond the
// known ones.
QString positionalRowProblem(const QStringList &cells)
{
    const int known = int(std::size(kPositionalFields));
    if (filledWidth(cells) > known)
        return QStringLiteral("has %1 cells where a list read by position has %2 at most")
            .arg(filledWidth(cells))
            .arg(known);
    const QString number = cells.value(0).trimmed();
    const QString name = cells.value(1).trimmed();
    if (!number.isEmpty() && !holdsDigit(number))
        return QStringLiteral("gives '%1' where the admission number stands, and it holds no digit")
            .arg(number);
    if (!name.isEmpty() && (holdsDigit(name) || std::none_of(name.cbegin(), name.cend(), [](QChar c) {
            return c.isLetter();
        })))
        return QStringLiteral("gives '%1' where the name stands").arg(name);
    static const QRegularExpression longNumber(QStringLiteral("^\\+?[0-9][0-9 ]{6,}$"));
    for (int k = 0; k < cells.size(); ++k) {
        const QString cell = cells.at(k).trimmed();
        const LearnerField field = k < known ? kPositionalFields[k] : LearnerField::NotRead;
        if (!departureWordIn(cell).isEmpty())
            return QStringLiteral("says '%1' in cell %2, which says the learner left").arg(cell).arg(k + 1);
        // A pathway is a word of the pathways' list (STEM, Social Sciences,
        // Arts & Sports, General): a remark read into its place is none.
        if (field == LearnerField::Pathway && !cell.isEmpty()) {
            static const QStringList pathwayWords{QStringLiteral("stem"), QStringLiteral("social"),
                QStringLiteral("arts"), QStringLiteral("sports"), QStringLiteral("general"),
                QStringLiteral("humanities"), QStringLiteral("science"), QStringLiteral("sciences"),
                QStringLiteral("technical"), QStringLiteral("cbc")};
            const QStringList words = wordsOf(cell.toLower());
            if (std::none_of(
                    words.cbegin(), words.cend(), [](const QString &w) { return pathwayWords.contains(w); }))
                return QStringLiteral("gives '%1' where the pathway stands, and it names no pathway")
                    .arg(cell);
        }
        if (k > 0 && longNumber.match(cell).hasMatch() && field != LearnerField::GuardianPhone
            && field != LearnerField::NemisUpi)
            return QStringLiteral("gives the number '%1' in cell %2, where no number of that length stands")
                .arg(cell)
                .arg(k + 1);
    }
    return QString();
}

// Whether a name written beside an admission number is the stored name of
// the learner holding it: every word of it is a word of the stored name, or
// the initial of one ("A. Otieno"), in any order.
bool nameAgrees(const QString &written, const QString &stored)
{
    const QStringList own = wordsOf(stored.toUpper());
    const QStringList words = wordsOf(written.toUpper());
    // The whole stored name of two words or more within the written one is
    // the learner with a name the register left out ("Amani Juma Otieno"
    // for "Amani Otieno").
    if (own.size() >= 2 && std::all_of(own.cbegin(), own.cend(), [&words](const QString &part) {
            return words.contains(part);
        }))
        return true;
    return !words.isEmpty() && std::all_of(words.cbegin(), words.cend(), [&own](const QString &word) {
        return own.contains(word)
            || (word.size() == 1 && std::any_of(own.cbegin(), own.cend(), [&word](const QString &part) {
                   return part.startsWith(word);
               }));
    });
}

// The rows of a mark sheet that give the subjects' maxima, read before any
// mark: a row with no admission number whose first filled cell names a
// maximum ("Out of", "Max", "Maximum Marks", "Total Marks"), or one that
// fills only numbers under the subjects and names nothing (a maxima row or
// a mean: which, the sheet does not say, so it is refused).
struct MaximaRows
{
    QHash<int, double> maxima; // by column
    QList<int> rows;           // 1-based lines read as maxima
    QString refusal;
};

MaximaRows readMaximaRows(
    const QList<CsvRecord> &lines, int dataFrom, int admColumn, const QList<int> &subjectCells, bool wide)
{
    static const QSet<QString> labels{QStringLiteral("outof"), QStringLiteral("max"),
        QStringLiteral("maximum"), QStringLiteral("maxmarks"), QStringLiteral("maximummarks"),
        QStringLiteral("maxscore"), QStringLiteral("maximumscore"), QStringLiteral("maxmark"),
        QStringLiteral("maximummark"), QStringLiteral("totalmarks"), QStringLiteral("possiblemarks"),
        QStringLiteral("possible"), QStringLiteral("outofmarks"), QStringLiteral("marksoutof"),
        QStringLiteral("alamaza"), QStringLiteral("upeo"), QStringLiteral("fullmarks"),
        QStringLiteral("fullmark"), QStringLiteral("maximumpossible"), QStringLiteral("maxpossible"),
        QStringLiteral("possiblescore"), QStringLiteral("marksobtainable"),
        QStringLiteral("maximumobtainable"), QStringLiteral("maxobtainable"),
        QStringLiteral("highestpossible")};
    // "Out of 50", "Max 100": the label with the maximum written into it.
    static const QRegularExpression labelWithFigure(QStringLiteral("^(.*[a-z])[0-9]+$"));
    MaximaRows read;
    for (int j = dataFrom + 1; j <= lines.size(); ++j) {
        if (lines.at(j - 1).unclosedQuote)
            continue;
        const QStringList cells = importedCells(lines.at(j - 1));
        if (filledWidth(cells) == 0)
            continue;
        const QString admission = cells.value(admColumn).trimmed();
        const auto firstFilled = std::find_if(
            cells.cbegin(), cells.cend(), [](const QString &cell) { return !cell.trimmed().isEmpty(); });
        QString label = foldColumnName(*firstFilled);
        while (label.endsWith(QLatin1Char(':')))
            label.chop(1);
        const QRegularExpressionMatch withFigure = labelWithFigure.match(label);
        const bool named
            = labels.contains(label) || (withFigure.hasMatch() && labels.contains(withFigure.captured(1)));
        if (!named && !admission.isEmpty())
            continue;
        QHash<int, double> given;
        QStringList notNumbers;
        for (const int k : subjectCells) {
            const QString cell = cells.value(k).trimmed();
            if (cell.isEmpty() || (named && k == int(firstFilled - cells.cbegin())))
                continue;
            double most = 0.0;
            if (readScore(cell, &most) && most > 0.0 && most <= 1000.0)
                given.insert(k, most);
            else
                notNumbers << cell;
        }
        // An unnamed row of figures fills the subjects alone: a row with a
        // name and no number is a learner the sheet could not number.
        const bool subjectsAlone = [&] {
            for (int k = 0; k < cells.size(); ++k) {
                if (!cells.at(k).trimmed().isEmpty() && !subjectCells.contains(k))
                    return false;
            }
            return true;
        }();
        if (!named && (given.isEmpty() || !notNumbers.isEmpty() || !subjectsAlone))
            continue;
        if (named && !wide) {
            read.refusal = QStringLiteral("Row %1 (%2) gives the maximum marks, and a sheet of one subject "
                                          "column a row says for no subject; no mark was imported. Give the "
                                          "maximum in an Out Of column.")
                               .arg(j)
                               .arg(HeadingMatcher::shown(*firstFilled));
            return read;
        }
        if (named && (given.isEmpty() || !notNumbers.isEmpty())) {
            read.refusal
                = QStringLiteral("Row %1 (%2) names the maximum marks, but '%3' is no maximum; no mark "
                                 "was imported.")
                      .arg(j)
                      .arg(HeadingMatcher::shown(*firstFilled), notNumbers.value(0))
                      .replace(QStringLiteral("''"), QStringLiteral("a blank"));
            return read;
        }
        if (!named) {
            read.refusal
                = QStringLiteral("Row %1 has no admission number and only figures under the subjects "
                                 "(%2): it may be the maximum marks or a mean, and the sheet does not "
                                 "say which, so no mark was imported. Begin the row with 'Out of' if it "
                                 "gives the maxima, or take it out.")
                      .arg(j)
                      .arg(HeadingMatcher::shown(cells.join(QStringLiteral(","))));
            return read;
        }
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            const auto before = read.maxima.constFind(it.key());
            if (before != read.maxima.constEnd() && before.value() != it.value()) {
                read.refusal = QStringLiteral("Rows %1 and %2 give two maxima for one subject; no mark was "
                                              "imported.")
                                   .arg(read.rows.value(0))
                                   .arg(j);
                return read;
            }
            read.maxima.insert(it.key(), it.value());
        }
        read.rows << j;
    }
    return read;
}

} // namespace

QStringList DatabaseManager::learnerImportHeadings()
{
    return learnerHeadings().headings();
}

QStringList DatabaseManager::markImportHeadings()
{
    return markHeadings().headings();
}

bool DatabaseManager::learnerImportKnowsHeading(const QString &heading)
{
    return learnerHeadings().read(withoutHeadingNumber(heading)).field != HeadingMatcher::kUnknown;
}

bool DatabaseManager::markImportKnowsHeading(const QString &heading)
{
    return markHeadings().read(withoutHeadingNumber(heading)).field != HeadingMatcher::kUnknown;
}

QString DatabaseManager::importFailure(const CsvImportResult &result)
{
    // Row notes begin with "Row"; only a failed transaction notes this.
    if (!result.notes.isEmpty() && result.notes.last().startsWith(QLatin1String(kImportNotSaved)))
        return result.notes.last();
    return QString();
}

CsvImportResult DatabaseManager::importStudentsCsv(
    const QString &csvText, const std::function<void(int done, int total)> &progress)
{
    CsvImportResult result;
    // Refused whole, before a row is read, to a role that may not enrol.
    if (QString refusal; !actingUserMay(RoleAccess::canEnrollLearners, &refusal)) {
        failWholeImport(&result, refusal);
        return result;
    }
    const CsvTable table = readCsv(csvText);
    const QList<CsvRecord> &lines = table.records;
    if (lines.isEmpty())
        return result;

    LearnerLayout layout = positionalLayout();
    QList<int> nameColumns{layout[int(LearnerField::FullName)]};
    QList<int> unstoredColumns;
    QStringList headings;
    // The heading line may stand below a title or Excel's "sep=" line; a
    // file with one is read only by its headings, never by position.
    const HeadingLine heading = findHeadingLine(lines, learnerHeadingsKnown);
    const bool hasHeader = heading.index >= 0;
    const int dataFrom = heading.firstData;
    const int dataRows = learnerRowsFrom(lines, dataFrom);
    const QString passedOver = passedOverNote(lines, hasHeader ? heading.index : dataFrom, hasHeader);
    if (!passedOver.isEmpty())
        result.notes.append(passedOver);
    StatedDateOrder statedOrder;
    bool admissionColumnMissing = false;
    QList<int> lesserGrade;
    if (hasHeader) {
        const QStringList headingCells = headingLineCells(importedCells(lines.at(heading.index)));
        const LearnerHeader header = learnerHeaderLayout(headingCells);
        layout = header.layout;
        nameColumns = header.nameColumns;
        unstoredColumns = header.unstored;
        headings = headingCells;
        statedOrder = header.dateOrder;
        lesserGrade = header.lesserGrade;
        const auto refuseFile = [&](const QString &why) {
            result.skipped = dataRows;
            result.notes.prepend(why);
            return result;
        };
        if (heading.unknown) {
            return refuseFile(QStringLiteral(
                "Line %1 reads as a heading line, but the import knows none of its headings "
                "(%2): a file with headings is read only by them, so no row was imported. Name "
                "the columns as the template does (AdmissionNo, FullName, Gender, GradeLevel, "
                "...).")
                                  .arg(lines.at(heading.index).line)
                                  .arg(header.unknown.join(QStringLiteral(", "))));
        }
        // Two columns that could each be one field: which one the school
        // meant is not guessed.
        if (!header.conflict.isEmpty()) {
            return refuseFile(QStringLiteral("%1, and neither names it more exactly: rename one of them. "
                                             "No row was imported.")
                                  .arg(header.conflict));
        }
        // A column the import does not know may hold the learner's own
        // name ("Child's Name"), number, class or status: a row stored
        // without it could be another person, another class or a learner
        // who left. The file waits until every column is named.
        if (!header.unknown.isEmpty()) {
            return refuseFile(
                QStringLiteral("The import does not know the heading(s) %1: such a column may hold the "
                               "learner's own name, number, class or status, and a row is never stored "
                               "without it, so no row was imported. Head each column as the template does "
                               "(AdmissionNo, FullName, Gender, GradeLevel, ...) or take it out of the file, "
                               "and import again.")
                    .arg(header.unknown.join(QStringLiteral(", "))));
        }
        if (!header.notRead.isEmpty()) {
            result.notes.append(QStringLiteral("Columns not read (their headings name no learner field the "
                                               "import knows): %1.")
                                    .arg(header.notRead.join(QStringLiteral(", "))));
        }
        // Without a name column every row would be refused for its missing
        // name: one note says why instead.
        if (nameColumns.isEmpty()) {
            return refuseFile(
                QStringLiteral("The heading line names no column for the learner's name (Name, Full Name, "
                               "First Name, Surname, ...), so no row was imported."));
        }
        admissionColumnMissing = layout[int(LearnerField::AdmissionNo)] < 0;
    }
    // A heading line below the lines searched (under a letterhead longer
    // than any seen): the rows above it are no learners read by position,
    // and those below it are read only by its headings.
    if (!hasHeader) {
        for (int i = dataFrom; i < lines.size(); ++i) {
            if (lines.at(i).unclosedQuote || !rowReadsAsHeadings(importedCells(lines.at(i))))
                continue;
            result.skipped = dataRows;
            result.notes.prepend(QStringLiteral("Line %1 reads as a heading line, but it stands below rows "
                                                "that are not headings: a file with headings is read only "
                                                "by them, so no row was imported. Delete the lines above "
                                                "the heading line (a title may stay).")
                                     .arg(lines.at(i).line));
            return result;
        }
    }
    if (dataRows == 0) {
        result.notes.append(hasHeader
                ? QStringLiteral(
                    "The file holds a heading line and no learner below it, so nothing was imported.")
                : QStringLiteral("The file holds no learner row, so nothing was imported."));
        return result;
    }
    const auto headingOf = [&headings](int column) { return headings.value(column).trimmed(); };
    const auto columnOf = [&layout](LearnerField field) { return layout[int(field)]; };

    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!importStarted(tx, database, dataRows, &result))
        return result;

    // Admission numbers in use, compared trimmed and in upper case; rows of
    // this file join the set as they are stored. Numbers of digits alone are
    // also kept without their leading zeros, which a spreadsheet drops.
    QSet<QString> known;
    QHash<QString, QString> knownDigits;
    QStringList gradesInUse;
    // The active learners by name and grade, as they stood before the
    // import: two children of one name in one list are both admitted.
    QHash<QString, QList<AdmittedLearner>> admittedByName;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        QString readError;
        bool complete = !q.exec(QStringLiteral("SELECT admission_no FROM students"))
            || forEachRow(
                q,
                [&] {
                    const QString number = q.value(0).toString().trimmed();
                    known.insert(identityKey(IdentityKind::AdmissionNumber, number));
                    const QString digits = digitsKey(number);
                    if (!digits.isEmpty())
                        knownDigits.insert(digits, number);
                },
                &readError);
        QSqlQuery admitted(database);
        admitted.setForwardOnly(true);
        if (complete
            && admitted.exec(
                QStringLiteral("SELECT admission_no, full_name, grade_level, dob FROM students WHERE %1")
                    .arg(presentStatusSql(QStringLiteral("status")))))
            complete = forEachRow(
                admitted,
                [&] {
                    admittedByName[learnerNameKey(admitted.value(1).toString(), admitted.value(2).toString())]
                        .append(AdmittedLearner{
                            admitted.value(0).toString(), admitted.value(3).toString().trimmed()});
                },
                &readError);
        QSqlQuery grades(database);
        grades.setForwardOnly(true);
        if (complete
            && grades.exec(
                QStringLiteral("SELECT DISTINCT grade_level FROM students WHERE grade_level <> ''")))
            complete = forEachRow(
                grades, [&] { gradesInUse.append(grades.value(0).toString()); }, &readError);
        if (!complete) {
            // Numbers in use that could not be read might be handed out again.
            result.skipped = dataRows;
            failWholeImport(&result, incompleteReadMessage(readError));
            return result;
        }
    }
    // The admission numbers drawn for rows without one, read once for the
    // whole import and then only as far as its own rows add to them.
    IssuedNumbersRead admissionsRead;
    // The numbers the file's own rows give: a row the import numbers never
    // takes one of them, though the row giving it stands further down.
    for (int i = dataFrom; i < lines.size(); ++i) {
        if (lines.at(i).unclosedQuote)
            continue;
        const QString given = withoutWholeFraction(
            withoutFormatCharacters(cellOf(importedCells(lines.at(i)), layout, LearnerField::AdmissionNo)))
                                  .trimmed();
        if (!given.isEmpty())
            admissionsRead.givenByTheBatch.append(given);
    }
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const QString currentId = catalog.currentCurriculumId();
    const QString currentName = catalog.curriculumDefinition(currentId).name;
    const QDate todayDate = Clock::today();
    const QString today = todayDate.toString(Qt::ISODate);
    QHash<QString, QPair<GradeRead, QString>> gradesRead;
    const QList<QStringList> gradeTiers{
        catalog.gradeLevels(currentId), catalog.activeGradeLevels(), gradesInUse};

    // The order of day and month, from every date of birth in the file.
    DayOrder dayOrder = DayOrder::Open;
    if (statedOrder.kind == StatedDateOrder::None && columnOf(LearnerField::Dob) >= 0) {
        for (int i = dataFrom; i < lines.size(); ++i) {
            if (!lines.at(i).unclosedQuote)
                learnDayOrder(typedDate(lines.at(i).cells.value(columnOf(LearnerField::Dob))), &dayOrder);
        }
    }

    // Learners stored without a gender, grade or stream because the file
    // has no column for it: said once each, never filled in with a guess.
    const LearnerField unfilled[] = {LearnerField::Gender, LearnerField::GradeLevel, LearnerField::Stream};
    int storedWithout[std::size(unfilled)] = {};
    // Learners stored without one of them although the file has its column:
    // the cell is empty (a merged cell gives its value to its first row
    // only), and nothing is filled in from the rows above.
    int storedEmpty[std::size(unfilled)] = {};
    // Learners whose "Class/Stream" cell gave a stream and no grade.
    int streamWithoutGrade = 0;
    // The numbers given to learners the file gives none: said at once,
    // with the notes on the file, for a mark sheet keyed by the school's own
    // numbers finds none of them.
    QStringList generated;
    const int fileNotes = int(result.notes.size());

    const int total = int(lines.size());
    for (int i = 1; i <= lines.size(); ++i) {
        if (progress && i % 100 == 0)
            progress(i, total);
        if (i <= dataFrom)
            continue;
        if (lines.at(i - 1).unclosedQuote) {
            ++result.skipped;
            result.notes.append(unclosedQuoteNote(i));
            continue;
        }
        const QStringList cells = importedCells(lines.at(i - 1));
        // A spreadsheet's row of empty cells (",,,,") is no row at all.
        if (nonEmptyCells(cells) == 0)
            continue;
        if (cells.size() <= 1 || nameColumns.isEmpty()) {
            ++result.skipped;
            continue;
        }
        const auto refuse = [&](const QString &note) {
            ++result.skipped;
            result.notes.append(note);
        };
        const auto refuseCell = [&](LearnerField field, const QString &what) {
            const int column = columnOf(field);
            refuse(QStringLiteral("%1: '%2' %3; the row was not imported.")
                       .arg(cellPlace(i, column, headingOf(column)), cells.value(column), what));
        };
        const auto damaged = std::find_if(cells.cbegin(), cells.cend(), holdsControlCharacter);
        if (damaged != cells.cend()) {
            const int column = int(damaged - cells.cbegin());
            refuse(controlCharacterNote(i, column + 1, headingOf(column)));
            continue;
        }
        if (hasHeader && filledWidth(cells) > headings.size()) {
            refuse(widerRowNote(i, filledWidth(cells), int(headings.size())));
            continue;
        }
        // A list without a heading line is read by position only where each
        // row shows the usual order, as a statement without a header is.
        if (!hasHeader) {
            const QString problem = positionalRowProblem(cells);
            if (!problem.isEmpty()) {
                refuse(QStringLiteral("Row %1 %2, and a list without a heading line is read by position "
                                      "(Admission No, Name, Gender, Grade, Stream, Pathway, Boarding, "
                                      "Guardian, Guardian Phone, UPI); it was not imported. Save the learner "
                                      "template, whose heading line names each column, and fill it in.")
                           .arg(i)
                           .arg(problem));
                continue;
            }
        }
        // A heading line again (a report repeats it on every page), or one
        // below a file read by position: headings, not a learner.
        if (rowReadsAsHeadings(cells)) {
            refuse(QStringLiteral("Row %1 reads as a line of headings, not a learner; it was not imported.")
                       .arg(i));
            continue;
        }
        // A row that fills its first cell alone under a heading line of
        // several columns is a group heading or a total ("BOYS", "Grade 7
        // East", "TOTAL: 2"), never a learner with a made-up number.
        if (hasHeader && nonEmptyCells(cells) == 1 && !cells.first().isEmpty()
            && nonEmptyCells(headings) >= 2) {
            refuse(QStringLiteral("Row %1 fills one cell (%2), as a group heading or a total does, not a "
                                  "learner; it was not imported.")
                       .arg(i)
                       .arg(HeadingMatcher::shown(cells.first())));
            continue;
        }
        // A footer: "Total" (or "Jumla") and figures. A spreadsheet may write
        // it under the name, its admission cell empty (",Total: 2,"): the
        // first filled cell is asked, and there only the word itself with
        // figures ("Total 2"), since a name may begin with it.
        {
            const auto firstFilled = std::find_if(
                cells.cbegin(), cells.cend(), [](const QString &cell) { return !cell.trimmed().isEmpty(); });
            const QString firstWord = firstFilled == cells.cend() ? QString() : foldColumnName(*firstFilled);
            static const QRegularExpression bareTotal(
                QStringLiteral("^(?:total|subtotal|grandtotal|jumla|count|sum)[0-9]*$"));
            const bool totalWord = firstFilled != cells.cbegin()
                ? bareTotal.match(firstWord).hasMatch()
                : firstWord.startsWith(QLatin1String("total"))
                    || firstWord.startsWith(QLatin1String("subtotal"))
                    || firstWord.startsWith(QLatin1String("grandtotal"))
                    || firstWord.startsWith(QLatin1String("jumla")) || firstWord == QLatin1String("count")
                    || firstWord == QLatin1String("sum");
            const bool figuresOnly = firstFilled != cells.cend()
                && std::all_of(firstFilled + 1, cells.cend(), [](const QString &cell) {
                       return std::none_of(cell.cbegin(), cell.cend(), [](QChar c) { return c.isLetter(); });
                   });
            if (hasHeader && totalWord && figuresOnly) {
                refuse(QStringLiteral("Row %1 reads as a total (%2), not a learner; it was not imported.")
                           .arg(i)
                           .arg(HeadingMatcher::shown(cells.join(QStringLiteral(", ")))));
                continue;
            }
        }
        QString fullName;
        QString nameRefusal;
        const int wholeName = columnOf(LearnerField::FullName);
        if (wholeName >= 0 && nameColumns.size() > 1) {
            // The name whole and in parts: the whole name is the name, and
            // each part must be words of it; two names are never joined.
            fullName = cells.value(wholeName);
            const QStringList words = wordsOf(fullName.toUpper());
            for (const int column : std::as_const(nameColumns)) {
                if (column == wholeName || cells.value(column).isEmpty())
                    continue;
                const QStringList partWords = wordsOf(cells.value(column).toUpper());
                const bool within = std::all_of(partWords.cbegin(), partWords.cend(),
                    [&words](const QString &word) { return words.contains(word); });
                if (!within && nameRefusal.isEmpty()) {
                    nameRefusal = QStringLiteral("Row %1: the name '%2' (column %3, %4) does not hold '%5' "
                                                 "(column %6, %7); the row was not imported.")
                                      .arg(i)
                                      .arg(fullName)
                                      .arg(wholeName + 1)
                                      .arg(HeadingMatcher::shown(headingOf(wholeName)), cells.value(column))
                                      .arg(column + 1)
                                      .arg(HeadingMatcher::shown(headingOf(column)));
                }
            }
        } else {
            QStringList nameParts;
            for (const int column : std::as_const(nameColumns)) {
                if (!cells.value(column).isEmpty())
                    nameParts.append(cells.value(column));
            }
            fullName = nameParts.join(QLatin1Char(' '));
        }
        if (fullName.isEmpty()) {
            refuse(QStringLiteral("Row %1: missing learner full name.").arg(i));
            continue;
        }
        if (!nameRefusal.isEmpty()) {
            refuse(nameRefusal);
            continue;
        }
        // A row is a learner only when it reads as one: a name with letters,
        // and an admission number or a grade. A label and its value
        // ("Prepared by:,Deputy Principal", "Boys:,1"), a signature line
        // ("Signed,____") or a group heading (",BOYS,,", ",Grade 7 East,,")
        // is none.
        {
            const int numberColumn = columnOf(LearnerField::AdmissionNo);
            const auto firstFilled = std::find_if(
                cells.cbegin(), cells.cend(), [](const QString &cell) { return !cell.trimmed().isEmpty(); });
            const auto hasLetter = [](const QString &text) {
                return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
            };
            const QString number = cellOf(cells, layout, LearnerField::AdmissionNo).trimmed();
            const bool graded = !cellOf(cells, layout, LearnerField::GradeLevel).trimmed().isEmpty()
                || !cellOf(cells, layout, LearnerField::GradeAndStream).trimmed().isEmpty();
            QString notALearner;
            if (firstFilled != cells.cend() && firstFilled->trimmed().endsWith(QLatin1Char(':'))) {
                notALearner
                    = QStringLiteral("its cell '%1' is a label, as a count, a signature or a date line "
                                     "writes it")
                          .arg(firstFilled->trimmed());
            } else if (!hasLetter(fullName)) {
                notALearner = QStringLiteral("its name '%1' holds no letter").arg(fullName);
            } else if (!number.isEmpty() && !holdsDigit(number)) {
                notALearner = QStringLiteral("its admission number '%1' holds no digit").arg(number);
            } else if (number.isEmpty() && !graded
                && (numberColumn >= 0 || columnOf(LearnerField::GradeLevel) >= 0
                    || columnOf(LearnerField::GradeAndStream) >= 0)) {
                notALearner
                    = QStringLiteral("it gives '%1' with neither an admission number nor a grade, as a "
                                     "group heading does")
                          .arg(fullName);
            }
            if (!notALearner.isEmpty()) {
                refuse(QStringLiteral("Row %1 does not read as a learner (%2); it was not imported.")
                           .arg(i)
                           .arg(notALearner));
                continue;
            }
        }
        // A column whose contents the import does not store may still say
        // that the learner left ("Transferred to Nakuru", "Deceased"): read
        // by the departure words of the Status vocabulary, it holds the row.
        {
            QString departure;
            int departedColumn = -1;
            for (const int column : std::as_const(unstoredColumns)) {
                departure = departureWordIn(cells.value(column));
                if (!departure.isEmpty()) {
                    departedColumn = column;
                    break;
                }
            }
            if (departedColumn >= 0) {
                refuse(QStringLiteral("%1: '%2' says \u201C%3\u201D, and only a learner who is enrolled is "
                                      "admitted; the row was not imported.")
                           .arg(cellPlace(i, departedColumn, headingOf(departedColumn)),
                               cells.value(departedColumn).trimmed(), departure));
                continue;
            }
        }
        // Only an active learner is admitted: a list from another program
        // names those who left, transferred or died beside those who learn.
        if (columnOf(LearnerField::Status) >= 0) {
            static const QSet<QString> active{QStringLiteral("active"), QStringLiteral("current"),
                QStringLiteral("enrolled"), QStringLiteral("enroled"), QStringLiteral("inschool"),
                QStringLiteral("insession"), QStringLiteral("continuing"), QStringLiteral("admitted"),
                QStringLiteral("new"), QStringLiteral("newadmission"), QStringLiteral("registered")};
            const QString status = cellOf(cells, layout, LearnerField::Status);
            if (status.isEmpty()) {
                const int column = columnOf(LearnerField::Status);
                refuse(
                    QStringLiteral("%1 is blank, and only a learner whose status is Active is admitted; the "
                                   "row was not imported.")
                        .arg(cellPlace(i, column, headingOf(column))));
                continue;
            }
            if (!active.contains(foldColumnName(status))) {
                refuseCell(LearnerField::Status,
                    QStringLiteral("is no status of a learner who is enrolled (Active), and only an active "
                                   "learner is admitted"));
                continue;
            }
        }
        QString admissionNo = withoutFormatCharacters(cellOf(cells, layout, LearnerField::AdmissionNo));
        if (holdsLineBreak(admissionNo)) {
            refuseCell(LearnerField::AdmissionNo,
                QStringLiteral("holds a line break, which no admission number holds"));
            continue;
        }
        if (looksScientific(admissionNo)) {
            refuseCell(LearnerField::AdmissionNo,
                QStringLiteral(
                    "is a number a spreadsheet wrote in short form, not an admission number (format "
                    "the column as text and save the file again)"));
            continue;
        }
        admissionNo = withoutWholeFraction(admissionNo);
        // A row without a number is given one once it is known to be no
        // learner already admitted.
        const bool numbered = !admissionNo.isEmpty();
        QString key = identityKey(IdentityKind::AdmissionNumber, admissionNo);
        if (numbered && known.contains(key)) {
            refuse(QStringLiteral("Row %1: duplicate Admission No %2 skipped.").arg(i).arg(admissionNo));
            continue;
        }
        QString digits = digitsKey(key);
        if (!digits.isEmpty() && knownDigits.contains(digits)) {
            refuse(
                QStringLiteral("Row %1: Admission No %2 is %3, a learner already admitted, once the leading "
                               "zeros a spreadsheet drops are restored; skipped.")
                    .arg(i)
                    .arg(admissionNo, knownDigits.value(digits)));
            continue;
        }

        StudentRecord learner;
        if (!readGender(cellOf(cells, layout, LearnerField::Gender), &learner.gender)) {
            refuseCell(
                LearnerField::Gender, QStringLiteral("is not a gender (M, F, Male, Female, Boy or Girl)"));
            continue;
        }
        // A class list names a handful of grades: each is looked up once.
        const auto gradeOf = [&](const QString &typed) {
            auto found = gradesRead.constFind(typed);
            if (found == gradesRead.constEnd()) {
                QString label;
                const GradeRead read = readGrade(typed, gradeTiers, &label);
                found = gradesRead.insert(typed, qMakePair(read, label));
            }
            return found.value();
        };
        QString typedGrade = cellOf(cells, layout, LearnerField::GradeLevel);
        QString typedStream = cellOf(cells, layout, LearnerField::Stream);
        LearnerField gradeField = LearnerField::GradeLevel;
        bool streamOnly = false;
        if (columnOf(LearnerField::GradeAndStream) >= 0) {
            // "7 East" under "Class/Stream": the grade it begins with, the
            // stream after it. A grade column beside it keeps the grade,
            // and the two must agree.
            QString gradePart;
            QString streamPart;
            splitGradeAndStream(
                cellOf(cells, layout, LearnerField::GradeAndStream),
                [&](const QString &typed) { return gradeOf(typed).first != GradeRead::Unknown; }, &gradePart,
                &streamPart);
            if (columnOf(LearnerField::GradeLevel) < 0) {
                typedGrade = gradePart;
                gradeField = LearnerField::GradeAndStream;
                streamOnly = gradePart.isEmpty() && !streamPart.isEmpty();
            } else if (typedGrade.isEmpty()) {
                typedGrade = gradePart;
                gradeField = LearnerField::GradeAndStream;
            } else if (!gradePart.isEmpty() && gradeOf(gradePart).second != gradeOf(typedGrade).second) {
                refuseCell(LearnerField::GradeAndStream,
                    QStringLiteral("names another grade than column %1 (%2) of the row")
                        .arg(columnOf(LearnerField::GradeLevel) + 1)
                        .arg(headingOf(columnOf(LearnerField::GradeLevel))));
                continue;
            }
            if (columnOf(LearnerField::Stream) < 0)
                typedStream = streamPart;
        } else if (!typedGrade.trimmed().isEmpty() && gradeOf(typedGrade).first == GradeRead::Unknown) {
            // "7E" or "7 East" under "Class": a class column may hold the
            // stream too. Split only when the first part is a grade and a
            // stream follows; a stream column beside it must agree.
            QString gradePart;
            QString streamPart;
            splitGradeAndStream(
                typedGrade, [&](const QString &typed) { return gradeOf(typed).first != GradeRead::Unknown; },
                &gradePart, &streamPart);
            if (!gradePart.isEmpty() && !streamPart.isEmpty()) {
                if (!typedStream.trimmed().isEmpty()
                    && typedStream.simplified().compare(streamPart, Qt::CaseInsensitive) != 0) {
                    refuseCell(LearnerField::GradeLevel,
                        QStringLiteral("names another stream (%1) than column %2 (%3) of the row")
                            .arg(streamPart)
                            .arg(columnOf(LearnerField::Stream) + 1)
                            .arg(headingOf(columnOf(LearnerField::Stream))));
                    continue;
                }
                typedGrade = gradePart;
                if (typedStream.trimmed().isEmpty())
                    typedStream = streamPart;
            }
        }
        // An empty grade beside a filled Class column that gave way to it:
        // the class may be the grade, and which is meant is not guessed.
        if (typedGrade.trimmed().isEmpty()) {
            const auto filled = std::find_if(lesserGrade.cbegin(), lesserGrade.cend(),
                [&cells](int column) { return !cells.value(column).trimmed().isEmpty(); });
            if (filled != lesserGrade.cend()) {
                refuse(QStringLiteral("%1 is empty, and column %2 (%3) says '%4': which is the grade is not "
                                      "guessed; the row was not imported.")
                           .arg(cellPlace(i, columnOf(gradeField), headingOf(columnOf(gradeField))))
                           .arg(*filled + 1)
                           .arg(headingOf(*filled), cells.value(*filled)));
                continue;
            }
        }
        const GradeRead grade = gradeOf(typedGrade).first;
        learner.gradeLevel = gradeOf(typedGrade).second;
        if (grade != GradeRead::Read) {
            refuseCell(gradeField,
                grade == GradeRead::Ambiguous ? QStringLiteral(
                    "could be more than one grade of the school's curricula; write the grade "
                    "as the school names it")
                                              : QStringLiteral("names no grade of the school's curricula"));
            continue;
        }
        QString reason;
        if (!readDob(typedDate(cellOf(cells, layout, LearnerField::Dob)), dayOrder, statedOrder, todayDate,
                &learner.dob, &reason)) {
            refuseCell(LearnerField::Dob, reason);
            continue;
        }
        if (!readPhone(cellOf(cells, layout, LearnerField::GuardianPhone), &learner.guardianPhone)) {
            refuseCell(LearnerField::GuardianPhone, QStringLiteral("is not a phone number"));
            continue;
        }
        if (!readPhone(cellOf(cells, layout, LearnerField::EmergencyPhone), &learner.emergencyPhone)) {
            refuseCell(LearnerField::EmergencyPhone, QStringLiteral("is not a phone number"));
            continue;
        }
        if (!numbered) {
            // Without a number, the one sign that a row is a learner already
            // admitted is the name in the same grade (and the same date of
            // birth where both give one): a list imported twice would
            // otherwise admit, and bill, every child twice.
            const auto same = admittedByName.constFind(learnerNameKey(fullName, learner.gradeLevel));
            const AdmittedLearner *match = nullptr;
            if (same != admittedByName.constEnd()) {
                for (const AdmittedLearner &admitted : same.value()) {
                    if (learner.dob.isEmpty() || admitted.dob.isEmpty() || admitted.dob == learner.dob) {
                        match = &admitted;
                        break;
                    }
                }
            }
            if (match) {
                refuse(
                    QStringLiteral("Row %1: '%2' has no admission number and is %3, already admitted in %4; "
                                   "the row was not imported (give the admission number to admit "
                                   "another learner of that name).")
                        .arg(i)
                        .arg(fullName, match->admissionNo,
                            learner.gradeLevel.isEmpty() ? QStringLiteral("no grade") : learner.gradeLevel));
                continue;
            }
            // The next of the school's one series, as the enrolment form's
            // save draws it, in this import's write: past every number ever
            // issued in it (a deleted learner's too), never from a count.
            QString drawError;
            admissionNo = drawSeriesNumber(database, NumberSeries::Admission, &drawError, &admissionsRead);
            if (admissionNo.isEmpty()) {
                refuse(QStringLiteral("Row %1 (%2): no admission number could be drawn: %3")
                           .arg(i)
                           .arg(fullName, drawError));
                continue;
            }
            generated.append(admissionNo);
            key = identityKey(IdentityKind::AdmissionNumber, admissionNo);
            digits = digitsKey(key);
        }
        learner.admissionNo = admissionNo;
        learner.fullName = fullName;
        learner.stream = typedStream;
        learner.pathway = cellOf(cells, layout, LearnerField::Pathway);
        {
            // Stored as the program keeps it (Day Scholar or Boarding), never
            // as typed: "B", "Yes" or "Boarder" is Boarding only where it can
            // mean nothing else.
            const QString typed = cellOf(cells, layout, LearnerField::BoardingStatus);
            const QString folded = foldColumnName(typed);
            const QString headingKey = foldColumnName(headingOf(columnOf(LearnerField::BoardingStatus)));
            const bool askedBoarding = headingKey == QLatin1String("boarding")
                || headingKey == QLatin1String("boarder") || headingKey == QLatin1String("boardingstatus");
            static const QSet<QString> day{QStringLiteral("day"), QStringLiteral("d"),
                QStringLiteral("dayscholar"), QStringLiteral("dayschooler"), QStringLiteral("nonboarder"),
                QStringLiteral("daystudent"), QStringLiteral("daypupil")};
            static const QSet<QString> boarding{QStringLiteral("boarding"), QStringLiteral("boarder"),
                QStringLiteral("b"), QStringLiteral("border"), QStringLiteral("fullboarder"),
                QStringLiteral("fullboarding"), QStringLiteral("bweni")};
            static const QSet<QString> yes{
                QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("true")};
            static const QSet<QString> no{QStringLiteral("no"), QStringLiteral("n"), QStringLiteral("false")};
            if (folded.isEmpty()) {
                learner.boardingStatus = QStringLiteral("Day");
            } else if (day.contains(folded) || (askedBoarding && no.contains(folded))) {
                learner.boardingStatus = QStringLiteral("Day Scholar");
            } else if (boarding.contains(folded) || (askedBoarding && yes.contains(folded))) {
                learner.boardingStatus = QStringLiteral("Boarding");
            } else {
                refuseCell(LearnerField::BoardingStatus,
                    QStringLiteral("is not a boarding status the import reads (Day Scholar or Boarding)"));
                continue;
            }
        }
        learner.guardianName = cellOf(cells, layout, LearnerField::GuardianName);
        learner.guardianEmail = cellOf(cells, layout, LearnerField::GuardianEmail);
        learner.nemisUpi = cellOf(cells, layout, LearnerField::NemisUpi);
        learner.birthCertNo = cellOf(cells, layout, LearnerField::BirthCertNo);
        learner.knecAssessmentNo = cellOf(cells, layout, LearnerField::KnecAssessmentNo);
        learner.status = QStringLiteral("Active");
        learner.curriculumId = catalog.resolveCurriculumId(currentId, learner.gradeLevel);
        learner.curriculum = currentName;
        learner.admissionDate = today;

        QString error;
        if (saveStudent(learner, &error)) {
            known.insert(key);
            if (!digits.isEmpty())
                knownDigits.insert(digits, admissionNo);
            ++result.imported;
            const auto storedValue = [&learner](int f) {
                return f == 0 ? learner.gender : f == 1 ? learner.gradeLevel : learner.stream;
            };
            for (int f = 0; f < int(std::size(unfilled)); ++f) {
                const int column = columnOf(unfilled[f]);
                const int both
                    = unfilled[f] == LearnerField::Gender ? -1 : columnOf(LearnerField::GradeAndStream);
                if ((column < 0 || column >= cells.size()) && (both < 0 || both >= cells.size()))
                    ++storedWithout[f];
                else if (storedValue(f).isEmpty() && !(f == 1 && streamOnly))
                    ++storedEmpty[f];
            }
            if (streamOnly)
                ++streamWithoutGrade;
        } else {
            if (!numbered)
                generated.removeLast();
            refuse(QStringLiteral("Row %1 (%2): %3").arg(i).arg(admissionNo, error));
        }
    }
    if (!generated.isEmpty()) {
        const QString range = generated.size() == 1
            ? generated.first()
            : QStringLiteral("%1 to %2").arg(generated.first(), generated.last());
        const QString why = admissionColumnMissing ? QStringLiteral("the file has no admission number column")
                                                   : QStringLiteral("their admission number cells are empty");
        result.notes.insert(fileNotes,
            generated.size() == 1
                ? QStringLiteral("1 learner was given a new admission number (%1): %2.").arg(range, why)
                : QStringLiteral("%1 learners were given new admission numbers (%2): %3.")
                      .arg(generated.size())
                      .arg(range, why));
    }
    if (streamWithoutGrade > 0) {
        result.notes.append(
            QStringLiteral("%1 learner(s) were stored without a grade: their %2 cell names a "
                           "stream and no grade.")
                .arg(streamWithoutGrade)
                .arg(HeadingMatcher::shown(headingOf(columnOf(LearnerField::GradeAndStream)))));
    }
    static const char *const unfilledNames[][2]
        = {{"gender", "Gender"}, {"grade", "Grade"}, {"stream", "Stream"}};
    for (int f = 0; f < int(std::size(unfilled)); ++f) {
        if (storedWithout[f] > 0) {
            result.notes.append(
                QStringLiteral("%1 learner(s) were stored without a %2: the file has no %3 "
                               "column for them.")
                    .arg(storedWithout[f])
                    .arg(QLatin1String(unfilledNames[f][0]), QLatin1String(unfilledNames[f][1])));
        }
        if (storedEmpty[f] > 0) {
            result.notes.append(
                QStringLiteral("%1 learner(s) were stored without a %2: their %3 cell is "
                               "empty (a merged cell fills its first row only).")
                    .arg(storedEmpty[f])
                    .arg(QLatin1String(unfilledNames[f][0]), QLatin1String(unfilledNames[f][1])));
        }
    }

    if (progress)
        progress(total, total);
    QString error;
    if (!logAudit(QStringLiteral("STUDENTS_CSV_IMPORT"),
            QStringLiteral("Imported %1 learner(s), skipped %2").arg(result.imported).arg(result.skipped))) {
        error = QStringLiteral("the audit entry could not be written.");
    } else if (tx.commit(&error)) {
        return result;
    }
    tx.rollback();
    failWholeImport(&result, error);
    return result;
}

CsvImportResult DatabaseManager::importAssessmentsCsv(const QString &csvText, const QString &term,
    const QString &academicYear, const QString &examType,
    const std::function<void(int done, int total)> &progress)
{
    CsvImportResult result;
    if (QString refusal; !actingUserMay(RoleAccess::canRecordMarks, &refusal)) {
        failWholeImport(&result, refusal);
        return result;
    }
    // The box ticks while a whole school's sheet is read, and through each
    // read of the school below: before the first mark is stored, reading
    // the sheet, the learners and the term's stored marks takes the most.
    const auto tick = [&progress](int total) {
        if (progress)
            progress(0, total);
    };
    const CsvTable table = readCsv(csvText, [&tick] { tick(1); });
    const QList<CsvRecord> &lines = table.records;
    if (lines.isEmpty())
        return result;

    const QString termText = orDefault(term.trimmed(), currentTerm());
    const QString yearText = orDefault(academicYear.trimmed(), currentAcademicYear());
    const QString examText = orDefault(examType.trimmed(), QStringLiteral("End-Term Assessment"));

    // The heading line is the one that names the admission number column,
    // by the list the learner import reads it with ("No." is a serial
    // number, never the learner's), among the first lines: a title or
    // Excel's "sep=" line may stand above it. A line of text alone above
    // the marks is a heading line without one, and cannot be read: every
    // row would be taken for the wrong learner. A sheet without headings is
    // number, subject, score and remark by place.
    const HeadingLine heading = findHeadingLine(lines, [](const QStringList &cells) {
        const HeadingMatcher::Layout heads = markHeadings().layout(headingLineCells(cells));
        const int adm = heads.column(int(MarkColumn::AdmissionNo));
        return adm >= 0 && !holdsDataDigit(cells.at(adm)) ? nonEmptyCells(cells) : -1;
    });
    const int dataFrom = heading.firstData;
    const int dataRows = int(lines.size()) - dataFrom;
    const QStringList first
        = heading.index >= 0 ? headingLineCells(importedCells(lines.at(heading.index))) : QStringList();
    // The national assessment marksheet this program exports carries one
    // mean score a learner for the national upload and names no subject:
    // read as marks it would refuse every row under its assessment numbers.
    // It is named for what it is instead.
    if (isNationalMarksheetHeader(first)) {
        result.skipped = dataRows;
        failWholeImport(&result,
            QStringLiteral(
                "this is the national assessment marksheet (one mean score a learner for the "
                "national upload), not a marks sheet, so it cannot be imported. Save the broadsheet "
                "template, fill in a score a subject and import that."));
        return result;
    }
    // The class broadsheet export holds figures worked out from the stored
    // marks (a subject's mean, the total, the position), not marks: read as
    // marks it would refuse its header as an admission number "POS" and
    // store the figures as marks of the exam type chosen.
    if (isBroadsheetExportHeader(first)) {
        result.skipped = dataRows;
        failWholeImport(&result,
            QStringLiteral(
                "this is the class broadsheet export (figures, totals, means and positions worked "
                "out from the stored marks), not a marks sheet, so it cannot be imported. Save the "
                "broadsheet template, fill in a score a subject and import that."));
        return result;
    }
    const HeadingMatcher::Layout heads = markHeadings().layout(first);
    const bool hasHeader = heading.index >= 0 && !heading.unknown;
    if (hasHeader && heads.conflict.isEmpty()) {
        QStringList sittings;
        for (int k = 0; k < first.size(); ++k) {
            if (heads.fieldOfColumn.value(k) == int(MarkColumn::Sitting))
                sittings.append(HeadingMatcher::shown(first.at(k)));
        }
        if (!sittings.isEmpty()) {
            result.skipped = dataRows;
            result.notes.append(QStringLiteral(
                "Column(s) %1 give each mark's term, year, exam, paper or strand, and a sheet is "
                "read for the one chosen (%2, %3, %4) with one mark a subject: a mark of another "
                "would be stored as that one, or two papers as one. No mark was imported. "
                "Import one term, exam and paper a sheet, with the column taken out.")
                                    .arg(sittings.join(QStringLiteral(", ")), termText, yearText, examText));
            return result;
        }
    }
    if (heading.unknown || (hasHeader && !heads.conflict.isEmpty())) {
        result.skipped = dataRows;
        result.notes.append(!heads.conflict.isEmpty()
                ? QStringLiteral("%1, and neither names it more exactly: rename one of them. No mark was "
                                 "imported.")
                      .arg(heads.conflict)
                : QStringLiteral("The heading line names no admission number column (Adm No, Admission No, "
                                 "Student ID, ...), so no mark was imported.%1")
                      .arg(heads.unknown.isEmpty() ? QString()
                                                   : QStringLiteral(" Headings the import does not know: %1.")
                                                         .arg(heads.unknown.join(QStringLiteral(", ")))));
        return result;
    }
    const QString passedOver = passedOverNote(lines, hasHeader ? heading.index : dataFrom, hasHeader);
    if (!passedOver.isEmpty())
        result.notes.append(passedOver);
    if (dataRows == 0) {
        result.notes.append(hasHeader
                ? QStringLiteral(
                    "The file holds a heading line and no mark below it, so nothing was imported.")
                : QStringLiteral("The file holds no row of marks, so nothing was imported."));
        return result;
    }
    // Where the sheet's parts stand: by the headings, or by their places
    // (number, subject, score, remark) in a sheet without a heading line.
    const int admColumn = hasHeader ? heads.column(int(MarkColumn::AdmissionNo)) : 0;
    // A sheet with a subject column holds one mark a row; any other is a
    // broadsheet whose columns the list does not know name the subjects.
    const bool wide = hasHeader && !heads.has(int(MarkColumn::Subject));
    const int subjectColumn = hasHeader ? heads.column(int(MarkColumn::Subject)) : 1;
    const int scoreColumn = hasHeader ? heads.column(int(MarkColumn::Score)) : 2;
    const int remarkColumn = hasHeader ? heads.column(int(MarkColumn::Remark)) : 3;
    const int outOfColumn = hasHeader ? heads.column(int(MarkColumn::OutOf)) : -1;
    if (hasHeader && !wide && scoreColumn < 0) {
        result.skipped = dataRows;
        result.notes.append(QStringLiteral("The heading line names a subject column but no score column "
                                           "(Score, Marks, ...), so no mark was imported."));
        return result;
    }
    QStringList subjects;
    QList<bool> passOver;
    // The maximum a subject's heading states ("ENG (100)", "MAT (/50)",
    // "KIS (out of 60)"): that column's scores are out of it. 0 where the
    // heading states none.
    QList<double> statedOutOf;
    QStringList statedOutOfShown;
    if (wide) {
        QStringList notSubjects;
        for (int k = 0; k < first.size(); ++k) {
            QString name = first.at(k).trimmed();
            static const QRegularExpression outOfQualifier(
                QStringLiteral("^(.*[^\\s(\\[])\\s*[(\\[]\\s*(?:out\\s*of\\s*|/\\s*)?(\\d{1,4})\\s*"
                               "(?:marks|mks)?\\s*[)\\]]$"),
                QRegularExpression::CaseInsensitiveOption);
            // "ENG (12 pts)" states the subject's points, not the maximum
            // of its marks: its figures are no scores of any maximum.
            static const QRegularExpression pointsQualifier(
                QStringLiteral("[(\\[]\\s*\\d{1,4}\\s*(?:pts|pt|points|pnts)\\.?\\s*[)\\]]$"),
                QRegularExpression::CaseInsensitiveOption);
            if (pointsQualifier.match(name).hasMatch()
                && heads.fieldOfColumn.at(k) == HeadingMatcher::kUnknown) {
                statedOutOf.append(0.0);
                subjects.append(name);
                passOver.append(true);
                notSubjects.append(HeadingMatcher::shown(name) + QStringLiteral(" (points, not marks)"));
                continue;
            }
            const QRegularExpressionMatch stated = outOfQualifier.match(name);
            double most = 0.0;
            if (stated.hasMatch() && heads.fieldOfColumn.at(k) == HeadingMatcher::kUnknown) {
                most = stated.captured(2).toDouble();
                if (most > 0.0 && most <= 1000.0) {
                    name = stated.captured(1).trimmed();
                    if (most != 100.0)
                        statedOutOfShown.append(HeadingMatcher::shown(first.at(k).trimmed()));
                } else {
                    most = 0.0;
                }
            }
            statedOutOf.append(most);
            subjects.append(name);
            const int field = heads.fieldOfColumn.at(k);
            passOver.append(name.isEmpty() || field != HeadingMatcher::kUnknown || k == admColumn
                || name.size() > HeadingMatcher::kLongestHeading);
            // The learner's name is expected beside the admission number;
            // any other column left out is named, so the user sees why its
            // figures are not among the marks.
            if (field == int(MarkColumn::NotSubject) || field == int(MarkColumn::Score)
                || field == int(MarkColumn::Remark)
                || (field == HeadingMatcher::kUnknown && name.size() > HeadingMatcher::kLongestHeading))
                notSubjects.append(HeadingMatcher::shown(name));
        }
        // One note for them all, so that the notes the user must see are
        // not pushed out of the first few by a broadsheet's summary columns.
        if (notSubjects.size() == 1)
            result.notes.append(
                QStringLiteral("Column %1 is not a subject and was not imported.").arg(notSubjects.first()));
        else if (notSubjects.size() > 1)
            result.notes.append(QStringLiteral("Columns %1 are not subjects and were not imported.")
                                    .arg(notSubjects.join(QStringLiteral(", "))));
        if (std::all_of(passOver.cbegin(), passOver.cend(), [](bool skip) { return skip; })) {
            result.skipped = dataRows;
            result.notes.append(
                QStringLiteral("The heading line names no subject: give each subject a column "
                               "(Adm No,Mathematics,...) or one Subject and one Score column. "
                               "No mark was imported."));
            return result;
        }
    } else if (hasHeader) {
        // A column the import does not know may give a mark's term, exam,
        // paper or maximum, or another learner: the sheet waits until every
        // column is named.
        if (!heads.unknown.isEmpty()) {
            result.skipped = dataRows;
            result.notes.append(
                QStringLiteral("The import does not know the heading(s) %1: such a column may give a mark's "
                               "term, exam, paper or maximum, so no mark was imported. Head each column as "
                               "the template does (Adm No, Subject, Score, Out Of, Remarks) or take it out "
                               "of the file, and import again.")
                    .arg(heads.unknown.join(QStringLiteral(", "))));
            return result;
        }
        if (!heads.notRead.isEmpty()) {
            result.notes.append(QStringLiteral("Columns not read (their headings name no part of a mark the "
                                               "import knows): %1.")
                                    .arg(heads.notRead.join(QStringLiteral(", "))));
        }
    }
    // The maximum a Score heading states ("Score (out of 50)", "Marks
    // (/30)", "Score (Max 60)"): every score of the sheet is out of it. A
    // qualifier that states no maximum the import reads refuses the sheet
    // rather than store its scores out of 100.
    double scoreMost = 0.0;
    if (hasHeader && !wide && heads.qualifierOfField.contains(int(MarkColumn::Score))) {
        const QString qualifier = heads.qualifierOfField.value(int(MarkColumn::Score)).trimmed();
        static const QRegularExpression statedMost(
            QStringLiteral("^(?:out\\s*of|/|max(?:imum)?\\.?|over|of)?\\s*(\\d{1,4})\\s*(?:marks|mks)?$"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression percent(
            QStringLiteral("^(?:%|percent|percentage|out\\s*of\\s*100\\s*%?)$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = statedMost.match(qualifier);
        const double most = m.hasMatch() ? m.captured(1).toDouble() : 0.0;
        const QString shownScore = HeadingMatcher::shown(first.at(scoreColumn));
        QString refusal;
        if (percent.match(qualifier).hasMatch())
            scoreMost = 100.0;
        else if (!m.hasMatch() || most <= 0.0 || most > 1000.0)
            refusal
                = QStringLiteral("The heading %1 qualifies the score in words the import does not read as "
                                 "its maximum, so no mark was imported. Write the maximum as 'Score (out "
                                 "of 50)' or in an Out Of column.")
                      .arg(shownScore);
        else if (outOfColumn >= 0)
            refusal
                = QStringLiteral("The heading %1 states the scores' maximum, and column %2 gives one too: "
                                 "which holds is not guessed, so no mark was imported. Keep one of them.")
                      .arg(shownScore, HeadingMatcher::shown(first.at(outOfColumn)));
        else
            scoreMost = most;
        if (!refusal.isEmpty()) {
            result.skipped = dataRows;
            result.notes.append(refusal);
            return result;
        }
        if (scoreMost != 100.0) {
            result.notes.append(
                QStringLiteral("Column %1 was read out of the maximum its heading states: the "
                               "scores are stored out of 100.")
                    .arg(shownScore));
        }
    }
    if (outOfColumn >= 0) {
        result.notes.append(
            QStringLiteral("Column %1 was read as each score's maximum: the scores are stored out of 100.")
                .arg(HeadingMatcher::shown(first.at(outOfColumn))));
    }
    if (!statedOutOfShown.isEmpty()) {
        result.notes.append(QStringLiteral("Column(s) %1 were read out of the maximum their headings state: "
                                           "the scores are stored out of 100.")
                                .arg(statedOutOfShown.join(QStringLiteral(", "))));
    }

    // The columns naming the learner beside the number: each row's name
    // must be the name of the learner who holds the number.
    QList<int> nameColumns;
    for (int k = 0; hasHeader && k < first.size(); ++k) {
        if (heads.fieldOfColumn.value(k) == int(MarkColumn::LearnerName))
            nameColumns << k;
    }
    // A row of maxima ("Out of,,50,100", "Max Marks,,60"): every row is
    // read before a mark is stored, so a row above or below the marks gives
    // each subject column its maximum, or refuses the sheet where it
    // cannot.
    QSet<int> maximaRows;
    {
        QList<int> subjectCells;
        for (int k = 0; wide && k < subjects.size(); ++k) {
            if (!passOver.at(k))
                subjectCells << k;
        }
        if (!hasHeader)
            subjectCells << scoreColumn;
        const MaximaRows read = readMaximaRows(lines, dataFrom, admColumn, subjectCells, wide);
        if (!read.refusal.isEmpty()) {
            result.skipped = dataRows;
            result.notes.append(read.refusal);
            return result;
        }
        for (auto it = read.maxima.cbegin(); it != read.maxima.cend(); ++it) {
            const double stated = statedOutOf.value(it.key());
            if (stated > 0.0 && stated != it.value()) {
                result.skipped = dataRows;
                result.notes.append(
                    QStringLiteral("Column %1 states the maximum %2 in its heading, and row %3 gives %4: "
                                   "which holds is not guessed, so no mark was imported.")
                        .arg(HeadingMatcher::shown(first.value(it.key())))
                        .arg(stated)
                        .arg(read.rows.value(0))
                        .arg(it.value()));
                return result;
            }
            if (it.key() < statedOutOf.size())
                statedOutOf[it.key()] = it.value();
        }
        for (const int row : read.rows)
            maximaRows.insert(row);
        if (!read.rows.isEmpty()) {
            QStringList rowsShown;
            for (const int row : read.rows)
                rowsShown << QString::number(row);
            result.notes.append(QStringLiteral("Row(s) %1 were read as the subjects' maximum marks: the "
                                               "scores are stored out of 100.")
                                    .arg(rowsShown.join(QStringLiteral(", "))));
        }
    }

    // The date the save would fill in, read once for the whole sheet.
    const QString today = Clock::today().toString(Qt::ISODate);

    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!importStarted(tx, database, dataRows, &result))
        return result;
    const int total = int(lines.size());
    if (progress)
        progress(0, total);

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QHash<QString, MarkLearner> learners;
    // The numbers as written under each key: two at one key (twins an
    // older file holds) take no row; both are named.
    QHash<QString, QStringList> twinNumbers;
    // Numbers of digits alone, without leading zeros: "123" a spreadsheet
    // wrote is the learner stored as "00123".
    QHash<QString, MarkLearner> learnersByDigits;
    // The learners as the marks' audit entries name them, read with them
    // rather than once a mark.
    QHash<int, QString> entryNames;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, admission_no, grade_level, "
                                  "COALESCE(NULLIF(curriculum_id, ''), 'kenyan_cbc'), stream, full_name "
                                  "FROM students ORDER BY admission_no, id"))) {
            QString readError;
            const bool complete = forEachRow(
                q,
                [&] {
                    MarkLearner learner;
                    learner.id = q.value(0).toInt();
                    learner.gradeLevel = q.value(2).toString();
                    learner.stream = q.value(4).toString();
                    learner.fullName = q.value(5).toString();
                    learner.curriculumId = markCurriculumOf(q.value(3).toString(), learner.gradeLevel);
                    const QString number = q.value(1).toString().trimmed();
                    const QString numberKey = identityKey(IdentityKind::AdmissionNumber, number);
                    if (learners.contains(numberKey))
                        twinNumbers[numberKey].append(number);
                    else
                        twinNumbers.insert(numberKey, {number});
                    learners.insert(numberKey, learner);
                    entryNames.insert(learner.id, learnerEntryName(q.value(5).toString(), number));
                    const QString digits = digitsKey(number);
                    if (!digits.isEmpty())
                        learnersByDigits.insert(digits, learner);
                    if (entryNames.size() % kRowsBetweenTicks == 0)
                        tick(total);
                },
                &readError);
            if (!complete) {
                result.skipped = dataRows;
                failWholeImport(&result, incompleteReadMessage(readError));
                return result;
            }
        }
    }

    // The marks already stored under this term, year and exam type, by
    // learner and subject: an imported mark replaces the newest of them
    // rather than standing beside it. A mark this import adds joins them
    // once its row stands.
    using MarkKey = QPair<int, QString>;
    QHash<MarkKey, int> stored;
    int storedRead = 0;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, student_id, subject FROM assessments "
                                 "WHERE term = ? AND academic_year = ? AND exam_type = ? ORDER BY id"));
        q.addBindValue(termText);
        q.addBindValue(yearText);
        q.addBindValue(examText);
        QString readError;
        // Marks that could not be read would be stored a second time.
        if (execPrepared(q)
            && !forEachRow(
                q,
                [&] {
                    stored.insert(MarkKey(q.value(1).toInt(), q.value(2).toString()), q.value(0).toInt());
                    if (++storedRead % kRowsBetweenTicks == 0)
                        tick(total);
                },
                &readError)) {
            result.skipped = dataRows;
            failWholeImport(&result, incompleteReadMessage(readError));
            return result;
        }
    }
    // A teacher imports only the marks the teacher may write one by one, by
    // the learner's class as read above and the subject the mark is kept
    // under; each refusal gets its row.
    const MarkingScope marking(teacherScopeFor(actingUser()), database);
    const auto outsideScope = [&](int row, const MarkLearner &learner, const QString &admissionNo,
                                  const QString &subject) {
        if (marking.allows(learner.gradeLevel, learner.stream, subject))
            return false;
        ++result.skipped;
        result.notes.append(QStringLiteral("Row %1: %2 for Admission No '%3' is outside your teaching scope.")
                                .arg(row)
                                .arg(subject.trimmed(), admissionNo));
        return true;
    };

    // Each subject a sheet names is read as one of the learner's catalogue
    // subjects, by the rule the timetable reads staff subjects with: "English"
    // of the template is the "English Language" of a junior school's
    // catalogue, never a subject of its own beside it. A subject that names
    // none of them stores nothing; its marks are counted and named in one
    // note, first among the notes.
    QHash<QString, QList<SubjectRecord>> catalogues;
    QHash<QPair<QString, QString>, QString> matched;
    const auto catalogueSubject = [&](const MarkLearner &learner, const QString &typed) {
        const QPair<QString, QString> key(learner.curriculumId, typed);
        auto found = matched.constFind(key);
        if (found == matched.constEnd()) {
            auto catalogue = catalogues.find(learner.curriculumId);
            if (catalogue == catalogues.end())
                catalogue = catalogues.insert(learner.curriculumId, curriculumSubjects(learner.curriculumId));
            found = matched.insert(key, catalogueSubjectFor(typed, *catalogue));
        }
        return found.value();
    };
    struct Unmatched
    {
        int marks = 0;
        QStringList curricula;
    };
    QStringList unmatchedOrder;
    QHash<QString, Unmatched> unmatched;
    const auto refuseSubject = [&](const MarkLearner &learner, const QString &typed) {
        ++result.skipped;
        auto it = unmatched.find(typed);
        if (it == unmatched.end()) {
            it = unmatched.insert(typed, Unmatched());
            unmatchedOrder.append(typed);
        }
        ++it->marks;
        const QString curriculum = catalog.curriculumDefinition(learner.curriculumId).shortName;
        if (!it->curricula.contains(curriculum))
            it->curricula.append(curriculum);
    };
    const int headerNotes = int(result.notes.size());

    // Two columns of a broadsheet that give one subject of a learner's
    // catalogue ("CRE" and "Religious Education", "ENG" and "English"):
    // in a row that gives a mark under more than one of them, which holds
    // the mark is not guessed, so none is read, and one note says so before
    // any other.
    struct Collision
    {
        QString subject;
        QList<int> columns;
        int marks = 0;
    };
    QList<Collision> collisions;
    QHash<QString, QHash<int, int>> collisionOfColumn; // by curriculum: column -> index in collisions
    const auto collidingColumns = [&](const MarkLearner &learner) -> const QHash<int, int> & {
        auto found = collisionOfColumn.constFind(learner.curriculumId);
        if (found != collisionOfColumn.constEnd())
            return found.value();
        QMap<QString, QList<int>> columnsOf;
        for (int k = 0; k < subjects.size(); ++k) {
            if (passOver.at(k))
                continue;
            const QString subject = catalogueSubject(learner, subjects.at(k));
            if (!subject.isEmpty())
                columnsOf[subject].append(k);
        }
        QHash<int, int> colliding;
        for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
            if (it.value().size() < 2)
                continue;
            int index = -1;
            for (int c = 0; c < collisions.size(); ++c) {
                if (collisions.at(c).subject == it.key() && collisions.at(c).columns == it.value())
                    index = c;
            }
            if (index < 0) {
                index = int(collisions.size());
                collisions.append(Collision{it.key(), it.value(), 0});
            }
            for (const int k : it.value())
                colliding.insert(k, index);
        }
        return collisionOfColumn.insert(learner.curriculumId, colliding).value();
    };

    // One writer for the sheet: each mark is written in a savepoint of its
    // own with its audit entry, by statements prepared once.
    MarkWriter writer(database, actingUser().username);
    writer.setLearnerNames(std::move(entryNames));

    // The row whose mark each learner and subject got from this sheet: a
    // later row for the same pair replaces it, and says so.
    QHash<MarkKey, int> rowOfMark;
    // A save the database failed (no room in the temporary folder or on the
    // disk, a failing disk) is no mark to skip: the import stops and stores
    // nothing, with the reason.
    QString databaseFailure;
    const auto saveMark = [&](int row, const MarkLearner &learner, const QString &admissionNo,
                              const QString &subject, double score, const QString &remark) {
        AssessmentRecord mark;
        mark.studentId = learner.id;
        mark.gradeLevel = learner.gradeLevel;
        mark.curriculumId = learner.curriculumId;
        mark.subject = subject;
        mark.term = termText;
        mark.academicYear = yearText;
        mark.examType = examText;
        mark.score = score;
        mark.teacherRemarks = remark;
        mark.assessedAt = today;
        const MarkKey key(learner.id, subject.trimmed());
        const auto found = stored.constFind(key);
        if (found != stored.constEnd())
            mark.id = found.value();
        QString saveError;
        if (!writer.write(mark, &saveError)) {
            QString failure;
            if (TransactionGuard::failedForDatabaseReason(database, &failure)
                || TransactionGuard::undoneByDatabase(database)) {
                databaseFailure = failure.isEmpty() ? saveError : failure;
                return;
            }
            ++result.skipped;
            result.notes.append(
                QStringLiteral("Row %1: the %2 mark for Admission No '%3' was not saved (%4).")
                    .arg(row)
                    .arg(subject.trimmed(), admissionNo,
                        saveError.endsWith(QLatin1Char('.')) ? saveError.chopped(1) : saveError));
            return;
        }
        stored.insert(key, mark.id);
        const auto earlier = rowOfMark.constFind(key);
        if (earlier == rowOfMark.constEnd()) {
            ++result.imported;
        } else {
            // One mark stands for the two rows: the earlier one counts
            // as not imported.
            ++result.skipped;
            // Two columns of one broadsheet row ("Maths" and "Mathematics")
            // can name one subject too.
            result.notes.append(earlier.value() == row
                    ? QStringLiteral(
                        "Row %1: two columns give %2 for Admission No '%3'; the mark of the later "
                        "column is the one stored.")
                          .arg(row)
                          .arg(subject.trimmed(), admissionNo)
                    : QStringLiteral(
                        "Row %1 gave way to row %2: both give %3 for Admission No '%4'; the mark "
                        "of row %2 is the one stored.")
                          .arg(earlier.value())
                          .arg(row)
                          .arg(subject.trimmed(), admissionNo));
        }
        rowOfMark.insert(key, row);
    };

    const auto headingAt = [&](int column) { return hasHeader ? first.value(column).trimmed() : QString(); };
    const auto refuseCell = [&](int row, int column, const QString &value, const QString &what) {
        ++result.skipped;
        result.notes.append(value.isEmpty()
                ? QStringLiteral("%1 is empty, so the row was not imported.")
                      .arg(cellPlace(row, column, headingAt(column)))
                : QStringLiteral("%1: '%2' %3, so it was not imported.")
                      .arg(cellPlace(row, column, headingAt(column)), value, what));
    };
    // A line of a broadsheet holds a mark a subject: told every few lines,
    // so that the box's tick comes between a few dozen marks at most.
    for (int j = dataFrom + 1; j <= lines.size(); ++j) {
        if (progress && j % 10 == 0)
            progress(j, total);
        if (lines.at(j - 1).unclosedQuote) {
            ++result.skipped;
            result.notes.append(unclosedQuoteNote(j));
            continue;
        }
        const QStringList cells = importedCells(lines.at(j - 1));
        // A line of empty cells is no row at all; a row of maxima was read.
        if (filledWidth(cells) == 0 || maximaRows.contains(j))
            continue;
        const auto damaged = std::find_if(cells.cbegin(), cells.cend(), holdsControlCharacter);
        if (damaged != cells.cend()) {
            ++result.skipped;
            const int column = int(damaged - cells.cbegin());
            result.notes.append(controlCharacterNote(j, column + 1, headingAt(column)));
            continue;
        }
        // A row wider than its header was split at a delimiter inside a cell
        // (an unquoted 55,5): read as it stands, its cells would be shifted.
        if (hasHeader && filledWidth(cells) > first.size()) {
            ++result.skipped;
            result.notes.append(widerRowNote(j, filledWidth(cells), int(first.size())));
            continue;
        }
        const QString admissionNo = withoutFormatCharacters(cells.value(admColumn)).trimmed();
        // The heading line again (a report repeats it on every page):
        // headings, not a learner's marks.
        if (!holdsDataDigit(admissionNo)
            && markHeadings().read(withoutHeadingNumber(admissionNo)).field == int(MarkColumn::AdmissionNo)) {
            ++result.skipped;
            result.notes.append(
                QStringLiteral("Row %1 reads as a line of headings, not marks; it was not imported.").arg(j));
            continue;
        }
        const MarkLearner *found = nullptr;
        const QString admissionKey = identityKey(IdentityKind::AdmissionNumber, admissionNo);
        if (twinNumbers.value(admissionKey).size() > 1) {
            ++result.skipped;
            result.notes.append(
                QStringLiteral("Row %1: Admission No '%2' names %3 learners (%4); correct one of "
                               "the numbers first. The row was not imported.")
                    .arg(j)
                    .arg(admissionNo, QString::number(twinNumbers.value(admissionKey).size()),
                        twinNumbers.value(admissionKey).join(QStringLiteral(", "))));
            continue;
        }
        const auto byNumber = learners.constFind(admissionKey);
        if (byNumber != learners.constEnd()) {
            found = &byNumber.value();
        } else {
            const auto byDigits = learnersByDigits.constFind(digitsKey(admissionNo));
            if (byDigits != learnersByDigits.constEnd())
                found = &byDigits.value();
        }
        if (!found) {
            ++result.skipped;
            const auto firstFilled = std::find_if(
                cells.cbegin(), cells.cend(), [](const QString &cell) { return !cell.trimmed().isEmpty(); });
            result.notes.append(admissionNo.isEmpty()
                    ? QStringLiteral("Row %1 has no Admission No (it gives '%2'); it was not imported.")
                          .arg(j)
                          .arg(firstFilled->trimmed())
                    : QStringLiteral("Row %1: unknown Admission No '%2'.").arg(j).arg(admissionNo));
            continue;
        }
        const MarkLearner &learner = *found;
        // A name beside the number that is not the name of the learner who
        // holds it (a column sorted alone in a spreadsheet) makes the row
        // another child's: refused, naming both.
        if (!nameColumns.isEmpty()) {
            QStringList written;
            for (const int column : std::as_const(nameColumns)) {
                if (!cells.value(column).trimmed().isEmpty())
                    written << cells.value(column).trimmed();
            }
            const QString name = written.join(QLatin1Char(' '));
            if (!name.isEmpty() && !nameAgrees(name, learner.fullName)) {
                ++result.skipped;
                result.notes.append(QStringLiteral("Row %1: the name '%2' is not the name of the learner "
                                                   "holding Admission No '%3' (%4), so the row was not "
                                                   "imported.")
                                        .arg(j)
                                        .arg(name, admissionNo, learner.fullName));
                continue;
            }
        }
        // The maximum a row's scores are out of: 100 unless an Out Of
        // column gives another.
        double outOf = scoreMost > 0.0 ? scoreMost : 100.0;
        const QString outOfCell = outOfColumn >= 0 ? cells.value(outOfColumn).trimmed()
            : scoreMost > 0.0                      ? QString::number(scoreMost)
                                                   : QString();
        if (!outOfCell.isEmpty() && (!readScore(outOfCell, &outOf) || outOf <= 0.0 || outOf > 1000.0)) {
            refuseCell(j, outOfColumn, outOfCell, QStringLiteral("is not a maximum score"));
            continue;
        }
        // A score as stored: out of 100, rounded to hundredths. A column
        // whose heading states its own maximum is read out of that.
        const auto readMarkOutOf = [&](const QString &cell, double most, double *score) {
            double value = 0.0;
            if (!readScore(cell, &value) || value < 0.0 || value > most)
                return false;
            *score = std::round(value / most * 10000.0) / 100.0;
            return true;
        };
        const auto readMark
            = [&](const QString &cell, double *score) { return readMarkOutOf(cell, outOf, score); };
        const QString notAScore = outOfCell.isEmpty()
            ? QStringLiteral("is not a score from 0 to 100")
            : QStringLiteral("is not a score from 0 to %1").arg(outOfCell);
        if (wide) {
            const QHash<int, int> &colliding = collidingColumns(learner);
            // A row that gives a mark under one of the colliding columns
            // alone (CRE filled, IRE blank: each learner sits one of them)
            // says which holds it; only a row that fills more than one is
            // left unread.
            // A row stores its marks only when every cell under a subject
            // reads as a score: one that does not ("abc", "USD",
            // "Cancelled", -150) may say the row is no mark at all, so the
            // row is held, naming the cell.
            // The words a broadsheet writes for a mark not given ("-",
            // "ABS", "X", "N/A") are understood: each is refused alone.
            static const QSet<QString> noMark{QStringLiteral("-"), QStringLiteral("--"),
                QStringLiteral("\u2013"), QStringLiteral("\u2014"), QStringLiteral("abs"),
                QStringLiteral("absent"), QStringLiteral("x"), QStringLiteral("na"), QStringLiteral("n/a"),
                QStringLiteral("nil"), QStringLiteral("none"), QStringLiteral("exempt"),
                QStringLiteral("exempted"), QStringLiteral("nt")};
            int unread = -1;
            for (int k = 0; k < cells.size() && k < subjects.size() && unread < 0; ++k) {
                if (passOver.at(k) || cells.at(k).isEmpty()
                    || noMark.contains(cells.at(k).trimmed().toLower()))
                    continue;
                double ignored = 0.0;
                const double most = statedOutOf.value(k);
                if (most > 0.0 ? !readMarkOutOf(cells.at(k), most, &ignored)
                               : !readMark(cells.at(k), &ignored))
                    unread = k;
            }
            if (unread >= 0) {
                const double most = statedOutOf.value(unread);
                ++result.skipped;
                result.notes.append(
                    QStringLiteral("%1: '%2' %3, so no mark of the row was imported.")
                        .arg(cellPlace(j, unread, headingAt(unread)), cells.at(unread),
                            most > 0.0 ? QStringLiteral("is not a score from 0 to %1").arg(most)
                                       : notAScore));
                continue;
            }
            QHash<int, int> marksOfCollision;
            for (auto it = colliding.cbegin(); it != colliding.cend(); ++it) {
                double ignored = 0.0;
                if (it.key() < cells.size() && readScore(cells.at(it.key()), &ignored))
                    ++marksOfCollision[it.value()];
            }
            for (int k = 0; k < cells.size() && k < subjects.size(); ++k) {
                if (passOver.at(k) || cells.at(k).isEmpty())
                    continue;
                const auto collision = colliding.constFind(k);
                if (collision != colliding.constEnd() && marksOfCollision.value(collision.value()) > 1) {
                    ++result.skipped;
                    ++collisions[collision.value()].marks;
                    continue;
                }
                double score = 0.0;
                const double most = statedOutOf.value(k);
                if (most > 0.0 ? !readMarkOutOf(cells.at(k), most, &score) : !readMark(cells.at(k), &score)) {
                    refuseCell(j, k, cells.at(k),
                        most > 0.0 ? QStringLiteral("is not a score from 0 to %1").arg(most) : notAScore);
                    continue;
                }
                const QString subject = catalogueSubject(learner, subjects.at(k));
                if (subject.isEmpty()) {
                    refuseSubject(learner, subjects.at(k));
                    continue;
                }
                if (outsideScope(j, learner, admissionNo, subject))
                    continue;
                saveMark(j, learner, admissionNo, subject, score, QString());
                if (!databaseFailure.isEmpty())
                    break;
            }
            if (!databaseFailure.isEmpty())
                break;
            continue;
        }
        // A comma sheet with a whole score and a remark of one or two
        // digits is a score with a decimal comma cut in two ("55,5"):
        // neither 55 nor 55.5 is taken for it.
        static const QRegularExpression wholeNumber(QStringLiteral("^\\d{1,3}$"));
        static const QRegularExpression fewDigits(QStringLiteral("^\\d{1,2}$"));
        if (table.delimiter == QLatin1Char(',') && remarkColumn == scoreColumn + 1
            && wholeNumber.match(cells.value(scoreColumn)).hasMatch()
            && fewDigits.match(cells.value(remarkColumn)).hasMatch()) {
            ++result.skipped;
            result.notes.append(QStringLiteral("Row %1: '%2,%3' may be a score written with a decimal "
                                               "comma; write it as %2.%3 (or put the remark in quotes). The "
                                               "row was not imported.")
                                    .arg(j)
                                    .arg(cells.value(scoreColumn), cells.value(remarkColumn)));
            continue;
        }
        const QString typed = cells.value(subjectColumn).trimmed();
        if (typed.isEmpty()) {
            refuseCell(j, subjectColumn, typed, QString());
            continue;
        }
        double score = 0.0;
        if (!readMark(cells.value(scoreColumn), &score)) {
            refuseCell(j, scoreColumn, cells.value(scoreColumn), notAScore);
            continue;
        }
        const QString subject = catalogueSubject(learner, typed);
        if (subject.isEmpty()) {
            refuseSubject(learner, typed);
            continue;
        }
        if (outsideScope(j, learner, admissionNo, subject))
            continue;
        saveMark(j, learner, admissionNo, subject, score,
            remarkColumn >= 0 ? cells.value(remarkColumn).trimmed() : QString());
        if (!databaseFailure.isEmpty())
            break;
    }
    if (!databaseFailure.isEmpty()) {
        tx.rollback();
        failWholeImport(&result, databaseFailure);
        return result;
    }
    if (progress)
        progress(total, total);

    QStringList subjectNotes;
    for (const QString &typed : std::as_const(unmatchedOrder)) {
        const Unmatched &refused = unmatched.value(typed);
        subjectNotes.append(
            QStringLiteral("%1 '%2' names no subject of the %3 catalogue; its %4 mark(s) were "
                           "not imported.")
                .arg(wide ? QStringLiteral("Column") : QStringLiteral("Subject"), typed,
                    refused.curricula.join(QStringLiteral(" or ")))
                .arg(refused.marks));
    }
    for (int n = 0; n < subjectNotes.size(); ++n)
        result.notes.insert(headerNotes + n, subjectNotes.at(n));
    int collisionNotes = 0;
    for (const Collision &collision : std::as_const(collisions)) {
        if (collision.marks == 0)
            continue;
        QStringList named;
        for (const int k : collision.columns)
            named.append(HeadingMatcher::shown(subjects.at(k)));
        const QString last = named.takeLast();
        result.notes.insert(collisionNotes++,
            QStringLiteral(
                "Columns %1 and %2 both give %3, and which holds a mark is not guessed: where a row "
                "fills more than one of them, none was imported (%4 mark(s)). Keep one column for "
                "the subject.")
                .arg(named.join(QStringLiteral(", ")), last, collision.subject)
                .arg(collision.marks));
    }

    QString error;
    if (!logAudit(QStringLiteral("MARKS_CSV_IMPORT"),
            QStringLiteral("Imported %1 assessment mark(s), skipped %2")
                .arg(result.imported)
                .arg(result.skipped))) {
        error = QStringLiteral("the audit entry could not be written.");
    } else if (tx.commit(&error)) {
        return result;
    }
    tx.rollback();
    failWholeImport(&result, error);
    return result;
}

QString DatabaseManager::marksTemplateCsv(const QString &gradeLevel, QString *error) const
{
    const bool allGrades = gradeLevel.isEmpty() || gradeLevel == QLatin1String("All Grades");
    QString readError;
    const QList<StudentRecord> learners
        = readStudents(QString(), allGrades ? QString() : gradeLevel, QStringLiteral("Active"), &readError);
    if (!readError.isEmpty()) {
        // A list that could not be read is no template of the class.
        setError(error, readError);
        return QString();
    }

    // The subjects of every listed learner's catalogue, in catalogue order,
    // each once; with nobody listed, the catalogue of the grade's curriculum.
    QStringList curricula;
    for (const StudentRecord &learner : learners) {
        const QString id = markCurriculumOf(learner.curriculumId, learner.gradeLevel);
        if (!curricula.contains(id))
            curricula.append(id);
    }
    if (curricula.isEmpty())
        curricula.append(
            CurriculumCatalog::instance().resolveCurriculumId(QString(), allGrades ? QString() : gradeLevel));
    QStringList subjects;
    QSet<QString> keys;
    for (const QString &id : std::as_const(curricula)) {
        for (const SubjectRecord &subject : curriculumSubjects(id)) {
            const QString key = subjectMatchKey(subject.name);
            if (!key.isEmpty() && !keys.contains(key)) {
                keys.insert(key);
                subjects.append(subject.name);
            }
        }
    }

    // The sample line only where no learner can be taken for it.
    bool schoolEmpty = false;
    if (learners.isEmpty()) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT 1 FROM students LIMIT 1"))) {
            setError(error, q.lastError().text());
            return QString();
        }
        schoolEmpty = !q.next();
    }
    return assessmentfiles::marksTemplateCsv(subjects, learners, schoolEmpty);
}

} // namespace orvanta
