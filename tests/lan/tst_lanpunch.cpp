// A phone's punch (POST /api/attendance-punch) over 127.0.0.1: what it is
// told in each case a gate meets, and what it costs the window's thread,
// which answers it: no statement of a punch walks a table that grows with
// the school (its learners, marks, ledger, register, punch log).
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <functional>
#include <memory>
#include <sqlite3.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Rows each table that grows with the school is given before a punch is
// measured; the tables that do not (staff, classes, settings) hold under a
// hundred.
constexpr int kGrownRows = 4000;

// Counts, while it lives, the rows each statement of the school's
// connection stepped over in whole-table scans and put into an index made
// for it on the spot, by statement.
class PunchScans
{
public:
    PunchScans()
        : m_handle(sqliteHandleOf(QSqlDatabase::database(DatabaseManager::instance().connectionName())))
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_PROFILE, &PunchScans::profiled, this);
    }
    // The school's connection is followed again: its own trace (a ROLLBACK
    // TO seen as it runs) was put aside for the count.
    ~PunchScans() { TableActivity::instance().watch(m_handle); }
    PunchScans(const PunchScans &) = delete;
    PunchScans &operator=(const PunchScans &) = delete;

    void clear() { m_steps.clear(); }
    // The statements that stepped over `most` rows or more, with their steps.
    QStringList over(int most) const
    {
        QStringList found;
        for (auto it = m_steps.cbegin(); it != m_steps.cend(); ++it) {
            if (it.value() >= most)
                found << QStringLiteral("%1 rows: %2").arg(it.value()).arg(it.key());
        }
        return found;
    }

private:
    static int profiled(unsigned, void *self, void *statement, void *)
    {
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        // Read and reset: a statement compiled once counts each run alone.
        const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1)
            + sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_AUTOINDEX, 1);
        const char *sql = sqlite3_sql(stmt);
        auto &steps_ = static_cast<PunchScans *>(self)->m_steps;
        const QString text = QString::fromUtf8(sql ? sql : "?");
        steps_[text] = std::max(steps_.value(text), steps);
        return 0;
    }

    sqlite3 *m_handle;
    QHash<QString, int> m_steps;
};

// The school as a year of use leaves it: learners, their marks and fee
// lines of the year, registers of other days and a punch log.
void growPunchSchool(int rows)
{
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                     "i < %1) ")
                          .arg(rows);
    execOrFail(n
        + QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
            "SELECT 'GRW-' || i, 'Grown ' || i, 'Female', '2014-01-01', '', 'Grade 7', 'East', '', "
            "'Day Scholar', 'G', '+2547' || (20000000 + i), '', 'Active', '2026-01-01' FROM n"));
    execOrFail(n
        + QStringLiteral(
            "INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, score, "
            "rubric_level, points, competency_summary, teacher_remarks, assessed_at) SELECT "
            "(SELECT MIN(id) FROM students) + i % 50, 'Mathematics', 'Term 1', '2026', 'Exam ' || i, 50, "
            "'ME', 3, '', '', '2026-02-01' FROM n"));
    execOrFail(n
        + QStringLiteral(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by) SELECT 'GRW-' || i, "
            "(SELECT MIN(id) FROM students) + i % 50, 'PAYMENT', 'Tuition', 'Cash', '', 10.0, 'Term 1', "
            "'2026', '2026-02-01', 'test' FROM n"));
    execOrFail(n
        + QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) SELECT s.id, "
                         "date('2026-01-05', '+' || (n.i % 40) || ' days'), 'Present', '' FROM n JOIN "
                         "students s ON s.admission_no = 'GRW-' || (n.i / 40 + 1) "
                         "WHERE n.i % 40 < 40 AND n.i / 40 + 1 <= ?")
              .replace(QLatin1String("?"), QString::number(rows)));
    execOrFail(n
        + QStringLiteral(
            "INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, verify_mode, "
            "punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, mapped_name, "
            "match_strategy, confidence_pct, attendance_action, notes, terminal_id) SELECT 'Gate', "
            "'127.0.0.1', 'GRW-' || i, 'FINGERPRINT', '2026-02-01 07:' || printf('%02d', i % 60) || ':00', "
            "'UNKNOWN', 0, '', '', 'UNMAPPED', 0, 'UNMAPPED_PENDING', '', '' FROM n"));
}

