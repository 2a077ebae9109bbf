// The portal's status snapshot from outside: a snapshot kept for one school
// file is never the answer for another put at the same name (a restore, a
// copy another program moved in while the desk was closed), nor for the
// school after another desk wrote it; a read the school was written under
// answers what it read but keeps nothing; and a crowd of phones on both
// loopbacks at once is each answered once.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanRouter.h"
#include "core/platform/Clock.h"
#include "support/LanCampusClient.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QSemaphore>
#include <atomic>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace attackstatus {

std::atomic_bool g_hold{false};
std::atomic_int g_builds{0};
QSemaphore g_buildStarted;
QSemaphore g_buildRelease;

QByteArray heldSnapshot(const SchoolLanServer &server, int teacherId, const QString &role, bool withLearners)
{
    ++g_builds;
    if (g_hold) {
        g_buildStarted.release();
        (void)g_buildRelease.tryAcquire(1, 20000);
    }
    return server.roleDashboardJson(teacherId, role, withLearners);
}

QList<LanRoute> heldStatusRoutes()
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/status"))
            route.handler = [](LanExchange &exchange) { lanStatusEndpoint(exchange, heldSnapshot); };
    }
    return routes;
}

QByteArray statusRequest(const QString &token)
{
    return "GET /api/status?students=1 HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
        + token.toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
}

class StatusCrowdPhone : public QObject
{
public:
    StatusCrowdPhone(const QHostAddress &address, quint16 port, const QByteArray &request)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_heard += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
        m_socket.connectToHost(address, port);
    }
    bool answered() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray heard()
    {
        if (m_socket.isOpen())
            m_heard += m_socket.readAll();
        return m_heard;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_heard;
};

bool loopbackAnswers(const QString &address, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(address), port);
    return probe.waitForConnected(2000);
}

QString schoolNameIn(const LanCampusReply &reply)
{
    return reply.json().value(QStringLiteral("school_name")).toString();
}

QString campusNameIn(const LanCampusReply &reply)
{
    return reply.json().value(QStringLiteral("campus_name")).toString();
}

bool reopenSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = db.dbPath();
    db.close();
    if (!db.initialize(school))
        return false;
    signInAs(QStringLiteral("Principal"));
    return true;
}

} // namespace attackstatus

using namespace attackstatus;

class TestAttackStatusRead : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aKeptSnapshotFollowsTheFileAtTheName_data();
    void aKeptSnapshotFollowsTheFileAtTheName();
    void aReadTheSchoolWasWrittenUnderKeepsNothing_data();
    void aReadTheSchoolWasWrittenUnderKeepsNothing();
    void aCrowdOnBothLoopbacksIsEachAnsweredOnce();
    void aPortalStoppedWhileReadingAnswersNobody();
    void aReadDuringTheDesksOpenWriteKeepsNothing();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAttackStatusRead::init()
{
    g_hold = false;
    g_builds = 0;
    while (g_buildStarted.tryAcquire()) { }
    while (g_buildRelease.tryAcquire()) { }
    m_env = std::make_unique<TestEnvironment>();
    // Held at one minute: a snapshot is kept to the minute.
    Clock::setFixed(QDateTime::currentDateTime());
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    signInAs(QStringLiteral("Principal"));
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("school_name"), QStringLiteral("Alpha School")));
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("campus_name"), QStringLiteral("Alpha Campus")));
}

void TestAttackStatusRead::cleanup()
{
    g_hold = false;
    g_buildRelease.release(64);
    QThreadPool::globalInstance()->waitForDone(30000);
    m_env.reset();
    Clock::reset();
}

void TestAttackStatusRead::aKeptSnapshotFollowsTheFileAtTheName_data()
{
    // What puts the older school back at the name after a snapshot of the
    // renamed one was kept. The campus's name is in no table whose writes
    // are marked, so only the file itself tells the two apart.
    QTest::addColumn<QString>("how");
    QTest::newRow("a restore of the school's own backup") << QStringLiteral("restore");
    QTest::newRow("a copy moved to the name while the desk was closed") << QStringLiteral("copy");
    QTest::newRow("python3 at another desk writes the name back") << QStringLiteral("python3");
    QTest::newRow("a sandbox of the school's own backup opened") << QStringLiteral("sandbox");
}

