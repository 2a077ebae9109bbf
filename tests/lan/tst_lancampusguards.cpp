// Who may call the portal's campus endpoints: every refusal is the fixed
// answer, written byte for byte, and changes nothing; another method on an
// endpoint's path is not that endpoint.
#include "core/database/DatabaseManager.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// Sends one request per data row to a running portal server and compares the status and the whole
// body with what the row expects, covering 403 for a caller without the right and 404 for a method
// the path does not take. init() makes a new database and client for each row, and cleanup() lets
// them go. refusals() first stores a learner, a stock item and a house, so that a request let
// through would have something to change. It then counts audit, club and project rows and house
// points to show that nothing was written.
class TestLanCampusGuards : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs this slot with refusals() by its name. It fills the table once, before init()
    // has run for any row, so rows can hold plain values such as role names but no ids from the
    // database.
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

void TestLanCampusGuards::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_lan.start());
}

void TestLanCampusGuards::cleanup()
{
    // Assigning a new client lets the old one and its server go while the environment still
    // exists. The other way round, the server would outlive the database it answers from.
    m_lan = LanCampusClient();
    m_env.reset();
}

void TestLanCampusGuards::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("role"); // "Parent": a parent token
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // Bodies are compared as bytes with QCOMPARE, so a different key order, an added space or a
    // reworded message fails the row even when the status is right.
    const QByteArray store = R"({"ok":false,"message":"Storekeeper, Bursar, or Principal access required."})";
    const QByteArray welfare = R"({"ok":false,"message":"Staff welfare access required."})";
    const QByteArray permissions = R"({"ok":false,"message":"Insufficient permissions."})";
    const QByteArray staff = R"({"ok":false,"message":"Staff access required."})";
    const QByteArray bursar = R"({"ok":false,"message":"Principal or Bursar access required."})";
    const QByteArray scan = R"({"ok":false,"message":"Admin, Bursar, or Staff access required."})";
    const QByteArray notFound = R"({"ok":false,"message":"Endpoint not found."})";

    QTest::newRow("store by a teacher")
        << QByteArray("GET") << QByteArray("/api/store") << "Teacher" << 403 << store;
    QTest::newRow("store item by a parent")
        << QByteArray("POST") << QByteArray("/api/store/item") << "Parent" << 403 << store;
    QTest::newRow("stock movement by a librarian")
        << QByteArray("POST") << QByteArray("/api/store/tx") << "Librarian" << 403 << store;
    // The wrong-method rows use a role that has the right to the endpoint, here the Principal whom
    // the store's own refusal names. A 404 therefore comes from the method and cannot be mistaken
    // for a refusal of the caller.
    QTest::newRow("store item by GET")
        << QByteArray("GET") << QByteArray("/api/store/item") << "Principal" << 404 << notFound;
    QTest::newRow("store by POST") << QByteArray("POST") << QByteArray("/api/store") << "Principal" << 404
                                   << notFound;
    QTest::newRow("welfare by a parent")
        << QByteArray("GET") << QByteArray("/api/welfare") << "Parent" << 403 << welfare;
    QTest::newRow("welfare by POST") << QByteArray("POST") << QByteArray("/api/welfare") << "Principal" << 404
                                     << notFound;
    QTest::newRow("house points by a storekeeper")
        << QByteArray("POST") << QByteArray("/api/welfare/house-points") << "Storekeeper" << 403
        << permissions;
    QTest::newRow("sickbay by a parent")
        << QByteArray("POST") << QByteArray("/api/welfare/sickbay") << "Parent" << 403 << permissions;
    QTest::newRow("sickbay by GET") << QByteArray("GET") << QByteArray("/api/welfare/sickbay") << "Principal"
                                    << 404 << notFound;
    QTest::newRow("discipline by a parent")
        << QByteArray("POST") << QByteArray("/api/welfare/discipline") << "Parent" << 403 << permissions;
    QTest::newRow("case status by a librarian")
        << QByteArray("POST") << QByteArray("/api/welfare/discipline-status") << "Librarian" << 403
        << permissions;
    QTest::newRow("billing by a clerk")
        << QByteArray("POST") << QByteArray("/api/welfare/bill-transport") << "Clerk" << 403 << bursar;
    QTest::newRow("billing by GET") << QByteArray("GET") << QByteArray("/api/welfare/bill-transport")
                                    << "Bursar" << 404 << notFound;
    QTest::newRow("devices by a parent")
        << QByteArray("GET") << QByteArray("/api/hardware") << "Parent" << 403 << staff;
    QTest::newRow("devices by POST") << QByteArray("POST") << QByteArray("/api/hardware") << "Principal"
                                     << 404 << notFound;
    QTest::newRow("scan by a parent")
        << QByteArray("POST") << QByteArray("/api/hardware/scan") << "Parent" << 403 << scan;
    QTest::newRow("scan by GET") << QByteArray("GET") << QByteArray("/api/hardware/scan") << "Principal"
                                 << 404 << notFound;
    QTest::newRow("asset by a librarian")
        << QByteArray("POST") << QByteArray("/api/assets") << "Librarian" << 403 << bursar;
    QTest::newRow("wallet by a storekeeper")
        << QByteArray("POST") << QByteArray("/api/pocket-money/tx") << "Storekeeper" << 403 << staff;
    QTest::newRow("wallet by a parent")
        << QByteArray("POST") << QByteArray("/api/pocket-money/tx") << "Parent" << 403 << staff;
    QTest::newRow("tier two by a parent")
        << QByteArray("GET") << QByteArray("/api/tier2") << "Parent" << 403 << staff;
    QTest::newRow("tier two by POST")
        << QByteArray("POST") << QByteArray("/api/tier2") << "Principal" << 404 << notFound;
    // HTTP methods are case-sensitive: "get" is another method than "GET", so a path that answers
    // GET is still not found here.
    QTest::newRow("tier two in lower-case method")
        << QByteArray("get") << QByteArray("/api/tier2") << "Principal" << 404 << notFound;
    QTest::newRow("project by a parent")
        << QByteArray("POST") << QByteArray("/api/projects") << "Parent" << 403 << staff;
    QTest::newRow("club by a storekeeper")
        << QByteArray("POST") << QByteArray("/api/clubs/enroll") << "Storekeeper" << 403 << staff;
    QTest::newRow("club by GET") << QByteArray("GET") << QByteArray("/api/clubs/enroll") << "Principal" << 404
                                 << notFound;
}

