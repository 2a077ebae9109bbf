/*
 * Runs the shared DatabaseManager against real SQLite files, from opening and schema setup through
 * settings, module switches, counts and the fee lock readers. A new TestEnvironment is built
 * before each test function or data row and destroyed after it. The manager is a singleton, so its
 * connection is state the tests share: a test starts from freshDatabase(), closes the manager, or
 * initializes it with a path of its own. Where the manager's answer is not proof enough, a test
 * queries the same connection directly, looked up by connectionName().
 */
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

// Qt Test runs the private slots as tests, except init(), cleanup() and those ending in _data. A
// slot such as moduleSwitches_data() fills a table, and moduleSwitches() then runs once for each
// of its rows.
class TestDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsBeforeInitialize();
    void newDatabaseGetsStartupSettings();
    void defaultPathLivesInApplicationData();
    void secondInitializeKeepsConnection();
    void startupSettingsFillOnlyEmptyValues();
    void academicYearKeepsTheYearOfCreation();
    void newPathReplacesConnection();
    void missingFolderIsCreated();
    void unopenableFileFails();
    void failedSchemaPassIsRetried();
    void settingsRoundTrip();
    void nullSettingValueClearsIt();
    void emptySchoolNameIsRefused();
    void moduleSwitches_data();
    void moduleSwitches();
    void countsAndUsers();
    void sandboxState();
    void feeLockReaders_data();
    void feeLockReaders();
    void nonNullText_data();
    void nonNullText();
    void countTableRowsAndFileSize();

private:
    // Holds an object only while a test runs; it is null between cleanup() and the next init().
    std::unique_ptr<test::TestEnvironment> env;
};

// Called before every data row as well as every plain test, so the seven rows of moduleSwitches()
// get seven environments.
void TestDatabaseManager::init()
{
    env = std::make_unique<test::TestEnvironment>();
}

// Qt Test calls this even when a failed QVERIFY or QCOMPARE has returned early from the test, so
// tests need no teardown of their own.
void TestDatabaseManager::cleanup()
{
    env.reset();
}

void TestDatabaseManager::defaultsBeforeInitialize()
{
    DatabaseManager &db = DatabaseManager::instance();
    // The singleton may still be open from earlier work, and these defaults are the answers given
    // with no connection.
    db.close();
    QCOMPARE(db.campusName(), QStringLiteral("Main Campus"));
    QCOMPARE(db.hasUsers(), false);
    QCOMPARE(db.activeStudentCount(), 0);
    // With nothing to read, the caller's own fallback comes back, and a write reports failure.
    QCOMPARE(
        db.setting(QStringLiteral("school_name"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    QCOMPARE(db.setSetting(QStringLiteral("school_name"), QStringLiteral("x")), false);
    // The default user is active but has id 0 and no username, so the active flag alone does not
    // show that somebody is signed in.
    QCOMPARE(db.currentUser().id, 0);
    QCOMPARE(db.currentUser().active, true);
    QVERIFY(db.currentUser().username.isEmpty());
}

void TestDatabaseManager::newDatabaseGetsStartupSettings()
{
    // The clock must be fixed before the database is created, because the academic year is taken
    // from it then: 4 March 2027 gives "2027".
    Clock::setFixed(QDateTime(QDate(2027, 3, 4), QTime(9, 0)));
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.isOpen());
    QCOMPARE(db.setting(QStringLiteral("academic_year")), QStringLiteral("2027"));
    QCOMPARE(db.setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(db.setting(QStringLiteral("campus_name")), QStringLiteral("Main Campus"));
    QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("0"));

    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestDatabaseManager::defaultPathLivesInApplicationData()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zelkora Code Solutions"));
    DatabaseManager &db = DatabaseManager::instance();
    // Without this, initialize() with no path would keep a connection that is already open, and
    // dbPath() would still name the earlier file.
    db.close();
    QVERIFY(db.initialize());
    // Only the start and the end of the path are checked, which leaves the folders between them
    // free to differ.
    QVERIFY2(db.dbPath().startsWith(env->path(QStringLiteral("data"))), qPrintable(db.dbPath()));
    QVERIFY(db.dbPath().endsWith(QStringLiteral("/orvanta_standalone.sqlite3")));
    QVERIFY(QFile::exists(db.dbPath()));
}

void TestDatabaseManager::secondInitializeKeepsConnection()
{
    const QString path = env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // The blank name is a marker. A full start-up pass would turn it into "Main Campus", so
    // finding it still blank shows that neither call below ran one, with no path or with the path
    // already open.
    QVERIFY(db.setSetting(QStringLiteral("campus_name"), QString::fromLatin1("")));
    QVERIFY(db.initialize());
    QVERIFY(db.initialize(path));
    // Returning at once means no start-up setting was rewritten.
    QCOMPARE(db.setting(QStringLiteral("campus_name"), QStringLiteral("unset")), QString());
    QCOMPARE(db.dbPath(), path);
}

void TestDatabaseManager::startupSettingsFillOnlyEmptyValues()
{
    const QString path = env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // One value is blanked and two are moved off their defaults: the next start must fill the
    // first and leave "Term 3" and "1" alone.
    QVERIFY(db.setSetting(QStringLiteral("campus_name"), QString::fromLatin1("")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), QStringLiteral("1")));
    // The start-up pass runs only on a new connection; with the file still open, initialize(path)
    // would return at once and fill nothing.
    db.close();
    QVERIFY(db.initialize(path));
    QCOMPARE(db.campusName(), QStringLiteral("Main Campus"));
    QCOMPARE(db.setting(QStringLiteral("current_term")), QStringLiteral("Term 3"));
    QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("1"));
}

