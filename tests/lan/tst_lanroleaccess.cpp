// The portal grants a role exactly what the main window grants it: every
// endpoint against every role through real HTTP on 127.0.0.1, the expected
// answer taken from the desktop's rights; the store refuses the same writes
// whoever calls it; and a writing posting sent again under its request id is
// stored once.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

using Right = bool (*)(const QString &role);

// Who the window lets do each endpoint's work: the page (or action) that
// does the same work on the desktop. Parents reach only their family's
// learners and the school's name.
struct EndpointRight
{
    const char *path;
    const char *method;
    Right right; // nullptr: every staff role
    bool parents = false;
};

const QList<EndpointRight> &endpointRights()
{
    static const QList<EndpointRight> rights = {
        {"/api/status", "GET", nullptr, true},
        {"/api/send-digest", "POST", [](const QString &r) { return RoleAccess::isHeadRole(r); }},
        {"/api/mark-gate-return", "POST", [](const QString &r) { return RoleAccess::canAccessPage(5, r); }},
        {"/api/generate-timetable", "POST", [](const QString &r) { return RoleAccess::isHeadRole(r); }},
        {"/api/generate-duties", "POST", [](const QString &r) { return RoleAccess::isHeadRole(r); }},
        {"/api/sync-zkteco", "POST", [](const QString &r) { return RoleAccess::canAccessPage(5, r); }},
        {"/api/attendance-punch", "POST", [](const QString &r) { return RoleAccess::canAccessPage(5, r); }},
        {"/api/students", "GET", [](const QString &r) { return RoleAccess::canAccessPage(1, r); }, true},
        {"/api/student-detail", "GET", [](const QString &r) { return RoleAccess::canAccessPage(1, r); },
            true},
        {"/api/record-assessment", "POST", [](const QString &r) { return RoleAccess::canAccessPage(2, r); }},
        {"/api/mark-attendance", "POST", [](const QString &r) { return RoleAccess::canAccessPage(5, r); }},
        {"/api/finance-ops", "GET", [](const QString &r) { return RoleAccess::canOpenPageTab(3, 1, r); }},
        {"/api/record-expense", "POST", [](const QString &r) { return RoleAccess::canOpenPageTab(3, 1, r); }},
        {"/api/record-bursary-or-credit", "POST",
            [](const QString &r) { return RoleAccess::canManageFees(r); }},
        {"/api/store", "GET", [](const QString &r) { return RoleAccess::canOpenPageTab(3, 2, r); }},
        {"/api/store/item", "POST", [](const QString &r) { return RoleAccess::canOpenPageTab(3, 2, r); }},
        {"/api/store/tx", "POST", [](const QString &r) { return RoleAccess::canOpenPageTab(3, 2, r); }},
        {"/api/welfare", "GET", [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/welfare/house-points", "POST",
            [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/welfare/sickbay", "POST", [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/welfare/discipline", "POST",
            [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/welfare/discipline-status", "POST",
            [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/welfare/bill-transport", "POST",
            [](const QString &r) { return RoleAccess::canBillTransport(r); }},
        {"/api/hardware", "GET", [](const QString &r) { return RoleAccess::canAccessPage(9, r); }},
        {"/api/hardware/scan", "POST", [](const QString &r) { return RoleAccess::canAccessPage(9, r); }},
        {"/api/tier2", "GET",
            [](const QString &r) {
                return RoleAccess::canAccessPage(2, r) || RoleAccess::canAccessPage(16, r);
            }},
        {"/api/projects", "POST", [](const QString &r) { return RoleAccess::canAccessPage(2, r); }},
        {"/api/clubs/enroll", "POST", [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/assets", "POST", [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
        {"/api/pocket-money/tx", "POST", [](const QString &r) { return RoleAccess::canAccessPage(16, r); }},
    };
    return rights;
}

// Answers for the endpoint: the table under test is the program's own, with
// each endpoint's work left out, so that only who is let in is asked.
void letIn(LanExchange &exchange)
{
    exchange.reply(200, "OK", R"({"ok":true})");
}

QList<LanRoute> routesWithoutTheirWork()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes)
        route.handler = letIn;
    return routes;
}

// The changes this program's connection has made to the school file.
int changesMade()
{
    return scalarOf(QStringLiteral("SELECT total_changes()")).toInt();
}

} // namespace

class TestLanRoleAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyEndpointAgainstEveryRole_data();
    void everyEndpointAgainstEveryRole();
    void everyEndpointIsInTheRightsTable();
    void portalRolesWiderThanTheDesktopAreRefused_data();
    void portalRolesWiderThanTheDesktopAreRefused();
    void storeRefusesWritesTheRoleMayNotMake_data();
    void storeRefusesWritesTheRoleMayNotMake();
    void postingRepeatedUnderItsRequestIdIsStoredOnce_data();
    void postingRepeatedUnderItsRequestIdIsStoredOnce();
    void storedAnswersExpireAfterADay();

private:
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    int m_learner = 0;
};

void TestLanRoleAccess::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_learner = insertLearner(QStringLiteral("ADM-1"));
    QVERIFY(m_learner > 0);
}

void TestLanRoleAccess::cleanup()
{
    m_lan = LanCampusClient();
    m_env.reset();
}

void TestLanRoleAccess::everyEndpointAgainstEveryRole_data()
{
    QTest::addColumn<QString>("role"); // "Parent": a parent token of the learner
    for (const char *role : {"Principal", "principal", "Administrator", "School Admin", "Teacher", "teacher",
             "Senior Teacher", "Bursar", "Finance Officer", "Accountant", "Secretary", "Receptionist",
             "Clerk", "School Nurse", "Matron", "Boarding Master", "Transport Officer", "Librarian",
             "Storekeeper", "Inventory Officer", "Academic Dean", "Kitchen Manager", "Parent"})
        QTest::newRow(role) << QString::fromLatin1(role);
}

void TestLanRoleAccess::everyEndpointAgainstEveryRole()
{
    QFETCH(QString, role);
    m_lan = LanCampusClient();
    QVERIFY(m_lan.start(routesWithoutTheirWork()));
    const bool parent = role == QLatin1String("Parent");
    const QString token = m_lan.tokenFor(parent ? QStringLiteral("Parent:%1").arg(m_learner) : role);
    QStringList wrong;
    for (const EndpointRight &endpoint : endpointRights()) {
        const bool expected = parent ? endpoint.parents : (!endpoint.right || endpoint.right(role));
        const LanCampusReply reply = m_lan.call(endpoint.method, endpoint.path, token);
        if (reply.status != (expected ? 200 : 403))
            wrong << QStringLiteral("%1 %2: %3")
                         .arg(QLatin1String(endpoint.path))
                         .arg(reply.status)
                         .arg(QString::fromUtf8(reply.body));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// A new endpoint must say who may call it, here as in the program.
void TestLanRoleAccess::everyEndpointIsInTheRightsTable()
{
    QStringList routes;
    for (const LanRoute &route : lanRoutes())
        routes << route.path;
    QStringList listed;
    for (const EndpointRight &endpoint : endpointRights())
        listed << QString::fromLatin1(endpoint.path);
    routes.sort();
    listed.sort();
    QCOMPARE(listed, routes);
}

// The cases where the portal granted more than the window, through the
// program's own endpoints: refused, and nothing written.
void TestLanRoleAccess::portalRolesWiderThanTheDesktopAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("status");

    QTest::newRow("librarian reads wallets")
        << QByteArray("GET") << QByteArray("/api/tier2") << "Librarian" << 403;
    QTest::newRow("storekeeper reads wallets")
        << QByteArray("GET") << QByteArray("/api/tier2") << "Storekeeper" << 403;
    for (const char *role :
        {"Bursar", "Accountant", "Secretary", "Clerk", "School Nurse", "Matron", "Transport Officer"})
        QTest::addRow("%s saves a project", role)
            << QByteArray("POST") << QByteArray("/api/projects") << QString::fromLatin1(role) << 403;
    QTest::newRow("nurse scans the network")
        << QByteArray("POST") << QByteArray("/api/hardware/scan") << "School Nurse" << 403;
    QTest::newRow("teacher lists devices")
        << QByteArray("GET") << QByteArray("/api/hardware") << "Teacher" << 403;
    QTest::newRow("bursar lists devices")
        << QByteArray("GET") << QByteArray("/api/hardware") << "Bursar" << 200;
    QTest::newRow("administrator saves a project")
        << QByteArray("POST") << QByteArray("/api/projects") << "Administrator" << 200;
    QTest::newRow("administrator records a mark")
        << QByteArray("POST") << QByteArray("/api/record-assessment") << "Administrator" << 200;
}

void TestLanRoleAccess::portalRolesWiderThanTheDesktopAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QString, role);
    QFETCH(int, status);
    QVERIFY(m_lan.start());
    PocketMoneyTxRecord deposit;
    deposit.studentId = m_learner;
    deposit.txType = QStringLiteral("DEPOSIT");
    deposit.amount = 700;
    QVERIFY(DatabaseManager::instance().recordPocketMoneyTransaction(deposit));
    const QJsonObject body{{QStringLiteral("student_id"), m_learner},
        {QStringLiteral("subject"), QStringLiteral("Mathematics")},
        {QStringLiteral("project_title"), QStringLiteral("Water cycle")}, {QStringLiteral("score"), 15}};
    const QString token = m_lan.tokenFor(role);
    const int before = changesMade();
    const LanCampusReply reply = m_lan.call(method, path, token, body);
    QCOMPARE(reply.status, status);
    if (status == 403) {
        QCOMPARE(changesMade(), before);
        QVERIFY(!reply.body.contains("700"));
    }
    // A listing of the device registry writes nothing, for any role.
    if (path == "/api/hardware")
        QCOMPARE(changesMade(), before);
}

