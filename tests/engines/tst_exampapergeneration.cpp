#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/engines/ExamQuestionBank.h"
#include "support/ExamPapers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kBankLine
    = QStringLiteral("• The AI service gave no usable answer; questions were taken from the built-in bank.");
// The line of a request that may have reached the service, with the one
// reason no answer of the service's came.
QString mayHaveReachedLine(const QString &reason)
{
    return QStringLiteral("• The request may have reached the AI service (%1); it was not sent again, and "
                          "questions were taken from the built-in bank.")
        .arg(reason);
}

// Two questions as an AI service writes them, the second without a section.
QString twoQuestionArray()
{
    return QStringLiteral(
        "[{\"section\":\"SECTION A: WARM-UP\",\"strandTopic\":\"Forces\",\"competencyLevel\":"
        "\"Knowledge & Recall\",\"questionText\":\"Define force.\",\"marks\":3,\"markingScheme\":"
        "\"Push or pull (3 mks)\"},{\"questionText\":\"Explain inertia.\",\"marks\":8}]");
}

// A reply body of one service's shape carrying `text`.
QByteArray replyOfKind(const QString &kind, const QString &text)
{
    QJsonObject body;
    if (kind == QLatin1String("openai")) {
        body.insert(QStringLiteral("choices"),
            QJsonArray{
                QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), text}}}}});
    } else if (kind == QLatin1String("claude")) {
        body.insert(QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}});
    } else if (kind == QLatin1String("ollama")) {
        body.insert(QStringLiteral("response"), text);
    } else {
        const QJsonObject part{{QStringLiteral("text"), text}};
        body.insert(QStringLiteral("candidates"),
            QJsonArray{QJsonObject{
                {QStringLiteral("content"), QJsonObject{{QStringLiteral("parts"), QJsonArray{part}}}}}});
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString sectionsOf(const QList<ExamQuestionItem> &questions)
{
    QString letters;
    for (const ExamQuestionItem &q : questions)
        letters += q.section.startsWith(QLatin1String("SECTION A")) ? QLatin1Char('A') : QLatin1Char('B');
    return letters;
}

ExamAnalyzerEngine &paperEngine()
{
    return ExamAnalyzerEngine::instance();
}

} // namespace

class TestExamPaperGeneration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noKeysTakeTheBuiltInBank();
    void headerDefaults();
    void requestToEachService_data();
    void requestToEachService();
    void keysOfNoKnownShapeSendNothing_data();
    void keysOfNoKnownShapeSendNothing();
    void unusableRepliesFallBackToTheBank_data();
    void unusableRepliesFallBackToTheBank();

    void replyText_data();
    void replyText();
    void parseQuestions_data();
    void parseQuestions();
    void questionCountOfThePrompt_data();
    void questionCountOfThePrompt();

    void bankFamilies_data();
    void bankFamilies();
    void bankPlaceholdersAndStrands();
    void bankSchemesAddUpToTheirMarks();

private:
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<HttpPeer> peer;
};

void TestExamPaperGeneration::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    peer = std::make_unique<HttpPeer>();
    QVERIFY(peer->isListening());
    AiServiceOptions options;
    options.openAiBaseUrl = peer->url(QStringLiteral("/openai"));
    options.anthropicBaseUrl = peer->url(QStringLiteral("/anthropic"));
    options.geminiBaseUrl = peer->url(QStringLiteral("/gemini"));
    options.ollamaBaseUrl = peer->url(QStringLiteral("/ollama"));
    options.replyWaitMs = 3000;
    paperEngine().setAiServiceOptions(options);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    // A head role, who may set the school key and any account's key.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
}

void TestExamPaperGeneration::cleanup()
{
    paperEngine().setAiServiceOptions(AiServiceOptions());
    peer.reset();
    env.reset();
}

