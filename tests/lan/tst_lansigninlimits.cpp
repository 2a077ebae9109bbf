// The portal's sign-in limits: a phone that fails too often is refused
// whatever it tries, and its own successes between guesses at someone else
// buy it no more guesses; guesses at one account spread over many phones are
// slowed; none of it locks the desktop. A staff member still on the school's
// first-sign-in password is told to change it at the school computer. Real
// requests to the program's server, each loopback address standing for a
// phone of its own.
#include "core/database/DatabaseManager.h"
#include "core/database/FirstPasswordChange.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/DeviceTokens.h"
#include "core/lan/PasswordChecks.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace lan_signin_limits_test {

using namespace orvanta::test::signin;

const QString kBlocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");
const QString kPairingCode = QStringLiteral("PAIRINGCODE00001");

// Parent sign-ins at made-up learners from many loopback addresses at once,
// `each` from every address, each at a learner of its own; the answers are
// read to the server's close, a batch of addresses at a time.
int failParentSignInsFrom(const SchoolLanServer &server, int firstAddress, int addresses, int each)
{
    const quint16 port = server.serverPort();
    int refused = 0;
    constexpr int kBatch = 32; // 160 connections: under the point where idle ones give way
    for (int from = 0; from < addresses; from += kBatch) {
        // The server has let go of the batch before.
        if (!QTest::qWaitFor([&] { return server.connectionCounts().open == 0; }, 5000))
            return -1;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int n = from; n < qMin(addresses, from + kBatch); ++n) {
            const int a = firstAddress + n;
            const QString address
                = QStringLiteral("127.%1.%2.%3").arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
            for (int i = 0; i < each; ++i) {
                const QByteArray json = QJsonDocument(
                    guardian(QStringLiteral("MADE-UP-%1-%2").arg(a).arg(i), QStringLiteral("0799 000 000")))
                                            .toJson(QJsonDocument::Compact);
                auto client = std::make_unique<QTcpSocket>();
                client->bind(QHostAddress(address));
                client->connectToHost(QHostAddress::LocalHost, port);
                client->write(
                    "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: "
                    + QByteArray::number(json.size()) + "\r\n\r\n" + json);
                clients.push_back(std::move(client));
            }
        }
        for (const auto &client : clients) {
            if (!QTest::qWaitFor([&] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000))
                return -1;
            refused += client->readAll().startsWith("HTTP/1.1 401 ") ? 1 : 0;
        }
    }
    return refused;
}

} // namespace lan_signin_limits_test

using namespace lan_signin_limits_test;

class TestLanSignInLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ownSuccessesBuyNoGuessesAtAnotherCredential_data();
    void ownSuccessesBuyNoGuessesAtAnotherCredential();
    void guessesSpreadOverPhonesAreSlowed_data();
    void guessesSpreadOverPhonesAreSlowed();
    void targetCountOutlivesAFilledList();
    void ownerWithADeviceTokenIsNeverShutOut_data();
    void ownerWithADeviceTokenIsNeverShutOut();
    void deviceTokenFailureModes_data();
    void deviceTokenFailureModes();
    void tokenFailuresBindTheTokenNeverTheAccount_data();
    void tokenFailuresBindTheTokenNeverTheAccount();
    void enrolmentCodeLetsTheOwnerPastTheCrowd_data();
    void enrolmentCodeLetsTheOwnerPastTheCrowd();
    void triesGrowTheTokenTableNoFurther_data();
    void triesGrowTheTokenTableNoFurther();
    void guessingIsToldToTheDesk_data();
    void guessingIsToldToTheDesk();
    void guessingAtManyTargetsIsToldInAFewLines_data();
    void guessingAtManyTargetsIsToldInAFewLines();
    void guessedStaffAccountIsNamed_data();
    void guessedStaffAccountIsNamed();
    void replacedPairingCodeStartsAfresh();
    void oneBudgetAtEveryDeskOfTheSchool_data();
    void oneBudgetAtEveryDeskOfTheSchool();
    void addressesAndMadeUpNamesHaveOneBudgetAtEveryDesk_data();
    void addressesAndMadeUpNamesHaveOneBudgetAtEveryDesk();
    void aNetworksCrowdNeverTakesTheQueuedPlacesOfItsSignedInPhones_data();
    void aNetworksCrowdNeverTakesTheQueuedPlacesOfItsSignedInPhones();
    void everyCredentialRemedyLeavesATrace_data();
    void everyCredentialRemedyLeavesATrace();
    void firstSignInPasswordIsToldToChangeIt_data();
    void firstSignInPasswordIsToldToChangeIt();

private:
    LanAnswer from(const QString &address, const QJsonObject &body)
    {
        return signInFrom(m_server->serverPort(), address, body);
    }
    // A loopback address no client used before in this test.
    QString freshAddress()
    {
        ++m_fresh;
        return QStringLiteral("127.0.%1.%2").arg(10 + m_fresh / 200).arg(1 + m_fresh % 200);
    }
    // The loopback addresses play phones of one IPv6 network.
    void playIpv6Phones()
    {
        m_server->setPeerAddressOf([](const QHostAddress &peer) {
            bool isIpv4 = false;
            const quint32 v4 = peer.toIPv4Address(&isIpv4);
            return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
        });
    }
    int m_fresh = 0;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestLanSignInLimits::init()
{
    // The limits are what is checked, not the cost of a key derivation: an
    // account's hash, a made-up name's and a backup's key at the fewest
    // iterations keep the many sign-ins quick.
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    QVERIFY(addAccount(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"), QStringLiteral("Teacher"),
        QStringLiteral("P. Otieno")));
    for (const auto &[number, phone] : {std::pair{"ADM-001", "0711 000 001"}, {"ADM-002", "0722 000 002"}}) {
        const int id = insertLearner(QLatin1String(number));
        QVERIFY(id > 0);
        QVERIFY(execSql(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"),
            {QLatin1String(phone), id}));
    }
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("lan_pairing_token"), kPairingCode));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
    m_fresh = 0;
}

void TestLanSignInLimits::cleanup()
{
    m_server.reset();
    m_env.reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
    SecurityUtils::setBackupKeyIterationsForTests(0);
}

void TestLanSignInLimits::ownSuccessesBuyNoGuessesAtAnotherCredential_data()
{
    QTest::addColumn<QJsonObject>("guess"); // a wrong credential
    QTest::addColumn<QJsonObject>("own");   // the phone's own right one
    QTest::addColumn<bool>("blocked");      // whether the phone is refused after five guesses
    QTest::newRow("teacher guessing the head's password")
        << staff(QStringLiteral("head"), QStringLiteral("guess"))
        << staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026")) << true;
    QTest::newRow("parent guessing another family's phone")
        << guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"))
        << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")) << true;
    QTest::newRow("teacher guessing the pairing code")
        << pairing(QStringLiteral("GUESS"))
        << staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026")) << true;
    QTest::newRow("parent guessing a staff password")
        << staff(QStringLiteral("head"), QStringLiteral("guess"))
        << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")) << true;
    QTest::newRow("own typos, forgiven by the own sign-in")
        << staff(QStringLiteral("tr.otieno"), QStringLiteral("typo"))
        << staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026")) << false;
    QTest::newRow("own learner's phone mistyped")
        << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 009"))
        << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")) << false;
}

// A teacher who signed in as herself after every four wrong guesses guessed
// the head's password at ten a second, never refused: any success wiped
// every failure of the address.
void TestLanSignInLimits::ownSuccessesBuyNoGuessesAtAnotherCredential()
{
    QFETCH(QJsonObject, guess);
    QFETCH(QJsonObject, own);
    QFETCH(bool, blocked);
    const QString phone = QStringLiteral("127.0.0.2");
    for (int round = 0; round < SchoolLanServer::kMaxFailedSignIns; ++round) {
        const LanAnswer wrong = from(phone, guess);
        QCOMPARE(wrong.status, 401);
        QVERIFY2(wrong.message() != kBlocked, qPrintable(QString::number(round)));
        const LanAnswer right = from(phone, own);
        if (round + 1 < SchoolLanServer::kMaxFailedSignIns || !blocked) {
            QCOMPARE(right.status, 200);
            QVERIFY(!right.json().value(QStringLiteral("token")).toString().isEmpty());
        } else {
            QCOMPARE(right.status, 401);
            QCOMPARE(right.message(), kBlocked);
        }
    }
    // Another phone is not refused for this one's guesses, nor is the desktop.
    QCOMPARE(from(QStringLiteral("127.0.0.1"), own).status, 200);
    QVERIFY(DatabaseManager::instance().authenticate(QStringLiteral("head"), QStringLiteral("Head#2026")));
}

void TestLanSignInLimits::guessesSpreadOverPhonesAreSlowed_data()
{
    QTest::addColumn<QJsonObject>("guess");
    QTest::addColumn<QJsonObject>("right");
    QTest::newRow("head's account") << staff(QStringLiteral("head"), QStringLiteral("guess"))
                                    << staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    QTest::newRow("account name in another case") << staff(QStringLiteral("HEAD"),
        QStringLiteral("guess")) << staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    QTest::newRow("a learner's guardian phone")
        << guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"))
        << guardian(QStringLiteral("adm-002"), QStringLiteral("+254 722 000 002"));
    QTest::newRow("pairing code") << pairing(QStringLiteral("GUESS")) << pairing(kPairingCode);
}