void TestLanRoleAccess::storeRefusesWritesTheRoleMayNotMake_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("rows");

    const QString projects = QStringLiteral("SELECT COUNT(*) FROM cbc_projects");
    const QString wallet = QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger");
    const QString expenses = QStringLiteral("SELECT COUNT(*) FROM school_expenses");
    const QString items = QStringLiteral("SELECT COUNT(*) FROM inventory_items");
    const QString assets = QStringLiteral("SELECT COUNT(*) FROM school_assets");
    QTest::newRow("project by a bursar") << "project"
                                         << "Bursar" << false << projects;
    QTest::newRow("project by a principal in lower case") << "project"
                                                          << "principal" << true << projects;
    QTest::newRow("wallet by a librarian") << "wallet"
                                           << "Librarian" << false << wallet;
    QTest::newRow("wallet by a matron") << "wallet"
                                        << "Matron" << true << wallet;
    QTest::newRow("expense by a storekeeper") << "expense"
                                              << "Storekeeper" << false << expenses;
    QTest::newRow("expense by an accountant") << "expense"
                                              << "Accountant" << true << expenses;
    QTest::newRow("store item by a teacher") << "item"
                                             << "Teacher" << false << items;
    QTest::newRow("store item by a storekeeper") << "item"
                                                 << "Storekeeper" << true << items;
    QTest::newRow("asset by a librarian") << "asset"
                                          << "Librarian" << false << assets;
    QTest::newRow("asset by an administrator") << "asset"
                                               << "Administrator" << true << assets;
}

