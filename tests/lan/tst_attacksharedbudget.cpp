#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// The sign-in budgets every desk of a school shares in its file, attacked
// from outside: another desk (python3 on the same school file, or a second
// portal) holds the file's write lock past the busy wait, spends a one-time
// code at the same moment, or counts its failures by a clock that stands
// far off. A try the file cannot count is never answered, a code lets in
// once at all desks together, and one budget is one budget whatever the
// desks' clocks say.
class TestAttackSharedBudget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTryTheFileCannotCountIsNeverAnswered_data();
    void aTryTheFileCannotCountIsNeverAnswered();
    void aOneTimeCodeLetsInOnceAtEveryDesk_data();
    void aOneTimeCodeLetsInOnceAtEveryDesk();
    void aDeskWhoseClockIsOffCountsTheSameBudget_data();
    void aDeskWhoseClockIsOffCountsTheSameBudget();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

namespace attack_shared_budget {

using namespace orvanta::test::signin;

const QString kPairingCode = QStringLiteral("PAIRINGCODE00001");

// A sign-in that may wait out the file's busy time.
LanAnswer signInFrom(quint16 port, const QString &from, const QJsonObject &body)
{
    return signin::signInFrom(port, from, body, 20000);
}

// The file's name of the target a sign-in body tries, as SQL.
QString targetSqlOf(const QJsonObject &body)
{
    if (body.contains(QStringLiteral("pairing_token")))
        return QStringLiteral("'pairing' || char(31) || '%1'")
            .arg(DatabaseManager::instance().pairingCodeVersion());
    if (body.contains(QStringLiteral("mode")))
        return QStringLiteral("'learner' || char(31) || '%1'")
            .arg(identityKey(
                IdentityKind::AdmissionNumber, body.value(QStringLiteral("admission_no")).toString()));
    return QStringLiteral("'account' || char(31) || '%1'")
        .arg(identityKey(IdentityKind::Username, body.value(QStringLiteral("username")).toString()));
}

} // namespace attack_shared_budget

namespace asb = attack_shared_budget;

