// The claims a batch to guardians writes before it sends, tried from outside: a claim written by
// another program in another form, another desk that settles a message while this desk offers it,
// the school file locked by another program while a batch runs, three desks at once and a desk
// killed with its request at the gateway. One fee reminder a guardian, over a gateway on
// 127.0.0.1 that counts what each guardian received.
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/BatchLedger.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "support/HoldingGateway.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {
namespace claimsattack {

constexpr int kGuardians = 4;
constexpr char kRoad[] = "Fee Reminders";

// The held gateway with the test's own answer: a clear success, a slow one, two answers at once,
// or garbage.
class CountingGateway : public HoldingGateway
{
public:
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Answers the requests read whole, but the first `kept` of them, with `answer` (a whole HTTP
    // answer; empty: a plain success).
    void answerAll(int kept = 0, const QByteArray &answer = QByteArray())
    {
        static const QByteArray success
            = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
              "Content-Length: 20\r\nConnection: close\r\n\r\n{\"status\":\"success\"}";
        QList<QTcpSocket *> unread;
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            if (!whole(m_received.value(socket)) || kept-- > 0) {
                unread << socket;
                continue;
            }
            socket->write(answer.isEmpty() ? success : answer);
            socket->disconnectFromHost();
        }
        m_waiting = unread;
    }
};

void pointAt(const CountingGateway &gateway)
{
    pointSmsGatewayAt(gateway.url() + QStringLiteral("/sms"));
}

// Guardian `n`'s number as a request carries it, and as the school wrote it.
QByteArray wire(int n)
{
    return QByteArray("711") + QByteArray::number(n).rightJustified(6, '0');
}

QString written(int n)
{
    return QStringLiteral("0") + QString::fromLatin1(wire(n));
}

QString learner(int n)
{
    return QStringLiteral("P%1").arg(n, 3, 10, QLatin1Char('0'));
}

QString period()
{
    return GuardianMessages::batchPeriod(QStringLiteral("Term 1"), QStringLiteral("2026"));
}

// `kGuardians` learners who owe fees, one guardian's phone each.
void owingLearners()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    for (int n = 1; n <= kGuardians; ++n) {
        StudentRecord record;
        record.admissionNo = learner(n);
        record.fullName = QStringLiteral("Learner ") + record.admissionNo;
        record.gender = QStringLiteral("Male");
        record.gradeLevel = QStringLiteral("Grade 7 (JSS)");
        record.stream = QStringLiteral("East");
        record.guardianName = QStringLiteral("Guardian of ") + record.admissionNo;
        record.guardianPhone = written(n);
        QString error;
        QVERIFY2(db.saveStudent(record, &error), qPrintable(error));
        const int id
            = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {record.admissionNo})
                  .toInt();
        execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                                  "payment_method, reference_code, amount, term, academic_year, tx_date, "
                                  "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1500, "
                                  "'Term 1', '2026', '2026-01-10', 'Bursar')"),
            {QString(QStringLiteral("INV-") + record.admissionNo), id});
    }
}

