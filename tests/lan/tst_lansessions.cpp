// Portal sessions belong to one school file and one credential: a restore
// or a consultant sandbox ends every session, the sandbox itself is closed
// to the portal, and a changed guardian phone or pairing code ends the
// sessions it opened. Real requests to the program's server on 127.0.0.1.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/QuickBackupKeys.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace lan_sessions_test {

const QString kSandboxText = QStringLiteral("Portal changes are paused while a consultant sandbox is open.");

QJsonObject staffLogin(const QString &user, const QString &password)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
}

QJsonObject parentLogin(const QString &admissionNo, const QString &phone)
{
    return {{QStringLiteral("mode"), QStringLiteral("parent")}, {QStringLiteral("admission_no"), admissionNo},
        {QStringLiteral("guardian_phone"), phone}};
}

} // namespace lan_sessions_test

using namespace lan_sessions_test;

class TestLanSessions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionsEndWhenTheSchoolFileChanges_data();
    void sessionsEndWhenTheSchoolFileChanges();
    void sandboxAnswersEveryApiRequestWith503_data();
    void sandboxAnswersEveryApiRequestWith503();
    void parentAndPairingSessionsEndWithTheirCredential_data();
    void parentAndPairingSessionsEndWithTheirCredential();
    void parentsOfNumbersWithTheSameLastDigitsStayApart();
    void parentSignInReadsEveryKnownCountryCode_data();
    void parentSignInReadsEveryKnownCountryCode();
    void everyStaffTokenChecksItsAccount_data();
    void everyStaffTokenChecksItsAccount();

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    QString login(const QJsonObject &body, LanAnswer *answer = nullptr);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    QString m_clientBackup;
    int m_learner = 0;
};

void TestLanSessions::init()
{
    m_env = std::make_unique<TestEnvironment>();
    DatabaseManager &db = DatabaseManager::instance();
    // The client's school, with its own head password and pairing code.
    m_env->freshDatabase(QStringLiteral("client/client.sqlite3"));
    QVERIFY(insertLearner(QStringLiteral("CL-001")) > 0);
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Client#Old1"), QStringLiteral("Principal"),
        QStringLiteral("Client Head")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("CLIENTCODE000001")));
    signInAs(QStringLiteral("Principal"));
    m_clientBackup = m_env->path(QStringLiteral("client.orvbackup"));
    QVERIFY(db.createEncryptedBackup(m_clientBackup, QStringLiteral("client pass")));

    m_env->freshDatabase(QStringLiteral("own/school.sqlite3"));
    m_learner = insertLearner(QStringLiteral("ADM-003"), QStringLiteral("Wanjiru Kamau"));
    QVERIFY(execSql(
        QStringLiteral("UPDATE students SET guardian_phone = '0722 999 111' WHERE id = ?"), {m_learner}));
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Own#Head2026"), QStringLiteral("Principal"),
        QStringLiteral("Own Head")));
    QVERIFY(db.setSetting(QStringLiteral("lan_pairing_token"), QStringLiteral("SCHOOLCODE000001")));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestLanSessions::cleanup()
{
    DatabaseManager::instance().exitConsultantSandbox();
    m_server.reset();
    m_env.reset();
}

QString TestLanSessions::login(const QJsonObject &body, LanAnswer *answer)
{
    const LanAnswer reply = lanPost(m_server->serverPort(), "/api/login", QString(), body);
    if (answer)
        *answer = reply;
    return reply.json().value(QStringLiteral("token")).toString();
}

void TestLanSessions::sessionsEndWhenTheSchoolFileChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("restore") << "restore";
    QTest::newRow("sandbox opened and left") << "sandbox";
    QTest::newRow("the school opened again") << "reopen";
}