void TestExamPaperGeneration::noKeysTakeTheBuiltInBank()
{
    signInAs(QString(), QString(), 0, QString());
    QString summary;
    const ExamPaperData paper = generatedExamPaper(QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Integrated Science"), QStringLiteral("END OF TERM 3 SUMMATIVE ASSESSMENT"),
        QStringLiteral("Force, Energy and Electric Circuits"), 8,
        QStringLiteral("Balanced KNEC CBC Standard"), &summary);
    QCOMPARE(peer->requests().size(), 0);
    QCOMPARE(paper.paperCode, QStringLiteral("CBC-D95/1"));
    QCOMPARE(paper.questions.size(), 8);
    QCOMPARE(paper.totalMarks(), 40);
    QCOMPARE(paper.questions.first().strandTopic,
        QStringLiteral("Scientific Investigation & Laboratory Safety (Force, Energy and Electric Circuits)"));
    QCOMPARE(paper.duration, QStringLiteral("2 Hours"));
    QCOMPARE(paper.examinerName, QStringLiteral("Subject Teacher / Head of Department"));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("EXAM_TYPESET_AI"),
            QStringLiteral("Generated Integrated Science Exam (Grade 8 (JSS), 8 Qs, 40 Marks) using "
                           "BUILTIN_CURRICULUM_AI [curriculum-question-bank]")));
    QCOMPARE(summary,
        QStringLiteral("Generated 8 CBC questions (40 total marks) for Grade 8 (JSS) — Integrated Science.\n"
                       "• Generator: Built-in Curriculum Question Generator (curriculum-question-bank)\n"
                       "• Difficulty: Balanced KNEC CBC Standard"));

    // Without a summary the paper and its audit entry still come.
    const int audits = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    QCOMPARE(generatedExamPaper(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Integrated Science"),
                 QString(), QString(), 8, QString(), nullptr)
                 .paperCode,
        QStringLiteral("CBC-D95/1"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), audits + 1);
}

void TestExamPaperGeneration::headerDefaults()
{
    const ExamPaperData paper
        = generatedExamPaper(QString(), QString(), QString(), QString(), 4, QString(), nullptr);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    const CurriculumDefinition curriculum
        = catalog.curriculumDefinition(catalog.resolveCurriculumId(QString()));
    QCOMPARE(paper.gradeLevel, curriculum.gradeLevels.value(0, QStringLiteral("Grade 8")));
    QCOMPARE(paper.learningArea, QStringLiteral("Mathematics"));
    QCOMPARE(paper.title, QStringLiteral("END OF TERM 3 SUMMATIVE ASSESSMENT"));
    QCOMPARE(paper.term, QStringLiteral("Term 3"));
    QCOMPARE(paper.academicYear, QStringLiteral("2026"));
    QCOMPARE(paper.examinerName, QStringLiteral("Mary Otieno"));
    QCOMPARE(paper.instructions.split(QLatin1Char('\n')).size(), 4);
    QVERIFY(paper.instructions.endsWith(
        QStringLiteral("4. Graded under the %1 (%2).").arg(curriculum.name, curriculum.gradingScheme)));
    QVERIFY(QRegularExpression(QStringLiteral("^%1-[0-9A-F]{3}/1$").arg(curriculum.shortName))
                .match(paper.paperCode)
                .hasMatch());
}

void TestExamPaperGeneration::requestToEachService_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sentModel");

    const QString googleKey = QStringLiteral("AIzaSyD-0123456789abcdefghi"); // 27 characters
    QTest::newRow("OpenAI by name") << "OpenAI"
                                    << "plain-key-of-the-school"
                                    << "gpt-4.1"
                                    << "openai"
                                    << "/openai/v1/chat/completions"
                                    << "gpt-4.1";
    QTest::newRow("OpenAI project key under Gemini") << "Google Gemini"
                                                     << "sk-proj-abcdefghijklmnop"
                                                     << ""
                                                     << "openai"
                                                     << "/openai/v1/chat/completions"
                                                     << "gpt-4o-mini";
    QTest::newRow("Anthropic key") << "Google Gemini"
                                   << "sk-ant-api03-abcdefghij"
                                   << ""
                                   << "claude"
                                   << "/anthropic/v1/messages"
                                   << "claude-3-5-sonnet-latest";
    QTest::newRow("Claude by name") << "Anthropic Claude"
                                    << "plain-key-of-the-school"
                                    << "claude-x"
                                    << "claude"
                                    << "/anthropic/v1/messages"
                                    << "claude-x";
    QTest::newRow("Ollama carries no key") << "Local model (Ollama)"
                                           << "secret-never-sent"
                                           << ""
                                           << "ollama"
                                           << "/ollama/api/generate"
                                           << "llama3.1";
    QTest::newRow("Gemini key of 27 characters") << "Google Gemini" << googleKey << "gemini-2.5-flash"
                                                 << "gemini"
                                                 << "/gemini/v1beta/models/gemini-2.5-flash:generateContent"
                                                 << "";
    QTest::newRow("Gemini key with URL characters")
        << "Google Gemini" << QString(googleKey + QStringLiteral("&x=1+2#")) << ""
        << "gemini"
        << "/gemini/v1beta/models/gemini-2.5-flash:generateContent"
        << "";
}

