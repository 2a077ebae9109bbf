// The portal's tier-two endpoints: one snapshot of projects, clubs, assets
// and pocket-money wallets, and the project and club postings.
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/SchoolLanServer.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"

#include <QJsonArray>

namespace orvanta {

namespace {

using namespace lan;

// Serves three portal routes: a GET that answers one JSON snapshot, and two POSTs that store a
// project score and a club enrolment. lanTierTwoRoutes hands out the table that ties each path to
// its handler, its role check and its refusal text. Both postings keep one order: read the body,
// check the learner against the caller's reach, open a TransactionGuard, write through
// DatabaseManager, then pass the reply bytes to commitPosting and send them only when it returns
// true. A store failure is rolled back before the error is answered. The record-to-JSON helpers
// feed the snapshot alone and set the key names the phone reads.
const QByteArray kTierTwoStaffRefusal = R"({"ok":false,"message":"Staff access required."})";

// Fetches the connection by the name DatabaseManager goes by, so a guard opened on it covers the
// writes made through that manager. The false argument tells Qt not to open a closed connection as
// a side effect of the lookup.
QSqlDatabase tierTwoConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

// The snapshot opens for a role that sees one of its parts in the window.
bool mayReadTierTwo(const QString &role)
{
    // Either right is enough to get in. tierTwoSnapshotEndpoint asks the same two questions again
    // to choose the parts, so a role admitted here by some third right would get an answer with
    // every list empty.
    return RoleAccess::canRecordMarks(role) || RoleAccess::canUseWelfare(role);
}

// Keys are the wire names and need not match the record's: fullName goes out as student_name. A
// rubric level is served here, though projectEndpoint does not read one from a posting.
QJsonObject projectJson(const CbcProjectRecord &project)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), project.id);
    json.insert(QStringLiteral("student_id"), project.studentId);
    json.insert(QStringLiteral("student_name"), project.fullName);
    json.insert(QStringLiteral("admission_no"), project.admissionNo);
    json.insert(QStringLiteral("grade_level"), project.gradeLevel);
    json.insert(QStringLiteral("subject"), project.subject);
    json.insert(QStringLiteral("project_title"), project.projectTitle);
    json.insert(QStringLiteral("strand_substrand"), project.strandSubstrand);
    json.insert(QStringLiteral("evidence_type"), project.evidenceType);
    json.insert(QStringLiteral("score"), project.score);
    json.insert(QStringLiteral("max_score"), project.maxScore);
    json.insert(QStringLiteral("rubric_level"), project.rubricLevel);
    json.insert(QStringLiteral("facilitator_remarks"), project.facilitatorRemarks);
    return json;
}

// member_count is the figure the store gives for the whole club. The memberships sent beside it
// are cut to the caller's reach, so a club may report 30 members while fewer rows arrive.
QJsonObject clubJson(const CocurricularClubRecord &club)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), club.id);
    json.insert(QStringLiteral("club_name"), club.clubName);
    json.insert(QStringLiteral("category"), club.category);
    json.insert(QStringLiteral("patron_name"), club.patronName);
    json.insert(QStringLiteral("meeting_day"), club.meetingDay);
    json.insert(QStringLiteral("member_count"), club.memberCount);
    return json;
}

// Three ids travel in one row: the membership's own, the club's and the learner's. club_id is what
// ties the row to an entry of the clubs list.
QJsonObject membershipJson(const ClubMembershipRecord &member)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), member.id);
    json.insert(QStringLiteral("club_id"), member.clubId);
    json.insert(QStringLiteral("club_name"), member.clubName);
    json.insert(QStringLiteral("student_id"), member.studentId);
    json.insert(QStringLiteral("student_name"), member.fullName);
    json.insert(QStringLiteral("grade_level"), member.gradeLevel);
    json.insert(QStringLiteral("role_in_club"), member.roleInClub);
    json.insert(QStringLiteral("achievement"), member.achievement);
    return json;
}

