// Administrator alerts and the daily digest: their texts, the number they
// go to, the channels, and what a school without a number or a gateway gets.
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/Clock.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/OffThread.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

// Digests must end with this address, trailing slash included. digestText() spells the same
// address out in its expected text, so the two have to change together.
const QString kPortal = QStringLiteral("http://10.20.30.40:8480/");

// Both channels get a provider and a key, so a send that fails under this setup fails for another
// reason than a missing gateway. The opposite case in these tests is a default-constructed
// GatewayConfig.
GatewayConfig configuredGateways()
{
    GatewayConfig c;
    c.smsProvider = QStringLiteral("mspace");
    // No endpoint of its own is given for either channel. The requests still reach m_peer, through
    // the options that manager() builds from the peer.
    c.smsEndpoint.clear();
    c.smsApiKey = QStringLiteral("sms-key");
    c.smsUsername = QStringLiteral("greenfield");
    c.whatsappProvider = QStringLiteral("mspace");
    c.whatsappEndpoint.clear();
    c.whatsappApiKey = QStringLiteral("wa-key");
    return c;
}

// Which channel each request was for, in order.
QStringList channelsOf(const QList<HttpPeer::Request> &requests)
{
    // Only the request path tells the channels apart. Whatever lacks "WhatsApp", in exactly that
    // case, counts as "sms", so an unexpected request lengthens the list and fails the comparison
    // instead of going unnoticed.
    QStringList channels;
    for (const HttpPeer::Request &r : requests)
        channels << (r.path().contains(QLatin1String("WhatsApp")) ? QStringLiteral("whatsapp")
                                                                  : QStringLiteral("sms"));
    return channels;
}

// A failing QVERIFY returns from this helper only: the test is marked as failed, but the calling
// function runs on with the settings unwritten.
void setSettings(const QList<QPair<QString, QString>> &values)
{
    QVERIFY(DatabaseManager::instance().setSettings(values));
}

} // namespace

// Each test sends through a real manager whose gateways are a local HTTP peer, then compares four
// traces: the requests the peer saw, the notice rows, the audit trail and the returned result. The
// usual order is manager(), setConfig(), an optional responder for failures, and a send through
// sendOffThread(). Database, settings and peer are rebuilt by init() for each test and each data
// row, so nothing carries over between rows.
class TestAdminAlerts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void alertGoesByTheChosenChannel_data();
    void alertGoesByTheChosenChannel();
    void alertTextFillsItsPlaceholdersOnce();
    void alertNumber_data();
    void alertNumber();
    void alertWithoutAConfiguredNumberReachesNobody();
    void feePaymentAlertWithoutGateways();
    void digestText();
    void digestFillsItsPlaceholdersOnce();
    void digestOnADayWithoutARegisterGivesNoRate();
    void collectionPace_data();
    void collectionPace();
    void digestWithoutANumberStillComposes();
    void auditSaysWhatBecameOfTheSends_data();
    void auditSaysWhatBecameOfTheSends();

private:
    // Call it only after init() has made m_peer, which is dereferenced here. The caller owns the
    // manager; as a local of the test it is gone before cleanup() drops the peer.
    std::unique_ptr<CommunicationGatewayManager> manager()
    {
        auto gateways = std::make_unique<CommunicationGatewayManager>(test::peerGatewayOptions(*m_peer));
        gateways->setPortalUrlSource([] { return kPortal; });
        return gateways;
    }

    // Declared before m_peer, so the default destruction order, last member first, matches the one
    // cleanup() uses: peer, then environment.
    std::unique_ptr<test::TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

void TestAdminAlerts::init()
{
    // The environment comes before the database it opens. The tests count on the clock standing at
    // 09:05 on 14 Mar 2026 without setting it here, and the dates in their inserted rows are
    // chosen around that day.
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    // The baseline that tests override one key at a time. The number is stored with a plus sign
    // and spaces on purpose: requests and notices must carry it normalised, while the audit trail
    // quotes it as stored.
    setSettings({{"school_name", "Greenfield Academy"}, {"campus_name", "Hill Campus"},
        {"admin_notification_phone", "+254 700 000 001"}});
}

