// The portal's tier-two snapshot and its project and club postings, over
// 127.0.0.1 with tokens of the roles that use them.
#include "core/database/DatabaseManager.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Sends real requests to the portal's snapshot, project and club endpoints and compares status,
// message and stored rows with fixed expectations. Each test function, and each row of a data
// table, starts on a fresh database with a newly started client, so counts and ids found in one
// case owe nothing to another. Rows are first put in through DatabaseManager, a learner helper or
// plain SQL, then a request goes out in the name of a role, and the result is read from the reply
// and from the same database. That database has to exist before the client starts, and the client
// has to be dropped before the environment goes.
void tierTwoAsset(const QString &tag, double value)
{
    SchoolAssetRecord asset;
    asset.assetTag = tag;
    asset.assetName = QStringLiteral("Asset ") + tag;
    asset.purchaseValue = value;
    // A failed QVERIFY returns from this helper only: the test is marked failed, but the caller
    // carries on, so a wrong total reported later may just follow from this line.
    QVERIFY(DatabaseManager::instance().saveSchoolAsset(asset));
}

// Writes the ledger row by SQL, so a withdrawal with no deposit behind it can be stored, which the
// snapshot test needs for a balance below zero. The amount is given positive; the type alone says
// whether money came in or went out.
void walletLine(int learner, const QString &type, double amount, const QString &receipt)
{
    // The four placeholders are filled in the order of the columns (receipt, learner, type,
    // amount), which is not the order of the parameters.
    execOrFail(QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                              "payment_mode, ref_code, description, tx_date, recorded_by) "
                              "VALUES (?, ?, ?, ?, 'Cash', '', '', '2026-02-02', 'Matron')"),
        {receipt, learner, type, amount});
}

// Compares with the stored name by SQL equality, so finding "Chess" after " Chess " was posted
// also shows that the spaces were taken off before storing.
int clubIdNamed(const QString &name)
{
    return scalarOf(QStringLiteral("SELECT id FROM cocurricular_clubs WHERE club_name = ?"), {name}).toInt();
}

} // namespace

// Qt Test runs each private slot as a test, except reserved names such as init and cleanup and the
// _data tables. A helper method therefore belongs under the plain private section.
class TestLanTierTwo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void snapshotTotalsCoverTheListedRows();
    void projects_data();
    void projects();
    void clubEnrolment();

private:
    // Held by pointer so that cleanup() can choose when the environment ends, after the client
    // that worked in it.
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
};

void TestLanTierTwo::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // If this fails, Qt Test skips the test function itself, so no test runs against a client that
    // never started.
    QVERIFY(m_lan.start());
}

void TestLanTierTwo::cleanup()
{
    // Assigning an empty client lets go of the started one while the environment is still there.
    m_lan = LanCampusClient();
    m_env.reset();
}

