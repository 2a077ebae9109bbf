// An attack on the phone routes' write forms from outside: a phone that
// retries a posting whose answer was cut (its request id spelt its own way),
// a case status whose "served" is spelt another way or whose status is one
// the desk's lists do not hold, and two phones posting the same edit at one
// moment over 127.0.0.1 and ::1.
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/lan/LanRouter.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/LanRoutePostings.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The tables written by a posting, leaving out those every route writes.
QStringList ownTables(const QSet<QString> &written)
{
    QStringList tables;
    for (const QString &table : written) {
        if (!writtenByEveryRoute(table))
            tables << table;
    }
    tables.sort();
    return tables;
}

// One request written on its own socket to the portal's port, from the
// address `from` names ("127.0.0.1" or "::1").
struct PhoneRequest
{
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;

    int status() const { return received.mid(9, 3).toInt(); }
    QByteArray body() const
    {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : received.mid(end + 4);
    }
};

QByteArray requestText(const QByteArray &target, const QString &token, const QByteArray &body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

} // namespace

class TestAttackWriteForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aRetryUnderItsRequestIdIsStoredOnce_data();
    void aRetryUnderItsRequestIdIsStoredOnce();
    void aCaseStatusIsReadAgainstWhatWasServedHoweverSpelt_data();
    void aCaseStatusIsReadAgainstWhatWasServedHoweverSpelt();
    void twoPhonesAtOneMomentOneIsServed_data();
    void twoPhonesAtOneMomentOneIsServed();
    void aMoveIsTakenAsANumberFromWhatStandsThen_data();
    void aMoveIsTakenAsANumberFromWhatStandsThen();
    void aReplacementIsMadeOnlyOfWhatTheCallerWasTold_data();
    void aReplacementIsMadeOnlyOfWhatTheCallerWasTold();
    void aRegisterMarkIsReadAgainstWhatWasServedHoweverSpelt_data();
    void aRegisterMarkIsReadAgainstWhatWasServedHoweverSpelt();

private:
    std::unique_ptr<TestEnvironment> m_env;
    LanCampusClient m_lan;
    RoutePostingSchool m_school;
};

void TestAttackWriteForms::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(m_school.make());
    QVERIFY(m_lan.start());
}

void TestAttackWriteForms::cleanup()
{
    m_lan = LanCampusClient();
    m_env.reset();
}

void TestAttackWriteForms::aRetryUnderItsRequestIdIsStoredOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("id"); // as JSON
    QTest::addColumn<int>("status");    // of the first posting
    // Every writing route, sent again with the same id after an answer the
    // phone never read: the first answer, and nothing written again.
    for (const LanRoute &route : lanRoutes()) {
        if (route.writes)
            QTest::newRow(qPrintable(route.path)) << route.path << QByteArray("\"cut-answer-1\"") << 200;
    }
    // The id spelt as the phone spells it. A phone's counter sent as a
    // number was read as no id at all: the retry stored a second expense.
    const QString expense = QStringLiteral("/api/record-expense");
    QTest::newRow("id as a whole number") << expense << QByteArray("40417") << 200;
    QTest::newRow("id as text with blanks") << expense << QByteArray("\"  r-7  \"") << 200;
    // An id the retry cannot be told by is refused before anything is
    // written, rather than taken as none.
    QTest::newRow("id as a fraction") << expense << QByteArray("1.5") << 400;
    QTest::newRow("id as true") << expense << QByteArray("true") << 400;
    QTest::newRow("id as a list") << expense << QByteArray("[\"r-7\"]") << 400;
}