void TestLanCampusGuards::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QString, role);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The learner must exist before the token is made, since a parent token is asked for by
    // learner id, and the same id goes into the request as student_id.
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Rice");
    item.quantityInStock = 50;
    QVERIFY(DatabaseManager::instance().saveInventoryItem(item));
    // A new house stands at 0 points. The request asks for 5 more, so a call that got through
    // would show as 5 in the last check.
    DormitoryRecord house;
    house.houseName = QStringLiteral("Elgon");
    QVERIFY(DatabaseManager::instance().saveDormitory(house));
    // Counted after the rows above are saved, so that any audit entries of the setup itself are
    // already in the figure and a difference can only come from the request.
    const int auditBefore = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();

    // A body every writing endpoint would act on, were it let through.
    const QJsonObject request{{QStringLiteral("item_name"), QStringLiteral("Beans")},
        {QStringLiteral("item_id"), 1}, {QStringLiteral("quantity"), 1}, {QStringLiteral("dorm_id"), 1},
        {QStringLiteral("delta_points"), 5}, {QStringLiteral("student_id"), learner},
        {QStringLiteral("symptoms"), QStringLiteral("Cough")},
        {QStringLiteral("description"), QStringLiteral("Late")},
        {QStringLiteral("asset_name"), QStringLiteral("Desk")}, {QStringLiteral("amount"), 5},
        {QStringLiteral("new_club_name"), QStringLiteral("Chess")},
        {QStringLiteral("subject"), QStringLiteral("Mathematics")},
        {QStringLiteral("project_title"), QStringLiteral("Field")}};
    // "Parent" in the table becomes "Parent:" and the learner's id, for instance "Parent:1"; a
    // staff role is passed on as it stands.
    const QString token
        = m_lan.tokenFor(role == QLatin1String("Parent") ? QStringLiteral("Parent:%1").arg(learner) : role);
    // The same body goes with the GET rows too, which keeps one path through the test for all of
    // them.
    const LanCampusReply reply = m_lan.call(method, path, token, request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), auditBefore);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM cocurricular_clubs")).toInt(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM cbc_projects")).toInt(), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT house_points FROM dormitories")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestLanCampusGuards)
#include "tst_lancampusguards.moc"