void TestDatabaseManager::academicYearKeepsTheYearOfCreation()
{
    Clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(23, 0)));
    const QString path = env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    // Reopened two calendar years later, the file must still answer "2026", since a year already
    // stored is not derived from the clock again.
    Clock::setFixed(QDateTime(QDate(2028, 1, 2), QTime(8, 0)));
    QVERIFY(db.initialize(path));
    QCOMPARE(db.setting(QStringLiteral("academic_year")), QStringLiteral("2026"));
}

void TestDatabaseManager::newPathReplacesConnection()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // This name exists only in the first file, so an empty answer after the switch shows that
    // reads go to the second one.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("First School")));
    const QString second = env->path(QStringLiteral("other/second.sqlite3"));
    QVERIFY(db.initialize(second));
    QCOMPARE(db.dbPath(), second);
    QCOMPARE(db.setting(QStringLiteral("school_name")), QString());
    // The second file went through its own start-up pass and was not merely opened.
    QCOMPARE(db.setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(QSqlDatabase::connectionNames().count(db.connectionName()), 1);
}

// Three nested folders are absent here, so creating just the last one would not be enough.
void TestDatabaseManager::missingFolderIsCreated()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("a/b/c/school.sqlite3"));
    QVERIFY(db.initialize(path));
    QVERIFY(QFile::exists(path));
}

void TestDatabaseManager::unopenableFileFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A folder where the file should be cannot be opened as a database.
    const QString path = env->path(QStringLiteral("is_a_folder"));
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(db.initialize(path), false);
    // A failed open leaves the manager closed, and readers then fall back to their defaults, as
    // they do before the first initialize().
    QCOMPARE(db.isOpen(), false);
    QCOMPARE(db.hasUsers(), false);
}

void TestDatabaseManager::failedSchemaPassIsRetried()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const QString path = env->path(QStringLiteral("garbage.sqlite3"));
    {
        // The inner block closes the file, so all 4096 bytes are on disk before SQLite reads it.
        // They do not form an SQLite header. SQLite can open such a file and fail only at the
        // first real read, which is how a failure can come after the connection is made.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    QCOMPARE(db.initialize(path), false);
    // The fault was a connection left open after a failed schema pass, so the
    // next call answered true without any schema. Now it must try again.
    QCOMPARE(db.isOpen(), false);
    QCOMPARE(db.initialize(path), false);

    // Gone with the record the refused opens left beside it: a record of a
    // school beside a missing one holds the start.
    QVERIFY(QFile::remove(path));
    // The result is not checked, unlike the removal above, so the test does not depend on this
    // file being there.
    QFile::remove(path + QStringLiteral(".closed"));
    QVERIFY2(db.initialize(path), qPrintable(db.openError()));
    QCOMPARE(db.setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
}

void TestDatabaseManager::settingsRoundTrip()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // No row exists for this key yet, so the default is returned.
    QCOMPARE(
        db.setting(QStringLiteral("school_motto"), QStringLiteral("default")), QStringLiteral("default"));
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Strive")));
    // A second write to the same key replaces the first value.
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Strive & Serve")));
    QCOMPARE(db.setting(QStringLiteral("school_motto")), QStringLiteral("Strive & Serve"));
    // A stored empty value is a value, not a missing row.
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QString::fromLatin1("")));
    QCOMPARE(db.setting(QStringLiteral("school_motto"), QStringLiteral("default")), QString());
    // A read never stores its default.
    db.setting(QStringLiteral("never_written"), QStringLiteral("x"));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // Asked of the table itself, because setting() would hide a missing row behind its default.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key = 'never_written'"))
        && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // Keys and values are bound, never pasted into the statement.
    const QString tricky = QStringLiteral("x'); DROP TABLE users; --");
    QVERIFY(db.setSetting(tricky, tricky));
    QCOMPARE(db.setting(tricky), tricky);
    // Succeeds only while the users table exists, so it shows that the text stored above was never
    // run as SQL.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM users")));

    // The campus name is stored and returned with its outer blanks; neither side trims it.
    db.setCampusName(QStringLiteral("  Westlands  "));
    QCOMPARE(db.campusName(), QStringLiteral("  Westlands  "));
}

