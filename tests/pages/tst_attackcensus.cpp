// What a form says when the store refuses its save, tried from outside: the
// value another record holds is named as the user knows the field (never an
// internal column, never an expression index's name as if it were a field),
// a record removed by another road after the form's own check is said in
// words, and the driver's own text stays behind either for the log.
#include "core/database/DatabaseManager.h"
#include "core/database/SqlUtil.h"

#include "core/ui/LearnerPickerBox.h"

#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestAttackCensus : public QObject
{
    Q_OBJECT

private slots:
    void aRefusalOfTheStoreSaysItInWords_data();
    void aRefusalOfTheStoreSaysItInWords();
    void everyUniqueRuleOfTheSchoolNamesItsFields();
    void aLearnerRemovedByAnotherRoadIsSaidInWords();
    void aLearnerWhoLeftMeanwhileIsNamed_data();
    void aLearnerWhoLeftMeanwhileIsNamed();
    void batchStreamsPassOverALookAlikeStream_data();
    void batchStreamsPassOverALookAlikeStream();
};

namespace {
// The words a refusal puts before the user: what stands before the driver's
// bracketed text.
QString attackWordsOf(const QString &error)
{
    const qsizetype bracket = error.indexOf(QLatin1String(" ["));
    return bracket < 0 ? error : error.left(bracket);
}

// Runs `script` in python3 over the school file (argument 1), the values of
// `more` after it: another program writing the school meanwhile.
bool attackOtherRoad(const QString &file, const QString &script, const QStringList &more = {})
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return false;
    QProcess other;
    other.start(python,
        QStringList{QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1], timeout=5)\n") + script
                + QStringLiteral("\nc.commit()"),
            file}
            + more);
    if (!other.waitForFinished(30000) || other.exitCode() != 0) {
        qWarning("%s", other.readAllStandardError().constData());
        return false;
    }
    return true;
}
} // namespace