void TestAdminAlerts::cleanup()
{
    m_peer.reset();
    m_env.reset();
}

// The order in "sent" matters: with both channels in use, WhatsApp is asked first and SMS second.
void TestAdminAlerts::alertGoesByTheChosenChannel_data()
{
    QTest::addColumn<QString>("channel");
    // When true, the peer answers SMS requests with 503 and WhatsApp requests normally.
    QTest::addColumn<bool>("smsFails");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("result");
    QTest::newRow("sms") << "sms" << false << QStringList{"sms"} << true;
    QTest::newRow("whatsapp") << "whatsapp" << false << QStringList{"whatsapp"} << true;
    // SMS would fail here, but it is never tried, so the result stays true and only one request
    // arrives.
    QTest::newRow("whatsapp alone is not hurt by SMS")
        << "whatsapp" << true << QStringList{"whatsapp"} << true;
    QTest::newRow("auto") << "auto" << false << QStringList{"whatsapp", "sms"} << true;
    // WhatsApp goes through, yet the alert reports false: with both channels in use, the SMS
    // outcome alone decides the result.
    QTest::newRow("auto answers with the SMS result")
        << "auto" << true << QStringList{"whatsapp", "sms"} << false;
    // Channel names are matched by case. "SMS" is not the "sms" of the first row, so it falls back
    // to both channels instead of narrowing to one.
    QTest::newRow("SMS in capitals is auto") << "SMS" << false << QStringList{"whatsapp", "sms"} << true;
    QTest::newRow("empty channel is auto") << "" << false << QStringList{"whatsapp", "sms"} << true;
}

// Runs one alert per row and checks that result, error text, requests, notices and audit trail all
// agree about which channels were used.
void TestAdminAlerts::alertGoesByTheChosenChannel()
{
    QFETCH(QString, channel);
    QFETCH(bool, smsFails);
    QFETCH(QStringList, sent);
    QFETCH(bool, result);
    auto gateways = manager();
    QVERIFY(gateways->setConfig(configuredGateways()));
    // smsFails is captured by value because the responder stays in the peer until cleanup(), after
    // this function's locals are gone.
    m_peer->setResponder([smsFails](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        if (smsFails && !request.path().contains(QLatin1String("WhatsApp")))
            reply.status = 503;
        return reply;
    });
    QString error;
    QCOMPARE(test::sendOffThread(*gateways,
                 [&](CommunicationGatewayManager &g) {
                     return g.sendAdminAlert("Fee Settlement", "KES 5,000 received", channel, &error);
                 }),
        result);
    // The error text is filled exactly when the result is false, which includes the row where
    // WhatsApp succeeded and only SMS failed.
    QCOMPARE(error.isEmpty(), result);
    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(channelsOf(requests), sent);
    // One notice per channel that was used, to the normalised number.
    QCOMPARE(test::noticeRows().size(), sent.size());
    // Normalising drops the plus sign and the spaces: "+254 700 000 001" becomes 254700000001. A
    // refused SMS leaves its notice too, so the failing "auto" row still has two.
    for (const test::NoticeRow &row : test::noticeRows())
        QCOMPARE(row.contact, QStringLiteral("254700000001"));
    // One audit entry per alert, not per channel: an alert by WhatsApp and SMS still leaves a
    // single entry.
    QCOMPARE(test::auditTrail("ADMIN_PHONE_ALERT").size(), 1);
}

