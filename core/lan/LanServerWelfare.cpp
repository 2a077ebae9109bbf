// The portal's welfare endpoints: the boarding, transport, sickbay,
// discipline and certificate snapshot, house points, sickbay visits,
// discipline cases and transport billing.
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/GatewaySend.h"
#include "core/lan/LanBodyFields.h"
#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <cmath>
#include <limits>
#include <memory>

namespace orvanta {

namespace {

using namespace lan;

const QByteArray kWelfarePermissionRefusal = R"({"ok":false,"message":"Insufficient permissions."})";

QSqlDatabase welfareConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

QJsonObject houseJson(const DormitoryRecord &house)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), house.id);
    json.insert(QStringLiteral("house_name"), house.houseName);
    json.insert(QStringLiteral("gender"), house.gender);
    json.insert(QStringLiteral("bed_capacity"), house.bedCapacity);
    json.insert(QStringLiteral("occupied_beds"), house.occupiedBeds);
    json.insert(QStringLiteral("matron_patron"), house.matronPatron);
    json.insert(QStringLiteral("house_points"), house.housePoints);
    return json;
}

QJsonObject bedJson(const DormAllocationRecord &bed)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), bed.id);
    json.insert(QStringLiteral("student_id"), bed.studentId);
    json.insert(QStringLiteral("admission_no"), bed.admissionNo);
    json.insert(QStringLiteral("student_name"), bed.fullName);
    json.insert(QStringLiteral("grade_level"), bed.gradeLevel);
    json.insert(QStringLiteral("house_name"), bed.houseName);
    json.insert(QStringLiteral("cubicle"), bed.cubicle);
    json.insert(QStringLiteral("bed_no"), bed.bedNo);
    return json;
}

QJsonObject routeJson(const TransportRouteRecord &route)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), route.id);
    json.insert(QStringLiteral("route_name"), route.routeName);
    json.insert(QStringLiteral("vehicle_reg"), route.vehicleReg);
    json.insert(QStringLiteral("driver_name"), route.driverName);
    json.insert(QStringLiteral("driver_phone"), route.driverPhone);
    json.insert(QStringLiteral("pickup_zones"), route.pickupZones);
    json.insert(QStringLiteral("term_fee"), route.termFee);
    json.insert(QStringLiteral("insurance_expiry"), route.insuranceExpiry);
    json.insert(QStringLiteral("inspection_expiry"), route.inspectionExpiry);
    json.insert(QStringLiteral("assigned_learners"), route.activeRiders);
    return json;
}

QJsonObject riderJson(const TransportAllocationRecord &rider)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), rider.id);
    json.insert(QStringLiteral("student_id"), rider.studentId);
    json.insert(QStringLiteral("admission_no"), rider.admissionNo);
    json.insert(QStringLiteral("student_name"), rider.fullName);
    json.insert(QStringLiteral("grade_level"), rider.gradeLevel);
    json.insert(QStringLiteral("route_name"), rider.routeName);
    json.insert(QStringLiteral("stop_point"), rider.stopPoint);
    json.insert(QStringLiteral("trip_mode"), rider.tripMode);
    return json;
}

QJsonObject sickbayVisitJson(const SickbayVisitRecord &visit)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), visit.id);
    json.insert(QStringLiteral("student_id"), visit.studentId);
    json.insert(QStringLiteral("admission_no"), visit.admissionNo);
    json.insert(QStringLiteral("student_name"), visit.fullName);
    json.insert(QStringLiteral("grade_level"), visit.gradeLevel);
    json.insert(QStringLiteral("visit_date"), visit.visitDate);
    json.insert(QStringLiteral("symptoms"), visit.symptoms);
    json.insert(QStringLiteral("diagnosis"), visit.diagnosis);
    json.insert(QStringLiteral("treatment_given"), visit.treatmentGiven);
    json.insert(QStringLiteral("referred_hospital"), visit.referredHospital);
    json.insert(QStringLiteral("parent_notified"), visit.parentNotified);
    json.insert(QStringLiteral("status"), visit.status);
    return json;
}