void TestExamPaperGeneration::requestToEachService()
{
    QFETCH(QString, provider);
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QString, sentModel);
    QVERIFY(paperEngine().saveUniversalAiKey(provider, key, model, true));
    peer->setResponder([kind](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.body = replyOfKind(
            kind, QStringLiteral("Here you are:\n```json\n%1\n```\nGood luck!").arg(twoQuestionArray()));
        return reply;
    });

    QString summary;
    const ExamPaperData paper
        = generatedExamPaper(QStringLiteral("Grade 8 (JSS)"), QStringLiteral("Integrated Science"), QString(),
            QStringLiteral("Motion"), 6, QStringLiteral("Hard"), &summary);

    QCOMPARE(peer->requests().size(), 1);
    const HttpPeer::Request request = peer->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), path);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Compact JSON: no white space between tokens.
    QVERIFY(!request.body.contains("\": ") && !request.body.contains(", \""));
    const QJsonObject body = request.json();
    const QString prompt
        = QStringLiteral("Generate a %1 examination paper for Grade 8 (JSS) in Integrated Science. Focus "
                         "topics: Motion. Difficulty: "
                         "Hard. Return ONLY a JSON array of 6 objects with keys: section, strandTopic, "
                         "competencyLevel, questionText, "
                         "marks, markingScheme.")
              .arg(CurriculumCatalog::instance()
                       .curriculumDefinition(CurriculumCatalog::instance().resolveCurriculumId(
                           QString(), QStringLiteral("Grade 8 (JSS)")))
                       .name);
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}};
    QJsonObject expected;
    if (kind == QLatin1String("openai")) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer " + key.toUtf8()));
        expected = {{QStringLiteral("model"), sentModel}, {QStringLiteral("messages"), messages},
            {QStringLiteral("temperature"), 0.4}};
    } else if (kind == QLatin1String("claude")) {
        QCOMPARE(request.header("x-api-key"), key.toUtf8());
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!request.hasHeader("Authorization"));
        expected = {{QStringLiteral("model"), sentModel}, {QStringLiteral("max_tokens"), 2048},
            {QStringLiteral("messages"), messages}};
    } else if (kind == QLatin1String("ollama")) {
        QVERIFY(!request.hasHeader("Authorization") && !request.hasHeader("x-api-key"));
        QVERIFY(!request.target.contains("secret") && !request.body.contains("secret"));
        expected = {{QStringLiteral("model"), sentModel}, {QStringLiteral("prompt"), prompt},
            {QStringLiteral("stream"), false}};
    } else {
        QVERIFY(!request.hasHeader("Authorization") && !request.hasHeader("x-api-key"));
        QCOMPARE(request.query().queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), key);
        QCOMPARE(request.query().queryItems().size(), 1);
        const QJsonObject part{{QStringLiteral("text"), prompt}};
        expected = {{QStringLiteral("contents"),
            QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{part}}}}}};
    }
    QCOMPARE(body, expected);

    // The service's questions, as they came.
    QCOMPARE(paper.questions.size(), 2);
    QCOMPARE(paper.questions.at(0).section, QStringLiteral("SECTION A: WARM-UP"));
    QCOMPARE(paper.questions.at(0).markingScheme, QStringLiteral("Push or pull (3 mks)"));
    QCOMPARE(paper.questions.at(1).strandTopic, QStringLiteral("Motion"));
    QCOMPARE(paper.questions.at(1).answerLines, 5);
    QVERIFY(!summary.contains(kBankLine));
    QVERIFY(!summary.contains(key));
    QVERIFY(lastAuditEntry().second.endsWith(QStringLiteral("using UNIVERSAL_SCHOOL_KEY [%1]").arg(model)));
}

