/*
 * Checks sign-in through DatabaseManager from two sides: authenticate, which signs in the desktop
 * user and counts failures, and verifyCredentials, the portal's check, which leaves the desktop
 * user alone. Before each test or data row, init builds a new environment and database, pins the
 * clock at 08:00 UTC and adds the account admin. Tests then prepare rows by SQL on the manager's
 * own connection, call the manager, and compare the message, the users row and the audit log. The
 * clock stays pinned, so a test has to move it before it can expect a lock to end.
 */
#include "core/database/FirstPasswordChange.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Held in UTC because lock ends are compared as UTC text: 08:00:00 plus a lock of 15 minutes reads
// 08:15:00Z whatever the machine's time zone. The toLocalTime at the setFixed calls changes the
// form, not the instant.
const QDateTime kStart(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// Looks up the manager's own connection by name, so the SQL of a test works on the same database
// as the calls under test. It is of use only while the manager has that database open.
QSqlDatabase signinDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// Writes an account past the manager, so a test can choose the iteration count and the active
// flag. The default of 210000 is the count the upgrade tests expect of a current hash; 1000 gives
// a weak one that is also quicker to derive.
void addUser(const QString &name, const QString &password, const QString &role, int iterations = 210000,
    bool active = true)
{
    QSqlQuery q(signinDb());
    q.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "created_at) VALUES (?, ?, ?, 'pbkdf2_v1', ?, ?, '2026-01-01 08:00:00')"));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("Full %1").arg(name));
    q.addBindValue(role);
    // With a fixed salt the same password and count give the same hash in each run. The salt
    // column gets just the marker pbkdf2_v1; weakHashIsUpgradedOnce verifies a hash of this form
    // without passing a salt, so the hash text carries its own.
    q.addBindValue(SecurityUtils::hashPassword(password, QByteArray("fixed-salt-16byt"), iterations));
    q.addBindValue(active ? 1 : 0);
    if (!q.exec())
        QFAIL(qPrintable(q.lastError().text()));
}