// A token of the own school read the client's learners while a sandbox was
// open, and one issued in the sandbox worked on the own school after it.
void TestLanSessions::sessionsEndWhenTheSchoolFileChanges()
{
    QFETCH(QString, change);
    DatabaseManager &db = DatabaseManager::instance();
    const quint16 port = m_server->serverPort();
    const QStringList tokens{login(staffLogin(QStringLiteral("head"), QStringLiteral("Own#Head2026"))),
        login(parentLogin(QStringLiteral("ADM-003"), QStringLiteral("0722999111"))),
        login({{QStringLiteral("pairing_token"), QStringLiteral("SCHOOLCODE000001")}})};
    for (const QString &token : tokens) {
        QVERIFY(!token.isEmpty());
        QCOMPARE(lanCall(port, "GET", "/api/students", token).status, 200);
    }

    QString error;
    if (change == QLatin1String("restore")) {
        QVERIFY2(db.restoreEncryptedBackup(m_clientBackup, QStringLiteral("client pass"), &error),
            qPrintable(error));
    } else if (change == QLatin1String("sandbox")) {
        QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
            qPrintable(error));
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    } else {
        const QString path = db.dbPath();
        db.close();
        QVERIFY(db.initialize(path));
    }
    // The phone is told why its session ended, so it can say so at its
    // sign-in form.
    for (const QString &token : tokens) {
        const LanAnswer answer = lanCall(port, "GET", "/api/students", token);
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.json().value(QStringLiteral("reason")).toString(), QStringLiteral("school_changed"));
        QCOMPARE(answer.message(), SchoolLanServer::schoolChangedSignInText());
        // A token not of the server's own signing is told nothing of the
        // school, whatever it names.
        // One letter inside the signature is changed, never the last ones: a
        // fixed ending could be the token's own by chance.
        QString forged = token;
        const qsizetype inside = token.indexOf(QLatin1Char('.')) + 5;
        QVERIFY(inside > 5 && inside < token.size() - 2);
        forged[inside] = token.at(inside) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY(forged != token);
        const LanAnswer refused = lanCall(port, "GET", "/api/students", forged);
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.message(), QStringLiteral("Authentication required."));
        QVERIFY(!refused.json().contains(QStringLiteral("reason")));
    }
    // A new sign-in on the school open now works.
    if (change != QLatin1String("restore"))
        QCOMPARE(lanCall(port, "GET", "/api/students",
                     login(staffLogin(QStringLiteral("head"), QStringLiteral("Own#Head2026"))))
                     .status,
            200);
}

void TestLanSessions::sandboxAnswersEveryApiRequestWith503_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("ownToken");
    QTest::newRow("read with the own school's token")
        << QByteArray("GET") << QByteArray("/api/students") << QJsonObject() << true;
    QTest::newRow("change with the own school's token")
        << QByteArray("POST") << QByteArray("/api/record-expense")
        << QJsonObject{{QStringLiteral("category"), QStringLiteral("Stationery")},
               {QStringLiteral("amount"), 1500}}
        << true;
    QTest::newRow("sign-in with the backup's head password")
        << QByteArray("POST") << QByteArray("/api/login")
        << staffLogin(QStringLiteral("head"), QStringLiteral("Client#Old1")) << false;
    QTest::newRow("sign-in with the backup's pairing code")
        << QByteArray("POST") << QByteArray("/api/login")
        << QJsonObject{{QStringLiteral("pairing_token"), QStringLiteral("CLIENTCODE000001")}} << false;
    QTest::newRow("parent sign-in") << QByteArray("POST") << QByteArray("/api/login")
                                    << parentLogin(QStringLiteral("CL-001"), QStringLiteral("0700000000"))
                                    << false;
    QTest::newRow("no token, unknown endpoint")
        << QByteArray("GET") << QByteArray("/api/nothing") << QJsonObject() << false;
}

void TestLanSessions::sandboxAnswersEveryApiRequestWith503()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QJsonObject, body);
    QFETCH(bool, ownToken);
    DatabaseManager &db = DatabaseManager::instance();
    const quint16 port = m_server->serverPort();
    const QString token
        = ownToken ? login(staffLogin(QStringLiteral("head"), QStringLiteral("Own#Head2026"))) : QString();
    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
        qPrintable(error));
    const int auditRows = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toInt();

    const LanAnswer answer = lanCall(port, method, target, token,
        method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray());
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.message(), kSandboxText);
    QVERIFY(answer.json().value(QStringLiteral("token")).isUndefined());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_log")).toInt(), auditRows);
    // The portal page itself is still served.
    const LanAnswer page = lanCall(port, "GET", "/");
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.startsWith("<!DOCTYPE html>"));
}

