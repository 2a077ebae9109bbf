// The portal's status snapshot over 127.0.0.1: what a parent gets, which
// roles see fee figures, the collection rate, and the lists as the portal
// page reads them.
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <memory>
#include <sqlite3.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Writes one ledger row straight into the table, so a test controls the learner, type and amount
// while every other column is fixed. Amounts are passed as positive numbers for every type, credit
// notes included; the type says whether the row bills, credits or pays.
void addFeeRow(int learnerId, const QString &type, double amount)
{
    // The counter is static, so it keeps rising across test functions and data rows although each
    // of them starts on a fresh database. Two rows of one run never share a receipt number: the
    // first is T-1, the next T-2.
    static int receipt = 0;
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, ?, 'Tuition', 'Cash', '', ?, 'Term 1', '2026', "
                              "'2026-03-02', 'test')"),
        {QStringLiteral("T-%1").arg(++receipt), learnerId, type, amount});
}

// The learner's name, admission number and grade are literals, so a pass reads "Grade 7" whatever
// learnerId points at. Every pass also gets the same departure and creation time, which means
// passes made here can only be told apart in order by their insertion, not by their timestamps.
void addGatePass(int learnerId, const QString &stream, const QString &type, const QString &reason,
    const QString &status = QStringLiteral("ACTIVE"))
{
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "status, created_at) VALUES (?, 'ADM-1', 'Amani Otieno', 'Grade 7', ?, ?, ?, "
                       "'Head', '2026-03-02 10:00', '2026-03-04 17:00', ?, '2026-03-02 10:00')"),
        {learnerId, stream, type, reason, status});
}

// While it lives, the statements the school's own connection (the window's
// in the program) runs that read a whole table for the snapshot's figures:
// the learners grouped, the ledger, the marks, today's register against the
// learners, the learner list.
class WholeTableReads
{
public:
    // Takes the native SQLite handle behind the named Qt connection, so the database must already
    // be open. A trace belongs to a single connection: statements run on any other connection to
    // the same file do not reach this object, and the thread test rests on that.
    WholeTableReads()
        : m_handle(sqliteHandleOf(QSqlDatabase::database(DatabaseManager::instance().connectionName())))
    {
        // SQLite calls back as each statement starts to run and hands `this` back as the context
        // pointer. A connection holds one trace callback at a time, so a second instance on the
        // same connection would replace this one.
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &WholeTableReads::traced, this);
    }
    // A zero mask and null callback switch tracing off, so SQLite is not left with a pointer to a
    // dead object. The connection must still be open here, hence the object has to go before the
    // environment is torn down.
    ~WholeTableReads() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    // SQLite holds the address of this very object. A copy would receive no statements, and its
    // destructor would end the tracing of the original.
    WholeTableReads(const WholeTableReads &) = delete;
    WholeTableReads &operator=(const WholeTableReads &) = delete;

    // The SQL text of each match, in the order the statements ran. A statement that holds two of
    // the watched fragments is added twice, so this shows what ran rather than giving an exact
    // count.
    QStringList seen;

private:
    // The signature is the one SQLite requires of a trace callback. For a statement event the
    // third argument is the prepared statement; the event code and the last argument are not
    // needed, since only one kind of event is registered.
    static int traced(unsigned, void *self, void *statement, void *)
    {
        // This is the text as prepared, with placeholders instead of bound values, so the
        // fragments below match whatever values a query is run with.
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (!sql)
            return 0;
        // The match is exact in case and spacing. When one of these queries is reworded in the
        // program, its fragment has to be changed along with it, or the statement is no longer
        // recorded.
        for (const char *whole : {"GROUP BY grade_level, gender, boarding_status",
                 "FROM fee_transactions GROUP BY", "FROM assessments GROUP BY",
                 "JOIN students s ON s.id = a.student_id", "FROM students ORDER BY admission_no"}) {
            if (std::strstr(sql, whole))
                static_cast<WholeTableReads *>(self)->seen.append(QString::fromUtf8(sql));
        }
        return 0;
    }

    sqlite3 *m_handle;
};