// conditionStatus goes out as plain "condition". purchase_value is the figure the snapshot adds up
// into total_asset_value.
QJsonObject assetJson(const SchoolAssetRecord &asset)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), asset.id);
    json.insert(QStringLiteral("asset_tag"), asset.assetTag);
    json.insert(QStringLiteral("asset_name"), asset.assetName);
    json.insert(QStringLiteral("category"), asset.category);
    json.insert(QStringLiteral("serial_or_reg_no"), asset.serialOrRegNo);
    json.insert(QStringLiteral("location"), asset.location);
    json.insert(QStringLiteral("purchase_value"), asset.purchaseValue);
    json.insert(QStringLiteral("condition"), asset.conditionStatus);
    json.insert(QStringLiteral("custodian"), asset.custodian);
    return json;
}

// A wallet has no id of its own here; student_id identifies it. The balance is passed on as the
// record holds it, not worked out again from deposits and withdrawals.
QJsonObject walletJson(const PocketMoneyBalanceRecord &wallet)
{
    QJsonObject json;
    json.insert(QStringLiteral("student_id"), wallet.studentId);
    json.insert(QStringLiteral("admission_no"), wallet.admissionNo);
    json.insert(QStringLiteral("student_name"), wallet.fullName);
    json.insert(QStringLiteral("grade_level"), wallet.gradeLevel);
    json.insert(QStringLiteral("total_deposits"), wallet.deposits);
    json.insert(QStringLiteral("total_withdrawals"), wallet.withdrawals);
    json.insert(QStringLiteral("balance"), wallet.balance);
    return json;
}

// The amount is sent as the record holds it, with tx_type beside it; no sign is applied here to
// tell money in from money out.
QJsonObject walletLineJson(const PocketMoneyTxRecord &line)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), line.id);
    json.insert(QStringLiteral("receipt_no"), line.receiptNo);
    json.insert(QStringLiteral("student_id"), line.studentId);
    json.insert(QStringLiteral("student_name"), line.fullName);
    json.insert(QStringLiteral("tx_type"), line.txType);
    json.insert(QStringLiteral("amount"), line.amount);
    json.insert(QStringLiteral("payment_mode"), line.paymentMode);
    json.insert(QStringLiteral("ref_code"), line.refCode);
    json.insert(QStringLiteral("description"), line.description);
    json.insert(QStringLiteral("tx_date"), line.txDate);
    return json;
}

void tierTwoSnapshotEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString &role = exchange.identity().role;
    // Each part only for a role whose page in the window shows it: projects
    // are the assessments page's, clubs, assets and wallets the welfare
    // page's. Learners' rows only within the caller's reach; clubs and
    // assets belong to the school.
    const bool projectsShown = RoleAccess::canRecordMarks(role);
    const bool welfareShown = RoleAccess::canUseWelfare(role);
    // Worked out once and used for every list that names learners, so projects, memberships,
    // wallets and ledger lines are all cut to the same reach.
    const LearnerScope scope = learnerScopeOf(exchange);
    QJsonArray projects;
    if (projectsShown) {
        for (const CbcProjectRecord &project : scope.kept(db.cbcProjects(0, QString())))
            projects.append(projectJson(project));
    }
    // Declared outside the role check so that a role without welfare still gets these keys, as
    // empty lists and zero totals.
    QJsonArray clubs;
    QJsonArray memberships;
    QJsonArray assets;
    double assetTotal = 0.0;
    QJsonArray wallets;
    double walletTotal = 0.0;
    QJsonArray ledger;
    if (welfareShown) {
        for (const CocurricularClubRecord &club : db.clubs())
            clubs.append(clubJson(club));
        for (const ClubMembershipRecord &member : scope.kept(db.clubMemberships(0, 0)))
            memberships.append(membershipJson(member));
        for (const SchoolAssetRecord &asset : db.schoolAssets(QString())) {
            assets.append(assetJson(asset));
            assetTotal += asset.purchaseValue;
        }
        for (const PocketMoneyBalanceRecord &wallet : scope.kept(db.pocketMoneyBalances())) {
            wallets.append(walletJson(wallet));
            // Adds only wallets left after the reach filter, so the total matches the rows sent.
            // With balances of 300, 200 and 500 and the last learner out of reach, it is 500, not
            // 1000.
            walletTotal += wallet.balance;
        }
        for (const PocketMoneyTxRecord &line : scope.kept(db.pocketMoneyLedger(0)))
            ledger.append(walletLineJson(line));
    }

    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("projects"), projects);
    answer.insert(QStringLiteral("clubs"), clubs);
    answer.insert(QStringLiteral("memberships"), memberships);
    answer.insert(QStringLiteral("assets"), assets);
    answer.insert(QStringLiteral("total_asset_value"), assetTotal);
    answer.insert(QStringLiteral("wallet_balances"), wallets);
    answer.insert(QStringLiteral("wallet_ledger"), ledger);
    answer.insert(QStringLiteral("total_wallet_held"), walletTotal);
    exchange.replyJson(200, "OK", answer);
}

