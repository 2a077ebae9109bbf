/*
 * Checks that the staff registry and the sign-in accounts stay in step. Saving a member through
 * DatabaseManager makes or keeps a login, and a member's leaving, return or deletion switches that
 * login off or on, while head accounts and accounts of other people stay as they are. The tests
 * act through saveStaffMember and deleteStaffMember, then read users, staff and audit_logs by SQL
 * to see what was really stored. Each test or data row starts from a fresh database without
 * accounts, so counts and derived names such as otieno2 depend only on what the test itself adds.
 */
#include "core/database/ChangedSinceRead.h"
#include "core/database/DatabaseManager.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// The defaults describe an account that is not there. Because active is then false too, a check
// for a login that is off also passes for a missing one; tests that need the difference look at
// exists as well.
struct Login
{
    bool exists = false;
    QString fullName;
    QString role;
    QString hash;
    bool active = false;
};

// Reads the row by SQL instead of asking the manager, so a test sees what was stored and not what
// a save reported. A failed query looks the same as a missing account.
Login loginOf(const QString &userName)
{
    Login login;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.prepare(QStringLiteral("SELECT full_name, role, password_hash, active FROM users WHERE username = ?"));
    q.addBindValue(userName);
    if (q.exec() && q.next()) {
        login.exists = true;
        login.fullName = q.value(0).toString();
        login.role = q.value(1).toString();
        login.hash = q.value(2).toString();
        login.active = q.value(3).toInt() == 1;
    }
    return login;
}

// Gives -1 when the query fails, so an error cannot pass for an empty table where a test expects
// 0.
int userCount()
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM users")) && q.next() ? q.value(0).toInt() : -1;
}

// Builds a record without an id, which a save takes as a new member. The role, class and user name
// are left unset, so the login gets the role Teacher and a name derived from the member's own.
StaffRecord member(const QString &staffNo, const QString &fullName)
{
    StaffRecord s;
    s.staffNo = staffNo;
    s.fullName = fullName;
    s.basicSalary = 40000;
    s.tpadScore = 85;
    return s;
}

// An underscore in LIKE matches one character of whatever kind, so it is escaped to match only
// actions that really begin with USER_. The doubled backslash in C++ is a single one in the SQL.
// Ordering by id gives the oldest entry first, so a test can cut off what was there before its own
// work.
QStringList accountEntries()
{
    QStringList entries;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral("SELECT action, details FROM audit_logs WHERE action LIKE 'USER\\_%' ESCAPE '\\' "
                          "ORDER BY id"));
    while (q.next())
        entries << QStringLiteral("%1: %2").arg(q.value(0).toString(), q.value(1).toString());
    return entries;
}

// Takes one picture of both tables, with lines such as "user kamau 1" and "staff STF-001 Active".
// The union is sorted by its only column, so two equal lists mean that the same accounts and
// members have the same state, whatever order the rows were written in.
QStringList accountsAndMembers()
{
    QStringList rows;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    q.exec(QStringLiteral("SELECT 'user ' || username || ' ' || active FROM users UNION ALL "
                          "SELECT 'staff ' || staff_no || ' ' || status FROM staff ORDER BY 1"));
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

} // namespace

class TestStaff : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginName_data();
    void loginName();
    void saveStoresTrimmedTextsAndDefaults();
    void loginIsMadeOnceWithTheSchoolsDefaultPassword();
    void loginTakesTheRoleTheMemberRoleNames_data();
    void loginTakesTheRoleTheMemberRoleNames();
    void loginDisplayNameCarriesTheClass();
    void takenDerivedLoginNameGetsFreeVariant();
    void typedLoginNameOfAnotherMemberIsRefused_data();
    void typedLoginNameOfAnotherMemberIsRefused();
    void staffRegistryNeverSwitchesAnotherAccount_data();
    void staffRegistryNeverSwitchesAnotherAccount();
    void loginsOfOlderDatabaseAreLinkedToTheirMembers();
    void headAccountIsNeverSwitchedByTheRegistry_data();
    void headAccountIsNeverSwitchedByTheRegistry();
    void accountWritesHaveTheirEntry_data();
    void accountWritesHaveTheirEntry();
    void inactiveMemberCannotSignIn();
    void deletedMemberCannotSignIn();
    void leavingMemberKeepsASharedAccountWorking();
    void updateOfMissingMemberFails();
    void filterAndOrder();
    void nextStaffNumberFollowsTheHighestStored_data();
    void nextStaffNumberFollowsTheHighestStored();
    void assignedClassSplitsIntoGradeAndStream_data();
    void assignedClassSplitsIntoGradeAndStream();

private:
    // Made anew in init and dropped in cleanup, which Qt Test calls around each data row, so rows
    // do not share a database.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestStaff::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestStaff::cleanup()
{
    env.reset();
}

// The rows follow the order in which a name is sought: the member's own user name, then the last
// word of the full name, then the staff number. The result is trimmed and in small letters, so "
// JWanjiru " gives jwanjiru and STF-009 gives stf-009.
void TestStaff::loginName_data()
{
    QTest::addColumn<QString>("networkUsername");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("staffNo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own user name") << " JWanjiru "
                                   << "Jane Wanjiru"
                                   << "STF-1"
                                   << "jwanjiru";
    QTest::newRow("last word of the name") << ""
                                           << "  Mary   Akinyi  Otieno "
                                           << "STF-1"
                                           << "otieno";
    QTest::newRow("staff number") << ""
                                  << "   "
                                  << "STF-009"
                                  << "stf-009";
}

