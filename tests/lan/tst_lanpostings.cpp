// The companion portal's postings from phones on 127.0.0.1: a mark, the
// register of one or more learners, the bursary office's figures, an expense
// voucher and a bursary or credit note, each with the role that may post it
// and the one that may not.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Text that doesn't parse gives a null document, whose object is empty, so a slip in a row's JSON
// posts {} instead of stopping here. Check the JSON first when a row meets a "required" refusal it
// did not expect.
QJsonObject postingBody(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The table's name is joined into the SQL because a placeholder can only stand for a value, so
// pass only names written in the tests. The whole table is counted: the expected numbers hold
// because init() starts from a fresh database.
int rowsOf(const QString &table)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

// Each test posts JSON to a server on this machine as one user, then checks three things against
// each other: the answer's status and text, the rows in the database, and the lanActionExecuted
// signal that tells the desktop. A body goes through withIds() to get real learner ids, and post()
// adds the token of the user named. QtTest runs init() and cleanup() around every data row, so no
// row sees what another stored.
class TestLanPostings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QtTest pairs a test with its table by name alone: recordAssessment() gets the rows of
    // recordAssessment_data(). Rename the two together, or the test runs without its rows and its
    // QFETCH lines fail.
    void recordAssessment_data();
    void recordAssessment();
    void phoneMarkTermOutsideTheSchoolsCurrentTerm_data();
    void phoneMarkTermOutsideTheSchoolsCurrentTerm();
    void deskClockBehindTheSchoolWritesNothingFromThePhone_data();
    void deskClockBehindTheSchoolWritesNothingFromThePhone();
    void markPostedTwiceIsRefusedNamingTheMarkThatStands();
    void markRetriedWithItsRequestIdIsStoredOnce_data();
    void markRetriedWithItsRequestIdIsStoredOnce();
    void markAttendance_data();
    void markAttendance();
    void phoneRegisterIsHeldAgainstWhatItRead_data();
    void phoneRegisterIsHeldAgainstWhatItRead();
    void markTheStoreRefusesUndidTheRestOfTheRegister();
    void partOfAPostingTheStoreRefusedIsTold_data();
    void partOfAPostingTheStoreRefusedIsTold();
    void failureThatUndoesTheTransactionStoresNoMark();
    void learnerNamedTwiceInARegisterKeepsTheLastMark();
    void financeRoutesRefuseOtherRoles_data();
    void financeRoutesRefuseOtherRoles();
    void financeOpsShowsVouchersAndTotals();
    void recordExpense_data();
    void recordExpense();
    void bursaryOrCredit_data();
    void bursaryOrCredit();
    void creditNoteNumberIsTheLedgersAndTheSignals();
    void unboundedAmountsTurnedFinanceTotalsNull();
    void lonePayeeSurrogateBrokeTheAuditChain();

private:
    QString tokenFor(const QString &who) const;
    // The token is asked for on each call, so two posts in one test share the user and not
    // necessarily the token. It is also issued under whatever the clock reads at that moment,
    // which matters to the test that moves the clock.
    LanAnswer post(const QByteArray &target, const QString &who, const QJsonObject &body) const
    {
        return lanPost(m_server->serverPort(), target, tokenFor(who), body);
    }
    // Replaces the names of init()'s learners ("@ADM-10") in a body by their ids.
    QJsonObject withIds(QByteArray json) const;

    // Declared before m_server, so that even without cleanup() the server would be destroyed
    // first: members go in reverse order of declaration.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    // Maps a placeholder's name, without the "@", to a database id. init() enters the two learners
    // by admission number; a test may add its own, as "route" is added for the transport posting.
    QHash<QString, int> m_ids;
};

// Runs before each data row. A QVERIFY that fails here makes QtTest skip the test itself, so no
// test runs on half a fixture.
void TestLanPostings::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInScopedTeacher(QStringLiteral("Grade 4"), QStringLiteral("Mathematics"));
    // The desk ends up signed in as "desk", a name none of the phone accounts below has. That lets
    // the tests tell a posting recorded for the token's user from one recorded for whoever sits at
    // the desk.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    const QList<QPair<QString, QString>> accounts = {{QStringLiteral("admin"), QStringLiteral("Principal")},
        {QStringLiteral("bursar"), QStringLiteral("Bursar")},
        {QStringLiteral("acct"), QStringLiteral("Accountant")},
        {QStringLiteral("sec"), QStringLiteral("Secretary")},
        {QStringLiteral("motieno"), QStringLiteral("Teacher")}};
    // The user names matter beyond signing in: the tests expect them again at the end of
    // descriptions, as in "via Mobile App (motieno)", and as the approver or recorder of a row.
    for (const auto &[user, role] : accounts)
        QVERIFY(addAccount(user, QStringLiteral("Pass#2026"), role, QStringLiteral("Full Name of ") + user));
    // Achieng is the learner the teacher motieno may mark, in Mathematics only. David, in Grade 5,
    // is outside that scope, and the refusals for other classes rest on this difference.
    m_ids.insert(
        QStringLiteral("ADM-10"), insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Achieng Ouma")));
    m_ids.insert(QStringLiteral("ADM-300"),
        insertLearner(QStringLiteral("ADM-300"), QStringLiteral("David Kiprop"), QStringLiteral("Grade 5")));
    // Without this check a failed insert would put a useless id into the bodies, and the rows that
    // expect a refusal could pass for the wrong reason.
    QVERIFY(m_ids.value(QStringLiteral("ADM-10")) > 0 && m_ids.value(QStringLiteral("ADM-300")) > 0);
    m_server = std::make_unique<SchoolLanServer>();
    // Port 0 lets the system pick a free port, so test programs can run side by side. The tests
    // read the port back through serverPort().
    QVERIFY(m_server->start(0));
}

// The reverse of init(): the server goes while the database it answers from is still there, and
// the environment goes last.
void TestLanPostings::cleanup()
{
    m_server.reset();
    m_ids.clear();
    m_env.reset();
}

// "parent" is no account but a guardian's token, tied to Achieng's id and the phone number kept
// for her. Any other name is looked up in the accounts, so the token carries the role stored there
// and a test can't claim one by mistake.
QString TestLanPostings::tokenFor(const QString &who) const
{
    if (who == QLatin1String("parent"))
        return m_server->issueParentToken(QStringLiteral("guardian"), m_ids.value(QStringLiteral("ADM-10")),
            parentPhoneOf(m_ids.value(QStringLiteral("ADM-10"))));
    const UserAccount account = DatabaseManager::instance().userAccount(who);
    return m_server->issueSessionToken(account.username, account.role);
}

// The quotes are replaced along with the name, so the id arrives as a JSON number: with id 7,
// {"student_id":"@ADM-10"} becomes {"student_id":7}. The closing quote also keeps a short name
// from matching the start of a longer one. A name that isn't in m_ids stays as text. The body is
// taken by value because it is edited in place.
QJsonObject TestLanPostings::withIds(QByteArray json) const
{
    // The hash gives its entries in no fixed order, which does no harm: a replacement is only
    // digits and can't form another placeholder.
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        json.replace(QByteArray("\"@" + it.key().toLatin1() + '"'), QByteArray::number(it.value()));
    return postingBody(json);
}

