// The portal's welfare endpoints over 127.0.0.1: the snapshot, house points,
// sickbay visits (the guardian's text goes to an SMS provider peer of the
// test's own), discipline cases and transport billing.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/GatewaySend.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Runs the welfare endpoints against a fresh database and checks reply, stored rows and the
// notices the server signals. For sickbay visits an HTTP peer owned by the test plays the SMS
// provider, and its responder decides how a text ends. The visit is answered first and its text
// goes out afterwards, so these tests wait for the sending to finish before they read the outcome.
// The gateway manager and the database are singletons that outlive a test, which is why init() and
// cleanup() reset them around each case and each data row. Helpers that create a route or house
// return its id, or 0 if it was not saved.
int welfareRoute(const QString &name, double fee)
{
    TransportRouteRecord route;
    route.routeName = name;
    route.termFee = fee;
    if (!DatabaseManager::instance().saveTransportRoute(route))
        return 0;
    return scalarOf(QStringLiteral("SELECT id FROM transport_routes WHERE route_name = ?"), {name}).toInt();
}

int welfareHouse(const QString &name, int points)
{
    // The id is looked up by name after saving, so a name must be used once per test. Failure is
    // returned as 0 because QVERIFY returns without a value and cannot stand in a function that
    // returns an int.
    DormitoryRecord house;
    house.houseName = name;
    house.housePoints = points;
    if (!DatabaseManager::instance().saveDormitory(house))
        return 0;
    return scalarOf(QStringLiteral("SELECT id FROM dormitories WHERE house_name = ?"), {name}).toInt();
}

void setGuardianPhone(int learner, const QString &phone)
{
    // Written straight into the column so that a phone can be stored just as a test needs it,
    // including text such as "ask the office".
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {phone, learner});
}

} // namespace

// The slots run one after another on the same object. What one leaves in the members is cleared by
// cleanup() before init() fills them again.
class TestLanWelfare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void snapshotListsEveryRegister();
    void housePoints_data();
    void housePoints();
    void sickbayVisit_data();
    void sickbayVisit();
    void theNurseSwitchedOffMidSendKeepsTheMark_data();
    void theNurseSwitchedOffMidSendKeepsTheMark();
    void sickbayVisitsStillQueuedAtQuit_data();
    void sickbayVisitsStillQueuedAtQuit();
    void disciplineCaseTakesDefaults();
    void disciplineStatus_data();
    void disciplineStatus();
    void transportBilling();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // The provider's end of the SMS traffic. It must outlive the gateway options made from it.
    std::unique_ptr<HttpPeer> m_peer;
    LanCampusClient m_lan;
};

void TestLanWelfare::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    // The options are built from the peer, so it has to be listening first. From here on the
    // gateways talk to it and not to a real provider.
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*m_peer, 3000));
    QVERIFY(m_lan.start());
}

void TestLanWelfare::cleanup()
{
    // Signs out whoever a test put at the desk; the singleton would otherwise carry that user into
    // the next case.
    DatabaseManager::instance().setCurrentUser(UserAccount());
    m_lan = LanCampusClient();
    // Puts back the ordinary options before the peer is destroyed, so the manager is not left
    // pointing at a peer that is gone.
    CommunicationGatewayManager::instance().resetForTests();
    m_peer.reset();
    m_env.reset();
}