// Sets one case of a gate's morning up: the time of the punch, the
// school's current academic year, a record this desk writes and one another
// desk writes (python3, a connection of its own), and an earlier punch.
struct PunchCase
{
    PunchCase(QString at = {}, QString year = {}, QString own = {}, QString other = {}, QString before = {})
        : now(std::move(at))
        , academicYear(std::move(year))
        , ownWrite(std::move(own))
        , otherDesk(std::move(other))
        , earlier(std::move(before))
    { }
    QString now;
    QString academicYear; // empty: 2026
    QString ownWrite;
    QString otherDesk;
    QString earlier;
};

} // namespace

Q_DECLARE_METATYPE(PunchCase)

namespace {

void setUpPunchCase(const PunchCase &c, const std::function<void()> &punchEarlier)
{
    if (!c.earlier.isEmpty()) {
        Clock::setFixed(QDateTime::fromString(c.earlier, Qt::ISODate));
        punchEarlier();
    }
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("academic_year"), c.academicYear.isEmpty() ? QStringLiteral("2026") : c.academicYear));
    if (!c.ownWrite.isEmpty())
        execOrFail(c.ownWrite);
    if (!c.otherDesk.isEmpty())
        QVERIFY(otherDeskWrites(c.otherDesk));
    Clock::setFixed(QDateTime::fromString(c.now, Qt::ISODate));
}

// The cases of a gate's morning, with what the phone is told. With `all`,
// also punches dated before the current academic year's first of January
// (which the school's first year may refuse, and which read it) and a
// learner switched off at another desk (whose commit makes this desk read
// every learner's numbers again to look a number up).
void addPunchCases(bool all)
{
    QTest::addColumn<PunchCase>("setting");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("told");
    const QString present = QStringLiteral("Amani Otieno (ADM-1): Marked present at 07:30.");
    const auto fee = [](const char *year) {
        return QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) SELECT 'FEE-%1', id, 'INVOICE', 'Tuition', 'Invoice', '', 100.0, "
                              "'Term 1', '%1', '%1-01-09', 'test' FROM students LIMIT 1")
            .arg(QLatin1String(year));
    };
    QTest::newRow("on time") << PunchCase{"2026-03-02T07:30:00"} << "ADM-1" << present;
    QTest::newRow("late") << PunchCase{"2026-03-02T09:05:00"} << "ADM-1"
                          << QStringLiteral("Amani Otieno (ADM-1): Marked late at 09:05.");
    QTest::newRow("again within ten minutes")
        << PunchCase{"2026-03-02T07:35:00", {}, {}, {}, "2026-03-02T07:30:00"} << "ADM-1"
        << QStringLiteral("Amani Otieno (ADM-1): Already marked Present at 07:30.");
    QTest::newRow("after school, marked in the morning")
        << PunchCase{"2026-03-02T15:30:00", {}, {}, {}, "2026-03-02T07:30:00"} << "ADM-1"
        << QStringLiteral("Amani Otieno (ADM-1): Check-out recorded at 15:30.");
    QTest::newRow("a card nobody has")
        << PunchCase{"2026-03-02T07:30:00"} << "CARD-404"
        << QStringLiteral(
               "Nobody matches \u201cCARD-404\u201d: Not matched, pending. Unrecognized biometric ID "
               "'CARD-404' \u2014 available for 1-click assignment.");
    QTest::newRow("the current year set ahead, this year's records")
        << PunchCase{"2026-12-01T07:30:00", "2027", fee("2026")} << "ADM-1" << present;
    if (!all)
        return;
    QTest::newRow("switched off at another desk")
        << PunchCase{"2026-03-02T07:30:00", {}, {},
               QStringLiteral("UPDATE students SET status = 'Left' WHERE admission_no = 'ADM-1'")}
        << "ADM-1"
        << QStringLiteral(
               "Amani Otieno (ADM-1): Not present held. Amani Otieno (ADM-1) is Left \u2014 not marked");
    const QString refused = QStringLiteral(
        "Nobody matches \u201cADM-1\u201d: Refused: time not valid. Punch time %1 07:30:00 is before the "
        "school's first academic year (%2); not applied to attendance.");
    QTest::newRow("a year before the school's first")
        << PunchCase{"2025-06-02T07:30:00"} << "ADM-1"
        << refused.arg(QStringLiteral("2025-06-02"), QStringLiteral("2026"));
    QTest::newRow("the current year set ahead, no record of this year") << PunchCase{"2026-12-01T07:30:00",
        "2027"} << "ADM-1" << refused.arg(QStringLiteral("2026-12-01"), QStringLiteral("2027"));
    QTest::newRow("a year a fee line reaches back to")
        << PunchCase{"2025-06-02T07:30:00", {}, fee("2025")} << "ADM-1" << present;
    QTest::newRow("a year a mark reaches back to") << PunchCase{"2025-06-02T07:30:00", {},
        QStringLiteral("INSERT INTO assessments (student_id, subject, term, academic_year, exam_type, "
                       "score, rubric_level, points, competency_summary, teacher_remarks, assessed_at) "
                       "SELECT id, 'Mathematics', 'Term 3', '2025', 'End Term', 50, 'ME', 3, '', '', "
                       "'2025-10-01' FROM students LIMIT 1")}
                                                   << "ADM-1" << present;
    QTest::newRow("a year a class reaches back to") << PunchCase{"2025-06-02T07:30:00", {},
        QStringLiteral("INSERT INTO classes_and_streams (grade_level, stream_name, academic_year, "
                       "created_at) VALUES ('Grade 6', 'Old', '2025', '2025-01-01')")}
                                                    << "ADM-1" << present;
    QTest::newRow("a year another desk's fee line reaches back to")
        << PunchCase{"2025-06-02T07:30:00", {}, {}, fee("2025")} << "ADM-1" << present;
}

} // namespace