// Another program on the school file (python's sqlite3): runs `script` with the file as argv[1]
// and `arguments` after it; waits for it when `wait`.
void another(QProcess &program, const QString &script, const QStringList &arguments = {}, bool wait = true)
{
    program.start(QStringLiteral("python3"),
        QStringList{QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys, time\nc = sqlite3.connect(sys.argv[1], timeout=30, "
                           "isolation_level=None)\n")
                + script,
            DatabaseManager::instance().dbPath()}
            + arguments);
    QVERIFY(program.waitForStarted());
    if (wait) {
        QVERIFY(program.waitForFinished(30000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    }
}

// A claim of another desk on guardian 1's reminder, in the form `key` and `about`.
void claimOfAnotherDesk(const QString &key, const QString &about)
{
    QProcess writer;
    another(writer,
        QStringLiteral(
            "c.execute('INSERT INTO batch_claims (road, period, channel, recipient_key, about, desk, "
            "claimed_at) VALUES (?, ?, ?, ?, ?, ?, ?)', sys.argv[2:9])\n"),
        {QString::fromLatin1(kRoad), period(), QStringLiteral("SMS"), key, about,
            QStringLiteral("other-desk"), QStringLiteral("2026-03-14 09:58:00")});
}

// Runs the desk's batch until its summary (and the prompts queued after it) were told, answering
// the gateway as `answer` says.
void runBatch(const PromptScript &prompts, CountingGateway &gateway, int prompted,
    const std::function<void()> &answer = {})
{
    auto dialog = std::make_unique<FeeNoticesDialog>();
    dialog->sendFeeReminders();
    QElapsedTimer waited;
    waited.start();
    while ((GatewaySend::running() > 0 || prompts.count() < prompted) && waited.elapsed() < 60000) {
        if (answer)
            answer();
        else
            gateway.answerAll();
        QTest::qWait(5);
    }
    QCOMPARE(GatewaySend::running(), 0);
}

QString told(const PromptScript &prompts)
{
    QString all;
    for (const PromptRequest &request : prompts.requests())
        all += request.title + QLatin1Char('\n') + request.text + QLatin1Char('\n');
    return all;
}

// Another desk: this test program again, in a process of its own, sending the road's batch over the
// same school file and gateway (the batch sends' own second desk).
void startDesk(QProcess &desk, const CountingGateway &gateway)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_TEST_DESK_SCHOOL"), DatabaseManager::instance().dbPath());
    environment.insert(QStringLiteral("ORVANTA_TEST_DESK_ROAD"), QString::fromLatin1(kRoad));
    environment.insert(QStringLiteral("ORVANTA_TEST_DESK_GATEWAY"), gateway.url());
    // Another desk of this workstation and user (see TestBatchSends::secondDesk).
    environment.insert(QStringLiteral("ORVANTA_TEST_DESK_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("ORVANTA_TEST_DESK_HOME"), qEnvironmentVariable("HOME"));
    desk.setProcessEnvironment(environment);
    desk.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_batchsends"), QStringLiteral("secondDesk")});
    QVERIFY(desk.waitForStarted());
}

} // namespace claimsattack
} // namespace

using namespace claimsattack;

class TestAttackClaims : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aClaimWrittenInAnotherFormStillHolds_data();
    void aClaimWrittenInAnotherFormStillHolds();
    void theOfferTakenAfterTheOtherDeskSettledSendsOnlyWhatMayNotHaveGone_data();
    void theOfferTakenAfterTheOtherDeskSettledSendsOnlyWhatMayNotHaveGone();
    void aSchoolFileLockedByAnotherProgramIsToldAndNothingGoesTwice_data();
    void aSchoolFileLockedByAnotherProgramIsToldAndNothingGoesTwice();
    void aClaimWhoseMessageWentIsLetGo_data();
    void aClaimWhoseMessageWentIsLetGo();
    void anAnswerOffItsFormLeavesNoClaimAndNothingTwice_data();
    void anAnswerOffItsFormLeavesNoClaimAndNothingTwice();
    void threeDesksReachEachGuardianOnce();
    void aDeskKilledWithItsRequestAtTheGatewayLeavesItsGuardianHeld();
};

void TestAttackClaims::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    owingLearners();
}

void TestAttackClaims::cleanup()
{
    for (const GuardianMessages::BatchUnderWay &batch :
        GuardianMessages::BatchesUnderWay::instance().batches())
        GuardianMessages::BatchesUnderWay::instance().remove(batch.id);
    CommunicationGatewayManager::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
    closeSignedInSchool();
}

void TestAttackClaims::aClaimWrittenInAnotherFormStillHolds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("about");
    QTest::newRow("the national number (the program's own form)")
        << QString::fromLatin1(wire(1)) << learner(1);
    QTest::newRow("07... as the school wrote it") << written(1) << learner(1);
    QTest::newRow("+254...") << QStringLiteral("+254") + QString::fromLatin1(wire(1)) << learner(1);
    QTest::newRow("254 with spaces") << QStringLiteral("254 711 000 001") << learner(1);
    QTest::newRow("the learner with spaces around")
        << QString::fromLatin1(wire(1)) << QStringLiteral(" P001 ");
}

// Another program (another desk's version, a LAN tool) wrote its claim with the guardian's number
// in another form: it is the same guardian, held and named, never sent beside the claim.
void TestAttackClaims::aClaimWrittenInAnotherFormStillHolds()
{
    QFETCH(QString, key);
    QFETCH(QString, about);
    CountingGateway gateway;
    pointAt(gateway);
    claimOfAnotherDesk(key, about);
    prompts->accept().press(QMessageBox::No);
    runBatch(*prompts, gateway, 2);
    QVERIFY2(gateway.count(wire(1)) == 0, qPrintable(told(*prompts)));
    for (int n = 2; n <= kGuardians; ++n)
        QCOMPARE(gateway.count(wire(n)), 1);
    QVERIFY2(told(*prompts).contains(QStringLiteral("another desk")), qPrintable(told(*prompts)));
}