void TestLanSessions::parentAndPairingSessionsEndWithTheirCredential_data()
{
    QTest::addColumn<QString>("session"); // "parent" or "pairing"
    QTest::addColumn<QString>("change");  // SQL on the own school, statements split at ";"
    QTest::addColumn<int>("status");
    QTest::newRow("guardian phone changed") << "parent"
                                            << "UPDATE students SET guardian_phone = '0711 000 222'" << 401;
    // Any write of another phone text ends the session, even one of the
    // same number: the store cannot tell a new number from a new writing.
    QTest::newRow("guardian phone written another way")
        << "parent"
        << "UPDATE students SET guardian_phone = '+254 722 999 111'" << 401;
    QTest::newRow("guardian phone changed and changed back")
        << "parent"
        << "UPDATE students SET guardian_phone = '0711 000 222';"
           "UPDATE students SET guardian_phone = '0722 999 111'"
        << 401;
    QTest::newRow("guardian phone written again as it is")
        << "parent"
        << "UPDATE students SET guardian_phone = '0722 999 111'" << 200;
    QTest::newRow("learner's name changed") << "parent"
                                            << "UPDATE students SET full_name = 'Wanjiru K.'" << 200;
    QTest::newRow("pairing code changed")
        << "pairing"
        << "UPDATE school_settings SET value = 'NEWSCHOOLCODE002' WHERE key = 'lan_pairing_token'" << 401;
    QTest::newRow("pairing code changed and changed back")
        << "pairing"
        << "UPDATE school_settings SET value = 'NEWSCHOOLCODE002' WHERE key = 'lan_pairing_token';"
           "UPDATE school_settings SET value = 'SCHOOLCODE000001' WHERE key = 'lan_pairing_token'"
        << 401;
    QTest::newRow("pairing code removed and stored again")
        << "pairing"
        << "DELETE FROM school_settings WHERE key = 'lan_pairing_token';"
           "INSERT INTO school_settings (key, value) VALUES ('lan_pairing_token', 'SCHOOLCODE000001')"
        << 401;
    QTest::newRow("another setting written")
        << "pairing"
        << "UPDATE school_settings SET value = 'x' WHERE key = 'theme'" << 200;
}

void TestLanSessions::parentAndPairingSessionsEndWithTheirCredential()
{
    QFETCH(QString, session);
    QFETCH(QString, change);
    QFETCH(int, status);
    const quint16 port = m_server->serverPort();
    const QString token = session == QLatin1String("parent")
        ? login(parentLogin(QStringLiteral("ADM-003"), QStringLiteral("0722 999 111")))
        : login({{QStringLiteral("pairing_token"), QStringLiteral("SCHOOLCODE000001")}});
    QVERIFY(!token.isEmpty());
    QCOMPARE(lanCall(port, "GET", "/api/students", token).status, 200);
    for (const QString &statement : change.split(QLatin1Char(';')))
        execOrFail(statement);
    // The server reads the code of the school again, as after a restore.
    m_server->reloadPairingToken();
    QCOMPARE(lanCall(port, "GET", "/api/students", token).status, status);
}

// ADM-004's parent (0733 999 111) signed in as ADM-003's (0722 999 111) and
// read her marks and fees: only the last six digits were compared.
void TestLanSessions::parentsOfNumbersWithTheSameLastDigitsStayApart()
{
    const int other = insertLearner(QStringLiteral("ADM-004"), QStringLiteral("Otieno Baraka"));
    QVERIFY(
        execSql(QStringLiteral("UPDATE students SET guardian_phone = '0733 999 111' WHERE id = ?"), {other}));
    const quint16 port = m_server->serverPort();
    LanAnswer answer;
    QVERIFY(login(parentLogin(QStringLiteral("ADM-003"), QStringLiteral("0733 999 111")), &answer).isEmpty());
    QCOMPARE(answer.status, 401);

    const QString own = login(parentLogin(QStringLiteral("ADM-004"), QStringLiteral("+254733999111")));
    const LanAnswer listed = lanCall(port, "GET", "/api/students", own);
    QCOMPARE(listed.status, 200);
    QVERIFY(listed.body.contains("ADM-004"));
    QVERIFY(!listed.body.contains("ADM-003"));
    const LanAnswer detail
        = lanCall(port, "GET", "/api/student-detail?id=" + QByteArray::number(m_learner), own);
    QVERIFY2(detail.status == 403 || detail.status == 404, detail.body.constData());
}

