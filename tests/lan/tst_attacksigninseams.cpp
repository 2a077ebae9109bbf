#include "core/database/DatabaseManager.h"
#include "core/lan/PasswordChecks.h"
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// The sign-in budgets the school's desks share in its file, and the queue's
// places held by identity, attacked from outside: one phone's address
// written the ways a socket or a network hands it over, a name the file's
// rows cannot hold, and proofs of identity that prove nothing (made up,
// another account's, lapsed or spent) sent to take a signed-in phone's place.
class TestAttackSignInSeams : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void onePhoneSpeltTwoWaysHasOneBudget_data();
    void onePhoneSpeltTwoWaysHasOneBudget();
    void aNameNoRowCanHoldIsBadInputNeverBusy_data();
    void aNameNoRowCanHoldIsBadInputNeverBusy();
    void aProofThatProvesNothingTakesNoQueuedPlace_data();
    void aProofThatProvesNothingTakesNoQueuedPlace();
    void aCodeTheFileCannotSpendIsNotCalledUsed();
    void madeUpNamesGrowTheSchoolFileNoFurther_data();
    void madeUpNamesGrowTheSchoolFileNoFurther();
    void aFloodTellsNoRealNameFromAMadeUpOne_data();
    void aFloodTellsNoRealNameFromAMadeUpOne();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_signin_seams {

using namespace orvanta::test::signin;

const QString kBlocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");

QByteArray loginRequest(const QJsonObject &body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// A sign-in that may wait out the file's busy time.
LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body)
{
    return signin::signInFrom(port, from, body, 10000);
}

} // namespace attack_signin_seams

namespace ass = attack_signin_seams;

void TestAttackSignInSeams::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    QVERIFY(addAccount(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("P. Otieno")));
    const int id = insertLearner(QStringLiteral("ADM-001"));
    QVERIFY(id > 0);
    QVERIFY(
        execSql(QStringLiteral("UPDATE students SET guardian_phone = '0711 000 001' WHERE id = ?"), {id}));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInSeams::cleanup()
{
    m_server.reset();
    m_env.reset();
    SharedSignInFailures::setMaxRowsForTests(0);
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSignInSeams::onePhoneSpeltTwoWaysHasOneBudget_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("IPv4, plain and mapped into IPv6") << "192.0.2.7"
                                                      << "::ffff:192.0.2.7" << true;
    QTest::newRow("IPv6, in small and capital letters") << "2001:db8:1:2::a7"
                                                        << "2001:DB8:1:2:0:0:0:A7" << true;
    QTest::newRow("link-local IPv6, with and without its zone") << "fe80::a7%lo"
                                                                << "fe80::a7" << true;
    // Two addresses are two phones: one's failures never shut the other out.
    QTest::newRow("the loopbacks of the two families") << "127.0.0.1"
                                                       << "::1" << false;
    QTest::newRow("two phones of one IPv6 network") << "2001:db8:1:2::a7"
                                                    << "2001:db8:1:2::a8" << false;
}

// One phone reaches the desk written one way, then another (a dual-stack
// socket, a router that writes IPv6 in capitals, a link-local peer with its
// zone): its failures at any target, counted in the school's file, are one
// address's whatever the writing, and the next try of either writing is
// refused once they are spent; two addresses keep a budget each.
void TestAttackSignInSeams::onePhoneSpeltTwoWaysHasOneBudget()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    // 127.0.0.2 and 127.0.0.3 play the phone, written the two ways.
    m_server->setPeerAddressOf([first, second](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return (v4 & 255) == 2 ? QHostAddress(first) : (v4 & 255) == 3 ? QHostAddress(second) : peer;
    });
    const quint16 port = m_server->serverPort();
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i) {
        const LanAnswer wrong = ass::signInFrom(port, QStringLiteral("127.0.0.%1").arg(2 + i % 2),
            ass::guardian(QStringLiteral("ADM-9%1").arg(i), QStringLiteral("0799 999 999")));
        QCOMPARE(wrong.status, 401);
        QVERIFY(wrong.message() != ass::kBlocked);
    }
    for (const QString &from : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        const LanAnswer own = ass::signInFrom(
            port, from, ass::guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")));
        // Two phones spent three and two of their five each.
        const bool spent = same;
        QCOMPARE(own.status, spent ? 401 : 200);
        QCOMPARE(own.message() == ass::kBlocked, spent);
    }
}