// Guesses at one credential from many phones, each within its own limit,
// are slowed to one a minute for that credential; the right one gets
// through once the minute is over, and the desktop's sign-in never notices.
void TestLanSignInLimits::guessesSpreadOverPhonesAreSlowed()
{
    QFETCH(QJsonObject, guess);
    QFETCH(QJsonObject, right);
    const QDateTime start = Clock::now();
    const QStringList phones{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};
    for (const QString &phone : phones) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget / int(phones.size()); ++i) {
            const LanAnswer wrong = from(phone, guess);
            QCOMPARE(wrong.status, 401);
            QVERIFY(wrong.message() != kBlocked);
        }
    }
    const QString fresh = QStringLiteral("127.0.0.4");
    LanAnswer answer = from(fresh, right);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.message(), kBlocked);
    // Others are not slowed by it.
    QCOMPARE(from(fresh, staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"))).status, 200);
    QSqlQuery q(testConnection());
    QVERIFY(
        q.exec(QStringLiteral("SELECT failed_attempts, locked_until FROM users WHERE username = 'head'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(q.value(1).toString(), QString());

    Clock::setFixed(start.addSecs(SchoolLanServer::kTargetRetrySeconds));
    answer = from(fresh, right);
    QCOMPARE(answer.status, 200);
    QVERIFY(!answer.json().value(QStringLiteral("token")).toString().isEmpty());
}

// Ten failures at the head's account from two phones slowed it; five cheap
// parent failures from each of 830 phones then filled the list of failures,
// which dropped its oldest (the head's), and the next guess at her account
// went through at once. The phones' own limits, and everyone else's
// sign-ins, are as before.
void TestLanSignInLimits::targetCountOutlivesAFilledList()
{
    const QStringList phones{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};
    for (const QString &phone : phones) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i)
            QCOMPARE(from(phone, staff(QStringLiteral("head"), QStringLiteral("guess"))).status, 401);
    }
    // The crowd comes after: its failures are newer than the head's.
    Clock::setFixed(Clock::now().addSecs(5));
    const int crowd = 4096 / SchoolLanServer::kMaxFailedSignIns + 10;
    QCOMPARE(failParentSignInsFrom(*m_server, 0x010000, crowd, SchoolLanServer::kMaxFailedSignIns),
        crowd * SchoolLanServer::kMaxFailedSignIns);

    const QString fresh = QStringLiteral("127.0.0.4");
    LanAnswer answer = from(fresh, staff(QStringLiteral("head"), QStringLiteral("Head#2026")));
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.message(), kBlocked);
    QCOMPARE(from(phones.at(0), staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"))).message(),
        kBlocked);
    QCOMPARE(from(fresh, staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026"))).status, 200);
    QCOMPARE(from(fresh, guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001"))).status, 200);
}

namespace lan_signin_limits_test {

QJsonObject withDeviceToken(QJsonObject body, const QJsonValue &token)
{
    body.insert(QStringLiteral("device_token"), token);
    return body;
}

} // namespace lan_signin_limits_test

void TestLanSignInLimits::ownerWithADeviceTokenIsNeverShutOut_data()
{
    QTest::addColumn<QJsonObject>("wrong");
    QTest::addColumn<QJsonObject>("right");
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<QString>("told"); // what the desk hears
    // The program restarted between the owner's sign-in and the attack: a
    // new server, and the school closed and opened again.
    QTest::addColumn<bool>("restarted");
    for (const bool restarted : {false, true}) {
        for (const bool ipv6 : {false, true}) {
            const char *family = ipv6 ? "IPv6" : "IPv4";
            const char *after = restarted ? ", after a program restart" : "";
            QTest::addRow("head account, %s%s", family, after)
                << staff(QStringLiteral("head"), QStringLiteral("guess"))
                << staff(QStringLiteral("head"), QStringLiteral("Head#2026")) << ipv6
                << QStringLiteral("sign-ins to head are being guessed from 10 addresses") << restarted;
            QTest::addRow("parent, %s%s", family, after)
                << guardian(QStringLiteral("ADM-001"), QStringLiteral("0799 999 999"))
                << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")) << ipv6
                << QStringLiteral("sign-ins to the parents of ADM-001 are being guessed from 10 addresses")
                << restarted;
            QTest::addRow("pairing code, %s%s", family, after)
                << pairing(QStringLiteral("GUESS")) << pairing(kPairingCode) << ipv6
                << QStringLiteral("sign-ins to the Staff Access Code are being guessed from 10 addresses")
                << restarted;
        }
    }
}

// Ten wrong tries at a target, each from a fresh address, then one as each
// of the target's minutes ended: the owner, trying at +1, +30 and +59 s of
// every minute, signed in 0 of 45 times, since the target's limit refused
// everyone. A phone that signed in before carries its device token and is
// judged by its own failures alone; a try without one shares the target's
// budget, and the attacker's checked guesses stay at one a minute.
void TestLanSignInLimits::ownerWithADeviceTokenIsNeverShutOut()
{
    QFETCH(QJsonObject, wrong);
    QFETCH(QJsonObject, right);
    QFETCH(bool, ipv6);
    QFETCH(QString, told);
    QFETCH(bool, restarted);
    const QDateTime start = Clock::now();
    Clock::setFixed(start);
    const QString ownerPhone = QStringLiteral("127.0.0.2");
    if (ipv6)
        playIpv6Phones();
    const LanAnswer before = from(ownerPhone, right);
    QCOMPARE(before.status, 200);
    const QString deviceToken = before.json().value(QStringLiteral("device_token")).toString();
    QVERIFY(!deviceToken.isEmpty());
    const QJsonObject owner = withDeviceToken(right, deviceToken);
    if (restarted) {
        m_server.reset();
        DatabaseManager &db = DatabaseManager::instance();
        const QString path = db.dbPath();
        db.close();
        QVERIFY(db.initialize(path));
        m_server = std::make_unique<SchoolLanServer>();
        QVERIFY(m_server->start(0));
        if (ipv6)
            playIpv6Phones();
    }
    QSignalSpy desk(m_server.get(), &SchoolLanServer::signInsGuessed);

    for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i) {
        const LanAnswer guess = from(freshAddress(), wrong);
        QCOMPARE(guess.status, 401);
        QVERIFY(guess.message() != kBlocked);
    }
    constexpr int kMinutes = 4;
    int ownerIn = 0;
    int ownerWithoutTokenIn = 0;
    qint64 latest = 0; // seconds after the start of the attacker's latest checked guess
    for (int minute = 0; minute < kMinutes; ++minute) {
        for (const int second : {1, 30, 59}) {
            Clock::setFixed(start.addSecs(latest + second));
            const LanAnswer own = from(ownerPhone, owner);
            QVERIFY2(own.status == 200, qPrintable(own.message()));
            ++ownerIn;
            // The device keeps its token: the same one comes back.
            QCOMPARE(own.json().value(QStringLiteral("device_token")).toString(), deviceToken);
            ownerWithoutTokenIn += from(freshAddress(), right).status == 200 ? 1 : 0;
            // The attacker's guesses within the minute are not even checked.
            QCOMPARE(from(freshAddress(), wrong).message(), kBlocked);
        }
        latest += SchoolLanServer::kTargetRetrySeconds;
        Clock::setFixed(start.addSecs(latest));
        const LanAnswer guess = from(freshAddress(), wrong);
        QCOMPARE(guess.status, 401);
        QVERIFY(guess.message() != kBlocked);
    }
    QCOMPARE(ownerIn, kMinutes * 3);
    // Without its token the owner shares the target's budget, which the
    // attacker keeps spent.
    QCOMPARE(ownerWithoutTokenIn, 0);
    // The desk heard it once, and the activity log has the line.
    QCOMPARE(desk.size(), 1);
    QCOMPARE(desk.first().first().toString(), told);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'LAN_SIGNIN_GUESSED' "
                                     "AND details = ?"),
                 {told})
                 .toInt(),
        1);
}

void TestLanSignInLimits::deviceTokenFailureModes_data()
{
    QTest::addColumn<QString>("misuse");
    QTest::addColumn<int>("status"); // the head's right password, with what is presented, under attack
    QTest::newRow("no token") << QStringLiteral("none") << 401;
    QTest::newRow("hostile: made-up token") << QStringLiteral("made-up") << 401;
    QTest::newRow("hostile: over-long token") << QStringLiteral("long") << 401;
    QTest::newRow("hostile: not a string") << QStringLiteral("number") << 401;
    QTest::newRow("hostile: another account's token") << QStringLiteral("other account") << 401;
    QTest::newRow("hostile: unicode in the token") << QStringLiteral("unicode") << 401;
    QTest::newRow("hostile: a parent's token at the account") << QStringLiteral("parent token") << 401;
    QTest::newRow("hostile: many tokens at once") << QStringLiteral("list") << 401;
    QTest::newRow("replayed from another address") << QStringLiteral("replayed") << 200;
    QTest::newRow("after its own five failures, from another address")
        << QStringLiteral("own failures") << 401;
    QTest::newRow("after a password change") << QStringLiteral("password changed") << 401;
    QTest::newRow("after a password change and back") << QStringLiteral("password changed back") << 401;
    // The tokens are the school's own: a reopen of the same school and a
    // restart keep them, while a school from a backup starts with none.
    QTest::newRow("after the school was opened again") << QStringLiteral("reopened") << 200;
    QTest::newRow("after a program restart, the budget spent again") << QStringLiteral("restarted") << 200;
    QTest::newRow("after a restore of a backup that held it") << QStringLiteral("restored") << 401;
    QTest::newRow("restore killed before its pages are written: the school as it was keeps it")
        << QStringLiteral("restore killed before the write") << 200;
    QTest::newRow("restore killed after its pages' commit: the restored school has none")
        << QStringLiteral("restore killed after the write") << 401;
    // Nobody signs in to a sandbox; its file holds none of the backup's.
    QTest::newRow("in a consultant sandbox of a backup that held it") << QStringLiteral("sandbox") << 503;
    QTest::newRow("after the sandbox was left") << QStringLiteral("sandbox left") << 200;
}

// What a device token is not: a key anyone can make, one account's key to
// another, a budget of its own past its own failures, or good after the
// credential or the school it was issued for changed.
void TestLanSignInLimits::deviceTokenFailureModes()
{
    QFETCH(QString, misuse);
    QFETCH(int, status);
    QJsonObject right = staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    const LanAnswer owner = from(QStringLiteral("127.0.0.2"), right);
    QCOMPARE(owner.status, 200);
    const QString token = owner.json().value(QStringLiteral("device_token")).toString();
    const LanAnswer teacher
        = from(QStringLiteral("127.0.0.3"), staff(QStringLiteral("tr.otieno"), QStringLiteral("Teach#2026")));
    const QString teacherToken = teacher.json().value(QStringLiteral("device_token")).toString();
    QVERIFY(!token.isEmpty() && !teacherToken.isEmpty() && token != teacherToken);
    int issued = 2;
    QString parentToken;
    if (misuse == QLatin1String("parent token")) {
        parentToken = from(
            QStringLiteral("127.0.0.4"), guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")))
                          .json()
                          .value(QStringLiteral("device_token"))
                          .toString();
        QVERIFY(!parentToken.isEmpty());
        ++issued;
    }
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
        QCOMPARE(from(freshAddress(), staff(QStringLiteral("head"), QStringLiteral("guess"))).status, 401);

    QJsonValue presented = token;
    QString phone = QStringLiteral("127.0.0.2");
    if (misuse == QLatin1String("none")) {
        presented = QJsonValue();
    } else if (misuse == QLatin1String("made-up")) {
        presented = QString(token).replace(0, 4, QStringLiteral("AAAA"));
    } else if (misuse == QLatin1String("long")) {
        presented = QString(token + QString(10000, QLatin1Char('A')));
    } else if (misuse == QLatin1String("number")) {
        presented = 12345;
    } else if (misuse == QLatin1String("other account")) {
        presented = teacherToken;
    } else if (misuse == QLatin1String("unicode")) {
        presented = QString(token).replace(0, 2, QStringLiteral("\u00e9\U0001F600"));
    } else if (misuse == QLatin1String("parent token")) {
        presented = parentToken;
    } else if (misuse == QLatin1String("list")) {
        presented = QJsonArray{teacherToken, QStringLiteral("made-up"), token};
    } else if (misuse == QLatin1String("replayed")) {
        phone = freshAddress();
    } else if (misuse == QLatin1String("own failures")) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i) {
            const LanAnswer typo = from(QStringLiteral("127.0.0.2"),
                withDeviceToken(staff(QStringLiteral("head"), QStringLiteral("typo")), token));
            QCOMPARE(typo.status, 401);
            QVERIFY(typo.message() != kBlocked);
        }
        phone = freshAddress();
    } else if (misuse == QLatin1String("password changed")) {
        QVERIFY(
            DatabaseManager::instance().changePassword(QStringLiteral("head"), QStringLiteral("Head#2027")));
        right = staff(QStringLiteral("head"), QStringLiteral("Head#2027"));
    } else if (misuse == QLatin1String("password changed back")) {
        DatabaseManager &db = DatabaseManager::instance();
        QVERIFY(db.changePassword(QStringLiteral("head"), QStringLiteral("Head#2027")));
        QVERIFY(db.changePassword(QStringLiteral("head"), QStringLiteral("Head#2026")));
    } else if (misuse == QLatin1String("reopened")) {
        DatabaseManager &db = DatabaseManager::instance();
        const QString path = db.dbPath();
        db.close();
        QVERIFY(db.initialize(path));
    } else if (misuse.startsWith(QLatin1String("restore")) || misuse.startsWith(QLatin1String("sandbox"))) {
        DatabaseManager &db = DatabaseManager::instance();
        const QString live = db.dbPath();
        const QString backup = m_env->path(QStringLiteral("school.orvbackup"));
        QString error;
        QVERIFY2(db.createEncryptedBackup(backup, &error), qPrintable(error));
        if (misuse.startsWith(QLatin1String("sandbox"))) {
            QVERIFY2(db.openConsultantSandbox(backup, QString(), nullptr, &error), qPrintable(error));
            QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM lan_device_tokens")).toInt(), 0);
            if (misuse == QLatin1String("sandbox left"))
                QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
        } else if (misuse == QLatin1String("restored")) {
            QVERIFY2(db.restoreEncryptedBackup(backup, &error), qPrintable(error));
        } else {
            const QString step = misuse.endsWith(QLatin1String("before the write"))
                ? QStringLiteral("write-pages")
                : QStringLiteral("copy-pages-log");
            DatabaseManager::setRestoreStepHookForTests([step](const QString &at) { return at == step; });
            QCOMPARE(db.restoreEncryptedBackup(backup, &error), false);
            DatabaseManager::setRestoreStepHookForTests({});
            // The start after the kill finishes or undoes it.
            db.close();
            QVERIFY2(db.initialize(live), qPrintable(db.openError()));
            db.sweepStaleStagingFiles();
        }
    }
    if (misuse == QLatin1String("restarted")) {
        m_server.reset();
        DatabaseManager &db = DatabaseManager::instance();
        const QString path = db.dbPath();
        db.close();
        QVERIFY(db.initialize(path));
        m_server = std::make_unique<SchoolLanServer>();
        QVERIFY(m_server->start(0));
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            QCOMPARE(
                from(freshAddress(), staff(QStringLiteral("head"), QStringLiteral("guess"))).status, 401);
    }
    const LanAnswer answer = from(phone, presented.isNull() ? right : withDeviceToken(right, presented));
    QCOMPARE(answer.status, status);
    if (status == 401)
        QCOMPARE(answer.message(), kBlocked);
    // What was revoked or made up is not kept: the store holds the tokens
    // issued, one each for the accounts and learners that signed in.
    QVERIFY(m_server->deviceTokens().tokensKept() <= issued);
}

void TestLanSignInLimits::tokenFailuresBindTheTokenNeverTheAccount_data()
{
    QTest::addColumn<QJsonObject>("wrong");
    QTest::addColumn<QJsonObject>("right");
    QTest::addColumn<qint64>("after"); // seconds between the thief's failures and the owner's try
    QTest::addColumn<bool>("crowd");   // others keep the target's shared budget spent meanwhile
    for (const qint64 after : {1, 60, 14 * 60}) {
        QTest::addRow("head account, +%llds", after)
            << staff(QStringLiteral("head"), QStringLiteral("guess"))
            << staff(QStringLiteral("head"), QStringLiteral("Head#2026")) << after << false;
        QTest::addRow("parent, +%llds", after)
            << guardian(QStringLiteral("ADM-001"), QStringLiteral("0799 999 999"))
            << guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")) << after << false;
        QTest::addRow("pairing code, +%llds", after)
            << pairing(QStringLiteral("GUESS")) << pairing(kPairingCode) << after << false;
    }
    // Once dropped, the token is no way past a crowd: the owner's phone is a
    // new phone, as the thief's is (the desk's one-time code is the way in).
    QTest::newRow("head account, a crowd at it too")
        << staff(QStringLiteral("head"), QStringLiteral("guess"))
        << staff(QStringLiteral("head"), QStringLiteral("Head#2026")) << qint64(1) << true;
}

// Five wrong passwords sent with the head's device token: the owner, with
// the same token and the right password, got 401 at +1 s, +60 s and +14 min,
// since a presented token was judged by its own failures with no fallback.
void TestLanSignInLimits::tokenFailuresBindTheTokenNeverTheAccount()
{
    QFETCH(QJsonObject, wrong);
    QFETCH(QJsonObject, right);
    QFETCH(qint64, after);
    QFETCH(bool, crowd);
    const QDateTime start = Clock::now();
    Clock::setFixed(start);
    const QString ownerPhone = QStringLiteral("127.0.0.2");
    const LanAnswer first = from(ownerPhone, right);
    QCOMPARE(first.status, 200);
    const QString token = first.json().value(QStringLiteral("device_token")).toString();
    QVERIFY(!token.isEmpty());
    const qsizetype kept = m_server->deviceTokens().tokensKept();
    // The thief, from a phone of its own, with the stolen token.
    const QString thief = QStringLiteral("127.0.0.66");
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i) {
        const LanAnswer guess = from(thief, withDeviceToken(wrong, token));
        QCOMPARE(guess.status, 401);
        QVERIFY(guess.message() != kBlocked);
    }
    // The next try drops the token and is judged as from a new phone; the
    // phone hears it, so that it stops sending it.
    const LanAnswer dropping = from(thief, withDeviceToken(wrong, token));
    QCOMPARE(dropping.status, 401);
    QCOMPARE(dropping.json().value(QStringLiteral("device_token_dropped")).toBool(), true);
    QCOMPARE(m_server->deviceTokens().tokensKept(), kept - 1);
    if (crowd) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            QCOMPARE(from(freshAddress(), wrong).status, 401);
    }
    Clock::setFixed(start.addSecs(after));
    const LanAnswer owner = from(ownerPhone, withDeviceToken(right, token));
    if (crowd) {
        QCOMPARE(owner.message(), kBlocked);
        return;
    }
    QVERIFY2(owner.status == 200, qPrintable(owner.message()));
    // A new token: the dropped one is no key any more.
    const QString fresh = owner.json().value(QStringLiteral("device_token")).toString();
    QVERIFY(!fresh.isEmpty() && fresh != token);
    // The thief's failures were the token's: the account's shared budget
    // and the owner's address are untouched.
    QCOMPARE(m_server->crowdGuessing(
                 right.contains(QStringLiteral("pairing_token")) ? LanTokenKind::Paired : LanTokenKind::Staff,
                 QStringLiteral("head")),
        0);
}