void TestAttackWriteForms::aRetryUnderItsRequestIdIsStoredOnce()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, id);
    QFETCH(int, status);
    const RoutePosting posting = soundRoutePostings().value(path);
    QVERIFY2(!posting.target.isEmpty(), qPrintable(path));
    QJsonObject body = QJsonDocument::fromJson(m_school.withIds(posting.body)).object();
    body.insert(QStringLiteral("client_request_id"), QJsonDocument::fromJson("[" + id + "]").array().at(0));
    const QByteArray sent = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QString token = m_lan.tokenFor(posting.role);

    QSet<QString> firstWritten;
    LanCampusReply first;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &firstWritten);
        first = m_lan.callRaw("POST", m_school.withIds(posting.target), token, sent);
    }
    QVERIFY2(first.status == status,
        qPrintable(QString::number(first.status) + ' ' + QString::fromUtf8(first.body)));
    if (status != 200)
        QCOMPARE(ownTables(firstWritten), QStringList());

    // The answer was cut: the phone sends the very same posting again.
    QSet<QString> againWritten;
    LanCampusReply again;
    {
        TableActivity::WriteCapture capture(TableActivity::instance(), &againWritten);
        again = m_lan.callRaw("POST", m_school.withIds(posting.target), token, sent);
    }
    QCOMPARE(again.status, first.status);
    if (status == 200)
        QCOMPARE(again.body, first.body);
    QCOMPARE(ownTables(againWritten), QStringList());
}

void TestAttackWriteForms::aCaseStatusIsReadAgainstWhatWasServedHoweverSpelt_data()
{
    // The case stands "Open", action "Warned". `meanwhile`: SQL another desk
    // runs after the phone read it. `posting`: the body after the case id.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("posting");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<QString>("storedAction");
    const QByteArray served = R"("served":{"status":"Open","action_taken":"Warned"})";
    QTest::newRow("as served") << QString() << QByteArray(R"("status":"Resolved",)" + served) << 200
                               << "Resolved"
                               << "Warned";
    QTest::newRow("served with blanks around")
        << QString()
        << QByteArray(R"("status":"Resolved","served":{"status":" Open ","action_taken":"Warned "})") << 200
        << "Resolved"
        << "Warned";
    // A status another letter case of the desk's is the desk's.
    QTest::newRow("status in small letters")
        << QString() << QByteArray(R"("status":" under review ",)" + served) << 200 << "Under Review"
        << "Warned";
    // A status the desk's lists do not hold was stored, and the case then
    // stood in neither the open nor the resolved list (they compare it
    // exactly): refused, naming the statuses.
    QTest::newRow("status off the desk's list")
        << QString() << QByteArray(R"("status":"Closed",)" + served) << 400 << "Open"
        << "Warned";
    QTest::newRow("status blank") << QString() << QByteArray(R"("status":"  ",)" + served) << 400 << "Open"
                                  << "Warned";
    // What was served, spelt so it says nothing: refused, nothing written.
    QTest::newRow("served as numbers")
        << QString() << QByteArray(R"("status":"Resolved","served":{"status":1,"action_taken":2})") << 400
        << "Open"
        << "Warned";
    QTest::newRow("served null") << QString() << QByteArray(R"("status":"Resolved","served":null)") << 400
                                 << "Open"
                                 << "Warned";
    QTest::newRow("served without its action")
        << QString() << QByteArray(R"("status":"Resolved","served":{"status":"Open"})") << 400 << "Open"
        << "Warned";
    QTest::newRow("served as text") << QString() << QByteArray(R"("status":"Resolved","served":"Open")")
                                    << 400 << "Open"
                                    << "Warned";
    // Served in other letters than stored: read as another status, refused
    // (the safe side), nothing written.
    QTest::newRow("served in small letters")
        << QString()
        << QByteArray(R"("status":"Resolved","served":{"status":"open","action_taken":"Warned"})") << 409
        << "Open"
        << "Warned";
    // A field this route does not write, sent changed, was dropped while
    // the phone was told "Case status updated.": refused, naming it.
    QTest::newRow("a field the route does not write, sent changed")
        << QString() << QByteArray(R"("status":"Resolved","description":"Fought in class",)" + served) << 400
        << "Open"
        << "Warned";
    QTest::newRow("the case sent back whole, as it stands")
        << QString()
        << QByteArray(R"("status":"Resolved","category":"Lateness","description":" Late ",)" + served) << 200
        << "Resolved"
        << "Warned";
    // Another desk changed what the phone left: kept.
    QTest::newRow("desk changed the action, phone the status")
        << QStringLiteral("UPDATE discipline_records SET action_taken = 'Suspended 3 days' WHERE id = @case;")
        << QByteArray(R"("status":"Resolved",)" + served) << 200 << "Resolved"
        << "Suspended 3 days";
    QTest::newRow("desk changed the action, phone sent none")
        << QStringLiteral("UPDATE discipline_records SET action_taken = 'Suspended 3 days' WHERE id = @case;")
        << QByteArray(R"("status":"Resolved","action_taken":"",)" + served) << 200 << "Resolved"
        << "Suspended 3 days";
    // Another desk changed what the phone changed: refused, the desk's stands.
    QTest::newRow("desk and phone changed the status")
        << QStringLiteral("UPDATE discipline_records SET status = 'Suspended' WHERE id = @case;")
        << QByteArray(R"("status":"Resolved",)" + served) << 409 << "Suspended"
        << "Warned";
    QTest::newRow("desk and phone changed the status, phone's in small letters")
        << QStringLiteral("UPDATE discipline_records SET status = 'Suspended' WHERE id = @case;")
        << QByteArray(R"("status":"resolved",)" + served) << 409 << "Suspended"
        << "Warned";
    // A status another program stored off the list stands while the phone
    // changes only the action.
    QTest::newRow("status off the list stored elsewhere, phone changes the action")
        << QStringLiteral("UPDATE discipline_records SET status = 'Expelled' WHERE id = @case;")
        << QByteArray(R"("status":"Expelled","action_taken":"Letter sent",)"
                      R"("served":{"status":"Expelled","action_taken":"Warned"})")
        << 200 << "Expelled"
        << "Letter sent";
}