// Checks who may read the snapshot, that each register is present even when empty, and what is
// counted, listed or held back once there are rows.
void TestLanWelfare::snapshotListsEveryRegister()
{
    const QStringList lists{QStringLiteral("dormitories"), QStringLiteral("dorm_allocations"),
        QStringLiteral("routes"), QStringLiteral("route_allocations"), QStringLiteral("sickbay"),
        QStringLiteral("discipline"), QStringLiteral("certificates")};
    LanCampusReply reply = m_lan.get("/api/welfare", QStringLiteral("Transport Officer"));
    QCOMPARE(reply.status, 200);
    // isArray() is needed as well: toArray() on a missing key also gives an empty array, so
    // emptiness alone would not notice a list that is not served.
    for (const QString &list : lists)
        QVERIFY2(reply.json().value(list).isArray() && reply.json().value(list).toArray().isEmpty(),
            qPrintable(list));
    QVERIFY(reply.json().contains(QStringLiteral("school_name")));

    const int learner = insertLearner(QStringLiteral("ADM-1"));
    QVERIFY(learner > 0);
    // A parent token is of the number its parent typed: one stands stored.
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0711000111' WHERE id = ?"), {learner});
    const QByteArray refused = R"({"ok":false,"message":"Staff welfare access required."})";
    reply = m_lan.get("/api/welfare", QStringLiteral("Parent:%1").arg(learner));
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.body, refused);
    // A staff role without welfare rights gets the same bytes as a parent.
    QCOMPARE(m_lan.get("/api/welfare", QStringLiteral("Librarian")).body, refused);

    // Three riders, one no longer riding: the route counts two, the riders'
    // list shows all three.
    const int route = welfareRoute(QStringLiteral("Route A"), 6000);
    for (const QString &admission :
        {QStringLiteral("ADM-2"), QStringLiteral("ADM-3"), QStringLiteral("ADM-4")})
        QVERIFY(DatabaseManager::instance().assignTransportRider(
            insertLearner(admission), route, QString(), QStringLiteral("Gate")));
    // The lowest id is the first rider assigned, ADM-2. The row stays and only its active flag is
    // cleared, which sets the count of 2 apart from the 3 rows listed.
    execOrFail(QStringLiteral("UPDATE transport_allocations SET active = 0 WHERE id = (SELECT MIN(id) FROM "
                              "transport_allocations)"));
    // parentNotified is left unset, so the snapshot has to serve it as false.
    SickbayVisitRecord visit;
    visit.studentId = learner;
    visit.symptoms = QStringLiteral("Fever");
    visit.recordedBy = QStringLiteral("Nurse Jane");
    QVERIFY(DatabaseManager::instance().recordSickbayVisit(visit));

    // The role is written in small letters here and is still let in.
    reply = m_lan.get("/api/welfare", QStringLiteral("school nurse"));
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    QCOMPARE(json.value(QStringLiteral("routes"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("assigned_learners"))
                 .toInt(),
        2);
    QCOMPARE(json.value(QStringLiteral("route_allocations")).toArray().size(), 3);
    const QJsonObject sent = json.value(QStringLiteral("sickbay")).toArray().at(0).toObject();
    QCOMPARE(sent.value(QStringLiteral("student_name")).toString(), QStringLiteral("Learner ADM-1"));
    // Compared with a JSON false, so the stored number 0 passed on as it is would fail.
    QCOMPARE(sent.value(QStringLiteral("parent_notified")), QJsonValue(false));
    // The visit was stored with a recorder, Nurse Jane; the snapshot must keep that name to
    // itself.
    QVERIFY(!sent.contains(QStringLiteral("recorded_by")));
}

void TestLanWelfare::housePoints_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // In the refused rows this is 3 again, which shows that nothing was added before the refusal.
    QTest::addColumn<int>("pointsAfter"); // of the house that starts with 3

    // 3 - 5 = -2: points are not stopped at zero.
    QTest::newRow("points taken below zero")
        << QJsonObject{{QStringLiteral("delta_points"), -5}} << 200 << "House points updated." << -2;
    QTest::newRow("unknown house") << QJsonObject{{QStringLiteral("dorm_id"), 999},
        {QStringLiteral("delta_points"), 4}}
                                   << 400 << "House / Dormitory not found." << 3;
    // No points said: refused for them before the house is looked up.
    QTest::newRow("empty body")
        << QJsonObject() << 400
        << "Nothing was saved: send the house points as a whole number (\"delta_points\")." << 3;
}

void TestLanWelfare::housePoints()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, pointsAfter);
    const int house = welfareHouse(QStringLiteral("Kilimanjaro"), 3);
    // Rows leave the id out because the house does not exist until the test runs. The row with its
    // own id, 999, keeps it, and the empty body stays empty, since adding an id would make it
    // another case.
    if (!body.contains(QStringLiteral("dorm_id")) && !body.isEmpty())
        body.insert(QStringLiteral("dorm_id"), house);
    const LanCampusReply reply = m_lan.post("/api/welfare/house-points", QStringLiteral("Clerk"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message(), message);
    // Reads the test's own house even when the posting named 999, so points landing on the wrong
    // house would show.
    QCOMPARE(scalarOf(QStringLiteral("SELECT house_points FROM dormitories WHERE id = ?"), {house}).toInt(),
        pointsAfter);
}