// Takes the snapshot three times: empty, filled, and as a parent. The filled one ties each total
// to the rows listed beside it.
void TestLanTierTwo::snapshotTotalsCoverTheListedRows()
{
    LanCampusReply reply = m_lan.get("/api/tier2", QStringLiteral("Clerk"));
    QCOMPARE(reply.status, 200);
    // Comparing the whole body fixes that an empty school still gets each list as an empty array
    // and each total as 0, so a reader of the reply need not deal with missing keys.
    QCOMPARE(reply.body,
        QByteArray(
            R"({"assets":[],"clubs":[],"memberships":[],"ok":true,"projects":[],"total_asset_value":0,)"
            R"("total_wallet_held":0,"wallet_balances":[],"wallet_ledger":[]})"));

    // A-2 is saved before A-1, so finding A-1 first below shows that the list does not follow the
    // order of saving.
    tierTwoAsset(QStringLiteral("A-2"), 1000.5);
    tierTwoAsset(QStringLiteral("A-1"), 249.25);
    const int amina = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina"));
    const int baraka = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"));
    const int left = insertLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet"),
        QStringLiteral("Grade 4"), QStringLiteral("Day"), QStringLiteral("Transferred"));
    walletLine(amina, QStringLiteral("DEPOSIT"), 300, QStringLiteral("R1"));
    walletLine(amina, QStringLiteral("WITHDRAWAL"), 120, QStringLiteral("R2"));
    walletLine(baraka, QStringLiteral("WITHDRAWAL"), 50, QStringLiteral("R3")); // overdrawn by an old import
    walletLine(left, QStringLiteral("DEPOSIT"), 900, QStringLiteral("R4"));

    reply = m_lan.get("/api/tier2", QStringLiteral("Bursar"));
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    const QJsonArray assets = json.value(QStringLiteral("assets")).toArray();
    QCOMPARE(assets.size(), 2);
    QCOMPARE(assets.at(0).toObject().value(QStringLiteral("asset_tag")).toString(), QStringLiteral("A-1"));
    // The helper sets no condition, so "Good" is the default an asset gets.
    QCOMPARE(assets.at(0).toObject().value(QStringLiteral("condition")).toString(), QStringLiteral("Good"));
    QCOMPARE(json.value(QStringLiteral("total_asset_value")).toDouble(), 1249.75);
    const QJsonArray wallets = json.value(QStringLiteral("wallet_balances")).toArray();
    // The learner who left with money held stays listed: the school owes it.
    QCOMPARE(wallets.size(), 3);
    // Amina holds 300 - 120 = 180, Baraka -50 and Chebet 900, together 1030. Counting the
    // overdrawn wallet as zero would give 1080, and leaving out the transferred learner would give
    // 130.
    QCOMPARE(json.value(QStringLiteral("total_wallet_held")).toDouble(), 1030.0);
    QCOMPARE(wallets.at(1).toObject().value(QStringLiteral("balance")).toDouble(), -50.0);
    QCOMPARE(json.value(QStringLiteral("wallet_ledger")).toArray().size(), 4);
    // The four lines share one tx_date, so the date alone cannot put R4 first; the line entered
    // last leads the ledger.
    QCOMPARE(json.value(QStringLiteral("wallet_ledger"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("receipt_no"))
                 .toString(),
        QStringLiteral("R4"));

    // Even a parent whose own child has a wallet in the snapshot is refused, because it lists the
    // whole school.
    reply = m_lan.get("/api/tier2", QStringLiteral("Parent:%1").arg(amina));
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.body, QByteArray(R"({"ok":false,"message":"Staff access required."})"));
}

void TestLanTierTwo::projects_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("grade");       // of the learner; empty: no learner id sent
    // Held as a QJsonValue so that one column can carry a number, a text or nothing at all.
    QTest::addColumn<QJsonValue>("maxScore"); // undefined: not sent
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("storedMax");

    const QString saved = QStringLiteral("CBC project rubric saved.");
    QTest::newRow("teacher, own class")
        << "Teacher"
        << "Grade 4" << QJsonValue(QJsonValue::Undefined) << 200 << saved << 20.0;
    // The only lesson is in Grade 4, so a Grade 5 learner is outside this teacher's classes. In
    // refused rows the stored maximum is not compared.
    QTest::newRow("teacher, another class")
        << "Teacher"
        << "Grade 5" << QJsonValue(25) << 403
        << "You can only record projects for learners in your assigned classes." << 0.0;
    QTest::newRow("administrator, any class") << "Administrator"
                                              << "Grade 5" << QJsonValue(25) << 200 << saved << 25.0;
    // A maximum sent as the text "25" is not read as a number: the project is saved with the
    // default 20, as if none had been sent.
    QTest::newRow("max score as text")
        << "Principal"
        << "Grade 5" << QJsonValue(QStringLiteral("25")) << 200 << saved << 20.0;
    QTest::newRow("no learner") << "Principal"
                                << "" << QJsonValue(25) << 400
                                << "Learner, learning area, and project title are required." << 0.0;
    QTest::newRow("store role") << "Storekeeper"
                                << "Grade 4" << QJsonValue(25) << 403 << "Staff access required." << 0.0;
}