void TestAttackWriteForms::aCaseStatusIsReadAgainstWhatWasServedHoweverSpelt()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, posting);
    QFETCH(int, status);
    QFETCH(QString, storedStatus);
    QFETCH(QString, storedAction);
    const int caseId = m_school.ids.value(QStringLiteral("case"));
    execOrFail(
        QStringLiteral("UPDATE discipline_records SET action_taken = 'Warned' WHERE id = ?"), {caseId});
    if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(QString::fromUtf8(m_school.withIds(meanwhile.toUtf8()))));
    const LanCampusReply reply
        = m_lan.callRaw("POST", "/api/welfare/discipline-status", m_lan.tokenFor(QStringLiteral("Principal")),
            "{\"case_id\":" + QByteArray::number(caseId) + ',' + posting + '}');
    QVERIFY2(reply.status == status,
        qPrintable(QString::number(reply.status) + ' ' + QString::fromUtf8(reply.body)));
    if (status == 409)
        QVERIFY2(reply.message().contains(QLatin1String("status")), qPrintable(reply.message()));
    QCOMPARE(scalarOf(QStringLiteral("SELECT status FROM discipline_records WHERE id = %1").arg(caseId))
                 .toString(),
        storedStatus);
    QCOMPARE(scalarOf(QStringLiteral("SELECT action_taken FROM discipline_records WHERE id = %1").arg(caseId))
                 .toString(),
        storedAction);
}

void TestAttackWriteForms::twoPhonesAtOneMomentOneIsServed_data()
{
    // Two phones read the same record and post their edits at one moment,
    // each from its own address.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("firstBody");
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<QString>("secondFrom");
    QTest::addColumn<QString>("figure");      // SQL: what the one served wrote
    QTest::addColumn<QStringList>("written"); // what each would write
    const QByteArray served = R"("served":{"status":"Open","action_taken":""})";
    const QByteArray resolved = R"({"case_id":"@case","status":"Resolved",)" + served + '}';
    const QByteArray suspended = R"({"case_id":"@case","status":"Suspended",)" + served + '}';
    const QString status = QStringLiteral("SELECT status FROM discipline_records WHERE id = @case");
    QTest::newRow("case status, IPv4 and IPv6")
        << QByteArray("/api/welfare/discipline-status") << resolved << suspended << QStringLiteral("::1")
        << status << QStringList{QStringLiteral("Resolved"), QStringLiteral("Suspended")};
    QTest::newRow("case status, both IPv4")
        << QByteArray("/api/welfare/discipline-status") << resolved << suspended
        << QStringLiteral("127.0.0.1") << status
        << QStringList{QStringLiteral("Resolved"), QStringLiteral("Suspended")};
    // Two gate phones check the same learner in: one return stands.
    QTest::newRow("gate return, IPv4 and IPv6")
        << QByteArray("/api/mark-gate-return?pass_id=@pass") << QByteArray("{}") << QByteArray("{}")
        << QStringLiteral("::1")
        << QStringLiteral(
               "SELECT COUNT(*) FROM gate_passes WHERE id = @pass AND actual_return_time IS NOT NULL "
               "AND actual_return_time <> ''")
        << QStringList{QStringLiteral("1"), QStringLiteral("1")};
}

