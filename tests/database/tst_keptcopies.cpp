#include "core/database/DatabaseManager.h"
#include "core/lan/LanRequestAnswers.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"

#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace orvanta;

namespace {

// The clock every row starts at; the copies already kept were made this
// many days before it (the last three older than the month they stay).
const QDateTime kKeptCopiesNow(QDate(2026, 3, 14), QTime(9, 5, 0));
const QList<int> kKeptCopyAges{4, 5, 6, 7, 60, 70, 80};
const QString kStampForm = QStringLiteral("yyyyMMdd-HHmmss");

// A file's time as the system's clock would have written it: the tests'
// clock is the program's alone.
bool stampFileTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

// Every removal of something the program kept, by its age, under a clock
// that is right and under clocks that are not. A clock set forward to 2038
// once made one restore delete the safety backups of the week before and
// one start delete the kept logs of that morning; a clock a year back named
// a restore's copy a year old, and the next restore under the right clock
// deleted it minutes after it was made.
class TestKeptCopies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingGoesByAgeUnderAClockThatCannotBeBelieved_data();
    void nothingGoesByAgeUnderAClockThatCannotBeBelieved();

private:
    // The things kept, as the pruner names them, made `ages` days ago.
    void keep(const QString &pruner, const QList<int> &ages);
    // What the pruner's writer keeps now: a safety backup (a restore), a
    // kept log (a start on a log with lost changes), a phone's answer.
    void writeOneNow(const QString &pruner);
    void prune(const QString &pruner);
    QStringList kept(const QString &pruner) const;
    bool restart();

    std::unique_ptr<test::TestEnvironment> m_env;
    QString m_school;
};

void TestKeptCopies::init()
{
    m_env = std::make_unique<test::TestEnvironment>(kKeptCopiesNow);
    m_school = m_env->freshDatabase();
    QVERIFY(
        DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview")));
    test::signInAs(QStringLiteral("Principal"));
}

void TestKeptCopies::cleanup()
{
    m_env.reset();
}

bool TestKeptCopies::restart()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    return db.initialize(m_school) && db.waitUntilWritable();
}

