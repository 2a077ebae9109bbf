/*
 * Fills the catalogue with its built-in curricula. Each builder function sets the texts, lists and
 * grade bands of a new CurriculumDefinition and returns it by value; buildCatalog clears the
 * member list and appends the results in a fixed order. The constructor and resetForTests call
 * buildCatalog first and prepareLookups second, since the lookup tables are made from these
 * entries. The catalogue finds entries by identifier, short name or name and merges their lists by
 * exact text, so a change of wording here can change behaviour as well as display.
 */
#include "core/curriculum/CurriculumCatalog.h"

namespace orvanta {

namespace {

// The nine built-in curricula, each written out in full: entries share no
// list, a text that two of them contain is simply repeated.

CurriculumDefinition kenyanCbc()
{
    CurriculumDefinition c;
    // Must stay equal to the text in defaultCurriculumId, because indexOfId compares identifiers
    // exactly. Identifiers are also saved in the school settings, joined by commas and split at
    // commas when read, so none may contain a comma.
    c.id = QStringLiteral("kenyan_cbc");
    // CurriculumCatalog::curriculum accepts any part of a name, ignoring case, and takes the first
    // entry that fits. "Kenyan" therefore finds this entry and not the 8-4-4 one that follows.
    c.name = QStringLiteral("Kenyan CBC (Competency-Based Curriculum: 2-6-3-3-3)");
    c.region = QStringLiteral("Kenya / East Africa");
    // Two regional indicator characters, K and E, which fonts draw together as one flag. Each
    // takes two UTF-16 units, so this short text has a length of 4 in a QString.
    c.flag = QStringLiteral("\U0001F1F0\U0001F1EA");
    c.gradingScheme = QStringLiteral("8-Point Rubric (EE1 - BE2)");
    c.learnerIdLabel = QStringLiteral("Admission No / NEMIS UPI");
    c.streamLabel = QStringLiteral("Stream");
    c.termLabel = QStringLiteral("Term");
    c.currencyCode = QStringLiteral("KES");
    // The one entry with Swahili as its language; the 8-4-4 entry for the same country has "en".
    c.languageCode = QStringLiteral("sw");
    // The order is the grade order: a level's rank is its place here, so PP1 has rank 0 and "Grade
    // 1" rank 2. A new level must go in at its teaching position, not at the end.
    c.gradeLevels = {QStringLiteral("PP1"), QStringLiteral("PP2"), QStringLiteral("Grade 1"),
        QStringLiteral("Grade 2"), QStringLiteral("Grade 3"), QStringLiteral("Grade 4"),
        QStringLiteral("Grade 5"), QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Grade 7 (JSS)"),
        QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Grade 9 (KJSEA)"),
        QStringLiteral("Grade 10 (Senior)"), QStringLiteral("Grade 11 (Senior)"),
        QStringLiteral("Grade 12 (Senior)")};
    // When several curricula run, unionOfActive joins their subject lists and drops only exact
    // repeats. With 8-4-4 also active, "Mathematics" appears once but "English Language" and
    // "English" both stay: 9 and 12 subjects give 20.
    c.subjects = {QStringLiteral("Mathematics"), QStringLiteral("English Language"),
        QStringLiteral("Kiswahili Lugha"), QStringLiteral("Integrated Science"),
        QStringLiteral("Social Studies & Citizenship"), QStringLiteral("Pre-Technical & Computer Studies"),
        QStringLiteral("Agriculture & Nutrition"), QStringLiteral("Creative Arts & Sports"),
        QStringLiteral("Religious Education (CRE/IRE)")};
    // Together with the 8-4-4 houses this gives eight, not twelve: the four compass points are
    // shared, then come Blue and Green, then Alpha and Beta.
    c.houses = {QStringLiteral("East"), QStringLiteral("West"), QStringLiteral("North"),
        QStringLiteral("South"), QStringLiteral("Blue"), QStringLiteral("Green")};
    c.description = QStringLiteral("National competency-based curriculum emphasizing core values, "
                                   "foundational skills, and learner strands.");
    // Compared as a whole, ignoring case, unlike the name, of which a part is enough. Subject
    // codes take it as a prefix when a school runs several curricula, so it should stay short and
    // distinct.
    c.shortName = QStringLiteral("CBC");
    // Both wing starts repeat a text of gradeLevels letter for letter, suffix included; rename a
    // level and its wing start together. "Grade 7 (JSS)" is at place 8 and "Grade 10 (Senior)" at
    // 11, so places 0 to 7 are primary, 8 to 10 junior and 11 to 13 senior.
    c.juniorWingFrom = QStringLiteral("Grade 7 (JSS)");
    c.seniorWingFrom = QStringLiteral("Grade 10 (Senior)");
    c.maxPoints = 8.0;
    // Each band holds a code, a percentage range as text, a label, points and a colour, best band
    // first. The codes, bounds, labels, points and colours agree with the table in
    // cbcRubricForScore; the two are separate copies, so a change to one has to be made in the
    // other as well.
    c.gradeBands = {
        {QStringLiteral("EE1"), QStringLiteral("90-100%"), QStringLiteral("Exceeding Expectations"), 8.0,
            QStringLiteral("#059669")},
        {QStringLiteral("EE2"), QStringLiteral("80-89%"), QStringLiteral("Exceeding Expectations"), 7.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("ME1"), QStringLiteral("70-79%"), QStringLiteral("Meeting Expectations"), 6.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("ME2"), QStringLiteral("60-69%"), QStringLiteral("Meeting Expectations"), 5.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("AE1"), QStringLiteral("50-59%"), QStringLiteral("Approaching Expectations"), 4.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("AE2"), QStringLiteral("40-49%"), QStringLiteral("Approaching Expectations"), 3.0,
            QStringLiteral("#f59e0b")},
        {QStringLiteral("BE1"), QStringLiteral("30-39%"), QStringLiteral("Below Expectations"), 2.0,
            QStringLiteral("#dc2626")},
        {QStringLiteral("BE2"), QStringLiteral("0-29%"), QStringLiteral("Below Expectations"), 1.0,
            QStringLiteral("#991b1b")},
    };
    // The same seven competencies as cbcCoreCompetencies, without numbers, in another order and
    // with "Imagination & Creativity" the other way round.
    c.competencies = {QStringLiteral("Communication & Collaboration"),
        QStringLiteral("Critical Thinking & Problem Solving"), QStringLiteral("Imagination & Creativity"),
        QStringLiteral("Citizenship"), QStringLiteral("Digital Literacy"),
        QStringLiteral("Learning to Learn"), QStringLiteral("Self-Efficacy")};
    return c;
}

CurriculumDefinition kenyan844()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("kenyan_844");
    // Keeps the hyphenated "8-4-4", the marker systemKind looks for, so this name also selects the
    // 8-4-4 lists of the CBC rubric functions.
    c.name = QStringLiteral("Kenyan 8-4-4 System (KCPE & KCSE)");
    c.region = QStringLiteral("Kenya");
    c.flag = QStringLiteral("\U0001F1F0\U0001F1EA");
    c.gradingScheme = QStringLiteral("KCSE 12-Point Scale (A to E)");
    c.learnerIdLabel = QStringLiteral("Admission No / KNEC Index");
    c.streamLabel = QStringLiteral("Stream");
    c.termLabel = QStringLiteral("Term");
    c.currencyCode = QStringLiteral("KES");
    c.languageCode = QStringLiteral("en");
    // The same twelve texts as the 8-4-4 branch of cbcGradeLevelsForSystem, so a level from either
    // list is found in the other. Form 1 follows Standard 8 directly, at place 8.
    c.gradeLevels = {QStringLiteral("Standard 1"), QStringLiteral("Standard 2"), QStringLiteral("Standard 3"),
        QStringLiteral("Standard 4"), QStringLiteral("Standard 5"), QStringLiteral("Standard 6"),
        QStringLiteral("Standard 7"), QStringLiteral("Standard 8 (KCPE)"), QStringLiteral("Form 1"),
        QStringLiteral("Form 2"), QStringLiteral("Form 3"), QStringLiteral("Form 4 (KCSE)")};
    // Subjects are matched by their full text: "Agriculture" here and "Agriculture & Nutrition" in
    // the CBC entry are two different subjects when both curricula run.
    c.subjects = {QStringLiteral("Mathematics"), QStringLiteral("English"), QStringLiteral("Kiswahili"),
        QStringLiteral("Biology"), QStringLiteral("Chemistry"), QStringLiteral("Physics"),
        QStringLiteral("History & Government"), QStringLiteral("Geography"), QStringLiteral("CRE / IRE"),
        QStringLiteral("Business Studies"), QStringLiteral("Agriculture"),
        QStringLiteral("Computer Studies")};
    c.houses = {QStringLiteral("East"), QStringLiteral("West"), QStringLiteral("North"),
        QStringLiteral("South"), QStringLiteral("Alpha"), QStringLiteral("Beta")};
    c.description = QStringLiteral(
        "Kenyan 8-4-4 primary & secondary examination system assessed on the 12-point KCSE grading scale.");
    c.shortName = QStringLiteral("8-4-4");
    // Eight years of primary (Standard 1 to 8) and four of secondary: no junior wing.
    c.seniorWingFrom = QStringLiteral("Form 1");
    // The points of the best band, A. Points only mean something beside their own maximum: 8 is
    // the top of the CBC scale but a B- here.
    c.maxPoints = 12.0;
    // Mostly steps of five percent, with wide bands at both ends. 75% reads as A- with 11 points,
    // where the CBC bands give ME1 with 6. A and A- share one colour, so a colour does not
    // identify a band.
    c.gradeBands = {
        {QStringLiteral("A"), QStringLiteral("80-100%"), QStringLiteral("Distinction"), 12.0,
            QStringLiteral("#059669")},
        {QStringLiteral("A-"), QStringLiteral("75-79%"), QStringLiteral("Distinction"), 11.0,
            QStringLiteral("#059669")},
        {QStringLiteral("B+"), QStringLiteral("70-74%"), QStringLiteral("Credit Plus"), 10.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("B"), QStringLiteral("65-69%"), QStringLiteral("Credit"), 9.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("B-"), QStringLiteral("60-64%"), QStringLiteral("Credit"), 8.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("C+"), QStringLiteral("55-59%"), QStringLiteral("Credit"), 7.0,
            QStringLiteral("#38bdf8")},
        {QStringLiteral("C"), QStringLiteral("50-54%"), QStringLiteral("Pass"), 6.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("C-"), QStringLiteral("45-49%"), QStringLiteral("Pass"), 5.0,
            QStringLiteral("#f59e0b")},
        {QStringLiteral("D+"), QStringLiteral("40-44%"), QStringLiteral("Weak Pass"), 4.0,
            QStringLiteral("#fbbf24")},
        {QStringLiteral("D"), QStringLiteral("35-39%"), QStringLiteral("Below Avg"), 3.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("D-"), QStringLiteral("30-34%"), QStringLiteral("Poor"), 2.0,
            QStringLiteral("#dc2626")},
        {QStringLiteral("E"), QStringLiteral("0-29%"), QStringLiteral("Fail"), 1.0,
            QStringLiteral("#991b1b")},
    };
    c.competencies = {QStringLiteral("Analytical Reasoning & Problem Solving"),
        QStringLiteral("Laboratory & Scientific Inquiry"), QStringLiteral("Written Examination Technique"),
        QStringLiteral("Discipline & Academic Diligence"),
        QStringLiteral("Co-Curricular & Leadership Engagement")};
    return c;
}

CurriculumDefinition britishCambridge()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("british_cambridge");
    // Contains "Cambridge" and "IGCSE", so systemKind sorts it as Cambridge. It also comes before
    // the other names that contain "International" or "National Curriculum", so curriculum()
    // answers those partial texts with this entry.
    c.name = QStringLiteral("British National Curriculum & Cambridge International (IGCSE & A-Levels)");
    c.region = QStringLiteral("United Kingdom & Global International");
    c.flag = QStringLiteral("\U0001F1EC\U0001F1E7");
    c.gradingScheme = QStringLiteral("Cambridge 9-1 & A*-G Scale");
    c.learnerIdLabel = QStringLiteral("Candidate No / Student ID");
    // Stream labels are wording only and differ by curriculum: "Stream" in the Kenyan entries,
    // "Set / Form / House" here.
    c.streamLabel = QStringLiteral("Set / Form / House");
    c.termLabel = QStringLiteral("Term");
    c.currencyCode = QStringLiteral("GBP");
    c.languageCode = QStringLiteral("en");
    // Reception fills place 0, so each year's place equals its number: Year 7 is at 7 and Year 10
    // at 10. Removing Reception would shift the rank of every year by one.
    c.gradeLevels = {QStringLiteral("Reception (EYFS)"), QStringLiteral("Year 1 (Key Stage 1)"),
        QStringLiteral("Year 2 (Key Stage 1)"), QStringLiteral("Year 3 (Key Stage 2)"),
        QStringLiteral("Year 4 (Key Stage 2)"), QStringLiteral("Year 5 (Key Stage 2)"),
        QStringLiteral("Year 6 (Key Stage 2)"), QStringLiteral("Year 7 (Key Stage 3)"),
        QStringLiteral("Year 8 (Key Stage 3)"), QStringLiteral("Year 9 (Key Stage 3)"),
        QStringLiteral("Year 10 (IGCSE)"), QStringLiteral("Year 11 (IGCSE)"),
        QStringLiteral("Year 12 (AS-Level)"), QStringLiteral("Year 13 (A-Level)")};
    // "Geography" is spelled as in the 8-4-4 entry and merges with it when both run; "Cambridge
    // Mathematics" stays apart from "Mathematics".
    c.subjects = {QStringLiteral("Cambridge Mathematics"), QStringLiteral("English as a First Language"),
        QStringLiteral("English Literature"),
        QStringLiteral("Combined Science (Physics, Chemistry, Biology)"),
        QStringLiteral("History & Global Perspectives"), QStringLiteral("Geography"),
        QStringLiteral("Information & Communication Technology (ICT)"),
        QStringLiteral("Business Studies & Economics"), QStringLiteral("Art & Design")};
    c.houses = {QStringLiteral("Newton"), QStringLiteral("Rutherford"), QStringLiteral("Shakespeare"),
        QStringLiteral("Darwin"), QStringLiteral("Turing")};
    c.description = QStringLiteral("Globally recognized UK qualification framework preparing learners for "
                                   "IGCSE, AS and A-Level examinations.");
    c.shortName = QStringLiteral("IGCSE");
    // Junior covers Years 7 to 9 and senior Years 10 to 13; Reception to Year 6 come before it and
    // are primary.
    c.juniorWingFrom = QStringLiteral("Year 7 (Key Stage 3)");
    c.seniorWingFrom = QStringLiteral("Year 10 (IGCSE)");
    c.maxPoints = 9.0;
    // Nine bands, but the points do not fall by one all the way: after "2 (E)" with 2 points comes
    // U with 0. The lowest band thus earns nothing, unlike BE2 in the CBC entry, which earns 1.
    c.gradeBands = {
        {QStringLiteral("9 (A*)"), QStringLiteral("90-100%"), QStringLiteral("Distinction"), 9.0,
            QStringLiteral("#059669")},
        {QStringLiteral("8 (A*)"), QStringLiteral("80-89%"), QStringLiteral("Distinction"), 8.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("7 (A)"), QStringLiteral("70-79%"), QStringLiteral("Excellent"), 7.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("6 (B)"), QStringLiteral("60-69%"), QStringLiteral("Strong Pass"), 6.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("5 (C+)"), QStringLiteral("50-59%"), QStringLiteral("Standard Pass"), 5.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("4 (C)"), QStringLiteral("40-49%"), QStringLiteral("Pass"), 4.0,
            QStringLiteral("#f59e0b")},
        {QStringLiteral("3 (D)"), QStringLiteral("30-39%"), QStringLiteral("Narrow Fail"), 3.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("2 (E)"), QStringLiteral("20-29%"), QStringLiteral("Fail"), 2.0,
            QStringLiteral("#dc2626")},
        {QStringLiteral("U"), QStringLiteral("0-19%"), QStringLiteral("Ungraded"), 0.0,
            QStringLiteral("#991b1b")},
    };
    c.competencies = {QStringLiteral("Cambridge Learner Attribute: Confident"),
        QStringLiteral("Cambridge Learner Attribute: Responsible"),
        QStringLiteral("Cambridge Learner Attribute: Reflective"),
        QStringLiteral("Cambridge Learner Attribute: Innovative"),
        QStringLiteral("Cambridge Learner Attribute: Engaged")};
    return c;
}

