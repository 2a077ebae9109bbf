// The program's end with phones' answers being read off the window's thread,
// attacked from outside: the real program, a school open, the portal asked
// every route that reads off the window's thread (found from the router's
// table) from 127.0.0.1 and ::1 as the program ends by itself or by a
// signal; and the end's own order in a process of its own (this test run
// again as a child), where reads are held at the end or through a school
// switch, the portal is made before the store, or a read is asked after the
// portal's reads ended. Every end is clean: its code, no sanitizer's text, no
// read left running past what it uses (the store, Qt's connections), the
// school file whole and its close marked clean.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/TestSupport.h"

#include <QAtomicInt>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace attackprogramend {

using namespace orvanta;
using orvanta::test::kSanitizerSlowdown;

// The program tested: the plain build's, or another build's (a sanitizer
// build) named by ORVANTA_ATTACK_EXECUTABLE.
QString programFile()
{
    const QString named = qEnvironmentVariable("ORVANTA_ATTACK_EXECUTABLE");
    return named.isEmpty() ? QStringLiteral(ORVANTA_EXECUTABLE) : named;
}

// What no clean end prints.
QStringList endFaults(const QString &err)
{
    QStringList found;
    for (const char *text : {"Sanitizer", "runtime error", "QThread: Destroyed while thread",
             "is still in use, all queries will cease to work", "Segmentation", "terminate called",
             "READ-STARTED-AFTER-END", "READ-OUTLIVED-STORE"}) {
        if (err.contains(QLatin1String(text)))
            found << QLatin1String(text);
    }
    return found;
}

// The port the program's portal listens on, read from its own descriptors
// (0 while it listens on none), with whether it listens for IPv6 too.
quint16 portalPort(qint64 pid, bool *ipv6 = nullptr)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QSet<QByteArray> sockets;
    QDirIterator fds(proc + QStringLiteral("fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        const QString target = QFile::symLinkTarget(fds.next());
        if (target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    for (const char *table : {"net/tcp6", "net/tcp"}) {
        QFile file(proc + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        (void)file.readLine();
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields.at(3) == "0A" && sockets.contains(fields.at(9))) {
                if (ipv6)
                    *ipv6 = qstrcmp(table, "net/tcp6") == 0;
                return quint16(fields.at(1).split(':').value(1).toUInt(nullptr, 16));
            }
        }
    }
    return 0;
}

// Every route of the program's table that writes nothing, as a phone asks
// it: read off the window's thread by the router, or (the status) by a seam
// of its own for what it does not hold already. Each ask names another
// teacher, so no status is answered from a snapshot already built.
QList<QByteArray> readingRequests(bool statusOnly)
{
    QList<QByteArray> requests;
    for (const LanRoute &route : lanRoutes()) {
        if (route.writes)
            continue;
        if (statusOnly && route.path != QLatin1String("/api/status"))
            continue;
        const QByteArray method = route.method.isEmpty() ? QByteArray("GET") : route.method.toLatin1();
        requests << method + ' ' + route.path.toUtf8();
    }
    return requests;
}

// Phones asking the program's portal again and again, a few dozen at once
// from many addresses of both families, each replaced as soon as it was
// answered or hung up on.
class Phones
{
public:
    Phones(quint16 port, QString token, QList<QByteArray> requests, bool ipv6)
        : m_port(port)
        , m_token(std::move(token))
        , m_requests(std::move(requests))
        , m_ipv6(ipv6)
    { }

    void pump()
    {
        while (m_open.size() < 24) {
            const QByteArray &line = m_requests.at(m_sent % m_requests.size());
            const bool six = m_ipv6 && m_sent % 2 == 1;
            const QByteArray ask = line + "?teacher_id=" + QByteArray::number(m_sent) + "&id=1&students="
                + QByteArray::number(m_sent / m_requests.size() % 2) + " HTTP/1.1\r\nHost: "
                + (six ? "[::1]" : "localhost") + "\r\nAuthorization: Bearer " + m_token.toLatin1()
                + (line.startsWith("POST") ? "\r\nContent-Length: 2\r\n\r\n{}" : "\r\n\r\n");
            auto phone = std::make_unique<QTcpSocket>();
            if (!six)
                (void)phone->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + m_sent % 60)), 0);
            QTcpSocket *socket = phone.get();
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, ask] { socket->write(ask); });
            phone->connectToHost(six ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, m_port);
            ++m_sent;
            m_open.push_back({std::move(phone), six});
        }
        QTest::qWait(3);
        for (auto it = m_open.begin(); it != m_open.end();) {
            QTcpSocket &phone = *it->socket;
            if (phone.bytesAvailable() >= 12) {
                const int status = phone.peek(12).mid(9, 3).toInt();
                ++m_answers[status];
                if (status == 200 && it->ipv6)
                    ++m_answeredOverIpv6;
            }
            if (phone.bytesAvailable() > 0 || phone.state() == QAbstractSocket::UnconnectedState)
                it = m_open.erase(it);
            else
                ++it;
        }
    }

    int answered(int status = 200) const { return m_answers.value(status); }
    int answeredOverIpv6() const { return m_answeredOverIpv6; }
    int sent() const { return m_sent; }
    QString tally() const
    {
        QStringList parts;
        for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it)
            parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return QStringLiteral("%1 asked (%2 answered over IPv6); %3")
            .arg(m_sent)
            .arg(m_answeredOverIpv6)
            .arg(parts.join(QStringLiteral(", ")));
    }

