// Roles on the portal's campus endpoints, as clients on 127.0.0.1 meet them:
// a Teacher reads and writes the welfare registers, wallets, clubs, punches
// and marks of the learners of the teacher scope only; sickbay notes go to
// the head roles, the nurse and the matron alone; staff clock in only
// themselves unless a head role.
#include "core/database/DatabaseManager.h"
#include "core/records/RoleAccess.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The diagnosis holds an en dash, so the check on the raw reply has to look for its UTF-8 bytes. A
// reader that compared Latin-1 text would miss it.
const QString kConfidentialDiagnosis = QStringLiteral("Epilepsy \u2013 confidential");

// The admission numbers of the entries of one list of an answer.
QStringList admissionsIn(const QJsonObject &answer, const QString &list)
{
    // A missing list reads as an empty array and gives an empty result, so a row that expects
    // learners fails on the comparison. An entry without an admission number still adds an empty
    // string and is not lost from the count.
    QStringList admissions;
    for (const QJsonValue &entry : answer.value(list).toArray())
        admissions.append(entry.toObject().value(QStringLiteral("admission_no")).toString());
    // Sorting frees the comparison from the order in which the portal lists its entries, so
    // expected lists must be written in sorted order too. Duplicates stay, and a learner listed
    // twice fails the test.
    admissions.sort();
    return admissions;
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so every row starts from its own database
// and its own portal client. No row may count on what an earlier one wrote.
class TestLanLearnerScope : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QtTest calls a _data slot before init() has run for its rows, so the tables cannot hold
    // database ids. They name learners by the words "in" and "out", and the test body turns these
    // into ids later.
    void teacherWritesOnlyWithinScope_data();
    void teacherWritesOnlyWithinScope();
    void readsKeepToScopeAndNotes_data();
    void readsKeepToScopeAndNotes();
    void teacherPagesAndScopeFollowOneRoleRule_data();
    void teacherPagesAndScopeFollowOneRoleRule();
    void registerSkipsLearnersOutsideScope();

private:
    // The learner in the teacher scope ("in") or outside it ("out").
    int learner(const QString &which) const
    {
        // Any word other than "in" gives the learner outside the scope, so a misspelt word in a
        // table would quietly pick that one.
        return which == QLatin1String("in") ? m_inScope : m_outOfScope;
    }

    // Declared before the client, so if the object is destroyed without cleanup() the client still
    // goes first and the environment last.
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    int m_inScope = 0;
    int m_outOfScope = 0;
    // The discipline case of the learner outside the scope, whichever learner a row names.
    int m_outCase = 0;
    int m_club = 0;
};

