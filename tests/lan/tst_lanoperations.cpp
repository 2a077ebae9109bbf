// The portal's remote operations over 127.0.0.1: who may call them, what
// each answers and tells the desktop, with the message providers on an HTTP
// peer of the test's own and the demo attendance terminal.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/PortalAddress.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/records/CodeLabels.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Sets both channels, SMS and WhatsApp, to a provider with keys, so the configured row of digest()
// counts as ready to send. The endpoints stay empty: no address is named here, and the requests
// reach the test's own peer through the options init() hands to the gateway manager.
GatewayConfig peerProviders()
{
    GatewayConfig c;
    c.smsProvider = QStringLiteral("mspace");
    c.smsEndpoint.clear();
    c.smsApiKey = QStringLiteral("sms-key");
    c.smsUsername = QStringLiteral("greenfield");
    c.whatsappProvider = QStringLiteral("mspace");
    c.whatsappEndpoint.clear();
    c.whatsappApiKey = QStringLiteral("wa-key");
    return c;
}

// Stores a pass that is still out and returns its id. The insert names neither a status nor an
// actual return time; gateReturn() relies on the table itself giving such a row the status ACTIVE
// and an empty return time.
int addActivePass(int learnerId)
{
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "created_at) VALUES (?, 'ADM-1', 'Amani Otieno', 'Grade 7', 'East', 'Medical', "
                       "'Clinic', 'Head', '2026-03-02 10:00', '2026-03-04 17:00', '2026-03-02 10:00')"),
        {learnerId});
    // The highest id is the new row's, as nothing else adds passes between the two statements.
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM gate_passes")).toInt();
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just around each function, so a row
// starts with its own database, peer and server. The managers, Clock and ClockTrust are shared by
// the whole process and have to be put back by hand. The spies on lanActionExecuted stand for the
// desktop: one signal is one line announced there.
class TestLanOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void guards_data();
    void guards();
    void digest_data();
    void digest();
    void gateReturn_data();
    void gateReturn();
    void timetableAndRoster();
    void replacingRunsWantAConfirmation_data();
    void replacingRunsWantAConfirmation();
    void rosterRotationNamesAndKeepsFiledEntries();
    void rosterWeekLabel_data();
    void rosterWeekLabel();
    void storeFailureIsNotReportedAsDone();
    void terminalSync();
    void punch_data();
    void punch();

private:
    // Held by pointer, like the peer, so that cleanup() decides when each goes instead of leaving
    // it to the order of the members.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
    LanCampusClient m_lan;
};

// The order matters: the database comes first because the rest works on it, the peer must listen
// before the gateway options are made from it, and the server starts last, when all it calls upon
// is in place.
void TestLanOperations::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*m_peer));
    // The manager outlives a row, and the rows of punch() send the same code at the same fixed
    // time. What it remembers of one row must not bear on the next.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    QVERIFY(m_lan.start());
}

// Takes things down in the reverse sense of init(): whatever may still use the peer or the
// database goes before they do.
void TestLanOperations::cleanup()
{
    // terminalSync() starts the demo terminal and leaves stopping it to this line, which also
    // covers a test that ended early on a failed check.
    BiometricDeviceManager::instance()->stopDemoTerminal();
    // Assigning a fresh client lets go of the old one together with its server, while the database
    // is still there.
    m_lan = LanCampusClient();
    m_peer.reset();
    // Without arguments this drops the options that point at the peer just destroyed.
    CommunicationGatewayManager::instance().resetForTests();
    // Several tests move the clock to a day of their own; the next row must start from the common
    // time again.
    Clock::setFixed(defaultTestNow());
    m_env.reset();
}