void TestDatabaseManager::nullSettingValueClearsIt()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Kept")));
    // A null string empties the value but keeps the row, so the read below gives empty text and
    // not "default".
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QString()));
    QCOMPARE(db.setting(QStringLiteral("school_motto"), QStringLiteral("default")), QString());
}

void TestDatabaseManager::emptySchoolNameIsRefused()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // A good name is stored first, so each refused write has something it must leave untouched.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Kept")));
    QVERIFY(!db.setSetting(QStringLiteral("school_name"), QStringLiteral("  ")));
    QVERIFY(!db.setSetting(QStringLiteral("school_name"), QString()));
    QString error;
    // A refused name stops the whole write: nothing of it is stored.
    QVERIFY(!db.setSettings(
        {{QStringLiteral("school_motto"), QStringLiteral("New")}, {QStringLiteral("school_name"), QString()}},
        &error));
    QCOMPARE(error, QStringLiteral("Enter the school name."));
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Kept"));
    // The motto would be accepted by itself. Getting "none" back shows that it was not stored
    // before the name was refused.
    QCOMPARE(db.setting(QStringLiteral("school_motto"), QStringLiteral("none")), QStringLiteral("none"));
}

// Only the exact text "1" switches a module on. In rows with a stored value, defaultOn is the
// opposite of the expected result, so a reader that wrongly fell back to the default would fail.
void TestDatabaseManager::moduleSwitches_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("defaultOn");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("one") << QStringLiteral("1") << false << true;
    QTest::newRow("zero") << QStringLiteral("0") << true << false;
    QTest::newRow("yes") << QStringLiteral("yes") << true << false;
    QTest::newRow("true") << QStringLiteral("true") << true << false;
    QTest::newRow("blank one") << QStringLiteral(" 1") << true << false;
    // A null string means that no row is written, which is the one case where the default decides.
    QTest::newRow("missing, default on") << QString() << true << true;
    QTest::newRow("missing, default off") << QString() << false << false;
}

void TestDatabaseManager::moduleSwitches()
{
    QFETCH(QString, stored);
    QFETCH(bool, defaultOn);
    QFETCH(bool, enabled);
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    if (!stored.isNull())
        QVERIFY(db.setSetting(QStringLiteral("mod_library"), stored));
    // The module is named "library" here but stored under "mod_library": the manager adds the
    // prefix.
    QCOMPARE(db.isModuleEnabled(QStringLiteral("library"), defaultOn), enabled);

    db.setModuleEnabled(QStringLiteral("exam_studio"), false);
    QCOMPARE(db.setting(QStringLiteral("mod_exam_studio")), QStringLiteral("0"));
    db.setModuleEnabled(QStringLiteral("exam_studio"), true);
    // The default passed is false, so true can come only from the stored value.
    QCOMPARE(db.isModuleEnabled(QStringLiteral("exam_studio"), false), true);
}