// Stores one project score. Reach is judged before the transaction opens, so a 403 has nothing to
// undo; the store judges the rest, and its error text becomes the 400 answer.
void projectEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    CbcProjectRecord project;
    project.studentId = bodyWholeNumber(body, "student_id");
    project.subject = bodyTrimmedText(body, "subject");
    project.projectTitle = bodyTrimmedText(body, "project_title");
    project.strandSubstrand = bodyTrimmedText(body, "strand_substrand");
    project.evidenceType = bodyTrimmedText(body, "evidence_type");
    project.score = bodyNumber(body, "score");
    project.maxScore = bodyNumber(body, "max_score", 20.0);
    project.facilitatorRemarks = bodyTrimmedText(body, "facilitator_remarks");

    DatabaseManager &db = DatabaseManager::instance();
    // A teacher records projects of the learners of their own classes only;
    // a learner who does not exist is left to the store to refuse.
    if (project.studentId > 0) {
        const StudentRecord learner = db.studentById(project.studentId);
        // Both tests are needed: without the id test, an unknown learner could be answered 403
        // here instead of reaching the store.
        if (learner.id > 0 && !exchange.canAccessLearner(learner)) {
            exchange.replyError(403, "Forbidden",
                QStringLiteral("You can only record projects for learners in your assigned classes."));
            return;
        }
    }
    QString error;
    TransactionGuard tx(tierTwoConnection());
    if (!db.saveCbcProject(project, &error)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    // Built once because the bytes given to commitPosting must be the same ones the phone is sent.
    const QByteArray reply = R"({"ok":true,"message":"CBC project rubric saved."})";
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

// Settles the club first, then adds the learner to it. A club_id of 1 or more wins; otherwise the
// name is matched against the stored clubs, and only a name with no match makes a new one. With
// "Chess" stored as id 4, a posting of new_club_name "chess" and no club_id enrols into club 4.
void clubEnrolmentEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    DatabaseManager &db = DatabaseManager::instance();
    const int studentId = bodyWholeNumber(body, "student_id");
    // Checked before a club is made: a refused enrolment changes nothing.
    if (studentId >= 1
        && refusedOutsideScope(exchange, learnerScopeOf(exchange), studentId, learnerOutsideScopeText()))
        return;
    // A club made and its first member are stored together with the answer
    // kept for the posting's request id.
    TransactionGuard tx(tierTwoConnection());
    // A usable id here makes both name blocks below pass over, so new_club_name is then ignored.
    int clubId = bodyWholeNumber(body, "club_id");
    const QString newName = bodyTrimmedText(body, "new_club_name");
    // A club name is one club however spelt: "chess" joins "Chess", and a
    // name two clubs of an older file share joins neither.
    if (clubId < 1 && !newName.isEmpty()) {
        // Every match is gathered instead of stopping at the first, since the count decides: none
        // makes a club, one is joined, two or more are refused.
        QList<int> named;
        for (const CocurricularClubRecord &stored : db.clubs()) {
            if (sameIdentity(IdentityKind::Club, stored.clubName, newName))
                named.append(stored.id);
        }
        if (named.size() > 1) {
            tx.rollback();
            // Both values go into one arg() call, which fills the places in a single pass: a club
            // name that itself contains "%2" is left as typed.
            exchange.replyError(400, "Bad Request",
                QStringLiteral("\"%1\" names %2 clubs; choose the club by its id.")
                    .arg(newName, QString::number(named.size())));
            return;
        }
        if (named.size() == 1)
            clubId = named.first();
    }
    // The same test as above, now true only when no stored club matched, because a single match
    // has set clubId.
    if (clubId < 1 && !newName.isEmpty()) {
        CocurricularClubRecord club;
        club.clubName = newName;
        // Category and patron are read only for a club being made; joining a stored club leaves
        // its own untouched.
        club.category = bodyTextOr(body, "category", QStringLiteral("Academic Club"));
        club.patronName = bodyTextOr(body, "patron_name", QString());
        QString error;
        if (!db.saveClub(club, &error)) {
            tx.rollback();
            exchange.replyError(400, "Bad Request", error);
            return;
        }
        // The club just made is the one of this name in its key form.
        for (const CocurricularClubRecord &stored : db.clubs()) {
            // saveClub is not asked for the new id, so the list is read again, inside the same
            // transaction. Should nothing match, clubId stays below 1 and the check below rolls
            // the new club back with a 400.
            if (sameIdentity(IdentityKind::Club, stored.clubName, newName)) {
                clubId = stored.id;
                break;
            }
        }
    }
    const QByteArray updated = R"({"ok":true,"message":"Club roster updated."})";
    // Without a club the posting is refused. With a club but no learner it is still committed,
    // which is how a club can be made with no members: new_club_name "Robotics" and no student_id
    // stores the club and answers 200.
    if (studentId < 1 || clubId < 1) {
        if (clubId < 1) {
            tx.rollback();
            exchange.reply(400, "Bad Request", R"({"ok":false,"message":"Provide club or club name."})");
        } else if (commitPosting(exchange, tx, updated)) {
            exchange.reply(200, "OK", updated);
        }
        return;
    }
    const QString achievement = bodyTextOr(body, "achievement", QStringLiteral("Active"));
    const QString role = bodyTextOr(body, "role_in_club", QStringLiteral("Member"));
    QString error;
    // A membership of the term that stands with another role or achievement
    // is refused naming it (409, with what stands); the phone replaces it by
    // posting again with "replace" holding what the refusal named.
    PlaceHolding holding;
    // A "replace" that is absent or not an object turns into an empty map, so the posting then
    // names nothing to replace.
    holding.replacing = body.value(QStringLiteral("replace")).toObject().toVariantMap();
    // holding works both ways: replacing goes in with the request, and standing comes back filled
    // when a differing membership caused the refusal.
    if (!db.addClubMember(studentId, clubId, role, achievement, &error, &holding)) {
        // The posting failed whole: a club made for it is undone with it.
        tx.rollback();
        // Only a filled standing marks a conflict the phone can resolve; any other failure falls
        // through to the plain 400.
        if (!holding.standing.isEmpty()) {
            QJsonObject answer;
            answer.insert(QStringLiteral("ok"), false);
            answer.insert(QStringLiteral("message"), error);
            answer.insert(QStringLiteral("standing"), QJsonObject::fromVariantMap(holding.standing));
            exchange.replyJson(409, "Conflict", answer);
            return;
        }
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    if (commitPosting(exchange, tx, updated))
        exchange.reply(200, "OK", updated);
}

} // namespace

// The snapshot takes the wider either-right check, while each posting asks for the single right
// its data belongs to. A role that may read the snapshot may therefore still be refused one of the
// postings.
QList<LanRoute> lanTierTwoRoutes()
{
    const QByteArray staff = kTierTwoStaffRefusal;
    return {
        {QStringLiteral("/api/tier2"), QStringLiteral("GET"), false, tierTwoSnapshotEndpoint, mayReadTierTwo,
            staff},
        // Project scores are marks, written on the assessments page.
        {QStringLiteral("/api/projects"), QStringLiteral("POST"), true, projectEndpoint,
            RoleAccess::canRecordMarks, staff},
        {QStringLiteral("/api/clubs/enroll"), QStringLiteral("POST"), true, clubEnrolmentEndpoint,
            RoleAccess::canUseWelfare, staff},
    };
}

} // namespace orvanta
