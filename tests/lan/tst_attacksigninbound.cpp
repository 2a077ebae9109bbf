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

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// The bound on the sign-in failures the school's desks share in its file,
// attacked from outside: rows another program wrote past the bound, in the
// program's form or another, and a crowd that lays blocked names at the old
// end of the table before it floods it, with names of one failure or of
// several; a real name and a made-up one go through the same sequence and
// must be answered and kept alike.
class TestAttackSignInBound : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowsAnotherProgramWroteLiftNoBlock_data();
    void rowsAnotherProgramWroteLiftNoBlock();
    void aBlockAtTheOldEndCostsAFlood_data();
    void aBlockAtTheOldEndCostsAFlood();
    void aNetworksWaitTellsNoAccountFromAMadeUpName();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_signin_bound {

using namespace orvanta::test::signin;

const QString kBlocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");

LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body)
{
    return signin::signInFrom(port, from, body, 10000);
}

QJsonObject wrongPhone(const QString &admissionNo)
{
    return guardian(admissionNo, QStringLiteral("0799 999 999"));
}

// Each try from an address of its own (an IPv6 network gives a crowd as
// many as it likes), so that no address budget ever binds.
class Addresses
{
public:
    QString next()
    {
        ++m_used;
        return QStringLiteral("127.%1.%2.%3")
            .arg(60 + m_used / 40000)
            .arg((m_used / 200) % 200)
            .arg(1 + m_used % 200);
    }

private:
    int m_used = 0;
};

int rowsOf(const QString &target)
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures WHERE target = ?"), {target})
        .toInt();
}

// The target the file counts a learner's parents' failures under, read
// back from the rows the first try at it wrote.
QString targetOfLatestRow()
{
    return scalarOf(
        QStringLiteral("SELECT target FROM lan_sign_in_failures WHERE target NOT LIKE char(31) || '%' "
                       "ORDER BY rowid DESC LIMIT 1"))
        .toString();
}

} // namespace attack_signin_bound

namespace asib = attack_signin_bound;

