#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using orvanta::test::execSql;
using orvanta::test::scalarOf;

namespace {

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

private:
    std::unique_ptr<test::TestEnvironment> env;
};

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
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2027"));
    QString error;
    QCOMPARE(CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"), &error), 1);
    QVERIFY(error.isNull());

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams WHERE capacity = 40 "
                                  "AND academic_year = '2027' AND curriculum_id = 'kenyan_cbc' "
                                  "AND class_teacher_id = 0 AND class_teacher_name = ''")),
        28);
    QStringList rooms;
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
    const int audited = count(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));
    catalog.provisionCurricula({QStringLiteral("kenyan_cbc")});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 9);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), audited);
}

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
    QCOMPARE(column(QStringLiteral("SELECT room FROM classes_and_streams WHERE curriculum_id = 'kenyan_844' "
                                   "ORDER BY id LIMIT 1")),
        QStringList{"Room 101"});
    // 14 CBC grades and 12 of 8-4-4, two streams each.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 52);
}

void TestProvisioning::laterCurriculumAvoidsTakenCodes()
{
    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    catalog.provisionCurriculum(QStringLiteral("kenyan_cbc"));
    catalog.provisionCurriculum(QStringLiteral("kenyan_844"));
    QCOMPARE(column(QStringLiteral("SELECT code FROM school_subjects WHERE curriculum_id = 'kenyan_844' "
                                   "ORDER BY sort_order")),
        (QStringList{"8-4-4-MATH1", "8-4-4-ENGL1", "8-4-4-KISW1", "BIOL", "CHEM", "PHYS", "HIST", "GEOG",
            "CREI", "BUSI", "8-4-4-AGRI1", "COMP"}));
    QCOMPARE(column(QStringLiteral("SELECT department FROM school_subjects WHERE code IN ('PHYS', 'COMP', "
                                   "'8-4-4-AGRI1') ORDER BY sort_order")),
        (QStringList{"Sciences & Technology", "Applied & Creative Arts", "Humanities & Social Sciences"}));
}

void TestProvisioning::gradeWithAnyStreamGetsNoMore()
{
    ClassStreamRecord east;
    east.curriculumId = QStringLiteral("kenyan_cbc");
    east.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    east.streamName = QStringLiteral("East");
    QVERIFY(DatabaseManager::instance().saveClassStream(east));
    SubjectRecord maths;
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
    QVERIFY(execSql(QStringLiteral("CREATE TRIGGER no_subjects BEFORE INSERT ON school_subjects "
                                   "BEGIN SELECT RAISE(ABORT, 'subjects are closed'); END")));
    QString error;
    QCOMPARE(CurriculumCatalog::instance().provisionCurriculum(QStringLiteral("kenyan_cbc"), &error), 1);
    QVERIFY2(error.contains(QStringLiteral("subjects are closed")), qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM classes_and_streams")), 28);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM school_subjects")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'SUBJECT_SAVED'")), 0);
}

QTEST_GUILESS_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
