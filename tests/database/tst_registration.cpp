/*
 * Checks registering a school against a real SQLite file, from the first registration to profile
 * updates and wipes. The tests put accounts, rows and settings in directly, sign someone in where
 * it matters, call registerSchool through registerWith, and then read back the tables, settings,
 * audit chain and signed-in user. The wipe tests also look at triggers, write marks and the raw
 * bytes of the file and its log, since a deleted row can stay readable there. Every test starts on
 * a new file with the curriculum catalogue reset, because both the catalogue and the
 * DatabaseManager are shared instances that outlive a test.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolFiles.h"
#include "core/database/TransactionGuard.h"
#include "core/database/WriteMarks.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;
using orvanta::test::execSql;
using orvanta::test::insertLearner;
using orvanta::test::scalarOf;

namespace {

int count(const QString &sql)
{
    return scalarOf(sql).toInt();
}

// Only the first value of each row is kept, so callers join several columns in SQL with ||. A
// statement that fails gives an empty list, the same as one without rows.
QStringList column(const QString &sql)
{
    QStringList values;
    QSqlQuery q(test::testConnection());
    if (q.exec(sql)) {
        while (q.next())
            values << q.value(0).toString();
    }
    return values;
}

// The account starts switched off, locked until 2099 after three failed attempts, and with 'x' for
// a hash. A test can thus tell a reset account from an untouched one, and must have the row
// switched on before it acts. Returns 0 when the insert fails.
int addUser(const QString &userName, const QString &role)
{
    QSqlQuery q(test::testConnection());
    q.prepare(
        QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, active, "
                       "failed_attempts, locked_until, created_at) "
                       "VALUES (?, ?, ?, 'pbkdf2_v1', 'x', 0, 3, '2099-01-01T00:00:00Z', "
                       "'2025-01-01T00:00:00')"));
    q.addBindValue(userName);
    q.addBindValue(QString(QStringLiteral("User ") + userName));
    q.addBindValue(role);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// Builds the account in memory only and does not set `active`; a caller sets that where the
// account is to act. The full name follows the same pattern as in addUser, so both describe one
// person.
UserAccount account(int id, const QString &userName, const QString &role)
{
    UserAccount user;
    user.id = id;
    user.username = userName;
    user.fullName = QStringLiteral("User ") + userName;
    user.role = role;
    return user;
}

// Registration with the school's usual details; only what a test varies is
// passed.
bool registerWith(const QStringList &curricula, const QString &adminUser, bool wipe, QString *error = nullptr,
    const QString &principal = QStringLiteral("Grace Wambui"))
{
    // Two values are given untidy: the name with spaces around it and the campus as blanks only.
    // They should be stored as "Kilimani Academy" and "Main Campus".
    return DatabaseManager::instance().registerSchool(QStringLiteral(" Kilimani Academy "),
        QStringLiteral("  "), curricula, principal, adminUser, QStringLiteral("S3cure pass"),
        QStringLiteral("+254700111222"), QStringLiteral("office@kilimani.example"), QStringLiteral("Excel"),
        QStringLiteral("P.O. Box 1"), QStringLiteral("Nairobi"), wipe, error);
}

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registersCbcSchoolOnEmptyDatabase();
    void curriculumListIsCleaned_data();
    void curriculumListIsCleaned();
    void principalsOwnAccountIsResetWithoutWipe();
    void registrationCannotTakeOverAnotherAccount_data();
    void registrationCannotTakeOverAnotherAccount();
    void profileUpdateKeepsTheSchoolYear_data();
    void profileUpdateKeepsTheSchoolYear();
    void profileUpdateAddsOnlyNewlyChosenClasses_data();
    void profileUpdateAddsOnlyNewlyChosenClasses();
    void wipeNeedsPrincipalOnceAccountsExist();
    void failedRegistrationLeavesDatabaseAsItWas();
    void wipeInsideCallersTransaction();
    void wipeGivesEveryMarkedTableANewMarkAndKeepsItsTriggers();
    void wipeLeavesNoWipedRowInTheFile_data();
    void wipeLeavesNoWipedRowInTheFile();
    void wipeWritesOverTheRowsWithoutCompaction();
    void wipeEndedBeforeItsClearingIsClearedAtTheNextOpen();
    void wipeWithoutRoomSaysWhatItNeeds();

private:
    std::unique_ptr<test::TestEnvironment> env;
    // Path of the file init opened. The wipe tests read its bytes directly, with the log next to
    // it under the same name plus "-wal".
    QString databaseFile;
};

void TestRegistration::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // The catalogue keeps its active curricula for the whole process, so without the reset below a
    // curriculum chosen in one test would still be active in the next.
    databaseFile = env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestRegistration::cleanup()
{
    env.reset();
}

void TestRegistration::registersCbcSchoolOnEmptyDatabase()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // No account exists yet, so the registration is allowed with nobody signed in, even with a
    // wipe. The user name has spaces around it and must be stored without them.
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral(" principal "), true, &error),
        qPrintable(error));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(
        column(QStringLiteral("SELECT grade_level || '/' || stream_name || '/' || room || '/' || capacity "
                              "FROM classes_and_streams ORDER BY id LIMIT 2")),
        (QStringList{"PP1/East/Room 101/40", "PP1/West/Room 102/40"}));
    // Rooms are numbered on from 101 in the order the classes are added, so the 28th class gets
    // 101 + 27 = 128.
    QCOMPARE(scalarOf(QStringLiteral("SELECT grade_level || '/' || stream_name || '/' || room "
                                     "FROM classes_and_streams ORDER BY id DESC LIMIT 1"))
                 .toString(),
        QStringLiteral("Grade 12 (Senior)/West/Room 128"));
    QCOMPARE(column(QStringLiteral("SELECT name FROM school_subjects ORDER BY sort_order")),
        CurriculumCatalog::instance().curriculumDefinition(QStringLiteral("kenyan_cbc")).subjects);

    QSqlQuery user(test::testConnection());
    QVERIFY(
        user.exec(QStringLiteral("SELECT id, username, full_name, role, password_salt, password_hash, active "
                                 "FROM users")));
    QVERIFY(user.next());
    QCOMPARE(user.value(1).toString(), QStringLiteral("principal"));
    QCOMPARE(user.value(2).toString(), QStringLiteral("Grace Wambui"));
    QCOMPARE(user.value(3).toString(), QStringLiteral("Principal"));
    QCOMPARE(user.value(4).toString(), QStringLiteral("pbkdf2_v1"));
    const QString hash = user.value(5).toString();
    QVERIFY2(hash.startsWith(QStringLiteral("pbkdf2_sha256$210000$")), qPrintable(hash));
    // The column password_salt holds the scheme's tag, and verifyPassword is given that tag along
    // with the hash. The hash itself is judged by its prefix and by whether the password fits it.
    QVERIFY(SecurityUtils::verifyPassword(QStringLiteral("S3cure pass"), hash, QStringLiteral("pbkdf2_v1")));
    QCOMPARE(user.value(6).toInt(), 1);
    // Nobody was signed in when the call began: registering has signed the new Principal in.
    QCOMPARE(db.currentUser().id, user.value(0).toInt());
    QCOMPARE(db.currentUser().role, QStringLiteral("Principal"));
    QVERIFY(!user.next());

    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Kilimani Academy"));
    QCOMPARE(db.setting(QStringLiteral("campus_name")), QStringLiteral("Main Campus"));
    QCOMPARE(db.setting(QStringLiteral("curriculum_types")), QStringLiteral("kenyan_cbc"));
    QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("1"));
    QCOMPARE(db.setting(QStringLiteral("setup_completed")), QStringLiteral("1"));
    QCOMPARE(db.setting(QStringLiteral("academic_year")), QStringLiteral("2026"));

    // Each stream and subject audited as it was provisioned, then the
    // registration under the new administrator, all on one chain.
    const QStringList actions = column(QStringLiteral("SELECT action FROM audit_logs ORDER BY id"));
    // 28 classes, 9 subjects and the registration make 38. The slice of 9 from index 28 shows that
    // the subjects come after all the classes, and the registration is last.
    QCOMPARE(actions.size(), 38);
    QCOMPARE(actions.count(QStringLiteral("CLASS_STREAM_SAVED")), 28);
    QCOMPARE(actions.mid(28, 9), QStringList(9, QStringLiteral("SUBJECT_SAVED")));
    QCOMPARE(actions.last(), QStringLiteral("SCHOOL_REGISTERED"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT prev_hash FROM audit_logs ORDER BY id LIMIT 1")).toString(),
        QStringLiteral("GENESIS"));
    // The actor is the account this registration created, as nobody else was there to be named.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT actor || ': ' || details FROM audit_logs ORDER BY id DESC LIMIT 1"))
            .toString(),
        QStringLiteral(
            "principal: Registered 'Kilimani Academy' under curriculum [kenyan_cbc] by principal"));
    int verified = 0;
    // The count passed back must equal the whole log, so that no entry is left out of the chain.
    QVERIFY(db.verifyAuditChain(&verified));
    QCOMPARE(verified, 38);
}

void TestRegistration::curriculumListIsCleaned_data()
{
    // The setting joins the ids with a bare comma, while the audit text puts a space after it;
    // hence two expected texts for one list.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("audited");
    // Blank entries are dropped. With nothing left, the registration falls back to kenyan_cbc.
    QTest::newRow("blank list") << QStringList{QStringLiteral(" "), QString()} << QStringLiteral("kenyan_cbc")
                                << QStringLiteral("kenyan_cbc");
    // Ids are trimmed before they are compared, so the first two become one entry, and the order
    // in which the ids first appear is kept.
    QTest::newRow("repeats and spaces")
        << QStringList{QStringLiteral(" kenyan_844 "), QStringLiteral("kenyan_844"),
               QStringLiteral("kenyan_cbc")}
        << QStringLiteral("kenyan_844,kenyan_cbc") << QStringLiteral("kenyan_844, kenyan_cbc");
}

void TestRegistration::curriculumListIsCleaned()
{
    QFETCH(QStringList, given);
    QFETCH(QString, stored);
    QFETCH(QString, audited);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(registerWith(given, QStringLiteral("admin"), false));
    QCOMPARE(db.setting(QStringLiteral("curriculum_types")), stored);
    // The singular setting holds the first id of the list: for "kenyan_844,kenyan_cbc" that is
    // kenyan_844.
    QCOMPARE(db.setting(QStringLiteral("curriculum_type")), stored.section(QLatin1Char(','), 0, 0));
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), stored.split(QLatin1Char(',')));
    QVERIFY(scalarOf(QStringLiteral("SELECT details FROM audit_logs ORDER BY id DESC LIMIT 1"))
                .toString()
                .contains(QLatin1Char('[') + audited + QLatin1Char(']')));
}

void TestRegistration::principalsOwnAccountIsResetWithoutWipe()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int id = addUser(QStringLiteral("admin"), QStringLiteral("Principal"));
    QVERIFY(id > 0);
    QVERIFY(insertLearner(QStringLiteral("ADM-1")));
    UserAccount principal = account(id, QStringLiteral("admin"), QStringLiteral("Principal"));
    principal.active = true;
    orvanta::test::signInAccount(principal);
    QString error;
    // Curricula, user name and principal's name are all left blank, so the call has to end on the
    // signed-in Principal's own row and not make a second account.
    QVERIFY2(registerWith(QStringList(), QStringLiteral(""), false, &error, QStringLiteral(" ")),
        qPrintable(error));

    QSqlQuery q(test::testConnection());
    QVERIFY(
        q.exec(QStringLiteral("SELECT id, full_name, role, active, failed_attempts, locked_until, created_at "
                              "FROM users")));
    QVERIFY(q.next());
    // The same id, and the created_at checked below, show that the row was updated and not
    // replaced. Active goes from 0 to 1, failed attempts from 3 to 0 and the lock of 2099 to
    // empty, so the Principal can sign in again.
    QCOMPARE(q.value(0).toInt(), id);
    QCOMPARE(q.value(1).toString(), QStringLiteral("School Administrator"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("Principal"));
    QCOMPARE(q.value(3).toInt(), 1);
    QCOMPARE(q.value(4).toInt(), 0);
    QCOMPARE(q.value(5).toString(), QString(""));
    QCOMPARE(q.value(6).toString(), QStringLiteral("2025-01-01T00:00:00"));
    QVERIFY(!q.next());
    // The blank name is stored as it is, trimmed to nothing, while the account gets "School
    // Administrator" in its place.
    QCOMPARE(db.setting(QStringLiteral("principal_name")), QString(""));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 1);
}

void TestRegistration::registrationCannotTakeOverAnotherAccount_data()
{
    // An empty refusal means the registration must succeed; the test takes its expected result
    // from this column alone.
    QTest::addColumn<QString>("askerRole");
    QTest::addColumn<QString>("adminUser");
    QTest::addColumn<QString>("refusal");
    const QString principalOnly = QStringLiteral("Only a signed-in Principal can register the school again.");
    QTest::newRow("administrator resets the Principal") << "Administrator"
                                                        << "head" << principalOnly;
    QTest::newRow("administrator names itself") << "Administrator"
                                                << "clerk" << principalOnly;
    QTest::newRow("nobody signed in") << ""
                                      << "head" << principalOnly;
    QTest::newRow("Principal names a teacher's account")
        << "Principal"
        << "mwalimu"
        << "The user name mwalimu belongs to another account; choose your own or a new one.";
    QTest::newRow("Principal updates own profile") << "Principal"
                                                   << "head"
                                                   << "";
    QTest::newRow("Principal adds an administrator") << "Principal"
                                                     << "deputy"
                                                     << "";
}

void TestRegistration::registrationCannotTakeOverAnotherAccount()
{
    QFETCH(QString, askerRole);
    QFETCH(QString, adminUser);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    const int head = addUser(QStringLiteral("head"), QStringLiteral("Principal"));
    const int clerk = addUser(QStringLiteral("clerk"), QStringLiteral("Administrator"));
    addUser(QStringLiteral("mwalimu"), QStringLiteral("Teacher"));
    // Left as it is when the role is empty: a default account stands for nobody signed in.
    UserAccount asker;
    if (!askerRole.isEmpty()) {
        asker = askerRole == QLatin1String("Principal") ? account(head, QStringLiteral("head"), askerRole)
                                                        : account(clerk, QStringLiteral("clerk"), askerRole);
        asker.active = true;
    }
    // The asker's row as it acts (active): the store judges it by that row.
    orvanta::test::signInAccount(asker);
    // Read after the sign-in, because that puts the asker's row in as active. The head is left out
    // since an update may change the Principal's own row, and the later reading also leaves out
    // the deputy, who may be new. The hash is part of the text, so a changed password would show.
    const QString accountsBefore = column(QStringLiteral("SELECT username || role || password_hash || active "
                                                         "FROM users WHERE username <> 'head' ORDER BY id"))
                                       .join(QLatin1Char(','));

    QString error;
    const bool registered = registerWith({QStringLiteral("kenyan_cbc")}, adminUser, false, &error);
    QCOMPARE(registered, refusal.isEmpty());
    QCOMPARE(error, refusal);
    // No account but the acting Principal's own is ever reset or promoted.
    QCOMPARE(column(QStringLiteral("SELECT username || role || password_hash || active FROM users "
                                   "WHERE username NOT IN ('head', 'deputy') ORDER BY id"))
                 .join(QLatin1Char(',')),
        accountsBefore);
    if (!registered) {
        QCOMPARE(db.currentUser().id, asker.id);
        QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("0"));
        // addUser wrote 'x' for every account, so any other hash would mean that a password was
        // set in spite of the refusal.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE password_hash <> 'x'")), 0);
        return;
    }
    // The entry names the Principal who acted.
    QCOMPARE(scalarOf(QStringLiteral("SELECT actor FROM audit_logs WHERE action = 'SCHOOL_REGISTERED'"))
                 .toString(),
        QStringLiteral("head"));
    // The signed-in user becomes the account named in the form, though the audit entry names who
    // acted: when the head adds a deputy, the actor is head and the current user is deputy.
    QCOMPARE(db.currentUser().username, adminUser);
}

void TestRegistration::profileUpdateKeepsTheSchoolYear_data()
{
    // The stored year is 2025 in each row. It is kept only when the school is registered and
    // nothing is wiped; the other two cases move to 2026.
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("wipe");
    QTest::addColumn<QString>("year");
    QTest::newRow("profile update in the middle of a year") << "1" << false << "2025";
    QTest::newRow("registration over an emptied school") << "1" << true << "2026";
    QTest::newRow("first registration") << "0" << false << "2026";
}

void TestRegistration::profileUpdateKeepsTheSchoolYear()
{
    QFETCH(QString, registered);
    QFETCH(bool, wipe);
    QFETCH(QString, year);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount principal = account(addUser(QStringLiteral("head"), QStringLiteral("Principal")),
        QStringLiteral("head"), QStringLiteral("Principal"));
    principal.active = true;
    orvanta::test::signInAccount(principal);
    // The settings are written directly, so each row can start as a registered or an unregistered
    // school without running a first registration.
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), registered));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2025")));
    QString error;
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("head"), wipe, &error),
        qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("academic_year")), year);
}

void TestRegistration::profileUpdateAddsOnlyNewlyChosenClasses_data()
{
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("wipe");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("cbcClasses");
    QTest::addColumn<int>("classes844");

    const QString cbc = QStringLiteral("kenyan_cbc");
    const QString k844 = QStringLiteral("kenyan_844");
    // The school deleted its two PP1 classes: a profile update leaves them deleted.
    QTest::newRow("profile update") << "1" << false << QStringList{cbc} << 26 << 0;
    // 26 is the 28 CBC classes less the two the test deletes. The newly chosen curriculum gets all
    // of its 24 classes, while the one already in use gets none back.
    QTest::newRow("profile update adding 8-4-4") << "1" << false << QStringList{cbc, k844} << 26 << 24;
    QTest::newRow("first registration") << "0" << false << QStringList{cbc} << 28 << 0;
    QTest::newRow("registration over an emptied school") << "1" << true << QStringList{cbc} << 28 << 0;
}

void TestRegistration::profileUpdateAddsOnlyNewlyChosenClasses()
{
    QFETCH(QString, registered);
    QFETCH(bool, wipe);
    QFETCH(QStringList, chosen);
    QFETCH(int, cbcClasses);
    QFETCH(int, classes844);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount principal = account(addUser(QStringLiteral("head"), QStringLiteral("Principal")),
        QStringLiteral("head"), QStringLiteral("Principal"));
    principal.active = true;
    orvanta::test::signInAccount(principal);
    // Gives the school its 28 classes without registering it, so that the registered setting can
    // be chosen freely for each row. Two of them are then deleted, as a school might do.
    CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"));
    QVERIFY(execSql(QStringLiteral("DELETE FROM classes_and_streams WHERE grade_level = 'PP1'")));
    QVERIFY(db.setSetting(QStringLiteral("school_registered"), registered));
    QString error;
    QVERIFY2(registerWith(chosen, QStringLiteral("head"), wipe, &error), qPrintable(error));
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE curriculum_id = 'kenyan_cbc'")),
        cbcClasses);
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE curriculum_id = 'kenyan_844'")),
        classes844);
}

void TestRegistration::wipeNeedsPrincipalOnceAccountsExist()
{
    // Sets up one learner with rows in three tables that refer to her, and a club that refers to
    // nobody. The wipe must take the first group and leave the club.
    DatabaseManager &db = DatabaseManager::instance();
    const int teacher = addUser(QStringLiteral("mwalimu"), QStringLiteral("Teacher"));
    const int principal = addUser(QStringLiteral("head"), QStringLiteral("Principal"));
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO cbc_projects (student_id, subject, project_title, term, "
                               "academic_year, assessed_at) VALUES (?, 'Science', 'Model', 'Term 1', '2026', "
                               "'2026-03-01')"),
            {learner}));
    QVERIFY(execSql(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')")));
    // The club id of 1 relies on the club above being the first row of a new table.
    QVERIFY(execSql(QStringLiteral("INSERT INTO club_memberships (club_id, student_id, term, academic_year) "
                                   "VALUES (1, ?, 'Term 1', '2026')"),
        {learner}));
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                               "tx_date) VALUES ('PKT-1', ?, 'DEPOSIT', 500, '2026-03-01')"),
            {learner}));
    QVERIFY(db.logAudit(QStringLiteral("DEMO_SEEDED"), QStringLiteral("before registration")));
    // A setting that registration does not ask for, used below to show that a wipe leaves such
    // settings alone.
    db.setSetting(QStringLiteral("fee_lock_threshold"), QStringLiteral("7000"));

    const QString refused = QStringLiteral("Only a signed-in Principal can register the school again.");
    // First nobody, then a Teacher. The checks run after each attempt, so neither may have changed
    // the accounts, the learner or the registered setting.
    for (const UserAccount &asker :
        {UserAccount(), account(teacher, QStringLiteral("mwalimu"), QStringLiteral("Teacher"))}) {
        orvanta::test::signInAccount(asker);
        QString error;
        QVERIFY(!registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error));
        QCOMPARE(error, refused);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM users")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 1);
        QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("0"));
    }

    // A Principal serving a remote request counts as much as one at the desk
    // (its stored row switched on: the store judges the row, not the token).
    QVERIFY(execSql(QStringLiteral("UPDATE users SET active = 1 WHERE id = ?"), {principal}));
    {
        const ActingUserScope acting(account(principal, QStringLiteral("head"), QStringLiteral("Principal")));
        QString error;
        QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
            qPrintable(error));
    }
    // The old accounts go with the wipe, even that of the Principal who allowed it; only the one
    // created by the registration is left.
    QCOMPARE(column(QStringLiteral("SELECT username FROM users")), QStringList{QStringLiteral("admin")});
    // Read after the acting scope has ended. The Teacher was signed in at the desk before, so the
    // registration has changed the desk's user and not just the one of the request.
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
    // The rows that name a learner go with the learners, as their foreign
    // keys say, and the checks are on again afterwards.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM cbc_projects")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM club_memberships")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pocket_money_ledger")), 0);
    QCOMPARE(count(QStringLiteral("PRAGMA foreign_keys")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM cocurricular_clubs")), 1);
    // The audit log outlives the wipe, and the chain check at the end shows that the new entries
    // follow on from the old ones.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'DEMO_SEEDED'")), 1);
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("7000"));
    QVERIFY(db.verifyAuditChain());
}

void TestRegistration::failedRegistrationLeavesDatabaseAsItWas()
{
    DatabaseManager &db = DatabaseManager::instance();
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Puts one curriculum in force beforehand, so there is something to go back to: the
    // registration below asks for the other one.
    catalog.setActiveCurricula({QStringLiteral("kenyan_cbc")});
    QVERIFY(insertLearner(QStringLiteral("ADM-1")));
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Old Name"));
    QVERIFY(db.logAudit(QStringLiteral("DEMO_SEEDED"), QStringLiteral("before registration")));
    // The administrator account is the last write; refusing it must undo
    // the wipe, the settings and the provisioning before it.
    const QHash<QString, qint64> marksBefore = readWriteMarks(test::testConnection());
    // RAISE(ABORT) undoes only the refused insert and leaves the transaction open. Undoing the
    // earlier steps is therefore the registration's own work, which is what this test looks at.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER block_accounts BEFORE INSERT ON users "
                                   "BEGIN SELECT RAISE(ABORT, 'accounts are blocked'); END")));

    // Must exist before the call, as a spy records only the signals sent after it was made.
    QSignalSpy curriculumChanges(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);
    QString error;
    QVERIFY(!registerWith({QStringLiteral("kenyan_844")}, QStringLiteral("admin"), true, &error));
    QVERIFY2(error.contains(QStringLiteral("accounts are blocked")), qPrintable(error));

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 1);
    // The triggers set aside for the wipe are back, with the marks of before.
    QCOMPARE(readWriteMarks(test::testConnection()), marksBefore);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
                                  "AND name LIKE 'write_mark_%'")),
        12);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 0);
    // Just the entry made by the test: those written while classes and subjects were being added
    // are rolled back along with them.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), 1);
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Old Name"));
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), QStringLiteral("kenyan_cbc"));
    QCOMPARE(db.setting(QStringLiteral("school_registered")), QStringLiteral("0"));
    // Nobody was signed in before, and a registration that failed must not leave its administrator
    // signed in.
    QCOMPARE(db.currentUser().id, 0);
    QCOMPARE(count(QStringLiteral("PRAGMA foreign_keys")), 1);
    // The catalogue no longer claims the curriculum that was rolled back,
    // and its listeners were told last of the one that stands.
    QCOMPARE(catalog.activeCurriculumIds(), QStringList{QStringLiteral("kenyan_cbc")});
    QVERIFY(!curriculumChanges.isEmpty());
    QCOMPARE(curriculumChanges.last().first().toString(), QStringLiteral("kenyan_cbc"));
}

void TestRegistration::wipeInsideCallersTransaction()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    // With the keys enforced a learner cannot go while this project refers to her, so the wipe has
    // to take the referring rows first.
    QVERIFY(
        execSql(QStringLiteral("INSERT INTO cbc_projects (student_id, subject, project_title, term, "
                               "academic_year, assessed_at) VALUES (?, 'Science', 'Model', 'Term 1', '2026', "
                               "'2026-03-01')"),
            {learner}));
    // Inside an open transaction the foreign keys cannot be switched off;
    // the wipe then runs with them and reaches the same end.
    TransactionGuard outer(test::testConnection());
    QVERIFY(outer.isActive());
    QString error;
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
        qPrintable(error));
    // The registration's own commit does not end the caller's transaction; the wipe becomes final
    // only here, and the checks after it read the committed state.
    QVERIFY(outer.commit());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM cbc_projects")), 0);
    QCOMPARE(count(QStringLiteral("PRAGMA foreign_keys")), 1);
    QCOMPARE(db.currentUser().username, QStringLiteral("admin"));
}

void TestRegistration::wipeGivesEveryMarkedTableANewMarkAndKeepsItsTriggers()
{
    const int learner = insertLearner(QStringLiteral("ADM-1"));
    QVERIFY(execSql(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                   "VALUES (?, '2026-02-02', 'Present', '')"),
        {learner}));
    // Gives the triggers as SQL text in the order of their names, so equal lists before and after
    // mean that each one is back word for word.
    const auto triggerSql = [] {
        QStringList sql;
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                              "'write_mark_%' ORDER BY name"));
        while (q.next())
            sql << q.value(0).toString();
        return sql;
    };
    const QStringList triggersBefore = triggerSql();
    QCOMPARE(triggersBefore.size(), 12);
    const QHash<QString, qint64> before = readWriteMarks(test::testConnection());
    // Four marked tables and twelve triggers for them: marking a further table changes these
    // figures, and the 12 in the test of the failed registration as well.
    QCOMPARE(before.size(), 4);

    QString error;
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
        qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM attendance")), 0);
    // Figures kept under a mark of before the wipe must never be served for
    // the emptied tables.
    const QHash<QString, qint64> after = readWriteMarks(test::testConnection());
    QCOMPARE(after.size(), 4);
    // Only a different mark is asked for, not a higher one. The test put rows in students and
    // attendance alone, yet all four marks have to change.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) != it.value(), qPrintable(it.key()));
    QCOMPARE(triggerSql(), triggersBefore);
    // And the triggers mark the next write again.
    QVERIFY(insertLearner(QStringLiteral("ADM-2")));
    // The same trigger text is not enough: this write shows that the triggers still work after
    // being set aside and put back.
    QVERIFY(readWriteMarks(test::testConnection()).value(QStringLiteral("students"))
        != after.value(QStringLiteral("students")));
}

// The test bodies below this point still belong to the program. The main and the moc include need
// only the slots declared in the class, so their place among the definitions does not matter.
QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"

// The old school's learners must be gone from the file and from its
// write-ahead log, not left in free pages for anyone who copies the file.
void TestRegistration::wipeLeavesNoWipedRowInTheFile_data()
{
    QTest::addColumn<bool>("readInProgress");
    QTest::newRow("nothing else open") << false;
    // A query left unfinished on the connection refuses a compaction.
    QTest::newRow("a read in progress on the connection") << true;
}

void TestRegistration::wipeLeavesNoWipedRowInTheFile()
{
    QFETCH(bool, readInProgress);
    const QByteArray marker = "Zawadi Wipedlearner Odhiambo";
    // 200 names of 28 characters come to 5600 bytes, more than a default page of 4096, so the wipe
    // frees whole pages and not just parts of one.
    for (int learner = 0; learner < 200; ++learner)
        QVERIFY(insertLearner(QStringLiteral("ADM-W%1").arg(learner), QString::fromLatin1(marker)) > 0);
    // Moves the log's content into the main file, so that the old rows lie in the pages the wipe
    // has to deal with.
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    const auto fileHolds = [this](const QByteArray &text) {
        // Both parts are searched because a row can lie in either of them. A log that does not
        // exist fails to open and is passed over.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(databaseFile + suffix);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
        return false;
    };
    // Shows that the search finds the name while the rows exist; otherwise its absence at the end
    // would prove nothing.
    QVERIFY(fileHolds(marker));
    // Kept for comparison, because a wipe may change this for its own deletes and has to put it
    // back afterwards.
    const int secureDelete = count(QStringLiteral("PRAGMA secure_delete"));

    QSqlQuery reading(test::testConnection());
    // Stepped once and not read to its end, the query stays active on the connection for the whole
    // registration. Forward-only means that Qt does not need to hold on to rows already read.
    reading.setForwardOnly(true);
    if (readInProgress) {
        QVERIFY(reading.exec(QStringLiteral("SELECT name FROM sqlite_master")));
        QVERIFY(reading.next());
    }
    QString error;
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
        qPrintable(error));
    // Releases the read before the checkpoint, which an open read on the database could keep from
    // finishing.
    reading.finish();
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
    QVERIFY(!fileHolds(marker));
    // The connection deletes as it did before, and the school reads well.
    QCOMPARE(count(QStringLiteral("PRAGMA secure_delete")), secureDelete);
    QCOMPARE(scalarOf(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

namespace {

// Whether the school's file or its log still holds the text anywhere, in
// used or free pages.
bool schoolFileHolds(const QString &file, const QByteArray &text)
{
    // Takes the path as an argument so that it can also search a school outside the test's own
    // folder. A school without a log has no "-wal" file, and that part is then skipped.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        QFile part(file + suffix);
        if (part.open(QIODevice::ReadOnly) && part.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

// A compaction after the wipe may fail (for want of room) or not run (inside
// a caller's transaction): the rows were written over as they went, so none
// of them stays in the file either way.
void TestRegistration::wipeWritesOverTheRowsWithoutCompaction()
{
    const QByteArray marker = "Baraka Overwritten Kiprop";
    for (int learner = 0; learner < 200; ++learner)
        QVERIFY(insertLearner(QStringLiteral("ADM-O%1").arg(learner), QString::fromLatin1(marker)) > 0);
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    QVERIFY(schoolFileHolds(databaseFile, marker));
    // A compaction would rebuild the file without its free pages. A count that is no lower
    // afterwards shows that none took place.
    const qint64 pagesBefore = scalarOf(QStringLiteral("PRAGMA page_count")).toLongLong();

    TransactionGuard outer(test::testConnection());
    QVERIFY(outer.isActive());
    QString error;
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
        qPrintable(error));
    QVERIFY(outer.commit());
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    // Not compacted: the freed pages are still in the file, as zeros (the
    // registration's own rows may take a page more, never fewer).
    QVERIFY(scalarOf(QStringLiteral("PRAGMA page_count")).toLongLong() >= pagesBefore);
    // With the pages still in the file, the missing name means that its bytes were written over,
    // not cut off with the end of the file.
    QVERIFY(!schoolFileHolds(databaseFile, marker));
}

// A program ended between a wipe's commit and the compaction after it left
// the old rows in free pages; the mark the wipe committed has the next open
// clear them.
void TestRegistration::wipeEndedBeforeItsClearingIsClearedAtTheNextOpen()
{
    const QByteArray marker = "Nafula Uncleared Wekesa";
    for (int learner = 0; learner < 200; ++learner)
        QVERIFY(insertLearner(QStringLiteral("ADM-U%1").arg(learner), QString::fromLatin1(marker)) > 0);
    DatabaseManager &db = DatabaseManager::instance();
    // What a wipe commits before its compaction: the rows deleted without
    // being written over, and the mark.
    {
        // The query lives in this block only, so nothing still uses the connection when the
        // database is closed further down.
        QSqlQuery q(test::testConnection());
        // Set outright because SQLite can be built with overwriting on by default. The DELETE then
        // leaves the names readable in the freed pages.
        QVERIFY(q.exec(QStringLiteral("PRAGMA secure_delete = OFF")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM students")));
    }
    QVERIFY(db.setSetting(QLatin1String(DatabaseManager::kWipedRowsToClearKey), QStringLiteral("1")));
    QVERIFY(db.checkpointWholeLog());
    // Confirms the starting point: the table is empty, but the old names can still be read in the
    // file.
    QVERIFY(schoolFileHolds(databaseFile, marker));

    // Closing and opening the same file stands in for a restart of the program.
    db.close();
    QVERIFY2(db.initialize(databaseFile), qPrintable(db.openError()));
    QString problem;
    // The file is searched only once the database can be written and its log has been moved in, so
    // that the clearing at open has had its effect on both parts.
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    QVERIFY(db.checkpointWholeLog());
    QVERIFY(!schoolFileHolds(databaseFile, marker));
    // The mark must go once its work is done, or each later open would clear the file again.
    QVERIFY(db.setting(QLatin1String(DatabaseManager::kWipedRowsToClearKey)).isEmpty());
}

// A wipe on a nearly full disk once said done while the old rows stayed
// readable; now it is refused before it starts, with the room it needs, and
// the school is as it was until there is room.
void TestRegistration::wipeWithoutRoomSaysWhatItNeeds()
{
    test::SmallDisk disk(env->path(QStringLiteral("small")), 16384);
    // A skip ends the test at once, so nothing below runs against the usual disk.
    if (!disk.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    DatabaseManager &db = DatabaseManager::instance();
    // The shared DatabaseManager moves to a school on the small disk. Whoever was signed in is
    // noted first and signed in again once the new file is open.
    const UserAccount signedIn = db.currentUser();
    db.close();
    const QString school = disk.path() + QStringLiteral("/school.sqlite3");
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    orvanta::test::signInAccount(signedIn);
    const QByteArray marker = "Imani Nospace Wafula";
    for (int learner = 0; learner < 300; ++learner)
        QVERIFY(insertLearner(QStringLiteral("ADM-R%1").arg(learner), QString::fromLatin1(marker)) > 0);
    QVERIFY(db.checkpointWholeLog());
    // Whatever room is left but a little goes to another file.
    {
        QFile filler(disk.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        // Writes blocks of 64 KiB until at most 256 KiB are free: from 300 KiB one more block
        // leaves about 236 and the loop ends. The flush is needed because QFile buffers its
        // writes, and the free space would otherwise be measured without the last block.
        while (bytesFreeBeside(school) > 256 * 1024 && filler.write(block) == block.size())
            filler.flush();
    }
    QString error;
    QVERIFY(!registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error));
    // Only the beginning and the end are compared, because the amounts between them depend on the
    // disk.
    QVERIFY2(error.startsWith(
                 QStringLiteral("The old records could not be cleared: the disk that holds the school "
                                "has ")),
        qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral(" or more on that disk and try again; nothing was changed.")),
        qPrintable(error));
    // All 300 learners must still be there, as the message promises that nothing was changed.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 300);

    // Removing the filler gives the room back. The same call then succeeds, so the refusal left
    // nothing behind that stands in its way.
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    QVERIFY2(registerWith({QStringLiteral("kenyan_cbc")}, QStringLiteral("admin"), true, &error),
        qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM students")), 0);
    // Searched without a checkpoint in between: the log is read as well, so the old names must be
    // gone from both parts as soon as the registration returns.
    QVERIFY(!schoolFileHolds(school, marker));
    // Closed before the function ends, because the school file lies on the small disk and `disk`
    // is destroyed there.
    db.close();
}
