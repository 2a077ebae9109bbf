#include "core/lan/PasswordChecks.h"
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace orvanta;
using namespace orvanta::test;

// The staff sign-in's queue attacked from outside: whatever a refused try
// named (a made-up name, an account, a disabled, locked or first-password
// account, the right password or a wrong one), its network's next try waits
// the same; and under a crowd that earned the longest wait, a phone that
// proves its account is served at once and an honest sign-in without a
// proof within the bound.
class TestAttackSignInQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aRefusalSlowsTheNetworkAlikeWhateverItNamed_data();
    void aRefusalSlowsTheNetworkAlikeWhateverItNamed();
    void underTheCrowdsLongestWaitTheHonestAreServed();
    void theNewestTryGivesWayWhateverItNamed_data();
    void theNewestTryGivesWayWhateverItNamed();
    void anAccountsOwnHashTakesAsLongAsAMadeUpName_data();
    void anAccountsOwnHashTakesAsLongAsAMadeUpName();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_signin_queue {

using namespace orvanta::test::signin;

const QString kPassword = QStringLiteral("Head#2026");

// Every 127.0.70.x peer is one address of a single IPv6 /64 (a crowd has as
// many as it likes), every 127.0.90.x one of another.
void onTwoNetworks(SchoolLanServer &server)
{
    server.setPeerAddressOf([](const QHostAddress &peer) {
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        if (!isIpv4)
            return peer;
        const int network = (v4 >> 8) & 255;
        return QHostAddress(QStringLiteral("2001:db8:%1::%2").arg(network).arg(v4 & 255));
    });
}

// Tries sent at once, each from an address of its own, answered as they
// come.
class Crowd
{
public:
    explicit Crowd(quint16 port)
        : m_port(port)
    { }

    bool send(const QString &from, const QJsonObject &body)
    {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        m_answers.push_back(std::make_unique<QByteArray>());
        QByteArray *into = m_answers.back().get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, into] { *into += raw->readAll(); });
        if (!raw->bind(QHostAddress(from)))
            return false;
        raw->connectToHost(QHostAddress::LocalHost, m_port);
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        raw->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   "Content-Length: "
            + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        m_sockets.push_back(std::move(socket));
        return true;
    }

    // Wrong tries at made-up names from 127.0.70.first on.
    bool sendWrong(int first, int count, const QString &prefix)
    {
        for (int i = first; i < first + count; ++i) {
            if (!send(QStringLiteral("127.0.70.%1").arg(i),
                    staff(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("guess"))))
                return false;
        }
        return true;
    }

    QByteArray answer(size_t i) const { return *m_answers.at(i); }

    // Every try sent was answered `status`.
    bool allAnswered(int status, int waitMs) const
    {
        const QByteArray expected = "HTTP/1.1 " + QByteArray::number(status) + ' ';
        return QTest::qWaitFor(
            [&] {
                return std::all_of(m_answers.begin(), m_answers.end(),
                    [&](const std::unique_ptr<QByteArray> &answer) { return answer->startsWith(expected); });
            },
            waitMs * kSanitizerSlowdown);
    }

private:
    quint16 m_port;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::vector<std::unique_ptr<QByteArray>> m_answers;
};

} // namespace attack_signin_queue

namespace asiq = attack_signin_queue;

void TestAttackSignInQueue::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(
        QStringLiteral("head"), asiq::kPassword, QStringLiteral("Principal"), QStringLiteral("Head")));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSignInQueue::cleanup()
{
    m_server.reset();
    m_env.reset();
    Clock::reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSignInQueue::aRefusalSlowsTheNetworkAlikeWhateverItNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // SQL run on head's row first (empty: none).
    QTest::addColumn<QString>("account");
    // Both tries from this address (v4: the address is the group), or from
    // two addresses of one mapped /64.
    QTest::addColumn<QString>("from");
    // The desk's wall clock stepped between the two tries (seconds).
    QTest::addColumn<qint64>("clockStep");
    const QString wrong = QStringLiteral("guess");
    const QString disabled = QStringLiteral("UPDATE users SET active = 0 WHERE username = 'head'");
    const QString locked = QStringLiteral("UPDATE users SET locked_until = '%1' WHERE username = 'head'")
                               .arg(Clock::nowUtc().addSecs(600).toString(Qt::ISODate));
    const QString firstPassword
        = QStringLiteral("UPDATE users SET must_change_password = 1 WHERE username = 'head'");
    const QString v4 = QStringLiteral("127.0.80.1");
    const QString v6 = QStringLiteral("::1");
    const QString net = QStringLiteral("/64");
    QTest::newRow("made-up name, 127.0.80.1") << "nobody" << wrong << QString() << v4 << qint64(0);
    QTest::newRow("account, wrong, 127.0.80.1") << "head" << wrong << QString() << v4 << qint64(0);
    QTest::newRow("account spelt HEAD, wrong, ::1") << "HEAD" << wrong << QString() << v6 << qint64(0);
    QTest::newRow("first-password account, wrong, ::1")
        << "head" << wrong << firstPassword << v6 << qint64(0);
    QTest::newRow("disabled account, wrong, /64") << "head" << wrong << disabled << net << qint64(0);
    // The right password of an account that may not sign in is refused as
    // a wrong one is: the network's wait must not tell it was right.
    QTest::newRow("disabled account, right, 127.0.80.1")
        << "head" << asiq::kPassword << disabled << v4 << qint64(0);
    QTest::newRow("disabled account, right, ::1") << "head" << asiq::kPassword << disabled << v6 << qint64(0);
    // The wait is kept on the steady clock: a wall clock set back or on
    // lifts none of it.
    QTest::newRow("made-up name, clock set back an hour, /64")
        << "nobody" << wrong << QString() << net << qint64(-3600);
    QTest::newRow("account, clock set on a day, ::1") << "head" << wrong << QString() << v6 << qint64(86400);
    QTest::newRow("locked account, right, /64") << "head" << asiq::kPassword << locked << net << qint64(0);
}