QJsonObject disciplineCaseJson(const DisciplineCaseRecord &incident)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), incident.id);
    json.insert(QStringLiteral("student_id"), incident.studentId);
    json.insert(QStringLiteral("admission_no"), incident.admissionNo);
    json.insert(QStringLiteral("student_name"), incident.fullName);
    json.insert(QStringLiteral("grade_level"), incident.gradeLevel);
    json.insert(QStringLiteral("incident_date"), incident.incidentDate);
    json.insert(QStringLiteral("category"), incident.category);
    json.insert(QStringLiteral("severity"), incident.severity);
    json.insert(QStringLiteral("description"), incident.description);
    json.insert(QStringLiteral("action_taken"), incident.actionTaken);
    json.insert(QStringLiteral("status"), incident.status);
    // What a status change posts back as read (/api/welfare/discipline-status).
    json.insert(QStringLiteral("served"),
        QJsonObject{{QStringLiteral("status"), incident.status},
            {QStringLiteral("action_taken"), incident.actionTaken}});
    return json;
}

QJsonObject certificateJson(const CertificateCollectionRecord &handover)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), handover.id);
    json.insert(QStringLiteral("student_id"), handover.studentId);
    json.insert(QStringLiteral("admission_no"), handover.admissionNo);
    json.insert(QStringLiteral("student_name"), handover.fullName);
    json.insert(QStringLiteral("cert_type"), handover.certType);
    json.insert(QStringLiteral("cert_serial_no"), handover.certSerialNo);
    json.insert(QStringLiteral("collected_by"), handover.collectedBy);
    json.insert(QStringLiteral("collector_id_no"), handover.collectorIdNo);
    json.insert(QStringLiteral("collection_date"), handover.collectionDate);
    return json;
}

template <typename Record>
QJsonArray welfareArray(const QList<Record> &records, QJsonObject (*toJson)(const Record &))
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(toJson(record));
    return array;
}

void welfareSnapshotEndpoint(LanExchange &exchange)
{
    DatabaseManager &db = DatabaseManager::instance();
    const LearnerScope scope = learnerScopeOf(exchange);
    QList<SickbayVisitRecord> visits = scope.kept(db.sickbayVisits(0));
    if (!RoleAccess::canReadSickbayNotes(exchange.identity().role)) {
        // A visit's clinical notes are confidential: other roles see who
        // went to the sickbay, when, and what came of it.
        for (SickbayVisitRecord &visit : visits) {
            visit.symptoms.clear();
            visit.diagnosis.clear();
            visit.treatmentGiven.clear();
        }
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("dormitories"), welfareArray(db.dormitories(), houseJson));
    answer.insert(
        QStringLiteral("dorm_allocations"), welfareArray(scope.kept(db.dormAllocations()), bedJson));
    answer.insert(QStringLiteral("routes"), welfareArray(db.transportRoutes(), routeJson));
    answer.insert(
        QStringLiteral("route_allocations"), welfareArray(scope.kept(db.transportAllocations()), riderJson));
    answer.insert(QStringLiteral("sickbay"), welfareArray(visits, sickbayVisitJson));
    answer.insert(
        QStringLiteral("discipline"), welfareArray(scope.kept(db.disciplineCases(0)), disciplineCaseJson));
    answer.insert(QStringLiteral("certificates"),
        welfareArray(scope.kept(db.certificateCollections(0)), certificateJson));
    SchoolLanServer::schoolContextJson(answer);
    exchange.replyJson(200, "OK", answer);
}

void housePointsEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    // Points sent as text, as a fraction or not at all were read as none:
    // the phone was told "updated" and nothing moved.
    const QJsonValue sent = body.value(QLatin1String("delta_points"));
    if (!sent.isDouble() || std::floor(sent.toDouble()) != sent.toDouble()) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Nothing was saved: send the house points as a whole number (\"delta_points\")."));
        return;
    }
    const int points = bodyWholeNumber(body, "delta_points", std::numeric_limits<int>::max());
    const int houseId = bodyWholeNumber(body, "dorm_id");
    QString error;
    TransactionGuard tx(welfareConnection());
    if (!DatabaseManager::instance().addHousePoints(houseId, points, QString(), &error)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    const QByteArray reply = R"({"message":"House points updated.","ok":true})";
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

void sickbayVisitEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    SickbayVisitRecord visit;
    visit.studentId = bodyWholeNumber(body, "student_id");
    visit.symptoms = bodyTrimmedText(body, "symptoms");
    visit.diagnosis = bodyTrimmedText(body, "diagnosis");
    visit.treatmentGiven = bodyTrimmedText(body, "treatment_given");
    visit.referredHospital = bodyFlag(body, "referred_hospital");
    visit.status = visit.referredHospital ? QStringLiteral("Referred") : QStringLiteral("Treated");
    visit.recordedBy = exchange.identity().user;
    const bool notifyParent = bodyFlag(body, "notify_parent");

    // A guardian must never be texted about a visit that is not going to be
    // recorded: the visit is checked before anything is sent.
    if (visit.studentId <= 0 || visit.symptoms.isEmpty()) {
        exchange.replyError(
            400, "Bad Request", QStringLiteral("Learner and presenting symptoms are required."));
        return;
    }
    if (refusedOutsideScope(exchange, learnerScopeOf(exchange), visit.studentId, learnerOutsideScopeText()))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QString guardianPhone;
    QString unreadablePhone;
    QString text;
    if (notifyParent) {
        const StudentRecord learner = db.studentById(visit.studentId);
        // The field is read only as the gateway reads it (phoneRecipients):
        // each number it holds is sent to; one that names no number is
        // not sent, and the nurse is told which.
        if (learner.id > 0 && !learner.guardianPhone.trimmed().isEmpty()
            && phoneRecipients(learner.guardianPhone).isEmpty())
            unreadablePhone = learner.guardianPhone.trimmed();
        else if (learner.id > 0 && !learner.guardianPhone.trimmed().isEmpty()) {
            guardianPhone = learner.guardianPhone;
            text = lan::cutToSmsSegments(
                QStringLiteral("%1 Sickbay Notice: %2 (%3) checked for %4. Treatment: %5.")
                    .arg(db.setting(QStringLiteral("school_name"), QStringLiteral("Orvanta")),
                        learner.fullName, learner.admissionNo, visit.symptoms, visit.treatmentGiven));
        }
    }
    // The visit is stored and answered first; the SMS goes after, off the
    // window's thread: a gateway that keeps silent holds neither the phone
    // nor the window, and a restore or sandbox meanwhile cannot put the
    // visit, or what became of its SMS, into another school.
    QString error;
    int visitId = 0;
    TransactionGuard tx(welfareConnection());
    if (!db.recordSickbayVisit(visit, &error, &visitId)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    // The visit says its SMS may have been delivered from the moment it is
    // stored, and only the send's own outcome changes that: a send whose
    // outcome is never written (the program ends, the portal stops, the
    // school is replaced meanwhile) leaves a row that tells the truth,
    // never "No SMS" for a message that may have gone out.
    if (!guardianPhone.isEmpty() && !db.markSickbayVisitNoticeUnconfirmed(visitId, &error)) {
        tx.rollback();
        exchange.replyError(500, "Internal Server Error", error);
        return;
    }
    // A visit is stored as not notified: an unreadable field leaves it so,
    // and the answer says why.
    QJsonObject answer{{QStringLiteral("message"), QStringLiteral("Sickbay clinic visit logged.")},
        {QStringLiteral("ok"), true}};
    if (!guardianPhone.isEmpty())
        answer.insert(QStringLiteral("parent_sms"), QStringLiteral("sending"));
    else if (!unreadablePhone.isEmpty()) {
        answer.insert(QStringLiteral("parent_sms"),
            QStringLiteral("not sent: no phone number can be read in the guardian's phone \"%1\"")
                .arg(unreadablePhone));
    }
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (!commitPosting(exchange, tx, reply))
        return;
    const QString user = exchange.identity().user;
    emit exchange.server().lanActionExecuted(
        QStringLiteral("Sickbay visit logged via Mobile App by %1").arg(user));
    exchange.reply(200, "OK", reply);
    if (guardianPhone.isEmpty())
        return;
    auto sent = std::make_shared<SendOutcome>();
    const QPointer<SchoolLanServer> server(&exchange.server());
    // No context: the visit's record of its SMS belongs to the school, and
    // is written also when the portal was stopped meanwhile.
    // The outcome is the phone user's to record: when it comes, the request
    // has ended and whoever sits at the desk (a Librarian, nobody) is the
    // acting user, whose rights have nothing to do with this visit.
    const UserAccount sender = DatabaseManager::instance().actingUser();
    GatewaySend::start(
        nullptr,
        [sent, guardianPhone, text](
            CommunicationGatewayManager &gateways) { sent->sendSms(gateways, guardianPhone, text); },
        [sent, server, visitId, user, sender](bool sameSchool) {
            // What became of the SMS is always told: with no visit of its own
            // to mark (another school put in place, or the school restored
            // from a copy older than the visit), it says so.
            QString unmarked;
            if (!sameSchool) {
                unmarked = QStringLiteral(
                    "; the school it was logged in was closed or replaced, and no visit was marked");
            } else {
                QString markError;
                DatabaseManager &store = DatabaseManager::instance();
                // Only the visit's own marks act for the sender, as judged
                // when the visit was stored (a nurse switched off meanwhile
                // still sent it); the desk's refresh on the notice below is
                // nobody's request.
                const SendOutcomeScope actingFor(sender);
                if (!actingFor.recordsStand()) {
                    unmarked = QStringLiteral("; the school was restored from a copy older than the visit, "
                                              "and no visit was marked");
                } else if (sent->accepted)
                    (void)store.markSickbayVisitNotified(visitId, &markError);
                else if (!sent->mayHaveBeenDelivered)
                    (void)store.markSickbayVisitNoticeNotSent(visitId, &markError);
            }
            if (server) {
                emit server->lanActionExecuted(
                    QStringLiteral("Parent SMS of a sickbay visit logged by %1: %2%3")
                        .arg(user, sent->words(), unmarked));
            }
        },
        nullptr, false,
        // Dropped at the program's end before its request: it never left the
        // computer, and the visit says so rather than "may have been
        // delivered".
        [visitId, sender] {
            QString markError;
            const SendOutcomeScope actingFor(sender);
            (void)DatabaseManager::instance().markSickbayVisitNoticeNotSent(visitId, &markError);
        });
}

void disciplineCaseEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    DisciplineCaseRecord incident;
    incident.studentId = bodyWholeNumber(body, "student_id");
    incident.category = bodyTrimmedText(body, "category");
    if (incident.category.isEmpty())
        incident.category = QStringLiteral("Conduct & Behavior");
    incident.severity = bodyTrimmedText(body, "severity");
    if (incident.severity.isEmpty())
        incident.severity = QStringLiteral("Minor");
    incident.description = bodyTrimmedText(body, "description");
    incident.actionTaken = bodyTrimmedText(body, "action_taken");
    incident.parentSummoned = bodyFlag(body, "parent_summoned");
    incident.recordedBy = exchange.identity().user;
    if (refusedOutsideScope(
            exchange, learnerScopeOf(exchange), incident.studentId, learnerOutsideScopeText()))
        return;
    QString error;
    TransactionGuard tx(welfareConnection());
    if (!DatabaseManager::instance().recordDisciplineCase(incident, &error)) {
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    const QByteArray reply = R"({"message":"Discipline case recorded.","ok":true})";
    if (!commitPosting(exchange, tx, reply))
        return;
    emit exchange.server().lanActionExecuted(
        QStringLiteral("Discipline case logged via Mobile App by %1").arg(exchange.identity().user));
    exchange.reply(200, "OK", reply);
}

void disciplineStatusEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    const QString actionTaken = bodyTrimmedText(body, "action_taken");
    const QString status = bodyTrimmedText(body, "status");
    const int caseId = bodyWholeNumber(body, "case_id");
    // A case without a status drops out of every open and closed list.
    if (status.isEmpty()) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Case status is required."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    DisciplineCaseRecord incident;
    for (const DisciplineCaseRecord &standing : db.disciplineCases(0)) {
        if (standing.id == caseId) {
            incident = standing;
            break;
        }
    }
    if (incident.id <= 0) {
        exchange.replyError(400, "Bad Request", QStringLiteral("Discipline case not found."));
        return;
    }
    // The case is acted on for its learner.
    if (refusedOutsideScope(
            exchange, learnerScopeOf(exchange), incident.studentId, learnerOutsideScopeText()))
        return;
    // A phone may send the case back whole: a field this route does not
    // write, sent other than it stands, would be dropped while the phone
    // was told "updated". Refused, naming it.
    const std::pair<const char *, QString> unwritten[]
        = {{"category", incident.category}, {"severity", incident.severity},
            {"description", incident.description}, {"incident_date", incident.incidentDate}};
    QStringList dropped;
    for (const auto &[key, stands] : unwritten) {
        const QJsonValue sent = body.value(QLatin1String(key));
        if (!sent.isUndefined() && (!sent.isString() || sent.toString().trimmed() != stands.trimmed()))
            dropped << QString::fromLatin1(key).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    if (!dropped.isEmpty()) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral(
                "Nothing was saved: this changes a case's status and action taken only, and it was "
                "sent another %1. Change those at the desk.")
                .arg(dropped.join(QStringLiteral(", "))));
        return;
    }
    // The phone's change is read against the case as it was served: a
    // status or action another desk set since the phone read the case is
    // refused, naming it, never written over. A posting that does not say
    // what it read cannot be told from one that would undo such a change.
    const QJsonObject served = body.value(QLatin1String("served")).toObject();
    if (!served.value(QLatin1String("status")).isString()
        || !served.value(QLatin1String("action_taken")).isString()) {
        exchange.replyError(400, "Bad Request",
            QStringLiteral("Nothing was saved: send the case's status and action taken as they were served "
                           "(\"served\"), so a change made at another desk is not undone."));
        return;
    }
    DisciplineCaseRecord asServed = incident;
    asServed.id = caseId;
    asServed.status = served.value(QLatin1String("status")).toString().trimmed();
    asServed.actionTaken = served.value(QLatin1String("action_taken")).toString().trimmed();
    FormRead<DisciplineCaseRecord> read(asServed);
    QString error;
    TransactionGuard tx(welfareConnection());
    if (!db.saveDisciplineStatusEdit(caseId, read, status, actionTaken, &error)) {
        tx.rollback();
        // What the phone read of a field refused is what stands now: the
        // store learned it from the case.
        const bool changedMeanwhile
            = read.read.status != asServed.status || read.read.actionTaken != asServed.actionTaken;
        exchange.replyError(
            changedMeanwhile ? 409 : 400, changedMeanwhile ? "Conflict" : "Bad Request", error);
        return;
    }
    const QByteArray reply = R"({"message":"Case status updated.","ok":true})";
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

