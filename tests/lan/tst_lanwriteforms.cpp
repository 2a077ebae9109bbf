// Every writing route of the portal's dispatch table, posted a sound body
// over 127.0.0.1 while the tables it writes are recorded (SQLite's update
// hook), is held to the form rule by what it wrote, whatever it declares: a
// route that changed a row that stood must carry what it was served and
// refuse, naming the field, what another desk changed meanwhile; a route
// that only added rows must refuse a second record at a place that is
// taken. The routes come from the table itself; a writing route this test
// has no posting for fails.
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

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
bool writtenByEveryRoute(const QString &table)
{
    static const QSet<QString> tables{QStringLiteral("audit_logs"), QStringLiteral("lan_request_answers"),
        QStringLiteral("number_series"), QStringLiteral("issued_numbers"), QStringLiteral("school_settings"),
        QStringLiteral("table_write_marks")};
    return tables.contains(table);
}

QHash<QString, RoutePosting> soundRoutePostings()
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
                R"({"case_id":"@case","status":"Closed","action_taken":"Warned",)"
                R"("served":{"status":"Resolved","action_taken":"Warned"}})",
                QStringLiteral("status")));
    p.insert(QStringLiteral("/api/welfare/bill-transport"),
        RoutePosting("/api/welfare/bill-transport", R"({"route_id":"@route"})", QStringLiteral("Bursar")));
    return p;
}

} // namespace

class TestLanWriteForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyWritingRouteKeepsTheFormRuleByWhatItWrites_data();
    void everyWritingRouteKeepsTheFormRuleByWhatItWrites();

private:
    QByteArray withIds(QByteArray text) const;

    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    QHash<QString, int> m_ids;
};

void TestLanWriteForms::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_ids.clear();
    m_ids.insert(
        QStringLiteral("learner"), insertLearner(QStringLiteral("ADM-W1"), QStringLiteral("Wanjiru Kamau")));
    execOrFail(
        QStringLiteral("INSERT INTO inventory_items (item_name, item_code, category, quantity_in_stock, "
                       "min_reorder_level, unit_cost) VALUES ('Rice', 'STK-RICE', 'Food', 100, 10, 120)"));
    m_ids.insert(
        QStringLiteral("item"), scalarOf(QStringLiteral("SELECT MAX(id) FROM inventory_items")).toInt());
    execOrFail(
        QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                       "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                       "created_at) VALUES (?, 'ADM-W1', 'Wanjiru Kamau', 'Grade 4', 'East', 'Exeat', "
                       "'Clinic', 'Principal', '2026-03-13 08:00:00', '2026-03-13 17:00:00', "
                       "'2026-03-13 08:00:00')"),
        {m_ids.value(QStringLiteral("learner"))});
    m_ids.insert(QStringLiteral("pass"), scalarOf(QStringLiteral("SELECT MAX(id) FROM gate_passes")).toInt());
    execOrFail(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')"));
    m_ids.insert(
        QStringLiteral("club"), scalarOf(QStringLiteral("SELECT MAX(id) FROM cocurricular_clubs")).toInt());
    execOrFail(
        QStringLiteral("INSERT INTO dormitories (house_name, house_points) VALUES ('Kilimanjaro', 10)"));
    m_ids.insert(QStringLiteral("dorm"), scalarOf(QStringLiteral("SELECT MAX(id) FROM dormitories")).toInt());
    execOrFail(
        QStringLiteral("INSERT INTO transport_routes (route_name, term_fee) VALUES ('Kisumu Road', 4000)"));
    m_ids.insert(
        QStringLiteral("route"), scalarOf(QStringLiteral("SELECT MAX(id) FROM transport_routes")).toInt());
    execOrFail(QStringLiteral("INSERT INTO transport_allocations (student_id, route_id) VALUES (?, ?)"),
        {m_ids.value(QStringLiteral("learner")), m_ids.value(QStringLiteral("route"))});
    execOrFail(
        QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, description, "
                       "status) VALUES (?, '2026-03-12', 'Lateness', 'Late', 'Open')"),
        {m_ids.value(QStringLiteral("learner"))});
    m_ids.insert(
        QStringLiteral("case"), scalarOf(QStringLiteral("SELECT MAX(id) FROM discipline_records")).toInt());
    QVERIFY(m_lan.start());
}