void TestLanTierTwo::projects()
{
    QFETCH(QString, role);
    QFETCH(QString, grade);
    QFETCH(QJsonValue, maxScore);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(double, storedMax);
    // The teacher's one lesson: Mathematics in Grade 4.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username) VALUES ('STF-1', 'Portal Teacher', '', "
                       "'Teaching', '', '', 'B.Ed', 'teacher')"));
    // The lesson finds its teacher by staff number, so the test does not depend on which id the
    // staff row was given.
    execOrFail(QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                              "teacher_id, room) VALUES ('Grade 4', 'Monday', '08:00', 'Mathematics', "
                              "(SELECT id FROM staff WHERE staff_no = 'STF-1'), 'Room 1')"));
    // The score 30 lies above both stored maximums used in the table, 20 and 25, and the subject
    // has spaces around it that must not be stored.
    QJsonObject body{{QStringLiteral("subject"), QStringLiteral(" Mathematics ")},
        {QStringLiteral("project_title"), QStringLiteral("Measuring the field")},
        {QStringLiteral("score"), 30}};
    if (!grade.isEmpty())
        body.insert(QStringLiteral("student_id"), insertLearner(QStringLiteral("ADM-1"), QString(), grade));
    if (!maxScore.isUndefined())
        body.insert(QStringLiteral("max_score"), maxScore);
    const LanCampusReply reply = m_lan.post("/api/projects", role, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.message(), message);
    const QList<CbcProjectRecord> stored = DatabaseManager::instance().cbcProjects(0, QString());
    // A refused posting must leave no project behind. A wrong count also ends the test here,
    // before at(0) is used on a list that may be empty.
    QCOMPARE(int(stored.size()), status == 200 ? 1 : 0);
    if (status == 200) {
        QCOMPARE(stored.at(0).score, 30.0); // not bounded by the maximum
        QCOMPARE(stored.at(0).maxScore, storedMax);
        QCOMPARE(stored.at(0).subject, QStringLiteral("Mathematics"));
    }
}

