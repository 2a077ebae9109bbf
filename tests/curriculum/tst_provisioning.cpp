/*
 * Checks which classes and subjects CurriculumCatalog writes to the database when a curriculum is
 * provisioned, and what it leaves alone on later runs. Each test starts from a new database and a
 * reset catalog, calls one of the provisioning methods and then reads the tables with plain SQL
 * over the test connection, so the results do not depend on the catalog's own getters. The
 * expected numbers rest on the built-in curricula: CBC has 14 grades and 9 subjects, 8-4-4 has 12
 * grades and 12 subjects, and each grade gets two streams.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::execSql;
using orvanta::test::scalarOf;

namespace {

// Returns the first column of every row as text, numbers included, in the order the query gives. A
// query that fails returns an empty list, which then differs from the expected values.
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

// Meant for COUNT queries and other single numbers; a value that can't be read as a number comes
// back as 0.
int count(const QString &sql)
{
    return scalarOf(sql).toInt();
}

} // namespace

class TestProvisioning : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cbcAloneOnEmptyDatabase();
    void secondRunCreatesNothing();
    void severalCurriculaPrefixTheirCodes();
    void laterCurriculumAvoidsTakenCodes();
    void gradeWithAnyStreamGetsNoMore();
    void refusedSavesDoNotStopTheRun();
    void chosenCurriculaAloneAreProvisioned_data();
    void chosenCurriculaAloneAreProvisioned();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

// The catalog is a singleton that lives on between tests, so it is reset here, after the new
// database is ready, and the active curricula of the previous test are not carried over.
void TestProvisioning::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    CurriculumCatalog::instance().resetForTests();
}

void TestProvisioning::cleanup()
{
    env.reset();
}

void TestProvisioning::cbcAloneOnEmptyDatabase()
{
    // Set before provisioning because new classes take their academic year from this setting; the
    // query below expects 2027 in all 28 rows.
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2027"));
    QString error;
    // The result is not the number of rows created: it is 1 here, where 28 classes and 9 subjects
    // appear, and again 1 in refusedSavesDoNotStopTheRun(), where no subject is saved.
    QCOMPARE(CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"), &error), 1);
    QVERIFY(error.isNull());

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    // Counts the classes again with the expected fields as conditions. Reaching 28 once more means
    // that no class differs in any of them.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE capacity = 40 "
                                  "AND academic_year = '2027' AND curriculum_id = 'kenyan_cbc' "
                                  "AND class_teacher_id = 0 AND class_teacher_name = ''")),
        28);
    QStringList rooms;
    // Rooms are numbered from 101 in the order the classes are created, one room per stream, so 28
    // classes end at Room 128.
    for (int room = 101; room <= 128; ++room)
        rooms << QStringLiteral("Room %1").arg(room);
    QCOMPARE(column(QStringLiteral("SELECT room FROM classes_and_streams ORDER BY id")), rooms);
    QCOMPARE(column(QStringLiteral("SELECT DISTINCT stream_name FROM classes_and_streams ORDER BY id")),
        (QStringList{"East", "West"}));

    QCOMPARE(column(QStringLiteral("SELECT code FROM school_subjects ORDER BY sort_order")),
        (QStringList{"MATH", "ENGL", "KISW", "INTE", "SOCI", "PRET", "AGRI", "CREA", "RELI"}));
    QCOMPARE(column(QStringLiteral("SELECT department FROM school_subjects ORDER BY sort_order")),
        (QStringList{"Mathematics & Computing", "Languages & Literature", "Languages & Literature",
            "Sciences & Technology", "Humanities & Social Sciences", "Applied & Creative Arts",
            "Applied & Creative Arts", "Applied & Creative Arts", "Humanities & Social Sciences"}));
    QCOMPARE(column(QStringLiteral("SELECT sort_order FROM school_subjects ORDER BY id")),
        (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE applicable_grades = 'CBC Grades' "
                             "AND category = 'Compulsory' AND weekly_lessons = 5 AND status = 'Active'")),
        9);
}

void TestProvisioning::secondRunCreatesNothing()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    // Taken between the two runs. An equal count afterwards shows that the second run neither
    // saved rows again nor logged anything, which equal row counts alone would not show.
    const int audited = count(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));
    catalog.provisionCurricula({QStringLiteral("kenyan_cbc")});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 9);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), audited);
}

// Two curricula provisioned together both get their name in front of the subject codes, so the
// mathematics of each can stand side by side as CBC-MATH and 8-4-4-MATH. CBC alone would have
// received plain MATH.
void TestProvisioning::severalCurriculaPrefixTheirCodes()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.provisionCurricula({QStringLiteral("kenyan_cbc"), QStringLiteral("kenyan_844")});
    QCOMPARE(catalog.activeCurriculumIds(), (QStringList{"kenyan_cbc", "kenyan_844"}));
    QCOMPARE(column(QStringLiteral("SELECT code FROM school_subjects WHERE curriculum_id = 'kenyan_cbc' "
                                   "ORDER BY sort_order LIMIT 2")),
        (QStringList{"CBC-MATH", "CBC-ENGL"}));
    QCOMPARE(column(QStringLiteral("SELECT code FROM school_subjects WHERE curriculum_id = 'kenyan_844' "
                                   "ORDER BY sort_order LIMIT 2")),
        (QStringList{"8-4-4-MATH", "8-4-4-ENGL"}));
    // Room numbers start again at 101 for each curriculum, so a room name is not unique across the
    // table.
    QCOMPARE(column(QStringLiteral("SELECT room FROM classes_and_streams WHERE curriculum_id = 'kenyan_844' "
                                   "ORDER BY id LIMIT 1")),
        QStringList{"Room 101"});
    // 14 CBC grades and 12 of 8-4-4, two streams each.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 52);
}

// Here CBC was provisioned alone and already holds the short codes. The second curriculum keeps a
// short code where it is free, such as BIOL, and where it is taken adds its prefix and a number:
// MATH becomes 8-4-4-MATH1. The codes of the first curriculum are not rewritten.
void TestProvisioning::laterCurriculumAvoidsTakenCodes()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    catalog.provisionCurriculum(QStringLiteral("kenyan_844"));
    QCOMPARE(column(QStringLiteral("SELECT code FROM school_subjects WHERE curriculum_id = 'kenyan_844' "
                                   "ORDER BY sort_order")),
        (QStringList{"8-4-4-MATH1", "8-4-4-ENGL1", "8-4-4-KISW1", "BIOL", "CHEM", "PHYS", "HIST", "GEOG",
            "CREI", "BUSI", "8-4-4-AGRI1", "COMP"}));
    // The rows come back by sort_order, not in the order of the IN list: PHYS is number 6,
    // 8-4-4-AGRI1 number 11 and COMP number 12.
    QCOMPARE(column(QStringLiteral("SELECT department FROM school_subjects WHERE code IN ('PHYS', 'COMP', "
                                   "'8-4-4-AGRI1') ORDER BY sort_order")),
        (QStringList{"Sciences & Technology", "Applied & Creative Arts", "Humanities & Social Sciences"}));
}

void TestProvisioning::gradeWithAnyStreamGetsNoMore()
{
    // One stream is enough for a grade to count as set up. Grade 7 keeps East and gets no West, so
    // the total is 13 grades with two streams plus this one, 27.
    ClassStreamRecord east;
    east.curriculumId = QStringLiteral("kenyan_cbc");
    east.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    east.streamName = QStringLiteral("East");
    QVERIFY(DatabaseManager::instance().saveClassStream(east));
    SubjectRecord maths;
    // Both the code and the letter case differ from what provisioning would write, MATH and a name
    // in normal case. The subject can therefore be recognised by its name alone, compared without
    // regard to case.
    maths.code = QStringLiteral("M1");
    maths.name = QStringLiteral("MATHEMATICS");
    QVERIFY(DatabaseManager::instance().saveSchoolSubject(maths));

    CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"));
    QCOMPARE(column(QStringLiteral("SELECT stream_name FROM classes_and_streams "
                                   "WHERE grade_level = 'Grade 7 (JSS)'")),
        QStringList{"East"});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 27);
    // The renamed-case subject counts as present and keeps its place: the
    // next subject is still number 2.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 9);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT sort_order FROM school_subjects WHERE code = 'ENGL'")).toInt(), 2);
}

void TestProvisioning::refusedSavesDoNotStopTheRun()
{
    // The trigger makes SQLite refuse each insert into the subjects table with this message, while
    // classes can still be saved. The run has to go on past the refusals, pass the message out
    // through error, and log no subject as saved.
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER no_subjects BEFORE INSERT ON school_subjects "
                                   "BEGIN SELECT RAISE(ABORT, 'subjects are closed'); END")));
    QString error;
    QCOMPARE(CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"), &error), 1);
    QVERIFY2(error.contains(QStringLiteral("subjects are closed")), qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'SUBJECT_SAVED'")), 0);
}

// The numbers are rows added by the tested call. CBC again gives 2, the two streams of the deleted
// grade, and no subjects because all 9 are still there. Choosing 8-4-4 gives 12 grades times 2
// streams, 24, and 12 subjects; if CBC were filled up as well, it would be 26 classes. A
// curriculum named twice counts once, and refusing one table leaves the other's number unchanged.
void TestProvisioning::chosenCurriculaAloneAreProvisioned_data()
{
    QTest::addColumn<QStringList>("running"); // active before, CBC provisioned, its PP1 deleted
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("classes");
    QTest::addColumn<int>("subjects");
    QTest::addColumn<QString>("refused"); // a table whose inserts are refused, or empty

    const QString cbc = QStringLiteral("kenyan_cbc");
    const QString k844 = QStringLiteral("kenyan_844");
    QTest::newRow("a running curriculum again")
        << QStringList{cbc} << QStringList{cbc} << 2 << 0 << QString();
    QTest::newRow("a new curriculum beside it")
        << QStringList{cbc, k844} << QStringList{k844} << 24 << 12 << QString();
    QTest::newRow("named twice") << QStringList{cbc, k844} << QStringList{k844, k844} << 24 << 12
                                 << QString();
    QTest::newRow("subjects refused")
        << QStringList{cbc, k844} << QStringList{k844} << 24 << 0 << QStringLiteral("school_subjects");
    QTest::newRow("classes refused") << QStringList{cbc, k844} << QStringList{k844} << 0 << 12
                                     << QStringLiteral("classes_and_streams");
}

// Provisioning every active curriculum at each apply gave back the classes a
// school had deleted; the report says what each chosen curriculum got.
void TestProvisioning::chosenCurriculaAloneAreProvisioned()
{
    QFETCH(QStringList, running);
    QFETCH(QStringList, chosen);
    QFETCH(int, classes);
    QFETCH(int, subjects);
    QFETCH(QString, refused);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // The order of these steps matters: CBC is provisioned while it is the sole curriculum, so its
    // subjects get codes without a prefix; then both streams of Grade 1 are removed, leaving 26
    // classes; then the active list is set. The trigger comes last, since earlier it would have
    // blocked the preparation too.
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    QVERIFY(execSql(QStringLiteral("DELETE FROM classes_and_streams WHERE grade_level = 'Grade 1'")));
    QVERIFY(catalog.setActiveCurricula(running));
    if (!refused.isEmpty()) {
        // The table name is put in as text because SQL has no placeholder for names, only for
        // values.
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON %1 "
                                       "BEGIN SELECT RAISE(ABORT, 'closed for the term'); END")
                            .arg(refused)));
    }
    const int classesBefore = count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams"));
    const int subjectsBefore = count(QStringLiteral("SELECT COUNT(*) FROM school_subjects"));

    const ProvisioningReport report = catalog.provisionChosenCurricula(chosen);
    // Provisioning chosen curricula leaves the active list as it was, even when the chosen ones
    // are just part of it.
    QCOMPARE(catalog.activeCurriculumIds(), running);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")) - classesBefore, classes);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")) - subjectsBefore, subjects);
    // Each row names a single curriculum, once or twice, so the report holds one entry. Its
    // numbers must match the rows really added, which also holds when inserts were refused.
    QCOMPARE(report.curricula.size(), 1);
    QCOMPARE(report.curricula.first().name, catalog.curriculum(chosen.first()).name);
    QCOMPARE(report.curricula.first().classes, classes);
    QCOMPARE(report.curricula.first().subjects, subjects);
    QCOMPARE(report.failed(), !refused.isEmpty());
    // The list of failures is read only after failed() is true, because first() needs an entry to
    // return.
    if (report.failed())
        QVERIFY2(report.failures.first().contains(QLatin1String("closed for the term")),
            qPrintable(report.failures.first()));
    // The CBC subjects of a school running two curricula keep their codes.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE code LIKE 'CBC-%'")), 0);
    // With two curricula active, the new subjects are prefixed from the start, so the code is
    // 8-4-4-MATH without the number seen in laterCurriculumAvoidsTakenCodes(). Rows that add no
    // subjects or run CBC alone have no such code to look for.
    if (subjects > 0 && running.size() > 1)
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects WHERE code = '8-4-4-MATH'")), 1);
}

QTEST_GUILESS_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