CurriculumDefinition ibInternational()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("ib_international");
    // "Baccalaureate" has no accent here, which keeps it apart from the French entry's
    // "Baccalauréat", since the name comparison ignores case but not accents.
    c.name = QStringLiteral("International Baccalaureate (IB: PYP, MYP, DP World School)");
    c.region = QStringLiteral("Geneva, Switzerland & Global");
    // A single globe character instead of the pair of letters that makes a country flag, as the
    // region is not one country.
    c.flag = QStringLiteral("\U0001F310");
    c.gradingScheme = QStringLiteral("IB 1-7 Criterion Scale");
    c.learnerIdLabel = QStringLiteral("IB Candidate Code");
    c.streamLabel = QStringLiteral("Advisory / Homeroom");
    // Two terms a year in name only: the label is a word to show, and this entry sets no number of
    // terms.
    c.termLabel = QStringLiteral("Semester");
    c.currencyCode = QStringLiteral("USD");
    c.languageCode = QStringLiteral("en");
    // The programme is part of each text, so "PYP Grade 1" never merges with the plain "Grade 1"
    // of other entries. Early Years is place 0, which puts "MYP Grade 6" at 6 and "DP1 (Grade 11)"
    // at 11.
    c.gradeLevels = {QStringLiteral("PYP Early Years"), QStringLiteral("PYP Grade 1"),
        QStringLiteral("PYP Grade 2"), QStringLiteral("PYP Grade 3"), QStringLiteral("PYP Grade 4"),
        QStringLiteral("PYP Grade 5"), QStringLiteral("MYP Grade 6"), QStringLiteral("MYP Grade 7"),
        QStringLiteral("MYP Grade 8"), QStringLiteral("MYP Grade 9"), QStringLiteral("MYP Grade 10"),
        QStringLiteral("DP1 (Grade 11)"), QStringLiteral("DP2 (Grade 12)")};
    c.subjects
        = {QStringLiteral("Language & Literature"), QStringLiteral("Language Acquisition (French/Spanish)"),
            QStringLiteral("Individuals & Societies"), QStringLiteral("Sciences (Biology/Chemistry/Physics)"),
            QStringLiteral("Mathematics: Analysis & Approaches"), QStringLiteral("The Arts & Music"),
            QStringLiteral("Design & Technology"), QStringLiteral("Physical & Health Education"),
            QStringLiteral("Theory of Knowledge (TOK)")};
    c.houses = {QStringLiteral("Atlas"), QStringLiteral("Endeavour"), QStringLiteral("Discovery"),
        QStringLiteral("Challenger")};
    c.description = QStringLiteral("Inquiry-driven international education framework nurturing critical "
                                   "thinking, intercultural respect, and CAS.");
    c.shortName = QStringLiteral("IB");
    // The wings follow the programmes: the PYP levels are primary, the five MYP levels junior and
    // the two DP levels senior. "MYP Grade 10" is therefore junior, although Grade 10 is senior in
    // the CBC entry.
    c.juniorWingFrom = QStringLiteral("MYP Grade 6");
    c.seniorWingFrom = QStringLiteral("DP1 (Grade 11)");
    c.maxPoints = 7.0;
    // The ranges are uneven, so a bound cannot be worked out from its neighbour: 12 or 13 whole
    // percents in most bands, 14 in band 4 and 26 in band 1. 75% reads as 5 and 76% as 6.
    c.gradeBands = {
        {QStringLiteral("7"), QStringLiteral("88-100%"), QStringLiteral("Excellent"), 7.0,
            QStringLiteral("#059669")},
        {QStringLiteral("6"), QStringLiteral("76-87%"), QStringLiteral("Very Good"), 6.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("5"), QStringLiteral("64-75%"), QStringLiteral("Good"), 5.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("4"), QStringLiteral("50-63%"), QStringLiteral("Satisfactory"), 4.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("3"), QStringLiteral("38-49%"), QStringLiteral("Mediocre"), 3.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("2"), QStringLiteral("26-37%"), QStringLiteral("Poor"), 2.0,
            QStringLiteral("#dc2626")},
        {QStringLiteral("1"), QStringLiteral("0-25%"), QStringLiteral("Very Poor"), 1.0,
            QStringLiteral("#991b1b")},
    };
    c.competencies = {QStringLiteral("Inquirers & Knowledgeable"), QStringLiteral("Thinkers & Communicators"),
        QStringLiteral("Principled & Open-Minded"), QStringLiteral("Caring & Risk-Takers"),
        QStringLiteral("Balanced & Reflective (CAS / TOK)")};
    return c;
}

