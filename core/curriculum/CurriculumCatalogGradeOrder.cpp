// The curricula's own order of grade levels, and which levels a school of a
// given type teaches.
#include "core/curriculum/CurriculumCatalog.h"

#include <QCollator>

#include <algorithm>

namespace orvanta {

int CurriculumCatalog::gradeRank(const QString &gradeLevel, const QString &curriculumId) const
{
    const QString grade = gradeLevel.trimmed();
    if (!curriculumId.isEmpty()) {
        const int own = curriculum(resolveCurriculumId(curriculumId)).gradeLevels.indexOf(grade);
        if (own >= 0)
            return own;
    }
    // A grade several curricula name takes its first place, the active
    // curricula counted first, so that the school's own order wins.
    QStringList order = activeGradeLevels();
    for (const CurriculumDefinition &definition : curricula) {
        for (const QString &entry : definition.gradeLevels) {
            if (!order.contains(entry))
                order.append(entry);
        }
    }
    return order.indexOf(grade);
}

QStringList CurriculumCatalog::inGradeOrder(const QStringList &gradeLevels) const
{
    struct Ranked
    {
        int rank;
        QString grade;
    };
    QList<Ranked> ranked;
    ranked.reserve(gradeLevels.size());
    for (const QString &grade : gradeLevels)
        ranked.append({gradeRank(grade), grade});
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(ranked.begin(), ranked.end(), [&collator](const Ranked &a, const Ranked &b) {
        if ((a.rank < 0) != (b.rank < 0))
            return b.rank < 0;
        if (a.rank >= 0)
            return a.rank < b.rank;
        return collator.compare(a.grade, b.grade) < 0;
    });
    QStringList result;
    result.reserve(ranked.size());
    for (const Ranked &entry : ranked)
        result.append(entry.grade);
    return result;
}

CurriculumCatalog::GradeWing CurriculumCatalog::gradeWing(
    const QString &gradeLevel, const QString &curriculumId) const
{
    const QString grade = gradeLevel.trimmed();
    const auto wingIn = [&grade](const CurriculumDefinition &definition, GradeWing *wing) {
        const int at = int(definition.gradeLevels.indexOf(grade));
        if (at < 0)
            return false;
        const int junior = definition.juniorWingFrom.isEmpty()
            ? -1
            : int(definition.gradeLevels.indexOf(definition.juniorWingFrom));
        const int senior = definition.seniorWingFrom.isEmpty()
            ? -1
            : int(definition.gradeLevels.indexOf(definition.seniorWingFrom));
        if (senior >= 0 && at >= senior)
            *wing = GradeWing::Senior;
        else if (junior >= 0 && at >= junior)
            *wing = GradeWing::Junior;
        else
            *wing = GradeWing::Primary;
        return true;
    };
    // The wing is the one of the curriculum that lists the grade: the given
    // one, then the school's active curricula, then the others. The digits
    // of a name say nothing ("Standard 8" is primary, "MYP Grade 6" junior).
    GradeWing wing = GradeWing::Primary;
    if (!curriculumId.isEmpty() && wingIn(curriculum(resolveCurriculumId(curriculumId)), &wing))
        return wing;
    for (const CurriculumDefinition &definition : activeCurricula()) {
        if (wingIn(definition, &wing))
            return wing;
    }
    for (const CurriculumDefinition &definition : curricula) {
        if (wingIn(definition, &wing))
            return wing;
    }
    // A level no curriculum lists is the school's own: no type of school
    // drops it, so it counts as primary.
    return GradeWing::Primary;
}

bool CurriculumCatalog::isSeniorWingGrade(const QString &gradeLevel, const QString &curriculumId)
{
    return instance().gradeWing(gradeLevel, curriculumId) == GradeWing::Senior;
}

bool CurriculumCatalog::isJuniorWingGrade(const QString &gradeLevel, const QString &curriculumId)
{
    return instance().gradeWing(gradeLevel, curriculumId) == GradeWing::Junior;
}

bool CurriculumCatalog::schoolTypeTeaches(
    const QString &schoolType, const QString &gradeLevel, const QString &curriculumId)
{
    const bool primaryOnly = schoolType.contains(QLatin1String("Primary Only"), Qt::CaseInsensitive);
    const bool noSenior = schoolType.contains(QLatin1String("Primary & JSS"), Qt::CaseInsensitive);
    if (!primaryOnly && !noSenior)
        return true;
    const GradeWing wing = instance().gradeWing(gradeLevel, curriculumId);
    return primaryOnly ? wing == GradeWing::Primary : wing != GradeWing::Senior;
}

} // namespace orvanta