void TestLanPostings::recordAssessment_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Also the start of the message for a refusal: the test compares with startsWith, so a row may
    // give only the part it cares about.
    QTest::addColumn<QString>("message"); // for 200: the start of the description

    const QString required = QStringLiteral("Learner, subject, and numeric score (0-100) are required.");
    const QString range = QStringLiteral("Score must be between 0 and 100.");
    // Left open on purpose. A row adds the score and the closing brace, so maths + "50}" is a
    // whole object and maths + "\"72\"}" is one with the score as text.
    const QByteArray maths = R"({"student_id":"@ADM-10","subject":"Mathematics","score":)";
    QTest::newRow("parent") << "parent" << maths + "50}" << 403
                            << "Only Principals, Deans, or Teachers can record marks.";
    QTest::newRow("secretary") << "sec" << maths + "50}" << 403
                               << "Only Principals, Deans, or Teachers can record marks.";
    // A score sent as text is refused and not converted, even though "72" would read as a number
    // in range.
    QTest::newRow("quoted score") << "admin" << maths + "\"72\"}" << 400 << required;
    // The QByteArray is needed: QtTest stores a bare literal as a QString, which doesn't fit the
    // column's type. The rows built on maths are byte arrays already.
    QTest::newRow("no score") << "admin" << QByteArray(R"({"student_id":"@ADM-10","subject":"Mathematics"})")
                              << 400 << required;
    QTest::newRow("blank subject") << "admin"
                                   << QByteArray(R"({"student_id":"@ADM-10","subject":"   ","score":50})")
                                   << 400 << required;
    // An id of 1.5 must not be cut down to 1 and so reach some other learner. It counts as no id
    // at all, hence 400 and not the 404 of an unknown learner.
    QTest::newRow("fractional learner id")
        << "admin" << QByteArray(R"({"student_id":1.5,"subject":"Mathematics","score":50})") << 400
        << required;
    // This row and the next hold the range from outside by a tenth. The rows further down that
    // post 0 and 100 show that both ends are themselves accepted.
    QTest::newRow("just above 100") << "admin" << maths + "100.1}" << 400 << range;
    QTest::newRow("just below 0") << "admin" << maths + "-0.1}" << 400 << range;
    // 9999 is well formed but belongs to none of the two learners init() inserts, so the answer is
    // 404. Compare the fractional id above, which is turned down before any learner is looked for.
    QTest::newRow("unknown learner") << "admin"
                                     << QByteArray(
                                            R"({"student_id":9999,"subject":"Mathematics","score":50})")
                                     << 404 << "Learner not found.";
    QTest::newRow("teacher, learner outside the scope")
        << "motieno" << QByteArray(R"({"student_id":"@ADM-300","subject":"Mathematics","score":50})") << 403
        << "You can only record marks for learners in your assigned classes.";
    // The learner is in the teacher's class list, the subject is not the
    // teacher's: the store's marking scope refuses it for the token's user.
    QTest::newRow("teacher, subject outside the scope")
        << "motieno" << QByteArray(R"({"student_id":"@ADM-10","subject":"English","score":50})") << 403
        << "This mark is outside your teaching scope.";
    QTest::newRow("teacher in scope, 0")
        << "motieno" << maths + "0}" << 200 << "Recorded Mathematics (0.0%: ";
    // A subject is stored under the catalogue's name however it is posted,
    // so one learner's marks are never split by spelling.
    QTest::newRow("subject in capitals")
        << "admin" << QByteArray(R"({"student_id":"@ADM-10","subject":"MATHEMATICS","score":50})") << 200
        << "Recorded Mathematics (";
    // Written as an ordinary literal because a raw string would keep the backslashes. A \x escape
    // takes in every hex digit that follows, so the text after \xa0 must not begin with a digit or
    // a letter from a to f; the "m" of "matics" ends it.
    QTest::newRow("subject with a no-break space")
        << "admin"
        << QByteArray("{\"student_id\":\"@ADM-10\",\"subject\":\"mathe\xc2\xa0matics\",\"score\":50}") << 200
        << "Recorded Mathematics (";
    QTest::newRow("subject the curriculum lacks")
        << "admin" << QByteArray(R"({"student_id":"@ADM-10","subject":"Zoology","score":50})") << 400
        << "\"Zoology\" is none of the subjects this learner's curriculum has";
    // "English" is posted and "English Language" expected: the description carries the catalogue's
    // name. The same row shows that the principal is not held to one class, as David is in Grade
    // 5.
    QTest::newRow("principal, 100, any learner")
        << "admin" << QByteArray(R"({"student_id":"@ADM-300","subject":"English","score":100})") << 200
        << "Recorded English Language (100.0%: ";
}

// Success and refusal share one path: a 200 must leave one mark and one signal, anything else none
// of either. A refusal that still stored the mark, or still told the desktop, fails here.
void TestLanPostings::recordAssessment()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);

    // The spy has to exist before the post, because it only records signals sent after it was
    // made.
    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    const LanAnswer answer = post("/api/record-assessment", who, withIds(body));
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.message().startsWith(message), qPrintable(answer.message()));
    QCOMPARE(rowsOf(QStringLiteral("assessments")), status == 200 ? 1 : 0);
    QCOMPARE(executed.size(), status == 200 ? 1 : 0);
    // Reads the stored name for the rows that post Mathematics, however they spell it. The
    // description alone would not show what went into the table.
    if (status == 200 && message.startsWith(QLatin1String("Recorded Mathematics"))) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT subject FROM assessments")).toString(),
            QStringLiteral("Mathematics"));
    }
}

void TestLanPostings::phoneMarkTermOutsideTheSchoolsCurrentTerm_data()
{
    // An empty structure leaves the school's own setting untouched; the test writes it only when a
    // row gives one.
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("schoolTerm");
    QTest::addColumn<QString>("posted"); // empty: no term posted
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // 200: the term stored
    // %1 is the school's term and %2 the posted one. The year 2027 is written out because the test
    // sets academic_year to it; change both together.
    const QString otherTerm = QStringLiteral(
        "Marks from the phone are recorded in the term the school is in, %1 of 2027; %2 is closed or still "
        "to come. Nothing was saved.");
    QTest::newRow("none posted") << QString() << "Term 2" << QString() << 200 << "Term 2";
    // Blanks around the term and its capitals are ignored, and the term is stored as the school
    // writes it.
    QTest::newRow("the school's, in capitals") << QString() << "Term 2"
                                               << " TERM 2 " << 200 << "Term 2";
    // Two refusals are told apart in this table: a term the school doesn't have gets the list of
    // those it has, while a real term at the wrong time gets the sentence in otherTerm.
    QTest::newRow("Term 9")
        << QString() << "Term 2"
        << "Term 9" << 400
        << "\u201cTerm 9\u201d is not one of the school's terms (Term 1, Term 2, Term 3). "
           "Nothing was saved.";
    // The year was closed: Term 3 of the year before is no term of this year.
    QTest::newRow("a closed term") << QString() << "Term 1"
                                   << "Term 3" << 400
                                   << otherTerm.arg(QStringLiteral("Term 1"), QStringLiteral("Term 3"));
    QTest::newRow("a term still to come")
        << QString() << "Term 2"
        << "Term 3" << 400 << otherTerm.arg(QStringLiteral("Term 2"), QStringLiteral("Term 3"));
    QTest::newRow("semester school, its semester") << "2_semesters"
                                                   << "Semester 1"
                                                   << "semester 1" << 200 << "Semester 1";
    QTest::newRow("semester school, a quarter") << "2_semesters"
                                                << "Semester 1"
                                                << "Q2" << 400
                                                << "\u201cQ2\u201d is not one of the school's terms "
                                                   "(Semester 1, Semester 2, Term 1, Term 2, Term 3). "
                                                   "Nothing was saved.";
}

// The message column has two uses. For a refusal it is the whole text, compared exactly; for a 200
// it is the term that must be stored.
void TestLanPostings::phoneMarkTermOutsideTheSchoolsCurrentTerm()
{
    QFETCH(QString, structure);
    QFETCH(QString, schoolTerm);
    QFETCH(QString, posted);
    QFETCH(int, status);
    QFETCH(QString, message);

    DatabaseManager &db = DatabaseManager::instance();
    if (!structure.isEmpty())
        QVERIFY(db.setSetting(QStringLiteral("term_structure"), structure));
    // The settings are written before the post because the mark takes its term and year from them,
    // not from the phone.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), schoolTerm));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2027")));
    QJsonObject body = withIds(R"({"student_id":"@ADM-10","subject":"Mathematics","score":61})");
    // Leaving the key out is a case of its own, so an empty column must not be sent as an empty
    // term.
    if (!posted.isEmpty())
        body.insert(QStringLiteral("term"), posted);
    const LanAnswer answer = post("/api/record-assessment", QStringLiteral("admin"), body);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QCOMPARE(answer.message(), message);
        QCOMPARE(rowsOf(QStringLiteral("assessments")), 0);
        return;
    }
    // Term and year are joined in SQL so that one comparison covers both, for example "Term 2 /
    // 2027".
    QCOMPARE(scalarOf(QStringLiteral("SELECT term || ' / ' || academic_year FROM assessments")).toString(),
        message + QStringLiteral(" / 2027"));
}