void TestAttackCensus::aRefusalOfTheStoreSaysItInWords_data()
{
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("neverSays");
    QTest::addColumn<QString>("keeps");

    QTest::newRow("a class's internal columns")
        << QStringList{QStringLiteral("CREATE TABLE classes (curriculum_id TEXT, grade_level TEXT, stream_name TEXT, "
                                      "UNIQUE(curriculum_id, grade_level, stream_name))"),
               QStringLiteral("INSERT INTO classes VALUES ('kenyan_cbc', 'Grade 4', 'East')")}
        << QStringLiteral("INSERT INTO classes VALUES ('kenyan_cbc', 'Grade 4', 'East')")
        << QStringLiteral("this curriculum, grade and stream") << QStringLiteral("curriculum id")
        << QStringLiteral("classes.curriculum_id");
    QTest::newRow("a learner's day of attendance")
        << QStringList{QStringLiteral("CREATE TABLE attendance (student_id INTEGER, att_date TEXT, "
                                      "UNIQUE(student_id, att_date))"),
               QStringLiteral("INSERT INTO attendance VALUES (4, '2026-03-02')")}
        << QStringLiteral("INSERT INTO attendance VALUES (4, '2026-03-02')")
        << QStringLiteral("this learner and date") << QStringLiteral("att date")
        << QStringLiteral("attendance.att_date");
    QTest::newRow("an expression index names no field")
        << QStringList{QStringLiteral("CREATE TABLE houses (house_name TEXT)"),
               QStringLiteral("CREATE UNIQUE INDEX houses_folded ON houses (lower(trim(house_name)))"),
               QStringLiteral("INSERT INTO houses VALUES ('Simba')")}
        << QStringLiteral("INSERT INTO houses VALUES (' simba')")
        << QStringLiteral("one of these values") << QStringLiteral("this index")
        << QStringLiteral("houses_folded");
    QTest::newRow("a column no refusal may name")
        << QStringList{QStringLiteral("CREATE TABLE keys (secret_digest TEXT UNIQUE)"),
               QStringLiteral("INSERT INTO keys VALUES ('ab')")}
        << QStringLiteral("INSERT INTO keys VALUES ('ab')") << QStringLiteral("one of these values")
        << QStringLiteral("secret digest") << QStringLiteral("keys.secret_digest");
    // A table name with a quote, brackets and a place-holder: the driver's
    // text is kept as it is, not filled in.
    QTest::newRow("the driver's text kept as it is")
        << QStringList{QStringLiteral("CREATE TABLE \"we'ird [%1]\" (club_name TEXT UNIQUE)"),
               QStringLiteral("INSERT INTO \"we'ird [%1]\" VALUES ('Debate')")}
        << QStringLiteral("INSERT INTO \"we'ird [%1]\" VALUES ('Debate')") << QStringLiteral("this club name")
        << QStringLiteral("club name and") << QStringLiteral("we'ird [%1].club_name");
    QTest::newRow("a record pointed at is gone")
        << QStringList{QStringLiteral("PRAGMA foreign_keys = ON"),
               QStringLiteral("CREATE TABLE students (id INTEGER PRIMARY KEY)"),
               QStringLiteral("CREATE TABLE fee_transactions (student_id INTEGER REFERENCES students(id))")}
        << QStringLiteral("INSERT INTO fee_transactions VALUES (9)") << QStringLiteral("was removed")
        << QStringLiteral("FOREIGN KEY constraint failed Unable") << QStringLiteral("FOREIGN KEY constraint failed");
    // An empty value the store needs is said through the same words: a
    // column the words do not know is "a value this record needs".
    QTest::newRow("an empty value of a known field")
        << QStringList{QStringLiteral("CREATE TABLE school_expenses (voucher_no TEXT NOT NULL)")}
        << QStringLiteral("INSERT INTO school_expenses VALUES (NULL)") << QStringLiteral("The voucher number was left empty")
        << QStringLiteral("voucher_no") << QStringLiteral("NOT NULL constraint failed: school_expenses.voucher_no");
    QTest::newRow("an empty value of a column no refusal may name")
        << QStringList{QStringLiteral("CREATE TABLE keys (secret_digest TEXT NOT NULL)")}
        << QStringLiteral("INSERT INTO keys VALUES (NULL)") << QStringLiteral("A value this record needs")
        << QStringLiteral("secret") << QStringLiteral("keys.secret_digest");
    // Another refusal is passed on as the driver gives it.
    QTest::newRow("a rule of the row's own")
        << QStringList{QStringLiteral("CREATE TABLE notes (body TEXT CHECK (length(body) > 3))")}
        << QStringLiteral("INSERT INTO notes VALUES ('ab')") << QStringLiteral("CHECK constraint failed")
        << QStringLiteral("Another record") << QStringLiteral("CHECK constraint failed");
}

void TestAttackCensus::aRefusalOfTheStoreSaysItInWords()
{
    QFETCH(QStringList, schema);
    QFETCH(QString, insert);
    QFETCH(QString, says);
    QFETCH(QString, neverSays);
    QFETCH(QString, keeps);
    const QString name = QStringLiteral("attackCensus");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &statement : schema)
            QVERIFY2(q.exec(statement), qPrintable(statement));
        q.prepare(insert);
        QString error;
        QVERIFY(!execPrepared(q, &error));
        QVERIFY2(attackWordsOf(error).contains(says), qPrintable(error));
        QVERIFY2(!attackWordsOf(error).contains(neverSays), qPrintable(error));
        QVERIFY2(error.contains(keeps), qPrintable(error));
    }
    QSqlDatabase::removeDatabase(name);
}

