/*
 * Turns a score in percent into a grade with its label, descriptor, points, colour and pass flag.
 * A curriculum text is resolved to a catalogue entry, the entry's slot in m_scaleOfEntry gives a
 * position in the scale list, and that scale's rows are searched from the top down. prepareLookups
 * fills those slots through scaleIndexForId, so it has to run before the entries can lead to their
 * own scales. Position carries meaning twice here: rows stand from highest bound to lowest, and
 * the last scale serves identifiers that have none of their own.
 */
#include "core/curriculum/CurriculumCatalog.h"

#include <initializer_list>

namespace orvanta {

namespace {

// Plain literal form of a row, so that the tables below can be written as brace lists. The add
// lambda converts each one into a ScaleRow.
struct ScaleRowData
{
    // Inclusive, and in percent even where the grade text counts differently: the French row
    // "14-15" starts at 70, which is 14 out of 20.
    double lowerBound; // unused on the last row, which takes every score below the others
    const char16_t *grade;
    const char16_t *label;
    const char16_t *descriptor;
    // Comparable only within one scale: the top row is worth 12 in kenyan_844, 4.0 in american_k12
    // and 18 in french_bac.
    double points;
    const char16_t *colour;
    // Stated per row, since neither the bound nor the points imply it: a score of 40 passes in
    // kenyan_844 but fails in ib_international.
    bool passed;
};

// Keeps the finished result beside its bound, so that gradeForScore only has to pick a row and
// copy it.
struct ScaleRow
{
    double lowerBound;
    CurriculumGradeResult result;
};

// Rows must be in falling order of lowerBound and there must be at least one, because
// gradeForScore takes the first bound that is met and reads the last row without checking for an
// empty list.
struct GradeScale
{
    QString id;
    QList<ScaleRow> rows;
};

// The scales are fixed here rather than read from the catalogue's grade
// bands, which only describe a curriculum: three scales are finer than their
// bands. Built once, so grading a score copies implicitly shared texts and
// allocates nothing.
const QList<GradeScale> &gradeScales()
{
    // C++ runs the initialiser of a local static once, even when first calls come from several
    // threads. The list is const afterwards, so the returned reference can be read without a lock.
    static const QList<GradeScale> scales = [] {
        QList<GradeScale> result;
        // Appends in call order, and that order fixes the indexes kept in m_scaleOfEntry. A new
        // scale belongs above the call with nullptr, which has to stay last.
        const auto add = [&result](const char16_t *id, std::initializer_list<ScaleRowData> rows) {
            GradeScale scale;
            // The last scale passes nullptr and keeps an empty id. scaleIndexForId stops before
            // that entry, so its id is never compared.
            if (id)
                scale.id = QString::fromUtf16(id);
            for (const ScaleRowData &row : rows) {
                CurriculumGradeResult grade;
                grade.grade = QString::fromUtf16(row.grade);
                grade.label = QString::fromUtf16(row.label);
                grade.descriptor = QString::fromUtf16(row.descriptor);
                grade.points = row.points;
                grade.colour = QString::fromUtf16(row.colour);
                grade.passed = row.passed;
                scale.rows.append({row.lowerBound, grade});
            }
            result.append(scale);
        };
        // Bands are five points wide from 80 down to 30. A 37 lands in D and fails, while 40 is
        // the lowest score that passes.
        add(u"kenyan_844",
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
            });
        add(u"british_cambridge",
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
            });
        // The steps are uneven: 12 points apart, except for the 14 between 64 and 50. A 63 is
        // therefore still a "4", and passing starts at 50.
        add(u"ib_international",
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
            });
        // Here points above zero do not mean a pass: D+ and D carry 1.3 and 1.0 but are marked as
        // failed. A+ and A share 4.0, so points cannot be turned back into a grade.
        add(u"american_k12",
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
            });
        // The descriptors speak of shares of a cohort, but the row depends on the score alone:
        // each learner with 91 or more gets A1, however many there are.
        add(u"indian_cbse",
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
            });
        // Bounds are marks out of 20 times five. The grade is a range and the points one fixed
        // number for the row: 72 percent is 14.4 out of 20 and gives "14-15" with 15 points, and
        // so does 79 percent.
        add(u"french_bac",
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
            });
        // Points run against the digit in the grade, the two adding up to 10: A1 gives 9, C6 gives
        // 4 and F9 gives 1.
        add(u"waec_west_africa",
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
            });
        // Chosen only for the identifier "generic". An unknown identifier does not come here but
        // goes to the scale after it.
        add(u"generic",
            {
                {80, u"A", u"Distinction", u"Exceptional subject achievement", 4, u"#059669", true},
                {65, u"B", u"Merit", u"Very good command of subject content", 3, u"#0284c7", true},
                {50, u"C", u"Credit", u"Satisfactory attainment of course standards", 2, u"#d97706", true},
                {40, u"D", u"Pass", u"Minimum threshold achieved", 1, u"#ea580c", true},
                {0, u"F", u"Fail", u"Course objectives not attained", 0, u"#dc2626", false},
            });
        // Every other identifier, "kenyan_cbc" among them.
        add(nullptr,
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
            });
        return result;
    }();
    return scales;
}

} // namespace

// Compares identifiers exactly, including case, so it expects a catalogue id and not free text.
// prepareLookups calls it once per catalogue entry, which spares gradeForScore the string
// comparisons.
int CurriculumCatalog::scaleIndexForId(const QString &id)
{
    const QList<GradeScale> &scales = gradeScales();
    // The loop ends before this index, so the last scale is reached only when no named one
    // matches. An empty id ends here too.
    const int fallback = int(scales.size()) - 1;
    for (int i = 0; i < fallback; ++i) {
        if (scales.at(i).id == id)
            return i;
    }
    return fallback;
}

// Accepts free text as well as an identifier, because resolveIndex also matches names and
// keywords: "KCSE" is graded on the kenyan_844 scale if the catalogue has that entry.
CurriculumGradeResult CurriculumCatalog::gradeForScore(double score, const QString &curriculumId) const
{
    // No grade level is passed, so a text that matches nothing falls back to the current
    // curriculum, the same entry that an empty text selects.
    const int entry = curriculumId.isEmpty() ? currentIndex() : resolveIndex(curriculumId, QStringView());
    // m_scaleOfEntry runs parallel to the catalogue's entries. A negative index, or one beyond the
    // list as before prepareLookups has run, takes the last scale instead of reading out of range.
    const int scaleIndex = (entry >= 0 && entry < m_scaleOfEntry.size()) ? m_scaleOfEntry.at(entry)
                                                                         : scaleIndexForId(QString());
    const QList<ScaleRow> &rows = gradeScales().at(scaleIndex).rows;

    // Not rounded: 89.99 stays below 90. A NaN passes the clamp unchanged,
    // fails every bound and takes the last row.
    double value = score;
    // Scores out of range are graded, not rejected: -3 becomes 0 and takes the last row, 104
    // becomes 100 and takes the first.
    if (value < 0.0)
        value = 0.0;
    if (value > 100.0)
        value = 100.0;

    const qsizetype last = rows.size() - 1;
    // The first bound met is also the highest one met, because the rows fall. On kenyan_844, 74.9
    // misses 80 and 75, then meets 70 and gives B+. In rising order the 0 row would catch
    // everything.
    for (qsizetype i = 0; i < last; ++i) {
        if (rows.at(i).lowerBound <= value)
            return rows.at(i).result;
    }
    return rows.at(last).result;
}

} // namespace orvanta
