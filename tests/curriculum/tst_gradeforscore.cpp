/*
 * Holds an independent copy of the grading scales and checks the catalogue's grading against it.
 * For each scale, scores on and around every boundary, and scores outside the normal range, have
 * to return the expected row with all its fields. Further tests cover the ways a curriculum can be
 * named, and compare the grading with the bands the catalogue itself publishes. Row positions link
 * the data to the table, so the order of rows within a scale matters. The shared catalogue is
 * reset before each data row.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace orvanta;

namespace {

// One grade of a scale. A score belongs to the first row, from the top, whose lower bound it
// reaches.
struct ExpectedRow
{
    double lowerBound; // the last row takes every score below the others
    // The texts are UTF-16 literals, so accented French wording does not depend on the compiler's
    // narrow character set. They are converted with QString::fromUtf16 when compared.
    const char16_t *grade;
    const char16_t *label;
    const char16_t *descriptor;
    // Not a position or a rank: American A+ and A both carry 4.0, and fractions such as 3.7 occur.
    double points;
    // Compared as text, so the case of the hex letters counts. Neighbouring rows may share a
    // colour.
    const char16_t *colour;
    // Stored per row because the pass mark differs by scale: it starts at 40 for kenyan_844, 50
    // for ib_international and 70 for american_k12.
    bool passed;
};

// The scale of one curriculum, with its rows from the highest bound down to a last row that
// catches the rest.
struct ExpectedScale
{
    // Plain ASCII, used both for the lookup by id and for the printf-style names of the data rows.
    const char *curriculumId;
    QList<ExpectedRow> rows;
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid for the callers.
const QList<ExpectedScale> &expectedScales()
{
    // Keep the rows of each scale in descending order of bound. bandEdges_data() takes the row
    // after a boundary as the one just below it, and the last row as the one for failing scores.
    static const QList<ExpectedScale> scales = {
        {"kenyan_844",
            {
                {80, u"A", u"Distinction", u"Superior mastery of KCSE syllabus", 12, u"#059669", true},
                {75, u"A-", u"Distinction", u"Excellent mastery of core syllabus outcomes", 11, u"#059669",
                    true},
                {70, u"B+", u"Credit Plus", u"Very strong analytical performance", 10, u"#10b981", true},
                {65, u"B", u"Credit", u"Strong command of subject principles", 9, u"#0284c7", true},
                {60, u"B-", u"Credit", u"Above average academic attainment", 8, u"#0ea5e9", true},
                {55, u"C+", u"Credit", u"Good university-entry qualifying grade", 7, u"#38bdf8", true},
                {50, u"C", u"Pass", u"Competent attainment of key objectives", 6, u"#d97706", true},
                {45, u"C-", u"Pass", u"Fair foundational grasp; needs consolidation", 5, u"#f59e0b", true},
                {40, u"D+", u"Weak Pass", u"Borderline pass requiring guided revision", 4, u"#fbbf24", true},
                {35, u"D", u"Below Avg", u"Below average attainment; remedial coaching advised", 3,
                    u"#ea580c", false},
                {30, u"D-", u"Poor", u"Minimal conceptual understanding", 2, u"#dc2626", false},
                {0, u"E", u"Fail", u"Syllabus outcomes not achieved; intensive intervention required", 1,
                    u"#991b1b", false},
            }},
        {"british_cambridge",
            {
                {90, u"9 (A*)", u"Distinction", u"Exceptional academic performance exceeding standard", 9,
                    u"#059669", true},
                {80, u"8 (A*)", u"Distinction", u"Outstanding mastery of syllabus topics", 8, u"#10b981",
                    true},
                {70, u"7 (A)", u"Excellent", u"Very high conceptual understanding and critical insight", 7,
                    u"#0284c7", true},
                {60, u"6 (B)", u"Strong Pass", u"Good solid grasp of subject content", 6, u"#0ea5e9", true},
                {50, u"5 (C+)", u"Standard Pass", u"Consistent competence across core topics", 5, u"#d97706",
                    true},
                {40, u"4 (C)", u"Pass", u"Minimum recognized passing grade for IGCSE", 4, u"#f59e0b", true},
                {30, u"3 (D)", u"Narrow Fail", u"Requires targeted intervention and revision", 3, u"#ea580c",
                    false},
                {20, u"2 (E)", u"Fail", u"Significant learning deficits across syllabus", 2, u"#dc2626",
                    false},
                {0, u"U", u"Ungraded", u"Work fails to meet minimum measurable criteria", 0, u"#991b1b",
                    false},
            }},
        {"ib_international",
            {
                {88, u"7", u"Excellent", u"Consistent and thorough understanding of the required knowledge",
                    7, u"#059669", true},
                {76, u"6", u"Very Good", u"Substantial knowledge and critical analysis demonstrated", 6,
                    u"#10b981", true},
                {64, u"5", u"Good", u"Sound understanding of the important concepts", 5, u"#0284c7", true},
                {50, u"4", u"Satisfactory", u"A general understanding of the required concepts", 4,
                    u"#0ea5e9", true},
                {38, u"3", u"Mediocre", u"Limited achievement against objectives", 3, u"#d97706", false},
                {26, u"2", u"Poor", u"Very limited competence demonstrated", 2, u"#dc2626", false},
                {0, u"1", u"Very Poor", u"Minimal achievement; urgent remediation required", 1, u"#991b1b",
                    false},
            }},
        {"american_k12",
            {
                {97, u"A+", u"Exemplary", u"Mastery of standard competencies", 4.0, u"#059669", true},
                {93, u"A", u"Excellent", u"Outstanding academic achievement", 4.0, u"#059669", true},
                {90, u"A-", u"Superior", u"Superior achievement above grade level", 3.7, u"#10b981", true},
                {87, u"B+", u"Very Good", u"Above average academic competence", 3.3, u"#0284c7", true},
                {83, u"B", u"Good", u"Solid performance meeting high standards", 3.0, u"#0ea5e9", true},
                {80, u"B-", u"Proficient", u"Competent and steady subject mastery", 2.7, u"#38bdf8", true},
                {77, u"C+", u"Satisfactory", u"Adequate knowledge of course standards", 2.3, u"#d97706",
                    true},
                {73, u"C", u"Average", u"Satisfactory completion of course objectives", 2.0, u"#f59e0b",
                    true},
                {70, u"C-", u"Passing", u"Meets minimum threshold for course credit", 1.7, u"#fbbf24", true},
                {65, u"D+", u"Poor", u"Marginal performance; needs support", 1.3, u"#ea580c", false},
                {60, u"D", u"Deficient", u"Passing without credit recommendation", 1.0, u"#f97316", false},
                {0, u"F", u"Failing", u"Fails to meet course credit requirements", 0.0, u"#dc2626", false},
            }},
        {"indian_cbse",
            {
                {91, u"A1", u"Top Outstanding", u"Top 1/8th of passed cohort candidates", 10, u"#059669",
                    true},
                {81, u"A2", u"Excellent", u"Next 1/8th of passed candidates", 9, u"#10b981", true},
                {71, u"B1", u"Very Good", u"Next 1/8th of passed candidates", 8, u"#0284c7", true},
                {61, u"B2", u"Good", u"Next 1/8th of passed candidates", 7, u"#0ea5e9", true},
                {51, u"C1", u"Above Average", u"Next 1/8th of passed candidates", 6, u"#d97706", true},
                {41, u"C2", u"Average", u"Next 1/8th of passed candidates", 5, u"#f59e0b", true},
                {33, u"D", u"Passing", u"Minimum qualifying passing grade", 4, u"#ea580c", true},
                {21, u"E1", u"Needs Remedial", u"Essential repeat / supplementary required", 2, u"#dc2626",
                    false},
                {0, u"E2", u"Fail", u"Unsuccessful in course requirements", 1, u"#991b1b", false},
            }},
        {"french_bac",
            {
                {80, u"16-20", u"Mention Très Bien", u"Excellente maîtrise des compétences disciplinaires",
                    18, u"#059669", true},
                {70, u"14-15", u"Mention Bien", u"Très bon travail, acquisition solide des savoirs", 15,
                    u"#10b981", true},
                {60, u"12-13", u"Mention Assez Bien", u"Bon ensemble, résultats réguliers et satisfaisants",
                    13, u"#0284c7", true},
                {50, u"10-11", u"Passable / Admis", u"Niveau moyen requis pour la validation du cycle", 11,
                    u"#d97706", true},
                {40, u"8-9", u"Insuffisant", u"Rattrapage nécessaire; résultats fragiles", 9, u"#ea580c",
                    false},
                {0, u"<8", u"Non Admis / Échec", u"Niveau insuffisant nécessitant un accompagnement intensif",
                    5, u"#dc2626", false},
            }},
        {"waec_west_africa",
            {
                {75, u"A1", u"Excellent", u"Outstanding academic excellence and mastery", 9, u"#059669",
                    true},
                {70, u"B2", u"Very Good", u"Very high standard of candidate work", 8, u"#10b981", true},
                {65, u"B3", u"Good", u"Solid and commendable understanding", 7, u"#0284c7", true},
                {60, u"C4", u"Credit", u"Credit grade meeting university entrance standard", 6, u"#0ea5e9",
                    true},
                {55, u"C5", u"Credit", u"Satisfactory credit pass", 5, u"#38bdf8", true},
                {50, u"C6", u"Credit", u"Standard credit threshold", 4, u"#d97706", true},
                {45, u"D7", u"Pass", u"Pass without credit classification", 3, u"#f59e0b", true},
                {40, u"E8", u"Pass", u"Weak pass; not suitable for prerequisite progression", 2, u"#ea580c",
                    true},
                {0, u"F9", u"Fail", u"Candidate failed to achieve passing standard", 1, u"#dc2626", false},
            }},
        {"generic",
            {
                {80, u"A", u"Distinction", u"Exceptional subject achievement", 4, u"#059669", true},
                {65, u"B", u"Merit", u"Very good command of subject content", 3, u"#0284c7", true},
                {50, u"C", u"Credit", u"Satisfactory attainment of course standards", 2, u"#d97706", true},
                {40, u"D", u"Pass", u"Minimum threshold achieved", 1, u"#ea580c", true},
                {0, u"F", u"Fail", u"Course objectives not attained", 0, u"#dc2626", false},
            }},
        {"kenyan_cbc",
            {
                {90, u"EE1", u"Exceeding Expectations", u"Outstanding mastery of strand competencies", 8,
                    u"#059669", true},
                {80, u"EE2", u"Exceeding Expectations", u"Excellent application of learning outcomes", 7,
                    u"#10b981", true},
                {70, u"ME1", u"Meeting Expectations", u"Very good competency achievement", 6, u"#0284c7",
                    true},
                {60, u"ME2", u"Meeting Expectations", u"Good consistent understanding", 5, u"#0ea5e9", true},
                {50, u"AE1", u"Approaching Expectations", u"Satisfactory progress; needs practice", 4,
                    u"#d97706", true},
                {40, u"AE2", u"Approaching Expectations", u"Fair progress; requires remedial help", 3,
                    u"#f59e0b", true},
                {30, u"BE1", u"Below Expectations", u"Needs structured teacher intervention", 2, u"#dc2626",
                    false},
                {0, u"BE2", u"Below Expectations", u"Requires intensive foundational support", 1, u"#991b1b",
                    false},
            }},
    };
    return scales;
}

// Finds a scale by its exact id; short names and other spellings are not resolved here, unlike in
// the catalogue.
const ExpectedScale &expectedScale(const QString &curriculumId)
{
    for (const ExpectedScale &scale : expectedScales()) {
        if (QLatin1String(scale.curriculumId) == curriculumId)
            return scale;
    }
    // Ends the program, so a mistyped id in a data table cannot pass unnoticed, and no return
    // value is needed after it.
    qFatal("no expected scale");
}

// Lower bound of a band's display range ("75-79%" -> 75).
double bandLowerBound(const QString &scoreRange)
{
    return scoreRange.section(QLatin1Char('-'), 0, 0).toDouble();
}

} // namespace

class TestGradeForScore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void bandEdges_data();
    void bandEdges();
    void identifierForms_data();
    void identifierForms();
    void scalesAgreeWithCatalogueBands_data();
    void scalesAgreeWithCatalogueBands();

private:
    // There is no cleanupTestCase here; the environment is released when the test object is
    // destroyed.
    std::unique_ptr<test::TestEnvironment> env;
};

void TestGradeForScore::initTestCase()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestGradeForScore::init()
{
    // identifierForms() changes the active curricula of the shared instance, so each data row has
    // to start from a reset catalogue.
    CurriculumCatalog::instance().resetForTests();
}

void TestGradeForScore::bandEdges_data()
{
    QTest::addColumn<QString>("curriculumId");
    QTest::addColumn<double>("score");
    QTest::addColumn<int>("row");

    // Small enough to stay inside the neighbouring row, yet it exposes rounding: in kenyan_844 a
    // score of 79.99 must stay A- and not become A.
    constexpr double step = 0.01;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const ExpectedScale &scale : expectedScales()) {
        const QString id = QString::fromLatin1(scale.curriculumId);
        // The last row has no boundary to a lower row, so the loop stops before it and its index
        // serves the scores that must fail.
        const int last = int(scale.rows.size()) - 1;
        // Puts id, label and score into the row name, for example "kenyan_844 just below 79.99",
        // so a failure shows its case directly.
        const auto add = [&](const char *what, double score, int row) {
            QTest::addRow("%s %s %g", scale.curriculumId, what, score) << id << score << row;
        };
        for (int i = 0; i < last; ++i) {
            const double bound = scale.rows.at(i).lowerBound;
            // For kenyan_844 and i = 0 the bound is 80: 79.99 expects row 1 (A-), while 80 and
            // 80.01 expect row 0 (A). Bounds are therefore inclusive.
            add("just below", bound - step, i + 1);
            add("on", bound, i);
            add("just above", bound + step, i);
        }
        // Zero reaches no bound except that of the last row, since the other bounds are above it.
        add("zero", 0.0, last);
        add("hundred", 100.0, 0);
        // Scores outside 0 to 100 are not rejected: below the range they get the last row, above
        // it the first.
        add("negative", -5.0, last);
        add("above hundred", 140.0, 0);
        add("minus infinity", -inf, last);
        add("plus infinity", inf, 0);
        // NaN compares false with every bound, so it has to end in the last row, which is a fail
        // in each scale. Testing for "below the bound" instead of "at least the bound" could turn
        // it into a top grade.
        add("not a number", nan, last);
    }
}

void TestGradeForScore::bandEdges()
{
    QFETCH(QString, curriculumId);
    QFETCH(double, score);
    QFETCH(int, row);

    // The row number from the data is an index into this scale's rows, so inserting or moving a
    // row shifts what the later indexes mean.
    const ExpectedRow &expected = expectedScale(curriculumId).rows.at(row);
    const CurriculumGradeResult result = CurriculumCatalog::instance().gradeForScore(score, curriculumId);
    // The grade comes first because QCOMPARE leaves the function at the first mismatch; a wrong
    // band is then reported by its grade and not by a side effect such as its colour.
    QCOMPARE(result.grade, QString::fromUtf16(expected.grade));
    QCOMPARE(result.label, QString::fromUtf16(expected.label));
    QCOMPARE(result.descriptor, QString::fromUtf16(expected.descriptor));
    // QCOMPARE compares doubles with a relative tolerance, so 3.7 need not match to the last bit.
    // Against an expected 0 only 0 itself passes.
    QCOMPARE(result.points, expected.points);
    QCOMPARE(result.colour, QString::fromUtf16(expected.colour));
    QCOMPARE(result.passed, expected.passed);
}

void TestGradeForScore::identifierForms_data()
{
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QString>("curriculumId");
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("grade");

    const QStringList cbc{QStringLiteral("kenyan_cbc")};
    // 85 is an A in the generic scale but EE2 in CBC, so the result shows that the first active
    // curriculum is the current one.
    QTest::newRow("empty uses the current curriculum")
        << QStringList{QStringLiteral("generic"), QStringLiteral("kenyan_cbc")} << QString() << 85.0
        << QStringLiteral("A");
    QTest::newRow("empty at start-up is CBC") << cbc << QString() << 85.0 << QStringLiteral("EE2");
    // Only CBC is active, where 85 would give EE2. Grading therefore works for a named curriculum
    // that is not active.
    QTest::newRow("short name IGCSE") << cbc << QStringLiteral("IGCSE") << 85.0 << QStringLiteral("8 (A*)");
    QTest::newRow("identifier in capitals")
        << cbc << QStringLiteral("KENYAN_844") << 85.0 << QStringLiteral("A");
    // 72 lies between the WAEC bounds 70 and 75, which gives B2; CBC would answer ME1.
    QTest::newRow("display name") << cbc << QStringLiteral("West African Curriculum (WAEC / WASSCE & BECE)")
                                  << 72.0 << QStringLiteral("B2");
    // An unknown name is treated like an empty one. 95 falls between the American bounds 93 and
    // 97, hence A.
    QTest::newRow("unrecognised uses the current curriculum")
        << QStringList{QStringLiteral("american_k12")} << QStringLiteral("foo") << 95.0
        << QStringLiteral("A");
    // 62 reaches the bound 60 but not 65, so it is D and not D+.
    QTest::newRow("american 62 is D") << cbc << QStringLiteral("american_k12") << 62.0 << QStringLiteral("D");
}

void TestGradeForScore::identifierForms()
{
    QFETCH(QStringList, active);
    QFETCH(QString, curriculumId);
    QFETCH(double, score);
    QFETCH(QString, grade);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Has to come before grading, because an empty or unknown id is graded by the current
    // curriculum.
    catalog.setActiveCurricula(active);
    QCOMPARE(catalog.gradeForScore(score, curriculumId).grade, grade);
}

// Where a scale and its curriculum's bands are meant to match row by row, a
// slip in either table shows up here.
void TestGradeForScore::scalesAgreeWithCatalogueBands_data()
{
    QTest::addColumn<QString>("curriculumId");
    // american_k12, indian_cbse and waec_west_africa are left out. An id added here needs bands
    // that agree with its scale in number, order, code, points, colour and label.
    for (const char *id :
        {"kenyan_cbc", "kenyan_844", "british_cambridge", "ib_international", "generic", "french_bac"}) {
        QTest::newRow(id) << QString::fromLatin1(id);
    }
}

void TestGradeForScore::scalesAgreeWithCatalogueBands()
{
    QFETCH(QString, curriculumId);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Holds its own list, so it stays valid even if curriculum() returns a temporary object.
    const QList<GradeBandDefinition> bands = catalog.curriculum(curriculumId).gradeBands;
    const QList<ExpectedRow> &rows = expectedScale(curriculumId).rows;
    // The loop runs over the bands only, so without this check a missing band at the end would go
    // unnoticed.
    QCOMPARE(bands.size(), rows.size());
    for (int i = 0; i < bands.size(); ++i) {
        const GradeBandDefinition &band = bands.at(i);
        // Grades the lowest score of the band, so a band shown as "75-79%" is graded at 75 and has
        // to return its own code. This ties the displayed range to the bounds used for grading.
        const CurriculumGradeResult grade
            = catalog.gradeForScore(bandLowerBound(band.scoreRange), curriculumId);
        // Both sides come from the catalogue here. The expected table supplies only the row count;
        // its contents are checked against the grading in bandEdges().
        QCOMPARE(grade.grade, band.code);
        QCOMPARE(grade.points, band.points);
        QCOMPARE(grade.colour, band.colour);
        // The French scale's last label adds "/ Échec" to the band's "Non Admis".
        if (curriculumId == QLatin1String("french_bac") && i == bands.size() - 1)
            QCOMPARE(grade.label, QStringLiteral("Non Admis / Échec"));
        else
            QCOMPARE(grade.label, band.descriptor);
    }
}

QTEST_GUILESS_MAIN(TestGradeForScore)
#include "tst_gradeforscore.moc"
