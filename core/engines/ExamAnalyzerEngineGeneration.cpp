// Question papers drafted by an outside AI service (OpenAI, Anthropic, a
// local Ollama server or Google Gemini), with the built-in bank taking over
// whenever no usable answer comes back.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/engines/ExamQuestionBank.h"
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/GatewaySend.h"
#include "core/gateways/SecretRedaction.h"
#include "core/platform/Clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

// The prefixes the vendors publish for their keys.
const QLatin1String kOpenAiProjectKeyPrefix("sk-proj-");
const QLatin1String kOpenAiSecretKeyPrefix("sk-");
const QLatin1String kAnthropicKeyPrefix("sk-ant-");
const QLatin1String kGoogleKeyPrefix("AIza");
// A Google key is longer than this.
constexpr int kGoogleKeyMinimumExclusive = 25;

// One request to an AI service: where it goes, what it carries and how its
// reply is read.
struct AiServiceRequest
{
    QString replyKind;
    QUrl url;
    QList<GatewayHeader> headers;
    QJsonObject body;
};

// `base` with `path` appended to its own path.
QUrl aiEndpointUrl(const QString &base, const QString &path)
{
    QUrl url(base);
    QString joined = url.path();
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    url.setPath(joined + path, QUrl::TolerantMode);
    return url;
}

QJsonArray aiUserMessages(const QString &prompt)
{
    return QJsonArray{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}};
}

// Chooses the service by the provider and the shape of the key (the first
// rule that fits); false when nothing is to be sent.
bool chooseAiService(const QString &provider, const QString &key, const QString &model, const QString &prompt,
    const AiServiceOptions &options, AiServiceRequest *request)
{
    const bool ollama = provider.contains(QLatin1String("ollama"));
    if (key.isEmpty() && !ollama)
        return false;
    const auto modelOr
        = [&model](const char *fallback) { return model.isEmpty() ? QString::fromLatin1(fallback) : model; };

    if (provider.contains(QLatin1String("openai")) || key.startsWith(kOpenAiProjectKeyPrefix)
        || (key.startsWith(kOpenAiSecretKeyPrefix) && !key.startsWith(kAnthropicKeyPrefix))) {
        request->replyKind = QStringLiteral("openai");
        request->url = aiEndpointUrl(options.openAiBaseUrl, QStringLiteral("/v1/chat/completions"));
        request->headers = {{"Authorization", "Bearer " + key.toUtf8()}};
        request->body = QJsonObject{{QStringLiteral("model"), modelOr("gpt-4o-mini")},
            {QStringLiteral("messages"), aiUserMessages(prompt)}, {QStringLiteral("temperature"), 0.4}};
        return true;
    }
    if (provider.contains(QLatin1String("anthropic")) || provider.contains(QLatin1String("claude"))
        || key.startsWith(kAnthropicKeyPrefix)) {
        request->replyKind = QStringLiteral("claude");
        request->url = aiEndpointUrl(options.anthropicBaseUrl, QStringLiteral("/v1/messages"));
        request->headers = {{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
        request->body = QJsonObject{{QStringLiteral("model"), modelOr("claude-3-5-sonnet-latest")},
            {QStringLiteral("max_tokens"), 2048}, {QStringLiteral("messages"), aiUserMessages(prompt)}};
        return true;
    }
    if (ollama) {
        request->replyKind = QStringLiteral("ollama");
        request->url = aiEndpointUrl(options.ollamaBaseUrl, QStringLiteral("/api/generate"));
        request->body = QJsonObject{{QStringLiteral("model"), modelOr("llama3.1")},
            {QStringLiteral("prompt"), prompt}, {QStringLiteral("stream"), false}};
        return true;
    }
    if (key.startsWith(kGoogleKeyPrefix) && key.size() > kGoogleKeyMinimumExclusive) {
        request->replyKind = QStringLiteral("gemini");
        // The model is one path segment; the key is a query member, encoded
        // as one, so neither can reshape the address.
        const QString modelSegment
            = QString::fromLatin1(QUrl::toPercentEncoding(modelOr("gemini-2.5-flash")));
        request->url = aiEndpointUrl(
            options.geminiBaseUrl, QStringLiteral("/v1beta/models/%1:generateContent").arg(modelSegment));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
        request->url.setQuery(query);
        const QJsonObject part{{QStringLiteral("text"), prompt}};
        request->body = QJsonObject{{QStringLiteral("contents"),
            QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{part}}}}}};
        return true;
    }
    return false;
}