void TestLanSignInLimits::enrolmentCodeLetsTheOwnerPastTheCrowd_data()
{
    QTest::addColumn<int>("kind"); // LanTokenKind of the target
    QTest::addColumn<QString>("misuse");
    QTest::addColumn<int>("status"); // the owner's try on a new phone with the code, the crowd at it
    for (const int kind : {int(LanTokenKind::Staff), int(LanTokenKind::Parent), int(LanTokenKind::Paired)}) {
        const char *name = kind == int(LanTokenKind::Staff) ? "head account"
            : kind == int(LanTokenKind::Parent)             ? "parent"
                                                            : "new Staff Access Code";
        QTest::addRow("%s: the owner with the code", name) << kind << QString() << 200;
        QTest::addRow("%s: no code", name) << kind << QStringLiteral("none") << 401;
        QTest::addRow("%s: replayed after its use", name) << kind << QStringLiteral("replayed") << 401;
        // Two phones with the code and the right secret at the same instant
        // (the code read over a shoulder, the password known): the staff
        // check runs off the window's thread, and both were let in.
        QTest::addRow("%s: used twice at the same instant", name) << kind << QStringLiteral("twice") << 200;
        // Another desk of the school (a portal of its own on the same file)
        // knows the code, the crowd's spent budget, and the code's use here.
        QTest::addRow("%s: the owner with the code at another desk", name)
            << kind << QStringLiteral("at another desk") << 200;
        QTest::addRow("%s: no code at another desk", name)
            << kind << QStringLiteral("none at another desk") << 401;
        QTest::addRow("%s: replayed at another desk after its use here", name)
            << kind << QStringLiteral("replayed at another desk") << 401;
    }
    const int staffKind = int(LanTokenKind::Staff);
    QTest::newRow("typed in lower case with spaces") << staffKind << QStringLiteral("spelled") << 200;
    QTest::newRow("the owner's own typo first") << staffKind << QStringLiteral("typo") << 200;
    QTest::newRow("hostile: another account's code") << staffKind << QStringLiteral("other account") << 401;
    QTest::newRow("hostile: a made-up code") << staffKind << QStringLiteral("made-up") << 401;
    QTest::newRow("lapsed") << staffKind << QStringLiteral("lapsed") << 401;
    QTest::newRow("replaced by a newer code") << staffKind << QStringLiteral("replaced") << 401;
    // Read over a shoulder: the reader without the password spends the
    // code's own five tries and the code is dropped; the desk makes another.
    QTest::newRow("read over a shoulder, tried with wrong passwords")
        << staffKind << QStringLiteral("shoulder") << 401;
    QTest::newRow("the old Staff Access Code's code after a new one")
        << int(LanTokenKind::Paired) << QStringLiteral("code changed") << 401;
}

