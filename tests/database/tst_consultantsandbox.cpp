// The consultant sandbox: a client's full backup opened as the working
// database beside the school's own, what may not open, and leaving it.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SchoolFiles.h"
#include "core/gateways/GatewayHttp.h"
#include "core/lan/LanRouter.h"
#include "core/lan/SchoolLanServer.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/QuickBackupKeys.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const GatewayHeader kJsonBody{QByteArray("Content-Type"), QByteArray("application/json")};

// Writes one audit entry into whichever database is open and answers 200 or 500. A 401 or 503 seen
// by a test therefore comes from the server and not from this handler.
void sandboxWriteEndpoint(LanExchange &exchange)
{
    if (!DatabaseManager::instance().logAudit(QStringLiteral("LAN_TEST"), QStringLiteral("written"))) {
        exchange.replyJson(500, "Internal Server Error", QJsonObject{{QStringLiteral("ok"), false}});
        return;
    }
    exchange.replyJson(200, "OK", QJsonObject{{QStringLiteral("ok"), true}});
}

QList<LanRoute> sandboxTestRoutes()
{
    return {{QStringLiteral("/api/write"), QStringLiteral("POST"), true, sandboxWriteEndpoint}};
}

// Goes through the open store, so the numbers tell which school is open: CL- for the client's
// learners, OWN- for the school's.
QStringList admissionNumbers()
{
    QStringList numbers;
    for (const StudentRecord &learner : DatabaseManager::instance().students())
        numbers.append(learner.admissionNo);
    return numbers;
}

// Lists every file in the workspace, hidden ones and database side files such as the write-ahead
// log included, so an empty list means that nothing was left behind. A folder that was never made
// also gives an empty list.
QStringList sandboxFiles(const QString &folder)
{
    return QDir(folder + QStringLiteral("/consultant_workspaces")).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Each test starts with the school's own database open, a Principal signed in, and the client's
// school at hand only as an encrypted backup. The tests then open, refuse or leave a sandbox and
// look at three things: which file is open, which learners it holds, and what remains in the
// workspace folder beside the school's file.
class TestConsultantSandbox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sandboxHoldsTheClientUntilLeft();
    void onlyWorkInTheSandboxCountsAsChanges_data();
    void onlyWorkInTheSandboxCountsAsChanges();
    void secondSandboxKeepsTheSchoolAsPrimary();
    void refusedFileLeavesTheSchoolOpen_data();
    void refusedFileLeavesTheSchoolOpen();
    void headRolesAloneOpenASandbox_data();
    void headRolesAloneOpenASandbox();
    void restoreInASandboxKeepsItsSafetyBackupInTheSandbox_data();
    void restoreInASandboxKeepsItsSafetyBackupInTheSandbox();
    void eachChangeOfTheOpenSchoolIsAnnounced_data();
    void eachChangeOfTheOpenSchoolIsAnnounced();

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    std::unique_ptr<TestEnvironment> m_env;
    // Path of the school's own file, which has to stay the primary path while a sandbox is open
    // and be the open path again afterwards.
    QString m_school;
    // The client's full backup, sealed with "client pass" and holding the one learner CL-001.
    QString m_clientBackup;
};

