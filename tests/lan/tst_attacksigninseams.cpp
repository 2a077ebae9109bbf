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

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_signin_seams {

const QString kBlocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");

QJsonObject staff(const QString &user, const QString &password)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
}

QJsonObject guardian(const QString &admissionNo, const QString &phone)
{
    return {{QStringLiteral("mode"), QStringLiteral("parent")}, {QStringLiteral("admission_no"), admissionNo},
        {QStringLiteral("guardian_phone"), phone}};
}

QByteArray loginRequest(const QJsonObject &body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// One sign-in from the IPv4 loopback address `from`, read to the server's close.
LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body)
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    if (!client.bind(QHostAddress(from)))
        return {};
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    client.write(loginRequest(body));
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 10000))
        return {};
    received += client.readAll();
    LanAnswer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    answer.status = received.mid(9, 3).toInt();
    return answer;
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
    QTest::addColumn<bool>("parents"); // made-up admission numbers, else made-up staff names
    QTest::newRow("made-up learners") << true;
    QTest::newRow("made-up staff names") << false;
}

// A crowd of one IPv6 /64 makes a name up at every try, each from a fresh
// address of its network (it has as many as it likes, each with a budget of
// its own). Every made-up name is counted in the school's file as a target
// of its own, so nothing but the rows' half hour bounds the table: measured
// on the large school (bench_storedcopies, made-up crowd), a failed try's
// work in the file stays about 0.25 ms however full, but a million live rows
// take 133 MiB of the school file (and of its every backup), and the pages
// stay in the file once the rows age out. The table should hold no more
// than the school's own targets' kept failures and a bounded share for
// names that are none.
void TestAttackSignInSeams::madeUpNamesGrowTheSchoolFileNoFurther()
{
    QFETCH(bool, parents);
    // Staff names made up from one /64 are slowed there: the crowd spreads
    // them over the /64s of its /48 instead.
    m_server->setPeerAddressOf([parents](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return QHostAddress(parents ? QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255)
                                    : QStringLiteral("2001:db8:1:%1::1").arg(v4 & 0xffff, 0, 16));
    });
    const quint16 port = m_server->serverPort();
    // The school's targets: two accounts, one learner's parents, the code.
    const int ownTargets = 4;
    const int bound = ownTargets * SharedSignInFailures::kKeptPerTarget;
    const int tries = 2 * bound;
    for (int i = 0; i < tries; ++i) {
        const QJsonObject body = parents
            ? ass::guardian(QStringLiteral("MADE-UP-%1").arg(i), QStringLiteral("0799 999 999"))
            : ass::staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess"));
        QCOMPARE(ass::signInFrom(port, QStringLiteral("127.0.30.%1").arg(1 + i), body).status, 401);
    }
    const int rows = scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures")).toInt();
    QEXPECT_FAIL("", "made-up names are each a target of their own in the school file, bounded by age alone",
        Continue);
    QVERIFY2(rows <= bound, qPrintable(QString::number(rows)));
}

QTEST_MAIN(TestAttackSignInSeams)
#include "tst_attacksigninseams.moc"
