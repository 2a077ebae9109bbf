#pragma once

#include "core/engines/ExamStudioRecords.h"

#include <QList>
#include <QString>

namespace orvanta {

// One ready-made question of the built-in bank, its placeholders filled.
struct QuestionBankEntry
{
    QString strand;
    QString competencyLevel;
    QString questionText;
    int marks = 0;
    QString markingScheme;
};

// What a fill of the bank takes from the generation in progress.
struct QuestionBankRequest
{
    QString topics;
    QString learningArea;
    QString gradeLevel;
    QString term;
    int questionCount = 0;
    QString schoolName;
    QString currencyCode;
    QString curriculumShortName;
};

// The family of the learning area (Mathematics, languages, pre-technical and
// computing, else sciences), in paper order, placeholders filled.
QList<QuestionBankEntry> questionBankFamily(const QuestionBankRequest &request);

// Appends the first 4 to 8 (or 6) questions of the area's family to
// `questions`, split into section A and section B. Needs no network and
// never fails.
void fillFromQuestionBank(const QuestionBankRequest &request, QList<ExamQuestionItem> &questions);

// The ruled answer lines of a question of these marks, from 2 to 5.
int examAnswerLines(int marks);

} // namespace orvanta