// Every posting is crossed with every clock, three by four, which gives twelve rows. The clock
// check is thus shown for marks, attendance and expenses alike, each on its own table.
void TestLanPostings::deskClockBehindTheSchoolWritesNothingFromThePhone_data()
{
    QTest::addColumn<qint64>("offsetSeconds"); // the desk's clock moved after the school opened
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("refused");
    // The bodies must be ones the server accepts under a right clock. The two clocks that are not
    // refused prove that, so a 409 in the other rows can only come from the time.
    const struct
    {
        const char *target;
        const char *body;
        const char *table;
    } postings[] = {
        {"/api/record-assessment", R"({"student_id":"@ADM-10","subject":"Mathematics","score":61})",
            "assessments"},
        {"/api/mark-attendance", R"({"student_id":"@ADM-10","status":"Present"})", "attendance"},
        {"/api/record-expense", R"({"amount":1500,"payee":"Unga Ltd"})", "school_expenses"},
    };
    const struct
    {
        const char *name;
        qint64 offset;
        // A lag of 30 minutes (-1800 s) passes and one of two hours (-7200 s) is refused. The
        // limit lies somewhere between them, and these rows do not fix where.
        bool refused;
    } clocks[] = {
        // A correct clock and a time service's correction say nothing.
        {"clock right", 60, false},
        {"a correction behind", -30 * 60, false},
        {"two hours behind", -2 * 3600, true},
        {"a year behind", qint64(-365) * 86400, true},
    };
    for (const auto &p : postings) {
        for (const auto &c : clocks) {
            // The row's name joins the target and the clock, so a failure tells which pair broke.
            // The char pointers are turned into the columns' own types, since QFETCH wants an
            // exact match.
            QTest::addRow("%s, %s", p.target, c.name)
                << c.offset << QByteArray(p.target) << QByteArray(p.body) << QString::fromLatin1(p.table)
                << c.refused;
        }
    }
}

void TestLanPostings::deskClockBehindTheSchoolWritesNothingFromThePhone()
{
    QFETCH(qint64, offsetSeconds);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, table);
    QFETCH(bool, refused);

    // The school opened at init()'s time; the clock is then set back (or on).
    const QDateTime opened = Clock::now();
    // init() has already started the server, so the opening time lies before this change. The
    // token is issued after it, inside post(), so an old token plays no part in the answer.
    Clock::setFixed(opened.addSecs(offsetSeconds));
    const LanAnswer answer = post(target, QStringLiteral("admin"), withIds(body));
    if (!refused) {
        QVERIFY2(answer.status == 200, qPrintable(answer.message()));
        QCOMPARE(rowsOf(table), 1);
        return;
    }
    // 409 and not 400: there is nothing wrong with the posting, and the message asks for it to be
    // sent again once the clock is set.
    QCOMPARE(answer.status, 409);
    const QString format = QStringLiteral("ddd d MMM yyyy, HH:mm");
    // The first time is the clock as moved, the second the time the test began. Both can be
    // written out exactly because the clock is fixed and doesn't run on while the server answers.
    QCOMPARE(answer.message(),
        QStringLiteral(
            "Nothing was recorded: the school's computer reads its clock as %1, but the school was "
            "already open at %2. Ask the office to set that computer's date and time, then send "
            "this again.")
            .arg(Clock::now().toString(format), opened.toString(format)));
    QCOMPARE(rowsOf(table), 0);
}

