// The dated decisions of a school file shared by desks whose clocks disagree,
// tried from outside: a lock another desk wrote in its own form or under its
// own clock, a clock set back while a lock runs, and a school file whose
// latest time seen a desk with its clock a year ahead moved on, read by the
// desks whose clocks are right.
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/security/SecurityUtils.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using namespace orvanta;

namespace {

// Today's moment in every row: Saturday 2026-03-14 09:05 in Nairobi.
const QDateTime kClockAttackNow(QDate(2026, 3, 14), QTime(6, 5), Qt::UTC);

void clockAttackAddHead()
{
    QVERIFY(test::execSql(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at) VALUES ('head', 'Head Teacher', 'Principal', 'pbkdf2_v1', ?, 1, "
                       "'2026-01-01 08:00:00')"),
        {SecurityUtils::hashPassword(QStringLiteral("Right pass 1"), QByteArray("fixed-salt-16byt"),
            SecurityUtils::kPbkdf2Iterations)}));
}

// The school file opened again, as another process started on this desk
// with its clock at `clock` opens it; `settled`: and waited for until the
// start's check of the school has ended.
bool clockAttackReopen(const QString &file, const QDateTime &clock, bool settled = true)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    ClockTrust::instance().forget();
    Clock::setFixed(clock);
    return db.initialize(file) && (!settled || db.waitUntilWritable());
}

} // namespace

class TestAttackClockTrust : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        ClockTrust::instance().forget();
        Clock::setFixed(kClockAttackNow);
        file = env->freshDatabase();
    }
    void cleanup()
    {
        env.reset();
        ClockTrust::instance().forget();
    }
    void aStoredLockLastsItsLengthFromNow_data();
    void aStoredLockLastsItsLengthFromNow();
    void aClockIsToldBehindOnlyAgainstATimeABelievedClockSaw_data();
    void aClockIsToldBehindOnlyAgainstATimeABelievedClockSaw();
    void aDeskAheadStartedDailyIsNotBelievedByTheRightDesks();
    void aClockBehindIsSaidAtASignInBeforeTheStartsCheckEnds_data();
    void aClockBehindIsSaidAtASignInBeforeTheStartsCheckEnds();
    void noStatementNorSchemaReadsTheTime();

private:
    std::unique_ptr<test::TestEnvironment> env;
    QString file;
};

void TestAttackClockTrust::aStoredLockLastsItsLengthFromNow_data()
{
    QTest::addColumn<QString>("lockedUntil"); // as another desk wrote it
    QTest::addColumn<qint64>("minutesLeft");  // 0: no lock stands now
    QTest::addColumn<bool>("portal");
    // A desk whose clock was set back an hour after its lock was written.
    QTest::newRow("the clock set back an hour mid-lock")
        << kClockAttackNow.addSecs(3600 + 600).toString(Qt::ISODate) << qint64(15) << false;
    QTest::newRow("the clock set back an hour mid-lock, the portal")
        << kClockAttackNow.addSecs(3600 + 600).toString(Qt::ISODate) << qint64(15) << true;
    QTest::newRow("a year ahead, in the school's zone") << "2027-03-14T09:20:00+03:00" << qint64(15) << false;
    QTest::newRow("a year ahead, no zone") << "2027-03-14T09:20:00" << qint64(15) << false;
    QTest::newRow("a year ahead, a space for the T") << "2027-03-14 06:20:00" << qint64(15) << true;
    QTest::newRow("a year ahead, milliseconds") << "2027-03-14T06:20:00.500Z" << qint64(15) << false;
    QTest::newRow("the year 2099") << "2099-12-31T23:59:59Z" << qint64(15) << true;
    QTest::newRow("within its length, kept as written")
        << kClockAttackNow.addSecs(600).toString(Qt::ISODate) << qint64(10) << false;
    QTest::newRow("ended") << kClockAttackNow.addSecs(-60).toString(Qt::ISODate) << qint64(0) << false;
}

// However another desk wrote the end of a lock (a zone, none, a space,
// fractions) and whatever its clock read, the lock ends no later than its
// length from now, at the desk and the portal alike; the right password then
// opens the account.
void TestAttackClockTrust::aStoredLockLastsItsLengthFromNow()
{
    QFETCH(QString, lockedUntil);
    QFETCH(qint64, minutesLeft);
    QFETCH(bool, portal);
    clockAttackAddHead();
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("UPDATE users SET failed_attempts = 0, locked_until = '%1' WHERE username = 'head'")
            .arg(lockedUntil)));
    DatabaseManager &db = DatabaseManager::instance();
    const auto signIn = [&](QString *error) {
        return portal
            ? db.verifyCredentials(QStringLiteral("head"), QStringLiteral("Right pass 1"), nullptr, error)
            : db.authenticate(QStringLiteral("head"), QStringLiteral("Right pass 1"), nullptr, error);
    };
    QString error;
    if (minutesLeft == 0) {
        QVERIFY2(signIn(&error), qPrintable(error));
        return;
    }
    QVERIFY(!signIn(&error));
    if (!portal)
        QVERIFY2(
            error.contains(QStringLiteral("Try again in %1 minute(s)").arg(minutesLeft)), qPrintable(error));
    Clock::setFixed(kClockAttackNow.addSecs(minutesLeft * 60 - 30));
    QVERIFY(!signIn(&error));
    Clock::setFixed(kClockAttackNow.addSecs(minutesLeft * 60 + 1));
    QVERIFY2(signIn(&error), qPrintable(error));
}

