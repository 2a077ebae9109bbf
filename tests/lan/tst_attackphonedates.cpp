// Attacks on the phone's register date and mark term from outside: the real
// portal on 127.0.0.1, the date and the term posted as other programs write
// them (another form, another JSON type, a mark invisible to the eye).

#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// Posts go through the running portal and the outcome is read back from the database, so a row
// checks both the answer and what was stored. A refusal must leave the table empty.
class TestAttackPhoneDates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aRegisterDateInAnyForm_data();
    void aRegisterDateInAnyForm();
    void aDeskClockJumpedAheadWhileRunning_data();
    void aDeskClockJumpedAheadWhileRunning();
    void aMarkTermInAnyType_data();
    void aMarkTermInAnyType();

private:
    LanAnswer postAs(const QByteArray &target, const QJsonObject &body) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    // Row id of the one learner init() makes; the posted bodies name her by it.
    int m_learner = 0;
};

void TestAttackPhoneDates::init()
{
    // The desk's clock: Saturday 14 March 2026, 09:05.
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // Two identities are at work: this one is signed in at the desk, while the account added next
    // is the one the phone posts as.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    QVERIFY(addAccount(QStringLiteral("admin"), QStringLiteral("Pass#2026"), QStringLiteral("Principal"),
        QStringLiteral("Phone Principal")));
    m_learner = insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Achieng Ouma"));
    QVERIFY(m_learner > 0);
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackPhoneDates::cleanup()
{
    m_server.reset();
    m_env.reset();
}

// Posts as the "admin" account that init() adds, with a session token issued afresh for each call.
// No login request is made, so a test sees only the answer to its own post.
LanAnswer TestAttackPhoneDates::postAs(const QByteArray &target, const QJsonObject &body) const
{
    const UserAccount phone = DatabaseManager::instance().userAccount(QStringLiteral("admin"));
    return lanPost(
        m_server->serverPort(), target, m_server->issueSessionToken(phone.username, phone.role), body);
}

void TestAttackPhoneDates::aRegisterDateInAnyForm_data()
{
    // The "date" member as posted (undefined: none), the answer's status
    // and the register day the mark is stored on (empty: none stored).
    QTest::addColumn<QJsonValue>("date");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("storedOn");
    // Named so that the refused rows stand out; the portal's answer to a date it will not take is
    // 400.
    const int refused = 400;
    // No date, null and an empty text all mean the desk's own day, 14 March 2026.
    QTest::newRow("none") << QJsonValue(QJsonValue::Undefined) << 200 << "2026-03-14";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 200 << "2026-03-14";
    QTest::newRow("empty") << QJsonValue(QString()) << 200 << "2026-03-14";
    QTest::newRow("yesterday") << QJsonValue(QStringLiteral("2026-03-13")) << 200 << "2026-03-13";
    QTest::newRow("yesterday with blanks about")
        << QJsonValue(QStringLiteral(" 2026-03-13 ")) << 200 << "2026-03-13";
    // Only year-month-day with two-digit month and day is taken. The forms below are refused even
    // where a person could tell the day, rather than guessed at or replaced by today.
    QTest::newRow("without leading zeros") << QJsonValue(QStringLiteral("2026-3-13")) << refused << "";
    QTest::newRow("day first with strokes") << QJsonValue(QStringLiteral("13/03/2026")) << refused << "";
    QTest::newRow("in UTC with a time")
        << QJsonValue(QStringLiteral("2026-03-13T10:00:00Z")) << refused << "";
    QTest::newRow("with a time and a blank")
        << QJsonValue(QStringLiteral("2026-03-13 10:00")) << refused << "";
    // The day after the fixed clock's day, so the first one that is too late.
    QTest::newRow("tomorrow") << QJsonValue(QStringLiteral("2026-03-15")) << refused << "";
    QTest::newRow("2038-01-19") << QJsonValue(QStringLiteral("2038-01-19")) << refused << "";
    QTest::newRow("29 February of a common year")
        << QJsonValue(QStringLiteral("2027-02-29")) << refused << "";
    // A real day, since 2024 was a leap year, so the refusal comes from its being too far back and
    // not from the calendar.
    QTest::newRow("29 February two years back") << QJsonValue(QStringLiteral("2024-02-29")) << refused << "";
    QTest::newRow("1999") << QJsonValue(QStringLiteral("1999-03-14")) << refused << "";
    // The year is 2026 in full-width digits, which Unicode counts as decimal digits; the portal
    // must still refuse them.
    QTest::newRow("full-width digits")
        << QJsonValue(QStringLiteral("\uff12\uff10\uff12\uff16-03-13")) << refused << "";
    // The portal reads a body without the marks no eye sees.
    QTest::newRow("a right-to-left mark before")
        << QJsonValue(QStringLiteral("\u200f2026-03-13")) << 200 << "2026-03-13";
    // Another JSON type: read as none before, the phone's day became today's.
    QTest::newRow("a number") << QJsonValue(20260313) << refused << "";
    // A list or an object is refused even with a well-formed date inside it.
    QTest::newRow("true") << QJsonValue(true) << refused << "";
    QTest::newRow("a list") << QJsonValue(QJsonArray{QStringLiteral("2026-03-13")}) << refused << "";
    QTest::newRow("an object") << QJsonValue(
        QJsonObject{{QStringLiteral("day"), QStringLiteral("2026-03-13")}})
                               << refused << "";
}

