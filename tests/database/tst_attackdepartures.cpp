// Attacks on the one place that decides whether a person is at the school:
// statuses spelt the way files and other programs spell them, and another
// desk changing a learner's status while a write that depends on it runs.
#include "core/database/DatabaseManager.h"
#include "core/database/OwnSchema.h"
#include "core/database/PersonPresence.h"
#include "core/devices/BiometricDeviceManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QtTest>

using namespace orvanta;

namespace {

const QDate kAttackDay(2026, 3, 16);

int attackCount(const QString &sql, const QVariantList &values = {})
{
    return test::scalarOf(sql, values).toInt();
}

// One write that treats learner `learner` as present: true when it wrote,
// its refusal in `error`.
using AttackWrite = std::function<bool(int learner, QString *error)>;

struct AttackRoad
{
    const char *name;
    const char *table;
    AttackWrite write;
};

QList<AttackRoad> attackRoads()
{
    DatabaseManager &db = DatabaseManager::instance();
    return {
        {"punch", "attendance",
            [](int, QString *error) {
                const BiometricPunchLogRecord log = BiometricDeviceManager::instance()->processPunch(
                    QStringLiteral("Main Gate"), QStringLiteral("10.0.0.9:4370"), QStringLiteral("ADM-001"),
                    QStringLiteral("FINGERPRINT"), QDateTime(kAttackDay, QTime(7, 20)));
                *error = log.notes;
                return attackCount(QStringLiteral("SELECT COUNT(*) FROM attendance")) > 0;
            }},
        {"phone register", "attendance",
            [&db](int learner, QString *error) {
                AttendanceRecord mark;
                mark.studentId = learner;
                mark.status = QStringLiteral("Present");
                RegisterRowEdit row;
                row.read.studentId = learner;
                row.entered = mark;
                return db.savePostedRegister(QStringLiteral("2026-03-16"), {row}, nullptr, error) > 0;
            }},
        {"one register mark", "attendance",
            [&db](int learner, QString *error) {
                return db.upsertAttendance(
                    learner, QStringLiteral("2026-03-16"), QStringLiteral("Present"), QString(), error);
            }},
        {"mark", "assessments",
            [&db](int learner, QString *error) {
                AssessmentRecord mark;
                mark.studentId = learner;
                mark.subject = QStringLiteral("Mathematics");
                mark.score = 78;
                return db.saveAssessment(mark, error);
            }},
        {"loan", "book_loans",
            [&db](int learner, QString *error) {
                return db.issueBook(attackCount(QStringLiteral("SELECT MAX(id) FROM library_books")), learner,
                    QStringLiteral("2026-03-30"), error);
            }},
        {"gate pass", "gate_passes",
            [&db](int learner, QString *error) {
                GatePassRecord pass;
                pass.studentId = learner;
                pass.admissionNo = QStringLiteral("ADM-001");
                pass.studentName = QStringLiteral("Amina Wanjiru");
                pass.gradeLevel = QStringLiteral("Grade 4");
                pass.stream = QStringLiteral("East");
                pass.passType = QStringLiteral("Medical");
                pass.reason = QStringLiteral("Clinic");
                pass.authorizedBy = QStringLiteral("Deputy");
                pass.departureTime = QStringLiteral("2026-03-16 10:00");
                pass.expectedReturnTime = QStringLiteral("2026-03-16 14:00");
                return db.saveGatePass(pass, error);
            }},
        {"club", "club_memberships",
            [&db](int learner, QString *error) {
                return db.addClubMember(learner,
                    attackCount(QStringLiteral("SELECT MAX(id) FROM cocurricular_clubs")),
                    QStringLiteral("Member"), QStringLiteral("Active"), error);
            }},
        {"bed", "dorm_allocations",
            [&db](int learner, QString *error) {
                return db.assignDormBed(learner,
                    attackCount(QStringLiteral("SELECT MAX(id) FROM dormitories")), QStringLiteral("C1"),
                    QStringLiteral("B12"), error);
            }},
    };
}

// Another desk (python3's sqlite3, a process of its own) that runs `sql` in
// its own write transaction and holds it a while before committing: a
// write of this desk that starts meanwhile reads the file as it was and can
// finish only after the change.
class DeskHoldingAWrite
{
public:
    DeskHoldingAWrite(const QString &sql, int holdMs)
    {
        m_python.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)\n"
                               "c.execute('BEGIN IMMEDIATE')\n"
                               "c.execute(sys.argv[2])\n"
                               "print('held', flush=True)\n"
                               "time.sleep(int(sys.argv[3]) / 1000.0)\n"
                               "c.execute('COMMIT')\n"),
                DatabaseManager::instance().dbPath(), sql, QString::number(holdMs)});
    }
    ~DeskHoldingAWrite() { m_python.waitForFinished(20000); }
    bool holding() { return m_python.waitForReadyRead(20000) && m_python.readLine().startsWith("held"); }
    bool finished() { return m_python.waitForFinished(20000) && m_python.exitCode() == 0; }