void TestAttackSignInQueue::aRefusalSlowsTheNetworkAlikeWhateverItNamed()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, account);
    QFETCH(QString, from);
    QFETCH(qint64, clockStep);
    if (clockStep != 0)
        Clock::setFixed(Clock::nowUtc());
    if (!account.isEmpty())
        QVERIFY(execSql(account));
    asiq::onTwoNetworks(*m_server);
    const bool mapped = from == QLatin1String("/64");
    const QString first = mapped ? QStringLiteral("127.0.70.1") : from;
    const QString second = mapped ? QStringLiteral("127.0.70.2") : from;
    const quint16 port = m_server->serverPort();
    const LanAnswer refused = signin::signInFrom(port, first, signin::staff(name, password), 10000);
    QCOMPARE(refused.status, 401);
    QVERIFY2(!refused.body.contains("password_change_required"), refused.body.constData());
    if (clockStep != 0)
        Clock::stepPinnedWall(clockStep);
    QElapsedTimer clock;
    clock.start();
    const LanAnswer probe = signin::signInFrom(
        port, second, signin::staff(QStringLiteral("probe"), QStringLiteral("guess")), 10000);
    const qint64 waited = clock.elapsed();
    QCOMPARE(probe.status, 401);
    // One failure's wait, less the timer's slack.
    QVERIFY2(waited >= PasswordChecks::kUnprovenDelayStepMs - 10, qPrintable(QString::number(waited)));
}

void TestAttackSignInQueue::underTheCrowdsLongestWaitTheHonestAreServed()
{
    asiq::onTwoNetworks(*m_server);
    const quint16 port = m_server->serverPort();
    // The owner's phone signed in before, from another network.
    const LanAnswer before = signin::signInFrom(
        port, QStringLiteral("127.0.90.1"), signin::staff(QStringLiteral("head"), asiq::kPassword));
    QCOMPARE(before.status, 200);
    const QString deviceToken
        = QJsonDocument::fromJson(before.body).object().value(QStringLiteral("device_token")).toString();
    QVERIFY(!deviceToken.isEmpty());
    // Waves of wrong tries from one /64 until its wait is past the bound
    // (45 failures would be 4.5 s unbounded).
    const int wave = PasswordChecks::kMaxQueuedPerGroup - 1;
    for (int i = 0; i < 3; ++i) {
        asiq::Crowd earlier(port);
        QVERIFY(earlier.sendWrong(1 + i * wave, wave, QStringLiteral("crowd")));
        QVERIFY(earlier.allAnswered(401, 20000));
    }
    // A wave waiting its wait, and alongside it the owner's phone with its
    // token and a colleague's first sign-in without one, from the same /64.
    asiq::Crowd waiting(port);
    QVERIFY(waiting.sendWrong(100, wave - 1, QStringLiteral("late")));
    QTest::qWait(300);
    QElapsedTimer phoneClock;
    phoneClock.start();
    QJsonObject proven = signin::staff(QStringLiteral("head"), asiq::kPassword);
    proven.insert(QStringLiteral("device_token"), deviceToken);
    const LanAnswer phone = signin::signInFrom(port, QStringLiteral("127.0.70.200"), proven, 10000);
    const qint64 phoneMs = phoneClock.elapsed();
    QCOMPARE(phone.status, 200);
    QElapsedTimer honestClock;
    honestClock.start();
    const LanAnswer honest = signin::signInFrom(
        port, QStringLiteral("127.0.70.201"), signin::staff(QStringLiteral("head"), asiq::kPassword), 10000);
    const qint64 honestMs = honestClock.elapsed();
    QCOMPARE(honest.status, 200);
    qInfo("under a crowd of %d failures: the owner's phone with its token in %lld ms, a sign-in without "
          "one in %lld ms",
        3 * wave, phoneMs, honestMs);
    QVERIFY2(phoneMs < PasswordChecks::kUnprovenDelayMaxMs / 3, qPrintable(QString::number(phoneMs)));
    // The bound, plus the checks of the wave ahead of it.
    QVERIFY2(honestMs < PasswordChecks::kUnprovenDelayMaxMs + 1500, qPrintable(QString::number(honestMs)));
    QVERIFY2(honestMs >= PasswordChecks::kUnprovenDelayMaxMs - 400, qPrintable(QString::number(honestMs)));
    QVERIFY(waiting.allAnswered(401, 10000));
}