// Posts one mark for the learner with the row's date, then checks the status and the day it was
// stored on.
void TestAttackPhoneDates::aRegisterDateInAnyForm()
{
    QFETCH(QJsonValue, date);
    QFETCH(int, status);
    QFETCH(QString, storedOn);

    QJsonObject row;
    row.insert(QStringLiteral("student_id"), m_learner);
    row.insert(QStringLiteral("status"), QStringLiteral("Present"));
    row.insert(QStringLiteral("read_status"), QStringLiteral("Unmarked"));
    QJsonObject body;
    // An undefined value leaves the member out of the body altogether, while null is posted as a
    // JSON null; the two rows test different bodies.
    if (!date.isUndefined())
        body.insert(QStringLiteral("date"), date);
    body.insert(QStringLiteral("records"), QJsonArray{row});
    const LanAnswer answer = postAs("/api/mark-attendance", body);
    QVERIFY2(answer.status == status, answer.body.constData());
    // GROUP_CONCAT over no rows gives NULL, which COALESCE turns into the empty text the refused
    // rows expect. Two stored marks would come back joined by a comma and fail the comparison, so
    // this also checks that just one was written.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COALESCE(GROUP_CONCAT(att_date), '') FROM attendance")).toString(),
        storedOn);
}

// The desk's clock set on while the program runs (a time service gone
// wrong, a user who set the year): the phone's register posted without a
// date lands on the clock's day.
void TestAttackPhoneDates::aDeskClockJumpedAheadWhileRunning_data()
{
    // How far the clock is moved on from 14 March 2026, 09:05: 86400 seconds lands on 15 March,
    // and 365 times that on 14 March 2027.
    QTest::addColumn<qint64>("aheadSeconds");
    QTest::addColumn<int>("status");
    QTest::newRow("a right clock") << qint64(0) << 200;
    QTest::newRow("the desk left on overnight") << qint64(86400) << 200;
    QTest::newRow("a year ahead") << qint64(365) * 86400 << 409;
}