CurriculumDefinition americanK12()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("american_k12");
    c.name = QStringLiteral("American K-12 Curriculum (US Common Core, AP & High School Diploma)");
    c.region = QStringLiteral("United States & International American Schools");
    c.flag = QStringLiteral("\U0001F1FA\U0001F1F8");
    c.gradingScheme = QStringLiteral("Letter Grades (A+-F) & 4.0 GPA");
    c.learnerIdLabel = QStringLiteral("Student ID Number");
    c.streamLabel = QStringLiteral("Section / Homeroom");
    c.termLabel = QStringLiteral("Semester");
    c.currencyCode = QStringLiteral("USD");
    c.languageCode = QStringLiteral("en");
    // Grades 1 to 5 and "Grade 12 (Senior)" are spelled exactly as in the CBC entry; the other
    // levels differ. With both active, CBC first, the union holds the 14 CBC levels and then 7
    // more, starting with Kindergarten, so 21 in all.
    c.gradeLevels = {QStringLiteral("Kindergarten"), QStringLiteral("Grade 1"), QStringLiteral("Grade 2"),
        QStringLiteral("Grade 3"), QStringLiteral("Grade 4"), QStringLiteral("Grade 5"),
        QStringLiteral("Grade 6 (Middle School)"), QStringLiteral("Grade 7 (Middle School)"),
        QStringLiteral("Grade 8 (Middle School)"), QStringLiteral("Grade 9 (Freshman)"),
        QStringLiteral("Grade 10 (Sophomore)"), QStringLiteral("Grade 11 (Junior)"),
        QStringLiteral("Grade 12 (Senior)")};
    c.subjects
        = {QStringLiteral("Algebra & Geometry / Pre-Calculus"), QStringLiteral("English Language Arts (ELA)"),
            QStringLiteral("Biology & Chemistry / Physics"), QStringLiteral("US & World History"),
            QStringLiteral("Social Studies & Civics"), QStringLiteral("Spanish / World Languages"),
            QStringLiteral("AP Computer Science Principles"), QStringLiteral("Physical Education & Health")};
    // Holds sections and tracks where other entries have house names. "Section A" and "Section B"
    // also occur in the Indian entry and merge with it when both run.
    c.houses = {QStringLiteral("Section A"), QStringLiteral("Section B"), QStringLiteral("Honors Track"),
        QStringLiteral("AP Cohort")};
    c.description = QStringLiteral("US standards-based education measuring GPA, AP college credits, and High "
                                   "School Diploma eligibility.");
    c.shortName = QStringLiteral("US-K12");
    // Grades 6 to 8 are junior and Grade 9 already senior, while "Grade 9 (KJSEA)" of the CBC
    // entry is junior. The full level text or the curriculum is needed to tell them apart; the
    // number alone is not enough.
    c.juniorWingFrom = QStringLiteral("Grade 6 (Middle School)");
    c.seniorWingFrom = QStringLiteral("Grade 9 (Freshman)");
    // Points are grade point values here, with fractions such as 3.7 and 2.3, so points and this
    // maximum cannot be held as whole numbers.
    c.maxPoints = 4.0;
    // Eight bands, some covering two letters: C and C- count as 2.0 and D and F as 0.0, even where
    // the label names a span such as 1.7-2.0. 85% reads as B with 3.0 points, 69% as D/F with
    // none.
    c.gradeBands = {
        {QStringLiteral("A+/A"), QStringLiteral("93-100%"), QStringLiteral("Exemplary / 4.0 GPA"), 4.0,
            QStringLiteral("#059669")},
        {QStringLiteral("A-"), QStringLiteral("90-92%"), QStringLiteral("Superior / 3.7 GPA"), 3.7,
            QStringLiteral("#10b981")},
        {QStringLiteral("B+"), QStringLiteral("87-89%"), QStringLiteral("Very Good / 3.3 GPA"), 3.3,
            QStringLiteral("#0284c7")},
        {QStringLiteral("B"), QStringLiteral("83-86%"), QStringLiteral("Good / 3.0 GPA"), 3.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("B-"), QStringLiteral("80-82%"), QStringLiteral("Proficient / 2.7 GPA"), 2.7,
            QStringLiteral("#38bdf8")},
        {QStringLiteral("C+"), QStringLiteral("77-79%"), QStringLiteral("Satisfactory / 2.3 GPA"), 2.3,
            QStringLiteral("#d97706")},
        {QStringLiteral("C/C-"), QStringLiteral("70-76%"), QStringLiteral("Passing / 1.7-2.0 GPA"), 2.0,
            QStringLiteral("#f59e0b")},
        {QStringLiteral("D/F"), QStringLiteral("0-69%"), QStringLiteral("Below Standard / 0-1.3"), 0.0,
            QStringLiteral("#dc2626")},
    };
    c.competencies = {QStringLiteral("Common Core Critical Literacy"),
        QStringLiteral("STEM & Quantitative Modeling"), QStringLiteral("College Readiness & AP Rigor"),
        QStringLiteral("Civic Leadership & Collaboration")};
    return c;
}

