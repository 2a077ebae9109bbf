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

bool CurriculumCatalog::isSeniorWingGrade(const QString &gradeLevel)
{
    for (const char *mark : {"10", "11", "12", "13", "Form", "SSS", "Senior"}) {
        if (gradeLevel.contains(QLatin1String(mark)))
            return true;
    }
    return false;
}

bool CurriculumCatalog::isJuniorWingGrade(const QString &gradeLevel)
{
    if (isSeniorWingGrade(gradeLevel))
        return false;
    for (const char *mark : {"7", "8", "9", "MYP", "JSS"}) {
        if (gradeLevel.contains(QLatin1String(mark)))
            return true;
    }
    return false;
}

bool CurriculumCatalog::schoolTypeTeaches(const QString &schoolType, const QString &gradeLevel)
{
    if (schoolType.contains(QLatin1String("Primary Only"), Qt::CaseInsensitive))
        return !isSeniorWingGrade(gradeLevel) && !isJuniorWingGrade(gradeLevel);
    if (schoolType.contains(QLatin1String("Primary & JSS"), Qt::CaseInsensitive))
        return !isSeniorWingGrade(gradeLevel);
    return true;
}

} // namespace orvanta