void TestAttackSignInQueue::theNewestTryGivesWayWhateverItNamed_data()
{
    QTest::addColumn<QString>("newest");
    QTest::newRow("at an account") << "head";
    QTest::newRow("at an account spelt Head") << "Head";
    QTest::newRow("at a made-up name") << "nobody";
}

// A /64's places all taken by tries waiting the network's wait, the newest
// at `newest`; a phone with its device token needs a place: the newest try
// gives way (503, ask again), whatever name it was at, and the others are
// answered as before.
void TestAttackSignInQueue::theNewestTryGivesWayWhateverItNamed()
{
    QFETCH(QString, newest);
    asiq::onTwoNetworks(*m_server);
    const quint16 port = m_server->serverPort();
    const LanAnswer before = signin::signInFrom(
        port, QStringLiteral("127.0.90.1"), signin::staff(QStringLiteral("head"), asiq::kPassword));
    QCOMPARE(before.status, 200);
    const QString deviceToken
        = QJsonDocument::fromJson(before.body).object().value(QStringLiteral("device_token")).toString();
    const int places = PasswordChecks::kMaxQueuedPerGroup;
    {
        // A wait of a second and a half, so the next tries stay queued.
        asiq::Crowd earlier(port);
        QVERIFY(earlier.sendWrong(1, places - 1, QStringLiteral("crowd")));
        QVERIFY(earlier.allAnswered(401, 20000));
    }
    asiq::Crowd queued(port);
    QVERIFY(queued.sendWrong(100, places - 1, QStringLiteral("queued")));
    QTest::qWait(150);
    QVERIFY(queued.send(QStringLiteral("127.0.70.200"), signin::staff(newest, QStringLiteral("guess"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->passwordChecksForTests().waiting(), places, 2000);
    QJsonObject proven = signin::staff(QStringLiteral("head"), asiq::kPassword);
    proven.insert(QStringLiteral("device_token"), deviceToken);
    const LanAnswer phone = signin::signInFrom(port, QStringLiteral("127.0.70.201"), proven, 10000);
    QCOMPARE(phone.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(queued.answer(size_t(places - 1)).startsWith("HTTP/1.1 503 "), 1000);
    for (int i = 0; i < places - 1; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(queued.answer(size_t(i)).startsWith("HTTP/1.1 401 "), 10000);
}

void TestAttackSignInQueue::anAccountsOwnHashTakesAsLongAsAMadeUpName_data()
{
    // The hash stored on head's row.
    QTest::addColumn<QString>("hash");
    QTest::newRow("an older, cheaper count") << SecurityUtils::hashPassword(
        asiq::kPassword, QByteArray("fixed-salt-16byt"), SecurityUtils::kMinimumPbkdf2Iterations);
    QTest::newRow("a count past the program's bound")
        << QStringLiteral("pbkdf2_sha256$99999999$%1$%2")
               .arg(QString(32, QLatin1Char('a')), QString(64, QLatin1Char('b')));
    QTest::newRow("no hash at all") << QStringLiteral("");
}

// An account whose stored hash costs less to check than the current count
// (written before the count was raised and not signed in to since, or
// damaged) must be answered no sooner than a made-up name, whose check runs
// at the current count; each try from a network of its own, so that no wait
// is earned.
void TestAttackSignInQueue::anAccountsOwnHashTakesAsLongAsAMadeUpName()
{
    QFETCH(QString, hash);
    SecurityUtils::setAccountPasswordIterationsForTests(120000);
    QVERIFY(execSql(QStringLiteral("UPDATE users SET password_hash = ? WHERE username = 'head'"), {hash}));
    const quint16 port = m_server->serverPort();
    const auto fastest = [port](const QString &name, int network) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 1; i <= 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            const LanAnswer answer
                = signin::signInFrom(port, QStringLiteral("127.0.%1.%2").arg(network).arg(i),
                    signin::staff(name, QStringLiteral("guess")), 10000);
            if (answer.status != 401)
                return qint64(-1);
            best = std::min(best, clock.elapsed());
        }
        return best;
    };
    const qint64 madeUp = fastest(QStringLiteral("nobody"), 61);
    const qint64 account = fastest(QStringLiteral("head"), 62);
    qInfo("a wrong try at an account of this hash answered in %lld ms, at a made-up name in %lld ms", account,
        madeUp);
    QVERIFY(madeUp > 0 && account > 0);
    QVERIFY2(account * 3 >= madeUp * 2, qPrintable(QStringLiteral("%1 %2").arg(account).arg(madeUp)));
}

QTEST_MAIN(TestAttackSignInQueue)
#include "tst_attacksigninqueue.moc"