void TestAttackSignInBound::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    const int id = insertLearner(QStringLiteral("ADM-001"));
    QVERIFY(id > 0);
    QVERIFY(
        execSql(QStringLiteral("UPDATE students SET guardian_phone = '0711 000 001' WHERE id = ?"), {id}));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInBound::cleanup()
{
    m_server.reset();
    m_env.reset();
    SharedSignInFailures::setMaxRowsForTests(0);
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSignInBound::rowsAnotherProgramWroteLiftNoBlock_data()
{
    // What the other program writes, as the SELECT of an INSERT over n(i)
    // (%1: the time now at the desks).
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("count");    // how many
    QTest::addColumn<bool>("ownForm"); // rows of the program's form (the bound may drop them)
    // Rows the bound may not drop (each holds its own target back) fill the
    // table past its bound: were they counted in what is over, every write
    // would drop that many of the rows that still count, the blocked
    // learner's among them, and no desk would share a budget any more.
    QTest::newRow("tags of another form")
        << QStringLiteral("'learner' || char(31) || 'OTHER-' || i, x'00', %1") << 60 << false;
    QTest::newRow("times written as text") << QStringLiteral(
        "'learner' || char(31) || 'OTHER-' || i, hex(randomblob(8)), datetime(%1, 'unixepoch')")
                                           << 60 << false;
    QTest::newRow("targets of another form")
        << QStringLiteral("CAST('OTHER-' || i AS BLOB), hex(randomblob(8)), %1") << 60 << false;
    QTest::newRow("times as real numbers") << QStringLiteral("'learner' || char(31) || 'OTHER-' || i, "
                                                             "hex(randomblob(8)), %1.5")
                                           << 60 << false;
    // Rows of the program's form an older desk wrote (it bounds nothing),
    // names as long as a sign-in takes, an hour behind on its own clock:
    // worked off a few dozen a write, the crowd's first.
    QTest::newRow("128-character names an older desk wrote, an hour behind") << QStringLiteral(
        "'learner' || char(31) || hex(zeroblob(60)) || substr('0000000' || i, -8), hex(randomblob(8)), %1 - "
        "3600") << 100000 << true;
}

// A learner's parents' sign-in is blocked by a crowd at one desk; another
// program writes rows into the table past its bound; the crowd makes a few
// more tries at made-up names (each write brings the table back to its
// bound). A desk of the school that never saw the learner refuses it still:
// the failures that count were not dropped for rows the bound may not drop.
void TestAttackSignInBound::rowsAnotherProgramWroteLiftNoBlock()
{
    QFETCH(QString, rows);
    QFETCH(int, count);
    QFETCH(bool, ownForm);
    const int bound = 40;
    SharedSignInFailures::setMaxRowsForTests(bound);
    asib::Addresses addresses;
    const quint16 port = m_server->serverPort();
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
        QCOMPARE(asib::signInFrom(port, addresses.next(), asib::wrongPhone(QStringLiteral("ADM-001"))).status,
            401);
    const QString blocked = asib::targetOfLatestRow();
    QCOMPARE(asib::rowsOf(blocked), SchoolLanServer::kMaxFailedSignInsPerTarget);
    QVERIFY(otherDeskWrites(
        QStringLiteral(
            "PRAGMA ignore_check_constraints = 1; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
            "SELECT i + 1 FROM n WHERE i < %1) INSERT INTO lan_sign_in_failures (target, address_tag, "
            "failed_at) SELECT ")
            .arg(count)
        + rows.arg(Clock::nowUtc().toSecsSinceEpoch()) + QStringLiteral(" FROM n;")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            asib::signInFrom(port, addresses.next(), asib::wrongPhone(QStringLiteral("MADE-UP-%1").arg(i)))
                .status,
            401);
    QCOMPARE(asib::rowsOf(blocked), SchoolLanServer::kMaxFailedSignInsPerTarget);
    SchoolLanServer laterDesk;
    QVERIFY(laterDesk.start(0));
    const LanAnswer later = asib::signInFrom(
        laterDesk.serverPort(), addresses.next(), asib::wrongPhone(QStringLiteral("ADM-001")));
    QCOMPARE(later.status, 401);
    QCOMPARE(later.message(), asib::kBlocked);
    if (!ownForm) {
        // The rows of the program's form stay within the bound.
        const int kept
            = scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures WHERE typeof(failed_at) "
                                      "= 'integer' AND typeof(target) = 'text' AND typeof(address_tag) = "
                                      "'text'"))
                  .toInt();
        QVERIFY2(kept <= bound, qPrintable(QString::number(kept)));
    }
}

void TestAttackSignInBound::aBlockAtTheOldEndCostsAFlood_data()
{
    QTest::addColumn<int>("failuresPerName"); // the flood's failures at each name it makes up
    QTest::newRow("a flood of one-failure names") << 1;
    QTest::newRow("a flood of two-failure names") << 2;
    QTest::newRow("a flood of four-failure names") << 4;
    QTest::newRow("a flood of names one short of their limit")
        << SchoolLanServer::kMaxFailedSignInsPerTarget - 1;
}

