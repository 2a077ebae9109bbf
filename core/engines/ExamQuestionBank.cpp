#include "core/engines/ExamQuestionBank.h"

#include <algorithm>

namespace orvanta {

namespace {

const QString kRecall = QStringLiteral("Knowledge & Recall");
const QString kApplication = QStringLiteral("Application & Analysis");
const QString kDesign = QStringLiteral("Critical Thinking & Design");

QList<QuestionBankEntry> mathematicsFamily(const QuestionBankRequest &r)
{
    const QString &cur = r.currencyCode;
    return {
        {QStringLiteral("Numbers & Algebra"), kRecall,
            QStringLiteral(
                "A school farm harvested 4,860 kg of produce in %1 and increased yield by 15% in the next "
                "term. Calculate the total mass harvested across both terms in standard form.")
                .arg(r.term),
            4,
            QStringLiteral(
                "Next term = 4,860 x 1.15 = 5,589 kg (2 mks); Total = 10,449 kg (1 mk); Standard form = "
                "1.0449 x 10^4 kg (1 mk).")},
        {QStringLiteral("Linear Equations & Inequalities"), kApplication,
            QStringLiteral(
                "Three textbooks and two lab manuals cost %1 2,650. Five textbooks and four manuals cost %1 "
                "4,650. Form simultaneous equations and determine the unit cost of each item.")
                .arg(cur),
            6,
            QStringLiteral(
                "Equations: 3t + 2m = 2650, 5t + 4m = 4650 (2 mks); 6t + 4m = 5300 -> t = %1 650 (2 mks); "
                "m = %1 350 (2 mks).")
                .arg(cur)},
        {QStringLiteral("Measurements & Geometry"), kApplication,
            QStringLiteral(
                "A cylindrical water harvesting tank at %1 has an internal diameter of 2.8 meters and a "
                "height of 3.5 meters. Taking pi = 22/7, find (a) its curved surface area in m^2, and (b) "
                "capacity in liters.")
                .arg(r.schoolName),
            6,
            QStringLiteral(
                "(a) CSA = pi * d * h = (22/7) * 2.8 * 3.5 = 30.8 m^2 (3 mks); (b) Volume = 21.56 m^3 = "
                "21,560 Liters (3 mks).")},
        {QStringLiteral("Commercial Arithmetic"), kDesign,
            QStringLiteral(
                "A school reserve invests %1 120,000 at 10% compound interest per annum for 2 years. "
                "Calculate the compound interest earned and compare it with simple interest over the same "
                "duration.")
                .arg(cur),
            5,
            QStringLiteral(
                "Amount = %1 145,200; CI = %1 25,200 (3 mks); SI = %1 24,000; Difference = %1 1,200 (2 mks).")
                .arg(cur)},
        {QStringLiteral("Data Handling & Probability"), kApplication,
            QStringLiteral(
                "In a class of 40 learners, the mean score in %1 (%2) was 74.5%. When 5 newly admitted "
                "learners' scores were added, the mean rose to 76.0%. Find the mean score of the 5 "
                "learners.")
                .arg(r.learningArea, r.gradeLevel),
            5,
            QStringLiteral(
                "Initial sum = 2,980 (2 mks); New sum = 3,420 (1 mk); Sum of 5 = 440; Mean = 88.0% (2 "
                "mks).")},
        {QStringLiteral("Spatial & Scale Drawing"), kDesign,
            QStringLiteral(
                "From point P, building S is on bearing 060 deg at 160 m and building T is on bearing 150 "
                "deg at 120 m. Using a scale of 1 cm to 20 m, make an accurate scale drawing and find the "
                "distance and bearing of T from S."),
            6,
            QStringLiteral(
                "Scale lengths PS = 8 cm and PT = 6 cm (1 mk); Both bearings plotted accurately (2 mks); "
                "Angle SPT = 90 deg, so ST = 200 m (2 mks); Bearing of T from S = 203 deg (1 mk).")},
        {QStringLiteral("Quadratic Expressions"), kApplication,
            QStringLiteral(
                "A rectangular school botanical garden is 4 m longer than its width w and covers 96 m^2. "
                "Form a quadratic equation in w and solve it to find the dimensions of the garden."),
            4,
            QStringLiteral("w(w + 4) = 96, so w^2 + 4w - 96 = 0 (1 mk); (w + 12)(w - 8) = 0 (1 mk); w = 8 m, "
                           "rejecting w = -12 (1 mk); Length = 12 m (1 mk).")},
        {QStringLiteral("Vectors & Symmetry"), kDesign,
            QStringLiteral(
                "Explain how scale ratios and triangular truss symmetry are used when designing the roof of "
                "a new school dining hall, giving two examples."),
            4,
            QStringLiteral(
                "Scale ratios keep the drawing and the structure in proportion (1 mk); Symmetry shares the "
                "load equally between the supports (1 mk); Two valid examples, such as equal rafters or a "
                "centred king post (2 mks).")},
    };
}

QList<QuestionBankEntry> languagesFamily(const QuestionBankRequest &r)
{
    return {
        {QStringLiteral("Reading Comprehension"), kRecall,
            QStringLiteral(
                "Read an article on responsible digital citizenship in %1 and explain two ways proper "
                "source citation protects academic integrity.")
                .arg(r.schoolName),
            4,
            QStringLiteral("1. Cross-verification of factual sources (2 mks); 2. Avoidance of plagiarism via "
                           "attribution (2 mks).")},
        {QStringLiteral("Grammar & Structure"), kApplication,
            QStringLiteral(
                "Rewrite according to instructions: (a) The learners completed the project. (Begin: The "
                "project...) (b) She said, \"I will present tomorrow.\" (Reported speech) (c) He is tall. "
                "He is strong. (Join using: not only... but also) (d) The report was excellent. (Rewrite as "
                "an exclamation)"),
            4,
            QStringLiteral(
                "(a) The project was completed by the learners. (1 mk); (b) She said that she would present "
                "the following day. (1 mk); (c) He is not only tall but also strong. (1 mk); (d) What an "
                "excellent report it was! (1 mk)")},
        {QStringLiteral("Oral Literature & Speaking"), kApplication,
            QStringLiteral(
                "Identify three vocal and non-verbal delivery skills a narrator uses when performing an oral "
                "narrative, and explain how each one engages the audience."),
            6,
            QStringLiteral(
                "Three skills named, such as voice modulation, gestures and eye contact (3 mks); How each "
                "engages the audience explained (3 mks).")},
        {QStringLiteral("Lexical Precision"), kRecall,
            QStringLiteral(
                "Fill the blanks with appropriate formal register: (a) We ______ (regret / are sorry) to "
                "inform you of the change. (b) Kindly ______ (find / see) the attached schedule. (c) The "
                "meeting has been ______ (postponed / pushed) to Friday."),
            3, QStringLiteral("(a) regret (1 mk); (b) find (1 mk); (c) postponed (1 mk).")},
        {QStringLiteral("Functional Writing"), kDesign,
            QStringLiteral(
                "Draft the introduction and summary findings of an official report to the principal on the "
                "state of the school library, with a heading, terms of reference and two "
                "recommendations."),
            8,
            QStringLiteral(
                "Format: heading, to, from and date (2 mks); Terms of reference (1 mk); Procedure and "
                "findings (2 mks); Two recommendations (2 mks); Formal register and sign-off (1 mk).")},
        {QStringLiteral("Poetry & Imagery"), kApplication,
            QStringLiteral(
                "Explain how personification and rhythm strengthen emotional impact in a poem about the "
                "rains returning to a dry village."),
            5,
            QStringLiteral(
                "Personification explained with an example (2 mks); Rhythm explained with an example (2 "
                "mks); Effect on the reader's feelings (1 mk).")},
    };
}

QList<QuestionBankEntry> preTechnicalFamily(const QuestionBankRequest &r)
{
    return {
        {QStringLiteral("Digital Hardware & Peripherals"), kRecall,
            QStringLiteral(
                "Distinguish between an optical fingerprint scanner and a 2D QR/barcode scanner, giving one "
                "school use of each."),
            4,
            QStringLiteral(
                "Fingerprint scanner reads ridge patterns to identify a person (1 mk); QR/barcode scanner "
                "decodes printed patterns into data (1 mk); One school use of each, such as attendance and "
                "library lending (2 mks).")},
        {QStringLiteral("Algorithms & Grading Logic"), kApplication,
            QStringLiteral(
                "Write clear pseudocode or draw a flowchart that reads a student percentage score (0-100) "
                "and outputs the matching %1 grade band.")
                .arg(r.curriculumShortName),
            6,
            QStringLiteral(
                "Input range check 0-100 (1 mk); Correct threshold comparisons (3 mks); Valid output & stop "
                "(2 mks).")},
        {QStringLiteral("Workshop Safety & Engineering Materials"), kRecall,
            QStringLiteral(
                "State four mandatory personal protective equipment (PPE) rules that learners must follow "
                "before working in the school workshop."),
            4,
            QStringLiteral(
                "Safety goggles for cutting and grinding (1 mk); Overalls or a dust coat (1 mk); Closed, "
                "firm shoes (1 mk); Gloves when handling sharp or hot materials (1 mk).")},
        {QStringLiteral("Technical Drawing & Isometric Projection"), kApplication,
            QStringLiteral("Explain the difference between First Angle Orthographic Projection and Isometric "
                           "Projection, and sketch a simple stepped block in isometric view."),
            6,
            QStringLiteral(
                "Orthographic: separate flat views, the plan below the elevation (2 mks); Isometric: one "
                "pictorial view with receding axes at 30 deg (2 mks); Neat isometric sketch of the block (2 "
                "mks).")},
        {QStringLiteral("Cybersecurity & Data Privacy"), kDesign,
            QStringLiteral(
                "A school network connects teacher laptops, a local school records server, and an "
                "attendance terminal. Propose three measures that protect learners' personal data on this "
                "network and justify them."),
            5,
            QStringLiteral(
                "Strong unique passwords with account lockout (1.5 mks); Encrypted backups kept away from "
                "the server (1.5 mks); Updates and a firewall that isolates the terminal (1 mk); "
                "Justification of the measures (1 mk).")},
        {QStringLiteral("Entrepreneurship & Financial Literacy"), kApplication,
            QStringLiteral(
                "Prepare a concise bill of materials (BoM) for a wooden book shelf made in the school "
                "workshop, and explain how it helps to price the shelf for sale."),
            5,
            QStringLiteral(
                "Items listed with sizes and quantities (2 mks); Unit and total costs (1 mk); A profit "
                "margin added to the cost (1 mk); Use of the BoM in pricing explained (1 mk).")},
    };
}

QList<QuestionBankEntry> sciencesFamily()
{
    return {
        {QStringLiteral("Scientific Investigation & Laboratory Safety"), kRecall,
            QStringLiteral(
                "During a practical investigation on cellular osmosis using potato cylinders placed in "
                "distilled water and in concentrated salt solution, state the expected observation in each "
                "set-up and two safety precautions."),
            4,
            QStringLiteral(
                "Distilled water: cylinders longer and firm (1 mk); Salt solution: cylinders shorter and "
                "flabby (1 mk); Two precautions, such as careful use of the scalpel and labelled beakers (2 "
                "mks).")},
        {QStringLiteral("Matter, Elements & Chemical Changes"), kApplication,
            QStringLiteral(
                "A learner observed that an iron agricultural tool left outdoors developed a brown coating. "
                "Name the process, state the two conditions it needs and suggest two ways of preventing "
                "it."),
            5,
            QStringLiteral(
                "Rusting (1 mk); Water and oxygen (2 mks); Two methods, such as oiling, painting or "
                "galvanising (2 mks).")},
        {QStringLiteral("Force, Energy & Simple Machines"), kApplication,
            QStringLiteral(
                "An inclined ramp of length 6.0 meters raises a load of 600 N through a height of 1.5 m "
                "with an effort of 200 N. Calculate the mechanical advantage, the velocity ratio and the "
                "efficiency of the ramp."),
            6,
            QStringLiteral(
                "MA = 600 / 200 = 3 (2 mks); VR = 6.0 / 1.5 = 4 (2 mks); Efficiency = 3 / 4 x 100 = 75% (2 "
                "mks).")},
        {QStringLiteral("Human Body Systems & Homeostasis"), kRecall,
            QStringLiteral(
                "Describe the structural adaptations of the mammalian nephron and pulmonary alveoli that "
                "make them efficient in the exchange of materials."),
            5,
            QStringLiteral(
                "Nephron: long, coiled tubules with a large surface area (1 mk); Dense capillary network "
                "around the tubules (1 mk); Alveoli: walls one cell thick (1 mk); Moist lining and large "
                "surface area (1 mk); Rich blood supply keeping a steep gradient (1 mk).")},
        {QStringLiteral("Electrical Circuits & Renewable Energy"), kDesign,
            QStringLiteral(
                "Two resistors of 6 Ohms and 12 Ohms are connected in parallel across a 12 V solar battery. "
                "Calculate the combined resistance, the total current and the power used, and give one "
                "advantage of solar energy for the school."),
            6,
            QStringLiteral(
                "1/R = 1/6 + 1/12, so R = 4 Ohms (2 mks); I = 12 / 4 = 3 A (1.5 mks); P = 12 x 3 = 36 W "
                "(1.5 mks); Renewable with a low running cost (1 mk).")},
        {QStringLiteral("Sustainable Agriculture & Soil Conservation"), kApplication,
            QStringLiteral(
                "Design an integrated drip-irrigation and organic mulching layout for a school vegetable "
                "garden and explain how it conserves soil and water."),
            4,
            QStringLiteral(
                "Labelled layout of drip lines and mulch (2 mks); Less evaporation and runoff (1 mk); "
                "Better soil structure and fertility (1 mk).")},
        {QStringLiteral("Acids, Bases & Environmental Chemistry"), kApplication,
            QStringLiteral(
                "A soil sample from the school farm tested pH 4.6. State whether the soil is acidic or "
                "basic, name a substance a farmer could add to correct it, and write a word equation for "
                "the reaction."),
            5,
            QStringLiteral(
                "Acidic (1 mk); Agricultural lime, calcium carbonate (1 mk); Acid + calcium carbonate -> "
                "salt + water + carbon dioxide (2 mks); Benefit to crop growth (1 mk).")},
        {QStringLiteral("Waves, Optics & Curved Mirrors"), kDesign,
            QStringLiteral(
                "An object of height 4.0 cm is placed 30 cm in front of a concave mirror of focal length 10 "
                "cm. Calculate the image distance and the image height, and state the nature of the "
                "image."),
            5,
            QStringLiteral(
                "1/v = 1/10 - 1/30, so v = 15 cm (2 mks); Magnification = 15 / 30 = 0.5 (1 mk); Image "
                "height = 2.0 cm (1 mk); Real, inverted and diminished (1 mk).")},
    };
}

bool areaNames(const QString &area, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (area.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

int examAnswerLines(int marks)
{
    return std::clamp(marks / 2 + 1, 2, 5);
}

QList<QuestionBankEntry> questionBankFamily(const QuestionBankRequest &request)
{
    const QString &area = request.learningArea;
    if (areaNames(area, {"Math"}))
        return mathematicsFamily(request);
    if (areaNames(area, {"English", "Kiswahili", "Literature"}))
        return languagesFamily(request);
    if (areaNames(area, {"Pre-Technical", "Computer", "ICT"}))
        return preTechnicalFamily(request);
    return sciencesFamily();
}

void fillFromQuestionBank(const QuestionBankRequest &request, QList<ExamQuestionItem> &questions)
{
    QString strandDefault = request.topics.trimmed();
    if (strandDefault.isEmpty())
        strandDefault = QStringLiteral("Core Curriculum Strand & Practical Application");
    const QList<QuestionBankEntry> family = questionBankFamily(request);
    const int count = std::clamp(request.questionCount, 4, int(family.size()));
    const int half = (count + 1) / 2;
    for (int i = 0; i < count; ++i) {
        const QuestionBankEntry &entry = family.at(i);
        ExamQuestionItem question;
        question.number = i + 1;
        question.section = i < half ? QStringLiteral("SECTION A: STRUCTURED QUESTIONS")
                                    : QStringLiteral("SECTION B: EXTENDED APPLICATION & ANALYSIS");
        question.strandTopic = QStringLiteral("%1 (%2)").arg(entry.strand, strandDefault);
        question.competencyLevel = entry.competencyLevel;
        question.questionText = entry.questionText;
        question.marks = entry.marks;
        question.answerLines = examAnswerLines(entry.marks);
        question.markingScheme = entry.markingScheme;
        questions.append(question);
    }
}

} // namespace orvanta
