// Whether an account must choose its own password at the next sign-in is
// held by the account: set when the staff registry or the timetable makes a
// login, followed by every change of the school's first sign-in password,
// cleared by the owner's change, and read the same on a computer that
// cannot open the school's secrets.
#include "core/database/DatabaseManager.h"
#include "core/database/FirstPasswordChange.h"
#include "core/database/FirstSignInState.h"
#include "core/platform/Clock.h"
#include "core/platform/OffThreadWork.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::execOrFail;
using orvanta::test::scalarOf;

namespace {

const QString kBuiltIn = QStringLiteral("pintolu904");
const QString kSchoolFirst = QStringLiteral("Shule#Mpya26");
const QString kChangedFirst = QStringLiteral("Jacaranda-2027");
const QString kOwnPassword = QStringLiteral("Own pass 99");
const QString kWaitingMessage = firstPasswordChangeText();

StaffRecord firstSignInMember(const QString &login, const QString &department = QStringLiteral("Mathematics"))
{
    StaffRecord member;
    member.staffNo = QStringLiteral("STF-%1").arg(login.toUpper());
    member.fullName = QStringLiteral("Member %1").arg(login);
    member.roleDepartment = department;
    member.networkUsername = login;
    member.status = QStringLiteral("Active");
    return member;
}

bool waitsForFirstSignIn(const QString &login)
{
    return scalarOf(QStringLiteral("SELECT must_change_password FROM users WHERE username = ?"), {login})
               .toInt()
        == 1;
}

// Another computer: the workstation key the school's secrets were locked
// with is gone, and the next use makes another.
void moveToAnotherComputer()
{
    QFile::remove(SecurityUtils::workstationKeyFilePath());
    SecurityUtils::resetWorkstationKeyCacheForTests();
}

// What the desktop and the portal make of a password for an account.
struct SignInOutcome
{
    bool desktop = false;    // the desktop signs the account in
    bool mustChange = false; // ... and makes its owner change the password first
    QString remoteMessage;   // the portal's refusal, empty when it signs in
};

SignInOutcome signInWith(const QString &login, const QString &password)
{
    DatabaseManager &db = DatabaseManager::instance();
    SignInOutcome outcome;
    UserAccount account;
    outcome.desktop = db.authenticate(login, password, &account);
    outcome.mustChange = account.mustChangePassword;
    QString error;
    if (!db.verifyCredentials(login, password, nullptr, &error))
        outcome.remoteMessage = error;
    return outcome;
}

} // namespace