void TestStaff::loginName()
{
    QFETCH(QString, networkUsername);
    QFETCH(QString, fullName);
    QFETCH(QString, staffNo);
    QFETCH(QString, expected);
    StaffRecord s = member(staffNo, fullName);
    s.networkUsername = networkUsername;
    // The rule is checked twice: here as a plain function, and below through a save, which has to
    // write the derived name into the member's record and open an account under it.
    QCOMPARE(DatabaseManager::staffLoginName(s), expected);

    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveStaffMember(s));
    QCOMPARE(db.staffMembers().first().networkUsername, expected);
    QVERIFY(loginOf(expected).exists);
}

void TestStaff::saveStoresTrimmedTextsAndDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord s = member(QStringLiteral(" STF-001 "), QStringLiteral(" Jane Wanjiru "));
    // Blanks count as no qualification, so the save stores its default, B.Ed, instead of the
    // spaces.
    s.qualification = QStringLiteral("   ");
    int id = 0;
    QVERIFY(db.saveStaffMember(s, nullptr, &id));
    QVERIFY(id > 0);
    // The record read back carries its id, so saving it again is an update and not a second
    // member.
    StaffRecord stored = db.staffMembers().first();
    QCOMPARE(stored.staffNo, QStringLiteral("STF-001"));
    QCOMPARE(stored.fullName, QStringLiteral("Jane Wanjiru"));
    QCOMPARE(stored.qualification, QStringLiteral("B.Ed"));
    QCOMPARE(stored.status, QStringLiteral("Active"));

    // An update writes the status as given, also an empty one.
    stored.status = QString();
    QVERIFY(db.saveStaffMember(stored));
    QCOMPARE(db.staffMembers().first().status, QString());

    QString error;
    // The staff number is unique. The refusal has to name the holder, so that the user can find
    // the record in the way.
    QVERIFY(!db.saveStaffMember(member(QStringLiteral("STF-001"), QStringLiteral("Other")), &error));
    QVERIFY2(error.contains(QLatin1String("is already held by Jane Wanjiru (STF-001)")), qPrintable(error));
}

// The default password is used once, when the login is made. Later saves must leave the account's
// hash alone, or a member's own password would be set back each time somebody edits the record.
void TestStaff::loginIsMadeOnceWithTheSchoolsDefaultPassword()
{
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.defaultTeacherPassword(), QStringLiteral("pintolu904"));
    QVERIFY(db.setSetting(QStringLiteral("default_teacher_password"), QStringLiteral("Karibu-2026")));

    StaffRecord s = member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    int id = 0;
    QVERIFY(db.saveStaffMember(s, nullptr, &id));
    const Login first = loginOf(QStringLiteral("wanjiru"));
    QVERIFY(first.exists);
    QCOMPARE(first.role, QStringLiteral("Teacher"));
    QVERIFY(first.active);
    QVERIFY(first.hash.startsWith(QLatin1String("pbkdf2_sha256$210000$")));
    QVERIFY(SecurityUtils::verifyPassword(
        QStringLiteral("Karibu-2026"), first.hash, QStringLiteral("pbkdf2_v1")));
    // Without this check the test would still pass if the hash matched more than the configured
    // password. The built-in default must no longer open the account once the school has set its
    // own.
    QVERIFY(!SecurityUtils::verifyPassword(
        QStringLiteral("pintolu904"), first.hash, QStringLiteral("pbkdf2_v1")));

    // A second save changes neither the account nor its password.
    s.id = id;
    s.fullName = QStringLiteral("Jane W. Wanjiru");
    // The id set above makes this an update. The login keeps the display name it was made with,
    // although the member's full name has changed.
    QVERIFY(db.saveStaffMember(s));
    QCOMPARE(userCount(), 1);
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).hash, first.hash);
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).fullName, QStringLiteral("Jane Wanjiru"));

    // A setting left empty never gives an empty password.
    QVERIFY(db.setSetting(QStringLiteral("default_teacher_password"), QStringLiteral("")));
    QCOMPARE(db.defaultTeacherPassword(), QStringLiteral("pintolu904"));
}

// memberRole is the free text of the registry and loginRole the fixed role the account gets. A
// known trade is found inside a longer text, so "School Bursar" gives Bursar. No match gives
// Teacher, and so does a head role, even when another role comes before it, as in "Bursar & Deputy
// Principal".
void TestStaff::loginTakesTheRoleTheMemberRoleNames_data()
{
    QTest::addColumn<QString>("memberRole");
    QTest::addColumn<QString>("loginRole");
    QTest::newRow("no role") << ""
                             << "Teacher";
    QTest::newRow("teacher") << "Senior Teacher - Mathematics"
                             << "Teacher";
    QTest::newRow("bursar") << "School Bursar"
                            << "Bursar";
    QTest::newRow("accountant") << "Accountant"
                                << "Accountant";
    QTest::newRow("store keeper") << "Store Keeper"
                                  << "Storekeeper";
    QTest::newRow("librarian") << "Librarian"
                               << "Librarian";
    QTest::newRow("secretary") << "School Secretary"
                               << "Secretary";
    QTest::newRow("matron") << "Matron (Girls Wing)"
                            << "Matron";
    QTest::newRow("nurse") << "School Nurse"
                           << "Nurse";
    // A registry login is never a head account.
    QTest::newRow("deputy principal") << "Deputy Principal"
                                      << "Teacher";
    QTest::newRow("administrator") << "System Administrator"
                                   << "Teacher";
    QTest::newRow("head role named first") << "Bursar & Deputy Principal"
                                           << "Teacher";
    QTest::newRow("role the rules do not know") << "Groundsman"
                                                << "Teacher";
}