// A QVERIFY that fails here returns from init(), and QtTest then skips the test body for that row,
// so the tests may take the ids below as set.
void TestLanLearnerScope::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
    DatabaseManager &db = DatabaseManager::instance();

    // The teacher (sign-in "teacher") teaches Mathematics in Grade 4 and
    // leads no class; a colleague signs in as "colleague".
    execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification, network_username) VALUES "
                              "('STF-T1', 'Mary Otieno', '', 'Teaching', '', '', 'B.Ed', 'teacher'), "
                              "('STF-C2', 'John Kamau', '', 'Teaching', '', '', 'B.Ed', 'colleague')"));
    // The id is read back because the timetable row has to point at this staff member by number.
    const int teacherStaff
        = scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'STF-T1'")).toInt();
    // This single row is what gives the teacher a scope: Grade 4 by class and Mathematics by
    // subject. Adding a Grade 7 or an English lesson here would turn the refusals expected below
    // into permitted writes.
    execOrFail(
        QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                       "teacher_id, room) VALUES ('Grade 4', 'Monday', '08:00', 'Mathematics', ?, 'R1')"),
        {teacherStaff});
    // Grade 4 matches the timetable row above and Grade 7 matches none, which is the whole
    // difference between the two learners.
    m_inScope = insertLearner(QStringLiteral("ADM-IN"), QString(), QStringLiteral("Grade 4"));
    m_outOfScope = insertLearner(QStringLiteral("ADM-OUT"), QString(), QStringLiteral("Grade 7"));
    QVERIFY(m_inScope > 0 && m_outOfScope > 0);

    // Both learners get the same records, so a learner absent from an answer is absent because of
    // the role and not for want of data.
    for (const int id : {m_inScope, m_outOfScope}) {
        SickbayVisitRecord visit;
        visit.studentId = id;
        // These words are searched for in the raw reply later. The write test sends "Headache"
        // instead, which keeps the two apart.
        visit.symptoms = QStringLiteral("Seizure in class");
        visit.diagnosis = kConfidentialDiagnosis;
        visit.treatmentGiven = QStringLiteral("Rest");
        QVERIFY(db.recordSickbayVisit(visit));
        PocketMoneyTxRecord deposit;
        deposit.studentId = id;
        deposit.txType = QStringLiteral("DEPOSIT");
        // The deposit covers the withdrawal of 2500 in the write test, and the read test derives
        // its wallet totals from it. Change the amount in all three places together.
        deposit.amount = 5000;
        deposit.paymentMode = QStringLiteral("Cash");
        QVERIFY(db.recordPocketMoneyTransaction(deposit));
        DisciplineCaseRecord incident;
        incident.studentId = id;
        incident.category = QStringLiteral("Conduct & Behavior");
        incident.description = QStringLiteral("Late for prep");
        QVERIFY(db.recordDisciplineCase(incident));
    }
    // Each learner has exactly one case at this point, so the learner's id is enough to find it.
    m_outCase
        = scalarOf(QStringLiteral("SELECT id FROM discipline_records WHERE student_id = ?"), {m_outOfScope})
              .toInt();
    CocurricularClubRecord club;
    club.clubName = QStringLiteral("Chess");
    club.category = QStringLiteral("Academic Club");
    QVERIFY(db.saveClub(club));
    // The query has no filter and gives the id of Chess as long as the fresh database holds no
    // other club.
    m_club = scalarOf(QStringLiteral("SELECT id FROM cocurricular_clubs")).toInt();
    QVERIFY(m_outCase > 0 && m_club > 0);
}

void TestLanLearnerScope::cleanup()
{
    // Assigning a new client drops the old one while the environment still exists. The order
    // matters, since the portal works on the database that the environment set up.
    m_lan = LanCampusClient();
    m_env.reset();
}