// A crowd trying the target every moment from fresh addresses: the owner on a
// new phone signed in 0 of 45, and both desk remedies (a new password, a new
// Staff Access Code) were spent by the crowd within a second. The desk hands
// the owner a one-time code the crowd cannot spend, and hears of the crowd.
void TestLanSignInLimits::enrolmentCodeLetsTheOwnerPastTheCrowd()
{
    QFETCH(int, kind);
    QFETCH(QString, misuse);
    QFETCH(int, status);
    const LanTokenKind target = LanTokenKind(kind);
    DatabaseManager &db = DatabaseManager::instance();
    QJsonObject right;
    QJsonObject wrong;
    QString name;
    if (target == LanTokenKind::Staff) {
        // The desk's first remedy: a new password.
        QVERIFY(db.changePassword(QStringLiteral("head"), QStringLiteral("Head#2027")));
        right = staff(QStringLiteral("head"), QStringLiteral("Head#2027"));
        wrong = staff(QStringLiteral("head"), QStringLiteral("guess"));
        name = QStringLiteral("head");
    } else if (target == LanTokenKind::Parent) {
        right = guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001"));
        wrong = guardian(QStringLiteral("ADM-001"), QStringLiteral("0799 999 999"));
        name = QStringLiteral("ADM-001");
    } else {
        // The desk's second remedy: a new Staff Access Code.
        QVERIFY(m_server->replacePairingCode());
        right = pairing(m_server->pairingToken());
        wrong = pairing(QStringLiteral("GUESS"));
    }
    const auto crowdSpends = [&] {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            (void)from(freshAddress(), wrong);
    };
    crowdSpends();
    // The desk is told that a crowd is at it, beside the remedy.
    QCOMPARE(m_server->crowdGuessing(target, name), SchoolLanServer::kMaxFailedSignInsPerTarget);
    QString code = m_server->issueEnrolmentCode(target, name);
    QVERIFY(!code.isEmpty());
    std::unique_ptr<SchoolLanServer> otherDesk;
    if (misuse.endsWith(QLatin1String("at another desk"))) {
        otherDesk = std::make_unique<SchoolLanServer>();
        QVERIFY(otherDesk->start(0));
    }
    SchoolLanServer &answering = otherDesk ? *otherDesk : *m_server;
    QSignalSpy desk(&answering, &SchoolLanServer::signInsGuessed);
    const auto withCode = [](QJsonObject body, const QString &code) {
        body.insert(QStringLiteral("enrolment_code"), code);
        return body;
    };
    const QString phone = QStringLiteral("127.0.0.2");
    QJsonObject owner = withCode(right, code);
    if (misuse.startsWith(QLatin1String("none"))) {
        owner = right;
    } else if (misuse.startsWith(QLatin1String("replayed"))) {
        QCOMPARE(from(phone, owner).status, 200);
        crowdSpends();
    } else if (misuse == QLatin1String("twice")) {
        const QByteArray json = QJsonDocument(owner).toJson(QJsonDocument::Compact);
        std::vector<std::unique_ptr<QTcpSocket>> phones;
        for (const QString &address : {phone, QStringLiteral("127.0.0.3")}) {
            auto client = std::make_unique<QTcpSocket>();
            QVERIFY(client->bind(QHostAddress(address)));
            client->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
            QVERIFY(client->waitForConnected(5000));
            phones.push_back(std::move(client));
        }
        for (const auto &client : phones) {
            client->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: "
                + QByteArray::number(json.size()) + "\r\n\r\n" + json);
            client->flush();
        }
        int served = 0;
        for (const auto &client : phones) {
            QByteArray received;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    received += client->readAll();
                    return client->state() == QAbstractSocket::UnconnectedState;
                },
                5000));
            received += client->readAll();
            served += received.startsWith("HTTP/1.1 200 ") ? 1 : 0;
        }
        QCOMPARE(served, 1);
        QCOMPARE(desk.size(), 1);
        return;
    } else if (misuse == QLatin1String("spelled")) {
        owner = withCode(right, QStringLiteral(" %1 %2").arg(code.left(5).toLower(), code.mid(6)));
    } else if (misuse == QLatin1String("typo")) {
        QCOMPARE(from(phone, withCode(wrong, code)).status, 401);
        crowdSpends();
    } else if (misuse == QLatin1String("other account")) {
        owner
            = withCode(right, m_server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("tr.otieno")));
    } else if (misuse == QLatin1String("made-up")) {
        owner = withCode(right, QStringLiteral("ABCDE-FGHJK"));
    } else if (misuse == QLatin1String("lapsed")) {
        Clock::setFixed(Clock::now().addSecs(SchoolLanServer::kEnrolmentLifetimeSeconds + 1));
        crowdSpends();
    } else if (misuse == QLatin1String("replaced")) {
        QVERIFY(!m_server->issueEnrolmentCode(target, name).isEmpty());
    } else if (misuse == QLatin1String("shoulder")) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignIns; ++i)
            QCOMPARE(from(QStringLiteral("127.0.0.66"), withCode(wrong, code)).status, 401);
        crowdSpends();
    } else if (misuse == QLatin1String("code changed")) {
        QVERIFY(m_server->replacePairingCode());
        right = pairing(m_server->pairingToken());
        owner = withCode(right, code);
        crowdSpends();
    }
    const LanAnswer answer = signInFrom(answering.serverPort(), phone, owner);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QCOMPARE(answer.message(), kBlocked);
        return;
    }
    // The way in is a device token of its own from then on, and the desk
    // heard that the code was used.
    QVERIFY(!answer.json().value(QStringLiteral("device_token")).toString().isEmpty());
    QCOMPARE(desk.size(), 1);
    QVERIFY(desk.first().first().toString().startsWith(QStringLiteral("the one-time sign-in code for ")));
    // The crowd, still at it, is not let in by the owner's success.
    QCOMPARE(from(freshAddress(), wrong).message(), kBlocked);
}