void TestAttackWriteForms::twoPhonesAtOneMomentOneIsServed()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, firstBody);
    QFETCH(QByteArray, secondBody);
    QFETCH(QString, secondFrom);
    QFETCH(QString, figure);
    QFETCH(QStringList, written);
    // Two users, two phones.
    const QString firstToken = m_lan.tokenFor(QStringLiteral("Principal"));
    const QString secondToken = m_lan.tokenFor(QStringLiteral("Deputy Principal"));
    PhoneRequest phones[2];
    const QHostAddress from[2] = {QHostAddress(QHostAddress::LocalHost), QHostAddress(secondFrom)};
    for (int i = 0; i < 2; ++i) {
        QTcpSocket *socket = phones[i].socket.get();
        QByteArray *received = &phones[i].received;
        connect(socket, &QTcpSocket::readyRead, this, [socket, received] { *received += socket->readAll(); });
        socket->connectToHost(from[i], m_lan.server().serverPort());
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return phones[0].socket->state() == QAbstractSocket::ConnectedState
                && phones[1].socket->state() == QAbstractSocket::ConnectedState;
        },
        5000));
    // Both written before the server reads either.
    phones[0].socket->write(requestText(m_school.withIds(target), firstToken, m_school.withIds(firstBody)));
    phones[1].socket->write(requestText(m_school.withIds(target), secondToken, m_school.withIds(secondBody)));
    phones[0].socket->flush();
    phones[1].socket->flush();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return phones[0].socket->state() == QAbstractSocket::UnconnectedState
                && phones[1].socket->state() == QAbstractSocket::UnconnectedState;
        },
        20000));
    for (PhoneRequest &phone : phones)
        phone.received += phone.socket->readAll();
    const int served = (phones[0].status() == 200 ? 1 : 0) + (phones[1].status() == 200 ? 1 : 0);
    const QString said = QString::number(phones[0].status()) + ' ' + QString::fromUtf8(phones[0].body())
        + QStringLiteral(" / ") + QString::number(phones[1].status()) + ' '
        + QString::fromUtf8(phones[1].body());
    // One is served, the other told it came second, naming what stands.
    QVERIFY2(served == 1, qPrintable(said));
    const PhoneRequest &second = phones[0].status() == 200 ? phones[1] : phones[0];
    QVERIFY2(second.status() == 409, qPrintable(said));
    const QString stands = scalarOf(QString::fromUtf8(m_school.withIds(figure.toUtf8()))).toString();
    QCOMPARE(stands, written.at(phones[0].status() == 200 ? 0 : 1));
}

void TestAttackWriteForms::aMoveIsTakenAsANumberFromWhatStandsThen_data()
{
    // The house stands at 10 points, the rice at 100 in stock.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("meanwhile"); // another desk, after the phone read
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("after");
    const QByteArray house = "/api/welfare/house-points";
    const QString points = QStringLiteral("SELECT house_points FROM dormitories WHERE id = @dorm");
    QTest::newRow("points as a number") << house << QByteArray(R"({"dorm_id":"@dorm","delta_points":5})")
                                        << QString() << 200 << points << "15";
    // Points spelt otherwise were read as none: 200 "House points updated."
    // and nothing moved.
    QTest::newRow("points as text") << house << QByteArray(R"({"dorm_id":"@dorm","delta_points":"5"})")
                                    << QString() << 400 << points << "10";
    QTest::newRow("points as a fraction") << house << QByteArray(R"({"dorm_id":"@dorm","delta_points":2.5})")
                                          << QString() << 400 << points << "10";
    QTest::newRow("points left out") << house << QByteArray(R"({"dorm_id":"@dorm"})") << QString() << 400
                                     << points << "10";
    QTest::newRow("house removed meanwhile")
        << house << QByteArray(R"({"dorm_id":"@dorm","delta_points":5})")
        << QStringLiteral("DELETE FROM dormitories WHERE id = @dorm;") << 400
        << QStringLiteral("SELECT COUNT(*) FROM dormitories") << "0";
    const QByteArray store = "/api/store/tx";
    const QString stock = QStringLiteral("SELECT quantity_in_stock FROM inventory_items WHERE id = @item");
    // The phone read 100 and issues 30; the desk issued 80 meanwhile.
    QTest::newRow("issue past what the desk left")
        << store << QByteArray(R"({"item_id":"@item","quantity":30,"tx_type":"OUT_ISSUED"})")
        << QStringLiteral("UPDATE inventory_items SET quantity_in_stock = 20 WHERE id = @item;") << 400
        << stock << "20";
    QTest::newRow("quantity as text")
        << store << QByteArray(R"({"item_id":"@item","quantity":"30","tx_type":"OUT_ISSUED"})") << QString()
        << 400 << stock << "100";
    QTest::newRow("item removed meanwhile")
        << store << QByteArray(R"({"item_id":"@item","quantity":3,"tx_type":"OUT_ISSUED"})")
        << QStringLiteral("DELETE FROM inventory_items WHERE id = @item;") << 400
        << QStringLiteral("SELECT COUNT(*) FROM inventory_transactions") << "0";
}

