// Cohort analysis: the marks of one class or of the whole school, for one
// term of the current academic year, as cohort figures, learning-area rows
// with their item-analysis indices and learner rows with their bands.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvanta {

namespace {

// One mark as the analysis keeps it: its learner, its area (an index into
// the areas met), its score and points.
struct CohortMarkRow
{
    int studentId = 0;
    int area = 0;
    double score = 0.0;
    int points = 0;
};

// What the first mark of a learner or an area tells about it.
struct CohortFirstMark
{
    // Set for an area's entry and left empty for a learner's; the admission number and full name
    // below are the reverse. Both kinds carry the grade level and curriculum, which later choose
    // the grading scale.
    QString subject;
    QString admissionNo;
    QString fullName;
    QString gradeLevel;
    QString curriculumId;
};

// The population standard deviation (divided by the count) about `mean`.
double cohortPopulationSd(const QVector<double> &scores, double mean)
{
    // Without this an empty list would divide by zero. For 60 and 80 about a mean of 70 the
    // squares add up to 200, and the square root of 200 / 2 gives 10.
    if (scores.isEmpty())
        return 0.0;
    double squares = 0.0;
    for (double score : scores)
        squares += (score - mean) * (score - mean);
    return std::sqrt(squares / scores.size());
}

// Numbers in plan and recommendation texts never follow the interface
// language: a point as separator, no grouping.
QString cohortFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Expects the mean, the highest and lowest score and their areas to be set already. The middle
// band needs both the mean and the lowest mark at 60 or more: a mean of 68 with a lowest mark of
// 55 falls through to the remedial band. The top band looks at the mean alone.
void fillLearnerBand(StudentExamInsight &row)
{
    if (row.meanScore >= 80.0) {
        row.band = QStringLiteral("Gifted & Talented Exemplar (EE)");
        // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
        // inside an area's name is not taken for a place.
        row.supportPlan
            = QStringLiteral("Assign STEM/Pathway Olympiad mentorship & peer-coaching leadership; "
                             "sustain %1 (%2%).")
                  .arg(row.strongestArea, cohortFixed(row.highestScore, 0));
    } else if (row.meanScore >= 60.0 && row.lowestScore >= 60.0) {
        row.band = QStringLiteral("Core Competency Mastery (ME)");
        row.supportPlan
            = QStringLiteral("Target EE transition in %1 (currently %2%) via structured past-paper drills.")
                  .arg(row.weakestArea, cohortFixed(row.lowestScore, 0));
    } else {
        row.band = QStringLiteral("Targeted Remedial Watchlist");
        row.supportPlan
            = QStringLiteral("Priority remedial clinic in %1 (%2%) + individualized strand worksheet & "
                             "guardian review.")
                  .arg(row.weakestArea, cohortFixed(row.lowestScore, 0));
    }
}

// The mean alone chooses the wording, tested from the highest limit down; p and d are only
// printed. A mean of 72 gets the middle text, 71.9 the last one.
QString areaRecommendation(double mean, double p, double d)
{
    QString text;
    if (mean >= 85.0)
        text = QStringLiteral("Exceptional Mastery (p=%1, D=%2) — Introduce advanced KICD extension tasks & "
                              "practical projects.");
    else if (mean >= 72.0)
        text = QStringLiteral(
            "Strong Competency (p=%1, D=%2) — Reinforce Section B structured application questions.");
    else
        text = QStringLiteral(
            "Priority Strand Review (p=%1, D=%2) — Schedule departmental clinic & topic re-teaching.");
    return text.arg(cohortFixed(p, 2), cohortFixed(d, 2));
}

} // namespace

// Binds the static analysis to the application's own connection and the current academic year,
// which analyzeCohortOn leaves to its caller because it reads no settings.
ExamCohortAnalysis ExamAnalyzerEngine::analyzeCohort(
    const QString &className, const QString &term, double targetMean) const
{
    const DatabaseManager &db = DatabaseManager::instance();
    // The name is looked up first, so an unknown connection becomes an invalid QSqlDatabase; the
    // false argument keeps this call from opening a closed one.
    const QSqlDatabase database = QSqlDatabase::contains(db.connectionName())
        ? QSqlDatabase::database(db.connectionName(), false)
        : QSqlDatabase();
    ExamCohortAnalysis analysis
        = analyzeCohortOn(database, className, term, db.currentAcademicYear(), targetMean);
    // No term reads every term's marks; the report is headed with the current one.
    if (term.isEmpty())
        analysis.term = db.setting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    return analysis;
}