// The keys come back in alphabetical order, so an expected list must be written in that order too.
// Comparing the whole list catches an added member as well as a missing one.
QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// Qt Test runs each private slot as a test and calls init and cleanup around every data row, not
// just around every function. Each row therefore has its own database and server, and row ids
// start again, which several tests rely on when they write an id into a query.
class TestLanStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parentGetsTheSchoolContextOnly();
    void feeFiguresByRole_data();
    void feeFiguresByRole();
    void collectionRate_data();
    void collectionRate();
    void listsAsThePortalReadsThem();
    void learnerListFollowsWrites_data();
    void learnerListFollowsWrites();
    void teacherFilter_data();
    void teacherFilter();
    void pollsLeaveTheLearnerListOut();
    void keptSnapshotFollowsWritesAndTheClock_data();
    void keptSnapshotFollowsWritesAndTheClock();
    void wholeTablesAreReadOffTheWindowsThread_data();
    void wholeTablesAreReadOffTheWindowsThread();

private:
    // The query is appended to the path as it stands, so it must bring its own leading "?".
    QJsonObject snapshot(const QString &role, const QByteArray &query = QByteArray());

    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

// The order matters: the environment comes first, then the empty database, then the server that
// answers from it. If the server does not start, the QVERIFY fails here and Qt Test skips the test
// body for that row.
void TestLanStatus::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
}

void TestLanStatus::cleanup()
{
    // The client goes before the environment, because its server was started on that environment's
    // database. Resetting the environment first would leave the server running over a database
    // that is being taken away.
    m_lan = LanCampusClient();
    m_env.reset();
}

// A status other than 200 is only logged with its body and does not fail the test here. The
// caller's own comparisons on the returned JSON have to do that, and the log line then explains
// the mismatch.
QJsonObject TestLanStatus::snapshot(const QString &role, const QByteArray &query)
{
    const LanCampusReply reply = m_lan.get("/api/status" + query, role);
    if (reply.status != 200)
        qWarning() << "status" << reply.status << reply.body;
    return reply.json();
}

void TestLanStatus::parentGetsTheSchoolContextOnly()
{
    // A parent's role carries the learner's id after a colon, as in "Parent:1". The answer names
    // the role without the id, which is checked below.
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    // The spy has to exist before the first request. Its count is read after both the parent's and
    // the teacher's snapshot, so it shows that neither read is reported as an action.
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const QJsonObject parent = snapshot(QStringLiteral("Parent:%1").arg(learner));
    // The complete set of members is compared, so any new member in a parent's answer fails here,
    // including one that would expose school figures.
    QCOMPARE(keysOf(parent),
        (QStringList{
            "academic_year", "campus_name", "currency", "current_term", "ok", "role", "school_name"}));
    QCOMPARE(parent.value(QStringLiteral("role")).toString(), QStringLiteral("Parent"));
    QVERIFY(parent.value(QStringLiteral("ok")).toBool());
    // Without a stored name the context and the staff snapshot differ.
    QCOMPARE(parent.value(QStringLiteral("school_name")).toString(), QStringLiteral("Your School"));
    const QJsonObject staff = snapshot(QStringLiteral("Teacher"));
    QCOMPARE(staff.value(QStringLiteral("school_name")).toString(), QStringLiteral("Registered School"));
    QCOMPARE(staff.value(QStringLiteral("campus_name")).toString(), QStringLiteral("Main Campus"));
    QVERIFY(!staff.contains(QStringLiteral("ok")));
    QCOMPARE(actions.count(), 0);

    // Any method reads the snapshot.
    const LanCampusReply posted = m_lan.post("/api/status", QStringLiteral("Teacher"), {});
    QCOMPARE(posted.status, 200);
    QVERIFY(posted.json().contains(QStringLiteral("metrics")));
}

void TestLanStatus::feeFiguresByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Principal") << "Principal" << true;
    QTest::newRow("Bursar") << "Bursar" << true;
    QTest::newRow("Academic Dean") << "Academic Dean" << false;
    // The fee desk's roles in the window, in any letter case.
    QTest::newRow("Accountant") << "Accountant" << true;
    QTest::newRow("principal in lower case") << "principal" << true;
    QTest::newRow("Teacher") << "Teacher" << false;
}