void TestAttackWriteForms::aMoveIsTakenAsANumberFromWhatStandsThen()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, meanwhile);
    QFETCH(int, status);
    QFETCH(QString, figure);
    QFETCH(QString, after);
    if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(QString::fromUtf8(m_school.withIds(meanwhile.toUtf8()))));
    const LanCampusReply reply = m_lan.callRaw("POST", target,
        m_lan.tokenFor(
            target.contains("store") ? QStringLiteral("Storekeeper") : QStringLiteral("Principal")),
        m_school.withIds(body));
    QVERIFY2(reply.status == status,
        qPrintable(QString::number(reply.status) + ' ' + QString::fromUtf8(reply.body)));
    QCOMPARE(scalarOf(QString::fromUtf8(m_school.withIds(figure.toUtf8()))).toString(), after);
}

void TestAttackWriteForms::aReplacementIsMadeOnlyOfWhatTheCallerWasTold_data()
{
    // The caller asks first (no confirmation) and is told what would be
    // replaced; then another desk may change it; then the caller confirms,
    // with the token it was told (as `token` spells it: "told" for the one
    // it was given, "none" for no token).
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    const QByteArray timetable = "/api/generate-timetable";
    const QString lesson = QStringLiteral(
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, room) "
        "VALUES ('Grade 4', 'Monday', '08:00 - 08:40', 'Art', 0, 'R1');");
    QTest::newRow("confirmed for the set told") << timetable << QString() << "told" << 200;
    // A confirmation given for an empty timetable replaced the lessons
    // another desk had filed since the caller was told.
    QTest::newRow("another desk filed a lesson since") << timetable << lesson << "told" << 409;
    QTest::newRow("a token of another set") << timetable << QString() << "\"0f0f\"" << 409;
    QTest::newRow("a token as a number") << timetable << QString() << "12" << 409;
    // A caller that sends no token stands by its word, as before.
    QTest::newRow("no token") << timetable << lesson << "none" << 200;
    QTest::newRow("roster, a token of another set")
        << QByteArray("/api/generate-duties") << QString() << "\"0f0f\"" << 409;
    // Asked on Sunday night, confirmed on Monday: the roster told of was
    // last week's, and this week's is not replaced on that word.
    QTest::newRow("roster, the week turned since")
        << QByteArray("/api/generate-duties") << QStringLiteral("next week") << "told" << 409;
}

