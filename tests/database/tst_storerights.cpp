// Every write of the record store checks the acting user's right of the
// rights table itself, so that no caller (a page, a link, the portal, a
// future one) can skip it: a role whose page in the window does not do the
// work is refused with the "Access Restricted" sentence and nothing is
// written. Work done before anyone signs in (seeding, the command line)
// acts as nobody and is let through, as for every checked write.
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/records/RoleAccess.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;

namespace store_rights_test {

// A piece of the refusal sentence, not the whole of it: the tests look for it with contains(), so
// the words around it may differ from write to write. A change of this wording in the store has to
// be made here too.
const char kRefused[] = "does not have authorization";

// The rows the store has changed on its connection so far: a refused write
// must leave it where it was.
qint64 changesSoFar()
{
    // SQLite's total_changes() counts rows inserted, updated or deleted since the connection was
    // opened, and a rollback does not take them off again. So a write that touched rows and then
    // rolled back still shows, not just one that was committed. Changes made through another
    // connection are not in the count.
    return scalarOf(QStringLiteral("SELECT total_changes()")).toLongLong();
}

// The newest row of a table, for writes that need the id of what their setup has just made. It has
// to be asked inside the write, after the setup ran. On an empty table MAX(id) is NULL, which
// toInt() turns into 0. The table name is pasted into the text because SQL cannot bind a name.
int lastId(const QString &table)
{
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM %1").arg(table)).toInt();
}

// What one operation needs: rows made beforehand (as nobody, like a seed)
// and the write itself. `reportsWhy` is false for the few writes that take
// no error text.
struct StoreWrite
{
    // May be left empty, written {} in the table below, so a caller tests it before calling it. It
    // is run before anyone signs in, which keeps the right under test out of the preparation.
    std::function<void(int learner)> setup;
    // Returns true when the work was done. Writes that answer with a count are turned into a bool
    // by comparing it, so that a refusal and a count of nothing both come out as false.
    std::function<bool(int learner, QString *error)> write;
    // With false the tests leave out the check of the refusal sentence, but still require a false
    // result and an unchanged row count.
    bool reportsWhy = true;
};

// A complete cash payment, so that the one thing left to refuse it is the right of the acting
// user.
FeeTransactionRecord payment(int learner)
{
    FeeTransactionRecord p;
    p.studentId = learner;
    p.txType = QStringLiteral("PAYMENT");
    p.amount = 1500.0;
    p.votehead = QStringLiteral("Tuition");
    p.paymentMethod = QStringLiteral("Cash");
    p.txDate = QStringLiteral("2026-03-14");
    return p;
}

// The staff number is what varies between callers. The department is a non-teaching one on purpose
// of no login: the ensureTeacherLogin case has to change it to Teaching itself before it asks for
// one.
StaffRecord staffMember(const QString &staffNo)
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = QStringLiteral("Peter Kamau");
    s.roleDepartment = QStringLiteral("Driver");
    s.basicSalary = 30000.0;
    s.status = QStringLiteral("Active");
    return s;
}

// The admission number, name and grade repeat those of the learner the tests insert (ADM-0042,
// John Mwangi, Grade 4), so that the pass agrees with the learner its id points to. Change them
// together.
GatePassRecord gatePass(int learner)
{
    GatePassRecord pass;
    pass.studentId = learner;
    pass.admissionNo = QStringLiteral("ADM-0042");
    pass.studentName = QStringLiteral("John Mwangi");
    pass.gradeLevel = QStringLiteral("Grade 4");
    pass.stream = QStringLiteral("East");
    pass.passType = QStringLiteral("Medical");
    pass.reason = QStringLiteral("Dentist");
    pass.authorizedBy = QStringLiteral("Deputy Principal");
    pass.accompaniedBy = QStringLiteral("Mother");
    pass.departureTime = QStringLiteral("2026-03-14 08:00");
    pass.expectedReturnTime = QStringLiteral("2026-03-14 12:00");
    // Empty, so the learner is still out; the returned case fills it later through
    // markGatePassReturned(). An empty string is also not the same as a default QString, which is
    // null and which Qt SQL binds as NULL.
    pass.actualReturnTime = QStringLiteral("");
    pass.guardianPhone = QStringLiteral("0712345678");
    return pass;
}

// One device shared by the hardware cases. Its deviceUid is the key that the assignDeviceRole case
// passes as a literal, so the two texts must stay equal or that case would ask for a device which
// is not there.
PeripheralDeviceRecord printer()
{
    PeripheralDeviceRecord device;
    device.deviceUid = QStringLiteral("NET:127.0.0.1:9100");
    device.name = QStringLiteral("Office printer");
    device.category = QStringLiteral("RECEIPT_PRINTER");
    device.transport = QStringLiteral("NETWORK_TCP");
    device.endpoint = QStringLiteral("127.0.0.1:9100");
    device.vendorProductId = QStringLiteral("");
    device.roleAssignment = QStringLiteral("GENERAL_OFFICE");
    device.status = QStringLiteral("Online");
    device.lastSeen = QStringLiteral("2026-03-14 09:05:00");
    return device;
}

// An enrollment of the test's own learner: personId is the row id, personCode and personName the
// same ADM-0042 and John Mwangi that the tests insert. It serves both the save case and the setup
// of the delete case.
TerminalEnrollmentRecord enrollmentOf(int learner)
{
    TerminalEnrollmentRecord enrollment;
    enrollment.personType = QStringLiteral("STUDENT");
    enrollment.personId = learner;
    enrollment.personCode = QStringLiteral("ADM-0042");
    enrollment.personName = QStringLiteral("John Mwangi");
    enrollment.deviceUserId = QStringLiteral("42");
    enrollment.cardUid = QStringLiteral("RFID-42");
    enrollment.fingerIndex = 6;
    enrollment.templateHash = QStringLiteral("ZKFP10-42");
    enrollment.enrolledAt = QStringLiteral("2026-03-14 07:00:00");
    return enrollment;
}

// Put in by plain SQL, so the library's own write takes no part in the preparation. All 3 copies
// are available, which leaves one to lend in the issueBook and returnBook cases.
void insertBook()
{
    execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                              "available_copies) VALUES ('978-1', 'River and the Source', 'M. Ogola', "
                              "'Fiction', 3, 3)"));
}

