#pragma once

#include "core/engines/ExamAnalyzerEngine.h"

#include <QtTest>

#include <memory>

namespace orvanta::test {

// A paper generated as the exam studio asks for one, waited for here: the
// test's thread serves its peers meanwhile, as the window's event loop does.
inline ExamPaperData generatedExamPaper(const QString &gradeLevel, const QString &learningArea,
    const QString &title, const QString &topics, int questionCount, const QString &difficulty,
    QString *summary = nullptr)
{
    struct Made
    {
        bool done = false;
        ExamPaperData paper;
        QString summary;
    };
    auto made = std::make_shared<Made>();
    ExamAnalyzerEngine::instance().generateExamPaper(nullptr, gradeLevel, learningArea, title, topics,
        questionCount, difficulty, [made](const ExamPaperData &paper, const QString &said, bool) {
            made->done = true;
            made->paper = paper;
            made->summary = said;
        });
    if (!QTest::qWaitFor([made] { return made->done; }, 30000))
        qWarning("The exam paper was not generated within 30 s");
    if (summary)
        *summary = made->summary;
    return made->paper;
}

} // namespace orvanta::test
