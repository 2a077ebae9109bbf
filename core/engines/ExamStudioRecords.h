#pragma once

// The plain value records the exam studio passes between its engine, its
// page, its painters and its generators.
#include <QList>
#include <QString>

namespace orvanta {

// One question of a paper.
struct ExamQuestionItem
{
    // Printed as "Q%1.".
    int number = 1;
    QString section;
    QString strandTopic;
    QString competencyLevel;
    QString questionText;
    int marks = 4;
    // Ruled lines printed under the question; the writers of questions set
    // them from the marks.
    int answerLines = 3;
    // The expected answer and its mark allocation.
    QString markingScheme;
};

// One question paper with its marking scheme.
struct ExamPaperData
{
    // Printed on the paper, in its QR payload, and the repository key.
    QString paperCode;
    QString title;
    QString gradeLevel;
    QString learningArea;
    QString term;
    QString academicYear;
    // Display text: "2 Hours" from the generator, "%1 Minutes" when loaded.
    QString duration;
    QString examinerName;
    QString instructions;
    QList<ExamQuestionItem> questions;

    // The sum of the questions' marks, computed at every call.
    int totalMarks() const
    {
        int total = 0;
        for (const ExamQuestionItem &question : questions)
            total += question.marks;
        return total;
    }
};

// One learning area of a cohort analysis.
struct SubjectExamAnalysis
{
    int rank = 0;
    QString learningArea;
    int entries = 0;
    double meanScore = 0.0;
    double standardDeviation = 0.0;
    double lowestScore = 0.0;
    double highestScore = 0.0;
    double meanPoints = 0.0;
    QString grade;
    QString gradeColour;
    int eeCount = 0; // 80 and above
    int meCount = 0; // 60 to below 80
    int aeCount = 0; // 40 to below 60
    int beCount = 0; // below 40
    // The facility p (0 to 1) and the discrimination D (0.05 to 0.95).
    double facilityIndex = 0.0;
    double discriminationIndex = 0.0;
    QString recommendation;
};

// One learner of a cohort analysis.
struct StudentExamInsight
{
    int rank = 0;
    int studentId = 0;
    QString admissionNo;
    QString fullName;
    QString gender;
    QString gradeLevel;
    QString stream;
    int entries = 0;
    double totalScore = 0.0;
    double meanScore = 0.0;
    double meanPoints = 0.0;
    QString grade;
    QString gradeColour;
    QString strongestArea;
    double highestScore = 0.0;
    QString weakestArea;
    double lowestScore = 0.0;
    QString band;
    QString supportPlan;
};

// The result of one cohort analysis. After an analysis, learnerCount is the
// length of learners; learners and learningAreas are ordered by mean, best
// first, with rank their position from 1; supportLearners are copies of
// learner rows in the same order.
struct ExamCohortAnalysis
{
    QString className;
    QString term;
    QString academicYear;
    int learnerCount = 0;
    int assessmentCount = 0;
    double meanScore = 0.0;
    double medianScore = 0.0;
    double standardDeviation = 0.0;
    double highestLearnerMean = 0.0;
    double lowestLearnerMean = 0.0;
    double meanPoints = 0.0;
    QString meanGrade;
    QString meanGradeColour;
    double masteryRate = 0.0;   // percent of marks of 60 or more
    double exceedingRate = 0.0; // percent of marks of 80 or more
    double targetMean = 75.0;
    double gapToTarget = 0.0;
    // A group's mean counts only its own learners; a group with no marked
    // learner (count 0) has no mean, and its mean stays 0.
    double girlsMean = 0.0;
    double boysMean = 0.0;
    int girlsCount = 0;
    int boysCount = 0;
    QList<SubjectExamAnalysis> learningAreas;
    QList<StudentExamInsight> learners;
    QList<StudentExamInsight> supportLearners;
};

// Which AI service, model and key one account's paper generation uses. It
// carries the decrypted keys in memory only and is never stored.
struct AiKeyConfiguration
{
    QString universalProvider;
    QString universalApiKey;
    QString universalModel;
    bool allowTeachersUniversal = true;
    QString userName;
    QString personalProvider;
    QString personalApiKey;
    QString personalModel;
    bool preferPersonal = false;
    // "PERSONAL_TEACHER_KEY", "UNIVERSAL_SCHOOL_KEY" or "BUILTIN_CURRICULUM_AI".
    QString activeSource;
    QString activeProvider;
    QString activeModel;
    // The chosen key masked, or "OFFLINE-READY" for the built-in bank.
    QString activeKeyMasked;
};

} // namespace orvanta