void TestAttackClaims::theOfferTakenAfterTheOtherDeskSettledSendsOnlyWhatMayNotHaveGone_data()
{
    QTest::addColumn<QString>(
        "status"); // the other desk's row of guardian 1 (empty: none yet, its claim stands)
    QTest::addColumn<bool>("closed"); // and its batch ended whole: every row of the road closed
    QTest::addColumn<int>("sent");    // guardian 1's messages from this desk
    QTest::newRow("sent, its batch still open") << "SENT" << false << 0;
    QTest::newRow("sent, its batch ended whole") << "SENT" << true << 0;
    QTest::newRow("may have gone") << "UNCONFIRMED" << false << 1;
    QTest::newRow("its claim still stands") << QString() << false << 1;
}

// This desk held guardian 1 (another desk's claim) and offers it; by the time the user takes it
// from the offer the other desk has said what became of it. One it sent is not sent again.
void TestAttackClaims::theOfferTakenAfterTheOtherDeskSettledSendsOnlyWhatMayNotHaveGone()
{
    QFETCH(QString, status);
    QFETCH(bool, closed);
    QFETCH(int, sent);
    CountingGateway gateway;
    pointAt(gateway);
    claimOfAnotherDesk(QString::fromLatin1(wire(1)), learner(1));
    // The other desk settles while this desk's last request waits at the gateway (after this
    // desk read the rows and held guardian 1).
    bool settled = status.isEmpty();
    prompts->accept().press(QMessageBox::Yes).accept();
    runBatch(*prompts, gateway, 3, [&] {
        if (!settled && gateway.count(wire(kGuardians)) == 1) {
            settled = true;
            QProcess other;
            another(other,
                QStringLiteral(
                    "c.execute(\"INSERT INTO parent_notices (notice_type, channel, recipient_name, "
                    "recipient_contact, student_admission, title, message_text, status, sent_at, "
                    "batch_road, batch_period, batch_open) VALUES ('SMS_BROADCAST', 'SMS', "
                    "'Guardian of P001', '0711000001', 'P001', 'Fee Reminder', 'x', ?, "
                    "'2026-03-14 09:59:00', ?, ?, 1)\", sys.argv[2:5])\n"
                    "c.execute('DELETE FROM batch_claims')\n"
                    "if sys.argv[5] == '1': c.execute('UPDATE parent_notices SET batch_open = 0')\n"),
                {status, QString::fromLatin1(kRoad), period(),
                    closed ? QStringLiteral("1") : QStringLiteral("0")});
        }
        gateway.answerAll();
    });
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 30000);
    QVERIFY2(gateway.count(wire(1)) == sent, qPrintable(told(*prompts)));
    for (int n = 2; n <= kGuardians; ++n)
        QCOMPARE(gateway.count(wire(n)), 1);
}

void TestAttackClaims::aSchoolFileLockedByAnotherProgramIsToldAndNothingGoesTwice_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("midway"); // taken after the batch's first request, else before its start
    QTest::newRow("6 s, before the batch") << 6 << false;
    QTest::newRow("10 s, before the batch") << 10 << false;
    QTest::newRow("6 s, mid-way") << 6 << true;
    QTest::newRow("10 s, mid-way") << 10 << true;
}