// Guards against filling the template in a chain of arg() calls, where a "%4" that came in with
// the school name would be taken for a marker and replaced by a later value.
void TestAdminAlerts::alertTextFillsItsPlaceholdersOnce()
{
    // Overrides the names from init() with ones that hold markers and a lone percent sign. The
    // message body below adds a "%1" of its own.
    setSettings({{"school_name", "St. %4 & %5 School"}, {"campus_name", "100% Campus %3"}});
    auto gateways = manager();
    QVERIFY(gateways->setConfig(configuredGateways()));
    QVERIFY(test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendAdminAlert("Campus Gate Exeat", "Pass %1 issued to Amina", "sms");
    }));
    // Every marker that came in with a value stands untouched: %4 and %5 in the school, %3 in the
    // campus, %1 in the body. The title is followed by " Alert" inside the brackets.
    const QString expected
        = QStringLiteral("[Orvanta \U0001F6A8 Campus Gate Exeat Alert]\nSt. %4 & %5 School (100% "
                         "Campus %3)\nPass %1 issued to Amina\nTime: 09:05 AM, 14 Mar 2026");
    QCOMPARE(m_peer->takeRequests().first().json().value("message").toString(), expected);
    // The stored notice must be the very text that was sent, not the bare message.
    QCOMPARE(test::noticeRows().first().text, expected);

    // The afternoon reads as PM on the twelve-hour clock.
    Clock::setFixed(QDateTime(QDate(2025, 3, 1), QTime(14, 5)));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendAdminAlert("Fee Settlement", "Paid", "sms"); }));
    // 14:05 becomes 02:05 PM, with the hour padded to two digits. The clock is not put back here;
    // later tests rely on the environment being rebuilt between tests.
    QVERIFY(m_peer->takeRequests().first().json().value("message").toString().endsWith(
        QLatin1String("Time: 02:05 PM, 01 Mar 2025")));
}

void TestAdminAlerts::alertNumber_data()
{
    QTest::addColumn<QString>("adminPhone"); // "<unset>" for no row
    QTest::addColumn<QString>("schoolPhone");
    // Only spaces and the plus sign go. A local number keeps its leading zero, so "0722 111 222"
    // is expected as 0722111222 and not with 254 in front.
    QTest::addColumn<QString>("number");
    QTest::newRow("administrator's number") << "0722 111 222"
                                            << "0733 000 000"
                                            << "0722111222";
    QTest::newRow("school phone when the administrator's is unset") << "<unset>"
                                                                    << "+254 733 000 000"
                                                                    << "254733000000";
    // A value of nothing but spaces counts as unset. Without that, a blanked field would hide the
    // school phone and alerts would reach nobody.
    QTest::newRow("school phone when the administrator's is blank") << "  "
                                                                    << "0733000000"
                                                                    << "0733000000";
}

// Alert and digest are both sent in every row, so that the two cannot come to choose their number
// differently.
void TestAdminAlerts::alertNumber()
{
    QFETCH(QString, adminPhone);
    QFETCH(QString, schoolPhone);
    QFETCH(QString, number);
    // init() stored a number, so the row has to be deleted to get a setting that is truly absent;
    // the blank value is a case of its own.
    QVERIFY(test::execSql("DELETE FROM school_settings WHERE key = 'admin_notification_phone'"));
    if (adminPhone != QLatin1String("<unset>"))
        setSettings({{"admin_notification_phone", adminPhone}});
    setSettings({{"school_phone", schoolPhone}});
    auto gateways = manager();
    QVERIFY(gateways->setConfig(configuredGateways()));
    QVERIFY(test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendAdminAlert("Fee Settlement", "Paid", "sms"); }));
    QCOMPARE(m_peer->takeRequests().first().json().value("recipient").toString(), number);
    QVERIFY(
        test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(); }));
    // The digest goes out by WhatsApp and then SMS, so last() picks the SMS request, the same kind
    // whose "recipient" field was read for the alert above.
    QCOMPARE(m_peer->takeRequests().last().json().value("recipient").toString(), number);
}