class TestLanPunch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aPunchIsToldWhatItDid_data();
    void aPunchIsToldWhatItDid();
    void aPunchWalksNoTableTheSchoolGrows_data();
    void aPunchWalksNoTableTheSchoolGrows();

private:
    // The punch of `code` by a Principal's phone, its answer's message.
    QString punch(const QString &code);

    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

void TestLanPunch::init()
{
    // The school first opened before any punch of the cases: a desk's clock
    // behind the latest time the school has seen is refused before a punch.
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2025, 1, 2), QTime(6, 0)));
    m_env->freshDatabase();
    BiometricDeviceManager::instance()->forgetRecentPunches();
    QVERIFY(m_lan.start());
}

void TestLanPunch::cleanup()
{
    m_lan = LanCampusClient();
    Clock::setFixed(defaultTestNow());
    m_env.reset();
}

QString TestLanPunch::punch(const QString &code)
{
    const LanCampusReply reply = m_lan.post(
        "/api/attendance-punch?code=" + QUrl::toPercentEncoding(code), QStringLiteral("Principal"), {});
    if (reply.status != 200)
        return QStringLiteral("HTTP %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.body));
    return reply.message();
}

// Each case's answer as the portal gave it before a punch stopped reading
// the school's first year whole for every punch.
void TestLanPunch::aPunchIsToldWhatItDid_data()
{
    addPunchCases(true);
}

void TestLanPunch::aPunchIsToldWhatItDid()
{
    QFETCH(PunchCase, setting);
    QFETCH(QString, code);
    QFETCH(QString, told);
    insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    setUpPunchCase(setting, [&] { punch(code); });
    QCOMPARE(punch(code), told);
}

void TestLanPunch::aPunchWalksNoTableTheSchoolGrows_data()
{
    addPunchCases(false);
}

// Whatever the gate meets, a punch of a date the school's first year
// cannot refuse steps over no table that grows with the school: the
// window's thread answers it, one after another at a gate.
void TestLanPunch::aPunchWalksNoTableTheSchoolGrows()
{
    QFETCH(PunchCase, setting);
    QFETCH(QString, code);
    QFETCH(QString, told);
    insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    growPunchSchool(kGrownRows);
    PunchScans scans;
    // Every statement a punch compiles once is compiled by now.
    Clock::setFixed(QDateTime::fromString(QStringLiteral("2026-03-02T07:00:00"), Qt::ISODate));
    punch(QStringLiteral("GRW-7"));
    setUpPunchCase(setting, [&] { punch(code); });
    scans.clear();
    QCOMPARE(punch(code), told);
    const QStringList walked = scans.over(kGrownRows / 4);
    QVERIFY2(walked.isEmpty(), qPrintable(walked.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestLanPunch)
#include "tst_lanpunch.moc"