// Another program holds the school file's write lock (BEGIN IMMEDIATE) for seconds while a batch
// runs: what could not be claimed is not sent and the desk is told; nothing goes twice, and a
// "send again" afterwards reaches each guardian not reached, once, leaving no claim behind.
void TestAttackClaims::aSchoolFileLockedByAnotherProgramIsToldAndNothingGoesTwice()
{
    QFETCH(int, seconds);
    QFETCH(bool, midway);
    CountingGateway gateway;
    pointAt(gateway);
    QProcess locker;
    const auto lock = [&] {
        another(locker,
            QStringLiteral(
                "c.execute('BEGIN IMMEDIATE')\nprint('locked', flush=True)\ntime.sleep(float(sys.argv[2]))\n"
                "c.execute('COMMIT')\n"),
            {QString::number(seconds)}, false);
        QVERIFY(locker.waitForReadyRead(10000));
    };
    const auto ended = qScopeGuard([&locker] {
        if (locker.state() != QProcess::NotRunning)
            locker.waitForFinished(20000);
    });
    if (!midway)
        lock();
    prompts->accept();
    bool locked = !midway;
    runBatch(*prompts, gateway, 1, [&] {
        if (!locked && gateway.waiting() > 0) {
            locked = true;
            lock();
        }
        gateway.answerAll();
    });
    QVERIFY(locker.state() == QProcess::NotRunning || locker.waitForFinished(20000));
    const QString first = told(*prompts);
    int reached = 0;
    for (int n = 1; n <= kGuardians; ++n) {
        QVERIFY2(gateway.count(wire(n)) <= 1, qPrintable(first));
        reached += gateway.count(wire(n));
    }
    if (reached < kGuardians)
        QVERIFY2(
            first.contains(QStringLiteral("Nothing was sent")) && first.contains(QStringLiteral("locked")),
            qPrintable(first));
    // Sent again once the file is free, no claim is left to hold anyone. After a batch that sent
    // nothing, each guardian then has exactly one; after one that reached them all (a row it could
    // not settle is held as may have gone, and offered), the next is a new round.
    const bool whole = reached == kGuardians;
    // Offered only when a row could not be settled (the lock outlasted the file's wait).
    const bool offered = whole
        && scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'UNCONFIRMED'"))
                .toInt()
            > 0;
    prompts->accept();
    if (offered)
        prompts->press(QMessageBox::No);
    runBatch(*prompts, gateway, prompts->count() + (offered ? 2 : 1));
    for (int n = 1; n <= kGuardians; ++n) {
        QVERIFY2(whole ? gateway.count(wire(n)) <= 2 : gateway.count(wire(n)) == 1,
            qPrintable(QString::number(n) + QLatin1Char('\n') + told(*prompts)));
    }
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
}

void TestAttackClaims::aClaimWhoseMessageWentIsLetGo_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("a desk killed after its row said sent, before its release")
        << QString::fromLatin1(wire(1));
    QTest::newRow("the same, its claim in the form +254...")
        << QStringLiteral("+254") + QString::fromLatin1(wire(1));
}

// A claim stands beside an open row that says its message went (its desk was killed after the row
// and before its release; a backup restored brought it back): the batch leaves the guardian out
// as reached and lets the spent claim go, so it holds nobody in a later round of the term.
void TestAttackClaims::aClaimWhoseMessageWentIsLetGo()
{
    QFETCH(QString, key);
    CountingGateway gateway;
    pointAt(gateway);
    claimOfAnotherDesk(key, learner(1));
    QProcess other;
    another(other,
        QStringLiteral(
            "c.execute(\"INSERT INTO parent_notices (notice_type, channel, recipient_name, "
            "recipient_contact, "
            "student_admission, title, message_text, status, sent_at, batch_road, batch_period, "
            "batch_open) VALUES ('SMS_BROADCAST', 'SMS', 'Guardian of P001', '0711000001', 'P001', "
            "'Fee Reminder', 'x', 'SENT', '2026-03-14 09:59:00', ?, ?, 1)\", sys.argv[2:4])\n"),
        {QString::fromLatin1(kRoad), period()});
    prompts->accept();
    runBatch(*prompts, gateway, 1);
    QVERIFY2(gateway.count(wire(1)) == 0, qPrintable(told(*prompts)));
    for (int n = 2; n <= kGuardians; ++n)
        QCOMPARE(gateway.count(wire(n)), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
    // The round ended whole; a later round of the term reaches every guardian again, once.
    prompts->accept();
    runBatch(*prompts, gateway, 2);
    for (int n = 1; n <= kGuardians; ++n)
        QVERIFY2(gateway.count(wire(n)) == (n == 1 ? 1 : 2),
            qPrintable(QString::number(n) + QLatin1Char('\n') + told(*prompts)));
}

void TestAttackClaims::anAnswerOffItsFormLeavesNoClaimAndNothingTwice_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("slowMs");
    QTest::addColumn<bool>("mayHaveGone"); // guardian 1's message is "may have been delivered"
    const QByteArray success = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
                               "Connection: close\r\n\r\n{\"status\":\"success\"}";
    QTest::newRow("slow (3 s)") << success << 3000 << false;
    QTest::newRow("answered twice") << success + success << 0 << false;
    QTest::newRow("garbled") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n\x01\xff{sta<tu")
                             << 0 << true;
}

// Guardian 1's request is answered slowly, twice or in garbage: its claim is let go once its row
// says what became of it, and the next round is held by no claim.
void TestAttackClaims::anAnswerOffItsFormLeavesNoClaimAndNothingTwice()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, slowMs);
    QFETCH(bool, mayHaveGone);
    CountingGateway gateway;
    pointAt(gateway);
    prompts->accept();
    if (mayHaveGone)
        prompts->press(QMessageBox::No);
    QElapsedTimer first;
    first.start();
    bool answered = false;
    runBatch(*prompts, gateway, mayHaveGone ? 2 : 1, [&] {
        if (!answered && gateway.count(wire(1)) == 1 && first.elapsed() >= slowMs) {
            answered = true;
            gateway.answerAll(0, answer);
        } else if (answered) {
            gateway.answerAll();
        }
    });
    QCOMPARE(gateway.count(wire(1)), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
    prompts->accept();
    if (mayHaveGone)
        prompts->press(QMessageBox::No);
    runBatch(*prompts, gateway, prompts->count() + (mayHaveGone ? 2 : 1));
    // A new round: each guardian has its one of it, but one whose message may have gone, which
    // is held and offered again (never sent twice unless chosen).
    for (int n = 1; n <= kGuardians; ++n)
        QVERIFY2(gateway.count(wire(n)) == (n == 1 && mayHaveGone ? 1 : 2),
            qPrintable(QString::number(n) + QLatin1Char('\n') + told(*prompts)));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
}