void TestLanStatus::feeFiguresByRole()
{
    QFETCH(QString, role);
    QFETCH(bool, shown);
    // With 200 invoiced and 50 paid, the outstanding balance is 200 - 50 = 150 and the collection
    // rate is 50 / 200 = 25 percent.
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    addFeeRow(learner, QStringLiteral("INVOICE"), 200);
    addFeeRow(learner, QStringLiteral("PAYMENT"), 50);

    const QJsonObject metrics = snapshot(role).value(QStringLiteral("metrics")).toObject();
    // These raw amounts must be missing altogether for a restricted role. The two formatted texts
    // checked separately stay in the answer for both kinds of role and read "Restricted" where the
    // figures are withheld.
    const QStringList hidden{
        "total_collected", "total_invoiced", "total_invoiced_formatted", "outstanding_balance"};
    if (shown) {
        QCOMPARE(metrics.value(QStringLiteral("total_collected")).toDouble(), 50.0);
        QCOMPARE(metrics.value(QStringLiteral("total_collected_formatted")).toString(),
            LocalizationManager::instance()->formatMoney(50));
        QCOMPARE(metrics.value(QStringLiteral("outstanding_formatted")).toString(),
            LocalizationManager::instance()->formatMoney(150));
        QCOMPARE(metrics.value(QStringLiteral("collection_rate")).toDouble(), 25.0);
        for (const QString &key : hidden)
            QVERIFY2(metrics.contains(key), qPrintable(key));
    } else {
        QCOMPARE(metrics.value(QStringLiteral("total_collected_formatted")).toString(),
            QStringLiteral("Restricted"));
        QCOMPARE(
            metrics.value(QStringLiteral("outstanding_formatted")).toString(), QStringLiteral("Restricted"));
        // Left out, never a rate of 0.
        QVERIFY(!metrics.contains(QStringLiteral("collection_rate")));
        for (const QString &key : hidden)
            QVERIFY2(!metrics.contains(key), qPrintable(key));
    }
}

void TestLanStatus::collectionRate_data()
{
    QTest::addColumn<double>("billed");
    QTest::addColumn<double>("credited");
    QTest::addColumn<double>("collected");
    QTest::addColumn<double>("rate");
    // With nothing billed there is no bill to divide by, and the rate is 0 although 80 came in. In
    // the next row 250 / 200 would be 125 percent and is held at 100. With credit notes the bill
    // is 300 - 100 = 200, so 50 collected makes 25.
    QTest::newRow("nothing billed") << 0.0 << 0.0 << 80.0 << 0.0;
    QTest::newRow("over-paid is capped") << 200.0 << 0.0 << 250.0 << 100.0;
    QTest::newRow("a quarter") << 200.0 << 0.0 << 50.0 << 25.0;
    QTest::newRow("credit notes lower the bill") << 300.0 << 100.0 << 50.0 << 25.0;
    QTest::newRow("unrounded") << 300.0 << 0.0 << 100.0 << 100.0 / 3.0;
}

void TestLanStatus::collectionRate()
{
    QFETCH(double, billed);
    QFETCH(double, credited);
    QFETCH(double, collected);
    QFETCH(double, rate);
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    // A zero amount writes no row at all, so "nothing billed" means a ledger without invoices
    // rather than one with an invoice of 0. The payment is written in every row.
    if (billed > 0)
        addFeeRow(learner, QStringLiteral("INVOICE"), billed);
    if (credited > 0)
        addFeeRow(learner, QStringLiteral("CREDIT_NOTE"), credited);
    addFeeRow(learner, QStringLiteral("PAYMENT"), collected);
    const QJsonObject metrics
        = snapshot(QStringLiteral("Bursar")).value(QStringLiteral("metrics")).toObject();
    QCOMPARE(metrics.value(QStringLiteral("collection_rate")).toDouble(), rate);
}