// Every unique rule of a real school, found from the file: a row taking a
// value another row holds is refused naming each of the rule's fields in
// words, never the column's own name.
void TestAttackCensus::everyUniqueRuleOfTheSchoolNamesItsFields()
{
    TestEnvironment env;
    env.freshDatabase();
    QSqlQuery tables(testConnection());
    QVERIFY(tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' ORDER BY name")));
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    QVERIFY(names.contains(QLatin1String("students")));
    QStringList unnamed;
    int rules = 0;
    for (const QString &table : names) {
        QSqlQuery indexes(testConnection());
        QVERIFY(indexes.exec(QStringLiteral("PRAGMA index_list(\"%1\")").arg(table)));
        while (indexes.next()) {
            if (indexes.value(2).toInt() != 1 || indexes.value(3).toString() == QLatin1String("pk"))
                continue;
            ++rules;
            QSqlQuery columns(testConnection());
            QVERIFY(columns.exec(QStringLiteral("PRAGMA index_info(\"%1\")").arg(indexes.value(1).toString())));
            while (columns.next()) {
                const QString column = columns.value(2).toString();
                const QString words = storeFieldInWords(column);
                if (words.isEmpty() || words.contains(QLatin1Char('_')))
                    unnamed << QStringLiteral("%1.%2").arg(table, column);
            }
        }
    }
    QVERIFY(rules > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    DatabaseManager::instance().close();
}

// The form's check that the learner still exists runs before its write; a
// learner removed by another process in between meets the store's refusal,
// which is said in words rather than as the driver's bare text.
void TestAttackCensus::aLearnerRemovedByAnotherRoadIsSaidInWords()
{
    ORVANTA_REQUIRE_AVAILABLE(!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(),
        QStringLiteral("python3 is not installed"));
    TestEnvironment env;
    const QString file = env.freshDatabase();
    const int amina = insertLearner(QStringLiteral("ADM-7001"), QStringLiteral("Amina Wanjiru"));
    QVERIFY(amina > 0);
    QVERIFY(attackOtherRoad(file, QStringLiteral("c.execute('DELETE FROM students WHERE id=?', (int(sys.argv[2]),))"),
        {QString::number(amina)}));
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (?, "
                             "'2026-03-02', 'Present', '')"));
    q.addBindValue(amina);
    QString error;
    QVERIFY(!execPrepared(q, &error));
    QVERIFY2(attackWordsOf(error).contains(QLatin1String("was removed")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("FOREIGN KEY constraint failed")), qPrintable(error));
    DatabaseManager::instance().close();
}

void TestAttackCensus::aLearnerWhoLeftMeanwhileIsNamed_data()
{
    QTest::addColumn<QString>("listedAs");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("named");
    QTest::newRow("removed") << QStringLiteral("Active")
                             << QStringLiteral("DELETE FROM students WHERE id=?") << QStringLiteral("removed");
    QTest::newRow("transferred") << QStringLiteral("Active")
                                 << QStringLiteral("UPDATE students SET status='Transferred' WHERE id=?")
                                 << QStringLiteral("marked Transferred");
    QTest::newRow("graduated") << QStringLiteral("Active")
                               << QStringLiteral("UPDATE students SET status='Graduated' WHERE id=?")
                               << QStringLiteral("marked Graduated");
    // A change that leaves the learner enrolled, and a list that offered a
    // graduate as one: saved.
    QTest::newRow("moved to another stream") << QStringLiteral("Active")
                                             << QStringLiteral("UPDATE students SET stream='West' WHERE id=?")
                                             << QString();
    QTest::newRow("listed as a graduate") << QStringLiteral("Graduated")
                                          << QStringLiteral("UPDATE students SET stream='West' WHERE id=?")
                                          << QString();
}

// The learner chosen on a form leaves the school by another road while the
// form is open: the form's check at save names what became of them.
void TestAttackCensus::aLearnerWhoLeftMeanwhileIsNamed()
{
    QFETCH(QString, listedAs);
    QFETCH(QString, meanwhile);
    QFETCH(QString, named);
    ORVANTA_REQUIRE_AVAILABLE(!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(),
        QStringLiteral("python3 is not installed"));
    TestEnvironment env;
    const QString file = env.freshDatabase();
    const int amina = insertLearner(QStringLiteral("ADM-7002"), QStringLiteral("Amina Wanjiru"),
        QStringLiteral("Grade 4"), QStringLiteral("Day"), listedAs);
    QVERIFY(amina > 0);
    QDialog form;
    auto *picker = new LearnerPickerBox(&form);
    picker->setLearners({DatabaseManager::instance().studentById(amina)},
        [](const StudentRecord &learner) {
            return QStringLiteral("%1 (%2)").arg(learner.fullName, learner.admissionNo);
        });
    picker->setCurrentIndex(0);
    QVERIFY(attackOtherRoad(file, QStringLiteral("c.execute(sys.argv[2], (int(sys.argv[3]),))"),
        {meanwhile, QString::number(amina)}));
    PromptScript prompts;
    if (!named.isEmpty())
        prompts.accept();
    const int chosen = picker->storedLearnerOrSay(&form, QStringLiteral("No Learner"), QStringLiteral("Choose one."));
    QCOMPARE(chosen, named.isEmpty() ? amina : 0);
    QCOMPARE(prompts.count(), named.isEmpty() ? 0 : 1);
    if (!named.isEmpty()) {
        QVERIFY2(prompts.last().text.contains(named), qPrintable(prompts.last().text));
        QVERIFY2(prompts.last().text.contains(QLatin1String("Amina Wanjiru (ADM-7002)")), qPrintable(prompts.last().text));
    }
    QCOMPARE(prompts.unexpected(), 0);
    DatabaseManager::instance().close();
}

void TestAttackCensus::batchStreamsPassOverALookAlikeStream_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("the same name") << QStringLiteral("East");
    QTest::newRow("another case") << QStringLiteral("east");
    QTest::newRow("spaces around") << QStringLiteral(" East ");
    QTest::newRow("all capitals") << QStringLiteral("EAST");
}