void TestAttackSignInSeams::aNameNoRowCanHoldIsBadInputNeverBusy_data()
{
    QTest::addColumn<QJsonObject>("body");
    // Past what the file's failure rows hold for a target: its failure could
    // never be counted, and the phone was told the desk was busy, to ask
    // again, for ever.
    QTest::newRow("an admission number of 1,100 letters")
        << ass::guardian(QString(1100, QLatin1Char('A')), QStringLiteral("0711 000 001"));
    QTest::newRow("an admission number past any learner's, given as the user name")
        << QJsonObject{{QStringLiteral("mode"), QStringLiteral("parent")},
               {QStringLiteral("username"), QString(600, QLatin1Char('7'))},
               {QStringLiteral("guardian_phone"), QStringLiteral("0711 000 001")}};
    QTest::newRow("a staff name past any account's")
        << ass::staff(QString(1100, QLatin1Char('x')), QStringLiteral("guess"));
}

// A name longer than any the school holds is bad input: refused at once with
// its reason (400), counted against nobody, never answered as if the desk
// were busy. The phone then signs in with its own right credential.
void TestAttackSignInSeams::aNameNoRowCanHoldIsBadInputNeverBusy()
{
    QFETCH(QJsonObject, body);
    const quint16 port = m_server->serverPort();
    for (int i = 0; i <= SchoolLanServer::kMaxFailedSignIns; ++i) {
        const LanAnswer answer = ass::signInFrom(port, QStringLiteral("127.0.0.4"), body);
        QCOMPARE(answer.status, 400);
        QVERIFY(!answer.message().isEmpty());
    }
    QCOMPARE(ass::signInFrom(port, QStringLiteral("127.0.0.4"),
                 ass::guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")))
                 .status,
        200);
}

void TestAttackSignInSeams::aProofThatProvesNothingTakesNoQueuedPlace_data()
{
    QTest::addColumn<QString>("proof");
    QTest::newRow("a made-up device token") << "made-up token";
    QTest::newRow("another account's device token") << "other's token";
    QTest::newRow("another account's one-time code") << "other's code";
    QTest::newRow("a one-time code past its time") << "lapsed code";
    QTest::newRow("a one-time code spent at another desk") << "spent code";
}

// A crowd of one IPv6 network fills its queued places with made-up names;
// a try for the head that carries a proof proving nothing of the head is
// one of the crowd: it takes no crowd try's place (none is turned away for
// it) and is itself told to ask again.
void TestAttackSignInSeams::aProofThatProvesNothingTakesNoQueuedPlace()
{
    QFETCH(QString, proof);
    const quint16 port = m_server->serverPort();
    QJsonObject forged = ass::staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    if (proof == QLatin1String("made-up token")) {
        forged.insert(QStringLiteral("device_token"), QStringLiteral("dGhpcyBpcyBubyB0b2tlbiBhdCBhbGw"));
    } else if (proof == QLatin1String("other's token")) {
        const LanAnswer teacher = ass::signInFrom(port, QStringLiteral("127.0.0.9"),
            ass::staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026")));
        QCOMPARE(teacher.status, 200);
        forged.insert(QStringLiteral("device_token"), teacher.json().value(QStringLiteral("device_token")));
    } else {
        const QString code = m_server->issueEnrolmentCode(LanTokenKind::Staff,
            proof == QLatin1String("other's code") ? QStringLiteral("tr.otieno") : QStringLiteral("head"));
        QVERIFY(!code.isEmpty());
        forged.insert(QStringLiteral("enrolment_code"), code);
        if (proof == QLatin1String("lapsed code"))
            QVERIFY(execSql(QStringLiteral("UPDATE lan_enrolment_codes SET expires = ?"),
                {Clock::nowUtc().toSecsSinceEpoch() - 1}));
        else if (proof == QLatin1String("spent code"))
            QVERIFY(otherDeskWrites(QStringLiteral("DELETE FROM lan_enrolment_codes;")));
    }
    // Every loopback address a phone of one /64.
    m_server->setPeerAddressOf([](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
    });
    PasswordChecks &checks = m_server->passwordChecksForTests();
    QSemaphore held;
    checks.setBeforeEachCheckForTests([&held] { held.acquire(); });
    const auto letGo = qScopeGuard([&] {
        checks.setBeforeEachCheckForTests({});
        held.release(1000);
        (void)QTest::qWaitFor([&] { return checks.running() + checks.waiting() == 0; }, 10000);
    });
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray received;
    };
    const auto send = [port](const QString &address, const QJsonObject &body) {
        auto client = std::make_unique<Client>();
        client->socket = std::make_unique<QTcpSocket>();
        QTcpSocket *socket = client->socket.get();
        QByteArray *received = &client->received;
        QObject::connect(
            socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
        socket->bind(QHostAddress(address));
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write(ass::loginRequest(body));
        return client;
    };
    const auto count = [](const std::vector<std::unique_ptr<Client>> &clients, const char *status) {
        return int(std::count_if(clients.begin(), clients.end(), [status](const auto &client) {
            return client->received.startsWith(QByteArray(QByteArray("HTTP/1.1 ") + status));
        }));
    };
    std::vector<std::unique_ptr<Client>> crowd;
    const int crowdSize = checks.inFlightLimit() + PasswordChecks::kMaxQueuedPerGroup;
    for (int i = 0; i < crowdSize; ++i)
        crowd.push_back(send(QStringLiteral("127.0.20.%1").arg(1 + i),
            ass::staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess"))));
    QTRY_COMPARE(checks.waiting(), PasswordChecks::kMaxQueuedPerGroup);
    QCOMPARE(checks.running(), checks.inFlightLimit());
    std::vector<std::unique_ptr<Client>> forger;
    forger.push_back(send(QStringLiteral("127.0.21.1"), forged));
    QTRY_COMPARE(count(forger, "503"), 1);
    QCOMPARE(count(crowd, "503"), 0);
    QCOMPARE(checks.waiting(), PasswordChecks::kMaxQueuedPerGroup);
}

// The head signs in with the right password and the one-time code the desk
// handed out; while the password is checked another desk (python3 on the
// same school file) takes the file's write lock and holds it past this
// desk's busy wait. The code could not be spent: the phone is told to ask
// again, never that its code was used already (it stands, unspent), and
// once the lock is given back the same try lets it in.
void TestAttackSignInSeams::aCodeTheFileCannotSpendIsNotCalledUsed()
{
    const QString code = m_server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("head"));
    QVERIFY(!code.isEmpty());
    QJsonObject right = ass::staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    right.insert(QStringLiteral("enrolment_code"), code);
    PasswordChecks &checks = m_server->passwordChecksForTests();
    QSemaphore held;
    checks.setBeforeEachCheckForTests([&held] { held.acquire(); });
    const auto letGo = qScopeGuard([&] {
        checks.setBeforeEachCheckForTests({});
        held.release(1000);
    });
    QTcpSocket phone;
    QByteArray received;
    QObject::connect(&phone, &QTcpSocket::readyRead, [&] { received += phone.readAll(); });
    QVERIFY(phone.bind(QHostAddress(QStringLiteral("127.0.0.6"))));
    phone.connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QVERIFY(phone.waitForConnected(5000));
    phone.write(ass::loginRequest(right));
    QTRY_COMPARE(checks.running(), 1);

    QProcess desk;
    desk.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                           "c.execute('BEGIN IMMEDIATE')\n"
                           "print('held', flush=True)\n"
                           "sys.stdin.readline()\n"
                           "c.execute('ROLLBACK')\n"),
            DatabaseManager::instance().dbPath()});
    QVERIFY(desk.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
    QSqlQuery wait(testConnection());
    QVERIFY(wait.exec(QStringLiteral("PRAGMA busy_timeout = 200")));
    const auto restoreWait
        = qScopeGuard([] { QSqlQuery(testConnection()).exec(QStringLiteral("PRAGMA busy_timeout = 5000")); });
    held.release(1);
    QVERIFY(QTest::qWaitFor([&] { return phone.state() == QAbstractSocket::UnconnectedState; }, 20000));
    received += phone.readAll();
    desk.write("\n");
    desk.closeWriteChannel();
    QVERIFY(desk.waitForFinished(20000));
    QVERIFY2(received.startsWith("HTTP/1.1 503 "), received.constData());
    QVERIFY(!received.contains("used already"));
    checks.setBeforeEachCheckForTests({});
    QCOMPARE(ass::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.6"), right).status, 200);
}

void TestAttackSignInSeams::madeUpNamesGrowTheSchoolFileNoFurther_data()
{
    QTest::addColumn<bool>("parents");      // made-up admission numbers, else made-up staff names
    QTest::addColumn<QString>("otherDesk"); // what another desk did to the table first
    QTest::newRow("made-up learners") << true << "";
    QTest::newRow("made-up staff names") << false << "";
    // A desk of an older build (or another program) writes rows past the
    // bound and never drops any: they count in it and are worked off.
    QTest::newRow("rows an older desk wrote past the bound") << true << "older";
    // A desk killed in the middle of its write leaves nothing of it.
    QTest::newRow("a desk killed while writing") << true << "killed";
    // Another desk holds the write lock while it writes: this desk's tries
    // wait for it, then drop what both wrote past the bound.
    QTest::newRow("a desk writing at the same moment") << true << "same moment";
    // A row of another form holds its target back, and is never dropped.
    QTest::newRow("a row of another form") << true << "garbled";
}

// A crowd of one IPv6 /64 makes a name up at every try, each from a fresh
// address of its network (it has as many as it likes, each with a budget of
// its own). Every made-up name is counted in the school's file as a target
// of its own: the table holds no more than its bound whatever the crowd or
// another desk wrote.
void TestAttackSignInSeams::madeUpNamesGrowTheSchoolFileNoFurther()
{
    QFETCH(bool, parents);
    QFETCH(QString, otherDesk);
    // Staff names made up from one /64 are slowed there: the crowd spreads
    // them over the /64s of its /48 instead.
    m_server->setPeerAddressOf([parents](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return QHostAddress(parents ? QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255)
                                    : QStringLiteral("2001:db8:1:%1::1").arg(v4 & 0xffff, 0, 16));
    });
    const quint16 port = m_server->serverPort();
    // The bound as one target's kept failures, to keep the crowd short; the
    // program's is SharedSignInFailures::kMaxRows.
    const int bound = SharedSignInFailures::kKeptPerTarget;
    SharedSignInFailures::setMaxRowsForTests(bound);
    const int tries = 3 * bound;
    const QString otherRows
        = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                         "SELECT 'learner' || char(31) || 'OTHER-' || i, printf('%016x', i), %2 FROM n")
              .arg(tries)
              .arg(Clock::nowUtc().toSecsSinceEpoch());
    QProcess desk;
    if (otherDesk == QLatin1String("older")) {
        QVERIFY(otherDeskWrites(otherRows + QLatin1Char(';')));
    } else if (otherDesk == QLatin1String("garbled")) {
        QVERIFY(otherDeskWrites(QStringLiteral("PRAGMA ignore_check_constraints = 1; INSERT INTO "
                                               "lan_sign_in_failures (target, address_tag, failed_at) "
                                               "VALUES ('learner' || char(31) || 'OTHER', x'00', %1);")
                                    .arg(Clock::nowUtc().toSecsSinceEpoch())));
    } else if (!otherDesk.isEmpty()) {
        const bool killed = otherDesk == QLatin1String("killed");
        desk.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import os, sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                               "c.execute('BEGIN IMMEDIATE')\n"
                               "c.execute(sys.argv[2])\n"
                               "c.execute('DELETE FROM lan_sign_in_failures WHERE rowid % 2 = 0')\n"
                               "print('held', flush=True)\n"
                               "time.sleep(0.3)\n"
                               "if sys.argv[3] == 'killed':\n"
                               "    os._exit(9)\n"
                               "c.execute('COMMIT')\n"),
                DatabaseManager::instance().dbPath(), otherRows, otherDesk});
        QVERIFY(desk.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
        if (killed)
            QVERIFY(desk.waitForFinished(20000));
    }
    for (int i = 0; i < tries; ++i) {
        const QJsonObject body = parents
            ? ass::guardian(QStringLiteral("MADE-UP-%1").arg(i), QStringLiteral("0799 999 999"))
            : ass::staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess"));
        QCOMPARE(ass::signInFrom(port, QStringLiteral("127.0.30.%1").arg(1 + i), body).status, 401);
    }
    if (desk.state() != QProcess::NotRunning)
        QVERIFY(desk.waitForFinished(20000));
    if (otherDesk == QLatin1String("garbled"))
        QCOMPARE(scalarOf(QStringLiteral(
                              "SELECT COUNT(*) FROM lan_sign_in_failures WHERE typeof(address_tag) = 'blob'"))
                     .toInt(),
            1);
    // A row of another form is kept beside the bound, never counted in it
    // (it would make each write drop a row that counts).
    const int rows = scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures WHERE "
                                             "typeof(address_tag) = 'text'"))
                         .toInt();
    QVERIFY2(rows <= bound, qPrintable(QString::number(rows)));
    // The bound drops the crowd's own rows first: the table is full of
    // failures that still count.
    QVERIFY2(rows >= bound - 1, qPrintable(QString::number(rows)));
}

