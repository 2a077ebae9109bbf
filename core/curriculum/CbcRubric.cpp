/*
 * Grades a percentage on the eight-level CBC rubric and supplies fixed word lists for
 * competencies, grades, learning areas, pathways, systems and houses. The rubric is a constant
 * table searched from the top level down. The two functions that take a system name first sort
 * that free text into one of three kinds with systemKind, then return a list of their own or fall
 * back to the plain CBC one. No state changes between calls, so they can come in any order.
 */
#include "core/curriculum/CbcRubric.h"

namespace orvanta {

namespace {

enum class SystemKind { Kenyan844, Cambridge, Cbc };

// Looks for marker words and ignores case; a text with none of them, the empty text included,
// counts as Cbc. It expects display names rather than catalogue identifiers: "kenyan_844" lacks
// the hyphens of "8-4-4" and gives Cbc.
SystemKind systemKind(const QString &systemName)
{
    // 8-4-4 is tested first, so a name that mentions both systems counts as 8-4-4.
    if (systemName.contains(QLatin1String("8-4-4"), Qt::CaseInsensitive))
        return SystemKind::Kenyan844;
    if (systemName.contains(QLatin1String("Cambridge"), Qt::CaseInsensitive)
        || systemName.contains(QLatin1String("IGCSE"), Qt::CaseInsensitive)) {
        return SystemKind::Cambridge;
    }
    return SystemKind::Cbc;
}

} // namespace

CbcRubricResult cbcRubricForScore(double percentage)
{
    struct Level
    {
        // Inclusive: 80 is EE2, while 79.9 is still ME1.
        double lowerBound;
        const char *code;
        int points;
        const char *label;
        const char *descriptor;
        const char *colour;
    };
    // Rows must run from the highest bound down, because the search takes the first bound the
    // value reaches. With the 60 row above the 70 row, 75 would come out as ME2.
    static const Level levels[] = {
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
    constexpr int levelCount = int(sizeof(levels) / sizeof(levels[0]));

    // NaN passes both comparisons unchanged and then reaches no bound below.
    double value = percentage;
    if (value < 0.0)
        value = 0.0;
    if (value > 100.0)
        value = 100.0;

    // The lowest level is the starting choice and the loop stops one row short, so the last row's
    // bound is never compared. 89.5 misses 90, reaches 80 and gives EE2; 12 reaches none of the
    // seven bounds and stays BE2.
    const Level *chosen = &levels[levelCount - 1];
    for (int i = 0; i < levelCount - 1; ++i) {
        if (value >= levels[i].lowerBound) {
            chosen = &levels[i];
            break;
        }
    }
    CbcRubricResult result;
    // fromLatin1 turns each byte into one character, so the table's texts must stay plain ASCII or
    // Latin-1 bytes; a UTF-8 dash would come out as several wrong characters.
    result.code = QString::fromLatin1(chosen->code);
    result.label = QString::fromLatin1(chosen->label);
    result.descriptor = QString::fromLatin1(chosen->descriptor);
    result.points = chosen->points;
    result.colour = QString::fromLatin1(chosen->colour);
    return result;
}

QStringList cbcCoreCompetencies()
{
    // The number is part of each text, so these do not compare equal to the unnumbered
    // competencies of the "kenyan_cbc" catalogue entry.
    return {
        QStringLiteral("1. Communication & Collaboration"),
        QStringLiteral("2. Self-Efficacy"),
        QStringLiteral("3. Critical Thinking & Problem Solving"),
        QStringLiteral("4. Creativity & Imagination"),
        QStringLiteral("5. Citizenship"),
        QStringLiteral("6. Digital Literacy"),
        QStringLiteral("7. Learning to Learn"),
    };
}

QStringList cbcGradeLevels()
{
    // Youngest first. Some suffixes differ from the "kenyan_cbc" catalogue entry, which has "Grade
    // 6 (KPSEA)" and "Grade 10 (Senior)", so a text taken from one list may not be found in the
    // other.
    return {
        QStringLiteral("PP1"),
        QStringLiteral("PP2"),
        QStringLiteral("Grade 1"),
        QStringLiteral("Grade 2"),
        QStringLiteral("Grade 3"),
        QStringLiteral("Grade 4"),
        QStringLiteral("Grade 5"),
        QStringLiteral("Grade 6"),
        QStringLiteral("Grade 7 (JSS)"),
        QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Grade 9 (JSS)"),
        QStringLiteral("Grade 10 (SSS)"),
        QStringLiteral("Grade 11 (SSS)"),
        QStringLiteral("Grade 12 (SSS)"),
    };
}

QStringList cbcLearningAreas()
{
    return {
        QStringLiteral("Mathematics"),
        QStringLiteral("English Language"),
        QStringLiteral("Kiswahili Lugha"),
        QStringLiteral("Integrated Science"),
        QStringLiteral("Agriculture & Nutrition"),
        QStringLiteral("Social Studies & Citizenship"),
        QStringLiteral("Pre-Technical & Computer Studies"),
        QStringLiteral("Creative Arts & Sports"),
        QStringLiteral("Religious Education (CRE/IRE/HRE)"),
    };
}

QStringList cbcSeniorPathways()
{
    return {
        QStringLiteral("General CBC (PP1 - Grade 9)"),
        QStringLiteral("STEM (Science, Technology, Engineering & Mathematics)"),
        QStringLiteral("STEM \u2014 Pure & Applied Sciences"),
        QStringLiteral("STEM \u2014 Technical & Engineering Studies"),
        QStringLiteral("Social Sciences & Humanities"),
        QStringLiteral("Social Sciences \u2014 Languages, Literature & Business"),
        QStringLiteral("Arts & Sports Science"),
        QStringLiteral("Arts & Sports Science \u2014 Visual, Performing Arts & Sports"),
    };
}

QStringList cbcCurriculumSystems()
{
    // systemKind must be able to sort these texts: the second needs "8-4-4", the third "Cambridge"
    // or "IGCSE", and the first must contain none of them to count as CBC.
    return {
        QStringLiteral("Kenyan CBC (2-6-3-3-3)"),
        QStringLiteral("Kenyan 8-4-4 System"),
        QStringLiteral("British Cambridge / IGCSE"),
    };
}

QStringList cbcSchoolHouses()
{
    return {
        QStringLiteral("East"),
        QStringLiteral("West"),
        QStringLiteral("North"),
        QStringLiteral("South"),
        QStringLiteral("Blue"),
        QStringLiteral("Red"),
        QStringLiteral("Green"),
        QStringLiteral("Yellow"),
    };
}

QStringList cbcGradeLevelsForSystem(const QString &systemName)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a SystemKind is added. Cbc breaks out to the shared return below.
    switch (systemKind(systemName)) {
    case SystemKind::Kenyan844:
        return {
            QStringLiteral("Standard 1"),
            QStringLiteral("Standard 2"),
            QStringLiteral("Standard 3"),
            QStringLiteral("Standard 4"),
            QStringLiteral("Standard 5"),
            QStringLiteral("Standard 6"),
            QStringLiteral("Standard 7"),
            QStringLiteral("Standard 8 (KCPE)"),
            QStringLiteral("Form 1"),
            QStringLiteral("Form 2"),
            QStringLiteral("Form 3"),
            QStringLiteral("Form 4 (KCSE)"),
        };
    case SystemKind::Cambridge:
        // Thirteen levels starting at Year 1; the "british_cambridge" catalogue entry also has a
        // Reception level and words several years differently.
        return {
            QStringLiteral("Year 1 (Key Stage 1)"),
            QStringLiteral("Year 2 (Key Stage 1)"),
            QStringLiteral("Year 3 (Key Stage 2)"),
            QStringLiteral("Year 4 (Key Stage 2)"),
            QStringLiteral("Year 5 (Key Stage 2)"),
            QStringLiteral("Year 6 (Key Stage 2)"),
            QStringLiteral("Year 7 (Checkpoint)"),
            QStringLiteral("Year 8 (Checkpoint)"),
            QStringLiteral("Year 9 (Checkpoint)"),
            QStringLiteral("Year 10 (IGCSE)"),
            QStringLiteral("Year 11 (IGCSE)"),
            QStringLiteral("Year 12 (A-Level)"),
            QStringLiteral("Year 13 (A-Level)"),
        };
    case SystemKind::Cbc:
        break;
    }
    return cbcGradeLevels();
}

QStringList cbcLearningAreasForSystem(const QString &systemName)
{
    switch (systemKind(systemName)) {
    case SystemKind::Kenyan844:
        // Shorter than the subjects of the "kenyan_844" catalogue entry: one "Science" stands
        // where that has Biology, Chemistry and Physics.
        return {
            QStringLiteral("Mathematics"),
            QStringLiteral("English"),
            QStringLiteral("Kiswahili"),
            QStringLiteral("Science"),
            QStringLiteral("Social Studies"),
            QStringLiteral("Christian Religious Education (CRE)"),
            QStringLiteral("Islamic Religious Education (IRE)"),
        };
    case SystemKind::Cambridge:
        return {
            QStringLiteral("Cambridge Mathematics"),
            QStringLiteral("Cambridge English as a First Language"),
            QStringLiteral("Combined Science / Physics"),
            QStringLiteral("Chemistry"),
            QStringLiteral("Biology"),
            QStringLiteral("Global Perspectives"),
            QStringLiteral("Information & Communication Technology (ICT)"),
            QStringLiteral("Business Studies"),
        };
    case SystemKind::Cbc:
        break;
    }
    return cbcLearningAreas();
}

} // namespace orvanta
