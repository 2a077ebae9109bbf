// Attacks on a phone's answer read off the window's thread while the desk
// changes under it, from real clients on 127.0.0.1 and ::1: the school
// replaced (a restore, a consultant sandbox opened, another school opened), the desk's own user signed out or
// switched, the school's file replaced under the desk, and a read that outlasts the phone's patience. A phone
// hears the school that stands or is asked again, never the one that went; a replacement neither fails nor
// waits on a phone's read.
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"
#include "core/lan/LanRouter.h"
#include "support/LanCampusClient.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSqlError>
#include <atomic>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A learner's name only the school that goes holds.
const QString kOldMark = QStringLiteral("Oldschool-Onlyhere");

LanHandler g_students;
QSemaphore g_readOpen;
std::atomic_bool g_slowReadEnded{false};
std::atomic_bool g_slowReadBroken{false};
// How many steps the long read counts: far past any wait, or a few seconds.
constexpr qint64 kPastAnyWait = 400000000;
std::atomic<qint64> g_slowSteps{kPastAnyWait};
// What the window would have told its user of reads that failed.
QStringList g_toldTheUser;

// A read that holds the school as it began (its own read transaction) and
// then runs for far longer than any phone waits, before it answers as the
// route would: what a huge school's list is on a slow computer.
void readsLongThenAnswers(LanExchange &exchange)
{
    QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
    database.transaction();
    {
        QSqlQuery held(database);
        held.exec(QStringLiteral("SELECT COUNT(*) FROM students"));
        held.next();
        g_readOpen.release();
        QSqlQuery slow(database);
        g_slowReadBroken
            = !slow.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                        "FROM c WHERE x < %1) SELECT COUNT(*) FROM c")
                             .arg(g_slowSteps.load()));
    }
    g_slowReadEnded = true;
    g_students(exchange);
    database.commit();
}

QSemaphore g_stuckRelease;

// A read that holds the school and then waits outside SQLite (as an answer
// would while it builds a huge list in memory), where nothing breaks it off.
void holdsTheSchoolOutsideSqlite(LanExchange &exchange)
{
    QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
    database.transaction();
    QSqlQuery held(database);
    held.exec(QStringLiteral("SELECT COUNT(*) FROM students"));
    held.next();
    g_readOpen.release();
    g_stuckRelease.tryAcquire(1, 60000);
    held = QSqlQuery();
    database.commit();
    g_slowReadEnded = true;
    g_students(exchange);
}

QList<LanRoute> withSlowStudents(LanHandler slow = readsLongThenAnswers)
{
    QList<LanRoute> routes = lanRoutes();
    for (LanRoute &route : routes) {
        if (route.path == QLatin1String("/api/students")) {
            g_students = route.handler;
            route.handler = slow;
        }
    }
    return routes;
}

// Gives the first learner a name (through the window's connection).
bool nameFirstLearner(const QString &name)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("UPDATE students SET full_name = ? WHERE id = (SELECT MIN(id) FROM students)"));
    q.addBindValue(name);
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    return q.numRowsAffected() == 1;
}

// A phone's request sent from `address`, its whole answer gathered.
class Phone : public QObject
{
public:
    Phone(const QHostAddress &address, quint16 port, const QByteArray &request)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_heard += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
        m_socket.connectToHost(address, port);
    }
    bool answered() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray heard()
    {
        m_heard += m_socket.readAll();
        return m_heard;
    }
    QByteArray status() { return heard().mid(9, 3); }
    void hangUp() { m_socket.abort(); }

private:
    QTcpSocket m_socket;
    QByteArray m_heard;
};

QByteArray studentsRequest(const QString &token)
{
    return "GET /api/students HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
        + "\r\nContent-Length: 0\r\n\r\n";
}

bool loopbackAnswers(const QHostAddress &address, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(address, port);
    return probe.waitForConnected(2000);
}

} // namespace

class TestAttackReadingWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aSchoolReplacedWhileAPhoneReadsIsNeverTheOldOnes_data();
    void aSchoolReplacedWhileAPhoneReadsIsNeverTheOldOnes();
    void theDesksOwnUserChangingIsNotThePhonesAnswer_data();
    void theDesksOwnUserChangingIsNotThePhonesAnswer();
    void aReadStuckOutsideSqliteKeepsNoRestoreWaiting();
    void aSchoolFileReplacedUnderTheDeskIsNotRead();
    void aPhoneThatHangsUpLeavesNoReadRunning();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_backup;
};

void TestAttackReadingWorker::init()
{
    g_slowReadEnded = false;
    g_slowReadBroken = false;
    g_slowSteps = kPastAnyWait;
    g_toldTheUser.clear();
    setReadFailureHandler([](const QString &message) { g_toldTheUser << message; });
    while (g_readOpen.tryAcquire()) { }
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    QString error;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error), qPrintable(error));
    signInAs(QStringLiteral("Principal"));
    // The backup holds the school as it was; the mark is written after it.
    m_backup = m_env->path(QStringLiteral("school.orvbackup"));
    QVERIFY(DatabaseManager::instance().createEncryptedBackup(m_backup, QStringLiteral("pass")));
    QVERIFY(nameFirstLearner(kOldMark));
}