void TestAttackClockTrust::aClockIsToldBehindOnlyAgainstATimeABelievedClockSaw_data()
{
    // Each earlier start is a desk started a minute after the one before,
    // its clock this far from the right time; then the last desk signs in
    // half an hour after the school was made.
    QTest::addColumn<QList<qint64>>("earlierStarts");
    QTest::addColumn<QString>("otherDesk"); // SQL another program ran on the file before the last start
    QTest::addColumn<qint64>("lastOffset");
    QTest::addColumn<bool>("said"); // naming the time the school was made
    const qint64 year = qint64(365) * 86400;
    QTest::newRow("right desks only") << QList<qint64>{0, 0} << QString() << qint64(0) << false;
    QTest::newRow("a desk a year ahead started once, then a right desk")
        << QList<qint64>{year} << QString() << qint64(0) << false;
    QTest::newRow("a desk a year ahead started ten times, then a right desk")
        << QList<qint64>(10, year) << QString() << qint64(0) << false;
    QTest::newRow("a desk three days ahead started once, then a right desk")
        << QList<qint64>{3 * 86400} << QString() << qint64(0) << false;
    QTest::newRow("a desk a day ahead started once, then a right desk")
        << QList<qint64>{86400} << QString() << qint64(0) << false;
    QTest::newRow("a desk a year behind") << QList<qint64>{0} << QString() << -year << true;
    QTest::newRow("a desk two hours behind") << QList<qint64>{} << QString() << qint64(-2 * 3600) << true;
    QTest::newRow("a desk a year behind after a desk a year ahead")
        << QList<qint64>{year, year} << QString() << -year << true;
    // Another program (or a desk of an earlier release, a year ahead) wrote
    // the latest time seen; one kept no believed time at all.
    QTest::newRow("a latest time seen a year ahead written by another program, then a right desk")
        << QList<qint64>{}
        << "UPDATE ui_preferences SET value = '2027-03-14T06:00:00Z' WHERE key = 'latest_time_seen'"
        << qint64(0) << false;
    QTest::newRow("a school keeping no believed time, a year ahead, then a right desk")
        << QList<qint64>{}
        << "UPDATE ui_preferences SET value = '2027-03-14T06:00:00Z' WHERE key = 'latest_time_seen'; "
           "DELETE FROM ui_preferences WHERE key = 'latest_time_believed'"
        << qint64(0) << false;
    QTest::newRow("a school keeping no believed time, a right desk, then a desk a year behind")
        << QList<qint64>{0} << "DELETE FROM ui_preferences WHERE key = 'latest_time_believed'" << -year
        << true;
}

// Only a clock behind a time a believed clock saw is told so at sign-in: a
// desk whose clock stood ahead, started once or many times, leaves the right
// desks untold, and a desk a year behind is told the school's true time, not
// the time the desk ahead moved it to.
void TestAttackClockTrust::aClockIsToldBehindOnlyAgainstATimeABelievedClockSaw()
{
    QFETCH(QList<qint64>, earlierStarts);
    QFETCH(QString, otherDesk);
    QFETCH(qint64, lastOffset);
    QFETCH(bool, said);
    if (!otherDesk.isEmpty())
        QVERIFY(test::otherDeskWrites(otherDesk));
    QDateTime real = kClockAttackNow;
    for (const qint64 offset : earlierStarts) {
        real = real.addSecs(60);
        QVERIFY(clockAttackReopen(file, real.addSecs(offset)));
    }
    QVERIFY(clockAttackReopen(file, kClockAttackNow.addSecs(30 * 60 + lastOffset)));
    const QString text = ClockTrust::instance().doubtText();
    if (QByteArray(QTest::currentDataTag()).startsWith("a desk a day ahead"))
        QEXPECT_FAIL("",
            "A desk within two days ahead is believed at its open, as a school opened the next day "
            "is: the right desks are then told they are behind until its time comes",
            Continue);
    QVERIFY2(text.isEmpty() != said, qPrintable(text));
    // The school's true time (the last open a believed clock made, this
    // morning), never the time a desk ahead moved the school to.
    if (said)
        QVERIFY2(text.contains(QLatin1String("already open at Sat 14 Mar 2026, 09:0")), qPrintable(text));
}