// One long sequence on one learner: the later steps rely on the clubs, the default membership and
// the captaincy left by the earlier ones, so steps cannot be moved or dropped alone.
void TestLanTierTwo::clubEnrolment()
{
    // Compared as bytes, with "ok" before "message". QJsonObject writes its keys sorted and would
    // put "message" first.
    const QByteArray updated = R"({"ok":true,"message":"Club roster updated."})";
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    const auto enrol = [this](const QJsonObject &body) {
        return m_lan.post("/api/clubs/enroll", QStringLiteral("Secretary"), body);
    };

    // A new club without a learner is made with the default category.
    LanCampusReply reply = enrol({{QStringLiteral("new_club_name"), QStringLiteral(" Chess ")}});
    QCOMPARE(reply.body, updated);
    const int chess = clubIdNamed(QStringLiteral("Chess"));
    QVERIFY(chess > 0);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT category FROM cocurricular_clubs WHERE id = ?"), {chess}).toString(),
        QStringLiteral("Academic Club"));

    // A club name is one club however spelt: the learner posted with any
    // spelling of "Chess" joins Chess, and no second club is made.
    for (const QString &spelling : {QStringLiteral("chess"), QStringLiteral("CHESS"),
             QString::fromUtf8("Chess\u200B"), QString::fromUtf8("Ches\u00A0s")}) {
        // U+200B is a zero-width space and U+00A0 a no-break space inside the word, so neither
        // ignoring case nor trimming ends would match all four. The repeats ask for no other role,
        // so none of them conflicts.
        reply = enrol({{QStringLiteral("new_club_name"), spelling}, {QStringLiteral("student_id"), learner}});
        QCOMPARE(reply.body, updated);
    }
    // The club comes first and the learner second; 0 leaves that side open, as the later call with
    // (chess, 0) does for the learner.
    QList<ClubMembershipRecord> members = DatabaseManager::instance().clubMemberships(0, learner);
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.at(0).clubId, chess);
    QCOMPARE(members.at(0).roleInClub, QStringLiteral("Member"));
    QCOMPARE(members.at(0).achievement, QStringLiteral("Active"));
    QCOMPARE(DatabaseManager::instance().clubs().size(), 1);

    // A decomposed name is the club of its composed name.
    reply = enrol({{QStringLiteral("new_club_name"), QString::fromUtf8("Cafe\u0301 Club")}});
    QCOMPARE(reply.body, updated);
    // Here é is one character, while the club was made with e followed by the combining accent
    // U+0301. The small "club" tests case at the same time.
    reply = enrol({{QStringLiteral("new_club_name"), QString::fromUtf8("Caf\u00E9 club")},
        {QStringLiteral("student_id"), learner}});
    QCOMPARE(reply.body, updated);
    QCOMPARE(DatabaseManager::instance().clubs().size(), 2);

    // An existing club, twice in one term: one membership, whose role and
    // achievement another posting replaces only over what it was told
    // stands (the enrolment once wiped a captain back to a member).
    const QJsonObject captain{{QStringLiteral("club_id"), chess}, {QStringLiteral("student_id"), learner},
        {QStringLiteral("role_in_club"), QStringLiteral("Captain")},
        {QStringLiteral("achievement"), QStringLiteral("County champion 2026")}};
    // The learner already stands as Member / Active, so a different role without "replace" is a
    // conflict and changes nothing.
    reply = enrol(captain);
    QCOMPARE(reply.status, 409);
    QVERIFY2(reply.message().contains(QStringLiteral("Member / Active")), qPrintable(reply.message()));
    QJsonObject replacing = captain;
    // The standing returned with the refusal is sent back unchanged, which proves that the sender
    // saw what it is about to overwrite.
    replacing.insert(QStringLiteral("replace"), reply.json().value(QStringLiteral("standing")));
    QCOMPARE(enrol(replacing).body, updated);
    // The same captaincy again, without "replace", is accepted because it would change nothing.
    QCOMPARE(enrol(captain).body, updated);
    // With no role given, the defaults Member / Active would take the captaincy away, so this is a
    // conflict too.
    reply = enrol({{QStringLiteral("club_id"), chess}, {QStringLiteral("student_id"), learner}});
    QCOMPARE(reply.status, 409);
    QVERIFY2(reply.message().contains(QStringLiteral("Captain / County champion 2026")),
        qPrintable(reply.message()));
    // Replacing what no longer stands (read before the captaincy) is refused.
    QJsonObject stale{{QStringLiteral("club_id"), chess}, {QStringLiteral("student_id"), learner}};
    stale.insert(QStringLiteral("replace"),
        QJsonObject{{QStringLiteral("role_in_club"), QStringLiteral("Member")},
            {QStringLiteral("achievement"), QStringLiteral("Active")}});
    QCOMPARE(enrol(stale).status, 409);
    members = DatabaseManager::instance().clubMemberships(chess, 0);
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.at(0).roleInClub, QStringLiteral("Captain"));
    QCOMPARE(members.at(0).achievement, QStringLiteral("County champion 2026"));

    // No club has this id. Without a learner there is nobody to enrol and the usual answer comes;
    // with one, the posting is refused.
    QCOMPARE(enrol({{QStringLiteral("club_id"), 4242}}).body, updated);
    reply = enrol({{QStringLiteral("club_id"), 4242}, {QStringLiteral("student_id"), learner}});
    QCOMPARE(reply.status, 400);
    const QByteArray provide = R"({"ok":false,"message":"Provide club or club name."})";
    // A name of spaces counts as no name, so the answer is the one for a posting that names no
    // club.
    reply = enrol(
        {{QStringLiteral("new_club_name"), QStringLiteral("   ")}, {QStringLiteral("student_id"), learner}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.body, provide);
    // Still Chess and the café club: none of the refused postings made a club on the way.
    QCOMPARE(DatabaseManager::instance().clubs().size(), 2);

    // Two clubs at one name in an older file: a posting by the name joins
    // neither and names the count.
    execOrFail(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category, patron_name, meeting_day) "
                       "VALUES ('CHESS ', 'Academic Club', '', 'Thursday')"));
    reply = enrol({{QStringLiteral("new_club_name"), QStringLiteral("chess")},
        {QStringLiteral("student_id"), learner}});
    QCOMPARE(reply.status, 400);
    // Counts "Chess" and the inserted "CHESS ", and quotes the name as it was posted, not as
    // either club stores it.
    QCOMPARE(reply.message(), QStringLiteral("\"chess\" names 2 clubs; choose the club by its id."));
}

// Runs without a graphical application, so the test needs no display.
QTEST_GUILESS_MAIN(TestLanTierTwo)
#include "tst_lantiertwo.moc"