// Index 0 is the failure count, 1 the end of the lock, 2 the salt column and 3 the hash. A missing
// account or a failed query gives an empty list, so callers that index the result need a name that
// exists.
QVariantList userRow(const QString &name)
{
    QSqlQuery q(signinDb());
    q.prepare(QStringLiteral("SELECT failed_attempts, locked_until, password_salt, password_hash FROM users "
                             "WHERE username = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0), q.value(1), q.value(2), q.value(3)};
}

// The manager returns the newest entry first; walking the list backwards gives the order in which
// things happened. It sees at most the 100 newest entries, far more than a test here writes.
QStringList auditActions()
{
    QStringList out;
    const auto entries = DatabaseManager::instance().auditEntries(100);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        out << it->action;
    return out;
}

} // namespace

// Qt Test runs the private slots; one named like another with _data added supplies that test's
// rows. A new test has to be declared among them to be run at all.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The order counts: the environment has to exist before its database, and the users table
        // before addUser. The clock is pinned again for each row because some tests move it.
        env = std::make_unique<test::TestEnvironment>();
        env->freshDatabase();
        Clock::setFixed(kStart.toLocalTime());
        addUser(QStringLiteral("admin"), QStringLiteral("S3cure pass"), QStringLiteral("Principal"));
    }
    void cleanup() { env.reset(); }

    void successSignsIn();
    void refusals_data();
    void refusals();
    void lockoutSequence();
    void lockMinutesRoundUp_data();
    void lockMinutesRoundUp();
    void unparsableLockDoesNotLock();
    void lockWrittenByAClockAheadLastsItsLength_data();
    void lockWrittenByAClockAheadLastsItsLength();
    void weakHashIsUpgradedOnce();
    void legacyHashIsUpgradedOnce();
    void costlierHashIsHeldNotDerived_data();
    void costlierHashIsHeldNotDerived();
    void remoteCheckKeepsDesktopUser();
    void remoteCheckRefusesTheDefaultPassword_data();
    void remoteCheckRefusesTheDefaultPassword();
    void changePassword();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestSignIn::successSignsIn()
{
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount out;
    // A marker instead of an empty text, so the check below can tell that a successful sign-in
    // leaves the caller's error alone.
    QString error = QStringLiteral("untouched");
    // The name in any letter case is the account: "Admin" signs in as admin.
    QVERIFY(db.authenticate(QStringLiteral("  Admin \t"), QStringLiteral("S3cure pass"), &out, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(out.username, QStringLiteral("admin"));
    QCOMPARE(out.fullName, QStringLiteral("Full admin"));
    QCOMPARE(out.role, QStringLiteral("Principal"));
    QVERIFY(out.active && out.id > 0);
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
    const AuditLogRecord login = db.auditEntries(1).first();
    QCOMPARE(login.action, QStringLiteral("USER_LOGIN"));
    QCOMPARE(login.details, QStringLiteral("Authenticated user admin (Principal)"));
    QCOMPARE(login.actor, QStringLiteral("admin"));
}

// An empty audit column means no entry at all. An unknown name gets neither an attempt count nor
// an entry; a wrong password for admin gets both, 5 tries less this one leaving 4. The trailing
// space shows that a password counts as typed, unlike the user name, which is trimmed. The
// disabled account is given its right password, so its refusal comes from the active flag.
void TestSignIn::refusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("audit");
    QTest::newRow("unknown user") << QStringLiteral("nobody") << QStringLiteral("S3cure pass")
                                  << QStringLiteral("Invalid username or password.") << QString();
    QTest::newRow("trailing space in password")
        << QStringLiteral("admin") << QStringLiteral("S3cure pass ")
        << QStringLiteral("Invalid username or password (4 attempt(s) remaining before lockout).")
        << QStringLiteral("AUTH_FAILED");
    QTest::newRow("disabled") << QStringLiteral("retired") << QStringLiteral("pw")
                              << QStringLiteral("This user account has been disabled.") << QString();
}

void TestSignIn::refusals()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, audit);
    addUser(QStringLiteral("retired"), QStringLiteral("pw"), QStringLiteral("Teacher"), 1000, false);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount out;
    // A refusal must not fill in the account, not even partly for a known name; the marker would
    // be overwritten if it did.
    out.username = QStringLiteral("untouched");
    QString error;
    QCOMPARE(db.authenticate(user, password, &out, &error), false);
    QCOMPARE(error, message);
    QCOMPARE(out.username, QStringLiteral("untouched"));
    QVERIFY(db.currentUser().username.isEmpty());
    QCOMPARE(auditActions(), audit.isEmpty() ? QStringList() : QStringList{audit});
}