// The value at `member` of an object, or at `index` of an array; an
// undefined value when the step is missing or of another kind.
QJsonValue aiReplyStep(const QJsonValue &value, const char *member)
{
    return value.isObject() ? value.toObject().value(QLatin1String(member))
                            : QJsonValue(QJsonValue::Undefined);
}

QJsonValue aiReplyFirst(const QJsonValue &value)
{
    if (!value.isArray() || value.toArray().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return value.toArray().at(0);
}

// A whole JSON number as an int bounded to the marks a question may carry;
// `fallback` for anything else (a string, a fraction, a missing member).
int aiQuestionMarks(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return fallback;
    return int(std::clamp(number, 2.0, 15.0));
}

} // namespace

QString ExamAnalyzerEngine::aiReplyText(const QString &replyKind, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QString();
    const QJsonValue root(document.object());
    QJsonValue text;
    if (replyKind == QLatin1String("openai"))
        text = aiReplyStep(aiReplyStep(aiReplyFirst(aiReplyStep(root, "choices")), "message"), "content");
    else if (replyKind == QLatin1String("claude"))
        text = aiReplyStep(aiReplyFirst(aiReplyStep(root, "content")), "text");
    else if (replyKind == QLatin1String("ollama"))
        text = aiReplyStep(root, "response");
    else if (replyKind == QLatin1String("gemini"))
        text = aiReplyStep(
            aiReplyFirst(
                aiReplyStep(aiReplyStep(aiReplyFirst(aiReplyStep(root, "candidates")), "content"), "parts")),
            "text");
    return text.toString();
}

bool ExamAnalyzerEngine::parseAiQuestions(
    const QString &text, const QString &topics, QList<ExamQuestionItem> &questions)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close <= open)
        return false;
    const QJsonArray elements = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8()).array();
    const qsizetype sectionBreak = elements.size() / 2 + 1;
    qsizetype position = 0;
    for (const QJsonValue &element : elements) {
        ++position;
        const QJsonObject object = element.toObject();
        const auto textOf = [&object](const char *member, const QString &fallback) {
            const QJsonValue value = object.value(QLatin1String(member));
            return value.isString() ? value.toString() : fallback;
        };
        ExamQuestionItem question;
        question.number = int(std::min<qsizetype>(position, std::numeric_limits<int>::max()));
        question.section = textOf("section",
            position > sectionBreak ? QStringLiteral("SECTION B: EXTENDED APPLICATION & ANALYSIS")
                                    : QStringLiteral("SECTION A: STRUCTURED QUESTIONS"));
        question.strandTopic = textOf("strandTopic", topics);
        question.competencyLevel = textOf("competencyLevel", QStringLiteral("Application & Analysis"));
        question.questionText = textOf("questionText", QString());
        question.marks = aiQuestionMarks(object.value(QLatin1String("marks")), 5);
        question.answerLines = examAnswerLines(question.marks);
        question.markingScheme = textOf("markingScheme", QString());
        if (!question.questionText.isEmpty())
            questions.append(question);
    }
    return !questions.isEmpty();
}