CurriculumDefinition indianCbse()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("indian_cbse");
    // The name contains "CBSE" as well as "ICSE", so either text leads curriculum() to this entry;
    // both boards share its lists and bands.
    c.name = QStringLiteral("Indian National Curriculum (CBSE / ICSE Board)");
    c.region = QStringLiteral("India & South Asia");
    c.flag = QStringLiteral("\U0001F1EE\U0001F1F3");
    c.gradingScheme = QStringLiteral("9-Point Grade Scale (A1 - E2)");
    c.learnerIdLabel = QStringLiteral("Roll No / Admission No");
    c.streamLabel = QStringLiteral("Section (A, B, C)");
    c.termLabel = QStringLiteral("Term");
    c.currencyCode = QStringLiteral("INR");
    c.languageCode = QStringLiteral("en");
    // The list starts at Class 1 with no earlier level, so a place is one less than the class
    // number: "Class 9 (AISSE)" is at 8 and "Class 11 (AISSCE)" at 10.
    c.gradeLevels = {QStringLiteral("Class 1"), QStringLiteral("Class 2"), QStringLiteral("Class 3"),
        QStringLiteral("Class 4"), QStringLiteral("Class 5"), QStringLiteral("Class 6"),
        QStringLiteral("Class 7"), QStringLiteral("Class 8"), QStringLiteral("Class 9 (AISSE)"),
        QStringLiteral("Class 10 (Board Exam)"), QStringLiteral("Class 11 (AISSCE)"),
        QStringLiteral("Class 12 (Board Exam)")};
    c.subjects = {QStringLiteral("Mathematics"), QStringLiteral("General Science (Physics/Chem/Bio)"),
        QStringLiteral("Social Science (History/Civics/Geog)"), QStringLiteral("English Communicative"),
        QStringLiteral("Hindi Core"), QStringLiteral("Information Technology"),
        QStringLiteral("Economics & Accountancy")};
    // With the American entry also active, and listed first, the union is Section A, Section B,
    // Honors Track, AP Cohort, Section C, Section D: new texts go to the end and are not sorted
    // in.
    c.houses = {QStringLiteral("Section A"), QStringLiteral("Section B"), QStringLiteral("Section C"),
        QStringLiteral("Section D")};
    c.description = QStringLiteral(
        "Comprehensive Indian national syllabus governed by Central Board of Secondary Education.");
    c.shortName = QStringLiteral("CBSE");
    // Classes 1 to 8 are elementary; 9 and 10 secondary, 11 and 12 senior secondary.
    c.juniorWingFrom = QStringLiteral("Class 9 (AISSE)");
    // Leaves Classes 9 and 10 as the junior wing and Classes 11 and 12 as the senior one.
    c.seniorWingFrom = QStringLiteral("Class 11 (AISSCE)");
    c.maxPoints = 10.0;
    // Bands begin one percent above the tens: 90% is still A2 here, whereas it opens the top band
    // of the CBC entry. E1 and E2 share the last row, and its points drop from 4 straight to 1.
    c.gradeBands = {
        {QStringLiteral("A1"), QStringLiteral("91-100%"), QStringLiteral("Top Outstanding"), 10.0,
            QStringLiteral("#059669")},
        {QStringLiteral("A2"), QStringLiteral("81-90%"), QStringLiteral("Excellent"), 9.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("B1"), QStringLiteral("71-80%"), QStringLiteral("Very Good"), 8.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("B2"), QStringLiteral("61-70%"), QStringLiteral("Good"), 7.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("C1"), QStringLiteral("51-60%"), QStringLiteral("Above Average"), 6.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("C2"), QStringLiteral("41-50%"), QStringLiteral("Average"), 5.0,
            QStringLiteral("#f59e0b")},
        {QStringLiteral("D"), QStringLiteral("33-40%"), QStringLiteral("Passing"), 4.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("E1/E2"), QStringLiteral("0-32%"), QStringLiteral("Remedial / Fail"), 1.0,
            QStringLiteral("#dc2626")},
    };
    c.competencies = {QStringLiteral("Scholastic Subject Mastery"),
        QStringLiteral("Work Education & Art Education"), QStringLiteral("Health & Physical Education"),
        QStringLiteral("Discipline & Co-Scholastic Conduct")};
    return c;
}

