// Attacks on the identity maps kept across another desk's commit while the
// digest of their rows stands: what the other desk stores (another type,
// the same bytes under other ids, a change undone in the same commit) and
// when it commits (between the digest and the map being read). Every look-up
// is compared with the statement that compares every row's key in SQL.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/IdentityHolders.h"
#include "core/database/SqlUtil.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QtTest>

#include <algorithm>
#include <sqlite3.h>

using namespace orvanta;
using namespace orvanta::test;

// Named: the tests of an area are built together.
namespace attackidentitydigest {

QSqlDatabase school()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

// What the map says (-1 when it gave no answer) and what SQL says.
QPair<QList<int>, QList<int>> lookUp(const IdentityColumn &where, const QString &written)
{
    const std::optional<QList<int>> kept
        = idsAtIdentityKey(school(), where, identityKey(where.kind, written));
    bool ok = false;
    QList<int> truth;
    for (const IdentityHolder &holder : identityHolders(school(), where, written, 0, &ok))
        truth.append(holder.id);
    QList<int> mapped = kept.value_or(QList<int>{-1});
    std::sort(mapped.begin(), mapped.end());
    return {mapped, truth};
}

void seedLearners()
{
    for (int i = 1; i <= 4; ++i)
        QVERIFY(insertLearner(QStringLiteral("ADM-%1").arg(i, 3, 10, QLatin1Char('0'))) > 0);
    execOrFail(QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, "
                              "grade_level, stream, pathway, boarding_status, guardian_name, guardian_phone, "
                              "guardian_email, status, created_at) SELECT '12', 'Twelve', gender, dob, "
                              "'UPI12', grade_level, stream, pathway, boarding_status, guardian_name, "
                              "guardian_phone, guardian_email, status, created_at FROM students LIMIT 1"));
}

// Runs another desk's script the moment the program's connection starts its
// `run`-th read of `sql` (counted from when it is armed): a commit that lands
// between two statements of one look-up.
struct CommitDuringRead
{
    QByteArray sql;
    int run = 0;
    QString script;
    int runsSeen = 0;
    sqlite3_stmt *last = nullptr;
    int lastSteps = 0;
    bool done = false;
    bool wrote = false;

    static int progress(void *self)
    {
        auto *spy = static_cast<CommitDuringRead *>(self);
        if (spy->done)
            return 0;
        sqlite3 *handle = sqliteHandleOf(school());
        for (sqlite3_stmt *s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s)) {
            if (!sqlite3_stmt_busy(s) || spy->sql != sqlite3_sql(s))
                continue;
            const int steps = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
            if (s != spy->last || steps < spy->lastSteps)
                ++spy->runsSeen;
            spy->last = s;
            spy->lastSteps = steps;
            // Past the statement's start: its read of the file has begun.
            if (spy->runsSeen == spy->run && steps >= 12) {
                spy->done = true;
                spy->wrote = otherDeskWrites(spy->script);
            }
            break;
        }
        return 0;
    }
};

class TestAttackIdentityDigest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aLookUpAnswersAsTheFileWould_data();
    void aLookUpAnswersAsTheFileWould();
    void aCommitBetweenTheDigestAndTheMapIsNotKept_data();
    void aCommitBetweenTheDigestAndTheMapIsNotKept();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAttackIdentityDigest::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestAttackIdentityDigest::cleanup()
{
    sqlite3 *handle = sqliteHandleOf(school());
    if (handle)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    env.reset();
}

void TestAttackIdentityDigest::aLookUpAnswersAsTheFileWould_data()
{
    // The other desk's script, in one commit; the numbers looked up after.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QStringList>("spellings");
    const QStringList numbers{QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-009"),
        QStringLiteral("12"), QStringLiteral("012"), QStringLiteral("12.0"), QStringLiteral("1 2")};
    // The digest stands: the map must too, and still answer.
    QTest::newRow("a number changed and changed back in one commit")
        << "UPDATE students SET admission_no = 'ADM-009' WHERE admission_no = 'ADM-001'; "
           "UPDATE students SET admission_no = 'ADM-001' WHERE admission_no = 'ADM-009'"
        << numbers;
    QTest::newRow("a name changed beside the numbers")
        << "UPDATE students SET full_name = 'Someone Else' WHERE admission_no = 'ADM-002'" << numbers;
    // The same bytes, another stored type.
    QTest::newRow("a text number stored as an integer")
        << "UPDATE students SET admission_no = 12 WHERE admission_no = '12'" << numbers;
    QTest::newRow("a text number stored as a real")
        << "UPDATE students SET admission_no = 12.0 WHERE admission_no = '12'" << numbers;
    QTest::newRow("a text number stored as bytes")
        << "UPDATE students SET admission_no = CAST('12' AS BLOB) WHERE admission_no = '12'" << numbers;
    // The same numbers, held by other rows.
    QTest::newRow("two learners' numbers swapped in one commit")
        << "UPDATE students SET admission_no = 'TMP' WHERE admission_no = 'ADM-001'; UPDATE students SET "
           "admission_no = 'ADM-001' WHERE admission_no = 'ADM-002'; UPDATE students SET admission_no = "
           "'ADM-002' WHERE admission_no = 'TMP'"
        << numbers;
    QTest::newRow("a learner's number moved to a new row")
        << "CREATE TEMP TABLE moved AS SELECT * FROM students WHERE admission_no = 'ADM-001'; DELETE FROM "
           "students WHERE admission_no = 'ADM-001'; UPDATE moved SET id = 50; INSERT INTO students SELECT "
           "* FROM moved"
        << numbers;
    QTest::newRow("a number REPLACEd under its own id")
        << "INSERT OR REPLACE INTO students SELECT * FROM students WHERE admission_no = 'ADM-002'; UPDATE "
           "students SET admission_no = 'ADM-009' WHERE admission_no = 'ADM-002'"
        << numbers;
    // A trigger another program left on the file writes the numbers.
    QTest::newRow("a trigger of another program writes a number")
        << "CREATE TRIGGER other_program AFTER UPDATE OF full_name ON students BEGIN UPDATE students SET "
           "admission_no = 'ADM-009' WHERE id = NEW.id; END; UPDATE students SET full_name = 'X' WHERE "
           "admission_no = 'ADM-003'"
        << numbers;
    QTest::newRow("a column added to the learners")
        << "ALTER TABLE students ADD COLUMN other_program TEXT; UPDATE students SET admission_no = "
           "'ADM-009' WHERE admission_no = 'ADM-004'"
        << numbers;
}