void TestDatabaseManager::countsAndUsers()
{
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.hasUsers(), false);
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral(
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, created_at) "
        "VALUES ('admin', 'Admin', 'Principal', 's', 'h', '2026-01-01 08:00:00')")));
    QCOMPARE(db.hasUsers(), true);

    // Four students go in and three count: "Active" twice and "active" once, while "Transferred"
    // is left out.
    for (const char *status : {"Active", "Active", "active", "Transferred"}) {
        q.prepare(QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
            "VALUES (?, 'L', 'F', '', '', 'Grade 4', 'East', '', 'Day', '', '', '', ?, '')"));
        // The two values bind to the placeholders in order, admission number and then status. A
        // new UUID keeps the admission numbers distinct.
        q.addBindValue(QUuid::createUuid().toString());
        q.addBindValue(QString::fromLatin1(status));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Present as every write judges it: a status another program wrote in
    // small letters is the same status.
    QCOMPARE(db.activeStudentCount(), 3);
}

void TestDatabaseManager::sandboxState()
{
    env->freshDatabase();
    const DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.isSandboxActive(), false);
    QVERIFY(db.sandboxLabel().isEmpty());
}

// The threshold falls back to 5000 when it is missing, empty or not a number, but a stored "0" is
// a real limit of zero. The switch is on when missing and otherwise only for exactly "1". Blanks
// are forgiven around the number but not around the switch, so " 1" reads as off.
void TestDatabaseManager::feeLockReaders_data()
{
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<double>("expectedThreshold");
    QTest::addColumn<bool>("expectedEnabled");
    QTest::newRow("no rows") << QString() << QString() << 5000.0 << true;
    QTest::newRow("two decimals") << QStringLiteral("7500.00") << QStringLiteral("0") << 7500.0 << false;
    QTest::newRow("blanks around") << QStringLiteral(" 1200.5 ") << QStringLiteral("1") << 1200.5 << true;
    QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("true") << 5000.0 << false;
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral(" 1") << 5000.0 << false;
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("1") << 0.0 << true;
}

void TestDatabaseManager::feeLockReaders()
{
    QFETCH(QString, threshold);
    QFETCH(QString, enabled);
    QFETCH(double, expectedThreshold);
    QFETCH(bool, expectedEnabled);
    env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    // Tests for null and not for empty: the "empty" row must really store an empty value, while
    // "no rows" must store nothing.
    if (!threshold.isNull())
        QVERIFY(db.setSetting(QStringLiteral("fee_lock_threshold"), threshold));
    if (!enabled.isNull())
        QVERIFY(db.setSetting(QStringLiteral("fee_lock_enabled"), enabled));
    QCOMPARE(db.feeLockThreshold(), expectedThreshold);
    QCOMPARE(db.isFeeLockEnabled(), expectedEnabled);
}

void TestDatabaseManager::nonNullText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QString>("expected");
    // QString::fromLatin1("") is empty but not null, unlike the QString() given as input.
    QTest::newRow("null, trimmed") << QString() << true << QString::fromLatin1("");
    QTest::newRow("null, untrimmed") << QString() << false << QString::fromLatin1("");
    QTest::newRow("inner blank kept")
        << QStringLiteral("  Jane  Doe ") << true << QStringLiteral("Jane  Doe");
    QTest::newRow("blanks only") << QStringLiteral("   ") << true << QString::fromLatin1("");
    QTest::newRow("untrimmed lead") << QStringLiteral(" x") << false << QStringLiteral(" x");
}

void TestDatabaseManager::nonNullText()
{
    QFETCH(QString, text);
    QFETCH(bool, trim);
    QFETCH(QString, expected);
    // The qualifier is needed: inside this class the plain name finds the test slot, which hides
    // the namespace function.
    const QString result = orvanta::nonNullText(text, trim);
    QCOMPARE(result, expected);
    // QCOMPARE treats null and empty strings as equal, so the comparison above cannot catch a null
    // result; this check does.
    QVERIFY(!result.isNull());
}

void TestDatabaseManager::countTableRowsAndFileSize()
{
    const QString path = env->freshDatabase();
    const QSqlDatabase conn = QSqlDatabase::database(DatabaseManager::instance().connectionName());
    // The settings a fresh school is made ready with, its identity and its
    // time zone among them.
    QCOMPARE(countTableRows(conn, "school_settings"), 6);
    // An unknown table counts as 0, the same answer as an empty one, so callers cannot tell the
    // two apart by the count.
    QCOMPARE(countTableRows(conn, "no_such_table"), 0);
    QVERIFY(fileSizeOf(path) > 0);
    // A missing file likewise has size 0 and raises no error.
    QCOMPARE(fileSizeOf(env->path(QStringLiteral("missing.file"))), qint64(0));
}

// Starts a QCoreApplication without any GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