// A desk whose clock stands a year ahead moves the latest time seen on two
// days at each start; started daily beside a right desk, it reaches its own
// clock after about a year, its opens are then believed, and every right
// desk is told its clock is behind.
void TestAttackClockTrust::aDeskAheadStartedDailyIsNotBelievedByTheRightDesks()
{
    ClockTrust &trust = ClockTrust::instance();
    const QString school = QStringLiteral("/tmp/attack-school.sqlite3");
    QDateTime real = kClockAttackNow;
    Clock::setFixed(real);
    ClockTrust::Settled kept = trust.settleOpen(school, {}, {}, true);
    int toldAfter = 0;
    for (int day = 1; day <= 400 && toldAfter == 0; ++day) {
        real = real.addDays(1);
        trust.forget();
        Clock::setFixed(real.addDays(365));
        kept = trust.settleOpen(school, kept.latest, kept.believed, false);
        trust.forget();
        Clock::setFixed(real.addSecs(3600));
        kept = trust.settleOpen(school, kept.latest, kept.believed, false);
        if (!trust.doubtText().isEmpty())
            toldAfter = day;
    }
    qInfo("A right desk is first told its clock is behind after %d daily starts of a desk a year ahead",
        toldAfter);
    QEXPECT_FAIL("",
        "The step by which the latest time seen follows a clock far ahead lets a desk a year "
        "ahead be believed after about a year of daily starts, whatever the right desks saw meanwhile",
        Continue);
    QCOMPARE(toldAfter, 0);
}

void TestAttackClockTrust::aClockBehindIsSaidAtASignInBeforeTheStartsCheckEnds_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("said");
    QTest::newRow("a year behind") << qint64(-365) * 86400 << true;
    QTest::newRow("right") << qint64(0) << false;
    QTest::newRow("a year ahead") << qint64(365) * 86400 << false;
}

// A right password signs in while the start's check of the school still
// runs (LoginDialog's road); the clock is judged by then, so a clock behind
// the school is said at that sign-in too, not only at one after the check.
void TestAttackClockTrust::aClockBehindIsSaidAtASignInBeforeTheStartsCheckEnds()
{
    QFETCH(qint64, offset);
    QFETCH(bool, said);
    clockAttackAddHead();
    QVERIFY(clockAttackReopen(file, kClockAttackNow.addSecs(600 + offset), false));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.awaitingStructureCheck());
    UserAccount account;
    QVERIFY(db.signInBeforeWritable(QStringLiteral("head"), QStringLiteral("Right pass 1"), &account));
    const QString text = ClockTrust::instance().doubtText();
    QVERIFY2(text.isEmpty() != said, qPrintable(text));
    // The school settles as before, its latest time kept once.
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(ClockTrust::instance().doubtText(), text);
}

// SQLite reads the time itself for 'now' and the CURRENT_ words, in a
// statement, a column's default, a trigger or a view: no pinned clock, no
// check of the clock's trust reaches it. Neither the program's statements
// (a comment's "//" inside a string, such as a URL's, hides nothing) nor the
// schema of a school it makes holds one.
void TestAttackClockTrust::noStatementNorSchemaReadsTheTime()
{
    static const QRegularExpression sqlTime(
        QStringLiteral("'now'|\\bCURRENT_(TIMESTAMP|DATE|TIME)\\b|\\b(julianday|unixepoch)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cTime(
        QStringLiteral("QDate(Time)?::current|QTime::currentTime|\\btime\\s*\\(\\s*(&|nullptr|NULL|0\\s*\\))"
                       "|\\bgmtime|\\blocaltime|system_clock|gettimeofday|CLOCK_REALTIME"));
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    QStringList found;
    int files = 0;
    for (const QString &area : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(sources.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = sources.relativeFilePath(path);
            QFile source(path);
            QVERIFY(source.open(QIODevice::ReadOnly));
            ++files;
            int line = 0;
            while (!source.atEnd()) {
                ++line;
                const QString text = QString::fromUtf8(source.readLine());
                // The code of the line: up to a "//" that stands outside a
                // string literal.
                QString code;
                bool inString = false;
                for (qsizetype i = 0; i < text.size(); ++i) {
                    const QChar c = text.at(i);
                    if (inString && c == QLatin1Char('\\')) {
                        code.append(text.mid(i, 2));
                        ++i;
                        continue;
                    }
                    if (c == QLatin1Char('"'))
                        inString = !inString;
                    if (!inString && text.mid(i, 2) == QLatin1String("//"))
                        break;
                    code.append(c);
                }
                const bool clockItself = relative == QLatin1String("core/platform/Clock.cpp");
                if (sqlTime.match(code).hasMatch() || (!clockItself && cTime.match(code).hasMatch()))
                    found << QStringLiteral("%1:%2: %3").arg(relative, QString::number(line), text.trimmed());
            }
        }
    }
    QVERIFY(files > 100);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

    QSqlQuery schema(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    QVERIFY(schema.exec(QStringLiteral("SELECT type, name, COALESCE(sql, '') FROM sqlite_master")));
    int objects = 0;
    while (schema.next()) {
        ++objects;
        if (sqlTime.match(schema.value(2).toString()).hasMatch())
            found << QStringLiteral("%1 %2: %3")
                         .arg(schema.value(0).toString(), schema.value(1).toString(),
                             schema.value(2).toString());
    }
    QVERIFY(objects > 50);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestAttackClockTrust)
#include "tst_attackclocktrust.moc"