namespace {

// One generation: what was read from the school before the request went
// out, and what the service answered. Read and finished on the window's
// thread; only the request runs on a thread of its own.
struct PaperGeneration
{
    ExamPaperData paper;
    AiKeyConfiguration profile;
    CurriculumDefinition curriculum;
    QString currency;
    QString schoolName;
    QString topics;
    QString difficulty;
    int questionCount = 0;
    QString key;
    AiServiceRequest request;
    bool sent = false;
    int replyWaitMs = 0;
    // Who asked: the audit entry is theirs, whoever is signed in by the
    // time the service answers.
    UserAccount askedBy;
    // Filled by the request's thread.
    bool accepted = false;
    bool mayHaveArrived = false;
    QByteArray replyBody;
    QString unanswered;
};

// Posted once: a request that went out and got no answer may be billed,
// and is not asked again.
void askAiService(PaperGeneration &job)
{
    QList<GatewayHeader> headers{{"Content-Type", "application/json"}};
    headers += job.request.headers;
    // A service's answer is its reply only where that service writes it.
    const QString kind = job.request.replyKind;
    const QString replyPath = kind == QLatin1String("openai") ? QStringLiteral("choices[0].message.content")
        : kind == QLatin1String("claude")                     ? QStringLiteral("content[0].text")
        : kind == QLatin1String("gemini") ? QStringLiteral("candidates[0].content.parts[0].text")
                                          : QStringLiteral("response");
    const GatewayHttpResult reply = postAndWait(job.request.url, headers, compactJson(job.request.body),
        AnswerForm::aiService(kind, replyPath), job.replyWaitMs);
    job.accepted = reply.accepted();
    job.replyBody = reply.body;
    job.mayHaveArrived = reply.maybeSent();
    job.unanswered = reply.reason;
}

// The paper as the service answered it, or from the bank, with its summary
// and audit entry: on the window's thread, in the school it was asked in.
ExamPaperData finishExamPaper(const PaperGeneration *job, QString *summary)
{
    DatabaseManager &db = DatabaseManager::instance();
    ExamPaperData paper = job->paper;
    const AiKeyConfiguration &profile = job->profile;
    const CurriculumDefinition &curriculum = job->curriculum;
    const bool sent = job->sent;
    bool parsed = false;
    if (sent && job->accepted)
        parsed = ExamAnalyzerEngine::parseAiQuestions(
            ExamAnalyzerEngine::aiReplyText(job->request.replyKind, job->replyBody), job->topics,
            paper.questions);
    if (!parsed) {
        // Never a mix: whatever an unusable reply left goes.
        paper.questions.clear();
        QuestionBankRequest bank;
        bank.topics = job->topics;
        bank.learningArea = paper.learningArea;
        bank.gradeLevel = paper.gradeLevel;
        bank.term = paper.term;
        bank.questionCount = job->questionCount;
        bank.schoolName = job->schoolName;
        bank.currencyCode = job->currency;
        bank.curriculumShortName = curriculum.shortName;
        fillFromQuestionBank(bank, paper.questions);
    }

    const QStringList secrets{job->key};
    if (summary) {
        QStringList lines{
            QStringLiteral("Generated %1 %2 questions (%3 total marks) for %4 — %5.")
                .arg(QString::number(paper.questions.size()), curriculum.shortName,
                    QString::number(paper.totalMarks()), paper.gradeLevel, paper.learningArea),
            QStringLiteral("• Generator: %1 (%2)").arg(profile.activeProvider, profile.activeModel),
            QStringLiteral("• Difficulty: %1").arg(job->difficulty),
        };
        // A request that came to nothing must not read as the service's work.
        if (sent && job->mayHaveArrived)
            lines << QStringLiteral("• The request may have reached the AI service (%1); it was not sent "
                                    "again, and questions were taken from the built-in bank.")
                         .arg(job->unanswered);
        else if (sent && !parsed)
            lines << QStringLiteral(
                "• The AI service gave no usable answer; questions were taken from the built-in "
                "bank.");
        *summary = redactSecrets(lines.join(QLatin1Char('\n')), secrets);
    }
    // The request went to the AI service (or the bank was read) and nothing is
    // stored here: an entry the log refuses cannot undo it.
    (void)db.logAudit(QStringLiteral("EXAM_TYPESET_AI"),
        redactSecrets(QStringLiteral("Generated %1 Exam (%2, %3 Qs, %4 Marks) using %5 [%6]")
                          .arg(paper.learningArea, paper.gradeLevel, QString::number(paper.questions.size()),
                              QString::number(paper.totalMarks()), profile.activeSource, profile.activeModel),
            secrets));
    return paper;
}

} // namespace

