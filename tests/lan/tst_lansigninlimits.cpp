// The portal's sign-in limits: a phone that fails too often is refused
// whatever it tries, and its own successes between guesses at someone else
// buy it no more guesses; guesses at one account spread over many phones are
// slowed; none of it locks the desktop. A staff member still on the school's
// first-sign-in password is told to change it at the school computer. Real
// requests to the program's server, each loopback address standing for a
// phone of its own.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace lan_signin_limits_test {

const QString kBlocked = QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes.");
const QString kPairingCode = QStringLiteral("PAIRINGCODE00001");

QJsonObject staff(const QString &user, const QString &password)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
}

QJsonObject guardian(const QString &admissionNo, const QString &phone)
{
    return {{QStringLiteral("mode"), QStringLiteral("parent")}, {QStringLiteral("admission_no"), admissionNo},
        {QStringLiteral("guardian_phone"), phone}};
}

QJsonObject pairing(const QString &code)
{
    return {{QStringLiteral("pairing_token"), code}};
}

// One sign-in from the loopback address `from`, read to the server's close.
LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    if (!client.bind(QHostAddress(from)))
        return {};
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    client.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000))
        return {};
    received += client.readAll();
    LanAnswer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    answer.status = received.mid(9, 3).toInt();
    return answer;
}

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
    void firstSignInPasswordIsToldToChangeIt_data();
    void firstSignInPasswordIsToldToChangeIt();

private:
    LanAnswer from(const QString &address, const QJsonObject &body)
    {
        return signInFrom(m_server->serverPort(), address, body);
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

void TestLanSignInLimits::init()
{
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
}

void TestLanSignInLimits::cleanup()
{
    m_server.reset();
    m_env.reset();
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

void TestLanSignInLimits::firstSignInPasswordIsToldToChangeIt_data()
{
    QTest::addColumn<QString>("configured"); // the school's first-sign-in password; empty: built in
    QTest::addColumn<bool>("waits");         // the account waits for its first sign-in
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // of a refusal
    const QString change = QStringLiteral("Change your default password at the school computer first.");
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
        message == QStringLiteral("Change your default password at the school computer first."));
}

QTEST_GUILESS_MAIN(TestLanSignInLimits)
#include "tst_lansigninlimits.moc"