void transportBillingEndpoint(LanExchange &exchange)
{
    const QJsonObject body = exchange.bodyObject();
    const int routeId = bodyWholeNumber(body, "route_id");
    DatabaseManager &db = DatabaseManager::instance();
    const QString term = db.setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    const QString year = db.setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
    QString error;
    int failed = 0;
    TransactionGuard tx(welfareConnection());
    const int billed = db.billTransportRoute(routeId, term, year, &error, &failed);
    if (billed < 1 && !error.isEmpty()) {
        // A route that could not be billed at all is a refusal, not a
        // finished run with nobody left to bill.
        tx.rollback();
        exchange.replyError(400, "Bad Request", error);
        return;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("billed"), billed);
    answer.insert(QStringLiteral("failed"), failed);
    // Riders the store could not bill are told beside those billed, as on the desktop.
    const QString done = billed >= 1
        ? QStringLiteral("Billed %1 rider(s) for %2 %3.").arg(QString::number(billed), term, year)
        : QStringLiteral("All riders on this route are already billed.");
    answer.insert(QStringLiteral("message"), error.isEmpty() ? done : done + QLatin1Char(' ') + error);
    const QByteArray reply = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (commitPosting(exchange, tx, reply))
        exchange.reply(200, "OK", reply);
}

} // namespace

