#pragma once

// The sound postings of every writing route of the portal's dispatch table,
// for the school RoutePostingSchool makes: the write-forms test holds each
// route to its form with them, the attacks on it post them again.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

namespace orvanta::test {

// A sound posting of a route, for the school init() makes ("@learner",
// "@item", ... stand for the ids of its rows), and for a route that edits:
// what another desk changes meanwhile (SQL, run by another process), the
// posting as the phone sends it after reading what was served, and the
// field its refusal names.
struct RoutePosting
{
    RoutePosting() = default;
    RoutePosting(QByteArray target, QByteArray body, QString role = QStringLiteral("Principal"))
        : target(std::move(target))
        , body(std::move(body))
        , role(std::move(role))
    { }
    // The posting of a route that edits or moves what stands.
    RoutePosting &meanwhileAt(
        QString otherDesk, QString decides, QByteArray asServed = {}, QString named = {})
    {
        meanwhile = std::move(otherDesk);
        figure = std::move(decides);
        servedBody = std::move(asServed);
        field = std::move(named);
        return *this;
    }

    QByteArray target; // the path, with its query where the route reads one
    QByteArray body;
    QString role = QStringLiteral("Principal");
    QString meanwhile;
    QByteArray servedBody;
    QString field;
    // SQL reading what the route's write decides (the figure a move moves,
    // the value an edit refused leaves standing).
    QString figure;
};

// Rows every route writes whatever it does: its activity entry, the answer
// kept for its request id, a number drawn from a series, the school's own
// notes of the clock it has seen.
inline bool writtenByEveryRoute(const QString &table)
{
    static const QSet<QString> tables{QStringLiteral("audit_logs"), QStringLiteral("lan_request_answers"),
        QStringLiteral("number_series"), QStringLiteral("issued_numbers"), QStringLiteral("school_settings"),
        QStringLiteral("table_write_marks")};
    return tables.contains(table);
}

inline QHash<QString, RoutePosting> soundRoutePostings()
{
    QHash<QString, RoutePosting> p;
    p.insert(QStringLiteral("/api/record-expense"),
        RoutePosting(
            "/api/record-expense", R"({"amount":1500,"payee":"Unga Ltd"})", QStringLiteral("Bursar")));
    p.insert(QStringLiteral("/api/record-bursary-or-credit"),
        RoutePosting("/api/record-bursary-or-credit",
            R"({"mode":"BURSARY","student_id":"@learner","amount":2000,"sponsor_or_reason":"CDF"})",
            QStringLiteral("Bursar")));
    p.insert(QStringLiteral("/api/record-assessment"),
        RoutePosting(
            "/api/record-assessment", R"({"student_id":"@learner","subject":"Mathematics","score":61})"));
    p.insert(QStringLiteral("/api/mark-attendance"),
        RoutePosting("/api/mark-attendance",
            R"({"date":"@today","records":[{"student_id":"@learner","status":"Present"}]})")
            .meanwhileAt(QStringLiteral("UPDATE attendance SET status = 'Excused', remarks = 'Clinic' WHERE "
                                        "student_id = @learner;"),
                QStringLiteral("SELECT status FROM attendance WHERE student_id = @learner"),
                R"({"date":"@today","records":[{"student_id":"@learner","status":"Late","read_status":"Present"}]})",
                QStringLiteral("attendance status of Wanjiru Kamau")));
    p.insert(QStringLiteral("/api/send-digest"), RoutePosting("/api/send-digest", "{}"));
    p.insert(QStringLiteral("/api/mark-gate-return"),
        RoutePosting("/api/mark-gate-return?pass_id=@pass", "{}")
            .meanwhileAt(
                QStringLiteral(
                    "UPDATE gate_passes SET actual_return_time = '2026-03-13 10:00' WHERE id = @pass;"),
                QStringLiteral("SELECT actual_return_time FROM gate_passes WHERE id = @pass"), "{}",
                QStringLiteral("already checked in at 2026-03-13 10:00")));
    p.insert(QStringLiteral("/api/generate-timetable"),
        RoutePosting("/api/generate-timetable", R"({"confirm":true})"));
    p.insert(
        QStringLiteral("/api/generate-duties"), RoutePosting("/api/generate-duties", R"({"confirm":true})"));
    p.insert(QStringLiteral("/api/sync-zkteco"), RoutePosting("/api/sync-zkteco", "{}"));
    p.insert(
        QStringLiteral("/api/attendance-punch"), RoutePosting("/api/attendance-punch?code=ADM-W1", "{}"));
    p.insert(QStringLiteral("/api/store/item"),
        RoutePosting("/api/store/item",
            R"({"item_name":"Chalk","item_code":"STK-CHALK","quantity_in_stock":5})",
            QStringLiteral("Storekeeper"))
            .meanwhileAt(QStringLiteral("UPDATE inventory_items SET unit_cost = 130 WHERE id = @item;"),
                QStringLiteral("SELECT unit_cost FROM inventory_items WHERE id = @item"),
                R"({"id":"@item","item_name":"Rice","unit_cost":150,"served":{"item_name":"Rice","unit_cost":120}})",
                QStringLiteral("unit cost")));
    p.insert(QStringLiteral("/api/store/tx"),
        RoutePosting("/api/store/tx",
            R"({"item_id":"@item","quantity":3,"tx_type":"OUT_ISSUED","recipient_name":"Kitchen"})",
            QStringLiteral("Storekeeper"))
            .meanwhileAt(
                QStringLiteral("UPDATE inventory_items SET quantity_in_stock = 60 WHERE id = @item;"),
                QStringLiteral("SELECT quantity_in_stock FROM inventory_items WHERE id = @item")));
    p.insert(QStringLiteral("/api/hardware/scan"),
        RoutePosting("/api/hardware/scan", "{}")
            .meanwhileAt(QStringLiteral("UPDATE hardware_devices SET role_assignment = 'FEES_RECEIPT' "
                                        "WHERE id = (SELECT MIN(id) FROM hardware_devices);"),
                QStringLiteral("SELECT role_assignment FROM hardware_devices ORDER BY id LIMIT 1")));
    p.insert(QStringLiteral("/api/assets"),
        RoutePosting("/api/assets",
            R"({"asset_tag":"BOM-W1","asset_name":"Projector","purchase_value":30000})",
            QStringLiteral("Bursar")));
    p.insert(QStringLiteral("/api/pocket-money/tx"),
        RoutePosting(
            "/api/pocket-money/tx", R"({"student_id":"@learner","tx_type":"DEPOSIT","amount":500})"));
    p.insert(QStringLiteral("/api/projects"),
        RoutePosting("/api/projects",
            R"({"student_id":"@learner","subject":"Science","project_title":"Water Filter","score":8,"max_score":10})"));
    p.insert(QStringLiteral("/api/clubs/enroll"),
        RoutePosting("/api/clubs/enroll", R"({"student_id":"@learner","club_id":"@club"})"));
    p.insert(QStringLiteral("/api/welfare/house-points"),
        RoutePosting("/api/welfare/house-points", R"({"dorm_id":"@dorm","delta_points":5})")
            .meanwhileAt(
                QStringLiteral("UPDATE dormitories SET house_points = house_points + 100 WHERE id = @dorm;"),
                QStringLiteral("SELECT house_points FROM dormitories WHERE id = @dorm")));
    p.insert(QStringLiteral("/api/welfare/sickbay"),
        RoutePosting("/api/welfare/sickbay", R"({"student_id":"@learner","symptoms":"Headache"})"));
    p.insert(QStringLiteral("/api/welfare/discipline"),
        RoutePosting("/api/welfare/discipline",
            R"({"student_id":"@learner","category":"Lateness","description":"Late twice"})"));
    p.insert(QStringLiteral("/api/welfare/discipline-status"),
        RoutePosting("/api/welfare/discipline-status",
            R"({"case_id":"@case","status":"Resolved","action_taken":"Warned",)"
            R"("served":{"status":"Open","action_taken":""}})")
            .meanwhileAt(
                QStringLiteral("UPDATE discipline_records SET status = 'Suspended' WHERE id = @case;"),
                QStringLiteral("SELECT status FROM discipline_records WHERE id = @case"),
                R"({"case_id":"@case","status":"Under Review","action_taken":"Warned",)"
                R"("served":{"status":"Resolved","action_taken":"Warned"}})",
                QStringLiteral("status")));
    p.insert(QStringLiteral("/api/welfare/bill-transport"),
        RoutePosting("/api/welfare/bill-transport", R"({"route_id":"@route"})", QStringLiteral("Bursar")));
    return p;
}

// The school the postings are written for: a learner, a store item, a gate
// pass out, a club, a house, a transport route with its rider, an open
// discipline case; their ids under "learner", "item", "pass", "club",
// "dorm", "route", "case".
class RoutePostingSchool
{
public:
    // Fills the open school file; false (with a test failure) when a row
    // could not be written.
    bool make()
    {
        ids.clear();
        ids.insert(QStringLiteral("learner"),
            insertLearner(QStringLiteral("ADM-W1"), QStringLiteral("Wanjiru Kamau")));
        execOrFail(QStringLiteral(
            "INSERT INTO inventory_items (item_name, item_code, category, quantity_in_stock, "
            "min_reorder_level, unit_cost) VALUES ('Rice', 'STK-RICE', 'Food', 100, 10, 120)"));
        ids.insert(
            QStringLiteral("item"), scalarOf(QStringLiteral("SELECT MAX(id) FROM inventory_items")).toInt());
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                           "created_at) VALUES (?, 'ADM-W1', 'Wanjiru Kamau', 'Grade 4', 'East', 'Exeat', "
                           "'Clinic', 'Principal', '2026-03-13 08:00:00', '2026-03-13 17:00:00', "
                           "'2026-03-13 08:00:00')"),
            {ids.value(QStringLiteral("learner"))});
        ids.insert(
            QStringLiteral("pass"), scalarOf(QStringLiteral("SELECT MAX(id) FROM gate_passes")).toInt());
        execOrFail(
            QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')"));
        ids.insert(QStringLiteral("club"),
            scalarOf(QStringLiteral("SELECT MAX(id) FROM cocurricular_clubs")).toInt());
        execOrFail(
            QStringLiteral("INSERT INTO dormitories (house_name, house_points) VALUES ('Kilimanjaro', 10)"));
        ids.insert(
            QStringLiteral("dorm"), scalarOf(QStringLiteral("SELECT MAX(id) FROM dormitories")).toInt());
        execOrFail(QStringLiteral(
            "INSERT INTO transport_routes (route_name, term_fee) VALUES ('Kisumu Road', 4000)"));
        ids.insert(QStringLiteral("route"),
            scalarOf(QStringLiteral("SELECT MAX(id) FROM transport_routes")).toInt());
        execOrFail(QStringLiteral("INSERT INTO transport_allocations (student_id, route_id) VALUES (?, ?)"),
            {ids.value(QStringLiteral("learner")), ids.value(QStringLiteral("route"))});
        execOrFail(QStringLiteral(
                       "INSERT INTO discipline_records (student_id, incident_date, category, description, "
                       "status) VALUES (?, '2026-03-12', 'Lateness', 'Late', 'Open')"),
            {ids.value(QStringLiteral("learner"))});
        ids.insert(QStringLiteral("case"),
            scalarOf(QStringLiteral("SELECT MAX(id) FROM discipline_records")).toInt());
        return !QTest::currentTestFailed();
    }

    // `text` with "@today" and every "@name" (quoted or not) written as the
    // day or the id.
    QByteArray withIds(QByteArray text) const
    {
        text.replace("@today", Clock::today().toString(Qt::ISODate).toLatin1());
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            const QByteArray number = QByteArray::number(it.value());
            const QByteArray name = QByteArray("@") + it.key().toLatin1();
            const QByteArray quoted = QByteArray(QByteArray("\"") + name + QByteArray("\""));
            text.replace(quoted, number);
            text.replace(name, number);
        }
        return text;
    }

    QHash<QString, int> ids;
};

} // namespace orvanta::test
