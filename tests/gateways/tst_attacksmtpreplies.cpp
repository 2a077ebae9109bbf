#include "core/gateways/GatewayConfig.h"
#include "core/gateways/SmtpClient.h"
#include "support/SlowSmtpPeer.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// How a message's outcome reads: "delivered" or the reason it was not.
QString attackOutcomeName(const SmtpRecipientOutcome &outcome)
{
    if (outcome.delivered)
        return QStringLiteral("delivered");
    switch (outcome.notSent) {
    case SmtpNotSent::MayHaveBeenDelivered:
        return QStringLiteral("may have been delivered");
    case SmtpNotSent::Deferred:
        return QStringLiteral("deferred");
    case SmtpNotSent::Refused:
        return QStringLiteral("refused");
    case SmtpNotSent::OutOfSequence:
        return QStringLiteral("out of sequence");
    default:
        return QStringLiteral("other not sent");
    }
}

} // namespace

// Mail servers that answer in their own documented-but-unusual ways (multi-line replies, a 421
// mid-session, a slow end), and servers that answer the end of a message in no form the protocol
// has. A message whose every byte went is "refused" (free to send again) only on a 4xx or 5xx.
class TestAttackSmtpReplies : public QObject
{
    Q_OBJECT

private slots:
    void unusualServersAreReadAsTheProtocolSays_data();
    void unusualServersAreReadAsTheProtocolSays();
};

void TestAttackSmtpReplies::unusualServersAreReadAsTheProtocolSays_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("messageDelayMs");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("dataEnds"); // how many times the message's data went

    QTest::newRow("multi-line greeting")
        << QByteArray("greeting") << QByteArray("220-peer.test ESMTP\r\n220-no UCE\r\n220 ready") << 0
        << "delivered" << 1;
    QTest::newRow("250 with continuation lines at the end")
        << QByteArray(".") << QByteArray("250-2.0.0 Ok\r\n250-id 7F3A\r\n250 2.0.0 queued") << 0
        << "delivered" << 1;
    QTest::newRow("RCPT 251 with continuation lines")
        << QByteArray("RCPT") << QByteArray("251-2.1.5 not local\r\n251 2.1.5 will forward") << 0
        << "delivered" << 1;
    QTest::newRow("slow end, inside the wait")
        << QByteArray(".") << QByteArray("250 2.0.0 Ok") << 1200 << "delivered" << 1;
    QTest::newRow("421 at MAIL: tried once more, never sent")
        << QByteArray("MAIL") << QByteArray("421 4.3.2 Service shutting down") << 0 << "deferred" << 0;
    QTest::newRow("421 at RCPT") << QByteArray("RCPT") << QByteArray("421-4.7.0 too busy\r\n421 4.7.0 later")
                                 << 0 << "deferred" << 0;
    QTest::newRow("421 at the end of the data")
        << QByteArray(".") << QByteArray("421 4.3.2 shutting down") << 0 << "deferred" << 1;
    QTest::newRow("550 at the end of the data")
        << QByteArray(".") << QByteArray("550 5.7.1 content refused") << 0 << "refused" << 1;
    // The end of the data answered off the form: no refusal, so never free to send again.
    QTest::newRow("end: code run into its text")
        << QByteArray(".") << QByteArray("250Ok: queued as 12") << 0 << "may have been delivered" << 1;
    QTest::newRow("end: lines of two codes")
        << QByteArray(".") << QByteArray("250-Ok\r\n554 5.0.0 no") << 0 << "may have been delivered" << 1;
    QTest::newRow("end: a class the protocol has not")
        << QByteArray(".") << QByteArray("650 what now") << 0 << "may have been delivered" << 1;
    QTest::newRow("end: words with no code")
        << QByteArray(".") << QByteArray("OK queued") << 0 << "may have been delivered" << 1;
}

void TestAttackSmtpReplies::unusualServersAreReadAsTheProtocolSays()
{
    QFETCH(QByteArray, step);
    QFETCH(QByteArray, reply);
    QFETCH(int, messageDelayMs);
    QFETCH(QString, outcome);
    QFETCH(int, dataEnds);
    test::TestEnvironment env;
    test::SlowSmtpPeer::Script script;
    script.messageDelayMs = messageDelayMs;
    script.replies.insert(step, reply);
    test::SlowSmtpPeer peer(script);
    SmtpTimeouts timeouts;
    timeouts.replyMs = 3000;
    timeouts.greetingMs = 3000;
    const SmtpClient smtp(timeouts, 1);
    GatewayConfig cfg;
    cfg.smtpHost = QStringLiteral("127.0.0.1");
    cfg.smtpPort = peer.port();
    cfg.smtpSsl = false;
    cfg.smtpUsername = QStringLiteral("school");
    cfg.smtpPassword = QStringLiteral("secret");
    cfg.senderEmail = QStringLiteral("bursar@greenfield.test");
    cfg.senderName = QStringLiteral("Greenfield Academy");

    QString text;
    QList<SmtpRecipientOutcome> outcomes;
    (void)smtp.sendViaSmtp(cfg, {QStringLiteral("guardian@x.test")}, QStringLiteral("Fees"),
        QStringLiteral("<p>Due</p>"), false, nullptr, &text, &outcomes);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(attackOutcomeName(outcomes.constFirst()) == outcome,
        qPrintable(attackOutcomeName(outcomes.constFirst()) + QStringLiteral(": ")
            + outcomes.constFirst().reply + QStringLiteral(" / ") + text));
    QCOMPARE(peer.dataEnds(), dataEnds);
    if (outcome == QLatin1String("may have been delivered")) {
        // Nothing more was said on a link the server answered off the form: no RSET, no next MAIL.
        const QList<QByteArray> lines = peer.lines();
        QVERIFY2(!lines.isEmpty() && lines.constLast().toUpper() == "DATA",
            qPrintable(QString::fromLatin1(lines.isEmpty() ? QByteArray() : lines.constLast())));
    }
}

QTEST_GUILESS_MAIN(TestAttackSmtpReplies)
#include "tst_attacksmtpreplies.moc"