void TestLanSessions::parentSignInReadsEveryKnownCountryCode_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("signedIn");
    // One number, written with or without its country code and trunk 0.
    QTest::newRow("+254 0 vs national") << "+254 0712 345 678" << "0712345678" << true;
    QTest::newRow("+254 0 vs international") << "+254 0712 345 678" << "+254712345678" << true;
    QTest::newRow("national vs 254 without plus") << "0712 345 678" << "254712345678" << true;
    QTest::newRow("national vs 00254") << "0712 345 678" << "00254 712 345 678" << true;
    QTest::newRow("Uganda vs national") << "+256 772 123456" << "0772 123456" << true;
    QTest::newRow("Nigeria vs national") << "+234 803 123 4567" << "0803 123 4567" << true;
    QTest::newRow("national vs Nigeria") << "0803 123 4567" << "+234 803 123 4567" << true;
    QTest::newRow("Tanzania vs national") << "+255 754 321 000" << "0754 321 000" << true;
    QTest::newRow("United Kingdom vs national") << "+44 7700 900123" << "07700 900123" << true;
    QTest::newRow("North America vs national") << "+1 (212) 555-0123" << "212 555 0123" << true;
    // False alarms: numbers that share digits are not one number.
    QTest::newRow("one digit apart") << "+254 0712 345 678" << "0712345679" << false;
    QTest::newRow("the same last nine digits, one more in front")
        << "0712 345 678" << "0 1712 345 678" << false;
    QTest::newRow("a shorter number inside it") << "+256 772 123456" << "772 1234" << false;
    QTest::newRow("the code taken for the number") << "+256 772 123456" << "256772" << false;
    QTest::newRow("the national digits of another code")
        << "+234 803 123 4567" << "+234 803 123 456" << false;
    // Two countries stated: two phones, though their national digits agree.
    QTest::newRow("same national digits in another country")
        << "+254 712 345 678" << "+256 712 345 678" << false;
    // A code the program does not know stays part of the number.
    QTest::newRow("unknown code vs national") << "+998 90 123 4567" << "090 123 4567" << false;
    // A guardian field that holds two phones: either one signs in, and a
    // slash inside one number never splits off a short tail that would.
    QTest::newRow("two numbers, the first") << "0712 345678 / 0733 111222" << "0712345678" << true;
    QTest::newRow("two numbers, the second written whole")
        << "0712 345678 / 0733 111222" << "+254 733 111 222" << true;
    QTest::newRow("two numbers after a comma") << "0712-345-678, (0733) 111222" << "733111222" << true;
    QTest::newRow("two numbers, neither") << "0712 345678 / 0733 111222" << "0700 111 222" << false;
    QTest::newRow("a slash inside one number: its tail") << "0712/345678" << "345678" << false;
    QTest::newRow("a slash inside one number: the whole") << "0712/345678" << "0712 345 678" << true;
    // Written in the other common shapes of one number.
    QTest::newRow("spaces, dashes and brackets") << "(+254) 712-345-678" << "0712 345 678" << true;
    QTest::newRow("nine digits without the trunk 0") << "0712 345 678" << "712345678" << true;
    QTest::newRow("a bare plus") << "0712 345 678" << "+" << false;
    QTest::newRow("grouped the long way") << "0712 345 678"
                                          << "+254 (0) 712-345.678" << true;
    // The stored side joined by a word or "&": every stretch of seven
    // national digits or more is a number of its own.
    QTest::newRow("two numbers after &, the second") << "0712 345678 & 0733 111222"
                                                     << "0733111222" << true;
    QTest::newRow("two numbers after or, the first") << "0712 345678 or 0733 111222"
                                                     << "0712345678" << true;
    QTest::newRow("two named numbers, the second") << "Mum 0712 345678, Dad 0733 111222"
                                                   << "+254 733 111 222" << true;
    QTest::newRow("a split number beside a whole one, the split one") << "0712/345678 / 0733 111222"
                                                                      << "0712345678" << true;
    QTest::newRow("a split number beside a whole one, the whole one") << "0712/345678 / 0733 111222"
                                                                      << "0733 111 222" << true;
    QTest::newRow("an extension after the number") << "0712 345678 ext 12"
                                                   << "0712345678" << true;
    QTest::newRow("two numbers joined by &, neither") << "0712 345678 & 0733 111222"
                                                      << "0700111222" << false;
    // One sign-in is one guess: the typed phone is one number, whatever
    // the stored field holds, and a list or an over-long text is no number.
    QTest::newRow("typed list, the right one last") << "0712 345 678"
                                                    << "0700000000/0700000001/0712345678" << false;
    QTest::newRow("typed list, the right one first") << "0712 345 678"
                                                     << "0712345678,0700000000" << false;
    QTest::newRow("typed list after or") << "0712 345 678"
                                         << "0700000000 or 0712345678" << false;
    QTest::newRow("typed list after &") << "0712 345 678"
                                        << "0712345678 & 0700000000" << false;
    QTest::newRow("typed list against a stored list") << "0712 345678 / 0733 111222"
                                                      << "0712345678/0733111222" << false;
    QTest::newRow("typed numbers side by side") << "0712 345 678"
                                                << "0700000000 0712345678" << false;
    QTest::newRow("typed number with a word") << "0712 345 678"
                                              << "tel 0712345678" << false;
    QTest::newRow("typed number padded past a phone's length") << "0712 345 678"
                                                               << "0712  345  678  ----------" << false;
    QTest::newRow("typed plus inside the number") << "0712 345 678"
                                                  << "0712+345678" << false;
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += QStringLiteral("07%1/").arg(i, 8, 10, QLatin1Char('0'));
    QTest::newRow("typed list of a thousand with the right one")
        << "0712 345 678" << thousand + QStringLiteral("0712345678") << false;
    // Digits of other scripts and spaces that are no ASCII space are no
    // part of a typed phone: what is refused is one number nobody guessed.
    // A typed phone is read as the school's records and the gateways read
    // one (identityPlainText): other scripts' digits, no-break spaces and a
    // tab are the number's own.
    QTest::newRow("typed in full-width digits")
        << "0712 345 678" << QStringLiteral("\uFF10\uFF17\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18")
        << true;
    QTest::newRow("typed in Arabic-Indic digits")
        << "0712 345 678" << QStringLiteral("\u0660\u0667\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668")
        << true;
    QTest::newRow("typed with no-break spaces inside")
        << "0712 345 678" << QStringLiteral("0712\u00A0345\u00A0678") << true;
    QTest::newRow("typed with a no-break space after it")
        << "0712 345 678" << QStringLiteral("0712345678\u00A0") << true;
    QTest::newRow("typed with a tab inside") << "0712 345 678"
                                             << "0712\t345678" << true;
    QTest::newRow("typed with 00 and the trunk 0") << "0712 345 678"
                                                   << "000712345678" << true;
    QTest::newRow("typed with two pluses") << "0712 345 678"
                                           << "++254712345678" << false;
    QTest::newRow("typed 24 characters, one number") << "0712 345 678"
                                                     << "+254 (0)  712 - 345  678" << true;
    QTest::newRow("typed 25 characters, one number") << "0712 345 678"
                                                     << "+254 (0)  712 - 345   678" << false;
    QTest::newRow("typed two numbers run together, 18 digits") << "0712 345 678"
                                                                << "071234567807123456" << false;
    // The stored side: a field pasted with no-break spaces is still its
    // number, and a short extension lends a parent nothing.
    QTest::newRow("stored with no-break spaces")
        << QStringLiteral("0712\u00A0345\u00A0678") << "0712345678" << true;
    QTest::newRow("stored with an extension, the extension typed") << "0712 345678 ext. 12"
                                                                   << "12" << false;
    QTest::newRow("stored with an extension, number and extension typed") << "0712 345678 x12"
                                                                          << "071234567812" << false;
    QTest::newRow("stored with a + between two numbers, the second")
        << "0712345678+0733111222" << "0733111222" << false;
}