void TestAttackWriteForms::aReplacementIsMadeOnlyOfWhatTheCallerWasTold()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, meanwhile);
    QFETCH(QString, token);
    QFETCH(int, status);
    QString principal = m_lan.tokenFor(QStringLiteral("Principal"));
    const LanCampusReply asked = m_lan.callRaw("POST", path, principal, "{}");
    QCOMPARE(asked.status, 400);
    const QString told = asked.json().value(QStringLiteral("confirm_token")).toString();
    QVERIFY(!told.isEmpty());
    if (meanwhile == QLatin1String("next week")) {
        Clock::setFixed(Clock::now().addDays(7));
        // Signed in again, a week on.
        principal = m_lan.tokenFor(QStringLiteral("Principal"));
    } else if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(meanwhile));
    const QString lessons = QStringLiteral("SELECT COUNT(*) FROM timetable_entries WHERE subject = 'Art'");
    const int before = scalarOf(lessons).toInt();
    QByteArray body = R"({"confirm":true)";
    if (token == QLatin1String("told"))
        body += R"(,"confirm_token":")" + told.toLatin1() + '"';
    else if (token != QLatin1String("none"))
        body += R"(,"confirm_token":)" + token.toLatin1();
    body += '}';
    const LanCampusReply confirmed = m_lan.callRaw("POST", path, principal, body);
    QVERIFY2(confirmed.status == status,
        qPrintable(QString::number(confirmed.status) + ' ' + QString::fromUtf8(confirmed.body)));
    if (status == 409) {
        // Nothing replaced, and the caller is handed what stands now.
        QCOMPARE(scalarOf(lessons).toInt(), before);
        QVERIFY(!confirmed.json().value(QStringLiteral("confirm_token")).toString().isEmpty());
    }
}

void TestAttackWriteForms::aRegisterMarkIsReadAgainstWhatWasServedHoweverSpelt_data()
{
    // Wanjiru stands "Present", remarked "On time", today. `mark`: her row
    // of the posted register after her id.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<QString>("storedRemarks");
    QTest::newRow("as served") << QString() << QByteArray(R"("status":"Late","read_status":"Present")") << 200
                               << "Late"
                               << "On time";
    QTest::newRow("read with blanks around")
        << QString() << QByteArray(R"("status":"Late","read_status":" Present ","read_remarks":"On time ")")
        << 200 << "Late"
        << "On time";
    // What the phone read, spelt so it says nothing of a mark: read as no
    // mark, which may not change one that stands.
    QTest::newRow("read null") << QString() << QByteArray(R"("status":"Late","read_status":null)") << 409
                               << "Present"
                               << "On time";
    QTest::newRow("read as a number")
        << QString() << QByteArray(R"("status":"Late","read_status":1)") << 409 << "Present"
        << "On time";
    QTest::newRow("read left out") << QString() << QByteArray(R"("status":"Late")") << 409 << "Present"
                                   << "On time";
    QTest::newRow("status in small letters")
        << QString() << QByteArray(R"("status":"late","read_status":"Present")") << 400 << "Present"
        << "On time";
    QTest::newRow("desk changed the remarks, phone the status")
        << QStringLiteral("UPDATE attendance SET remarks = 'Clinic pass' WHERE student_id = @learner;")
        << QByteArray(R"("status":"Late","read_status":"Present","read_remarks":"On time")") << 200 << "Late"
        << "Clinic pass";
    QTest::newRow("desk and phone changed the status")
        << QStringLiteral("UPDATE attendance SET status = 'Excused' WHERE student_id = @learner;")
        << QByteArray(R"("status":"Late","read_status":"Present")") << 409 << "Excused"
        << "On time";
}

void TestAttackWriteForms::aRegisterMarkIsReadAgainstWhatWasServedHoweverSpelt()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, mark);
    QFETCH(int, status);
    QFETCH(QString, storedStatus);
    QFETCH(QString, storedRemarks);
    const int learner = m_school.ids.value(QStringLiteral("learner"));
    execOrFail(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, ?, "
                              "'Present', 'On time')"),
        {learner, Clock::todayIso()});
    if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(QString::fromUtf8(m_school.withIds(meanwhile.toUtf8()))));
    const QByteArray body = R"({"date":")" + Clock::todayIso().toLatin1() + R"(","records":[{"student_id":)"
        + QByteArray::number(learner) + ',' + mark + "}]}";
    const LanCampusReply reply
        = m_lan.callRaw("POST", "/api/mark-attendance", m_lan.tokenFor(QStringLiteral("Principal")), body);
    QVERIFY2(reply.status == status,
        qPrintable(QString::number(reply.status) + ' ' + QString::fromUtf8(reply.body)));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT status FROM attendance WHERE student_id = ?"), {learner}).toString(),
        storedStatus);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT remarks FROM attendance WHERE student_id = ?"), {learner}).toString(),
        storedRemarks);
}

QTEST_GUILESS_MAIN(TestAttackWriteForms)
#include "tst_attackwriteforms.moc"
