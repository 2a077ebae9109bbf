#include "support/PromptScript.h"

namespace orvanta::test {

PromptScript::PromptScript()
{
    Prompt::setResponder([this](const PromptRequest &request) {
        m_requests.append(request);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        ++m_unexpected;
        PromptAnswer fallback = PromptAnswer::cancelled();
        fallback.button = request.defaultButton;
        return fallback;
    });
}

PromptScript::~PromptScript()
{
    Prompt::clearResponder();
}

PromptScript &PromptScript::answer(const PromptAnswer &answer)
{
    m_answers.append(answer);
    return *this;
}

} // namespace orvanta::test