void TestLanWriteForms::cleanup()
{
    m_lan = LanCampusClient();
    m_env.reset();
}

QByteArray TestLanWriteForms::withIds(QByteArray text) const
{
    text.replace("@today", Clock::today().toString(Qt::ISODate).toLatin1());
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
        const QByteArray number = QByteArray::number(it.value());
        const QByteArray name = QByteArray("@") + it.key().toLatin1();
        const QByteArray quoted = QByteArray(QByteArray("\"") + name + QByteArray("\""));
        text.replace(quoted, number);
        text.replace(name, number);
    }
    return text;
}

void TestLanWriteForms::everyWritingRouteKeepsTheFormRuleByWhatItWrites_data()
{
    QTest::addColumn<int>("index"); // in the dispatch table
    const QList<LanRoute> routes = lanRoutes();
    for (int i = 0; i < routes.size(); ++i) {
        if (routes.at(i).writes)
            QTest::newRow(qPrintable(routes.at(i).path)) << i;
    }
}

void TestLanWriteForms::everyWritingRouteKeepsTheFormRuleByWhatItWrites()
{
    QFETCH(int, index);
    const LanRoute route = lanRoutes().at(index);
    const QHash<QString, RoutePosting> sound = soundRoutePostings();
    QVERIFY2(sound.contains(route.path),
        qPrintable(
            QStringLiteral("%1 writes and this test has no sound posting of it: add one.").arg(route.path)));
    const RoutePosting posting = sound.value(route.path);
    const QString token = m_lan.tokenFor(posting.role);

    // What the route's write decides, as a number (text is read by its
    // length and a hash of it would be no clearer): 0 without a figure.
    const auto figure = [&] {
        if (posting.figure.isEmpty())
            return 0.0;
        const QVariant value = scalarOf(QString::fromUtf8(withIds(posting.figure.toUtf8())));
        bool number = false;
        const double read = value.toDouble(&number);
        return number ? read : double(qHash(value.toString()));
    };
    QVERIFY2(route.form == LanWriteForm::Adds || route.form == LanWriteForm::ReplacesOnConfirm
            || (!posting.meanwhile.isEmpty() && !posting.figure.isEmpty()),
        qPrintable(
            QStringLiteral("%1 moves or edits a stored record: give its posting the other desk's change "
                           "and the figure it decides.")
                .arg(route.path)));
    const double firstBefore = figure();
    QSet<QString> written;
    QSet<QString> changed;
    LanCampusReply reply;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &written, &changed);
        reply = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
    }
    QVERIFY2(reply.status == 200, qPrintable(QString::number(reply.status) + QLatin1Char(' ') + reply.body));
    const double firstAfter = figure();
    QSet<QString> edited;
    for (const QString &table : std::as_const(changed)) {
        if (!writtenByEveryRoute(table))
            edited.insert(table);
    }
    QSet<QString> added;
    for (const QString &table : std::as_const(written)) {
        if (!writtenByEveryRoute(table) && !changed.contains(table))
            added.insert(table);
    }
    const auto named = [](const QSet<QString> &tables) {
        QStringList names = tables.values();
        names.sort();
        return names.join(QStringLiteral(", "));
    };

    switch (route.form) {
    case LanWriteForm::Adds: {
        QVERIFY2(edited.isEmpty(),
            qPrintable(QStringLiteral("%1 changed rows that stood (%2) and holds neither the form rule nor "
                                      "the places rule: declare what it does and hold it to it.")
                           .arg(route.path, named(edited))));
        // The same posting again adds no second record at a place the first
        // took: it is refused, or what it adds stands at places of its own
        // (a number drawn anew); rows at no place (events) both stand. It
        // changes nothing that stands either.
        QList<const Place *> placed;
        for (const QString &table : std::as_const(added)) {
            for (const Place *place : placesOf(table))
                placed << place;
        }
        QSet<QString> againChanged;
        QSet<QString> againWritten;
        LanCampusReply again;
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &againWritten, &againChanged);
            again = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        }
        QSet<QString> againEdited;
        for (const QString &table : std::as_const(againChanged)) {
            if (!writtenByEveryRoute(table))
                againEdited.insert(table);
        }
        QVERIFY2(again.status >= 400 || againEdited.isEmpty(),
            qPrintable(QStringLiteral("%1 posted again changed rows that stood (%2): %3")
                           .arg(route.path, named(againEdited), QString::fromUtf8(again.body))));
        for (const Place *place : std::as_const(placed)) {
            QStringList columns;
            if (place->keyColumn.isEmpty()) {
                for (const PlaceColumn &column : place->columns)
                    columns << column.column;
            } else {
                columns = place->indexedColumns();
            }
            QString where = place->holds.isEmpty() ? QStringLiteral("1") : place->holds;
            if (!place->keyColumn.isEmpty()) {
                where += QStringLiteral(" AND %1 <> '' AND %1 <> '%2'")
                             .arg(place->keyColumn,
                                 storedPlaceKey(QString()).replace(QLatin1Char('\''), QStringLiteral("''")));
            }
            const int twins
                = scalarOf(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %2 GROUP BY %3 "
                                          "HAVING COUNT(*) > 1)")
                               .arg(place->table, where, columns.join(QStringLiteral(", "))))
                      .toInt();
            QVERIFY2(twins == 0,
                qPrintable(QStringLiteral("%1 posted twice put two records at one place (%2 of %3): %4")
                               .arg(route.path, place->name, place->table, QString::fromUtf8(again.body))));
        }
        return;
    }
    case LanWriteForm::Moves: {
        // The same move after another desk's change moves from what stands
        // then, by as much as the first: the change is kept, never written
        // over with what the phone read.
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double meanwhile = figure();
        QVERIFY(meanwhile != firstAfter);
        const LanCampusReply again
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        QCOMPARE(again.status, 200);
        QCOMPARE(figure() - meanwhile, firstAfter - firstBefore);
        return;
    }
    case LanWriteForm::ReplacesOnConfirm: {
        // Without the caller's word it writes nothing.
        QSet<QString> unconfirmed;
        LanCampusReply refused;
        {
            TableActivity::WriteCapture capture(TableActivity::instance(), &unconfirmed);
            refused = m_lan.callRaw("POST", withIds(posting.target), token, QByteArray("{}"));
        }
        QCOMPARE(refused.status, 400);
        for (const QString &table : std::as_const(unconfirmed))
            QVERIFY2(writtenByEveryRoute(table), qPrintable(table));
        return;
    }
    case LanWriteForm::RefreshesReported: {
        // What a user gave the record meanwhile stands through the next
        // report.
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double given = figure();
        const LanCampusReply again
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.body));
        QCOMPARE(again.status, 200);
        QCOMPARE(figure(), given);
        return;
    }
    case LanWriteForm::EditsAsServed: {
        // What another desk changed since the phone read the record is
        // refused, naming the field, and stands.
        QVERIFY2(!posting.servedBody.isEmpty(),
            qPrintable(QStringLiteral("%1 edits: give its posting as the phone sends it after a read.")
                           .arg(route.path)));
        QVERIFY(otherDeskWrites(QString::fromUtf8(withIds(posting.meanwhile.toUtf8()))));
        const double standing = figure();
        const LanCampusReply refused
            = m_lan.callRaw("POST", withIds(posting.target), token, withIds(posting.servedBody));
        QVERIFY2(refused.status == 409 && refused.message().contains(posting.field),
            qPrintable(QString::number(refused.status) + QLatin1Char(' ') + QString::fromUtf8(refused.body)));
        QCOMPARE(figure(), standing);
        return;
    }
    }
}

QTEST_GUILESS_MAIN(TestLanWriteForms)
#include "tst_lanwriteforms.moc"