QList<LanRoute> lanWelfareRoutes()
{
    const QString post = QStringLiteral("POST");
    const QByteArray welfare = kWelfarePermissionRefusal;
    return {
        {QStringLiteral("/api/welfare"), QStringLiteral("GET"), false, welfareSnapshotEndpoint,
            RoleAccess::canUseWelfare, R"({"ok":false,"message":"Staff welfare access required."})"},
        LanRoute{QStringLiteral("/api/welfare/house-points"), post, true, housePointsEndpoint,
            RoleAccess::canUseWelfare, welfare}
            .writing(LanWriteForm::Moves),
        {QStringLiteral("/api/welfare/sickbay"), post, true, sickbayVisitEndpoint, RoleAccess::canUseWelfare,
            welfare},
        {QStringLiteral("/api/welfare/discipline"), post, true, disciplineCaseEndpoint,
            RoleAccess::canUseWelfare, welfare},
        LanRoute{QStringLiteral("/api/welfare/discipline-status"), post, true, disciplineStatusEndpoint,
            RoleAccess::canUseWelfare, welfare}
            .writing(LanWriteForm::EditsAsServed),
        {QStringLiteral("/api/welfare/bill-transport"), post, true, transportBillingEndpoint,
            RoleAccess::canBillTransport, R"({"ok":false,"message":"Principal or Bursar access required."})"},
    };
}

} // namespace orvanta