// A stream stored by another road while the batch form is open, written
// differently from the generator's own name: the generator passes over it,
// so the grade does not end with two streams a reader cannot tell apart.
void TestAttackCensus::batchStreamsPassOverALookAlikeStream()
{
    QFETCH(QString, stored);
    ORVANTA_REQUIRE_AVAILABLE(!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(),
        QStringLiteral("python3 is not installed"));
    TestEnvironment env;
    const QString file = env.freshDatabase();
    signInAs(QStringLiteral("Principal"));
    QVERIFY(attackOtherRoad(file,
        QStringLiteral("c.execute(\"INSERT INTO classes_and_streams (curriculum_id, grade_level, stream_name, "
                       "class_teacher_id, class_teacher_name, room, capacity, academic_year, created_at) VALUES "
                       "('kenyan_cbc', 'Grade 4', ?, 0, 'Unassigned', 'Room 4', 40, '2026', "
                       "'2026-01-05T08:00:00')\", (sys.argv[2],))"),
        {stored}));
    QString error;
    QVERIFY2(DatabaseManager::instance().generateClassStreams({QStringLiteral("Grade 4")},
                 {QStringLiteral("East"), QStringLiteral("West")}, 40, &error, QStringLiteral("kenyan_cbc")),
        qPrintable(error));
    QCOMPARE(scalarOf(QStringLiteral("SELECT count(*) FROM classes_and_streams WHERE grade_level = 'Grade 4' AND "
                                     "lower(trim(stream_name)) = 'east'"))
                 .toInt(),
        1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT count(*) FROM classes_and_streams WHERE grade_level = 'Grade 4' AND "
                                     "stream_name = 'West'"))
                 .toInt(),
        1);
    signInAs(QString(), QString(), 0, QString());
    DatabaseManager::instance().close();
}

QTEST_MAIN(TestAttackCensus)
#include "tst_attackcensus.moc"