class TestFirstSignIn : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        env->freshDatabase();
        test::signInAs(QStringLiteral("Principal"), QStringLiteral("Head"), 1, QStringLiteral("head"));
    }
    void cleanup() { env.reset(); }

    void stateIsHeldByTheAccount_data();
    void stateIsHeldByTheAccount();
    void olderFileFailsClosed_data();
    void olderFileFailsClosed();
    void olderFileFromAnotherComputerHoldsItsLogins();
    void changesPastTheLogsReadAreNotTrusted_data();
    void changesPastTheLogsReadAreNotTrusted();
    void heldAccountsNeverFollowTheFirstPassword();
    void firstPasswordTellsNothingOfAHeldAccount();
    void restoreNamesTheSecretsToEnterAgain();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestFirstSignIn::stateIsHeldByTheAccount_data()
{
    QTest::addColumn<QString>("maker");       // "registry" or "timetable"
    QTest::addColumn<bool>("schoolPassword"); // the school set its own first password before
    QTest::addColumn<QString>("then");        // "", "changed first", "other computer", "own password"
    QTest::addColumn<QString>("password");    // what is typed
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("mustChange");
    QTest::addColumn<QString>("remoteMessage"); // empty: the portal signs in

    const QString invalid = QStringLiteral("Invalid username or password.");
    QTest::newRow("registry, built-in")
        << "registry" << false << "" << kBuiltIn << true << true << kWaitingMessage;
    QTest::newRow("timetable, built-in")
        << "timetable" << false << "" << kBuiltIn << true << true << kWaitingMessage;
    QTest::newRow("registry, school's own")
        << "registry" << true << "" << kSchoolFirst << true << true << kWaitingMessage;
    // The password the head shows opens the account made before the change;
    // the one it replaced no longer does.
    QTest::newRow("changed first, new one")
        << "registry" << true << "changed first" << kChangedFirst << true << true << kWaitingMessage;
    QTest::newRow("timetable, changed first")
        << "timetable" << false << "changed first" << kChangedFirst << true << true << kWaitingMessage;
    QTest::newRow("changed first, old one")
        << "registry" << true << "changed first" << kSchoolFirst << false << false << invalid;
    // On a computer that cannot open the school's secrets the account still
    // knows it waits, and the built-in password opens nothing.
    QTest::newRow("other computer, school's own")
        << "registry" << true << "other computer" << kSchoolFirst << true << true << kWaitingMessage;
    QTest::newRow("other computer, timetable")
        << "timetable" << true << "other computer" << kSchoolFirst << true << true << kWaitingMessage;
    QTest::newRow("other computer, built-in")
        << "registry" << true << "other computer" << kBuiltIn << false << false << invalid;
    QTest::newRow("own password") << "registry" << true << "own password" << kOwnPassword << true << false
                                  << QString();
    QTest::newRow("own password, first one")
        << "registry" << true << "own password" << kSchoolFirst << false << false << invalid;
}

void TestFirstSignIn::stateIsHeldByTheAccount()
{
    QFETCH(QString, maker);
    QFETCH(bool, schoolPassword);
    QFETCH(QString, then);
    QFETCH(QString, password);
    QFETCH(bool, desktop);
    QFETCH(bool, mustChange);
    QFETCH(QString, remoteMessage);

    DatabaseManager &db = DatabaseManager::instance();
    if (schoolPassword)
        QVERIFY(db.setDefaultTeacherPassword(kSchoolFirst));
    const QString login = QStringLiteral("mwalimu");
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("other"))));
    if (maker == QLatin1String("registry")) {
        QVERIFY(db.saveStaffMember(firstSignInMember(login)));
    } else {
        // Members entered without a login, whose logins the timetable makes.
        QList<StaffRecord> members{firstSignInMember(login), firstSignInMember(QStringLiteral("third"))};
        for (StaffRecord &member : members) {
            execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, "
                                      "phone, email, qualification, network_username) "
                                      "VALUES (?, ?, '', ?, '', '', 'B.Ed', ?)"),
                {member.staffNo, member.fullName, member.roleDepartment, member.networkUsername});
            member.id = scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = ?"), {member.staffNo})
                            .toInt();
        }
        QCOMPARE(db.ensureTeacherLogins(members, db.defaultTeacherPassword()), 2);
    }
    QVERIFY(waitsForFirstSignIn(login));

    if (then == QLatin1String("changed first")) {
        QVERIFY(db.setDefaultTeacherPassword(kChangedFirst));
        QCOMPARE(db.auditEntries(1).first().details,
            QStringLiteral("Changed the first sign-in password of new staff accounts; %1 account(s) still "
                           "waiting for their first sign-in follow it.")
                .arg(maker == QLatin1String("registry") ? 2 : 3));
    } else if (then == QLatin1String("other computer")) {
        moveToAnotherComputer();
        QVERIFY(!db.firstSignInPasswordReadable());
        QCOMPARE(db.defaultTeacherPassword(), kBuiltIn);
    } else if (then == QLatin1String("own password")) {
        QVERIFY(db.changePassword(login, kOwnPassword));
        QVERIFY(!waitsForFirstSignIn(login));
        // A later change of the first password leaves an own password alone.
        QVERIFY(db.setDefaultTeacherPassword(kChangedFirst));
    }

    const SignInOutcome outcome = signInWith(login, password);
    QCOMPARE(outcome.desktop, desktop);
    QCOMPARE(outcome.mustChange, mustChange);
    QCOMPARE(outcome.remoteMessage, remoteMessage);
}