private:
    QProcess m_python;
};

} // namespace

class TestAttackDepartures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusSpeltAnotherWayIsDecidedAlikeByEveryRoad_data();
    void statusSpeltAnotherWayIsDecidedAlikeByEveryRoad();
    void registerListsWhomTheRuleTakesAsPresent_data();
    void registerListsWhomTheRuleTakesAsPresent();
    void statusChangedByAnotherDeskDuringTheWriteIsHeld_data();
    void statusChangedByAnotherDeskDuringTheWriteIsHeld();
    void referenceAddedByAnotherDeskDuringTheDeleteIsSeen();
    void olderFileWithAViewOverACascadingTableIsStillMadeToRefuse();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackDepartures::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(kAttackDay, QTime(7, 30)));
    env->freshDatabase();
    BiometricDeviceManager::instance()->forgetRecentPunches();
    test::signInAs(QStringLiteral("Principal"));
    test::execOrFail(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, total_copies, "
                                    "available_copies) VALUES ('978-1', 'River and the Source', 'Ogola', "
                                    "'Novel', 3, 3)"));
    test::execOrFail(
        QStringLiteral("INSERT INTO dormitories (house_name, gender) VALUES ('Kilimanjaro', 'Girls')"));
    test::execOrFail(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES ('Chess', 'Games')"));
}

void TestAttackDepartures::cleanup()
{
    test::signInAs(QString(), QString(), 0, QString());
    env.reset();
}

void TestAttackDepartures::statusSpeltAnotherWayIsDecidedAlikeByEveryRoad_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("present");
    const struct
    {
        const char *name;
        QString status;
        bool present;
    } spellings[] = {
        {"lower case", QStringLiteral("active"), true},
        {"trailing space", QStringLiteral("Active "), true},
        {"tab from a sheet", QStringLiteral("Active\t"), true},
        {"no-break space from a sheet", QStringLiteral("Active\u00a0"), true},
        {"line break from a cell", QStringLiteral(" ACTIVE\r\n"), true},
        {"lower-case transferred", QStringLiteral("transferred"), false},
        {"padded graduated", QStringLiteral(" Graduated "), false},
        {"only spaces", QStringLiteral("   "), false},
        {"a word of its own", QStringLiteral("Activ"), false},
        {"active with a note", QStringLiteral("Active (on leave)"), false},
    };
    const QList<AttackRoad> all = attackRoads();
    for (int i = 0; i < all.size(); ++i) {
        for (const auto &spelling : spellings)
            QTest::addRow("%s, %s", all.at(i).name, spelling.name)
                << i << spelling.status << spelling.present;
    }
}

// The status comes from files, sheets and other programs as well as from
// the desk: whatever its spelling, every road must decide it alike. An
// Active learner spelt otherwise is written for; any other word is held
// and named — never a silent refusal with no reason.
void TestAttackDepartures::statusSpeltAnotherWayIsDecidedAlikeByEveryRoad()
{
    QFETCH(int, road);
    QFETCH(QString, status);
    QFETCH(bool, present);
    const AttackRoad chosen = attackRoads().at(road);
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 4"), QStringLiteral("Boarding"));
    QVERIFY(learner > 0);
    test::execOrFail(QStringLiteral("UPDATE students SET status = ? WHERE id = ?"), {status, learner});
    const QString table = QString::fromLatin1(chosen.table);
    const int before = attackCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    QString error;
    const bool wrote = chosen.write(learner, &error);
    if (present) {
        QVERIFY2(wrote, qPrintable(QStringLiteral("refused: \"%1\"").arg(error)));
    } else {
        QVERIFY(!wrote);
        QVERIFY2(error.contains(QStringLiteral("Amina Wanjiru (ADM-001) is ")), qPrintable(error));
        QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), before);
    }
    // The rule's C++ and SQL forms agree.
    QCOMPARE(isPresentStatus(status), present);
    QCOMPARE(presenceOf(test::testConnection(), PersonKind::Learner, learner).present, present);
    QCOMPARE(attackCount(
                 QStringLiteral("SELECT %1").arg(presentPersonSql(PersonKind::Learner, QStringLiteral("?"))),
                 {learner}),
        present ? 1 : 0);
}

void TestAttackDepartures::registerListsWhomTheRuleTakesAsPresent_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("listed");
    QTest::newRow("Active") << "Active" << true;
    QTest::newRow("lower case") << "active" << true;
    QTest::newRow("trailing space") << "Active " << true;
    QTest::newRow("transferred") << "transferred" << false;
    QTest::newRow("empty") << "" << false;
}