// The window's pages are not the only callers of the store: a write the
// role's page could not make is refused where the data is changed.
void TestLanRoleAccess::storeRefusesWritesTheRoleMayNotMake()
{
    QFETCH(QString, write);
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    QFETCH(QString, rows);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount acting;
    acting.id = 7;
    acting.username = QStringLiteral("someone");
    acting.role = role;
    acting.active = true;
    // The store judges the acting account by its stored row.
    acting = storeAccount(acting);
    const int before = scalarOf(rows).toInt();
    QString error;
    bool written = false;
    {
        const ActingUserScope scope(acting);
        if (write == QLatin1String("project")) {
            CbcProjectRecord project;
            project.studentId = m_learner;
            project.subject = QStringLiteral("Mathematics");
            project.projectTitle = QStringLiteral("Water cycle");
            project.score = 15;
            written = db.saveCbcProject(project, &error);
        } else if (write == QLatin1String("wallet")) {
            PocketMoneyTxRecord deposit;
            deposit.studentId = m_learner;
            deposit.txType = QStringLiteral("DEPOSIT");
            deposit.amount = 100;
            written = db.recordPocketMoneyTransaction(deposit, nullptr, &error);
        } else if (write == QLatin1String("expense")) {
            SchoolExpenseRecord voucher;
            voucher.voucherNo = db.nextVoucherNumber();
            voucher.expenseDate = QStringLiteral("2026-03-02");
            voucher.category = QStringLiteral("Food & Dining");
            voucher.payee = QStringLiteral("Mama Mboga");
            voucher.amount = 400;
            voucher.paymentMode = QStringLiteral("Cash");
            voucher.status = QStringLiteral("Disbursed");
            written = db.recordExpense(voucher, &error);
        } else if (write == QLatin1String("item")) {
            InventoryItemRecord item;
            item.itemName = QStringLiteral("Rice");
            item.itemCode = db.nextInventoryItemCode();
            written = db.saveInventoryItem(item, &error);
        } else {
            SchoolAssetRecord asset;
            asset.assetTag = QStringLiteral("BOM-1");
            asset.assetName = QStringLiteral("Desk");
            asset.category = QStringLiteral("Furniture");
            written = db.saveSchoolAsset(asset, &error);
        }
    }
    QVERIFY2(written == allowed, qPrintable(error));
    QCOMPARE(scalarOf(rows).toInt(), before + (allowed ? 1 : 0));
    if (!allowed)
        QCOMPARE(error, RoleAccess::accessRestrictedText(role));
}