// Makes 27 rows: three operations kept to the principal with three refused roles each, and three
// attendance operations with three refused and three admitted roles each. The path is part of the
// row name, as the same role comes up once for each path.
void TestLanOperations::guards_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("refusal"); // empty: the role is let through

    // The refusals are compared as raw bytes, so the order of the fields and the wording count,
    // not just the meaning.
    const QByteArray principal = R"({"ok":false,"message":"Principal authorization required."})";
    const QByteArray permissions = R"({"ok":false,"message":"Insufficient role permissions."})";
    for (const char *path : {"/api/send-digest", "/api/generate-timetable", "/api/generate-duties"}) {
        QTest::addRow("Teacher on %s", path) << QByteArray(path) << "Teacher" << principal;
        QTest::addRow("Bursar on %s", path) << QByteArray(path) << "Bursar" << principal;
        QTest::addRow("parent on %s", path) << QByteArray(path) << "Parent:1" << principal;
    }
    for (const char *path : {"/api/mark-gate-return", "/api/sync-zkteco", "/api/attendance-punch"}) {
        QTest::addRow("Bursar on %s", path) << QByteArray(path) << "Bursar" << permissions;
        // A Senior Teacher is a teacher in the window, whose attendance page it opens.
        QTest::addRow("Senior Teacher on %s", path) << QByteArray(path) << "Senior Teacher" << QByteArray();
        QTest::addRow("Librarian on %s", path) << QByteArray(path) << "Librarian" << permissions;
        QTest::addRow("parent on %s", path) << QByteArray(path) << "Parent:1" << permissions;
        QTest::addRow("Teacher on %s", path) << QByteArray(path) << "Teacher" << QByteArray();
        QTest::addRow("Matron on %s", path) << QByteArray(path) << "House Matron" << QByteArray();
    }
}

// Sends the operation without query or body. This is enough to tell a refused role from an
// admitted one, because the role is judged before the missing input matters.
void TestLanOperations::guards()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, role);
    QFETCH(QByteArray, refusal);
    insertLearner(QStringLiteral("ADM-1"));
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const QString token = m_lan.tokenFor(role);

    // A GET is no call of the operation, whoever asks.
    const LanCampusReply got = m_lan.call("GET", path, token);
    QCOMPARE(got.status, 404);
    QCOMPARE(got.body, QByteArray(R"({"ok":false,"message":"Endpoint not found."})"));

    const LanCampusReply posted = m_lan.call("POST", path, token);
    if (refusal.isEmpty()) {
        // Status 200 says that the role was let through, not that the work succeeded: a sync
        // without a terminal address, for one, also answers 200 with ok false.
        QCOMPARE(posted.status, 200);
        // A return without a pass is refused by the store: nothing to
        // announce on the desktop.
        QCOMPARE(actions.count(), path == "/api/mark-gate-return" ? 0 : 1);
    } else {
        // A refused call must leave no trace on the desktop either, hence the count of zero beside
        // the status and the text.
        QCOMPARE(posted.status, 403);
        QCOMPARE(posted.body, refusal);
        QCOMPARE(actions.count(), 0);
    }
}

void TestLanOperations::digest_data()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("sent") << true;
    QTest::newRow("no gateway") << false;
}