// Builds the client's school first and the school's own second, because the store holds one open
// database at a time and the tests must begin in the school's own.
void TestConsultantSandbox::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The catalogue is one object for the whole run, so a curriculum loaded by the test before
    // would otherwise carry over.
    CurriculumCatalog::instance().resetForTests();
    // The client's school: no name of its own, another curriculum.
    m_env->freshDatabase(QStringLiteral("client/client.sqlite3"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("curriculum_id"), QStringLiteral("kenyan_844")));
    QVERIFY(insertLearner(QStringLiteral("CL-001")));
    m_clientBackup = m_env->path(QStringLiteral("x.orvbackup"));
    // Must be taken here, while the client's database is the open one; the next freshDatabase()
    // puts the school's own in its place.
    QVERIFY(db.createEncryptedBackup(m_clientBackup, QStringLiteral("client pass")));

    m_school = m_env->freshDatabase(QStringLiteral("own/school.sqlite3"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(insertLearner(QStringLiteral("OWN-001")));
    // Loaded from the school's own file, for which no curriculum was set above. The tests expect
    // kenyan_cbc for it, so kenyan_844 shows that the client's settings are in use.
    CurriculumCatalog::instance().loadFromSettings();
    signInAs(QStringLiteral("Principal"));
}

void TestConsultantSandbox::cleanup()
{
    // Runs before the environment goes, so that a test which stopped halfway does not hand its
    // sandbox to the next one. Where no sandbox is open, the call leaves the open database as it
    // is.
    DatabaseManager::instance().exitConsultantSandbox();
    m_env.reset();
}

// The rows separate what the program writes by itself, or for the look of the window, from work on
// the client's school. Only the latter may count as a change.
void TestConsultantSandbox::onlyWorkInTheSandboxCountsAsChanges_data()
{
    QTest::addColumn<bool>("portal");  // a listening portal (it keeps a pairing code in the file)
    QTest::addColumn<QString>("work"); // what is done in the sandbox
    QTest::addColumn<bool>("changes");
    QTest::newRow("untouched") << false << "" << false;
    QTest::newRow("untouched, portal listening") << true << "" << false;
    // The theme goes through the same setSetting() as the term in the last row, so the answer
    // depends on which setting was written and not on whether the file was written.
    QTest::newRow("theme switched") << false << "theme" << false;
    QTest::newRow("learner added") << false << "learner" << true;
    QTest::newRow("learner added, portal listening") << true << "learner" << true;
    QTest::newRow("setting of the school changed") << true << "setting" << true;
}

void TestConsultantSandbox::onlyWorkInTheSandboxCountsAsChanges()
{
    QFETCH(bool, portal);
    QFETCH(QString, work);
    QFETCH(bool, changes);
    DatabaseManager &db = DatabaseManager::instance();
    // Made before the sandbox opens, so that a listening portal lives through the switch and has
    // to serve the new file. Rows without a portal never start it.
    SchoolLanServer server(nullptr, sandboxTestRoutes());
    if (portal)
        QVERIFY(server.start(0));
    QString label;
    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), &label, &error),
        qPrintable(error));
    // What the portal does with a school it serves (the announcement may
    // come after the open), then a phone asking for the pairing code.
    QCoreApplication::processEvents();
    // Asking for the code makes sure the portal's own entry is in the sandbox before the changes
    // are judged; without it the "untouched, portal listening" row would prove little.
    if (portal)
        QVERIFY(!server.pairingToken().isEmpty());
    if (work == QLatin1String("theme"))
        QVERIFY(db.setSetting(QStringLiteral("ui_theme"), QStringLiteral("dark")));
    else if (work == QLatin1String("learner"))
        QVERIFY(insertLearner(QStringLiteral("CL-002")));
    else if (work == QLatin1String("setting"))
        QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    // With the portal listening and no work done this is false; add learner CL-002 to the same
    // setup and it is true.
    QCOMPARE(db.sandboxHasChanges(), changes);
}