void TestLanWelfare::sickbayVisit_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("symptoms");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("referred");
    QTest::addColumn<int>("providerStatus");
    QTest::addColumn<int>("status");
    // Requests the provider receives, not numbers texted: the row with two guardian numbers also
    // expects 1.
    QTest::addColumn<int>("texts");
    QTest::addColumn<bool>("notified");
    // The role signed in at the desk meanwhile; empty: nobody.
    QTest::addColumn<QString>("deskRole");
    // The numbers the provider is asked to text; empty: not checked.
    QTest::addColumn<QString>("recipient");

    // The spaces in the phone and around the symptom are deliberate: the number must still be
    // readable and the text must say "Headache" without them.
    QTest::newRow("guardian texted") << "0711 000 111"
                                     << " Headache " << true << false << 200 << 200 << 1 << true << QString()
                                     << QString();
    QTest::newRow("referred, same text")
        << "0711000111"
        << "Fracture" << true << true << 200 << 200 << 1 << true << QString() << QString();
    // The provider's failure concerns the text only. The posting still gets 200 and the visit
    // stays, marked as not notified.
    QTest::newRow("provider refuses: visit kept")
        << "0711000111"
        << "Cough" << true << false << 500 << 200 << 1 << false << QString() << QString();
    // A field of two numbers is a text to each, never one to a made-up
    // number of all their digits; a field no number can be read in is not
    // sent, and the answer says so.
    QTest::newRow("two guardian numbers")
        << "0722 999 111 / 0755 123 456"
        << "Headache" << true << false << 200 << 200 << 1 << true << QString() << "0722999111,0755123456";
    QTest::newRow("unreadable guardian phone")
        << "ask the office"
        << "Headache" << true << false << 200 << 200 << 0 << false << QString() << QString();
    // A blank phone is simply no phone: nothing is sent and, unlike with an unreadable one, the
    // answer carries no remark about it.
    QTest::newRow("no guardian phone")
        << "  "
        << "Cough" << true << false << 200 << 200 << 0 << false << QString() << QString();
    QTest::newRow("not asked to notify")
        << "0711000111"
        << "Cough" << false << false << 200 << 200 << 0 << false << QString() << QString();
    // The phone is good and a text is asked for, so only the refusal of the visit can keep the
    // provider from being called.
    QTest::newRow("blank symptoms: nobody texted")
        << "0711000111"
        << "  " << true << false << 200 << 400 << 0 << false << QString() << QString();
    // The outcome comes after the request has ended: it is written for the
    // phone's user, whoever sits at the desk by then (a Librarian, whose
    // role has no welfare right).
    QTest::newRow("guardian texted, a Librarian at the desk")
        << "0711000111"
        << "Headache" << true << false << 200 << 200 << 1 << true << QStringLiteral("Librarian") << QString();
    QTest::newRow("provider refuses, a Librarian at the desk")
        << "0711000111"
        << "Cough" << true << false << 500 << 200 << 1 << false << QStringLiteral("Librarian") << QString();
}