void TestFirstSignIn::olderFileFailsClosed_data()
{
    // 0: decided on the computer that saved the file; 1: on a computer that
    // cannot read the school's secrets; 2: on the first, in a file whose
    // replaced first passwords were put in as plain text, which no version
    // stores and so is never taken for a secret read.
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("falseAlarms"); // accounts on their own password held all the same
    QTest::newRow("this computer") << 0 << 0;
    QTest::newRow("another computer") << 1 << 2;
    QTest::newRow("plain-text replaced passwords") << 2 << 2;
}

// A file from before each account kept its state: every account is decided
// once, and what cannot be decided is held for its owner to choose a
// password, never left open to the staff room's password.
void TestFirstSignIn::olderFileFailsClosed()
{
    QFETCH(int, where);
    QFETCH(int, falseAlarms);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setDefaultTeacherPassword(QStringLiteral("Retired-2025")));
    QVERIFY(db.setDefaultTeacherPassword(kSchoolFirst));

    const int own = int(FirstSignInState::OwnPassword);
    const int waits = int(FirstSignInState::Waiting);
    const int held = int(FirstSignInState::Held);
    const auto cheap = [](const QString &password, int saltBytes = 16) {
        return SecurityUtils::hashPassword(password, QByteArray(saltBytes, 's'), 1000);
    };
    const QString timetableHash = cheap(kSchoolFirst);
    struct Account
    {
        const char *login;
        const char *role;
        bool member;      // a login the registry or the timetable made
        QString hash;     // as an older version left it
        QString changeTo; // its owner changes it to this, with its entry in the log
        int states[3];    // as decided in each place of the table
    };
    const Account accounts[] = {
        {"built.in", "Teacher", true, cheap(kBuiltIn), {}, {waits, waits, waits}},
        {"current", "Bursar", true, cheap(kSchoolFirst), {}, {waits, held, waits}},
        // Made before the first password changed, never signed in since.
        {"retired", "Teacher", true, cheap(QStringLiteral("Retired-2025")), {}, {waits, held, held}},
        {"timetable.a", "Teacher", true, timetableHash, {}, {waits, held, waits}},
        {"timetable.b", "Teacher", true, timetableHash, {}, {waits, held, waits}},
        // Changed before and after the change of the first password.
        {"changed", "Teacher", true, cheap(QStringLiteral("Retired-2025")), kOwnPassword, {own, own, own}},
        {"changed.after", "Teacher", true, cheap(kSchoolFirst), QStringLiteral("Mine 2027!"),
            {own, own, own}},
        // A member's login that is on none of the passwords read here and
        // was never changed holds one that is not.
        {"unknown.given", "Teacher", true, cheap(QStringLiteral("Lost-2024")), {}, {held, held, held}},
        // Head roles on a public or readable first password wait too.
        {"deputy", "Deputy Principal", false, cheap(kBuiltIn), {}, {waits, waits, waits}},
        // A head role made by hand on the staff room's password cannot be
        // told from its owner's own where that password cannot be read.
        {"sysadmin", "School Admin", false, cheap(kSchoolFirst), {}, {waits, held, waits}},
        {"principal", "Principal", false, cheap(QStringLiteral("Head's own 1")), {}, {own, held, held}},
        // Made with its own password another way: one false alarm where a
        // first password cannot be read, which might be the one it holds.
        {"other.login", "Storekeeper", false, cheap(QStringLiteral("Stores 2026")), {}, {own, held, held}},
        // Never derived: dearer or larger than the program's own hashes.
        {"costly", "Teacher", false,
            QStringLiteral("pbkdf2_sha256$210001$") + QString(32, QLatin1Char('a')) + QLatin1Char('$')
                + QString(64, QLatin1Char('b')),
            {}, {held, held, held}},
        {"long.key", "Teacher", false,
            QStringLiteral("pbkdf2_sha256$1000$") + QString(32, QLatin1Char('a')) + QLatin1Char('$')
                + QString(6400, QLatin1Char('b')),
            {}, {held, held, held}},
        {"odd.salt", "Teacher", false, cheap(kBuiltIn, 20), {}, {held, held, held}},
        {"legacy", "Teacher", false, QString(64, QLatin1Char('c')), {}, {held, held, held}},
    };
    int staffNo = 0;
    for (const Account &account : accounts) {
        const QString login = QString::fromLatin1(account.login);
        int staffId = 0;
        if (account.member) {
            execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, "
                                      "phone, email, qualification, network_username) "
                                      "VALUES (?, ?, '', 'Teaching', '', '', 'B.Ed', ?)"),
                {QStringLiteral("STF-%1").arg(++staffNo), login, login});
            staffId = scalarOf(QStringLiteral("SELECT id FROM staff WHERE network_username = ?"), {login})
                          .toInt();
        }
        execOrFail(QStringLiteral(
                       "INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                       "active, created_at, staff_id) VALUES (?, ?, ?, ?, ?, 1, '2026-01-01T08:00:00', ?)"),
            {login, login, QString::fromLatin1(account.role),
                login == QLatin1String("legacy") ? QString(1024 * 1024, QLatin1Char('s'))
                                                 : QStringLiteral("pbkdf2_v1"),
                account.hash, staffId});
        if (!account.changeTo.isEmpty())
            QVERIFY(db.changePassword(login, account.changeTo));
    }
    execOrFail(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password"));
    if (where == 1)
        moveToAnotherComputer();
    if (where == 2)
        QVERIFY(db.setSetting(QStringLiteral("retired_teacher_passwords"), QStringLiteral("Retired-2025")));

    // The key derivations run on a thread of their own, the caller waiting
    // the way its window says.
    QStringList waitedFor;
    {
        const OffThreadWork::WaiterScope waiter([&waitedFor](const QString &what, QThread &worker) {
            waitedFor.append(what);
            worker.wait();
        });
        QVERIFY(db.createSchema());
    }
    QCOMPARE(waitedFor,
        QStringList{QStringLiteral(
            "Checking which accounts of this older school file must choose a new password\u2026")});
    int heldOwn = 0;
    for (const Account &account : accounts) {
        const QString login = QString::fromLatin1(account.login);
        const int state
            = scalarOf(QStringLiteral("SELECT must_change_password FROM users WHERE username = ?"), {login})
                  .toInt();
        QVERIFY2(state == account.states[where], account.login);
        if (state == held && (!account.changeTo.isEmpty() || account.states[0] == own))
            ++heldOwn;
    }
    QCOMPARE(heldOwn, falseAlarms);
    // The held accounts sign in only to choose a password; the portal
    // refuses them.
    const SignInOutcome unknown = signInWith(QStringLiteral("unknown.given"), QStringLiteral("Lost-2024"));
    QVERIFY(unknown.desktop && unknown.mustChange);
    QCOMPARE(unknown.remoteMessage, kWaitingMessage);

    // Decided once: a later open leaves the accounts as they stand. The
    // change is the account's own, signed in as it (the last sign-in above
    // was another account's, which may not set this one's password).
    db.setCurrentUser(db.userAccount(QStringLiteral("current")));
    QVERIFY(db.changePassword(QStringLiteral("current"), kOwnPassword));
    execOrFail(QStringLiteral("UPDATE users SET must_change_password = 1 WHERE username = 'principal'"));
    QVERIFY(db.createSchema());
    QVERIFY(!waitsForFirstSignIn(QStringLiteral("current")));
    QVERIFY(waitsForFirstSignIn(QStringLiteral("principal")));
}