// Follows one digest along its two ways. With a provider the answer comes first and the sending
// after it, so the desktop hears twice; without one the failure is known at once and the desktop
// hears a single line.
void TestLanOperations::digest()
{
    QFETCH(bool, configured);
    DatabaseManager &db = DatabaseManager::instance();
    // Stored in both rows, so that the gateway settings are the one difference between them and a
    // missing phone number cannot be the cause of the failure.
    QVERIFY(db.setSetting(QStringLiteral("admin_notification_phone"), QStringLiteral("0700000001")));
    if (configured)
        QVERIFY(CommunicationGatewayManager::instance().setConfig(peerProviders()));
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);

    const LanCampusReply reply = m_lan.post("/api/send-digest", QStringLiteral("Principal"), {});
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    QCOMPARE(json.value(QStringLiteral("ok")).toBool(), configured);
    // A digest that goes to a provider is answered before it is sent (off
    // the window's thread); its outcome comes to the desktop after.
    QCOMPARE(reply.message(),
        configured ? QStringLiteral("Daily Executive Operations Digest is being sent to the Admin phone.")
                   : QStringLiteral("Digest dispatch failed or gateway credentials needed."));
    // Waits for the sending to end. Counting the peer's requests earlier could find too few, and
    // cleanup() would take the peer away under a running send.
    QTRY_COMPARE(GatewaySend::running(), 0);
    // The composed text comes back whether or not it went out, naming the
    // portal where the server listens (the system chose its port).
    const QString summary = json.value(QStringLiteral("summary")).toString();
    QVERIFY(summary.contains(QLatin1String("Daily Executive Operations Digest")));
    // Makes the next check worth something: with a port other than the default, a link built from
    // the default port could not match.
    QVERIFY(m_lan.server().serverPort() != kDefaultPortalPort);
    QVERIFY2(summary.endsWith(QStringLiteral("Mobile Monitoring Portal: ") + m_lan.server().portalUrl()),
        qPrintable(summary));
    if (configured) {
        // The outcome is delivered through the event loop and may arrive a little after the send
        // has stopped running, so this count is waited for, unlike the one in the other branch.
        QTRY_COMPARE(actions.count(), 2);
        QCOMPARE(actions.at(0).at(0).toString(),
            QStringLiteral("Executive Operations Digest being sent (requested by principal)"));
        QCOMPARE(
            actions.at(1).at(0).toString(), QStringLiteral("Executive Operations Digest sent by principal"));
    } else {
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).toString(),
            QStringLiteral("Executive Operations Digest dispatch failed (requested by principal)"));
    }
    // Two requests with both channels of peerProviders() set up, and none at all when no gateway
    // is configured.
    QCOMPARE(m_peer->requests().size(), configured ? 2 : 0);
}

// The id of the pass is not known until gateReturn() has stored it, so the rows carry the mark
// "<pass>" and the test puts the number in its place.
void TestLanOperations::gateReturn_data()
{
    QTest::addColumn<QByteArray>("query"); // "<pass>": the test's pass
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // The number the desktop's announcement names when the return is accepted.
    QTest::addColumn<QString>("passInDescription");
    QTest::newRow("active pass") << QByteArray("?pass_id=<pass>") << true
                                 << "Learner marked returned safely to campus."
                                 << "<pass>";
    QTest::newRow("no pass id") << QByteArray() << false << "Gate pass not found."
                                << "0";
    // Text that is no number gets the same answer as a missing id, not a status of its own.
    QTest::newRow("not a number") << QByteArray("?pass_id=x") << false << "Gate pass not found."
                                  << "0";
    // Counts as unknown as long as a fresh database gives the test's single pass some other id
    // than 99.
    QTest::newRow("unknown pass") << QByteArray("?pass_id=99") << false << "Gate pass not found."
                                  << "99";
}

// Checks a return in three places: the answer, the desktop's announcement and the stored row. A
// refused return still answers 200 and shows in the ok field.
void TestLanOperations::gateReturn()
{
    QFETCH(QByteArray, query);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(QString, passInDescription);
    // The pass is stored in the refused rows too, so that they can show that a wrong id leaves an
    // existing pass untouched.
    const int pass = addActivePass(insertLearner(QStringLiteral("ADM-1")));
    // Queries without the mark pass through unchanged.
    query.replace("<pass>", QByteArray::number(pass));
    passInDescription.replace(QLatin1String("<pass>"), QString::number(pass));
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);

    const LanCampusReply reply = m_lan.post("/api/mark-gate-return" + query, QStringLiteral("Teacher"), {});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value(QStringLiteral("ok")).toBool(), ok);
    QCOMPARE(reply.message(), message);
    // Only a return the store took is announced on the desktop.
    QCOMPARE(actions.count(), ok ? 1 : 0);
    if (ok) {
        QCOMPARE(actions.at(0).at(0).toString(),
            QStringLiteral("Gate Exeat #%1 marked returned via LAN by teacher").arg(passInDescription));
    }
    // Read from the table and not from the answer, so that a reply claiming a return that was
    // never stored would be caught.
    const QVariantList stored
        = {scalarOf(QStringLiteral("SELECT status FROM gate_passes WHERE id = ?"), {pass}),
            scalarOf(QStringLiteral("SELECT actual_return_time FROM gate_passes WHERE id = ?"), {pass})};
    QCOMPARE(stored.at(0).toString(), ok ? QStringLiteral("RETURNED") : QStringLiteral("ACTIVE"));
    // The time is compared as text to the minute, the form the column holds. For a refused return
    // the empty column reads as an empty string, which equals QString().
    QCOMPARE(
        stored.at(1).toString(), ok ? Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString());
}