void TestAttackSignInSeams::aFloodTellsNoRealNameFromAMadeUpOne_data()
{
    QTest::addColumn<bool>("parents"); // the name guessed is a learner's admission number, else a staff name
    QTest::addColumn<int>("failedFirst");  // the crowd's failures at it before the flood
    QTest::addColumn<int>("namesBlocked"); // made-up names the crowd blocks next, before the flood
    QTest::addColumn<bool>(
        "lifted"); // its block is lifted in the file (a desk that never saw it lets it try)
    QTest::newRow("a learner, five failures") << true << SchoolLanServer::kMaxFailedSignIns << 0 << false;
    QTest::newRow("a learner, blocked") << true << SchoolLanServer::kMaxFailedSignInsPerTarget << 0 << false;
    QTest::newRow("a staff name, blocked")
        << false << SchoolLanServer::kMaxFailedSignInsPerTarget << 0 << false;
    // Blocked names past what the table holds: only blocked targets are
    // left to drop, and the oldest block is lifted in the file (never every
    // sign-in refused as busy). The desk that counted it still refuses.
    QTest::newRow("a learner blocked first, then more blocked names than the table holds")
        << true << SchoolLanServer::kMaxFailedSignInsPerTarget << 3 << true;
}

// A crowd fails at a name, floods the table past its bound with names made
// up at two desks, then guesses the name again at a desk of the school that
// never saw it (its memory holds nothing; only the file counts), and at the
// first desk: the answers are the same whether the name is the school's or
// made up, and the failures it had stand through a flood of names the crowd
// made up (a blocked learner or account stays blocked at every desk).
// Bounding only made-up names' rows would have lifted a made-up name's count
// and kept a real one's.
void TestAttackSignInSeams::aFloodTellsNoRealNameFromAMadeUpOne()
{
    QFETCH(bool, parents);
    QFETCH(int, failedFirst);
    QFETCH(int, namesBlocked);
    QFETCH(bool, lifted);
    const int bound = 30;
    const int flood = bound + 10;
    SharedSignInFailures::setMaxRowsForTests(bound);
    int fresh = 0;
    const auto freshAddress = [&fresh] {
        ++fresh;
        return QStringLiteral("127.0.%1.%2").arg(40 + fresh / 200).arg(1 + fresh % 200);
    };
    const auto guess = [parents](const QString &name) {
        return parents ? ass::guardian(name, QStringLiteral("0799 999 999"))
                       : ass::staff(name, QStringLiteral("guess"));
    };
    const auto madeUp
        = [](const QString &name) { return ass::guardian(name, QStringLiteral("0799 999 999")); };
    // Each try's answer as the crowd reads it: refused as a wrong guess (1)
    // or as blocked (2); and the table's rows after the flood.
    const auto answers = [&](const QString &name) {
        SchoolLanServer floodDesk;
        SchoolLanServer laterDesk;
        if (!floodDesk.start(0) || !laterDesk.start(0))
            return QList<int>{-1};
        const quint16 first = m_server->serverPort();
        QList<int> seen;
        const auto read = [](const LanAnswer &answer) {
            return answer.status != 401 ? answer.status : answer.message() == ass::kBlocked ? 2 : 1;
        };
        for (int i = 0; i < failedFirst; ++i)
            seen << read(ass::signInFrom(first, freshAddress(), guess(name)));
        for (int n = 0; n < namesBlocked; ++n) {
            for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
                seen << read(ass::signInFrom(
                    first, freshAddress(), madeUp(QStringLiteral("BLOCKED-%1-%2").arg(name).arg(n))));
        }
        for (int i = 0; i < flood; ++i)
            seen << read(ass::signInFrom(i % 2 ? floodDesk.serverPort() : first, freshAddress(),
                madeUp(QStringLiteral("FLOOD-%1-%2").arg(name).arg(i))));
        seen << scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures")).toInt();
        for (int i = failedFirst; i <= SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            seen << read(ass::signInFrom(laterDesk.serverPort(), freshAddress(), guess(name)));
        seen << read(ass::signInFrom(first, freshAddress(), guess(name)));
        return seen;
    };
    const QList<int> real = answers(parents ? QStringLiteral("ADM-001") : QStringLiteral("head"));
    QVERIFY(execSql(QStringLiteral("DELETE FROM lan_sign_in_failures")));
    const QList<int> made = answers(parents ? QStringLiteral("ADM-404") : QStringLiteral("nobody"));
    QCOMPARE(real, made);
    // No try before the later desk's was blocked; the flood, at both desks,
    // left the table within its bound.
    const int before = failedFirst + namesBlocked * SchoolLanServer::kMaxFailedSignInsPerTarget + flood;
    QCOMPARE(real.mid(0, before).count(1), before);
    QVERIFY(real.at(before) <= bound);
    // At the later desk the name's earlier failures still count: it is
    // blocked at its tenth failure, unless its block was lifted.
    const QList<int> later = real.mid(before + 1, real.size() - before - 2);
    QCOMPARE(later.count(2), lifted ? 0 : 1);
    QCOMPARE(later.constLast(), lifted ? 1 : 2);
    // The first desk refuses it either way.
    QCOMPARE(real.constLast(), 2);
}

QTEST_MAIN(TestAttackSignInSeams)
#include "tst_attacksigninseams.moc"