void TestExamPaperGeneration::keysOfNoKnownShapeSendNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("allowTeachers");
    QTest::newRow("Google key of 25 characters") << "AIzaSyD-0123456789abcdefg" << true;
    QTest::newRow("key of no vendor's shape") << "0123456789abcdefghijklmnopqrstuvwxyz" << true;
    QTest::newRow("school key not allowed: built-in source") << "sk-proj-abcdefghijklmnop" << false;
}

void TestExamPaperGeneration::keysOfNoKnownShapeSendNothing()
{
    QFETCH(QString, key);
    QFETCH(bool, allowTeachers);
    QVERIFY(paperEngine().saveUniversalAiKey(QStringLiteral("Google Gemini"), key, QString(), allowTeachers));
    QString summary;
    const ExamPaperData paper = generatedExamPaper(
        QString(), QStringLiteral("English"), QString(), QString(), 8, QString(), &summary);
    QCOMPARE(peer->requests().size(), 0);
    QCOMPARE(paper.questions.size(), 6);
    // Nothing was asked, so nothing failed.
    QVERIFY(!summary.contains(kBankLine));
}

void TestExamPaperGeneration::unusableRepliesFallBackToTheBank_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    // The request went out whole and no answer of the service's came: it may
    // have reached the service, and is said so.
    QTest::addColumn<bool>("mayHaveReached");
    // Why no answer of the service's came, as the summary says it.
    QTest::addColumn<QString>("reason");
    const QByteArray good = replyOfKind(QStringLiteral("openai"), twoQuestionArray());
    QTest::newRow("HTTP error with a good body") << 500 << good << false << false << QString();
    QTest::newRow("time-out") << 200 << good << true << true << QStringLiteral("no answer within 0.3 s");
    QTest::newRow("a web page, not the service's answer")
        << 200 << QByteArray("<html>busy</html>") << false << true
        << QStringLiteral("a web page without a title");
    // An answer not in the service's own form confirms nothing: the request
    // may have reached it (and be billed), and is not sent again.
    const auto notItsForm = [](const QByteArray &body) {
        const QString text = QString::fromUtf8(body).simplified();
        return QStringLiteral("an answer not in openai's form (\u201C%1\u201D)")
            .arg(text.size() > 200 ? text.left(200) + QStringLiteral("\u2026") : text);
    };
    QTest::newRow("not JSON") << 200 << QByteArray("busy") << false << true << notItsForm("busy");
    const QByteArray otherShape = replyOfKind(QStringLiteral("claude"), twoQuestionArray());
    QTest::newRow("reply of another shape") << 200 << otherShape << false << true << notItsForm(otherShape);
    QTest::newRow("array without question texts")
        << 200
        << replyOfKind(QStringLiteral("openai"), QStringLiteral("[{\"marks\":4},{\"questionText\":\"\"}]"))
        << false << false << QString();
    QTest::newRow("closing bracket before the opening one")
        << 200 << replyOfKind(QStringLiteral("openai"), QStringLiteral("] no array [")) << false << false
        << QString();
}