// Runs both generators first in a school without teachers, then the timetable with two. Having
// nobody to plan for is an ordinary result: ok stays true and the message, if there is one,
// explains it.
void TestLanOperations::timetableAndRoster()
{
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const QJsonObject confirmed{{QStringLiteral("confirm"), true}};
    // No teacher yet: the engines say so, and nothing is refused.
    LanCampusReply reply = m_lan.post("/api/generate-timetable", QStringLiteral("Principal"), confirmed);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.json().value(QStringLiteral("ok")).toBool());
    QCOMPARE(reply.message(),
        QStringLiteral("No active teachers found under Staff & Classes \u203A Staff Directory."));
    reply = m_lan.post("/api/generate-duties", QStringLiteral("Principal"), confirmed);
    QVERIFY(reply.json().value(QStringLiteral("ok")).toBool());
    // With no teacher the roster run has nothing to say, yet it is still announced, as an empty
    // line, which makes the count below two.
    QCOMPARE(reply.message(), QString());
    QCOMPARE(actions.count(), 2);
    QCOMPARE(actions.at(1).at(0).toString(), QString());

    insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    insertStaff({QStringLiteral("TSC-2"), QStringLiteral("Baraka Mwangi")});
    // Lessons go only to teachers of the subject.
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics, English'")));
    insertLearner(QStringLiteral("ADM-1"));
    reply = m_lan.post("/api/generate-timetable", QStringLiteral("Principal"), confirmed);
    QVERIFY(reply.json().value(QStringLiteral("ok")).toBool());
    // Just the start is checked, as the rest of the message depends on how many lessons the run
    // could place.
    QVERIFY2(reply.message().startsWith(QLatin1String("Auto-generated ")), qPrintable(reply.message()));
    QCOMPARE(actions.last().at(0).toString(), reply.message());
    QVERIFY(scalarOf(QStringLiteral("SELECT COUNT(*) FROM timetable_entries")).toInt() > 0);
}

// A call without its confirmation replaces nothing and says why; the
// portal's page sends the field only after the user has agreed.
void TestLanOperations::replacingRunsWantAConfirmation_data()
{
    // The five rows cover the ways a confirmation can be absent: no body, a false value, a value
    // of the wrong type and a field of another name.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The 1 is the single lesson the test stores beforehand; the number is put into a fixed
    // sentence, so the plural stays.
    const QString timetable
        = QStringLiteral("Not generated: a new master timetable replaces all 1 lessons of "
                         "the current timetable. Confirm the replacement to go ahead.");
    // The label follows from the test's clock and settings: 4 March 2026 lies in ISO week 10, and
    // with no term stored the label falls back to Term 1.
    const QString roster = QStringLiteral("Not rotated: a new roster replaces the Teacher-on-Duty roster of "
                                          "'Week 10 (Term 1)'. Confirm the replacement to go ahead.");
    QTest::newRow("timetable, no body") << QByteArray("/api/generate-timetable") << QByteArray() << timetable;
    QTest::newRow("timetable, confirm false")
        << QByteArray("/api/generate-timetable") << QByteArray(R"({"confirm":false})") << timetable;
    // Text is not accepted in place of the JSON value true, whatever it says.
    QTest::newRow("timetable, confirm as text")
        << QByteArray("/api/generate-timetable") << QByteArray(R"({"confirm":"yes"})") << timetable;
    QTest::newRow("roster, no body") << QByteArray("/api/generate-duties") << QByteArray() << roster;
    // A similar field name does not count; it has to be "confirm" exactly.
    QTest::newRow("roster, other field")
        << QByteArray("/api/generate-duties") << QByteArray(R"({"confirmed":true})") << roster;
}