// One account goes through a whole lock, and each step builds on the row the step before it
// stored, so the steps cannot be reordered. Four failures count down from 4 to 1 and the fifth
// sets the lock.
void TestSignIn::lockoutSequence()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString wrong = QStringLiteral("wrong");
    QString error;
    for (int remaining = 4; remaining >= 1; --remaining) {
        QVERIFY(!db.authenticate(QStringLiteral("admin"), wrong, nullptr, &error));
        QCOMPARE(error,
            QStringLiteral("Invalid username or password (%1 attempt(s) remaining before lockout).")
                .arg(remaining));
    }
    QVERIFY(!db.authenticate(QStringLiteral("admin"), wrong, nullptr, &error));
    QCOMPARE(error, QStringLiteral("Too many failed login attempts. Account locked for 15 minutes."));
    QVariantList row = userRow(QStringLiteral("admin"));
    // Setting the lock puts the counter back to 0. That is why the first failure after the lock
    // reads as #1 with 4 attempts left, and not as a sixth failure that locks again.
    QCOMPARE(row[0].toInt(), 0);
    QCOMPARE(row[1].toString(), QStringLiteral("2026-03-02T08:15:00Z"));

    // The right password during the lock is refused and changes nothing.
    QVERIFY(!db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass"), nullptr, &error));
    QCOMPARE(error,
        QStringLiteral("Account temporarily locked after repeated failed attempts. "
                       "Try again in 15 minute(s)."));
    QCOMPARE(userRow(QStringLiteral("admin")), row);

    // The fifth failure is logged as USER_LOCKOUT in place of a fifth AUTH_FAILED, and the try
    // during the lock has an action of its own.
    QCOMPARE(auditActions(),
        QStringList({"AUTH_FAILED", "AUTH_FAILED", "AUTH_FAILED", "AUTH_FAILED", "USER_LOCKOUT",
            "AUTH_LOCKED_ATTEMPT"}));
    // Of the two newest entries, last() is the older one, the lock; the blocked attempt came after
    // it.
    QCOMPARE(db.auditEntries(2).last().details,
        QStringLiteral("Locked account admin for 15 minutes after 5 failed attempts"));
    QCOMPARE(db.auditEntries(1).first().details,
        QStringLiteral("Blocked login attempt while locked for user admin"));

    // After the lock the count starts again.
    Clock::setFixed(kStart.addSecs(901).toLocalTime());
    // The clock now stands 901 s after the start, one second past the 900 s lock. Nothing cleared
    // the lock by hand; it ran out by time.
    QVERIFY(!db.authenticate(QStringLiteral("admin"), wrong, nullptr, &error));
    QCOMPARE(error, QStringLiteral("Invalid username or password (4 attempt(s) remaining before lockout)."));
    QCOMPARE(db.auditEntries(1).first().details, QStringLiteral("Failed password attempt #1 for user admin"));
    QVERIFY(db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass"), nullptr, &error));
    row = userRow(QStringLiteral("admin"));
    QCOMPARE(row[0].toInt(), 0);
    // A success also clears the lock's end. A NULL column reads as an empty text too, so this
    // accepts either form.
    QCOMPARE(row[1].toString(), QString());
}

// Minutes are rounded up, so a user with 30 s left is told 1 minute and not 0. Exactly 60 s stays
// at 1, while 61 s already gives 2. A lock further off than 900 s is shortened, which
// lockWrittenByAClockAheadLastsItsLength covers.
void TestSignIn::lockMinutesRoundUp_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("minutes");
    QTest::newRow("30 s") << 30 << 1;
    QTest::newRow("60 s") << 60 << 1;
    QTest::newRow("61 s") << 61 << 2;
    QTest::newRow("900 s") << 900 << 15;
}

void TestSignIn::lockMinutesRoundUp()
{
    QFETCH(int, secondsLeft);
    QFETCH(int, minutes);
    QSqlQuery q(signinDb());
    q.prepare(QStringLiteral("UPDATE users SET locked_until = ? WHERE username = 'admin'"));
    q.addBindValue(kStart.addSecs(secondsLeft).toString(Qt::ISODate));
    QVERIFY(q.exec());
    QString error;
    // The password is wrong as well, yet the lock's message is expected: the lock decides before
    // the password does.
    QVERIFY(!DatabaseManager::instance().authenticate(
        QStringLiteral("admin"), QStringLiteral("x"), nullptr, &error));
    QCOMPARE(error,
        QStringLiteral("Account temporarily locked after repeated failed attempts. "
                       "Try again in %1 minute(s).")
            .arg(minutes));
}

// Text in locked_until that is no date counts as no lock, so a damaged value cannot shut the owner
// out for good.
void TestSignIn::unparsableLockDoesNotLock()
{
    QSqlQuery q(signinDb());
    QVERIFY(
        q.exec(QStringLiteral("UPDATE users SET locked_until = 'next tuesday' WHERE username = 'admin'")));
    QVERIFY(DatabaseManager::instance().authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
}

// With the clock an hour ahead the lock is written to end at 09:15, which is 75 minutes from the
// start instead of 15. The column is qint64, and the values are cast to match because QFETCH needs
// the declared type.
void TestSignIn::lockWrittenByAClockAheadLastsItsLength_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<qint64>("aheadSeconds");
    QTest::newRow("desk, a year ahead") << false << qint64(365) * 86400;
    QTest::newRow("desk, an hour ahead") << false << qint64(3600);
    QTest::newRow("portal, a year ahead") << true << qint64(365) * 86400;
}