void TestLanSignInLimits::triesGrowTheTokenTableNoFurther_data()
{
    QTest::addColumn<QList<QJsonObject>>("tries"); // each from an address of its own, in turn
    QTest::addColumn<int>("rounds");               // how often the tries are sent
    QTest::addColumn<bool>("withMadeUpToken");     // each presents a token nobody was handed
    QTest::addColumn<int>("targets");              // targets the table holds after
    QTest::addColumn<int>("tokens");               // tokens it holds after
    const QList<QJsonObject> wrong{staff(QStringLiteral("head"), QStringLiteral("guess")),
        staff(QStringLiteral("nobody"), QStringLiteral("guess")),
        guardian(QStringLiteral("ADM-001"), QStringLiteral("0799 999 999")),
        guardian(QStringLiteral("NO-SUCH"), QStringLiteral("0799 999 999")),
        pairing(QStringLiteral("GUESS"))};
    QTest::newRow("hostile: made-up tokens at every kind of target") << wrong << 4 << true << 0 << 0;
    QTest::newRow("hostile: guesses without tokens") << wrong << 4 << false << 0 << 0;
    QTest::newRow("a parent signing in again and again without the token")
        << QList<QJsonObject>{guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001"))}
        << int(DeviceTokens::kMaxPerTarget) * 2 << false << 1 << int(DeviceTokens::kMaxPerTarget);
    QTest::newRow("hostile: a parent under other spellings of the admission number")
        << QList<QJsonObject>{guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001")),
               guardian(QStringLiteral("adm-001"), QStringLiteral("+254 711 000 001")),
               guardian(QStringLiteral(" Adm-001 "), QStringLiteral("0711000001"))}
        << 2 << true << 1 << 6;
    // A user name is one account in any letter case: each spelling signs in,
    // and all of them hold one target's few rows.
    QTest::newRow("hostile: staff under other cases of the name")
        << QList<QJsonObject>{staff(QStringLiteral("HEAD"), QStringLiteral("Head#2026")),
               staff(QStringLiteral("Head"), QStringLiteral("Head#2026")),
               staff(QStringLiteral("head"), QStringLiteral("Head#2026"))}
        << 2 << true << 1 << 6;
}

// Only a success adds a row: an attacker who never signs in writes none,
// whatever it presents, and one who signs in as a parent of one learner
// holds one target of a few rows however often and under whatever spelling.
void TestLanSignInLimits::triesGrowTheTokenTableNoFurther()
{
    QFETCH(QList<QJsonObject>, tries);
    QFETCH(int, rounds);
    QFETCH(bool, withMadeUpToken);
    QFETCH(int, targets);
    QFETCH(int, tokens);
    const qint64 changes = DatabaseManager::instance().changeCount();
    const bool anySuccess = tokens > 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QJsonObject &body : tries) {
            const QString madeUp = QStringLiteral("x%1").arg(round, 42, 10, QLatin1Char('0'));
            (void)from(freshAddress(), withMadeUpToken ? withDeviceToken(body, madeUp) : body);
        }
    }
    QCOMPARE(int(m_server->deviceTokens().targetsKept()), targets);
    QCOMPARE(int(m_server->deviceTokens().tokensKept()), tokens);
    // Refused tries write nothing to the school but their failures (which
    // every desk counts; at a made-up name too, so that no desk answers it
    // apart from a real one), not even the tokens' key.
    if (!anySuccess) {
        // Each failure moves the file's sign-in clock on as well: its row is
        // dropped and written again after the failure (the first has none
        // to drop).
        const qint64 failures = scalarOf(
            QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures WHERE target <> char(31) || 'clock'"))
                                    .toLongLong();
        QCOMPARE(DatabaseManager::instance().changeCount() - changes, 3 * failures - 1);
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(DISTINCT target) FROM lan_sign_in_failures "
                                         "WHERE target <> char(31) || 'clock'"))
                     .toInt(),
            int(tries.size()));
        QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("lan_device_token_key")), QString());
    }
}

void TestLanSignInLimits::guessingIsToldToTheDesk_data()
{
    QTest::addColumn<int>("others");   // wrong tries from other addresses, one each
    QTest::addColumn<int>("ownTypos"); // wrong tries from the owner's phone, then its sign-in
    QTest::addColumn<QString>("told");
    QTest::newRow("nine guesses from others") << 9 << 0 << QString();
    QTest::newRow("the owner's own typos") << 0 << 4 << QString();
    QTest::newRow("ten guesses from others")
        << 10 << 0 << QStringLiteral("sign-ins to head are being guessed from 10 addresses");
    QTest::newRow("twenty guesses from others, told once a quarter hour")
        << 20 << 0 << QStringLiteral("sign-ins to head are being guessed from 10 addresses");
    // A name that is no account is no target under attack: nothing to tell.
    QTest::newRow("a made-up name") << -10 << 0 << QString();
}

// The desk hears of a target under attack, once a quarter hour, and never of
// an owner's own typos or of names that are no account.
void TestLanSignInLimits::guessingIsToldToTheDesk()
{
    QFETCH(int, others);
    QFETCH(int, ownTypos);
    QFETCH(QString, told);
    QSignalSpy desk(m_server.get(), &SchoolLanServer::signInsGuessed);
    const QDateTime start = Clock::now();
    const QString name = others < 0 ? QStringLiteral("nobody") : QStringLiteral("head");
    for (int i = 0; i < qAbs(others); ++i) {
        // Past the target's limit, each a minute after the last, so that
        // each is checked; all within a quarter hour.
        const int over = qMax(0, i - SchoolLanServer::kMaxFailedSignInsPerTarget + 1);
        Clock::setFixed(start.addSecs(qMin(i, SchoolLanServer::kMaxFailedSignInsPerTarget - 1)
            + over * SchoolLanServer::kTargetRetrySeconds));
        QCOMPARE(from(freshAddress(), staff(name, QStringLiteral("guess"))).status, 401);
    }
    for (int i = 0; i < ownTypos; ++i)
        QCOMPARE(
            from(QStringLiteral("127.0.0.2"), staff(QStringLiteral("head"), QStringLiteral("typo"))).status,
            401);
    if (ownTypos > 0)
        QCOMPARE(from(QStringLiteral("127.0.0.2"), staff(QStringLiteral("head"), QStringLiteral("Head#2026")))
                     .status,
            200);
    QCOMPARE(desk.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QCOMPARE(desk.first().first().toString(), told);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'LAN_SIGNIN_GUESSED'"))
                 .toInt(),
        told.isEmpty() ? 0 : 1);
}

void TestLanSignInLimits::guessingAtManyTargetsIsToldInAFewLines_data()
{
    QTest::addColumn<int>("targets");   // learners whose parents' sign-ins a crowd guesses at
    QTest::addColumn<int>("named");     // lines naming a target, at once
    QTest::addColumn<QString>("count"); // the line when the window closes
    // The window closed by the next guess after it, or by its own timer
    // while another action's question is open inside its transaction.
    QTest::addColumn<bool>("byTimer");
    QTest::newRow("one target: told at once") << 1 << 1 << QString() << false;
    QTest::newRow("as many targets as a window names")
        << SchoolLanServer::kGuessTargetsToldPerWindow << SchoolLanServer::kGuessTargetsToldPerWindow
        << QString() << false;
    QTest::newRow("twenty targets: a few named, the rest one count")
        << 20 << SchoolLanServer::kGuessTargetsToldPerWindow
        << QStringLiteral("sign-ins to %1 more accounts are being guessed")
               .arg(20 - SchoolLanServer::kGuessTargetsToldPerWindow)
        << false;
    QTest::newRow("one target past the named: counted as one")
        << SchoolLanServer::kGuessTargetsToldPerWindow + 1 << SchoolLanServer::kGuessTargetsToldPerWindow
        << QStringLiteral("sign-ins to 1 more account are being guessed") << false;
    QTest::newRow("the count told by the window's timer, after another action's transaction")
        << SchoolLanServer::kGuessTargetsToldPerWindow + 1 << SchoolLanServer::kGuessTargetsToldPerWindow
        << QStringLiteral("sign-ins to 1 more account are being guessed") << true;
}

// A crowd guessing at every account of the school makes a few lines a
// quarter hour, not one per account; a single target under attack is still
// told as soon as it reaches its limit.
void TestLanSignInLimits::guessingAtManyTargetsIsToldInAFewLines()
{
    QFETCH(int, targets);
    QFETCH(int, named);
    QFETCH(QString, count);
    QFETCH(bool, byTimer);
    for (int t = 0; t < targets; ++t)
        QVERIFY(insertLearner(QStringLiteral("ADM-T%1").arg(t)) > 0);
    QSignalSpy desk(m_server.get(), &SchoolLanServer::signInsGuessed);
    const QDateTime start = Clock::now();
    Clock::setFixed(start);
    for (int t = 0; t < targets; ++t) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            QCOMPARE(from(freshAddress(),
                         guardian(QStringLiteral("ADM-T%1").arg(t), QStringLiteral("0799 999 999")))
                         .status,
                401);
        // The first targets are told as they reach their limit.
        if (t < named)
            QCOMPARE(desk.size(), t + 1);
    }
    QCOMPARE(desk.size(), named);
    QCOMPARE(desk.first().first().toString(),
        QStringLiteral("sign-ins to the parents of ADM-T0 are being guessed from 10 addresses"));
    if (byTimer) {
        // The window's end comes while another action's question is open
        // inside its transaction: its line is not written into that
        // transaction (undone with it), but after it.
        QTimer *windowEnd = nullptr;
        for (QTimer *timer : m_server->findChildren<QTimer *>()) {
            if (timer->isActive() && timer->isSingleShot()
                && timer->interval() > SchoolLanServer::kTargetRetrySeconds * 1000)
                windowEnd = timer;
        }
        QVERIFY(windowEnd);
        QStringList nested;
        const ActionSteps::NestedWriteHandler previous
            = ActionSteps::setNestedWriteHandler([&nested](const QString &what) { nested << what; });
        const auto restore = qScopeGuard([&previous] { ActionSteps::setNestedWriteHandler(previous); });
        {
            TransactionGuard batch(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
            QVERIFY(batch.isActive());
            windowEnd->start(1);
            QEventLoop question;
            QTimer::singleShot(200, &question, &QEventLoop::quit);
            question.exec();
            QCOMPARE(desk.size(), named);
            batch.rollback();
        }
        QCOMPARE(nested, QStringList());
        QTRY_COMPARE(desk.size(), named + 1);
    } else {
        // The window closes at the next guess after its quarter hour.
        Clock::setFixed(start.addSecs(SchoolLanServer::kFailedSignInWindowSeconds + 1));
        QCOMPARE(
            from(freshAddress(), guardian(QStringLiteral("ADM-T0"), QStringLiteral("0799 999 999"))).status,
            401);
    }
    QCOMPARE(desk.size(), named + (count.isEmpty() ? 0 : 1));
    if (!count.isEmpty())
        QCOMPARE(desk.last().first().toString(), count);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'LAN_SIGNIN_GUESSED'"))
                 .toInt(),
        int(desk.size()));
}