// The crowd blocks a name, then two made-up names right after it, so that
// the oldest rows of the table (the window the bound chooses from) are all
// of blocked names; then it floods the table with made-up names, a few
// failures each. The name's block is lifted in the file only once the
// flood has filled the table to its bound; and the same sequence at a real
// learner and at a made-up admission number gives the same answers and
// lifts at the same try. Once the table is held at its bound, each further
// block at its old end goes for about its own failures' worth of tries
// (the measured second lift): the flood is paid once a window.
void TestAttackSignInBound::aBlockAtTheOldEndCostsAFlood()
{
    QFETCH(int, failuresPerName);
    const int bound = 60;
    SharedSignInFailures::setMaxRowsForTests(bound);
    const int limit = SchoolLanServer::kMaxFailedSignInsPerTarget;
    struct Run
    {
        QList<int> answers;
        int firstLift = -1;
        int secondLift = -1;
    };
    const auto run = [&](const QString &name) {
        Run seen;
        asib::Addresses addresses;
        const quint16 port = m_server->serverPort();
        const auto read = [](const LanAnswer &answer) {
            return answer.status != 401 ? answer.status : answer.message() == asib::kBlocked ? 2 : 1;
        };
        for (int i = 0; i < limit; ++i)
            seen.answers << read(asib::signInFrom(port, addresses.next(), asib::wrongPhone(name)));
        const QString first = asib::targetOfLatestRow();
        for (int i = 0; i < limit; ++i)
            seen.answers << read(
                asib::signInFrom(port, addresses.next(), asib::wrongPhone(name + QStringLiteral("-X"))));
        const QString second = asib::targetOfLatestRow();
        for (int i = 0; i < limit; ++i)
            seen.answers << read(
                asib::signInFrom(port, addresses.next(), asib::wrongPhone(name + QStringLiteral("-Y"))));
        for (int tries = 1; tries <= 3 * bound && seen.secondLift < 0; ++tries) {
            const QString madeUp = QStringLiteral("FLOOD-%1-%2").arg(name).arg((tries - 1) / failuresPerName);
            seen.answers << read(asib::signInFrom(port, addresses.next(), asib::wrongPhone(madeUp)));
            if (seen.firstLift < 0 && asib::rowsOf(first) < limit)
                seen.firstLift = tries;
            if (seen.secondLift < 0 && asib::rowsOf(second) < limit)
                seen.secondLift = tries;
        }
        return seen;
    };
    const Run real = run(QStringLiteral("ADM-001"));
    QVERIFY(execSql(QStringLiteral("DELETE FROM lan_sign_in_failures")));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
    const Run made = run(QStringLiteral("ADM-404"));
    QCOMPARE(real.answers, made.answers);
    QCOMPARE(real.firstLift, made.firstLift);
    QCOMPARE(real.secondLift, made.secondLift);
    // The block stood until the table was full: the three blocks' rows, the
    // clock row and the flood's rows make the bound.
    QVERIFY2(real.firstLift >= bound - 3 * limit - 1, qPrintable(QString::number(real.firstLift)));
    qInfo("first lift after %d flood tries (bound %d); the next block at the old end after %d more",
        real.firstLift, bound, real.secondLift - real.firstLift);
}

// A crowd of one IPv6 /64 sends a few staff tries at made-up names at once
// (each refused), then times one wrong try at a name it wants to know about
// and one at a name it made up, each from a fresh address of its network:
// the answers must take about as long, or the wait tells which names are
// accounts, which no budget or answer of the school's may.
void TestAttackSignInBound::aNetworksWaitTellsNoAccountFromAMadeUpName()
{
    m_server->setPeerAddressOf([](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
    });
    const quint16 port = m_server->serverPort();
    const int crowd = PasswordChecks::kMaxQueuedPerGroup - 1;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> received(static_cast<size_t>(crowd));
    for (int i = 0; i < crowd; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        QByteArray *into = &received[size_t(i)];
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, into] { *into += raw->readAll(); });
        QVERIFY(raw->bind(QHostAddress(QStringLiteral("127.0.70.%1").arg(1 + i))));
        raw->connectToHost(QHostAddress::LocalHost, port);
        const QByteArray json
            = QJsonDocument(asib::staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess")))
                  .toJson(QJsonDocument::Compact);
        raw->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   "Content-Length: "
            + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        sockets.push_back(std::move(socket));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(received.begin(), received.end(),
                                 [](const QByteArray &answer) { return answer.startsWith("HTTP/1.1 401 "); }),
        30000);
    const auto timed = [port](const QString &from, const QString &name) {
        QElapsedTimer clock;
        clock.start();
        const LanAnswer answer = asib::signInFrom(port, from, asib::staff(name, QStringLiteral("guess")));
        return answer.status == 401 ? clock.elapsed() : -1;
    };
    const qint64 account = timed(QStringLiteral("127.0.71.1"), QStringLiteral("head"));
    const qint64 madeUp = timed(QStringLiteral("127.0.71.2"), QStringLiteral("nobody-else"));
    QVERIFY(account >= 0 && madeUp >= 0);
    qInfo("a wrong try at an account answered in %lld ms, at a made-up name in %lld ms", account, madeUp);
    QVERIFY2(qAbs(account - madeUp) < crowd * PasswordChecks::kUnprovenDelayStepMs / 2,
        qPrintable(QStringLiteral("%1 %2").arg(account).arg(madeUp)));
}

QTEST_MAIN(TestAttackSignInBound)
#include "tst_attacksigninbound.moc"