// Follows one sandbox from opening to leaving while a phone stays signed in to the portal, and
// checks the store, the files on disk, the curriculum and the portal's answers at each stage.
void TestConsultantSandbox::sandboxHoldsTheClientUntilLeft()
{
    DatabaseManager &db = DatabaseManager::instance();
    SchoolLanServer server(nullptr, sandboxTestRoutes());
    // Port 0 lets the system pick a free port, which serverPort() then reports for the address
    // below.
    QVERIFY(server.start(0));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    // The code as the school file holds it, read on the window's thread (the
    // store's) before the phone sends it.
    const QString code = server.pairingToken();
    // postAndWait() blocks until the answer is there, and the server answers on this thread. Sent
    // from here, the request would wait for a reply that this thread could not give.
    const GatewayHttpResult login = test::offThread([&] {
        return postAndWait(QUrl(base + QStringLiteral("/api/login")), {kJsonBody},
            compactJson({{QStringLiteral("pairing_token"), code}}), AnswerForm::generic(), 5000);
    });
    QByteArray token
        = QJsonDocument::fromJson(login.body).object().value(QStringLiteral("token")).toString().toLatin1();
    QVERIFY(!token.isEmpty());
    // Takes the token by reference, so the last call sends the one from the second sign-in, while
    // the calls before it send the first.
    const auto portalWrite = [&] {
        return test::offThread([&] {
            return postAndWait(QUrl(base + QStringLiteral("/api/write")),
                {kJsonBody, {QByteArray("Authorization"), QByteArray("Bearer ") + token}}, QByteArray("{}"),
                AnswerForm::generic(), 5000);
        }).status;
    };

    QString label;
    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), &label, &error),
        qPrintable(error));
    // The client's school has no name set, so the label falls back to "Client School", followed by
    // the name of the backup file.
    QCOMPARE(label, QStringLiteral("Client School (x.orvbackup)"));
    QCOMPARE(db.sandboxLabel(), label);
    QVERIFY(db.isSandboxActive());
    // From here on the two paths differ: primaryDbPath() still names the school's own file,
    // dbPath() the sandbox.
    QCOMPARE(db.primaryDbPath(), m_school);
    const QString sandbox = db.dbPath();
    const QString folder = QFileInfo(m_school).absolutePath() + QStringLiteral("/consultant_workspaces");
    QCOMPARE(QFileInfo(sandbox).absolutePath(), folder);
    QVERIFY(QRegularExpression(QStringLiteral("^sandbox_\\d{8}_\\d{9}\\.sqlite3$"))
                .match(QFileInfo(sandbox).fileName())
                .hasMatch());
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user. Equality then means that the owner has full access and group and others have none. The
    // owner needs the execute bit to enter the folder; the file below goes without it.
    QCOMPARE(QFile::permissions(folder) & QFileDevice::Permissions(0x7077),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QFile::permissions(sandbox) & QFileDevice::Permissions(0x7077),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("CL-001")});
    QCOMPARE(CurriculumCatalog::instance().currentCurriculumId(), QStringLiteral("kenyan_844"));

    // The consultant's work goes into the sandbox; the portal may not write.
    QVERIFY(insertLearner(QStringLiteral("CL-002")));
    // The token was valid when it was issued and the handler answers only 200 or 500, so 503 is
    // the server's refusal while a sandbox is open.
    QCOMPARE(portalWrite(), 503);
    // The log file has to exist at this point, or the empty folder checked after leaving would not
    // show that side files are removed along with the database.
    QVERIFY(QFileInfo::exists(sandbox + QStringLiteral("-wal")));

    QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    QVERIFY(!db.isSandboxActive());
    QCOMPARE(db.sandboxLabel(), QString());
    QCOMPARE(db.dbPath(), m_school);
    QCOMPARE(sandboxFiles(QFileInfo(m_school).absolutePath()), QStringList());
    // Neither client learner, the one from the backup or the one added in the sandbox, may turn up
    // in the school's own file.
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("OWN-001")});
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Lakeview Academy"));
    QCOMPARE(CurriculumCatalog::instance().currentCurriculumId(), QStringLiteral("kenyan_cbc"));
    // Every session ended with the switch; a new sign-in writes again.
    QCOMPARE(portalWrite(), 401);
    const QString codeAgain = server.pairingToken();
    const GatewayHttpResult again = test::offThread([&] {
        return postAndWait(QUrl(base + QStringLiteral("/api/login")), {kJsonBody},
            compactJson({{QStringLiteral("pairing_token"), codeAgain}}), AnswerForm::generic(), 5000);
    });
    token = QJsonDocument::fromJson(again.body).object().value(QStringLiteral("token")).toString().toLatin1();
    // The school's own file takes portal writes again, so the refusal ended with the sandbox.
    QCOMPARE(portalWrite(), 200);

    // Leaving again, with no sandbox open, only clears the label.
    QVERIFY(db.exitConsultantSandbox(&error));
    QCOMPARE(db.dbPath(), m_school);
}

// Opens a second sandbox while the first is the working database. If the store took the open file
// for the primary one, leaving the second would lead back to a client's copy instead of the
// school.
void TestConsultantSandbox::secondSandboxKeepsTheSchoolAsPrimary()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
        qPrintable(error));
    const QString first = db.dbPath();
    // Marks the first sandbox. The second is unpacked from the backup again, so it must show
    // CL-001 alone.
    QVERIFY(insertLearner(QStringLiteral("CL-FIRST")));
    // The clock stands still in tests: both sandboxes carry one time stamp,
    // and the second must not land on the open first.
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
        qPrintable(error));
    QVERIFY(db.dbPath() != first);
    QCOMPARE(db.primaryDbPath(), m_school);
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("CL-001")});
    // The first sandbox's plain copy of the client's school goes with it.
    const QStringList open = sandboxFiles(QFileInfo(m_school).absolutePath());
    QVERIFY(open.contains(QFileInfo(db.dbPath()).fileName()));
    QVERIFY(!open.contains(QFileInfo(first).fileName()));
    // Nobody but its owner reads the client's school.
    QCOMPARE(int(QFileInfo(db.dbPath()).permissions() & 0x00FF), 0);
    QVERIFY(db.exitConsultantSandbox(&error));
    QCOMPARE(db.dbPath(), m_school);
    // The second sandbox leaves nothing behind either, whatever name it was given to keep clear of
    // the first.
    QCOMPARE(sandboxFiles(QFileInfo(m_school).absolutePath()), QStringList());
}