// Follows one place, that is one learner, subject and term, through four postings: the first is
// stored, the second refused, the third replaces the mark because it asks to, and the fourth is
// turned down for its term. The row count stays at one throughout.
void TestLanPostings::markPostedTwiceIsRefusedNamingTheMarkThatStands()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2025")));
    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    // The blanks around the subject are deliberate: the mark is expected under "Mathematics"
    // further down.
    const QJsonObject body
        = withIds(R"({"student_id":"@ADM-10","subject":" Mathematics ","score":72,"remarks":"Steady"})");
    // The grade, label and points come from the catalogue instead of being written out, so a
    // change to the grade bands doesn't break this test. It does rest on Achieng's marks being
    // graded by the kenyan_cbc curriculum.
    const CurriculumGradeResult graded
        = CurriculumCatalog::instance().gradeForScore(72.0, QStringLiteral("kenyan_cbc"));
    // One text serves two checks, the phone's answer and the signal to the desktop, so the two
    // can't drift apart.
    const QString description
        = QStringLiteral("Recorded Mathematics (72.0%: %1) for Achieng Ouma via Mobile App (motieno)")
              .arg(graded.grade);
    {
        const LanAnswer answer = post("/api/record-assessment", QStringLiteral("motieno"), body);
        QCOMPARE(answer.status, 200);
        const QJsonObject json = answer.json();
        QCOMPARE(json.value(QStringLiteral("grade_code")).toString(), graded.grade);
        QCOMPARE(json.value(QStringLiteral("band_name")).toString(), graded.label);
        QCOMPARE(json.value(QStringLiteral("points")).toDouble(), graded.points);
        QCOMPARE(json.value(QStringLiteral("message")).toString(), description);
    }
    // Posted again at the same place: refused, naming the mark that stands.
    QJsonObject again = body;
    // insert() overwrites a key that is already there, so this is the same body with 40 in place
    // of 72. The refusal must name 72, the stored score, not the one just sent.
    again.insert(QStringLiteral("score"), 40);
    const LanAnswer refused = post("/api/record-assessment", QStringLiteral("motieno"), again);
    QCOMPARE(refused.status, 409);
    QVERIFY2(refused.message().contains(QStringLiteral("already has a mark"))
            && refused.message().contains(QStringLiteral("72")),
        qPrintable(refused.message()));
    // Still one signal after two postings: the refusal told the desktop nothing.
    QCOMPARE(executed.size(), 1);
    QCOMPARE(executed.last().first().toString(), description);
    const QList<AssessmentRecord> marks
        = db.assessments(QString(), QString(), m_ids.value(QStringLiteral("ADM-10")));
    QCOMPARE(marks.size(), 1);
    for (const AssessmentRecord &mark : marks) {
        QCOMPARE(mark.subject, QStringLiteral("Mathematics"));
        QCOMPARE(mark.term, QStringLiteral("Term 2"));
        QCOMPARE(mark.academicYear, QStringLiteral("2025"));
        // The body names no exam type, so this is the default the server gives a mark from the
        // phone.
        QCOMPARE(mark.examType, QStringLiteral("End-Term Assessment"));
        QCOMPARE(mark.teacherRemarks, QStringLiteral("Steady"));
        QCOMPARE(mark.score, 72.0);
    }
    // Asked to replace it, the posting does: one mark, the new score.
    again.insert(QStringLiteral("replace"), true);
    QCOMPARE(post("/api/record-assessment", QStringLiteral("motieno"), again).status, 200);
    // The count shows that replacing changes the mark that stands and doesn't add a second beside
    // it.
    QCOMPARE(db.assessments(QString(), QString(), m_ids.value(QStringLiteral("ADM-10"))).size(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT score FROM assessments")).toDouble(), 40.0);
    // A term given with the mark is the school's term, or nothing is stored.
    QJsonObject termed = body;
    termed.insert(QStringLiteral("term"), QStringLiteral("Term 3"));
    // 400 and not 409: the term is refused in its own right, whatever mark already stands. The
    // count and the stored term below show that nothing moved.
    QCOMPARE(post("/api/record-assessment", QStringLiteral("admin"), termed).status, 400);
    QCOMPARE(db.assessments(QString(), QString(), m_ids.value(QStringLiteral("ADM-10"))).size(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT term FROM assessments")).toString(), QStringLiteral("Term 2"));
}

// Each row is two postings, with user, request id and score for both, then what the second must
// answer. "marks" is the number of rows and also of signals at the end; "firstAnswerAgain" asks
// for the first answer to be repeated in full.
void TestLanPostings::markRetriedWithItsRequestIdIsStoredOnce_data()
{
    QTest::addColumn<QString>("firstWho");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<double>("firstScore");
    QTest::addColumn<QString>("secondWho");
    QTest::addColumn<QString>("secondId");
    QTest::addColumn<double>("secondScore");
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<int>("marks");
    QTest::addColumn<bool>("firstAnswerAgain");

    // The only row where a second posting at a taken place gets 200. Same user, same id and same
    // body make it a retry, not a new mark.
    QTest::newRow("retry of one posting") << "motieno"
                                          << "r-1" << 72.0 << "motieno"
                                          << "r-1" << 72.0 << 200 << 1 << true;
    // Another body under a used id is a mix-up of the client's: refused, and
    // the first mark stands alone.
    QTest::newRow("retry whose body changed is refused") << "motieno"
                                                         << "r-1" << 72.0 << "motieno"
                                                         << "r-1" << 40.0 << 409 << 1 << false;
    // A second posting at the mark's place is refused naming the mark that
    // stands, whatever its request id.
    QTest::newRow("two postings, two ids") << "motieno"
                                           << "r-1" << 72.0 << "motieno"
                                           << "r-2" << 72.0 << 409 << 1 << false;
    QTest::newRow("no id: one mark") << "motieno"
                                     << "" << 72.0 << "motieno"
                                     << "" << 72.0 << 409 << 1 << false;
    // The id does not carry over from one user to another: admin sends the same id and body and is
    // refused, not handed the answer given to motieno.
    QTest::newRow("one id, two users") << "motieno"
                                       << "r-1" << 72.0 << "admin"
                                       << "r-1" << 72.0 << 409 << 1 << false;
    // A score of 101 is out of range, so the first posting stores nothing. Its id stays free, and
    // the corrected mark under the same id is taken as new.
    QTest::newRow("a refusal is not kept") << "motieno"
                                           << "r-1" << 101.0 << "motieno"
                                           << "r-1" << 72.0 << 200 << 1 << false;
    // 129 characters are too many. The second posting is refused with 400 before the taken place
    // could give a 409, and the first mark stands.
    QTest::newRow("an id too long") << "motieno"
                                    << "r-1" << 72.0 << "motieno" << QString(129, QLatin1Char('x')) << 72.0
                                    << 400 << 1 << false;
}

// A phone that lost the answer to its mark sends it again under the same
// request id: it gets the first answer and the mark is stored once.
void TestLanPostings::markRetriedWithItsRequestIdIsStoredOnce()
{
    QFETCH(QString, firstWho);
    QFETCH(QString, firstId);
    QFETCH(double, firstScore);
    QFETCH(QString, secondWho);
    QFETCH(QString, secondId);
    QFETCH(double, secondScore);
    QFETCH(int, secondStatus);
    QFETCH(int, marks);
    QFETCH(bool, firstAnswerAgain);

    // An empty id means the key is left out altogether, as a client without request ids would send
    // it.
    const auto posting = [this](const QString &id, double score) {
        QJsonObject body = withIds(R"({"student_id":"@ADM-10","subject":"Mathematics"})");
        body.insert(QStringLiteral("score"), score);
        if (!id.isEmpty())
            body.insert(QStringLiteral("client_request_id"), id);
        return body;
    };
    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    const LanAnswer first = post("/api/record-assessment", firstWho, posting(firstId, firstScore));
    const LanAnswer second = post("/api/record-assessment", secondWho, posting(secondId, secondScore));
    QCOMPARE(second.status, secondStatus);
    QCOMPARE(rowsOf(QStringLiteral("assessments")), marks);
    // A repeated answer must not tell the desktop again: two postings answered with 200 still make
    // one signal.
    QCOMPARE(int(executed.size()), marks);
    if (firstAnswerAgain) {
        QCOMPARE(first.status, 200);
        // The whole object is compared, not just the message, so a repeat that lost a field would
        // be caught.
        QCOMPARE(second.json(), first.json());
    }
}

// For a 200 the message column holds a number as text. The test turns it into the expected count,
// both for "updated" and for the rows in the table.
void TestLanPostings::markAttendance_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // for 200: the number written

    const QString noneValid = QStringLiteral("No valid authorized learner attendance entries found.");
    const QString badDate = QStringLiteral("Attendance date must be written yyyy-MM-dd.");
    const QByteArray one = R"({"records":[{"student_id":"@ADM-10","status":"Present"}]})";
    QTest::newRow("parent") << "parent" << one << 403 << "Insufficient role permissions to mark attendance.";
    QTest::newRow("bursar") << "bursar" << one << 403 << "Insufficient role permissions to mark attendance.";
    QTest::newRow("no entries") << "admin" << QByteArray(R"({"records":[]})") << 400
                                << "No attendance records provided.";
    // An empty byte array is a signal to the test to send no body at all, which is not the same as
    // sending {}.
    QTest::newRow("empty body") << "admin" << QByteArray() << 400 << "No attendance records provided.";
    QTest::newRow("lower-case status")
        << "admin" << QByteArray(R"({"records":[{"student_id":"@ADM-10","status":"present"}]})") << 400
        << "Nothing was saved. The register holds the statuses Present, Absent, Late, Excused; it was sent "
           "\u201cpresent\u201d for Achieng Ouma.";
    QTest::newRow("day first")
        << "admin"
        << QByteArray(R"({"date":"14/03/2026","records":[{"student_id":"@ADM-10","status":"Present"}]})")
        << 400 << badDate;
    // Written in the right form but not a day of the calendar. It gets the same answer as a date
    // in the wrong form.
    QTest::newRow("no such day")
        << "admin"
        << QByteArray(R"({"date":"2026-02-30","records":[{"student_id":"@ADM-10","status":"Present"}]})")
        << 400 << badDate;
    QTest::newRow("single digits")
        << "admin"
        << QByteArray(R"({"date":"2026-3-9","records":[{"student_id":"@ADM-10","status":"Present"}]})") << 400
        << badDate;
    // Today is 2026-03-14: a day still to come, near or far, is refused by name.
    QTest::newRow("tomorrow")
        << "admin"
        << QByteArray(R"({"date":"2026-03-15","records":[{"student_id":"@ADM-10","status":"Present"}]})")
        << 400
        << "Attendance cannot be marked for 2026-03-15: that day has not come yet (today is 2026-03-14).";
    QTest::newRow("far future")
        << "admin"
        << QByteArray(R"({"date":"2099-12-31","records":[{"student_id":"@ADM-10","status":"Present"}]})")
        << 400
        << "Attendance cannot be marked for 2099-12-31: that day has not come yet (today is 2026-03-14).";
    // One mark without a "records" list, and without a date. The secretary may mark David, so the
    // limit to assigned classes met by the teacher below does not hold for this role.
    QTest::newRow("secretary, one mark at the top level")
        << "sec" << QByteArray(R"({"student_id":"@ADM-300","status":"Late","remarks":"Bus"})") << 200 << "1";
    // Of four entries only the learner the teacher teaches is written: the
    // others name nobody or are no entry at all.
    QTest::newRow("teacher, mixed entries")
        << "motieno"
        << QByteArray(R"({"date":"2026-03-13","records":[{"student_id":"@ADM-10","status":"Absent"},)"
                      R"({"student_id":9999,"status":"Present"},)"
                      R"({"student_id":0,"status":"Present"},"not an object"]})")
        << 200 << "1";
    // A learner outside the teacher's classes is skipped and the answer
    // says so; the class's own learners are written.
    QTest::newRow("teacher, one of another's learners")
        << "motieno"
        << QByteArray(R"({"records":[{"student_id":"@ADM-10","status":"Absent"},)"
                      R"({"student_id":"@ADM-300","status":"Present"}]})")
        << 200 << "1";
    // Only learners outside the teacher's classes: the teacher's want of
    // right, as for marks.
    const QString outsideScope = QStringLiteral("You can only act for learners in your assigned classes.");
    QTest::newRow("teacher, only others' learners")
        << "motieno" << QByteArray(R"({"records":[{"student_id":"@ADM-300","status":"Present"}]})") << 403
        << outsideScope;
}

void TestLanPostings::markAttendance()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);

    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    // post() always sends a JSON object, so the row without a body has to go through lanCall()
    // directly.
    const LanAnswer answer = body.isEmpty()
        ? lanCall(m_server->serverPort(), "POST", "/api/mark-attendance", tokenFor(who))
        : post("/api/mark-attendance", who, withIds(body));
    QCOMPARE(answer.status, status);
    if (status != 200) {
        // Refusals are compared in full here, so the wording in the table must match to the
        // letter, curly quotes included.
        QCOMPARE(answer.message(), message);
        QCOMPARE(rowsOf(QStringLiteral("attendance")), 0);
        QCOMPARE(executed.size(), 0);
        return;
    }
    // The answer's count and the table's are both checked. They agree here because no row names a
    // learner twice; a later test has them differ.
    QCOMPARE(answer.json().value(QStringLiteral("updated")).toInt(), message.toInt());
    QCOMPARE(rowsOf(QStringLiteral("attendance")), message.toInt());
    QCOMPARE(executed.size(), 1);
    // The phone hears what the desktop is told, and of any learner skipped.
    QVERIFY2(answer.message().startsWith(executed.first().first().toString()), qPrintable(answer.message()));
    // Compares two truths: the sentence about skipped learners must be there exactly when the
    // count is above zero, so neither can appear without the other.
    QCOMPARE(answer.message().endsWith(QLatin1String("outside your assigned classes were skipped.")),
        answer.json().value(QStringLiteral("skipped_outside_scope")).toInt() > 0);
}