void TestExamPaperGeneration::unusableRepliesFallBackToTheBank()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(bool, mayHaveReached);
    QFETCH(QString, reason);
    const QString key = QStringLiteral("sk-proj-abcdefghijklmnop");
    QVERIFY(
        paperEngine().saveUniversalAiKey(QStringLiteral("OpenAI"), key, QStringLiteral("gpt-4o-mini"), true));
    AiServiceOptions options = paperEngine().aiServiceOptions();
    options.replyWaitMs = 300;
    paperEngine().setAiServiceOptions(options);
    peer->setResponder([=](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.status = status;
        reply.body = body;
        reply.silent = silent;
        return reply;
    });

    QString summary;
    const ExamPaperData paper = generatedExamPaper(QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Mathematics"), QString(), QString(), 5, QStringLiteral("Easy"), &summary);
    QCOMPARE(peer->requests().size(), 1);
    QCOMPARE(paper.questions.size(), 5);
    QCOMPARE(paper.questions.first().strandTopic,
        QStringLiteral("Numbers & Algebra (Core Curriculum Strand & Practical Application)"));
    QCOMPARE(sectionsOf(paper.questions), QStringLiteral("AAABB"));
    QVERIFY(summary.startsWith(QStringLiteral("Generated 5 CBC questions (26 total marks)")));
    QVERIFY(summary.contains(QStringLiteral("• Generator: OpenAI (gpt-4o-mini)")));
    QVERIFY2(summary.endsWith(
                 QString(QStringLiteral("\n") + (mayHaveReached ? mayHaveReachedLine(reason) : kBankLine))),
        qPrintable(summary));
    QVERIFY(lastAuditEntry().second.endsWith(QStringLiteral("using UNIVERSAL_SCHOOL_KEY [gpt-4o-mini]")));
}

void TestExamPaperGeneration::replyText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    for (const char *kind : {"openai", "claude", "ollama", "gemini"})
        QTest::newRow(kind) << kind << replyOfKind(QLatin1String(kind), QStringLiteral("[x]")) << "[x]";
    QTest::newRow("empty choices") << "openai" << QByteArray("{\"choices\":[]}") << "";
    QTest::newRow("content not text")
        << "openai" << QByteArray("{\"choices\":[{\"message\":{\"content\":5}}]}") << "";
    QTest::newRow("candidates not an array")
        << "gemini" << QByteArray("{\"candidates\":{\"content\":1}}") << "";
    QTest::newRow("top level array") << "ollama" << QByteArray("[{\"response\":\"[x]\"}]") << "";
    QTest::newRow("unknown kind") << "mistral" << QByteArray("{\"response\":\"[x]\"}") << "";
}

void TestExamPaperGeneration::replyText()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QCOMPARE(ExamAnalyzerEngine::aiReplyText(kind, body), text);
}

void TestExamPaperGeneration::parseQuestions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("sections");

    const auto questions = [](int count) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << QStringLiteral("{\"questionText\":\"Q\",\"marks\":4}");
        return QString(QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
    };
    QTest::newRow("eight without sections") << questions(8) << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                            << QList<int>(8, 4) << QList<int>(8, 3) << "AAAAABBB";
    QTest::newRow("four without sections")
        << questions(4) << QList<int>{1, 2, 3, 4} << QList<int>(4, 4) << QList<int>(4, 3) << "AAAB";
    QTest::newRow("prose around the array")
        << QString("Sure! Here it is: " + questions(2) + " Good luck.") << QList<int>{1, 2}
        << QList<int>{4, 4} << QList<int>{3, 3} << "AA";
    QTest::newRow("fenced array") << QString("```json\n" + questions(2) + "\n```") << QList<int>{1, 2}
                                  << QList<int>{4, 4} << QList<int>{3, 3} << "AA";
    QTest::newRow("marks bounded, strings and fractions ignored")
        << "[{\"questionText\":\"a\",\"marks\":40},{\"questionText\":\"b\",\"marks\":\"4\"},"
           "{\"questionText\":\"c\",\"marks\":1},{\"questionText\":\"d\",\"marks\":2.5},"
           "{\"questionText\":\"e\",\"marks\":-1e300}]"
        << QList<int>{1, 2, 3, 4, 5} << QList<int>{15, 5, 2, 5, 2} << QList<int>{5, 3, 2, 3, 2} << "AAABB";
    QTest::newRow("skipped elements keep their numbers")
        << "[{\"questionText\":\"a\"},{\"questionText\":\"\"},7,{\"questionText\":\"d\"}]" << QList<int>{1, 4}
        << QList<int>{5, 5} << QList<int>{3, 3} << "AB";
    QTest::newRow("no closing bracket after the opening one")
        << "answer ] then [ and nothing" << QList<int>() << QList<int>() << QList<int>() << "";
    QTest::newRow("array without objects")
        << "[1] is {\"questionText\":\"x\"} [" << QList<int>() << QList<int>() << QList<int>() << "";
}