CurriculumDefinition frenchBac()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("french_bac");
    // The accents are part of the text to match: "Baccalauréat" passes over the IB name and finds
    // this entry. The accented characters stand directly in the source, so the file has to be
    // saved and compiled as UTF-8.
    c.name = QStringLiteral("Système Éducatif Français (Primaire, Collège, Lycée & Baccalauréat)");
    c.region = QStringLiteral("France & Francophone World");
    c.flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    c.gradingScheme = QStringLiteral("Notation sur 20 & Mentions");
    c.learnerIdLabel = QStringLiteral("N° Matricule");
    c.streamLabel = QStringLiteral("Division / Classe");
    c.termLabel = QStringLiteral("Trimestre");
    c.currencyCode = QStringLiteral("EUR");
    c.languageCode = QStringLiteral("fr");
    // The order cannot be rebuilt by sorting: the collège years count down, from "6ème (Collège)"
    // at place 5 to "3ème (Brevet)" at 8, and "Seconde" comes before "Première".
    c.gradeLevels = {QStringLiteral("CP (Cours Préparatoire)"), QStringLiteral("CE1"), QStringLiteral("CE2"),
        QStringLiteral("CM1"), QStringLiteral("CM2"), QStringLiteral("6ème (Collège)"),
        QStringLiteral("5ème (Collège)"), QStringLiteral("4ème (Collège)"), QStringLiteral("3ème (Brevet)"),
        QStringLiteral("Seconde (Lycée)"), QStringLiteral("Première (Lycée)"),
        QStringLiteral("Terminale (Baccalauréat)")};
    c.subjects = {QStringLiteral("Français & Littérature"), QStringLiteral("Mathématiques"),
        QStringLiteral("Histoire-Géographie & EMC"),
        QStringLiteral("Sciences de la Vie et de la Terre (SVT)"), QStringLiteral("Physique-Chimie"),
        QStringLiteral("Anglais (LV1)"), QStringLiteral("Espagnol / Allemand (LV2)"),
        QStringLiteral("Philosophie")};
    c.houses = {QStringLiteral("Classe A"), QStringLiteral("Classe B"), QStringLiteral("Classe C")};
    c.description = QStringLiteral("Programme national du Ministère de l'Éducation Nationale de France "
                                   "menant au diplôme du Baccalauréat.");
    c.shortName = QStringLiteral("BAC");
    // Collège is the junior wing, places 5 to 8, and lycée the senior one, places 9 to 11. The
    // five levels from CP to CM2 are primary.
    c.juniorWingFrom = QStringLiteral("6ème (Collège)");
    c.seniorWingFrom = QStringLiteral("Seconde (Lycée)");
    // The scale runs to 20, but no band below reaches it: the best one carries 18 points.
    // Elsewhere in the catalogue the best band's points equal the maximum.
    c.maxPoints = 20.0;
    // Codes are spans of marks out of 20, and the points are one mark standing for the span: 18 is
    // the middle of 16-20, the next four take the upper end, such as 15 for 14-15, and "<8" takes
    // 5. The percentages match the marks times five: 14 out of 20 is 70%.
    c.gradeBands = {
        {QStringLiteral("16-20"), QStringLiteral("80-100%"), QStringLiteral("Mention Très Bien"), 18.0,
            QStringLiteral("#059669")},
        {QStringLiteral("14-15"), QStringLiteral("70-79%"), QStringLiteral("Mention Bien"), 15.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("12-13"), QStringLiteral("60-69%"), QStringLiteral("Mention Assez Bien"), 13.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("10-11"), QStringLiteral("50-59%"), QStringLiteral("Passable / Admis"), 11.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("8-9"), QStringLiteral("40-49%"), QStringLiteral("Insuffisant"), 9.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("<8"), QStringLiteral("0-39%"), QStringLiteral("Non Admis"), 5.0,
            QStringLiteral("#dc2626")},
    };
    c.competencies = {QStringLiteral("Maîtrise de la langue française"),
        QStringLiteral("Culture scientifique et mathématique"),
        QStringLiteral("Méthode de travail et autonomie"),
        QStringLiteral("Formation de la personne et du citoyen")};
    return c;
}