// A learner whose Active was spelt otherwise was marked by her punch, yet
// the desk's register (its list and its streams) left her out with no
// word: she could be marked present by no teacher.
void TestAttackDepartures::registerListsWhomTheRuleTakesAsPresent()
{
    QFETCH(QString, status);
    QFETCH(bool, listed);
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 4"), QStringLiteral("Day"), status);
    QVERIFY(learner > 0);
    DatabaseManager &db = DatabaseManager::instance();
    const QList<AttendanceRecord> rows
        = db.classRegister(QStringLiteral("Grade 4"), QStringLiteral("East"), QStringLiteral("2026-03-16"));
    QCOMPARE(rows.size(), listed ? 1 : 0);
    QCOMPARE(db.registerStreams(QStringLiteral("Grade 4")).contains(QStringLiteral("East")), listed);
}

void TestAttackDepartures::statusChangedByAnotherDeskDuringTheWriteIsHeld_data()
{
    QTest::addColumn<int>("road");
    const QList<AttackRoad> all = attackRoads();
    for (int i = 0; i < all.size(); ++i) {
        if (QByteArray(all.at(i).name) != "punch")
            QTest::newRow(all.at(i).name) << i;
    }
}

// Another desk sets the learner Transferred while this desk's write for her
// is under way (its status read, its row not yet written): the row must not
// be written for a learner the file, once the write can take place, says
// has left.
void TestAttackDepartures::statusChangedByAnotherDeskDuringTheWriteIsHeld()
{
    QFETCH(int, road);
    const AttackRoad chosen = attackRoads().at(road);
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 4"), QStringLiteral("Boarding"));
    const QString table = QString::fromLatin1(chosen.table);
    const int before = attackCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    DeskHoldingAWrite other(
        QStringLiteral("UPDATE students SET status = 'Transferred' WHERE id = %1").arg(learner), 700);
    QVERIFY(other.holding());
    QString error;
    const bool wrote = chosen.write(learner, &error);
    QVERIFY(other.finished());
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT status FROM students WHERE id = ?"), {learner}).toString(),
        QStringLiteral("Transferred"));
    QVERIFY2(!wrote, qPrintable(QStringLiteral("written for a learner another desk had set Transferred")));
    QVERIFY(!error.isEmpty());
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), before);
}

// Another desk posts a register day for the learner while this desk's
// delete of her runs (its question answered): the delete waits for that
// write and is refused naming it, and the day is kept.
void TestAttackDepartures::referenceAddedByAnotherDeskDuringTheDeleteIsSeen()
{
    const int learner = test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    DatabaseManager &db = DatabaseManager::instance();
    QString refusal;
    QVERIFY(db.recordDeleteRefusal(QStringLiteral("students"), learner, &refusal));
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    DeskHoldingAWrite other(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) "
                                           "VALUES (%1, '2026-03-16', 'Present', '')")
                                .arg(learner),
        700);
    QVERIFY(other.holding());
    QString error;
    QVERIFY(!db.deleteStudent(learner, &error));
    QVERIFY(other.finished());
    QVERIFY2(error.contains(QStringLiteral("1 register day")), qPrintable(error));
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM students")), 1);
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);
}

// An older school file (its foreign keys cascade) on which another program
// made a report view over the payslips and the register: the schema pass
// rebuilt the tables, but the rename back to their names failed on the
// views, so the file kept its cascades on every open, with no word.
void TestAttackDepartures::olderFileWithAViewOverACascadingTableIsStillMadeToRefuse()
{
    const QString path = env->path(QStringLiteral("older/school.sqlite3"));
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("older"))));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery q(old);
        for (const SchemaObject &object : ownSchemaObjects()) {
            if (object.sql.isEmpty() || object.name.startsWith(QLatin1String("sqlite_")))
                continue;
            QString sql = object.sql;
            sql.replace(QLatin1String("ON DELETE RESTRICT"), QLatin1String("ON DELETE CASCADE"));
            QVERIFY2(q.exec(sql), qPrintable(sql + q.lastError().text()));
        }
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO students (id, admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, created_at) VALUES "
            "(1, 'ADM-001', 'Amina Wanjiru', 'F', '', '', 'Grade 4', 'East', '', 'Day', '', '', '', 'x')")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (1, '2026-03-02', "
            "'Present', '')")));
        QVERIFY(q.exec(QStringLiteral("CREATE VIEW register_report AS SELECT s.full_name, a.att_date, "
                                      "a.status FROM attendance a JOIN students s ON s.id = a.student_id")));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    QVERIFY(DatabaseManager::instance().initialize(path));
    QCOMPARE(
        attackCount(QStringLiteral("SELECT COUNT(*) FROM sqlite_master m, pragma_foreign_key_list(m.name) p "
                                   "WHERE m.type = 'table' AND UPPER(p.on_delete) = 'CASCADE'")),
        0);
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);
    // The other program's view reads the rebuilt table.
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM register_report")), 1);
    QSqlQuery refused(test::testConnection());
    QVERIFY(!refused.exec(QStringLiteral("DELETE FROM students WHERE id = 1")));
    QCOMPARE(attackCount(QStringLiteral("SELECT COUNT(*) FROM attendance")), 1);
}

QTEST_GUILESS_MAIN(TestAttackDepartures)
#include "tst_attackdepartures.moc"