void TestAttackStatusRead::aKeptSnapshotFollowsTheFileAtTheName()
{
    QFETCH(QString, how);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = db.dbPath();
    const QString backup = m_env->path(QStringLiteral("alpha.orvbackup"));
    const QString copy = m_env->path(QStringLiteral("alpha-copy.sqlite3"));
    if (how == QLatin1String("restore") || how == QLatin1String("sandbox")) {
        QVERIFY(db.createEncryptedBackup(backup, QStringLiteral("pass")));
    } else if (how == QLatin1String("copy")) {
        db.close();
        QVERIFY(QFile::copy(school, copy));
        QVERIFY(db.initialize(school));
        signInAs(QStringLiteral("Principal"));
    }
    QVERIFY(db.setSetting(QStringLiteral("campus_name"), QStringLiteral("Beta Campus")));
    // Opened afresh, as the school is opened again below: the connection's
    // counts start where they will start then.
    QVERIFY(reopenSchool());
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const LanCampusReply kept = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(kept.status, 200);
    QCOMPARE(campusNameIn(kept), QStringLiteral("Beta Campus"));
    QCOMPARE(lan.call("GET", "/api/status?students=1", token).status, 200);
    QCOMPARE(g_builds.load(), 1);

    if (how == QLatin1String("restore")) {
        QString error;
        QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("pass"), &error), qPrintable(error));
        QVERIFY(reopenSchool());
    } else if (how == QLatin1String("sandbox")) {
        QString error;
        QVERIFY2(
            db.openConsultantSandbox(backup, QStringLiteral("pass"), nullptr, &error), qPrintable(error));
        signInAs(QStringLiteral("Principal"));
    } else if (how == QLatin1String("copy")) {
        db.close();
        QVERIFY(QFile::remove(school));
        QVERIFY(QFile::copy(copy, school));
        QVERIFY(db.initialize(school));
        signInAs(QStringLiteral("Principal"));
    } else {
        QVERIFY(otherDeskWrites(
            QStringLiteral("UPDATE school_settings SET value = 'Alpha Campus' WHERE key = 'campus_name';")));
    }
    QCOMPARE(db.setting(QStringLiteral("campus_name")), QStringLiteral("Alpha Campus"));
    const LanCampusReply after
        = lan.call("GET", "/api/status?students=1", lan.tokenFor(QStringLiteral("Principal")));
    if (how != QLatin1String("sandbox")) {
        QCOMPARE(after.status, 200);
        QCOMPARE(campusNameIn(after), QStringLiteral("Alpha Campus"));
        return;
    }
    // A sandbox is no school the portal serves: told to wait, and once it
    // is left the school's own figures, read again.
    QCOMPARE(after.status, 503);
    QVERIFY(!after.body.contains("Campus"));
    QString error;
    QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    signInAs(QStringLiteral("Principal"));
    const LanCampusReply left
        = lan.call("GET", "/api/status?students=1", lan.tokenFor(QStringLiteral("Principal")));
    QCOMPARE(left.status, 200);
    QCOMPARE(campusNameIn(left), QStringLiteral("Beta Campus"));
}

// The portal stopped while a status is read: the read ends on its worker,
// nobody is answered, nothing is kept, and a portal started again answers
// the school as it stands.
void TestAttackStatusRead::aPortalStoppedWhileReadingAnswersNobody()
{
    auto lan = std::make_unique<LanCampusClient>();
    QVERIFY(lan->start(heldStatusRoutes()));
    g_hold = true;
    StatusCrowdPhone phone(QHostAddress::LocalHost, lan->server().serverPort(),
        statusRequest(lan->tokenFor(QStringLiteral("Principal"))));
    QVERIFY(QTest::qWaitFor([] { return g_buildStarted.tryAcquire(); }, 20000));
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("campus_name"), QStringLiteral("Delta Campus")));
    g_hold = false;
    g_buildRelease.release();
    lan.reset();
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
    QVERIFY2(!phone.heard().startsWith("HTTP/1.1 200"), phone.heard().left(300).constData());
    QTest::qWait(100);
    LanCampusClient again;
    QVERIFY(again.start(heldStatusRoutes()));
    const LanCampusReply next
        = again.call("GET", "/api/status?students=1", again.tokenFor(QStringLiteral("Principal")));
    QCOMPARE(next.status, 200);
    QCOMPARE(campusNameIn(next), QStringLiteral("Delta Campus"));
}

void TestAttackStatusRead::aReadTheSchoolWasWrittenUnderKeepsNothing_data()
{
    QTest::addColumn<QString>("writer"); // python3 or desk
    QTest::addColumn<QString>("address");
    QTest::newRow("python3 at another desk, 127.0.0.1")
        << QStringLiteral("python3") << QStringLiteral("127.0.0.1");
    QTest::newRow("python3 at another desk, ::1") << QStringLiteral("python3") << QStringLiteral("::1");
    QTest::newRow("this desk, 127.0.0.1") << QStringLiteral("desk") << QStringLiteral("127.0.0.1");
}