// The operations by name. The names are the link to checkedWrites() and to the data rows of the
// tests, and where one store method has two rules it has two entries, as with deleteGatePass
// (returned) and (active).
const QHash<QString, StoreWrite> &storeWrites()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Built once, on the first call, and kept for the whole run. The lambdas hold the one
    // DatabaseManager and no ids or rows, so the same entries work for each data row although
    // init() makes a new database every time.
    static const QHash<QString, StoreWrite> writes{
        // The fee desk.
        {"postMpesaPayments",
            {{},
                [&db](int, QString *error) {
                    // One statement line whose ADM-0042 is the learner's admission number, so
                    // exactly one payment is to be posted: a result of 1 gives true, while any
                    // other count, as after a refusal, gives false.
                    const QString line = QStringLiteral("QN10001,15/01/2026,Pay Bill,JOHN,ADM-0042,1500\n");
                    return db.postMpesaPayments(db.parseMpesaStatement(line), error) == 1;
                }}},
        {"recordFeeTransaction",
            {{},
                [&db](int learner, QString *error) {
                    FeeTransactionRecord p = payment(learner);
                    return db.recordFeeTransaction(p, error);
                }}},
        {"addFeeStructureItem",
            {{},
                [&db](int, QString *error) {
                    FeeStructureRecord item;
                    item.gradeLevel = QStringLiteral("Grade 4");
                    item.term = QStringLiteral("Term 1");
                    item.academicYear = QStringLiteral("2026");
                    item.votehead = QStringLiteral("Tuition");
                    item.amount = 12000.0;
                    return db.addFeeStructureItem(item, error);
                }}},
        {"deleteFeeStructureItem",
            {[&db](int) {
                 // There has to be an item to delete: without it lastId() would give 0 and the
                 // delete would have no row, whatever the role.
                 FeeStructureRecord item;
                 item.gradeLevel = QStringLiteral("Grade 4");
                 item.term = QStringLiteral("Term 1");
                 item.academicYear = QStringLiteral("2026");
                 item.votehead = QStringLiteral("Tuition");
                 item.amount = 12000.0;
                 // A QVERIFY in a lambda leaves the lambda alone, not the test that called it.
                 // That is why the tests ask QTest::currentTestFailed() right after a setup. The
                 // error argument is left out here, as it is optional.
                 QVERIFY(db.addFeeStructureItem(item));
             },
                [&db](int, QString *) { return db.deleteFeeStructureItem(lastId("fee_structures")); },
                false}},
        {"saveFeeInvoice",
            {{},
                [&db](int learner, QString *error) {
                    // The one fee given, 12000, is also the total, so the amounts of the invoice
                    // agree with each other.
                    FeeInvoiceRecord invoice;
                    invoice.studentId = learner;
                    invoice.term = QStringLiteral("Term 1");
                    invoice.academicYear = QStringLiteral("2026");
                    invoice.tuitionFee = 12000.0;
                    invoice.totalAmount = 12000.0;
                    invoice.dueDate = QStringLiteral("2026-02-01");
                    invoice.invoiceNo = QStringLiteral("INV-2026-0042");
                    invoice.admissionNo = QStringLiteral("ADM-0042");
                    invoice.studentName = QStringLiteral("John Mwangi");
                    invoice.gradeLevel = QStringLiteral("Grade 4");
                    invoice.stream = QStringLiteral("East");
                    return db.saveFeeInvoice(invoice, error);
                }}},
        {"invoiceGradeForTerm",
            {[&db](int) {
                 // Grade, term and year are those the write asks for below, and the grade is also
                 // the learner's. Together they give the run a fee to charge and someone to charge
                 // it to; with another grade here the count could be 0 for an allowed role.
                 FeeStructureRecord item;
                 item.gradeLevel = QStringLiteral("Grade 4");
                 item.term = QStringLiteral("Term 1");
                 item.academicYear = QStringLiteral("2026");
                 item.votehead = QStringLiteral("Tuition");
                 item.amount = 12000.0;
                 QVERIFY(db.addFeeStructureItem(item));
             },
                [&db](int, QString *error) {
                    // The method answers with a number of invoices, so at least one has to come
                    // out for the write to count as done.
                    return db.invoiceGradeForTerm(QStringLiteral("Grade 4"), QStringLiteral("Term 1"),
                               QStringLiteral("2026"), error)
                        > 0;
                }}},
        {"setFeeLockPolicy",
            {{}, [&db](int, QString *error) { return db.setFeeLockPolicy(true, 5000.0, error); }}},
        {"setStudentFeeLocked",
            {{},
                [&db](int learner, QString *error) { return db.setStudentFeeLocked(learner, true, error); }}},
        // The staff page: registry, payroll, classes and subjects.
        {"saveStaffMember",
            {{}, [&db](int, QString *error) { return db.saveStaffMember(staffMember("STF-900"), error); }}},
        {"deleteStaffMember",
            {[&db](int) { QVERIFY(db.saveStaffMember(staffMember("STF-901"))); },
                [&db](int, QString *error) { return db.deleteStaffMember(lastId("staff"), error); }}},
        {"generateMonthlyPayroll",
            {[&db](int) { QVERIFY(db.saveStaffMember(staffMember("STF-902"))); },
                [&db](
                    int, QString *error) { return db.generateMonthlyPayroll("2026-03", false, error) > 0; }}},
        {"ensureTeacherLogin",
            {[&db](int) { QVERIFY(db.saveStaffMember(staffMember("STF-904"))); },
                [&db](int, QString *error) {
                    // constFirst() needs a list that is not empty, which the member saved in the
                    // setup ensures. The record is copied, and the new department and user name
                    // are set on the copy alone: they reach the store through ensureTeacherLogin()
                    // and not by a save beforehand.
                    StaffRecord member = db.staffMembers(QString()).constFirst();
                    member.roleDepartment = QStringLiteral("Teaching");
                    member.networkUsername = QStringLiteral("pkamau2");
                    return db.ensureTeacherLogin(member, QStringLiteral("Start#2026"), nullptr, error);
                }}},
        {"markPayslipPaid",
            {[&db](int) {
                 // The order matters: the payroll makes payslips for staff who exist, so the
                 // member comes first, then the run for 2026-03, and its payslip is what the write
                 // marks as paid.
                 QVERIFY(db.saveStaffMember(staffMember("STF-903")));
                 QVERIFY(db.generateMonthlyPayroll("2026-03", false) > 0);
             },
                [&db](int, QString *error) {
                    return db.markPayslipPaid(lastId("staff_payslips"), QStringLiteral("BANK-1"), error);
                }}},
        {"saveClassStream",
            {{},
                [&db](int, QString *error) {
                    ClassStreamRecord stream;
                    stream.gradeLevel = QStringLiteral("Grade 6");
                    stream.streamName = QStringLiteral("West");
                    return db.saveClassStream(stream, error);
                }}},
        {"deleteClassStream",
            {[&db](int) {
                 // The same grade and stream as in the saveClassStream case; the rows do not
                 // collide, because each case runs on a database of its own.
                 ClassStreamRecord stream;
                 stream.gradeLevel = QStringLiteral("Grade 6");
                 stream.streamName = QStringLiteral("West");
                 QVERIFY(db.saveClassStream(stream));
             },
                [&db](int, QString *error) {
                    return db.deleteClassStream(lastId("classes_and_streams"), error);
                }}},
        {"generateClassStreams",
            {{},
                [&db](int, QString *error) {
                    return db.generateClassStreams(
                        {QStringLiteral("Grade 6")}, {QStringLiteral("North")}, 40, error);
                }}},
        {"saveSchoolSubject",
            {{},
                [&db](int, QString *error) {
                    SubjectRecord subject;
                    subject.code = QStringLiteral("AGR");
                    subject.name = QStringLiteral("Agriculture Club Studies");
                    subject.category = QStringLiteral("Optional");
                    return db.saveSchoolSubject(subject, error);
                }}},
        {"toggleSubjectCategory",
            {[&db](int) {
                 // A subject saved as Optional, so the toggle has a category to change and an
                 // allowed call is sure to write.
                 SubjectRecord subject;
                 subject.code = QStringLiteral("AGR");
                 subject.name = QStringLiteral("Agriculture Club Studies");
                 subject.category = QStringLiteral("Optional");
                 QVERIFY(db.saveSchoolSubject(subject));
             },
                [&db](int, QString *error) {
                    return db.toggleSubjectCategory(lastId("school_subjects"), error);
                }}},
        {"deleteSchoolSubject",
            {[&db](int) {
                 SubjectRecord subject;
                 subject.code = QStringLiteral("AGR");
                 subject.name = QStringLiteral("Agriculture Club Studies");
                 subject.category = QStringLiteral("Optional");
                 QVERIFY(db.saveSchoolSubject(subject));
             },
                [&db](int, QString *error) {
                    return db.deleteSchoolSubject(lastId("school_subjects"), error);
                }}},
        // Learners.
        {"saveStudent",
            {{},
                [&db](int learner, QString *error) {
                    // The stored learner is read first and one field is changed, so this is an
                    // edit of the existing row with its id and the remaining fields as they were,
                    // not a new learner.
                    StudentRecord s = db.studentById(learner);
                    s.guardianName = QStringLiteral("Mary Achieng");
                    return db.saveStudent(s, error);
                }}},
        {"importStudentsCsv",
            {{},
                [&db](int, QString *error) {
                    // The importer takes no error argument: what it has to say is in the notes of
                    // its result. They are joined into the error text, so that the refusal
                    // sentence can be looked for as with the other writes. ADM-0100 is a number
                    // other than the test learner's ADM-0042, so the line stands for a new
                    // learner.
                    const CsvImportResult result = db.importStudentsCsv(
                        QStringLiteral("AdmissionNo,FullName,Gender,GradeLevel\nADM-0100,Zawadi Njeri,Female,"
                                       "Grade 4\n"));
                    *error = result.notes.join(QLatin1Char('\n'));
                    // One line of data under the heading, so one learner imported is the full
                    // success; a refused import leaves a count that is not 1.
                    return result.imported == 1;
                }}},
        {"importAssessmentsCsv",
            {{},
                [&db](int, QString *error) {
                    // Here the row must name a learner who exists, hence ADM-0042, the one the
                    // test has inserted. As with the other import, the notes take the place of the
                    // error text.
                    const CsvImportResult result
                        = db.importAssessmentsCsv(QStringLiteral("AdmissionNo,Mathematics\nADM-0042,71\n"),
                            QStringLiteral("Term 1"), QStringLiteral("2026"), QStringLiteral("End Term"));
                    *error = result.notes.join(QLatin1Char('\n'));
                    return result.imported == 1;
                }}},
        {"deleteStudent",
            {{}, [&db](int learner, QString *error) { return db.deleteStudent(learner, error); }}},
        // Marks.
        {"deleteAssessment",
            {[](int learner) {
                 // The mark goes in by plain SQL, bound to the learner's id, so that the case
                 // depends on the right to delete and not on the rules for saving marks.
                 execOrFail(
                     QStringLiteral("INSERT INTO assessments (student_id, subject, term, academic_year, "
                                    "exam_type, score, rubric_level, points, competency_summary, "
                                    "teacher_remarks, assessed_at) VALUES (?, 'Mathematics', 'Term 1', "
                                    "'2026', 'End Term', 64, 'ME', 3, '', '', '2026-03-14')"),
                     {learner});
             },
                [&db](int, QString *error) { return db.deleteAssessment(lastId("assessments"), error); }}},
        {"deleteCbcProject",
            {[](int learner) {
                 // Prepared past the store for the same reason as the assessment above.
                 execOrFail(
                     QStringLiteral("INSERT INTO cbc_projects (student_id, subject, project_title, term, "
                                    "academic_year, score, max_score, assessed_at) VALUES (?, 'Science', "
                                    "'Water filter', 'Term 1', '2026', 15, 20, '2026-03-14')"),
                     {learner});
             },
                [&db](int, QString *error) { return db.deleteCbcProject(lastId("cbc_projects"), error); }}},
        // The register and gate passes.
        {"saveClassRegister",
            {{},
                [&db](int learner, QString *error) {
                    // A register of a single mark. The remarks are set to an empty string because
                    // a QString left alone is null and would be bound as NULL.
                    AttendanceRecord mark;
                    mark.studentId = learner;
                    mark.attDate = QStringLiteral("2026-03-14");
                    mark.status = QStringLiteral("Present");
                    mark.remarks = QStringLiteral("");
                    return db.saveClassRegister({mark}, error);
                }}},
        {"savePostedRegister",
            {{},
                [&db](int learner, QString *error) {
                    AttendanceRecord mark;
                    mark.studentId = learner;
                    mark.attDate = QStringLiteral("2026-03-14");
                    mark.status = QStringLiteral("Absent");
                    mark.remarks = QStringLiteral("");
                    // An edit carries two sides: what was read and what is entered now. The read
                    // side has nothing but the learner's id, so the Absent mark differs from it
                    // and there is something to write.
                    RegisterRowEdit row;
                    row.read.studentId = learner;
                    row.entered = mark;
                    // The result is a count of rows, and one row is posted: 1 means done. The
                    // nullptr leaves an optional result unasked.
                    return db.savePostedRegister(QStringLiteral("2026-03-14"), {row}, nullptr, error) == 1;
                }}},
        {"saveGatePass",
            {{},
                [&db](int learner, QString *error) {
                    GatePassRecord pass = gatePass(learner);
                    return db.saveGatePass(pass, error);
                }}},
        {"markGatePassSms",
            {[&db](int learner) {
                 // Three steps in order: the pass is saved, then marked false, and the write under
                 // test marks it true. Without the middle step the last one would find no pass it
                 // may settle.
                 GatePassRecord pass = gatePass(learner);
                 QVERIFY(db.saveGatePass(pass));
                 // Its SMS is marked before its send; an answer settles only such a pass.
                 QVERIFY(db.markGatePassSms(lastId("gate_passes"), false));
             },
                [&db](
                    int, QString *error) { return db.markGatePassSms(lastId("gate_passes"), true, error); }}},
        // A pass whose learner is back is still the register's to remove.
        {"deleteGatePass (returned)",
            {[&db](int learner) {
                 // The same pass as in the active case below, with one more step that records the
                 // return. That step alone moves the right: a Secretary may delete this one and is
                 // refused the other.
                 GatePassRecord pass = gatePass(learner);
                 QVERIFY(db.saveGatePass(pass));
                 QVERIFY(db.markGatePassReturned(lastId("gate_passes"), QStringLiteral("2026-03-14 11:30")));
             },
                [&db](int, QString *error) { return db.deleteGatePass(lastId("gate_passes"), error); }}},
        // A learner still out: the head's alone to remove, not the register's.
        {"deleteGatePass (active)",
            {[&db](int learner) {
                 GatePassRecord pass = gatePass(learner);
                 QVERIFY(db.saveGatePass(pass));
             },
                [&db](int, QString *error) { return db.deleteGatePass(lastId("gate_passes"), error); }}},
        // The occurrence book of a duty: a teacher on duty files it, a role
        // without the timetable page does not.
        {"saveTeacherDuty (occurrence book)",
            {[&db](int) {
                 // The staff member has to be saved before the duty, since lastId("staff") is
                 // bound as the teacher of the duty row.
                 QVERIFY(db.saveStaffMember(staffMember("STF-905")));
                 execOrFail(QStringLiteral("INSERT INTO teacher_duties (teacher_id, week_label, duty_area, "
                                           "duty_days) VALUES (?, 'Week 11', 'Main Gate', 'Mon-Fri')"),
                     {lastId("staff")});
             },
                [&db](int, QString *error) {
                    // The duty is read back and only its report is filled in, so teacher, week,
                    // area and days go in just as they are stored. This makes the case the filing
                    // of a report and not a change of the roster.
                    TeacherDutyRecord duty = db.teacherDuties(QString()).constFirst();
                    duty.occurrenceReport = QStringLiteral("Gate opened at 06:45; lunch served on time.");
                    return db.saveTeacherDuty(duty, error);
                }}},
        // The school's settings and the requests it sends to the publisher.
        {"recordFeatureRequest",
            {{},
                [&db](int, QString *error) {
                    FeatureRequestRecord request;
                    request.title = QStringLiteral("Term calendar export");
                    request.category = QStringLiteral("Academics");
                    request.priority = QStringLiteral("Medium");
                    request.description = QStringLiteral("Export the term calendar to a phone.");
                    request.contactName = QStringLiteral("Grace Wanjiku");
                    request.createdAt = QStringLiteral("2026-03-14 09:00:00");
                    return db.recordFeatureRequest(request, error);
                }}},
        {"setSettingsWithAudit",
            {{},
                [&db](int, QString *error) {
                    // A setting and the audit entry for it go in one call: first the pairs of key
                    // and value, then the name and the text of the audit entry.
                    return db.setSettingsWithAudit(
                        {{QStringLiteral("active_curricula"), QStringLiteral("cbc")}},
                        QStringLiteral("CURRICULA_CHANGED"), QStringLiteral("Curricula: cbc"), error);
                }}},
        {"setSettingsEditWithAudit",
            {{},
                [&db](int, QString *error) {
                    return db.setSettingsEditWithAudit(
                        {{QStringLiteral("school_motto"), QStringLiteral("motto"), QString(),
                            QStringLiteral("Strive to Excel")}},
                        {}, QStringLiteral("the school profile"), QStringLiteral("SCHOOL_PROFILE_UPDATED"),
                        QStringLiteral("Motto changed"), error);
                }}},
        // A terminal's punches.
        {"upsertAttendance",
            {{},
                [&db](int learner, QString *error) {
                    return db.upsertAttendance(learner, QStringLiteral("2026-03-14"),
                        QStringLiteral("Present"), QStringLiteral("punch 07:40"), error);
                }}},
        {"addBiometricPunchLog",
            {{},
                [&db](int, QString *error) {
                    BiometricPunchLogRecord punch;
                    punch.deviceName = QStringLiteral("Gate terminal");
                    punch.deviceEndpoint = QStringLiteral("127.0.0.1:4370");
                    punch.deviceUserId = QStringLiteral("42");
                    punch.punchTimestamp = QStringLiteral("2026-03-14 07:40:00");
                    // These eight texts are set to empty strings in one go, because a QString that
                    // was not touched is null and Qt SQL would bind it as NULL. The loop works
                    // through pointers, so it changes the fields of punch itself.
                    for (QString *text :
                        {&punch.verifyMode, &punch.mappedPersonType, &punch.mappedCode, &punch.mappedName,
                            &punch.matchStrategy, &punch.attendanceAction, &punch.notes, &punch.terminalId})
                        *text = QStringLiteral("");
                    // Has to come after the loop, which also blanks verifyMode; before it, the
                    // value would be lost.
                    punch.verifyMode = QStringLiteral("FINGERPRINT");
                    return db.addBiometricPunchLog(punch, error);
                }}},
        // Devices.
        {"saveHardwareDevice",
            {{}, [&db](int, QString *error) { return db.saveHardwareDevice(printer(), error); }}},
        {"assignDeviceRole",
            {[&db](int) { QVERIFY(db.saveHardwareDevice(printer())); },
                [&db](int, QString *) {
                    // The first text is the deviceUid of printer(), saved in the setup. The method
                    // hands back no reason, so the entry ends with false for reportsWhy.
                    return db.assignDeviceRole(
                        QStringLiteral("NET:127.0.0.1:9100"), QStringLiteral("BURSAR_POS"), true);
                },
                false}},
        {"saveBiometricEnrollment",
            {{},
                [&db](int learner, QString *error) {
                    return db.saveBiometricEnrollment(enrollmentOf(learner), error);
                }}},
        {"deleteBiometricEnrollment",
            {[&db](int learner) { QVERIFY(db.saveBiometricEnrollment(enrollmentOf(learner))); },
                [&db](
                    int, QString *) { return db.deleteBiometricEnrollment(lastId("biometric_enrollments")); },
                false}},
        // The library.
        {"saveLibraryBook",
            {{},
                [&db](int, QString *error) {
                    LibraryBookRecord book;
                    book.isbn = QStringLiteral("978-2");
                    book.title = QStringLiteral("Blossoms of the Savannah");
                    book.author = QStringLiteral("H. R. Ole Kulet");
                    book.totalCopies = 2;
                    // As many available as there are in total: a new book with no copy out on
                    // loan.
                    book.availableCopies = 2;
                    return db.saveLibraryBook(book, error);
                }}},
        {"deleteLibraryBook",
            {[](int) { insertBook(); },
                [&db](int, QString *error) { return db.deleteLibraryBook(lastId("library_books"), error); }}},
        {"issueBook",
            {[](int) { insertBook(); },
                [&db](int learner, QString *error) {
                    // insertBook() leaves 3 copies on the shelf, so an allowed role is not turned
                    // away for want of a copy.
                    return db.issueBook(
                        lastId("library_books"), learner, QStringLiteral("2026-03-28"), error);
                }}},
        {"returnBook",
            {[&db](int learner) {
                 // The book is made by SQL but the loan through the store, so that the loan row
                 // and the count of copies are as a real issue leaves them. The id returnBook()
                 // takes is that of the loan, not of the book.
                 insertBook();
                 QVERIFY(db.issueBook(lastId("library_books"), learner, QStringLiteral("2026-03-28")));
             },
                [&db](int, QString *error) { return db.returnBook(lastId("book_loans"), error); }}},
        // The exam studio.
        {"saveExamPaper",
            {{},
                [&db](int, QString *error) {
                    ExamPaperRecord paper;
                    paper.title = QStringLiteral("Mid-term Mathematics");
                    paper.gradeLevel = QStringLiteral("Grade 4");
                    paper.subject = QStringLiteral("Mathematics");
                    return db.saveExamPaper(paper, error);
                }}},
        {"deleteExamPaper",
            {[&db](int) {
                 ExamPaperRecord paper;
                 paper.title = QStringLiteral("Mid-term Mathematics");
                 paper.gradeLevel = QStringLiteral("Grade 4");
                 paper.subject = QStringLiteral("Mathematics");
                 QVERIFY(db.saveExamPaper(paper));
             },
                [&db](int, QString *error) { return db.deleteExamPaper(lastId("exam_papers"), error); }}},
        // Boarding, transport and the welfare registers.
        {"saveDormitory",
            {{},
                [&db](int, QString *error) {
                    DormitoryRecord house;
                    house.houseName = QStringLiteral("Kilimanjaro");
                    house.gender = QStringLiteral("Female");
                    return db.saveDormitory(house, error);
                }}},
        {"assignDormBed",
            {[&db](int learner) {
                 // The house and the learner are made to fit: the house is for Male and the
                 // learner becomes a boarder with gender M. Otherwise an allowed role could be
                 // turned away for the learner's sake, and the case would say nothing about the
                 // right.
                 DormitoryRecord house;
                 house.houseName = QStringLiteral("Kilimanjaro");
                 house.gender = QStringLiteral("Male");
                 QVERIFY(db.saveDormitory(house));
                 execOrFail(QStringLiteral("UPDATE students SET boarding_status = 'Boarding', gender = 'M' "
                                           "WHERE id = ?"),
                     {learner});
             },
                [&db](int learner, QString *error) {
                    return db.assignDormBed(
                        learner, lastId("dormitories"), QStringLiteral("C1"), QStringLiteral("B4"), error);
                }}},
        {"saveTransportRoute",
            {{},
                [&db](int, QString *error) {
                    TransportRouteRecord route;
                    route.routeName = QStringLiteral("RT-01 Thika Road");
                    route.vehicleReg = QStringLiteral("KDK 412B");
                    route.termFee = 9500.0;
                    return db.saveTransportRoute(route, error);
                }}},
        {"assignTransportRider",
            {[&db](int) {
                 // A rider needs a route to be put on; its id is looked up in the write by
                 // lastId().
                 TransportRouteRecord route;
                 route.routeName = QStringLiteral("RT-01 Thika Road");
                 route.vehicleReg = QStringLiteral("KDK 412B");
                 route.termFee = 9500.0;
                 QVERIFY(db.saveTransportRoute(route));
             },
                [&db](int learner, QString *error) {
                    return db.assignTransportRider(learner, lastId("transport_routes"),
                        QStringLiteral("Both Ways"), QStringLiteral("Ruiru"), error);
                }}},
        {"recordCertificateCollection",
            {{},
                [&db](int learner, QString *error) {
                    CertificateCollectionRecord handover;
                    handover.studentId = learner;
                    handover.certType = QStringLiteral("KCPE Certificate");
                    handover.certSerialNo = QStringLiteral("SN-0042");
                    handover.collectedBy = QStringLiteral("Mary Achieng");
                    handover.collectorIdNo = QStringLiteral("12345678");
                    handover.collectionDate = QStringLiteral("2026-03-14");
                    return db.recordCertificateCollection(handover, error);
                }}},
        {"changePassword (another account)",
            {[](int) {
                 // A second account beside the one the test signs in, so the change is to somebody
                 // else's password and the rule for one's own does not help the acting user. The
                 // salt and hash are mere placeholders, as nobody signs in with them.
                 execOrFail(QStringLiteral(
                     "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                     "created_at) VALUES ('okoth', 'Jane Okoth', 'Teacher', 's', 'h', 1, "
                     "'2026-01-05T08:00:00')"));
             },
                [&db](int, QString *error) {
                    return db.changePassword(QStringLiteral("okoth"), QStringLiteral("N3w-pass-word"), error);
                }}},
        {"markSickbayVisitNotified",
            {[&db](int learner) {
                 // The visit goes through two states before the write: recorded, then marked with
                 // its notice unconfirmed. The write under test takes it from there to notified,
                 // much as the gate pass case does with its SMS.
                 SickbayVisitRecord visit;
                 visit.studentId = learner;
                 visit.visitDate = QStringLiteral("2026-03-14");
                 visit.symptoms = QStringLiteral("Headache");
                 QVERIFY(db.recordSickbayVisit(visit));
                 QVERIFY(db.markSickbayVisitNoticeUnconfirmed(lastId("sickbay_visits")));
             },
                [&db](int, QString *error) {
                    return db.markSickbayVisitNotified(lastId("sickbay_visits"), error);
                }}},
    };
    return writes;
}