// Without a number the alert stops before any channel is tried: no request and no notice row, but
// an error that tells where to set the number and an audit entry that keeps the message.
void TestAdminAlerts::alertWithoutAConfiguredNumberReachesNobody()
{
    // Both keys must go, since the school phone stands in for a missing administrator number.
    QVERIFY(test::execSql(
        "DELETE FROM school_settings WHERE key IN ('admin_notification_phone', 'school_phone')"));
    auto gateways = manager();
    // The gateways are set up, so the missing number is the only thing that can stop the alert.
    QVERIFY(gateways->setConfig(configuredGateways()));
    QString error;
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendAdminAlert("Fee Settlement", "KES 5,000 received", "auto", &error);
    }));
    QCOMPARE(error,
        QStringLiteral("No administrator phone number is configured. Set the administrator notification "
                       "phone or the school phone under Settings & System \u203A School Profile & "
                       "Curricula."));
    QVERIFY(m_peer->requests().isEmpty());
    QVERIFY(test::noticeRows().isEmpty());
    QCOMPARE(test::auditTrail("ADMIN_PHONE_ALERT"),
        QStringList{
            "ADMIN_PHONE_ALERT: [Fee Settlement] Not sent (no administrator number configured): KES 5,000 "
            "received"});

    // A number that holds no digit is no number either.
    setSettings({{"admin_notification_phone", "ask the bursar"}});
    // The school phone is still deleted here, so this shows that text without digits is rejected,
    // not whether the school phone would have stood in for it.
    QVERIFY(!test::sendOffThread(*gateways,
        [&](CommunicationGatewayManager &g) { return g.sendAdminAlert("Fee Settlement", "Paid", "sms"); }));
    QVERIFY(m_peer->requests().isEmpty());
}

// The reverse of the case without a number: the recipient is known, so each channel leaves a
// notice saying that it was not sent for want of a gateway, though no request goes out.
void TestAdminAlerts::feePaymentAlertWithoutGateways()
{
    auto gateways = manager();
    GatewayConfig none;
    QVERIFY(gateways->setConfig(none));
    QVERIFY(!test::sendOffThread(*gateways, [&](CommunicationGatewayManager &g) {
        return g.sendAdminAlert("Fee Settlement", "KES 5,000 received", "auto");
    }));
    QVERIFY(m_peer->requests().isEmpty());
    const QList<test::NoticeRow> rows = test::noticeRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).channel, QStringLiteral("WHATSAPP"));
    QCOMPARE(rows.at(1).channel, QStringLiteral("SMS"));
    QCOMPARE(test::noticeStatuses(), (QStringList{"NOT_SENT_NO_GATEWAY", "NOT_SENT_NO_GATEWAY"}));
    // Keeps what stands before the first colon of each entry: "ADMIN_PHONE_ALERT: [Fee Settlement]
    // ..." becomes "ADMIN_PHONE_ALERT". Only the tail of the list is compared below, so entries
    // from before the alert do not matter.
    QStringList actions;
    for (const QString &entry : test::auditTrail(""))
        actions << entry.section(':', 0, 0);
    // The alert's entry follows the sends it tells of.
    QVERIFY(actions.join(' ').endsWith(
        QLatin1String("COMM_WHATSAPP_NOT_SENT COMM_SMS_NOT_SENT ADMIN_PHONE_ALERT")));
}