// A parent signs in with the guardian phone as the school registered it in
// any of the forms people write it; the number is compared as a national
// number, after any country code the program knows and a trunk 0.
void TestLanSessions::parentSignInReadsEveryKnownCountryCode()
{
    QFETCH(QString, registered);
    QFETCH(QString, typed);
    QFETCH(bool, signedIn);
    QVERIFY(execSql(
        QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {registered, m_learner}));
    LanAnswer answer;
    const QString token = login(parentLogin(QStringLiteral("ADM-003"), typed), &answer);
    QCOMPARE(answer.status, signedIn ? 200 : 401);
    QCOMPARE(!token.isEmpty(), signedIn);
}

void TestLanSessions::everyStaffTokenChecksItsAccount_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("role"); // "LEARNER": the id of the own school's learner
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    const QList<std::pair<const char *, QString>> accounts{
        {"role reading like a parent token", QStringLiteral("Parent:LEARNER")},
        {"name of the pairing code's user", QStringLiteral("Principal")},
        {"teacher", QStringLiteral("Teacher")}};
    for (const auto &[what, role] : accounts) {
        const QString user = role == QLatin1String("Principal") ? QStringLiteral("lan_paired_admin")
                                                                : QStringLiteral("staff.member");
        QTest::addRow("%s, disabled", what) << user << role << "disable" << 401;
        QTest::addRow("%s, password changed", what) << user << role << "password" << 401;
        QTest::addRow("%s, given another role", what) << user << role << "role" << 401;
        QTest::addRow("%s, unchanged", what) << user << role << "nothing" << 200;
    }
}