// Each write with a role whose page does the work and one whose page does
// not.
struct CheckedWrite
{
    // Must be spelled exactly as a key of storeWrites(), the state in brackets included.
    // everyWriteChecksItsRight() fails on a name it does not find there.
    const char *operation;
    // Chosen so that the role's right covers the work. The other-desk test signs in with it as
    // well, and then takes the right away.
    const char *may;
    // An ordinary active role without the right. The other-desk test also gives it to the
    // signed-in account in place of the first one.
    const char *mayNot;
};

const QList<CheckedWrite> &checkedWrites()
{
    // A new checked write needs an entry in storeWrites() and a row here; the row then becomes
    // three data rows in one test and two in another. The right goes with the work and not with
    // the subject: a Bursar may do upsertAttendance but is refused saveClassRegister, and a
    // Secretary may delete a returned gate pass but not an active one.
    static const CheckedWrite table[] = {
        {"postMpesaPayments", "Bursar", "Teacher"},
        {"recordFeeTransaction", "Bursar", "Librarian"},
        {"addFeeStructureItem", "Accountant", "Teacher"},
        {"deleteFeeStructureItem", "Bursar", "Storekeeper"},
        {"saveFeeInvoice", "Bursar", "Secretary"},
        {"invoiceGradeForTerm", "Bursar", "Teacher"},
        {"setFeeLockPolicy", "Principal", "Teacher"},
        {"setStudentFeeLocked", "Bursar", "Secretary"},
        {"saveStaffMember", "Principal", "Bursar"},
        {"deleteStaffMember", "Administrator", "Secretary"},
        {"generateMonthlyPayroll", "Principal", "Bursar"},
        {"ensureTeacherLogin", "Principal", "Bursar"},
        {"markPayslipPaid", "Principal", "Accountant"},
        {"saveClassStream", "Principal", "Bursar"},
        {"deleteClassStream", "Principal", "Teacher"},
        {"generateClassStreams", "Administrator", "Secretary"},
        {"saveSchoolSubject", "Principal", "Librarian"},
        {"toggleSubjectCategory", "Principal", "Teacher"},
        {"deleteSchoolSubject", "Principal", "Bursar"},
        {"saveStudent", "Secretary", "Teacher"},
        {"importStudentsCsv", "Clerk", "Teacher"},
        {"importAssessmentsCsv", "Principal", "Librarian"},
        {"deleteStudent", "Secretary", "Bursar"},
        {"deleteAssessment", "Principal", "Bursar"},
        {"deleteCbcProject", "Principal", "Librarian"},
        {"saveClassRegister", "Secretary", "Bursar"},
        {"savePostedRegister", "Matron", "Librarian"},
        {"saveGatePass", "Secretary", "Bursar"},
        {"markGatePassSms", "Secretary", "Librarian"},
        {"deleteGatePass (returned)", "Secretary", "Librarian"},
        {"deleteGatePass (active)", "Principal", "Secretary"},
        {"saveTeacherDuty (occurrence book)", "Teacher", "Librarian"},
        {"recordFeatureRequest", "Principal", "Bursar"},
        {"setSettingsWithAudit", "Principal", "Teacher"},
        {"setSettingsEditWithAudit", "Administrator", "Secretary"},
        {"upsertAttendance", "Bursar", "Librarian"},
        {"addBiometricPunchLog", "Secretary", "Librarian"},
        {"saveHardwareDevice", "Bursar", "Teacher"},
        {"assignDeviceRole", "Principal", "Secretary"},
        {"saveBiometricEnrollment", "Teacher", "Librarian"},
        {"deleteBiometricEnrollment", "Principal", "Nurse"},
        {"saveLibraryBook", "Librarian", "Bursar"},
        {"deleteLibraryBook", "Librarian", "Teacher"},
        {"issueBook", "Secretary", "Bursar"},
        {"returnBook", "Storekeeper", "Nurse"},
        {"saveExamPaper", "Teacher", "Bursar"},
        {"deleteExamPaper", "Principal", "Secretary"},
        {"saveDormitory", "Matron", "Librarian"},
        {"assignDormBed", "Boarding Master", "Storekeeper"},
        {"saveTransportRoute", "Transport Officer", "Librarian"},
        {"assignTransportRider", "Bursar", "Storekeeper"},
        {"recordCertificateCollection", "Secretary", "Librarian"},
        {"markSickbayVisitNotified", "Nurse", "Librarian"},
        {"changePassword (another account)", "Principal", "Secretary"},
    };
    static const QList<CheckedWrite> writes(std::begin(table), std::end(table));
    return writes;
}

} // namespace store_rights_test