// Fills one day with known rows and compares the whole digest, so that each figure can be traced
// back to its inserts.
void TestAdminAlerts::digestText()
{
    // Three learners of Grade 4 East marked today (two present), one of
    // Grade 5 East not yet, two teachers (one clocked in),
    // fees billed 20,000 and collected 7,500, one active gate pass and a
    // roster of two duties.
    const int amina = test::insertLearner("ADM-1", "Amina");
    const int baraka = test::insertLearner("ADM-2", "Baraka");
    const int chege = test::insertLearner("ADM-3", "Chege");
    // Her id is not needed later. She only adds a fourth learner and a second class without marks,
    // which keeps "marked" and "enrolled" apart in the result.
    QVERIFY(test::insertLearner("ADM-4", "Dalia", "Grade 5"));
    test::StaffRow teacher;
    teacher.staffNo = QStringLiteral("TSC-1");
    teacher.fullName = QStringLiteral("Wanjiru Kamau");
    const int wanjiru = test::insertStaff(teacher, false);
    teacher.staffNo = QStringLiteral("TSC-2");
    teacher.fullName = QStringLiteral("Otieno Odhiambo");
    const int otieno = test::insertStaff(teacher, false);
    // An id of zero would mean a failed insert, and the rows below would then hang on nobody.
    QVERIFY(amina && baraka && chege && wanjiru && otieno);
    // Late counts as present: Present and Late make 2 of 3 marked, or 66.7%. The rate is taken
    // over the marked learners; over all four enrolled it would be 50.0%.
    for (const auto &[student, status] :
        QList<QPair<int, QString>>{{amina, "Present"}, {baraka, "Late"}, {chege, "Absent"}})
        test::execOrFail(
            "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, '2026-03-14', ?, '')",
            {student, status});
    int receipt = 0;
    // Payments of 5,000 and 2,500 give 7,500 collected, and 7,500 of 20,000 billed is 37.5%. They
    // are dated 10 March, four days before the digest, so the figures cover more than the day
    // itself.
    for (const auto &[type, amount] :
        QList<QPair<QString, double>>{{"INVOICE", 20000}, {"PAYMENT", 5000}, {"PAYMENT", 2500}})
        test::execOrFail(
            "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
            "reference_code, amount, term, academic_year, tx_date, recorded_by) "
            "VALUES (?, ?, ?, 'Tuition', 'Cash', '', ?, 'Term 1', '2026', '2026-03-10', 'bursar')",
            {QStringLiteral("R-%1").arg(++receipt), amina, type, amount});
    // The learner left at 08:00 and is due back at 12:00, so at 09:05 the pass counts as one
    // active exeat.
    test::execOrFail(
        "INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, stream, pass_type, "
        "reason, authorized_by, departure_time, expected_return_time, created_at) VALUES (?, 'ADM-1', "
        "'Amina', 'Grade 4', 'East', 'Medical', 'Clinic', 'Deputy', '2026-03-14 08:00', "
        "'2026-03-14 12:00', '2026-03-14 08:00')",
        {amina});
    // A CLOCK_IN punch of the digest's own day, mapped to a staff id, is what makes Wanjiru the
    // one of two teachers clocked in.
    test::execOrFail(
        "INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, verify_mode, "
        "punch_timestamp, mapped_person_type, mapped_person_id, mapped_code, mapped_name, match_strategy, "
        "confidence_pct, attendance_action, notes) VALUES ('T', 'E', '9', 'FP', '2026-03-14 07:10:00', "
        "'STAFF', ?, 'TSC-1', 'Wanjiru Kamau', 'PIN', 100, 'CLOCK_IN', '')",
        {wanjiru});
    // Otieno's duty goes in first and is the one the digest names. Wanjiru's is left out, although
    // she is the teacher who clocked in. The loop's own "teacher" is an id and hides the StaffRow
    // above.
    for (const auto &[teacher, area] :
        QList<QPair<int, QString>>{{otieno, "Main Gate"}, {wanjiru, "Dining Hall"}})
        test::execOrFail(
            "INSERT INTO teacher_duties (teacher_id, week_label, duty_area, duty_days) VALUES (?, "
            "'Week 11', ?, 'Mon-Fri')",
            {teacher, area});

    auto gateways = manager();
    QVERIFY(gateways->setConfig(configuredGateways()));
    QString digest;
    QVERIFY(test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&digest); }));
    // Formatted by the application's own routine, so the test follows the currency settings and
    // does not pin the money format itself.
    const QString money = LocalizationManager::instance()->formatMoney(7500);
    // Lessons and incidents read zero because this test inserts none.
    const QString expected
        = QStringLiteral(
              "\U0001F3EB [Greenfield Academy (Hill Campus) \u2014 Daily Executive Operations Digest]\n"
              "\U0001F4C5 Date: 14 Mar 2026\n\n"
              "\u2022 \U0001F465 Learner Attendance: 66.7% present (3 of 4 marked, 1 of 2 classes)\n"
              "\u2022 \U0001F468\u200D\U0001F3EB Staff: 1/2 present & clocked in (TOD: Otieno "
              "Odhiambo (Main Gate))\n"
              "\u2022 \U0001F4DA Lessons Completed: 0 periods (0 uncovered)\n"
              "\u2022 \U0001F4B0 Fee Collections: ")
        + money
        + QStringLiteral(
            " (Term Collection Pace: 37.5%)\n"
            "\u2022 \U0001F6E1\uFE0F Campus Safety: 1 active exeat passes, 0 security incidents.\n\n"
            "\U0001F4F2 Mobile Monitoring Portal: http://10.20.30.40:8480/");
    QCOMPARE(digest, expected);

    const QList<HttpPeer::Request> requests = m_peer->takeRequests();
    QCOMPARE(channelsOf(requests), (QStringList{"whatsapp", "sms"}));
    QCOMPARE(requests.last().json().value("message").toString(), expected);
    // The number stands here as it was stored, with plus sign and spaces, unlike the digits used
    // for sending.
    QCOMPARE(test::auditTrail("EXECUTIVE_DIGEST"),
        QStringList{"EXECUTIVE_DIGEST_DISPATCHED: Daily operations digest: Sent to +254 700 000 001 by "
                    "WhatsApp and SMS"});
}