void TestLanStatus::listsAsThePortalReadsThem()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int active
        = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"));
    // The inactive learner separates two results: total_students counts active learners and stays
    // at 1, while the learner list holds both.
    insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Left"), QStringLiteral("Grade 8"),
        QStringLiteral("Boarder"), QStringLiteral("Inactive"));
    addGatePass(active, QLatin1String(""), QLatin1String(""), QLatin1String(""));
    addGatePass(active, QStringLiteral("East"), QStringLiteral("Medical"), QStringLiteral("Clinic"),
        QStringLiteral("RETURNED"));
    const int teacher = insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Otieno Odhiambo")});
    // Week 10 is in force, yet as plain text "Week 10" sorts before "Week 9". Picking the highest
    // label by text order would choose the old week and its "Old Zone", so these two labels catch
    // that mistake.
    for (const auto &[week, area] :
        QList<QPair<QString, QString>>{{QStringLiteral("Week 9 (Term 1)"), QStringLiteral("Old Zone")},
            {QStringLiteral("Week 10 (Term 1)"), QStringLiteral("Main Gate")}})
        execOrFail(QStringLiteral("INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days) "
                                  "VALUES (?, ?, ?, 'Mon-Fri')"),
            {teacher, week, area});
    // The angle brackets check that the name arrives in the JSON exactly as stored, with no HTML
    // escaping applied on the way.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Greenfield <Academy>")));

    const QJsonObject json = snapshot(QStringLiteral("Secretary"), "?students=1");
    QCOMPARE(json.value(QStringLiteral("school_name")).toString(), QStringLiteral("Greenfield <Academy>"));
    QCOMPARE(json.value(QStringLiteral("viewer_role")).toString(), QStringLiteral("Secretary"));
    QCOMPARE(json.value(QStringLiteral("portal_url")).toString(), m_lan.server().portalUrl());
    // The test clock's moment, on a 12-hour clock with an English month.
    QCOMPARE(json.value(QStringLiteral("server_time")).toString(),
        QLocale(QLocale::English).toString(Clock::now(), QStringLiteral("hh:mm AP, dd MMM yyyy")));
    // The comparison above uses the same format string one would expect in the program; this
    // pattern pins the visible shape by itself, with two-digit hours and days and a three-letter
    // month.
    QVERIFY(json.value(QStringLiteral("server_time"))
                .toString()
                .contains(QRegularExpression("^\\d\\d:\\d\\d [AP]M, \\d\\d [A-Z][a-z]{2} \\d{4}$")));

    const QJsonObject metrics = json.value(QStringLiteral("metrics")).toObject();
    QCOMPARE(metrics.value(QStringLiteral("total_students")).toInt(), 1);
    // Two passes exist, but only the one with status ACTIVE counts; the RETURNED one still appears
    // in the list of passes.
    QCOMPARE(metrics.value(QStringLiteral("active_exeat_count")).toInt(), 1);
    QCOMPARE(metrics.value(QStringLiteral("tod_roster")).toString(),
        QStringLiteral("Otieno Odhiambo (Main Gate)"));
    QCOMPARE(metrics.value(QStringLiteral("currency_code")).toString(), QStringLiteral("KES"));

    // Passes newest first; an empty stream and empty texts keep their separators.
    const QJsonArray passes = json.value(QStringLiteral("gate_passes")).toArray();
    QCOMPARE(passes.size(), 2);
    const QJsonObject returned = passes.at(0).toObject();
    QCOMPARE(returned.value(QStringLiteral("status")).toString(), QStringLiteral("RETURNED"));
    QCOMPARE(returned.value(QStringLiteral("grade")).toString(), QStringLiteral("Grade 7 East"));
    QCOMPARE(returned.value(QStringLiteral("reason")).toString(), QStringLiteral("Medical \u2014 Clinic"));
    const QJsonObject bare = passes.at(1).toObject();
    QCOMPARE(bare.value(QStringLiteral("grade")).toString(), QStringLiteral("Grade 7 "));
    QCOMPARE(bare.value(QStringLiteral("reason")).toString(), QStringLiteral(" \u2014 "));

    // Learners of every status, in admission order, with four members only.
    const QJsonArray learners = json.value(QStringLiteral("students")).toArray();
    QCOMPARE(learners.size(), 2);
    QCOMPARE(keysOf(learners.at(1).toObject()), (QStringList{"adm", "grade", "id", "name"}));
    QCOMPARE(
        learners.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Baraka Left"));

    // The roster keeps every week; the snapshot lists the week in force.
    const QJsonArray duties = json.value(QStringLiteral("duties")).toArray();
    QCOMPARE(duties.size(), 1);
    QCOMPARE(
        duties.at(0).toObject().value(QStringLiteral("week")).toString(), QStringLiteral("Week 10 (Term 1)"));
    QCOMPARE(duties.at(0).toObject().value(QStringLiteral("teacher_name")).toString(),
        QStringLiteral("Otieno Odhiambo"));

    const QJsonArray faculty = json.value(QStringLiteral("faculty")).toArray();
    QCOMPARE(faculty.size(), 1);
    QCOMPARE(faculty.at(0).toObject().value(QStringLiteral("staff_no")).toString(), QStringLiteral("TSC-1"));
    QCOMPARE(faculty.at(0).toObject().value(QStringLiteral("duty")).toString(), QStringLiteral("Main Gate"));
    QCOMPARE(json.value(QStringLiteral("hardware")).toArray().size(), 0);
}