// Works in stages that depend on each other: load identities, collect the marks, group them by
// learner and area, rank the learners, then analyse the areas. The areas come last because their
// discrimination index needs the finished learner ranking.
ExamCohortAnalysis ExamAnalyzerEngine::analyzeCohortOn(const QSqlDatabase &database, const QString &className,
    const QString &term, const QString &academicYear, double targetMean)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    ExamCohortAnalysis analysis;
    analysis.className = className.isEmpty() ? QStringLiteral("All Classes / Whole School") : className;
    analysis.term = term;
    analysis.academicYear = academicYear;
    analysis.targetMean = targetMean;

    // Identities only supply names, gender and stream; the marks decide who is analysed. When the
    // class yields no identities the list is read again without a class, while the marks below are
    // still read for className.
    QList<StudentRecord> learnerList = DatabaseManager::learnerIdentitiesOn(database, className);
    if (learnerList.isEmpty())
        learnerList = DatabaseManager::learnerIdentitiesOn(database, QString());
    // Maps a learner's id to a position in learnerList, so the list must not be reordered or
    // changed from here on.
    QHash<int, int> learnerIndex;
    learnerIndex.reserve(learnerList.size());
    for (int i = 0; i < learnerList.size(); ++i)
        learnerIndex.insert(learnerList.at(i).id, i);

    // Only the year the report is headed with: the same term of earlier
    // years would otherwise be averaged into this year's figures. The marks
    // are kept as compact rows; the texts of a learner and of an area come
    // from their first mark.
    QVector<CohortMarkRow> marks;
    // areaIndex and areaFirst grow together: a subject's number is its position in areaFirst. The
    // third new subject gets 2, the size before its entry is appended, so the insert must come
    // before the append.
    QHash<QString, int> areaIndex;
    QVector<CohortFirstMark> areaFirst;
    QHash<int, CohortFirstMark> learnerFirst;
    DatabaseManager::visitAssessmentsOfYearOn(
        database, className, term, analysis.academicYear, [&](const AssessmentRecord &mark) {
            auto area = areaIndex.constFind(mark.subject);
            if (area == areaIndex.cend()) {
                area = areaIndex.insert(mark.subject, int(areaFirst.size()));
                areaFirst.append({mark.subject, QString(), QString(), mark.gradeLevel, mark.curriculumId});
            }
            if (!learnerFirst.contains(mark.studentId)) {
                learnerFirst.insert(mark.studentId,
                    {QString(), mark.admissionNo, mark.fullName, mark.gradeLevel, mark.curriculumId});
            }
            marks.append({mark.studentId, area.value(), mark.score, mark.points});
        });
    const int n = int(marks.size());
    analysis.assessmentCount = n;

    const QString cohortCurriculum = catalog.resolveCurriculumId(QString(), className);
    // Everything below divides by n or takes the first of a list, so a cohort without marks must
    // leave here. It gets the grade of a zero score and empty learner and area lists.
    if (n == 0) {
        const CurriculumGradeResult grade = catalog.gradeForScore(0.0, cohortCurriculum);
        analysis.meanGrade = grade.grade;
        analysis.meanGradeColour = grade.colour;
        return analysis;
    }

    // One pass: each mark to its learner and its area.
    QMap<int, QVector<int>> marksByLearner;
    QVector<QVector<int>> marksByArea(areaFirst.size());
    QVector<double> scores;
    scores.reserve(n);
    double scoreSum = 0.0;
    double pointSum = 0.0;
    int mastered = 0;
    int exceeding = 0;
    for (int i = 0; i < n; ++i) {
        const CohortMarkRow &mark = marks.at(i);
        // The groups hold positions in marks, not copies, so marks must stay unchanged once this
        // loop runs.
        marksByLearner[mark.studentId].append(i);
        marksByArea[mark.area].append(i);
        scores.append(mark.score);
        scoreSum += mark.score;
        pointSum += mark.points;
        // The two counts overlap: a mark of 80 or more raises both. Marks of 85, 60 and 59 give a
        // mastery rate of 66.7 and an exceeding rate of 33.3.
        if (mark.score >= 60.0)
            ++mastered;
        if (mark.score >= 80.0)
            ++exceeding;
    }

    // This mean is taken over marks, so a learner with more entries weighs more. Marks of 90 and
    // 70 for one learner and 50 for another give 70, while the average of the two learners' means
    // would be 65.
    analysis.meanScore = scoreSum / n;
    QVector<double> sorted = scores;
    std::sort(sorted.begin(), sorted.end());
    // Needs the sorted copy. An odd count gives the middle mark; an even count gives the upper of
    // the two middle ones, so 40, 50, 60, 70 gives 60.
    analysis.medianScore = sorted.at(n / 2);
    analysis.standardDeviation = cohortPopulationSd(scores, analysis.meanScore);
    analysis.meanPoints = pointSum / n;
    const CurriculumGradeResult cohortGrade = catalog.gradeForScore(analysis.meanScore, cohortCurriculum);
    analysis.meanGrade = cohortGrade.grade;
    analysis.meanGradeColour = cohortGrade.colour;
    analysis.masteryRate = 100.0 * mastered / n;
    analysis.exceedingRate = 100.0 * exceeding / n;
    // Negative when the cohort is below its target: a mean of 65 against 70 gives -5.
    analysis.gapToTarget = analysis.meanScore - analysis.targetMean;

    double girlsSum = 0.0;
    int girls = 0;
    double boysSum = 0.0;
    int boys = 0;
    analysis.learners.reserve(marksByLearner.size());
    for (auto it = marksByLearner.cbegin(); it != marksByLearner.cend(); ++it) {
        const QVector<int> &own = it.value();
        // The entry exists for each key here, since learnerFirst and marksByLearner are both
        // filled from the same marks.
        const CohortFirstMark &first = learnerFirst[it.key()];
        StudentExamInsight row;
        row.studentId = it.key();
        const auto known = learnerIndex.constFind(row.studentId);
        // The identity record wins over the texts stored with the mark, so the row shows the grade
        // level of that record. A learner not in learnerList is still reported, from the first
        // mark.
        if (known != learnerIndex.cend()) {
            const StudentRecord &learner = learnerList.at(known.value());
            row.admissionNo = learner.admissionNo;
            row.fullName = learner.fullName;
            row.gender = learner.gender;
            row.gradeLevel = learner.gradeLevel;
            row.stream = learner.stream;
        } else {
            row.admissionNo = first.admissionNo;
            row.fullName = first.fullName;
            row.gradeLevel = first.gradeLevel;
        }
        row.entries = int(own.size());
        // Starting values just outside 0 to 100 let the first mark set both ends, even a 0 or a
        // 100. The comparisons below are strict, so among equal marks the area met first is kept;
        // a learner with one mark has the same strongest and weakest area.
        double highest = -1.0;
        double lowest = 101.0;
        double points = 0.0;
        for (int index : own) {
            const CohortMarkRow &mark = marks.at(index);
            row.totalScore += mark.score;
            points += mark.points;
            if (mark.score > highest) {
                highest = mark.score;
                row.strongestArea = areaFirst.at(mark.area).subject;
            }
            if (mark.score < lowest) {
                lowest = mark.score;
                row.weakestArea = areaFirst.at(mark.area).subject;
            }
        }
        row.highestScore = highest;
        row.lowestScore = lowest;
        row.meanScore = row.totalScore / row.entries;
        row.meanPoints = points / row.entries;
        // The curriculum comes from the learner's first mark, but the grade level from the row,
        // which may be the identity record's.
        const CurriculumGradeResult grade = catalog.gradeForScore(
            row.meanScore, catalog.resolveCurriculumId(first.curriculumId, row.gradeLevel));
        row.grade = grade.grade;
        row.gradeColour = grade.colour;
        if (row.gender.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
            girlsSum += row.meanScore;
            ++girls;
        } else {
            boysSum += row.meanScore;
            ++boys;
        }
        // Must follow the score and area fields above, which the band and its plan text are built
        // from.
        fillLearnerBand(row);
        analysis.learners.append(row);
    }

    // The map delivered the learners by ascending id and the sort is stable, so equal means stay
    // in id order. They still get different ranks: two learners at 70 in front become 1 and 2.
    std::stable_sort(analysis.learners.begin(), analysis.learners.end(),
        [](const StudentExamInsight &a, const StudentExamInsight &b) { return a.meanScore > b.meanScore; });
    const int count = int(analysis.learners.size());
    for (int i = 0; i < count; ++i)
        analysis.learners[i].rank = i + 1;

    // These limits are separate from the bands: a mean of 75 with a lowest mark of 62 is in the
    // mastery band and still listed here. The rows are copies, so ranks must be set before this
    // loop.
    for (const StudentExamInsight &row : std::as_const(analysis.learners)) {
        if (row.meanScore < 72.0 || row.lowestScore < 65.0)
            analysis.supportLearners.append(row);
    }
    // When nobody falls under the limits, the last three of the ranking are listed: positions 2 to
    // 4 of five learners, or both of two.
    if (analysis.supportLearners.isEmpty()) {
        for (int i = std::max(0, count - 3); i < count; ++i)
            analysis.supportLearners.append(analysis.learners.at(i));
    }

    analysis.learnerCount = count;
    // Relies on the descending sort, and on n being above zero, which guarantees at least one
    // learner.
    analysis.highestLearnerMean = analysis.learners.first().meanScore;
    analysis.lowestLearnerMean = analysis.learners.last().meanScore;
    analysis.girlsMean = girls > 0 ? girlsSum / girls : 0.0;
    analysis.boysMean = boys > 0 ? boysSum / boys : 0.0;
    analysis.girlsCount = girls;
    analysis.boysCount = boys;

    // The upper and lower thirds of the ranking (one learner at least each;
    // a single learner is in both) give each area's discrimination.
    const int groupSize = std::max(1, count / 3);
    QSet<int> upper;
    QSet<int> lower;
    // Takes one learner from each end per step: ten learners give groups of three, ranks 1 to 3
    // and 8 to 10.
    for (int i = 0; i < groupSize && i < count; ++i) {
        upper.insert(analysis.learners.at(i).studentId);
        lower.insert(analysis.learners.at(count - 1 - i).studentId);
    }

    // Areas in the order of their subject texts.
    QVector<int> areaOrder(areaFirst.size());
    // Sorts positions and leaves areaFirst alone, because mark.area and marksByArea refer to its
    // original order. The subject order also settles ties in the final ranking by mean.
    std::iota(areaOrder.begin(), areaOrder.end(), 0);
    std::sort(areaOrder.begin(), areaOrder.end(),
        [&areaFirst](int a, int b) { return areaFirst.at(a).subject < areaFirst.at(b).subject; });
    analysis.learningAreas.reserve(areaOrder.size());
    for (int area : std::as_const(areaOrder)) {
        const QVector<int> &own = marksByArea.at(area);
        const CohortFirstMark &first = areaFirst.at(area);
        SubjectExamAnalysis row;
        row.learningArea = first.subject;
        row.entries = int(own.size());
        // The lowest starts at the top of the scale and the highest at the bottom, so that the
        // marks pull each to its real value.
        row.lowestScore = 100.0;
        row.highestScore = 0.0;
        double sum = 0.0;
        double points = 0.0;
        double upperSum = 0.0;
        int upperCount = 0;
        double lowerSum = 0.0;
        int lowerCount = 0;
        QVector<double> areaScores;
        areaScores.reserve(own.size());
        for (int index : own) {
            const CohortMarkRow &mark = marks.at(index);
            const double score = mark.score;
            areaScores.append(score);
            sum += score;
            points += mark.points;
            row.lowestScore = std::min(row.lowestScore, score);
            row.highestScore = std::max(row.highestScore, score);
            // Each mark falls into exactly one band, tested from the top, so the four counts add
            // up to the entries.
            if (score >= 80.0)
                ++row.eeCount;
            else if (score >= 60.0)
                ++row.meCount;
            else if (score >= 40.0)
                ++row.aeCount;
            else
                ++row.beCount;
            // Two separate tests, since the only learner of a cohort is in both groups and must
            // count in each.
            if (upper.contains(mark.studentId)) {
                upperSum += score;
                ++upperCount;
            }
            if (lower.contains(mark.studentId)) {
                lowerSum += score;
                ++lowerCount;
            }
        }
        row.meanScore = sum / row.entries;
        row.meanPoints = points / row.entries;
        row.standardDeviation = cohortPopulationSd(areaScores, row.meanScore);
        // One scale grades the whole area, that of its first mark, even when the marks come from
        // several grade levels.
        const CurriculumGradeResult grade = catalog.gradeForScore(
            row.meanScore, catalog.resolveCurriculumId(first.curriculumId, first.gradeLevel));
        row.grade = grade.grade;
        row.gradeColour = grade.colour;
        row.facilityIndex = std::clamp(row.meanScore / 100.0, 0.0, 1.0);
        // An area may have no marks from one of the groups; its own highest or lowest mark then
        // stands in for that group's mean.
        const double upperMean = upperCount > 0 ? upperSum / upperCount : row.highestScore;
        const double lowerMean = lowerCount > 0 ? lowerSum / lowerCount : row.lowestScore;
        // Group means of 85 and 50 give 0.35. Equal means, or a lower group that did better, are
        // raised to 0.05, so the index is never zero or negative.
        row.discriminationIndex = std::clamp((upperMean - lowerMean) / 100.0, 0.05, 0.95);
        row.recommendation = areaRecommendation(row.meanScore, row.facilityIndex, row.discriminationIndex);
        analysis.learningAreas.append(row);
    }
    // Ranks are given only after this sort; areas with equal means keep their subject order.
    std::stable_sort(analysis.learningAreas.begin(), analysis.learningAreas.end(),
        [](const SubjectExamAnalysis &a, const SubjectExamAnalysis &b) { return a.meanScore > b.meanScore; });
    for (int i = 0; i < analysis.learningAreas.size(); ++i)
        analysis.learningAreas[i].rank = i + 1;
    return analysis;
}

} // namespace orvanta
