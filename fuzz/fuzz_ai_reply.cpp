// The reader of an AI service's reply: any body as it could come back from
// the network, read along the path of one of the four reply kinds (the first
// byte chooses it), then the questions of the array inside its text. Every
// question it keeps must be one the paper can print.
#include "fuzz/FuzzSupport.h"

#include "core/engines/ExamAnalyzerEngine.h"

using namespace orvanta;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const kinds[] = {"openai", "claude", "ollama", "gemini"};
    const QString kind = QLatin1String(kinds[data[0] % 4]);
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = ExamAnalyzerEngine::aiReplyText(kind, body);

    QList<ExamQuestionItem> questions;
    const bool parsed = ExamAnalyzerEngine::parseAiQuestions(text, QStringLiteral("Topic"), questions);
    fuzz::require(parsed == !questions.isEmpty(), "the reader reports exactly whether it kept a question");
    int previous = 0;
    for (const ExamQuestionItem &q : questions) {
        fuzz::require(!q.questionText.isEmpty(), "every question kept has a text");
        fuzz::require(q.number > previous, "numbers rise in paper order");
        fuzz::require(q.marks >= 2 && q.marks <= 15, "marks stay within 2 to 15");
        fuzz::require(q.answerLines >= 2 && q.answerLines <= 5, "answer lines stay within 2 to 5");
        previous = q.number;
    }
    return 0;
}