void TestAttackSharedBudget::init()
{
    SecurityUtils::setAccountPasswordIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QVERIFY(addAccount(QStringLiteral("head"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Head")));
    for (const auto &[number, phone] : {std::pair{"ADM-001", "0711 000 001"}, {"ADM-002", "0722 000 002"}}) {
        const int id = insertLearner(QLatin1String(number));
        QVERIFY(id > 0);
        QVERIFY(execSql(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"),
            {QLatin1String(phone), id}));
    }
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("lan_pairing_token"), asb::kPairingCode));
    signInAs(QStringLiteral("Principal"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackSharedBudget::cleanup()
{
    m_server.reset();
    m_env.reset();
    SecurityUtils::setAccountPasswordIterationsForTests(0);
}

void TestAttackSharedBudget::aTryTheFileCannotCountIsNeverAnswered_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::newRow("a staff password, wrong") << asb::staff(QStringLiteral("head"), QStringLiteral("guess"));
    // Once answered 401 after the compare, the failure counted in this
    // desk's memory only: the other desks' budgets never saw the guess.
    QTest::newRow("a learner's parents, wrong phone")
        << asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"));
    // Once let in, right or wrong was the answer all the same.
    QTest::newRow("a learner's parents, right phone")
        << asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002"));
    QTest::newRow("the Staff Access Code, wrong") << asb::pairing(QStringLiteral("GUESS"));
}

// Another desk holds the school's write lock past this desk's busy wait (a
// long batch): a try whose failure the file cannot count is not made, and
// the phone is told to ask again, whatever it sent. A try not made is no
// failure at this desk either: once the lock is given back, the same phone
// signs in with the right credential (it was shut out for fifteen minutes
// by the tries it was told to make again).
void TestAttackSharedBudget::aTryTheFileCannotCountIsNeverAnswered()
{
    QFETCH(QJsonObject, body);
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
    // The desk's busy wait cut short, so that the phone can ask again and
    // again within the test; what is waited for is the same.
    QSqlQuery wait(testConnection());
    QVERIFY(wait.exec(QStringLiteral("PRAGMA busy_timeout = 200")));
    const auto restoreWait
        = qScopeGuard([] { QSqlQuery(testConnection()).exec(QStringLiteral("PRAGMA busy_timeout = 5000")); });
    // The phone asks again, more often than its own budget allows.
    QList<int> answered;
    bool tokenHanded = false;
    for (int i = 0; i <= SchoolLanServer::kMaxFailedSignIns; ++i) {
        const LanAnswer answer = asb::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.2"), body);
        answered << answer.status;
        tokenHanded = tokenHanded || answer.json().contains(QStringLiteral("token"));
    }
    desk.write("\n");
    desk.closeWriteChannel();
    QVERIFY(desk.waitForFinished(20000));
    QCOMPARE(answered, QList<int>(SchoolLanServer::kMaxFailedSignIns + 1, 503));
    QVERIFY(!tokenHanded);

    const QJsonObject right = body.contains(QStringLiteral("pairing_token")) ? asb::pairing(asb::kPairingCode)
        : body.contains(QStringLiteral("mode"))
        ? asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002"))
        : asb::staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    // Nothing was tried, so nothing holds the phone back: the same phone signs in.
    QCOMPARE(asb::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.2"), right).status, 200);
}

void TestAttackSharedBudget::aOneTimeCodeLetsInOnceAtEveryDesk_data()
{
    QTest::addColumn<int>("kind"); // LanTokenKind
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("right");
    QTest::addColumn<bool>("spentElsewhere"); // another desk spends the code during the try
    QTest::newRow("a learner's parents")
        << int(LanTokenKind::Parent) << "ADM-002"
        << asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002")) << true;
    QTest::newRow("a staff account") << int(LanTokenKind::Staff) << "head"
                                     << asb::staff(QStringLiteral("head"), QStringLiteral("Head#2026"))
                                     << true;
    QTest::newRow("the Staff Access Code")
        << int(LanTokenKind::Paired) << "" << asb::pairing(asb::kPairingCode) << true;
    QTest::newRow("a learner's parents, the code this desk's alone")
        << int(LanTokenKind::Parent) << "ADM-002"
        << asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002")) << false;
}

// Two desks took one one-time code at one moment: each read it as held,
// and each let its phone in, though only one of their spends took the row.
// The other desk's spend is played by a trigger of the school file that
// takes the code away as this desk forgives the try's failure (between its
// look at the code and its spend). Only the desk whose spend took the code
// lets in by it.
void TestAttackSharedBudget::aOneTimeCodeLetsInOnceAtEveryDesk()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QJsonObject, right);
    QFETCH(bool, spentElsewhere);
    QString error;
    const QString code = m_server->issueEnrolmentCode(LanTokenKind(kind), name, &error);
    QVERIFY2(!code.isEmpty(), qPrintable(error));
    if (spentElsewhere)
        QVERIFY(otherDeskWrites(QStringLiteral("CREATE TRIGGER attack_spent_elsewhere AFTER DELETE ON "
                                               "lan_sign_in_failures BEGIN DELETE FROM lan_enrolment_codes; "
                                               "END;")));
    QJsonObject body = right;
    body.insert(QStringLiteral("enrolment_code"), code);
    const LanAnswer answer = asb::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.2"), body);
    if (spentElsewhere) {
        QCOMPARE(answer.status, 401);
        QVERIFY2(answer.message().contains(QLatin1String("used already")), answer.body.constData());
        QVERIFY(!answer.json().contains(QStringLiteral("token")));
        QVERIFY(!m_server->enrolmentCodeStands(code));
        return;
    }
    QCOMPARE(answer.status, 200);
    QVERIFY(!m_server->enrolmentCodeStands(code));
}

void TestAttackSharedBudget::aDeskWhoseClockIsOffCountsTheSameBudget_data()
{
    QTest::addColumn<QJsonObject>("guess");
    QTest::addColumn<QJsonObject>("right");
    // How the other desk's half of the failures is in the file: "rows" as an
    // older desk or another program writes them (by its own clock, nothing
    // else); "clocked" as a desk that keeps the file's clock writes them (its
    // rows, then the file's clock at its time); "racing" the same, written
    // in a transaction that holds the write lock while this desk's first try
    // comes; "killed" the same, by a desk killed before it committed;
    // "clock garbled" the rows, then a file's clock of another form.
    QTest::addColumn<QString>("otherDesk");
    QTest::addColumn<qint64>("clockOffset"); // the other desk's clock against this one's
    QTest::addColumn<qint64>("step");        // this desk's wall clock steps so far, halfway through its tries
    QTest::addColumn<qint64>("passed");      // then the steady seconds that pass before the right credential
    QTest::addColumn<int>("status");         // the right credential's answer
    const QJsonObject parentGuess = asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0799 999 999"));
    const QJsonObject parent = asb::guardian(QStringLiteral("ADM-002"), QStringLiteral("0722 000 002"));
    const QJsonObject headGuess = asb::staff(QStringLiteral("head"), QStringLiteral("guess"));
    const QJsonObject head = asb::staff(QStringLiteral("head"), QStringLiteral("Head#2026"));
    const qint64 hour = 3600;
    const qint64 year = 366 * 86400;
    const qint64 window = SchoolLanServer::kFailedSignInWindowSeconds;
    QTest::newRow("a learner's parents, an older desk an hour ahead")
        << parentGuess << parent << "rows" << hour << qint64(0) << qint64(0) << 401;
    QTest::newRow("a learner's parents, an older desk an hour behind")
        << parentGuess << parent << "rows" << -hour << qint64(0) << qint64(0) << 401;
    QTest::newRow("a staff account, an older desk a year ahead")
        << headGuess << head << "rows" << year << qint64(0) << qint64(0) << 401;
    QTest::newRow("a staff account, an older desk a year behind")
        << headGuess << head << "rows" << -year << qint64(0) << qint64(0) << 401;
    QTest::newRow("a staff account, a desk keeping the file's clock a year ahead")
        << headGuess << head << "clocked" << year << qint64(0) << qint64(0) << 401;
    QTest::newRow("a learner's parents, a desk keeping the file's clock a year behind")
        << parentGuess << parent << "clocked" << -year << qint64(0) << qint64(0) << 401;
    // A time service steps this desk's clock mid-window; a laptop suspended
    // for two hours wakes with its wall clock two hours on and its steady
    // time where it was.
    QTest::newRow("a learner's parents, this desk's clock stepped an hour ahead")
        << parentGuess << parent << "clocked" << qint64(0) << hour << qint64(0) << 401;
    QTest::newRow("a staff account, this desk's clock stepped an hour back")
        << headGuess << head << "clocked" << qint64(0) << -hour << qint64(0) << 401;
    QTest::newRow("a staff account, this desk suspended for two hours")
        << headGuess << head << "rows" << qint64(0) << 2 * hour << qint64(0) << 401;
    // Two desks at one moment: the other holds the write lock with its
    // failures and its time when this desk's first try comes.
    QTest::newRow("a learner's parents, a desk a year ahead writing at the same moment")
        << parentGuess << parent << "racing" << year << qint64(0) << qint64(0) << 401;
    // What a desk killed before its commit wrote is not in the file; a time
    // of another form places nothing: every row counts.
    QTest::newRow(
        "a staff account, an older desk's rows, then a desk killed as it moved the file's clock a year on")
        << headGuess << head << "killed" << year << qint64(0) << qint64(0) << 401;
    QTest::newRow("a learner's parents, the file's clock of another form")
        << parentGuess << parent << "clock garbled" << -year << qint64(0) << qint64(0) << 401;
    // The budget is one, not everlasting: a window passed on the steady time
    // lets the owner in, whatever the wall clocks said.
    QTest::newRow(
        "a learner's parents, an older desk a year ahead, the window passed, this clock stepped back")
        << parentGuess << parent << "rows" << year << -hour << window + 1 << 200;
    QTest::newRow("a staff account, a desk keeping the file's clock a year behind, the window passed")
        << headGuess << head << "clocked" << -year << qint64(0) << window + 1 << 200;
}

// Half a target's budget spent at another desk whose clock stands far off,
// half here: the right credential is refused for the window. The rows
// carried only the writing desk's clock, so a desk off by more than the
// window neither counted the other's failures nor kept them (each desk's
// write dropped the other's rows as aged): two desks gave two budgets. The
// rows' ages are now read on a time the file keeps, which each desk moves
// on by its steady time alone.
void TestAttackSharedBudget::aDeskWhoseClockIsOffCountsTheSameBudget()
{
    QFETCH(QJsonObject, guess);
    QFETCH(QJsonObject, right);
    QFETCH(QString, otherDesk);
    QFETCH(qint64, clockOffset);
    QFETCH(qint64, step);
    QFETCH(qint64, passed);
    QFETCH(int, status);
    const QDateTime start = Clock::nowUtc();
    Clock::setFixed(start);
    const auto unpin = qScopeGuard([] { Clock::reset(); });
    const int half = SchoolLanServer::kMaxFailedSignInsPerTarget / 2;
    const qint64 there = start.toSecsSinceEpoch() + clockOffset;
    const auto rowsAt = [&](qint64 at) {
        QString rows;
        for (int i = 0; i < half; ++i)
            rows += QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                                   "VALUES (%1, 'desk-b-%2', %3);")
                        .arg(asb::targetSqlOf(guess))
                        .arg(i)
                        .arg(at);
        return rows;
    };
    const QString clockRow
        = QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                         "VALUES (char(31) || 'clock', 'clock', %1);");
    QProcess desk;
    if (otherDesk == QLatin1String("rows")) {
        QVERIFY(otherDeskWrites(rowsAt(there)));
    } else if (otherDesk == QLatin1String("clocked")) {
        QVERIFY(otherDeskWrites(rowsAt(there) + clockRow.arg(there)));
    } else if (otherDesk == QLatin1String("clock garbled")) {
        QVERIFY(otherDeskWrites(rowsAt(there) + QStringLiteral("PRAGMA ignore_check_constraints = 1; ")
            + clockRow.arg(QStringLiteral("'at noon'"))));
    } else {
        // The other desk's transaction, given back after a second, or never:
        // the killed desk had moved the file's clock a year past rows an
        // older desk wrote by this desk's time.
        const bool killed = otherDesk == QLatin1String("killed");
        if (killed)
            QVERIFY(otherDeskWrites(rowsAt(start.toSecsSinceEpoch())));
        desk.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                               "c.executescript('BEGIN IMMEDIATE; ' + sys.argv[2])\n"
                               "print('held', flush=True)\n"
                               "time.sleep(%1)\n"
                               "c.execute('COMMIT')\n")
                    .arg(killed ? 60 : 1),
                DatabaseManager::instance().dbPath(),
                (killed ? QString() : rowsAt(there)) + clockRow.arg(there)});
        QVERIFY(desk.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return desk.readAllStandardOutput().contains("held"); }, 20000));
        if (killed) {
            desk.kill();
            QVERIFY(desk.waitForFinished(10000));
        }
    }
    for (int i = 0; i < half; ++i) {
        if (i == half / 2)
            Clock::stepPinnedWall(step);
        QCOMPARE(
            asb::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.%1").arg(2 + i), guess).status,
            401);
    }
    if (desk.state() != QProcess::NotRunning)
        QVERIFY(desk.waitForFinished(20000));
    Clock::setFixed(Clock::nowUtc().addSecs(passed));
    const LanAnswer answer = asb::signInFrom(m_server->serverPort(), QStringLiteral("127.0.0.20"), right);
    QCOMPARE(answer.status, status);
}

QTEST_GUILESS_MAIN(TestAttackSharedBudget)
#include "tst_attacksharedbudget.moc"
