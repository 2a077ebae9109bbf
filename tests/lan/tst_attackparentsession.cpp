// A parent's session opened while the learner was at the school, and the
// learner leaving while it is still good.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackParentSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionOpenedBeforeTheLearnerLeftEndsWithHerDeparture_data();
    void sessionOpenedBeforeTheLearnerLeftEndsWithHerDeparture();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestAttackParentSession::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackParentSession::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestAttackParentSession::sessionOpenedBeforeTheLearnerLeftEndsWithHerDeparture_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stillGood");
    QTest::newRow("still Active") << "Active" << true;
    QTest::newRow("Active spelt in lower case") << "active " << true;
    QTest::newRow("Transferred") << "Transferred" << false;
    QTest::newRow("Graduated") << "Graduated" << false;
    QTest::newRow("transferred in lower case") << "transferred" << false;
}

// The sign-in of a departed learner's parent is refused, but a session the
// parent opened the day before she was set Transferred (by another desk)
// kept reading her records, as if nothing had changed, until it expired.
void TestAttackParentSession::sessionOpenedBeforeTheLearnerLeftEndsWithHerDeparture()
{
    QFETCH(QString, status);
    QFETCH(bool, stillGood);
    const int id = insertLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Akinyi Odhiambo"),
        QStringLiteral("Grade 4"), QStringLiteral("Day"));
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0712 345 678' WHERE id = ?"), {id});
    const QString token
        = m_server->issueParentToken(QStringLiteral("ADM-2026-001"), id, QStringLiteral("0712 345 678"));
    QVERIFY(!token.isEmpty());
    QVERIFY(m_server->sessionIdentity(token).has_value());
    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE students SET status = '%1' WHERE id = %2").arg(status).arg(id)));
    QCOMPARE(m_server->sessionIdentity(token).has_value(), stillGood);
}

QTEST_GUILESS_MAIN(TestAttackParentSession)
#include "tst_attackparentsession.moc"
