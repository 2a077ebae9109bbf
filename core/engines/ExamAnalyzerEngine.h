#pragma once

#include "core/engines/ExamStudioRecords.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QFont;
class QPainter;
class QRectF;
class QSqlDatabase;
class QWidget;

namespace orvanta {

// Where the outside AI services are and how long a generation waits for
// one. The defaults are the vendors' own addresses and the local Ollama
// server; tests point them at peers of their own.
struct AiServiceOptions
{
    QString openAiBaseUrl = QStringLiteral("https://api.openai.com");
    QString anthropicBaseUrl = QStringLiteral("https://api.anthropic.com");
    QString geminiBaseUrl = QStringLiteral("https://generativelanguage.googleapis.com");
    QString ollamaBaseUrl = QStringLiteral("http://127.0.0.1:11434");
    int replyWaitMs = 8000;
};

// The exam studio's operations: cohort analysis, the AI key profiles and
// their savers, and question papers drafted by an outside AI service or
// taken from the built-in question bank. Everything is read from and written
// through the database at each call; nothing of a call is kept.
class ExamAnalyzerEngine : public QObject
{
    Q_OBJECT

public:
    static ExamAnalyzerEngine &instance();
    ~ExamAnalyzerEngine() override;

    // The marks of one class (a grade level; empty: the whole school) and
    // one term (empty: every term) of the current academic year, analysed
    // against the target mean. Never fails: missing data give empty lists.
    ExamCohortAnalysis analyzeCohort(const QString &className, const QString &term, double targetMean) const;
    // The same analysis of the marks of `academicYear` and `term` (empty:
    // every term; the settings are not read), read through `database`, a
    // connection of the calling thread's own: it may run off the window's
    // thread while the school is in use.
    static ExamCohortAnalysis analyzeCohortOn(const QSqlDatabase &database, const QString &className,
        const QString &term, const QString &academicYear, double targetMean);

    // The key profile of an account (empty: the signed-in account; nobody
    // signed in has no personal key), with its chosen source.
    AiKeyConfiguration aiProfileFor(const QString &accountName) const;
    // A key as it may be shown: "(Not Configured)", bullets, or its ends.
    static QString maskedKeyText(const QString &key);
    // Store the school-wide or one account's configuration, all of it or
    // nothing, with its audit entry. A key that cannot be encrypted is not
    // stored; no error text ever holds the key.
    //
    // A form that stays open passes what it read when it was filled
    // (`asRead`): a field the user left as read keeps what stands now,
    // another desk's change among them, and a field the user changed that
    // was changed meanwhile refuses the whole save, naming it (never a
    // key's text); `learn` is told what stands for each such field but the
    // key, whose refusal the form takes by reading the key again.
    struct AiKeyRead
    {
        QString provider;
        // What the provider picker showed, where it holds no entry of the
        // stored name.
        QString providerShown;
        QString key;
        QString model;
        bool flag = false;
    };
    using LearnSetting = std::function<void(const QString &setting, const QString &stored)>;
    bool saveUniversalAiKey(const QString &provider, const QString &key, const QString &model,
        bool allowTeachers, QString *error = nullptr, const AiKeyRead *asRead = nullptr,
        const LearnSetting &learn = {});
    bool savePersonalAiKey(const QString &accountName, const QString &provider, const QString &key,
        const QString &model, bool preferPersonal, QString *error = nullptr,
        const AiKeyRead *asRead = nullptr, const LearnSetting &learn = {});

    // What a generation hands back on the window's thread: the paper and its
    // summary, or, when the school it was asked in is no longer the open one
    // (`sameSchool` false), an empty paper that must not be shown.
    using PaperDone
        = std::function<void(const ExamPaperData &paper, const QString &summary, bool sameSchool)>;
    // A whole paper with its marking scheme: the questions from the AI
    // service of the signed-in account's profile, else from the built-in
    // bank. Always gives a paper and writes one audit entry. The school's
    // settings are read now; the service is waited for on a thread of its
    // own, never on the window's, and `done` runs on the window's thread once
    // it answered (after a restore or sandbox under way has settled), unless
    // `context` was given and is gone. The paper is made and its audit entry
    // written only when the school it was asked in is still the open one.
    // With no service to ask, `done` runs before this returns.
    void generateExamPaper(QObject *context, const QString &gradeLevel, const QString &learningArea,
        const QString &title, const QString &topics, int questionCount, const QString &difficulty,
        PaperDone done);

    // The text an AI service's reply body carries along the path of its kind
    // ("openai", "claude", "ollama" or "gemini"); empty when the body is not
    // a JSON object or the path is missing.
    static QString aiReplyText(const QString &replyKind, const QByteArray &body);
    // Appends the questions of the JSON array inside `text` (prose and fences
    // around it are ignored) to `questions`; `topics` is the default strand.
    // True when `questions` is not empty afterwards.
    static bool parseAiQuestions(
        const QString &text, const QString &topics, QList<ExamQuestionItem> &questions);

    // The exam documents: one A4 portrait page each, painted onto any target (the builder's
    // canvas, a PDF, a printer) by the same painter. They live with the document kit in the
    // widget library and read the school's settings at every paint.

    // The document kit's font and fitted text, for the exam painters' callers.
    static QFont documentFont(int pixelSize, bool bold, bool italic, bool serif);
    static void drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text,
        int maxPixelSize, int minPixelSize, bool bold, bool italic, bool serif);

    // The question paper, or its marking scheme, on one page. Questions that would start too
    // low on the page are left off it (there is no second page); the return value is how many
    // of the paper's questions, from the first, were drawn.
    static int paintExamPaper(
        QPainter *painter, const QRectF &target, const ExamPaperData &paper, bool markingScheme);
    // How many of the paper's questions, from the first, fit on its one page: the same walk
    // the painter takes, so a builder can name the ones left off.
    static int examPaperQuestionsOnPage(const ExamPaperData &paper, bool markingScheme);
    // The page as an A4 PDF, written in full or not at all; false with the reason otherwise.
    static bool exportExamPaperPdf(
        const ExamPaperData &paper, bool markingScheme, const QString &path, QString *error = nullptr);
    static void previewExamPaper(QWidget *parent, const ExamPaperData &paper, bool markingScheme);

    // The analysis report of one cohort on one page: the first nine learning areas and the
    // first ten learners of the analysis.
    static void paintAnalysisReport(
        QPainter *painter, const QRectF &target, const ExamCohortAnalysis &analysis);
    static bool exportAnalysisPdf(
        const ExamCohortAnalysis &analysis, const QString &path, QString *error = nullptr);
    static void previewAnalysisReport(QWidget *parent, const ExamCohortAnalysis &analysis);

    // The paper or its marking scheme as a complete LaTeX document, every value escaped.
    static QString latexEscape(const QString &text);
    static QString examPaperLatex(const ExamPaperData &paper, bool markingScheme);

    const AiServiceOptions &aiServiceOptions() const { return m_aiOptions; }
    void setAiServiceOptions(const AiServiceOptions &options) { m_aiOptions = options; }

private:
    explicit ExamAnalyzerEngine(const AiServiceOptions &options = AiServiceOptions());

    AiServiceOptions m_aiOptions;
};

} // namespace orvanta