// Five wrong passwords under a clock that stood ahead locked the account
// until that clock's quarter hour; once the clock is right, the lock ends
// a quarter of an hour from now for the desk and the portal alike, and the
// log names both ends.
void TestSignIn::lockWrittenByAClockAheadLastsItsLength()
{
    QFETCH(bool, portal);
    QFETCH(qint64, aheadSeconds);
    DatabaseManager &db = DatabaseManager::instance();
    Clock::setFixed(kStart.addSecs(aheadSeconds).toLocalTime());
    // The lock is made at the desk in the portal row too, because failed portal checks are not
    // counted.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!db.authenticate(QStringLiteral("admin"), QStringLiteral("wrong")));
    Clock::setFixed(kStart.toLocalTime());
    QString error;
    const auto signIn = [&] {
        return portal
            ? db.verifyCredentials(QStringLiteral("admin"), QStringLiteral("S3cure pass"), nullptr, &error)
            : db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass"), nullptr, &error);
    };
    // This first try under the right clock is refused and also moves the stored end to 15 minutes
    // from now. The tries at 899 s and 901 s are measured from here, so the clock must not move
    // before it.
    QVERIFY(!signIn());
    QCOMPARE(userRow(QStringLiteral("admin"))[1].toString(), QStringLiteral("2026-03-02T08:15:00Z"));
    bool told = false;
    for (const auto &entry : db.auditEntries(5))
        told = told || entry.details.contains(QLatin1String("It now ends at 2026-03-02T08:15:00Z"));
    QVERIFY(told);
    Clock::setFixed(kStart.addSecs(899).toLocalTime());
    QVERIFY(!signIn());
    Clock::setFixed(kStart.addSecs(901).toLocalTime());
    QVERIFY2(signIn(), qPrintable(error));
}

void TestSignIn::weakHashIsUpgradedOnce()
{
    addUser(QStringLiteral("bursar"), QStringLiteral("ledger"), QStringLiteral("Bursar"), 1000);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.authenticate(QStringLiteral("bursar"), QStringLiteral("ledger")));
    const QVariantList upgraded = userRow(QStringLiteral("bursar"));
    QCOMPARE(upgraded[2].toString(), QStringLiteral("pbkdf2_v1"));
    QVERIFY(upgraded[3].toString().startsWith(QLatin1String("pbkdf2_sha256$210000$")));
    // Starts as true so that the false below must have been written by verifyPassword.
    bool rehash = true;
    QVERIFY(
        SecurityUtils::verifyPassword(QStringLiteral("ledger"), upgraded[3].toString(), QString(), &rehash));
    QCOMPARE(rehash, false);
    QVERIFY(db.authenticate(QStringLiteral("bursar"), QStringLiteral("ledger")));
    // An identical hash text after the second sign-in shows that a current hash is left as it is.
    QCOMPARE(userRow(QStringLiteral("bursar"))[3], upgraded[3]);
}

// The first row is the control: its replacement changes nothing and the sign-in works. 21000000 is
// 100 times the program's own count, and the twenty digits of the last row do not even fit a
// 64-bit integer.
void TestSignIn::costlierHashIsHeldNotDerived_data()
{
    QTest::addColumn<QString>("count"); // the stored hash's iteration count
    QTest::addColumn<bool>("held");
    QTest::newRow("the program's own") << QStringLiteral("210000") << false;
    QTest::newRow("crafted 21000000") << QStringLiteral("21000000") << true;
    QTest::newRow("crafted past every int") << QStringLiteral("99999999999999999999") << true;
}

// A school file whose head account held "pbkdf2_sha256$21000000$..." froze
// the window 16 s for one wrong password. Such a hash matches nothing and is
// never derived; its account is held as the migration holds one it cannot
// decide, and no other account is touched.
void TestSignIn::costlierHashIsHeldNotDerived()
{
    QFETCH(QString, count);
    QFETCH(bool, held);
    addUser(QStringLiteral("crafted"), QStringLiteral("pass"), QStringLiteral("Principal"));
    QSqlQuery q(signinDb());
    QVERIFY(
        q.exec(QStringLiteral("UPDATE users SET password_hash = replace(password_hash, '$210000$', '$%1$') "
                              "WHERE username = 'crafted'")
                   .arg(count)));
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.authenticate(QStringLiteral("crafted"), QStringLiteral("pass")), !held);
    QCOMPARE(db.authenticate(QStringLiteral("crafted"), QStringLiteral("wrong")), false);
    QVERIFY(q.exec(QStringLiteral("SELECT username, must_change_password FROM users ORDER BY username")));
    // Held is stored as must_change_password 2. The loop meets admin as well, whose value has to
    // stay 0 in each row.
    while (q.next()) {
        const bool crafted = q.value(0).toString() == QLatin1String("crafted");
        QCOMPARE(q.value(1).toInt(), crafted && held ? 2 : 0);
    }
}