void TestAttackReadingWorker::cleanup()
{
    setReadFailureHandler({});
    DatabaseManager::instance().exitConsultantSandbox();
    // Whatever a failed row left reading ends before the next school.
    QThreadPool::globalInstance()->waitForDone(30000);
    m_env.reset();
}

void TestAttackReadingWorker::aSchoolReplacedWhileAPhoneReadsIsNeverTheOldOnes_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("address");
    QTest::newRow("a restore, 127.0.0.1") << QStringLiteral("restore") << QStringLiteral("127.0.0.1");
    QTest::newRow("a restore, ::1") << QStringLiteral("restore") << QStringLiteral("::1");
    QTest::newRow("a sandbox opened") << QStringLiteral("sandbox") << QStringLiteral("127.0.0.1");
    QTest::newRow("another school opened") << QStringLiteral("other") << QStringLiteral("127.0.0.1");
}

// A phone's list is being read (its own read transaction on the school,
// a long read) when the desk replaces the school: the replacement breaks
// the read off rather than fail on it or wait it out, and the phone is
// told to ask again (or hears the school that stands), never the school
// that went.
void TestAttackReadingWorker::aSchoolReplacedWhileAPhoneReadsIsNeverTheOldOnes()
{
    QFETCH(QString, replacement);
    QFETCH(QString, address);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    LanCampusClient lan;
    QVERIFY(lan.start(withSlowStudents()));
    if (!loopbackAnswers(QHostAddress(address), lan.server().serverPort()))
        QSKIP("This machine has no loopback on that address");
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    Phone phone(QHostAddress(address), lan.server().serverPort(), studentsRequest(token));
    QVERIFY(QTest::qWaitFor([] { return g_readOpen.tryAcquire(); }, 20000));
    QElapsedTimer replacing;
    replacing.start();
    bool replaced = false;
    if (replacement == QLatin1String("restore")) {
        replaced = db.restoreEncryptedBackup(m_backup, QStringLiteral("pass"), &error);
    } else if (replacement == QLatin1String("sandbox")) {
        replaced = db.openConsultantSandbox(m_backup, QStringLiteral("pass"), nullptr, &error);
    } else {
        m_env->freshDatabase(QStringLiteral("other.sqlite3"));
        replaced = db.isOpen();
    }
    const qint64 took = replacing.elapsed();
    QVERIFY2(replaced, qPrintable(error));
    QVERIFY2(took < 15000, qPrintable(QStringLiteral("the replacement took %1 ms").arg(took)));
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 60000));
    const QByteArray heard = phone.heard();
    QVERIFY2(!heard.contains(kOldMark.toUtf8()), heard.left(200).constData());
    QVERIFY2(phone.status() == "503" || phone.status() == "200", heard.left(200).constData());
    QVERIFY(QTest::qWaitFor([] { return g_slowReadEnded.load(); }, 10000));
    // A read broken off on purpose is no failure to tell the user of.
    QCoreApplication::processEvents();
    QVERIFY2(g_toldTheUser.isEmpty(), qPrintable(g_toldTheUser.join(u'\n')));
    if (replacement == QLatin1String("restore"))
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE full_name = '%1'").arg(kOldMark))
                .toInt(),
            0);
    // The portal serves the school that stands (or says a sandbox is open).
    const LanCampusReply after = lan.call("GET", "/api/status", lan.tokenFor(QStringLiteral("Principal")));
    QVERIFY(after.status == 200 || after.status == 401 || after.status == 503);
}

void TestAttackReadingWorker::theDesksOwnUserChangingIsNotThePhonesAnswer_data()
{
    QTest::addColumn<QString>("deskBecomes");
    QTest::addColumn<QString>("address");
    QTest::newRow("the desk signs out") << QString() << QStringLiteral("127.0.0.1");
    QTest::newRow("the desk switches to the bursar") << QStringLiteral("Bursar") << QStringLiteral("::1");
}

// The desk's own user signs out (or another signs in) while a phone's list
// is read: the phone's answer is the phone's account's, as it would have
// been, never judged or scoped by whoever sits at the desk now.
void TestAttackReadingWorker::theDesksOwnUserChangingIsNotThePhonesAnswer()
{
    QFETCH(QString, deskBecomes);
    QFETCH(QString, address);
    LanCampusClient plain;
    QVERIFY(plain.start());
    const LanCampusReply expected
        = plain.call("GET", "/api/students", plain.tokenFor(QStringLiteral("Teacher")));
    QCOMPARE(expected.status, 200);

    // A read of a few seconds, which the desk's change does not break off.
    g_slowSteps = 20000000;
    LanCampusClient lan;
    QVERIFY(lan.start(withSlowStudents()));
    if (!loopbackAnswers(QHostAddress(address), lan.server().serverPort()))
        QSKIP("This machine has no loopback on that address");
    Phone phone(QHostAddress(address), lan.server().serverPort(),
        studentsRequest(lan.tokenFor(QStringLiteral("Teacher"))));
    QVERIFY(QTest::qWaitFor([] { return g_readOpen.tryAcquire(); }, 20000));
    if (deskBecomes.isEmpty())
        DatabaseManager::instance().setCurrentUser(UserAccount{});
    else
        signInAs(deskBecomes);
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 120000));
    QCOMPARE(phone.status(), QByteArray("200"));
    const QByteArray heard = phone.heard();
    QCOMPARE(heard.mid(heard.indexOf("\r\n\r\n") + 4), expected.body);
}