void TestLanSignInLimits::guessedStaffAccountIsNamed_data()
{
    QTest::addColumn<int>("decoys"); // learners whose parents' sign-ins the crowd spends first
    QTest::newRow("the head's account alone") << 0;
    QTest::newRow("hostile: learners spent first as decoys") << SchoolLanServer::kGuessTargetsToldPerWindow;
}

// A crowd that first brings a few learners' parents' sign-ins to their limit
// does not fill the named lines a staff account is told in: the head's
// account guessed after them is still named.
void TestLanSignInLimits::guessedStaffAccountIsNamed()
{
    QFETCH(int, decoys);
    for (int t = 0; t < decoys; ++t)
        QVERIFY(insertLearner(QStringLiteral("ADM-D%1").arg(t)) > 0);
    QSignalSpy desk(m_server.get(), &SchoolLanServer::signInsGuessed);
    const QDateTime start = Clock::now();
    Clock::setFixed(start);
    for (int t = 0; t < decoys; ++t) {
        for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
            (void)from(
                freshAddress(), guardian(QStringLiteral("ADM-D%1").arg(t), QStringLiteral("0799 999 999")));
    }
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
        QCOMPARE(from(freshAddress(), staff(QStringLiteral("head"), QStringLiteral("guess"))).status, 401);
    Clock::setFixed(start.addSecs(SchoolLanServer::kFailedSignInWindowSeconds + 1));
    (void)from(freshAddress(), staff(QStringLiteral("head"), QStringLiteral("guess")));
    bool named = false;
    for (const QList<QVariant> &line : std::as_const(desk))
        named = named || line.first().toString().startsWith(QStringLiteral("sign-ins to head are"));
    QVERIFY(named);
}

// A pairing code a crowd holds at its limit is freed at the desk by a new
// one: the new code signs in at once, and the old code's device tokens and
// sessions lapse with it.
void TestLanSignInLimits::replacedPairingCodeStartsAfresh()
{
    const LanAnswer owner = from(QStringLiteral("127.0.0.2"), pairing(kPairingCode));
    QCOMPARE(owner.status, 200);
    const QString token = owner.json().value(QStringLiteral("device_token")).toString();
    const QString session = owner.json().value(QStringLiteral("token")).toString();
    for (int i = 0; i < SchoolLanServer::kMaxFailedSignInsPerTarget; ++i)
        QCOMPARE(from(freshAddress(), pairing(QStringLiteral("GUESS"))).status, 401);
    QCOMPARE(from(freshAddress(), pairing(kPairingCode)).message(), kBlocked);

    QVERIFY(m_server->replacePairingCode());
    const QString code = m_server->pairingToken();
    QVERIFY(code != kPairingCode && code.size() == 16);
    QVERIFY(!m_server->sessionIdentity(session));
    // The old code is no more, with or without the old device token.
    QCOMPARE(from(QStringLiteral("127.0.0.2"), withDeviceToken(pairing(kPairingCode), token)).status, 401);
    const LanAnswer fresh = from(freshAddress(), pairing(code));
    QCOMPARE(fresh.status, 200);
    QVERIFY(fresh.json().value(QStringLiteral("device_token")).toString() != token);
    // Stored encrypted, and read back by the next start.
    m_server->reloadPairingToken();
    QCOMPARE(m_server->pairingToken(), code);
    QVERIFY(
        !DatabaseManager::instance().setting(QStringLiteral("lan_pairing_token"), QString()).contains(code));
}

void TestLanSignInLimits::oneBudgetAtEveryDeskOfTheSchool_data()
{
    QTest::addColumn<QJsonObject>("guess");
    QTest::addColumn<QJsonObject>("right");
    QTest::addColumn<QString>(
        "otherDesk");                     // what the other desk does: "portal", "rows", "garbled", "dropped"
    QTest::addColumn<int>("clockOffset"); // the other desk's clock against this one's, for its rows
    QTest::addColumn<int>("status");      // the right credential's answer here afterwards
    const QJsonObject head = staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    const QJsonObject headGuess = staff(QStringLiteral("head"), QStringLiteral("guess"));
    const QJsonObject parent = guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002"));
    const QJsonObject parentGuess = guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"));
    // Half the guesses at another desk's portal (a process of its own on
    // the same school file), half here: each desk's memory saw five of ten.
    QTest::newRow("a learner's parents, guesses spread over two desks")
        << parentGuess << parent << QStringLiteral("portal") << 0 << 401;
    QTest::newRow("a staff account, guesses spread over two desks")
        << headGuess << head << QStringLiteral("portal") << 0 << 401;
    QTest::newRow("the Staff Access Code, guesses spread over two desks")
        << pairing(QStringLiteral("GUESS")) << pairing(kPairingCode) << QStringLiteral("portal") << 0 << 401;
    // The other desk's five failures as its process wrote them, by its clock.
    QTest::newRow("the other desk's clock five minutes ahead")
        << parentGuess << parent << QStringLiteral("rows") << 300 << 401;
    QTest::newRow("the other desk's clock five minutes behind")
        << parentGuess << parent << QStringLiteral("rows") << -300 << 401;
    // Rows no desk placed on the file's clock (an older desk's, another
    // program's) are counted from when a desk first sees them, whatever
    // time they carry.
    QTest::newRow("an older desk's failures past the window by its clock")
        << parentGuess << parent << QStringLiteral("rows") << -901 << 401;
    // What the file cannot tell holds the target back, never lets in.
    QTest::newRow("a row of another form at the learner")
        << parentGuess << parent << QStringLiteral("garbled") << 0 << 401;
    QTest::newRow("a row of another form at the account")
        << headGuess << head << QStringLiteral("garbled") << 0 << 401;
    QTest::newRow("the table dropped, a learner's parents")
        << parentGuess << parent << QStringLiteral("dropped") << 0 << 401;
    QTest::newRow("the table dropped, a staff account")
        << headGuess << head << QStringLiteral("dropped") << 0 << 401;
}

// Each desk of the school runs a portal of its own, and kept a target's
// budget in its own memory: N desks gave a guesser N times the tries at
// one learner's parents, an account or the Staff Access Code. The budget of
// a target is kept in the school file, one for every desk.
void TestLanSignInLimits::oneBudgetAtEveryDeskOfTheSchool()
{
    QFETCH(QJsonObject, guess);
    QFETCH(QJsonObject, right);
    QFETCH(QString, otherDesk);
    QFETCH(int, clockOffset);
    QFETCH(int, status);
    const int half = SchoolLanServer::kMaxFailedSignInsPerTarget / 2;
    QString target;
    if (guess.contains(QStringLiteral("pairing_token")))
        target = QStringLiteral("pairing\x1f%1").arg(DatabaseManager::instance().pairingCodeVersion());
    else if (guess.contains(QStringLiteral("mode")))
        target = QStringLiteral("learner\x1f")
            + identityKey(IdentityKind::AdmissionNumber, QStringLiteral("ADM-002"));
    else
        target = QStringLiteral("account\x1f") + identityKey(IdentityKind::Username, QStringLiteral("head"));
    const QString targetSql
        = QStringLiteral("'%1' || char(31) || '%2'")
              .arg(target.section(QLatin1Char('\x1f'), 0, 0), target.section(QLatin1Char('\x1f'), 1));
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    if (otherDesk == QLatin1String("portal")) {
        SchoolLanServer other;
        QVERIFY(other.start(0));
        for (int i = 0; i < half; ++i)
            QCOMPARE(signInFrom(other.serverPort(), QStringLiteral("127.0.0.3"), guess).status, 401);
    } else if (otherDesk == QLatin1String("rows")) {
        QString rows;
        for (int i = 0; i < half; ++i)
            rows += QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                                   "VALUES (%1, 'desk-b-%2', %3);")
                        .arg(targetSql)
                        .arg(i)
                        .arg(now + clockOffset);
        QVERIFY(otherDeskWrites(rows));
    } else if (otherDesk == QLatin1String("garbled")) {
        QVERIFY(otherDeskWrites(QStringLiteral("PRAGMA ignore_check_constraints = 1; INSERT INTO "
                                               "lan_sign_in_failures (target, address_tag, failed_at) "
                                               "VALUES (%1, 'desk-b', 'at noon');")
                                    .arg(targetSql)));
    } else {
        QVERIFY(otherDeskWrites(QStringLiteral("DROP TABLE lan_sign_in_failures;")));
    }
    if (otherDesk == QLatin1String("portal") || otherDesk == QLatin1String("rows")) {
        for (int i = 0; i < half; ++i) {
            const LanAnswer wrong = from(QStringLiteral("127.0.0.2"), guess);
            QCOMPARE(wrong.status, 401);
            QVERIFY(wrong.message() != kBlocked);
        }
    }
    const LanAnswer answer = from(freshAddress(), right);
    QCOMPARE(answer.status, status);
    if (status == 401)
        QCOMPARE(answer.message(), kBlocked);
    // Others are not held back by it while the file can tell.
    if (otherDesk != QLatin1String("dropped"))
        QCOMPARE(
            from(freshAddress(), guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001"))).status,
            200);
}