void TestLanRoleAccess::postingRepeatedUnderItsRequestIdIsStoredOnce_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body"); // "@learner", "@pass", "@item", "@house", "@case", "@route"

    QTest::newRow("gate return") << QByteArray("/api/mark-gate-return?pass_id=@pass") << QByteArray("{}");
    QTest::newRow("timetable") << QByteArray("/api/generate-timetable") << QByteArray(R"({"confirm":true})");
    QTest::newRow("duty roster") << QByteArray("/api/generate-duties") << QByteArray(R"({"confirm":true})");
    QTest::newRow("punch") << QByteArray("/api/attendance-punch?code=ADM-1") << QByteArray("{}");
    QTest::newRow("mark") << QByteArray("/api/record-assessment")
                          << QByteArray(R"({"student_id":"@learner","subject":"Mathematics","score":61})");
    QTest::newRow("attendance")
        << QByteArray("/api/mark-attendance")
        << QByteArray(R"({"date":"2026-03-02","records":[{"student_id":"@learner","status":"Late"}]})");
    QTest::newRow("expense") << QByteArray("/api/record-expense")
                             << QByteArray(R"({"payee":"Mama Mboga","amount":1500})");
    QTest::newRow("bursary") << QByteArray("/api/record-bursary-or-credit")
                             << QByteArray(R"({"mode":"bursary","student_id":"@learner","amount":2000})");
    QTest::newRow("credit note") << QByteArray("/api/record-bursary-or-credit")
                                 << QByteArray(R"({"mode":"credit","student_id":"@learner","amount":300})");
    QTest::newRow("store item") << QByteArray("/api/store/item") << QByteArray(R"({"item_name":"Beans"})");
    QTest::newRow("stock movement") << QByteArray(
        "/api/store/tx") << QByteArray(R"({"item_id":"@item","tx_type":"IN_RESTOCK","quantity":5})");
    QTest::newRow("house points") << QByteArray("/api/welfare/house-points")
                                  << QByteArray(R"({"dorm_id":"@house","delta_points":5})");
    QTest::newRow("sickbay") << QByteArray("/api/welfare/sickbay")
                             << QByteArray(R"({"student_id":"@learner","symptoms":"Cough"})");
    QTest::newRow("discipline") << QByteArray("/api/welfare/discipline")
                                << QByteArray(R"({"student_id":"@learner","description":"Late"})");
    QTest::newRow("case status") << QByteArray("/api/welfare/discipline-status")
                                 << QByteArray(R"({"case_id":"@case","status":"Resolved"})");
    QTest::newRow("transport billing")
        << QByteArray("/api/welfare/bill-transport") << QByteArray(R"({"route_id":"@route"})");
    QTest::newRow("asset") << QByteArray("/api/assets")
                           << QByteArray(R"({"asset_tag":"BOM-9","asset_name":"Bench"})");
    QTest::newRow("wallet") << QByteArray("/api/pocket-money/tx")
                            << QByteArray(R"({"student_id":"@learner","amount":250})");
    QTest::newRow("project")
        << QByteArray("/api/projects")
        << QByteArray(R"({"student_id":"@learner","subject":"Science","project_title":"Soil","score":12})");
    QTest::newRow("club") << QByteArray("/api/clubs/enroll")
                          << QByteArray(R"({"new_club_name":"Chess","student_id":"@learner"})");
}