void TestLanStatus::learnerListFollowsWrites_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("after"); // "adm name grade" of each learner
    QTest::newRow("renamed") << "UPDATE students SET full_name = 'Amani Wanjiru' WHERE admission_no = 'ADM-1'"
                             << QStringList{"ADM-1 Amani Wanjiru Grade 7", "ADM-2 Baraka Kip Grade 8"};
    QTest::newRow("moved up") << "UPDATE students SET grade_level = 'Grade 9' WHERE admission_no = 'ADM-2'"
                              << QStringList{"ADM-1 Amani Otieno Grade 7", "ADM-2 Baraka Kip Grade 9"};
    // Changing ADM-2 to ADM-0 also moves the learner to the front, so this row checks that the
    // kept list is sorted again and not merely patched in place.
    QTest::newRow("new number") << "UPDATE students SET admission_no = 'ADM-0' WHERE admission_no = 'ADM-2'"
                                << QStringList{"ADM-0 Baraka Kip Grade 8", "ADM-1 Amani Otieno Grade 7"};
    QTest::newRow("removed") << "DELETE FROM students WHERE admission_no = 'ADM-1'"
                             << QStringList{"ADM-2 Baraka Kip Grade 8"};
    QTest::newRow("admitted")
        << "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
           "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
           "VALUES ('ADM-3', 'Chebet Mutai', 'F', '2015-01-01', '', 'Grade 7', 'East', '', 'Day', '', '', "
           "'', "
           "'Active', '2026-01-05T08:00:00')"
        << QStringList{
               "ADM-1 Amani Otieno Grade 7", "ADM-2 Baraka Kip Grade 8", "ADM-3 Chebet Mutai Grade 7"};
}

// The learner list is kept between polls; each change of a learner is in
// the next answer.
void TestLanStatus::learnerListFollowsWrites()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, after);
    insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"));
    insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Kip"), QStringLiteral("Grade 8"));
    const auto listed = [this] {
        QStringList rows;
        for (const QJsonValue &learner : snapshot(QStringLiteral("Secretary"), "?students=1")
                                             .value(QStringLiteral("students"))
                                             .toArray()) {
            const QJsonObject o = learner.toObject();
            rows << QStringLiteral("%1 %2 %3")
                        .arg(o.value(QStringLiteral("adm")).toString(),
                            o.value(QStringLiteral("name")).toString(),
                            o.value(QStringLiteral("grade")).toString());
        }
        return rows;
    };
    // Every poll, also one without the list, names the list's version: a
    // page that shows an older one asks for the list again.
    const auto version = [this] {
        return snapshot(QStringLiteral("Secretary")).value(QStringLiteral("learners_version")).toString();
    };
    const QStringList before{"ADM-1 Amani Otieno Grade 7", "ADM-2 Baraka Kip Grade 8"};
    // Before the write, the list and the version are each read twice and must agree, which shows
    // that reading alone does not change the version.
    QCOMPARE(listed(), before);
    const QString first = version();
    QVERIFY(!first.isEmpty());
    QCOMPARE(listed(), before);
    QCOMPARE(version(), first);
    execOrFail(sql, {});
    // The version is polled before the list is asked for again, so it has to change because of the
    // write itself and not because someone fetched the list.
    QVERIFY(version() != first);
    QCOMPARE(listed(), after);
}