void TestLanSignInLimits::addressesAndMadeUpNamesHaveOneBudgetAtEveryDesk_data()
{
    QTest::addColumn<QString>("budget");    // "address": one phone's tries; "made-up": a name that is none
    QTest::addColumn<QString>("otherDesk"); // "portal", "rows", "garbled", "dropped"
    QTest::addColumn<int>("clockOffset");   // the other desk's clock against this one's, for its rows
    QTest::addColumn<bool>("refused");      // what is tried afterwards here is refused as over its budget
    // Three of the phone's five at the other desk's portal, two here, each
    // at another target: each desk's memory saw fewer than five.
    QTest::newRow("a phone's guesses spread over two desks") << "address"
                                                             << "portal" << 0 << true;
    QTest::newRow("a phone's failures by the other desk's clock five minutes ahead") << "address"
                                                                                     << "rows" << 300 << true;
    QTest::newRow("a phone's failures by the other desk's clock five minutes behind")
        << "address"
        << "rows" << -300 << true;
    QTest::newRow("a phone's failures past the window by an older desk's clock") << "address"
                                                                                 << "rows" << -901 << true;
    QTest::newRow("a row of another form at the phone") << "address"
                                                        << "garbled" << 0 << true;
    // A name that is no learner's, guessed at from two phones, half at each
    // desk: it is refused as a learner's parents with ten failures would be.
    QTest::newRow("a made-up learner, guesses spread over two desks") << "made-up"
                                                                      << "portal" << 0 << true;
    QTest::newRow("a made-up learner's failures by the other desk's clock") << "made-up"
                                                                            << "rows" << -300 << true;
    QTest::newRow("a made-up learner's failures past the window by an older desk's clock")
        << "made-up"
        << "rows" << -901 << true;
    QTest::newRow("the table dropped, a made-up learner") << "made-up"
                                                          << "dropped" << 0 << true;
}

// An address's five tries and the tries at a name that is none were kept
// in each desk's memory alone: two desks on one school each gave a guessing
// phone its own five, and a made-up name refused at one desk was tried
// afresh at the other while a real learner with as many failures was
// refused at both, which told a guesser which admission numbers exist.
void TestLanSignInLimits::addressesAndMadeUpNamesHaveOneBudgetAtEveryDesk()
{
    QFETCH(QString, budget);
    QFETCH(QString, otherDesk);
    QFETCH(int, clockOffset);
    QFETCH(bool, refused);
    const bool byAddress = budget == QLatin1String("address");
    const QString phone = QStringLiteral("127.0.0.5");
    const QString madeUp = QStringLiteral("ADM-404");
    // The address's guesses go at targets of every kind; the made-up name's
    // come from two phones, each within its own five.
    const QList<QJsonObject> addressGuesses{guardian(madeUp, QStringLiteral("0799 999 999")),
        staff(QStringLiteral("head"), QStringLiteral("guess")), pairing(QStringLiteral("GUESS")),
        staff(QStringLiteral("nobody"), QStringLiteral("guess")),
        guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"))};
    const QJsonObject nameGuess = guardian(madeUp, QStringLiteral("0799 999 999"));
    const int there = byAddress ? 3 : SchoolLanServer::kMaxFailedSignInsPerTarget / 2;
    const int all
        = byAddress ? SchoolLanServer::kMaxFailedSignIns : SchoolLanServer::kMaxFailedSignInsPerTarget;
    const auto guess
        = [&](int i) { return byAddress ? addressGuesses.at(i % addressGuesses.size()) : nameGuess; };
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    // The file's form: the target as the desks name it, the address by its
    // tag, which a desk of another build writes alike.
    const QString tagSql = QStringLiteral("'%1'").arg(QString::fromLatin1(QCryptographicHash::hash(
        (byAddress ? phone : QStringLiteral("127.0.0.3")).toUtf8(), QCryptographicHash::Sha256)
                                                                              .left(8)
                                                                              .toHex()));
    const QString targetSql = QStringLiteral("'learner' || char(31) || '%1'")
                                  .arg(identityKey(IdentityKind::AdmissionNumber, madeUp));
    if (otherDesk == QLatin1String("portal")) {
        SchoolLanServer other;
        QVERIFY(other.start(0));
        for (int i = 0; i < there; ++i)
            QCOMPARE(signInFrom(other.serverPort(), byAddress ? phone : QStringLiteral("127.0.0.3"), guess(i))
                         .status,
                401);
    } else if (otherDesk == QLatin1String("rows")) {
        QString rows;
        for (int i = 0; i < there; ++i)
            rows += QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                                   "VALUES (%1 || '%2', %3, %4);")
                        .arg(targetSql, byAddress ? QString::number(i) : QString(), tagSql)
                        .arg(now + clockOffset);
        QVERIFY(otherDeskWrites(rows));
    } else if (otherDesk == QLatin1String("garbled")) {
        QVERIFY(otherDeskWrites(QStringLiteral("PRAGMA ignore_check_constraints = 1; INSERT INTO "
                                               "lan_sign_in_failures (target, address_tag, failed_at) "
                                               "VALUES (%1, %2, 'at noon');")
                                    .arg(targetSql + QStringLiteral(" || 'x'"), tagSql)));
    } else {
        QVERIFY(otherDeskWrites(QStringLiteral("DROP TABLE lan_sign_in_failures;")));
    }
    if (otherDesk == QLatin1String("portal") || otherDesk == QLatin1String("rows")) {
        for (int i = there; i < all; ++i) {
            const LanAnswer wrong = from(byAddress ? phone : QStringLiteral("127.0.0.2"), guess(i));
            QCOMPARE(wrong.status, 401);
            QVERIFY2(wrong.message() != kBlocked, qPrintable(QString::number(i)));
        }
    }
    // The phone's own right sign-in, or the made-up name from a phone that
    // never tried it.
    const QJsonObject own = guardian(QStringLiteral("ADM-001"), QStringLiteral("0711 000 001"));
    const LanAnswer answer = from(byAddress ? phone : freshAddress(), byAddress ? own : nameGuess);
    QCOMPARE(answer.status, byAddress && !refused ? 200 : 401);
    QCOMPARE(answer.message() == kBlocked, refused);
    // Another phone is not held back by it while the file can tell.
    if (otherDesk != QLatin1String("dropped"))
        QCOMPARE(from(freshAddress(), own).status, 200);
}

void TestLanSignInLimits::aNetworksCrowdNeverTakesTheQueuedPlacesOfItsSignedInPhones_data()
{
    QTest::addColumn<QString>("proof"); // what the owner's phone carries: "token", "code", "none"
    QTest::addColumn<int>("tries");     // the owner's tries sent at once, with the right password
    QTest::addColumn<int>("served");    // of them, answered 200 once the checks go on
    // The phone's device token, or the one-time code the desk handed it:
    // the crowd's newest try gives its place up, one for each try queued.
    QTest::newRow("a phone with its device token") << "token" << 1 << 1;
    QTest::newRow("a phone with a one-time code") << "code" << 1 << 1;
    // One proof holds two places: a token sent over and over (a stolen one)
    // takes no more of the network's.
    QTest::newRow("one device token sent three times") << "token" << 3 << 2;
    // Nothing tells an honest phone with no proof from the crowd: it waits
    // its turn like them, and past the bound it is told to ask again.
    QTest::newRow("a phone with no proof") << "none" << 1 << 0;
}