// The registry's login opens what the member's role field names, and the
// save says which login it made.
void TestStaff::loginTakesTheRoleTheMemberRoleNames()
{
    QFETCH(QString, memberRole);
    QFETCH(QString, loginRole);
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord s = member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    s.roleDepartment = memberRole;
    int id = 0;
    StaffLoginRecord login;
    QVERIFY(db.saveStaffMember(s, nullptr, &id, &login));
    QCOMPARE(login.userName, QStringLiteral("wanjiru"));
    QCOMPARE(login.role, loginRole);
    QVERIFY(login.created);
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).role, loginRole);
    // The fixed role has to open the same pages as the member's own text, for example Bursar the
    // same as "School Bursar". Rows that end as Teacher are left out, because there the text may
    // name a head or an unknown role whose pages the login is not meant to match.
    if (loginRole != QLatin1String("Teacher")) {
        for (int page = 0; page < RoleAccess::pageCount; ++page)
            QCOMPARE(RoleAccess::canAccessPage(page, loginRole), RoleAccess::canAccessPage(page, memberRole));
    }

    // Saved again: the account stays as it is and is said to.
    s = db.staffMembers().first();
    // The same login record is passed again, so created has to be set back to false by this save;
    // a value left from the first save would fail the next check.
    QVERIFY(db.saveStaffMember(s, nullptr, nullptr, &login));
    QVERIFY(!login.created);
    QCOMPARE(login.role, loginRole);
    // A member who leaves cannot sign in with it, whatever its role.
    s.status = QStringLiteral("Inactive");
    QVERIFY(db.saveStaffMember(s));
    QVERIFY(!loginOf(QStringLiteral("wanjiru")).active);
}

// The class is added in parentheses of its own and taken whole, so a class that already has
// parentheses ends with two closing ones.
void TestStaff::loginDisplayNameCarriesTheClass()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord s = member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    s.assignedClass = QStringLiteral("Grade 8 (JSS)");
    QVERIFY(db.saveStaffMember(s));
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).fullName, QStringLiteral("Jane Wanjiru (Grade 8 (JSS))"));
}

// A derived name that is taken gets the first free number from 2 on: with otieno held by the
// Principal, Jane becomes otieno2 and Peter otieno3. The existing account must be neither reused
// nor changed.
void TestStaff::takenDerivedLoginNameGetsFreeVariant()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, "
                                         "password_hash, active, created_at) VALUES ('otieno', 'Principal', "
                                         "'Principal', 'pbkdf2_v1', 'x', 1, 'x')")));
    // The staff numbers come from the number of accounts: the Principal's makes Jane STF-1, and
    // Jane's new login then makes Peter STF-2. This works only because each save opens exactly one
    // account.
    for (const char *name : {"Jane Otieno", "Peter Otieno"})
        QVERIFY(db.saveStaffMember(member(QStringLiteral("STF-%1").arg(userCount()), QLatin1String(name))));
    QCOMPARE(userCount(), 3);
    QCOMPARE(loginOf(QStringLiteral("otieno2")).fullName, QStringLiteral("Jane Otieno"));
    QCOMPARE(loginOf(QStringLiteral("otieno3")).fullName, QStringLiteral("Peter Otieno"));
    QCOMPARE(loginOf(QStringLiteral("otieno")).role, QStringLiteral("Principal"));
    QCOMPARE(db.staffMembers().at(0).networkUsername, QStringLiteral("otieno2"));
    QCOMPARE(db.staffMembers().at(1).networkUsername, QStringLiteral("otieno3"));

    // Saving a member again keeps the member's own login name.
    QVERIFY(db.saveStaffMember(db.staffMembers().at(0)));
    // The stored otieno2 has to be recognised as the member's own. Taken for somebody else's, it
    // would lead to yet another variant and a fourth account.
    QCOMPARE(db.staffMembers().at(0).networkUsername, QStringLiteral("otieno2"));
    QCOMPARE(userCount(), 3);
}

// A typed name that belongs to another member is refused, where a derived one would get a number.
// The fourth row has Jane's name derived as kamau, which protects it just as a typed one. In the
// last row the empty second name means that Peter is saved again with the name he already has.
void TestStaff::typedLoginNameOfAnotherMemberIsRefused_data()
{
    QTest::addColumn<QString>("firstName");  // typed for Jane Kamau, STF-001 ("" derives)
    QTest::addColumn<QString>("secondName"); // typed for Peter Kamau, STF-002
    QTest::addColumn<bool>("secondUpdates"); // Peter stands already and is edited
    QTest::addColumn<bool>("refused");
    QTest::newRow("both typed, new member") << "jkamau"
                                            << "jkamau" << false << true;
    QTest::newRow("both typed, edited member") << "jkamau"
                                               << "jkamau" << true << true;
    QTest::newRow("other letter case") << "jkamau"
                                       << "JKamau" << false << true;
    QTest::newRow("name the first derived") << ""
                                            << "kamau" << false << true;
    QTest::newRow("a free name") << "jkamau"
                                 << "pkamau" << false << false;
    QTest::newRow("own name saved again") << "jkamau"
                                          << "" << true << false;
}