// A staff account whose role read "Parent:1" signed in with its password and
// was then taken for a parent of learner 1: its token skipped the account
// check and kept working after the account was disabled or its password
// changed. So did an account named like the pairing code's user.
void TestLanSessions::everyStaffTokenChecksItsAccount()
{
    QFETCH(QString, user);
    QFETCH(QString, role);
    QFETCH(QString, change);
    QFETCH(int, status);
    role.replace(QStringLiteral("LEARNER"), QString::number(m_learner));
    QVERIFY(addAccount(user, QStringLiteral("Staff#2026"), role, QStringLiteral("Staff Member")));
    const quint16 port = m_server->serverPort();
    LanAnswer signedIn;
    const QString token = login(staffLogin(user, QStringLiteral("Staff#2026")), &signedIn);
    QVERIFY2(!token.isEmpty(), signedIn.body.constData());
    const std::optional<LanIdentity> identity = m_server->sessionIdentity(token);
    QVERIFY(identity);
    QCOMPARE(int(identity->kind), int(LanTokenKind::Staff));
    QCOMPARE(identity->account.username, user);
    QCOMPARE(lanCall(port, "GET", "/api/status", token).status, 200);

    if (change == QLatin1String("disable"))
        execOrFail(QStringLiteral("UPDATE users SET active = 0 WHERE username = ?"), {user});
    else if (change == QLatin1String("role"))
        execOrFail(QStringLiteral("UPDATE users SET role = 'Librarian' WHERE username = ?"), {user});
    else if (change == QLatin1String("password"))
        QVERIFY(DatabaseManager::instance().changePassword(user, QStringLiteral("Changed#2026")));
    const LanAnswer answer = lanCall(port, "GET", "/api/status", token);
    QCOMPARE(answer.status, status);
    if (status == 401)
        QCOMPARE(answer.message(), QStringLiteral("Authentication required."));
}

QTEST_GUILESS_MAIN(TestLanSessions)
#include "tst_lansessions.moc"