// Calls as the principal, so the role is no obstacle and status 400 can be put down to the missing
// confirmation.
void TestLanOperations::replacingRunsWantAConfirmation()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // The school opens on the day of the run (a clock put back under an
    // open school refuses the portal's writes, which is not this case).
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    // Has to follow the new time and come before the first request, so that the opening is judged
    // by the new day.
    ClockTrust::instance().forget();
    // Removes whatever term a fresh database may hold; the expected label needs the fallback to
    // Term 1.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_settings WHERE key = 'current_term'")));
    const int teacher = insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics'")));
    insertLearner(QStringLiteral("ADM-1"));
    // The one teacher teaches Mathematics alone, so a new run would not produce an Art lesson.
    // Finding Art afterwards therefore proves that the old timetable was not replaced.
    QVERIFY(execSql(
        QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                       "teacher_id, room) VALUES ('Grade 4', 'Monday', '08:00 - 08:40', 'Art', ?, "
                       "'R1')"),
        {teacher}));
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);

    // The raw call sends the row's bytes as they are, which also allows a body with nothing in it.
    const LanCampusReply reply
        = m_lan.callRaw("POST", path, m_lan.tokenFor(QStringLiteral("Principal")), body);
    QCOMPARE(reply.status, 400);
    // The default of true makes an answer without the field fail here; a plain toBool() would read
    // the missing field as false and pass.
    QCOMPARE(reply.json().value(QStringLiteral("ok")).toBool(true), false);
    QCOMPARE(reply.message(), message);
    QCOMPARE(actions.count(), 0);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT subject FROM timetable_entries")).toString(), QStringLiteral("Art"));
    // The duty table is empty from the start, so the roster's question is asked even when there is
    // no stored row to replace.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM teacher_duties")).toInt(), 0);
}

// The phone's question names the entries its rotation will keep, and the
// confirmed rotation keeps them, as the desk's does.
void TestLanOperations::rosterRotationNamesAndKeepsFiledEntries()
{
    // The school opens on the day of the run (see rosterWeekLabel).
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    ClockTrust::instance().forget();
    // Leaves the term to its fallback, so the run's week is 'Week 10 (Term 1)', the very label of
    // the entry stored below. An entry of another week would not put the same case.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_settings WHERE key = 'current_term'")));
    const int teacher = insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    // What makes this duty one to keep is its filled occurrence_report: a rotation may replace
    // assignments but not a written report.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days, "
                               "occurrence_report, status) VALUES (?, 'Week 10 (Term 1)', "
                               "'2. Dining Hall, School Meals Tasting/Quality & Tea/Lunch Supervision', "
                               "'Monday - Friday', 'Learner fainted at lunch; parent called.', 'Active')"),
            {teacher}));
    const QString token = m_lan.tokenFor(QStringLiteral("Principal"));
    // The same sentence is expected in the question and in the result. It shortens the duty area
    // to the part before the first comma.
    const QString kept
        = QStringLiteral("1 filed Occurrence Book entry kept with its duty: Amina Wanjiru (2. Dining Hall).");

    // Sent without a confirmation on purpose, to read the question before giving the consent.
    LanCampusReply reply = m_lan.call("POST", "/api/generate-duties", token);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.message(),
        QStringLiteral(
            "Not rotated: a new roster replaces the Teacher-on-Duty roster of 'Week 10 (Term 1)'. %1 "
            "Confirm the replacement to go ahead.")
            .arg(kept));

    reply = m_lan.call("POST", "/api/generate-duties", token, {{QStringLiteral("confirm"), true}});
    QCOMPARE(reply.status, 200);
    // Four zones and not the five of rosterWeekLabel(), because the kept entry already fills the
    // Dining Hall zone.
    QCOMPARE(reply.message(),
        QStringLiteral(
            "Generated statutory Teacher-on-Duty (TOD) roster for 'Week 10 (Term 1)' (4 duty zones "
            "assigned). %1")
            .arg(kept));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM teacher_duties WHERE occurrence_report = "
                                     "'Learner fainted at lunch; parent called.'"))
                 .toInt(),
        1);
    // One kept entry plus four new ones. A higher total would mean that the kept zone was given
    // out twice.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM teacher_duties")).toInt(), 5);
}