void TestStaff::typedLoginNameOfAnotherMemberIsRefused()
{
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    QFETCH(bool, secondUpdates);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord jane = member(QStringLiteral("STF-001"), QStringLiteral("Jane Kamau"));
    jane.networkUsername = firstName;
    QVERIFY(db.saveStaffMember(jane));
    StaffRecord peter = member(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    int peterId = 0;
    // For the edited cases Peter is stored first under pkamau and takes over the new id; without
    // it the second save would be a new member with a staff number already in use.
    if (secondUpdates) {
        peter.networkUsername = QStringLiteral("pkamau");
        QVERIFY(db.saveStaffMember(peter, nullptr, &peterId));
        peter.id = peterId;
    }
    // An empty secondName leaves the earlier value alone, so the row for the own name saves pkamau
    // a second time.
    if (!secondName.isEmpty())
        peter.networkUsername = secondName;
    // Counted after Peter's first save, so it covers the account he may already have, and a
    // refused save must leave it as it is.
    const int accountsBefore = userCount();
    QString error;
    StaffLoginRecord login;
    QCOMPARE(db.saveStaffMember(peter, &error, nullptr, &login), !refused);
    if (refused) {
        // The refusal names the holder; nothing of Peter's save is stored.
        QCOMPARE(error,
            QStringLiteral(
                "The portal username \u201c%1\u201d is already held by Jane Kamau (STF-001). Choose "
                "another username for Peter Kamau.")
                .arg(secondName.toLower()));
        QCOMPARE(userCount(), accountsBefore);
        // A refused new member leaves Jane alone in the registry, while a refused edit leaves two
        // members, with Peter still under his old name.
        QCOMPARE(db.staffMembers().size(), secondUpdates ? 2 : 1);
        if (secondUpdates)
            QCOMPARE(db.staffMembers().at(1).networkUsername, QStringLiteral("pkamau"));
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Each member signs in with an account of their own.
        const QString own = peter.networkUsername.toLower();
        QCOMPARE(login.userName, own);
        QCOMPARE(loginOf(own).fullName, QStringLiteral("Peter Kamau"));
    }
    // Jane's account is hers whatever Peter's save did.
    QCOMPARE(loginOf(firstName.isEmpty() ? QStringLiteral("kamau") : firstName).fullName,
        QStringLiteral("Jane Kamau"));
}

// principalActive is the state the Principal's account starts in and has to end in. An empty
// memberLogin means that the member gets no account: a typed name that belongs to an account
// outside the registry is accepted by the save, but the account is not taken over. With a derived
// name the member gets wanjiku2, and only that one may be switched.
void TestStaff::staffRegistryNeverSwitchesAnotherAccount_data()
{
    QTest::addColumn<QString>("networkUsername");
    QTest::addColumn<bool>("principalActive");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("memberLogin");
    QTest::addColumn<bool>("memberLoginActive");
    // The Principal "wanjiku" has the same name as the teacher Jane Wanjiku.
    QTest::newRow("derived name, member deleted") << "" << true << "delete"
                                                  << "wanjiku2" << false;
    QTest::newRow("derived name, member leaves") << "" << true << "leave"
                                                 << "wanjiku2" << false;
    QTest::newRow("derived name, member returns") << "" << false << "return"
                                                  << "wanjiku2" << true;
    QTest::newRow("typed name, member deleted") << "wanjiku" << true << "delete"
                                                << "" << false;
    QTest::newRow("typed name, member leaves") << "wanjiku" << true << "leave"
                                               << "" << false;
    QTest::newRow("typed name, account off on purpose") << "wanjiku" << false << "return"
                                                        << "" << false;
}

void TestStaff::staffRegistryNeverSwitchesAnotherAccount()
{
    QFETCH(QString, networkUsername);
    QFETCH(bool, principalActive);
    QFETCH(QString, action);
    QFETCH(QString, memberLogin);
    QFETCH(bool, memberLoginActive);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, "
                                         "password_hash, active, created_at) VALUES ('wanjiku', 'Grace "
                                         "Wanjiku', 'Principal', 'pbkdf2_v1', 'x', ?, 'x')"),
        {principalActive ? 1 : 0}));

    StaffRecord s = member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiku"));
    s.networkUsername = networkUsername;
    // A member can return only after having left, so this case starts as Inactive and becomes
    // Active in the second save.
    if (action == QLatin1String("return"))
        s.status = QStringLiteral("Inactive");
    int id = 0;
    QVERIFY(db.saveStaffMember(s, nullptr, &id));
    // Read back so that the next save has the id and the login name the manager settled on, for
    // instance wanjiku2.
    s = db.staffMembers().first();
    if (action == QLatin1String("delete")) {
        QVERIFY(db.deleteStaffMember(id));
    } else {
        s.status = action == QLatin1String("leave") ? QStringLiteral("Inactive") : QStringLiteral("Active");
        QVERIFY(db.saveStaffMember(s));
    }

    const Login principal = loginOf(QStringLiteral("wanjiku"));
    QCOMPARE(principal.role, QStringLiteral("Principal"));
    QCOMPARE(principal.active, principalActive);
    // One account means that the Principal's is the only one; the typed name opened no second
    // account for the member.
    if (memberLogin.isEmpty()) {
        QCOMPARE(userCount(), 1);
    } else {
        QCOMPARE(loginOf(memberLogin).role, QStringLiteral("Teacher"));
        QCOMPARE(loginOf(memberLogin).active, memberLoginActive);
    }
}