// A crowd of one IPv6 /64 sending staff sign-ins at made-up names filled
// that network's queued places, and every phone of the same network (the
// school's own, by SLAAC) heard 503 while it lasted, also the head's phone
// that had signed in before. The owner's phone reaches the desk over ::1.
void TestLanSignInLimits::aNetworksCrowdNeverTakesTheQueuedPlacesOfItsSignedInPhones()
{
    QFETCH(QString, proof);
    QFETCH(int, tries);
    QFETCH(int, served);
    // One /64: the crowd binds IPv4 loopback addresses, each a phone of
    // the network; the owner's real IPv6 socket is a phone of it too.
    m_server->setPeerAddressOf([](const QHostAddress &peer) {
        if (peer.isEqual(QHostAddress::LocalHostIPv6))
            return QHostAddress(QStringLiteral("2001:db8:1:2::1:1"));
        bool isIpv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIpv4);
        return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
    });
    const QString owner = QStringLiteral("::1");
    QJsonObject right = staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    if (proof == QLatin1String("token")) {
        const LanAnswer first = from(owner, right);
        QCOMPARE(first.status, 200);
        right.insert(QStringLiteral("device_token"), first.json().value(QStringLiteral("device_token")));
    } else if (proof == QLatin1String("code")) {
        const QString code = m_server->issueEnrolmentCode(LanTokenKind::Staff, QStringLiteral("head"));
        QVERIFY(!code.isEmpty());
        right.insert(QStringLiteral("enrolment_code"), code);
    }
    // The checks are held while the crowd fills the network's places.
    PasswordChecks &checks = m_server->passwordChecksForTests();
    QSemaphore held;
    checks.setBeforeEachCheckForTests([&held] { held.acquire(); });
    const auto letGo = qScopeGuard([&] {
        checks.setBeforeEachCheckForTests({});
        held.release(1000);
        (void)QTest::qWaitFor([&] { return checks.running() + checks.waiting() == 0; }, 10000);
    });
    const quint16 port = m_server->serverPort();
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray received;
    };
    std::vector<std::unique_ptr<Client>> crowd;
    std::vector<std::unique_ptr<Client>> own;
    const auto send = [port](const QString &address, const QJsonObject &body) {
        auto client = std::make_unique<Client>();
        client->socket = std::make_unique<QTcpSocket>();
        QTcpSocket *socket = client->socket.get();
        QByteArray *received = &client->received;
        QObject::connect(
            socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
        socket->bind(QHostAddress(address));
        socket->connectToHost(
            address.contains(QLatin1Char(':')) ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, port);
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        socket->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: "
            + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        return client;
    };
    const auto count = [](const std::vector<std::unique_ptr<Client>> &clients, const char *status) {
        return int(std::count_if(clients.begin(), clients.end(), [status](const auto &client) {
            return client->received.startsWith(QByteArray(QByteArray("HTTP/1.1 ") + status));
        }));
    };
    const int over = 2;
    const int crowdSize = checks.inFlightLimit() + PasswordChecks::kMaxQueuedPerGroup + over;
    for (int i = 0; i < crowdSize; ++i)
        crowd.push_back(
            send(freshAddress(), staff(QStringLiteral("nobody-%1").arg(i), QStringLiteral("guess"))));
    QTRY_COMPARE(count(crowd, "503"), over);
    QCOMPARE(checks.running(), checks.inFlightLimit());
    QCOMPARE(checks.waiting(), PasswordChecks::kMaxQueuedPerGroup);
    for (int i = 0; i < tries; ++i)
        own.push_back(send(owner, right));
    const int queued = qMin(served, tries);
    // The owner's tries past what its proof holds are told at once; the
    // crowd's newest give their places up to those queued.
    QTRY_COMPARE(count(own, "503"), tries - queued);
    QTRY_COMPARE(count(crowd, "503"), over + queued);
    QCOMPARE(checks.waiting(), PasswordChecks::kMaxQueuedPerGroup);
    held.release(1000);
    QTRY_COMPARE(count(own, "200"), served);
    QTRY_COMPARE(count(crowd, "401"), crowdSize - over - queued);
}

void TestLanSignInLimits::firstSignInPasswordIsToldToChangeIt_data()
{
    QTest::addColumn<QString>("configured"); // the school's first-sign-in password; empty: built in
    QTest::addColumn<bool>("waits");         // the account waits for its first sign-in
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // of a refusal
    const QString change = firstPasswordChangeText();
    const QString invalid = QStringLiteral("Invalid username or password.");
    QTest::newRow("built-in password") << QString() << true << true << 401 << change;
    QTest::newRow("school's own password") << QStringLiteral("Shule#Mpya26") << true << true << 401 << change;
    QTest::newRow("wrong password") << QString() << true << false << 401 << invalid;
    // The account decides, not a comparison with the school's secrets.
    QTest::newRow("own password that reads like the first one")
        << QStringLiteral("Shule#Mpya26") << false << true << 200 << QString();
}

// A new staff member still on the first-sign-in password got "Invalid
// username or password." from the portal, with no hint of what to do.
void TestLanSignInLimits::firstSignInPasswordIsToldToChangeIt()
{
    QFETCH(QString, configured);
    QFETCH(bool, waits);
    QFETCH(bool, rightPassword);
    QFETCH(int, status);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    if (!configured.isEmpty())
        QVERIFY(db.setSetting(QStringLiteral("default_teacher_password"), configured));
    const QString first = db.defaultTeacherPassword();
    QVERIFY(addAccount(
        QStringLiteral("tr.new"), first, QStringLiteral("Teacher"), QStringLiteral("New Teacher")));
    if (waits)
        QVERIFY(
            execSql(QStringLiteral("UPDATE users SET must_change_password = 1 WHERE username = 'tr.new'")));
    const LanAnswer answer = from(QStringLiteral("127.0.0.2"),
        staff(QStringLiteral("tr.new"), rightPassword ? first : first + QStringLiteral("x")));
    QCOMPARE(answer.status, status);
    const QString token = answer.json().value(QStringLiteral("token")).toString();
    QCOMPARE(token.isEmpty(), status != 200);
    if (status != 200)
        QCOMPARE(answer.message(), message);
    // The portal reads the request to change the password from its own field.
    QCOMPARE(answer.json().value(QStringLiteral("password_change_required")).toBool(),
        message == firstPasswordChangeText());
}

void TestLanSignInLimits::everyCredentialRemedyLeavesATrace_data()
{
    QTest::addColumn<QString>("remedy");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("names"); // the target as the entry names it
    QTest::addColumn<QString>("role");  // who acts; a remedy of anyone not a head is refused
    QTest::newRow("a new Staff Access Code") << "new code"
                                             << "LAN_ACCESS_CODE_REPLACED"
                                             << "replaced the Staff Access Code"
                                             << "Principal";
    QTest::newRow("a one-time code for a staff account") << "staff"
                                                         << "LAN_ENROLMENT_ISSUED"
                                                         << "for the account tr.otieno"
                                                         << "Principal";
    QTest::newRow("a one-time code for the Staff Access Code")
        << "paired"
        << "LAN_ENROLMENT_ISSUED"
        << "for the Staff Access Code (lan_paired_admin)"
        << "Principal";
    QTest::newRow("a one-time code for a learner's parents") << "parent"
                                                             << "LAN_ENROLMENT_ISSUED"
                                                             << "for the parents of ADM-001"
                                                             << "Principal";
    // Only a head hands out a way into an account past its password, and
    // a refused remedy leaves no code and no entry.
    QTest::newRow("a teacher's new Staff Access Code") << "new code"
                                                       << ""
                                                       << ""
                                                       << "Teacher";
    QTest::newRow("a teacher's one-time code for a staff account") << "staff"
                                                                   << ""
                                                                   << ""
                                                                   << "Teacher";
    QTest::newRow("a teacher's one-time code for the Staff Access Code") << "paired"
                                                                         << ""
                                                                         << ""
                                                                         << "Teacher";
    QTest::newRow("the fee desk's one-time code for a learner's parents") << "parent"
                                                                          << ""
                                                                          << ""
                                                                          << "Bursar";
}

// Replacing the Staff Access Code (it signs anyone in with the Principal's
// rights) and issuing a one-time code wrote nothing to the activity log,
// while the use of a code did. Each now stands there, naming the head who
// acted and the account, and never the code itself.
void TestLanSignInLimits::everyCredentialRemedyLeavesATrace()
{
    QFETCH(QString, remedy);
    QFETCH(QString, action);
    QFETCH(QString, names);
    QFETCH(QString, role);
    signInAs(role, QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
    const int before = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    const bool allowed = !action.isEmpty();
    QString code;
    if (remedy == QLatin1String("new code")) {
        const QString old = m_server->pairingToken();
        QString error;
        QCOMPARE(m_server->replacePairingCode(&error), allowed);
        code = m_server->pairingToken();
        if (!allowed)
            QCOMPARE(code, old);
    } else {
        const LanTokenKind kind = remedy == QLatin1String("staff") ? LanTokenKind::Staff
            : remedy == QLatin1String("parent")                    ? LanTokenKind::Parent
                                                                   : LanTokenKind::Paired;
        const QString name = remedy == QLatin1String("staff") ? QStringLiteral("tr.otieno")
            : remedy == QLatin1String("parent")               ? QStringLiteral("ADM-001")
                                                              : QString();
        QString error;
        code = m_server->issueEnrolmentCode(kind, name, &error);
        if (!allowed) {
            QVERIFY(code.isEmpty());
            QVERIFY2(!error.isEmpty(), "a refused code says why");
        }
    }
    if (!allowed) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), before);
        return;
    }
    QVERIFY(!code.isEmpty());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), before + 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT action FROM audit_logs ORDER BY id DESC LIMIT 1")).toString(),
        action);
    const QString details
        = scalarOf(QStringLiteral("SELECT details FROM audit_logs ORDER BY id DESC LIMIT 1")).toString();
    QVERIFY2(details.startsWith(QLatin1String("Grace Wanjiku (grace) ")), qPrintable(details));
    QVERIFY2(details.contains(names), qPrintable(details));
    // The code is nowhere in the log, in any writing of it.
    const QString bare = QString(code).remove(QLatin1Char('-'));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE details LIKE ? OR details LIKE ?"),
            QVariantList{QString(QLatin1Char('%') + code + QLatin1Char('%')),
                QString(QLatin1Char('%') + bare + QLatin1Char('%'))})
            .toInt(),
        0);
    QVERIFY(DatabaseManager::instance().verifyAuditChain());
}

QTEST_GUILESS_MAIN(TestLanSignInLimits)
#include "tst_lansigninlimits.moc"