// The fault as it was met: a school's file restored on another computer let
// the staff room's password in as every colleague who never changed it.
void TestFirstSignIn::olderFileFromAnotherComputerHoldsItsLogins()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString staffRoom = QStringLiteral("Staff-Room-G1");
    QVERIFY(db.setDefaultTeacherPassword(staffRoom));
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("mwalimu"))));
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("changer"))));
    QVERIFY(db.changePassword(QStringLiteral("changer"), kOwnPassword));
    execOrFail(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password"));
    const QString backup = env->path(QStringLiteral("older.orvbackup"));
    QVERIFY(db.createEncryptedBackup(backup, QStringLiteral("backup pass")));
    moveToAnotherComputer();
    QString error;
    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("backup pass"), &error), qPrintable(error));

    const SignInOutcome teacher = signInWith(QStringLiteral("mwalimu"), staffRoom);
    QVERIFY(teacher.desktop);
    QVERIFY(teacher.mustChange);
    QCOMPARE(teacher.remoteMessage, kWaitingMessage);
    const SignInOutcome changer = signInWith(QStringLiteral("changer"), kOwnPassword);
    QVERIFY(changer.desktop && !changer.mustChange && changer.remoteMessage.isEmpty());
    // The restore says what it decided, and what the head can do.
    const QString note = db.importedFileNote();
    // The head signed in at the desk is a stored account too (its test
    // password no check can read), and is held with the teacher.
    QVERIFY2(note.contains(QStringLiteral("2 account(s) whose password could not be checked on this computer "
                                          "must choose a new password at the next sign-in: head, mwalimu.")),
        qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral(
                 "Their owners sign in with the password they have and then choose their own.")),
        qPrintable(note));

    // Entering the password again changes none of them: the held account
    // keeps what it holds until its owner chooses a password.
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Head"), 1, QStringLiteral("head"));
    QVERIFY(db.setDefaultTeacherPassword(staffRoom));
    QVERIFY(db.setDefaultTeacherPassword(kChangedFirst));
    QVERIFY(!signInWith(QStringLiteral("mwalimu"), kChangedFirst).desktop);
    QVERIFY(signInWith(QStringLiteral("mwalimu"), staffRoom).mustChange);
    QVERIFY(signInWith(QStringLiteral("changer"), kOwnPassword).desktop);
}