void TestStaff::loginsOfOlderDatabaseAreLinkedToTheirMembers()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Taken while the database is open, because the same file is opened again after close.
    const QString path = db.dbPath();
    // An older file: logins the registry made carried no link to the member.
    QVERIFY(db.saveStaffMember(member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"))));
    StaffRecord head = member(QStringLiteral("STF-002"), QStringLiteral("Grace Wanjiku"));
    head.networkUsername = QStringLiteral("wanjiku");
    QVERIFY(db.saveStaffMember(head));
    // Turns the login the registry made into a head's. After the link is lost, the role is what
    // tells this account from the Teacher's.
    QVERIFY(test::execSql(QStringLiteral("UPDATE users SET role = 'Principal' WHERE username = 'wanjiku'")));
    QVERIFY(test::execSql(QStringLiteral("ALTER TABLE users DROP COLUMN staff_id")));
    db.close();
    // Opening the file again has to add the missing staff_id column and link the logins anew. The
    // older form is built by dropping the column, which takes the links of both members with it.
    QVERIFY(db.initialize(path));

    // The Teacher login is the registry's again; the Principal's stays unlinked.
    for (StaffRecord s : db.staffMembers()) {
        // The loop works on copies, so the status can be changed before the save. Both members
        // leave; the difference in the checks below comes from the link alone.
        s.status = QStringLiteral("Inactive");
        QVERIFY(db.saveStaffMember(s));
    }
    QVERIFY(!loginOf(QStringLiteral("wanjiru")).active);
    QVERIFY(loginOf(QStringLiteral("wanjiku")).active);
}

// switchedOff tells whether the login follows its member when that member leaves. "Head Teacher"
// is the counterexample: the word Head does not make it a head role, so its login is switched like
// a teacher's.
void TestStaff::headAccountIsNeverSwitchedByTheRegistry_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("switchedOff");
    // The head rule is RoleAccess's: a head role in any letters or with an
    // invisible character in it is a head's, which the old LIKE missed.
    QTest::newRow("principal") << "Principal" << false;
    QTest::newRow("deputy principal") << "Deputy Principal" << false;
    QTest::newRow("system administrator") << "System Administrator" << false;
    QTest::newRow("principal in full-width letters")
        << "\uFF30\uFF52\uFF49\uFF4E\uFF43\uFF49\uFF50\uFF41\uFF4C" << false;
    QTest::newRow("administrator with a joiner") << "Ad\u200Dministrator" << false;
    QTest::newRow("head teacher") << "Head Teacher" << true;
    QTest::newRow("teacher") << "Teacher" << true;
    QTest::newRow("bursar") << "Bursar" << true;
}

void TestStaff::headAccountIsNeverSwitchedByTheRegistry()
{
    QFETCH(QString, role);
    QFETCH(bool, switchedOff);
    DatabaseManager &db = DatabaseManager::instance();
    int id = 0;
    QVERIFY(
        db.saveStaffMember(member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru")), nullptr, &id));
    // The member's own login, since given this role.
    QVERIFY(test::execSql(QStringLiteral("UPDATE users SET role = ? WHERE staff_id = ?"), {role, id}));
    StaffRecord s = db.staffMembers().first();
    s.status = QStringLiteral("Inactive");
    QVERIFY(db.saveStaffMember(s));
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).active, !switchedOff);
    // Deleting is checked as well as leaving. For a head account this is a second chance to be
    // switched off wrongly; for the others the account has to stay off.
    QVERIFY(db.deleteStaffMember(id));
    QCOMPARE(loginOf(QStringLiteral("wanjiru")).active, !switchedOff);
}

// The names of the rows steer the test: it looks for words such as "returns", "who left",
// "timetable" and "deleted" to choose the work, so renaming a row can change what it does. action
// is the audit action the trigger refuses, and entries are the lines expected once it is gone.
void TestStaff::accountWritesHaveTheirEntry_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("entries"); // of the work, when the log takes them
    QTest::newRow("account made with its member")
        << "USER_CREATED"
        << QStringList{"USER_CREATED: Sign-in account kamau (Teacher) created for staff member Peter Kamau"};
    QTest::newRow("account made switched off for a member who left")
        << "USER_CREATED"
        << QStringList{"USER_CREATED: Sign-in account kamau (Teacher) created for staff member Peter Kamau, "
                       "switched off"};
    QTest::newRow("accounts made for the timetable")
        << "USER_CREATED"
        << QStringList{"USER_CREATED: Sign-in account kamau (Teacher) created for staff member Peter Kamau"};
    QTest::newRow("account switched off when its member leaves")
        << "USER_DISABLED"
        << QStringList{"USER_DISABLED: Sign-in account wanjiru switched off with its staff member"};
    QTest::newRow("account switched off when its member is deleted")
        << "USER_DISABLED"
        << QStringList{"USER_DISABLED: Sign-in account wanjiru switched off with its staff member"};
    QTest::newRow("account switched on when its member returns")
        << "USER_ENABLED"
        << QStringList{"USER_ENABLED: Sign-in account wanjiru switched on with its staff member"};
}