// Each kind names a file that the test builds, ordered by how far the opening gets: the container,
// the kind of package, the password, then the decrypted content.
void TestConsultantSandbox::refusedFileLeavesTheSchoolOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a container")
        << "plain"
        << "Only encrypted Orvanta (.orvbackup) files can be opened in Consultant Sandbox.";
    QTest::newRow("closing package")
        << "package"
        << "A Period-Closing Package (.orvclose) contains setup updates rather than a "
           "full database. Open a full .orvbackup file in Consultant Sandbox.";
    QTest::newRow("wrong password")
        << "password"
        << "Unable to unlock backup file (wrong password, modified file, or not a "
           "valid Orvanta vault).";
    QTest::newRow("not a database") << "text"
                                    << "Decrypted payload is not a valid Orvanta data vault.";
    QTest::newRow("a database but no school") << "foreign"
                                              << "Decrypted payload is not a valid Orvanta data vault.";
}

// Whatever the reason for the refusal, the outcome is the same: the expected message, no sandbox,
// the school's own file still open with its learner, and an empty workspace.
void TestConsultantSandbox::refusedFileLeavesTheSchoolOpen()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    QString path = m_env->path(QStringLiteral("in.orvbackup"));
    QString password;
    if (kind == QLatin1String("plain")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name ends in .orvbackup, so it is the content and not the extension that gives this
        // file away.
        file.write(QByteArray(200, 'x'));
    } else if (kind == QLatin1String("package")) {
        BackupHeader header;
        // The file is still called in.orvbackup, so the refusal has to come from the kind in the
        // header.
        header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
        QVERIFY(SecurityUtils::writeEncryptedBackup("{}", header, path, QString()));
    } else if (kind == QLatin1String("password")) {
        // A sound backup, the one the other tests open, so the password is the only thing wrong.
        path = m_clientBackup;
        password = QStringLiteral("wrong");
    } else if (kind == QLatin1String("text")) {
        // Sealed with the same password that the open below passes, so decryption succeeds and the
        // refusal falls on the decrypted bytes, which are no database.
        QVERIFY(SecurityUtils::writeEncryptedBackup("hello", BackupHeader(), path, QString()));
    } else {
        // An SQLite file that is not a school.
        const QString foreign = m_env->path(QStringLiteral("foreign.sqlite3"));
        {
            // The connection and the query live in a block of their own because Qt wants every
            // object using a connection gone before removeDatabase(). Closing it first also means
            // that the finished file is what gets encrypted.
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            other.setDatabaseName(foreign);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        QVERIFY(SecurityUtils::encryptSnapshotFile(foreign, path, QString()));
    }
    QString error;
    QVERIFY(!db.openConsultantSandbox(path, password, nullptr, &error));
    QCOMPARE(error, message);
    QVERIFY(!db.isSandboxActive());
    QCOMPARE(db.dbPath(), m_school);
    QVERIFY(db.isOpen());
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("OWN-001")});
    // For the last two kinds the content had already been decrypted, so this also shows that no
    // plain copy of it stays on disk.
    QCOMPARE(sandboxFiles(QFileInfo(m_school).absolutePath()), QStringList());
}

void TestConsultantSandbox::headRolesAloneOpenASandbox_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("storekeeper") << "Storekeeper" << false;
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("school administrator") << "School Administrator" << true;
    // With nobody signed in there is no role to refuse, and the sandbox opens.
    QTest::newRow("nobody signed in") << "" << true;
}

void TestConsultantSandbox::headRolesAloneOpenASandbox()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    DatabaseManager &db = DatabaseManager::instance();
    // Replaces the Principal signed in by init(); without the first branch the row for nobody
    // would run as Principal and pass for the wrong reason.
    if (role.isEmpty())
        signInAs(QString(), QString(), 0, QString());
    else
        signInAs(role);
    QString error;
    QCOMPARE(
        db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error), allowed);
    QCOMPARE(db.isSandboxActive(), allowed);
    if (!allowed) {
        // The refusal names the role's restriction, and it comes without a sandbox file being left
        // in the workspace.
        QCOMPARE(error, RoleAccess::accessRestrictedText(role));
        QCOMPARE(db.dbPath(), m_school);
        QCOMPARE(sandboxFiles(QFileInfo(m_school).absolutePath()), QStringList());
    }
}