using namespace store_rights_test;

// Qt Test runs each private slot as a test and takes its data rows from the slot of the same name
// ending in _data. init() and cleanup() run around each data row, so no row sees the accounts,
// learners or settings of the one before. Most tests share one course: insert the learner, run the
// setup as nobody, sign in, perhaps change the account, note the row count, then write and
// compare.
class TestStoreRights : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyWriteChecksItsRight_data();
    void everyWriteChecksItsRight();
    void printersTheSystemListsAreRegisteredWhoeverIsSignedIn();
    void aDeactivatedAccountWritesNothing_data();
    void aDeactivatedAccountWritesNothing();
    void anAccountChangedAtAnotherDeskLosesItsRights_data();
    void anAccountChangedAtAnotherDeskLosesItsRights();
    void everyWriteRefusesAnAccountSwitchedOffAtAnotherDesk_data();
    void everyWriteRefusesAnAccountSwitchedOffAtAnotherDesk();
    void theActingAccountIsItsStoredRowAtOnce_data();
    void theActingAccountIsItsStoredRowAtOnce();
    void aChangeBetweenTheCheckAndTheWriteRefusesTheWrite_data();
    void aChangeBetweenTheCheckAndTheWriteRefusesTheWrite();
    void onlyTheAccountItselfOrAHeadSetsItsPassword_data();
    void onlyTheAccountItselfOrAHeadSetsItsPassword();

