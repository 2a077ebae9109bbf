#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/GatewaySend.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LanCampusClient.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// What becomes of a sickbay visit's parent SMS, written after the provider
// answers (SendOutcomeScope), attacked from outside while the SMS is out:
// the school restored from its own older backup (another visit at the
// visit's id, with an SMS of its own out), from a backup holding the visit,
// another school put in place, the school closed and opened again, and the
// same visit posted again under its request id. The provider is an HTTP
// peer on 127.0.0.1 that answers each SMS 2.5 s after it came.
class TestAttackSendOutcome : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anOutcomeIsWrittenOnItsOwnVisitOrTold_data();
    void anOutcomeIsWrittenOnItsOwnVisitOrTold();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
    LanCampusClient m_lan;
};

void TestAttackSendOutcome::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*m_peer, 15000));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    QVERIFY(m_lan.start());
}

void TestAttackSendOutcome::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    DatabaseManager::instance().setCurrentUser(UserAccount());
    m_lan = LanCampusClient();
    CommunicationGatewayManager::instance().resetForTests();
    m_peer.reset();
    m_env.reset();
}

void TestAttackSendOutcome::anOutcomeIsWrittenOnItsOwnVisitOrTold_data()
{
    QTest::addColumn<QString>("meanwhile"); // done while the first visit's SMS is out
    QTest::addColumn<int>("firstAnswer");   // the provider's status to the first visit's SMS
    QTest::addColumn<int>("secondAnswer");  // to a second visit's, posted after; 0: none posted
    QTest::addColumn<QString>("marks");     // parent_notified of the visits the file holds, by id
    QTest::addColumn<int>("requests");      // SMS requests the provider received
    QTest::addColumn<QString>("told");      // in the desk's word of the first SMS
    // Restored from a backup older than the visit, the school gave its id to
    // the next visit, whose own SMS was out: the first SMS's answer settled
    // that visit ("sent" for an SMS its provider refused, "no SMS" for one
    // it took), and its own answer then changed nothing.
    QTest::newRow("own older backup: first taken, the visit at its id refused")
        << "older backup" << 200 << 500 << "0" << 2 << "restored from a copy older than the visit";
    QTest::newRow("own older backup: first refused, the visit at its id taken")
        << "older backup" << 500 << 200 << "1" << 2 << "restored from a copy older than the visit";
    // A backup that holds the visit is the visit's school: its mark is written.
    QTest::newRow("own backup holding the visit") << "newer backup" << 200 << 0 << "1" << 1 << "SMS sent";
    QTest::newRow("closed and opened again") << "reopened" << 200 << 0 << "1" << 1 << "SMS sent";
    // Another school holds no visit of it; the SMS went, and that is said.
    QTest::newRow("another school put in place")
        << "other school" << 200 << 0 << "" << 1 << "closed or replaced";
    // The phone asks again under the same request id: the kept answer, no
    // second visit, no second SMS.
    QTest::newRow("the same visit posted again") << "posted again" << 200 << 0 << "1" << 1 << "SMS sent";
}

void TestAttackSendOutcome::anOutcomeIsWrittenOnItsOwnVisitOrTold()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, firstAnswer);
    QFETCH(int, secondAnswer);
    QFETCH(QString, marks);
    QFETCH(int, requests);
    QFETCH(QString, told);
    DatabaseManager &db = DatabaseManager::instance();
    const int first = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Wekesa"));
    const int second = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka Otieno"));
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0711000111' WHERE id = ?"), {first});
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0722000222' WHERE id = ?"), {second});
    QString nurse = m_lan.tokenFor(QStringLiteral("Matron"));
    QString error;
    const QString older = m_env->path(QStringLiteral("older.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(older, QString(), &error), qPrintable(error));

    int answered = 0;
    m_peer->setResponder([&](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = answered++ == 0 ? firstAnswer : secondAnswer;
        reply.delayMs = 2500;
        return reply;
    });
    QSignalSpy words(&m_lan.server(), &SchoolLanServer::lanActionExecuted);
    const auto visit = [](int learner) {
        return QJsonObject{{QStringLiteral("student_id"), learner},
            {QStringLiteral("symptoms"), QStringLiteral("Headache")}, {QStringLiteral("notify_parent"), true},
            {QStringLiteral("client_request_id"), QStringLiteral("visit-%1").arg(learner)}};
    };
    QCOMPARE(m_lan.call("POST", "/api/welfare/sickbay", nurse, visit(first)).status, 200);
    QTRY_COMPARE(m_peer->requests().size(), 1);

    if (meanwhile == QLatin1String("older backup") || meanwhile == QLatin1String("newer backup")) {
        QString backup = older;
        if (meanwhile == QLatin1String("newer backup")) {
            backup = m_env->path(QStringLiteral("newer.orvbackup"));
            QVERIFY2(db.createEncryptedBackup(backup, QString(), &error), qPrintable(error));
        }
        QVERIFY2(db.restoreEncryptedBackup(backup, QString(), &error), qPrintable(error));
        signInAs(QStringLiteral("Principal"));
        nurse = m_lan.tokenFor(QStringLiteral("Matron"));
    } else if (meanwhile == QLatin1String("reopened")) {
        const QString school = db.dbPath();
        db.close();
        QVERIFY(db.initialize(school));
    } else if (meanwhile == QLatin1String("other school")) {
        m_env->freshDatabase(QStringLiteral("other.sqlite3"));
    } else if (meanwhile == QLatin1String("posted again")) {
        QCOMPARE(m_lan.call("POST", "/api/welfare/sickbay", nurse, visit(first)).status, 200);
    }
    if (secondAnswer != 0) {
        QCOMPARE(m_lan.call("POST", "/api/welfare/sickbay", nurse, visit(second)).status, 200);
        // The second visit took the first one's id in the older copy.
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT group_concat(student_id) FROM sickbay_visits")).toInt(), second);
        QTRY_COMPARE(m_peer->requests().size(), 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    QCOMPARE(m_peer->requests().size(), requests);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COALESCE(group_concat(parent_notified), '') FROM (SELECT "
                                     "parent_notified FROM sickbay_visits ORDER BY id)"))
                 .toString(),
        marks);
    QStringList said;
    for (const QList<QVariant> &word : std::as_const(words))
        said << word.value(0).toString();
    const QString firstWord = said.filter(QStringLiteral("Parent SMS of a sickbay visit")).value(0);
    QVERIFY2(firstWord.contains(told), qPrintable(said.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestAttackSendOutcome)
#include "tst_attacksendoutcome.moc"