void TestLanLearnerScope::teacherWritesOnlyWithinScope_data()
{
    // Values in a row must follow the order and types of these columns. A plain literal is
    // streamed as a QString, which is why the paths are wrapped in QByteArray.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("who");  // "in" or "out": the learner the body names
    QTest::addColumn<QString>("rows"); // the count that the call may change
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("added");

    // The counts cover whole tables and not one learner, so a row written for the wrong learner
    // shows up as well.
    const QString wallet = QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger");
    const QString cases = QStringLiteral("SELECT COUNT(*) FROM discipline_records");
    // Resolving a case adds no row to the table, so the count is of cases in the new status: it
    // grows by one when the change is accepted.
    const QString resolved
        = QStringLiteral("SELECT COUNT(*) FROM discipline_records WHERE status = 'Resolved'");
    const QString visits = QStringLiteral("SELECT COUNT(*) FROM sickbay_visits");
    const QString members = QStringLiteral("SELECT COUNT(*) FROM club_memberships");
    const QString punches = QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs");
    const QString marks = QStringLiteral("SELECT COUNT(*) FROM assessments");

    QTest::newRow("wallet withdrawal outside scope")
        << "Teacher" << QByteArray("/api/pocket-money/tx") << "out" << wallet << 403 << 0;
    QTest::newRow("wallet withdrawal within scope")
        << "Teacher" << QByteArray("/api/pocket-money/tx") << "in" << wallet << 200 << 1;
    // The same learner and the same request as the refused teacher's row, so the role alone makes
    // the difference.
    QTest::newRow("wallet withdrawal by a bursar")
        << "Bursar" << QByteArray("/api/pocket-money/tx") << "out" << wallet << 200 << 1;
    QTest::newRow("discipline case outside scope")
        << "Teacher" << QByteArray("/api/welfare/discipline") << "out" << cases << 403 << 0;
    QTest::newRow("discipline case within scope")
        << "Teacher" << QByteArray("/api/welfare/discipline") << "in" << cases << 200 << 1;
    // The request names its case by m_outCase, which belongs to the learner outside the scope.
    // There is therefore no matching "in" row for this endpoint.
    QTest::newRow("case resolved outside scope")
        << "Teacher" << QByteArray("/api/welfare/discipline-status") << "out" << resolved << 403 << 0;
    QTest::newRow("case resolved by a principal")
        << "Principal" << QByteArray("/api/welfare/discipline-status") << "out" << resolved << 200 << 1;
    QTest::newRow("sickbay visit outside scope")
        << "Teacher" << QByteArray("/api/welfare/sickbay") << "out" << visits << 403 << 0;
    QTest::newRow("sickbay visit within scope")
        << "Teacher" << QByteArray("/api/welfare/sickbay") << "in" << visits << 200 << 1;
    QTest::newRow("club enrolment outside scope")
        << "Teacher" << QByteArray("/api/clubs/enroll") << "out" << members << 403 << 0;
    QTest::newRow("club enrolment within scope")
        << "Teacher" << QByteArray("/api/clubs/enroll") << "in" << members << 200 << 1;
    // On this endpoint the code in the query names the person punched, and it stays in the path
    // when the request is posted.
    QTest::newRow("learner punched outside scope")
        << "Teacher" << QByteArray("/api/attendance-punch?code=ADM-OUT") << "out" << punches << 403 << 0;
    QTest::newRow("learner punched within scope")
        << "Teacher" << QByteArray("/api/attendance-punch?code=ADM-IN") << "in" << punches << 200 << 1;
    // The body names the learner within scope in the staff rows, so a 403 cannot be put down to
    // that learner. It has to come from the staff code.
    QTest::newRow("colleague clocked in by a teacher")
        << "Teacher" << QByteArray("/api/attendance-punch?code=STF-C2") << "in" << punches << 403 << 0;
    QTest::newRow("colleague clocked in by a secretary")
        << "Secretary" << QByteArray("/api/attendance-punch?code=STF-C2") << "in" << punches << 403 << 0;
    // STF-T1 is the staff record whose network_username is "teacher", unlike STF-C2 in the rows
    // above.
    QTest::newRow("teacher clocks in themselves")
        << "Teacher" << QByteArray("/api/attendance-punch?code=STF-T1") << "in" << punches << 200 << 1;
    QTest::newRow("colleague clocked in by a principal")
        << "Principal" << QByteArray("/api/attendance-punch?code=STF-C2") << "in" << punches << 200 << 1;
    QTest::newRow("mark outside the class scope")
        << "Teacher" << QByteArray("/api/record-assessment") << "out" << marks << 403 << 0;
    // The learner is within scope here, so the refusal rests on the subject alone: the timetable
    // gives the teacher Mathematics and no English.
    QTest::newRow("mark of a subject not taught")
        << "Teacher" << QByteArray("/api/record-assessment?English") << "in" << marks << 403 << 0;
    QTest::newRow("mark of the subject taught")
        << "Teacher" << QByteArray("/api/record-assessment") << "in" << marks << 200 << 1;
    // The trailing underscore is needed because register is a reserved word in C++.
    const QString register_ = QStringLiteral("SELECT COUNT(*) FROM attendance");
    QTest::newRow("attendance outside scope")
        << "Teacher" << QByteArray("/api/mark-attendance") << "out" << register_ << 403 << 0;
    QTest::newRow("attendance within scope")
        << "Teacher" << QByteArray("/api/mark-attendance") << "in" << register_ << 200 << 1;
    // The role as stored in another letter case is the same role.
    QTest::newRow("lower-case teacher's attendance outside scope")
        << "teacher" << QByteArray("/api/mark-attendance") << "out" << register_ << 403 << 0;
    QTest::newRow("lower-case teacher's wallet outside scope")
        << "teacher" << QByteArray("/api/pocket-money/tx") << "out" << wallet << 403 << 0;
    QTest::newRow("lower-case teacher's mark outside scope")
        << "teacher" << QByteArray("/api/record-assessment") << "out" << marks << 403 << 0;
}