private:
    struct Open
    {
        std::unique_ptr<QTcpSocket> socket;
        bool ipv6 = false;
    };
    quint16 m_port = 0;
    QString m_token;
    QList<QByteArray> m_requests;
    bool m_ipv6 = false;
    int m_sent = 0;
    int m_answeredOverIpv6 = 0;
    QMap<int, int> m_answers;
    std::vector<Open> m_open;
};

// ---- The end's order, in a process of its own -----------------------------

constexpr char kChildVariable[] = "ORVANTA_ATTACK_END_CHILD";

qint64 monotonicMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

QAtomicInt g_readsStarted{0};
QString g_storeConnection;

// A phone's read that runs until it is broken off (a count that never ends),
// or one whose single step runs long; it says how it ended and whether the
// store was still open then.
void heldRead(LanExchange &exchange, const QString &statement)
{
    g_readsStarted.fetchAndAddOrdered(1);
    QElapsedTimer ran;
    ran.start();
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName(), false));
    const bool ok = q.exec(statement);
    const bool storeOpen = QSqlDatabase::contains(g_storeConnection);
    std::fprintf(stderr, "%s after %lld ms (%s)\n", storeOpen ? "READ-ENDED" : "READ-OUTLIVED-STORE",
        static_cast<long long>(ran.elapsed()), ok ? "whole" : "broken off");
    std::fflush(stderr);
    exchange.reply(200, "OK", R"({"ok":true})");
}

void askHeldRead(const QString &statement)
{
    LanRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/api/status");
    const LanIdentity principal
        = lanIdentityFor(LanTokenKind::Staff, QStringLiteral("principal"), QStringLiteral("Principal"));
    LanExchange exchange(*SchoolLanServer::instance(), nullptr, request, principal);
    exchange.answerOffWindowThread([statement](LanExchange &now) { heldRead(now, statement); });
}

const QString kEndlessCount = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");

// Run after the portal's own end of its reads (added before it): a phone's
// read asked then finds nothing to read it.
void askAReadAfterTheEnd()
{
    std::fprintf(stderr, "ASKED-AFTER-END\n");
    LanRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/api/status");
    const LanIdentity principal
        = lanIdentityFor(LanTokenKind::Staff, QStringLiteral("principal"), QStringLiteral("Principal"));
    LanExchange exchange(*SchoolLanServer::instance(), nullptr, request, principal);
    exchange.answerOffWindowThread([](LanExchange &now) {
        std::fprintf(stderr, "READ-STARTED-AFTER-END\n");
        std::fflush(stderr);
        QThread::msleep(300);
        now.reply(200, "OK", R"({"ok":true})");
    });
}

} // namespace attackprogramend

class TestAttackProgramEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theProgramEndsCleanlyWithEveryReadInFlight_data();
    void theProgramEndsCleanlyWithEveryReadInFlight();
    void theReadsEndBeforeWhatTheyUse_data();
    void theReadsEndBeforeWhatTheyUse();

private:
    QProcessEnvironment environment() const;
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString databasePath() const
    {
        return path(QStringLiteral("data/Zelkora Code Solutions/Orvanta/orvanta_standalone.sqlite3"));
    }
    bool writeFromOutside(const QStringList &statements) const;
    QString integrityAndCount(qint64 *filler) const;
    QProcess *startProgram(bool quitByItself);

    std::unique_ptr<QTemporaryDir> m_root;
    QList<QProcess *> m_running;
};