// The three ways a sandbox can end. In each of them the client's safety backup has to go too.
void TestConsultantSandbox::restoreInASandboxKeepsItsSafetyBackupInTheSandbox_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("left") << "leave";
    QTest::newRow("another sandbox opened over it") << "another";
    QTest::newRow("program stopped in it, then started") << "stopped";
}

// A restore in the sandbox wrote the client's school beside the school's own
// file, where it outlived the sandbox and the school's damaged-file message
// offered it as "the school as it was before the last restore".
void TestConsultantSandbox::restoreInASandboxKeepsItsSafetyBackupInTheSandbox()
{
    QFETCH(QString, ending);
    DatabaseManager &db = DatabaseManager::instance();
    const QString own = QFileInfo(m_school).absolutePath();
    const QString workspace = own + QStringLiteral("/consultant_workspaces");
    QString error;
    QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
        qPrintable(error));
    const QString sandbox = db.dbPath();
    // Added after the backup was made, so the restore must take it away: the list goes from CL-001
    // and CL-LATER back to CL-001 alone.
    QVERIFY(insertLearner(QStringLiteral("CL-LATER")));
    QVERIFY2(
        db.restoreEncryptedBackup(m_clientBackup, QStringLiteral("client pass"), &error), qPrintable(error));
    QVERIFY(db.isSandboxActive());
    // The restore changes what the sandbox holds, not which file is open.
    QCOMPARE(db.dbPath(), sandbox);
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("CL-001")});

    // The client's school as it was stays in the sandbox's workspace.
    const QString safety = db.restoreSafetyBackupPath();
    QCOMPARE(QFileInfo(safety).absolutePath(), workspace);
    // The safety backup's name begins with the sandbox's full file name and a dot, which ties it
    // to that one sandbox.
    QVERIFY2(QFileInfo(safety).fileName().startsWith(QFileInfo(sandbox).fileName() + QLatin1Char('.')),
        qPrintable(safety));
    QVERIFY(QFileInfo::exists(safety));
    QCOMPARE(QDir(own).entryList({QStringLiteral("*auto_prerestore_safety*")}, QDir::Files), QStringList());
    // Looking for a safety backup of the school's own file must find none, even though the
    // client's lies one folder below.
    QCOMPARE(latestRestoreSafetyBackup(m_school), QString());

    if (ending == QLatin1String("leave")) {
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    } else if (ending == QLatin1String("another")) {
        QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
            qPrintable(error));
        // The new sandbox names no safety backup of the one it ended.
        QCOMPARE(db.restoreSafetyBackupPath(), QString());
        QVERIFY(db.exitConsultantSandbox(&error));
    } else {
        // The program stops in the sandbox; the next start opens the school
        // and sweeps what the sandbox left.
        db.close();
        // Nothing on this path calls exitConsultantSandbox(), so the sandbox's files have to be
        // cleared by the sweep that follows.
        QVERIFY(db.initialize(m_school));
        db.sweepStaleStagingFiles();
    }
    QCOMPARE(db.dbPath(), m_school);
    QVERIFY(!QFileInfo::exists(safety));
    QCOMPARE(sandboxFiles(own), QStringList());
    // The school's own words name no safety backup of the client's school.
    QCOMPARE(db.restoreSafetyBackupPath(), QString());
    // Closes the school as if damage had been found, only to read the message this produces. The
    // file itself is sound, which is why it opens again below.
    db.closeAsDamaged(QStringLiteral("a page could not be read"));
    QVERIFY2(!db.openError().contains(QStringLiteral("safety backup")), qPrintable(db.openError()));
    QVERIFY(db.initialize(m_school));
    QCOMPARE(admissionNumbers(), QStringList{QStringLiteral("OWN-001")});
}

QTEST_GUILESS_MAIN(TestConsultantSandbox)
#include "tst_consultantsandbox.moc"

// The store says in one place that the open school changed, and whatever
// keeps what it read (the portal, the gateways, the start's checks) hears
// it. The school's own file, opened again as the sandbox is left, is checked
// again before anything is written to it: damage that came while the
// sandbox was open closes it, and the portal tells its phones why.
void TestConsultantSandbox::eachChangeOfTheOpenSchoolIsAnnounced_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QList<int>>("heard");
    // Turns the changes into ints, the same form in which the test collects what it heard, so the
    // two lists compare directly.
    const auto kinds = [](std::initializer_list<OpenSchoolChange> changes) {
        QList<int> list;
        for (const OpenSchoolChange change : changes)
            list.append(int(change));
        return list;
    };
    QTest::newRow("sandbox entered") << "enter" << kinds({OpenSchoolChange::SandboxEntered});
    QTest::newRow("sandbox left") << "leave" << kinds({OpenSchoolChange::SandboxLeft});
    QTest::newRow("backup restored") << "restore" << kinds({OpenSchoolChange::Restored});
    // Two changes in this order: the sandbox is left and the school opened first, and only the
    // check afterwards finds the damage and closes it.
    QTest::newRow("school damaged while the sandbox was open")
        << "leave damaged" << kinds({OpenSchoolChange::SandboxLeft, OpenSchoolChange::Closed});
}