void ExamAnalyzerEngine::generateExamPaper(QObject *context, const QString &gradeLevel,
    const QString &learningArea, const QString &title, const QString &topics, int questionCount,
    const QString &difficulty, PaperDone done)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    auto job = std::make_shared<PaperGeneration>();
    ExamPaperData &paper = job->paper;

    job->profile = aiProfileFor(QString());
    const AiKeyConfiguration &profile = job->profile;
    job->curriculum = catalog.curriculumDefinition(catalog.resolveCurriculumId(QString(), gradeLevel));
    const CurriculumDefinition &curriculum = job->curriculum;
    job->currency = LocalizationManager::instance()->currencyCode();
    job->schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Our School"));
    job->topics = topics;
    job->difficulty = difficulty;
    job->questionCount = questionCount;
    job->replyWaitMs = m_aiOptions.replyWaitMs;
    job->askedBy = db.actingUser();

    paper.gradeLevel = gradeLevel;
    if (paper.gradeLevel.isEmpty())
        paper.gradeLevel
            = curriculum.gradeLevels.isEmpty() ? QStringLiteral("Grade 8") : curriculum.gradeLevels.first();
    paper.learningArea = learningArea.isEmpty() ? QStringLiteral("Mathematics") : learningArea;
    paper.term = db.currentTerm();
    paper.title = title.isEmpty() ? QStringLiteral("END OF %1 SUMMATIVE ASSESSMENT").arg(paper.term.toUpper())
                                  : title;
    paper.academicYear = db.currentAcademicYear();
    paper.duration = QStringLiteral("2 Hours");
    paper.examinerName = db.currentUser().fullName;
    if (paper.examinerName.isEmpty())
        paper.examinerName = QStringLiteral("Subject Teacher / Head of Department");
    const QByteArray digest
        = QCryptographicHash::hash((paper.gradeLevel + paper.learningArea).toUtf8(), QCryptographicHash::Md5)
              .toHex();
    paper.paperCode
        = QStringLiteral("%1-%2/1").arg(curriculum.shortName, QString::fromLatin1(digest.left(3)).toUpper());
    paper.instructions = QStringList{
        QStringLiteral("1. Write your Full Name, %1, Class and Stream clearly in the spaces provided above.")
            .arg(curriculum.learnerIdLabel),
        QStringLiteral("2. Answer ALL questions in Section A and Section B in the spaces provided on this question "
                       "paper."),
        QStringLiteral("3. Show all necessary working, steps, and labelled diagrams clearly."),
        QStringLiteral("4. Graded under the %1 (%2).").arg(curriculum.name, curriculum.gradingScheme),
    }.join(QLatin1Char('\n'));

    QString key;
    if (profile.activeSource == QLatin1String("PERSONAL_TEACHER_KEY"))
        key = profile.personalApiKey;
    else if (profile.activeSource == QLatin1String("UNIVERSAL_SCHOOL_KEY"))
        key = profile.universalApiKey;
    job->key = key.trimmed();
    const QString provider = profile.activeProvider.toLower();

    const QString prompt
        = QStringLiteral("Generate a %1 examination paper for %2 in %3. Focus topics: %4. "
                         "Difficulty: %5. Return ONLY a JSON array of %6 objects with keys: section, "
                         "strandTopic, competencyLevel, questionText, marks, markingScheme.")
              .arg(curriculum.name, paper.gradeLevel, paper.learningArea, topics, difficulty,
                  QString::number(std::clamp(questionCount, 4, 12)));

    job->sent = chooseAiService(provider, job->key, profile.activeModel, prompt, m_aiOptions, &job->request);
    if (!job->sent) {
        // Nothing to wait for: the bank answers at once.
        QString summary;
        const ExamPaperData made = finishExamPaper(job.get(), &summary);
        if (done)
            done(made, summary, true);
        return;
    }
    // The service is waited for off the window's thread; what it answered is
    // written (the audit entry) only into the school the generation began
    // on, and shown only while its page is there.
    const QPointer<QObject> owner(context);
    const bool hadContext = context != nullptr;
    GatewaySend::start(
        nullptr, [job](CommunicationGatewayManager &) { askAiService(*job); },
        // Told once no other action's steps run and no replacement is under
        // way; `sameSchool`: the school the generation began on stands (by
        // its identity: a sandbox left or its own backup restored is still
        // it), and while a sandbox is open over it the paper waits.
        [job, owner, hadContext, done](bool sameSchool) {
            QString summary;
            ExamPaperData made;
            if (sameSchool) {
                // Only the paper's own writes act for who asked, as judged
                // when the paper was asked for (the service answered it
                // whatever another desk did to the account since): the box
                // the page shows next is nobody's request.
                const SendOutcomeScope asker(job->askedBy);
                made = finishExamPaper(job.get(), &summary);
            }
            if (done && (!hadContext || owner))
                done(made, summary, sameSchool);
        },
        nullptr, false, {}, 0);
}

} // namespace orvanta