// Three desks send the road at once: this one's first message waits at the gateway while two other
// desks (processes of their own) run their whole batch; each guardian receives exactly one.
void TestAttackClaims::threeDesksReachEachGuardianOnce()
{
    CountingGateway gateway;
    pointAt(gateway);
    prompts->accept().press(QMessageBox::No);
    auto dialog = std::make_unique<FeeNoticesDialog>();
    dialog->sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(gateway.waiting(), 1, 20000);
    QProcess first;
    QProcess second;
    startDesk(first, gateway);
    startDesk(second, gateway);
    QElapsedTimer waited;
    waited.start();
    while ((first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning)
        && waited.elapsed() < 90000) {
        gateway.answerAll(1);
        QTest::qWait(5);
    }
    const QByteArray said = first.readAll() + second.readAll();
    QVERIFY2(first.exitCode() == 0 && second.exitCode() == 0, said.constData());
    while ((GatewaySend::running() > 0 || prompts->count() < 1) && waited.elapsed() < 120000) {
        gateway.answerAll();
        QTest::qWait(5);
    }
    for (int n = 1; n <= kGuardians; ++n)
        QVERIFY2(gateway.count(wire(n)) == 1, qPrintable(QString::number(n) + QLatin1Char('\n') + said));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 0);
}

// Another desk is killed (SIGKILL) while its first request waits at the gateway: its claim (that
// request's only, written with its row just before it) and its row stand. This desk's batch then
// holds that guardian and names it; the guardians the killed desk never requested are free and
// sent, once each.
void TestAttackClaims::aDeskKilledWithItsRequestAtTheGatewayLeavesItsGuardianHeld()
{
    CountingGateway gateway;
    pointAt(gateway);
    QProcess desk;
    startDesk(desk, gateway);
    QTRY_COMPARE_WITH_TIMEOUT(gateway.waiting(), 1, 30000);
    desk.kill();
    QVERIFY(desk.waitForFinished(10000));
    QCOMPARE(gateway.count(wire(1)), 1);
    // It claimed only what it requested: the one on the wire.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 1);
    prompts->accept().press(QMessageBox::No);
    runBatch(*prompts, gateway, 2);
    // The guardian it requested is held and named; those it never requested are sent, once.
    for (int n = 1; n <= kGuardians; ++n)
        QVERIFY2(gateway.count(wire(n)) == 1, qPrintable(told(*prompts)));
    QVERIFY2(prompts->last().text.contains(written(1)), qPrintable(told(*prompts)));
    for (int n = 2; n <= kGuardians; ++n)
        QVERIFY2(!prompts->last().text.contains(written(n)), qPrintable(told(*prompts)));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM batch_claims")).toInt(), 1);
}

QTEST_MAIN(TestAttackClaims)
#include "tst_attackclaims.moc"