void TestExamPaperGeneration::parseQuestions()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, marks);
    QFETCH(QList<int>, lines);
    QFETCH(QString, sections);
    QList<ExamQuestionItem> questions;
    QCOMPARE(
        ExamAnalyzerEngine::parseAiQuestions(text, QStringLiteral("Topic"), questions), !numbers.isEmpty());
    QList<int> gotNumbers;
    QList<int> gotMarks;
    QList<int> gotLines;
    for (const ExamQuestionItem &q : questions) {
        gotNumbers << q.number;
        gotMarks << q.marks;
        gotLines << q.answerLines;
        QCOMPARE(q.strandTopic, QStringLiteral("Topic"));
        QCOMPARE(q.competencyLevel, QStringLiteral("Application & Analysis"));
    }
    QCOMPARE(gotNumbers, numbers);
    QCOMPARE(gotMarks, marks);
    QCOMPARE(gotLines, lines);
    QCOMPARE(sectionsOf(questions), sections);
}

void TestExamPaperGeneration::questionCountOfThePrompt_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("inPrompt");
    QTest::newRow("2 asks for 4") << 2 << "JSON array of 4 objects";
    QTest::newRow("20 asks for 12") << 20 << "JSON array of 12 objects";
}

void TestExamPaperGeneration::questionCountOfThePrompt()
{
    QFETCH(int, asked);
    QFETCH(QString, inPrompt);
    // Ollama needs no key, but the profile offers the service only with one.
    QVERIFY(paperEngine().saveUniversalAiKey(
        QStringLiteral("Local model (Ollama)"), QStringLiteral("unused-local-key"), QString(), true));
    // Three questions back whatever was asked: taken as they come.
    peer->setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.body = replyOfKind(QStringLiteral("ollama"),
            QStringLiteral("[{\"questionText\":\"a\"},{\"questionText\":\"b\"},{\"questionText\":\"c\"}]"));
        return reply;
    });
    const ExamPaperData paper
        = generatedExamPaper(QString(), QString(), QString(), QString(), asked, QString(), nullptr);
    QCOMPARE(peer->requests().size(), 1);
    QVERIFY(peer->requests().first().json().value(QStringLiteral("prompt")).toString().contains(inPrompt));
    QCOMPARE(paper.questions.size(), 3);
}

void TestExamPaperGeneration::bankFamilies_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstStrand");
    QTest::addColumn<int>("totalMarks");
    QTest::addColumn<QString>("sections");

    QTest::newRow("Mathematics, 12 asked") << "Mathematics" << 12 << "Numbers & Algebra" << 40 << "AAAABBBB";
    QTest::newRow("Mathematics, 4 asked") << "Mathematics" << 4 << "Numbers & Algebra" << 21 << "AABB";
    QTest::newRow("Mathematics, 2 asked gives 4")
        << "Mathematics" << 2 << "Numbers & Algebra" << 21 << "AABB";
    QTest::newRow("capitals and inside a word")
        << "APPLIED MATHEMATICAL SKILLS" << 7 << "Numbers & Algebra" << 36 << "AAAABBB";
    QTest::newRow("English, 8 asked") << "English" << 8 << "Reading Comprehension" << 30 << "AAABBB";
    QTest::newRow("Kiswahili, 5 asked") << "Kiswahili" << 5 << "Reading Comprehension" << 25 << "AAABB";
    QTest::newRow("Computer Science")
        << "Computer Science" << 6 << "Digital Hardware & Peripherals" << 30 << "AAABBB";
    QTest::newRow("ICT inside a word")
        << "Dictation" << 6 << "Digital Hardware & Peripherals" << 30 << "AAABBB";
    QTest::newRow("Math wins over Computer")
        << "Computer Mathematics" << 8 << "Numbers & Algebra" << 40 << "AAAABBBB";
    QTest::newRow("Social Studies takes the sciences")
        << "Social Studies" << 8 << "Scientific Investigation & Laboratory Safety" << 40 << "AAAABBBB";
}