void TestAttackPhoneDates::aDeskClockJumpedAheadWhileRunning()
{
    QFETCH(qint64, aheadSeconds);
    QFETCH(int, status);

    // The clock moves after init() has started the server, as it would on a running desk. The
    // token is issued later, inside postAs(), so a session grown old by the jump plays no part in
    // the answer.
    Clock::setFixed(Clock::now().addSecs(aheadSeconds));
    QJsonObject row;
    row.insert(QStringLiteral("student_id"), m_learner);
    row.insert(QStringLiteral("status"), QStringLiteral("Present"));
    row.insert(QStringLiteral("read_status"), QStringLiteral("Unmarked"));
    QJsonObject body;
    body.insert(QStringLiteral("records"), QJsonArray{row});
    const LanAnswer answer = postAs("/api/mark-attendance", body);
    // The limit is 172800 seconds, so only the year-ahead row is marked; the overnight row, at
    // 86400, must pass plainly. The mark has to stand before the check it applies to, and a marked
    // check that passes is itself reported as a failure.
    if (aheadSeconds > 2 * 86400)
        QEXPECT_FAIL("",
            "A desk clock set a year ahead while the program runs is not doubted by the portal (only a "
            "clock behind is): the phone's register is written on the clock's day, a year ahead",
            Abort);
    QVERIFY2(answer.status == status, answer.body.constData());
}

// A term that differs from the school's only in case, blanks or unseen marks is taken, and what is
// stored is the school's own spelling "Term 2", not the text posted.
void TestAttackPhoneDates::aMarkTermInAnyType_data()
{
    // The "term" member as posted, the answer's status and the term stored
    // (empty: none) while the school is in Term 2.
    QTest::addColumn<QJsonValue>("term");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored");
    QTest::newRow("none") << QJsonValue(QJsonValue::Undefined) << 200 << "Term 2";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 200 << "Term 2";
    QTest::newRow("the school's, a non-breaking space inside")
        << QJsonValue(QStringLiteral("Term\u00a02")) << 200 << "Term 2";
    QTest::newRow("the school's, lower case, two blanks")
        << QJsonValue(QStringLiteral("term  2")) << 200 << "Term 2";
    // Other names for the same term are refused rather than interpreted.
    QTest::newRow("in words") << QJsonValue(QStringLiteral("Term Two")) << 400 << "";
    QTest::newRow("abbreviated") << QJsonValue(QStringLiteral("T2")) << 400 << "";
    QTest::newRow("a right-to-left mark after")
        << QJsonValue(QStringLiteral("Term 2\u200f")) << 200 << "Term 2";
    // Another JSON type: read as none before, stored in the school's term
    // whatever term the phone meant.
    QTest::newRow("the number 1") << QJsonValue(1) << 400 << "";
    // Refused although the school is in Term 2: the type decides, not whether the digit would fit.
    QTest::newRow("the number 2") << QJsonValue(2) << 400 << "";
    QTest::newRow("a list") << QJsonValue(QJsonArray{QStringLiteral("Term 1")}) << 400 << "";
}

// Records one score with the row's term and checks which term, if one at all, reached the
// assessments table.
void TestAttackPhoneDates::aMarkTermInAnyType()
{
    QFETCH(QJsonValue, term);
    QFETCH(int, status);
    QFETCH(QString, stored);

    DatabaseManager &db = DatabaseManager::instance();
    // Set before the post, because the rows without a term are stored under this one.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QJsonObject body;
    body.insert(QStringLiteral("student_id"), m_learner);
    body.insert(QStringLiteral("subject"), QStringLiteral("Mathematics"));
    body.insert(QStringLiteral("score"), 61);
    // Left out when undefined, so the "none" row posts no term at all.
    if (!term.isUndefined())
        body.insert(QStringLiteral("term"), term);
    const LanAnswer answer = postAs("/api/record-assessment", body);
    QVERIFY2(answer.status == status, answer.body.constData());
    // As with the register, an empty table reads as an empty text, and a second stored mark would
    // show as a joined list.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COALESCE(GROUP_CONCAT(term), '') FROM assessments")).toString(),
        stored);
}

// Runs the tests on a core application without a window, so no display is needed.
QTEST_GUILESS_MAIN(TestAttackPhoneDates)
#include "tst_attackphonedates.moc"