void TestLanStatus::teacherFilter_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("teachers");
    // An absent, non-numeric, zero or negative id means no filter, and both teachers come back. A
    // valid id that belongs to nobody is still a filter and gives an empty list.
    QTest::newRow("absent") << QByteArray() << QStringList{"Amina", "Baraka"};
    QTest::newRow("not a number") << QByteArray("?teacher_id=abc") << QStringList{"Amina", "Baraka"};
    QTest::newRow("zero") << QByteArray("?teacher_id=0") << QStringList{"Amina", "Baraka"};
    QTest::newRow("negative") << QByteArray("?teacher_id=-3") << QStringList{"Amina", "Baraka"};
    QTest::newRow("one teacher") << QByteArray("?teacher_id=2") << QStringList{"Baraka"};
    QTest::newRow("nobody of that id") << QByteArray("?teacher_id=7") << QStringList{};
}

void TestLanStatus::teacherFilter()
{
    QFETCH(QByteArray, query);
    QFETCH(QStringList, teachers);
    // The data rows name teacher 2 in their queries, so the ids are checked here; otherwise a
    // change in numbering would look like a broken filter.
    QCOMPARE(insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina")}), 1);
    QCOMPARE(insertStaff({QStringLiteral("TSC-2"), QStringLiteral("Baraka")}), 2);
    // The Finance member counts among the three of the faculty but never appears in the expected
    // teachers, so the lesson statuses cover teaching staff only.
    insertStaff({QStringLiteral("TSC-3"), QStringLiteral("Cash Office"), QStringLiteral("Finance")});
    insertLearner(QStringLiteral("ADM-1"));

    const QJsonObject json
        = snapshot(QStringLiteral("Principal"), query + (query.isEmpty() ? "?" : "&") + "students=1");
    QStringList names;
    for (const QJsonValue &teacher : json.value(QStringLiteral("teachers")).toArray())
        names << teacher.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(names, teachers);
    // The filter touches the lesson statuses alone.
    QCOMPARE(json.value(QStringLiteral("faculty")).toArray().size(), 3);
    QCOMPARE(json.value(QStringLiteral("students")).toArray().size(), 1);
}

// The portal asks for the learner list once; the polls in between carry
// everything else of the snapshot and not the list.
void TestLanStatus::pollsLeaveTheLearnerListOut()
{
    insertLearner(QStringLiteral("ADM-1"));
    const QJsonObject poll = snapshot(QStringLiteral("Principal"));
    QVERIFY(!poll.contains(QStringLiteral("students")));
    QVERIFY(poll.value(QStringLiteral("metrics")).isObject());
    // An explicit students=0 is treated like leaving the parameter out; only the request with 1
    // brings the list.
    QCOMPARE(
        snapshot(QStringLiteral("Principal"), "?students=0").contains(QStringLiteral("students")), false);
    QCOMPARE(snapshot(QStringLiteral("Principal"), "?students=1")
                 .value(QStringLiteral("students"))
                 .toArray()
                 .size(),
        1);
}

void TestLanStatus::keptSnapshotFollowsWritesAndTheClock_data()
{
    QTest::addColumn<QString>("change"); // a statement, or "clock" for a minute later
    QTest::addColumn<QString>("member"); // the part of the answer it changes
    // The statement uses student_id 1, which is the learner the test inserts first into its fresh
    // database.
    QTest::newRow("gate pass written")
        << "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, pass_type, "
           "reason, authorized_by, departure_time, expected_return_time, created_at) VALUES (1, 'ADM-1', "
           "'Learner ADM-1', 'Grade 4', 'East', 'Medical', 'Clinic', 'Head', '2026-03-02 10:00', "
           "'2026-03-02 12:00', '2026-03-02 10:00')"
        << "gate_passes";
    QTest::newRow("school renamed")
        << "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_name', 'Hillside School')"
        << "school_name";
    QTest::newRow("staff member added") << "INSERT INTO staff (staff_no, full_name, tsc_number, "
                                           "role_department, phone, email, qualification) "
                                           "VALUES ('TSC-9', 'New Teacher', '', 'Teaching', '', '', '')"
                                        << "faculty";
    QTest::newRow("a minute later") << "clock"
                                    << "server_time";
}

// Polls between two writes are answered from the snapshot already built;
// a write to any table, or the next minute, gives a snapshot built anew.
void TestLanStatus::keptSnapshotFollowsWritesAndTheClock()
{
    QFETCH(QString, change);
    QFETCH(QString, member);
    insertLearner(QStringLiteral("ADM-1"));
    const QJsonObject first = snapshot(QStringLiteral("Principal"));
    // The whole objects are compared, server_time included, so this holds only while the test
    // clock stands still between the two polls.
    QCOMPARE(snapshot(QStringLiteral("Principal")), first);
    if (change == QLatin1String("clock"))
        Clock::setFixed(Clock::now().addSecs(60));
    else
        execOrFail(change);
    const QJsonObject after = snapshot(QStringLiteral("Principal"));
    QVERIFY2(after.value(member) != first.value(member), qPrintable(member));
    // Another role's snapshot is its own: the fee figures stay restricted.
    QCOMPARE(snapshot(QStringLiteral("Teacher"))
                 .value(QStringLiteral("metrics"))
                 .toObject()
                 .value(QStringLiteral("total_collected_formatted"))
                 .toString(),
        QStringLiteral("Restricted"));
}

void TestLanStatus::wholeTablesAreReadOffTheWindowsThread_data()
{
    QTest::addColumn<QString>("change"); // before the poll watched; empty: none
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("member"); // of the metrics
    QTest::addColumn<double>("expected");
    QTest::newRow("the first poll") << "" << QByteArray() << "total_collected" << 50.0;
    // The kept figure was 50; the extra payment of 25 must bring the watched poll to 75. An answer
    // of 50 would mean the old sums were served again.
    QTest::newRow("after a payment") << "payment" << QByteArray() << "total_collected" << 75.0;
    QTest::newRow("after a learner admitted, with the learner list")
        << "learner" << QByteArray("?students=1") << "total_students" << 2.0;
    QTest::newRow("after today's register") << "register" << QByteArray() << "learners_marked_today" << 1.0;
}

// The portal's first snapshot (and the first after a write to a table it
// sums) read the learners, the whole ledger, every mark and today's
// register on the window's thread: seconds on a large school. Those reads
// now run on a connection of their own off that thread, and the answer
// waits for them.
void TestLanStatus::wholeTablesAreReadOffTheWindowsThread()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, query);
    QFETCH(QString, member);
    QFETCH(double, expected);
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    addFeeRow(learner, QStringLiteral("INVOICE"), 100.0);
    addFeeRow(learner, QStringLiteral("PAYMENT"), 50.0);
    if (!change.isEmpty()) {
        // This poll builds the snapshot that the write below makes out of date, so the watched
        // poll is a rebuild and not the first build. It uses the same query, so the learner list
        // is built beforehand too when the row asks for it.
        QVERIFY(!snapshot(QStringLiteral("Principal"), query).isEmpty());
        if (change == QLatin1String("payment"))
            addFeeRow(learner, QStringLiteral("PAYMENT"), 25.0);
        else if (change == QLatin1String("learner"))
            QVERIFY(insertLearner(QStringLiteral("ADM-2")) > 0);
        else
            execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                      "VALUES (?, ?, 'Present', '')"),
                {learner, Clock::todayIso()});
    }
    QJsonObject answer;
    QStringList seen;
    {
        // The watcher lives only around the one request, so neither the set-up statements nor
        // later ones are recorded. The list is copied out before the watcher is destroyed.
        WholeTableReads reads;
        answer = snapshot(QStringLiteral("Principal"), query);
        seen = reads.seen;
    }
    QCOMPARE(seen, QStringList());
    // An empty record alone could also come from an answer that skipped the reads. The up-to-date
    // figure shows that the tables were read, just not on the traced connection.
    QCOMPARE(answer.value(QStringLiteral("metrics")).toObject().value(member).toDouble(), expected);
    if (!query.isEmpty())
        QCOMPARE(answer.value(QStringLiteral("students")).toArray().size(), 2);
}

// Gives the test a QCoreApplication and so an event loop, without needing a display. The moc
// include after it is required because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestLanStatus)
#include "tst_lanstatus.moc"