private:
    // Owns the surroundings of the test that is running; empty between cleanup() and the next
    // init().
    std::unique_ptr<TestEnvironment> env;
};

void TestStoreRights::init()
{
    // Made anew for each data row. The fixed ids and names used in the tests, such as ADM-0042,
    // okoth or account 7, rely on a database that holds nothing of an earlier row.
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
}

void TestStoreRights::cleanup()
{
    // Ends the environment here rather than leaving it to the next init(): the assignment there
    // builds the new one before it drops the old, so two would exist for a moment.
    env.reset();
}

void TestStoreRights::everyWriteChecksItsRight_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("role"); // "": nobody signed in
    QTest::addColumn<bool>("allowed");

    // Nobody signed in is the program's own work (a seed, the command
    // line) and is let through as for every checked write.
    for (const CheckedWrite &row : checkedWrites()) {
        // Three rows for one operation. For postMpesaPayments they are Bursar with true, Teacher
        // with false, and an empty role with true. addRow() formats the name, so a failing row
        // tells both the operation and the role.
        QTest::addRow("%s, %s", row.operation, row.may) << row.operation << row.may << true;
        QTest::addRow("%s, %s", row.operation, row.mayNot) << row.operation << row.mayNot << false;
        QTest::addRow("%s, nobody signed in", row.operation) << row.operation << "" << true;
    }
    // The role field as a school types it: its letters in any case, with
    // spaces around or inside and a title before it. The store reads it as
    // the pages' rules do, so a right the page gives is never refused and a
    // shouted role gains nothing.
    const struct
    {
        const char *operation;
        const char *role;
        bool allowed;
    } typed[] = {
        {"setSettingsWithAudit", "  PRINCIPAL ", true},
        {"setSettingsWithAudit", "class teacher", false},
        {"setSettingsEditWithAudit", "Deputy\u00a0Principal", true},
        {"setSettingsEditWithAudit", "SECRETARY", false},
        {"recordFeatureRequest", "school ADMINISTRATOR", true},
        {"recordFeatureRequest", " bursar", false},
        {"saveTeacherDuty (occurrence book)", "CLASS  TEACHER", true},
        {"saveTeacherDuty (occurrence book)", "matron", false},
        {"deleteGatePass (returned)", "School Nurse", true},
        {"deleteGatePass (returned)", "STORE KEEPER", false},
        {"deleteGatePass (active)", "receptionist", false},
        {"deleteGatePass (active)", "system admin", true},
    };
    // The role stands in quotes in the row's name, so that spaces at its ends can be seen in a
    // failure.
    for (const auto &row : typed)
        QTest::addRow("%s, typed '%s'", row.operation, row.role) << row.operation << row.role << row.allowed;
}