void TestSignIn::legacyHashIsUpgradedOnce()
{
    // The salted SHA-256 digest of "Mwalimu 2019!" under the salt text
    // "a1b2c3d4-salt", as older versions stored it.
    QSqlQuery q(signinDb());
    QVERIFY(q.exec(QStringLiteral(
        "INSERT INTO users (username, full_name, role, password_salt, password_hash, created_at) VALUES "
        "('mwalimu', 'Old Account', 'Teacher', 'a1b2c3d4-salt', "
        "'f26dce802e6e6ae8a2873e90d2eb01d982efa968a3dc0e76a392d72385215169', 'x')")));
    DatabaseManager &db = DatabaseManager::instance();
    // This failure is counted, so the 0 read further down shows that the later success cleared it.
    QVERIFY(!db.authenticate(QStringLiteral("mwalimu"), QStringLiteral("Mwalimu 2019")));
    QVERIFY(db.authenticate(QStringLiteral("mwalimu"), QStringLiteral("Mwalimu 2019!")));
    const QVariantList row = userRow(QStringLiteral("mwalimu"));
    QCOMPARE(row[0].toInt(), 0);
    QCOMPARE(row[2].toString(), QStringLiteral("pbkdf2_v1"));
    QVERIFY(row[3].toString().startsWith(QLatin1String("pbkdf2_sha256$210000$")));
    QVERIFY(db.authenticate(QStringLiteral("mwalimu"), QStringLiteral("Mwalimu 2019!")));
    QCOMPARE(userRow(QStringLiteral("mwalimu"))[3], row[3]);
}

void TestSignIn::remoteCheckKeepsDesktopUser()
{
    addUser(QStringLiteral("teacher1"), QStringLiteral("chalk"), QStringLiteral("Teacher"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass")));
    UserAccount remote;
    QVERIFY(db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("chalk"), &remote));
    QCOMPARE(remote.username, QStringLiteral("teacher1"));
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
    QCOMPARE(db.auditEntries(1).first().actor, QStringLiteral("teacher1"));
    // The portal's entry was written in the name of teacher1, but that name must not outlast the
    // call: later desktop work belongs to admin again.
    QCOMPARE(db.actingUser().username, QStringLiteral("admin"));

    // Failed remote checks never lock the desktop: anyone on the network
    // could otherwise lock a colleague out. Each reads the same.
    QString error;
    // Six tries are one more than the five that lock at the desk, so a count kept by the portal
    // would show.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(!db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("nope"), nullptr, &error));
        QCOMPARE(error, QStringLiteral("Invalid username or password."));
    }
    QCOMPARE(userRow(QStringLiteral("teacher1"))[0].toInt(), 0);
    QCOMPARE(userRow(QStringLiteral("teacher1"))[1].toString(), QString());
    QVERIFY(db.authenticate(QStringLiteral("teacher1"), QStringLiteral("chalk"), nullptr, &error));
    // The line above made teacher1 the desktop user; admin signs in again so that the last check
    // of this test can hold.
    QVERIFY(db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass")));

    // A name without an account, a disabled account and one the desktop
    // locked all get the same answer as a wrong password.
    QVERIFY(!db.verifyCredentials(QStringLiteral("nobody"), QStringLiteral("chalk"), nullptr, &error));
    QCOMPARE(error, QStringLiteral("Invalid username or password."));
    QSqlQuery q(signinDb());
    QVERIFY(q.exec(QStringLiteral(
        "UPDATE users SET locked_until = '2099-01-01T00:00:00Z' WHERE username = 'teacher1'")));
    QVERIFY(!db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("chalk"), nullptr, &error));
    QCOMPARE(error, QStringLiteral("Invalid username or password."));
    // The lock is emptied in the same statement, which leaves active = 0 as the one reason for the
    // next refusal.
    QVERIFY(
        q.exec(QStringLiteral("UPDATE users SET locked_until = '', active = 0 WHERE username = 'teacher1'")));
    QVERIFY(!db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("chalk"), nullptr, &error));
    QCOMPARE(error, QStringLiteral("Invalid username or password."));
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
}