// A phone that lost the answer to a posting sends it again under the same
// request id: it gets the first answer and nothing is stored twice. The id
// sent with another body or to another endpoint is a mix-up: refused, and
// nothing is stored. (The digest, the terminal sync and the network scan
// reach outside services; they take the same path through the router.)
void TestLanRoleAccess::postingRepeatedUnderItsRequestIdIsStoredOnce()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(m_lan.start());
    QVERIFY(execSql(QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, "
                                   "grade_level, stream, pass_type, reason, authorized_by, departure_time, "
                                   "expected_return_time, created_at) VALUES (?, 'ADM-1', 'Learner ADM-1', "
                                   "'Grade 4', 'East', 'Medical', 'Clinic', 'Head', '2026-03-02 10:00', "
                                   "'2026-03-04 17:00', '2026-03-02 10:00')"),
        {m_learner}));
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Rice");
    QVERIFY(db.saveInventoryItem(item));
    DormitoryRecord house;
    house.houseName = QStringLiteral("Elgon");
    QVERIFY(db.saveDormitory(house));
    DisciplineCaseRecord incident;
    incident.studentId = m_learner;
    incident.description = QStringLiteral("Noise");
    QVERIFY(db.recordDisciplineCase(incident));
    TransportRouteRecord route;
    route.routeName = QStringLiteral("Route A");
    route.termFee = 3000;
    QVERIFY(db.saveTransportRoute(route));
    const int routeId = scalarOf(QStringLiteral("SELECT id FROM transport_routes")).toInt();
    QVERIFY(db.assignTransportRider(m_learner, routeId, QString(), QString()));
    insertStaff({QStringLiteral("TSC-1"), QStringLiteral("Amina Wanjiru")});
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET teaching_subjects = 'Mathematics'")));

    const auto filled = [&](QByteArray text) {
        text.replace("\"@learner\"", QByteArray::number(m_learner));
        text.replace("@pass", scalarOf(QStringLiteral("SELECT MAX(id) FROM gate_passes")).toByteArray());
        text.replace(
            "\"@item\"", scalarOf(QStringLiteral("SELECT MAX(id) FROM inventory_items")).toByteArray());
        text.replace("\"@house\"", scalarOf(QStringLiteral("SELECT MAX(id) FROM dormitories")).toByteArray());
        text.replace(
            "\"@case\"", scalarOf(QStringLiteral("SELECT MAX(id) FROM discipline_records")).toByteArray());
        text.replace("\"@route\"", QByteArray::number(routeId));
        return text;
    };
    const QByteArray target = filled(path);
    QJsonObject posting = QJsonDocument::fromJson(filled(body)).object();
    posting.insert(QStringLiteral("client_request_id"), QStringLiteral("phone-7:1"));
    const QString token = m_lan.tokenFor(QStringLiteral("Principal"));

    const LanCampusReply first = m_lan.call("POST", target, token, posting);
    QCOMPARE(first.status, 200);
    QVERIFY2(first.json().value(QStringLiteral("ok")).toBool(), first.body.constData());

    int before = changesMade();
    const LanCampusReply again = m_lan.call("POST", target, token, posting);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, first.body);
    QCOMPARE(changesMade(), before);

    QJsonObject other = posting;
    other.insert(QStringLiteral("remarks"), QStringLiteral("another posting"));
    const LanCampusReply mixedUp = m_lan.call("POST", target, token, other);
    QCOMPARE(mixedUp.status, 409);
    QVERIFY(!mixedUp.message().isEmpty());
    const QByteArray elsewhere
        = path == "/api/assets" ? QByteArray("/api/pocket-money/tx") : QByteArray("/api/assets");
    const LanCampusReply wrongPath = m_lan.call("POST", elsewhere, token, posting);
    QCOMPARE(wrongPath.status, 409);
    QCOMPARE(changesMade(), before);

    // Another user's id of the same text is that user's own posting: not
    // taken for this one's retry. A mark is one at its place, so the
    // colleague's is refused for the mark that stands, never for the id.
    const LanCampusReply colleague
        = m_lan.call("POST", target, m_lan.tokenFor(QStringLiteral("Administrator")), posting);
    if (path == "/api/record-assessment") {
        QCOMPARE(colleague.status, 409);
        QVERIFY2(colleague.message().contains(QStringLiteral("already has a mark")),
            qPrintable(colleague.message()));
    } else {
        QVERIFY(colleague.status != 409);
    }
}