// Signs in with the role of the row, performs the write and compares three things with what is
// expected: the result, the reason given and the number of rows changed.
void TestStoreRights::everyWriteChecksItsRight()
{
    QFETCH(QString, operation);
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    // Asked first, because value() answers an unknown key with an empty StoreWrite, which has no
    // write to call.
    QVERIFY2(storeWrites().contains(operation), qPrintable(operation));
    // value() returns a copy; binding it to a const reference keeps it alive to the end of the
    // method.
    const StoreWrite &write = storeWrites().value(operation);
    // The admission number, name and grade are those that the entries of storeWrites() write out
    // in full, so they cannot be changed here alone.
    const int learner
        = insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("John Mwangi"), QStringLiteral("Grade 4"));
    QVERIFY(learner > 0);
    if (write.setup) {
        // Run before the sign-in below, so that the preparation is not refused to a role that
        // lacks the right.
        write.setup(learner);
        // A failed check inside the setup has left only the setup. Without this question the write
        // would go on with its rows missing and report a second, misleading failure.
        if (QTest::currentTestFailed())
            return;
    }
    // A default UserAccount stands for nobody signed in. It is set outright instead of relying on
    // what was there before.
    if (role.isEmpty())
        DatabaseManager::instance().setCurrentUser(UserAccount());
    else
        signInAs(role);

    // Taken after the learner, the setup and the sign-in, whose own rows would otherwise count as
    // the work of the write.
    const qint64 before = changesSoFar();
    QString error;
    const bool done = write.write(learner, &error);
    // QVERIFY2 rather than QCOMPARE, so that a role refused by mistake shows the store's own
    // reason in the failure.
    QVERIFY2(done == allowed, qPrintable(error));
    if (allowed) {
        // A result of true is not enough: a write that claims success without changing a row fails
        // here.
        QVERIFY(changesSoFar() > before);
        return;
    }
    // Refused with the reason, and nothing written.
    if (write.reportsWhy)
        QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
    // Since the count does not go back on a rollback, this asks for a refusal before the first row
    // is touched, not for one that is undone afterwards.
    QCOMPARE(changesSoFar(), before);
}

// The program's own finding acts as nobody (SystemActorScope): a Teacher at
// the desk when the system's printer list arrives keeps no printer out of
// the registry, and is the acting user again right after it.
void TestStoreRights::printersTheSystemListsAreRegisteredWhoeverIsSignedIn()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The role that checkedWrites() lists as refused for saveHardwareDevice, so that the printer
    // can get into the registry only by the program acting for itself.
    signInAs(QStringLiteral("Teacher"));
    PrinterQueueFacts queue;
    queue.printerName = QStringLiteral("Office_Laser");
    queue.makeAndModel = QStringLiteral("HP LaserJet");
    // The list is handed over directly, so the test does not depend on the printers of the machine
    // it runs on.
    HardwareDiscoveryManager::instance()->takePrinterQueues({queue});
    // In LIKE the underscore matches any one character, so the row is found whether the name is
    // kept as Office_Laser or shown as Office Laser. A count of 1 also rules out a printer
    // registered twice.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM hardware_devices WHERE name LIKE '%Office_Laser%'"))
            .toInt(),
        1);
    QCOMPARE(db.actingUser().role, QStringLiteral("Teacher"));
    QString error;
    // The counterpart: the same Teacher, saving a device directly, is refused. So the printer
    // above went in because of who was acting, and not because a Teacher may save devices or
    // because the role was not looked at.
    QVERIFY(!db.saveHardwareDevice(printer(), &error));
    QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
}

// An account switched off while its holder is still signed in carries its
// role, but no longer its rights.
void TestStoreRights::aDeactivatedAccountWritesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("role");
    // The roles in these rows are the allowed ones of checkedWrites(), so active = 0 is the one
    // thing that can cause the refusal. The operations are also ones that give a reason, which is
    // why the test checks the text without asking reportsWhy.
    QTest::newRow("setSettingsWithAudit") << "setSettingsWithAudit"
                                          << "Principal";
    QTest::newRow("setSettingsEditWithAudit") << "setSettingsEditWithAudit"
                                              << "Administrator";
    QTest::newRow("recordFeatureRequest") << "recordFeatureRequest"
                                          << "Principal";
    QTest::newRow("saveTeacherDuty (occurrence book)") << "saveTeacherDuty (occurrence book)"
                                                       << "Teacher";
    QTest::newRow("deleteGatePass (returned)") << "deleteGatePass (returned)"
                                               << "Secretary";
    QTest::newRow("deleteGatePass (active)") << "deleteGatePass (active)"
                                             << "Principal";
}

void TestStoreRights::aDeactivatedAccountWritesNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, role);
    const StoreWrite &write = storeWrites().value(operation);
    const int learner
        = insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("John Mwangi"), QStringLiteral("Grade 4"));
    QVERIFY(learner > 0);
    if (write.setup) {
        write.setup(learner);
        if (QTest::currentTestFailed())
            return;
    }
    // Signed in while the account is still active; the UPDATE that follows changes the stored row
    // by its user name grace, the one signInAs() uses when it is given a role alone.
    signInAs(role);
    // Switched off in the file while its holder stays signed in.
    execOrFail(QStringLiteral("UPDATE users SET active = 0 WHERE username = 'grace'"));
    // Noted after the UPDATE of the account, as that is a changed row too.
    const qint64 before = changesSoFar();
    QString error;
    QVERIFY(!write.write(learner, &error));
    QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
    QCOMPARE(changesSoFar(), before);
}

