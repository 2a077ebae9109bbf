// Every write that the audit log records stands only with its entry: when
// the entry cannot be written, the write is undone in the same transaction
// and the caller is told, whatever the operation and however many rows it
// writes.
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QSqlRecord>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Every row of every table, so that "nothing changed" is checked whole
// rather than in the table the operation is known to write.
QStringList wholeDatabase()
{
    // Each row becomes one text, the table's name followed by its values, so two snapshots can be
    // compared as plain lists and a difference shows the table it is in.
    QStringList rows;
    QSqlQuery tables(testConnection());
    // Ordered by name so that two snapshots list the tables alike. Where SQLite keeps its own
    // table of id counters, that is listed here as well.
    tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    for (const QString &table : std::as_const(names)) {
        QSqlQuery q(testConnection());
        q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        QStringList tableRows;
        while (q.next()) {
            QStringList values;
            for (int column = 0; column < q.record().count(); ++column)
                values << q.value(column).toString();
            tableRows << table + QLatin1Char(':') + values.join(QLatin1Char('|'));
        }
        // A SELECT without ORDER BY promises no order, so the rows are sorted before they are
        // compared.
        tableRows.sort();
        rows << tableRows;
    }
    return rows;
}

// Runs when an operation is called and not when it is built, so MAX(id) finds the newest row at
// that moment.
int idOf(const QString &sql)
{
    return scalarOf(sql).toInt();
}

using Operation = std::function<bool(QString *error)>;

} // namespace

// A data row names an operation; operation() turns the name into a function that does the work and
// says whether it succeeded. The tests run it once with a log that refuses its entry and once more
// with a log that takes it.
class TestAuditedWrites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writeWithoutItsAuditEntryIsUndone_data();
    void writeWithoutItsAuditEntryIsUndone();
    void fileStandsWhenItsEntryIsRefusedAndSaysSo_data();
    void fileStandsWhenItsEntryIsRefusedAndSaysSo();

private:
    Operation operation(const QString &name);

    std::unique_ptr<TestEnvironment> env;
    // A member because the function operation() returns holds only the port and the token: the
    // server has to go on running until the test has called it.
    std::unique_ptr<SchoolLanServer> server; // for the postings of a phone
    int route = 0;                           // a bus route with the first learner on it
    int learner = 0;
    int staffId = 0; // the one member, paid by the payroll and put on duty
};