// A row may carry what the phone last saw, in read_status and read_remarks. A change is accepted
// if that matches the mark that stands. Example: the desk has "Excused/Clinic"; "Present" sent
// with read_status "Excused" and read_remarks "Clinic" is stored, while "Absent" sent with
// read_status "Unmarked" gets 409.
void TestLanPostings::phoneRegisterIsHeldAgainstWhatItRead_data()
{
    QTest::addColumn<QByteArray>("row"); // Achieng's row of the posting
    QTest::addColumn<int>("status");     // the answer's
    QTest::addColumn<QString>("stored"); // Achieng's mark afterwards, "status/remarks"
    QTest::addColumn<QString>("named");  // in the refusal

    // Another desk marked Achieng "Excused" with a note after the phone
    // read her unmarked; David has no mark.
    const QString desks = QStringLiteral("Excused/Clinic");
    QTest::newRow("older phone over the desk's mark")
        << QByteArray(R"({"student_id":"@ADM-10","status":"Late"})") << 409 << desks
        << "The attendance status of Achieng Ouma changed to \u201cExcused\u201d";
    QTest::newRow("older phone's note over the desk's")
        << QByteArray(R"({"student_id":"@ADM-10","status":"Excused","remarks":"Bus"})") << 409 << desks
        << "The remarks of Achieng Ouma changed to \u201cClinic\u201d";
    QTest::newRow("older phone repeats the mark that stands")
        << QByteArray(R"({"student_id":"@ADM-10","status":"Excused"})") << 200 << desks << "";
    QTest::newRow("read unmarked") << QByteArray(
        R"({"student_id":"@ADM-10","status":"Absent","read_status":"Unmarked"})")
                                   << 409 << desks << "Achieng Ouma";
    // The row has no "remarks" key, so only the status changes and the note stays:
    // "Present/Clinic". The next row sends an empty one, and that clears the note. Missing and
    // empty are different requests.
    QTest::newRow("read the desk's mark, changes the status") << QByteArray(
        R"({"student_id":"@ADM-10","status":"Present","read_status":"Excused",)"
        R"("read_remarks":"Clinic"})") << 200 << "Present/Clinic"
                                                              << "";
    QTest::newRow("read the desk's mark, clears the note") << QByteArray(
        R"({"student_id":"@ADM-10","status":"Excused","remarks":"","read_status":"Excused",)"
        R"("read_remarks":"Clinic"})") << 200 << "Excused/"
                                                           << "";
    QTest::newRow("read the status without its note")
        << QByteArray(
               R"({"student_id":"@ADM-10","status":"Excused","remarks":"Bus","read_status":"Excused"})")
        << 409 << desks << "The remarks of Achieng Ouma changed to \u201cClinic\u201d";
    // Status and read_status are equal, so the phone changed nothing. It is no conflict, even
    // though the phone read "Absent" and the desk has "Excused" by now; the desk's mark is left
    // alone.
    QTest::newRow("left as read, the desk's mark stands")
        << QByteArray(R"({"student_id":"@ADM-10","status":"Absent","read_status":"Absent"})") << 200 << desks
        << "";
}

// The phone's register overwrote a desk's "Excused" and deleted its note,
// answering "updated": it is held against what it read, as the desk's is.
void TestLanPostings::phoneRegisterIsHeldAgainstWhatItRead()
{
    QFETCH(QByteArray, row);
    QFETCH(int, status);
    QFETCH(QString, stored);
    QFETCH(QString, named);
    DatabaseManager &db = DatabaseManager::instance();
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    const int david = m_ids.value(QStringLiteral("ADM-300"));
    // Written before the post and for the same day, 13 March, so the phone's row meets a mark it
    // may not know of.
    QVERIFY(otherDeskWrites(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                           "VALUES (%1, '2026-03-13', 'Excused', 'Clinic');")
                                .arg(achieng)));
    // David's row is added behind the one under test. It says he was read unmarked, which is true,
    // so by itself it would be stored. That makes him the witness for whether a refusal holds back
    // the whole register.
    const LanAnswer answer = post("/api/mark-attendance", QStringLiteral("admin"),
        withIds(R"({"date":"2026-03-13","records":[)" + row
            + R"(,{"student_id":"@ADM-300","status":"Absent","read_status":"Unmarked"}]})"));
    QCOMPARE(answer.status, status);
    AttendanceRecord mark;
    QVERIFY(db.attendanceForDate(achieng, QStringLiteral("2026-03-13"), &mark));
    QCOMPARE(mark.status + QLatin1Char('/') + mark.remarks, stored);
    // A refusal saves nothing, names the learner and the mark that stands
    // now, which the phone posts over once it read it.
    QCOMPARE(db.attendanceForDate(david, QStringLiteral("2026-03-13"), nullptr), status == 200);
    if (status == 200)
        return;
    QVERIFY2(
        answer.message().contains(named) && answer.message().startsWith(QLatin1String("Nothing was saved")),
        qPrintable(answer.message()));
    const QJsonArray conflicts = answer.json().value(QStringLiteral("conflicts")).toArray();
    // One conflict, Achieng's. David is held back by the refusal but is not in conflict, so he
    // must not be listed.
    QCOMPARE(conflicts.size(), 1);
    const QJsonObject standing = conflicts.first().toObject();
    QCOMPARE(standing.value(QStringLiteral("student_id")).toInt(), achieng);
    QCOMPARE(standing.value(QStringLiteral("status")).toString(), QStringLiteral("Excused"));
    QCOMPARE(standing.value(QStringLiteral("remarks")).toString(), QStringLiteral("Clinic"));
    QJsonObject again = withIds(R"({"date":"2026-03-13","records":[)" + row + "]}");
    QJsonArray records = again.value(QStringLiteral("records")).toArray();
    QJsonObject changed = records.first().toObject();
    // Whatever the row claimed to have read is overwritten with the mark named in the refusal, as
    // a phone would do after showing it to the user.
    changed.insert(QStringLiteral("read_status"), standing.value(QStringLiteral("status")));
    changed.insert(QStringLiteral("read_remarks"), standing.value(QStringLiteral("remarks")));
    // JSON objects and arrays are values here, so the changed row is a copy. It must be put back
    // into the list, and the list into the body, or the old row would be sent again.
    records.replace(0, changed);
    again.insert(QStringLiteral("records"), records);
    QCOMPARE(post("/api/mark-attendance", QStringLiteral("admin"), again).status, 200);
    QVERIFY(db.attendanceForDate(achieng, QStringLiteral("2026-03-13"), &mark));
    // The second try must win with the status it posted. The conflict list therefore holds enough
    // for a phone to resolve the clash without another request.
    QCOMPARE(mark.status, changed.value(QStringLiteral("status")).toString());
}

// The register is written in one statement; a mark the store refuses must
// still fail alone, the register's other marks written.
void TestLanPostings::markTheStoreRefusesUndidTheRestOfTheRegister()
{
    const int david = m_ids.value(QStringLiteral("ADM-300"));
    // RAISE(ABORT) undoes only the statement that hit it and leaves the transaction open, so the
    // store can still write the other marks. The trigger fires for David alone.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_one_mark BEFORE INSERT ON attendance "
                                   "WHEN NEW.student_id = %1 BEGIN "
                                   "SELECT RAISE(ABORT, 'This register is closed for the learner.'); END")
                        .arg(david)));
    // Three entries for two learners. David's is refused and both of Achieng's are written, so
    // "updated" is 2 while the table holds one row, with the later "Late" standing.
    const LanAnswer answer = post("/api/mark-attendance", QStringLiteral("admin"),
        withIds(R"({"date":"2026-03-13","records":[{"student_id":"@ADM-10","status":"Present"},)"
                R"({"student_id":"@ADM-300","status":"Absent"},)"
                R"({"student_id":"@ADM-10","status":"Late","remarks":"Bus"}]})"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(QStringLiteral("updated")).toInt(), 2);
    QCOMPARE(rowsOf(QStringLiteral("attendance")), 1);
    AttendanceRecord mark;
    QVERIFY(DatabaseManager::instance().attendanceForDate(
        m_ids.value(QStringLiteral("ADM-10")), QStringLiteral("2026-03-13"), &mark));
    QCOMPARE(mark.status, QStringLiteral("Late"));

    // Every mark refused: nothing is written and the store's reason is told.
    const LanAnswer refused = post("/api/mark-attendance", QStringLiteral("admin"),
        withIds(R"({"date":"2026-03-13","records":[{"student_id":"@ADM-300","status":"Absent"}]})"));
    QCOMPARE(refused.status, 400);
    QVERIFY2(refused.message().contains(QStringLiteral("This register is closed for the learner.")),
        qPrintable(refused.message()));
    QCOMPARE(rowsOf(QStringLiteral("attendance")), 1);
}