// Follows one visit from the posting to the written outcome: the answer, the request at the
// provider, the text, the mark while sending and the mark afterwards.
void TestLanWelfare::sickbayVisit()
{
    QFETCH(QString, phone);
    QFETCH(QString, symptoms);
    QFETCH(bool, notify);
    QFETCH(bool, referred);
    QFETCH(int, providerStatus);
    QFETCH(int, status);
    QFETCH(int, texts);
    QFETCH(bool, notified);
    QFETCH(QString, deskRole);
    QFETCH(QString, recipient);
    // Puts another user at the desk before the phone's posting, so a mark written in the desk
    // user's name would meet a role without the right.
    if (!deskRole.isEmpty()) {
        UserAccount desk;
        desk.id = 42;
        desk.username = deskRole.toLower();
        desk.fullName = deskRole;
        desk.role = deskRole;
        desk.active = true;
        orvanta::test::signInAccount(desk);
    }
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    QString error;
    {
        // Configured as the school's setup does, whoever is at the desk.
        const orvanta::test::SchoolSetup setup;
        // The setup object lives only to the end of this block, so it is gone before the visit is
        // posted.
        QVERIFY2(CommunicationGatewayManager::instance().setConfig(config, &error), qPrintable(error));
    }
    // The text to the guardian opens with this name.
    QVERIFY(
        DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Hill School")));
    // What the visit said of its SMS while the SMS was out: may have been
    // delivered (2), so a send whose outcome is never written (the portal
    // stopped, the program ended) never leaves it reading "No SMS".
    int stateWhenSent = -1;
    // The responder writes to a local variable by reference, so the sending must be over before
    // this function returns. The database holds one visit at most, so the query needs no
    // condition.
    m_peer->setResponder([providerStatus, &stateWhenSent](const HttpPeer::Request &) {
        stateWhenSent = scalarOf(QStringLiteral("SELECT parent_notified FROM sickbay_visits")).toInt();
        HttpPeer::Reply reply;
        reply.status = providerStatus;
        return reply;
    });
    const int learner = insertLearner(QStringLiteral("ADM-7"), QStringLiteral("Baraka Otieno"));
    setGuardianPhone(learner, phone);

    // Attached before the posting, or the notice of the visit itself would be missed.
    QSignalSpy notices(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const LanCampusReply reply = m_lan.post("/api/welfare/sickbay", QStringLiteral("Matron"),
        {{QStringLiteral("student_id"), learner}, {QStringLiteral("symptoms"), symptoms},
            {QStringLiteral("treatment_given"), QStringLiteral("Paracetamol ")},
            {QStringLiteral("referred_hospital"), referred}, {QStringLiteral("notify_parent"), notify}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message(),
        status == 200 ? QStringLiteral("Sickbay clinic visit logged.")
                      : QStringLiteral("Learner and presenting symptoms are required."));
    // The visit is answered first; its SMS goes after, off the window's
    // thread, and its outcome is written on the visit when it comes.
    const bool unreadable = notify && status == 200 && !phone.trimmed().isEmpty() && texts == 0;
    // Three answers are possible: "sending" when a text goes out, the reason when a phone is given
    // but holds no number, and nothing when no text was asked for, the phone is blank or the visit
    // was refused.
    QCOMPARE(reply.json().value(QStringLiteral("parent_sms")).toString(),
        texts > 0 ? QStringLiteral("sending")
            : unreadable
            ? QStringLiteral("not sent: no phone number can be read in the guardian's phone \"%1\"")
                  .arg(phone.trimmed())
            : QString());
    // Keeps the event loop turning until no send is running. Counting requests earlier could pass
    // before a late or surplus one arrived.
    QTRY_COMPARE(GatewaySend::running(), 0);
    QCOMPARE(int(m_peer->requests().size()), texts);
    // Both numbers travel in one request, joined by a comma: "0722 999 111 / 0755 123 456" becomes
    // "0722999111,0755123456".
    if (!recipient.isEmpty())
        QCOMPARE(m_peer->requests().first().json().value("recipient").toString(), recipient);
    if (texts > 0) {
        // The posted treatment "Paracetamol " ends in a space, which must be gone before the full
        // stop.
        QCOMPARE(noticeRows().value(0).text,
            QStringLiteral(
                "Hill School Sickbay Notice: Baraka Otieno (ADM-7) checked for %1. Treatment: Paracetamol.")
                .arg(symptoms.trimmed()));
    }
    const QList<SickbayVisitRecord> visits = DatabaseManager::instance().sickbayVisits(0);
    QCOMPARE(int(visits.size()), status == 200 ? 1 : 0);
    // One notice for the visit and a second when the outcome of its text is known: 2 with a text,
    // 1 without, 0 when refused. The second may come after the send has ended, hence the waiting
    // form.
    QTRY_COMPARE(int(notices.size()), status == 200 ? 1 + (texts > 0 ? 1 : 0) : 0);
    // 2 was read while the provider held the request; -1 means it was never asked.
    QCOMPARE(stateWhenSent, texts > 0 ? 2 : -1);
    if (status == 200) {
        QCOMPARE(visits.at(0).parentNotified, notified);
        // Answered either way: accepted or surely refused, never left unknown.
        QVERIFY(!visits.at(0).parentNoticeUnconfirmed);
        QCOMPARE(visits.at(0).status, referred ? QStringLiteral("Referred") : QStringLiteral("Treated"));
        // The posting names no recorder, so this comes from the token's user.
        QCOMPARE(visits.at(0).recordedBy, QStringLiteral("matron"));
        QCOMPARE(
            notices.at(0).at(0).toString(), QStringLiteral("Sickbay visit logged via Mobile App by matron"));
    }
}

void TestLanWelfare::theNurseSwitchedOffMidSendKeepsTheMark_data()
{
    // Plain SQL, run while the provider holds the request, in place of what another desk would do.
    QTest::addColumn<QString>("otherDesk"); // what another desk does to the nurse while the provider answers
    QTest::addColumn<int>("providerStatus");
    // 1 when the provider took the text, 0 when it refused. The 2 that stands while sending must
    // not remain.
    QTest::addColumn<int>("mark"); // the visit's parent_notified afterwards
    const QString off = QStringLiteral("UPDATE users SET active = 0 WHERE username = 'matron';");
    const QString reRoled = QStringLiteral("UPDATE users SET role = 'Librarian' WHERE username = 'matron';");
    const QString removed = QStringLiteral("DELETE FROM users WHERE username = 'matron';");
    QTest::newRow("switched off, the provider took it") << off << 200 << 1;
    QTest::newRow("switched off, the provider refused it") << off << 500 << 0;
    QTest::newRow("re-roled to a role with no welfare right") << reRoled << 200 << 1;
    // Harder than the rows before: there is no user row left to read a right from when the outcome
    // arrives.
    QTest::newRow("removed from the school") << removed << 200 << 1;
}

// The visit's SMS mark was written after the provider answered in the
// nurse's name, its right read again from the stored row: a nurse switched
// off at another desk while the SMS was out had the mark refused, and the
// visit said "may have been delivered" of an SMS the provider took. The
// mark is written as the nurse was judged when the visit was stored; what
// the nurse asks for afterwards is judged afresh.
void TestLanWelfare::theNurseSwitchedOffMidSendKeepsTheMark()
{
    QFETCH(QString, otherDesk);
    QFETCH(int, providerStatus);
    QFETCH(int, mark);
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    {
        const orvanta::test::SchoolSetup setup;
        QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    }
    bool changed = false;
    // The other desk's write happens inside the responder, so it falls after the visit was stored
    // and before the provider's answer, the only moment this test is about.
    m_peer->setResponder([&](const HttpPeer::Request &) {
        changed = orvanta::test::otherDeskWrites(otherDesk);
        HttpPeer::Reply reply;
        reply.status = providerStatus;
        return reply;
    });
    const int learner = insertLearner(QStringLiteral("ADM-7"), QStringLiteral("Baraka Otieno"));
    setGuardianPhone(learner, QStringLiteral("0711 000 111"));
    const QJsonObject visit{{QStringLiteral("student_id"), learner},
        {QStringLiteral("symptoms"), QStringLiteral("Headache")}, {QStringLiteral("notify_parent"), true}};
    // One token is used for both postings, so the second one still carries what the nurse held
    // before the account was changed.
    const QString nurse = m_lan.tokenFor(QStringLiteral("Matron"));
    QCOMPARE(m_lan.call("POST", "/api/welfare/sickbay", nurse, visit).status, 200);
    QTRY_COMPARE(GatewaySend::running(), 0);
    // Without this a write that failed would go unnoticed, and the mark would be right for the
    // wrong reason.
    QVERIFY(changed);
    QCOMPARE(m_peer->requests().size(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT parent_notified FROM sickbay_visits")).toInt(), mark);
    // The judgement at the visit does not outlast its SMS: the next visit
    // is refused, and nothing more is sent.
    QVERIFY(m_lan.call("POST", "/api/welfare/sickbay", nurse, visit).status != 200);
    // Still the first visit alone: the refused posting stored nothing.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM sickbay_visits")).toInt(), 1);
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestLanWelfare::sickbayVisitsStillQueuedAtQuit_data()
{
    QTest::addColumn<int>("visits");
    // The row names assume at least 3 and fewer than 8 sending threads. The test takes the real
    // number from GatewaySend, so its counts hold either way.
    QTest::newRow("every SMS out when the program ends") << 3;
    QTest::newRow("more SMS than threads: the rest still queued") << 8;
}

// A gateway takes each request and never answers; a phone posts sickbay
// visits with "notify parent"; the program ends. A visit whose SMS went out
// whole reads "may have been delivered"; one whose SMS was still queued
// never left the computer and reads "not sent", never "may have been
// delivered".
void TestLanWelfare::sickbayVisitsStillQueuedAtQuit()
{
    QFETCH(int, visits);
    // Runs however the function is left, even by a failed check, so that sending works again for
    // the tests after this one.
    const auto resume = qScopeGuard([] { GatewaySend::resumeForTests(); });
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    QString error;
    {
        const orvanta::test::SchoolSetup setup;
        QVERIFY2(CommunicationGatewayManager::instance().setConfig(config, &error), qPrintable(error));
        // Renews the options for the same peer, and the configuration is set once more after it so
        // that the postings find both in place.
        CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*m_peer, 60000));
        QVERIFY2(CommunicationGatewayManager::instance().setConfig(config, &error), qPrintable(error));
    }
    // A silent peer keeps each send open, so its thread stays busy and the texts beyond the number
    // of threads stay queued.
    m_peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.silent = true;
        return reply;
    });
    for (int i = 0; i < visits; ++i) {
        const int learner
            = insertLearner(QStringLiteral("ADM-%1").arg(i), QStringLiteral("Learner %1").arg(i));
        // Each learner gets a separate number: i = 3 is padded to "03" and gives 0711000203.
        setGuardianPhone(learner, QStringLiteral("07110002%1").arg(i, 2, 10, QLatin1Char('0')));
        const LanCampusReply reply = m_lan.post("/api/welfare/sickbay", QStringLiteral("Matron"),
            {{QStringLiteral("student_id"), learner}, {QStringLiteral("symptoms"), QStringLiteral("Cough")},
                {QStringLiteral("notify_parent"), true}});
        QCOMPARE(reply.status, 200);
    }
    // With 4 threads, for example, 8 visits would give 4 requests out and 4 queued, while 3 visits
    // would all be out.
    const int out = qMin(visits, GatewaySend::maxThreads());
    // Waits until the provider really has these requests. Ending earlier could count a text as
    // sent before it had left.
    QTRY_COMPARE(int(m_peer->requests().size()), out);
    // Counts the texts that are out together with those still queued.
    QCOMPARE(GatewaySend::guardianMessagesWaiting(), visits);
    // Ends the sending as the program does when it quits. The request count checked next must not
    // have grown: a queued text is dropped, not sent at the last moment.
    GatewaySend::finishAtExit(200);
    QCOMPARE(int(m_peer->requests().size()), out);

    int unconfirmed = 0;
    int notSent = 0;
    for (const SickbayVisitRecord &visit : DatabaseManager::instance().sickbayVisits(0)) {
        // The provider accepted nothing, so no visit may claim that the parent was notified.
        QVERIFY(!visit.parentNotified);
        if (visit.parentNoticeUnconfirmed)
            ++unconfirmed;
        else
            ++notSent;
    }
    // The split has to match what the peer saw: a visit is unconfirmed only if its request went
    // out.
    QCOMPARE(unconfirmed, out);
    QCOMPARE(notSent, visits - out);
    // The messages that went hold themselves from a second send; those
    // that never went have no row that would hold them.
    QCOMPARE(noticeStatuses(), QStringList(out, QStringLiteral("UNCONFIRMED")));
}

// Records a case whose optional fields are blank, then checks that a badly typed learner id and a
// role without the right are refused without adding a case.
void TestLanWelfare::disciplineCaseTakesDefaults()
{
    const int learner = insertLearner(QStringLiteral("ADM-9"));
    // The teacher ("teacher") leads the learner's class.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, assigned_class, network_username) VALUES ('STF-1', 'Class Teacher', "
                       "'', 'Teaching', '', '', '', 'Grade 4 (East)', 'teacher')"));
    QSignalSpy notices(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    // Category and severity hold only spaces and count as not given, and parent_summoned is the
    // number 1 instead of true.
    LanCampusReply reply = m_lan.post("/api/welfare/discipline", QStringLiteral("Teacher"),
        {{QStringLiteral("student_id"), learner}, {QStringLiteral("category"), QStringLiteral("   ")},
            {QStringLiteral("severity"), QStringLiteral(" ")},
            {QStringLiteral("description"), QStringLiteral(" Late ")},
            {QStringLiteral("parent_summoned"), 1}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.message(), QStringLiteral("Discipline case recorded."));
    const DisciplineCaseRecord stored = DatabaseManager::instance().disciplineCases(0).value(0);
    QCOMPARE(stored.category, QStringLiteral("Conduct & Behavior"));
    QCOMPARE(stored.severity, QStringLiteral("Minor"));
    QCOMPARE(stored.description, QStringLiteral("Late"));
    QCOMPARE(stored.status, QStringLiteral("Open"));
    // The number 1 is not taken for true, so the parent is not recorded as summoned.
    QCOMPARE(stored.parentSummoned, false);
    QCOMPARE(stored.recordedBy, QStringLiteral("teacher"));
    QCOMPARE(notices.size(), 1);

    // The learner exists, but the id is sent as text. It is not converted, and the answer is the
    // one for a missing learner.
    reply = m_lan.post("/api/welfare/discipline", QStringLiteral("Teacher"),
        {{QStringLiteral("student_id"), QString::number(learner)},
            {QStringLiteral("description"), QStringLiteral("x")}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.message(), QStringLiteral("Learner and incident description are required."));
    reply = m_lan.post("/api/welfare/discipline", QStringLiteral("Head Storekeeper"),
        {{QStringLiteral("student_id"), learner}, {QStringLiteral("description"), QStringLiteral("x")}});
    QCOMPARE(reply.body, QByteArray(R"({"ok":false,"message":"Insufficient permissions."})"));
    // Neither refused posting left a case behind.
    QCOMPARE(DatabaseManager::instance().disciplineCases(0).size(), 1);
}

void TestLanWelfare::disciplineStatus_data()
{
    // A "served" of null is a sign to the test to send no such field.
    QTest::addColumn<QJsonObject>("body"); // case_id added unless given; the case as served unless given
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<QString>("storedAction");

    // The body has no action, so the stored "Warning" must survive, and the status must lose its
    // spaces.
    QTest::newRow("under review, action kept")
        << QJsonObject{{QStringLiteral("status"), QStringLiteral(" Under Review ")}} << 200
        << "Case status updated."
        << "Under Review"
        << "Warning";
    QTest::newRow("new action") << QJsonObject{{QStringLiteral("status"), QStringLiteral("Resolved")},
        {QStringLiteral("action_taken"), QStringLiteral("Suspension")}}
                                << 200 << "Case status updated."
                                << "Resolved"
                                << "Suspension";
    QTest::newRow("no status") << QJsonObject{{QStringLiteral("action_taken"), QStringLiteral("Suspension")}}
                               << 400 << "Case status is required."
                               << "Open"
                               << "Warning";
    // The id 0 is given here, so the test does not fill in the real one; the real case must stay
    // as it was.
    QTest::newRow("unknown case") << QJsonObject{{QStringLiteral("case_id"), 0},
        {QStringLiteral("status"), QStringLiteral("Resolved")}}
                                  << 400 << "Discipline case not found."
                                  << "Open"
                                  << "Warning";
    // A posting that does not say what it read could undo another desk's
    // status: refused.
    QTest::newRow("without the case as served")
        << QJsonObject{{QStringLiteral("status"), QStringLiteral("Resolved")},
               {QStringLiteral("served"), QJsonValue(QJsonValue::Null)}}
        << 400
        << "Nothing was saved: send the case's status and action taken as they were served (\"served\"), so "
           "a "
           "change made at another desk is not undone."
        << "Open"
        << "Warning";
}

// Stores one case with the action "Warning", completes the row's body, posts it and compares the
// stored case. Refused rows expect that case unchanged.
void TestLanWelfare::disciplineStatus()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, storedStatus);
    QFETCH(QString, storedAction);
    DisciplineCaseRecord incident;
    incident.studentId = insertLearner(QStringLiteral("ADM-3"));
    incident.description = QStringLiteral("Fight");
    incident.actionTaken = QStringLiteral("Warning");
    QVERIFY(DatabaseManager::instance().recordDisciplineCase(incident));
    const int caseId = DatabaseManager::instance().disciplineCases(0).value(0).id;
    if (!body.contains(QStringLiteral("case_id")))
        body.insert(QStringLiteral("case_id"), caseId);
    // By default the body says what the new case really holds, Open and Warning, so that only the
    // row's own point decides the outcome.
    if (!body.contains(QStringLiteral("served"))) {
        body.insert(QStringLiteral("served"),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("Open")},
                {QStringLiteral("action_taken"), QStringLiteral("Warning")}});
    } else if (body.value(QStringLiteral("served")).isNull()) {
        // Takes the null out again, so the posting goes without the field; a null is never sent.
        body.remove(QStringLiteral("served"));
    }
    const LanCampusReply reply
        = m_lan.post("/api/welfare/discipline-status", QStringLiteral("Principal"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message(), message);
    // Read again after the posting, so a refusal that had already written something would show
    // here.
    const DisciplineCaseRecord stored = DatabaseManager::instance().disciplineCases(0).value(0);
    QCOMPARE(stored.status, storedStatus);
    QCOMPARE(stored.actionTaken, storedAction);
}