// Answers older than a day are no longer matched, and go; the wipe of a
// school registered again takes the rest.
void TestLanRoleAccess::storedAnswersExpireAfterADay()
{
    QVERIFY(m_lan.start());
    const QJsonObject posting{{QStringLiteral("payee"), QStringLiteral("Mama Mboga")},
        {QStringLiteral("amount"), 1500}, {QStringLiteral("client_request_id"), QStringLiteral("r-1")}};
    QCOMPARE(m_lan.post("/api/record-expense", QStringLiteral("Principal"), posting).status, 200);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_request_answers")).toInt(), 1);

    Clock::setFixed(Clock::now().addSecs(25 * 3600));
    const QJsonObject next{{QStringLiteral("payee"), QStringLiteral("Kiosk")}, {QStringLiteral("amount"), 20},
        {QStringLiteral("client_request_id"), QStringLiteral("r-2")}};
    // A token of its own: the first one's eight hours are over.
    QCOMPARE(m_lan.post("/api/record-expense", QStringLiteral("Principal"), next).status, 200);
    QCOMPARE(scalarOf(QStringLiteral("SELECT client_request_id FROM lan_request_answers")).toString(),
        QStringLiteral("r-2"));
    // The day-old id is free again: a new posting, not a replay.
    QCOMPARE(m_lan.post("/api/record-expense", QStringLiteral("Principal"), posting).status, 200);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_expenses")).toInt(), 3);

    QString error;
    const ActingUserScope head(DatabaseManager::instance().userAccount(QStringLiteral("principal")));
    QVERIFY2(DatabaseManager::instance().registerSchool(QStringLiteral("New School"),
                 QStringLiteral("Main Campus"), QStringLiteral("kenyan_cbc"), QStringLiteral("Grace Achieng"),
                 QStringLiteral("admin"), QStringLiteral("Str0ng!Passw0rd"), QString(), QString(), QString(),
                 QString(), QString(), true, &error),
        qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_request_answers")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestLanRoleAccess)
#include "tst_lanroleaccess.moc"