void TestLanLearnerScope::teacherWritesOnlyWithinScope()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, path);
    QFETCH(QString, who);
    QFETCH(QString, rows);
    QFETCH(int, status);
    QFETCH(int, added);

    // The subject of a mark rides on the path's query in this table only.
    QString subject = QStringLiteral("Mathematics");
    // "?English" is 8 characters long and is cut off before the request goes out, so the portal
    // gets the bare path. Queries such as "?code=ADM-IN" do not match and are kept.
    if (path.endsWith("?English")) {
        subject = QStringLiteral("English");
        path.chop(8);
    }
    // One body carries the fields of all the endpoints in the table except attendance, so a new
    // endpoint can often be covered by adding a field here. The withdrawal of 2500 stays below the
    // 5000 deposited in init().
    QJsonObject body{{QStringLiteral("student_id"), learner(who)},
        {QStringLiteral("tx_type"), QStringLiteral("WITHDRAWAL")}, {QStringLiteral("amount"), 2500},
        {QStringLiteral("description"), QStringLiteral("Late for prep")},
        {QStringLiteral("symptoms"), QStringLiteral("Headache")}, {QStringLiteral("case_id"), m_outCase},
        {QStringLiteral("status"), QStringLiteral("Resolved")}, {QStringLiteral("club_id"), m_club},
        {QStringLiteral("subject"), subject}, {QStringLiteral("score"), 64},
        // The case as the phone was served it.
        {QStringLiteral("served"),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("Open")},
                {QStringLiteral("action_taken"), QString()}}}};
    // Attendance takes a list of records in place of a single student_id, so the whole body is
    // replaced.
    if (path == "/api/mark-attendance")
        body = {{QStringLiteral("records"),
            QJsonArray{QJsonObject{{QStringLiteral("student_id"), learner(who)},
                {QStringLiteral("status"), QStringLiteral("Present")}}}}};
    // init() has already written deposits, cases and visits, so the test compares against a count
    // taken just before the request and not against zero.
    const int before = scalarOf(rows).toInt();
    const LanCampusReply reply = m_lan.post(path, role, body);
    QCOMPARE(reply.status, status);
    // The status alone would not prove a refusal. A 403 must also leave the table as it was, and a
    // 200 must have written exactly one row.
    QCOMPARE(scalarOf(rows).toInt(), before + added);
    // A refusal has to tell the user something. The raw body is printed when it does not.
    if (status == 403)
        QVERIFY2(!reply.message().isEmpty(), reply.body.constData());
    // Of the rows in the table, just the English mark meets all three conditions. It must be
    // refused for the subject, with a text of its own, and not for the class.
    if (path == "/api/record-assessment" && status == 403 && who == QLatin1String("in"))
        QCOMPARE(reply.message(), QStringLiteral("This mark is outside your teaching scope."));
    // Attendance outside the scope is refused as a mark is, not as bad input.
    if (path == "/api/mark-attendance" && status == 403)
        QCOMPARE(reply.message(), QStringLiteral("You can only act for learners in your assigned classes."));
}

void TestLanLearnerScope::readsKeepToScopeAndNotes_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("admissions");
    // Wallet, discipline and learner rows carry false here as a filler, since the test reads this
    // column for sickbay lists alone.
    QTest::addColumn<bool>("notesShown"); // sickbay lists only

    // Written in sorted order, as admissionsIn() returns its result sorted.
    const QStringList both{QStringLiteral("ADM-IN"), QStringLiteral("ADM-OUT")};
    const QStringList in{QStringLiteral("ADM-IN")};
    // Two rules meet in this row: the list is cut to the learner in scope, and the notes are held
    // back even for that learner.
    QTest::newRow("teacher's sickbay") << "Teacher" << QByteArray("/api/welfare") << "sickbay" << in << false;
    QTest::newRow("teacher's discipline")
        << "Teacher" << QByteArray("/api/welfare") << "discipline" << in << false;
    QTest::newRow("teacher's wallets")
        << "Teacher" << QByteArray("/api/tier2") << "wallet_balances" << in << false;
    QTest::newRow("principal's wallets")
        << "Principal" << QByteArray("/api/tier2") << "wallet_balances" << both << false;
    QTest::newRow("nurse reads the notes")
        << "School Nurse" << QByteArray("/api/welfare") << "sickbay" << both << true;
    QTest::newRow("matron reads the notes")
        << "Matron" << QByteArray("/api/welfare") << "sickbay" << both << true;
    QTest::newRow("principal reads the notes")
        << "Principal" << QByteArray("/api/welfare") << "sickbay" << both << true;
    // The bursar still gets the visits of both learners, without the notes. Seeing a visit and
    // reading its notes are separate rights, and the next rows hold other office roles to the
    // same.
    QTest::newRow("bursar does not") << "Bursar" << QByteArray("/api/welfare") << "sickbay" << both << false;
    QTest::newRow("accountant does not")
        << "Accountant" << QByteArray("/api/welfare") << "sickbay" << both << false;
    QTest::newRow("clerk does not") << "Clerk" << QByteArray("/api/welfare") << "sickbay" << both << false;
    QTest::newRow("transport officer does not")
        << "Transport Officer" << QByteArray("/api/welfare") << "sickbay" << both << false;
    QTest::newRow("administrator reads the notes")
        << "Administrator" << QByteArray("/api/welfare") << "sickbay" << both << true;
    QTest::newRow("lower-case teacher's wallets")
        << "teacher" << QByteArray("/api/tier2") << "wallet_balances" << in << false;
    QTest::newRow("lower-case teacher's learners")
        << "teacher" << QByteArray("/api/students") << "students" << in << false;
}