// Bills one route twice and then tries two refusals. The count of invoices at the end covers all
// of these runs.
void TestLanWelfare::transportBilling()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Read from the settings so that the message is compared with the term and year in force,
    // whatever they are.
    const QString term = db.setting(QStringLiteral("current_term"));
    const QString year = db.setting(QStringLiteral("academic_year"));
    const int route = welfareRoute(QStringLiteral("Route B"), 4500);
    const int free = welfareRoute(QStringLiteral("Walkers"), 0);
    QVERIFY(db.assignTransportRider(insertLearner(QStringLiteral("ADM-1")), route, QString(), QString()));
    QVERIFY(db.assignTransportRider(insertLearner(QStringLiteral("ADM-2")), route, QString(), QString()));
    // A real rider on a route without a fee: the refusal below is then about the fee and not about
    // an empty route.
    QVERIFY(db.assignTransportRider(insertLearner(QStringLiteral("ADM-3")), free, QString(), QString()));

    const QByteArray refused = R"({"ok":false,"message":"Principal or Bursar access required."})";
    QCOMPARE(m_lan
                 .post("/api/welfare/bill-transport", QStringLiteral("Teacher"),
                     {{QStringLiteral("route_id"), route}})
                 .body,
        refused);

    LanCampusReply reply = m_lan.post(
        "/api/welfare/bill-transport", QStringLiteral("Bursar"), {{QStringLiteral("route_id"), route}});
    QCOMPARE(reply.status, 200);
    // Two riders on Route B; the one on the other route is not counted.
    QCOMPARE(reply.json().value(QStringLiteral("billed")).toInt(), 2);
    QCOMPARE(reply.message(), QStringLiteral("Billed 2 rider(s) for %1 %2.").arg(term, year));
    reply = m_lan.post(
        "/api/welfare/bill-transport", QStringLiteral("Bursar"), {{QStringLiteral("route_id"), route}});
    QCOMPARE(reply.status, 200);
    // The default -1 tells a served 0 from a missing "billed", which would otherwise also read as
    // 0.
    QCOMPARE(reply.json().value(QStringLiteral("billed")).toInt(-1), 0);
    QCOMPARE(reply.message(), QStringLiteral("All riders on this route are already billed."));

    // Refusals of the store are failures, never a finished run.
    reply = m_lan.post("/api/welfare/bill-transport", QStringLiteral("Bursar"), QJsonObject());
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, QByteArray(R"({"message":"Transport route not found.","ok":false})"));
    // The Accountant gets the answer about the fee and not the one about access, so this role
    // passes the check that stops the Teacher.
    reply = m_lan.post(
        "/api/welfare/bill-transport", QStringLiteral("Accountant"), {{QStringLiteral("route_id"), free}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.message(), QStringLiteral("Route term fee must be greater than zero."));
    // Two in all: the second run added no invoice for riders already billed, and the refused runs
    // wrote none.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'")).toInt(),
        2);
}

// The application object made here supplies the event loop that the waiting checks turn while
// texts are out.
QTEST_GUILESS_MAIN(TestLanWelfare)
#include "tst_lanwelfare.moc"