// The digest has more values than the alert, so its names carry two-digit markers as well: "%13"
// and "%10" would be replaced if the values were filled in one after another.
void TestAdminAlerts::digestFillsItsPlaceholdersOnce()
{
    setSettings({{"school_name", "St. %3 & %13 Academy"}, {"campus_name", "%10%"}});
    auto gateways = manager();
    QString digest;
    // No gateway is configured and the result is ignored: the text is composed whether or not it
    // can be sent.
    test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&digest); });
    QVERIFY2(digest.startsWith(QStringLiteral("\U0001F3EB [St. %3 & %13 Academy (%10%) \u2014")),
        qPrintable(digest));
    QVERIFY(digest.contains(QLatin1String("Date: 14 Mar 2026")));
    // No roster: the duty text is given whole.
    QVERIFY(digest.contains(QLatin1String("(TOD: No duty roster assigned yet)")));
    QVERIFY(digest.contains(QLatin1String("Learner Attendance: no register taken today (0 enrolled)")));
    QVERIFY(digest.endsWith(kPortal));
}

// A rate of 0.0% would claim that a register was taken and everybody was absent, so a day without
// marks needs its own wording, with the number enrolled.
void TestAdminAlerts::digestOnADayWithoutARegisterGivesNoRate()
{
    // Marks of yesterday only: today has no register, so no rate of 0.0%.
    const int amina = test::insertLearner("ADM-1", "Amina");
    test::insertLearner("ADM-2", "Baraka");
    test::execOrFail(
        "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, '2026-03-13', "
        "'Present', '')",
        {amina});
    QString digest;
    // The temporary manager lives until the end of this full expression, and so until the send has
    // returned.
    test::sendOffThread(
        *manager(), [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&digest); });
    QVERIFY2(digest.contains(QLatin1String("Learner Attendance: no register taken today (2 enrolled)\n")),
        qPrintable(digest));
    QVERIFY(!digest.contains(QLatin1String("0.0% present")));
}

void TestAdminAlerts::collectionPace_data()
{
    QTest::addColumn<double>("billed");
    QTest::addColumn<double>("collected");
    QTest::addColumn<QString>("pace");
    // Nothing billed must not become a division by zero; the pace then reads 0.0.
    QTest::newRow("nothing billed or collected") << 0.0 << 0.0 << "0.0";
    // 150 of 100 would be 150%; the pace is capped at 100.0.
    QTest::newRow("more collected than billed") << 100.0 << 150.0 << "100.0";
    // 50 against 0.5 would be 10,000%, so a very small bill must end at the cap as well.
    QTest::newRow("a bill below one") << 0.5 << 50.0 << "100.0";
    QTest::newRow("half") << 200.0 << 100.0 << "50.0";
}