// The read is held on its worker while the school is written; what it
// answers is what it read, but the next poll reads the school again.
void TestAttackStatusRead::aReadTheSchoolWasWrittenUnderKeepsNothing()
{
    QFETCH(QString, writer);
    QFETCH(QString, address);
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    if (!loopbackAnswers(address, lan.server().serverPort()))
        QSKIP("This machine has no loopback on that address");
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    g_hold = true;
    StatusCrowdPhone phone(QHostAddress(address), lan.server().serverPort(), statusRequest(token));
    QVERIFY(QTest::qWaitFor([] { return g_buildStarted.tryAcquire(); }, 20000));
    const QString renamed = QStringLiteral("Gamma School");
    if (writer == QLatin1String("python3"))
        QVERIFY(otherDeskWrites(
            QStringLiteral("UPDATE school_settings SET value = 'Gamma School' WHERE key = 'school_name';")));
    else
        QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("school_name"), renamed));
    g_hold = false;
    g_buildRelease.release();
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
    const QByteArray heard = phone.heard();
    QVERIFY2(heard.startsWith("HTTP/1.1 200"), heard.left(300).constData());
    QCOMPARE(heard.count("HTTP/1.1 "), 1);
    const int builds = g_builds.load();
    const LanCampusReply next = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(next.status, 200);
    QCOMPARE(schoolNameIn(next), renamed);
    QCOMPARE(g_builds.load(), builds + 1);
}

// Phones of a head, a bursar and a teacher, half on 127.0.0.1 and half on ::1, ask
// while the first read is held: each gets one answer, all of the school as
// it stands, and the kept snapshot answers the polls after.
void TestAttackStatusRead::aCrowdOnBothLoopbacksIsEachAnsweredOnce()
{
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    const quint16 port = lan.server().serverPort();
    QStringList addresses{QStringLiteral("127.0.0.1")};
    if (loopbackAnswers(QStringLiteral("::1"), port))
        addresses << QStringLiteral("::1");
    // A teacher is limited to the classes the teacher leads or teaches (this
    // one none): asked beside the head, never given the head's roll.
    const QStringList roles{QStringLiteral("Principal"), QStringLiteral("Bursar"), QStringLiteral("Teacher")};
    QHash<QString, QString> tokens;
    for (const QString &role : roles)
        tokens.insert(role, lan.tokenFor(role));
    g_hold = true;
    std::vector<std::unique_ptr<StatusCrowdPhone>> phones;
    QStringList roleOf;
    for (int i = 0; i < 24; ++i) {
        const QString role = roles.at(i % roles.size());
        roleOf << role;
        phones.push_back(std::make_unique<StatusCrowdPhone>(
            QHostAddress(addresses.at((i / 2) % addresses.size())), port, statusRequest(tokens.value(role))));
    }
    QVERIFY(QTest::qWaitFor([] { return g_buildStarted.tryAcquire(); }, 20000));
    QTest::qWait(200);
    g_hold = false;
    g_buildRelease.release(64);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto &phone : phones) {
                if (!phone->answered())
                    return false;
            }
            return true;
        },
        30000));
    for (std::size_t i = 0; i < phones.size(); ++i) {
        const QByteArray heard = phones[i]->heard();
        QVERIFY2(heard.startsWith("HTTP/1.1 200"), heard.left(300).constData());
        QCOMPARE(heard.count("HTTP/1.1 "), 1);
        const QByteArray body = heard.mid(heard.indexOf("\r\n\r\n") + 4);
        const QJsonObject json = QJsonDocument::fromJson(body).object();
        QCOMPARE(json.value(QStringLiteral("viewer_role")).toString(), roleOf.at(int(i)));
        QCOMPARE(json.value(QStringLiteral("school_name")).toString(), QStringLiteral("Alpha School"));
        const int learners = int(json.value(QStringLiteral("students")).toArray().size());
        if (roleOf.at(int(i)) == QLatin1String("Teacher"))
            QCOMPARE(learners, 0);
        else
            QVERIFY(learners > 0);
    }
    // Kept now: the next polls are answered with nothing built.
    const int builds = g_builds.load();
    for (const QString &role : roles)
        QCOMPARE(lan.call("GET", "/api/status?students=1", tokens.value(role)).status, 200);
    QCOMPARE(g_builds.load(), builds);
}

// The desk holds a write of its own open (a batch's transaction, its loop
// turning) while a phone asks: the worker reads the school without it, and
// once the write is committed the next poll must show it, not the snapshot
// read before it.
void TestAttackStatusRead::aReadDuringTheDesksOpenWriteKeepsNothing()
{
    LanCampusClient lan;
    QVERIFY(lan.start(heldStatusRoutes()));
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    QSqlDatabase desk = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    QVERIFY(desk.transaction());
    QSqlQuery write(desk);
    QVERIFY(write.exec(
        QStringLiteral("UPDATE school_settings SET value = 'Omega Campus' WHERE key = 'campus_name'")));
    StatusCrowdPhone phone(QHostAddress::LocalHost, lan.server().serverPort(), statusRequest(token));
    QTest::qWait(1500);
    QVERIFY(desk.commit());
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
    const QByteArray heard = phone.heard();
    QVERIFY2(heard.startsWith("HTTP/1.1 200"), heard.left(300).constData());
    const LanCampusReply next = lan.call("GET", "/api/status?students=1", token);
    QCOMPARE(next.status, 200);
    QCOMPARE(campusNameIn(next), QStringLiteral("Omega Campus"));
}

QTEST_MAIN(TestAttackStatusRead)
#include "tst_attackstatusread.moc"