// Lays down what the operations need before the log is made to refuse anything. These saves write
// entries of their own, which is why the tests compare with a snapshot taken later and not with an
// empty log.
void TestAuditedWrites::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    learner = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    QVERIFY(learner > 0);
    // The second learner is the newest, so MAX(id) means her: she is the one deleted, and the
    // second one in the register and the bursary batch. Gate pass and bus seat belong to the
    // first.
    QVERIFY(insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Otieno")) > 0);

    StaffRecord member;
    member.staffNo = QStringLiteral("TSC-1");
    member.fullName = QStringLiteral("Esther Wambui");
    member.roleDepartment = QStringLiteral("Teacher");
    member.basicSalary = 42000;
    member.status = QStringLiteral("Active");
    QString error;
    // Saved through the program, which hands the new id back in staffId; the payroll below counts
    // on this one active member with a salary.
    QVERIFY2(db.saveStaffMember(member, &error, &staffId), qPrintable(error));

    // The rows the deleting and changing operations work on.
    execOrFail(QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                              "academic_year, created_at) "
                              "VALUES ('kenyan_cbc', 'Grade 4', 'East', '2026', '2026-01-05')"));
    // Nothing stands on the last stream and subject, which the deletes take.
    execOrFail(QStringLiteral("INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                              "academic_year, created_at) "
                              "VALUES ('kenyan_cbc', 'Grade 8', 'Annex', '2026', '2026-01-05')"));
    // Two subjects, so that the paper and the mark can be in Mathematics while Art and Craft, the
    // newest, is the one toggled or deleted.
    execOrFail(QStringLiteral(
        "INSERT INTO school_subjects (curriculum_id, code, name, department, category, "
        "applicable_grades, weekly_lessons, status, sort_order, created_at) VALUES "
        "('kenyan_cbc', 'MAT', 'Mathematics', 'Sciences', 'Compulsory', 'All Grades', "
        "5, 'Active', 1, '2026-01-05'), ('kenyan_cbc', 'ART', 'Art and Craft', 'Creative Arts', "
        "'Compulsory', 'All Grades', 2, 'Active', 2, '2026-01-05')"));
    // As many copies available as there are in total: none is out on loan when the book is
    // deleted.
    execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                              "available_copies) VALUES ('978-1', 'Atlas', 'KLB', 'Science', 1, 1)"));
    // Approved and not yet Paid, so the change of status has something to change.
    execOrFail(
        QStringLiteral("INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, "
                       "payment_mode, ref_code, approved_by, status, notes) VALUES ('VCH-1', "
                       "'2026-03-01', 'Operations', 500, 'Kamau Stores', 'Cash', '', 'Head', "
                       "'Approved', '')"));
    // The account only has to exist: the password change is called with the username and the new
    // password and is not asked for the old one.
    execOrFail(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                              "created_at) VALUES ('wanjiku', 'Grace Wanjiku', 'Teacher', 'x', 'x', "
                              "'2026-01-05')"));
    SchoolAssetRecord asset;
    asset.assetName = QStringLiteral("Projector");
    QVERIFY2(db.saveSchoolAsset(asset, &error), qPrintable(error));
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Chalk");
    // Enough for the issue of 5 in the stock movement, which leaves 35.
    item.quantityInStock = 40;
    QVERIFY2(db.saveInventoryItem(item, &error), qPrintable(error));
    ExamPaperRecord paper;
    paper.title = QStringLiteral("Mathematics End Term");
    paper.gradeLevel = QStringLiteral("Grade 4");
    paper.subject = QStringLiteral("Mathematics");
    QVERIFY2(db.saveExamPaper(paper, &error), qPrintable(error));
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "status, created_at) VALUES (?, 'ADM-1', 'Amina Hassan', 'Grade 4', 'East', 'Day', "
                       "'Clinic', 'Desk', '2026-03-14 08:00', '2026-03-14 12:00', 'RETURNED', "
                       "'2026-03-14T08:00:00')"),
        {learner});
    // One member is paid, so one payslip is made. It is for February: it gives the payment
    // operation a slip to mark, and leaves March for the operation that generates a payroll.
    QVERIFY2(db.generateMonthlyPayroll(QStringLiteral("2026-02"), true, &error) == 1, qPrintable(error));

    // A closed term waiting for its invoices, with the fee items to bill.
    FeeStructureRecord fee;
    fee.gradeLevel = QStringLiteral("Grade 4");
    fee.term = QStringLiteral("Term 1");
    fee.academicYear = QStringLiteral("2027");
    fee.votehead = QStringLiteral("Tuition");
    fee.amount = 5000;
    QVERIFY(db.addFeeStructureItem(fee));
    // The setting holds four lines: the term and year to be billed, then the term and year before
    // them.
    QVERIFY(db.setSettings({{QStringLiteral("academic_year"), QStringLiteral("2027")},
        {QStringLiteral("current_term"), QStringLiteral("Term 1")},
        {QStringLiteral("period_billing_due"), QStringLiteral("Term 1\n2027\nTerm 3\n2026")}}));
    // Checks that the setting is read as a term waiting to be billed. Otherwise the billing
    // operation could fail for lack of work and not because of the log.
    QCOMPARE(db.termDueForBilling(), QStringLiteral("Term 1 2027"));

    TransportRouteRecord bus;
    bus.routeName = QStringLiteral("Thika Road");
    bus.termFee = 9000;
    QVERIFY2(db.saveTransportRoute(bus, &error), qPrintable(error));
    // Saving the route gives no id back, so the newest row is looked up. It is the one just saved.
    route = idOf("SELECT MAX(id) FROM transport_routes");
    // Needs both the learner and the route. She is the route's one rider, which is why billing the
    // route must report exactly 1.
    QVERIFY2(db.assignTransportRider(learner, route, QString(), QString(), &error), qPrintable(error));
}