void TestLanLearnerScope::readsKeepToScopeAndNotes()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, path);
    QFETCH(QString, list);
    QFETCH(QStringList, admissions);
    QFETCH(bool, notesShown);

    const LanCampusReply reply = m_lan.get(path, role);
    QCOMPARE(reply.status, 200);
    const QJsonObject answer = reply.json();
    // An exact comparison, so it catches a learner missing from the answer as well as one too
    // many.
    QCOMPARE(admissionsIn(answer, list), admissions);
    if (list == QLatin1String("sickbay")) {
        // The search runs over the raw reply and not over one JSON field, so notes that slip out
        // under another key or in another list are caught too.
        QCOMPARE(reply.body.contains(kConfidentialDiagnosis.toUtf8()), notesShown);
        QCOMPARE(reply.body.contains("Seizure in class"), notesShown);
    }
    // Each learner holds one deposit of 5000. A teacher who sees one wallet must get a total of
    // 5000 and one ledger entry, a principal who sees both 10000 and two entries.
    if (list == QLatin1String("wallet_balances")) {
        // The wallet total is of the wallets shown, nobody else's money.
        QCOMPARE(answer.value(QStringLiteral("total_wallet_held")).toDouble(), 5000.0 * admissions.size());
        QCOMPARE(answer.value(QStringLiteral("wallet_ledger")).toArray().size(), admissions.size());
    }
}

// The two expectations are separate on purpose. A role with teacherPages set gets 403, but a role
// without it may get 200 (Principal) or 403 (Bursar), so status cannot be derived from the flag.
void TestLanLearnerScope::teacherPagesAndScopeFollowOneRoleRule_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("teacherPages"); // the teacher's pages, and with them the teacher's scope
    QTest::addColumn<int>("status");        // the portal's answer to a register outside the scope

    QTest::newRow("teacher") << QStringLiteral("Teacher") << true << 403;
    QTest::newRow("head teacher") << QStringLiteral("Head Teacher") << true << 403;
    QTest::newRow("senior teacher in capitals") << QStringLiteral("SENIOR TEACHER") << true << 403;
    QTest::newRow("zero-width space after") << QStringLiteral("Teacher\u200B") << true << 403;
    QTest::newRow("word joiner inside") << QStringLiteral("Tea\u2060cher") << true << 403;
    QTest::newRow("soft hyphen inside") << QStringLiteral("T\u00ADeacher") << true << 403;
    QTest::newRow("byte order mark before") << QStringLiteral("\uFEFFTeacher") << true << 403;
    QTest::newRow("no-break spaces around") << QStringLiteral("\u00A0Head\u00A0Teacher\u00A0") << true << 403;
    QTest::newRow("full-width letters")
        << QStringLiteral("\uFF34\uFF45\uFF41\uFF43\uFF48\uFF45\uFF52") << true << 403;
    QTest::newRow("variation selector inside") << QStringLiteral("Teach\uFE0Fer") << true << 403;
    // Under the head rule first: every page and every learner.
    QTest::newRow("head teacher and administrator")
        << QStringLiteral("Head Teacher / Administrator") << false << 200;
    QTest::newRow("principal") << QStringLiteral("Principal") << false << 200;
    // A look-alike letter is another word: no rule, no page but the first.
    QTest::newRow("cyrillic e") << QStringLiteral("T\u0435acher") << false << 403;
    QTest::newRow("bursar") << QStringLiteral("Bursar") << false << 403;
}