// The week number is the ISO one, in which a week belongs to the year of its Thursday. The last
// two rows stand on either side of a new year, where the number and the calendar year part.
void TestLanOperations::rosterWeekLabel_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("term"); // empty: no setting
    QTest::addColumn<QString>("label");
    QTest::newRow("mid-term") << QDate(2026, 3, 4) << "Term 2"
                              << "Week 10 (Term 2)";
    // An empty term stands for a missing setting and yields Term 1.
    QTest::newRow("no term stored") << QDate(2026, 3, 4) << ""
                                    << "Week 10 (Term 1)";
    // A Tuesday whose week has its Thursday on 2 January 2025, so it is already week 1 although
    // the date is still in December.
    QTest::newRow("31 December in week 1") << QDate(2024, 12, 31) << "Term 3"
                                           << "Week 1 (Term 3)";
    // A Friday whose week has its Thursday on 31 December 2026, so it still counts as week 53 of
    // the old year.
    QTest::newRow("1 January in week 53") << QDate(2027, 1, 1) << "Term 1"
                                          << "Week 53 (Term 1)";
}

void TestLanOperations::rosterWeekLabel()
{
    QFETCH(QDate, day);
    QFETCH(QString, term);
    QFETCH(QString, label);
    DatabaseManager &db = DatabaseManager::instance();
    // Clears the setting first, so that the row without a term really runs without one.
    QVERIFY(execSql(QStringLiteral("DELETE FROM school_settings WHERE key = 'current_term'")));
    if (!term.isEmpty())
        QVERIFY(db.setSetting(QStringLiteral("current_term"), term));
    // One teacher is needed, as a run without any gives an empty message; one is also enough to
    // fill all five zones.
    insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    // The day is the day the school opens (ClockTrust forgets the open at
    // init()'s time): a clock put back under an open school refuses the
    // portal's writes, which is not this case.
    Clock::setFixed(QDateTime(day, QTime(9, 0)));
    ClockTrust::instance().forget();
    // Made after the clock has moved, so that the token and the request belong to the same day.
    const QString token = m_lan.tokenFor(QStringLiteral("Principal"));

    const LanCampusReply reply
        = m_lan.call("POST", "/api/generate-duties", token, {{QStringLiteral("confirm"), true}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.message(),
        QStringLiteral("Generated statutory Teacher-on-Duty (TOD) roster for '%1' (5 duty zones assigned).")
            .arg(label));
    // The week the desktop's own database call reports must be the one the portal has just filled,
    // or the two would show different rosters.
    QCOMPARE(db.currentDutyWeek(), label);
}

// Makes the database itself turn the inserts down, which tests the path from a failed write to the
// answer and to the desktop. The teacher, the subjects and the learner are there so that the runs
// get as far as writing.
void TestLanOperations::storeFailureIsNotReportedAsDone()
{
    insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics, English'")));
    // The store refuses every new lesson and duty row.
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_lessons BEFORE INSERT ON timetable_entries "
                              "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_duties BEFORE INSERT ON teacher_duties "
                              "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    insertLearner(QStringLiteral("ADM-1"));
    for (const QByteArray &path :
        {QByteArray("/api/generate-timetable"), QByteArray("/api/generate-duties")}) {
        // Created inside the loop, so each operation is counted from zero.
        QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
        const LanCampusReply reply
            = m_lan.post(path, QStringLiteral("Principal"), {{QStringLiteral("confirm"), true}});
        // The request itself was in order, so the failure is carried by the ok field and the
        // message and not by the status.
        QCOMPARE(reply.status, 200);
        QVERIFY2(!reply.json().value(QStringLiteral("ok")).toBool(), path.constData());
        // Checks the words both failure messages share, as the two operations phrase the rest
        // differently.
        QVERIFY2(reply.message().contains(QLatin1String("could not be")), qPrintable(reply.message()));
        // The desktop is told the failure in the same words, never a success.
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).toString(), reply.message());
    }
}