void TestAdminAlerts::collectionPace()
{
    QFETCH(double, billed);
    QFETCH(double, collected);
    QFETCH(QString, pace);
    const int learner = test::insertLearner("ADM-9");
    int receipt = 0;
    for (const auto &[type, amount] :
        QList<QPair<QString, double>>{{"INVOICE", billed}, {"PAYMENT", collected}}) {
        // A zero amount inserts no row, so the first case runs on a learner without any fee
        // transaction instead of one with zero entries. The receipt number only advances for rows
        // that are written.
        if (amount > 0)
            test::execOrFail(
                "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
                "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES (?, ?, ?, "
                "'Tuition', 'Cash', '', ?, 'Term 1', '2026', '2026-03-10', 'bursar')",
                {QStringLiteral("R-%1").arg(++receipt), learner, type, amount});
    }
    auto gateways = manager();
    QString digest;
    test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&digest); });
    // arg() replaces "%1" and leaves the percent sign after it, so "50.0" gives "50.0%".
    QVERIFY2(digest.contains(QStringLiteral("(Term Collection Pace: %1%)").arg(pace)), qPrintable(digest));
}

// Composing and sending are separate: the caller gets the digest text even when the result is
// false, for want of a number or because both sends failed.
void TestAdminAlerts::digestWithoutANumberStillComposes()
{
    QVERIFY(test::execSql(
        "DELETE FROM school_settings WHERE key IN ('admin_notification_phone', 'school_phone')"));
    auto gateways = manager();
    QVERIFY(gateways->setConfig(configuredGateways()));
    QString digest;
    QVERIFY(!test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&digest); }));
    QVERIFY(digest.contains(QLatin1String("Daily Executive Operations Digest")));
    QVERIFY(m_peer->requests().isEmpty());
    QVERIFY(test::noticeRows().isEmpty());
    // Without a number the entry has wording of its own and must not claim a send.
    QCOMPARE(test::auditTrail("EXECUTIVE_DIGEST"),
        QStringList{"EXECUTIVE_DIGEST_DISPATCHED: Daily operations digest not sent: no administrator number "
                    "configured"});

    // With a number, both sends failing still hand back the text.
    setSettings({{"school_phone", "0733000000"}});
    m_peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = 500;
        return reply;
    });
    QString again;
    QVERIFY(!test::sendOffThread(
        *gateways, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(&again); }));
    // Data and clock have not changed, so the second text equals the first; neither the new phone
    // number nor the failed sends show in it.
    QCOMPARE(again, digest);
    // The first digest left no notices, so these two belong to the second one. FAILED marks a
    // gateway that was asked and refused, unlike NOT_SENT_NO_GATEWAY.
    QCOMPARE(test::noticeStatuses(), (QStringList{"FAILED", "FAILED"}));
}