void TestExamPaperGeneration::bankFamilies()
{
    QFETCH(QString, area);
    QFETCH(int, count);
    QFETCH(QString, firstStrand);
    QFETCH(int, totalMarks);
    QFETCH(QString, sections);
    QuestionBankRequest request;
    request.learningArea = area;
    request.questionCount = count;
    request.topics = QStringLiteral("Topic");
    ExamPaperData paper;
    fillFromQuestionBank(request, paper.questions);
    QCOMPARE(paper.questions.first().strandTopic, QString(firstStrand + QStringLiteral(" (Topic)")));
    QCOMPARE(paper.totalMarks(), totalMarks);
    QCOMPARE(sectionsOf(paper.questions), sections);
    for (int i = 0; i < paper.questions.size(); ++i) {
        const ExamQuestionItem &q = paper.questions.at(i);
        QCOMPARE(q.number, i + 1);
        QCOMPARE(q.answerLines, examAnswerLines(q.marks));
    }
}

void TestExamPaperGeneration::bankPlaceholdersAndStrands()
{
    QuestionBankRequest request;
    request.learningArea = QStringLiteral("Mathematics");
    request.gradeLevel = QStringLiteral("Grade 9");
    request.term = QStringLiteral("Term 2");
    request.schoolName = QStringLiteral("Lakeview Academy");
    request.currencyCode = QStringLiteral("KES");
    request.topics = QStringLiteral("  \t ");
    request.questionCount = 8;
    QList<ExamQuestionItem> questions;
    fillFromQuestionBank(request, questions);
    QCOMPARE(questions.at(0).strandTopic,
        QStringLiteral("Numbers & Algebra (Core Curriculum Strand & Practical Application)"));
    QVERIFY(questions.at(0).questionText.contains(QStringLiteral("of produce in Term 2 and")));
    QCOMPARE(questions.at(1).questionText,
        QStringLiteral(
            "Three textbooks and two lab manuals cost KES 2,650. Five textbooks and four manuals cost KES "
            "4,650. Form simultaneous equations and determine the unit cost of each item."));
    QVERIFY(questions.at(1).markingScheme.contains(QStringLiteral("t = KES 650 (2 mks); m = KES 350")));
    QVERIFY(questions.at(2).questionText.contains(QStringLiteral("tank at Lakeview Academy has")));
    QVERIFY(questions.at(4).questionText.contains(QStringLiteral("mean score in Mathematics (Grade 9) was")));

    request.learningArea = QStringLiteral("Pre-Technical Studies");
    request.curriculumShortName = QStringLiteral("CBC");
    questions.clear();
    fillFromQuestionBank(request, questions);
    QVERIFY(questions.at(1).questionText.endsWith(QStringLiteral("outputs the matching CBC grade band.")));
    QCOMPARE(examAnswerLines(8), 5);
    QCOMPARE(examAnswerLines(3), 2);
}

void TestExamPaperGeneration::bankSchemesAddUpToTheirMarks()
{
    // Every scheme's "(N mk)" / "(N mks)" adds up to its entry's marks.
    const QRegularExpression allocation(QStringLiteral("\\((\\d+(?:\\.\\d+)?) mks?\\)"));
    int entries = 0;
    for (const char *area : {"Mathematics", "English", "ICT", "Biology"}) {
        QuestionBankRequest request;
        request.learningArea = QLatin1String(area);
        request.currencyCode = QStringLiteral("KES");
        const QList<QuestionBankEntry> family = questionBankFamily(request);
        for (const QuestionBankEntry &entry : family) {
            double sum = 0;
            auto it = allocation.globalMatch(entry.markingScheme);
            while (it.hasNext())
                sum += it.next().captured(1).toDouble();
            QVERIFY2(sum == entry.marks, qPrintable(entry.strand));
            QVERIFY(!entry.questionText.isEmpty());
            ++entries;
        }
    }
    QCOMPARE(entries, 28);
}

QTEST_GUILESS_MAIN(TestExamPaperGeneration)
#include "tst_exampapergeneration.moc"
