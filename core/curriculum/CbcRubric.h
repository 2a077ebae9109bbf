#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// One level of the eight-level CBC rubric.
struct CbcRubricResult
{
    QString code; // "EE1" to "BE2"
    QString label;
    QString descriptor;
    int points = 0; // 8 for the top level down to 1
    QString colour;
};

// The CBC level of a percentage. Out-of-range values count as 0 or 100; a
// value that is not a number reaches no level and gets the lowest.
CbcRubricResult cbcRubricForScore(double percentage);

// The fixed CBC vocabulary, for callers that need it without the catalogue.
QStringList cbcCoreCompetencies();
QStringList cbcGradeLevels();
QStringList cbcLearningAreas();
QStringList cbcSeniorPathways();
QStringList cbcCurriculumSystems();
QStringList cbcSchoolHouses();

// Grade levels and learning areas of a curriculum system named in free
// text: 8-4-4, Cambridge/IGCSE, and the CBC lists for anything else.
QStringList cbcGradeLevelsForSystem(const QString &systemName);
QStringList cbcLearningAreasForSystem(const QString &systemName);

} // namespace orvanta