void TestAdminAlerts::auditSaysWhatBecameOfTheSends_data()
{
    // What the audit trail says of an alert or a digest is written after its
    // sends answered: never "sent" before a send, or with no gateway.
    QTest::addColumn<QString>("send");     // "digest", else the alert's channel
    QTest::addColumn<QString>("gateways"); // "set up", "none", "SMS refused"
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("result");
    // The title here and the "Paid" at the end of the alert rows repeat the arguments of
    // sendAdminAlert() in the test below; they have to change together.
    const QString alert = QStringLiteral("ADMIN_PHONE_ALERT: [Fee Settlement] ");
    const QString digest = QStringLiteral("EXECUTIVE_DIGEST_DISPATCHED: Daily operations digest: ");
    const QString number = QStringLiteral("+254 700 000 001");
    QTest::newRow("alert by SMS, sent") << "sms"
                                        << "set up" << alert + "Sent to " + number + " by SMS: Paid" << true;
    QTest::newRow("alert by WhatsApp, sent")
        << "whatsapp"
        << "set up" << alert + "Sent to " + number + " by WhatsApp: Paid" << true;
    QTest::newRow("alert by both, sent")
        << "auto"
        << "set up" << alert + "Sent to " + number + " by WhatsApp and SMS: Paid" << true;
    // A partial send names both sides, the channel that went and the one that did not with its
    // reason, while the result is false because SMS failed.
    QTest::newRow("alert by both, SMS refused")
        << "auto"
        << "SMS refused" << alert + "Sent to " + number + " by WhatsApp; not by SMS: <error>: Paid" << false;
    // The number is known here, so it is named along with the reason; an alert without a number
    // reads differently.
    QTest::newRow("alert with no gateway")
        << "sms"
        << "none" << alert + "Not sent to " + number + " (SMS: <error>): Paid" << false;
    QTest::newRow("digest, sent") << "digest"
                                  << "set up" << digest + "Sent to " + number + " by WhatsApp and SMS"
                                  << true;
    QTest::newRow("digest, SMS refused")
        << "digest"
        << "SMS refused" << digest + "Sent to " + number + " by WhatsApp; not by SMS: <error>" << false;
    QTest::newRow("digest with no gateway")
        << "digest"
        << "none" << digest + "Not sent to " + number + " (WhatsApp: <error>; SMS: <error>)" << false;
}

// Sends one alert or digest per row and matches its single audit entry against a pattern built
// from the table's text.
void TestAdminAlerts::auditSaysWhatBecameOfTheSends()
{
    QFETCH(QString, send);
    QFETCH(QString, gateways);
    QFETCH(QString, entry);
    QFETCH(bool, result);
    // The this-> is needed because the new local already hides the member function of the same
    // name inside its own initialiser.
    auto manager = this->manager();
    if (gateways == QLatin1String("none"))
        QVERIFY(manager->setConfig(GatewayConfig()));
    else
        QVERIFY(manager->setConfig(configuredGateways()));
    if (gateways == QLatin1String("SMS refused")) {
        m_peer->setResponder([](const HttpPeer::Request &request) {
            HttpPeer::Reply reply;
            if (!request.path().contains(QLatin1String("WhatsApp")))
                reply.status = 503;
            return reply;
        });
    }
    // Holds the result of whichever send ran. In the "whatsapp" row that is the WhatsApp outcome,
    // despite the variable's name.
    const bool smsSent = send == QLatin1String("digest")
        ? test::sendOffThread(*manager, [&](CommunicationGatewayManager &g) { return g.sendDailyDigest(); })
        : test::sendOffThread(*manager,
            [&](CommunicationGatewayManager &g) { return g.sendAdminAlert("Fee Settlement", "Paid", send); });
    const QStringList trail
        = test::auditTrail(send == QLatin1String("digest") ? "EXECUTIVE_DIGEST" : "ADMIN_PHONE_ALERT");
    // Checked before first() is used below, which needs a list that is not empty.
    QCOMPARE(trail.size(), 1);
    // The senders' own reasons stand where the table says <error>.
    const QStringList parts = entry.split(QStringLiteral("<error>"));
    QString pattern;
    // The fixed parts are escaped because they hold "+", "(" and "[", and are joined by ".+",
    // which demands a reason of at least one character. The digest without a gateway has two
    // <error> marks, hence three parts; an entry without one must match exactly.
    for (int i = 0; i < parts.size(); ++i)
        pattern += (i > 0 ? QStringLiteral(".+") : QString()) + QRegularExpression::escape(parts.at(i));
    // The option lets ".+" run over line breaks, in case a sender's reason has several lines.
    QVERIFY2(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                 QRegularExpression::DotMatchesEverythingOption)
                 .match(trail.first())
                 .hasMatch(),
        qPrintable(trail.first()));
    QCOMPARE(smsSent, result);
}

// Supplies a main() with an event loop but without a GUI. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAdminAlerts)
#include "tst_adminalerts.moc"