void TestFirstSignIn::changesPastTheLogsReadAreNotTrusted_data()
{
    QTest::addColumn<int>("entriesAfter");
    QTest::addColumn<int>("state");
    QTest::newRow("change among the newest entries") << 10 << int(FirstSignInState::OwnPassword);
    QTest::newRow("change past the entries read")
        << FirstSignIn::kPasswordChangeEntriesRead << int(FirstSignInState::Held);
}

// An older file's log is as long as the file likes: its read is bounded, and
// an owner's change it does not reach is not taken on trust.
void TestFirstSignIn::changesPastTheLogsReadAreNotTrusted()
{
    QFETCH(int, entriesAfter);
    QFETCH(int, state);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("mwalimu"))));
    QVERIFY(db.changePassword(QStringLiteral("mwalimu"), kOwnPassword));
    execOrFail(
        QStringLiteral("INSERT INTO audit_logs (actor, action, details, created_at) "
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "SELECT 'clerk', 'RECORD_VIEWED', 'Opened a record', '2026-03-01T08:00:00' FROM n"),
        {entriesAfter});
    execOrFail(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password"));
    QVERIFY(db.createSchema());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT must_change_password FROM users WHERE username = 'mwalimu'")).toInt(),
        state);
}

// A held account's hash may be its owner's own: a change of the first
// password never replaces it, and it does not count as following.
void TestFirstSignIn::heldAccountsNeverFollowTheFirstPassword()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("mwalimu"))));
    QVERIFY(db.changePassword(QStringLiteral("mwalimu"), kOwnPassword));
    execOrFail(QStringLiteral("UPDATE users SET must_change_password = 2 WHERE username = 'mwalimu'"));
    QVERIFY(db.setDefaultTeacherPassword(kChangedFirst));
    QCOMPARE(db.auditEntries(1).first().details,
        QStringLiteral("Changed the first sign-in password of new staff accounts; 0 account(s) still "
                       "waiting for their first sign-in follow it."));
    const SignInOutcome outcome = signInWith(QStringLiteral("mwalimu"), kOwnPassword);
    QVERIFY(outcome.desktop && outcome.mustChange);
    QVERIFY(!signInWith(QStringLiteral("mwalimu"), kChangedFirst).desktop);
}