// Two routes that write many rows share one rule: what could be stored is stored, and the answer
// counts and explains the rest. "counted" is the name of the answer's field, which differs by
// route.
void TestLanPostings::partOfAPostingTheStoreRefusedIsTold_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("table");   // where the store refuses David's row
    QTest::addColumn<QString>("counted"); // the answer's count of rows stored
    QTest::addColumn<QString>("told");

    // "@route" is not one of init()'s names. The route is created inside the test, which enters
    // its id in m_ids before it calls withIds().
    QTest::newRow("transport billing") << QByteArray("/api/welfare/bill-transport")
                                       << QByteArray(R"({"route_id":"@route"})") << "fee_transactions"
                                       << "billed"
                                       << "1 rider(s) could not be billed. Last error: Closed for David.";
    QTest::newRow("register") << QByteArray("/api/mark-attendance")
                              << QByteArray(
                                     R"({"date":"2026-03-13","records":[{"student_id":"@ADM-10",)"
                                     R"("status":"Present"},{"student_id":"@ADM-300","status":"Absent"}]})")
                              << "attendance"
                              << "updated"
                              << "1 mark(s) could not be saved. Last error: Closed for David.";
}

// The store's sentence about rows it could not write was dropped from the
// portal's answer, which read as if every rider was billed.
void TestLanPostings::partOfAPostingTheStoreRefusedIsTold()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, table);
    QFETCH(QString, counted);
    QFETCH(QString, told);

    DatabaseManager &db = DatabaseManager::instance();
    TransportRouteRecord route;
    route.routeName = QStringLiteral("Kisumu Road");
    route.termFee = 4000;
    QVERIFY(db.saveTransportRoute(route));
    // The database is fresh and this route was saved last, so the highest id is its own.
    m_ids.insert(
        QStringLiteral("route"), scalarOf(QStringLiteral("SELECT MAX(id) FROM transport_routes")).toInt());
    // Both learners ride, so billing has two rows to write: one goes through and David's meets the
    // trigger. The register row of the table doesn't need the riders and is not disturbed by them.
    for (const char *learner : {"ADM-10", "ADM-300"})
        QVERIFY(db.assignTransportRider(m_ids.value(QString::fromLatin1(learner)),
            m_ids.value(QStringLiteral("route")), QString(), QString()));
    // The two arg() calls must stay apart. In one call, arg(table, id) would take the number as a
    // field width and leave %2 in the SQL.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_david BEFORE INSERT ON %1 WHEN NEW.student_id = %2 "
                                   "BEGIN SELECT RAISE(ABORT, 'Closed for David.'); END")
                        .arg(table)
                        .arg(m_ids.value(QStringLiteral("ADM-300")))));

    const LanAnswer answer = post(target, QStringLiteral("admin"), withIds(body));
    // Still 200, because part of the posting was stored. Only "failed" and the sentence tell the
    // phone that something is missing.
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(counted).toInt(), 1);
    QCOMPARE(answer.json().value(QStringLiteral("failed")).toInt(), 1);
    QVERIFY2(answer.message().contains(told), qPrintable(answer.message()));
    // A count for Achieng alone: the row that was stored has to be hers, which a count of the
    // whole table would not show.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE student_id = ?").arg(table),
                 {m_ids.value(QStringLiteral("ADM-10"))})
                 .toInt(),
        1);
}

// A failure that undoes the whole transaction (as a full disk does) left
// the register to be written mark by mark outside it: stored, while the
// phone was told the posting failed.
void TestLanPostings::failureThatUndoesTheTransactionStoresNoMark()
{
    const int david = m_ids.value(QStringLiteral("ADM-300"));
    // RAISE(ROLLBACK) ends the whole transaction, unlike the ABORT of the tests above. Any
    // statement run after it would be committed on its own, so the store must not go on mark by
    // mark here.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER undo_the_posting BEFORE INSERT ON attendance "
                                   "WHEN NEW.student_id = %1 BEGIN "
                                   "SELECT RAISE(ROLLBACK, 'The disk is full.'); END")
                        .arg(david)));
    const LanAnswer answer = post("/api/mark-attendance", QStringLiteral("admin"),
        withIds(R"({"date":"2026-03-13","records":[{"student_id":"@ADM-10","status":"Present"},)"
                R"({"student_id":"@ADM-300","status":"Absent"}]})"));
    // Only a failure is asked for, not a certain status. What counts is the next line: Achieng's
    // entry comes first and is valid, and it must not be stored either.
    QVERIFY2(answer.status >= 400, qPrintable(answer.message()));
    QCOMPARE(rowsOf(QStringLiteral("attendance")), 0);
}

void TestLanPostings::learnerNamedTwiceInARegisterKeepsTheLastMark()
{
    const LanAnswer answer = post("/api/mark-attendance", QStringLiteral("admin"),
        withIds(R"({"date":"2026-03-13","records":[{"student_id":"@ADM-300","status":"Absent",)"
                R"("remarks":"Fever"},{"student_id":"@ADM-10","status":"Present"},)"
                R"({"student_id":"@ADM-300","status":"Excused","remarks":"Clinic \u00e9 note"}]})"));
    QCOMPARE(answer.status, 200);
    // "updated" counts entries written, three, and not learners, two. The table keeps one row for
    // a learner and a day.
    QCOMPARE(answer.json().value(QStringLiteral("updated")).toInt(), 3);
    QCOMPARE(rowsOf(QStringLiteral("attendance")), 2);
    AttendanceRecord mark;
    QVERIFY(DatabaseManager::instance().attendanceForDate(
        m_ids.value(QStringLiteral("ADM-300")), QStringLiteral("2026-03-13"), &mark));
    QCOMPARE(mark.status, QStringLiteral("Excused"));
    QCOMPARE(mark.remarks, QStringLiteral("Clinic \u00e9 note"));
}

// Three users by three routes, nine rows. The accountant is missing on purpose: other tests use
// "acct" to read the figures, record an expense and issue a credit note.
void TestLanPostings::financeRoutesRefuseOtherRoles_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    for (const char *who : {"motieno", "sec", "parent"}) {
        QTest::addRow("%s reads", who)
            << QString::fromLatin1(who) << QByteArray("GET") << QByteArray("/api/finance-ops");
        QTest::addRow("%s spends", who)
            << QString::fromLatin1(who) << QByteArray("POST") << QByteArray("/api/record-expense");
        QTest::addRow("%s credits", who)
            << QString::fromLatin1(who) << QByteArray("POST") << QByteArray("/api/record-bursary-or-credit");
    }
}

void TestLanPostings::financeRoutesRefuseOtherRoles()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    // The body has all that either route needs, learner, amount and payee, so the role is the only
    // thing left to refuse. A GET is sent without it.
    const QByteArray body = QStringLiteral(R"({"student_id":%1,"amount":500,"payee":"Unga Ltd"})")
                                .arg(m_ids.value(QStringLiteral("ADM-10")))
                                .toLatin1();
    const LanAnswer answer = lanCall(
        m_server->serverPort(), method, target, tokenFor(who), method == "POST" ? body : QByteArray());
    QCOMPARE(answer.status, 403);
    QCOMPARE(answer.message(), QStringLiteral("Principal or Bursar access required."));
    // Both tables are empty in a fresh database, so a sum of 0 covers the expense and the bursary
    // routes in one check.
    QCOMPARE(rowsOf(QStringLiteral("school_expenses")) + rowsOf(QStringLiteral("fee_transactions")), 0);
}