// A read that holds the school where it cannot be broken off: the restore
// waits for it a moment only, then refuses with its reason and leaves the
// school as it was; the phone never hears the school's data from before a
// restore that might have been.
void TestAttackReadingWorker::aReadStuckOutsideSqliteKeepsNoRestoreWaiting()
{
    while (g_stuckRelease.tryAcquire()) { }
    LanCampusClient lan;
    QVERIFY(lan.start(withSlowStudents(holdsTheSchoolOutsideSqlite)));
    Phone phone(QHostAddress(QHostAddress::LocalHost), lan.server().serverPort(),
        studentsRequest(lan.tokenFor(QStringLiteral("Principal"))));
    QVERIFY(QTest::qWaitFor([] { return g_readOpen.tryAcquire(); }, 20000));
    QElapsedTimer replacing;
    replacing.start();
    QString error;
    const bool restored
        = DatabaseManager::instance().restoreEncryptedBackup(m_backup, QStringLiteral("pass"), &error);
    const qint64 took = replacing.elapsed();
    g_stuckRelease.release();
    qInfo("restored: %s after %lld ms", restored ? "yes" : "no", took);
    QVERIFY2(took < 30000, qPrintable(QStringLiteral("the restore took %1 ms").arg(took)));
    if (!restored) {
        QVERIFY2(error.contains(QLatin1String("in use by another connection")), qPrintable(error));
        QCOMPARE(
            scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE full_name = '%1'").arg(kOldMark))
                .toInt(),
            1);
    }
    QVERIFY(QTest::qWaitFor([&] { return phone.answered(); }, 30000));
    QCOMPARE(phone.status(), QByteArray("503"));
}

// The school's file is replaced under the open desk (another file moved to
// its name): the desk works on the file it opened, and a phone's list read
// from the file at the name now would be a school the desk does not show.
void TestAttackReadingWorker::aSchoolFileReplacedUnderTheDeskIsNotRead()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = db.dbPath();
    // Another school, closed as the program closes it.
    const QString stranger = m_env->freshDatabase(QStringLiteral("stranger.sqlite3"));
    QString error;
    QVERIFY2(db.seedDemoData(&error), qPrintable(error));
    QVERIFY(nameFirstLearner(QStringLiteral("Strangerfile")));
    db.close();
    QVERIFY(db.initialize(school));
    signInAs(QStringLiteral("Principal"));
    LanCampusClient lan;
    QVERIFY(lan.start());
    const QString token = lan.tokenFor(QStringLiteral("Principal"));
    const QString aside = school + QStringLiteral(".aside");
    QVERIFY(QFile::rename(school, aside));
    QVERIFY(QFile::rename(stranger, school));
    const LanCampusReply reply = lan.call("GET", "/api/students", token);
    QVERIFY(QFile::rename(school, stranger));
    QVERIFY(QFile::rename(aside, school));
    QVERIFY2(!reply.body.contains("Strangerfile"), reply.body.left(200).constData());
    QVERIFY2(reply.status == 503 || reply.status == 401, reply.body.left(200).constData());
}

// A phone that hangs up while its list is read leaves nothing reading for
// nobody: the read is broken off, and the worker is free for the next.
void TestAttackReadingWorker::aPhoneThatHangsUpLeavesNoReadRunning()
{
    LanCampusClient lan;
    QVERIFY(lan.start(withSlowStudents()));
    auto phone = std::make_unique<Phone>(QHostAddress(QHostAddress::LocalHostIPv6), lan.server().serverPort(),
        studentsRequest(lan.tokenFor(QStringLiteral("Principal"))));
    if (!QTest::qWaitFor([] { return g_readOpen.tryAcquire(); }, 5000)) {
        phone = std::make_unique<Phone>(QHostAddress(QHostAddress::LocalHost), lan.server().serverPort(),
            studentsRequest(lan.tokenFor(QStringLiteral("Principal"))));
        QVERIFY(QTest::qWaitFor([] { return g_readOpen.tryAcquire(); }, 20000));
    }
    QElapsedTimer since;
    since.start();
    phone->hangUp();
    QVERIFY2(QTest::qWaitFor([] { return g_slowReadEnded.load(); }, 10000),
        qPrintable(QStringLiteral("still reading %1 ms after the phone went").arg(since.elapsed())));
    QVERIFY(g_slowReadBroken.load());
    QCoreApplication::processEvents();
    QVERIFY2(g_toldTheUser.isEmpty(), qPrintable(g_toldTheUser.join(u'\n')));
}

QTEST_MAIN(TestAttackReadingWorker)
#include "tst_attackreadingworker.moc"