CurriculumDefinition waecWestAfrica()
{
    CurriculumDefinition c;
    c.id = QStringLiteral("waec_west_africa");
    c.name = QStringLiteral("West African Curriculum (WAEC / WASSCE & BECE)");
    c.region = QStringLiteral("Nigeria, Ghana, Sierra Leone, Liberia, The Gambia");
    // The region lists five countries, but a definition has one flag and one currency; both are
    // Nigeria's here, the letters N and G and the code NGN. Change them together.
    c.flag = QStringLiteral("\U0001F1F3\U0001F1EC");
    c.gradingScheme = QStringLiteral("WAEC 9-Point Scale (A1 - F9)");
    c.learnerIdLabel = QStringLiteral("Exam Candidate Registration No");
    c.streamLabel = QStringLiteral("Arm / Stream");
    c.termLabel = QStringLiteral("Term");
    c.currencyCode = QStringLiteral("NGN");
    c.languageCode = QStringLiteral("en");
    // Three runs of numbers follow each other, so a level's number alone does not give its rank:
    // "Basic 1" is at place 0, "JSS 1 (BECE)" at 6 and "SSS 1 (WASSCE)" at 9.
    c.gradeLevels = {QStringLiteral("Basic 1"), QStringLiteral("Basic 2"), QStringLiteral("Basic 3"),
        QStringLiteral("Basic 4"), QStringLiteral("Basic 5"), QStringLiteral("Basic 6"),
        QStringLiteral("JSS 1 (BECE)"), QStringLiteral("JSS 2 (BECE)"), QStringLiteral("JSS 3 (BECE)"),
        QStringLiteral("SSS 1 (WASSCE)"), QStringLiteral("SSS 2 (WASSCE)"), QStringLiteral("SSS 3 (WASSCE)")};
    // "English Language" is spelled as in the CBC entry and merges with it; "General Mathematics"
    // does not merge with "Mathematics".
    c.subjects = {QStringLiteral("General Mathematics"), QStringLiteral("English Language"),
        QStringLiteral("Basic Science & Technology"), QStringLiteral("Civic Education"),
        QStringLiteral("Agricultural Science"), QStringLiteral("Economics"),
        QStringLiteral("Physics & Chemistry"), QStringLiteral("Government & Literature")};
    c.houses = {QStringLiteral("Diamond"), QStringLiteral("Gold"), QStringLiteral("Silver"),
        QStringLiteral("Emerald")};
    c.description = QStringLiteral("West African Examinations Council curriculum preparing candidates for "
                                   "senior secondary certificate examination.");
    c.shortName = QStringLiteral("WAEC");
    // Three junior levels, places 6 to 8, then three senior ones, places 9 to 11; the six Basic
    // levels are primary.
    c.juniorWingFrom = QStringLiteral("JSS 1 (BECE)");
    c.seniorWingFrom = QStringLiteral("SSS 1 (WASSCE)");
    c.maxPoints = 9.0;
    // The points run against the digit in the code: A1 is the best grade and has 9, F9 the last
    // and has 1. D7 and E8 share a row worth 2, so no band gives 3. 72% reads as B2 with 8 points.
    c.gradeBands = {
        {QStringLiteral("A1"), QStringLiteral("75-100%"), QStringLiteral("Excellent"), 9.0,
            QStringLiteral("#059669")},
        {QStringLiteral("B2"), QStringLiteral("70-74%"), QStringLiteral("Very Good"), 8.0,
            QStringLiteral("#10b981")},
        {QStringLiteral("B3"), QStringLiteral("65-69%"), QStringLiteral("Good"), 7.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("C4"), QStringLiteral("60-64%"), QStringLiteral("Credit"), 6.0,
            QStringLiteral("#0ea5e9")},
        {QStringLiteral("C5"), QStringLiteral("55-59%"), QStringLiteral("Credit"), 5.0,
            QStringLiteral("#38bdf8")},
        {QStringLiteral("C6"), QStringLiteral("50-54%"), QStringLiteral("Credit"), 4.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("D7/E8"), QStringLiteral("40-49%"), QStringLiteral("Pass"), 2.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("F9"), QStringLiteral("0-39%"), QStringLiteral("Fail"), 1.0,
            QStringLiteral("#dc2626")},
    };
    c.competencies
        = {QStringLiteral("Continuous Assessment Mastery"), QStringLiteral("Practical & Vocational Aptitude"),
            QStringLiteral("Punctuality & Neatness"), QStringLiteral("Civic & Moral Deportment")};
    return c;
}