void TestSignIn::remoteCheckRefusesTheDefaultPassword_data()
{
    QTest::addColumn<QString>("configured"); // the school's default password setting, empty: built in
    QTest::newRow("built-in default") << QString();
    QTest::newRow("school's own default") << QStringLiteral("Karibu-2026");
}

// An account still on the password it was given opens only the desktop,
// where its owner must replace it; the portal refuses it without counting a
// failure.
void TestSignIn::remoteCheckRefusesTheDefaultPassword()
{
    QFETCH(QString, configured);
    DatabaseManager &db = DatabaseManager::instance();
    if (!configured.isEmpty())
        QVERIFY(db.setSetting(QStringLiteral("default_teacher_password"), configured));
    // Read after the setting is written, so it is the password in force for this row: the
    // configured one, or the built-in one when no setting was made.
    const QString shared = db.defaultTeacherPassword();
    addUser(QStringLiteral("teacher1"), shared, QStringLiteral("Teacher"), 1000);
    QSqlQuery q(signinDb());
    // Starting from 2 failures rules out two mistakes at once: a counted try would give 3 and a
    // reset would give 0.
    QVERIFY(q.exec(QStringLiteral(
        "UPDATE users SET failed_attempts = 2, must_change_password = 1 WHERE username = 'teacher1'")));

    const int auditBefore = int(db.auditEntries(100).size());
    for (int i = 0; i < 6; ++i) {
        QString error;
        UserAccount remote;
        QVERIFY(!db.verifyCredentials(QStringLiteral("teacher1"), shared, &remote, &error));
        QCOMPARE(error, firstPasswordChangeText());
        QCOMPARE(remote.id, 0);
    }
    QCOMPARE(userRow(QStringLiteral("teacher1"))[0].toInt(), 2);
    QCOMPARE(userRow(QStringLiteral("teacher1"))[1].toString(), QString());
    QCOMPARE(int(db.auditEntries(100).size()), auditBefore);

    // A wrong password does not count either; the desktop still signs in with it.
    QVERIFY(!db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("guess"), nullptr, nullptr));
    QCOMPARE(userRow(QStringLiteral("teacher1"))[0].toInt(), 2);
    QVERIFY(db.authenticate(QStringLiteral("teacher1"), shared));
    // The portal accepts the account only after this change, so changePassword must also lift the
    // must_change_password mark set above.
    QVERIFY(db.changePassword(QStringLiteral("teacher1"), QStringLiteral("Own pass 99")));
    QVERIFY(db.verifyCredentials(QStringLiteral("teacher1"), QStringLiteral("Own pass 99")));
}

void TestSignIn::changePassword()
{
    DatabaseManager &db = DatabaseManager::instance();
    QSqlQuery q(signinDb());
    // No WHERE is needed, as admin is the only account in this test.
    QVERIFY(q.exec(
        QStringLiteral("UPDATE users SET failed_attempts = 3, locked_until = '2099-01-01T00:00:00Z'")));
    QVERIFY(db.changePassword(QStringLiteral("admin"), QStringLiteral("new secret")));
    const QVariantList row = userRow(QStringLiteral("admin"));
    QCOMPARE(row[0].toInt(), 0);
    QCOMPARE(row[1].toString(), QString());
    QCOMPARE(row[2].toString(), QStringLiteral("pbkdf2_v1"));
    // Read before the sign-ins below, whose own entries would otherwise be the newest.
    QCOMPARE(db.auditEntries(1).first().details, QStringLiteral("Password updated securely for user admin"));
    QVERIFY(db.authenticate(QStringLiteral("admin"), QStringLiteral("new secret")));
    QVERIFY(!db.authenticate(QStringLiteral("admin"), QStringLiteral("S3cure pass")));

    // An unknown name must fail without an entry. Comparing sizes works while the log holds fewer
    // than the 100 entries asked for.
    const int entries = db.auditEntries(100).size();
    QCOMPARE(db.changePassword(QStringLiteral("ghost"), QStringLiteral("x")), false);
    QCOMPARE(db.auditEntries(100).size(), entries);
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