void TestConsultantSandbox::eachChangeOfTheOpenSchoolIsAnnounced()
{
    QFETCH(QString, step);
    QFETCH(QList<int>, heard);
    DatabaseManager &db = DatabaseManager::instance();
    // Never started: it is here to hear the announcements, so it has to exist before the step
    // runs.
    SchoolLanServer portal;
    const QString ownBackup = m_env->path(QStringLiteral("own.orvbackup"));
    if (step == QLatin1String("restore"))
        QVERIFY(db.createEncryptedBackup(ownBackup, QStringLiteral("own pass")));
    if (step == QLatin1String("leave damaged")) {
        QSqlQuery q(testConnection());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE filler (id INTEGER PRIMARY KEY, body BLOB)")));
        // The recursion yields 1 to 400, so 400 rows of 200 random bytes, about 80,000 in all.
        // That is more than SQLite's largest page of 65,536 bytes, so the table spreads over
        // several leaves and has one in the middle to damage.
        QVERIFY(
            q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 400) INSERT INTO filler (body) SELECT randomblob(200) FROM n")));
        // Opened once more, so that the school stands as the schema pass
        // leaves it and opens again without a pass before its reads.
        db.close();
        QVERIFY(db.initialize(m_school));
        // Pages still in the write-ahead log would be read from there, and bytes overwritten in
        // the main file would go unnoticed.
        QVERIFY(db.checkpointWholeLog());
    }
    if (step.startsWith(QLatin1String("leave")))
        QVERIFY(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass")));
    if (step == QLatin1String("leave damaged")) {
        // The damage is done while the sandbox is the open database, and in a table made only for
        // this test, so the school can still be opened and read until the structure check reaches
        // that page.
        const qint64 leaf = middleLeafOffset(m_school, QStringLiteral("filler"));
        QVERIFY(leaf > 0);
        QVERIFY(overwrite(m_school, leaf, QByteArray(16, '\xff')));
    }

    // Set up after all the preparation, so that it counts the announcements of the step alone. Any
    // earlier, both leave rows would also hear SandboxEntered.
    QSignalSpy spy(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed);
    QString error;
    if (step == QLatin1String("enter"))
        QVERIFY2(db.openConsultantSandbox(m_clientBackup, QStringLiteral("client pass"), nullptr, &error),
            qPrintable(error));
    else if (step == QLatin1String("restore"))
        QVERIFY2(db.restoreEncryptedBackup(ownBackup, QStringLiteral("own pass"), &error), qPrintable(error));
    else
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    if (step.startsWith(QLatin1String("leave"))) {
        // Opened again as at a start: read at once, checked before a write.
        QCOMPARE(db.dbPath(), m_school);
        // Leaving succeeds even for the damaged file, because the check is still outstanding at
        // this moment.
        QVERIFY(db.awaitingStructureCheck());
        // Waits for the check to finish: true for the sound school, false for the damaged one. The
        // wait also brings the Closed announcement in before the signals are compared.
        QCOMPARE(db.waitUntilWritable(&error), step == QLatin1String("leave"));
    }
    QList<int> got;
    for (const QList<QVariant> &signal : std::as_const(spy))
        got.append(int(signal.at(0).value<OpenSchoolChange>()));
    // Compares order as well as content, so a Closed heard before SandboxLeft would fail.
    QCOMPARE(got, heard);
    if (step == QLatin1String("leave damaged")) {
        QVERIFY(!db.isOpen());
        QVERIFY2(db.openError().contains(QStringLiteral("Nothing has been written to it.")),
            qPrintable(db.openError()));
        // The portal took the reason from the announcement alone; nothing in the test tells it
        // about the damage.
        QCOMPARE(portal.closedNotice(), SchoolLanServer::damagedSchoolNotice());
    } else {
        QVERIFY(portal.closedNotice().isEmpty());
    }
}