void TestLanPostings::financeOpsShowsVouchersAndTotals()
{
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    // Written straight into the tables, because receipt numbers and dates are given by the server
    // when posted. The amounts are all different, so a total that takes in a wrong row shows in
    // the sum. The three placeholders are filled in order, one per row.
    execOrFail(
        QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES "
            "('INV-1', ?, 'INVOICE', 'Tuition', 'System Billing', '', 20000, 'Term 1', '2026', '2026-01-10', "
            "'x'), "
            "('CRN-1', ?, 'CREDIT_NOTE', 'Waiver', 'Credit Note', '', 1500, 'Term 1', '2026', '2026-01-11', "
            "'x'), "
            "('RCT-1', ?, 'PAYMENT', 'Tuition', 'Cash', '', 3000, 'Term 1', '2026', '2026-01-12', 'x')"),
        {achieng, achieng, achieng});
    // One voucher from an earlier year and one cancelled, to show which of them the totals take
    // in. The approver, the status and the date could not be set through the portal.
    execOrFail(QStringLiteral(
        "INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, payment_mode, "
        "ref_code, approved_by, status, notes) VALUES "
        "('VCH-2025-0001', '2025-11-02', 'Repairs', 2500, 'Fundi', 'Cash', '', 'admin', 'Disbursed', ''), "
        "('VCH-2026-0002', '2026-02-02', 'Food & Dining', 1800.5, 'Unga Ltd', 'M-Pesa B2C', 'QX1', "
        "'bursar', 'Cancelled', 'wrong'), "
        "('VCH-2026-0003', '2026-03-02', 'Transport', 1000, 'Fuel Co', 'Cash', '', 'admin', 'Approved', "
        "'')"));

    const LanAnswer answer
        = lanCall(m_server->serverPort(), "GET", "/api/finance-ops", tokenFor(QStringLiteral("acct")));
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    const QJsonArray expenses = json.value(QStringLiteral("expenses")).toArray();
    QStringList vouchers;
    for (const QJsonValue &entry : expenses)
        vouchers.append(entry.toObject().value(QStringLiteral("voucher_no")).toString());
    // Newest first. The cancelled voucher is listed although it doesn't count in the total.
    QCOMPARE(vouchers, QStringList({"VCH-2026-0003", "VCH-2026-0002", "VCH-2025-0001"}));
    QCOMPARE(
        expenses.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("Cancelled"));
    QCOMPARE(expenses.at(1).toObject().value(QStringLiteral("amount")).toDouble(), 1800.5);
    // Every year counts; the cancelled voucher does not.
    QCOMPARE(json.value(QStringLiteral("total_expenses_ytd")).toDouble(), 3500.0);
    QCOMPARE(json.value(QStringLiteral("total_collected")).toDouble(), 3000.0);
    // The credit note lowers what was invoiced and is not money collected: 20000 - 1500 = 18500.
    QCOMPARE(json.value(QStringLiteral("total_invoiced")).toDouble(), 18500.0);
    // Collected less spent, 3000 - 3500 = -500. The figure may be negative and is not held at
    // zero.
    QCOMPARE(json.value(QStringLiteral("net_cashbook")).toDouble(), -500.0);
    QVERIFY(json.contains(QStringLiteral("school_name")));
}

void TestLanPostings::recordExpense_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("stored"); // category | mode | payee, or empty when refused

    // An empty text marks a row that must be refused. All of them get one and the same message, so
    // the table needs no column for it.
    const QString refused;
    // Neither category nor mode is sent, so both defaults show. The payee is stored without the
    // blanks around it.
    QTest::newRow("defaults") << "acct" << QByteArray(R"({"amount":4200.5,"payee":" Unga Ltd "})")
                              << "Food & Dining|M-Pesa B2C|Unga Ltd";
    // Also sends a status and an approver. The test checks further down that the stored voucher
    // has neither of them.
    QTest::newRow("given category and mode")
        << "bursar"
        << QByteArray(R"({"amount":900,"payee":"Fuel Co","category":"Transport","payment_mode":"Cash",)"
                      R"("ref_code":"QX7","notes":"Trip","status":"Cancelled","approved_by":"someone"})")
        << "Transport|Cash|Fuel Co";
    QTest::newRow("amount as text") << "admin" << QByteArray(R"({"amount":"4200","payee":"Unga Ltd"})")
                                    << refused;
    QTest::newRow("zero amount") << "admin" << QByteArray(R"({"amount":0,"payee":"Unga Ltd"})") << refused;
    QTest::newRow("negative amount") << "admin" << QByteArray(R"({"amount":-5,"payee":"Unga Ltd"})")
                                     << refused;
    QTest::newRow("amount beyond any number")
        << "admin" << QByteArray(R"({"amount":1e999,"payee":"Unga Ltd"})") << refused;
    // A payee of blanks alone counts as none.
    QTest::newRow("no payee") << "admin" << QByteArray(R"({"amount":50,"payee":"  "})") << refused;
}

void TestLanPostings::recordExpense()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, body);
    QFETCH(QString, stored);

    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    const LanAnswer answer = post("/api/record-expense", who, postingBody(body));
    if (stored.isEmpty()) {
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.message(), QStringLiteral("Payee and positive amount are required."));
        QCOMPARE(rowsOf(QStringLiteral("school_expenses")), 0);
        QCOMPARE(executed.size(), 0);
        return;
    }
    QCOMPARE(answer.status, 200);
    const QString voucher = answer.json().value(QStringLiteral("voucher_no")).toString();
    // The first voucher in an empty table, numbered within the year of the test's fixed date, 14
    // March 2026.
    QCOMPARE(voucher, QStringLiteral("VCH-2026-0001"));
    QCOMPARE(answer.message(), QStringLiteral("Voucher VCH-2026-0001 recorded."));
    QCOMPARE(executed.size(), 1);
    // The desktop is told who recorded the voucher; the phone's own message leaves that out. The
    // two texts are separate here, unlike those for a mark.
    QCOMPARE(executed.first().first().toString(),
        QStringLiteral("Expense VCH-2026-0001 recorded via Mobile App by %1").arg(who));
    const QList<SchoolExpenseRecord> vouchers = DatabaseManager::instance().schoolExpenses();
    QCOMPARE(vouchers.size(), 1);
    const SchoolExpenseRecord &row = vouchers.first();
    // Three fields are joined so that one column of the table can hold them and a failure shows
    // them together.
    QCOMPARE(QStringList({row.category, row.paymentMode, row.payee}).join(QLatin1Char('|')), stored);
    // The body cannot set the approver, the status or the date.
    QCOMPARE(row.approvedBy, who);
    QCOMPARE(row.status, QStringLiteral("Disbursed"));
    QCOMPARE(row.expenseDate, QStringLiteral("2026-03-14"));
}

void TestLanPostings::bursaryOrCredit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The four parts are joined by "|", so a text ending in "|" means an empty reference.
    QTest::addColumn<QString>("stored"); // type | votehead | method | reference, or the refusal

    const QString invalid = QStringLiteral("Valid learner and positive amount required.");
    QTest::newRow("bursary with defaults")
        << QByteArray(R"({"mode":"Bursary","student_id":"@ADM-10","amount":5000})") << 200
        << "PAYMENT|Tuition & School Fees|Bursary (NG-CDF Bursary)|";
    // The mode is matched without regard to capitals or the blanks around it. Any other word, or
    // none, makes a credit note, as the two rows after this one show.
    QTest::newRow("bursary in capitals with blanks") << QByteArray(
        R"({"mode":"  BURSARY ","student_id":"@ADM-10","amount":5000,"sponsor_or_reason":"Equity Wings",)"
        R"("votehead":"Boarding","ref_code":"EQ-77"})")
                                                     << 200
                                                     << "PAYMENT|Boarding|Bursary (Equity Wings)|EQ-77";
    // For a credit note the votehead column holds the reason or its default, so the posted
    // "Boarding" must not turn up there.
    QTest::newRow("no mode: credit note ignoring the votehead")
        << QByteArray(R"({"student_id":"@ADM-10","amount":1200,"votehead":"Boarding","ref_code":"W-1"})")
        << 200 << "CREDIT_NOTE|Fee Waiver / Credit Note|Credit Note|W-1";
    QTest::newRow("another word: credit note with its reason") << QByteArray(
        R"({"mode":"waiver","student_id":"@ADM-10","amount":1200,"sponsor_or_reason":"Orphan relief"})")
                                                               << 200
                                                               << "CREDIT_NOTE|Orphan relief|Credit Note|";
    QTest::newRow("amount as text") << QByteArray(
        R"({"mode":"bursary","student_id":"@ADM-10","amount":"5000"})")
                                    << 400 << invalid;
    QTest::newRow("negative amount") << QByteArray(R"({"student_id":"@ADM-10","amount":-1})") << 400
                                     << invalid;
    QTest::newRow("no learner") << QByteArray(R"({"mode":"bursary","amount":100})") << 400 << invalid;
    // The id is a proper number, so the route lets it through and the database's foreign key
    // refuses it. Both kinds of posting are tried, since each must pass that refusal on and store
    // nothing.
    QTest::newRow("bursary, unknown learner")
        << QByteArray(R"({"mode":"bursary","student_id":9999,"amount":100})") << 400 << "FOREIGN KEY";
    QTest::newRow("credit, unknown learner")
        << QByteArray(R"({"student_id":9999,"amount":100})") << 400 << "FOREIGN KEY";
}