void TestKeptCopies::keep(const QString &pruner, const QList<int> &ages)
{
    for (const int age : ages) {
        const QDateTime made = kKeptCopiesNow.addDays(-age);
        if (pruner == QLatin1String("phone answers")) {
            // Answers stay a day: hours stand for the copies' days.
            const QDateTime answered = kKeptCopiesNow.addSecs(-age * 3600);
            QVERIFY(test::execSql(QStringLiteral("INSERT INTO lan_request_answers (username, "
                                                 "client_request_id, path, status, answer, answered_at) "
                                                 "VALUES ('grace', ?, '/api/marks', 200, '{}', ?)"),
                {QString::number(age), answered.toString(Qt::ISODate)}));
            continue;
        }
        const QString path = pruner == QLatin1String("kept logs")
            ? QString(m_school + QStringLiteral("-wal.damaged-") + made.toString(kStampForm))
            : QString(m_school + QStringLiteral(".auto_prerestore_safety-") + made.toString(kStampForm)
                + QStringLiteral(".orvbackup"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        QVERIFY(stampFileTime(path, made));
    }
}

void TestKeptCopies::writeOneNow(const QString &pruner)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QStringList before = QDir(QFileInfo(m_school).absolutePath()).entryList(QDir::Files);
    QString error;
    if (pruner == QLatin1String("safety backups")) {
        const QString backup = m_env->path(QStringLiteral("term.orvbackup"));
        QVERIFY2(db.createEncryptedBackup(backup, &error), qPrintable(error));
        QVERIFY2(db.restoreEncryptedBackup(backup, &error), qPrintable(error));
    } else if (pruner == QLatin1String("kept logs")) {
        // The school as a kill leaves it, with a log whose header is
        // damaged: the next start keeps the log aside.
        QVERIFY(test::execSql(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(test::insertLearner(QStringLiteral("KEPT-1")) > 0);
        const QString aside = m_env->path(QStringLiteral("killed"));
        QVERIFY(QDir().mkpath(aside));
        QVERIFY(QFile::copy(m_school, aside + QStringLiteral("/school")));
        QVERIFY(QFile::copy(m_school + QStringLiteral("-wal"), aside + QStringLiteral("/school-wal")));
        db.close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(m_school + suffix);
        QVERIFY(QFile::copy(aside + QStringLiteral("/school"), m_school));
        QVERIFY(QFile::copy(aside + QStringLiteral("/school-wal"), m_school + QStringLiteral("-wal")));
        QFile log(m_school + QStringLiteral("-wal"));
        QVERIFY(log.open(QIODevice::ReadWrite) && log.seek(20));
        const char byte = log.read(1).at(0);
        QVERIFY(log.seek(20) && log.write(QByteArray(1, char(~byte))) == 1);
        log.close();
        QVERIFY2(restart(), qPrintable(db.openError()));
        QVERIFY2(!db.damagedLogNotice().isEmpty(), "the start should have kept the log");
    } else {
        LanRequest request;
        request.path = QStringLiteral("/api/marks");
        request.body = "{\"client_request_id\":\"now\"}";
        LanExchange exchange(*SchoolLanServer::instance(), nullptr, request,
            lanIdentityFor(LanTokenKind::Staff, QStringLiteral("grace"), QStringLiteral("Teacher")));
        QVERIFY2(lan::storeAnswer(exchange, QStringLiteral("now"), "{}", &error), qPrintable(error));
        return;
    }
    // Its file time is the system's clock's, which was as wrong as the
    // program's.
    for (const QString &name : QDir(QFileInfo(m_school).absolutePath()).entryList(QDir::Files)) {
        if (!before.contains(name)
            && name.contains(
                QLatin1String(pruner == QLatin1String("kept logs") ? ".damaged-" : ".orvbackup")))
            QVERIFY(
                stampFileTime(QFileInfo(m_school).absolutePath() + QLatin1Char('/') + name, Clock::now()));
    }
}

void TestKeptCopies::prune(const QString &pruner)
{
    if (pruner == QLatin1String("phone answers")) {
        QString error;
        QVERIFY2(lan::dropExpiredAnswers(&error), qPrintable(error));
    } else {
        DatabaseManager::instance().sweepStaleStagingFiles();
    }
}

QStringList TestKeptCopies::kept(const QString &pruner) const
{
    QStringList found;
    if (pruner == QLatin1String("phone answers")) {
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT client_request_id FROM lan_request_answers"));
        while (q.next())
            found.append(q.value(0).toString());
    } else {
        const QDir folder(QFileInfo(m_school).absolutePath());
        const bool logs = pruner == QLatin1String("kept logs");
        for (const QString &name :
            folder.entryList({logs ? QStringLiteral("*-wal.damaged-*")
                                   : QFileInfo(m_school).fileName()
                                         + QStringLiteral(".auto_prerestore_safety-*.orvbackup")},
                QDir::Files)) {
            const QDateTime named = QDateTime::fromString(
                name.section(logs ? QStringLiteral(".damaged-") : QStringLiteral("safety-"), 1).left(15),
                kStampForm);
            const int age = int(named.daysTo(kKeptCopiesNow));
            // A copy made now by the row is "now", whatever its name says.
            found.append(kKeptCopyAges.contains(age) && QTime(named.time()) == kKeptCopiesNow.time()
                    ? QString::number(age)
                    : QStringLiteral("now"));
        }
    }
    found.sort();
    return found;
}

void TestKeptCopies::nothingGoesByAgeUnderAClockThatCannotBeBelieved_data()
{
    // Copies stay: the newest five safety backups, the newest three kept
    // logs, everything younger than a month; answers stay a day (the ages
    // stand for hours there).
    QTest::addColumn<QString>("pruner");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QStringList>("left");
    const QStringList all{"4", "5", "6", "60", "7", "70", "80"};
    struct Pruner
    {
        const char *name;
        QStringList rightClock; // what a right clock leaves
    };
    const QList<Pruner> pruners{
        {"safety backups", {"4", "5", "6", "60", "7"}},
        {"kept logs", {"4", "5", "6", "7"}},
        {"phone answers", {"4", "5", "6", "7"}},
    };
    for (const Pruner &pruner : pruners) {
        const QString name = QString::fromLatin1(pruner.name);
        QTest::addRow("%s, clock right", pruner.name) << name << "right" << pruner.rightClock;
        QTest::addRow("%s, clock set to 2038 while running", pruner.name) << name << "2038 now" << all;
        QTest::addRow("%s, clock at 2038 from the start", pruner.name) << name << "2038 start" << all;
        QStringList afterWrongClock = pruner.rightClock;
        afterWrongClock.append(QStringLiteral("now"));
        // The newest five by the order of writing: the copy made under the
        // wrong clock is one of them.
        if (name == QLatin1String("safety backups"))
            afterWrongClock.removeAll(QStringLiteral("60"));
        afterWrongClock.sort();
        QTest::addRow("%s, a copy made a year back, clock put right", pruner.name)
            << name << "year back" << afterWrongClock;
    }
}

void TestKeptCopies::nothingGoesByAgeUnderAClockThatCannotBeBelieved()
{
    QFETCH(QString, pruner);
    QFETCH(QString, clock);
    QFETCH(QStringList, left);
    keep(pruner, kKeptCopyAges);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(restart(), qPrintable(db.openError()));
    const QDateTime in2038(QDate(2038, 1, 19), QTime(3, 14, 7));
    if (clock == QLatin1String("2038 now")) {
        Clock::setFixed(in2038);
    } else if (clock == QLatin1String("2038 start")) {
        Clock::setFixed(in2038);
        QVERIFY2(restart(), qPrintable(db.openError()));
        // A second start on the wrong clock believes it no more.
        QVERIFY2(restart(), qPrintable(db.openError()));
    } else if (clock == QLatin1String("year back")) {
        Clock::setFixed(kKeptCopiesNow.addYears(-1));
        QVERIFY2(restart(), qPrintable(db.openError()));
        writeOneNow(pruner);
        Clock::setFixed(kKeptCopiesNow.addSecs(3600));
        QVERIFY2(restart(), qPrintable(db.openError()));
    }
    prune(pruner);
    QCOMPARE(kept(pruner), left);
}

QTEST_GUILESS_MAIN(TestKeptCopies)
#include "tst_keptcopies.moc"
