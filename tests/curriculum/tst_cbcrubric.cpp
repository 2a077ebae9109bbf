/*
 * Checks the conversion of a percentage into a rubric level and the fixed lists of competencies,
 * grades, learning areas, pathways, systems and houses. Two tests are table-driven: Qt Test runs
 * the _data slot first, then calls the slot of the same name once for each row, which fetches its
 * columns by name. The class has no data members, so the tests hand nothing to one another.
 */
#include "core/curriculum/CbcRubric.h"

#include <QtTest>
#include <limits>

using namespace orvanta;

class TestCbcRubric : public QObject
{
    Q_OBJECT

private slots:
    void rubricLevels_data();
    void rubricLevels();
    void levelsPairLabelsButDifferOtherwise();
    void fixedLists();
    void listsForSystem_data();
    void listsForSystem();
};

void TestCbcRubric::rubricLevels_data()
{
    // QFETCH in rubricLevels() repeats these names and types. A mismatch shows up at run time, not
    // when compiling, so change both places together.
    QTest::addColumn<double>("percentage");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QString>("colour");

    struct Level
    {
        // Lowest percentage that still earns the level; the bound itself is included.
        double bound;
        const char *code;
        int points;
        const char *label;
        const char *descriptor;
        const char *colour;
    };
    // Ordered from best to worst. The loop below relies on it, taking levels[i + 1] as the level
    // just under levels[i].
    const Level levels[] = {
        {90, "EE1", 8, "Exceeding Expectations", "Outstanding mastery of strand competencies", "#059669"},
        {80, "EE2", 7, "Exceeding Expectations", "Excellent application of learning outcomes", "#10b981"},
        {70, "ME1", 6, "Meeting Expectations", "Very good competency achievement", "#0284c7"},
        {60, "ME2", 5, "Meeting Expectations", "Good consistent understanding", "#0ea5e9"},
        {50, "AE1", 4, "Approaching Expectations", "Satisfactory progress; needs targeted practice",
            "#d97706"},
        {40, "AE2", 3, "Approaching Expectations", "Fair progress; requires remedial guidance", "#f59e0b"},
        {30, "BE1", 2, "Below Expectations", "Needs structured teacher intervention", "#dc2626"},
        {0, "BE2", 1, "Below Expectations", "Requires intensive foundational support", "#991b1b"},
    };
    // The level code is part of the row name, so "on bound" gives seven different names and a
    // failure shows which level broke.
    const auto add = [](const char *name, double percentage, const Level &level) {
        QTest::addRow("%s %s", name, level.code)
            << percentage << QString::fromLatin1(level.code) << level.points
            << QString::fromLatin1(level.label) << QString::fromLatin1(level.descriptor)
            << QString::fromLatin1(level.colour);
    };
    // Stops before the last level, which has no level beneath it. For i = 0 the rows are 90 -> EE1
    // and 89.99 -> EE2; for i = 6 they are 30 -> BE1 and 29.99 -> BE2.
    for (int i = 0; i < 7; ++i) {
        add("on bound", levels[i].bound, levels[i]);
        add("just below bound", levels[i].bound - 0.01, levels[i + 1]);
    }
    add("zero", 0.0, levels[7]);
    add("hundred", 100.0, levels[0]);
    // Input outside 0 to 100 is expected to give the nearest end level instead of an error: 150
    // gives EE1 and -20 gives BE2.
    add("above hundred", 150.0, levels[0]);
    add("negative", -20.0, levels[7]);
    // NaN compares false with every bound, so its result has to be fixed separately: it counts as
    // the lowest level.
    add("not a number", std::numeric_limits<double>::quiet_NaN(), levels[7]);
}

void TestCbcRubric::rubricLevels()
{
    QFETCH(double, percentage);
    QFETCH(QString, code);
    QFETCH(int, points);
    QFETCH(QString, label);
    QFETCH(QString, descriptor);
    QFETCH(QString, colour);

    const CbcRubricResult result = cbcRubricForScore(percentage);
    QCOMPARE(result.code, code);
    QCOMPARE(result.points, points);
    QCOMPARE(result.label, label);
    QCOMPARE(result.descriptor, descriptor);
    QCOMPARE(result.colour, colour);
}

void TestCbcRubric::levelsPairLabelsButDifferOtherwise()
{
    QStringList codes, descriptors, colours;
    // One percentage from inside each of the eight levels, away from the bounds.
    for (double percentage : {95.0, 85.0, 75.0, 65.0, 55.0, 45.0, 35.0, 10.0}) {
        const CbcRubricResult result = cbcRubricForScore(percentage);
        codes << result.code;
        descriptors << result.descriptor;
        colours << result.colour;
    }
    // removeDuplicates() returns how many entries it removed, so 0 means that the eight values
    // differ. Labels are left out because two neighbouring levels share one, as EE1 and EE2 do.
    QCOMPARE(codes.removeDuplicates(), 0);
    QCOMPARE(descriptors.removeDuplicates(), 0);
    QCOMPARE(colours.removeDuplicates(), 0);
}

