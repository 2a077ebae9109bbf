// An attack on "a batch's summary and offer are its sender's": accounts
// switched while the summary waits (another role, a second one, a head, the
// sender), the summary due while the sender's own Switch User box is open,
// and a quit while nobody is signed in.
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/pages/common/GuardianMessages.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/AppResources.h"

#include "support/HeldBatch.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orvanta;

namespace {

// A batch whose messages each wait until the test lets them go.
struct SightBatch
{
    std::atomic_int allowed{0};
    std::atomic_int sent{0};
    bool told = false;
    QString toldTo; // who was signed in when its summary was told
};

void startSightBatch(const std::shared_ptr<SightBatch> &held, int total)
{
    GuardianMessages::sendBatch(
        nullptr, nullptr,
        {QStringLiteral("Fee Reminders"), QStringLiteral("Sending reminders..."),
            QStringLiteral("sightBatchProgress")},
        test::sendsAsAllowed(held, total),
        [held](bool, bool) {
            held->told = true;
            held->toldTo = DatabaseManager::instance().currentUser().username;
            Prompt::information(
                nullptr, QStringLiteral("Fee Reminders"), QStringLiteral("%1 sent.").arg(held->sent.load()));
        });
}

// Who comes to the desk, in turn, while the summary waits: role:username,
// or "nobody".
void comeToTheDesk(const QString &who)
{
    if (who == QLatin1String("nobody")) {
        test::signInAs(QString(), QString(), 0, QString());
        return;
    }
    const QString role = who.section(QLatin1Char(':'), 0, 0);
    const QString user = who.section(QLatin1Char(':'), 1, 1);
    test::signInAs(role, role + QStringLiteral(" at the desk"), int(qHash(user) % 1000) + 20, user);
}

} // namespace

class TestAttackBatchSight : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup()
    {
        for (const GuardianMessages::BatchUnderWay &batch :
            GuardianMessages::BatchesUnderWay::instance().batches())
            GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
        finishShellTest();
    }
    void summaryWaitsForItsSenderOrAHead_data();
    void summaryWaitsForItsSenderOrAHead();
    void summaryDueUnderTheSendersSwitchUserWaits();
    void quitWhileNobodyIsSignedInCutsNothing();
};

void TestAttackBatchSight::summaryWaitsForItsSenderOrAHead_data()
{
    QTest::addColumn<QStringList>("comers"); // in turn once the batch ended; the last is told
    QTest::addColumn<QString>("toldTo");
    // The Principal ("principal") sent.
    QTest::newRow("a teacher, a bursar, then a head") << QStringList{QStringLiteral("Teacher:tom"),
        QStringLiteral("Bursar:bea"), QStringLiteral("Administrator:ada")}
                                                      << "ada";
    QTest::newRow("nobody, a storekeeper, then the sender") << QStringList{QStringLiteral("nobody"),
        QStringLiteral("Storekeeper:sam"), QStringLiteral("Principal:principal")}
                                                            << "principal";
    // The sender's own name under another role is no other person.
    QTest::newRow("a teacher, then the sender's name as a teacher")
        << QStringList{QStringLiteral("Teacher:tom"), QStringLiteral("Teacher:principal")} << "principal";
    // A name spelt by letter case only is another account.
    QTest::newRow("the sender's name in capitals, a teacher")
        << QStringList{QStringLiteral("Teacher:PRINCIPAL"), QStringLiteral("Principal:principal")}
        << "principal";
}

// The batch ends with someone else at the desk: its summary and its offer
// wait; each comer who is neither the sender nor a head sees nothing.
void TestAttackBatchSight::summaryWaitsForItsSenderOrAHead()
{
    QFETCH(QStringList, comers);
    QFETCH(QString, toldTo);
    MainWindow &w = window(QStringLiteral("Principal"));
    comeToTheDesk(QStringLiteral("Principal:principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto held = std::make_shared<SightBatch>();
    startSightBatch(held, 5);
    held->allowed = 2;
    QTRY_COMPARE(held->sent.load(), 2);
    m_prompts->accept();
    for (int i = 0; i < comers.size(); ++i) {
        comeToTheDesk(comers.at(i));
        w.applyRoleAccess();
        if (i == 0)
            held->allowed = 5;
        if (i + 1 < comers.size()) {
            QTest::qWait(700);
            QVERIFY2(!held->told, qPrintable(QStringLiteral("told to %1").arg(held->toldTo)));
        }
    }
    QTRY_VERIFY(held->told);
    QCOMPARE(held->toldTo, toldTo);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Fee Reminders"));
}

// The Principal's batch ends while the Principal's own Switch User box is
// open (the next person about to sign in): nothing opens over it, and the
// Principal, who left it, is told.
void TestAttackBatchSight::summaryDueUnderTheSendersSwitchUserWaits()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    comeToTheDesk(QStringLiteral("Principal:principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto held = std::make_shared<SightBatch>();
    startSightBatch(held, 3);
    QTRY_VERIFY(!GuardianMessages::BatchesUnderWay::instance().isEmpty());
    m_prompts->accept();
    bool toldUnderTheBox = true;
    bool met = false;
    test::whenModal<LoginDialog>([&](LoginDialog *dialog) {
        met = true;
        held->allowed = 3;
        QTest::qWait(900);
        toldUnderTheBox = held->told;
        dialog->reject();
    });
    auto *switchUser = w.findChild<QPushButton *>(QStringLiteral("switchUserButton"));
    QVERIFY(switchUser);
    switchUser->click();
    QVERIFY(met);
    QVERIFY(!toldUnderTheBox);
    QTRY_VERIFY(held->told);
    QCOMPARE(held->toldTo, QStringLiteral("principal"));
}

// With nobody signed in (a school opened in place signs the user out; its
// sign-in was left), a quit read every batch's counts and cut them on Yes:
// a Stop that is nobody's while nobody is signed in.
void TestAttackBatchSight::quitWhileNobodyIsSignedInCutsNothing()
{
    MainWindow &w = window(QStringLiteral("Principal"));
    comeToTheDesk(QStringLiteral("Principal:principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto held = std::make_shared<SightBatch>();
    startSightBatch(held, 5);
    held->allowed = 2;
    QTRY_COMPARE(held->sent.load(), 2);
    comeToTheDesk(QStringLiteral("nobody"));
    w.applyRoleAccess();
    m_prompts->press(QMessageBox::Yes);
    w.close();
    const PromptRequest asked = m_prompts->last();
    QCOMPARE(asked.title, QStringLiteral("Messages Still Going Out"));
    QVERIFY2(!asked.text.contains(QLatin1String("2 sent")), qPrintable(asked.text));
    QVERIFY(w.isVisible());
    QVERIFY(!GuardianMessages::BatchesUnderWay::instance().batches().constFirst().stopping);
    // Its summary waits for the sender, who ends it.
    comeToTheDesk(QStringLiteral("Principal:principal"));
    m_prompts->accept();
    held->allowed = 5;
    QTRY_VERIFY(held->told);
    QCOMPARE(held->sent.load(), 5);
}

QTEST_MAIN(TestAttackBatchSight)
#include "tst_attackbatchsight.moc"