// The head switches a signed-in account off, or gives it another role, at
// another desk on the same school file. The portal drops that account's
// token at its next request; the desk where it is still signed in should
// lose the rights with it, not keep those it signed in with.
void TestStoreRights::anAccountChangedAtAnotherDeskLosesItsRights_data()
{
    // An SQL statement that the test runs over a second connection, after the sign-in.
    QTest::addColumn<QString>("change");
    // Whether the rights outlive the change. The renamed row is the control: without it a store
    // that dropped the rights on any change to the account would pass as well.
    QTest::addColumn<bool>("stands");
    QTest::newRow("switched off") << "UPDATE users SET active = 0 WHERE username = 'okello'" << false;
    QTest::newRow("made a Teacher") << "UPDATE users SET role = 'Teacher' WHERE username = 'okello'" << false;
    // An account removed is no account of the school: it keeps no right of
    // the one it signed in with (a restore, whose file may hold no row of
    // its restorer, acts as the account judged as it began instead).
    QTest::newRow("deleted") << "DELETE FROM users WHERE username = 'okello'" << false;
    // Another desk's write of the account that leaves its rights as they were.
    QTest::newRow("renamed") << "UPDATE users SET full_name = 'Peter O. Okello' WHERE username = 'okello'"
                             << true;
}

// Follows one account through a change made elsewhere, and asks three things afterwards: whether a
// write goes through, whether the fee figures may be seen, and whether the desk notices that the
// account changed. The three must agree with each other.
void TestStoreRights::anAccountChangedAtAnotherDeskLosesItsRights()
{
    QFETCH(QString, change);
    QFETCH(bool, stands);
    DatabaseManager &db = DatabaseManager::instance();
    // Written by SQL without an id; the database gives one, and the sign-in below reads it back,
    // so that the acting account and the stored row are the same one.
    execOrFail(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                              "active, created_at) VALUES ('okello', 'Peter Okello', 'Principal', 's', 'h', "
                              "1, '2026-01-05T08:00:00')"));
    signInAs(QStringLiteral("Principal"), QStringLiteral("Peter Okello"),
        scalarOf(QStringLiteral("SELECT id FROM users WHERE username = 'okello'")).toInt(),
        QStringLiteral("okello"));
    // Shows that the right is there to begin with. It also has the store look at the account
    // before the change, so an answer kept from this moment would show up as a wrong one at the
    // second asking.
    QVERIFY(db.actingUserSeesFeeFigures());
    {
        // The other desk: its own connection to the same file.
        QSqlDatabase other
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherDesk"));
        // The same file under a connection name of its own. What this connection writes does not
        // pass through the store's connection, so the store can learn of it only from the file.
        other.setDatabaseName(db.dbPath());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
        other.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection left when it is removed. The braces
    // above end both before this line is reached.
    QSqlDatabase::removeDatabase(QStringLiteral("otherDesk"));
    const qint64 before = changesSoFar();
    QString error;
    // One comparison for both outcomes: the renamed account has to get its write done, and the
    // ones switched off, made a Teacher or deleted must not.
    QCOMPARE(db.setSettingsWithAudit({{QStringLiteral("school_motto"), QStringLiteral("Strive")}},
                 QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("Motto changed"), &error),
        stands);
    // Reading follows the same rule as writing: the fee figures that were visible before the
    // change are visible now only if the rights stand.
    QCOMPARE(db.actingUserSeesFeeFigures(), stands);
    // The window asks this at its next status tick, tells its user and signs out.
    QCOMPARE(db.signedInAccountChanged(), !stands);
    // The renamed account has written its setting, so neither a refusal text nor an unchanged
    // count is to be expected of it.
    if (stands)
        return;
    QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
    QCOMPARE(changesSoFar(), before);
}

// Every checked write of the store, by the role whose page does it, once
// another desk (another process on the file) switched the account off or
// gave it a role without the right: refused at once, naming the refusal,
// nothing written.
void TestStoreRights::everyWriteRefusesAnAccountSwitchedOffAtAnotherDesk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("change");
    for (const CheckedWrite &row : checkedWrites()) {
        // 7 is the id of the account that signInAs() signs in when it is given a role alone; the
        // statement would touch no row with another id.
        QTest::addRow("%s, %s switched off", row.operation, row.may)
            << row.operation << row.may << QStringLiteral("UPDATE users SET active = 0 WHERE id = 7");
        // The account stays active and only its role changes, for instance from Bursar to Teacher
        // for postMpesaPayments. This catches a check that looks at the active flag again but goes
        // on using the role from the sign-in.
        QTest::addRow("%s, %s made %s", row.operation, row.may, row.mayNot)
            << row.operation << row.may
            << QStringLiteral("UPDATE users SET role = '%1' WHERE id = 7").arg(QLatin1String(row.mayNot));
    }
}

// Unlike aDeactivatedAccountWritesNothing(), which changes the row on the test's own connection,
// the change here comes from outside through otherDeskWrites(), and it is tried for all rows of
// checkedWrites().
void TestStoreRights::everyWriteRefusesAnAccountSwitchedOffAtAnotherDesk()
{
    QFETCH(QString, operation);
    QFETCH(QString, role);
    QFETCH(QString, change);
    const StoreWrite &write = storeWrites().value(operation);
    const int learner
        = insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("John Mwangi"), QStringLiteral("Grade 4"));
    QVERIFY(learner > 0);
    if (write.setup) {
        write.setup(learner);
        if (QTest::currentTestFailed())
            return;
    }
    signInAs(role);
    // The desk signed in and looked at its rights before the other desk's
    // change: what it holds then is what a stale copy would act on.
    (void)DatabaseManager::instance().actingUser();
    // Between the sign-in and the write, and checked: if the other desk's change failed, the write
    // would rightly go through and the failure would point at the wrong place.
    QVERIFY(otherDeskWrites(change));
    const qint64 before = changesSoFar();
    QString error;
    QVERIFY2(!write.write(learner, &error), qPrintable(operation));
    if (write.reportsWhy)
        QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
    // For the writes that give no reason this and the false result are the whole proof, so it is
    // asked without a condition.
    QCOMPARE(changesSoFar(), before);
}

// Whatever column of the account another desk writes, the desk where it
// is signed in acts with the stored value at its next look: the columns are
// taken from the file's schema, not from a list.
void TestStoreRights::theActingAccountIsItsStoredRowAtOnce_data()
{
    // The same checks for two ways of acting: the account signed in at the desk, or the same
    // account put in force by an ActingUserScope.
    QTest::addColumn<bool>("viaRequest");
    QTest::newRow("the desk's signed-in account") << false;
    QTest::newRow("a phone's request acting for it") << true;
}