void TestCbcRubric::fixedLists()
{
    QCOMPARE(cbcCoreCompetencies().size(), 7);
    QCOMPARE(cbcCoreCompetencies().first(), QStringLiteral("1. Communication & Collaboration"));
    QCOMPARE(cbcCoreCompetencies().last(), QStringLiteral("7. Learning to Learn"));
    QCOMPARE(cbcGradeLevels().size(), 14);
    // Index 7 is the eighth of 14 entries, which leaves six after it, ending with Grade 12. An
    // entry added or lost before Grade 6 shifts this position.
    QCOMPARE(cbcGradeLevels().at(7), QStringLiteral("Grade 6"));
    QCOMPARE(cbcGradeLevels().last(), QStringLiteral("Grade 12 (SSS)"));
    QCOMPARE(cbcLearningAreas().size(), 9);
    QCOMPARE(cbcLearningAreas().last(), QStringLiteral("Religious Education (CRE/IRE/HRE)"));
    QCOMPARE(cbcSeniorPathways().size(), 8);
    // The long dash is U+2014 with a blank on each side.
    QCOMPARE(cbcSeniorPathways().at(2),
        QString(QStringLiteral("STEM ") + QChar(0x2014) + QStringLiteral(" Pure & Applied Sciences")));
    // Compares the whole list, so the order of the systems is fixed as well as their names.
    QCOMPARE(cbcCurriculumSystems(),
        QStringList({QStringLiteral("Kenyan CBC (2-6-3-3-3)"), QStringLiteral("Kenyan 8-4-4 System"),
            QStringLiteral("British Cambridge / IGCSE")}));
    QCOMPARE(cbcSchoolHouses().size(), 8);
    QCOMPARE(cbcSchoolHouses().last(), QStringLiteral("Yellow"));
}

void TestCbcRubric::listsForSystem_data()
{
    QTest::addColumn<QString>("systemName");
    QTest::addColumn<int>("gradeCount");
    QTest::addColumn<QString>("firstGrade");
    QTest::addColumn<int>("areaCount");
    QTest::addColumn<QString>("firstArea");

    const QString standard1 = QStringLiteral("Standard 1");
    const QString year1 = QStringLiteral("Year 1 (Key Stage 1)");
    const QString cambridgeMaths = QStringLiteral("Cambridge Mathematics");
    const QString maths = QStringLiteral("Mathematics");
    const QString pp1 = QStringLiteral("PP1");
    // The system is recognised inside the text whatever its case.
    QTest::newRow("8-4-4 in lower case")
        << QStringLiteral("kenyan 8-4-4 system") << 12 << standard1 << 7 << maths;
    QTest::newRow("IGCSE alone") << QStringLiteral("igcse") << 13 << year1 << 8 << cambridgeMaths;
    QTest::newRow("Cambridge") << QStringLiteral("British Cambridge / IGCSE") << 13 << year1 << 8
                               << cambridgeMaths;
    // A text that names both systems gets the 8-4-4 lists, although Cambridge stands first in it.
    QTest::newRow("both names: 8-4-4 first")
        << QStringLiteral("Cambridge or 8-4-4") << 12 << standard1 << 7 << maths;
    QTest::newRow("CBC") << QStringLiteral("Kenyan CBC (2-6-3-3-3)") << 14 << pp1 << 9 << maths;
    // Without a system name the CBC lists are expected, the same as in the row above.
    QTest::newRow("empty") << QString() << 14 << pp1 << 9 << maths;
}

void TestCbcRubric::listsForSystem()
{
    QFETCH(QString, systemName);
    QFETCH(int, gradeCount);
    QFETCH(QString, firstGrade);
    QFETCH(int, areaCount);
    QFETCH(QString, firstArea);

    const QStringList grades = cbcGradeLevelsForSystem(systemName);
    const QStringList areas = cbcLearningAreasForSystem(systemName);
    // QCOMPARE leaves the function when it fails, so checking the size first keeps first() from
    // being called on an empty list.
    QCOMPARE(grades.size(), gradeCount);
    QCOMPARE(grades.first(), firstGrade);
    QCOMPARE(areas.size(), areaCount);
    QCOMPARE(areas.first(), firstArea);
}

// Starts a QCoreApplication rather than a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCbcRubric)
#include "tst_cbcrubric.moc"