void TestAttackProgramEnd::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder : {"data", "config", "home", "runtime", "tmp"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    QFile::setPermissions(path(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestAttackProgramEnd::cleanup()
{
    // Only the programs this test started, each by its own handle.
    for (QProcess *process : std::as_const(m_running)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_running.clear();
    m_root.reset();
}

QProcessEnvironment TestAttackProgramEnd::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    env.remove(QStringLiteral("ORVANTA_DEMO_HARDWARE"));
    env.remove(QLatin1String(attackprogramend::kChildVariable));
    return env;
}

bool TestAttackProgramEnd::writeFromOutside(const QStringList &statements) const
{
    {
        QSqlDatabase school = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        school.setDatabaseName(databasePath());
        if (!school.open())
            return false;
        QSqlQuery q(school);
        for (const QString &statement : statements) {
            if (!q.exec(statement)) {
                qWarning("%s", qPrintable(q.lastError().text()));
                return false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    return true;
}

// The school as another program finds it after the end: SQLite's own check
// of the whole file, and the rows written before the program started.
QString TestAttackProgramEnd::integrityAndCount(qint64 *filler) const
{
    QString verdict;
    {
        QSqlDatabase school = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
        school.setDatabaseName(databasePath());
        if (!school.open())
            return QStringLiteral("not opened");
        QSqlQuery q(school);
        verdict = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() ? q.value(0).toString()
                                                                               : q.lastError().text();
        *filler = q.exec(QStringLiteral("SELECT COUNT(*) FROM filler")) && q.next() ? q.value(0).toLongLong()
                                                                                    : -1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
    return verdict;
}

QProcess *TestAttackProgramEnd::startProgram(bool quitByItself)
{
    auto *program = new QProcess;
    m_running << program;
    QProcessEnvironment env = environment();
    if (quitByItself)
        env.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(path(QStringLiteral("home")));
    program->start(attackprogramend::programFile(), {QStringLiteral("--auto-login")});
    return program;
}

void TestAttackProgramEnd::theProgramEndsCleanlyWithEveryReadInFlight_data()
{
    QTest::addColumn<int>("endedBy");
    QTest::addColumn<bool>("statusOnly");
    // 0: the program quits by itself (its window's last work done).
    QTest::newRow("quits by itself, every reading route from 127.0.0.1 and ::1") << 0 << false;
    QTest::newRow("quits by itself, every poll building the status snapshot") << 0 << true;
    QTest::newRow("SIGTERM, every reading route in flight") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, every reading route in flight") << int(SIGINT) << false;
}

// The real program, the portal asked every reading route as it ends. The
// window stands a few seconds (the check of the whole content, due after
// another program wrote the file); a start that ended before a phone was
// served is run again. A signal the program does not handle ends it as that
// signal does; the school is whole after any end, and the next start ends
// cleanly.
void TestAttackProgramEnd::theProgramEndsCleanlyWithEveryReadInFlight()
{
    QFETCH(int, endedBy);
    QFETCH(bool, statusOnly);
    {
        QProcess first;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(path(QStringLiteral("home")));
        first.start(attackprogramend::programFile(), {QStringLiteral("--auto-login")});
        QVERIFY(first.waitForFinished(60000 * orvanta::test::kSanitizerSlowdown));
        QCOMPARE(first.exitCode(), 0);
    }
    const QString hash = orvanta::SecurityUtils::hashPassword(
        QStringLiteral("Secret#2026"), QByteArray("fixed-salt-16byt"), 200000);
    QVERIFY(
        writeFromOutside({QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, "
                                         "password_hash, active, created_at) VALUES ('amina', 'Amina "
                                         "Head', 'Principal', 'pbkdf2_v1', '%1', 1, '2026-01-01 08:00:00')")
                              .arg(hash),
            QStringLiteral("CREATE TABLE filler (id INTEGER PRIMARY KEY, body TEXT)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                           "INSERT INTO filler (body) SELECT hex(randomblob(24)) FROM n"),
            QStringLiteral("CREATE INDEX filler_body ON filler (body)")}));
    const QList<QByteArray> requests = attackprogramend::readingRequests(statusOnly);
    QVERIFY(!requests.isEmpty());

    qint64 expectedFiller = 200000;
    int answered = 0;
    for (int start = 0; start < 3 && answered == 0; ++start) {
        if (start > 0) {
            QVERIFY(writeFromOutside({QStringLiteral("INSERT INTO filler (body) VALUES ('again')")}));
            ++expectedFiller;
        }
        QProcess *program = startProgram(endedBy == 0);
        QVERIFY(program->waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        quint16 port = 0;
        bool ipv6 = false;
        while (port == 0 && program->state() == QProcess::Running && clock.elapsed() < 120000) {
            port = attackprogramend::portalPort(program->processId(), &ipv6);
            if (port == 0)
                QTest::qWait(2);
        }
        QString token;
        if (port != 0)
            token = orvanta::test::lanPost(port, "/api/login", QString(),
                orvanta::test::signin::staff(QStringLiteral("amina"), QStringLiteral("Secret#2026")))
                        .json()
                        .value(QStringLiteral("token"))
                        .toString();
        attackprogramend::Phones phones(port, token, requests, ipv6);
        QElapsedTimer signalled;
        while (!token.isEmpty() && program->state() == QProcess::Running && clock.elapsed() < 120000) {
            phones.pump();
            // A signal comes once the reads are well under way, the phones
            // still asking.
            if (endedBy != 0 && !signalled.isValid() && phones.answered() >= 3 * requests.size()) {
                ::kill(pid_t(program->processId()), endedBy);
                signalled.start();
            }
        }
        answered = phones.answered();
        qInfo("start %d: %s", start + 1, qPrintable(phones.tally()));
        QVERIFY(program->state() == QProcess::NotRunning || program->waitForFinished(60000));
        if (signalled.isValid())
            qInfo("ended %lld ms after the signal", static_cast<long long>(signalled.elapsed()));
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());
        QVERIFY2(attackprogramend::endFaults(err).isEmpty(), qPrintable(err));
        if (endedBy == 0) {
            QVERIFY2(program->exitStatus() == QProcess::NormalExit, qPrintable(err));
            QCOMPARE(program->exitCode(), 0);
            // Closed cleanly: the school's last connection went after every
            // phone's read, copied the log into the file and removed it, and
            // the record beside it says so (the next start then has no
            // cause to check the whole content).
            QFile record(databasePath() + QStringLiteral(".closed"));
            QVERIFY(record.open(QIODevice::ReadOnly));
            const QByteArray closed = record.readAll();
            QVERIFY2(closed.contains("\"open\":false")
                    && !QFileInfo::exists(databasePath() + QStringLiteral("-wal")),
                qPrintable(QStringLiteral("%1; %2").arg(QString::fromUtf8(closed), phones.tally())));
        } else if (signalled.isValid()) {
            // Not handled: the signal's own end, at once.
            QCOMPARE(program->exitStatus(), QProcess::CrashExit);
            QCOMPARE(program->exitCode(), endedBy);
            QVERIFY2(
                signalled.elapsed() < 3000 * orvanta::test::kSanitizerSlowdown, qPrintable(phones.tally()));
        }
        qint64 filler = 0;
        QCOMPARE(integrityAndCount(&filler), QStringLiteral("ok"));
        QCOMPARE(filler, expectedFiller);
    }
    if (answered == 0)
        QSKIP("The window ended before the portal answered a poll at three starts.");
    // The next start finds the school as it was left and ends cleanly.
    QProcess next;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    next.setProcessEnvironment(env);
    next.setWorkingDirectory(path(QStringLiteral("home")));
    next.start(attackprogramend::programFile(), {QStringLiteral("--auto-login")});
    QVERIFY(next.waitForFinished(120000 * orvanta::test::kSanitizerSlowdown));
    const QString err = QString::fromLocal8Bit(next.readAllStandardError());
    QVERIFY2(next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0, qPrintable(err));
    QVERIFY2(attackprogramend::endFaults(err).isEmpty(), qPrintable(err));
    qint64 filler = 0;
    QCOMPARE(integrityAndCount(&filler), QStringLiteral("ok"));
    QCOMPARE(filler, expectedFiller);
}

void TestAttackProgramEnd::theReadsEndBeforeWhatTheyUse_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("reads");
    QTest::newRow("reads held at the end, the store made first as the program does")
        << QStringLiteral("held") << 4;
    QTest::newRow("reads held at the end, the portal made before the store")
        << QStringLiteral("portal first") << 4;
    QTest::newRow("a read asked after the portal's reads ended") << QStringLiteral("asked after") << 1;
    QTest::newRow("a read in one long step at the end") << QStringLiteral("long step") << 1;
    QTest::newRow("reads held as another school opens, then the end") << QStringLiteral("switch") << 4;
}

// The end's order, in this test run again as a child on the row: the school
// opened, reads started off the window's thread and left running, and the
// child's application ended as the program's is. Every read ends before the
// store closes, none starts after the portal's reads ended, and the end is
// not held past the read's next question whether to go on.
void TestAttackProgramEnd::theReadsEndBeforeWhatTheyUse()
{
    QFETCH(QString, scenario);
    QFETCH(int, reads);
    if (qEnvironmentVariableIsSet(attackprogramend::kChildVariable)) {
        if (scenario == QLatin1String("portal first"))
            (void)orvanta::SchoolLanServer::instance();
        if (scenario == QLatin1String("asked after"))
            qAddPostRoutine(attackprogramend::askAReadAfterTheEnd);
        // Left to the end: the school stays open until the application goes.
        // Held by a static so that the leak check at the process's exit
        // finds it reachable: it is kept on purpose, not lost.
        static orvanta::test::TestEnvironment *env = nullptr;
        env = new orvanta::test::TestEnvironment();
        (void)env->freshDatabase();
        const auto schoolAt = [] {
            std::fprintf(stderr, "SCHOOL-AT %s\n", qPrintable(orvanta::DatabaseManager::instance().dbPath()));
        };
        schoolAt();
        attackprogramend::g_storeConnection = orvanta::DatabaseManager::instance().connectionName();
        (void)orvanta::SchoolLanServer::instance();
        const QString statement = scenario == QLatin1String("long step")
            // One step of about half a second that asks nothing between.
            ? QStringLiteral("SELECT length(replace(hex(zeroblob(20000000)), '0', 'ab'))")
            : attackprogramend::kEndlessCount;
        for (int i = 0; i < reads; ++i)
            attackprogramend::askHeldRead(statement);
        QVERIFY(
            QTest::qWaitFor([&] { return attackprogramend::g_readsStarted.loadAcquire() == reads; }, 10000));
        if (scenario == QLatin1String("long step"))
            QThread::msleep(100);
        if (scenario == QLatin1String("switch")) {
            (void)env->freshDatabase(QStringLiteral("other.sqlite3"));
            schoolAt();
        }
        std::fprintf(stderr, "ENDING-AT %lld\n", static_cast<long long>(attackprogramend::monotonicMs()));
        std::fflush(stderr);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(attackprogramend::kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attackprogramend"),
            QStringLiteral("theReadsEndBeforeWhatTheyUse:") + QString::fromUtf8(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(60000 * orvanta::test::kSanitizerSlowdown));
    const qint64 ended = attackprogramend::monotonicMs();
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString both = out + err;
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(both));
    QVERIFY2(attackprogramend::endFaults(both).isEmpty(), qPrintable(both));
    const QRegularExpression endingAt(QStringLiteral("ENDING-AT (\\d+)"));
    const QRegularExpressionMatch ending = endingAt.match(err);
    QVERIFY2(ending.hasMatch(), qPrintable(both));
    const qint64 held = ended - ending.captured(1).toLongLong();
    qInfo("the end took %lld ms", static_cast<long long>(held));
    if (scenario == QLatin1String("asked after")) {
        QVERIFY2(err.contains(QLatin1String("ASKED-AFTER-END")), qPrintable(both));
    } else {
        // Every read ended (before the store closed: no READ-OUTLIVED-STORE).
        QCOMPARE(err.count(QLatin1String("READ-ENDED")), reads);
    }
    // Every school the child had open was closed cleanly: its own
    // connection closed last, after the reads that held the file.
    const QRegularExpression schoolAt(QStringLiteral("SCHOOL-AT ([^\\n]+)"));
    int schools = 0;
    for (auto it = schoolAt.globalMatch(err); it.hasNext(); ++schools) {
        QFile record(it.next().captured(1) + QStringLiteral(".closed"));
        QVERIFY2(record.open(QIODevice::ReadOnly), qPrintable(record.fileName()));
        const QByteArray closed = record.readAll();
        QVERIFY2(closed.contains("\"open\":false"), closed.constData());
    }
    QVERIFY2(schools > 0, qPrintable(both));
    // Broken off at its next question whether to go on: the endless count at
    // once, the long step when it returns.
    QVERIFY2(
        held < (scenario == QLatin1String("long step") ? 4000 : 2000) * orvanta::test::kSanitizerSlowdown,
        qPrintable(both));
}

QTEST_MAIN(TestAttackProgramEnd)
#include "tst_attackprogramend.moc"
