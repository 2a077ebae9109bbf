/*
 * Checks how opening an old database fills curriculum_id for learners stored without one. Each
 * test writes a file in the old shape over its own SQLite connection, gives the path to
 * DatabaseManager::initialize, which adds the column and fills it, and reads the column back in id
 * order. The expected values show the curriculum label deciding first, then the grade, with
 * kenyan_cbc when neither is known. The writing connection is gone before the manager opens the
 * file, and the shared curriculum catalogue is reset before each test.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace orvanta;

namespace {

// One row for writeOldDatabase. Where the table has the label column, a blank label must be an
// empty string and not a null one: a null QString is bound as SQL NULL, which the NOT NULL column
// refuses.
struct Learner
{
    QString curriculum; // null: the old table has no curriculum column
    QString gradeLevel;
};

// Writes a database the way older versions did: a students table without
// curriculum_id (and, when asked, without the curriculum label either).
void writeOldDatabase(const QString &path, const QList<Learner> &learners, bool withCurriculumColumn,
    const QStringList &extraStatements = {})
{
    const QString connection = QStringLiteral("old_shape_writer");
    {
        // The handle and the query live in this inner block so that both are destroyed before
        // removeDatabase runs; Qt warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The %1 at the end of the column list becomes either the curriculum column or nothing, so
        // one statement makes both old shapes. Neither has curriculum_id, which is what the
        // migration has to add.
        QVERIFY2(
            q.exec(QStringLiteral("CREATE TABLE students (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "admission_no TEXT UNIQUE NOT NULL, full_name TEXT NOT NULL, "
                                  "grade_level TEXT NOT NULL, stream TEXT NOT NULL, "
                                  "status TEXT NOT NULL DEFAULT 'Active', created_at TEXT NOT NULL%1)")
                       .arg(withCurriculumColumn ? QStringLiteral(", curriculum TEXT NOT NULL") : QString())),
            qPrintable(q.lastError().text()));
        int n = 0;
        for (const Learner &learner : learners) {
            // The counter keeps admission_no unique, and as the table starts empty it also equals
            // the id SQLite gives: the second learner is ADM-2 with id 2. The tests rely on this
            // when they name a row by id.
            ++n;
            if (withCurriculumColumn) {
                q.prepare(
                    QStringLiteral("INSERT INTO students (admission_no, full_name, grade_level, stream, "
                                   "created_at, curriculum) VALUES (?, ?, ?, 'East', '2024-01-08', ?)"));
            } else {
                q.prepare(
                    QStringLiteral("INSERT INTO students (admission_no, full_name, grade_level, stream, "
                                   "created_at) VALUES (?, ?, ?, 'East', '2024-01-08')"));
            }
            q.addBindValue(QStringLiteral("ADM-%1").arg(n));
            q.addBindValue(QStringLiteral("Learner %1").arg(n));
            q.addBindValue(learner.gradeLevel);
            // The fourth value is bound only when the statement has a fourth placeholder; the
            // count of bound values must match the statement prepared above.
            if (withCurriculumColumn)
                q.addBindValue(learner.curriculum);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        for (const QString &statement : extraStatements)
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// curriculum_id of every learner, in id order.
QStringList storedCurriculumIds()
{
    QStringList ids;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    // A failed query comes back as a one-element list with the error text, so the comparison in
    // the calling test fails and prints the reason.
    if (!q.exec(QStringLiteral("SELECT curriculum_id FROM students ORDER BY id")))
        return {QStringLiteral("query failed: ") + q.lastError().text()};
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

} // namespace

class TestStudentCurriculumBackfill : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and around each data row, so each
    // row starts with a new environment and a closed database.
    void init();
    void cleanup();

    void learnerWithoutIdentifier_data();
    void learnerWithoutIdentifier();
    void tableWithoutCurriculumLabel();
    void filledIdentifiersStayUntouched();
    void failedUpdateLeavesEveryRowForTheNextOpen();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestStudentCurriculumBackfill::init()
{
    env = std::make_unique<test::TestEnvironment>();
    // Closed here so that the initialize call in each test is a real open of the old file that the
    // test has just written.
    DatabaseManager::instance().close();
    // As at the first open of the program: the school's curricula are not
    // loaded yet, so only "kenyan_cbc" is active.
    CurriculumCatalog::instance().resetForTests();
}

void TestStudentCurriculumBackfill::cleanup()
{
    env.reset();
}

void TestStudentCurriculumBackfill::learnerWithoutIdentifier_data()
{
    QTest::addColumn<QString>("curriculum");
    QTest::addColumn<QString>("gradeLevel");
    QTest::addColumn<QString>("id");

    QTest::newRow("old default label") << "Kenyan CBC (2-6-3-3-3)"
                                       << "Grade 4"
                                       << "kenyan_cbc";
    // With no label the grade decides: "Form 3" belongs to the 8-4-4 system, while "Grade 4" in
    // the next row leads to CBC.
    QTest::newRow("blank label, 8-4-4 form") << ""
                                             << "Form 3"
                                             << "kenyan_844";
    QTest::newRow("blank label, CBC grade") << ""
                                            << "Grade 4"
                                            << "kenyan_cbc";
    // The two hints disagree here: "Grade 4" alone gives kenyan_cbc, as the row above shows, so
    // kenyan_844 can only come from the label.
    QTest::newRow("label wins over grade") << "Kenyan 8-4-4 System"
                                           << "Grade 4"
                                           << "kenyan_844";
    QTest::newRow("Cambridge label") << "British Cambridge / IGCSE"
                                     << ""
                                     << "british_cambridge";
    // A label of two spaces counts as blank, so the grade is still consulted.
    QTest::newRow("blank label, class hint") << "  "
                                             << "Class 7"
                                             << "indian_cbse";
    QTest::newRow("unknown label and grade") << "Montessori"
                                             << "Level 2"
                                             << "kenyan_cbc";
}

void TestStudentCurriculumBackfill::learnerWithoutIdentifier()
{
    QFETCH(QString, curriculum);
    QFETCH(QString, gradeLevel);
    QFETCH(QString, id);

    const QString path = env->path(QStringLiteral("old.sqlite3"));
    // The second learner has the same grade but a known CBC label. In the "Form 3" row the
    // expected pair is kenyan_844 and kenyan_cbc, which shows that each learner is worked out
    // alone and not once per grade.
    writeOldDatabase(
        path, {{curriculum, gradeLevel}, {QStringLiteral("Kenyan CBC (2-6-3-3-3)"), gradeLevel}}, true);
    QVERIFY(DatabaseManager::instance().initialize(path));
    QCOMPARE(storedCurriculumIds(), QStringList({id, QStringLiteral("kenyan_cbc")}));
    // A depth of 0 means the fill has ended its transaction; one left open would take later writes
    // on this connection into it.
    QCOMPARE(TransactionGuard::depth(DatabaseManager::instance().connectionName()), 0);
}

// The migration adds the label with its default text, so every learner of
// such a table is a CBC learner, whatever the grade says.
void TestStudentCurriculumBackfill::tableWithoutCurriculumLabel()
{
    const QString path = env->path(QStringLiteral("older.sqlite3"));
    // "Form 3" is chosen because it would give kenyan_844 if the label were blank; here the
    // default label must win.
    writeOldDatabase(
        path, {{QString(), QStringLiteral("Form 3")}, {QString(), QStringLiteral("PP1")}}, false);
    QVERIFY(DatabaseManager::instance().initialize(path));
    QCOMPARE(
        storedCurriculumIds(), QStringList({QStringLiteral("kenyan_cbc"), QStringLiteral("kenyan_cbc")}));
}

void TestStudentCurriculumBackfill::filledIdentifiersStayUntouched()
{
    const QString path = env->path(QStringLiteral("old.sqlite3"));
    writeOldDatabase(path,
        {{QStringLiteral(""), QStringLiteral("Form 3")}, {QStringLiteral(""), QStringLiteral("Grade 4")}},
        true);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(path));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    // The first open gave this learner a value from "Form 3". Replacing it with one the fill would
    // not choose makes a second fill of the row visible.
    QVERIFY(q.exec(QStringLiteral("UPDATE students SET curriculum_id = 'generic' WHERE id = 1")));
    db.close();

    // The active curricula change between the two opens, so the test also shows that a different
    // active set does not alter identifiers already stored.
    CurriculumCatalog::instance().setActiveCurricula({QStringLiteral("american_k12")});
    QVERIFY(db.initialize(path));
    QCOMPARE(storedCurriculumIds(), QStringList({QStringLiteral("generic"), QStringLiteral("kenyan_cbc")}));
}

// All learners are filled in one transaction: when one update is refused,
// none is kept, the open still succeeds, and the next open fills them all.
void TestStudentCurriculumBackfill::failedUpdateLeavesEveryRowForTheNextOpen()
{
    const QString path = env->path(QStringLiteral("old.sqlite3"));
    writeOldDatabase(path,
        {{QStringLiteral(""), QStringLiteral("Form 1")}, {QStringLiteral(""), QStringLiteral("Year 9")},
            {QStringLiteral(""), QStringLiteral("JSS 1")}},
        true);
    {
        // The refusing trigger needs the column the migration adds; add both
        // here exactly as the migration would.
        const QString connection = QStringLiteral("trigger_writer");
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            // The empty default leaves all three learners unfilled, and initialize must then cope
            // with a column that already exists.
            QVERIFY(q.exec(
                QStringLiteral("ALTER TABLE students ADD COLUMN curriculum_id TEXT NOT NULL DEFAULT ''")));
            // The trigger fires only for updates that set curriculum_id, and only for learner 2.
            // RAISE(ABORT) undoes the refused statement but leaves the surrounding transaction
            // open, so the rollback is up to the code that does the fill.
            QVERIFY(q.exec(
                QStringLiteral("CREATE TRIGGER refuse_second BEFORE UPDATE OF curriculum_id ON students "
                               "WHEN NEW.id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(path));
    // The trigger does not refuse learners 1 and 3, so their empty values show that nothing of the
    // failed transaction was kept. A null QString equals an empty one in this comparison.
    QCOMPARE(storedCurriculumIds(), QStringList({QString(), QString(), QString()}));
    QCOMPARE(TransactionGuard::depth(db.connectionName()), 0);

    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_second")));
    db.close();
    QVERIFY(db.initialize(path));
    // With the trigger gone, the same file is filled from the grades alone: "Form 1", "Year 9" and
    // "JSS 1" each lead to a different curriculum.
    QCOMPARE(storedCurriculumIds(),
        QStringList({QStringLiteral("kenyan_844"), QStringLiteral("british_cambridge"),
            QStringLiteral("waec_west_africa")}));
}

// The tests need no window, so the main function creates a QCoreApplication. The moc include below
// is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestStudentCurriculumBackfill)
#include "tst_studentcurriculumbackfill.moc"