// Walks through the columns of the users table. For each one it has the account read, changes that
// column from the other desk, reads the account again and compares it with the stored row.
void TestStoreRights::theActingAccountIsItsStoredRowAtOnce()
{
    QFETCH(bool, viaRequest);
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount held = signInAs(QStringLiteral("Principal"));
    // Optional, because the scope is wanted in one of the two data rows only; once begun, it has
    // to last until the end of the method and not just to the end of the if.
    std::optional<ActingUserScope> request;
    if (viaRequest)
        request.emplace(held);
    QSqlQuery columns(testConnection());
    // pk = 0 leaves out the primary key. The id must stay 7, as the UPDATE and the SELECT below
    // find the row by it. A column added to the table later is included without a change here.
    QVERIFY(columns.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('users') WHERE pk = 0")));
    // Counts the columns that were tried, so that an empty list cannot pass as a success.
    int seen = 0;
    while (columns.next()) {
        const QString column = columns.value(0).toString();
        // The declared type decides which expression is used below: INTEGER contains INT and is
        // treated as a number, anything else as text.
        const bool number = columns.value(1).toString().contains(QLatin1String("INT"), Qt::CaseInsensitive);
        (void)db.actingUser(); // read before the other desk writes
        // Gives each column a value that differs from the stored one. For a number, 1 -
        // COALESCE(x, 0) turns 1 into 0 and 0 or NULL into 1; for text a B is added, so grace
        // becomes graceB. A text that is NULL stays NULL. The changes add up from round to round,
        // as nothing is put back.
        QVERIFY2(otherDeskWrites(QStringLiteral("UPDATE users SET %1 = %2 WHERE id = 7")
                                     .arg(column,
                                         number ? QStringLiteral("1 - COALESCE(%1, 0)").arg(column)
                                                : QStringLiteral("%1 || 'B'").arg(column))),
            qPrintable(column));
        // A single read after the change, so the new value has to be there at the first look and
        // not at some later one.
        const UserAccount acting = db.actingUser();
        QSqlQuery row(testConnection());
        // Compared with a fresh read of the row and not with values worked out here, so the test
        // needs no knowledge of what the changed columns hold by now.
        QVERIFY(row.exec(QStringLiteral(
            "SELECT username, full_name, role, active, must_change_password FROM users WHERE id = 7")));
        QVERIFY(row.next());
        // The five fields are compared in every round, also when the column just changed is none
        // of them. A change to another column must leave these as stored.
        QCOMPARE(acting.username, row.value(0).toString());
        QCOMPARE(acting.fullName, row.value(1).toString());
        QCOMPARE(acting.role, row.value(2).toString());
        QCOMPARE(acting.active, row.value(3).toInt() != 0);
        QCOMPARE(acting.mustChangePassword, row.value(4).toInt() != 0);
        ++seen;
    }
    // Without this the test would pass on a wrong table name, with no column compared.
    QVERIFY(seen > 0);
}

// The right is granted, then another desk changes the account before the
// write's transaction begins: the transaction reads the row inside itself
// and does not start, naming the account; a change that leaves the rights
// as they were lets it start.
void TestStoreRights::aChangeBetweenTheCheckAndTheWriteRefusesTheWrite_data()
{
    QTest::addColumn<QString>("change");
    // Chooses how the transaction begins. In SQLite a deferred one takes its lock at the first
    // statement that needs it, an immediate one takes the write lock at the start; the check of
    // the account has to hold for both.
    QTest::addColumn<bool>("immediate");
    // A part of the failure text that tells what happened to the account; it doubles as the
    // expected outcome.
    QTest::addColumn<QString>("named"); // empty: the transaction starts
    QTest::newRow("switched off, deferred")
        << "UPDATE users SET active = 0 WHERE id = 7" << false << "switched off";
    QTest::newRow("switched off, immediate")
        << "UPDATE users SET active = 0 WHERE id = 7" << true << "switched off";
    QTest::newRow("made a Teacher") << "UPDATE users SET role = 'Teacher' WHERE id = 7" << true
                                    << "given the role 'Teacher'";
    // The control: the row has changed, but neither its role nor its active flag has, so the
    // transaction must start.
    QTest::newRow("renamed") << "UPDATE users SET full_name = 'Grace W.' WHERE id = 7" << true << "";
}

void TestStoreRights::aChangeBetweenTheCheckAndTheWriteRefusesTheWrite()
{
    QFETCH(QString, change);
    QFETCH(bool, immediate);
    QFETCH(QString, named);
    DatabaseManager &db = DatabaseManager::instance();
    signInAs(QStringLiteral("Principal"));
    // The check before the write, passed while the account still has its right. The change that
    // follows falls into the gap between this answer and the start of the transaction.
    QVERIFY(db.actingUserMay(RoleAccess::canConfigureSchool));
    QVERIFY(otherDeskWrites(change));
    const QSqlDatabase database = testConnection();
    // Optional, since the two kinds of transaction are begun by different constructors and the
    // guard has to outlive the if that picks one.
    std::optional<TransactionGuard> tx;
    if (immediate)
        tx.emplace(database, TransactionGuard::Immediate{});
    else
        tx.emplace(database);
    // For the rows with a text to look for, the guard must be inactive; for the renamed account it
    // must be active.
    QCOMPARE(tx->isActive(), named.isEmpty());
    if (named.isEmpty())
        return;
    // Both parts are needed: what was changed, and the user name of the account concerned, so that
    // the person at the desk can tell whose rights are gone.
    QVERIFY2(tx->failure().contains(named) && tx->failure().contains(QLatin1String("grace")),
        qPrintable(tx->failure()));
    // Nothing of it stays open: the next transaction is the file's own.
    QCOMPARE(TransactionGuard::depth(database.connectionName()), 0);
}

void TestStoreRights::onlyTheAccountItselfOrAHeadSetsItsPassword_data()
{
    QTest::addColumn<QString>("actingName");
    QTest::addColumn<QString>("role");
    // Applied to the acting account after it has signed in, not to okoth's; the two are one in the
    // rows named the account itself.
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the account itself") << "okoth"
                                        << "Teacher" << true << true;
    QTest::newRow("the account itself, switched off") << "okoth"
                                                      << "Teacher" << false << false;
    QTest::newRow("another teacher") << "wanjiru"
                                     << "Teacher" << true << false;
    // The user name must match exactly, unlike the role. OKOTH, and okoth with a space after it,
    // are not the account okoth, and as a Teacher they have no right over another's password.
    QTest::newRow("a name in other letters") << "OKOTH"
                                             << "Teacher" << true << false;
    QTest::newRow("the name with a space after it") << "okoth "
                                                    << "Teacher" << true << false;
    // An empty name must not count as the account itself, nor as nobody signed in, who would be
    // let through: there is a role, and it is judged as a Teacher's.
    QTest::newRow("a role signed in with no name") << ""
                                                   << "Teacher" << true << false;
    QTest::newRow("the fee desk") << "bursar"
                                  << "Bursar" << true << false;
    QTest::newRow("a head role") << "head"
                                 << "Principal" << true << true;
    QTest::newRow("a head role, switched off") << "head"
                                               << "Principal" << false << false;
    // The role is read in any letters and with spaces around it, so this is a head role all the
    // same, although the name admin by itself gives nothing.
    QTest::newRow("a head role typed another way") << "admin"
                                                   << " system ADMIN " << true << true;
}

// The forced change at sign-in once set any account's password for
// whoever called it: the store now asks who acts, and a refused change
// leaves the old password standing.
void TestStoreRights::onlyTheAccountItselfOrAHeadSetsItsPassword()
{
    QFETCH(QString, actingName);
    QFETCH(QString, role);
    QFETCH(bool, active);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    // The stored hash is the plain letter h, which makes it easy to see afterwards whether it was
    // replaced.
    execOrFail(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                              "active, created_at) VALUES ('okoth', 'Jane Okoth', 'Teacher', 's', 'h', 1, "
                              "'2026-01-05T08:00:00')"));
    // The acting account as stored: the account itself is its own row.
    const int okoth = scalarOf(QStringLiteral("SELECT id FROM users WHERE username = 'okoth'")).toInt();
    // The exact name okoth signs in with okoth's own row id; the other names, OKOTH among them,
    // get an account of their own with id 42. Were they given okoth's id, those rows would no
    // longer stand for a different account.
    const UserAccount acting = actingName == QLatin1String("okoth")
        ? signInAs(role, QStringLiteral("Jane Okoth"), okoth, actingName)
        : signInAs(role, QStringLiteral("Someone"), 42, actingName);
    // Goes by the id of the acting account, so for the account itself it is okoth's own row that
    // is switched off, and for the others row 42.
    execOrFail(QStringLiteral("UPDATE users SET active = ? WHERE id = ?"), {active ? 1 : 0, acting.id});
    QString error;
    QCOMPARE(db.changePassword(QStringLiteral("okoth"), QStringLiteral("N3w-pass-word"), &error), allowed);
    // The query answers 1 while the hash is still h. A refused change must leave it so, which is
    // true == !false; after an allowed one the hash differs, which is false == !true.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT password_hash = 'h' FROM users WHERE username = 'okoth'")).toBool(),
        !allowed);
    if (!allowed)
        QVERIFY2(error.contains(QLatin1String(kRefused)), qPrintable(error));
}

// Runs the tests on a QCoreApplication, without a display. The .moc file is included below because
// the class with Q_OBJECT is declared in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestStoreRights)
#include "tst_storerights.moc"