void TestAttackIdentityDigest::aLookUpAnswersAsTheFileWould()
{
    QFETCH(QString, write);
    QFETCH(QStringList, spellings);
    seedLearners();
    const IdentityColumn &where = kLearnerAdmissionNumbers;
    for (const QString &spelling : std::as_const(spellings)) {
        const auto [mapped, truth] = lookUp(where, spelling);
        QVERIFY2(mapped == truth, qPrintable(spelling));
    }
    QVERIFY(otherDeskWrites(write));
    // Twice: the first look keeps or makes the map, the second reads it.
    for (int look = 0; look < 2; ++look) {
        for (const QString &spelling : std::as_const(spellings)) {
            const auto [mapped, truth] = lookUp(where, spelling);
            QVERIFY2(mapped == truth, qPrintable(QStringLiteral("%1 (look %2)").arg(spelling).arg(look)));
        }
    }
}

void TestAttackIdentityDigest::aCommitBetweenTheDigestAndTheMapIsNotKept_data()
{
    // What the other desk writes first (B); what
    // it commits while the program reads B's digest (C); what it writes
    // after, back to B; the numbers looked up.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("spellings");
    QTest::newRow("a number changed while the digest is read, then back")
        << "UPDATE students SET admission_no = 'ADM-007' WHERE admission_no = 'ADM-001'"
        << "UPDATE students SET admission_no = 'ADM-008' WHERE admission_no = 'ADM-007'"
        << "UPDATE students SET admission_no = 'ADM-007' WHERE admission_no = 'ADM-008'"
        << QStringList{QStringLiteral("ADM-007"), QStringLiteral("ADM-008"), QStringLiteral("ADM-002")};
    QTest::newRow("a number moved to another learner while the digest is read, then back")
        << "UPDATE students SET admission_no = 'ADM-007' WHERE admission_no = 'ADM-001'"
        << "UPDATE students SET admission_no = 'ADM-001' WHERE admission_no = 'ADM-002'"
        << "UPDATE students SET admission_no = 'ADM-002' WHERE admission_no = 'ADM-001'"
        << QStringList{QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-007")};
}

void TestAttackIdentityDigest::aCommitBetweenTheDigestAndTheMapIsNotKept()
{
    QFETCH(QString, first);
    QFETCH(QString, during);
    QFETCH(QString, after);
    QFETCH(QStringList, spellings);
    seedLearners();
    const IdentityColumn &where = kLearnerAdmissionNumbers;
    for (const QString &spelling : std::as_const(spellings))
        QCOMPARE(lookUp(where, spelling).first, lookUp(where, spelling).second);
    QVERIFY(otherDeskWrites(first));
    // The look after B reads B's digest twice (to keep the map, then to make
    // it again); the other desk commits C inside the second, before the map
    // is read.
    CommitDuringRead spy;
    spy.sql = QByteArrayLiteral("SELECT id, admission_no FROM students");
    spy.run = 2;
    spy.script = during;
    sqlite3 *handle = sqliteHandleOf(school());
    QVERIFY(handle);
    sqlite3_progress_handler(handle, 1, &CommitDuringRead::progress, &spy);
    const std::optional<QList<int>> made
        = idsAtIdentityKey(school(), where, identityKey(where.kind, spellings[0]));
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    QVERIFY(made.has_value());
    QVERIFY2(spy.wrote, "the other desk did not write during the look-up");
    // Back to B before any look: the digest B had before C came; the map
    // must be C's no more.
    QVERIFY(otherDeskWrites(after));
    for (const QString &spelling : std::as_const(spellings)) {
        const auto [mapped, truth] = lookUp(where, spelling);
        QVERIFY2(mapped == truth, qPrintable(QStringLiteral("back at B: %1").arg(spelling)));
    }
}

} // namespace attackidentitydigest

QTEST_MAIN(attackidentitydigest::TestAttackIdentityDigest)
#include "tst_attackidentitydigest.moc"