// Goes through three syncs in turn: without a terminal, with five punches waiting, and again with
// nothing new. The third relies on what the second has stored.
void TestLanOperations::terminalSync()
{
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    LanCampusReply reply = m_lan.post("/api/sync-zkteco", QStringLiteral("Teacher"), {});
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.json().value(QStringLiteral("ok")).toBool());
    QVERIFY(
        reply.message().startsWith(QLatin1String("No attendance terminal IP address is configured yet.")));
    QCOMPARE(actions.last().at(0).toString(), reply.message());

    // The demo terminal on a port the system picks, in a school without
    // learners: its punches name nobody, and storing them is the sync's work
    // done all the same.
    QTcpServer holder;
    // Port 0 asks the system for a free port, so the test does not depend on a fixed one; the demo
    // terminal is then given the same number.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    // The test stores no terminal address itself; once this call has succeeded, the sync finds the
    // demo terminal.
    QVERIFY(BiometricDeviceManager::instance()->startDemoTerminal(holder.serverPort()));
    reply = m_lan.post("/api/sync-zkteco", QStringLiteral("Teacher"), {});
    QVERIFY(reply.json().value(QStringLiteral("ok")).toBool());
    QVERIFY2(reply.message().startsWith(QLatin1String("Stored 5 new biometric punches")),
        qPrintable(reply.message()));
    // Stored and matched are separate counts: five punches are kept although the school has no
    // learner they could belong to.
    QVERIFY2(reply.message().contains(QLatin1String("; 0 matched")), qPrintable(reply.message()));
    // Nothing new the second time: the sync read the whole log all the same.
    reply = m_lan.post("/api/sync-zkteco", QStringLiteral("Teacher"), {});
    QVERIFY(reply.json().value(QStringLiteral("ok")).toBool());
    // The five punches are recognised as stored already, so reading the log again adds no second
    // copies.
    QVERIFY2(reply.message().startsWith(QLatin1String("Stored 0 new biometric punches")),
        qPrintable(reply.message()));
}

// The tests' clock stands at 09:05 and the remark counts from 08:00, which gives the 65 minutes
// late.
void TestLanOperations::punch_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("verifyMode");
    QTest::addColumn<QString>("deviceUserId");
    QTest::addColumn<QString>("matchStrategy");
    QTest::addColumn<QString>("remarks"); // today's attendance remark of the learner
    QTest::newRow("no mode") << QByteArray("?code=ADM-1") << "QR_BARCODE"
                             << "ADM-1"
                             << "QR_BARCODE_MATCH"
                             << "Arrived 09:05 (+65m late via QR_BARCODE)";
    // The mode given in the request changes the stored verify mode and the remark but not the
    // match strategy, since the learner is still found by the code.
    QTest::newRow("fingerprint") << QByteArray("?code=ADM-1&mode=FINGERPRINT") << "FINGERPRINT"
                                 << "ADM-1"
                                 << "QR_BARCODE_MATCH"
                                 << "Arrived 09:05 (+65m late via FINGERPRINT)";
    // The %20 is decoded, and the mode is stored as sent, without being held against a list.
    QTest::newRow("any mode passes") << QByteArray("?code=ADM-1&mode=face%20scan") << "face scan"
                                     << "ADM-1"
                                     << "QR_BARCODE_MATCH"
                                     << "Arrived 09:05 (+65m late via face scan)";
    // The portal's "Mark Present": a mark by hand, by the request's user.
    QTest::newRow("marked by hand")
        << QByteArray("?code=ADM-1&mode=MANUAL") << "MANUAL"
        << "ADM-1"
        << "MANUAL_ENTRY"
        << "Arrived 09:05 (+65m late via manual mark by Portal Teacher (teacher))";
    // A punch without a code is still accepted and logged, but as UNMAPPED and without an
    // attendance row, hence the empty remark.
    QTest::newRow("empty code") << QByteArray() << "QR_BARCODE"
                                << ""
                                << "UNMAPPED" << QString();
}