CurriculumDefinition genericCurriculum()
{
    CurriculumDefinition c;
    // Not the default, whatever the name suggests: a school with no curriculum stored runs
    // "kenyan_cbc".
    c.id = QStringLiteral("generic");
    c.name = QStringLiteral("Universal / Custom Flexible System (GPA & Percentage)");
    c.region = QStringLiteral("Worldwide / International");
    c.flag = QStringLiteral("\U0001F30D");
    c.gradingScheme = QStringLiteral("Standard Percentage & Letter Grade (A-F)");
    c.learnerIdLabel = QStringLiteral("Student ID / Reg No");
    c.streamLabel = QStringLiteral("Stream / Section");
    c.termLabel = QStringLiteral("Term / Semester");
    c.currencyCode = QStringLiteral("USD");
    c.languageCode = QStringLiteral("en");
    // Levels without any suffix. Grades 1 to 5 merge with those of the CBC and American entries,
    // but "Grade 6" and "Grade 6 (KPSEA)" remain two levels when both curricula run. "Grade 1" has
    // rank 0 here, 1 in the American entry and 2 in the CBC one.
    c.gradeLevels = {QStringLiteral("Grade 1"), QStringLiteral("Grade 2"), QStringLiteral("Grade 3"),
        QStringLiteral("Grade 4"), QStringLiteral("Grade 5"), QStringLiteral("Grade 6"),
        QStringLiteral("Grade 7"), QStringLiteral("Grade 8"), QStringLiteral("Grade 9"),
        QStringLiteral("Grade 10"), QStringLiteral("Grade 11"), QStringLiteral("Grade 12")};
    c.subjects = {QStringLiteral("Mathematics"), QStringLiteral("Language Arts"),
        QStringLiteral("General Science"), QStringLiteral("Social Studies"),
        QStringLiteral("Computer Studies"), QStringLiteral("Physical Education")};
    c.houses = {QStringLiteral("Stream A"), QStringLiteral("Stream B"), QStringLiteral("Stream C")};
    c.description = QStringLiteral("Adaptable standard grading model suitable for independent schools and "
                                   "bespoke international programs.");
    c.shortName = QStringLiteral("GEN");
    // Junior is Grades 7 to 9, places 6 to 8, and senior Grades 10 to 12, places 9 to 11: the same
    // split by grade number as in the CBC entry.
    c.juniorWingFrom = QStringLiteral("Grade 7");
    c.seniorWingFrom = QStringLiteral("Grade 10");
    c.maxPoints = 4.0;
    // Five broad bands on a four-point maximum, with whole points only. 79% reads as B with 3 and
    // 80% as A with 4; below 40% a learner gets F and no points.
    c.gradeBands = {
        {QStringLiteral("A"), QStringLiteral("80-100%"), QStringLiteral("Distinction"), 4.0,
            QStringLiteral("#059669")},
        {QStringLiteral("B"), QStringLiteral("65-79%"), QStringLiteral("Merit"), 3.0,
            QStringLiteral("#0284c7")},
        {QStringLiteral("C"), QStringLiteral("50-64%"), QStringLiteral("Credit"), 2.0,
            QStringLiteral("#d97706")},
        {QStringLiteral("D"), QStringLiteral("40-49%"), QStringLiteral("Pass"), 1.0,
            QStringLiteral("#ea580c")},
        {QStringLiteral("F"), QStringLiteral("0-39%"), QStringLiteral("Fail"), 0.0,
            QStringLiteral("#dc2626")},
    };
    c.competencies = {QStringLiteral("Conceptual Mastery"), QStringLiteral("Problem Solving & Creativity"),
        QStringLiteral("Collaboration & Communication"), QStringLiteral("Effort & Academic Integrity")};
    return c;
}

} // namespace

// Replaces the whole list, so it can run again: resetForTests calls it on a filled catalogue, and
// without the clear each curriculum would be there twice. Positions found earlier through
// indexOfId and the tables of prepareLookups belong to the old list, which is why prepareLookups
// has to follow.
void CurriculumCatalog::buildCatalog()
{
    // Catalogue order is fixed; "kenyan_cbc" stays first because lookups that
    // match nothing fall back to the first entry.
    curricula.clear();
    // The order also settles ties in curriculum(), where the first entry that fits wins. An empty
    // text is contained in any name, so it finds this entry at once.
    curricula.append(kenyanCbc());
    curricula.append(kenyan844());
    curricula.append(britishCambridge());
    curricula.append(ibInternational());
    curricula.append(americanK12());
    curricula.append(indianCbse());
    curricula.append(frenchBac());
    curricula.append(waecWestAfrica());
    // A new curriculum is best appended after this one, with an identifier and short name no other
    // entry uses: earlier entries keep their positions, and partial names that match today still
    // find the same curriculum.
    curricula.append(genericCurriculum());
}

} // namespace orvanta