void TestLanPostings::bursaryOrCredit()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, stored);

    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    const LanAnswer answer = post("/api/record-bursary-or-credit", QStringLiteral("bursar"), withIds(body));
    QCOMPARE(answer.status, status);
    if (status != 200) {
        // contains() and not equality, because for an unknown learner the table gives only a piece
        // of the database's own sentence.
        QVERIFY2(answer.message().contains(stored), qPrintable(answer.message()));
        QCOMPARE(rowsOf(QStringLiteral("fee_transactions")), 0);
        QCOMPARE(executed.size(), 0);
        return;
    }
    const QList<FeeTransactionRecord> ledger = DatabaseManager::instance().feeTransactions();
    QCOMPARE(ledger.size(), 1);
    const FeeTransactionRecord &row = ledger.first();
    QCOMPARE(
        QStringList({row.txType, row.votehead, row.paymentMethod, row.referenceCode}).join(QLatin1Char('|')),
        stored);
    QCOMPARE(row.studentId, m_ids.value(QStringLiteral("ADM-10")));
    // Both postings are the token's user's, not the desk's.
    QVERIFY2(row.recordedBy.contains(QLatin1String("bursar")), qPrintable(row.recordedBy));
    QCOMPARE(executed.size(), 1);
    // Only a bursary's texts are checked here. Those of a credit note carry its number and have a
    // test of their own below.
    if (row.txType == QLatin1String("PAYMENT")) {
        QCOMPARE(answer.message(), QStringLiteral("Bursary receipt posted."));
        QCOMPARE(executed.first().first().toString(),
            QStringLiteral("Bursary posted for learner #%1 via Mobile App by bursar").arg(row.studentId));
    }
}

void TestLanPostings::creditNoteNumberIsTheLedgersAndTheSignals()
{
    // Two rows already in the ledger: the note takes the running number after them.
    const int achieng = m_ids.value(QStringLiteral("ADM-10"));
    // The two bursaries are payments, not credit notes. The note still becomes number 3, so the
    // running number covers the whole ledger and not one type.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(post("/api/record-bursary-or-credit", QStringLiteral("admin"),
                    withIds(R"({"mode":"bursary","student_id":"@ADM-10","amount":10})"))
                    .status
            == 200);
    }
    // Made after the two bursaries, so the single signal expected below is the note's.
    QSignalSpy executed(m_server.get(), &SchoolLanServer::lanActionExecuted);
    const LanAnswer answer = post("/api/record-bursary-or-credit", QStringLiteral("acct"),
        QJsonObject{{QStringLiteral("student_id"), achieng}, {QStringLiteral("amount"), 750.25}});
    QCOMPARE(answer.status, 200);
    const QString receipt = answer.json().value(QStringLiteral("receipt_no")).toString();
    QCOMPARE(receipt, QStringLiteral("CRN-2026-0003"));
    QCOMPARE(answer.message(), QStringLiteral("Credit Note CRN-2026-0003 issued."));
    QCOMPARE(executed.size(), 1);
    QCOMPARE(executed.first().first().toString(),
        QStringLiteral("Credit Note CRN-2026-0003 issued via Mobile App by acct"));
    // value(0) gives an empty record if nothing is found, so a wrong receipt number fails in the
    // comparisons below and doesn't crash the test.
    const FeeTransactionRecord note = DatabaseManager::instance().feeTransactions(receipt).value(0);
    // 750.25 can be held exactly in a double, so comparing for equality is sound.
    QCOMPARE(note.amount, 750.25);
    QCOMPARE(note.recordedBy, QStringLiteral("acct"));
    QCOMPARE(note.term, QStringLiteral("Term 1"));
}

void TestLanPostings::unboundedAmountsTurnedFinanceTotalsNull()
{
    // Each amount is a positive number, so a check for "above zero" alone would let it pass. 1e308
    // is finite, but two of them add up to infinity, which JSON can't hold and Qt writes as null.
    // 5e-324 is the smallest a double can hold, far below a cent. 100000000.01 is one cent over
    // the limit.
    const QList<QPair<QByteArray, QByteArray>> postings = {
        {"/api/record-expense", R"({"amount":1e308,"payee":"Unga Ltd"})"},
        {"/api/record-expense", R"({"amount":5e-324,"payee":"Unga Ltd"})"},
        {"/api/record-expense", R"({"amount":100000000.01,"payee":"Unga Ltd"})"},
        {"/api/record-bursary-or-credit", R"({"student_id":"@ADM-10","amount":1e308})"},
        {"/api/record-bursary-or-credit", R"({"student_id":"@ADM-10","amount":5e-324})"},
        {"/api/record-bursary-or-credit", R"({"mode":"bursary","student_id":"@ADM-10","amount":1e308})"},
    };
    for (const auto &[target, body] : postings) {
        const LanAnswer answer = post(target, QStringLiteral("bursar"), withIds(body));
        QCOMPARE(answer.status, 400);
        // Only some reason is asked for, not its wording. The body is printed on failure to show
        // which posting it was.
        QVERIFY2(!answer.message().isEmpty(), body.constData());
    }
    QCOMPARE(rowsOf(QStringLiteral("school_expenses")), 0);
    QCOMPARE(rowsOf(QStringLiteral("fee_transactions")), 0);
    // Exactly 100000000 is still allowed, for an expense and for a credit note. Together with the
    // cent above it, refused earlier, this fixes the limit from both sides.
    QCOMPARE(post("/api/record-expense", QStringLiteral("bursar"),
                 postingBody(R"({"amount":100000000,"payee":"Unga Ltd"})"))
                 .status,
        200);
    QCOMPARE(post("/api/record-bursary-or-credit", QStringLiteral("bursar"),
                 withIds(R"({"student_id":"@ADM-10","amount":100000000})"))
                 .status,
        200);

    const QJsonObject json
        = lanCall(m_server->serverPort(), "GET", "/api/finance-ops", tokenFor(QStringLiteral("acct"))).json();
    for (const char *key : {"total_expenses_ytd", "total_collected", "total_invoiced", "net_cashbook"})
        QVERIFY2(json.value(QLatin1String(key)).isDouble(), key);
    QCOMPARE(json.value(QStringLiteral("total_expenses_ytd")).toDouble(), 100000000.0);
}

void TestLanPostings::lonePayeeSurrogateBrokeTheAuditChain()
{
    const LanAnswer answer = post("/api/record-expense", QStringLiteral("bursar"),
        postingBody(R"({"amount":150,"payee":"Supplier \ud800 Ltd","notes":"cough \uffff"})"));
    QCOMPARE(answer.status, 200);
    const QString fffd(QChar(QChar::ReplacementCharacter));
    const SchoolExpenseRecord stored = DatabaseManager::instance().schoolExpenses().value(0);
    // The posting is accepted and only the bad character is replaced, one for one; the text around
    // it stays.
    QCOMPARE(stored.payee, QStringLiteral("Supplier ") + fffd + QStringLiteral(" Ltd"));
    QCOMPARE(stored.notes, QStringLiteral("cough ") + fffd);
    // Starts at -1, a value no count can have, so the 0 below shows that the check really wrote
    // its result.
    int broken = -1;
    QVERIFY(DatabaseManager::instance().verifyAuditChain(nullptr, &broken));
    QCOMPARE(broken, 0);
}

// The tests need an event loop for the network but no window, so this main creates a
// QCoreApplication and runs without a display. The include after it brings in the moc code, which
// a class with Q_OBJECT in a .cpp file needs.
QTEST_GUILESS_MAIN(TestLanPostings)
#include "tst_lanpostings.moc"