// Follows one punch to the four places it ends up in: the punch log, the learner's attendance, the
// answer and the desktop.
void TestLanOperations::punch()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, verifyMode);
    QFETCH(QString, deviceUserId);
    QFETCH(QString, matchStrategy);
    QFETCH(QString, remarks);
    const int learner = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"));
    // A teacher punches the learners of the teacher's own class.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, assigned_class, network_username) VALUES ('STF-1', 'Class Teacher', "
                       "'', 'Teaching', '', '', '', 'Grade 4 (East)', 'teacher')"));
    QSignalSpy actions(&m_lan.server(), &SchoolLanServer::lanActionExecuted);

    const LanCampusReply reply = m_lan.post("/api/attendance-punch" + query, QStringLiteral("Teacher"), {});
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.json().value(QStringLiteral("ok")).toBool(), reply.body.constData());
    QSqlQuery logged(testConnection());
    // The newest log row is the punch just made. The checks below go by column position, so a
    // change to this list must be carried over to them.
    QVERIFY(logged.exec(QStringLiteral("SELECT device_name, device_endpoint, device_user_id, verify_mode, "
                                       "mapped_name, mapped_code, attendance_action, match_strategy, notes "
                                       "FROM biometric_punch_logs ORDER BY id DESC LIMIT 1")));
    QVERIFY(logged.next());
    QCOMPARE(logged.value(0).toString(), QStringLiteral("Mobile LAN Staff App (teacher)"));
    QCOMPARE(logged.value(1).toString(), m_lan.server().portalUrl());
    QCOMPARE(logged.value(2).toString(), deviceUserId);
    QCOMPARE(logged.value(3).toString(), verifyMode);
    QCOMPARE(logged.value(7).toString(), matchStrategy);
    // For the empty code there is no attendance row, and the missing value reads as an empty
    // string, equal to the row's QString().
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = ?"), {learner}).toString(),
        remarks);
    // The answer says what happened in words, never in stored codes.
    // Said once, the action and its time, and for a mark by hand who made it
    // by name only (not "Class Teacher (teacher)", nor the remark again).
    const QString text = deviceUserId.isEmpty()
        ? QStringLiteral("Nobody matches \u201c\u201d: %1. %2")
              .arg(CodeLabels::label(logged.value(6).toString()), logged.value(8).toString())
        : verifyMode == QLatin1String("MANUAL")
        ? QStringLiteral("Amani Otieno (ADM-1): Marked late at 09:05 by Class Teacher.")
        : QStringLiteral("Amani Otieno (ADM-1): Marked late at 09:05.");
    QCOMPARE(reply.message(), text);
    QVERIFY2(!reply.message().contains(QLatin1String("MARKED_")), qPrintable(reply.message()));
    QCOMPARE(actions.count(), 1);
    // The desktop gets the same sentence as the phone, so both sides read one account of the
    // punch.
    QCOMPARE(actions.at(0).at(0).toString(), text);
}

// Runs on QCoreApplication, so no display is needed, while the server, the peer and the waiting
// checks still have their event loop.
QTEST_GUILESS_MAIN(TestLanOperations)
#include "tst_lanoperations.moc"