void TestAuditedWrites::cleanup()
{
    // The server goes before the environment, so that it is not left running without its database.
    // For operations that start no server this does nothing.
    server.reset();
    env.reset();
}

// Builds the whole table of operations and returns the one asked for. The result is an empty
// function when the name is unknown or the server could not be set up, which the caller must check
// before calling it.
Operation TestAuditedWrites::operation(const QString &name)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Copies of the members, so that the functions can capture plain numbers by value and stay
    // valid after this method has returned.
    const int student = learner;
    const int bus = route;
    // A phone's posting needs the server and its token before the database
    // is read for comparison.
    QString token;
    quint16 port = 0;
    if (name.startsWith(QLatin1String("portal"))) {
        if (!addAccount(QStringLiteral("bursar"), QStringLiteral("Pass#2026"), QStringLiteral("Bursar"),
                QStringLiteral("Faith Njeri")))
            return {};
        server = std::make_unique<SchoolLanServer>();
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The real
        // number can be read only after the start.
        if (!server->start(0))
            return {};
        port = server->serverPort();
        // Issued for the same username and role as the account added above, which the requests
        // then carry as their proof of sign-in.
        token = server->issueSessionToken(QStringLiteral("bursar"), QStringLiteral("Bursar"));
    }
    // Payment and credit note differ in the type alone. The functions below take a copy of this
    // one, as it is a local too.
    const auto fee = [&db, student](const char *type, QString *error) {
        FeeTransactionRecord record;
        record.studentId = student;
        record.txType = QString::fromLatin1(type);
        record.paymentMethod = QStringLiteral("Cash");
        record.amount = 2500;
        return db.recordFeeTransaction(record, error);
    };
    const QHash<QString, Operation> operations{
        {"desktop payment", [fee](QString *error) { return fee("PAYMENT", error); }},
        {"desktop credit note", [fee](QString *error) { return fee("CREDIT_NOTE", error); }},
        {"M-Pesa import",
            [&db, student](QString *error) {
                // The line is already matched to a learner, so the test is about posting and not
                // about finding her. The call returns how many lines were posted, and 1 of 1 is
                // success.
                MpesaStatementRow line;
                line.receiptNo = QStringLiteral("QK7TX11");
                line.completionTime = QStringLiteral("2026-03-13");
                line.amount = 1800;
                line.matchedStudentId = student;
                line.matchStatus = QStringLiteral("MATCHED");
                return db.postMpesaPayments({line}, error) == 1;
            }},
        {"transport billing",
            [&db, bus](QString *error) {
                // Success takes both a count of 1, for the one rider, and no message: a charge
                // reported together with an error does not pass.
                return db.billTransportRoute(bus, QStringLiteral("Term 1"), QStringLiteral("2027"), error)
                    == 1
                    && error->isEmpty();
            }},
        {"portal credit note",
            [port, token, student](QString *error) {
                // The server's message is copied out whatever the answer, so the reason for a
                // refusal travels the whole way from the log to the phone. Success is judged by
                // status 200 alone.
                const LanAnswer answer = lanPost(port, "/api/record-bursary-or-credit", token,
                    QJsonObject{{QStringLiteral("student_id"), student}, {QStringLiteral("amount"), 1200}});
                *error = answer.message();
                return answer.status == 200;
            }},
        {"portal transport billing",
            [port, token, bus](QString *error) {
                // Sends the route and no term, unlike the desktop call above, which names Term 1
                // of 2027 itself.
                const LanAnswer answer = lanPost(port, "/api/welfare/bill-transport", token,
                    QJsonObject{{QStringLiteral("route_id"), bus}});
                *error = answer.message();
                return answer.status == 200;
            }},
        {"STUDENT_ENROLL",
            [&db](QString *error) {
                StudentRecord s;
                // A number neither seeded learner has, so nothing but the log can stand in the way
                // of the enrolment.
                s.admissionNo = QStringLiteral("ADM-9");
                s.fullName = QStringLiteral("Chebet Kirui");
                s.gradeLevel = QStringLiteral("Grade 4");
                s.stream = QStringLiteral("East");
                return db.saveStudent(s, error);
            }},
        {"STUDENT_UPDATE",
            [&db, student](QString *error) {
                // Starts from the stored record and changes the name only, so the save is an
                // update of this learner and keeps her other fields.
                StudentRecord s = db.studentById(student);
                s.fullName = QStringLiteral("Amina H. Hassan");
                return db.saveStudent(s, error);
            }},
        {"STUDENT_DELETE",
            [&db](QString *error) { return db.deleteStudent(idOf("SELECT MAX(id) FROM students"), error); }},
        {"STUDENT_FEE_LOCK",
            [&db, student](QString *error) { return db.setStudentFeeLocked(student, true, error); }},
        {"ASSESSMENT_SAVED",
            [&db, student](QString *error) {
                AssessmentRecord mark;
                mark.studentId = student;
                mark.subject = QStringLiteral("Mathematics");
                mark.score = 78;
                return db.saveAssessment(mark, error);
            }},
        {"ATTENDANCE_SAVE",
            [&db, student](QString *error) {
                AttendanceRecord a;
                a.studentId = student;
                a.attDate = QStringLiteral("2026-03-16");
                a.status = QStringLiteral("Present");
                a.remarks = QString("");
                // The second record is a copy with another learner put in. Two rows under one
                // entry show that the undoing covers the whole register and not just the last row.
                AttendanceRecord b = a;
                b.studentId = idOf("SELECT MAX(id) FROM students");
                return db.saveClassRegister({a, b}, error);
            }},
        {"POCKET_MONEY_TX",
            [&db, student](QString *error) {
                // The null pointer is for a result the test has no use for.
                PocketMoneyTxRecord tx;
                tx.studentId = student;
                tx.txType = QStringLiteral("DEPOSIT");
                tx.amount = 300;
                return db.recordPocketMoneyTransaction(tx, nullptr, error);
            }},
        {"BOM_ASSET_SAVE",
            [&db](QString *error) {
                SchoolAssetRecord asset;
                asset.assetName = QStringLiteral("Laptop");
                return db.saveSchoolAsset(asset, error);
            }},
        {"BOM_ASSET_DELETE",
            [&db](QString *error) {
                return db.deleteSchoolAsset(idOf("SELECT MAX(id) FROM school_assets"), error);
            }},
        {"CLASS_STREAM_SAVED",
            [&db](QString *error) {
                ClassStreamRecord stream;
                stream.gradeLevel = QStringLiteral("Grade 5");
                stream.streamName = QStringLiteral("West");
                stream.academicYear = QStringLiteral("2026");
                return db.saveClassStream(stream, error);
            }},
        {"CLASS_STREAM_DELETED",
            [&db](QString *error) {
                return db.deleteClassStream(idOf("SELECT MAX(id) FROM classes_and_streams"), error);
            }},
        {"CLASS_BATCH_GENERATION",
            [&db](QString *error) {
                // Two grades by two streams make four new classes of 40 under one entry. None of
                // them is among the seeded streams.
                return db.generateClassStreams({QStringLiteral("Grade 6"), QStringLiteral("Grade 7")},
                    {QStringLiteral("North"), QStringLiteral("South")}, 40, error);
            }},
        {"SUBJECT_SAVED",
            [&db](QString *error) {
                SubjectRecord subject;
                subject.code = QStringLiteral("ENG");
                subject.name = QStringLiteral("English");
                return db.saveSchoolSubject(subject, error);
            }},
        {"SUBJECT_DELETED",
            [&db](QString *error) {
                return db.deleteSchoolSubject(idOf("SELECT MAX(id) FROM school_subjects"), error);
            }},
        {"SUBJECT_TOGGLE",
            [&db](QString *error) {
                return db.toggleSubjectCategory(idOf("SELECT MAX(id) FROM school_subjects"), error);
            }},
        {"EXPENSE_RECORDED",
            [&db](QString *error) {
                SchoolExpenseRecord expense;
                expense.payee = QStringLiteral("Kenya Power");
                expense.amount = 12000;
                return db.recordExpense(expense, error);
            }},
        {"EXPENSE_STATUS",
            [&db](QString *error) {
                // Moves the seeded voucher from Approved to Paid.
                return db.setExpenseStatus(
                    idOf("SELECT MAX(id) FROM school_expenses"), QStringLiteral("Paid"), error);
            }},
        {"INVOICE_SAVED",
            [&db, student](QString *error) {
                FeeInvoiceRecord invoice;
                invoice.invoiceNo = QStringLiteral("INV-1");
                invoice.studentId = student;
                invoice.studentName = QStringLiteral("Amina Hassan");
                invoice.admissionNo = QStringLiteral("ADM-1");
                invoice.gradeLevel = QStringLiteral("Grade 4");
                invoice.stream = QStringLiteral("East");
                invoice.term = QStringLiteral("Term 1");
                invoice.academicYear = QStringLiteral("2027");
                invoice.dueDate = QStringLiteral("2027-01-31");
                // One assignment sets the three amounts alike: tuition is the whole invoice and
                // nothing has been paid yet.
                invoice.tuitionFee = invoice.totalAmount = invoice.balanceDue = 5000;
                return db.saveFeeInvoice(invoice, error);
            }},
        {"BURSARY_BATCH",
            [&db, student](QString *error) {
                // Two learners get 2000 and 1500 from one cheque, so success is a count of 2. With
                // the entry refused, neither may keep her share.
                return db.recordBursaryBatch(QStringLiteral("CDF"), QStringLiteral("CDF-1"), QString(),
                           {{student, 2000}, {idOf("SELECT MAX(id) FROM students"), 1500}}, error)
                    == 2;
            }},
        {"BOOK_DELETED",
            [&db](QString *error) {
                return db.deleteLibraryBook(idOf("SELECT MAX(id) FROM library_books"), error);
            }},
        {"EXAM_PAPER_SAVED",
            [&db](QString *error) {
                ExamPaperRecord paper;
                paper.title = QStringLiteral("English End Term");
                return db.saveExamPaper(paper, error);
            }},
        {"EXAM_PAPER_DELETED",
            [&db](QString *error) {
                return db.deleteExamPaper(idOf("SELECT MAX(id) FROM exam_papers"), error);
            }},
        {"GATE_PASS_DELETED",
            [&db](QString *error) {
                return db.deleteGatePass(idOf("SELECT MAX(id) FROM gate_passes"), error);
            }},
        {"PAYROLL_GENERATED",
            [&db](QString *error) {
                // March has no payslips yet, as the setup made February's, and the one member on
                // the payroll gives a count of 1.
                return db.generateMonthlyPayroll(QStringLiteral("2026-03"), true, error) == 1;
            }},
        {"PAYSLIP_PAID",
            [&db](QString *error) {
                return db.markPayslipPaid(
                    idOf("SELECT MAX(id) FROM staff_payslips"), QStringLiteral("BANK-1"), error);
            }},
        {"SICKBAY_VISIT",
            [&db, student](QString *error) {
                SickbayVisitRecord visit;
                visit.studentId = student;
                visit.symptoms = QStringLiteral("Headache");
                return db.recordSickbayVisit(visit, error);
            }},
        {"DISCIPLINE_CASE",
            [&db, student](QString *error) {
                DisciplineCaseRecord c;
                c.studentId = student;
                c.description = QStringLiteral("Late for class");
                return db.recordDisciplineCase(c, error);
            }},
        {"CERT_ISSUED",
            [&db, student](QString *error) {
                CertificateCollectionRecord handover;
                handover.studentId = student;
                handover.collectedBy = QStringLiteral("Halima Hassan");
                return db.recordCertificateCollection(handover, error);
            }},
        {"INVENTORY_UPDATE",
            [&db](QString *error) {
                InventoryItemRecord item;
                // A name the setup did not use, so this adds an item beside the chalk.
                item.itemName = QStringLiteral("Exercise books");
                return db.saveInventoryItem(item, error);
            }},
        {"INVENTORY_TX",
            [&db](QString *error) {
                InventoryTxRecord movement;
                movement.itemId = idOf("SELECT MAX(id) FROM inventory_items");
                movement.txType = QStringLiteral("OUT_ISSUED");
                // Takes 5 of the 40 in stock. Both the movement and the item's quantity are in the
                // snapshot, so a half-undone issue would show.
                movement.quantity = 5;
                movement.recipientName = QStringLiteral("Grade 4 East");
                return db.recordStockMovement(movement, error);
            }},
        {"BIOMETRIC_ENROLL",
            [&db, student](QString *error) {
                TerminalEnrollmentRecord enrollment;
                enrollment.personId = student;
                enrollment.personCode = QStringLiteral("ADM-1");
                enrollment.personName = QStringLiteral("Amina Hassan");
                enrollment.deviceUserId = QStringLiteral("5001");
                enrollment.cardUid = QStringLiteral("CARD-1");
                return db.saveBiometricEnrollment(enrollment, error);
            }},
        {"PERIOD_BILLED", [&db](QString *error) { return db.billClosedTerm(nullptr, error); }},
        {"PASSWORD_CHANGED",
            [&db](QString *) {
                // This call has no place for an error text, so the pointer is ignored, and the
                // test leaves out its check of the message for this operation.
                return db.changePassword(QStringLiteral("wanjiku"), QStringLiteral("N3w-pass-word"));
            }},
        {"SETTINGS_UPDATE",
            [&db](QString *error) {
                return db.setSettingsWithAudit({{QStringLiteral("school_motto"), QStringLiteral("Strive")}},
                    QStringLiteral("SETTINGS_UPDATE"), QStringLiteral("Updated the motto."), error);
            }},
        {"FEATURE_REQUEST_SUBMITTED",
            [&db](QString *error) {
                FeatureRequestRecord request;
                request.title = QStringLiteral("Bus tracking");
                request.category = QStringLiteral("Transport");
                request.priority = QStringLiteral("High");
                request.description = QStringLiteral("Show where the bus is.");
                request.createdAt = QStringLiteral("2026-03-16T10:00:00");
                return db.recordFeatureRequest(request, error);
            }},
        {"DUTY_ROSTER_GEN",
            [](QString *error) {
                // The call returns a number, and 5 is what a full rotation gives here, even with
                // one member of staff to put on duty.
                return SmartTimetableEngine::instance().rotateDutyRoster(
                           QStringLiteral("Week 3"), nullptr, error)
                    == 5;
            }},
    };
    // QHash returns a default value for an unknown key, here an empty function, so a misspelt row
    // name fails the caller's first check and does not pass unnoticed.
    return operations.value(name);
}