// The head saving guesses as the first password learns nothing of a held
// colleague's own password, and a hit never hands her the account.
void TestFirstSignIn::firstPasswordTellsNothingOfAHeldAccount()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString bursarOwn = QStringLiteral("Kiprono2019");
    QVERIFY(db.saveStaffMember(firstSignInMember(QStringLiteral("bursar"), QStringLiteral("Accounts"))));
    QVERIFY(db.changePassword(QStringLiteral("bursar"), bursarOwn));
    execOrFail(QStringLiteral("UPDATE users SET must_change_password = 2 WHERE username = 'bursar'"));
    const auto seen = [&db] {
        return QStringList{QString::number(db.accountsAwaitingFirstSignIn()),
            db.auditEntries(1).first().details,
            scalarOf(QStringLiteral("SELECT must_change_password FROM users WHERE username = 'bursar'"))
                .toString()};
    };
    QVERIFY(db.setDefaultTeacherPassword(QStringLiteral("Kiprono2018")));
    const QStringList miss = seen();
    QVERIFY(db.setDefaultTeacherPassword(bursarOwn));
    QCOMPARE(seen(), miss);
    QVERIFY(db.setDefaultTeacherPassword(kChangedFirst));
    QVERIFY(!signInWith(QStringLiteral("bursar"), kChangedFirst).desktop);
    const SignInOutcome owner = signInWith(QStringLiteral("bursar"), bursarOwn);
    QVERIFY(owner.desktop && owner.mustChange);
}

void TestFirstSignIn::restoreNamesTheSecretsToEnterAgain()
{
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.unreadableSecretsNote(), QString());
    QVERIFY(db.setDefaultTeacherPassword(kSchoolFirst));
    QString stored;
    QVERIFY(SecurityUtils::encryptSettingValue(QStringLiteral("sms-key"), &stored));
    QVERIFY(db.setSetting(QStringLiteral("sms_api_key"), stored));
    QVERIFY(db.setSetting(QStringLiteral("smtp_password"), stored));
    QVERIFY(db.setSetting(QStringLiteral("school_email"), QStringLiteral("office@school.example")));
    QCOMPARE(db.unreadableSecretSettings(), QStringList());

    const QString backup = env->path(QStringLiteral("school.orvbackup"));
    QVERIFY(db.createEncryptedBackup(backup, QStringLiteral("backup pass")));
    moveToAnotherComputer();
    // The restore happens on the other computer, over the school's own file.
    QString error;
    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("backup pass"), &error), qPrintable(error));
    const QStringList expected{
        QStringLiteral("the staff first sign-in password (Settings \u203a Staff First Sign-in Password; "
                       "until then new staff accounts are given the built-in one)"),
        QStringLiteral("the message gateway keys (SMS, e-mail and WhatsApp)")};
    QCOMPARE(db.unreadableSecretSettings(), expected);
    QVERIFY(db.importedFileNote().contains(expected.at(0)));
    QVERIFY(db.importedFileNote().contains(expected.at(1)));

    // Entered again, it is read here, and the note has nothing more to say of it.
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Head"), 1, QStringLiteral("head"));
    QVERIFY(db.setDefaultTeacherPassword(kSchoolFirst));
    QVERIFY(db.firstSignInPasswordReadable());
    QCOMPARE(db.unreadableSecretSettings(), QStringList{expected.at(1)});
}

QTEST_GUILESS_MAIN(TestFirstSignIn)
#include "tst_firstsignin.moc"