// The pages went to every role containing "teacher" while the scope
// limited only a role equal to "Teacher": a Head Teacher, or a Teacher with
// an invisible character, marked the register of any learner on the
// desktop and the portal.
void TestLanLearnerScope::teacherPagesAndScopeFollowOneRoleRule()
{
    QFETCH(QString, role);
    QFETCH(bool, teacherPages);
    QFETCH(int, status);

    // Page numbers as RoleAccess::canAccessPage() takes them. They are written out here, so
    // renumbering the pages means changing them too.
    constexpr int attendancePage = 5;
    constexpr int assessmentsPage = 2;
    QCOMPARE(RoleAccess::isTeacherRole(role), teacherPages);
    // These checks are skipped for the other rows because those mix head roles with roles that
    // have neither right, and no single expectation fits them.
    if (teacherPages) {
        QVERIFY(RoleAccess::canAccessPage(attendancePage, role));
        QVERIFY(RoleAccess::canAccessPage(assessmentsPage, role));
        QVERIFY(!RoleAccess::isHeadRole(role));
    }
    // The username matches no staff record from init(). The scope must therefore follow from the
    // role alone: an account that cannot be tied to a staff member is still limited if its role is
    // a teacher's.
    UserAccount account;
    account.username = QStringLiteral("nobody.on.staff");
    account.role = role;
    QCOMPARE(DatabaseManager::instance().teacherScopeFor(account).scoped, teacherPages);

    const QString register_ = QStringLiteral("SELECT COUNT(*) FROM attendance");
    const int before = scalarOf(register_).toInt();
    // The register names the learner outside the scope alone, so nothing is left to write once
    // that learner is refused, and the answer is a 403 and not a partial success.
    const LanCampusReply reply = m_lan.post(QByteArray("/api/mark-attendance"), role,
        {{QStringLiteral("records"),
            QJsonArray{QJsonObject{{QStringLiteral("student_id"), m_outOfScope},
                {QStringLiteral("status"), QStringLiteral("Present")}}}}});
    QCOMPARE(reply.status, status);
    // Just the head roles in the table expect 200, and for them one attendance row must appear.
    // For the others the count must not move.
    QCOMPARE(scalarOf(register_).toInt(), before + (status == 200 ? 1 : 0));
}

// A class register holding one learner outside the teacher's classes is
// written for the others; the answer says what was skipped.
void TestLanLearnerScope::registerSkipsLearnersOutsideScope()
{
    // The spy has to be connected before the request is posted, or the signal sent while it is
    // handled would be missed.
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    // The two learners get different statuses, so a status written to the wrong learner would show
    // in the checks below.
    const LanCampusReply reply = m_lan.post(QByteArray("/api/mark-attendance"), QStringLiteral("Teacher"),
        {{QStringLiteral("date"), QStringLiteral("2026-03-02")},
            {QStringLiteral("records"),
                QJsonArray{QJsonObject{{QStringLiteral("student_id"), m_inScope},
                               {QStringLiteral("status"), QStringLiteral("Present")}},
                    QJsonObject{{QStringLiteral("student_id"), m_outOfScope},
                        {QStringLiteral("status"), QStringLiteral("Absent")}}}}});
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    // The two counts add up to the two records sent: one written, one skipped.
    QCOMPARE(json.value(QStringLiteral("updated")).toInt(), 1);
    QCOMPARE(json.value(QStringLiteral("skipped_outside_scope")).toInt(), 1);
    QCOMPARE(reply.message(),
        QStringLiteral("Marked 1 attendance record(s) for 2026-03-02 via Mobile App (teacher). 1 learner(s) "
                       "outside your assigned classes were skipped."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT status FROM attendance WHERE student_id = ?"), {m_inScope})
                 .toString(),
        QStringLiteral("Present"));
    // scalarOf() gives an invalid value when the query finds no row. Selecting 1 without a status
    // means that a row of any status for this learner fails the check.
    QVERIFY(
        !scalarOf(QStringLiteral("SELECT 1 FROM attendance WHERE student_id = ?"), {m_outOfScope}).isValid());
    // The desktop hears of what was written.
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).toString(),
        QStringLiteral("Marked 1 attendance record(s) for 2026-03-02 via Mobile App (teacher)"));
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below it is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLanLearnerScope)
#include "tst_lanlearnerscope.moc"