void TestAuditedWrites::writeWithoutItsAuditEntryIsUndone_data()
{
    // The action is what the trigger refuses; the row's name picks the operation. They are kept
    // apart because several operations share an action, such as the two transport billings under
    // FINANCE_INVOICE.
    QTest::addColumn<QString>("action");
    // Every way into the fee ledger: one writer, whose entry a log that
    // refuses it used to leave out while the row stayed.
    for (const auto &[name, action] : {std::pair{"desktop payment", "FINANCE_PAYMENT"},
             std::pair{"desktop credit note", "FINANCE_CREDIT_NOTE"},
             std::pair{"M-Pesa import", "FINANCE_PAYMENT"}, std::pair{"transport billing", "FINANCE_INVOICE"},
             std::pair{"portal credit note", "FINANCE_CREDIT_NOTE"},
             std::pair{"portal transport billing", "FINANCE_INVOICE"}})
        QTest::newRow(name) << QString::fromLatin1(action);
    // Here the name and the action are the same word. A new operation needs a place both in this
    // list and in the table of operation(), under exactly the same name.
    for (const char *action : {"STUDENT_ENROLL", "STUDENT_UPDATE", "STUDENT_DELETE", "STUDENT_FEE_LOCK",
             "ASSESSMENT_SAVED", "ATTENDANCE_SAVE", "POCKET_MONEY_TX", "BOM_ASSET_SAVE", "BOM_ASSET_DELETE",
             "CLASS_STREAM_SAVED", "CLASS_STREAM_DELETED", "CLASS_BATCH_GENERATION", "SUBJECT_SAVED",
             "SUBJECT_DELETED", "SUBJECT_TOGGLE", "EXPENSE_RECORDED", "EXPENSE_STATUS", "INVOICE_SAVED",
             "BURSARY_BATCH", "BOOK_DELETED", "EXAM_PAPER_SAVED", "EXAM_PAPER_DELETED", "GATE_PASS_DELETED",
             "PAYROLL_GENERATED", "PAYSLIP_PAID", "SICKBAY_VISIT", "DISCIPLINE_CASE", "CERT_ISSUED",
             "INVENTORY_UPDATE", "INVENTORY_TX", "BIOMETRIC_ENROLL", "PERIOD_BILLED", "PASSWORD_CHANGED",
             "SETTINGS_UPDATE", "FEATURE_REQUEST_SUBMITTED", "DUTY_ROSTER_GEN"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

// Payroll wrote its entry after its payslips were committed, billing a
// closed term likewise, and most single writes ignored whether their entry
// was written at all: a log that refused the entry left work nobody is
// recorded as doing.
void TestAuditedWrites::writeWithoutItsAuditEntryIsUndone()
{
    QFETCH(QString, action);
    // Comes first because the portal operations add an account and start the server here, which
    // would otherwise show up as changes in the snapshot.
    const Operation run = operation(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(run);
    // Refuses the entries of this one action and lets others through. ABORT undoes only the INSERT
    // that raised it and leaves the transaction open, so undoing the rest is up to the code being
    // tested.
    QVERIFY(
        execSql(QStringLiteral("CREATE TRIGGER refuse_entry BEFORE INSERT ON audit_logs WHEN NEW.action = "
                               "'%1' BEGIN SELECT RAISE(ABORT, 'the log is full'); END")
                    .arg(action)));
    // Taken after all the setting up and right before the run, so any difference is the
    // operation's own doing.
    const QStringList before = wholeDatabase();
    QString error;
    // Three things are asked of the refused run: it reports failure, it leaves the database row
    // for row as it was, and its message passes on the reason the log gave.
    QVERIFY(!run(&error));
    QCOMPARE(wholeDatabase(), before);
    if (action != QLatin1String("PASSWORD_CHANGED")) {
        QVERIFY2(error.contains(QStringLiteral("the audit log could not record it (the log is full")),
            qPrintable(error));
    }

    // The same work with a log that takes the entry is done and recorded.
    QVERIFY(execSql(QStringLiteral("DROP TRIGGER refuse_entry")));
    error.clear();
    // The very same function runs again. Since the first run left nothing behind, its fixed
    // admission numbers and receipts are still free and MAX(id) still means the same rows.
    QVERIFY2(run(&error), qPrintable(error));
    // The operation's own entry must be the newest one in the log.
    QCOMPARE(lastAuditEntry().first, action);
    // Shows that the operation does write something. Without this, one that never touched the
    // database would pass the first half for nothing.
    QVERIFY(wholeDatabase() != before);
}

void TestAuditedWrites::fileStandsWhenItsEntryIsRefusedAndSaysSo_data()
{
    // Two rows share DB_BACKUP: the backup made while closing a term is logged under the same
    // action as one asked for directly.
    QTest::addColumn<QString>("action");
    QTest::newRow("backup") << QStringLiteral("DB_BACKUP");
    QTest::newRow("closing package") << QStringLiteral("PERIOD_PACKAGE_EXPORT");
    QTest::newRow("closing's safety backup") << QStringLiteral("DB_BACKUP");
}

// A file written outside the database cannot be undone with its entry: the
// work is done, and the entry the log refused is told beside it. The backup
// said nothing, and kept its "last backup" settings without an entry.
void TestAuditedWrites::fileStandsWhenItsEntryIsRefusedAndSaysSo()
{
    QFETCH(QString, action);
    DatabaseManager &db = DatabaseManager::instance();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Numbers the files, out-1.orv and then out-2.orv, so the second run writes a file of its own
    // and its path can be told from the first.
    int round = 0;
    // Brings the three ways of writing a file under one form: success as the result, with the
    // error, the note and the path handed back through the pointers.
    const auto write = [&](QString *error, QString *note, QString *path) {
        *path = env->path(QStringLiteral("out-%1.orv").arg(++round));
        if (tag == QLatin1String("backup"))
            return db.createEncryptedBackup(*path, QString(), error, note);
        PeriodCloseRequest request;
        // The target is the term after the one init() made current, Term 1 of 2027.
        request.targetYear = QStringLiteral("2027");
        request.targetTerm = QStringLiteral("Term 2");
        if (tag == QLatin1String("closing package"))
            return db.exportPeriodClosePackage(*path, request, QString(), error, note);
        request.safetyBackupPath = *path;
        // Closing a term has no parameter for the note; it comes back in the summary and is copied
        // from there.
        PeriodCloseSummary summary;
        const bool closed = db.closeAcademicPeriod(request, &summary, error);
        *note = summary.backupNote;
        return closed;
    };
    QVERIFY(
        execSql(QStringLiteral("CREATE TRIGGER refuse_entry BEFORE INSERT ON audit_logs WHEN NEW.action = "
                               "'%1' BEGIN SELECT RAISE(ABORT, 'the log is full'); END")
                    .arg(action)));
    QString error;
    QString note;
    QString path;
    // The run succeeds though its entry is refused, which is the opposite of the test above: the
    // file is already on disk.
    QVERIFY2(write(&error, &note, &path), qPrintable(error));
    QVERIFY(QFileInfo::exists(path));
    // The note must name the file and carry the log's own reason, so the user learns which file
    // has no entry. It says "activity log" where the refused writes say "audit log".
    QVERIFY2(note.contains(QFileInfo(path).fileName())
            && note.contains(QStringLiteral("the activity log could not record it (the log is full")),
        qPrintable(note));
    // The school's record of the backup stands with its entry or not at all.
    QCOMPARE(db.setting(QStringLiteral("last_backup_path")), QString());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = ?"), {action}).toInt(), 0);

    QVERIFY(execSql(QStringLiteral("DROP TRIGGER refuse_entry")));
    // The first run did close the term and moved the school on to Term 2. Setting it back to Term
    // 1 lets the same request close it a second time.
    if (tag == QLatin1String("closing's safety backup"))
        QVERIFY(db.setSettings({{QStringLiteral("current_term"), QStringLiteral("Term 1")}}));
    QVERIFY2(write(&error, &note, &path), qPrintable(error));
    // The note is empty once the entry is written, so a note always means that something was not
    // recorded.
    QCOMPARE(note, QString());
    // One entry after two runs: the refused run was not recorded later on.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = ?"), {action}).toInt(), 1);
    // The setting now names the second file. The closing package is left out of this check, as it
    // is logged under another action than a backup.
    if (action == QLatin1String("DB_BACKUP"))
        QCOMPARE(db.setting(QStringLiteral("last_backup_path")), path);
}

// Runs without a graphical application: the tests need the event loop for the server's requests,
// but no window.
QTEST_GUILESS_MAIN(TestAuditedWrites)
#include "tst_auditedwrites.moc"