// Sign-in accounts were made, switched off and on without an entry. Each
// such write now has its entry in its own transaction: a log that refuses
// the entry undoes the write (and the save of the member with it), and a
// log that takes it holds exactly the entries of the work.
void TestStaff::accountWritesHaveTheirEntry()
{
    QFETCH(QString, action);
    QFETCH(QStringList, entries);
    DatabaseManager &db = DatabaseManager::instance();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Jane Wanjiru is there before the work, with her login.
    int jane = 0;
    QVERIFY(db.saveStaffMember(
        member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru")), nullptr, &jane));
    // For a return Jane has to be away first. This happens before the entries are counted, so the
    // entry for switching her login off is not taken for one of the work.
    if (tag.contains(QLatin1String("returns"))) {
        StaffRecord away = db.staffMembers().first();
        away.status = QStringLiteral("Inactive");
        QVERIFY(db.saveStaffMember(away));
    }
    // Runs the row's work and tells whether it succeeded. It is called twice, first with the log
    // refusing the entry and then with the log taking it, so it reads Jane afresh and must be able
    // to start again after a failure.
    const auto work = [&](QString *error) {
        StaffRecord jan = db.staffMembers().first();
        StaffRecord peter = member(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
        if (tag == QLatin1String("account made with its member"))
            return db.saveStaffMember(peter, error);
        if (tag.contains(QLatin1String("who left"))) {
            peter.status = QStringLiteral("Inactive");
            return db.saveStaffMember(peter, error);
        }
        // ensureTeacherLogins returns how many logins it made. Exactly 1 is right, because Jane
        // has hers and only Peter is without; a refused entry has to give another number.
        if (tag.contains(QLatin1String("timetable")))
            return db.ensureTeacherLogins(db.staffMembers(), QStringLiteral("Karibu-2026")) == 1;
        if (tag.contains(QLatin1String("deleted")))
            return db.deleteStaffMember(jane, error);
        // Reached by the rows in which Jane stays in the registry: the one that returns sets her
        // Active, the one that leaves sets her Inactive.
        jan.status
            = tag.contains(QLatin1String("returns")) ? QStringLiteral("Active") : QStringLiteral("Inactive");
        return db.saveStaffMember(jan, error);
    };
    if (tag.contains(QLatin1String("timetable"))) {
        // A member the timetable finds without a login.
        QVERIFY(db.saveStaffMember(member(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"))));
        // Peter's save has just made his login, so it is removed again to leave a member without
        // one. This too stands before the entries are counted, which keeps the first USER_CREATED
        // out of the comparison.
        QVERIFY(test::execSql(QStringLiteral("DELETE FROM users WHERE username = 'kamau'")));
    }
    const QStringList entriesBefore = accountEntries();
    // SQLite's RAISE(ABORT) makes the insert of the entry fail with this text. The condition on
    // the action lets other entries through, so the failure belongs to the account's entry and not
    // to the member's.
    QVERIFY(
        test::execSql(QStringLiteral("CREATE TRIGGER refuse_entry BEFORE INSERT ON audit_logs WHEN "
                                     "NEW.action = '%1' BEGIN SELECT RAISE(ABORT, 'the log is full'); END")
                          .arg(action)));
    const QStringList before = accountsAndMembers();
    QString error;
    QVERIFY(!work(&error));
    // Equal pictures of both tables show that the write to the account was undone together with
    // the save or deletion of the member around it.
    QCOMPARE(accountsAndMembers(), before);
    // The timetable work is left out here because ensureTeacherLogins is called without an error
    // text to fill.
    if (!tag.contains(QLatin1String("timetable")))
        QVERIFY2(error.contains(QLatin1String("the log is full")), qPrintable(error));

    QVERIFY(test::execSql(QStringLiteral("DROP TRIGGER refuse_entry")));
    // Drops the message of the refused run, so a failure of the next one shows its own.
    error.clear();
    QVERIFY2(work(&error), qPrintable(error));
    QVERIFY(accountsAndMembers() != before);
    // Skips the entries from the preparation and compares the rest as a whole, so an extra or a
    // doubled entry fails as well as a missing one.
    QCOMPARE(accountEntries().mid(entriesBefore.size()), entries);
}

void TestStaff::inactiveMemberCannotSignIn()
{
    DatabaseManager &db = DatabaseManager::instance();
    int id = 0;
    QVERIFY(
        db.saveStaffMember(member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru")), nullptr, &id));
    StaffRecord s = db.staffMembers().first();
    s.status = QStringLiteral("Inactive");
    QVERIFY(db.saveStaffMember(s));
    // The save that makes the member Inactive has to reach the account in the same step; no other
    // call is made in between.
    QVERIFY(!loginOf(QStringLiteral("wanjiru")).active);

    // Other edits of a member who left keep the account off; coming back
    // turns it on again.
    s.phone = QStringLiteral("0711000000");
    QVERIFY(db.saveStaffMember(s));
    QVERIFY(!loginOf(QStringLiteral("wanjiru")).active);
    s.status = QStringLiteral("Active");
    QVERIFY(db.saveStaffMember(s));
    QVERIFY(loginOf(QStringLiteral("wanjiru")).active);

    // A member saved inactive from the start gets an account that is off.
    StaffRecord gone = member(QStringLiteral("STF-002"), QStringLiteral("Peter Kamau"));
    // The status is compared without regard to letter case, so INACTIVE counts like Inactive.
    gone.status = QStringLiteral("INACTIVE");
    QVERIFY(db.saveStaffMember(gone));
    QVERIFY(loginOf(QStringLiteral("kamau")).exists);
    QVERIFY(!loginOf(QStringLiteral("kamau")).active);

    // Leaving under a new user name closes the old account too.
    int kiprop = 0;
    QVERIFY(db.saveStaffMember(
        member(QStringLiteral("STF-003"), QStringLiteral("Paul Kiprop")), nullptr, &kiprop));
    // Built from scratch with only the id of the stored member, so one save carries both changes,
    // the new user name and the leaving. The old name kiprop has to be closed although the record
    // no longer mentions it.
    StaffRecord renamed = member(QStringLiteral("STF-003"), QStringLiteral("Paul Kiprop"));
    renamed.id = kiprop;
    renamed.networkUsername = QStringLiteral("pkiprop");
    renamed.status = QStringLiteral("Inactive");
    QVERIFY(db.saveStaffMember(renamed));
    QVERIFY(!loginOf(QStringLiteral("kiprop")).active);
    // This passes for an account that is off and also when none was made under the new name; what
    // counts is that no one can sign in with it.
    QVERIFY(!loginOf(QStringLiteral("pkiprop")).active);
}

// Goes through both outcomes in order. While a payslip and a duty refer to the member, the
// deletion is refused; once they are gone it succeeds and closes the login.
void TestStaff::deletedMemberCannotSignIn()
{
    DatabaseManager &db = DatabaseManager::instance();
    int id = 0;
    QVERIFY(
        db.saveStaffMember(member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru")), nullptr, &id));
    TeacherDutyRecord duty;
    duty.teacherId = id;
    duty.dutyArea = QStringLiteral("Main Gate");
    QVERIFY(db.saveTeacherDuty(duty));
    QVERIFY(db.savePayslip(DatabaseManager::computePayslip(
        db.staffMembers().first(), QStringLiteral("2026-03"), 0, 0, 0, 0, true)));

    // Her payslip and her duty keep her: refused, named, nothing lost.
    QString error;
    // The refusal has to list each kind of record in the way with its count, and for the payslip
    // its month as well, so the user knows what to clear first. The login stays on, as the member
    // is still there.
    QVERIFY(!db.deleteStaffMember(id, &error));
    QVERIFY2(error.contains(QLatin1String("1 payslip (2026-03 ")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("1 duty roster entry")), qPrintable(error));
    QCOMPARE(db.payslips().size(), 1);
    QCOMPARE(db.teacherDuties().size(), 1);
    QVERIFY(loginOf(QStringLiteral("wanjiru")).active);

    test::execOrFail(QStringLiteral("DELETE FROM staff_payslips"));
    test::execOrFail(QStringLiteral("DELETE FROM teacher_duties"));
    QVERIFY2(db.deleteStaffMember(id, &error), qPrintable(error));
    QVERIFY(db.staffMembers().isEmpty());
    const Login login = loginOf(QStringLiteral("wanjiru"));
    // The account is switched off and not removed, which exists makes plain; active alone would be
    // false for a missing row as well.
    QVERIFY(login.exists);
    QVERIFY(!login.active);
    // The newest entry is the member's deletion, and it names the login that went off with it.
    QCOMPARE(test::lastAuditEntry(),
        qMakePair(QStringLiteral("STAFF_DELETED"),
            QStringLiteral("Deleted staff member Jane Wanjiru (STF-001); with it: sign-in account wanjiru "
                           "switched off")));

    // An id without a member has to fail with a message, and not pass as a deletion that found
    // nothing to do.
    QVERIFY(!db.deleteStaffMember(9999, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
}

// Two members share a last word and so have near-equal logins, otieno and otieno2. Peter goes
// first: a match on the shared word would switch off Jane's account too. After that her own
// deletion has to close it.
void TestStaff::leavingMemberKeepsASharedAccountWorking()
{
    DatabaseManager &db = DatabaseManager::instance();
    int first = 0;
    int second = 0;
    QVERIFY(db.saveStaffMember(
        member(QStringLiteral("STF-001"), QStringLiteral("Jane Otieno")), nullptr, &first));
    QVERIFY(db.saveStaffMember(
        member(QStringLiteral("STF-002"), QStringLiteral("Peter Otieno")), nullptr, &second));
    // Jane has "otieno" and Peter "otieno2"; Peter leaving leaves Jane's alone.
    QVERIFY(db.deleteStaffMember(second));
    QVERIFY(loginOf(QStringLiteral("otieno")).active);
    QVERIFY(db.deleteStaffMember(first));
    QVERIFY(!loginOf(QStringLiteral("otieno")).active);
}

void TestStaff::updateOfMissingMemberFails()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord s = member(QStringLiteral("STF-001"), QStringLiteral("Jane Wanjiru"));
    // No member has this id, so the save is an update that matches no row. It has to fail with the
    // text for a record that is gone; neither a new member nor a login may come of it.
    s.id = 42;
    QString error;
    QVERIFY(!db.saveStaffMember(s, &error));
    QCOMPARE(error, recordGoneText(QStringLiteral("staff member"), QStringLiteral("Jane Wanjiru")));
    QCOMPARE(userCount(), 0);
}

void TestStaff::filterAndOrder()
{
    DatabaseManager &db = DatabaseManager::instance();
    StaffRecord a = member(QStringLiteral("STF-002"), QStringLiteral("Jane Wanjiru"));
    a.teachingSubjects = QStringLiteral("Mathematics, Physics");
    StaffRecord b = member(QStringLiteral("STF-001"), QStringLiteral("Peter Kamau"));
    // Puts the search word into Peter's phone. Only Jane is found below, so the filter reads the
    // subjects but not the phone number.
    b.phone = QStringLiteral("0722 math");
    QVERIFY(db.saveStaffMember(a));
    QVERIFY(db.saveStaffMember(b));
    QCOMPARE(db.staffMembers(QStringLiteral("  ")).size(), 2);
    // Jane was saved first but has the higher number, so the list goes by staff number and not by
    // the order of saving.
    QCOMPARE(db.staffMembers().first().staffNo, QStringLiteral("STF-001"));
    // The filter is trimmed and ignores letter case: " MATH " finds "Mathematics, Physics".
    const QList<StaffRecord> found = db.staffMembers(QStringLiteral(" MATH "));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().fullName, QStringLiteral("Jane Wanjiru"));
    // The underscores match one character each, as in LIKE, so STF_00_ finds both STF-001 and
    // STF-002.
    QCOMPARE(db.staffMembers(QStringLiteral("STF_00_")).size(), 2);
}

// The number after the highest stored one keeps its prefix and width: 150 beats 2, so TSC-0150
// leads to TSC-0151. Entries without digits are passed over, and with nothing left the series
// starts at STF-001. Prefixes are not compared by letter case, so a-8 after A-7 gives a-9. STF-10
// and STF-0010 are both 10, and the wider form decides, which gives STF-0011.
void TestStaff::nextStaffNumberFollowsTheHighestStored_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty registry") << QStringList() << "STF-001";
    QTest::newRow("after the fourth") << QStringList({"STF-001", "STF-004", "STF-002"}) << "STF-005";
    // A count of the rows would propose STF-003, which STF-003 already holds.
    QTest::newRow("gap left by a removal") << QStringList({"STF-001", "STF-003"}) << "STF-004";
    QTest::newRow("width grows past nine") << QStringList({"STF-009"}) << "STF-010";
    QTest::newRow("the school's own prefix") << QStringList({"TSC-0150", "STF-002"}) << "TSC-0151";
    QTest::newRow("numbers of no series") << QStringList({"HEAD", "Bursar"}) << "STF-001";
    QTest::newRow("the highest decides the prefix") << QStringList({"A-7", "a-8"}) << "a-9";
    QTest::newRow("the widest of equal numbers") << QStringList({"STF-10", "STF-0010"}) << "STF-0011";
}

void TestStaff::nextStaffNumberFollowsTheHighestStored()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, expected);
    DatabaseManager &db = DatabaseManager::instance();
    for (const QString &number : stored) {
        // The rows go in by SQL and not through saveStaffMember, so entries such as HEAD need only
        // a staff number and a name, and no logins are made.
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, "
                                             "role_department, phone, email, qualification) "
                                             "VALUES (?, 'Someone', '', '', '', '', 'B.Ed')"),
            {number}));
    }
    QCOMPARE(db.nextStaffNumber(), expected);
}

// Only the last pair of parentheses is the stream, so "Grade 7 (JSS) (East)" keeps JSS in the
// grade. Without parentheses the whole text is the grade, even if it ends in a letter as "Grade 7
// A" does.
void TestStaff::assignedClassSplitsIntoGradeAndStream_data()
{
    QTest::addColumn<QString>("assignedClass");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("stream");
    QTest::newRow("stored form") << "Grade 7 (East)"
                                 << "Grade 7"
                                 << "East";
    QTest::newRow("grade with its own parentheses") << " Grade 7 (JSS) (East) "
                                                    << "Grade 7 (JSS)"
                                                    << "East";
    QTest::newRow("grade alone") << "Grade 7 A"
                                 << "Grade 7 A"
                                 << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestStaff::assignedClassSplitsIntoGradeAndStream()
{
    QFETCH(QString, assignedClass);
    QFETCH(QString, grade);
    QFETCH(QString, stream);
    QString g;
    // Starts with a value so that the rows without a stream show that it is really emptied and not
    // just left alone.
    QString s = QStringLiteral("stale");
    DatabaseManager::splitAssignedClass(assignedClass, &g, &s);
    QCOMPARE(g, grade);
    QCOMPARE(s, stream);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestStaff)
#include "tst_staff.moc"
